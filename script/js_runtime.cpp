// The script runtime and its contexts: set-up and teardown, context life, the time budget with the
// total-time limit and the long-script hook, results and frame bookkeeping.
#include "script/js_runtime.h"

#include <cstring>

#include "foundation/port/port_ticks.h"
#include "foundation/text/str_prim.h"
#include "script/js_activation.h"
#include "script/js_code.h"
#include "script/js_engine_seams.h"
#include "script/js_frame_pin.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_regexp.h"
#include "script/js_string.h"

namespace {

// Sets up and tears down a runtime, and takes each context on its list from creation to
// destruction. Js_StartScript makes a context, turns source or precompiled code into a function
// and prepares its call without running it; Js_RunContext then runs it slice by slice, and
// Js_DestroyContext unwinds and frees it. Requests, limits and failures are passed along as bits
// in the context's flags, which Js_RunContext checks before it interprets anything. Values kept in
// a context hold their own references, so each replacement or teardown has to release them. The
// tick source below feeds all the time arithmetic, with the port's clock used while it is null.
JsTickSource g_ticks = nullptr;

// Undoes what Js_SetResult takes: an object value carries an outside count on the object besides
// whatever Js_ReleaseValue drops, so both must go.
void ReleaseResultValue(JsContext* context, const JsValue* v) {
  if (v->tag == JS_TAG_OBJECT && v->w2) Js_AddObjectRef(context->runtime, v->w2, -1);
  Js_ReleaseValue(v);
}

// The flag bits say which fields hold counts; a field whose bit is clear is not looked at. The
// fields themselves are left as they were, so clearing the bits at the end is what prevents a
// second release.
void ReleaseHeldCalls(JsContext* context) {
  JsRuntime* runtime = context->runtime;
  if (context->flags & JS_CTX_PENDING_GETTER) {
    Js_AddObjectRef(runtime, context->getterThis, -1);
    Js_AddObjectRef(runtime, context->getterFunction, -1);
  }
  if (context->flags & JS_CTX_PENDING_SETTER) {
    Js_AddObjectRef(runtime, context->setterThis, -1);
    Js_AddObjectRef(runtime, context->setterFunction, -1);
    ReleaseResultValue(context, &context->setterValue);
  }
  if (context->flags & JS_CTX_HELD_VALUE) ReleaseResultValue(context, &context->heldValue);
  context->flags &= ~(JS_CTX_PENDING_GETTER | JS_CTX_PENDING_SETTER | JS_CTX_HELD_VALUE);
  Js_DropPendingWrite(context);
}

const JsValue UNDEFINED = {JS_TAG_UNDEFINED, 0, 0, 0};

}  // namespace

void Js_SetTickSource(JsTickSource source) { g_ticks = source; }
uint32_t Js_GetTicks() { return g_ticks ? g_ticks() : Port_GetTicks(); }

// ---- Runtime ----

int32_t Js_InitRuntimeAtoms(JsRuntime* runtime) {
  // The order must match the members of JsRuntimeAtoms, which are filled as an array starting at
  // arguments: NAMES[3], "length", lands in atoms.length. A new name needs a member at the same
  // place and a new count in both loops.
  static const char* const NAMES[] = {"arguments", "toString", "valueOf", "length", "callee", "constructor",
                                      "prototype"};
  Atom* slots = &runtime->atoms.arguments;
  for (int32_t i = 0; i < 7; i++) {
    slots[i] = Atom_InternCStr(NAMES[i]);
    // The release walks all seven slots and skips null ones, so the slots not reached yet must be
    // null beforehand; Js_InitRuntime's clearing sees to that.
    if (!slots[i]) {
      Js_ReleaseRuntimeAtoms(runtime);
      return 0;
    }
  }
  return 1;
}

// Each slot is nulled after its release, so a repeated call finds nothing to release.
void Js_ReleaseRuntimeAtoms(JsRuntime* runtime) {
  Atom* slots = &runtime->atoms.arguments;
  for (int32_t i = 0; i < 7; i++) {
    if (slots[i]) Atom_Release(slots[i]);
    slots[i] = nullptr;
  }
}

int32_t Js_InitRuntime(JsRuntime* runtime, uintptr_t owner) {
  // The runtime holds large tables (the object heap's level map and entry indexes): pages of them
  // in fresh memory are left unwritten, and unmapped, until used.
  Str_MemClearSparse(runtime, sizeof *runtime);
  runtime->flags = 0;
  runtime->owner = owner;
  runtime->clock.flags = 0;
  runtime->collectionDelay = JS_DEFAULT_COLLECTION_DELAY;
  runtime->collectionBudget = JS_DEFAULT_COLLECTION_BUDGET;
  // A negative limit makes Js_CreateContext give new contexts no time limit and count their
  // backward jumps instead.
  runtime->defaultTimeLimit = -1;
  runtime->nativeSlice = JS_DEFAULT_NATIVE_SLICE;
  runtime->compilerStep = JS_DEFAULT_COMPILER_STEP;
  runtime->collectionDeadline = 0;
  runtime->loopLimit = JS_LOOP_LIMIT_DEFAULT;
  Js_InitBuiltinClasses(runtime);
  runtime->longScript = nullptr;
  runtime->contextEnd = nullptr;
  runtime->hookContext = nullptr;
  // The steps from here on can fail. Each failure branch undoes the steps before it in reverse
  // order, so a return of 0 leaves none of them standing; a step added here must be added to every
  // later branch.
  if (!Js_InitRuntimeAtoms(runtime)) return 0;
  if (!Js_InitObjectHeap(runtime)) {
    Js_ReleaseRuntimeAtoms(runtime);
    return 0;
  }
  if (!Rx_InitRuntimeState(runtime)) {
    Js_FreeObjectHeap(runtime);
    Js_ReleaseRuntimeAtoms(runtime);
    return 0;
  }
  if (!List_InitWords(&runtime->codeWords)) {
    Rx_FreeRuntimeState(runtime);
    Js_FreeObjectHeap(runtime);
    Js_ReleaseRuntimeAtoms(runtime);
    return 0;
  }
  return 1;
}

// Contexts go first, because destroying one drops counts on objects and so needs the heap.
// Js_DestroyContext unlinks the context it frees, which is what brings the loop to its end.
void Js_DestroyRuntime(JsRuntime* runtime) {
  while (runtime->contexts) Js_DestroyContext(runtime->contexts);
  // Must come before Rx_FreeRuntimeState: the RegExp finalizer releases its program in the
  // runtime's regular-expression tree.
  Js_FreeAllObjects(runtime);
  // After the objects' finalizers, the last code that may add strings to it.
  Js_ClearConcatCache(&runtime->concatCache);
  Js_FreeObjectHeap(runtime);
  Rx_FreeRuntimeState(runtime);
  Arena_Destroy(&runtime->codeWords);
  Js_ReleaseRuntimeAtoms(runtime);
}

void Js_SetLoopLimit(JsRuntime* runtime, int32_t limit) { runtime->loopLimit = limit; }

void Js_SetCallThisFilter(JsRuntime* runtime, JsCallThisFilter filter) { runtime->callThisFilter = filter; }

// Starts with the current frame and goes on to the saved ones, innermost first, until a holder
// turns up or a base frame ends the walk. A holder that has no environment falls back to the
// context's own, as does finding no holder.
JsEnvironment* Js_GetRunningEnvironment(JsContext* context) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle holder = context->frame.kind > JS_FRAME_BASE ? context->frame.holder : 0;
  // Saved frames are read in place: the page of a saved record exists.
  for (int32_t i = context->frames.count - 1; !holder && i >= 0; i--) {
    const JsSavedFramePlace at = Js_SavedFramePlace(i);
    const MemHandle page = context->frames.arena.pageTable[at.page];
    const JsFrame* saved = reinterpret_cast<const JsFrame*>(static_cast<const uint8_t*>(page->block) + at.offset);
    if (saved->kind <= JS_FRAME_BASE) break;
    holder = saved->holder;
  }
  JsEnvironment* env = holder ? Js_GetHolderEnvironment(runtime, holder) : nullptr;
  return env ? env : context->environment;
}

// ---- Contexts ----

JsContext* Js_CreateContext(JsEnvironment* env) {
  RecArray frames;
  // The frame array is built in a local first, so a failed context allocation has only this arena
  // to free. The struct copy below hands the arena to the context, which destroys it at its end.
  if (!Rec_ArrayInit(&frames, (int32_t)sizeof(JsFrame))) return nullptr;
  JsContext* context = (JsContext*)Mem_AllocZeroed((int32_t)sizeof(JsContext));
  if (!context) {
    Arena_Destroy(&frames.arena);
    return nullptr;
  }
  JsRuntime* runtime = env->runtime;
  context->frames = frames;
  context->runtime = runtime;
  context->environment = env;
  context->charset = env->charset;
  context->frame.kind = JS_FRAME_NONE;
  context->frame.ip = -1;
  context->nextFrameKind = -1;
  context->state = JS_STATE_RUNNING;
  context->result = UNDEFINED;
  context->setterValue = UNDEFINED;
  context->heldValue = UNDEFINED;
  context->timeLimit = runtime->defaultTimeLimit;
  // Without a long-script hook there is nobody to ask when time runs out, so even a context with a
  // limit falls back to counting jumps against the loop limit.
  if (context->timeLimit < 0 || !runtime->longScript) context->flags |= JS_CTX_NO_TIME_LIMIT | JS_CTX_COUNT_JUMPS;
  context->timeUsed = 0;
  context->serial = ++runtime->contextsMade;
  context->next = runtime->contexts;
  runtime->contexts = context;
  return context;
}

// Takes the context from JS_FRAME_NONE to a base frame with an empty value stack. That is not yet
// runnable: Js_StartScript still has to prepare a call on top of it.
int32_t Js_InitContextStack(JsContext* context) {
  MemHandle block = Js_NewValueStack((int32_t)sizeof(JsValue));
  if (!block) {
    Js_SetErrorState(context);
    return 0;
  }
  // Recorded at once, as Js_ResetContext frees the stack through this field.
  context->valueBlock = block;
  JsFrame& frame = context->frame;
  // Wipes the whole frame, including the ip that Js_CreateContext set, so every field that must
  // not be 0 is set again afterwards.
  memset(&frame, 0, sizeof frame);
  Js_OpenValueStack(&frame.stack, block, nullptr);
  frame.stack.callArgCount = 0;
  frame.stack.calleeSlotCount = 1;
  frame.kind = JS_FRAME_BASE;
  frame.ip = -1;
  context->state = JS_STATE_RUNNING;
  Js_ClearResult(context);
  return 1;
}

// Returns a context ready for Js_RunContext, or null with the context already destroyed. On
// failure the exception is handled before the destruction, while the context still exists.
JsContext* Js_StartScript(JsEnvironment* env, const char* text, int32_t length, int32_t firstLine, int32_t codeKind,
                          int32_t flags, MemHandle scope) {
  JsContext* context = Js_CreateContext(env);
  if (!context) return nullptr;
  JsRuntime* runtime = env->runtime;
  JsObjectHandle holder = env->holder;
  JsObjectHandle function = 0;
  if (flags & JSC_LOADED_PRECOMPILED) {
    MemHandle code = 0;
    if (Jsc_LoadPrecompiled(context, (const uint8_t*)text, length, codeKind, flags, &code) == 0) {
      function = Js_NewScriptFunction(context, holder, JS_LEVEL_SCRIPT, code, scope);
      // The load's count on the code is given back whether or not a function was made from it.
      Jsc_AddCodeRef(code, -1);
    }
  } else {
    function = Js_CompileToFunction(context, holder, JS_LEVEL_SCRIPT, scope, nullptr, 0, text, length, firstLine,
                                    codeKind, flags);
  }
  if (function && Js_InitContextStack(context)) {
    MemHandle chain = Js_GetObjectScope(runtime, function);
    // The global object is this by default; when the function has a scope chain, the chain's head
    // may supply another object instead.
    intptr_t thisObject = env->globalObject;
    if (chain) Js_GetIdListHead(chain, &thisObject, nullptr);
    if (Js_PrepareCall(context, (JsObjectHandle)thisObject, function)) {
      // The local count is dropped once the call is prepared, since the frame now keeps the
      // function.
      Js_AddObjectRef(runtime, function, -1);
      return context;
    }
    Js_ResetContext(context);
  }
  if (function) Js_AddObjectRef(runtime, function, -1);
  Js_HandleException(context);
  Js_DestroyContext(context);
  return nullptr;
}

// Runs one slice and reports how it went: -6 for a stopped script, -3 while the host's answer is
// awaited, 0 when no frame is left to run, otherwise the interpreter's own result. The checks are
// ordered, so an error wins over waiting and waiting over the time limit.
int32_t Js_RunContext(JsContext* context, int32_t budgetMs) {
  JsRuntime* runtime = context->runtime;
  Js_PinFrameCode(context);
  // The interpreter's object cursor stands on the environment's Object.prototype for the call.
  if (context->environment && context->environment->prototypes[0])
    Js_OpenObjectCursor(runtime, (ArenaHandle)context->environment->prototypes[0]);
  const uint32_t start = Js_GetTicks();
  // Unsigned arithmetic lets the deadline wrap with the clock: a start of 0xFFFFFFF0 and a budget
  // of 32 give 0x10. Readings must therefore be compared by difference, not by size.
  context->deadline = start + (uint32_t)budgetMs;
  // With a limit of 5000 and 1200 already used, the limit passes 3800 ticks after the start.
  context->limitTicks = start + (uint32_t)(context->timeLimit - context->timeUsed);
  int32_t result;
  if (context->flags & JS_CTX_ERROR) {
    // A stopped script returns -6 at once, also when the stop was the host's answer to the
    // long-script question (the waiting flag is still set then) or its cancellation.
    result = -6;
  } else if (context->flags & JS_CTX_WAITING_HOST) {
    // The limit must be exceeded, not just reached: with a limit of 5000, a context that has used
    // exactly 5000 gets one more slice, and at 5001 the host is asked.
    result = -3;
  } else if (!(context->flags & JS_CTX_NO_TIME_LIMIT) && context->timeLimit < context->timeUsed) {
    // The code is not kept pinned while the host's hook runs. It is pinned again afterwards
    // because the common exit below unpins once on every path.
    Js_UnpinFrameCode(context);
    int32_t posted = runtime->longScript
                         ? runtime->longScript(context, 0, context->timeLimit, context->timeUsed)
                         : 0;
    Js_PinFrameCode(context);
    if (posted) {
      // From now on each run answers -3 without asking again, until Js_ResumeContext or
      // Js_DisableTimeLimit clears the flag.
      context->flags |= JS_CTX_WAITING_HOST;
      result = -3;
    } else {
      Js_SetErrorState(context);
      result = -6;
    }
  } else if (!Js_IsContextRunnable(context)) {
    result = 0;
  } else {
    result = Js_InterpretSlice(context);
  }
  Js_CloseObjectCursor(runtime);
  Js_UnpinFrameCode(context);
  // Charges the whole call, the hook's time included. The unsigned difference stays right when the
  // clock wraps during the run.
  context->timeUsed += (int32_t)(Js_GetTicks() - start);
  return result;
}

void Js_RequestYield(JsContext* context) { context->flags |= JS_CTX_YIELD; }

int32_t Js_CountLoopSteps(JsContext* context, int32_t steps) {
  if (!(context->flags & JS_CTX_COUNT_JUMPS) || steps <= 0) return 0;
  JsFrame& f = context->frame;
  const int32_t limit = context->runtime->loopLimit;
  // Written as a subtraction so that adding steps to the count cannot overflow. With a limit of
  // 1000000 and 300 steps, a count of 999700 still passes and becomes exactly 1000000; 999701 does
  // not.
  if (f.backwardJumps <= limit - steps) {
    f.backwardJumps += steps;
    return 0;
  }
  // INT32_MAX stands for no limit. It must be ruled out before the next line, where limit + 1
  // would overflow.
  if (limit == INT32_MAX) return 0;
  f.backwardJumps = limit + 1;
  context->flags |= JS_CTX_LOOP_LIMIT;
  return 1;
}
void Js_RequestSuspend(JsContext* context) { context->flags |= JS_CTX_SUSPEND; }
void Js_ClearRunRequests(JsContext* context) { context->flags &= ~(JS_CTX_YIELD | JS_CTX_SUSPEND); }

void Js_DisableTimeLimit(JsContext* context) {
  // The mask 0x700 covers the no-limit, waiting and count-jumps bits. Two of them are set again,
  // so the net effect on a waiting context is that it stops waiting and runs on under the loop
  // limit.
  context->flags = (context->flags & ~0x700u) | (JS_CTX_NO_TIME_LIMIT | JS_CTX_COUNT_JUMPS);
}

// The script gets its full time limit afresh. An error flag is left alone, so a stopped script
// stays stopped.
void Js_ResumeContext(JsContext* context) {
  context->flags &= ~JS_CTX_WAITING_HOST;
  context->timeUsed = 0;
}

// Abandons the script: unwinds to the base frame, releases what is left on the value stack and
// frees it. The context ends at JS_FRAME_NONE and needs Js_InitContextStack before it can be used
// again.
void Js_ResetContext(JsContext* context) {
  // A search kept for the native that was running goes with it.
  Rx_ForgetContext(context);
  while (context->frame.kind != JS_FRAME_NONE && context->frame.kind != JS_FRAME_BASE) {
    Js_PinFrameCode(context);
    Js_ClearResult(context);
    // Each pass must shorten the saved frames or reach the base frame; otherwise the check at the
    // end of the loop breaks out instead of spinning for ever.
    int32_t depth = context->frames.count;
    Js_UnwindFrames(context, context, 8);
    Js_UnpinFrameCode(context);
    if (context->frames.count >= depth && context->frame.kind != JS_FRAME_BASE) break;  // no progress
  }
  Js_DropPendingWrite(context);  // its script was abandoned
  if (context->valueBlock) {
    JsValueStack& stack = context->frame.stack;
    // Releases from the top down by index from the base: a base of 2 and a top of 5 give 2, 1, 0.
    // An empty stack starts at -1 and skips the loop.
    for (int32_t i = stack.top - stack.base - 1; i >= 0; i--) {
      JsValue v;
      Js_GetStackValue(&stack, i, &v);
      ReleaseResultValue(context, &v);
    }
    stack.top = stack.base;
    Js_FreeValueStack(context->valueBlock);
    // Zeroed so that a second reset does not free the block again.
    context->valueBlock = 0;
  }
  context->frame.kind = JS_FRAME_NONE;
}

void Js_DestroyContext(JsContext* context) {
  JsRuntime* runtime = context->runtime;
  // The hook runs first, while the context is still whole and on the runtime's list.
  if (runtime->contextEnd) runtime->contextEnd(context);
  // Moved on before the memory is freed, so that the runtime does not keep a pointer to a dead
  // context.
  if (runtime->currentContext == context) runtime->currentContext = context->next;
  if (context->frame.kind != JS_FRAME_NONE) Js_ResetContext(context);
  // Needed besides the call within Js_ResetContext, which is skipped for a context without a
  // frame.
  Rx_ForgetContext(context);
  ReleaseHeldCalls(context);
  Js_ClearResult(context);
  Js_FreeActivationPool(context);
  Js_FreeSpareScopeNodes(context);
  // Each slot holds a reference to its string and a count on its wrapper object; both are returned
  // while the heap is still there.
  for (JsWrapperCacheSlot& w : context->wrappers) {
    if (w.string) Js_AddStringRef(w.string, -1);
    if (w.wrapper) Js_AddObjectRef(runtime, w.wrapper, -1);
    w = JsWrapperCacheSlot{};
  }
  // Walks the links rather than the contexts, so that removing the list's head needs no case of
  // its own.
  for (JsContext** link = &runtime->contexts; *link; link = &(*link)->next) {
    if (*link == context) {
      *link = context->next;
      break;
    }
  }
  Arena_Destroy(&context->frames.arena);
  Mem_Free(context);
}

int32_t Js_SaveFrameAfterCollecting(JsContext* context) {
  Host_CollectGarbage(context->runtime, JS_LEVEL_SCRIPT);
  return Js_SaveCurrentFrame(context);
}

// Both marks are needed: Js_IsContextFailed reads the state, while Js_RunContext reads the flag
// and answers -6.
void Js_SetErrorState(JsContext* context) {
  context->state = JS_STATE_ERROR;
  context->flags |= JS_CTX_ERROR;
}

JsEnvironment* Js_GetContextEnvironment(JsContext* context) { return context->environment; }

int32_t Js_IsContextRunnable(JsContext* context) {
  return context->frame.kind != JS_FRAME_NONE && context->frame.kind != JS_FRAME_BASE;
}

int32_t Js_IsContextFailed(JsContext* context) {
  return context->state == JS_STATE_EXCEPTION || context->state == JS_STATE_ERROR;
}

uint32_t Js_GetContextDeadline(JsContext* context) { return context->deadline; }

void Js_GetResult(JsContext* context, JsValue* out) { *out = context->result; }

// The new value is copied and counted before the old one is released, so passing the context's own
// current result is fine even when that holds the last count on the object.
void Js_SetResult(JsContext* context, const JsValue* value) {
  JsValue copy;
  Js_CopyValue(value, &copy);
  if (copy.tag == JS_TAG_OBJECT && copy.w2) {
    Js_AddObjectRef(context->runtime, copy.w2, 1);
    Js_ObjectRecord(context->runtime, copy.w2)->flags &= (uint8_t)~JS_OBJ_TEMPORARY;
  }
  // The previous result's references go with it.
  JsValue old = context->result;
  context->result = copy;
  ReleaseResultValue(context, &old);
}

void Js_ClearResult(JsContext* context) {
  JsValue old = context->result;
  // Replaced before the release, so the context does not show a value whose references are already
  // gone.
  context->result = UNDEFINED;
  ReleaseResultValue(context, &old);
}

uintptr_t Js_GetContextSlot(JsContext* context, int32_t i) { return context->frame.kindData[i]; }
// The index is not checked and must be below JS_FRAME_KIND_WORDS.
void Js_SetContextSlot(JsContext* context, int32_t i, uintptr_t word) {
  context->frame.kindData[i] = word;
  // The frame may now hold a word that is not 0. Were the flag left set, saving the frame would
  // skip its kind words and restoring it would bring back zeros, losing this one.
  context->frame.flags &= ~JS_FRAMEF_KIND_WORDS_CLEAR;
}

// The hook shares the kind words with Js_SetContextSlot: a write to slot JS_FRAME_END_HOOK_SLOT
// there would replace it.
void Js_SetFrameEndHook(JsContext* context, JsFrameEndHook fn) {
  context->frame.kindData[JS_FRAME_END_HOOK_SLOT] = (uintptr_t)fn;
  context->frame.flags &= ~JS_FRAMEF_KIND_WORDS_CLEAR;
}

void Js_SetNextFrameKind(JsContext* context, int32_t kind) { context->nextFrameKind = kind; }

// Read the next context before destroying the present one, as its link is freed with it.
JsContext* Js_GetNextContext(JsRuntime*, JsContext* context) { return context ? context->next : nullptr; }

// Contexts are fixed blocks, so the pin these readers stand for is implicit.
JsValueStack* Js_GetContextStack(JsContext* context) { return &context->frame.stack; }
RecArray* Js_GetFrameStack(JsContext* context) { return &context->frames; }

void Js_PinFrameCode(JsContext* context) { Js_PinFrameCodeInline(context); }

void Js_UnpinFrameCode(JsContext* context) { Js_UnpinFrameCodeInline(context); }

JsObjectHandle Js_GetContextOwnerWord(JsContext* context) {
  return context->environment ? context->environment->holder : 0;
}

// Looks at saved frames only, so the call running in the current frame is not reported. Both the
// function and its this object must match.
int32_t Js_IsCallActive(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function) {
  for (int32_t i = 0; i < context->frames.count; i++) {
    JsFrame saved;
    Rec_ArrayGet(&context->frames, i, &saved);
    if (saved.function == function && saved.thisObject == thisObject) return 1;
  }
  return 0;
}

void Js_PopPageFrame(RecArray* frames, ArenaHandle handle) {
  frames->count--;
  // A handle one page size further names the start of the following page. Popping the first record
  // of page 3 thus keeps page 3 as the spare and frees page 4.
  Arena_FreePage(&frames->arena, handle + REC_PAGE_SIZE);
}

int32_t Js_PushFrame(JsContext* context, const JsFrame* frame) {
  if (frame == &context->frame) {
    // The current frame is saved before it is replaced: a copy of it goes in.
    const JsFrame next = *frame;
    // The copy is a local, so the recursion goes just one level deep, and the memcpy below never
    // has the same frame as source and target.
    return Js_PushFrame(context, &next);
  }
  // The count is tested before anything is saved: at 1024 saved frames one more fits, at 1025 the
  // push fails. The current frame is unchanged after a failure, but the context is in the error
  // state.
  if (context->frames.count >= JS_MAX_SAVED_FRAMES || !Js_SaveCurrentFrame(context)) {
    Js_SetErrorState(context);
    return 0;
  }
  memcpy(&context->frame, frame, sizeof(JsFrame));
  return 1;
}
