/*
 * Runs the engine's one-shot timers on a hidden-from-callers table of slots, and starts and stops
 * the engine's driver as the player's UI state changes. App_TimerSet takes a free slot and arms a
 * timer on the engine window; its firing comes through App_EngineWndProc to App_OnEngineTimer,
 * which runs the slot's callback. A window timer's id is its slot index plus one, so 0 can mean
 * failure. Outside pump mode, a firing while the player is hidden or in a dialog stops the driver,
 * and clearing the last of those flags starts it again.
 */
#include "platform/os_time.h"
#include "shell/player_app.h"
#include "shell/ui_helpers.h"
#include "shell/widget_windows.h"

const char APP_ENGINE_WINDOW_CLASS[] = "KvBWidgetEngine";

namespace {

constexpr uint32_t PUMP_WATCHDOG_MS = 20000;

EngineTimerSlot g_slots[APP_ENGINE_TIMER_SLOTS];
UiFlagChangeHook g_uiFlagHook = nullptr;

PlayerApp* AppOf(TimerService* service) { return static_cast<PlayerApp*>(service->context); }

}  // namespace

void App_ClearEngineTimers() {
  for (EngineTimerSlot& slot : g_slots) slot = EngineTimerSlot{};
}

// Needs the engine window to be alive still, since the timers are killed through it;
// App_ClearEngineTimers only forgets the slots.
void App_ReleaseEngineTimers(PlayerApp* app) {
  for (int32_t i = 0; i < APP_ENGINE_TIMER_SLOTS; ++i) {
    if (g_slots[i].inUse != 0) Os_KillTimer(app->engineWindow, static_cast<uintptr_t>(i + 1));
    g_slots[i] = EngineTimerSlot{};
  }
}

const EngineTimerSlot* App_EngineTimerSlot(int32_t index) {
  return index >= 0 && index < APP_ENGINE_TIMER_SLOTS ? &g_slots[index] : nullptr;
}

intptr_t App_TimerSet(TimerService* service, int32_t delay, void (*callback)(void*), void* context) {
  if (service == nullptr || callback == nullptr) return 0;
  PlayerApp* app = AppOf(service);
  for (int32_t i = 0; i < APP_ENGINE_TIMER_SLOTS; ++i) {
    if (g_slots[i].callback != nullptr) continue;
    g_slots[i] = EngineTimerSlot{1, callback, context};
    uintptr_t id = static_cast<uintptr_t>(i + 1);
    // App_TimerCancel frees a slot but leaves its window timer armed, so an old timer with this id
    // is killed before the id is used again.
    Os_KillTimer(app->engineWindow, id);
    // A negative delay counts as 0. When arming fails the slot is given back, or it would stay
    // taken with no timer to fire it.
    if (Os_SetTimer(app->engineWindow, id, delay > 0 ? static_cast<uint32_t>(delay) : 0u) == 0) {
      g_slots[i] = EngineTimerSlot{};
      return 0;
    }
    return static_cast<intptr_t>(id);
  }
  return 0;
}

// The window timer itself stays: it is one-shot, and a firing for a free slot does nothing.
void App_TimerCancel(TimerService* /*service*/, intptr_t id) {
  if (id >= 1 && id <= APP_ENGINE_TIMER_SLOTS) g_slots[id - 1] = EngineTimerSlot{};
}

intptr_t App_EngineWndProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t /*lParam*/) {
  if (message == OS_MSG_TIMER) {
    // Timer messages are dropped while the window has no player attached.
    PlayerApp* app = reinterpret_cast<PlayerApp*>(Os_GetWindowData(window));
    if (app != nullptr) App_OnEngineTimer(app, wParam);
  }
  return 0;
}

int32_t App_RegisterEngineWindowClass() {
  // The static registers the class on the first call only; later calls return that same result,
  // even a failure.
  static const int32_t registered = Os_RegisterWindowClass(APP_ENGINE_WINDOW_CLASS, App_EngineWndProc);
  return registered;
}

void App_OnEngineTimer(PlayerApp* app, uintptr_t id) {
  // Killing the timer first makes it one-shot. The slot itself is not freed here; it stays taken
  // until it is cancelled or the table is cleared.
  Os_KillTimer(app->engineWindow, id);
  if (id < 1 || id > APP_ENGINE_TIMER_SLOTS) return;
  EngineTimerSlot slot = g_slots[id - 1];  // copied: the callback may reuse the slot
  if (app->pumpMode != 0) {
    // In pump mode each firing renews the deadline before the callback runs, and the hidden and
    // dialog flags are not looked at.
    app->pumpDeadline = Os_GetTicks() + PUMP_WATCHDOG_MS;
    if (slot.inUse != 0) slot.callback(slot.context);
    uint32_t now = Os_GetTicks();
    // The signed difference survives the tick counter's wrap: with due at 0xFFFFFFF0 and now at
    // 0x10 it is 32, so the check is due.
    if (static_cast<int32_t>(now - app->updateCheckDue) > 0) {
      app->updateCheckDelay = Wgt_PollUpdateCheck(&app->runtime);
      app->updateCheckDue = Os_GetTicks() + static_cast<uint32_t>(app->updateCheckDelay);
    }
    return;
  }
  if ((app->uiFlags & (UI_HIDDEN | UI_MODAL_DIALOG)) != 0) {
    Drv_Stop(&app->driver);  // App_SetUiFlag restarts it when both are clear
    return;
  }
  if (slot.inUse != 0) slot.callback(slot.context);
  if (Ui_ChooseFile(app) != 0) Drv_Kick(&app->driver);
}

uint32_t App_TestUiFlags(PlayerApp* app, uint32_t mask) {
  uint32_t flags = app->uiFlags & (UI_ANSWERING_REQUEST | UI_MESSAGE_BOX | UI_HIDDEN | UI_MODAL_DIALOG);
  // The flags that are only read come from the state they name.
  if ((mask & UI_WIDGET_STARTING) && Wwin_AnyStartup(app) != 0) flags |= UI_WIDGET_STARTING;
  if ((mask & UI_ARGUMENT_PENDING) && app->pendingArgument == 1) flags |= UI_ARGUMENT_PENDING;
  if ((mask & UI_WIDGET_CLOSING) && Wwin_AnyClosing(app) != 0) flags |= UI_WIDGET_CLOSING;
  // Testing flag 8 while it is clear forgets the current dialog.
  if ((mask & UI_MODAL_DIALOG) && !(flags & UI_MODAL_DIALOG)) app->currentDialog = 0;
  return flags & mask;
}

void App_SetUiFlagOnly(PlayerApp* app, uint32_t flag, int32_t value) {
  uint32_t before = app->uiFlags;
  if (value != 0) app->uiFlags |= flag;
  else app->uiFlags &= ~flag;
  // With both flags set, clearing one leaves the driver stopped; only the call that clears the
  // second restarts it.
  bool cleared = (before & flag & (UI_HIDDEN | UI_MODAL_DIALOG)) != 0 && value == 0;
  if (cleared && (app->uiFlags & (UI_HIDDEN | UI_MODAL_DIALOG)) == 0 && Drv_IsStopped(&app->driver) != 0 &&
      app->driver.timers != nullptr)
    Drv_Start(&app->driver);
  // A dialog over the widget desktop shows the task bar; the desktop takes the screen back after.
  if (((before ^ app->uiFlags) & flag & UI_MODAL_DIALOG) != 0 && app->settings.uiMode == 1)
    Ui_SetFullScreen(app, value != 0 ? 0 : 1);
}

void App_SetUiFlagChangeHook(UiFlagChangeHook hook) { g_uiFlagHook = hook; }

void App_SetUiFlag(PlayerApp* app, uint32_t flag, int32_t value) {
  const uint32_t before = app->uiFlags;
  App_SetUiFlagOnly(app, flag, value);
  // The hook runs after the flag and the driver have changed, and setting a flag to the value it
  // already has reports nothing.
  const uint32_t changed = (before ^ app->uiFlags) & flag;
  if (g_uiFlagHook == nullptr) return;
  for (uint32_t f : {UI_MESSAGE_BOX, UI_MODAL_DIALOG})
    if ((changed & f) != 0) g_uiFlagHook(app, f, (before & f) != 0 ? 1 : 0, (app->uiFlags & f) != 0 ? 1 : 0);
}

void Ui_ArmWatchdog(PlayerApp* app) { app->pumpDeadline = Os_GetTicks() + PUMP_WATCHDOG_MS; }

int32_t Ui_SetEnginePumping(PlayerApp* app, int32_t on) {
  if (on == 0) {
    Drv_Stop(&app->driver);
    app->pumpMode = 0;
    return 0;
  }
  app->pumpMode = 1;
  // Returns -1 once the deadline has passed with a wake still armed; pumpMode is already 1 by
  // then.
  if ((app->driver.flags & DRV_WAKE_ARMED) != 0 && static_cast<int32_t>(Os_GetTicks() - app->pumpDeadline) > 0)
    return -1;
  if (Drv_IsStopped(&app->driver) != 0) Drv_Start(&app->driver);
  Drv_Kick(&app->driver);
  return 0;
}
