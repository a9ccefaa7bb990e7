// Arrays of fixed-size records laid out across the 4,096-byte pages of an arena, and growable
// arrays of equal elements in one movable block.
//
// RecArray packs records to a word-aligned stride and never lets one straddle a page; RecVector
// uses a power-of-two stride and can also serve as a queue consumed from its head. Pages come and go
// as the arrays grow and shrink. Addresses returned without a pin stay valid only until the next
// allocation anywhere in the heap. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/heap/mem.h"

constexpr int32_t REC_PAGE_SIZE = 4096;
// Record strides are rounded to the word size, so that every record can hold a word or a pointer.
constexpr int32_t REC_STRIDE_ALIGN = static_cast<int32_t>(sizeof(void*));

struct RecArray {
  Arena arena;
  uint16_t recordSize;      // 1 .. 4,096
  uint16_t stride;          // record size rounded up to REC_STRIDE_ALIGN
  uint16_t recordsPerPage;  // 4,096 / stride
  uint16_t pageTail;        // bytes at the end of every page that hold no record
  int32_t count;
};

struct RecVector {
  Arena arena;
  uint16_t recordSize;  // 1 .. 4,096
  uint16_t strideShift; // smallest e >= 1 with 2^e >= record size
  int32_t count;        // records pushed so far
  int32_t head;         // queue form: index of the first record still present
};

// Shared by both kinds of array.
struct RecIter {
  int32_t index;
  ArenaHandle handle;
  MemHandle page;      // the page held pinned, 0 = none
  uint8_t* address;
};

int32_t Rec_ArrayInit(RecArray* array, int32_t recordSize);
// The handle of a record: records never straddle a page, so each page ends in pageTail unused bytes.
// Inline: stacks built on record arrays find every record through it.
inline ArenaHandle Rec_ArrayHandleOf(const RecArray* array, int32_t index) {
  const uint32_t i = static_cast<uint32_t>(index);
  return i * array->stride + (i / array->recordsPerPage) * array->pageTail;
}
void* Rec_ArrayPushSlot(RecArray* array);
int32_t Rec_ArrayPush(RecArray* array, const void* record);
int32_t Rec_ArrayPushWord(RecArray* array, intptr_t word);
void Rec_ArrayPop(RecArray* array);
void Rec_ArrayGet(RecArray* array, int32_t index, void* out);
void Rec_ArraySet(RecArray* array, int32_t index, const void* in);
intptr_t Rec_ArrayGetWord(RecArray* array, int32_t index);
intptr_t Rec_ArraySetWord(RecArray* array, int32_t index, intptr_t word);
int32_t Rec_ArrayIterBegin(RecArray* array, int32_t index, RecIter* iter);
void* Rec_ArrayIterAt(RecArray* array, int32_t index, RecIter* iter);

int32_t Rec_VecInit(RecVector* vector, int32_t recordSize);
int32_t Rec_QueueInit(RecVector* vector, int32_t recordSize);
void* Rec_VecPushSlot(RecVector* vector);
int32_t Rec_VecPush(RecVector* vector, const void* record);
void Rec_VecPop(RecVector* vector);
void Rec_QueueDrop(RecVector* vector);
void Rec_VecGet(RecVector* vector, int32_t index, void* out);
void Rec_VecSet(RecVector* vector, int32_t index, const void* in);
int32_t Rec_VecIterBegin(RecVector* vector, int32_t index, RecIter* iter);
int32_t Rec_QueueIterBegin(RecVector* vector, int32_t index, RecIter* iter);
void* Rec_VecIterAt(RecVector* vector, int32_t index, RecIter* iter);

// Unpins the iterator's page when it holds one; takes the arena of either kind of array.
void Rec_IterEnd(Arena* arena, RecIter* iter);

// A growable array of equal elements in one movable block.
struct GrowArray {
  int32_t elementSize;
  int32_t count;
  int32_t highWater;
  int32_t granularity;  // in bytes, a power of two
  MemHandle storage;
};

int32_t Buf_InitArray(GrowArray* array, int32_t elementSize, int32_t initialBytes);
void Buf_FreeArray(GrowArray* array);
void Buf_ClearArray(GrowArray* array);
void Buf_SetArrayGrowth(GrowArray* array, int32_t granularity);
int32_t Buf_ReserveArray(GrowArray* array, int32_t n);
int32_t Buf_AppendArray(GrowArray* array, const void* elements, int32_t n);
// Pins the storage and gives the address of element 0 (the start index is not used); with a count
// of 0 gives a null address and pins nothing. The caller unpins with Mem_Unlock.
int32_t Buf_LockArray(GrowArray* array, int32_t start, void** address);
