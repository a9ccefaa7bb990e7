// The border painter: empty borders, thin borders on scaled surfaces, joins, diagonals, shading,
// double, dotted and dashed sides, and sides that paint nothing.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "graphics/border_painter.h"
#include "graphics/colour.h"
#include "graphics/pixel_format.h"
#include "graphics/tests/surface_fixture.h"

namespace {

constexpr uint32_t RED = 0xFFFF0000, BLUE = 0xFF0000FF, GREY = 0xFF808080;

void Border(TestSurface& s, Rect outer, Rect inner, std::array<uint32_t, 4> colours, std::array<int32_t, 4> styles) {
  Blit_DrawBorder(s.handle, &outer, &inner, colours.data(), styles.data());
}
std::array<int32_t, 4> All(int32_t style) { return {style, style, style, style}; }
std::array<uint32_t, 4> All(uint32_t colour) { return {colour, colour, colour, colour}; }

TEST(BorderPainter, EqualRectsAndNonePaintNothing) {
  DriverEnv env(PIXFMT_ARGB8888);
  TestSurface s(env.get(), 20, 20);
  Border(s, {2, 2, 10, 10}, {2, 2, 10, 10}, All(RED), All(BLIT_BORDER_SOLID));
  for (uint32_t v : s.Pixels()) ASSERT_EQ(v, 0u);
  // "none" on the top only.
  Border(s, {0, 0, 10, 10}, {2, 2, 6, 6}, All(RED), {0, BLIT_BORDER_SOLID, BLIT_BORDER_SOLID, BLIT_BORDER_SOLID});
  EXPECT_EQ(s.Pixel(5, 0), 0u);
  EXPECT_EQ(s.Pixel(5, 1), 0u);
  EXPECT_EQ(s.Pixel(5, 9), RED);
  EXPECT_EQ(s.Pixel(0, 5), RED);
  EXPECT_EQ(s.Pixel(9, 5), RED);
}

TEST(BorderPainter, ThinBorderOnAHalvedSurfaceKeepsOnePixel) {
  DriverEnv env(PIXFMT_ARGB8888);
  TestSurface s(env.get(), 40, 40, 20, 20);
  Border(s, {4, 4, 21, 21}, {5, 5, 19, 19}, All(RED), All(BLIT_BORDER_SOLID));
  // Outer maps to (2, 2)-(12, 12); each side keeps one device pixel inside it.
  EXPECT_EQ(s.Pixel(6, 2), RED);
  EXPECT_EQ(s.Pixel(6, 3), 0u);
  EXPECT_EQ(s.Pixel(6, 11), RED);
  EXPECT_EQ(s.Pixel(6, 10), 0u);
  EXPECT_EQ(s.Pixel(2, 6), RED);
  EXPECT_EQ(s.Pixel(3, 6), 0u);
  EXPECT_EQ(s.Pixel(11, 6), RED);
  EXPECT_EQ(s.Pixel(10, 6), 0u);
}

TEST(BorderPainter, JoinedSolidSidesPaintEachPixelOnce) {
  // A translucent colour shows any pixel painted twice.
  DriverEnv env(PIXFMT_ARGB8888);
  TestSurface s(env.get(), 16, 16);
  const uint32_t half = 0x80FF0000;
  Border(s, {1, 1, 12, 10}, {4, 3, 6, 5}, All(half), All(BLIT_BORDER_SOLID));
  uint32_t once = 0;
  Pix_BlendColor(0, 0, PIXFMT_ARGB8888, 0x80, half, PIXFMT_ARGB8888, nullptr);
  once = Pix_BlendColor(0, 0, PIXFMT_ARGB8888, 0x80, half, PIXFMT_ARGB8888, nullptr);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const bool band = x >= 1 && x < 13 && y >= 1 && y < 11 && !(x >= 4 && x < 10 && y >= 3 && y < 8);
      ASSERT_EQ(s.Pixel(x, y), band ? once : 0u) << x << "," << y;
    }
  // The top side owns the corner squares: a blue top over a red rest shows where it reaches.
  TestSurface t(env.get(), 16, 16);
  Border(t, {0, 0, 10, 10}, {3, 3, 4, 4}, {BLUE, BLUE, BLUE, BLUE}, All(BLIT_BORDER_SOLID));
  EXPECT_EQ(Blit_BorderCornerJoins(std::array<uint32_t, 4>{BLUE, BLUE, BLUE, BLUE}.data(),
                                   All(BLIT_BORDER_SOLID).data(), 0),
            1);
  EXPECT_EQ(Blit_BorderCornerJoins(std::array<uint32_t, 4>{BLUE, RED, BLUE, BLUE}.data(),
                                   All(BLIT_BORDER_SOLID).data(), 1),
            0);
  EXPECT_EQ(Blit_BorderCornerJoins(All(BLUE).data(), std::array<int32_t, 4>{BLIT_BORDER_DOTTED, BLIT_BORDER_SOLID,
                                                                            BLIT_BORDER_SOLID, BLIT_BORDER_SOLID}
                                                         .data(),
                                   0),
            0);
  struct Shaded {
    int32_t h, v, corner, joins;
  };
  const Shaded shaded[] = {{BLIT_BORDER_INSET, BLIT_BORDER_INSET, 0, 1}, {BLIT_BORDER_INSET, BLIT_BORDER_INSET, 1, 0},
                           {BLIT_BORDER_INSET, BLIT_BORDER_OUTSET, 1, 1}, {BLIT_BORDER_OUTSET, BLIT_BORDER_INSET, 3, 1},
                           {BLIT_BORDER_OUTSET, BLIT_BORDER_OUTSET, 2, 1}, {BLIT_BORDER_OUTSET, BLIT_BORDER_INSET, 2, 0}};
  for (const Shaded& c : shaded) {
    const int32_t h = c.corner < 2 ? 0 : 2, v = (c.corner == 0 || c.corner == 3) ? 3 : 1;
    std::array<int32_t, 4> styles = All(BLIT_BORDER_SOLID);
    styles[h] = c.h;
    styles[v] = c.v;
    EXPECT_EQ(Blit_BorderCornerJoins(All(GREY).data(), styles.data(), c.corner), c.joins) << c.corner;
  }
}

TEST(BorderPainter, DiagonalBetweenDifferentColours) {
  DriverEnv env(PIXFMT_ARGB8888);
  TestSurface s(env.get(), 16, 16);
  Border(s, {0, 0, 12, 12}, {4, 4, 4, 4}, {RED, RED, RED, BLUE}, All(BLIT_BORDER_SOLID));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) ASSERT_EQ(s.Pixel(x, y), x >= y ? RED : BLUE) << x << "," << y;
  // A wider-than-tall corner follows the box's own diagonal.
  TestSurface w(env.get(), 16, 16);
  Border(w, {0, 0, 16, 12}, {8, 4, 4, 4}, {RED, RED, RED, BLUE}, All(BLIT_BORDER_SOLID));
  EXPECT_EQ(w.Pixel(0, 0), RED);
  EXPECT_EQ(w.Pixel(1, 3), BLUE);
  EXPECT_EQ(w.Pixel(7, 3), RED);
  EXPECT_EQ(w.Pixel(5, 3), BLUE);
}

TEST(BorderPainter, InsetShading) {
  DriverEnv env(PIXFMT_ARGB8888);
  TestSurface s(env.get(), 16, 16);
  Border(s, {0, 0, 12, 12}, {3, 3, 6, 6}, All(GREY), All(BLIT_BORDER_INSET));
  auto value = [](uint32_t c) {
    int32_t h, sat, v;
    Gfx_ArgbToHsv(c, &h, &sat, &v);
    return v;
  };
  const uint32_t top = s.Pixel(6, 1), left = s.Pixel(1, 6), right = s.Pixel(10, 6), bottom = s.Pixel(6, 10);
  EXPECT_EQ(top, left);
  EXPECT_EQ(right, bottom);
  EXPECT_LT(value(top), value(GREY));
  EXPECT_GT(value(right), value(GREY));
  EXPECT_EQ(value(top), 0x80 / 2);
  EXPECT_EQ(value(right), (0x80 + 255) / 2);
  // The top-right and bottom-left corners split on the diagonal between the two tones.
  EXPECT_EQ(s.Pixel(9, 0), top);
  EXPECT_EQ(s.Pixel(11, 2), right);
  EXPECT_EQ(s.Pixel(0, 11), left);
  EXPECT_EQ(s.Pixel(2, 11), bottom);
  // The top-left and bottom-right corners join (one tone each).
  EXPECT_EQ(s.Pixel(2, 0), top);
  EXPECT_EQ(s.Pixel(0, 2), top);
  EXPECT_EQ(s.Pixel(11, 11), bottom);
}

TEST(BorderPainter, DoubleNeedsThreePixels) {
  struct Case {
    int32_t width;
    std::vector<bool> rows;  // which rows of the top side are painted
  };
  const Case cases[] = {{2, {true, true}}, {3, {true, false, true}}, {6, {true, true, false, false, true, true}}};
  for (const Case& c : cases) {
    DriverEnv env(PIXFMT_ARGB8888);
    TestSurface s(env.get(), 30, 30);
    Border(s, {0, 0, 24, 24}, {c.width, c.width, 24 - 2 * c.width, 24 - 2 * c.width}, All(RED),
           All(BLIT_BORDER_DOUBLE));
    for (int32_t y = 0; y < c.width; ++y) {
      EXPECT_EQ(s.Pixel(12, y), c.rows[y] ? RED : 0u) << "width " << c.width << " row " << y;
      EXPECT_EQ(s.Pixel(y, 12), c.rows[y] ? RED : 0u) << "width " << c.width << " column " << y;
    }
    EXPECT_EQ(s.Pixel(12, c.width), 0u);
  }
  // Groove: outer half dark at the top, inner half light.
  DriverEnv env(PIXFMT_ARGB8888);
  TestSurface g(env.get(), 30, 30);
  Border(g, {0, 0, 24, 24}, {4, 4, 16, 16}, All(GREY), All(BLIT_BORDER_GROOVE));
  EXPECT_EQ(g.Pixel(12, 0), g.Pixel(12, 1));
  EXPECT_EQ(g.Pixel(12, 2), g.Pixel(12, 3));
  EXPECT_NE(g.Pixel(12, 1), g.Pixel(12, 2));
  EXPECT_EQ(g.Pixel(12, 23), g.Pixel(12, 2));  // bottom's outer half is light as the top's inner
}

TEST(BorderPainter, DottedAndDashedSides) {
  // A 1-pixel dotted top between 1-pixel corner boxes: alternate pixels.
  DriverEnv env(PIXFMT_ARGB8888);
  TestSurface s(env.get(), 20, 8);
  Border(s, {0, 0, 12, 4}, {1, 1, 10, 2}, All(RED), {BLIT_BORDER_DOTTED, 0, 0, 0});
  std::vector<int32_t> painted;
  for (int32_t x = 0; x < 12; ++x)
    if (s.Pixel(x, 0) == RED) painted.push_back(x);
  for (size_t i = 1; i < painted.size(); ++i) EXPECT_GE(painted[i] - painted[i - 1], 2) << painted[i];
  EXPECT_GE(painted.size(), 5u);

  // Too short for one dash beyond its end pieces: only the end pieces.
  const Rect middle{3, 10, 7, 3};
  TestSurface d(env.get(), 20, 20);
  const Rect clip{0, 0, 20, 20};
  Blit_DrawDottedSide(d.Record(), 0, &middle, 1, 1, &clip, BLUE, BLIT_BORDER_DASHED);
  // dash 9: head and tail 8 each cover more than the 7 pixels: the middle is solid.
  for (int32_t x = 3; x < 10; ++x) EXPECT_EQ(d.Pixel(x, 11), BLUE) << x;
  TestSurface e(env.get(), 40, 20);
  const Rect longer{2, 0, 30, 2}, wide{0, 0, 40, 20};
  Blit_DrawDottedSide(e.Record(), 0, &longer, 0, 0, &wide, BLUE, BLIT_BORDER_DASHED);
  std::vector<int32_t> runStarts;
  for (int32_t x = 2; x < 32; ++x)
    if (e.Pixel(x, 0) == BLUE && (x == 2 || e.Pixel(x - 1, 0) != BLUE)) runStarts.push_back(x);
  // dash 6: head 2-7, one dash 14-19 centred in what is left, tail 26-31.
  EXPECT_EQ(runStarts, (std::vector<int32_t>{2, 14, 26}));
  EXPECT_EQ(e.Pixel(31, 0), BLUE);  // the tail piece
  EXPECT_EQ(e.Pixel(33, 0), 0u);
  EXPECT_EQ(e.Pixel(8, 0), 0u);     // the first gap

  // A side far longer than the surface: the dashes inside it, alternating, and quickly.
  TestSurface f(env.get(), 40, 4);
  const Rect endless{-1000000001, 0, 2000000002, 1};
  Blit_DrawDottedSide(f.Record(), 0, &endless, 1, 1, &wide, BLUE, BLIT_BORDER_DOTTED);
  for (int32_t x = 1; x < 40; ++x) EXPECT_NE(f.Pixel(x, 0) == BLUE, f.Pixel(x - 1, 0) == BLUE) << x;
}

TEST(BorderPainter, CornerTrianglesAndSplits) {
  DriverEnv env(PIXFMT_ARGB8888);
  const Rect box{0, 0, 4, 4}, clip{0, 0, 10, 10};
  const char* expected[4] = {
      "####/###./##../#...",  // 0 upper-left
      "####/.###/..##/...#",  // 1 upper-right
      "..../...#/..##/.###",  // 2 lower-right: the complement of 0
      "..../#.../##../###.",  // 3 lower-left
  };
  for (int32_t o = 0; o < 4; ++o) {
    TestSurface s(env.get(), 10, 10);
    Blit_FillCornerTriangle(s.Record(), &box, &clip, RED, o);
    std::string got;
    for (int32_t y = 0; y < 4; ++y) {
      if (y) got += '/';
      for (int32_t x = 0; x < 4; ++x) got += s.Pixel(x, y) == RED ? '#' : '.';
    }
    EXPECT_EQ(got, expected[o]) << "orientation " << o;
  }
  // Double splits by thirds, rounded; groove by halves; thin sides do not split.
  const int32_t xs[4] = {0, 30, 24, 6}, ys[4] = {0, 0, 6, 6};
  int32_t ox[4], oy[4], ix[4], iy[4];
  ASSERT_EQ(Blit_SplitBorderSide(0, xs, ys, ox, oy, ix, iy, BLIT_BORDER_DOUBLE), 1);
  EXPECT_EQ(oy[3], 2);
  EXPECT_EQ(ox[3], 2);
  EXPECT_EQ(iy[0], 4);
  EXPECT_EQ(ix[0], 4);
  ASSERT_EQ(Blit_SplitBorderSide(0, xs, ys, ox, oy, ix, iy, BLIT_BORDER_RIDGE), 1);
  EXPECT_EQ(oy[3], 3);
  EXPECT_EQ(iy[0], 3);
  const int32_t thinY[4] = {0, 0, 1, 1};
  EXPECT_EQ(Blit_SplitBorderSide(0, xs, thinY, ox, oy, ix, iy, BLIT_BORDER_GROOVE), 0);
  EXPECT_EQ(Blit_SplitBorderSide(0, xs, ys, ox, oy, ix, iy, BLIT_BORDER_SOLID), 0);
}

}  // namespace
