// The GIF decoder: GIF87a and GIF89a data into composed full-size frames of an image object, with
// delays, the looping application extension, transparency and the disposal methods, decoded
// progressively through a variable-length-code LZW decoder of its own.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/img_decoder.h"

constexpr int32_t GIF_LZW_TABLE = 4096;
constexpr int32_t GIF_WINDOW_BYTES = 768;

struct GifLzwDecoder {
  int16_t prefix[GIF_LZW_TABLE];   // -1 marks a root code
  uint16_t suffix[GIF_LZW_TABLE];  // entry i = i after initialisation
  int32_t nextCode;
  int32_t subBlock;        // offset of the sub-block being read (its count byte)
  int32_t subPosition;     // offset of its next data byte
  int32_t subLength;       // its length counted with its count byte; 0: none
  int32_t minimumSize;
  int32_t codeSize;
  int32_t codeMask;
  uint32_t bitBuffer;
  int32_t bitCount;
  int32_t clearCode;
  int32_t endCode;
  int32_t previousCode;
  int32_t outputCount;
};

struct GifDecoder {
  GifDecoderOps* ops;
  MemHandle image;
  int32_t parserState;
  int32_t column, row;  // next pixel, in logical-screen coordinates
  int32_t framesStarted;
  int32_t pass;
  int32_t maxWidth, maxHeight;
  Rect region;
  int32_t consumed, windowEnd, whole;
  Rect previousRect;
  int32_t previousDisposal;
  Bitmap backup;
  int32_t backupIndex;  // -2 none, -1 held in backup, else a frame number
  int32_t screenWidth, screenHeight;
  int32_t globalTableFlag, globalTableSize;
  int32_t disposal, transparencyFlag, transparentIndex, delay;
  int32_t left, top, width, height;
  int32_t localTableSize, localTableFlag, interlaceFlag;
  int32_t loopValue;
  int32_t finalResult;  // the result a finished decoder repeats
  int32_t fittedWidth, fittedHeight;  // the screen fitted into the maximum
  int32_t frameWidth, frameHeight;
  uint32_t globalTable[256];
  uint32_t localTable[256];
  uint32_t savedEntry;
  GifLzwDecoder lzw;
};

int32_t Img_GifProbe(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                     int32_t* width, int32_t* height);
MemHandle Img_GifCreate(ImageDecoderOps* ops);
void Img_GifDestroy(MemHandle state);
int32_t Img_GifDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                      int32_t maxWidth, int32_t maxHeight);
int32_t Img_GifSetRegion(MemHandle state, const Rect* region);
void Img_GifReleaseFrame(MemHandle state, MemHandle image, int32_t frame);
void Img_InitGifOps(GifDecoderOps* record);

int32_t Img_GifLzwStateSize();
// 0 when minimumSize is 12 or more; else resets for that size and returns 1.
int32_t Img_GifLzwInit(GifLzwDecoder* lzw, int32_t minimumSize);
// Decodes the string of one code into output: 0 with count > 0, 1 at the end code or the end of the
// image data, -1 on bad data, -2 when it needs bytes beyond windowEnd.
int32_t Img_GifLzwDecode(GifLzwDecoder* lzw, const uint8_t* data, int32_t* readOffset, int32_t windowEnd,
                         uint8_t* output, int32_t* count, int32_t whole);
// Writes code's string at output[count], last byte first; adds its length and returns its first byte.
int32_t Img_GifLzwEmit(GifLzwDecoder* lzw, int32_t code, uint8_t* output);
