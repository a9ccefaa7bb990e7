// Widget icons for the dock's slots and the widget manager's list: the icon file's bytes sniffed
// for an image type, probed and decoded by the browser's registered image decoders, and handed
// back as 32-bit top-down rows of the size asked for.
#include <cstring>

#include "browser/browser.h"
#include "browser/image_decode.h"
#include "graphics/bitmap.h"
#include "graphics/decoder_registry.h"
#include "graphics/image_object.h"
#include "graphics/pixel_format.h"
#include "shell/dock_bar.h"
#include "urlmime/mime_registry.h"

namespace {

// The registered decoder of the data's image type, or null.
ImageDecoderOps* IconDecoder(BrowserInstance* browser, const uint8_t* data, int32_t length, int32_t* code) {
  if (browser == nullptr || data == nullptr || length < 1) return nullptr;
  *code = Mime_SniffMagic(data, length);
  if (Dock_IsIconMimeCode(*code) == 0) return nullptr;
  const DecoderRegistryEntry* entry = Sub_FindDecoder(&browser->subresources.decoders, *code);
  return entry != nullptr ? entry->record : nullptr;
}

// JPEG frames come out 32-bit while an icon is decoded, whatever the display's format is.
struct JpegOutput {
  JpegOutput(ImageDecoderOps* ops, int32_t code) : ops(code == MIME_IMAGE_JPEG ? ops : nullptr) {
    if (this->ops != nullptr) {
      saved = this->ops->constants.jpeg.outputFormat;
      this->ops->constants.jpeg.outputFormat = PIXFMT_XRGB8888;
    }
  }
  ~JpegOutput() {
    if (ops != nullptr) ops->constants.jpeg.outputFormat = saved;
  }
  ImageDecoderOps* ops;
  int32_t saved = 0;
};

// The part of an image handed back: partWidth x partHeight pixels at (left, top).
struct IconPart {
  int32_t left, top, width, height;
};

// Copies the part of a 32-bit frame of exactly width by height into the output rows, partWidth
// pixels each (opaque pixels get their alpha); 0 for any other format.
int32_t CopyRows(Bitmap* frame, int32_t width, int32_t height, const IconPart& part, uint32_t* pixels) {
  if (frame->width != width || frame->height != height) return 0;
  if (frame->formatId != PIXFMT_XRGB8888 && frame->formatId != PIXFMT_ARGB8888 &&
      frame->formatId != PIXFMT_XRGB8888_A8)
    return 0;
  uint8_t* alpha = nullptr;
  void* bits = Gfx_BitmapLock(frame, &alpha, nullptr);
  if (bits == nullptr) {
    Gfx_BitmapUnlock(frame);
    return 0;
  }
  for (int32_t y = part.top; y < part.top + part.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(bits) +
                                                        static_cast<ptrdiff_t>(y) * frame->stride);
    uint32_t* out = pixels + static_cast<ptrdiff_t>(y - part.top) * part.width - part.left;
    for (int32_t x = part.left; x < part.left + part.width; ++x) {
      uint32_t p = row[x];
      if (frame->formatId == PIXFMT_XRGB8888) p |= 0xFF000000u;
      else if (frame->formatId == PIXFMT_XRGB8888_A8)
        p = (p & 0xFFFFFFu) | (alpha != nullptr ? static_cast<uint32_t>(alpha[static_cast<ptrdiff_t>(y) * frame->alphaStride + x]) << 24
                                                : 0xFF000000u);
      out[x] = p;
    }
  }
  Gfx_BitmapUnlock(frame);
  return 1;
}

}  // namespace

int32_t Dock_IsIconMimeCode(int32_t code) {
  return code == MIME_IMAGE_GIF || code == MIME_IMAGE_JPEG || code == MIME_IMAGE_PNG || code == MIME_IMAGE_BMP ? 1 : 0;
}

int64_t Dock_ProbeIcon(BrowserInstance* browser, const uint8_t* data, int32_t length, int32_t maxWidth,
                       int32_t maxHeight, int32_t* width, int32_t* height) {
  int32_t code = -1;
  ImageDecoderOps* ops = IconDecoder(browser, data, length, &code);
  if (ops == nullptr || ops->probe == nullptr) return 0;
  const JpegOutput jpeg(ops, code);
  int32_t w = 0, h = 0;
  if (ops->probe(data, length, length, maxWidth, maxHeight, &w, &h) != IMG_PROBE_OK || w < 1 || h < 1) return 0;
  // The count in 64 bits: a crafted header's width x height x 4 would wrap in 32, and a size no
  // heap block can hold is refused here rather than asked for.
  const int64_t bytes = static_cast<int64_t>(w) * static_cast<int64_t>(h) * 4;
  if (bytes > DOCK_ICON_MAX_BYTES) return 0;
  *width = w;
  *height = h;
  return bytes;
}

int32_t Dock_DecodeIcon(BrowserInstance* browser, const uint8_t* data, int32_t length, int32_t width, int32_t height,
                        uint32_t* pixels) {
  return Dock_DecodeIconPart(browser, data, length, width, height, 0, 0, width, height, pixels);
}

int32_t Dock_DecodeIconPart(BrowserInstance* browser, const uint8_t* data, int32_t length, int32_t width,
                            int32_t height, int32_t left, int32_t top, int32_t partWidth, int32_t partHeight,
                            uint32_t* pixels) {
  int32_t code = -1;
  ImageDecoderOps* ops = IconDecoder(browser, data, length, &code);
  if (ops == nullptr || pixels == nullptr || width < 1 || height < 1) return 0;
  if (left < 0 || top < 0 || partWidth < 1 || partHeight < 1 || partWidth > width - left || partHeight > height - top)
    return 0;
  const IconPart part{left, top, partWidth, partHeight};
  const JpegOutput jpeg(ops, code);
  MemHandle image = Brw_DecodeImageData(browser, code, data, length);
  if (image == nullptr) return 0;
  int32_t ok = 0;
  if (Bitmap* frame = Gfx_ImageLockFrame(image, 0)) {
    ok = CopyRows(frame, width, height, part, pixels);
    if (ok == 0) {
      // Another size or format: scaled and turned 32-bit first.
      Bitmap scaled;
      if (Gfx_BitmapCreateScaled(&scaled, PIXFMT_ARGB8888, width, height, frame) != 0) {
        ok = CopyRows(&scaled, width, height, part, pixels);
        Gfx_BitmapFree(&scaled);
      }
    }
    Gfx_ImageUnlockFrame(image, 0);
  }
  Gfx_ImageFree(image);
  return ok;
}
