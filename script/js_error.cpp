// Error objects and the raising functions.
#include "script/js_error.h"

#include <cstring>

#include "script/js_percent.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

// Creates script error objects and makes them a context's pending exception. The fixed-text
// raisers choose an error kind and a template; the text is formatted into a string, and one shared
// helper builds the object, attaches the message and perhaps a line number, and throws it.
// Throwing sets the context's flag and state and stores the object as its result. An exception or
// error state already set on the context wins: later raises return 0 and leave it in place.
struct KindRow {
  const char* name;
  int32_t length;
};
// Indexed directly by JsErrorKind, so the rows must keep the enum's order. The length excludes the
// terminator: kind 5 gives "TypeError" and 9.
const KindRow KINDS[] = {{"Error", 5},       {"EvalError", 9}, {"RangeError", 10}, {"ReferenceError", 14},
                         {"SyntaxError", 11}, {"TypeError", 9}, {"URIError", 8}};

bool Pending(JsContext* context) {
  return context->state == JS_STATE_EXCEPTION || context->state == JS_STATE_ERROR;
}

// A holder whose value isn't an environment falls back to the context's own environment.
JsEnvironment* EnvironmentOfHolder(JsContext* context, JsObjectHandle holder) {
  JsObject* o = Js_ObjectRecord(context->runtime, holder);
  if (o && Js_ObjectValueHasTag(o, JS_TAG_ENVIRONMENT)) return (JsEnvironment*)Js_ObjectValueW1(o);
  return context->environment;
}

// The prototype of an error kind: the "prototype" of the global constructor named by the kind.
JsObjectHandle ErrorPrototype(JsContext* context, JsObjectHandle holder, int32_t kind) {
  JsEnvironment* env = EnvironmentOfHolder(context, holder);
  if (!env || !env->globalObject) return 0;
  JsValue ctor;
  // The constructor is looked up by name on each call, so a global that is missing or no longer an
  // object gives 0, and the error is then made without a kind-specific prototype.
  if (!Js_GetNamedProperty(context, env->globalObject, KINDS[kind].name, &ctor) || ctor.tag != JS_TAG_OBJECT)
    return 0;
  JsValue proto;
  if (!Js_LookupProperty(context, ctor.w2, context->runtime->atoms.prototype, 0, &proto) ||
      proto.tag != JS_TAG_OBJECT)
    return 0;
  return proto.w2;
}

// Makes an error of the kind with an optional message and line number, and throws it.
int32_t ThrowWith(JsContext* context, int32_t kind, JsString message, const int32_t* lineNumber) {
  if (Pending(context)) return 0;
  JsRuntime* runtime = context->runtime;
  JsObjectHandle error = Js_NewErrorObject(context, Js_GetContextOwnerWord(context), JS_LEVEL_SCRIPT, kind);
  if (!error) return 0;
  if (message) {
    JsValue v = {JS_TAG_STRING, (intptr_t)message, 0, 0};  // the put takes its own reference
    Js_PutNamedProperty(context, error, "message", &v, JS_ATTR_PERMANENT);
  }
  // A null pointer means no line number, whereas a pointer to 0 still creates the property with
  // value 0.
  if (lineNumber) {
    JsValue v;
    Js_SetInt(&v, *lineNumber);
    Js_PutNamedProperty(context, error, "lineNumber", &v, JS_ATTR_PERMANENT);
  }
  int32_t thrown = Js_ThrowObject(context, error);
  // Drops the reference from creation only after the throw has stored the object in the context's
  // result.
  Js_AddObjectRef(runtime, error, -1);
  return thrown;
}

}  // namespace

const char* Js_ErrorClassName(JsRuntime*, JsObjectHandle) { return "Error"; }

// constinit guarantees constant initialisation, so static initialisers elsewhere can use the table
// whatever their order.
constinit const JsClassHooks Js_ErrorClass = Js_MakeDefaultClass(JS_CLASS_ERROR, Js_ErrorClassName);

int32_t Js_GetErrorKindName(int32_t kind, const char** text) {
  if (kind < 0 || kind > JS_ERROR_URI) {
    if (text) *text = nullptr;
    return 0;
  }
  if (text) *text = KINDS[kind].name;
  return KINDS[kind].length;
}

// A kind outside 0 to 6, or a failed prototype lookup, still yields an error object. The caller
// owns one reference on the result.
JsObjectHandle Js_NewErrorObject(JsContext* context, JsObjectHandle holder, int32_t level, int32_t kind) {
  JsObjectHandle proto = (kind >= 0 && kind <= JS_ERROR_URI) ? ErrorPrototype(context, holder, kind) : 0;
  JsObjectHandle error = Js_NewObject(context, level);
  if (!error) return 0;
  Js_SetObjectClass(context->runtime, error, &Js_ErrorClass);
  if (proto) Js_SetObjectProto(context->runtime, error, proto);
  return error;
}

int32_t Js_ThrowObject(JsContext* context, JsObjectHandle object) {
  // Checked again even for errors built here, since adding their properties may itself have left
  // an exception or error state.
  if (Pending(context)) return 0;
  context->flags |= JS_CTX_EXCEPTION;
  context->state = JS_STATE_EXCEPTION;
  JsValue v;
  Js_MakeObjectValue(&v, context->runtime, object);
  Js_SetResult(context, &v);
  return 1;
}

int32_t Js_ThrowError(JsContext* context, int32_t kind) { return ThrowWith(context, kind, 0, nullptr); }

int32_t Js_ThrowErrorMsg(JsContext* context, int32_t kind, const char* format, intptr_t argument) {
  // Leaves before any text is measured or allocated when the throw could not take effect.
  if (Pending(context)) return 0;
  JsString message = 0;
  // With no buffer the formatter returns the negated length: "Array length is invalid." gives -24,
  // so needed is 24 and the buffer size passed later is 25.
  int32_t needed = -Js_FormatMessage(nullptr, 0, format, argument);
  if (needed >= 0) {
    char stack[256];
    // Up to 255 characters plus the terminator fit the stack array; 256 takes a 257-byte heap
    // block. If that allocation fails, the error is still thrown, without a message.
    char* buffer = needed < (int32_t)sizeof stack ? stack : (char*)Mem_Alloc(needed + 1);
    if (buffer) {
      int32_t n = Js_FormatMessage(buffer, needed + 1, format, argument);
      if (n > 0 || needed == 0) message = Js_NewString(buffer, needed);
      if (buffer != stack) Mem_Free(buffer);
    }
  }
  int32_t r = ThrowWith(context, kind, message, nullptr);
  if (message) Js_AddStringRef(message, -1);
  return r;
}

int32_t Js_ThrowSyntaxError(JsContext* context, const JsSyntaxErrorInfo* info) {
  return ThrowWith(context, JS_ERROR_SYNTAX, info->message, &info->lineNumber);
}

int32_t Js_ThrowBadAssignTarget(JsContext* context) {
  JsString message = Js_NewStringFromCStr("Assignment operator appears at an invalid position.");
  JsSyntaxErrorInfo info = {message, 0};
  int32_t r = ThrowWith(context, JS_ERROR_SYNTAX, message, &info.lineNumber);
  if (message) Js_AddStringRef(message, -1);
  return r;
}

int32_t Js_ThrowNotFunction(JsContext* context, Atom name, const JsValue* value) {
  // %F consumes an Atom and %s a C string through the same intptr_t argument, so template and
  // argument must change together.
  if (name) return Js_ThrowErrorMsg(context, JS_ERROR_TYPE, "%F is not a function.", (intptr_t)name);
  return Js_ThrowErrorMsg(context, JS_ERROR_TYPE, "%s is not a function.", (intptr_t)Js_TypeofName(value, nullptr));
}

int32_t Js_ThrowNotConstructor(JsContext* context, Atom name, const JsValue* value) {
  if (name) return Js_ThrowErrorMsg(context, JS_ERROR_TYPE, "%F is not a constructor.", (intptr_t)name);
  return Js_ThrowErrorMsg(context, JS_ERROR_TYPE, "%s is not a constructor.",
                          (intptr_t)Js_TypeofName(value, nullptr));
}

int32_t Js_ThrowNotObject(JsContext* context, const char* typeName) {
  return Js_ThrowErrorMsg(context, JS_ERROR_TYPE, "%s cannot be converted to an object.", (intptr_t)typeName);
}

int32_t Js_ThrowBadThis(JsContext* context, const char* className) {
  return Js_ThrowErrorMsg(context, JS_ERROR_TYPE, "%s is used with an inappropriate method.", (intptr_t)className);
}

int32_t Js_ThrowInstanceofNotObject(JsContext* context, const char* text) {
  // Js_HasInstance passes "prototype" here, giving "Right operand prototype of the 'instanceof'
  // operator is not an object."
  return Js_ThrowErrorMsg(context, JS_ERROR_TYPE, "Right operand %s of the 'instanceof' operator is not an object.",
                          (intptr_t)text);
}

int32_t Js_ThrowApplyNotArray(JsContext* context) {
  return Js_ThrowErrorMsg(context, JS_ERROR_TYPE, "Second argument of 'apply' is not an Array object.", 0);
}

int32_t Js_ThrowBadArrayLength(JsContext* context) {
  return Js_ThrowErrorMsg(context, JS_ERROR_RANGE, "Array length is invalid.", 0);
}

int32_t Js_ThrowArgRange(JsContext* context, int32_t argument) {
  // The number goes in the argument word itself, not by pointer: 2 gives "Argument 2 is out of
  // range."
  return Js_ThrowErrorMsg(context, JS_ERROR_RANGE, "Argument %d is out of range.", argument);
}

int32_t Js_ThrowBadUri(JsContext* context) {
  return Js_ThrowErrorMsg(context, JS_ERROR_URI, "URI string is invalid.", 0);
}
