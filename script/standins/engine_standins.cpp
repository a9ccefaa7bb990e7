// Program stand-ins for the engine parts the object model and runtime call but that are not built
// yet: each does the least its caller relies on. Built-ins are left empty, function and wrapper objects cannot be made, and a script that is started fails at
// once (the interpreter reports -6), so a program can create and destroy runtimes and contexts.
#include "script/js_code.h"
#include "script/js_engine_seams.h"

void Js_InitBuiltinClasses(JsRuntime* /*runtime*/) {}

JsObjectHandle Js_CompileToFunction(JsContext* /*context*/, JsObjectHandle /*holder*/, int32_t /*level*/,
                                    MemHandle /*scope*/, const char* /*parameterText*/, int32_t /*parameterLength*/,
                                    const char* /*text*/, int32_t /*length*/, int32_t /*firstLine*/,
                                    int32_t /*codeKind*/, int32_t /*codeFlags*/) {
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

