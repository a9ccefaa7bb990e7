// The browser script host: the browser core's only way into the script engine. One ScriptHostTable
// per browser (browser/services/script_host.h) holds the engine-wide ScriptHost and the 23 callbacks
// the core calls; each document that runs script owns one script entry {table, environment, script
// window}. This component starts and stops a browser's engine, keeps the navigator texts, builds a
// document's environment and window, compiles and starts script text and event handlers, runs
// contexts in slices of the table's budget, schedules and runs collections and takes javascript:
// addresses into the document script queue.
//
// One thread: every slot runs inside the browser step or document processing, and a context never
// runs longer than one slice per call.
#pragma once

#include <cstdint>

#include "browser/services/script_host.h"
#include "dom/script_window.h"
#include "markup/html/doc_record.h"
#include "script/js_runtime.h"

// A document store's script entry (document handler kind 22).
struct ScriptHostEntry {
  ScriptHostTable* table;
  JsEnvironment* environment;  // 0 until the window is created
  ScriptWindow window;
  // Where the document came from (its URL, for the origin) and the origin of the document that
  // created an about:blank one; set by whoever makes the entry, read by slot 9.
  Atom documentUrl;
  Atom creatorOrigin;
  int32_t documentCharset;     // the charset of the frame's current document, -1 unknown
  uint32_t frameFlags;         // ENTRY_FRAME_* of the frame as the entry's owner keeps them
};
constexpr uint32_t ENTRY_FRAME_SUSPENDED = 0x4000;

// The record of a DOM event being dispatched as script sees it (the dispatcher's DomEventRecord
// words with the script's), and the group record of the document script
// queue (a script group is an event of kind script_scheme).
constexpr uint32_t DOM_EVENT_STOPPED = 0x4;         // propagation stopped
constexpr uint32_t DOM_EVENT_DEFAULT_PREVENTED = 0x8;
constexpr uint32_t DOM_EVENT_RETURN_VALUE = 0x10;   // cancelled through returnValue
constexpr uint32_t DOM_EVENT_HAS_INITIATOR = 0x200;
constexpr uint32_t DOM_EVENT_AT_WINDOW = 0x1;       // eventFlags: aimed at the window
struct ScriptEventRecord {
  int32_t kind;             // DomEventKind
  uint32_t flags;           // DOM_EVENT_*
  void* targetItem;
  FrameRecord* origin;      // the frame the event came from
  void* relatedItem;
  int32_t targetItemKind;   // the item kind of the target in the document store (7: a link)
  void* targetNode;
  int32_t phase;
  JsObjectHandle eventObject;
  uint32_t eventFlags;      // DOM_EVENT_AT_WINDOW
  InitiatorInfo initiator;
  uint32_t extra;           // bit 0: a script group made by the queue
};

// Slot functions (see ScriptHostCallbacks for the slot numbers).
int32_t Host_InitScriptHost(ScriptHostTable* table, void* windowManager);
int32_t Host_SetNavigatorText(ScriptHostTable* table, int32_t index, intptr_t text);
void Host_ReleaseAllObjects(ScriptHostTable* table);
void Host_StopScriptHost(ScriptHostTable* table);
int32_t Host_FireTimers(ScriptHostTable* table);
int32_t Host_StepScriptHost(ScriptHostTable* table);
int32_t Host_CreateScriptWindow(ScriptHostEntry* entry, void* tree, void* loadRecord, FrameRecord* frame);
JsContext* Host_CompileScript(ScriptHostEntry* entry, const char* text, int32_t length, int32_t firstLine);
int32_t Host_StartScriptText(ScriptHostEntry* entry, const char* text, int32_t length, int32_t firstLine,
                             int32_t contentType, JsContext** out);
int32_t Host_StepTasks(ScriptHostEntry* entry);
int32_t Host_RunContext(ScriptHostEntry* entry, JsContext* context);
void Host_EndContext(ScriptHostEntry* entry, JsContext* context);
void Host_DestroyScriptWindow(ScriptHostEntry* entry);
JsObjectHandle Host_CreateEventObject(ScriptHostEntry* entry, ScriptEventRecord* event);
void Host_ReleaseFunction(ScriptHostEntry* entry, JsObjectHandle function);
JsContext* Host_PrepareHandlerCall(ScriptHostEntry* entry, const char* text, int32_t length, int32_t firstLine,
                                   JsObjectHandle function, ScriptEventRecord* dispatch);
void Host_FinishHandlerCall(ScriptHostEntry* entry, JsContext* context, ScriptEventRecord* dispatch);
int32_t Host_IsContextRunnable(ScriptHostEntry* entry, JsContext* context);
void Host_ReleaseScriptObject(ScriptHostEntry* entry, JsObjectHandle object);
void Host_DetachScriptWindow(ScriptHostEntry* entry);

// The browser's runtime (it lies in the instance right behind the table).
JsRuntime* Host_Runtime(ScriptHostTable* table);
// A navigator text as a NUL-terminated string, or null when none (index 0 gives the userAgent).
const char* Host_NavigatorText(ScriptHostTable* table, int32_t index, char* scratch, int32_t room);
// Schedules a collection after a finished context (the runtime's delay; none while one is scheduled
// or when the delay is negative).
void Host_ScheduleCollection(JsRuntime* runtime);
// Makes an empty entry for a document (the entry's window is created by slot 9 on first use).
void Host_InitEntry(ScriptHostEntry* entry, ScriptHostTable* table, Atom documentUrl, Atom creatorOrigin);

// Prefix test of a javascript: address (ASCII case ignored).
int32_t Host_IsJavascriptUrl(const char* text, int32_t length);

// The browser core's calls of the script host (BrowserScriptCalls, installed by dom/install/).
// Fills the browser's table (kind, budget, browser, callbacks); the engine starts with slot 0.
void Host_InitScriptTable(ScriptHostTable* table, BrowserInstance* browser);
// The browser's default javascript: navigation hook: 0 (the continue flag tells whether the
// navigation goes on as a load), or -6 when out of memory.
int32_t Host_RunJavascriptUrl(const NavigationObserver* observer, FrameRecord* target, const NavigationAddress* address,
                              const InitiatorInfo* initiator, int32_t* outContinue);
// A javascript: address for a frame that no document observes: the frame shows a blank document
// (a silent load) and the address, with a copy of the initiator and the load flags, waits in the
// frame's attachments until that document is complete, when it is queued to run in it. 0, or -6
// when the blank document or the record cannot be made.
int32_t Host_DeferJavascriptUrl(FrameRecord* frame, const NavigationAddress* address, const InitiatorInfo* initiator);
// The frame whose document owns the context, or null.
FrameRecord* Js_GetContextFrame(JsContext* context);
// Runs the frame's pending script work once.
void Js_RunFrameHookOnce(FrameRecord* frame);
// The script runtime's time limit in ms and its flags (set, then cleared).
void Js_SetLoadingState(BrowserInstance* browser, int32_t timeLimit, int32_t setFlags, int32_t clearFlags);
