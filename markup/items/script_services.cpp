// The document code's calls into the script host, forwarded to the table the script host installs;
// without one they answer as a document without scripts.
#include "markup/items/script_services.h"

#include "markup/html/doc_links.h"
#include "markup/html/html_builder_services.h"

namespace {
// While this is null, the calls below give their fixed answers. Each also tests its own table
// entry, so a table may leave entries null.
const DocScriptHooks* g_hooks = nullptr;
}  // namespace

// Keeps the pointer and not a copy, so the table must stay alive while installed. Null brings back
// the answers without scripts.
void Doc_SetScriptHooks(const DocScriptHooks* hooks) { g_hooks = hooks; }

// Without a hook the answer is 1, so no script holds back the freeing of a node.
int32_t Js_MayFreeNode(FrameRecord* frame, DocTree* tree, ArenaHandle node) {
  return g_hooks && g_hooks->mayFreeNode ? g_hooks->mayFreeNode(frame, tree, node) : 1;
}

int32_t Js_RunDeferredJavascriptUrl(FrameRecord* frame) {
  return g_hooks && g_hooks->runDeferredUrl && frame ? g_hooks->runDeferredUrl(frame) : 0;
}
void Js_DropDeferredJavascriptUrl(FrameRecord* frame) {
  if (g_hooks && g_hooks->dropDeferredUrl && frame) g_hooks->dropDeferredUrl(frame);
}

DocScriptEntry* Js_AddDocScriptList(DocScriptList* scriptList, uint32_t element) {
  return g_hooks && g_hooks->addDocScriptList && scriptList ? g_hooks->addDocScriptList(scriptList, element) : nullptr;
}
// A missing hook or host gives the status -8, the same as in Js_CheckScriptRun and
// Js_CompileScriptText.
int32_t Js_CheckDocScriptAllowed(DocScriptHost* scriptHost) {
  return g_hooks && g_hooks->checkDocScriptAllowed && scriptHost ? g_hooks->checkDocScriptAllowed(scriptHost) : -8;
}
int32_t Js_CheckScriptRun(DocScriptHost* scriptHost) {
  return g_hooks && g_hooks->checkScriptRun && scriptHost ? g_hooks->checkScriptRun(scriptHost) : -8;
}
int32_t Js_GetScriptEntryInfo(DocScriptList* scriptList, DocScriptEntry* entry, DocScriptListInfo* info) {
  return g_hooks && g_hooks->getScriptEntryInfo && scriptList ? g_hooks->getScriptEntryInfo(scriptList, entry, info) : 0;
}
// Both outputs are cleared before anything can fail, so a caller that gets -8 finds null pointers
// and not stale ones. Neither output pointer may be null.
int32_t Js_CompileScriptText(DocScriptHost* scriptHost, const char* text, int32_t length, int32_t charset,
                             int32_t firstLine, JsContext** context, JsCompiledScript** compiled) {
  *context = nullptr;
  *compiled = nullptr;
  if (!g_hooks || !g_hooks->compileScriptText || !scriptHost) return -8;
  return g_hooks->compileScriptText(scriptHost, text, length, charset, firstLine, context, compiled);
}
// Answers done when there is no hook or store, so a caller does not wait for an entry that nothing
// would run.
int32_t Js_IsEntryDone(DocScriptList* store, DocScriptEntry* entry) {
  return g_hooks && g_hooks->isEntryDone && store ? g_hooks->isEntryDone(store, entry) : 1;
}
int32_t Js_QueueScriptCall(DocScriptList* store, int32_t kind, DocScriptEntry* script, DocScriptEntry* parent,
                           DocScriptEntry** entry) {
  // The output is optional and is cleared first, so it is null when the call ends with -1.
  if (entry) *entry = nullptr;
  return g_hooks && g_hooks->queueScriptCall && store ? g_hooks->queueScriptCall(store, kind, script, parent, entry) : -1;
}
void Js_ReleaseElementScript(DocScriptList* scriptList, uint32_t element) {
  if (g_hooks && g_hooks->releaseElementScript && scriptList) g_hooks->releaseElementScript(scriptList, element);
}
void Js_ReleaseEntry(DocScriptList* store, DocScriptEntry* entry) {
  if (g_hooks && g_hooks->releaseEntry && store) g_hooks->releaseEntry(store, entry);
}
// The entry goes to the hook untested. Without the hook, delay is written unconditionally and must
// not be null, unlike in Js_RunWriteLevel, which accepts a null delay there.
int32_t Js_RunScriptEntry(DocScriptEntry* entry, int32_t* delay) {
  if (g_hooks && g_hooks->runScriptEntry) return g_hooks->runScriptEntry(entry, delay);
  *delay = JS_NO_WAKE_TIME;
  return 0;
}
int32_t Js_IsEntryHeld(DocScriptEntry* entry) {
  return g_hooks && g_hooks->isEntryHeld && entry ? g_hooks->isEntryHeld(entry) : 0;
}
int32_t Js_RunWriteLevel(DocScriptList* store, DocScriptEntry* entry, int32_t* delay) {
  if (g_hooks && g_hooks->runWriteLevel && store) return g_hooks->runWriteLevel(store, entry, delay);
  if (delay) *delay = JS_NO_WAKE_TIME;
  return 0;
}
// Without a hook or list the requested mode is returned as it came, and nothing is stored.
int32_t Js_SetScriptEntryMode(DocScriptList* scriptList, DocScriptEntry* entry, int32_t mode, intptr_t value) {
  return g_hooks && g_hooks->setScriptEntryMode && scriptList ? g_hooks->setScriptEntryMode(scriptList, entry, mode, value) : mode;
}
void Js_SetScriptEntryLine(DocScriptList* scriptList, DocScriptEntry* entry, int32_t line) {
  if (g_hooks && g_hooks->setScriptEntryLine && scriptList) g_hooks->setScriptEntryLine(scriptList, entry, line);
}
void Js_MarkScriptEntryDeferred(DocScriptList* scriptList, DocScriptEntry* entry) {
  if (g_hooks && g_hooks->markScriptEntryDeferred && scriptList) g_hooks->markScriptEntryDeferred(scriptList, entry);
}
// A null result can be passed on to the calls above that take a list or store: they test it and
// give their answers without scripts.
DocScriptList* Frm_ScriptStore(FrameRecord* frame) {
  return g_hooks && g_hooks->frameScriptStore && frame ? g_hooks->frameScriptStore(frame) : nullptr;
}
// A null host likewise makes the checks and the compile call above return -8 without reaching the
// hook.
DocScriptHost* Frm_ScriptHost(FrameRecord* frame) {
  return g_hooks && g_hooks->frameScriptHost && frame ? g_hooks->frameScriptHost(frame) : nullptr;
}
