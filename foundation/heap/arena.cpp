// Arena page tables: a fixed block of MemHandles, one per 4,096-byte movable page.
#include "foundation/heap/arena.h"

#include "foundation/text/str_prim.h"

namespace {

// The page of a handle, or nullptr when it does not exist.
MemHandle PageOf(const Arena* arena, ArenaHandle handle) {
  int32_t index = Arena_PageIndex(handle);
  if (index < 0 || index >= arena->capacity) return nullptr;
  return arena->pageTable[index];
}

uint8_t* PageAddress(MemHandle page) { return static_cast<uint8_t*>(page->block); }

}  // namespace

int32_t Arena_InitPages(Arena* arena) {
  *arena = Arena{};
  void* table = Mem_AllocZeroed(ARENA_INITIAL_SLOTS * static_cast<int32_t>(sizeof(MemHandle)));
  if (!table) return 0;
  arena->pageTable = static_cast<MemHandle*>(table);
  arena->capacity = ARENA_INITIAL_SLOTS;
  return 1;
}

MemHandle Arena_GetPage(Arena* arena, ArenaHandle handle) {
  int32_t index = Arena_PageIndex(handle);
  if (index < 0 || index >= ARENA_MAX_PAGES) return nullptr;
  if (index >= arena->capacity) {
    // The table is freed with the last page; Mem_Realloc of nullptr makes it again.
    int32_t slots = index + ARENA_GROW_SLOTS;
    void* table = Mem_Realloc(arena->pageTable, slots * static_cast<int32_t>(sizeof(MemHandle)));
    if (!table) return nullptr;
    arena->pageTable = static_cast<MemHandle*>(table);
    Str_MemSet(arena->pageTable + arena->capacity, 0,
               (slots - arena->capacity) * static_cast<int32_t>(sizeof(MemHandle)));
    arena->capacity = slots;
  }
  if (!arena->pageTable[index]) {
    MemHandle page = Mem_NewHandleZeroed(ARENA_PAGE_SIZE);
    if (!page) return nullptr;
    arena->pageTable[index] = page;
    arena->pagesInUse++;
  }
  return arena->pageTable[index];
}

void* Arena_LockRecord(Arena* arena, ArenaHandle handle, MemHandle* outPage) {
  MemHandle page = PageOf(arena, handle);
  if (outPage) *outPage = page;
  if (!page) return nullptr;
  return static_cast<uint8_t*>(Mem_Lock(page)) + Arena_PageOffset(handle);
}

void Arena_FreePage(Arena* arena, ArenaHandle handle) {
  MemHandle page = PageOf(arena, handle);
  if (!page) return;
  Mem_FreeHandle(page);
  arena->pageTable[Arena_PageIndex(handle)] = nullptr;
  arena->pagesInUse--;
  if (arena->pagesInUse == 0) {
    Mem_Free(arena->pageTable);
    arena->pageTable = nullptr;
    arena->capacity = 0;
  }
}

void Arena_FreeAllPages(Arena* arena) {
  for (int32_t i = 0; i < arena->capacity; i++) {
    if (arena->pageTable[i]) {
      Mem_FreeHandle(arena->pageTable[i]);
      arena->pageTable[i] = nullptr;
    }
  }
  arena->pagesInUse = 0;
}

void Arena_Destroy(Arena* arena) {
  Arena_FreeAllPages(arena);
  if (arena->pageTable) Mem_Free(arena->pageTable);
  arena->pageTable = nullptr;
  arena->capacity = 0;
}

uint8_t* Arena_CursorSeek(Arena* arena, ArenaCursor* cursor, ArenaHandle handle) {
  MemHandle page = PageOf(arena, handle);
  if (!page) return nullptr;
  if (page != cursor->page) {
    Mem_Lock(page);
    if (cursor->page) Mem_Unlock(cursor->page);
    cursor->page = page;
  }
  cursor->node = handle;
  cursor->record = PageAddress(page) + Arena_PageOffset(handle);
  return cursor->record;
}

void Arena_CursorRelease(ArenaCursor* cursor) {
  if (cursor->page) Mem_Unlock(cursor->page);
  cursor->node = 0;
  cursor->page = nullptr;
  cursor->record = nullptr;
}

void List_IterEnd(Arena*, ArenaCursor* iter) { Arena_CursorRelease(iter); }
