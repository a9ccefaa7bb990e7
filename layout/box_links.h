// The tree links of a layout context's boxes, read the same way by every part of the box tree:
// a box's parent, children and siblings (0 for none, and for box 0). Reading a link resolves the
// box's node, so an address kept across an allocation must be read again.
#pragma once

#include "foundation/containers/tree.h"
#include "layout/layout_context.h"

inline Tree* Box_TreeOf(LayoutContext* context) { return &context->boxes; }

inline ArenaHandle Box_ParentOf(LayoutContext* context, ArenaHandle box) {
  const TreeNode* links = box ? Tree_GetNode(Box_TreeOf(context), box) : nullptr;
  return links ? links->parent : 0;
}

inline ArenaHandle Box_FirstChildOf(LayoutContext* context, ArenaHandle box) {
  const TreeNode* links = box ? Tree_GetNode(Box_TreeOf(context), box) : nullptr;
  return links ? links->firstChild : 0;
}

inline ArenaHandle Box_NextOf(LayoutContext* context, ArenaHandle box) {
  const TreeNode* links = box ? Tree_GetNode(Box_TreeOf(context), box) : nullptr;
  return links ? links->nextSibling : 0;
}

inline ArenaHandle Box_LastChildOf(LayoutContext* context, ArenaHandle box) {
  return Box_FirstChildOf(context, box) ? Tree_LastChild(Box_TreeOf(context), box) : 0;
}

// The sibling before the box, 0 for a first child.
inline ArenaHandle Box_PrevOf(LayoutContext* context, ArenaHandle box) {
  const ArenaHandle parent = Box_ParentOf(context, box);
  if (!parent || Box_FirstChildOf(context, parent) == box) return 0;
  return Tree_PrevSibling(Box_TreeOf(context), box);
}
