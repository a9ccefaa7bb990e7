// Filling and converting a 480 x 640 bitmap, beside memset and memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_heap.h"
#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_format.h"
#include "platform/os_memory.h"

namespace {

// Measures bitmap fills and conversions as bytes per second, so that they can be set against
// memset and memcpy on buffers of equal size. NewBitmap hands each bitmap benchmark a filled
// bitmap, which the benchmark releases after its loop. All bitmaps share g_table, so main fills
// the table after starting the heap and before running anything.
constexpr int32_t WIDTH = 480, HEIGHT = 640;
PixelFormatTable g_table;

// The caller must release the returned bitmap. Format and size go in before the allocation, as
// they decide how many bytes it needs, and the fill writes the pixels once before any timing
// starts.
Bitmap NewBitmap(int32_t id) {
  Bitmap b{};
  Gfx_BitmapInit(&b, &g_table);
  Gfx_BitmapSetFormat(&b, id);
  Gfx_BitmapSetSize(&b, WIDTH, HEIGHT);
  if (!Gfx_BitmapAllocate(&b)) std::abort();
  Rect all = {0, 0, WIDTH, HEIGHT};
  Gfx_BitmapFillRect(&b, &all, id == PIXFMT_RGB565 ? 0x1234 : 0xFF123456);
  b.decodedRows = HEIGHT;
  return b;
}

// The cast comes first so that the product is computed in 64 bits: 480 * 640 * 4 = 1,228,800, and
// 614,400 for 5-6-5.
int64_t Bytes(int32_t bytesPerPixel) { return static_cast<int64_t>(WIDTH) * HEIGHT * bytesPerPixel; }

void BM_Fill32(benchmark::State& state) {
  Bitmap b = NewBitmap(PIXFMT_XRGB8888);
  Rect all = {0, 0, WIDTH, HEIGHT};
  uint32_t value = 0xFF000000;
  for (auto _ : state) {
    Gfx_BitmapFillRect(&b, &all, value++);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * Bytes(4));
  Gfx_BitmapRelease(&b);
}

void BM_Fill565(benchmark::State& state) {
  Bitmap b = NewBitmap(PIXFMT_RGB565);
  Rect all = {0, 0, WIDTH, HEIGHT};
  uint32_t value = 0;
  for (auto _ : state) {
    // The mask keeps the value within one 16-bit pixel when the counter grows past 65,535.
    Gfx_BitmapFillRect(&b, &all, value++ & 0xFFFF);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * Bytes(2));
  Gfx_BitmapRelease(&b);
}

void BM_Memset(benchmark::State& state) {
  std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
  int value = 0;
  for (auto _ : state) {
    std::memset(buffer.data(), value++ & 0xFF, buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// One conversion per round: 32-bit to 5-6-5 packs in place, 5-6-5 to 32-bit builds a new block.
// The way back (untimed) restores the source for the next round.
void BM_Convert(benchmark::State& state) {
  const int32_t from = static_cast<int32_t>(state.range(0)), to = static_cast<int32_t>(state.range(1));
  Bitmap b = NewBitmap(from);
  for (auto _ : state) {
    if (!Gfx_BitmapConvertFormat(&b, to)) std::abort();
    state.PauseTiming();
    // The flag is cleared after each conversion so that the next one does not start with it set.
    b.flags &= ~BITMAP_CONVERTED;
    if (!Gfx_BitmapConvertFormat(&b, from)) std::abort();
    b.flags &= ~BITMAP_CONVERTED;
    state.ResumeTiming();
  }
  // Both directions count the 32-bit size, 1,228,800 bytes, as BM_Memcpy does, even when the
  // source is the 614,400-byte 5-6-5 bitmap.
  state.SetBytesProcessed(state.iterations() * Bytes(4));
  Gfx_BitmapRelease(&b);
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(state.range(0)), 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Fill32);
BENCHMARK(BM_Memset)->Arg(WIDTH * HEIGHT * 4)->Arg(WIDTH * HEIGHT * 2);
BENCHMARK(BM_Fill565);
BENCHMARK(BM_Convert)->Args({PIXFMT_XRGB8888, PIXFMT_RGB565})->Args({PIXFMT_RGB565, PIXFMT_XRGB8888});
BENCHMARK(BM_Memcpy)->Arg(WIDTH * HEIGHT * 4);

}  // namespace

int main(int argc, char** argv) {
  BenchHeap heap(16 << 20);
  if (!heap.started()) return 1;
  Pix_InitFormatTable(&g_table);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
