// The widget window: the top-level window that shows one running widget. Its record holds the
// widget's engine view, the off-screen back buffer the view paints into (the drawing port writes it
// directly; WM_PAINT only marks it dirty and an end of painting has the dirty part flushed to the
// screen by WM_WWIN_FLUSH), the display mode, the lifecycle state, the floating placements and the
// queued values of a widget that waits for another one to finish loading. Key and pointer input
// (widget_input.cpp) and the queries over one window or all of them (widget_queries.cpp) work on
// the same record. What the application object uses is in shell/widget_windows.h.
//
// Lifecycle: 0 created, 1 loading, 2 loaded, 3 being removed by the desktop, 4 close requested,
// 5 being destroyed, 6 destroyed. A window below 3 is live for every list query. The record is
// released at WM_DESTROY in every state, so a window destroyed together with its owner leaves
// nothing behind. One thread (the UI thread); the drag and held-key state are process-wide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os_gdi.h"
#include "platform/os_window.h"
#include "shell/desktop_dialog.h"
#include "shell/dock_bar.h"
#include "shell/engine_input.h"
#include "shell/os_services.h"
#include "shell/widget_list.h"
#include "shell/widget_windows.h"

struct BrowserInstance;
struct PlayerApp;
struct WindowRecord;

inline constexpr char WWIN_CLASS[] = "KvBWidgetWindow";

// Display modes; the same numbers are the WM_COMMAND ids that switch them.
constexpr uint32_t WWIN_MAXIMIZED = 0x8001;
constexpr uint32_t WWIN_FLOATING = 0x8002;
constexpr uint32_t WWIN_DOCKED = 0x8003;
constexpr uint32_t WWIN_MAXIMIZE_PENDING = 0x8004;
constexpr uint32_t WWIN_FLOAT_PENDING = 0x8005;
constexpr uint32_t WWIN_DOCK_PENDING = 0x8006;

// Lifecycle states.
enum : int32_t {
  WWIN_CREATED = 0,
  WWIN_LOADING = 1,
  WWIN_LOADED = 2,
  WWIN_REMOVING = 3,
  WWIN_CLOSE_REQUESTED = 4,
  WWIN_DESTROYING = 5,
  WWIN_DESTROYED = 6,
};

// Private messages.
constexpr uint32_t WM_WWIN_DEACTIVATE = 0x401;
constexpr uint32_t WM_WWIN_STOP = 0x402;
constexpr uint32_t WM_WWIN_SUSPEND = 0x403;
constexpr uint32_t WM_WWIN_RESUME = 0x404;
constexpr uint32_t WM_WWIN_RELOAD = 0x405;
constexpr uint32_t WM_WWIN_FLUSH = 0x407;
constexpr uint32_t WM_WWIN_FOCUS = 0x408;

// Timer id 1 serves both the refresh poll and the navigation timer: arming one replaces the other.
constexpr uintptr_t WWIN_TIMER = 1;
constexpr uint32_t WWIN_REFRESH_MS = 100;
// The script time slice while widgets start up, and after.
constexpr int32_t WWIN_STARTUP_SCRIPT_SLICE = 5000;
constexpr int32_t WWIN_SCRIPT_SLICE = 200;
// Load-progress events.
constexpr int32_t WWIN_LOAD_STARTED = 0;
constexpr int32_t WWIN_LOAD_FINISHED = 2;
// Codes of the failing display-mode events.
constexpr uint32_t WWIN_ERR_MAXIMIZE_EVENT = 0x10000005, WWIN_ERR_RESTORE_EVENT = 0x10000006,
                   WWIN_ERR_DOCK_EVENT = 0x10000007;

// The back buffer's header: the bitmap header and the three colour masks.
struct WwinBitmapInfo {
  uint32_t size;          // of the header without the masks
  int32_t width;
  int32_t height;         // negative: top-down
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;   // WWIN_BI_BITFIELDS
  uint32_t sizeImage;
  int32_t xPelsPerMeter, yPelsPerMeter;
  uint32_t clrUsed, clrImportant;
  uint32_t masks[3];      // red, green, blue
};
constexpr uint32_t WWIN_BI_BITFIELDS = 3;

struct WidgetWindowRecord {
  PlayerApp* application;     // not owned
  WindowRecord* view;         // the engine window, owned
  OsDib* iconBitmap;          // the default widget picture
  int32_t downX, downY;       // client position of the last pen press
  int32_t rightDownX, rightDownY;
  intptr_t editControl;       // the form control whose native edit box is open, 0 none
  OsWindow editBox;           // that edit box, 0 none
  int32_t width, height;      // the widget's size: the window's while floating
  int32_t maxWidth, maxHeight;  // preferred maximised size, 0: the whole area
  int32_t state;              // lifecycle state
  uint32_t frameShown;        // 1 while the focus frame is visible
  uint32_t selected;          // 1 while the widget is the selected one
  OsWindow focusFrame;
  int32_t border;             // focus frame border: 8 high resolution, 4 low
  int32_t widgetIndex;        // store id, or a folder index with bit 31 set
  int32_t widgetKey;
  uint32_t mode;              // display mode
  uint32_t previousMode;
  uint32_t active;            // 1 while the widget has the keys and in-page navigation
  AppRect placements[4];      // floating position by placement slot
  uint32_t startupFlag;       // the last window of an opening batch
  uint32_t deferredMaximize;  // bit 0: the maximise command was deferred
  uint32_t startupOption;     // the first window of an opening batch
  int32_t tag;                // the desktop's word, initially -1
  uint32_t firstShowPending;  // 1 until first shown
  int32_t keyRepeatCount;     // auto-repeats of the key move
  uintptr_t navTimerId;       // the armed navigation timer, 0 none
  uint32_t savedNavFlag;      // the view's navigation display flag while active
  WwinBitmapInfo bitmapInfo;  // the back buffer's header
  AppRect dirtyRect;          // not yet copied to the screen; all zero: clean
  OsDib* dib;                 // the back buffer
  void* bits;                 // its first pixel
  OsDc* memDC;                // a context with the back buffer selected
  int32_t paintNesting;       // open paints of the drawing port
  OsDib* oldBitmap;           // what memDC had selected before
  OsWindow maxFrame;          // the maximised frame while maximised
  uint32_t dragShrink;        // 1 from a drag's press to the next position change
  uint32_t sizingBack;        // 1 while a position change sizes the window back to the widget size
  uint32_t refreshPending;    // 1 while the refresh waits for the view to finish its layout
  uint32_t queued;            // 1 once queued-open values are stored
  int32_t queuedIndex, queuedKey;
  intptr_t queuedArg;
  WidgetOpenRequest openRequest;  // the request that opened the window
  DockEntryInfo dockInfo;         // the window's dock entry
  uint32_t packageFaultTold;      // 1 once the user was told of a damaged package member or its budget
};

// The widget runtime's calls that the widget window makes, over the application's runtime. The
// program installs the widget runtime's own (Wwin_DefaultRuntimeOps) at start; tests put a fake in;
// until then every call fails.
struct WwinRuntimeOps {
  int32_t (*openStartDocument)(PlayerApp* app, WindowRecord* view, uint32_t flags, int32_t index, int32_t key);
  void (*stopView)(PlayerApp* app, WindowRecord* view);
  int32_t (*reloadView)(PlayerApp* app, WindowRecord* view);
  int32_t (*resumeView)(PlayerApp* app, WindowRecord* view);
  int32_t (*fireMaximize)(PlayerApp* app, WindowRecord* view);  // 0 ok
  int32_t (*fireRestore)(PlayerApp* app, WindowRecord* view);
  int32_t (*fireDock)(PlayerApp* app, WindowRecord* view);
  // The configured sizes: 1 with the entry of the screen-class name (or the defaults) filled.
  int32_t (*configSize)(PlayerApp* app, WindowRecord* view, const char* screenName, int32_t* width, int32_t* height,
                        int32_t* maxWidth, int32_t* maxHeight);
};
const WwinRuntimeOps* Wwin_DefaultRuntimeOps();
void Wwin_SetRuntimeOps(const WwinRuntimeOps* ops);  // nullptr: none
// The ops in use (the failing ones when none are installed).
const WwinRuntimeOps* Wwin_GetRuntimeOps();

// The record of a widget window, or nullptr (also for a window of another class).
inline WidgetWindowRecord* Wwin_GetRecord(OsWindow window) {
  char name[sizeof WWIN_CLASS + 1];
  if (window == 0 || Os_GetWindowClass(window, name, sizeof name) != static_cast<int32_t>(sizeof WWIN_CLASS - 1))
    return nullptr;
  for (size_t i = 0; i < sizeof WWIN_CLASS; i++)
    if (name[i] != WWIN_CLASS[i]) return nullptr;
  return reinterpret_cast<WidgetWindowRecord*>(Os_GetWindowData(window));
}

int32_t Wwin_RegisterClass();
intptr_t Wwin_WndProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Stores the values and, when given, copies of the request and the dock entry; reads them back.
int32_t Wwin_GetOpenRequest(OsWindow window, int32_t* index, int32_t* key, intptr_t* arg, WidgetOpenRequest* request,
                            DockEntryInfo* dockInfo);
int32_t Wwin_OpenNextQueued(OsWindow window);
void Wwin_ApplySavedMode(OsWindow window);
// Every size is held to 0..APP_SCREEN_SIDE_MAX whatever the package says.
int32_t Wwin_ApplyConfigSize(OsWindow window);
void Wwin_ResizeToWidget(OsWindow window);
int32_t Wwin_OnLoadProgress(OsWindow window, int32_t event);
void Wwin_ReportError(OsWindow window, int32_t stringId);
void Wwin_RefreshView(OsWindow window);
void Wwin_RepaintAllFrames(BrowserInstance* browser, WindowRecord* view);
void Wwin_SetInputControl(OsWindow window, intptr_t control, OsWindow editBox);
intptr_t Wwin_GetInputControl(OsWindow window);
void Wwin_OnNavTimer(OsWindow window);
void Wwin_OnRefreshTimer(OsWindow window);
// Position wrappers: the show flag is dropped while the window may not show.
void Wwin_SetPos(OsWindow window, OsWindow after, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags);
void Wwin_Move(OsWindow window, int32_t x, int32_t y, int32_t w, int32_t h);
void Wwin_Show(OsWindow window, int32_t command);
void Wwin_Invalidate(OsWindow window, const OsRect* rect);
void Wwin_Update(OsWindow window);
// The placement slot of the application's orientation and UiMode.
int32_t Wwin_CurrentSlot(PlayerApp* app);
// 1 on the high-resolution screen classes (2, 3, 4 and 7).
int32_t Wwin_IsHighResolution(PlayerApp* app);

// --- key and pointer input (widget_input.cpp) ---

// Engine key codes: 0x10000 plus a code (alone: none); character 65535: none.
constexpr int32_t PORT_KEY_NONE = 0x10000;
constexpr int32_t PORT_NO_CHARACTER = 65535;
void Port_MapVirtualKey(uint32_t virtualKey, int32_t* character, int32_t* engineKey);
void Port_GetKeyModifiers(intptr_t keyLParam, uint32_t* modifiers);
void Port_MapMouseFlags(uintptr_t mouseWParam, uint32_t* modifiers);

// The engine's input entries and in-page navigation calls that the widget window makes. Every
// entry may be left 0 (the call is skipped).
struct InputTarget;
struct WwinEngineOps {
  void (*keyDown)(InputHooks* hooks, const InputTarget* target, int32_t key, uint32_t modifiers);
  void (*keyPress)(InputHooks* hooks, const InputTarget* target, int32_t character, uint32_t modifiers);
  void (*keyUp)(InputHooks* hooks, const InputTarget* target, int32_t key, uint32_t modifiers);
  void (*pointerDown)(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                      uint32_t modifiers, int32_t extra);
  void (*pointerUp)(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                    uint32_t modifiers, int32_t extra);
  void (*pointerMove)(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, uint32_t modifiers);
  void (*click)(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                uint32_t modifiers, int32_t extra);
  void (*contextMenu)(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                      uint32_t modifiers, int32_t extra);
  // Key navigation of a view switched on or off; its timer event.
  void (*setNavigation)(BrowserInstance* browser, WindowRecord* view, int32_t on);
  void (*navTimer)(BrowserInstance* browser, WindowRecord* view);
};
void Wwin_SetEngineOps(const WwinEngineOps* ops);  // nullptr: none
const WwinEngineOps* Wwin_GetEngineOps();

void Wwin_SetKeyNavigation(OsWindow window, int32_t on);
void Wwin_OnActivate(OsWindow window, uintptr_t wParam);
void Wwin_MoveByKey(OsWindow window, uint32_t virtualKey, intptr_t lParam);
// The input messages of the window procedure; the answer of the message.
intptr_t Wwin_OnInputMessage(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam, int32_t* handled);
// The drag in progress ends where it started (activation of the dragged window).
void Wwin_CancelDrag(OsWindow window);
// The held key, released in the engine before a pen release or a menu opens.
void Wwin_ReleaseHeldKey();
// Whether the given window is being dragged.
int32_t Wwin_IsDragged(OsWindow window);

// --- queries and edit commands (widget_queries.cpp) ---

PlayerApp* Wwin_GetApp(OsWindow window);
OsWindow Wwin_GetDockBar(OsWindow window);
int32_t Wwin_GetMode(OsWindow window);
void Wwin_SetState(OsWindow window, int32_t state);
int32_t Wwin_GetWidgetIndex(OsWindow window);
int32_t Wwin_GetWidgetKey(OsWindow window);
int32_t Wwin_IsActive(OsWindow window);
void Wwin_GetSize(OsWindow window, int32_t* width, int32_t* height);
void Wwin_GetMaxSize(OsWindow window, int32_t* width, int32_t* height);
OsWindow Wwin_GetMaxFrame(OsWindow window);
void Wwin_SetStartupFlag(OsWindow window, uint32_t flag);
uint32_t Wwin_GetStartupFlag(OsWindow window);
void Wwin_SetStartupOption(OsWindow window, uint32_t value);
uint32_t Wwin_GetStartupOption(OsWindow window);
void Wwin_SetTag(OsWindow window, int32_t value);
int32_t Wwin_GetTag(OsWindow window);
void Wwin_ClearFirstShow(OsWindow window);
int32_t Wwin_IsFirstShowPending(OsWindow window);
AppRect* Wwin_GetPlacement(OsWindow window, int32_t slot);
int32_t Wwin_MayShow(OsWindow window);

int32_t Wwin_Count(PlayerApp* app);
OsWindow Wwin_GetAt(PlayerApp* app, int32_t index);
OsWindow Wwin_FindFocused(PlayerApp* app);
OsWindow Wwin_FindMaximized(PlayerApp* app);
OsWindow Wwin_FindOtherMaximized(PlayerApp* app, OsWindow window);
int32_t Wwin_HasMaximized(PlayerApp* app);
OsWindow Wwin_FindByWidgetIndex(PlayerApp* app, int32_t index);
OsWindow Wwin_FindByWidgetKey(PlayerApp* app, int32_t key);
OsWindow Wwin_FindOtherFloating(PlayerApp* app, OsWindow window);
OsWindow Wwin_FindPreviousFloating(PlayerApp* app, OsWindow window);
OsWindow Wwin_FindMarkedMaximized(PlayerApp* app, OsWindow exclude);
OsWindow Wwin_FindMaximizeCandidate(PlayerApp* app);
int32_t Wwin_CountFloating(PlayerApp* app);
int32_t Wwin_AllHidden(PlayerApp* app);
void Wwin_SuspendAll(PlayerApp* app);
void Wwin_ResumeAll(PlayerApp* app);

int32_t Wwin_GetFocusedEdit(OsWindow window, OsWindow* edit);
int32_t Wwin_CanCut(OsWindow window);
void Wwin_Cut(OsWindow window);
int32_t Wwin_CanCopy(OsWindow window);
void Wwin_Copy(OsWindow window);
int32_t Wwin_CanPaste(OsWindow window);
void Wwin_Paste(OsWindow window);
void Wwin_SelectAll(OsWindow window);
// The edit box's selection query and setting (EM_GETSEL: wParam/lParam the addresses of the start
// and the end; EM_SETSEL: start and end, -1 the end of the text).
constexpr uint32_t WWIN_EM_GETSEL = 0x00B0;
constexpr uint32_t WWIN_EM_SETSEL = 0x00B1;
