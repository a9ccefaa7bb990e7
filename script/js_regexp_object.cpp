// The RegExp object record: class RegExp over one program reference, and its five properties.
#include "script/js_error.h"
#include "script/js_object.h"
#include "script/js_regexp.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

const char* RegExpClassName(JsRuntime*, JsObjectHandle) { return "RegExp"; }

void FinalizeRegExp(JsRuntime* runtime, JsObjectHandle object) {
  JsValue v;
  Js_GetObjectValue(runtime, object, &v);
  if (v.tag != JSB_REGEXP_VALUE_TAG || !v.w1) return;
  JsValue cleared = {JS_TAG_UNDEFINED, 0, 0, 0};
  Js_SetObjectValue(runtime, object, &cleared);
  Rx_Release(Rx_RuntimeTree(runtime), (ArenaHandle)v.w1);
}

constexpr JsClassHooks RegExpClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_REGEXP, RegExpClassName);
  h.finalize = FinalizeRegExp;
  return h;
}

}  // namespace

constinit const JsClassHooks Jsb_RegExpClass = RegExpClass();

int32_t Jsb_IsRegExp(JsRuntime* runtime, JsObjectHandle object) {
  return object && Js_GetObjectClass(runtime, object) == &Jsb_RegExpClass ? 1 : 0;
}

JsObjectHandle Jsb_NewRegExpObject(JsContext* context, JsObjectHandle, int32_t level, ArenaHandle program,
                                   JsString source) {
  JsRuntime* runtime = context->runtime;
  Tree* tree = Rx_RuntimeTree(runtime);
  JsObjectHandle object = Js_NewObject(context, level);
  if (!object) return 0;
  Js_SetObjectClass(runtime, object, &Jsb_RegExpClass);
  JsEnvironment* env = context->environment;
  if (env && env->prototypes[7]) Js_SetObjectProto(runtime, object, (JsObjectHandle)env->prototypes[7]);
  Rx_Retain(tree, program);
  JsValue internal = {JSB_REGEXP_VALUE_TAG, (intptr_t)program, 0, 0};
  Js_SetObjectValue(runtime, object, &internal);
  const int32_t flags = Rx_GetFlags(tree, program);
  const uint32_t fixed = JS_ATTR_READONLY | JS_ATTR_DONTENUM | JS_ATTR_PERMANENT;
  JsValue text = {JS_TAG_STRING, (intptr_t)source, 0, 0};
  JsValue global = {JS_TAG_BOOLEAN, (flags & RX_FLAG_GLOBAL) ? 1 : 0, 0, 0};
  JsValue ignoreCase = {JS_TAG_BOOLEAN, (flags & RX_FLAG_IGNORE_CASE) ? 1 : 0, 0, 0};
  JsValue multiline = {JS_TAG_BOOLEAN, (flags & RX_FLAG_MULTILINE) ? 1 : 0, 0, 0};
  JsValue zero = {JS_TAG_INT, 0, 0, 0};
  if (!Js_PutNamedProperty(context, object, "source", &text, fixed) ||
      !Js_PutNamedProperty(context, object, "global", &global, fixed) ||
      !Js_PutNamedProperty(context, object, "ignoreCase", &ignoreCase, fixed) ||
      !Js_PutNamedProperty(context, object, "multiline", &multiline, fixed) ||
      !Js_PutNamedProperty(context, object, "lastIndex", &zero, JS_ATTR_DONTENUM | JS_ATTR_PERMANENT)) {
    Js_SetErrorState(context);
    Js_AddObjectRef(runtime, object, -1);
    return 0;
  }
  return object;
}

ArenaHandle Jsb_CompileRegExp(JsContext* context, JsString pattern, JsString flagText) {
  int32_t flags = 0;
  if (flagText) {
    const uint8_t* rest = nullptr;
    int32_t left = 0;
    flags = Rx_ParseFlags(Js_GetStringChars(flagText), Js_GetStringLength(flagText), &rest, &left);
    if (left > 0) {
      Js_ThrowError(context, JS_ERROR_SYNTAX);
      return 0;
    }
  }
  Tree* tree = Rx_RuntimeTree(context->runtime);
  int32_t error = 0;
  const uint8_t* text = Js_LockStringChars(pattern);
  ArenaHandle program = Rx_Compile(tree, text, Js_GetStringLength(pattern), context->charset, -1, nullptr,
                                   nullptr, &error);
  Js_UnlockStringChars(pattern);
  if (!program) {
    if (error == RX_SYNTAX) Js_ThrowError(context, JS_ERROR_SYNTAX);
    else Js_SetErrorState(context);
    return 0;
  }
  Rx_SetFlags(tree, program, flags);
  return program;
}
