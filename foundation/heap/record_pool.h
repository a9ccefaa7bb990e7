// Record pools: fixed-size records packed into the pages of an arena, with a free list in each page.
//
// A record is a slot of {header, payload}; the header belongs to the store built on the pool (a
// handle list keeps its links there). Pages are made on demand and freed as soon as their last record
// is freed, so a pool gives its memory back page by page.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

// The head of every pool page; slots follow it.
struct PoolPageHeader {
  int32_t freeSlots;   // slots of this page not in use
  int16_t bumpOffset;  // offset of the next never-used slot; 0 once the page is fully carved
  int16_t freeHead;    // offset of the first freed slot; 0 when none
};

// Offset of the first slot in a pool page.
constexpr int32_t POOL_FIRST_SLOT = Arena_RoundUp(static_cast<int32_t>(sizeof(PoolPageHeader)));
// Bytes of a page that hold slots.
constexpr int32_t POOL_PAGE_ROOM = ARENA_PAGE_SIZE - POOL_FIRST_SLOT;

struct RecordPool : Arena {
  int16_t headerSize;    // bytes before the payload in each record (aligned)
  int16_t recordSize;    // payload bytes, as asked (the size Arena_PoolRead/Write copy)
  int16_t slotSize;      // header + payload, aligned; at least one word for the free-list link
  int16_t slotsPerPage;  // POOL_PAGE_ROOM / slotSize
  int32_t recordCount;   // records allocated
  ArenaHandle hintPage;  // page (offset 0) where the next allocation search starts
  // 2^32 / slotSize rounded up: a slot's distance from the first slot times this, taken modulo
  // 2^32, is below it exactly when the distance is a whole number of slots (every distance inside
  // a page), so that checking a handle needs no division.
  uint32_t slotInverse;
  // Offset of a page's first slot: POOL_FIRST_SLOT, or further on for a pool whose slots keep to an
  // alignment (Arena_InitPoolAligned).
  int16_t firstSlot;
};

// 1, or 0 when the sizes are negative, a slot does not fit a page, or the page table cannot be had.
int32_t Arena_InitPool(RecordPool* pool, int32_t headerSize, int32_t recordSize);
int32_t Arena_InitPoolPlain(RecordPool* pool, int32_t recordSize);
// A plain pool whose slots start at multiples of alignment (a power of two that divides the page
// size) from the page's start: the first slot lies at the first multiple past the page header, so
// that records of a cache line's size each fill one line of a page-aligned page. 0 as
// Arena_InitPool, or when the record size is not a multiple of the alignment.
int32_t Arena_InitPoolAligned(RecordPool* pool, int32_t recordSize, int32_t alignment);

// A new record, or 0 when memory runs out; *outRecord (optional) gets its unpinned address. The slot is
// not cleared except its first 32 bits (a new page is zero; a reused slot keeps its other old bytes).
// Inline while the hint page has room; the search and new pages are out of line.
inline ArenaHandle Arena_PoolAlloc(RecordPool* pool, void** outRecord);
ArenaHandle Arena_PoolAllocSearch(RecordPool* pool, void** outRecord);
ArenaHandle Arena_PoolAllocHandle(RecordPool* pool);
// Inline but for the freeing of a page its last record leaves.
inline void Arena_PoolFree(RecordPool* pool, ArenaHandle handle);
// The same for a caller that holds the handle's slot address (what Arena_Resolve answers for it).
inline void Arena_PoolFreeSlot(RecordPool* pool, ArenaHandle handle, void* slot);
void Arena_PoolFreeEmptyPage(RecordPool* pool, ArenaHandle handle);
void Arena_PoolReset(RecordPool* pool);
void Arena_DestroyPool(RecordPool* pool);
// Freeing every page of a pool also forgets its records, so that the pool stays consistent.
void Arena_FreeAllPages(RecordPool* pool);
void Arena_Destroy(RecordPool* pool);

// Copy the record's payload (record size bytes) out or in.
void Arena_PoolRead(RecordPool* pool, ArenaHandle handle, void* destination);
void Arena_PoolWrite(RecordPool* pool, ArenaHandle handle, const void* source);
// The payload's first pointer-sized word (only the record's bytes when the payload is smaller).
intptr_t Arena_PoolGetWord(RecordPool* pool, ArenaHandle handle);
void Arena_PoolSetWord(RecordPool* pool, ArenaHandle handle, intptr_t word);
// Unpinned address of the record's payload, nullptr when the handle names no page. Inline: stores
// built on pools reach every record through it.
inline void* Arena_PoolPayload(RecordPool* pool, ArenaHandle handle) {
  uint8_t* record = static_cast<uint8_t*>(Arena_Resolve(pool, handle));
  return record ? record + pool->headerSize : nullptr;
}

// Whether the handle names a slot position of the pool (not a page head, not between slots).
inline bool Arena_PoolIsSlotHandle(const RecordPool* pool, ArenaHandle handle) {
  const int32_t offset = Arena_PageOffset(handle);
  return pool->slotSize > 0 && offset >= pool->firstSlot && offset + pool->slotSize <= ARENA_PAGE_SIZE &&
         static_cast<uint32_t>(offset - pool->firstSlot) * pool->slotInverse <= pool->slotInverse - 1;
}

// Arena_PoolAlloc's part in place: the hint page's next never-used slot, else its first freed one;
// 0 when neither is there. Allocates no memory, so no movable block moves.
inline ArenaHandle Arena_PoolTryAlloc(RecordPool* pool, void** outRecord) {
  uint8_t* page = static_cast<uint8_t*>(Arena_Resolve(pool, pool->hintPage));
  if (page && pool->slotSize > 0) {
    PoolPageHeader* header = reinterpret_cast<PoolPageHeader*>(page);
    const int32_t bump = header->bumpOffset;
    int32_t offset = 0;
    if (bump > 0 && bump + pool->slotSize <= ARENA_PAGE_SIZE) {
      offset = bump;
      header->bumpOffset = static_cast<int16_t>(bump + pool->slotSize);
    } else if (bump == 0 && header->freeHead > 0) {
      offset = header->freeHead;
      int32_t* link = reinterpret_cast<int32_t*>(page + offset);
      header->freeHead = static_cast<int16_t>(*link);
      // A cleared first word marks the record as new (a list node then counts as not linked).
      *link = 0;
    }
    if (offset) {
      pool->recordCount++;
      header->freeSlots--;
      if (outRecord) *outRecord = page + offset;
      return pool->hintPage + static_cast<ArenaHandle>(offset);
    }
  }
  return 0;
}

inline ArenaHandle Arena_PoolAlloc(RecordPool* pool, void** outRecord) {
  // Anything but the hint page's slots searches.
  const ArenaHandle handle = Arena_PoolTryAlloc(pool, outRecord);
  return handle ? handle : Arena_PoolAllocSearch(pool, outRecord);
}

// Arena_PoolFreeSlot for a handle known to name a slot of the pool in use (one reached through the
// links of the pool's own records), which needs no check.
inline void Arena_PoolFreeUsedSlot(RecordPool* pool, ArenaHandle handle, void* slot);

inline void Arena_PoolFreeSlot(RecordPool* pool, ArenaHandle handle, void* slot) {
  if (!Arena_PoolIsSlotHandle(pool, handle)) return;
  Arena_PoolFreeUsedSlot(pool, handle, slot);
}

inline void Arena_PoolFreeUsedSlot(RecordPool* pool, ArenaHandle handle, void* slot) {
  const int32_t offset = Arena_PageOffset(handle);
  uint8_t* page = static_cast<uint8_t*>(slot) - offset;
  PoolPageHeader* header = reinterpret_cast<PoolPageHeader*>(page);
  pool->recordCount--;
  // A freed slot keeps the offset of the next freed slot in its first 32 bits.
  *reinterpret_cast<int32_t*>(slot) = header->freeHead;
  header->freeHead = static_cast<int16_t>(offset);
  header->freeSlots++;
  if (header->freeSlots >= pool->slotsPerPage) {
    Arena_PoolFreeEmptyPage(pool, handle);
  } else if (Arena_PageIndex(pool->hintPage) > Arena_PageIndex(handle)) {
    pool->hintPage = handle & ~ARENA_OFFSET_MASK;
  }
}

inline void Arena_PoolFree(RecordPool* pool, ArenaHandle handle) {
  void* slot = Arena_Resolve(pool, handle);
  if (slot) Arena_PoolFreeSlot(pool, handle, slot);
}
