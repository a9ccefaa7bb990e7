// The generic node tree: linking, freeing, document order, cursor, walker and visitor.
#include "foundation/containers/tree.h"

#include "foundation/text/str_prim.h"

namespace {

TreeNode* NodeOf(Tree* tree, ArenaHandle node) {
  return node ? static_cast<TreeNode*>(Arena_Resolve(tree, node)) : nullptr;
}

ArenaHandle NewNode(Tree* tree, int32_t payloadSize, bool zero) {
  void* address = nullptr;
  ArenaHandle node = Arena_HeapAlloc(tree, payloadSize, &address);
  if (!node) return 0;
  TreeNode* links = static_cast<TreeNode*>(address);
  links->prevSibling = node;
  links->nextSibling = 0;
  links->parent = 0;
  links->firstChild = 0;
  if (zero) {
    Str_MemSet(static_cast<uint8_t*>(address) + tree->prefixSize, 0,
               Arena_HeapBlockSize(tree, node) - tree->prefixSize);
  }
  return node;
}

// Checks an insertion and takes the node out of its old place; the node's links, or nullptr when the
// insertion is refused.
TreeNode* PrepareInsert(Tree* tree, ArenaHandle parent, ArenaHandle sibling, ArenaHandle node) {
  if (!parent || !node || parent == node) return nullptr;
  TreeNode* links = NodeOf(tree, node);
  if (!links || !NodeOf(tree, parent)) return nullptr;
  if (sibling) {
    TreeNode* at = NodeOf(tree, sibling);
    if (!at || sibling == node || at->parent != parent) return nullptr;
  }
  if (links->parent || tree->root == node) Tree_Unlink(tree, node);
  return links;
}

// Makes the node the only child of a parent without children.
void LinkOnlyChild(TreeNode* parentLinks, ArenaHandle node, TreeNode* links) {
  parentLinks->firstChild = node;
  links->prevSibling = node;
  links->nextSibling = 0;
}

// Links the node in front of the parent's first child.
void LinkFirst(Tree* tree, TreeNode* parentLinks, ArenaHandle node, TreeNode* links) {
  TreeNode* first = NodeOf(tree, parentLinks->firstChild);
  links->prevSibling = first->prevSibling;
  links->nextSibling = parentLinks->firstChild;
  first->prevSibling = node;
  parentLinks->firstChild = node;
}

// Links the node just after a sibling (possibly the last child).
void LinkAfterSibling(Tree* tree, TreeNode* parentLinks, ArenaHandle after, ArenaHandle node, TreeNode* links) {
  TreeNode* at = NodeOf(tree, after);
  links->prevSibling = after;
  links->nextSibling = at->nextSibling;
  if (at->nextSibling) {
    NodeOf(tree, at->nextSibling)->prevSibling = node;
  } else {
    NodeOf(tree, parentLinks->firstChild)->prevSibling = node;
  }
  at->nextSibling = node;
}

void* PayloadOf(Tree* tree, uint8_t* record) { return record ? record + tree->prefixSize : nullptr; }

void* CursorTo(Tree* tree, ArenaHandle node, TreeCursor* cursor) {
  if (!node) return nullptr;
  return PayloadOf(tree, Arena_CursorSeek(tree, cursor, node));
}

TreeNode* CursorLinks(const TreeCursor* cursor) {
  return cursor->node ? reinterpret_cast<TreeNode*>(cursor->record) : nullptr;
}

}  // namespace

int32_t Tree_Init(Tree* tree) {
  tree->root = 0;
  return Arena_InitHeap(tree, static_cast<int32_t>(sizeof(TreeNode)));
}

void Arena_FreeAllPages(Tree* tree) {
  Arena_FreeAllPages(static_cast<ArenaHeap*>(tree));
  tree->root = 0;
}

void Arena_Destroy(Tree* tree) {
  Arena_Destroy(static_cast<ArenaHeap*>(tree));
  tree->root = 0;
}

ArenaHandle Tree_NewNode(Tree* tree, int32_t payloadSize) { return NewNode(tree, payloadSize, true); }

ArenaHandle Tree_NewNodeRaw(Tree* tree, int32_t payloadSize) { return NewNode(tree, payloadSize, false); }

TreeNode* Tree_GetNode(Tree* tree, ArenaHandle node) { return NodeOf(tree, node); }

void Tree_SetRoot(Tree* tree, ArenaHandle node) {
  TreeNode* links = NodeOf(tree, node);
  if (links && links->parent) Tree_Unlink(tree, node);
  tree->root = node;
}

namespace {

// Links a prepared node under the parent just after a child, or in front of the first child when after
// is 0.
void LinkUnder(Tree* tree, ArenaHandle parent, ArenaHandle after, ArenaHandle node, TreeNode* links) {
  TreeNode* parentLinks = NodeOf(tree, parent);
  if (!parentLinks->firstChild) {
    LinkOnlyChild(parentLinks, node, links);
  } else if (!after) {
    LinkFirst(tree, parentLinks, node, links);
  } else {
    LinkAfterSibling(tree, parentLinks, after, node, links);
  }
  links->parent = parent;
}

}  // namespace

int32_t Tree_InsertBefore(Tree* tree, ArenaHandle parent, ArenaHandle before, ArenaHandle node) {
  TreeNode* links = PrepareInsert(tree, parent, before, node);
  if (!links) return 0;
  // Before 0 appends after the last child; before the first child goes in front.
  ArenaHandle after = before ? Tree_PrevSibling(tree, before) : Tree_LastChild(tree, parent);
  LinkUnder(tree, parent, after, node, links);
  return 1;
}

int32_t Tree_InsertAfter(Tree* tree, ArenaHandle parent, ArenaHandle after, ArenaHandle node) {
  TreeNode* links = PrepareInsert(tree, parent, after, node);
  if (!links) return 0;
  LinkUnder(tree, parent, after, node, links);
  return 1;
}

void Tree_Unlink(Tree* tree, ArenaHandle node) {
  TreeNode* links = NodeOf(tree, node);
  if (!links) return;
  if (!links->parent) {
    if (tree->root == node) tree->root = 0;
    return;
  }
  TreeNode* parentLinks = NodeOf(tree, links->parent);
  if (parentLinks->firstChild == node) {
    parentLinks->firstChild = links->nextSibling;
  } else {
    NodeOf(tree, links->prevSibling)->nextSibling = links->nextSibling;
  }
  if (parentLinks->firstChild) {
    ArenaHandle heir = links->nextSibling ? links->nextSibling : parentLinks->firstChild;
    NodeOf(tree, heir)->prevSibling = links->prevSibling;
  }
  links->nextSibling = 0;
  links->parent = 0;
  links->prevSibling = node;
}

int32_t Tree_IsLinked(Tree* tree, ArenaHandle node) {
  TreeNode* links = NodeOf(tree, node);
  return links && (links->parent || tree->root == node) ? 1 : 0;
}

ArenaHandle Tree_PrevSibling(Tree* tree, ArenaHandle node) {
  TreeNode* links = NodeOf(tree, node);
  if (!links || !links->parent || NodeOf(tree, links->parent)->firstChild == node) return 0;
  return links->prevSibling;
}

ArenaHandle Tree_LastChild(Tree* tree, ArenaHandle node) {
  TreeNode* links = NodeOf(tree, node);
  if (!links || !links->firstChild) return 0;
  return NodeOf(tree, links->firstChild)->prevSibling;
}

int32_t Tree_Depth(Tree* tree, ArenaHandle node) {
  int32_t depth = 0;
  for (TreeNode* links = NodeOf(tree, node); links && links->parent; links = NodeOf(tree, links->parent)) depth++;
  return depth;
}

void Tree_FreeSubtree(Tree* tree, ArenaHandle node) { Tree_FreeSubtreeEx(tree, node, nullptr, nullptr); }

// Frees children first, in order, like a recursion that reads each child's next sibling before
// descending, but without a stack: outside documents can nest arbitrarily deep.
void Tree_FreeSubtreeEx(Tree* tree, ArenaHandle node, TreeFreeFn callback, void* context) {
  if (!NodeOf(tree, node)) return;
  ArenaHandle current = node;
  for (;;) {
    TreeNode* links = NodeOf(tree, current);
    while (links->firstChild) {
      current = links->firstChild;
      links = NodeOf(tree, current);
    }
    ArenaHandle parent = links->parent;
    if (Tree_IsLinked(tree, current)) Tree_Unlink(tree, current);
    if (callback) callback(tree, current, context);
    Arena_HeapFree(tree, current);
    if (current == node) return;
    current = parent;
  }
}

void Tree_AlignDepth(Tree* tree, ArenaHandle a, ArenaHandle b, ArenaHandle* outA, ArenaHandle* outB) {
  int32_t depthA = Tree_Depth(tree, a);
  int32_t depthB = Tree_Depth(tree, b);
  for (; depthA > depthB; depthA--) a = NodeOf(tree, a)->parent;
  for (; depthB > depthA; depthB--) b = NodeOf(tree, b)->parent;
  *outA = a;
  *outB = b;
}

int32_t Tree_ComparePosition(Tree* tree, ArenaHandle a, int32_t flagA, ArenaHandle b, int32_t flagB) {
  flagA = flagA ? 1 : 0;
  flagB = flagB ? 1 : 0;
  if (!NodeOf(tree, a) || !NodeOf(tree, b)) return TREE_POS_UNRELATED;
  if (a == b && flagA == flagB) return TREE_POS_SAME;
  ArenaHandle upA;
  ArenaHandle upB;
  Tree_AlignDepth(tree, a, b, &upA, &upB);
  if (upA == upB) {
    // One node is the other or its ancestor.
    if (Tree_Depth(tree, b) >= Tree_Depth(tree, a)) return flagA ? TREE_POS_BEFORE : TREE_POS_AFTER;
    return flagB ? TREE_POS_AFTER : TREE_POS_BEFORE;
  }
  TreeNode* linksA = NodeOf(tree, upA);
  TreeNode* linksB = NodeOf(tree, upB);
  while (linksA->parent != linksB->parent) {
    upA = linksA->parent;
    upB = linksB->parent;
    if (!upA || !upB) return TREE_POS_UNRELATED;
    linksA = NodeOf(tree, upA);
    linksB = NodeOf(tree, upB);
  }
  if (!linksA->parent) return TREE_POS_UNRELATED;  // two different tops
  for (ArenaHandle sibling = linksA->nextSibling; sibling; sibling = NodeOf(tree, sibling)->nextSibling) {
    if (sibling == upB) return TREE_POS_BEFORE;
  }
  return TREE_POS_AFTER;
}

int32_t Tree_FindUpward(Tree* tree, ArenaHandle node, TreeVisitFn predicate, void* context, ArenaHandle* outNode) {
  if (outNode) *outNode = 0;
  while (node && node != tree->root) {
    MemHandle page = nullptr;
    uint8_t* record = static_cast<uint8_t*>(Arena_LockRecord(tree, node, &page));
    if (!record) break;
    int32_t answer = predicate(node, 0, record + tree->prefixSize, context);
    ArenaHandle parent = reinterpret_cast<TreeNode*>(record)->parent;
    Mem_Unlock(page);
    if (answer) {
      if (outNode) *outNode = node;
      return 1;
    }
    node = parent;
  }
  return 0;
}

void* Tree_GetPayload(Tree* tree, ArenaHandle node) { return node ? Arena_HeapPayload(tree, node) : nullptr; }

intptr_t Tree_GetPayloadWord1(Tree* tree, ArenaHandle node) {
  intptr_t word = 0;
  if (Arena_HeapRead(tree, node, static_cast<int32_t>(sizeof(intptr_t)), static_cast<int32_t>(sizeof(intptr_t)),
                     &word)) {
    return word;
  }
  return 0;
}

int32_t Tree_CursorInit(Tree* tree, ArenaHandle node, TreeCursor* cursor) {
  cursor->node = 0;
  cursor->page = nullptr;
  cursor->record = nullptr;
  return CursorTo(tree, node ? node : tree->root, cursor) ? 1 : 0;
}

void* Tree_CursorMove(Tree* tree, ArenaHandle node, TreeCursor* cursor) { return CursorTo(tree, node, cursor); }

void* Tree_CursorNext(Tree* tree, TreeCursor* cursor) {
  TreeNode* links = CursorLinks(cursor);
  return links ? CursorTo(tree, links->nextSibling, cursor) : nullptr;
}

void* Tree_CursorPrev(Tree* tree, TreeCursor* cursor) {
  return cursor->node ? CursorTo(tree, Tree_PrevSibling(tree, cursor->node), cursor) : nullptr;
}

void* Tree_CursorFirstChild(Tree* tree, TreeCursor* cursor) {
  TreeNode* links = CursorLinks(cursor);
  return links ? CursorTo(tree, links->firstChild, cursor) : nullptr;
}

void* Tree_CursorLastChild(Tree* tree, TreeCursor* cursor) {
  return cursor->node ? CursorTo(tree, Tree_LastChild(tree, cursor->node), cursor) : nullptr;
}

void Tree_WalkBegin(TreeWalker* walker, ArenaHandle node, int32_t phase) {
  walker->node = node;
  walker->phase = phase ? 1 : 0;
  walker->started = 0;
}

void Tree_WalkBeginLeaving(TreeWalker* walker, ArenaHandle node) { Tree_WalkBegin(walker, node, 0); }

void Tree_WalkReset(TreeWalker* walker) {
  walker->phase = 0;
  walker->started = 0;
}

int32_t Tree_WalkAtEnd(const TreeWalker* walker, ArenaHandle node, int32_t phase) {
  return walker->started && walker->node == node && walker->phase == (phase ? 1 : 0) ? 1 : 0;
}

namespace {

// One walker step; reverse mirrors it (last child for first child, previous for next sibling).
int32_t WalkStep(TreeWalker* walker, Tree* tree, ArenaHandle* outNode, int32_t* outPhase, bool reverse) {
  int32_t moved = 0;
  TreeNode* links = NodeOf(tree, walker->node);
  if (!walker->started) {
    walker->started = 1;
  } else if (links) {
    if (walker->phase) {
      ArenaHandle child = reverse ? Tree_LastChild(tree, walker->node) : links->firstChild;
      if (child) {
        walker->node = child;
        moved = 1;
      } else {
        walker->phase = 0;
      }
    } else {
      ArenaHandle sibling = reverse ? Tree_PrevSibling(tree, walker->node) : links->nextSibling;
      if (sibling) {
        walker->node = sibling;
        walker->phase = 1;
      } else {
        walker->node = links->parent;
        moved = -1;
      }
    }
  }
  if (outNode) *outNode = walker->node;
  if (outPhase) *outPhase = walker->phase;
  return moved;
}

}  // namespace

int32_t Tree_WalkNext(TreeWalker* walker, Tree* tree, ArenaHandle* outNode, int32_t* outPhase) {
  return WalkStep(walker, tree, outNode, outPhase, false);
}

int32_t Tree_WalkPrev(TreeWalker* walker, Tree* tree, ArenaHandle* outNode, int32_t* outPhase) {
  return WalkStep(walker, tree, outNode, outPhase, true);
}

int32_t Tree_Visit(Tree* tree, int32_t mode, ArenaHandle start, TreeVisitFn callback, void* context,
                   ArenaHandle* outNode) {
  if (outNode) *outNode = 0;
  if (!callback) return 0;
  if (!start) start = tree->root;
  if (!start) return 0;
  if (mode == TREE_VISIT_UPWARD) return Tree_FindUpward(tree, start, callback, context, outNode);

  TreeWalker walker;
  Tree_WalkBegin(&walker, start, 1);
  while (!Tree_WalkAtEnd(&walker, start, 0)) {
    ArenaHandle node;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &node, &phase);
    if (!node) return 0;
    if (mode == TREE_VISIT_ENTERING && phase != 1) continue;
    MemHandle page = nullptr;
    void* payload = nullptr;
    if (mode != TREE_VISIT_ALL_NO_PAYLOAD) payload = PayloadOf(tree, static_cast<uint8_t*>(Arena_LockRecord(tree, node, &page)));
    int32_t answer = callback(node, phase, payload, context);
    if (page) Mem_Unlock(page);
    if (answer == 1) {
      if (outNode) *outNode = node;
      return 1;
    }
    if (answer == 2) walker.phase = 0;  // skip the children: the next step leaves this node
  }
  return 0;
}
