// Image decoders: the operation table every raster format offers, the results its probe and decode
// steps answer, and the small helpers the decoders share.
//
// A caller probes an arriving resource for its size, creates a decoder state, calls its decode step
// whenever more data has arrived (data always points at the first byte of the whole resource) until a
// result with bit 0 set, releases frames it no longer shows, and destroys the state. Decoders keep
// their progress as offsets into the resource, so the caller's buffer may move between calls.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/rect.h"

// Probe results.
constexpr int32_t IMG_PROBE_NEED_MORE = 0;
constexpr int32_t IMG_PROBE_OK = 1;
constexpr int32_t IMG_PROBE_NOT_THIS = 3;

// Decode results: bit 0 finished, bit 3 a frame was completed.
constexpr int32_t IMG_DECODE_MORE = 0;
constexpr int32_t IMG_DECODE_DONE = 1;
constexpr int32_t IMG_DECODE_PROGRESS = 2;
constexpr int32_t IMG_DECODE_ERROR = 3;
constexpr int32_t IMG_DECODE_NEED_DATA = 4;
constexpr int32_t IMG_DECODE_FRAME = 8;
constexpr int32_t IMG_DECODE_DONE_FRAME = 9;

// Size of the output buffer that follows the GIF record and serves every GIF decoder of a browser.
constexpr int32_t IMG_GIF_OUTPUT_BYTES = 4096;

struct ImageDecoderOps;

typedef int32_t (*ImgProbeFn)(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth,
                              int32_t maxHeight, int32_t* width, int32_t* height);
typedef MemHandle (*ImgCreateFn)(ImageDecoderOps* ops);
typedef void (*ImgDestroyFn)(MemHandle state);
typedef int32_t (*ImgDecodeFn)(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                               int32_t total, int32_t maxWidth, int32_t maxHeight);
typedef int32_t (*ImgSetRegionFn)(MemHandle state, const Rect* region);
typedef void (*ImgReleaseFrameFn)(MemHandle state, MemHandle image, int32_t frame);

// The constant words that follow the six slots; which member is live follows from the decoder.
struct ImgGifConstants {
  int32_t delayUnit;     // milliseconds per unit of a GIF delay
  int32_t defaultDelay;  // milliseconds for a frame whose delay is 0
};
struct ImgJpegConstants {
  int32_t outputFormat;     // pixel format id of the frame: 1, or the display's 4 or 6
  int32_t fastTransform;    // 1: fast integer transform, else the slow integer one
  int32_t fancyUpsampling;  // 0: off
};
struct ImgMngConstants {
  ImageDecoderOps* pngOps;
  ImageDecoderOps* jpegOps;
};
union ImgDecoderConstants {
  ImgGifConstants gif;
  ImgJpegConstants jpeg;
  ImgMngConstants mng;
};

struct ImageDecoderOps {
  ImgProbeFn probe;  // first slot: probe-shaped, callable through Gfx_CallStoredFn
  ImgCreateFn create;
  ImgDestroyFn destroy;
  ImgDecodeFn decode;
  ImgSetRegionFn setRegion;
  ImgReleaseFrameFn releaseFrame;
  ImgDecoderConstants constants;
};

// The GIF record is followed by the output buffer its decoders share: nothing stays in it between
// two decode steps, so decoders of several images may interleave on the engine thread.
struct GifDecoderOps {
  ImageDecoderOps ops;
  uint8_t outputBuffer[IMG_GIF_OUTPUT_BYTES];
};

// A byte window over the resource: read position, end of the available data, and 1 when the
// available data is the whole resource.
struct LdrByteWindow {
  const uint8_t* position;
  const uint8_t* end;
  int32_t whole;
};

// 0 with the next byte; at the end 3 when the data is the whole resource, else 4.
int32_t Ldr_ReadByte(LdrByteWindow* window, uint8_t* byte);

// Default slot bodies.
void Img_FreeHandle(MemHandle state);
int32_t Img_NoRegion(MemHandle state, const Rect* region);
void Img_ReleaseFrame(MemHandle state, MemHandle image, int32_t frame);

// Teardown of the records that hold nothing a later read may need (ICO and BMP).
void Img_ClearOps(ImageDecoderOps* record);
void Img_ClearBmpOps(ImageDecoderOps* record);

// The result a step gives when it lacks bytes: 3 once the data is the whole resource, else 4.
inline int32_t Img_EndOfDataResult(int32_t whole) { return whole ? IMG_DECODE_ERROR : IMG_DECODE_NEED_DATA; }

// A probe that needs `needed` bytes and has fewer: 0 while more may come, 3 once all is present.
inline int32_t Img_ShortProbeResult(int32_t available, int32_t total) {
  return available != total ? IMG_PROBE_NEED_MORE : IMG_PROBE_NOT_THIS;
}

// Takes each side of the caller's maximum from the first call that passes -1 or more.
inline void Img_TakeMaxSize(int32_t* maxWidth, int32_t* maxHeight, int32_t width, int32_t height) {
  if (*maxWidth == -2 && width >= -1) *maxWidth = width;
  if (*maxHeight == -2 && height >= -1) *maxHeight = height;
}

// value x scale / over in 64 bits, truncated (image to frame coordinates).
inline int32_t Img_MapCoordinate(int32_t value, int32_t scale, int32_t over) {
  return over == 0 ? value : static_cast<int32_t>(static_cast<int64_t>(value) * scale / over);
}

// Grows the frame's band so that it covers rows [firstRow, firstRow + rows) as well; a band whose
// count the consumer set back to 0 starts again at firstRow.
inline void Img_ExtendBand(Bitmap* frame, int32_t firstRow, int32_t rows) {
  if (rows <= 0) return;
  if (frame->bandRows <= 0) {
    frame->bandFirstRow = firstRow;
    frame->bandRows = rows;
    return;
  }
  const int32_t first = frame->bandFirstRow < firstRow ? frame->bandFirstRow : firstRow;
  const int32_t oldEnd = frame->bandFirstRow + frame->bandRows, newEnd = firstRow + rows;
  frame->bandFirstRow = first;
  frame->bandRows = (oldEnd > newEnd ? oldEnd : newEnd) - first;
}

// Largest frame the uncompressed raster decoders accept: each side and the pixel count, compared in
// 64 bits so that 32-bit header fields cannot wrap.
constexpr int64_t IMG_MAX_SIDE = 16384;
constexpr int64_t IMG_MAX_PIXELS = 64 << 20;
inline bool Img_SizeAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= IMG_MAX_SIDE && height <= IMG_MAX_SIDE &&
         width * height <= IMG_MAX_PIXELS;
}
