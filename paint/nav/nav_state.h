// Key navigation with a virtual pointer: its set-up on a browser and its state.
//
// A widget window in navigation mode is driven by the four arrow keys and Enter: the arrows move a
// virtual pointer (nav_pointer.h), Enter presses, clicks, double-clicks, opens a context menu or
// grabs at it (nav_machine.h), and the pointer looks like what it would do (nav_cursor.h). All of
// it is ordinary pointer input synthesised through the input hooks' host entries.
//
// Nav_InstallHooks chains, in order, every callback navigation watches (window creation and
// destruction of both window lists, the cursor report, the control manager's active-state hook, the
// frameset operations, the layout's cursor callback) and the key hooks of the input table; each
// layer saves what it replaces and Nav_Uninstall puts everything back in reverse. The records live
// in keyed attachments of the browser (NavState through a pointer record, NavHookSet,
// NavMachineHooks) and of each window (NavWindowRecord, NavPointerRecord, NavMachineRecord); they
// are found again on every call, never held across engine steps.
//
// Ticks are the wrapping 32-bit milliseconds of Port_GetTicks, compared only by signed difference.
// Engine thread only.
#pragma once

#include <cstdint>

#include "paint/controls/control_manager.h"
#include "paint/input/input_hooks.h"
#include "paint/nav/nav_host.h"

struct NavState;

// The 48 tunables (times in milliseconds, lengths in unzoomed pixels).
struct NavTunables {
  int32_t tableMode;          // 0: transition table, 1 standard, 0 alternative
  int32_t doublePressWindow;  // 1: an Enter release this soon after the previous one is quick
  int32_t restDelay;          // 2: timer after a release over nothing; 0x7fffffff never rests
  int32_t holdDelay;          // 3: Enter held this long starts a grab
  int32_t pressSlop;          // 4: a release within this distance of the press is near (squared)
  int32_t edgeDivisor;        // 5: the scroll edge zone is a fifth of the frame
  int32_t speedLevel;         // 6: the speed derivation's level; a nudge and a first grab step
  int32_t speedSteps[10];     // 7-16: pixels per second by step
  int32_t stepEnds[10];       // 17-26: ms since key-down at which each step ends
  int32_t maxStep;            // 27: longest single repeat step
  int32_t repeatStartDelay;   // 28: timer after a direction key goes down
  int32_t firstRepeatDelay;   // 29: timer after the first tick, which only marks repeating
  int32_t repeatInterval;     // 30: timer between repeat steps
  int32_t unused31;           // 31
  // 32-37: search half-sizes {vertical h, w, horizontal h, w, diagonal h, w}; 38-43 the same when
  // a target lies under the pointer.
  int32_t search[6];
  int32_t searchOnTarget[6];
  int32_t tallTargetHeight;   // 44: moving down onto a taller target lands below its top
  int32_t tallTargetOffset;   // 45: how far below the top
  int32_t undirectedHalfSize; // 46: search half-size with no direction held
  int32_t frameMode;          // 47: which frame is the navigation root
};
static_assert(sizeof(NavTunables) == 48 * sizeof(int32_t), "48 words");
constexpr int32_t NAV_NEVER = 0x7fffffff;

// Called whenever the pointer's position, class or cursor code changes.
typedef void (*NavPointerChangedFn)(NavState* nav, WindowRecord* window, int32_t x, int32_t y, int32_t cursor,
                                    int32_t stateClass);
// (Re)arms the window's one-shot navigation timer; a delay of NAV_NEVER or more only cancels it.
typedef void (*NavTimerFn)(NavState* nav, WindowRecord* window, int32_t delay, void* context);
// A frame's rectangle in its window; which frames hit tests consider (non-zero to include).
typedef void (*NavFrameRectFn)(NavState* nav, FrameRecord* frame, Rect* out);
typedef int32_t (*NavFrameFilterFn)(NavState* nav, FrameRecord* frame, intptr_t reserved);
// The host pointer hook: the pointer at (x, y) in zoomed view coordinates with its shape.
typedef void (*NavPointerFn)(BrowserInstance* browser, WindowRecord* window, int32_t x, int32_t y, intptr_t shape,
                             int32_t show);

struct NavState {
  BrowserInstance* browser;
  NavTunables tunables;
  InputHooks* inputHooks;               // where synthesised pointer input goes
  NavPointerChangedFn pointerChanged;   // Nav_OnPointerChanged
  NavTimerFn timer;                     // null: no timers at all
  void* timerContext;
  NavFrameRectFn frameRect;             // Nav_FrameRectHook
  NavFrameFilterFn frameFilter;         // Nav_FrameShownHook
  intptr_t savedCreated1;               // the chained words of Nav_Init
  intptr_t savedDestroyed1;
  intptr_t savedCreated2;
  intptr_t savedDestroyed2;
  intptr_t savedCursor;
};

// What Nav_InstallHooks chained (a browser attachment).
struct NavHookSet {
  NavAttachmentHeader header;           // key, Nav_ReleaseHookSet
  InputHooks* hooks;
  intptr_t savedCreated1;
  intptr_t savedCreated2;
  intptr_t savedHostCall;
  CtlActiveStateHook savedActiveState;
  intptr_t savedActiveContext;
  intptr_t savedFramesetBuilt;
  intptr_t savedFramesetRemoved;
  intptr_t savedFrameShownAlone;
  InpTestFn savedTests[INP_SLOT_COUNT];
  InpGateFn savedGates[INP_SLOT_COUNT];
  InpHandlerFn savedHandlers[INP_SLOT_COUNT];
  int32_t spriteOption;                 // Nav_SetSpriteOption
  NavPointerFn pointerHook;             // Nav_SetPointerHook
  intptr_t savedColour;                 // Nav_SwapColourHook
};

// The state machine's browser attachment.
struct NavMachineHooks {
  NavAttachmentHeader header;  // key, Nav_ReleaseMachineHooks
  BrowserInstance* browser;
  intptr_t savedCreated1;
  intptr_t savedCreated2;
};

// Per window.
struct NavWindowRecord {
  NavAttachmentHeader header;
  int32_t mode;            // 0: navigation off for this window
  int32_t active;          // 1: navigation takes the keys; 0 while a control holds them
  int32_t documentCursor;  // the cursor the document asks for under the pointer
  int32_t reportedCursor;  // the last cursor code passed to the pointer-changed hook
};

struct NavPointerRecord {
  NavAttachmentHeader header;
  int32_t x, y;             // unzoomed window coordinates
  int32_t pressX, pressY;   // the pointer when Enter last went down
  uint32_t lastReleaseTick;
  int32_t buttons;          // 16 while a synthesised press is held
  uint32_t keyDownTick;     // when the current run of direction keys began
  int32_t lastStepTick;     // ticks from key-down to the last repeat tick
  int32_t directions;       // NAV_DIR_BIT_*
  int32_t repeating;
  int32_t nodeCursor;       // 12 over text, else -2
  int32_t reportX, reportY, reportClass, reportCursor;  // the last report
};

struct NavMachineRecord {
  NavAttachmentHeader header;
  int32_t state;  // 0-92
};

// Direction bits of the pointer record.
enum : int32_t { NAV_DIR_BIT_UP = 1, NAV_DIR_BIT_DOWN = 2, NAV_DIR_BIT_LEFT = 4, NAV_DIR_BIT_RIGHT = 8 };

// Engine key codes navigation takes.
enum : int32_t {
  NAV_KEY_ENTER = 0x1000a,
  NAV_KEY_LEFT = 0x10025,
  NAV_KEY_UP = 0x10026,
  NAV_KEY_RIGHT = 0x10027,
  NAV_KEY_DOWN = 0x10028,
};

// ---- Installation ----
// hooks is the browser's table, already carrying the player's key hooks. 1 on success.
int32_t Nav_InstallHooks(BrowserInstance* browser, InputHooks* hooks);
// Removes everything Nav_InstallHooks installed, in reverse; harmless when nothing is installed.
// The key hooks of the input table stay: the player removes the whole table afterwards.
void Nav_Uninstall(BrowserInstance* browser);
NavState* Nav_GetState(BrowserInstance* browser);
NavHookSet* Nav_GetHookSet(BrowserInstance* browser);
// Zeroes the state, writes the typed-in tunables, derives the speeds and chains the state hooks.
int32_t Nav_Init(NavState* nav, BrowserInstance* browser);
// Speeds from a level: a and b give the top speed a * b / 16.
void Nav_DeriveSpeeds(NavTunables* tunables, int32_t level, int32_t a, int32_t b);

// ---- Options ----
void Nav_SetSpriteOption(BrowserInstance* browser, int32_t on);
int32_t Nav_GetOption41(BrowserInstance* browser);  // the sprite option
void Nav_SetPointerHook(BrowserInstance* browser, NavPointerFn hook);
// 0: saves the layout's colour callback and installs Nav_ContrastColourHook; non-zero puts it back.
void Nav_SwapColourHook(BrowserInstance* browser, int32_t restore);
void Nav_ContrastColourHook(intptr_t context, intptr_t record, uint32_t* colour, uint32_t* background);

// ---- Per-window fields (nothing without the record; readers yield 0) ----
void Nav_SetWindowMode(BrowserInstance* browser, WindowRecord* window, int32_t mode);
int32_t Nav_GetWindowMode(BrowserInstance* browser, WindowRecord* window);
int32_t Nav_IsWindowActive(BrowserInstance* browser, WindowRecord* window);
void Nav_SetWindowActive(BrowserInstance* browser, WindowRecord* window, int32_t active);
int32_t Nav_GetDocumentCursor(BrowserInstance* browser, WindowRecord* window);
void Nav_SetDocumentCursor(BrowserInstance* browser, WindowRecord* window, int32_t cursor);
int32_t Nav_GetReportedCursor(BrowserInstance* browser, WindowRecord* window);
NavWindowRecord* Nav_FindWindowRecord(BrowserInstance* browser, WindowRecord* window);
NavPointerRecord* Nav_FindPointerRecord(BrowserInstance* browser, WindowRecord* window);
NavMachineRecord* Nav_FindMachineRecord(BrowserInstance* browser, WindowRecord* window);
void Nav_SetPointerPosition(NavState* nav, WindowRecord* window, int32_t x, int32_t y);
int32_t Nav_GetDirections(NavState* nav, WindowRecord* window);
void Nav_SetDirectionBits(NavState* nav, WindowRecord* window, int32_t bits);
int32_t Nav_IsRepeating(NavState* nav, WindowRecord* window);
void Nav_SetRepeating(NavState* nav, WindowRecord* window, int32_t repeating);
int32_t Nav_GetNodeCursor(NavState* nav, WindowRecord* window);
void Nav_SetNodeCursor(NavState* nav, WindowRecord* window, int32_t cursor);
// Key-down tick := now; last step tick := now - key-down tick.
void Nav_MarkKeyDown(NavState* nav, WindowRecord* window);
void Nav_MarkKeyUp(NavState* nav, WindowRecord* window);
// A pen position in zoomed view coordinates becomes the pointer, with no event and no report.
void Nav_PlacePointerAtPen(BrowserInstance* browser, WindowRecord* window, int32_t x, int32_t y);

// ---- State hooks ----
void Nav_SetInputHooks(NavState* nav, InputHooks* hooks);
void Nav_SetMoveHook(NavState* nav, NavPointerChangedFn hook);
void Nav_SetTimerHook(NavState* nav, NavTimerFn hook, void* context);
void Nav_SetFrameRectHook(NavState* nav, NavFrameRectFn hook);
void Nav_SetFrameFilterHook(NavState* nav, NavFrameFilterFn hook);
// Calls the timer hook when there is one.
void Nav_ArmTimer(NavState* nav, WindowRecord* window, int32_t delay);
int32_t Nav_GetViewZoom(WindowRecord* window);
int32_t Nav_GetZoomUnit();
void Nav_FrameRectHook(NavState* nav, FrameRecord* frame, Rect* out);
int32_t Nav_FrameShownHook(NavState* nav, FrameRecord* frame, intptr_t reserved);

// ---- Key hooks of the input table ----
int32_t Nav_KeyDefaultTest(InputHooks* hooks, const InputRecord* record);
int32_t Nav_KeyGate(InputHooks* hooks, const InputRecord* record);
int32_t Nav_KeyHandler(InputHooks* hooks, const InputRecord* record);

// ---- Reactions ----
void Nav_OnControlActivity(CtlHandle view, CtlHandle control, intptr_t context);
intptr_t Nav_OnFramesetBuilt(BrowserInstance* browser, FrameRecord* frame, intptr_t argument);
intptr_t Nav_OnFramesetRemoved(BrowserInstance* browser, FrameRecord* frame, intptr_t argument);
intptr_t Nav_OnFrameShownAlone(BrowserInstance* browser, FrameRecord* frame, intptr_t showing);
