#include "foundation/heap/heap_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/tests/mem_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

struct FreeSpan {
  int32_t start, pages;
};

std::vector<FreeSpan> FreeRuns(HeapRegion* r) {
  std::vector<FreeSpan> runs;
  for (int32_t s = static_cast<int32_t>(r->pageTable[-1].link); s != -1; s = static_cast<int32_t>(r->pageTable[s].link))
    runs.push_back({s, r->pageTable[s].count});
  return runs;
}

int32_t PageOf(HeapRegion* r, const void* a) {
  return static_cast<int32_t>((static_cast<const char*>(a) - r->firstPage) / MEM_PAGE_SIZE);
}

int32_t MasterPageCount() {
  int32_t n = 0;
  HeapRegion* pr = &g_mem.primary;
  for (MemMasterPage* mp = pr->masterHead; mp != nullptr; ++n) mp = Mem_NextMasterPage(mp);
  return n;
}

TEST(HeapLayout, DerivedFigures) {
  EXPECT_EQ(MEM_SLOT_HEADER, 8);
  EXPECT_EQ(MEM_MAX_SMALL_REQUEST, 2048 - 8);
  EXPECT_EQ(MEM_PAGE_ENTRY_SIZE, static_cast<int32_t>(sizeof(PageEntry)));
  EXPECT_EQ(sizeof(PageEntry::link), sizeof(void*));
  // A master slot is the block's address alone; the slot header's second word names the region.
  EXPECT_EQ(sizeof(MemMasterSlot), sizeof(void*));
  EXPECT_EQ(sizeof(MemSlotHeader::region), 4u);
  EXPECT_EQ(MEM_MASTER_SLOTS_PER_PAGE, (4096 - MEM_MASTER_HEADER) / static_cast<int32_t>(sizeof(MemMasterSlot)));
  // Two page links, the rank, two 16-bit fields and the slots' free bits come before the slots.
  EXPECT_EQ(MEM_MASTER_HEADER, static_cast<int32_t>(2 * sizeof(void*)) + 8 + 8 * MEM_MASTER_FREE_BIT_WORDS);
  EXPECT_EQ(MEM_MASTER_SLOTS_PER_PAGE, 501);
  EXPECT_EQ(MEM_MASTER_FREE_FULL, 501);
  EXPECT_LE(MEM_MASTER_SLOTS_PER_PAGE, 64 * MEM_MASTER_FREE_BIT_WORDS);
}

TEST(HeapLayout, RankBitSearchStopsBelowItsEnd) {
  // Bits at word edges and one past the end the searches are given: a search never answers a bit at
  // or past its end, nor misses one just below it in the end's own word.
  std::vector<uint64_t> bits(MEM_MASTER_RANK_WORDS, 0);
  for (int32_t i : {0, 63, 64, 130, 200, MEM_MASTER_RANKS - 1}) Mem_SetRankBit(bits.data(), i, true);
  const struct {
    int32_t from, end, found;
  } cases[] = {{0, 1, 0},     {1, 63, -1},  {1, 64, 63},  {64, 65, 64},     {65, 130, -1},
               {65, 131, 130}, {131, 200, -1}, {131, 201, 200}, {201, MEM_MASTER_RANKS, MEM_MASTER_RANKS - 1},
               {201, MEM_MASTER_RANKS + 5, MEM_MASTER_RANKS - 1}, {-3, 1, 0}, {5, 5, -1}, {9, 2, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(Mem_LowestRankBitFrom(bits.data(), c.from, c.end), c.found) << c.from << ".." << c.end;
}

TEST(HeapLayout, InitRegionLaysOutThePageTable) {
  struct Case {
    int32_t pages;
    int32_t ok;
    int32_t expectPages;
  } cases[] = {{7, 0, 0}, {8, 1, 8}, {300, 1, 300}, {32767, 1, 32767}, {33000, 1, 32767}};
  for (const Case& c : cases) {
    const int32_t bytes = c.pages * MEM_PAGE_SIZE;
    char* block = static_cast<char*>(Os_SysAlloc(static_cast<size_t>(bytes) + MEM_PAGE_SIZE));
    char* base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(block) + MEM_PAGE_SIZE - 1) & ~uintptr_t{4095});
    HeapRegion r;
    ASSERT_EQ(Mem_InitRegion(&r, base, bytes, 0, bytes), c.ok) << c.pages;
    if (c.ok) {
      // The entries, then the two page sets: a bit per page and a bit per 64 pages for each class.
      const int32_t words = (c.expectPages + 63) / 64, setBytes = 8 * (words + MEM_CLASS_COUNT * ((words + 63) / 64));
      const int32_t P = (MEM_PAGE_ENTRY_SIZE * c.expectPages + MEM_PAGE_ENTRY_SIZE + 2 * setBytes + 4095) / 4096;
      EXPECT_EQ(r.pageCount, c.expectPages);
      EXPECT_EQ(r.pageTable[0].count, P);
      EXPECT_EQ(r.pageTable[0].lockCount, 1);
      EXPECT_EQ(r.freePages, c.expectPages - P);
      EXPECT_EQ(r.initialFreePages, r.freePages);
      std::vector<FreeSpan> runs = FreeRuns(&r);
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].start, P);
      EXPECT_EQ(r.pageTable[-1].backLink, P);
    }
    // Let the sanitizer forget the poisoned free pages before the block goes back.
    Mem_InitRegion(&r, base, 0, 0, 0);
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(block, static_cast<size_t>(bytes) + MEM_PAGE_SIZE);
#endif
    Os_SysFree(block);
  }
}

class RegionTest : public HeapTest {
 protected:
  void SetUp() override { StartHeap(1 * kMB); }
  HeapRegion* pr = &g_mem.primary;
};

TEST_F(RegionTest, PrimaryStartsWithTenMasterPagesAtTheTop) {
  EXPECT_EQ(MasterPageCount(), MEM_PERMANENT_MASTER_PAGES);
  EXPECT_EQ(PageOf(pr, pr->masterHead), pr->pageCount - 1);
  EXPECT_EQ(pr->lastPermanentMaster, pr->pageCount - MEM_PERMANENT_MASTER_PAGES);
  EXPECT_EQ(pr->freePages, pr->initialFreePages - MEM_PERMANENT_MASTER_PAGES);
}

TEST_F(RegionTest, ClassPageReturnsToTheFreeRunsWhenEmpty) {
  // A page of 96-byte slots (42 of them, a 64-byte tail), carved from the top; a page block below it
  // keeps a free run beneath.
  const int32_t request = 96 - MEM_SLOT_HEADER, k = Mem_ClassOf(request), perPage = Mem_ClassSlotsPerPage(k);
  ASSERT_EQ(Mem_ClassSlotSize(k), 96);
  ASSERT_EQ(perPage, 42);
  std::vector<void*> first;
  for (int32_t i = 0; i < perPage; ++i) first.push_back(Mem_RegionAlloc(pr, request, 0));
  void* spill = Mem_RegionAlloc(pr, request, 0);  // a second page, lower in the region
  const int32_t page1 = PageOf(pr, first[0]), page2 = PageOf(pr, spill);
  EXPECT_EQ(page1, pr->lastPermanentMaster - 1);
  EXPECT_EQ(page2, page1 - 1);
  EXPECT_EQ(pr->classHead[k], page1);
  // Every slot of the first page is distinct and lies in it.
  for (int32_t i = 0; i < perPage; ++i) EXPECT_EQ(PageOf(pr, first[i]), page1);
  ExpectSound();
  const int32_t freeBefore = pr->freePages;
  Mem_RegionFree(pr, spill);  // the lower page empties: merged with the free run below it
  EXPECT_EQ(pr->freePages, freeBefore + 1);
  EXPECT_EQ(FreeRuns(pr).size(), 1u);
  EXPECT_EQ(pr->classHint[k], pr->classHead[k]);
  for (void* p : first) Mem_RegionFree(pr, p);
  EXPECT_EQ(pr->classHead[k], -1);
  EXPECT_EQ(pr->classHint[k], -1);
  EXPECT_EQ(pr->freePages, pr->initialFreePages - MEM_PERMANENT_MASTER_PAGES);
  ASSERT_EQ(FreeRuns(pr).size(), 1u);
}

TEST_F(RegionTest, FreedSlotsOnFullPagesAreFoundAgainAcrossManyPages) {
  // Full pages of 64-byte slots alternate with pages of 96-byte slots that each keep one free slot,
  // over more than two words of 64 pages. Slots freed on full pages far apart are taken again
  // highest first, passing the other class's pages with room; with none left a new page is carved
  // below them all.
  const int32_t a = 64 - MEM_SLOT_HEADER, ka = Mem_ClassOf(a), perA = Mem_ClassSlotsPerPage(ka);
  const int32_t b = 96 - MEM_SLOT_HEADER, perB = Mem_ClassSlotsPerPage(Mem_ClassOf(b));
  constexpr int32_t kPages = 90;
  std::vector<std::vector<void*>> pagesA(kPages);
  for (int32_t i = 0; i < kPages; ++i) {
    for (int32_t j = 0; j < perA; ++j) pagesA[i].push_back(Mem_RegionAlloc(pr, a, 0));
    std::vector<void*> pageB;
    for (int32_t j = 0; j < perB; ++j) pageB.push_back(Mem_RegionAlloc(pr, b, 0));
    Mem_RegionFree(pr, pageB[perB / 2]);
  }
  ASSERT_GT(PageOf(pr, pagesA[0][0]) - PageOf(pr, pagesA[kPages - 1][0]), 128);
  ExpectSound();
  for (int32_t i : {0, 45, kPages - 1}) Mem_RegionFree(pr, pagesA[i][7]);
  ExpectSound();
  for (int32_t i : {0, 45, kPages - 1}) {
    EXPECT_EQ(Mem_RegionAlloc(pr, a, 0), pagesA[i][7]) << i;
    ExpectSound();
  }
  void* fresh = Mem_RegionAlloc(pr, a, 0);
  EXPECT_LT(PageOf(pr, fresh), PageOf(pr, pagesA[kPages - 1][0]));
  ExpectSound();
  // A page in the middle empties and leaves its class list; the next new page takes its place in
  // the list (the highest free page), between its old neighbours.
  const int32_t middle = PageOf(pr, pagesA[45][0]);
  for (void* p : pagesA[45]) Mem_RegionFree(pr, p);
  ExpectSound();
  Mem_RegionFree(pr, fresh);
  for (int32_t j = 0; j < perA; ++j) pagesA[45][j] = Mem_RegionAlloc(pr, a, 0);
  EXPECT_EQ(PageOf(pr, pagesA[45][0]), middle);
  ExpectSound();
}

TEST_F(RegionTest, EmptyClassPageMergesWithFreeRunsOnBothSides) {
  // Fixed page blocks on either side of a class page, then freed: three runs become one.
  void* above = Mem_RegionAlloc(pr, 4096, MEM_ALLOC_FROM_TOP);
  void* slot = Mem_RegionAlloc(pr, 100, 0);
  void* below = Mem_RegionAlloc(pr, 4096, MEM_ALLOC_FROM_TOP);
  ASSERT_EQ(PageOf(pr, slot), PageOf(pr, above) - 1);
  ASSERT_EQ(PageOf(pr, below), PageOf(pr, slot) - 1);
  Mem_RegionFree(pr, above);
  Mem_RegionFree(pr, below);
  EXPECT_EQ(FreeRuns(pr).size(), 2u);
  Mem_RegionFree(pr, slot);
  EXPECT_EQ(FreeRuns(pr).size(), 1u);
  ExpectSound();
}

TEST_F(RegionTest, PageBlockBetweenTwoFreeRunsLeavesOneRun) {
  void* a = Mem_RegionAlloc(pr, 2 * 4096, 0);
  void* b = Mem_RegionAlloc(pr, 3 * 4096, 0);
  void* c = Mem_RegionAlloc(pr, 4096, 0);
  void* d = Mem_RegionAlloc(pr, 4096, 0);
  for (void* x : {a, b, c, d}) Mem_AdjustLockCount(pr, x, 1);  // unowned page blocks are fixed ones
  EXPECT_EQ(PageOf(pr, b), PageOf(pr, a) + 2);
  Mem_RegionFree(pr, a);
  Mem_RegionFree(pr, c);
  EXPECT_EQ(FreeRuns(pr).size(), 3u);
  ExpectSound();
  Mem_RegionFree(pr, b);
  std::vector<FreeSpan> runs = FreeRuns(pr);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].start, PageOf(pr, a));
  EXPECT_EQ(runs[0].pages, 6);
  Mem_RegionFree(pr, d);
  EXPECT_EQ(FreeRuns(pr).size(), 1u);
}

// Freed page runs find their free neighbours both where a few runs separate them from the next free
// run above (the page table is read there) and where many do (the free run list is searched): page
// runs of one to three pages and class pages, freed in a random order, always leave the free runs
// sorted and merged, and all of them together leave the one run of a fresh region.
TEST_F(RegionTest, FreedRunsMergeWithNeighboursNearAndFar) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    std::vector<void*> blocks;
    for (int i = 0; i < 90; ++i) {
      const bool slot = rng() % 4 == 0;
      const int32_t size = slot ? 1024 : static_cast<int32_t>(1 + rng() % 3) * 4096;
      void* a = Mem_RegionAlloc(pr, size, round % 2 ? MEM_ALLOC_FROM_TOP : 0);
      ASSERT_NE(a, nullptr);
      if (!slot) Mem_AdjustLockCount(pr, a, 1);  // unowned page blocks are fixed ones
      blocks.push_back(a);
    }
    // Frees from one end first in some rounds, so that long stretches of runs stand between a
    // freed run and the next free one.
    if (round >= 2) std::shuffle(blocks.begin(), blocks.end(), rng);
    for (void* a : blocks) {
      Mem_RegionFree(pr, a);
      ExpectSound();
      ASSERT_FALSE(HasFailure()) << "round " << round;
    }
    EXPECT_EQ(pr->freePages, pr->initialFreePages - MEM_PERMANENT_MASTER_PAGES);
    EXPECT_EQ(FreeRuns(pr).size(), 1u);
  }
}

// A primary with holes: movable page blocks interleaved with freed ones.
struct Fragmented {
  std::vector<MemHandle> kept;
  void Make(int32_t blocks, int32_t pages) {
    std::vector<MemHandle> all;
    for (int32_t i = 0; i < blocks; ++i) {
      MemHandle h = Mem_NewHandle(pages * 4096);
      FillPattern(h->block, 64, static_cast<uint32_t>(i));
      all.push_back(h);
    }
    for (int32_t i = 0; i < blocks; ++i) {
      if (i % 2 == 0)
        Mem_FreeHandle(all[i]);
      else
        kept.push_back(all[i]);
    }
  }
  void Free() {
    for (MemHandle h : kept) Mem_FreeHandle(h);
  }
};

TEST_F(RegionTest, LargeRequestBeyondFreePagesFailsWithoutCompacting) {
  int32_t largest;
  Mem_GetFreeStats(nullptr, &largest);
  MemHandle rest = Mem_NewHandle((largest - 40 * 2) * 4096);  // leave room for 40 blocks of 2 pages
  Fragmented f;
  f.Make(40, 2);
  std::vector<void*> where;
  for (MemHandle h : f.kept) where.push_back(h->block);
  EXPECT_EQ(Mem_RegionAlloc(pr, (pr->freePages + 1) * 4096, 0), nullptr);
  for (size_t i = 0; i < where.size(); ++i) EXPECT_EQ(f.kept[i]->block, where[i]);
  // Enough pages in all, but no run that fits: compaction slides the kept blocks down.
  void* fit = Mem_RegionAlloc(pr, 10 * 4096, 0);
  ASSERT_NE(fit, nullptr);
  Mem_AdjustLockCount(pr, fit, 1);
  EXPECT_NE(f.kept.back()->block, where.back());
  for (size_t i = 0; i < f.kept.size(); ++i)
    EXPECT_TRUE(HasPattern(f.kept[i]->block, 64, static_cast<uint32_t>(2 * i + 1))) << i;
  ExpectSound();
  Mem_RegionFree(pr, fit);
  f.Free();
  Mem_FreeHandle(rest);
}

TEST_F(RegionTest, ResizeCompactsOnlyWhenThatCanServeIt) {
  // A small block grows into a page run while the primary's free pages lie in two runs, split by
  // movable page blocks. When the pages free in all are enough, compaction joins the runs and the
  // block stays in the primary; when they are not, the block goes to an extra region at once and
  // nothing in the primary moves.
  SetPolicy(32 * kMB, kMB, 1);
  const struct {
    int32_t pages;
    bool inPrimary;
  } cases[] = {{3, true}, {5, false}};
  for (const auto& c : cases) {
    MemHandle grown = Mem_NewHandle(100);
    int32_t largest;
    Mem_GetFreeStats(nullptr, &largest);
    MemHandle hole = Mem_NewHandle(2 * 4096);
    MemHandle b = Mem_NewHandle(2 * 4096);
    MemHandle rest = Mem_NewHandle((largest - 6) * 4096);  // two pages stay free at the top
    Mem_FreeHandle(hole);
    ASSERT_EQ(pr->freePages, 4) << c.pages;
    ASSERT_EQ(FreeRuns(pr).size(), 2u) << c.pages;
    FillPattern(grown->block, 100, 9);
    void* const bAt = b->block;
    void* const restAt = rest->block;
    ASSERT_EQ(Mem_ResizeHandle(grown, c.pages * 4096), 1) << c.pages;
    EXPECT_TRUE(HasPattern(grown->block, 100, 9)) << c.pages;
    EXPECT_EQ(Mem_RegionOfBlock(grown->block) == pr, c.inPrimary) << c.pages;
    EXPECT_EQ(b->block == bAt && rest->block == restAt, !c.inPrimary) << c.pages;
    ExpectSound();
    for (MemHandle h : {grown, b, rest}) Mem_FreeHandle(h);
    Mem_Compact();
  }
}

TEST_F(RegionTest, CompactionMovesOnlyUnlockedMovablePageBlocks) {
  MemHandle lockedH = Mem_NewHandle(3 * 4096);
  MemHandle gapA = Mem_NewHandle(2 * 4096);
  MemHandle movable = Mem_NewHandle(2 * 4096);
  MemHandle gapB = Mem_NewHandle(4096);
  MemHandle movable2 = Mem_NewHandle(5 * 4096);
  MemHandle smallH = Mem_NewHandle(500);
  void* fixed = Mem_Alloc(3 * 4096);
  FillPattern(movable->block, 2 * 4096, 11);
  FillPattern(movable2->block, 5 * 4096, 12);
  void* lockedAt = Mem_Lock(lockedH);
  void* smallAt = smallH->block;
  MemMasterPage* head = pr->masterHead;
  Mem_FreeHandle(gapA);
  Mem_FreeHandle(gapB);
  const size_t runsBefore = FreeRuns(pr).size();
  ASSERT_EQ(runsBefore, 3u);
  Mem_CompactRegion(pr);
  // Both movable blocks slide down into the holes; the top run takes all the free pages.
  EXPECT_EQ(lockedH->block, lockedAt);
  EXPECT_EQ(smallH->block, smallAt);
  EXPECT_EQ(pr->masterHead, head);
  EXPECT_EQ(pr->pageTable[0].lockCount, 1);
  EXPECT_EQ(PageOf(pr, movable->block), PageOf(pr, lockedAt) + 3);
  EXPECT_EQ(PageOf(pr, movable2->block), PageOf(pr, lockedAt) + 5);
  EXPECT_TRUE(HasPattern(movable->block, 2 * 4096, 11));
  EXPECT_TRUE(HasPattern(movable2->block, 5 * 4096, 12));
  EXPECT_EQ(FreeRuns(pr).size(), 1u);
  ExpectSound();
  // A region with a single free run is left alone.
  void* at = movable2->block;
  Mem_CompactRegion(pr);
  EXPECT_EQ(movable2->block, at);
  Mem_Unlock(lockedH);
  for (MemHandle h : {lockedH, movable, movable2, smallH}) Mem_FreeHandle(h);
  Mem_Free(fixed);
}

TEST_F(RegionTest, CompactionSkipsLockedBlocksAndFillsBehindTarget) {
  // Holes of 1 page with blocks of 2 pages above them: nothing fits a hole until the fill step
  // slides the following blocks down.
  std::vector<MemHandle> hs;
  for (int i = 0; i < 12; ++i) hs.push_back(Mem_NewHandle((i % 3 == 0 ? 1 : 2) * 4096));
  for (size_t i = 0; i < hs.size(); ++i) FillPattern(hs[i]->block, 4096, static_cast<uint32_t>(i));
  Mem_Lock(hs[7]);
  void* pinned = hs[7]->block;
  for (int i : {0, 3, 9}) {
    Mem_FreeHandle(hs[i]);
    hs[i] = nullptr;
  }
  Mem_CompactRegion(pr);
  EXPECT_EQ(hs[7]->block, pinned);
  ExpectSound();
  for (size_t i = 0; i < hs.size(); ++i)
    if (hs[i] != nullptr) {
      EXPECT_TRUE(HasPattern(hs[i]->block, 4096, static_cast<uint32_t>(i))) << i;
    }
  // Below the pinned block the pages are packed: the lowest free run lies right below it or above it.
  std::vector<FreeSpan> runs = FreeRuns(pr);
  ASSERT_GE(runs.size(), 1u);
  EXPECT_LE(runs.size(), 2u);
  if (runs.size() == 2) {
    EXPECT_EQ(runs[0].start + runs[0].pages, PageOf(pr, pinned));
  }
  Mem_Unlock(hs[7]);
  for (MemHandle h : hs)
    if (h != nullptr) Mem_FreeHandle(h);
}

TEST_F(RegionTest, GroupClassSlotsRunAcrossPagesAndFreeTheirWholeGroup) {
  // A 4,113-byte request (a 4,096-character string with its header and NUL) would take two whole
  // pages as a page run; its group class keeps 7 such blocks in 8 pages. Each block is whole and
  // writable across page edges, none starts on a page boundary, and no address inside one passes
  // for a block.
  const int32_t request = 4113, k = Mem_RoomKind(request);
  ASSERT_GT(k, MEM_PAGE_CLASS_MAX);
  ASSERT_EQ(Mem_ClassPages(k), 8);
  const int32_t slots = Mem_ClassSlotsPerPage(k);
  ASSERT_EQ(slots, 7);
  const int32_t freeBefore = pr->freePages;
  std::vector<void*> blocks;
  for (int32_t i = 0; i < slots; ++i) {
    void* b = Mem_RegionAlloc(pr, request, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(Mem_IsPageRunAddress(b));
    EXPECT_EQ(Mem_BlockKind(pr, b), k);
    EXPECT_EQ(Mem_BlockSize(pr, b), Mem_ClassSlotSize(k) - MEM_SLOT_HEADER);
    EXPECT_EQ(Mem_IsBlockAddress(pr, b), 1);
    FillPattern(b, Mem_BlockSize(pr, b), static_cast<uint32_t>(i));
    blocks.push_back(b);
  }
  EXPECT_EQ(pr->freePages, freeBefore - 8);  // one group
  const int32_t first = PageOf(pr, blocks[0]);
  for (void* b : blocks) {
    EXPECT_GE(PageOf(pr, b), first);
    EXPECT_LT(PageOf(pr, b), first + 8);
    // The start of the page holding the block's end, and an address past its header, are no blocks.
    char* end = static_cast<char*>(b) + Mem_BlockSize(pr, b) - 1;
    char* pageStart = pr->firstPage + static_cast<intptr_t>(PageOf(pr, end)) * MEM_PAGE_SIZE;
    if (pageStart > b) {
      EXPECT_EQ(Mem_IsBlockAddress(pr, pageStart + MEM_SLOT_HEADER), 0);
    }
    EXPECT_EQ(Mem_IsBlockAddress(pr, static_cast<char*>(b) + 8), 0);
  }
  ExpectSound();
  // An eighth block opens a second group; freed, that group goes back whole.
  void* extra = Mem_RegionAlloc(pr, request, 0);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(pr->freePages, freeBefore - 16);
  Mem_RegionFree(pr, extra);
  EXPECT_EQ(pr->freePages, freeBefore - 8);
  ExpectSound();
  // Freed out of order: the contents of the others stay, and the last one returns the group.
  for (int32_t i : {3, 0, 6, 1, 5, 2}) {
    Mem_RegionFree(pr, blocks[i]);
    blocks[i] = nullptr;
    ExpectSound();
    for (int32_t j = 0; j < slots; ++j)
      if (blocks[j] != nullptr) {
        EXPECT_TRUE(HasPattern(blocks[j], Mem_BlockSize(pr, blocks[j]), static_cast<uint32_t>(j)));
      }
  }
  Mem_RegionFree(pr, blocks[4]);
  EXPECT_EQ(pr->freePages, freeBefore);
  EXPECT_EQ(pr->classHead[k], -1);
  ExpectSound();
  // The freed group's pages serve a page run again, and the checker finds no stale class in them.
  void* run = Mem_RegionAlloc(pr, 8 * MEM_PAGE_SIZE, MEM_ALLOC_FROM_TOP);
  ASSERT_NE(run, nullptr);
  Mem_AdjustLockCount(pr, run, 1);  // a fixed block's lock: an unowned run is never unlocked
  ExpectSound();
  Mem_AdjustLockCount(pr, run, -1);
  Mem_RegionFree(pr, run);
}

TEST_F(RegionTest, GroupClassWithoutARunForItsPagesTakesAPageRunAndMovesNothing) {
  // Only single free pages left: a request of a group class takes a page run, as before there were
  // group classes, and no block is moved to make a run for its class page.
  std::vector<void*> pages;
  while (void* p = Mem_Alloc(MEM_PAGE_SIZE)) pages.push_back(p);
  for (size_t i = 0; i < pages.size(); i += 2) {
    Mem_Free(pages[i]);
    pages[i] = nullptr;
  }
  ASSERT_GT(pr->freePages, 8);
  for (const auto& fr : FreeRuns(pr)) ASSERT_EQ(fr.pages, 1);
  const std::vector<void*> kept = pages;
  for (int32_t request : {2041, 3264}) {
    const int32_t freeBefore = pr->freePages;
    void* b = Mem_Alloc(request);
    ASSERT_NE(b, nullptr) << request;
    EXPECT_TRUE(Mem_IsPageRunAddress(b)) << request;
    EXPECT_EQ(pr->freePages, freeBefore - (request + 4095) / 4096) << request;
    EXPECT_EQ(pages, kept);
    ExpectSound();
    Mem_Free(b);
  }
  for (void* p : pages)
    if (p != nullptr) Mem_Free(p);
  ExpectSound();
}

TEST(HeapLayout, RequestsAboveTheOnePageClassesTakeTheSmallerOfGroupSlotAndPageRun) {
  // The kind a request takes and its usable size: a group class only where its slot is smaller
  // than the page run; each group class's own usable size maps back to it (moves keep the kind).
  const struct {
    int32_t request, usable;
  } cases[] = {{2041, 2328}, {2328, 2328}, {2329, 3264}, {3264, 3264}, {3265, 4096},
               {4096, 4096}, {4097, 4672}, {4672, 4672}, {4673, 8192}, {8192, 8192}};
  for (const auto& c : cases) {
    const int32_t k = Mem_RoomKind(c.request);
    const int32_t usable = k == MEM_PAGE_LARGE ? (c.request + 4095) / 4096 * 4096 : Mem_ClassSlotSize(k) - MEM_SLOT_HEADER;
    EXPECT_EQ(usable, c.usable) << c.request;
  }
  for (int32_t k = MEM_PAGE_CLASS_MAX + 1; k <= MEM_CLASS_MAX; ++k) {
    EXPECT_EQ(Mem_RoomKind(Mem_ClassSlotSize(k) - MEM_SLOT_HEADER), k);
    EXPECT_LT(Mem_ClassPageBytes(k) - Mem_ClassSlotsPerPage(k) * Mem_ClassSlotSize(k), Mem_ClassSlotSize(k));
    // Slot offsets fit the 16-bit carve fields.
    EXPECT_LE(Mem_ClassPageBytes(k), 32768);
  }
}

TEST_F(RegionTest, CompactionOfRandomLayoutsKeepsPinnedBlocksAndContents) {
  std::mt19937 rng(99);
  int moved = 0;
  for (int round = 0; round < 60; ++round) {
    struct Block {
      MemHandle h;
      void* fixed;
      int32_t size;
      bool pinned;
      void* at;
      uint32_t seed;
    };
    std::vector<Block> blocks;
    for (int i = 0; i < 60; ++i) {
      Block b{};
      const uint32_t kind = rng() % 10;
      b.size = kind < 2   ? 1 + static_cast<int32_t>(rng() % 2000)
               : kind < 3 ? 2041 + static_cast<int32_t>(rng() % (4672 - 2040))
                          : static_cast<int32_t>(1 + rng() % 6) * 4096;
      if (kind == 9) {
        b.fixed = Mem_Alloc(b.size);
      } else {
        b.h = Mem_NewHandle(b.size);
        if (b.h != nullptr && rng() % 5 == 0) Mem_Lock(b.h);
      }
      if (b.h == nullptr && b.fixed == nullptr) continue;
      void* a = b.h != nullptr ? b.h->block : b.fixed;
      b.seed = static_cast<uint32_t>(i);
      FillPattern(a, b.size, b.seed);
      blocks.push_back(b);
    }
    for (size_t i = 0; i < blocks.size();) {
      if (rng() % 2 == 0) {
        if (blocks[i].h != nullptr) Mem_FreeHandle(blocks[i].h);
        if (blocks[i].fixed != nullptr) Mem_Free(blocks[i].fixed);
        blocks[i] = blocks.back();
        blocks.pop_back();
      } else {
        ++i;
      }
    }
    for (Block& b : blocks) {
      b.at = b.h != nullptr ? b.h->block : b.fixed;
      // Locked, fixed and small blocks stay where they are.
      b.pinned = b.h == nullptr || Mem_RoomKind(b.size) != MEM_PAGE_LARGE || Mem_BlockLockCount(Mem_RegionOfBlock(b.at), b.at) > 0;
    }
    int32_t largestBefore, largestAfter;
    Mem_GetFreeStats(nullptr, &largestBefore);
    const int32_t freeBefore = pr->freePages;
    Mem_CompactRegion(pr);
    Mem_GetFreeStats(nullptr, &largestAfter);
    ExpectSound();
    EXPECT_EQ(pr->freePages, freeBefore);
    EXPECT_GE(largestAfter, largestBefore);
    for (const Block& b : blocks) {
      void* now = b.h != nullptr ? b.h->block : b.fixed;
      if (b.pinned) {
        EXPECT_EQ(now, b.at) << "round " << round;
      }
      moved += now != b.at;
      EXPECT_TRUE(HasPattern(now, b.size, b.seed)) << "round " << round;
    }
    for (Block& b : blocks) {
      if (b.h != nullptr) {
        if (Mem_BlockLockCount(Mem_RegionOfBlock(b.h->block), b.h->block) > 0) Mem_Unlock(b.h);
        Mem_FreeHandle(b.h);
      } else {
        Mem_Free(b.fixed);
      }
    }
    ASSERT_FALSE(HasFailure()) << "round " << round;
  }
  EXPECT_GT(moved, 60);
}

TEST_F(RegionTest, FailedGrowInPlaceTakesTheOldPagesBack) {
  int32_t largest;
  Mem_GetFreeStats(nullptr, &largest);
  void* a = Mem_Alloc(4 * 4096);
  MemHandle wall = Mem_NewHandle((largest - 4 - 3) * 4096);  // leaves 3 free pages
  Mem_Lock(wall);
  FillPattern(a, 4 * 4096, 21);
  EXPECT_EQ(Mem_Realloc(a, 9 * 4096), nullptr);
  EXPECT_TRUE(HasPattern(a, 4 * 4096, 21));
  ExpectSound();
  void* b = Mem_Realloc(a, 2 * 4096);  // shrinking in place frees the tail
  EXPECT_EQ(b, a);
  EXPECT_TRUE(HasPattern(b, 2 * 4096, 21));
  ExpectSound();
  Mem_Unlock(wall);
  Mem_FreeHandle(wall);
  Mem_Free(b);
}

TEST_F(RegionTest, ExtraMasterPageIsTakenWhenPermanentPagesAreFullAndReleasedWhenEmpty) {
  const int32_t permanentSlots = MEM_PERMANENT_MASTER_PAGES * MEM_MASTER_SLOTS_PER_PAGE;  // 5,010
  std::vector<MemHandle> hs;
  for (int32_t i = 0; i < permanentSlots; ++i) hs.push_back(Mem_NewHandle(1));
  EXPECT_EQ(MasterPageCount(), MEM_PERMANENT_MASTER_PAGES);
  MemHandle extra = Mem_NewHandle(1);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(MasterPageCount(), MEM_PERMANENT_MASTER_PAGES + 1);
  const int32_t extraPage = PageOf(pr, extra);
  EXPECT_LT(extraPage, pr->lastPermanentMaster);
  ExpectSound();
  const int32_t freeBefore = pr->freePages;
  Mem_FreeHandle(extra);
  EXPECT_EQ(MasterPageCount(), MEM_PERMANENT_MASTER_PAGES);
  EXPECT_EQ(pr->freePages, freeBefore + 1);
  EXPECT_EQ(pr->masterHintPage, pr->masterHead);
  for (MemHandle h : hs) Mem_FreeHandle(h);
  EXPECT_EQ(MasterPageCount(), MEM_PERMANENT_MASTER_PAGES);  // permanent pages stay
}

TEST_F(RegionTest, ANewPrimaryRegionStartsWithOnlyItsOwnMasterRoom) {
  // Master pages past the permanent ones, with room when the heap stops, left their ranks' room
  // bits set; the next heap's start clears them, so that only its ten pages have room.
  const int32_t permanentSlots = MEM_PERMANENT_MASTER_PAGES * MEM_MASTER_SLOTS_PER_PAGE;
  for (int32_t i = 0; i < permanentSlots + 2 * MEM_MASTER_SLOTS_PER_PAGE + 1; ++i) ASSERT_NE(Mem_NewHandle(1), nullptr);
  ASSERT_EQ(MasterPageCount(), MEM_PERMANENT_MASTER_PAGES + 3);
  ExpectSound();
  Mem_StopRuntime();
  ASSERT_EQ(Mem_StartRuntime(primary_, primarySize_), 1);
  Mem_SetSysOps(&kTestSysOps);
  EXPECT_EQ(MasterPageCount(), MEM_PERMANENT_MASTER_PAGES);
  int32_t roomBits = 0;
  for (uint64_t word : g_mem.masterRoom) roomBits += __builtin_popcountll(word);
  EXPECT_EQ(roomBits, MEM_PERMANENT_MASTER_PAGES);
  ExpectSound();
}

TEST_F(RegionTest, NewMasterPageGoesToAnExtraRegionWhenThePrimaryIsFull) {
  SetPolicy(32 * kMB, kMB, 1);
  const int32_t permanentSlots = MEM_PERMANENT_MASTER_PAGES * MEM_MASTER_SLOTS_PER_PAGE;
  std::vector<MemHandle> hs;
  for (int32_t i = 0; i < permanentSlots - 2; ++i) hs.push_back(Mem_NewHandle(1));
  int32_t largest;
  Mem_GetFreeStats(nullptr, &largest);
  MemHandle low = Mem_NewHandle(4096);
  MemHandle high = Mem_NewHandle((largest - 1) * 4096);  // the primary is now full
  ASSERT_EQ(Mem_RegionOfBlock(high->block), pr);
  FillPattern(high->block, 8192, 31);
  MemHandle next = Mem_NewHandle(1);  // needs a new master page: a grown region holds it
  ASSERT_NE(next, nullptr);
  HeapRegion* extra = Mem_RegionOf(next);
  ASSERT_NE(extra, nullptr);
  EXPECT_NE(extra, pr);
  EXPECT_EQ(Mem_RegionOfBlock(high->block), pr);  // nothing was moved out for it
  EXPECT_TRUE(HasPattern(high->block, 8192, 31));
  EXPECT_EQ(MasterPageCount(), MEM_PERMANENT_MASTER_PAGES + 1);
  ExpectSound();
  // The master page goes when its last slot does, and the region it held with it.
  for (MemHandle h : {low, high, next}) Mem_FreeHandle(h);
  EXPECT_EQ(MasterPageCount(), MEM_PERMANENT_MASTER_PAGES);
  for (MemHandle h : hs) Mem_FreeHandle(h);
  Mem_Compact();
  EXPECT_EQ(pr->next, pr);
  ExpectSound();
}

TEST_F(RegionTest, MasterSlotsAreBoundedOnlyByTheLimit) {
  // Far more handles than the primary region's pages could name: their master pages spread over
  // the grown regions, and each handle keeps its block.
  SetPolicy(64 * kMB, kMB, 1);
  const int32_t count = 2 * pr->pageCount * MEM_MASTER_SLOTS_PER_PAGE;
  std::vector<MemHandle> hs;
  for (int32_t i = 0; i < count; ++i) {
    MemHandle h = Mem_NewHandle(8);
    ASSERT_NE(h, nullptr) << i;
    *static_cast<int32_t*>(h->block) = i;
    hs.push_back(h);
  }
  EXPECT_GT(MasterPageCount(), pr->pageCount);
  ExpectSound();
  for (int32_t i = 0; i < count; i += 2) Mem_FreeHandle(hs[i]);
  Mem_Compact();
  ExpectSound();
  for (int32_t i = 1; i < count; i += 2) ASSERT_EQ(*static_cast<int32_t*>(hs[i]->block), i);
  for (int32_t i = 1; i < count; i += 2) Mem_FreeHandle(hs[i]);
  EXPECT_EQ(MasterPageCount(), MEM_PERMANENT_MASTER_PAGES);
  Mem_Compact();
  EXPECT_EQ(pr->next, pr);
  ExpectSound();
}

TEST_F(RegionTest, MasterPageRanksAreNumberedAfreshWhenTheyRunOut) {
  // Every extra master page takes a new rank; once the ranks run out the list is numbered again
  // from 0, and a handle made before keeps its slot.
  const int32_t permanentSlots = MEM_PERMANENT_MASTER_PAGES * MEM_MASTER_SLOTS_PER_PAGE;
  std::vector<MemHandle> hs;
  for (int32_t i = 0; i < permanentSlots; ++i) hs.push_back(Mem_NewHandle(1));
  MemHandle kept = Mem_NewHandle(16);
  *static_cast<int32_t*>(kept->block) = 77;
  bool renumbered = false;
  MemMasterPage* last = nullptr;
  for (int32_t i = 0; i < 2 * MEM_MASTER_RANKS && !renumbered; ++i) {
    const int32_t nextRank = g_mem.masterNextRank;
    MemHandle h = Mem_NewHandle(1);  // a page after kept's once its slots are taken
    ASSERT_NE(h, nullptr);
    renumbered = g_mem.masterNextRank < nextRank;
    last = Mem_MasterPageOf(h);
    if (last != Mem_MasterPageOf(kept) && !renumbered) Mem_FreeHandle(h); else hs.push_back(h);
  }
  EXPECT_TRUE(renumbered);
  EXPECT_EQ(Mem_MasterPageOf(kept)->rank, MEM_PERMANENT_MASTER_PAGES);
  EXPECT_EQ(last->rank, MEM_PERMANENT_MASTER_PAGES + 1);
  EXPECT_EQ(*static_cast<int32_t*>(kept->block), 77);
  ExpectSound();
  Mem_FreeHandle(kept);
  for (MemHandle h : hs) Mem_FreeHandle(h);
  EXPECT_EQ(MasterPageCount(), MEM_PERMANENT_MASTER_PAGES);
  ExpectSound();
}

// Migration in its plain form: for each extra region, newest first, every master slot in order, each
// unlocked block of that region moved when the primary can take it.
void PlainMigration() {
  HeapRegion* pr = &g_mem.primary;
  for (HeapRegion* x = pr->next; x != pr; x = x->next)
    Mem_ForEachMasterSlot([&](MemMasterSlot* s) {
      if (!Mem_HoldsAddress(x, s->block) || Mem_BlockLockCount(x, s->block) > 0) return;
      const int32_t size = Mem_BlockSize(x, s->block);
      void* n = Mem_RegionAlloc(pr, size, MEM_ALLOC_NO_COMPACT);
      if (n == nullptr) return;
      memcpy(n, s->block, static_cast<size_t>(size));
      Mem_RemoveMovable(x, s->block);
      Mem_RegionFree(x, s->block);
      s->block = n;
      Mem_AddMovable(pr, s, n);
      if (PageEntry* e = Mem_LargeEntry(pr, n)) e->link = reinterpret_cast<intptr_t>(s);
    });
  for (HeapRegion* x = pr->next; x != pr; x = x->next)
    if (x->owned && x->freePages == x->initialFreePages) g_mem.emptyRegionFlag = 1;
}

// Where a block lies: its region's place in ring order and its offset from the region's first page.
struct Placement {
  int32_t region;
  intptr_t offset;
  bool operator==(const Placement&) const = default;
};

std::vector<Placement> Placements(const std::vector<MemHandle>& hs) {
  std::vector<Placement> out;
  for (MemHandle h : hs) {
    int32_t ordinal = 0;
    HeapRegion* r = &g_mem.primary;
    while (r != Mem_RegionOfBlock(h->block)) {
      r = Mem_RingNext(r);
      ++ordinal;
    }
    out.push_back({ordinal, static_cast<char*>(h->block) - r->firstPage});
  }
  return out;
}

// A seeded mix of new handles, frees, resizes, locks and unlocks over a small primary that spills
// into small extra regions, migrating with the given function every few steps. Returns the
// placements of all blocks after each migration; *moved tells whether any migration moved a block.
std::vector<std::vector<Placement>> RunMigrationMix(void (*migrate)(), uint32_t seed, bool* moved) {
  std::vector<std::vector<Placement>> snapshots;
  const int32_t kPrimary = 256 * 1024;
  void* block = Os_SysAlloc(kPrimary);
  EXPECT_EQ(Mem_StartRuntime(block, kPrimary), 1);
  g_sysOps = SysOpCounts{};
  Mem_SetSysOps(&kTestSysOps);
  MemGrowthPolicy policy = {.limit = 8 * kMB, .minRegionSize = 64 * 1024, .enabled = 1};
  Mem_SetGrowthPolicy(&policy);
  std::mt19937 rng(seed);
  std::vector<MemHandle> hs;
  std::vector<int32_t> locked;
  const int32_t sizes[] = {1, 20, 60, 100, 250, 500, 1000, 2000, 3000, 9000};
  *moved = false;
  for (int32_t step = 0; step < 3000; ++step) {
    const uint32_t op = rng() % 100;
    const size_t i = hs.empty() ? 0 : rng() % hs.size();
    const int32_t size = sizes[rng() % 10];
    if (op < 45 || hs.size() < 50) {
      if (MemHandle h = Mem_NewHandle(size)) {
        hs.push_back(h);
        locked.push_back(0);
      }
    } else if (op < 75) {
      Mem_FreeHandle(hs[i]);
      hs[i] = hs.back();
      locked[i] = locked.back();
      hs.pop_back();
      locked.pop_back();
    } else if (op < 85) {
      Mem_ResizeHandle(hs[i], size);
    } else {
      if (locked[i]) Mem_Unlock(hs[i]); else Mem_Lock(hs[i]);
      locked[i] = !locked[i];
    }
    if (step % 40 == 39) {
      const std::vector<Placement> before = Placements(hs);
      migrate();
      snapshots.push_back(Placements(hs));
      for (size_t j = 0; j < hs.size(); ++j) *moved |= before[j].region != 0 && snapshots.back()[j].region == 0;
      const char* reason = nullptr;
      EXPECT_EQ(Mem_CheckHeap(&reason), 1) << reason << " after step " << step;
    }
  }
  for (MemHandle h : hs) Mem_FreeHandle(h);
  Mem_StopRuntime();
  Os_SysFree(block);
  return snapshots;
}

TEST(Migration, MovesTheSameBlocksToTheSamePlacesAsThePlainWalk) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    bool movedPlain = false, moved = false;
    const auto plain = RunMigrationMix(PlainMigration, seed, &movedPlain);
    const auto actual = RunMigrationMix(Mem_MigrateToPrimary, seed, &moved);
    EXPECT_TRUE(movedPlain && moved) << seed;
    ASSERT_EQ(plain.size(), actual.size()) << seed;
    for (size_t m = 0; m < plain.size(); ++m) ASSERT_EQ(plain[m], actual[m]) << "seed " << seed << ", migration " << m;
  }
}

// The slot a new handle gets by the plain search: from the hint page along the master list to the
// first page with a free slot, in it from the hint slot to the end and round from its first slot.
MemMasterSlot* PlainMasterSlotSearch() {
  HeapRegion* pr = &g_mem.primary;
  for (MemMasterPage* mp = pr->masterHintPage; mp != nullptr; mp = Mem_NextMasterPage(mp)) {
    if (mp->freeCount <= 0) continue;
    MemMasterSlot* slots = Mem_MasterSlots(mp);
    const int32_t start = mp == pr->masterHintPage ? pr->masterHintSlot / MEM_MASTER_SLOT_WORDS : 0;
    for (int32_t n = 0; n < MEM_MASTER_SLOTS_PER_PAGE; ++n) {
      MemMasterSlot* s = &slots[(start + n) % MEM_MASTER_SLOTS_PER_PAGE];
      if (Mem_IsMasterSlotFree(s)) return s;
    }
  }
  return nullptr;  // a new master page
}

TEST_F(RegionTest, NewHandlesTakeTheSlotOfThePlainSearch) {
  // Frees scattered over full master pages, then new handles: each must get the slot the plain
  // search finds, whatever the search skips as known to be taken or passes over as full. With more
  // handles than the permanent pages hold, master pages are made below them; emptying those pages
  // releases them, and the handles after that are taken by the same search again.
  const struct {
    int32_t pages;  // master pages' worth of handles at the start
    uint32_t seed;
  } cases[] = {{3, 7}, {MEM_PERMANENT_MASTER_PAGES + 3, 11}};
  for (const auto& c : cases) {
    std::mt19937 rng(c.seed);
    std::vector<MemHandle> hs;
    const auto newHandle = [&](int32_t step) {
      MemMasterSlot* expected = PlainMasterSlotSearch();
      MemHandle h = Mem_NewHandle(1);
      ASSERT_NE(h, nullptr);
      if (expected != nullptr) {
        ASSERT_EQ(h, expected) << "pages " << c.pages << ", step " << step;
      }
      hs.push_back(h);
    };
    for (int32_t i = 0; i < c.pages * MEM_MASTER_SLOTS_PER_PAGE; ++i) hs.push_back(Mem_NewHandle(1));
    for (int32_t step = 0; step < 6000; ++step) {
      if (!hs.empty() && rng() % 2 == 0) {
        const size_t i = rng() % hs.size();
        Mem_FreeHandle(hs[i]);
        hs[i] = hs.back();
        hs.pop_back();
      } else {
        ASSERT_NO_FATAL_FAILURE(newHandle(step));
      }
    }
    ExpectSound();
    // Empty every master page below the permanent ones, then take new handles again.
    const int32_t pagesBefore = MasterPageCount();
    std::vector<MemHandle> kept;
    for (MemHandle h : hs)
      if (PageOf(pr, h) < pr->lastPermanentMaster)
        Mem_FreeHandle(h);
      else
        kept.push_back(h);
    hs = kept;
    EXPECT_EQ(MasterPageCount(), MEM_PERMANENT_MASTER_PAGES);
    ExpectSound();
    for (int32_t step = 0; step < (pagesBefore - MEM_PERMANENT_MASTER_PAGES + 1) * MEM_MASTER_SLOTS_PER_PAGE; ++step)
      ASSERT_NO_FATAL_FAILURE(newHandle(step));
    ExpectSound();
    for (MemHandle h : hs) Mem_FreeHandle(h);
  }
}

// The block eviction moves by the plain walk: among the master slots of the primary region's
// unlocked page blocks, the one with the highest address.
MemMasterSlot* PlainEvictionChoice() {
  HeapRegion* pr = &g_mem.primary;
  MemMasterSlot* best = nullptr;
  Mem_ForEachMasterSlot([&](MemMasterSlot* s) {
    if (!Mem_HoldsAddress(pr, s->block)) return;
    PageEntry* e = Mem_LargeEntry(pr, s->block);
    if (e == nullptr || e->lockCount > 0) return;
    if (best == nullptr || s->block > best->block) best = s;
  });
  return best;
}

TEST_F(RegionTest, EvictionMovesTheBlockOfThePlainWalk) {
  // Page blocks, some locked, among small blocks, fixed blocks and free runs: eviction after
  // eviction moves the block the plain walk names, until none is left and eviction reports 0.
  SetPolicy(32 * kMB, kMB, 1);
  std::mt19937 rng(5);
  std::vector<MemHandle> hs;
  std::vector<void*> fixed;
  const int32_t sizes[] = {1, 100, 1000, 3000, 5000, 9000};
  for (int32_t i = 0; i < 120; ++i) {
    if (rng() % 8 == 0) fixed.push_back(Mem_Alloc(sizes[rng() % 6]));
    MemHandle h = Mem_NewHandle(sizes[rng() % 6]);
    ASSERT_NE(h, nullptr);
    hs.push_back(h);
  }
  std::vector<MemHandle> locked;
  for (size_t i = 0; i < hs.size(); ++i) {
    if (rng() % 4 == 0) {
      Mem_FreeHandle(hs[i]);
      hs[i] = nullptr;
    } else if (rng() % 4 == 0) {
      Mem_Lock(hs[i]);
      locked.push_back(hs[i]);
    }
  }
  int32_t evicted = 0;
  for (;;) {
    MemMasterSlot* expected = PlainEvictionChoice();
    const int32_t moved = Mem_EvictLargestBlock();
    if (expected == nullptr) {
      EXPECT_EQ(moved, 0);
      break;
    }
    ASSERT_EQ(moved, 1);
    EXPECT_NE(Mem_RegionOfBlock(expected->block), pr) << "eviction " << evicted;
    ++evicted;
    ExpectSound();
  }
  EXPECT_GT(evicted, 0);
  for (MemHandle h : locked) Mem_Unlock(h);
  for (MemHandle h : hs) Mem_FreeHandle(h);
  for (void* f : fixed) Mem_Free(f);
}


TEST_F(RegionTest, EvictionTakesTheHighestBlockUnlockedSinceTheLastWalk) {
  // The highest page block is locked while an eviction moves the one below it; once unlocked it is
  // the next one to go, although the walk before passed it. (A first eviction adds the region the
  // blocks go to.)
  SetPolicy(32 * kMB, kMB, 1);
  std::vector<MemHandle> hs;
  for (int32_t i = 0; i < 12; ++i) {
    hs.push_back(Mem_NewHandle(5000));
    ASSERT_NE(hs.back(), nullptr);
  }
  ASSERT_EQ(Mem_EvictLargestBlock(), 1);
  MemMasterSlot* top = PlainEvictionChoice();
  ASSERT_TRUE(top != nullptr);
  Mem_Lock(top);
  MemMasterSlot* below = PlainEvictionChoice();
  ASSERT_EQ(Mem_EvictLargestBlock(), 1);
  EXPECT_NE(Mem_RegionOfBlock(below->block), pr);
  EXPECT_EQ(Mem_RegionOfBlock(top->block), pr);
  Mem_Unlock(top);
  ASSERT_EQ(PlainEvictionChoice(), top);
  ASSERT_EQ(Mem_EvictLargestBlock(), 1);
  EXPECT_NE(Mem_RegionOfBlock(top->block), pr);
  ExpectSound();
  for (MemHandle h : hs) Mem_FreeHandle(h);
}

TEST_F(RegionTest, EvictionFollowsThePlainWalkAsTheRegionChanges) {
  // Between evictions page blocks are made (some above the runs the last walk passed), freed,
  // resized in place and elsewhere, locked and unlocked, and the region compacted: each eviction
  // still moves the block the plain walk from the top names.
  SetPolicy(32 * kMB, kMB, 1);
  std::mt19937 rng(11);
  const int32_t sizes[] = {1, 100, 3000, 5000, 9000, 20000};
  std::vector<MemHandle> hs;
  std::vector<bool> locked;
  for (int32_t i = 0; i < 60; ++i) {
    hs.push_back(Mem_NewHandle(sizes[rng() % 6]));
    ASSERT_NE(hs.back(), nullptr);
    locked.push_back(false);
  }
  for (int32_t round = 0; round < 200; ++round) {
    for (int32_t change = 0; change < 3; ++change) {
      const size_t i = rng() % hs.size();
      switch (rng() % 6) {
        case 0:
          hs.push_back(Mem_NewHandle(sizes[rng() % 6]));
          ASSERT_NE(hs.back(), nullptr);
          locked.push_back(false);
          break;
        case 1:
          if (!locked[i]) {
            Mem_FreeHandle(hs[i]);
            hs[i] = Mem_NewHandle(sizes[rng() % 6]);
            ASSERT_NE(hs[i], nullptr);
          }
          break;
        case 2:
          if (!locked[i]) Mem_ResizeHandle(hs[i], sizes[rng() % 6]);
          break;
        case 3:
          if (locked[i])
            Mem_Unlock(hs[i]);
          else
            Mem_Lock(hs[i]);
          locked[i] = !locked[i];
          break;
        case 4:
          if (rng() % 8 == 0) Mem_Compact();
          break;
        default:
          break;
      }
    }
    MemMasterSlot* expected = PlainEvictionChoice();
    const int32_t moved = Mem_EvictLargestBlock();
    ASSERT_EQ(moved, expected != nullptr ? 1 : 0) << "round " << round;
    if (expected != nullptr) {
      EXPECT_NE(Mem_RegionOfBlock(expected->block), pr) << "round " << round;
    }
    ExpectSound();
  }
  for (size_t i = 0; i < hs.size(); ++i) {
    if (locked[i]) Mem_Unlock(hs[i]);
    Mem_FreeHandle(hs[i]);
  }
}

}  // namespace
