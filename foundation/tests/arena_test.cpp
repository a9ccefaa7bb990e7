// Arenas, record pools and handle lists.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

#include "foundation/containers/handle_list.h"
#include "foundation/heap/record_pool.h"
#include "foundation/tests/arena_test_support.h"
#include "foundation/containers/tree.h"

namespace {

using ArenaTest = ArenaHeapTest;

uint8_t* PageBase(Arena* arena, int32_t index) {
  return static_cast<uint8_t*>(Arena_Resolve(arena, Arena_MakeHandle(index, 0)));
}

TEST_F(ArenaTest, PagesAreMadeOnDemandAndFoundAgainAfterTheHeapMovesThem) {
  Arena arena;
  ASSERT_EQ(Arena_InitPages(&arena), 1);
  EXPECT_EQ(arena.capacity, ARENA_INITIAL_SLOTS);
  EXPECT_EQ(arena.pagesInUse, 0);
  EXPECT_EQ(Arena_Resolve(&arena, Arena_MakeHandle(0, 8)), nullptr);

  // A page beyond the table grows it to index + 3 slots; the page is zeroed.
  ArenaHandle far = Arena_MakeHandle(5, 100);
  MemHandle page = Arena_GetPage(&arena, far);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(arena.capacity, 5 + ARENA_GROW_SLOTS);
  EXPECT_EQ(arena.pagesInUse, 1);
  EXPECT_EQ(Arena_GetPage(&arena, Arena_MakeHandle(5, 0)), page);  // existing pages come back as they are
  EXPECT_EQ(Mem_GetHandleSize(page), ARENA_PAGE_SIZE);
  uint8_t* record = static_cast<uint8_t*>(Arena_Resolve(&arena, far));
  for (int i = 0; i < ARENA_PAGE_SIZE - 100; i++) ASSERT_EQ(record[i], 0);
  std::memcpy(record, "movable", 8);

  ShakeHeap();
  EXPECT_STREQ(static_cast<char*>(Arena_Resolve(&arena, far)), "movable");

  // A locked record stays where it is while the heap moves everything else.
  MemHandle locked = nullptr;
  char* pinned = static_cast<char*>(Arena_LockRecord(&arena, far, &locked));
  EXPECT_EQ(locked, page);
  ShakeHeap();
  EXPECT_EQ(Arena_Resolve(&arena, far), pinned);
  EXPECT_STREQ(pinned, "movable");
  Mem_Unlock(locked);

  Arena_Destroy(&arena);
  EXPECT_EQ(arena.pageTable, nullptr);
  EXPECT_EQ(arena.capacity, 0);
}

TEST_F(ArenaTest, FreeingTheLastPageFreesTheTableAndFreeAllPagesKeepsIt) {
  Arena arena;
  ASSERT_EQ(Arena_InitPages(&arena), 1);
  ASSERT_NE(Arena_GetPage(&arena, Arena_MakeHandle(0, 0)), nullptr);
  ASSERT_NE(Arena_GetPage(&arena, Arena_MakeHandle(1, 0)), nullptr);
  Arena_FreePage(&arena, Arena_MakeHandle(0, 40));
  EXPECT_EQ(arena.pagesInUse, 1);
  EXPECT_NE(arena.pageTable, nullptr);
  Arena_FreePage(&arena, Arena_MakeHandle(1, 0));
  EXPECT_EQ(arena.pageTable, nullptr);
  EXPECT_EQ(arena.capacity, 0);

  // The table comes back on demand.
  ASSERT_NE(Arena_GetPage(&arena, Arena_MakeHandle(0, 0)), nullptr);
  EXPECT_EQ(arena.capacity, ARENA_GROW_SLOTS);
  ASSERT_NE(Arena_GetPage(&arena, Arena_MakeHandle(2, 0)), nullptr);
  Arena_FreeAllPages(&arena);
  EXPECT_EQ(arena.pagesInUse, 0);
  EXPECT_EQ(arena.capacity, ARENA_GROW_SLOTS);
  EXPECT_NE(arena.pageTable, nullptr);
  EXPECT_EQ(Arena_Resolve(&arena, Arena_MakeHandle(2, 0)), nullptr);
  Arena_Destroy(&arena);
}

// Every slot of a page lies inside the page, behind its header, without overlap, and the next record
// after a full page goes to the next page.
TEST_F(ArenaTest, PoolSlotsFillAPageExactly) {
  struct Case {
    int32_t header, record;
  } cases[] = {{0, 100}, {0, 1}, {0, 0}, {8, 12}, {3, 5}, {16, 4000}, {0, POOL_PAGE_ROOM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "header " << c.header << " record " << c.record);
    RecordPool pool;
    ASSERT_EQ(Arena_InitPool(&pool, c.header, c.record), 1);
    const int32_t slot = pool.slotSize;
    EXPECT_EQ(slot % ARENA_ALIGN, 0);
    EXPECT_GE(slot, pool.headerSize + c.record);
    EXPECT_EQ(pool.headerSize % ARENA_ALIGN, 0);
    EXPECT_EQ(pool.slotsPerPage, POOL_PAGE_ROOM / slot);
    std::set<int32_t> offsets;
    for (int32_t i = 0; i < pool.slotsPerPage; i++) {
      ArenaHandle h = Arena_PoolAllocHandle(&pool);
      ASSERT_EQ(Arena_PageIndex(h), 0);
      int32_t offset = Arena_PageOffset(h);
      EXPECT_GE(offset, POOL_FIRST_SLOT);
      EXPECT_LE(offset + slot, ARENA_PAGE_SIZE);
      EXPECT_EQ((offset - POOL_FIRST_SLOT) % slot, 0);
      offsets.insert(offset);
    }
    EXPECT_EQ(static_cast<int32_t>(offsets.size()), pool.slotsPerPage);
    EXPECT_EQ(Arena_PoolAllocHandle(&pool), Arena_MakeHandle(1, POOL_FIRST_SLOT));
    EXPECT_EQ(pool.recordCount, pool.slotsPerPage + 1);
    Arena_DestroyPool(&pool);
  }
}

// Freeing checks that the handle names a slot: every other offset of a full page is ignored, for
// slot sizes of every kind (powers of two, odd multiples of the alignment, the largest slot).
TEST_F(ArenaTest, FreeingAHandleBetweenSlotsChangesNothing) {
  for (int32_t record : {1, 8, 24, 40, 100, 1000, 2040, POOL_PAGE_ROOM}) {
    SCOPED_TRACE(testing::Message() << "record " << record);
    RecordPool pool;
    ASSERT_EQ(Arena_InitPoolPlain(&pool, record), 1);
    std::vector<ArenaHandle> handles;
    for (int32_t i = 0; i < pool.slotsPerPage; i++) handles.push_back(Arena_PoolAllocHandle(&pool));
    for (int32_t offset = 0; offset < ARENA_PAGE_SIZE; offset++) {
      const bool slot = offset >= POOL_FIRST_SLOT && (offset - POOL_FIRST_SLOT) % pool.slotSize == 0 &&
                        offset + pool.slotSize <= ARENA_PAGE_SIZE;
      if (slot) continue;
      Arena_PoolFree(&pool, Arena_MakeHandle(0, offset));
      ASSERT_EQ(pool.recordCount, pool.slotsPerPage) << offset;
    }
    for (ArenaHandle h : handles) Arena_PoolFree(&pool, h);
    EXPECT_EQ(pool.recordCount, 0);
    EXPECT_EQ(pool.pagesInUse, 0);
    Arena_DestroyPool(&pool);
  }
}

// An aligned pool's slots start at multiples of the alignment past the page header, fill the page
// up to its end and are the only handles freeing takes; sizes that are no multiple of the alignment
// and alignments that are no power of two dividing the page are refused.
TEST_F(ArenaTest, AlignedPoolSlotsStartAtMultiplesOfTheAlignment) {
  struct Case {
    int32_t record, alignment, first, perPage;
  } cases[] = {{64, 64, 64, 63}, {128, 64, 64, 31}, {32, 32, 32, 127}, {16, 16, 16, 255}, {64, 8, 8, 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "record " << c.record << " alignment " << c.alignment);
    RecordPool pool;
    ASSERT_EQ(Arena_InitPoolAligned(&pool, c.record, c.alignment), 1);
    EXPECT_EQ(pool.firstSlot, c.first);
    EXPECT_EQ(pool.slotsPerPage, c.perPage);
    std::vector<ArenaHandle> handles;
    for (int32_t i = 0; i < pool.slotsPerPage; i++) {
      handles.push_back(Arena_PoolAllocHandle(&pool));
      ASSERT_EQ(Arena_PageIndex(handles.back()), 0);
      EXPECT_EQ(Arena_PageOffset(handles.back()), c.first + i * c.record);
    }
    EXPECT_EQ(Arena_PoolAllocHandle(&pool), Arena_MakeHandle(1, c.first));
    for (int32_t offset = 0; offset < c.first; offset++) {
      Arena_PoolFree(&pool, Arena_MakeHandle(0, offset));
      ASSERT_EQ(pool.recordCount, pool.slotsPerPage + 1) << offset;
    }
    Arena_PoolFree(&pool, Arena_MakeHandle(1, c.first));
    for (ArenaHandle h : handles) Arena_PoolFree(&pool, h);
    EXPECT_EQ(pool.recordCount, 0);
    EXPECT_EQ(pool.pagesInUse, 0);
    Arena_DestroyPool(&pool);
  }
  RecordPool pool;
  for (const auto& [record, alignment] : std::vector<std::pair<int32_t, int32_t>>{{72, 64}, {64, 48}, {64, 4}, {0, 64}, {8192, 8192}})
    EXPECT_EQ(Arena_InitPoolAligned(&pool, record, alignment), 0) << record << " " << alignment;
}

TEST_F(ArenaTest, PoolWithAHundredByteRecordHoldsTheDerivedNumberPerPage) {
  RecordPool pool;
  ASSERT_EQ(Arena_InitPoolPlain(&pool, 100), 1);
  // The slot is the record rounded up to the record alignment; the page header is 8 bytes.
  EXPECT_EQ(POOL_FIRST_SLOT, 8);
  EXPECT_EQ(pool.slotSize, Arena_RoundUp(100));
  EXPECT_EQ(pool.slotsPerPage, 4088 / Arena_RoundUp(100));
  Arena_DestroyPool(&pool);
}

TEST_F(ArenaTest, PoolRefusesSizesThatCannotFitAPage) {
  struct Case {
    int32_t header, record;
  } cases[] = {{-1, 4}, {0, -1}, {0, POOL_PAGE_ROOM + 1}, {8, POOL_PAGE_ROOM}, {POOL_PAGE_ROOM + 1, 0}, {0, 40000}};
  for (const Case& c : cases) {
    RecordPool pool;
    EXPECT_EQ(Arena_InitPool(&pool, c.header, c.record), 0) << c.header << "/" << c.record;
    EXPECT_EQ(Arena_PoolAllocHandle(&pool), 0u);
    Arena_DestroyPool(&pool);  // harmless on a refused pool
  }
}

TEST_F(ArenaTest, FreeingTheOnlyRecordFreesPageAndTableAndTheNextStartsAfresh) {
  RecordPool pool;
  ASSERT_EQ(Arena_InitPoolPlain(&pool, 24), 1);
  ArenaHandle h = Arena_PoolAllocHandle(&pool);
  EXPECT_EQ(h, Arena_MakeHandle(0, POOL_FIRST_SLOT));
  Arena_PoolFree(&pool, h);
  EXPECT_EQ(pool.recordCount, 0);
  EXPECT_EQ(pool.pagesInUse, 0);
  EXPECT_EQ(pool.pageTable, nullptr);
  EXPECT_EQ(pool.capacity, 0);
  EXPECT_EQ(Arena_PoolAllocHandle(&pool), Arena_MakeHandle(0, POOL_FIRST_SLOT));
  EXPECT_NE(pool.pageTable, nullptr);
  Arena_DestroyPool(&pool);
}

TEST_F(ArenaTest, FreedSlotsAreReusedLowestPageFirst) {
  RecordPool pool;
  ASSERT_EQ(Arena_InitPoolPlain(&pool, 1000), 1);
  const int32_t perPage = pool.slotsPerPage;
  std::vector<ArenaHandle> handles;
  for (int32_t i = 0; i < 3 * perPage; i++) handles.push_back(Arena_PoolAllocHandle(&pool));
  ASSERT_EQ(Arena_PageIndex(handles.back()), 2);

  // Freed slots come back last-freed first; a free on a lower page lowers the hint to it.
  ArenaHandle a = handles[2 * perPage];  // page 2
  ArenaHandle b = handles[1];            // page 0
  ArenaHandle c = handles[0];            // page 0
  Arena_PoolFree(&pool, a);
  Arena_PoolFree(&pool, b);
  Arena_PoolFree(&pool, c);
  EXPECT_EQ(pool.hintPage, Arena_MakeHandle(0, 0));
  EXPECT_EQ(Arena_PoolAllocHandle(&pool), c);
  EXPECT_EQ(Arena_PoolAllocHandle(&pool), b);
  EXPECT_EQ(Arena_PoolAllocHandle(&pool), a);

  // Emptying a middle page frees it; the search from page 0 makes it again.
  for (int32_t i = perPage; i < 2 * perPage; i++) Arena_PoolFree(&pool, handles[i]);
  EXPECT_EQ(pool.pagesInUse, 2);
  EXPECT_EQ(Arena_Resolve(&pool, Arena_MakeHandle(1, 0)), nullptr);
  EXPECT_EQ(Arena_PoolAllocHandle(&pool), Arena_MakeHandle(1, POOL_FIRST_SLOT));
  EXPECT_EQ(pool.recordCount, 2 * perPage + 1);
  Arena_DestroyPool(&pool);
}

TEST_F(ArenaTest, PoolCopiesRecordSizeBytesAndWordsOfSmallRecords) {
  RecordPool pool;
  ASSERT_EQ(Arena_InitPool(&pool, 8, 13), 1);
  void* address = nullptr;
  ArenaHandle h = Arena_PoolAlloc(&pool, &address);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(address, Arena_Resolve(&pool, h));
  char in[16] = "thirteen byte";
  Arena_PoolWrite(&pool, h, in);
  ShakeHeap();
  char out[16];
  std::memset(out, '#', sizeof out);
  Arena_PoolRead(&pool, h, out);
  EXPECT_EQ(std::memcmp(out, in, 13), 0);
  EXPECT_EQ(out[13], '#');  // only record-size bytes

  Arena_PoolSetWord(&pool, h, static_cast<intptr_t>(0x1122334455667788LL));
  EXPECT_EQ(Arena_PoolGetWord(&pool, h), static_cast<intptr_t>(0x1122334455667788LL));

  // A payload smaller than a word gives only its own bytes and never writes past the record.
  RecordPool tiny;
  ASSERT_EQ(Arena_InitPool(&tiny, 8, 2), 1);
  ArenaHandle t1 = Arena_PoolAllocHandle(&tiny);
  ArenaHandle t2 = Arena_PoolAllocHandle(&tiny);
  Arena_PoolSetWord(&tiny, t2, 0x7777);
  Arena_PoolSetWord(&tiny, t1, static_cast<intptr_t>(0x123456789ALL));
  EXPECT_EQ(Arena_PoolGetWord(&tiny, t1), 0x789A);
  EXPECT_EQ(Arena_PoolGetWord(&tiny, t2), 0x7777);
  Arena_DestroyPool(&tiny);
  Arena_DestroyPool(&pool);
}

// ---- Handle lists ----

std::vector<ArenaHandle> Forward(HandleList* list) {
  std::vector<ArenaHandle> nodes;
  for (ArenaHandle n = list->head; n; n = List_Next(list, n)) nodes.push_back(n);
  return nodes;
}

// Checks the circular links both ways and the count, and returns the nodes from the head.
std::vector<ArenaHandle> CheckedNodes(HandleList* list) {
  std::vector<ArenaHandle> nodes = Forward(list);
  EXPECT_EQ(static_cast<int32_t>(nodes.size()), list->count);
  std::vector<ArenaHandle> backward;
  for (ArenaHandle n = List_GetLast(list); n; n = List_Prev(list, n)) backward.push_back(n);
  EXPECT_EQ(std::vector<ArenaHandle>(backward.rbegin(), backward.rend()), nodes);
  return nodes;
}

intptr_t WordOf(HandleList* list, ArenaHandle node) { return Arena_PoolGetWord(list, node); }

std::vector<intptr_t> Words(HandleList* list) {
  std::vector<intptr_t> words;
  for (ArenaHandle n : CheckedNodes(list)) words.push_back(WordOf(list, n));
  return words;
}

using ListTest = ArenaHeapTest;

TEST_F(ListTest, InsertionPointsFollowTheLinkingRules) {
  HandleList list;
  ASSERT_EQ(List_InitWords(&list), 1);
  EXPECT_EQ(list.headerSize, LIST_HEADER_SIZE);
  ArenaHandle one = List_InsertWordBefore(&list, 0, 1);  // empty: the node is its own neighbour
  ASSERT_NE(one, 0u);
  EXPECT_EQ(List_GetLast(&list), one);
  List_InsertWordBefore(&list, 0, 2);             // before 0 appends
  List_InsertWordAfter(&list, 0, 0);              // after 0 goes in front and becomes the head
  ArenaHandle minus = List_InsertWordBefore(&list, list.head, -1);  // before the head: new head
  List_InsertWordAfter(&list, one, 15);           // just after a node
  List_InsertWordBefore(&list, one, 5);           // just before a node
  EXPECT_EQ(list.head, minus);
  EXPECT_EQ(Words(&list), (std::vector<intptr_t>{-1, 0, 5, 1, 15, 2}));
  Arena_DestroyPool(&list);
}

TEST_F(ListTest, GetAtCountsFromEitherEnd) {
  for (int32_t count : {1, 4, 5}) {
    HandleList list;
    ASSERT_EQ(List_InitWords(&list), 1);
    std::vector<ArenaHandle> nodes;
    for (int32_t i = 0; i < count; i++) nodes.push_back(List_InsertWordBefore(&list, 0, i));
    for (int32_t i = 0; i < count; i++) {
      EXPECT_EQ(List_GetAt(&list, i), nodes[i]) << count << " " << i;
      EXPECT_EQ(List_GetAt(&list, -1 - i), nodes[count - 1 - i]) << count << " " << -1 - i;
    }
    EXPECT_EQ(List_GetAt(&list, count), 0u);
    EXPECT_EQ(List_GetAt(&list, -(count + 1)), 0u);
    EXPECT_EQ(List_GetAt(&list, INT32_MIN), 0u);
    Arena_DestroyPool(&list);
  }
}

TEST_F(ListTest, UnlinkDeleteAndMoveKeepTheRing) {
  HandleList list;
  ASSERT_EQ(List_InitWords(&list), 1);
  ArenaHandle only = List_InsertWordAfter(&list, 0, 7);
  List_Unlink(&list, only);
  EXPECT_EQ(list.head, 0u);
  EXPECT_EQ(list.count, 0);
  List_Unlink(&list, only);  // a second time changes nothing
  EXPECT_EQ(list.count, 0);
  List_LinkBefore(&list, 0, only, nullptr);  // an unlinked record can be linked again
  EXPECT_EQ(Words(&list), (std::vector<intptr_t>{7}));

  std::vector<ArenaHandle> n;
  for (int i = 0; i < 5; i++) n.push_back(List_InsertWordBefore(&list, 0, 10 + i));
  List_Delete(&list, only);  // the head
  EXPECT_EQ(Words(&list), (std::vector<intptr_t>{10, 11, 12, 13, 14}));
  List_MoveAfter(&list, n[3], n[0]);
  EXPECT_EQ(Words(&list), (std::vector<intptr_t>{11, 12, 13, 10, 14}));
  List_MoveAfter(&list, 0, n[4]);
  EXPECT_EQ(Words(&list), (std::vector<intptr_t>{14, 11, 12, 13, 10}));
  List_MoveAfter(&list, n[2], n[2]);  // next to itself: stays
  List_LinkBefore(&list, n[1], n[1], nullptr);
  EXPECT_EQ(Words(&list), (std::vector<intptr_t>{14, 11, 12, 13, 10}));
  List_LinkAfter(&list, 0, n[0], nullptr);  // linking a linked node moves it
  EXPECT_EQ(Words(&list), (std::vector<intptr_t>{10, 14, 11, 12, 13}));
  Arena_DestroyPool(&list);
}

// A reference node that is not in the list refuses the link: a linked node stays where it was, and an
// insertion reports failure instead of leaving an allocated node outside the list.
TEST_F(ListTest, LinkingAtANodeOutsideTheListChangesNothing) {
  HandleList list;
  ASSERT_EQ(List_InitWords(&list), 1);
  ArenaHandle a = List_InsertWordBefore(&list, 0, 1);
  List_InsertWordBefore(&list, 0, 2);
  ArenaHandle out = List_InsertWordBefore(&list, 0, 3);
  List_Unlink(&list, out);
  List_MoveAfter(&list, out, a);
  List_LinkBefore(&list, out, a, nullptr);
  List_LinkAfter(&list, out, a, nullptr);
  EXPECT_EQ(Words(&list), (std::vector<intptr_t>{1, 2}));
  const int32_t records = list.recordCount;
  EXPECT_EQ(List_InsertWordAfter(&list, out, 4), 0u);
  EXPECT_EQ(List_InsertWordBefore(&list, out, 5), 0u);
  intptr_t payload = 6;
  EXPECT_EQ(List_InsertAfter(&list, out, &payload), 0u);
  EXPECT_EQ(List_InsertBefore(&list, out, &payload), 0u);
  EXPECT_EQ(list.recordCount, records);
  EXPECT_EQ(Words(&list), (std::vector<intptr_t>{1, 2}));
  Arena_DestroyPool(&list);
}

// Freeing a list's pages in any of the ways the arena offers leaves an empty list that can be used
// again, never a head that names a freed node.
TEST_F(ListTest, ResetAndDestroyLeaveAnEmptyUsableList) {
  HandleList list;
  ASSERT_EQ(List_InitWords(&list), 1);
  for (int i = 0; i < 3; i++) List_InsertWordBefore(&list, 0, i);
  Arena_PoolReset(&list);
  EXPECT_EQ(list.head, 0u);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.recordCount, 0);
  EXPECT_NE(list.pageTable, nullptr);
  List_InsertWordBefore(&list, 0, 5);
  EXPECT_EQ(Words(&list), (std::vector<intptr_t>{5}));
  Arena_FreeAllPages(&list);
  EXPECT_EQ(list.count, 0);
  List_InsertWordBefore(&list, 0, 6);
  Arena_Destroy(&list);
  EXPECT_EQ(list.head, 0u);
  EXPECT_EQ(list.pageTable, nullptr);
  List_InsertWordAfter(&list, 0, 7);  // the table is made again on demand
  EXPECT_EQ(Words(&list), (std::vector<intptr_t>{7}));
  Arena_DestroyPool(&list);
}

TEST_F(ListTest, AReusedRecordCountsAsUnlinkedUntilLinked) {
  // Three nodes carve a page fully, so that the next record on it comes from the free list.
  HandleList list;
  ASSERT_EQ(List_Init(&list, 1300), 1);
  ASSERT_EQ(list.slotsPerPage, 3);
  ArenaHandle a = List_InsertBefore(&list, 0, nullptr);
  ArenaHandle b = List_InsertBefore(&list, 0, nullptr);
  ArenaHandle c = List_InsertBefore(&list, 0, nullptr);
  ArenaHandle d = List_InsertBefore(&list, 0, nullptr);
  ASSERT_EQ(Arena_PageIndex(d), 1);
  List_Delete(&list, a);
  List_Delete(&list, b);  // b's slot now holds the offset of a's in the page's free list
  void* record = nullptr;
  ArenaHandle fresh = Arena_PoolAlloc(&list, &record);
  ASSERT_EQ(fresh, b);
  EXPECT_EQ(static_cast<ListNodeLinks*>(record)->prev, 0u);
  List_Delete(&list, fresh);  // never linked: only the record goes
  EXPECT_EQ(CheckedNodes(&list), (std::vector<ArenaHandle>{c, d}));
  Arena_DestroyPool(&list);
}

TEST_F(ListTest, InlineAppendsLinkLikeTheCallInEveryCase) {
  // Three records a page, and a header wider than the links: the first append (empty list), slots
  // carved from the hint page, a new page (the hint page full), and freed slots on the hint page.
  for (bool inlineAppend : {false, true}) {
    HandleList list;
    ASSERT_EQ(List_InitEx(&list, 24, 1300), 1);
    ASSERT_EQ(list.slotsPerPage, 3);
    std::vector<ArenaHandle> expected;
    auto append = [&](int tag) {
      void* payload = nullptr;
      const ArenaHandle node =
          inlineAppend ? List_AppendNodeInline(&list, &payload) : List_AppendNode(&list, &payload);
      ASSERT_NE(node, 0u);
      EXPECT_EQ(payload, Arena_PoolPayload(&list, node));
      static_cast<char*>(payload)[1299] = static_cast<char>(tag);
      expected.push_back(node);
    };
    for (int i = 0; i < 5; i++) append(i);
    List_Delete(&list, expected[1]);
    List_Delete(&list, expected[0]);
    expected.erase(expected.begin(), expected.begin() + 2);
    for (int i = 5; i < 9; i++) append(i);
    EXPECT_EQ(CheckedNodes(&list), expected) << inlineAppend;
    std::vector<int> tags;
    for (ArenaHandle n : expected) tags.push_back(static_cast<char*>(Arena_PoolPayload(&list, n))[1299]);
    EXPECT_EQ(tags, (std::vector<int>{2, 3, 4, 5, 6, 7, 8})) << inlineAppend;
    Arena_DestroyPool(&list);
  }
}

// Handle chains: records of 1,344 bytes (three a page) with their link inside, at 1,000.
struct ChainRecord {
  int32_t tag;
  uint8_t filler[996];
  ArenaHandle link;
  uint8_t rest[340];
};
static_assert(sizeof(ChainRecord) == 1344);

std::vector<int32_t> ChainTags(HandleChain* chain) {
  std::vector<int32_t> tags;
  for (ArenaHandle n = chain->head; n && static_cast<int32_t>(tags.size()) <= chain->count;) {
    auto* r = static_cast<ChainRecord*>(Arena_Resolve(chain, n));
    tags.push_back(r->tag);
    n = r->link;
  }
  EXPECT_EQ(static_cast<int32_t>(tags.size()), chain->count);
  EXPECT_EQ(chain->recordCount, chain->count);
  return tags;
}

// Nodes go in at the front, newest first, each record filling its slot at the alignment; the node
// before one is found from the head or from a newer node, also after more nodes came in front;
// taking nodes out at the head, between others and at the oldest end keeps the rest linked, and a
// page whose last node goes is freed.
TEST_F(ListTest, ChainsTakeNodesAtTheFrontAndLetThemGoBehindTheNodeBefore) {
  HandleChain chain;
  EXPECT_EQ(Chain_Init(&chain, sizeof(ChainRecord), 64, 1342), 0) << "a link past the record";
  Arena_Destroy(&chain);
  ASSERT_EQ(Chain_Init(&chain, sizeof(ChainRecord), 64, offsetof(ChainRecord, link)), 1);
  EXPECT_EQ(chain.slotSize, static_cast<int16_t>(sizeof(ChainRecord)));
  EXPECT_EQ(chain.slotsPerPage, 3);
  std::vector<ArenaHandle> nodes;
  auto push = [&](int32_t tag) {
    void* record = nullptr;
    const ArenaHandle node = Chain_PushNode(&chain, &record);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(record, Arena_Resolve(&chain, node));
    EXPECT_EQ(Arena_PageOffset(node) % 64, 0);
    static_cast<ChainRecord*>(record)->tag = tag;
    nodes.push_back(node);
  };
  for (int32_t i = 0; i < 7; i++) push(i);
  EXPECT_EQ(ChainTags(&chain), (std::vector<int32_t>{6, 5, 4, 3, 2, 1, 0}));
  ArenaHandle newer = 99;
  EXPECT_TRUE(Chain_FindNewer(&chain, 0, nodes[6], &newer));
  EXPECT_EQ(newer, 0u) << "the head has none";
  EXPECT_TRUE(Chain_FindNewer(&chain, 0, nodes[2], &newer));
  EXPECT_EQ(newer, nodes[3]);
  EXPECT_TRUE(Chain_FindNewer(&chain, nodes[5], nodes[2], &newer));
  EXPECT_EQ(newer, nodes[3]);
  EXPECT_FALSE(Chain_FindNewer(&chain, nodes[2], nodes[5], &newer)) << "not behind the start";
  auto remove = [&](ArenaHandle node) {
    ArenaHandle before = 0;
    ASSERT_TRUE(Chain_FindNewer(&chain, 0, node, &before));
    Chain_Remove(&chain, before, before ? Arena_Resolve(&chain, before) : nullptr, node, Arena_Resolve(&chain, node));
  };
  remove(nodes[6]);
  remove(nodes[3]);
  remove(nodes[0]);
  EXPECT_EQ(ChainTags(&chain), (std::vector<int32_t>{5, 4, 2, 1}));
  EXPECT_FALSE(Chain_FindNewer(&chain, 0, nodes[3], &newer)) << "a node taken out";
  ShakeHeap();
  push(7);  // the first page's free slot, at the front
  EXPECT_EQ(Arena_PageIndex(nodes.back()), 0);
  EXPECT_EQ(ChainTags(&chain), (std::vector<int32_t>{7, 5, 4, 2, 1}));
  // Page 1 held 3, 4 and 5: with 3 gone, 4 and 5 free it.
  const int32_t pages = chain.pagesInUse;
  remove(nodes[4]);
  remove(nodes[5]);
  EXPECT_EQ(chain.pagesInUse, pages - 1);
  EXPECT_EQ(ChainTags(&chain), (std::vector<int32_t>{7, 2, 1}));
  Arena_Destroy(&chain);
  EXPECT_EQ(chain.head, 0u);
  EXPECT_EQ(chain.count, 0);
  EXPECT_EQ(chain.pagesInUse, 0);
}

TEST_F(ListTest, PayloadRecordsAreCopiedIn) {
  struct Item {
    int32_t id;
    char name[20];
  };
  HandleList list;
  ASSERT_EQ(List_Init(&list, sizeof(Item)), 1);
  Item first{1, "first"};
  Item second{2, "second"};
  ArenaHandle a = List_InsertAfter(&list, 0, &first);
  List_InsertAfter(&list, a, &second);
  ArenaHandle empty = List_InsertBefore(&list, a, nullptr);
  ShakeHeap();
  Item got;
  Arena_PoolRead(&list, List_GetAt(&list, 2), &got);
  EXPECT_EQ(got.id, 2);
  EXPECT_STREQ(got.name, "second");
  EXPECT_EQ(list.head, empty);
  Arena_DestroyPool(&list);

  // A header of its own, which must at least hold the links.
  HandleList wide;
  ASSERT_EQ(List_InitEx(&wide, 24, 4), 1);
  EXPECT_EQ(wide.headerSize, 24);
  List_InsertWordBefore(&wide, 0, 9);
  EXPECT_EQ(Words(&wide), (std::vector<intptr_t>{9}));
  Arena_DestroyPool(&wide);
  HandleList narrow;
  EXPECT_EQ(List_InitEx(&narrow, 4, 4), 0);
  Arena_DestroyPool(&narrow);
}

TEST_F(ListTest, IteratorWalksBothWaysAndPinsOnlyTheCurrentPage) {
  HandleList list;
  ASSERT_EQ(List_Init(&list, 1000), 1);
  const int32_t perPage = list.slotsPerPage;
  ASSERT_GE(perPage, 2);
  std::vector<ArenaHandle> nodes;
  for (int32_t i = 0; i < perPage + 2; i++) {
    int32_t payload[250] = {i};
    nodes.push_back(List_InsertBefore(&list, 0, payload));
  }
  ListIter iter;
  EXPECT_EQ(List_IterBegin(&list, 0, &iter), Arena_PoolPayload(&list, nodes[0]));
  MemHandle firstPage = iter.page;
  uint8_t* pinnedBase = PageBase(&list, 0);
  void* second = List_IterNext(&list, &iter);  // same page: same pin
  EXPECT_EQ(iter.page, firstPage);
  EXPECT_EQ(*static_cast<int32_t*>(second), 1);
  ShakeHeap();
  EXPECT_EQ(PageBase(&list, 0), pinnedBase);  // pinned: it did not move

  std::vector<int32_t> seen = {0, 1};
  for (void* p = List_IterNext(&list, &iter); p; p = List_IterNext(&list, &iter)) seen.push_back(*static_cast<int32_t*>(p));
  ASSERT_EQ(static_cast<int32_t>(seen.size()), perPage + 2);
  for (int32_t i = 0; i < perPage + 2; i++) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(iter.node, nodes.back());  // at the end the iterator stays
  EXPECT_NE(iter.page, firstPage);     // the pin moved with it
  ShakeHeap();
  EXPECT_NE(PageBase(&list, 0), pinnedBase);  // page 0 is free to move again

  int32_t expect = perPage + 1;
  for (void* p = List_IterLast(&list, &iter); p; p = List_IterPrev(&list, &iter)) EXPECT_EQ(*static_cast<int32_t*>(p), expect--);
  EXPECT_EQ(expect, -1);
  EXPECT_EQ(iter.node, list.head);
  EXPECT_NE(List_IterSeek(&list, nodes[perPage], &iter), nullptr);
  EXPECT_NE(List_IterFirst(&list, &iter), nullptr);
  List_IterEnd(&list, &iter);
  EXPECT_EQ(iter.page, nullptr);

  HandleList empty;
  ASSERT_EQ(List_InitWords(&empty), 1);
  EXPECT_EQ(List_IterBegin(&empty, 0, &iter), nullptr);
  List_IterEnd(&empty, &iter);
  Arena_DestroyPool(&empty);
  Arena_DestroyPool(&list);
}

}  // namespace

namespace {

// When the heap is full, every arena allocation gives 0 and leaves its store as it was; after a page
// comes free, allocation works again.
using ArenaOutOfMemoryTest = HeapTest;

TEST_F(ArenaOutOfMemoryTest, FailedAllocationsChangeNothing) {
  StartHeap(kMB / 2);  // no growth policy: the heap cannot grow
  Arena arena;
  ASSERT_EQ(Arena_InitPages(&arena), 1);
  HandleList list;
  ASSERT_EQ(List_InitWords(&list), 1);
  Tree tree;
  ASSERT_EQ(Tree_Init(&tree), 1);
  RecordPool pool;
  ASSERT_EQ(Arena_InitPoolPlain(&pool, 2000), 1);
  std::vector<ArenaHandle> records;
  for (;;) {
    ArenaHandle h = Arena_PoolAllocHandle(&pool);
    if (!h) break;
    Arena_PoolSetWord(&pool, h, static_cast<intptr_t>(records.size()));
    records.push_back(h);
  }
  ASSERT_GT(records.size(), 10u);
  Mem_SetDebugMoveAll(1);
  const int32_t pages = pool.pagesInUse;
  EXPECT_EQ(Arena_PoolAllocHandle(&pool), 0u);
  EXPECT_EQ(pool.recordCount, static_cast<int32_t>(records.size()));
  EXPECT_EQ(pool.pagesInUse, pages);

  while (List_InsertWordBefore(&list, 0, 1)) {
  }
  const int32_t count = list.count;
  EXPECT_EQ(List_InsertWordAfter(&list, 0, 2), 0u);
  EXPECT_EQ(list.count, count);
  EXPECT_EQ(static_cast<int32_t>(CheckedNodes(&list).size()), count);
  Arena_Destroy(&list);
  HandleChain chain;
  ASSERT_EQ(Chain_Init(&chain, 64, 64, 0), 1);
  void* record = nullptr;
  while (Chain_PushNode(&chain, &record)) {
  }
  EXPECT_EQ(record, nullptr);
  const int32_t linked = chain.count;
  const ArenaHandle head = chain.head;
  EXPECT_EQ(Chain_PushNode(&chain, &record), 0u);
  EXPECT_EQ(chain.count, linked);
  EXPECT_EQ(chain.recordCount, linked);
  EXPECT_EQ(chain.head, head);
  Arena_Destroy(&chain);
  while (Tree_NewNode(&tree, 1000)) {
  }
  const int32_t nodes = tree.recordCount;
  EXPECT_EQ(Tree_NewNode(&tree, 8), 0u);
  EXPECT_EQ(tree.recordCount, nodes);
  Arena_Destroy(&tree);
  EXPECT_EQ(Arena_GetPage(&arena, Arena_MakeHandle(0, 0)), nullptr);
  EXPECT_EQ(arena.pagesInUse, 0);
  EXPECT_EQ(Arena_GetPage(&arena, 0x80000000u), nullptr);  // beyond any page index
  Arena_Destroy(&arena);

  for (size_t i = 0; i < records.size(); i++) ASSERT_EQ(Arena_PoolGetWord(&pool, records[i]), static_cast<intptr_t>(i));
  Arena_PoolFree(&pool, records[0]);
  Arena_PoolFree(&pool, records[1]);  // both records of page 0: the page goes
  EXPECT_EQ(pool.pagesInUse, pages - 1);
  ArenaHandle again = Arena_PoolAllocHandle(&pool);
  EXPECT_EQ(again, Arena_MakeHandle(0, POOL_FIRST_SLOT));
  Arena_DestroyPool(&pool);
}

}  // namespace
