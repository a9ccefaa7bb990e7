// Arena heap placement: a seeded random mix of allocations and frees of mixed sizes, placed by the
// heap and by a plain first-fit walk of every page (the reference below), compared after every
// operation, also while the heap's allocations fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/heap/arena_heap.h"
#include "foundation/tests/arena_test_support.h"

namespace {

// ---- The reference: the hint page, then every page from 0 to the highest, each free list walked ----

HeapPageHeader* RefHeader(uint8_t* page) { return reinterpret_cast<HeapPageHeader*>(page); }
HeapFreeBlock* RefBlock(uint8_t* page, int32_t offset) { return reinterpret_cast<HeapFreeBlock*>(page + offset); }
uint8_t* RefPage(ArenaHeap* heap, int32_t index) {
  return static_cast<uint8_t*>(Arena_Resolve(heap, Arena_MakeHandle(index, 0)));
}

int32_t RefTake(const ArenaHeap* heap, uint8_t* page, int32_t need, int32_t* outSize) {
  HeapPageHeader* header = RefHeader(page);
  if (header->freeCount <= 0) return 0;
  const int32_t keep = heap->prefixSize > ARENA_ALIGN ? heap->prefixSize : ARENA_ALIGN;
  int32_t prev = 0;
  for (int32_t offset = header->firstFree; offset < ARENA_HEAP_LIST_END; offset = RefBlock(page, offset)->next) {
    HeapFreeBlock* block = RefBlock(page, offset);
    const int32_t size = block->size;
    if (size >= need) {
      if (size - need > keep) {
        block->size = static_cast<int16_t>(size - need);
        *outSize = need;
        return offset + size - need;
      }
      *(prev ? &RefBlock(page, prev)->next : &header->firstFree) = block->next;
      header->freeCount--;
      *outSize = size;
      return offset;
    }
    prev = offset;
  }
  return 0;
}

int32_t RefPlace(ArenaHeap* heap, int32_t index, int32_t need, int32_t* outSize) {
  uint8_t* page = RefPage(heap, index);
  if (!page) {
    if (!Arena_GetPage(heap, Arena_MakeHandle(index, 0))) return 0;
    page = RefPage(heap, index);
    RefHeader(page)->freeCount = 1;
    RefHeader(page)->firstFree = ARENA_HEAP_FIRST_BLOCK;
    RefBlock(page, ARENA_HEAP_FIRST_BLOCK)->size = ARENA_HEAP_MAX_BLOCK;
    RefBlock(page, ARENA_HEAP_FIRST_BLOCK)->next = ARENA_HEAP_LIST_END;
    if (index > Arena_PageIndex(heap->highestPage)) heap->highestPage = Arena_MakeHandle(index, 0);
  }
  return RefTake(heap, page, need, outSize);
}

ArenaHandle RefAlloc(ArenaHeap* heap, int32_t size) {
  if (size < 0 || size > ARENA_HEAP_MAX_BLOCK) return 0;
  const int32_t need = Arena_RoundUp(size) + heap->prefixSize;
  if (need > ARENA_HEAP_MAX_BLOCK) return 0;
  const int32_t highest = Arena_PageIndex(heap->highestPage);
  int32_t index = -1;
  int32_t blockSize = 0;
  int32_t offset = 0;
  if (heap->recordCount <= 0 || heap->hintPage > highest) {
    index = heap->recordCount <= 0 ? 0 : heap->hintPage;
    offset = RefPlace(heap, index, need, &blockSize);
  }
  if (!offset) {
    int32_t firstMissing = -1;
    for (int32_t i = -1; i <= highest && !offset; i++) {
      index = i < 0 ? heap->hintPage : i;
      if (i >= 0 && i == heap->hintPage) continue;
      uint8_t* page = RefPage(heap, index);
      if (!page) {
        if (firstMissing < 0) firstMissing = index;
        continue;
      }
      offset = RefTake(heap, page, need, &blockSize);
    }
    if (!offset) {
      index = firstMissing >= 0 ? firstMissing : highest + 1;
      offset = RefPlace(heap, index, need, &blockSize);
      if (!offset) return 0;
    }
  }
  uint8_t* record = RefPage(heap, index) + offset;
  heap->recordCount++;
  heap->hintPage = index;
  *reinterpret_cast<int16_t*>(record + heap->prefixSize - 2) = static_cast<int16_t>(blockSize);
  return Arena_MakeHandle(index, offset);
}

// ---- The comparison ----

// Every page's free list, as {offset, size} pairs after its header, -1 for a missing page.
std::vector<int32_t> FreeLists(ArenaHeap* heap) {
  std::vector<int32_t> lists;
  for (int32_t i = 0; i <= Arena_PageIndex(heap->highestPage); i++) {
    uint8_t* page = RefPage(heap, i);
    if (!page) {
      lists.push_back(-1);
      continue;
    }
    lists.push_back(RefHeader(page)->freeCount);
    if (RefHeader(page)->freeCount <= 0) continue;
    for (int32_t offset = RefHeader(page)->firstFree; offset < ARENA_HEAP_LIST_END;
         offset = RefBlock(page, offset)->next) {
      lists.push_back(offset);
      lists.push_back(RefBlock(page, offset)->size);
    }
  }
  return lists;
}

// How an operation's allocations fail: not at all, every one, or only the n-th.
enum class Failing { kNone, kEvery, kFirst, kSecond, kThird };

void SetFailing(Failing failing) {
  switch (failing) {
    case Failing::kNone: Mem_SetDebugFailAt(0, 0); break;
    case Failing::kEvery: Mem_SetDebugFailAt(1, 1); break;
    case Failing::kFirst: Mem_SetDebugFailAt(1, 0); break;
    case Failing::kSecond: Mem_SetDebugFailAt(2, 0); break;
    case Failing::kThird: Mem_SetDebugFailAt(3, 0); break;
  }
}

struct PlacementCase {
  const char* name;
  int32_t prefix;     // caller prefix of both heaps
  uint32_t seed;
  int operations;
  int32_t targetPages;  // the live records grow to about this many pages, then shrink again
  bool failing;       // one operation in eight runs with the heap's allocations failing
};

class ArenaHeapPlacementTest : public HeapTest {
 protected:
  void SetUp() override {
    StartHeap(16 * kMB);
    Mem_SetDebugMoveAll(1);
  }
};

TEST_F(ArenaHeapPlacementTest, RandomAllocationsAndFreesPlaceAsAWalkOfEveryPage) {
  const PlacementCase cases[] = {
      {"plain", 0, 11, 12000, 90, false},
      {"tree links", 16, 23, 12000, 150, false},
      {"wide prefix", 40, 37, 8000, 60, false},
      {"plain, failing", 0, 41, 12000, 120, true},
      {"tree links, failing", 16, 53, 12000, 150, true},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    ArenaHeap heap;
    ArenaHeap reference;
    ASSERT_EQ(Arena_InitHeap(&heap, c.prefix), 1);
    ASSERT_EQ(Arena_InitHeap(&reference, c.prefix), 1);
    std::mt19937 random(c.seed);
    std::vector<ArenaHandle> live;
    bool growing = true;
    int failedAllocations = 0;
    int walkedBeyondRecord = 0;
    for (int op = 0; op < c.operations; op++) {
      SCOPED_TRACE(op);
      const int32_t pages = Arena_PageIndex(heap.highestPage) + 1;
      if (growing && heap.pagesInUse >= c.targetPages) growing = false;
      if (!growing && heap.pagesInUse <= c.targetPages / 8) growing = true;
      const bool allocate = live.empty() || random() % 100 < (growing ? 65u : 30u);
      if (allocate) {
        // Mostly small records, some of medium size, a few of nearly a page.
        const uint32_t kind = random() % 100;
        const int32_t size = kind < 70   ? static_cast<int32_t>(random() % 64)
                             : kind < 95 ? static_cast<int32_t>(random() % 700)
                                         : static_cast<int32_t>(random() % (ARENA_HEAP_MAX_BLOCK - c.prefix - 8));
        // At the record's edge a new page grows the record after the page table and the page: the
        // second or third allocation of the call.
        Failing failing = Failing::kNone;
        if (c.failing && heap.largestSlots == pages) failing = random() % 2 ? Failing::kSecond : Failing::kThird;
        if (c.failing && random() % 8 == 0) failing = static_cast<Failing>(1 + random() % 4);
        SetFailing(failing);
        const ArenaHandle got = Arena_HeapAllocHandle(&heap, size);
        SetFailing(failing);
        const ArenaHandle expected = RefAlloc(&reference, size);
        SetFailing(Failing::kNone);
        ASSERT_EQ(got, expected) << "size " << size << " failing " << static_cast<int>(failing);
        if (got) {
          live.push_back(got);
        } else {
          failedAllocations++;
        }
      } else {
        const size_t at = random() % live.size();
        Arena_HeapFree(&heap, live[at]);
        Arena_HeapFree(&reference, live[at]);
        live[at] = live.back();
        live.pop_back();
      }
      if (heap.largestSlots < pages) walkedBeyondRecord++;
      ASSERT_EQ(heap.recordCount, reference.recordCount);
      ASSERT_EQ(heap.hintPage, reference.hintPage);
      ASSERT_EQ(heap.highestPage, reference.highestPage);
      ASSERT_EQ(heap.pagesInUse, reference.pagesInUse);
      ASSERT_EQ(FreeLists(&heap), FreeLists(&reference));
    }
    if (c.failing) {
      // The failures made allocations fail, and took the record's growth at least once, so that
      // pages beyond it were walked.
      EXPECT_GT(failedAllocations, 0);
      EXPECT_GT(walkedBeyondRecord, 0);
    }
    Arena_Destroy(&heap);
    Arena_Destroy(&reference);
    EXPECT_TRUE(HeapIsSound());
  }
}

// Pages made and freed by the plain arena calls, past the heap, are read again before the next search.
TEST_F(ArenaHeapPlacementTest, PagesChangedPastTheHeapAreReadAgain) {
  ArenaHeap heap;
  ArenaHeap reference;
  ASSERT_EQ(Arena_InitHeapPlain(&heap), 1);
  ASSERT_EQ(Arena_InitHeapPlain(&reference), 1);
  const int32_t half = ((ARENA_HEAP_MAX_BLOCK / 2) & ~(ARENA_ALIGN - 1)) - ARENA_HEAP_SIZE_WORD;
  for (int i = 0; i < 40; i++) ASSERT_EQ(Arena_HeapAllocHandle(&heap, half), RefAlloc(&reference, half));
  // A page freed past the heap becomes the first missing page; a zeroed page made past it never fits.
  for (ArenaHeap* h : {&heap, &reference}) {
    Arena_FreePage(h, Arena_MakeHandle(25, 0));
    Arena_FreePage(h, Arena_MakeHandle(3, 0));
    ASSERT_NE(Arena_GetPage(h, Arena_MakeHandle(3, 0)), nullptr);
  }
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Arena_HeapAllocHandle(&heap, half), RefAlloc(&reference, half));
    ASSERT_EQ(FreeLists(&heap), FreeLists(&reference));
  }
  Arena_Destroy(&heap);
  Arena_Destroy(&reference);
}

}  // namespace
