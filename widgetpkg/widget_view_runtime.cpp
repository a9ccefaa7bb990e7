// The widget runtime over the engine's operation table.
#include "widgetpkg/widget_view_runtime.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/port/port_ticks.h"
#include "foundation/text/str_handle.h"
#include "net/load_group.h"
#include "net/load_records.h"
#include "urlmime/url.h"
#include "widgetpkg/update_client.h"
#include "widgetpkg/update_documents.h"
#include "widgetpkg/widget_content.h"
#include "widgetpkg/widget_script_objects.h"

#ifndef TOBREL_VERSION_TEXT
#error "TOBREL_VERSION_TEXT comes from the build"
#endif

namespace {

// Ranges of equal values, then the texts; expanded once into the full table.
struct DefaultRun {
  // Both ends are inclusive: {40, 41, 150} gives entries 40 and 41 the value 150, and {5, 5, 0}
  // sets a single entry.
  int16_t first, last;
  int32_t value;
};
// The runs follow one another without gap or overlap from index 0 to 181, so
// WGT_ENGINE_DEFAULT_COUNT must be at least 182 or BuildDefaults writes past the table. When a
// value inside a run changes, split the run and keep its neighbours' bounds joined.
const DefaultRun kDefaultRuns[] = {
    {0, 0, 0}, {1, 2, 1}, {3, 4, -1}, {5, 5, 0}, {6, 6, -1}, {7, 7, 800}, {8, 8, 1500}, {9, 9, 0},
    {10, 13, -1}, {14, 14, 0}, {15, 15, 128}, {16, 16, -1}, {17, 17, 768}, {18, 20, 0}, {21, 21, 100},
    {22, 22, 500}, {23, 23, 1}, {24, 24, 10}, {25, 25, 2}, {26, 26, 53}, {27, 27, 0}, {28, 28, 5000},
    {29, 32, 0}, {33, 33, -1}, {34, 35, 0}, {36, 36, 1}, {37, 37, 0}, {38, 38, 10}, {39, 39, 300},
    {40, 41, 150}, {42, 47, 1}, {48, 48, 0}, {49, 49, 1}, {50, 50, 0}, {51, 51, 1}, {52, 53, 0},
    {54, 54, -2}, {55, 55, 0}, {56, 59, 1}, {60, 60, 0}, {61, 61, 20000}, {62, 62, -1}, {63, 63, 4},
    {64, 64, -1}, {65, 65, 80}, {66, 67, 20000}, {68, 68, 443}, {69, 70, 1}, {71, 71, -1}, {72, 72, 150},
    {73, 73, 0}, {74, 74, 256}, {75, 75, 0}, {76, 76, 1}, {77, 77, 0}, {78, 78, 1}, {79, 80, 0},
    {81, 81, 1}, {82, 88, 0}, {89, 89, 10}, {90, 90, 0}, {91, 91, 256}, {92, 92, 3}, {93, 93, 20},
    {94, 94, 0}, {95, 95, -1}, {96, 97, 0}, {98, 98, 4096}, {99, 102, -1}, {103, 103, 30}, {104, 105, -1},
    {106, 106, 4}, {107, 107, -1}, {108, 108, 1000}, {109, 109, -1}, {110, 110, 0}, {111, 112, -1},
    {113, 113, 0}, {114, 114, 1}, {115, 118, 0}, {119, 122, 0}, {123, 123, 1}, {124, 132, 0}, {133, 133, 1},
    {134, 134, 0}, {135, 135, 3072}, {136, 136, 0}, {137, 137, 100}, {138, 138, 1}, {139, 140, 0},
    {141, 141, 1}, {142, 143, 8080}, {144, 144, 0}, {145, 145, 63}, {146, 147, 0}, {148, 148, 1},
    {149, 149, 6}, {150, 150, 0}, {151, 151, 200}, {152, 152, 20000}, {153, 153, 5000}, {154, 158, 1},
    {159, 159, 0x7fffffff}, {160, 161, 0}, {162, 162, 8}, {163, 163, 0}, {164, 164, 256}, {165, 165, 20},
    {166, 166, 4}, {167, 169, 0}, {170, 170, 1}, {171, 172, 0}, {173, 173, 2}, {174, 174, 0}, {175, 175, 60},
    {176, 176, 82}, {177, 177, 100}, {178, 179, 0}, {180, 181, 1},
};

constexpr char kEngineName[] = "Tobrel";
constexpr char kEngineVersion[] = TOBREL_VERSION_TEXT;

// Fills a static table, so the pointer stays good for the life of the process. An index that no
// run covers keeps the zero value and null text of static storage.
WgtEngineDefault* BuildDefaults() {
  static WgtEngineDefault table[WGT_ENGINE_DEFAULT_COUNT];
  for (const DefaultRun& run : kDefaultRuns)
    for (int32_t i = run.first; i <= run.last; ++i) table[i] = WgtEngineDefault{run.value, nullptr};
  // The texts must come after the loop, because the run {115, 118, 0} writes null text into these
  // same four entries.
  table[115].text = kEngineName;   // the navigator's code name
  table[116].text = "";            // cleared
  table[117].text = kEngineName;   // its name
  table[118].text = kEngineVersion;
  return table;
}

// Time is counted just for a view that has a load and whose window is not suspended; otherwise the
// call does nothing.
void CountOpenTime(WidgetRuntime* runtime, WidgetViewState* view) {
  if (view->load == nullptr) return;
  if (runtime->engine->isSuspended(runtime->browser, view->window)) return;
  Wgt_AccountOpenTime(view->load);
}

int32_t OpenOutside(WidgetRuntime* runtime, WindowRecord* window, const char* url, int32_t length) {
  return Wgt_OpenOutside(runtime, window, url, length);
}

// The `widget` object's view operations, with the view state as context.
int32_t ViewPostDisplayMode(void* context, int32_t mode) {
  auto* view = static_cast<WidgetViewState*>(context);
  return Wgt_PostDisplayMode(view->runtime, view->window, mode);
}
int32_t ViewSavePreferences(void* context) {
  auto* view = static_cast<WidgetViewState*>(context);
  // Wgt_SavePreferences answers -2 when another view holds the data lock. WjsViewOps expects 1 for
  // that case, 0 for saved and a failure value for the rest, hence the mapping.
  const int32_t code = Wgt_SavePreferences(view->load);
  return code == 0 ? 0 : code == -2 ? 1 : -1;
}
int32_t ViewOpenUrl(void* context, const char* url, int32_t length) {
  auto* view = static_cast<WidgetViewState*>(context);
  return Wgt_OpenOutside(view->runtime, view->window, url, length);
}
// One constant table serves the views; what differs between them is the context, which
// Wgt_InitScriptView sets to the view state.
const WjsViewOps kViewOps = {
    .postDisplayMode = ViewPostDisplayMode, .savePreferences = ViewSavePreferences, .openUrl = ViewOpenUrl};

// A display-mode event: the script call, then the timer, the counted time and the new mode.
int32_t FireModeEvent(WidgetRuntime* runtime, WindowRecord* window, const char* name, int32_t mode) {
  // The events need a view state but not a load: without a load the script call is still made, and
  // the counted time and the mode are skipped.
  WidgetViewState* view = Wgt_FindViewState(runtime, window);
  if (view == nullptr) return -1;
  // The window is made the current one just for the script call. The previous one is put back
  // before the result is looked at, so a failed call leaves the current window as it was.
  WindowRecord* previous = runtime->engine->setCurrentWindow(runtime->browser, window);
  const int32_t code =
      runtime->engine->callWidgetFunction(runtime->browser, window, name, static_cast<int32_t>(std::strlen(name)),
                                          nullptr, nullptr);
  runtime->engine->setCurrentWindow(runtime->browser, previous);
  // A failed call leaves the timer, the counted time and the stored mode untouched.
  if (code != 0) return code;
  runtime->engine->wake(runtime->browser);
  Wgt_ResetDisplayTimer(runtime, view);
  CountOpenTime(runtime, view);
  // The mode is stored after CountOpenTime, so the time up to now is counted while the load still
  // holds the old mode.
  if (view->load != nullptr) view->load->displayMode = mode;
  return 0;
}

// Heap record handed to RemoveDone. It names the window rather than the view state, since the
// state may be freed before the queued call has run; RemoveDone looks it up again.
struct RemoveContext {
  WidgetRuntime* runtime;
  WindowRecord* window;
};

// The request carries one word, the window's own address.
void PostClose(WidgetRuntime* runtime, WindowRecord* window) {
  const uintptr_t word = reinterpret_cast<uintptr_t>(window);
  runtime->engine->postRequest(runtime->browser, window, WGT_REQ_CLOSE_WINDOW, &word, 1);
}

// The onremove call ran or was dropped. A window whose view state is gone is being destroyed
// already (its documents drop their queued calls then): nothing is posted for it.
void RemoveDone(void* context) {
  // Owns the record from the moment the engine accepted the call, and so frees it on both paths.
  auto* c = static_cast<RemoveContext*>(context);
  WidgetViewState* view = Wgt_FindViewState(c->runtime, c->window);
  if (view != nullptr) {
    // The state is set before the close request goes out, so a further Wgt_FireRemoveEvent returns
    // 1 and posts no second close.
    view->state = WGT_VIEW_REMOVING;
    PostClose(c->runtime, c->window);
  }
  Mem_Free(c);
}

}  // namespace

// The table is built on the first call; later calls return the same pointer.
const WgtEngineDefault* Wgt_EngineDefaults() {
  static const WgtEngineDefault* table = BuildDefaults();
  return table;
}

// Brings the runtime up in steps and takes back the finished ones when a later step fails. Returns
// 1 when ready, else 0. The runtime must stay at its address afterwards, because the loader host
// and the update client keep pointers to it.
int32_t Wgt_InitRuntime(BrowserInstance* browser, WidgetRuntime* runtime, const WidgetEngineOps* engine,
                        const WidgetHostSettings* settings) {
  if (settings == nullptr || engine == nullptr || runtime == nullptr) return 0;
  // Clearing also sets ready to 0, so after a failed start Wgt_DestroyRuntime and
  // Wgt_OpenStartDocument turn back at once, and the list of views starts empty.
  std::memset(runtime, 0, sizeof *runtime);
  runtime->engine = engine;
  runtime->browser = browser;
  if (engine->initBrowser(browser) != 1) return 0;
  // The settings are copied by value: the caller's struct may go, but what its pointers refer to
  // (store, policy) must outlive the runtime.
  runtime->host = *settings;
  runtime->displayDelay = WGT_DISPLAY_DELAY_MS;
  // Whatever nonzero value the host gives becomes 0x10, zero stays 0.
  runtime->viewOption = settings->viewOption != 0 ? 0x10 : 0;
  if (Wgt_InitLoaderHost(&runtime->loader, engine->loadManager(browser), settings->store) != 1) {
    engine->destroyBrowser(browser);
    return 0;
  }
  runtime->loader.owner = reinterpret_cast<intptr_t>(runtime);
  // A missing update client is no failure: the runtime starts without it, and the update functions
  // at the end of the file then answer with their fallback values.
  runtime->update = Upd_NewClient(browser, settings->store, settings->hostContext);
  if (runtime->update != nullptr) {
    // The client posts its host requests through the runtime and its POSTs through the browser.
    runtime->update->runtime = runtime;
    runtime->update->loadManager = engine->loadManager(browser);
  }
  // The last step that can fail. Its undo releases the client, the loader host and the browser
  // here, since Wgt_DestroyRuntime does nothing while ready is 0.
  if (engine->applyDefaults(browser, Wgt_EngineDefaults(), WGT_ENGINE_DEFAULT_COUNT) != 1) {
    Upd_FreeClient(runtime->update);
    runtime->update = nullptr;
    Wgt_FreeLoaderHost(&runtime->loader);
    engine->destroyBrowser(browser);
    return 0;
  }
  runtime->ready = 1;
  return 1;
}

// The views go first, because their loads were made on the loader host that is freed below.
// Clearing ready at the end makes a second call return at once.
void Wgt_DestroyRuntime(BrowserInstance* browser, WidgetRuntime* runtime) {
  if (runtime == nullptr || !runtime->ready) return;
  while (runtime->views != nullptr) Wgt_WindowClosed(runtime, runtime->views->window);
  // Released after the views but before the browser, whose load manager the client holds.
  Upd_FreeClient(runtime->update);
  runtime->update = nullptr;
  runtime->engine->destroyBrowser(browser);
  Wgt_FreeLoaderHost(&runtime->loader);
  runtime->ready = 0;
}

// Linear search by window address; the window itself is not read, so asking for one that has been
// destroyed just gives null.
WidgetViewState* Wgt_FindViewState(WidgetRuntime* runtime, WindowRecord* window) {
  for (WidgetViewState* view = runtime->views; view != nullptr; view = view->next)
    if (view->window == window) return view;
  return nullptr;
}

// May be called twice for a window: the second call finds the state and answers 1 without a new
// one, which keeps one state per window. Answers 0 when memory runs out.
int32_t Wgt_WindowCreated(WidgetRuntime* runtime, WindowRecord* window) {
  if (Wgt_FindViewState(runtime, window) != nullptr) return 1;
  // Zeroed memory gives a view with no load, no flags and an empty script view.
  auto* view = static_cast<WidgetViewState*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(WidgetViewState))));
  if (view == nullptr) return 0;
  view->runtime = runtime;
  view->window = window;
  view->next = runtime->views;
  runtime->views = view;
  return 1;
}

void Wgt_WindowClosed(WidgetRuntime* runtime, WindowRecord* window) {
  // Walks the links rather than the nodes, so the head of the list is unlinked the same way as a
  // later entry. A window without a state is ignored.
  for (WidgetViewState** at = &runtime->views; *at != nullptr; at = &(*at)->next) {
    if ((*at)->window != window) continue;
    WidgetViewState* view = *at;
    *at = view->next;
    // The state is already out of the list here, so a lookup made while the load is freed no
    // longer finds it. The WidgetScriptView lies inside this state, so the window's scripts must
    // be finished before this call.
    Wgt_FreeLoad(view->load);
    Mem_Free(view);
    return;
  }
}

void Wgt_ResetDisplayTimer(WidgetRuntime* runtime, WidgetViewState* view) {
  view->timerStart = Port_GetTicks();
  // A displayDelay of zero or less falls back to the standard delay.
  view->timerDelay = runtime->displayDelay > 0 ? runtime->displayDelay : WGT_DISPLAY_DELAY_MS;
  // Dropping the flag lets Wgt_StepView post the display-ready request once more for this new
  // start.
  view->stateFlags &= ~WGT_VIEW_READY_POSTED;
}

// Called repeatedly; returns how long to wait before the next step. It first delivers a pending
// maximize event, then decides when the view may be shown.
int32_t Wgt_StepView(WidgetRuntime* runtime, WindowRecord* window, int32_t defaultDelay) {
  WidgetViewState* view = Wgt_FindViewState(runtime, window);
  if (view == nullptr) return defaultDelay;
  const int32_t holds = runtime->engine->holdCount(window);
  // The first maximize event waits until nothing holds the window. Its flag is cleared whatever
  // the script call answered, so it is tried once; when it succeeds it also restarts the display
  // timer.
  if ((view->stateFlags & WGT_VIEW_MAXIMIZE_FIRST) && holds == 0) {
    Wgt_FireMaximizeEvent(runtime, window);
    view->stateFlags &= ~WGT_VIEW_MAXIMIZE_FIRST;
    return defaultDelay;
  }
  if (view->stateFlags & WGT_VIEW_READY_POSTED) return defaultDelay;
  const int32_t elapsed = static_cast<int32_t>(Port_GetTicks() - view->timerStart);
  // Time left of the display delay: a delay of 800 with 500 elapsed leaves 300, and with 900
  // elapsed the -100 is raised to 0.
  int32_t left = view->timerDelay - elapsed;
  if (left < 0) left = 0;
  // Holds or a pending relayout delay the display just until the timer runs out; with neither, the
  // view is shown at once even if time is left.
  const bool waiting = holds > 0 || runtime->engine->relayoutPending(window);
  // Returns the shorter wait so the timer's end is not overslept: with a default of 100 and 40
  // left the answer is 40.
  if (waiting && left > 0) return defaultDelay < left ? defaultDelay : left;
  // Shown now; a request that cannot be posted is not retried for this timer start.
  view->stateFlags |= WGT_VIEW_READY_POSTED;
  const uintptr_t word = reinterpret_cast<uintptr_t>(window);
  runtime->engine->postRequest(runtime->browser, window, WGT_REQ_DISPLAY_READY, &word, 1);
  return defaultDelay;
}

// Creates the widget's load and navigates the window's top frame to its start document. Returns 0,
// -1 without a ready runtime or view state, -11 when the view already has a load, -6 out of
// memory, or the code of the step that failed.
int32_t Wgt_OpenStartDocument(WidgetRuntime* runtime, WindowRecord* window, uint32_t openFlags, uint32_t reference,
                              intptr_t callerWord) {
  if (runtime == nullptr || !runtime->ready) return -1;
  WidgetViewState* view = Wgt_FindViewState(runtime, window);
  if (view == nullptr) return -1;
  // The two low bits are replaced by those of openFlags and the rest kept: flags 6 with openFlags
  // 1 become 5. This and the timer restart happen even when the call then ends with -11.
  view->stateFlags = (view->stateFlags & ~3u) | (openFlags & 3u);
  Wgt_ResetDisplayTimer(runtime, view);
  if (view->load != nullptr) return -11;
  const WidgetEngineOps* engine = runtime->engine;
  WindowRecord* previous = engine->setCurrentWindow(runtime->browser, window);
  LoadManager* manager = engine->loadManager(runtime->browser);
  // Stands for out of memory if the base address cannot be interned; Wgt_NewLoad reports its own
  // failure through the same variable.
  int32_t code = -6;
  Atom base = Atom_Intern(WGT_BASE_URL, WGT_BASE_URL_LENGTH, 0);
  WidgetLoad* load = base != nullptr ? Wgt_NewLoad(&runtime->loader, reference, callerWord, base, &code) : nullptr;
  LoadHandle* source = nullptr;
  if (load != nullptr) {
    // Set again because Wgt_NewLoad was given this variable; a handle or entry that cannot be made
    // below then reports -6.
    code = -6;
    source = Req_NewHandle(nullptr);
    // The source handle gets an entry that is already complete and the load's group as its cache.
    // Wgt_OpenViewDocument leaves a request alone when its source handle has a cache item.
    LoadEntry* empty = source != nullptr ? Req_NewCompletedEntry(manager, nullptr) : nullptr;
    if (empty != nullptr) {
      Req_SetHandleEntry(source, empty);
      Req_SetHandleCache(source, load->group);
      const char* name = (openFlags & WGT_OPEN_LANDSCAPE) ? "landscape.html" : "index.html";
      LoadRequest request;
      code = Req_InitWithCharset(&request, manager, 0, LOAD_METHOD_GET, nullptr, base, name,
                                 static_cast<int32_t>(std::strlen(name)), 0, source);
      if (code == 0) {
        // The view has no load yet while the engine navigates, so Wgt_GetViewLoad answers null
        // during this call.
        code = engine->navigateTop(runtime->browser, window, &request);
        // An initialised request is disposed of whether or not the navigation was accepted.
        Req_Dispose(&request);
      }
    }
  }
  // Released on success and failure alike, and after the request that was built on it.
  Req_FreeHandle(source);
  Atom_Release(base);
  // The load passes to the view just on success; otherwise it is freed here, so a failed open
  // leaves the view free for another try instead of answering -11.
  if (code == 0) {
    view->load = load;
  } else {
    Wgt_FreeLoad(load);
  }
  engine->setCurrentWindow(runtime->browser, previous);
  return code;
}

// The engine side of the window is cleared even when there is no view state. The state itself
// stays in the list, ready for another Wgt_OpenStartDocument.
void Wgt_StopView(WidgetRuntime* runtime, WindowRecord* window) {
  WidgetViewState* view = Wgt_FindViewState(runtime, window);
  runtime->engine->clearSuspended(runtime->browser, window);
  runtime->engine->resetWindow(runtime->browser, window);
  runtime->engine->cancelRequests(runtime->browser, window);
  if (view == nullptr) return;
  view->state = WGT_VIEW_IDLE;
  WidgetLoad* load = view->load;
  // Detached before it is freed, so a lookup made during the freeing does not return a dying load.
  view->load = nullptr;
  Wgt_FreeLoad(load);
}

// Stops the view and opens the same widget again. Answers -5 when nothing is loaded, and otherwise
// the result of the new open.
int32_t Wgt_ReloadView(WidgetRuntime* runtime, WindowRecord* window) {
  WidgetViewState* view = Wgt_FindViewState(runtime, window);
  if (view == nullptr || view->load == nullptr) return -5;
  WidgetLoader* loader = Wgt_LoaderOf(view->load);
  // The reference and the caller word are read before Wgt_StopView, which frees the load they come
  // from.
  const uint32_t reference = loader != nullptr ? loader->reference : 0;
  const intptr_t callerWord = view->load->callerWord;
  Wgt_StopView(runtime, window);
  // Opens with flags 0: the reload starts at index.html even if the view was opened with
  // landscape.html, and the two low state flags are cleared.
  return Wgt_OpenStartDocument(runtime, window, 0, reference, callerWord);
}

// Takes the window out of suspension and restarts it with the load it has; -1 without a view
// state.
int32_t Wgt_ResumeView(WidgetRuntime* runtime, WindowRecord* window) {
  WidgetViewState* view = Wgt_FindViewState(runtime, window);
  if (view == nullptr) return -1;
  runtime->engine->clearSuspended(runtime->browser, window);
  view->state = WGT_VIEW_ACTIVE;
  WindowRecord* previous = runtime->engine->setCurrentWindow(runtime->browser, window);
  runtime->engine->restartView(runtime->browser, window);
  runtime->engine->setCurrentWindow(runtime->browser, previous);
  runtime->engine->wake(runtime->browser);
  return 0;
}

// Accepts a null runtime and gives null for it, which the callers use as their common test for "no
// widget here".
WidgetLoad* Wgt_GetViewLoad(WidgetRuntime* runtime, WindowRecord* window) {
  WidgetViewState* view = runtime != nullptr ? Wgt_FindViewState(runtime, window) : nullptr;
  return view != nullptr ? view->load : nullptr;
}

// Returns 0, -8 without a loader or record, -1 while the configuration is unread, and -6 when the
// copy fails.
int32_t Wgt_CopyViewConfig(WidgetRuntime* runtime, WindowRecord* window, ViewConfig* record) {
  WidgetLoader* loader = Wgt_LoaderOf(Wgt_GetViewLoad(runtime, window));
  if (loader == nullptr || record == nullptr) return -8;
  if (loader->state < WGT_LS_OPEN_DATA) return -1;  // config.xml not read yet
  return Wgt_CopyViewConfigRecord(&loader->config, record) == 1 ? 0 : -6;
}

// Overwrites without freeing: use it on a fresh record, and Wgt_ConfigInfoFree on one that may
// hold screens.
void Wgt_ConfigInfoInit(WidgetConfigInfo* info) { *info = WidgetConfigInfo{}; }

// The entry is a plain copy, so its name handle still belongs to info: do not free it, and do not
// use it after Wgt_ConfigInfoFree.
int32_t Wgt_ConfigInfoGetScreen(const WidgetConfigInfo* info, int32_t index, WidgetScreenSize* entry) {
  if (info->screens == 0 || index < 0 || index >= info->count) return -8;
  *entry = static_cast<const WidgetScreenSize*>(Mem_Lock(info->screens))[index];
  Mem_Unlock(info->screens);
  return 0;
}

// Frees the names before the block that holds their handles. The record is empty afterwards, so a
// second call finds nothing to free.
void Wgt_ConfigInfoFree(WidgetConfigInfo* info) {
  if (info->screens != 0) {
    auto* entries = static_cast<WidgetScreenSize*>(Mem_Lock(info->screens));
    for (int32_t i = 0; i < info->count; ++i)
      if (entries[i].name != 0) Mem_FreeHandle(entries[i].name);
    Mem_Unlock(info->screens);
    Mem_FreeHandle(info->screens);
  }
  Wgt_ConfigInfoInit(info);
}

int32_t Wgt_GetConfigInfo(WidgetRuntime* runtime, WindowRecord* window, WidgetConfigInfo* info) {
  WidgetLoader* loader = Wgt_LoaderOf(Wgt_GetViewLoad(runtime, window));
  if (loader == nullptr || info == nullptr) return -8;
  if (loader->state < WGT_LS_OPEN_DATA) return -1;  // config.xml not read yet
  const ViewConfig& config = loader->config;
  // Releases what an earlier call left in the record, so the record must have gone through
  // Wgt_ConfigInfoInit before its first use here.
  Wgt_ConfigInfoFree(info);
  info->width = config.width;
  info->height = config.height;
  info->maxWidth = config.maxWidth;
  info->maxHeight = config.maxHeight;
  // A configuration without displays is a success with no block; Wgt_ConfigInfoGetScreen then
  // answers -8 for whatever index.
  if (config.displayCount <= 0) return 0;
  const int32_t count = config.displayCount;
  info->screens = Mem_NewHandleZeroed(count * static_cast<int32_t>(sizeof(WidgetScreenSize)));
  if (info->screens == 0) {
    Wgt_ConfigInfoInit(info);
    return -6;
  }
  // Set before the entries are filled, so that Wgt_ConfigInfoFree on a failure below reaches the
  // names made so far; the entries not yet filled are zero and skipped.
  info->count = count;
  for (int32_t i = 0; i < count; ++i) {
    WcfgDisplay display{};
    // A display that cannot be read leaves its zeroed entry in place, so the index of a screen
    // stays the index of its display.
    if (Wgt_GetDisplay(&config, i, &display) != 0) continue;
    // The name is made before the block is pinned: making it may move the block.
    const MemHandle name = display.type != 0 ? Str_DupHandle(display.type) : 0;
    if (display.type != 0 && name == 0) {
      Wgt_ConfigInfoFree(info);
      return -6;
    }
    auto* entries = static_cast<WidgetScreenSize*>(Mem_Lock(info->screens));
    entries[i] = WidgetScreenSize{name, display.width, display.height, display.maxWidth, display.maxHeight};
    Mem_Unlock(info->screens);
  }
  return 0;
}

// Fills the context from the view's loader and answers 1, or 0 when the window shows no widget.
// The config pointer points into the loader, so the context must not be kept beyond the load.
int32_t Wgt_ViewUrlContext(WidgetRuntime* runtime, WindowRecord* window, WidgetUrlContext* context) {
  WidgetLoader* loader = Wgt_LoaderOf(Wgt_GetViewLoad(runtime, window));
  if (loader == nullptr) return 0;
  // Start values for a loader without content: like an invalid domain, they end as -1 in the
  // context.
  int32_t domain = -1, valid = 0;
  if (loader->content != nullptr) Wst_GetWidgetContentInfo(loader->store, loader->content, &domain, &valid);
  *context = WidgetUrlContext{loader->state >= WGT_LS_OPEN_DATA ? &loader->config : nullptr, WGT_BASE_URL,
                              WGT_BASE_URL_LENGTH, runtime->host.policy, valid ? domain : -1};
  return 1;
}

int32_t Wgt_FireMaximizeEvent(WidgetRuntime* runtime, WindowRecord* window) {
  return FireModeEvent(runtime, window, "onmaximize", 2);
}
int32_t Wgt_FireRestoreEvent(WidgetRuntime* runtime, WindowRecord* window) {
  return FireModeEvent(runtime, window, "onrestore", 1);
}
int32_t Wgt_FireDockEvent(WidgetRuntime* runtime, WindowRecord* window) {
  // The stored docked mode is 0, while the request constant WJS_MODE_DOCK is 3; the numbers of the
  // two sides agree just for restore (1) and maximize (2).
  return FireModeEvent(runtime, window, "ondock", 0);
}

// Gives the widget's onremove function a chance to run, then closes the window. Returns 1 when
// there is nothing to do (no state, idle or already removing), 0 when the close is under way.
int32_t Wgt_FireRemoveEvent(WidgetRuntime* runtime, WindowRecord* window) {
  WidgetViewState* view = Wgt_FindViewState(runtime, window);
  if (view == nullptr || view->state == WGT_VIEW_IDLE || view->state == WGT_VIEW_REMOVING) return 1;
  auto* context = static_cast<RemoveContext*>(Mem_Alloc(static_cast<int32_t>(sizeof(RemoveContext))));
  int32_t code = -6;
  if (context != nullptr) {
    *context = RemoveContext{runtime, window};
    // The 8 is the length of "onremove". An answer of 0 hands the record to RemoveDone, which
    // posts the close later; it must not be touched here after that.
    code = runtime->engine->callWidgetFunction(runtime->browser, window, "onremove", 8, RemoveDone, context);
    if (code == 0) {
      runtime->engine->wake(runtime->browser);
      return 0;
    }
    Mem_Free(context);
  }
  // Reached when the record could not be made or the call was refused: the window is closed at
  // once, without the script.
  view->state = WGT_VIEW_REMOVING;
  PostClose(runtime, window);
  return 0;
}

int32_t Wgt_HasEventHandler(WidgetRuntime* runtime, WindowRecord* window, const char* path) {
  return Wgt_HasScriptFunction(runtime, window, path, 1);
}

// Cuts a dotted path into parts and asks the engine for it: "window.widget.onremove" becomes
// "widget" and "onremove" with lengths 6 and 8, count 2. The parts point into path and are not
// NUL-terminated, so the lengths must go with them.
int32_t Wgt_HasScriptFunction(WidgetRuntime* runtime, WindowRecord* window, const char* path, int32_t flags) {
  if (runtime == nullptr || path == nullptr) return 0;
  constexpr int32_t kMaxParts = 16;
  const char* names[kMaxParts];
  int32_t lengths[kMaxParts];
  int32_t count = 0;
  // Stays true until the first part other than "window", so leading "window" parts are dropped
  // while a later one, as in "a.window", counts as a name.
  bool leading = true;
  for (const char* at = path;;) {
    const char* end = at;
    while (*end != 0 && *end != '.') ++end;
    const int32_t length = static_cast<int32_t>(end - at);
    if (!(leading && length == 6 && std::memcmp(at, "window", 6) == 0)) {
      leading = false;
      // An empty part, as in "a..b" or "a.", and a seventeenth part make the path invalid.
      if (length == 0 || count == kMaxParts) return 0;
      names[count] = at;
      lengths[count] = length;
      ++count;
    }
    if (*end == 0) break;
    at = end + 1;
  }
  // A path of nothing but "window" leaves no part to ask for.
  if (count == 0) return 0;
  return runtime->engine->hasScriptPath(runtime->browser, window, names, lengths, count, flags) ? 1 : 0;
}

// The same conditions as CountOpenTime, for callers that have just the window; 0 when there is no
// load or the window is suspended.
int32_t Usage_AccountWindow(WidgetRuntime* runtime, WindowRecord* window) {
  WidgetLoad* load = Wgt_GetViewLoad(runtime, window);
  if (load == nullptr || runtime->engine->isSuspended(runtime->browser, window)) return 0;
  return Wgt_AccountOpenTime(load);
}

// Just asks for the mode: the load's displayMode changes when one of the mode events has been
// delivered.
int32_t Wgt_PostDisplayMode(WidgetRuntime* runtime, WindowRecord* window, int32_t mode) {
  const uintptr_t words[2] = {reinterpret_cast<uintptr_t>(window), static_cast<uintptr_t>(mode)};
  return runtime->engine->postRequest(runtime->browser, window, WGT_REQ_DISPLAY_MODE, words, 2) ? 1 : 0;
}

// Concerns no single window, so the request is posted with a null one.
int32_t Wgt_PostUpdateState(WidgetRuntime* runtime, int32_t phase) {
  const uintptr_t word = static_cast<uintptr_t>(phase);
  return runtime->engine->postRequest(runtime->browser, nullptr, WGT_REQ_UPDATE_STATE, &word, 1) ? 1 : 0;
}

int32_t Wgt_PostUserIdRequest(WidgetRuntime* runtime, intptr_t jobToken, Atom updateUrl) {
  // The atom travels as a bare pointer word and no reference is taken here, so the caller's
  // reference must keep it alive while the word is in use.
  const uintptr_t words[3] = {static_cast<uintptr_t>(jobToken), reinterpret_cast<uintptr_t>(updateUrl),
                              static_cast<uintptr_t>(runtime->host.hostContext)};
  return runtime->engine->postRequest(runtime->browser, nullptr, WGT_REQ_UPDATE_USERID, words, 3) ? 1 : 0;
}

int32_t Wgt_OpenOutside(WidgetRuntime* runtime, WindowRecord* window, const char* url, int32_t length) {
  // The same gate as the widget object's openURL: nothing but web and mail addresses leaves.
  if (!Wjs_IsExternalUrl(url, length)) return 0;
  // The host's own opener is preferred; without one the player starts the user's browser itself.
  if (runtime->host.openUrl != nullptr)
    return runtime->host.openUrl(runtime->browser, window, url, length, 0, runtime->host.hostContext) ? 1 : 0;
  return Wjs_OpenExternalUrl(url, length);
}

// Fills the script view from the window's state and loader: 1, or 0 without a loader. The pointers
// are borrowed; the preferences belong to the loader, so the view must not be used once the load
// is gone.
int32_t Wgt_InitScriptView(WidgetRuntime* runtime, WindowRecord* window, WidgetScriptView* view) {
  WidgetViewState* state = Wgt_FindViewState(runtime, window);
  WidgetLoader* loader = state != nullptr ? Wgt_LoaderOf(state->load) : nullptr;
  if (loader == nullptr || view == nullptr) return 0;
  std::memset(view, 0, sizeof *view);
  view->registry = Wjs_PlayerRegistry();
  view->policy = runtime->host.policy;
  // Must follow the clearing above, which would wipe the domain that this call sets.
  Wjs_SetViewTrust(view, loader->store, loader->content);
  view->hostWord = state->load->callerWord;
  view->preferences = loader->prefs;
  view->ops = &kViewOps;
  view->opsContext = state;
  return 1;
}

// Answers 1 also when the document gets no `widget` object, for instance one from outside the
// widget; 0 comes solely from a failed definition and means the script context is in its error
// state.
int32_t Wgt_DefineDocumentWidget(WidgetRuntime* runtime, WindowRecord* window, const char* url, int32_t length,
                                 JsContext* context, JsObjectHandle global) {
  WidgetViewState* state = Wgt_FindViewState(runtime, window);
  WidgetUrlContext urls;
  if (state == nullptr || state->load == nullptr || url == nullptr || !Wgt_ViewUrlContext(runtime, window, &urls) ||
      !Wgt_IsInsideWidget(&urls, url, length))
    return 1;
  // The script view is the one inside the view state, because it must outlive the document's
  // scripts; it is filled again for each widget document of the window.
  if (!Wgt_InitScriptView(runtime, window, &state->script)) return 1;
  return Wjs_DefineWidgetObject(context, global, &state->script);
}

WgtNavDecision Wgt_AnswerNavigate(WidgetRuntime* runtime, WindowRecord* window, int32_t topFrame, const char* url,
                                  int32_t length, uint32_t flags, uint32_t flags2) {
  WidgetUrlContext context;
  if (!Wgt_ViewUrlContext(runtime, window, &context)) return WGT_NAV_LEAVE;  // not a widget view
  // The decision is returned as made, even if the address could not be handed outside.
  const WgtNavDecision decision = Wgt_DecideNavigate(&context, url, length, topFrame, flags, flags2);
  if (decision == WGT_NAV_OPEN_OUTSIDE) OpenOutside(runtime, window, url, length);
  return decision;
}

int32_t Wgt_AnswerNavigation(WidgetRuntime* /*runtime*/, const char* from, int32_t fromLength, const char* to,
                             int32_t toLength) {
  return Wgt_AllowRedirect(from, fromLength, to, toLength);
}

// The answer is 0 whatever happens; the one effect is that the address may be opened outside. A
// window without a widget is judged too, with a null context.
int32_t Wgt_AnswerOpenWindow(WidgetRuntime* runtime, WindowRecord* window, int32_t fromFrame, int32_t origin,
                             const char* url, int32_t length) {
  WidgetUrlContext context;
  const bool view = Wgt_ViewUrlContext(runtime, window, &context) != 0;
  if (Wgt_OpenWindowOutside(view ? &context : nullptr, fromFrame, origin, url, length))
    OpenOutside(runtime, window, url, length);
  return 0;
}

// Three answers: -1 for a window that shows no widget, 0 for a refused or empty address, 1 for an
// allowed one. The widget test comes first, so an empty address in an ordinary window gives -1.
int32_t Wgt_AnswerScriptRequest(WidgetRuntime* runtime, WindowRecord* window, const char* url, int32_t length) {
  WidgetUrlContext context;
  if (runtime == nullptr || window == nullptr || !Wgt_ViewUrlContext(runtime, window, &context)) return -1;
  if (url == nullptr || length <= 0) return 0;
  return Wgt_ClassifyUrl(&context, url, length) != WGT_URL_REFUSED ? 1 : 0;
}

// Gives the class itself: WGT_URL_NETWORK for a window without a widget, and WGT_URL_REFUSED for
// an empty address inside one.
int32_t Wgt_ClassifyViewUrl(WidgetRuntime* runtime, WindowRecord* window, const char* url, int32_t length) {
  WidgetUrlContext context;
  if (runtime == nullptr || window == nullptr || !Wgt_ViewUrlContext(runtime, window, &context)) return WGT_URL_NETWORK;
  if (url == nullptr || length <= 0) return WGT_URL_REFUSED;
  return Wgt_ClassifyUrl(&context, url, length);
}

// Decides who serves a document: the widget's load group for its own files, the ordinary way for
// the rest. A refused address gives -5, and the out handle stays null unless the group opens the
// item.
int32_t Wgt_OpenViewDocument(WidgetRuntime* runtime, WindowRecord* window, LoadRequest* request,
                             LoadHandle** outHandle) {
  *outHandle = nullptr;
  if (runtime == nullptr || window == nullptr || request == nullptr || request->url == nullptr) return WGT_OPEN_ORDINARY;
  // The start document's request already continues a handle of the loader.
  if (request->sourceHandle != nullptr && request->sourceHandle->cacheItem != nullptr) return WGT_OPEN_ORDINARY;
  WidgetViewState* view = Wgt_FindViewState(runtime, window);
  if (view == nullptr) return WGT_OPEN_ORDINARY;
  const char* url = Atom_Text(request->url);
  const int32_t length = Atom_Length(request->url);
  const int32_t answer = Wgt_ClassifyViewUrl(runtime, window, url, length);
  if (answer == WGT_URL_REFUSED) return -5;
  // The length is tested first so the comparison does not read beyond a shorter address.
  const bool own = length >= WGT_BASE_URL_LENGTH && std::memcmp(url, WGT_BASE_URL, WGT_BASE_URL_LENGTH) == 0;
  // Both must hold for the widget's group to serve the request; an allowed address outside the
  // base address, for example, is opened the ordinary way.
  if (answer != WGT_URL_ALLOWED || !own) return WGT_OPEN_ORDINARY;
  // A file of the widget with no loader to serve it (the view stopped) is not opened elsewhere.
  if (view->load == nullptr || view->load->group == nullptr) return -5;
  return Req_CacheItemOpen(view->load->group, request, 0, outHandle);
}

// Without an update client the check cannot start and the answer is -8, the same as for
// Wgt_AddUpdateItem.
int32_t Wgt_StartUpdateCheck(WidgetRuntime* runtime) {
  return runtime->update != nullptr ? Upd_StartCheck(runtime->update) : -8;
}
int32_t Wgt_PollUpdateCheck(WidgetRuntime* runtime) {
  // Without a client the answer is WGT_NO_UPDATE_DELAY in place of a delay from Upd_Poll.
  return runtime->update != nullptr ? Upd_Poll(runtime->update) : WGT_NO_UPDATE_DELAY;
}
void Wgt_CancelUpdateCheck(WidgetRuntime* runtime) {
  if (runtime->update != nullptr) Upd_CancelJobs(runtime->update);
}
int32_t Wgt_GetUpdateResult(WidgetRuntime* runtime, int32_t widgetId, intptr_t* words) {
  // Without a client the answer is 0 and the words are left unwritten.
  return runtime->update != nullptr ? Upd_GetWidgetResult(runtime->update, widgetId, words) : 0;
}
void Wgt_ClearUpdateJobs(WidgetRuntime* runtime) {
  if (runtime->update != nullptr) Upd_ClearJobs(runtime->update);
}
void Wgt_SetUpdateAnswer(WidgetRuntime* runtime, intptr_t jobToken, const char* text, int32_t length) {
  if (runtime->update != nullptr) Upd_SetUserId(runtime->update, jobToken, text, length);
}
int32_t Wgt_AddUpdateItem(WidgetRuntime* runtime, int32_t widgetId, const UpdateRegistration* registration) {
  return runtime->update != nullptr ? Upd_RegisterWidget(runtime->update, widgetId, registration) : -8;
}
void Wgt_RemoveUpdateItem(WidgetRuntime* runtime, int32_t widgetId) {
  if (runtime->update != nullptr) Upd_RemoveWidget(runtime->update, widgetId);
}
