// The virtual pointer window (see virtual_pointer.h): the arrow picture of the screen class, its
// window region made from the picture's opaque pixels, and taps handed to the parent.
#include "shell/virtual_pointer.h"

#include <vector>

#include "platform/os_window_tree.h"
#include "shell/dock_bitmaps.h"
#include "shell/os_services.h"
#include "shell/player_app.h"

namespace {

// The pointer's picture (one pointer window exists).
OsDib* g_bitmap = nullptr;

bool IsLowResolution(int32_t c) { return c == 0 || c == 1 || c == 5 || c == 6; }

// The window is created with no size and takes its size and shape here from the picture. A failure
// also answers 0 and leaves it at zero size with no region set.
intptr_t OnCreate(OsWindow window) {
  g_bitmap = Shell_LoadBitmap(IsLowResolution(App_ClassifyScreen()) ? VPTR_BITMAP_LOW : VPTR_BITMAP_HIGH);
  if (g_bitmap == nullptr) return 0;
  OsDc* dc = Os_CreateDibDc(g_bitmap);
  if (dc == nullptr) return 0;
  const int32_t w = g_bitmap->width, h = g_bitmap->height;
  // The bottom right pixel sets the transparent colour, so a picture must have background in that
  // corner.
  const uint32_t transparent = Os_GetPixel(dc, w - 1, h - 1);
  // The first pass only counts the runs; the second, over the same pixels and colour, fills a
  // vector of exactly that size.
  const int32_t n = Vptr_RegionFromBitmap(dc, 0, 0, w, h, transparent, nullptr, 0);
  std::vector<OsRect> rects(static_cast<size_t>(n));
  Vptr_RegionFromBitmap(dc, 0, 0, w, h, transparent, rects.data(), n);
  Os_DeleteDc(dc);
  Os_SetWindowRegion(window, rects.data(), n);
  Os_SetWindowPos(window, 0, 0, 0, w, h, OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
  return 0;
}

}  // namespace

// Each column is scanned downwards and gives one rectangle per unbroken opaque stretch, bottom
// exclusive. In a column of height 5 with rows 1, 2 and 4 opaque, the runs are 1 to 3 and 4 to 5.
// The rectangles are relative to (x0, y0), not to the context's origin.
int32_t Vptr_RegionFromBitmap(const OsDc* dc, int32_t x0, int32_t y0, int32_t width, int32_t height,
                              uint32_t transparent, OsRect* rects, int32_t capacity) {
  int32_t count = 0;
  auto add = [&](int32_t x, int32_t y1, int32_t y2) {
    if (rects != nullptr && count < capacity) rects[count] = OsRect{x, y1, x + 1, y2};
    // Counting goes on past capacity, so the caller learns how many rectangles are needed.
    ++count;
  };
  for (int32_t x = 0; x < width; ++x) {
    int32_t start = -1;
    for (int32_t y = 0; y < height; ++y) {
      const bool opaque = Os_GetPixel(dc, x0 + x, y0 + y) != transparent;
      if (opaque && start < 0) start = y;
      if (!opaque && start >= 0) {
        add(x, start, y);
        start = -1;
      }
    }
    // A stretch that touches the last row meets no transparent pixel to end it, so it is closed
    // here.
    if (start >= 0) add(x, start, height);
  }
  return count;
}

intptr_t Vptr_WndProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case OS_MSG_CREATE: return OnCreate(window);
    case OS_MSG_PAINT: {
      OsRect box{};
      OsDc* dc = Os_BeginPaint(window, &box);
      if (dc == nullptr) return 0;
      if (g_bitmap != nullptr) {
        if (OsDc* source = Os_CreateDibDc(g_bitmap)) {
          Os_BitBlt(dc, 0, 0, g_bitmap->width, g_bitmap->height, source, 0, 0);
          Os_DeleteDc(source);
        }
      }
      Os_EndPaint(window, dc);
      return 0;
    }
    case OS_MSG_ERASEBKGND: return 1;
    case OS_MSG_LBUTTONDOWN:
    case OS_MSG_LBUTTONUP: {
      const OsWindow parent = Os_GetParent(window);
      if (parent == 0) return 0;
      OsPoint p{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
      Os_ClientToScreen(window, &p);
      Os_ScreenToClient(parent, &p);
      // Both halves are masked so that a negative x cannot spill into y. A tap at (3, 5) of a
      // pointer placed at (100, 40) reaches the parent as (103, 45), packed as 45 * 65536 + 103.
      const intptr_t point = (static_cast<intptr_t>(p.y & 0xFFFF) << 16) | (p.x & 0xFFFF);
      return Os_SendMessage(parent, message, wParam, point);
    }
    case OS_MSG_DESTROY:
      Os_SetWindowRegion(window, nullptr, -1);
      Os_DeleteDib(g_bitmap);
      g_bitmap = nullptr;
      return 0;
    default: return 0;
  }
}

int32_t Vptr_RegisterClass() {
  // The static keeps the first answer, so a failed registration is not tried again.
  static const int32_t registered = Os_RegisterWindowClassEx(VPTR_CLASS, Vptr_WndProc, OS_CS_HREDRAW | OS_CS_VREDRAW);
  return registered;
}

OsWindow Vptr_Create(PlayerApp* app, OsWindow parent) {
  if (app == nullptr || Vptr_RegisterClass() == 0) return 0;
  const OsWindow window = Os_CreateWindowEx(OS_WS_EX_NOACTIVATE | OS_WS_EX_TOPMOST, VPTR_CLASS, "", OS_WS_CHILD, 0, 0,
                                            0, 0, parent, reinterpret_cast<intptr_t>(app));
  app->pointerWindow = window;
  return window;
}

void Vptr_Destroy(PlayerApp* app) {
  if (app == nullptr || app->pointerWindow == 0) return;
  Os_DestroyWindow(app->pointerWindow);
  app->pointerWindow = 0;
}

void Vptr_ShowAt(OsWindow window, OsWindow parent, int32_t show, int32_t x, int32_t y) {
  if (window == 0) return;
  // The parent changes before the move because x and y count from the new parent's client area.
  if (Os_GetParent(window) != parent) Os_SetParent(window, parent);
  Os_SetWindowPos(window, OS_HWND_TOP, x, y, 0, 0,
                  OS_SWP_NOSIZE | OS_SWP_NOACTIVATE | (show != 0 ? OS_SWP_SHOWWINDOW : OS_SWP_HIDEWINDOW));
}

void Vptr_Hide(OsWindow window) {
  if (window == 0) return;
  Os_ShowWindow(window, OS_SW_HIDE);
  Os_SetParent(window, 0);
}

int32_t Vptr_IsVisible(OsWindow window) {
  // This reads the window's own style bit, so a shown pointer inside a hidden parent still counts
  // as visible.
  return window != 0 && (Os_GetWindowStyle(window) & OS_WS_VISIBLE) != 0 ? 1 : 0;
}
