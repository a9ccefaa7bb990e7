// Canvas paths: a list of commands over an array of 32-bit coordinate words (Fixed24 in user
// space), with a builder that appends at the end and an iterator that walks a range of commands.
//
// Both arrays are GrowArrays in movable engine-heap blocks. Addresses are only kept while pinned:
// the iterator pins both arrays of the path it walks, and a reserve pins the coordinates while the
// walker writes records into them directly.
#pragma once

#include <cstdint>

#include "foundation/containers/rec_array.h"
#include "graphics/fx_math.h"

constexpr uint16_t PATH_CMD_MOVETO = 0;
constexpr uint16_t PATH_CMD_CLOSE = 1;
constexpr uint16_t PATH_CMD_LINETO = 2;
constexpr uint16_t PATH_CMD_HLINETO = 3;
constexpr uint16_t PATH_CMD_VLINETO = 4;
constexpr uint16_t PATH_CMD_CUBIC = 5;
constexpr uint16_t PATH_CMD_SMOOTH_CUBIC = 6;
constexpr uint16_t PATH_CMD_QUAD = 7;
constexpr uint16_t PATH_CMD_SMOOTH_QUAD = 8;
constexpr uint16_t PATH_CMD_ARC = 9;
constexpr uint16_t PATH_CMD_SUBPATH = 16;
constexpr uint16_t PATH_FLAG_RELATIVE = 1;
constexpr int32_t PATH_ALLOCATION_STEP = 4096;

struct PathCommand {
  uint16_t kind;
  uint16_t flags;
  uint32_t first;  // index of the command's first coordinate word
  uint32_t count;  // coordinate words of the command
};

struct PathRecord {
  GrowArray commands;  // of PathCommand
  GrowArray coords;    // of int32_t
};

// {-1, -1}: not yet closed; {0, -1}: building failed. Neither holds any command.
struct PathRange {
  int32_t first;
  int32_t count;
};

struct PathBuilder {
  PathRecord* path;
  int32_t start;  // the command count when the builder was attached
  PathRange* range;
  uint32_t error;
};

struct PathIterator {
  PathRecord* path;
  PathRange* range;
  PathCommand* commands;  // pinned while iterating; cleared after the last command
  int32_t* coords;
  int32_t index;
  uint8_t commandsPinned;  // whether Path_IterDone has an array to unpin
  uint8_t coordsPinned;
};

// Words reserved at the end of the last command for direct writing.
struct PathReserve {
  int32_t* address;  // the pinned coordinate array; null when no reserve is active
  int32_t base;      // index of the first reserved word
  int32_t written;
  int32_t reserved;
};

int32_t Path_Init(PathRecord* path);
void Path_Free(PathRecord* path);
void Path_Clear(PathRecord* path);
int32_t Path_CommandCount(const PathRecord* path);
int32_t Path_WordCount(const PathRecord* path);
// Unpinned addresses: valid until the next allocation in the heap.
PathCommand* Path_CommandAt(PathRecord* path, int32_t index);
int32_t* Path_WordsOf(PathRecord* path, const PathCommand* command);

void Path_BuilderInit(PathBuilder* builder, PathRecord* path, PathRange* range);
// The last command appended since the builder's start, or null (unpinned address).
PathCommand* Path_LastCommand(PathBuilder* builder);
int32_t Path_AddCommand(PathBuilder* builder, uint16_t kind, uint16_t flags);
int32_t Path_AddWord(PathBuilder* builder, int32_t word);
int32_t Path_AddWords(PathBuilder* builder, const int32_t* words, int32_t n);
int32_t Path_AddPoint(PathBuilder* builder, FxPoint point);
int32_t Path_AddIntPoint(PathBuilder* builder, int32_t x, int32_t y);
int32_t Path_GrowLast(PathBuilder* builder, int32_t n);
int32_t Path_ShrinkLast(PathBuilder* builder, int32_t n);
int32_t Path_LockLastCoords(PathBuilder* builder, int32_t** address, int32_t* count);
void Path_UnlockCoords(PathBuilder* builder);
// Grows the last command by n words and pins them; 1, or 0 when the heap cannot hold them.
int32_t Path_Reserve(PathBuilder* builder, PathReserve* reserve, int64_t n);
// Unpins and gives back the reserved words that were not written.
void Path_Commit(PathBuilder* builder, PathReserve* reserve);
inline void Path_ReserveWrite(PathReserve* reserve, int32_t word) {
  reserve->address[reserve->base + reserve->written++] = word;
}
void Path_BuilderSync(PathBuilder* builder);
void Path_BuilderEnd(PathBuilder* builder);

void Path_IterInit(PathIterator* iterator, PathRecord* path, PathRange* range);
void Path_IterCopy(PathIterator* iterator, const PathIterator* other);
int32_t Path_IterNext(PathIterator* iterator);
void Path_IterDone(PathIterator* iterator);
inline const PathCommand* Path_IterCommand(const PathIterator* iterator) {
  return &iterator->commands[iterator->index];
}
inline const int32_t* Path_IterWords(const PathIterator* iterator) {
  return iterator->coords ? iterator->coords + iterator->commands[iterator->index].first : nullptr;
}

// Copies the commands and words of a range of source onto the end of destination; the destination
// range is set to {-1, -1} and then synchronised. 0, or -6 when out of memory.
int32_t Path_CopyRange(PathRecord* source, const PathRange* sourceRange, PathRecord* destination,
                       PathRange* destinationRange);
