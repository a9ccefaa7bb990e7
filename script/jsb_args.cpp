// Argument lists of native calls: joined into one text, or kept as values beyond the call; and the
// numbers a native reads for itself (a length, a lastIndex), converted through a stack slot.
#include <cstdint>

#include "script/js_function.h"
#include "script/js_number.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"

namespace {

int32_t CountOf(const JsValueStack* arguments) { return arguments->top - arguments->base; }
int32_t Resolve(int32_t index, int32_t count) { return index < 0 ? count + index : index; }

// Frame slot 3 of Jsb_NativeReadsNumber: 0 nothing asked yet; PENDING with the stack slot of the
// value being converted; DONE with the answer's 32 bits.
constexpr int32_t NUMBER_FRAME_SLOT = 3;
static_assert(sizeof(uintptr_t) == 8, "the frame word holds a flag above a 32-bit answer");
constexpr uintptr_t NUMBER_PENDING = uintptr_t{1} << 40;
constexpr uintptr_t NUMBER_DONE = uintptr_t{1} << 41;

uint32_t NumberInForm(const JsValue* n, int32_t form, const JsEnvironment* env) {
  if (form == JSB_NUMBER_UINT32) return Js_ToUint32(n, env);
  switch (n->tag) {
    case JS_TAG_INT: return (uint32_t)(n->w1 < -1 ? -1 : (int32_t)n->w1);
    case JS_TAG_INFINITY: return (uint32_t)INT32_MAX;
    case JS_TAG_NEG_INFINITY: return (uint32_t)-1;
    case JS_TAG_DOUBLE: {
      const double d = Js_TruncateDouble(Js_ValueDouble(n));
      return (uint32_t)(d > INT32_MAX ? INT32_MAX : d < -1 ? -1 : (int32_t)d);
    }
    default: return 0;  // NaN and both zeros
  }
}

}  // namespace

JsString Js_JoinArgs(const JsValueStack* arguments, int32_t first, int32_t last, const char* separator,
                     int32_t separatorLength) {
  const int32_t count = CountOf(arguments);
  const int32_t from = Resolve(first, count), to = Resolve(last, count);
  JsString s = Js_NewString(nullptr, 0);
  if (!s) return 0;
  JsStringBuilder b;
  Js_BeginStringEdit(s, &b);
  bool ok = true;
  for (int32_t i = from < 0 ? 0 : from; ok && i <= to && i < count; i++) {
    if (i > from && separatorLength > 0) ok = Js_BuildAppendBytes(s, &b, separator, separatorLength) != 0;
    JsValue v;
    Js_GetStackValue(arguments, i, &v);
    if (ok) ok = Js_BuildAppendValue(s, &b, &v) != 0;
  }
  Js_EndStringEdit(s, &b);
  if (!ok) {
    Js_AddStringRef(s, -1);
    return 0;
  }
  return s;
}

int32_t Js_AppendArgs(JsContext* context, RecArray* values, const JsValueStack* arguments, int32_t first) {
  if (values->recordSize == 0 && !Rec_ArrayInit(values, (int32_t)sizeof(JsValue))) {
    Js_SetErrorState(context);
    return 0;
  }
  for (int32_t i = first < 0 ? 0 : first; i < CountOf(arguments); i++) {
    JsValue v, copy;
    Js_GetStackValue(arguments, i, &v);
    Js_CopyValue(&v, &copy);
    if (Rec_ArrayPush(values, &copy) < 0) {
      Js_ReleaseValue(&copy);
      Js_SetErrorState(context);
      return 0;
    }
    if (copy.tag == JS_TAG_OBJECT && copy.w2) Js_AddObjectRef((JsRuntime*)copy.w1, copy.w2, 1);
  }
  return 1;
}

void Js_ReleaseValueArray(RecArray* values) {
  if (values->recordSize == 0) return;
  for (int32_t i = 0; i < values->count; i++) {
    JsValue v;
    Rec_ArrayGet(values, i, &v);
    if (v.tag == JS_TAG_OBJECT && v.w2) Js_AddObjectRef((JsRuntime*)v.w1, v.w2, -1);
    Js_ReleaseValue(&v);
  }
  Arena_Destroy(&values->arena);
  *values = RecArray{};
}

// Jsb_NativeReadsNumber for an object, which converts through its class or a script, and for the
// call again after such a conversion waited.
[[gnu::noinline, gnu::cold]] static int32_t ReadsNumberByConversion(JsContext* context, JsValueStack* stack,
                                                                    const JsValue* value, int32_t form,
                                                                    uintptr_t state, uint32_t* out) {
  const JsEnvironment* env = context->environment;
  JsValue n;
  if (state & NUMBER_PENDING) {
    // Called again: the slot holds the primitive the conversion left (or the conversion's next step
    // is due, which the argument reader starts).
    const int32_t i = (int32_t)(state & 0xFFFFFFFFu);
    if (!Js_ArgToNumber(context, stack, i, &n)) return 0;
    *out = NumberInForm(&n, form, env);
    Js_PopValues(stack, CountOf(stack) - i);
    // The conversion steps were counted up to this slot; arguments below it may still convert.
    stack->conversionStep = 0;
    Js_SetContextSlot(context, NUMBER_FRAME_SLOT, NUMBER_DONE | *out);
    return 1;
  }
  if (value->tag != JS_TAG_OBJECT || Jsb_WrapperNumber(context, value, &n)) {
    if (value->tag != JS_TAG_OBJECT) Js_ToNumber(value, env, &n);
    *out = NumberInForm(&n, form, env);
    return 1;
  }
  const int32_t i = CountOf(stack);
  if (!Js_EnsureArgCount(stack, i + 1)) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_SetArg(stack, i, value);
  Js_SetContextSlot(context, NUMBER_FRAME_SLOT, NUMBER_PENDING | (uintptr_t)i);
  if (!Js_ArgToNumber(context, stack, i, &n)) return 0;
  // A conversion that needed no script (a class's own default value) answers at once.
  *out = NumberInForm(&n, form, env);
  Js_PopValues(stack, CountOf(stack) - i);
  stack->conversionStep = 0;
  Js_SetContextSlot(context, NUMBER_FRAME_SLOT, NUMBER_DONE | *out);
  return 1;
}

int32_t Jsb_NativeReadsNumber(JsContext* context, JsValueStack* stack, const JsValue* value, int32_t form,
                              uint32_t* out) {
  const uintptr_t state = Js_GetContextSlot(context, NUMBER_FRAME_SLOT);
  if (state & NUMBER_DONE) {
    *out = (uint32_t)state;
    return 1;
  }
  if (!(state & NUMBER_PENDING) && value->tag != JS_TAG_OBJECT) {
    JsValue n;
    Js_ToNumber(value, context->environment, &n);
    *out = NumberInForm(&n, form, context->environment);
    return 1;
  }
  return ReadsNumberByConversion(context, stack, value, form, state, out);
}

int32_t Jsb_NativeReadsLength(JsContext* context, JsValueStack* stack, JsObjectHandle object, uint32_t* out) {
  JsValue v = {JS_TAG_UNDEFINED, 0, 0, 0};
  if (!(Js_GetContextSlot(context, NUMBER_FRAME_SLOT) & (NUMBER_DONE | NUMBER_PENDING)) && object &&
      !Js_LookupProperty(context, object, context->runtime->atoms.length, 0, &v))
    v = {JS_TAG_UNDEFINED, 0, 0, 0};
  return Jsb_NativeReadsNumber(context, stack, &v, JSB_NUMBER_UINT32, out);
}
