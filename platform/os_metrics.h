// What a program asks of the screen and the shell beyond windows and drawing: the screen's pixels
// per inch (a setting of this layer, 96 unless set), the system metrics that follow from it, the
// shell's UI font size and the message that announces its change, system colours, and message ids
// registered by name. One thread (the UI thread).
#pragma once

#include <cstdint>

#include "platform/os_gdi.h"

constexpr int32_t OS_LOGPIXELSX = 88;
constexpr int32_t OS_LOGPIXELSY = 90;
constexpr int32_t OS_SM_CXSMICON = 49;
constexpr int32_t OS_SM_CYSMICON = 50;
constexpr int32_t OS_COLOR_WINDOW = 5;
constexpr int32_t OS_COLOR_WINDOWTEXT = 8;

// The screen's logical pixels per inch (both ways); values below 1 are taken as 96.
void Os_SetScreenDpi(int32_t dpi);
// A device context's capability: the pixels per inch for OS_LOGPIXELSX/Y, else 0; -1 without a
// context.
int32_t Os_GetDeviceCaps(const OsDc* dc, int32_t index);
// The small icon's width and height (16 pixels at 96 per inch, scaled), else 0.
int32_t Os_GetSystemMetric(int32_t index);
// 0x00RRGGBB of a system colour (the window white, its text black; others grey).
uint32_t Os_GetSysColour(int32_t index);
// The shell's UI font size in pixels (12 at 96 per inch, scaled, unless set); setting it posts
// nothing: whoever sets it sends the change message to the windows that care.
int32_t Os_GetUiFontPixels();
void Os_SetUiFontPixels(int32_t pixels);
// A message id of the name, the same for every caller in the process: 0xC000 and above; 0 for a
// missing name.
uint32_t Os_RegisterWindowMessage(const char* name);
