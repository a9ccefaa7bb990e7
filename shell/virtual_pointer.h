// The virtual pointer: a small arrow-shaped child window (its region cut to the arrow's opaque
// pixels) that key navigation moves over the active widget's page. It is re-parented into the
// active widget window and hands taps on itself to the window under it. One per process; the
// desktop creates it at start and the application object keeps it (pointerWindow). UI thread only.
#pragma once

#include <cstdint>

#include "platform/os_gdi.h"
#include "platform/os_window.h"

struct PlayerApp;

inline constexpr char VPTR_CLASS[] = "KvBWidgetVPWindow";
// The arrow pictures: 16 x 20 on the low-resolution screen classes, 32 x 40 on the others.
constexpr int32_t VPTR_BITMAP_LOW = 384, VPTR_BITMAP_HIGH = 385;

// Registers the class (once); 1 when it is registered.
int32_t Vptr_RegisterClass();
// The pointer window, hidden, a child of parent; sets app->pointerWindow. 0 on failure.
OsWindow Vptr_Create(PlayerApp* app, OsWindow parent);
void Vptr_Destroy(PlayerApp* app);
// Made a child of parent and moved to (x, y) of its client area without sizing; shown or hidden.
void Vptr_ShowAt(OsWindow window, OsWindow parent, int32_t show, int32_t x, int32_t y);
// Hidden and taken out of its parent.
void Vptr_Hide(OsWindow window);
int32_t Vptr_IsVisible(OsWindow window);
// The region of the pixels of the context's rectangle (x0, y0, width, height) that differ from the
// transparent colour, as one-pixel-wide column runs; rects receives at most capacity of them (may be
// null to count): the count of runs.
int32_t Vptr_RegionFromBitmap(const OsDc* dc, int32_t x0, int32_t y0, int32_t width, int32_t height,
                              uint32_t transparent, OsRect* rects, int32_t capacity);
intptr_t Vptr_WndProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
