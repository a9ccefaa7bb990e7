#include "graphics/image_object.h"

#include <gtest/gtest.h>

#include "foundation/port/port_ticks.h"
#include "graphics/colour.h"
#include "graphics/pixel_format.h"
#include "pixel_reference.h"

namespace {

class ImageObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Pix_InitFormatTable(&table_);
    Gfx_InitDisplayFormatMap(&map_, &table_);
  }
  ImageObject* Peek(MemHandle image) { return static_cast<ImageObject*>(image->block); }

  // Fills frame n with 1000 * y + x (and plane bytes 10 * y + x).
  void Number(MemHandle image, int32_t n) {
    Bitmap* f = Gfx_ImageLockFrame(image, n);
    uint8_t* plane;
    auto* px = static_cast<uint8_t*>(Gfx_BitmapLock(f, &plane, nullptr));
    for (int32_t y = 0; y < f->height; ++y) {
      for (int32_t x = 0; x < f->width; ++x) {
        RefPut(px, f->stride, f->formatId, x, y, 0xFF000000u | static_cast<uint32_t>(1000 * y + x));
        if (plane) plane[y * f->alphaStride + x] = static_cast<uint8_t>(10 * y + x);
      }
    }
    Gfx_BitmapUnlock(f);
    f->decodedRows = f->height;
    Gfx_ImageUnlockFrame(image, n);
  }

  PixelFormatTable table_;
  ImageFormatMap map_;
};

TEST_F(ImageObjectTest, FitSize) {
  struct Case {
    int32_t w, h, mw, mh, ew, eh;
  } cases[] = {
      {100, 50, 40, 0, 40, 20}, {100, 50, 0, 10, 20, 10}, {100, 50, 40, 10, 40, 10},
      {100, 1, 40, 0, 40, 1},   {1, 100, 0, 40, 1, 40},   {100, 50, 0, 0, 100, 50},
      {100, 50, -1, -1, 100, 50}, {30, 20, 40, 0, 30, 20}, {30, 20, 10, 100, 10, 20},
  };
  for (const Case& c : cases) {
    int32_t w = c.w, h = c.h;
    Gfx_FitSize(&w, &h, c.mw, c.mh);
    EXPECT_EQ(w, c.ew) << c.w << "x" << c.h << " in " << c.mw << "x" << c.mh;
    EXPECT_EQ(h, c.eh) << c.w << "x" << c.h << " in " << c.mw << "x" << c.mh;
  }
}

TEST_F(ImageObjectTest, DisplayFormatMap) {
  const int32_t defaults[20] = {0, 4, 8, 8, 4, 5, 8, 9, 8, 9, 10, 11, 12, 13, 4, 8, 8, 4, 8, 8};
  for (int32_t i = 0; i < IMAGE_FORMAT_MAP_ENTRIES; ++i) EXPECT_EQ(map_.displayFormat[i], i < 20 ? defaults[i] : 0);
  EXPECT_EQ(map_.maxLoopCount, -1);
  EXPECT_EQ(map_.table, &table_);
  EXPECT_EQ(Gfx_SetWordAt(&map_, 2, 2), 1);
  EXPECT_EQ(map_.displayFormat[2], 2);
  EXPECT_EQ(Gfx_SetWordAt(&map_, IMAGE_FORMAT_MAP_MAX_LOOP_INDEX, 3), 1);
  EXPECT_EQ(map_.maxLoopCount, 3);
  EXPECT_EQ(Gfx_SetWordAt(&map_, 32, 1), 0);
  EXPECT_EQ(Gfx_SetWordAt(&map_, -1, 1), 0);

  const int32_t kinds[][2] = {{0, 1}, {3, 1}, {1, 2}, {4, 2}, {5, 2}, {2, 6}, {6, 20}, {7, 0}, {-1, 0}};
  for (const auto& k : kinds) EXPECT_EQ(Gfx_FormatOfPixelKind(k[0]), k[1]) << k[0];
}

TEST_F(ImageObjectTest, FramesAreAllocatedInOrder) {
  uint32_t before = Port_GetTicks();
  MemHandle image = Gfx_ImageCreate(&map_);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Peek(image)->loopCount, -1);
  EXPECT_EQ(Peek(image)->currentFrame, -1);
  EXPECT_EQ(Gfx_ImagePeekFrameCount(image), 0);
  EXPECT_LE(static_cast<int32_t>(Peek(image)->creationTick - before), 1000);
  EXPECT_EQ(Gfx_ImageAllocFrame(image, 2, 1), 0);  // no frame 0 yet

  ASSERT_EQ(Gfx_ImageAllocFirstByKind(image, 1, 7, 3), 1);
  EXPECT_EQ(Gfx_ImagePeekFrameCount(image), 1);
  EXPECT_EQ(Peek(image)->width, 7);
  EXPECT_EQ(Gfx_ImageAllocFirst(image, 2, 7, 3), 0);  // frame 0 holds storage
  EXPECT_EQ(Gfx_ImageAllocFrame(image, 2, 2), 0);     // count + 1
  ASSERT_EQ(Gfx_ImageAllocFrame(image, 2, 1), 1);
  ASSERT_EQ(Gfx_ImageAllocFrameByKind(image, 2, 2), 1);
  EXPECT_EQ(Gfx_ImagePeekFrameCount(image), 3);
  EXPECT_EQ(Gfx_ImageAllocFrame(image, 2, 1), 0);  // still holds its blocks

  Bitmap* two = Gfx_ImageLockFrame(image, 2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->formatId, 6);
  EXPECT_EQ(two->width, 7);
  EXPECT_EQ(two->height, 3);
  Gfx_ImageUnlockFrame(image, 2);
  EXPECT_EQ(Gfx_ImageLockFrame(image, 3), nullptr);  // past the last frame: nothing pinned
  Gfx_ImageUnlockFrame(image, 3);
  Bitmap* zero = Gfx_ImageLockFrame(image, -4);
  EXPECT_EQ(zero->formatId, 2);
  Gfx_ImageUnlockFrame(image, -4);

  // A released frame keeps its slot and can be allocated again.
  Gfx_ImageReleaseFrame(image, 1);
  EXPECT_EQ(Gfx_ImagePeekFrameCount(image), 3);
  EXPECT_EQ(Gfx_ImageAllocFrame(image, 1, 1), 1);
  Gfx_ImageReleaseFrame(image, 0);
  EXPECT_EQ(Gfx_ImageAllocFirst(image, 1, 7, 3), 1);
  Gfx_ImageFree(image);
}

TEST_F(ImageObjectTest, OneFrameImagesAnswerEveryNumberWithFrameZero) {
  MemHandle image = Gfx_ImageCreate(&map_);
  ASSERT_EQ(Gfx_ImageAllocFirst(image, 1, 2, 2), 1);
  Bitmap* f3 = Gfx_ImageLockFrame(image, 3);
  EXPECT_EQ(f3, &Peek(image)->frame0);
  Gfx_ImageUnlockFrame(image, 3);
  Gfx_ImageFree(image);
}

TEST_F(ImageObjectTest, CopyConvertAndCount) {
  MemHandle image = Gfx_ImageCreate(&map_);
  ASSERT_EQ(Gfx_ImageAllocFirst(image, 1, 5, 4), 1);
  ASSERT_EQ(Gfx_ImageAllocFrame(image, 1, 1), 1);
  ASSERT_EQ(Gfx_ImageAllocFrame(image, 20, 2), 1);
  ASSERT_EQ(Gfx_ImageAllocFrame(image, 1, 3), 1);
  Number(image, 0);
  EXPECT_EQ(Gfx_ImageCopyFrame(image, 0, 1), 1);
  EXPECT_EQ(Gfx_ImageCopyFrame(image, 0, 2), 0);  // formats differ
  Bitmap* one = Gfx_ImageLockFrame(image, 1);
  EXPECT_EQ(one->decodedRows, 4);
  one->flags |= BITMAP_DERIVED;
  Gfx_ImageLockFrame(image, 2)->flags |= BITMAP_DERIVED;
  Gfx_ImageUnlockFrame(image, 2);
  EXPECT_EQ(Gfx_ImageCountDerived(image), 2);

  ASSERT_EQ(Gfx_ImageConvertFrames(image), 1);
  EXPECT_EQ(one->formatId, 4);  // entry 1 of the map
  auto* px = static_cast<uint8_t*>(Gfx_BitmapLock(one, nullptr, nullptr));
  EXPECT_EQ(RefGet(px, one->stride, 4, 3, 2), Pix_ConvertColor(2003, 1, 4));
  Gfx_BitmapUnlock(one);
  Gfx_ImageUnlockFrame(image, 1);
  // The id-20 frame goes through entry 20, which is 0: unchanged, but marked converted.
  Bitmap* two = Gfx_ImageLockFrame(image, 2);
  EXPECT_EQ(two->formatId, 20);
  EXPECT_NE(two->flags & BITMAP_CONVERTED, 0u);
  Gfx_ImageUnlockFrame(image, 2);
  // Frames without the derived flag are left alone.
  Bitmap* three = Gfx_ImageLockFrame(image, 3);
  EXPECT_EQ(three->formatId, 1);
  EXPECT_EQ(three->flags & BITMAP_CONVERTED, 0u);
  Gfx_ImageUnlockFrame(image, 3);

  Gfx_ImageClear(image);
  EXPECT_EQ(Gfx_ImagePeekFrameCount(image), 0);
  EXPECT_EQ(Peek(image)->loopCount, -1);
  EXPECT_EQ(Peek(image)->furtherFrames, nullptr);
  EXPECT_EQ(Gfx_ImageAllocFirst(image, 2, 3, 3), 1);
  Gfx_ImageFree(image);
}

TEST_F(ImageObjectTest, TilingRepeatsWholeCopies) {
  Gfx_SetWordAt(&map_, 8, 8);
  MemHandle image = Gfx_ImageCreate(&map_);
  ASSERT_EQ(Gfx_ImageAllocFirst(image, 8, 30, 20), 1);
  Number(image, 0);
  MemHandle tiled = Gfx_ImageTile(image, 100, 45);
  ASSERT_NE(tiled, nullptr);
  EXPECT_EQ(Peek(tiled)->width, 120);
  EXPECT_EQ(Peek(tiled)->height, 60);
  Bitmap* f = Gfx_ImageLockFrame(tiled, 0);
  EXPECT_EQ(f->flags & BITMAP_DERIVED, BITMAP_DERIVED);
  EXPECT_EQ(f->decodedRows, 60);
  uint8_t* plane;
  auto* px = static_cast<uint8_t*>(Gfx_BitmapLock(f, &plane, nullptr));
  ASSERT_NE(plane, nullptr);
  for (int32_t y = 0; y < 60; ++y) {
    for (int32_t x = 0; x < 120; ++x) {
      ASSERT_EQ(RefGet(px, f->stride, 8, x, y), static_cast<uint32_t>(1000 * (y % 20) + x % 30)) << x << "," << y;
      ASSERT_EQ(plane[y * f->alphaStride + x], 10 * (y % 20) + x % 30);
    }
  }
  Gfx_BitmapUnlock(f);
  Gfx_ImageUnlockFrame(tiled, 0);
  Gfx_ImageFree(tiled);

  // The tile is converted to the map's entry for its format, and inherits a converted source.
  MemHandle rgb = Gfx_ImageCreate(&map_);
  ASSERT_EQ(Gfx_ImageAllocFirst(rgb, 1, 3, 3), 1);
  Number(rgb, 0);
  tiled = Gfx_ImageTile(rgb, 4, 1);
  ASSERT_NE(tiled, nullptr);
  EXPECT_EQ(Peek(tiled)->frame0.formatId, 4);
  EXPECT_EQ(Peek(tiled)->frame0.height, 3);
  Gfx_ImageFree(tiled);
  Gfx_ImageLockFrame(rgb, 0)->flags |= BITMAP_CONVERTED;
  Gfx_ImageUnlockFrame(rgb, 0);
  tiled = Gfx_ImageTile(rgb, 4, 1);
  ASSERT_NE(tiled, nullptr);
  EXPECT_EQ(Peek(tiled)->frame0.formatId, 1);
  EXPECT_NE(Peek(tiled)->frame0.flags & BITMAP_CONVERTED, 0u);
  Gfx_ImageFree(tiled);

  // Nothing to repeat, nothing to cover, or a tile no block can hold: no image, nothing left behind.
  EXPECT_EQ(Gfx_ImageTile(rgb, 0, 5), nullptr);
  EXPECT_EQ(Gfx_ImageTile(rgb, 70000, 70000), nullptr);
  MemHandle empty = Gfx_ImageCreate(&map_);
  EXPECT_EQ(Gfx_ImageTile(empty, 10, 10), nullptr);
  Gfx_ImageFree(empty);
  Gfx_ImageFree(rgb);
  Gfx_ImageFree(image);
}

TEST_F(ImageObjectTest, FrameTooLargeFailsCleanly) {
  MemHandle image = Gfx_ImageCreate(&map_);
  EXPECT_EQ(Gfx_ImageAllocFirst(image, 2, 65535, 65535), 0);
  EXPECT_EQ(Gfx_ImagePeekFrameCount(image), 0);
  EXPECT_EQ(Peek(image)->frame0.flags & BITMAP_STORE_MASK, BITMAP_STORE_NONE);
  ASSERT_EQ(Gfx_ImageAllocFirst(image, 2, 4, 4), 1);
  Gfx_ImageFree(image);
}

// The further-frames array is sized in 64 bits: a count whose array no block can hold is refused
// instead of wrapping to a short block that the new frame would be written past.
TEST_F(ImageObjectTest, FrameArrayBeyondTheBlockLimitIsRefused) {
  MemHandle image = Gfx_ImageCreate(&map_);
  ASSERT_EQ(Gfx_ImageAllocFirst(image, 1, 1, 1), 1);
  ASSERT_EQ(Gfx_ImageAllocFrame(image, 1, 1), 1);
  // A count at which count * sizeof(Bitmap) wraps past 2^32 to a few bytes.
  const int32_t huge = static_cast<int32_t>((int64_t{1} << 32) / static_cast<int64_t>(sizeof(Bitmap)) + 1);
  Peek(image)->frameCount = huge;
  EXPECT_EQ(Gfx_ImageAllocFrame(image, 1, huge), 0);
  EXPECT_EQ(Gfx_ImagePeekFrameCount(image), huge);
  Peek(image)->frameCount = 2;
  Gfx_ImageFree(image);
}

int32_t ProbeStub(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                  int32_t* width, int32_t* height) {
  *width = data[0] + maxWidth;
  *height = available + total + maxHeight;
  return 7;
}

TEST_F(ImageObjectTest, StoredFunctionIsTheTablesFirstSlot) {
  const GfxStoredFn table[2] = {ProbeStub, nullptr};
  const uint8_t data[1] = {5};
  int32_t w = 0, h = 0;
  EXPECT_EQ(Gfx_CallStoredFn(table, data, 1, 2, 10, 20, &w, &h), 7);
  EXPECT_EQ(w, 15);
  EXPECT_EQ(h, 23);
}

}  // namespace
