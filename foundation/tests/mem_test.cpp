#include "foundation/heap/mem.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/heap/heap_region.h"
#include "foundation/tests/mem_test_support.h"

namespace {

// Usable size of a small block asked for n bytes: the smallest power of two holding n plus the
// slot header, less the header.
// The usable size of a small block of n bytes: its class's slot less the header.
int32_t SmallUsable(int32_t n) { return Mem_ClassSlotSize(Mem_ClassOf(n)) - MEM_SLOT_HEADER; }

TEST(MemInit, SizeZeroOrBelowGivesNoRegion) {
  alignas(4096) static char block[64 * 1024];
  for (int32_t size : {0, -1, -4096}) {
    EXPECT_EQ(Mem_Init(block, size), 0) << size;
    EXPECT_EQ(Mem_GetHeapTotal(), 0);
    EXPECT_EQ(Mem_NewHandle(8), nullptr);
    EXPECT_EQ(Mem_Alloc(8), nullptr);
  }
  // Fewer than eight whole pages is refused as well.
  EXPECT_EQ(Mem_Init(block, 7 * 4096), 0);
  EXPECT_EQ(Mem_GetHeapTotal(), 0);
}

class MemTest : public HeapTest {
 protected:
  void SetUp() override { StartHeap(1 * kMB); }
  // Lets the heap grow in 1 MB regions and takes the primary's largest free run with one block.
  MemHandle FillPrimary() {
    SetPolicy(32 * kMB, kMB, 1);
    int32_t largest;
    Mem_GetFreeStats(nullptr, &largest);
    return Mem_NewHandle(largest * 4096);
  }
};

TEST_F(MemTest, HandleSizesFollowTheClasses) {
  // Usable sizes: slot size less the 8-byte header, or whole pages. The classes step between the
  // powers of two, so a request just past one takes the step above it, not the next power.
  struct Case {
    int32_t request, usable;
  } cases[] = {
      {0, 8},  // counts as 1: a 16-byte slot
      {8, 8},        {9, 16},       {10, 16},      {24, 24},      {25, 40},
      {56, 56},      {57, 72},      {64, 72},      {96, 104},     {105, 120},
      {121, 152},    {248, 248},    {249, 304},    {1016, 1016},  {1017, 1352},
      {1353, 2040},  {MEM_MAX_SMALL_REQUEST, MEM_LARGEST_SLOT - MEM_SLOT_HEADER},
      {MEM_MAX_SMALL_REQUEST + 1, 2328},  // a group class, 7 slots in 4 pages
      {3265, 4096},  {4097, 4672},  {5000, 8192},
  };
  for (const Case& c : cases) {
    MemHandle h = Mem_NewHandle(c.request);
    ASSERT_NE(h, nullptr) << c.request;
    EXPECT_EQ(Mem_GetHandleSize(h), c.usable) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h->block) % 8, 0u);
    Mem_FreeHandle(h);
  }
  EXPECT_EQ(MEM_MAX_SMALL_REQUEST, 2040);
  // Every class holds whole 8-byte-aligned slots, rises, and wastes less of its class page than one
  // slot.
  for (int32_t k = MEM_CLASS_MIN; k <= MEM_CLASS_MAX; ++k) {
    EXPECT_EQ(Mem_ClassSlotSize(k) % 8, 0) << k;
    if (k > MEM_CLASS_MIN) {
      EXPECT_GT(Mem_ClassSlotSize(k), Mem_ClassSlotSize(k - 1)) << k;
    }
    EXPECT_LT(Mem_ClassPageBytes(k) - Mem_ClassSlotsPerPage(k) * Mem_ClassSlotSize(k), Mem_ClassSlotSize(k)) << k;
  }
}

TEST_F(MemTest, NegativeSizesFail) {
  EXPECT_EQ(Mem_NewHandle(-1), nullptr);
  EXPECT_EQ(Mem_Alloc(-1), nullptr);
  void* a = Mem_Alloc(16);
  EXPECT_EQ(Mem_Realloc(a, -1), nullptr);
  MemHandle h = Mem_NewHandle(16);
  EXPECT_EQ(Mem_ResizeHandle(h, -5), 0);
  EXPECT_EQ(Mem_GetHandleSize(h), SmallUsable(16));
  Mem_Free(a);
  Mem_FreeHandle(h);
}

TEST_F(MemTest, ZeroedBlocksAndFreeOutsideRegions) {
  MemHandle h = Mem_NewHandleZeroed(3000);
  char* fixed = static_cast<char*>(Mem_AllocZeroed(100));
  ASSERT_NE(h, nullptr);
  ASSERT_NE(fixed, nullptr);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(static_cast<char*>(h->block)[i], 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(fixed[i], 0);
  int32_t before, after;
  Mem_GetFreeStats(&before, nullptr);
  int local = 0;
  Mem_Free(&local);       // outside every region
  Mem_Free(nullptr);
  Mem_Free(fixed + 3);    // not a block start
  Mem_GetFreeStats(&after, nullptr);
  EXPECT_EQ(before, after);
  Mem_Free(fixed);
  Mem_FreeHandle(h);
}

TEST_F(MemTest, LockedSmallBlockResizesOnlyInsideItsClass) {
  MemHandle h = Mem_NewHandle(20);  // 32-byte slot
  const int32_t slot = Mem_GetHandleSize(h) + MEM_SLOT_HEADER;
  ASSERT_EQ(slot, 32);
  char* p = static_cast<char*>(Mem_Lock(h));
  FillPattern(p, 20, 1);
  // The class below's slot < n + 8 <= the slot stays; anything else fails while locked.
  const int32_t below = 24;
  struct Case {
    int32_t size, result;
  } cases[] = {{slot - MEM_SLOT_HEADER, 1}, {below - MEM_SLOT_HEADER + 1, 1}, {below - MEM_SLOT_HEADER, 0},
               {slot - MEM_SLOT_HEADER + 1, 0}, {5000, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Mem_ResizeHandle(h, c.size), c.result) << c.size;
    EXPECT_EQ(h->block, p);
  }
  EXPECT_TRUE(HasPattern(p, 20, 1));
  Mem_Unlock(h);
  EXPECT_EQ(Mem_ResizeHandle(h, 5000), 1);
  EXPECT_EQ(Mem_GetHandleSize(h), 8192);
  EXPECT_TRUE(HasPattern(h->block, 20, 1));
  Mem_FreeHandle(h);
}

TEST_F(MemTest, ReallocKeepsContents) {
  struct Case {
    int32_t from, to;
  } cases[] = {{100, 40},    {40, 100},    {100, 1500},  {1500, 9000}, {9000, 20000}, {20000, 5000}, {5000, 100},
               // Between page runs and group classes: a one-page block grown a little (a record
               // store's page table gaining three slots) and a two-page block shrunk into a slot.
               {4096, 4120}, {8192, 4100}, {4600, 4096}, {2041, 4600}, {4600, 2100}, {3000, 2000}};
  for (const Case& c : cases) {
    char* a = static_cast<char*>(Mem_Alloc(c.from));
    ASSERT_NE(a, nullptr);
    FillPattern(a, c.from, 7);
    char* b = static_cast<char*>(Mem_Realloc(a, c.to));
    ASSERT_NE(b, nullptr) << c.from << "->" << c.to;
    EXPECT_TRUE(HasPattern(b, c.from < c.to ? c.from : c.to, 7)) << c.from << "->" << c.to;
    ExpectSound();
    Mem_Free(b);
  }
  char* fresh = static_cast<char*>(Mem_Realloc(nullptr, 64));
  ASSERT_NE(fresh, nullptr);
  Mem_Free(fresh);
}

TEST_F(MemTest, PageBlockGrownIntoAGroupClassOfAFullHeapFailsOrHoldsTheSize) {
  // A one-page block grown to 4,120 bytes takes a group slot larger than its page; with no room for
  // a group left the resize fails, and never hands back the page that is too small.
  char* a = static_cast<char*>(Mem_Alloc(4096));
  ASSERT_NE(a, nullptr);
  FillPattern(a, 4096, 5);
  std::vector<void*> fill;
  while (void* b = Mem_Alloc(4096)) fill.push_back(b);
  char* b = static_cast<char*>(Mem_Realloc(a, 4120));
  if (b != nullptr) {
    EXPECT_GE(Mem_BlockSize(Mem_RegionOf(b), b), 4120);
    a = b;
  }
  EXPECT_TRUE(HasPattern(a, 4096, 5));
  ExpectSound();
  // With room again the same resize is served, contents kept.
  for (void* f : fill) Mem_Free(f);
  b = static_cast<char*>(Mem_Realloc(a, 4120));
  ASSERT_NE(b, nullptr);
  EXPECT_GE(Mem_BlockSize(Mem_RegionOf(b), b), 4120);
  EXPECT_TRUE(HasPattern(b, 4096, 5));
  ExpectSound();
  Mem_Free(b);
}

TEST_F(MemTest, ResizeHandleKeepsContentsAcrossKinds) {
  MemHandle h = Mem_NewHandle(10);
  FillPattern(h->block, 10, 3);
  for (int32_t size : {200, 2040, 2041, 12000, 40000, 3000, 100, 10}) {
    int32_t keep = Mem_GetHandleSize(h) < size ? Mem_GetHandleSize(h) : size;
    keep = keep < 10 ? keep : 10;
    ASSERT_EQ(Mem_ResizeHandle(h, size), 1) << size;
    EXPECT_GE(Mem_GetHandleSize(h), size);
    EXPECT_TRUE(HasPattern(h->block, keep, 3)) << size;
    ExpectSound();
  }
  Mem_FreeHandle(h);
}

int32_t g_oomCalls[2];
int32_t g_oomFreed;
MemHandle g_oomVictim;

int32_t OomHandler(void* context, int32_t) {
  int which = static_cast<int>(reinterpret_cast<intptr_t>(context));
  ++g_oomCalls[which];
  if (which == 1 && g_oomVictim != nullptr) {
    Mem_FreeHandle(g_oomVictim);
    g_oomVictim = nullptr;
    ++g_oomFreed;
    return 1;
  }
  return 0;
}
int32_t OtherHandler(void*, int32_t) { return 0; }

TEST_F(MemTest, OutOfMemoryHandlerSlots) {
  void* c0 = reinterpret_cast<void*>(intptr_t{0});
  void* c1 = reinterpret_cast<void*>(intptr_t{1});
  EXPECT_EQ(Mem_AddOomHandler(OomHandler, c0), 1);
  EXPECT_EQ(Mem_AddOomHandler(OomHandler, c1), 1);
  EXPECT_EQ(Mem_AddOomHandler(OtherHandler, c0), 0);
  EXPECT_EQ(Mem_RemoveOomHandler(OtherHandler, c0), 0);
  EXPECT_EQ(Mem_RemoveOomHandler(OomHandler, c1), 1);
  EXPECT_EQ(Mem_RemoveOomHandler(OomHandler, c1), 0);
  EXPECT_EQ(Mem_AddOomHandler(OomHandler, c1), 1);

  // With the policy all zero the heap never grows: a request that does not fit fails after the
  // handlers, unless a handler frees enough.
  g_oomCalls[0] = g_oomCalls[1] = 0;
  EXPECT_EQ(Mem_NewHandle(2 * kMB), nullptr);
  EXPECT_EQ(g_sysOps.allocs, 0);
  EXPECT_EQ(g_oomCalls[0], 1);
  EXPECT_EQ(g_oomCalls[1], 1);

  int32_t largest;
  Mem_GetFreeStats(nullptr, &largest);
  g_oomVictim = Mem_NewHandle((largest - 2) * 4096);
  ASSERT_NE(g_oomVictim, nullptr);
  MemHandle h = Mem_NewHandle(largest / 2 * 4096);
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(g_oomFreed, 1);
  EXPECT_EQ(Mem_GetHeapTotal(), primarySize_);
  Mem_FreeHandle(h);
  g_oomCalls[0] = g_oomCalls[1] = 0;
  EXPECT_EQ(Mem_Alloc(2 * kMB), nullptr);
  EXPECT_EQ(g_oomCalls[0] + g_oomCalls[1], 2);
}

TEST_F(MemTest, GrowthServesLargeRequestsWithinTheLimit) {
  SetPolicy(4 * kMB, kMB, 1);
  MemHandle big = Mem_NewHandle(2 * kMB);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(g_sysOps.allocs, 1);
  EXPECT_NE(Mem_RegionOfBlock(big->block), &g_mem.primary);
  EXPECT_GT(Mem_GetHeapTotal(), primarySize_ + 2 * kMB);
  FillPattern(big->block, 2 * kMB, 9);
  ExpectSound();
  // The limit refuses a region even though the system has room.
  EXPECT_EQ(Mem_Alloc(2 * kMB), nullptr);
  EXPECT_EQ(g_sysOps.allocs, 1);
  // A refusing system allocator is not a reason to keep anything.
  SetPolicy(64 * kMB, kMB, 1);
  g_sysOps.refuse = 1;
  EXPECT_EQ(Mem_Alloc(8 * kMB), nullptr);
  g_sysOps.refuse = 0;
  EXPECT_TRUE(HasPattern(big->block, 2 * kMB, 9));
  // A request larger than any one region can hold does not add a region it cannot use.
  SetPolicy(0, kMB, 1);
  const int32_t total = Mem_GetHeapTotal();
  EXPECT_EQ(Mem_NewHandle(MEM_MAX_REGION_PAGES * 4096), nullptr);
  EXPECT_EQ(Mem_Alloc(200 * kMB), nullptr);
  EXPECT_EQ(Mem_GrowHeap(200 * kMB), nullptr);
  EXPECT_EQ(g_sysOps.allocs, 1);
  EXPECT_EQ(Mem_GetHeapTotal(), total);
  Mem_FreeHandle(big);
}

TEST_F(MemTest, RefusedGrowthStillRetriesExtraRegionsAfterTheHandlers) {
  // The primary is full and an extra region holds a victim block. When the heap may not grow
  // further and a handler frees the victim, the request must be served by the extra region.
  MemHandle filler = FillPrimary();
  ASSERT_NE(filler, nullptr);
  ASSERT_EQ(Mem_AddOomHandler(OomHandler, reinterpret_cast<void*>(intptr_t{1})), 1);
  for (bool fixed : {false, true}) {
    g_oomVictim = Mem_NewHandle(2 * kMB);
    ASSERT_NE(g_oomVictim, nullptr);
    HeapRegion* extra = Mem_RegionOfBlock(g_oomVictim->block);
    ASSERT_NE(extra, &g_mem.primary);
    SetPolicy(Mem_GetHeapTotal(), kMB, 1);  // no room left for another region
    g_oomFreed = 0;
    if (fixed) {
      void* a = Mem_Alloc(kMB);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(Mem_RegionOf(a), extra);
      Mem_Free(a);
    } else {
      MemHandle h = Mem_NewHandle(kMB);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(Mem_RegionOfBlock(h->block), extra);
      Mem_FreeHandle(h);
    }
    EXPECT_EQ(g_oomFreed, 1);
    ExpectSound();
    SetPolicy(32 * kMB, kMB, 1);
    Mem_Compact();  // the emptied region goes back
  }
  Mem_RemoveOomHandler(OomHandler, reinterpret_cast<void*>(intptr_t{1}));
  Mem_FreeHandle(filler);
}

// A search for room goes through the extra regions in ring order and takes the first that can serve
// the request: a block freed in the oldest of three full regions is taken again before anything in
// the newest, and the next request passes over the full regions to the newest one, without growing
// the heap. The primary is kept full by a locked block (which eviction cannot move).
TEST_F(MemTest, SearchTakesFreedRoomInAnOldRegionThenPassesOverFullOnes) {
  for (int32_t size : {MEM_MAX_SMALL_REQUEST, 3 * 4096}) {
    MemHandle filler = FillPrimary();
    ASSERT_NE(filler, nullptr);
    Mem_Lock(filler);
    const int32_t grownBefore = g_sysOps.allocs;
    std::vector<MemHandle> blocks;
    while (g_sysOps.allocs < grownBefore + 3) {
      MemHandle h = Mem_NewHandle(size);
      ASSERT_NE(h, nullptr) << size;
      blocks.push_back(h);
    }
    blocks.push_back(Mem_NewHandle(size));  // the newest region keeps room beside its first blocks
    HeapRegion* newest = Mem_RegionOfBlock(blocks.back()->block);
    HeapRegion* oldest = Mem_RegionOfBlock(blocks.front()->block);
    ASSERT_NE(oldest, newest);
    ASSERT_NE(Mem_RingNext(oldest), newest) << "a full region lies between";
    void* freedAt = blocks[1]->block;
    ASSERT_EQ(Mem_RegionOfBlock(blocks[1]->block), oldest);
    Mem_FreeHandle(blocks[1]);
    MemHandle again = Mem_NewHandle(size);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Mem_RegionOfBlock(again->block), oldest) << size;
    EXPECT_EQ(again->block, freedAt) << size;
    blocks[1] = again;
    MemHandle next = Mem_NewHandle(size);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(Mem_RegionOfBlock(next->block), newest) << size;
    blocks.push_back(next);
    EXPECT_EQ(g_sysOps.allocs, grownBefore + 3) << size;
    const char* reason = nullptr;
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << size << ": " << (reason ? reason : "");
    for (MemHandle h : blocks) Mem_FreeHandle(h);
    Mem_Unlock(filler);
    Mem_FreeHandle(filler);
    Mem_Compact();  // the emptied regions go back
    EXPECT_EQ(Mem_GetHeapTotal(), primarySize_);
  }
}

// Fixed blocks in more regions than the region lookup remembers, resized and freed in turns, then
// the same after their regions went back and new ones came (perhaps at the same addresses): each
// block is found in its own region every time.
TEST_F(MemTest, FixedBlocksAreFoundInTheirRegionsAsRegionsComeAndGo) {
  MemHandle filler = FillPrimary();
  ASSERT_NE(filler, nullptr);
  Mem_Lock(filler);
  constexpr int32_t kBlocks = 7, kSize = 600000;
  for (int32_t round = 0; round < 2; ++round) {
    char* blocks[kBlocks];
    for (int32_t i = 0; i < kBlocks; ++i) {
      blocks[i] = static_cast<char*>(Mem_Alloc(kSize));
      ASSERT_NE(blocks[i], nullptr) << round << " " << i;
      FillPattern(blocks[i], kSize, static_cast<uint32_t>(i));
    }
    for (int32_t step = 1; step <= 3; ++step)
      for (int32_t i = 0; i < kBlocks; ++i) {
        char* resized = static_cast<char*>(Mem_Realloc(blocks[i], kSize - step * 4096));
        ASSERT_EQ(resized, blocks[i]) << round << " " << i;  // a shrink stays in place
        EXPECT_TRUE(HasPattern(resized, kSize - step * 4096, static_cast<uint32_t>(i)));
      }
    const char* reason = nullptr;
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
    for (char* b : blocks) Mem_Free(b);
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
    Mem_Compact();
  }
  Mem_Unlock(filler);
  Mem_FreeHandle(filler);
  Mem_Compact();
  EXPECT_EQ(Mem_GetHeapTotal(), primarySize_);
}

// A handle's master slot holds only its block's address: a small block's slot header names its
// region by number, a page run is found by address. Numbers of released regions serve new ones, and
// every operation on a handle reaches the region that holds its block.
TEST_F(MemTest, HandlesReachTheirRegionsAsRegionNumbersAreReused) {
  MemHandle filler = FillPrimary();
  ASSERT_NE(filler, nullptr);
  Mem_Lock(filler);  // nothing migrates into the primary
  struct Held {
    MemHandle h;
    HeapRegion* region;  // found by address
    uint32_t seed;
  };
  std::vector<Held> held;
  const int32_t grownBefore = g_sysOps.allocs;
  auto grow = [&](int32_t regions) {
    const int32_t until = g_sysOps.allocs + regions;
    for (int32_t i = 0; g_sysOps.allocs < until; ++i) {
      // Mostly small blocks, every eighth a page run.
      MemHandle h = Mem_NewHandle(i % 8 == 7 ? 2 * 4096 : 1000);
      ASSERT_NE(h, nullptr);
      const uint32_t seed = static_cast<uint32_t>(held.size());
      FillPattern(h->block, 1000, seed);
      held.push_back({h, Mem_RegionOf(h->block), seed});
    }
  };
  grow(3);
  ASSERT_EQ(g_mem.regionNumberEnd, 4);
  HeapRegion* middle = held[held.size() / 2].region;
  ASSERT_NE(middle, &g_mem.primary);
  const uint32_t freedNumber = middle->number;
  for (Held& b : held)
    if (b.region == middle) {
      Mem_FreeHandle(b.h);
      b.h = nullptr;
    }
  Mem_Compact();  // the emptied region goes back, and its number with it
  EXPECT_EQ(g_mem.regionByNumber[freedNumber], nullptr);
  ExpectSound();
  std::erase_if(held, [](const Held& b) { return b.h == nullptr; });
  grow(1);
  HeapRegion* fresh = held.back().region;
  EXPECT_EQ(fresh->number, freedNumber);
  EXPECT_EQ(g_sysOps.allocs, grownBefore + 4);
  ExpectSound();
  for (size_t i = 0; i < held.size(); ++i) {
    MemHandle h = held[i].h;
    EXPECT_EQ(Mem_RegionOfBlock(h->block), held[i].region) << i;
    EXPECT_TRUE(HasPattern(h->block, 1000, held[i].seed)) << i;
    const int32_t size = Mem_GetHandleSize(h);
    EXPECT_EQ(size, Mem_BlockSize(held[i].region, h->block)) << i;
    // A lock reaches the block's own lock word: its slot header or its region's page table.
    Mem_Lock(h);
    EXPECT_EQ(Mem_BlockLockCount(held[i].region, h->block), 1) << i;
    Mem_Unlock(h);
  }
  // Shrinking and growing each block keeps its bytes, wherever it lands.
  for (Held& b : held)
    for (int32_t size : {1500, 600, 3 * 4096}) {
      ASSERT_EQ(Mem_ResizeHandle(b.h, size), 1);
      EXPECT_TRUE(HasPattern(b.h->block, 600, b.seed));
      EXPECT_EQ(Mem_RegionOfBlock(b.h->block), Mem_RegionOf(b.h->block));
    }
  ExpectSound();
  for (Held& b : held) Mem_FreeHandle(b.h);
  Mem_Unlock(filler);
  Mem_FreeHandle(filler);
  Mem_Compact();
  EXPECT_EQ(Mem_GetHeapTotal(), primarySize_);
  EXPECT_EQ(g_mem.regionNumberEnd, 1);
  ExpectSound();
}

TEST_F(MemTest, GrownRegionAlwaysHoldsItsRequest) {
  // No minimum region size, so the block is exactly the growth formula's: the request (the whole
  // class page for a group class), three pages of slack and the page-table pages t + u of the real
  // page-entry size.
  SetPolicy(0, 0, 1);
  auto tablePages = [](int64_t n) { return (static_cast<int64_t>(sizeof(PageEntry)) * (n + 1) + 4095) / 4096; };
  for (int32_t request : {1, 2041, 4096, 4097, 100000, kMB, 4 * kMB + 1, 8 * kMB}) {
    const int32_t kind = Mem_RoomKind(request);
    const int32_t size = kind > MEM_PAGE_CLASS_MAX ? Mem_ClassPageBytes(kind) : request;
    const int64_t n = (size + 12288) / 4096, t = tablePages(n), u = tablePages(t);
    const int32_t before = Mem_GetHeapTotal();
    HeapRegion* r = Mem_GrowHeap(request);
    ASSERT_NE(r, nullptr) << request;
    // Small requests are raised to the smallest block that lays out as a region.
    const int64_t formula = size + 12288 + 4096 * (t + u), smallest = (MEM_MIN_REGION_PAGES + 3) * 4096;
    EXPECT_EQ(Mem_GetHeapTotal() - before, formula > smallest ? formula : smallest) << request;
    void* block = Mem_RegionAlloc(r, request, MEM_ALLOC_NO_COMPACT);
    EXPECT_NE(block, nullptr) << request;
    Mem_RegionFree(r, block);
    Mem_RemoveRegion(r);
  }
}

TEST_F(MemTest, FreeStatsCountFreePagesAndHeadPageSlots) {
  const int32_t pages = g_mem.primary.freePages;
  int32_t total, largest;
  Mem_GetFreeStats(&total, &largest);
  EXPECT_EQ(total, pages * 4096);
  EXPECT_EQ(largest, pages);
  MemHandle h = Mem_NewHandle(100);  // a page of 112-byte slots (36 of them), one of them used
  Mem_GetFreeStats(&total, &largest);
  EXPECT_EQ(total, (pages - 1) * 4096 + (36 - 1) * (112 - MEM_SLOT_HEADER));
  EXPECT_EQ(largest, pages - 1);
  Mem_FreeHandle(h);
}

// The pages given back, as the system op saw them.
struct ReleasedRange {
  char* address;
  int32_t size;
};
std::vector<ReleasedRange> g_released;
void RecordingRelease(void* address, int32_t size) {
  g_released.push_back({static_cast<char*>(address), size});
  Os_SysReleasePages(address, static_cast<size_t>(size));
}

// Free page runs of at least the given length are given back whole, each once, and nothing else:
// blocks around them keep their bytes, the heap's bookkeeping is unchanged, and the pages serve
// new blocks afterwards. Without the system op nothing is given.
TEST_F(MemTest, FreePageRunsAreGivenBackAndServeAgain) {
  EXPECT_EQ(Mem_ReleaseFreePages(1), 0);
  Mem_SetPageRelease(RecordingRelease);
  // Page runs, from below: kept, 6 freed, kept, 2 freed, kept; then the region's free tail.
  const int32_t sizes[] = {4096, 6 * 4096, 4096, 2 * 4096, 4096};
  std::vector<MemHandle> blocks;
  for (int32_t i = 0; i < 5; i++) {
    blocks.push_back(Mem_NewHandle(sizes[i]));
    ASSERT_NE(blocks.back(), nullptr);
    FillPattern(blocks.back()->block, sizes[i], (uint32_t)i);
  }
  Mem_FreeHandle(blocks[1]);
  Mem_FreeHandle(blocks[3]);
  const int32_t freePages = g_mem.primary.freePages;
  g_released.clear();
  const int64_t released = Mem_ReleaseFreePages(4);
  int64_t sum = 0;
  bool sixPages = false;
  for (const ReleasedRange& r : g_released) {
    EXPECT_EQ((uintptr_t)r.address % MEM_PAGE_SIZE, 0u);
    EXPECT_GE(r.size, 4 * MEM_PAGE_SIZE);
    EXPECT_GE(r.address, g_mem.primary.firstPage);
    EXPECT_LE(r.address + r.size, g_mem.primary.endPage);
    sixPages |= r.size == 6 * MEM_PAGE_SIZE;
    sum += r.size;
  }
  EXPECT_TRUE(sixPages);
  EXPECT_EQ(released, sum);
  // Only the two freed pages are left out.
  EXPECT_EQ(released, (int64_t)(freePages - 2) * MEM_PAGE_SIZE);
  for (int32_t i : {0, 2, 4}) EXPECT_TRUE(HasPattern(blocks[i]->block, sizes[i], (uint32_t)i)) << i;
  EXPECT_EQ(g_mem.primary.freePages, freePages);
  ExpectSound();
  // The freed run's pages take a new block again.
  MemHandle again = Mem_NewHandle(6 * 4096);
  ASSERT_NE(again, nullptr);
  FillPattern(again->block, 6 * 4096, 9);
  EXPECT_TRUE(HasPattern(again->block, 6 * 4096, 9));
  g_released.clear();
  EXPECT_EQ(Mem_ReleaseFreePages(1), (int64_t)g_mem.primary.freePages * MEM_PAGE_SIZE);
  Mem_FreeHandle(again);
  for (int32_t i : {0, 2, 4}) Mem_FreeHandle(blocks[i]);
  Mem_SetPageRelease(nullptr);
}

TEST_F(MemTest, EmptyExtraRegionIsReleasedAfterMigration) {
  // Fill the primary with a block, so small blocks spill into a grown region.
  MemHandle filler = FillPrimary();
  ASSERT_NE(filler, nullptr);
  std::vector<MemHandle> small;
  while (small.size() < 2000) {
    MemHandle h = Mem_NewHandle(100);
    ASSERT_NE(h, nullptr);
    small.push_back(h);
  }
  ASSERT_EQ(g_sysOps.allocs, 1);
  MemHandle spilled = small.back();
  EXPECT_NE(Mem_RegionOfBlock(spilled->block), &g_mem.primary);
  FillPattern(spilled->block, 100, 5);
  const int32_t grownTotal = Mem_GetHeapTotal();
  // Room in the primary again: compaction migrates the extra region's blocks home, and the next
  // allocation gives the emptied region back.
  Mem_FreeHandle(filler);
  Mem_Compact();
  EXPECT_EQ(Mem_RegionOfBlock(spilled->block), &g_mem.primary);
  EXPECT_TRUE(HasPattern(spilled->block, 100, 5));
  EXPECT_EQ(Mem_GetHandleSize(spilled), SmallUsable(100));  // migration keeps the class
  EXPECT_LT(Mem_GetHeapTotal(), grownTotal);
  EXPECT_EQ(Mem_GetHeapTotal(), primarySize_);
  EXPECT_EQ(g_sysOps.frees, 1);
  for (MemHandle h : small) Mem_FreeHandle(h);
}

TEST_F(MemTest, MigrationMovesTheNewestRegionFirstAndKeepsLockedBlocks) {
  MemHandle filler = FillPrimary();
  ASSERT_NE(filler, nullptr);
  // Eight-page blocks spill into two grown regions.
  const int32_t kBlock = 8 * 4096 - 64;
  std::vector<MemHandle> blocks;
  int32_t extra = 0;
  while (g_sysOps.allocs < 2 || extra < 4) {
    MemHandle h = Mem_NewHandle(kBlock);
    ASSERT_NE(h, nullptr);
    FillPattern(h->block, kBlock, static_cast<uint32_t>(blocks.size()));
    blocks.push_back(h);
    if (g_sysOps.allocs == 2) ++extra;
  }
  HeapRegion* newest = g_mem.primary.next;
  HeapRegion* older = newest->next;
  ASSERT_NE(older, &g_mem.primary);
  std::vector<MemHandle> inNewest, inOlder;
  for (MemHandle h : blocks) (Mem_RegionOfBlock(h->block) == newest ? inNewest : inOlder).push_back(h);
  ASSERT_GE(inNewest.size(), 2u);
  MemHandle locked = inNewest[0];
  void* lockedAt = Mem_Lock(locked);
  // Room in the primary for the newest region's unlocked blocks and one more.
  Mem_FreeHandle(filler);
  int32_t largest;
  Mem_GetFreeStats(nullptr, &largest);
  const int32_t room = 8 * static_cast<int32_t>(inNewest.size());
  filler = Mem_NewHandle((largest - room) * 4096);
  ASSERT_NE(filler, nullptr);
  Mem_MigrateToPrimary();
  int32_t olderMoved = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    MemHandle h = blocks[i];
    HeapRegion* at = Mem_RegionOfBlock(h->block);
    ASSERT_TRUE(at == &g_mem.primary || at == newest || at == older) << i;
    EXPECT_TRUE(HasPattern(h->block, kBlock, static_cast<uint32_t>(i))) << i;
  }
  for (MemHandle h : inNewest) EXPECT_EQ(Mem_RegionOfBlock(h->block), h == locked ? newest : &g_mem.primary);
  for (MemHandle h : inOlder) olderMoved += Mem_RegionOfBlock(h->block) == &g_mem.primary;
  EXPECT_EQ(olderMoved, 1);
  EXPECT_EQ(locked->block, lockedAt);
  const char* reason = nullptr;
  EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
  Mem_Unlock(locked);
  for (MemHandle h : blocks) Mem_FreeHandle(h);
  Mem_FreeHandle(filler);
}

TEST_F(MemTest, InteriorAndLastPagesOfARunAreRefused) {
  // A page run's last page entry looks like a first one; freeing or resizing any page but the first
  // must leave the block and the page table alone.
  for (int32_t pages : {2, 3, 5}) {
    char* block = static_cast<char*>(Mem_Alloc(pages * 4096 - 64));
    ASSERT_NE(block, nullptr);
    for (int32_t p = 1; p < pages; ++p) {
      Mem_Free(block + p * 4096);
      EXPECT_EQ(Mem_Realloc(block + p * 4096, 100), nullptr) << pages << " " << p;
      const char* reason = nullptr;
      ASSERT_EQ(Mem_CheckHeap(&reason), 1) << pages << " " << p << ": " << (reason ? reason : "");
    }
    // The block still works as a whole: shrinking it keeps its first page and a new last page.
    char* smaller = static_cast<char*>(Mem_Realloc(block, (pages - 1) * 4096));
    ASSERT_EQ(smaller, block);
    if (pages > 2) Mem_Free(block + (pages - 2) * 4096);
    EXPECT_EQ(Mem_CheckHeap(nullptr), 1);
    Mem_Free(block);
    EXPECT_EQ(Mem_CheckHeap(nullptr), 1);
  }
}

TEST_F(MemTest, MoveAllSwitchMovesUnlockedBlocksAtEachAllocation) {
  Mem_SetDebugMoveAll(1);
  MemHandle a = Mem_NewHandle(50), b = Mem_NewHandle(9000);
  FillPattern(a->block, 50, 1);
  FillPattern(b->block, 9000, 2);
  void* lockedAt = Mem_Lock(b);
  void* oldA = a->block;
  void* fixed = Mem_Alloc(30);
  EXPECT_NE(a->block, oldA);
  EXPECT_EQ(b->block, lockedAt);
  EXPECT_TRUE(HasPattern(a->block, 50, 1));
  EXPECT_TRUE(HasPattern(b->block, 9000, 2));
  Mem_Unlock(b);
  void* oldB = b->block;
  MemHandle c = Mem_NewHandle(8);
  EXPECT_NE(b->block, oldB);
  EXPECT_TRUE(HasPattern(b->block, 9000, 2));
  Mem_FreeHandle(a);
  Mem_FreeHandle(b);
  Mem_FreeHandle(c);
  Mem_Free(fixed);
}

TEST_F(MemTest, FailureSwitchFailsTheNthAllocationOrEveryOneAfter) {
  int32_t before = Mem_GetHeapTotal();
  Mem_SetDebugFailAt(3, 0);
  MemHandle a = Mem_NewHandle(40);
  void* b = Mem_Alloc(40);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Mem_NewHandle(40), nullptr);  // the third call
  MemHandle c = Mem_NewHandle(40);        // one-shot: the fourth works again
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(Mem_GetDebugAllocCalls(), 4);

  // Sticky: every call from the second on fails; shrinking never counts as allocating.
  Mem_SetDebugFailAt(2, 1);
  void* d = Mem_Alloc(10);
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(Mem_Alloc(10), nullptr);
  EXPECT_EQ(Mem_Realloc(b, 4000), nullptr);
  EXPECT_EQ(Mem_ResizeHandle(a, 4000), 0);
  EXPECT_EQ(Mem_NewHandleZeroed(1), nullptr);
  EXPECT_EQ(Mem_ResizeHandle(a, 8), 1);
  b = Mem_Realloc(b, 8);
  EXPECT_NE(b, nullptr);
  Mem_SetDebugFailAt(0, 0);
  b = Mem_Realloc(b, 4000);
  EXPECT_NE(b, nullptr) << "the switch is off again";

  Mem_FreeHandle(a);
  Mem_FreeHandle(c);
  Mem_Free(d);
  Mem_Free(b);
  EXPECT_EQ(Mem_GetHeapTotal(), before);
  const char* why = nullptr;
  EXPECT_EQ(Mem_CheckHeap(&why), 1) << (why ? why : "");
}

#if defined(__SANITIZE_ADDRESS__)
// The point of the shaking switch: an address kept unpinned across an allocation is reported.
TEST(MemShake, StaleAddressAcrossAnAllocationIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* block = Os_SysAlloc(kMB);
        Mem_StartRuntime(block, kMB);
        Mem_SetDebugMoveAll(1);
        MemHandle h = Mem_NewHandle(32);
        volatile char* stale = static_cast<char*>(h->block);
        Mem_NewHandle(8);
        stale[4] = 1;
      },
      "use-after-poison");
}
#endif

TEST_F(MemTest, PinningHelpersAndPeek) {
  struct Record {
    intptr_t w0, w1, w2;
    char payload[8];
  };
  MemHandle h = Mem_NewHandle(sizeof(Record));
  auto* r = static_cast<Record*>(h->block);
  r->w2 = 0x123456789;
  EXPECT_EQ(Mem_PeekWord2(h), 0x123456789);
  EXPECT_EQ(Mem_PeekWordAt(h, offsetof(Record, w2)), 0x123456789);
  char* payload = static_cast<char*>(Mem_LockAtOffset(h, offsetof(Record, payload)));
  EXPECT_EQ(payload, r->payload);
  EXPECT_EQ(static_cast<char*>(Mem_LockAt12(h)), reinterpret_cast<char*>(r) + 12);
  EXPECT_EQ(static_cast<char*>(Mem_LockAt28(h)), reinterpret_cast<char*>(r) + 28);
  EXPECT_EQ(static_cast<char*>(Mem_LockAt44(h)), reinterpret_cast<char*>(r) + 44);
  // Four locks: four unlocks before the block may move again.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Mem_ResizeHandle(h, 3000), 0);
    Mem_Unlock(h);
  }
  EXPECT_EQ(Mem_ResizeHandle(h, 3000), 1);
  Mem_FreeHandle(h);
}

TEST_F(MemTest, CheckerReportsCorruptBookkeeping) {
  MemHandle h = Mem_NewHandle(5000);
  void* s = Mem_Alloc(40);
  ExpectSound();
  PageEntry* e = Mem_LargeEntry(Mem_RegionOfBlock(h->block), h->block);
  intptr_t owner = e->link;
  e->link = 0;
  const char* reason = nullptr;
  EXPECT_EQ(Mem_CheckHeap(&reason), 0);
  EXPECT_NE(std::string(reason), "");
  e->link = owner;
  int16_t& count = g_mem.primary.pageTable[g_mem.primary.classHead[Mem_ClassOf(40)]].count;
  ++count;
  EXPECT_EQ(Mem_CheckHeap(&reason), 0);
  --count;
  ExpectSound();
  // A small block's slot header naming no region, or another one.
  MemHandle small = Mem_NewHandle(40);
  uint32_t& number = (reinterpret_cast<MemSlotHeader*>(static_cast<char*>(small->block) - MEM_SLOT_HEADER))->region;
  for (uint32_t wrong : {1u, 1000u, 0xFFFFFFFFu}) {
    number = wrong;
    EXPECT_EQ(Mem_CheckHeap(&reason), 0) << wrong;
  }
  number = 0;
  ExpectSound();
  Mem_FreeHandle(small);
  Mem_Free(s);
  Mem_FreeHandle(h);
}

}  // namespace
