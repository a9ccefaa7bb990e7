// The path walk and outline of a 10,000-piece path with round joins beside cairo's stroke extents
// of the same path, and the fixed-point sine, cosine and square root beside libm's.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench/bench_heap.h"
#include "foundation/heap/mem.h"
#include "graphics/fx_math.h"
#include "graphics/path.h"
#include "graphics/path_walk.h"
#include "graphics/stroke.h"
#include "platform/os_memory.h"

namespace {

// Compares the fixed-point stroke code with cairo and the fixed-point maths with libm. Zigzag
// feeds the same points to both path benchmarks, which build their source path once, before the
// timed loop. The walk turns that source into a second path, and the outline stage reads the
// second to fill a third. The arithmetic loops change their argument on each round. Points are in
// 1/256 units, so cairo gets them divided by 256.
constexpr int32_t PIECES = 10000;

// A zigzag that turns 60 degrees at every point, so every join is a real round join.
std::vector<FxPoint> Zigzag() {
  // PIECES segments need PIECES + 1 points: (0, 0), (1280, 2048), (2560, 0) and so on, up to x =
  // 12,800,000, which fits in an int32_t.
  std::vector<FxPoint> points;
  for (int32_t i = 0; i <= PIECES; ++i) points.push_back(FxPoint{i * 5 * 256, (i & 1) ? 8 * 256 : 0});
  return points;
}

void BM_WalkAndOutline(benchmark::State& state) {
  const std::vector<FxPoint> points = Zigzag();
  PathRecord source, walked, outline;
  if (!Path_Init(&source) || !Path_Init(&walked) || !Path_Init(&outline)) std::abort();
  PathRange sourceRange;
  PathBuilder b;
  Path_BuilderInit(&b, &source, &sourceRange);
  Path_AddCommand(&b, PATH_CMD_MOVETO, 0);
  Path_AddPoint(&b, points[0]);
  // One LINETO command covers all 10,000 points that follow it, so no command is added per
  // segment.
  Path_AddCommand(&b, PATH_CMD_LINETO, 0);
  for (size_t i = 1; i < points.size(); ++i) Path_AddPoint(&b, points[i]);
  Path_BuilderEnd(&b);
  const FlattenLimits limits{PATH_FLATNESS, PATH_DEPTH};
  const WalkParams params{&limits, nullptr, 1};
  const StrokeSettings line{3 * 256, 2560, STROKE_JOIN_ROUND, STROKE_CAP_ROUND};
  int64_t records = 0;
  for (auto _ : state) {
    Path_Clear(&walked);
    Path_Clear(&outline);
    PathRange walkedRange, outlineRange;
    PathIterator it;
    Path_IterInit(&it, &source, &sourceRange);
    Path_BuilderInit(&b, &walked, &walkedRange);
    if (Strk_WalkPath(&params, &line, &it, &b) != 0) std::abort();
    Path_IterDone(&it);
    Path_BuilderEnd(&b);
    // The second stage reads what the first one wrote, so the builder on walked is ended before
    // this iterator opens.
    Path_IterInit(&it, &walked, &walkedRange);
    Path_BuilderInit(&b, &outline, &outlineRange);
    if (Strk_Outline(&it, &b, &line) != 0) std::abort();
    Path_IterDone(&it);
    Path_BuilderEnd(&b);
    records = Path_WordCount(&walked) / 4;
    benchmark::DoNotOptimize(Path_WordCount(&outline));
  }
  state.counters["records"] = static_cast<double>(records);
  Path_Free(&source);
  Path_Free(&walked);
  Path_Free(&outline);
}

void BM_CairoStrokeExtents(benchmark::State& state) {
  const std::vector<FxPoint> points = Zigzag();
  // Stroke extents depend on the path and the pen, not on the size of the surface, so one pixel is
  // enough. The call also leaves the current path in place, so the path is built only once.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_width(cr, 3);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, points[0].x / 256.0, points[0].y / 256.0);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x / 256.0, points[i].y / 256.0);
  for (auto _ : state) {
    double x0, y0, x1, y1;
    cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
    benchmark::DoNotOptimize(x1);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void BM_FxSinCos(benchmark::State& state) {
  Fixed24 angle = 0;
  for (auto _ : state) {
    Fixed16 s, c;
    Fx_SinCos(angle, &s, &c);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(c);
    angle += 997;
  }
}

void BM_LibmSinCos(benchmark::State& state) {
  double angle = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::sin(angle));
    benchmark::DoNotOptimize(std::cos(angle));
    angle += 0.068;
  }
}

void BM_FxSqrt24(benchmark::State& state) {
  Fixed24 v = 513;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Fx_Sqrt24(v, FX_SQRT_TOLERANCE));
    // The mask wraps v below 2^26, for example 67,108,000 + 104,729 becomes 103,865, and the next
    // line lifts values up to 512, so v stays between 513 and 67,108,863.
    v = (v + 104729) & 0x3FFFFFF;
    if (v <= 512) v += 513;
  }
}

void BM_LibmSqrt(benchmark::State& state) {
  double v = 2.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::sqrt(v));
    // 409.1 is about 104,729 / 256 and 262,144 is 2^26 / 256, so this loop sweeps the same range
    // as the fixed-point one.
    v += 409.1;
    if (v > 262144.0) v = 2.0;
  }
}

BENCHMARK(BM_WalkAndOutline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoStrokeExtents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FxSinCos);
BENCHMARK(BM_LibmSinCos);
BENCHMARK(BM_FxSqrt24);
BENCHMARK(BM_LibmSqrt);

}  // namespace

int main(int argc, char** argv) {
  BenchHeap heap(64 << 20);
  if (!heap.started()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
