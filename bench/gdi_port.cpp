// The drawing port's blits on a 240 x 320 back buffer: a format-2 bitmap blended whole, and a 16 x 16
// bitmap tiled over the screen, beside cairo's OVER of the same pixels.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdlib>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/pixel_format.h"
#include "shell/gdi_port.h"
#include "shell/widget_windows.h"

namespace {

// Measures the pixel rate of two blits, each done by the drawing port and by cairo from the same
// generated source pixels. All four benchmarks paint into the one g_back array: the cairo pair
// wraps it in an image surface, while the port pair gets it through the Wwin_GetBackBufferBits
// defined at the end. Table() must have filled the format table before BenchBitmap sets up a
// bitmap with it. One iteration counts as 240 * 320 = 76,800 pixels.
constexpr int32_t WIDTH = 240, HEIGHT = 320;
// Nothing refills this array, so an iteration blends over what earlier iterations and benchmarks
// left; the opaque 0xFF336699 is only the starting state.
std::vector<uint32_t> g_back(static_cast<size_t>(WIDTH) * HEIGHT, 0xFF336699);

// The bitmap keeps a raw pointer into the vector beside it, so the vector must not be resized, and
// a copy of this struct would still point at the original's pixels.
struct BenchBitmap {
  Bitmap bitmap;
  std::vector<uint32_t> pixels;
  BenchBitmap(PixelFormatTable* table, int32_t w, int32_t h) : pixels(static_cast<size_t>(w) * h) {
    Gfx_BitmapInit(&bitmap, table);
    Gfx_BitmapSetFormat(&bitmap, PIXFMT_ARGB8888);
    Gfx_BitmapSetSize(&bitmap, w, h);
    bitmap.pixels.address = pixels.data();
    bitmap.flags = (bitmap.flags & ~BITMAP_STORE_MASK) | BITMAP_STORE_BORROWED;
    // Every alpha from 0 to 255 along the rows (colours kept at or below alpha, so the same bytes
    // are valid premultiplied data for cairo).
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // The sum wraps at 256: x = 200, y = 100 gives 300 & 255 = 44, stored as 0x2C160E0B. In a
        // 16 x 16 bitmap it stops at 30, so the tile benchmarks blend only alphas 0 to 30.
        uint32_t a = static_cast<uint32_t>((x + y) & 255);
        pixels[static_cast<size_t>(y) * w + x] = a << 24 | (a / 2) << 16 | (a / 3) << 8 | (a / 4);
      }
  }
};

PixelFormatTable* Table() {
  static PixelFormatTable table;
  // The comma expression fills the table and yields 1, so the static's one-time initialisation
  // does the work on the first call only.
  static const int32_t ready = (Pix_InitFormatTable(&table), 1);
  (void)ready;
  return &table;
}

void BM_PortBlend(benchmark::State& state) {
  GdiPort port;
  GdiPort2 port2;
  GdiPort_Init(&port, &port2);
  BenchBitmap b(Table(), WIDTH, HEIGHT);
  Rect all{0, 0, WIDTH, HEIGHT};
  for (auto _ : state) {
    port.drawImage(1, nullptr, &b.bitmap, &all, 0, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}

void BM_CairoBlend(benchmark::State& state) {
  BenchBitmap b(Table(), WIDTH, HEIGHT);
  cairo_surface_t* dst = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(g_back.data()),
                                                             CAIRO_FORMAT_ARGB32, WIDTH, HEIGHT, WIDTH * 4);
  cairo_surface_t* src = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(b.pixels.data()),
                                                             CAIRO_FORMAT_ARGB32, WIDTH, HEIGHT, WIDTH * 4);
  cairo_t* cr = cairo_create(dst);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, src, 0, 0);
  for (auto _ : state) {
    cairo_paint(cr);
    cairo_surface_flush(dst);
    benchmark::ClobberMemory();
  }
  cairo_destroy(cr);
  cairo_surface_destroy(src);
  cairo_surface_destroy(dst);
  state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}

void BM_PortTile(benchmark::State& state) {
  GdiPort port;
  GdiPort2 port2;
  GdiPort_Init(&port, &port2);
  BenchBitmap b(Table(), 16, 16);
  Rect all{0, 0, WIDTH, HEIGHT};
  for (auto _ : state) {
    port.tileImage(1, nullptr, &b.bitmap, &all, -3, -3, 1, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}

void BM_CairoTile(benchmark::State& state) {
  BenchBitmap b(Table(), 16, 16);
  cairo_surface_t* dst = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(g_back.data()),
                                                             CAIRO_FORMAT_ARGB32, WIDTH, HEIGHT, WIDTH * 4);
  cairo_surface_t* src = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(b.pixels.data()),
                                                             CAIRO_FORMAT_ARGB32, 16, 16, 16 * 4);
  cairo_t* cr = cairo_create(dst);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(src);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_matrix_t shift;
  // A pattern matrix maps screen to pattern coordinates, hence the opposite sign to the -3, -3
  // given to tileImage: screen x = 0 samples column 3, and x = 13 reaches 16, which repeats as
  // column 0.
  cairo_matrix_init_translate(&shift, 3, 3);
  cairo_pattern_set_matrix(pattern, &shift);
  cairo_set_source(cr, pattern);
  for (auto _ : state) {
    cairo_paint(cr);
    cairo_surface_flush(dst);
    benchmark::ClobberMemory();
  }
  cairo_pattern_destroy(pattern);
  cairo_destroy(cr);
  cairo_surface_destroy(src);
  cairo_surface_destroy(dst);
  state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}

BENCHMARK(BM_PortBlend);
BENCHMARK(BM_CairoBlend);
BENCHMARK(BM_PortTile);
BENCHMARK(BM_CairoTile);

}  // namespace

// The benchmark's one widget window: its back buffer is the 240 x 320 array above.
int32_t Wwin_GetBackBufferBits(OsWindow /*window*/, WwinBackBuffer* out) {
  *out = WwinBackBuffer{g_back.data(), PIXFMT_ARGB8888, WIDTH, HEIGHT, WIDTH * 4};
  return 1;
}
// Only the raw pixels above are on offer, so there is no device context to return and no paint to
// end.
OsDc* Wwin_GetBackBufferDC(OsWindow /*window*/) { return nullptr; }
OsDc* Wwin_BeginPaint(OsWindow /*window*/, const Rect* /*rect*/) { return nullptr; }
void Wwin_EndPaint(OsWindow /*window*/) {}

BENCHMARK_MAIN();
