// The document script queue: every piece of script work of a document passes through it (the text of
// a javascript: address, prepared contexts whose end is reported, the scripts of script elements,
// entries that bring their own context, event-handler calls). It decides whether the document may
// run script at all (asking the host once when the frame requires consent), lets one group of
// entries run at a time, runs each context slice by slice through the script host table and
// releases what an entry holds when it ends. It also keeps the document's script list: one node per
// script element, which the tree builder fills and the queue calls.
//
// The queue's part of a document store is a DocScriptHost (markup reaches it as DocScriptList and
// DocScriptHost through markup/items/script_services.h). Groups, entries and list nodes are fixed
// blocks of the engine heap, linked in order. One thread; the browser's script-running flag keeps a
// second context from starting while one runs a slice.
#pragma once

#include <cstdint>

#include "dom/script_host.h"
#include "markup/items/script_services.h"

struct DocScriptGroup;

// DocScriptList::flags.
constexpr uint32_t DOCSCRIPT_SCRIPTING = 0x1;         // scripting is possible in this document
constexpr uint32_t DOCSCRIPT_SCRIPTS_OFF = 0x2;       // scripting off for this frame
constexpr uint32_t DOCSCRIPT_CONSENT_REQUIRED = 0x4;  // the host must agree before the first script
// DocScriptList::scriptState.
constexpr uint32_t SCRIPT_CONSENT_ASKED = 0x1;
constexpr uint32_t SCRIPT_CONSENT_GRANTED = 0x2;   // the frame's permission answer FRAME_SCRIPTS_ALLOWED
constexpr uint32_t SCRIPT_CONSENT_REFUSED = 0x4;   // FRAME_SCRIPTS_REFUSED
constexpr uint32_t SCRIPT_FRAME_HOOK_RAN = 0x10;
constexpr uint32_t SCRIPT_SELF_STARTING_DONE = 0x20;

// Entry kinds and states.
enum : uint32_t {
  SCRIPT_ENTRY_HANDLER = 0,
  SCRIPT_ENTRY_TEXT = 1,
  SCRIPT_ENTRY_CONTEXT = 2,
  SCRIPT_ENTRY_LIST_CALL = 3,
  SCRIPT_ENTRY_SELF_STARTING = 4,
};
enum : uint32_t { SCRIPT_STATE_IDLE = 0, SCRIPT_STATE_PENDING = 1, SCRIPT_STATE_RUNNING = 2 };

// List node flags (bits 0-1 the mode, then the flags the markup header names).
constexpr uint32_t SCRIPT_LIST_MODE_MASK = 0x3;
constexpr uint32_t SCRIPT_LIST_DEFERRED = 0x4;
constexpr uint32_t SCRIPT_LIST_DEFER_QUEUED = 0x8;
constexpr uint32_t SCRIPT_LIST_RELEASED = 0x10;
constexpr uint32_t SCRIPT_LIST_CALLED = 0x20;
constexpr uint32_t SCRIPT_LIST_RELEASED_CALL = 0x40;

// A prepared context's completion: (document script entry, context, data, entry, result).
typedef void (*ScriptEntryDoneFn)(ScriptHostEntry* scriptEntry, JsContext* context, intptr_t data,
                                  DocScriptEntry* entry, int32_t result);
// A self-starting entry's start: (store, entry, out script entry, out context) -> 0 started, -2 or
// -3 wait, anything else drops the entry.
typedef int32_t (*ScriptEntryStartFn)(DocScriptHost* store, DocScriptEntry* entry, ScriptHostEntry** outEntry,
                                      JsContext** outContext);

// A node of the queue (an entry of a group) or of the script list.
struct DocScriptEntry {
  DocScriptEntry* next;
  DocScriptEntry* prev;
  DocScriptGroup* group;     // the group of a queue entry; null for a list node
  uint32_t kind;             // SCRIPT_ENTRY_*
  uint32_t hold;             // bit 0: the dispatcher does not start the entry
  uint32_t state;            // SCRIPT_STATE_*
  JsContext* context;
  ScriptHostEntry* scriptEntry;
  // Kind 0: the handler call's target, phase, a word of the event record, the Event object.
  void* targetNode;
  int32_t phase;
  intptr_t eventWord;
  JsObjectHandle eventObject;
  // Kind 1: the address text (owned) and the navigation option word.
  Atom text;
  int32_t option;
  // Kinds 2 and 4: a data word and the callback.
  intptr_t data;
  ScriptEntryDoneFn done;
  ScriptEntryStartFn start;
  // Kind 3: the list node called (one reference held).
  DocScriptEntry* listNode;
  // A list node's words.
  uint32_t listFlags;        // mode bits and SCRIPT_LIST_*
  uint32_t element;          // the element it stands for
  intptr_t value;            // set with the mode (an external script's resource)
  int32_t parserWord;        // the parser's word (an inline script's first line), 1 at creation
  int32_t references;
};

struct DocScriptGroup {
  ScriptEventRecord event;      // the event the work belongs to (script_scheme for script work)
  DocScriptList* store;
  DocScriptGroup* next;
  DocScriptGroup* prev;
  DocScriptEntry* first;
  DocScriptEntry* last;
};

// Starts the script of a list node (the document's part: the tree builder's compile path): 0 with
// the script entry and context, -2 or -3 to wait, anything else to drop the entry.
typedef int32_t (*ScriptListStartFn)(DocScriptHost* store, DocScriptEntry* listNode, void* context,
                                     ScriptHostEntry** outEntry, JsContext** outContext);
// Told of every context the queue ends, before it goes (an uncaught exception is still its result).
typedef void (*ScriptContextEndFn)(DocScriptHost* store, JsContext* context, void* observerContext);

struct DocScriptList {
  BrowserInstance* browser;
  ScriptHostTable* table;
  FrameRecord* frame;
  uint32_t flags;            // DOCSCRIPT_*
  uint32_t scriptState;      // SCRIPT_CONSENT_*, frame hook bits
  DocScriptGroup* firstGroup;
  DocScriptGroup* lastGroup;
  DocScriptEntry* firstList;
  DocScriptEntry* lastList;
  ScriptHostEntry* scriptEntry;  // the document's script entry, made on first use
  Atom documentUrl;          // the document's URL (one reference), 0 when none
  Atom creatorOrigin;        // an about:blank document's creator's origin (one reference), 0 none
  int32_t charset;           // the document's charset, -1 unknown
  ScriptListStartFn startListScript;
  void* startContext;
  ScriptContextEndFn contextEnded;
  void* contextEndedContext;
  // A listener of the document's events that waits for the host to answer a dialog it opened: the
  // event store runs it again, and it goes on, once the answer is there (dom_event_dispatch).
  struct DomWaitingListener* waitingListener;
};
struct DocScriptHost : DocScriptList {};

// A store for a frame's document; scripting on. Js_FreeDocScriptStore ends every entry, frees the
// list and the document's script entry.
void Js_InitDocScriptStore(DocScriptHost* store, BrowserInstance* browser, FrameRecord* frame, Atom documentUrl);
void Js_FreeDocScriptStore(DocScriptHost* store);
// The document's script entry, its window made on first use; null when scripting cannot start.
ScriptHostEntry* Js_GetDocScriptEntry(DocScriptHost* store);
// Registers the store of a frame (null removes it); Frm_ScriptHost and Frm_ScriptStore answer it.
void Js_SetFrameScriptStore(FrameRecord* frame, DocScriptHost* store);
DocScriptHost* Js_FrameScriptStore(FrameRecord* frame);

DocScriptGroup* Js_NewScriptGroup(DocScriptHost* store, const InitiatorInfo* initiator);
int32_t Js_QueueScriptText(DocScriptHost* store, Atom text, int32_t option, const InitiatorInfo* initiator);
int32_t Js_QueueScriptContext(DocScriptHost* store, ScriptHostEntry* scriptEntry, JsContext* context, intptr_t data,
                              ScriptEntryDoneFn done, const InitiatorInfo* initiator, DocScriptEntry** outEntry);
// A self-starting entry (kind 4) in a group of its own.
int32_t Js_QueueSelfStarting(DocScriptHost* store, ScriptEntryStartFn start, intptr_t data, DocScriptEntry** outEntry);
// Handler info bits.
constexpr uint32_t HANDLER_HAS_FUNCTION = 0x4;
constexpr uint32_t HANDLER_WAITING = 0x40;
constexpr uint32_t HANDLER_QUEUED = 0x80;
struct ScriptHandlerInfo {
  uint32_t flags;            // HANDLER_*
  const char* text;          // the handler's source, or null
  int32_t length;
  JsObjectHandle function;   // with HANDLER_HAS_FUNCTION
};
int32_t Js_PrepareHandlerEntry(DocScriptHost* store, void* targetNode, int32_t phase, ScriptHandlerInfo* handler,
                               DocScriptGroup* group, ScriptEventRecord* event);
int32_t Js_StartDocScript(DocScriptHost* store, const char* text, int32_t length, int32_t firstLine,
                          ScriptHostEntry** outEntry, JsContext** outContext);
int32_t Js_StepScriptEntry(DocScriptHost* store, DocScriptEntry* entry, int32_t* outDelay);
int32_t Js_StepFirstScriptEntry(DocScriptHost* store, DocScriptEntry* entry, int32_t* outDelay);
// Runs the first group's entries in order until one stays, the queue is empty or a slice's time (or
// 256 entries) has gone: the delay until the queue wants to run again (0 at once, 0x7fffffff when
// empty).
int32_t Js_StepDocScripts(DocScriptHost* store);
int32_t Js_IsScriptEntryIdle(DocScriptHost* store, DocScriptEntry* entry);
int32_t Js_FindDocScriptEntry(DocScriptHost* store, JsContext* context, int32_t* outEventKind,
                              DocScriptEntry** outEntry);
int32_t Js_IsEventQueuedAgain(DocScriptHost* store, JsContext* context);
void Js_FreeScriptEntryData(DocScriptHost* store, DocScriptEntry* entry);
void Js_ReleaseEntryEvent(DocScriptHost* store, DocScriptEntry* entry);
void Js_RemoveScriptEntry(DocScriptHost* store, DocScriptEntry* entry);
void Js_QueueDeferredScripts(DocScriptHost* store);
void Js_ReleaseScriptEntry(DocScriptHost* store, DocScriptEntry* listNode, uint32_t flags);
void Js_SetScriptEntryWord3(DocScriptHost* store, DocScriptEntry* listNode, int32_t value);
// Makes markup's script calls (markup/items/script_services.h) reach this queue.
void Js_InstallDocScriptHooks();
// Counts of what the store holds (groups, queue entries, list nodes).
void Js_CountDocScripts(DocScriptHost* store, int32_t* groups, int32_t* entries, int32_t* listNodes);

// The Atom prefix test and decoding of a javascript: address into script text (a new handle).
int32_t Js_DecodeJavascriptUrl(Atom url, MemHandle* outText, int32_t* outLength);
