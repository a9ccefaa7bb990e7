// Making the network ready for the engine: the connection checked (dialled when the settings
// allow, after the dial-up countdown when they ask for one), then its proxy and DNS servers handed
// to the engine's preferences.
#include <cstring>

#include "platform/os_dialog.h"
#include "platform/os_thread.h"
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
constexpr uint32_t COUNTDOWN_MS = 5000;

// The last countdown's result: a widget window that asks quietly gets it again.
int32_t g_lastCountdown = 1;

int32_t CountdownThread(void* argument) {
  auto* record = static_cast<DialupRecord*>(argument);
  Ui_RunDialupDialog(record->owner, record);
  return 0;
}

}  // namespace

int32_t App_DialCountdown(PlayerApp* app, OsWindow window, int32_t force) {
  if (force == 0 && window != 0 && Wwin_GetStartupOption(window) == 0) return g_lastCountdown;
  const OsWindow owner =
      App_TestUiFlags(app, UI_MODAL_DIALOG) != 0 && app->currentDialog != 0 ? app->currentDialog : app->mainDialog;
  App_SetUiFlag(app, UI_MESSAGE_BOX, 1);
  DialupRecord record;
  record.application = app;
  record.menuBar = 0;
  record.owner = owner;
  record.dialog = 0;
  record.cancelled = 0;
  record.ready = 0;
  record.oldBarProc = record.oldOkProc = record.oldCancelProc = nullptr;
  record.lastFocused = 0;
  int32_t result = 1;
  OsThread* thread = Os_ThreadCreate(CountdownThread, &record, 0);
  if (thread != nullptr) {
    // The dialog is made and worked by this thread's loop on the worker's behalf.
    while (record.ready.load() == 0 && record.dialog.load() == 0) {
      Ui_PumpMessages(owner, 0, 1);
      if (record.ready.load() != 0) break;
      Os_Sleep(COUNTDOWN_STEP_MS);
    }
    const uint32_t start = Os_GetTicks();
    for (;;) {
      const OsWindow dialog = record.dialog.load();
      if (dialog == 0) break;
      if (record.cancelled.load() != 0) {
        result = 0;
        break;
      }
      const uint32_t elapsed = Os_GetTicks() - start;
      if (elapsed > COUNTDOWN_MS) break;
      Os_SendDlgItemMessage(dialog, UI_DIALUP_BAR, OS_PBM_SETPOS, elapsed / 50, 0);
      Ui_PumpMessages(owner, 0, 1);
      Os_Sleep(COUNTDOWN_STEP_MS);
    }
    if (result != 0) {
      if (const OsWindow dialog = record.dialog.load()) Os_PostMessage(dialog, OS_MSG_CLOSE, 0, 0);
    }
    while (record.dialog.load() != 0) {
      Ui_PumpMessages(owner, 0, 1);
      Os_Sleep(10);
    }
    Os_ThreadJoin(thread);
    Os_Sleep(COUNTDOWN_STEP_MS);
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
