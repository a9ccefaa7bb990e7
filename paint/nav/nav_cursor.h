// The virtual pointer's appearance: the cursor code that goes with every pointer report and the
// shape it is shown with, as the pointer control of the window's ControlRoot (the sprite option) or
// through the host pointer hook. Navigation's codes extend the input dispatch's cursor numbers 0-35.
// Engine thread only.
#pragma once

#include <cstdint>

#include "paint/nav/nav_state.h"

enum : int32_t {
  NAV_CURSOR_NONE = -2,
  NAV_CURSOR_RESTING = 36,        // shown as 34, zoom-in
  NAV_CURSOR_ARMED = 37,          // 32, grab
  NAV_CURSOR_GRABBING = 38,       // 33, grabbing
  NAV_CURSOR_ARMED_TEXT = 39,     // 12, text
  NAV_CURSOR_GRABBING_TEXT = 40,  // 12
  NAV_CURSOR_VERTICAL_TEXT = 42,  // 19
  NAV_CURSOR_WAIT = 43,           // 13
  NAV_CURSOR_TEXT_FIELD = 44,     // 12
};

int32_t Nav_GetCursorCode(NavState* nav, WindowRecord* window);
int32_t Nav_GetPointerShape(BrowserInstance* browser, WindowRecord* window);
// A navigation code's cursor number; other values unchanged.
int32_t Nav_MapShape(int32_t shape);
void Nav_RefreshPointer(BrowserInstance* browser, WindowRecord* window);
void Nav_OnPointerChanged(NavState* nav, WindowRecord* window, int32_t x, int32_t y, int32_t cursor,
                          int32_t stateClass);
void Nav_UpdatePointerShape(CtlHandle view, PointerReport* report);
int32_t Nav_CursorForNode(LayoutContext* layout, ArenaHandle element, ArenaHandle box, int32_t explicitTarget,
                          int32_t forced);
int32_t Nav_FindControlAt(NavState* nav, WindowRecord* window, int32_t x, int32_t y, int32_t* kind);
