// The application object: the one record that owns what the player runs. This holds the members
// the settings, the engine host (driver, timers, request handler) and the UI flags use so far.
#pragma once

#include <cstddef>
#include <cstdint>

#include "browser/browser.h"
#include "foundation/port/port_socket.h"  // WM_DESK_SOCKET
#include "platform/os_window.h"
#include "shell/connection.h"
#include "shell/engine_input.h"
#include "shell/gdi_port.h"
#include "shell/host_driver.h"
#include "shell/settings.h"
#include "shell/settings_work.h"
#include "shell/widget_list.h"
#include "widgetpkg/widget_view_runtime.h"

constexpr int32_t APP_ARGUMENT_UNITS = 260;

// UI flags (App_TestUiFlags / App_SetUiFlag).
enum : uint32_t {
  UI_ANSWERING_REQUEST = 1,
  UI_MESSAGE_BOX = 2,
  UI_HIDDEN = 4,
  UI_MODAL_DIALOG = 8,
  UI_WIDGET_STARTING = 16,   // read only: a widget window has its start-up flag
  UI_ARGUMENT_PENDING = 32,  // read only: a command-line argument is pending
  UI_WIDGET_CLOSING = 64,    // read only: a widget window is closing
};
// The flags under which the player is too busy to act on a command line now.
constexpr uint32_t UI_BUSY = UI_ANSWERING_REQUEST | UI_MESSAGE_BOX | UI_MODAL_DIALOG | UI_WIDGET_STARTING |
                             UI_ARGUMENT_PENDING | UI_WIDGET_CLOSING;

// Messages of the desktop dialog.
constexpr uint32_t WM_DESK_SHOW = 0x8003;     // lParam 513
constexpr uint32_t WM_DESK_OPENARG = 0x8006;
constexpr uint32_t WM_DESK_SESSION = 0x8012;  // lParam: the address of the 32-bit session id
constexpr intptr_t DESK_SHOW_CODE = 513;

struct AppMemberOps;
struct BannerRecord;
struct CheckProgressRecord;
struct PlayerApp;
struct SecurityPolicy;
struct WidgetStore;
struct WidgetRuntime;

// What the parts of the request handler work over.
struct AppRequestContext {
  BrowserInstance* browser;
  HandleList* widgets;
};

// The browser's input hook record, followed by the application object it belongs to.
struct AppHookRecord {
  InputHooks hooks;
  PlayerApp* app;
};

struct PlayerApp {
  OsWindow engineWindow;       // the hidden "KvBWidgetEngine" window
  OsWindow mainWindow;
  OsWindow mainDialog;         // the desktop dialog, 0 until it exists
  OsWindow currentDialog;      // the modal dialog open now, 0 when none
  CheckProgressRecord* checkProgress;  // the check-progress dialog's record while it is shown, else 0
  int32_t pendingArgument;     // 1 while the argument buffer holds an argument not acted on
  int32_t screenClass;         // 0-8
  int32_t orientation;         // current and initial orientation
  int32_t initialOrientation;
  uint32_t uiFlags;            // UI flags 1, 2, 4 and 8
  int32_t jump;                // the "Jump in" / "Jump out" word
  int32_t pumpMode;            // 1 while the update flow pumps the engine
  uint32_t pumpDeadline;       // tick count
  char16_t argument[APP_ARGUMENT_UNITS];
  void* heapBlock;             // the block handed to the engine heap
  size_t heapBlockSize;
  WidgetStore* store;          // the widget store record, 0 until it exists (shell/app_store.h)
  SecurityPolicy* policy;      // the security policy (widgetpkg/security_policy.h), 0 until it exists
  BrowserInstance browser;
  WidgetRuntime runtime;       // the widget runtime over that browser (shell/widget_engine.h)
  TimerService timers;
  HostDriver driver;
  RequestHandler handler;
  HandleList widgets;          // the open widget views (WidgetViewEntry addresses), in creation order
  const WidgetListOps* widgetOps;
  AppRequestContext requestContext;
  AppHookRecord inputHooks;
  InputHooks* hooks;           // the address of the hook record, 0 until it is installed
  FocusMover tabMover;
  FocusMover pagingMover;
  FocusMover arrowMover;
  int32_t mailtoScheme;        // scheme ids in the browser's scheme registry
  int32_t telScheme;
  OsWindow pointerWindow;      // the virtual pointer window, 0 until it exists
  int32_t updateCheckDelay;
  uint32_t updateCheckDue;     // tick count
  BrowserPrefRecord settings;
  EnginePrefs enginePrefs;
  SettingsWorkingCopy work;    // what the settings dialog edits (shell/settings_work.h)
  ConnRecord conn;             // the proxy configuration and the connection the player made
  int32_t autoDisconnectTime;  // "DialUpDisContTimeOut" once a dialled connection is prepared, else 0
  int32_t uiModeInEffect;      // -1 until the desktop applied "UiMode"
  GdiPort gdiPort;             // the drawing port and its companion, filled when the browser is set up
  GdiPort2 gdiPort2;
  ControlRegistry* controlRegistry;  // the view host's registry (shell/view_host.h), 0 until made
  const AppMemberOps* members;  // the members' steps (APP_MEMBERS, or a test's table)
  ArenaHandle attachment;      // the record that leads from the browser to this object
  // The widget windows' words.
  OsWindow dockBar;            // the dock bar window, 0 until it exists
  OsWindow nameBar;            // the dock's name bar, 0 while there is none (others hide it)
  BannerRecord* banner;        // the banner strip (shell/banner_strip.h), 0 until it exists
  OsWindow lastActiveWidget;   // the widget window activated last
  int32_t activateOpened;      // 1 while widgets opened at the user's word (a hand-over, the manager)
                               // are to take the keys once their opening completes
  int32_t moveMode;            // 1 while arrow keys move the selected widget (the desktop's Move)
  int32_t openingIndex;        // the widget index and key a new widget window takes at creation
  int32_t openingKey;
  WidgetRuntime* widgetRuntime;  // the runtime above while it exists (App_InitWidgetRuntime), else 0
  int32_t done;                // how far App_Create got: the last step that succeeded
  int32_t hostextAnswer;       // 1 when the user allowed the extension library to start a program
  // The desktop's host-request words (shell/host_requests.h).
  int32_t customCounter;       // counted up by the runtime's kind 2053
  intptr_t customValue;        // the word of the runtime's kind 2052, -1 after a reset
};

// The engine window's class, and its timer slots: slot i drives window timer i + 1.
extern const char APP_ENGINE_WINDOW_CLASS[];
constexpr int32_t APP_ENGINE_TIMER_SLOTS = 10;
struct EngineTimerSlot {
  int32_t inUse;
  void (*callback)(void*);
  void* context;
};

void App_ClearEngineTimers();
// Kills the window timers of the slots in use and frees the slots.
void App_ReleaseEngineTimers(PlayerApp* app);
const EngineTimerSlot* App_EngineTimerSlot(int32_t index);
intptr_t App_TimerSet(TimerService* service, int32_t delay, void (*callback)(void*), void* context);
void App_TimerCancel(TimerService* service, intptr_t id);
intptr_t App_EngineWndProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void App_OnEngineTimer(PlayerApp* app, uintptr_t id);
// Registers the engine window class (once per process); 1 when it is registered.
int32_t App_RegisterEngineWindowClass();

uint32_t App_TestUiFlags(PlayerApp* app, uint32_t mask);
// Sets or clears a flag: a stopped host driver restarts once flags 4 and 8 are both clear, flag 8
// shows the task bar in widget-desktop mode while it is set, and a change of flag 2 or 8 is told to
// the desktop's hook (the dock bar's state, App_SetModalDockState).
void App_SetUiFlag(PlayerApp* app, uint32_t flag, int32_t value);
// The same without the desktop's hook: the Update dialog's variant gives the dock bar's state back
// itself.
void App_SetUiFlagOnly(PlayerApp* app, uint32_t flag, int32_t value);
// What the desktop does when flag 2 or 8 changes; installed by the desktop dialog, none: nothing.
using UiFlagChangeHook = void (*)(PlayerApp* app, uint32_t flag, int32_t oldValue, int32_t newValue);
void App_SetUiFlagChangeHook(UiFlagChangeHook hook);
// Flag 8 around the Update dialog, whose first update check runs before the flag is set: mode 1
// remembers whether the dock bar is active, its focused entry and the focused window (the flag is
// left as it is); mode 2 gives the flag the value; mode 0 restarts a stopped host driver, relays
// out the dock bar and gives the focus back as remembered, then gives the flag the value
// (shell/modal_update_flag.cpp).
void App_SetModalFlagForUpdate(PlayerApp* app, uint32_t flag, int32_t value, int32_t mode);
void Ui_ArmWatchdog(PlayerApp* app);
int32_t Ui_SetEnginePumping(PlayerApp* app, int32_t on);

// Runs a pending file-picker request; 1 when it ran one (shell/ui_files.cpp).
int32_t Ui_ChooseFile(PlayerApp* app);
// The desktop's calls that the application object makes (shell/desktop_dialog.cpp and its neighbours).
// The desktop dialog: created over the application object (its window, 0 on failure), and the
// raising of the open message boxes when the player comes to the front.
OsWindow Desk_Create(PlayerApp* app);
void Desk_ActivateMessageBoxes(OsWindow dialog);
// The player's answer to a host request of the engine: 0 leaves the request its default answer.
int32_t App_HandleHostRequest(RequestHandler* handler, HostRequest* request, HostResult* result);

struct AppMemberOps;

// Builds the application object over the member table (nullptr: the player's APP_MEMBERS); the
// driver has been started. 0 when a step failed: what had been done is undone, newest first, and
// the settings are saved.
PlayerApp* App_CreateWith(const AppMemberOps* members);
PlayerApp* App_Create();
void App_Destroy(PlayerApp* app);
// The application object of a browser, through its attachment; 0 when none.
PlayerApp* App_FromBrowser(BrowserInstance* browser);
// A zeroed block of the local heap; on failure shows string 201 and closes the main window.
void* App_AllocOrQuit(size_t size);
void Ui_FreeBlock(void* block);
// The error and information boxes: their caption and text go to standard error.
void Ui_ShowErrorBox(OsWindow owner, int32_t stringId);
void Ui_ShowInfoBox(OsWindow owner, int32_t stringId);
void App_SetMainWindow(OsWindow window);
OsWindow App_GetMainWindow();
