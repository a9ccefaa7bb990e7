// Arena heaps: first-fit placement of variable-size records in arena pages.
#include "foundation/heap/arena_heap.h"

#include "foundation/text/str_prim.h"

namespace {

HeapPageHeader* HeaderOf(uint8_t* page) { return reinterpret_cast<HeapPageHeader*>(page); }
HeapFreeBlock* BlockAt(uint8_t* page, int32_t offset) { return reinterpret_cast<HeapFreeBlock*>(page + offset); }

int16_t* SizeFieldOf(const ArenaHeap* heap, uint8_t* record) {
  return reinterpret_cast<int16_t*>(record + heap->prefixSize - static_cast<int32_t>(sizeof(int16_t)));
}

// The free-list link that names the block at offset: the page head's, or that of the block before.
int16_t* LinkTo(uint8_t* page, int32_t prevOffset) {
  return prevOffset ? &BlockAt(page, prevOffset)->next : &HeaderOf(page)->firstFree;
}

uint8_t* PageAt(ArenaHeap* heap, int32_t index) {
  return static_cast<uint8_t*>(Arena_Resolve(heap, Arena_MakeHandle(index, 0)));
}

// Makes page index new: one free block covering the whole page.
uint8_t* NewHeapPage(ArenaHeap* heap, int32_t index) {
  if (!Arena_GetPage(heap, Arena_MakeHandle(index, 0))) return nullptr;
  uint8_t* page = PageAt(heap, index);
  HeaderOf(page)->freeCount = 1;
  HeaderOf(page)->firstFree = ARENA_HEAP_FIRST_BLOCK;
  BlockAt(page, ARENA_HEAP_FIRST_BLOCK)->size = ARENA_HEAP_MAX_BLOCK;
  BlockAt(page, ARENA_HEAP_FIRST_BLOCK)->next = ARENA_HEAP_LIST_END;
  if (index > Arena_PageIndex(heap->highestPage)) heap->highestPage = Arena_MakeHandle(index, 0);
  return page;
}

// Takes the first free block of at least need bytes: cut from its end when the rest would be worth
// keeping, else whole. Returns the record's offset (0 when none fits) and its block size.
int32_t TakeFirstFit(const ArenaHeap* heap, uint8_t* page, int32_t need, int32_t* outSize) {
  HeapPageHeader* header = HeaderOf(page);
  if (header->freeCount <= 0) return 0;
  const int32_t keep = heap->prefixSize > ARENA_ALIGN ? heap->prefixSize : ARENA_ALIGN;
  int32_t prev = 0;
  for (int32_t offset = header->firstFree; offset < ARENA_HEAP_LIST_END; offset = BlockAt(page, offset)->next) {
    HeapFreeBlock* block = BlockAt(page, offset);
    int32_t size = block->size;
    if (size >= need) {
      if (size - need > keep) {
        block->size = static_cast<int16_t>(size - need);
        *outSize = need;
        return offset + size - need;
      }
      *LinkTo(page, prev) = block->next;
      header->freeCount--;
      *outSize = size;
      return offset;
    }
    prev = offset;
  }
  return 0;
}

// Places the record in page index, making the page when it is missing; 0 when it does not fit.
int32_t PlaceInPage(ArenaHeap* heap, int32_t index, int32_t need, int32_t* outSize) {
  uint8_t* page = PageAt(heap, index);
  if (!page) page = NewHeapPage(heap, index);
  return page ? TakeFirstFit(heap, page, need, outSize) : 0;
}

}  // namespace

int32_t Arena_InitHeap(ArenaHeap* heap, int32_t prefixSize) {
  *heap = ArenaHeap{};
  if (prefixSize < 0 || prefixSize > ARENA_HEAP_MAX_BLOCK - ARENA_HEAP_SIZE_WORD) return 0;
  heap->prefixSize = Arena_HeapPrefixSize(prefixSize);
  return Arena_InitPages(heap);
}

int32_t Arena_InitHeapPlain(ArenaHeap* heap) { return Arena_InitHeap(heap, 0); }

ArenaHandle Arena_HeapAlloc(ArenaHeap* heap, int32_t size, void** outRecord) {
  if (outRecord) *outRecord = nullptr;
  if (heap->prefixSize <= 0 || size < 0 || size > ARENA_HEAP_MAX_BLOCK) return 0;
  int32_t need = Arena_RoundUp(size) + heap->prefixSize;
  if (need > ARENA_HEAP_MAX_BLOCK) return 0;

  const int32_t highest = Arena_PageIndex(heap->highestPage);
  int32_t index = -1;
  int32_t blockSize = 0;
  int32_t offset = 0;
  if (heap->recordCount <= 0 || heap->hintPage > highest) {
    index = heap->recordCount <= 0 ? 0 : heap->hintPage;
    offset = PlaceInPage(heap, index, need, &blockSize);
  }
  if (!offset) {
    // First the hint page, then every page from 0 up to the highest; missing pages are skipped, the
    // first of them is used when no page has room.
    int32_t firstMissing = -1;
    for (int32_t i = -1; i <= highest && !offset; i++) {
      index = i < 0 ? heap->hintPage : i;
      if (i >= 0 && i == heap->hintPage) continue;
      uint8_t* page = PageAt(heap, index);
      if (!page) {
        if (firstMissing < 0) firstMissing = index;
        continue;
      }
      offset = TakeFirstFit(heap, page, need, &blockSize);
    }
    if (!offset) {
      index = firstMissing >= 0 ? firstMissing : highest + 1;
      offset = PlaceInPage(heap, index, need, &blockSize);
      if (!offset) return 0;
    }
  }

  uint8_t* record = PageAt(heap, index) + offset;
  heap->recordCount++;
  heap->hintPage = index;
  *SizeFieldOf(heap, record) = static_cast<int16_t>(blockSize);
  if (outRecord) *outRecord = record;
  return Arena_MakeHandle(index, offset);
}

ArenaHandle Arena_HeapAllocHandle(ArenaHeap* heap, int32_t size) { return Arena_HeapAlloc(heap, size, nullptr); }

int32_t Arena_HeapBlockSize(ArenaHeap* heap, ArenaHandle handle) {
  int32_t offset = Arena_PageOffset(handle);
  uint8_t* record = static_cast<uint8_t*>(Arena_Resolve(heap, handle));
  if (!record || offset < ARENA_HEAP_FIRST_BLOCK || offset + heap->prefixSize > ARENA_PAGE_SIZE) return 0;
  int32_t size = *SizeFieldOf(heap, record);
  if (size < heap->prefixSize || offset + size > ARENA_PAGE_SIZE) return 0;
  return size;
}

void Arena_HeapFree(ArenaHeap* heap, ArenaHandle handle) {
  int32_t size = Arena_HeapBlockSize(heap, handle);
  if (!size) return;
  const int32_t index = Arena_PageIndex(handle);
  const int32_t offset = Arena_PageOffset(handle);
  uint8_t* page = PageAt(heap, index);
  HeapPageHeader* header = HeaderOf(page);
  heap->recordCount--;

  // The free blocks just before and just after the record.
  int32_t prev = 0;
  int32_t next = header->firstFree;
  while (next < offset) {
    prev = next;
    next = BlockAt(page, next)->next;
  }
  if (prev && prev + BlockAt(page, prev)->size == offset) {
    HeapFreeBlock* before = BlockAt(page, prev);
    before->size = static_cast<int16_t>(before->size + size);
    if (offset + size == next) {
      before->size = static_cast<int16_t>(before->size + BlockAt(page, next)->size);
      before->next = BlockAt(page, next)->next;
      header->freeCount--;
    }
  } else {
    HeapFreeBlock* block = BlockAt(page, offset);
    if (offset + size == next) {
      block->size = static_cast<int16_t>(size + BlockAt(page, next)->size);
      block->next = BlockAt(page, next)->next;
    } else {
      block->size = static_cast<int16_t>(size);
      block->next = static_cast<int16_t>(next);
      header->freeCount++;
    }
    *LinkTo(page, prev) = static_cast<int16_t>(offset);
  }

  if (BlockAt(page, header->firstFree)->size == ARENA_HEAP_MAX_BLOCK) {
    Arena_FreePage(heap, handle);
    heap->hintPage = 0;
  } else if (heap->hintPage > index) {
    heap->hintPage = index;
  }
}

void Arena_HeapFreeAlias(ArenaHeap* heap, ArenaHandle handle) { Arena_HeapFree(heap, handle); }

void Arena_FreeAllPages(ArenaHeap* heap) {
  Arena_FreeAllPages(static_cast<Arena*>(heap));
  heap->recordCount = 0;
  heap->hintPage = 0;
  heap->highestPage = 0;
}

void Arena_Destroy(ArenaHeap* heap) {
  Arena_FreeAllPages(heap);
  Arena_Destroy(static_cast<Arena*>(heap));
}

void* Arena_HeapPayload(ArenaHeap* heap, ArenaHandle handle) {
  uint8_t* record = static_cast<uint8_t*>(Arena_Resolve(heap, handle));
  return record ? record + heap->prefixSize : nullptr;
}

namespace {

// The payload address for a copy of length bytes at offset, or nullptr when the range leaves it.
uint8_t* PayloadRange(ArenaHeap* heap, ArenaHandle handle, int32_t offset, int32_t length) {
  int32_t size = Arena_HeapBlockSize(heap, handle);
  if (!size || offset < 0 || length < 0 || offset > size - heap->prefixSize - length) return nullptr;
  return static_cast<uint8_t*>(Arena_HeapPayload(heap, handle)) + offset;
}

}  // namespace

int32_t Arena_HeapRead(ArenaHeap* heap, ArenaHandle handle, int32_t offset, int32_t length, void* destination) {
  uint8_t* at = PayloadRange(heap, handle, offset, length);
  if (!at) return 0;
  Str_MemCopy(destination, at, length);
  return 1;
}

int32_t Arena_HeapWrite(ArenaHeap* heap, ArenaHandle handle, int32_t offset, int32_t length, const void* source) {
  uint8_t* at = PayloadRange(heap, handle, offset, length);
  if (!at) return 0;
  Str_MemCopy(at, source, length);
  return 1;
}
