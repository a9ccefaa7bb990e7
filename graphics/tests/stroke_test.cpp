#include "graphics/stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/tests/path_harness.h"

namespace {

using Cmds = std::vector<HarnessCommand>;

struct Bounds {
  int32_t x0, y0, x1, y1;
};

Bounds BoundsOf(const std::vector<Polygon>& polygons) {
  Bounds b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const Polygon& p : polygons)
    for (const FxPoint& q : p) {
      b.x0 = std::min(b.x0, q.x);
      b.y0 = std::min(b.y0, q.y);
      b.x1 = std::max(b.x1, q.x);
      b.y1 = std::max(b.y1, q.y);
    }
  return b;
}

// Records of the walked subpath at a point.
int32_t RecordsAt(const std::vector<OffsetRecord>& records, FxPoint p) {
  int32_t n = 0;
  for (const OffsetRecord& r : records) n += r.x == p.x && r.y == p.y;
  return n;
}

bool HasPointNear(const Polygon& polygon, FxPoint want, int32_t tolerance) {
  for (const FxPoint& p : polygon)
    if (std::abs(p.x - want.x) <= tolerance && std::abs(p.y - want.y) <= tolerance) return true;
  return false;
}

const Cmds SEGMENT = {{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(10), 0}}};

TEST(StrokeTest, CapsOfASingleSegment) {
  PathHarness h;
  h.Build(SEGMENT);
  ASSERT_EQ(h.Walk(LineSettings(U(2), STROKE_JOIN_MITER, STROKE_CAP_BUTT)), 0);
  auto outline = h.Outline();
  ASSERT_EQ(outline.size(), 1u);
  const Polygon butt = {{0, -U(1)}, {U(10), -U(1)}, {U(10), U(1)}, {U(10), U(1)}, {0, U(1)}, {0, -U(1)}};
  ASSERT_EQ(outline[0].size(), butt.size());
  for (size_t i = 0; i < butt.size(); ++i) {
    EXPECT_EQ(outline[0][i].x, butt[i].x) << i;
    EXPECT_EQ(outline[0][i].y, butt[i].y) << i;
  }

  ASSERT_EQ(h.Walk(LineSettings(U(2), STROKE_JOIN_MITER, STROKE_CAP_SQUARE)), 0);
  const Bounds square = BoundsOf(h.Outline());
  EXPECT_EQ(square.x0, -U(1));
  EXPECT_EQ(square.x1, U(11));
  EXPECT_EQ(square.y0, -U(1));
  EXPECT_EQ(square.y1, U(1));

  // Round caps: half discs of radius 1 behind the start and past the end, at least 2 steps each.
  for (Fixed24 width : {U(2), U(40)}) {
    ASSERT_EQ(h.Walk(LineSettings(width, STROKE_JOIN_MITER, STROKE_CAP_ROUND)), 0);
    const auto records = h.Subpaths()[0];
    const int32_t steps = std::max(2, width / 512);
    EXPECT_EQ(RecordsAt(records, FxPoint{0, 0}), steps + 1) << width;
    EXPECT_EQ(RecordsAt(records, FxPoint{U(10), 0}), steps + 1) << width;
    outline = h.Outline();
    ASSERT_EQ(outline.size(), 1u);
    const double hw = width / 2;
    for (const FxPoint& p : outline[0]) {
      const double dStart = std::hypot(p.x, p.y), dEnd = std::hypot(p.x - U(10), p.y);
      // Rotated unit vectors keep 8 fraction bits, so their length is good to about 1/128.
      if (p.x < 0) {
        EXPECT_NEAR(dStart, hw, 3 + hw / 128) << p.x << " " << p.y;
      }
      if (p.x > U(10)) {
        EXPECT_NEAR(dEnd, hw, 3 + hw / 128) << p.x << " " << p.y;
      }
    }
    const Bounds b = BoundsOf(outline);
    EXPECT_NEAR(b.x0, -hw, 2);
    EXPECT_NEAR(b.x1, U(10) + hw, 2);
  }
}

TEST(StrokeTest, Joins) {
  // A right angle gets its miter point at the outer corner, under the default limit and under 200.
  for (Fixed24 limit : {2560, U(200)}) {
    PathHarness h;
    h.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(10), 0, U(10), U(10)}}});
    ASSERT_EQ(h.Walk(LineSettings(U(2), STROKE_JOIN_MITER, STROKE_CAP_BUTT, limit)), 0);
    EXPECT_EQ(RecordsAt(h.Subpaths()[0], FxPoint{U(10), 0}), 1) << limit;
    const auto outline = h.Outline();
    EXPECT_TRUE(HasPointNear(outline[0], FxPoint{U(11), -U(1)}, 2)) << limit;
    EXPECT_TRUE(HasPointNear(outline[0], FxPoint{U(9), U(1)}, 2)) << limit;
  }
  struct Case {
    const char* name;
    FxPoint second;  // the second segment runs from (10, 0) to here
    int32_t join;
    Fixed24 limit;
    int32_t cornerRecords;
  };
  const double a = 10 * M_PI / 180;  // the second segment turns 170 degrees
  const FxPoint sharp{static_cast<int32_t>(U(10) - U(10) * std::cos(a)), static_cast<int32_t>(U(10) * std::sin(a))};
  const Case cases[] = {
      {"170 degrees", sharp, STROKE_JOIN_MITER, 2560, 2},
      {"170 degrees, high limit", sharp, STROKE_JOIN_MITER, U(200), 1},
      {"back on itself", {0, 0}, STROKE_JOIN_MITER, U(1000), 2},
      {"bevel", {U(10), U(10)}, STROKE_JOIN_BEVEL, 2560, 2},
      {"straight on", {U(20), 1}, STROKE_JOIN_MITER, 2560, 1},
      // Round: width 8 over a right angle gives n = 8 * 256 / 512 = 4 steps, 5 records.
      {"round", {U(10), U(10)}, STROKE_JOIN_ROUND, 2560, 5},
      {"round back on itself", {0, 0}, STROKE_JOIN_ROUND, 2560, 9},
  };
  for (const Case& c : cases) {
    PathHarness h;
    h.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(10), 0, c.second.x, c.second.y}}});
    ASSERT_EQ(h.Walk(LineSettings(U(8), c.join, STROKE_CAP_BUTT, c.limit)), 0);
    const auto records = h.Subpaths()[0];
    EXPECT_EQ(RecordsAt(records, FxPoint{U(10), 0}), c.cornerRecords) << c.name;
    for (const OffsetRecord& r : records)
      EXPECT_TRUE(c.limit > 2560 || std::hypot(r.vx, r.vy) < 256 * 1.42) << c.name;
    if (c.join == STROKE_JOIN_ROUND) {
      // Every fan vector is a unit vector, and the fan turns one way from the first to the last.
      double previous = -1;
      const FxPoint first{records[2].vx, records[2].vy};
      for (const OffsetRecord& r : records) {
        if (r.x != U(10) || r.y != 0) continue;
        EXPECT_NEAR(std::hypot(r.vx, r.vy), 256, 3) << c.name;
        const double turned = std::acos(std::clamp((r.vx * first.x + r.vy * first.y) / 65536.0, -1.0, 1.0));
        EXPECT_GE(turned, previous - 1e-3) << c.name;
        previous = turned;
      }
    }
  }
}

TEST(StrokeTest, ClosedAndDegenerateSubpaths) {
  PathHarness h;
  // A closed square: two polygons, every corner mitred, the start point's too.
  h.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(10), 0, U(10), U(10), 0, U(10)}}, {PATH_CMD_CLOSE, {}}});
  ASSERT_EQ(h.Walk(LineSettings(U(2))), 0);
  const auto records = h.Subpaths()[0];
  EXPECT_EQ(std::memcmp(&records.front(), &records.back(), sizeof(OffsetRecord)), 0);
  auto outline = h.Outline();
  ASSERT_EQ(outline.size(), 2u);
  for (FxPoint corner : {FxPoint{-U(1), -U(1)}, FxPoint{U(11), -U(1)}, FxPoint{U(11), U(11)}, FxPoint{-U(1), U(11)}})
    EXPECT_TRUE(HasPointNear(outline[0], corner, 2) || HasPointNear(outline[1], corner, 2)) << corner.x << " " << corner.y;
  for (FxPoint corner : {FxPoint{U(1), U(1)}, FxPoint{U(9), U(1)}, FxPoint{U(9), U(9)}, FxPoint{U(1), U(9)}})
    EXPECT_TRUE(HasPointNear(outline[0], corner, 2) || HasPointNear(outline[1], corner, 2)) << corner.x << " " << corner.y;
  // Round and bevel closes end with a copy of the first record as well.
  for (int32_t join : {STROKE_JOIN_BEVEL, STROKE_JOIN_ROUND}) {
    ASSERT_EQ(h.Walk(LineSettings(U(8), join)), 0);
    const auto r = h.Subpaths()[0];
    EXPECT_EQ(std::memcmp(&r.front(), &r.back(), sizeof(OffsetRecord)), 0) << join;
    EXPECT_EQ(RecordsAt(r, FxPoint{0, 0}), join == STROKE_JOIN_ROUND ? 6 : 3) << join;
    EXPECT_EQ(h.Outline().size(), 2u);
  }

  // A move then a close adds nothing, and the other subpaths still stroke; so does a lone move.
  h.Build({{PATH_CMD_MOVETO, {U(5), U(5)}},
           {PATH_CMD_CLOSE, {}},
           {PATH_CMD_MOVETO, {U(50), U(50)}},
           {PATH_CMD_MOVETO, {0, 0}},
           {PATH_CMD_LINETO, {U(10), 0}},
           {PATH_CMD_MOVETO, {U(70), U(70)}}});
  ASSERT_EQ(h.Walk(LineSettings(U(2), STROKE_JOIN_MITER, STROKE_CAP_ROUND)), 0);
  outline = h.Outline();
  ASSERT_EQ(outline.size(), 1u);
  const Bounds b = BoundsOf(outline);
  EXPECT_NEAR(b.x0, -U(1), 2);
  EXPECT_NEAR(b.x1, U(11), 2);
  for (const auto& sub : h.Subpaths()) EXPECT_TRUE(sub.size() == 0 || sub.size() == 1 || sub.size() > 4);

  // A line to the current point adds no record and keeps the join state.
  PathHarness plain, repeated;
  plain.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(10), 0, U(10), U(10)}}});
  repeated.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(10), 0, U(10), 0}},
                  {PATH_CMD_LINETO, {U(10), 0, U(10), U(10)}}});
  ASSERT_EQ(plain.Walk(LineSettings(U(2))), 0);
  ASSERT_EQ(repeated.Walk(LineSettings(U(2))), 0);
  const auto p = plain.Subpaths()[0], q = repeated.Subpaths()[0];
  ASSERT_EQ(p.size(), q.size());
  EXPECT_EQ(std::memcmp(p.data(), q.data(), p.size() * sizeof(OffsetRecord)), 0);
}

TEST(StrokeTest, CurvesJoinAtTheirStartOnly) {
  // A quarter circle after a line: one miter at the line's end, no joins between the pieces, and
  // round joins scale their steps with the transform.
  PathHarness h;
  h.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(10), 0}}, {PATH_CMD_ARC, {U(10), U(10), 0, 0, 256, U(20), U(10)}}});
  ASSERT_EQ(h.Walk(LineSettings(U(2))), 0);
  auto records = h.Subpaths()[0];
  EXPECT_EQ(RecordsAt(records, FxPoint{U(10), 0}), 1);
  for (size_t i = 2; i + 1 < records.size(); ++i)
    if (records[i].x != records[i + 1].x || records[i].y != records[i + 1].y) {
      EXPECT_LE(RecordsAt(records, FxPoint{records[i].x, records[i].y}), 1) << i;
    }
  FxMatrix m;
  Fx_MatrixScaling(&m, U(4), U(4));
  h.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(10), 0, U(10), U(10)}}});
  ASSERT_EQ(h.Walk(LineSettings(U(8), STROKE_JOIN_ROUND), &m), 0);
  EXPECT_EQ(RecordsAt(h.Subpaths()[0], FxPoint{U(10), 0}), 17);  // 16 steps at 4 times the scale
}

}  // namespace
