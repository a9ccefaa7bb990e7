// The stroker against the cairo library (python3-cairo): for scenes of lines, curves, open and
// closed subpaths, every join and cap, scaled and rotated matrices and dashes, every grid point that
// cairo places on the same side of the stroke at widths w - 1/4 px and w + 1/4 px must get that
// answer from the outline polygons under the non-zero rule, and for axis-aligned matrices the
// outline's bounds must lie within 1/4 px of cairo's stroke extents.
//
// Deliberate deviations of this stroker, which the scenes keep clear of:
// - The device transform uses the matrix words reduced to 8 fraction bits; cairo is given that
//   reduced matrix, not the exact one.
// - Round joins and caps are polygons of n = width x (1 - cos turn) x scale / 2 px steps (a cap:
//   width x scale / 2); below a few steps the chord lies up to about 0.2 px inside the arc. Round
//   scenes use wide lines and turns of 60 degrees or more.
// - Inside a curve no joins are made and a cap at a curve's end is square to its last straight
//   piece, not to the curve; open subpaths here end in straight segments.
// - Sharp miters (beyond about 150 degrees) place their tip by an integer cosine, so their length
//   is good only to a few per cent; no scene turns that sharply, nor within a degree of its limit.
// - Dash ends are placed with lengths divided by 16 and square roots to a tolerance of 4 units,
//   so with a dash list a grid point is decided only when cairo agrees with the dash offset
//   moved by 1/8 px either way as well.
// - cairo caps every dash; this stroker caps only a subpath's two ends, so dashes use butt caps.
// - Dashes along curves: this stroker measures them along its own pieces, within 0.1 px of the
//   exact arc length (checked in the dash tests); cairo 1.16's land up to half a pixel from it
//   after 90 px of curve, so the dashed scenes here are polylines.
// - A dash that ends less than half the line width past a join leaves the inner corner between
//   its end and the join uncovered (the inner miter point lies beyond its end); and cairo joins the
//   last and the first dash of a closed subpath at its start, which this stroker leaves as two
//   butt ends. The dashed scenes keep dash ends clear of corners and start closed paths in a gap.
// - cairo 1.16's in_stroke answers "outside" for parts of dashes under a rotated matrix with bevel
//   joins, though it paints them; the rotated dashed scene uses miter joins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <sstream>
#include <string>

#include "graphics/tests/path_harness.h"

namespace {

struct Scene {
  const char* name;
  StrokeSettings line;
  double scale, rotateDegrees, tx, ty;
  std::vector<double> dashes;  // user units; empty: none
  double dashOffset;
  std::vector<HarnessCommand> path;
  double step;  // grid spacing in device pixels
};

int32_t F(double v) { return static_cast<int32_t>(std::lround(v * 256)); }

HarnessCommand Move(double x, double y) { return {PATH_CMD_MOVETO, {F(x), F(y)}}; }
HarnessCommand Line(double x, double y) { return {PATH_CMD_LINETO, {F(x), F(y)}}; }
HarnessCommand Cubic(double a, double b, double c, double d, double x, double y) {
  return {PATH_CMD_CUBIC, {F(a), F(b), F(c), F(d), F(x), F(y)}};
}
HarnessCommand Quad(double a, double b, double x, double y) { return {PATH_CMD_QUAD, {F(a), F(b), F(x), F(y)}}; }
HarnessCommand Quarter(double r, double x, double y, bool sweep) {
  return {PATH_CMD_ARC, {F(r), F(r), 0, 0, sweep ? 256 : 0, F(x), F(y)}};
}
HarnessCommand Close() { return {PATH_CMD_CLOSE, {}}; }

StrokeSettings Line4(double width, int32_t join, int32_t cap, double limit = 10) {
  return StrokeSettings{F(width), F(limit), join, cap};
}

std::string RunReference(const std::string& sceneText) {
  char name[] = "/tmp/stroke_scene_XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  fputs(sceneText.c_str(), f);
  fclose(f);
  const std::string command =
      std::string("/usr/bin/python3 ") + TOBREL_SOURCE_DIR + "/graphics/tests/data/stroke_reference.py " + name;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[65536];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << "the cairo reference failed";
  unlink(name);
  return out;
}

// Non-zero winding of all polygons together around (x, y).
bool Inside(const std::vector<Polygon>& polygons, double x, double y) {
  int32_t winding = 0;
  for (const Polygon& p : polygons) {
    for (size_t i = 0; i < p.size(); ++i) {
      const FxPoint& a = p[i];
      const FxPoint& b = p[(i + 1) % p.size()];
      const double ax = a.x / 256.0, ay = a.y / 256.0, bx = b.x / 256.0, by = b.y / 256.0;
      if (ay <= y) {
        if (by > y && (bx - ax) * (y - ay) - (x - ax) * (by - ay) > 0) ++winding;
      } else if (by <= y && (bx - ax) * (y - ay) - (x - ax) * (by - ay) < 0) {
        --winding;
      }
    }
  }
  return winding != 0;
}

// The reference's path text: arcs as the cubic the walk builds for them, quadratics raised.
std::string PathText(const std::vector<HarnessCommand>& path) {
  std::ostringstream out;
  out.precision(17);
  double cx = 0, cy = 0;
  auto d = [](int32_t v) { return v / 256.0; };
  for (const HarnessCommand& c : path) {
    const auto& w = c.words;
    switch (c.kind) {
      case PATH_CMD_MOVETO:
        out << "M " << d(w[0]) << " " << d(w[1]) << "\n";
        cx = d(w[0]), cy = d(w[1]);
        break;
      case PATH_CMD_LINETO:
        out << "L " << d(w[0]) << " " << d(w[1]) << "\n";
        cx = d(w[0]), cy = d(w[1]);
        break;
      case PATH_CMD_CUBIC:
        out << "C " << d(w[0]) << " " << d(w[1]) << " " << d(w[2]) << " " << d(w[3]) << " " << d(w[4]) << " "
            << d(w[5]) << "\n";
        cx = d(w[4]), cy = d(w[5]);
        break;
      case PATH_CMD_QUAD: {
        const double qx = d(w[0]), qy = d(w[1]), ex = d(w[2]), ey = d(w[3]);
        out << "C " << cx + 2 * (qx - cx) / 3 << " " << cy + 2 * (qy - cy) / 3 << " " << ex + 2 * (qx - ex) / 3
            << " " << ey + 2 * (qy - ey) / 3 << " " << ex << " " << ey << "\n";
        cx = ex, cy = ey;
        break;
      }
      case PATH_CMD_ARC: {
        const FxPoint s{F(cx), F(cy)}, e{w[5], w[6]};
        const FxPoint dd = Fx_VecSub(e, s), k = Fx_VecScale(dd, 141);
        const bool formA = ((dd.x >= 0) == (dd.y >= 0)) == (w[4] != 0);
        const FxPoint c1 = formA ? FxPoint{s.x + k.x, s.y} : FxPoint{s.x, s.y + k.y};
        const FxPoint c2 = formA ? FxPoint{e.x, e.y - k.y} : FxPoint{e.x - k.x, e.y};
        out << "C " << d(c1.x) << " " << d(c1.y) << " " << d(c2.x) << " " << d(c2.y) << " " << d(e.x) << " "
            << d(e.y) << "\n";
        cx = d(e.x), cy = d(e.y);
        break;
      }
      case PATH_CMD_CLOSE:
        out << "Z\n";
        break;
    }
  }
  return out.str();
}

const Scene SCENES[] = {
    {"polyline, miter joins, butt caps", Line4(6, STROKE_JOIN_MITER, STROKE_CAP_BUTT), 1, 0, 20, 20, {}, 0,
     {Move(0, 0), Line(60, 0), Line(60, 40), Line(100, 10), Line(140, 50)}, 0.5},
    {"scaled polyline, bevel joins, square caps", Line4(5, STROKE_JOIN_BEVEL, STROKE_CAP_SQUARE), 2, 0, 10, 10, {}, 0,
     {Move(5, 5), Line(45, 5), Line(25, 35), Line(60, 40)}, 0.5},
    {"round joins and caps", Line4(30, STROKE_JOIN_ROUND, STROKE_CAP_ROUND), 1, 0, 30, 30, {}, 0,
     {Move(0, 0), Line(80, 0), Line(40, 60), Line(120, 70)}, 0.7},
    {"closed curves, rotated and scaled", Line4(4, STROKE_JOIN_MITER, STROKE_CAP_BUTT), 1.5, 30, 60, 20, {}, 0,
     {Move(0, 0), Cubic(20, -15, 40, -15, 60, 0), Line(60, 40), Cubic(40, 55, 20, 55, 0, 40), Close()}, 0.5},
    {"quadratic and quarter arc, rotated", Line4(8, STROKE_JOIN_BEVEL, STROKE_CAP_BUTT), 1.25, 45, 80, 10, {}, 0,
     {Move(0, 0), Line(30, 0), Quad(60, 0, 60, 30), Quarter(30, 30, 60, true), Line(0, 60)}, 0.5},
    {"two subpaths, miter limit 4", Line4(6, STROKE_JOIN_MITER, STROKE_CAP_SQUARE, 4), 1, 0, 20, 20, {}, 0,
     {Move(0, 0), Line(50, 0), Line(50, 40), Line(0, 47), Move(80, 0), Line(130, 0), Line(90, 30), Close()}, 0.5},
    {"odd dash list along a polyline", Line4(4, STROKE_JOIN_MITER, STROKE_CAP_BUTT), 1, 0, 10, 10, {12, 6, 3}, 5,
     {Move(0, 0), Line(100, 0), Line(100, 60), Line(20, 80)}, 0.5},
    {"dashed closed rectangle, negative offset, rotated", Line4(3, STROKE_JOIN_MITER, STROKE_CAP_BUTT), 1.5, 20, 40,
     10, {7, 4}, -1, {Move(0, 0), Line(70, 0), Line(70, 40), Line(0, 40), Close()}, 0.5},
};

TEST(StrokeCairoTest, OutlinesAgreeWithCairo) {
  for (const Scene& scene : SCENES) {
    SCOPED_TRACE(scene.name);
    FxMatrix m, step;
    Fx_MatrixTranslation(&m, F(scene.tx), F(scene.ty));
    Fx_MatrixScaling(&step, F(scene.scale), F(scene.scale));
    Fx_MatrixMultiply(&m, &m, &step);
    Fx_MatrixRotation(&step, F(scene.rotateDegrees));
    Fx_MatrixMultiply(&m, &m, &step);

    PathHarness h;
    h.Build(scene.path);
    ASSERT_EQ(h.Walk(scene.line, &m), 0);
    std::vector<Fixed24> dashes;
    for (double d : scene.dashes) dashes.push_back(F(d));
    if (!dashes.empty()) {
      ASSERT_EQ(h.Dash(dashes.data(), static_cast<int32_t>(dashes.size()), F(scene.dashOffset)), 0);
    }
    h.Outline();
    const std::vector<Polygon> device = h.Device();
    ASSERT_FALSE(device.empty());

    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (const Polygon& p : device)
      for (const FxPoint& q : p) {
        x0 = std::min(x0, q.x / 256.0), y0 = std::min(y0, q.y / 256.0);
        x1 = std::max(x1, q.x / 256.0), y1 = std::max(y1, q.y / 256.0);
      }
    const double gx = std::floor(x0) - 2 + 0.13, gy = std::floor(y0) - 2 + 0.29;
    const int32_t columns = static_cast<int32_t>((x1 - gx + 2) / scene.step) + 1;
    const int32_t rows = static_cast<int32_t>((y1 - gy + 2) / scene.step) + 1;

    // The matrix as the device transform applies it: every word reduced to 8 fraction bits.
    const double r[6] = {m.m0 / 256 / 256.0, m.m1 / 256 / 256.0, m.m2 / 256 / 256.0,
                         m.m3 / 256 / 256.0, m.m4 / 256 / 256.0, m.m5 / 256 / 256.0};
    std::ostringstream text;
    text.precision(17);
    text << "width " << scene.line.lineWidth / 256.0 << "\njoin " << scene.line.lineJoin << "\ncap "
         << scene.line.lineCap << "\nlimit " << scene.line.miterLimit / 256.0 << "\n";
    text << "matrix " << r[0] << " " << r[3] << " " << r[1] << " " << r[4] << " " << r[2] << " " << r[5] << "\n";
    if (!scene.dashes.empty()) {
      text << "dash " << F(scene.dashOffset) / 256.0;
      for (Fixed24 d : dashes) text << " " << d / 256.0;
      text << "\n";
    }
    text << "grid " << gx << " " << gy << " " << columns << " " << rows << " " << scene.step << "\n";
    text << PathText(scene.path);

    std::istringstream reference(RunReference(text.str()));
    double e0, f0, e1, f1;
    ASSERT_TRUE(reference >> e0 >> f0 >> e1 >> f1);
    if (scene.rotateDegrees == 0) {
      // cairo's extents are in user space; an axis-aligned matrix maps them straight to pixels.
      EXPECT_NEAR(x0, e0 * r[0] + r[2], 0.25);
      EXPECT_NEAR(y0, f0 * r[4] + r[5], 0.25);
      EXPECT_NEAR(x1, e1 * r[0] + r[2], 0.25);
      EXPECT_NEAR(y1, f1 * r[4] + r[5], 0.25);
    }
    int32_t mismatches = 0, decided = 0, inside = 0;
    std::string row;
    for (int32_t j = 0; j < rows; ++j) {
      ASSERT_TRUE(reference >> row);
      ASSERT_EQ(static_cast<int32_t>(row.size()), columns);
      for (int32_t i = 0; i < columns; ++i) {
        if (row[i] == '?') continue;
        ++decided;
        const double x = gx + i * scene.step, y = gy + j * scene.step;
        const bool want = row[i] == '1';
        inside += want;
        if (Inside(device, x, y) != want && ++mismatches <= 5)
          ADD_FAILURE() << "at (" << x << ", " << y << ") cairo says " << (want ? "inside" : "outside");
      }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(inside, 100);
    EXPECT_GT(decided, columns * rows * 3 / 4);
  }
}

}  // namespace
