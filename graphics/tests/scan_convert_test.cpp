#include "graphics/scan_convert.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/tests/scan_harness.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF;

TEST(ScanConvertTest, AliasedSquarePaintsItsPixels) {
  ScanHarness h(16, 16);
  EXPECT_EQ(h.Fill({RectPolygon(0, 0, PX(10), PX(10))}, ColourPaint(WHITE, CNV_AA_NONE)), 0);
  EXPECT_EQ(h.Painted(), 100);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(h.Pixel(i, 9), WHITE);
    EXPECT_EQ(h.Pixel(9, i), WHITE);
    EXPECT_EQ(h.Pixel(i, 10), 0u);
    EXPECT_EQ(h.Pixel(10, i), 0u);
  }
}

TEST(ScanConvertTest, AliasedSpanColumns) {
  struct Case {
    Fixed24 x0, x1;
    int32_t first, count;
  } cases[] = {{PX(2), PX(5), 2, 3}, {PX(2) + 128, PX(5) + 128, 2, 3}, {PX(2) + 255, PX(3), 2, 1},
               {PX(2) + 10, PX(2) + 200, 0, 0}, {-PX(3), PX(2), 0, 2}, {PX(6), PX(20), 6, 2}};
  for (const Case& c : cases) {
    ScanHarness h(8, 1);
    EXPECT_EQ(h.Fill({RectPolygon(c.x0, 0, c.x1, PX(1))}, ColourPaint(WHITE, CNV_AA_NONE)), 0);
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= c.first && x < c.first + c.count;
      EXPECT_EQ(h.Pixel(x, 0), inside ? WHITE : 0u) << c.x0 << ".." << c.x1 << " column " << x;
    }
  }
}

TEST(ScanConvertTest, DegeneratePolygonsPaintNothing) {
  ScanHarness h(8, 8);
  const std::vector<ScanPolygon> shapes[] = {
      {{{0, PX(2)}, {PX(5), PX(2)}, {PX(7), PX(2)}, {0, PX(2)}}},  // horizontal only
      {{{PX(3), PX(3)}}},                                          // a single point
      {{{PX(3), PX(3)}, {PX(3), PX(3)}, {PX(3), PX(3)}}},
  };
  for (const auto& s : shapes) {
    for (int32_t mode : {CNV_AA_NONE, CNV_AA_EDGE, CNV_AA_SUBLINES}) {
      EXPECT_EQ(h.Fill(s, ColourPaint(WHITE, mode)), 0);
      EXPECT_EQ(h.Painted(), 0) << mode;
    }
  }
}

TEST(ScanConvertTest, EdgeModeCoverageOnBoundariesAndFractions) {
  ScanHarness h(8, 1);
  // Vertical edges on pixel boundaries: no edge pixels, the interior run starts at the column.
  EXPECT_EQ(h.Fill({RectPolygon(PX(2), 0, PX(5), PX(1))}, ColourPaint(WHITE, CNV_AA_EDGE)), 0);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(h.Pixel(x, 0), x >= 2 && x < 5 ? WHITE : 0u) << x;
  // Half-pixel edges: the edge columns get half coverage (255 - 128 and 128).
  h.Clear();
  EXPECT_EQ(h.Fill({RectPolygon(PX(2) + 128, 0, PX(5) + 128, PX(1))}, ColourPaint(WHITE, CNV_AA_EDGE)), 0);
  EXPECT_EQ(h.Pixel(2, 0) >> 24, 127u);
  EXPECT_EQ(h.Pixel(3, 0), WHITE);
  EXPECT_EQ(h.Pixel(4, 0), WHITE);
  EXPECT_EQ(h.Pixel(5, 0) >> 24, 128u);
  EXPECT_EQ(h.Pixel(6, 0), 0u);
}

// Hooks that record what the coverage step hands on.
struct Call {
  int32_t x, count;
  std::vector<uint32_t> coverage;
};
std::vector<Call> g_calls;
void RecordSpan(ScanConverter*, PaintSource*, int32_t x, int32_t, const uint32_t* c, int32_t n, int32_t, int32_t) {
  g_calls.push_back({x, n, std::vector<uint32_t>(c, c + n)});
}
void RecordRun(ScanConverter*, PaintSource*, int32_t x, int32_t, uint32_t c, int32_t n, int32_t, int32_t) {
  g_calls.push_back({x, n, {c}});
}

ScanEdge EdgeAt(Fixed24 prevX, Fixed24 x) {
  ScanEdge e{};
  e.prevX = prevX;
  e.x = x;
  return e;
}

TEST(ScanConvertTest, AaSpanCases) {
  ScanHarness h(16, 1);
  ScanConverter* conv = h.Converter();
  FillJob job{};
  job.converter = conv;
  conv->hookSpan = RecordSpan;
  conv->hookRun = RecordRun;
  struct Case {
    const char* name;
    ScanEdge s, e;
    std::vector<std::vector<int32_t>> want;  // {x, count, coverage...}
  } cases[] = {
      // Two edge ranges ending in one column: rising then falling coverage, both in column 2.
      {"one column", EdgeAt(520, 560), EdgeAt(600, 640), {{2, 1, 227}, {2, 1, 108}}},
      // Edges that crossed since the previous scanline: half the opacity, also for the run.
      {"crossed", EdgeAt(1000, 300), EdgeAt(500, 1200), {{1, 1, 55}, {2, 1, 127}, {3, 2, 126, 38}}},
      // A sloped edge over several columns: a ramp of coverage.
      {"ramp", EdgeAt(256, 1024), EdgeAt(PX(10), PX(10)), {{1, 3, 42, 127, 213}, {4, 6, 255}}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    Cnv_PaintAaSpan(&job, &c.s, &c.e, 255, 0, 0, PX(16), 0, 0);
    ASSERT_EQ(g_calls.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(g_calls[i].x, c.want[i][0]) << c.name << " " << i;
      EXPECT_EQ(g_calls[i].count, c.want[i][1]) << c.name << " " << i;
      const std::vector<uint32_t> want(c.want[i].begin() + 2, c.want[i].end());
      EXPECT_EQ(g_calls[i].coverage, want) << c.name << " " << i;
    }
  }
  // In mode 2 the falling value replaces the rising one in the row buffer.
  ASSERT_TRUE(Buf_ReserveArray(&conv->rowBuffer, 16));
  conv->rowEntries = static_cast<int32_t*>(Mem_Lock(conv->rowBuffer.storage));
  std::memset(conv->rowEntries, 0, 16 * sizeof(int32_t));
  conv->rowOrigin = 0;
  conv->hookSpan = Cnv_HookStoreSpan;
  conv->hookRun = Cnv_HookStoreRun;
  const ScanEdge s = EdgeAt(520, 560), e = EdgeAt(600, 640);
  Cnv_PaintAaSpan(&job, &s, &e, 255, 0, 0, PX(16), 0, 0);
  EXPECT_EQ(conv->rowEntries[2], 108);
  EXPECT_EQ(conv->rowEntries[1], 0);
  EXPECT_EQ(conv->rowEntries[3], 0);
  Mem_Unlock(conv->rowBuffer.storage);
  conv->rowEntries = nullptr;
}

TEST(ScanConvertTest, SublinesFullAndFaintPixels) {
  ScanHarness h(16, 16);
  EXPECT_EQ(h.Fill({RectPolygon(PX(2), PX(2), PX(8), PX(8))}, ColourPaint(0xFF112233, CNV_AA_SUBLINES)), 0);
  EXPECT_EQ(h.Pixel(4, 4), 0xFF112233u);  // 4 x 255 / 4 through the opaque path
  EXPECT_EQ(h.Painted(), 36);
  // A sliver a quarter row high: one sub-scanline, its coverage summed and divided by 4.
  struct Case {
    Fixed24 width;
    uint32_t alpha;
  } cases[] = {{3, 0}, {4, 1}, {128, 32}};
  for (const Case& c : cases) {
    h.Clear();
    EXPECT_EQ(h.Fill({RectPolygon(PX(1), 0, PX(1) + c.width, 64)}, ColourPaint(WHITE, CNV_AA_SUBLINES)), 0);
    EXPECT_EQ(h.Pixel(1, 0) >> 24, c.alpha) << c.width;
    EXPECT_EQ(h.Painted(), c.alpha ? 1 : 0) << c.width;
  }
}

// Rows under edges that run straight down for several rows, and a vertical edge that ends inside
// a row, give what stepping each scanline gives: every row and column of the alpha bytes.
TEST(ScanConvertTest, StraightDownEdgesKeepEveryRowsCoverage) {
  const ScanPolygon box = RectPolygon(640, 384, 1856, 2496);  // 2.5 .. 7.25 by 1.5 .. 9.75
  const ScanPolygon step{{PX(2), PX(1)}, {2688, PX(1)}, {2688, 1152}, {1728, 1152},
                         {1728, PX(9)}, {PX(2), PX(9)}, {PX(2), PX(1)}};  // a notch from 4.5 down
  struct Case {
    const ScanPolygon* polygon;
    int32_t mode;
    int32_t firstRow;
    std::vector<std::vector<uint32_t>> rows;  // columns 0 .. 11 of firstRow on; rows below are 0
  } cases[] = {
      {&box, CNV_AA_SUBLINES, 1,
       {{0, 0, 63, 127, 127, 127, 127, 32, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 95, 191, 191, 191, 191, 48, 0, 0, 0, 0}}},
      {&box, CNV_AA_EDGE, 1,
       {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0},
        {0, 0, 127, 255, 255, 255, 255, 64, 0, 0, 0, 0}}},
      {&step, CNV_AA_NONE, 1,
       {{0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0},
        {0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0},
        {0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0},
        {0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0},
        {0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0},
        {0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0},
        {0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0},
        {0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0}}},
      {&step, CNV_AA_EDGE, 1,
       {{0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 128, 0},
        {0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 128, 0},
        {0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 128, 0},
        {0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 128, 0},
        {0, 0, 255, 255, 255, 255, 253, 217, 149, 81, 8, 0},
        {0, 0, 255, 255, 255, 255, 192, 0, 0, 0, 0, 0},
        {0, 0, 255, 255, 255, 255, 192, 0, 0, 0, 0, 0},
        {0, 0, 255, 255, 255, 255, 192, 0, 0, 0, 0, 0}}},
      {&step, CNV_AA_SUBLINES, 1,
       {{0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 128, 0},
        {0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 128, 0},
        {0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 128, 0},
        {0, 0, 255, 255, 255, 255, 238, 181, 164, 147, 66, 0},
        {0, 0, 255, 255, 255, 255, 192, 0, 0, 0, 0, 0},
        {0, 0, 255, 255, 255, 255, 192, 0, 0, 0, 0, 0},
        {0, 0, 255, 255, 255, 255, 192, 0, 0, 0, 0, 0},
        {0, 0, 255, 255, 255, 255, 192, 0, 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    ScanHarness h(12, 11);
    EXPECT_EQ(h.Fill({*c.polygon}, ColourPaint(WHITE, c.mode)), 0);
    for (int32_t y = 0; y < 11; ++y) {
      const int32_t k = y - c.firstRow;
      for (int32_t x = 0; x < 12; ++x) {
        const uint32_t want = k >= 0 && k < static_cast<int32_t>(c.rows.size()) ? c.rows[k][x] : 0;
        EXPECT_EQ(h.Pixel(x, y) >> 24, want) << "mode " << c.mode << " at " << x << "," << y;
      }
    }
  }
}

// Anti-aliased fills put sloped edges where they lie: each row's painted coverage matches the
// shape's exact area in that row, for edges rising and falling, steep and shallow, on either side,
// in both modes. A scanline that took its edge ranges from the strip above it would move every
// sloped edge a strip down: a quarter pixel for sub-scanlines (about 64 per row at 45 degrees), a
// whole pixel for edge coverage. (Horizontal edges lie on whole rows, which edge coverage samples
// exactly; rows holding a sharp vertex are left out: a sliver within one column keeps only its
// right edge's coverage.)
TEST(ScanConvertTest, AntiAliasedRowsHoldTheShapesAreaAlongSlopedEdges) {
  struct Case {
    const char* name;
    ScanPolygon polygon;  // closed, in pixels x 256
  } cases[] = {
      {"right edge falling at 45 degrees", {{PX(2), PX(2)}, {PX(4), PX(2)}, {PX(12), PX(10)}, {PX(2), PX(10)}, {PX(2), PX(2)}}},
      {"left edge rising at 45 degrees", {{PX(10), PX(2)}, {PX(12), PX(2)}, {PX(12), PX(10)}, {PX(2), PX(10)}, {PX(10), PX(2)}}},
      {"steep, two to one", {{PX(2), PX(1)}, {PX(4), PX(1)}, {PX(8), PX(9)}, {PX(2), PX(9)}, {PX(2), PX(1)}}},
      {"shallow, one to three", {{PX(1), PX(3)}, {PX(2), PX(3)}, {PX(14), PX(7)}, {PX(1), PX(7)}, {PX(1), PX(3)}}},
      {"both sides off the grid", {{589, PX(1)}, {1562, PX(1)}, {2995, PX(10)}, {307, PX(10)}, {589, PX(1)}}},
  };
  for (const Case& c : cases) for (int32_t mode : {CNV_AA_EDGE, CNV_AA_SUBLINES}) {
    ScanHarness h(16, 12);
    ASSERT_EQ(h.Fill({c.polygon}, ColourPaint(WHITE, mode)), 0) << c.name;
    for (int32_t y = 0; y < 12; ++y) {
      // The exact area in the row, by 64 x 64 samples per pixel (even-odd, the shapes are simple).
      double area = 0;
      for (int32_t sy = 0; sy < 64; ++sy) {
        const double py = (y + (sy + 0.5) / 64) * 256;
        for (int32_t sx = 0; sx < 16 * 64; ++sx) {
          const double px = (sx + 0.5) / 64 * 256;
          bool inside = false;
          for (size_t i = 0; i + 1 < c.polygon.size(); ++i) {
            const FxPoint a = c.polygon[i], b = c.polygon[i + 1];
            if ((a.y > py) != (b.y > py) && px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
          }
          area += inside;
        }
      }
      area /= 64 * 64;
      int64_t painted = 0;
      for (int32_t x = 0; x < 16; ++x) painted += h.Pixel(x, y) >> 24;
      EXPECT_NEAR(static_cast<double>(painted), area * 255, 20) << c.name << ", mode " << mode << ", row " << y;
    }
  }
}

// A pentagram: its centre has winding 2.
ScanPolygon Star(Fixed24 cx, Fixed24 cy, Fixed24 r) {
  const int32_t ux[5] = {0, 951, 588, -588, -951}, uy[5] = {-1000, -309, 809, 809, -309};
  ScanPolygon p;
  for (int i = 0; i <= 5; ++i) {
    const int k = (i * 2) % 5;
    p.push_back({cx + ux[k] * r / 1000, cy + uy[k] * r / 1000});
  }
  return p;
}

TEST(ScanConvertTest, NonZeroAndEvenOddWinding) {
  for (int32_t mode : {CNV_AA_NONE, CNV_AA_EDGE, CNV_AA_SUBLINES}) {
    ScanHarness h(40, 40);
    CanvasPaint paint = ColourPaint(WHITE, mode);
    EXPECT_EQ(h.Fill({Star(PX(20), PX(20), PX(18))}, paint), 0);
    EXPECT_EQ(h.Pixel(20, 20), WHITE) << mode;
    EXPECT_EQ(h.Pixel(20, 6), WHITE) << mode;  // a point of the star
    h.Clear();
    paint.ruleMask = 1;
    EXPECT_EQ(h.Fill({Star(PX(20), PX(20), PX(18))}, paint), 0);
    EXPECT_EQ(h.Pixel(20, 20), 0u) << mode;
    EXPECT_EQ(h.Pixel(20, 6), WHITE) << mode;
  }
}

TEST(ScanConvertTest, ActiveEdgeLimitStopsAndIsReported) {
  for (int32_t mode : {CNV_AA_NONE, CNV_AA_SUBLINES}) {
    ScanHarness h(160, 12);
    std::vector<ScanPolygon> bars;
    for (int i = 0; i < 63; ++i) bars.push_back(RectPolygon(PX(2 * i), 0, PX(2 * i + 1), PX(10)));
    EXPECT_EQ(h.Fill(bars, ColourPaint(WHITE, mode)), 0);  // 126 edges: fine
    EXPECT_EQ(h.Painted(), 630);
    h.Clear();
    bars.push_back(RectPolygon(PX(126), PX(2), PX(127), PX(10)));  // 128 active from row 2
    bars.push_back(RectPolygon(PX(140), PX(5), PX(141), PX(10)));  // one more waits below
    EXPECT_EQ(h.Fill(bars, ColourPaint(WHITE, mode)), CNV_SCAN_EDGE_LIMIT) << mode;
    EXPECT_EQ(h.Pixel(0, 1), WHITE);  // the rows above stay painted
    EXPECT_EQ(h.Pixel(0, 2), 0u);
    EXPECT_EQ(h.Pixel(140, 6), 0u);
  }
}

TEST(ScanConvertTest, ClippedToTheClipRectangle) {
  for (int32_t mode : {CNV_AA_NONE, CNV_AA_EDGE, CNV_AA_SUBLINES}) {
    ScanHarness h(8, 8);
    const Rect clip{2, 2, 4, 4};
    EXPECT_EQ(h.Fill({RectPolygon(-PX(5), -PX(5), PX(5) - 100, PX(5) - 100)}, ColourPaint(WHITE, mode), &clip), 0);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool inClip = x >= 2 && x < 6 && y >= 2 && y < 6;
        if (!inClip) {
          EXPECT_EQ(h.Pixel(x, y), 0u) << mode << " " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(h.Pixel(2, 2), WHITE) << mode;
    EXPECT_EQ(h.Pixel(3, 3), WHITE) << mode;
  }
}

TEST(ScanConvertTest, EmptyClipAndUnpaintableTargets) {
  ScanHarness h(8, 8);
  const Rect empty{3, 3, 0, 0};
  EXPECT_EQ(h.Fill({RectPolygon(0, 0, PX(8), PX(8))}, ColourPaint(WHITE, CNV_AA_SUBLINES), &empty), 0);
  EXPECT_EQ(h.Painted(), 0);
  ScanHarness index(8, 8, PIXFMT_INDEX8);
  EXPECT_EQ(index.Fill({RectPolygon(0, 0, PX(8), PX(8))}, ColourPaint(WHITE, CNV_AA_NONE)), CNV_SCAN_NO_MEMORY);
  CanvasPaint none = ColourPaint(WHITE, CNV_AA_NONE);
  none.kind = CNV_PAINT_NONE;
  EXPECT_EQ(h.Fill({RectPolygon(0, 0, PX(8), PX(8))}, none), CNV_SCAN_NO_MEMORY);
}

// Seeded random polygons and paints in every mode and format never write outside the target (the
// sanitizers check the buffer; the frame of pixels outside the clip must stay untouched).
TEST(ScanConvertTest, RandomFillsStayInsideTheClip) {
  std::mt19937 rng(116);
  const int32_t formats[] = {PIXFMT_ARGB8888, PIXFMT_XRGB8888, PIXFMT_RGB565, PIXFMT_ARGB1555};
  const CanvasColourStop stops[3] = {{0xFF000000, 0}, {0x80FF0000, 30000}, {0xFF00FF00, 65536}};
  for (int32_t round = 0; round < 2000; ++round) {
    ScanHarness h(23, 17, formats[round % 4]);
    const Rect clip{1, 1, 21, 15};
    std::uniform_int_distribution<int32_t> coord(-PX(40), PX(60));
    ScanPolygon p;
    const int n = 3 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) p.push_back({coord(rng), coord(rng)});
    p.push_back(p.front());
    CanvasPaint paint = ColourPaint(0xFF000000 | rng(), static_cast<int32_t>(rng() % 3), 1 + rng() % 255);
    paint.ruleMask = (rng() & 1) ? -1 : 1;
    const int32_t kind = static_cast<int32_t>(rng() % 3);
    if (kind > 0) {
      paint.kind = kind == 1 ? CNV_PAINT_LINEAR : CNV_PAINT_RADIAL;
      paint.spread = static_cast<int32_t>(rng() % 3);
      paint.stops = stops;
      paint.stopCount = 3;
      paint.start = {coord(rng), coord(rng)};
      paint.vector = {coord(rng), coord(rng)};
      paint.radius = 1 + static_cast<int32_t>(rng() % PX(30));
      paint.focal = {coord(rng), coord(rng)};
    }
    const int32_t result = h.Fill({p}, paint, &clip);
    EXPECT_TRUE(result == 0 || result == CNV_SCAN_NO_MEMORY) << round << " " << result;
    for (int x = 0; x < 23; ++x) {
      ASSERT_EQ(h.Pixel(x, 0), 0u) << round;
      ASSERT_EQ(h.Pixel(x, 16), 0u) << round;
    }
    for (int y = 0; y < 17; ++y) {
      ASSERT_EQ(h.Pixel(0, y), 0u) << round;
      ASSERT_EQ(h.Pixel(22, y), 0u) << round;
    }
  }
}

}  // namespace
