// The desktop dialog's window, its initialisation and exit, and its message dispatch: opening and
// closing widget windows, the display-mode changes, the one-second tick and the compaction timer,
// the extension library's questions and the raising of open message boxes.
#include "shell/desktop_dialog.h"

#include <cstdio>
#include <cstring>

#include "browser/browser.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_socket.h"
#include "foundation/port/wide_text.h"
#include "platform/os_dialog.h"
#include "platform/os_menu.h"
#include "platform/os_registry.h"
#include "platform/os_window_tree.h"
#include "shell/about_dialog.h"
#include "shell/banner_strip.h"
#include "shell/connection.h"
#include "shell/desktop_install.h"
#include "shell/desktop_status.h"
#include "shell/dock_bar.h"
#include "shell/menus.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/settings.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"
#include "shell/virtual_pointer.h"
#include "shell/widget_manager.h"
#include "shell/widget_modes.h"
#include "shell/widget_window.h"
#include "shell/widget_windows.h"
#include "widgets/store_object.h"
#include "widgets/widget_folders.h"
#include "widgetpkg/hostext_binding.h"

namespace {

// The name also serves as a type check: Desk_GetRecord compares a window's class with it before it
// takes the window data for a DesktopRecord.
const char DESK_CLASS[] = "KvBWidgetDesk";
constexpr uint32_t WM_SETTINGCHANGE = 0x001A;
constexpr uint32_t WM_MOUSE_FIRST = 0x0200, WM_MOUSE_LAST = 0x0205, WM_MBUTTONDOWN = 0x0207,
                   WM_MBUTTONUP = 0x0208, WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t VK_ESCAPE = 27, VK_LEFT = 37, VK_DOWN = 40;
// Docking, floating and maximizing all send this one code; the docked field of the entry tells the
// dock bar which way the widget goes.
constexpr uintptr_t DOCK_UPDATE_MODE = DOCK_UPDATE_DOCK;
// The desktop's window style bit the dialog adds at creation.
constexpr uint32_t DESK_STYLE_BIT = 0x10000;
constexpr uint32_t DESK_BACKGROUND = 0xFFFFFF;

// Set while the argument of the program's own command line waits: when it opens nothing and no
// widget is open, the player has nothing to show and ends with status 1.
bool g_startArgument = false;

// Null when the window is not the desktop or its record has been given back already, so callers
// drop out instead of working on a closed desktop.
PlayerApp* AppOf(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  return rec != nullptr ? rec->application : nullptr;
}

// The pending mode counts as the mode itself here and in the two tests below, so a widget already
// on its way there is not sent the same command again.
bool IsFloatingMode(int32_t mode) {
  return static_cast<uint32_t>(mode) == WWIN_FLOATING || static_cast<uint32_t>(mode) == WWIN_FLOAT_PENDING;
}
bool IsDockedMode(int32_t mode) {
  return static_cast<uint32_t>(mode) == WWIN_DOCKED || static_cast<uint32_t>(mode) == WWIN_DOCK_PENDING;
}
bool IsMaximizedMode(int32_t mode) {
  return static_cast<uint32_t>(mode) == WWIN_MAXIMIZED || static_cast<uint32_t>(mode) == WWIN_MAXIMIZE_PENDING;
}

// The message is sent, not posted, because the entries passed in live on the caller's stack and
// must outlast the dock bar's handling. Without a dock bar nothing happens.
void SendDock(PlayerApp* app, uintptr_t code, DockEntryInfo* info) {
  if (app->dockBar != 0) Os_SendMessage(app->dockBar, WM_DOCK_UPDATE, code, reinterpret_cast<intptr_t>(info));
}

DockEntryInfo EntryFor(OsWindow window, int32_t docked, intptr_t last) {
  DockEntryInfo info{};
  info.docked = docked;
  info.window = window;
  info.key = Wwin_GetWidgetKey(window);
  info.noRelayout = last;
  return info;
}

// ---- Opening ----

intptr_t OpenWidget(OsWindow dialog, DesktopRecord* rec, uintptr_t wParam, intptr_t lParam) {
  // Only the ownership codes up to DESK_OPEN_BORROWED are taken, and a null request is refused
  // before anything is read from it.
  if (wParam > DESK_OPEN_BORROWED || lParam == 0) return 0;
  WidgetOpenRequest request;
  std::memcpy(&request, reinterpret_cast<const void*>(lParam), sizeof request);
  // The request was copied above, so an owned block can go back now and no later exit has to think
  // of it. Requests still in the queue at the end are freed by Desk_Exit instead, which gives each
  // block one release.
  if (wParam == DESK_OPEN_FREE) Ui_FreeBlock(reinterpret_cast<void*>(lParam));
  PlayerApp* app = rec->application;
  OsWindow window = 0;
  bool opened = false;
  // The block runs once; every break leaves opened false and leads to the shared failure handling
  // below it.
  do {
    // A negative index stands for a folder, which has no record in the store: the lookup is
    // skipped and the size comes from the folder's own settings.
    const bool folder = request.widgetIndex < 0;
    if (!folder) {
      WidgetRecord* record = nullptr;
      if (rec->store == nullptr || Wst_FindWidgetById(rec->store, request.widgetIndex, &record) != 0) break;
    }
    // A widget that has a window already is not opened a second time. This counts as a failed
    // opening, so the last request of a batch still ends the wait cursor below.
    if (Wwin_FindByWidgetIndex(app, request.widgetIndex) != 0) break;
    const uint32_t key = Desk_DrawStartKey();
    if (key == 0) break;
    app->openingIndex = request.widgetIndex;
    app->openingKey = request.widgetKey;
    int32_t width = 0, height = 0;
    if (folder) {
      width = Wgt_GetIniWidth(static_cast<uint32_t>(request.widgetIndex));
      height = Wgt_GetIniHeight(static_cast<uint32_t>(request.widgetIndex));
    } else if (request.hasPlacements != 0) {
      // Each placement is left, top, right, bottom: 100, 50, 420, 290 gives a window of 320 by
      // 240. The current slot chooses which of the four saved placements applies now.
      const int32_t* p = request.placements[Wwin_CurrentSlot(app)];
      width = p[2] - p[0];
      height = p[3] - p[1];
    } else {
      // A widget without a saved place starts over the work area until its configured size
      // arrives with its first load (a window of no size would never be shown).
      AppRect area{};
      App_GetWorkArea(&area);
      width = area.right - area.left;
      height = area.bottom - area.top;
    }
    const WidgetOpenArgs args{request.widgetIndex, request.widgetKey, static_cast<intptr_t>(key)};
    window = App_OpenWidgetWindow(app, &args, width, height, 0);
    if (window == 0) break;
    DockEntryInfo info{};
    info.docked = static_cast<uint32_t>(request.mode) == WWIN_DOCKED ? 1 : 0;
    info.window = window;
    info.key = folder ? request.widgetIndex : request.widgetKey;
    Wwin_SetOpenRequest(window, -1, -1, -1, &request, &info);
    // The saved mode is applied at once only when no other widget is still loading.
    if (Wwin_FindOtherLoading(window) == 0) Wwin_ApplySavedMode(window);
    if (request.hasPlacements == 0 && !folder) {
      AppRect area{};
      App_GetWorkArea(&area);
      // OS_SWP_NOSIZE makes the two zero sizes meaningless: the window only moves to the corner of
      // the work area and keeps the size it was created with.
      Os_SetWindowPos(window, 0, area.left, area.top, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
    }
    if (request.hasPlacements != 0) {
      const int32_t slot = Wwin_CurrentSlot(app);
      const uint32_t mode = static_cast<uint32_t>(request.mode);
      // A widget saved as maximized is also moved when its window is floating at this point, so
      // its floating frame lies at the saved place. Other modes leave the window where it is.
      if (mode == WWIN_FLOATING ||
          (mode == WWIN_MAXIMIZED && static_cast<uint32_t>(Wwin_GetMode(window)) == WWIN_FLOATING)) {
        const int32_t* p = request.placements[slot];
        const AppRect rect{p[0], p[1], p[2], p[3]};
        Wwin_MoveWithFrame(window, &rect);
      }
      // All four slots are filled, not just the current one, so the window also has its saved
      // place for the slots that are not in use now. A slot for which the window gives no
      // placement is skipped.
      for (int32_t s = 0; s < 4; ++s) {
        if (AppRect* placement = Wwin_GetPlacement(window, s)) {
          const int32_t* p = request.placements[s];
          *placement = AppRect{p[0], p[1], p[2], p[3]};
        }
      }
    }
    // The last request of a batch marks its window as the one that ends the start-up; if that
    // window is closed while still marked, Desk_CloseWidget does the closing steps of the start-up
    // in its place.
    if (request.moreFollow == 0) Wwin_SetStartupFlag(window, 1);
    // With a start-up option other than 0, App_PrepareConnection may show the countdown and the
    // communication error for this window without being forced. Only the request with sequence 0
    // is given the option here.
    if (request.sequence == 0) Wwin_SetStartupOption(window, 1);
    opened = true;
  } while (false);
  if (opened) return 1;
  // When the last request of a batch fails, no later one can finish the start-up, so the wait
  // cursor is ended and the desktop activated here. A failure with more to follow leaves that to
  // the later requests.
  if (request.moreFollow == 0) {
    if (window != 0) Wwin_SetStartupFlag(window, 0);
    App_WaitCursor(0);
    Os_PostMessage(dialog, WM_DESK_ACTIVATE, 0, 0);
  }
  return 0;
}

// ---- The extension library's questions ----

intptr_t HostextNote(PlayerApp* app, uintptr_t wParam, intptr_t lParam) {
  const char* program = reinterpret_cast<const char*>(lParam);
  char16_t name[256] = {};
  if (program != nullptr) {
    // At most 255 bytes are converted. UTF-8 never yields more UTF-16 units than it has bytes, so
    // the text and its terminator fit the 256 units of name.
    size_t n = 0;
    while (n < 255 && program[n] != 0) ++n;
    Cs_Utf8ToWideBuf(program, static_cast<int32_t>(n), name, 256);
  }
  switch (wParam) {
    case 0: Ui_MessageBox(app->mainDialog, UI_KIND_WARNING, 391, nullptr, nullptr, nullptr, 0); break;
    // The answer travels through hostextAnswer, since the message returns 1 in every case. Only a
    // yes writes it; any other answer leaves the value as it was.
    case 1:
      if (Ui_MessageBox(app->mainDialog, UI_KIND_CONFIRM, 396, nullptr, name, nullptr, 0) == UI_ANSWER_YES)
        app->hostextAnswer = 1;
      break;
    case 2: Ui_MessageBox(app->mainDialog, UI_KIND_WARNING_ARG, 397, nullptr, name, nullptr, 0); break;
    default: break;
  }
  return 1;
}

// ---- Timers ----

void CompactTimer(OsWindow dialog) {
  Os_KillTimer(dialog, DESK_TIMER_COMPACT);
  Mem_Compact();
}

// Receives every timer message that is not the compaction timer's. The timer is armed again before
// the work, so the tick goes on until Desk_Exit or a failed initialisation kills it.
void Tick(OsWindow dialog, DesktopRecord* rec) {
  PlayerApp* app = rec->application;
  Os_SetTimer(dialog, DESK_TIMER_TICK, DESK_TICK_MS);  // the platform's timers are one-shot
  const bool hidden = App_TestUiFlags(app, UI_HIDDEN) != 0;
  // The location device's countdown is the word the extension library re-arms.
  Wjs_CountDownHostextLocation(hidden ? 1 : 0);
  // Milliseconds left until the connection is released, with 0 meaning no countdown. From 3000 the
  // ticks leave 2000, 1000 and 0, and the third one releases. While the player is hidden the rest
  // is dropped first: 3000 becomes 0, then -1000, and the release comes at this very tick.
  int32_t& left = rec->dialupCountdown;
  if (left != 0) {
    if (hidden) left = 0;
    left -= 1000;
    if (left <= 0) {
      left = 0;
      Conn_Release(&app->conn);
    }
  }
  Desk_StatusTick(dialog);
}

// ---- Initialisation and exit ----

void DestroyBars(PlayerApp* app, DesktopRecord* rec) {
  // Each handle is set to 0 once its window is gone, so that SendDock and the other users find no
  // bar instead of a dead one. The record may be null, as it is when Initialise could not allocate
  // it.
  Banner_Destroy(app);
  if (app->dockBar != 0) Os_DestroyWindow(app->dockBar);
  app->dockBar = 0;
  if (app->pointerWindow != 0) Os_DestroyWindow(app->pointerWindow);
  app->pointerWindow = 0;
  if (rec != nullptr && rec->menuBar != 0) Os_DestroyMenuBar(reinterpret_cast<OsMenuBar*>(rec->menuBar));
  if (rec != nullptr) rec->menuBar = 0;
}

intptr_t Initialise(OsWindow dialog, PlayerApp* app) {
  if (app == nullptr) return 0;
  // Cleared before anything can fail, because the failure path calls DestroyBars, which destroys
  // whatever these handles name.
  app->dockBar = 0;
  app->pointerWindow = 0;
  AppRect area{};
  App_GetWorkArea(&area);
  auto* rec = static_cast<DesktopRecord*>(App_AllocOrQuit(sizeof(DesktopRecord)));
  // Each stage below runs only while ok holds, so one block at the end can undo the work of
  // whichever stage failed.
  bool ok = rec != nullptr;
  if (ok) {
    std::memset(rec, 0, sizeof *rec);
    rec->application = app;
    rec->store = app->store;
    rec->state = DESK_STATE_INIT;
    rec->netAccess = app->settings.netAccess;
    // From the next line on Desk_GetRecord finds the record, so the bars and boxes made below can
    // already send messages to the desktop and have them handled.
    app->mainDialog = dialog;
    Os_SetWindowData(dialog, reinterpret_cast<intptr_t>(rec));
    rec->modalDock[0] = rec->modalDock[1] = DeskModalDockMemory{0, -1};
    App_SetUiFlagChangeHook(App_SetModalDockState);
    rec->menuBar = reinterpret_cast<intptr_t>(Menu_CreateBar(dialog, MENU_BAR_MAIN));
    ok = rec->menuBar != 0 && Desk_LoadStatusImages(0, rec) == 0;
  }
  if (ok) {
    // The dock bar and the virtual pointer before any widget window opens; a bar that cannot be
    // made leaves the desktop without one.
    Dock_Create(app, dialog);
    Vptr_Create(app, dialog);
    // The desktop takes the UI mode of the settings: its background is read and the dock bar told.
    Desk_ApplyUiMode(dialog, dialog, 1, 1);
  }
  if (ok) {
    // Started before the packages are installed, so the tick keeps running while one of their
    // questions is open.
    Os_SetTimer(dialog, DESK_TIMER_TICK, DESK_TICK_MS);
    Desk_InstallPendingPackages(dialog);
    Desk_InstallContentPackages(dialog, app->store, app->policy);
    // The player closed while a start-up question was open (Ctrl+Q, SIGTERM, the window's close):
    // the desktop's Exit has run inside the box's loop and given its record back.
    if (Desk_GetRecord(dialog) != rec) return 0;
    // A negative result is a failure of the whole desktop; restoring no widgets at all is not.
    ok = Desk_RestoreWidgets(dialog) >= 0;
  }
  // The window data is cleared before the record is freed, so late messages find no desktop. The
  // main window's close is posted, not sent, which lets Desk_Create destroy the dialog first.
  if (!ok) {
    DestroyBars(app, rec);
    Os_KillTimer(dialog, DESK_TIMER_TICK);
    Desk_FreeStatus(rec);
    Os_SetWindowData(dialog, 0);
    Ui_FreeBlock(rec);
    if (app->mainDialog == dialog) app->mainDialog = 0;
    if (app->mainWindow != 0) Os_PostMessage(app->mainWindow, OS_MSG_CLOSE, 0, 0);
    return 0;
  }
  Os_RegBeginBatch();  // the watched keys that are not there yet are made in one write
  // Kinds 0 to 4 are watched, each with its own message: the modem, kind 2, reports as
  // WM_DESK_CONNSTATE_FIRST + 2. The result is kept because Desk_Exit stops only the watches that
  // were really started.
  for (int32_t kind = 0; kind < 5; ++kind)
    rec->connWatches[kind] = Conn_Watch(kind, dialog, WM_DESK_CONNSTATE_FIRST + static_cast<uint32_t>(kind)) == 1;
  Os_RegEndBatch();
  // Set before the argument is queued, since the handler of WM_DESK_OPENARG reads the flag to tell
  // the command line's argument from later ones.
  if (app->pendingArgument == 1) g_startArgument = true;
  Desk_QueueArgument(app);
  Os_PostMessage(dialog, WM_DESK_ACTIVATE, 0, 0);
  Banner_Create(app, dialog);
  rec->state = DESK_STATE_READY;
  return 1;
}

// ---- Keys and activation ----

intptr_t OnKeyDown(PlayerApp* app, DesktopRecord* rec, uintptr_t key) {
  // The range 37 to 40 is the four arrow keys. They lead from the bare desktop to the first
  // floating widget or, when there is none, to the dock bar.
  if (key >= VK_LEFT && key <= VK_DOWN) {
    if (OsWindow first = Wwin_FindOtherFloating(app, 0)) Os_SetActiveWindow(first);
    else if (app->dockBar != 0) Os_PostMessage(app->dockBar, WM_DOCK_FOCUS, 0, 0);
    return 1;
  }
  // The soft keys reach the menu bar also when it does not have the focus.
  if (rec->menuBar != 0) Os_MenuBarHandleKey(reinterpret_cast<OsMenuBar*>(rec->menuBar), static_cast<uint32_t>(key));
  return 1;
}

void ActivateWidget(PlayerApp* app) {
  if (Wwin_AllHidden(app) != 0) {
    if (app->dockBar != 0) Os_PostMessage(app->dockBar, WM_DOCK_FOCUS, 0, 0);
    return;
  }
  OsWindow target = app->lastActiveWidget;
  // The widget active last may be gone or docked by now; then the previous floating one is taken.
  // A maximized widget is kept as the target.
  if (Wwin_GetRecord(target) == nullptr || IsDockedMode(Wwin_GetMode(target)))
    target = Wwin_FindPreviousFloating(app, target);
  if (target != 0) Os_SetActiveWindow(target);
}

void OnScreenChange(PlayerApp* app, bool settingChange) {
  const int32_t orientation = App_GetOrientation();
  GdiPort_SetScreenMetrics(&app->gdiPort);
  // A size message only records the orientation, and so does a settings change that did not turn
  // the screen. The screen metrics above are renewed in every case.
  if (!settingChange || orientation == app->orientation) {
    app->orientation = orientation;
    return;
  }
  app->orientation = orientation;
  const bool modal = App_TestUiFlags(app, UI_MODAL_DIALOG) != 0;
  for (int32_t i = 0, n = Wwin_Count(app); i < n; ++i) {
    const OsWindow window = Wwin_GetAt(app, i);
    if (static_cast<uint32_t>(Wwin_GetMode(window)) != WWIN_MAXIMIZED) continue;
    const OsWindow active = Os_GetActiveWindow();
    // A maximized widget also counts as active when its frame window holds the activation.
    const bool isActive = active == window || (active != 0 && active == Wwin_GetMaxFrame(window));
    // The maximize command is sent again to a widget that is maximized already, so it is laid out
    // for the turned screen. It gets 0 only when it is active and no modal dialog is open.
    Os_SendMessage(window, OS_MSG_COMMAND, WWIN_MAXIMIZED, isActive && !modal ? 0 : 1);
  }
}

}  // namespace

// The gate to the desktop's state: null for a dead window, for one of another class, and for a
// desktop whose record was given back, since its window data is then 0.
DesktopRecord* Desk_GetRecord(OsWindow dialog) {
  if (dialog == 0 || Os_IsWindow(dialog) == 0) return nullptr;
  char name[32];
  if (Os_GetWindowClass(dialog, name, sizeof name) <= 0 || std::strcmp(name, DESK_CLASS) != 0) return nullptr;
  return reinterpret_cast<DesktopRecord*>(Os_GetWindowData(dialog));
}

intptr_t Desk_DialogProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Handled before the record is looked up, because this message creates it; its lParam carries
  // the application object.
  if (message == OS_MSG_INITDIALOG) return Initialise(dialog, reinterpret_cast<PlayerApp*>(lParam));
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr) return 0;
  PlayerApp* app = rec->application;
  switch (message) {
    case WM_DESK_OPENWIDGET: return OpenWidget(dialog, rec, wParam, lParam);
    case WM_DESK_ACTIVATE: return Desk_OnActivateMenu(dialog, wParam);
    case WM_DESK_SHOW:
      if (lParam != DESK_SHOW_CODE) return 0;
      Desk_Show(dialog);
      return 1;
    case WM_DESK_NOTIFY:
      if (wParam == 0) return 0;
      Desk_CloseWidget(dialog, static_cast<OsWindow>(wParam));
      return 1;
    case WM_DESK_CONTEXTMENU:
      return Desk_OnContextMenu(app, rec->store, wParam, reinterpret_cast<const OsPoint*>(lParam));
    case WM_DESK_OPENARG: {
      const int32_t opened = Desk_OnOpenArgument(dialog);
      if (g_startArgument && opened == 0 && Wwin_Count(app) == 0) {
        std::fprintf(stderr, "tobrel: no widget is open; ending\n");
        Os_PostQuitMessage(1);
      }
      // Cleared after the first argument, so that a later one that opens nothing does not end the
      // player.
      g_startArgument = false;
      return 1;
    }
    case WM_DESK_HOSTEXT: return HostextNote(app, wParam, lParam);
    case WM_DESK_IGNORED: return 1;
    case WM_DESK_SOCKET:
      Brw_Wake(&app->browser);
      return 1;
    case WM_DESK_RESTARTTIMER:
      // A restart pushes the compaction back: memory is compacted only when DESK_COMPACT_MS have
      // passed without another restart.
      Os_KillTimer(dialog, DESK_TIMER_COMPACT);
      Os_SetTimer(dialog, DESK_TIMER_COMPACT, DESK_COMPACT_MS);
      return 1;
    case WM_DESK_SESSION: return 0;
    case WM_DESK_ACTIVATEWIDGET:
      ActivateWidget(app);
      return 1;
    case OS_MSG_TIMER:
      if (wParam == DESK_TIMER_COMPACT) CompactTimer(dialog);
      else Tick(dialog, rec);
      return 1;
    case OS_MSG_COMMAND: return Desk_OnCommand(dialog, static_cast<uint32_t>(wParam & 0xFFFF), lParam);
    case OS_MSG_INITMENUPOPUP:
      Desk_OnInitMenuPopup(app, rec->store, reinterpret_cast<OsMenu*>(wParam), static_cast<uint32_t>(lParam));
      return 1;
    case OS_MSG_ACTIVATE:
      // A zero low word, which means the window is losing the activation, posts nothing. Posting
      // lets the activation finish before the desktop reacts to it.
      if ((wParam & 0xFFFF) != 0) Os_PostMessage(dialog, WM_DESK_ACTIVATE, wParam, 0);
      return 0;
    case OS_MSG_SIZE:
    case WM_SETTINGCHANGE:
      if (rec->state < 3) OnScreenChange(app, message == WM_SETTINGCHANGE);
      return 0;
    case OS_MSG_KEYDOWN: return OnKeyDown(app, rec, wParam);
    case OS_MSG_KEYUP:
    case OS_MSG_SHOWWINDOW:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL: return 1;
    default:
      if (message >= WM_MOUSE_FIRST && message <= WM_MOUSE_LAST) return 1;
      // The notices asked for with Conn_Watch are accepted here without further action.
      if (message >= WM_DESK_CONNSTATE_FIRST && message <= WM_DESK_CONNSTATE_LAST) return 1;
      if (message >= WM_DESK_INDICATOR_FIRST && message <= WM_DESK_INDICATOR_LAST) {
        Desk_OnIndicatorNotice(dialog, message);
        return 1;
      }
      return 0;
  }
}

namespace {

intptr_t DeskWndProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Nothing is set up at creation: Desk_Create sends the initialisation itself once the window
  // exists.
  if (message == OS_MSG_CREATE) return 0;
  if (message == OS_MSG_PAINT) {
    // Widget-desktop mode draws its background and status icons; otherwise the plain face.
    const DesktopRecord* desk = Desk_GetRecord(window);
    if (desk != nullptr && desk->status != nullptr && desk->application->uiModeInEffect == 1) {
      Desk_OnPaint(window);
      return 0;
    }
    OsRect box{};
    if (OsDc* dc = Os_BeginPaint(window, &box)) {
      OsRect client{};
      Os_GetClientRect(window, &client);
      Os_FillRect(dc, &client, DESK_BACKGROUND);
      Os_EndPaint(window, dc);
    }
    return 0;
  }
  if (message == OS_MSG_DESTROY) {
    // A dialog torn down without Exit still gives its record back.
    if (DesktopRecord* rec = Desk_GetRecord(window)) {
      // Reached only while the window still has its record. Desk_Exit and a failed Initialise set
      // the window data to 0, so neither leads to a second release here.
      DestroyBars(rec->application, rec);
      if (rec->application->mainDialog == window) rec->application->mainDialog = 0;
      Desk_FreeStatus(rec);
      Os_SetWindowData(window, 0);
      Ui_FreeBlock(rec);
    }
    return 0;
  }
  return Desk_DialogProc(window, message, wParam, lParam);
}

}  // namespace

OsWindow Desk_Create(PlayerApp* app) {
  // The class is registered on the first call only, and the result is kept for later calls, a
  // failure included.
  static const int32_t registered = Os_RegisterWindowClass(DESK_CLASS, DeskWndProc);
  if (registered == 0 || app == nullptr) return 0;
  // The commands and dialogs are installed before the window is made, because its initialisation
  // already installs packages and restores widgets.
  Mgr_InstallDesktopCommands();
  Desk_InstallShellDialogs();
  char title[64] = {};
  const char16_t* text = App_GetString(STR_TITLE);
  Cs_WideToUtf8Buf(text, static_cast<int32_t>(std::char_traits<char16_t>::length(text)), title, sizeof title);
  int32_t width = 0, height = 0;
  App_GetScreenSize(&width, &height);
  // The desktop covers the screen below everything the widgets show.
  OsWindow dialog = Os_CreateWindowEx(0, DESK_CLASS, title, OS_WS_POPUP, 0, 0, width, height, app->mainWindow, 0);
  if (dialog == 0) return 0;
  Os_SetWindowStyle(dialog, Os_GetWindowStyle(dialog) | DESK_STYLE_BIT);
  // Called directly, so its result is known here. On 0 the record has been given back already, and
  // destroying the window finds nothing more to free.
  if (Desk_DialogProc(dialog, OS_MSG_INITDIALOG, 0, reinterpret_cast<intptr_t>(app)) == 0) {
    Os_DestroyWindow(dialog);
    return 0;
  }
  // The desktop lies under the widget windows (they are owned by it) and is active while no
  // widget is; its place and size are the UI mode's.
  Os_ShowWindow(dialog, OS_SW_SHOW);
  Os_SetActiveWindow(dialog);
  Os_SetFocus(dialog);
  return dialog;
}

// Posts the waiting argument, or notes it as owed while a widget is still starting up.
// Desk_CloseWidget calls this again after it ends a start-up, so an owed argument gets another
// chance then.
void Desk_QueueArgument(PlayerApp* app) {
  if (app == nullptr) return;
  DesktopRecord* rec = Desk_GetRecord(app->mainDialog);
  if (rec == nullptr) return;
  if (app->pendingArgument != 1) {
    rec->argumentOwed = 0;
    return;
  }
  if (Wwin_AnyStartup(app) != 0) {
    rec->argumentOwed = 1;
    return;
  }
  rec->argumentOwed = 0;
  Os_PostMessage(app->mainDialog, WM_DESK_OPENARG, 0, 0);
}

void Desk_ShowAllWidgets(PlayerApp* app, OsWindow activate) {
  if (app == nullptr) return;
  for (int32_t i = 0, n = Wwin_Count(app); i < n; ++i) {
    const OsWindow window = Wwin_GetAt(app, i);
    // Docked and maximized widgets are left alone, and so are floating ones that already show.
    if (!IsFloatingMode(Wwin_GetMode(window)) || Os_IsWindowVisible(window) != 0) continue;
    Wwin_Show(window, OS_SW_SHOWNA);
    Wwin_RefreshView(window);
    Wwin_Invalidate(window, nullptr);
    Wwin_Update(window);
  }
  // The given window is activated only when the dock bar had been hidden, as Desk_Maximize leaves
  // it; with the bar in view the activation stays where it is.
  if (app->dockBar != 0 && Os_IsWindowVisible(app->dockBar) == 0) {
    Os_ShowWindow(app->dockBar, OS_SW_SHOWNA);
    Os_SendMessage(app->dockBar, WM_DOCK_UPDATE, DOCK_UPDATE_RELAYOUT, 0);
    if (activate != 0) Os_SetActiveWindow(activate);
  }
}

void Desk_Dock(PlayerApp* app, OsWindow window, int32_t flags) {
  if (app == nullptr || Wwin_GetRecord(window) == nullptr || IsDockedMode(Wwin_GetMode(window))) return;
  // While another widget is maximized the rest stay hidden behind it; otherwise those that a
  // maximized widget had hidden come back. Desk_Float follows the same rule.
  if (Wwin_FindOtherMaximized(app, window) == 0) Desk_ShowAllWidgets(app, 0);
  Os_SendMessage(window, OS_MSG_COMMAND, WWIN_DOCKED, 0);
  // Posted, so the Escape waits in the queue behind the mode command and the dock bar's update,
  // which are both sent.
  Os_PostMessage(window, OS_MSG_KEYDOWN, VK_ESCAPE, 0);
  DockEntryInfo info = EntryFor(window, 1, flags & 1);
  SendDock(app, DOCK_UPDATE_MODE, &info);
}

void Desk_Float(PlayerApp* app, OsWindow window) {
  if (app == nullptr || Wwin_GetRecord(window) == nullptr || IsFloatingMode(Wwin_GetMode(window))) return;
  // No widget is floated while any window is still in its start-up.
  if (Wwin_AnyStartup(app) != 0) return;
  if (Wwin_FindOtherMaximized(app, window) == 0) Desk_ShowAllWidgets(app, 0);
  // Here the dock bar is told before the window changes its mode, the reverse of the order in
  // Desk_Dock.
  DockEntryInfo info = EntryFor(window, 0, 0);
  SendDock(app, DOCK_UPDATE_MODE, &info);
  Os_SendMessage(window, OS_MSG_COMMAND, WWIN_FLOATING, 0);
  Os_PostMessage(window, OS_MSG_KEYDOWN, VK_ESCAPE, 0);
}

void Desk_Maximize(PlayerApp* app, OsWindow window) {
  if (app == nullptr || Wwin_GetRecord(window) == nullptr || IsMaximizedMode(Wwin_GetMode(window))) return;
  app->moveMode = 0;
  DockEntryInfo info = EntryFor(window, 0, 0);
  SendDock(app, DOCK_UPDATE_MODE, &info);
  Menu_DestroyContextMenu(app);
  const OsWindow focused = Wwin_FindFocused(app);
  // Only the focused widget and the dock bar are hidden; Desk_ShowAllWidgets brings the bar, and
  // the widget if it floats, back into view.
  if (focused != 0 && focused != window) Wwin_Show(focused, OS_SW_HIDE);
  if (app->dockBar != 0) Os_ShowWindow(app->dockBar, OS_SW_HIDE);
  Os_SendMessage(window, OS_MSG_COMMAND, WWIN_MAXIMIZED, 0);
  if (Os_IsWindowVisible(window) == 0) Wwin_Show(window, OS_SW_SHOWNA);
}

void Desk_CloseWidget(OsWindow dialog, OsWindow window) {
  PlayerApp* app = AppOf(dialog);
  if (app == nullptr || Wwin_GetRecord(window) == nullptr) return;
  const bool modal = App_TestUiFlags(app, UI_MODAL_DIALOG) != 0;
  // Chosen while the window is still in place, because the search starts from it and the steps
  // below take it away. With a modal dialog open no other widget is activated, so the dialog keeps
  // its place.
  const OsWindow next = modal ? 0 : Wwin_FindPreviousFloating(app, window);
  Wwin_SetState(window, WWIN_REMOVING);
  // The closing window was the one that should have ended the start-up, so its part is done here:
  // a maximized widget is shown, the wait cursor ends, and the desktop is activated.
  if (Wwin_GetStartupFlag(window) != 0) {
    if (OsWindow maximized = Wwin_FindOtherMaximized(app, window)) Wwin_ShowWithFrame(maximized);
    Set_ApplyOnePref(0, &app->browser, WWIN_SCRIPT_SLICE);
    // Cleared before Desk_QueueArgument, which holds the argument back as long as Wwin_AnyStartup
    // reports a window.
    Wwin_SetStartupFlag(window, 0);
    App_WaitCursor(0);
    Os_PostMessage(dialog, WM_DESK_ACTIVATE, 0, 0);
    Desk_QueueArgument(app);
  }
  Wwin_SetKeyNavigation(window, 0);
  // Under a modal dialog the entry asks the dock bar not to lay itself out again.
  DockEntryInfo info = EntryFor(window, 0, modal ? 1 : 0);
  SendDock(app, DOCK_UPDATE_REMOVE, &info);
  Wwin_OpenNextQueued(window);
  Wwin_Show(window, OS_SW_HIDE);
  Os_SendMessage(window, OS_MSG_CLOSE, 1, 0);
  if (!modal) Desk_ShowAllWidgets(app, 0);
  if (next != 0 && next != window) Os_SetActiveWindow(next);
  else if (!modal && app->dockBar != 0) Os_PostMessage(app->dockBar, WM_DOCK_FOCUS, 0, 0);
}

// Closes what has the focus: a widget window directly, or, when the focus lies in the dock bar,
// whatever the bar makes of the close command. With the focus elsewhere nothing happens.
void Desk_CloseFocusedWidget(OsWindow dialog) {
  PlayerApp* app = AppOf(dialog);
  if (app == nullptr) return;
  if (OsWindow focused = Wwin_FindFocused(app)) {
    Desk_CloseWidget(dialog, focused);
    // The command runs from the message loop, outside any engine step: the closed window goes
    // now, or it would stay closing (and the player busy) for the rest of the run.
    Wwin_Destroy(focused);
  } else if (app->dockBar != 0 && Os_GetFocus() != 0 && Os_GetTopLevel(Os_GetFocus()) == app->dockBar) {
    Os_SendMessage(app->dockBar, OS_MSG_COMMAND, DESK_CMD_CLOSE, 0);
  }
}

void Desk_Exit(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr) return;
  PlayerApp* app = rec->application;
  rec->state = DESK_STATE_CLOSING;
  for (int32_t kind = 0; kind < 5; ++kind)
    if (rec->connWatches[kind] != 0) Conn_Unwatch(kind);
  Os_KillTimer(dialog, DESK_TIMER_TICK);
  Os_KillTimer(dialog, DESK_TIMER_COMPACT);
  // The states are saved while the widget windows still exist; the loop below destroys them.
  Desk_SaveWidgetStates(dialog);
  // Openings still queued do not happen any more: the requests they own go back to the heap.
  OsMessage queued{};
  while (Os_TakeMessage(&queued, WM_DESK_OPENWIDGET) == 1) {
    // A borrowed request still belongs to its sender and is not freed here.
    if (queued.window == dialog && queued.wParam == DESK_OPEN_FREE && queued.lParam != 0)
      Ui_FreeBlock(reinterpret_cast<void*>(queued.lParam));
  }
  DestroyBars(app, rec);
  Menu_DestroyContextMenu(app);
  // Taken from the end until none is left. A window that cannot be destroyed would keep the count
  // above 0 for good, so the loop gives up on it.
  while (Wwin_Count(app) > 0) {
    const OsWindow window = Wwin_GetAt(app, Wwin_Count(app) - 1);
    if (window == 0 || Wwin_Destroy(window) == 0) break;
  }
  Desk_FreeStatus(rec);
  // Cleared before the record is freed, so messages raised by closing the main window find no
  // desktop. Initialise relies on this too when the exit ran inside one of its question boxes.
  Os_SetWindowData(dialog, 0);
  Ui_FreeBlock(rec);
  if (app->mainWindow != 0) Os_SendMessage(app->mainWindow, OS_MSG_CLOSE, 0, 0);
}
