// The browser script host: the table's slots, the engine's start and stop, contexts, collections,
// handler calls and javascript: addresses.
#include "dom/script_host.h"

#include "dom/dom_collections.h"

#include "dom/dom_events.h"
#include "dom/dom_properties.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/frame_services.h"
#include "dom/css_style_objects.h"
#include "browser/services/script.h"
#include "dom/dom_class_group.h"
#include "dom/dom_event_dispatch.h"
#include "dom/frame_scripts.h"
#include "dom/host_classes.h"
#include "dom/script_queue.h"
#include "dom/script_timers.h"
#include "dom/window_class_group.h"
#include "dom/plugin_objects.h"
#include "dom/xml_http_request.h"
#include "foundation/text/str_handle.h"
#include "markup/tree/doc_types.h"
#include "script/js_code.h"
#include "script/js_engine_seams.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_parse_script.h"
#include "script/jsb_builtin.h"

namespace {

// Ties each frame document's scripts to one shared engine runtime. The browser drives it through
// the callback table: Host_InitScriptHost starts the runtime and shared state,
// Host_CreateScriptWindow gives an entry its environment and window, and scripts or event handlers
// then run as contexts in time slices. Most entry points do nothing without an environment, and
// most host-wide ones do nothing before the start. Step functions answer with the delay until they
// want to be called again: 0 is at once, 0x7fffffff means nothing is due. Ended contexts schedule
// a collection, which Host_StepScriptHost later carries out.
constexpr int32_t IDLE = 0x7fffffff;
constexpr int32_t CONTENT_TYPE_PRECOMPILED = 92;  // application/x-binary-javascript
constexpr uint32_t COMPILE_FLAGS_PAGE = JSC_NO_RETURN;                        // 128
// Text run through Host_StartScriptText also carries the hidden-source flag, which
// Host_CompileScript leaves out; precompiled content takes neither of the text flags.
constexpr uint32_t START_FLAGS_TEXT = JSC_NO_RETURN | JSC_SOURCE_HIDDEN;      // 160
constexpr uint32_t START_FLAGS_PRECOMPILED = JSC_LOADED_PRECOMPILED;          // 256
// Objects the heap must gain beyond its count after the last collection before a timed sweep is
// worth running; see Host_StepScriptHost.
constexpr int32_t COLLECT_GROWTH = 512;

// The navigator's defaults (texts 1-15; none reads undefined). The product texts are this player's.
const char* const NAVIGATOR_DEFAULTS[HOST_NAVIGATOR_TEXTS] = {
    nullptr, "Tobrel", "Tobrel Widget Player", "3.5", nullptr, nullptr, nullptr, "Tobrel", "ja",
};

// The order fixes which row of host->constructors gets which name; the rows keep these pointers
// and not copies.
const char* const CONSTRUCTOR_NAMES[HOST_CONSTRUCTORS] = {"DOMParser", "XMLSerializer", "Image", "Option"};

int32_t LongScriptHook(JsContext* context, intptr_t, int32_t, int32_t) { return Brw_OnLongScript(context); }

// recordRoot doubles as the started mark: it becomes non-zero during a start, and each failed
// start and Host_StopScriptHost set it back to 0.
bool HostStarted(const ScriptHostTable* table) { return table->host.recordRoot != 0; }

// Starts at 1 because text 0, the user agent, is an atom with its own reference and not a memory
// handle. Slots are cleared as they are freed, so this also works on a half-filled table when a
// start fails.
void FreeNavigatorTexts(ScriptHost* host) {
  for (int32_t i = 1; i < HOST_NAVIGATOR_TEXTS; i++) {
    if (host->navigatorTexts[i]) Mem_FreeHandle(host->navigatorTexts[i]);
    host->navigatorTexts[i] = 0;
  }
  if (host->userAgent) Atom_Release(host->userAgent);
  host->userAgent = nullptr;
}

// The engine-wide state: tree, record list, timers, navigator texts, registry and constructor rows.
int32_t Host_InitHostState(ScriptHostTable* table, void* windowManager) {
  ScriptHost* host = &table->host;
  host->browser = table->browser;
  host->windowManager = windowManager;
  if (!Tree_Init(&host->tree)) return 0;
  // From here on each failure has to destroy the tree and leave recordRoot at 0, or HostStarted
  // would report a host that has no state.
  host->recordRoot = Tree_NewNode(&host->tree, 0);
  if (!host->recordRoot) {
    Arena_Destroy(&host->tree);
    return 0;
  }
  Tree_SetRoot(&host->tree, host->recordRoot);
  memset(&host->timers, 0, sizeof host->timers);
  if (!Host_InitTimers(host)) {
    Arena_Destroy(&host->tree);
    host->recordRoot = 0;
    return 0;
  }
  for (int32_t i = 1; i < HOST_NAVIGATOR_TEXTS; i++) {
    if (!NAVIGATOR_DEFAULTS[i]) continue;
    // Each slot owns its own handle, even for a default, so that Host_SetNavigatorText and
    // FreeNavigatorTexts can free any slot without asking where its text came from.
    host->navigatorTexts[i] = Str_NewHandleFromCStr(NAVIGATOR_DEFAULTS[i]);
    if (!host->navigatorTexts[i]) {
      FreeNavigatorTexts(host);
      Host_FreeTimers(host);
      Arena_Destroy(&host->tree);
      host->recordRoot = 0;
      return 0;
    }
  }
  // The three groups: window and host classes, DOM and HTML, CSS style; each group's component
  // fills its descriptor, and one that is not built yet leaves it empty.
  host->classes.count = 3;
  Win_InitWindowClassGroup(&host->classes.groups[HOST_CLASS_GROUP_WINDOW]);
  Dom_InitDomClassGroup(&host->classes.groups[HOST_CLASS_GROUP_DOM]);
  Dom_InitStyleClassGroup(&host->classes.groups[HOST_CLASS_GROUP_STYLE]);
  Host_InitClassRecords(host);
  Xhr_InitClass(host);
  Plg_InitPluginClass(host);
  for (int32_t i = 0; i < HOST_CONSTRUCTORS; i++) host->constructors[i].name = CONSTRUCTOR_NAMES[i];
  return 1;
}

// Clearing the pointer matters as much as the release: a null environment is how the other entry
// functions know that there is no script window.
void ReleaseEnvironment(ScriptHostEntry* entry) {
  if (entry->environment) Jsb_ReleaseEnvironment(entry->environment);
  entry->environment = nullptr;
}

// Assigns a value to the window's global "event".
void SetWindowEvent(JsContext* context, JsObjectHandle global, const JsValue* value) {
  if (global) Js_PutNamedProperty(context, global, "event", value, 0);
}

}  // namespace

// The runtime is a part of the browser instance, so the table needs a browser before this is
// called.
JsRuntime* Host_Runtime(ScriptHostTable* table) { return &table->browser->scriptRuntime; }

// Wipes the whole table, so it belongs before Host_InitScriptHost: run on a started host, it would
// lose the record tree and the timers. The engine itself is not started here. A null browser is
// accepted, and then no document module is registered.
void Host_InitScriptTable(ScriptHostTable* table, BrowserInstance* browser) {
  Js_InstallDocScriptHooks();
  memset(table, 0, sizeof *table);
  table->handlerKind = SCRIPT_HANDLER_KIND;
  table->browser = browser;
  table->host.browser = browser;
  table->sliceBudget = SCRIPT_SLICE_BUDGET_MS;
  table->callbacks = ScriptHostCallbacks{
      .initScriptHost = Host_InitScriptHost,
      .setNavigatorText = Host_SetNavigatorText,
      .releaseAllObjects = Host_ReleaseAllObjects,
      .stopScriptHost = Host_StopScriptHost,
      .markFrameWindowsClosed =
          [](ScriptHostTable* t, FrameRecord* frame, int32_t dead) {
            if (HostStarted(t)) Host_MarkFrameWindowsClosed(&t->host, frame, dead);
          },
      .nodeHasNoObject =
          [](ScriptHostTable* t, void* document, void* node, int32_t* out) {
            // The node is an arena handle carried in a pointer-sized argument, not an address to
            // follow.
            Host_NodeHasNoObject(&t->host, document, static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(node)), out);
          },
      .notifyTreeChanged =
          [](ScriptHostTable* t, void* document, void* node, void* second) {
            if (!HostStarted(t)) return;
            ScriptHost* host = &t->host;
            // Walks every window record, without stopping at the first match, since more than one
            // open window may show the same document. Closed records are passed over.
            for (ArenaHandle n = Tree_GetNode(&host->tree, host->recordRoot)->firstChild; n;
                 n = Tree_GetNode(&host->tree, n)->nextSibling) {
              HostWindowRecord* record = Host_GetWindowRecord(host, n);
              if (!record->window || record->window->document != document || (record->flags & HOST_RECORD_CLOSED)) continue;
              Host_NotifyTreeChanged(record->window, static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(node)),
                                     static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(second)));
            }
          },
      .fireTimers = Host_FireTimers,
      .stepScriptHost = Host_StepScriptHost,
      .createScriptWindow = Host_CreateScriptWindow,
      .compileScript = Host_CompileScript,
      .startScriptText = Host_StartScriptText,
      .stepTasks = Host_StepTasks,
      .runContext = Host_RunContext,
      .endContext = Host_EndContext,
      .destroyScriptWindow = Host_DestroyScriptWindow,
      .createEventObject = Host_CreateEventObject,
      .releaseFunction = Host_ReleaseFunction,
      .prepareHandlerCall = Host_PrepareHandlerCall,
      .finishHandlerCall = Host_FinishHandlerCall,
      .isContextRunnable = Host_IsContextRunnable,
      .releaseScriptObject = Host_ReleaseScriptObject,
      .detachScriptWindow = Host_DetachScriptWindow,
  };
  // The browser's frame documents get their script stores through its document module.
  if (browser) Host_RegisterDocModule(table);
  // Events of the frames' stores reach listeners.
  Dom_InstallEventDispatch();
}

// A second call on a started host answers 1 and changes nothing. The runtime comes first and the
// host state second; if the second fails, the runtime is destroyed again, so a failed start can be
// repeated.
int32_t Host_InitScriptHost(ScriptHostTable* table, void* windowManager) {
  if (HostStarted(table)) return 1;
  table->handlerKind = SCRIPT_HANDLER_KIND;
  JsRuntime* runtime = Host_Runtime(table);
  if (!Js_InitRuntime(runtime, reinterpret_cast<uintptr_t>(table->browser))) return 0;
  runtime->longScript = LongScriptHook;
  runtime->contextEnd = Brw_OnScriptContextEnd;
  runtime->hookContext = &table->host;
  // A copy made once at the start. Host_StepTasks and Host_RunContext read table->sliceBudget
  // afresh, so a later change of the budget reaches them but not this field.
  runtime->nativeSlice = table->sliceBudget;
  if (!Host_InitHostState(table, windowManager)) {
    Js_DestroyRuntime(runtime);
    return 0;
  }
  // Comes last, so that a start that failed has no sweep host to take back.
  Host_AddSweepHost(&table->host);
  return 1;
}

// The meaning of text depends on the index: an Atom for 0, a string handle for the others. The
// caller keeps its own reference or handle in both cases. Null is refused for the user agent but
// empties any other slot; an index out of range is ignored and still answers 1.
int32_t Host_SetNavigatorText(ScriptHostTable* table, int32_t index, intptr_t text) {
  ScriptHost* host = &table->host;
  if (index == 0) {
    Atom atom = reinterpret_cast<Atom>(text);
    if (!atom) return 0;
    // Retain before release: if the same atom is set again, releasing first could drop its last
    // reference.
    Atom_Retain(atom);
    if (host->userAgent) Atom_Release(host->userAgent);
    host->userAgent = atom;
    return 1;
  }
  if (index < 1 || index >= HOST_NAVIGATOR_TEXTS) return 1;
  // The copy is made before the old text is freed, so when memory runs out the slot keeps its
  // former text.
  MemHandle copy = 0;
  if (text) {
    copy = Str_DupHandle(reinterpret_cast<MemHandle>(text));
    if (!copy) return 0;
  }
  if (host->navigatorTexts[index]) Mem_FreeHandle(host->navigatorTexts[index]);
  host->navigatorTexts[index] = copy;
  return 1;
}

// Index 0 answers with the atom's own text and leaves scratch untouched; other texts are copied
// into scratch. The result may therefore be either pointer, and null means that there is no text.
const char* Host_NavigatorText(ScriptHostTable* table, int32_t index, char* scratch, int32_t room) {
  ScriptHost* host = &table->host;
  if (index == 0) return host->userAgent ? Atom_Text(host->userAgent) : nullptr;
  if (index < 1 || index >= HOST_NAVIGATOR_TEXTS || !host->navigatorTexts[index] || room < 1) return nullptr;
  const int32_t length = Str_HandleLength(host->navigatorTexts[index]);
  // One byte is kept for the terminator: "Tobrel" with room 4 gives n = 3 and the text "Tob".
  const int32_t n = length < room - 1 ? length : room - 1;
  memcpy(scratch, Mem_Lock(host->navigatorTexts[index]), static_cast<size_t>(n));
  Mem_Unlock(host->navigatorTexts[index]);
  scratch[n] = 0;
  return scratch;
}

// Frees the script objects but leaves the runtime and the host started, unlike
// Host_StopScriptHost.
void Host_ReleaseAllObjects(ScriptHostTable* table) {
  if (!HostStarted(table)) return;
  JsRuntime* runtime = Host_Runtime(table);
  Js_FreeAllObjects(runtime);
  runtime->flags &= ~32u;
}

void Host_StopScriptHost(ScriptHostTable* table) {
  if (!HostStarted(table)) return;
  ScriptHost* host = &table->host;
  Host_RemoveSweepHost(host);
  JsRuntime* runtime = Host_Runtime(table);
  // The hooks are cleared before the runtime is destroyed, so that nothing in its teardown calls
  // back into the browser through them.
  runtime->longScript = nullptr;
  runtime->contextEnd = nullptr;
  runtime->hookContext = nullptr;
  // Timers hold objects and strings of the runtime: they go first.
  Host_FreeTimers(host);
  Js_DestroyRuntime(runtime);
  FreeNavigatorTexts(host);
  Arena_Destroy(&host->tree);
  // Marks the host as stopped: later calls return early, and Host_InitScriptHost may start it
  // anew. Navigator texts set earlier are gone by then, and a new start begins from the defaults.
  host->recordRoot = 0;
  memset(&host->timers, 0, sizeof host->timers);
}

void Host_ScheduleCollection(JsRuntime* runtime) {
  // A collection already scheduled keeps its deadline, so a steady run of ending contexts cannot
  // push it back for ever. A negative delay turns scheduling off.
  if ((runtime->flags & JS_RT_COLLECT_SCHEDULED) || runtime->collectionDelay < 0) return;
  runtime->flags |= JS_RT_COLLECT_SCHEDULED;
  runtime->collectionDeadline = Js_GetTicks() + static_cast<uint32_t>(runtime->collectionDelay);
}

int32_t Host_StepScriptHost(ScriptHostTable* table) {
  if (!HostStarted(table)) return IDLE;
  JsRuntime* runtime = Host_Runtime(table);
  int32_t delay = Host_StepTimers(&table->host);
  if ((table->host.flags & HOST_FLAG_COLLECT_EVERY_STEP) && runtime->environments)
    Host_CollectGarbage(runtime, JS_LEVEL_SCRIPT);
  // Read after the timers and the optional collection have run, so that flags they changed are
  // seen in this same step.
  const uint32_t flags = runtime->flags;
  if (flags & JS_RT_FULL_COLLECT_DUE) {
    // A full collection covers the scheduled one too, so both requests are dropped. With no
    // environment left there is nothing to trace from, and all objects are released instead.
    runtime->flags &= ~(JS_RT_COLLECT_SCHEDULED | JS_RT_FULL_COLLECT_DUE);
    if (runtime->environments)
      Host_CollectGarbage(runtime, JS_LEVEL_LIBRARY);
    else
      Host_ReleaseAllObjects(table);
    return delay;
  }
  if (flags & JS_RT_COLLECT_SCHEDULED) {
    // Without the timed-sweep flag a scheduled collection is always wanted. With it the heap must
    // have grown: after a collection that left 1000 objects, 1512 is not enough and 1513 is.
    const bool wanted = !(flags & JS_RT_TIMED_SWEEP) ||
                        runtime->heap.objectCount > runtime->heap.countAfterCollection + COLLECT_GROWTH;
    // The signed difference stays right when the tick counter wraps: deadline 5 and now 0xFFFFFFFB
    // give 10 ticks left.
    const int32_t left = static_cast<int32_t>(runtime->collectionDeadline - Js_GetTicks());
    // Before the deadline, the wait is shortened to reach it. Once it has passed without enough
    // growth, the request stays set and the delay is not shortened, so a later step collects as
    // soon as the heap has grown.
    if (left > 0) {
      if (left < delay) delay = left;
    } else if (wanted) {
      runtime->flags &= ~JS_RT_COLLECT_SCHEDULED;
      Host_CollectGarbage(runtime, JS_LEVEL_SCRIPT);
    }
  }
  return delay;
}

// Must run before an entry is used, since a null environment means no window yet. The two atoms
// are stored without taking a reference. A charset of -1 stands for not known yet.
void Host_InitEntry(ScriptHostEntry* entry, ScriptHostTable* table, Atom documentUrl, Atom creatorOrigin) {
  memset(entry, 0, sizeof *entry);
  entry->table = table;
  entry->documentUrl = documentUrl;
  entry->creatorOrigin = creatorOrigin;
  entry->documentCharset = -1;
}

// Answers 1 at once if the entry already has its window. Otherwise it builds environment, window,
// global object and frame bindings in that order, and a failure at any step undoes the earlier
// ones and answers 0. Without a frame the window gets a global object but no frame or window
// object binding.
int32_t Host_CreateScriptWindow(ScriptHostEntry* entry, void* /*tree*/, void* loadRecord, FrameRecord* frame) {
  ScriptHostTable* table = entry->table;
  if (entry->environment) return 1;
  if (!HostStarted(table)) return 0;
  JsRuntime* runtime = Host_Runtime(table);
  JsEnvironment* env = Jsb_NewEnvironment(runtime, 0);
  if (!env) return 0;
  if (entry->documentCharset >= 0) env->charset = entry->documentCharset;
  ScriptWindow* window = &entry->window;
  // entry->environment is not set yet at this point, so a failure here has only the local
  // environment to release.
  if (!Host_InitScriptWindow(window, &table->host, runtime, env, entry->documentUrl, entry->creatorOrigin, entry)) {
    Jsb_ReleaseEnvironment(env);
    return 0;
  }
  env->hostWord = reinterpret_cast<intptr_t>(window);
  entry->environment = env;
  // A context used only for the setup; it is destroyed below whether or not the setup succeeds,
  // and before any teardown of the window.
  JsContext* setup = Js_CreateContext(env);
  bool ok = setup && Js_InitContextStack(setup);
  JsObjectHandle global = ok ? Jsb_InitGlobalObject(env, setup) : 0;
  ok = global != 0;
  if (ok) {
    // Only ever lowers the level: a global object already at or below script level keeps its
    // value.
    JsObject* record = Js_ObjectRecord(runtime, global);
    if (record && record->lowestLinked > JS_LEVEL_SCRIPT) record->lowestLinked = JS_LEVEL_SCRIPT;
  }
  if (ok && frame) ok = Host_BindWindowFrame(window, frame, loadRecord) != 0;
  // A frame's canvas elements are HTMLCanvasElements with a 2D context unless the host turned canvas off.
  if (ok && frame && !(table->host.flags & HOST_FLAG_CANVAS_OFF)) window->flags |= SCRIPT_WINDOW_CANVAS;
  if (ok && frame) ok = Host_BindWindowObject(setup, window, global) != 0;
  if (ok) {
    JsValue null;
    Js_SetTag(&null, JS_TAG_NULL);
    null.w1 = null.w2 = null.w3 = 0;
    // Defines "event" as null and not enumerable, so that it exists before any handler runs.
    // Host_PrepareHandlerCall and Host_FinishHandlerCall later assign to it.
    ok = Js_PutNamedProperty(setup, global, "event", &null, JS_ATTR_DONTENUM) == 1;
  }
  // Runs last, when the global object is complete. The hook can refuse the window: an answer of 0
  // takes everything down again.
  if (ok && frame && table->documentStart) ok = table->documentStart(setup, global, frame, table->documentStartUser) != 0;
  if (setup) Js_DestroyContext(setup);
  if (!ok) {
    // The window goes before its environment, the same order as in Host_DestroyScriptWindow.
    Host_TearDownScriptWindow(window);
    ReleaseEnvironment(entry);
    return 0;
  }
  return 1;
}

JsContext* Host_CompileScript(ScriptHostEntry* entry, const char* text, int32_t length, int32_t firstLine) {
  JsEnvironment* env = entry->environment;
  if (!env) return nullptr;
  // The document's charset may become known only after the window was made, so it is filled in
  // here as well; one that the environment already has is not replaced.
  if (env->charset < 0 && entry->documentCharset >= 0) env->charset = entry->documentCharset;
  return Jsc_NewParseScript(env, text, length, firstLine, JSC_KIND_SCRIPT, COMPILE_FLAGS_PAGE);
}

// Answers 0 with the context in *out, or -8 with null both when there is no script window and when
// the start fails.
int32_t Host_StartScriptText(ScriptHostEntry* entry, const char* text, int32_t length, int32_t firstLine,
                             int32_t contentType, JsContext** out) {
  *out = nullptr;
  if (!entry->environment) return -8;
  uint32_t flags = START_FLAGS_TEXT;
  if (contentType == CONTENT_TYPE_PRECOMPILED) {
    flags = START_FLAGS_PRECOMPILED;
    // The caller's line number applies to source text only; precompiled content counts from 1.
    firstLine = 1;
  }
  *out = Js_StartScript(entry->environment, text, length, firstLine, JSC_KIND_SCRIPT, static_cast<int32_t>(flags), 0);
  return *out ? 0 : -8;
}

int32_t Host_StepTasks(ScriptHostEntry* entry) {
  // Tasks of a suspended frame stay queued; the idle answer asks for no further call on their
  // account.
  if (!entry->environment || (entry->frameFlags & ENTRY_FRAME_SUSPENDED)) return IDLE;
  return Host_RunTasks(&entry->window, entry->table->sliceBudget);
}

int32_t Host_IsContextRunnable(ScriptHostEntry* entry, JsContext* context) {
  if (!context || (entry->frameFlags & ENTRY_FRAME_SUSPENDED)) return 0;
  // A context that ended in an error is not run again, even if the engine would call it runnable.
  return Js_IsContextRunnable(context) && context->state != JS_STATE_ERROR ? 1 : 0;
}

int32_t Host_RunContext(ScriptHostEntry* entry, JsContext* context) {
  if (!Host_IsContextRunnable(entry, context)) return IDLE;
  if (entry->table->host.flags & HOST_FLAG_COLLECT_EVERY_STEP) Host_CollectGarbage(Host_Runtime(entry->table), JS_LEVEL_SCRIPT);
  // Only -2 asks for another slice at once, as a delay of 0. Any other result is idle, whether the
  // script finished, failed or waits for something.
  return Js_RunContext(context, entry->table->sliceBudget) == -2 ? 0 : IDLE;
}

// Ends a context in any state, including one that has not finished. What it leaves behind is not
// collected here but by the collection scheduled for a later step.
void Host_EndContext(ScriptHostEntry* entry, JsContext* context) {
  if (!context) return;
  Js_ResetContext(context);
  Js_DestroyContext(context);
  Host_ScheduleCollection(Host_Runtime(entry->table));
  if (entry->table->host.flags & HOST_FLAG_COLLECT_EVERY_STEP) Host_CollectGarbage(Host_Runtime(entry->table), JS_LEVEL_SCRIPT);
}

// Stops the window's pending work (timers, queued tasks, the browser's requests for the frame) but
// keeps the window and its environment. Host_DestroyScriptWindow calls it too, so it may run twice
// for one entry.
void Host_DetachScriptWindow(ScriptHostEntry* entry) {
  if (!entry->environment) return;
  if (HostStarted(entry->table)) Host_RemoveWindowTimers(&entry->table->host, &entry->window);
  Host_CancelTasks(&entry->window, -1);
  ScriptWindow* window = &entry->window;
  if (window->frame) Brw_CancelForFrame(entry->table->browser, window->frame, 0);
}

void Host_DestroyScriptWindow(ScriptHostEntry* entry) {
  if (!entry->environment) return;
  Host_DetachScriptWindow(entry);
  Host_TearDownScriptWindow(&entry->window);
  ReleaseEnvironment(entry);
}

JsObjectHandle Host_CreateEventObject(ScriptHostEntry* entry, ScriptEventRecord* event) {
  // The event object of the kind, with one reference for the entry that keeps it (dropped through
  // releaseFunction). The record's nodes are the dispatcher's: until it hands them over, the
  // object has no target.
  if (!entry->environment || !event) return 0;
  JsContext* context = Js_CreateContext(entry->environment);
  if (!context) return 0;
  JsObjectHandle object = 0;
  if (Js_InitContextStack(context)) {
    DomEventData record{};
    // Only the kind is passed on; every other field of the record stays zero.
    record.kind = event->kind;
    object = Dom_MakeDispatchedEvent(context, &entry->window, &record);
    // The reference is added while the context still exists, so the object is held for the caller
    // before the context is destroyed.
    if (object) Js_AddObjectRef(Host_Runtime(entry->table), object, 1);
  }
  Js_DestroyContext(context);
  return object;
}

// Drops the one reference the caller holds. Once the window is destroyed the entry has no
// environment and the call does nothing.
void Host_ReleaseFunction(ScriptHostEntry* entry, JsObjectHandle function) {
  if (!entry->environment || !function) return;
  Js_AddObjectRef(Host_Runtime(entry->table), function, -1);
}

void Host_ReleaseScriptObject(ScriptHostEntry* entry, JsObjectHandle object) {
  if (!entry->environment || !object) return;
  Js_AddObjectRef(Host_Runtime(entry->table), object, -1);
}

// Builds a context that is ready to run but does not run it. The handler comes either as source
// text, which takes precedence, or as an existing function. The caller runs the context and then
// hands it to Host_FinishHandlerCall. Null means that the call could not be prepared, and nothing
// is left to free.
JsContext* Host_PrepareHandlerCall(ScriptHostEntry* entry, const char* text, int32_t length, int32_t firstLine,
                                   JsObjectHandle function, ScriptEventRecord* dispatch) {
  JsEnvironment* env = entry->environment;
  if (!env) return nullptr;
  JsRuntime* runtime = env->runtime;
  if (env->charset < 0 && entry->documentCharset >= 0) env->charset = entry->documentCharset;
  JsContext* context = Js_CreateContext(env);
  if (!context) return nullptr;
  const JsObjectHandle global = static_cast<JsObjectHandle>(env->globalObject);
  bool ok = Js_InitContextStack(context) != 0;
  // "this": the window for an event aimed at it (or with no target), else the target node's object.
  JsObjectHandle thisObject = global;
  const ArenaHandle target =
      dispatch ? static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(dispatch->targetNode)) : 0;
  const DocTree* tree = entry->window.document;
  // The tree's root stands for the window itself, so it keeps the global object as "this", as does
  // an entry without a document.
  if (ok && target && tree && target != tree->root) {
    JsValue wrapped{};
    ok = Dom_WrapNode(context, &entry->window, target, &wrapped) != 0 && wrapped.tag == JS_TAG_OBJECT;
    if (ok) thisObject = static_cast<JsObjectHandle>(wrapped.w2);
  }
  JsObjectHandle callee = 0;
  if (ok && text) {
    // The text becomes the body of a function with a single parameter named "event", so the
    // handler can use that name directly.
    callee = Js_CompileToFunction(context, env->holder, JS_LEVEL_SCRIPT, 0, "event", 5, text, length, firstLine,
                                  JSC_KIND_FUNCTION, 0);
    ok = callee != 0;
  } else if (ok) {
    callee = function;
    ok = callee != 0;
    // The extra reference puts a given function on the same footing as a compiled one, so that the
    // single release further down fits both cases.
    if (ok) Js_AddObjectRef(runtime, callee, 1);
  }
  JsValue argument;
  Js_SetTag(&argument, JS_TAG_NULL);
  argument.w1 = argument.w2 = argument.w3 = 0;
  if (ok && dispatch && dispatch->eventObject) {
    // Without an event object the handler gets null, both as its argument and as the window's
    // "event".
    Js_MakeObjectValue(&argument, runtime, dispatch->eventObject);
    ok = Dom_SetListenerProperties(context, dispatch->eventObject, thisObject, dispatch->phase) != 0;
  }
  if (ok) ok = Js_PutNamedProperty(context, global, "event", &argument, 0) == 1;
  // The argument has to be on the stack, and its count set, before Js_PrepareCall sets up the
  // call.
  if (ok) ok = Js_PushValue(context, &context->frame.stack, &argument) >= 0;
  if (ok) {
    context->frame.stack.callArgCount = 1;
    ok = Js_PrepareCall(context, thisObject, callee) != 0;
  }
  if (callee) Js_AddObjectRef(runtime, callee, -1);
  if (!ok) {
    Js_ResetContext(context);
    Js_DestroyContext(context);
    return nullptr;
  }
  return context;
}

void Host_FinishHandlerCall(ScriptHostEntry* entry, JsContext* context, ScriptEventRecord* dispatch) {
  if (!context) return;
  // State and result are saved before Js_ResetContext, which ends the call they belong to.
  const int32_t state = context->state;
  const JsValue result = context->result;
  if (dispatch && dispatch->targetItemKind == 7) {
    // An event marked through its return-value flag takes precedence over what the handler
    // returned. The mark is exchanged for the default-prevented flag, so it is not acted on a
    // second time.
    if (dispatch->flags & DOM_EVENT_RETURN_VALUE) {
      dispatch->flags = (dispatch->flags & ~DOM_EVENT_RETURN_VALUE) | DOM_EVENT_DEFAULT_PREVENTED;
    } else if (state == JS_STATE_RETURNED && result.tag == JS_TAG_BOOLEAN) {
      // Returning false cancels the default action, except for mouseover, where true does: false
      // (w1 = 0) cancels a click but not a mouseover. A result that is not a boolean changes
      // nothing.
      const bool cancel = dispatch->kind == DOM_EVENT_MOUSEOVER ? result.w1 != 0 : result.w1 == 0;
      if (cancel) dispatch->flags |= DOM_EVENT_DEFAULT_PREVENTED;
    }
  }
  Js_ResetContext(context);
  JsEnvironment* env = entry->environment;
  if (env && env->globalObject && Js_InitContextStack(context)) {
    JsValue null;
    Js_SetTag(&null, JS_TAG_NULL);
    null.w1 = null.w2 = null.w3 = 0;
    // The same context is used once more to set the window's "event" back to null. Its state and
    // error flags are reset first, so that a handler that threw does not carry its error into this
    // write.
    context->state = JS_STATE_RUNNING;
    context->flags &= ~(JS_CTX_ERROR | JS_CTX_EXCEPTION);
    SetWindowEvent(context, static_cast<JsObjectHandle>(env->globalObject), &null);
    Js_ResetContext(context);
  }
  Js_DestroyContext(context);
  Host_ScheduleCollection(Host_Runtime(entry->table));
}

void Js_SetLoadingState(BrowserInstance* browser, int32_t timeLimit, int32_t setFlags, int32_t clearFlags) {
  ScriptHostTable* table = &browser->scriptHost;
  if (!HostStarted(table)) return;
  JsRuntime* runtime = Host_Runtime(table);
  runtime->defaultTimeLimit = timeLimit;
  // The deadline is set only when this call newly schedules a collection; one already pending
  // keeps its own.
  if ((static_cast<uint32_t>(setFlags) & JS_RT_COLLECT_SCHEDULED) && !(runtime->flags & JS_RT_COLLECT_SCHEDULED))
    runtime->collectionDeadline = Js_GetTicks() + static_cast<uint32_t>(runtime->collectionDelay);
  // Clearing is applied after setting, so a flag given in both masks ends up clear.
  runtime->flags = (runtime->flags | static_cast<uint32_t>(setFlags)) & ~static_cast<uint32_t>(clearFlags);
}

// Null both for a context without a script window and for a window not bound to a frame.
FrameRecord* Js_GetContextFrame(JsContext* context) {
  ScriptWindow* window = Host_ContextWindow(context);
  return window ? window->frame : nullptr;
}

// Compares the first 11 characters, ignoring ASCII case, and needs no terminator in the text.
// "JavaScript:go()" answers 1; "javascript" with its 10 characters answers 0, as does an address
// with a space in front.
int32_t Host_IsJavascriptUrl(const char* text, int32_t length) {
  static const char PREFIX[] = "javascript:";
  if (length < 11) return 0;
  for (int32_t i = 0; i < 11; i++) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != PREFIX[i]) return 0;
  }
  return 1;
}
