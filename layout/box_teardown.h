// Box tree teardown: removing exactly the boxes that were built for one node.
//
// When an element leaves the document, when a display change makes its boxes be rebuilt, or when a
// text node goes, the node loses the boxes its builder made (box_build.h, lay_build.h), and the tree
// around them is left ready for the next layout: the line containers that held removed content are
// reset, anonymous neighbours that the removed box had separated are joined again, anonymous boxes
// that became empty go, and every word that named a removed box is cleared (the layers' layout
// states and the context's live state, its background box and current layer).
//
// What a node's boxes are follows from its formatting kind. Removing an element removes the boxes of
// its child nodes first (deepest first), so that no node is left naming a freed box; the detached
// records of every freed box (line lists, band lists, outsets, detached flows, table grids, layers,
// layer references, scroll-list links, pool text) go with it. The removal never allocates and cannot
// fail; a node without boxes, or a formatting kind outside 2 to 53, is skipped.
//
// The order of a leaving node's calls: Bfmt_ReopenElement on the parent when needed,
// Bfmt_RemoveTextBoxes for its text, Bfmt_RemoveElementBoxes, Bfmt_MarkItemsRemoved,
// Bfmt_DetachElementItem, Bfmt_FreeElementNode. A display change runs Bfmt_ReopenElement and
// Bfmt_RemoveElementBoxes and builds the boxes again. Engine thread only, between layout steps.
#pragma once

#include <cstdint>

#include "layout/layout_context.h"

// What teardown needs of the frame and of its document item store, which sit above layout; the
// browser installs it. Any slot may be null (then nothing is done for it).
struct LayoutTeardownOps {
  // A fixed-position layer went: the view lowers its count of fixed layers and repaints all.
  void (*removeFixedLayer)(FrameRecord* frame);
  // The element's document item is flagged removed (unregistered when it was registered), its
  // state-record children lose their links and its released children are freed.
  void (*markItemRemoved)(DocItemStore* store, ArenaHandle item);
  // Frees the element's document item.
  void (*freeItem)(DocItemStore* store, ArenaHandle item);
  // Drops the node's entries from the store's keyed index.
  void (*dropNodeEntries)(DocItemStore* store, ArenaHandle node);
  // Releases the sub-resource loads the element started.
  void (*releaseLoads)(FrameRecord* frame, ArenaHandle node);
  // The element's node is about to be freed (its boxes are gone): the frame drops whatever of its
  // own names the node (blink and marquee records).
  void (*forgetElement)(FrameRecord* frame, ArenaHandle node);
};
void Bfmt_SetTeardownOps(const LayoutTeardownOps* ops);

// Removes the node's boxes (and those of its child nodes) by its formatting kind; afterwards the
// node has no principal box and formatting kind 0. Repaints the whole view once when the node or
// one of its descendants is the focus or hover node. 1 when boxes were removed, else 0.
int32_t Bfmt_RemoveElementBoxes(LayoutContext* context, ArenaHandle node);
// Undoes the end of an element: a block-level element's last line container takes content again;
// an inline element loses its end mark.
void Bfmt_ReopenElement(LayoutContext* context, ArenaHandle node);
// Removes a text node's holder and runs, giving the pool text of converted runs back.
void Bfmt_RemoveTextBoxes(LayoutContext* context, ArenaHandle textNode);
// The element's document item flagged removed; its link clears and the item is freed.
void Bfmt_MarkItemsRemoved(LayoutContext* context, ArenaHandle node);
void Bfmt_DetachElementItem(LayoutContext* context, ArenaHandle node);
// Clears every reference of the context to the node (active, hover, focus, capture and their
// recorded flags); the subtree form does it for every element node below and with the node,
// clears their state bits and drops their keyed entries.
void Bfmt_ForgetNode(LayoutContext* context, ArenaHandle node);
void Bfmt_ForgetSubtree(LayoutContext* context, ArenaHandle node);
// Frees a node with its subtree: boxes still built are removed first, element nodes release their
// loads and their two style records, and every record is forgotten by the context.
void Bfmt_FreeNode(LayoutContext* context, ArenaHandle node);
void Bfmt_FreeElementNode(LayoutContext* context, ArenaHandle node);
// The box whose relayout covers the node (a text node: its holder), 0 when none.
ArenaHandle Bfmt_FindLayoutBox(LayoutContext* context, ArenaHandle node);
// Moves the inline boxes from `first` on out of one line container into the end of another, which
// takes the old one's closed flag: a float anchor brings its wrapper along and gives the new
// container its holds-floats flag; float and inline-block wrappers follow their anchors and name
// the new container.
void Bfmt_MoveInlineContent(LayoutContext* context, ArenaHandle oldContainer, ArenaHandle first,
                            ArenaHandle newContainer);
