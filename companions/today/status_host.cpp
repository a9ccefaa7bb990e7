// tobrel-status [--png FILE] [--dpi N] [--ui-metric-changes K] [--select up|down|left|right]
//               [--tap] [--no-screen] [--no-flag-word] [LIBRARY]
// Plays the home screen for the player's status item: loads the item library (libtobrel_status.so
// beside this program unless named) by file name, finds its entry points by their numbers, makes a
// home screen window of the screen's width and the item in it, answers the item's requests (colours;
// no watermark: the item draws its own background), and asks for a refresh. Prints the item's height
// after each refresh, after each UI metric change, and what the selection keys did; with --png the
// home screen area of the item is written to FILE, selected after --select when the key took it.
// --no-flag-word takes the item window's flag word away after its creation, as a failed allocation
// leaves it, and says whether the window is still there after a refresh query.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "companions/today/status_item.h"
#include "graphics/png_writer.h"
#include "platform/os_display.h"
#include "platform/os_library.h"
#include "platform/os_metrics.h"
#include "platform/os_paths.h"
#include "platform/os_screen.h"
#include "platform/os_window_tree.h"

namespace {

using InitFn = OsWindow (*)(TodayListItem*, OsWindow);
using LookupFn = void* (*)(int32_t);

constexpr int32_t SCREEN_WIDTH = 240;

intptr_t HomeProc(OsWindow, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == TODAYM_GETCOLOR) {
    if (wParam == TODAYCOLOR_HIGHLIGHT) return 0x3366CC;
    if (wParam == TODAYCOLOR_HIGHLIGHTEDTEXT) return 0xFFFFFF;
    return 0x000000;
  }
  return 0;  // no watermark drawn; a selection taken is noted by nothing else
}

void Pump() {
  OsMessage m;
  while (Os_GetMessage(&m, 0) == 1) Os_DispatchMessage(&m);
}

uint32_t KeyOf(const char* name) {
  if (std::strcmp(name, "up") == 0) return 0x26;
  if (std::strcmp(name, "down") == 0) return 0x28;
  if (std::strcmp(name, "left") == 0) return 0x25;
  if (std::strcmp(name, "right") == 0) return 0x27;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* png = nullptr;
  const char* select = nullptr;
  const char* library = nullptr;
  int32_t dpi = 96, changes = 0;
  bool tap = false, ok = true, screen = true, noFlags = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--png" && i + 1 < argc) {
      png = argv[++i];
    } else if (a == "--dpi" && i + 1 < argc) {
      dpi = std::atoi(argv[++i]);
      ok = ok && dpi >= 48 && dpi <= 480;
    } else if (a == "--ui-metric-changes" && i + 1 < argc) {
      changes = std::atoi(argv[++i]);
      ok = ok && changes >= 0 && changes <= 100;
    } else if (a == "--select" && i + 1 < argc) {
      select = argv[++i];
      ok = ok && KeyOf(select) != 0;
    } else if (a == "--no-screen") {
      screen = false;
    } else if (a == "--no-flag-word") {
      noFlags = true;
    } else if (a == "--tap") {
      tap = true;
    } else if (a[0] != '-' && library == nullptr) {
      library = argv[i];
    } else {
      ok = false;
    }
  }
  if (!ok) {
    std::fprintf(stderr,
                 "usage: tobrel-status [--png FILE] [--dpi N] [--ui-metric-changes K] [--select up|down|left|right] "
                 "[--tap] [--no-screen] [--no-flag-word] [LIBRARY]\n");
    return 2;
  }
  std::string path;
  if (library != nullptr) {
    path = library;
  } else {
    char self[4096];
    if (Os_GetModulePath(self, sizeof self) > 0) {
      path = self;
      path = path.substr(0, path.rfind('/')) + "/libtobrel_status.so";
    }
  }
  void* module = Os_LibraryOpen(path.c_str());
  auto lookup = reinterpret_cast<LookupFn>(Os_LibrarySymbol(module, "Today_ExportByOrdinal"));
  auto init = lookup != nullptr ? reinterpret_cast<InitFn>(lookup(240)) : nullptr;
  if (init == nullptr || lookup(100) == nullptr) {
    std::fprintf(stderr, "tobrel-status: %s is no status item library\n", path.c_str());
    return 1;
  }
  Os_SetScreenDpi(dpi);
  Os_SetScreenSize(SCREEN_WIDTH, 320);
  // Without a screen the item gets no device context to ask for its pixels per inch.
  if (!screen) Os_SetDebugGdiFailAt(1, 1);
  Os_RegisterWindowClass("TobrelHome", HomeProc);
  const OsWindow home = Os_CreateWindowEx(0, "TobrelHome", "Home", OS_WS_VISIBLE, 0, 0, SCREEN_WIDTH, 320, 0, 0);
  TodayListItem item{0, 1};
  const OsWindow window = init(&item, home);
  if (window == 0) {
    std::fprintf(stderr, "tobrel-status: the item made no window\n");
    return 1;
  }
  if (noFlags) {
    std::free(reinterpret_cast<void*>(Os_GetWindowData(window)));
    Os_SetWindowData(window, 0);
    Os_SendMessage(window, WM_TODAYCUSTOM_QUERYREFRESHCACHE, reinterpret_cast<uintptr_t>(&item), 0);
    Pump();
    const bool open = Os_IsWindow(window) != 0;
    std::printf("item window %s\n", open ? "open" : "closed");
    if (open) Os_DestroyWindow(window);
    Os_DestroyWindow(home);
    auto entry = reinterpret_cast<int32_t (*)(void*, uint32_t, void*)>(Os_LibrarySymbol(module, "Today_ModuleEntry"));
    if (entry != nullptr) entry(module, 0, nullptr);
    Os_LibraryClose(module);
    return 0;
  }
  Os_SendMessage(window, WM_TODAYCUSTOM_QUERYREFRESHCACHE, reinterpret_cast<uintptr_t>(&item), 0);
  std::printf("height %d\n", item.cyp);
  const uint32_t metrics = Os_RegisterWindowMessage("SH_UIMETRIC_CHANGE");
  for (int32_t k = 0; k < changes; ++k) {
    Os_SendMessage(window, metrics, 0, 0);
    Os_SendMessage(window, WM_TODAYCUSTOM_QUERYREFRESHCACHE, reinterpret_cast<uintptr_t>(&item), 0);
    std::printf("height %d\n", item.cyp);
  }
  if (select != nullptr) {
    const intptr_t taken = Os_SendMessage(window, WM_TODAYCUSTOM_RECEIVEDSELECTION, KeyOf(select), 0);
    std::printf("selection %s: %s\n", select, taken != 0 ? "taken" : "not taken");
  }
  if (tap) {
    Os_SendMessage(window, OS_MSG_LBUTTONDOWN, 0, 0);
    Os_SendMessage(window, OS_MSG_LBUTTONUP, 0, 0);
    std::printf("tapped\n");
  }
  int32_t status = 0;
  if (png != nullptr && screen) {
    Os_MoveWindow(window, 0, 0, SCREEN_WIDTH, item.cyp);
    Os_InvalidateRect(window, nullptr);
    Pump();
    Os_ComposeScreen();
    const OsDib* screen = Os_GetScreenDib();
    if (screen == nullptr || Gfx_WritePngArgb(png, screen->bits, SCREEN_WIDTH, item.cyp, screen->stride, 1) != 1) {
      std::fprintf(stderr, "tobrel-status: %s could not be written\n", png);
      status = 1;
    }
  }
  Os_DestroyWindow(window);
  Os_DestroyWindow(home);
  auto entry = reinterpret_cast<int32_t (*)(void*, uint32_t, void*)>(Os_LibrarySymbol(module, "Today_ModuleEntry"));
  if (entry != nullptr) entry(module, 0, nullptr);
  Os_LibraryClose(module);
  return status;
}
