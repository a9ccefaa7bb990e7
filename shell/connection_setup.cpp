// Making the network ready for the engine: the connection checked (dialled when the settings
// allow, after the dial-up countdown when they ask for one), then its proxy and DNS servers handed
// to the engine's preferences.
#include <algorithm>
#include <cstring>

#include "platform/os_dialog.h"
#include "platform/os_window.h"
#include "platform/os_time.h"
#include "shell/connection.h"
#include "shell/player_app.h"
#include "shell/settings.h"
#include "shell/ui_helpers.h"
#include "shell/widget_window.h"

namespace {

constexpr int32_t STR_COMMUNICATION_ERROR = 315;
constexpr int32_t TEXT_UNITS = 256;
constexpr int32_t DEFAULT_PROXY_PORT = 8080;
constexpr uint32_t COUNTDOWN_STEP_MS = 100;
constexpr uint32_t COUNTDOWN_MS_PER_PERCENT = 50;  // the bar fills in 5 s
constexpr int32_t COUNTDOWN_FULL = 100;
constexpr char COUNTDOWN_CLASS[] = "KvBWidgetCountdown";
constexpr uintptr_t COUNTDOWN_TIMER = 1;

// The last countdown's result: a widget window that asks quietly gets it again.
int32_t g_lastCountdown = 1;

// The countdown under way: the dialog's record and the tick count it started at.
struct Countdown {
  DialupRecord* record;
  uint32_t start;
};

// One step of the countdown, from its timer in the dialog's modal loop: nothing once the dialog
// has ended (OK, Cancel or a close); else the bar shows the time gone, and when it is full the
// dialog ends as its OK button ends it.
void CountdownStep(OsWindow ticker, const Countdown* countdown) {
  DialupRecord* record = countdown->record;
  const OsWindow dialog = record->dialog;
  if (dialog == 0 || record->cancelled != 0) return;
  const uint32_t elapsed = Os_GetTicks() - countdown->start;
  const int32_t percent = static_cast<int32_t>(std::min<uint32_t>(elapsed / COUNTDOWN_MS_PER_PERCENT, COUNTDOWN_FULL));
  Os_SendDlgItemMessage(dialog, UI_DIALUP_BAR, OS_PBM_SETPOS, static_cast<uintptr_t>(percent), 0);
  if (percent >= COUNTDOWN_FULL) {
    Os_SendMessage(dialog, OS_MSG_COMMAND, static_cast<uintptr_t>(OS_ID_OK), 0);
    return;
  }
  Os_SetTimer(ticker, COUNTDOWN_TIMER, COUNTDOWN_STEP_MS);
}

intptr_t CountdownProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t /*lParam*/) {
  if (message == OS_MSG_TIMER && wParam == COUNTDOWN_TIMER) {
    if (const auto* countdown = reinterpret_cast<const Countdown*>(Os_GetWindowData(window)))
      CountdownStep(window, countdown);
  }
  return 0;
}

}  // namespace

// The dialog runs its modal loop on this (the UI) thread, which keeps every window's messages
// flowing meanwhile; a hidden window's 100 ms timer in that loop moves the bar and ends the
// dialog at 5 s. The countdown thus follows the tick count and the timers of the message loop (the
// player's own clock in headless runs, a test's held clock) and leaves no thread behind.
int32_t App_DialCountdown(PlayerApp* app, OsWindow window, int32_t force) {
  if (force == 0 && window != 0 && Wwin_GetStartupOption(window) == 0) return g_lastCountdown;
  const OsWindow owner =
      App_TestUiFlags(app, UI_MODAL_DIALOG) != 0 && app->currentDialog != 0 ? app->currentDialog : app->mainDialog;
  App_SetUiFlag(app, UI_MESSAGE_BOX, 1);
  DialupRecord record{};
  record.application = app;
  record.owner = owner;
  int32_t result = 1;
  static const int32_t registered =
      Os_IsWindowClassRegistered(COUNTDOWN_CLASS) != 0 || Os_RegisterWindowClass(COUNTDOWN_CLASS, CountdownProc) != 0;
  const OsWindow ticker = registered != 0 ? Os_CreateWindow(COUNTDOWN_CLASS, "") : 0;
  if (ticker != 0) {
    Countdown countdown{&record, Os_GetTicks()};
    Os_SetWindowData(ticker, reinterpret_cast<intptr_t>(&countdown));
    Os_SetTimer(ticker, COUNTDOWN_TIMER, COUNTDOWN_STEP_MS);
    // A dialog that could not be made counts down nothing: the dial goes on. Cancel, a close and
    // a quit message (which ends the modal loop with Cancel) stop it.
    const int32_t code = Ui_RunDialupDialog(owner, &record);
    if (record.cancelled != 0 || code == OS_ID_CANCEL) result = 0;
    Os_DestroyWindow(ticker);
  }
  g_lastCountdown = result;
  Ui_PumpMessages(owner, 0, 1);
  App_SetUiFlag(app, UI_MESSAGE_BOX, 0);
  return result;
}

int32_t App_PrepareConnection(PlayerApp* app, OsWindow window, int32_t force) {
  if (app == nullptr || app->settings.netAccessEffective == 0) return -1;
  if (Conn_GetKind() == CONN_NONE) {
    bool dialled = false;
    if (app->settings.dialUp != 0) {
      if (app->settings.dialUpConf != 0 && window != 0 && App_DialCountdown(app, window, force) == 0) return -1;
      dialled = Conn_Dial(&app->conn) == 1;
    }
    if (!dialled) {
      if (force != 0 || (window != 0 && Wwin_GetStartupOption(window) != 0))
        Ui_Message(window != 0 ? window : app->mainDialog, UI_KIND_WARNING, STR_COMMUNICATION_ERROR);
      return 0;
    }
  }
  const int32_t kind = Conn_GetKind();
  if (app->settings.dialUpDisContAuto != 0 && (kind == CONN_MODEM || kind == CONN_CELLULAR))
    app->autoDisconnectTime = app->settings.dialUpDisContTimeOut;
  char16_t host[TEXT_UNITS] = {};
  int32_t port = 0;
  const bool proxy = Conn_ProxyAvailable(&app->conn) != 0 && Conn_GetProxy(&app->conn, host, TEXT_UNITS, &port) != 0;
  char16_t first[TEXT_UNITS] = {}, second[TEXT_UNITS] = {};
  bool dns = true;
  switch (kind) {
    case CONN_DESKTOP: Conn_GetDnsDesktop(first, second, TEXT_UNITS); break;
    case CONN_NETWORK: Conn_GetDnsNetwork(first, second, TEXT_UNITS); break;
    case CONN_MODEM: Conn_GetDnsModem(first, second, TEXT_UNITS); break;
    case CONN_CELLULAR: Conn_GetDnsCellular(first, second, TEXT_UNITS); break;
    case CONN_BLUETOOTH:
    case CONN_VPN: dns = false; break;
    default: return -1;
  }
  if (proxy) Set_ApplyProxyPrefs(&app->enginePrefs, &app->browser, 1, host, port);
  else Set_ApplyProxyPrefs(&app->enginePrefs, &app->browser, 0, nullptr, DEFAULT_PROXY_PORT);
  if (dns) Set_ApplyDnsPrefs(&app->enginePrefs, &app->browser, first, second);
  return 1;
}

int32_t App_PrepareConnectionForced(PlayerApp* app, OsWindow window) { return App_PrepareConnection(app, window, 1); }

int32_t App_NetworkGate(BrowserInstance* /*browser*/, void* context) {
  auto* app = static_cast<PlayerApp*>(context);
  return app != nullptr && App_PrepareConnection(app, app->lastActiveWidget, 0) > 0 ? 1 : 0;
}
