/*
 * Forwards layout's background and scroll-bar requests to a table of calls kept in one file-wide
 * pointer. With no table installed, or a null entry in it, the background is dropped and the sizes
 * are 0.
 */
#include "layout/view_services.h"

namespace {
const LayoutViewCalls* gCalls = nullptr;
}  // namespace

void Box_SetViewCalls(const LayoutViewCalls* calls) { gCalls = calls; }

void Box_ViewSetBackground(ViewRecord* view, uint32_t color, const StyleGroup* decoration) {
  if (gCalls != nullptr && gCalls->setBackground != nullptr) gCalls->setBackground(view, color, decoration);
}
int32_t Box_ViewScrollBarWidth(ViewRecord* view) {
  return gCalls != nullptr && gCalls->scrollBarWidth != nullptr ? gCalls->scrollBarWidth(view) : 0;
}
int32_t Box_ViewScrollBarHeight(ViewRecord* view) {
  return gCalls != nullptr && gCalls->scrollBarHeight != nullptr ? gCalls->scrollBarHeight(view) : 0;
}
