// The canvas drawing operations end to end: paths, fills, strokes, rectangles, images, hit tests
// and transforms on a real context and bitmap; the render pipeline's limits and paints; sizing and
// the element records; painting a canvas into a frame and the repaints a drawing asks for. Every
// test runs with the heap moving each unlocked block on every allocation (heap_environment.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "graphics/canvas_draw.h"
#include "graphics/canvas_element.h"
#include "graphics/canvas_state.h"
#include "graphics/frame_view.h"
#include "graphics/pixel_format.h"
#include "graphics/rasteriser.h"
#include "graphics/tests/recording_view_host.h"

namespace {

constexpr uint32_t RED = 0xFFFF0000u;
constexpr double PI = 3.14159265358979323846;

struct Canvas {
  CanvasContext* c;
  explicit Canvas(int32_t w = 64, int32_t h = 64, int32_t format = PIXFMT_ARGB8888)
      : c(Cnv_CreateContext(nullptr, format)) {
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(Cnv_SetSize(c, w, h), 0);
  }
  ~Canvas() { Cnv_FreeContext(c); }
  // The pixel's ARGB value (32-bit formats) or its 5-6-5 value.
  uint32_t At(int32_t x, int32_t y) const {
    Bitmap* b = &c->bitmap;
    uint8_t* plane = nullptr;
    void* palette = nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(Gfx_BitmapLock(b, &plane, &palette));
    uint32_t v = 0;
    if (b->format->bytesPerPixel == 4)
      std::memcpy(&v, p + y * b->stride + x * 4, 4);
    else
      v = *reinterpret_cast<const uint16_t*>(p + y * b->stride + x * 2);
    Gfx_BitmapUnlock(b);
    return v;
  }
  // Pixels different from 0, and whether they all lie in {x0..x1, y0..y1} with the value given.
  int32_t Painted() const {
    int32_t n = 0;
    for (int32_t y = 0; y < c->bitmap.height; ++y)
      for (int32_t x = 0; x < c->bitmap.width; ++x) n += At(x, y) != 0;
    return n;
  }
  bool Exactly(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value) const {
    for (int32_t y = 0; y < c->bitmap.height; ++y)
      for (int32_t x = 0; x < c->bitmap.width; ++x) {
        const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
        if (At(x, y) != (inside ? value : 0u)) return false;
      }
    return true;
  }
};

struct Command {
  uint16_t kind;
  std::vector<int32_t> words;
  bool operator==(const Command&) const = default;
};

std::vector<Command> PathOf(CanvasContext* c) {
  std::vector<Command> out;
  for (int32_t i = c->builder.start; i < Path_CommandCount(&c->path); ++i) {
    PathCommand* command = Path_CommandAt(&c->path, i);
    const int32_t* w = Path_WordsOf(&c->path, command);
    out.push_back({command->kind, std::vector<int32_t>(w, w + command->count)});
  }
  return out;
}

TEST(CanvasDraw, RectFillCoversExactlyItsPixels) {
  Canvas k;
  Cnv_SetFillColor(k.c, RED);
  EXPECT_EQ(Cnv_Rect(k.c, 10, 10, 20, 20), 0);
  EXPECT_EQ(Cnv_Fill(k.c), 0);
  EXPECT_TRUE(k.Exactly(10, 10, 29, 29, RED));
  // fillRect paints the same pixels and leaves the current path alone.
  Canvas r;
  Cnv_SetFillColor(r.c, RED);
  EXPECT_EQ(Cnv_FillRect(r.c, 10, 10, 20, 20), 0);
  EXPECT_TRUE(r.Exactly(10, 10, 29, 29, RED));
  EXPECT_TRUE(PathOf(r.c).empty());
  // Widths or heights of 0 draw nothing and succeed.
  EXPECT_EQ(Cnv_FillRect(r.c, 0, 0, 0, 10), 0);
  EXPECT_EQ(Cnv_ClearRect(r.c, 0, 0, 10, 0), 0);
  EXPECT_EQ(r.Painted(), 400);
}

TEST(CanvasDraw, PathOperationsOnEmptyPathsAndDegenerateFills) {
  Canvas k;
  EXPECT_EQ(Cnv_LineTo(k.c, 5, 5), -5);
  EXPECT_EQ(Cnv_QuadraticCurveTo(k.c, 1, 1, 5, 5), -5);
  EXPECT_EQ(Cnv_BezierCurveTo(k.c, 1, 1, 2, 2, 5, 5), -5);
  EXPECT_EQ(Cnv_ClosePath(k.c), -5);
  EXPECT_TRUE(PathOf(k.c).empty());
  // A move and a line enclose no area.
  EXPECT_EQ(Cnv_MoveTo(k.c, 1, 1), 0);
  EXPECT_EQ(Cnv_LineTo(k.c, 40, 40), 0);
  EXPECT_EQ(Cnv_Fill(k.c), 0);
  EXPECT_EQ(k.Painted(), 0);
  // An empty path fills nothing; beginPath empties the path.
  Cnv_BeginPath(k.c);
  EXPECT_TRUE(PathOf(k.c).empty());
  EXPECT_EQ(Cnv_Fill(k.c), 0);
  EXPECT_EQ(Cnv_Stroke(k.c), 0);
  EXPECT_EQ(k.Painted(), 0);
}

TEST(CanvasDraw, ArcsAppendFullCirclesOrOnlyTheirStart) {
  const int32_t X = 50 * 256, Y = 50 * 256, R = 20 * 256;
  const std::vector<Command> circle = {{PATH_CMD_MOVETO, {X + R, Y}},
                                       {PATH_CMD_MOVETO, {X + R, Y}},
                                       {PATH_CMD_ARC, {R, R, 0, 0, 256, X, Y + R}},
                                       {PATH_CMD_ARC, {R, R, 0, 256, 256, X + R, Y}},
                                       {PATH_CMD_CLOSE, {}},
                                       {PATH_CMD_MOVETO, {X + R, Y}}};
  for (int32_t anticlockwise : {0, 1}) {
    Canvas k(100, 100);
    EXPECT_EQ(Cnv_Arc(k.c, 50, 50, 20, 0, 2 * PI, anticlockwise), 0);
    // The end point comes from the sine and cosine of a full turn: within a unit of the start.
    std::vector<Command> got = PathOf(k.c);
    ASSERT_EQ(got.size(), circle.size()) << anticlockwise;
    EXPECT_NEAR(got.back().words[0], X + R, 2);
    EXPECT_NEAR(got.back().words[1], Y, 2);
    EXPECT_NEAR(got[0].words[0], X + R, 2);
    got.back() = circle.back();
    got[0] = circle[0];
    EXPECT_EQ(got, circle) << anticlockwise;
    // The filled circle covers its centre and stays within its radius.
    Cnv_SetFillColor(k.c, RED);
    EXPECT_EQ(Cnv_Fill(k.c), 0);
    EXPECT_EQ(k.At(50, 50), RED);
    EXPECT_EQ(k.At(50, 32), RED);
    EXPECT_EQ(k.At(50, 27), 0u);
    EXPECT_EQ(k.At(73, 50), 0u);
  }
  // A quarter turn appends only its start; the current point stays there.
  Canvas q(100, 100);
  EXPECT_EQ(Cnv_Arc(q.c, 50, 50, 20, 0, PI / 2, 0), 0);
  ASSERT_EQ(PathOf(q.c).size(), 1u);
  EXPECT_EQ(PathOf(q.c)[0].kind, PATH_CMD_MOVETO);
  EXPECT_NEAR(PathOf(q.c)[0].words[0], X + R, 2);
  EXPECT_EQ(Cnv_Arc(q.c, 50, 50, 20, PI, PI * 1.5, 0), 0);  // a line to its start on a path
  EXPECT_EQ(PathOf(q.c).back().kind, PATH_CMD_LINETO);
  EXPECT_NEAR(PathOf(q.c).back().words[0], X - R, 2);
  // A negative radius is refused; radius 0 with equal angles adds only the centre.
  Canvas z(100, 100);
  EXPECT_EQ(Cnv_Arc(z.c, 50, 50, -1, 0, 1, 0), -8);
  EXPECT_TRUE(PathOf(z.c).empty());
  EXPECT_EQ(Cnv_Arc(z.c, 50, 50, 0, 1, 1, 0), 0);
  EXPECT_EQ(PathOf(z.c), (std::vector<Command>{{PATH_CMD_MOVETO, {X, Y}}}));
}

TEST(CanvasDraw, TransformsApplyAtFillTime) {
  Canvas k;
  Cnv_SetFillColor(k.c, RED);
  Cnv_SetTransform(k.c, 2, 0, 0, 2, 0, 0);
  EXPECT_EQ(Cnv_Rect(k.c, 0, 0, 10, 10), 0);
  EXPECT_EQ(Cnv_Fill(k.c), 0);
  EXPECT_TRUE(k.Exactly(0, 0, 19, 19, RED));
  // The transform in force at fill time moves the whole path.
  Canvas m;
  Cnv_SetFillColor(m.c, RED);
  EXPECT_EQ(Cnv_Rect(m.c, 0, 0, 10, 10), 0);
  Cnv_Translate(m.c, 30, 5);
  EXPECT_EQ(Cnv_Fill(m.c), 0);
  EXPECT_TRUE(m.Exactly(30, 5, 39, 14, RED));
  // Transforms compose in user space: scale, then translate by user units.
  Canvas s;
  Cnv_SetFillColor(s.c, RED);
  Cnv_Scale(s.c, 2, 2);
  Cnv_Translate(s.c, 5, 5);
  Cnv_Transform(s.c, 1, 0, 0, 1, 1, 0);
  EXPECT_EQ(Cnv_FillRect(s.c, 0, 0, 5, 5), 0);
  EXPECT_TRUE(s.Exactly(12, 10, 21, 19, RED));
  // A quarter turn maps +x to +y.
  Canvas r;
  Cnv_SetFillColor(r.c, RED);
  Cnv_Translate(r.c, 30, 0);
  Cnv_Rotate(r.c, PI / 2);
  EXPECT_EQ(Cnv_FillRect(r.c, 0, 0, 10, 20), 0);
  EXPECT_EQ(r.At(15, 5), RED);
  EXPECT_EQ(r.At(25, 15), 0u);
}

TEST(CanvasDraw, StrokesAndStrokeRects) {
  Canvas k;
  Cnv_SetStrokeColor(k.c, RED);
  // A zero width alone strokes the degenerate rectangle as a line; both zero draw nothing.
  EXPECT_EQ(Cnv_StrokeRect(k.c, 10, 10, 0, 0), 0);
  EXPECT_EQ(k.Painted(), 0);
  ASSERT_EQ(Cnv_SetLineWidth(k.c, 2), 0);
  EXPECT_EQ(Cnv_StrokeRect(k.c, 10, 10, 0, 20), 0);
  EXPECT_TRUE(k.Exactly(9, 10, 10, 29, RED));
  // A stroked rectangle outlines it on both sides of its edges.
  Canvas r;
  Cnv_SetStrokeColor(r.c, RED);
  ASSERT_EQ(Cnv_SetLineWidth(r.c, 2), 0);
  EXPECT_EQ(Cnv_StrokeRect(r.c, 10, 10, 20, 20), 0);
  // Whole pixels covered by the outline's two polygons add up to full coverage within a step.
  auto solid = [&](int32_t x, int32_t y) { return (r.At(x, y) & 0xFFFFFF) == 0xFF0000 && r.At(x, y) >> 24 >= 0xFE; };
  EXPECT_TRUE(solid(9, 20));
  EXPECT_TRUE(solid(10, 20));
  EXPECT_EQ(r.At(11, 20), 0u);
  EXPECT_EQ(r.At(20, 20), 0u);
  EXPECT_TRUE(solid(30, 30));
  EXPECT_EQ(r.At(31, 31), 0u);
  EXPECT_EQ(r.At(8, 20), 0u);
}

TEST(CanvasDraw, ClearRectMakesPixelsZeroWithHardEdges) {
  for (int32_t format : {PIXFMT_ARGB8888, PIXFMT_RGB565}) {
    Canvas k(32, 32, format);
    Cnv_SetFillColor(k.c, 0xFFFFFFFFu);
    EXPECT_EQ(Cnv_FillRect(k.c, 0, 0, 32, 32), 0);
    Cnv_Translate(k.c, 0.5, 0);  // a half-pixel edge still clears whole pixels
    EXPECT_EQ(Cnv_ClearRect(k.c, 4, 4, 8, 8), 0);
    // Over an opaque display format too the canvas is 32-bit ARGB: cleared pixels are
    // transparent black.
    ASSERT_EQ(k.c->bitmap.formatId, PIXFMT_ARGB8888) << format;
    const uint32_t white = 0xFFFFFFFFu;
    EXPECT_EQ(k.At(3, 8), white) << format;
    EXPECT_EQ(k.At(5, 4), 0u) << format;
    EXPECT_EQ(k.At(11, 11), 0u) << format;
    EXPECT_EQ(k.At(12, 8), white) << format;
    EXPECT_EQ(k.At(8, 12), white) << format;
    // The paint's anti-aliasing comes back for later fills.
    EXPECT_EQ(k.c->raster.paints[RAST_FILL].aaMode, CNV_AA_SUBLINES);
  }
}

TEST(CanvasDraw, HitTestEdges) {
  Canvas k;
  ASSERT_EQ(Cnv_Rect(k.c, 0, 0, 10, 10), 0);
  const struct {
    double x, y;
    int32_t result;
  } points[] = {{5, 5, 0}, {0, 5, 0}, {10, 5, 0}, {5, 0, -5}, {5, 10, -5}, {10.5, 5, -5}, {-1, 5, -5}, {5, 9.9, 0}};
  for (const auto& p : points) EXPECT_EQ(Cnv_IsPointInPath(k.c, p.x, p.y), p.result) << p.x << "," << p.y;
  EXPECT_EQ(k.Painted(), 0);
  // The point is in device space: the transform maps the path, not the point.
  Cnv_Scale(k.c, 2, 2);
  EXPECT_EQ(Cnv_IsPointInPath(k.c, 15, 15), 0);
  // Two rectangles with a hole under the non-zero rule: both wound the same way leave none.
  Canvas h;
  ASSERT_EQ(Cnv_Rect(h.c, 0, 0, 30, 30), 0);
  ASSERT_EQ(Cnv_Rect(h.c, 40, 0, 10, 30), 0);
  EXPECT_EQ(Cnv_IsPointInPath(h.c, 35, 15), -5);
  EXPECT_EQ(Cnv_IsPointInPath(h.c, 45, 15), 0);
  EXPECT_EQ(Cnv_IsPointInPath(h.c, 15, 15), 0);
}

TEST(CanvasDraw, PathsBeyondTheDeviceLimitPaintNothing) {
  Canvas k;
  Cnv_SetFillColor(k.c, RED);
  // The bounds reach x = 20000: nothing at all is painted, and the call succeeds.
  EXPECT_EQ(Cnv_FillRect(k.c, 0, 0, 20000, 10), 0);
  EXPECT_EQ(Cnv_Rect(k.c, -20000, 0, 20010, 10), 0);
  EXPECT_EQ(Cnv_Fill(k.c), 0);
  EXPECT_EQ(k.Painted(), 0);
  // Inside the limit the same rectangle paints its visible part.
  EXPECT_EQ(Cnv_FillRect(k.c, 0, 0, 16000, 10), 0);
  EXPECT_TRUE(k.Exactly(0, 0, 63, 9, RED));
  // A fill beyond the limit skips the stroke too; the hit test answers outside.
  EXPECT_EQ(Cnv_IsPointInPath(k.c, 5, 5), -5);
}

TEST(CanvasDraw, StylesBecomePaints) {
  Canvas k;
  // Opacity: the colour's alpha times globalAlpha (0x80 x 0.5 gives 64).
  Cnv_SetFillColor(k.c, 0x80FF0000u);
  ASSERT_EQ(Cnv_SetGlobalAlpha(k.c, 0.5), 0);
  Cnv_FillPathWithStyle(k.c);
  EXPECT_EQ(k.c->raster.paints[RAST_FILL].opacity, 64);
  EXPECT_EQ(k.c->raster.paints[RAST_FILL].kind, CNV_PAINT_COLOR);
  ASSERT_EQ(Cnv_SetGlobalAlpha(k.c, 1), 0);
  // A linear gradient with coinciding points, and one without stops, paint nothing.
  CanvasGradient* same = nullptr;
  CanvasGradient* bare = nullptr;
  CanvasGradient* ramp = nullptr;
  ASSERT_EQ(Cnv_CreateLinearGradient(5, 5, 5, 5, &same), 0);
  ASSERT_EQ(Cnv_AddColorStop(same, 0, RED), 0);
  ASSERT_EQ(Cnv_CreateRadialGradient(5, 5, 0, 5, 5, 10, &bare), 0);
  ASSERT_EQ(Cnv_CreateLinearGradient(0, 0, 64, 0, &ramp), 0);
  ASSERT_EQ(Cnv_AddColorStop(ramp, 0, 0xFF000000u), 0);
  ASSERT_EQ(Cnv_AddColorStop(ramp, 1, 0xFF0000FFu), 0);
  for (CanvasGradient* g : {same, bare}) {
    Cnv_SetFillGradient(k.c, g);
    EXPECT_EQ(Cnv_FillRect(k.c, 0, 0, 64, 64), 0);
    EXPECT_EQ(k.Painted(), 0);
  }
  Cnv_SetFillGradient(k.c, ramp);
  EXPECT_EQ(Cnv_FillRect(k.c, 0, 0, 64, 64), 0);
  EXPECT_EQ(k.At(1, 10) & 0xFF, k.At(1, 50) & 0xFF);
  EXPECT_LT(k.At(4, 10) & 0xFF, 16u);
  EXPECT_GT(k.At(60, 10) & 0xFF, 230u);
  EXPECT_EQ(k.c->pinnedStops[RAST_FILL], nullptr);  // unpinned after the render
  // A radial gradient fills from its centre outwards.
  CanvasGradient* radial = nullptr;
  ASSERT_EQ(Cnv_CreateRadialGradient(32, 32, 0, 32, 32, 30, &radial), 0);
  ASSERT_EQ(Cnv_AddColorStop(radial, 0, 0xFFFF0000u), 0);
  ASSERT_EQ(Cnv_AddColorStop(radial, 1, 0xFF0000FFu), 0);
  Cnv_SetStrokeGradient(k.c, radial);
  ASSERT_EQ(Cnv_SetLineWidth(k.c, 64), 0);
  Cnv_MoveTo(k.c, 0, 32);
  Cnv_LineTo(k.c, 64, 32);
  EXPECT_EQ(Cnv_Stroke(k.c), 0);
  EXPECT_GT((k.At(32, 32) >> 16) & 0xFF, 230u);
  EXPECT_GT(k.At(2, 2) & 0xFF, 200u);
  for (CanvasGradient* g : {same, bare, ramp, radial}) Cnv_FreeGradient(g);
}

// A 2 x 2 image: red, green / blue, white.
struct Image {
  Bitmap b;
  explicit Image(PixelFormatTable* table) {
    Gfx_BitmapInit(&b, table);
    Gfx_BitmapSetFormat(&b, PIXFMT_ARGB8888);
    Gfx_BitmapSetSize(&b, 2, 2);
    EXPECT_EQ(Gfx_BitmapAllocate(&b), 1);
    b.decodedRows = 2;
    uint8_t* plane = nullptr;
    void* palette = nullptr;
    uint8_t* p = static_cast<uint8_t*>(Gfx_BitmapLock(&b, &plane, &palette));
    const uint32_t colours[4] = {RED, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (int32_t i = 0; i < 4; ++i) std::memcpy(p + (i / 2) * b.stride + (i % 2) * 4, &colours[i], 4);
    Gfx_BitmapUnlock(&b);
  }
  ~Image() { Gfx_BitmapRelease(&b); }
};

TEST(CanvasDraw, DrawImageRefusalsAndPlacement) {
  Canvas k;
  Image image(k.c->bitmap.table);
  const double nan = std::nan("");
  const struct {
    double sx, sy, sw, sh, dw;
    int32_t result;
  } cases[] = {{0, 0, 3, 2, 10, -8},       // one pixel beyond the image
               {-1, 0, 2, 2, 10, -8},      // one pixel before it
               {0, 0, 0.001, 2, 10, -8},   // a width that is 0 in 24.8
               {0, 0, 2, 0, 10, -8},
               {nan, 0, 2, 2, 10, -8},
               {0, 0, INFINITY, 2, 10, -8},
               {0, 0, 2, 2, 0, 0},         // a destination width of 0 draws nothing
               {0, 0, 2, 2, 0.001, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Cnv_DrawImage(k.c, &image.b, c.sx, c.sy, c.sw, c.sh, 10, 10, c.dw, 10), c.result) << c.sx << " " << c.sw;
    EXPECT_EQ(k.Painted(), 0);
  }
  EXPECT_EQ(Cnv_DrawImage(k.c, nullptr, 0, 0, 2, 2, 0, 0, 2, 2), -5);
  EXPECT_EQ(Cnv_DrawCanvasImage(k.c, nullptr, 0, 0, 2, 2, 0, 0, 2, 2), -8);
  // The whole image scaled to 20 x 20 at (10, 10): each source pixel covers a 10 x 10 block.
  EXPECT_EQ(Cnv_DrawImage(k.c, &image.b, 0, 0, 2, 2, 10, 10, 20, 20), 0);
  EXPECT_EQ(k.At(12, 12), RED);
  EXPECT_EQ(k.At(27, 12), 0xFF00FF00u);
  EXPECT_EQ(k.At(12, 27), 0xFF0000FFu);
  EXPECT_EQ(k.At(27, 27), 0xFFFFFFFFu);
  EXPECT_EQ(k.Painted(), 400);
  // A source rectangle of the lower right pixel, mirrored sizes included.
  Canvas one;
  EXPECT_EQ(Cnv_DrawImage(one.c, &image.b, 1, 1, 1, 1, 0, 0, 8, 8), 0);
  EXPECT_TRUE(one.Exactly(0, 0, 7, 7, 0xFFFFFFFFu));
  // Another canvas as the image, into a canvas of a 5-6-5 display (32-bit ARGB itself), scaled,
  // with half alpha: half red over transparent.
  Canvas wide(16, 16, PIXFMT_RGB565);
  ASSERT_EQ(Cnv_SetGlobalAlpha(wide.c, 0.5), 0);
  EXPECT_EQ(Cnv_DrawCanvasImage(wide.c, k.c, 10, 10, 20, 20, 0, 0, 16, 16), 0);
  EXPECT_EQ(wide.At(2, 2), 0x7FFF0000u);
}

// A canvas drawn onto itself reads its pixels as they were before the call, however the source
// and destination overlap: moved right (where the painter would meet pixels it had just written),
// moved left, and scaled over itself.
TEST(CanvasDraw, ACanvasDrawnOntoItselfReadsItsPixelsAsTheyWere) {
  constexpr uint32_t G = 0xFF00FF00u, B = 0xFF0000FFu;
  const struct {
    double sx, sw, dx, dw;
    std::vector<uint32_t> row;  // columns 0 .. 7 afterwards
  } cases[] = {
      {0, 3, 1, 3, {RED, RED, G, B, 0, 0, 0, 0}},
      {1, 3, 0, 3, {G, B, B, 0, 0, 0, 0, 0}},  // the transparent source pixel leaves B
      {0, 4, 0, 8, {RED, RED, G, G, B, B, 0, 0}},
  };
  for (const auto& c : cases) {
    Canvas k(8, 1);
    const uint32_t colours[3] = {RED, G, B};
    for (int32_t i = 0; i < 3; ++i) {
      Cnv_SetFillColor(k.c, colours[i]);
      ASSERT_EQ(Cnv_FillRect(k.c, i, 0, 1, 1), 0);
    }
    EXPECT_EQ(Cnv_DrawCanvasImage(k.c, k.c, c.sx, 0, c.sw, 1, c.dx, 0, c.dw, 1), 0);
    std::vector<uint32_t> row;
    for (int32_t x = 0; x < 8; ++x) row.push_back(k.At(x, 0));
    EXPECT_EQ(row, c.row) << c.sx << " " << c.dx;
  }
}

TEST(CanvasDraw, SizingClearsAndRefusesHugeBitmaps) {
  Canvas k(32, 16);
  EXPECT_EQ(k.c->bitmap.formatId, PIXFMT_ARGB8888);
  EXPECT_EQ(k.c->bitmap.width, 32);
  Cnv_SetFillColor(k.c, RED);
  ASSERT_EQ(Cnv_FillRect(k.c, 0, 0, 8, 8), 0);
  ASSERT_EQ(Cnv_Rect(k.c, 0, 0, 4, 4), 0);
  ASSERT_EQ(Cnv_Save(k.c), 1);
  // The same size again clears the pixels and resets state, path and stack.
  EXPECT_EQ(Cnv_SetSize(k.c, 32, 16), 0);
  EXPECT_EQ(k.Painted(), 0);
  EXPECT_EQ(Cnv_GetFillStyle(k.c), 0xFF000000u);
  EXPECT_TRUE(PathOf(k.c).empty());
  EXPECT_EQ(Cnv_Restore(k.c), 0);
  // Sides above 16,384 or more than 64 megapixels are refused; the canvas stays as it was.
  for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{16385, 1}, {1, 16385}, {8193, 8192}, {INT32_MAX, INT32_MAX}})
    EXPECT_EQ(Cnv_SetSize(k.c, w, h), -6) << w << "x" << h;
  EXPECT_EQ(Cnv_SetSize(k.c, 0, 5), -8);
  EXPECT_EQ(k.c->bitmap.width, 32);
  ASSERT_EQ(Cnv_FillRect(k.c, 0, 0, 1, 1), 0);
  EXPECT_EQ(k.At(0, 0), 0xFF000000u);
  // Display formats: one with alpha in its pixels is kept; opaque ones and those with an alpha
  // plane or bit become 32-bit ARGB, so that a canvas starts transparent.
  const struct {
    int32_t display, canvas;
  } formats[] = {{PIXFMT_RGB565, PIXFMT_ARGB8888}, {PIXFMT_RGB565_A8, PIXFMT_ARGB8888},
                 {PIXFMT_XRGB8888, PIXFMT_ARGB8888}, {PIXFMT_ARGB1555, PIXFMT_ARGB8888},
                 {PIXFMT_XBGR8888_A8, PIXFMT_ARGB8888}, {PIXFMT_ARGB4444, PIXFMT_ARGB4444},
                 {PIXFMT_ARGB8888, PIXFMT_ARGB8888}};
  for (const auto& f : formats) {
    Canvas d(4, 4, f.display);
    EXPECT_EQ(d.c->bitmap.formatId, f.canvas) << f.display;
  }
}

TEST(CanvasDraw, EachFailedAllocationGivesOutOfMemoryAndLeavesTheContextUsable) {
  const auto draw = [](CanvasContext* c) {
    int32_t worst = 0;
    // The first failure; later calls may answer -1 for a path whose building failed.
    auto keep = [&](int32_t r) {
      if (worst == 0 && r != 0 && r != -5) worst = r;
    };
    Cnv_BeginPath(c);
    keep(Cnv_MoveTo(c, 2, 2));
    keep(Cnv_BezierCurveTo(c, 10, 40, 30, -10, 40, 30));
    keep(Cnv_Arc(c, 20, 20, 10, 0, 7, 0));
    keep(Cnv_Fill(c));
    keep(Cnv_Stroke(c));
    keep(Cnv_FillRect(c, 1, 1, 5, 5));
    keep(Cnv_DrawCanvasImage(c, c, 0, 0, 8, 8, 4, 4, 8, 8));  // through a copy of itself
    keep(Cnv_IsPointInPath(c, 20, 20));
    keep(Cnv_Save(c) ? 0 : -6);
    return worst;
  };
  Canvas counted;
  Mem_SetDebugFailAt(0, 0);  // starts the count
  ASSERT_EQ(draw(counted.c), 0);
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_GT(calls, 0);
  for (int32_t n = 1; n <= calls; ++n) {
    Canvas k;
    Mem_SetDebugFailAt(n, 0);
    const int32_t r = draw(k.c);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(r, -6) << n;
    // Usable afterwards: a new path fills.
    Cnv_BeginPath(k.c);
    Cnv_SetFillColor(k.c, RED);
    ASSERT_EQ(Cnv_Rect(k.c, 40, 40, 4, 4), 0) << n;
    ASSERT_EQ(Cnv_Fill(k.c), 0) << n;
    EXPECT_EQ(k.At(41, 41), RED) << n;
  }
}

TEST(CanvasDraw, RandomCallsWithHostileNumbersStaySound) {
  const double specials[] = {std::nan(""), INFINITY, -INFINITY, 1e300, -1e300, 1e-300, 3e9, -3e9, 1.0 / 512, 0.0};
  std::mt19937 random(118);
  Canvas k(48, 32);
  CanvasGradient* g = nullptr;
  ASSERT_EQ(Cnv_CreateLinearGradient(0, 0, 40, 1e9, &g), 0);
  ASSERT_EQ(Cnv_AddColorStop(g, 0.5, RED), 0);
  auto number = [&]() {
    const uint32_t pick = random() % 4;
    if (pick == 0) return specials[random() % std::size(specials)];
    return static_cast<double>(static_cast<int32_t>(random() % 200) - 50) / (pick == 1 ? 7.0 : 1.0);
  };
  Image image(k.c->bitmap.table);
  for (int32_t i = 0; i < 4000; ++i) {
    double v[9];
    for (double& d : v) d = number();
    switch (random() % 20) {
      case 0: Cnv_BeginPath(k.c); break;
      case 1: Cnv_MoveTo(k.c, v[0], v[1]); break;
      case 2: Cnv_LineTo(k.c, v[0], v[1]); break;
      case 3: Cnv_QuadraticCurveTo(k.c, v[0], v[1], v[2], v[3]); break;
      case 4: Cnv_BezierCurveTo(k.c, v[0], v[1], v[2], v[3], v[4], v[5]); break;
      case 5: Cnv_Arc(k.c, v[0], v[1], v[2], v[3], v[4], i & 1); break;
      case 6: Cnv_Rect(k.c, v[0], v[1], v[2], v[3]); break;
      case 7: Cnv_Fill(k.c); break;
      case 8: Cnv_Stroke(k.c); break;
      case 9: Cnv_FillRect(k.c, v[0], v[1], v[2], v[3]); break;
      case 10: Cnv_StrokeRect(k.c, v[0], v[1], v[2], v[3]); break;
      case 11: Cnv_ClearRect(k.c, v[0], v[1], v[2], v[3]); break;
      case 12: Cnv_DrawImage(k.c, &image.b, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]); break;
      case 13: Cnv_IsPointInPath(k.c, v[0], v[1]); break;
      case 14: Cnv_SetTransform(k.c, v[0], v[1], v[2], v[3], v[4], v[5]); break;
      case 15: Cnv_Transform(k.c, v[0] / 50, v[1] / 50, v[2] / 50, v[3] / 50, v[4], v[5]); break;
      case 16: Cnv_Rotate(k.c, v[0]); Cnv_Scale(k.c, v[1], v[2]); break;
      case 17: Cnv_SetLineWidth(k.c, v[0]); Cnv_SetMiterLimit(k.c, v[1]); break;
      case 18: Cnv_SetLineJoin(k.c, "round", 5); Cnv_SetLineCap(k.c, i & 2 ? "square" : "round", i & 2 ? 6 : 5); break;
      default:
        if (i & 1) Cnv_SetFillGradient(k.c, g); else Cnv_SetStrokeColor(k.c, 0x80FF00FFu);
        Cnv_SetTransform(k.c, 1, 0, 0, 1, 0, 0);
        break;
    }
  }
  const char* reason = nullptr;
  EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
  Cnv_FreeGradient(g);
}

// ---- Element records and painting into a frame ----

struct FakeFrame {
  const ViewHostOps* ops = RecordingViewHost();
  int32_t flags = 0, nesting = 0;
  Rect clip = {0, 0, 1000, 1000};
  Rect client = {0, 0, 1000, 1000};
  Rect visible = {0, 0, 1000, 1000};
  int32_t scrollX = 0, scrollY = 0;
  int32_t currentView = 0;
  std::vector<int32_t> viewWords;  // every value the current-view word was set to
  int32_t display = PIXFMT_ARGB8888;
  int32_t zoomed = 0;
  std::vector<std::string> zoomedDraws;  // "tile e" or "image e v"
};
FakeFrame* Of(FrameRecord* frame) { return reinterpret_cast<FakeFrame*>(frame); }

std::string RectText(const Rect* r) {
  return "{" + std::to_string(r->x) + "," + std::to_string(r->y) + "," + std::to_string(r->width) + "," +
         std::to_string(r->height) + "}";
}

struct FakeStore {
  Tree tree{};
  ArenaHandle list = 0;
  FakeFrame* frame = nullptr;
};
FakeStore* Of(DocItemStore* store) { return reinterpret_cast<FakeStore*>(store); }

const FrameViewOps kViewOps = {
    .describe = [](FrameRecord* frame, FrameViewFacts* out) -> int32_t {
      FakeFrame* f = Of(frame);
      *out = {.ops = f->ops, .hostView = 7, .hostFrame = 8, .windowContext = 9, .browser = 0xB0, .flags = &f->flags,
              .paintNesting = &f->nesting, .clip = &f->clip, .client = &f->client, .parent = nullptr, .top = nullptr};
      return 1;
    },
    .describeWindow = nullptr,
    .loadClientRect = [](FrameRecord* frame, Rect* out) { *out = Of(frame)->client; },
};

const CanvasHostOps kHostOps = {
    .formatTable = [](FrameRecord*) -> PixelFormatTable* { return nullptr; },
    .displayFormat = [](FrameRecord* frame) { return Of(frame)->display; },
    .setCurrentView = [](FrameRecord* frame, int32_t value) {
      const int32_t old = Of(frame)->currentView;
      Of(frame)->currentView = value;
      Of(frame)->viewWords.push_back(value);
      return old;
    },
    .visibleRect = [](FrameRecord* frame, Rect* out) { *out = Of(frame)->visible; },
    .scrollPosition = [](FrameRecord* frame, int32_t* x, int32_t* y) {
      *x = Of(frame)->scrollX;
      *y = Of(frame)->scrollY;
    },
    .storeTree = [](DocItemStore* store) { return &Of(store)->tree; },
    .storeFrame = [](DocItemStore* store) { return reinterpret_cast<FrameRecord*>(Of(store)->frame); },
    .canvasList = [](DocItemStore* store, int32_t create) -> ArenaHandle {
      FakeStore* s = Of(store);
      if (!s->list && create) s->list = Tree_NewNode(&s->tree, 8);
      return s->list;
    },
    .isZoomed = [](FrameRecord* frame) { return Of(frame)->zoomed; },
    .drawZoomedTile = [](FrameRecord* frame, intptr_t, Bitmap*, int32_t, const Rect* e) {
      Of(frame)->zoomedDraws.push_back("tile " + RectText(e));
      return 1;
    },
    .drawZoomedImage = [](FrameRecord* frame, intptr_t, Bitmap*, int32_t, const Rect* e, const Rect* v) {
      Of(frame)->zoomedDraws.push_back("image " + RectText(e) + " " + RectText(v));
      return 1;
    },
};

class CanvasElement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Tree_Init(&store_.tree));
    store_.frame = &frame_;
    Gfx_SetFrameViewOps(&kViewOps);
    Cnv_SetHostOps(&kHostOps);
    RecordingViewHost_Reset();
  }
  void TearDown() override {
    Cnv_FreeAllElements(Store());
    Cnv_SetHostOps(nullptr);
    Gfx_SetFrameViewOps(nullptr);
    Arena_Destroy(&store_.tree);
  }
  DocItemStore* Store() { return reinterpret_cast<DocItemStore*>(&store_); }
  ArenaHandle NewCanvas(int32_t w, int32_t h) {
    const ArenaHandle r = Cnv_NewElementRecord(Store());
    EXPECT_NE(r, 0u);
    EXPECT_EQ(Cnv_AttachContext(Store(), r), 0);
    int32_t rw = 0, rh = 0;
    Cnv_ElementSize(Store(), r, &rw, &rh);
    EXPECT_EQ(rw, -1);
    EXPECT_EQ(Cnv_SetElementSize(Store(), r, w, h), 1);
    return r;
  }
  std::vector<std::string> Take() {
    std::vector<std::string> log = RecordingViewHost_Log();
    RecordingViewHost_Log().clear();
    return log;
  }
  static std::vector<std::string> Only(const std::vector<std::string>& log, const std::string& slot) {
    std::vector<std::string> out;
    for (const std::string& line : log)
      if (line.rfind(slot + " ", 0) == 0) out.push_back(line);
    return out;
  }
  FakeFrame frame_;
  FakeStore store_;
};

TEST_F(CanvasElement, RecordsSizesAndFreeing) {
  const ArenaHandle a = NewCanvas(300, 150);
  CanvasContext* c = Cnv_ElementContext(Store(), a);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->bitmap.width, 300);
  EXPECT_EQ(c->bitmap.height, 150);
  EXPECT_EQ(c->frame, reinterpret_cast<FrameRecord*>(&frame_));
  // Sizing runs with the current-view word set to 1, then restores it.
  EXPECT_EQ(frame_.viewWords, (std::vector<int32_t>{1, 0}));
  // A canvas without drawing is transparent black.
  uint8_t* plane = nullptr;
  void* palette = nullptr;
  const uint32_t* pixels = static_cast<const uint32_t*>(Gfx_BitmapLock(&c->bitmap, &plane, &palette));
  int32_t nonZero = 0;
  for (int32_t i = 0; i < 300 * 150; ++i) nonZero += pixels[i] != 0;
  Gfx_BitmapUnlock(&c->bitmap);
  EXPECT_EQ(nonZero, 0);
  // Width 0 frees the context and unsets the size; later calls find no context.
  EXPECT_EQ(Cnv_SetElementSize(Store(), a, 0, 150), 0);
  EXPECT_EQ(Cnv_ElementContext(Store(), a), nullptr);
  int32_t w = 0, h = 0;
  Cnv_ElementSize(Store(), a, &w, &h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(Cnv_SetElementSize(Store(), a, 10, 10), 0);
  Cnv_PaintElement(Store(), 3, a, 0, 0, 10, 10);
  EXPECT_TRUE(Take().empty());
  // Records are kept in order under the list and all freed with the document.
  const ArenaHandle b = NewCanvas(10, 10);
  const ArenaHandle d = NewCanvas(20, 20);
  EXPECT_EQ(Tree_GetNode(&store_.tree, store_.list)->firstChild, a);
  EXPECT_EQ(Tree_LastChild(&store_.tree, store_.list), d);
  Cnv_FreeElementRecord(Store(), b);
  EXPECT_EQ(Tree_PrevSibling(&store_.tree, d), a);
  Cnv_FreeAllElements(Store());
  EXPECT_EQ(Tree_GetNode(&store_.tree, store_.list)->firstChild, 0u);
}

TEST_F(CanvasElement, PaintingDirectScaledAndTheRepaintsOfDrawing) {
  // Unscaled in the display format: one direct image draw of the visible part.
  const ArenaHandle a = NewCanvas(300, 150);
  frame_.visible = {0, 0, 200, 1000};
  Cnv_PaintElement(Store(), 3, a, 50, 20, 300, 150);
  std::vector<std::string> draws = Only(Take(), "drawImage");
  ASSERT_EQ(draws.size(), 1u);
  CanvasContext* c = Cnv_ElementContext(Store(), a);
  EXPECT_EQ(draws[0], "drawImage 7 3 " + std::to_string(reinterpret_cast<intptr_t>(&c->bitmap)) + " {50,20,150,150} 0 0");
  // Shown at 600 x 300: a scaled copy of the visible part, and repaints twice the bitmap's size.
  frame_.visible = {0, 0, 1000, 1000};
  frame_.scrollY = 10;
  Cnv_PaintElement(Store(), 3, a, 100, 50, 600, 300);
  draws = Only(Take(), "drawImage");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_TRUE(draws[0].ends_with(" {100,50,600,300} 0 0")) << draws[0];
  EXPECT_EQ(c->painted.y, 60);  // document coordinates: the scroll position added
  Cnv_SetFillColor(c, RED);
  ASSERT_EQ(Cnv_FillRect(c, 10, 10, 20, 20), 0);
  EXPECT_EQ(Only(Take(), "beginPaint"), (std::vector<std::string>{"beginPaint 7 {120,70,40,40}"}));
  // An empty path asks for no repaint.
  ASSERT_EQ(Cnv_Fill(c), 0);
  EXPECT_TRUE(Only(Take(), "beginPaint").empty());
  // With an opaque 16-bit display format (5-6-5) the bitmap is 32-bit ARGB and even an unscaled
  // paint goes through a copy in the display's format with an alpha plane, which the system blends.
  frame_.display = PIXFMT_RGB565;
  const ArenaHandle b = NewCanvas(20, 10);
  EXPECT_EQ(Cnv_ElementContext(Store(), b)->bitmap.formatId, PIXFMT_ARGB8888);
  Cnv_PaintElement(Store(), 3, b, 0, 0, 20, 10);
  draws = Only(Take(), "drawImage");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].find(std::to_string(reinterpret_cast<intptr_t>(&Cnv_ElementContext(Store(), b)->bitmap))),
            std::string::npos);
  // A 32-bit display blends 32-bit ARGB itself: the bitmap is painted directly.
  frame_.display = PIXFMT_XRGB8888;
  const ArenaHandle d = NewCanvas(20, 10);
  CanvasContext* dc = Cnv_ElementContext(Store(), d);
  EXPECT_EQ(dc->bitmap.formatId, PIXFMT_ARGB8888);
  Cnv_PaintElement(Store(), 3, d, 0, 0, 20, 10);
  EXPECT_EQ(Only(Take(), "drawImage"),
            (std::vector<std::string>{"drawImage 7 3 " + std::to_string(reinterpret_cast<intptr_t>(&dc->bitmap)) +
                                      " {0,0,20,10} 0 0"}));
  // Outside the visible rect nothing is drawn and the last painted place is kept.
  frame_.visible = {0, 0, 10, 10};
  Cnv_PaintElement(Store(), 3, d, 500, 500, 20, 10);
  EXPECT_TRUE(Only(Take(), "drawImage").empty());
  EXPECT_EQ(dc->painted.x, 0);
}

// A fill that needs more active edges than the scan converter holds stops where it meets them and
// fails, but the rows above are painted and the frame is asked to show them; a path that cannot
// be built paints nothing and asks for nothing.
TEST_F(CanvasElement, AFillStoppedAtTheEdgeLimitStillRepaintsWhatItPainted) {
  const ArenaHandle a = NewCanvas(300, 40);
  frame_.visible = {0, 0, 1000, 1000};
  Cnv_PaintElement(Store(), 3, a, 0, 0, 300, 40);
  Take();
  CanvasContext* c = Cnv_ElementContext(Store(), a);
  Cnv_SetFillColor(c, RED);
  // 63 bars from the top (126 edges), then 8 more from row 10 down: at row 10 the table fills up
  // with edges still to come.
  for (int32_t i = 0; i < 63; ++i) ASSERT_EQ(Cnv_Rect(c, 4 * i, 0, 2, 30), 0);
  for (int32_t i = 0; i < 8; ++i) ASSERT_EQ(Cnv_Rect(c, 4 * i + 1, 10, 2, 20), 0);
  EXPECT_EQ(Cnv_Fill(c), -1);
  uint8_t* plane = nullptr;
  void* palette = nullptr;
  const uint32_t* pixels = static_cast<const uint32_t*>(Gfx_BitmapLock(&c->bitmap, &plane, &palette));
  const uint32_t above = pixels[5 * 300 + 0], below = pixels[20 * 300 + 0];
  Gfx_BitmapUnlock(&c->bitmap);
  EXPECT_EQ(above, RED);
  EXPECT_EQ(below, 0u);
  EXPECT_EQ(Only(Take(), "beginPaint").size(), 1u);
  // A path whose building failed earlier: nothing rendered, no repaint.
  Cnv_BeginPath(c);
  c->builder.error = 1;
  EXPECT_EQ(Cnv_Fill(c), -1);
  EXPECT_TRUE(Only(Take(), "beginPaint").empty());
  Cnv_BeginPath(c);
}

// Sizing that runs out of memory answers 0, unsets the record's size and frees its context, so
// later calls find none; every other allocation count sizes the canvas whole.
TEST_F(CanvasElement, SizingThatRunsOutOfMemoryLeavesNoContext) {
  const ArenaHandle counted = NewCanvas(30, 20);
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(Cnv_SetElementSize(Store(), counted, 40, 30), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_GT(calls, 0);
  for (int32_t n = 1; n <= calls; ++n) {
    const ArenaHandle a = NewCanvas(30, 20);
    Mem_SetDebugFailAt(n, 0);
    const int32_t r = Cnv_SetElementSize(Store(), a, 40, 30);
    Mem_SetDebugFailAt(0, 0);
    int32_t w = 0, h = 0;
    Cnv_ElementSize(Store(), a, &w, &h);
    CanvasContext* c = Cnv_ElementContext(Store(), a);
    if (r == 1) {
      ASSERT_NE(c, nullptr) << n;
      EXPECT_EQ(c->bitmap.width, 40) << n;
      EXPECT_EQ(w, 40) << n;
    } else {
      EXPECT_EQ(r, 0) << n;
      EXPECT_EQ(c, nullptr) << n;
      EXPECT_EQ(w, -1) << n;
      EXPECT_EQ(h, -1) << n;
    }
    Cnv_FreeElementRecord(Store(), a);
  }
}

TEST_F(CanvasElement, AZoomedViewDrawsThroughTheViewsZoomedDrawing) {
  // Unscaled: the whole bitmap as a zoomed tile into the element's box; scaled: the visible part
  // of the bitmap scaled to the box. No direct draw either way.
  const ArenaHandle a = NewCanvas(300, 150);
  frame_.zoomed = 1;
  frame_.visible = {0, 0, 200, 1000};
  Cnv_PaintElement(Store(), 3, a, 50, 20, 300, 150);
  Cnv_PaintElement(Store(), 3, a, 10, 0, 600, 300);
  EXPECT_TRUE(Only(Take(), "drawImage").empty());
  EXPECT_EQ(frame_.zoomedDraws, (std::vector<std::string>{"tile {50,20,300,150}", "image {10,0,600,300} {0,0,190,300}"}));
  frame_.zoomed = 0;
}

}  // namespace
