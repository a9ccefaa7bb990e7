// Key and pointer input of the widget windows: the mapping of key and button codes, the gates by UI
// flags, activation, moving a widget by keys, dragging a floating widget with the pen (its focus
// frame shows a snapshot while the window itself is shrunk to nothing), tap-and-hold and clicks.
#include <cstdlib>

#include "browser/host_api.h"
#include "graphics/frame_view.h"
#include "platform/os_window_tree.h"
#include "shell/player_app.h"
#include "shell/ui_helpers.h"
#include "shell/view_host.h"
#include "shell/virtual_pointer.h"
#include "shell/widget_modes.h"
#include "shell/widget_window.h"

namespace {

constexpr uint32_t VK_RETURN = 13, VK_ESCAPE = 27, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208, WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t GATE_KEYS = UI_WIDGET_STARTING | UI_ARGUMENT_PENDING | UI_WIDGET_CLOSING;
constexpr uint32_t GATE_PEN = UI_ANSWERING_REQUEST | UI_MESSAGE_BOX | GATE_KEYS;
constexpr uint32_t GATE_MOVE = UI_ANSWERING_REQUEST | UI_MESSAGE_BOX;
constexpr uint32_t GATE_KEY_COMMAND = UI_ANSWERING_REQUEST | UI_MESSAGE_BOX | UI_WIDGET_CLOSING;
constexpr uintptr_t SYNTHETIC_UP = static_cast<uintptr_t>(-1);  // the release a tap-and-hold sends itself

const WwinEngineOps* g_engine = nullptr;

// The key last delivered to the engine, released before a pen release or a menu.
OsWindow g_heldWindow = 0;
uint32_t g_heldKey = 0;

// The drag: one window at a time.
struct DragState {
  OsWindow window = 0;
  OsDib* snapshot = nullptr;
  int32_t pressX = 0, pressY = 0;  // client position of the press
  int16_t lastX = 0, lastY = 0;    // the last pen position (16-bit, as the messages carry it)
  int32_t moves = 0;               // move events since the press, counted up to 2
  AppRect tracked{};               // the window rect, moved with the pen
  AppRect shown{};                 // where the focus frame shows it: tracked, kept inside the work area
  AppRect dragRect{};              // where the window goes at the release
  OsRect client{};
};
DragState g_drag;

int32_t X(intptr_t lParam) { return static_cast<int16_t>(lParam & 0xFFFF); }
int32_t Y(intptr_t lParam) { return static_cast<int16_t>((lParam >> 16) & 0xFFFF); }

bool Suspended(WidgetWindowRecord* rec) {
  return rec->view == nullptr || Brw_IsWindowSuspended(&rec->application->browser, rec->view) != 0;
}

bool HasEntry(WidgetWindowRecord* rec) {
  return App_WidgetListFind(&rec->application->widgets, rec->view) != nullptr;
}

InputTarget ViewTarget(WidgetWindowRecord* rec) {
  InputTarget t{};
  Gfx_InitTargetView(&t, rec->view);
  return t;
}

InputTarget FrameTarget(WidgetWindowRecord* rec) {
  InputTarget t{};
  if (rec->view != nullptr) Gfx_InitTargetHandle(&t, rec->view->topFrame);
  return t;
}

int32_t Threshold(WidgetWindowRecord* rec) { return Wwin_IsHighResolution(rec->application) ? 20 : 10; }

// A move counts for the drag from the third move event on, or when it lies far enough from the
// press in x and in y.
bool FarEnough(WidgetWindowRecord* rec, int32_t x, int32_t y) {
  const int32_t t = Threshold(rec);
  return std::abs(x - g_drag.pressX) >= t && std::abs(y - g_drag.pressY) >= t;
}

// While the widget is active and the virtual pointer shows, the pen carries the pointer along: the
// navigation learns the pen position and the pointer window moves there (the window's client point).
void FollowPen(OsWindow window, WidgetWindowRecord* rec, int32_t x, int32_t y) {
  PlayerApp* app = rec->application;
  if (rec->active == 0 || Suspended(rec) || Vptr_IsVisible(app->pointerWindow) == 0) return;
  Nav_OnPointerQuery(&app->browser, rec->view, x, y);
  Vptr_ShowAt(app->pointerWindow, window, 1, x, y);
}

void SendDesk(PlayerApp* app, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (app->mainDialog != 0) Os_SendMessage(app->mainDialog, message, wParam, lParam);
}

void EndDrag() {
  if (g_drag.window != 0) {
    if (WidgetWindowRecord* rec = Wwin_GetRecord(g_drag.window))
      if (rec->focusFrame != 0) Os_SendMessage(rec->focusFrame, WM_WFRAME_SNAPSHOT, 0, 0);
  }
  Os_DeleteDib(g_drag.snapshot);
  g_drag.snapshot = nullptr;
  if (Os_GetCapture() == g_drag.window) Os_ReleaseCapture();
  g_drag.window = 0;
}

void Wwin_OnActivationKey(OsWindow window, WidgetWindowRecord* rec, uint32_t vk) {
  PlayerApp* app = rec->application;
  if (vk == VK_RETURN) {
    if (rec->mode == WWIN_DOCKED) {
      SendDesk(app, OS_MSG_COMMAND, DESK_CMD_FLOAT, 0);
      return;
    }
    if (rec->active == 0) {
      rec->active = 1;
      Menu_RebuildBar(app, window, MENU_BAR_ACTIVE);
      Wwin_SetKeyNavigation(window, 1);
    }
  } else if (vk == VK_ESCAPE && rec->active != 0) {
    rec->active = 0;
    if (rec->editControl != 0) Vhost_ToggleControlActive(reinterpret_cast<CtlHandle>(rec->editControl), 1);
    Wwin_SetKeyNavigation(window, 0);
    Menu_RebuildBar(app, window, MENU_BAR_MAIN);
  }
}

// The key to the engine, or the player's moves between widgets.
void Wwin_OnKeyDown(OsWindow window, WidgetWindowRecord* rec, uint32_t vk, intptr_t lParam) {
  PlayerApp* app = rec->application;
  int32_t character = 0, key = 0;
  Port_MapVirtualKey(vk, &character, &key);
  if (rec->mode != WWIN_DOCKED) {
    if (rec->active != 0) {
      uint32_t modifiers = 0;
      Port_GetKeyModifiers(lParam, &modifiers);
      if (key != PORT_KEY_NONE && HasEntry(rec) && !Suspended(rec) && g_engine != nullptr) {
        InputTarget t = ViewTarget(rec);
        if (g_engine->keyDown != nullptr) g_engine->keyDown(app->hooks, &t, key, modifiers);
        t = ViewTarget(rec);
        if (g_engine->keyPress != nullptr) g_engine->keyPress(app->hooks, &t, character, modifiers);
      }
      if (key != PORT_KEY_NONE) {
        g_heldWindow = window;
        g_heldKey = vk;
      }
    } else if (app->moveMode == 0) {
      if (vk == VK_LEFT || vk == VK_RIGHT) {
        OsWindow next = Dock_NextWidget(app->dockBar, window, vk == VK_RIGHT ? 1 : 0);
        if (next != 0) Os_SetActiveWindow(next);
      } else if ((vk == VK_UP || vk == VK_DOWN) && app->dockBar != 0) {
        Os_PostMessage(app->dockBar, WM_DOCK_FOCUS, 0, 0);
      }
    }
  }
}

// The player's own keys, after the engine had the key.
void Wwin_OnKeyCommand(OsWindow window, uint32_t vk, intptr_t lParam) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  PlayerApp* app = rec->application;
  int32_t character = 0, key = 0;
  Port_MapVirtualKey(vk, &character, &key);
  if (Suspended(rec) || App_TestUiFlags(app, GATE_KEY_COMMAND) != 0 || rec->mode == WWIN_MAXIMIZED ||
      key == PORT_KEY_NONE)
    return;
  if (app->moveMode != 0) Wwin_MoveByKey(window, vk, lParam);
  else Wwin_OnActivationKey(window, rec, vk);
}

void Wwin_OnKeyUp(OsWindow window, WidgetWindowRecord* rec, uint32_t vk, intptr_t lParam) {
  int32_t character = 0, key = 0;
  Port_MapVirtualKey(vk, &character, &key);
  if (key != PORT_KEY_NONE && HasEntry(rec) && !Suspended(rec) && g_engine != nullptr && g_engine->keyUp != nullptr) {
    uint32_t modifiers = 0;
    Port_GetKeyModifiers(lParam, &modifiers);
    InputTarget t = ViewTarget(rec);
    g_engine->keyUp(rec->application->hooks, &t, key, modifiers);
  }
  if (g_heldWindow == window) g_heldWindow = 0;
}

void StartDrag(OsWindow window, WidgetWindowRecord* rec, int32_t x, int32_t y) {
  Os_SetCapture(window);
  g_drag.pressX = x;
  g_drag.pressY = y;
  g_drag.lastX = static_cast<int16_t>(x);
  g_drag.lastY = static_cast<int16_t>(y);
  AppRect r{};
  Os_GetWindowRect(window, &r.left, &r.top, &r.right, &r.bottom);
  g_drag.tracked = g_drag.dragRect = g_drag.shown = r;
  g_drag.moves = 0;
  Os_GetClientRect(window, &g_drag.client);
  // The snapshot of the back buffer that the focus frame shows while the window is shrunk away; a
  // failing one leaves the frame empty.
  Os_DeleteDib(g_drag.snapshot);
  g_drag.snapshot = nullptr;
  const int32_t w = g_drag.client.right, h = g_drag.client.bottom;
  if (rec->memDC != nullptr && w > 0 && h > 0) g_drag.snapshot = Os_CreateDibSection(w, h, 32);
  if (g_drag.snapshot != nullptr) {
    OsDc* dc = Os_CreateDibDc(g_drag.snapshot);
    if (dc != nullptr) Os_BitBlt(dc, 0, 0, w, h, rec->memDC, 0, 0);
    Os_DeleteDc(dc);
  }
  if (rec->focusFrame != 0)
    Os_SendMessage(rec->focusFrame, WM_WFRAME_SNAPSHOT, reinterpret_cast<uintptr_t>(g_drag.snapshot), 0);
  rec->dragShrink = 1;
  g_drag.window = window;
}

// The press for the engine: the context-menu gesture, or the pointer down.
void Wwin_OnPenDown(OsWindow window, WidgetWindowRecord* rec, uintptr_t wParam, int32_t x, int32_t y) {
  PlayerApp* app = rec->application;
  FollowPen(window, rec, x, y);
  OsPoint screen{x, y};
  Os_ClientToScreen(window, &screen);
  if (Os_RecognizeTapAndHold(window, screen.x, screen.y) == OS_GESTURE_CONTEXT_MENU) {
    // The held press becomes the widget's context menu: the engine never sees it.
    Os_SendMessage(window, OS_MSG_LBUTTONUP, SYNTHETIC_UP,
                   static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16)));
    SendDesk(app, WM_DESK_CONTEXTMENU, 0, reinterpret_cast<intptr_t>(&screen));
    return;
  }
  rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  rec->downX = x;
  rec->downY = y;
  if (!Suspended(rec) && g_engine != nullptr && g_engine->pointerDown != nullptr) {
    uint32_t modifiers = 0;
    Port_MapMouseFlags(wParam, &modifiers);
    InputTarget t = FrameTarget(rec);
    g_engine->pointerDown(app->hooks, &t, x, y, 0, modifiers, 0);
  }
}

// The move for the engine, passed by the window's mode and active state.
void Wwin_OnPenMove(OsWindow window, WidgetWindowRecord* rec, uintptr_t wParam, int32_t x, int32_t y) {
  PlayerApp* app = rec->application;
  if ((wParam & OS_MK_LBUTTON) != 0) {
    const bool passes = rec->mode == WWIN_MAXIMIZED || (rec->mode == WWIN_FLOATING && rec->active != 0);
    if (!passes) return;
  }
  FollowPen(window, rec, x, y);
  if (!Suspended(rec) && g_engine != nullptr && g_engine->pointerMove != nullptr) {
    uint32_t modifiers = 0;
    Port_MapMouseFlags(wParam, &modifiers);
    InputTarget t = FrameTarget(rec);
    g_engine->pointerMove(app->hooks, &t, x, y, modifiers);
  }
}

// The release for the engine: the pointer up, and a click near the press.
void Wwin_OnPenUp(OsWindow window, WidgetWindowRecord* rec, uintptr_t wParam, int32_t x, int32_t y) {
  PlayerApp* app = rec->application;
  FollowPen(window, rec, x, y);
  if (Suspended(rec) || g_engine == nullptr) return;
  uint32_t modifiers = 0;
  Port_MapMouseFlags(wParam, &modifiers);
  InputTarget t = FrameTarget(rec);
  if (g_engine->pointerUp != nullptr) g_engine->pointerUp(app->hooks, &t, x, y, 0, modifiers, 0);
  const int32_t dx = x - rec->downX, dy = y - rec->downY;
  if (dx * dx + dy * dy < 100 && g_engine->click != nullptr) {
    t = FrameTarget(rec);
    g_engine->click(app->hooks, &t, x, y, 0, modifiers, 0);
  }
}

// WM_LBUTTONDOWN: hiding a window that may not show, the drag's start, then the engine's press.
void OnPenPress(OsWindow window, WidgetWindowRecord* rec, uintptr_t wParam, int32_t x, int32_t y) {
  PlayerApp* app = rec->application;
  if (Wwin_MayShow(window) == 0 || App_TestUiFlags(app, UI_MODAL_DIALOG) != 0) {
    Wwin_Show(window, OS_SW_HIDE);
    return;
  }
  if (rec->mode == WWIN_DOCKED) Os_SetFocus(window);
  if (rec->mode == WWIN_FLOATING && g_drag.window != window && rec->active == 0) StartDrag(window, rec, x, y);
  rec = Wwin_GetRecord(window);
  if (rec == nullptr || App_TestUiFlags(app, GATE_PEN) != 0 || Wwin_MayShow(window) == 0) return;
  Wwin_OnPenDown(window, rec, wParam, x, y);
}

// WM_MOUSEMOVE: the drag's move, then the engine's.
void OnPenTrack(OsWindow window, WidgetWindowRecord* rec, uintptr_t wParam, int32_t x, int32_t y) {
  PlayerApp* app = rec->application;
  const bool dragged = g_drag.window == window;
  bool counts = true;
  if (dragged && g_drag.moves < 2) {
    counts = FarEnough(rec, x, y);
    g_drag.moves++;
  }
  if ((wParam & OS_MK_LBUTTON) != 0 && rec->mode == WWIN_FLOATING && dragged && rec->active == 0 && counts) {
    const AppRect oldFrame{g_drag.shown.left - rec->border, g_drag.shown.top - rec->border,
                           g_drag.shown.right + rec->border, g_drag.shown.bottom + rec->border};
    const int32_t dx = x - g_drag.lastX, dy = y - g_drag.lastY;
    g_drag.tracked = AppRect{g_drag.tracked.left + dx, g_drag.tracked.top + dy, g_drag.tracked.right + dx,
                             g_drag.tracked.bottom + dy};
    g_drag.lastX = static_cast<int16_t>(x);
    g_drag.lastY = static_cast<int16_t>(y);
    // The frame stays where the release would put the window: never over the status strip or
    // off the screen.
    g_drag.shown = g_drag.tracked;
    App_FitRectToWorkArea(&g_drag.shown, rec->border, app->settings.uiMode == 1 ? 1 : 0);
    if (rec->dragShrink != 0)
      Os_SetWindowPos(window, 0, 0, 0, 0, g_drag.dragRect.bottom - g_drag.dragRect.top,
                      OS_SWP_NOMOVE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
    rec = Wwin_GetRecord(window);
    if (rec == nullptr) return;
    const int32_t b = rec->border;
    if (rec->focusFrame != 0)
      Os_SetWindowPos(rec->focusFrame, 0, g_drag.shown.left - b, g_drag.shown.top - b,
                      g_drag.shown.right - g_drag.shown.left + 2 * b, g_drag.shown.bottom - g_drag.shown.top + 2 * b,
                      OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
    // What the frame uncovered is drawn again: the desktop, the dock and the floating widgets there.
    if (app->mainDialog != 0) {
      OsRect r{oldFrame.left, oldFrame.top, oldFrame.right, oldFrame.bottom};
      Os_InvalidateRect(app->mainDialog, &r);
      Os_UpdateWindow(app->mainDialog);
    }
    if (app->dockBar != 0) {
      Os_InvalidateRect(app->dockBar, nullptr);
      Os_UpdateWindow(app->dockBar);
    }
    for (int32_t i = 0, n = Wwin_Count(app); i < n; i++) {
      OsWindow other = Wwin_GetAt(app, i);
      if (other == 0 || other == window || Wwin_GetMode(other) != static_cast<int32_t>(WWIN_FLOATING)) continue;
      AppRect o{};
      Os_GetWindowRect(other, &o.left, &o.top, &o.right, &o.bottom);
      if (o.left < oldFrame.right && oldFrame.left < o.right && o.top < oldFrame.bottom && oldFrame.top < o.bottom) {
        Os_InvalidateRect(other, nullptr);
        Os_UpdateWindow(other);
      }
    }
    Os_UpdateWindow(window);
    if (rec->focusFrame != 0) Os_UpdateWindow(rec->focusFrame);
  }
  if (App_TestUiFlags(app, GATE_MOVE) != 0 || Wwin_MayShow(window) == 0) return;
  Wwin_OnPenMove(window, rec, wParam, x, y);
}

// WM_LBUTTONUP: the drag's end, then the engine's release.
void OnPenRelease(OsWindow window, WidgetWindowRecord* rec, uintptr_t wParam, int32_t x, int32_t y) {
  PlayerApp* app = rec->application;
  if (App_TestUiFlags(app, UI_MODAL_DIALOG) != 0) return;
  Wwin_ReleaseHeldKey();
  rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  // A release that lies within the threshold of the press in both directions is a tap, whatever
  // moved before it (a jittering pen gives several small moves): the window goes back to where it
  // was. Otherwise the release counts once the third move counted, or when it lies far enough.
  const int32_t near = Threshold(rec);
  const bool nearPress = std::abs(x - g_drag.pressX) < near && std::abs(y - g_drag.pressY) < near;
  const bool counts = (g_drag.moves >= 2 && !nearPress) || FarEnough(rec, x, y);
  if (rec->mode == WWIN_DOCKED && wParam != SYNTHETIC_UP) {
    SendDesk(app, OS_MSG_COMMAND, DESK_CMD_FLOAT, 0);
    return;
  }
  if (rec->mode == WWIN_FLOATING && g_drag.window == window && rec->active == 0) {
    AppRect r = g_drag.dragRect;
    // A tap leaves the window where it was; only a drag moves it, kept inside the work area (a
    // window as large as the screen would otherwise be pushed off its corner by every tap).
    if (counts) {
      const int32_t dx = x - g_drag.pressX, dy = y - g_drag.pressY;
      r = AppRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
      App_FitRectToWorkArea(&r, rec->border, app->settings.uiMode == 1 ? 1 : 0);
    }
    Wwin_MoveWithFrame(window, &r);
    rec = Wwin_GetRecord(window);
    if (rec == nullptr) return;
    Wwin_RepaintAllFrames(&app->browser, rec->view);
    Wwin_Invalidate(window, nullptr);
    Wwin_Update(window);
    EndDrag();
  }
  // The release that a tap-and-hold sent itself stays away from the engine, as its press did.
  if (wParam == SYNTHETIC_UP || App_TestUiFlags(app, GATE_PEN) != 0 || Wwin_MayShow(window) == 0) return;
  Wwin_OnPenUp(window, rec, wParam, x, y);
}

}  // namespace

void Port_MapVirtualKey(uint32_t virtualKey, int32_t* character, int32_t* engineKey) {
  int32_t c = PORT_NO_CHARACTER, k = PORT_KEY_NONE;
  switch (virtualKey) {
    case 8: k = 0x10008; break;
    case 9: k = 0x10009; break;
    case 13: k = 0x1000A; c = 10; break;
    case 27: k = 0x1001B; break;
    case 32: k = 0x10020; break;
    case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 40:
      k = static_cast<int32_t>(0x10000 + virtualKey);
      break;
    case 45: k = 0x1009B; break;
    case 46: k = 0x1007F; break;
    default:
      if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z')) {
        k = static_cast<int32_t>(0x10000 + virtualKey);
        c = static_cast<int32_t>(virtualKey);
      }
      break;
  }
  if (character != nullptr) *character = c;
  if (engineKey != nullptr) *engineKey = k;
}

void Port_GetKeyModifiers(intptr_t keyLParam, uint32_t* modifiers) {
  uint32_t m = 0;
  if (Os_IsKeyDown(OS_KEY_CONTROL)) m |= 2;
  if (Os_IsKeyDown(OS_KEY_LBUTTON)) m |= 16;
  if (Os_IsKeyDown(OS_KEY_MBUTTON)) m |= 64;
  if (Os_IsKeyDown(OS_KEY_RBUTTON)) m |= 32;
  if (Os_IsKeyDown(OS_KEY_SHIFT)) m |= 1;
  if ((keyLParam & OS_KEY_REPEAT_BIT) != 0) m |= 0x80000000u;
  if (modifiers != nullptr) *modifiers = m;
}

void Port_MapMouseFlags(uintptr_t mouseWParam, uint32_t* modifiers) {
  uint32_t m = 0;
  if (mouseWParam & OS_MK_SHIFT) m |= 1;
  if (mouseWParam & OS_MK_CONTROL) m |= 2;
  if (mouseWParam & OS_MK_LBUTTON) m |= 16;
  if (mouseWParam & OS_MK_RBUTTON) m |= 32;
  if (mouseWParam & OS_MK_MBUTTON) m |= 64;
  if (modifiers != nullptr) *modifiers = m;
}

void Wwin_SetEngineOps(const WwinEngineOps* ops) { g_engine = ops; }
const WwinEngineOps* Wwin_GetEngineOps() { return g_engine; }

void Wwin_SetKeyNavigation(OsWindow window, int32_t on) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr || rec->application->settings.keyNavigation == 0) return;
  PlayerApp* app = rec->application;
  if (g_engine != nullptr && g_engine->setNavigation != nullptr) g_engine->setNavigation(&app->browser, rec->view, on);
  // Without navigation there is no pointer to show: it is hidden and leaves its widget window.
  if (on == 0 && app->pointerWindow != 0) Vptr_Hide(app->pointerWindow);
}

void Wwin_OnActivate(OsWindow window, uintptr_t wParam) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  PlayerApp* app = rec->application;
  app->moveMode = 0;
  if ((wParam & 0xFFFF) != 0) {
    if (rec->mode == WWIN_MAXIMIZED || rec->mode == WWIN_MAXIMIZE_PENDING) {
      rec->active = 1;
      Wwin_SetKeyNavigation(window, 1);
    }
    // Deferred maximise commands run now, one window at a time.
    for (int32_t guard = 0; guard < 64; guard++) {
      OsWindow marked = Wwin_FindMarkedMaximized(app, 0);
      WidgetWindowRecord* m = Wwin_GetRecord(marked);
      if (m == nullptr) break;
      m->deferredMaximize &= ~1u;
      Os_SendMessage(marked, OS_MSG_COMMAND, WWIN_MAXIMIZED, marked == window ? 0 : 2);
    }
  } else {
    rec->active = 0;
    Wwin_SetKeyNavigation(window, 0);
  }
  if (Wwin_GetRecord(window) == nullptr) return;
  if (window != Wwin_FindMaximizeCandidate(app)) Wwin_ShowFocusFrame(window, static_cast<int32_t>(wParam & 0xFFFF), 1);
  SendDesk(app, WM_DESK_ACTIVATE, wParam, 0);
}

void Wwin_MoveByKey(OsWindow window, uint32_t virtualKey, intptr_t lParam) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return;
  PlayerApp* app = rec->application;
  const bool high = Wwin_IsHighResolution(app) != 0;
  int32_t step;
  if ((lParam & OS_KEY_REPEAT_BIT) == 0) {
    step = 1;
    rec->keyRepeatCount = 0;
  } else if (rec->keyRepeatCount < 3) {
    step = high ? 20 : 10;
    rec->keyRepeatCount++;
  } else {
    step = high ? 50 : 25;
  }
  int32_t dx = 0, dy = 0;
  switch (virtualKey) {
    case VK_LEFT: dx = -step; break;
    case VK_UP: dy = -step; break;
    case VK_RIGHT: dx = step; break;
    case VK_DOWN: dy = step; break;
    default:
      app->moveMode = 0;
      Wwin_InvalidateFocusFrame(window);
      return;
  }
  AppRect r{};
  Os_GetWindowRect(window, &r.left, &r.top, &r.right, &r.bottom);
  r = AppRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  App_FitRectToWorkArea(&r, rec->border, app->settings.uiMode == 1 ? 1 : 0);
  Wwin_MoveToWithFrame(window, r.left, r.top);
}

void Wwin_ReleaseHeldKey() {
  if (g_heldWindow == 0) return;
  const OsWindow w = g_heldWindow;
  g_heldWindow = 0;
  Os_SendMessage(w, OS_MSG_KEYUP, g_heldKey, static_cast<intptr_t>(0xC0000001u));
}

int32_t Wwin_IsDragged(OsWindow window) { return window != 0 && g_drag.window == window ? 1 : 0; }

void Wwin_CancelDrag(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr || g_drag.window != window) return;
  const AppRect& r = g_drag.dragRect;
  Os_SetWindowPos(window, 0, r.left, r.top, rec->width, rec->height,
                  OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
  EndDrag();
}

intptr_t Wwin_OnInputMessage(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam, int32_t* handled) {
  *handled = 1;
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  switch (message) {
    case OS_MSG_KEYDOWN:
    case OS_MSG_KEYUP: {
      if (rec == nullptr || App_TestUiFlags(rec->application, GATE_KEYS) != 0 || Wwin_MayShow(window) == 0) return 0;
      if (message == OS_MSG_KEYDOWN) {
        Wwin_OnKeyDown(window, rec, static_cast<uint32_t>(wParam), lParam);
        Wwin_OnKeyCommand(window, static_cast<uint32_t>(wParam), lParam);
      } else {
        Wwin_OnKeyUp(window, rec, static_cast<uint32_t>(wParam), lParam);
      }
      return 0;
    }
    case OS_MSG_LBUTTONDOWN:
      if (rec != nullptr) OnPenPress(window, rec, wParam, X(lParam), Y(lParam));
      return 0;
    case OS_MSG_MOUSEMOVE:
      if (rec != nullptr) OnPenTrack(window, rec, wParam, X(lParam), Y(lParam));
      return 0;
    case OS_MSG_LBUTTONUP:
      if (rec != nullptr) OnPenRelease(window, rec, wParam, X(lParam), Y(lParam));
      return 0;
    case OS_MSG_RBUTTONDOWN:
    case OS_MSG_RBUTTONUP: {
      if (rec == nullptr || Suspended(rec) || g_engine == nullptr) return 0;
      uint32_t modifiers = 0;
      Port_MapMouseFlags(wParam, &modifiers);
      InputTarget t = FrameTarget(rec);
      InputHooks* hooks = rec->application->hooks;
      const int32_t x = X(lParam), y = Y(lParam);
      if (message == OS_MSG_RBUTTONDOWN) {
        rec->rightDownX = x;
        rec->rightDownY = y;
        if (g_engine->pointerDown != nullptr) g_engine->pointerDown(hooks, &t, x, y, 1, modifiers, 0);
      } else {
        if (g_engine->pointerUp != nullptr) g_engine->pointerUp(hooks, &t, x, y, 1, modifiers, 0);
        if (g_engine->contextMenu != nullptr) g_engine->contextMenu(hooks, &t, x, y, -1, modifiers, 0);
      }
      return 0;
    }
    case OS_MSG_LBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
      return 0;
    default:
      *handled = 0;
      return 0;
  }
}
