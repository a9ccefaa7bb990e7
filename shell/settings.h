// The player's settings: the shell's own record and the engine preferences record, each loaded in
// three layers (built-in defaults, the settings key, the install-time override key) and saved back
// to the settings key, which also removes the override key.
#pragma once

#include <cstdint>

#include "foundation/port/wide_text.h"
#include "platform/os_registry.h"

struct BrowserInstance;

// The shell's settings, in their order.
struct BrowserPrefRecord {
  int32_t heapSize;             // "HeapSize", megabytes 1-10
  int32_t displayMode;          // 1: 16-bit back buffers, 0: 32-bit; not stored
  int32_t netAccess;            // "NetAccess"
  int32_t netAccessEffective;   // copy of netAccess; not stored
  int32_t browserInvocation;    // "BrowserInvocation"
  int32_t extPlugIn;            // "ExtPlugIn"
  int32_t scriptExtObjects;     // not stored
  WideText urlGetNewWidgets;    // "URLOfGetNewWidgets"
  WideText urlHelp;             // "URLOfHELP", made absolute at load
  int32_t uiMode;               // "UiMode" 0-1
  int32_t activeWgtNum;         // "ActiveWgtNum" 1-10
  int32_t adMode;               // "AdMode" 0-2
  int32_t adCnt;                // "AdCnt" 1-2
  int32_t adColor;              // "AdColor" 1-2
  int32_t dialUp;               // "DialUp"
  int32_t extApp;               // "ExtApp"
  int32_t proxyUseSpec;         // "ProxyUseSpec"
  int32_t dialUpConf;           // "DialUpConf"
  int32_t dockClosed;           // "DockClosed"
  WideText enA64;               // "EnA64"
  WideText enC64;               // "EnC64"
  int32_t keyNavigation;        // not stored
  int32_t locationDevTimeOut;   // "LocationDevTimeOut"
  int32_t dialUpDisContTimeOut; // "DialUpDisContTimeOut"
  int32_t dialUpDisContAuto;    // "DialUpDisContAuto"
  WideText proxyTexts[2];       // not stored
  WideText downloadHostParts[2];  // not stored
  WideText userName;            // "UserName"
  WideText password;            // "Password", stored protected only
  WideText bgImage;             // "BGImage"
  int32_t proxyOverride;        // the pending proxy override, never set by the player
  int32_t proxyOverrideMode;
  char16_t proxyOverrideAddress[256];
  int32_t proxyOverridePort;
  char16_t dnsServers[2][256];
  int32_t bkImgMaxSize;         // "BkImgMaxSize"
};

// The engine preferences' stored numbers, in their order.
enum : int32_t {
  ENG_RUN_JAVASCRIPT, ENG_ENABLE_USER_SCRIPT, ENG_CANVAS_MARGIN_WIDTH, ENG_CANVAS_MARGIN_HEIGHT, ENG_FIT_INTO_PANE,
  ENG_ARCH_LANG_SET, ENG_AUTO_DETECT_LANG_SET, ENG_MAX_TOTAL_CONTENTS_SIZE, ENG_L1_ENTRIES, ENG_L1_TOTAL_SIZE,
  ENG_L1_CONTENT_SIZE, ENG_PARSER_STAY, ENG_EDITOR_STAY_FG, ENG_EDITOR_STAY_BG, ENG_IMAGE_STAY, ENG_PAGE_MAKER_STAY,
  ENG_SCRIPT_STAY, ENG_QUERY_MASK, ENG_NUMBER_COUNT
};
constexpr int32_t ENG_NAVIGATOR_COUNT = 15;  // "NavigatorAppCodeName" ... "NavigatorVendorSub"

struct EnginePrefs {
  WideText navigator[ENG_NAVIGATOR_COUNT];
  int32_t numbers[ENG_NUMBER_COUNT];
  WideText userAgent;   // by platform type, never stored
  int32_t proxyUse;
  WideText proxyHost;
  int32_t proxyPort;
  int32_t secureProxyPort;
  WideText dnsServers[2];  // last handed to the engine
  int32_t switches[5];     // block words 154, 23, 43, 168, 169
  int32_t timeouts[3];     // block words 61, 66, 67
};

// The user-agent text of a platform type (0: the Pocket PC text, anything else the other).
const char16_t* Set_UserAgentText(int32_t platformType);
// The platform type: $TOBREL_PLATFORM_TYPE when it is a number, else 0.
int32_t App_GetPlatformType();
// A language-set name's value, or -1.
int32_t Set_FindLanguageSet(const char16_t* name);

void Set_LoadBrowserPref(BrowserPrefRecord* settings);
void Set_SaveBrowserPref(BrowserPrefRecord* settings);
// Frees the record's texts (a password is wiped first).
void Set_FreeBrowserPref(BrowserPrefRecord* settings);
void Set_LoadEnginePrefs(EnginePrefs* prefs, BrowserPrefRecord* settings);
void Set_SaveEnginePrefs(EnginePrefs* prefs, BrowserPrefRecord* settings);
void Set_FreeEnginePrefs(EnginePrefs* prefs);
// Sets the two language sets from their names (strings 1000 and 1001); a name not found leaves them.
void Set_ApplyLanguageNames(EnginePrefs* prefs, const char16_t* archName, const char16_t* detectName);

int32_t Set_ReadFlag(OsRegKey key, const char* name, int32_t* out);
int32_t Set_ReadNumber(OsRegKey key, const char* name, int32_t* out, int32_t lowest, int32_t highest, int32_t fallback);
int32_t Set_ReadText(OsRegKey key, const char* name, WideText* out);
int32_t Set_WriteText(OsRegKey key, const char* name, const WideText* text);

// The player's engine preference pushes (shell/pref_block.h).
void Set_ApplyEnginePrefs(EnginePrefs* prefs, BrowserInstance* browser);
void Set_ApplyProxyPrefs(EnginePrefs* prefs, BrowserInstance* browser, int32_t useProxy, const char16_t* host, int32_t port);
void Set_ApplyDnsPrefs(EnginePrefs* prefs, BrowserInstance* browser, const char16_t* first, const char16_t* second);
void Set_ApplyOnePref(intptr_t ignored, BrowserInstance* browser, int32_t scriptSlice);

// Where the settings live, as the installer and the player name them.
extern const char SET_SETTINGS_KEY[];
extern const char SET_OVERRIDE_KEY[];
