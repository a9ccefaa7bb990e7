// The error constructors of the seven kinds, their prototype objects and Error.prototype.toString.
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "script/jsb_rows.h"

namespace {

// The "code" of each kind's prototype in compatibility environments (NaN for plain errors).
const int32_t KIND_CODES[7] = {0, 106, 101, 102, 103, 104, 105};

// Called or constructed alike: a new error of the kind whose message is argument 0 as a string.
template <int32_t Kind>
int32_t Jsb_ErrorConstructor(JsContext* context, JsObjectHandle, JsObjectHandle function, JsValueStack* stack) {
  // A missing argument 0 gives the empty string. A zero handle means the conversion gave no
  // string, so the constructor leaves without writing a result.
  JsString message = Js_ArgToStringDefault(context, stack, 0, "", 0);
  if (!message) return 0;
  // The error is made for the holder of the called constructor function, not for whatever script
  // happens to call it.
  JsObjectHandle error = Js_NewErrorObject(context, Jsb_FunctionHolder(context, function), JS_LEVEL_SCRIPT, Kind);
  if (!error) return 0;
  JsValue v = {JS_TAG_STRING, (intptr_t)message, 0, 0};
  // The object becomes the result only once its message is stored; if the store fails, control
  // drops to the release below with no result written.
  if (Js_PutNamedProperty(context, error, "message", &v, JS_ATTR_PERMANENT)) Js_ReturnObject(context, error);
  // Gives back the creation reference on both paths, so it has to stay after Js_ReturnObject.
  Js_AddObjectRef(context->runtime, error, -1);
  return 0;
}

// The kind's prototype: an Error-class object with "name" and an empty "message".
template <int32_t Kind>
JsObjectHandle Jsb_ErrorPrototypeFactory(JsContext* context, JsObjectHandle holder, int32_t level, const void*) {
  JsRuntime* runtime = context->runtime;
  JsEnvironment* env = Jsb_HolderEnvironment(context, holder);
  // Starts from the environment's Object prototype, which is the final parent for the generic kind
  // only; without an environment there is no parent.
  JsObjectHandle parent = env ? env->prototypes[JSB_SLOT_OBJECT] : 0;
  // The other kinds inherit from the prototype of whatever the global's "Error" holds at this
  // moment. If that is not an object, or has no object as its prototype, the parent stays 0.
  if (Kind != JS_ERROR_GENERIC) {
    JsObjectHandle global = Jsb_HolderGlobal(context, holder);
    JsValue ctor, proto;
    parent = 0;
    if (global && Js_GetNamedProperty(context, global, "Error", &ctor) && ctor.tag == JS_TAG_OBJECT &&
        Js_LookupProperty(context, ctor.w2, runtime->atoms.prototype, 0, &proto) && proto.tag == JS_TAG_OBJECT)
      parent = proto.w2;
    // A lookup that stopped the context is not the same as a missing Error. Leaving here, before
    // the object exists, means there is nothing to release.
    if (context->state == JS_STATE_ERROR) return 0;
  }
  JsObjectHandle object = Js_NewObject(context, level);
  if (!object) return 0;
  Js_SetObjectClass(runtime, object, &Js_ErrorClass);
  // With no parent found, the object keeps the prototype Js_NewObject gave it.
  if (parent) Js_SetObjectProto(runtime, object, parent);
  const char* name = nullptr;
  const int32_t nameLength = Js_GetErrorKindName(Kind, &name);
  // From here on "made" carries success forward: the first failed step skips the later ones and
  // ends in the release at the bottom.
  bool made = Js_PutStringProperty(context, object, "name", name, nameLength, JS_ATTR_DONTENUM) &&
              Js_PutStringProperty(context, object, "message", "", 0, JS_ATTR_DONTENUM);
  // The generic kind gets NaN and does not read KIND_CODES; the others index it by Kind. "code" is
  // stored without JS_ATTR_DONTENUM, unlike "name" and "message".
  if (made && env && (env->flags & JS_COMPATIBILITY)) {
    JsValue code;
    if (Kind == JS_ERROR_GENERIC)
      Js_SetTag(&code, JS_TAG_NAN);
    else
      Js_SetInt(&code, KIND_CODES[Kind]);
    made = Js_PutNamedProperty(context, object, "code", &code, 0);
  }
  // Only the generic prototype receives the method rows; the other kinds reach toString through
  // the parent set above.
  if (made && Kind == JS_ERROR_GENERIC) {
    const JsBuiltinTable& t = runtime->builtins;
    made = Js_DefineMethods(context, object, holder, t.prototypeRows[JS_CLASS_ERROR],
                            t.prototypeRowCounts[JS_CLASS_ERROR]);
  }
  if (!made) {
    Js_AddObjectRef(runtime, object, -1);
    return 0;
  }
  // The creation reference passes to the caller.
  return object;
}

// Appends the text of this object's property to the string; 0 without memory.
JsString AppendPropertyText(JsContext* context, JsObjectHandle object, const char* name, JsString text) {
  JsValue v;
  Js_GetNamedProperty(context, object, name, &v);
  // The text is taken from v before v's own string may be freed; the reverse order could convert a
  // freed string.
  JsString part = Js_ValueToString(&v);
  Js_FreeStringIfUnused(&v);
  if (!part) return 0;
  JsString joined = 0;
  {
    // Both character pointers are used only between lock and unlock, while the concatenation
    // copies from them.
    const uint8_t* a = Js_LockStringChars(text);
    const uint8_t* b = Js_LockStringChars(part);
    joined = Js_NewStringConcat(a, Js_GetStringLength(text), b, Js_GetStringLength(part));
    Js_UnlockStringChars(part);
    Js_UnlockStringChars(text);
  }
  // Drops only the part made here; the reference to the incoming text remains the caller's to
  // release.
  Js_AddStringRef(part, -1);
  return joined;
}

// Builds the text in steps, "" then name then ": " then message. Each step runs only if the one
// before made a string, and each intermediate is released once used. Name "TypeError" and message
// "bad" give "TypeError: bad"; an empty message still leaves "TypeError: ".
int32_t Jsb_ErrorToString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  JsString empty = Js_NewString("", 0);
  JsString named = empty ? AppendPropertyText(context, thisObject, "name", empty) : 0;
  if (empty) Js_AddStringRef(empty, -1);
  JsString colon = 0;
  if (named) {
    const uint8_t* a = Js_LockStringChars(named);
    colon = Js_NewStringConcat(a, Js_GetStringLength(named), ": ", 2);
    Js_UnlockStringChars(named);
    Js_AddStringRef(named, -1);
  }
  JsString whole = colon ? AppendPropertyText(context, thisObject, "message", colon) : 0;
  if (colon) Js_AddStringRef(colon, -1);
  // A failure at any step arrives here as a zero handle, with the intermediates already released.
  if (!whole) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnString(context, whole);
  return 0;
}

constexpr JsNativeMethod TO_STRING_ROW = {Js_MaterialiseMethod, {"toString", 8, JS_ATTR_DONTENUM, "toString",
                                                                 Jsb_ErrorToString, 1, 0}};

// One Kind selects both the constructor and the prototype factory, so the two cannot disagree. The
// length is given by hand and must match the name, as 10 does for "RangeError".
template <int32_t Kind>
constexpr JsCtorRow ErrorRow(const char* name, intptr_t length) {
  return JsCtorRow{{Js_MaterialiseCtorRow, {name, length, JS_ATTR_DONTENUM, name, Jsb_ErrorConstructor<Kind>, 1, 0}},
                   nullptr,
                   Jsb_ErrorPrototypeFactory<Kind>};
}

}  // namespace

constinit const JsNativeMethod* const Jsb_ErrorMethodRows[1] = {&TO_STRING_ROW};

// Each row carries its kind as a template argument, so its behaviour does not depend on its
// position here.
constinit const JsCtorRow Jsb_ErrorCtorRows[7] = {
    ErrorRow<JS_ERROR_GENERIC>("Error", 5),       ErrorRow<JS_ERROR_EVAL>("EvalError", 9),
    ErrorRow<JS_ERROR_RANGE>("RangeError", 10),   ErrorRow<JS_ERROR_REFERENCE>("ReferenceError", 14),
    ErrorRow<JS_ERROR_SYNTAX>("SyntaxError", 11), ErrorRow<JS_ERROR_TYPE>("TypeError", 9),
    ErrorRow<JS_ERROR_URI>("URIError", 8),
};
