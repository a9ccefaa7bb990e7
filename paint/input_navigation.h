// The input hooks (paint/input/input_hooks.h) and in-page key navigation of the painting layer, as
// the player uses them: the focus movers (paint/nav/focus_mover.h), and the navigation options and
// callbacks.
#pragma once

#include <cstdint>

#include "paint/input/input_hooks.h"
#include "paint/nav/focus_mover.h"

struct BrowserInstance;
struct WindowRecord;

// In-page navigation over the hook record; 0 on failure.
int32_t Nav_InstallHooks(BrowserInstance* browser, InputHooks* hooks);
void Nav_Uninstall(BrowserInstance* browser);
// Option 41: 0 key navigation on, 1 off. Option 42: the pointer callback (null for none).
typedef void (*NavPointerFn)(BrowserInstance* browser, WindowRecord* window, int32_t x, int32_t y, intptr_t reserved,
                             int32_t show);
void Nav_SetOption41(BrowserInstance* browser, int32_t value);
void Nav_SetOption42(BrowserInstance* browser, NavPointerFn callback);
struct NavState;
typedef void (*NavRedrawFn)(void* context, WindowRecord* window, int32_t delay);
NavState* Nav_GetState(BrowserInstance* browser);
void Nav_SetRedrawHook(NavState* state, NavRedrawFn callback, void* context);
int32_t Nav_IsNavigable(BrowserInstance* browser, WindowRecord* window);
void Nav_OnPointerQuery(BrowserInstance* browser, WindowRecord* window, int32_t x, int32_t y);
