// Stand-ins for the program until the script host and the sub-resource records of scripts are
// built: the program refuses scripts (no script-list entry is ever made, so noscript content is
// markup), so nothing reaches the compile path; each answer here is the one of a document without
// scripts: no entry, no host, no resource ready.
#include "foundation/text/str_handle.h"
#include "markup/html/html_builder_services.h"
#include "markup/items/script_services.h"

int32_t Js_GetScriptEntryInfo(DocScriptList*, DocScriptEntry*, DocScriptListInfo*) { return 0; }
int32_t Js_CompileScriptText(DocScriptHost*, const char*, int32_t, int32_t, int32_t, JsContext** context,
                             JsCompiledScript** compiled) {
  *context = nullptr;
  *compiled = nullptr;
  return -8;
}
DocScriptHost* Frm_ScriptHost(FrameRecord*) { return nullptr; }
int32_t Sub_ResourceReady(FrameRecord*, intptr_t, int32_t*, int32_t*) { return 0; }
int32_t Sub_IsResourceComplete(FrameRecord*, intptr_t) { return 0; }
void Sub_SetResourceMime(FrameRecord*, intptr_t, int32_t) {}
int32_t Sub_GetResourceContentType(FrameRecord*, intptr_t, MemHandle* text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  return 0;
}
LoadHandle* Sub_GetResourceLoad(FrameRecord*, intptr_t) { return nullptr; }
int32_t Sub_GetResourceText(FrameRecord*, intptr_t, int32_t, MemHandle* text, int32_t* length) {
  *length = 0;
  *text = Str_NewHandle("", 0, 0);
  return *text ? 0 : -6;
}
