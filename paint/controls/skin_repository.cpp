// The skin repository's tree, its node operations, lookups and the adding walk.
#include "paint/controls/skin_repository.h"

#include "foundation/heap/mem.h"
#include "paint/controls/skin.h"

namespace {

// Payloads, each after the ops pointer.
struct RootPayload {
  // Each payload struct below also starts with this pointer, because OpsOf reads any node's
  // payload as a RootPayload to reach its operations. A new payload type must keep it first.
  SkinNodeOps* ops;
};
struct ClassPayload {
  SkinNodeOps* ops;
  uint32_t classKind;
  int32_t indexSize;     // entries of the state index in use
  int32_t indexRoom;     // entries the index block holds
  // Stays null until ClassIndexChild stores the first state, so a class-kind node without states
  // holds no block. ClassReleaseNode frees it.
  ArenaHandle* index;    // state -> state node, 0 for none (a fixed block)
};
struct StatePayload {
  SkinNodeOps* ops;
  int32_t state;
};
struct PartPayload {
  SkinNodeOps* ops;
  int32_t part;
};
struct LeafPayload {
  SkinNodeOps* ops;
  // Both bounds are inclusive, and SkinRepo_Add refuses a lower above an upper.
  int32_t lower, upper;
  // Owned by the node once the leaf is in the tree: LeafRelease passes it to Skin_Free.
  SkinImage* skin;
};

// Indexed by the SKIN_NODE_ values, so the order here must follow that enum.
constexpr int32_t kPayloadSize[SKIN_NODE_KINDS] = {
    sizeof(RootPayload), sizeof(ClassPayload), sizeof(StatePayload), sizeof(PartPayload), sizeof(LeafPayload)};

// The pointer is good only until the next node or index allocation, which may move the page. Keep
// the handle and fetch the payload again after allocating.
void* PayloadOf(SkinRepository* repository, ArenaHandle node) { return Tree_GetPayload(&repository->tree, node); }
SkinNodeOps* OpsOf(SkinRepository* repository, ArenaHandle node) {
  return static_cast<RootPayload*>(PayloadOf(repository, node))->ops;
}

// ---- Node operations ----

int32_t LeafResolve(SkinQuery* query, void* payload) {
  query->skin = static_cast<LeafPayload*>(payload)->skin;
  // A non-zero result ends SkinRepo_Walk. Only leaves have a resolve slot, so the walk passes
  // through the four levels above them.
  return 1;
}
void LeafAttach(SkinQuery* query, void* payload) {
  SkinImage* skin = static_cast<LeafPayload*>(payload)->skin;
  // Relies on the caller having set query->current to this leaf's handle, as SkinRepo_Add does
  // just before the call.
  if (skin != nullptr) skin->leaf = static_cast<intptr_t>(query->current);
}
void LeafRelease(void* payload) { Skin_Free(static_cast<LeafPayload*>(payload)->skin); }

int32_t RootMatches(const SkinQuery*, const void*) { return 1; }
int32_t ClassMatches(const SkinQuery* query, const void* payload) {
  return static_cast<const ClassPayload*>(payload)->classKind == query->classKind ? 1 : 0;
}
int32_t StateMatches(const SkinQuery* query, const void* payload) {
  return static_cast<const StatePayload*>(payload)->state == query->state ? 1 : 0;
}
int32_t PartMatches(const SkinQuery* query, const void* payload) {
  return static_cast<const PartPayload*>(payload)->part == query->part ? 1 : 0;
}
int32_t LeafMatches(const SkinQuery* query, const void* payload) {
  const LeafPayload* leaf = static_cast<const LeafPayload*>(payload);
  // Placing compares the skin pointer and not the bounds, so a different skin gets a leaf of its
  // own even for the same sizes, while placing the same skin again finds its existing leaf.
  if (query->operation == SKIN_QUERY_PLACE || query->operation == SKIN_QUERY_PLACE2)
    return leaf->skin == query->skin ? 1 : 0;
  // The leaf must cover the whole asked range: a leaf for 10..20 matches 16..16 but not 18..24.
  // SkinRepo_Find asks with both bounds equal to the size.
  if (query->operation == SKIN_QUERY_FIND) return leaf->lower <= query->lower && query->upper <= leaf->upper ? 1 : 0;
  return 0;
}

void RootInitChild(SkinQuery* query, void* child) {
  ClassPayload* c = static_cast<ClassPayload*>(child);
  c->classKind = query->classKind;
  c->indexSize = 0;
  c->indexRoom = 0;
  c->index = nullptr;
}
void ClassInitChild(SkinQuery* query, void* child) { static_cast<StatePayload*>(child)->state = query->state; }
void StateInitChild(SkinQuery* query, void* child) { static_cast<PartPayload*>(child)->part = query->part; }
void PartInitChild(SkinQuery* query, void* child) {
  LeafPayload* leaf = static_cast<LeafPayload*>(child);
  leaf->lower = query->lower;
  leaf->upper = query->upper;
  leaf->skin = query->skin;
}

// Stores the state node at index = state, growing the index to state + 1 entries; an index past
// the block's room grows the block first, and a state that cannot be stored is refused (0).
int32_t ClassIndexChild(SkinQuery* query, ArenaHandle node, ArenaHandle child) {
  SkinRepository* repository = query->repository;
  const int32_t state = query->state;
  // The upper limit bounds the block that one large state can demand and keeps the byte count
  // below within int32_t.
  if (state < 0 || state >= (1 << 20)) return 0;
  const ClassPayload* c = static_cast<const ClassPayload*>(PayloadOf(repository, node));
  if (state >= c->indexRoom) {
    // The first state below SKIN_INDEX_ROOM allocates the full 119 entries, so later small states
    // need no growth. State 130 makes the room 131.
    const int32_t room = state + 1 > SKIN_INDEX_ROOM ? state + 1 : SKIN_INDEX_ROOM;
    const int32_t oldRoom = c->indexRoom;
    ArenaHandle* old = c->index;
    void* grown = old == nullptr ? Mem_AllocZeroed(room * static_cast<int32_t>(sizeof(ArenaHandle)))
                                 : Mem_Realloc(old, room * static_cast<int32_t>(sizeof(ArenaHandle)));
    // Nothing in the node has changed yet, so a failed allocation leaves its index fields as they
    // were.
    if (grown == nullptr) return 0;
    ArenaHandle* index = static_cast<ArenaHandle*>(grown);
    // Entries added by a reallocation hold no defined value, and ClassIndexedChild would return
    // them as handles, so they are set to 0 for "no node".
    for (int32_t i = oldRoom; i < room; i++) index[i] = 0;
    // The allocation may have moved the node's page.
    ClassPayload* moved = static_cast<ClassPayload*>(PayloadOf(repository, node));
    moved->index = index;
    moved->indexRoom = room;
  }
  ClassPayload* p = static_cast<ClassPayload*>(PayloadOf(repository, node));
  p->index[state] = child;
  // The used size only grows. Storing state 5 in a fresh index makes it 6, with entries 0 to 4
  // left at 0, and a later state 2 keeps it at 6.
  if (state + 1 > p->indexSize) p->indexSize = state + 1;
  return 1;
}
ArenaHandle ClassIndexedChild(const SkinQuery* query, const void* payload) {
  const ClassPayload* c = static_cast<const ClassPayload*>(payload);
  // SkinRepo_Find passes the state on unchecked, so this test keeps negative and too large states
  // from reading outside the block. The 0 sends SkinRepo_FindChild on to its scan of the children.
  if (query->state < 0 || query->state >= c->indexSize) return 0;
  return c->index[query->state];
}
void ClassUnindexChild(SkinQuery* query, void* payload, ArenaHandle child) {
  ClassPayload* c = static_cast<ClassPayload*>(payload);
  (void)query;
  // Searches by handle rather than by query->state, so every entry naming the child is cleared.
  // The used size stays as it is.
  for (int32_t i = 0; i < c->indexSize; i++)
    if (c->index[i] == child) c->index[i] = 0;
}
void ClassReleaseNode(void* payload) {
  ClassPayload* c = static_cast<ClassPayload*>(payload);
  if (c->index != nullptr) Mem_Free(c->index);
  // With the pointer and both counts cleared, a second release frees nothing and a lookup finds an
  // empty index.
  c->index = nullptr;
  c->indexSize = c->indexRoom = 0;
}
void ReleaseNothing(void*) {}

void FreeOps(SkinRepository* repository) {
  // Taken by reference so that the slot itself is cleared. Empty slots are skipped, which lets
  // SkinRepo_Init call this when only some of the records exist.
  for (SkinNodeOps*& ops : repository->ops) {
    if (ops != nullptr) Mem_Free(ops);
    ops = nullptr;
  }
}

void FreeNodeCallback(Tree* tree, ArenaHandle node, void* context) {
  (void)tree;
  SkinRepo_ReleaseNode(static_cast<SkinRepository*>(context), node);
}

// A new node of kind under parent, filled by the parent's initChild; 0 when memory runs out.
ArenaHandle NewChild(SkinQuery* query, ArenaHandle parent, int32_t kind) {
  SkinRepository* repository = query->repository;
  // Allocate before taking any payload pointer, since the allocation may move pages.
  ArenaHandle child = Tree_NewNode(&repository->tree, kPayloadSize[kind]);
  if (child == 0) return 0;
  void* payload = PayloadOf(repository, child);
  // The ops pointer goes in first, because OpsOf must work on the child as soon as it is linked.
  static_cast<RootPayload*>(payload)->ops = repository->ops[kind];
  SkinNodeOps* parentOps = OpsOf(repository, parent);
  // The parent's record fills the child because the key that tells siblings apart belongs to the
  // level below: the root writes the class kind, a class-kind node the state, a state node the
  // part, and a part node the bounds and skin.
  if (parentOps->initChild != nullptr) parentOps->initChild(query, PayloadOf(repository, child));
  // Linked only once its key is filled, so a scan meets no half-made node. A state node still has
  // to be put in its parent's index, which SkinRepo_Add does.
  Tree_InsertBefore(&repository->tree, parent, 0, child);
  return child;
}

}  // namespace

// ---- Lookups ----

ArenaHandle SkinRepo_FindChild(SkinQuery* query, ArenaHandle node) {
  SkinRepository* repository = query->repository;
  SkinNodeOps* ops = OpsOf(repository, node);
  // Only class-kind nodes have this slot. A miss falls through to the scan, where each child is
  // tested by its own matches operation and the first match wins.
  if (ops->indexedChild != nullptr) {
    const ArenaHandle indexed = ops->indexedChild(query, PayloadOf(repository, node));
    if (indexed != 0) return indexed;
  }
  for (ArenaHandle child = Tree_GetNode(&repository->tree, node)->firstChild; child != 0;
       child = Tree_GetNode(&repository->tree, child)->nextSibling) {
    SkinNodeOps* childOps = OpsOf(repository, child);
    if (childOps->matches != nullptr && childOps->matches(query, PayloadOf(repository, child)) != 0) return child;
  }
  return 0;
}

ArenaHandle SkinRepo_FindBySize(SkinQuery* query, ArenaHandle node) {
  SkinRepository* repository = query->repository;
  ArenaHandle nearest = 0;
  int64_t nearestDistance = 0;
  for (ArenaHandle child = Tree_GetNode(&repository->tree, node)->firstChild; child != 0;
       child = Tree_GetNode(&repository->tree, child)->nextSibling) {
    const void* payload = PayloadOf(repository, child);
    SkinNodeOps* childOps = OpsOf(repository, child);
    // A leaf that covers the size wins at once, even after a nearer-so-far leaf was noted. When
    // placing, this is the only way to get a result.
    if (childOps->matches != nullptr && childOps->matches(query, payload) != 0) return child;
    if (query->operation != SKIN_QUERY_FIND || childOps->kind != SKIN_NODE_LEAF) continue;
    const LeafPayload* leaf = static_cast<const LeafPayload*>(payload);
    const int64_t size = query->lower;
    // Distance from the size to the nearer bound, in 64 bits so that extreme bounds cannot
    // overflow. For size 30, a leaf 16..24 is 6 away and a leaf 32..48 is 2 away, so the second is
    // chosen.
    const int64_t distance = size < leaf->lower ? leaf->lower - size : size > leaf->upper ? size - leaf->upper : 0;
    // The strict comparison leaves a tie with the earlier sibling: size 28 is 4 away from both
    // 16..24 and 32..48, and the first in child order stays.
    if (nearest == 0 || distance < nearestDistance) {
      nearest = child;
      nearestDistance = distance;
    }
  }
  // A find therefore fails here only when the part has no leaves. A placing query gets 0, which
  // tells SkinRepo_Add to make a new leaf.
  return query->operation == SKIN_QUERY_FIND ? nearest : 0;
}

int32_t SkinRepo_Walk(SkinQuery* query) {
  SkinRepository* repository = query->repository;
  if (repository == nullptr || repository->initialised == 0) return 0;
  ArenaHandle node = repository->tree.root;
  while (node != 0) {
    // Set before the node's operations run, so they can read the handle of the node they act for.
    query->current = node;
    SkinNodeOps* ops = OpsOf(repository, node);
    if (ops->resolve != nullptr && ops->resolve(query, PayloadOf(repository, node)) != 0) return 1;
    // Each step goes one level down, from root to class kind, state, part and leaf. A missing
    // child gives 0 and ends the walk unresolved.
    node = ops->findChild != nullptr ? ops->findChild(query, node) : 0;
  }
  return 0;
}

SkinImage* SkinRepo_Find(SkinRepository* repository, uint32_t classKind, int32_t state, int32_t part, int32_t size) {
  if (repository == nullptr) return nullptr;
  // The size serves as both bounds, which makes the leaf test a plain "is size within the range".
  SkinQuery query{repository, SKIN_QUERY_FIND, classKind, 0, state, part, size, size, 0, nullptr};
  return SkinRepo_Walk(&query) != 0 ? query.skin : nullptr;
}

// ---- Life ----

int32_t SkinRepo_Init(SkinRepository* repository) {
  if (Tree_Init(&repository->tree) == 0) return 0;
  for (int32_t kind = 0; kind < SKIN_NODE_KINDS; kind++) {
    SkinNodeOps* ops = static_cast<SkinNodeOps*>(Mem_AllocZeroed(sizeof(SkinNodeOps)));
    if (ops == nullptr) {
      // Depends on the record having been zeroed, as the slots not yet reached must read as null.
      FreeOps(repository);
      Arena_Destroy(&repository->tree);
      return 0;
    }
    ops->kind = kind;
    ops->repository = repository;
    // A part's children are leaves, which are chosen by size with a nearest fallback. The levels
    // above need an exact key.
    ops->findChild = kind == SKIN_NODE_PART ? SkinRepo_FindBySize : SkinRepo_FindChild;
    repository->ops[kind] = ops;
  }
  // Slots not set below stay null from the zeroed allocation, and null means that the node kind
  // lacks that operation.
  SkinNodeOps** o = repository->ops;
  o[SKIN_NODE_ROOT]->matches = RootMatches;
  o[SKIN_NODE_ROOT]->initChild = RootInitChild;
  o[SKIN_NODE_ROOT]->releaseNode = ReleaseNothing;
  o[SKIN_NODE_CLASS]->matches = ClassMatches;
  o[SKIN_NODE_CLASS]->initChild = ClassInitChild;
  o[SKIN_NODE_CLASS]->indexChild = ClassIndexChild;
  o[SKIN_NODE_CLASS]->indexedChild = ClassIndexedChild;
  o[SKIN_NODE_CLASS]->unindexChild = ClassUnindexChild;
  o[SKIN_NODE_CLASS]->releaseNode = ClassReleaseNode;
  o[SKIN_NODE_STATE]->matches = StateMatches;
  o[SKIN_NODE_STATE]->initChild = StateInitChild;
  o[SKIN_NODE_STATE]->releaseNode = ReleaseNothing;
  o[SKIN_NODE_PART]->matches = PartMatches;
  o[SKIN_NODE_PART]->initChild = PartInitChild;
  o[SKIN_NODE_PART]->releaseNode = ReleaseNothing;
  o[SKIN_NODE_LEAF]->resolve = LeafResolve;
  o[SKIN_NODE_LEAF]->attach = LeafAttach;
  o[SKIN_NODE_LEAF]->matches = LeafMatches;
  o[SKIN_NODE_LEAF]->releaseLeaf = LeafRelease;
  o[SKIN_NODE_LEAF]->releaseNode = ReleaseNothing;

  const ArenaHandle root = Tree_NewNode(&repository->tree, kPayloadSize[SKIN_NODE_ROOT]);
  if (root == 0) {
    FreeOps(repository);
    Arena_Destroy(&repository->tree);
    return 0;
  }
  static_cast<RootPayload*>(PayloadOf(repository, root))->ops = o[SKIN_NODE_ROOT];
  Tree_SetRoot(&repository->tree, root);
  // Set last, since SkinRepo_Walk, SkinRepo_Add and SkinRepo_Free all take it to mean that the
  // tree, root and operations records exist.
  repository->initialised = 1;
  return 1;
}

SkinRepository* SkinRepo_New() {
  SkinRepository* repository = static_cast<SkinRepository*>(Mem_AllocZeroed(sizeof(SkinRepository)));
  if (repository == nullptr) return nullptr;
  if (SkinRepo_Init(repository) == 0) {
    Mem_Free(repository);
    return nullptr;
  }
  return repository;
}

void SkinRepo_ReleaseNode(SkinRepository* repository, ArenaHandle node) {
  SkinNodeOps* ops = OpsOf(repository, node);
  void* payload = PayloadOf(repository, node);
  // A leaf has both slots filled and only releaseLeaf runs for it. The node's own storage is left
  // to the tree.
  if (ops->releaseLeaf != nullptr)
    ops->releaseLeaf(payload);
  else if (ops->releaseNode != nullptr)
    ops->releaseNode(payload);
}

void SkinRepo_Free(SkinRepository* repository) {
  if (repository == nullptr) return;
  if (repository->initialised != 0) {
    // The order matters: the callback reads each node's payload and through it the operations
    // record, so the nodes are released before the arena and the records go.
    if (repository->tree.root != 0) Tree_FreeSubtreeEx(&repository->tree, repository->tree.root, FreeNodeCallback, repository);
    Arena_Destroy(&repository->tree);
    FreeOps(repository);
  }
  Mem_Free(repository);
}

// ---- Adding ----

int32_t SkinRepo_Add(SkinRepository* repository, uint32_t classKind, int32_t state, int32_t part, int32_t lower,
                     int32_t upper, SkinImage* skin, int32_t indexSize) {
  // A refusal here comes before any change to the tree, so the caller still owns the skin.
  if (repository == nullptr || repository->initialised == 0 || skin == nullptr) return 0;
  if (indexSize < 0 || indexSize > SKIN_INDEX_ROOM || state < 0 || lower > upper) return 0;
  SkinQuery query{repository, SKIN_QUERY_PLACE, classKind, indexSize, state, part, lower, upper, 0, skin};
  ArenaHandle node = repository->tree.root;
  // The topmost node this call made and its existing parent. If only the class kind exists, these
  // become the new state node and the class-kind node, and unlinking that one node removes
  // everything made below it.
  ArenaHandle firstMade = 0, firstParent = 0;
  int32_t kind = SKIN_NODE_ROOT;
  // Down to the deepest node that exists, making each one that is missing.
  while (kind < SKIN_NODE_LEAF) {
    query.current = node;
    ArenaHandle child = OpsOf(repository, node)->findChild(&query, node);
    if (child == 0) {
      child = NewChild(&query, node, kind + 1);
      // State nodes are the one level that is indexed. The index takes the handles, not payload
      // pointers, because it may allocate.
      if (child != 0 && kind == SKIN_NODE_CLASS) {
        query.current = child;
        if (OpsOf(repository, node)->indexChild(&query, node, child) == 0) {
          Tree_Unlink(&repository->tree, child);
          // No release callback is needed, because a fresh state node owns nothing beyond its
          // storage.
          Tree_FreeSubtree(&repository->tree, child);
          child = 0;
        }
      }
      if (child == 0) {
        // Undo: the nodes this call made go, with the index entry that names the first of them.
        if (firstMade != 0) {
          // An index entry outlives the undo only when the first made node is a state under an
          // older class-kind node. If the class-kind node is itself new, its index goes with it.
          if (OpsOf(repository, firstParent)->kind == SKIN_NODE_CLASS) {
            query.current = firstMade;
            ClassUnindexChild(&query, PayloadOf(repository, firstParent), firstMade);
          }
          Tree_Unlink(&repository->tree, firstMade);
          // The callback frees the index of a class-kind node made by this call. The skin is not
          // at risk: its leaf is the last node made, so no later step can fail with the leaf in
          // this subtree.
          Tree_FreeSubtreeEx(&repository->tree, firstMade, FreeNodeCallback, repository);
        }
        return 0;
      }
      if (firstMade == 0) {
        firstMade = child;
        firstParent = node;
      }
    }
    node = child;
    kind++;
  }
  // The leaf found is the skin's own when it was placed before.
  LeafPayload* leaf = static_cast<LeafPayload*>(PayloadOf(repository, node));
  if (leaf->skin != skin) return 0;
  // LeafAttach copies this handle into the skin, so it must name the leaf and not the part node
  // left from the last round of the loop.
  query.current = node;
  OpsOf(repository, node)->attach(&query, leaf);
  return 1;
}
