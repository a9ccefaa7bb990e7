// Surfaces for the surface, driver, loop and border tests: an env of the bitmap driver in stable
// memory, surfaces that free themselves, bitmaps of the test's own, and pixel reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/blit_driver.h"
#include "graphics/surface.h"
#include "graphics/tests/pixel_reference.h"

struct DriverEnv {
  std::unique_ptr<SurfaceEnv> env = std::make_unique<SurfaceEnv>();
  explicit DriverEnv(int32_t format) { EXPECT_EQ(Blit_InitSurfaceDriver(env.get(), format), 1); }
  SurfaceEnv* get() { return env.get(); }
};

// A surface of the env, destroyed with the object.
struct TestSurface {
  MemHandle handle = nullptr;
  TestSurface(SurfaceEnv* env, int32_t lw, int32_t lh, int32_t dw, int32_t dh)
      : handle(Surf_Create(env, lw, lh, dw, dh)) {
    if (handle) Surf_Clear(handle, 0);  // new buffers hold whatever was there, as the player knows
  }
  TestSurface(SurfaceEnv* env, int32_t w, int32_t h) : TestSurface(env, w, h, w, h) {}
  ~TestSurface() {
    if (handle) Surf_Destroy(handle);
  }
  TestSurface(const TestSurface&) = delete;
  TestSurface& operator=(const TestSurface&) = delete;
  OffscreenSurface* Record() const { return static_cast<OffscreenSurface*>(handle->block); }
  int32_t Format() const { return Record()->bitmap.formatId; }
  uint32_t Pixel(int32_t x, int32_t y) const {
    PixelCursor c;
    auto* base = Blit_LockSurface(handle, &c);
    uint32_t v = RefGet(base, c.stride, c.formatId, x, y);
    Blit_UnlockSurface(handle, &c);
    return v;
  }
  uint8_t Plane(int32_t x, int32_t y) const {
    PixelCursor c;
    Blit_LockSurface(handle, &c);
    uint8_t v = c.alpha ? c.alpha[static_cast<int64_t>(y) * c.alphaStride + x] : 0;
    Blit_UnlockSurface(handle, &c);
    return v;
  }
  // Every pixel value, row by row.
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> out;
    const OffscreenSurface* s = Record();
    for (int32_t y = 0; y < s->deviceHeight; ++y)
      for (int32_t x = 0; x < s->deviceWidth; ++x) out.push_back(Pixel(x, y));
    return out;
  }
};

// An owned bitmap of the table with every row decoded, pixels set by a function of (x, y).
struct TestBitmap {
  Bitmap bitmap;
  TestBitmap(PixelFormatTable* table, int32_t id, int32_t w, int32_t h) {
    Gfx_BitmapInit(&bitmap, table);
    Gfx_BitmapSetFormat(&bitmap, id);
    Gfx_BitmapSetSize(&bitmap, w, h);
    EXPECT_EQ(Gfx_BitmapAllocate(&bitmap), 1);
    bitmap.decodedRows = h;
  }
  ~TestBitmap() { Gfx_BitmapRelease(&bitmap); }
  TestBitmap(const TestBitmap&) = delete;
  TestBitmap& operator=(const TestBitmap&) = delete;
  template <typename Fn>
  void Set(Fn value, int32_t planeByte = 255) {
    uint8_t* plane = nullptr;
    auto* px = static_cast<uint8_t*>(Gfx_BitmapLock(&bitmap, &plane, nullptr));
    for (int32_t y = 0; y < bitmap.height; ++y)
      for (int32_t x = 0; x < bitmap.width; ++x) {
        RefPut(px, bitmap.stride, bitmap.formatId, x, y, value(x, y));
        if (plane) plane[static_cast<int64_t>(y) * bitmap.alphaStride + x] = static_cast<uint8_t>(planeByte);
      }
    Gfx_BitmapUnlock(&bitmap);
  }
  uint32_t Pixel(int32_t x, int32_t y) {
    auto* px = static_cast<uint8_t*>(Gfx_BitmapLock(&bitmap, nullptr, nullptr));
    uint32_t v = RefGet(px, bitmap.stride, bitmap.formatId, x, y);
    Gfx_BitmapUnlock(&bitmap);
    return v;
  }
  uint8_t Plane(int32_t x, int32_t y) {
    uint8_t* plane = nullptr;
    Gfx_BitmapLock(&bitmap, &plane, nullptr);
    uint8_t v = plane ? plane[static_cast<int64_t>(y) * bitmap.alphaStride + x] : 0;
    Gfx_BitmapUnlock(&bitmap);
    return v;
  }
};
