// The native call protocol: return functions, argument access and conversion (which may call a
// script valueOf or toString and have the native run again), value-stack helpers, and the
// Function built-ins.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "script/js_activation.h"
#include "script/js_code.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_interp.h"
#include "script/js_number.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

// Natives read their arguments from slots counted from the stack's base and answer through the
// return functions, which meet in Return and leave the value in the context or let the raise
// stand. A conversion writes its result over the argument, so a native that is run again finds
// finished arguments already primitive and goes on from there. Function call and apply use the
// frame's first kind word in the same way: 0 starts the call, 1 collects its result from slot 0.
// Several steps allocate or call script, so slot addresses and object records are resolved again
// instead of being kept across them.
const JsValue UNDEFINED = {JS_TAG_UNDEFINED, 0, 0, 0};

// Counts from base, so indexes in this file are relative to the native's own view and not to the
// start of the block.
int32_t CountOf(const JsValueStack* stack) { return stack->top - stack->base; }

// Does no range check. The address comes from the block's present position, so it must not be kept
// across a push or a conversion, which may move the block.
JsValue* Slot(const JsValueStack* stack, int32_t i) {
  return (JsValue*)((uint8_t*)stack->block->block + (size_t)(stack->base + i) * sizeof(JsValue));
}

// Stores a result whose string reference (if any) the caller hands over; objects gain a reference.
void StoreResult(JsContext* context, const JsValue* value) {
  // The new object's reference is taken before the old result's is dropped, so storing the object
  // that is already the result cannot bring its count to zero in between. A returned object also
  // stops being temporary.
  if (value->tag == JS_TAG_OBJECT && value->w2) {
    Js_AddObjectRef(context->runtime, value->w2, 1);
    Js_ObjectRecord(context->runtime, value->w2)->flags &= (uint8_t)~JS_OBJ_TEMPORARY;
  }
  // The old value is released only after the new one is in place, so the context does not name a
  // released value in the meantime.
  JsValue old = context->result;
  context->result = *value;
  if (old.tag == JS_TAG_OBJECT && old.w2) Js_AddObjectRef(context->runtime, old.w2, -1);
  Js_ReleaseValue(&old);
}

// Takes over the value's string reference on each path: it is released, handed to
// Js_ReturnFromNative, or moved into the context's result.
void Return(JsContext* context, const JsValue* value) {
  if (context->state == JS_STATE_EXCEPTION || context->state == JS_STATE_ERROR) {
    // The native raised and then returned: the raise stands and the result goes.
    Js_ReleaseValue(value);
    Js_EndNativeFrame(context);
    return;
  }
  // A true answer means the return has been dealt with in full; storing the result or ending the
  // frame here as well would do it twice.
  if (Js_ReturnFromNative(context, value)) return;
  StoreResult(context, value);
  Js_EndNativeFrame(context);
}

// Relies on the tags' order: the number tags are those up to and including JS_TAG_ZERO.
bool IsNumberTag(intptr_t tag) { return tag <= JS_TAG_ZERO; }

// Makes argument i present (padding with undefined); false when the array cannot grow.
bool Present(JsContext* context, JsValueStack* stack, int32_t i) {
  // This test must come first: Js_EnsureArgCount also cuts a longer stack down, so calling it with
  // i + 1 for an argument already present would drop those after it.
  if (i < CountOf(stack)) return true;
  if (Js_EnsureArgCount(stack, i + 1)) return true;
  Js_SetErrorState(context);
  return false;
}

// Converts an object argument to a primitive in place: 1 done (or not an object), 0 pending/failed.
int32_t ToPrimitiveInPlace(JsContext* context, JsValueStack* stack, int32_t i, int32_t hint) {
  JsValue v = *Slot(stack, i);
  if (v.tag != JS_TAG_OBJECT) return 1;
  int32_t r = Js_ConvertStackValue(context, v.w2, stack, i, hint);
  // The slot still holds an object although both conversion attempts for it are used up, or a
  // later argument was converted before it; either way it ends in a TypeError.
  if (r == -8) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  // A zero answer alone is not enough: the slot must have stopped being an object. Otherwise the
  // caller has to return at once and leave its work to the next run or to the raised error.
  if (r == 0 && Slot(stack, i)->tag != JS_TAG_OBJECT) return 1;
  return 0;
}

// The slot takes over the reference that value holds; the caller must not release it afterwards.
void ReplaceArg(JsValueStack* stack, int32_t i, const JsValue* value) {
  JsValue old = *Slot(stack, i);
  *Slot(stack, i) = *value;
  Js_ReleaseValue(&old);
}

JsString MakeString(JsContext* context, const char* text, int32_t length) {
  JsString s = Js_NewString(text, length);
  if (!s) Js_SetErrorState(context);
  return s;
}

// The string returned is the slot's own and carries no extra reference, so it lasts only while the
// argument stays in place. Zero means pending or failed, and the native must return.
JsString StringInPlace(JsContext* context, JsValueStack* stack, int32_t i) {
  if (!ToPrimitiveInPlace(context, stack, i, 1)) return 0;
  JsValue v = *Slot(stack, i);
  if (v.tag == JS_TAG_STRING) return (JsString)v.w1;
  JsString s = Js_ValueToString(&v);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue sv = {JS_TAG_STRING, (intptr_t)s, 0, 0};
  ReplaceArg(stack, i, &sv);
  return s;
}

// A number is left as it is; another primitive is converted and written back, so a second run
// finds a number. On 0, out is untouched.
int32_t NumberInPlace(JsContext* context, JsValueStack* stack, int32_t i, JsValue* out) {
  if (!ToPrimitiveInPlace(context, stack, i, 2)) return 0;
  JsValue v = *Slot(stack, i), n;
  if (IsNumberTag(v.tag)) {
    n = v;
  } else {
    Js_ToNumber(&v, context->environment, &n);
    ReplaceArg(stack, i, &n);
  }
  if (out) *out = n;
  return 1;
}

#ifndef NDEBUG
// Counts returns made after a raise, so that only the first of them prints a message.
int32_t g_lateReturns = 0;
#endif

}  // namespace

// ---- Return functions ----

void Js_ReturnValue(JsContext* context, const JsValue* value) { Return(context, value); }

void Js_ReturnBoolean(JsContext* context, int32_t b) {
  JsValue v;
  Js_SetBoolean(&v, b ? 1 : 0);
  Return(context, &v);
}

void Js_ReturnObject(JsContext* context, JsObjectHandle object) {
  JsValue v;
  Js_MakeObjectValue(&v, context->runtime, object);
  Return(context, &v);
}

// Hands the caller's reference over; a caller that wants to keep the string needs a reference of
// its own.
void Js_ReturnString(JsContext* context, JsString string) {
  JsValue v = {JS_TAG_STRING, (intptr_t)string, 0, 0};
  Return(context, &v);
}

// On 0 the error state is already set and nothing was returned, so the caller only has to leave.
int32_t Js_ReturnNewString(JsContext* context, const void* bytes, int32_t length) {
  JsString s = Js_NewString(bytes, length);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnString(context, s);
  return 1;
}

void Js_ReturnUndefined(JsContext* context) { Return(context, &UNDEFINED); }

void Js_ReturnNull(JsContext* context) {
  JsValue v = {JS_TAG_NULL, 0, 0, 0};
  Return(context, &v);
}

void Js_ReturnNaN(JsContext* context) {
  JsValue v = {JS_TAG_NAN, 0, 0, 0};
  Return(context, &v);
}

void Js_ReturnInt(JsContext* context, int32_t i) {
  JsValue v;
  Js_SetInt(&v, i);
  Return(context, &v);
}

// After a raise the frame is left as it stands, since unwinding it as a normal return would lose
// the raise.
void Js_EndNativeFrame(JsContext* context) {
  if (context->state == JS_STATE_EXCEPTION || context->state == JS_STATE_ERROR) {
#ifndef NDEBUG
    // A native must raise or return, never both; the first answer is the one delivered.
    if (g_lateReturns++ == 0) fprintf(stderr, "script: a native returned after raising; the raise is delivered\n");
#endif
    return;
  }
  Js_UnwindFrames(context, context, JS_COMPLETE_RETURN);
}

// ---- Arguments ----

void Js_GetArg(const JsValueStack* stack, int32_t i, JsValue* out) {
  if (i >= 0 && i < CountOf(stack))
    *out = *Slot(stack, i);
  else
    *out = UNDEFINED;
}

// An index out of range gives a shared undefined, so the result is never null. A pointer into the
// stack holds only until the block moves.
const JsValue* Js_GetArgPtr(const JsValueStack* stack, int32_t i) {
  static const JsValue shared = UNDEFINED;
  if (i >= 0 && i < CountOf(stack)) return Slot(stack, i);
  return &shared;
}

bool Js_ArgMissing(const JsValueStack* stack, int32_t i) {
  return i < 0 || i >= CountOf(stack) || Js_IsMissingValue(Slot(stack, i));
}

// Locks the block so that the address stays good until Js_ArgUnlock. The shared value for a
// missing argument is reset at each call, because a caller may have written to it.
JsValue* Js_ArgLock(const JsValueStack* stack, int32_t i) {
  static JsValue shared;
  if (i >= 0 && i < CountOf(stack)) {
    Mem_Lock(stack->block);
    return Slot(stack, i);
  }
  shared = UNDEFINED;
  return &shared;
}

// Repeats the range test of Js_ArgLock, so the argument count must not cross i between the two
// calls, or the locks and unlocks no longer pair up.
void Js_ArgUnlock(const JsValueStack* stack, int32_t i) {
  if (i >= 0 && i < CountOf(stack)) Mem_Unlock(stack->block);
}

// Copies the words only: the old value is not released and no reference is taken, so both are the
// caller's to settle. An index out of range is ignored.
void Js_SetArg(const JsValueStack* stack, int32_t i, const JsValue* value) {
  if (i >= 0 && i < CountOf(stack)) *Slot(stack, i) = *value;
}

// Makes the count exactly n: with n = 2, one argument gains an undefined and four arguments lose
// the last two. On 0 the values pushed before the failure remain.
int32_t Js_EnsureArgCount(JsValueStack* stack, int32_t n) {
  while (CountOf(stack) < n)
    if (Js_PushValues(stack, &UNDEFINED, 1) < 0) return 0;
  if (CountOf(stack) > n) Js_PopValues(stack, CountOf(stack) - n);
  return 1;
}

JsString Js_ArgToString(JsContext* context, JsValueStack* stack, int32_t i) {
  if (!Present(context, stack, i)) return 0;
  return StringInPlace(context, stack, i);
}

// The default serves only an argument that was not passed; one passed as undefined is converted
// like the rest. Js_ArgToStringDefault also replaces values that Js_IsMissingValue accepts.
JsString Js_ArgToStringOr(JsContext* context, JsValueStack* stack, int32_t i, const char* text, int32_t length) {
  if (i >= CountOf(stack)) {
    if (!Present(context, stack, i)) return 0;
    JsString s = MakeString(context, text, length);
    if (!s) return 0;
    JsValue v = {JS_TAG_STRING, (intptr_t)s, 0, 0};
    ReplaceArg(stack, i, &v);
    return s;
  }
  return StringInPlace(context, stack, i);
}

JsString Js_ArgToStringDefault(JsContext* context, JsValueStack* stack, int32_t i, const char* text,
                               int32_t length) {
  if (Js_ArgMissing(stack, i)) {
    if (!Present(context, stack, i)) return 0;
    JsString s = MakeString(context, text, length);
    if (!s) return 0;
    JsValue v = {JS_TAG_STRING, (intptr_t)s, 0, 0};
    ReplaceArg(stack, i, &v);
    return s;
  }
  return StringInPlace(context, stack, i);
}

int32_t Js_ArgToNumber(JsContext* context, JsValueStack* stack, int32_t i, JsValue* out) {
  if (!Present(context, stack, i)) return 0;
  return NumberInPlace(context, stack, i, out);
}

// value goes both ways: it brings the default in and, when the argument was passed, takes the
// converted number out.
int32_t Js_ArgToNumberOr(JsContext* context, JsValueStack* stack, int32_t i, JsValue* value) {
  if (i >= CountOf(stack)) {
    if (!Present(context, stack, i)) return 0;
    ReplaceArg(stack, i, value);
    return 1;
  }
  return NumberInPlace(context, stack, i, value);
}

// Unlike Js_ArgToNumberOr, this also puts the default over an argument that is present but counts
// as missing.
int32_t Js_ArgToNumberDefault(JsContext* context, JsValueStack* stack, int32_t i, JsValue* value) {
  if (Js_ArgMissing(stack, i)) {
    if (!Present(context, stack, i)) return 0;
    ReplaceArg(stack, i, value);
    return 1;
  }
  return NumberInPlace(context, stack, i, value);
}

int32_t Js_ArgToBoolean(const JsValueStack* stack, int32_t i) {
  return i >= 0 && i < CountOf(stack) ? Js_ToBoolean(Slot(stack, i)) : 0;
}

// ---- The value stack ----

int32_t Js_PushValue(JsContext* context, JsValueStack* stack, const JsValue* value) {
  JsValue copy;
  Js_CopyValue(value, &copy);
  int32_t index = Js_PushValues(stack, &copy, 1);
  if (index < 0) {
    Js_ReleaseValue(&copy);
    Js_SetErrorState(context);
    return -6;
  }
  return index;
}

// The reference is added only once the push has succeeded, so a failure leaves the count alone. No
// context is at hand, so the caller must raise the error.
int32_t Js_PushStringRef(JsValueStack* stack, JsString string) {
  JsValue v = {JS_TAG_STRING, (intptr_t)string, 0, 0};
  int32_t index = Js_PushValues(stack, &v, 1);
  if (index >= 0) Js_RetainString(string);
  return index;
}

int32_t Js_PushNewString(JsValueStack* stack, const void* bytes, int32_t length) {
  JsString s = Js_NewString(bytes, length);
  if (!s) return -1;
  JsValue v = {JS_TAG_STRING, (intptr_t)s, 0, 0};
  int32_t index = Js_PushValues(stack, &v, 1);
  if (index < 0) Js_AddStringRef(s, -1);
  return index;
}

void Js_PopValue(JsValueStack* stack) { Js_PopValues(stack, 1); }

int32_t Js_PopBoolean(JsValueStack* stack) {
  if (stack->top <= stack->base) return 0;
  // Read before the pop, which may release the value.
  int32_t b = Js_ToBoolean(Slot(stack, CountOf(stack) - 1));
  Js_PopValues(stack, 1);
  return b;
}

// The rest of Js_PopCallValues from the first value that needs a release (top one past it).
void Js_PopCountedCallValues(JsValueStack* stack, int32_t top, int32_t stop) {
  const JsValue* values = (const JsValue*)stack->block->block;
  while (top > stop) {
    // Only the tag is read first: most values need nothing.
    const intptr_t tag = values[--top].tag;
    if (tag != JS_TAG_STRING && tag != JS_TAG_LEFTID) continue;
    const JsValue v = values[top];
    if (tag == JS_TAG_LEFTID && v.w2) {
      AtomHeader* h = static_cast<AtomHeader*>(((Atom)v.w2)->block);
      // With other holders left, lowering the count is the whole release; only the last reference
      // needs the full call below.
      if (h->references > 1) {
        h->references--;
        continue;
      }
    } else if (tag == JS_TAG_STRING) {
      JsStringHeader* h = static_cast<JsStringHeader*>(((JsString)v.w1)->block);
      if (h->refCount > 1) {
        h->refCount--;
        continue;
      }
    }
    // The top is lowered first, so the stack no longer includes the value while it is released.
    // The block's address is read again afterwards, as the release may have moved it.
    stack->top = top;
    Js_ReleaseValue(&v);
    values = (const JsValue*)stack->block->block;
  }
  stack->top = top;
}

int32_t Js_InitStackView(JsValueStack* stack, MemHandle block, const JsValueStack* caller) {
  Js_OpenValueStack(stack, block, caller);
  // No call is prepared yet: -1 stands for no arguments and no result slot, and a zero conversion
  // step lets argument 0 begin with its first attempt.
  stack->callArgCount = -1;
  stack->resultSlot = -1;
  stack->calleeSlotCount = 0;
  stack->conversionStep = 0;
  return 1;
}

int32_t Js_CopyCallArguments(JsContext* context, JsValueStack* stack, const JsValueStack* caller) {
  return Js_CopyCallArgumentsInline(context, stack, caller);
}

int32_t Js_PushCallArguments(JsContext* context, JsValueStack* stack, const JsValueStack* caller) {
  const int32_t n = caller->callArgCount > 0 ? caller->callArgCount : 0;
  // The call's arguments are the caller's topmost n values: with 5 values in view and n = 3 they
  // are slots 2, 3 and 4.
  const int32_t first = caller->top - caller->base - n;
  for (int32_t i = 0; i < n; i++) {
    JsValue v;
    Js_GetStackValue(caller, first + i, &v);
    if (Js_PushValue(context, stack, &v) < 0) {
      // Takes back the i values already pushed, so a failure leaves the stack as it was.
      Js_PopValues(stack, i);
      return 0;
    }
  }
  return 1;
}

int32_t Js_ConvertStackValue(JsContext* context, JsObjectHandle object, JsValueStack* stack, int32_t i,
                             int32_t hint) {
  // conversionStep holds twice the argument's index plus the attempts begun. For argument 1 it
  // starts at 2, the first attempt makes it 3, and a second run reads attempt 1 from the low bit
  // and makes it 4. A third request finds 1 < 4 / 2 and is refused. Objects must therefore be
  // converted in ascending order of index.
  if (i < stack->conversionStep / 2) return -8;
  int32_t attempt = stack->conversionStep & 1;
  if (stack->conversionStep < 2 * i) {
    stack->conversionStep = 2 * i;
    attempt = 0;
  }
  stack->callArgCount = 0;
  stack->calleeSlotCount = 1;
  // The conversion is called without arguments and its result lands on the object's own slot,
  // where the next run of the native finds it.
  stack->resultSlot = i;
  for (; attempt <= 1; attempt++) {
    // Counted before the call, because a script conversion leaves this function and only the step
    // tells the next run which attempts are spent.
    stack->conversionStep++;
    context->frame.flags |= JS_FRAMEF_CONVERTING;
    int32_t r = Js_ToPrimitive(context, object, hint, attempt);
    // The converting flag stays set on this way out alone; the other answers clear it.
    if (r == -11) return -1;
    context->frame.flags &= ~JS_FRAMEF_CONVERTING;
    // This attempt gave no answer, so the other one is tried; when both end this way, the
    // TypeError below is raised.
    if (r == -5) continue;
    if (r == -1) return (context->flags & JS_CTX_ERROR) ? -6 : -1;
    return r;
  }
  Js_ThrowError(context, JS_ERROR_TYPE);
  return -1;
}

// Returns 1 when the slot holds a primitive, and 0 when the caller must stop because the
// conversion is pending or has raised.
int32_t Js_ConvertOperand(JsContext* context, JsValueStack* stack, int32_t i, int32_t hint) {
  JsValue v = *Slot(stack, i);
  if (v.tag != JS_TAG_OBJECT) return 1;
  int32_t r = Js_ConvertStackValue(context, v.w2, stack, i, hint);
  if (r == -8) Js_ThrowError(context, JS_ERROR_TYPE);
  if (r == 0 && Slot(stack, i)->tag != JS_TAG_OBJECT) return 1;
  return 0;
}

// ---- Function built-ins ----

namespace {

// The number after each name is its length in characters and must follow any change of the name.
const JsNativeMethod TO_STRING_ROW = {Js_MaterialiseMethod, {"toString", 8, JS_ATTR_DONTENUM, "toString", Jsb_FunctionToString, 0, 0}};
const JsNativeMethod APPLY_ROW = {Js_MaterialiseMethod, {"apply", 5, JS_ATTR_DONTENUM, "apply", Jsb_FunctionApply, 2, 0}};
const JsNativeMethod CALL_ROW = {Js_MaterialiseMethod, {"call", 4, JS_ATTR_DONTENUM, "call", Jsb_FunctionCall, 1, 0}};

bool Callable(JsContext* context, JsObjectHandle object) {
  const JsObject* record = Js_ObjectRecord(context->runtime, object);
  return record && record->hooks && record->hooks->call;
}

// The holder decides which global stands in for a missing this; a function that names none falls
// back to the context's owner.
JsObjectHandle HolderOf(JsContext* context, JsObjectHandle function) {
  JsObjectHandle holder = (JsObjectHandle)Js_GetObjectPrivate2(context->runtime, function);
  return holder ? holder : Js_GetContextOwnerWord(context);
}

// Calls this with argument 0 as its this and the rest as its arguments (the call of call and apply).
int32_t CallWithThisArgument(JsContext* context, JsObjectHandle target, JsObjectHandle function,
                             JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  const int32_t count = CountOf(stack);
  // Slot 0 must exist even without arguments, since the call's result is delivered there.
  if (count == 0 && Js_PushValues(stack, &UNDEFINED, 1) < 0) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue thisArg = *Slot(stack, 0);
  // For f.call(a, b, c) the stack holds three values: a is the this, and the top two are the
  // arguments passed on.
  const int32_t callArgCount = count > 0 ? count - 1 : 0;
  JsObject* f = Js_ObjectRecord(runtime, target);
  if (thisArg.tag == JS_TAG_OBJECT && thisArg.w2 && f && f->hooks &&
      f->hooks->call == Js_ToClassSlot(Js_CallScriptFunction)) {
    // An object this and a script function: entered straight through their records, as the class's
    // call hook would with a call's frame kind. The new frame takes its reference on this before
    // anything allocates, so the reference Js_ToObject would lend for the call is not needed.
    stack->callArgCount = callArgCount;
    stack->calleeSlotCount = 1;
    stack->resultSlot = 0;
    // Marks the call as made, so that the native's next run collects the result instead of calling
    // again. It has to be set before the script is entered.
    context->frame.kindData[0] = 1;
    context->frame.flags &= ~JS_FRAMEF_KIND_WORDS_CLEAR;
    context->nextFrameKind = JS_FRAME_CALL;
    Js_CallScriptRecords(context, thisArg.w2, Js_ObjectRecord(runtime, thisArg.w2), target, f, stack);
    return 0;
  }
  JsObjectHandle thisObject;
  if (thisArg.tag == JS_TAG_UNDEFINED || thisArg.tag == JS_TAG_NULL) {
    thisObject = Js_GetHolderGlobal(runtime, HolderOf(context, function));
    // Matches the reference that comes with Js_ToObject's answer, so one release after the call
    // serves both branches.
    Js_AddObjectRef(runtime, thisObject, 1);
  } else {
    thisObject = Js_ToObject(context, HolderOf(context, function), JS_LEVEL_SCRIPT, &thisArg);
    if (!thisObject) return 0;
  }
  stack->callArgCount = callArgCount;
  stack->calleeSlotCount = 1;
  stack->resultSlot = 0;
  context->frame.kindData[0] = 1;
  context->frame.flags &= ~JS_FRAMEF_KIND_WORDS_CLEAR;
  Js_InvokeCallHook(context, thisObject, target, stack);
  Js_AddObjectRef(runtime, thisObject, -1);
  return 0;
}

void ReturnCallResult(JsContext* context, JsValueStack* stack) {
  JsValue v = *Slot(stack, 0);
  // The result's reference passes to the context: the stack slot no longer holds it.
  *Slot(stack, 0) = UNDEFINED;
  Js_ReturnValue(context, &v);
}

}  // namespace

const JsNativeMethod* const Jsb_FunctionMethodRows[3] = {&TO_STRING_ROW, &APPLY_ROW, &CALL_ROW};
const JsCtorSpec Jsb_FunctionCtorSpec = {"Function", 8, JS_ATTR_DONTENUM, "Function", Jsb_FunctionConstructor, 1, 0};

int32_t Jsb_DefineFunctionMethods(JsContext* context, JsObjectHandle object, JsObjectHandle holder) {
  return Js_DefineMethods(context, object, holder, Jsb_FunctionMethodRows, 3);
}

int32_t Jsb_FunctionCall(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  // Here thisObject is the function to be called. This test comes before the others because slot 0
  // now holds a result and no longer the this argument.
  if (context->frame.kindData[0] == 1) {
    ReturnCallResult(context, stack);
    return 0;
  }
  if (!Callable(context, thisObject)) {
    Js_ThrowBadThis(context, Js_GetClassName(context->runtime, thisObject));
    return 0;
  }
  return CallWithThisArgument(context, thisObject, function, stack);
}

namespace {

// apply's first step: the callee checked, the list's values pushed, the call made.
[[gnu::noinline]] int32_t StartApply(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                                     JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  if (!Callable(context, thisObject)) {
    Js_ThrowBadThis(context, Js_GetClassName(runtime, thisObject));
    return 0;
  }
  // Brings the stack to exactly the this argument and the list: missing ones become undefined and
  // extra ones are dropped.
  if (CountOf(stack) != 2 && !Js_EnsureArgCount(stack, 2)) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue list = *Slot(stack, 1);
  if (list.tag == JS_TAG_UNDEFINED || list.tag == JS_TAG_NULL) {
    Js_PopValues(stack, 1);
    return CallWithThisArgument(context, thisObject, function, stack);
  }
  // The list's record gives both its class and whether it is an arguments object.
  JsObject* listRecord = list.tag == JS_TAG_OBJECT ? Js_ObjectRecord(runtime, list.w2) : nullptr;
  const JsClassHooks* hooks = listRecord ? listRecord->hooks : nullptr;
  if (!hooks || (hooks->classId != JS_CLASS_ARRAY && hooks != &Js_ArgumentsClass)) {
    Js_ThrowApplyNotArray(context);
    return 0;
  }
  JsObjectHandle array = list.w2;
  // Once popped, the list is no longer reachable through this stack, and reading its length and
  // elements may allocate. This reference keeps it alive until they are pushed.
  listRecord->refCount++;
  Js_PopValues(stack, 1);
  if (hooks->classId != JS_CLASS_ARRAY) {
    const int32_t pushed = Js_PushArgumentsValues(context, array, stack);
    Js_AddObjectRef(runtime, array, -1);
    return pushed ? CallWithThisArgument(context, thisObject, function, stack) : 0;
  }
  JsValue lengthValue;
  Js_LookupProperty(context, array, runtime->atoms.length, 0, &lengthValue);
  const uint32_t length = Js_ToUint32(&lengthValue, context->environment);
  // Reading the length may have raised; then no element is read and no call is made.
  bool ok = !(context->flags & JS_CTX_STOP_MASK);
  for (uint32_t i = 0; ok && i < length; i++) {
    JsValue element;
    Js_GetIndexProperty(context, array, i, &element);
    // Elements go on top of the this argument, so a list of 3 leaves 4 values and
    // CallWithThisArgument passes on 3. A stopped context or a failed push ends the loop.
    ok = !(context->flags & JS_CTX_STOP_MASK) && Js_PushValue(context, stack, &element) >= 0;
  }
  Js_AddObjectRef(runtime, array, -1);
  if (!ok) return 0;
  return CallWithThisArgument(context, thisObject, function, stack);
}

}  // namespace

int32_t Jsb_FunctionApply(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                          JsValueStack* stack) {
  // The step after the call hands its result back; kept apart from the first step so that it saves
  // none of that step's registers.
  if (context->frame.kindData[0] == 1) {
    ReturnCallResult(context, stack);
    return 0;
  }
  return StartApply(context, thisObject, function, stack);
}

int32_t Jsb_FunctionToString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  JsRuntime* runtime = context->runtime;
  MemHandle code = Js_GetFunctionCode(runtime, thisObject);
  JsString text = 0;
  if (code) {
    text = Jsc_FunctionSource(code);
  } else if (Js_GetObjectClass(runtime, thisObject) &&
             Js_GetObjectClass(runtime, thisObject)->classId == JS_CLASS_NATIVE_FUNCTION) {
    const JsCtorSpec* row = Js_GetFunctionRow(runtime, thisObject);
    const char* name = row && row->functionName ? row->functionName : "";
    // For a row named apply the finished text is "function apply() { [native code] }"; a row
    // without a name leaves that place empty.
    text = Js_NewStringConcat("function ", 9, name, (int32_t)strlen(name));
    // The tail as a string of its own: the head's bytes lie in a block that a new string may move.
    JsString tail = text ? Js_NewString("() { [native code] }", 20) : 0;
    JsString full = tail ? Js_ConcatStrings(text, tail) : 0;
    // The joined string does not use up its parts, so both are released here. A failure at any
    // step leaves text 0, which is reported below.
    if (tail) Js_AddStringRef(tail, -1);
    if (text) Js_AddStringRef(text, -1);
    text = full;
  } else {
    Js_ThrowBadThis(context, Js_GetClassName(runtime, thisObject));
    return 0;
  }
  if (!text) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnString(context, text);
  return 0;
}

int32_t Jsb_FunctionConstructor(JsContext* context, JsObjectHandle, JsObjectHandle function, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  const int32_t n = CountOf(stack);
  int64_t parameterLength = 0;
  // All but the last argument are parameter texts. Every conversion is done before the buffers are
  // allocated, so a run that ends early for a pending valueOf or toString leaves no buffer behind.
  for (int32_t i = 0; i + 1 < n; i++) {
    JsString s = Js_ArgToString(context, stack, i);
    if (!s) return 0;
    // One comma goes before each text but the first: "a" and "b" give 1 + 2 = 3, the length of
    // "a,b".
    parameterLength += Js_GetStringLength(s) + (i ? 1 : 0);
  }
  JsString body = n > 0 ? Js_ArgToString(context, stack, n - 1) : 0;
  if (n > 0 && !body) return 0;
  const int32_t bodyLength = body ? Js_GetStringLength(body) : 0;
  // The sum is kept in 64 bits so that it cannot wrap; the bound then makes the cast and the extra
  // byte below fit in 32 bits.
  if (parameterLength > INT32_MAX / 2) {
    Js_SetErrorState(context);
    return 0;
  }
  // The texts are copied out: compiling allocates, and string blocks move.
  char* parameters = (char*)Mem_Alloc((int32_t)parameterLength + 1);
  char* text = (char*)Mem_Alloc(bodyLength + 1);
  if (!parameters || !text) {
    if (parameters) Mem_Free(parameters);
    if (text) Mem_Free(text);
    Js_SetErrorState(context);
    return 0;
  }
  int32_t at = 0;
  for (int32_t i = 0; i + 1 < n; i++) {
    // The first loop left a string in each of these slots, so the handle can be read without
    // converting again.
    JsString s = (JsString)Slot(stack, i)->w1;
    if (i) parameters[at++] = ',';
    memcpy(parameters + at, Js_GetStringChars(s), (size_t)Js_GetStringLength(s));
    at += Js_GetStringLength(s);
  }
  if (body) memcpy(text, Js_GetStringChars(body), (size_t)bodyLength);
  JsObjectHandle made = Js_CompileToFunction(context, HolderOf(context, function), JS_LEVEL_SCRIPT, 0, parameters,
                                             at, text, bodyLength, 1, JSC_KIND_FUNCTION, 0);
  Mem_Free(parameters);
  Mem_Free(text);
  if (!made) {
    // A compile that raised has already set its own state; only a failure without one becomes the
    // general error state.
    if (!(context->flags & JS_CTX_STOP_MASK)) Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnObject(context, made);
  // The stored result holds its own reference, so the one that came from compiling is given up.
  Js_AddObjectRef(runtime, made, -1);
  return 0;
}
