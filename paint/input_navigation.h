// The input hooks (paint/input/input_hooks.h) and in-page key navigation of the painting layer, as
// the player uses them: the focus movers, and the navigation options and callbacks.
#pragma once

#include <cstdint>

#include "paint/input/input_hooks.h"
#include "paint/nav/nav_state.h"

struct BrowserInstance;
struct WindowRecord;

// A focus mover: how a key moves the focus through a page (its mode, the low six bits of its option
// word, and a step and a limit with a flag on each axis).
struct FocusMover {
  BrowserInstance* browser;
  intptr_t reserved1;
  int32_t mode;
  uint32_t options;
  intptr_t reserved4;
  int32_t step[2];
  int32_t stepFlag[2];
  int32_t limit[2];
  int32_t limitFlag[2];
};
constexpr uint32_t NAV_MOVER_FLAG_BITS = 0x3f;

// Defaults {browser, 0, mode 1, options 0, 0, steps 50 and 50, step flags 1 and 1, limits and their
// flags 0}.
void Nav_InitFocusMover(FocusMover* mover, BrowserInstance* browser);
void Nav_SetFocusMoverStep(FocusMover* mover, int32_t axis, int32_t step, int32_t flag);
void Nav_SetFocusMoverLimit(FocusMover* mover, int32_t axis, int32_t limit, int32_t flag);
// Directions of a move.
enum : int32_t { NAV_UP = 0, NAV_DOWN = 1, NAV_LEFT = 2, NAV_RIGHT = 3 };
void Nav_MoveFocus(BrowserInstance* browser, WindowRecord* window, FocusMover* mover, int32_t direction,
                   int32_t reserved);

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
