// Image objects: decoded images of one or more frames, each a bitmap, with the image's size, loop
// count and current frame; and the format map that tells which display format each decoded format
// becomes once a frame is derived.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"

constexpr int32_t IMAGE_FORMAT_MAP_ENTRIES = 31;
// Gfx_SetWordAt index of the maximum loop count (after the 31 display format entries).
constexpr int32_t IMAGE_FORMAT_MAP_MAX_LOOP_INDEX = IMAGE_FORMAT_MAP_ENTRIES;

constexpr int32_t IMAGE_LOOP_FOREVER = 0;
constexpr int32_t IMAGE_LOOP_NOT_SET = -1;
constexpr int32_t IMAGE_LOOP_NOT_ANIMATED = -2;

struct ImageFormatMap {
  int32_t displayFormat[IMAGE_FORMAT_MAP_ENTRIES];  // by decoded format id
  int32_t maxLoopCount;                             // -1: no maximum
  PixelFormatTable* table;
};

// The record of one image; it lives in a movable block named by its MemHandle.
struct ImageObject {
  ImageFormatMap* formatMap;
  int32_t frameCount;
  int32_t loopCount;
  int32_t width;
  int32_t height;
  int32_t currentFrame;
  uint32_t creationTick;
  int32_t loopsPlayed;
  Bitmap frame0;
  MemHandle furtherFrames;  // Bitmaps of frames 1, 2, ...; null while the image has one frame
};

// The frame count of an image, read without pinning it (valid until the next allocation).
inline int32_t Gfx_ImagePeekFrameCount(MemHandle image) {
  return Mem_PeekInt32At(image, offsetof(ImageObject, frameCount));
}

void Gfx_InitDisplayFormatMap(ImageFormatMap* map, PixelFormatTable* table);
// Stores a display format (index 0 to 30) or the maximum loop count (index 31); 0 for any other index.
int32_t Gfx_SetWordAt(ImageFormatMap* map, int32_t index, int32_t value);

MemHandle Gfx_ImageCreate(ImageFormatMap* map);
int32_t Gfx_ImageAllocFirst(MemHandle image, int32_t formatId, int32_t width, int32_t height);
int32_t Gfx_ImageAllocFrame(MemHandle image, int32_t formatId, int32_t frame);
// The format id a decoder pixel kind stands for.
int32_t Gfx_FormatOfPixelKind(int32_t kind);
int32_t Gfx_ImageAllocFirstByKind(MemHandle image, int32_t kind, int32_t width, int32_t height);
int32_t Gfx_ImageAllocFrameByKind(MemHandle image, int32_t kind, int32_t frame);

// Frame numbers below 1 mean frame 0, and so does every number while the image has one frame. A
// number beyond the last frame of a many-frame image names no frame: lock returns null and pins
// nothing, and the other calls do nothing.
Bitmap* Gfx_ImageLockFrame(MemHandle image, int32_t frame);
void Gfx_ImageUnlockFrame(MemHandle image, int32_t frame);
// 1 when the pixels were copied (both frames allocated, same format), else 0.
int32_t Gfx_ImageCopyFrame(MemHandle image, int32_t fromFrame, int32_t toFrame);
void Gfx_ImageReleaseFrame(MemHandle image, int32_t frame);
int32_t Gfx_ImageConvertFrames(MemHandle image);
int32_t Gfx_ImageCountDerived(MemHandle image);
MemHandle Gfx_ImageTile(MemHandle image, int32_t width, int32_t height);
void Gfx_ImageClear(MemHandle image);
void Gfx_ImageFree(MemHandle image);

void Gfx_FitSize(int32_t* width, int32_t* height, int32_t maxWidth, int32_t maxHeight);

// The first slot of an operation table whose slots start with a probe-shaped function.
typedef int32_t (*GfxStoredFn)(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth,
                               int32_t maxHeight, int32_t* width, int32_t* height);
int32_t Gfx_CallStoredFn(const GfxStoredFn* table, const uint8_t* data, int32_t available, int32_t total,
                         int32_t maxWidth, int32_t maxHeight, int32_t* width, int32_t* height);
