// The presenter for users: one host window showing the device screen (platform/os_display.h)
// scaled by a whole factor; never one host window per player window. Keys come back into the key
// state table, keys and the pointer go into the window tree (platform/os_window_tree.h: to the
// focus window and to the window under the pointer; what no window takes goes to the window the
// program names, in screen pixels), and closing the host window comes as OS_MSG_CLOSE to it.
// While it is open the clipboard is the desktop's (platform/os_window_tree.h).
#pragma once

#include <cstdint>

#include "platform/os_window.h"

// 1 with the window open; 0 without a display (reason written, NUL-terminated).
int32_t Os_OpenPresenter(int32_t scale, char* reason, int32_t capacity);
// Shows the device screen as it stands now; nothing goes to the host when the window shows it
// already (an uncovered window is drawn again whole by the pump).
void Os_PresentScreen();
// 1 when the host's events end the UI thread's message wait by themselves (Os_WakeMessageWait), so
// that the loop may sleep until an event or a timer is due; 0: the loop has to come back to pump.
int32_t Os_PresenterWakes();
// Hands what the host reported since the last call to the window.
void Os_PumpPresenter(OsWindow target);
void Os_ClosePresenter();
