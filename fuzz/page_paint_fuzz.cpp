// A page with its own styles laid out and painted whole: the input's pieces (separated by NUL
// bytes) are a sheet, a body fragment and a style attribute of an element in it; the page is
// parsed, styled, its boxes built and laid out through a frame's view, and painted into a small
// bitmap by the painter. Nothing may crash or draw outside the bitmap, and every run gives back
// every block.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_format.h"
#include "tools/page_paint.h"

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out;
}

// A row of guard pixels below the picture: drawing outside the bitmap would reach them first.
constexpr uint32_t kGuard = 0x12345678u;
// Pages whose layout does not settle within these layout steps stop after them and are painted as
// they stand.
constexpr int32_t kMaxSteps = 50;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (8 << 10)) return 0;
  Fuzz_StartHeap();
  FuzzInput input(data, size);
  const int32_t width = 16 + static_cast<int32_t>(input.Take(225));
  const int32_t height = 16 + static_cast<int32_t>(input.Take(161));
  size_t length = 0;
  const uint8_t* rest = input.Rest(&length);
  std::vector<std::string> pieces(3);
  size_t piece = 0;
  for (size_t i = 0; i < length; i++) {
    if (rest[i] == 0 && piece < 2) piece++;
    else pieces[piece] += static_cast<char>(rest[i]);
  }
  const std::string page = "<!DOCTYPE html><html><head><style>" + pieces[0] +
                           "</style></head><body><div id=a style=\"" + Escaped(pieces[2]) + "\">" + pieces[1] +
                           "</div><p>text <b>bold</b> end</p></body></html>";
  static const bool warmed = [] {
    StyleDoc first;
    return true;
  }();
  (void)warmed;
  {
    FuzzHeapScope scope;
    PixelFormatTable formats;
    Pix_InitFormatTable(&formats);
    Bitmap bitmap;
    Gfx_BitmapInit(&bitmap, &formats);
    Gfx_BitmapSetFormat(&bitmap, PIXFMT_ARGB8888);
    Gfx_BitmapSetSize(&bitmap, width, height + 1);
    if (Gfx_BitmapAllocate(&bitmap)) {
      Rect guard{0, height, width, 1};
      Gfx_BitmapFillRect(&bitmap, &guard, kGuard);
      {
        StyleDoc doc;
        if (doc.Load(page, "", false)) PagePaint_Render(&doc, width, height, &bitmap, kMaxSteps);
      }
      const auto* pixels = static_cast<const uint8_t*>(Gfx_BitmapLock(&bitmap, nullptr, nullptr));
      const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(height) * bitmap.stride);
      for (int32_t x = 0; x < width; ++x) {
        if (row[x] != kGuard) std::abort();
      }
      Gfx_BitmapUnlock(&bitmap);
      Gfx_BitmapFree(&bitmap);
    }
  }
  return 0;
}
