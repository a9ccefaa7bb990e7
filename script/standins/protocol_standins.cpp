// Stand-ins for the native call protocol until the function objects land: a return function stores
// its result in the context (state 3), and the argument conversions convert primitives in place (an
// object argument converts to its "[object Class]" text or NaN, no script code runs). The built-in
// tests call native bodies directly against these; this file goes when the real protocol lands.
#include "script/js_function.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

const JsValue UNDEFINED_VALUE = {JS_TAG_UNDEFINED, 0, 0, 0};

// The argument count is derived from the two stack marks, so it follows each push and pop: base 4
// and top 7 give 3 arguments.
int32_t Count(const JsValueStack* stack) { return stack->top - stack->base; }

// Common end of the native results below: the value goes into the context first, then the state
// tells the caller that the native has returned.
void Finish(JsContext* context, const JsValue* value) {
  Js_SetResult(context, value);
  context->state = JS_STATE_RETURNED;
}

// Grows the argument list with undefined until it holds n values, and leaves a longer list alone.
// One argument padded to 3 gains two undefined values.
void Pad(JsValueStack* stack, int32_t n) {
  while (Count(stack) < n) Js_PushValues(stack, &UNDEFINED_VALUE, 1);
}

}  // namespace

void Js_ReturnValue(JsContext* context, const JsValue* value) {
  Finish(context, value);
  // A returned string uses up the caller's reference. The count drops only after Finish has stored
  // the value, so the string is still held while it is being stored.
  if (value->tag == JS_TAG_STRING) Js_AddStringRef((JsString)value->w1, -1);
}
void Js_ReturnBoolean(JsContext* context, int32_t b) {
  JsValue v;
  Js_SetBoolean(&v, b ? 1 : 0);
  Finish(context, &v);
}
// Unlike the string case, no reference is dropped here, so a caller that owns one on the object
// still has it afterwards.
void Js_ReturnObject(JsContext* context, JsObjectHandle object) {
  JsValue v;
  Js_MakeObjectValue(&v, context->runtime, object);
  Finish(context, &v);
}
void Js_ReturnString(JsContext* context, JsString string) {
  JsValue v = {JS_TAG_STRING, (intptr_t)string, 0, 0};
  // Going through Js_ReturnValue rather than Finish makes this call consume the caller's string
  // reference too.
  Js_ReturnValue(context, &v);
}
void Js_ReturnUndefined(JsContext* context) { Finish(context, &UNDEFINED_VALUE); }
void Js_ReturnNaN(JsContext* context) {
  JsValue v = {JS_TAG_NAN, 0, 0, 0};
  Finish(context, &v);
}

// Reading past the last argument yields undefined without growing the stack, which is why a const
// stack is enough here.
void Js_GetArg(const JsValueStack* stack, int32_t i, JsValue* out) {
  if (i < Count(stack))
    Js_GetStackValue(stack, i, out);
  else
    *out = UNDEFINED_VALUE;
}

// Stops at an empty stack, so an n larger than the count removes just what is there. Each value is
// released before top moves below it.
void Js_PopValues(JsValueStack* stack, int32_t n) {
  for (; n > 0 && Count(stack) > 0; n--) {
    JsValue v;
    Js_GetStackValue(stack, Count(stack) - 1, &v);
    Js_ReleaseValue(&v);
    stack->top--;
  }
}

JsString Js_ArgToString(JsContext* context, JsValueStack* stack, int32_t i) {
  Pad(stack, i + 1);
  JsValue v;
  Js_GetStackValue(stack, i, &v);
  // A slot that already holds a string is returned as it is, so asking again for the same index
  // after a conversion does no further work.
  if (v.tag == JS_TAG_STRING) return (JsString)v.w1;
  JsString s = v.tag == JS_TAG_OBJECT ? Js_ObjectToText(context->runtime, v.w2) : Js_ValueToString(&v);
  // On failure the slot keeps its old value and the context goes into the error state; callers see
  // 0.
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue converted = {JS_TAG_STRING, (intptr_t)s, 0, 0};
  Js_SetStackValue(stack, i, &converted);
  return s;
}

JsString Js_ArgToStringOr(JsContext* context, JsValueStack* stack, int32_t i, const char* text, int32_t length) {
  if (i >= Count(stack)) {
    // Padding to i, not i + 1, makes the pushed default land exactly at index i. With one argument
    // and i = 2, undefined fills slot 1 and the text goes to slot 2.
    Pad(stack, i);
    if (Js_PushNewString(stack, text, length) < 0) {
      Js_SetErrorState(context);
      return 0;
    }
  }
  return Js_ArgToString(context, stack, i);
}

JsString Js_ArgToStringDefault(JsContext* context, JsValueStack* stack, int32_t i, const char* text,
                               int32_t length) {
  JsValue v;
  Js_GetArg(stack, i, &v);
  // An explicit undefined counts as missing here, which Js_ArgToStringOr alone would convert to
  // text. Everything from i upwards is popped so that the default is pushed at i: with 3 arguments
  // and i = 1, two values go, including the one after i.
  if (v.tag == JS_TAG_UNDEFINED && i < Count(stack)) Js_PopValues(stack, Count(stack) - i);
  return Js_ArgToStringOr(context, stack, i, text, length);
}

int32_t Js_PushNewString(JsValueStack* stack, const void* bytes, int32_t length) {
  JsString s = Js_NewString(bytes, length);
  if (!s) return -1;
  JsValue v = {JS_TAG_STRING, (intptr_t)s, 0, 0};
  return Js_PushValues(stack, &v, 1);
}

int32_t Js_ArgToNumber(JsContext* context, JsValueStack* stack, int32_t i, JsValue* out) {
  Pad(stack, i + 1);
  JsValue v, n;
  Js_GetStackValue(stack, i, &v);
  if (v.tag == JS_TAG_OBJECT)
    Js_SetTag(&n, JS_TAG_NAN);
  else
    Js_ToNumber(&v, context->environment, &n);
  // The old value is released only after the conversion has read it, and before the number takes
  // over its slot.
  Js_ReleaseValue(&v);
  Js_SetStackValue(stack, i, &n);
  if (out) *out = n;
  return 1;
}

int32_t Js_ArgToNumberOr(JsContext* context, JsValueStack* stack, int32_t i, JsValue* value) {
  // A missing argument reports success and leaves *value untouched, so the caller must store its
  // default there beforehand. An explicit undefined is present and does get converted.
  if (i >= Count(stack)) return 1;
  return Js_ArgToNumber(context, stack, i, value);
}

int32_t Js_ArgToBoolean(const JsValueStack* stack, int32_t i) {
  JsValue v;
  Js_GetArg(stack, i, &v);
  return Js_ToBoolean(&v);
}

MemHandle Js_GetFunctionCode(JsRuntime* runtime, JsObjectHandle object) {
  JsValue v;
  Js_GetObjectValue(runtime, object, &v);
  // An object whose own value is not a function gives nullptr, so callers can use this as a test
  // as well.
  return v.tag == JS_TAG_FUNCTION ? (MemHandle)v.w1 : nullptr;
}
