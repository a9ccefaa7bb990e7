// Box extents: how far painted content reaches beyond a box, and the edge metrics that block
// layout sets when it enters a box.
//
// A block (field 16), a table (field 48) and a line container (field 7) may have an outset record:
// a detached record of the box tree {right, left, bottom, top}, each at least 0, made on first
// need; a line container's record has two more words that line layout raises. Changes move up the
// tree by propagation; shrinking sides are recomputed from the children. Engine thread only.
#pragma once

#include <cstdint>

#include "layout/layout_context.h"

// What a side setter did: the old value of each side (-1: unchanged) and whether it shrank.
struct OutsetChange {
  int32_t oldRight, oldLeft, oldBottom, oldTop;
  int32_t rightShrank, leftShrank, bottomShrank, topShrank;
};
static_assert(sizeof(OutsetChange) == 8 * 4, "8 words");

ArenaHandle Box_NewOutsetRecord(LayoutContext* context);
ArenaHandle Box_NewLineOutsetRecord(LayoutContext* context);
// The box's outsets (all 0 without a record).
void Box_GetOutsets(LayoutContext* context, ArenaHandle box, int32_t* right, int32_t* left, int32_t* bottom,
                    int32_t* top);

int32_t Box_SetOutsetRight(LayoutContext* context, ArenaHandle box, int32_t value, OutsetChange* change);
int32_t Box_SetOutsetLeft(LayoutContext* context, ArenaHandle box, int32_t value, OutsetChange* change);
int32_t Box_SetOutsetBottom(LayoutContext* context, ArenaHandle box, int32_t value, OutsetChange* change);
int32_t Box_SetOutsetTop(LayoutContext* context, ArenaHandle box, int32_t value, OutsetChange* change);
int32_t Box_SetLineOutsetRight(LayoutContext* context, ArenaHandle container, int32_t value, OutsetChange* change);
int32_t Box_SetLineOutsetLeft(LayoutContext* context, ArenaHandle container, int32_t value, OutsetChange* change);
int32_t Box_SetLineOutsetBottom(LayoutContext* context, ArenaHandle container, int32_t value, OutsetChange* change);
int32_t Box_SetLineOutsetTop(LayoutContext* context, ArenaHandle container, int32_t value, OutsetChange* change);
int32_t Box_RaiseLineExtents(LayoutContext* context, ArenaHandle container, int32_t first, int32_t second);

int32_t Box_UpdateBottomOutset(LayoutContext* context, ArenaHandle block, int32_t delta);
int32_t Box_RecomputeOutsets(LayoutContext* context, ArenaHandle block, OutsetChange* change);
int32_t Box_AdjustBottomOutset(LayoutContext* context, ArenaHandle block, int32_t heightChange);
// Box_AdjustBottomOutset for a block that changed through its child `child` (a climb of the layout
// walk): during a walk the recomputation reads only that child and the maxima the walk keeps.
int32_t Box_AdjustBottomOutsetBelow(LayoutContext* context, ArenaHandle block, int32_t heightChange, ArenaHandle child);
int32_t Box_ComputeTableOutsets(LayoutContext* context, ArenaHandle table);
// The edges of a painted rectangle in the coordinates of the box's parent.
int32_t Box_PropagateOutsets(LayoutContext* context, ArenaHandle box, int32_t left, int32_t right, int32_t top,
                             int32_t bottom);

// The layout walks (layout_driver.cpp) say when they begin and end, so that the outset work keeps
// the maxima of the blocks and tables it climbs through while a walk changes one member of each at
// a time (LayoutExtentState); a nested walk over `top`, and a pass that lays a box out again from
// its start, forget what was kept inside them. Outside walks every member is read.
// The maxima live from the outermost walk's begin to its end, unless the walk was parked: a sliced
// walk over `top` that ran out of time at `at` parks, and the next outermost walk keeps them when it
// resumes the same walk at the same place (Box_ResumeExtentWalk) with nothing changed in between;
// any other walk, a dirty mark, a cleared layout, freed boxes or a new document forget them
// (Box_ForgetAllExtents). The members after the place are untouched since the maxima were taken,
// but for the ones appended since, which are not laid out yet.
void Box_BeginExtentWalk(LayoutContext* context, ArenaHandle top);
void Box_ResumeExtentWalk(LayoutContext* context, ArenaHandle top, const TreeWalker* at);
void Box_ParkExtentWalk(LayoutContext* context, ArenaHandle top, const TreeWalker* at);
void Box_EndExtentWalk(LayoutContext* context, ArenaHandle top);
void Box_ForgetExtentsWithin(LayoutContext* context, ArenaHandle box);
void Box_ForgetAllExtents(LayoutContext* context);

int32_t Box_ContentBottom(LayoutContext* context, ArenaHandle box, ArenaHandle lastChild, int32_t fallback);
int32_t Box_HoldsOnlyMarker(LayoutContext* context, ArenaHandle container);
int32_t Box_HasNoLines(LayoutContext* context, ArenaHandle container);
// The lowest bottom of the placed floats before the box (back to stop) that the clear keyword
// covers; never negative.
int32_t Box_ClearedFloatsBottom(LayoutContext* context, ArenaHandle stop, ArenaHandle box, int32_t clear);

const StyleGroup* Box_InitBlockEdges(LayoutContext* context, ArenaHandle block);
void Box_InitScrollViewport(LayoutContext* context, ArenaHandle block);
// The viewport of a marquee or scroll box (its fields 10-13) from the block that holds it, as
// Box_InitScrollViewport sets it. The holder's height is final only once its content is laid out
// (an automatic height grows with the content), so block layout sets the viewport again when it
// leaves the box and when it leaves the holder.
void Box_UpdateScrollViewport(LayoutContext* context, ArenaHandle scroll);
void Box_InitReplacedEdges(LayoutContext* context, ArenaHandle box);
void Box_InitCaptionBlock(LayoutContext* context, ArenaHandle block);
void Box_InitCellBlock(LayoutContext* context, ArenaHandle block);
void Box_PassBackgroundToView(LayoutContext* context, ArenaHandle box);
// The body's element node when it is built: the root element's background covers the view; when
// it has none the body's does (CSS 2.1 14.2), and the body's own box then paints none.
void Box_SetBackgroundBox(LayoutContext* context, ArenaHandle bodyNode);
// The view's background after the root element or the background box was restyled: the root's
// when it has a colour or an image, else the background box's when there is one, else the root's.
void Box_PassRootBackgroundToView(LayoutContext* context);
