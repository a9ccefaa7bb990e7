// What the widget windows use of the dock bar: its entry record, its messages and its queries. The
// program's versions of the queries are in shell/standins/desktop_standins.cpp until the dock bar is
// built.
#pragma once

#include <cstdint>

#include "platform/os_window.h"

// A dock entry (nine words; also the lParam of WM_DOCK_UPDATE sub-codes 0 to 2).
struct DockEntryInfo {
  intptr_t docked;         // 1 while the widget window is a child of the bar
  OsWindow window;         // the widget window
  intptr_t key;            // the widget's store handle, or a negative built-in index
  OsWindowProc savedProc;  // the window's own procedure while the bar has subclassed it
  uint32_t* iconPixels;    // 32-bit top-down rows, owned
  intptr_t iconBytes;
  intptr_t iconWidth;
  intptr_t iconHeight;
  intptr_t noRelayout;     // non-zero: the update lays out and repaints nothing
};

constexpr uint32_t WM_DOCK_UPDATE = 0x401;  // wParam: the sub-code
constexpr uint32_t WM_DOCK_FOCUS = 0x402;   // the toggle button takes the focus
constexpr uintptr_t DOCK_UPDATE_FIRST_SHOWN = 3;  // lParam: the widget window
constexpr uintptr_t DOCK_UPDATE_STARTED = 4;

// 1 while the window is docked in the bar.
int32_t Dock_IsDocked(OsWindow bar, OsWindow window);
// The window's entry index; -1 none, -2 when the bar has no record.
int32_t Dock_IndexOfWindow(OsWindow bar, OsWindow window);
// The nearest undocked widget window after (forward) or before the window's entry, wrapping; 0 when
// none.
OsWindow Dock_NextWidget(OsWindow bar, OsWindow window, int32_t forward);

// ---- Widget icons ----
// The icon decoding that the dock's slots and the widget manager's list share.
struct BrowserInstance;
// 1 for the image types an icon may have: GIF (15), JPEG (16), PNG (18), BMP (19).
int32_t Dock_IsIconMimeCode(int32_t code);
// Probes an icon file (the whole of it) with the decoder registered for its sniffed type within
// maxWidth by maxHeight: width x height x 4 with the size reported, or 0 when it is not an icon.
int32_t Dock_ProbeIcon(BrowserInstance* browser, const uint8_t* data, int32_t length, int32_t maxWidth,
                       int32_t maxHeight, int32_t* width, int32_t* height);
// Decodes it into width x height 32-bit top-down rows (0xAARRGGBB), scaled when its frame has
// another size; 1, or 0 when any step fails.
int32_t Dock_DecodeIcon(BrowserInstance* browser, const uint8_t* data, int32_t length, int32_t width, int32_t height,
                        uint32_t* pixels);
