// The controls' own short forms of the installed view-host and browser calls: each does nothing
// (and answers 0, or zeros its outputs) while its table or slot is not installed.
#pragma once

#include <cstdint>

#include "paint/controls/view_host.h"

// Passes the controls' painting, clipping, measuring and repaint requests on to the installed
// view-host table, and gives two ways to reach the browser's table. The wrappers fetch their table
// again on each call, so nothing is cached and a table or a single slot may be installed or
// replaced between two calls. Wrappers with output pointers write a default first and let the host
// overwrite it. CTL_BROWSER_CALL drops what a browser call returns, while CtlBrowser_Ask hands it
// back or gives the caller's fallback.
inline intptr_t ViewHost_SetOriginAndClip(CtlHandle view, const Rect* rect) {
  const ViewHostCalls* c = View_GetHostCalls();
  return c != nullptr && c->setOriginAndClip != nullptr ? c->setOriginAndClip(view, rect) : 0;
}
inline void ViewHost_EndPaint(CtlHandle view, intptr_t context) {
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->endPaint != nullptr) c->endPaint(view, context);
}
inline void ViewHost_SetClipRect(CtlHandle view, intptr_t context, const Rect* rect) {
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->setClipRect != nullptr) c->setClipRect(view, context, rect);
}
// The rectangle is emptied before any lookup, so a caller without a host reads an empty clip
// instead of stale memory. The pointer is written untested and must not be null.
inline void ViewHost_GetClipRect(CtlHandle view, intptr_t context, Rect* out) {
  *out = Rect{};
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->getClipRect != nullptr) c->getClipRect(view, context, out);
}
inline void ViewHost_InvalidateRect(CtlHandle view, const Rect* rect) {
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->invalidateRect != nullptr) c->invalidateRect(view, rect);
}
inline void ViewHost_UpdateView(CtlHandle view) {
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->updateView != nullptr) c->updateView(view);
}
inline void ViewHost_GetViewSize(CtlHandle view, int32_t* w, int32_t* h) {
  *w = *h = 0;
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->getViewSize != nullptr) c->getViewSize(view, w, h);
}
// Both outputs start at -1, unlike the 0 of ViewHost_GetViewSize, so an extent nobody answered
// stays distinct from an extent of zero.
inline void ViewHost_GetContentExtent(CtlHandle view, int32_t* w, int32_t* h) {
  *w = *h = -1;
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->getContentExtent != nullptr) c->getContentExtent(view, w, h);
}
inline void ViewHost_FillRect(CtlHandle view, intptr_t context, const Rect* rect, uint32_t colour) {
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->fillRect != nullptr) c->fillRect(view, context, rect, colour);
}
// The two array parameters are plain pointers to the compiler, so the caller has to supply four
// entries in each itself.
inline void ViewHost_DrawBorder(CtlHandle view, intptr_t context, const Rect* outer, const Rect* inner,
                                const uint32_t colours[4], const int32_t styles[4]) {
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->drawBorder != nullptr) c->drawBorder(view, context, outer, inner, colours, styles);
}
inline void ViewHost_DrawText(CtlHandle view, intptr_t context, intptr_t font, const char* text, int32_t length,
                              int32_t charset, int32_t x, int32_t y, const intptr_t* further) {
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->drawText != nullptr) c->drawText(view, context, font, text, length, charset, x, y, further);
}
// Without a host all text measures 0 wide, which a caller cannot tell from empty text.
inline int32_t ViewHost_MeasureText(CtlHandle view, intptr_t font, const char* text, int32_t length, int32_t charset) {
  const ViewHostCalls* c = View_GetHostCalls();
  return c != nullptr && c->measureText != nullptr ? c->measureText(view, font, text, length, charset) : 0;
}
// All five words are cleared first, so the caller's array must hold five entries even if it reads
// only one.
inline void ViewHost_GetFontMetrics(CtlHandle view, intptr_t font, int32_t out[5]) {
  for (int i = 0; i < 5; i++) out[i] = 0;
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->getFontMetrics != nullptr) c->getFontMetrics(view, font, out);
}
inline void ViewHost_ScrollRect(CtlHandle view, intptr_t context, const Rect* area, int32_t dx, int32_t dy) {
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->scrollRect != nullptr) c->scrollRect(view, context, area, dx, dy);
}

inline void ViewHost_DrawImage(CtlHandle view, intptr_t context, Bitmap* bitmap, const Rect* dest, int32_t srcX,
                               int32_t srcY) {
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->drawImage != nullptr) c->drawImage(view, context, bitmap, dest, srcX, srcY);
}
inline void ViewHost_DrawImageTiled(CtlHandle view, intptr_t context, Bitmap* bitmap, const Rect* rect,
                                    int32_t originX, int32_t originY, int32_t repeatX, int32_t repeatY) {
  const ViewHostCalls* c = View_GetHostCalls();
  if (c != nullptr && c->drawImageTiled != nullptr)
    c->drawImageTiled(view, context, bitmap, rect, originX, originY, repeatX, repeatY);
}

// The browser's calls; each is skipped while the browser installed none.
#define CTL_BROWSER_CALL(slot, ...)                          \
  do {                                                       \
    const ControlBrowserOps* ops_ = Ctl_GetBrowserOps();     \
    if (ops_ != nullptr && ops_->slot != nullptr) ops_->slot(__VA_ARGS__); \
  } while (0)
// T is deduced from the fallback alone and is also the return type, so the slot's answer is
// converted to the fallback's type. A plain 0 as fallback would narrow a pointer-sized answer to
// int; pass a fallback of the type wanted. The arguments are taken by value.
template <typename T, typename F, typename... A>
inline T CtlBrowser_Ask(F ControlBrowserOps::*slot, T fallback, A... args) {
  const ControlBrowserOps* ops = Ctl_GetBrowserOps();
  // The table has to be tested before the slot, because reading the slot goes through the table
  // pointer.
  if (ops == nullptr || ops->*slot == nullptr) return fallback;
  return (ops->*slot)(args...);
}
