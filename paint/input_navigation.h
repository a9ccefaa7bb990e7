// The input hooks (paint/input/input_hooks.h) and in-page key navigation of the painting layer, as
// the player uses them: the focus movers (paint/nav/focus_mover.h), and the navigation options and
// callbacks.
#pragma once

#include <cstdint>

#include "paint/input/input_hooks.h"
#include "paint/nav/focus_mover.h"
#include "paint/nav/nav_state.h"

struct BrowserInstance;
struct WindowRecord;

// Key navigation with the virtual pointer (paint/nav/), under the names the player calls it by:
// option 41 is the sprite option (0 while the player shows the pointer itself), option 42 the host
// pointer hook, the redraw hook the navigation timer hook; a window is navigable in navigation
// mode, and a pointer query places the pointer at a pen position.
typedef NavTimerFn NavRedrawFn;
inline void Nav_SetOption41(BrowserInstance* browser, int32_t value) { Nav_SetSpriteOption(browser, value); }
inline void Nav_SetOption42(BrowserInstance* browser, NavPointerFn callback) { Nav_SetPointerHook(browser, callback); }
inline void Nav_SetRedrawHook(NavState* state, NavRedrawFn callback, void* context) {
  Nav_SetTimerHook(state, callback, context);
}
inline int32_t Nav_IsNavigable(BrowserInstance* browser, WindowRecord* window) {
  return Nav_GetWindowMode(browser, window) != 0 ? 1 : 0;
}
inline void Nav_OnPointerQuery(BrowserInstance* browser, WindowRecord* window, int32_t x, int32_t y) {
  Nav_PlacePointerAtPen(browser, window, x, y);
}
