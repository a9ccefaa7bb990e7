// The widget manager: the modal dialog that the desktop's Open and Management commands open, in
// three kinds: Open (choose the installed widgets to open), Update (check the update server for new
// versions and install them) and Uninstall (remove one widget). The same dialog shape also shows
// the widgets whose update failed, and the widgets an update check found a security problem with
// ("marked": drawn red, never checked for opening, marked in their saved state when the dialog
// closes).
//
// The update check and the update downloads run on the UI thread: the check drives the engine
// synchronously (the update client is polled from the engine's timer) under a 20-second watchdog,
// the downloads step their sessions in a loop. Their progress dialog runs on a thread of its own
// and shares only a CheckProgressRecord, whose flags are atomics; its Cancel sets the cancel flag,
// which the UI thread polls between steps.
//
// An update's package address carries the user's name as "user=NAME", percent-encoded, joined with
// "&" when the address has a query already. Uninstalling deletes the package file recorded in the
// widget's saved state only when that file is there and has the recorded size, so that an
// unrelated file that took its place is kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/containers/handle_list.h"
#include "platform/os_listview.h"
#include "platform/os_window.h"

struct PlayerApp;
struct WidgetStore;
struct OsFont;
struct OsDib;
struct OsDialogTemplate;

// Kinds of the dialog.
constexpr int32_t MGR_KIND_OPEN = 0;
constexpr int32_t MGR_KIND_UPDATE = 1;
constexpr int32_t MGR_KIND_UNINSTALL = 2;

// Sub-modes of the Update dialog: all widgets, those with a new version, those whose update failed,
// the marked widgets.
constexpr int32_t MGR_SUB_ALL = 0;
constexpr int32_t MGR_SUB_UPDATES = 1;
constexpr int32_t MGR_SUB_FAILED = 2;
constexpr int32_t MGR_SUB_SECURITY = 3;

// Controls of the manager dialog's template (109) and of the check progress dialog's (384).
enum : int32_t {
  MGR_ID_LIST = 1006,
  MGR_ID_MESSAGE = 1007,
  MGR_ID_TITLE = 1011,
  MGR_ID_SELECT_ALL = 1012,
  MGR_ID_BUTTON = 1013,
  MGR_ID_PROGRESS_BAR = 1064,
  MGR_ID_PROGRESS_TEXT = 1068,
};
// Commands.
enum : int32_t {
  MGR_CMD_OK = 1,
  MGR_CMD_CANCEL = 2,
  MGR_CMD_MENU_OK = 40001,
  MGR_CMD_MENU_CANCEL = 40005,
  MGR_CMD_UPDATE = 40012,
};
// The private message that gives the list the focus.
constexpr uint32_t MGR_MSG_FOCUS_LIST = 0x8001;
// Menu bars.
enum : int32_t { MGR_BAR_OPEN = 124, MGR_BAR_OK = 192, MGR_BAR_UNINSTALL = 393, MGR_BAR_UPDATE = 405 };
// Extra controls.
constexpr uint32_t MGR_EXTRA_SELECT_ALL = 1;
constexpr uint32_t MGR_EXTRA_BUTTON = 2;
// Folder widgets of the Open list carry their folder index with this bit.
constexpr uint32_t MGR_FOLDER_BIT = 0x80000000u;
// The colour of marked widgets' names.
constexpr uint32_t MGR_MARKED_COLOUR = 0xFF0000;

// Update results of the update client: a new version (with its package address) and a security
// problem with the installed one.
constexpr intptr_t MGR_RESULT_NEW_VERSION = 1;
constexpr intptr_t MGR_RESULT_SECURITY = 3;
// The watchdog's figure and the pumping step.
constexpr uint32_t MGR_WATCHDOG_MS = 20000;
constexpr uint32_t MGR_PUMP_STEP_MS = 2;

// Why an update failed, in the order of its steps.
enum : int32_t {
  MGR_FAIL_NO_SESSION = 1,
  MGR_FAIL_NO_RESULT = 2,
  MGR_FAIL_NO_NEW_VERSION = 3,
  MGR_FAIL_BAD_ADDRESS = 4,
  MGR_FAIL_NO_PARAMS = 5,
  MGR_FAIL_ADDRESS_REFUSED = 6,
  MGR_FAIL_REQUEST_REFUSED = 7,
  MGR_FAIL_FINISH = 8,
  MGR_FAIL_TRANSFER = 9,
  MGR_FAIL_INSTALL_REFUSED = 10,
  MGR_FAIL_INSTALL_STEPS = 11,
  MGR_FAIL_CANCELLED = 12,
};

// What the desktop hands to Mgr_Run.
struct ManagerRequest {
  PlayerApp* application;
  WidgetStore* store;
  int32_t kind;  // MGR_KIND_*
};

// Shared between the update flow (UI thread) and the progress dialog's thread.
struct CheckProgressRecord {
  PlayerApp* application;
  int32_t menuBar;                  // the progress dialog's menu bar (405), -1 for none
  int32_t zero;
  OsWindow owner;
  std::atomic<OsWindow> dialog;     // set by the dialog, 0 when there is none
  int32_t textId;                   // 206 "Checking..." or 151 "Downloading..."
  std::atomic<int32_t> cancelled;   // set by Cancel
  std::atomic<int32_t> started;     // set once the dialog is up
  std::atomic<int32_t> poke;        // a message box closed while the dialog was shown
  std::atomic<int32_t> position;    // the bar, 0 to 100
  std::atomic<int32_t> closing;     // the UI thread's end of the dialog
  OsWindow previousDialog;          // the application's modal dialog before this one was shown
};

struct ManagerRecord {
  PlayerApp* application;
  WidgetStore* store;
  OsImageList* images;         // the list's small icons
  OsDib* defaultIcon;          // the default icon's image
  int32_t defaultImage;        // its index in the image list
  int32_t* updateIds;          // widgets with a new version (Update kind), room for every store widget
  int32_t updateCount;
  int32_t* failedIds;          // widgets whose update failed, with the reason of each
  int32_t* failedReasons;
  int32_t failedCount;
  int32_t idCapacity;          // entries of each id array
  HandleList marked;           // widget ids (4 bytes each) with a security problem
  int32_t markedReady;         // 1 once the marked list is initialised
  int32_t subMode;             // MGR_SUB_*
  int32_t layoutVariant;
  int32_t layoutWords[2];
  uint32_t extraControls;      // MGR_EXTRA_*
  OsWindow desktop;            // the desktop dialog
  int32_t menuBar;             // the dialog's menu bar resource, 0 none
  int32_t menuFirstEnabled;    // the menu bar's first button is enabled
  int32_t kind;
  OsWindow dialog;
  OsWindow title;
  OsWindow message;
  OsWindow list;
  OsWindow selectAll;
  OsWindow button;
  OsFont* titleFont;           // weight 700
  OsFont* textFont;            // weight 400
  int32_t jobCount;            // update jobs registered by the last check
  CheckProgressRecord* progress;  // the progress dialog's record while a check or an update runs
  int32_t failureShown;        // the failure dialog was shown by the last update run
};

// ---- The dialog ----
// Runs the dialog of the request's kind modally over the desktop dialog; its end code (-1 when it
// could not be made). Without interactive boxes no dialog is made: Update makes the update check
// alone and tells its findings as text (the check's result), Open and Uninstall answer -1.
intptr_t Mgr_Run(OsWindow desktop, const ManagerRequest* request);
intptr_t Mgr_DialogProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t Mgr_FailureDialogProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The templates of the manager (109) and check progress (384) dialogs.
const OsDialogTemplate* Mgr_DialogTemplate();
const OsDialogTemplate* Mgr_ProgressTemplate();
// The record of a manager or failure dialog, or nullptr.
ManagerRecord* Mgr_GetRecord(OsWindow dialog);

// The record's life. Mgr_NewRecord allocates it for the request (nullptr without memory);
// Mgr_AttachControls ties it to the dialog and its controls (any may be 0; the list view is given
// its fonts, image list, column and list style by kind); Mgr_OnDestroy marks the marked widgets
// in their saved state and frees everything.
ManagerRecord* Mgr_NewRecord(const ManagerRequest* request, OsWindow desktop);
int32_t Mgr_AttachControls(ManagerRecord* record, OsWindow dialog, OsWindow title, OsWindow message, OsWindow list,
                           OsWindow selectAll, OsWindow button);
int32_t Mgr_OnInitDialog(OsWindow dialog, const ManagerRequest* request);
void Mgr_OnDestroy(ManagerRecord* record);
void Mgr_OnCommand(ManagerRecord* record, int32_t command);
void Mgr_OnNotify(ManagerRecord* record, OsListNotify* notice);
void Mgr_OnSize(ManagerRecord* record);

// ---- The list ----
void Mgr_Refill(ManagerRecord* record);
// The store widgets by kind and sub-mode: the number of items, or -1 after a store error.
int32_t Mgr_FillStoreWidgets(ManagerRecord* record);
int32_t Mgr_FillFolderWidgets(ManagerRecord* record);
int32_t Mgr_IsMarked(const ManagerRecord* record, int32_t widgetId);
int32_t Mgr_AddMarked(ManagerRecord* record, int32_t widgetId);
// The widget ids of the checked items (folder items left out).
int32_t Mgr_CheckedWidgets(const ManagerRecord* record, int32_t* ids, int32_t capacity);

// ---- Commands ----
int32_t Mgr_OpenChecked(ManagerRecord* record);
int32_t Mgr_Uninstall(ManagerRecord* record);
// The update check: 0 when updates were found (the dialog stays), 1 when the dialog may end. A
// check the watchdog ended is judged on what was answered by then; nothing new found while some
// widget could not be checked is told as a failed update, never as "no update needed".
int32_t Mgr_CheckForUpdates(ManagerRecord* record);
// The updates of the checked widgets: 1 done, 0 the dialog stays (declined, or the security view).
int32_t Mgr_RunUpdates(ManagerRecord* record);
int32_t Mgr_AfterUpdateAction(ManagerRecord* record);
int32_t Mgr_OnUpdateOk(ManagerRecord* record);
int32_t Mgr_OnUpdateCancel(ManagerRecord* record);
void Mgr_DropUpdateJobs(ManagerRecord* record);
void Mgr_ShowSecurityView(ManagerRecord* record);
// The failure dialog's record: a copy of the manager's in sub-mode 2 (nullptr without memory).
ManagerRecord* Mgr_InitFailureDialog(const ManagerRecord* record);

// The package address of an update with the user's name: "user=" and the name percent-encoded
// (every byte but the unreserved A-Z a-z 0-9 - . _ ~), after "?" or, when the address has a query
// already, after "&"; the address unchanged for an empty name.
std::string Mgr_BuildUpdateAddress(const std::string& address, const std::string& userName);

// ---- The progress dialog ----
// Fills the record, sets the message-box flag, starts the dialog's thread and waits until the
// dialog is up; the thread, or nullptr.
struct OsThread;
OsThread* Mgr_StartCheckProgress(CheckProgressRecord* progress, PlayerApp* app, OsWindow owner, int32_t textId,
                                 int32_t menuBar);
int32_t Mgr_CheckProgressThread(void* progress);
// Ends the dialog and its thread, clears the message-box flag.
void Mgr_EndCheckProgress(CheckProgressRecord* progress, OsThread* thread);
// Between steps on the UI thread: 1 to stop (cancelled or the dialog gone), else 0 after the bar
// is set and the desktop's pending messages are dispatched.
int32_t Mgr_UpdateCheckProgress(CheckProgressRecord* progress, int32_t percent);
void Mgr_PokeCheckProgress(CheckProgressRecord* progress);

// Makes the desktop's Open, Update and Uninstall commands run the manager (Desk_SetDialogOps).
void Mgr_InstallDesktopCommands();
