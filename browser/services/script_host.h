// What the browser core holds of the script host: the script host table with its 23 callbacks and
// the engine-wide script state of a browser (ScriptHost), which the browser instance embeds; the
// javascript: navigation hook; script windows waiting for a dialog answer; XMLHttpRequest records
// waiting for permission. The script host (dom/) sits above the browser: it installs the calls the
// browser makes of it (BrowserScriptCalls) in every program that links it.
//
// The table is the browser core's only way into script: it is registered as document handler kind
// 22, and every document store can own one script entry {table, environment, script window}. The
// browser's JsRuntime lies in the instance right behind the table (BrowserInstance::scriptRuntime).
#pragma once

#include <cstdint>

#include "foundation/containers/handle_list.h"
#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "script/js_class.h"

struct BrowserInstance;
struct FrameRecord;
struct InitiatorInfo;
struct JsContext;
struct JsEnvironment;
struct JsRuntime;
struct ScriptHostTable;
struct ScriptHostEntry;   // a document store's script entry (dom/script_host.h)
struct ScriptEventRecord;  // a DOM event being dispatched, as script sees it (dom/script_host.h)

constexpr uint32_t SCRIPT_HANDLER_KIND = 22;
constexpr int32_t SCRIPT_SLICE_BUDGET_MS = 200;
constexpr int32_t HOST_NAVIGATOR_TEXTS = 16;  // index 0 the userAgent atom, 1-15 texts
constexpr int32_t HOST_CLASS_GROUP_ROOM = 4;
constexpr int32_t HOST_CLASS_RECORDS = 7;

// Flag bits of ScriptHost::flags, set by the embedding (all clear by default).
constexpr uint32_t HOST_FLAG_FORM_SUBMIT_OPTION = 0x2;
constexpr uint32_t HOST_FLAG_COOKIES_ENABLED = 0x4;   // navigator.cookieEnabled reads true
constexpr uint32_t HOST_FLAG_OFFLINE = 0x8;
constexpr uint32_t HOST_FLAG_HIDE_XHR = 0x10;
constexpr uint32_t HOST_FLAG_CANVAS_OFF = 0x20;     // canvas elements are plain elements to script
// For tests: the host collects garbage at every step and before every slice of a script, so that an
// object a binding fails to keep goes at once.
constexpr uint32_t HOST_FLAG_COLLECT_EVERY_STEP = 0x40;

// A group of host classes (window and host classes, DOM, CSS style): lookups by name or index into
// constant tables and the class rows. Filled by the group's own component; empty until it exists.
struct HostClassGroup {
  // (group, name or null, name length or index, out info, out name) -> method entry or null.
  const void* (*findMethod)(const HostClassGroup* group, const char* name, int32_t lengthOrIndex, intptr_t* outInfo,
                            const char** outName);
  // The receiver check of the group's method calls (a native method row's begin function).
  const void* receiverCheck;
  // (group, name or null, name length or index, out handler, out name) -> property entry or null.
  const void* (*findProperty)(const HostClassGroup* group, const char* name, int32_t lengthOrIndex,
                              intptr_t* outHandler, const char** outName);
  // (bit set, class index, two context words) -> non-zero when the index is in the set.
  int32_t (*testClassBit)(const uint32_t* bits, int32_t classIndex, intptr_t word1, intptr_t word2);
  const void* classRows;     // HostClassRow-shaped rows, classRowSize bytes apart
  int32_t classRowSize;
  const char* const* classNames;  // by class index
  const void* methods;       // HostMethodRecord rows
  const void* handlers;      // property handlers
};

// The class registry of a ScriptHost: a count and room for four groups.
struct HostClassRegistry {
  int32_t count;
  HostClassGroup groups[HOST_CLASS_GROUP_ROOM];
};

// The constructor table's rows: "DOMParser", "XMLSerializer", "Image", "Option".
struct HostConstructorRow {
  const char* name;
  const void* constructor;  // its native row, filled by the window group
  intptr_t zero[2];
};
constexpr int32_t HOST_CONSTRUCTORS = 4;

// The timer list of a browser's script (its timer records are the script timers' own).
struct HostTimerList {
  HandleList list;        // ScriptTimer records (dom/script_timers.h), smallest remaining delay first
  uint32_t lastPassTick;  // tick of the last timer pass
  int32_t nextId;         // the last id given (the first is 1)
};

// Hooks other parts of the embedding may set; null means "not provided".
struct ScriptHostHooks {
  int32_t (*isOnline)(BrowserInstance* browser);
  int32_t (*referrer)(BrowserInstance* browser, FrameRecord* frame, Atom* out);
  int32_t (*cookie)(BrowserInstance* browser, FrameRecord* frame, Atom url, MemHandle* out);
  // A DOM object's name that nothing else answers (window: the ScriptWindow): 0 with the object
  // handle it names in out (0 reads undefined), -2 to have the script wait, -6 no value.
  int32_t (*namedProperty)(BrowserInstance* browser, void* window, const char* name, int32_t length, intptr_t* out);
  const char* (*className)(BrowserInstance* browser, int32_t classId);
  // XMLHttpRequest's rule for a caller's URL, asked before the origin rule: positive allows, 0
  // refuses, negative leaves the caller to the ordinary rule (its initial origin; a caller without
  // one reaches only URLs of no origin).
  int32_t (*originRule)(BrowserInstance* browser, FrameRecord* frame, Atom url);
};

// The engine-wide script state of one browser.
struct ScriptHost {
  BrowserInstance* browser;
  uint32_t flags;             // HOST_FLAG_* (the record's former reserved word)
  Tree tree;                  // host window records and scheduled tasks of every script window
  ArenaHandle recordRoot;     // parent of the host window records, newest first
  HostClassRegistry classes;  // group 0 window and host, 1 DOM, HTML and canvas, 2 CSS style
  void* windowManager;
  // Bound host object (15), plain host object (15), window proxy (16), host method function, class
  // object (17), prototype object (18), detached object (19).
  JsClassHooks classRecords[HOST_CLASS_RECORDS];
  JsClassHooks eventClass;
  const void* eventMethods;
  HostConstructorRow constructors[HOST_CONSTRUCTORS];
  HostTimerList timers;
  Atom userAgent;                                    // navigator text 0, one reference
  MemHandle navigatorTexts[HOST_NAVIGATOR_TEXTS];    // 1-15 owned NUL-terminated copies; 0 reads undefined
  ScriptHostHooks hooks;
  // XMLHttpRequest: its class record and constructor row, filled when the host starts.
  JsClassHooks xhrClass;
  JsNativeMethod xhrConstructor;
  // Plug-in objects: their class record and the call entry of their methods.
  JsClassHooks pluginClass;
  JsNativeMethod pluginCall;
};

// A navigation's address as the javascript: hook sees it.
struct NavigationAddress {
  Atom url;
  int32_t option;     // the navigation option word
  Atom initiatorUrl;  // the URL of the document that started it, or 0 when unknown
};
// The document observer of a navigating frame: in use when its operations are set, and then the
// address runs in the observing frame's document.
struct NavigationObserver {
  const void* operations;
  intptr_t words[2];
  FrameRecord* observingFrame;
};

// The 23 callbacks of the table, in slot order.
struct ScriptHostCallbacks {
  int32_t (*initScriptHost)(ScriptHostTable* table, void* windowManager);                        // 0
  int32_t (*setNavigatorText)(ScriptHostTable* table, int32_t index, intptr_t text);              // 1
  void (*releaseAllObjects)(ScriptHostTable* table);                                              // 2
  void (*stopScriptHost)(ScriptHostTable* table);                                                 // 3
  void (*markFrameWindowsClosed)(ScriptHostTable* table, FrameRecord* frame, int32_t dead);       // 4
  void (*nodeHasNoObject)(ScriptHostTable* table, void* document, void* node, int32_t* out);     // 5
  void (*notifyTreeChanged)(ScriptHostTable* table, void* document, void* node, void* second);   // 6
  int32_t (*fireTimers)(ScriptHostTable* table);                                                  // 7
  int32_t (*stepScriptHost)(ScriptHostTable* table);                                              // 8
  int32_t (*createScriptWindow)(ScriptHostEntry* entry, void* tree, void* loadRecord, FrameRecord* frame);  // 9
  JsContext* (*compileScript)(ScriptHostEntry* entry, const char* text, int32_t length, int32_t firstLine);  // 10
  int32_t (*startScriptText)(ScriptHostEntry* entry, const char* text, int32_t length, int32_t firstLine,
                             int32_t contentType, JsContext** out);                               // 11
  int32_t (*stepTasks)(ScriptHostEntry* entry);                                                   // 12
  int32_t (*runContext)(ScriptHostEntry* entry, JsContext* context);                              // 13
  void (*endContext)(ScriptHostEntry* entry, JsContext* context);                                 // 14
  void (*destroyScriptWindow)(ScriptHostEntry* entry);                                            // 15
  JsObjectHandle (*createEventObject)(ScriptHostEntry* entry, ScriptEventRecord* event);             // 16
  void (*releaseFunction)(ScriptHostEntry* entry, JsObjectHandle function);                      // 17
  JsContext* (*prepareHandlerCall)(ScriptHostEntry* entry, const char* text, int32_t length, int32_t firstLine,
                                   JsObjectHandle function, ScriptEventRecord* dispatch);          // 18
  void (*finishHandlerCall)(ScriptHostEntry* entry, JsContext* context, ScriptEventRecord* dispatch);  // 19
  int32_t (*isContextRunnable)(ScriptHostEntry* entry, JsContext* context);                       // 20
  void (*releaseScriptObject)(ScriptHostEntry* entry, JsObjectHandle object);                    // 21
  void (*detachScriptWindow)(ScriptHostEntry* entry);                                             // 22
};

// The document script start hook: called when a frame document's script window has been made,
// with a context on it and its global object, before any of the document's scripts run; 0 fails
// the window. The embedding defines its own globals here (a widget view its `widget` object).
typedef int32_t (*ScriptDocumentStartFn)(JsContext* context, JsObjectHandle global, FrameRecord* frame, void* user);

struct ScriptHostTable {
  uint32_t handlerKind;  // SCRIPT_HANDLER_KIND
  ScriptHost host;
  BrowserInstance* browser;
  int32_t sliceBudget;   // ms for one run of a context and one round of tasks
  ScriptHostCallbacks callbacks;
  ScriptDocumentStartFn documentStart;  // null: none
  void* documentStartUser;
};

typedef int32_t (*JavascriptUrlFn)(const NavigationObserver* observer, FrameRecord* target,
                                   const NavigationAddress* address, const InitiatorInfo* initiator,
                                   int32_t* outContinue);

// A script window suspended on an alert, confirm, prompt or script-opened window.
struct ScriptWindowRecord {
  int32_t flags;     // 0x1 waiting for the host, 0x2 answered
  intptr_t data;     // the answer handed back to the script
  void* frame;       // the frame word of the script's document
};

// XMLHttpRequest objects waiting for the host's permission (request kind 14). The request holds
// the script runtime (the browser's JsRuntime) and one reference to the request object, whose
// handle travels as the XhrObject word.
struct ScriptRuntime;
struct XhrObject;

// The calls the browser core makes of the script host. The script host installs them before main
// in every program that links it (dom/install/); a program without it (the browser's own tests
// install fakes) runs on calls that do nothing: no table is filled, javascript: addresses have no
// hook, frames have no script work and contexts no frame.
struct BrowserScriptCalls {
  // Fills the browser's table (kind, budget, browser, callbacks); the engine starts with slot 0.
  void (*initScriptTable)(ScriptHostTable* table, BrowserInstance* browser);
  // The browser's default javascript: navigation hook: 0 (the continue flag tells whether the
  // navigation goes on as a load), or -6 when out of memory.
  JavascriptUrlFn runJavascriptUrl;
  // The frame whose document owns the context, or null.
  FrameRecord* (*contextFrame)(JsContext* context);
  // Runs the frame's pending script work once (a display pass's hook).
  void (*runFrameHookOnce)(FrameRecord* frame);
  // The script runtime's time limit in ms and its flags (set, then cleared).
  void (*setLoadingState)(BrowserInstance* browser, int32_t timeLimit, int32_t setFlags, int32_t clearFlags);
  // The host allowed the send: the object's record gets its grant flag and the waiting send goes on.
  void (*grantSend)(ScriptRuntime* runtime, XhrObject* xhr);
  // The host refused (or the request went unanswered): the object's record is reset, so that the
  // waiting send fails.
  void (*releaseRecord)(ScriptRuntime* runtime, XhrObject* xhr);
  // Drops the request's reference on the object.
  void (*releaseObject)(ScriptRuntime* runtime, XhrObject* xhr);
};
// Installs the table (every entry set; kept, not copied); null puts back the calls that do nothing.
void Brw_SetScriptCalls(const BrowserScriptCalls* calls);
// The installed table, never null.
const BrowserScriptCalls* Brw_ScriptCalls();
