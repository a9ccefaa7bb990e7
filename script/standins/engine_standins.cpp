// Program stand-ins for the engine parts the object model and runtime call but that are not built
// yet: each does the least its caller relies on. Built-ins are left empty and wrapper objects cannot
// be made.
#include "script/js_code.h"
#include "script/js_engine_seams.h"

void Js_InitBuiltinClasses(JsRuntime* /*runtime*/) {}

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

