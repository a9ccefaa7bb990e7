// The fill, copy and constant-alpha copy loops: format pairs, transparency, decoded rows, scaling,
// the constant-alpha factor, and the clipping of placements and clips past every edge.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/blit_loops.h"
#include "graphics/colour.h"
#include "graphics/pixel_format.h"
#include "graphics/tests/surface_fixture.h"

namespace {

class BlitLoopsTest : public ::testing::Test {
 protected:
  void SetUp() override { Pix_InitFormatTable(&table_); }
  PixelFormatTable table_;
};

// One source pixel copied 1:1 into one destination pixel.
struct PixelCase {
  int32_t from;
  uint32_t source;
  int32_t to;
  uint32_t before;
  uint32_t after;
};

TEST_F(BlitLoopsTest, CopyConvertsBetweenFormatGroups) {
  const PixelCase cases[] = {
      {PIXFMT_XRGB8888, 0x00FF0000, PIXFMT_ARGB1555, 0x8000, 0x7C00},       // opaque: bit 15 clear
      {PIXFMT_XRGB8888, 0x00123456, PIXFMT_RGB565, 0, 0x11AA},             // 5-6-5 packing
      {PIXFMT_XBGR8888, 0x000000FF, PIXFMT_RGB565, 0, 0xF800},             // red stays red
      {PIXFMT_XBGR8888, 0x00FF0000, PIXFMT_RGB565, 0, 0x001F},             // blue stays blue
      {PIXFMT_ARGB1555, 0x8000 | 0x7C00, PIXFMT_RGB565, 0x1234, 0x1234},   // bit 15: transparent
      {PIXFMT_ARGB1555_SWAPPED, 0x8000 | 0x001F, PIXFMT_XRGB8888, 0xFF445566, 0xFF445566},
      {PIXFMT_ARGB1555, 0x03E0, PIXFMT_XRGB8888, 0, 0x0000F800},  // five bits widened by shifting
      {PIXFMT_R5G5A1B5, 0xF800, PIXFMT_RGB565, 0x1234, 0x1234},            // bit 5 clear: transparent
      {PIXFMT_R5G5A1B5, 0xF820, PIXFMT_XRGB8888, 0, 0x00F80000},
      {PIXFMT_RGB565_SWAPPED, 0xF800, PIXFMT_RGB565, 0, 0xF800},
      {PIXFMT_RGB565, 0x07E0, PIXFMT_RGB565_SWAPPED, 0, 0x07E0},
      {PIXFMT_ARGB8888, 0x00FFFFFF, PIXFMT_XRGB8888, 0xFF010203, 0xFF010203},  // alpha 0
      {PIXFMT_ARGB8888, 0xFF0000FF, PIXFMT_RGB332, 0, 0x03},
      {PIXFMT_RGB332, 0xE0, PIXFMT_ARGB8888, 0, 0xFFE00000},
      {PIXFMT_INDEX8, 5, PIXFMT_XRGB8888, 0xFF010203, 0xFF010203},        // outside the groups
      {PIXFMT_XRGB8888, 0x00FF0000, PIXFMT_INDEX8, 7, 7},
  };
  for (const PixelCase& c : cases) {
    TestBitmap s(&table_, c.from, 1, 1), d(&table_, c.to, 1, 1);
    s.Set([&](int32_t, int32_t) { return c.source; });
    d.Set([&](int32_t, int32_t) { return c.before; });
    const Rect one{0, 0, 1, 1};
    Blit_CopyDispatch(&s.bitmap, &d.bitmap, &one, &one);
    EXPECT_EQ(d.Pixel(0, 0), c.after) << c.from << " -> " << c.to << std::hex << " of " << c.source;
  }
}

TEST_F(BlitLoopsTest, TranslucentSourcesBlendAndPlanesFollow) {
  struct Case {
    int32_t from, to;
    uint32_t source;
    uint8_t sourcePlane;
    uint32_t before;
    uint8_t beforePlane;
  };
  const Case cases[] = {
      {PIXFMT_ARGB8888, PIXFMT_XRGB8888, 0x80FF0000, 0, 0xFF0000FF, 0},
      {PIXFMT_ARGB8888, PIXFMT_RGB565_A8, 0x40FFFFFF, 0, 0x001F, 200},
      {PIXFMT_RGB565_A8, PIXFMT_XRGB8888, 0xF800, 100, 0xFF00FF00, 0},
      {PIXFMT_RGB565_A8, PIXFMT_RGB565_A8, 0xF800, 255, 0x001F, 0},
      {PIXFMT_XRGB8888_A8, PIXFMT_ARGB8888, 0x00FF00, 30, 0x800000FF, 0},
      {PIXFMT_ARGB4444, PIXFMT_RGB565, 0x8F00, 0, 0x07E0, 0},
  };
  for (const Case& c : cases) {
    TestBitmap s(&table_, c.from, 1, 1), d(&table_, c.to, 1, 1);
    s.Set([&](int32_t, int32_t) { return c.source; }, c.sourcePlane);
    d.Set([&](int32_t, int32_t) { return c.before; }, c.beforePlane);
    const bool sPlane = Gfx_FormatHasAlphaPlane(c.from), dPlane = Gfx_FormatHasAlphaPlane(c.to);
    const uint32_t sa = sPlane ? c.sourcePlane : Pix_GetAlpha(c.source, c.from);
    const uint32_t da = dPlane ? c.beforePlane : Pix_GetAlpha(c.before, c.to);
    uint32_t outAlpha = 0;
    const uint32_t expected = sa == 255 ? Pix_ConvertColor(c.source, c.from, c.to)
                                        : Pix_BlendColor(da, c.before, c.to, sa, c.source, c.from, &outAlpha);
    if (sa == 255) outAlpha = 255;
    const Rect one{0, 0, 1, 1};
    Blit_CopyDispatch(&s.bitmap, &d.bitmap, &one, &one);
    EXPECT_EQ(d.Pixel(0, 0), expected) << c.from << " -> " << c.to;
    if (dPlane) {
      EXPECT_EQ(d.Plane(0, 0), outAlpha) << c.from << " -> " << c.to;
    }
  }
}

// A wide ARGB row copied 1:1 goes through whole groups of opaque pixels at once; every pixel must
// come out as the same pixel copied alone, wherever a translucent or transparent one sits.
TEST_F(BlitLoopsTest, WideArgbRowsEqualPixelByPixelCopies) {
  constexpr int32_t W = 53, H = 4;  // three groups of 16 and a tail of 5
  TestBitmap s(&table_, PIXFMT_ARGB8888, W, H);
  s.Set([](int32_t x, int32_t y) {
    const uint32_t rgb = static_cast<uint32_t>(x * 0x030507 + y * 0x110000) & 0xFFFFFFu;
    if (y == 1 && x == 20) return 0x80000000u | rgb;  // translucent inside the second group
    if (y == 2 && x == 50) return rgb;                 // transparent in the tail
    if (y == 3 && x == 15) return 0x01000000u | rgb;   // last pixel of the first group
    return 0xFF000000u | rgb;
  });
  const auto before = [](int32_t x, int32_t y) {
    return (x % 3 == 0 ? 0x40000000u : 0xFF000000u) | static_cast<uint32_t>(x * 0x010101 + y);
  };
  TestBitmap whole(&table_, PIXFMT_ARGB8888, W, H), single(&table_, PIXFMT_ARGB8888, W, H);
  whole.Set(before);
  single.Set(before);
  const Rect all{0, 0, W, H};
  Blit_CopyDispatch(&s.bitmap, &whole.bitmap, &all, &all);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const Rect one{x, y, 1, 1};
      Blit_CopyDispatch(&s.bitmap, &single.bitmap, &all, &one);
      EXPECT_EQ(whole.Pixel(x, y), single.Pixel(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(whole.Pixel(50, 2), before(50, 2));  // a transparent pixel leaves the destination
}

TEST_F(BlitLoopsTest, ScalingPicksNearestColumnsAndDecodedRowsOnly) {
  TestBitmap s(&table_, PIXFMT_RGB565, 10, 40);
  s.Set([](int32_t x, int32_t y) { return static_cast<uint32_t>(x | y << 5); });
  s.bitmap.decodedRows = 10;
  struct Case {
    int32_t pw;
    std::vector<int32_t> columns;  // source column of each destination column
  };
  const Case cases[] = {
      {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {20, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9}},
      {5, {0, 2, 4, 6, 8}},
  };
  for (const Case& c : cases) {
    TestBitmap d(&table_, PIXFMT_RGB565, 20, 40);
    d.Set([](int32_t, int32_t) { return 0xFFFFu; });
    const Rect p{0, 0, c.pw, 40}, k{0, 0, 20, 40};
    Blit_CopyDispatch(&s.bitmap, &d.bitmap, &p, &k);
    for (int32_t x = 0; x < 20; ++x) {
      const uint32_t expected =
          x < static_cast<int32_t>(c.columns.size()) ? static_cast<uint32_t>(c.columns[x] | 9 << 5) : 0xFFFFu;
      EXPECT_EQ(d.Pixel(x, 9), expected) << "P.w " << c.pw << " column " << x;
      EXPECT_EQ(d.Pixel(x, 10), 0xFFFFu) << "undecoded row, P.w " << c.pw;
    }
  }
}

TEST_F(BlitLoopsTest, ConstantAlphaFactorAndAlpha255IsTheCopy) {
  std::mt19937 rng(7);
  const int32_t formats[] = {PIXFMT_XRGB8888, PIXFMT_ARGB8888, PIXFMT_RGB565, PIXFMT_RGB565_A8, PIXFMT_ARGB1555,
                             PIXFMT_RGB565_SWAPPED, PIXFMT_ARGB4444, PIXFMT_RGB332_A8};
  for (int32_t from : formats) {
    for (int32_t to : formats) {
      TestBitmap s(&table_, from, 7, 5), copied(&table_, to, 9, 6), blended(&table_, to, 9, 6);
      s.Set([&](int32_t, int32_t) { return static_cast<uint32_t>(rng()); }, static_cast<int32_t>(rng() & 0xFF));
      const uint32_t seed = rng();
      auto background = [&](int32_t x, int32_t y) { return seed * (x + 1) ^ static_cast<uint32_t>(y * 77); };
      copied.Set(background, 90);
      blended.Set(background, 90);
      const Rect p{1, 0, 8, 6}, k{0, 0, 9, 6};
      Blit_CopyDispatch(&s.bitmap, &copied.bitmap, &p, &k);
      Blit_BlendDispatch(&s.bitmap, &blended.bitmap, &p, &k, 255);
      for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 9; ++x) {
          ASSERT_EQ(blended.Pixel(x, y), copied.Pixel(x, y)) << from << " -> " << to;
          ASSERT_EQ(blended.Plane(x, y), copied.Plane(x, y)) << from << " -> " << to;
        }
    }
  }
  // Alpha 128 on an opaque pixel blends at (255 * 129) >> 8 = 128; alpha 0 changes nothing.
  struct Case {
    int32_t to;
    uint32_t before;
  };
  const Case cases[] = {{PIXFMT_XRGB8888, 0xFF0000FF}, {PIXFMT_RGB565, 0x001F}, {PIXFMT_ARGB8888, 0x400000FF}};
  for (const Case& c : cases) {
    TestBitmap s(&table_, PIXFMT_XRGB8888, 1, 1), d(&table_, c.to, 1, 1);
    s.Set([](int32_t, int32_t) { return 0xFFFF0000u; });
    d.Set([&](int32_t, int32_t) { return c.before; });
    const Rect one{0, 0, 1, 1};
    Blit_BlendDispatch(&s.bitmap, &d.bitmap, &one, &one, 0);
    EXPECT_EQ(d.Pixel(0, 0), c.before);
    Blit_BlendDispatch(&s.bitmap, &d.bitmap, &one, &one, 128);
    EXPECT_EQ(d.Pixel(0, 0), Pix_BlendColor(Pix_GetAlpha(c.before, c.to), c.before, c.to, 128, 0xFFFF0000,
                                            PIXFMT_XRGB8888, nullptr))
        << c.to;
  }
}

TEST_F(BlitLoopsTest, FillByAlpha) {
  struct Case {
    int32_t format;
    uint32_t colour;
  };
  const Case cases[] = {
      {PIXFMT_RGB565_A8, 0x00FF0000}, {PIXFMT_RGB565_A8, 0xFF00FF00}, {PIXFMT_RGB565_A8, 0x80FF0000},
      {PIXFMT_ARGB8888, 0x80FF0000},  {PIXFMT_RGB565_SWAPPED, 0x40FFFFFF}, {PIXFMT_INDEX8, 0xFF000000},
      {PIXFMT_XRGB8888, 0xFF123456},
  };
  for (const Case& c : cases) {
    TestBitmap b(&table_, c.format, 6, 4);
    auto before = [](int32_t x, int32_t y) { return static_cast<uint32_t>(0x1234 + x * 31 + y * 7); };
    b.Set(before, 100);
    const Rect r{1, 1, 3, 2};
    Blit_FillRectLoop(&b.bitmap, &r, c.colour);
    const uint32_t a = c.colour >> 24;
    const bool plane = Gfx_FormatHasAlphaPlane(c.format) != 0;
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3 && c.format != PIXFMT_INDEX8;
        uint32_t expected = before(x, y) & (RefBytes(c.format) == 2 ? 0xFFFF : 0xFFFFFFFF);
        uint32_t expectedPlane = 100;
        if (inside && a == 255) {
          expected = Pix_PackColor16(c.colour, c.format);
          expectedPlane = 255;
        } else if (inside && a != 0) {
          const uint32_t da = plane ? 100 : Pix_GetAlpha(expected, c.format);
          expected = Pix_BlendColor(da, expected, c.format, a, c.colour, PIXFMT_ARGB8888, &expectedPlane);
        }
        if (c.format == PIXFMT_INDEX8) expected = before(x, y) & 0xFF;
        ASSERT_EQ(b.Pixel(x, y), expected) << c.format << std::hex << " " << c.colour << " at " << x << "," << y;
        if (plane) {
          ASSERT_EQ(b.Plane(x, y), expectedPlane) << c.format << " at " << x << "," << y;
        }
      }
  }
}

// Placements and clips past every edge of the destination, and a surface read past both bitmaps:
// only pixels inside the destination, the clip and the placement change.
TEST_F(BlitLoopsTest, CopiesClipToBothBitmaps) {
  TestBitmap s(&table_, PIXFMT_XRGB8888, 8, 8);
  s.Set([](int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(x << 8 | y); });
  const Rect placements[] = {{-4, -4, 8, 8}, {6, 6, 8, 8}, {-3, 5, 16, 16}, {4, -6, 4, 20}, {-100, -100, 300, 300}};
  const Rect clips[] = {{-10, -10, 40, 40}, {-5, 3, 30, 2}, {7, -2, 5, 50}};
  for (const Rect& p : placements) {
    for (const Rect& k : clips) {
      BorrowedBitmap d;
      std::mt19937 rng(3);
      MakeBorrowed(&d, &table_, PIXFMT_XRGB8888, 10, 10, 12, &rng);
      const std::vector<uint8_t> before = d.pixels;
      Blit_CopyDispatch(&s.bitmap, &d.bitmap, &p, &k);
      for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) {
          const bool written = x >= k.x && x < k.x + k.width && y >= k.y && y < k.y + k.height && x >= p.x &&
                               x < p.x + p.width && y >= p.y && y < p.y + p.height;
          uint32_t expected = RefGet(before.data(), d.Stride(), PIXFMT_XRGB8888, x, y);
          if (written) {
            const int64_t sx = static_cast<int64_t>(x - p.x) * 8 / p.width, sy = static_cast<int64_t>(y - p.y) * 8 / p.height;
            expected = 0xFF000000u | static_cast<uint32_t>(sx << 8 | sy);
          }
          ASSERT_EQ(RefGet(d.pixels.data(), d.Stride(), PIXFMT_XRGB8888, x, y), expected) << x << "," << y;
        }
      // The padding past each row and after the last one is untouched.
      for (int32_t y = 0; y < 10; ++y)
        for (int64_t i = 40; i < d.Stride(); ++i) ASSERT_EQ(d.pixels[y * d.Stride() + i], before[y * d.Stride() + i]);
    }
  }
  // The driver's read: device (sx, sy) of the surface to the Rect of a bitmap, past every edge.
  DriverEnv env(PIXFMT_XRGB8888);
  TestSurface surface(env.get(), 8, 8);
  const Rect whole{0, 0, 8, 8};
  Surf_DrawBitmap(surface.handle, 0, 0, &s.bitmap, &whole);
  struct Read {
    int32_t sx, sy;
    Rect r;
  };
  const Read reads[] = {{-3, -3, {0, 0, 10, 10}}, {5, 5, {-2, -2, 14, 14}}, {0, 0, {6, 6, 9, 9}}};
  for (const Read& rd : reads) {
    TestBitmap d(&table_, PIXFMT_XRGB8888, 10, 10);
    d.Set([](int32_t, int32_t) { return 0xFFABCDEFu; });
    Blit_ReadSurfaceBitmap(surface.handle, rd.sx, rd.sy, &d.bitmap, &rd.r);
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        const int32_t ux = x - rd.r.x + rd.sx, uy = y - rd.r.y + rd.sy;
        const bool inR = x >= rd.r.x && x < rd.r.x + rd.r.width && y >= rd.r.y && y < rd.r.y + rd.r.height;
        const bool inSurface = ux >= 0 && ux < 8 && uy >= 0 && uy < 8;
        const uint32_t expected = inR && inSurface ? 0xFF000000u | static_cast<uint32_t>(ux << 8 | uy) : 0xFFABCDEFu;
        ASSERT_EQ(d.Pixel(x, y), expected) << x << "," << y;
      }
  }
}

}  // namespace

namespace {

// The inline opaque-destination blends are Pix_BlendColor's arithmetic exactly.
TEST(BlitInlineBlends, EqualTheGeneralBlend) {
  std::mt19937 rng(11);
  for (int32_t i = 0; i < 200000; ++i) {
    const uint32_t d = rng(), s = rng(), a = 1 + rng() % 254;
    for (int32_t did : {PIXFMT_XRGB8888, PIXFMT_ARGB8888}) {
      for (int32_t sid : {PIXFMT_XRGB8888, PIXFMT_ARGB8888}) {
        const uint32_t dv = did == PIXFMT_ARGB8888 ? d | 0xFF000000u : d;
        ASSERT_EQ(Pix_BlendOpaque32(dv, s, a), Pix_BlendColor(255, dv, did, a, s, sid, nullptr)) << a;
      }
    }
    ASSERT_EQ(Pix_BlendOpaque565(d & 0xFFFF, s & 0xFFFF, a),
              Pix_BlendColor(255, d & 0xFFFF, PIXFMT_RGB565, a, s & 0xFFFF, PIXFMT_RGB565, nullptr))
        << a;
  }
}

}  // namespace
