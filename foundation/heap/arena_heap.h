// Arena heaps: variable-size records placed first-fit inside the 4,096-byte pages of an arena.
//
// A record is a block of a page: the caller's prefix (for a tree, the node links), then a word whose
// last 16 bits hold the block size, then the payload. Each page keeps a list of its free blocks in
// ascending offset order; neighbouring free blocks are merged, and a page is freed as soon as it holds
// no record.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

// The head of every heap page.
struct HeapPageHeader {
  int16_t freeCount;  // free blocks of the page
  int16_t firstFree;  // offset of the first free block, ARENA_HEAP_LIST_END when none
};

// The start of a free block.
struct HeapFreeBlock {
  int16_t size;  // bytes of the block
  int16_t next;  // offset of the next free block (ascending), ARENA_HEAP_LIST_END at the end
};

// Offset of the first block in a page, the largest block, and the offset that ends a free list (it lies
// beyond every block, so no block ever ends there).
constexpr int32_t ARENA_HEAP_FIRST_BLOCK = Arena_RoundUp(static_cast<int32_t>(sizeof(HeapPageHeader)));
constexpr int32_t ARENA_HEAP_MAX_BLOCK = ARENA_PAGE_SIZE - ARENA_HEAP_FIRST_BLOCK;
constexpr int32_t ARENA_HEAP_LIST_END = ARENA_PAGE_SIZE + ARENA_HEAP_FIRST_BLOCK;
// The word before the payload that holds the block size in its last 16 bits.
constexpr int32_t ARENA_HEAP_SIZE_WORD = ARENA_ALIGN;

static_assert(sizeof(HeapFreeBlock) <= ARENA_ALIGN, "a free block must fit the smallest block");

// Bytes from a record's start to its payload for a caller prefix of the given size.
constexpr int32_t Arena_HeapPrefixSize(int32_t callerPrefix) {
  return Arena_RoundUp(callerPrefix) + ARENA_HEAP_SIZE_WORD;
}

// Pages whose largest free block the heap records in its own struct; beyond them the record is a
// fixed block that doubles as the heap grows.
constexpr int32_t ARENA_HEAP_INLINE_PAGES = 16;
// The recorded size of a page that does not exist.
constexpr int16_t ARENA_HEAP_NO_PAGE = -1;

// The allocation search reads the largest free block of each page from one dense record instead of
// walking the pages' free lists; the placement is the same as a walk of every page would give. Entry i
// is exact for every existing page i below largestSlots (0 when its free list is empty), or
// ARENA_HEAP_NO_PAGE; pages at and above largestSlots (when the larger record could not be had) are
// walked. The record is rebuilt from the pages when pagesInUse no longer matches recordedPages (pages
// made or freed by the plain arena calls).
struct ArenaHeap : Arena {
  int32_t recordCount;      // records allocated
  int32_t prefixSize;       // bytes from a record's start to its payload
  int32_t hintPage;         // page index where the next allocation search starts
  ArenaHandle highestPage;  // page (offset 0) of the highest page ever used
  int32_t largestSlots;     // pages the record covers: ARENA_HEAP_INLINE_PAGES, or largestBlock's entries
  int32_t recordedPages;    // pagesInUse as the record knows it
  int16_t* largestBlock;    // the record beyond the inline pages (a fixed block), nullptr while inline
  int16_t largestInline[ARENA_HEAP_INLINE_PAGES];  // the record while the heap has few pages
  // What the last searches learnt: every page below fitFloor exists and its entry is below
  // fitFloorNeed (0: nothing known), so a search for that many bytes or more starts at the floor
  // with the same placement. Without it every search of a growing heap reads the entries of all
  // its full pages, and a heap of n pages costs n squared.
  int32_t fitFloor;
  int32_t fitFloorNeed;
};

// 1, or 0 when the prefix does not fit a block or the page table cannot be had.
int32_t Arena_InitHeap(ArenaHeap* heap, int32_t prefixSize);
int32_t Arena_InitHeapPlain(ArenaHeap* heap);

// A new record of at least size payload bytes, or 0 when the block would exceed ARENA_HEAP_MAX_BLOCK,
// the size is negative or memory runs out; *outRecord (optional) gets the record's unpinned address.
ArenaHandle Arena_HeapAlloc(ArenaHeap* heap, int32_t size, void** outRecord);
ArenaHandle Arena_HeapAllocHandle(ArenaHeap* heap, int32_t size);
void Arena_HeapFree(ArenaHeap* heap, ArenaHandle handle);
void Arena_HeapFreeAlias(ArenaHeap* heap, ArenaHandle handle);
// Freeing every page of a heap also forgets its records (count, hint and highest page 0).
void Arena_FreeAllPages(ArenaHeap* heap);
void Arena_Destroy(ArenaHeap* heap);

// Block size of a record (prefix included), 0 when the handle names no record.
int32_t Arena_HeapBlockSize(ArenaHeap* heap, ArenaHandle handle);
// Unpinned address of a record's payload, nullptr when the handle names no page.
void* Arena_HeapPayload(ArenaHeap* heap, ArenaHandle handle);

// Copy length bytes at offset of the payload out or in; 1, or 0 (nothing copied) when the range does
// not lie inside the record's payload.
int32_t Arena_HeapRead(ArenaHeap* heap, ArenaHandle handle, int32_t offset, int32_t length, void* destination);
int32_t Arena_HeapWrite(ArenaHeap* heap, ArenaHandle handle, int32_t offset, int32_t length, const void* source);
