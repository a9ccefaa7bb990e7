// Border geometry beside cairo: each side's quadrilateral and the rings of the double style, filled
// by cairo without antialiasing into A8 masks, against the pixels the border painter covers.
//
// Deliberate difference: where two sides split a corner square, the painter gives the pixels on the
// diagonal to the top or bottom side and steps its boundary with a rounded per-row run; cairo takes
// the pixels whose centres lie inside each quadrilateral. The union of the sides is the same; a side
// alone may differ by one pixel per row of each corner.
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "graphics/border_painter.h"
#include "graphics/pixel_format.h"
#include "graphics/tests/surface_fixture.h"

namespace {

constexpr int32_t W = 48, H = 40;

// A mask drawn by cairo: each polygon filled (even-odd within one call) without antialiasing.
struct CairoMask {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
  cairo_t* cr = cairo_create(surface);
  CairoMask() {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  }
  ~CairoMask() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void Polygon(const std::vector<std::array<double, 2>>& points) {
    cairo_move_to(cr, points[0][0], points[0][1]);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i][0], points[i][1]);
    cairo_close_path(cr);
  }
  void Ring(const Rect& outer, const Rect& inner) {
    cairo_rectangle(cr, outer.x, outer.y, outer.width, outer.height);
    cairo_rectangle(cr, inner.x, inner.y, inner.width, inner.height);
  }
  void Fill() { cairo_fill(cr); }
  bool At(int32_t x, int32_t y) {
    cairo_surface_flush(surface);
    return cairo_image_surface_get_data(surface)[y * cairo_image_surface_get_stride(surface) + x] != 0;
  }
};

const uint32_t SIDE_COLOURS[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};

TEST(BorderCairo, SolidSidesAreTheirQuadrilaterals) {
  struct Case {
    Rect outer, inner;
  };
  const Case cases[] = {{{2, 3, 40, 30}, {6, 7, 30, 20}}, {{1, 1, 44, 36}, {4, 9, 36, 17}}, {{0, 0, 30, 30}, {1, 12, 27, 3}}};
  for (const Case& c : cases) {
    DriverEnv env(PIXFMT_ARGB8888);
    TestSurface s(env.get(), W, H);
    const int32_t styles[4] = {BLIT_BORDER_SOLID, BLIT_BORDER_SOLID, BLIT_BORDER_SOLID, BLIT_BORDER_SOLID};
    Blit_DrawBorder(s.handle, &c.outer, &c.inner, SIDE_COLOURS, styles);
    const double ol = c.outer.x, ot = c.outer.y, orr = c.outer.x + c.outer.width, ob = c.outer.y + c.outer.height;
    const double il = c.inner.x, it = c.inner.y, ir = c.inner.x + c.inner.width, ib = c.inner.y + c.inner.height;
    const std::vector<std::array<double, 2>> sides[4] = {
        {{ol, ot}, {orr, ot}, {ir, it}, {il, it}},
        {{ir, it}, {orr, ot}, {orr, ob}, {ir, ib}},
        {{il, ib}, {ir, ib}, {orr, ob}, {ol, ob}},
        {{ol, ot}, {il, it}, {il, ib}, {ol, ob}},
    };
    CairoMask all;
    all.Ring(c.outer, c.inner);
    all.Fill();
    for (int32_t side = 0; side < 4; ++side) {
      CairoMask mask;
      mask.Polygon(sides[side]);
      mask.Fill();
      for (int32_t y = 0; y < H; ++y) {
        int32_t differing = 0;
        for (int32_t x = 0; x < W; ++x) differing += (s.Pixel(x, y) == SIDE_COLOURS[side]) != mask.At(x, y);
        EXPECT_LE(differing, 2) << "side " << side << " row " << y;
      }
    }
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) ASSERT_EQ(s.Pixel(x, y) != 0, all.At(x, y)) << x << "," << y;
  }
}

TEST(BorderCairo, DoubleIsTwoRingsAndDashesStayInTheBand) {
  struct Case {
    int32_t width;
  };
  for (const Case& c : {Case{3}, Case{5}, Case{6}, Case{9}}) {
    DriverEnv env(PIXFMT_ARGB8888);
    TestSurface s(env.get(), W, H);
    const Rect outer{2, 2, 42, 34}, inner{2 + c.width, 2 + c.width, 42 - 2 * c.width, 34 - 2 * c.width};
    const int32_t styles[4] = {BLIT_BORDER_DOUBLE, BLIT_BORDER_DOUBLE, BLIT_BORDER_DOUBLE, BLIT_BORDER_DOUBLE};
    Blit_DrawBorder(s.handle, &outer, &inner, SIDE_COLOURS, styles);
    const int32_t r = (c.width + 1) / 3;  // a third, rounded
    Rect outerInner = outer, innerOuter = inner;
    Gfx_RectInset(&outerInner, r, r);
    Gfx_RectInset(&innerOuter, -r, -r);
    CairoMask rings;
    rings.Ring(outer, outerInner);
    rings.Fill();
    rings.Ring(innerOuter, inner);
    rings.Fill();
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        ASSERT_EQ(s.Pixel(x, y) != 0, rings.At(x, y)) << "width " << c.width << " at " << x << "," << y;
  }
  for (int32_t style : {BLIT_BORDER_DASHED, BLIT_BORDER_DOTTED}) {
    DriverEnv env(PIXFMT_ARGB8888);
    TestSurface s(env.get(), W, H);
    const Rect outer{2, 2, 44, 36}, inner{4, 4, 40, 32};
    const uint32_t one[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    const int32_t styles[4] = {style, style, style, style};
    Blit_DrawBorder(s.handle, &outer, &inner, one, styles);
    CairoMask band;
    band.Ring(outer, inner);
    band.Fill();
    int32_t painted = 0, inBand = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        inBand += band.At(x, y);
        if (s.Pixel(x, y) == 0) continue;
        ++painted;
        ASSERT_TRUE(band.At(x, y)) << style << " at " << x << "," << y;
      }
    EXPECT_GT(painted * 10, inBand * 3) << style;  // dashes and gaps of about equal length
    EXPECT_LT(painted * 10, inBand * 7) << style;
  }
}

}  // namespace
