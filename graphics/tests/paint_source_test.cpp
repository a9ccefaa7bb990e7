#include "graphics/paint_source.h"

#include <gtest/gtest.h>

#include "graphics/gradient_ramp.h"
#include "graphics/span_painter.h"
#include "graphics/tests/scan_harness.h"

namespace {

FxMatrix Scaled(int32_t sx, int32_t sy) {
  FxMatrix m;
  Fx_MatrixScaling(&m, sx, sy);
  return m;
}

TEST(PaintSourceTest, ImageFitShortensScalesButKeepsScaleOne) {
  struct Case {
    int32_t scale;  // 24.8
    int32_t width;  // 24.8 rectangle width
    int32_t want;   // resulting m0, 24.8
  } cases[] = {{256, 2560, 256}, {512, 2560, 486}, {1024, 2560, 998}};
  for (const Case& c : cases) {
    const FxMatrix t = Scaled(c.scale, c.scale);
    FxMatrix u;
    Cnv_ImageFitMatrix(&u, &t, c.width, c.width);
    EXPECT_EQ(u.m0, c.want * 256) << c.scale;
    EXPECT_EQ(u.m4, c.want * 256) << c.scale;
    EXPECT_EQ(u.m1, 0);
  }
  // With a rotation nothing is shortened.
  FxMatrix r;
  Fx_MatrixRotation(&r, FX_QUARTER_TURN / 2);
  FxMatrix u;
  Cnv_ImageFitMatrix(&u, &r, 2560, 2560);
  EXPECT_EQ(u.m0, (r.m0 / 256) * 256);
  EXPECT_EQ(u.m1, (r.m1 / 256) * 256);
}

TEST(PaintSourceTest, InverseStepsUnderRotationAreTheImagesOfBothAxes) {
  const FxMatrix quarter{0, -65536, 0, 65536, 0, 0};  // 90 degrees
  FxPoint sx, sy;
  ASSERT_EQ(Cnv_InverseSteps(&quarter, {256, 0}, {0, 256}, &sx, &sy), 0);
  EXPECT_EQ(sx.x, 0);
  EXPECT_EQ(sx.y, -256);
  EXPECT_EQ(sy.x, 256);
  EXPECT_EQ(sy.y, 0);
  // Unequal scales go through the inverse as they are: (sx, 0) and (0, sy).
  ASSERT_EQ(Cnv_InverseSteps(&quarter, {512, 0}, {0, 256}, &sx, &sy), 0);
  EXPECT_EQ(sx.y, -512);
  EXPECT_EQ(sy.x, 256);
  const FxMatrix singular{0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Cnv_InverseSteps(&singular, {256, 0}, {0, 256}, &sx, &sy), -8);
}

TEST(PaintSourceTest, RampMatrixAndOrigin) {
  FxMatrix g;
  Cnv_RampMatrix(&g, {PX(10), PX(20)}, {PX(100), 0}, 100);
  EXPECT_EQ(g.m0, 256 * 256);  // one ramp pixel is one user unit
  EXPECT_EQ(g.m1, 0);
  EXPECT_EQ(g.m2, PX(10) * 256);
  EXPECT_EQ(g.m5, PX(20) * 256);
  FxPoint sx, sy;
  ASSERT_EQ(Cnv_InverseSteps(&g, {256, 0}, {0, 256}, &sx, &sy), 0);
  const FxPoint o = Cnv_PaintOrigin(&g, sx, sy);
  EXPECT_EQ(o.x, -PX(10));  // device x 0 lies 10 ramp pixels before the start
  EXPECT_EQ(o.y, -PX(20));
}

TEST(PaintSourceTest, ColourPaintHasNoSampler) {
  RenderTarget target{};
  target.format = PIXFMT_ARGB8888;
  PaintSource source{};
  source.sampler.width = 7;
  ASSERT_EQ(Cnv_SetupColorPaint(&source, &target, 0xFF102030, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(source.sampler.bitmap, nullptr);
  EXPECT_EQ(source.sampler.pixels, nullptr);
  EXPECT_EQ(source.sampler.alphaPixels, nullptr);
  EXPECT_EQ(source.sampler.width, -1);
  EXPECT_EQ(source.sampler.height, -1);
  EXPECT_EQ(source.sampler.stride, -1);
  EXPECT_EQ(source.sampler.alphaStride, -1);
  EXPECT_EQ(source.colorOrSpread, 0xFF102030u);
  EXPECT_EQ(source.painter, Cnv_GetSpanPainter(CNV_PAINT_COLOR, PIXFMT_ARGB8888));
  target.format = PIXFMT_RGB565_SWAPPED;  // no painters
  EXPECT_EQ(Cnv_SetupColorPaint(&source, &target, 0, nullptr, nullptr, nullptr), 0);
}

TEST(PaintSourceTest, FormatRules) {
  struct Case {
    int32_t target, source, fits, wanted;
  } cases[] = {{2, 1, 1, 2}, {1, 2, 1, 2}, {4, 8, 1, 8}, {4, 2, 0, 8}, {6, 6, 1, 6}, {10, 4, 1, 2},
               {11, 13, 1, 13}, {27, 28, 1, 28}, {28, 28, 0, 28}, {3, 2, 0, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(Cnv_SourceFormatFits(c.target, c.source), c.fits) << c.target << " " << c.source;
    EXPECT_EQ(Cnv_SourceFormatFor(c.target), c.wanted) << c.target;
  }
}

TEST(PaintSourceTest, RadialFocalPointOutsideMovesOntoCircleAndEnds) {
  ScanHarness h(32, 32);
  const CanvasColourStop stops[2] = {{0xFF000000, 0}, {0xFFFF0000, 65536}};
  CanvasPaint paint = ColourPaint(0, CNV_AA_NONE);
  paint.kind = CNV_PAINT_RADIAL;
  paint.stops = stops;
  paint.stopCount = 2;
  paint.start = {PX(16), PX(16)};
  paint.radius = PX(10);
  paint.focal = {PX(40), PX(16)};
  EXPECT_EQ(h.Fill({RectPolygon(0, 0, PX(32), PX(32))}, paint), 0);
  EXPECT_EQ(h.LastPaint().focal.x, PX(26));  // moved onto the circle, and kept
  EXPECT_EQ(h.LastPaint().focal.y, PX(16));
  // Beyond the circle the pad spread gives the last stop; the centre lies half way from the focal
  // point on the circle to the far side.
  EXPECT_EQ(h.Pixel(31, 0), 0xFFFF0000u);
  const uint32_t red = (h.Pixel(16, 16) >> 16) & 0xFF;
  EXPECT_GE(red, 0x78u);
  EXPECT_LE(red, 0x86u);
  // An inner focal point: its own pixel takes the first stop.
  paint.focal = {PX(20), PX(16)};
  h.Clear();
  EXPECT_EQ(h.Fill({RectPolygon(0, 0, PX(32), PX(32))}, paint), 0);
  EXPECT_LE((h.Pixel(20, 16) >> 16) & 0xFF, 2u);
  EXPECT_EQ(h.LastPaint().focal.x, PX(20));
}

TEST(PaintSourceTest, RadialParameterAtAndAroundTheFocalPoint) {
  const Fixed24 r = PX(99);
  const FxPoint focal{PX(30), 0};
  EXPECT_EQ(Cnv_FocalDistance(focal, focal, r), 0);
  // Outside the circle t is the distance from the centre.
  EXPECT_EQ(Cnv_FocalDistance(focal, {PX(120), 0}, r), PX(120));
  // Toward the far side the circle is crossed at -r: half way from the focal point is r / 2.
  const Fixed24 half = Cnv_FocalDistance(focal, {PX(30) - PX(129) / 2, 0}, r);
  EXPECT_NEAR(half, r / 2, 64);
  // A focal point on the circle: the crossing can be the focal point itself; no division by 0.
  const Fixed24 onCircle = Cnv_FocalDistance({r, 0}, {r + PX(1) / 2, 0}, r);
  EXPECT_GE(onCircle, 0);
}

TEST(PaintSourceTest, CrossingSearchEndsOnHostileInput) {
  struct Case {
    FxPoint f, d;
    Fixed24 r;
  } cases[] = {{{0, 0}, {1, 0}, 0x40000000},
               {{0, 0}, {0x7FFFFFF, 0x7FFFFFF}, 3},
               {{-0x40000000, 0x40000000}, {0x40000000, -0x40000000}, 0x7FFF0000},
               {{5, 5}, {-1, 1}, 7}};
  for (const Case& c : cases) {
    const FxPoint q = Cnv_FindCircleCrossing(c.f, c.d, c.r);
    (void)q;
    (void)Cnv_FocalDistance(c.f, Fx_VecAdd(c.f, c.d), c.r);
  }
  SUCCEED();
}

TEST(PaintSourceTest, OneSameColourRampIgnoresSpread) {
  ScanHarness h(8, 1);
  const CanvasColourStop stops[2] = {{0xFF00FF00, 0}, {0xFF00FF00, 65536}};
  CanvasPaint paint = ColourPaint(0, CNV_AA_NONE);
  paint.kind = CNV_PAINT_LINEAR;
  paint.spread = CNV_SPREAD_REFLECT;
  paint.stops = stops;
  paint.stopCount = 2;
  paint.start = {0, 0};
  paint.vector = {PX(2), 0};
  RenderTarget rt;
  ASSERT_TRUE(Cnv_InitTargetWholeBitmap(&rt, h.Target()));
  FillJob job{};
  job.converter = h.Converter();
  ASSERT_EQ(Cnv_SetupPaint(&job, &paint, &rt), 1);
  EXPECT_EQ(job.source.sampler.width, 1);
  EXPECT_EQ(job.source.colorOrSpread, 0u);
  EXPECT_NE(job.rampEntry, 0u);
  EXPECT_EQ(job.source.painter->kind, CNV_PAINT_LINEAR_ALPHA);
  Cnv_ReleasePaint(&job, &paint);
  EXPECT_EQ(job.rampEntry, 0u);
  Cnv_ReleaseTarget(&rt, h.Target());
  EXPECT_EQ(rt.origin, nullptr);
}

TEST(PaintSourceTest, TargetAddresses) {
  uint8_t buffer[16 * 10];
  const Rect origin{2, 1, 5, 6};
  const Rect clip{1, 2, 3, 4};
  RenderTarget t;
  Cnv_InitTarget(&t, PIXFMT_RGB565, 8, 10, 16, buffer, &origin, &clip);
  EXPECT_EQ(t.bytesPerPixel, 2);
  EXPECT_EQ(t.origin, buffer + 2 * 2 + 16);
  EXPECT_EQ(t.clipStart, t.origin + 2 + 2 * 16);
  EXPECT_EQ(t.clipEnd, t.clipStart + 3 * 16 + 3 * 2);
  EXPECT_EQ(t.areaEnd, t.origin + 5 * 16 + 3 * 2);
  Cnv_InitTarget(&t, PIXFMT_INDEX8, 8, 10, 16, buffer, &origin, &clip);
  EXPECT_EQ(t.bytesPerPixel, 0);
}

}  // namespace
