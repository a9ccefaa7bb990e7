// Record pools: fixed-size records packed into the pages of an arena, with a free list in each page.
//
// A record is a slot of {header, payload}; the header belongs to the store built on the pool (a
// handle list keeps its links there). Pages are made on demand and freed as soon as their last record
// is freed, so a pool gives its memory back page by page.
#pragma once

#include <cstdint>

#include "foundation/arena.h"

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
};

// 1, or 0 when the sizes are negative, a slot does not fit a page, or the page table cannot be had.
int32_t Arena_InitPool(RecordPool* pool, int32_t headerSize, int32_t recordSize);
int32_t Arena_InitPoolPlain(RecordPool* pool, int32_t recordSize);

// A new record, or 0 when memory runs out; *outRecord (optional) gets its unpinned address. The slot is
// not cleared except its first 32 bits (a new page is zero; a reused slot keeps its other old bytes).
ArenaHandle Arena_PoolAlloc(RecordPool* pool, void** outRecord);
ArenaHandle Arena_PoolAllocHandle(RecordPool* pool);
void Arena_PoolFree(RecordPool* pool, ArenaHandle handle);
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
