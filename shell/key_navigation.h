// The player's part in key-driven navigation: the three focus movers, the key hooks that turn arrow,
// Tab and paging keys into focus moves, and the switch of the browser's key navigation with its
// pointer and redraw callbacks.
#pragma once

#include <cstdint>

#include "shell/engine_input.h"

struct PlayerApp;

// Engine key codes (0x10000 + the virtual key).
enum : int32_t {
  KEY_TAB = 0x10009,
  KEY_ESCAPE = 0x1001b,
  KEY_PAGE_UP = 0x10021,
  KEY_PAGE_DOWN = 0x10022,
  KEY_END = 0x10023,
  KEY_LEFT = 0x10025,
  KEY_UP = 0x10026,
  KEY_RIGHT = 0x10027,
  KEY_DOWN = 0x10028,
};

// The Tab mover (mode 3, flag bits 31), the paging mover (mode 5, flag bits 20, a step of 90 with
// flag 1 on both axes) and the arrow mover (mode 2, flag bits 20, a step of 30 and a limit of 10,
// flags 0, on both axes).
void App_InitFocusMovers(PlayerApp* app);
// Sets the key hooks of slots 0 (key down), 2 (key up) and 1 (key press).
void App_SetKeyHooks(PlayerApp* app);
// On: navigation option 41 0, the pointer callback and the redraw hook installed. Off: option 41 1,
// neither.
void App_SetKeyNavigation(PlayerApp* app, int32_t on);

// The application object of the player's hook record.
PlayerApp* App_FromHooks(InputHooks* hooks);
// Lets the handler run when the page prevented the default or the key is not aimed at a form control.
int32_t App_KeyHookGate(InputHooks* hooks, const InputRecord* event);
// Key down: 0 (handled) when the page prevented the default, else the key command runs and 1.
int32_t App_OnKeyDown(InputHooks* hooks, const InputRecord* event);
// Key press and key up: 0 when the page prevented the default, else 1.
int32_t App_OnKeyOther(InputHooks* hooks, const InputRecord* event);
// The player's key commands: arrows, Tab, Escape, and Shift with Page Up, Page Down and End.
void App_KeyCommand(PlayerApp* app, WindowRecord* window, int32_t key, uint32_t modifiers);

// The pointer callback of key navigation: makes the virtual pointer window a child of the view's
// widget window at (x, y) of its client area (Vptr_ShowAt), clamped so that it stays inside, shown
// or hidden by show, and tells the navigation a clamped position.
void App_PlacePointer(BrowserInstance* browser, WindowRecord* window, int32_t x, int32_t y, intptr_t reserved,
                      int32_t show);
// Clamps x to width - (pointerWidth - 2) / 3 and y to height - pointerHeight / 3; 1 when it had to.
int32_t App_ClampPointer(int32_t width, int32_t height, int32_t pointerWidth, int32_t pointerHeight, int32_t* x,
                         int32_t* y);
// The redraw hook: re-arms the navigation timer of the window's widget window with the delay.
void App_OnNavigationRedraw(NavState* nav, WindowRecord* window, int32_t delay, void* app);
