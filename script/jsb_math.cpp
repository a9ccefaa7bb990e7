// The Math object: its constants and functions. The special values (NaN, the infinities and the
// zeros, each its own tag) are answered per tag before the double-precision functions run, and every
// double result is normalised (an exact 0.0 becomes the integer 0).
#include <cmath>
#include <cstring>

#include "foundation/text/stream.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/jsb_builtin.h"
#include "script/jsb_rows.h"

namespace {

// Computes the Math functions on tagged number values and builds the object that carries them. The
// value functions take numbers and write a number, without access to the context, so they cannot
// throw and report a bad domain as NaN. The Unary and Binary templates wrap them as natives: they
// convert the arguments, call the function and return its result. Extreme and Random read the
// argument stack themselves. NewMath puts the constants and the method rows on a new object, and
// the record at the end names it as the factory.
const char* MathName(JsRuntime*, JsObjectHandle) { return "Math"; }
constinit const JsClassHooks MATH_CLASS = Js_MakeDefaultClass(JS_CLASS_MATH, MathName);

constexpr double PI = 3.141592653589793;

// Zero has three forms: the integer 0, the negative-zero tag and a double equal to 0.
bool IsZero(const JsValue* v) {
  return (v->tag == JS_TAG_INT && v->w1 == 0) || v->tag == JS_TAG_ZERO ||
         (v->tag == JS_TAG_DOUBLE && Js_ValueDouble(v) == 0);
}
// Negative zero is told by its tag alone, which is why results that may be -0.0 go through
// SignedResult.
bool IsNegativeZero(const JsValue* v) { return v->tag == JS_TAG_ZERO; }

// Any number value as a double, the special tags included.
double DoubleOf(const JsValue* v) {
  // NaN and the infinities are known by tag and need their doubles supplied here; integers,
  // doubles and negative zero go to Js_NumberToDouble.
  switch (v->tag) {
    case JS_TAG_NAN:
      return NAN;
    case JS_TAG_INFINITY:
      return INFINITY;
    case JS_TAG_NEG_INFINITY:
      return -INFINITY;
    default:
      return Js_NumberToDouble(v);
  }
}

void SetTag(JsValue* out, intptr_t tag) { *out = JsValue{tag, 0, 0, 0}; }
void Normalised(JsValue* out, double x) { Js_MakeNumber(out, 3, x); }
// A double result whose zero keeps its sign.
void SignedResult(JsValue* out, double x) {
  // -0.0 compares equal to 0, so only the sign bit tells them apart; normalising would turn it
  // into the integer 0.
  if (x == 0 && std::signbit(x))
    SetTag(out, JS_TAG_ZERO);
  else
    Normalised(out, x);
}

// x must already be a number value, and the function must set out on every path, because Unary
// returns it unchecked.
typedef void (*UnaryFn)(const JsValue* x, JsValue* out);

void Abs(const JsValue* x, JsValue* out) {
  switch (x->tag) {
    case JS_TAG_NAN:
      SetTag(out, JS_TAG_NAN);
      return;
    case JS_TAG_INFINITY:
    case JS_TAG_NEG_INFINITY:
      SetTag(out, JS_TAG_INFINITY);
      return;
    case JS_TAG_ZERO:
      // The absolute value of negative zero is plain 0.
      Js_SetInt(out, 0);
      return;
    case JS_TAG_INT:
      // Negating -2147483648 overflows 32 bits, so this one integer gives its result as a double.
      if ((int32_t)x->w1 == INT32_MIN)
        Js_SetDouble(out, 2147483648.0);
      else
        Js_SetInt(out, (int32_t)x->w1 < 0 ? -(int32_t)x->w1 : (int32_t)x->w1);
      return;
    default:
      Normalised(out, fabs(Js_ValueDouble(x)));
      return;
  }
}

void Ceil(const JsValue* x, JsValue* out) {
  // Only a nonzero double can have a fraction to remove; integers, zeros, NaN and the infinities
  // are returned as they came.
  if (x->tag != JS_TAG_DOUBLE || IsZero(x)) {
    *out = *x;
    return;
  }
  const double d = Js_ValueDouble(x);
  // The ceiling of -0.5 is negative zero, which Js_MakeNumber would not keep.
  if (d > -1 && d < 0)
    SetTag(out, JS_TAG_ZERO);
  else
    Js_MakeNumber(out, 4, ceil(d));
}

void Floor(const JsValue* x, JsValue* out) {
  // Floor needs no negative-zero case after this test: a negative double goes to -1 or below, and
  // 0.5 goes to 0.
  if (x->tag != JS_TAG_DOUBLE || IsZero(x)) {
    *out = *x;
    return;
  }
  Js_ToNumberFloor(x, nullptr, out);
}

void Round(const JsValue* x, JsValue* out) {
  if (x->tag != JS_TAG_DOUBLE || IsZero(x)) {
    *out = *x;
    return;
  }
  const double d = Js_ValueDouble(x);
  // Both ranges next to zero are settled before the general rule. By that rule -0.5 would come out
  // as -1 + 1, a zero without its sign.
  if (d > 0 && d < 0.5)
    Js_SetInt(out, 0);
  else if (d >= -0.5 && d < 0)
    SetTag(out, JS_TAG_ZERO);
  else {
    // floor(d + 0.5) would round up the largest double below one half; the fraction decides instead.
    const double below = floor(d);
    // Halves go towards positive infinity: 2.5 has floor 2 and fraction 0.5, giving 3, while -2.5
    // has floor -3 and fraction 0.5, giving -2.
    Js_MakeNumber(out, 4, d - below >= 0.5 ? below + 1 : below);
  }
}

// Relies on the numeric order of the tags: NaN and both infinities must be at or below
// JS_TAG_NEG_INFINITY and every other number tag above it. The callers answer NaN for all three.
bool Special(const JsValue* x) { return x->tag <= JS_TAG_NEG_INFINITY; }

void Acos(const JsValue* x, JsValue* out) {
  if (Special(x)) return SetTag(out, JS_TAG_NAN);
  const double d = DoubleOf(x);
  if (d < -1 || d > 1) return SetTag(out, JS_TAG_NAN);
  // The exact zero is returned as an integer without calling acos.
  if (d == 1) return Js_SetInt(out, 0);
  Normalised(out, acos(d));
}

void Asin(const JsValue* x, JsValue* out) {
  if (Special(x)) return SetTag(out, JS_TAG_NAN);
  // Zero is answered before the double function so that its sign survives: asin of negative zero
  // is negative zero.
  if (IsZero(x)) return IsNegativeZero(x) ? SetTag(out, JS_TAG_ZERO) : Js_SetInt(out, 0);
  const double d = DoubleOf(x);
  if (d < -1 || d > 1) return SetTag(out, JS_TAG_NAN);
  Normalised(out, asin(d));
}

void Atan(const JsValue* x, JsValue* out) {
  if (x->tag == JS_TAG_NAN) return SetTag(out, JS_TAG_NAN);
  // The limits at the infinities are half of PI with the matching sign.
  if (x->tag == JS_TAG_INFINITY) return Js_SetDouble(out, PI / 2);
  if (x->tag == JS_TAG_NEG_INFINITY) return Js_SetDouble(out, -PI / 2);
  if (IsZero(x)) return IsNegativeZero(x) ? SetTag(out, JS_TAG_ZERO) : Js_SetInt(out, 0);
  Normalised(out, atan(DoubleOf(x)));
}

void Cos(const JsValue* x, JsValue* out) {
  if (Special(x)) return SetTag(out, JS_TAG_NAN);
  // Either zero gives the integer 1.
  if (IsZero(x)) return Js_SetInt(out, 1);
  Normalised(out, cos(DoubleOf(x)));
}

void Exp(const JsValue* x, JsValue* out) {
  if (x->tag == JS_TAG_NAN) return SetTag(out, JS_TAG_NAN);
  if (x->tag == JS_TAG_INFINITY) return SetTag(out, JS_TAG_INFINITY);
  // e to the power -Infinity is exactly 0.
  if (x->tag == JS_TAG_NEG_INFINITY) return Js_SetInt(out, 0);
  if (IsZero(x)) return Js_SetInt(out, 1);
  Normalised(out, exp(DoubleOf(x)));
}

void Log(const JsValue* x, JsValue* out) {
  if (x->tag == JS_TAG_NAN || x->tag == JS_TAG_NEG_INFINITY) return SetTag(out, JS_TAG_NAN);
  if (x->tag == JS_TAG_INFINITY) return SetTag(out, JS_TAG_INFINITY);
  // Both zeros give -Infinity. The test for negative input comes later and concerns only numbers
  // below zero.
  if (IsZero(x)) return SetTag(out, JS_TAG_NEG_INFINITY);
  const double d = DoubleOf(x);
  if (d < 0) return SetTag(out, JS_TAG_NAN);
  if (d == 1) return Js_SetInt(out, 0);
  Normalised(out, log(d));
}

void Sin(const JsValue* x, JsValue* out) {
  if (Special(x)) return SetTag(out, JS_TAG_NAN);
  // Returning x itself keeps negative zero; Normalised would reduce it to the integer 0.
  if (IsZero(x)) {
    *out = *x;
    return;
  }
  Normalised(out, sin(DoubleOf(x)));
}

void Sqrt(const JsValue* x, JsValue* out) {
  if (x->tag == JS_TAG_NAN || x->tag == JS_TAG_NEG_INFINITY) return SetTag(out, JS_TAG_NAN);
  if (x->tag == JS_TAG_INFINITY) return SetTag(out, JS_TAG_INFINITY);
  // Negative zero is its own square root, so zeros leave before the test that makes negative
  // numbers NaN.
  if (IsZero(x)) {
    *out = *x;
    return;
  }
  const double d = DoubleOf(x);
  if (d < 0) return SetTag(out, JS_TAG_NAN);
  Normalised(out, sqrt(d));
}

void Tan(const JsValue* x, JsValue* out) {
  if (Special(x)) return SetTag(out, JS_TAG_NAN);
  // As in Sin, a zero is handed back unchanged to keep its sign.
  if (IsZero(x)) {
    *out = *x;
    return;
  }
  Normalised(out, tan(DoubleOf(x)));
}

void Atan2(const JsValue* y, const JsValue* x, JsValue* out) {
  // Infinities need no branch of their own: DoubleOf turns them into C infinities, and two
  // positive ones give a quarter of PI.
  if (y->tag == JS_TAG_NAN || x->tag == JS_TAG_NAN) return SetTag(out, JS_TAG_NAN);
  // The C function follows the same table for signed zeros and infinities; only the zero results
  // need their tags.
  SignedResult(out, atan2(DoubleOf(y), DoubleOf(x)));
}

void Pow(const JsValue* x, const JsValue* y, JsValue* out) {
  // Must stay ahead of the NaN test, because NaN to the power 0 is 1.
  if (IsZero(y)) return Js_SetInt(out, 1);
  if (x->tag == JS_TAG_NAN || y->tag == JS_TAG_NAN) return SetTag(out, JS_TAG_NAN);
  const bool yInfinite = y->tag == JS_TAG_INFINITY || y->tag == JS_TAG_NEG_INFINITY;
  const bool xInfinite = x->tag == JS_TAG_INFINITY || x->tag == JS_TAG_NEG_INFINITY;
  if (yInfinite) {
    // A base of 1 or -1 with an infinite exponent is NaN in script, whereas C's pow gives 1, so
    // this case cannot be left to the library.
    const int32_t magnitude = Js_CompareMagnitudeToOne(x);
    if (magnitude == 0) return SetTag(out, JS_TAG_NAN);
    // Infinity results when the magnitude is above one and y is +Infinity, or below one and y is
    // -Infinity. So 2 to +Infinity and 0.5 to -Infinity are both Infinity, and 2 to -Infinity is
    // 0.
    if ((magnitude > 0) == (y->tag == JS_TAG_INFINITY)) return SetTag(out, JS_TAG_INFINITY);
    return Js_SetInt(out, 0);
  }
  if (xInfinite) {
    const bool positive = DoubleOf(y) > 0;
    // Only a negative base with an odd integer exponent keeps a minus sign: -Infinity to the power
    // 3 is -Infinity, to 2 Infinity, to -3 negative zero and to -2 plain 0.
    const bool negate = x->tag == JS_TAG_NEG_INFINITY && Js_IsOddInteger(y);
    if (positive) return SetTag(out, negate ? JS_TAG_NEG_INFINITY : JS_TAG_INFINITY);
    return negate ? SetTag(out, JS_TAG_ZERO) : Js_SetInt(out, 0);
  }
  // A negative base has no real result for a fractional exponent, so -8 to the power 0.5 is NaN.
  // Negative zero is not below 0 and goes on to pow.
  if (DoubleOf(x) < 0 && !Js_IsIntegral(y)) return SetTag(out, JS_TAG_NAN);
  // Negative zero keeps its sign: raised to an odd integer it gives negative zero or -Infinity, and
  // to any other power +0 or Infinity, as the C function has it.
  SignedResult(out, pow(DoubleOf(x), DoubleOf(y)));
}

// ---- Natives ----

template <UnaryFn F>
int32_t Unary(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue x, r;
  // 0 means no number is available, so the native leaves without a result and F sees only numbers.
  if (!Js_ArgToNumber(context, stack, 0, &x)) return 0;
  F(&x, &r);
  Js_ReturnValue(context, &r);
  return 0;
}

template <void (*F)(const JsValue*, const JsValue*, JsValue*)>
int32_t Binary(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue a, b, r;
  // The first argument is converted before the second, and the second only if the first succeeded.
  if (!Js_ArgToNumber(context, stack, 0, &a) || !Js_ArgToNumber(context, stack, 1, &b)) return 0;
  F(&a, &b, &r);
  Js_ReturnValue(context, &r);
  return 0;
}

template <bool Max>
int32_t Extreme(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  // Counts the arguments actually passed, which may be none or more than the 2 given in the rows.
  const int32_t count = stack->top - stack->base;
  // Every argument is converted first (a valueOf may run script code for any of them).
  for (int32_t i = 0; i < count; i++) {
    JsValue n;
    if (!Js_ArgToNumber(context, stack, i, &n)) return 0;
  }
  // The starting value loses to every other number and is the answer for an empty call: max() is
  // -Infinity and min() is Infinity.
  JsValue result = {Max ? JS_TAG_NEG_INFINITY : JS_TAG_INFINITY, 0, 0, 0};
  for (int32_t i = 0; i < count; i++) {
    JsValue a;
    // Read straight from the stack, which relies on the first loop having left the converted
    // numbers in the slots.
    Js_GetArg(stack, i, &a);
    // One NaN decides the result. Stopping here skips no conversion, as they were all done above.
    if (a.tag == JS_TAG_NAN) {
      result = a;
      break;
    }
    // The two zeros compare equal as doubles, so the tag checks below order them: max(-0, 0)
    // replaces the negative zero with 0, and min(0, -0) replaces 0 with the negative zero.
    const double x = DoubleOf(&a), r = DoubleOf(&result);
    if (Max ? x > r : x < r)
      result = a;
    else if (Max && IsNegativeZero(&result) && a.tag == JS_TAG_INT && a.w1 == 0)
      result = a;
    else if (!Max && IsNegativeZero(&a) && result.tag == JS_TAG_INT && result.w1 == 0)
      result = a;
  }
  Js_ReturnValue(context, &result);
  return 0;
}

int32_t Random(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  // With compatibility on, an argument changes the meaning: the result is a random integer below
  // that limit instead of a fraction.
  const bool compatible = context->environment && (context->environment->flags & JS_COMPATIBILITY);
  if (compatible && stack->top - stack->base > 0) {
    JsValue n;
    if (!Js_ArgToNumber(context, stack, 0, &n)) return 0;
    const int32_t limit = Js_ToInt32(&n, context->environment);
    // Must come before the cast to unsigned below, which would turn -1 into 4294967295.
    if (limit < 0) {
      Js_ThrowError(context, JS_ERROR_RANGE);
      return 0;
    }
    Js_ReturnInt(context, (int32_t)Port_RandomBelow((uint32_t)limit));
    return 0;
  }
  // Takes 30 random bits and divides by 2 to the 30th, which is 1073741824. A draw of 536870912
  // gives 0.5, and the largest draw stays just under 1.
  const uint32_t r = Port_RandomBelow(1u << 30);
  JsValue v;
  Normalised(&v, (double)r * (1.0 / 1073741824.0));
  Js_ReturnValue(context, &v);
  return 0;
}

// The name length is computed at compile time, so unlike a length written by hand it cannot drift
// from the name.
constexpr JsNativeMethod Row(const char* name, JsNativeImpl impl, intptr_t args) {
  return JsNativeMethod{Js_MaterialiseMethod,
                        {name, (intptr_t)__builtin_strlen(name), JS_ATTR_DONTENUM, name, impl, args, 0}};
}

const JsNativeMethod ROWS[18] = {
    Row("abs", Unary<Abs>, 1),     Row("ceil", Unary<Ceil>, 1),    Row("floor", Unary<Floor>, 1),
    Row("max", Extreme<true>, 2),  Row("min", Extreme<false>, 2),  Row("random", Random, 0),
    Row("round", Unary<Round>, 1), Row("acos", Unary<Acos>, 1),    Row("asin", Unary<Asin>, 1),
    Row("atan", Unary<Atan>, 1),   Row("atan2", Binary<Atan2>, 2), Row("cos", Unary<Cos>, 1),
    Row("exp", Unary<Exp>, 1),     Row("log", Unary<Log>, 1),      Row("pow", Binary<Pow>, 2),
    Row("sin", Unary<Sin>, 1),     Row("sqrt", Unary<Sqrt>, 1),    Row("tan", Unary<Tan>, 1),
};
// Js_DefineMethods is given this list of pointers. The count 18 appears in ROWS, here and in
// NewMath's call, and the three must change together.
const JsNativeMethod* const ROW_LIST[18] = {&ROWS[0],  &ROWS[1],  &ROWS[2],  &ROWS[3],  &ROWS[4],  &ROWS[5],
                                            &ROWS[6],  &ROWS[7],  &ROWS[8],  &ROWS[9],  &ROWS[10], &ROWS[11],
                                            &ROWS[12], &ROWS[13], &ROWS[14], &ROWS[15], &ROWS[16], &ROWS[17]};

struct Constant {
  const char* name;
  double value;
};
constexpr Constant CONSTANTS[8] = {
    {"E", 2.718281828459045},        {"LN10", 2.302585092994046},    {"LN2", 0.6931471805599453},
    {"LOG2E", 1.4426950408889634},   {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
    {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
};

// Returns a new object whose creation reference passes to the caller, or 0 with nothing left
// behind.
JsObjectHandle NewMath(JsContext* context, JsObjectHandle holder, int32_t level, const void*) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle math = Js_NewObject(context, level);
  if (!math) return 0;
  Js_SetObjectClass(runtime, math, &MATH_CLASS);
  const JsEnvironment* env = Jsb_HolderEnvironment(context, holder);
  // Without an environment or its Object prototype, the object keeps the prototype it was created
  // with.
  if (env && env->prototypes[JSB_SLOT_OBJECT]) Js_SetObjectProto(runtime, math, env->prototypes[JSB_SLOT_OBJECT]);
  int32_t ok = 1;
  for (const Constant& c : CONSTANTS) {
    JsValue v;
    Js_SetDouble(&v, c.value);
    // Once a property fails, "ok" stays 0 and the remaining turns of the loop store nothing. The
    // attributes keep scripts from changing, listing or deleting the constants.
    ok = ok && Js_PutNamedProperty(context, math, c.name, &v, JS_ATTR_READONLY | JS_ATTR_DONTENUM | JS_ATTR_PERMANENT);
  }
  if (ok && env && (env->flags & JS_COMPATIBILITY))
    ok = Js_PutStringProperty(context, math, "version", "1.1.1.1", 7, JS_ATTR_READONLY);
  ok = ok && Js_DefineMethods(context, math, holder, ROW_LIST, 18);
  // The one exit for every failed step above; dropping the creation reference gives up the
  // half-filled object.
  if (!ok) {
    Js_AddObjectRef(runtime, math, -1);
    return 0;
  }
  return math;
}

}  // namespace

// Gives other modules the address of the class, which is private to this one.
const JsClassHooks* const Jsb_MathClass = &MATH_CLASS;
// Only names the factory; no Math object is built when this constant is initialised.
constinit const JsLazyRecord Jsb_MathRecord = {Js_MaterialiseLazyObject, NewMath};
