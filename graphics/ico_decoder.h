// The ICO decoder: the icon directory's 16 x 16 entry (else its first) into one frame with alpha:
// 1, 4, 8 and 24-bit colour rows made transparent by the AND mask, or 32-bit rows with their own
// alpha, through the BMP decoder's row reader.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/bmp_decoder.h"
#include "graphics/img_decoder.h"

struct IcoDecoder {
  // The BMP fields: width and height are the chosen entry's, dataOffset is where its bitmap starts.
  BmpDecoder dib;
  int32_t entryCount;
  int64_t entryBytes;  // the chosen entry's byte count from the directory
};

int32_t Img_IcoProbe(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                     int32_t* width, int32_t* height);
MemHandle Img_IcoCreate(ImageDecoderOps* ops);
int32_t Img_IcoDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                      int32_t maxWidth, int32_t maxHeight);
// Colour rows of each depth, then the mask: 1 when the pass is done, else 3 or 4 when the data ran out.
int32_t Img_IcoRows1(IcoDecoder* decoder, const uint8_t* data, Bitmap* frame, uint8_t* pixels);
int32_t Img_IcoRows4(IcoDecoder* decoder, const uint8_t* data, Bitmap* frame, uint8_t* pixels);
int32_t Img_IcoRows8(IcoDecoder* decoder, const uint8_t* data, Bitmap* frame, uint8_t* pixels);
int32_t Img_IcoRows24(IcoDecoder* decoder, const uint8_t* data, Bitmap* frame, uint8_t* pixels);
int32_t Img_IcoRows32(IcoDecoder* decoder, const uint8_t* data, Bitmap* frame, uint8_t* pixels);
int32_t Img_IcoMaskRows(IcoDecoder* decoder, const uint8_t* data, Bitmap* frame, uint8_t* pixels);
void Img_InitIcoOps(ImageDecoderOps* record);
