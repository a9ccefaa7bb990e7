// Offscreen surfaces and the bitmap surface driver: mapping, clips, tiles, locks and runs, the
// manager's handles and mirror calls, markers, clears, bitmap placement, frames and text.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/blit_loops.h"
#include "graphics/border_painter.h"
#include "graphics/colour.h"
#include "graphics/font_choice.h"
#include "graphics/pixel_format.h"
#include "graphics/tests/surface_fixture.h"

namespace {

// EXPECT_EQ inside gtest does not find an operator declared in this unnamed namespace, so Rects
// are compared as EXPECT_TRUE(a == b). A failure then prints no values unless the check streams
// them itself.
bool operator==(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A surface of logical size lw x lh over a device of dw x dh: coordinates scale by dw / lw across
// and dh / lh down. in is logical, out is the expected device Rect.
struct MapCase {
  int32_t lw, lh, dw, dh;
  Rect in;
  int32_t mode;
  Rect out;
};

TEST(SurfaceMapping, LogicalToDevice) {
  const MapCase cases[] = {
      {20, 20, 20, 20, {3, 4, 5, 6}, SURF_MAP_TRUNCATE, {3, 4, 5, 6}},
      {20, 20, 20, 20, {3, 4, 5, 6}, SURF_MAP_ROUND_UP, {3, 4, 5, 6}},
      {2, 2, 3, 3, {0, 0, 3, 3}, SURF_MAP_ROUND_UP, {0, 0, 5, 5}},  // 4.5 rounds up
      {2, 2, 3, 3, {0, 0, 3, 3}, SURF_MAP_TRUNCATE, {0, 0, 4, 4}},
      {30, 30, 10, 10, {4, 4, 1, 1}, SURF_MAP_TRUNCATE, {1, 1, 1, 1}},  // never below one pixel
      {30, 30, 10, 10, {4, 4, 0, 0}, SURF_MAP_TRUNCATE, {1, 1, 0, 0}},  // width 0 stays 0
      {30, 30, 10, 10, {-7, 0, 3, 3}, SURF_MAP_TRUNCATE, {-2, 0, 1, 1}},  // toward zero
  };
  // Declared before the surfaces that are made from its pointer, so it is destroyed after them.
  DriverEnv env(PIXFMT_ARGB8888);
  for (const MapCase& c : cases) {
    TestSurface s(env.get(), c.lw, c.lh, c.dw, c.dh);
    Rect out{};
    Surf_MapRectToDevice(s.handle, &c.in, &out, c.mode);
    EXPECT_TRUE(out == c.out) << c.lw << "->" << c.dw << " (" << c.in.x << "," << c.in.width << ") gives " << out.x
                              << "," << out.y << "," << out.width << "," << out.height;
    Rect same = c.in;  // in and out may be one Rect
    Surf_MapRectToDevice(s.handle, &same, &same, c.mode);
    EXPECT_TRUE(same == c.out);
  }
  // A logical width of 0 leaves no scale to divide by. The call must then leave the output Rect as
  // it was, which the nines show.
  TestSurface empty(env.get(), 0, 10, 4, 4);
  Rect untouched{9, 9, 9, 9};
  const Rect in{1, 1, 1, 1};
  Surf_MapRectToDevice(empty.handle, &in, &untouched, SURF_MAP_TRUNCATE);
  EXPECT_TRUE(untouched == (Rect{9, 9, 9, 9}));
}

TEST(SurfaceClip, OutsideLeavesZeroClipsAndDrawsNothing) {
  DriverEnv env(PIXFMT_ARGB8888);
  TestSurface s(env.get(), 40, 40, 20, 20);
  Rect logical, device;
  Surf_GetClip(s.handle, &logical);
  Surf_GetDeviceClip(s.handle, &device);
  EXPECT_TRUE(logical == (Rect{0, 0, 40, 40}));
  EXPECT_TRUE(device == (Rect{0, 0, 20, 20}));

  // Logical width 50 is cut at the surface's edge to 40 - 10 = 30. On the half-size device the
  // height 5 becomes 2.5 and is rounded up to 3, so the device clip does not lose a partly covered
  // row.
  const Rect half{10, 10, 50, 5};
  Surf_SetClip(s.handle, &half);
  Surf_GetClip(s.handle, &logical);
  Surf_GetDeviceClip(s.handle, &device);
  EXPECT_TRUE(logical == (Rect{10, 10, 30, 5}));
  EXPECT_TRUE(device == (Rect{5, 5, 15, 3}));

  // A clip that misses the surface is stored as all zeros, and that must mean "draw nothing", not
  // "no clip". The fill, the border and the marker below each have to respect it, so the cleared
  // surface stays zero.
  const Rect outside{100, 100, 10, 10};
  Surf_SetClip(s.handle, &outside);
  Surf_GetClip(s.handle, &logical);
  Surf_GetDeviceClip(s.handle, &device);
  EXPECT_TRUE(logical == (Rect{0, 0, 0, 0}));
  EXPECT_TRUE(device == (Rect{0, 0, 0, 0}));
  const Rect all{0, 0, 40, 40};
  Surf_FillRect(s.handle, &all, 0xFFFF0000, SURF_MAP_TRUNCATE);
  const uint32_t colours[4] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
  const int32_t styles[4] = {BLIT_BORDER_SOLID, BLIT_BORDER_SOLID, BLIT_BORDER_SOLID, BLIT_BORDER_SOLID};
  const Rect inner{4, 4, 30, 30};
  Surf_DrawBorder(s.handle, &all, &inner, colours, styles);
  Surf_DrawMarker(s.handle, BLIT_MARKER_DISC, &all, 0xFF00FF00);
  for (uint32_t v : s.Pixels()) ASSERT_EQ(v, 0u);
}

// A driver whose only drawing slot records its calls: the tiles, and the null slots.
std::vector<std::pair<int32_t, int32_t>> g_drawAt;
// Filled in step with g_drawAt: entry i of both lists describes the same call. Both must be
// cleared before a new sequence is recorded.
std::vector<Rect> g_drawSource;
// The slot is a plain function pointer and can carry no state, hence the globals. The source Rect
// is copied, so the record does not depend on the caller's pointer after the call.
void RecordDraw(MemHandle, int32_t x, int32_t y, Bitmap*, const Rect* source) {
  g_drawAt.emplace_back(x, y);
  g_drawSource.push_back(*source);
}

TEST(SurfaceTiles, RepeatFromNegativeOffsetAndSingleTiles) {
  DriverEnv env(PIXFMT_ARGB8888);
  // Starts from the working driver's table, so creating, clearing and locking surfaces still work;
  // just the three slots set below differ.
  SurfaceDriverOps ops = env.get()->ops;
  ops.drawBitmap = RecordDraw;
  ops.fillRect = nullptr;
  ops.nextRun = nullptr;
  SurfaceEnv recording{};
  recording.formats = env.get()->formats;
  ASSERT_EQ(Surf_InitDriver(&recording, PIXFMT_ARGB8888, &ops), 1);
  EXPECT_EQ(recording.textHook, nullptr);
  // Format 0 is refused, and the refused call must not have installed the ops: createSurface is
  // still null in the zeroed env.
  SurfaceEnv refused{};
  EXPECT_EQ(Surf_InitDriver(&refused, 0, &ops), 0);
  EXPECT_EQ(refused.ops.createSurface, nullptr);

  TestSurface s(&recording, 100, 100);
  TestBitmap tile(&recording.formats, PIXFMT_ARGB8888, 10, 10);
  struct Case {
    int32_t dx, dy, rx, ry;
    std::vector<Rect> draws;  // (x, y) and the source's (x, y, w, h) share one Rect each: x, y, w, h
    std::vector<std::pair<int32_t, int32_t>> sources;
  };
  // First case: tiles of 10 from x = -3 cover -3..7, 7..17 and 17..27. Cut to the area's 25
  // columns they are 7, 10 and 8 wide, and the first is read from column 3. Second case: repeating
  // across also fills to the left of the offset, so from 23 the tiles step back to 13, 3 and -7,
  // and the last of these shows only its columns 7 to 9. With ry 0 there is one row of tiles.
  const Case cases[] = {
      {-3, 0, 1, 1,
       {{0, 0, 7, 10}, {7, 0, 10, 10}, {17, 0, 8, 10}, {0, 10, 7, 10}, {7, 10, 10, 10}, {17, 10, 8, 10},
        {0, 20, 7, 5}, {7, 20, 10, 5}, {17, 20, 8, 5}},
       {{3, 0}, {0, 0}, {0, 0}, {3, 0}, {0, 0}, {0, 0}, {3, 0}, {0, 0}, {0, 0}}},
      {23, 0, 1, 0, {{0, 0, 3, 10}, {3, 0, 10, 10}, {13, 0, 10, 10}, {23, 0, 2, 10}}, {{7, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {-3, -4, 0, 0, {{0, 0, 7, 6}}, {{3, 4}}},
      {30, 0, 0, 0, {}, {}},  // a single tile wholly outside draws nothing
  };
  const Rect area{0, 0, 25, 25};
  for (const Case& c : cases) {
    g_drawAt.clear();
    g_drawSource.clear();
    Surf_TileBitmap(s.handle, &tile.bitmap, &area, c.dx, c.dy, c.rx, c.ry);
    ASSERT_EQ(g_drawAt.size(), c.draws.size()) << c.dx;
    for (size_t i = 0; i < c.draws.size(); ++i) {
      EXPECT_EQ(g_drawAt[i], std::make_pair(c.draws[i].x, c.draws[i].y)) << c.dx << " tile " << i;
      EXPECT_TRUE(g_drawSource[i] == (Rect{c.sources[i].first, c.sources[i].second, c.draws[i].width,
                                           c.draws[i].height}))
          << c.dx << " tile " << i;
    }
  }
  // A huge Rect costs what the surface's area costs: only tiles that can reach it are drawn.
  TestSurface small(&recording, 20, 20);
  // The corner is a multiple of 10, so tiles fall on multiples of 10 of the surface: starts -10, 0
  // and 10 on each axis give 3 x 3 = 9 calls. Walking the whole Rect would take 200 million tiles
  // along each axis.
  const Rect huge{-1000000000, -1000000000, 2000000000, 2000000000};
  g_drawAt.clear();
  g_drawSource.clear();
  Surf_TileBitmap(small.handle, &tile.bitmap, &huge, 0, 0, 1, 1);
  EXPECT_EQ(g_drawAt.size(), 9u);  // 2 x 2 tiles of 10 over 20 x 20, and those ending at 0
  for (const auto& at : g_drawAt) EXPECT_TRUE(at.first % 10 == 0 && at.first >= -10 && at.first < 20) << at.first;
  // Null slots do nothing and the run calls answer null.
  Surf_FillRect(s.handle, &area, 0xFFFFFFFF, SURF_MAP_TRUNCATE);
  // The lock slot was kept, so locking succeeds and only the run call has a null slot. The -1 in
  // rows shows that the outputs are left unwritten when null is returned.
  PixelCursor cursor;
  const Rect some{0, 0, 4, 4};
  ASSERT_NE(Surf_LockRect(s.handle, &some, &cursor), nullptr);
  int32_t rows = -1, pitch = -1;
  EXPECT_EQ(Surf_NextRun(&cursor, &rows, &pitch), nullptr);
  EXPECT_EQ(rows, -1);
  Surf_Unlock(s.handle, &cursor);
}

TEST(SurfaceLocks, RunsAndRowsOfALockedRect) {
  struct Case {
    int32_t format;
    Rect rect;
    int32_t runRows;
  };
  // The surface is 20 x 40. Rows 5 to 39 make 35, the most that fit below row 5; the last case
  // asks for 30 rows from row 30 and gets 40 - 30 = 10.
  const Case cases[] = {
      {PIXFMT_ARGB8888, {0, 0, 20, 10}, 10},
      {PIXFMT_RGB565_A8, {3, 5, 4, 35}, 35},
      {PIXFMT_RGB565_A8, {3, 30, 4, 30}, 10},  // clipped to the bitmap
  };
  for (const Case& c : cases) {
    DriverEnv env(c.format);
    TestSurface s(env.get(), 20, 40);
    PixelCursor cursor;
    // The returned base is the start of the whole bitmap, not of the locked Rect; the run address
    // checked below adds the Rect's row and column to it.
    uint8_t* base = Surf_LockRect(s.handle, &c.rect, &cursor);
    ASSERT_NE(base, nullptr);
    int32_t rows = 0, pitch = 0, alphaStride = 0;
    uint8_t* alpha = nullptr;
    // One run covers all the rows of the locked part, so the second call further down must return
    // null, which ends a caller's loop.
    uint8_t* run = Surf_NextRunAlpha(&cursor, &rows, &pitch, &alpha, &alphaStride);
    const int32_t bpp = RefBytes(c.format);
    EXPECT_EQ(run, base + static_cast<int64_t>(c.rect.y) * cursor.stride + c.rect.x * bpp);
    EXPECT_EQ(rows, c.runRows);
    // The pitch counts pixels while the cursor's stride counts bytes, so code stepping a typed
    // pixel pointer must use the pitch.
    EXPECT_EQ(pitch, cursor.stride / bpp);
    if (c.format == PIXFMT_RGB565_A8) {
      EXPECT_EQ(alpha, cursor.alpha + static_cast<int64_t>(c.rect.y) * alphaStride + c.rect.x);
    }
    EXPECT_EQ(Surf_NextRun(&cursor, &rows, &pitch), nullptr);
    Surf_Unlock(s.handle, &cursor);

    // Rows one at a time, and addresses inside the Rect.
    ASSERT_NE(Blit_LockSurfaceRect(s.handle, &c.rect, &cursor), nullptr);
    // Blit_PixelAddress takes coordinates relative to the locked Rect, so row number count of the
    // walk has to equal the address of (0, count). The walk ends with null after the clipped row
    // count, not the requested one.
    int32_t count = 0;
    uint8_t* planeRow = nullptr;
    while (uint8_t* row = Blit_NextRowAlpha(&cursor, &planeRow)) {
      EXPECT_EQ(row, Blit_PixelAddress(&cursor, 0, count));
      ++count;
    }
    EXPECT_EQ(count, c.runRows);
    // The pixel address must be the same with or without the plane output. The plane address adds
    // the Rect's own origin: column 2, row 1 of the Rect is rect.x + 2, rect.y + 1 of the plane.
    uint8_t* alphaAt = nullptr;
    EXPECT_EQ(Blit_PixelAddressAlpha(&cursor, 2, 1, &alphaAt), Blit_PixelAddress(&cursor, 2, 1));
    if (cursor.alpha) {
      EXPECT_EQ(alphaAt, cursor.alpha + (cursor.rect.y + 1) * cursor.alphaStride + cursor.rect.x + 2);
    }
    Blit_UnlockSurface(s.handle, &cursor);
  }
  // A Rect wholly outside locks nothing, and its unlock does nothing.
  DriverEnv env(PIXFMT_ARGB8888);
  TestSurface s(env.get(), 20, 40);
  PixelCursor cursor;
  // The surface is 20 wide, so x = 25 misses it. The test sets nothing in the cursor itself: after
  // a refused lock, both the unlock and the run call must still be able to work with it, and null
  // outputs are accepted because there is no run to report.
  const Rect outside{25, 0, 5, 5};
  EXPECT_EQ(Surf_LockRect(s.handle, &outside, &cursor), nullptr);
  Surf_Unlock(s.handle, &cursor);
  EXPECT_EQ(Surf_NextRun(&cursor, nullptr, nullptr), nullptr);
}

TEST(SurfaceDriver, IntSqrt) {
  // The result is the root rounded down, as 300 gives 17 (17 * 17 = 289, 18 * 18 = 324). Negative
  // input gives 0.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {255, 15}, {256, 16}, {300, 17}, {-4, 0},
                                               {1, 1}, {3, 1}, {4, 2}, {65535, 255}, {65536, 256}};
  for (auto [n, root] : cases) EXPECT_EQ(Blit_IntSqrt(n), root) << n;
  // Tests each value up to 70000, then strides of 999983 up to the top of the range. The 64-bit
  // types matter: near INT32_MAX the root is 46340, and 46341 squared no longer fits in 32 bits,
  // nor would the last step of n.
  for (int64_t n = 0; n <= INT32_MAX; n += (n < 70000 ? 1 : 999983)) {
    const int64_t r = Blit_IntSqrt(static_cast<int32_t>(n));
    ASSERT_TRUE(r * r <= n && (r + 1) * (r + 1) > n) << n;
  }
}

TEST(SurfaceDriver, DiscAndCircleMarkers) {
  DriverEnv env(PIXFMT_ARGB8888);
  TestSurface s(env.get(), 16, 16);
  const Rect box{0, 0, 10, 10};
  Surf_DrawMarker(s.handle, BLIT_MARKER_DISC, &box, 0xFF00FF00);
  // Gives the first and last green column of a row, or (-1, -1) for a row without green. A gap
  // between the two would not show.
  auto columns = [&](int32_t y) {
    std::pair<int32_t, int32_t> span{-1, -1};
    for (int32_t x = 0; x < 16; ++x) {
      if (s.Pixel(x, y) == 0xFF00FF00) {
        if (span.first < 0) span.first = x;
        span.second = x;
      }
    }
    return span;
  };
  // The box's centre is row 5, and the rows at equal distance from it, 0 and 10, have the same
  // span. Row 11 is the first one checked that stays blank.
  EXPECT_EQ(columns(0), std::make_pair(3, 6));
  EXPECT_EQ(columns(5), std::make_pair(0, 9));
  EXPECT_EQ(columns(10), std::make_pair(3, 6));
  EXPECT_EQ(columns(11), std::make_pair(-1, -1));

  TestSurface ring(env.get(), 8, 8);
  const Rect small{2, 2, 2, 2};  // centre (3, 3), radius 1
  Surf_DrawMarker(ring.handle, BLIT_MARKER_CIRCLE, &small, 0xFFFF0000);
  std::vector<std::pair<int32_t, int32_t>> painted;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      if (ring.Pixel(x, y) != 0) painted.emplace_back(x, y);
  // Entries are (x, y), collected row by row, so the order of the expected list matters. At radius
  // 1 the ring shrinks to two pixels of the centre row.
  EXPECT_EQ(painted, (std::vector<std::pair<int32_t, int32_t>>{{2, 3}, {3, 3}}));

  // A marker far larger than the surface paints what falls inside it, and costs only its rows.
  TestSurface under(env.get(), 8, 8);
  // The centre is -1000000000 + 1000000002 = 2 on both axes, so the 8 x 8 surface lies deep inside
  // the disc. The radius squared is about 10^18, far beyond 32 bits, so the marker arithmetic has
  // to be wider than that.
  const Rect hugeDisc{-1000000000, -1000000000, 2000000004, 2000000004};
  Surf_DrawMarker(under.handle, BLIT_MARKER_DISC, &hugeDisc, 0xFF00FF00);
  for (uint32_t v : under.Pixels()) EXPECT_EQ(v, 0xFF00FF00u);
  // Without this clear the disc's green would still be there, and the blank check for the ring
  // would fail.
  Surf_Clear(under.handle, 0);
  Surf_DrawMarker(under.handle, BLIT_MARKER_CIRCLE, &hugeDisc, 0xFF00FF00);
  for (uint32_t v : under.Pixels()) EXPECT_EQ(v, 0u);  // the ring passes far outside

  // Any other kind is a filled square.
  TestSurface square(env.get(), 8, 8);
  Surf_DrawMarker(square.handle, 7, &small, 0xFF0000FF);
  EXPECT_EQ(square.Pixel(2, 2), 0xFF0000FFu);
  EXPECT_EQ(square.Pixel(3, 3), 0xFF0000FFu);
  EXPECT_EQ(square.Pixel(4, 4), 0u);
}

TEST(SurfaceDriver, ClearWithAlphaOnAPlaneFormat) {
  struct Case {
    int32_t format;
    uint32_t colour;
    uint32_t pixel;
    uint8_t plane;
  };
  // With a plane format the colour goes into the 565 pixel unscaled and the alpha into the plane:
  // 0x80FF0000 gives full red 0xF800 and 128. Alpha 0 clears the pixel to 0 too, dropping the
  // colour given. The plane column means nothing for ARGB8888 and is not compared there.
  const Case cases[] = {
      {PIXFMT_RGB565_A8, 0x80FF0000, 0xF800, 128},
      {PIXFMT_RGB565_A8, 0xFF00FF00, 0x07E0, 255},
      {PIXFMT_RGB565_A8, 0x0012FF34, 0, 0},
      {PIXFMT_ARGB8888, 0x80FF0000, 0x80FF0000, 0},
      {PIXFMT_ARGB8888, 0x00FFFFFF, 0, 0},
  };
  for (const Case& c : cases) {
    DriverEnv env(c.format);
    TestSurface s(env.get(), 5, 3);
    // An opaque first clear makes the zero results meaningful: a second clear that skipped the
    // pixels or the plane would leave these values behind.
    Surf_Clear(s.handle, 0xFF123456);  // something to clear away
    Surf_Clear(s.handle, c.colour);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        ASSERT_EQ(s.Pixel(x, y), c.pixel) << std::hex << c.colour;
        if (c.format == PIXFMT_RGB565_A8) {
          ASSERT_EQ(s.Plane(x, y), c.plane) << std::hex << c.colour;
        }
      }
  }
}

TEST(SurfaceDriver, BitmapPartLandsAtItsPosition) {
  DriverEnv env(PIXFMT_ARGB8888);
  TestSurface s(env.get(), 40, 20);
  TestBitmap b(&env.get()->formats, PIXFMT_XRGB8888, 10, 10);
  // Each pixel names its own origin, column in the green byte and row in the blue, so a read from
  // the surface tells which bitmap pixel landed there.
  b.Set([](int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(x << 8 | y); });
  const Rect source{3, 0, 7, 10};
  Surf_DrawBitmap(s.handle, 20, 5, &b.bitmap, &source);
  // Source column 3 lands at x = 20, so x shows column x - 17, and the 7 columns end at 26.
  // Surface row 7 is bitmap row 7 - 5 = 2.
  for (int32_t x = 18; x < 30; ++x) {
    const uint32_t expected = (x >= 20 && x <= 26) ? 0xFF000000u | static_cast<uint32_t>((x - 17) << 8 | 2) : 0u;
    EXPECT_EQ(s.Pixel(x, 7), expected) << x;
  }
  EXPECT_EQ(s.Pixel(20, 4), 0u);
  EXPECT_EQ(s.Pixel(20, 14), 0xFF000309u);
  EXPECT_EQ(s.Pixel(20, 15), 0u);

  // Halved: the part still starts with column 3, where truncation alone would start it at 2 (the
  // placement grows by the lost pixel).
  TestSurface half(env.get(), 40, 20, 20, 10);
  Surf_DrawBitmap(half.handle, 21, 4, &b.bitmap, &source);
  // Logical 21 halves to 10.5 and is cut to 10, so column 9 must stay blank while column 10
  // already shows the part.
  EXPECT_EQ(half.Pixel(9, 2), 0u);
  EXPECT_EQ(half.Pixel(10, 2) >> 8 & 0xFF, 3u);
}

TEST(SurfaceDriver, FrameBandAndTextHook) {
  DriverEnv env(PIXFMT_ARGB8888);
  TestSurface s(env.get(), 40, 40);
  const Rect rect{10, 10, 20, 20};
  // The band lies outside the Rect: width 2 takes it from 10..30 out to 8..32, and the Rect itself
  // must stay untouched. A solid band would be 24 * 24 - 20 * 20 = 176 pixels, so fewer than that
  // means gaps.
  Surf_DrawFrame(s.handle, &rect, 0xFF000000, 2);
  int32_t painted = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      if (s.Pixel(x, y) == 0) continue;
      ++painted;
      const bool inOuter = x >= 8 && x < 32 && y >= 8 && y < 32;
      const bool inInner = x >= 10 && x < 30 && y >= 10 && y < 30;
      ASSERT_TRUE(inOuter && !inInner) << x << "," << y;
    }
  EXPECT_GT(painted, 40);
  EXPECT_LT(painted, 24 * 24 - 20 * 20);  // dotted: gaps are left

  // No hook: nothing changes.
  const std::vector<uint32_t> before = s.Pixels();
  Surf_DrawText(s.handle, nullptr, nullptr, "abc", 3, 0, 0, 0, 20, 8, 0xFFFFFFFF, 0);
  EXPECT_EQ(s.Pixels(), before);
}

// The stand-in renderer of the tests: fills the text box (inside the clip) with the colour.
Rect g_hookBox, g_hookClip;
// Keeps the box and clip of the last call only. The box arrives unclipped, so the hook cuts it to
// the clip itself and fills nothing when the two do not meet.
void FillBoxHook(void*, Bitmap* bitmap, void*, const char*, int32_t, intptr_t, int32_t x, int32_t y, int32_t w,
                 int32_t h, uint32_t colour, intptr_t, const Rect* clip) {
  g_hookBox = Rect{x, y, w, h};
  g_hookClip = *clip;
  Rect k;
  if (Gfx_RectIntersect(&g_hookBox, clip, &k)) Blit_FillRectLoop(bitmap, &k, colour);
}

TEST(SurfaceDriver, TextGoesToTheHookInDevicePixels) {
  DriverEnv env(PIXFMT_ARGB8888);
  env.get()->textHook = FillBoxHook;
  TestSurface s(env.get(), 40, 40, 20, 20);
  // Halved, the clip ends at device row 10 while the text box covers rows 8 to 11. Row 8 is
  // therefore painted and row 10 is not, although the box passed to the hook keeps its full
  // height.
  const Rect clip{0, 0, 40, 20};
  Surf_SetClip(s.handle, &clip);
  Surf_DrawText(s.handle, nullptr, nullptr, "abc", 3, 0, 4, 16, 10, 8, 0xFF0000FF, 0);
  EXPECT_TRUE(g_hookBox == (Rect{2, 8, 5, 4}));
  EXPECT_TRUE(g_hookClip == (Rect{0, 0, 20, 10}));
  EXPECT_EQ(s.Pixel(2, 8), 0xFF0000FFu);
  EXPECT_EQ(s.Pixel(2, 10), 0u);  // below the clip
}

// ---- Surface manager -------------------------------------------------------------------------------

// The control root as the manager sees it, standing in for the painting layer's.
struct FakeRoot {
  // Each test gets a new root with a zeroed manager; Surf_InitManager fills it in during SetUp.
  SurfaceManager manager{};
  SurfaceTextHook hook = nullptr;
  int32_t minText = 6;
  int32_t fontsMade = 0, fontsReleased = 0;
  int32_t lastFontSize = 0;
};
// These casts hold only while a ControlRoot is reached through the ops table alone. Code that read
// a member of the root directly would be reading a FakeRoot.
FakeRoot* AsFake(ControlRoot* root) { return reinterpret_cast<FakeRoot*>(root); }
ControlRoot* AsRoot(FakeRoot* fake) { return reinterpret_cast<ControlRoot*>(fake); }

// The lambdas capture nothing, so they convert to plain function pointers, and their state comes
// from the root passed in.
const SurfaceRootOps FAKE_ROOT_OPS = {
    .manager = [](ControlRoot* r) { return &AsFake(r)->manager; },
    .displayFormat = [](ControlRoot*) { return PIXFMT_ARGB8888; },
    .textHook = [](ControlRoot* r) { return AsFake(r)->hook; },
    .minTextSize = [](ControlRoot* r) { return AsFake(r)->minText; },
    .hostView = [](ControlRoot* r) -> void* { return r; },
    .fontTable = [](ControlRoot*) -> const HostFontTable* { return nullptr; },
    .createFont = [](ControlRoot* r, const FontDescription* request) -> void* {
      AsFake(r)->lastFontSize = request->size;
      // The running count doubles as the font handle. It is raised first, so the first font is 1
      // and not null, but it must not be dereferenced.
      return reinterpret_cast<void*>(static_cast<intptr_t>(++AsFake(r)->fontsMade));
    },
    .releaseFont = [](ControlRoot* r, void*) { ++AsFake(r)->fontsReleased; },
};

class SurfaceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ops must be in place first, since they are the manager's only way into the fake root.
    // TearDown goes in reverse: the manager is shut down while the ops still work, then they are
    // removed.
    Surf_SetRootOps(&FAKE_ROOT_OPS);
    ASSERT_EQ(Surf_InitManager(AsRoot(&root_)), 1);
  }
  void TearDown() override {
    Surf_ShutdownManager(AsRoot(&root_));
    Surf_SetRootOps(nullptr);
  }
  // A handle entered as an active mirror.
  MemHandle Mirror(int32_t w, int32_t h) {
    // Makes a surface a mirror in two steps: the active flag, and an entry in the manager's list,
    // which holds handles as integer words. The pixels are cleared first so tests can expect 0
    // where nothing was drawn. The test deletes the handle itself.
    MemHandle handle = Surf_NewSurface(AsRoot(&root_), w, h);
    EXPECT_NE(handle, nullptr);
    Surf_ClearSurface(handle, 0);
    static_cast<SurfaceHandle*>(handle->block)->mirrorActive = 1;
    EXPECT_NE(List_InsertWordBefore(&root_.manager.mirrors, 0, reinterpret_cast<intptr_t>(handle)), 0);
    return handle;
  }
  // There are two levels of handle: the manager's handle holds a SurfaceHandle record, whose
  // surface member is the driver's handle that Blit_LockSurface takes.
  MemHandle SurfaceOf(MemHandle handle) { return static_cast<SurfaceHandle*>(handle->block)->surface; }
  FakeRoot root_;
};

TEST_F(SurfaceManagerTest, ViewCallsWithoutMirrorsDrawNothing) {
  // With no mirror to ask, the clip call leaves the caller's Rect alone, so callers must set it
  // beforehand.
  Rect out{1, 2, 3, 4};
  Surf_GetViewClip(AsRoot(&root_), &out);
  EXPECT_TRUE(out == (Rect{1, 2, 3, 4}));
  // Created through the manager but never entered as a mirror, so the view fill below must not
  // reach it.
  MemHandle idle = Surf_NewSurface(AsRoot(&root_), 10, 10);
  ASSERT_NE(idle, nullptr);
  Surf_ClearSurface(idle, 0);
  const Rect all{0, 0, 10, 10};
  Surf_FillViewRect(AsRoot(&root_), &all, 0xFFFFFFFF);
  PixelCursor c;
  uint8_t* p = Blit_LockSurface(SurfaceOf(idle), &c);
  EXPECT_EQ(RefGet(p, c.stride, c.formatId, 5, 5), 0u);
  Blit_UnlockSurface(SurfaceOf(idle), &c);
  Surf_DeleteSurface(idle);
}

TEST_F(SurfaceManagerTest, MirrorsRepeatTheViewsDrawing) {
  MemHandle a = Mirror(20, 20);
  MemHandle b = Mirror(20, 20);
  const Rect rect{2, 2, 4, 4};
  Surf_FillViewRect(AsRoot(&root_), &rect, 0xFF00FF00);
  const Rect clip{0, 0, 5, 6};
  Surf_SetViewClip(AsRoot(&root_), &clip);
  Rect out{};
  Surf_GetViewClip(AsRoot(&root_), &out);
  EXPECT_TRUE(out == clip);
  // A marker of an unlisted kind fills its box, here row 3 across 20 columns, which the clip cuts
  // to columns 0 to 4. So (4, 3) turns red, (5, 3) keeps the green of the earlier fill, and (6, 3)
  // was never painted.
  const Rect row{0, 3, 20, 1};
  Surf_DrawViewMarker(AsRoot(&root_), 7, &row, 0xFFFF0000);  // square marker, clipped
  for (MemHandle h : {a, b}) {
    PixelCursor c;
    uint8_t* p = Blit_LockSurface(SurfaceOf(h), &c);
    EXPECT_EQ(RefGet(p, c.stride, c.formatId, 2, 2), 0xFF00FF00u);
    EXPECT_EQ(RefGet(p, c.stride, c.formatId, 4, 3), 0xFFFF0000u);
    EXPECT_EQ(RefGet(p, c.stride, c.formatId, 5, 3), 0xFF00FF00u);
    EXPECT_EQ(RefGet(p, c.stride, c.formatId, 6, 3), 0u);
    Blit_UnlockSurface(SurfaceOf(h), &c);
  }
  // A bitmap's part at the view's Rect, a border, and tiles (none for an empty bitmap).
  TestBitmap bitmap(&root_.manager.env.formats, PIXFMT_XRGB8888, 4, 4);
  bitmap.Set([](int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(x << 4 | y); });
  // The 5 x 6 clip is still set and would hide everything drawn from here on, so it is widened to
  // the whole surface.
  const Rect wide{0, 0, 20, 20};
  Surf_SetViewClip(AsRoot(&root_), &wide);
  const Rect dest{10, 10, 2, 2};
  // The last two arguments pick the bitmap's start, column 1, row 2. With column in the high digit
  // and row in the low one, (10, 10) shows 0x12 and (11, 11) shows 0x23; x = 12 is past the 2 x 2
  // destination.
  Surf_DrawViewBitmap(AsRoot(&root_), &bitmap.bitmap, &dest, 1, 2);
  const Rect outer{0, 14, 6, 6}, inner{1, 15, 4, 4};
  const uint32_t colours[4] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
  const int32_t styles[4] = {BLIT_BORDER_SOLID, BLIT_BORDER_SOLID, BLIT_BORDER_SOLID, BLIT_BORDER_SOLID};
  Surf_DrawViewBorder(AsRoot(&root_), &outer, &inner, colours, styles);
  // A bitmap of width 0 gives the tiling no step to advance by, so the call has to return without
  // drawing.
  TestBitmap empty(&root_.manager.env.formats, PIXFMT_XRGB8888, 0, 4);
  const Rect tiles{14, 0, 6, 6};
  Surf_TileViewBitmap(AsRoot(&root_), &empty.bitmap, &tiles, 0, 0, 1, 1);
  // Tiles 4 wide with offset -1 start at x = 13 and 17. Column 14 therefore shows bitmap column 1,
  // and 17 begins a new tile with column 0. With no repeat down, row 4 stays blank.
  Surf_TileViewBitmap(AsRoot(&root_), &bitmap.bitmap, &tiles, -1, 0, 1, 0);
  for (MemHandle h : {a, b}) {
    PixelCursor c;
    uint8_t* p = Blit_LockSurface(SurfaceOf(h), &c);
    EXPECT_EQ(RefGet(p, c.stride, c.formatId, 10, 10), 0xFF000012u);
    EXPECT_EQ(RefGet(p, c.stride, c.formatId, 11, 11), 0xFF000023u);
    EXPECT_EQ(RefGet(p, c.stride, c.formatId, 12, 10), 0u);
    EXPECT_EQ(RefGet(p, c.stride, c.formatId, 0, 17), 0xFF0000FFu);
    EXPECT_EQ(RefGet(p, c.stride, c.formatId, 2, 17), 0u);
    EXPECT_EQ(RefGet(p, c.stride, c.formatId, 14, 0), 0xFF000010u);  // the first tile from column 1
    EXPECT_EQ(RefGet(p, c.stride, c.formatId, 17, 3), 0xFF000003u);
    EXPECT_EQ(RefGet(p, c.stride, c.formatId, 14, 4), 0u);            // no repeat down
    Blit_UnlockSurface(SurfaceOf(h), &c);
  }
  Surf_DeleteSurface(a);
  Surf_DeleteSurface(b);
}

TEST_F(SurfaceManagerTest, SmallTextBecomesALineAndFontsAreCachedBySize) {
  MemHandle a = Mirror(20, 20);
  // No hook: a line through the middle of the box.
  Surf_DrawViewText(AsRoot(&root_), nullptr, "x", 1, 0, 2, 4, 6, 5, 0xFF0000FF, 0);
  PixelCursor c;
  uint8_t* p = Blit_LockSurface(SurfaceOf(a), &c);
  // The box starts at y = 4 and is 5 high, so its middle row is 4 + 5 / 2 = 6 in whole numbers.
  // Column 3 lies inside the box's 2 to 7.
  for (int32_t y = 0; y < 12; ++y) EXPECT_EQ(RefGet(p, c.stride, c.formatId, 3, y), y == 6 ? 0xFF0000FFu : 0u) << y;
  Blit_UnlockSurface(SurfaceOf(a), &c);
  EXPECT_EQ(root_.fontsMade, 0);
  Surf_DeleteSurface(a);

  root_.hook = FillBoxHook;
  // The manager was started while the hook was null, so it is restarted to take up the new one.
  // The old mirror is deleted before that, and a new one is made afterwards.
  Surf_ShutdownManager(AsRoot(&root_));
  ASSERT_EQ(Surf_InitManager(AsRoot(&root_)), 1);
  MemHandle b = Mirror(20, 20);
  Surf_DrawViewText(AsRoot(&root_), nullptr, "x", 1, 0, 0, 0, 10, 8, 0xFF0000FF, 0);
  // The same request again: the count of one font shows that the first was reused. The box height
  // is what sets the font size, so height 9 needs a second font, while height 4 is under the
  // minimum of 6 and asks for none.
  Surf_DrawViewText(AsRoot(&root_), nullptr, "x", 1, 0, 0, 0, 10, 8, 0xFF0000FF, 0);
  EXPECT_EQ(root_.fontsMade, 1);
  EXPECT_EQ(root_.lastFontSize, 8);
  Surf_DrawViewText(AsRoot(&root_), nullptr, "x", 1, 0, 0, 0, 10, 9, 0xFF0000FF, 0);
  EXPECT_EQ(root_.fontsMade, 2);
  Surf_DrawViewText(AsRoot(&root_), nullptr, "x", 1, 0, 0, 12, 10, 4, 0xFF00FF00, 0);  // below the minimum
  EXPECT_EQ(root_.fontsMade, 2);
  Surf_DeleteSurface(b);
  // This check runs before TearDown, so the fonts have been released by the time the surface is
  // deleted, without waiting for the manager to shut down.
  EXPECT_EQ(root_.fontsReleased, 2);
}

TEST_F(SurfaceManagerTest, FailedAllocationsLeaveNothingBehind) {
  int32_t freeBefore, largest;
  // Compacting before each reading makes the free totals comparable. The first is taken with no
  // surface alive, so any later difference is memory that a failed creation kept.
  Mem_Compact();
  Mem_GetFreeStats(&freeBefore, &largest);
  // A dry run with failures off (0) counts the allocations one surface takes. The loop then fails
  // number 1, 2 and so on up to that count, so new allocations in the creation path are covered
  // without changing the test.
  Mem_SetDebugFailAt(0, 0);
  MemHandle counted = Surf_NewSurface(AsRoot(&root_), 30, 30);
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_NE(counted, nullptr);
  Surf_DeleteSurface(counted);
  ASSERT_GE(calls, 3);  // the handle, the surface record, the pixels
  for (int32_t n = 1; n <= calls; ++n) {
    Mem_SetDebugFailAt(n, 0);
    MemHandle h = Surf_NewSurface(AsRoot(&root_), 30, 30);
    // Failures are switched off before anything else runs, so the clean-up and the next readings
    // are not hit by the same setting.
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(h, nullptr) << n;
    if (h) Surf_DeleteSurface(h);
    int32_t freeAfter;
    Mem_Compact();
    Mem_GetFreeStats(&freeAfter, &largest);
    EXPECT_EQ(freeAfter, freeBefore) << "failing allocation " << n;
  }
  // The driver's own allocations: the record and each buffer of a plane format.
  DriverEnv env(PIXFMT_RGB565_A8);
  // Calls the driver directly, without the manager's handle. freeBefore still serves as the
  // reference, as long as setting up the env above takes nothing from this allocator.
  for (int32_t n = 1; n <= 3; ++n) {
    Mem_SetDebugFailAt(n, 0);
    MemHandle s = Blit_CreateSurface(env.get(), 16, 16);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(s, nullptr) << n;
    if (s) Blit_DestroySurface(s);
    int32_t freeAfter;
    Mem_Compact();
    Mem_GetFreeStats(&freeAfter, &largest);
    EXPECT_EQ(freeAfter, freeBefore) << "failing driver allocation " << n;
  }
}

TEST(SurfaceDriver, ImageRefIsAStructWithItsOwner) {
  int owner = 0;
  BlitImageRef* ref = Blit_CreateImageRef(&owner);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->owner, &owner);
  EXPECT_EQ(ref->state, 1);
  // OR-ing the fields lets one comparison catch a nonzero bit in any of the five.
  EXPECT_EQ(ref->reserved1 | ref->reserved2 | ref->reserved3 | ref->reserved5 | ref->reserved6, 0);
  Mem_Free(ref);
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(Blit_CreateImageRef(&owner), nullptr);
  // The failure setting outlives the test, so it is reset here; otherwise it could upset
  // allocations in tests that run later.
  Mem_SetDebugFailAt(0, 0);
}

}  // namespace
