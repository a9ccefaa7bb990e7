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

FakeScript g_fakeScript;
int32_t g_functionsMade = 0;
int32_t g_callsStarted = 0;

// ---- Stand-in classes ----

namespace {

intptr_t CallSlot() { return 0; }
const char* FunctionClassName(JsRuntime*, JsObjectHandle) { return "Function"; }
const char* FunctionTypeof(JsRuntime*, JsObjectHandle, int32_t* length) {
  if (length) *length = 8;
  return "function";
}
void ScriptFunctionFinalize(JsRuntime* runtime, JsObjectHandle object) {
  JsValue v;
  Js_GetObjectValue(runtime, object, &v);
  if (v.tag == JS_TAG_FUNCTION && v.w1) Jsc_AddCodeRef((MemHandle)v.w1, -1);
  Js_SetObjectValue(runtime, object, &(v = JsValue{JS_TAG_UNDEFINED, 0, 0, 0}));
}
void ScriptFunctionMark(JsRuntime* runtime, JsObjectHandle object) {
  JsValue v;
  Js_GetObjectValue(runtime, object, &v);
  if (v.tag == JS_TAG_FUNCTION && v.w1) Jsc_MarkCodeObjects(runtime, (MemHandle)v.w1);
}

JsClassHooks WithDefaults(intptr_t id, const char* (*name)(JsRuntime*, JsObjectHandle)) {
  JsClassHooks h = Js_ObjectClass;
  h.classId = id;
  h.className = name;
  return h;
}
JsClassHooks FunctionClass(intptr_t id) {
  JsClassHooks h = WithDefaults(id, FunctionClassName);
  h.typeofName = FunctionTypeof;
  h.call = CallSlot;
  return h;
}
JsClassHooks ScriptFunctionClass() {
  JsClassHooks h = FunctionClass(JS_CLASS_SCRIPT_FUNCTION);
  h.finalize = ScriptFunctionFinalize;
  h.markReferences = ScriptFunctionMark;
  return h;
}

}  // namespace

const JsClassHooks Fake_NativeFunctionClass = FunctionClass(JS_CLASS_NATIVE_FUNCTION);
const JsClassHooks Fake_ScriptFunctionClass = ScriptFunctionClass();

// ---- Stand-ins for the later engine parts ----

JsObjectHandle Js_NewFunction(JsContext* context, JsObjectHandle, int32_t level, JsObjectHandle prototype, MemHandle,
                              const JsCtorSpec* rowTail, intptr_t) {
  JsObjectHandle function = Js_NewObject(context, level);
  if (!function) return 0;
  JsRuntime* runtime = context->runtime;
  Js_SetObjectClass(runtime, function, &Fake_NativeFunctionClass);
  JsValue row = {JS_TAG_NATIVE_FUNCTION, (intptr_t)rowTail, 0, 0};
  Js_SetObjectValue(runtime, function, &row);
  if (prototype) {
    JsValue p, f;
    Js_MakeObjectValue(&p, runtime, prototype);
    Js_MakeObjectValue(&f, runtime, function);
    if (!Js_DefaultPutProperty(context, function, runtime->atoms.prototype, &p, JS_ATTR_DONTENUM) ||
        !Js_DefaultPutProperty(context, prototype, runtime->atoms.constructor, &f, JS_ATTR_DONTENUM)) {
      Js_AddObjectRef(runtime, function, -1);
      return 0;
    }
  }
  g_functionsMade++;
  return function;
}

int32_t Js_InvokeCallHook(JsContext*, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  g_callsStarted++;
  return 1;
}

int32_t Js_PrepareCall(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function) {
  JsFrame frame = {};
  Js_OpenValueStack(&frame.stack, context->valueBlock, &context->frame.stack);
  frame.thisObject = thisObject;
  frame.function = function;
  frame.kind = JS_FRAME_CALL;
  frame.ip = 0;
  JsValue v;
  Js_GetObjectValue(context->runtime, function, &v);
  if (v.tag == JS_TAG_FUNCTION) frame.code = (MemHandle)v.w1;
  return Js_PushFrame(context, &frame);
}

JsObjectHandle Js_NewScriptFunction(JsContext* context, JsObjectHandle, int32_t level, MemHandle code, MemHandle) {
  JsObjectHandle function = Js_NewObject(context, level);
  if (!function) return 0;
  Js_SetObjectClass(context->runtime, function, &Fake_ScriptFunctionClass);
  Jsc_AddCodeRef(code, 1);
  JsValue v = {JS_TAG_FUNCTION, (intptr_t)code, 0, 0};
  Js_SetObjectValue(context->runtime, function, &v);
  return function;
}

JsObjectHandle Js_CompileToFunction(JsContext* context, JsObjectHandle holder, int32_t level, MemHandle scope,
                                    const char*, int32_t, const char* text, int32_t length, int32_t, int32_t codeKind,
                                    int32_t codeFlags) {
  if (length == 3 && memcmp(text, "bad", 3) == 0) {
    Js_ThrowErrorMsg(context, JS_ERROR_SYNTAX, "%s", (intptr_t) "syntax");
    return 0;
  }
  JsString source = Js_NewString(text, length);
  if (!source) return 0;
  MemHandle code = Jsc_NewCodeBlock(&context->runtime->codeWords, source, codeKind, (uint32_t)codeFlags);
  if (!code) {
    Js_AddStringRef(source, -1);
    return 0;
  }
  JsObjectHandle f = Js_NewScriptFunction(context, holder, level, code, scope);
  Jsc_AddCodeRef(code, -1);
  return f;
}

int32_t Js_InterpretSlice(JsContext* context) {
  bool ran = false;
  for (;;) {
    if (context->flags & JS_CTX_ERROR) return -6;
    if (context->flags & JS_CTX_SUSPEND) return -3;
    if (context->flags & JS_CTX_YIELD) return -2;
    if (g_fakeScript.instructionsLeft <= 0) {
      Js_UnwindFrames(context, context, 0);
      context->state = JS_STATE_RETURNED;
      return 0;
    }
    if (ran && (int32_t)(Js_GetTicks() - context->deadline) > 0) return -2;
    g_fakeScript.instructionsLeft--;
    g_fakeScript.instructionsRun++;
    FakeClock_Advance(g_fakeScript.msPerInstruction);
    ran = true;
  }
}

void Js_UnwindFrames(JsContext* context, JsContext*, int32_t) {
  while (context->frame.kind != JS_FRAME_BASE && context->frame.kind != JS_FRAME_NONE) {
    JsValueStack& stack = context->frame.stack;
    for (int32_t i = stack.top - stack.base - 1; i >= 0; i--) {
      JsValue v;
      Js_GetStackValue(&stack, i, &v);
      Js_ReleaseValue(&v);
    }
    if ((context->frame.kind == JS_FRAME_CALL || context->frame.kind == JS_FRAME_CONSTRUCT) &&
        context->frame.kindData[JS_FRAME_END_HOOK_SLOT])
      ((JsFrameEndHook)context->frame.kindData[JS_FRAME_END_HOOK_SLOT])(context, context->frame.kindData);
    if (context->frames.count == 0) {
      context->frame.kind = JS_FRAME_NONE;
      break;
    }
    Rec_ArrayGet(&context->frames, context->frames.count - 1, &context->frame);
    Rec_ArrayPop(&context->frames);
  }
}

int32_t Js_HandleException(JsContext* context) {
  if (context->state == JS_STATE_ERROR) return 0;
  context->flags &= ~JS_CTX_EXCEPTION;
  context->state = JS_STATE_RUNNING;
  Js_UnwindFrames(context, context, 4);
  if (context->result.tag != JS_TAG_UNDEFINED) context->state = JS_STATE_CATCHING;
  return 1;
}

// A variable table stand-in: the names in slot order; a slot's value lies at slot × value size.
MemHandle Js_VarTableNew(int32_t slots) { return Mem_NewHandleZeroed((slots + 1) * (int32_t)sizeof(Atom)); }
int32_t Js_VarTableAdd(MemHandle table, Atom name) {
  Atom* names = (Atom*)table->block;
  const int32_t capacity = Mem_GetHandleSize(table) / (int32_t)sizeof(Atom);
  int32_t i = 0;
  for (; i < capacity && names[i]; i++)
    if (names[i] == name) return i;
  if (i >= capacity) return -1;
  names[i] = name;
  return i;
}
int32_t Js_VarTableOffsetOf(MemHandle table, Atom name) {
  const Atom* names = (const Atom*)table->block;
  const int32_t capacity = Mem_GetHandleSize(table) / (int32_t)sizeof(Atom);
  for (int32_t i = 0; i < capacity && names[i]; i++)
    if (names[i] == name) return i * (int32_t)sizeof(JsValue);
  return -1;
}
void Js_VarTableFree(MemHandle table) { Mem_FreeHandle(table); }
