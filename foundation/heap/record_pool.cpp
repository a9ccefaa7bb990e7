// Record pools: fixed-size slots carved from arena pages, with a free list in each page.
#include "foundation/heap/record_pool.h"

#include "foundation/text/str_prim.h"

namespace {

// Sets up record pools, finds a slot when the inline allocator in the header cannot, gives pages
// back and copies payloads in and out. A pool must pass through one of the init functions first,
// since the slot layout they store drives allocation and freeing alike. The search only moves the
// hint page past full pages, and freeing moves it back, so no page below the hint has a free slot.
PoolPageHeader* HeaderOf(uint8_t* page) { return reinterpret_cast<PoolPageHeader*>(page); }

// A freed slot keeps the offset of the next freed slot in its first 32 bits.
int32_t* FreeLinkOf(uint8_t* slot) { return reinterpret_cast<int32_t*>(slot); }

// Capped at the record size so that a short record's copy never touches the next slot.
int32_t WordBytes(const RecordPool* pool) {
  return pool->recordSize < static_cast<int32_t>(sizeof(intptr_t)) ? pool->recordSize
                                                                    : static_cast<int32_t>(sizeof(intptr_t));
}

}  // namespace

int32_t Arena_InitPool(RecordPool* pool, int32_t headerSize, int32_t recordSize) {
  *pool = RecordPool{};
  // A slot must fit a page beside its header; a slot must also hold the free-list link.
  if (headerSize < 0 || recordSize < 0 || headerSize > POOL_PAGE_ROOM || recordSize > POOL_PAGE_ROOM) return 0;
  int32_t header = Arena_RoundUp(headerSize);
  int32_t slot = Arena_RoundUp(header + recordSize);
  // With both sizes 0 the slot would be 0 bytes, and the divisions below would divide by zero.
  if (slot < ARENA_ALIGN) slot = ARENA_ALIGN;
  if (slot > POOL_PAGE_ROOM) return 0;
  pool->headerSize = static_cast<int16_t>(header);
  pool->recordSize = static_cast<int16_t>(recordSize);
  pool->slotSize = static_cast<int16_t>(slot);
  pool->slotsPerPage = static_cast<int16_t>(POOL_PAGE_ROOM / slot);
  // For 48-byte slots this is 89478486: distance 96 gives 64 modulo 2^32 and passes, while
  // distance 16 gives 1431655776 and is refused.
  pool->slotInverse = UINT32_MAX / static_cast<uint32_t>(slot) + 1;
  pool->firstSlot = static_cast<int16_t>(POOL_FIRST_SLOT);
  return Arena_InitPages(pool);
}

int32_t Arena_InitPoolPlain(RecordPool* pool, int32_t recordSize) { return Arena_InitPool(pool, 0, recordSize); }

int32_t Arena_InitPoolAligned(RecordPool* pool, int32_t recordSize, int32_t alignment) {
  if (alignment < ARENA_ALIGN || (alignment & (alignment - 1)) || ARENA_PAGE_SIZE % alignment ||
      recordSize <= 0 || recordSize % alignment) {
    *pool = RecordPool{};
    return 0;
  }
  if (!Arena_InitPool(pool, 0, recordSize)) return 0;
  // Must follow Arena_InitPool, which resets firstSlot.
  const int32_t first = (POOL_FIRST_SLOT + alignment - 1) & ~(alignment - 1);
  pool->firstSlot = static_cast<int16_t>(first);
  // Recounted because a page is freed when its free slots reach this number; one too high would
  // keep empty pages forever.
  pool->slotsPerPage = static_cast<int16_t>((ARENA_PAGE_SIZE - first) / pool->slotSize);
  return 1;
}

ArenaHandle Arena_PoolAllocSearch(RecordPool* pool, void** outRecord) {
  if (outRecord) *outRecord = nullptr;
  if (pool->slotSize <= 0) return 0;
  const int32_t slotSize = pool->slotSize;
  // Has no upper bound: the loop ends at a page with room, or at a missing page, which is made or
  // fails the call.
  for (int32_t index = Arena_PageIndex(pool->hintPage);; index++) {
    ArenaHandle pageHandle = Arena_MakeHandle(index, 0);
    uint8_t* page = static_cast<uint8_t*>(Arena_Resolve(pool, pageHandle));
    int32_t offset = 0;
    if (!page) {
      if (!Arena_GetPage(pool, pageHandle)) return 0;
      page = static_cast<uint8_t*>(Arena_Resolve(pool, pageHandle));
      PoolPageHeader* header = HeaderOf(page);
      header->freeSlots = pool->slotsPerPage;
      header->bumpOffset = static_cast<int16_t>(pool->firstSlot + slotSize);
      header->freeHead = 0;
      offset = pool->firstSlot;
    } else {
      PoolPageHeader* header = HeaderOf(page);
      if (header->bumpOffset > 0) {
        int32_t end = header->bumpOffset + slotSize;
        if (end <= ARENA_PAGE_SIZE) {
          offset = header->bumpOffset;
          header->bumpOffset = static_cast<int16_t>(end);
        } else {
          // The tail is too short for a slot. Zero also lets Arena_PoolTryAlloc use this page's
          // free list, which it reads only when the bump offset is 0.
          header->bumpOffset = 0;
        }
      }
      if (!offset && header->freeHead > 0) {
        offset = header->freeHead;
        int32_t* link = FreeLinkOf(page + offset);
        header->freeHead = static_cast<int16_t>(*link);
        // A cleared first word marks the record as new (a list node then counts as not linked).
        *link = 0;
      }
      if (!offset) continue;
    }
    pool->recordCount++;
    pool->hintPage = pageHandle;
    HeaderOf(page)->freeSlots--;
    if (outRecord) *outRecord = page + offset;
    // The offset is at least firstSlot, so even a record on page 0 gets a non-zero handle.
    return pageHandle + static_cast<ArenaHandle>(offset);
  }
}

ArenaHandle Arena_PoolAllocHandle(RecordPool* pool) { return Arena_PoolAlloc(pool, nullptr); }

void Arena_PoolFreeEmptyPage(RecordPool* pool, ArenaHandle handle) {
  Arena_FreePage(pool, handle);
  // The freed page may be the hint or lie below it, so the next search starts over from page 0.
  pool->hintPage = 0;
}

void Arena_PoolReset(RecordPool* pool) {
  // The cast selects the arena's overload; without it the RecordPool one would call back here
  // endlessly.
  Arena_FreeAllPages(static_cast<Arena*>(pool));
  pool->recordCount = 0;
  pool->hintPage = 0;
}

void Arena_FreeAllPages(RecordPool* pool) { Arena_PoolReset(pool); }

void Arena_Destroy(RecordPool* pool) {
  Arena_PoolReset(pool);
  Arena_Destroy(static_cast<Arena*>(pool));
}

void Arena_DestroyPool(RecordPool* pool) { Arena_Destroy(pool); }

void Arena_PoolRead(RecordPool* pool, ArenaHandle handle, void* destination) {
  void* payload = Arena_PoolPayload(pool, handle);
  // A handle that resolves to no page leaves the destination unchanged.
  if (payload) Str_MemCopy(destination, payload, pool->recordSize);
}

void Arena_PoolWrite(RecordPool* pool, ArenaHandle handle, const void* source) {
  void* payload = Arena_PoolPayload(pool, handle);
  if (payload) Str_MemCopy(payload, source, pool->recordSize);
}

intptr_t Arena_PoolGetWord(RecordPool* pool, ArenaHandle handle) {
  // Zeroed first, so bytes beyond a short record, or a handle without a page, read as 0.
  intptr_t word = 0;
  void* payload = Arena_PoolPayload(pool, handle);
  if (payload) Str_MemCopy(&word, payload, WordBytes(pool));
  return word;
}

void Arena_PoolSetWord(RecordPool* pool, ArenaHandle handle, intptr_t word) {
  void* payload = Arena_PoolPayload(pool, handle);
  if (payload) Str_MemCopy(payload, &word, WordBytes(pool));
}
