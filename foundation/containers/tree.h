// The generic node tree: an arena heap whose records begin with TreeNode links.
//
// Every node is an ArenaHandle. Children of a parent form a list through next-sibling links; the
// first child's previous-sibling link names the last child, so the last child is found in constant
// time without a child count. A detached node is its own previous sibling and has no parent. Walking
// and visiting need no stack.
#pragma once

#include <cstdint>

#include "foundation/heap/arena_heap.h"

struct TreeNode {
  ArenaHandle prevSibling;  // first child: the parent's last child; detached: the node itself
  ArenaHandle nextSibling;  // 0 for the last child
  ArenaHandle parent;       // 0 for a detached node and for the root
  ArenaHandle firstChild;   // 0 without children
};

// Bytes from a tree record's start to its payload, and the largest payload a node can have.
constexpr int32_t TREE_PAYLOAD_OFFSET = Arena_HeapPrefixSize(static_cast<int32_t>(sizeof(TreeNode)));
constexpr int32_t TREE_MAX_PAYLOAD = ARENA_HEAP_MAX_BLOCK - TREE_PAYLOAD_OFFSET;

struct Tree : ArenaHeap {
  ArenaHandle root;  // 0 when none
};

// A cursor that keeps the current node's page pinned; List_IterEnd (or Arena_CursorRelease) ends it.
typedef ArenaCursor TreeCursor;

// A position of a document-order walk.
struct TreeWalker {
  ArenaHandle node;
  int16_t phase;    // 1: entering the node, its children to come; 0: leaving it
  int16_t started;  // 0 until the first step
};

// Visitor and upward-search callback: (node, phase, payload address or nullptr, context). For the
// visitor, 1 stops the visit at the node and 2 skips the node's children.
typedef int32_t (*TreeVisitFn)(ArenaHandle node, int32_t phase, void* payload, void* context);
// Called for each node while a subtree is freed, after the node is unlinked and before it is freed.
typedef void (*TreeFreeFn)(Tree* tree, ArenaHandle node, void* context);

enum : int32_t {
  TREE_VISIT_ALL_NO_PAYLOAD = 0,  // entering and leaving, no payload address
  TREE_VISIT_ENTERING = 1,        // entering only
  TREE_VISIT_ALL = 2,             // entering and leaving
  TREE_VISIT_UPWARD = 3,          // the node and its ancestors below the root
};

enum : int32_t {
  TREE_POS_BEFORE = 0,
  TREE_POS_AFTER = 1,
  TREE_POS_SAME = 2,
  TREE_POS_UNRELATED = 3,
};

int32_t Tree_Init(Tree* tree);
// Freeing every page of a tree also forgets its nodes and its root.
void Arena_FreeAllPages(Tree* tree);
void Arena_Destroy(Tree* tree);
ArenaHandle Tree_NewNode(Tree* tree, int32_t payloadSize);
ArenaHandle Tree_NewNodeRaw(Tree* tree, int32_t payloadSize);
// The node's links, unpinned; nullptr when the handle names no page.
TreeNode* Tree_GetNode(Tree* tree, ArenaHandle node);

void Tree_SetRoot(Tree* tree, ArenaHandle node);
// Link the node under the parent (unlinking it first). Before 0 appends as the last child; after 0
// inserts as the first child. 1, or 0 (nothing changed) when the sibling is not a child of the parent
// or the node is the parent itself. The parent must not lie inside the node's subtree.
int32_t Tree_InsertBefore(Tree* tree, ArenaHandle parent, ArenaHandle before, ArenaHandle node);
int32_t Tree_InsertAfter(Tree* tree, ArenaHandle parent, ArenaHandle after, ArenaHandle node);
void Tree_Unlink(Tree* tree, ArenaHandle node);

int32_t Tree_IsLinked(Tree* tree, ArenaHandle node);
ArenaHandle Tree_PrevSibling(Tree* tree, ArenaHandle node);
ArenaHandle Tree_LastChild(Tree* tree, ArenaHandle node);
int32_t Tree_Depth(Tree* tree, ArenaHandle node);

void Tree_FreeSubtree(Tree* tree, ArenaHandle node);
void Tree_FreeSubtreeEx(Tree* tree, ArenaHandle node, TreeFreeFn callback, void* context);

void Tree_AlignDepth(Tree* tree, ArenaHandle a, ArenaHandle b, ArenaHandle* outA, ArenaHandle* outB);
// Document order of two positions (flag 1: a node's start, before its descendants; 0: its end).
int32_t Tree_ComparePosition(Tree* tree, ArenaHandle a, int32_t flagA, ArenaHandle b, int32_t flagB);
int32_t Tree_FindUpward(Tree* tree, ArenaHandle node, TreeVisitFn predicate, void* context, ArenaHandle* outNode);

void* Tree_GetPayload(Tree* tree, ArenaHandle node);
// The payload's second pointer-sized word (at offset sizeof(intptr_t)).
intptr_t Tree_GetPayloadWord1(Tree* tree, ArenaHandle node);

// Cursor moves return the payload address of the node moved to, or nullptr (the cursor then stays).
int32_t Tree_CursorInit(Tree* tree, ArenaHandle node, TreeCursor* cursor);
void* Tree_CursorMove(Tree* tree, ArenaHandle node, TreeCursor* cursor);
void* Tree_CursorNext(Tree* tree, TreeCursor* cursor);
void* Tree_CursorPrev(Tree* tree, TreeCursor* cursor);
void* Tree_CursorFirstChild(Tree* tree, TreeCursor* cursor);
void* Tree_CursorLastChild(Tree* tree, TreeCursor* cursor);

void Tree_WalkBegin(TreeWalker* walker, ArenaHandle node, int32_t phase);
void Tree_WalkBeginLeaving(TreeWalker* walker, ArenaHandle node);
void Tree_WalkReset(TreeWalker* walker);
int32_t Tree_WalkAtEnd(const TreeWalker* walker, ArenaHandle node, int32_t phase);
// +1 moved down to a child, -1 moved up to the parent, 0 otherwise.
int32_t Tree_WalkNext(TreeWalker* walker, Tree* tree, ArenaHandle* outNode, int32_t* outPhase);
int32_t Tree_WalkPrev(TreeWalker* walker, Tree* tree, ArenaHandle* outNode, int32_t* outPhase);

// 1 when the callback stopped the visit (*outNode then names the node), else 0.
int32_t Tree_Visit(Tree* tree, int32_t mode, ArenaHandle start, TreeVisitFn callback, void* context,
                   ArenaHandle* outNode);
