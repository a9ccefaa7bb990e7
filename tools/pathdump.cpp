// pathdump FILE: walks and strokes a small canvas path and prints every stage, one point per line.
//
// FILE holds one command a line (numbers are doubles, as scripts pass them; # starts a comment):
//   moveTo x y | lineTo x y | quadraticCurveTo cx cy x y | bezierCurveTo c1x c1y c2x c2y x y
//   arc rx ry rotation largeArc sweep x y    (a quarter of an axis-aligned ellipse; flags 0 or 1)
//   closePath | lineWidth w | lineJoin miter|bevel|round | lineCap butt|square|round
//   miterLimit m | setLineDash d1 d2 ... | lineDashOffset o
//   transform a b c d e f | setTransform a b c d e f
// The path stays in user space; the matrix in effect at the end of the file maps it to the device,
// as a render does with the state's matrix.
// Output: the walked offset records ("x y vx vy"), the fill polygons, the outline polygons, and
// both sets of polygons in device space ("x y"), all as Fixed24 words (1/256 units), each
// subpath or polygon under a header line.
// Exit status: 0 success, 1 a stage failed (its code is printed), 2 usage or a malformed file.
//
// pathdump --fill 0|1|2 [--paint colour|linear X0 Y0 X1 Y1|radial X Y R FX FY] [--format 1|2|4|6]
//          [--size WxH] [--count] FILE OUT.png
// renders the device fill polygons instead, with the scan converter in that anti-aliasing mode
// (non-zero winding), into a transparent bitmap of that format (default 2, 64 x 64): opaque black,
// or a black to red ramp for the gradients (device coordinates). The image is written as RGBA;
// --count prints "painted N", the pixels the fill changed.
//
// pathdump --canvas WxH [--format 2|4] FILE OUT.png
// runs FILE as canvas 2D context calls on a canvas of that size (display format 2 or 4), one call a
// line named as the script method with its numbers: the path methods above plus beginPath, rect,
// arc x y r start end [anticlockwise], fill, stroke, fillRect, strokeRect, clearRect, save, restore,
// translate, scale, rotate, globalAlpha, fillStyle and strokeStyle (#rrggbb, #rrggbbaa, or
// "gradient" for the last gradient made), createLinearGradient x0 y0 x1 y1, createRadialGradient
// x0 y0 r0 x1 y1 r1, addColorStop offset colour, drawImage FILE dx dy [dw dh] or drawImage FILE
// sx sy sw sh dx dy dw dh (FILE a PNG image), and isPointInPath x y (prints 1 inside, else 0).
// A call that answers neither 0 nor -5 prints its line and result. The bitmap is written as RGBA.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/canvas_draw.h"
#include "graphics/canvas_state.h"
#include "graphics/fx_matrix.h"
#include "graphics/paint_source.h"
#include "graphics/path.h"
#include "graphics/path_walk.h"
#include "graphics/pixel_format.h"
#include "graphics/png_writer.h"
#include "graphics/scan_convert.h"
#include "graphics/stroke.h"
#include "platform/os_memory.h"

namespace {

constexpr int32_t kHeapSize = 64 << 20;

void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
void SysFree(void* address) { Os_SysFree(address); }

struct Scene {
  PathRecord path;
  PathRange range;
  PathBuilder builder;
  StrokeSettings line{256, 2560, STROKE_JOIN_MITER, STROKE_CAP_BUTT};
  std::vector<Fixed24> dashes;
  Fixed24 dashOffset = 0;
  FxMatrix matrix;
};

int32_t Keyword(const char* word, const char* const* names, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (std::strcmp(word, names[i]) == 0) return i;
  return -1;
}

// Parses one line into the scene; false on a malformed line.
bool ParseLine(Scene* scene, char* line) {
  if (char* hash = std::strchr(line, '#')) *hash = 0;
  std::vector<std::string> words;
  for (char* w = std::strtok(line, " \t\r\n"); w; w = std::strtok(nullptr, " \t\r\n")) words.emplace_back(w);
  if (words.empty()) return true;
  const std::string& op = words[0];
  std::vector<double> args;
  for (size_t i = 1; i < words.size(); ++i) {
    char* end = nullptr;
    const double v = std::strtod(words[i].c_str(), &end);
    if (end && *end == 0 && std::isfinite(v)) args.push_back(v);
  }
  const size_t numbers = args.size(), given = words.size() - 1;
  auto command = [&](uint16_t kind, size_t count) {
    if (numbers != count || given != count) return false;
    if (Path_AddCommand(&scene->builder, kind, 0) != 0) return false;
    for (size_t i = 0; i < count; ++i)
      if (Path_AddWord(&scene->builder, Fx_DoubleToFixed24(args[i])) != 0) return false;
    return true;
  };
  if (op == "moveTo") return command(PATH_CMD_MOVETO, 2);
  if (op == "lineTo") return command(PATH_CMD_LINETO, 2);
  if (op == "quadraticCurveTo") return command(PATH_CMD_QUAD, 4);
  if (op == "bezierCurveTo") return command(PATH_CMD_CUBIC, 6);
  if (op == "closePath") return command(PATH_CMD_CLOSE, 0);
  if (op == "arc") {
    if (numbers != 7 || given != 7) return false;
    args[3] = args[3] != 0 ? 1 : 0;  // the flags travel as Fixed24 words: 0 or 1.0
    args[4] = args[4] != 0 ? 1 : 0;
    return command(PATH_CMD_ARC, 7);
  }
  if (op == "lineJoin" || op == "lineCap") {
    static const char* const joins[] = {"miter", "bevel", "round"};
    static const char* const caps[] = {"butt", "square", "round"};
    if (given != 1) return false;
    const int32_t v = Keyword(words[1].c_str(), op == "lineJoin" ? joins : caps, 3);
    if (v < 0) return false;
    (op == "lineJoin" ? scene->line.lineJoin : scene->line.lineCap) = v;
    return true;
  }
  if (numbers != given) return false;
  if (op == "lineWidth" && numbers == 1 && args[0] > 0) {
    scene->line.lineWidth = Fx_DoubleToFixed24(args[0]);
    return true;
  }
  if (op == "miterLimit" && numbers == 1 && args[0] > 0) {
    scene->line.miterLimit = Fx_DoubleToFixed24(args[0]);
    return true;
  }
  if (op == "setLineDash") {
    scene->dashes.clear();
    for (double d : args) {
      if (d < 0) return false;
      scene->dashes.push_back(Fx_DoubleToFixed24(d));
    }
    return true;
  }
  if (op == "lineDashOffset" && numbers == 1) {
    scene->dashOffset = Fx_DoubleToFixed24(args[0]);
    return true;
  }
  if ((op == "transform" || op == "setTransform") && numbers == 6) {
    FxMatrix m;
    Fx_MatrixSet(&m, Fx_DoubleToFixed24(args[0]), Fx_DoubleToFixed24(args[2]), Fx_DoubleToFixed24(args[4]),
                 Fx_DoubleToFixed24(args[1]), Fx_DoubleToFixed24(args[3]), Fx_DoubleToFixed24(args[5]));
    if (op == "setTransform") scene->matrix = m;
    else Fx_MatrixMultiply(&scene->matrix, &scene->matrix, &m);
    return true;
  }
  return false;
}

void PrintCommands(const char* title, const char* item, PathRecord* path, PathRange* range, int32_t wordsPerPoint) {
  std::printf("%s\n", title);
  PathIterator it;
  Path_IterInit(&it, path, range);
  int32_t n = 0;
  while (Path_IterNext(&it)) {
    const PathCommand* c = Path_IterCommand(&it);
    const int32_t* w = Path_IterWords(&it);
    std::printf("%s %d\n", item, n++);
    for (uint32_t i = 0; i + wordsPerPoint <= c->count; i += wordsPerPoint) {
      for (int32_t k = 0; k < wordsPerPoint; ++k) std::printf(k ? " %d" : "%d", w[i + k]);
      std::printf("\n");
    }
  }
  Path_IterDone(&it);
}

struct FillOptions {
  int32_t aaMode = -1;  // -1: print the stages instead
  int32_t kind = CNV_PAINT_COLOR;
  double geometry[5] = {0, 0, 0, 0, 0};
  int32_t format = PIXFMT_ARGB8888;
  int32_t width = 64, height = 64;
  bool count = false;
  const char* output = nullptr;
};

// The device fill polygons, each closed on its first point.
std::vector<std::vector<FxPoint>> DevicePolygons(PathRecord* path, PathRange* range) {
  std::vector<std::vector<FxPoint>> out;
  PathIterator it;
  Path_IterInit(&it, path, range);
  while (Path_IterNext(&it)) {
    const PathCommand* c = Path_IterCommand(&it);
    const int32_t* w = Path_IterWords(&it);
    std::vector<FxPoint> p;
    for (uint32_t i = 0; i + 2 <= c->count; i += 2) p.push_back(FxPoint{w[i], w[i + 1]});
    if (p.size() < 3) continue;
    if (p.back().x != p.front().x || p.back().y != p.front().y) p.push_back(p.front());
    out.push_back(std::move(p));
  }
  Path_IterDone(&it);
  return out;
}

int32_t RenderFill(const FillOptions& opts, const std::vector<std::vector<FxPoint>>& polygons) {
  static PixelFormatTable formats;
  Pix_InitFormatTable(&formats);
  Tree tree{};
  ScanConverter converter;
  if (!Tree_Init(&tree) || !Cnv_ScanInit(&converter, &tree, &formats)) return 1;
  Bitmap target;
  Gfx_BitmapInit(&target, &formats);
  Gfx_BitmapSetFormat(&target, opts.format);
  Gfx_BitmapSetSize(&target, opts.width, opts.height);
  int32_t status = 0;
  if (!Gfx_BitmapAllocate(&target)) {
    std::fprintf(stderr, "pathdump: no bitmap\n");
    status = 1;
  }
  RenderTarget rt{};
  if (status == 0 && !Cnv_InitTargetWholeBitmap(&rt, &target)) status = 1;
  std::vector<uint8_t> before;
  if (status == 0) {
    std::memset(rt.origin, 0, static_cast<size_t>(target.stride) * target.height);
    for (const auto& p : polygons) {
      if (!Cnv_ScanAddPolygon(&converter, p.data(), static_cast<int32_t>(p.size()))) status = 1;
    }
    if (status == 0 && !Cnv_ScanSortEdges(&converter)) status = 1;
  }
  const CanvasColourStop stops[2] = {{0xFF000000, 0}, {0xFFFF0000, 65536}};
  CanvasPaint paint{};
  paint.opacity = 255;
  paint.ruleMask = -1;
  paint.aaMode = opts.aaMode;
  paint.kind = opts.kind;
  paint.color = 0xFF000000;
  paint.stops = stops;
  paint.stopCount = 2;
  Fx_MatrixIdentity(&paint.matrix);
  const double* g = opts.geometry;
  if (opts.kind == CNV_PAINT_LINEAR) {
    paint.start = {Fx_DoubleToFixed24(g[0]), Fx_DoubleToFixed24(g[1])};
    paint.vector = {Fx_DoubleToFixed24(g[2] - g[0]), Fx_DoubleToFixed24(g[3] - g[1])};
  } else if (opts.kind == CNV_PAINT_RADIAL) {
    paint.start = {Fx_DoubleToFixed24(g[0]), Fx_DoubleToFixed24(g[1])};
    paint.radius = Fx_DoubleToFixed24(g[2]);
    paint.focal = {Fx_DoubleToFixed24(g[3]), Fx_DoubleToFixed24(g[4])};
  }
  if (status == 0) {
    FillJob job{};
    job.converter = &converter;
    const int32_t r = Cnv_ScanRender(&job, &paint, &rt, nullptr, 0, 0);
    if (r != 0) {
      std::printf("render failed: %d\n", r);
      status = 1;
    }
  }
  if (status == 0 && opts.count) {
    int64_t painted = 0;
    const int32_t bpp = rt.bytesPerPixel;
    for (int32_t y = 0; y < target.height; ++y) {
      const uint8_t* row = rt.origin + static_cast<size_t>(y) * target.stride;
      for (int32_t x = 0; x < target.width; ++x) {
        bool changed = false;
        for (int32_t k = 0; k < bpp; ++k) changed |= row[x * bpp + k] != 0;
        painted += changed;
      }
    }
    std::printf("painted %lld\n", static_cast<long long>(painted));
  }
  if (rt.origin) Cnv_ReleaseTarget(&rt, &target);
  Cnv_ScanClearEdges(&converter);
  if (status == 0 && opts.format != PIXFMT_ARGB8888 && !Gfx_BitmapConvertFormat(&target, PIXFMT_ARGB8888)) {
    std::fprintf(stderr, "pathdump: cannot convert the bitmap for writing\n");
    status = 1;
  }
  if (status == 0) {
    uint8_t* plane = nullptr;
    void* palette = nullptr;
    const void* pixels = Gfx_BitmapLock(&target, &plane, &palette);
    if (!pixels || !Gfx_WritePngArgb(opts.output, pixels, target.width, target.height, target.stride, 0)) {
      std::fprintf(stderr, "pathdump: cannot write %s\n", opts.output);
      status = 1;
    }
    if (pixels) Gfx_BitmapUnlock(&target);
  }
  Cnv_FreeRampCache(&converter.rampCache);
  Cnv_ScanFree(&converter);
  Gfx_BitmapRelease(&target);
  Arena_Destroy(&tree);
  return status;
}

// One stage from a range of one path into a fresh range of another.
template <typename Step>
int32_t RunStage(PathRecord* from, PathRange* fromRange, PathRecord* to, PathRange* toRange, Step step) {
  PathIterator it;
  Path_IterInit(&it, from, fromRange);
  PathBuilder b;
  Path_BuilderInit(&b, to, toRange);
  const int32_t r = step(&it, &b);
  Path_IterDone(&it);
  Path_BuilderEnd(&b);
  return r;
}

int32_t Run(const char* file, const FillOptions& opts) {
  FILE* in = std::fopen(file, "r");
  if (!in) {
    std::fprintf(stderr, "pathdump: cannot open %s\n", file);
    return 2;
  }
  Scene scene;
  Fx_MatrixIdentity(&scene.matrix);
  PathRecord walked, fill, outline, device;
  if (!Path_Init(&scene.path) || !Path_Init(&walked) || !Path_Init(&fill) || !Path_Init(&outline) ||
      !Path_Init(&device)) {
    std::fprintf(stderr, "pathdump: out of memory\n");
    return 1;
  }
  Path_BuilderInit(&scene.builder, &scene.path, &scene.range);
  char line[4096];
  int32_t number = 0, status = 0;
  while (std::fgets(line, sizeof line, in)) {
    ++number;
    if (!ParseLine(&scene, line)) {
      std::fprintf(stderr, "pathdump: %s:%d: malformed line\n", file, number);
      status = 2;
      break;
    }
  }
  std::fclose(in);
  Path_BuilderEnd(&scene.builder);

  const FlattenLimits limits{PATH_FLATNESS, PATH_DEPTH};
  const WalkParams params{&limits, &scene.matrix, 1};
  const WalkParams fillParams{&limits, &scene.matrix, 0};
  PathRange walkedRange, fillWalkRange, fillRange, outlineRange;
  auto fail = [&](const char* stage, int32_t code) {
    std::printf("%s failed: %d\n", stage, code);
    status = 1;
  };
  int32_t r = 0;
  if (status == 0) {
    // The fill polygons come from a walk without stroking, as a fill renders them.
    r = RunStage(&scene.path, &scene.range, &walked, &fillWalkRange, [&](PathIterator* it, PathBuilder* b) {
      return Strk_WalkPath(&fillParams, &scene.line, it, b);
    });
    if (r == 0) r = RunStage(&walked, &fillWalkRange, &fill, &fillRange, Strk_FillPolygons);
    if (r != 0) fail("fill", r);
  }
  if (status == 0 && opts.aaMode >= 0) {
    PathRange fillDevice;
    r = RunStage(&fill, &fillRange, &device, &fillDevice,
                 [&](PathIterator* it, PathBuilder* b) { return Strk_TransformPolygons(&params, it, b); });
    if (r == 0) {
      status = RenderFill(opts, DevicePolygons(&device, &fillDevice));
    } else {
      fail("transform", r);
    }
  }
  if (status == 0 && opts.aaMode < 0) {
    r = RunStage(&scene.path, &scene.range, &walked, &walkedRange, [&](PathIterator* it, PathBuilder* b) {
      return Strk_WalkPath(&params, &scene.line, it, b);
    });
    if (r == 0 && !scene.dashes.empty()) {
      const StrokeStyle style{scene.line, scene.dashes.data(), static_cast<int32_t>(scene.dashes.size()),
                              scene.dashOffset};
      r = Strk_DashPath(&style, &walked, &walkedRange);
    }
    if (r == 0) {
      r = RunStage(&walked, &walkedRange, &outline, &outlineRange,
                   [&](PathIterator* it, PathBuilder* b) { return Strk_Outline(it, b, &scene.line); });
    }
    if (r != 0) fail("stroke", r);
  }
  if (status == 0 && opts.aaMode < 0) {
    PrintCommands("walked", "subpath", &walked, &walkedRange, 4);
    PrintCommands("fill", "polygon", &fill, &fillRange, 2);
    PrintCommands("outline", "polygon", &outline, &outlineRange, 2);
    PathRange fillDevice, outlineDevice;
    r = RunStage(&fill, &fillRange, &device, &fillDevice,
                 [&](PathIterator* it, PathBuilder* b) { return Strk_TransformPolygons(&params, it, b); });
    if (r == 0) {
      r = RunStage(&outline, &outlineRange, &device, &outlineDevice,
                   [&](PathIterator* it, PathBuilder* b) { return Strk_TransformPolygons(&params, it, b); });
    }
    if (r == 0) {
      PrintCommands("device fill", "polygon", &device, &fillDevice, 2);
      PrintCommands("device outline", "polygon", &device, &outlineDevice, 2);
    } else {
      fail("transform", r);
    }
  }
  Path_Free(&scene.path);
  Path_Free(&walked);
  Path_Free(&fill);
  Path_Free(&outline);
  Path_Free(&device);
  return status;
}

// Colours as #rrggbb or #rrggbbaa, into ARGB.
bool ParseColour(const std::string& text, uint32_t* out) {
  if (text.size() != 7 && text.size() != 9) return false;
  if (text[0] != '#') return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str() + 1, &end, 16);
  if (*end) return false;
  *out = text.size() == 7 ? 0xFF000000u | static_cast<uint32_t>(v)
                          : (static_cast<uint32_t>(v & 0xFF) << 24) | static_cast<uint32_t>(v >> 8);
  return true;
}

// A PNG file as a 32-bit ARGB bitmap of the table; 1, or 0 when it cannot be read.
int32_t LoadPng(const char* path, PixelFormatTable* table, Bitmap* out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return 0;
  image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words in memory
  Gfx_BitmapInit(out, table);
  Gfx_BitmapSetFormat(out, PIXFMT_ARGB8888);
  Gfx_BitmapSetSize(out, static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
  if (image.width > 16384 || image.height > 16384 || !Gfx_BitmapAllocate(out)) {
    png_image_free(&image);
    return 0;
  }
  uint8_t* plane = nullptr;
  void* palette = nullptr;
  void* pixels = Gfx_BitmapLock(out, &plane, &palette);
  const int ok = png_image_finish_read(&image, nullptr, pixels, out->stride, nullptr);
  Gfx_BitmapUnlock(out);
  png_image_free(&image);
  out->decodedRows = out->height;
  if (!ok) Gfx_BitmapRelease(out);
  return ok ? 1 : 0;
}

int32_t RunCanvas(int32_t width, int32_t height, int32_t format, const char* file, const char* output) {
  FILE* in = std::fopen(file, "r");
  if (!in) {
    std::fprintf(stderr, "pathdump: cannot read %s\n", file);
    return 2;
  }
  CanvasContext* c = Cnv_CreateContext(nullptr, format);
  if (!c || Cnv_SetSize(c, width, height) != 0) {
    std::fprintf(stderr, "pathdump: no canvas\n");
    std::fclose(in);
    Cnv_FreeContext(c);
    return 1;
  }
  std::vector<CanvasGradient*> gradients;
  std::vector<std::pair<std::string, Bitmap*>> images;
  int32_t status = 0;
  char line[1024];
  while (status == 0 && std::fgets(line, sizeof line, in)) {
    std::vector<std::string> words;
    for (char* t = std::strtok(line, " \t\r\n"); t; t = std::strtok(nullptr, " \t\r\n")) words.push_back(t);
    if (words.empty() || words[0][0] == '#') continue;
    const std::string& m = words[0];
    std::vector<double> v;
    for (size_t i = 1; i < words.size(); ++i) v.push_back(std::strtod(words[i].c_str(), nullptr));
    auto need = [&](size_t n) {
      if (v.size() >= n) return true;
      std::fprintf(stderr, "pathdump: %s takes %zu numbers\n", m.c_str(), n);
      status = 2;
      return false;
    };
    int32_t r = 0;
    if (m == "beginPath") Cnv_BeginPath(c);
    else if (m == "closePath") r = Cnv_ClosePath(c);
    else if (m == "moveTo") { if (need(2)) r = Cnv_MoveTo(c, v[0], v[1]); }
    else if (m == "lineTo") { if (need(2)) r = Cnv_LineTo(c, v[0], v[1]); }
    else if (m == "quadraticCurveTo") { if (need(4)) r = Cnv_QuadraticCurveTo(c, v[0], v[1], v[2], v[3]); }
    else if (m == "bezierCurveTo") { if (need(6)) r = Cnv_BezierCurveTo(c, v[0], v[1], v[2], v[3], v[4], v[5]); }
    else if (m == "rect") { if (need(4)) r = Cnv_Rect(c, v[0], v[1], v[2], v[3]); }
    else if (m == "arc") { if (need(5)) r = Cnv_Arc(c, v[0], v[1], v[2], v[3], v[4], v.size() > 5 && v[5] != 0); }
    else if (m == "fill") r = Cnv_Fill(c);
    else if (m == "stroke") r = Cnv_Stroke(c);
    else if (m == "fillRect") { if (need(4)) r = Cnv_FillRect(c, v[0], v[1], v[2], v[3]); }
    else if (m == "strokeRect") { if (need(4)) r = Cnv_StrokeRect(c, v[0], v[1], v[2], v[3]); }
    else if (m == "clearRect") { if (need(4)) r = Cnv_ClearRect(c, v[0], v[1], v[2], v[3]); }
    else if (m == "save") r = Cnv_Save(c) ? 0 : -6;
    else if (m == "restore") Cnv_Restore(c);
    else if (m == "translate") { if (need(2)) Cnv_Translate(c, v[0], v[1]); }
    else if (m == "scale") { if (need(2)) Cnv_Scale(c, v[0], v[1]); }
    else if (m == "rotate") { if (need(1)) Cnv_Rotate(c, v[0]); }
    else if (m == "transform") { if (need(6)) Cnv_Transform(c, v[0], v[1], v[2], v[3], v[4], v[5]); }
    else if (m == "setTransform") { if (need(6)) Cnv_SetTransform(c, v[0], v[1], v[2], v[3], v[4], v[5]); }
    else if (m == "globalAlpha") { if (need(1)) r = Cnv_SetGlobalAlpha(c, v[0]); }
    else if (m == "lineWidth") { if (need(1)) r = Cnv_SetLineWidth(c, v[0]); }
    else if (m == "miterLimit") { if (need(1)) r = Cnv_SetMiterLimit(c, v[0]); }
    else if ((m == "lineCap" || m == "lineJoin") && words.size() == 2) {
      const int32_t n = static_cast<int32_t>(words[1].size());
      r = m == "lineCap" ? Cnv_SetLineCap(c, words[1].c_str(), n) : Cnv_SetLineJoin(c, words[1].c_str(), n);
    } else if ((m == "fillStyle" || m == "strokeStyle") && words.size() == 2) {
      uint32_t colour = 0;
      const bool fill = m == "fillStyle";
      if (words[1] == "gradient" && !gradients.empty()) {
        if (fill) Cnv_SetFillGradient(c, gradients.back());
        else Cnv_SetStrokeGradient(c, gradients.back());
      } else if (ParseColour(words[1], &colour)) {
        if (fill) Cnv_SetFillColor(c, colour);
        else Cnv_SetStrokeColor(c, colour);
      } else {
        status = 2;
      }
    } else if (m == "createLinearGradient" || m == "createRadialGradient") {
      CanvasGradient* g = nullptr;
      if (m == "createLinearGradient" && need(4)) r = Cnv_CreateLinearGradient(v[0], v[1], v[2], v[3], &g);
      else if (m == "createRadialGradient" && need(6)) r = Cnv_CreateRadialGradient(v[0], v[1], v[2], v[3], v[4], v[5], &g);
      if (g) gradients.push_back(g);
    } else if (m == "addColorStop" && words.size() == 3 && !gradients.empty()) {
      uint32_t colour = 0;
      if (!ParseColour(words[2], &colour)) status = 2;
      else r = Cnv_AddColorStop(gradients.back(), v[0], colour);
    } else if (m == "drawImage" && words.size() >= 2) {
      Bitmap* image = nullptr;
      for (const auto& [name, bitmap] : images)
        if (name == words[1]) image = bitmap;
      if (!image) {
        image = new Bitmap;
        if (!LoadPng(words[1].c_str(), c->bitmap.table, image)) {
          std::fprintf(stderr, "pathdump: cannot read the image %s\n", words[1].c_str());
          delete image;
          image = nullptr;
          status = 2;
        } else {
          images.push_back({words[1], image});
        }
      }
      v.erase(v.begin());  // the file name's number
      const double w = image ? image->width : 0, h = image ? image->height : 0;
      if (!image) {
      } else if (v.size() == 8) {
        r = Cnv_DrawImage(c, image, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
      } else if (v.size() == 4) {
        r = Cnv_DrawImage(c, image, 0, 0, w, h, v[0], v[1], v[2], v[3]);
      } else if (v.size() == 2) {
        r = Cnv_DrawImage(c, image, 0, 0, w, h, v[0], v[1], w, h);
      } else {
        std::fprintf(stderr, "pathdump: drawImage takes 2, 4 or 8 numbers\n");
        status = 2;
      }
    } else if (m == "isPointInPath") {
      if (need(2)) std::printf("%d\n", Cnv_IsPointInPath(c, v[0], v[1]) == 0 ? 1 : 0);
    } else {
      std::fprintf(stderr, "pathdump: unknown call %s\n", m.c_str());
      status = 2;
    }
    if (status == 0 && r != 0 && r != -5) std::printf("%s: %d\n", m.c_str(), r);
  }
  std::fclose(in);
  if (status == 0) {
    Bitmap* b = &c->bitmap;
    if (b->formatId != PIXFMT_ARGB8888 && !Gfx_BitmapConvertFormat(b, PIXFMT_ARGB8888)) status = 1;
    uint8_t* plane = nullptr;
    void* palette = nullptr;
    const void* pixels = status == 0 ? Gfx_BitmapLock(b, &plane, &palette) : nullptr;
    if (!pixels || !Gfx_WritePngArgb(output, pixels, b->width, b->height, b->stride, 0)) {
      std::fprintf(stderr, "pathdump: cannot write %s\n", output);
      status = 1;
    }
    if (pixels) Gfx_BitmapUnlock(b);
  }
  Cnv_FreeContext(c);
  for (CanvasGradient* g : gradients) Cnv_FreeGradient(g);
  for (auto& [name, bitmap] : images) {
    Gfx_BitmapRelease(bitmap);
    delete bitmap;
  }
  return status;
}

}  // namespace

bool ParseNumbers(char** argv, int argc, int* i, double* out, int n) {
  for (int k = 0; k < n; ++k) {
    if (*i + 1 >= argc) return false;
    char* end = nullptr;
    out[k] = std::strtod(argv[++*i], &end);
    if (!end || *end || !std::isfinite(out[k])) return false;
  }
  return true;
}

// The --fill options; false on a malformed command line.
bool ParseFillOptions(int argc, char** argv, FillOptions* opts, const char** file) {
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string a = argv[i];
    if (a == "--fill" && i + 1 < argc) {
      const std::string m = argv[++i];
      if (m != "0" && m != "1" && m != "2") return false;
      opts->aaMode = m[0] - '0';
    } else if (a == "--paint" && i + 1 < argc) {
      const std::string k = argv[++i];
      if (k == "colour") {
        opts->kind = CNV_PAINT_COLOR;
      } else if (k == "linear") {
        opts->kind = CNV_PAINT_LINEAR;
        if (!ParseNumbers(argv, argc, &i, opts->geometry, 4)) return false;
      } else if (k == "radial") {
        opts->kind = CNV_PAINT_RADIAL;
        if (!ParseNumbers(argv, argc, &i, opts->geometry, 5)) return false;
      } else {
        return false;
      }
    } else if (a == "--format" && i + 1 < argc) {
      const std::string f = argv[++i];
      if (f != "1" && f != "2" && f != "4" && f != "6") return false;
      opts->format = f[0] - '0';
    } else if (a == "--size" && i + 1 < argc) {
      int w = 0, h = 0;
      char tail = 0;
      if (std::sscanf(argv[++i], "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 16384 || h > 16384) {
        return false;
      }
      opts->width = w;
      opts->height = h;
    } else if (a == "--count") {
      opts->count = true;
    } else {
      return false;
    }
  }
  if (opts->aaMode < 0 || argc - i != 2) return false;
  *file = argv[i];
  opts->output = argv[i + 1];
  return true;
}

int main(int argc, char** argv) {
  FillOptions opts;
  const char* file = argc == 2 ? argv[1] : nullptr;
  int32_t canvasWidth = 0, canvasHeight = 0, canvasFormat = PIXFMT_ARGB8888;
  const bool canvas = argc >= 5 && std::strcmp(argv[1], "--canvas") == 0 &&
                      std::sscanf(argv[2], "%dx%d", &canvasWidth, &canvasHeight) == 2;
  if (canvas && argc == 7 && std::strcmp(argv[3], "--format") == 0) canvasFormat = std::atoi(argv[4]);
  const bool canvasOk = canvas && (argc == 5 || (argc == 7 && (canvasFormat == 2 || canvasFormat == 4)));
  if (!canvasOk && argc != 2 && !ParseFillOptions(argc, argv, &opts, &file)) {
    std::fprintf(stderr,
                 "usage: pathdump FILE\n"
                 "       pathdump --fill 0|1|2 [--paint colour|linear X0 Y0 X1 Y1|radial X Y R FX FY]\n"
                 "                [--format 1|2|4|6] [--size WxH] [--count] FILE OUT.png\n"
                 "       pathdump --canvas WxH [--format 2|4] FILE OUT.png\n");
    return 2;
  }
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "pathdump: no heap\n");
    return 1;
  }
  static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  Mem_SetSysOps(&ops);
  const int32_t status = canvasOk ? RunCanvas(canvasWidth, canvasHeight, canvasFormat, argv[argc - 2], argv[argc - 1])
                                  : Run(file, opts);
  Mem_StopRuntime();
  Os_SysFree(heap);
  return status;
}
