// The settings dialog: its tables, the page dialogs over the working copy, and the run of the pages.
#include "shell/settings_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/port/wide_text.h"
#include "platform/os_dialog.h"
#include "platform/os_font.h"
#include "platform/os_gdi.h"
#include "platform/os_menu.h"
#include "platform/os_window_tree.h"
#include "shell/desktop_status.h"
#include "shell/dock_bar.h"
#include "shell/menus.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/settings.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"
#include "shell/widget_window.h"

// Small screen classes (0, 1, 5, 6) take the first value, the others the second.
#define SET_BY_CLASS(small, large) {small, small, large, large, large, small, small, large}

namespace {

// On this platform type Set_PageCommand ignores OS_ID_OK, so there a page is confirmed through
// MENU_BTN_OK.
constexpr int32_t PLATFORM_SMARTPHONE = 1;
constexpr int32_t STR_NORMAL = 220, STR_WIDGET_DESKTOP = 221;
// The position in this array is the value kept in uiMode: Set_PageFill adds the strings in this
// order and Set_PageRead stores 1 when the second one is selected. Reordering the items would
// change what a stored uiMode means.
constexpr int32_t UIMODE_ITEMS[] = {STR_NORMAL, STR_WIDGET_DESKTOP};

// In the row tables an id of -1 marks a control the row does not have, and the code tests for >= 0
// before it uses the second or third id. A check box or button is its own label, so its id stands
// in the first column. The row counts in SettingsPages are written by hand and must follow any row
// added or removed here.
constexpr SettingsRow GENERAL_ROWS[] = {
    {1029, SET_ID_UIMODE, -1, 219, SET_ROW_LIST, SET_BY_CLASS(8, 20), SET_BY_CLASS(5, 10)},
    {SET_ID_BGIMAGE_LABEL, SET_ID_BGIMAGE, -1, 359, SET_ROW_EDIT, SET_BY_CLASS(0, 0), SET_BY_CLASS(5, 10)},
    {SET_ID_BROWSE, -1, -1, 362, SET_ROW_BUTTON, SET_BY_CLASS(8, 20), SET_BY_CLASS(150, 300)},
    {1059, SET_ID_ACTIVE_WIDGETS, -1, 361, SET_ROW_LIST, SET_BY_CLASS(8, 20), SET_BY_CLASS(5, 10)},
    {1057, SET_ID_HEAPSIZE, -1, 360, SET_ROW_LIST, SET_BY_CLASS(8, 20), SET_BY_CLASS(5, 10)},
    // The key-navigation word is edited here: nothing else lets the user turn the virtual pointer on.
    {SET_ID_KEY_NAVIGATION, -1, -1, STR_KEY_NAVIGATION, SET_ROW_CHECK, SET_BY_CLASS(8, 20), SET_BY_CLASS(5, 10)},
};
constexpr SettingsRow NETWORK_ROWS[] = {
    {1032, -1, -1, 231, SET_ROW_LABEL, SET_BY_CLASS(0, 0), SET_BY_CLASS(5, 10)},
    {SET_ID_DIALUP, -1, -1, 232, SET_ROW_CHECK, SET_BY_CLASS(4, 10), SET_BY_CLASS(5, 10)},
    {SET_ID_DIALUP_CONF, -1, -1, 363, SET_ROW_CHECK, SET_BY_CLASS(4, 10), SET_BY_CLASS(5, 10)},
    {SET_ID_DISCONNECT_AUTO, -1, -1, 393, SET_ROW_CHECK, SET_BY_CLASS(8, 20), SET_BY_CLASS(5, 10)},
    {SET_ID_DISCONNECT_LABEL, SET_ID_DISCONNECT_MINUTES, -1, 392, SET_ROW_LIST, SET_BY_CLASS(4, 10),
     SET_BY_CLASS(5, 10)},
    {1034, -1, -1, 223, SET_ROW_LABEL, SET_BY_CLASS(0, 0), SET_BY_CLASS(5, 10)},
    {SET_ID_PROXY, -1, -1, 226, SET_ROW_CHECK, SET_BY_CLASS(2, 5), SET_BY_CLASS(5, 10)},
    {SET_ID_PROXY_ADDRESS_LABEL, SET_ID_PROXY_ADDRESS, -1, 230, SET_ROW_EDIT, SET_BY_CLASS(2, 5), SET_BY_CLASS(5, 10)},
    {SET_ID_PROXY_PORT_LABEL, SET_ID_PROXY_PORT, -1, 233, SET_ROW_EDIT, SET_BY_CLASS(2, 5), SET_BY_CLASS(120, 240)},
};
constexpr SettingsRow USER_ROWS[] = {
    {1049, -1, -1, 355, SET_ROW_LABEL, SET_BY_CLASS(6, 15), SET_BY_CLASS(5, 10)},
    {1050, SET_ID_USER_NAME, -1, 356, SET_ROW_EDIT, SET_BY_CLASS(6, 15), SET_BY_CLASS(5, 10)},
    {1053, SET_ID_PASSWORD, -1, 357, SET_ROW_PASSWORD, SET_BY_CLASS(6, 15), SET_BY_CLASS(5, 10)},
};
constexpr SettingsRow SECURITY_ROWS[] = {
    {SET_ID_NET_ACCESS, -1, -1, 222, SET_ROW_CHECK, SET_BY_CLASS(2, 5), SET_BY_CLASS(5, 10)},
    {SET_ID_BROWSER, -1, -1, 227, SET_ROW_CHECK, SET_BY_CLASS(2, 5), SET_BY_CLASS(5, 10)},
    {SET_ID_EXT_APP, -1, -1, 228, SET_ROW_CHECK, SET_BY_CLASS(2, 5), SET_BY_CLASS(5, 10)},
    {SET_ID_PLUGINS, -1, -1, 351, SET_ROW_CHECK, SET_BY_CLASS(2, 5), SET_BY_CLASS(5, 10)},
    {SET_ID_SCRIPT_EXT, -1, -1, 352, SET_ROW_CHECK, SET_BY_CLASS(2, 5), SET_BY_CLASS(5, 10)},
};

constexpr SettingsMetricsRow SMALL_METRICS = {12, 1, 5, 12, 20, {100, 50, 140}, 27, {80, 140, 80}, {40, 15, 40}, 4, 32};
constexpr SettingsMetricsRow LARGE_METRICS = {24, 2, 10, 24, 39, {200, 100, 240}, 44, {125, 280, 160}, {80, 30, 80},
                                              8, 80};
// Differs from SMALL_METRICS in a single value, 22 in place of 27.
constexpr SettingsMetricsRow CLASS1_METRICS = {12, 1, 5, 12, 20, {100, 50, 140}, 22, {80, 140, 80}, {40, 15, 40}, 4, 32};

// The result indexes eight-entry tables (SettingsMetrics, indents, gaps), so a missing application
// or a class outside 0 to 7 falls back to class 0.
int32_t ClassOf(const PlayerApp* app) {
  const int32_t c = app != nullptr ? app->screenClass : 0;
  return c >= 0 && c < 8 ? c : 0;
}

const char* ClassOfControl(int32_t kind) {
  switch (kind) {
    case SET_ROW_CHECK:
    case SET_ROW_BUTTON: return OS_CLASS_BUTTON;
    case SET_ROW_LIST: return OS_CLASS_COMBOBOX;
    case SET_ROW_EDIT:
    case SET_ROW_PASSWORD: return OS_CLASS_EDIT;
    default: return OS_CLASS_STATIC;
  }
}

// The templates of the pages (248, 252, 358, 254): the title and every row's controls; the layout
// places them.
struct PageTemplate {
  OsDialogItem items[1 + 2 * SET_ROWS_MAX];
  OsDialogTemplate dialog;
};

// Builds all the page templates on the first call and returns pointers into static storage, which
// stay valid for later dialogs. The page index is not checked here: callers pass a value from 0 to
// SET_PAGE_COUNT - 1.
const OsDialogTemplate* TemplateOf(int32_t page) {
  static PageTemplate templates[SET_PAGE_COUNT];
  static bool made = false;
  if (!made) {
    for (int32_t p = 0; p < SET_PAGE_COUNT; ++p) {
      const SettingsPage& def = SettingsPages[p];
      PageTemplate& t = templates[p];
      int32_t n = 0;
      t.items[n++] = {OS_CLASS_STATIC, def.titleControl, OS_WS_VISIBLE | OS_SS_NOPREFIX, nullptr, 2, 2, 116, 8};
      for (int32_t i = 0; i < def.rowCount; ++i) {
        const SettingsRow& row = def.rows[i];
        // The first control of a row is a check box or button only for those kinds. For lists and
        // edits it is a static label, and the list or edit itself is made below from the second
        // id.
        const int32_t labelKind = row.kind == SET_ROW_CHECK || row.kind == SET_ROW_BUTTON ? row.kind : SET_ROW_LABEL;
        uint32_t style = OS_WS_VISIBLE;
        if (labelKind == SET_ROW_CHECK) style |= OS_BS_AUTOCHECKBOX | OS_WS_TABSTOP;
        else if (labelKind == SET_ROW_BUTTON) style |= OS_BS_PUSHBUTTON | OS_WS_TABSTOP;
        else style |= OS_SS_NOPREFIX;
        t.items[n++] = {ClassOfControl(labelKind), row.label, style, nullptr, 2, 2, 60, 8};
        if (row.second >= 0) {
          // Edits get a border and scroll sideways, so text longer than the field can still be
          // typed. A drop-down list replaces the whole style, without the border.
          uint32_t second = OS_WS_VISIBLE | OS_WS_TABSTOP | OS_WS_BORDER;
          if (row.kind == SET_ROW_LIST) second = OS_WS_VISIBLE | OS_WS_TABSTOP | OS_CBS_DROPDOWNLIST;
          else second |= OS_ES_AUTOHSCROLL | (row.kind == SET_ROW_PASSWORD ? OS_ES_PASSWORD : 0);
          t.items[n++] = {ClassOfControl(row.kind), row.second, second, nullptr, 2, 2, 60, 12};
        }
      }
      t.dialog = {OS_WS_POPUP | OS_WS_VISIBLE | OS_DS_ABSOLUTE, 0, 0, 0, 120, 160, nullptr, t.items, n, 0};
    }
    made = true;
  }
  return &templates[page].dialog;
}

// Template 257: the background window behind the pages.
const OsDialogTemplate BACKGROUND_TEMPLATE = {OS_WS_POPUP | OS_WS_VISIBLE | OS_DS_ABSOLUTE, 0, 0, 0, 120, 160,
                                              nullptr, nullptr, 0, 0};

OsWindow Control(const SettingsPageRecord* p, int32_t id) { return Os_GetDlgItem(p->dialog, id); }
// Each page holds only its own rows' controls, so this test is what lets Set_PageFill and
// Set_PageRead run through the fields of all pages: an id that belongs to another page is skipped.
bool Has(const SettingsPageRecord* p, int32_t id) { return Control(p, id) != 0; }

void Enable(const SettingsPageRecord* p, int32_t id, bool on) {
  if (OsWindow w = Control(p, id)) Os_EnableWindow(w, on ? 1 : 0);
}

void SetCheck(SettingsPageRecord* p, int32_t id, int32_t flag) {
  if (Has(p, id)) Os_CheckDlgButton(p->dialog, id, flag != 0 ? OS_BST_CHECKED : OS_BST_UNCHECKED);
}
// Leaves the flag alone when the page has no such control, so reading one page does not clear the
// values edited on another.
void GetCheck(const SettingsPageRecord* p, int32_t id, int32_t* flag) {
  if (Has(p, id)) *flag = Os_IsDlgButtonChecked(p->dialog, id) == OS_BST_CHECKED ? 1 : 0;
}
void SetText(SettingsPageRecord* p, int32_t id, const char16_t* text) {
  if (Has(p, id)) Os_SetDlgItemText(p->dialog, id, text);
}
// The buffer must hold SET_TEXT_UNITS units, the size passed as the limit. Without the control it
// stays as it was.
void GetText(const SettingsPageRecord* p, int32_t id, char16_t* out) {
  if (Has(p, id)) Os_GetDlgItemText(p->dialog, id, out, SET_TEXT_UNITS);
}

// Gives the zero-based position in the list, negative when nothing is selected. It does not test
// that the control exists, so callers ask Has first or are handling a message from that very list.
int32_t Selection(const SettingsPageRecord* p, int32_t id) {
  return static_cast<int32_t>(Os_SendDlgItemMessage(p->dialog, id, OS_CB_GETCURSEL, 0, 0));
}

// A list of numbers from first to last with the value selected (none when it is outside).
void FillNumbers(SettingsPageRecord* p, int32_t id, int32_t first, int32_t last, int32_t value) {
  if (!Has(p, id)) return;
  Os_SendDlgItemMessage(p->dialog, id, OS_CB_RESETCONTENT, 0, 0);
  for (int32_t n = first; n <= last; ++n) {
    char16_t text[8] = {};
    char digits[8];
    std::snprintf(digits, sizeof digits, "%d", n);
    for (int32_t i = 0; digits[i] != 0; ++i) text[i] = static_cast<char16_t>(digits[i]);
    Os_SendDlgItemMessage(p->dialog, id, OS_CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(text));
  }
  // The position is the distance from the first number: in a list from 3 to 10 the value 5 is item
  // 2. Set_PageRead undoes this by adding the first number again, so both must use the same one.
  Os_SendDlgItemMessage(p->dialog, id, OS_CB_SETCURSEL, value >= first && value <= last ? value - first : -1, 0);
}

// The first number the open-widgets list offers: the widgets open now, at least 1.
int32_t FirstActive(const SettingsPageRecord* p) {
  // Used both to fill the list and to turn its selection back into a number, so the count of open
  // widgets has to be the same at both times. With 3 open, item 2 means 5; without an application
  // the list starts at 1.
  const int32_t open = p->application != nullptr ? Wwin_Count(p->application) : 0;
  return open > 1 ? open : 1;
}

// Takes the leading digits and stops at the first other character: "8080" gives 8080, "80a1" gives
// 80, and an empty text or a leading minus gives 0. At most 10 digits are read into 64 bits, so
// nothing overflows before the result is cut to INT32_MAX; 9999999999 becomes 2147483647.
int32_t ParseDecimal(const char16_t* text) {
  int64_t value = 0;
  for (int32_t i = 0; text[i] >= u'0' && text[i] <= u'9' && i < 10; ++i) value = value * 10 + (text[i] - u'0');
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

void EnableBackgroundRow(SettingsPageRecord* p, bool on) {
  Enable(p, SET_ID_BGIMAGE_LABEL, on);
  Enable(p, SET_ID_BGIMAGE, on);
  Enable(p, SET_ID_BROWSE, on);
}

void EnableDisconnect(SettingsPageRecord* p, bool on) {
  Enable(p, SET_ID_DISCONNECT_LABEL, on);
  Enable(p, SET_ID_DISCONNECT_MINUTES, on);
}

// The desktop's own bar goes while a page shows its bar.
void DropDesktopBar(PlayerApp* app) {
  // Called once the page's own bar exists, so a page that fails to open leaves the desktop bar in
  // place. The handle is zeroed so the desktop record does not keep a destroyed bar;
  // Set_RunSettingsDialog calls Desk_EnsureMenuBar when the pages are done.
  DesktopRecord* desk = app != nullptr ? Desk_GetRecord(app->mainDialog) : nullptr;
  if (desk != nullptr && desk->menuBar != 0) {
    Os_DestroyMenuBar(reinterpret_cast<OsMenuBar*>(desk->menuBar));
    desk->menuBar = 0;
  }
}

// Releases the record without reading the controls; Set_PageDestroy is the way that keeps the
// edits. It accepts a record that Set_PageInit filled only in part.
void FreePage(SettingsPageRecord* p) {
  if (p == nullptr) return;
  // Cleared before the record is freed, so that messages still to come, OS_MSG_DESTROY among them,
  // find no page through Set_GetPage and do not touch or free it again.
  if (p->dialog != 0) Os_SetWindowData(p->dialog, 0);
  Os_DeleteFont(p->titleFont);
  Os_DeleteFont(p->controlFont);
  if (p->menuBar != nullptr) Os_DestroyMenuBar(p->menuBar);
  std::free(p);
}

// Ends the page: its controls read into the working copy, the record freed, the dialog ended.
intptr_t EndPage(SettingsPageRecord* p, intptr_t result) {
  // Copied first because Set_PageDestroy frees the record. Callers must not use the record after
  // this function either.
  const OsWindow dialog = p->dialog;
  Set_PageDestroy(p);
  Os_EndDialog(dialog, result);
  return result;
}

// The file the background-image field names, as UTF-8.
std::string Utf8Path(const char16_t* wide) {
  char path[1024] = {};
  size_t n = 0;
  while (wide[n] != 0) ++n;
  Cs_WideToUtf8Buf(wide, static_cast<int32_t>(n), path, sizeof path);
  return path;
}

// OK: the background image checked, the page read into the working copy, the restart notice when
// the heap size changed, the page ended with 1005.
intptr_t Confirm(SettingsPageRecord* p) {
  // The image matters only when the second UI mode is selected; in the other mode the field is
  // disabled and its text is kept unchecked. An empty path is accepted as it stands.
  if (Has(p, SET_ID_UIMODE) && Selection(p, SET_ID_UIMODE) == 1) {
    char16_t path[SET_TEXT_UNITS] = {};
    GetText(p, SET_ID_BGIMAGE, path);
    if (path[0] != 0) {
      AppFileInfo info{};
      // The file must be found before its content is tried. A refusal empties the field and warns
      // but does not stop the confirmation: the page is then read with an empty path and closed.
      if (App_GetFileInfo(Utf8Path(path).c_str(), &info) == 0 || Set_TestBackgroundImage(p, path) == 0) {
        SetText(p, SET_ID_BGIMAGE, u"");
        Ui_MessageBox(p->dialog, UI_KIND_WARNING, STR_BG_IMAGE_REFUSED, nullptr, nullptr, nullptr, 0);
      }
    }
  }
  Set_PageRead(p);
  if (p->application != nullptr) {
    p->application->work = p->work;
    // The settings still hold the old values at this point, since Set_RunSettingsDialog applies
    // the working copy only after the page has ended. That is what makes the comparison show a
    // change.
    if (p->application->work.heapSize != p->application->settings.heapSize)
      Ui_MessageBox(p->dialog, UI_KIND_INFO, STR_RESTART_NOTICE, nullptr, nullptr, nullptr, 0);
  }
  return EndPage(p, SET_RESULT_OK);
}

// Lets the user pick an image file and puts its path in the field. Cancelling the file dialog or
// choosing a file of unfit size leaves the field as it was. Only the size is judged here; whether
// the content can be used as an image is tested in Confirm.
void Browse(SettingsPageRecord* p) {
  char folder[1024] = {};
  Ui_FilePickFolder(FILE_PICK_IMAGE, folder, sizeof folder);
  char chosen[1024] = {};
  if (Ui_RunFileDialog(p->dialog, folder, chosen, sizeof chosen) == 0) return;
  AppFileInfo info{};
  if (App_GetFileInfo(chosen, &info) == 0 || Set_BackgroundFileFits(p->application, info.size) == 0) {
    Ui_MessageBox(p->dialog, UI_KIND_WARNING, STR_BG_IMAGE_REFUSED, nullptr, nullptr, nullptr, 0);
    return;
  }
  char16_t wide[SET_TEXT_UNITS] = {};
  Cs_Utf8ToWideBuf(chosen, static_cast<int32_t>(std::strlen(chosen)), wide, SET_TEXT_UNITS);
  SetText(p, SET_ID_BGIMAGE, wide);
}

}  // namespace

// The position in this table is the page number used throughout: it indexes the templates, and
// SET_RESULT_PAGE plus it is the dialog result that asks for a page. The fifth value is the number
// of rows in the table beside it and must not exceed SET_ROWS_MAX, which sizes the template items.
const SettingsPage SettingsPages[SET_PAGE_COUNT] = {
    {248, 1040, 216, GENERAL_ROWS, 6, DESK_CMD_PAGE_GENERAL},
    {252, 1041, 217, NETWORK_ROWS, 9, DESK_CMD_PAGE_NETWORK},
    {358, 1048, 354, USER_ROWS, 3, DESK_CMD_PAGE_USER},
    {254, 1010, 353, SECURITY_ROWS, 5, DESK_CMD_PAGE_SECURITY},
};

// All pages' rows in one flat list, in page order: 6, 9, 3 and 5 rows, 23 in all. It repeats the
// tables entry by entry, so a row added to a page has to be added here as well.
const SettingsRow SettingsRows[] = {
    GENERAL_ROWS[0],  GENERAL_ROWS[1],  GENERAL_ROWS[2],  GENERAL_ROWS[3],  GENERAL_ROWS[4],  GENERAL_ROWS[5],
    NETWORK_ROWS[0],  NETWORK_ROWS[1],  NETWORK_ROWS[2],  NETWORK_ROWS[3],  NETWORK_ROWS[4],
    NETWORK_ROWS[5],  NETWORK_ROWS[6],  NETWORK_ROWS[7],  NETWORK_ROWS[8],  USER_ROWS[0],
    USER_ROWS[1],     USER_ROWS[2],     SECURITY_ROWS[0], SECURITY_ROWS[1], SECURITY_ROWS[2],
    SECURITY_ROWS[3], SECURITY_ROWS[4],
};

// Indexed by screen class. Large and small fall on the same classes as in SET_BY_CLASS; class 1
// alone has its own variant of the small row.
const SettingsMetricsRow SettingsMetrics[8] = {SMALL_METRICS, CLASS1_METRICS, LARGE_METRICS, LARGE_METRICS,
                                               LARGE_METRICS, SMALL_METRICS,  SMALL_METRICS, LARGE_METRICS};

// An index outside the table gives the first page, which keeps TemplateOf within its array.
const OsDialogTemplate* Set_PageTemplate(int32_t page) {
  return TemplateOf(page >= 0 && page < SET_PAGE_COUNT ? page : 0);
}

SettingsPageRecord* Set_GetPage(OsWindow dialog) {
  return reinterpret_cast<SettingsPageRecord*>(Os_GetWindowData(dialog));
}

// The limit is set in units of 1024 bytes and widened to 64 bits before the multiplication: a
// bkImgMaxSize of 300 allows up to 307200 bytes. An empty file does not fit, and without an
// application the limit is 0, so no file does.
int32_t Set_BackgroundFileFits(const PlayerApp* app, int64_t size) {
  const int64_t limit = static_cast<int64_t>(app != nullptr ? app->settings.bkImgMaxSize : 0) * 1024;
  return size >= 1 && size <= limit ? 1 : 0;
}

// Reads the whole file and lets Dock_ProbeIcon judge the bytes, with each side limited to eight
// times APP_SCREEN_SIDE_MAX. The width and height it reports are dropped; only a positive result
// counts. The buffer is freed here on both outcomes.
int32_t Set_TestBackgroundImage(SettingsPageRecord* p, const char16_t* path) {
  if (p == nullptr || p->application == nullptr || path == nullptr) return 0;
  int32_t length = 0;
  char* bytes = App_ReadWholeFile(path, &length);
  if (bytes == nullptr) return 0;
  int32_t w = 0, h = 0;
  const int32_t ok = Dock_ProbeIcon(&p->application->browser, reinterpret_cast<const uint8_t*>(bytes), length,
                                    APP_SCREEN_SIDE_MAX * 8, APP_SCREEN_SIDE_MAX * 8, &w, &h) > 0;
  std::free(bytes);
  return ok ? 1 : 0;
}

void Set_EnableProxyFields(SettingsPageRecord* p, int32_t on) {
  for (int32_t id : {SET_ID_PROXY_ADDRESS_LABEL, SET_ID_PROXY_ADDRESS, SET_ID_PROXY_PORT_LABEL, SET_ID_PROXY_PORT})
    Enable(p, id, on != 0);
}

// Makes the page record, ties it to the dialog window and fills the controls from the
// application's working copy, not from the settings; that is how edits made on one page are there
// on the next. The request must not be null and is used only during this call. Returns 1 when the
// page is up, or 0 after showing an error and ending the dialog.
intptr_t Set_PageInit(OsWindow dialog, const SettingsDialogRequest* request) {
  PlayerApp* app = request->application;
  const int32_t pageIndex = request->startPage >= 0 && request->startPage < SET_PAGE_COUNT ? request->startPage : 0;
  // Zero-filled, so that after a failure part way FreePage sees which members were never set.
  auto* p = static_cast<SettingsPageRecord*>(std::calloc(1, sizeof(SettingsPageRecord)));
  bool ok = p != nullptr;
  if (ok) {
    p->application = app;
    p->page = pageIndex;
    p->dialog = dialog;
    // From here on Set_PageProc finds the record, so messages sent while the rest of this function
    // runs already reach it.
    Os_SetWindowData(dialog, reinterpret_cast<intptr_t>(p));
    const SettingsMetricsRow& m = SettingsMetrics[ClassOf(app)];
    p->titleFont = Ui_CreateFont(m.titleFont, 700);
    p->controlFont = Ui_CreateFont(m.controlFont, 400);
    const SettingsPage& def = SettingsPages[pageIndex];
    p->title = Os_GetDlgItem(dialog, def.titleControl);
    ok = p->titleFont != nullptr && p->controlFont != nullptr && p->title != 0;
  }
  if (ok) {
    const SettingsPage& def = SettingsPages[pageIndex];
    Os_SendMessage(p->title, OS_MSG_SETFONT, reinterpret_cast<uintptr_t>(p->titleFont), 0);
    Os_SetDlgItemText(dialog, def.titleControl, App_GetString(def.caption));
    for (int32_t i = 0; i < def.rowCount; ++i) {
      const SettingsRow& row = def.rows[i];
      p->controls[i][0] = Os_GetDlgItem(dialog, row.label);
      p->controls[i][1] = row.second >= 0 ? Os_GetDlgItem(dialog, row.second) : 0;
      p->controls[i][2] = row.third >= 0 ? Os_GetDlgItem(dialog, row.third) : 0;
      App_LoadString(row.caption, p->captions[i], SET_TEXT_UNITS);
      for (OsWindow w : p->controls[i])
        if (w != 0) Os_SendMessage(w, OS_MSG_SETFONT, reinterpret_cast<uintptr_t>(p->controlFont), 0);
      // One unit less than the buffers hold, leaving room for the terminating zero when GetText
      // copies the field.
      if (row.kind == SET_ROW_EDIT || row.kind == SET_ROW_PASSWORD)
        Os_SendMessage(p->controls[i][1], OS_EM_LIMITTEXT, SET_TEXT_UNITS - 1, 0);
    }
    // Must come before Set_PageFill, which shows this copy. The captions loaded in the loop above
    // are needed by it too.
    if (app != nullptr) p->work = app->work;
    Set_PageFill(p);
    Ui_InitFullScreenDialog(dialog, UI_FULLSCREEN_DONE_BUTTON | UI_FULLSCREEN_SIZE);
    p->menuBar = Menu_CreateBar(dialog, MENU_BAR_SETTINGS);
    ok = p->menuBar != nullptr;
    if (ok) DropDesktopBar(app);
  }
  if (!ok) {
    App_ShowErrorCodeBox(dialog, UI_KIND_ERROR, STR_ERROR_OCCURRED, SET_INIT_FAILED);
    // The record is freed without Set_PageDestroy: the controls may not have been filled yet, and
    // reading them would put blank values into the application's working copy.
    FreePage(p);
    Os_EndDialog(dialog, 0);
    return 0;
  }
  Set_PageLayout(p);
  return 1;
}

// Shows the working copy in the controls of the current page and sets which dependent rows are
// enabled. It runs over the fields of all pages; those without a control here are passed over.
void Set_PageFill(SettingsPageRecord* p) {
  const SettingsPage& def = SettingsPages[p->page];
  for (int32_t i = 0; i < def.rowCount; ++i) Os_SetDlgItemText(p->dialog, def.rows[i].label, p->captions[i]);
  const SettingsWorkingCopy& w = p->work;
  SetCheck(p, SET_ID_DIALUP, w.dialUp);
  SetCheck(p, SET_ID_DIALUP_CONF, w.dialUpConf);
  SetCheck(p, SET_ID_DISCONNECT_AUTO, w.dialUpDisContAuto);
  SetCheck(p, SET_ID_PROXY, w.proxyMode);
  SetCheck(p, SET_ID_NET_ACCESS, w.netAccess);
  SetCheck(p, SET_ID_BROWSER, w.browserInvocation);
  SetCheck(p, SET_ID_EXT_APP, w.extApp);
  SetCheck(p, SET_ID_PLUGINS, w.extPlugIn);
  SetCheck(p, SET_ID_SCRIPT_EXT, w.scriptExtObjects);
  SetCheck(p, SET_ID_KEY_NAVIGATION, w.keyNavigation);
  if (Has(p, SET_ID_UIMODE)) {
    Os_SendDlgItemMessage(p->dialog, SET_ID_UIMODE, OS_CB_RESETCONTENT, 0, 0);
    for (int32_t item : UIMODE_ITEMS)
      Os_SendDlgItemMessage(p->dialog, SET_ID_UIMODE, OS_CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(App_GetString(item)));
    // Any mode other than 1 is shown as the first item, and Set_PageRead then stores it as 0.
    Os_SendDlgItemMessage(p->dialog, SET_ID_UIMODE, OS_CB_SETCURSEL, w.uiMode == 1 ? 1 : 0, 0);
    EnableBackgroundRow(p, w.uiMode == 1);
  }
  SetText(p, SET_ID_BGIMAGE, w.bgImage);
  FillNumbers(p, SET_ID_HEAPSIZE, 1, 10, w.heapSize);
  FillNumbers(p, SET_ID_ACTIVE_WIDGETS, FirstActive(p), 10, w.activeWgtNum);
  if (Has(p, SET_ID_DISCONNECT_MINUTES)) {
    Os_SendDlgItemMessage(p->dialog, SET_ID_DISCONNECT_MINUTES, OS_CB_RESETCONTENT, 0, 0);
    int32_t selected = -1, index = 0;
    for (int32_t minutes : SET_MINUTES) {
      // Writes one or two digits by hand: 5 gives "5" and 15 gives "15", the remaining units being
      // zero. An entry of SET_MINUTES must therefore stay below 100.
      char16_t text[4] = {static_cast<char16_t>(minutes >= 10 ? u'0' + minutes / 10 : u'0' + minutes),
                          static_cast<char16_t>(minutes >= 10 ? u'0' + minutes % 10 : 0), 0, 0};
      Os_SendDlgItemMessage(p->dialog, SET_ID_DISCONNECT_MINUTES, OS_CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(text));
      // Compared in whole minutes. When the stored time matches no entry, nothing is selected, and
      // Set_PageRead then leaves the stored time unchanged instead of replacing it.
      if (minutes == w.dialUpDisContTimeOut / SET_MINUTE_MS) selected = index;
      ++index;
    }
    Os_SendDlgItemMessage(p->dialog, SET_ID_DISCONNECT_MINUTES, OS_CB_SETCURSEL, selected, 0);
    EnableDisconnect(p, w.dialUpDisContAuto != 0);
  }
  if (Has(p, SET_ID_PROXY)) Set_EnableProxyFields(p, w.proxyMode);
  SetText(p, SET_ID_PROXY_ADDRESS, w.proxyAddress);
  if (Has(p, SET_ID_PROXY_PORT)) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", w.proxyPort);
    char16_t text[16] = {};
    for (int32_t i = 0; digits[i] != 0; ++i) text[i] = static_cast<char16_t>(digits[i]);
    SetText(p, SET_ID_PROXY_PORT, text);
  }
  SetText(p, SET_ID_USER_NAME, w.userName);
  SetText(p, SET_ID_PASSWORD, w.password);
}

// The reverse of Set_PageFill: takes what the controls show into the record's working copy. Fields
// of other pages keep their values. It changes nothing else, so it may run twice, as it does on
// OK, first in Confirm and again through EndPage.
void Set_PageRead(SettingsPageRecord* p) {
  SettingsWorkingCopy& w = p->work;
  GetCheck(p, SET_ID_DIALUP, &w.dialUp);
  GetCheck(p, SET_ID_DIALUP_CONF, &w.dialUpConf);
  GetCheck(p, SET_ID_DISCONNECT_AUTO, &w.dialUpDisContAuto);
  GetCheck(p, SET_ID_PROXY, &w.proxyMode);
  GetCheck(p, SET_ID_NET_ACCESS, &w.netAccess);
  GetCheck(p, SET_ID_BROWSER, &w.browserInvocation);
  GetCheck(p, SET_ID_EXT_APP, &w.extApp);
  GetCheck(p, SET_ID_PLUGINS, &w.extPlugIn);
  GetCheck(p, SET_ID_SCRIPT_EXT, &w.scriptExtObjects);
  GetCheck(p, SET_ID_KEY_NAVIGATION, &w.keyNavigation);
  GetText(p, SET_ID_BGIMAGE, w.bgImage);
  GetText(p, SET_ID_PROXY_ADDRESS, w.proxyAddress);
  GetText(p, SET_ID_USER_NAME, w.userName);
  GetText(p, SET_ID_PASSWORD, w.password);
  if (Has(p, SET_ID_PROXY_PORT)) {
    char16_t port[SET_TEXT_UNITS] = {};
    GetText(p, SET_ID_PROXY_PORT, port);
    w.proxyPort = ParseDecimal(port);
  }
  if (Has(p, SET_ID_UIMODE)) w.uiMode = Selection(p, SET_ID_UIMODE) == 1 ? 1 : 0;
  if (Has(p, SET_ID_HEAPSIZE)) {
    // The list starts at 1, so item 4 means 5. With no selection the sum is 0, which is raised to
    // 1.
    const int32_t n = 1 + Selection(p, SET_ID_HEAPSIZE);
    w.heapSize = n < 1 ? 1 : n > 10 ? 10 : n;
  }
  if (Has(p, SET_ID_ACTIVE_WIDGETS)) {
    const int32_t first = FirstActive(p);
    const int32_t n = first + Selection(p, SET_ID_ACTIVE_WIDGETS);
    w.activeWgtNum = n < first ? first : n > 10 ? 10 : n;
  }
  // The time changes only for a valid selection, and is stored as minutes times SET_MINUTE_MS.
  if (Has(p, SET_ID_DISCONNECT_MINUTES)) {
    const int32_t sel = Selection(p, SET_ID_DISCONNECT_MINUTES);
    if (sel >= 0 && sel < static_cast<int32_t>(sizeof SET_MINUTES / sizeof SET_MINUTES[0]))
      w.dialUpDisContTimeOut = SET_MINUTES[sel] * SET_MINUTE_MS;
  }
}

// Hands the page's edits to the application's working copy and frees the record, which must not be
// used afterwards. This happens on cancel and page changes too: the settings themselves are
// untouched until Set_RunSettingsDialog applies them on OK.
void Set_PageDestroy(SettingsPageRecord* p) {
  if (p == nullptr) return;
  Set_PageRead(p);
  if (p->application != nullptr) p->application->work = p->work;
  FreePage(p);
}

// Places the title and then each row from top to bottom, with y as the top of the next row. The
// sizes depend on the screen class, the client width and the measured captions, so it runs again
// on each OS_MSG_SIZE; before the record exists it does nothing.
void Set_PageLayout(SettingsPageRecord* p) {
  if (p == nullptr) return;
  const int32_t cls = ClassOf(p->application);
  const SettingsMetricsRow& m = SettingsMetrics[cls];
  OsRect client{};
  Os_GetClientRect(p->dialog, &client);
  const int32_t width = client.right - client.left;
  int32_t y = m.margin;
  Os_MoveWindow(p->title, m.margin, y, width - 2 * m.margin, m.titleFont + m.lineGap);
  // Leaves space for the separator line with one line gap below it. With a margin of 5, a title
  // font of 12, a gap of 2 and a separator of 1, the title ends at 19, the line covers 21 to 22
  // and the rows start at 24.
  y += m.titleFont + 3 * m.lineGap + m.separator;
  const SettingsPage& def = SettingsPages[p->page];
  for (int32_t i = 0; i < def.rowCount; ++i) {
    const SettingsRow& row = def.rows[i];
    const int32_t x = m.margin + row.indents[cls];
    // The width left between the indent and the right margin: a client width of 240, a margin of 5
    // and an indent of 10 give x = 15 and room = 220.
    const int32_t room = width - x - m.margin;
    OsWindow label = p->controls[i][0], second = p->controls[i][1];
    const int32_t textWidth = Ui_TextWidth(p->dialog, p->controlFont, p->captions[i],
                                           static_cast<int32_t>(std::char_traits<char16_t>::length(p->captions[i])));
    int32_t secondWidth = 0, secondHeight = m.rowHeight;
    if (row.kind == SET_ROW_LIST) {
      secondWidth = row.second == SET_ID_UIMODE ? m.listWidths[0]
                    : row.second == SET_ID_DISCONNECT_MINUTES ? m.listWidths[2] : m.listWidths[1];
    } else if (row.kind == SET_ROW_EDIT || row.kind == SET_ROW_PASSWORD) {
      // The image path takes the full width, which is why it is kept out of the side-by-side case
      // below and stands under its label.
      secondWidth = row.second == SET_ID_BGIMAGE ? room
                    : row.second == SET_ID_PROXY_PORT ? m.fieldWidths[2] : m.fieldWidths[1];
      secondHeight = m.editHeight;
    }
    if (row.kind == SET_ROW_BUTTON) {
      Os_MoveWindow(label, x, y, m.fieldWidths[0], m.rowHeight);
      y += m.rowHeight;
    } else if (second == 0) {
      // A label or check box alone: two lines when its text does not fit.
      const int32_t lines = textWidth + (row.kind == SET_ROW_CHECK ? m.rowHeight : 0) > room ? 2 : 1;
      Os_MoveWindow(label, x, y, room, lines * m.rowHeight);
      y += lines * m.rowHeight;
    } else if (textWidth + m.lineGap + secondWidth <= room && row.second != SET_ID_BGIMAGE) {
      // The second control to the right of its label.
      Os_MoveWindow(label, x, y, textWidth + m.lineGap, m.rowHeight);
      Os_MoveWindow(second, x + textWidth + m.lineGap, y, secondWidth, secondHeight);
      y += secondHeight > m.rowHeight ? secondHeight : m.rowHeight;
    } else {
      // Under it, the label wrapped to two lines when it does not fit either.
      const int32_t lines = textWidth > room ? 2 : 1;
      Os_MoveWindow(label, x, y, room, lines * m.rowHeight);
      y += lines * m.rowHeight;
      Os_MoveWindow(second, x, y, secondWidth < room ? secondWidth : room, secondHeight);
      y += secondHeight;
    }
    // A gap of up to 20 is used as given; a larger one is replaced by the ordinary line gap.
    y += row.gaps[cls] > 20 ? m.lineGap : row.gaps[cls];
  }
}

void Set_PagePaint(SettingsPageRecord* p, OsDc* dc) {
  if (p == nullptr || dc == nullptr || p->title == 0) return;
  const SettingsMetricsRow& m = SettingsMetrics[ClassOf(p->application)];
  OsRect client{};
  Os_GetClientRect(p->dialog, &client);
  // The same sum that Set_PageLayout leaves free between title and rows; a change to the spacing
  // there has to be made here too, or the line runs into the controls.
  const int32_t y = m.margin + m.titleFont + 2 * m.lineGap;
  const OsRect line = {m.margin, y, client.right - m.margin, y + m.separator};
  Os_FillRect(dc, &line, Os_GetHighlightColour());
}

// Handles menu commands and control notices. A page change, cancel or confirmation goes through
// EndPage and frees the record, so the caller must not use it after this returns.
intptr_t Set_PageCommand(SettingsPageRecord* p, uint32_t id, uint32_t code) {
  if (p == nullptr) return 0;
  for (int32_t n = 0; n < SET_PAGE_COUNT; ++n) {
    if (id != SettingsPages[n].command) continue;
    // Choosing the page already shown does nothing. Another page ends this dialog with
    // SET_RESULT_PAGE plus its number, and the loop in Set_RunSettingsDialog opens it with the
    // edits carried over in the working copy.
    return n == p->page ? 0 : EndPage(p, SET_RESULT_PAGE + n);
  }
  switch (id) {
    case DESK_CMD_PAGE_CANCEL: return EndPage(p, SET_RESULT_CANCEL);
    case OS_ID_OK:
      if (App_GetPlatformType() == PLATFORM_SMARTPHONE) return 0;
      return Confirm(p);
    case MENU_BTN_OK: return Confirm(p);
    case SET_ID_UIMODE:
      // The list sends other notices as well; only a changed selection switches the background row
      // on or off.
      if (code == OS_CBN_SELCHANGE) EnableBackgroundRow(p, Selection(p, SET_ID_UIMODE) == 1);
      return 0;
    case SET_ID_PROXY:
      Set_EnableProxyFields(p, Os_IsDlgButtonChecked(p->dialog, SET_ID_PROXY) == OS_BST_CHECKED);
      return 0;
    case SET_ID_DISCONNECT_AUTO:
      EnableDisconnect(p, Os_IsDlgButtonChecked(p->dialog, SET_ID_DISCONNECT_AUTO) == OS_BST_CHECKED);
      return 0;
    case SET_ID_BROWSE: Browse(p); return 0;
    default: return 0;
  }
}

intptr_t Set_PageProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Null before Set_PageInit has stored the record and again once FreePage has cleared it, so each
  // case below either tests for it or calls a function that does.
  SettingsPageRecord* p = Set_GetPage(dialog);
  switch (message) {
    case OS_MSG_INITDIALOG: return Set_PageInit(dialog, reinterpret_cast<const SettingsDialogRequest*>(lParam));
    case OS_MSG_COMMAND:
      if (p == nullptr) return 0;
      // The low 16 bits hold the control or command id and the high part the notice code:
      // 0x00010408 is id 1032 with code 1. The result is dropped, and the page may be gone by now.
      Set_PageCommand(p, static_cast<uint32_t>(wParam & 0xFFFF), static_cast<uint32_t>(wParam >> 16));
      return 1;
    case OS_MSG_SIZE: Set_PageLayout(p); return 1;
    case OS_MSG_PAINT: {
      OsRect box{};
      // Painting is begun and ended even when there is no page record, in which case Set_PagePaint
      // draws nothing.
      if (OsDc* dc = Os_BeginPaint(dialog, &box)) {
        Set_PagePaint(p, dc);
        Os_EndPaint(dialog, dc);
      }
      return 1;
    }
    case OS_MSG_INITMENUPOPUP:
      if (p != nullptr) Menu_CheckRadio(reinterpret_cast<OsMenu*>(wParam), SettingsPages[p->page].command);
      return 1;
    case OS_MSG_CTLCOLORSTATIC: {
      // For this message wParam carries a pointer to the colours to fill in and lParam the control
      // asking for them. The title gets the highlight colour, the other static controls black.
      auto* colours = reinterpret_cast<OsCtlColours*>(wParam);
      if (p == nullptr || colours == nullptr) return 0;
      colours->text = static_cast<OsWindow>(lParam) == p->title ? Os_GetHighlightColour() : 0x000000;
      colours->background = OS_COLOUR_WINDOW;
      return 1;
    }
    case OS_MSG_DESTROY:
      // A page that goes without a command (a quit ending its loop) keeps what was typed too.
      if (p != nullptr) Set_PageDestroy(p);
      return 0;
    default: return 0;
  }
}

// Takes no action of its own; it only answers the initialising message with 1.
intptr_t Set_BackgroundProc(OsWindow /*window*/, uint32_t message, uintptr_t /*wParam*/, intptr_t /*lParam*/) {
  return message == OS_MSG_INITDIALOG ? 1 : 0;
}

// Runs the pages one after another over a background window until one ends with something other
// than a page change. Returns that last result, or -1 when there is no application or the
// background window or its bar could not be made.
intptr_t Set_RunSettingsDialog(OsWindow owner, const SettingsDialogRequest* request) {
  if (request == nullptr || request->application == nullptr) return -1;
  PlayerApp* app = request->application;
  // The shown windows' order and where the keys were: both come back at the end, so that the
  // dialog leaves the desktop as it found it (the dock bar raised over a widget would show a bar
  // that was not there).
  const OsWindow focus = Os_GetFocus();
  std::vector<OsWindow> order;
  // Collected from the top down before the background window is created, so the dialog's own
  // windows are not in the list.
  for (OsWindow w = Os_GetTopWindow(0); w != 0; w = Os_GetNextWindow(w))
    if (Os_IsWindowVisible(w) != 0) order.push_back(w);
  // Every return after this point has to clear the flag again, as both the failure path and the
  // normal end do.
  App_SetUiFlag(app, UI_MODAL_DIALOG, 1);
  AppRect area{};
  App_GetWorkArea(&area);
  const OsWindow background = Os_CreateDialog(&BACKGROUND_TEMPLATE, owner, Set_BackgroundProc, 0);
  OsMenuBar* bar = background != 0 ? Menu_CreateBar(background, MENU_BAR_SETTINGS) : nullptr;
  if (bar == nullptr) {
    if (background != 0) Os_DestroyWindow(background);
    App_SetUiFlag(app, UI_MODAL_DIALOG, 0);
    return -1;
  }
  // Moved out by 2 on each side of the work area: for an area from 0 to 240 the window starts at
  // -2 and is 244 wide.
  Os_MoveWindow(background, area.left - 2, area.top - 2, area.right - area.left + 4, area.bottom - area.top + 4);
  Menu_EnableBarButtons(bar, 1, 1);
  // Done once, before the loop. Inside it, each page change would lose the edits made so far;
  // without it, edits left over from an earlier cancelled run would show up again.
  Desk_CopySettingsToWork(app);
  int32_t page = request->startPage >= 0 && request->startPage < SET_PAGE_COUNT ? request->startPage : 0;
  intptr_t result = -1;
  for (;;) {
    const SettingsDialogRequest pageRequest = {app, 0, page};
    // Returns only when the page has ended, so the request may live on the stack of this loop.
    result = Os_DialogBox(TemplateOf(page), background, Set_PageProc, reinterpret_cast<intptr_t>(&pageRequest));
    if (result >= SET_RESULT_PAGE && result < SET_RESULT_PAGE + SET_PAGE_COUNT) {
      page = static_cast<int32_t>(result - SET_RESULT_PAGE);
      continue;
    }
    // Only OK reaches the settings. After a cancel or a failed page the edits stay in the working
    // copy, which the next run overwrites.
    if (result == SET_RESULT_OK) {
      Desk_ApplyWorkSettings(app);
      Desk_SaveSettings(app);
      if (app->mainDialog != 0) Desk_ApplyUiMode(app->mainDialog, owner, 1, 1);
    }
    break;
  }
  Desk_EnsureMenuBar(app->mainDialog);
  Os_DestroyMenuBar(bar);
  Os_DestroyWindow(background);
  App_SetUiFlag(app, UI_MODAL_DIALOG, 0);
  // Applying the UI mode may have closed or hidden the window that had the focus, so it is tested
  // again before use.
  if (focus != 0 && Os_IsWindow(focus) != 0 && Os_IsWindowVisible(focus) != 0) Os_SetFocus(focus);
  // Each window is raised to the top in turn, starting with the lowest. For an order A, B, C the
  // calls go C, B, A, which leaves A on top again. Windows closed or hidden in the meantime are
  // skipped, and none is activated, so the focus set above stays.
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (Os_IsWindow(*it) != 0 && Os_IsWindowVisible(*it) != 0)
      Os_SetWindowPos(*it, OS_HWND_TOP, 0, 0, 0, 0, OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_NOACTIVATE);
  return result;
}
