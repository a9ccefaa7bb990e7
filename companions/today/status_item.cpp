/*
 * Shows on the home screen whether the player is running, and starts it or brings it to the front
 * when tapped. The host obtains Today_InitializeCustomItem through Today_ExportByOrdinal and
 * creates a child window, whose procedure hands messages to the Today_On functions. Each window
 * owns a heap allocated flag word kept in its window data, while the heights, the dpi and the
 * metrics message number are globals shared by the library's item windows. Refresh queries update
 * the running state and pass the height to the host. The host destroys its windows before calling
 * Today_ModuleEntry with reason 0.
 */
#include "companions/today/status_item.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "foundation/port/wide_text.h"
#include "platform/os_display.h"
#include "platform/os_font.h"
#include "platform/os_gdi.h"
#include "platform/os_metrics.h"
#include "platform/os_process.h"
#include "platform/os_public_window.h"
#include "platform/os_registry.h"
#include "platform/os_window_tree.h"
#include "shell/app_startup.h"
#include "shell/string_table.h"
#include "shell/winmain.h"

namespace {

// The item's class and title carry this library's name, as the program's files carry the product's.
const char CLASS_NAME[] = "TobrelStatus";
// The item's two texts (its strings 101 and 102), as the home screen shows them.
const char16_t TEXT_RUNNING[] = u"Widgets Player: Running";
const char16_t TEXT_NOT_RUNNING[] = u"Widgets Player: Not running";
// Virtual-key codes of the two arrows that can select the item.
constexpr uint32_t KEY_UP = 0x26, KEY_DOWN = 0x28;

void* g_module = nullptr;
// Zero until the first item window is created, which is why the window procedure tests for zero
// before comparing.
uint32_t g_metricsMessage = 0;
// g_baseHeight is one line as scaled at creation; g_itemHeight is the height currently offered to
// the host, one or two lines.
int32_t g_itemHeight = 0, g_baseHeight = 0;
// g_dpi may be used without asking the screen only while g_dpiKnown is nonzero.
int32_t g_dpi = 0, g_dpiKnown = 0;

// Converts a size at 96 dpi to the screen's, rounding halves up: 2 at 120 dpi is (240 + 48) / 96 =
// 3.
int32_t Scaled(int32_t at96) { return (at96 * Today_GetDpi() + 48) / 96; }

// Three bytes per unit always suffice, since a surrogate pair takes four bytes for its two units.
// A failed conversion gives an empty string.
std::string Utf8(const char16_t* text, int32_t units) {
  std::string out(static_cast<size_t>(units) * 3 + 1, 0);
  const int32_t n = Cs_WideToUtf8Buf(text, units, out.data(), static_cast<int32_t>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string Loaded(int32_t id) {
  char16_t buffer[256] = {};
  const int32_t n = App_LoadString(id, buffer, 256);
  return Utf8(buffer, n > 0 ? n : 0);
}

// Gives exactly 0 or 1, so Today_OnQueryRefresh can compare it directly with Today_HasFlag.
int32_t PlayerRunning() { return Os_FindPublicWindow(Loaded(STR_MAIN_CLASS).c_str(), Loaded(STR_TITLE).c_str()) == 1; }

// Null when the allocation at creation failed and again after the window's destruction; callers
// have to check.
uint32_t* Flags(OsWindow window) { return reinterpret_cast<uint32_t*>(Os_GetWindowData(window)); }

// The host chooses the colours, so they are asked of the parent at each paint. The mask keeps the
// 24 colour bits of the answer.
uint32_t Colour(OsWindow window, uintptr_t which) {
  return static_cast<uint32_t>(Os_SendMessage(Os_GetParent(window), TODAYM_GETCOLOR, which, 0)) & 0xFFFFFF;
}

// The item's icon at the small icon size: a rounded blue tile with a white window in it.
void DrawIcon(OsDc* dc, int32_t x, int32_t y, int32_t size) {
  OsRect tile{x, y, x + size, y + size};
  Os_SetPen(dc, 0x1F4E99, 1);
  Os_SetBrush(dc, 0x2F6FD0, 0);
  Os_Rectangle(dc, &tile);
  // For a 16 pixel icon the inset is 4, the pane 8 by 8 and the bar (16 + 7) / 8 = 2 high;
  // rounding up keeps the bar visible at small sizes.
  const int32_t inset = size / 4;
  OsRect pane{x + inset, y + inset, x + size - inset, y + size - inset};
  Os_FillRect(dc, &pane, 0xFFFFFF);
  OsRect bar{pane.left, pane.top, pane.right, pane.top + (size + 7) / 8};
  Os_FillRect(dc, &bar, 0x1F4E99);
}

// The text in the rectangle: one line, centred vertically, cut with an ellipsis when too wide.
void DrawLine(OsDc* dc, const OsRect& r, std::u16string text) {
  int32_t w = 0, h = 0;
  Os_GetTextExtent(dc, text.data(), static_cast<int32_t>(text.size()), &w, &h);
  const int32_t room = r.right - r.left;
  if (w > room) {
    // Drops one unit at a time and measures with the dots included. If nothing fits, the text ends
    // up empty and the dots alone are drawn.
    while (!text.empty()) {
      text.pop_back();
      const std::u16string cut = text + u"...";
      Os_GetTextExtent(dc, cut.data(), static_cast<int32_t>(cut.size()), &w, &h);
      if (w <= room) break;
    }
    text += u"...";
  }
  OsTextMetrics metrics{};
  Os_GetTextMetrics(dc, &metrics);
  const int32_t y = r.top + ((r.bottom - r.top) - metrics.height) / 2;
  Os_TextOut(dc, r.left, y, &r, text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

int32_t Today_GetDpi() {
  if (g_dpiKnown) return g_dpi;
  OsDc* dc = Os_GetScreenDc();
  const int32_t dpi = Os_GetDeviceCaps(dc, OS_LOGPIXELSY);
  if (dc != nullptr) Os_DeleteDc(dc);
  // Without a screen to ask, every size would come out zero or negative: take the usual 96.
  g_dpi = dpi > 0 ? dpi : 96;
  // Only an answer from a real screen is kept. Without a device context the 96 serves this call,
  // and the next one asks again.
  g_dpiKnown = dc != nullptr ? 1 : 0;
  return g_dpi;
}

// Makes the next Today_GetDpi ask the screen. Heights already computed are not rescaled by this.
void Today_ResetDpi() { g_dpiKnown = 0; }

// Puts the install folder from the registry before fileName, or gives fileName alone when no text
// value is set. The result is cut to capacity - 1 units and terminated; a capacity of zero writes
// nothing.
void Today_GetInstallDir(const char16_t* fileName, char16_t* out, int32_t capacity) {
  // The item runs inside the home screen's process, over its platform layer alone: the settings are
  // read here rather than through the player's own helper.
  std::u16string path = fileName;
  OsRegKey key = 0;
  if (Os_RegOpenKey(OS_REG_ROOT_MACHINE, "Software\\Telquist\\KvWP10", &key) == OS_REG_OK) {
    char16_t folder[262] = {};
    // In bytes: 522 is 261 units, which leaves the last of the 262 for the terminator.
    uint32_t type = 0, size = 522;
    if (Os_RegQueryValue(key, "InstallDir", &type, folder, &size) == OS_REG_OK && type == OS_REG_TYPE_TEXT) {
      // The stored text may lack its NUL, so one is set after the bytes received: 6 bytes end at
      // index 3. The limit of 261 keeps the write inside the array.
      folder[size / 2 < 261 ? size / 2 : 261] = 0;
      path = std::u16string(folder) + fileName;
    }
    Os_RegCloseKey(key);
  }
  int32_t i = 0;
  for (; i < capacity - 1 && i < static_cast<int32_t>(path.size()); ++i) out[i] = path[i];
  if (capacity > 0) out[i] = 0;
}

// Sets or clears one bit and returns 1. Without a flag word it returns 0 and asks the window to
// close; the close is posted, not sent, so the calling handler finishes before the window goes.
int32_t Today_SetFlag(OsWindow window, uint32_t bit, int32_t on) {
  uint32_t* flags = Flags(window);
  if (flags == nullptr) {
    Os_PostMessage(window, OS_MSG_CLOSE, 0, 0);
    return 0;
  }
  *flags = on ? (*flags | bit) : (*flags & ~bit);
  return 1;
}

// Returns 0 or 1 whatever the bit's position. A missing flag word also reads as 0 and posts the
// close.
int32_t Today_HasFlag(OsWindow window, uint32_t bit) {
  uint32_t* flags = Flags(window);
  if (flags == nullptr) {
    Os_PostMessage(window, OS_MSG_CLOSE, 0, 0);
    return 0;
  }
  return (*flags & bit) != 0 ? 1 : 0;
}

// Returns 0 even when the allocation fails; the first use of a flag then finds no word and posts
// the close.
intptr_t Today_OnCreate(OsWindow window) {
  auto* flags = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
  if (flags == nullptr) return 0;
  Os_SetWindowData(window, reinterpret_cast<intptr_t>(flags));
  g_metricsMessage = Os_RegisterWindowMessage("SH_UIMETRIC_CHANGE");
  // A new item starts at one line: 20 pixels at 96 dpi, 30 at 144.
  g_itemHeight = g_baseHeight = Scaled(20);
  return 0;
}

// Paints the background first: the highlight when selected, else the host's watermark, else the
// plain window colour. Text and icon go on top of it.
void Today_OnPaint(OsWindow window) {
  OsRect box{};
  OsDc* dc = Os_BeginPaint(window, &box);
  if (dc == nullptr) return;
  OsRect r{};
  Os_GetClientRect(window, &r);
  const int32_t selected = Today_HasFlag(window, TODAY_SELECTED);
  if (selected) {
    Os_FillRect(dc, &r, Colour(window, TODAYCOLOR_HIGHLIGHT));
  } else {
    // The structure lives on the stack, which works because the message is sent and the parent is
    // done with it on return. An answer of 0 means the parent drew nothing.
    TodayDrawWatermark mark{dc, r, window};
    if (Os_SendMessage(Os_GetParent(window), TODAYM_DRAWWATERMARK, 0, reinterpret_cast<intptr_t>(&mark)) == 0)
      Os_FillRect(dc, &r, Os_GetSysColour(OS_COLOR_WINDOW));
  }
  OsFont* font = Os_CreateFont(nullptr, Os_GetUiFontPixels(), 400, 0);
  OsFont* old = font != nullptr ? Os_SelectFont(dc, font) : nullptr;
  const uint32_t oldColour = Os_SetTextColour(dc, Colour(window, selected ? TODAYCOLOR_HIGHLIGHTEDTEXT : TODAYCOLOR_TEXT));
  const int32_t oldMode = Os_SetBkMode(dc, OS_BK_TRANSPARENT);
  const int32_t icon = Os_GetSystemMetric(OS_SM_CXSMICON), iconHeight = Os_GetSystemMetric(OS_SM_CYSMICON);
  OsRect text = r;
  // With a 16 pixel icon at 96 dpi the text starts at 28; the icon spans 2 to 18, leaving a gap of
  // 10.
  text.left += icon + Scaled(12);
  DrawLine(dc, text, Today_HasFlag(window, TODAY_PLAYER_RUNNING) ? TEXT_RUNNING : TEXT_NOT_RUNNING);
  Os_SetBkMode(dc, oldMode);
  Os_SetTextColour(dc, oldColour);
  if (font != nullptr) {
    // The old font goes back first, because a font must not be deleted while a device context has
    // it selected.
    Os_SelectFont(dc, old);
    Os_DeleteFont(font);
  }
  DrawIcon(dc, Scaled(2), ((r.bottom - r.top) - iconHeight) / 2, icon);
  Os_EndPaint(window, dc);
}

void Today_OnPenDown(OsWindow window) {
  // Set before the parent is told, so a repaint during its handling already finds the item
  // selected.
  Today_SetFlag(window, TODAY_SELECTED, 1);
  Os_SendMessage(Os_GetParent(window), TODAYM_TOOKSELECTION, static_cast<uintptr_t>(window), 0);
}

intptr_t Today_OnReceivedSelection(OsWindow window, uintptr_t key) {
  // Other keys return 0, not taken, and leave the flag as it was.
  if (key != KEY_UP && key != KEY_DOWN) return 0;
  Today_SetFlag(window, TODAY_SELECTED, 1);
  return 1;
}

void Today_OnLostSelection(OsWindow window) {
  Today_SetFlag(window, TODAY_SELECTED, 0);
  Os_InvalidateRect(window, nullptr);
}

// Returns 1 only when item->cyp was written. A change of the running state alone repaints the
// window and returns 0. A null item still gets the running state updated.
intptr_t Today_OnQueryRefresh(OsWindow window, TodayListItem* item) {
  const int32_t running = PlayerRunning();
  if (Today_HasFlag(window, TODAY_PLAYER_RUNNING) != running) {
    Today_SetFlag(window, TODAY_PLAYER_RUNNING, running);
    Os_InvalidateRect(window, nullptr);
  }
  if (item == nullptr) return 0;
  if (item->cyp == g_itemHeight) {
    if (!Today_HasFlag(window, TODAY_METRICS_CHANGED)) return 0;
    // Each change of the UI metrics switches between one and two line heights.
    int32_t height = g_baseHeight;
    // With a base of 20, a height of 20 becomes 40, and at the next change 20 is less than 40, so
    // it returns to 20.
    if (g_baseHeight >= item->cyp) height += Scaled(20);
    g_itemHeight = item->cyp = height;
    Today_SetFlag(window, TODAY_METRICS_CHANGED, 0);
  } else {
    // The host's height is out of step, as on the first query. A pending metrics change keeps its
    // flag and is handled by a later query.
    item->cyp = g_itemHeight;
  }
  Os_InvalidateRect(window, nullptr);
  return 1;
}

void Today_OnAction(OsWindow window) {
  const std::string className = Loaded(STR_MAIN_CLASS), title = Loaded(STR_TITLE);
  if (Os_FindPublicWindow(className.c_str(), title.c_str()) == 1) {
    intptr_t answer = 0;
    // Sent with a time limit, so a player that does not answer cannot hold up the home screen for
    // good.
    Os_SendToPublicWindow(className.c_str(), title.c_str(), WM_PLAYER_SHOW, 0, 0, 10000, &answer);
    Os_BringPublicWindowToFront(className.c_str(), title.c_str(), 1);
  } else {
    char16_t program[APP_PATH_UNITS] = {};
    Today_GetInstallDir(u"/tobrel", program, APP_PATH_UNITS);
    std::u16string wide = program;
    const std::string path = Utf8(wide.data(), static_cast<int32_t>(wide.size()));
    // The list must end in null, and path has to outlive the call because the first entry points
    // into it.
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    Os_ProcessStart(path.c_str(), argv, nullptr);
  }
  Today_SetFlag(window, TODAY_SELECTED, 0);
}

extern "C" {

intptr_t Today_ItemWndProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t /*lParam*/) {
  switch (message) {
    case OS_MSG_CREATE: return Today_OnCreate(window);
    case OS_MSG_DESTROY:
      // The window owns its flag word. Clearing the window data afterwards makes later messages
      // find null instead of freed memory.
      std::free(Flags(window));
      Os_SetWindowData(window, 0);
      return 0;
    case OS_MSG_PAINT: Today_OnPaint(window); return 0;
    // Reports the erasing as done, since painting fills the whole client area itself.
    case OS_MSG_ERASEBKGND: return 1;
    // What the default procedure does with a close: a window without its flag word asks for it.
    case OS_MSG_CLOSE: Os_DestroyWindow(window); return 0;
    case OS_MSG_LBUTTONDOWN: Today_OnPenDown(window); return 0;
    case OS_MSG_LBUTTONUP:
    case WM_TODAYCUSTOM_ACTION: Today_OnAction(window); return 0;
    case WM_TODAYCUSTOM_QUERYREFRESHCACHE: return Today_OnQueryRefresh(window, reinterpret_cast<TodayListItem*>(wParam));
    case WM_TODAYCUSTOM_RECEIVEDSELECTION: return Today_OnReceivedSelection(window, wParam);
    case WM_TODAYCUSTOM_LOSTSELECTION: Today_OnLostSelection(window); return 0;
    default:
      // The number is assigned at run time and cannot be a case label. The flag only records the
      // change; the next refresh query with a matching height acts on it.
      if (g_metricsMessage != 0 && message == g_metricsMessage) Today_SetFlag(window, TODAY_METRICS_CHANGED, 1);
      return 0;
  }
}

// The class is registered once and reused by later items. The window starts with no size, which
// the host sets from item->cyp, and is shown only for an enabled item. Returns 0 when the class or
// window cannot be made.
OsWindow Today_InitializeCustomItem(TodayListItem* item, OsWindow parent) {
  if (Os_IsWindowClassRegistered(CLASS_NAME) == 0 && Os_RegisterWindowClassEx(CLASS_NAME, Today_ItemWndProc, 0) == 0)
    return 0;
  const OsWindow window = Os_CreateWindowEx(OS_WS_EX_TRANSPARENT, CLASS_NAME, CLASS_NAME, OS_WS_CHILD, 0, 0, 0, 0,
                                            parent, 0);
  if (window != 0 && item != nullptr && item->fEnabled) Os_ShowWindow(window, OS_SW_SHOW);
  return window;
}

int32_t Today_ModuleEntry(void* module, uint32_t reason, void*) {
  if (reason == 1) {
    g_module = module;
  } else if (reason == 0) {
    // The class holds a pointer to a procedure in this library, so it has to go before the code is
    // unloaded.
    Os_UnregisterWindowClass(CLASS_NAME);
    g_module = nullptr;
  }
  return 1;
}

// Stands in for exports by number: 240 creates the item, 100 is its window procedure, and other
// numbers give null.
void* Today_ExportByOrdinal(int32_t ordinal) {
  if (ordinal == 240) return reinterpret_cast<void*>(&Today_InitializeCustomItem);
  if (ordinal == 100) return reinterpret_cast<void*>(&Today_ItemWndProc);
  return nullptr;
}

}  // extern "C"

namespace {

// Finds the library's load address from the address of one of its own functions; null when the
// loader does not know it.
void* ThisModule() {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(&Today_ModuleEntry), &info) != 0 ? info.dli_fbase : nullptr;
}
// Runs while the library is being loaded, so g_module is set before the host can look up an entry
// point.
__attribute__((constructor)) void Loaded() { Today_ModuleEntry(ThisModule(), 1, nullptr); }
// The unload at the end of the process is not passed on: the home screen's window system may be
// gone by then. A home screen that closes the library calls the entry with reason 0 first.

}  // namespace
