#include "shell/key_navigation.h"

#include "platform/os_window_tree.h"
#include "shell/player_app.h"
#include "shell/virtual_pointer.h"
#include "shell/widget_windows.h"

namespace {

void InitMover(FocusMover* mover, BrowserInstance* browser, int32_t mode, uint32_t options) {
  Nav_InitFocusMover(mover, browser);
  mover->mode = mode;
  mover->options = (mover->options & ~NAV_MOVER_FLAG_BITS) | (options & NAV_MOVER_FLAG_BITS);
}

struct KeyRow {
  int32_t key;
  int32_t shift;      // -1 either, 0 Shift up, 1 Shift down
  int32_t mover;      // 0 Tab, 1 paging, 2 arrow
  int32_t direction;
};

// Escape is not in the table: it is the browser's escape action, not a move.
constexpr KeyRow KEY_ROWS[] = {
    {KEY_LEFT, -1, 2, NAV_LEFT},       {KEY_UP, -1, 2, NAV_UP},          {KEY_RIGHT, -1, 2, NAV_RIGHT},
    {KEY_DOWN, -1, 2, NAV_DOWN},       {KEY_TAB, 0, 0, NAV_RIGHT},        {KEY_TAB, 1, 0, NAV_LEFT},
    {KEY_PAGE_UP, 1, 1, NAV_UP},       {KEY_PAGE_DOWN, 1, 1, NAV_DOWN},  {KEY_END, 1, 1, NAV_RIGHT},
};

}  // namespace

PlayerApp* App_FromHooks(InputHooks* hooks) {
  return hooks != nullptr ? reinterpret_cast<AppHookRecord*>(hooks)->app : nullptr;
}

void App_InitFocusMovers(PlayerApp* app) {
  BrowserInstance* browser = &app->browser;
  // Tab: tab order with wrap, in view only, text editing and nested frames (vertical chains when
  // the browser asks). Paging and arrows: in view only through nested frames.
  constexpr uint32_t TAB_OPTIONS = NAV_FOCUS_OPT_VERTICAL_CHAINS | NAV_FOCUS_OPT_WRAP | NAV_FOCUS_OPT_IN_VIEW_ONLY |
                                   NAV_FOCUS_OPT_TEXT_EDIT | NAV_FOCUS_OPT_NESTED_FRAMES;
  constexpr uint32_t VIEW_OPTIONS = NAV_FOCUS_OPT_IN_VIEW_ONLY | NAV_FOCUS_OPT_NESTED_FRAMES;
  InitMover(&app->tabMover, browser, NAV_FOCUS_MODE_TAB, TAB_OPTIONS);
  InitMover(&app->pagingMover, browser, NAV_FOCUS_MODE_PAGE, VIEW_OPTIONS);
  InitMover(&app->arrowMover, browser, NAV_FOCUS_MODE_DIRECTIONAL, VIEW_OPTIONS);
  for (int32_t axis = 0; axis < 2; ++axis) {
    Nav_SetFocusMoverStep(&app->pagingMover, axis, 90, 1);
    Nav_SetFocusMoverStep(&app->arrowMover, axis, 30, 0);
    Nav_SetFocusMoverLimit(&app->arrowMover, axis, 10, 0);
  }
}

void App_SetKeyHooks(PlayerApp* app) {
  InputHooks* hooks = app->hooks;
  Inp_SetHook(hooks, INP_SLOT_KEY_DOWN, App_KeyHookGate, App_OnKeyDown);
  Inp_SetHook(hooks, INP_SLOT_KEY_UP, App_KeyHookGate, App_OnKeyOther);
  Inp_SetHook(hooks, INP_SLOT_KEY_PRESS, App_KeyHookGate, App_OnKeyOther);
}

void App_SetKeyNavigation(PlayerApp* app, int32_t on) {
  BrowserInstance* browser = &app->browser;
  NavState* state = Nav_GetState(browser);
  if (on != 0) {
    Nav_SetOption41(browser, 0);
    Nav_SetOption42(browser, App_PlacePointer);
    if (state != nullptr) Nav_SetRedrawHook(state, App_OnNavigationRedraw, app);
  } else {
    Nav_SetOption41(browser, 1);
    Nav_SetOption42(browser, nullptr);
    if (state != nullptr) Nav_SetRedrawHook(state, nullptr, nullptr);
  }
}

int32_t App_KeyHookGate(InputHooks* /*hooks*/, const InputRecord* event) {
  if (event == nullptr) return 0;
  if ((event->flags & INP_RECORD_CANCELLED) != 0 || event->targetKind < INP_TARGET_ELEMENT) return 1;
  // No control moves the focus on by itself, so a Tab aimed at the focused control (a text field
  // left by its edit box, say) is the Tab mover's. Any other key aimed at a focused form control
  // that is not active (not editing, not open) is not the control's either: it moves the focus on
  // or scrolls as anywhere else in the page. An active control takes its keys before the page
  // sees them.
  if (event->keyOrButton == KEY_TAB) return 1;
  return event->targetKind == INP_TARGET_ELEMENT && Inp_IsFocusActive(event) == 0 ? 1 : 0;
}

int32_t App_OnKeyDown(InputHooks* hooks, const InputRecord* event) {
  if ((event->flags & INP_RECORD_CANCELLED) != 0) return 0;
  PlayerApp* app = App_FromHooks(hooks);
  if (app != nullptr) App_KeyCommand(app, event->window, event->keyOrButton, event->modifiers);
  return 1;
}

int32_t App_OnKeyOther(InputHooks* /*hooks*/, const InputRecord* event) {
  return (event->flags & INP_RECORD_CANCELLED) != 0 ? 0 : 1;
}

void App_KeyCommand(PlayerApp* app, WindowRecord* window, int32_t key, uint32_t modifiers) {
  if (key == KEY_ESCAPE) {
    if ((modifiers & INP_MOD_REPEAT) == 0) Brw_EscapeWindow(&app->browser, window);
    return;
  }
  const int32_t shift = (modifiers & INP_MOD_SHIFT) != 0 ? 1 : 0;
  FocusMover* movers[] = {&app->tabMover, &app->pagingMover, &app->arrowMover};
  for (const KeyRow& row : KEY_ROWS) {
    if (row.key != key || (row.shift != -1 && row.shift != shift)) continue;
    Nav_MoveFocus(&app->browser, window, movers[row.mover], row.direction, nullptr);
    return;
  }
}

int32_t App_ClampPointer(int32_t width, int32_t height, int32_t pointerWidth, int32_t pointerHeight, int32_t* x,
                         int32_t* y) {
  const int32_t right = width - (pointerWidth - 2) / 3;
  const int32_t bottom = height - pointerHeight / 3;
  const int32_t clamped = *x > right || *y > bottom ? 1 : 0;
  if (*x > right) *x = right;
  if (*y > bottom) *y = bottom;
  return clamped;
}

void App_PlacePointer(BrowserInstance* browser, WindowRecord* window, int32_t x, int32_t y, intptr_t /*reserved*/,
                      int32_t show) {
  if (Nav_IsNavigable(browser, window) == 0) return;
  PlayerApp* app = App_FromBrowser(browser);
  if (app == nullptr || app->pointerWindow == 0) return;
  WidgetViewEntry* entry = app->widgetOps->find(&app->widgets, window);
  if (entry == nullptr || entry->widgetWindow == 0) return;
  OsRect widget{}, pointer{};
  if (Os_GetClientRect(entry->widgetWindow, &widget) == 0 || Os_GetClientRect(app->pointerWindow, &pointer) == 0)
    return;
  const int32_t clamped = App_ClampPointer(widget.right - widget.left, widget.bottom - widget.top,
                                           pointer.right - pointer.left, pointer.bottom - pointer.top, &x, &y);
  // The pointer becomes the widget window's child at the point of its client area.
  Vptr_ShowAt(app->pointerWindow, entry->widgetWindow, show, x, y);
  if (clamped != 0) Nav_OnPointerQuery(browser, window, x, y);
}

void App_OnNavigationRedraw(NavState* /*nav*/, WindowRecord* window, int32_t delay, void* context) {
  auto* app = static_cast<PlayerApp*>(context);
  if (app == nullptr) return;
  WidgetViewEntry* entry = app->widgetOps->find(&app->widgets, window);
  if (entry != nullptr) Wwin_SetNavTimer(entry->widgetWindow, delay);
}
