// The presenter for users: one host window showing the device screen (platform/os_display.h)
// scaled by a whole factor; never one host window per player window. Keys come back into the key
// state table and as key messages, the pointer as button and move messages in screen pixels, and
// closing the host window as OS_MSG_CLOSE, all to the window the program names.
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
