// The engine preference block: build one, set the values to change with their flags, apply it to a
// browser (validated, merged into the browser's own block, pushed into the components) and release it.
#pragma once

#include <cstdint>

#include "browser/browser.h"
#include "urlmime/proto_text.h"
#include "browser/services/shell.h"

// Value words the player sets (see Set_ApplyEnginePrefs in shell/settings.h).
enum : int32_t {
  PREF_CANVAS_MARGIN_HEIGHT = 19,
  PREF_CANVAS_MARGIN_WIDTH = 20,
  PREF_PARSER_STAY_TIME = 21,
  PREF_HTTP_REQUEST_SETTING = 23,
  PREF_NOTICE_BUDGET = 22,  // the load manager's time for deferred notices in ms
  PREF_DNS_RETRIES = 25,    // 25, 26 and 28: name-server options the HTTP client ignores
  PREF_DNS_PORT = 26,
  PREF_DNS_FIRST = 27,
  PREF_DNS_TIMEOUT = 28,
  PREF_DNS_SECOND = 29,
  PREF_EDITOR_STAY_BG = 40,
  PREF_EDITOR_STAY_FG = 41,
  PREF_KEPT_WORD_43 = 43,
  PREF_USER_SCRIPT = 53,
  PREF_FIT_INTO_PANE = 55,
  PREF_HTTP_TIMEOUT_1 = 61,  // connect
  PREF_REQUEST_LINE_LIMIT = 62,
  PREF_CONNECTION_COUNT = 63,
  PREF_KEEP_ALIVE_CAP = 64,
  PREF_HTTP_PORT = 65,
  PREF_HTTP_TIMEOUT_2 = 66,  // receive
  PREF_HTTP_TIMEOUT_3 = 67,  // response
  PREF_HTTPS_PORT = 68,
  PREF_ARCH_LANG_SET = 69,
  PREF_DETECT_LANG_SET = 70,
  PREF_IMAGE_STAY_TIME = 72,
  PREF_CACHE_CONTENT_SIZE = 82,
  PREF_CACHE_ENTRIES = 83,
  PREF_CACHE_TOTAL_SIZE = 84,
  PREF_DISK_CACHE_CONTENT_SIZE = 85,  // the disk tier's body bytes, entries and total bytes
  PREF_DISK_CACHE_ENTRIES = 86,
  PREF_DISK_CACHE_TOTAL_SIZE = 87,
  PREF_COOKIE_DOMAIN_LIMIT = 93,
  PREF_COOKIE_SIZE_LIMIT = 98,
  PREF_SERVER_AUTH_LIMIT = 99,
  PREF_PROXY_AUTH_LIMIT = 102,
  PREF_REDIRECT_LIMIT = 103,
  PREF_HEADER_BLOCK_LIMIT = 104,
  PREF_BODY_LIMIT = 105,
  PREF_PIPELINE_DEPTH = 106,
  PREF_CONTENT_SIZE_LIMIT = 107,
  PREF_COOKIE_LIMIT = 108,
  PREF_RESPONSE_HEADER_LIMIT = 109,
  PREF_NAVIGATOR_FIRST = 115,
  PREF_USER_AGENT = 128,
  PREF_NAVIGATOR_LAST = 131,
  PREF_PROXY_AUTH = 132,  // a text, and a secret: wiped before it is freed
  PREF_PAGE_MAKER_STAY_TIME = 137,
  PREF_PROXY_PORT = 142,
  PREF_SECURE_PROXY_PORT = 143,
  PREF_FILE_LOADER_OFF = 34,  // non-zero: no loader for scheme 2; 0: the browser's own
  PREF_SSL_OPTIONS = 149,
  PREF_PROXY_HOST = 144,
  PREF_REQUEST_MASK = 145,
  PREF_RUN_SCRIPT = 148,
  PREF_SCRIPT_SLICE = 151,
  PREF_HTTP_FLAG_154 = 154,  // the client's owner bit 8; 0 sets the load manager's flag 1
  PREF_HTTP_FLAG_155 = 155,  // the client's owner bit 32
  PREF_PROXY_CONNECTION = 156,
  PREF_HTTP_OPTION_167 = 167,  // 167 and 170: options the HTTP client accepts without effect
  PREF_HTTP_FLAG_168 = 168,
  PREF_HTTP_FLAG_169 = 169,
  PREF_HTTP_OPTION_170 = 170,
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
// Sets the proxy authorisation text (none or empty: 0) with its flag, as a pinned handle that is
// wiped when it is released; 1, or 0 when memory runs out (the block is unchanged).
int32_t Pref_SetProxyAuth(EnginePrefBlock* block, const char* text, int32_t length);
// The address of a name-server word (27 or 29): 1 when its text is an IPv4 or IPv6 literal.
int32_t Pref_ParseNameServer(const EnginePrefBlock* block, int32_t word, IpAddressRecord* out);
// The browser client's cookie callback while the cookie switch is 0: the host is asked about the
// cookie (Brw_PostCookieQuestion); 1 when the question was posted, 0 when it could not be.
int32_t Pref_OnCookieQuestion(CookieJar* jar, Atom url, const char* text, int32_t length, void* context);

// The browser's own block as this block works it: reset (every value and flag 0), release (its texts
// and atoms) and the defaults applied through Pref_Apply. The table of the three is installed in the
// browser (Brw_SetPrefBlockOps) before the player builds a browser.
void Pref_ResetBrowserBlock(BrowserInstance* browser);
void Pref_ReleaseBrowserBlock(BrowserInstance* browser);
void Pref_ApplyBrowserDefaults(BrowserInstance* browser);
extern const BrwPrefBlockOps PREF_BROWSER_BLOCK_OPS;
void Pref_InstallBrowserOps();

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
