// A script function's call as Js_CallScriptRecords makes it, in line for the call instruction, which
// passes here on every script call (the out-of-line function serves every other caller).
#pragma once

#include "script/js_activation.h"
#include "script/js_code.h"
#include "script/js_runtime.h"

// frameKind: the new frame's kind, which the caller has taken from the context's next frame kind (or
// knows); the next frame kind is reset here as every frame's start resets it. thisHeld: the caller
// hands the frame a count it holds on this, which is no temporary (a constructor's new object); the
// frame then takes none of its own, and a failure gives that one back.
[[gnu::always_inline]] inline int32_t Js_EnterScriptCall(JsContext* context, JsObjectHandle thisObject, JsObject* t,
                                                        JsObjectHandle function, JsObject* f, JsValueStack* caller,
                                                        int32_t frameKind, bool thisHeld = false) {
  JsRuntime* runtime = context->runtime;
  context->nextFrameKind = -1;
  // The frame's references to the function and this are taken while their records are at hand
  // (what the activation's set-up allocates may move them); a failure gives them back.
  if (!thisHeld) {
    if (!t) t = Js_ObjectRecord(runtime, thisObject);
    if (t && (t->flags & JS_OBJ_CALL_THIS_STAND_IN) && runtime->callThisFilter) [[unlikely]] {
      // The embedding says what the object stands for in this function (nothing is allocated).
      thisObject = runtime->callThisFilter(runtime, thisObject, function);
      t = Js_ObjectRecord(runtime, thisObject);
    }
    if (t) {
      t->flags &= (uint8_t)~JS_OBJ_TEMPORARY;
      t->refCount++;
    }
  }
  if (!f) f = Js_ObjectRecord(runtime, function);
  f->refCount++;
  MemHandle code = (MemHandle)Js_ObjectValueW1(f);
  JsCodeBlock* block = (JsCodeBlock*)code->block;
  const int32_t kind = block->kind;
  // A function that needs no activation (JSC_NO_ACTIVATION) runs over its own scope chain: only the
  // frame is saved, on a page that exists, so that nothing can fail once it starts.
  if ((block->flags & JSC_NO_ACTIVATION) && !(block->flags & JSC_PLAIN_ACTIVATIONS) &&
      context->frames.count < JS_MAX_SAVED_FRAMES) {
    if (void* slot = Js_NextSavedFrameSlotInPage(context)) {
      const bool kindWordsClear = (context->frame.flags & JS_FRAMEF_KIND_WORDS_CLEAR) != 0;
      Js_CopyFrameToSlot(slot, context->frame);
      context->frames.count++;
      const JsValueStackHeader* header = (const JsValueStackHeader*)context->valueBlock->block;
      const int32_t stackBase = caller ? caller->top : (int32_t)header->firstIndex;
      MemHandle scopeChain = Js_ObjectScope(f);
      if (scopeChain) ((JsIdListNode*)scopeChain->block)->refCount++;
      JsFrame& frame = context->frame;
      frame.stack = JsValueStack{context->valueBlock, (int32_t)header->elementSize, stackBase, stackBase, -1, -1, 0, 0};
      Js_StartCodeFrameHead(frame, 0, thisObject, scopeChain, function, Js_ObjectValueW2(f), code);
      if (!kindWordsClear) Js_ClearFrameKindWords(frame);
      frame.kind = frameKind;
      block->refCount++;
      return 1;
    }
  }
  // The commonest call, where nothing can fail once it starts: a finished activation laid out for this
  // code in its set, a spare scope node, no nested functions to make, and room for the saved frame
  // on a page that exists. The current frame is saved first and the new one written over it before
  // the activation's refill (which reads only the caller's arguments and writes only the table), so
  // that little is held across the refill. The steps are those of the whole way below.
  if ((kind == JSC_KIND_FUNCTION || kind == JSC_KIND_FUNCTION_EXPRESSION) && !(block->flags & JSC_PLAIN_ACTIVATIONS) &&
      block->functions.count == 0 && context->spareNodeCount > 0 && context->frames.count < JS_MAX_SAVED_FRAMES) {
    JsLaidOutActivation* way = Js_FindLaidOutWay(context, code);
    void* slot = way ? Js_NextSavedFrameSlotInPage(context) : nullptr;
    if (slot) {
      // A caller whose kind words are all 0 leaves them so for the new frame too.
      const bool kindWordsClear = (context->frame.flags & JS_FRAMEF_KIND_WORDS_CLEAR) != 0;
      Js_CopyFrameToSlot(slot, context->frame);
      context->frames.count++;
      // The caller's stack is often the current frame's own: its top and arguments are found before
      // the new frame's stack replaces it. Nothing here allocates, so the function's record and the
      // value block stay where they are.
      const int32_t actual = caller ? caller->callArgCount : 0;
      const JsValue* arguments = caller ? (const JsValue*)caller->block->block + caller->top - actual : nullptr;
      const JsValueStackHeader* header = (const JsValueStackHeader*)context->valueBlock->block;
      const int32_t stackBase = caller ? caller->top : (int32_t)header->firstIndex;
      MemHandle functionScope = Js_ObjectScope(f);
      const JsObjectHandle activation = way->activation;
      MemHandle table = way->table;
      JsObject* o = Js_TakeLaidOutWay(runtime, way, context->frames.count);
      // A spare node is there: the scope node's making cannot fail.
      MemHandle scopeChain = Js_NewCallScopeNode(context, activation, functionScope, table);
      if (block->variables.count > 0) context->flags &= ~(JS_CTX_YIELD | JS_CTX_SUSPEND);
      JsFrame& frame = context->frame;
      frame.stack = JsValueStack{context->valueBlock, (int32_t)header->elementSize, stackBase, stackBase, -1, -1, 0, 0};
      Js_StartCodeFrameHead(frame, activation, thisObject, scopeChain, function, Js_ObjectValueW2(f), code);
      if (!kindWordsClear) Js_ClearFrameKindWords(frame);
      Js_NoteFrameLocals(frame, table);
      frame.kind = frameKind;
      block->refCount++;
      Js_RefillLaidOut(runtime, o, table, function, actual, arguments);
      return 1;
    }
  }
  // The new frame's fields are gathered first and written over the current frame once that is saved:
  // the frame is built in place rather than copied in. The caller's stack is often the current
  // frame's own, so its top is read before anything is saved.
  const JsValueStackHeader* header = (const JsValueStackHeader*)context->valueBlock->block;
  const int32_t stackBase = caller ? caller->top : (int32_t)header->firstIndex;
  const int32_t elementSize = (int32_t)header->elementSize;
  MemHandle functionScope = Js_ObjectScope(f);
  const JsObjectHandle holder = Js_ObjectValueW2(f);
  JsObjectHandle variables = thisObject, activation = 0;
  MemHandle scopeChain = nullptr;
  MemHandle table = nullptr;
  bool ok = true;
  if (kind == JSC_KIND_FUNCTION || kind == JSC_KIND_FUNCTION_EXPRESSION) {
    activation = Js_NewActivation(context, holder, caller, code, function, &table);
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
        table && block->functions.count == 0 && Js_VarTableLayout(table)->code == code;
    if (ready && block->variables.count > 0) context->flags &= ~(JS_CTX_YIELD | JS_CTX_SUSPEND);
    // Saved as Js_PushFrame would save it: the same limit, the same failure. A collection may run
    // here, as it may while the activation is made: the call holds the activation and its callee.
    ok = (ready || Js_InstantiateVariables(context, variables, scopeChain, code, holder, table)) &&
         context->frames.count < JS_MAX_SAVED_FRAMES && Js_SaveCurrentFrameCollecting(context);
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
