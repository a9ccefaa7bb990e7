// The engine preference block: build one, set the values to change with their flags, apply it to a
// browser (validated, merged into the browser's own block, pushed into the components) and release it.
#pragma once

#include <cstdint>

#include "browser/browser.h"
#include "browser/services/shell.h"

// Value words the player sets (see Set_ApplyEnginePrefs in shell/settings.h).
enum : int32_t {
  PREF_CANVAS_MARGIN_HEIGHT = 19,
  PREF_CANVAS_MARGIN_WIDTH = 20,
  PREF_PARSER_STAY_TIME = 21,
  PREF_HTTP_REQUEST_SETTING = 23,
  PREF_DNS_FIRST = 27,
  PREF_DNS_SECOND = 29,
  PREF_EDITOR_STAY_BG = 40,
  PREF_EDITOR_STAY_FG = 41,
  PREF_KEPT_WORD_43 = 43,
  PREF_USER_SCRIPT = 53,
  PREF_FIT_INTO_PANE = 55,
  PREF_HTTP_TIMEOUT_1 = 61,
  PREF_HTTP_TIMEOUT_2 = 66,
  PREF_HTTP_TIMEOUT_3 = 67,
  PREF_ARCH_LANG_SET = 69,
  PREF_DETECT_LANG_SET = 70,
  PREF_IMAGE_STAY_TIME = 72,
  PREF_CACHE_CONTENT_SIZE = 82,
  PREF_CACHE_ENTRIES = 83,
  PREF_CACHE_TOTAL_SIZE = 84,
  PREF_CONTENT_SIZE_LIMIT = 107,
  PREF_NAVIGATOR_FIRST = 115,
  PREF_USER_AGENT = 128,
  PREF_NAVIGATOR_LAST = 131,
  PREF_PROXY_AUTH = 132,
  PREF_PAGE_MAKER_STAY_TIME = 137,
  PREF_PROXY_PORT = 142,
  PREF_SECURE_PROXY_PORT = 143,
  PREF_SSL_OPTIONS = 149,
  PREF_PROXY_HOST = 144,
  PREF_REQUEST_MASK = 145,
  PREF_RUN_SCRIPT = 148,
  PREF_SCRIPT_SLICE = 151,
  PREF_HTTP_FLAG_154 = 154,
  PREF_HTTP_FLAG_168 = 168,
  PREF_HTTP_FLAG_169 = 169,
  PREF_PROXY_ON = 171,
};

// 1 for the words that hold string handles, 2 for those that hold atoms, else 0.
int32_t Pref_WordKind(int32_t index);

// Zero the values; every flag 1 when setAll is non-zero, else 0.
void Pref_Init(EnginePrefBlock* block, int32_t setAll);
// The built-in defaults, each with its flag; words without a default keep value and flag.
void Pref_SetDefaults(EnginePrefBlock* block);
// Copies every flagged value of the source into the destination, duplicating texts and retaining
// atoms; the destination's flags stay. A text that cannot be duplicated leaves the old one.
void Pref_Merge(EnginePrefBlock* destination, const EnginePrefBlock* source);
// Validates the block (clearing the flags of unusable values), merges it into the browser's block and
// pushes every flagged value into its component.
void Pref_Apply(BrowserInstance* browser, EnginePrefBlock* block, int32_t applyNow);
// Releases the texts and atoms the block holds; their words become 0.
void Pref_Release(EnginePrefBlock* block);

// The engine components that the block's words configure, in the order Pref_Apply pushes them. A
// component is pushed when one of its words is flagged in the applied block; it reads the browser's
// block, except for the load manager, the sub-resource manager, the script time slice and the script
// host, which read the applied block. A component without a push function reads the browser's block
// itself when it uses the values.
constexpr int32_t PREF_COMPONENT_WORDS = 24;
struct PrefComponent {
  const char* name;
  int16_t words[PREF_COMPONENT_WORDS];  // 0 ends the list (word 0 configures no component)
  void (*push)(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* applied);
};
int32_t Pref_ComponentCount();
const PrefComponent* Pref_GetComponent(int32_t index);
// Told of each component as it is pushed (for tests; null stops it).
typedef void (*PrefPushWatcher)(const PrefComponent* component, void* context);
void Pref_WatchPushes(PrefPushWatcher watcher, void* context);
