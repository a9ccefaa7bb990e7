// The settings working copy filled from the live settings and the engine preferences.
#include "shell/settings_work.h"

#include <cstring>
#include <string>

#include "platform/os_registry.h"
#include "shell/player_app.h"
#include "shell/settings.h"

namespace {

// A text shorter than the working room is copied; a longer one (or none) leaves it empty.
void CopyText(char16_t* out, const char16_t* text) {
  if (text == nullptr) return;
  const size_t length = std::char_traits<char16_t>::length(text);
  if (length >= static_cast<size_t>(SETTINGS_WORK_TEXT)) return;
  std::memcpy(out, text, (length + 1) * sizeof(char16_t));
}

}  // namespace

void Desk_CopySettingsToWork(PlayerApp* app) {
  if (app == nullptr) return;
  SettingsWorkingCopy* work = &app->work;
  *work = SettingsWorkingCopy{};
  const BrowserPrefRecord& s = app->settings;
  work->uiMode = s.uiMode;
  work->activeWgtNum = s.activeWgtNum;
  work->heapSize = s.heapSize;
  work->netAccess = s.netAccess;
  work->dialUp = s.dialUp;
  work->dialUpConf = s.dialUpConf;
  work->browserInvocation = s.browserInvocation;
  work->extApp = s.extApp;
  work->extPlugIn = s.extPlugIn;
  work->scriptExtObjects = s.scriptExtObjects;
  work->dialUpDisContTimeOut = s.dialUpDisContTimeOut;
  work->dialUpDisContAuto = s.dialUpDisContAuto;
  work->keyNavigation = s.keyNavigation;
  CopyText(work->userName, s.userName.text);
  CopyText(work->password, s.password.text);
  CopyText(work->bgImage, s.bgImage.text);
  if (s.proxyOverride != 0) {
    work->proxyMode = s.proxyOverrideMode;
    // The override's address fills its whole room: the last character stays the terminator.
    std::memcpy(work->proxyAddress, s.proxyOverrideAddress, sizeof work->proxyAddress);
    work->proxyAddress[SETTINGS_WORK_TEXT - 1] = 0;
    work->proxyPort = s.proxyOverridePort;
  } else {
    work->proxyMode = app->enginePrefs.proxyUse;
    const char16_t* host = app->enginePrefs.proxyHost.text;
    // At most 255 characters of the engine's proxy address.
    if (host != nullptr) {
      const size_t length = std::char_traits<char16_t>::length(host);
      const size_t kept = length < static_cast<size_t>(SETTINGS_WORK_TEXT - 1) ? length : SETTINGS_WORK_TEXT - 1;
      std::memcpy(work->proxyAddress, host, kept * sizeof(char16_t));
    }
    work->proxyPort = app->enginePrefs.proxyPort;
  }
}

void Desk_SaveSettings(PlayerApp* app) {
  if (app == nullptr) return;
  // Both in one batch: the settings file is rewritten once.
  Os_RegBeginBatch();
  Set_SaveEnginePrefs(&app->enginePrefs, &app->settings);
  Set_SaveBrowserPref(&app->settings);
  Os_RegEndBatch();
}
