// What the widget window uses of its display modes, focus frame and maximised frame. The program's
// versions are in shell/standins/desktop_standins.cpp until those are built.
#pragma once

#include <cstdint>

#include "platform/os_window.h"
#include "shell/os_services.h"

// The focus frame shows this bitmap (wParam, an OsDib*; 0: none) instead of its window.
constexpr uint32_t WM_WFRAME_SNAPSHOT = 0x7E8;

// The focus frame window of a widget window, or 0.
OsWindow Wwin_CreateFocusFrame(OsWindow window);
void Wwin_ShowFocusFrame(OsWindow window, int32_t select, int32_t place);
void Wwin_InvalidateFocusFrame(OsWindow window);
// The frame and the window placed at the rect (with the widget size), both on top.
void Wwin_MoveWithFrame(OsWindow window, const AppRect* rect);
// Both moved to the point without size or z-order change.
void Wwin_MoveToWithFrame(OsWindow window, int32_t x, int32_t y);
// Shows the window and its maximised frame.
void Wwin_ShowWithFrame(OsWindow window);
// The display-mode commands (WM_COMMAND ids WWIN_MAXIMIZED ... WWIN_DOCK_PENDING).
intptr_t Wwin_OnCommand(OsWindow window, uintptr_t wParam, intptr_t lParam);
