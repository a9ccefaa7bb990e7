#include "graphics/path_walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "graphics/tests/path_harness.h"

namespace {

using Cmds = std::vector<HarnessCommand>;

// The points of a walked subpath with consecutive repeats (cap and join records) left out.
Polygon DistinctPoints(const std::vector<OffsetRecord>& records) {
  Polygon out;
  for (const OffsetRecord& r : records)
    if (out.empty() || out.back().x != r.x || out.back().y != r.y) out.push_back(FxPoint{r.x, r.y});
  return out;
}

Polygon WalkedPoints(PathHarness& h, const Cmds& cmds, const FxMatrix* matrix = nullptr) {
  h.Build(cmds);
  EXPECT_EQ(h.Walk(LineSettings(U(1)), matrix, 0), 0);
  const auto subpaths = h.Subpaths();
  EXPECT_EQ(subpaths.size(), 1u);
  return subpaths.empty() ? Polygon{} : DistinctPoints(subpaths[0]);
}

void ExpectPoints(const Polygon& got, const Polygon& want) {
  ASSERT_EQ(got.size(), want.size()) << (got.size() > 1 ? got[1].x : 0) << "," << (got.size() > 1 ? got[1].y : 0);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].x, want[i].x) << i;
    EXPECT_EQ(got[i].y, want[i].y) << i;
  }
}

TEST(PathWalkTest, SubpathsStartWhereTheyShould) {
  PathHarness h;
  // No move: the subpath starts at (0, 0).
  ExpectPoints(WalkedPoints(h, {{PATH_CMD_LINETO, {U(10), 0}}}), {{0, 0}, {U(10), 0}});
  // After a close a line starts a new subpath at the closed subpath's first point.
  h.Build({{PATH_CMD_MOVETO, {U(5), U(5)}},
           {PATH_CMD_LINETO, {U(10), U(5), U(10), U(10)}},
           {PATH_CMD_CLOSE, {}},
           {PATH_CMD_LINETO, {U(20), U(20)}}});
  ASSERT_EQ(h.Walk(LineSettings(U(1)), nullptr, 0), 0);
  const auto subpaths = h.Subpaths();
  ASSERT_EQ(subpaths.size(), 2u);
  ExpectPoints(DistinctPoints(subpaths[0]), {{U(5), U(5)}, {U(10), U(5)}, {U(10), U(10)}, {U(5), U(5)}});
  ExpectPoints(DistinctPoints(subpaths[1]), {{U(5), U(5)}, {U(20), U(20)}});
  // Fill-only walks carry the marker vector.
  EXPECT_EQ(subpaths[1][1].vx, PATH_NO_VECTOR);
  EXPECT_EQ(subpaths[1][1].vy, PATH_NO_VECTOR);
}

TEST(PathWalkTest, SubdivisionFollowsVerticalTravel) {
  struct Case {
    std::vector<int32_t> cubic;  // control 1, control 2, end; from (0, 0)
    int32_t scale;               // device scale in whole units
    size_t pieces;
  };
  const Case cases[] = {
      {{0, 5120, 2560, 5120, 2560, 5120}, 1, 16},  // 5120, 2560, 1280, 640 >= 512
      {{0, 5120, 2560, 5120, 2560, 5120}, 2, 32},  // the device extent counts
      {{0, 511, 10, 511, 20, 511}, 1, 1},
      {{0, 512, 10, 512, 20, 512}, 1, 2},
      {{0, 100000, 10, 100000, 20, 100000}, 1, 64},  // the depth bounds it
      // Wide but flat: only vertical travel counts, so one straight piece.
      {{25600, 100, 51200, -100, 76800, 0}, 1, 1},
  };
  for (const Case& c : cases) {
    PathHarness h;
    FxMatrix m;
    Fx_MatrixScaling(&m, U(c.scale), U(c.scale));
    const Polygon points =
        WalkedPoints(h, {{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_CUBIC, c.cubic}}, c.scale == 1 ? nullptr : &m);
    EXPECT_EQ(points.size(), c.pieces + 1) << c.cubic[1] << " x" << c.scale;
    EXPECT_EQ(points.back().x, c.cubic[4]);
    EXPECT_EQ(points.back().y, c.cubic[5]);
  }
}

// Each piece end point of a curve split L levels deep lies within L units of the exact curve at
// t = k / 2^L (every level truncates once).
TEST(PathWalkTest, FlattenedPointsLieOnTheCurve) {
  std::mt19937 rng(41);
  std::uniform_int_distribution<int32_t> coord(-U(400), U(400));
  for (int32_t iteration = 0; iteration < 300; ++iteration) {
    const bool cubic = iteration % 2 == 0;
    const int32_t n = cubic ? 4 : 3;
    FxPoint p[4];
    for (int32_t i = 0; i < n; ++i) p[i] = FxPoint{coord(rng), coord(rng)};
    std::vector<int32_t> words;
    for (int32_t i = 1; i < n; ++i) {
      words.push_back(p[i].x);
      words.push_back(p[i].y);
    }
    int64_t travel = 0;
    for (int32_t i = 0; i + 1 < n; ++i) travel += std::abs(p[i + 1].y - p[i].y);
    int32_t levels = 0;
    while (travel >= 512 && levels < 6) {
      travel /= 2;
      ++levels;
    }
    PathHarness h;
    h.Build({{PATH_CMD_MOVETO, {p[0].x, p[0].y}}, {cubic ? PATH_CMD_CUBIC : PATH_CMD_QUAD, words}});
    ASSERT_EQ(h.Walk(LineSettings(U(1)), nullptr, 0), 0);
    const auto records = h.Subpaths()[0];
    // Record 0 is the start cap placeholder, record 1 the start, then one record per piece.
    ASSERT_GE(records.size(), 2u);
    int32_t k = 0;
    const int32_t pieces = 1 << levels;
    for (size_t r = 2; r < records.size(); ++r) {
      if (records[r].x == records[r - 1].x && records[r].y == records[r - 1].y) continue;
      // Find the piece this point ends: pieces whose end equals the previous are dropped.
      const FxPoint got{records[r].x, records[r].y};
      bool matched = false;
      while (!matched && k < pieces) {
        ++k;
        const double t = static_cast<double>(k) / pieces, s = 1 - t;
        double ex, ey;
        if (cubic) {
          ex = s * s * s * p[0].x + 3 * s * s * t * p[1].x + 3 * s * t * t * p[2].x + t * t * t * p[3].x;
          ey = s * s * s * p[0].y + 3 * s * s * t * p[1].y + 3 * s * t * t * p[2].y + t * t * t * p[3].y;
        } else {
          ex = s * s * p[0].x + 2 * s * t * p[1].x + t * t * p[2].x;
          ey = s * s * p[0].y + 2 * s * t * p[1].y + t * t * p[2].y;
        }
        matched = std::fabs(got.x - ex) <= levels + 1e-9 && std::fabs(got.y - ey) <= levels + 1e-9;
      }
      ASSERT_TRUE(matched) << "iteration " << iteration << " record " << r;
    }
    EXPECT_EQ(records.back().x, p[n - 1].x);
  }
}

TEST(PathWalkTest, ArcsAreQuartersOnly) {
  PathHarness h;
  // Not a quarter of its ellipse: skipped, and the current point stays.
  ExpectPoints(WalkedPoints(h, {{PATH_CMD_MOVETO, {0, 0}},
                                {PATH_CMD_ARC, {U(10), U(10), 0, 0, 256, U(10), U(3)}},
                                {PATH_CMD_LINETO, {0, U(10)}}}),
               {{0, 0}, {0, U(10)}});

  // The full circle: four quarters, bottom right, bottom left, top left, top right (y downward).
  const int32_t x = U(50), y = U(40), r = U(20);
  const Polygon points = WalkedPoints(h, {{PATH_CMD_MOVETO, {x + r, y}},
                                          {PATH_CMD_ARC, {r, r, 0, 0, 256, x, y + r}},
                                          {PATH_CMD_ARC, {r, r, 0, 256, 256, x + r, y}},
                                          {PATH_CMD_CLOSE, {}}});
  int32_t quarter = 0;
  const FxPoint axis[4] = {{x, y + r}, {x - r, y}, {x, y - r}, {x + r, y}};
  for (size_t i = 1; i < points.size(); ++i) {
    const FxPoint p = points[i];
    const int32_t dx = p.x - x, dy = p.y - y;
    // Every point lies in its quarter and near the circle.
    const bool inQuarter[4] = {dx >= 0 && dy >= 0, dx <= 0 && dy >= 0, dx <= 0 && dy <= 0, dx >= 0 && dy <= 0};
    EXPECT_TRUE(inQuarter[quarter]) << i << " quarter " << quarter;
    EXPECT_NEAR(std::hypot(dx, dy), r, r * 0.01) << i;
    if (Fx_PointEqual(p, axis[quarter])) ++quarter;
  }
  EXPECT_EQ(quarter, 4);
  // Negative radii count as 0: only an arc with no travel on that axis is built.
  const Polygon line = WalkedPoints(h, {{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_ARC, {-U(4), U(4), 0, 0, 0, 0, U(4)}}});
  ASSERT_GE(line.size(), 2u);
  for (const FxPoint& p : line) EXPECT_EQ(p.x, 0);
  EXPECT_EQ(line.back().y, U(4));
  EXPECT_EQ(WalkedPoints(h, {{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_ARC, {-U(4), U(4), 0, 0, 0, U(4), U(4)}}}).size(), 0u);  // nothing after the start point
}

TEST(PathWalkTest, MalformedCommandsAreRefused) {
  const Cmds cases[] = {
      {{PATH_CMD_MOVETO, {U(1)}}},
      {{PATH_CMD_MOVETO, {}}},
      {{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {1, 2, 3}}},
      {{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_CLOSE, {1}}},
      {{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_CUBIC, {1, 2, 3, 4, 5}}},
      {{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_QUAD, {1, 2, 3}}},
      {{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_ARC, {1, 2, 3, 4, 5, 6}}},
      {{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_SMOOTH_CUBIC, {1, 2, 3}}},
      {{PATH_CMD_MOVETO, {0, 0}}, {10, {}}},
      {{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_SUBPATH, {0, 0, 0, 0}}},
  };
  for (const Cmds& cmds : cases) {
    PathHarness h;
    h.Build(cmds);
    EXPECT_EQ(h.Walk(LineSettings(U(1))), -8) << cmds.back().kind;
  }
  // A command whose words reach past the coordinate array.
  PathHarness h;
  h.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(1), U(1)}}});
  Path_CommandAt(h.source(), 1)->count = 40;
  EXPECT_EQ(h.Walk(LineSettings(U(1))), -8);
}

TEST(PathWalkTest, AReservationTooLargeForTheHeapFails) {
  // At a depth of 24 each cubic segment may need 2^24 records: 200 of them pass 2^31 words.
  std::vector<int32_t> words;
  for (int32_t i = 0; i < 200; ++i) words.insert(words.end(), {0, U(1), U(1), U(1), U(1), 0});
  PathHarness h;
  h.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_CUBIC, words}});
  EXPECT_EQ(h.Walk(LineSettings(U(1)), nullptr, 1, FlattenLimits{PATH_FLATNESS, 24}), -6);
  // One segment at that depth needs 256 MB, more than the heap may grow to.
  words.resize(6);
  h.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_CUBIC, words}});
  EXPECT_EQ(h.Walk(LineSettings(U(1)), nullptr, 1, FlattenLimits{PATH_FLATNESS, 24}), -6);
}

TEST(PathWalkTest, RelativeHorizontalVerticalAndSmoothKinds) {
  struct Case {
    Cmds given, equivalent;
  };
  const Case cases[] = {
      {{{PATH_CMD_MOVETO, {U(1), U(1)}}, {PATH_CMD_HLINETO, {U(5)}}, {PATH_CMD_VLINETO, {U(9)}}},
       {{PATH_CMD_MOVETO, {U(1), U(1)}}, {PATH_CMD_LINETO, {U(5), U(1), U(5), U(9)}}}},
      {{{PATH_CMD_MOVETO, {U(1), U(1)}}, {PATH_CMD_LINETO, {U(2), 0, 0, U(3)}, PATH_FLAG_RELATIVE},
        {PATH_CMD_HLINETO, {-U(1)}, PATH_FLAG_RELATIVE}},
       {{PATH_CMD_MOVETO, {U(1), U(1)}}, {PATH_CMD_LINETO, {U(3), U(1), U(3), U(4), U(2), U(4)}}}},
      // Smooth cubic after a cubic reflects its second control point, also from segment to segment.
      {{{PATH_CMD_MOVETO, {0, 0}},
        {PATH_CMD_CUBIC, {U(10), 0, U(20), U(10), U(30), U(10)}},
        {PATH_CMD_SMOOTH_CUBIC, {U(50), U(20), U(60), U(20), U(70), U(40), U(80), U(40)}}},
       {{PATH_CMD_MOVETO, {0, 0}},
        {PATH_CMD_CUBIC, {U(10), 0, U(20), U(10), U(30), U(10)}},
        {PATH_CMD_CUBIC, {U(40), U(10), U(50), U(20), U(60), U(20), U(70), U(20), U(70), U(40), U(80), U(40)}}}},
      // After a line the first control point is the current point.
      {{{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(5), 0}}, {PATH_CMD_SMOOTH_QUAD, {U(10), U(20), U(15), U(40)}}},
       {{PATH_CMD_MOVETO, {0, 0}},
        {PATH_CMD_LINETO, {U(5), 0}},
        {PATH_CMD_QUAD, {U(5), 0, U(10), U(20), U(15), U(40), U(15), U(40)}}}},
      {{{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_QUAD, {U(10), 0, U(10), U(10)}},
        {PATH_CMD_SMOOTH_QUAD, {0, U(10)}, PATH_FLAG_RELATIVE}},
       {{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_QUAD, {U(10), 0, U(10), U(10), U(10), U(20), U(10), U(20)}}}},
      // A relative arc.
      {{{PATH_CMD_MOVETO, {U(10), 0}}, {PATH_CMD_ARC, {U(5), U(5), 0, 0, 256, -U(5), U(5)}, PATH_FLAG_RELATIVE}},
       {{PATH_CMD_MOVETO, {U(10), 0}}, {PATH_CMD_ARC, {U(5), U(5), 0, 0, 256, U(5), U(5)}}}},
  };
  int32_t index = 0;
  for (const Case& c : cases) {
    PathHarness a, b;
    const Polygon got = WalkedPoints(a, c.given), want = WalkedPoints(b, c.equivalent);
    SCOPED_TRACE(index++);
    ExpectPoints(got, want);
  }
}

TEST(PathWalkTest, FillAndDevicePolygons) {
  PathHarness h;
  // A lone move gives no polygon; a triangle is closed by repeating its first point.
  h.Build({{PATH_CMD_MOVETO, {U(1), U(1)}},
           {PATH_CMD_MOVETO, {0, 0}},
           {PATH_CMD_LINETO, {U(10), 0, U(10), 0, U(10), U(10)}}});
  ASSERT_EQ(h.Walk(LineSettings(U(1)), nullptr, 0), 0);
  auto fill = h.Fill();
  ASSERT_EQ(fill.size(), 1u);
  ExpectPoints(fill[0], {{0, 0}, {U(10), 0}, {U(10), U(10)}, {0, 0}});

  FxMatrix m, t;
  Fx_MatrixScaling(&m, U(2), U(3));
  Fx_MatrixTranslation(&t, U(1), -U(1));
  Fx_MatrixMultiply(&m, &m, &t);
  h.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(10), 0, U(10), U(10)}}, {PATH_CMD_CLOSE, {}}});
  ASSERT_EQ(h.Walk(LineSettings(U(1)), &m, 0), 0);
  fill = h.Fill();
  ASSERT_EQ(fill.size(), 1u);
  ExpectPoints(fill[0], {{0, 0}, {U(10), 0}, {U(10), U(10)}, {0, 0}});
  const auto device = h.Device();
  ASSERT_EQ(device.size(), 1u);
  ExpectPoints(device[0], {{U(2), -U(3)}, {U(22), -U(3)}, {U(22), U(27)}, {U(2), -U(3)}});
}

}  // namespace
