// Text dumps of a layout context's box tree and a checker of its invariants, for the box tree's
// tests and the layout driver's.
#pragma once

#include <string>

#include "layout/layout_context.h"

// One line per box, two spaces of indent per level: the kind name, "anon" for anonymous boxes,
// the variant when not 0, then the key fields of the kind ("fk=" formatting kind, "z=" z-index,
// "mode=", "code=", "flags=" in hex).
std::string Box_Dump(LayoutContext* context, ArenaHandle top);
// The dump of the element nodes (from the tree's root) and of the boxes (from the root layer).
std::string Box_DumpAll(LayoutContext* context);
// "" when the tree is sound, else a description of the first fault: parent and sibling links, one
// principal box per element node, the children of every layer in stacking order, and the
// scroll-box list's links.
std::string Box_CheckTree(LayoutContext* context);
const char* Box_KindName(uint32_t kind);
// "" when no word of the tree or the context names a freed box, else the first fault: every box
// named by a node, box, layer state or context word is reachable (by links from the tree's root and
// the root layer, or through the field that holds a detached record); every record of the tree is
// reachable (nothing leaked); the pending-layer count equals the pending positioned layers; no
// anonymous line container is empty or follows another across position wrappers only; no empty
// anonymous row group, row, cell or table is left. Without `shape` only the words and the pending
// count are checked (what a builder that ran out of memory half-way may leave stays out of it).
std::string Box_CheckReferences(LayoutContext* context, bool shape = true);
