/*
 * Runs the dialogs that open, update and uninstall widgets, all built from one template and told
 * apart by the record's kind and, for updates, its sub-mode. Mgr_Run shows the dialog, its
 * procedure finds the record by window, and commands and list notices act on that record. An
 * update first asks the server, then downloads and installs the checked widgets one by one, while
 * a progress dialog on a second thread shares a progress record with the working loop. Each change
 * of view refills the list from the store. Marked widgets are gathered on the way and saved when
 * the record is destroyed.
 */
#include "shell/widget_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/port/port_dns.h"
#include "foundation/port/wide_text.h"
#include "platform/os_dialog.h"
#include "platform/os_file.h"
#include "platform/os_font.h"
#include "platform/os_gdi.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"
#include "platform/os_window_tree.h"
#include "shell/connection.h"
#include "shell/desktop_dialog.h"
#include "shell/dock_bar.h"
#include "shell/desktop_install.h"
#include "shell/menus.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/settings.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"
#include "shell/widget_window.h"
#include "shell/widget_windows.h"
#include "widgetpkg/download_request.h"
#include "widgetpkg/download_session.h"
#include "widgetpkg/record_config.h"
#include "widgetpkg/update_client.h"
#include "widgetpkg/widget_view_runtime.h"
#include "widgets/store_file.h"
#include "widgets/store_install.h"
#include "widgets/store_object.h"
#include "widgets/widget_folders.h"
#include "widgets/widget_record.h"
#include "widgets/widget_tree.h"
#include "foundation/heap/mem.h"

namespace {

// Strings of the manager.
enum : int32_t {
  STR_OPEN_TITLE = 204,
  STR_OPEN_MESSAGE = 205,
  STR_CHECKING = 206,
  STR_UPDATE_TITLE = 207,
  STR_SELECT_ALL = 209,
  STR_UNINSTALL_TITLE = 210,
  STR_UNINSTALL_QUESTION = 211,
  STR_UNINSTALL_RUNNING = 395,
  STR_UNINSTALL_CONFIRM = 212,
  STR_UNINSTALL_BUTTON = 350,
  STR_CHECK_QUESTION = 136,
  STR_CANCELED = 137,
  STR_NO_UPDATE = 138,
  STR_UPDATED = 139,
  STR_UNINSTALLED = 155,
  STR_RENAME_FAILED = 157,
  STR_UPDATE_QUESTION = 160,
  STR_UPDATE_MESSAGE = 407,
  STR_SECURITY_MESSAGE = 408,
  STR_FAILED_MESSAGE = 409,
  STR_FAILED_TITLE = 410,
  STR_WARNING_TITLE = 411,
  STR_ERROR = 135,
  STR_CANCEL = 130,
};
constexpr uint32_t CODE_STORE_WALK = 0x1000000A;
constexpr uint32_t CODE_NO_NODE = 0x1000000B;
// The configuration text that holds a widget's update address.
constexpr int32_t CONFIG_UPDATE_URL = 19;
// Size in UTF-16 units, terminator included, of the path read back for an uninstall, and the limit
// for an update address. An address of 259 units still fits with its closing zero; one of 260 is
// refused in UpdateOne.
constexpr int32_t ARGUMENT_UNITS = 260;
constexpr int32_t SMALL_ICON = 16;
constexpr int32_t PROGRESS_POLL_MS = 100;
constexpr int32_t PLATFORM_SMARTPHONE = 1;

// Layout metrics: small and large screen classes.
struct Metrics {
  // Mgr_OnSize stacks the heights and gaps from top to bottom: title, underline, message lines,
  // Select All, list, button. Each control starts at the running y, so a change in one value moves
  // what lies below it.
  int32_t titleFont, textFont, titleHeight, underline, belowUnderline, messageLine, afterMessage, checkHeight,
      afterCheck, buttonHeight, buttonWidth, margin, aboveButton, titleTop;
};
constexpr Metrics SMALL = {12, 12, 14, 1, 2, 14, 2, 20, 0, 20, 120, 5, 5, 4};
constexpr Metrics LARGE = {24, 24, 26, 2, 5, 24, 5, 40, 0, 40, 240, 10, 10, 8};

const Metrics& MetricsOf(const PlayerApp* app) {
  // Classes 240x320 (0), 240x400 (1), 240x240 (5) and 320x320 (6) take the small values.
  const int32_t cls = app != nullptr ? app->screenClass : 0;
  return cls == 0 || cls == 1 || cls == 5 || cls == 6 ? SMALL : LARGE;
}

// The records of the open dialogs.
std::vector<ManagerRecord*>& Records() {
  // Holds borrowed pointers: Mgr_AttachControls adds a record and Mgr_OnDestroy takes it out
  // before freeing it. More than one can be present at a time, as the failure dialog opens over
  // the manager with a record of its own.
  static std::vector<ManagerRecord*> records;
  return records;
}

// UTF-8 never needs more UTF-16 units than it has bytes, so n + 1 units hold the text and a
// terminator. The string is then cut to what was converted: the two bytes of é leave one unit.
// Null, empty or unconvertible text gives an empty string.
std::u16string Wide(const char* utf8) {
  if (utf8 == nullptr || *utf8 == 0) return std::u16string();
  const int32_t n = static_cast<int32_t>(std::strlen(utf8));
  std::u16string out(static_cast<size_t>(n) + 1, u'\0');
  const int32_t units = Cs_Utf8ToWideBuf(utf8, n, out.data(), n + 1);
  out.resize(units > 0 ? static_cast<size_t>(units) : 0);
  return out;
}

std::string Utf8(const char16_t* wide) {
  int32_t units = 0;
  while (wide != nullptr && wide[units] != 0) ++units;
  if (units == 0) return std::string();
  int32_t n = 0;
  char* bytes = Cs_WideToUtf8Alloc(wide, units, &n);
  std::string out = bytes != nullptr ? std::string(bytes, static_cast<size_t>(n)) : std::string();
  std::free(bytes);
  return out;
}

void SetText(OsWindow control, int32_t stringId) {
  if (control != 0) Os_SendMessage(control, OS_MSG_SETTEXT, 0, reinterpret_cast<intptr_t>(App_GetString(stringId)));
}

void ShowControl(OsWindow control, bool shown) {
  if (control != 0) Os_ShowWindow(control, shown ? OS_SW_SHOW : OS_SW_HIDE);
}

int32_t MessageBox(const ManagerRecord* r, int32_t kind, int32_t stringId, int32_t flags = 0) {
  return Ui_MessageBox(r->dialog, kind, stringId, nullptr, nullptr, nullptr, flags);
}

// Keeps the update and uninstall commands from starting while a box is up. Mgr_StartCheckProgress
// raises the same flag, so a running check or download blocks them too, which matters because
// messages are still dispatched during both.
bool MessageBoxOpen(const ManagerRecord* r) {
  return r->application != nullptr && App_TestUiFlags(r->application, UI_MESSAGE_BOX) != 0;
}

// The bar's first button follows menuFirstEnabled (Update: at least one item checked). The bar
// shown is the desktop's, which takes the dialog's commands.
void ApplyFirstButton(const ManagerRecord* r) {
  const DesktopRecord* desk = r->application != nullptr ? Desk_GetRecord(r->application->mainDialog) : nullptr;
  if (desk == nullptr || desk->menuBar == 0) return;
  Menu_EnableBarButtons(reinterpret_cast<OsMenuBar*>(desk->menuBar),
                        r->menuFirstEnabled != 0 ? OS_MENUBAR_ENABLED : OS_MENUBAR_DISABLED, OS_MENUBAR_ENABLED);
}

// Records the bar even when there is nothing to draw it on, since Mgr_OnNotify and
// Mgr_OnInitDialog decide by r->menuBar. The Update bar starts with its first button off until a
// check notice turns it on; other bars start with it on.
void SetMenuBar(ManagerRecord* r, int32_t bar) {
  r->menuBar = bar;
  r->menuFirstEnabled = bar == MGR_BAR_UPDATE ? 0 : 1;
  if (r->application != nullptr && r->dialog != 0) Menu_RebuildBar(r->application, r->dialog, bar);
  if (bar == MGR_BAR_UPDATE) ApplyFirstButton(r);
}

// The widget's record with its package loaded, or nullptr.
WidgetRecord* NodeRecord(WidgetStore* store, WidgetNode* node) {
  WidgetRecord* record = nullptr;
  if (Wst_FindWidgetForKey(store, node, &record) != 0 || record == nullptr) return nullptr;
  int32_t rc;
  // -2 means the load has more to do, so it is called again until it gives a final result; only 0
  // counts as loaded.
  do {
    rc = Wst_LoadWidgetPackage(record);
  } while (rc == -2);
  return rc == 0 ? record : nullptr;
}

WidgetRecord* IdRecord(WidgetStore* store, int32_t id) {
  WidgetRecord* record = nullptr;
  if (Wst_FindWidgetById(store, id, &record) != 0 || record == nullptr) return nullptr;
  int32_t rc;
  do {
    rc = Wst_LoadWidgetPackage(record);
  } while (rc == -2);
  return rc == 0 ? record : nullptr;
}

// The widget's own icon in the list's image list: its icon file decoded at the small-icon size
// and put on white where it is transparent; the default image without a usable icon.
int32_t IconImage(ManagerRecord* r, WidgetRecord* record) {
  if (r->application == nullptr || r->images == nullptr) return r->defaultImage;
  MemHandle block = nullptr;
  const int32_t length = Wst_GetIconData(record, &block);
  int32_t image = r->defaultImage;
  if (length > 0 && block != nullptr) {
    const auto* data = static_cast<const uint8_t*>(Mem_Lock(block));
    BrowserInstance* browser = &r->application->browser;
    int32_t width = 0, height = 0;
    // The probe yields the decoded size in bytes and the dimensions; at four bytes a pixel, 1024
    // bytes for a 16 by 16 icon make 256 pixels. A result of zero or less leaves no bitmap, so the
    // decoder is not called.
    const int64_t bytes = Dock_ProbeIcon(browser, data, length, SMALL_ICON, SMALL_ICON, &width, &height);
    std::vector<uint32_t> pixels(bytes > 0 ? static_cast<size_t>(bytes) / 4 : 0);
    OsDib* dib = bytes > 0 ? Os_CreateDibSection(width, height, 32) : nullptr;
    if (dib != nullptr && Dock_DecodeIcon(browser, data, length, width, height, pixels.data()) != 0) {
      for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(Os_DibRow(dib, y));
        for (int32_t x = 0; x < width; ++x) {
          const uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
          const uint32_t a = p >> 24;
          // Blends one channel over white with rounding: c * a + 255 * (255 - a), plus 127,
          // divided by 255. Alpha 255 gives c back and alpha 0 gives 255; black at alpha 128 gives
          // (32385 + 127) / 255 = 127.
          auto over = [a](uint32_t c) { return (c * a + 255u * (255u - a) + 127u) / 255u; };
          row[x] = over((p >> 16) & 0xFF) << 16 | over((p >> 8) & 0xFF) << 8 | over(p & 0xFF);
        }
      }
      const int32_t added = Os_ImageListAdd(r->images, dib);
      if (added >= 0) image = added;
    }
    Os_DeleteDib(dib);
    Mem_Unlock(block);
  }
  if (block != nullptr) Mem_FreeHandle(block);
  return image;
}

// The store's widget nodes in tree order; *error the walk's error (an empty tree is none).
std::vector<WidgetNode*> StoreWidgets(WidgetStore* store, int32_t* error) {
  // The nodes are gathered into a vector first, so callers can load packages or dispatch messages
  // between widgets without holding an iteration open on the store.
  std::vector<WidgetNode*> nodes;
  if (error != nullptr) *error = 0;
  WidgetNode* root = store != nullptr ? Wst_GetRootNode(store) : nullptr;
  WidgetIteration it = {};
  if (root == nullptr) return nodes;
  const int32_t rc = Wst_BeginChildIteration(store, root, WIDGET_FILTER_WIDGETS, &it);
  if (rc != 0) {
    if (error != nullptr) *error = rc;
    return nodes;
  }
  for (WidgetNode* node = Wst_FirstChild(store, &it); node != nullptr; node = Wst_NextChild(store, &it))
    if (Wst_IsLeafNode(node) != 0) nodes.push_back(node);
  Wst_EndChildIteration(store, &it);
  return nodes;
}

bool Contains(const int32_t* ids, int32_t n, int32_t id) {
  for (int32_t i = 0; i < n; ++i)
    if (ids[i] == id) return true;
  return false;
}

int32_t CheckedCount(const ManagerRecord* r) {
  int32_t n = 0;
  for (int32_t i = 0; i < Os_ListViewGetItemCount(r->list); ++i) n += Os_ListViewGetCheck(r->list, i);
  return n;
}

// The desktop is told first, by a send that waits for its handler, while the handle still names a
// live window; only then is the window destroyed. A widget with no open window is left alone.
void CloseWidgetWindow(ManagerRecord* r, int32_t widgetId) {
  if (r->application == nullptr) return;
  if (OsWindow open = Wwin_FindByWidgetIndex(r->application, widgetId)) {
    Os_SendMessage(r->desktop, WM_DESK_NOTIFY, open, 0);
    Wwin_Destroy(open);
  }
}

// The two arrays run in parallel, one index for id and reason. Both have idCapacity places, and
// failures past that are dropped rather than written outside the arrays.
void AddFailure(ManagerRecord* r, int32_t widgetId, int32_t reason) {
  if (r->failedCount < r->idCapacity) {
    r->failedIds[r->failedCount] = widgetId;
    r->failedReasons[r->failedCount] = reason;
    ++r->failedCount;
  }
}

// Dispatches what is due, waiting at most timeout ms for the first message; false when the
// program's loop is to end (the quit is posted again for it).
bool DispatchPending(uint32_t timeout) {
  // Os_GetMessage gives 1 for a message and -1 for quit; anything else ends the loop as nothing
  // due. Only the first call may wait, the later ones use 0, so the queue is emptied without more
  // delay.
  OsMessage m;
  int32_t rc = Os_GetMessage(&m, timeout);
  while (rc == 1) {
    if (Os_PreTranslateMessage(&m) == 0) Os_DispatchMessage(&m);
    rc = Os_GetMessage(&m, 0);
  }
  if (rc == -1) {
    Os_PostQuitMessage(static_cast<int32_t>(m.wParam));
    return false;
  }
  return true;
}

// Nulling the pointers means a repeated call frees nothing twice, and a capacity of 0 stops
// AddFailure from storing. Records of the Open and Uninstall kinds come here with null arrays,
// which free accepts.
void FreeIds(ManagerRecord* r) {
  std::free(r->updateIds);
  std::free(r->failedIds);
  std::free(r->failedReasons);
  r->updateIds = r->failedIds = r->failedReasons = nullptr;
  r->idCapacity = 0;
}

bool AllocIds(ManagerRecord* r) {
  int32_t n = r->store != nullptr ? Wst_CountNodes(r->store, WIDGET_FILTER_WIDGETS) : 0;
  // Each array has a place for every widget in the store, so all of them could need an update or
  // fail without overflow. At least one place is kept because calloc may return null for a size of
  // 0, which would look like a failure.
  if (n < 1) n = 1;
  r->updateIds = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n), sizeof(int32_t)));
  r->failedIds = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n), sizeof(int32_t)));
  r->failedReasons = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n), sizeof(int32_t)));
  r->idCapacity = n;
  r->updateCount = r->failedCount = 0;
  if (r->updateIds == nullptr || r->failedIds == nullptr || r->failedReasons == nullptr) {
    FreeIds(r);
    return false;
  }
  return true;
}

// ---- The templates ----

const OsDialogItem MANAGER_ITEMS[] = {
    {OS_CLASS_STATIC, MGR_ID_TITLE, OS_WS_VISIBLE | OS_SS_NOPREFIX, nullptr, 2, 2, 116, 10},
    {OS_CLASS_STATIC, MGR_ID_MESSAGE, OS_WS_VISIBLE | OS_SS_NOPREFIX, nullptr, 2, 14, 116, 10},
    {OS_CLASS_BUTTON, MGR_ID_SELECT_ALL, OS_BS_AUTOCHECKBOX | OS_WS_TABSTOP, nullptr, 2, 26, 116, 10},
    {OS_LISTVIEW_CLASS, MGR_ID_LIST, OS_WS_VISIBLE | OS_WS_TABSTOP | OS_WS_BORDER, nullptr, 2, 38, 116, 100},
    {OS_CLASS_BUTTON, MGR_ID_BUTTON, OS_BS_PUSHBUTTON | OS_WS_TABSTOP, nullptr, 58, 142, 60, 12},
};
// Select All and the button lack the visible style, as Mgr_AttachControls shows them by kind. The
// coordinates are only a start, since Mgr_OnSize places the controls. The 5 is the length of
// MANAGER_ITEMS and must change with it.
const OsDialogTemplate MANAGER_TEMPLATE = {OS_WS_POPUP | OS_WS_VISIBLE | OS_DS_ABSOLUTE, 0, 0, 0, 120, 160, nullptr,
                                           MANAGER_ITEMS, 5, 0};

const OsDialogItem PROGRESS_ITEMS[] = {
    {OS_CLASS_STATIC, MGR_ID_PROGRESS_TEXT, OS_WS_VISIBLE | OS_SS_CENTER, nullptr, 10, 8, 100, 10},
    {OS_CLASS_PROGRESS, MGR_ID_PROGRESS_BAR, OS_WS_VISIBLE | OS_PBS_SMOOTH, nullptr, 10, 22, 100, 10},
    {OS_CLASS_BUTTON, OS_ID_CANCEL, OS_WS_VISIBLE | OS_BS_PUSHBUTTON | OS_WS_TABSTOP, nullptr, 35, 38, 50, 14},
};
const OsDialogTemplate PROGRESS_TEMPLATE = {OS_WS_POPUP | OS_WS_VISIBLE | OS_DS_MODALFRAME, 0, 0, 0, 120, 58,
                                            nullptr, PROGRESS_ITEMS, 3, 0};

// The Uninstall list turns Enter into Right.
uint32_t UninstallKeys(OsWindow /*list*/, uint32_t key, void* /*context*/) {
  return key == OS_LV_KEY_RETURN ? OS_LV_KEY_RIGHT : key;
}

// The progress dialog centred in the work area (the whole of it on Smartphone), its text sized to
// the text and its bar (20 pixels in from each side), text and Cancel centred across it.
void LayoutProgress(OsWindow dialog) {
  AppRect area{};
  App_GetWorkArea(&area);
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  Os_GetWindowRect(dialog, &left, &top, &right, &bottom);
  int32_t width = right - left, height = bottom - top;
  if (App_GetPlatformType() == PLATFORM_SMARTPHONE) {
    Os_MoveWindow(dialog, area.left, area.top, area.right - area.left, area.bottom - area.top);
    width = area.right - area.left;
  } else {
    Os_MoveWindow(dialog, area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2,
                  width, height);
  }
  OsRect client{};
  Os_GetClientRect(dialog, &client);
  const int32_t inner = client.right - client.left;
  // The frame's share of the outer width. With an outer width of 200 and 194 inside it is 6, so
  // the bar gets 200 - 40 - 6 = 154 and starts at (194 - 154) / 2 = 20.
  const int32_t border = width - inner;
  // Changes only the horizontal place and the width; the control keeps its top and height. The
  // window rectangle is in screen coordinates, so its corner is turned into the parent's before
  // the move.
  auto centre = [inner](OsWindow control, int32_t w) {
    int32_t l = 0, t = 0, r = 0, b = 0;
    Os_GetWindowRect(control, &l, &t, &r, &b);
    OsPoint corner = {l, t};
    Os_ScreenToClient(Os_GetParent(control), &corner);
    Os_MoveWindow(control, (inner - w) / 2, corner.y, w, b - t);
  };
  if (OsWindow text = Os_GetDlgItem(dialog, MGR_ID_PROGRESS_TEXT)) {
    char16_t buffer[256] = {};
    Os_SendMessage(text, OS_MSG_GETTEXT, 256, reinterpret_cast<intptr_t>(buffer));
    int32_t units = 0;
    while (buffer[units] != 0) ++units;
    auto* font = reinterpret_cast<OsFont*>(Os_SendMessage(text, OS_MSG_GETFONT, 0, 0));
    const int32_t w = Ui_TextWidth(text, font, buffer, units) + 10;
    centre(text, w < inner ? w : inner);
  }
  if (OsWindow bar = Os_GetDlgItem(dialog, MGR_ID_PROGRESS_BAR)) {
    const int32_t w = width - 2 * 20 - border;
    centre(bar, w > 1 ? w : 1);
  }
  if (OsWindow cancel = Os_GetDlgItem(dialog, OS_ID_CANCEL)) {
    int32_t l = 0, t = 0, r = 0, b = 0;
    Os_GetWindowRect(cancel, &l, &t, &r, &b);
    centre(cancel, r - l);
  }
}

intptr_t ProgressProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* p = reinterpret_cast<CheckProgressRecord*>(Os_GetDialogParam(dialog));
  switch (message) {
    case OS_MSG_INITDIALOG: {
      p = reinterpret_cast<CheckProgressRecord*>(lParam);
      p->dialog = dialog;
      // While it is shown, the progress dialog owns the message boxes and takes their pokes.
      if (p->application != nullptr) {
        // The former dialog is kept so that OS_MSG_DESTROY can put it back; without that,
        // currentDialog would go on naming a destroyed window.
        p->previousDialog = p->application->currentDialog;
        p->application->currentDialog = dialog;
        p->application->checkProgress = p;
      }
      if (p->menuBar > 0 && p->application != nullptr) Menu_RebuildBar(p->application, dialog, p->menuBar);
      Os_SendMessage(dialog, OS_MSG_SETTEXT, 0, reinterpret_cast<intptr_t>(App_GetString(STR_TITLE)));
      Os_SetDlgItemText(dialog, MGR_ID_PROGRESS_TEXT, App_GetString(p->textId));
      Os_SendDlgItemMessage(dialog, MGR_ID_PROGRESS_BAR, OS_PBM_SETRANGE, 0, 100);
      Os_SetDlgItemText(dialog, OS_ID_CANCEL, App_GetString(STR_CANCEL));
      LayoutProgress(dialog);
      // Set last, when text, range and layout are in place, because Mgr_StartCheckProgress may be
      // waiting for it before it returns.
      p->started = 1;
      return 1;
    }
    case OS_MSG_COMMAND:
      // Cancel only raises a flag. The loop doing the work sees it at its next
      // Mgr_UpdateCheckProgress call, stops there and cleans up after itself.
      if ((wParam & 0xFFFF) == static_cast<uintptr_t>(OS_ID_CANCEL) && p != nullptr) p->cancelled = 1;
      return 1;  // the dialog stays until the UI thread ends it
    case OS_MSG_CLOSE:
      // A close is obeyed only once Mgr_EndCheckProgress has set closing, so the user cannot
      // dismiss the dialog while work goes on behind it.
      if (p != nullptr && p->closing.load() != 0) Os_EndDialog(dialog, 0);
      return 1;
    case OS_MSG_SETTINGCHANGE:
      LayoutProgress(dialog);
      return 1;
    case OS_MSG_DESTROY:
      if (p != nullptr) {
        // Clearing the handle ends the wait in Mgr_EndCheckProgress and stops
        // Mgr_UpdateCheckProgress from sending to a window that is gone.
        p->dialog = 0;
        if (p->application != nullptr && p->application->checkProgress == p) {
          p->application->checkProgress = nullptr;
          p->application->currentDialog = p->previousDialog;
        }
      }
      return 0;
    default: return 0;
  }
}

}  // namespace

// ---- Addresses ----

std::string Mgr_BuildUpdateAddress(const std::string& address, const std::string& userName) {
  if (userName.empty()) return address;
  static const char HEX[] = "0123456789ABCDEF";
  std::string out = address;
  // A fragment stays at the end; the query goes before it.
  std::string fragment;
  const size_t hash = out.find('#');
  if (hash != std::string::npos) {
    fragment = out.substr(hash);
    out.resize(hash);
  }
  // With the fragment taken off first, "w?x=1#top" and the name "a b" become
  // "w?x=1&user=a%20b#top". A query already there makes the separator an ampersand; otherwise a
  // question mark opens one.
  out += out.find('?') != std::string::npos ? "&user=" : "?user=";
  for (unsigned char c : userName) {
    // The unreserved characters of URI syntax go through; every other byte is written as a percent
    // sign and two hex digits. The name is UTF-8, so é, bytes C3 A9, becomes %C3%A9. The unsigned
    // loop variable keeps c >> 4 within the 16 digits.
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out + fragment;
}

// ---- Records ----

ManagerRecord* Mgr_GetRecord(OsWindow dialog) {
  // Window 0 matches nothing, so a record with no dialog attached is not returned for a null
  // handle. During OS_MSG_INITDIALOG the result is null until Mgr_AttachControls has entered the
  // record.
  for (ManagerRecord* r : Records())
    if (r->dialog == dialog && dialog != 0) return r;
  return nullptr;
}

// Builds the record without needing the dialog's window, so a check without a dialog can use it as
// well. Whatever was set up before a failing step is released here, and the caller gets null with
// nothing to free. A record that is returned has to end in Mgr_OnDestroy.
ManagerRecord* Mgr_NewRecord(const ManagerRequest* request, OsWindow desktop) {
  if (request == nullptr) return nullptr;
  auto* r = static_cast<ManagerRecord*>(std::calloc(1, sizeof(ManagerRecord)));
  if (r == nullptr) return nullptr;
  r->application = request->application;
  r->store = request->store;
  r->kind = request->kind;
  r->desktop = desktop;
  r->defaultImage = -1;
  r->layoutWords[0] = r->layoutWords[1] = 5;
  if (List_Init(&r->marked, static_cast<int32_t>(sizeof(int32_t))) == 0) {
    std::free(r);
    return nullptr;
  }
  r->markedReady = 1;
  if (r->kind == MGR_KIND_UPDATE && !AllocIds(r)) {
    Arena_Destroy(&r->marked);
    std::free(r);
    return nullptr;
  }
  return r;
}

int32_t Mgr_AttachControls(ManagerRecord* r, OsWindow dialog, OsWindow title, OsWindow message, OsWindow list,
                           OsWindow selectAll, OsWindow button) {
  if (r == nullptr) return 0;
  r->dialog = dialog;
  r->title = title;
  r->message = message;
  r->list = list;
  r->selectAll = selectAll;
  r->button = button;
  // Registered before the steps that can fail, so after a failure the record can still be found by
  // its dialog, and Mgr_OnDestroy releases whatever was made, fonts and images included.
  Records().push_back(r);
  const Metrics& m = MetricsOf(r->application);
  r->titleFont = Ui_CreateFont(m.titleFont, 700);
  r->textFont = Ui_CreateFont(m.textFont, 400);
  if (r->titleFont == nullptr || r->textFont == nullptr) return 0;
  if (title != 0) Os_SendMessage(title, OS_MSG_SETFONT, reinterpret_cast<uintptr_t>(r->titleFont), 0);
  if (message != 0) Os_SendMessage(message, OS_MSG_SETFONT, reinterpret_cast<uintptr_t>(r->textFont), 0);
  r->images = Os_ImageListCreate(SMALL_ICON, SMALL_ICON);
  r->defaultIcon = Os_CreateDibSection(SMALL_ICON, SMALL_ICON, 32);
  if (r->images == nullptr || r->defaultIcon == nullptr) return 0;
  // The default icon: a framed square in the highlight colour.
  if (OsDc* dc = Os_CreateDibDc(r->defaultIcon)) {
    const OsRect all = {0, 0, SMALL_ICON, SMALL_ICON};
    Os_FillRect(dc, &all, 0xFFFFFF);
    const OsRect inner = {2, 2, SMALL_ICON - 2, SMALL_ICON - 2};
    Os_FillRect(dc, &inner, Os_GetHighlightColour());
    Os_DeleteDc(dc);
  }
  r->defaultImage = Os_ImageListAdd(r->images, r->defaultIcon);
  if (list != 0) {
    Os_ListViewSetImageList(list, r->images);
    Os_ListViewSetFont(list, r->textFont);
    Os_ListViewInsertColumn(list, 0);
    if (r->kind == MGR_KIND_UNINSTALL) {
      // Uninstall works on one chosen widget, so its list allows a single selection and gets no
      // check boxes. The other kinds collect a set of widgets through their checks.
      Os_ListViewSetStyle(list, OS_LVS_SINGLESEL);
      Os_ListViewSetKeyHook(list, UninstallKeys, r);
    } else {
      Os_ListViewSetExtendedStyle(list, OS_LVS_EX_CHECKBOXES, OS_LVS_EX_CHECKBOXES);
    }
  }
  switch (r->kind) {
    case MGR_KIND_OPEN:
      SetText(title, STR_OPEN_TITLE);
      SetText(message, STR_OPEN_MESSAGE);
      r->layoutVariant = 3;
      break;
    case MGR_KIND_UPDATE:
      SetText(title, STR_UPDATE_TITLE);
      SetText(message, STR_UPDATE_MESSAGE);
      SetText(selectAll, STR_SELECT_ALL);
      r->extraControls = MGR_EXTRA_SELECT_ALL;
      r->layoutVariant = 4;
      break;
    default:
      SetText(title, STR_UNINSTALL_TITLE);
      SetText(message, STR_UNINSTALL_QUESTION);
      SetText(button, STR_UNINSTALL_BUTTON);
      r->extraControls = MGR_EXTRA_BUTTON;
      r->layoutVariant = 4;
      break;
  }
  ShowControl(selectAll, (r->extraControls & MGR_EXTRA_SELECT_ALL) != 0);
  ShowControl(button, (r->extraControls & MGR_EXTRA_BUTTON) != 0);
  return 1;
}

namespace {

// The widgets of the security marks, in the list's order.
std::vector<int32_t> MarkedIds(const ManagerRecord* r) {
  std::vector<int32_t> ids;
  auto* list = const_cast<HandleList*>(&r->marked);
  for (ArenaHandle node = list->head; node != 0;) {
    int32_t id = 0;
    std::memcpy(&id, static_cast<uint8_t*>(Arena_Resolve(list, node)) + list->headerSize, sizeof id);
    ids.push_back(id);
    node = List_Next(list, node);
    if (node == list->head) break;
  }
  return ids;
}

}  // namespace

void Mgr_OnDestroy(ManagerRecord* r) {
  // Null is accepted because after a failed initialization the record is already gone, and
  // OS_MSG_DESTROY still comes here with nothing found.
  if (r == nullptr) return;
  // Taken out of the table first, so that no message handled while the rest is torn down finds a
  // half-freed record.
  auto& records = Records();
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i] == r) {
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  // The failure dialog's copy shares the marked list with the manager and has markedReady cleared
  // beforehand; otherwise the arena would be destroyed twice.
  if (r->markedReady != 0) {
    // The mark stays in each widget's saved state.
    for (int32_t id : MarkedIds(r))
      if (r->store != nullptr) Desk_SetSecurityMark(r->store, id, 1);
    Arena_Destroy(&r->marked);
  }
  FreeIds(r);
  // The list control is detached from the images and the font before it is too late for it to let
  // go of them, and only if its window still exists: a child may already be gone at this point.
  if (r->list != 0 && Os_IsWindow(r->list) != 0) Os_ListViewSetImageList(r->list, nullptr);
  Os_ImageListDestroy(r->images);
  Os_DeleteDib(r->defaultIcon);
  if (r->list != 0 && Os_IsWindow(r->list) != 0) Os_ListViewSetFont(r->list, nullptr);
  if (r->titleFont != nullptr) Os_DeleteFont(r->titleFont);
  if (r->textFont != nullptr) Os_DeleteFont(r->textFont);
  std::free(r);
}

int32_t Mgr_IsMarked(const ManagerRecord* r, int32_t widgetId) {
  if (r == nullptr || r->markedReady == 0) return 0;
  for (int32_t id : MarkedIds(r))
    if (id == widgetId) return 1;
  return 0;
}

// A widget already in the list counts as success, so repeated calls store it once. 0 means that
// there is no list or that no node could be had.
int32_t Mgr_AddMarked(ManagerRecord* r, int32_t widgetId) {
  if (r == nullptr || r->markedReady == 0) return 0;
  if (Mgr_IsMarked(r, widgetId) != 0) return 1;
  return List_InsertBefore(&r->marked, 0, &widgetId) != 0 ? 1 : 0;
}

// Folder widgets are left out. The count returned is of all checked store widgets, even past
// capacity, while at most capacity ids are written: with room for 2 and 3 checked, two ids are
// stored and the answer is 3.
int32_t Mgr_CheckedWidgets(const ManagerRecord* r, int32_t* ids, int32_t capacity) {
  int32_t n = 0;
  for (int32_t i = 0; i < Os_ListViewGetItemCount(r->list); ++i) {
    const intptr_t data = Os_ListViewGetItemData(r->list, i);
    if (Os_ListViewGetCheck(r->list, i) == 0 || (static_cast<uint32_t>(data) & MGR_FOLDER_BIT) != 0) continue;
    if (n < capacity) ids[n] = static_cast<int32_t>(data);
    ++n;
  }
  return n;
}

// ---- The list ----

int32_t Mgr_FillStoreWidgets(ManagerRecord* r) {
  App_WaitCursor(1);
  int32_t error = 0;
  const std::vector<WidgetNode*> nodes = StoreWidgets(r->store, &error);
  if (error != 0 && error != STORE_ABSENT) {  // a tree without widgets lists nothing, quietly
    App_WaitCursor(0);
    App_ShowErrorCodeBox(r->dialog, UI_KIND_ERROR, STR_ERROR, CODE_STORE_WALK);
    return -1;
  }
  for (WidgetNode* node : nodes) {
    WidgetRecord* record = NodeRecord(r->store, node);
    if (record == nullptr) continue;
    const int32_t id = Wst_GetNodeId(node);
    if (r->kind == MGR_KIND_UPDATE) {
      if (r->subMode == MGR_SUB_UPDATES && !Contains(r->updateIds, r->updateCount, id)) continue;
      if (r->subMode == MGR_SUB_FAILED && !Contains(r->failedIds, r->failedCount, id)) continue;
      if (r->subMode == MGR_SUB_SECURITY && Mgr_IsMarked(r, id) == 0) continue;
    } else if (Desk_GetSecurityMark(r->store, id) != 0) {
      // In Open and Uninstall the saved marks are read back into the record's list, which
      // Mgr_OnNotify uses for the text colour and, in Open, to refuse a check.
      Mgr_AddMarked(r, id);
    }
    const std::u16string name = Wide(Wst_GetNodeName(r->store, node));
    const int32_t at = Os_ListViewInsertItem(r->list, 1 << 30, name.c_str(), IconImage(r, record), id);
    // A widget with an open window starts checked, because Mgr_OpenChecked treats the check as the
    // wanted state and would otherwise close it.
    if (at >= 0 && r->kind == MGR_KIND_OPEN && r->application != nullptr &&
        Wwin_FindByWidgetIndex(r->application, id) != 0 && Mgr_IsMarked(r, id) == 0)
      Os_ListViewSetCheck(r->list, at, 1);
  }
  if (Os_ListViewGetItemCount(r->list) > 0)
    Os_ListViewSetItemState(r->list, 0, OS_LVIS_SELECTED | OS_LVIS_FOCUSED, OS_LVIS_SELECTED | OS_LVIS_FOCUSED);
  App_WaitCursor(0);
  return Os_ListViewGetItemCount(r->list);
}

int32_t Mgr_FillFolderWidgets(ManagerRecord* r) {
  int32_t added = 0;
  for (int32_t i = 0; i < Wgt_GetFolderCount(); ++i) {
    char name[WGT_PATH_CHARS * 4];
    // Folder widgets are named by their index with the folder bit, here and in their windows.
    const uint32_t reference = static_cast<uint32_t>(i) | MGR_FOLDER_BIT;
    if (Wgt_GetFolderName(reference, name, static_cast<int32_t>(sizeof name)) <= 0) continue;
    const std::u16string wide = Wide(name);
    if (wide.size() >= 128) continue;
    const int32_t at = Os_ListViewInsertItem(r->list, 1 << 30, wide.c_str(), r->defaultImage,
                                             static_cast<intptr_t>(reference));
    if (at < 0) continue;
    ++added;
    if (r->application != nullptr && Wwin_FindByWidgetIndex(r->application, static_cast<int32_t>(reference)) != 0)
      Os_ListViewSetCheck(r->list, at, 1);
  }
  return added;
}

namespace {

// The icons of the items gone are dropped with them: a fresh image list with the default image, so
// that refilling does not grow it.
void ResetImages(ManagerRecord* r) {
  if (r->images == nullptr || r->defaultIcon == nullptr || Os_ImageListCount(r->images) <= 1) return;
  OsImageList* fresh = Os_ImageListCreate(SMALL_ICON, SMALL_ICON);
  const int32_t image = fresh != nullptr ? Os_ImageListAdd(fresh, r->defaultIcon) : -1;
  if (image < 0) {
    Os_ImageListDestroy(fresh);
    return;
  }
  // The control is given the new list before the old one is destroyed, so it is not left with
  // images that are gone. If the fresh list could not be made, the old one stays in use.
  if (r->list != 0) Os_ListViewSetImageList(r->list, fresh);
  Os_ImageListDestroy(r->images);
  r->images = fresh;
  r->defaultImage = image;
}

}  // namespace

// Rows go before the images they refer to, then both are rebuilt from the store under the current
// sub-mode. An empty list closes the dialog; the close is posted, not sent, so callers can go on
// using the record until they return to the message loop.
void Mgr_Refill(ManagerRecord* r) {
  if (r == nullptr) return;
  Os_ListViewDeleteAllItems(r->list);
  ResetImages(r);
  Mgr_FillStoreWidgets(r);
  if (r->kind == MGR_KIND_OPEN) Mgr_FillFolderWidgets(r);
  if (Os_ListViewGetItemCount(r->list) == 0 && r->dialog != 0) Os_PostMessage(r->dialog, OS_MSG_CLOSE, 0, 0);
}

// ---- Notices ----

void Mgr_OnNotify(ManagerRecord* r, OsListNotify* n) {
  if (r == nullptr || n == nullptr || n->from != r->list) return;
  const int32_t id = static_cast<int32_t>(n->data);
  if (n->code == OS_NM_CUSTOMDRAW) {
    if ((static_cast<uint32_t>(n->data) & MGR_FOLDER_BIT) == 0 && Mgr_IsMarked(r, id) != 0)
      n->textColour = MGR_MARKED_COLOUR;
    return;
  }
  if (n->code == OS_LVN_ITEMCHANGED) {
    // Only the step from unchecked to checked is policed. Taking a check back is itself a change,
    // but not in that direction, so it does not lead back into the branches that refuse a check.
    const bool becameChecked = (n->newState & OS_LVIS_CHECKED) != 0 && (n->oldState & OS_LVIS_CHECKED) == 0;
    if (r->kind == MGR_KIND_OPEN && becameChecked) {
      // A limit of 0 or less means none. The item just checked is already in the count, so with a
      // limit of 3 the fourth check makes 4 > 3 and is taken back with a warning. A marked widget
      // is refused first, without a message.
      const int32_t limit = r->application != nullptr ? r->application->settings.activeWgtNum : 0;
      if ((static_cast<uint32_t>(n->data) & MGR_FOLDER_BIT) == 0 && Mgr_IsMarked(r, id) != 0) {
        Os_ListViewSetCheck(r->list, n->item, 0);
      } else if (limit > 0 && CheckedCount(r) > limit) {
        Os_ListViewSetCheck(r->list, n->item, 0);
        MessageBox(r, UI_KIND_WARNING, STR_TOO_MANY_OPEN);
      }
    }
    if (r->kind == MGR_KIND_UPDATE) {
      if (becameChecked && Mgr_IsMarked(r, id) != 0) Os_ListViewSetCheck(r->list, n->item, 0);
      const int32_t enabled = CheckedCount(r) > 0 ? 1 : 0;
      // The bar is touched only when the state flips, not on each of the notices that checking
      // many rows can bring, and only while the Update bar is the one shown.
      if (enabled != r->menuFirstEnabled && r->menuBar == MGR_BAR_UPDATE) {
        r->menuFirstEnabled = enabled;
        ApplyFirstButton(r);
      }
      r->menuFirstEnabled = enabled;
    }
    return;
  }
  if (n->code == OS_NM_RETURN && r->kind != MGR_KIND_UNINSTALL) {
    const int32_t count = Os_ListViewGetItemCount(r->list);
    // Enter on a multiple selection works towards one common state: checked if some selected row
    // is unchecked, else unchecked. The focused row is left in the opposite state, so one more
    // toggle of that row brings it into line with the others.
    bool someUnchecked = false;
    for (int32_t i = 0; i < count; ++i)
      if (Os_ListViewGetItemState(r->list, i, OS_LVIS_SELECTED) != 0 && Os_ListViewGetCheck(r->list, i) == 0)
        someUnchecked = true;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t state = Os_ListViewGetItemState(r->list, i, OS_LVIS_SELECTED | OS_LVIS_FOCUSED | OS_LVIS_CHECKED);
      if ((state & OS_LVIS_SELECTED) == 0) continue;
      const bool focused = (state & OS_LVIS_FOCUSED) != 0;
      if (someUnchecked) {
        if (!focused) Os_ListViewSetCheck(r->list, i, 1);
        else if ((state & OS_LVIS_CHECKED) != 0) Os_ListViewSetCheck(r->list, i, 0);
      } else if (!focused) {
        Os_ListViewSetCheck(r->list, i, 0);
      }
    }
  }
}

// ---- Commands ----

int32_t Mgr_OpenChecked(ManagerRecord* r) {
  PlayerApp* app = r->application;
  // Checks are read as the wanted state: an unchecked row with an open window has it closed, a
  // checked row without one is queued. Opening waits until the pass over the list is done, so
  // nothing is posted when there is nothing to open.
  std::vector<int32_t> toOpen;
  for (int32_t i = 0; i < Os_ListViewGetItemCount(r->list); ++i) {
    const intptr_t data = Os_ListViewGetItemData(r->list, i);
    const int32_t id = static_cast<int32_t>(data);
    const bool folder = (static_cast<uint32_t>(data) & MGR_FOLDER_BIT) != 0;
    WidgetRecord* record = nullptr;
    if (!folder && Wst_FindWidgetById(r->store, id, &record) != 0) continue;  // gone meanwhile
    const OsWindow open = app != nullptr ? Wwin_FindByWidgetIndex(app, id) : 0;
    if (Os_ListViewGetCheck(r->list, i) == 0) {
      CloseWidgetWindow(r, id);
    } else if (open == 0) {
      toOpen.push_back(id);
    }
  }
  if (toOpen.empty()) return 1;
  if (app != nullptr) app->activateOpened = 1;
  App_WaitCursor(1);
  Os_PostMessage(r->desktop, WM_DESK_ACTIVATE, 0, 0);
  size_t posted = 0;
  for (size_t i = 0; i < toOpen.size(); ++i) {
    auto* request = static_cast<WidgetOpenRequest*>(App_AllocOrQuit(sizeof(WidgetOpenRequest)));
    if (request == nullptr) break;
    request->mode = static_cast<int32_t>(WWIN_FLOATING);
    request->order = 0;
    request->widgetIndex = toOpen[i];
    request->widgetKey = Desk_GetWidgetKeyById(r->desktop, toOpen[i]);
    request->sequence = static_cast<int32_t>(i);
    // Tells the desktop whether another request is behind this one: for three widgets the flags
    // are 1, 1, 0 with sequence 0, 1, 2.
    request->moreFollow = i + 1 < toOpen.size() ? 1 : 0;
    // A posted request is left to the receiver; only one that could not be posted is freed here.
    // One failure ends the loop and leaves the rest unopened.
    if (Os_PostMessage(r->desktop, WM_DESK_OPENWIDGET, 0, reinterpret_cast<intptr_t>(request)) == 0) {
      Ui_FreeBlock(request);
      break;
    }
    ++posted;
  }
  if (posted > 0) Os_PostMessage(r->desktop, WM_DESK_ACTIVATE, 0, 0);
  // The wait cursor is taken down here only if some request was not posted; when all are on their
  // way it stays on beyond this call.
  if (posted < toOpen.size()) App_WaitCursor(0);
  return 1;
}

int32_t Mgr_Uninstall(ManagerRecord* r) {
  if (MessageBoxOpen(r)) return 0;
  const int32_t at = Os_ListViewGetNextItem(r->list, -1, OS_LVIS_SELECTED);
  if (at < 0) return 0;
  const int32_t id = static_cast<int32_t>(Os_ListViewGetItemData(r->list, at));
  const bool running = r->application != nullptr && Wwin_FindByWidgetIndex(r->application, id) != 0;
  const int32_t answer = MessageBox(r, UI_KIND_CONFIRM, running ? STR_UNINSTALL_RUNNING : STR_UNINSTALL_CONFIRM,
                                    UI_BOX_SECOND_DEFAULT);
  if (answer != UI_ANSWER_YES) return 0;
  if (running) {
    CloseWidgetWindow(r, id);
    if (r->dialog != 0) Os_SetActiveWindow(r->dialog);
  }
  WidgetNode* node = Wst_FindInstalledCopy(r->store, id);
  if (node == nullptr) {
    App_ShowErrorCodeBox(r->dialog, UI_KIND_ERROR, STR_ERROR, CODE_NO_NODE);
    return 0;
  }
  // The recorded package is deleted only while it is still the file that was installed: there,
  // and of the recorded size. Anything else in its place is somebody else's file.
  char16_t path[ARGUMENT_UNITS] = {};
  int32_t size = 0;
  // After an update UpdateOne stores an empty path, so path[0] is 0 and no package file is deleted
  // for such a widget.
  if (Desk_GetSavedPackageInfo(r->store, id, path, ARGUMENT_UNITS, &size) == 0 && path[0] != 0) {
    const std::string file = Utf8(path);
    const int32_t handle = Os_FileOpen(file.c_str(), OS_FILE_READ | OS_FILE_SHARED);
    // Starts at -1 so that a file that cannot be opened never matches, even against a recorded
    // size of 0.
    int64_t actual = -1;
    if (handle >= 0) {
      actual = Os_FileSize(handle);
      Os_FileClose(handle);
    }
    if (actual >= 0 && actual == size) Os_FileDelete(file.c_str());
  }
  int32_t rc;
  do {
    rc = Wst_UninstallStep(r->store, node);
  } while (rc == -2);
  // Only a finished uninstall refills the list, and the refill also closes the dialog when the
  // last widget is gone.
  if (rc == 0) {
    Ui_MessageAutoClose(r->dialog, UI_KIND_INFO, STR_UNINSTALLED);
    Mgr_Refill(r);
  } else {
    MessageBox(r, UI_KIND_WARNING, STR_RENAME_FAILED);
  }
  return rc == 0 ? 1 : 0;
}

// ---- The progress dialog ----

OsThread* Mgr_StartCheckProgress(CheckProgressRecord* p, PlayerApp* app, OsWindow owner, int32_t textId,
                                 int32_t menuBar) {
  // The record is the caller's and is used from two threads. It has to outlive the thread, so each
  // successful start must be paired with Mgr_EndCheckProgress before the record goes out of scope.
  // The fields are set before the thread exists, so it does not see old values.
  p->application = app;
  p->menuBar = menuBar;
  p->zero = 0;
  p->owner = owner;
  p->dialog = 0;
  p->textId = textId;
  p->cancelled = 0;
  p->started = 0;
  p->poke = 0;
  p->position = 0;
  p->closing = 0;
  p->previousDialog = 0;
  // Raised before the thread starts, so that commands dispatched during the wait below find the
  // dialog busy. It is lowered again if there is no thread.
  if (app != nullptr) App_SetUiFlag(app, UI_MESSAGE_BOX, 1);
  OsThread* thread = Os_ThreadCreate(Mgr_CheckProgressThread, p, 0);
  if (thread == nullptr) {
    if (app != nullptr) App_SetUiFlag(app, UI_MESSAGE_BOX, 0);
    return nullptr;
  }
  // The dialog is made by the UI thread on the worker's behalf: keep taking messages meanwhile.
  while (p->started.load() == 0) DispatchPending(PROGRESS_POLL_MS);
  return thread;
}

int32_t Mgr_CheckProgressThread(void* argument) {
  auto* p = static_cast<CheckProgressRecord*>(argument);
  // The UI thread makes and works a worker's dialog once it turns to its messages again, which it
  // does when the run has been handed over.
  if (Os_IsUiThread() == 0) p->started = 1;
  const intptr_t rc = Ui_InteractiveBoxes() != 0
                         ? Os_DialogBox(&PROGRESS_TEMPLATE, p->owner, ProgressProc, reinterpret_cast<intptr_t>(p))
                         : -1;
  if (rc == -1) {
    // No dialog can be shown (a headless run): the record alone carries the progress and Cancel.
    p->started = 1;
    while (p->closing.load() == 0) Os_Sleep(10);
  }
  return 0;
}

void Mgr_EndCheckProgress(CheckProgressRecord* p, OsThread* thread) {
  if (thread == nullptr) return;
  // Set before the close is posted: ProgressProc ignores a close while closing is 0, and a thread
  // without a dialog waits for this same value.
  p->closing = 1;
  // The dialog's own loop runs on the UI thread: ask it to close and keep taking messages until
  // the worker has returned.
  if (OsWindow dialog = p->dialog.load()) Os_PostMessage(dialog, OS_MSG_CLOSE, 0, 0);
  // At most 500 rounds of up to 10 ms of waiting, about five seconds when no messages come; after
  // that the join waits for the thread in any case.
  for (int32_t i = 0; i < 500 && p->dialog.load() != 0; ++i) DispatchPending(10);
  Os_ThreadJoin(thread);
  if (p->application != nullptr) App_SetUiFlag(p->application, UI_MESSAGE_BOX, 0);
}

// Called again and again by the working loops: it moves the bar, dispatches due messages and tells
// whether to stop. 1 means cancelled, closing or the program quitting. Cancel is read again after
// the dispatch because pressing it may be among the messages just handled.
int32_t Mgr_UpdateCheckProgress(CheckProgressRecord* p, int32_t percent) {
  if (p->cancelled.load() != 0) return 1;
  if (p->started.load() != 0 && p->closing.load() != 0) return 1;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (p->position.exchange(percent) != percent) {
    if (OsWindow dialog = p->dialog.load())
      Os_SendDlgItemMessage(dialog, MGR_ID_PROGRESS_BAR, OS_PBM_SETPOS, static_cast<uintptr_t>(percent), 0);
  }
  // The exchange takes the poke and clears it in one step, so one poke posts one Right key to the
  // dialog.
  if (p->poke.exchange(0) != 0) {
    if (OsWindow dialog = p->dialog.load()) Os_PostMessage(dialog, OS_MSG_KEYDOWN, OS_LV_KEY_RIGHT, 0);
  }
  if (!DispatchPending(0)) return 1;
  return p->cancelled.load() != 0 ? 1 : 0;
}

// ---- The update check ----

int32_t Mgr_CheckForUpdates(ManagerRecord* r) {
  // Returns 0 when updates were found and the list now shows them, 1 in all other cases;
  // Mgr_OnInitDialog then goes on to the marked widgets or ends the dialog. The bar runs from 0 to
  // 10 while jobs are collected, to 90 while the engine works and to 100 over the results.
  PlayerApp* app = r->application;
  if (app == nullptr || MessageBoxOpen(r)) return 1;
  if (MessageBox(r, UI_KIND_CONFIRM, STR_CHECK_QUESTION) != UI_ANSWER_YES) return 1;
  int32_t error = 0;
  const std::vector<WidgetNode*> nodes = StoreWidgets(r->store, &error);
  if (nodes.empty()) return 1;
  // The update server is asked over a connection made now if need be (the dial-up countdown may
  // run): refused or cancelled, the user is told; none at all, the check ends quietly.
  const int32_t connection = App_PrepareConnectionForced(app, r->dialog);
  if (connection < 0) {
    Ui_MessageAutoClose(r->dialog, UI_KIND_INFO, STR_CANCELED);
    return 1;
  }
  if (connection == 0) return 1;

  std::vector<int32_t> jobs;
  jobs.reserve(nodes.size());
  // From here on every way out must resume the widget windows: the failed start does so at once,
  // the rest after the progress dialog has ended.
  Wwin_SuspendAll(app);
  CheckProgressRecord progress;
  OsThread* thread =
      Mgr_StartCheckProgress(&progress, app, app->dockBar != 0 ? app->dockBar : r->dialog, STR_CHECKING, -1);
  if (thread == nullptr) {
    Wwin_ResumeAll(app);
    return 1;
  }
  r->progress = &progress;
  bool cancelled = false, aborted = false, watchdog = false;
  // Collecting the jobs: 0 to 10.
  for (size_t i = 0; i < nodes.size() && !cancelled && !aborted; ++i) {
    // The share of nodes done, scaled down to a tenth: the second of four gives 200 / 4 / 10 = 5.
    const int32_t percent = static_cast<int32_t>((i + 1) * 100 / nodes.size() / 10);
    if (Mgr_UpdateCheckProgress(&progress, percent) != 0) {
      cancelled = true;
      break;
    }
    WidgetRecord* record = NodeRecord(r->store, nodes[i]);
    const char* address = nullptr;
    if (record == nullptr || Wst_GetFirstConfigText(record, CONFIG_UPDATE_URL, &address) <= 0 || address == nullptr ||
        *address == 0)
      continue;
    const UpdateRegistration registration = {address, static_cast<int32_t>(std::strlen(address)), nullptr, 0,
                                             nullptr, 0, nullptr, 0};
    const int32_t id = Wst_GetNodeId(nodes[i]);
    const int32_t rc = Wgt_AddUpdateItem(&app->runtime, id, &registration);
    // -6 gives up the whole check; any other non-zero result skips just this widget, so jobs holds
    // only ids that were accepted.
    if (rc == -6) aborted = true;
    else if (rc == 0) jobs.push_back(id);
  }
  r->jobCount = static_cast<int32_t>(jobs.size());

  // The check itself, the engine pumped: 10 to 90.
  if (!cancelled && !aborted && !jobs.empty()) {
    if (Wgt_StartUpdateCheck(&app->runtime) != 0) {
      aborted = true;
    } else {
      // Cleared before pumping, so that a WGT_NO_UPDATE_DELAY left by an earlier check does not
      // end the loop at once.
      app->updateCheckDelay = 0;
      app->updateCheckDue = Os_GetTicks();
      Ui_ArmWatchdog(app);
      for (;;) {
        // -1 ends the wait but not the evaluation: the answers in hand are still read below, and
        // the jobs left waiting are cancelled after that.
        if (Ui_SetEnginePumping(app, 1) == -1) {
          watchdog = true;
          break;
        }
        if (!DispatchPending(MGR_PUMP_STEP_MS)) {
          cancelled = true;
          break;
        }
        int32_t completed = 0;
        for (int32_t id : jobs) {
          intptr_t words[3] = {};
          completed += Wgt_GetUpdateResult(&app->runtime, id, words) != 0 ? 1 : 0;
        }
        // With three of four jobs answered this is 10 + 80 * 3 / 4 = 70. The loop is entered only
        // when there are jobs, so the divisor is not zero.
        const int32_t percent = 10 + 80 * completed / static_cast<int32_t>(jobs.size());
        if (app->updateCheckDelay == WGT_NO_UPDATE_DELAY) break;  // the client has nothing waiting
        if (Mgr_UpdateCheckProgress(&progress, percent) != 0 || percent > 100) {
          cancelled = true;
          break;
        }
      }
      Ui_SetEnginePumping(app, 0);
    }
  }

  // The results: 90 to 100. A check the watchdog ended goes on with what was answered by then.
  int32_t unanswered = 0;  // jobs whose check failed: no answer, an error, a bad answer
  if (!cancelled && !aborted) {
    r->updateCount = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
      intptr_t words[3] = {};
      if (Wgt_GetUpdateResult(&app->runtime, jobs[i], words) == 0) {
        ++unanswered;
        continue;
      }
      if (words[1] == MGR_RESULT_NEW_VERSION && r->updateCount < r->idCapacity) r->updateIds[r->updateCount++] = jobs[i];
      else if (words[1] == MGR_RESULT_SECURITY) Mgr_AddMarked(r, jobs[i]);
      // The result is ignored on purpose of the stage: a Cancel pressed this late no longer throws
      // away the answers.
      Mgr_UpdateCheckProgress(&progress, 90 + static_cast<int32_t>((i + 1) * 10 / jobs.size()));
    }
  }
  r->progress = nullptr;
  Mgr_EndCheckProgress(&progress, thread);
  Os_Sleep(100);
  Wwin_ResumeAll(app);

  int32_t result = 1;
  if (watchdog) Wgt_CancelUpdateCheck(&app->runtime);  // the jobs still waiting are given up
  if (cancelled) {
    Wgt_CancelUpdateCheck(&app->runtime);
    Ui_MessageAutoClose(r->dialog, UI_KIND_INFO, STR_CANCELED);
  } else if (aborted) {
    result = 1;
  } else if (r->updateCount > 0) {
    // The Update bar has to be in place before the rows are checked, since Mgr_OnNotify enables
    // its first button only while that bar is shown. The sub-mode is set before the refill, which
    // picks the rows by it.
    SetMenuBar(r, MGR_BAR_UPDATE);
    r->subMode = MGR_SUB_UPDATES;
    Mgr_Refill(r);
    Os_ListViewSetItemState(r->list, -1, OS_LVIS_CHECKED, OS_LVIS_CHECKED);
    if (r->selectAll != 0) Os_SendMessage(r->selectAll, OS_BM_SETCHECK, OS_BST_CHECKED, 0);
    result = 0;
  } else if (unanswered > 0) {
    // Nothing new was found, but not every widget could be checked: that is no "latest version".
    MessageBox(r, UI_KIND_WARNING, STR_FAILED_TITLE);
  } else {
    MessageBox(r, UI_KIND_INFO, STR_NO_UPDATE);
  }
  // Widgets with a security problem do not stay open.
  for (int32_t id : jobs)
    if (Mgr_IsMarked(r, id) != 0) CloseWidgetWindow(r, id);
  if (r->dialog != 0) Os_SetActiveWindow(r->dialog);
  return result;
}

// ---- The updates ----

namespace {

// One widget's update; 0, or the reason it failed.
int32_t UpdateOne(ManagerRecord* r, int32_t id, CheckProgressRecord* progress, int32_t index, int32_t count) {
  PlayerApp* app = r->application;
  DownloadSession* session = nullptr;
  if (Desk_NewDownloadSession(app, r->store, &session) != 0 || session == nullptr) return MGR_FAIL_NO_SESSION;
  // Frees the request parameters and the session on each return below. The parameters start
  // zeroed, so an early return releases a block in which nothing was built yet.
  struct Release {
    DownloadSession* session;
    DownloadRequestParams params;
    ~Release() {
      Desk_FreeRequestParams(&params);
      Wdl_FreeSession(session);
    }
  } hold{session, {}};
  intptr_t words[3] = {};
  // The answer is read afresh from the runtime, so the jobs must still be there:
  // Mgr_DropUpdateJobs may run only after the updates.
  if (Wgt_GetUpdateResult(&app->runtime, id, words) == 0) return MGR_FAIL_NO_RESULT;
  if (words[1] != MGR_RESULT_NEW_VERSION) return MGR_FAIL_NO_NEW_VERSION;
  const char* address = reinterpret_cast<const char*>(words[0]);
  if (address == nullptr || *address == 0) return MGR_FAIL_BAD_ADDRESS;
  const std::u16string wide = Wide(address);
  // Bounds the copy into app->argument: at most 259 units pass, so the closing zero goes no
  // further than index 259.
  if (wide.empty() || wide.size() >= static_cast<size_t>(ARGUMENT_UNITS)) return MGR_FAIL_BAD_ADDRESS;
  std::copy(wide.begin(), wide.end(), app->argument);
  app->argument[wide.size()] = 0;
  if (Desk_BuildRequestParams(app, &hold.params) != 0) return MGR_FAIL_NO_PARAMS;
  const std::string target = Mgr_BuildUpdateAddress(std::string(hold.params.address, hold.params.addressLength),
                                                    Utf8(app->settings.userName.text));
  if (Wdl_SetPackageUrl(session, target.data(), static_cast<int32_t>(target.size())) != 0)
    return MGR_FAIL_ADDRESS_REFUSED;
  DownloadParams block;
  Desk_FillDownloadParams(&hold.params, &block);
  if (Wdl_StartRequest(session, 1, &block) != 0) return MGR_FAIL_REQUEST_REFUSED;
  int32_t rc;
  int32_t total = 0, received = 0;
  do {
    int32_t delay = 20;
    rc = Wdl_SendRequest(session, &delay);
    Wdl_GetProgress(session, &total, &received);
    const double part = total > 0 ? static_cast<double>(received) / total : 0.0;
    // The widget's own progress counts as a fraction of one place: the second of four, half
    // received, gives (1 + 0.5) * 100 / 4 = 37. Until the total is known the fraction is 0.
    const int32_t percent = static_cast<int32_t>((index + part) * 100.0 / count);
    if (Mgr_UpdateCheckProgress(progress, percent) != 0) {
      Wdl_StopRequest(session);
      return MGR_FAIL_CANCELLED;
    }
    // -2 and -14 both mean go on; only -2 with a delay sleeps, and for a single millisecond, so
    // the bar and Cancel keep being served.
    if (rc == -2 && delay > 0) Os_Sleep(1);
  } while (rc == -2 || rc == -14);
  Wdl_StopRequest(session);
  if (rc != 0) return MGR_FAIL_TRANSFER;
  if (Wdl_Finish(session) != 0) return MGR_FAIL_FINISH;
  if (Wdl_Install(session) != 0) {
    Wdl_ReleaseInstall(session);
    return MGR_FAIL_INSTALL_REFUSED;
  }
  do {
    rc = Wdl_CommitStep(session);
  } while (rc == -2 || rc == -14);
  // Released before the result is looked at, so a failed commit is released as well as a complete
  // one.
  Wdl_ReleaseInstall(session);
  if (rc != 0) return MGR_FAIL_INSTALL_STEPS;
  const int32_t installed = Wdl_InstalledId(session);
  IdRecord(r->store, installed);
  const int32_t size = session->packageLength > 0 ? session->packageLength : total > 0 ? total : received;
  Desk_SetSavedPackageInfo(r->store, installed, u"", size);
  return 0;
}

}  // namespace

int32_t Mgr_RunUpdates(ManagerRecord* r) {
  PlayerApp* app = r->application;
  if (app == nullptr || MessageBoxOpen(r)) return 0;
  if (MessageBox(r, UI_KIND_CONFIRM, STR_UPDATE_QUESTION) != UI_ANSWER_YES) return 0;
  std::vector<int32_t> checked(static_cast<size_t>(Os_ListViewGetItemCount(r->list)) + 1);
  const int32_t n = Mgr_CheckedWidgets(r, checked.data(), static_cast<int32_t>(checked.size()));
  CheckProgressRecord progress;
  OsThread* thread = Mgr_StartCheckProgress(&progress, app, r->dialog, STR_DOWNLOADING, MGR_BAR_UPDATE);
  if (thread == nullptr) return 0;
  r->progress = &progress;
  r->failedCount = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t reason = UpdateOne(r, checked[static_cast<size_t>(i)], &progress, i, n);
    if (reason != 0) AddFailure(r, checked[static_cast<size_t>(i)], reason);
    // The cancelled widget is recorded as failed and the rest are not tried; after any other
    // reason the loop goes on to the next widget.
    if (reason == MGR_FAIL_CANCELLED) break;
  }
  r->progress = nullptr;
  Mgr_EndCheckProgress(&progress, thread);
  Os_Sleep(100);

  r->failureShown = 0;
  if (r->failedCount > 0) {
    r->failureShown = 1;
    ManagerRecord* copy = Mgr_InitFailureDialog(r);
    if (copy != nullptr) {
      // A run without interactive boxes (headless, tests) shows no dialog that waits for a press.
      const intptr_t shown = Ui_InteractiveBoxes() != 0
                                 ? Os_DialogBox(&MANAGER_TEMPLATE, r->dialog, Mgr_FailureDialogProc,
                                                reinterpret_cast<intptr_t>(copy))
                                 : -1;
      // Without a dialog to show, the failures are told as text and the box of a closed dialog follows.
      if (shown == -1) {
        for (int32_t i = 0; i < r->failedCount; ++i)
          std::fprintf(stderr, "tobrel: the update of widget %d failed (%d)\n", static_cast<int>(r->failedIds[i]),
                       static_cast<int>(r->failedReasons[i]));
        Ui_MessageAutoClose(r->dialog, UI_KIND_INFO, STR_UPDATED);
        copy->markedReady = 0;  // the copy's marked list is the manager's
        Mgr_OnDestroy(copy);
      }
    }
  } else {
    Ui_MessageAutoClose(r->dialog, UI_KIND_INFO, STR_UPDATED);
  }
  for (int32_t i = 0; i < n; ++i) CloseWidgetWindow(r, checked[static_cast<size_t>(i)]);
  uint32_t resolver = 0;
  Port_DnsStart(&resolver);
  if (r->marked.count > 0) {
    Mgr_ShowSecurityView(r);
    return 0;
  }
  return 1;
}

void Mgr_DropUpdateJobs(ManagerRecord* r) {
  PlayerApp* app = r->application;
  if (app == nullptr) return;
  int32_t error = 0;
  for (WidgetNode* node : StoreWidgets(r->store, &error)) {
    WidgetRecord* record = NodeRecord(r->store, node);
    const char* address = nullptr;
    if (record != nullptr && Wst_GetFirstConfigText(record, CONFIG_UPDATE_URL, &address) > 0 && address != nullptr &&
        *address != 0)
      Wgt_RemoveUpdateItem(&app->runtime, Wst_GetNodeId(node));
  }
  Wgt_ClearUpdateJobs(&app->runtime);
  r->jobCount = 0;
}

// The common end of the update views. Marked widgets not yet shown get their view first, and 0
// keeps the dialog open; otherwise the jobs are dropped and 1 lets it end. The sub-mode test keeps
// the security view from opening itself again.
int32_t Mgr_AfterUpdateAction(ManagerRecord* r) {
  if (r->marked.count > 0 && r->subMode != MGR_SUB_SECURITY) {
    Mgr_ShowSecurityView(r);
    return 0;
  }
  Mgr_DropUpdateJobs(r);
  return 1;
}

// OK on the list of updates does not run them, which is what MGR_CMD_UPDATE does; it counts as a
// cancel. On the list of failures it moves on to the marked widgets, and in the other modes it
// ends the dialog.
int32_t Mgr_OnUpdateOk(ManagerRecord* r) {
  switch (r->subMode) {
    case MGR_SUB_ALL: Mgr_DropUpdateJobs(r); return 1;
    case MGR_SUB_UPDATES: return Mgr_OnUpdateCancel(r);
    case MGR_SUB_FAILED: return Mgr_AfterUpdateAction(r);
    default: Mgr_DropUpdateJobs(r); return 1;
  }
}

// With updates listed and one widget marked, the notice appears, the security view replaces the
// list and 0 keeps the dialog. A second Cancel finds the sub-mode changed, shows no notice, drops
// the jobs and returns 1.
int32_t Mgr_OnUpdateCancel(ManagerRecord* r) {
  if (r->subMode != MGR_SUB_SECURITY) Ui_MessageAutoClose(r->dialog, UI_KIND_INFO, STR_CANCELED);
  return Mgr_AfterUpdateAction(r);
}

namespace {

// The manager takes the work area as a full-screen shell dialog: with the Done button, or on a
// Pocket PC the Update and Uninstall dialogs over the menu bar's strip too.
// Every kind shows its soft keys on the bar at the bottom, so the dialog ends above it: sized
// over the bar's place too, the Uninstall button below the list would stand under the bar.
void InitFullScreen(const ManagerRecord* r) {
  Ui_InitFullScreenDialog(r->dialog, UI_FULLSCREEN_DONE_BUTTON | UI_FULLSCREEN_SIZE);
}

}  // namespace

void Mgr_ShowSecurityView(ManagerRecord* r) {
  // Set first, because the refill picks the rows by it and Mgr_AfterUpdateAction uses it to know
  // that this view has been shown.
  r->subMode = MGR_SUB_SECURITY;
  SetMenuBar(r, MGR_BAR_OK);
  Os_ListViewSetExtendedStyle(r->list, OS_LVS_EX_CHECKBOXES, 0);
  r->extraControls &= ~MGR_EXTRA_SELECT_ALL;
  ShowControl(r->selectAll, false);
  SetText(r->title, STR_WARNING_TITLE);
  SetText(r->message, STR_SECURITY_MESSAGE);
  InitFullScreen(r);
  Mgr_OnSize(r);
  Mgr_Refill(r);
}

// Makes a second record, so the failure dialog can have its own window, fonts and images while the
// manager's stay as they are. The plain copy duplicates handles, so those the original owns are
// cleared in the copy. The marked list stays shared and must not be destroyed through the copy.
ManagerRecord* Mgr_InitFailureDialog(const ManagerRecord* r) {
  auto* copy = static_cast<ManagerRecord*>(std::calloc(1, sizeof(ManagerRecord)));
  if (copy == nullptr) return nullptr;
  *copy = *r;
  copy->subMode = MGR_SUB_FAILED;
  copy->kind = MGR_KIND_UPDATE;
  copy->extraControls = 0;
  copy->dialog = copy->title = copy->message = copy->list = copy->selectAll = copy->button = 0;
  copy->images = nullptr;
  copy->defaultIcon = nullptr;
  copy->titleFont = copy->textFont = nullptr;
  copy->progress = nullptr;
  // The id arrays are copied so that the copy can be freed on its own.
  const size_t bytes = static_cast<size_t>(r->idCapacity) * sizeof(int32_t);
  // All three shared pointers are replaced before the check, so on failure FreeIds frees only the
  // copy's blocks and not the manager's.
  copy->updateIds = static_cast<int32_t*>(std::malloc(bytes));
  copy->failedIds = static_cast<int32_t*>(std::malloc(bytes));
  copy->failedReasons = static_cast<int32_t*>(std::malloc(bytes));
  if (copy->updateIds == nullptr || copy->failedIds == nullptr || copy->failedReasons == nullptr) {
    copy->markedReady = 0;
    FreeIds(copy);
    std::free(copy);
    return nullptr;
  }
  std::memcpy(copy->updateIds, r->updateIds, bytes);
  std::memcpy(copy->failedIds, r->failedIds, bytes);
  std::memcpy(copy->failedReasons, r->failedReasons, bytes);
  return copy;
}

// ---- Layout ----

void Mgr_OnSize(ManagerRecord* r) {
  if (r == nullptr || r->dialog == 0) return;
  const Metrics& m = MetricsOf(r->application);
  OsRect area{};
  Os_GetClientRect(r->dialog, &area);
  const int32_t width = area.right - area.left;
  int32_t y = m.titleTop;
  if (r->title != 0) Os_MoveWindow(r->title, m.margin, y, width - m.margin, m.titleHeight);
  y += m.titleHeight + m.underline + m.belowUnderline;
  int32_t textWidth = 0;
  if (r->message != 0) {
    char16_t text[512] = {};
    Os_SendMessage(r->message, OS_MSG_GETTEXT, 512, reinterpret_cast<intptr_t>(text));
    OsDib* dib = Os_CreateDibSection(1, 1, 32);
    if (OsDc* dc = dib != nullptr ? Os_CreateDibDc(dib) : nullptr) {
      Os_SelectFont(dc, r->textFont);
      int32_t units = 0;
      while (text[units] != 0) ++units;
      int32_t h = 0;
      Os_GetTextExtent(dc, text, units, &textWidth, &h);
      Os_DeleteDc(dc);
    }
    Os_DeleteDib(dib);
    const int32_t room = width - m.margin > 1 ? width - m.margin : 1;
    // Estimates the wrapped height from the width on one line: 300 pixels of text in a 240 pixel
    // dialog with margin 5 give 1 + 304 / 235 = 2 lines, so 28 pixels on a small screen. The lower
    // bound of 1 on room avoids a division by zero.
    const int32_t height = m.messageLine * (1 + (textWidth + 4) / room);
    Os_MoveWindow(r->message, m.margin, y, width - 2 * m.margin, height);
    y += height + m.afterMessage;
  }
  if ((r->extraControls & MGR_EXTRA_SELECT_ALL) != 0 && r->selectAll != 0) {
    Os_MoveWindow(r->selectAll, m.margin, y, width - 2 * m.margin, m.checkHeight);
    y += m.checkHeight + m.afterCheck;
  }
  const bool button = (r->extraControls & MGR_EXTRA_BUTTON) != 0 && r->button != 0;
  // On a small screen with a client area of 240 by 268 and one message line, y is 37 and 5 + 20 +
  // 5 = 30 is kept below, so the list gets 201. The button then starts at 243 and ends 5 above the
  // bottom.
  const int32_t below = button ? m.aboveButton + m.buttonHeight + m.margin : 0;
  const int32_t listHeight = area.bottom - y - below > 0 ? area.bottom - y - below : 0;
  if (r->list != 0) {
    Os_MoveWindow(r->list, 0, y, width, listHeight);
    Os_ListViewSetColumnWidth(r->list, width);
  }
  if (button)
    Os_MoveWindow(r->button, width - m.margin - m.buttonWidth, y + listHeight + m.aboveButton, m.buttonWidth,
                  m.buttonHeight);
}

// ---- The dialog procedures ----

int32_t Mgr_OnInitDialog(OsWindow dialog, const ManagerRequest* request) {
  if (request == nullptr || request->application == nullptr) return 0;
  PlayerApp* app = request->application;
  ManagerRecord* r = Mgr_NewRecord(request, app->mainDialog);
  if (r == nullptr) return 0;
  app->currentDialog = dialog;
  if (Mgr_AttachControls(r, dialog, Os_GetDlgItem(dialog, MGR_ID_TITLE), Os_GetDlgItem(dialog, MGR_ID_MESSAGE),
                         Os_GetDlgItem(dialog, MGR_ID_LIST), Os_GetDlgItem(dialog, MGR_ID_SELECT_ALL),
                         Os_GetDlgItem(dialog, MGR_ID_BUTTON)) == 0) {
    Mgr_OnDestroy(r);
    return 0;
  }
  InitFullScreen(r);
  if (r->kind == MGR_KIND_UPDATE) {
    // The check runs inside the dialog's initialization. If it ends with neither updates nor
    // marked widgets, the dialog is ended again from here; with either of them it stays up and the
    // list shows them.
    const int32_t checked = Mgr_CheckForUpdates(r);
    if (checked != 0 && Mgr_AfterUpdateAction(r) == 1) {
      Os_EndDialog(dialog, 1);
    } else {
      // A check that found something has already set its bar, and this must not replace the OK bar
      // of the security view.
      if (r->menuBar == 0) SetMenuBar(r, MGR_BAR_UPDATE);
      App_SetModalFlagForUpdate(app, UI_MODAL_DIALOG, 1, 2);
      Os_PostMessage(dialog, MGR_MSG_FOCUS_LIST, 0, 0);
    }
  } else {
    SetMenuBar(r, r->kind == MGR_KIND_OPEN ? MGR_BAR_OPEN : MGR_BAR_UNINSTALL);
    Mgr_Refill(r);
  }
  Mgr_OnSize(r);
  return 1;
}

// The dialog ends with 1 when it was carried out and 2 when it was cancelled. In the Update kind a
// handler that returns 0 keeps the dialog open, as when it has just turned into the security view.
void Mgr_OnCommand(ManagerRecord* r, int32_t command) {
  if (r == nullptr) return;
  const OsWindow dialog = r->dialog;
  auto end = [dialog](intptr_t code) {
    if (dialog != 0) Os_EndDialog(dialog, code);
  };
  switch (r->kind) {
    case MGR_KIND_OPEN:
      if (command == MGR_CMD_OK || command == MGR_CMD_MENU_OK) {
        Mgr_OpenChecked(r);
        end(1);
      } else if (command == MGR_CMD_CANCEL || command == MGR_CMD_MENU_CANCEL) {
        end(2);
      }
      return;
    case MGR_KIND_UPDATE:
      if (command == MGR_CMD_OK || command == MGR_CMD_MENU_OK) {
        if (Mgr_OnUpdateOk(r) != 0) end(1);
      } else if (command == MGR_CMD_CANCEL || command == MGR_CMD_MENU_CANCEL) {
        if (Mgr_OnUpdateCancel(r) != 0) end(2);
      } else if (command == MGR_CMD_UPDATE) {
        if (Mgr_RunUpdates(r) != 0 && Mgr_AfterUpdateAction(r) != 0) end(1);
      } else if (command == MGR_ID_SELECT_ALL) {
        const bool on = r->selectAll != 0 && Os_SendMessage(r->selectAll, OS_BM_GETCHECK, 0, 0) == OS_BST_CHECKED;
        Os_ListViewSetItemState(r->list, -1, on ? OS_LVIS_CHECKED : 0, OS_LVIS_CHECKED);
      }
      return;
    default:
      if (command == MGR_CMD_OK) {
        // OK sends the list the same Right key that UninstallKeys makes of Enter, so both go
        // through the list's own handling of that key.
        if (r->list != 0) Os_SendMessage(r->list, OS_MSG_KEYDOWN, OS_LV_KEY_RIGHT, 0);
      } else if (command == MGR_CMD_MENU_OK) {
        end(1);
      } else if (command == MGR_CMD_CANCEL || command == MGR_CMD_MENU_CANCEL) {
        end(2);
      } else if (command == MGR_ID_BUTTON) {
        Mgr_Uninstall(r);
      }
      return;
  }
}

namespace {

// The desktop gets its own bar back, however the dialog ends (closed, or ended by a command).
void GiveBarBack(const ManagerRecord* r) {
  if (r != nullptr && r->application != nullptr && r->desktop != 0)
    Menu_RebuildBar(r->application, r->desktop, MENU_BAR_MAIN);
}

// What the manager and failure dialogs share: size, paint, the title's colour and close.
bool CommonMessage(ManagerRecord* r, OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam,
                   intptr_t* answer) {
  switch (message) {
    case OS_MSG_SIZE:
      Mgr_OnSize(r);
      *answer = 1;
      return true;
    case OS_MSG_PAINT: {
      OsRect box;
      OsDc* dc = Os_BeginPaint(dialog, &box);
      if (dc != nullptr && r != nullptr && r->title != 0) {
        const Metrics& m = MetricsOf(r->application);
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        Os_GetWindowRect(r->title, &left, &top, &right, &bottom);
        OsPoint corner = {left, bottom};
        Os_ScreenToClient(dialog, &corner);
        // The underline starts at the dialog's left edge and runs past the title by one margin:
        // with a title from 5 to 240 it spans 0 to 245, and what lies outside the client area is
        // not seen.
        const OsRect line = {0, corner.y, corner.x + (right - left) + m.margin, corner.y + m.underline};
        Os_FillRect(dc, &line, Os_GetHighlightColour());
      }
      Os_EndPaint(dialog, dc);
      *answer = 1;
      return true;
    }
    case OS_MSG_CTLCOLORSTATIC: {
      // The title in the highlight colour on white.
      auto* colours = reinterpret_cast<OsCtlColours*>(wParam);
      if (r == nullptr || r->title == 0 || static_cast<OsWindow>(lParam) != r->title || colours == nullptr) return false;
      colours->text = Os_GetHighlightColour();
      colours->background = OS_COLOUR_WINDOW;
      *answer = 1;
      return true;
    }
    case OS_MSG_CLOSE:
      GiveBarBack(r);
      Os_EndDialog(dialog, 1);
      *answer = 1;
      return true;
    default: return false;
  }
}

}  // namespace

intptr_t Mgr_DialogProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Null until initialization has registered the record and again after destruction has removed
  // it; the handlers below that are given it accept null.
  ManagerRecord* r = Mgr_GetRecord(dialog);
  intptr_t answer = 0;
  switch (message) {
    case OS_MSG_INITDIALOG:
      if (Mgr_OnInitDialog(dialog, reinterpret_cast<const ManagerRequest*>(lParam)) == 0) Os_EndDialog(dialog, 0);
      return 1;
    case OS_MSG_COMMAND:
      Mgr_OnCommand(r, static_cast<int32_t>(wParam & 0xFFFF));
      return 1;
    case OS_MSG_NOTIFY:
      Mgr_OnNotify(r, reinterpret_cast<OsListNotify*>(lParam));
      return 1;
    case MGR_MSG_FOCUS_LIST:
      if (r != nullptr && r->list != 0) Os_SetFocus(r->list);
      return 1;
    case OS_MSG_DESTROY:
      // Has to come before Mgr_OnDestroy, which frees the record that names the application and
      // the desktop.
      GiveBarBack(r);
      Mgr_OnDestroy(r);
      return 0;
    default:
      if (CommonMessage(r, dialog, message, wParam, lParam, &answer)) return answer;
      return 0;
  }
}

intptr_t Mgr_FailureDialogProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  ManagerRecord* r = Mgr_GetRecord(dialog);
  intptr_t answer = 0;
  switch (message) {
    case OS_MSG_INITDIALOG: {
      r = reinterpret_cast<ManagerRecord*>(lParam);
      const uint32_t keepSubMode = static_cast<uint32_t>(r->subMode);
      if (Mgr_AttachControls(r, dialog, Os_GetDlgItem(dialog, MGR_ID_TITLE), Os_GetDlgItem(dialog, MGR_ID_MESSAGE),
                             Os_GetDlgItem(dialog, MGR_ID_LIST), Os_GetDlgItem(dialog, MGR_ID_SELECT_ALL),
                             Os_GetDlgItem(dialog, MGR_ID_BUTTON)) == 0) {
        Os_EndDialog(dialog, 0);
        return 1;
      }
      r->subMode = static_cast<int32_t>(keepSubMode);
      // Mgr_AttachControls has set the record up as an Update dialog, with Select All and check
      // boxes; the lines from here on undo that for a list that is only read.
      r->extraControls = 0;
      ShowControl(r->selectAll, false);
      ShowControl(r->button, false);
      Os_ListViewSetExtendedStyle(r->list, OS_LVS_EX_CHECKBOXES, 0);
      SetText(r->title, STR_FAILED_TITLE);
      SetText(r->message, STR_FAILED_MESSAGE);
      SetMenuBar(r, MGR_BAR_OK);
      Mgr_Refill(r);
      Mgr_OnSize(r);
      return 1;
    }
    case OS_MSG_COMMAND: {
      const int32_t command = static_cast<int32_t>(wParam & 0xFFFF);
      if (command == MGR_CMD_OK || command == MGR_CMD_MENU_OK) {
        Ui_MessageAutoClose(dialog, UI_KIND_INFO, STR_UPDATED);
        Os_EndDialog(dialog, 1);
      }
      return 1;
    }
    case OS_MSG_DESTROY:
      if (r != nullptr) r->markedReady = 0;  // the marked list belongs to the manager
      Mgr_OnDestroy(r);
      return 0;
    default:
      if (CommonMessage(r, dialog, message, wParam, lParam, &answer)) return answer;
      return 0;
  }
}

const OsDialogTemplate* Mgr_DialogTemplate() { return &MANAGER_TEMPLATE; }
const OsDialogTemplate* Mgr_ProgressTemplate() { return &PROGRESS_TEMPLATE; }

namespace {

// A run without interactive boxes has nobody to choose in the manager's lists, but its Update
// command still makes the update check: the check's question is answered as every box of such a
// run is (--answer), and what the check found is told as text. The check's result (1 ended, 0
// updates found).
intptr_t RunUpdateCheckWithoutDialog(const ManagerRequest* request, OsWindow desktop) {
  PlayerApp* app = request->application;
  ManagerRecord* r = Mgr_NewRecord(request, desktop);
  if (r == nullptr) return -1;
  App_SetModalFlagForUpdate(app, UI_MODAL_DIALOG, 1, 1);
  const int32_t checked = Mgr_CheckForUpdates(r);
  App_SetModalFlagForUpdate(app, UI_MODAL_DIALOG, 0, 0);
  for (int32_t i = 0; i < r->updateCount; ++i)
    std::fprintf(stderr, "tobrel: widget %d has a new version\n", static_cast<int>(r->updateIds[i]));
  for (int32_t id : MarkedIds(r))
    std::fprintf(stderr, "tobrel: widget %d is marked by the update server\n", static_cast<int>(id));
  Mgr_DropUpdateJobs(r);
  Mgr_OnDestroy(r);
  return checked;
}

}  // namespace

intptr_t Mgr_Run(OsWindow desktop, const ManagerRequest* request) {
  if (request == nullptr || request->application == nullptr) return -1;
  // Open and Uninstall are the user's own dialogs, shown in every run (an input script drives
  // them headless): --answer answers questions, it takes no dialog away. The Update dialog's
  // check waits for the progress dialog's answers, which a run without interactive boxes has
  // nobody to give: there the check runs alone.
  if (Ui_InteractiveBoxes() == 0 && request->kind == MGR_KIND_UPDATE) return RunUpdateCheckWithoutDialog(request, desktop);
  PlayerApp* app = request->application;
  // The template names the list view class, so the class has to be registered before the dialog is
  // made.
  Os_RegisterListViewClass();
  // The Update dialog's first check pumps the engine: the flag is set only after it (by the
  // dialog), and what had the focus is given back afterwards.
  const bool update = request->kind == MGR_KIND_UPDATE;
  if (update) App_SetModalFlagForUpdate(app, UI_MODAL_DIALOG, 1, 1);
  else App_SetUiFlag(app, UI_MODAL_DIALOG, 1);
  // Returns only when the dialog has ended, with the code given to Os_EndDialog, so the request
  // may be a local of the caller.
  const intptr_t result = Os_DialogBox(&MANAGER_TEMPLATE, desktop, Mgr_DialogProc, reinterpret_cast<intptr_t>(request));
  if (update) App_SetModalFlagForUpdate(app, UI_MODAL_DIALOG, 0, 0);
  else App_SetUiFlag(app, UI_MODAL_DIALOG, 0);
  return result;
}

namespace {

// The desktop's Open, Update and Uninstall commands start the manager over the desktop.
void RunManagerFromDesktop(PlayerApp* app, int32_t kind) {
  if (app == nullptr) return;
  const ManagerRequest request{app, app->store, kind};
  Mgr_Run(app->mainDialog, &request);
}

const DeskDialogOps kManagerCommands = {.runManager = RunManagerFromDesktop,
                                        .runSettings = nullptr,
                                        .runAbout = nullptr,
                                        .runProperty = nullptr};

}  // namespace

void Mgr_InstallDesktopCommands() { Desk_SetDialogOps(&kManagerCommands); }
