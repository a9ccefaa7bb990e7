// A seeded random mix of record-pool, handle-list, arena-heap and tree operations among movable and
// fixed heap blocks, checked against plain shadow models after every step, on a heap that moves every
// unlocked block at each allocation and may grow into extra regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

#include "foundation/containers/handle_list.h"
#include "foundation/heap/mem.h"
#include "foundation/heap/record_pool.h"
#include "foundation/tests/arena_test_support.h"
#include "foundation/containers/tree.h"

namespace {

constexpr int32_t kPrimarySize = 3 * kMB;
constexpr int kOperations = 100000;
constexpr int32_t kPoolRecord = 40;

// Content derived from an id, so that every copy can be checked against its id alone. Of large
// blocks only the first and last bytes are written and checked.
constexpr int32_t kCheckedEnds = 256;

uint8_t ByteFor(uint64_t id, int32_t i) { return static_cast<uint8_t>((id * 131 + i * 7) >> (i % 3)); }

template <typename Visit>
bool ForCheckedBytes(int32_t length, Visit visit) {
  for (int32_t i = 0; i < length; i++) {
    if (i == kCheckedEnds && length > 2 * kCheckedEnds) i = length - kCheckedEnds;
    if (!visit(i)) return false;
  }
  return true;
}
void Fill(uint8_t* bytes, int32_t length, uint64_t id) {
  ForCheckedBytes(length, [&](int32_t i) { return bytes[i] = ByteFor(id, i), true; });
}
bool Matches(const uint8_t* bytes, int32_t length, uint64_t id) {
  return ForCheckedBytes(length, [&](int32_t i) { return bytes[i] == ByteFor(id, i); });
}
// The checked bytes of a block filled at length that lie below kept.
bool MatchesBelow(const uint8_t* bytes, int32_t length, int32_t kept, uint64_t id) {
  return ForCheckedBytes(length, [&](int32_t i) { return i >= kept || bytes[i] == ByteFor(id, i); });
}

struct ListPayload {
  int64_t id;
  int64_t check;
};

struct TreePayload {
  uint64_t id;
  uint64_t twice;
};

// Shadow entries keyed by handle, with a uniformly random pick.
template <typename Value>
struct Sampled {
  std::vector<ArenaHandle> keys;
  std::unordered_map<ArenaHandle, Value> values;

  size_t size() const { return keys.size(); }
  bool empty() const { return keys.empty(); }
  bool Has(ArenaHandle key) const { return values.count(key) != 0; }
  void Add(ArenaHandle key, Value value) {
    keys.push_back(key);
    values[key] = value;
  }
  void EraseAt(size_t index) {
    values.erase(keys[index]);
    keys[index] = keys.back();
    keys.pop_back();
  }
  void Erase(ArenaHandle key) { EraseAt(std::find(keys.begin(), keys.end(), key) - keys.begin()); }
  Value& operator[](ArenaHandle key) { return values.at(key); }
};

// The tree's shadow: ordered children per node.
struct TreeModel {
  ArenaHandle root = 0;
  std::unordered_map<ArenaHandle, ArenaHandle> parent;
  std::unordered_map<ArenaHandle, std::vector<ArenaHandle>> children;
  Sampled<uint64_t> id;

  bool InSubtree(ArenaHandle node, ArenaHandle top) const {
    for (ArenaHandle n = node; n; n = parent.at(n)) {
      if (n == top) return true;
    }
    return false;
  }
  void Detach(ArenaHandle node) {
    ArenaHandle p = parent[node];
    if (p) {
      auto& siblings = children[p];
      siblings.erase(std::find(siblings.begin(), siblings.end(), node));
    }
    parent[node] = 0;
  }
  void Forget(ArenaHandle node, std::vector<ArenaHandle>* order) {
    for (ArenaHandle c : std::vector<ArenaHandle>(children[node])) Forget(c, order);
    order->push_back(node);
  }
  // Positions in document order: (node, 1) entering, (node, 0) leaving.
  void Walk(ArenaHandle node, std::vector<std::pair<ArenaHandle, int32_t>>* out) const {
    out->emplace_back(node, 1);
    for (ArenaHandle c : children.at(node)) Walk(c, out);
    out->emplace_back(node, 0);
  }
};

class ArenaStress {
 public:
  explicit ArenaStress(uint32_t seed) : rng_(seed) {}

  void Run() {
    ASSERT_EQ(Arena_InitPoolPlain(&pool_, kPoolRecord), 1);
    ASSERT_EQ(List_Init(&list_, sizeof(ListPayload)), 1);
    ASSERT_EQ(Arena_InitHeapPlain(&heap_), 1);
    ASSERT_EQ(Tree_Init(&tree_), 1);
    ArenaHandle root = NewTreeNode();
    ASSERT_NE(root, 0u);
    Tree_SetRoot(&tree_, root);
    model_.root = root;

    for (int step = 0; step < kOperations && !testing::Test::HasFatalFailure(); step++) {
      step_ = step;
      int kind = Pick(100);
      if (kind < 14) PoolStep();
      else if (kind < 32) ListStep();
      else if (kind < 44) HeapRecordStep();
      else if (kind < 76) TreeStep();
      else if (kind < 90) HandleStep();
      else FixedStep();
      ASSERT_EQ(HeapIsSound(), 1) << "heap unsound after step " << step;
      largestTotal_ = std::max(largestTotal_, Mem_GetHeapTotal());
      if (step % 5000 == 0) CheckEverything();
    }
    CheckEverything();
    EXPECT_GT(largestTotal_, kPrimarySize) << "the heap never grew";
    TearDown();
  }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  uint64_t NewId() { return ++lastId_; }

  // ---- record pool ----
  void PoolStep() {
    int op = Pick(10);
    if ((op < 5 && pool_model_.size() < 300) || pool_model_.empty()) {
      uint64_t id = NewId();
      void* address = nullptr;
      ArenaHandle h = Arena_PoolAlloc(&pool_, &address);
      ASSERT_NE(h, 0u);
      ASSERT_FALSE(pool_model_.Has(h)) << "handle given twice at step " << step_;
      ASSERT_EQ(address, Arena_Resolve(&pool_, h));
      uint8_t bytes[kPoolRecord];
      Fill(bytes, kPoolRecord, id);
      Arena_PoolWrite(&pool_, h, bytes);
      pool_model_.Add(h, id);
    } else if (op < 8) {
      size_t at = static_cast<size_t>(Pick(static_cast<int>(pool_model_.size())));
      Arena_PoolFree(&pool_, pool_model_.keys[at]);
      pool_model_.EraseAt(at);
    } else {
      ArenaHandle h = pool_model_.keys[static_cast<size_t>(Pick(static_cast<int>(pool_model_.size())))];
      uint8_t bytes[kPoolRecord];
      Arena_PoolRead(&pool_, h, bytes);
      ASSERT_TRUE(Matches(bytes, kPoolRecord, pool_model_[h])) << "pool record changed at step " << step_;
    }
    ASSERT_EQ(pool_.recordCount, static_cast<int32_t>(pool_model_.size()));
  }

  // ---- handle list ----
  ArenaHandle ListNodeAt(int index) { return index < 0 ? 0 : list_model_[index].first; }

  void ListStep() {
    int op = Pick(12);
    int n = static_cast<int>(list_model_.size());
    if ((op < 4 && n < 300) || n == 0) {
      ListPayload payload{static_cast<int64_t>(NewId()), 0};
      payload.check = ~payload.id;
      int at = n ? Pick(n + 1) - 1 : -1;  // -1: the 0 reference
      bool before = Pick(2) == 0;
      ArenaHandle node = before ? List_InsertBefore(&list_, ListNodeAt(at), &payload)
                                : List_InsertAfter(&list_, ListNodeAt(at), &payload);
      ASSERT_NE(node, 0u);
      int position = before ? (at < 0 ? n : at) : (at < 0 ? 0 : at + 1);
      list_model_.insert(list_model_.begin() + position, {node, payload.id});
    } else if (op < 6) {
      int at = Pick(n);
      const ArenaHandle node = list_model_[at].first;
      // Half the deletions hand in the node's links as a caller that holds them does.
      if (op == 5)
        List_DeleteResolved(&list_, node, static_cast<ListNodeLinks*>(Arena_Resolve(&list_, node)));
      else
        List_Delete(&list_, node);
      list_model_.erase(list_model_.begin() + at);
    } else if (op < 7) {
      int from = Pick(n);
      auto entry = list_model_[from];
      int after = Pick(n + 1) - 1;
      if (after >= 0 && list_model_[after].first == entry.first) return;
      ArenaHandle afterNode = ListNodeAt(after);
      List_MoveAfter(&list_, afterNode, entry.first);
      list_model_.erase(list_model_.begin() + from);
      int position = 0;
      if (afterNode) {
        for (int i = 0; i < n - 1; i++) {
          if (list_model_[i].first == afterNode) position = i + 1;
        }
      }
      list_model_.insert(list_model_.begin() + position, entry);
    } else if (op < 9) {
      // Iterate both ways through the pinned iterator, while the heap moves around it.
      ListIter iter;
      void* p = List_IterBegin(&list_, 0, &iter);
      for (int i = 0; i < n; i++) {
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(static_cast<ListPayload*>(p)->id, list_model_[i].second) << "list order at step " << step_;
        if (i == n / 2) ShakeOnce();
        p = List_IterNext(&list_, &iter);
      }
      ASSERT_EQ(p, nullptr);
      int i = n - 1;
      for (p = List_IterLast(&list_, &iter); p; p = List_IterPrev(&list_, &iter), i--) {
        ASSERT_EQ(static_cast<ListPayload*>(p)->id, list_model_[i].second);
      }
      ASSERT_EQ(i, -1);
      List_IterEnd(&list_, &iter);
    } else if (op < 11) {
      int index = Pick(2 * n + 3) - n - 1;  // -(n + 1) .. n + 1
      ArenaHandle got = List_GetAt(&list_, index);
      int expected = index >= 0 ? index : n + index;
      ASSERT_EQ(got, expected >= 0 && expected < n ? list_model_[expected].first : 0u) << "GetAt " << index;
    } else {
      int at = Pick(n);
      ListPayload payload;
      Arena_PoolRead(&list_, list_model_[at].first, &payload);
      ASSERT_EQ(payload.id, list_model_[at].second);
      ASSERT_EQ(payload.check, ~payload.id);
    }
    ASSERT_EQ(list_.count, static_cast<int32_t>(list_model_.size()));
  }

  // ---- arena heap records of varying size ----
  void HeapRecordStep() {
    int op = Pick(10);
    if ((op < 5 && heap_model_.size() < 150) || heap_model_.empty()) {
      int32_t size = Pick(10) == 0 ? Pick(ARENA_HEAP_MAX_BLOCK - ARENA_HEAP_SIZE_WORD + 1) : Pick(200);
      ArenaHandle h = Arena_HeapAllocHandle(&heap_, size);
      ASSERT_NE(h, 0u);
      ASSERT_FALSE(heap_model_.Has(h));
      ASSERT_GE(Arena_HeapBlockSize(&heap_, h) - heap_.prefixSize, size);
      uint64_t id = NewId();
      std::vector<uint8_t> bytes(size);
      Fill(bytes.data(), size, id);
      ASSERT_EQ(Arena_HeapWrite(&heap_, h, 0, size, bytes.data()), 1);
      heap_model_.Add(h, {id, size});
    } else if (op < 8) {
      size_t at = static_cast<size_t>(Pick(static_cast<int>(heap_model_.size())));
      Arena_HeapFree(&heap_, heap_model_.keys[at]);
      heap_model_.EraseAt(at);
    } else {
      ArenaHandle h = heap_model_.keys[static_cast<size_t>(Pick(static_cast<int>(heap_model_.size())))];
      auto [id, size] = heap_model_[h];
      std::vector<uint8_t> bytes(size);
      ASSERT_EQ(Arena_HeapRead(&heap_, h, 0, size, bytes.data()), 1);
      ASSERT_TRUE(Matches(bytes.data(), size, id)) << "heap record at step " << step_;
    }
    ASSERT_EQ(heap_.recordCount, static_cast<int32_t>(heap_model_.size()));
  }

  // ---- tree ----
  ArenaHandle NewTreeNode() {
    ArenaHandle node = Tree_NewNode(&tree_, sizeof(TreePayload));
    if (!node) return 0;
    TreePayload* payload = static_cast<TreePayload*>(Tree_GetPayload(&tree_, node));
    payload->id = NewId();
    payload->twice = payload->id * 2;
    model_.id.Add(node, payload->id);
    positionsStale_ = true;
    model_.parent[node] = 0;
    model_.children[node];
    return node;
  }

  ArenaHandle AnyTreeNode() {
    return model_.id.keys[static_cast<size_t>(Pick(static_cast<int>(model_.id.size())))];
  }

  // Links the node under the parent next to a random child, in the tree and in the model.
  void TreeInsert(ArenaHandle parent, ArenaHandle node) {
    model_.Detach(node);
    auto& kids = model_.children[parent];
    int n = static_cast<int>(kids.size());
    int at = Pick(n + 1) - 1;
    ArenaHandle sibling = at < 0 ? 0 : kids[at];
    bool before = Pick(2) == 0;
    ASSERT_EQ(before ? Tree_InsertBefore(&tree_, parent, sibling, node) : Tree_InsertAfter(&tree_, parent, sibling, node), 1);
    int position = before ? (at < 0 ? n : at) : (at < 0 ? 0 : at + 1);
    kids.insert(kids.begin() + position, node);
    model_.parent[node] = parent;
    positionsStale_ = true;
  }

  void TreeStep() {
    int op = Pick(20);
    if ((op < 8 && model_.id.size() < 400) || model_.id.size() < 3) {
      ArenaHandle parent = AnyTreeNode();
      ArenaHandle node = NewTreeNode();
      ASSERT_NE(node, 0u);
      TreeInsert(parent, node);
    } else if (op < 10) {
      // Move a subtree somewhere outside itself.
      ArenaHandle node = AnyTreeNode();
      ArenaHandle parent = AnyTreeNode();
      if (node == model_.root || model_.InSubtree(parent, node)) return;
      TreeInsert(parent, node);
    } else if (op < 11) {
      ArenaHandle node = AnyTreeNode();
      if (node == model_.root) return;
      std::vector<ArenaHandle> order;
      model_.Forget(node, &order);
      std::vector<ArenaHandle> freed;
      Tree_FreeSubtreeEx(
          &tree_, node, [](Tree*, ArenaHandle n, void* context) { static_cast<std::vector<ArenaHandle>*>(context)->push_back(n); },
          &freed);
      ASSERT_EQ(freed, order) << "free order at step " << step_;
      positionsStale_ = true;
      model_.Detach(node);
      for (ArenaHandle n : order) {
        model_.id.Erase(n);
        model_.parent.erase(n);
        model_.children.erase(n);
      }
    } else if (op < 12) {
      CheckWalk(Pick(2) == 0);
    } else if (op < 16) {
      const auto& positions = Positions();
      size_t i = static_cast<size_t>(Pick(static_cast<int>(positions.size())));
      size_t j = static_cast<size_t>(Pick(static_cast<int>(positions.size())));
      int32_t expected = i < j ? TREE_POS_BEFORE : i > j ? TREE_POS_AFTER : TREE_POS_SAME;
      ASSERT_EQ(Tree_ComparePosition(&tree_, positions[i].first, positions[i].second, positions[j].first,
                                     positions[j].second),
                expected)
          << "document order at step " << step_;
    } else if (op < 18) {
      // Visit entering nodes until a chosen one; the payload must be the node's.
      ArenaHandle target = AnyTreeNode();
      struct Context {
        ArenaHandle target;
        TreeModel* model;
        bool ok = true;
      } context{target, &model_};
      ArenaHandle found = 0;
      int32_t stopped = Tree_Visit(
          &tree_, TREE_VISIT_ENTERING, 0,
          [](ArenaHandle n, int32_t, void* payload, void* c) -> int32_t {
            Context* ctx = static_cast<Context*>(c);
            if (static_cast<TreePayload*>(payload)->id != ctx->model->id[n]) ctx->ok = false;
            return n == ctx->target ? 1 : 0;
          },
          &context, &found);
      ASSERT_TRUE(context.ok);
      ASSERT_EQ(stopped, 1);
      ASSERT_EQ(found, target);
    } else {
      // The cursor over a node's children, with the heap moving between steps.
      ArenaHandle parent = AnyTreeNode();
      const auto& kids = model_.children[parent];
      TreeCursor cursor;
      ASSERT_EQ(Tree_CursorInit(&tree_, parent, &cursor), 1);
      void* p = Tree_CursorFirstChild(&tree_, &cursor);
      for (ArenaHandle kid : kids) {
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(static_cast<TreePayload*>(p)->id, model_.id[kid]);
        if (kid == kids.front()) {
          ShakeOnce();
          ASSERT_EQ(static_cast<TreePayload*>(p)->twice, model_.id[kid] * 2);  // still pinned
        }
        p = Tree_CursorNext(&tree_, &cursor);
      }
      ASSERT_EQ(p, nullptr);
      List_IterEnd(&tree_, &cursor);
    }
    ASSERT_EQ(tree_.recordCount, static_cast<int32_t>(model_.id.size()));
  }

  // The model's positions in document order, made again only after the tree changed.
  const std::vector<std::pair<ArenaHandle, int32_t>>& Positions() {
    if (positionsStale_) {
      positions_.clear();
      model_.Walk(model_.root, &positions_);
      positionsStale_ = false;
    }
    return positions_;
  }

  void CheckWalk(bool backwards) {
    std::vector<std::pair<ArenaHandle, int32_t>> expected = Positions();
    if (backwards) {
      // The reverse walk enters the last child first and names the phases from the node's end.
      std::reverse(expected.begin(), expected.end());
      for (auto& position : expected) position.second ^= 1;
    }
    TreeWalker walker;
    Tree_WalkBegin(&walker, model_.root, 1);
    size_t i = 0;
    while (!Tree_WalkAtEnd(&walker, model_.root, 0)) {
      ArenaHandle node;
      int32_t phase;
      if (backwards) {
        Tree_WalkPrev(&walker, &tree_, &node, &phase);
      } else {
        Tree_WalkNext(&walker, &tree_, &node, &phase);
      }
      ASSERT_LT(i, expected.size());
      ASSERT_EQ(node, expected[i].first) << "walk at step " << step_;
      ASSERT_EQ(phase, expected[i].second);
      i++;
    }
    ASSERT_EQ(i, expected.size());
  }

  // ---- movable and fixed heap blocks ----
  void HandleStep() {
    int op = Pick(10);
    if ((op < 4 && handles_.size() < 16) || handles_.empty()) {
      int32_t size = Pick(3) == 0 ? 2048 + Pick(6000) : Pick(600);
      MemHandle h = Mem_NewHandle(size);
      ASSERT_NE(h, nullptr);
      uint64_t id = NewId();
      Fill(static_cast<uint8_t*>(h->block), size, id);
      handles_.push_back({h, id, size});
    } else if (op < 6) {
      int at = Pick(static_cast<int>(handles_.size()));
      ASSERT_TRUE(Matches(static_cast<uint8_t*>(handles_[at].handle->block), handles_[at].size, handles_[at].id));
      Mem_FreeHandle(handles_[at].handle);
      handles_.erase(handles_.begin() + at);
    } else if (op < 8) {
      int at = Pick(static_cast<int>(handles_.size()));
      Block& block = handles_[at];
      int32_t size = Pick(3) == 0 ? 2048 + Pick(6000) : Pick(600);
      ASSERT_EQ(Mem_ResizeHandle(block.handle, size), 1);
      ASSERT_TRUE(MatchesBelow(static_cast<uint8_t*>(block.handle->block), block.size, size, block.id))
          << "resize at step " << step_;
      block.id = NewId();
      block.size = size;
      Fill(static_cast<uint8_t*>(block.handle->block), size, block.id);
    } else {
      int at = Pick(static_cast<int>(handles_.size()));
      ASSERT_TRUE(Matches(static_cast<uint8_t*>(handles_[at].handle->block), handles_[at].size, handles_[at].id))
          << "movable block at step " << step_;
    }
  }

  void FixedStep() {
    int op = Pick(10);
    if ((op < 5 && fixed_.size() < 16) || fixed_.empty()) {
      // Small, page-sized and large blocks; the large ones push the heap into extra regions.
      int kind = Pick(3);
      int32_t size = kind == 0 ? 1 + Pick(300) : kind == 1 ? 4096 + Pick(9000) : 150000 + Pick(450000);
      void* address = Mem_Alloc(size);
      ASSERT_NE(address, nullptr);
      uint64_t id = NewId();
      Fill(static_cast<uint8_t*>(address), size, id);
      fixed_.push_back({address, id, size});
    } else {
      int at = Pick(static_cast<int>(fixed_.size()));
      ASSERT_TRUE(Matches(static_cast<uint8_t*>(fixed_[at].address), fixed_[at].size, fixed_[at].id))
          << "fixed block moved or changed at step " << step_;
      Mem_Free(fixed_[at].address);
      fixed_.erase(fixed_.begin() + at);
    }
  }

  // One allocation, so that the moving heap moves every unlocked block.
  void ShakeOnce() {
    MemHandle h = Mem_NewHandle(64);
    ASSERT_NE(h, nullptr);
    Mem_FreeHandle(h);
  }

  void CheckEverything() {
    for (auto& [h, id] : pool_model_.values) {
      uint8_t bytes[kPoolRecord];
      Arena_PoolRead(&pool_, h, bytes);
      ASSERT_TRUE(Matches(bytes, kPoolRecord, id));
    }
    for (auto& [h, entry] : heap_model_.values) {
      std::vector<uint8_t> bytes(entry.second);
      ASSERT_EQ(Arena_HeapRead(&heap_, h, 0, entry.second, bytes.data()), 1);
      ASSERT_TRUE(Matches(bytes.data(), entry.second, entry.first));
    }
    // Tree links against the model.
    ASSERT_EQ(tree_.root, model_.root);
    for (auto& [node, kids] : model_.children) {
      TreeNode* links = Tree_GetNode(&tree_, node);
      ASSERT_EQ(links->parent, model_.parent[node]);
      ASSERT_EQ(Tree_LastChild(&tree_, node), kids.empty() ? 0u : kids.back());
      ArenaHandle c = links->firstChild;
      for (ArenaHandle kid : kids) {
        ASSERT_EQ(c, kid);
        c = Tree_GetNode(&tree_, c)->nextSibling;
      }
      ASSERT_EQ(c, 0u);
      TreePayload* payload = static_cast<TreePayload*>(Tree_GetPayload(&tree_, node));
      ASSERT_EQ(payload->id, model_.id[node]);
    }
  }

  void TearDown() {
    Tree_FreeSubtree(&tree_, model_.root);
    EXPECT_EQ(tree_.recordCount, 0);
    EXPECT_EQ(tree_.pagesInUse, 0);
    Arena_Destroy(&tree_);
    for (ArenaHandle h : heap_model_.keys) Arena_HeapFree(&heap_, h);
    EXPECT_EQ(heap_.pagesInUse, 0);
    Arena_Destroy(&heap_);
    for (ArenaHandle h : pool_model_.keys) Arena_PoolFree(&pool_, h);
    EXPECT_EQ(pool_.pagesInUse, 0);
    EXPECT_EQ(pool_.pageTable, nullptr);  // freed with the last page
    Arena_DestroyPool(&pool_);
    while (!list_model_.empty()) {
      List_Delete(&list_, list_.head);
      list_model_.erase(list_model_.begin());
    }
    EXPECT_EQ(list_.count, 0);
    EXPECT_EQ(list_.pagesInUse, 0);
    Arena_DestroyPool(&list_);
    for (Block& b : handles_) Mem_FreeHandle(b.handle);
    for (Fixed& f : fixed_) Mem_Free(f.address);
    EXPECT_EQ(HeapIsSound(), 1);
  }

  struct Block {
    MemHandle handle;
    uint64_t id;
    int32_t size;
  };
  struct Fixed {
    void* address;
    uint64_t id;
    int32_t size;
  };

  std::mt19937 rng_;
  uint64_t lastId_ = 0;
  int step_ = 0;
  int64_t largestTotal_ = 0;
  RecordPool pool_;
  HandleList list_;
  ArenaHeap heap_;
  Tree tree_;
  Sampled<uint64_t> pool_model_;
  std::vector<std::pair<ArenaHandle, int64_t>> list_model_;
  Sampled<std::pair<uint64_t, int32_t>> heap_model_;
  TreeModel model_;
  std::vector<std::pair<ArenaHandle, int32_t>> positions_;
  bool positionsStale_ = true;
  std::vector<Block> handles_;
  std::vector<Fixed> fixed_;
};

// The heap's own tear-down checks that stopping it gives every extra region back.
using ArenaStressTest = HeapTest;

TEST_F(ArenaStressTest, RandomOperationsMatchTheShadowModels) {
  StartHeap(kPrimarySize);
  SetPolicy(32 * kMB, kMB, 1);
  Mem_SetDebugMoveAll(1);
  ArenaStress stress(20261215);
  stress.Run();
}

}  // namespace
