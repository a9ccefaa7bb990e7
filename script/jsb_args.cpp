// Argument lists of native calls: joined into one text, or kept as values beyond the call.
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"

namespace {

int32_t CountOf(const JsValueStack* arguments) { return arguments->top - arguments->base; }
int32_t Resolve(int32_t index, int32_t count) { return index < 0 ? count + index : index; }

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
