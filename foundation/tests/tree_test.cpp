// Arena heaps and the node tree.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/heap/arena_heap.h"
#include "foundation/tests/arena_test_support.h"
#include "foundation/containers/tree.h"

namespace {

using ArenaHeapAllocTest = ArenaHeapTest;

HeapPageHeader* HeapHeader(ArenaHeap* heap, int32_t page) {
  return static_cast<HeapPageHeader*>(Arena_Resolve(heap, Arena_MakeHandle(page, 0)));
}

TEST_F(ArenaHeapAllocTest, BlockLimitsFollowFromThePageAndPrefix) {
  // The page keeps an aligned 4-byte header; a tree record carries its links and the size word.
  EXPECT_EQ(ARENA_HEAP_FIRST_BLOCK, Arena_RoundUp(4));
  EXPECT_EQ(ARENA_HEAP_MAX_BLOCK, 4096 - ARENA_HEAP_FIRST_BLOCK);
  EXPECT_EQ(TREE_PAYLOAD_OFFSET, Arena_RoundUp(static_cast<int32_t>(sizeof(TreeNode))) + ARENA_ALIGN);
  EXPECT_EQ(sizeof(TreeNode), 16u);

  Tree tree;
  ASSERT_EQ(Tree_Init(&tree), 1);
  EXPECT_EQ(tree.prefixSize, TREE_PAYLOAD_OFFSET);
  ArenaHandle big = Tree_NewNode(&tree, TREE_MAX_PAYLOAD);
  ASSERT_NE(big, 0u);
  EXPECT_EQ(Arena_PageOffset(big), ARENA_HEAP_FIRST_BLOCK);
  EXPECT_EQ(Arena_HeapBlockSize(&tree, big), ARENA_HEAP_MAX_BLOCK);
  EXPECT_EQ(Tree_NewNode(&tree, TREE_MAX_PAYLOAD + 1), 0u);
  EXPECT_EQ(Tree_NewNode(&tree, -1), 0u);
  Arena_Destroy(&tree);

  ArenaHeap plain;
  ASSERT_EQ(Arena_InitHeapPlain(&plain), 1);
  EXPECT_EQ(plain.prefixSize, ARENA_HEAP_SIZE_WORD);
  EXPECT_NE(Arena_HeapAllocHandle(&plain, ARENA_HEAP_MAX_BLOCK - ARENA_HEAP_SIZE_WORD), 0u);
  EXPECT_EQ(Arena_HeapAllocHandle(&plain, ARENA_HEAP_MAX_BLOCK - ARENA_HEAP_SIZE_WORD + 1), 0u);
  ArenaHandle zero = Arena_HeapAllocHandle(&plain, 0);
  EXPECT_EQ(Arena_HeapBlockSize(&plain, zero), ARENA_HEAP_SIZE_WORD);
  Arena_Destroy(&plain);
}

// A free block is cut only when more than max(prefix, one word) bytes would remain; otherwise the
// record takes all of it and reports the larger size.
TEST_F(ArenaHeapAllocTest, SplitOnlyWhenTheRestIsWorthKeeping) {
  struct Case {
    int32_t callerPrefix;
    int32_t rest;  // bytes of the page's free block left beside the record
    bool split;
  } cases[] = {
      {0, 16, true}, {0, 8, false}, {0, 0, false},      // keep = one word
      {16, 32, true}, {16, 24, false}, {16, 16, false},  // keep = prefix of 24
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "prefix " << c.callerPrefix << " rest " << c.rest);
    ArenaHeap heap;
    ASSERT_EQ(Arena_InitHeap(&heap, c.callerPrefix), 1);
    int32_t block = ARENA_HEAP_MAX_BLOCK - c.rest;
    ArenaHandle h = Arena_HeapAllocHandle(&heap, block - heap.prefixSize);
    ASSERT_NE(h, 0u);
    HeapPageHeader* header = HeapHeader(&heap, 0);
    if (c.split) {
      // Cut from the end: the free block keeps its place at the start of the page.
      EXPECT_EQ(Arena_HeapBlockSize(&heap, h), block);
      EXPECT_EQ(Arena_PageOffset(h), ARENA_PAGE_SIZE - block);
      EXPECT_EQ(header->freeCount, 1);
      EXPECT_EQ(header->firstFree, ARENA_HEAP_FIRST_BLOCK);
    } else {
      EXPECT_EQ(Arena_HeapBlockSize(&heap, h), ARENA_HEAP_MAX_BLOCK);
      EXPECT_EQ(Arena_PageOffset(h), ARENA_HEAP_FIRST_BLOCK);
      EXPECT_EQ(header->freeCount, 0);
      EXPECT_EQ(header->firstFree, ARENA_HEAP_LIST_END);
    }
    Arena_Destroy(&heap);
  }
}

TEST_F(ArenaHeapAllocTest, FreedNeighboursMergeAndAnEmptyPageIsFreed) {
  ArenaHeap heap;
  ASSERT_EQ(Arena_InitHeapPlain(&heap), 1);
  // Records are cut from the end of the free block: a lies highest, d lowest.
  ArenaHandle a = Arena_HeapAllocHandle(&heap, 100);
  ArenaHandle b = Arena_HeapAllocHandle(&heap, 100);
  ArenaHandle c = Arena_HeapAllocHandle(&heap, 100);
  ArenaHandle d = Arena_HeapAllocHandle(&heap, 100);
  ASSERT_LT(Arena_PageOffset(b), Arena_PageOffset(a));
  HeapPageHeader* header = HeapHeader(&heap, 0);
  EXPECT_EQ(header->freeCount, 1);
  Arena_HeapFree(&heap, b);  // between a and c: a new free block
  EXPECT_EQ(header->freeCount, 2);
  Arena_HeapFree(&heap, a);  // joins b's block (the record after it)
  EXPECT_EQ(header->freeCount, 2);
  Arena_HeapFree(&heap, d);  // joins the page's first free block (the block before it)
  EXPECT_EQ(header->freeCount, 2);
  EXPECT_EQ(heap.recordCount, 1);
  ArenaHandle e = Arena_HeapAllocHandle(&heap, 100);  // first fit: the low block, cut from its end
  EXPECT_EQ(e, d);
  Arena_HeapFree(&heap, e);
  Arena_HeapFree(&heap, c);  // joins both sides; the page is empty and goes
  EXPECT_EQ(heap.recordCount, 0);
  EXPECT_EQ(heap.pagesInUse, 0);
  EXPECT_EQ(Arena_HeapAllocHandle(&heap, 100), a);  // a new page 0 again
  Arena_Destroy(&heap);
}

TEST_F(ArenaHeapAllocTest, SearchReusesLowPagesAndFreedPageIndexes) {
  ArenaHeap heap;
  ASSERT_EQ(Arena_InitHeapPlain(&heap), 1);
  // Two such records fill a page.
  const int32_t half = ((ARENA_HEAP_MAX_BLOCK / 2) & ~(ARENA_ALIGN - 1)) - ARENA_HEAP_SIZE_WORD;
  std::vector<ArenaHandle> records;
  for (int i = 0; i < 6; i++) records.push_back(Arena_HeapAllocHandle(&heap, half));  // two per page
  EXPECT_EQ(Arena_PageIndex(records[5]), 2);
  EXPECT_EQ(heap.highestPage, Arena_MakeHandle(2, 0));

  Arena_HeapFree(&heap, records[2]);
  Arena_HeapFree(&heap, records[3]);  // page 1 is empty and freed
  EXPECT_EQ(Arena_Resolve(&heap, Arena_MakeHandle(1, 0)), nullptr);
  Arena_HeapFree(&heap, records[0]);  // room on page 0 again
  EXPECT_EQ(Arena_PageIndex(Arena_HeapAllocHandle(&heap, half)), 0);
  // No page has room: the first missing page index is used before a new highest page.
  EXPECT_EQ(Arena_PageIndex(Arena_HeapAllocHandle(&heap, 64)), 1);
  EXPECT_EQ(Arena_PageIndex(Arena_HeapAllocHandle(&heap, ARENA_HEAP_MAX_BLOCK - 16)), 3);
  Arena_Destroy(&heap);
}

TEST_F(ArenaHeapAllocTest, ReadAndWriteStayInsideThePayload) {
  ArenaHeap heap;
  ASSERT_EQ(Arena_InitHeapPlain(&heap), 1);
  ArenaHandle h = Arena_HeapAllocHandle(&heap, 20);
  ArenaHandle next = Arena_HeapAllocHandle(&heap, 8);
  ASSERT_EQ(Arena_HeapWrite(&heap, next, 0, 8, "neighbor"), 1);
  const int32_t room = Arena_HeapBlockSize(&heap, h) - heap.prefixSize;
  EXPECT_GE(room, 20);
  EXPECT_EQ(Arena_HeapWrite(&heap, h, 4, 5, "hello"), 1);
  ShakeHeap();
  char got[6] = {};
  EXPECT_EQ(Arena_HeapRead(&heap, h, 4, 5, got), 1);
  EXPECT_STREQ(got, "hello");
  struct Range {
    int32_t offset, length;
  } refused[] = {{-1, 1}, {0, -1}, {0, room + 1}, {room, 1}, {1, INT32_MAX}};
  for (const Range& r : refused) EXPECT_EQ(Arena_HeapWrite(&heap, h, r.offset, r.length, "xxxxxxxx"), 0);
  EXPECT_EQ(Arena_HeapWrite(&heap, h, room, 0, ""), 1);
  char neighbour[9] = {};
  Arena_HeapRead(&heap, next, 0, 8, neighbour);
  EXPECT_STREQ(neighbour, "neighbor");
  Arena_Destroy(&heap);
}

// ---- Trees ----

class TreeTest : public ArenaHeapTest {
 protected:
  void SetUp() override {
    ArenaHeapTest::SetUp();
    ASSERT_EQ(Tree_Init(&tree_), 1);
  }
  void TearDown() override {
    Arena_Destroy(&tree_);
    ArenaHeapTest::TearDown();
  }

  // A node whose payload holds a name.
  ArenaHandle Make(const char* name) {
    ArenaHandle node = Tree_NewNode(&tree_, 16);
    std::strncpy(static_cast<char*>(Tree_GetPayload(&tree_, node)), name, 15);
    names_.emplace_back(node, name);
    return node;
  }
  std::string Name(ArenaHandle node) const {
    for (auto& [n, name] : names_) {
      if (n == node) return name;
    }
    return node ? "?" : "-";
  }
  TreeNode* Links(ArenaHandle node) { return Tree_GetNode(&tree_, node); }

  // The children of a node, checking the sibling rules on the way.
  std::string Children(ArenaHandle parent) {
    std::string out;
    ArenaHandle first = Links(parent)->firstChild;
    ArenaHandle prev = 0;
    for (ArenaHandle c = first; c; c = Links(c)->nextSibling) {
      EXPECT_EQ(Links(c)->parent, parent);
      if (prev) {
        EXPECT_EQ(Links(c)->prevSibling, prev);
      }
      prev = c;
      out += Name(c);
    }
    if (first) {
      EXPECT_EQ(Links(first)->prevSibling, prev);  // the first child names the last
    }
    EXPECT_EQ(Tree_LastChild(&tree_, parent), prev);
    return out;
  }

  // r(a(a1 a2) b c(c1(c11)))
  void BuildSample() {
    r = Make("r");
    a = Make("a");
    a1 = Make("a1");
    a2 = Make("a2");
    b = Make("b");
    c = Make("c");
    c1 = Make("c1");
    c11 = Make("c11");
    Tree_SetRoot(&tree_, r);
    Tree_InsertBefore(&tree_, r, 0, a);
    Tree_InsertBefore(&tree_, r, 0, b);
    Tree_InsertBefore(&tree_, r, 0, c);
    Tree_InsertBefore(&tree_, a, 0, a1);
    Tree_InsertBefore(&tree_, a, 0, a2);
    Tree_InsertBefore(&tree_, c, 0, c1);
    Tree_InsertBefore(&tree_, c1, 0, c11);
  }

  Tree tree_;
  std::vector<std::pair<ArenaHandle, std::string>> names_;
  ArenaHandle r = 0, a = 0, a1 = 0, a2 = 0, b = 0, c = 0, c1 = 0, c11 = 0;
};

TEST_F(TreeTest, NewNodesAreDetachedWithAZeroedPayload) {
  ArenaHandle raw = Tree_NewNodeRaw(&tree_, 40);
  std::memset(Tree_GetPayload(&tree_, raw), 0xAB, 40);
  Arena_HeapFree(&tree_, raw);
  ArenaHandle node = Tree_NewNode(&tree_, 40);
  ASSERT_EQ(node, raw);  // the same block again
  TreeNode* links = Links(node);
  EXPECT_EQ(links->prevSibling, node);
  EXPECT_EQ(links->nextSibling | links->parent | links->firstChild, 0u);
  EXPECT_EQ(static_cast<uint8_t*>(Tree_GetPayload(&tree_, node)) - static_cast<uint8_t*>(Arena_Resolve(&tree_, node)),
            TREE_PAYLOAD_OFFSET);
  const uint8_t* payload = static_cast<uint8_t*>(Tree_GetPayload(&tree_, node));
  for (int i = 0; i < 40; i++) ASSERT_EQ(payload[i], 0);
  EXPECT_EQ(Tree_IsLinked(&tree_, node), 0);
  EXPECT_EQ(Tree_PrevSibling(&tree_, node), 0u);

  intptr_t words[2] = {11, 22};
  std::memcpy(Tree_GetPayload(&tree_, node), words, sizeof words);
  EXPECT_EQ(Tree_GetPayloadWord1(&tree_, node), 22);
}

TEST_F(TreeTest, InsertionAndUnlinkKeepTheSiblingRules) {
  ArenaHandle p = Make("p");
  ArenaHandle x = Make("x");
  ArenaHandle y = Make("y");
  ArenaHandle z = Make("z");
  ArenaHandle w = Make("w");
  Tree_SetRoot(&tree_, p);
  ASSERT_EQ(Tree_InsertBefore(&tree_, p, 0, x), 1);  // only child: its own previous sibling
  EXPECT_EQ(Links(x)->prevSibling, x);
  EXPECT_EQ(Children(p), "x");
  Tree_InsertBefore(&tree_, p, 0, z);  // before 0: last
  Tree_InsertAfter(&tree_, p, x, y);   // after a sibling
  EXPECT_EQ(Children(p), "xyz");
  Tree_InsertAfter(&tree_, p, 0, w);  // after 0: first
  EXPECT_EQ(Children(p), "wxyz");
  Tree_InsertBefore(&tree_, p, w, z);  // before the first child: moves z to the front
  EXPECT_EQ(Children(p), "zwxy");
  Tree_InsertAfter(&tree_, p, y, w);  // after the last child
  EXPECT_EQ(Children(p), "zxyw");

  Tree_Unlink(&tree_, w);  // the last child of four: the new last is named by the first
  EXPECT_EQ(Children(p), "zxy");
  EXPECT_EQ(Links(z)->prevSibling, y);
  EXPECT_EQ(Links(w)->prevSibling, w);
  EXPECT_EQ(Links(w)->parent | Links(w)->nextSibling, 0u);
  Tree_Unlink(&tree_, z);  // the first child
  EXPECT_EQ(Children(p), "xy");
  Tree_Unlink(&tree_, w);  // detached: nothing happens
  Tree_Unlink(&tree_, y);
  Tree_Unlink(&tree_, x);
  EXPECT_EQ(Children(p), "");
  EXPECT_EQ(Links(p)->firstChild, 0u);

  Tree_Unlink(&tree_, p);  // the root
  EXPECT_EQ(tree_.root, 0u);
}

TEST_F(TreeTest, UnlinkingTheLastOfThreeMakesTheMiddleTheLast) {
  BuildSample();
  Tree_Unlink(&tree_, c);
  EXPECT_EQ(Children(r), "ab");
  EXPECT_EQ(Links(a)->prevSibling, b);
  EXPECT_EQ(Tree_PrevSibling(&tree_, a), 0u);
  EXPECT_EQ(Tree_PrevSibling(&tree_, b), a);
  EXPECT_EQ(Tree_Depth(&tree_, c11), 2);  // c is detached now
  Tree_FreeSubtree(&tree_, c);
}

TEST_F(TreeTest, BadInsertionsChangeNothing) {
  BuildSample();
  EXPECT_EQ(Tree_InsertBefore(&tree_, r, a1, c), 0);  // a1 is not a child of r
  EXPECT_EQ(Tree_InsertAfter(&tree_, a, a1, a1), 0);  // next to itself
  EXPECT_EQ(Tree_InsertAfter(&tree_, a, 0, a), 0);    // under itself
  EXPECT_EQ(Tree_InsertBefore(&tree_, 0, 0, a), 0);
  EXPECT_EQ(Children(r), "abc");
  EXPECT_EQ(Children(a), "a1a2");
  // Moving the root under another tree's node takes it out of the root slot.
  ArenaHandle top = Make("top");
  Tree_InsertBefore(&tree_, top, 0, r);
  EXPECT_EQ(tree_.root, 0u);
  Tree_SetRoot(&tree_, top);
  EXPECT_EQ(Tree_Depth(&tree_, c11), 4);
}

TEST_F(TreeTest, DocumentOrderOfPositions) {
  BuildSample();
  struct Case {
    ArenaHandle* x;
    int32_t fx;
    ArenaHandle* y;
    int32_t fy;
    int32_t expected;
  } cases[] = {
      {&a, 1, &a, 0, TREE_POS_BEFORE},   {&a, 0, &a, 1, TREE_POS_AFTER},    {&a, 1, &a, 1, TREE_POS_SAME},
      {&r, 1, &c11, 1, TREE_POS_BEFORE}, {&r, 0, &c11, 0, TREE_POS_AFTER},  {&c11, 1, &r, 1, TREE_POS_AFTER},
      {&c11, 0, &r, 0, TREE_POS_BEFORE}, {&a1, 0, &b, 1, TREE_POS_BEFORE},  {&c11, 1, &a2, 0, TREE_POS_AFTER},
      {&a2, 1, &c1, 1, TREE_POS_BEFORE}, {&b, 0, &a, 0, TREE_POS_AFTER},    {&a1, 1, &a2, 1, TREE_POS_BEFORE},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Tree_ComparePosition(&tree_, *k.x, k.fx, *k.y, k.fy), k.expected)
        << Name(*k.x) << k.fx << " vs " << Name(*k.y) << k.fy;
  }
  ArenaHandle loner = Make("loner");
  ArenaHandle other = Make("other");
  ArenaHandle otherChild = Make("otherChild");
  Tree_InsertBefore(&tree_, other, 0, otherChild);
  EXPECT_EQ(Tree_ComparePosition(&tree_, a1, 1, loner, 1), TREE_POS_UNRELATED);
  EXPECT_EQ(Tree_ComparePosition(&tree_, otherChild, 1, c11, 1), TREE_POS_UNRELATED);
  EXPECT_EQ(Tree_ComparePosition(&tree_, 0, 1, a, 1), TREE_POS_UNRELATED);
  EXPECT_EQ(Tree_ComparePosition(&tree_, a, 1, 0, 1), TREE_POS_UNRELATED);
  ArenaHandle x = 0, y = 0;
  Tree_AlignDepth(&tree_, c11, b, &x, &y);
  EXPECT_EQ(x, c);
  EXPECT_EQ(y, b);
}

struct Step {
  std::string name;
  int32_t phase;
  int32_t moved;
  bool operator==(const Step&) const = default;
};

TEST_F(TreeTest, WalkerStepsThroughDocumentOrderBothWays) {
  BuildSample();
  auto walk = [&](ArenaHandle start, bool reverse, int limit) {
    std::string out;
    TreeWalker walker;
    Tree_WalkBegin(&walker, start, 1);
    for (int i = 0; i < limit && (limit < 50 || !Tree_WalkAtEnd(&walker, start, 0)); i++) {
      ArenaHandle node;
      int32_t phase;
      int32_t moved = reverse ? Tree_WalkPrev(&walker, &tree_, &node, &phase)
                              : Tree_WalkNext(&walker, &tree_, &node, &phase);
      out += phase ? "+" : "-";
      out += Name(node);
      out += moved > 0 ? "v " : moved < 0 ? "^ " : " ";
    }
    return out;
  };
  EXPECT_EQ(walk(a, false, 50), "+a +a1v -a1 +a2 -a2 -a^ ");
  EXPECT_EQ(walk(c, true, 50), "+c +c1v +c11v -c11 -c1^ -c^ ");
  // The walker has no end of its own: without the end test it goes on to the siblings and up.
  EXPECT_EQ(walk(a1, false, 6), "+a1 -a1 +a2 -a2 -a^ +b ");
  EXPECT_EQ(walk(r, false, 50),
            "+r +av +a1v -a1 +a2 -a2 -a^ +b -b +c +c1v +c11v -c11 -c1^ -c^ -r^ ");

  // Reset: the next step reports the node being left, so its children are skipped.
  TreeWalker walker;
  Tree_WalkBegin(&walker, a, 1);
  ArenaHandle node;
  int32_t phase;
  Tree_WalkNext(&walker, &tree_, &node, &phase);
  Tree_WalkReset(&walker);
  EXPECT_EQ(Tree_WalkNext(&walker, &tree_, &node, &phase), 0);
  EXPECT_EQ(node, a);
  EXPECT_EQ(phase, 0);
  EXPECT_TRUE(Tree_WalkAtEnd(&walker, a, 0));
  Tree_WalkNext(&walker, &tree_, &node, &phase);
  EXPECT_EQ(node, b);
  Tree_WalkBeginLeaving(&walker, c1);
  EXPECT_FALSE(Tree_WalkAtEnd(&walker, c1, 0));  // not started yet
}

struct VisitLog {
  std::vector<std::pair<ArenaHandle, int32_t>> calls;
  ArenaHandle stopAt = 0;
  int32_t answerAtStop = 0;
  bool payloadSeen = false;
  bool payloadMissing = false;
};

int32_t LogVisit(ArenaHandle node, int32_t phase, void* payload, void* context) {
  VisitLog* log = static_cast<VisitLog*>(context);
  log->calls.emplace_back(node, phase);
  (payload ? log->payloadSeen : log->payloadMissing) = true;
  return node == log->stopAt && phase == 1 ? log->answerAtStop : 0;
}

TEST_F(TreeTest, VisitorModesAndAnswers) {
  BuildSample();
  auto visit = [&](int32_t mode, ArenaHandle start, ArenaHandle stopAt, int32_t answer, int32_t* result,
                   ArenaHandle* found, VisitLog* log) {
    log->stopAt = stopAt;
    log->answerAtStop = answer;
    *result = Tree_Visit(&tree_, mode, start, LogVisit, log, found);
    std::string out;
    for (auto& [n, phase] : log->calls) {
      out += phase ? "+" : "-";
      out += Name(n);
      out += " ";
    }
    return out;
  };
  int32_t result;
  ArenaHandle found;
  {
    VisitLog log;
    EXPECT_EQ(visit(TREE_VISIT_ENTERING, c, 0, 0, &result, &found, &log), "+c +c1 +c11 ");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(found, 0u);
    EXPECT_TRUE(log.payloadSeen);
    EXPECT_FALSE(log.payloadMissing);
  }
  {
    VisitLog log;  // mode 0 reports both phases without payloads
    EXPECT_EQ(visit(TREE_VISIT_ALL_NO_PAYLOAD, a, 0, 0, &result, &found, &log), "+a +a1 -a1 +a2 -a2 -a ");
    EXPECT_FALSE(log.payloadSeen);
  }
  {
    VisitLog log;  // 2 skips the children of the node
    EXPECT_EQ(visit(TREE_VISIT_ALL, 0, a, 2, &result, &found, &log),
              "+r +a +b -b +c +c1 +c11 -c11 -c1 -c -r ");
  }
  {
    VisitLog log;  // 2 at the start node: nothing further
    EXPECT_EQ(visit(TREE_VISIT_ALL, c, c, 2, &result, &found, &log), "+c ");
    EXPECT_EQ(result, 0);
  }
  {
    VisitLog log;  // 1 stops and hands the node back
    EXPECT_EQ(visit(TREE_VISIT_ENTERING, r, c1, 1, &result, &found, &log), "+r +a +a1 +a2 +b +c +c1 ");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(found, c1);
  }
  {
    VisitLog log;  // upward: the node and its ancestors, the root never tested
    EXPECT_EQ(visit(TREE_VISIT_UPWARD, c11, 0, 0, &result, &found, &log), "-c11 -c1 -c ");
    EXPECT_EQ(result, 0);
    VisitLog atRoot;
    EXPECT_EQ(visit(TREE_VISIT_UPWARD, r, 0, 0, &result, &found, &atRoot), "");
  }
  EXPECT_EQ(Tree_Visit(&tree_, TREE_VISIT_ALL, r, nullptr, nullptr, &found), 0);
}

int32_t IsNamedC(ArenaHandle, int32_t, void* payload, void*) { return std::strcmp(static_cast<char*>(payload), "c") == 0; }

TEST_F(TreeTest, FindUpwardPinsAndStopsBeforeTheRoot) {
  BuildSample();
  ArenaHandle found = 1;
  EXPECT_EQ(Tree_FindUpward(&tree_, c11, IsNamedC, nullptr, &found), 1);
  EXPECT_EQ(found, c);
  EXPECT_EQ(Tree_FindUpward(&tree_, a2, IsNamedC, nullptr, &found), 0);
  EXPECT_EQ(found, 0u);
}

TEST_F(TreeTest, CursorMovesAmongSiblingsAndChildren) {
  BuildSample();
  TreeCursor cursor;
  ASSERT_EQ(Tree_CursorInit(&tree_, 0, &cursor), 1);  // the root
  EXPECT_EQ(cursor.node, r);
  EXPECT_EQ(Tree_CursorPrev(&tree_, &cursor), nullptr);  // no parent
  char* p = static_cast<char*>(Tree_CursorFirstChild(&tree_, &cursor));
  EXPECT_STREQ(p, "a");
  EXPECT_EQ(p, Tree_GetPayload(&tree_, a));
  EXPECT_EQ(Tree_CursorPrev(&tree_, &cursor), nullptr);  // a first child
  EXPECT_EQ(cursor.node, a);
  ShakeHeap();
  EXPECT_EQ(Tree_GetPayload(&tree_, a), p);  // pinned
  EXPECT_STREQ(static_cast<char*>(Tree_CursorLastChild(&tree_, &cursor)), "a2");
  EXPECT_EQ(Tree_CursorNext(&tree_, &cursor), nullptr);
  EXPECT_STREQ(static_cast<char*>(Tree_CursorPrev(&tree_, &cursor)), "a1");
  EXPECT_EQ(Tree_CursorFirstChild(&tree_, &cursor), nullptr);
  EXPECT_STREQ(static_cast<char*>(Tree_CursorMove(&tree_, c, &cursor)), "c");
  EXPECT_STREQ(static_cast<char*>(Tree_CursorPrev(&tree_, &cursor)), "b");
  List_IterEnd(&tree_, &cursor);
  EXPECT_EQ(cursor.page, nullptr);

  Tree empty;
  ASSERT_EQ(Tree_Init(&empty), 1);
  EXPECT_EQ(Tree_CursorInit(&empty, 0, &cursor), 0);
  Arena_Destroy(&empty);
}

TEST_F(TreeTest, FreeingAllPagesForgetsNodesAndRoot) {
  BuildSample();
  Arena_FreeAllPages(&tree_);
  EXPECT_EQ(tree_.root, 0u);
  EXPECT_EQ(tree_.recordCount, 0);
  ArenaHandle fresh = Make("fresh");
  ASSERT_NE(fresh, 0u);
  EXPECT_EQ(Arena_PageIndex(fresh), 0);
  Tree_SetRoot(&tree_, fresh);
  EXPECT_EQ(Tree_Depth(&tree_, fresh), 0);
}

struct FreeLog {
  Tree* tree;
  std::vector<ArenaHandle> order;
  bool allUnlinked = true;
};

void LogFree(Tree* tree, ArenaHandle node, void* context) {
  FreeLog* log = static_cast<FreeLog*>(context);
  log->order.push_back(node);
  TreeNode* links = Tree_GetNode(tree, node);
  if (links->parent || tree->root == node) log->allUnlinked = false;
}

TEST_F(TreeTest, FreeSubtreeGoesChildrenFirstAndFreesTheirPages) {
  BuildSample();
  FreeLog log{&tree_, {}, true};
  Tree_FreeSubtreeEx(&tree_, c, LogFree, &log);
  EXPECT_EQ(log.order, (std::vector<ArenaHandle>{c11, c1, c}));
  EXPECT_TRUE(log.allUnlinked);
  EXPECT_EQ(Children(r), "ab");
  log.order.clear();
  Tree_FreeSubtreeEx(&tree_, r, LogFree, &log);
  EXPECT_EQ(log.order, (std::vector<ArenaHandle>{a1, a2, a, b, r}));
  EXPECT_EQ(tree_.root, 0u);
  EXPECT_EQ(tree_.recordCount, 0);
  EXPECT_EQ(tree_.pagesInUse, 0);
}

struct DeepFree {
  Tree* tree;
  ArenaHandle top;
};

void* FreeOnSmallStack(void* argument) {
  DeepFree* job = static_cast<DeepFree*>(argument);
  Tree_FreeSubtree(job->tree, job->top);
  return nullptr;
}

// Outside documents can nest deeply: freeing must not need stack in proportion to the depth. The free
// runs on a thread whose stack is far too small for one frame per level.
TEST_F(TreeTest, VeryDeepTreesAreFreedWithoutExhaustingTheStack) {
  const int kDepth = 20000;
  Mem_SetDebugMoveAll(0);  // building is not under test; moving every page per node would be slow
  ArenaHandle top = Tree_NewNode(&tree_, 0);
  Tree_SetRoot(&tree_, top);
  ArenaHandle parent = top;
  for (int i = 0; i < kDepth; i++) {
    ArenaHandle child = Tree_NewNode(&tree_, 0);
    ASSERT_NE(child, 0u);
    Tree_InsertBefore(&tree_, parent, 0, child);
    parent = child;
  }
  EXPECT_EQ(Tree_Depth(&tree_, parent), kDepth);
  Mem_SetDebugMoveAll(1);

  DeepFree job{&tree_, top};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 128 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, FreeOnSmallStack, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(tree_.recordCount, 0);
  EXPECT_EQ(tree_.pagesInUse, 0);
  EXPECT_EQ(tree_.root, 0u);
}

}  // namespace
