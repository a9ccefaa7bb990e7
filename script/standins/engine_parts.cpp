// Program stand-ins for the engine parts that the runtime calls but that are not built yet: the
// built-in set-up, function objects and the call protocol, the wrappers of primitive values and the
// interpreter. A program that links the runtime (through the browser core) gets a runtime whose
// contexts cannot run a script: every creation answers 0 and a slice puts its context into the error
// state. Each part's own code replaces its stand-in here when it lands.
#include "script/js_engine_seams.h"
#include "script/js_runtime.h"

void Js_InitBuiltinClasses(JsRuntime* /*runtime*/) {}

JsObjectHandle Js_NewFunction(JsContext* /*context*/, JsObjectHandle /*holder*/, int32_t /*level*/,
                              JsObjectHandle /*prototype*/, MemHandle /*scope*/, const JsCtorSpec* /*rowTail*/,
                              intptr_t /*privateWord*/) {
  return 0;
}

int32_t Js_InvokeCallHook(JsContext* context, JsObjectHandle /*thisObject*/, JsObjectHandle /*function*/,
                          JsValueStack* /*stack*/) {
  Js_SetErrorState(context);
  return 0;
}

int32_t Js_PrepareCall(JsContext* context, JsObjectHandle /*thisObject*/, JsObjectHandle /*function*/) {
  Js_SetErrorState(context);
  return 0;
}

JsObjectHandle Js_NewScriptFunction(JsContext* /*context*/, JsObjectHandle /*holder*/, int32_t /*level*/,
                                    MemHandle /*code*/, MemHandle /*scope*/) {
  return 0;
}

JsObjectHandle Jsb_NewNumberObject(JsContext* /*context*/, JsObjectHandle /*holder*/, int32_t /*level*/,
                                   const JsValue* /*value*/) {
  return 0;
}
JsObjectHandle Jsb_NewBooleanObject(JsContext* /*context*/, JsObjectHandle /*holder*/, int32_t /*level*/,
                                    int32_t /*flag*/) {
  return 0;
}
JsObjectHandle Jsb_NewStringObject(JsContext* /*context*/, JsObjectHandle /*holder*/, int32_t /*level*/,
                                   JsString /*string*/) {
  return 0;
}

int32_t Js_InterpretSlice(JsContext* context) {
  Js_SetErrorState(context);
  return -6;
}

void Js_UnwindFrames(JsContext* /*context*/, JsContext* /*lockedContext*/, int32_t /*mode*/) {}

int32_t Js_HandleException(JsContext* context) {
  Js_SetErrorState(context);
  return 0;
}
