// The least behaviour that the browser core relies on from members whose subsystems are not built
// yet: a view's saved position (until scrolling and history save and restore positions). The program's stand-ins
// and the tests' call-recording fakes both use these, so the two never drift apart.
#pragma once

#include <cstring>

#include "browser/browser.h"
#include "foundation/text/str_handle.h"

// A view's position as the frame tree keeps it.
inline void Minimal_SetViewPosition(ViewRecord* view, int32_t x, int32_t y, int32_t mode) {
  // The position is the scroll position; the mode waits in the pending scroll's third word until
  // positions are saved and restored for real.
  view->scrollX = x;
  view->scrollY = y;
  view->pendingScroll.node = mode;
}
inline void Minimal_GetViewPosition(const ViewRecord* view, int32_t* x, int32_t* y, int32_t* mode) {
  *x = view->scrollX;
  *y = view->scrollY;
  *mode = static_cast<int32_t>(view->pendingScroll.node);
}
