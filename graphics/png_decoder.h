// The PNG decoder: PNG data into one ARGB frame of an image object, row by row as the data arrives,
// through libpng's progressive reader. It also serves as the sub-decoder of framed PNG streams, which
// may give it a palette for an empty PLTE chunk and start its data after the signature.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/img_decoder.h"

constexpr int32_t PNG_WINDOW_BYTES = 512;

struct PngDecoder {
  ImageDecoderOps* ops;
  MemHandle image;
  Bitmap* frame;      // frame 0 and its pixels, pinned for one decode call once the frame exists
  uint8_t* pixels;
  const uint8_t* dataStart;
  int32_t feedPosition;  // offset of the first byte not yet handed to libpng
  int32_t windowEnd;
  uint8_t* rowBuffer;    // full-width row for horizontal scaling (a fixed block), or null
  int32_t frameAllocated;
  int32_t status;  // what the next call reports: 4 while a call runs, 3 after an error, 9 at the end
  png_structp reader;
  png_infop info;
  jmp_buf jump;
  int32_t width, height;
  int32_t maxWidth, maxHeight;
  int32_t fittedWidth, fittedHeight;
  int32_t bitDepth, colourType, interlaceMethod, passes;
  int32_t rowBytes;
  uint8_t* paletteColours;  // user palette: 3 bytes a colour (fixed block), or null
  uint8_t* paletteAlphas;   // and 1 alpha byte a colour
  int32_t paletteCount;
  int32_t noSignature;
  // With a user palette the stream is watched chunk by chunk until the image data: an empty PLTE
  // chunk is handed to libpng as the user palette's PLTE and tRNS chunks.
  int32_t watchChunks;
  int64_t nextChunk;  // data offset of the next chunk header
};

int32_t Img_PngProbe(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                     int32_t* width, int32_t* height);
int32_t Img_PngHasSignature(const uint8_t* data, int32_t length);
MemHandle Img_PngCreate(ImageDecoderOps* ops);
// Makes the decoder's libpng reader and info structure; 1 on success.
int32_t Img_PngCreateReader(PngDecoder* decoder);
void Img_PngDestroy(MemHandle state);
int32_t Img_PngDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                      int32_t maxWidth, int32_t maxHeight);
// entries: 0xAARRGGBB colours that stand in for an empty PLTE chunk.
void Img_PngSetUserPalette(MemHandle state, const uint32_t* entries, int32_t count);
void Img_PngSetNoSignature(MemHandle state);
void Img_InitPngOps(ImageDecoderOps* record);
