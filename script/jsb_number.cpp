// The methods of Number.prototype and Boolean.prototype: the receiver check, the argument ranges and
// the choice of number formatter.
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/text/stream.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_number.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/jsb_builtin.h"
#include "script/jsb_rows.h"

namespace {

// The internal value of a receiver of the class: 1, or 0 with TypeError thrown.
int32_t Receiver(JsContext* context, JsObjectHandle thisObject, const JsClassHooks* hooks, JsValue* out) {
  JsRuntime* runtime = context->runtime;
  // The class is compared by the address of its hooks, so an object that merely inherits from the
  // prototype is refused, as is a call without a receiver.
  if (!thisObject || Js_GetObjectClass(runtime, thisObject) != hooks) {
    Js_ThrowBadThis(context, thisObject ? Js_GetClassName(runtime, thisObject) : "undefined");
    return 0;
  }
  // The output is written only on success; callers must not read it after a 0.
  Js_GetObjectValue(runtime, thisObject, out);
  return 1;
}

// Argument i as a saturated 32-bit integer: 1, or 0 when a conversion is pending or failed.
int32_t IntArg(JsContext* context, JsValueStack* stack, int32_t i, int32_t* out) {
  JsValue n;
  if (!Js_ArgToNumber(context, stack, i, &n)) return 0;
  // NaN counts as 0, so toFixed("x") acts like toFixed(0), while a radix of "x" becomes 0 and
  // fails the range check.
  if (n.tag == JS_TAG_NAN) {
    *out = 0;
    return 1;
  }
  // Saturating keeps huge arguments out of range. Wrapping would turn 4294967298 into 2, which the
  // callers would accept.
  Js_ToInt32Saturated(&n, out);
  return 1;
}

// NaN and the infinities have fixed texts: 1 when the value was one (the result returned).
int32_t ReturnSpecial(JsContext* context, const JsValue* v) {
  const char* text = v->tag == JS_TAG_NAN            ? "NaN"
                     : v->tag == JS_TAG_INFINITY     ? "Infinity"
                     : v->tag == JS_TAG_NEG_INFINITY ? "-Infinity"
                                                     : nullptr;
  // No fixed text means an ordinary number: nothing has been returned yet and the caller goes on
  // to format it.
  if (!text) return 0;
  Js_ReturnNewString(context, text, (int32_t)strlen(text));
  return 1;
}

void ReturnText(JsContext* context, const char* text, int32_t length) { Js_ReturnNewString(context, text, length); }

void ReturnRadixText(JsContext* context, const JsValue* v, int32_t radix) {
  // Has to come first, because the branches below handle only doubles, integers and negative zero.
  if (ReturnSpecial(context, v)) return;
  char buffer[JS_RADIX_TEXT_BYTES];
  int32_t length;
  // Whatever is neither a double nor an integer here is negative zero, printed as "0". The integer
  // 255 with radix 16 gives "ff".
  if (v->tag == JS_TAG_DOUBLE)
    length = Js_NumberToText(Js_ValueDouble(v), radix, buffer);
  else
    length = Str_PutIntRadix(buffer, v->tag == JS_TAG_INT ? (int32_t)v->w1 : 0, radix, 0);
  ReturnText(context, buffer, length);
}

int32_t NumberToString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsValue v;
  if (!Receiver(context, thisObject, &Jsb_NumberClass, &v)) return 0;
  // Stands when the argument is missing; IntArg overwrites it otherwise.
  int32_t radix = 10;
  if (!Js_ArgMissing(stack, 0) && !IntArg(context, stack, 0, &radix)) return 0;
  // The limits match the digits 0 to 9 and a to z; radix 1 or 37 is a range error even when the
  // number is NaN.
  if (radix < 2 || radix > 36) {
    Js_ThrowArgRange(context, radix);
    return 0;
  }
  ReturnRadixText(context, &v, radix);
  return 0;
}

int32_t NumberToFixed(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsValue v;
  if (!Receiver(context, thisObject, &Jsb_NumberClass, &v)) return 0;
  int32_t digits = 0;
  if (!Js_ArgMissing(stack, 0) && !IntArg(context, stack, 0, &digits)) return 0;
  // Checked before the special values, so NaN with 21 digits still throws instead of returning
  // "NaN".
  if (digits < 0 || digits > 20) {
    Js_ThrowArgRange(context, digits);
    return 0;
  }
  if (ReturnSpecial(context, &v)) return 0;
  const double x = Js_NumberToDouble(&v);
  // From 1e21 upwards the digits argument no longer matters and the text is the one toString
  // gives, such as "1e+21".
  if (fabs(x) >= 1e21) {
    ReturnRadixText(context, &v, 10);
    return 0;
  }
  // Below 1e21 the longest text is a sign, 21 digits, a point and 20 decimals, 43 characters in
  // all.
  char buffer[128];
  ReturnText(context, buffer, Js_NumberToFixed(x, digits, buffer));
  return 0;
}

int32_t NumberToExponential(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsValue v;
  if (!Receiver(context, thisObject, &Jsb_NumberClass, &v)) return 0;
  // -1 tells the formatter that no digit count was given. The range check therefore sits inside
  // the branch below, where a -1 passed by a script is still refused.
  int32_t digits = -1;
  if (!Js_ArgMissing(stack, 0)) {
    if (!IntArg(context, stack, 0, &digits)) return 0;
    if (digits < 0 || digits > 20) {
      Js_ThrowArgRange(context, digits);
      return 0;
    }
  }
  if (ReturnSpecial(context, &v)) return 0;
  char buffer[128];
  ReturnText(context, buffer, Js_NumberToExponential(Js_NumberToDouble(&v), digits, buffer));
  return 0;
}

int32_t NumberToPrecision(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsValue v;
  if (!Receiver(context, thisObject, &Jsb_NumberClass, &v)) return 0;
  // Without an argument this is plain decimal text; ReturnRadixText deals with NaN and the
  // infinities itself.
  if (Js_ArgMissing(stack, 0)) {
    ReturnRadixText(context, &v, 10);
    return 0;
  }
  int32_t digits;
  if (!IntArg(context, stack, 0, &digits)) return 0;
  // Precision counts all significant digits, so it starts at 1; an argument that converts to NaN
  // becomes 0 and is refused.
  if (digits < 1 || digits > 21) {
    Js_ThrowArgRange(context, digits);
    return 0;
  }
  if (ReturnSpecial(context, &v)) return 0;
  char buffer[128];
  ReturnText(context, buffer, Js_NumberToPrecision(Js_NumberToDouble(&v), digits, buffer));
  return 0;
}

int32_t NumberToLocaleString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                             JsValueStack* stack) {
  // In compatibility environments the result has two decimals, 1234.5 becoming "1234.50". This is
  // done by putting 2 in argument 0 and running NumberToFixed, so whatever the script passed is
  // ignored.
  if (context->environment && (context->environment->flags & JS_COMPATIBILITY)) {
    JsValue two;
    Js_SetInt(&two, 2);
    // The script may have passed no argument, and slot 0 must exist before it is read and
    // overwritten.
    if (!Js_EnsureArgCount(stack, 1)) {
      Js_SetErrorState(context);
      return 0;
    }
    JsValue old;
    // The old argument is released before its slot is overwritten, since afterwards nothing here
    // would still refer to it.
    Js_GetArg(stack, 0, &old);
    Js_ReleaseValue(&old);
    Js_SetArg(stack, 0, &two);
    return NumberToFixed(context, thisObject, function, stack);
  }
  // Elsewhere this is toString in full, so an argument is taken as a radix.
  return NumberToString(context, thisObject, function, stack);
}

int32_t NumberValueOf(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  JsValue v;
  // On a wrong receiver the TypeError is already thrown, so no result is written.
  if (Receiver(context, thisObject, &Jsb_NumberClass, &v)) Js_ReturnValue(context, &v);
  return 0;
}

int32_t BooleanToString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  JsValue v;
  if (!Receiver(context, thisObject, &Jsb_BooleanClass, &v)) return 0;
  // The first payload word holds the truth value; any nonzero word counts as true.
  if (v.w1)
    ReturnText(context, "true", 4);
  else
    ReturnText(context, "false", 5);
  return 0;
}

int32_t BooleanValueOf(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  JsValue v;
  if (Receiver(context, thisObject, &Jsb_BooleanClass, &v)) Js_ReturnBoolean(context, v.w1 ? 1 : 0);
  return 0;
}

// char_traits length works at compile time, so the stored length follows the name.
constexpr JsNativeMethod Row(const char* name, JsNativeImpl impl, intptr_t args, uint32_t attributes) {
  return JsNativeMethod{Js_MaterialiseMethod,
                        {name, (intptr_t)std::char_traits<char>::length(name), attributes, name, impl, args, 0}};
}

constexpr uint32_t PLAIN = JS_ATTR_DONTENUM;
// Used by toFixed, toExponential and toPrecision; the other rows are PLAIN.
constexpr uint32_t NOT_INTEGER = JS_ATTR_DONTENUM | JS_ATTR_INT_OMIT;

const JsNativeMethod NUMBER_TO_STRING = Row("toString", NumberToString, 1, PLAIN);
const JsNativeMethod NUMBER_TO_LOCALE_STRING = Row("toLocaleString", NumberToLocaleString, 0, PLAIN);
const JsNativeMethod NUMBER_VALUE_OF = Row("valueOf", NumberValueOf, 0, PLAIN);
const JsNativeMethod NUMBER_TO_FIXED = Row("toFixed", NumberToFixed, 1, NOT_INTEGER);
const JsNativeMethod NUMBER_TO_EXPONENTIAL = Row("toExponential", NumberToExponential, 1, NOT_INTEGER);
const JsNativeMethod NUMBER_TO_PRECISION = Row("toPrecision", NumberToPrecision, 1, NOT_INTEGER);
const JsNativeMethod BOOLEAN_TO_STRING = Row("toString", BooleanToString, 0, PLAIN);
const JsNativeMethod BOOLEAN_VALUE_OF = Row("valueOf", BooleanValueOf, 0, PLAIN);

}  // namespace

// A method defined above must also be listed here, with the size raised to match.
const JsNativeMethod* const Jsb_NumberMethodRows[6] = {&NUMBER_TO_STRING,      &NUMBER_TO_LOCALE_STRING,
                                                       &NUMBER_VALUE_OF,       &NUMBER_TO_FIXED,
                                                       &NUMBER_TO_EXPONENTIAL, &NUMBER_TO_PRECISION};
const JsNativeMethod* const Jsb_BooleanMethodRows[2] = {&BOOLEAN_TO_STRING, &BOOLEAN_VALUE_OF};
