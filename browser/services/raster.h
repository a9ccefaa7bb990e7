// What the browser core needs of raster graphics: the decoder table of each image format and the
// frame painting end call. Image objects and the display format map are graphics/image_object.h.
#pragma once

#include <cstdint>

#include "foundation/mem.h"

struct FrameRecord;

// Decode result bit 0: the image is complete (or decoding ended for good).
constexpr int32_t IMG_DECODE_DONE = 0x1;

struct ImageDecoderOps {
  // A new decoder, or null.
  void* (*create)(const ImageDecoderOps* ops);
  // Decodes from data (available bytes of total, sizeLimit 0: none) into the image.
  int32_t (*decode)(void* decoder, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                    int32_t sizeLimit);
  void (*destroy)(void* decoder);
  int32_t outputFormat;  // the display format a decoder writes (JPEG follows the display format)
  const ImageDecoderOps* inner[2];  // MNG: the PNG and JPEG records it is built over
  intptr_t state;
};

void Img_InitGifOps(ImageDecoderOps* ops);
void Img_InitJpegOps(ImageDecoderOps* ops);
void Img_InitPngOps(ImageDecoderOps* ops);
void Img_InitMngOps(ImageDecoderOps* ops, const ImageDecoderOps* png, const ImageDecoderOps* jpeg);
void Img_InitWbmpOps(ImageDecoderOps* ops);
void Img_InitBmpOps(ImageDecoderOps* ops);
void Img_InitIcoOps(ImageDecoderOps* ops);
void Img_ClearBmpOps(ImageDecoderOps* ops);
void Img_ClearOps(ImageDecoderOps* ops);

// Ends the frame's painting through its window's view-host table when the frame is painting.
void Gfx_FrameEndPaint(FrameRecord* frame);
