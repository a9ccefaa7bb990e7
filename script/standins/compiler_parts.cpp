// Program stand-ins for the compiler side that the runtime and the code blocks call but that is not
// built yet: the regular-expression state of a runtime, the compiler entry and the variable table.
// Compiling answers 0, so a program that links the runtime starts no script. Each part's own code
// replaces its stand-in here when it lands.
#include <cstring>

#include "script/js_code.h"
#include "script/js_engine_seams.h"
#include "script/js_runtime.h"

int32_t Rx_InitRuntimeState(JsRuntime* runtime) {
  std::memset(&runtime->regexState, 0, sizeof(runtime->regexState));
  return 1;
}
void Rx_FreeRuntimeState(JsRuntime* /*runtime*/) {}

JsObjectHandle Js_CompileToFunction(JsContext* /*context*/, JsObjectHandle /*holder*/, int32_t /*level*/,
                                    MemHandle /*scope*/, const char* /*parameterText*/,
                                    int32_t /*parameterLength*/, const char* /*text*/, int32_t /*length*/,
                                    int32_t /*firstLine*/, int32_t /*codeKind*/, int32_t /*codeFlags*/) {
  return 0;
}

MemHandle Js_VarTableNew(int32_t /*slots*/) { return nullptr; }
int32_t Js_VarTableAdd(MemHandle /*table*/, Atom /*name*/) { return -1; }
int32_t Js_VarTableOffsetOf(MemHandle /*table*/, Atom /*name*/) { return -1; }
void Js_VarTableFree(MemHandle /*table*/) {}
