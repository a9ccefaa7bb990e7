// The desktop dialog: the player's visible main window, created once at start-up over the hidden main
// window and living until the player exits. It opens and closes the widget windows, restores those
// that were open at the last exit and saves their state at exit, hides and shows the player, and is
// the target of the private messages with which the rest of the player reaches the shell. The
// stored request with which a widget window is opened is also the widget's saved window state.
// Everything here runs on the one UI thread. The status icons and the background picture of
// widget-desktop mode are shell/desktop_status.h's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os_window.h"
#include "shell/os_services.h"

struct DeskStatus;
struct PlayerApp;
struct WidgetStore;

// Messages of the desktop dialog (beside those of shell/player_app.h).
constexpr uint32_t WM_DESK_OPENWIDGET = 0x8001;
constexpr uint32_t WM_DESK_ACTIVATE = 0x8002;      // wParam: the activation value, 0 when posted internally
constexpr uint32_t WM_DESK_NOTIFY = 0x8004;        // wParam: a widget window to close
constexpr uint32_t WM_DESK_CONTEXTMENU = 0x8005;   // wParam 0 widget menu; lParam: address of the screen point
constexpr uint32_t WM_DESK_IGNORED = 0x8008;
constexpr uint32_t WM_DESK_CONNSTATE_FIRST = 0x8009;  // 0x8009-0x800F: connection-count notices
constexpr uint32_t WM_DESK_CONNSTATE_LAST = 0x800F;
constexpr uint32_t WM_DESK_RESTARTTIMER = 0x8011;
constexpr uint32_t WM_DESK_ACTIVATEWIDGET = 0x8013;
constexpr uint32_t WM_DESK_INDICATOR_FIRST = 0x8014;  // 0x8014-0x8019: status-icon values
constexpr uint32_t WM_DESK_INDICATOR_LAST = 0x8019;
// wParam of WM_DESK_OPENWIDGET: the handler frees lParam (a heap block), or only reads it.
constexpr uintptr_t DESK_OPEN_FREE = 0;
constexpr uintptr_t DESK_OPEN_BORROWED = 1;
// The desktop's Float command (WM_COMMAND id).
constexpr uintptr_t DESK_CMD_FLOAT = 0x8034;

// The request that opens a widget window, which is also the widget's saved window state: a stored
// block of 812 bytes, 32-bit little-endian integers at fixed offsets.
struct WidgetOpenRequest {
  char16_t tag[32];             // "KvWP10" when saved; the rest zero
  int32_t placements[4][4];     // left, top, right, bottom by placement slot
  int32_t hasPlacements;        // 1: placements, mode and order are valid
  int32_t mode;                 // WWIN_MAXIMIZED, WWIN_FLOATING or WWIN_DOCKED
  int32_t order;
  int32_t widgetIndex;
  int32_t widgetKey;
  int32_t moreFollow;           // 1 when more widgets of the same batch follow
  int32_t sequence;             // place in the batch, 0 for the first
  int32_t maxWidth;
  int32_t maxHeight;
  char16_t packagePath[260];
  int32_t securityMark;
  int32_t packageSize;
  uint8_t reserved[812 - 692];
};
static_assert(sizeof(WidgetOpenRequest) == 812, "the stored block");
static_assert(offsetof(WidgetOpenRequest, hasPlacements) == 128 && offsetof(WidgetOpenRequest, maxWidth) == 156 &&
                  offsetof(WidgetOpenRequest, packagePath) == 164 && offsetof(WidgetOpenRequest, packageSize) == 688,
              "stored offsets");

// Lets the desktop redraw what it shows of the widgets' state.
void Desk_RedrawState(PlayerApp* app);

// ---- What the installation flows use of the desktop ----
// The store key of an installed widget (the key its open request carries).
int32_t Desk_GetWidgetKeyById(OsWindow dialog, int32_t widgetId);
// The desktop's message with the extension library's questions and notes: wParam 0 restricted
// (string 391), 1 "Start %s ?" (string 396; the answer word of the application object set to 1 on
// Yes), 2 "Could not start %s." (string 397); lParam the program's name (UTF-8) or 0.
constexpr uint32_t WM_DESK_HOSTEXT = 0x8007;

// ---- The desktop dialog ----
constexpr size_t DESK_STATE_BYTES = 812;  // the stored block
inline constexpr char16_t DESK_STATE_TAG[] = u"KvWP10";

// The dialog's timers: the one-second tick and the compaction after a burst of restart requests.
constexpr uintptr_t DESK_TIMER_TICK = 12;
constexpr uint32_t DESK_TICK_MS = 1000;
constexpr uintptr_t DESK_TIMER_COMPACT = 13;
constexpr uint32_t DESK_COMPACT_MS = 500;

// Desktop states.
enum : int32_t { DESK_STATE_INIT = 1, DESK_STATE_READY = 2, DESK_STATE_CLOSING = 4 };

// What Hide remembers for Show.
struct DeskHideMemory {
  OsWindow dialog;
  int32_t floatingCount;   // floating and float-pending widget windows hidden
  int32_t reserved;
  int32_t dockWasActive;   // 1 when the dock bar had the focus
  int32_t dockFocusIndex;  // the focused dock entry
  OsWindow focused;        // the focused widget window
};

// What a message box (flag 2) or a modal dialog (flag 8) found of the dock bar when it opened.
struct DeskModalDockMemory {
  int32_t dockWasActive;  // 1 when the dock bar was the active window
  int32_t entry;          // the focused dock entry then, -1 none
};

// One per desktop dialog, zero-filled at creation, in the dialog's user-data word.
struct DesktopRecord {
  PlayerApp* application;    // not owned
  WidgetStore* store;        // not owned
  int32_t state;             // DESK_STATE_*
  intptr_t background;       // background bitmap, owned (0 until the desktop draws one)
  int32_t backgroundWidth;
  int32_t backgroundHeight;
  DeskHideMemory hide;
  int32_t hiddenWithRestore; // 1 between Hide and Show
  int32_t nameBarWasVisible;
  int32_t boxOpenAtLastPost; // widget-desktop mode: a message box was open at the last internal post
  int32_t argumentOwed;      // a post of WM_DESK_OPENARG waits for a widget to finish starting
  int32_t toReopen;          // widgets restored at start, and how many of them opened
  int32_t reopened;
  int32_t dialupCountdown;   // ms until the dial-up connection is released, 0 off
  int32_t connWatches[5];    // 1 while the connection-count notice of kind i is registered
  int32_t netAccess;         // the "Allow network access" switch the menus show and toggle
  intptr_t menuBar;          // the soft-key menu bar (platform/os_menu.h), 0 none
  intptr_t contextMenu;      // an open context menu, 0 none
  int32_t managerRuns;       // manager dialogs asked for (the dialogs themselves are the widget manager's)
  int32_t lastManagerKind;
  DeskStatus* status;        // the status icons and their watches (shell/desktop_status.h), owned
  DeskModalDockMemory modalDock[2];  // for flag 2 and for flag 8 (App_SetModalDockState)
};

// The stored block, written and read byte for byte (32-bit little-endian integers, UTF-16LE text).
void Desk_EncodeOpenRequest(const WidgetOpenRequest* request, uint8_t out[DESK_STATE_BYTES]);
void Desk_DecodeOpenRequest(const uint8_t bytes[DESK_STATE_BYTES], WidgetOpenRequest* request);
// The request the desktop builds for a newly installed or chosen widget: floating, no placements.
void Desk_InitOpenRequest(WidgetOpenRequest* request, int32_t widgetIndex, int32_t widgetKey);

// The store's callbacks for a widget's saved state. The record owns the value it holds (a heap
// WidgetOpenRequest): copy writes the block (with no buffer: its size; -8 for another size), alloc
// makes a new value from the bytes (-6 without memory, -8 for another size), release frees it.
int32_t Desk_CopyStateCallback(void* context, intptr_t value, uint8_t* buffer, int32_t size);
int32_t Desk_AllocStateCallback(void* context, intptr_t* value, const uint8_t* bytes, int32_t size);
void Desk_ReleaseStateCallback(void* context, intptr_t value);
// A widget's saved state: 0 with *out filled (all zero when none was saved yet), or the store's error.
int32_t Desk_ReadSavedState(WidgetStore* store, int32_t widgetId, WidgetOpenRequest* out);
// Writes it: 0, or the store's error.
int32_t Desk_WriteSavedState(WidgetStore* store, int32_t widgetId, const WidgetOpenRequest* state);
// The package a widget was installed from, kept in its saved state (path of at most 259 units).
int32_t Desk_GetSavedPackageInfo(WidgetStore* store, int32_t widgetId, char16_t* path, int32_t capacity,
                                 int32_t* size);
int32_t Desk_SetSavedPackageInfo(WidgetStore* store, int32_t widgetId, const char16_t* path, int32_t size);
int32_t Desk_GetSecurityMark(WidgetStore* store, int32_t widgetId);
int32_t Desk_SetSecurityMark(WidgetStore* store, int32_t widgetId, int32_t mark);

// The order in which the saved states of a restore are opened: indexes into `orders` (the saved
// orders of the n states kept, in read order), written to `sequence`, and the new order of each in
// `newOrders`. A complete set 0..n-1 opens from the highest saved order down; any other in read
// order with new orders n-1 down to 0.
void Desk_RestoreSequence(const int32_t* orders, int32_t n, int32_t* sequence, int32_t* newOrders);

// Where Tile puts windows of the given sizes (in placing order) in the area: their top-left corners.
void Desk_TilePositions(const AppRect* area, const int32_t* widths, const int32_t* heights, int32_t n,
                        int32_t* xs, int32_t* ys);
// Cascade's step for the screen class (7 on the small classes, 15 on the large ones).
int32_t Desk_CascadeStep(int32_t screenClass);

// Desk_Create and Desk_ActivateMessageBoxes are declared with the start-up's calls in
// shell/player_app.h.
intptr_t Desk_DialogProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
DesktopRecord* Desk_GetRecord(OsWindow dialog);
// Posts WM_DESK_OPENARG for a pending argument unless a widget is still starting (then it is owed).
void Desk_QueueArgument(PlayerApp* app);
void Desk_ShowAllWidgets(PlayerApp* app, OsWindow activate);
void Desk_Dock(PlayerApp* app, OsWindow window, int32_t flags);
void Desk_Float(PlayerApp* app, OsWindow window);
void Desk_Maximize(PlayerApp* app, OsWindow window);
void Desk_CloseWidget(OsWindow dialog, OsWindow window);
void Desk_CloseFocusedWidget(OsWindow dialog);
// Reopens the widgets open at the last exit: how many, or -1 for a store error.
int32_t Desk_RestoreWidgets(OsWindow dialog);
void Desk_SaveWidgetStates(OsWindow dialog);
void Desk_Tile(OsWindow dialog);
void Desk_Cascade(OsWindow dialog);
void Desk_Hide(OsWindow dialog);
// The dock bar around a message box (flag 2, only while no modal dialog is open) and a modal dialog
// (flag 8): set, it remembers whether the dock bar was active and its focused entry, and a modal
// dialog hides the bar; cleared, a maximised widget is shown again with its frame, else (for flag 8)
// the bar and the floating widgets come back, and the focus goes back to the remembered entry (or
// the nearest lower one left) or, after a dialog the dock bar did not have, to a widget the dock
// bar asks for. Installed as the flags' change hook by the desktop dialog.
void App_SetModalDockState(PlayerApp* app, uint32_t flag, int32_t oldValue, int32_t newValue);
void Desk_Show(OsWindow dialog);
void Desk_Exit(OsWindow dialog);
// The start-document key of a widget window: kernel random bytes; 0 when none could be drawn.
uint32_t Desk_DrawStartKey();
