// Stand-ins for the program until the frame's node-release check, flag word and script store, the
// script queue, fragments and the observer exist: each does the least its callers rely on (every
// node may be freed, no script levels, no fragment run). The browser core has none of these yet,
// so its programs take them too.
#include "markup/html/doc_links.h"
#include "markup/items/script_services.h"

int32_t Frm_MayFreeNode(FrameRecord*, DocTree*, ArenaHandle) { return 1; }
uint32_t* Frm_FlagWord(FrameRecord*) { return nullptr; }
DocScriptList* Frm_ScriptStore(FrameRecord*) { return nullptr; }

int32_t Js_QueueScriptCall(DocScriptList*, int32_t, DocScriptEntry*, DocScriptEntry*, DocScriptEntry** entry) {
  if (entry) *entry = nullptr;
  return -1;  // the store runs no scripts
}
void Js_ReleaseEntry(DocScriptList*, DocScriptEntry*) {}
int32_t Js_RunWriteLevel(DocScriptList*, DocScriptEntry*, int32_t* delay) {
  if (delay) *delay = JS_NO_WAKE_TIME;
  return 0;
}
int32_t Js_IsEntryDone(DocScriptList*, DocScriptEntry*) { return 1; }

// The program's store refuses scripts, so no entry is ever made for a script element.
DocScriptEntry* Js_AddDocScriptList(DocScriptList*, uint32_t) { return nullptr; }
int32_t Js_SetScriptEntryMode(DocScriptList*, DocScriptEntry*, int32_t mode, intptr_t) { return mode; }
void Js_SetScriptEntryLine(DocScriptList*, DocScriptEntry*, int32_t) {}
void Js_MarkScriptEntryDeferred(DocScriptList*, DocScriptEntry*) {}
