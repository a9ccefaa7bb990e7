// The settings dialog: four pages (General, Network, User, Security), one full-screen modal page
// dialog at a time over a background window, with a menu bar whose menu switches pages. The pages
// edit the settings working copy (shell/settings_work.h); confirming applies the copy to the
// settings and saves them. The pages are laid out by a table per screen class. UI thread only.
#pragma once

#include <cstdint>

#include "platform/os_window.h"
#include "shell/settings_work.h"

struct OsDc;
struct OsFont;
struct OsMenuBar;
struct PlayerApp;

// The pages.
enum : int32_t { SET_PAGE_GENERAL = 0, SET_PAGE_NETWORK = 1, SET_PAGE_USER = 2, SET_PAGE_SECURITY = 3, SET_PAGE_COUNT = 4 };
// What a page dialog ends with: SET_RESULT_PAGE + n switches to page n; OK confirms; Cancel leaves.
constexpr intptr_t SET_RESULT_PAGE = 1000, SET_RESULT_OK = 1005, SET_RESULT_CANCEL = 1006;
constexpr int32_t SET_ROWS_MAX = 9;
constexpr int32_t SET_TEXT_UNITS = 256;
// The code shown with "Error occured." when a page cannot be set up.
constexpr uint32_t SET_INIT_FAILED = 0x1000000C;
// "Cannot set background image." and "Please restart ... to apply settings."
constexpr int32_t STR_BG_IMAGE_REFUSED = 402, STR_RESTART_NOTICE = 390;
// The General page's check box of key navigation (the virtual pointer).
constexpr int32_t STR_KEY_NAVIGATION = 416;

// The controls of the pages.
enum : int32_t {
  SET_ID_UIMODE = 1030,
  SET_ID_BGIMAGE_LABEL = 1054,
  SET_ID_BGIMAGE = 1055,
  SET_ID_BROWSE = 1056,
  SET_ID_HEAPSIZE = 1058,
  SET_ID_ACTIVE_WIDGETS = 1060,
  SET_ID_DIALUP = 1033,
  SET_ID_DIALUP_CONF = 1062,
  SET_ID_DISCONNECT_AUTO = 1063,
  SET_ID_DISCONNECT_LABEL = 1040,
  SET_ID_DISCONNECT_MINUTES = 1067,
  SET_ID_PROXY = 1037,
  SET_ID_PROXY_ADDRESS_LABEL = 1038,
  SET_ID_PROXY_ADDRESS = 1039,
  SET_ID_PROXY_PORT_LABEL = 1044,
  SET_ID_PROXY_PORT = 1045,
  SET_ID_USER_NAME = 1051,
  SET_ID_PASSWORD = 1052,
  SET_ID_NET_ACCESS = 1031,
  SET_ID_BROWSER = 1042,
  SET_ID_EXT_APP = 1043,
  SET_ID_PLUGINS = 1046,
  SET_ID_SCRIPT_EXT = 1047,
  SET_ID_KEY_NAVIGATION = 1068,
};

// What a row's second control is.
enum : int32_t { SET_ROW_LABEL = 0, SET_ROW_CHECK = 1, SET_ROW_LIST = 2, SET_ROW_EDIT = 3, SET_ROW_PASSWORD = 4,
                 SET_ROW_BUTTON = 5 };

// A row of a page: its label (or check box or button), its second and third controls (-1 none),
// its caption string, and per screen class 0-7 its indent and the gap after it.
struct SettingsRow {
  int32_t label;
  int32_t second;
  int32_t third;
  int32_t caption;
  int32_t kind;  // SET_ROW_*: the label's kind (check, button) or the second control's
  int32_t indents[8];
  int32_t gaps[8];
};

struct SettingsPage {
  int32_t templateId;
  int32_t titleControl;
  int32_t caption;
  const SettingsRow* rows;
  int32_t rowCount;
  uint32_t command;  // its item of the pages menu
};
extern const SettingsPage SettingsPages[SET_PAGE_COUNT];
extern const SettingsRow SettingsRows[];

// The layout metrics of a screen class.
struct SettingsMetricsRow {
  int32_t titleFont;
  int32_t separator;
  int32_t margin;
  int32_t controlFont;
  int32_t rowHeight;
  int32_t listWidths[3];   // the UI mode list, the number lists, the minutes list
  int32_t editHeight;
  int32_t fieldWidths[3];  // the browse button, the address field, the port field
  int32_t furtherWidths[3];
  int32_t lineGap;
  int32_t comboHeight;
};
extern const SettingsMetricsRow SettingsMetrics[8];

// The disconnect minutes the list offers; the setting holds minutes x 60000 ms.
constexpr int32_t SET_MINUTES[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 25, 30};
constexpr int32_t SET_MINUTE_MS = 60000;

// What the desktop hands to the dialog.
struct SettingsDialogRequest {
  PlayerApp* application;
  intptr_t reserved;
  int32_t startPage;
};

// One open page, zero-filled.
struct SettingsPageRecord {
  PlayerApp* application;
  int32_t page;
  OsWindow dialog;
  OsWindow title;
  OsFont* titleFont;    // owned
  OsFont* controlFont;  // owned
  OsMenuBar* menuBar;   // bar 255, owned
  OsWindow controls[SET_ROWS_MAX][3];
  char16_t captions[SET_ROWS_MAX][SET_TEXT_UNITS];
  SettingsWorkingCopy work;  // the page's copy of the working copy
};

// Runs the dialog from the start page; the last page dialog's result (-1 when none could run).
intptr_t Set_RunSettingsDialog(OsWindow owner, const SettingsDialogRequest* request);
// The template of a page (for tests and hooks).
const struct OsDialogTemplate* Set_PageTemplate(int32_t page);
// The page dialog's procedure (its parameter: a SettingsDialogRequest naming the page).
intptr_t Set_PageProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The page's record of a page dialog, or null.
SettingsPageRecord* Set_GetPage(OsWindow dialog);
// WM_INITDIALOG: 1, or 0 after the error box (the page is ended).
intptr_t Set_PageInit(OsWindow dialog, const SettingsDialogRequest* request);
void Set_PageFill(SettingsPageRecord* page);
void Set_PageRead(SettingsPageRecord* page);
// Reads the page into the working copy and frees the record.
void Set_PageDestroy(SettingsPageRecord* page);
void Set_PageLayout(SettingsPageRecord* page);
void Set_PagePaint(SettingsPageRecord* page, OsDc* dc);
// A command: the code the page ended with (SET_RESULT_*), or 0 when it goes on.
intptr_t Set_PageCommand(SettingsPageRecord* page, uint32_t id, uint32_t code);
void Set_EnableProxyFields(SettingsPageRecord* page, int32_t on);
// 1 when the file can be read whole and the engine's image decoders recognise it.
int32_t Set_TestBackgroundImage(SettingsPageRecord* page, const char16_t* path);
// 1 when a chosen background file is at least 1 byte and at most "BkImgMaxSize" kilobytes.
int32_t Set_BackgroundFileFits(const PlayerApp* app, int64_t size);
intptr_t Set_BackgroundProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
