// The fake clock and the stand-ins for the engine parts built later: plain
// code without the test framework, so that the fuzz target links them too.
#include "script/tests/engine_support.h"

#include <cstring>

#include "script/js_engine_seams.h"
#include "script/js_string.h"

// ---- Fake clock ----

namespace {
uint32_t g_ticks = 1000;
uint32_t g_tickStep = 0;
}  // namespace

uint32_t FakeClock_Read() {
  uint32_t now = g_ticks;
  g_ticks += g_tickStep;
  return now;
}

void FakeClock_Set(uint32_t ticks) { g_ticks = ticks; }
void FakeClock_Advance(uint32_t ms) { g_ticks += ms; }
void FakeClock_SetStep(uint32_t ms) { g_tickStep = ms; }


// ---- Stand-in classes ----

namespace {


const char* NumberName(JsRuntime*, JsObjectHandle) { return "Number"; }
const char* BooleanName(JsRuntime*, JsObjectHandle) { return "Boolean"; }
const char* StringName(JsRuntime*, JsObjectHandle) { return "String"; }
void StringFinalize(JsRuntime* runtime, JsObjectHandle object) {
  JsValue v;
  Js_GetObjectValue(runtime, object, &v);
  Js_ReleaseValue(&v);
  Js_SetObjectValue(runtime, object, &(v = JsValue{JS_TAG_UNDEFINED, 0, 0, 0}));
}

JsClassHooks WithDefaults(intptr_t id, const char* (*name)(JsRuntime*, JsObjectHandle)) {
  JsClassHooks h = Js_ObjectClass;
  h.classId = id;
  h.className = name;
  return h;
}
const JsClassHooks NUMBER_CLASS = WithDefaults(JS_CLASS_NUMBER, NumberName);
const JsClassHooks BOOLEAN_CLASS = WithDefaults(JS_CLASS_BOOLEAN, BooleanName);
JsClassHooks StringClass() {
  JsClassHooks h = WithDefaults(JS_CLASS_STRING, StringName);
  h.finalize = StringFinalize;
  return h;
}
const JsClassHooks STRING_CLASS = StringClass();

JsObjectHandle Wrapper(JsContext* context, const JsClassHooks* hooks, int32_t level, const JsValue& value) {
  JsObjectHandle object = Js_NewObject(context, level);
  if (!object) return 0;
  Js_SetObjectClass(context->runtime, object, hooks);
  Js_SetObjectValue(context->runtime, object, &value);
  return object;
}

}  // namespace

// ---- Stand-ins for the later engine parts ----

void Js_InitBuiltinClasses(JsRuntime* runtime) { runtime->builtins.classes[0] = &Js_ObjectClass; }

JsObjectHandle Jsb_NewNumberObject(JsContext* context, JsObjectHandle, int32_t level, const JsValue* value) {
  return Wrapper(context, &NUMBER_CLASS, level, *value);
}
JsObjectHandle Jsb_NewBooleanObject(JsContext* context, JsObjectHandle, int32_t level, int32_t flag) {
  JsValue v;
  Js_SetBoolean(&v, flag);
  return Wrapper(context, &BOOLEAN_CLASS, level, v);
}
JsObjectHandle Jsb_NewStringObject(JsContext* context, JsObjectHandle, int32_t level, JsString string) {
  // The wrapper holds one reference on its string, dropped by its finalizer.
  JsValue v = {JS_TAG_STRING, (intptr_t)string, 0, 0};
  JsObjectHandle object = Wrapper(context, &STRING_CLASS, level, v);
  if (object) Js_RetainString(string);
  return object;
}

