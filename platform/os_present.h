// The presenter for users: one host window showing the device screen (platform/os_display.h)
// scaled by a whole factor; never one host window per player window. Keys come back into the key
// state table, keys and the pointer go into the window tree (platform/os_window_tree.h: to the
// focus window and to the window under the pointer; what no window takes goes to the window the
// program names, in screen pixels), and closing the host window comes as OS_MSG_CLOSE to it.
#pragma once

#include <cstdint>

#include "platform/os_window.h"

// 1 with the window open; 0 without a display (reason written, NUL-terminated).
int32_t Os_OpenPresenter(int32_t scale, char* reason, int32_t capacity);
// Shows the device screen as it stands now.
void Os_PresentScreen();
// Hands what the host reported since the last call to the window.
void Os_PumpPresenter(OsWindow target);
void Os_ClosePresenter();
