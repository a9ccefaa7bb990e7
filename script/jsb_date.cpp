// The Date constructor with Date.parse and Date.UTC, the Date class and the methods of
// Date.prototype. A date holds a UTC time stamp; local fields come from the system's fixed zone bias
// (no daylight saving time) and the current time from the runtime's script clock.
#include "script/jsb_date.h"

#include <cmath>
#include <cstring>

#include "foundation/port/port_ticks.h"
#include "script/js_clock.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "script/jsb_rows.h"

namespace {

// Keeps a script date as an object whose class is DATE_CLASS and whose value is either a day
// number with the milliseconds inside that day, or NaN for an invalid date. Natives convert their
// arguments first and return 0 at once when a conversion does not finish, before the object is
// changed. Date parts given as numbers are normalised by Jsb_ComposeDate, and StoreDate
// range-checks each stamp it writes back. Getters and texts go the other way, splitting the stamp
// into UTC or local fields. Constant row tables bind the natives to their script names, and
// DateInit and DatePrototype install them.
constexpr double MS_PER_DAY = 86400000.0;
// Days are counted from 1 January 1970; 100,000,000 days of 86,400,000 ms make the 8.64e15 ms
// limit tested in StampFromMs.
constexpr int32_t MIN_DAY = -100000000, MAX_DAY = 100000000;
// Order: year, month, day, hour, minute, second, millisecond. Months count from 0 but days from 1,
// hence the single 1; Date.UTC(2000) therefore means 1 January 2000, 00:00.
constexpr double FIXED_DEFAULTS[7] = {0, 0, 1, 0, 0, 0, 0};

const char* DateName(JsRuntime*, JsObjectHandle) { return "Date"; }

// A missing hint counts as the string hint, so a date added to something gives its text.
int32_t DateDefaultValue(JsContext* context, JsObjectHandle object, int32_t hint, int32_t second) {
  return Js_DefaultToPrimitive(context, object, hint == 0 ? 1 : hint, second);
}

// Takes the default hooks and replaces only defaultValue. Being constexpr, it lets DATE_CLASS be
// initialised at compile time, so no other static initialiser can see it half built.
constexpr JsClassHooks DateClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_DATE, DateName);
  h.defaultValue = DateDefaultValue;
  return h;
}

// The address is the identity of the class: Receiver compares pointers, so a copy of this table
// would not be accepted as a Date.
constinit const JsClassHooks DATE_CLASS = DateClass();

// Packs the day into the second word and the milliseconds into the third. Receiver unpacks the
// same layout, so the two must change together.
JsValue DateValue(int32_t valid, const TimeStamp& stamp) {
  if (!valid) return JsValue{JS_TAG_NAN, 0, 0, 0};
  return JsValue{JSB_TAG_DATE, stamp.day, stamp.milliseconds, 0};
}

// A number of milliseconds since 1970 as a stamp: 1 when finite and in range. A fraction is cut
// toward zero (-1.5 is -1 ms, not -2).
int32_t StampFromMs(const JsValue* n, TimeStamp* out) {
  // Zero has a tag of its own and must be let through beside the int and double tags. On this and
  // the next early return the stamp is left untouched, so callers must go by the result.
  if (n->tag != JS_TAG_INT && n->tag != JS_TAG_DOUBLE && n->tag != JS_TAG_ZERO) return 0;
  const double t = trunc(Js_NumberToDouble(n));
  // The negated test also turns away NaN, and it comes before the cast so that the day number fits
  // in 32 bits.
  if (!(t >= -8.64e15 && t <= 8.64e15)) return 0;
  // Rounding down keeps the milliseconds non-negative before 1970: -1 ms becomes day -1 with
  // 86,399,999 ms.
  const double days = floor(t / MS_PER_DAY);
  out->day = (int32_t)days;
  out->milliseconds = (int32_t)(t - days * MS_PER_DAY);
  return Jsb_DateInRange(out);
}

void Split(const TimeStamp& stamp, bool utc, TimeFields* fields) {
  if (utc)
    Time_Split(&stamp, fields);
  else
    Time_SplitLocal(&stamp, fields);
}

// The order must match FIXED_DEFAULTS and the field indexes of Jsb_ComposeDate. The weekday is
// left out because it follows from the date.
void FieldsAsDefaults(const TimeFields& f, double out[7]) {
  out[0] = f.year;
  out[1] = f.month;
  out[2] = f.day;
  out[3] = f.hour;
  out[4] = f.minute;
  out[5] = f.second;
  out[6] = f.millisecond;
}

// Floor division with a non-negative remainder: value keeps the remainder, the quotient is returned.
double Carry(double* value, double divisor) {
  // With -1 and divisor 1000 the quotient is -1 and the remainder 999, so a negative part borrows
  // from the next larger unit.
  const double q = floor(*value / divisor);
  *value -= q * divisor;
  return q;
}

// ---- Receivers ----

// The date of a Date receiver: 1 (valid set), or 0 with TypeError thrown.
int32_t Receiver(JsContext* context, JsObjectHandle thisObject, int32_t* valid, TimeStamp* stamp) {
  JsRuntime* runtime = context->runtime;
  // On failure neither output is written. Callers pass uninitialised variables and must return
  // straight away.
  if (!thisObject || Js_GetObjectClass(runtime, thisObject) != &DATE_CLASS) {
    Js_ThrowBadThis(context, thisObject ? Js_GetClassName(runtime, thisObject) : "undefined");
    return 0;
  }
  JsValue v;
  Js_GetObjectValue(runtime, thisObject, &v);
  *valid = v.tag == JSB_TAG_DATE;
  // An invalid date yields a zero stamp, so the words of a NaN value are never taken for a day.
  stamp->day = *valid ? (int32_t)v.w1 : 0;
  stamp->milliseconds = *valid ? (int32_t)v.w2 : 0;
  return 1;
}

// The last gate before a stamp is stored: one out of range becomes NaN even if valid is set.
// DateConstruct relies on this for parsed text, which it does not range-check itself.
void StoreDate(JsContext* context, JsObjectHandle object, int32_t valid, const TimeStamp& stamp) {
  const JsValue v = DateValue(valid && Jsb_DateInRange(&stamp), stamp);
  Js_SetObjectValue(context->runtime, object, &v);
}

// The environment matters here: an integer-only one gets NaN even for a valid date.
void ReturnTimeValue(JsContext* context, int32_t valid, const TimeStamp& stamp) {
  JsValue t;
  Jsb_MakeTimeValue(&t, valid, &stamp, context->environment);
  Js_ReturnValue(context, &t);
}

// Every argument to a number: 1, or 0 while a conversion is pending or after a failure.
int32_t NumbersOf(JsContext* context, JsValueStack* stack) {
  for (int32_t i = 0; i < stack->top - stack->base; i++) {
    JsValue n;
    // The converted number is not kept here. Jsb_ComposeDate reads the arguments from the stack
    // again and refuses any without a number tag, so this pass has to come first.
    if (!Js_ArgToNumber(context, stack, i, &n)) return 0;
  }
  return 1;
}

// The text of a form through the environment's hook when it has one.
JsString DateText(JsContext* context, int32_t valid, const TimeStamp& stamp, int32_t form) {
  const JsEnvironment* env = context->environment;
  JsString s = env && env->dateTextHook ? ((JsDateTextHook)env->dateTextHook)(valid, &stamp, form, Js_EnvCharset(env))
                                        : Jsb_FormatDate(valid, &stamp, form);
  // Sets the error state in one place, so callers need only skip returning a null string.
  if (!s) Js_SetErrorState(context);
  return s;
}

int32_t ClockNow(JsContext* context, TimeStamp* now) {
  if (!Js_ClockNow(&context->runtime->clock, now)) {
    // When the clock gives no time the date falls back to 1 January 1970, 00:00 UTC, which is
    // valid, and not to NaN.
    now->day = 0;
    now->milliseconds = 0;
  }
  return Jsb_DateInRange(now);
}

// ---- Constructor and statics ----

int32_t DateConstruct(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  const int32_t count = stack->top - stack->base;
  TimeStamp stamp = {0, 0};
  int32_t valid = 0;
  // A single argument is not forced to a number, because a string has to stay a string to be
  // parsed as text below.
  if (count == 1) {
    if (!Js_ConvertOperand(context, stack, 0, 0)) return 0;
  } else if (count > 1 && !NumbersOf(context, stack)) {
    return 0;
  }
  // Tested only after the arguments are converted, so a plain call Date(x) still runs the
  // conversion of x although its value is ignored.
  if (context->frame.kind != JS_FRAME_CONSTRUCT || !thisObject) {
    // Called as a function: the text of the current time, whatever the arguments.
    valid = ClockNow(context, &stamp);
    JsString s = DateText(context, valid, stamp, 0);
    if (s) Js_ReturnString(context, s);
    return 0;
  }
  if (count == 0) {
    valid = ClockNow(context, &stamp);
  } else if (count == 1) {
    JsValue v;
    Js_GetArg(stack, 0, &v);
    if (v.tag == JS_TAG_STRING) {
      JsString s = (JsString)v.w1;
      valid =
          Time_ParseText((const char*)Js_GetStringChars(s), Js_GetStringLength(s), TIME_PARSE_TWO_DIGIT_1900, &stamp);
    } else {
      JsValue n;
      // Anything but a string counts as milliseconds since 1970; a NaN result is refused by
      // StampFromMs and leaves the new date invalid.
      Js_ToNumber(&v, context->environment, &n);
      valid = StampFromMs(&n, &stamp);
    }
  } else {
    // Two or more arguments are local date parts. Field 10 means a year with the two-digit rule,
    // so new Date(99, 0) is 1 January 1999, 00:00 local time.
    valid = Jsb_ComposeDate(stack, 10, FIXED_DEFAULTS, 0, context->environment, &stamp);
  }
  JsRuntime* runtime = context->runtime;
  JsObjectHandle proto =
      Jsb_GetBuiltinPrototype(context, Jsb_FunctionHolder(context, function), "Date", 4, JSB_SLOT_DATE);
  Js_SetObjectClass(runtime, thisObject, &DATE_CLASS);
  // A missing prototype is not an error; the object then keeps the one it came with.
  if (proto) Js_SetObjectProto(runtime, thisObject, proto);
  StoreDate(context, thisObject, valid, stamp);
  Js_ReturnObject(context, thisObject);
  return 0;
}

// The range is checked here because nothing is stored on this path. After a failed parse the stamp
// may be unset, which is harmless only because Jsb_MakeTimeValue tests valid before reading it.
int32_t DateParse(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsString s = Js_ArgToString(context, stack, 0);
  if (!s) return 0;
  TimeStamp stamp;
  const int32_t valid =
      Time_ParseText((const char*)Js_GetStringChars(s), Js_GetStringLength(s), TIME_PARSE_TWO_DIGIT_1900, &stamp) &&
      Jsb_DateInRange(&stamp);
  ReturnTimeValue(context, valid, stamp);
  return 0;
}

int32_t DateUtc(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  if (!NumbersOf(context, stack)) return 0;
  TimeStamp stamp = {0, 0};
  // Without arguments the defaults stand and year 0 turns into 1900, so Date.UTC() gives
  // -2208988800000 (day -25567).
  const int32_t valid = Jsb_ComposeDate(stack, 10, FIXED_DEFAULTS, 1, context->environment, &stamp);
  ReturnTimeValue(context, valid, stamp);
  return 0;
}

// ---- Methods ----

template <int32_t Form>
int32_t ToText(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  int32_t valid;
  TimeStamp stamp;
  if (!Receiver(context, thisObject, &valid, &stamp)) return 0;
  // Form is the index into the FORMATS table of Jsb_FormatDate, and is also passed to the
  // environment's hook.
  JsString s = DateText(context, valid, stamp, Form);
  if (s) Js_ReturnString(context, s);
  return 0;
}

int32_t TimeValueOf(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  int32_t valid;
  TimeStamp stamp;
  if (Receiver(context, thisObject, &valid, &stamp)) ReturnTimeValue(context, valid, stamp);
  return 0;
}

// Values 0 to 6 equal the field indexes of FIXED_DEFAULTS and of the setters; 7 to 9 serve getters
// only.
enum : int32_t {
  GET_YEAR = 0,
  GET_MONTH = 1,
  GET_DATE = 2,
  GET_HOURS = 3,
  GET_MINUTES = 4,
  GET_SECONDS = 5,
  GET_MS = 6,
  GET_DAY = 7,
  GET_LEGACY_YEAR = 8,
  GET_ZONE = 9,
};

// Each pair of Field and Utc yields its own native function, so the table can point at it
// directly. An invalid date gives NaN for every field, the zone offset included.
template <int32_t Field, bool Utc>
int32_t Getter(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack*) {
  int32_t valid;
  TimeStamp stamp;
  if (!Receiver(context, thisObject, &valid, &stamp)) return 0;
  if (!valid) {
    Js_ReturnNaN(context);
    return 0;
  }
  TimeFields f;
  Split(stamp, Utc, &f);
  int32_t value = 0;
  switch (Field) {
    case GET_YEAR:
      value = f.year;
      break;
    case GET_MONTH:
      value = f.month;
      break;
    case GET_DATE:
      value = f.day;
      break;
    case GET_HOURS:
      value = f.hour;
      break;
    case GET_MINUTES:
      value = f.minute;
      break;
    case GET_SECONDS:
      value = f.second;
      break;
    case GET_MS:
      value = f.millisecond;
      break;
    case GET_DAY:
      value = f.weekday;
      break;
    case GET_LEGACY_YEAR:
      // Years from 1900: 1999 gives 99, 2005 gives 105 and 1899 gives -1.
      value = f.year - 1900;
      break;
    default:
      // Reached for GET_ZONE. The bias does not depend on the split fields, so it is the same for
      // every valid date.
      value = Port_GetTimeZoneBias();
      break;
  }
  Js_ReturnInt(context, value);
  return 0;
}

int32_t SetTime(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  int32_t valid;
  TimeStamp stamp;
  if (!Receiver(context, thisObject, &valid, &stamp)) return 0;
  JsValue n;
  // A conversion that does not finish leaves the stored date as it was; a number that is NaN or
  // out of range makes the date invalid and returns NaN.
  if (!Js_ArgToNumber(context, stack, 0, &n)) return 0;
  valid = StampFromMs(&n, &stamp);
  StoreDate(context, thisObject, valid, stamp);
  ReturnTimeValue(context, valid, stamp);
  return 0;
}

// A setter from field First (10: setYear) taking at most Cut arguments (0: as many as there are).
template <int32_t First, bool Utc, int32_t Cut>
int32_t Setter(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  int32_t valid;
  TimeStamp stamp;
  if (!Receiver(context, thisObject, &valid, &stamp)) return 0;
  // Surplus arguments go before conversion. Jsb_ComposeDate fills consecutive fields, so without
  // this setDate(5, 3) would also set the hour to 3.
  if (Cut > 0 && stack->top - stack->base > Cut) Js_PopValues(stack, stack->top - stack->base - Cut);
  if (!NumbersOf(context, stack)) return 0;
  // Only the year setters can revive an invalid date: setFullYear(2000) on one gives 1 January
  // 2000, while setMonth leaves it invalid.
  const bool fromYear = First == 0 || First == 10;
  int32_t made = 0;
  // A call without arguments skips this block, so made stays 0 and the date becomes invalid.
  if ((valid || fromYear) && stack->top - stack->base > 0) {
    double defaults[7];
    if (valid) {
      TimeFields f;
      // Must split in the same zone that Jsb_ComposeDate composes in below, or the fields not
      // being set would shift by the zone bias.
      Split(stamp, Utc, &f);
      FieldsAsDefaults(f, defaults);
    } else {
      memcpy(defaults, FIXED_DEFAULTS, sizeof defaults);
    }
    // First is passed on unchanged, so setYear(99) means 1999 but setFullYear(99) means the year
    // 99.
    made = Jsb_ComposeDate(stack, First, defaults, Utc ? 1 : 0, context->environment, &stamp);
  }
  StoreDate(context, thisObject, made, stamp);
  ReturnTimeValue(context, made && Jsb_DateInRange(&stamp), stamp);
  return 0;
}

// ---- Rows ----

constexpr JsNativeMethod Row(const char* name, JsNativeImpl impl, intptr_t args, uint32_t extra = 0) {
  // The length is computed from the name itself, so the two cannot drift apart. JS_ATTR_DONTENUM
  // is added to every row.
  return JsNativeMethod{Js_MaterialiseMethod,
                        {name, (intptr_t)__builtin_strlen(name), JS_ATTR_DONTENUM | extra, name, impl, args, 0}};
}

constexpr uint32_t INT = JS_ATTR_INT_OMIT;
constexpr uint32_t LEGACY = JS_ATTR_LEGACY;

const JsNativeMethod STATICS[2] = {Row("parse", DateParse, 1, INT), Row("UTC", DateUtc, 7, INT)};

// The count 44 is repeated in METHOD_LIST and in the Js_DefineMethods call of DatePrototype. Raise
// all three for a new row; if only this one grows, the last rows are never installed.
const JsNativeMethod METHODS[44] = {
    Row("toString", ToText<0>, 0),
    Row("toDateString", ToText<1>, 0),
    Row("toTimeString", ToText<2>, 0),
    Row("toLocaleString", ToText<3>, 0),
    Row("toLocaleDateString", ToText<4>, 0),
    Row("toLocaleTimeString", ToText<5>, 0),
    Row("toUTCString", ToText<6>, 0),
    Row("toGMTString", ToText<6>, 0, LEGACY),
    Row("valueOf", TimeValueOf, 0),
    Row("getTime", TimeValueOf, 0, INT),
    Row("getYear", Getter<GET_LEGACY_YEAR, false>, 0, LEGACY),
    Row("getFullYear", Getter<GET_YEAR, false>, 0),
    Row("getUTCFullYear", Getter<GET_YEAR, true>, 0),
    Row("getMonth", Getter<GET_MONTH, false>, 0),
    Row("getUTCMonth", Getter<GET_MONTH, true>, 0),
    Row("getDate", Getter<GET_DATE, false>, 0),
    Row("getUTCDate", Getter<GET_DATE, true>, 0),
    Row("getDay", Getter<GET_DAY, false>, 0),
    Row("getUTCDay", Getter<GET_DAY, true>, 0),
    Row("getHours", Getter<GET_HOURS, false>, 0),
    Row("getUTCHours", Getter<GET_HOURS, true>, 0),
    Row("getMinutes", Getter<GET_MINUTES, false>, 0),
    Row("getUTCMinutes", Getter<GET_MINUTES, true>, 0),
    Row("getSeconds", Getter<GET_SECONDS, false>, 0),
    Row("getUTCSeconds", Getter<GET_SECONDS, true>, 0),
    Row("getMilliseconds", Getter<GET_MS, false>, 0),
    Row("getUTCMilliseconds", Getter<GET_MS, true>, 0),
    Row("getTimezoneOffset", Getter<GET_ZONE, false>, 0),
    Row("setTime", SetTime, 1, INT),
    Row("setYear", Setter<10, false, 1>, 1, LEGACY),
    Row("setFullYear", Setter<0, false, 3>, 3),
    Row("setUTCFullYear", Setter<0, true, 3>, 3),
    Row("setMonth", Setter<1, false, 2>, 2),
    Row("setUTCMonth", Setter<1, true, 2>, 2),
    Row("setDate", Setter<2, false, 1>, 1),
    Row("setUTCDate", Setter<2, true, 1>, 1),
    Row("setHours", Setter<3, false, 0>, 4),
    Row("setUTCHours", Setter<3, true, 0>, 4),
    Row("setMinutes", Setter<4, false, 0>, 3),
    Row("setUTCMinutes", Setter<4, true, 0>, 3),
    Row("setSeconds", Setter<5, false, 0>, 2),
    Row("setUTCSeconds", Setter<5, true, 0>, 2),
    Row("setMilliseconds", Setter<6, false, 0>, 1),
    Row("setUTCMilliseconds", Setter<6, true, 0>, 1),
};

// Js_DefineMethods is given an array of row pointers, not the rows, and this builds that array at
// compile time. The pointers stay valid because the rows are static.
template <int32_t N>
struct RowList {
  const JsNativeMethod* rows[N];
  constexpr explicit RowList(const JsNativeMethod* base) : rows() {
    for (int32_t i = 0; i < N; i++) rows[i] = base + i;
  }
};

constinit const RowList<2> STATIC_LIST(STATICS);
constinit const RowList<44> METHOD_LIST(METHODS);

JsObjectHandle DatePrototype(JsContext* context, JsObjectHandle holder, int32_t level, const void*) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle object = Js_NewObject(context, level);
  if (!object) return 0;
  Js_SetObjectClass(runtime, object, &DATE_CLASS);
  const JsValue invalid = {JS_TAG_NAN, 0, 0, 0};
  // The prototype is itself a Date holding NaN, so getTime called on it returns NaN and does not
  // throw TypeError.
  Js_SetObjectValue(runtime, object, &invalid);
  const JsEnvironment* env = Jsb_HolderEnvironment(context, holder);
  if (env && env->prototypes[JSB_SLOT_OBJECT]) Js_SetObjectProto(runtime, object, env->prototypes[JSB_SLOT_OBJECT]);
  if (!Js_DefineMethods(context, object, holder, METHOD_LIST.rows, 44)) {
    // Gives up the reference to the half-built object, which nobody else would release once 0 is
    // returned.
    Js_AddObjectRef(runtime, object, -1);
    return 0;
  }
  return object;
}

int32_t DateInit(JsContext* context, JsObjectHandle constructor, JsObjectHandle holder) {
  return Js_DefineMethods(context, constructor, holder, STATIC_LIST.rows, 2);
}

}  // namespace

// ---- Time values, composition and texts ----

int32_t Jsb_DateInRange(const TimeStamp* stamp) {
  if (stamp->day < MIN_DAY || stamp->day > MAX_DAY) return 0;
  // The last day counts only at its very start, exactly 8.64e15 ms. The first day needs no such
  // test, as milliseconds run forward from its start.
  return stamp->day < MAX_DAY || stamp->milliseconds == 0;
}

void Jsb_MakeTimeValue(JsValue* out, int32_t valid, const TimeStamp* stamp, const JsEnvironment* env) {
  if (!valid || Js_EnvIsIntegerOnly(env)) {
    Js_SetTag(out, JS_TAG_NAN);
    return;
  }
  // Computed in double because the product overflows 32 bits; its largest size, 8.64e15, is below
  // 2^53, so every millisecond stays exact.
  Js_MakeNumber(out, 4, (double)stamp->day * MS_PER_DAY + stamp->milliseconds);
}

// Overlays the arguments on the defaults from firstField onward, normalises the result and
// composes a stamp in UTC or local time. The arguments must already be numbers. Returns 0 for an
// invalid date, in which case out may or may not have been written.
int32_t Jsb_ComposeDate(const JsValueStack* arguments, int32_t firstField, const double defaults[7], int32_t utc,
                        const JsEnvironment*, TimeStamp* out) {
  double field[7];
  memcpy(field, defaults, sizeof field);
  const int32_t first = firstField == 10 ? 0 : firstField;
  const int32_t count = arguments->top - arguments->base;
  // Arguments that would run past the milliseconds are ignored, such as a fifth one to setHours.
  for (int32_t i = 0; i < count && first + i < 7; i++) {
    JsValue v;
    Js_GetArg(arguments, i, &v);
    if (v.tag != JS_TAG_INT && v.tag != JS_TAG_DOUBLE && v.tag != JS_TAG_ZERO) return 0;
    field[first + i] = trunc(Js_NumberToDouble(&v));
  }
  // Cuts fractions in the defaults too, and adding 0.0 turns a negative zero into a plain one.
  for (double& f : field) f = trunc(f) + 0.0;
  // Has to precede the month carry: year 99 with month 12 becomes 1999 and then January 2000.
  // Carried first, 99 would become 100 and miss the rule.
  if (firstField == 10 && field[0] >= 0 && field[0] <= 99) field[0] += 1900;
  // Goes from the smallest unit up, since each step can overflow the next. Setting the seconds to
  // -1 at 10:00:00 gives 59 s and minute -1, then minute 59 and hour 9: 09:59:59.
  field[5] += Carry(&field[6], 1000);
  field[4] += Carry(&field[5], 60);
  field[3] += Carry(&field[4], 60);
  field[2] += Carry(&field[3], 24);
  // Months carry into years, but days are not carried into months because month lengths differ;
  // they are added as an offset at the end.
  field[0] += Carry(&field[1], 12);
  // Beyond these the date lies far outside the valid range (about 275,000 years either side).
  if (!(fabs(field[0]) < 1e6) || !(fabs(field[2]) < 1e9)) return 0;
  TimeFields f = {};
  f.year = (int32_t)field[0];
  f.month = (int32_t)field[1];
  // Composes the first of the month, which exists in every month, whatever day was asked for.
  f.day = 1;
  f.hour = (int32_t)field[3];
  f.minute = (int32_t)field[4];
  f.second = (int32_t)field[5];
  f.millisecond = (int32_t)field[6];
  TimeStamp stamp;
  if (utc)
    Time_Compose(&f, &stamp);
  else
    Time_ComposeLocal(&f, &stamp);
  TimeFields back;
  Split(stamp, utc != 0, &back);
  // Splits the stamp back and refuses it when the first of the month did not survive the round
  // trip.
  if (back.year != f.year || back.month != f.month || back.day != 1) return 0;
  // Day overflow resolves itself here: 31 January 2001 moved to February is 1 February plus 30
  // days, 3 March. Day 0 gives the last day of the month before.
  const double day = (double)stamp.day + (field[2] - 1);
  if (day < MIN_DAY || day > MAX_DAY) return 0;
  out->day = (int32_t)day;
  out->milliseconds = stamp.milliseconds;
  // The day bounds alone would let a time after the start of the last day through.
  return Jsb_DateInRange(out);
}

JsString Jsb_FormatDate(int32_t valid, const TimeStamp* stamp, int32_t form) {
  static const char* const FORMATS[7] = {
      "%a %b %d %H:%M:%S UTC%Z %Y", "%a %b %d %Y",   "%H:%M:%S UTC%Z",
      "%A, %B %d, %Y %H:%M:%S",     "%A, %B %d, %Y", "%H:%M:%S",
      "%a, %d %b %Y %H:%M:%S UTC",
  };
  // An invalid date and an unknown form both give the text NaN, so FORMATS is never indexed out of
  // bounds.
  if (!valid || form < 0 || form > 6) return Js_NewString("NaN", 3);
  TimeFields f;
  // Only form 6 shows UTC; the others show local time.
  Split(*stamp, form == 6, &f);
  char buffer[128];
  const int32_t length = Time_Format(buffer, (int32_t)sizeof buffer, FORMATS[form], &f);
  return Js_NewString(buffer, length);
}

// Gives other code the same address that Receiver compares with, since DATE_CLASS itself is local
// to this file.
const JsClassHooks* const Jsb_DateClass = &DATE_CLASS;

// Ties the constructor to DateInit, which adds parse and UTC to it, and to DatePrototype, which
// builds its prototype.
constinit const JsCtorRow Jsb_DateCtorRow = {
    {Js_MaterialiseCtorRow, {"Date", 4, JS_ATTR_DONTENUM, "Date", DateConstruct, 7, 0}}, DateInit, DatePrototype};

namespace {

// A new Date object at the level with the Date prototype of the holder's environment, holding the
// stamp when valid; 0 with the error state set.
JsObjectHandle NewDate(JsContext* context, JsObjectHandle holder, int32_t level, int32_t valid, const TimeStamp& stamp) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle object = Js_NewObject(context, level);
  if (!object) {
    Js_SetErrorState(context);
    return 0;
  }
  JsObjectHandle proto = Jsb_GetBuiltinPrototype(context, holder, "Date", 4, JSB_SLOT_DATE);
  Js_SetObjectClass(runtime, object, &DATE_CLASS);
  if (proto) Js_SetObjectProto(runtime, object, proto);
  StoreDate(context, object, valid, stamp);
  return object;
}

}  // namespace

// A stamp out of range still yields an object, holding an invalid date. The stamp pointer must not
// be null.
JsObjectHandle Js_NewDateObject(JsContext* context, JsObjectHandle holder, int32_t level, const TimeStamp* stamp) {
  return NewDate(context, holder, level, Jsb_DateInRange(stamp), *stamp);
}

// Stricter than Jsb_ComposeDate: nothing carries over and years below 100 are taken literally.
// Hour 24 or month 12 gives an invalid Date object, not the next day or year.
JsObjectHandle Jsb_NewDateFromFields(JsContext* context, JsObjectHandle holder, const TimeFields* fields, int32_t utc) {
  const TimeFields& f = *fields;
  // Months run from 0 to 11. The year limit stays inside the valid range, as 100,000,000 days are
  // about 273,790 years either side of 1970.
  const bool inRange = f.month >= 0 && f.month <= 11 && f.day >= 1 && f.day <= 31 && f.hour >= 0 && f.hour <= 23 &&
                       f.minute >= 0 && f.minute <= 59 && f.second >= 0 && f.second <= 59 && f.millisecond >= 0 &&
                       f.millisecond <= 999 && f.year > -270000 && f.year < 270000;
  TimeStamp stamp = {0, 0};
  int32_t valid = 0;
  if (inRange) {
    if (utc)
      Time_Compose(&f, &stamp);
    else
      Time_ComposeLocal(&f, &stamp);
    // The day must exist in its month: 31 April is no date.
    TimeFields back;
    Split(stamp, utc != 0, &back);
    valid = back.year == f.year && back.month == f.month && back.day == f.day && Jsb_DateInRange(&stamp);
  }
  return NewDate(context, holder, JS_LEVEL_SCRIPT, valid, stamp);
}
