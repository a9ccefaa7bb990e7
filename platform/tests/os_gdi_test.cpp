#include "platform/os_gdi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os_font.h"
#include "platform/tests/test_font.h"

namespace {

constexpr uint32_t W = 0xFFFFFF, R = 0xFF0000, B = 0x0000FF;

// A context over a fresh DIB, filled white; the map of it as text ('.' white, 'r' red, 'b' blue,
// '?' anything else) shows what a primitive drew.
struct Canvas {
  OsDib* dib;
  OsDc* dc;
  Canvas(int32_t w, int32_t h, int32_t bits = 32) : dib(Os_CreateDibSection(w, h, bits)), dc(Os_CreateDibDc(dib)) {
    OsRect all{0, 0, w, h};
    Os_FillRect(dc, &all, W);
  }
  ~Canvas() {
    Os_DeleteDc(dc);
    Os_DeleteDib(dib);
  }
  std::string Map() const {
    std::string out;
    for (int32_t y = 0; y < dib->height; ++y) {
      for (int32_t x = 0; x < dib->width; ++x) {
        uint32_t p = dib->bitsPerPixel == 32 ? reinterpret_cast<const uint32_t*>(Os_DibRow(dib, y))[x]
                                             : Os_Rgb888(reinterpret_cast<const uint16_t*>(Os_DibRow(dib, y))[x]);
        out += p == W ? '.' : p == R ? 'r' : p == B ? 'b' : '?';
      }
      out += '\n';
    }
    return out;
  }
};

TEST(OsDibTest, StrideRoundsRowsToFourBytesAndRowsAreAddressedByIt) {
  struct Case {
    int32_t width, bits, stride;
  } cases[] = {{5, 16, 12}, {6, 16, 12}, {1, 16, 4}, {5, 32, 20}};
  for (const Case& c : cases) {
    OsDib* dib = Os_CreateDibSection(c.width, 3, c.bits);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->stride, c.stride) << c.width << "x" << c.bits;
    EXPECT_EQ(Os_DibRow(dib, 2) - Os_DibRow(dib, 0), 2 * c.stride);
    Os_DeleteDib(dib);
  }
  EXPECT_EQ(Os_CreateDibSection(0, 3, 32), nullptr);
  EXPECT_EQ(Os_CreateDibSection(3, 3, 24), nullptr);
}

TEST(OsDibTest, OddWidth565FillKeepsRowsStraight) {
  Canvas c(5, 3, 16);
  OsRect r{1, 0, 3, 3};
  Os_FillRect(c.dc, &r, R);
  EXPECT_EQ(c.Map(), ".rr..\n.rr..\n.rr..\n");
  EXPECT_EQ(reinterpret_cast<uint16_t*>(Os_DibRow(c.dib, 2))[1], 0xF800);
  // 32-bit writes leave the top byte 0
  Canvas d(2, 1);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(d.dib->bits)[0], 0x00FFFFFFu);
}

TEST(OsRegionTest, UnionIntersectionDifference) {
  struct Case {
    int32_t op;
    OsRect box;
    std::vector<std::pair<int32_t, int32_t>> in, out;
  } cases[] = {
      {OS_RGN_OR, {0, 0, 6, 6}, {{0, 0}, {5, 5}, {3, 3}}, {{5, 0}, {0, 5}}},
      {OS_RGN_AND, {2, 2, 4, 4}, {{2, 2}, {3, 3}}, {{1, 1}, {4, 4}}},
      {OS_RGN_DIFF, {0, 0, 4, 4}, {{0, 0}, {3, 1}, {1, 3}}, {{2, 2}, {3, 3}, {5, 5}}},
  };
  for (const Case& c : cases) {
    OsRegion* a = Os_CreateRectRegion(0, 0, 4, 4);
    OsRegion* b = Os_CreateRectRegion(2, 2, 6, 6);
    ASSERT_EQ(Os_CombineRegion(a, a, b, c.op), 1);
    OsRect box;
    Os_GetRegionBox(a, &box);
    EXPECT_EQ(box.left, c.box.left) << c.op;
    EXPECT_EQ(box.right, c.box.right) << c.op;
    EXPECT_EQ(box.bottom, c.box.bottom) << c.op;
    for (auto [x, y] : c.in) EXPECT_TRUE(Os_RegionContains(a, x, y)) << c.op << " " << x << "," << y;
    for (auto [x, y] : c.out) EXPECT_FALSE(Os_RegionContains(a, x, y)) << c.op << " " << x << "," << y;
    Os_DeleteRegion(a);
    Os_DeleteRegion(b);
  }
}

TEST(OsDcTest, ClipOriginAndSaveRestore) {
  Canvas c(6, 4);
  OsRect box;
  ASSERT_EQ(Os_GetClipBox(c.dc, &box), 1);
  EXPECT_EQ(box.right, 6);
  int32_t depth = Os_SaveDc(c.dc);
  Os_SetDcOrigin(c.dc, 1, 1);
  OsRect clip{0, 0, 3, 2};  // device 1..4 x 1..3
  Os_SelectClipRect(c.dc, &clip);
  OsRect all{-5, -5, 50, 50};
  Os_FillRect(c.dc, &all, R);
  EXPECT_EQ(c.Map(), "......\n.rrr..\n.rrr..\n......\n");
  Os_GetClipBox(c.dc, &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 3);
  ASSERT_EQ(Os_RestoreDc(c.dc, depth), 1);
  Os_FillRect(c.dc, &all, B);
  EXPECT_EQ(c.Map(), "bbbbbb\nbbbbbb\nbbbbbb\nbbbbbb\n");
  EXPECT_EQ(Os_RestoreDc(c.dc, 1), 0);
}

TEST(OsDcTest, PolygonFillsPixelCentresInside) {
  Canvas c(6, 5);
  Os_SetBrush(c.dc, R, 0);
  OsPoint square[4] = {{1, 1}, {4, 1}, {4, 3}, {1, 3}};
  Os_FillPolygon(c.dc, square, 4);
  OsPoint tri[3] = {{0, 5}, {6, 5}, {0, 3}};  // a wedge under it
  Os_SetBrush(c.dc, B, 0);
  Os_FillPolygon(c.dc, tri, 3);
  EXPECT_EQ(c.Map(),
            "......\n"
            ".rrr..\n"
            ".rrr..\n"
            "b.....\n"
            "bbbb..\n");
}

TEST(OsDcTest, PolylineRectangleEllipse) {
  Canvas c(7, 6);
  Os_SetPen(c.dc, R, 1);
  Os_SetBrush(c.dc, 0, 1);
  OsPoint line[3] = {{0, 0}, {3, 0}, {3, 3}};
  Os_Polyline(c.dc, line, 3);  // the last point is not drawn
  EXPECT_EQ(c.Map(), "rrrr...\n...r...\n...r...\n.......\n.......\n.......\n");

  Canvas r(5, 4);
  Os_SetPen(r.dc, R, 1);
  Os_SetBrush(r.dc, 0, 1);
  OsRect rect{0, 0, 4, 3};
  Os_Rectangle(r.dc, &rect);
  EXPECT_EQ(r.Map(), "rrrr.\nr..r.\nrrrr.\n.....\n");

  Canvas e(6, 6);
  Os_SetPen(e.dc, R, 1);
  Os_SetBrush(e.dc, B, 0);
  OsRect box{0, 0, 6, 6};
  Os_Ellipse(e.dc, &box);
  EXPECT_EQ(e.Map(),
            ".rrrr.\n"
            "rbbbbr\n"
            "rbbbbr\n"
            "rbbbbr\n"
            "rbbbbr\n"
            ".rrrr.\n");
}

TEST(OsDcTest, ScrollMovesInsideTheClipOnly) {
  struct Case {
    int32_t dx, dy;
    const char* map;
  } cases[] = {
      {0, 1, "....\n.r..\n.r..\n.b..\n"},
      {-1, 0, "....\nr...\nb...\n....\n"},
  };
  for (const Case& k : cases) {
    Canvas c(4, 4);
    OsRect red{1, 1, 2, 2}, blue{1, 2, 2, 3};
    Os_FillRect(c.dc, &red, R);
    Os_FillRect(c.dc, &blue, B);
    OsRect area{0, 1, 4, 4};
    Os_ScrollDc(c.dc, k.dx, k.dy, &area, &area);
    EXPECT_EQ(c.Map(), k.map) << k.dx << "," << k.dy;
  }
}

TEST(OsDcTest, BlitConvertsBetweenDepths) {
  Canvas src(2, 1, 16), dst(3, 1);
  OsRect one{1, 0, 2, 1};
  Os_FillRect(src.dc, &one, R);
  Os_BitBlt(dst.dc, 1, 0, 2, 1, src.dc, 0, 0);
  EXPECT_EQ(dst.Map(), "..r\n");
  Canvas wide(4, 2);
  OsRect to{0, 0, 4, 2}, from{0, 0, 2, 1};
  Os_StretchBlt(wide.dc, &to, src.dc, &from);
  EXPECT_EQ(wide.Map(), "..rr\n..rr\n");
}

// A blit of one size onto 32 bits (the composer's) keeps to the clip, the origin and both bitmaps'
// edges, from either depth.
TEST(OsDcTest, SameSizeBlitKeepsToClipAndEdges) {
  struct Case {
    int32_t bits, x, y, sx;
    bool clip;
    const char* map;
  } cases[] = {
      {32, 1, 0, 0, false, ".rb.\n.br.\n....\n"},
      {16, 1, 0, 0, false, ".rb.\n.br.\n....\n"},
      {32, -1, 1, 0, false, "....\nb...\nr...\n"},     // off the left edge
      {32, 3, 2, 0, false, "....\n....\n...r\n"},      // off the right and bottom edges
      {32, 0, 0, 1, false, "b...\nr...\n....\n"},      // the source's right edge
      {16, 0, 0, 0, true, "....\n.b..\n....\n"},       // the clip, moved by the origin
  };
  for (const Case& k : cases) {
    Canvas src(2, 2, k.bits), dst(4, 3);
    OsRect a{0, 0, 1, 1}, b{1, 0, 2, 1}, c{0, 1, 1, 2}, d{1, 1, 2, 2};
    Os_FillRect(src.dc, &a, R);
    Os_FillRect(src.dc, &b, B);
    Os_FillRect(src.dc, &c, B);
    Os_FillRect(src.dc, &d, R);
    if (k.clip) {
      Os_SetDcOrigin(dst.dc, 1, 0);
      OsRect clip{0, 1, 1, 2};
      Os_SelectClipRect(dst.dc, &clip);
    }
    Os_BitBlt(dst.dc, k.x, k.y, 2, 2, src.dc, k.sx, 0);
    EXPECT_EQ(dst.Map(), k.map) << k.bits << " " << k.x << "," << k.y << " from " << k.sx;
  }
}

TEST(OsFontTest, FixedTestFontMetricsExtentAndText) {
  ASSERT_FALSE(TestFontFile().empty());
  int32_t before = Os_FontCount();
  OsFont* font = Os_CreateFont("anything", 16, 400, 0);
  ASSERT_NE(font, nullptr);
  Canvas c(20, 16);
  Os_SelectFont(c.dc, font);
  OsTextMetrics m;
  ASSERT_EQ(Os_GetTextMetrics(c.dc, &m), 1);
  EXPECT_EQ(m.ascent, 12);
  EXPECT_EQ(m.descent, 4);
  EXPECT_EQ(m.height, 16);
  int32_t w = 0, h = 0;
  Os_GetTextExtent(c.dc, u"ab c", 4, &w, &h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 16);
  // '!' (0x21) is a box one pixel in from each side of its 8-pixel cell, 0x21 % 11 + 1 = 1 pixel
  // high on the baseline (row 11); clipped to the first 10 columns the second glyph shows in part.
  Os_SetTextColour(c.dc, R);
  Os_SetBkMode(c.dc, OS_BK_TRANSPARENT);
  OsRect clip{0, 0, 10, 16};
  Os_TextOut(c.dc, 0, 0, &clip, u"!!", 2);
  std::string map = c.Map();
  EXPECT_EQ(map.substr(11 * 21, 21), ".rrrrrr..r..........\n");
  EXPECT_EQ(map.substr(10 * 21, 21), "....................\n");
  Os_DeleteFont(font);
  EXPECT_EQ(Os_FontCount(), before);
  char name[64];
  EXPECT_EQ(Os_FindFontFamily("tobrel test FIXED", name, sizeof name), 1);
  EXPECT_STREQ(name, "Tobrel Test Fixed");
  EXPECT_EQ(Os_FindFontFamily("No Such Family 7", nullptr, 0), 0);
}

// Measuring keeps each font's glyph measures once loaded: the extents measured again are those of
// the first time, each font keeps its own, and code points past the kept ones measure as well.
TEST(OsFontTest, TextExtentsMeasuredAgainAreTheSameForEachFont) {
  ASSERT_FALSE(TestFontFile().empty());
  OsFont* small = Os_CreateFont("anything", 16, 400, 0);
  OsFont* large = Os_CreateFont("anything", 32, 400, 0);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  Canvas c(20, 16);
  const auto extent = [&](OsFont* font, const char16_t* text) {
    Os_SelectFont(c.dc, font);
    int32_t w = -1, h = -1;
    Os_GetTextExtent(c.dc, text, static_cast<int32_t>(std::char_traits<char16_t>::length(text)), &w, &h);
    return w;
  };
  const int32_t wide = extent(small, u"\u0101");
  for (int32_t round = 0; round < 2; ++round) {
    EXPECT_EQ(extent(small, u"ab c"), 32);
    EXPECT_EQ(extent(large, u"ab c"), 64);
    EXPECT_EQ(extent(small, u"a\u0101a"), 16 + wide);
    EXPECT_EQ(extent(small, u""), 0);
  }
  Os_DeleteFont(large);
  Os_DeleteFont(small);
}

// TOBREL_FONT_FILE holds from when it is named to when it is cleared, also after fonts were made
// without it (a program whose earlier code made fonts; a test after other tests).
TEST(OsFontTest, TheFontFileHoldsFromWhenItIsNamedUntilItIsCleared) {
  const std::string file = TestFontFile();
  ASSERT_FALSE(file.empty());
  auto ascent = [] {
    OsFont* font = Os_CreateFont("DejaVu Sans", 16, 400, 0);
    if (font == nullptr) return -1;
    Canvas c(4, 4);
    OsFont* previous = Os_SelectFont(c.dc, font);
    OsTextMetrics m{};
    Os_GetTextMetrics(c.dc, &m);
    Os_SelectFont(c.dc, previous);
    Os_DeleteFont(font);
    return m.ascent;
  };
  unsetenv("TOBREL_FONT_FILE");
  const int32_t own = ascent();  // the family's own face
  ASSERT_GT(own, 0);
  ASSERT_NE(own, 12);
  setenv("TOBREL_FONT_FILE", file.c_str(), 1);
  EXPECT_EQ(ascent(), 12);  // every font from the file
  EXPECT_EQ(Os_FindFontFamily("Tobrel Test Fixed", nullptr, 0), 1);
  unsetenv("TOBREL_FONT_FILE");
  EXPECT_EQ(ascent(), own);
  setenv("TOBREL_FONT_FILE", file.c_str(), 1);
}

}  // namespace
