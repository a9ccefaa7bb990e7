// What the object model and the runtime call of the engine parts built on them: the built-in set-up,
// the regular-expression state, function objects and the call protocol, the wrapper makers of the
// primitive classes, the compiler entry and the interpreter's loop and unwinding.
#pragma once

#include <cstdint>

#include "script/js_class.h"
#include "script/js_value.h"

struct JsRuntime;
struct JsContext;

// Built-in set-up: fills the runtime's built-in table.
void Js_InitBuiltinClasses(JsRuntime* runtime);
// Regular-expression state of a runtime: 1 or 0 (built in js_regexp_compile.cpp, declared in js_regexp.h).
int32_t Rx_InitRuntimeState(JsRuntime* runtime);
void Rx_FreeRuntimeState(JsRuntime* runtime);

// A native function object over a row tail; a given prototype object becomes its "prototype" and gets
// "constructor" = the new function. The caller holds one reference on the result.
JsObjectHandle Js_NewFunction(JsContext* context, JsObjectHandle holder, int32_t level, JsObjectHandle prototype,
                              MemHandle scope, const JsCtorSpec* rowTail, intptr_t privateWord);
// Next frame kind 6, then the class's call hook; a class without one raises TypeError and gives 0.
int32_t Js_InvokeCallHook(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                          JsValueStack* stack);
// Invokes the function's call hook on the current frame's stack: 1, or 0 after Js_HandleException.
int32_t Js_PrepareCall(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function);
// A script function over a code block (the block gains a reference).
JsObjectHandle Js_NewScriptFunction(JsContext* context, JsObjectHandle holder, int32_t level, MemHandle code,
                                    MemHandle scope);
// Compiles text (with an optional parameter list) and wraps the block with Js_NewScriptFunction; built
// with the compiler (js_compile.cpp). 0 with the context's exception or error state set.
JsObjectHandle Js_CompileToFunction(JsContext* context, JsObjectHandle holder, int32_t level, MemHandle scope,
                                    const char* parameterText, int32_t parameterLength, const char* text,
                                    int32_t length, int32_t firstLine, int32_t codeKind, int32_t codeFlags);

// Wrapper objects of primitive values, with one reference for the caller, or 0.
JsObjectHandle Jsb_NewNumberObject(JsContext* context, JsObjectHandle holder, int32_t level, const JsValue* value);
JsObjectHandle Jsb_NewBooleanObject(JsContext* context, JsObjectHandle holder, int32_t level, int32_t flag);
JsObjectHandle Jsb_NewStringObject(JsContext* context, JsObjectHandle holder, int32_t level, JsString string);

// The interpreter: runs the context's instructions until the slice ends (deadline in the context),
// the script finishes, yields, is suspended or fails; 0, -2, -3 or -6.
int32_t Js_InterpretSlice(JsContext* context);
// Leaves frames according to the completion mode (8 aborts every frame above the base).
void Js_UnwindFrames(JsContext* context, JsContext* lockedContext, int32_t mode);
// A native's return as Js_SetResult and Js_UnwindFrames (mode 3) would make it, when the current
// frame is a native call or construction frame with nothing else to undo (no end hook, no cached
// wrapper) and the context holds no result: 1, the value (its string reference handed over) given
// to the caller; 0, having changed nothing, otherwise.
int32_t Js_ReturnFromNative(JsContext* context, const JsValue* value);
// Delivers a pending exception: 1, or 0 when the state is 7.
int32_t Js_HandleException(JsContext* context);
