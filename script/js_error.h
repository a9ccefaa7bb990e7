// Raising script errors: error objects of the seven kinds, throwing values, and the engine's fixed
// message templates.
#pragma once

#include <cstdint>

#include "script/js_class.h"
#include "script/js_value.h"

enum JsErrorKind : int32_t {
  JS_ERROR_GENERIC = 0,
  JS_ERROR_EVAL = 1,
  JS_ERROR_RANGE = 2,
  JS_ERROR_REFERENCE = 3,
  JS_ERROR_SYNTAX = 4,
  JS_ERROR_TYPE = 5,
  JS_ERROR_URI = 6,
};

// A compiler-style syntax error: the message (the raiser keeps its reference) and the line number.
struct JsSyntaxErrorInfo {
  JsString message;
  int32_t lineNumber;
};

extern const JsClassHooks Js_ErrorClass;
const char* Js_ErrorClassName(JsRuntime* runtime, JsObjectHandle object);

// The raisers are cold: the compiler moves every path that ends in one out of the hot code that
// calls it, into the caller's unlikely part.
[[gnu::cold]] int32_t Js_ThrowObject(JsContext* context, JsObjectHandle object);
[[gnu::cold]] int32_t Js_ThrowError(JsContext* context, int32_t kind);
[[gnu::cold]] int32_t Js_ThrowErrorMsg(JsContext* context, int32_t kind, const char* format, intptr_t argument);
[[gnu::cold]] int32_t Js_ThrowSyntaxError(JsContext* context, const JsSyntaxErrorInfo* info);
JsObjectHandle Js_NewErrorObject(JsContext* context, JsObjectHandle holder, int32_t level, int32_t kind);
int32_t Js_GetErrorKindName(int32_t kind, const char** text);

[[gnu::cold]] int32_t Js_ThrowBadAssignTarget(JsContext* context);
// name: the callee's name Atom, or 0 to use the value's type name.
[[gnu::cold]] int32_t Js_ThrowNotFunction(JsContext* context, Atom name, const JsValue* value);
[[gnu::cold]] int32_t Js_ThrowNotConstructor(JsContext* context, Atom name, const JsValue* value);
[[gnu::cold]] int32_t Js_ThrowNotObject(JsContext* context, const char* typeName);
[[gnu::cold]] int32_t Js_ThrowBadThis(JsContext* context, const char* className);
[[gnu::cold]] int32_t Js_ThrowInstanceofNotObject(JsContext* context, const char* text);
[[gnu::cold]] int32_t Js_ThrowApplyNotArray(JsContext* context);
[[gnu::cold]] int32_t Js_ThrowBadArrayLength(JsContext* context);
[[gnu::cold]] int32_t Js_ThrowArgRange(JsContext* context, int32_t argument);
[[gnu::cold]] int32_t Js_ThrowBadUri(JsContext* context);
