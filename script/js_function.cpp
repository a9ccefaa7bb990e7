// Function objects: the script and native function classes, how calls build their frames, the
// has-instance test and the hook invokers.
#include "script/js_function.h"

#include "script/js_activation.h"
#include "script/js_code.h"
#include "script/js_error.h"
#include "script/js_interp.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_script_call.h"
#include "script/js_string.h"

namespace {

const char* FunctionClassName(JsRuntime*, JsObjectHandle) { return "Function"; }
const char* FunctionTypeof(JsRuntime*, JsObjectHandle, int32_t* length) {
  if (length) *length = 8;
  return "function";
}

const JsValue UNDEFINED = {JS_TAG_UNDEFINED, 0, 0, 0};

int32_t ReturnNothing(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  Js_ReturnUndefined(context);
  return 0;
}
const JsCtorSpec FUNCTION_PROTO_ROW = {"", 0, 0, "", ReturnNothing, 0, 0};

// function is new and has no properties yet: its two are added without a search (a built-in method
// gets only its length, prototypeAttributes 0).
int32_t MakeFunctionProperties(JsContext* context, JsObjectHandle function, JsObjectHandle holder,
                               JsObjectHandle prototype, int32_t length, uint32_t prototypeAttributes) {
  JsRuntime* runtime = context->runtime;
  JsValue v;
  Js_SetInt(&v, length);
  if (!Js_PutNewProperty(context, function, runtime->atoms.length, &v, 7)) return 0;
  if (!prototypeAttributes) return 1;
  if (prototype) {
    JsValue p, f;
    Js_MakeObjectValue(&p, runtime, prototype);
    Js_MakeObjectValue(&f, runtime, function);
    return Js_PutNewProperty(context, function, runtime->atoms.prototype, &p, prototypeAttributes) &&
           Js_DefaultPutProperty(context, prototype, runtime->atoms.constructor, &f, JS_ATTR_DONTENUM);
  }
  JsValue delay = {JS_TAG_DELAY_OBJECT, (intptr_t)runtime, holder, (intptr_t)&Js_FunctionPrototypeRecord};
  return Js_PutNewProperty(context, function, runtime->atoms.prototype, &delay, prototypeAttributes);
}

typedef int32_t (*CallHookFn)(JsContext*, JsObjectHandle, JsObjectHandle, JsValueStack*);

int32_t Construct(JsContext* context, JsObjectHandle function, JsValueStack* caller, CallHookFn call) {
  // The holder is read from the function's record in place.
  JsRuntime* runtime = context->runtime;
  const JsObjectHandle holder = Js_ObjectValueW2(Js_ObjectRecord(runtime, function));
  JsObjectHandle object = Js_NewObjectForConstructor(context, holder, JS_LEVEL_SCRIPT, function);
  if (!object) return 0;
  int32_t r = call(context, object, function, caller);
  Js_AddObjectRef(runtime, object, -1);
  return r;
}

int32_t InvokeWithKind(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack,
                       int32_t kind) {
  const JsClassHooks* hooks = Js_GetObjectClass(context->runtime, function);
  JsClassSlotFn slot = hooks ? (kind == JS_FRAME_CONSTRUCT ? hooks->construct : hooks->call) : nullptr;
  if (!slot) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  context->nextFrameKind = kind;
  return Js_FromClassSlot<JsCallHook>(slot)(context, thisObject, function, stack);
}

}  // namespace

const JsLazyRecord Js_FunctionPrototypeRecord = {Js_MaterialisePrototype, Js_NewPlainPrototype};

// ---- Function objects ----

JsObjectHandle Js_NewScriptFunction(JsContext* context, JsObjectHandle holder, int32_t level, MemHandle code,
                                    MemHandle scope) {
  JsRuntime* runtime = context->runtime;
  JsEnvironment* env = Js_GetHolderEnvironment(runtime, holder);
  if (!scope) {
    scope = Js_NewIdListNode(env ? env->globalObject : 0, 0);
    if (!scope) {
      Js_SetErrorState(context);
      return 0;
    }
  } else {
    Js_AddIdListRef(scope, 1);
  }
  JsObjectHandle function = Js_NewObject(context, level);
  if (!function) {
    Js_ReleaseIdList(&scope);
    return 0;
  }
  Js_SetObjectClass(runtime, function, &Js_ScriptFunctionClass);
  if (env && env->prototypes[1]) Js_SetObjectProto(runtime, function, env->prototypes[1]);
  Jsc_AddCodeRef(code, 1);
  JsValue inner = {JS_TAG_FUNCTION, (intptr_t)code, holder, 0};
  Js_SetObjectValue(runtime, function, &inner);
  Js_SetObjectScope(runtime, function, scope);
  const int32_t parameters = ((const JsCodeBlock*)code->block)->parameters.count;
  if (!MakeFunctionProperties(context, function, holder, 0, parameters, JS_ATTR_PERMANENT)) {
    Js_AddObjectRef(runtime, function, -1);
    return 0;
  }
  return function;
}

JsObjectHandle Js_NewFunction(JsContext* context, JsObjectHandle holder, int32_t level, JsObjectHandle prototype,
                              MemHandle scope, const JsCtorSpec* rowTail, intptr_t privateWord) {
  return Js_NewNativeFunction(context, holder, level, prototype, scope, rowTail, privateWord, true);
}

JsObjectHandle Js_NewNativeFunction(JsContext* context, JsObjectHandle holder, int32_t level,
                                    JsObjectHandle prototype, MemHandle scope, const JsCtorSpec* rowTail,
                                    intptr_t privateWord, bool constructor) {
  JsRuntime* runtime = context->runtime;
  JsEnvironment* env = Js_GetHolderEnvironment(runtime, holder);
  JsObjectHandle function = Js_NewObject(context, level);
  if (!function) return 0;
  Js_SetObjectClass(runtime, function, &Js_NativeFunctionClass);
  if (!constructor) Js_ObjectRecord(runtime, function)->flags |= JS_OBJ_NOT_CONSTRUCTOR;
  if (env) {
    JsObjectHandle proto = env->prototypes[1];
    if (rowTail == &FUNCTION_PROTO_ROW || !proto) proto = env->prototypes[0];
    if (proto) Js_SetObjectProto(runtime, function, proto);
  }
  JsValue inner = {JS_TAG_NATIVE_FUNCTION, privateWord, holder, (intptr_t)rowTail};
  // A private word that is an address takes a side block, which can fail.
  if (!Js_SetObjectValue(runtime, function, &inner)) {
    Js_AddObjectRef(runtime, function, -1);
    Js_SetErrorState(context);
    return 0;
  }
  if (scope) {
    Js_AddIdListRef(scope, 1);
    Js_SetObjectScope(runtime, function, scope);
  }
  if (!MakeFunctionProperties(context, function, holder, prototype, (int32_t)rowTail->argCount, constructor ? 7 : 0)) {
    Js_AddObjectRef(runtime, function, -1);
    return 0;
  }
  return function;
}

JsObjectHandle Js_NewFunctionProtoObject(JsContext* context, JsObjectHandle holder, int32_t level) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle function = Js_NewObject(context, level);
  if (!function) return 0;
  Js_SetObjectClass(runtime, function, &Js_NativeFunctionClass);
  JsEnvironment* env = Js_GetHolderEnvironment(runtime, holder);
  if (env && env->prototypes[0]) Js_SetObjectProto(runtime, function, env->prototypes[0]);
  JsValue inner = {JS_TAG_NATIVE_FUNCTION, 0, holder, (intptr_t)&FUNCTION_PROTO_ROW};
  Js_SetObjectValue(runtime, function, &inner);
  JsValue v;
  Js_SetInt(&v, 0);
  if (!Js_DefaultPutProperty(context, function, runtime->atoms.length, &v, 7)) {
    Js_AddObjectRef(runtime, function, -1);
    return 0;
  }
  return function;
}

// Reads a function's "prototype" as the lookup gives it, for construction and instanceof. A
// function's own plain prototype object (its classes read their entries by default for this name)
// is taken from the entry in place; anything else (a lazy, accessor or missing entry) takes the
// lookup. False when the lookup stopped the context.
// The in-place part: a function's stored "prototype" entry when it is live and holds an object, else
// nullptr for anything that needs the lookup. Allocates nothing.
static const JsPropertyEntry* PeekPrototypeEntry(JsRuntime* runtime, JsObjectHandle function) {
  JsObject* record = Js_ObjectRecord(runtime, function);
  const JsPropertyEntry* entry =
      record && (record->hooks == &Js_ScriptFunctionClass || record->hooks == &Js_NativeFunctionClass)
          ? Js_PeekPropertyEntry(&runtime->heap, record, function, runtime->atoms.prototype)
          : nullptr;
  return entry && !(entry->attributes & JS_ATTR_DELETED) && entry->value.tag == JS_TAG_OBJECT ? entry : nullptr;
}

static bool ReadPrototypeValue(JsContext* context, JsObjectHandle function, JsValue* proto) {
  JsRuntime* runtime = context->runtime;
  if (const JsPropertyEntry* entry = PeekPrototypeEntry(runtime, function)) {
    *proto = Js_EntryValue(runtime, entry);
    return true;
  }
  Js_LookupProperty(context, function, runtime->atoms.prototype, 0, proto);
  return !(context->flags & JS_CTX_STOP_MASK);
}

JsObjectHandle Js_NewPlainPrototype(JsContext* context, JsObjectHandle holder, int32_t level, const void*) {
  return Js_NewObjectLike(context, holder, level);
}

namespace {
[[gnu::always_inline]] inline JsObjectHandle NewObjectForConstructor(JsContext* context, JsObjectHandle holder,
                                                                     int32_t level, JsObjectHandle constructor,
                                                                     JsObject** made) {
  // A prototype stored in place is read before the object is made (the allocation changes no entry
  // of the constructor, which its caller holds), so that the new record gets it in the same write.
  const JsPropertyEntry* stored = PeekPrototypeEntry(context->runtime, constructor);
  const JsObjectHandle storedProto = stored ? Js_EntryValue(context->runtime, stored).w2 : 0;
  if (storedProto) {
    return made ? Js_NewObjectRecordWithProto(context, holder, level, storedProto, made)
                : Js_NewObjectLikeWithProto(context, holder, level, storedProto);
  }
  if (made) *made = nullptr;
  JsObjectHandle object = Js_NewObjectLike(context, holder, level);
  if (!object) return 0;
  JsRuntime* runtime = context->runtime;
  JsValue proto;
  ReadPrototypeValue(context, constructor, &proto);
  if (proto.tag == JS_TAG_OBJECT && proto.w2) Js_SetObjectProto(runtime, object, proto.w2);
  return object;
}
}  // namespace

JsObjectHandle Js_NewObjectForConstructor(JsContext* context, JsObjectHandle holder, int32_t level,
                                          JsObjectHandle constructor) {
  return NewObjectForConstructor(context, holder, level, constructor, nullptr);
}

JsObjectHandle Js_NewObjectRecordForConstructor(JsContext* context, JsObjectHandle holder, int32_t level,
                                                JsObjectHandle constructor, JsObject** made) {
  return NewObjectForConstructor(context, holder, level, constructor, made);
}

JsObjectHandle Js_LoadPrecompiledFunction(JsContext* context, JsObjectHandle holder, int32_t level, MemHandle scope,
                                          const uint8_t* data, int32_t length, int32_t codeKind, int32_t codeFlags) {
  MemHandle code = 0;
  if (Jsc_LoadPrecompiled(context, data, length, codeKind, codeFlags, &code) != 0) return 0;
  JsObjectHandle function = Js_NewScriptFunction(context, holder, level, code, scope);
  Jsc_AddCodeRef(code, -1);
  return function;
}

uint32_t Js_GetFunctionCodeFlags(JsRuntime* runtime, JsObjectHandle object) {
  MemHandle code = Js_GetFunctionCode(runtime, object);
  return code ? ((const JsCodeBlock*)code->block)->flags : 0;
}

MemHandle Js_GetFunctionCode(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  if (!o || o->hooks != &Js_ScriptFunctionClass || !Js_ObjectValueHasTag(o, JS_TAG_FUNCTION)) return nullptr;
  return (MemHandle)Js_ObjectValueW1(o);
}

const JsCtorSpec* Js_GetFunctionRow(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  if (!o || !Js_ObjectValueHasTag(o, JS_TAG_NATIVE_FUNCTION)) return nullptr;
  return (const JsCtorSpec*)Js_ObjectValueW3(o);
}

// ---- Invoking hooks ----

int32_t Js_InvokeCallHook(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                          JsValueStack* stack) {
  return InvokeWithKind(context, thisObject, function, stack, JS_FRAME_CALL);
}

int32_t Js_CallFunctionObject(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                              JsValueStack* stack, void*) {
  return InvokeWithKind(context, thisObject, function, stack, JS_FRAME_CALL);
}

int32_t Js_ConstructFunctionObject(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                                   JsValueStack* stack, void*) {
  return InvokeWithKind(context, thisObject, function, stack, JS_FRAME_CONSTRUCT);
}

int32_t Js_InvokeHasInstance(JsContext* context, JsObjectHandle function, const JsValue* value) {
  const JsClassHooks* hooks = Js_GetObjectClass(context->runtime, function);
  if (!hooks || !hooks->hasInstance) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  return Js_FromClassSlot<JsHasInstanceHook>(hooks->hasInstance)(context, function, value);
}

int32_t Js_PrepareCall(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function) {
  if (Js_InvokeCallHook(context, thisObject, function, &context->frame.stack)) return 1;
  Js_HandleException(context);
  return 0;
}

// ---- Call and construct hooks ----

int32_t Js_CallScriptFunction(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                              JsValueStack* caller) {
  return Js_CallScriptRecords(context, thisObject, nullptr, function, nullptr, caller);
}

int32_t Js_CallScriptRecords(JsContext* context, JsObjectHandle thisObject, JsObject* t, JsObjectHandle function,
                             JsObject* f, JsValueStack* caller) {
  // The frame's kind is the context's next frame kind, a call's when none is set.
  const int32_t frameKind = context->nextFrameKind >= 0 ? context->nextFrameKind : JS_FRAME_CALL;
  return Js_EnterScriptCall(context, thisObject, t, function, f, caller, frameKind);
}

int32_t Js_CallNative(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* caller) {
  JsRuntime* runtime = context->runtime;
  // A frame over the caller's stack (its kind from the context's next frame kind), written over the
  // current frame once that is saved (as Js_PushFrame would save it) rather than built aside and
  // copied in. The view is what Js_InitStackView makes over the caller's stack.
  const JsValueStackHeader* header = (const JsValueStackHeader*)context->valueBlock->block;
  const int32_t stackBase = caller ? caller->top : (int32_t)header->firstIndex;
  JsValueStack stack = {context->valueBlock, (int32_t)header->elementSize, stackBase, stackBase, -1, -1, 0, 0};
  const int32_t frameKind = context->nextFrameKind >= 0 ? context->nextFrameKind : JS_FRAME_CALL;
  context->nextFrameKind = -1;
  JsObject* f = Js_ObjectRecord(runtime, function);
  const JsCtorSpec* row = f && Js_ObjectValueHasTag(f, JS_TAG_NATIVE_FUNCTION) ? (const JsCtorSpec*)Js_ObjectValueW3(f) : nullptr;
  if (!row || !row->impl) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  // The frame's references to the function and this are taken while their records are at hand
  // (copying the arguments and saving the frame may allocate); a failure gives them back.
  f->refCount++;
  if (!Js_CopyCallArgumentsInline(context, &stack, caller)) {
    Js_AddObjectRef(runtime, function, -1);
    return 0;
  }
  uint32_t frameFlags = 0;
  JsObject* t = Js_ObjectRecord(runtime, thisObject);
  if (t) {
    if ((t->flags & JS_OBJ_TEMPORARY) && !(t->flags & JS_OBJ_PINNED_TEMP)) {
      t->flags |= JS_OBJ_PINNED_TEMP;
      frameFlags |= JS_FRAMEF_CACHED_WRAPPER;
    }
    t->refCount++;
  }
  // A caller whose kind words are all 0 leaves them so for the native's frame too.
  const bool kindWordsClear = (context->frame.flags & JS_FRAMEF_KIND_WORDS_CLEAR) != 0;
  if (context->frames.count >= JS_MAX_SAVED_FRAMES || !Js_SaveCurrentFrame(context)) {
    Js_SetErrorState(context);
    Js_PopValues(&stack, stack.top - stack.base);
    Js_AddObjectRef(runtime, function, -1);
    if (thisObject) {
      t = Js_ObjectRecord(runtime, thisObject);
      t->refCount--;
      if (frameFlags & JS_FRAMEF_CACHED_WRAPPER) t->flags &= (uint8_t)~JS_OBJ_PINNED_TEMP;
    }
    return 0;
  }
  JsFrame& frame = context->frame;
  frame.stack = stack;
  Js_StartCodeFrameHead(frame, 0, thisObject, nullptr, function, 0, nullptr);
  if (!kindWordsClear) Js_ClearFrameKindWords(frame);
  frame.stepFunction = row->impl;
  frame.ip = -1;
  // The native's own words (its context slots, its end hook) drop the flag when they are written.
  frame.flags = frameFlags | JS_FRAMEF_KIND_WORDS_CLEAR;
  frame.kind = frameKind;
  return 1;
}

int32_t Js_ConstructScript(JsContext* context, JsObjectHandle, JsObjectHandle function, JsValueStack* caller) {
  return Js_ConstructScriptRecord(context, function, Js_ObjectRecord(context->runtime, function), caller);
}

int32_t Js_ConstructScriptRecord(JsContext* context, JsObjectHandle function, const JsObject* f,
                                 JsValueStack* caller) {
  // What Construct does for a script function, its holder read from the record at hand; the new
  // object's allocation may move records, so the call resolves them again.
  JsObjectHandle object = Js_NewObjectForConstructor(context, Js_ObjectValueW2(f), JS_LEVEL_SCRIPT, function);
  if (!object) return 0;
  // The new object (made without the temporary flag) goes to the frame with the count its making
  // gave: the frame holds that one, and a failed call gives it back, as the call's own count and then
  // this one would go.
  const int32_t frameKind = context->nextFrameKind >= 0 ? context->nextFrameKind : JS_FRAME_CALL;
  return Js_EnterScriptCall(context, object, nullptr, function, nullptr, caller, frameKind, true);
}

int32_t Js_ConstructNative(JsContext* context, JsObjectHandle, JsObjectHandle function, JsValueStack* caller) {
  const JsObject* f = Js_ObjectRecord(context->runtime, function);
  if (f && (f->flags & JS_OBJ_NOT_CONSTRUCTOR)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  return Construct(context, function, caller, Js_CallNative);
}

// Whether proto is on the prototype chain of object (after object itself). The walk reads each
// record's link in place (it allocates nothing).
static int32_t InheritsFrom(JsRuntime* runtime, JsObjectHandle object, JsObjectHandle proto) {
  for (const JsObject* o = Js_ObjectRecord(runtime, object); o && o->proto; o = Js_ObjectRecord(runtime, o->proto))
    if (o->proto == proto) return 1;
  return 0;
}

int32_t Js_HasInstance(JsContext* context, JsObjectHandle function, const JsValue* value) {
  if (value->tag != JS_TAG_OBJECT) return 0;
  JsRuntime* runtime = context->runtime;
  JsValue proto;
  if (!ReadPrototypeValue(context, function, &proto)) return 0;
  if (proto.tag != JS_TAG_OBJECT) {
    Js_ThrowInstanceofNotObject(context, "prototype");
    return 0;
  }
  return InheritsFrom(runtime, value->w2, proto.w2);
}

int32_t Js_PeekHasInstance(JsRuntime* runtime, JsObjectHandle function, const JsValue* value) {
  JsObject* record = Js_ObjectRecord(runtime, function);
  if (!record || (record->hooks != &Js_ScriptFunctionClass && record->hooks != &Js_NativeFunctionClass)) return -1;
  if (value->tag != JS_TAG_OBJECT) return 0;
  // What PeekPrototypeEntry finds, through the record at hand.
  const JsPropertyEntry* entry = Js_PeekPropertyEntry(&runtime->heap, record, function, runtime->atoms.prototype);
  if (!entry || (entry->attributes & JS_ATTR_DELETED) || entry->value.tag != JS_TAG_OBJECT) return -1;
  return InheritsFrom(runtime, value->w2, Js_EntryValue(runtime, entry).w2);
}

// ---- Property hooks ----

int32_t Js_FunctionGetProperty(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out) {
  if (atom == context->runtime->atoms.arguments) {
    const JsFrame& frame = context->frame;
    // A call that runs without an activation is given one for its arguments object.
    if (frame.function == object && !frame.activation && !frame.stepFunction &&
        !Js_EnsureFrameActivation(context, context->frames.count)) {
      Js_SetTag(out, JS_TAG_UNDEFINED);
      return 1;
    }
    if (frame.function == object && frame.activation && !frame.stepFunction) {
      if (!Js_EnsureArgumentsEntry(context, frame.activation, object)) {
        if (context->state != JS_STATE_EXCEPTION) Js_SetErrorState(context);
        Js_SetTag(out, JS_TAG_UNDEFINED);
        return 1;
      }
      const JsClassHooks* hooks = Js_GetObjectClass(context->runtime, frame.activation);
      hooks->getProperty(context, frame.activation, atom, flags, out);
      return 1;
    }
    Js_SetTag(out, JS_TAG_NULL);
    return 1;
  }
  return Js_DefaultGetProperty(context, object, atom, flags, out);
}

int32_t Js_NativeFunctionGetProperty(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags,
                                     JsValue* out) {
  if (atom == context->runtime->atoms.arguments) {
    Js_SetTag(out, JS_TAG_NULL);
    return 1;
  }
  return Js_DefaultGetProperty(context, object, atom, flags, out);
}

int32_t Js_FunctionHasProperty(JsContext* context, JsObjectHandle object, Atom atom, intptr_t zero) {
  if (atom == context->runtime->atoms.arguments) return 1;
  return Js_DefaultHasProperty(context, object, atom, zero);
}

void Js_FinalizeFunction(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  if (!Js_ObjectValueHasTag(o, JS_TAG_FUNCTION)) return;
  MemHandle code = (MemHandle)Js_ObjectValueW1(o);
  Js_SetFittingObjectValue(o, UNDEFINED);
  if (code) Jsc_AddCodeRef(code, -1);
}

void Js_MarkScriptFunction(JsRuntime* runtime, JsObjectHandle object) {
  JsValue v;
  Js_GetObjectValue(runtime, object, &v);
  if (v.tag != JS_TAG_FUNCTION) return;
  if (v.w1) Jsc_MarkCodeObjects(runtime, (MemHandle)v.w1);
  if (v.w2) Js_GcMarkCell(runtime, v.w2);
}

void Js_MarkNativeFunction(JsRuntime* runtime, JsObjectHandle object) {
  JsValue v;
  Js_GetObjectValue(runtime, object, &v);
  if (v.tag == JS_TAG_NATIVE_FUNCTION && v.w2) Js_GcMarkCell(runtime, v.w2);
}

namespace {

JsClassHooks ScriptFunctionClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_SCRIPT_FUNCTION, FunctionClassName);
  h.typeofName = FunctionTypeof;
  h.getProperty = Js_FunctionGetProperty;
  h.hasProperty = Js_FunctionHasProperty;
  h.finalize = Js_FinalizeFunction;
  h.markReferences = Js_MarkScriptFunction;
  h.call = Js_ToClassSlot(Js_CallScriptFunction);
  h.construct = Js_ToClassSlot(Js_ConstructScript);
  h.hasInstance = Js_ToClassSlot(Js_HasInstance);
  return h;
}

JsClassHooks NativeFunctionClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_NATIVE_FUNCTION, FunctionClassName);
  h.typeofName = FunctionTypeof;
  h.getProperty = Js_NativeFunctionGetProperty;
  h.hasProperty = Js_FunctionHasProperty;
  h.markReferences = Js_MarkNativeFunction;
  h.call = Js_ToClassSlot(Js_CallNative);
  h.construct = Js_ToClassSlot(Js_ConstructNative);
  h.hasInstance = Js_ToClassSlot(Js_HasInstance);
  return h;
}

}  // namespace

// Initialised ahead of ordinary static initialisers, so that classes elsewhere may copy them in theirs.
__attribute__((init_priority(101))) const JsClassHooks Js_ScriptFunctionClass = ScriptFunctionClass();
__attribute__((init_priority(101))) const JsClassHooks Js_NativeFunctionClass = NativeFunctionClass();

// ---- Environment and handle words ----

JsObjectHandle Js_GetHostSlot(JsEnvironment* env, int32_t i) {
  return env && i >= 0 && i < 8 ? env->prototypes[i] : 0;
}

void Js_SetHostSlot(JsEnvironment* env, int32_t i, JsObjectHandle object) {
  if (env && i >= 0 && i < 8) env->prototypes[i] = object;
}

JsEnvironment* Js_GetHolderEnvironment(JsRuntime* runtime, JsObjectHandle holder) {
  JsObject* o = Js_ObjectRecord(runtime, holder);
  if (o && Js_ObjectValueHasTag(o, JS_TAG_ENVIRONMENT)) return (JsEnvironment*)Js_ObjectValueW1(o);
  return nullptr;
}

JsObjectHandle Js_GetHolderGlobal(JsRuntime* runtime, JsObjectHandle holder) {
  JsEnvironment* env = Js_GetHolderEnvironment(runtime, holder);
  return env ? env->globalObject : 0;
}

intptr_t Js_GetPrivateWord1(JsRuntime* runtime, JsObjectHandle holder) {
  JsEnvironment* env = Js_GetHolderEnvironment(runtime, holder);
  return env ? env->prototypes[0] : 0;
}

intptr_t Js_GetPrivateWord2(JsRuntime* runtime, JsObjectHandle holder) {
  JsEnvironment* env = Js_GetHolderEnvironment(runtime, holder);
  return env ? env->prototypes[1] : 0;
}

intptr_t Js_GetObjectPrivate(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  return o ? Js_ObjectValueW1(o) : 0;
}

intptr_t Js_GetObjectPrivateEx(JsRuntime* runtime, JsObjectHandle object) {
  JsValue copy;
  Js_GetObjectValue(runtime, object, &copy);
  return copy.w1;
}

intptr_t Js_GetObjectPrivate2(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  return o ? Js_ObjectValueW2(o) : 0;
}

const char* Js_DefaultClassName(JsRuntime*, JsObjectHandle) { return "Object"; }

intptr_t Js_StubReturnOne() { return 1; }
