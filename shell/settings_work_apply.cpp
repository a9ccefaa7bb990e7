// The settings working copy written back into the live settings with its side effects. Apart from
// the fill and the save, which the application object uses, so that what applying reaches (the
// desktop, the connection, the key navigation) comes only with the settings dialog.
#include <cstring>

#include "foundation/port/wide_text.h"
#include "shell/connection.h"
#include "shell/desktop_dialog.h"
#include "shell/key_navigation.h"
#include "shell/player_app.h"
#include "shell/settings.h"
#include "shell/settings_work.h"

void Desk_ApplyWorkSettings(PlayerApp* app) {
  if (app == nullptr) return;
  const SettingsWorkingCopy& work = app->work;
  BrowserPrefRecord& s = app->settings;
  s.uiMode = work.uiMode;
  s.netAccess = work.netAccess;
  s.netAccessEffective = work.netAccess;
  if (DesktopRecord* desk = Desk_GetRecord(app->mainDialog)) desk->netAccess = work.netAccess;
  if (s.netAccess == 0) Conn_Release(&app->conn);
  s.dialUp = work.dialUp;
  s.dialUpConf = work.dialUpConf;
  s.browserInvocation = work.browserInvocation;
  s.extApp = work.extApp;
  s.proxyUseSpec = work.proxyMode;
  s.extPlugIn = work.extPlugIn;
  s.scriptExtObjects = work.scriptExtObjects;
  s.activeWgtNum = work.activeWgtNum;
  s.heapSize = work.heapSize;
  s.proxyOverride = 0;
  // The engine preferences take the proxy (its switch, address and port), pushed to the engine.
  Set_ApplyProxyPrefs(&app->enginePrefs, &app->browser, work.proxyMode, work.proxyAddress, work.proxyPort);
  Str_WideTextSetCopy(&s.userName, work.userName);
  Str_WideTextSetCopy(&s.password, work.password);
  Str_WideTextSetCopy(&s.bgImage, work.bgImage);
  s.dialUpDisContAuto = work.dialUpDisContAuto;
  s.dialUpDisContTimeOut = work.dialUpDisContTimeOut;
  // The dial-up disconnect countdown of a dialled connection restarts; switched off, it stops.
  if (DesktopRecord* desk = Desk_GetRecord(app->mainDialog)) {
    const int32_t kind = Conn_GetKind();
    if (s.dialUpDisContAuto == 0) desk->dialupCountdown = 0;
    else if (kind == CONN_MODEM || kind == CONN_CELLULAR) desk->dialupCountdown = s.dialUpDisContTimeOut;
  }
  s.keyNavigation = work.keyNavigation;
  App_SetKeyNavigation(app, s.keyNavigation);
  Set_ApplyEnginePrefs(&app->enginePrefs, &app->browser);
}

