// The RegExp object record: class RegExp over one program reference, and its five properties.
#include "script/js_error.h"
#include "script/js_object.h"
#include "script/js_regexp.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"

namespace {

// Makes, recognises and reads RegExp objects. Jsb_CompileRegExp turns pattern and flag text into a
// program that carries its flags; Jsb_NewRegExpObject wraps such a program in an object, and the
// properties are filled by reading the flags back from the program. The link between the two is
// the object's internal value, a tagged program handle that stands for one retain. The finalizer
// gives that retain back, so the program lasts at least as long as the object.
const char* RegExpClassName(JsRuntime*, JsObjectHandle) { return "RegExp"; }

// Does nothing for an object whose internal value holds no program. Otherwise the value is set to
// undefined before the release, so the object no longer names a program it has no count on.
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

int32_t Jsb_StoreRegExpProperties(JsContext* context, JsObjectHandle object, ArenaHandle program, JsString source) {
  const int32_t flags = Rx_GetFlags(Rx_RuntimeTree(context->runtime), program);
  const uint32_t fixed = JS_ATTR_READONLY | JS_ATTR_DONTENUM | JS_ATTR_PERMANENT;
  JsValue text = {JS_TAG_STRING, (intptr_t)source, 0, 0};
  JsValue global = {JS_TAG_BOOLEAN, (flags & RX_FLAG_GLOBAL) ? 1 : 0, 0, 0};
  JsValue ignoreCase = {JS_TAG_BOOLEAN, (flags & RX_FLAG_IGNORE_CASE) ? 1 : 0, 0, 0};
  JsValue multiline = {JS_TAG_BOOLEAN, (flags & RX_FLAG_MULTILINE) ? 1 : 0, 0, 0};
  JsValue zero = {JS_TAG_INT, 0, 0, 0};
  // The chain stops at the first failed put and leaves the earlier properties in place, so the
  // caller has to drop the object. lastIndex goes without JS_ATTR_READONLY, so scripts can write
  // it.
  if (!Js_PutNamedProperty(context, object, "source", &text, fixed) ||
      !Js_PutNamedProperty(context, object, "global", &global, fixed) ||
      !Js_PutNamedProperty(context, object, "ignoreCase", &ignoreCase, fixed) ||
      !Js_PutNamedProperty(context, object, "multiline", &multiline, fixed) ||
      !Js_PutNamedProperty(context, object, "lastIndex", &zero, JS_ATTR_DONTENUM | JS_ATTR_PERMANENT)) {
    Js_SetErrorState(context);
    return 0;
  }
  return 1;
}

JsObjectHandle Jsb_NewRegExpObject(JsContext* context, JsObjectHandle holder, int32_t level, ArenaHandle program,
                                   JsString source) {
  JsRuntime* runtime = context->runtime;
  // The prototype is looked up (and cached) before the object exists, as the look-up allocates.
  JsObjectHandle proto = Jsb_GetBuiltinPrototype(context, holder, "RegExp", 6, JSB_SLOT_REGEXP);
  // A missing prototype alone is no failure: only the error state ends the work here, and a proto
  // of 0 is passed over below.
  if (context->state == JS_STATE_ERROR) return 0;
  JsObjectHandle object = Js_NewObject(context, level);
  if (!object) return 0;
  Js_SetObjectClass(runtime, object, &Jsb_RegExpClass);
  if (proto) Js_SetObjectProto(runtime, object, proto);
  // The object takes its own count; the caller's count on the program stays the caller's to
  // release.
  Rx_Retain(Rx_RuntimeTree(runtime), program);
  JsValue internal = {JSB_REGEXP_VALUE_TAG, (intptr_t)program, 0, 0};
  Js_SetObjectValue(runtime, object, &internal);
  if (!Jsb_StoreRegExpProperties(context, object, program, source)) {
    // The internal value is already stored, so the finalizer will release the program; releasing
    // it here too would drop one count twice.
    Js_AddObjectRef(runtime, object, -1);
    return 0;
  }
  return object;
}

// The handle is lent: no count is taken, so it holds only while something else keeps the program.
ArenaHandle Jsb_RegExpProgram(JsRuntime* runtime, JsObjectHandle object) {
  if (!Jsb_IsRegExp(runtime, object)) return 0;
  JsValue v;
  Js_GetObjectValue(runtime, object, &v);
  return v.tag == JSB_REGEXP_VALUE_TAG ? (ArenaHandle)v.w1 : 0;
}

ArenaHandle Jsb_CompileRegExp(JsContext* context, JsString pattern, JsString flagText) {
  int32_t flags = 0;
  if (flagText) {
    const uint8_t* rest = nullptr;
    int32_t left = 0;
    flags = Rx_ParseFlags(Js_GetStringChars(flagText), Js_GetStringLength(flagText), &rest, &left);
    // Characters left over mean the flag text was not wholly accepted, which is a syntax error
    // before anything is compiled.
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
  // Unlocked before the result is looked at, so that success and failure both leave the pattern
  // unlocked.
  Js_UnlockStringChars(pattern);
  if (!program) {
    // Only a bad pattern becomes a syntax exception; any other compile failure puts the context in
    // the error state, after which Js_RunContext answers -6.
    if (error == RX_SYNTAX) Js_ThrowError(context, JS_ERROR_SYNTAX);
    else Js_SetErrorState(context);
    return 0;
  }
  Rx_SetFlags(tree, program, flags);
  return program;
}
