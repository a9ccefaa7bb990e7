/*
 * Checks the port's table of drawing functions by calling them through their slots and reading
 * back the pixels. The drawing tests set up a fake window with a back buffer in memory, build a
 * bitmap or surface where one is needed, and compare single pixels or a text map of the buffer.
 * Expected values come from hand-worked numbers or from a blend formula kept separately here, so
 * an error in the port is not repeated in the expectation. Buffers start out as zero, and the maps
 * rely on that to show what was drawn.
 */
#include "shell/gdi_port.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/blit_driver.h"
#include "graphics/pixel_format.h"
#include "platform/os_font.h"
#include "platform/os_screen.h"
#include "platform/tests/test_font.h"
#include "shell/tests/back_buffer_fake.h"

namespace {

// The blend formulas, written out per channel as the port must compute them.
uint32_t Expect32(uint32_t d, uint32_t s) {
  // Both ends leave early. At alpha 0 the factor below would be 1, and since steps round down, any
  // channel darker in the source would still lose 1.
  uint32_t a = s >> 24;
  if (a == 255) return s;
  if (a == 0) return d;
  // Adding 1 lets the division by 256 stand in for one by 255. For 0x80FF8040 over 0xFF808080 the
  // factor is 129: red is 128 + 127 * 129 / 256 = 191, and blue is 128 - 33 = 95.
  int32_t k = static_cast<int32_t>(a) + 1;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int32_t dc = (d >> shift) & 255, sc = (s >> shift) & 255;
    int32_t diff = (sc - dc) * k;
    // C++ division truncates towards zero, so a negative difference is rounded up in magnitude
    // instead: -64 * 129 = -8256 gives -33, not -32.
    int32_t step = diff >= 0 ? diff / 256 : -((-diff + 255) / 256);  // rounded down
    out |= static_cast<uint32_t>(dc + step) << shift;
  }
  int32_t da = d >> 24;
  // The sum can reach 256, as with 255 + 129 - 128, and without the cap it would spill out of the
  // top byte.
  int32_t na = std::min(255, da + k - da * k / 256);
  return out | static_cast<uint32_t>(na) << 24;
}

// GoogleTest builds a new fixture for each test, so a slot or clip changed by one test does not
// reach the next.
struct PortTest : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_FALSE(TestFontFile().empty()); }
  GdiPort port;
  GdiPort2 port2;
  // Bitmaps are initialised with this table's address, so it lives in the fixture and is filled
  // before a test body runs.
  PixelFormatTable table;
  void SetUp() override {
    GdiPort_Init(&port, &port2);
    Pix_InitFormatTable(&table);
  }
  // An owned bitmap of the format, every pixel (and plane byte) set.
  Bitmap* MakeBitmap(int32_t id, int32_t w, int32_t h, uint32_t value, uint8_t alpha = 255) {
    // The caller releases the result with FreeBitmap. Format and size are both set before the
    // pixels are allocated.
    Bitmap* b = new Bitmap;
    Gfx_BitmapInit(b, &table);
    Gfx_BitmapSetFormat(b, id);
    Gfx_BitmapSetSize(b, w, h);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(Gfx_BitmapAllocate(b), 1);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) SetBitmapPixel(b, x, y, value, alpha);
    return b;
  }
  static void SetBitmapPixel(Bitmap* b, int32_t x, int32_t y, uint32_t value, uint8_t alpha = 255) {
    // Stays null when the lock reports no alpha plane, and the alpha argument is then ignored.
    uint8_t* plane = nullptr;
    // The stride counts bytes, so the row is found on a byte pointer first; only then is the
    // pointer cast so that x counts pixels.
    auto* p = static_cast<uint8_t*>(Gfx_BitmapLock(b, &plane, nullptr)) + static_cast<ptrdiff_t>(y) * b->stride;
    if (b->format->bytesPerPixel == 4) {
      reinterpret_cast<uint32_t*>(p)[x] = value;
    } else {
      reinterpret_cast<uint16_t*>(p)[x] = static_cast<uint16_t>(value);
    }
    if (plane != nullptr) plane[y * b->alphaStride + x] = alpha;
    Gfx_BitmapUnlock(b);
  }
  static uint32_t BitmapPixel(Bitmap* b, int32_t x, int32_t y) {
    auto* p = static_cast<uint8_t*>(Gfx_BitmapLock(b, nullptr, nullptr)) + static_cast<ptrdiff_t>(y) * b->stride;
    uint32_t v = b->format->bytesPerPixel == 4 ? reinterpret_cast<uint32_t*>(p)[x] : reinterpret_cast<uint16_t*>(p)[x];
    Gfx_BitmapUnlock(b);
    return v;
  }
  static void FreeBitmap(Bitmap* b) {
    // Releases what the bitmap holds before the object itself is deleted.
    Gfx_BitmapFree(b);
    delete b;
  }
  // The buffer as text: '.' the fill value, '#' anything else.
  static std::string Map(const FakeBackBuffer& f, uint32_t background) {
    // Sized by the buffer, not the window, so a window wider than its buffer still gives rows of
    // the buffer's width. A pixel drawn in the background value shows as '.', so sources meant to
    // be seen need another colour.
    std::string out;
    for (int32_t y = 0; y < f.dib->height; ++y) {
      for (int32_t x = 0; x < f.dib->width; ++x) out += f.Pixel(x, y) == background ? '.' : '#';
      out += '\n';
    }
    return out;
  }
};

TEST_F(PortTest, TablesAreFilledByName) {
  // The size checks come first because the table is then read as a plain array of pointer-sized
  // words; a field added or dropped would shift the slots after it.
  EXPECT_EQ(sizeof(GdiPort), 67 * sizeof(void*));
  EXPECT_EQ(sizeof(GdiPort2), 17 * sizeof(void*));
  const auto* words = reinterpret_cast<const intptr_t*>(&port);
  const int32_t empty[] = {2, 3, 8, 20, 26, 27, 28, 29, 31, 45, 53, 59};
  for (int32_t slot : empty) EXPECT_EQ(words[slot], 0) << slot;
  for (intptr_t w : port2.words) EXPECT_EQ(w, 0);
  // Ties the slot numbers to the named fields, so callers by number and callers by name reach the
  // same function.
  EXPECT_EQ(words[GDIPORT_SLOT_DRAW_IMAGE], reinterpret_cast<intptr_t>(port.drawImage));
  EXPECT_EQ(words[GDIPORT_SLOT_SCROLL_RECT], reinterpret_cast<intptr_t>(port.scrollRect));
  EXPECT_EQ(port.scrollRect2, port.scrollRect);
  EXPECT_EQ(port.getClientSize, port.getViewSize);
  EXPECT_EQ(port.defaultSizes, 0x1010u);
  EXPECT_EQ(port.fontSet, Font_GetSet());
  int32_t w = 0, h = 0;
  Os_GetScreenSize(&w, &h);
  EXPECT_EQ(port.screenWidth, w);
  EXPECT_EQ(port.screenHeight, h);
  EXPECT_EQ(port.workAreaWidth, w);
  // Starts away from zero to prove that the call writes both outputs.
  int32_t x = 7, y = 7;
  EXPECT_EQ(port.getViewOffset(1, 2, 0, &x, &y), 1);
  EXPECT_EQ(x + y, 0);
  for (int32_t kind : {0, 26, 42, 99}) {
    int32_t mw = 0, mh = 0, off = 5;
    EXPECT_EQ(port.getMarkerMetrics(1, nullptr, kind, &mw, &mh, &off), 8);
    // Packs three results into one number: width 8, height 8 and offset 0 give 800 + 80 + 0. The
    // offset starts at 5, so it has to be written.
    EXPECT_EQ(mw * 100 + mh * 10 + off, 880) << kind;
  }
}

TEST_F(PortTest, FillRectColourZeroEmptyAndPartlyOutside) {
  for (int32_t id : {PIXFMT_ARGB8888, PIXFMT_RGB565}) {
    FakeBackBuffer f(id, 5, 3, 5, 3);
    const uint32_t red = id == PIXFMT_ARGB8888 ? 0x00FF0000u : 0xF800u;
    // The last rectangle starts at (3, 1) and runs far past the 5 by 3 buffer, leaving columns 3
    // and 4 of rows 1 and 2.
    Rect all{0, 0, 5, 3}, empty{1, 1, 0, 2}, part{3, 1, 10, 10};
    port.fillRect(f.window, f.dc, &all, 0);
    port.fillRect(f.window, f.dc, &empty, 0xFFFFFFFF);
    EXPECT_EQ(Map(f, 0), ".....\n.....\n.....\n") << id;
    port.fillRect(f.window, f.dc, &part, 0x00FF0000);  // alpha 0: still opaque red
    EXPECT_EQ(Map(f, 0), ".....\n...##\n...##\n") << id;
    EXPECT_EQ(f.Pixel(4, 2), red);
  }
}

TEST_F(PortTest, Format2BlendsByAlpha) {
  const uint32_t dests[] = {0x00000000, 0xFF808080, 0x40FF00FF, 0xFF123456};
  const uint32_t sources[] = {0x00FFFFFF, 0x01FF8040, 0x80FF8040, 0xFE00FF00, 0xFF00FF00, 0x80000000};
  // Every destination meets every source, which covers both early exits of Expect32 and the
  // smallest and largest factors between them. Alpha 1 over an empty pixel, for example, has
  // factor 2 and leaves alpha 2, not 1.
  for (uint32_t d : dests) {
    for (uint32_t s : sources) {
      // Two pixels wide with the image on the right one, so a write that starts too early shows up
      // in pixel 0.
      FakeBackBuffer f(PIXFMT_ARGB8888, 2, 1, 2, 1);
      f.SetPixel(1, 0, d);
      Bitmap* b = MakeBitmap(PIXFMT_ARGB8888, 1, 1, s);
      Rect dest{1, 0, 1, 1};
      port.drawImage(f.window, f.dc, b, &dest, 0, 0);
      EXPECT_EQ(f.Pixel(1, 0), Expect32(d, s)) << std::hex << d << " " << s;
      EXPECT_EQ(f.Pixel(0, 0), 0u);
      FreeBitmap(b);
    }
  }
  // alpha 254 over an opaque destination stays opaque (the 8-bit cut would give 0)
  EXPECT_EQ(Expect32(0xFF000000, 0xFE000000) >> 24, 255u);
}

TEST_F(PortTest, Format8BlendsBy565Table) {
  // Hand-worked: red 0xF800 over blue 0x001F at t = 128: red 248*128 + 0 + 128 = 31872 -> 124
  // (31872 + 124) / 256 = 124 -> 0x78 >> 3 = 15; blue 248*127 + 128 = 31624 -> 123 -> 15.
  struct Case {
    // Channels are widened to 8 bits by shifting alone, so full red is 248. With v = s * t + d *
    // (255 - t) + 128, the result is (v + v / 256) / 256, a rounded division by 255 that returns
    // the source exactly at t = 255 and the destination at t = 0.
    uint16_t d, s;
    uint8_t t;
    uint16_t out;
  } cases[] = {
      {0x001F, 0xF800, 128, static_cast<uint16_t>((15 << 11) | 15)},
      {0x001F, 0xF800, 255, 0xF800},
      {0x001F, 0xF800, 0, 0x001F},
      // green 252 over 0 at t = 1: 252 + 128 = 380 -> (380 + 1) / 256 = 1 -> packs to 0
      {0x0000, 0x07E0, 1, 0x0000},
      // white over black at t = 200: red and blue 248*200 + 128 = 49728 -> (49728 + 194) / 256 =
      // 195 -> 24; green 252*200 + 128 = 50528 -> (50528 + 197) / 256 = 198 -> 49
      {0x0000, 0xFFFF, 200, static_cast<uint16_t>((24 << 11) | (49 << 5) | 24)},
  };
  for (const Case& c : cases) {
    FakeBackBuffer f(PIXFMT_RGB565, 1, 1, 1, 1);
    f.SetPixel(0, 0, c.d);
    Bitmap* b = MakeBitmap(PIXFMT_RGB565_A8, 1, 1, c.s, c.t);
    Rect dest{0, 0, 1, 1};
    port.drawImage(f.window, f.dc, b, &dest, 0, 0);
    EXPECT_EQ(f.Pixel(0, 0), c.out) << std::hex << c.d << " " << c.s << " " << int{c.t};
    FreeBitmap(b);
  }
}

// A surface of the bitmap surface driver holding the given pixels and plane bytes.
struct PortSurface {
  // Outlives the surface: the destructor body destroys the surface first, and only then are the
  // members released.
  std::unique_ptr<SurfaceEnv> env = std::make_unique<SurfaceEnv>();
  MemHandle handle = nullptr;
  PortSurface(int32_t format, int32_t w, int32_t h, const std::vector<uint32_t>& pixels,
              const std::vector<uint8_t>& plane) {
    EXPECT_EQ(Blit_InitSurfaceDriver(env.get(), format), 1);
    handle = Surf_Create(env.get(), w, h, w, h);
    const Rect all{0, 0, w, h};
    PixelCursor c;
    // Locks the whole surface for writing through the cursor; the matching unlock must be given
    // the same cursor.
    EXPECT_NE(Surf_LockRect(handle, &all, &c), nullptr);
    for (int32_t i = 0; i < w * h; ++i) {
      // Pixels are listed row by row, so with a width of 2, index 3 is row 1, column 1. Rows step
      // by the stride, which may be longer than the pixels in them.
      uint8_t* p = c.pixels + (i / w) * c.stride + (i % w) * c.bytesPerPixel;
      if (c.bytesPerPixel == 4) {
        std::memcpy(p, &pixels[i], 4);
      } else {
        const uint16_t v = static_cast<uint16_t>(pixels[i]);
        std::memcpy(p, &v, 2);
      }
      // The plane list is read only if the format has an alpha plane, so callers with other
      // formats may pass an empty one.
      if (c.alpha) c.alpha[(i / w) * c.alphaStride + i % w] = plane[i];
    }
    Surf_Unlock(handle, &c);
  }
  ~PortSurface() { Surf_Destroy(handle); }
  // Counts the locks still held on the surface's memory; 0 after a draw means each lock was
  // released.
  int32_t Locks() const { return *Mem_SlotLockWord(handle->block); }
};

TEST_F(PortTest, SurfaceBlendsWithOpacity) {
  // Format 2: alpha scaled by (opacity + 1) / 256, then the format-2 blend; format 8: the plane
  // byte scaled by opacity / 256 (unscaled at 255), then the 565 blend.
  struct Case {
    int32_t opacity;
    uint32_t source;
  } cases[] = {{0, 0xFFFF0000}, {255, 0xFFFF0000}, {255, 0x80FF0000}, {127, 0xFFFF0000}, {1, 0xFFFF0000},
               {254, 0xFF00FF00}};
  for (const Case& c : cases) {
    FakeBackBuffer f(PIXFMT_ARGB8888, 3, 1, 3, 1);
    f.Fill(0xFF0000FF);
    PortSurface surface(PIXFMT_ARGB8888, 2, 1, {c.source, c.source}, {});
    Rect dest{1, 0, 5, 1};  // runs past the surface's right edge
    port.drawSurface(f.window, f.dc, surface.handle, &dest, 0, 0, c.opacity);
    // Opacity 0 is forced to 0, since adding 1 would leave a trace. Opacity 127 gives 128, and 255
    // * 128 / 256 = 127; opacity 255 gives 256 and keeps the alpha unchanged.
    const uint32_t f1 = c.opacity == 0 ? 0 : static_cast<uint32_t>(c.opacity) + 1;
    const uint32_t a = ((c.source >> 24) * f1) >> 8;
    // Opacity 254 turns alpha 255 into 254, just short of the plain copy, so that case goes
    // through the blend.
    const uint32_t want = a == 255 ? c.source : Expect32(0xFF0000FF, (c.source & 0xFFFFFF) | a << 24);
    EXPECT_EQ(f.Pixel(1, 0), want) << c.opacity << " " << std::hex << c.source;
    EXPECT_EQ(f.Pixel(2, 0), want);
    EXPECT_EQ(f.Pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(surface.Locks(), 0);
  }
  // Opacity 255 has to skip the scaling: 255 * 255 / 256 would be 254, and full red over blue
  // would then come out as 30 instead of 31 in its five bits.
  struct Case8 {
    int32_t opacity;
    uint8_t plane;
    uint16_t out;
  } cases8[] = {{255, 255, 0xF800}, {255, 128, static_cast<uint16_t>((15 << 11) | 15)}, {0, 255, 0x001F},
                {128, 255, static_cast<uint16_t>((15 << 11) | 15)}};  // 255 * 128 / 256 = 127 -> as t = 127
  for (const Case8& c : cases8) {
    FakeBackBuffer f(PIXFMT_RGB565, 1, 1, 1, 1);
    f.SetPixel(0, 0, 0x001F);
    PortSurface surface(PIXFMT_RGB565_A8, 1, 1, {0xF800}, {c.plane});
    Rect dest{0, 0, 1, 1};
    port.drawSurface(f.window, f.dc, surface.handle, &dest, 0, 0, c.opacity);
    EXPECT_EQ(f.Pixel(0, 0), c.out) << c.opacity << " " << int{c.plane};
  }
  // A format-2 surface (an opacity group's capture) onto a 565 buffer: its alpha scaled as above,
  // then the 565 blend; a transparent pixel leaves the buffer alone. It drew nothing before.
  struct Case565 {
    int32_t opacity;
    uint32_t source;
    uint16_t out;
  } cases565[] = {{255, 0xFFFF0000, 0xF800}, {127, 0xFFFF0000, static_cast<uint16_t>((15 << 11) | 15)},
                  {255, 0x00FF0000, 0x001F}, {0, 0xFFFF0000, 0x001F}};
  // At opacity 127 the alpha becomes 127. Red then lands on 15 whether it is blended as 255
  // (giving 127) or first cut to 248 (giving 123), so the case does not depend on when the colour
  // is reduced.
  for (const Case565& c : cases565) {
    FakeBackBuffer f(PIXFMT_RGB565, 1, 1, 1, 1);
    f.SetPixel(0, 0, 0x001F);
    PortSurface surface(PIXFMT_ARGB8888, 1, 1, {c.source}, {});
    Rect dest{0, 0, 1, 1};
    port.drawSurface(f.window, f.dc, surface.handle, &dest, 0, 0, c.opacity);
    EXPECT_EQ(f.Pixel(0, 0), c.out) << c.opacity << " " << std::hex << c.source;
  }
}

TEST_F(PortTest, ImageClipsToWindowBufferAndSource) {
  // Cutting the destination on the left or top must move the source start by the same amount. In
  // "partly left and above" the source begins at (1, 1), and as the bitmap is only 2 rows high,
  // one row is left to draw. In "source runs past the bitmap" the start (2, 1) in a 4 by 2 bitmap
  // leaves 2 by 1 pixels.
  struct Case {
    const char* what;
    int32_t windowWidth, bufferWidth;
    Rect dest;
    int32_t srcX, srcY;
    const char* map;
  } cases[] = {
      {"inside", 6, 6, {1, 0, 2, 2}, 0, 0, ".##...\n.##...\n......\n"},
      {"partly left and above", 6, 6, {-1, -1, 3, 3}, 0, 0, "##....\n......\n......\n"},
      {"wholly outside", 6, 6, {6, 0, 3, 3}, 0, 0, "......\n......\n......\n"},
      {"source runs past the bitmap", 6, 6, {0, 0, 6, 3}, 2, 1, "##....\n......\n......\n"},
      {"window wider than its buffer", 9, 6, {4, 0, 5, 1}, 0, 0, "....##\n......\n......\n"},
      {"buffer wider than the window", 3, 6, {1, 1, 5, 1}, 0, 0, "......\n.##...\n......\n"},
  };
  for (int32_t id : {PIXFMT_XRGB8888, PIXFMT_RGB565}) {
    for (const Case& c : cases) {
      // Pairs each source format with a buffer it can be copied to: the 32-bit source with the
      // 32-bit buffer, 565 with 565.
      const int32_t bufferId = id == PIXFMT_XRGB8888 ? PIXFMT_ARGB8888 : PIXFMT_RGB565;
      FakeBackBuffer f(bufferId, c.windowWidth, 3, c.bufferWidth, 3);  // 565: width 5 would be odd
      Bitmap* b = MakeBitmap(id, 4, 2, id == PIXFMT_XRGB8888 ? 0xFF00FF00 : 0x07E0);
      port.drawImage(f.window, f.dc, b, &c.dest, c.srcX, c.srcY);
      EXPECT_EQ(Map(f, 0), c.map) << c.what << " " << id;
      FreeBitmap(b);
    }
  }
  // A window without a back buffer is not drawn into.
  FakeBackBuffer none(PIXFMT_ARGB8888, 4, 4, 0, 0);
  Bitmap* b = MakeBitmap(PIXFMT_XRGB8888, 2, 2, 1);
  Rect dest{0, 0, 2, 2};
  // There are no pixels to compare; the check is that the call returns.
  port.drawImage(none.window, none.dc, b, &dest, 0, 0);
  FreeBitmap(b);
}

TEST_F(PortTest, OddWidth565RowsFollowTheStride) {
  FakeBackBuffer f(PIXFMT_RGB565, 5, 3, 5, 3);
  // Five pixels take 10 bytes and the row is padded to 12. Stepping by 10 would put each row one
  // pixel further left than the last, which the diagonal below makes visible.
  ASSERT_EQ(f.dib->stride, 12);
  Bitmap* b = MakeBitmap(PIXFMT_RGB565, 3, 3, 0);
  for (int32_t i = 0; i < 3; ++i) SetBitmapPixel(b, i, i, 0xFFFF);  // a diagonal
  Rect dest{1, 0, 3, 3};
  port.drawImage(f.window, f.dc, b, &dest, 0, 0);
  EXPECT_EQ(Map(f, 0), ".#...\n..#..\n...#.\n");
  FreeBitmap(b);
}

TEST_F(PortTest, TileOffsetsAndRepeats) {
  // When repeating, a positive offset is moved back by one tile so the area is covered from its
  // left edge: offset 3 with a tile of 10 starts at -7, and the first visible column is number 7
  // of the bitmap, holding 8. Without repeat the single tile starts at the offset itself.
  struct Case {
    int32_t offset, repeat;
    int32_t firstTileX;  // where the first tile starts, relative to the area
  } cases[] = {{3, 1, -7}, {-3, 1, -3}, {0, 1, 0}, {10, 1, 0}, {3, 0, 3}, {-3, 0, -3}};
  for (const Case& c : cases) {
    FakeBackBuffer f(PIXFMT_ARGB8888, 40, 1, 40, 1);
    Bitmap* b = MakeBitmap(PIXFMT_XRGB8888, 10, 1, 0x000001);
    // Numbered from 1, so that 0 can only mean a pixel that was not drawn.
    for (int32_t x = 0; x < 10; ++x) SetBitmapPixel(b, x, 0, static_cast<uint32_t>(x + 1));  // column numbers
    Rect area{10, 0, 25, 1};
    port.tileImage(f.window, f.dc, b, &area, c.offset, 0, c.repeat, 0);
    for (int32_t x = 0; x < 40; ++x) {
      int32_t rel = x - area.x - c.firstTileX;
      // Without repeat only one tile counts: offset 3 fills x 13 to 22, while offset -3 loses its
      // first three columns and fills x 10 to 16.
      bool drawn = x >= area.x && x < area.x + area.width && rel >= 0 && (c.repeat || rel < 10);
      uint32_t want = drawn ? static_cast<uint32_t>(rel % 10 + 1) : 0;
      ASSERT_EQ(f.Pixel(x, 0), want) << "offset " << c.offset << " repeat " << c.repeat << " x " << x;
    }
    FreeBitmap(b);
  }
  // A zero-sized bitmap draws nothing.
  FakeBackBuffer f(PIXFMT_ARGB8888, 4, 1, 4, 1);
  Bitmap empty;
  Gfx_BitmapInit(&empty, &table);
  Rect area{0, 0, 4, 1};
  port.tileImage(f.window, f.dc, &empty, &area, 0, 0, 1, 1);
  EXPECT_EQ(Map(f, 0), "....\n");
}

TEST_F(PortTest, BordersShadeByStyleAndSkipColourZero) {
  const uint32_t grey = 0xFF808080;
  struct Case {
    int32_t style;
    uint32_t top, right, bottom, left;  // 0x00RRGGBB in the buffer
  } cases[] = {
      // light: value (128 + 255) / 2 = 191, saturation 0 / 4; dark: value 128 / 2 = 64
      {107, 0xBFBFBF, 0x404040, 0, 0xBFBFBF},
      {66, 0x404040, 0xBFBFBF, 0, 0x404040},
      {1, 0x808080, 0x808080, 0, 0x808080},
  };
  for (const Case& c : cases) {
    FakeBackBuffer f(PIXFMT_ARGB8888, 10, 10, 10, 10);
    // The gap between the two rectangles makes every side 2 pixels thick. The samples sit near the
    // middle of each side, away from the corners where two sides meet.
    Rect outer{0, 0, 10, 10}, inner{2, 2, 6, 6};
    // Order is top, right, bottom, left. The bottom colour is 0, so that side must stay undrawn in
    // every style.
    const uint32_t colours[4] = {grey, grey, 0, grey};
    const int32_t styles[4] = {c.style, c.style, c.style, c.style};
    port.drawBorder(f.window, f.dc, &outer, &inner, colours, styles);
    EXPECT_EQ(f.Pixel(5, 0), c.top) << c.style;
    EXPECT_EQ(f.Pixel(9, 5), c.right) << c.style;
    EXPECT_EQ(f.Pixel(5, 9), c.bottom) << c.style;
    EXPECT_EQ(f.Pixel(0, 5), c.left) << c.style;
    EXPECT_EQ(f.Pixel(5, 5), 0u);
  }
}

TEST_F(PortTest, FocusOutlineWidths) {
  const uint32_t hl = Os_GetHighlightColour();
  struct Case {
    int32_t width;
    const char* map;
  } cases[] = {
      // rect {4, 4, 2, 2} grown by the width; the one-pixel outline runs width/2 in from the
      // grown rect's left/top and ends width - width/2 in from its right/bottom
      {1, "..........\n..........\n..........\n...####...\n...#..#...\n...#..#...\n...####...\n"
          "..........\n..........\n..........\n"},
      {2, "..........\n..........\n..........\n...#####..\n...#...#..\n...#...#..\n...#...#..\n"
          "...#####..\n..........\n..........\n"},
      {3, "..........\n..........\n..######..\n..#....#..\n..#....#..\n..#....#..\n..#....#..\n"
          "..######..\n..........\n..........\n"},
  };
  // At width 3 the grown rectangle is {1, 1, 8, 8}. Its outline starts at 1 + 1 = 2, and its last
  // pixel is at 9 - 2 = 7, six pixels across.
  for (const Case& c : cases) {
    FakeBackBuffer f(PIXFMT_ARGB8888, 10, 10, 10, 10);
    Rect r{4, 4, 2, 2};
    port.drawFocusOutline(f.window, f.dc, &r, c.width);
    EXPECT_EQ(Map(f, 0), c.map) << c.width;
    // The map only tells drawn from undrawn, so this pins the colour of the drawn pixels.
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 10; ++x) EXPECT_TRUE(f.Pixel(x, y) == 0 || f.Pixel(x, y) == hl);
  }
}

TEST_F(PortTest, MarkersByKind) {
  // Kind 26 is a ring, 42 a filled disc, and 7 shows the full square used for a kind that is
  // neither.
  struct Case {
    int32_t kind;
    const char* map;
  } cases[] = {
      {26, ".##.\n#..#\n#..#\n.##.\n"},
      {42, ".##.\n####\n####\n.##.\n"},
      {7, "####\n####\n####\n####\n"},
  };
  for (const Case& c : cases) {
    FakeBackBuffer f(PIXFMT_ARGB8888, 4, 4, 4, 4);
    Rect r{0, 0, 4, 4};
    port.drawMarker(f.window, f.dc, 0, c.kind, &r, 0xFF0000FF);
    EXPECT_EQ(Map(f, 0), c.map) << c.kind;
    // This pixel is set in all three shapes. The colour's alpha byte does not reach the buffer.
    EXPECT_EQ(f.Pixel(1, 0), 0x0000FFu);
  }
}

TEST_F(PortTest, ScrollAndClip) {
  // A marked pixel at (2, 2) and one at (5, 2); what is uncovered keeps its old pixels.
  struct Case {
    // Moving down by 5 copies 0xAB to (2, 7) and leaves the old one in the uncovered rows. Moving
    // left by 3 brings 0xCD from (5, 2) to (2, 2), while 0xAB leaves the buffer.
    int32_t dx, dy;
    uint32_t at22, at27, at12, at02;
  } cases[] = {{0, 5, 0xAB, 0xAB, 0, 0}, {-3, 0, 0xCD, 0, 0, 0}};
  for (const Case& c : cases) {
    FakeBackBuffer f(PIXFMT_ARGB8888, 10, 10, 10, 10);
    f.SetPixel(2, 2, 0xAB);
    f.SetPixel(5, 2, 0xCD);
    Rect r{0, 0, 10, 10};
    port.scrollRect(f.window, f.dc, &r, c.dx, c.dy);
    EXPECT_EQ(f.Pixel(2, 2), c.at22) << c.dx << "," << c.dy;
    EXPECT_EQ(f.Pixel(2, 7), c.at27) << c.dx << "," << c.dy;
    EXPECT_EQ(f.Pixel(1, 2), c.at12) << c.dx << "," << c.dy;
    EXPECT_EQ(f.Pixel(0, 2), c.at02) << c.dx << "," << c.dy;
  }
  FakeBackBuffer f(PIXFMT_ARGB8888, 10, 10, 10, 10);
  Rect clip{2, 3, 4, 5}, got;
  port.setClip(f.window, f.dc, &clip);
  port.getClip(f.window, f.dc, &got);
  EXPECT_TRUE(Gfx_RectEqual(&clip, &got));
  Rect all{0, 0, 10, 10};
  port.fillRect(f.window, f.dc, &all, 0xFF00FF00);
  // These two pixels lie on either side of the clip's left edge at x = 2, so an edge off by one
  // fails.
  EXPECT_EQ(f.Pixel(1, 3), 0u);
  EXPECT_EQ(f.Pixel(2, 3), 0x00FF00u);
  // Shares no row with the earlier clip, which starts at row 3; intersecting the two would give an
  // empty rectangle instead of this one.
  Rect wider{0, 0, 3, 3};
  port.setClip(f.window, f.dc, &wider);  // replaces, does not narrow
  port.getClip(f.window, f.dc, &got);
  EXPECT_TRUE(Gfx_RectEqual(&wider, &got));
}

TEST_F(PortTest, HugeClipsAndFillsDoNotOverflow) {
  // Far edges past INT32_MAX clamp: the clip reaches the buffer's end; a rectangle whose far edge
  // is before the buffer clips everything away.
  struct Case {
    // A start of 5 plus INT32_MAX overflows and must still reach (9, 9). INT32_MIN plus INT32_MAX
    // is -1, an end before the first pixel, so nothing is drawn. A start of -100 ends far beyond
    // the buffer and leaves it fully open.
    Rect clip;
    uint32_t at00, at55, at99;
  } cases[] = {
      {{5, 5, INT32_MAX, INT32_MAX}, 0, 0x00FF00, 0x00FF00},
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0, 0, 0},
      {{-100, -100, INT32_MAX, INT32_MAX}, 0x00FF00, 0x00FF00, 0x00FF00},
      {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    FakeBackBuffer f(PIXFMT_ARGB8888, 10, 10, 10, 10);
    port.setClip(f.window, f.dc, &c.clip);
    // Its far edge is INT32_MAX - 50, so the fill alone would cover the buffer and the clip
    // decides what stays empty.
    Rect all{-50, -50, INT32_MAX, INT32_MAX};
    port.fillRect(f.window, f.dc, &all, 0xFF00FF00);
    EXPECT_EQ(f.Pixel(0, 0), c.at00) << c.clip.x;
    EXPECT_EQ(f.Pixel(5, 5), c.at55) << c.clip.x;
    EXPECT_EQ(f.Pixel(9, 9), c.at99) << c.clip.x;
  }
}

TEST_F(PortTest, PaintBracketsGoToTheWindow) {
  FakeBackBuffer f(PIXFMT_ARGB8888, 4, 4, 4, 4);
  Rect r{1, 1, 2, 2};
  // Painting is bracketed: begin hands out the window's own device context and raises the depth,
  // and end lowers it again and flushes once.
  EXPECT_EQ(port.beginPaint(f.window, &r), f.dc);
  EXPECT_EQ(f.paintDepth, 1);
  port.endPaint(f.window);
  EXPECT_EQ(f.paintDepth, 0);
  EXPECT_EQ(f.flushes, 1);
  int32_t w = 0, h = 0;
  port.getViewSize(f.window, &w, &h);
  // Both sizes are checked at once: 4 * 10 + 4.
  EXPECT_EQ(w * 10 + h, 44);
}

}  // namespace
