// The JPEG decoder: baseline and progressive JPEG data into one frame of an image object through
// libjpeg, with a suspending data source fed from the resource as it arrives. It picks libjpeg's
// reduced scale 1/2, 1/4 or 1/8 when that still covers the caller's maximum, converts rows straight
// into the record's output format (XRGB, or the display's 16-bit format), and shows progressive
// images arriving in pieces pass by pass in buffered-image mode.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/img_decoder.h"

constexpr int32_t JPEG_SOURCE_BYTES = 512;
// The longest marker segment libjpeg may need whole: a 65,535-byte segment and its marker.
constexpr int32_t JPEG_SOURCE_MAX_BYTES = 65537;

// Flags.
constexpr int32_t JPEG_FLAG_END = 2;          // the source reached the end of the whole resource
constexpr int32_t JPEG_FLAG_SINGLE_PASS = 4;  // a progressive image decoded in one output pass
constexpr int32_t JPEG_FLAG_BUFFERED = 8;     // buffered-image mode

struct JpegContext;

struct JpegDecoder {
  ImageDecoderOps* ops;
  MemHandle image;
  int32_t step;  // 0 to 8
  int32_t flags;
  const uint8_t* data;
  int32_t total, available;
  int32_t consumed;  // bytes of the resource copied into the source buffer so far
  int64_t skip;      // bytes still to skip beyond the available data
  int32_t outputFormat;
  int32_t formatOverride;  // 0, or the output format a framing decoder asked for
  JpegContext* context;  // a fixed block: libjpeg's object, its error manager and the jump buffer
  uint8_t** scanline;    // one row from libjpeg's image pool
  int32_t framePinned;   // frame 0 is pinned by a rows step (released again after a jump)
};

int32_t Img_JpegProbe(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                      int32_t* width, int32_t* height);
// 1 with the size, 3 when the data is not a usable JPEG, 0 when more bytes are needed.
int32_t Img_JpegScanMarkers(const uint8_t* data, int32_t length, int32_t* width, int32_t* height);
MemHandle Img_JpegCreate(ImageDecoderOps* ops);
void Img_JpegDestroy(MemHandle state);
int32_t Img_JpegDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                       int32_t maxWidth, int32_t maxHeight);
// Makes the decoder write frames of `format` (1, 4 or 6) whatever its record says: a framed stream
// composes its JPEG images into 32-bit frames and needs them in that format.
void Img_JpegSetOutputFormat(MemHandle state, int32_t format);
void Img_InitJpegOps(ImageDecoderOps* record);
// The decoding divisor (1, 2, 4 or 8) for an image of width x height shown at most maxWidth x maxHeight.
int32_t Img_JpegChooseDivisor(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight);
