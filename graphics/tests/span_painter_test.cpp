/*
 * Checks the span painters at three levels: the lookup table and blend functions alone, colour
 * runs painted straight into a locked-down row of pixels, and whole fills through the scan
 * converter for images and linear gradients. The direct tests pass exact coverage values, while
 * the fills go through ScanHarness with anti-aliasing off. Results are read back as raw pixel
 * words, so the expected values are in the target's own format.
 */
#include "graphics/span_painter.h"

#include <gtest/gtest.h>

#include "graphics/tests/scan_harness.h"

namespace {

// The table is laid out by format, then kind: entry f * 8 + k. Lookup must return the address of
// that very entry, not an equal copy.
TEST(SpanPainterTest, TableOrderAndLookup) {
  const int32_t kinds[8] = {1, 6, 4, 7, 2, 8, 3, 9};
  const int32_t formats[4] = {2, 1, 4, 6};
  const SpanPainter* table = Cnv_SpanPainterTable();
  for (int f = 0; f < 4; ++f) {
    for (int k = 0; k < 8; ++k) {
      const SpanPainter* p = &table[f * 8 + k];
      EXPECT_EQ(p->kind, kinds[k]);
      EXPECT_EQ(p->format, formats[f]);
      EXPECT_EQ(Cnv_GetSpanPainter(kinds[k], formats[f]), p);
    }
  }
  // Format 10 shares the painter of format 4. The null cases cover gaps inside the ranges (kind 5,
  // format 3) and kinds just outside them (0 and 10).
  EXPECT_EQ(Cnv_GetSpanPainter(1, 10), Cnv_GetSpanPainter(1, 4));
  EXPECT_EQ(Cnv_GetSpanPainter(5, 2), nullptr);
  EXPECT_EQ(Cnv_GetSpanPainter(1, 3), nullptr);
  EXPECT_EQ(Cnv_GetSpanPainter(0, 2), nullptr);
  EXPECT_EQ(Cnv_GetSpanPainter(10, 2), nullptr);
}

TEST(SpanPainterTest, Blends) {
  // Onto a transparent pixel: the coverage becomes the alpha, the colour stays within truncation.
  EXPECT_EQ(Cnv_BlendArgb8888(200, 100, 50, 128, 0x00123456), 0x80C76331u);
  // Coverage 0 leaves alpha 0 pixels' channels alone and truncates others.
  EXPECT_EQ(Cnv_BlendArgb8888(255, 255, 255, 0, 0x00123456), 0x00123456u);
  EXPECT_EQ(Cnv_BlendArgb8888(255, 255, 255, 0, 0x80808080), 0x807F7F7Fu);
  // Coverage 128 leaves 127 for the destination: red 255 becomes 0x80, blue 255 becomes 0x7F, and
  // the top byte is set to 0xFF although it was 0.
  EXPECT_EQ(Cnv_BlendXrgb8888(255, 0, 0, 128, 0x000000FF), 0xFF80007Fu);
  EXPECT_EQ(Cnv_BlendRgb565(255, 255, 255, 255, 0), 0xFFFF);
  // A blended 1555 pixel is always opaque (bit 15 clear).
  EXPECT_EQ(Cnv_BlendArgb1555(0, 0, 0, 10, 0xFFFF) & 0x8000, 0);
  // Bit 15 runs against alpha: clear for 255, set for 0x80. Full red is 31 << 10 = 0x7C00.
  EXPECT_EQ(Cnv_PackArgb1555(0xFFFFFFFF), 0x7FFF);
  EXPECT_EQ(Cnv_PackArgb1555(0x80FF0000), 0x8000 | 0x7C00);
}

// Both destination and want are raw words in the case's format; 16-bit formats use only the low
// half.
struct RunCase {
  int32_t format;
  uint32_t destination;
  uint32_t colour;
  uint32_t coverage;
  uint32_t want;
};

TEST(SpanPainterTest, ColourRunsOnEachFormat) {
  // In the second case red is 254 (0xFE) and green keeps 255 x 1 / 255 = 1. In the third, alpha is
  // 254 + 64 / 255, truncated to 0xFE. The two 0xFC00 results differ in meaning: in 565 it is red
  // 31 << 11 plus green 32 << 5, in 1555 it is bit 15 plus red 31 << 10.
  const RunCase cases[] = {
      {PIXFMT_ARGB8888, 0x00000000, 0x80FF0000, 255, 0x80FF0000},  // opaque path stores the word
      {PIXFMT_ARGB8888, 0xFF00FF00, 0x80FF0000, 254, 0xFFFE0100},  // alpha 254 + 255 / 255
      {PIXFMT_ARGB8888, 0x40000000, 0xFFFFFFFF, 254, 0xFEFFFFFF},
      {PIXFMT_XRGB8888, 0x00000000, 0x00FF0000, 255, 0x00FF0000},
      {PIXFMT_RGB565, 0x0000, 0xFFFF8000, 255, 0xFC00},
      {PIXFMT_ARGB1555, 0x0000, 0x80FF0000, 255, 0xFC00},  // stored with bit 15: colour alpha < 255
      {PIXFMT_ARGB1555, 0x8000, 0x80FF0000, 254, 0x7C00},  // blended: opaque
  };
  for (const RunCase& c : cases) {
    ScanHarness h(4, 1, c.format);
    RenderTarget rt;
    ASSERT_TRUE(Cnv_InitTargetWholeBitmap(&rt, h.Target()));
    for (int x = 0; x < 4; ++x) {
      if (rt.bytesPerPixel == 4) {
        std::memcpy(rt.origin + x * 4, &c.destination, 4);
      } else {
        // Narrowing first makes the two copied bytes the low half of the word on either byte
        // order.
        const uint16_t d = static_cast<uint16_t>(c.destination);
        std::memcpy(rt.origin + x * 2, &d, 2);
      }
    }
    PaintSource source{};
    ASSERT_EQ(Cnv_SetupColorPaint(&source, &rt, c.colour, nullptr, nullptr, nullptr), 1);
    // The run covers pixels 1 and 2; pixels 0 and 3 keep the destination and would expose a run
    // that starts early or ends late.
    source.painter->paintRun(&source, 1, 0, c.coverage, 2);
    Cnv_ReleaseTarget(&rt, h.Target());
    EXPECT_EQ(h.Pixel(0, 0), c.destination) << c.format;
    EXPECT_EQ(h.Pixel(1, 0), c.want) << c.format << std::hex << " " << h.Pixel(1, 0);
    EXPECT_EQ(h.Pixel(2, 0), c.want) << c.format;
    EXPECT_EQ(h.Pixel(3, 0), c.destination) << c.format;
  }
}

TEST(SpanPainterTest, ImageSamplingClampsToTheEdges) {
  ScanHarness h(6, 6);
  Bitmap image;
  Gfx_BitmapInit(&image, h.Formats());
  Gfx_BitmapSetFormat(&image, PIXFMT_XRGB8888);
  Gfx_BitmapSetSize(&image, 2, 2);
  ASSERT_EQ(Gfx_BitmapAllocate(&image), 1);
  image.flags |= BITMAP_OPAQUE;
  uint8_t* plane = nullptr;
  void* palette = nullptr;
  uint8_t* px = static_cast<uint8_t*>(Gfx_BitmapLock(&image, &plane, &palette));
  // The low byte names the source pixel: 1 and 2 in the top row, 3 and 4 below. Rows are copied
  // separately because the stride may exceed 8 bytes.
  const uint32_t colours[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
  std::memcpy(px, colours, 8);
  std::memcpy(px + image.stride, colours + 2, 8);
  Gfx_BitmapUnlock(&image);

  // The image over the user rectangle (2, 2)-(4, 4), scale 1 and then shifted by a transform.
  CanvasPaint paint = ColourPaint(0, CNV_AA_NONE);
  paint.kind = CNV_PAINT_IMAGE;
  paint.bitmap = &image;
  // The rectangle is x, y, width, height, so a 2 x 2 image in a 2-pixel square is drawn at scale
  // 1.
  paint.rect = Rect{PX(2), PX(2), PX(2), PX(2)};
  EXPECT_EQ(h.Fill({RectPolygon(0, 0, PX(6), PX(6))}, paint), 0);
  // Only columns and rows 2 and 3 lie on the image; the pixels around it repeat the nearest edge
  // pixel.
  const uint32_t want[6][6] = {{1, 1, 1, 2, 2, 2}, {1, 1, 1, 2, 2, 2}, {1, 1, 1, 2, 2, 2},
                               {3, 3, 3, 4, 4, 4}, {3, 3, 3, 4, 4, 4}, {3, 3, 3, 4, 4, 4}};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(h.Pixel(x, y), 0xFF000000u | want[y][x]) << x << "," << y;
  // The image now covers (1, 3)-(3, 5) while the filled polygon stays put. Pixel (2, 2) is above
  // it and clamps to 2, and (2, 4) falls on 4.
  Fx_MatrixTranslation(&paint.matrix, PX(-1), PX(1));
  EXPECT_EQ(h.Fill({RectPolygon(0, 0, PX(6), PX(6))}, paint), 0);
  EXPECT_EQ(h.Pixel(1, 2), 0xFF000001u);
  EXPECT_EQ(h.Pixel(2, 2), 0xFF000002u);
  EXPECT_EQ(h.Pixel(2, 3), 0xFF000002u);
  EXPECT_EQ(h.Pixel(2, 4), 0xFF000004u);
  // The image was set up with the harness's format table, so it is released while h still exists.
  Gfx_BitmapRelease(&image);
}

TEST(SpanPainterTest, LinearSpreadModes) {
  // Black to blue over 8 user pixels from x = 0 (W = 255): pad, reflect and repeat past the end.
  const CanvasColourStop stops[2] = {{0xFF000000, 0}, {0xFF0000FF, 65536}};
  struct Case {
    int32_t spread;
    int32_t x;       // pixel column
    uint32_t blue;   // expected blue byte (within 8)
  } cases[] = {{CNV_SPREAD_PAD, 12, 255}, {CNV_SPREAD_PAD, 0, 0},     {CNV_SPREAD_REFLECT, 12, 127},
               {CNV_SPREAD_REFLECT, 15, 32}, {CNV_SPREAD_REPEAT, 12, 127}, {CNV_SPREAD_REPEAT, 9, 32}};
  // Expected values follow x / 8 at the pixel's left edge: column 12 is 1.5 lengths along, which
  // reflect and repeat both turn into 0.5, or 127. Column 15 reflects to 0.125, about 32. One
  // column is about 32 levels, so the tolerance of 8 is a quarter pixel.
  for (const Case& c : cases) {
    // Sixteen columns hold two gradient lengths, so the second half shows what each mode does past
    // the end.
    ScanHarness h(16, 1);
    CanvasPaint paint = ColourPaint(0, CNV_AA_NONE);
    paint.kind = CNV_PAINT_LINEAR;
    paint.spread = c.spread;
    paint.stops = stops;
    paint.stopCount = 2;
    paint.vector = {PX(8), 0};
    EXPECT_EQ(h.Fill({RectPolygon(0, 0, PX(16), PX(1))}, paint), 0);
    const uint32_t blue = h.Pixel(c.x, 0) & 0xFF;
    EXPECT_NEAR(static_cast<int>(blue), static_cast<int>(c.blue), 8) << c.spread << " " << c.x;
    // Both stops are opaque, so alpha must stay 255 in each spread mode.
    EXPECT_EQ(h.Pixel(c.x, 0) >> 24, 0xFFu);
  }
}

}  // namespace
