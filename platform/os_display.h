// The device screen: one 32-bit buffer of the simulated screen's size (platform/os_screen.h) with the
// task-bar strip along its top and the menu-bar strip along its bottom, into which the composer
// copies what windows flushed. A presenter shows it: headless (the program writes it to PNG on
// request) or one host window (platform/os_present.h).
#pragma once

#include <cstdint>

#include "platform/os_gdi.h"

// The screen's buffer, made at the screen's size on first use (nullptr when out of memory). Its
// pixels are opaque whatever their top byte.
OsDib* Os_GetScreenDib();
// Paints the desktop: the background, the task-bar strip and a menu-bar strip of the height (0:
// none).
void Os_PaintScreenFrame(int32_t menuBarHeight);
// Copies a window's buffer (32 or 16 bits) to (x, y) of the screen, clipped to the screen.
void Os_ComposeWindow(const OsDib* buffer, int32_t x, int32_t y);
// A context that draws on the screen (delete it with Os_DeleteDc), or nullptr.
OsDc* Os_GetScreenDc();
void Os_ReleaseScreen();
