// What the document code uses of the script engine: the document's script list and queue, the
// script host's permission checks and compilation, and the runs of write levels. The script host
// (above markup) provides them through a table of calls it installs when a browser is built; the
// markup code calls the functions of this header, which forward to the table. Without a table
// every call answers as a document without scripts: no list entry, no host, nothing queued.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

struct DocScriptList;   // a document's script list and queue (its store)
struct DocScriptHost;   // the document's script host
struct DocScriptEntry;  // an entry of the list or the queue
struct JsContext;
struct JsCompiledScript;
struct DocTree;

// What a script-list entry holds, as the document code reads it.
struct DocScriptListInfo {
  uint32_t flags;    // JS_SCRIPT_* below; bits 0-1 are the mode
  uint32_t element;  // the element it stands for
  intptr_t value;    // set with the mode: an external script's resource
  int32_t line;      // the parser's word: an inline script's first line
};

enum : uint32_t {
  JS_SCRIPT_INLINE = 0x1,     // mode 1: the element's text
  JS_SCRIPT_EXTERNAL = 0x2,   // mode 2: a resource
  JS_SCRIPT_DEFERRED = 0x4,   // runs at the end of the document
  JS_SCRIPT_RELEASED = 0x10,  // the element no longer owns the entry
};

// A new script-list entry for a script element (entry words {flags 0, the element, value 0, 1, 1}),
// or null when memory runs out.
DocScriptEntry* Js_AddDocScriptList(DocScriptList* scriptList, uint32_t element);
// 0 scripts allowed, -8 scripts off or blocked.
int32_t Js_CheckDocScriptAllowed(DocScriptHost* scriptHost);
// 0 scripts may run now, -2 wait (a first request is queued), -6 no memory, -8 refused.
int32_t Js_CheckScriptRun(DocScriptHost* scriptHost);
// Reads a script-list entry: 1, or 0 for no entry.
int32_t Js_GetScriptEntryInfo(DocScriptList* scriptList, DocScriptEntry* entry, DocScriptListInfo* info);
// Compiles a script source in a charset for the document's script context, giving the context that
// runs it and the compiled script: 0, or -8 when the host has no context for the document.
int32_t Js_CompileScriptText(DocScriptHost* scriptHost, const char* text, int32_t length, int32_t charset,
                             int32_t firstLine, JsContext** context, JsCompiledScript** compiled);
// 1 when the entry's pending count is 0.
int32_t Js_IsEntryDone(DocScriptList* store, DocScriptEntry* entry);
// Queues a run of a script-list entry: kind 1 for a write level, child of the parent level's entry
// (held: the level's owner runs it), kind 0 to run in document order when the queue reaches it.
// 0, -1 the store runs no scripts, -8 the entry has no mode or was released, -6 no memory.
int32_t Js_QueueScriptCall(DocScriptList* store, int32_t kind, DocScriptEntry* script, DocScriptEntry* parent,
                           DocScriptEntry** entry);
// The element gives up its script-list entry (flag JS_SCRIPT_RELEASED): a run still queued for it
// starts nothing, and a new entry for the element is its own again. Nothing without one.
void Js_ReleaseElementScript(DocScriptList* scriptList, uint32_t element);
// Frees the entry and its parent group when that becomes empty.
void Js_ReleaseEntry(DocScriptList* store, DocScriptEntry* entry);
// Runs one document script-queue entry and reports the remaining delay; a result other than 0
// means the entry has not finished.
int32_t Js_RunScriptEntry(DocScriptEntry* entry, int32_t* delay);
// 1 while the entry's hold flag keeps it from being started (its owner runs it), else 0.
int32_t Js_IsEntryHeld(DocScriptEntry* entry);
// 0 ran, -2 not its turn, -3 blocked; *delay receives the next wake time (2147483647 for none).
int32_t Js_RunWriteLevel(DocScriptList* store, DocScriptEntry* entry, int32_t* delay);
// Mode 1 inline, 2 external with its resource; returns the mode.
int32_t Js_SetScriptEntryMode(DocScriptList* scriptList, DocScriptEntry* entry, int32_t mode, intptr_t value);
void Js_SetScriptEntryLine(DocScriptList* scriptList, DocScriptEntry* entry, int32_t line);
// Marks a list node deferred (JS_SCRIPT_DEFERRED): it runs when the document has been read.
void Js_MarkScriptEntryDeferred(DocScriptList* scriptList, DocScriptEntry* entry);

constexpr int32_t JS_NO_WAKE_TIME = 2147483647;

struct FrameRecord;

// The script host's table behind the calls above (and behind the frame's script store and host,
// markup/html/doc_links.h and html_builder_services.h). One for the process, installed before any
// document runs script; it is kept by address.
struct DocScriptHooks {
  DocScriptEntry* (*addDocScriptList)(DocScriptList* scriptList, uint32_t element);
  int32_t (*checkDocScriptAllowed)(DocScriptHost* scriptHost);
  int32_t (*checkScriptRun)(DocScriptHost* scriptHost);
  int32_t (*getScriptEntryInfo)(DocScriptList* scriptList, DocScriptEntry* entry, DocScriptListInfo* info);
  int32_t (*compileScriptText)(DocScriptHost* scriptHost, const char* text, int32_t length, int32_t charset,
                               int32_t firstLine, JsContext** context, JsCompiledScript** compiled);
  int32_t (*isEntryDone)(DocScriptList* store, DocScriptEntry* entry);
  int32_t (*queueScriptCall)(DocScriptList* store, int32_t kind, DocScriptEntry* script, DocScriptEntry* parent,
                             DocScriptEntry** entry);
  void (*releaseEntry)(DocScriptList* store, DocScriptEntry* entry);
  int32_t (*runScriptEntry)(DocScriptEntry* entry, int32_t* delay);
  int32_t (*runWriteLevel)(DocScriptList* store, DocScriptEntry* entry, int32_t* delay);
  int32_t (*setScriptEntryMode)(DocScriptList* scriptList, DocScriptEntry* entry, int32_t mode, intptr_t value);
  void (*setScriptEntryLine)(DocScriptList* scriptList, DocScriptEntry* entry, int32_t line);
  void (*markScriptEntryDeferred)(DocScriptList* scriptList, DocScriptEntry* entry);
  DocScriptList* (*frameScriptStore)(FrameRecord* frame);
  DocScriptHost* (*frameScriptHost)(FrameRecord* frame);
  // Removed nodes: 0 while script still holds an object of the node, so the document keeps it
  // (null: every node may go). frame is null for a document outside frames.
  int32_t (*mayFreeNode)(FrameRecord* frame, DocTree* tree, ArenaHandle node);
  // 1 while the entry is held (null: no entry is).
  int32_t (*isEntryHeld)(DocScriptEntry* entry);
  void (*releaseElementScript)(DocScriptList* scriptList, uint32_t element);
  // A javascript: address that waits for the frame's document (the frame had none and shows a
  // blank one for it): queued to run once the document is complete (0, or -6 when memory runs
  // out), or dropped unrun when the document handler lets the document go. Null: none waits.
  int32_t (*runDeferredUrl)(FrameRecord* frame);
  void (*dropDeferredUrl)(FrameRecord* frame);
};
// Installs the table (null: none).
void Doc_SetScriptHooks(const DocScriptHooks* hooks);
// The frame's document is complete: a javascript: address waiting for it is queued to run in it.
// 0 (also when none waits), or -6 when memory runs out.
int32_t Js_RunDeferredJavascriptUrl(FrameRecord* frame);
// The frame's document goes away: a javascript: address waiting for it is dropped unrun.
void Js_DropDeferredJavascriptUrl(FrameRecord* frame);
// 1 when the script host lets a removed node of the frame's document go (always without a host).
int32_t Js_MayFreeNode(FrameRecord* frame, DocTree* tree, ArenaHandle node);
