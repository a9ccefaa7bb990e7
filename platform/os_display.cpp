/*
 * Keeps one screen buffer, made on first use, and draws into it through contexts that live for a
 * single call. Os_PaintScreenFrame covers the whole buffer, so it has to run before
 * Os_ComposeWindow puts the windows on top.
 */
#include "platform/os_display.h"

#include "platform/os_screen.h"

namespace {

OsDib* g_screen = nullptr;

constexpr uint32_t DESKTOP_COLOUR = 0xFFFFFF;
constexpr uint32_t TASKBAR_COLOUR = 0x1F3A5F;
constexpr uint32_t MENUBAR_COLOUR = 0xD4D0C8;

}  // namespace

OsDib* Os_GetScreenDib() {
  if (g_screen != nullptr) return g_screen;
  int32_t w = 0, h = 0;
  Os_GetScreenSize(&w, &h);
  // A failed creation leaves the pointer null, so the next call tries again.
  g_screen = Os_CreateDibSection(w, h, 32);
  return g_screen;
}

OsDc* Os_GetScreenDc() {
  OsDib* screen = Os_GetScreenDib();
  return screen != nullptr ? Os_CreateDibDc(screen) : nullptr;
}

void Os_PaintScreenFrame(int32_t menuBarHeight) {
  OsDc* dc = Os_GetScreenDc();
  if (dc == nullptr) return;
  const OsDib* s = Os_GetDcDib(dc);
  OsRect all{0, 0, s->width, s->height}, bar{0, 0, s->width, OS_TASKBAR_HEIGHT},
      menu{0, s->height - menuBarHeight, s->width, s->height};
  Os_FillRect(dc, &all, DESKTOP_COLOUR);
  Os_FillRect(dc, &bar, TASKBAR_COLOUR);
  if (menuBarHeight > 0) Os_FillRect(dc, &menu, MENUBAR_COLOUR);
  Os_DeleteDc(dc);
}

void Os_ComposeWindow(const OsDib* buffer, int32_t x, int32_t y) {
  OsDib* screen = Os_GetScreenDib();
  if (screen == nullptr || buffer == nullptr) return;
  OsDc* from = Os_CreateDibDc(const_cast<OsDib*>(buffer));
  OsDc* to = Os_CreateDibDc(screen);
  if (from != nullptr && to != nullptr) Os_BitBlt(to, x, y, buffer->width, buffer->height, from, 0, 0);
  Os_DeleteDc(from);
  Os_DeleteDc(to);
}

void Os_ReleaseScreen() {
  Os_DeleteDib(g_screen);
  // Clearing the pointer makes the next Os_GetScreenDib create a new buffer; pointers handed out
  // earlier must not be used after this.
  g_screen = nullptr;
}
