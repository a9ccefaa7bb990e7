// Arenas: tables of movable 4,096-byte heap pages that hold many small records.
//
// A record in an arena is named by a 32-bit ArenaHandle: bits 12 to 31 are the index of its page in
// the arena's page table, bits 0 to 11 its byte offset in that page. The pages are ordinary movable
// heap blocks, so a handle stays valid while the heap moves the pages: every use finds the page again
// through the table.
//
// Stores built on an arena (record pools, handle lists, arena heaps, trees, record arrays) derive from
// Arena, so every Arena_* operation takes any of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/heap/mem.h"

typedef uint32_t ArenaHandle;

constexpr int32_t ARENA_PAGE_SIZE = 4096;
constexpr int32_t ARENA_OFFSET_BITS = 12;
constexpr uint32_t ARENA_OFFSET_MASK = 0xFFF;
// Records inside arena pages are aligned for pointer-sized fields.
constexpr int32_t ARENA_ALIGN = static_cast<int32_t>(sizeof(void*));
// Slots a page table has after initialisation, and the slots it gains beyond a missing index.
constexpr int32_t ARENA_INITIAL_SLOTS = 2;
constexpr int32_t ARENA_GROW_SLOTS = 3;
// Page indexes stay below this, so that a handle read as a signed value is never negative.
constexpr int32_t ARENA_MAX_PAGES = 1 << (31 - ARENA_OFFSET_BITS);

static_assert(alignof(int64_t) <= ARENA_ALIGN && alignof(double) <= ARENA_ALIGN,
              "arena records must be able to hold any scalar field");

constexpr int32_t Arena_RoundUp(int32_t size) { return (size + ARENA_ALIGN - 1) & ~(ARENA_ALIGN - 1); }
constexpr int32_t Arena_PageIndex(ArenaHandle handle) { return static_cast<int32_t>(handle) >> ARENA_OFFSET_BITS; }
constexpr int32_t Arena_PageOffset(ArenaHandle handle) { return static_cast<int32_t>(handle & ARENA_OFFSET_MASK); }
constexpr ArenaHandle Arena_MakeHandle(int32_t page, int32_t offset) {
  return (static_cast<ArenaHandle>(page) << ARENA_OFFSET_BITS) | static_cast<ArenaHandle>(offset);
}

struct Arena {
  MemHandle* pageTable;  // fixed block; slot i holds page i, nullptr when page i does not exist
  int32_t capacity;      // slots in the page table
  int32_t pagesInUse;    // non-empty slots
};

// A pinned position in an arena: the record of the current handle with its page locked. Handle-list
// iterators and tree cursors are such positions; moving within one page keeps the pin.
struct ArenaCursor {
  ArenaHandle node;  // current record, 0 when the cursor holds nothing
  MemHandle page;    // the page kept locked, nullptr when none
  uint8_t* record;   // address of the current record in that page
};

// Arena pages.
int32_t Arena_InitPages(Arena* arena);
MemHandle Arena_GetPage(Arena* arena, ArenaHandle handle);
// The address of a handle's record, or nullptr when its page does not exist; valid until the next
// allocation. Inline: it is the way to every record.
inline void* Arena_Resolve(const Arena* arena, ArenaHandle handle) {
  const int32_t index = Arena_PageIndex(handle);
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(arena->capacity)) return nullptr;
  const MemHandle page = arena->pageTable[index];
  if (!page) return nullptr;
  return static_cast<uint8_t*>(page->block) + Arena_PageOffset(handle);
}
void* Arena_LockRecord(Arena* arena, ArenaHandle handle, MemHandle* outPage);
void Arena_FreePage(Arena* arena, ArenaHandle handle);
void Arena_FreeAllPages(Arena* arena);
void Arena_Destroy(Arena* arena);

// Pinned positions: moves the cursor to the handle's record, re-pinning only when the page changes.
// Returns the record's address, or nullptr (cursor unchanged) when the handle names no page.
uint8_t* Arena_CursorSeek(Arena* arena, ArenaCursor* cursor, ArenaHandle handle);
// Unpins the cursor's page and clears it.
void Arena_CursorRelease(ArenaCursor* cursor);
// The same for the arena's list iterators and tree cursors.
void List_IterEnd(Arena* arena, ArenaCursor* iter);
