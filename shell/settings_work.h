// The settings working copy: what the settings dialog edits in place of the live settings and the
// engine preferences. It is filled from them once at start-up (the application object's member
// step) and each time the dialog opens; the three texts beside the block are copies of their own.
// UI thread only.
#pragma once

#include <cstdint>

struct PlayerApp;

constexpr int32_t SETTINGS_WORK_TEXT = 256;  // characters of each text, its terminating 0 included

struct SettingsWorkingCopy {
  int32_t uiMode;                // "UiMode"
  int32_t activeWgtNum;          // "ActiveWgtNum"
  int32_t heapSize;              // "HeapSize"
  int32_t netAccess;             // "NetAccess"
  int32_t dialUp;                // "DialUp"
  int32_t dialUpConf;            // "DialUpConf"
  int32_t proxyMode;             // the proxy switch: the override's, or the engine preferences'
  char16_t proxyAddress[SETTINGS_WORK_TEXT];
  int32_t proxyPort;
  int32_t browserInvocation;     // "BrowserInvocation"
  int32_t extApp;                // "ExtApp"
  int32_t extPlugIn;             // "ExtPlugIn"
  int32_t scriptExtObjects;      // the settings word that follows it
  int32_t dialUpDisContTimeOut;  // "DialUpDisContTimeOut"
  int32_t dialUpDisContAuto;     // "DialUpDisContAuto"
  int32_t keyNavigation;         // the settings' key-navigation word
  char16_t userName[SETTINGS_WORK_TEXT];  // "UserName"
  char16_t password[SETTINGS_WORK_TEXT];  // "Password"
  char16_t bgImage[SETTINGS_WORK_TEXT];   // "BGImage"
};

// Fills the application's working copy from its live settings and engine preferences (zero-filled
// first). A text of 256 characters or more leaves its working text empty; a pending proxy override
// gives the proxy values in place of the engine preferences'.
void Desk_CopySettingsToWork(PlayerApp* app);
// Writes the working copy back into the live settings and the engine preferences with their side
// effects: network access switched off releases the connection, the pending proxy override is
// cleared, the dial-up disconnect countdown restarts (or stops), the key navigation is switched and
// the engine preferences are pushed into the engine. The working copy stays as it is.
void Desk_ApplyWorkSettings(PlayerApp* app);
// Writes the settings and the engine preferences to the registry, in one rewrite of its file.
void Desk_SaveSettings(PlayerApp* app);
