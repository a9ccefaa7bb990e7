// The window tree: parents and owners, styles, z-order, geometry, visibility, painting, activation,
// focus, capture, hit testing, pointer and key input, the tap-and-hold gesture, the composer of the
// device screen and an in-process clipboard. It grows the windows of platform/os_window.h, which
// are all nodes of it.
//
// A window is top-level (no parent; it may have an owner, which it stays above and goes with) or a
// child (OS_WS_CHILD, inside its parent's client area and clipped to it). Top-level windows are
// ordered top first, those with OS_WS_EX_TOPMOST above all others; children are ordered top first
// within their parent. Positions of top-level windows are screen pixels, those of children their
// parent's client pixels; windows have no frame, so a client rect is {0, 0, width, height}.
//
// Painting: an invalidated part of a visible window is owed one OS_MSG_PAINT, which the queue
// synthesises only when no sent, posted or timer message is waiting. Os_BeginPaint answers what it
// is about. Every top-level window draws into a surface of its own size; a child draws into its
// top-level window's surface, clipped to itself, its ancestors, the siblings above it, its own
// children and its region. Os_ComposeScreen copies the shown top-level windows onto the device
// screen bottom first, each within its region.
//
// Input: Os_InjectPointer and Os_InjectKey turn what the presenter or an input script reports into
// posted messages: pointer messages go to the capture window or to the window under the point, in
// its client pixels, with the MK_ flags of the key-state table, and a second press of a class with
// OS_CS_DBLCLKS soon enough and near enough becomes OS_MSG_LBUTTONDBLCLK; key messages go to the
// focus window with the repeat bit (30) when the key was down already. A press activates the
// top-level window under it unless it is OS_WS_EX_NOACTIVATE. One thread (the UI thread) works the
// tree; any thread may post.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os_gdi.h"
#include "platform/os_window.h"

// Styles (Os_CreateWindowEx, Os_SetWindowStyle).
constexpr uint32_t OS_WS_POPUP = 0x80000000u;
constexpr uint32_t OS_WS_CHILD = 0x40000000u;
constexpr uint32_t OS_WS_VISIBLE = 0x10000000u;
constexpr uint32_t OS_WS_DISABLED = 0x08000000u;
// Extended styles.
constexpr uint32_t OS_WS_EX_TOPMOST = 0x00000008u;
constexpr uint32_t OS_WS_EX_TRANSPARENT = 0x00000020u;  // drawn over what lies below; no other effect
constexpr uint32_t OS_WS_EX_TOOLWINDOW = 0x00000080u;
constexpr uint32_t OS_WS_EX_NOACTIVATE = 0x08000000u;
// Class styles.
constexpr uint32_t OS_CS_VREDRAW = 0x0001u;
constexpr uint32_t OS_CS_HREDRAW = 0x0002u;
constexpr uint32_t OS_CS_DBLCLKS = 0x0008u;

// Messages of the tree (beside those of os_window.h).
constexpr uint32_t OS_MSG_SIZE = 0x0005;        // lParam: width in bits 0-15, height in bits 16-31
constexpr uint32_t OS_MSG_SETTINGCHANGE = 0x001A;  // a system setting changed (the work area among them)
constexpr uint32_t OS_MSG_ACTIVATE = 0x0006;    // wParam 1 active / 0 inactive; lParam the other window
constexpr uint32_t OS_MSG_SETFOCUS = 0x0007;    // wParam: the window that lost the focus
constexpr uint32_t OS_MSG_KILLFOCUS = 0x0008;   // wParam: the window that gets the focus
constexpr uint32_t OS_MSG_PAINT = 0x000F;
constexpr uint32_t OS_MSG_ERASEBKGND = 0x0014;
constexpr uint32_t OS_MSG_ENABLE = 0x000A;      // sent by Os_EnableWindow on a change: wParam 1 enabled
constexpr uint32_t OS_MSG_SHOWWINDOW = 0x0018;  // wParam 1 shown / 0 hidden
constexpr uint32_t OS_MSG_WINDOWPOSCHANGED = 0x0047;  // lParam: the address of an OsWindowPos
constexpr uint32_t OS_MSG_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t OS_MSG_RBUTTONDOWN = 0x0204;
constexpr uint32_t OS_MSG_RBUTTONUP = 0x0205;
constexpr uint32_t OS_MSG_CAPTURECHANGED = 0x0215;  // lParam: the window that takes the capture
constexpr uint32_t OS_MSG_CUT = 0x0300;
constexpr uint32_t OS_MSG_COPY = 0x0301;
constexpr uint32_t OS_MSG_PASTE = 0x0302;

// Button and modifier flags of pointer messages (wParam).
constexpr uintptr_t OS_MK_LBUTTON = 0x01, OS_MK_RBUTTON = 0x02, OS_MK_SHIFT = 0x04, OS_MK_CONTROL = 0x08,
                    OS_MK_MBUTTON = 0x10;
// Key codes of the buttons and of Shift in the key-state table.
constexpr uint32_t OS_KEY_LBUTTON = 0x01, OS_KEY_RBUTTON = 0x02, OS_KEY_MBUTTON = 0x04, OS_KEY_SHIFT = 0x10;
// The repeat bit of a key message's lParam.
constexpr intptr_t OS_KEY_REPEAT_BIT = intptr_t{1} << 30;

// Os_SetWindowPos: where the window goes in the z-order, and its flags.
constexpr OsWindow OS_HWND_TOP = 0;
constexpr OsWindow OS_HWND_BOTTOM = 1;
constexpr OsWindow OS_HWND_TOPMOST = static_cast<OsWindow>(-1);
constexpr OsWindow OS_HWND_NOTOPMOST = static_cast<OsWindow>(-2);
constexpr uint32_t OS_SWP_NOSIZE = 0x0001, OS_SWP_NOMOVE = 0x0002, OS_SWP_NOZORDER = 0x0004,
                   OS_SWP_NOACTIVATE = 0x0010, OS_SWP_SHOWWINDOW = 0x0040, OS_SWP_HIDEWINDOW = 0x0080;
// Os_ShowWindow.
constexpr int32_t OS_SW_HIDE = 0, OS_SW_SHOWNOACTIVATE = 4, OS_SW_SHOW = 5, OS_SW_SHOWNA = 8;

// What OS_MSG_WINDOWPOSCHANGED reports: the window's new place (parent coordinates) and the flags.
struct OsWindowPos {
  OsWindow window;
  OsWindow after;
  int32_t x, y, width, height;
  uint32_t flags;
};

// Registers a class with class style bits; 0 as for Os_RegisterWindowClass.
int32_t Os_RegisterWindowClassEx(const char* className, OsWindowProc proc, uint32_t classStyle);

// A window of the class: with OS_WS_CHILD a child of parentOrOwner, else a top-level window owned
// by it (0: none), at (x, y) of size w x h. OS_MSG_CREATE gets createParam as lParam; an answer of
// -1 fails the creation (the window is destroyed again, 0 answered). OS_MSG_SIZE follows; with
// OS_WS_VISIBLE the window is then shown. 0 for an unknown class or a missing parent.
OsWindow Os_CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x,
                           int32_t y, int32_t w, int32_t h, OsWindow parentOrOwner, intptr_t createParam);

OsWindow Os_GetParent(OsWindow window);
OsWindow Os_GetOwner(OsWindow window);
// Gives a top-level window another owner (0: none): 1, or 0 for a child or no such window.
int32_t Os_SetOwner(OsWindow window, OsWindow owner);
// The top-level window a window belongs to (itself for a top-level window), or 0.
OsWindow Os_GetTopLevel(OsWindow window);
// Makes the window a child of parent (0: a top-level window), at the top of its new z-order list,
// keeping its place on the screen. The old parent, or 0 (also for a failure).
OsWindow Os_SetParent(OsWindow window, OsWindow parent);
// Style bits; setting them keeps OS_WS_VISIBLE as it is (shown and hidden through Os_ShowWindow).
uint32_t Os_GetWindowStyle(OsWindow window);
int32_t Os_SetWindowStyle(OsWindow window, uint32_t style);

// Moves, sizes, reorders, shows or hides the window by the flags; sends OS_MSG_WINDOWPOSCHANGED,
// and OS_MSG_SIZE when the size changed (the window is then invalid as a whole). A shown top-level
// window is activated unless OS_SWP_NOACTIVATE or its OS_WS_EX_NOACTIVATE say not. 1, or 0 for no
// such window.
int32_t Os_SetWindowPos(OsWindow window, OsWindow after, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags);
int32_t Os_MoveWindow(OsWindow window, int32_t x, int32_t y, int32_t w, int32_t h);
// 1 when the window was visible before.
int32_t Os_ShowWindow(OsWindow window, int32_t command);
// 1 when the window and all its ancestors are shown.
int32_t Os_IsWindowVisible(OsWindow window);
// 1 when the window was disabled before; a change sends OS_MSG_ENABLE.
int32_t Os_EnableWindow(OsWindow window, int32_t enable);
int32_t Os_IsWindowEnabled(OsWindow window);

int32_t Os_GetClientRect(OsWindow window, OsRect* rect);
int32_t Os_ClientToScreen(OsWindow window, OsPoint* point);
int32_t Os_ScreenToClient(OsWindow window, OsPoint* point);

// Z-order walk: the top window of a parent's children (parent 0: of the top-level windows), and
// the next window below a window; 0 at the end.
OsWindow Os_GetTopWindow(OsWindow parent);
OsWindow Os_GetNextWindow(OsWindow window);

// The window region: pixels outside it are neither drawn nor hit (window coordinates; count < 0
// removes the region, count 0 makes an empty one).
int32_t Os_SetWindowRegion(OsWindow window, const OsRect* rects, int32_t count);
// The deepest shown window under the screen point, within the regions; 0 when none.
OsWindow Os_WindowFromPoint(int32_t x, int32_t y);

// Invalidation (client coordinates; nullptr: the whole client area).
int32_t Os_InvalidateRect(OsWindow window, const OsRect* rect);
int32_t Os_ValidateRect(OsWindow window, const OsRect* rect);
// The box of the invalid part; 1 when there is one.
int32_t Os_GetUpdateRect(OsWindow window, OsRect* box);
// Sends the owed paint message now, when one is owed.
void Os_UpdateWindow(OsWindow window);
// Inside OS_MSG_PAINT: the context over the window clipped to the box the paint is about (*box gets
// it), or nullptr. Os_EndPaint releases it.
OsDc* Os_BeginPaint(OsWindow window, OsRect* box);
void Os_EndPaint(OsWindow window, OsDc* dc);
// A context that draws into the window (client coordinates) within what of it can be seen on its
// top-level window's surface, or nullptr (no such window, no surface). Release with Os_DeleteDc.
OsDc* Os_GetWindowDc(OsWindow window);

// Activation of top-level windows (OS_MSG_ACTIVATE to the old and the new one) and focus of any
// window (OS_MSG_KILLFOCUS and OS_MSG_SETFOCUS); activating gives the window the focus unless it
// holds it already in a child, focusing activates the window's top-level window. They answer the
// window that had it before.
OsWindow Os_SetActiveWindow(OsWindow window);
OsWindow Os_GetActiveWindow();
OsWindow Os_SetFocus(OsWindow window);
OsWindow Os_GetFocus();
// Pointer capture: every pointer message goes to the capture window. The loser hears
// OS_MSG_CAPTURECHANGED.
OsWindow Os_SetCapture(OsWindow window);
void Os_ReleaseCapture();
OsWindow Os_GetCapture();

// A pointer message (OS_MSG_LBUTTONDOWN/UP, OS_MSG_RBUTTONDOWN/UP, OS_MSG_MOUSEMOVE) at the screen
// point: posted to the window it is for, or to fallback in screen pixels when no window takes it;
// the button's state is kept in the key-state table.
void Os_InjectPointer(uint32_t message, int32_t x, int32_t y, OsWindow fallback);
// A key going down or up: posted to the focus window, else the active one, else fallback.
void Os_InjectKey(uint32_t key, int32_t down, OsWindow fallback);
// Two presses this close in time (ms) and space (pixels either way) make a double click.
constexpr uint32_t OS_DOUBLE_CLICK_MS = 500;
constexpr int32_t OS_DOUBLE_CLICK_SLOP = 4;

// Tap-and-hold: whether the press just made at the screen point is held for OS_HOLD_MS within
// OS_HOLD_SLOP pixels. Answers OS_GESTURE_CONTEXT_MENU (1000) then, else 0. It looks ahead in the
// input script (Os_LoadInputScript) or, with the presenter, waits for the host's pointer events
// (they are posted as usual). A hook set for tests answers instead.
constexpr int32_t OS_GESTURE_CONTEXT_MENU = 1000;
constexpr uint32_t OS_HOLD_MS = 500;
constexpr int32_t OS_HOLD_SLOP = 5;
typedef int32_t (*OsGestureHook)(OsWindow window, int32_t x, int32_t y);
void Os_SetTapAndHoldHook(OsGestureHook hook);
int32_t Os_RecognizeTapAndHold(OsWindow window, int32_t x, int32_t y);
// The presenter's part in the wait: hands the host's events to the window tree (set by the
// presenter; 0 when none).
typedef void (*OsInputPump)();
void Os_SetInputPump(OsInputPump pump);

// The input script of headless runs: one event a line, "down X Y", "move X Y", "up X Y" (the
// first button at a screen point), "key VK" (down and up), "keydown VK", "keyup VK" and "wait MS";
// blank lines and lines starting with '#' are skipped. Events fall due at the time of loading plus
// the waits before them. 1, or 0 with the first bad line's number in *badLine (0: unreadable).
int32_t Os_LoadInputScript(const char* path, int32_t* badLine);
int32_t Os_LoadInputScriptText(const char* text, int32_t* badLine);
// Injects the events that are due (fallback as for the inject calls); answers the ms until the
// next one, or OS_WAIT_INFINITE (os_thread.h) when none is left.
uint32_t Os_PumpInputScript(OsWindow fallback);
void Os_ClearInputScript();

// Copies the shown top-level windows' surfaces onto the device screen, bottom first.
void Os_ComposeScreen();

// The clipboard, holding UTF-16 text: of this process only, or the host's desktop clipboard while
// a host clipboard is installed (the presenter installs the display's). It is opened by one window
// at a time; the text calls need it open. Set copies the text (units without a NUL), and hands it
// to the host; get answers the text (NUL-terminated) and its length in units, the host's when
// there is one (what another program copied included), or nullptr when it holds none.
int32_t Os_OpenClipboard(OsWindow window);
int32_t Os_CloseClipboard();
int32_t Os_EmptyClipboard();
int32_t Os_SetClipboardText(const char16_t* text, size_t units);
const char16_t* Os_GetClipboardText(size_t* units);
// The host clipboard: set takes the text (1 when the host took it); get fills the text the host
// holds (0 when it holds none). Both null: this process's clipboard alone.
struct OsHostClipboard {
  int32_t (*set)(const char16_t* text, size_t units);
  int32_t (*get)(std::u16string* text);
};
void Os_SetHostClipboard(const OsHostClipboard* host);
