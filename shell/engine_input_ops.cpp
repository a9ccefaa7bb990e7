// The player's wiring of the engine's input: the input code's host table (the browser core's frames
// and windows, with the shell's control state and its view-host routing as the deliveries), the
// focus mover's host table (the browser core's) and the widget windows' engine table (the input
// code's host entries).
#include "browser/frame_events.h"
#include "paint/nav/focus_host.h"
#include "paint/nav/nav_machine.h"
#include "paint/nav/nav_pointer.h"
#include "shell/engine_input.h"
#include "shell/view_host.h"
#include "shell/widget_window.h"

namespace {

int32_t IsControlActive(intptr_t control) { return Vhost_IsControlActive(reinterpret_cast<CtlHandle>(control)); }

// The deliveries go through the view host's routing, which finds the control or the frame's view
// under the point (and the focused control for keys) before the engine's injectors see the event.
int32_t DeliverKeyDown(const InputTarget* target, int32_t key, int32_t character, uint32_t modifiers,
                       intptr_t eventData) {
  Vhost_RouteKeyDown(target, key, character, modifiers, eventData);
  return 1;
}
int32_t DeliverKeyUp(const InputTarget* target, int32_t key, int32_t character, uint32_t modifiers,
                     intptr_t eventData) {
  Vhost_RouteKeyUp(target, key, character, modifiers, eventData);
  return 1;
}
int32_t DeliverPointerDown(const InputTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers,
                           int32_t detail, intptr_t eventData) {
  Vhost_RoutePointerDown(target, x, y, button, modifiers, detail, eventData);
  return 1;
}
int32_t DeliverPointerUp(const InputTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers,
                         int32_t detail, intptr_t eventData) {
  Vhost_RoutePointerUp(target, x, y, button, modifiers, detail, eventData);
  return 1;
}
int32_t DeliverPointerMove(const InputTarget* target, int32_t x, int32_t y, uint32_t modifiers, intptr_t eventData) {
  Vhost_RoutePointerMove(target, x, y, 0, modifiers, eventData, 0);
  return 1;
}
int32_t DeliverClick(const InputTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers,
                     int32_t detail, intptr_t eventData) {
  Vhost_RouteClick(target, x, y, button, modifiers, detail, eventData);
  return 1;
}
int32_t DeliverDoubleClick(const InputTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers,
                           intptr_t eventData) {
  Vhost_RouteDoubleClick(target, x, y, button, modifiers, eventData, 0);
  return 1;
}
int32_t DeliverContextMenu(const InputTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers,
                           int32_t detail, intptr_t eventData) {
  Vhost_RouteContextMenu(target, x, y, button, modifiers, detail, eventData);
  return 1;
}

InputHostOps MakeHostOps() {
  InputHostOps ops{};
  Frm_FillInputHostOps(&ops);
  ops.isControlActive = IsControlActive;
  ops.deliverKeyDown = DeliverKeyDown;
  ops.deliverKeyUp = DeliverKeyUp;
  ops.deliverPointerDown = DeliverPointerDown;
  ops.deliverPointerUp = DeliverPointerUp;
  ops.deliverPointerMove = DeliverPointerMove;
  ops.deliverClick = DeliverClick;
  ops.deliverDoubleClick = DeliverDoubleClick;
  ops.deliverContextMenu = DeliverContextMenu;
  return ops;
}
const InputHostOps kHostOps = MakeHostOps();

FocusHostOps MakeFocusOps() {
  FocusHostOps ops{};
  Frm_FillFocusHostOps(&ops);
  return ops;
}
const FocusHostOps kFocusOps = MakeFocusOps();

// The widget window's calls answer nothing; the entries' results are the hooks' business.
void KeyDown(InputHooks* hooks, const InputTarget* target, int32_t key, uint32_t modifiers) {
  Inp_KeyDown(hooks, target, key, modifiers);
}
void KeyPress(InputHooks* hooks, const InputTarget* target, int32_t character, uint32_t modifiers) {
  Inp_KeyPress(hooks, target, character, modifiers);
}
void KeyUp(InputHooks* hooks, const InputTarget* target, int32_t key, uint32_t modifiers) {
  Inp_KeyUp(hooks, target, key, modifiers);
}
void PointerDown(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                 uint32_t modifiers, int32_t detail) {
  Inp_PointerDown(hooks, target, x, y, button, modifiers, detail);
}
void PointerUp(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers,
               int32_t detail) {
  Inp_PointerUp(hooks, target, x, y, button, modifiers, detail);
}
void PointerMove(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, uint32_t modifiers) {
  Inp_PointerMove(hooks, target, x, y, modifiers);
}
void Click(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers,
           int32_t detail) {
  Inp_Click(hooks, target, x, y, button, modifiers, detail);
}
void ContextMenu(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                 uint32_t modifiers, int32_t detail) {
  Inp_ContextMenu(hooks, target, x, y, button, modifiers, detail);
}

// A widget window's key navigation switched: its mode, the pointer reset, the contrast colours
// while it navigates; switched on the pointer goes to the focused item, switched off the focus
// goes to what lies under the pointer.
void SetNavigation(BrowserInstance* browser, WindowRecord* view, int32_t on) {
  NavState* nav = Nav_GetState(browser);
  Nav_SetWindowMode(browser, view, on);
  Nav_ResetPointer(nav, view);
  Nav_SwapColourHook(browser, on != 0 ? 0 : 1);
  if (on != 0)
    Nav_PointerToFocus(nav, view);
  else
    Nav_FocusAtPointer(nav, view);
}

// The widget window's navigation timer expired.
void NavigationTimer(BrowserInstance* browser, WindowRecord* view) { Nav_OnTimer(Nav_GetState(browser), view); }

const WwinEngineOps kEngineOps = {
    .keyDown = KeyDown,
    .keyPress = KeyPress,
    .keyUp = KeyUp,
    .pointerDown = PointerDown,
    .pointerUp = PointerUp,
    .pointerMove = PointerMove,
    .click = Click,
    .contextMenu = ContextMenu,
    .setNavigation = SetNavigation,
    .navTimer = NavigationTimer,
};

}  // namespace

const InputHostOps* App_InputHostOps() { return &kHostOps; }

void App_InstallEngineInput() {
  Inp_SetHostOps(&kHostOps);
  Nav_SetFocusHostOps(&kFocusOps);
  Wwin_SetEngineOps(&kEngineOps);
}

void App_RemoveEngineInput() {
  if (Inp_GetHostOps() == &kHostOps) Inp_SetHostOps(nullptr);
  if (Nav_GetFocusHostOps() == &kFocusOps) Nav_SetFocusHostOps(nullptr);
  if (Wwin_GetEngineOps() == &kEngineOps) Wwin_SetEngineOps(nullptr);
}
