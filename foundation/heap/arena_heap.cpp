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

// ---- The record of each page's largest free block ----

int16_t* LargestRecord(ArenaHeap* heap) { return heap->largestBlock ? heap->largestBlock : heap->largestInline; }

// The largest block of a page's free list, 0 when the list is empty (as TakeFirstFit sees it).
int32_t LargestFreeIn(uint8_t* page) {
  HeapPageHeader* header = HeaderOf(page);
  if (header->freeCount <= 0) return 0;
  int32_t largest = 0;
  for (int32_t offset = header->firstFree; offset < ARENA_HEAP_LIST_END; offset = BlockAt(page, offset)->next) {
    if (BlockAt(page, offset)->size > largest) largest = BlockAt(page, offset)->size;
  }
  return largest;
}

int16_t RecordedSizeOf(ArenaHeap* heap, int32_t index) {
  uint8_t* page = PageAt(heap, index);
  return page ? static_cast<int16_t>(LargestFreeIn(page)) : ARENA_HEAP_NO_PAGE;
}

void ResetRecord(ArenaHeap* heap) {
  if (heap->largestBlock) Mem_Free(heap->largestBlock);
  heap->largestBlock = nullptr;
  heap->largestSlots = ARENA_HEAP_INLINE_PAGES;
  for (int16_t& entry : heap->largestInline) entry = ARENA_HEAP_NO_PAGE;
  heap->recordedPages = heap->pagesInUse;
  heap->fitFloor = heap->fitFloorNeed = 0;
}

// Reads every recorded page again: pages were made or freed past the heap.
void RebuildRecord(ArenaHeap* heap) {
  int16_t* record = LargestRecord(heap);
  for (int32_t i = 0; i < heap->largestSlots; i++) record[i] = RecordedSizeOf(heap, i);
  heap->recordedPages = heap->pagesInUse;
  heap->fitFloor = heap->fitFloorNeed = 0;
}

// Makes the record cover page index when it can; when the larger record cannot be had, the pages
// beyond it are walked and the allocation goes on as before.
void CoverPage(ArenaHeap* heap, int32_t index) {
  const int32_t slots = heap->largestSlots;
  if (index < slots) return;
  int32_t grown = slots * 2 > ARENA_HEAP_INLINE_PAGES * 2 ? slots * 2 : ARENA_HEAP_INLINE_PAGES * 2;
  if (grown <= index) grown = index + 1;
  const int32_t bytes = grown * static_cast<int32_t>(sizeof(int16_t));
  int16_t* record = static_cast<int16_t*>(heap->largestBlock ? Mem_Realloc(heap->largestBlock, bytes) : Mem_Alloc(bytes));
  if (!record) return;
  int32_t from = slots;
  if (!heap->largestBlock) {
    from = slots < ARENA_HEAP_INLINE_PAGES ? slots : ARENA_HEAP_INLINE_PAGES;
    Str_MemCopy(record, heap->largestInline, from * static_cast<int32_t>(sizeof(int16_t)));
  }
  heap->largestBlock = record;
  heap->largestSlots = grown;
  for (int32_t i = from; i < grown; i++) record[i] = RecordedSizeOf(heap, i);
}

// The first entry from i below end that may hold need bytes: a larger size, or (unless passMissing) a
// missing page. Entries are ARENA_HEAP_NO_PAGE or 0 to ARENA_HEAP_MAX_BLOCK, so read unsigned a missing
// page is 0xFFFF, and four entries are tested at a time: a lane below 0x8000 has its top bit set by the
// added 0x8000 - need exactly when it is at least need, and no lane carries into the next.
int32_t SkipUnfit(const int16_t* record, int32_t i, int32_t end, int32_t need, bool passMissing) {
  constexpr uint64_t LOW = 0x7FFF7FFF7FFF7FFFull;
  constexpr uint64_t TOP = 0x8000800080008000ull;
  const uint64_t bias = static_cast<uint64_t>(0x8000 - need) * 0x0001000100010001ull;
  for (; i + 4 <= end; i += 4) {
    uint64_t lanes;
    __builtin_memcpy(&lanes, record + i, sizeof(lanes));
    const uint64_t large = (lanes & LOW) + bias;
    if ((passMissing ? large & ~lanes : large | lanes) & TOP) break;
  }
  for (; i < end; i++) {
    const int32_t entry = record[i];
    if (entry >= need || (entry == ARENA_HEAP_NO_PAGE && !passMissing)) break;
  }
  return i;
}

// After the heap changed page index's free list.
void RecordPage(ArenaHeap* heap, int32_t index, uint8_t* page) {
  if (index < heap->largestSlots) LargestRecord(heap)[index] = static_cast<int16_t>(LargestFreeIn(page));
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
  CoverPage(heap, index);
  // The record may have moved the page.
  return PageAt(heap, index);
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
  ResetRecord(heap);
  return Arena_InitPages(heap);
}

int32_t Arena_InitHeapPlain(ArenaHeap* heap) { return Arena_InitHeap(heap, 0); }

ArenaHandle Arena_HeapAlloc(ArenaHeap* heap, int32_t size, void** outRecord) {
  if (outRecord) *outRecord = nullptr;
  if (heap->prefixSize <= 0 || size < 0 || size > ARENA_HEAP_MAX_BLOCK) return 0;
  int32_t need = Arena_RoundUp(size) + heap->prefixSize;
  if (need > ARENA_HEAP_MAX_BLOCK) return 0;

  if (heap->recordedPages != heap->pagesInUse) RebuildRecord(heap);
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
    // The record names the pages that cannot hold the block without reading them: an entry below
    // need is a page to pass over, and so is a missing page once the first of them is known.
    const int16_t* record = LargestRecord(heap);
    const int32_t recorded = heap->largestSlots <= highest ? heap->largestSlots : highest + 1;
    const uint16_t fits = static_cast<uint16_t>(need);
    int32_t firstMissing = -1;
    bool scanned = false;  // the search went past the hint page
    // Pages below the floor would all be passed over: present, and no entry as large as need.
    const bool fromFloor = heap->fitFloorNeed > 0 && need >= heap->fitFloorNeed;
    const int32_t start = fromFloor ? (heap->fitFloor < recorded ? heap->fitFloor : recorded) : 0;
    for (int32_t i = -1; i <= highest && !offset; i++) {
      if (i >= 0) {
        scanned = true;
        if (i < start) i = start;
        i = SkipUnfit(record, i, recorded, need, firstMissing >= 0);
        if (i > highest) break;
      }
      index = i < 0 ? heap->hintPage : i;
      if (i >= 0 && i == heap->hintPage) continue;
      if (index < recorded && static_cast<uint16_t>(record[index]) < fits) continue;
      uint8_t* page = PageAt(heap, index);
      if (!page) {
        if (firstMissing < 0) firstMissing = index;
        continue;
      }
      offset = TakeFirstFit(heap, page, need, &blockSize);
    }
    // The pages the search passed over, from start up to the one it took (or the end, or the first
    // missing one), had no entry as large as need; so had the hint page, which it tried first. A
    // search from the bottom tells that of every page below; one from the floor adds to what the
    // floor knows only for the floor's own size.
    if (scanned && (!fromFloor || need == heap->fitFloorNeed)) {
      int32_t passed = offset ? index : highest + 1;
      if (firstMissing >= 0 && firstMissing < passed) passed = firstMissing;
      if (passed > recorded) passed = recorded;
      const int32_t hint = heap->hintPage;
      if (hint >= start && hint < passed &&
          (record[hint] == ARENA_HEAP_NO_PAGE || static_cast<uint16_t>(record[hint]) >= fits))
        passed = hint;
      if (passed >= start) {
        heap->fitFloor = passed;
        heap->fitFloorNeed = need;
      }
    }
    if (!offset) {
      index = firstMissing >= 0 ? firstMissing : highest + 1;
      offset = PlaceInPage(heap, index, need, &blockSize);
      if (!offset) return 0;
    }
  }

  uint8_t* page = PageAt(heap, index);
  RecordPage(heap, index, page);
  heap->recordedPages = heap->pagesInUse;
  uint8_t* record = page + offset;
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
  const bool recorded = heap->recordedPages == heap->pagesInUse;
  int32_t merged = size;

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
    merged = before->size;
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
    merged = block->size;
    *LinkTo(page, prev) = static_cast<int16_t>(offset);
  }

  // A free only makes one block larger, so the page's entry rises to it at most.
  int16_t* entry = index < heap->largestSlots ? LargestRecord(heap) + index : nullptr;
  if (index < heap->fitFloor) heap->fitFloor = index;  // the page may hold a larger block now
  if (BlockAt(page, header->firstFree)->size == ARENA_HEAP_MAX_BLOCK) {
    Arena_FreePage(heap, handle);
    heap->hintPage = 0;
    if (entry) *entry = ARENA_HEAP_NO_PAGE;
    if (heap->pagesInUse == 0) ResetRecord(heap);
  } else {
    if (heap->hintPage > index) heap->hintPage = index;
    if (entry && *entry < merged) *entry = static_cast<int16_t>(merged);
  }
  if (recorded) heap->recordedPages = heap->pagesInUse;
}

void Arena_HeapFreeAlias(ArenaHeap* heap, ArenaHandle handle) { Arena_HeapFree(heap, handle); }

void Arena_FreeAllPages(ArenaHeap* heap) {
  Arena_FreeAllPages(static_cast<Arena*>(heap));
  heap->recordCount = 0;
  heap->hintPage = 0;
  heap->highestPage = 0;
  ResetRecord(heap);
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
