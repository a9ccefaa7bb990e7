// Program stand-ins for the engine parts the object model and runtime call but that are not built
// yet: each does the least its caller relies on. Function objects cannot be made, and a script that is started fails at
// once (the interpreter reports -6), so a program can create and destroy runtimes and contexts.
#include "script/js_code.h"
#include "script/js_engine_seams.h"

JsObjectHandle Js_NewFunction(JsContext* /*context*/, JsObjectHandle /*holder*/, int32_t /*level*/,
                              JsObjectHandle /*prototype*/, MemHandle /*scope*/, const JsCtorSpec* /*rowTail*/,
                              intptr_t /*privateWord*/) {
  return 0;
}
int32_t Js_InvokeCallHook(JsContext* /*context*/, JsObjectHandle /*thisObject*/, JsObjectHandle /*function*/,
                          JsValueStack* /*stack*/) {
  return 0;
}
int32_t Js_PrepareCall(JsContext* /*context*/, JsObjectHandle /*thisObject*/, JsObjectHandle /*function*/) {
  return 0;
}
JsObjectHandle Js_NewScriptFunction(JsContext* /*context*/, JsObjectHandle /*holder*/, int32_t /*level*/,
                                    MemHandle /*code*/, MemHandle /*scope*/) {
  return 0;
}
JsObjectHandle Js_CompileToFunction(JsContext* /*context*/, JsObjectHandle /*holder*/, int32_t /*level*/,
                                    MemHandle /*scope*/, const char* /*parameterText*/, int32_t /*parameterLength*/,
                                    const char* /*text*/, int32_t /*length*/, int32_t /*firstLine*/,
                                    int32_t /*codeKind*/, int32_t /*codeFlags*/) {
  return 0;
}

int32_t Js_InterpretSlice(JsContext* /*context*/) { return -6; }
void Js_UnwindFrames(JsContext* /*context*/, JsContext* /*lockedContext*/, int32_t /*mode*/) {}
int32_t Js_HandleException(JsContext* /*context*/) { return 0; }

// Variable tables (kept by the activation objects, which are not built yet): none can be made, so a
// precompiled block with variables fails to resolve its slots.
MemHandle Js_VarTableNew(int32_t /*slots*/) { return nullptr; }
int32_t Js_VarTableAdd(MemHandle /*table*/, Atom /*name*/) { return -1; }
int32_t Js_VarTableOffsetOf(MemHandle /*table*/, Atom /*name*/) { return -1; }
void Js_VarTableFree(MemHandle /*table*/) {}
