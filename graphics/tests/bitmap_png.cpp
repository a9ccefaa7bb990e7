#include "bitmap_png.h"

#include "graphics/png_writer.h"

#include <vector>

#include "pixel_reference.h"

namespace {

// A palette index shown as a grey level spread over the index range.
uint32_t IndexAsGrey(const uint8_t* row, int32_t id, int32_t x) {
  int32_t bits = id == 21 ? 8 : id == 22 ? 4 : id == 23 ? 2 : 1, perByte = 8 / bits;
  uint32_t index = (row[x / perByte] >> (8 - bits - bits * (x % perByte))) & ((1u << bits) - 1);
  uint32_t grey = index * 255 / ((1u << bits) - 1);
  return 0xFF000000u | grey * 0x010101u;
}

}  // namespace

int32_t WriteBitmapPng(Bitmap* bitmap, const char* path) {
  const int32_t w = bitmap->width, h = bitmap->decodedRows < bitmap->height ? bitmap->decodedRows : bitmap->height;
  if (w <= 0 || h <= 0) return 0;
  uint8_t* plane;
  auto* px = static_cast<uint8_t*>(Gfx_BitmapLock(bitmap, &plane, nullptr));
  if (!px) {
    Gfx_BitmapUnlock(bitmap);
    return 0;
  }
  // 0xAARRGGBB words in memory order B, G, R, A.
  std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t v;
      if (bitmap->formatId >= 21 && bitmap->formatId <= 24) {
        v = IndexAsGrey(px + static_cast<int64_t>(y) * bitmap->stride, bitmap->formatId, x);
      } else {
        int32_t planeByte = plane ? plane[static_cast<int64_t>(y) * bitmap->alphaStride + x] : -1;
        v = RefToArgb(bitmap->formatId, RefGet(px, bitmap->stride, bitmap->formatId, x, y), planeByte);
      }
      argb[static_cast<size_t>(y) * w + x] = v;
    }
  }
  Gfx_BitmapUnlock(bitmap);

  return Gfx_WritePngArgb(path, argb.data(), w, h, w * 4, 0);
}
