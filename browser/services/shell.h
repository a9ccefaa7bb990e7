// What the browser core needs of the player shell: the engine preference block and its defaults,
// the host records filled by the player, and the view-host glue call made after a window's step.
#pragma once

#include <cstdint>

struct BrowserInstance;
struct HostRequest;
struct HostResult;

// Value words of the engine preference block, by their index.
// The shell's 182 words, then the 40 window-settings words, 2 of key navigation and the 2 default
// sizes of a text area.
constexpr int32_t PREF_VALUE_COUNT = 226;
constexpr int32_t PREF_CACHE_PURGE_MODE = 18;    // 0 never, 1 unless image work runs, 2 always
constexpr int32_t PREF_COOKIE_SWITCH = 23;
constexpr int32_t PREF_SUBRESOURCE_VALUE = 50;   // handed to the sub-resource manager
constexpr int32_t PREF_MIN_POLL_DELAY = 112;     // below 1: no minimum
constexpr int32_t PREF_DOCUMENT_EVENTS = 133;
constexpr int32_t PREF_HTTP_EVENT_MASK = 135;
constexpr int32_t PREF_KEEP_DECODED_IMAGES = 138;
constexpr int32_t PREF_WINDOW_STEP_LIMIT = 180;  // negative counts as 0x7fffffff
// The columns and rows of a "textarea" that gives none (or 0, or a number that does not parse).
constexpr int32_t PREF_TEXTAREA_COLUMNS = 224;
constexpr int32_t PREF_TEXTAREA_ROWS = 225;

// The engine preference block: one value word per index and a set flag beside each. The browser
// keeps one inside the instance; callers build others, set the flags of what they change and apply
// them (shell/pref_block.h). Text words hold string handles, words 144 and 160 atoms.
struct EnginePrefBlock {
  intptr_t values[PREF_VALUE_COUNT];
  int32_t flags[PREF_VALUE_COUNT];
};

// What the player's preference block does to the browser's own block. The player installs its table
// before it builds a browser; the table is kept by address and must outlive every browser built
// under it. Without one, the browser does the least it relies on: reset clears every value and flag,
// there are no texts to release, and the defaults are the few words the core reads (below).
struct BrwPrefBlockOps {
  void (*reset)(BrowserInstance* browser);          // every value and flag 0
  void (*release)(BrowserInstance* browser);        // frees the block's texts
  void (*applyDefaults)(BrowserInstance* browser);  // applies every default
};
// nullptr puts the browser's own behaviour back.
void Brw_SetPrefBlockOps(const BrwPrefBlockOps* ops);
// The installed table, nullptr when none.
const BrwPrefBlockOps* Brw_GetPrefBlockOps();

// The browser's own block: every value and flag 0; releases its texts; applies every default. Each
// goes through the installed table, else the browser's own behaviour.
void Brw_ResetPrefs(BrowserInstance* browser);
void Brw_ReleasePrefs(BrowserInstance* browser);
void Brw_ApplyDefaultPrefs(BrowserInstance* browser);
inline void Pref_InitBrowserBlock(BrowserInstance* browser) { Brw_ResetPrefs(browser); }
inline void Pref_ApplyDefaults(BrowserInstance* browser) { Brw_ApplyDefaultPrefs(browser); }
inline void Pref_FreeBrowserBlock(BrowserInstance* browser) { Brw_ReleasePrefs(browser); }

// The player's timer service and request handler, three words each, filled with Brw_FillHostRecord.
struct TimerService;
typedef intptr_t (*TimerSetFn)(TimerService* service, int32_t delay, void (*callback)(void*), void* context);
typedef void (*TimerCancelFn)(TimerService* service, intptr_t id);
struct TimerService {
  TimerSetFn set;
  TimerCancelFn cancel;
  void* context;
};

struct RequestHandler;
typedef int32_t (*RequestHandleFn)(RequestHandler* handler, HostRequest* request, HostResult* result);
struct RequestHandler {
  BrowserInstance* owner;
  RequestHandleFn handle;
  void* context;
};

