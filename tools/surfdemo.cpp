// surfdemo [--format 1|2|4|8] [--compare-pixman] OUTDIR
//
// Draws into an offscreen surface of the bitmap surface driver what its loops do (fills opaque and
// translucent, bitmaps scaled up and down, constant-alpha blends of a second surface, the eight
// border styles, list markers and tiles) and writes each scene to OUTDIR as a PNG. With
// --compare-pixman it also runs fills, 1:1 and nearest-scaled copies and constant-alpha copies beside
// pixman into a8r8g8b8, x8r8g8b8 and r5g6b5 images and exits 1 when a channel differs by more than
// the loops' rounding (one step where they divide by 256, not 255; two in 8-bit blends).
#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/heap/mem.h"
#include "graphics/blit_driver.h"
#include "graphics/blit_loops.h"
#include "graphics/border_painter.h"
#include "graphics/colour.h"
#include "graphics/pixel_format.h"
#include "graphics/png_writer.h"
#include "platform/os_memory.h"

namespace {

// Starts the engine heap, draws a fixed series of scenes into one surface, saving it after each,
// and then optionally checks the blit loops against pixman. The scenes share one surface, so each
// begins by clearing it. The comparison gives both sides the same pseudo-random pixels in separate
// memory and looks at every destination pixel until one is too far off. It needs no surface, only
// bitmaps and a format table of its own, and it runs only when all scenes were written.
constexpr int32_t kHeapSize = 64 << 20;
// Every full-size surface, the PNG buffer and the rectangles covering a whole scene use this size,
// so it has to change in one place only.
constexpr int32_t W = 320, H = 240;

void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
// Always reports failure, so a block obtained through these hooks is never resized in place.
void* SysRealloc(void*, int32_t) { return nullptr; }
void SysFree(void* p) { Os_SysFree(p); }

// A surface's pixels as ARGB words (opaque) in a PNG.
bool WritePng(MemHandle surface, const char* path) {
  PixelCursor c;
  const Rect all{0, 0, W, H};
  uint8_t* base = Surf_LockRect(surface, &all, &c);
  // Nothing is locked in this case, so there is nothing to unlock.
  if (base == nullptr) return false;
  std::vector<uint32_t> argb(static_cast<size_t>(W) * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // The row offset is widened before the multiplication, and the surface's own stride is used
      // because rows may be wider than their pixels.
      const uint8_t* p = base + static_cast<ptrdiff_t>(y) * c.stride + x * c.bytesPerPixel;
      uint32_t v = 0;
      // Pixels are either four bytes or read as two; memcpy does the load without assuming
      // alignment.
      if (c.bytesPerPixel == 4) {
        std::memcpy(&v, p, 4);
      } else {
        uint16_t s;
        std::memcpy(&s, p, 2);
        v = s;
      }
      argb[static_cast<size_t>(y) * W + x] = Pix_ConvertColor(v, c.formatId, PIXFMT_ARGB8888);
    }
  // The pixels have been copied and converted by now, so the surface need not stay locked while
  // the file is written.
  Surf_Unlock(surface, &c);
  return Gfx_WritePngArgb(path, argb.data(), W, H, W * 4, 1) == 1;
}

// A 16 x 16 bitmap of four coloured quadrants with a translucent diagonal.
void MakeTile(Bitmap* b, PixelFormatTable* table) {
  // Format and size must be set before the allocation, which depends on both.
  Gfx_BitmapInit(b, table);
  Gfx_BitmapSetFormat(b, PIXFMT_ARGB8888);
  Gfx_BitmapSetSize(b, 16, 16);
  if (!Gfx_BitmapAllocate(b)) std::abort();
  b->decodedRows = 16;
  auto* px = static_cast<uint32_t*>(Gfx_BitmapLock(b, nullptr, nullptr));
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // The index is row half times two plus column half: x 12, y 3 gives 0 * 2 + 1, the second
      // colour.
      const uint32_t quadrant[4] = {0xFFE03030, 0xFF30A030, 0xFF3050E0, 0xFFE0C020};
      // The diagonal is black at alpha 128, so it shows whether blending works against the opaque
      // quadrants. Rows are addressed 16 words apart.
      px[y * 16 + x] = x == y ? 0x80000000u : quadrant[(y / 8) * 2 + x / 8];
    }
  Gfx_BitmapUnlock(b);
}

int32_t DrawScenes(int32_t format, const char* out) {
  auto env = std::make_unique<SurfaceEnv>();
  if (!Blit_InitSurfaceDriver(env.get(), format)) return 1;
  // The first size is in drawing units and the second in pixels, so equal pairs mean a scale of 1.
  MemHandle s = Surf_Create(env.get(), W, H, W, H);
  MemHandle other = Surf_Create(env.get(), W, H, W, H);
  if (!s || !other) return 1;
  Bitmap tile;
  // The tile uses the format table inside env, so it has to be released before env goes away at
  // the end of the function.
  MakeTile(&tile, &env->formats);
  int32_t failures = 0;
  // Puts the format into the name, as in "fills-8.png", so runs with different formats can share a
  // directory. A failed write is counted and the remaining scenes are still drawn.
  auto save = [&](const char* name) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s-%d.png", out, name, format);
    failures += WritePng(s, path) ? 0 : 1;
  };

  Surf_Clear(s, 0xFFFFFFFF);
  for (int32_t i = 0; i < 8; ++i) {
    const Rect r{10 + i * 38, 10, 34, 100};
    // The product for i = 7 is 0x1020700, one bit beyond 24; that bit falls into the alpha byte,
    // which is already 0xFF, so the bar stays opaque.
    Surf_FillRect(s, &r, 0xFF000000u | (0x2040E0u * (i + 1)), SURF_MAP_TRUNCATE);
    const Rect band{0, 60 + i * 6, W, 6};
    // Alpha runs from 16 to 240 in steps of 32. The bands cover rows 60 to 107 and so cross both
    // the bars, which end at row 109, and the white gaps between them.
    Surf_FillRect(s, &band, static_cast<uint32_t>(i * 32 + 16) << 24 | 0xFF0000, SURF_MAP_TRUNCATE);
  }
  save("fills");

  Surf_Clear(s, 0xFFFFFFFF);
  const Rect whole{0, 0, 16, 16};
  Surf_DrawBitmap(s, 10, 10, &tile, &whole);
  MemHandle big = Surf_Create(env.get(), W / 4, H / 4, W, H);  // 4x
  MemHandle small = Surf_Create(env.get(), W * 2, H * 2, W, H);  // 1/2
  Surf_Clear(big, 0xFFFFFFFF);
  Surf_Clear(small, 0xFFFFFFFF);
  // The same coordinates are used on both surfaces; at 320 / 80 = 4 the tile lands at pixel 40,
  // and at one half it lands at pixel 5.
  Surf_DrawBitmap(big, 10, 10, &tile, &whole);
  Surf_DrawBitmap(small, 10, 10, &tile, &whole);
  const Rect right{40, 0, W - 40, H}, corner{0, 100, 60, 60};
  Blit_CopySurface(big, 0, 0, s, &right);
  Blit_CopySurface(small, 0, 0, s, &corner);
  // The copies are already in s, so the scaled surfaces can go before the scene is saved.
  Surf_Destroy(big);
  Surf_Destroy(small);
  save("scaled");

  Surf_Clear(s, 0xFFFFFFFF);
  Surf_Clear(other, 0xFF2060C0);
  for (int32_t i = 0; i < 6; ++i) {
    const Rect r{10 + i * 50, 20, 45, 200};
    // The constant alpha takes the values 0, 51, 102, 153, 204 and 255, which includes both ends
    // of the range.
    Surf_BlendSurface(other, 0, 0, s, &r, i * 51);
  }
  save("blends");

  Surf_Clear(s, 0xFFFFFFFF);
  const int32_t styles[8] = {BLIT_BORDER_SOLID, BLIT_BORDER_DOTTED, BLIT_BORDER_DASHED, BLIT_BORDER_DOUBLE,
                             BLIT_BORDER_GROOVE, BLIT_BORDER_RIDGE, BLIT_BORDER_INSET, BLIT_BORDER_OUTSET};
  for (int32_t i = 0; i < 8; ++i) {
    // Four columns and two rows: i = 5 is column 1, row 1, at 86, 120.
    const Rect outer{10 + (i % 4) * 76, 10 + (i / 4) * 110, 70, 100};
    // Makes the four widths unequal. The top is 6 and the bottom 8; left and right are 6 and 6 for
    // even i, 7 and 5 for odd i.
    const Rect inner{outer.x + 6 + i % 2, outer.y + 6, outer.width - 12, outer.height - 14};
    // Only the solid border has one side in another colour, which makes its corner joins visible.
    const uint32_t colours[4] = {0xFF808080, 0xFF808080, 0xFF808080, i == 0 ? 0xFFC02020 : 0xFF808080};
    const int32_t side[4] = {styles[i], styles[i], styles[i], styles[i]};
    Surf_DrawBorder(s, &outer, &inner, colours, side);
  }
  save("borders");

  Surf_Clear(s, 0xFFFFFFFF);
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t kinds[3] = {BLIT_MARKER_DISC, BLIT_MARKER_CIRCLE, 0};
    // The sizes are 2, 4, 8, 16 and 32. Each marker starts at 10 + 3 * size and ends at 10 + 4 *
    // size, before the next one starts at 10 + 6 * size.
    for (int32_t size = 2; size <= 40; size *= 2) {
      const Rect r{10 + size * 3, 10 + i * 70, size, size};
      Surf_DrawMarker(s, kinds[i], &r, 0xFF000000);
    }
  }
  const Rect frame{200, 20, 100, 60};
  Surf_DrawFrame(s, &frame, 0xFF000000, 2);
  save("markers");

  Surf_Clear(s, 0xFFFFFFFF);
  const Rect area{10, 10, 300, 220};
  // Neither 300 nor 220 is a multiple of 16, so whole tiles cannot fill the area and some are cut
  // at its edges.
  Surf_TileBitmap(s, &tile, &area, -3, -5, 1, 1);
  save("tiles");

  Surf_Destroy(other);
  Surf_Destroy(s);
  Gfx_BitmapRelease(&tile);
  if (failures) std::fprintf(stderr, "surfdemo: %d PNG files could not be written\n", failures);
  return failures ? 1 : 0;
}

// ---- Beside pixman -----------------------------------------------------------------------------------

pixman_format_code_t PixmanFormat(int32_t id) {
  // Anything other than the two 32-bit formats is taken as 5-6-5.
  return id == PIXFMT_ARGB8888 ? PIXMAN_a8r8g8b8 : id == PIXFMT_XRGB8888 ? PIXMAN_x8r8g8b8 : PIXMAN_r5g6b5;
}

// Returns the stored word unconverted, with a 5-6-5 pixel in the low 16 bits.
uint32_t Load(const uint8_t* base, int32_t stride, int32_t id, int32_t x, int32_t y) {
  const uint8_t* p = base + static_cast<ptrdiff_t>(y) * stride + x * (id == PIXFMT_RGB565 ? 2 : 4);
  if (id == PIXFMT_RGB565) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The largest channel difference, at 5-6-5 precision for 5-6-5 data.
int32_t Distance(uint32_t a, uint32_t b, int32_t id, bool narrow) {
  // Keeps the top 5, 6 and 5 bits of the channels: 0xFF336699 becomes 0x3333, that is 6, 25 and
  // 19.
  auto cut = [](uint32_t v) { return (v >> 8 & 0xF800) | (v >> 5 & 0x7E0) | (v >> 3 & 0x1F); };
  int32_t worst = 0;
  // Narrow is set when the source was 5-6-5. Two ways of widening 5 bits to 8 may differ in the
  // low bits, so 32-bit results are first cut back to what the source could hold.
  if (id == PIXFMT_RGB565 || narrow) {
    if (id != PIXFMT_RGB565) {
      a = cut(a);
      b = cut(b);
    }
    const int32_t shift[3] = {11, 5, 0}, mask[3] = {0x1F, 0x3F, 0x1F};
    for (int32_t c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(static_cast<int32_t>((a >> shift[c]) & mask[c]) - static_cast<int32_t>((b >> shift[c]) & mask[c])));
    return worst;
  }
  // Compares the three colour channels only; the top byte is left out, as x8r8g8b8 gives it no
  // meaning.
  for (int32_t c = 0; c < 3; ++c)
    worst = std::max(worst, std::abs(static_cast<int32_t>((a >> (8 * c)) & 0xFF) - static_cast<int32_t>((b >> (8 * c)) & 0xFF)));
  return worst;
}

// One case: a fill (source format 0), a copy at a placement, or a constant-alpha copy.
int32_t CompareCase(PixelFormatTable* table, int32_t from, int32_t to, int32_t pw, int32_t ph, int32_t alpha,
                    uint32_t colour) {
  // The destination is twice the source in both directions, so placements can be smaller, larger
  // or clipped.
  constexpr int32_t DW = 64, DH = 48, SW = 32, SH = 24;
  Bitmap d, s;
  Gfx_BitmapInit(&d, table);
  Gfx_BitmapSetFormat(&d, to);
  Gfx_BitmapSetSize(&d, DW, DH);
  if (!Gfx_BitmapAllocate(&d)) return 1;
  auto* dp = static_cast<uint8_t*>(Gfx_BitmapLock(&d, nullptr, nullptr));
  // The seed depends on the case alone, so a reported difference can be reproduced. Unsigned
  // arithmetic wraps, which the generator relies on.
  uint32_t seed = static_cast<uint32_t>(from * 977 + to * 31 + pw + alpha);
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int32_t y = 0; y < DH; ++y)
    for (int32_t x = 0; x < DW; ++x) {
      // The shift leaves 24 random colour bits under an opaque alpha.
      const uint32_t v = Pix_PackColor16(0xFF000000u | (next() >> 8), to);
      std::memcpy(dp + static_cast<ptrdiff_t>(y) * d.stride + x * (to == PIXFMT_RGB565 ? 2 : 4), &v,
                  to == PIXFMT_RGB565 ? 2 : 4);
    }
  // Taken before either side draws, so both blend onto the same backdrop, with the same stride.
  std::vector<uint8_t> theirs(dp, dp + static_cast<size_t>(d.stride) * DH);
  // Pixman draws directly into the vector's memory, which therefore must not be resized or freed
  // while target exists.
  pixman_image_t* target = pixman_image_create_bits(PixmanFormat(to), DW, DH, reinterpret_cast<uint32_t*>(theirs.data()), d.stride);
  const Rect all{0, 0, DW, DH};
  std::vector<uint8_t> source;
  if (from == 0) {
    Gfx_BitmapUnlock(&d);
    Blit_FillRectLoop(&d, &all, colour);
    const uint32_t a = colour >> 24;
    // Pixman expects premultiplied 16-bit channels. For 0x80FF8000 red is 255 * 128 / 255 = 128
    // and green is 64 after division; times 257 these become 32896 and 16448, and 255 would become
    // exactly 65535.
    auto pre = [a](uint32_t c) { return static_cast<uint16_t>((c * a + 127) / 255 * 257); };
    const pixman_color_t pc{pre(colour >> 16 & 0xFF), pre(colour >> 8 & 0xFF), pre(colour & 0xFF), static_cast<uint16_t>(a * 257)};
    const pixman_rectangle16_t r{0, 0, DW, DH};
    pixman_image_fill_rectangles(PIXMAN_OP_OVER, target, &pc, 1, &r);
  } else {
    Gfx_BitmapUnlock(&d);
    Gfx_BitmapInit(&s, table);
    Gfx_BitmapSetFormat(&s, from);
    Gfx_BitmapSetSize(&s, SW, SH);
    if (!Gfx_BitmapAllocate(&s)) return 1;
    // Set for the source only; the destination bitmap is filled and compared without it.
    s.decodedRows = SH;
    auto* sp = static_cast<uint8_t*>(Gfx_BitmapLock(&s, nullptr, nullptr));
    for (int32_t y = 0; y < SH; ++y)
      for (int32_t x = 0; x < SW; ++x) {
        const uint32_t v = Pix_PackColor16(0xFF000000u | (next() >> 8), from);
        std::memcpy(sp + static_cast<ptrdiff_t>(y) * s.stride + x * (from == PIXFMT_RGB565 ? 2 : 4), &v,
                    from == PIXFMT_RGB565 ? 2 : 4);
      }
    // Pixman reads this copy, so the two sides never share source memory.
    source.assign(sp, sp + static_cast<size_t>(s.stride) * SH);
    Gfx_BitmapUnlock(&s);
    const Rect p{0, 0, pw, ph};
    // The placement may be larger than the destination; the second rectangle limits what is drawn.
    Blit_BlendDispatch(&s, &d, &p, &all, alpha);
    pixman_image_t* src = pixman_image_create_bits(PixmanFormat(from), SW, SH, reinterpret_cast<uint32_t*>(source.data()), s.stride);
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    // Source pixels per destination pixel in 16.16 fixed point: a width of 64 gives 32768, or one
    // half.
    const pixman_fixed_t kx = pixman_int_to_fixed(SW) / pw, ky = pixman_int_to_fixed(SH) / ph;
    t.matrix[0][0] = kx;
    t.matrix[1][1] = ky;
    // Pixman samples at pixel centres. With kx 32768, the centre of x = 2 is 81920; less 16384
    // plus 2 that is 65538, just past 1.0, so source pixel 1 is taken. The extra 2 keeps exact
    // positions from falling to the pixel before.
    t.matrix[0][2] = -kx / 2 + 2;  // sampled at the left edge of each pixel, as the loops do
    t.matrix[1][2] = -ky / 2 + 2;
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    const pixman_color_t m{0, 0, 0, static_cast<uint16_t>(alpha * 257)};
    // At alpha 255 there is no mask and the source simply replaces the target; below that it is
    // composited over it through the mask.
    pixman_image_t* mask = alpha < 255 ? pixman_image_create_solid_fill(&m) : nullptr;
    // Clips the placement to the destination, so 128 x 6 covers 64 x 6 pixels.
    pixman_image_composite32(alpha < 255 ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, src, mask, target, 0, 0, 0, 0, 0, 0,
                             std::min(pw, DW), std::min(ph, DH));
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(src);
    Gfx_BitmapRelease(&s);
  }
  const bool narrow = from == PIXFMT_RGB565;
  // A fill carries its alpha in the colour, a copy in the alpha argument.
  const bool blended = from == 0 ? (colour >> 24) != 255 : alpha != 255;
  // Opaque results must match exactly; only blending has rounding to allow for.
  const int32_t tolerance = !blended ? 0 : (to == PIXFMT_RGB565 || narrow) ? 1 : 2;
  dp = static_cast<uint8_t*>(Gfx_BitmapLock(&d, nullptr, nullptr));
  // Ends both loops at the first difference, so a case prints at most one line and adds at most 1
  // to the caller's count.
  int32_t bad = 0;
  for (int32_t y = 0; y < DH && !bad; ++y)
    for (int32_t x = 0; x < DW && !bad; ++x) {
      const uint32_t a = Load(dp, d.stride, to, x, y), b = Load(theirs.data(), d.stride, to, x, y);
      if (Distance(a, b, to, narrow) > tolerance) {
        std::printf("differs: from %d to %d placement %dx%d alpha %d colour %08x at %d,%d: %08x vs pixman %08x\n", from,
                    to, pw, ph, alpha, colour, x, y, a, b);
        bad = 1;
      }
    }
  Gfx_BitmapUnlock(&d);
  // Released while the vector holding its pixels is still alive.
  pixman_image_unref(target);
  Gfx_BitmapRelease(&d);
  return bad;
}

int32_t ComparePixman() {
  PixelFormatTable table;
  Pix_InitFormatTable(&table);
  int32_t bad = 0, cases = 0;
  const int32_t targets[] = {PIXFMT_ARGB8888, PIXFMT_XRGB8888, PIXFMT_RGB565};
  for (int32_t to : targets) {
    // One opaque colour, which must match exactly, and three translucent ones.
    for (uint32_t colour : {0xFF336699u, 0x80FF8000u, 0x40123456u, 0xC0FFFFFFu}) {
      bad += CompareCase(&table, 0, to, 0, 0, 255, colour);
      ++cases;
    }
    for (int32_t from : {PIXFMT_XRGB8888, PIXFMT_RGB565}) {
      // In order: 1:1, double, half, a quarter across with four times down, and the reverse. The
      // steps are powers of two, so the fixed-point scales are exact.
      const int32_t sizes[][2] = {{32, 24}, {64, 48}, {16, 12}, {8, 96}, {128, 6}};  // binary scales
      for (const auto& size : sizes) {
        for (int32_t alpha : {255, 200, 128, 127, 1}) {
          bad += CompareCase(&table, from, to, size[0], size[1], alpha, 0);
          ++cases;
        }
      }
    }
  }
  // Each of the three targets has 4 fills and 2 * 5 * 5 copies, 162 cases in all.
  std::printf("%d cases beside pixman, %d differ\n", cases, bad);
  return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t format = PIXFMT_ARGB8888;
  bool compare = false;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
      // Text that is not a number gives 0, which the check below refuses.
      format = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--compare-pixman") == 0) {
      compare = true;
    } else {
      out = argv[i];
    }
  }
  if (out == nullptr || (format != 1 && format != 2 && format != 4 && format != 8)) {
    std::fprintf(stderr, "usage: surfdemo [--format 1|2|4|8] [--compare-pixman] OUTDIR\n");
    return 2;
  }
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "surfdemo: no heap\n");
    return 1;
  }
  static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  // Installed once the heap runs and before any surface or bitmap is created.
  Mem_SetSysOps(&ops);
  int32_t status = DrawScenes(format, out);
  // The comparison goes through its own list of formats, whatever --format says.
  if (status == 0 && compare) status = ComparePixman();
  // The runtime lives in the block freed next, so it has to stop first.
  Mem_StopRuntime();
  Os_SysFree(heap);
  return status;
}
