// A chart-like canvas frame beside cairo drawing the same frame: a 300 x 150 canvas cleared, a
// linear-gradient background, a 32 x 32 image drawn at twice its size, and 1,000 strokes (the
// chart's segments, each its own beginPath, moveTo, lineTo and stroke, 1.5 wide with round joins
// and caps) in four colours. Each iteration draws one whole frame. For timing whole processes
// beside each other (farm-bench), `bench_canvas --frames N canvas|cairo` draws N frames and exits.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_heap.h"
#include "graphics/bitmap.h"
#include "graphics/canvas_draw.h"
#include "graphics/canvas_state.h"
#include "graphics/pixel_format.h"

namespace {

// Draws one chart-like frame through the engine's canvas and the same frame through cairo, so that
// the two can be timed against each other. CanvasScene and CairoScene each build their surface,
// image and gradient in the constructor, leaving only Frame to be repeated. Both take their points
// from Series, their image from ImagePixel and their stroke colours from COLOURS, which keeps the
// two frames alike. main either hands over to the benchmark library or draws a given number of
// frames and exits.
constexpr int32_t WIDTH = 300, HEIGHT = 150, STROKES = 1000, IMAGE = 32;
constexpr uint32_t COLOURS[4] = {0xFF1F77B4u, 0xFFFF7F0Eu, 0xFF2CA02Cu, 0xFFD62728u};

// The chart's points: four series of 251 points, a segment between neighbours.
std::vector<double> Series() {
  std::vector<double> y;
  // Points are appended series by series, so point i of series s sits at s * 251 + i. Sine times
  // cosine stays within -1 and 1, which keeps y between 25 and 125, inside the 150-pixel height.
  for (int32_t s = 0; s < 4; ++s)
    for (int32_t i = 0; i <= STROKES / 4; ++i) y.push_back(75 + 50 * std::sin(i * 0.05 + s) * std::cos(i * 0.013 * (s + 1)));
  return y;
}

// Coordinates run from 0 to 31, so x * 8 and y * 8 reach at most 248 and each stays in its own
// byte. Pixel (31, 0) is 0xFFF80080.
uint32_t ImagePixel(int32_t x, int32_t y) { return 0xFF000000u | (x * 8) << 16 | (y * 8) << 8 | 0x80; }

struct CanvasScene {
  CanvasContext* c = nullptr;
  Bitmap image;
  CanvasGradient* g = nullptr;
  std::vector<double> y = Series();
  CanvasScene() {
  c = Cnv_CreateContext(nullptr, PIXFMT_ARGB8888);
  if (!c || Cnv_SetSize(c, WIDTH, HEIGHT) != 0) std::abort();
  // The image shares the format table of the canvas bitmap, so the context has to be created
  // before it.
  Gfx_BitmapInit(&image, c->bitmap.table);
  Gfx_BitmapSetFormat(&image, PIXFMT_ARGB8888);
  Gfx_BitmapSetSize(&image, IMAGE, IMAGE);
  if (!Gfx_BitmapAllocate(&image)) std::abort();
  image.decodedRows = IMAGE;
  uint8_t* plane = nullptr;
  void* palette = nullptr;
  auto* pixels = static_cast<uint8_t*>(Gfx_BitmapLock(&image, &plane, &palette));
  for (int32_t y = 0; y < IMAGE; ++y)
    for (int32_t x = 0; x < IMAGE; ++x) {
      const uint32_t p = ImagePixel(x, y);
      std::memcpy(pixels + y * image.stride + x * 4, &p, 4);
    }
  Gfx_BitmapUnlock(&image);
  if (Cnv_CreateLinearGradient(0, 0, 0, HEIGHT, &g) != 0 || Cnv_AddColorStop(g, 0, 0xFFFFFFFFu) != 0 ||
      Cnv_AddColorStop(g, 1, 0xFFC0D0E0u) != 0)
    std::abort();
  }
  void Frame() {
    // 300 pixels over 250 segments makes each segment 1.2 pixels wide.
    const double step = static_cast<double>(WIDTH) / (STROKES / 4);
    Cnv_ClearRect(c, 0, 0, WIDTH, HEIGHT);
    Cnv_SetFillGradient(c, g);
    Cnv_FillRect(c, 0, 0, WIDTH, HEIGHT);
    Cnv_DrawImage(c, &image, 0, 0, IMAGE, IMAGE, 8, 8, 2 * IMAGE, 2 * IMAGE);
    Cnv_SetLineWidth(c, 1.5);
    Cnv_SetLineJoin(c, "round", 5);
    Cnv_SetLineCap(c, "round", 5);
    for (int32_t i = 0; i < STROKES; ++i) {
      // Stroke 250 gives s = 1, k = 0 and starts at point 251, so no segment joins two series. The
      // last stroke, 999, gives s = 3, k = 249 and uses points 1002 and 1003, the end of the
      // vector.
      const int32_t s = i / (STROKES / 4), k = i % (STROKES / 4);
      const size_t at = static_cast<size_t>(s * (STROKES / 4 + 1) + k);
      Cnv_SetStrokeColor(c, COLOURS[s]);
      // Starts an empty path for each segment; otherwise each stroke would draw the earlier
      // segments again.
      Cnv_BeginPath(c);
      Cnv_MoveTo(c, k * step, y[at]);
      Cnv_LineTo(c, (k + 1) * step, y[at + 1]);
      if (Cnv_Stroke(c) != 0) std::abort();
    }
    benchmark::DoNotOptimize(c->bitmap.pixels.handle);
  }
  // The context goes last because the image was set up with a table pointer taken from it.
  ~CanvasScene() {
    Cnv_FreeGradient(g);
    Gfx_BitmapRelease(&image);
    Cnv_FreeContext(c);
  }
};

void BM_CanvasChart(benchmark::State& state) {
  CanvasScene scene;
  for (auto _ : state) scene.Frame();
}

struct CairoScene {
  cairo_surface_t* surface;
  cairo_surface_t* image;
  cairo_t* cr;
  cairo_pattern_t* g;
  std::vector<double> y = Series();
  CairoScene() {
  surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, WIDTH, HEIGHT);
  image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, IMAGE, IMAGE);
  auto* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int32_t y = 0; y < IMAGE; ++y)
    for (int32_t x = 0; x < IMAGE; ++x) {
      // CAIRO_FORMAT_ARGB32 holds native-endian words with premultiplied alpha. These pixels have
      // alpha 255, for which premultiplying changes nothing, so the canvas's values can be stored
      // as they are.
      const uint32_t p = ImagePixel(x, y);
      std::memcpy(data + y * stride + x * 4, &p, 4);
    }
  // Tells cairo that the pixels were changed behind its back, so that it doesn't use anything
  // cached from before.
  cairo_surface_mark_dirty(image);
  cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  g = cairo_pattern_create_linear(0, 0, 0, HEIGHT);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 1);
  cairo_pattern_add_color_stop_rgba(g, 1, 0xC0 / 255.0, 0xD0 / 255.0, 0xE0 / 255.0, 1);
  }
  void Frame() {
    const double step = static_cast<double>(WIDTH) / (STROKES / 4);
    // Save and restore confine the CLEAR operator to this paint; without them the drawing that
    // follows would clear too.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_rectangle(cr, 0, 0, WIDTH, HEIGHT);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_save(cr);
    // The path is laid down before the scaling, so it covers 64 x 64 pixels from (8, 8). The later
    // translate and scale affect only the image source, whose 32 pixels then stretch over the same
    // 64.
    cairo_rectangle(cr, 8, 8, 2 * IMAGE, 2 * IMAGE);
    cairo_translate(cr, 8, 8);
    cairo_scale(cr, 2, 2);
    cairo_set_source_surface(cr, image, 0, 0);
    // The filter belongs to the pattern that cairo_set_source_surface has just made, so it must be
    // set after that call and again in each frame.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_set_line_width(cr, 1.5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int32_t i = 0; i < STROKES; ++i) {
      const int32_t s = i / (STROKES / 4), k = i % (STROKES / 4);
      const size_t at = static_cast<size_t>(s * (STROKES / 4 + 1) + k);
      const uint32_t colour = COLOURS[s];
      // Channels are scaled from bytes to the range 0 to 1: 0xFF1F77B4 gives 31/255, 119/255 and
      // 180/255.
      cairo_set_source_rgb(cr, ((colour >> 16) & 255) / 255.0, ((colour >> 8) & 255) / 255.0, (colour & 255) / 255.0);
      cairo_new_path(cr);
      cairo_move_to(cr, k * step, y[at]);
      cairo_line_to(cr, (k + 1) * step, y[at + 1]);
      cairo_stroke(cr);
    }
    // Makes cairo finish any pending drawing, so that its cost falls within the frame.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  ~CairoScene() {
    cairo_pattern_destroy(g);
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    cairo_surface_destroy(surface);
  }
};

void BM_CairoChart(benchmark::State& state) {
  CairoScene scene;
  for (auto _ : state) scene.Frame();
}

BENCHMARK(BM_CanvasChart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoChart)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  BenchHeap heap(64 << 20);
  if (!heap.started()) return 1;
  // This mode bypasses the benchmark library. Any last word other than "canvas" selects cairo, and
  // a count that atoi reads as 0 draws no frames. Each scene lives in an inner block, so it is
  // gone before the heap stops.
  if (argc == 4 && std::strcmp(argv[1], "--frames") == 0) {
    const int32_t frames = std::atoi(argv[2]);
    if (std::strcmp(argv[3], "canvas") == 0) {
      CanvasScene scene;
      for (int32_t i = 0; i < frames; ++i) scene.Frame();
    } else {
      CairoScene scene;
      for (int32_t i = 0; i < frames; ++i) scene.Frame();
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
