/*
 * Copies the caller's pixels into a tightly packed buffer, forcing alpha to 255 when asked, and
 * hands that buffer to libpng's simplified write API.
 */
#include "graphics/png_writer.h"

#include <png.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

int32_t Gfx_WritePngArgb(const char* path, const void* pixels, int32_t width, int32_t height, int32_t stride,
                         int32_t opaque) {
  // The stride must cover a full row, so negative strides are refused along with null pointers and
  // empty sizes.
  if (path == nullptr || pixels == nullptr || width <= 0 || height <= 0 || stride < width * 4) return 0;
  // 0xAARRGGBB words lie in memory as B, G, R, A.
  auto* rows = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
  if (rows == nullptr) return 0;
  for (int32_t y = 0; y < height; ++y) {
    const auto* from = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(pixels) +
                                                         static_cast<ptrdiff_t>(y) * stride);
    uint32_t* to = rows + static_cast<ptrdiff_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) to[x] = opaque ? from[x] | 0xFF000000u : from[x];
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_BGRA;
  // The copy has no padding between rows, so its row stride is exactly width * 4 one-byte
  // components.
  int ok = png_image_write_to_file(&image, path, 0, rows, width * 4, nullptr);
  png_image_free(&image);
  std::free(rows);
  return ok ? 1 : 0;
}
