// The surface driver's loops on a 480 x 640 surface in formats 2 and 4 (opaque fill, 1:1 opaque
// copy, nearest-scaled copy from half size, constant-alpha copy at 128), beside memset and memcpy of
// the same bytes and pixman_image_composite32 of the same operations.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_heap.h"
#include "graphics/bitmap.h"
#include "graphics/blit_loops.h"
#include "graphics/pixel_format.h"

namespace {

// Times the engine's blit loops and pixman on the same four operations, with memset and memcpy of
// equal byte counts as a yardstick. Args registers pairs of pixel format and operation, and both
// BM_Loops and BM_Pixman read a pair back from range(0) and range(1). Setup and release stay
// outside the timed loops. NewBitmap hands out the address of the shared g_table, so main starts
// the heap and fills that table before the benchmarks run.
constexpr int32_t WIDTH = 480, HEIGHT = 640;
PixelFormatTable g_table;

// The steps run in order: bind the table, choose the format, set the size, then allocate. The
// bitmap is returned by value and the caller must end it with Gfx_BitmapRelease.
Bitmap NewBitmap(int32_t id, int32_t w, int32_t h) {
  Bitmap b{};
  Gfx_BitmapInit(&b, &g_table);
  Gfx_BitmapSetFormat(&b, id);
  Gfx_BitmapSetSize(&b, w, h);
  if (!Gfx_BitmapAllocate(&b)) std::abort();
  b.decodedRows = h;
  // Opaque pixels of varied colours.
  auto* px = static_cast<uint8_t*>(Gfx_BitmapLock(&b, nullptr, nullptr));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The products wrap modulo 2^32 and the OR forces the top byte to 0xFF. At x = 1, y = 0 the
      // product is 0x9E3779B1, so v becomes 0xFF3779B1, and the 16-bit branch stores its low half,
      // 0x79B1.
      const uint32_t v = 0xFF000000u | static_cast<uint32_t>(x * 2654435761u ^ y * 40503u);
      if (id == PIXFMT_RGB565) {
        const uint16_t p = static_cast<uint16_t>(v);
        // Rows are stepped by the bitmap's own stride in bytes, not by w * 2, so a padded row
        // still starts in the right place.
        std::memcpy(px + static_cast<ptrdiff_t>(y) * b.stride + x * 2, &p, 2);
      } else {
        std::memcpy(px + static_cast<ptrdiff_t>(y) * b.stride + x * 4, &v, 4);
      }
    }
  Gfx_BitmapUnlock(&b);
  return b;
}

// Counts destination bytes: 480 * 640 * 2 = 614,400 for RGB565 and 1,228,800 for four-byte pixels.
// SCALED is counted this way too, although its source holds only a quarter of the pixels.
int64_t Bytes(int32_t id) { return static_cast<int64_t>(WIDTH) * HEIGHT * (id == PIXFMT_RGB565 ? 2 : 4); }

enum Op : int64_t { FILL, COPY, SCALED, BLEND };

void BM_Loops(benchmark::State& state) {
  const int32_t id = static_cast<int32_t>(state.range(0));
  const Op op = static_cast<Op>(state.range(1));
  Bitmap d = NewBitmap(id, WIDTH, HEIGHT);
  // Only the source size tells SCALED from COPY: 240 x 320 against 480 x 640. Both then make the
  // same dispatch call with the same rectangles.
  Bitmap s = NewBitmap(id, op == SCALED ? WIDTH / 2 : WIDTH, op == SCALED ? HEIGHT / 2 : HEIGHT);
  const Rect all{0, 0, WIDTH, HEIGHT};
  uint32_t colour = 0xFF102030;
  for (auto _ : state) {
    switch (op) {
      // The colour changes with each fill. The OR keeps it opaque even when the counter wraps from
      // 0xFFFFFFFF to 0.
      case FILL: Blit_FillRectLoop(&d, &all, colour++ | 0xFF000000); break;
      case COPY:
      case SCALED: Blit_CopyDispatch(&s, &d, &all, &all); break;
      case BLEND: Blit_BlendDispatch(&s, &d, &all, &all, 128); break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * Bytes(id));
  Gfx_BitmapRelease(&s);
  Gfx_BitmapRelease(&d);
}

void BM_Pixman(benchmark::State& state) {
  const int32_t id = static_cast<int32_t>(state.range(0));
  const Op op = static_cast<Op>(state.range(1));
  const pixman_format_code_t format = id == PIXFMT_RGB565 ? PIXMAN_r5g6b5 : PIXMAN_a8r8g8b8;
  const int32_t bpp = id == PIXFMT_RGB565 ? 2 : 4;
  const int32_t sw = op == SCALED ? WIDTH / 2 : WIDTH, sh = op == SCALED ? HEIGHT / 2 : HEIGHT;
  // The buffers are counted in 32-bit words because pixman wants strides in multiples of four
  // bytes. The 16-bit rows meet that: 480 * 2 = 960 and 240 * 2 = 480.
  std::vector<uint32_t> dst(static_cast<size_t>(WIDTH) * HEIGHT * bpp / 4), src(static_cast<size_t>(sw) * sh * bpp / 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
  pixman_image_t* d = pixman_image_create_bits(format, WIDTH, HEIGHT, dst.data(), WIDTH * bpp);
  pixman_image_t* s = pixman_image_create_bits(format, sw, sh, src.data(), sw * bpp);
  if (op == SCALED) {
    pixman_transform_t t;
    // A pixman transform maps destination coordinates to source coordinates, so doubling the size
    // takes a scale of 0.5: destination column 479 reads source column 239.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  }
  // pixman colours have 16 bits per channel. 128 * 257 = 0x8080 is the 8-bit value 128 widened
  // exactly, matching the 128 given to Blit_BlendDispatch.
  const pixman_color_t half{0, 0, 0, 128 * 257};
  pixman_image_t* mask = pixman_image_create_solid_fill(&half);
  uint16_t c = 0;
  for (auto _ : state) {
    switch (op) {
      case FILL: {
        const pixman_color_t colour{c++, 0x4000, 0x8000, 0xFFFF};
        const pixman_rectangle16_t r{0, 0, WIDTH, HEIGHT};
        pixman_image_fill_rectangles(PIXMAN_OP_SRC, d, &colour, 1, &r);
        break;
      }
      case COPY:
      case SCALED: pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, WIDTH, HEIGHT); break;
      // The source pixels are opaque, so OVER with the solid mask weights the source by 128/255
      // and the destination by the rest.
      case BLEND: pixman_image_composite32(PIXMAN_OP_OVER, s, mask, d, 0, 0, 0, 0, 0, 0, WIDTH, HEIGHT); break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * Bytes(id));
  // The images borrow the vectors' memory rather than copying it, so they are dropped while dst
  // and src still exist.
  pixman_image_unref(mask);
  pixman_image_unref(s);
  pixman_image_unref(d);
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

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(state.range(0)), 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Args(benchmark::internal::Benchmark* b) {
  for (int64_t id : {PIXFMT_ARGB8888, PIXFMT_RGB565})
    for (int64_t op : {FILL, COPY, SCALED, BLEND}) b->Args({id, op});
}

BENCHMARK(BM_Loops)->Apply(Args);
BENCHMARK(BM_Pixman)->Apply(Args);
BENCHMARK(BM_Memset)->Arg(WIDTH * HEIGHT * 4)->Arg(WIDTH * HEIGHT * 2);
BENCHMARK(BM_Memcpy)->Arg(WIDTH * HEIGHT * 4)->Arg(WIDTH * HEIGHT * 2);

}  // namespace

int main(int argc, char** argv) {
  // Declared first so that it is destroyed last, after the benchmarks have run and the library has
  // shut down.
  BenchHeap heap(16 << 20);
  if (!heap.started()) return 1;
  Pix_InitFormatTable(&g_table);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
