// The WBMP decoder: the one-bit wireless bitmap ("image/vnd.wap.wbmp", type 0) into one opaque frame,
// row by row as the rows arrive.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/img_decoder.h"

struct WbmpDecoder {
  ImageDecoderOps* ops;
  int32_t width, height;          // 0 until the header is read
  int32_t maxWidth, maxHeight;    // -2 until taken; the fitted size once the frame exists
  int32_t headerLength;
  int64_t rowBytes;               // width / 8 rounded up
  int32_t rowsDone;               // frame rows written
  int32_t frameMade;
};

// 1 with the header's fields set; 3 for a bad header; 4 when more bytes are needed while more may
// come, 3 when the data is the whole resource.
int32_t Img_WbmpParseHeader(WbmpDecoder* decoder, const uint8_t* data, int32_t available, int32_t total);
int32_t Img_WbmpProbe(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                      int32_t* width, int32_t* height);
MemHandle Img_WbmpCreate(ImageDecoderOps* ops);
int32_t Img_WbmpDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                       int32_t maxWidth, int32_t maxHeight);
// Writes the frame rows whose source rows have arrived; the frame is pinned by the caller.
void Img_WbmpRows(WbmpDecoder* decoder, Bitmap* frame, const uint8_t* data, int32_t available);
void Img_InitWbmpOps(ImageDecoderOps* record);
