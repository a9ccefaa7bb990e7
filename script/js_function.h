// Function objects and the native call protocol: the script and native function classes with their
// call, construct and has-instance hooks, how a call builds its frame, the Function built-ins, and
// the contract every native implementation follows to read its arguments and deliver its result.
//
// A native implementation is called as impl(context, this, function, stack): the stack's values 0 ..
// count - 1 are copies of the arguments. It ends the call with exactly one return function (the last
// thing it does with the stack), or raises an error and returns, or returns without either and is
// called again from the start (a conversion or a call it started is pending; progress lives in the
// frame's slots 0-3, Js_GetContextSlot / Js_SetContextSlot, slot 0 being 0 on the first call).
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "script/js_class.h"
#include "script/js_engine_seams.h"
#include "script/js_string.h"
#include "script/js_value.h"

struct JsRuntime;
struct JsContext;
struct JsObject;
struct JsEnvironment;

// ---- Function objects ----
extern const JsClassHooks Js_ScriptFunctionClass;
extern const JsClassHooks Js_NativeFunctionClass;
// The lazy "prototype" record of functions: a plain object with "constructor" made on first read.
extern const JsLazyRecord Js_FunctionPrototypeRecord;

// Js_NewScriptFunction and Js_NewFunction are declared in js_engine_seams.h.
// Js_NewFunction's native function, which is a constructor only when constructor is true: a built-in
// method has no "prototype", and new on it throws a TypeError.
JsObjectHandle Js_NewNativeFunction(JsContext* context, JsObjectHandle holder, int32_t level,
                                    JsObjectHandle prototype, MemHandle scope, const JsCtorSpec* rowTail,
                                    intptr_t privateWord, bool constructor);
JsObjectHandle Js_NewFunctionProtoObject(JsContext* context, JsObjectHandle holder, int32_t level);
// An Object-class object with the environment's Object.prototype (the factory behind lazy prototypes).
JsObjectHandle Js_NewPlainPrototype(JsContext* context, JsObjectHandle holder, int32_t level, const void* record);
JsObjectHandle Js_NewObjectForConstructor(JsContext* context, JsObjectHandle holder, int32_t level,
                                          JsObjectHandle constructor);
// The same, *made getting the new record when the constructor's prototype was read in place (nothing
// ran after the allocation; valid until the next one), else nullptr.
JsObjectHandle Js_NewObjectRecordForConstructor(JsContext* context, JsObjectHandle holder, int32_t level,
                                                JsObjectHandle constructor, JsObject** made);
JsObjectHandle Js_LoadPrecompiledFunction(JsContext* context, JsObjectHandle holder, int32_t level, MemHandle scope,
                                          const uint8_t* data, int32_t length, int32_t codeKind, int32_t codeFlags);
uint32_t Js_GetFunctionCodeFlags(JsRuntime* runtime, JsObjectHandle object);
// The code block of a script function (no reference added), or 0.
MemHandle Js_GetFunctionCode(JsRuntime* runtime, JsObjectHandle object);
// The row tail of a native function, or null.
const JsCtorSpec* Js_GetFunctionRow(JsRuntime* runtime, JsObjectHandle object);

// ---- Invoking hooks ----
// Js_InvokeCallHook and Js_PrepareCall are declared in js_engine_seams.h.
int32_t Js_CallFunctionObject(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                              JsValueStack* stack, void* cursor);
int32_t Js_ConstructFunctionObject(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                                   JsValueStack* stack, void* cursor);
int32_t Js_InvokeHasInstance(JsContext* context, JsObjectHandle function, const JsValue* value);

// ---- Hooks of the two function classes ----
int32_t Js_CallScriptFunction(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                              JsValueStack* caller);
// Js_CallScriptFunction for a caller that has the records of this and the function at hand (resolved
// since the last allocation): either may be null, to be resolved here.
int32_t Js_CallScriptRecords(JsContext* context, JsObjectHandle thisObject, JsObject* thisRecord,
                             JsObjectHandle function, JsObject* functionRecord, JsValueStack* caller);
int32_t Js_ConstructScript(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                           JsValueStack* caller);
// Js_ConstructScript for a caller that has the function's record at hand (resolved since the last
// allocation).
int32_t Js_ConstructScriptRecord(JsContext* context, JsObjectHandle function, const JsObject* functionRecord,
                                 JsValueStack* caller);
int32_t Js_CallNative(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* caller);
int32_t Js_ConstructNative(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                           JsValueStack* caller);
int32_t Js_HasInstance(JsContext* context, JsObjectHandle function, const JsValue* value);
// Js_HasInstance's answer where it calls nothing and throws nothing, for a function of the function
// classes: 0 for a value that is no object, else whether its chain holds the function's own live
// plain "prototype" object; -1 for anything else (another class, a "prototype" that needs the
// lookup), which the general path answers. Allocates nothing.
int32_t Js_PeekHasInstance(JsRuntime* runtime, JsObjectHandle function, const JsValue* value);
int32_t Js_FunctionGetProperty(JsContext* context, JsObjectHandle object, JsAtomRef atom, int32_t flags,
                               JsValue* out);
int32_t Js_NativeFunctionGetProperty(JsContext* context, JsObjectHandle object, JsAtomRef atom, int32_t flags,
                                     JsValue* out);
int32_t Js_FunctionHasProperty(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t zero);
void Js_FinalizeFunction(JsRuntime* runtime, JsObjectHandle object);
void Js_MarkScriptFunction(JsRuntime* runtime, JsObjectHandle object);
void Js_MarkNativeFunction(JsRuntime* runtime, JsObjectHandle object);

// Hook calling conventions (the class record keeps them as untyped slots).
typedef int32_t (*JsCallHook)(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                              JsValueStack* caller);
typedef int32_t (*JsHasInstanceHook)(JsContext* context, JsObjectHandle function, const JsValue* value);
// Between a typed hook and its untyped class slot (through the generic function type, which the
// compilers accept for such casts).
template <typename F>
inline JsClassSlotFn Js_ToClassSlot(F f) {
  return reinterpret_cast<JsClassSlotFn>(reinterpret_cast<void (*)()>(f));
}
template <typename F>
inline F Js_FromClassSlot(JsClassSlotFn slot) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(slot));
}

// ---- Function built-ins ----
int32_t Jsb_FunctionConstructor(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                                JsValueStack* stack);
int32_t Jsb_FunctionToString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                             JsValueStack* stack);
int32_t Jsb_FunctionCall(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                         JsValueStack* stack);
int32_t Jsb_FunctionApply(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                          JsValueStack* stack);
// The Function.prototype rows ("toString", "apply", "call") and the constructor's row tail.
extern const JsNativeMethod* const Jsb_FunctionMethodRows[3];
extern const JsCtorSpec Jsb_FunctionCtorSpec;
int32_t Jsb_DefineFunctionMethods(JsContext* context, JsObjectHandle object, JsObjectHandle holder);

// ---- Return functions: each stores the result and ends the native frame (completion mode 3) ----
// A string's reference passes from the caller to the result (a native returning one of its own stack
// values clears that slot first); an object gains a reference. After a raise the result is dropped
// and the raise is delivered.
void Js_ReturnValue(JsContext* context, const JsValue* value);
void Js_ReturnBoolean(JsContext* context, int32_t b);
void Js_ReturnObject(JsContext* context, JsObjectHandle object);
void Js_ReturnString(JsContext* context, JsString string);
int32_t Js_ReturnNewString(JsContext* context, const void* bytes, int32_t length);
void Js_ReturnUndefined(JsContext* context);
void Js_ReturnNull(JsContext* context);
void Js_ReturnNaN(JsContext* context);
void Js_ReturnInt(JsContext* context, int32_t i);

// ---- Arguments and the value stack (i counts from the frame's base) ----
void Js_GetArg(const JsValueStack* stack, int32_t i, JsValue* out);
const JsValue* Js_GetArgPtr(const JsValueStack* stack, int32_t i);
// True when argument i is absent or undefined as the caller gave it (not an object whose
// conversion gave undefined): the arguments for which a method takes its own default.
bool Js_ArgMissing(const JsValueStack* stack, int32_t i);
JsValue* Js_ArgLock(const JsValueStack* stack, int32_t i);
void Js_ArgUnlock(const JsValueStack* stack, int32_t i);
void Js_SetArg(const JsValueStack* stack, int32_t i, const JsValue* value);
int32_t Js_EnsureArgCount(JsValueStack* stack, int32_t n);
JsString Js_ArgToString(JsContext* context, JsValueStack* stack, int32_t i);
JsString Js_ArgToStringOr(JsContext* context, JsValueStack* stack, int32_t i, const char* text, int32_t length);
JsString Js_ArgToStringDefault(JsContext* context, JsValueStack* stack, int32_t i, const char* text,
                               int32_t length);
int32_t Js_ArgToNumber(JsContext* context, JsValueStack* stack, int32_t i, JsValue* out);
int32_t Js_ArgToNumberOr(JsContext* context, JsValueStack* stack, int32_t i, JsValue* value);
int32_t Js_ArgToNumberDefault(JsContext* context, JsValueStack* stack, int32_t i, JsValue* value);
int32_t Js_ArgToBoolean(const JsValueStack* stack, int32_t i);
int32_t Js_PushValue(JsContext* context, JsValueStack* stack, const JsValue* value);
int32_t Js_PushStringRef(JsValueStack* stack, JsString string);
int32_t Js_PushNewString(JsValueStack* stack, const void* bytes, int32_t length);
void Js_PopValue(JsValueStack* stack);
// Pops n values (at most those the view holds), releasing what they hold. Inline: the interpreter
// pops after nearly every instruction.
inline void Js_PopValues(JsValueStack* stack, int32_t n) {
  for (; n > 0 && stack->top > stack->base; n--) {
    stack->top--;
    // Only strings and references hold something; the array is read afresh after each release.
    const JsValue v = ((const JsValue*)stack->block->block)[stack->top];
    if (v.tag == JS_TAG_STRING || v.tag == JS_TAG_LEFTID) Js_ReleaseValue(&v);
  }
}
int32_t Js_PopBoolean(JsValueStack* stack);
// The rest of Js_PopCallValues from the first value that needs a release (top: one past it).
void Js_PopCountedCallValues(JsValueStack* stack, int32_t top, int32_t stop);
// The pop of Js_PopCallValues: the values from index from (one past the first to go) down to stop
// leave the view, which keeps stop as its top. The name a method call's reference holds (an atom
// that stays interned elsewhere, nearly always) and a string that something else holds too only lose
// their count here; a last reference goes the ordinary way. Numbers, booleans and objects (the stack
// holds no count for them) need nothing; the values are read where they lie, and only a last
// reference leaves this loop for the one that releases.
[[gnu::always_inline]] inline void Js_PopValuesDownTo(JsValueStack* stack, int32_t from, int32_t stop) {
  const JsValue* values = (const JsValue*)stack->block->block;
  const JsValue* const end = values + stop;
  const JsValue* p = values + from;
  // A string and a name differ from each other in one tag bit: one test picks out both.
  static_assert(((JS_TAG_LEFTID - JS_TAG_STRING) & (JS_TAG_LEFTID - JS_TAG_STRING - 1)) == 0);
  while (p > end) {
    const JsValue& v = p[-1];
    if (((v.tag - JS_TAG_STRING) & ~(intptr_t)(JS_TAG_LEFTID - JS_TAG_STRING)) == 0) {
      if (v.tag == JS_TAG_LEFTID && v.w2) {
        AtomHeader* h = static_cast<AtomHeader*>(((Atom)v.w2)->block);
        if (h->references <= 1) break;
        h->references--;
      } else if (v.tag == JS_TAG_STRING) {
        JsStringHeader* h = static_cast<JsStringHeader*>(((JsString)v.w1)->block);
        if (h->refCount <= 1) break;
        h->refCount--;
      } else {
        break;
      }
    }
    p--;
  }
  if (p > end) {
    Js_PopCountedCallValues(stack, (int32_t)(p - values), stop);
    return;
  }
  stack->top = stop;
}
// The first index a finished call's pop keeps: its callee slots above the first and its arguments go
// (those the view holds).
[[gnu::always_inline]] inline int32_t Js_CallValuesStop(const JsValueStack* stack) {
  const int32_t count = stack->callArgCount + stack->calleeSlotCount - 1;
  if (count <= 0) return stack->top;
  return stack->top - count > stack->base ? stack->top - count : stack->base;
}
// Pops a finished call's callee slots above the first and its arguments, as Js_PopValues would (see
// Js_PopValuesDownTo).
[[gnu::always_inline]] inline void Js_PopCallValues(JsValueStack* stack) {
  const int32_t stop = Js_CallValuesStop(stack);
  if (stop < stack->top) Js_PopValuesDownTo(stack, stack->top, stop);
}
// Js_PopCallValues when the values of the finished call's own view still lie right above the view's
// top, up to from: they go first, the same way.
[[gnu::always_inline]] inline void Js_PopCallValuesFrom(JsValueStack* stack, int32_t from) {
  Js_PopValuesDownTo(stack, from, Js_CallValuesStop(stack));
}
int32_t Js_InitStackView(JsValueStack* stack, MemHandle block, const JsValueStack* caller);
int32_t Js_CopyCallArguments(JsContext* context, JsValueStack* stack, const JsValueStack* caller);
// Js_CopyCallArguments past its common case: each argument pushed as Js_PushValue pushes it.
int32_t Js_PushCallArguments(JsContext* context, JsValueStack* stack, const JsValueStack* caller);
// Js_CopyCallArguments in line (a native call passes here every time): a view over the caller's value
// array with room for them all gets each argument copied straight from the caller's place (copying a
// value allocates nothing, so the array stays where it is).
[[gnu::always_inline]] inline int32_t Js_CopyCallArgumentsInline(JsContext* context, JsValueStack* stack,
                                                                 const JsValueStack* caller) {
  const int32_t n = caller->callArgCount > 0 ? caller->callArgCount : 0;
  JsValueStackHeader* header = (JsValueStackHeader*)stack->block->block;
  if (stack->block != caller->block || stack->elementSize != (int32_t)sizeof(JsValue) ||
      (intptr_t)(stack->top + n) * (intptr_t)sizeof(JsValue) > header->capacity)
    return Js_PushCallArguments(context, stack, caller);
  JsValue* values = (JsValue*)header;
  const JsValue* from = values + caller->top - n;
  JsValue* to = values + stack->top;
  for (int32_t i = 0; i < n; i++) Js_CopyValue(&from[i], &to[i]);
  stack->top += n;
  return 1;
}
// The object-to-primitive protocol for the value at i: 0 done, -1 pending or failed, -6 no memory,
// -8 both attempts produced objects; other answers of the class's default-value hook pass on.
int32_t Js_ConvertStackValue(JsContext* context, JsObjectHandle object, JsValueStack* stack, int32_t i,
                             int32_t hint);
// 1 when the value at i is not an object; otherwise starts the conversion and gives 0.
int32_t Js_ConvertOperand(JsContext* context, JsValueStack* stack, int32_t i, int32_t hint);

// ---- Environment and handle words ----
JsObjectHandle Js_GetHostSlot(JsEnvironment* env, int32_t i);
void Js_SetHostSlot(JsEnvironment* env, int32_t i, JsObjectHandle object);
JsObjectHandle Js_GetHolderGlobal(JsRuntime* runtime, JsObjectHandle holder);
JsEnvironment* Js_GetHolderEnvironment(JsRuntime* runtime, JsObjectHandle holder);
intptr_t Js_GetPrivateWord1(JsRuntime* runtime, JsObjectHandle holder);
intptr_t Js_GetPrivateWord2(JsRuntime* runtime, JsObjectHandle holder);
intptr_t Js_GetObjectPrivate(JsRuntime* runtime, JsObjectHandle object);
intptr_t Js_GetObjectPrivateEx(JsRuntime* runtime, JsObjectHandle object);
intptr_t Js_GetObjectPrivate2(JsRuntime* runtime, JsObjectHandle object);
const char* Js_DefaultClassName(JsRuntime* runtime, JsObjectHandle object);
intptr_t Js_StubReturnOne();
