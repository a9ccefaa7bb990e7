// The form-control services of brwload's canvas: the page's controls are the control toolkit's own
// controls, made by the player's view host from the engine's request (Vhost_ClassForRequest and
// Vhost_NewControlFor), held by a content view of the canvas's size in a control root of their
// own, and drawn through the canvas table itself (so with the test font) when the frame's painter
// shows them. The views of child frames (iframes) are the view host's own sub-views of the frame's
// content view too, placed where the parent's painter puts them; the canvas moves their drawing
// there and paints their frames when the parent shows them. One page at a time, like the canvas.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "browser/browser.h"
#include "browser/host_api.h"
#include "graphics/frame_view.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/view_host.h"
#include "shell/view_host.h"
#include "tools/page_canvas.h"

namespace brwload_controls_detail {

struct Controls {
  const ViewHostOps* canvas = nullptr;  // the table the controls draw through
  ControlRegistry registry{};
  ControlRegistry* holder = nullptr;
  ControlRoot root{};
  CtlHandle view = nullptr;             // the content view that holds every control
  bool registryReady = false;
  bool rootReady = false;
  std::vector<intptr_t> subviews;       // the child frames' views made through the canvas
  VhSetDrawTargetOp canvasBind = nullptr;  // the canvas's own frame binding, for the window's view
};
inline Controls gControls;

inline intptr_t W(CtlHandle control) { return reinterpret_cast<intptr_t>(control); }
inline CtlHandle H(intptr_t word) { return reinterpret_cast<CtlHandle>(word); }

// ---- The toolkit's drawing calls, onto the canvas ----

inline intptr_t Begin(CtlHandle view, const Rect* rect) { return gControls.canvas->beginPaint(W(view), rect); }
inline void End(CtlHandle view, intptr_t) { gControls.canvas->endPaint(W(view)); }
inline void SetClip(CtlHandle view, intptr_t context, const Rect* rect) {
  gControls.canvas->setClip(W(view), context, rect);
}
inline void GetClip(CtlHandle view, intptr_t context, Rect* out) { gControls.canvas->getClip(W(view), context, out); }
inline void ViewSize(CtlHandle view, int32_t* w, int32_t* h) {
  Rect r;
  Ctl_GetRect(view, &r);
  *w = r.width;
  *h = r.height;
}
inline void Fill(CtlHandle view, intptr_t context, const Rect* rect, uint32_t colour) {
  gControls.canvas->fillRect(W(view), context, rect, colour);
}
// The ring between outer and inner as the canvas's four edge widths (top, right, bottom, left).
inline void Border(CtlHandle view, intptr_t context, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                   const int32_t styles[4]) {
  const int32_t widths[4] = {inner->y - outer->y, outer->x + outer->width - inner->x - inner->width,
                             outer->y + outer->height - inner->y - inner->height, inner->x - outer->x};
  gControls.canvas->drawBorder(W(view), context, outer, styles, colours, widths);
}
// A control's text run: its first further word is the colour; the run is not boxed.
inline void Text(CtlHandle view, intptr_t context, intptr_t font, const char* text, int32_t length, int32_t charset,
                 int32_t x, int32_t y, const intptr_t* further) {
  const uint32_t colour = further != nullptr ? static_cast<uint32_t>(further[0]) : 0xFF000000u;
  constexpr int32_t kUnboxed = 0x7FFF;
  gControls.canvas->drawText(W(view), context, font, text, length, charset, x, y, kUnboxed, kUnboxed, colour, 0);
}
inline int32_t Measure(CtlHandle view, intptr_t font, const char* text, int32_t length, int32_t charset) {
  return static_cast<int32_t>(gControls.canvas->measureText(W(view), font, text, length, charset));
}
// The controls read {ascent, descent, x-height, 0, line height}.
inline void Metrics(CtlHandle view, intptr_t font, int32_t out[5]) {
  FrameFontMetrics m{};
  gControls.canvas->getFontMetrics(W(view), font, &m);
  out[0] = m.ascent;
  out[1] = m.descent;
  out[2] = m.xHeight;
  out[3] = 0;
  out[4] = m.lineHeight;
}
inline void Image(CtlHandle view, intptr_t context, Bitmap* bitmap, const Rect* dest, int32_t srcX, int32_t srcY) {
  gControls.canvas->drawImage(W(view), context, reinterpret_cast<intptr_t>(bitmap), dest, srcX, srcY);
}
inline void Tiles(CtlHandle view, intptr_t context, Bitmap* bitmap, const Rect* rect, int32_t originX, int32_t originY,
                  int32_t repeatX, int32_t repeatY) {
  gControls.canvas->tileImage(W(view), context, reinterpret_cast<intptr_t>(bitmap), rect, originX, originY, repeatX,
                              repeatY);
}

inline const ViewHostCalls kCalls = {
    .fillViewOps = nullptr,
    .setOriginAndClip = Begin,
    .endPaint = End,
    .setClipRect = SetClip,
    .getClipRect = GetClip,
    .invalidateRect = nullptr,  // the driver paints the whole page once
    .updateView = nullptr,
    .getViewSize = ViewSize,
    .getContentExtent = ViewSize,
    .fillRect = Fill,
    .drawBorder = Border,
    .drawText = Text,
    .measureText = Measure,
    .getFontMetrics = Metrics,
    .scrollRect = nullptr,
    .drawImage = Image,
    .drawImageTiled = Tiles,
};

// The window's own control root (the view host's) installs the view host's calls whenever one is
// made; the controls here draw and measure through the canvas only while a slot of theirs runs.
struct UseCanvas {
  const ViewHostCalls* before = View_GetHostCalls();
  UseCanvas() { View_SetHostCalls(&kCalls); }
  ~UseCanvas() { View_SetHostCalls(before); }
};
template <auto Slot, typename... Args>
intptr_t OnCanvas(Args... args) {
  UseCanvas scope;
  return Slot(args...);
}

// ---- The canvas's form-control slots ----

// The frame's view context is a stand-in word here: the request names the content view instead.
inline intptr_t CreateFormControl(intptr_t requestWord, intptr_t) {
  UseCanvas scope;
  const auto* given = reinterpret_cast<const HostControlInfo*>(requestWord);
  if (given == nullptr || gControls.view == nullptr) return 0;
  HostControlInfo request = *given;
  request.words[VHOST_REQ_VIEW] = W(gControls.view);
  CtlHandle control = Vhost_NewControlFor(&request, Vhost_ClassForRequest(&request));
  if (control == nullptr) return 0;
  Ctl_SetParent(control, gControls.view);
  if (View_AddChildControl(gControls.view, control) == 0) {
    Ctl_Release(control);
    return 0;
  }
  return W(control);
}
inline intptr_t ReleaseFormControl(intptr_t, intptr_t control) {
  UseCanvas scope;
  if (H(control) == nullptr) return 0;
  if (gControls.view != nullptr) View_RemoveChildControl(gControls.view, H(control));
  Ctl_Release(H(control));
  return 1;
}

// ---- Child frames' views ----

inline bool IsSubview(intptr_t view) {
  return view != 0 && std::find(gControls.subviews.begin(), gControls.subviews.end(), view) != gControls.subviews.end();
}
inline int32_t SubviewRect(intptr_t view, Rect* out) {
  if (!IsSubview(view)) return 0;
  Ctl_GetRect(H(view), out);
  return 1;
}
inline intptr_t CreateSubview(intptr_t w, intptr_t list, intptr_t view, intptr_t flagWord, intptr_t outSubview) {
  UseCanvas scope;
  const intptr_t made = Vhost_CreateSubview(w, list, view, flagWord, outSubview);
  const intptr_t sub = outSubview != 0 ? *reinterpret_cast<intptr_t*>(outSubview) : 0;
  if (made != 0 && sub != 0) gControls.subviews.push_back(sub);
  return made;
}
inline intptr_t ReleaseFramePair(intptr_t container, intptr_t inner) {
  UseCanvas scope;
  gControls.subviews.erase(std::remove(gControls.subviews.begin(), gControls.subviews.end(), inner),
                           gControls.subviews.end());
  return Vhost_ReleaseFramePair(container, inner);
}
inline intptr_t BindFrame(intptr_t view, FrameRecord* frame) {
  if (!IsSubview(view)) return gControls.canvasBind != nullptr ? gControls.canvasBind(view, frame) : 0;
  UseCanvas scope;
  return Vhost_BindFrame(view, frame);
}
// Shows the sub-view's frame: its document painted into the target, clipped to the view's
// rectangle within what the parent's clip lets through.
inline intptr_t ShowSubview(intptr_t, intptr_t view, intptr_t target, intptr_t show) {
  if (!IsSubview(view)) return 0;
  UseCanvas scope;
  CtlHandle sub = H(view);
  Ctl_SetStateDeep(sub, show != 0 ? 1 : 0);
  FrameRecord* frame = View_GetShownFrame(sub);
  if (show == 0 || target == 0 || frame == nullptr || frame->manager == nullptr) return 1;
  Rect at{};
  Ctl_GetRect(sub, &at);
  const Rect before = PageCanvas_Clip();
  Rect inside{};
  if (Gfx_RectIntersect(&at, &before, &inside) && !Gfx_RectIsEmpty(&inside)) {
    PageCanvas_SetClip(inside);
    Rect own{inside.x - at.x, inside.y - at.y, inside.width, inside.height};
    // The child's drawing calls clip to what the host's clip now lets through.
    Rect host{};
    Gfx_FrameGetClip(frame, target, &host);
    Brw_PaintFrameRect(frame->manager->browser, frame, target, &own);
  }
  PageCanvas_SetClip(before);
  return 1;
}

}  // namespace brwload_controls_detail

// Makes the control root and its content view over the canvas (width x height) and gives the
// canvas table the view host's form-control slots: 1, or 0 with nothing made (the page then
// renders without controls).
inline int32_t BrwloadControls_Begin(BrowserInstance* browser, ViewHostOps* canvas, int32_t width, int32_t height) {
  using namespace brwload_controls_detail;
  gControls = Controls{};
  gControls.canvas = canvas;
  UseCanvas scope;
  if (!View_InitControlRegistry(&gControls.registry, browser, &gControls.holder)) return 0;
  gControls.registryReady = true;
  gControls.holder = &gControls.registry;
  if (!View_InitControlRoot(&gControls.root, browser, nullptr)) return 0;
  gControls.rootReady = true;
  gControls.view = Ctl_New(&gControls.root, CTL_CLASS_CONTENT_VIEW);
  if (gControls.view == nullptr) return 0;
  Ctl_SetDataWord0(gControls.view, static_cast<int32_t>(VIEW_KIND_TOP));
  View_SetContentScroll(gControls.view, gControls.view);
  const Rect bounds{0, 0, width, height};
  View_SetBounds(gControls.view, &bounds);
  Ctl_SetStateDeep(gControls.view, 1);
  View_SetTopView(&gControls.root, gControls.view);
  canvas->createFormControl = CreateFormControl;
  canvas->setControlProperty = OnCanvas<Vhost_SetControlProperty, intptr_t, intptr_t>;
  canvas->getControlProperty = OnCanvas<Vhost_GetControlProperty, intptr_t, intptr_t>;
  canvas->listAddOption = OnCanvas<Vhost_ListAddOption, intptr_t, intptr_t, intptr_t, intptr_t>;
  canvas->listRemoveOption = OnCanvas<Vhost_ListRemoveOption, intptr_t, intptr_t, intptr_t, intptr_t>;
  canvas->listAddOptionGroup = OnCanvas<Vhost_ListAddOptionGroup, intptr_t, intptr_t, intptr_t, intptr_t>;
  canvas->listRemoveOptionGroup = OnCanvas<Vhost_ListRemoveOptionGroup, intptr_t, intptr_t, intptr_t, intptr_t>;
  canvas->showControl = OnCanvas<Vhost_ShowControl, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t>;
  canvas->moveControl = OnCanvas<Vhost_MoveControl, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t>;
  canvas->releaseFormControl = ReleaseFormControl;
  canvas->createSubview = CreateSubview;
  canvas->releaseFramePair = ReleaseFramePair;
  gControls.canvasBind = canvas->bindFrame;
  canvas->bindFrame = BindFrame;
  canvas->showSubview = ShowSubview;
  canvas->moveSubview = OnCanvas<Vhost_MoveSubview, intptr_t, intptr_t, intptr_t, intptr_t>;
  canvas->resizeSubview = OnCanvas<Vhost_ResizeSubview, intptr_t, intptr_t, intptr_t, intptr_t>;
  PageCanvas_SetViewRects(SubviewRect);
  return 1;
}

// Releases the view, the root and the registry (after the browser, whose pages release their
// controls, is gone).
inline void BrwloadControls_End() {
  using namespace brwload_controls_detail;
  UseCanvas scope;
  if (gControls.view != nullptr) Ctl_Release(gControls.view);
  if (gControls.rootReady) View_FreeControlRoot(&gControls.root);
  if (gControls.registryReady) View_FreeControlRegistry(&gControls.registry);
  gControls = Controls{};
}
