// What the layout driver needs of the frame's view, window and document: the scroll position, the
// document and client sizes, the scroll bars, repainting, child frames, embedded windows, marquees,
// blinking, image visibility and the pending target.
//
// The view and the browser sit above layout, so they install these calls (Box_SetDriverCalls). A
// context without them keeps its view state in the context itself (LayoutContext::detachedView):
// the scroll position stays where the driver puts it, nothing is painted, and every other call
// does nothing. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

struct LayoutContext;

// View flags the driver reads and writes.
constexpr uint32_t LAYOUT_VIEW_SIZE_CHANGED = 0x1000;  // the next size update reports to the parent
constexpr uint32_t LAYOUT_VIEW_RELAYOUT = 0x4000;      // the view has layout to do
// Window flags the driver reads.
constexpr uint32_t LAYOUT_WINDOW_HOLD = 1;           // layout is held for the window
constexpr uint32_t LAYOUT_WINDOW_COMPLETE_ONLY = 2;  // lay out complete documents only

struct LayoutViewState {
  int32_t scrollX, scrollY;
  int32_t documentWidth, documentHeight;
  int32_t clientWidth, clientHeight;
  int32_t layoutWidth;
  uint32_t flags;        // LAYOUT_VIEW_*
  uint32_t windowFlags;  // LAYOUT_WINDOW_* (read only)
  int32_t noLoad;        // 1: the frame has no current load (read only)
};

struct LayoutDriverCalls {
  // The view's state, and the writable part of it (scroll position, document size, flags).
  void (*readView)(LayoutContext* context, LayoutViewState* out);
  void (*writeView)(LayoutContext* context, const LayoutViewState* state);
  // The scroll bars from the document size; force recomputes them even when nothing changed.
  void (*updateVScrollbar)(LayoutContext* context, int32_t force);
  void (*updateHScrollbar)(LayoutContext* context, int32_t force);
  // 1 when the scroll bars no longer match the document size.
  int32_t (*scrollbarsNeedUpdate)(LayoutContext* context);
  void (*updateChildFrames)(LayoutContext* context);
  void (*repaintView)(LayoutContext* context);
  // The new document size goes to the parent frame.
  void (*reportSize)(LayoutContext* context);
  // The view's deferred relayout; 1 when it did something.
  int32_t (*deferredRelayout)(LayoutContext* context);
  // The document's embedded windows whose boxes left the visible area are hidden.
  void (*resetDocument)(LayoutContext* context);
  void (*updateBlinkRects)(LayoutContext* context);
  void (*resetAllMarquees)(LayoutContext* context);
  // The scrolling animation of a marquee or scroll box starts again.
  void (*updateMarquee)(LayoutContext* context, ArenaHandle box);
  // Every image resource of the frame against its visible area and decode margin.
  void (*updateVisibleImages)(LayoutContext* context);
  void (*revealPendingTarget)(LayoutContext* context);
  // The image boxes inside a reused wrapper take their items' state.
  void (*updateImageBoxes)(LayoutContext* context, ArenaHandle wrapper);
};
void Box_SetDriverCalls(const LayoutDriverCalls* calls);
const LayoutDriverCalls* Box_GetDriverCalls();

void Box_ReadViewState(LayoutContext* context, LayoutViewState* out);
void Box_WriteViewState(LayoutContext* context, const LayoutViewState* state);
