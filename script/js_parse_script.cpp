// The stepwise compiler of page scripts: a native call whose state record lives in its frame.
#include "script/js_parse_script.h"

#include "script/js_compile.h"
#include "script/js_function.h"
#include "script/js_lexer.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_rows.h"

namespace {

enum : uint32_t { LIVE_TOKENS = 1, LIVE_PARSER = 2 };
enum : int32_t { STATE_SLOT = 1 };

// The compile state of one page script. The lexer, parser and queue refer to each other by address:
// the record is a fixed block.
struct ParseScriptState {
  int32_t state;
  uint32_t live;
  JsString text;
  int32_t firstLine;
  int32_t kind;
  uint32_t flags;
  MemHandle block;
  JsStringFeed feed;
  JsTokenQueue queue;
  JscParser parser;
  JscFrame scratch;
  JscFrames frames;
};

ParseScriptState* StateOf(JsContext* context) { return (ParseScriptState*)Js_GetContextSlot(context, STATE_SLOT); }

bool Failed(JsContext* context) {
  return (context->flags & (JS_CTX_EXCEPTION | JS_CTX_ERROR)) || context->state == JS_STATE_EXCEPTION ||
         context->state == JS_STATE_ERROR;
}

// abandoned: the compile stopped between its steps and will not go on.
void ReleaseCompileState(ParseScriptState* s, bool abandoned) {
  if (abandoned) s->queue.feed = nullptr;  // lexes no further
  if (s->live & LIVE_PARSER) {
    if (abandoned) Jsc_AbandonParse(&s->parser, &s->frames);
    Jsc_FreeFrames(&s->parser, &s->frames);
    Jsc_FinishParse(&s->parser, &s->queue);
  }
  if (s->live & LIVE_TOKENS) Jsc_FreeTokens(&s->queue);
  s->live = 0;
}

void ReleaseBlock(ParseScriptState* s) {
  if (s->block) Jsc_AddCodeRef(s->block, -1);
  s->block = nullptr;
}

// One step of the state machine: 1 to go on, 0 when the call has ended or waits for its callee.
int32_t Step(JsContext* context, ParseScriptState* s, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  switch (s->state) {
    case 0: {
      s->block = Jsc_NewCodeBlock(&runtime->codeWords, Js_RetainString(s->text), s->kind, s->flags);
      if (!s->block) {
        Js_AddStringRef(s->text, -1);
        Js_SetErrorState(context);
        return 0;
      }
      ((JsCodeBlock*)s->block->block)->sourceStart = 0;
      ((JsCodeBlock*)s->block->block)->sourceLength = Js_GetStringLength(s->text);
      // The text is lexed as the compiler reads it, a page of tokens at a time: the queue holds the
      // tokens of the statement being compiled, never those of the whole text.
      if (!Jsc_LexInitFed(&s->feed, &s->queue, context, s->text, s->firstLine, context->charset)) return 0;
      s->live |= LIVE_TOKENS;
      s->state = 2;
      return 1;
    }
    case 2:
      Jsc_InitParser(&s->parser, context, s->block, &s->queue);
      // Live before the frames exist: a frame stack that fails half made is freed with the state.
      s->live |= LIVE_PARSER;
      if (!Jsc_InitFrames(&s->parser, &s->scratch, &s->frames)) {
        Js_SetErrorState(context);
        return 0;
      }
      s->state = 3;
      return 1;
    case 3: {
      const int32_t r = Jsc_ParseStatements(&s->parser, &s->queue, &s->scratch, &s->frames, 0);
      if (r == -2) return 1;
      ReleaseCompileState(s, false);
      if (r != 0 || Failed(context)) {
        ReleaseBlock(s);
        return 0;
      }
      // The blocks keep what they show of the text; the rest of it goes now, not when the script
      // has run.
      Js_AddStringRef(s->text, -1);
      s->text = 0;
      s->state = 4;
      return 1;
    }
    case 4: {
      JsObjectHandle holder = context->environment ? context->environment->holder : 0;
      JsObjectHandle function = Js_NewScriptFunction(context, holder, JS_LEVEL_SCRIPT, s->block, 0);
      if (!function) {
        ReleaseBlock(s);
        return 0;
      }
      Jsc_DropCodeObjectRefs(runtime, s->block);
      ReleaseBlock(s);
      s->state = 5;
      // Call the script with no arguments; its result comes back into the one callee slot.
      const JsValue undefined = {JS_TAG_UNDEFINED, 0, 0, 0};
      Js_PopValues(stack, stack->top - stack->base);
      if (Js_PushValues(stack, &undefined, 1) < 0) {
        Js_AddObjectRef(runtime, function, -1);
        Js_SetErrorState(context);
        return 0;
      }
      stack->callArgCount = 0;
      stack->calleeSlotCount = 1;
      stack->resultSlot = 0;
      JsObjectHandle thisObject = context->environment ? context->environment->globalObject : 0;
      Js_InvokeCallHook(context, thisObject, function, stack);
      Js_AddObjectRef(runtime, function, -1);
      return 0;
    }
    default: {
      JsValue result;
      Js_GetArg(stack, 0, &result);
      JsValue undefined = {JS_TAG_UNDEFINED, 0, 0, 0};
      if (stack->top > stack->base) Js_SetArg(stack, 0, &undefined);  // its reference passes on
      Js_ReturnValue(context, &result);
      return 0;
    }
  }
}

}  // namespace

int32_t Jsc_ParseScript(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  ParseScriptState* s = StateOf(context);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  for (;;) {
    if (!Step(context, s, stack)) return 0;
    if ((int32_t)(Js_GetTicks() - context->deadline) > 0) {
      Js_RequestYield(context);
      return 0;
    }
  }
}

void Jsc_FreeParseScript(JsContext*, uintptr_t* slots) {
  ParseScriptState* s = (ParseScriptState*)slots[STATE_SLOT];
  if (!s) return;
  slots[STATE_SLOT] = 0;
  ReleaseCompileState(s, s->state == 3);
  ReleaseBlock(s);
  if (s->text) Js_AddStringRef(s->text, -1);
  Mem_Free(s);
}

constinit const JsNativeMethod Jsc_ParseScriptRow = {
    Js_MaterialiseMethod, {"ParseScript", 11, JS_ATTR_DONTENUM, "ParseScript", Jsc_ParseScript, 0, 0}};

JsContext* Jsc_NewParseScript(JsEnvironment* env, const char* text, int32_t length, int32_t firstLine, int32_t kind,
                              uint32_t flags) {
  JsContext* context = Js_CreateContext(env);
  if (!context) return nullptr;
  JsRuntime* runtime = env->runtime;
  ParseScriptState* s = (ParseScriptState*)Mem_AllocZeroed((int32_t)sizeof(ParseScriptState));
  JsString source = s ? Js_NewString(text, length) : 0;
  JsObjectHandle function = 0;
  if (source && Js_InitContextStack(context)) {
    // One function object serves every page script of the environment; the holder keeps it, so it
    // lives at the library's level.
    function = (JsObjectHandle)env->compilerWord;
    if (function) {
      Js_AddObjectRef(runtime, function, 1);
    } else {
      function = Js_NewFunction(context, env->holder, JS_LEVEL_LIBRARY, 0, 0, &Jsc_ParseScriptRow.tail, 0);
      env->compilerWord = (intptr_t)function;
    }
  }
  if (function && Js_PrepareCall(context, (JsObjectHandle)env->globalObject, function)) {
    Js_AddObjectRef(runtime, function, -1);
    s->text = source;
    s->firstLine = firstLine;
    s->kind = kind;
    s->flags = flags;
    Js_SetContextSlot(context, STATE_SLOT, (uintptr_t)s);
    Js_SetFrameEndHook(context, Jsc_FreeParseScript);
    return context;
  }
  if (function) Js_AddObjectRef(runtime, function, -1);
  if (source) Js_AddStringRef(source, -1);
  if (s) Mem_Free(s);
  Js_HandleException(context);
  Js_DestroyContext(context);
  return nullptr;
}
