// The BMP decoder: uncompressed device-independent bitmaps of 1, 4, 8 and 24 bits into one opaque
// frame, bottom-up rows read a byte at a time so that a row may stop anywhere and continue in the
// next call. Its row reader also serves the ICO decoder (32-bit pixels and the AND mask).
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/image_object.h"
#include "graphics/img_decoder.h"

// Depth the row reader takes for an icon's AND mask (one bit a pixel, 1 = transparent).
constexpr int32_t IMG_DIB_MASK_DEPTH = 0;

struct BmpDecoder {
  ImageDecoderOps* ops;
  MemHandle image;
  int32_t step;
  int64_t position;  // read position, an offset into the resource
  int32_t end;       // end of the available data
  int32_t whole;     // 1: the available data is the whole resource
  int32_t width, height;          // the bitmap's size, -1 before
  int32_t maxWidth, maxHeight;    // -2 until taken
  int64_t dataOffset;             // pixel data offset (ICO: where the chosen entry's bitmap starts)
  int64_t headerSize;             // the info header's own size field
  int32_t bitsPerPixel;
  int32_t paletteSize;
  uint32_t palette[256];          // 0xFFRRGGBB; entries the file does not give stay 0
  int32_t column, row;            // next byte of the current row, next source row
  int32_t failed;                 // 1: finished with an error, which every later call repeats
};

// Little-endian header fields.
inline uint32_t Img_DibLe16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
inline uint32_t Img_DibLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The initial values of a new BMP or ICO decoder.
void Img_DibInit(BmpDecoder* decoder, ImageDecoderOps* ops);
// Frame 0 of the given pixel kind at the bitmap's size fitted, not animated, nothing decoded; 1, or 0.
int32_t Img_DibAllocFrame(BmpDecoder* decoder, int32_t kind);

int32_t Img_BmpProbe(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                     int32_t* width, int32_t* height);
MemHandle Img_BmpCreate(ImageDecoderOps* ops);
int32_t Img_BmpDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                      int32_t maxWidth, int32_t maxHeight);
// Row decoders over the pinned frame's pixels: 1 when every row is done, else 3 or 4 when the data
// ran out (the column and row are kept for the next call).
int32_t Img_BmpRows1(BmpDecoder* decoder, const uint8_t* data, Bitmap* frame, uint8_t* pixels);
int32_t Img_BmpRows4(BmpDecoder* decoder, const uint8_t* data, Bitmap* frame, uint8_t* pixels);
int32_t Img_BmpRows8(BmpDecoder* decoder, const uint8_t* data, Bitmap* frame, uint8_t* pixels);
int32_t Img_BmpRows24(BmpDecoder* decoder, const uint8_t* data, Bitmap* frame, uint8_t* pixels);
// The shared reader: depth 1, 4, 8, 24, 32 or IMG_DIB_MASK_DEPTH.
int32_t Img_DibRows(BmpDecoder* decoder, const uint8_t* data, Bitmap* frame, uint8_t* pixels, int32_t depth);
// Runs one row decoder of BMP or ICO (owner is the decoder it takes) over the first frame's
// pinned pixels: its answer, or 3 when the frame or its pixels cannot be had.
template <class Owner>
int32_t Img_DibRunRows(BmpDecoder* decoder, Owner* owner,
                       int32_t (*rows)(Owner*, const uint8_t*, Bitmap*, uint8_t*), const uint8_t* data) {
  Bitmap* frame = Gfx_ImageLockFrame(decoder->image, 0);
  if (!frame) return IMG_DECODE_ERROR;
  auto* pixels = static_cast<uint8_t*>(Gfx_BitmapLock(frame, nullptr, nullptr));
  const int32_t rc = pixels ? rows(owner, data, frame, pixels) : IMG_DECODE_ERROR;
  if (pixels) Gfx_BitmapUnlock(frame);
  Gfx_ImageUnlockFrame(decoder->image, 0);
  return rc;
}
// Frame rows (from the bottom) that the rows read so far have touched.
int32_t Img_DibRowsTouched(const BmpDecoder* decoder, int32_t fittedHeight);
// Reads palette entries (blue, green, red, reserved) at the read position; 1, or 3/4 when short.
int32_t Img_DibReadPalette(BmpDecoder* decoder, const uint8_t* data);
// Checks bits per pixel and compression of an info header at data + at; 1, else 3.
int32_t Img_DibCheckHeader(BmpDecoder* decoder, const uint8_t* info);
// Ends a decode call of BMP or ICO: a result with bit 0 set makes doneStep the step (an error is
// repeated by later calls, 1 is answered as 9); once the frame exists (framed) it gets its band,
// all of it with wholeBand, else the bottom rows touched, its decoded rows when complete and,
// unless more data is awaited, BITMAP_DERIVED.
int32_t Img_DibEndCall(BmpDecoder* decoder, int32_t result, int32_t doneStep, int32_t framed, int32_t wholeBand);
void Img_InitBmpOps(ImageDecoderOps* record);
