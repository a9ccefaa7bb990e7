// The constant rows of the built-in constructors and methods that the class table lists, and the
// native bodies other components call.
#pragma once

#include "script/js_class.h"

// Object.prototype's eight methods and the Object constructor.
extern const JsNativeMethod* const Jsb_ObjectMethodRows[8];
extern const JsCtorSpec Jsb_ObjectCtorSpec;
int32_t Jsb_ObjectConstruct(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                            JsValueStack* stack);

// eval, parseInt, parseFloat, isNaN, isFinite, escape, unescape and the four URI functions.
extern const JsNativeMethod* const Jsb_GlobalFunctionRows[11];

// Error.prototype.toString and the constructors of the seven error kinds (kind order).
extern const JsNativeMethod* const Jsb_ErrorMethodRows[1];
extern const JsCtorRow Jsb_ErrorCtorRows[7];

// The wrapper and Array constructors.
extern const JsCtorRow Jsb_NumberCtorRow;
extern const JsCtorRow Jsb_BooleanCtorRow;
extern const JsCtorRow Jsb_ArrayCtorRow;
extern const JsCtorRow Jsb_StringCtorRow;

// RegExp.prototype's four methods and the RegExp constructor.
extern const JsNativeMethod* const Jsb_RegExpMethodRows[4];
extern const JsCtorRow Jsb_RegExpCtorRow;

// String.prototype's 32 methods and String.fromCharCode.
extern const JsNativeMethod* const Jsb_StringMethodRows[32];
extern const JsNativeMethod* const Jsb_StringStaticRows[1];

// The stepwise compiler of page scripts ("ParseScript").
extern const JsNativeMethod Jsc_ParseScriptRow;

// Number.prototype's six methods and Boolean.prototype's two.
extern const JsNativeMethod* const Jsb_NumberMethodRows[6];
extern const JsNativeMethod* const Jsb_BooleanMethodRows[2];
// The Math object (class 9), made on first read.
extern const JsLazyRecord Jsb_MathRecord;
extern const JsClassHooks* const Jsb_MathClass;
// The Date constructor (its init adds Date.parse and Date.UTC, its prototype factory the 44 methods)
// and the Date class (3).
extern const JsCtorRow Jsb_DateCtorRow;
extern const JsClassHooks* const Jsb_DateClass;
