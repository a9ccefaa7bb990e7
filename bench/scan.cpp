// Fills through the scan converter beside cairo's fill of the same paths and a memset of the same
// bytes: a 480 x 640 rectangle, 1,000 random triangles and a 200-point star, with a colour and a
// linear gradient, into a 480 x 640 ARGB8888 bitmap. The fills of the same paths are drawn with
// cairo's gray anti-aliasing for the sub-scanline mode and without anti-aliasing for mode 0.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_heap.h"
#include "foundation/containers/tree.h"
#include "graphics/bitmap.h"
#include "graphics/paint_source.h"
#include "graphics/pixel_format.h"
#include "graphics/scan_convert.h"

namespace {

constexpr int32_t W = 480, H = 640;

using Polygon = std::vector<FxPoint>;

std::vector<Polygon> Shape(int32_t which) {
  std::vector<Polygon> out;
  if (which == 0) {
    out.push_back({{0, 0}, {W * 256, 0}, {W * 256, H * 256}, {0, H * 256}, {0, 0}});
  } else if (which == 1) {
    // Triangles of up to 24 pixels: larger ones would put more than the converter's 128 edges
    // on one scanline.
    std::mt19937 rng(116);
    std::uniform_int_distribution<int32_t> x(0, (W - 24) * 256), y(0, (H - 24) * 256), d(0, 24 * 256);
    for (int i = 0; i < 1000; ++i) {
      const int32_t x0 = x(rng), y0 = y(rng);
      Polygon p{{x0 + d(rng), y0 + d(rng)}, {x0 + d(rng), y0 + d(rng)}, {x0 + d(rng), y0 + d(rng)}};
      p.push_back(p[0]);
      out.push_back(p);
    }
  } else {
    Polygon p;
    for (int i = 0; i < 200; ++i) {
      const double r = (i & 1) ? 230 : 90, a = M_PI * i / 100;
      p.push_back({static_cast<int32_t>((240 + r * std::cos(a)) * 256), static_cast<int32_t>((320 + r * std::sin(a)) * 256)});
    }
    p.push_back(p[0]);
    out.push_back(p);
  }
  return out;
}

struct Scene {
  PixelFormatTable formats;
  Tree tree{};
  ScanConverter converter;
  Bitmap target;
  std::vector<Polygon> polygons;
  Scene(int32_t shape) : polygons(Shape(shape)) {
    Pix_InitFormatTable(&formats);
    if (!Tree_Init(&tree) || !Cnv_ScanInit(&converter, &tree, &formats)) std::abort();
    Gfx_BitmapInit(&target, &formats);
    Gfx_BitmapSetFormat(&target, PIXFMT_ARGB8888);
    Gfx_BitmapSetSize(&target, W, H);
    if (!Gfx_BitmapAllocate(&target)) std::abort();
  }
  ~Scene() {
    Cnv_FreeRampCache(&converter.rampCache);
    Cnv_ScanFree(&converter);
    Gfx_BitmapRelease(&target);
    Arena_Destroy(&tree);
  }
};

const CanvasColourStop STOPS[2] = {{0xFF000000, 0}, {0xFFFF0000, 65536}};

CanvasPaint ScanPaint(int64_t paintKind, int64_t aaMode) {
  CanvasPaint paint{};
  paint.opacity = 255;
  paint.ruleMask = -1;
  paint.aaMode = static_cast<int32_t>(aaMode);
  paint.kind = paintKind ? CNV_PAINT_LINEAR : CNV_PAINT_COLOR;
  paint.color = 0xFF336699;
  paint.stops = STOPS;
  paint.stopCount = 2;
  paint.vector = {W * 256, H * 256};
  Fx_MatrixIdentity(&paint.matrix);
  return paint;
}

// One fill of the scene's polygons; edges are built and sorted for every fill, as the canvas does.
void ScanFill(Scene& scene, CanvasPaint* paint) {
  Cnv_ScanClearEdges(&scene.converter);
  for (const Polygon& p : scene.polygons) Cnv_ScanAddPolygon(&scene.converter, p.data(), static_cast<int32_t>(p.size()));
  Cnv_ScanSortEdges(&scene.converter);
  RenderTarget rt;
  Cnv_InitTargetWholeBitmap(&rt, &scene.target);
  FillJob job{};
  job.converter = &scene.converter;
  if (Cnv_ScanRender(&job, paint, &rt, nullptr, 0, 0) != 0) std::abort();
  benchmark::DoNotOptimize(rt.origin[0]);
  Cnv_ReleaseTarget(&rt, &scene.target);
}

void BM_Scan(benchmark::State& state) {
  Scene scene(static_cast<int32_t>(state.range(0)));
  CanvasPaint paint = ScanPaint(state.range(1), state.range(2));
  for (auto _ : state) ScanFill(scene, &paint);
  Cnv_ScanClearEdges(&scene.converter);
}

// --dump=PREFIX: writes each case's pixels after one fill into a cleared bitmap to
// PREFIX-SHAPE-PAINT-MODE.raw (for comparing the painted pixels of two builds) and runs no benchmark.
int DumpCases(const char* prefix) {
  const int64_t cases[][3] = {{0, 0, 2}, {0, 1, 2}, {1, 0, 2}, {1, 1, 2}, {2, 0, 2}, {2, 1, 2},
                              {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 1}, {2, 1, 1}};
  for (const auto& c : cases) {
    Scene scene(static_cast<int32_t>(c[0]));
    uint8_t* plane = nullptr;
    void* palette = nullptr;
    std::memset(Gfx_BitmapLock(&scene.target, &plane, &palette), 0, static_cast<size_t>(scene.target.stride) * H);
    Gfx_BitmapUnlock(&scene.target);
    CanvasPaint paint = ScanPaint(c[1], c[2]);
    ScanFill(scene, &paint);
    Cnv_ScanClearEdges(&scene.converter);
    const std::string name = std::string(prefix) + "-" + std::to_string(c[0]) + "-" + std::to_string(c[1]) + "-" +
                             std::to_string(c[2]) + ".raw";
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return 1;
    const void* pixels = Gfx_BitmapLock(&scene.target, &plane, &palette);
    const size_t bytes = static_cast<size_t>(scene.target.stride) * H;
    const bool ok = std::fwrite(pixels, 1, bytes, f) == bytes;
    Gfx_BitmapUnlock(&scene.target);
    if (std::fclose(f) != 0 || !ok) return 1;
  }
  return 0;
}

void BM_Cairo(benchmark::State& state) {
  const std::vector<Polygon> polygons = Shape(static_cast<int32_t>(state.range(0)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, state.range(2) ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_pattern_t* pattern = nullptr;
  if (state.range(1)) {
    pattern = cairo_pattern_create_linear(0, 0, W, H);
    cairo_pattern_add_color_stop_rgba(pattern, 0, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(pattern, 1, 1, 0, 0, 1);
  }
  for (auto _ : state) {
    for (const Polygon& p : polygons) {
      cairo_move_to(cr, p[0].x / 256.0, p[0].y / 256.0);
      for (size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].x / 256.0, p[i].y / 256.0);
      cairo_close_path(cr);
    }
    if (pattern) cairo_set_source(cr, pattern);
    else cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 1);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[0]);
  }
  if (pattern) cairo_pattern_destroy(pattern);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void BM_Memset(benchmark::State& state) {
  std::vector<uint32_t> pixels(static_cast<size_t>(W) * H);
  for (auto _ : state) {
    std::memset(pixels.data(), 0x5A, pixels.size() * 4);
    benchmark::DoNotOptimize(pixels[0]);
  }
}

// Arguments: shape (0 rectangle, 1 triangles, 2 star), paint (0 colour, 1 linear), anti-aliasing
// (ours: the mode; cairo: 0 none, 2 gray).
void Cases(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape < 3; ++shape)
    for (int paint = 0; paint < 2; ++paint) b->Args({shape, paint, 2});
  b->Args({0, 0, 0});
}

}  // namespace

BENCHMARK(BM_Scan)->Apply(Cases)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cairo)->Apply(Cases)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memset)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  BenchHeap heap(64 << 20);
  if (!heap.started()) return 1;
  if (argc == 2 && std::strncmp(argv[1], "--dump=", 7) == 0) return DumpCases(argv[1] + 7);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
