#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graphics/stroke.h"
#include "graphics/tests/path_harness.h"

namespace {

struct Interval {
  double from, to;
};

// The on intervals of a pattern along a line of the given length, in units, computed directly:
// an odd list is used twice over with on and off exchanged the second time.
std::vector<Interval> ExpectedDashes(const std::vector<double>& list, double offset, double length) {
  std::vector<double> pattern = list;
  if (list.size() % 2) pattern.insert(pattern.end(), list.begin(), list.end());
  double period = 0;
  for (double d : pattern) period += d;
  double position = -std::fmod(std::fmod(offset, period) + period, period);
  std::vector<Interval> out;
  for (size_t i = 0; position < length; i = (i + 1) % pattern.size()) {
    const double from = position, to = position + pattern[i];
    if (i % 2 == 0 && to > 0 && from < length && std::max(from, 0.0) < std::min(to, length))
      out.push_back({std::max(from, 0.0), std::min(to, length)});
    position = to;
  }
  return out;
}

std::vector<Interval> DashesOf(PathHarness& h) {
  std::vector<Interval> out;
  for (const auto& sub : h.Subpaths()) {
    if (sub.empty()) continue;
    double lo = 1e18, hi = -1e18;
    for (const OffsetRecord& r : sub) {
      lo = std::min(lo, r.x / 256.0);
      hi = std::max(hi, r.x / 256.0);
    }
    out.push_back({lo, hi});
  }
  return out;
}

TEST(StrokeDashTest, PatternsAlongALine) {
  struct Case {
    std::vector<double> list;
    double offset;
  };
  const Case cases[] = {
      {{10, 5}, 0},       {{10, 5}, 3},       {{10, 5}, -3},   {{10, 5}, 47},    {{10, 5}, -47},
      {{10, 5, 3}, 0},    {{10, 5, 3}, 20},   {{10, 5, 3}, -4}, {{10, 5, 3}, -20}, {{7}, 0},
      {{7}, 3},           {{2, 0, 3, 4}, 1},  {{10, 5}, 1e6},
  };
  for (const Case& c : cases) {
    PathHarness h;
    h.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(100), 0}}});
    ASSERT_EQ(h.Walk(LineSettings(U(2))), 0);
    std::vector<Fixed24> dashes;
    for (double d : c.list) dashes.push_back(static_cast<Fixed24>(d * 256));
    ASSERT_EQ(h.Dash(dashes.data(), static_cast<int32_t>(dashes.size()), static_cast<Fixed24>(c.offset * 256)), 0);
    const auto got = DashesOf(h);
    const auto want = ExpectedDashes(c.list, c.offset, 100);
    SCOPED_TRACE(::testing::Message() << "list of " << c.list.size() << " offset " << c.offset);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(got[i].from, want[i].from, 0.05) << i;
      EXPECT_NEAR(got[i].to, want[i].to, 0.05) << i;
    }
    // Each dash outlines as its own butt-capped band.
    const auto outline = h.Outline();
    ASSERT_EQ(outline.size(), want.size());
    for (const Polygon& p : outline)
      for (const FxPoint& q : p) EXPECT_EQ(std::abs(q.y), U(1));
  }
}

TEST(StrokeDashTest, CornersCapsAndClosedSubpaths) {
  // A dash over a mitred corner keeps the corner's record; the subpath's own square caps stay on
  // the first and the last dash only.
  PathHarness h;
  h.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(20), 0, U(20), U(20)}}});
  ASSERT_EQ(h.Walk(LineSettings(U(2), STROKE_JOIN_MITER, STROKE_CAP_SQUARE)), 0);
  const auto walked = h.Subpaths()[0];
  const Fixed24 dashes[2] = {U(15), U(4)};
  ASSERT_EQ(h.Dash(dashes, 2, 0), 0);
  const auto subs = h.Subpaths();
  // 0..15, 19..34 (over the corner at 20), 38..40 (the end).
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(std::memcmp(&subs[0][0], &walked[0], 3 * sizeof(OffsetRecord)), 0);  // the start cap
  EXPECT_EQ(std::memcmp(&subs[2][subs[2].size() - 3], &walked[walked.size() - 3], 3 * sizeof(OffsetRecord)), 0);
  bool corner = false;
  for (const OffsetRecord& r : subs[1]) corner |= r.x == U(20) && r.y == 0;
  EXPECT_TRUE(corner);
  EXPECT_EQ(subs[1].front().x, U(19));
  EXPECT_EQ(subs[1].back().y, U(14));
  const auto outline = h.Outline();
  ASSERT_EQ(outline.size(), 3u);
  bool miter = false;
  for (const FxPoint& p : outline[1]) miter |= std::abs(p.x - U(21)) <= 2 && std::abs(p.y + U(1)) <= 2;
  EXPECT_TRUE(miter);

  // A closed square of side 10 with {10, 10}: the dashes are the sides 0, 2 (by length along it).
  h.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(10), 0, U(10), U(10), 0, U(10)}}, {PATH_CMD_CLOSE, {}}});
  ASSERT_EQ(h.Walk(LineSettings(U(2))), 0);
  const Fixed24 sides[2] = {U(10), U(10)};
  ASSERT_EQ(h.Dash(sides, 2, 0), 0);
  const auto pieces = h.Subpaths();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0][1].x, 0);
  EXPECT_EQ(pieces[0][pieces[0].size() - 2].x, U(10));
  EXPECT_EQ(pieces[1][1].y, U(10));
  EXPECT_EQ(h.Outline().size(), 2u);  // open pieces: one polygon each

  // Lists that cannot be walked leave the path as it was.
  for (const std::vector<Fixed24>& bad : {std::vector<Fixed24>{0, 0}, std::vector<Fixed24>{U(3), -U(1)}}) {
    h.Build({{PATH_CMD_MOVETO, {0, 0}}, {PATH_CMD_LINETO, {U(10), 0}}});
    ASSERT_EQ(h.Walk(LineSettings(U(2))), 0);
    ASSERT_EQ(h.Dash(bad.data(), 2, 0), 0);
    EXPECT_EQ(h.Subpaths().size(), 1u);
  }
}

TEST(StrokeDashTest, DashesAlongACurveFollowItsArcLength) {
  // The curve's points at arc lengths 0, 12, 18, 30, ... from a fine numerical integration; the
  // dash ends must lie within 0.15 px of them.
  const double p[4][2] = {{100, 60}, {100, 90}, {60, 100}, {20, 80}};
  auto at = [&](double t, int k) {
    const double s = 1 - t;
    return s * s * s * p[0][k] + 3 * s * s * t * p[1][k] + 3 * s * t * t * p[2][k] + t * t * t * p[3][k];
  };
  std::vector<std::pair<double, double>> marks;
  double length = 0, next = 0;
  bool on = true;
  const int steps = 200000;
  for (int i = 0; i < steps; ++i) {
    const double ax = at(double(i) / steps, 0), ay = at(double(i) / steps, 1);
    const double bx = at(double(i + 1) / steps, 0), by = at(double(i + 1) / steps, 1);
    const double d = std::hypot(bx - ax, by - ay);
    while (length + d >= next) {
      marks.push_back({ax, ay});
      next += on ? 12 : 6;
      on = !on;
    }
    length += d;
  }
  PathHarness h;
  h.Build({{PATH_CMD_MOVETO, {U(100), U(60)}}, {PATH_CMD_CUBIC, {U(100), U(90), U(60), U(100), U(20), U(80)}}});
  ASSERT_EQ(h.Walk(LineSettings(U(4))), 0);
  const Fixed24 dashes[2] = {U(12), U(6)};
  ASSERT_EQ(h.Dash(dashes, 2, 0), 0);
  const auto subs = h.Subpaths();
  ASSERT_EQ(subs.size(), 6u);  // about 98 px long: dashes start at 0, 18, 36, 54, 72 and 90
  for (size_t i = 0; i < subs.size(); ++i) {
    const OffsetRecord& start = subs[i][1];
    const OffsetRecord& end = subs[i][subs[i].size() - 2];
    EXPECT_NEAR(start.x / 256.0, marks[2 * i].first, 0.15) << i;
    EXPECT_NEAR(start.y / 256.0, marks[2 * i].second, 0.15) << i;
    if (2 * i + 1 < marks.size()) {
      EXPECT_NEAR(end.x / 256.0, marks[2 * i + 1].first, 0.15) << i;
      EXPECT_NEAR(end.y / 256.0, marks[2 * i + 1].second, 0.15) << i;
    }
  }
}

}  // namespace
