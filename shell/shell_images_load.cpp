// The shell's built-in pictures decoded by the browser's image decoders (the dock's icon decoding).
#include <cstdlib>
#include <cstring>

#include "platform/os_gdi.h"
#include "shell/dock_bar.h"
#include "shell/shell_images.h"

namespace {

// The largest side of a built-in picture (the default background is 800 x 800).
constexpr int32_t IMAGE_SIDE_MAX = 1024;

}  // namespace

// Probes the picture for its size first, then decodes into a block of exactly that size; the
// caller's width and height are written only on success.
uint32_t* App_LoadImagePixels(BrowserInstance* browser, int32_t id, int32_t* width, int32_t* height) {
  const ShellImageResource* image = App_FindImageResource(id);
  if (image == nullptr || browser == nullptr || width == nullptr || height == nullptr) return nullptr;
  int32_t w = 0, h = 0;
  if (Dock_ProbeIcon(browser, image->data, image->length, IMAGE_SIDE_MAX, IMAGE_SIDE_MAX, &w, &h) < 1) return nullptr;
  // Four bytes a pixel, multiplied as size_t: an 800 x 800 picture takes 2,560,000 bytes.
  auto* pixels = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
  if (pixels == nullptr) return nullptr;
  if (Dock_DecodeIcon(browser, image->data, image->length, w, h, pixels) == 0) {
    std::free(pixels);
    return nullptr;
  }
  *width = w;
  *height = h;
  return pixels;
}

OsDib* App_LoadBitmapResource(BrowserInstance* browser, int32_t id) {
  int32_t w = 0, h = 0;
  uint32_t* pixels = App_LoadImagePixels(browser, id, &w, &h);
  if (pixels == nullptr) return nullptr;
  OsDib* dib = Os_CreateDibSection(w, h, 32);
  if (dib != nullptr) {
    for (int32_t y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(Os_DibRow(dib, y));
      // The decoded block is packed, so with w = 800 the pixel at x = 5, y = 2 is index 1605. The
      // mask clears the alpha byte: 0xFF102030 becomes 0x00102030.
      for (int32_t x = 0; x < w; ++x) row[x] = pixels[static_cast<size_t>(y) * w + x] & 0x00FFFFFFu;
    }
  }
  // Reached without a DIB too, so the pixels are freed either way and null is returned.
  std::free(pixels);
  return dib;
}
