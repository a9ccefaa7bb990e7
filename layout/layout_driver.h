// The layout driver: turns a frame's render box tree into geometry a little at a time.
//
// Box building and restyles only build boxes and mark what changed (Box_MarkLayoutDirty,
// Box_ClearLayoutDone); the driver decides what to lay out next, how long to spend on it, where to
// resume and when the document counts as laid out. It lays the tree out one positioned layer at a
// time, walking each layer's boxes in document order with the layer's own TreeWalker and calling
// block, line and table layout as it enters and leaves boxes. Every layer keeps its
// LayerLayoutState (main walker, measure pass, line layout's resume point, dirty top) in the layer
// box, so that a walk stopped after any box continues exactly there in the next step; a layer is
// never laid out by recursion to completion. When a layer's walk ends or the budget runs out, the
// document size, the scroll position and bars, the child frames and the screen are brought up to
// date through the view's driver calls (driver_services.h).
//
// The budget is in milliseconds; ticks are uint32_t and compared by signed difference, so the wrap
// of the tick counter does not stop layout. Engine thread only.
#pragma once

#include <cstdint>

#include "layout/layout_context.h"
#include "layout/layout_services.h"

// Results of the sliced walk.
constexpr int32_t LAYOUT_WALK_FINISHED = 1;
constexpr int32_t LAYOUT_WALK_OUT_OF_TIME = 2;
constexpr int32_t LAYOUT_WALK_OUT_OF_MEMORY = 3;
// Wrapper flags of the driver.
constexpr int32_t WRAPPER_RELEASED = 0x40;         // table layout released the cell or caption
constexpr int32_t WRAPPER_MEASURED = 0x80;
constexpr int32_t WRAPPER_ENTERED = 0x100;
constexpr int32_t WRAPPER_REUSABLE = 0x200;
constexpr int32_t WRAPPER_REUSE_MASK = 0x600;
constexpr int32_t WRAPPER_NEEDS_MEASURE = 0x800;

// (Box_RunLayout is declared with the view's entry points in layout_context.h.)
int32_t Box_NextDirtyLayer(LayoutContext* context, ArenaHandle* layer);
int32_t Box_LayoutLayerSliced(LayoutContext* context, TreeWalker* walker, ArenaHandle stop, LayoutPass* pass,
                              int32_t* budget);
int32_t Box_LayoutLayer(LayoutContext* context, ArenaHandle top, LayoutPass* pass);
int32_t Box_LayoutLayerFrom(LayoutContext* context, ArenaHandle box, LayoutPass* pass);
int32_t Box_LayoutSubtree(LayoutContext* context, ArenaHandle top, LayoutPass* pass);
int32_t Box_RelayoutLayer(LayoutContext* context, ArenaHandle layer, LayoutPass* pass);
int32_t Box_LayoutAllLayers(LayoutContext* context, ArenaHandle top, LayoutPass* pass);
int32_t Box_LayoutPositioned(LayoutContext* context, LayoutPass* pass);

// Marks the boxes from box up to its layer as needing layout from document y.
void Box_MarkLayoutDirty(LayoutContext* context, ArenaHandle box, int32_t y);
// (Box_ClearLayoutDone and Box_ClearWrapperMarks are declared in layout_services.h.)

void Box_RelayoutAndRefresh(LayoutContext* context);
void Box_MarkLayoutComplete(LayoutContext* context);
void Box_ReleaseSubtree(LayoutContext* context, ArenaHandle top);
void Box_ReleaseElementLayers(LayoutContext* context, ArenaHandle node);
void Box_ResetLayerState(LayoutContext* context, LayerLayoutState* state);
void Box_AbandonTables(LayoutContext* context, ArenaHandle top);
ArenaHandle Box_FindRestartBox(LayoutContext* context, ArenaHandle layer);

// Wrappers: the reuse test and what entering and leaving one does.
int32_t Box_TryReuseWrapper(LayoutContext* context, ArenaHandle wrapper);
int32_t Box_BeginWrapper(LayoutContext* context, ArenaHandle wrapper, TreeWalker* walker, LayoutPass* pass);
int32_t Box_EndWrapper(LayoutContext* context, ArenaHandle wrapper, TreeWalker* walker);

// The measure pass: 0 finished (or another box measures), -2 out of time, -6 out of memory.
int32_t Box_RunMeasurePass(LayoutContext* context, ArenaHandle box, LayoutPass* pass, int32_t timeLeft);
// Walks the measure pass under top within the budget (negative: unlimited); 1, or 0 out of memory.
int32_t Box_MeasurePass(LayoutContext* context, TreeWalker* walker, ArenaHandle top, LayoutPass* pass, int32_t budget);

// Document size and scroll position. (Box_UpdateElementScrollExtent is in layout_services.h.)
int32_t Box_UpdateDocSize(LayoutContext* context);
void Box_AccumulateLayerExtents(LayoutContext* context, ArenaHandle anchor, int32_t all);
// A scroll box's or marquee's content size from its content block and that block's outsets.
void Box_UpdateScrollContentSize(LayoutContext* context, ArenaHandle box);
// Sets the view's scroll position clamped to the document: 1 when it changed. A negative position
// that fits stays as it is.
int32_t View_SetScrollPos(LayoutContext* context, int32_t x, int32_t y);
