// A script function's call as Js_CallScriptRecords makes it, in line for the call instruction, which
// passes here on every script call (the out-of-line function serves every other caller).
#pragma once

#include "script/js_activation.h"
#include "script/js_code.h"
#include "script/js_runtime.h"

[[gnu::always_inline]] inline int32_t Js_EnterScriptCall(JsContext* context, JsObjectHandle thisObject, JsObject* t,
                                                        JsObjectHandle function, JsObject* f, JsValueStack* caller) {
  JsRuntime* runtime = context->runtime;
  // The new frame's fields are gathered first and written over the current frame once that is saved:
  // the frame is built in place rather than copied in (its kind from the context's next frame kind,
  // a call's when none is set). The caller's stack is often the current frame's own, so its top is
  // read before anything is saved.
  const int32_t frameKind = context->nextFrameKind >= 0 ? context->nextFrameKind : JS_FRAME_CALL;
  context->nextFrameKind = -1;
  const JsValueStackHeader* header = (const JsValueStackHeader*)context->valueBlock->block;
  const int32_t stackBase = caller ? caller->top : (int32_t)header->firstIndex;
  const int32_t elementSize = (int32_t)header->elementSize;
  // The frame's references to the function and this are taken while their records are at hand
  // (what the activation's set-up allocates may move them); a failure gives them back.
  if (!t) t = Js_ObjectRecord(runtime, thisObject);
  if (t) {
    t->flags &= (uint8_t)~JS_OBJ_TEMPORARY;
    t->refCount++;
  }
  if (!f) f = Js_ObjectRecord(runtime, function);
  f->refCount++;
  const JsValue inner = f->value;
  MemHandle functionScope = f->scope;
  MemHandle code = (MemHandle)inner.w1;
  const JsObjectHandle holder = inner.w2;
  JsCodeBlock* block = (JsCodeBlock*)code->block;
  const int32_t kind = block->kind;
  JsObjectHandle variables = thisObject, activation = 0;
  MemHandle scopeChain = nullptr;
  MemHandle table = nullptr;
  bool ok = true;
  // A table taken laid out for this code keeps that layout (nothing below changes a layout's code).
  bool laidOut = false;
  if (kind == JSC_KIND_FUNCTION || kind == JSC_KIND_FUNCTION_EXPRESSION) {
    activation = !(block->flags & JSC_PLAIN_ACTIVATIONS)
                     ? Js_TakeLaidOutActivation(context, caller, code, function, &table)
                     : 0;
    laidOut = activation != 0;
    if (!activation) activation = Js_NewActivation(context, holder, caller, code, function, &table);
    if (activation) {
      scopeChain = Js_NewCallScopeNode(context, activation, functionScope, table);
      if (!scopeChain) Js_SetErrorState(context);
    }
    ok = scopeChain != nullptr;
    variables = activation;
  } else {
    scopeChain = functionScope;
    if (scopeChain) Js_AddIdListRef(scopeChain, 1);
    table = Js_GetActivationTable(runtime, variables);
  }
  if (ok) {
    // A table refilled for this code has every variable already: with no nested functions to make,
    // there is nothing to instantiate (Js_InstantiateVariables would return at once, as here).
    block = (JsCodeBlock*)code->block;
    const bool ready =
        table && block->functions.count == 0 && (laidOut || Js_VarTableLayout(table)->code == code);
    if (ready && block->variables.count > 0) context->flags &= ~(JS_CTX_YIELD | JS_CTX_SUSPEND);
    // Saved as Js_PushFrame would save it: the same limit, the same failure.
    ok = (ready || Js_InstantiateVariables(context, variables, scopeChain, code, holder, table)) &&
         context->frames.count < JS_MAX_SAVED_FRAMES && Js_SaveCurrentFrame(context);
    if (!ok && !(context->flags & JS_CTX_STOP_MASK)) Js_SetErrorState(context);
  }
  if (!ok) {
    Js_ReleaseIdList(&scopeChain);
    if (activation) Js_AddObjectRef(runtime, activation, -1);
    Js_AddObjectRef(runtime, function, -1);
    if (thisObject) Js_AddObjectRef(runtime, thisObject, -1);
    return 0;
  }
  JsFrame& frame = context->frame;
  // What Js_InitStackView makes over the caller's stack.
  frame.stack = JsValueStack{context->valueBlock, elementSize, stackBase, stackBase, -1, -1, 0, 0};
  Js_StartCodeFrame(frame, activation, thisObject, scopeChain, function, holder, code);
  if (activation && table) Js_NoteFrameLocals(frame, table);
  frame.kind = frameKind;
  // The frame's code reference (a count going up frees nothing).
  ((JsCodeBlock*)code->block)->refCount++;
  return 1;
}
