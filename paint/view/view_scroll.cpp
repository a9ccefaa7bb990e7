// Scrolling a view: clamping to the document, the copy-scroll of the pixels on screen, and the
// shift that brings a rectangle into view.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "graphics/frame_view.h"
#include "paint/controls/control.h"
#include "paint/painter/painter.h"
#include "paint/view/view_record.h"

namespace {

// Moves a view's scroll position and brings the screen into line with it. View_ScrollBy is the one
// place that writes scrollX and scrollY: it clamps the wanted delta, flushes pending paint, stores
// the position, then either shifts the pixels on screen through CopyScroll or invalidates and
// repaints. View_ScrollTo and View_ScrollRectIntoView only work out a delta and pass it on. The
// host's frame callbacks are optional, both the table and each entry used here, so both are tested
// before a call.
const ViewFrameOps* Ops() { return View_GetFrameOps(); }

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// One axis of View_ClampScroll.
int32_t ClampAxis(int32_t start, int32_t delta, int32_t size, int32_t document) {
  // The sum is made in 64 bits because start plus delta can leave the 32-bit range.
  int64_t v = static_cast<int64_t>(start) + delta;
  if (v < 0) v = 0;
  if (v > INT32_MAX) v = INT32_MAX;
  // The floor at 0 comes last, since a document smaller than the view makes document - size
  // negative. With start 900, delta 200, size 300 and document 1000, 1100 is cut to 700.
  v = std::min<int64_t>(v, static_cast<int64_t>(document) - size);
  return static_cast<int32_t>(std::max<int64_t>(v, 0));
}

// One axis of the reveal shift.
int32_t RevealAxis(int32_t tStart, int32_t tSize, int32_t vStart, int32_t vSize) {
  // d1 compares the leading edges and d2 the trailing ones. Both positive means the target sticks
  // out before the visible part, both negative after it; the smaller move wins. With visible 100
  // to 300 and target 350 to 400, d1 is -250 and d2 is -100, so the result is -100. A target
  // inside the visible part, or covering it, gives 0.
  const int64_t d1 = static_cast<int64_t>(vStart) - tStart;
  const int64_t d2 = (static_cast<int64_t>(vStart) + vSize) - (static_cast<int64_t>(tStart) + tSize);
  if (d1 >= 1 && d2 > 0) return Clamp32(std::min(d1, d2));
  if (d1 < 0 && d2 < 0) return Clamp32(std::max(d1, d2));
  return 0;
}

void UpdateBars(ViewRecord* view) {
  View_UpdateVerticalBar(view, 1);
  View_UpdateHorizontalBar(view, 1);
}

void ShiftNativeControls(ViewRecord* view, int32_t dx, int32_t dy) {
  if (Ops() != nullptr && Ops()->shiftNativeControls != nullptr) Ops()->shiftNativeControls(view->frame, dx, dy);
}

// The frame's pending repaints flushed with its dispatch depth at 0, so that the bracket closes.
void FlushPendingPaint(ViewRecord* view) {
  const bool exchange = Ops() != nullptr && Ops()->exchangeDispatchDepth != nullptr;
  const int32_t depth = exchange ? Ops()->exchangeDispatchDepth(view->frame, 0) : 0;
  Gfx_FrameEndPaint(view->frame);
  if (exchange) Ops()->exchangeDispatchDepth(view->frame, depth);
}

// Moves the pixels on screen by the negated delta and paints the exposed strips; 1 when the host
// could be asked for a drawing target.
void CopyScroll(ViewRecord* view, const Rect& client, int32_t dx, int32_t dy) {
  const intptr_t target = Gfx_FrameOpenDrawing(view->frame, &client);
  if (target == 0) {
    UpdateBars(view);
    ShiftNativeControls(view, -dx, -dy);
    View_UpdateChildFrames(view);
    return;
  }
  Rect moved = client;
  // Content moves against the scroll. For a client of 800 by 600 at 0,0 and dy 100, moved starts
  // at y -100, and client minus moved leaves the strip from y 500 to 600.
  Gfx_RectOffset(&moved, -dx, -dy);
  Rect exposed[4];
  const int32_t pieces = Gfx_RectSubtract(&client, &moved, exposed);
  Gfx_FrameSetClip(view->frame, target, &client);
  Gfx_FrameScrollRect(view->frame, target, &client, -dx, -dy);
  Gfx_FrameCloseDrawing(view->frame, target);
  UpdateBars(view);
  for (int32_t i = 0; i < pieces; ++i) Paint_InvalidateRect(&view->layout, &exposed[i]);
  ShiftNativeControls(view, -dx, -dy);
  // Paints the strips now instead of leaving them pending; View_ScrollBy has already stored the
  // new position.
  FlushPendingPaint(view);
  View_UpdateChildFrames(view);
}

}  // namespace

void View_ClampScroll(Rect* rect, int32_t dx, int32_t dy, int32_t documentWidth, int32_t documentHeight) {
  // An axis with delta 0 is not clamped, so a position past the end of a shrunken document stays
  // as it is.
  if (dx != 0) rect->x = ClampAxis(rect->x, dx, rect->width, documentWidth);
  if (dy != 0) rect->y = ClampAxis(rect->y, dy, rect->height, documentHeight);
}

void View_ClampedScrollBy(ViewRecord* view, int32_t dx, int32_t dy, int32_t* x, int32_t* y) {
  Rect r{view->scrollX, view->scrollY, View_GetClientWidth(view), View_GetClientHeight(view)};
  View_ClampScroll(&r, dx, dy, view->documentWidth, view->documentHeight);
  *x = r.x;
  *y = r.y;
}

// Gives the client position the point would have after a scroll by dx, dy, without scrolling.
// Deltas of 0 use the current position.
void View_DocToClient(ViewRecord* view, Point* point, int32_t dx, int32_t dy) {
  int32_t x = 0, y = 0;
  View_ClampedScrollBy(view, dx, dy, &x, &y);
  // Both positions lie in [0, 0x7fffffff]; the point may lie anywhere, so the difference is held.
  point->x = static_cast<int32_t>(std::clamp<int64_t>(int64_t{point->x} - x, INT32_MIN, INT32_MAX));
  point->y = static_cast<int32_t>(std::clamp<int64_t>(int64_t{point->y} - y, INT32_MIN, INT32_MAX));
}

int32_t View_ScrollBy(ViewRecord* view, int32_t dx, int32_t dy, int32_t repaint) {
  if (view == nullptr || (view->flags & VIEW_LAID_OUT) == 0) return 0;
  if ((view->flags & VIEW_H_DEFAULTS) == VIEW_H_DEFAULTS) dx = 0;
  if ((view->flags & VIEW_V_DEFAULTS) == VIEW_V_DEFAULTS) dy = 0;
  if (dx == 0 && dy == 0) return 0;
  int32_t x = 0, y = 0;
  View_ClampedScrollBy(view, dx, dy, &x, &y);
  // At the end of the document the clamped position equals the old one, and nothing is flushed or
  // painted.
  if (x == view->scrollX && y == view->scrollY) return 0;
  // The shift actually made: both positions lie in [0, 0x7fffffff], so the differences fit.
  dx = x - view->scrollX;
  dy = y - view->scrollY;
  // Must run before the position changes: areas already pending belong to the old one.
  FlushPendingPaint(view);
  view->scrollX = x;
  view->scrollY = y;
  // Without repaint the caller gets only the new position; bars, native controls and child frames
  // are not updated here.
  if (!repaint) return 1;
  Rect client;
  View_GetClientRect(view, &client);
  // Copying pays only if some old pixels stay in view: with a client height of 600, a dy of 600
  // leaves none.
  const bool copy = view->fixedLayerCount <= 0 && std::abs(dy) < client.height && std::abs(dx) < client.width &&
                    (view->flags & VIEW_FIXED_CHANGED) == 0 && Gfx_FrameCanScrollArea(view->frame) &&
                    View_ScrollbarsStale(view) == 0;
  if (copy) {
    CopyScroll(view, client, dx, dy);
    return 1;
  }
  if (Ops() != nullptr && Ops()->resetDocument != nullptr) Ops()->resetDocument(view->frame);
  UpdateBars(view);
  Paint_InvalidateRect(&view->layout, nullptr);
  View_UpdateChildFrames(view);
  return 1;
}

// The target need not be in range, because View_ScrollBy clamps the resulting delta to the
// document.
int32_t View_ScrollTo(ViewRecord* view, int32_t x, int32_t y, int32_t repaint) {
  if (view == nullptr || (view->flags & VIEW_LAID_OUT) == 0) return 0;
  if (x == view->scrollX && y == view->scrollY) return 0;
  return View_ScrollBy(view, Clamp32(static_cast<int64_t>(x) - view->scrollX),
                       Clamp32(static_cast<int64_t>(y) - view->scrollY), repaint);
}

void View_ComputeRevealShift(const Rect* target, const Rect* visible, int32_t* dx, int32_t* dy) {
  *dx = RevealAxis(target->x, target->width, visible->x, visible->width);
  *dy = RevealAxis(target->y, target->height, visible->y, visible->height);
}

int32_t View_ComputeRevealDelta(ViewRecord* view, const Rect* rect, int32_t* dx, int32_t* dy) {
  *dx = *dy = 0;
  // Without the frame's answer the whole client area counts as visible.
  Rect visible{};
  if (Ops() == nullptr || Ops()->visibleClientRect == nullptr) {
    View_GetClientRect(view, &visible);
  } else if (!Ops()->visibleClientRect(view->frame, &visible)) {
    return 0;
  }
  // The visible rectangle is in client coordinates; adding the scroll position puts it in document
  // coordinates like rect.
  visible.x = Clamp32(static_cast<int64_t>(visible.x) + view->scrollX);
  visible.y = Clamp32(static_cast<int64_t>(visible.y) + view->scrollY);
  int32_t sx = 0, sy = 0;
  // The shift says how far the target must move, so the scroll delta is its negative, held to 32
  // bits because the negative of INT32_MIN does not fit.
  View_ComputeRevealShift(rect, &visible, &sx, &sy);
  *dx = Clamp32(-static_cast<int64_t>(sx));
  *dy = Clamp32(-static_cast<int64_t>(sy));
  return 1;
}

// Drops the result, so a frame with nothing visible looks like a delta of 0,0.
void View_ComputeScrollForRect(ViewRecord* view, const Rect* rect, int32_t* dx, int32_t* dy) {
  View_ComputeRevealDelta(view, rect, dx, dy);
}

// Returns 1 only if the position changed; a rectangle already in view gives 0.
int32_t View_ScrollRectIntoView(ViewRecord* view, const Rect* rect) {
  int32_t dx = 0, dy = 0;
  if (!View_ComputeRevealDelta(view, rect, &dx, &dy)) return 0;
  return View_ScrollBy(view, dx, dy, 1);
}
