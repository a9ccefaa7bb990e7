// Box positions, clips and visible regions.
//
// Every box keeps its position relative to its parent box, and only some kinds keep one at all: a
// position wrapper (fields 4, 5), a block (4, 5, plus its relative offsets when relatively
// positioned), a table (3, 4), a caption (1, 2), a cell (8, 9) and a line container (2, 3). Scroll
// boxes and marquees subtract their scroll offsets. A position wrapper continues the climb at its
// containing box rather than at its parent, and the layers end it. These queries turn a box into a
// document or view position, gather the clips met on the way, sum the offsets of relatively
// positioned inline boxes, tell whether an element is laid out yet, and keep regions of disjoint
// rectangles. They allocate nothing except the region operation. Engine thread only.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "layout/layout_context.h"

// Result bits of the position queries.
constexpr int32_t BOX_POS_IN_FIXED = 1;
constexpr int32_t BOX_POS_IN_SCROLL = 2;

// Wrapper flags read here.
constexpr int32_t WRAPPER_ANCHORED_LAYER = 0x10;
constexpr int32_t WRAPPER_HAS_CLIP = 0x2000;
constexpr int32_t WRAPPER_FLOAT_RELATIVE = 0x4000;

// Adds the document position of box to *x and *y; BOX_POS_* bits.
int32_t Box_GetDocPosition(LayoutContext* context, ArenaHandle box, int32_t* x, int32_t* y);
// (Declared with the driver's entry points in layout_context.h:) Box_GetDocPositionClip.
// The position relative to the nearest scroll content (or the document); 1 inside a fixed box.
int32_t Box_GetScrollContentPosition(LayoutContext* context, ArenaHandle box, int32_t* x, int32_t* y);
// Adds the offsets of box and its ancestors below the nearest position wrapper (outputs may be null)
// and returns that wrapper (0 when none).
ArenaHandle Box_OffsetToWrapper(LayoutContext* context, ArenaHandle box, int32_t* x, int32_t* y);
// Adds the offset of box within its parent alone: one step of Box_OffsetToWrapper, for climbs that
// go up one parent at a time (box is no wrapper).
void Box_AddOwnOffset(LayoutContext* context, ArenaHandle box, int32_t* x, int32_t* y);
// Adds the offsets from anchor up to stop; 1 when the axis stays open above, 0 when not.
int32_t Box_AddAnchorOffsets(LayoutContext* context, ArenaHandle anchor, ArenaHandle stop, int32_t* x, int32_t* y);
// Adds the relative offsets of the relatively positioned blocks from box's parent up to stop; 1
// when the walk passed other.
int32_t Box_AddRelativeOffsets(LayoutContext* context, ArenaHandle box, ArenaHandle stop, ArenaHandle other, int32_t* x,
                               int32_t* y);
// The offsets of the relatively positioned inline boxes among box and its ancestors (for replaced
// content, among its element's flow and that flow's ancestors).
void Box_SumInlineRelativeOffsets(LayoutContext* context, ArenaHandle box, int32_t* x, int32_t* y);
void Box_OffsetByInlineRelative(LayoutContext* context, ArenaHandle box, Rect* rect);

// The border box of a block, table, cell, caption or line container in document coordinates: 1,
// or 0 for kinds without a rectangle of their own.
int32_t Box_GetDocRect(LayoutContext* context, ArenaHandle box, Rect* out);
// The principal box of the element that a layout node belongs to, 0 when none.
ArenaHandle Box_GetElementBox(LayoutContext* context, ArenaHandle node);
// The block that holds the scroll or marquee box whose inner block is the given block (block,
// scroll box, wrapper, inner block): a scrolling element's border box, whose principal box is the
// inner block. 0 when the block is no such inner block.
ArenaHandle Box_ScrollHolderOf(LayoutContext* context, ArenaHandle block);
// 1 when the element has no box or its geometry is final.
int32_t Box_IsElementLaidOut(LayoutContext* context, ArenaHandle node);
// 1 when the node has a formatting kind or lies inside the root element's node.
int32_t Box_IsFormattedNode(LayoutContext* context, ArenaHandle node);

// A list of rectangles that never overlap, in the engine heap.
struct BoxRegion {
  Rect* rects;
  int32_t count;
  int32_t capacity;
};
// Adds the parts of rect that the region does not cover yet. 1, or 0 when memory ran out (the
// region is then as it was).
int32_t Box_RegionAddRect(BoxRegion* region, const Rect* rect);
void Box_RegionFree(BoxRegion* region);
