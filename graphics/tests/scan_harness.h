// Test aid for the scan converter, paint sources and span painters: a converter with its ramp
// cache over a tree, a cleared target bitmap, and fills of plain polygons (whole pixels times 256).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/containers/tree.h"
#include "graphics/bitmap.h"
#include "graphics/paint_source.h"
#include "graphics/pixel_format.h"
#include "graphics/scan_convert.h"

using ScanPolygon = std::vector<FxPoint>;

// Converts whole pixels to 24.8, so PX(2) is 512; a magnitude of 8388608 pixels or more overflows
// int32_t.
constexpr Fixed24 PX(int32_t v) { return v * 256; }

// A closed rectangle polygon in 24.8 coordinates.
inline ScanPolygon RectPolygon(Fixed24 x0, Fixed24 y0, Fixed24 x1, Fixed24 y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// Fields not set here stay zero, so a test can use this as a base for another paint by overwriting
// kind and that paint's own fields.
inline CanvasPaint ColourPaint(uint32_t colour, int32_t aaMode, int32_t opacity = 255) {
  CanvasPaint paint{};
  paint.opacity = opacity;
  paint.ruleMask = -1;
  paint.aaMode = aaMode;
  paint.kind = CNV_PAINT_COLOR;
  paint.color = colour;
  Fx_MatrixIdentity(&paint.matrix);
  return paint;
}

class ScanHarness {
 public:
  // The format table is filled before its address goes to the converter and the bitmap. Checks use
  // EXPECT because gtest's ASSERT macros cannot be used in a constructor.
  explicit ScanHarness(int32_t width, int32_t height, int32_t format = PIXFMT_ARGB8888) {
    Pix_InitFormatTable(&formats_);
    EXPECT_TRUE(Tree_Init(&tree_));
    EXPECT_EQ(Cnv_ScanInit(&converter_, &tree_, &formats_), 1);
    Gfx_BitmapInit(&target_, &formats_);
    Gfx_BitmapSetFormat(&target_, format);
    Gfx_BitmapSetSize(&target_, width, height);
    EXPECT_EQ(Gfx_BitmapAllocate(&target_), 1);
    Clear();
  }
  // The ramp cache is freed while the converter that holds it is still set up, and the tree's
  // arena goes last.
  ~ScanHarness() {
    Cnv_FreeRampCache(&converter_.rampCache);
    Cnv_ScanFree(&converter_);
    Gfx_BitmapRelease(&target_);
    Arena_Destroy(&tree_);
  }

  void Clear() {
    uint8_t* plane = nullptr;
    void* palette = nullptr;
    void* pixels = Gfx_BitmapLock(&target_, &plane, &palette);
    // Clears whole strides, row padding included; the cast makes the product size_t, so the stride
    // must not be negative.
    std::memset(pixels, 0, static_cast<size_t>(target_.stride) * target_.height);
    Gfx_BitmapUnlock(&target_);
  }

  // Fills the polygons with the paint, clipped to clip (the whole bitmap when null).
  int32_t Fill(const std::vector<ScanPolygon>& polygons, CanvasPaint paint, const Rect* clip = nullptr) {
    // The member copy keeps the points alive after the call, even when a test passes a temporary
    // list.
    polygons_ = polygons;
    // An early return below leaves its edges in the converter, so they are dropped here before the
    // next fill adds its own.
    Cnv_ScanClearEdges(&converter_);
    for (const ScanPolygon& p : polygons_) {
      // The codes -100, -101 and -102 tell which preparation step failed; any other result comes
      // straight from Cnv_ScanRender.
      if (Cnv_ScanAddPolygon(&converter_, p.data(), static_cast<int32_t>(p.size())) != 1) return -100;
    }
    if (Cnv_ScanSortEdges(&converter_) != 1) return -101;
    const Rect whole{0, 0, target_.width, target_.height};
    RenderTarget rt;
    if (!Cnv_InitTargetOnBitmap(&rt, &target_, &whole, clip ? clip : &whole)) return -102;
    FillJob job{};
    job.converter = &converter_;
    lastPaint_ = paint;
    const int32_t result = Cnv_ScanRender(&job, &lastPaint_, &rt, nullptr, 0, 0);
    // Each fill that gets this far also checks that rendering left no ramp entry or image bitmap
    // held in the job, whatever its result.
    EXPECT_EQ(job.rampEntry, 0u);
    EXPECT_EQ(job.source.sampler.bitmap, nullptr);
    Cnv_ReleaseTarget(&rt, &target_);
    Cnv_ScanClearEdges(&converter_);
    return result;
  }

  // Returns the raw pixel word, with 16-bit formats zero-extended. Coordinates are not checked, so
  // they must lie inside the bitmap.
  uint32_t Pixel(int32_t x, int32_t y) {
    uint8_t* plane = nullptr;
    void* palette = nullptr;
    const uint8_t* pixels = static_cast<const uint8_t*>(Gfx_BitmapLock(&target_, &plane, &palette));
    const uint8_t* at = pixels + static_cast<size_t>(y) * target_.stride;
    uint32_t v = 0;
    if (target_.format->bytesPerPixel == 4) {
      std::memcpy(&v, at + x * 4, 4);
    } else {
      // Any size other than 4 bytes is read as 2, which limits the harness to 16-bit and 32-bit
      // formats.
      uint16_t w;
      std::memcpy(&w, at + x * 2, 2);
      v = w;
    }
    Gfx_BitmapUnlock(&target_);
    return v;
  }

  // Pixels that are not 0, and a row of the alpha bytes as text for messages.
  int32_t Painted() {
    int32_t n = 0;
    for (int32_t y = 0; y < target_.height; ++y)
      for (int32_t x = 0; x < target_.width; ++x) n += Pixel(x, y) != 0;
    return n;
  }

  ScanConverter* Converter() { return &converter_; }
  Bitmap* Target() { return &target_; }
  PixelFormatTable* Formats() { return &formats_; }
  Tree* Nodes() { return &tree_; }
  const CanvasPaint& LastPaint() const { return lastPaint_; }

 private:
  PixelFormatTable formats_;
  Tree tree_{};
  ScanConverter converter_{};
  Bitmap target_{};
  std::vector<ScanPolygon> polygons_;
  CanvasPaint lastPaint_{};
};
