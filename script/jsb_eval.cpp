// eval in its caller's frame.
#include "script/jsb_eval.h"

#include "script/js_activation.h"
#include "script/js_code.h"
#include "script/js_function.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"

namespace {

const uint32_t EVAL_FLAGS = JSC_LAST_VALUE_RESULT | JSC_NO_RETURN;

// The nearest saved frame that runs script code: the caller of eval. A call that runs without an
// activation is given one first, for eval's declarations.
int32_t FindCaller(JsContext* context, JsFrame* out) {
  for (int32_t i = context->frames.count - 1; i >= 0; i--) {
    Rec_ArrayGet(&context->frames, i, out);
    if (out->kind >= JS_FRAME_WITH && out->kind <= JS_FRAME_FORIN && out->code) {
      if (out->activation) return 1;
      if (!Js_EnsureFrameActivation(context, i)) return 0;
      Rec_ArrayGet(&context->frames, i, out);
      return 1;
    }
  }
  return 0;
}

JsCodeBlock* Block(MemHandle code) { return (JsCodeBlock*)code->block; }

// Defines the eval code's variables and function declarations on the caller's variable object, all
// permanent: eval's declarations stay after it returns.
int32_t Declare(JsContext* context, const JsFrame& caller, JsObjectHandle variables, MemHandle code) {
  JsRuntime* runtime = context->runtime;
  const JsValue undefined = {JS_TAG_UNDEFINED, 0, 0, 0};
  for (int32_t i = 0; i < Block(code)->variables.count; i++) {
    Atom name = (Atom)Jsc_ListWordAt(&Block(code)->variables, i);
    if (Js_HasOwnProperty(context, variables, name)) continue;
    if (!Js_PutProperty(context, variables, name, &undefined, JS_ATTR_PERMANENT)) return 0;
  }
  for (int32_t i = 0; i < Block(code)->functions.count; i++) {
    MemHandle nested = (MemHandle)Jsc_ListWordAt(&Block(code)->functions, i);
    if (Block(nested)->kind != JSC_KIND_FUNCTION || !Block(nested)->name) continue;
    JsObjectHandle f = Js_NewScriptFunction(context, caller.holder, JS_LEVEL_SCRIPT, nested, caller.scopeChain);
    if (!f) return 0;
    JsValue v;
    Js_MakeObjectValue(&v, runtime, f);
    const int32_t put = Js_PutProperty(context, variables, Block(nested)->name, &v, JS_ATTR_PERMANENT);
    Js_AddObjectRef(runtime, f, -1);
    if (!put) return 0;
  }
  return 1;
}

// Turns the native call's own frame into a script frame that runs the eval code with the caller's
// variable object, this object and scope chain; the interpreter continues with it when eval returns.
void EnterCallerFrame(JsContext* context, const JsFrame& caller, JsObjectHandle variables, JsObjectHandle function,
                      MemHandle code) {
  JsRuntime* runtime = context->runtime;
  JsFrame& frame = context->frame;
  Js_PopValues(&frame.stack, frame.stack.top - frame.stack.base);
  if (frame.function) Js_AddObjectRef(runtime, frame.function, -1);
  if (frame.thisObject) Js_AddObjectRef(runtime, frame.thisObject, -1);
  Js_AddObjectRef(runtime, variables, 1);
  if (caller.thisObject) Js_AddObjectRef(runtime, caller.thisObject, 1);
  if (caller.scopeChain) Js_AddIdListRef(caller.scopeChain, 1);
  Js_AddObjectRef(runtime, function, 1);
  Jsc_AddCodeRef(code, 1);
  Js_StartCodeFrame(frame, variables, caller.thisObject, caller.scopeChain, function, caller.holder, code);
}

}  // namespace

namespace {

// Runs compiled eval code in the caller's frame (the reference to compiled is the caller's, given
// back here): 1 started, 0 failed.
int32_t RunInCaller(JsContext* context, JsObjectHandle compiled) {
  JsRuntime* runtime = context->runtime;
  JsFrame caller;
  if (!FindCaller(context, &caller)) {
    Js_AddObjectRef(runtime, compiled, -1);
    Js_SetErrorState(context);
    return 0;
  }
  MemHandle code = Js_GetFunctionCode(runtime, compiled);
  JsObjectHandle variables = caller.activation ? caller.activation : caller.thisObject;
  // The eval text may name the caller's "arguments", which its call left out when its code does not.
  if (!code || !Js_EnsureArgumentsEntry(context, caller.activation, caller.function) ||
      !Declare(context, caller, variables, code)) {
    Js_AddObjectRef(runtime, compiled, -1);
    if (context->state != JS_STATE_EXCEPTION) Js_SetErrorState(context);
    return 0;
  }
  EnterCallerFrame(context, caller, variables, compiled, code);
  Js_AddObjectRef(runtime, compiled, -1);
  return 1;
}

}  // namespace

int32_t Jsb_GlobalEval(JsContext* context, JsObjectHandle, JsObjectHandle function, JsValueStack* stack) {
  JsValue v;
  Js_GetArg(stack, 0, &v);
  if (v.tag != JS_TAG_STRING) {
    Js_ReturnValue(context, &v);
    return 0;
  }
  JsObjectHandle holder = Jsb_FunctionHolder(context, function);
  JsString text = (JsString)v.w1;
  const char* bytes = (const char*)Js_LockStringChars(text);
  JsObjectHandle compiled = Js_CompileToFunction(context, holder, JS_LEVEL_SCRIPT, 0, nullptr, 0, bytes,
                                                 Js_GetStringLength(text), 1, JSC_KIND_EVAL, (int32_t)EVAL_FLAGS);
  Js_UnlockStringChars(text);
  if (compiled) RunInCaller(context, compiled);
  return 0;
}

int32_t Jsb_EvalTextInCaller(JsContext* context, JsObjectHandle function, const char* text, int32_t length) {
  if (text == nullptr || length < 0) {
    Js_SetErrorState(context);
    return 0;
  }
  JsObjectHandle holder = Jsb_FunctionHolder(context, function);
  JsObjectHandle compiled = Js_CompileToFunction(context, holder, JS_LEVEL_SCRIPT, 0, nullptr, 0, text, length, 1,
                                                 JSC_KIND_EVAL, (int32_t)EVAL_FLAGS);
  if (!compiled) return 0;
  return RunInCaller(context, compiled);
}
