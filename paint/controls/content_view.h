// The content view control (class 2): the control through which a frame is seen.
//
// The host's view glue makes one for the top frame of every window (kind 1) and one for every
// inner frame, iframe and embedded window; every drawing call for a frame ends in the frame's
// content view, which knows where the frame lies in the window, what part of it can be seen, which
// view slot of the registry it draws through and which view scrolls it. A view carries two scroll
// bars (children of class 5 that it repaints itself, with the frame dividers, as overlay
// children), lays out a frameset (one content view per frame plus dividers), draws the focus
// outline of a focused view, queues repaints of its children and applies pending scrolls with a
// bit copy.
//
// Coordinates: the rects of a window's content views share the window's client space; scroll bars
// and dividers are placed in their view's own space (origin 0, 0). Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/handle_list.h"
#include "graphics/rect.h"
#include "markup/items/attr_value.h"
#include "paint/controls/control.h"

enum : uint32_t {
  VIEW_KIND_TOP = 1,       // top view of a window
  VIEW_KIND_FRAMESET = 2,  // view of a frame that holds a frameset
  VIEW_KIND_INLINE = 3,    // view of a frame inside another view (iframe)
  VIEW_KIND_INNER = 4,     // inner view of a view group
  VIEW_KIND_EMBEDDED = 5,  // view of an embedded window, focusable like a form control
};
constexpr uint32_t VIEW_FLAG_VISIBLE = 1;  // the visible rect is not empty
// Set by the view host when it was asked to size the view while zoom was suspended (the size was
// the zoomed one, in screen units, and the view's own rect stays unzoomed); read by the zoomed
// drawing and by the host's drawing.
constexpr uint32_t VIEW_FLAG_OVERLAY = 2;
constexpr int32_t VIEW_PENDING_CHILD_MAX = 4;
constexpr int32_t VIEW_SCROLL_STEP = 16;

// Style block words of the class.
enum : int32_t { VIEW_STYLE_SCROLLBAR_SIZE = 22, VIEW_STYLE_MIN_THUMB = 23 };
constexpr int32_t VIEW_DEFAULT_SCROLLBAR_SIZE = 16;
constexpr int32_t VIEW_DEFAULT_MIN_THUMB = 8;

// Frame flags of the browser that the view reads.
constexpr uint32_t VIEW_FRAME_FRAMESET_FLAGS = 0x4 | 0x8;
// Window flag: the window repaints itself, so its dirty rectangles do not wake the host.
constexpr uint32_t VIEW_WINDOW_SELF_PAINTING = 0x20;

struct PendingChildPaint {
  CtlHandle child;  // 0: repaint the area, no particular child
  Rect rect;
};

struct ContentViewData {
  uint32_t kind;               // VIEW_KIND_*, 0 until the host sets it
  uint32_t viewSlot;           // the registry view slot that draws this view
  FramesetSpec* frameset;      // copy of the frame's frameset record while laid out here
  HandleList children;         // every child in insertion order
  HandleList overlays;         // the children the view repaints itself: bars and dividers
  FrameRecord* frame;          // the frame shown
  CtlHandle scrollTarget;      // the view whose scroll position this view shows
  CtlHandle verticalBar;
  CtlHandle horizontalBar;
  CtlHandle paintingChild;     // the child being painted at this moment
  Rect visibleRect;            // the part that can be seen, in the space of the view's rect
  uint32_t flags;              // VIEW_FLAG_*
  intptr_t embeddedItem;       // kind 5: the document item of the embedded window
  int32_t extentWidth;         // document size shown; -1 when the host gives none
  int32_t extentHeight;
  int32_t pendingDx;           // scroll accumulated since the last paint
  int32_t pendingDy;
  int32_t pendingChildCount;
  PendingChildPaint pendingChildren[VIEW_PENDING_CHILD_MAX];
  int32_t firstFramesetChild;  // child-list index of the first frame view, -1 none
  CtlHandle group;             // the view group that lists this view (ViewGroup_AddMember), 0 none
};

// The class module: registers class 2; 0 on failure.
int32_t ContentView_RegisterClass(ControlRegistry* registry);
int32_t ContentView_Create(CtlHandle view);
void ContentView_Destroy(CtlHandle view);
void ContentView_SetState(CtlHandle view, int32_t on);
int32_t ContentView_Focus(CtlHandle view);
int32_t ContentView_Blur(CtlHandle view);
void ContentView_SetPosition(CtlHandle view, int32_t x, int32_t y);
void ContentView_SetSize(CtlHandle view, int32_t width, int32_t height);
int32_t ContentView_OnPointerDown(CtlHandle view, ControlEvent* event);
int32_t ContentView_OnPointerUp(CtlHandle view, ControlEvent* event);

// Fields.
void View_SetViewSlot(CtlHandle view, uint32_t slot);
uint32_t View_GetViewSlot(CtlHandle view);
void View_SetShownFrame(CtlHandle view, FrameRecord* frame);
FrameRecord* View_GetShownFrame(CtlHandle view);
FramesetSpec* View_GetFramesetRecord(CtlHandle view);
void View_SetContentScroll(CtlHandle view, CtlHandle target);
CtlHandle View_GetContentScroll(CtlHandle view);
int32_t View_IsScrollTarget(CtlHandle view);
CtlHandle View_GetScrollBar(CtlHandle view, int32_t vertical);
void View_SetPaintingChild(CtlHandle view, CtlHandle child);
CtlHandle View_GetPaintingChild(CtlHandle view);
int32_t View_HasPaintingChild(CtlHandle view);
void View_GetContentRect(CtlHandle view, Rect* out);  // the visible rect
void View_SetContentExtent(CtlHandle view, int32_t width, int32_t height);
void View_GetContentExtent(CtlHandle view, int32_t* width, int32_t* height);
void View_SetOverlayFlag(CtlHandle view, int32_t on);
int32_t View_GetOverlayFlag(CtlHandle view);
void View_SetEmbeddedItem(CtlHandle view, intptr_t item);
intptr_t View_GetEmbeddedItem(CtlHandle view);
void View_SetScrollbarThickness(CtlHandle view, int32_t thickness);
ArenaHandle View_AddChildControl(CtlHandle view, CtlHandle control);
void View_RemoveChildControl(CtlHandle view, CtlHandle control);
ArenaHandle View_AddOverlayChild(CtlHandle view, CtlHandle control);
void View_RemoveOverlayChild(CtlHandle view, CtlHandle control);
int32_t View_GetChildCount(CtlHandle view);
CtlHandle View_GetChildAt(CtlHandle view, int32_t index);
int32_t View_GetPendingChildPaints(CtlHandle view, PendingChildPaint* out);
int32_t View_IsView(CtlHandle control);  // class 2 or 3

// Coordinates.
void View_ControlRectToClient(CtlHandle control, const Rect* rect, Rect* out);
void View_ClientRectToControl(CtlHandle control, const Rect* rect, Rect* out);
void View_ControlPointToClient(CtlHandle control, int32_t* x, int32_t* y);
void View_ClientPointToControl(CtlHandle control, int32_t* x, int32_t* y);

// Tests.
int32_t View_IsFramesetView(CtlHandle view);
int32_t View_CanDraw(CtlHandle view);
int32_t View_IsScrollRoot(CtlHandle view);
int32_t View_IsInInnerView(CtlHandle control);

// Geometry and painting.
CtlHandle View_AddScrollBar(CtlHandle view, int32_t vertical);
CtlHandle View_AddDivider(CtlHandle view, int32_t vertical);
void View_UpdateContentGeometry(CtlHandle view, int32_t width, int32_t height);
void View_SetBounds(CtlHandle view, const Rect* rect);
void View_LayoutScrollBars(CtlHandle view, const Rect* rect);
void View_UpdateVisibleRect(CtlHandle view);
void View_UpdateVisibleRects(CtlHandle view);
void View_ShowScrollBar(CtlHandle view, int32_t vertical, int32_t on);
void View_SetScrollRange(CtlHandle view, int32_t vertical, int32_t position, int32_t page, int32_t total);
void View_ScrollContent(CtlHandle view, int32_t dx, int32_t dy);
void View_ApplyPendingScroll(CtlHandle view, intptr_t context);
bool View_GetVisibleArea(CtlHandle view, const Rect* clip, Rect* out);
bool View_GetVisibleContentRect(CtlHandle view, const Rect* clip, Rect* out);
void View_GetFocusRects(CtlHandle view, Rect* inner, Rect* outer);
void View_ClipToFocusedView(CtlHandle view, Rect* rect);
void View_InvalidateChildRect(CtlHandle view, CtlHandle child, const Rect* rect);
void View_AddPendingChildPaint(CtlHandle view, CtlHandle child, const Rect* rect);
void View_InvalidateOverlayChildren(CtlHandle view, const Rect* rect);
void View_PaintPendingChildren(CtlHandle view);
void View_PaintOverlayChildren(CtlHandle view, intptr_t context);
void View_PaintFrameset(CtlHandle view, intptr_t context, const Rect* rect);
void View_PaintAll(CtlHandle view);
void View_RepaintRect(CtlHandle view, const Rect* rect);
void View_DrawFocusOutline(CtlHandle view, intptr_t context);
void View_InvalidateFocusOutline(CtlHandle view);
CtlHandle View_HitTest(CtlHandle view, int32_t x, int32_t y);
CtlHandle View_FindChildAt(CtlHandle view, int32_t x, int32_t y);
// frameViews: columns x rows content views in row-major order. False with nothing kept on failure.
bool View_BuildFrameset(CtlHandle view, const FramesetSpec* record, const CtlHandle* frameViews);
void View_ClearFrameset(CtlHandle view);
int32_t View_OnScrollBar(CtlHandle bar, intptr_t context, int32_t position);
