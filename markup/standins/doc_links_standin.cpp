// Stand-ins for the program until frames, the script queue, the parse driver, fragments and the
// observer exist: each does the least its callers rely on (no frame charset, no load from text,
// every node may be freed, no script levels, no fragment run, no charset decision).
#include <cstring>

#include "markup/html/doc_links.h"
#include "markup/html/parse_driver.h"
#include "markup/items/script_services.h"

int32_t Frm_GetCharset(FrameRecord*) { return -1; }
int32_t Frm_LoadData(FrameRecord*, Atom, int32_t, MemHandle, int32_t, int32_t, uint32_t, LoadHandle** request) {
  if (request) *request = nullptr;
  return 0;
}
int32_t Frm_MayFreeNode(FrameRecord*, DocTree*, ArenaHandle) { return 1; }
uint32_t* Frm_FlagWord(FrameRecord*) { return nullptr; }
DocScriptList* Frm_ScriptStore(FrameRecord*) { return nullptr; }
int32_t Doc_RunFragment(DocumentRecord*) { return 0; }
void Doc_ObserverNodeRemoved(DocumentRecord*, ArenaHandle) {}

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

int32_t Ldr_ParseDriverStart(ParseDriver* driver, ParseDriverSettings*, LoadHandle*, const ParseDriverFixed* fixed) {
  std::memset(static_cast<void*>(driver), 0, sizeof *driver);
  driver->fixedCharset = fixed ? fixed->charset : -1;
  driver->fixedGroup = fixed ? fixed->group : -1;
  driver->declaredCharset = driver->fallbackCharset = driver->decidedCharset = -1;
  return 1;
}
int32_t Ldr_ParseDriverRestart(ParseDriver*, ParseDriverSettings*, LoadHandle*) { return 1; }
void Ldr_ParseDriverReset(ParseDriver*) {}
void Ldr_ParseDriverSetType(ParseDriver*) {}
int32_t Ldr_ParseDriverRun(ParseDriver*) { return 3; }
// The program's store refuses scripts, so no entry is ever made for a script element.
DocScriptEntry* Js_AddDocScriptList(DocScriptList*, uint32_t) { return nullptr; }
int32_t Js_SetScriptEntryMode(DocScriptList*, DocScriptEntry*, int32_t mode, intptr_t) { return mode; }
void Js_SetScriptEntryLine(DocScriptList*, DocScriptEntry*, int32_t) {}
