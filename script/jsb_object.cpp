// The Object constructor and the eight methods of Object.prototype.
#include "script/js_engine_seams.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "script/jsb_rows.h"

namespace {

// Implements the natives behind the Object constructor and its prototype's methods, and the
// constant tables that publish them. A native reads its arguments from the value stack and hands
// its answer over with a Js_Return call or raises an error on the context; its own return value is
// 0 either way. A native that has to wait for script simply returns and is run again from the top,
// so the steps before such a wait must bear repeating. ArgName is the shared step for the methods
// that take a property name.
int32_t ObjectToString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  JsString text = Js_ObjectToText(context->runtime, thisObject);
  if (!text) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnString(context, text);
  return 0;
}

// toLocaleString calls this.toString() (which may be script): the call's answer comes back to stack
// slot 0 and is the result on the call after.
constexpr uintptr_t LOCALE_CALLED = 1;

int32_t ObjectToLocaleString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  // The slot tells the two runs apart: on the first it does not hold the mark and toString is
  // looked up and called, on the second the answer is collected.
  if (Js_GetContextSlot(context, 0) == LOCALE_CALLED) {
    JsValue answer;
    Js_GetArg(stack, 0, &answer);
    const JsValue none = {JS_TAG_UNDEFINED, 0, 0, 0};
    Js_SetArg(stack, 0, &none);  // the answer's reference passes to the result
    Js_ReturnValue(context, &answer);
    return 0;
  }
  JsValue method = {JS_TAG_UNDEFINED, 0, 0, 0};
  // A failed lookup ends the native only if it left an error or exception. A plain miss, or no
  // receiver, leaves method undefined and falls through to the not-a-function error.
  if (thisObject && !Js_LookupProperty(context, thisObject, runtime->atoms.toString, 0, &method) &&
      (context->flags & (JS_CTX_ERROR | JS_CTX_EXCEPTION)))
    return 0;
  const JsClassHooks* hooks = method.tag == JS_TAG_OBJECT ? Js_GetObjectClass(runtime, method.w2) : nullptr;
  if (!hooks || !hooks->call) {
    Js_ThrowNotFunction(context, nullptr, &method);
    Js_ReleaseValue(&method);
    return 0;
  }
  // One slot, the callee's, holding this: the answer lands there.
  Js_PopValues(stack, stack->top - stack->base);
  // From the lookup on, each way out has to release method, this failure included.
  if (!Js_EnsureArgCount(stack, 1)) {
    Js_ReleaseValue(&method);
    Js_SetErrorState(context);
    return 0;
  }
  JsValue self;
  Js_MakeObjectValue(&self, runtime, thisObject);
  Js_SetArg(stack, 0, &self);
  // The call passes no arguments; the one slot holds this, and result slot 0 is where the second
  // run reads.
  stack->callArgCount = 0;
  stack->calleeSlotCount = 1;
  stack->resultSlot = 0;
  stack->conversionStep = 0;
  // Marked before the call, so that the next run takes the answer instead of calling toString
  // again.
  Js_SetContextSlot(context, 0, LOCALE_CALLED);
  Js_InvokeCallHook(context, thisObject, method.w2, stack);
  Js_ReleaseValue(&method);
  return 0;
}

int32_t ObjectValueOf(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  Js_ReturnObject(context, thisObject);
  return 0;
}

// Argument 0 as an interned name: 1 with the name, 0 when a conversion is pending or failed (the
// native returns), -1 when the name cannot be made.
int32_t ArgName(JsContext* context, JsValueStack* stack, Atom* out) {
  *out = nullptr;
  JsString s = Js_ArgToString(context, stack, 0);
  if (!s) return 0;
  *out = (Atom)Js_StringToAtom(s);
  // On 1 the caller owns a reference to the atom and must release it; on -1 the atom is null.
  return *out ? 1 : -1;
}

int32_t ObjectHasOwnProperty(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  Atom atom;
  const int32_t r = ArgName(context, stack, &atom);
  if (r == 0) return 0;
  int32_t has = 0;
  // A name that could not be made answers false here, without raising an error.
  if (atom) {
    has = Js_HasOwnProperty(context, thisObject, atom) ? 1 : 0;
    Atom_Release(atom);
  }
  Js_ReturnBoolean(context, has);
  return 0;
}

int32_t ObjectIsPrototypeOf(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsValue v;
  Js_GetArg(stack, 0, &v);
  int32_t found = 0;
  if (v.tag == JS_TAG_OBJECT) {
    JsRuntime* runtime = context->runtime;
    // The walk starts at the argument's prototype, so an object is not reported as its own
    // prototype. With a chain a, b, c, asking c about a visits b, then c, and stops with true.
    for (JsObjectHandle o = Js_GetObjectProto(runtime, v.w2); o && !found; o = Js_GetObjectProto(runtime, o))
      found = o == thisObject;
  }
  Js_ReturnBoolean(context, found);
  return 0;
}

// Carries the visitor's findings back to propertyIsEnumerable. It starts zeroed, so if the visitor
// is not run, live stays 0 and the answer is false.
struct EnumerableRead {
  int32_t live;
  uint32_t attributes;
};
void ReadAttributes(JsPropertyEntry* entry, void* context, Atom, uint32_t) {
  EnumerableRead* r = (EnumerableRead*)context;
  // A deleted entry counts as absent.
  r->live = !(entry->attributes & JS_ATTR_DELETED);
  r->attributes = entry->attributes;
}

int32_t ObjectPropertyIsEnumerable(JsContext* context, JsObjectHandle thisObject, JsObjectHandle,
                                   JsValueStack* stack) {
  Atom atom;
  const int32_t r = ArgName(context, stack, &atom);
  if (r == 0) return 0;
  EnumerableRead read = {};
  JsValue element;
  // All ones means the name is not an array index; the largest real index is one less, so the two
  // cannot clash.
  const uint32_t index = atom ? Jsb_ArrayIndexOfName(atom, context->environment) : 0xFFFFFFFFu;
  const JsObject* record = thisObject ? Js_ObjectRecord(context->runtime, thisObject) : nullptr;
  if (index != 0xFFFFFFFFu && record && Jsb_ReadDenseElement(context->runtime, record, index, &element)) {
    // An element of a compact store: there, with attributes 0.
    read.live = 1;
    Atom_Release(atom);
  } else if (atom) {
    Js_VisitPropertyEntry(context->runtime, thisObject, atom, ReadAttributes, &read);
    Atom_Release(atom);
  }
  Js_ReturnBoolean(context, read.live && !(read.attributes & JS_ATTR_DONTENUM));
  return 0;
}

// __defineGetter__ and __defineSetter__: the function must be callable (else SyntaxError).
template <bool Setter>
int32_t ObjectDefineAccessor(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsValue f;
  Js_GetArg(stack, 1, &f);
  // The function is checked before the name is converted, so a bad argument 1 raises its error
  // without running any script that argument 0's conversion might call.
  const JsObjectHandle function = (JsObjectHandle)Js_GetCallableObject(&f);
  const JsClassHooks* hooks = function ? Js_GetObjectClass(context->runtime, function) : nullptr;
  if (!hooks || !hooks->call) {
    Js_ThrowError(context, JS_ERROR_SYNTAX);
    return 0;
  }
  Atom atom;
  const int32_t named = ArgName(context, stack, &atom);
  if (named == 0) return 0;
  if (named < 0) {
    Js_SetErrorState(context);
    return 0;
  }
  // The half not being defined is passed as 0: __defineSetter__ sends getter 0 and the function as
  // setter.
  const int32_t r = Js_CallDefineGetterSetter(context, thisObject, atom, Setter ? 0 : function, Setter ? function : 0);
  Atom_Release(atom);
  if (r == 0 || r == -10) Js_ReturnUndefined(context);
  return 0;
}

// The length is written by hand and must match the name's character count, as 8 does for toString.
constexpr JsNativeMethod Row(const char* name, intptr_t length, JsNativeImpl impl, intptr_t args) {
  return JsNativeMethod{Js_MaterialiseMethod, {name, length, JS_ATTR_DONTENUM, name, impl, args, 0}};
}

constexpr JsNativeMethod ROWS[8] = {
    Row("toString", 8, ObjectToString, 0),
    Row("toLocaleString", 14, ObjectToLocaleString, 0),
    Row("valueOf", 7, ObjectValueOf, 0),
    Row("hasOwnProperty", 14, ObjectHasOwnProperty, 1),
    Row("isPrototypeOf", 13, ObjectIsPrototypeOf, 1),
    Row("propertyIsEnumerable", 20, ObjectPropertyIsEnumerable, 1),
    Row("__defineGetter__", 16, ObjectDefineAccessor<false>, 2),
    Row("__defineSetter__", 16, ObjectDefineAccessor<true>, 2),
};

}  // namespace

int32_t Jsb_ObjectConstruct(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                            JsValueStack* stack) {
  JsValue v;
  Js_GetArg(stack, 0, &v);
  // An object argument comes back as itself, not as a copy.
  if (v.tag == JS_TAG_OBJECT) {
    Js_ReturnObject(context, v.w2);
    return 0;
  }
  JsObjectHandle holder = Jsb_FunctionHolder(context, function);
  // Constructed (every object literal is), the new object made for this call is such a new object
  // already, and the one that nothing else reaches: it is the result instead of a second one.
  const JsObjectHandle fresh = context->frame.kind == JS_FRAME_CONSTRUCT ? thisObject : 0;
  // Object(null) makes a plain object, while Object(5) goes to Js_ToObject.
  JsObjectHandle made = (v.tag == JS_TAG_UNDEFINED || v.tag == JS_TAG_NULL)
                            ? Js_NewObjectLikeOrReuse(context, holder, JS_LEVEL_SCRIPT, fresh)
                            : Js_ToObject(context, holder, JS_LEVEL_SCRIPT, &v);
  if (!made) return 0;
  Js_ReturnObject(context, made);
  // Drops the creation reference only after the result has been handed over; the other way round,
  // the object could be freed first. A reused object takes this path too.
  Js_AddObjectRef(context->runtime, made, -1);
  return 0;
}

// Points at the rows one by one, so a new method needs an entry here as well as in ROWS, and both
// sizes raised.
constinit const JsNativeMethod* const Jsb_ObjectMethodRows[8] = {&ROWS[0], &ROWS[1], &ROWS[2], &ROWS[3],
                                                                 &ROWS[4], &ROWS[5], &ROWS[6], &ROWS[7]};
constinit const JsCtorSpec Jsb_ObjectCtorSpec = {"Object", 6, JS_ATTR_DONTENUM, "Object", Jsb_ObjectConstruct, 1, 0};
