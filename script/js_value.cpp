/*
 * Converts, compares, formats and computes with script values, which are a tag plus three machine
 * words. Numbers are spread over several tags: NaN, the two infinities, double, int and negative
 * zero each have their own. The operators try a quick path for ints and doubles, otherwise
 * normalise both operands through Js_ToNumber, then choose the rule from the smaller of the two
 * tags. Results go back through helpers that restore the canonical tag, so later code can trust
 * the tag alone. Strings and atoms are reference counted, and text is produced in two passes,
 * measuring first and writing second. Delay rows are numbered through one global list.
 */
#include "script/js_value.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "script/js_atom.h"
#include "script/js_charset.h"
#include "script/js_class.h"
#include "script/js_number.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

// A null environment yields -1, which lets callers without a context still pass a charset on.
int32_t Js_EnvCharset(const JsEnvironment* env) { return env ? env->charset : -1; }

// Meaningful only under JS_TAG_DOUBLE, when w2 holds the bits of the double; memcpy moves them
// without an aliasing violation.
double Js_ValueDouble(const JsValue* v) {
  double d;
  memcpy(&d, &v->w2, sizeof d);
  return d;
}

// Stores the bits unchecked. NaN, infinities and zeros have tags of their own, so a result that
// might be one of them goes through Js_MakeNumber or DoubleResult instead.
void Js_SetDouble(JsValue* v, double d) {
  static_assert(sizeof(double) <= sizeof(intptr_t), "a double takes one value word");
  v->tag = JS_TAG_DOUBLE;
  v->w1 = 0;
  v->w2 = 0;
  v->w3 = 0;
  memcpy(&v->w2, &d, sizeof d);
}

// Clearing the words is part of the contract: a value tagged JS_TAG_ZERO has w1 equal to 0, and
// the integer paths of the operators read that w1 directly when negative zero meets an int.
void Js_SetTag(JsValue* v, intptr_t tag) {
  v->tag = tag;
  v->w1 = 0;
  v->w2 = 0;
  v->w3 = 0;
}

void Js_SetInt(JsValue* v, int32_t i) {
  Js_SetTag(v, JS_TAG_INT);
  v->w1 = i;
}

// Stores exactly 0 or 1, which Js_BinaryOperator relies on when it flips w1 to answer the "not
// equal" operators.
void Js_SetBoolean(JsValue* v, int32_t b) {
  Js_SetTag(v, JS_TAG_BOOLEAN);
  v->w1 = b ? 1 : 0;
}

// Depends on the numeric tags being contiguous. The arithmetic further relies on their order: NaN
// lowest, then the infinities, then double, int and finally negative zero.
static bool IsNumberTag(intptr_t t) { return t >= JS_TAG_NAN && t <= JS_TAG_ZERO; }

// Builds a number in canonical form from a kind and a double. Kinds 0, 1, 2 and 5 ignore x and set
// a tag; kind 3 keeps x as a double, and kind 4 prefers an int when x is in the 32-bit range. An
// unlisted kind gives undefined.
void Js_MakeNumber(JsValue* out, int32_t kind, double x) {
  switch (kind) {
    case 0: Js_SetTag(out, JS_TAG_NAN); return;
    case 1: Js_SetTag(out, JS_TAG_INFINITY); return;
    case 2: Js_SetTag(out, JS_TAG_NEG_INFINITY); return;
    case 5: Js_SetTag(out, JS_TAG_ZERO); return;
    case 3:
    case 4: break;
    default: Js_SetTag(out, JS_TAG_UNDEFINED); return;
  }
  // NaN is tested first because it fails each range comparison below and would otherwise end up
  // stored as a plain double.
  if (std::isnan(x)) {
    Js_SetTag(out, JS_TAG_NAN);
  } else if (kind == 4 && x >= -2147483648.0 && x <= 2147483647.0) {
    // The cast drops a fraction, so kind 4 with 2.5 gives the int 2; callers truncate or floor
    // beforehand when the direction matters.
    Js_SetInt(out, (int32_t)x);
  } else if (x > DBL_MAX) {
    Js_SetTag(out, JS_TAG_INFINITY);
  } else if (x < -DBL_MAX) {
    Js_SetTag(out, JS_TAG_NEG_INFINITY);
  } else if (x == 0) {
    // Negative zero also compares equal to 0 and becomes the int 0 here. Callers that must keep
    // its sign use SignedZero or set JS_TAG_ZERO themselves.
    Js_SetInt(out, 0);
  } else {
    Js_SetDouble(out, x);
  }
}

// NaN, the infinities and non-numbers all come back as 0, so callers have to deal with those tags
// before relying on the result.
double Js_NumberToDouble(const JsValue* v) {
  switch (v->tag) {
    case JS_TAG_DOUBLE: return Js_ValueDouble(v);
    case JS_TAG_INT: return (double)(int32_t)v->w1;
    case JS_TAG_ZERO: return -0.0;
    default: return 0;
  }
}

// For object values w1 is the runtime and w2 the object handle. The tag is not checked here, so
// callers test for JS_TAG_OBJECT first.
static const JsClassHooks* ClassOf(const JsValue* v) {
  return Js_GetObjectClass((JsRuntime*)v->w1, (JsObjectHandle)v->w2);
}

// Falls back to "Object" when the class has no hooks or no name hook.
static const char* ClassNameOf(const JsValue* v) {
  const JsClassHooks* hooks = ClassOf(v);
  return hooks && hooks->className ? hooks->className((JsRuntime*)v->w1, (JsObjectHandle)v->w2) : "Object";
}

// True for an object whose class asks to be taken for undefined; truth tests and equality with
// undefined or null honour it.
static bool Masquerades(const JsValue* v) {
  const JsClassHooks* hooks = ClassOf(v);
  return hooks && hooks->masquerade && hooks->masquerade((JsRuntime*)v->w1, (JsObjectHandle)v->w2);
}

// Numbers pass through unchanged, null gives 0 and booleans give 0 or 1. Undefined and objects
// give NaN, as no object is converted to a primitive here. The operand is read before out is
// written, so both may be the same value.
void Js_ToNumber(const JsValue* v, const JsEnvironment* env, JsValue* out) {
  if (IsNumberTag(v->tag)) {
    JsValue copy = *v;
    *out = copy;
    return;
  }
  switch (v->tag) {
    case JS_TAG_NULL: Js_SetInt(out, 0); return;
    case JS_TAG_BOOLEAN: Js_SetInt(out, v->w1 ? 1 : 0); return;
    case JS_TAG_STRING: {
      JsString s = (JsString)v->w1;
      const uint8_t* end;
      int32_t remaining;
      Js_StringToNumber(Js_GetStringChars(s), Js_GetStringLength(s), env, &end, &remaining, out);
      Js_SkipSpace(&end, &remaining, Js_EnvCharset(env));
      // Anything left after the number and its trailing white space spoils the whole string:
      // "12px" gives NaN, not 12.
      if (remaining > 0) Js_SetTag(out, JS_TAG_NAN);
      return;
    }
    default: Js_SetTag(out, JS_TAG_NAN); return;
  }
}

// NaN becomes 0 and doubles lose their fraction, turning into ints when they fit. Infinities and
// negative zero keep their tags, so callers must still expect them.
void Js_ToInteger(const JsValue* v, const JsEnvironment* env, JsValue* out) {
  Js_ToNumber(v, env, out);
  if (out->tag == JS_TAG_NAN) {
    Js_SetInt(out, 0);
  } else if (out->tag == JS_TAG_DOUBLE) {
    Js_MakeNumber(out, 4, Js_TruncateDouble(Js_ValueDouble(out)));
  }
}

// Wraps modulo 2^32 into the signed range: 4294967297 gives 1 and 3000000000 gives -1294967296.
// NaN, infinities and negative zero give 0.
int32_t Js_ToInt32(const JsValue* v, const JsEnvironment* env) {
  if (v->tag == JS_TAG_INT) return (int32_t)v->w1;
  if (v->tag == JS_TAG_DOUBLE) {
    // Below 2^63 in magnitude the 64-bit conversion truncates exactly, and its low 32 bits are the
    // value modulo 2^32 that the general form computes.
    double d = Js_ValueDouble(v);
    // The bounds sit just inside 2^63, about 9.22e18, because converting a larger double to
    // int64_t is undefined.
    if (d > -9.2e18 && d < 9.2e18) return (int32_t)(uint32_t)(uint64_t)(int64_t)d;
  }
  JsValue n;
  Js_ToNumber(v, env, &n);
  if (n.tag == JS_TAG_INT) return (int32_t)n.w1;
  if (n.tag != JS_TAG_DOUBLE) return 0;
  // fmod keeps the dividend's sign, so the result is first moved into 0 to 2^32 and then its upper
  // half into the negatives. For -1 that is -1, then 4294967295, then -1 again.
  double r = fmod(Js_TruncateDouble(Js_ValueDouble(&n)), 4294967296.0);
  if (r < 0) r += 4294967296.0;
  if (r >= 2147483648.0) r -= 4294967296.0;
  return (int32_t)r;
}

uint32_t Js_ToUint32(const JsValue* v, const JsEnvironment* env) { return (uint32_t)Js_ToInt32(v, env); }

// Keeps the low 16 bits of the 32-bit result, so 65537 gives 1 and -1 gives 65535.
uint16_t Js_ToUint16(const JsValue* v, const JsEnvironment* env) { return (uint16_t)Js_ToInt32(v, env); }

// Clamps instead of wrapping, and returns 1 only when the truncated value fitted. It performs no
// conversion: strings, NaN and other tags store 0 and return 0.
int32_t Js_ToInt32Saturated(const JsValue* v, int32_t* out) {
  switch (v->tag) {
    case JS_TAG_INFINITY: *out = INT32_MAX; return 0;
    case JS_TAG_NEG_INFINITY: *out = INT32_MIN; return 0;
    case JS_TAG_INT:
    case JS_TAG_ZERO: *out = (int32_t)v->w1; return 1;
    case JS_TAG_DOUBLE: {
      // Truncation comes before the range test, so 2147483647.5 still counts as fitting.
      double d = Js_TruncateDouble(Js_ValueDouble(v));
      if (d > 2147483647.0) {
        *out = INT32_MAX;
        return 0;
      }
      if (d < -2147483648.0) {
        *out = INT32_MIN;
        return 0;
      }
      *out = (int32_t)d;
      return 1;
    }
    default: *out = 0; return 0;
  }
}

// Values from 2^31 up do not fit an int. The integer-only profile drops the top bit, so 0x80000005
// becomes 5; otherwise the value is kept exactly as a double.
void Js_MakeNumberFromUint32(JsValue* out, uint32_t u, const JsEnvironment* env) {
  if (u < 0x80000000u)
    Js_SetInt(out, (int32_t)u);
  else if (Js_EnvIsIntegerOnly(env))
    Js_SetInt(out, (int32_t)(u & 0x7FFFFFFFu));
  else
    Js_SetDouble(out, (double)u);
}

// NaN, negative zero, null and undefined reach the default and are false. Strings are judged by
// length alone, so "0" is true.
int32_t Js_ToBoolean(const JsValue* v) {
  switch (v->tag) {
    case JS_TAG_INFINITY:
    case JS_TAG_NEG_INFINITY: return 1;
    case JS_TAG_DOUBLE: return Js_ValueDouble(v) != 0;
    case JS_TAG_INT:
    case JS_TAG_BOOLEAN: return v->w1 != 0;
    case JS_TAG_STRING: return Js_GetStringLength((JsString)v->w1) > 0;
    case JS_TAG_OBJECT: return !Masquerades(v);
    default: return 0;
  }
}

static const char* Named(const char* text, int32_t* length) {
  if (length) *length = (int32_t)strlen(text);
  return text;
}

// The length pointer is optional. A class hook may replace the usual "object"; the local count
// starts at 0, so a hook that leaves it unset reports an empty text.
const char* Js_TypeofName(const JsValue* v, int32_t* length) {
  if (IsNumberTag(v->tag)) return Named("number", length);
  switch (v->tag) {
    case JS_TAG_NULL: return Named("object", length);
    case JS_TAG_BOOLEAN: return Named("boolean", length);
    case JS_TAG_STRING: return Named("string", length);
    case JS_TAG_OBJECT: {
      const JsClassHooks* hooks = ClassOf(v);
      if (hooks && hooks->typeofName) {
        int32_t n = 0;
        const char* text = hooks->typeofName((JsRuntime*)v->w1, (JsObjectHandle)v->w2, &n);
        if (length) *length = n;
        return text;
      }
      return Named("object", length);
    }
    default: return Named("undefined", length);
  }
}

// Appends text to an optional buffer; returns its length.
static int32_t Put(char* buffer, const char* text, int32_t n) {
  if (buffer) memcpy(buffer, text, (size_t)n);
  return n;
}

static int32_t PutCStr(char* buffer, const char* text) { return Put(buffer, text, (int32_t)strlen(text)); }

// Digits come out lowest first and are then reversed: 0x1a is collected as "a1" and written as
// "1a". The do-while makes sure that zero still yields one digit.
static int32_t PutHex(char* buffer, uintptr_t v) {
  char text[2 * sizeof(uintptr_t) + 1];
  int32_t n = 0;
  char tmp[2 * sizeof(uintptr_t)];
  do {
    tmp[n++] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v);
  for (int32_t i = 0; i < n; i++) text[i] = tmp[n - 1 - i];
  return Put(buffer, text, n);
}

static int32_t PutDecimal(char* buffer, int32_t v) {
  // The longest text, "-2147483648", takes 11 characters and a terminator, so 16 bytes are enough.
  char text[16];
  int32_t n = snprintf(text, sizeof text, "%d", v);
  return Put(buffer, text, n);
}

// The text of the values other than numbers, booleans and strings (objects, the values named by
// their tag, the engine's own tags and operands): seldom formatted, so kept out of the common path.
[[gnu::noinline, gnu::cold]] static int32_t FormatOtherValueText(char* b, const JsValue* v) {
  switch (v->tag) {
    case JS_TAG_OBJECT: {
      const char* name = ClassNameOf(v);
      int32_t n = PutCStr(b, "[object ");
      // In the measuring pass b is null and must stay null: adding n to it would make Put treat it
      // as a real buffer.
      n += PutCStr(b ? b + n : nullptr, name);
      return n + PutCStr(b ? b + n : nullptr, "]");
    }
    case JS_TAG_GETSET: {
      int32_t n = PutCStr(b, "[getset ");
      n += PutHex(b ? b + n : nullptr, (uintptr_t)v->w2);
      n += PutCStr(b ? b + n : nullptr, ", ");
      n += PutHex(b ? b + n : nullptr, (uintptr_t)v->w3);
      return n + PutCStr(b ? b + n : nullptr, "]");
    }
    case JS_TAG_DELAY_OBJECT: {
      int32_t n = PutCStr(b, "[delayobject ");
      n += PutHex(b ? b + n : nullptr, (uintptr_t)v->w2);
      return n + PutCStr(b ? b + n : nullptr, "]");
    }
    case JS_TAG_NAN:
    case JS_TAG_INFINITY:
    case JS_TAG_NEG_INFINITY:
    case JS_TAG_ZERO:
    case JS_TAG_UNDEFINED:
    case JS_TAG_NULL:
    case JS_TAG_NATIVE_FUNCTION:
    case JS_TAG_FUNCTION: return PutCStr(b, Js_OpcodeName(v->tag, nullptr));
    case JS_TAG_DOTID:
    case JS_TAG_LEFTID: {
      int32_t n = 0;
      // A reference without a name atom has empty text.
      const char* text = v->w2 ? Js_AtomText((Atom)v->w2, &n) : "";
      return Put(b, text, n);
    }
    default: return PutCStr(b, "[unknown type]");
  }
}

// Called with a null buffer it measures, otherwise it writes, and both return a length. For most
// tags the two agree, but a double measures as 64, an upper bound, so only the writing pass gives
// its real length. Put copies no terminator, so callers add one where they need it.
int32_t Js_FormatValueText(char* buffer, const JsValue* v) {
  char* b = buffer;
  switch (v->tag) {
    case JS_TAG_DOUBLE: {
      if (!buffer) return 64;
      return Js_NumberToText(Js_ValueDouble(v), 10, buffer);
    }
    case JS_TAG_INT: return PutDecimal(b, (int32_t)v->w1);
    case JS_TAG_BOOLEAN: return PutCStr(b, v->w1 ? "true" : "false");
    case JS_TAG_STRING: {
      JsString s = (JsString)v->w1;
      return Put(b, (const char*)Js_GetStringChars(s), Js_GetStringLength(s));
    }
    default: return FormatOtherValueText(b, v);
  }
}

// Gives the atom for a value used as a property name, or 0 for a reference with neither name nor
// index. Array indexes skip text formatting, while other values are formatted and interned.
Atom Js_ValueToAtom(const JsValue* v) {
  switch (v->tag) {
    case JS_TAG_DOTID:
    case JS_TAG_LEFTID:
      // A compact array's element reference carries its index (w3 = -(index + 1)) and no name.
      if (v->tag == JS_TAG_LEFTID && !v->w2 && v->w3 < 0) return Atom_InternIndex((uint32_t)(-v->w3 - 1));
      return v->w2 ? Atom_Retain((Atom)v->w2) : 0;
    case JS_TAG_STRING: return Js_StringToAtom((JsString)v->w1);
    case JS_TAG_OBJECT: {
      const char* name = ClassNameOf(v);
      char text[64] = "[object ";
      int32_t n = 8, length = (int32_t)strlen(name);
      // The cut keeps the text inside its buffer: 8 bytes of prefix, at most 50 of name and the
      // bracket make 59 of 64.
      if (length > 50) length = 50;
      memcpy(text + n, name, (size_t)length);
      n += length;
      text[n++] = ']';
      return Atom_Intern(text, n, 0);
    }
    case JS_TAG_INT:
      // Element indexes: their atoms are found without formatting the text.
      if ((int32_t)v->w1 >= 0) return Atom_InternIndex((uint32_t)(int32_t)v->w1);
      [[fallthrough]];
    case JS_TAG_DOUBLE:
      if (v->tag == JS_TAG_DOUBLE) {
        // An integral double below 2^32 prints as its decimal digits.
        const double d = Js_ValueDouble(v);
        // The range tests come first because casting an out-of-range double to uint32_t is
        // undefined. 3.0 takes this path and shares the atom of the int 3, while 0.5 goes on to
        // formatting.
        if (d >= 0 && d < 4294967296.0 && d == (double)(uint32_t)d) return Atom_InternIndex((uint32_t)d);
      }
      [[fallthrough]];
    case JS_TAG_BOOLEAN:
    case JS_TAG_NAN:
    case JS_TAG_INFINITY:
    case JS_TAG_NEG_INFINITY:
    case JS_TAG_ZERO:
    case JS_TAG_UNDEFINED:
    case JS_TAG_NULL:
    case JS_TAG_NATIVE_FUNCTION:
    case JS_TAG_FUNCTION: {
      // Has to hold the 64 bytes that Js_FormatValueText asks for when it writes a double.
      char text[64];
      int32_t n = Js_FormatValueText(text, v);
      return Atom_Intern(text, n, 0);
    }
    default: return Atom_Intern("[xxxxx]", 7, 0);
  }
}

// Tags 21 to 100 are written as their opcode name and 101 to 114 have no text. The rest are
// formatted as ordinary values.
int32_t Js_FormatTokenText(char* buffer, const JsValue* token) {
  if (token->tag >= 21 && token->tag <= 100) return PutCStr(buffer, Js_OpcodeName(token->tag, nullptr));
  if (token->tag >= 101 && token->tag <= 114) return 0;
  if (token->tag == JS_TAG_ID) {
    JsValue named = *token;
    named.tag = JS_TAG_DOTID;  // the same atom text
    return Js_FormatValueText(buffer, &named);
  }
  return Js_FormatValueText(buffer, token);
}

// Returns a new string handle that the caller owns, or 0 when allocation fails. The text is
// measured, allocated, written and then trimmed.
JsString Js_ValueToString(const JsValue* v) {
  int32_t n = Js_FormatValueText(nullptr, v);
  JsString s = Js_NewString(nullptr, n);
  if (!s) return 0;
  // Pinned while written: the text of a string value is copied out of another block.
  char* chars = (char*)Js_LockStringChars(s);
  int32_t written = Js_FormatValueText(chars, v);
  chars[written] = 0;
  Js_UnlockStringChars(s);
  Js_SetStringLength(s, written);
  // Happens mainly for doubles, which reserve 64 bytes: 1.5 writes 3, so the block shrinks to the
  // header plus 4.
  if (written != n) Mem_ResizeHandle(s, (int32_t)sizeof(JsStringHeader) + written + 1);
  return s;
}

// Either way the caller receives a reference to give back: a string is retained rather than
// copied, and anything else gets a new string.
JsString Js_ToStringHandle(const JsValue* v) {
  if (v->tag == JS_TAG_STRING) return Js_RetainString((JsString)v->w1);
  return Js_ValueToString(v);
}

// A new string with a count of 1 is left at 0, which Js_FreeStringIfUnused regards as unused.
// Whoever keeps the value takes a reference of its own, as Js_CopyCountedValue does.
void Js_SetStringValue(JsValue* out, JsString s) {
  Js_SetTag(out, JS_TAG_STRING);
  out->w1 = (intptr_t)s;
  // The value now holds the creator's reference: the count drops without freeing.
  Js_SetStringRefCount(s, Js_GetStringRefCount(s) - 1);
}

// Returns 1 when the value was a string nobody holds, and 0 when it is still referenced or is no
// string. In the first case the handle must not be used again.
int32_t Js_FreeStringIfUnused(const JsValue* v) {
  if (v->tag != JS_TAG_STRING) return 0;
  JsString s = (JsString)v->w1;
  if (Js_GetStringRefCount(s) > 0) return 0;
  Js_AddStringRef(s, 0);
  return 1;
}

// Copies a value and takes a reference for the copy, to be dropped with Js_ReleaseCountedValue.
// Three tags are not copied: the destination becomes undefined and the result is 0. What the
// destination held before is not released here.
int32_t Js_CopyCountedValue(const JsValue* source, JsValue* destination) {
  switch (source->tag) {
    case JS_TAG_DOTID:
    case JS_TAG_ID:
    case JS_TAG_FUNCTION: Js_SetTag(destination, JS_TAG_UNDEFINED); return 0;
    case JS_TAG_STRING: Js_RetainString((JsString)source->w1); break;
    case JS_TAG_LEFTID: Atom_Retain((Atom)source->w2); break;
    default: break;
  }
  // The local copy makes the assignment independent of any overlap between source and destination.
  JsValue copy = *source;
  *destination = copy;
  return 1;
}

// Mirrors Js_CopyCountedValue: strings and JS_TAG_LEFTID references are the two kinds whose copies
// took a reference.
void Js_ReleaseCountedValue(const JsValue* v) {
  if (v->tag == JS_TAG_STRING) Js_AddStringRef((JsString)v->w1, -1);
  if (v->tag == JS_TAG_LEFTID) Atom_AdjustRef((Atom)v->w2, -1);
}

JsDelayRowList g_jsDelayRows;
namespace {
// Twice as many slots as rows means that a free slot is always left, so the probe for an unknown
// row ends.
constexpr uint32_t DELAY_ROW_SLOTS = 2 * JS_DELAY_ROW_LIMIT;
// The slot count must be a power of two because it serves as a mask, and row numbers plus one must
// fit the 16-bit slots.
static_assert((DELAY_ROW_SLOTS & (DELAY_ROW_SLOTS - 1)) == 0 && JS_DELAY_ROW_LIMIT < 65536);
}  // namespace

// Returns the row's number, adding the row on first sight, or -1 when the list is full. Numbers
// are handed out in order from 0 and index list.rows. Known rows are still found when the list is
// full, as the search runs before the limit check.
int32_t Js_EnterDelayRow(const void* row) {
  // Rows are records of at least a pointer's alignment: the bits above it tell them apart.
  const uint64_t bits = (uint64_t)(uintptr_t)row >> 3;
  JsDelayRowList& list = g_jsDelayRows;
  // The multiplication spreads nearby addresses apart, and the mask reduces the mixed bits to a
  // slot. Collisions move on to the next slot, wrapping at the end.
  uint32_t slot = (uint32_t)((bits * 0x9E3779B97F4A7C15ull) >> 40) & (DELAY_ROW_SLOTS - 1);
  for (;; slot = (slot + 1) & (DELAY_ROW_SLOTS - 1)) {
    const uint16_t number = list.slots[slot];
    if (number == 0) break;
    // Slots hold the row number plus one so that 0 can mean empty; hence the subtraction.
    if (list.rows[number - 1] == row) return number - 1;
  }
  if (list.count >= JS_DELAY_ROW_LIMIT - list.shortBy) return -1;
  list.rows[list.count] = row;
  list.slots[slot] = (uint16_t)(list.count + 1);
  return list.count++;
}

// Lowers the limit so that only room further rows fit. With a limit of 1024, 10 rows entered and a
// room of 5, shortBy becomes 1009 and entering stops at 15 rows. A negative room restores the full
// limit.
void Js_SetDebugDelayRowRoom(int32_t room) {
  g_jsDelayRows.shortBy = room < 0 ? 0 : std::max(0, JS_DELAY_ROW_LIMIT - (g_jsDelayRows.count + room));
}

uint32_t Js_DelayRowNumber(const void* row) {
  const int32_t number = Js_EnterDelayRow(row);
  // The unsigned result has no way to report a full list, so the program stops rather than use a
  // false number. Callers that can handle a full list use Js_EnterDelayRow.
  if (number < 0) __builtin_trap();
  return (uint32_t)number;
}

// Returns the object handle when the class has a call hook, and 0 for anything that cannot be
// called.
intptr_t Js_GetCallableObject(const JsValue* v) {
  if (v->tag != JS_TAG_OBJECT) return 0;
  const JsClassHooks* hooks = ClassOf(v);
  return hooks && hooks->call ? v->w2 : 0;
}

// The int 0 counts as positive and JS_TAG_ZERO does not, which is how SameSign tells the two zeros
// apart. Non-numbers and NaN answer 0.
int32_t Js_IsSignPositive(const JsValue* v) {
  switch (v->tag) {
    case JS_TAG_INFINITY: return 1;
    case JS_TAG_DOUBLE: return Js_ValueDouble(v) >= 0;
    case JS_TAG_INT: return (int32_t)v->w1 >= 0;
    default: return 0;
  }
}

// Looks at the value as it stands, without conversion: the string "2" is not integral, and neither
// are the infinities or NaN.
int32_t Js_IsIntegral(const JsValue* v) {
  if (v->tag == JS_TAG_INT || v->tag == JS_TAG_ZERO) return 1;
  if (v->tag == JS_TAG_DOUBLE) {
    double d = Js_ValueDouble(v);
    return d == Js_TruncateDouble(d);
  }
  return 0;
}

int32_t Js_IsOddInteger(const JsValue* v) {
  if (v->tag == JS_TAG_INT) return (int32_t)(v->w1 & 1);
  // fabs is needed because fmod keeps the sign: -3 would otherwise give -1 and be missed. A
  // fraction such as 2.5 leaves 0.5 and is not odd.
  if (v->tag == JS_TAG_DOUBLE) return fmod(fabs(Js_ValueDouble(v)), 2.0) == 1.0;
  return 0;
}

// Both zeros give 0, and so does NaN, so callers that care must test for NaN separately.
int32_t Js_NumberSign(const JsValue* v, const JsEnvironment* env) {
  JsValue n;
  Js_ToNumber(v, env, &n);
  switch (n.tag) {
    case JS_TAG_INFINITY: return 1;
    case JS_TAG_NEG_INFINITY: return -1;
    case JS_TAG_DOUBLE: {
      double d = Js_ValueDouble(&n);
      return d > 0 ? 1 : (d < 0 ? -1 : 0);
    }
    case JS_TAG_INT: return (int32_t)n.w1 > 0 ? 1 : ((int32_t)n.w1 < 0 ? -1 : 0);
    default: return 0;
  }
}

// Answers -1, 0 or 1 for a magnitude below, equal to or above one. NaN is reported as below, and
// no conversion is made, so non-numbers count as 0.
int32_t Js_CompareMagnitudeToOne(const JsValue* v) {
  switch (v->tag) {
    case JS_TAG_NAN: return -1;
    case JS_TAG_INFINITY:
    case JS_TAG_NEG_INFINITY: return 1;
    default: {
      double m = fabs(Js_NumberToDouble(v));
      return m < 1 ? -1 : (m == 1 ? 0 : 1);
    }
  }
}

// Rounds towards negative infinity, unlike Js_ToInteger: -1.5 becomes -2 here and -1 there.
void Js_ToNumberFloor(const JsValue* v, const JsEnvironment* env, JsValue* out) {
  Js_ToNumber(v, env, out);
  if (out->tag == JS_TAG_DOUBLE) Js_MakeNumber(out, 4, floor(Js_ValueDouble(out)));
}

// Carries whole units of d from a into the accumulator and leaves the remainder in a. With d = 60,
// a = -1 and an accumulator of 5, the quotient is -1 and the rest 59, so the accumulator ends at 4
// and a at 59.
void Js_FloorDivAccumulate(JsValue* accumulator, JsValue* a, int32_t d, const JsEnvironment* env) {
  JsValue q, rest;
  if (Js_EnvIsIntegerOnly(env) && a->tag == JS_TAG_INT && d != 0) {
    int64_t x = (int32_t)a->w1;
    int64_t quotient = x / d, remainder = x % d;
    // C++ division rounds towards zero, so -1 / 60 gives 0 with remainder -1; this step turns that
    // into the floored pair -1 and 59.
    if (remainder < 0) {
      remainder += d;
      quotient--;
    }
    Js_SetInt(&q, (int32_t)quotient);
    Js_SetInt(&rest, (int32_t)remainder);
  } else {
    // Spelled out because Js_NumberToDouble would turn NaN and the infinities into 0.
    double x = a->tag == JS_TAG_NAN            ? NAN
               : a->tag == JS_TAG_INFINITY     ? HUGE_VAL
               : a->tag == JS_TAG_NEG_INFINITY ? -HUGE_VAL
                                               : Js_NumberToDouble(a);
    double f = floor(x / d);
    Js_MakeNumber(&q, 4, f);
    Js_MakeNumber(&rest, 4, x - f * d);
  }
  JsValue sum;
  Js_AddNumbers(accumulator, &q, env, &sum);
  *accumulator = sum;
  *a = rest;
}

// Tests by a round trip through uint32: 1.5 returns as 1 and -1 as 4294967295, so both fail.
// Negative zero passes, as it strictly equals 0. The converted number is stored in out even when
// the answer is no.
int32_t Js_IsUint32Value(const JsValue* v, const JsEnvironment* env, uint32_t* out) {
  JsValue n, back;
  Js_ToNumber(v, env, &n);
  uint32_t u = Js_ToUint32(&n, env);
  if (out) *out = u;
  Js_MakeNumberFromUint32(&back, u, env);
  return Js_StrictEquals(&n, &back, nullptr);
}

// Negative positions count back from the end: with length 10, -3 gives 7, -20 gives 0 and 15 gives
// 10. The value should already be a number, since other tags are read as 0.
uint32_t Js_ToRelativeIndex(const JsValue* v, uint32_t length) {
  switch (v->tag) {
    case JS_TAG_INFINITY: return length;
    case JS_TAG_NAN:
    case JS_TAG_NEG_INFINITY: return 0;
    default: {
      double x = Js_NumberToDouble(v);
      if (x >= 0) return x < length ? (uint32_t)x : length;
      double r = length + x;
      return r > 0 ? (uint32_t)r : 0;
    }
  }
}

// Unlike Js_ToRelativeIndex, negative positions do not count from the end but become 0.
uint32_t Js_ToClampedIndex(const JsValue* v, uint32_t length) {
  switch (v->tag) {
    case JS_TAG_INFINITY: return length;
    case JS_TAG_NAN:
    case JS_TAG_NEG_INFINITY: return 0;
    default: {
      double x = Js_NumberToDouble(v);
      if (x <= 0) return 0;
      return x < length ? (uint32_t)x : length;
    }
  }
}

// ---- Arithmetic ----

static intptr_t SmallerTag(const JsValue* a, const JsValue* b) { return a->tag < b->tag ? a->tag : b->tag; }

// Zero in the sense of the operators: the int 0, negative zero or a double too small to be non-zero.
static bool IsZero(const JsValue* v) {
  if (v->tag == JS_TAG_INT) return v->w1 == 0;
  if (v->tag == JS_TAG_ZERO) return true;
  // 5e-324 is read as the smallest positive double, so nothing but zero lies below it.
  if (v->tag == JS_TAG_DOUBLE) return fabs(Js_ValueDouble(v)) < 5e-324;
  return false;
}

static bool SameSign(const JsValue* a, const JsValue* b) { return Js_IsSignPositive(a) == Js_IsSignPositive(b); }

static void SignedZero(JsValue* out, bool positive) {
  if (positive)
    Js_SetInt(out, 0);
  else
    Js_SetTag(out, JS_TAG_ZERO);
}

// Operands that are integers or doubles, the common case: they need no conversion, and with no
// infinity, NaN or negative zero among them the operators go straight to the arithmetic.
static bool PlainNumbers(const JsValue* a, const JsValue* b) {
  return (a->tag == JS_TAG_INT || a->tag == JS_TAG_DOUBLE) && (b->tag == JS_TAG_INT || b->tag == JS_TAG_DOUBLE);
}

// Js_MakeNumber(out, 3, x), with the finite non-zero case first.
static void DoubleResult(JsValue* out, double x) {
  if (x != 0 && fabs(x) <= DBL_MAX)
    Js_SetDouble(out, x);
  else
    Js_MakeNumber(out, 3, x);
}

// Takes the exact 64-bit result of an int operation. For 2147483647 + 1 the integer-only profile
// wraps to -2147483648, while the other one stores the double 2147483648.
static void IntResult(JsValue* out, int64_t r, const JsEnvironment* env) {
  if (r >= INT32_MIN && r <= INT32_MAX)
    Js_SetInt(out, (int32_t)r);  // what both profiles make of a result in range
  else if (Js_EnvIsIntegerOnly(env))
    Js_SetInt(out, (int32_t)(uint32_t)(uint64_t)r);
  else
    Js_MakeNumber(out, r >= INT32_MIN && r <= INT32_MAX ? 4 : 3, (double)r);
}

void Js_AddNumbers(const JsValue* a0, const JsValue* b0, const JsEnvironment* env, JsValue* out) {
  if (a0->tag == JS_TAG_INT && b0->tag == JS_TAG_INT) {
    IntResult(out, (int64_t)(int32_t)a0->w1 + (int32_t)b0->w1, env);
    return;
  }
  if (PlainNumbers(a0, b0)) {
    DoubleResult(out, Js_NumberToDouble(a0) + Js_NumberToDouble(b0));
    return;
  }
  JsValue a, b;
  Js_ToNumber(a0, env, &a);
  Js_ToNumber(b0, env, &b);
  // As tags are ordered, the smaller one settles the case: NaN if either is NaN, an infinity if
  // either is infinite, int when no double is involved, and negative zero only when both operands
  // are.
  intptr_t t = SmallerTag(&a, &b);
  if (t == JS_TAG_NAN) {
    Js_SetTag(out, JS_TAG_NAN);
  } else if (t <= JS_TAG_NEG_INFINITY) {
    // Infinities of opposite sign cancel to NaN. Otherwise t is already the tag of the infinity
    // that wins, since finite tags are larger.
    bool opposite = (a.tag == JS_TAG_INFINITY && b.tag == JS_TAG_NEG_INFINITY) ||
                    (a.tag == JS_TAG_NEG_INFINITY && b.tag == JS_TAG_INFINITY);
    Js_SetTag(out, opposite ? JS_TAG_NAN : t);
  } else if (t == JS_TAG_INT) {
    // One operand may be negative zero here; its w1 is 0, so it adds nothing and the result is the
    // plain int.
    IntResult(out, (int64_t)(int32_t)a.w1 + (int32_t)b.w1, env);
  } else if (t == JS_TAG_ZERO) {
    Js_SetTag(out, JS_TAG_ZERO);
  } else {
    DoubleResult(out, Js_NumberToDouble(&a) + Js_NumberToDouble(&b));
  }
}

void Js_SubtractNumbers(const JsValue* a0, const JsValue* b0, const JsEnvironment* env, JsValue* out) {
  if (a0->tag == JS_TAG_INT && b0->tag == JS_TAG_INT) {
    IntResult(out, (int64_t)(int32_t)a0->w1 - (int32_t)b0->w1, env);
    return;
  }
  if (PlainNumbers(a0, b0)) {
    DoubleResult(out, Js_NumberToDouble(a0) - Js_NumberToDouble(b0));
    return;
  }
  JsValue a, b;
  Js_ToNumber(a0, env, &a);
  Js_ToNumber(b0, env, &b);
  intptr_t t = SmallerTag(&a, &b);
  // Negative zero minus positive zero is the one difference that stays negative zero. Negative
  // zero minus itself is left to the last branch, where it becomes the int 0.
  if (a.tag == JS_TAG_ZERO && IsZero(&b) && b.tag != JS_TAG_ZERO) {
    Js_SetTag(out, JS_TAG_ZERO);
  } else if (t == JS_TAG_NAN) {
    Js_SetTag(out, JS_TAG_NAN);
  } else if (t <= JS_TAG_NEG_INFINITY) {
    // Equal infinities give NaN. If a holds the smaller tag it is the infinity and wins; otherwise
    // b decides with its sign reversed, so 5 minus infinity is negative infinity.
    if (a.tag == b.tag)
      Js_SetTag(out, JS_TAG_NAN);
    else if (a.tag == t)
      Js_SetTag(out, a.tag);
    else
      Js_SetTag(out, b.tag == JS_TAG_INFINITY ? JS_TAG_NEG_INFINITY : JS_TAG_INFINITY);
  } else if (t == JS_TAG_INT) {
    IntResult(out, (int64_t)(int32_t)a.w1 - (int32_t)b.w1, env);
  } else {
    DoubleResult(out, Js_NumberToDouble(&a) - Js_NumberToDouble(&b));
  }
}

// The product of two finite numbers (integers, doubles or negative zero).
static void MultiplyFinite(const JsValue* a, const JsValue* b, const JsEnvironment* env, JsValue* out) {
  bool same = SameSign(a, b);
  if (SmallerTag(a, b) == JS_TAG_INT) {
    // A zero product still has a sign: 0 times -5 is negative zero, which the int path alone would
    // lose.
    if (a->w1 == 0 || b->w1 == 0)
      SignedZero(out, same);
    else
      IntResult(out, (int64_t)(int32_t)a->w1 * (int32_t)b->w1, env);
  } else {
    double p = Js_NumberToDouble(a) * Js_NumberToDouble(b);
    // Covers underflow as well as true zeros: 1e-200 times -1e-200 is too small to represent and
    // becomes negative zero. DoubleResult would drop that sign.
    if (fabs(p) < 5e-324)
      SignedZero(out, same);
    else
      DoubleResult(out, p);
  }
}

void Js_MultiplyNumbers(const JsValue* a0, const JsValue* b0, const JsEnvironment* env, JsValue* out) {
  if (PlainNumbers(a0, b0)) {
    MultiplyFinite(a0, b0, env, out);
    return;
  }
  JsValue a, b;
  Js_ToNumber(a0, env, &a);
  Js_ToNumber(b0, env, &b);
  intptr_t t = SmallerTag(&a, &b);
  if (t == JS_TAG_NAN) {
    Js_SetTag(out, JS_TAG_NAN);
  } else if (t <= JS_TAG_NEG_INFINITY) {
    // Infinity times zero has no value and gives NaN; any other product with an infinity is
    // infinite, signed by the operands.
    if (IsZero(&a) || IsZero(&b))
      Js_SetTag(out, JS_TAG_NAN);
    else
      Js_SetTag(out, SameSign(&a, &b) ? JS_TAG_INFINITY : JS_TAG_NEG_INFINITY);
  } else {
    MultiplyFinite(&a, &b, env, out);
  }
}

// The quotient of two finite numbers (integers, doubles or negative zero), the divisor non-zero.
static void DivideFinite(const JsValue* a, const JsValue* b, const JsEnvironment* env, JsValue* out) {
  if (SmallerTag(a, b) == JS_TAG_INT) {
    int32_t x = (int32_t)a->w1, y = (int32_t)b->w1;
    if (x == 0) {
      // A zero dividend is positive zero or negative zero by tag, and the quotient's sign combines
      // that with the sign of y: 0 / -5 is negative zero.
      bool positive = (a->tag == JS_TAG_INT && y > 0) || (a->tag == JS_TAG_ZERO && y < 0);
      SignedZero(out, positive);
    } else if (Js_EnvIsIntegerOnly(env)) {
      // INT32_MIN / -1 overflows int32_t, which is undefined in C++, so the wrapped result is
      // given directly. Other quotients round towards zero: 7 / 2 is 3.
      Js_SetInt(out, (x == INT32_MIN && y == -1) ? INT32_MIN : x / y);
    } else if (x % (int64_t)y == 0 && !(x == INT32_MIN && y == -1)) {
      Js_SetInt(out, x / y);
    } else {
      DoubleResult(out, (double)x / y);
    }
  } else {
    double q = Js_NumberToDouble(a) / Js_NumberToDouble(b);
    if (fabs(q) < 5e-324)
      SignedZero(out, SameSign(a, b));
    else
      DoubleResult(out, q);
  }
}

void Js_DivideNumbers(const JsValue* a0, const JsValue* b0, const JsEnvironment* env, JsValue* out) {
  if (PlainNumbers(a0, b0) && !IsZero(b0)) {
    DivideFinite(a0, b0, env, out);
    return;
  }
  JsValue a, b;
  Js_ToNumber(a0, env, &a);
  Js_ToNumber(b0, env, &b);
  intptr_t t = SmallerTag(&a, &b);
  bool same = SameSign(&a, &b);
  // A zero divisor is settled before the other cases. Integer-only arithmetic has just NaN for it;
  // otherwise 5 / 0 is infinity, 5 divided by negative zero is negative infinity, and 0 / 0 is
  // NaN.
  if (IsZero(&b)) {
    if (Js_EnvIsIntegerOnly(env) || IsZero(&a) || a.tag == JS_TAG_NAN)
      Js_SetTag(out, JS_TAG_NAN);
    else
      Js_SetTag(out, same ? JS_TAG_INFINITY : JS_TAG_NEG_INFINITY);
  } else if (t == JS_TAG_NAN) {
    Js_SetTag(out, JS_TAG_NAN);
  } else if (t <= JS_TAG_NEG_INFINITY) {
    bool aInfinite = a.tag <= JS_TAG_NEG_INFINITY, bInfinite = b.tag <= JS_TAG_NEG_INFINITY;
    // Infinity over infinity is NaN, and a finite number over an infinity is a zero that still
    // carries a sign.
    if (aInfinite && bInfinite)
      Js_SetTag(out, JS_TAG_NAN);
    else if (bInfinite)
      SignedZero(out, same);
    else
      Js_SetTag(out, same ? JS_TAG_INFINITY : JS_TAG_NEG_INFINITY);
  } else {
    DivideFinite(&a, &b, env, out);
  }
}

// The remainder of two finite numbers (integers, doubles or negative zero), the divisor non-zero.
static void ModuloFinite(const JsValue* a, const JsValue* b, JsValue* out) {
  if (SmallerTag(a, b) == JS_TAG_INT) {
    // In 64 bits INT32_MIN can be negated and taken modulo -1 without overflow.
    int64_t x = (int32_t)a->w1, y = (int32_t)b->w1;
    if (x == 0) {
      *out = *a;
    } else {
      // Works on magnitudes and then restores the dividend's sign: -7 % 3 gives -1, and -6 % 3
      // gives negative zero rather than 0.
      int64_t r = (x < 0 ? -x : x) % (y < 0 ? -y : y);
      *out = r == 0 ? Js_SignedZeroValue(x > 0) : Js_IntValue((int32_t)(x < 0 ? -r : r));
    }
  } else {
    // fmod is exact; a zero remainder keeps the dividend's sign.
    const double x = Js_NumberToDouble(a), r = fmod(x, Js_NumberToDouble(b));
    if (r == 0)
      *out = Js_SignedZeroValue(!std::signbit(x));
    else
      Js_MakeNumber(out, 3, r);
  }
}

void Js_ModuloNumbers(const JsValue* a0, const JsValue* b0, const JsEnvironment* env, JsValue* out) {
  if (PlainNumbers(a0, b0) && !IsZero(b0)) {
    ModuloFinite(a0, b0, out);
    return;
  }
  JsValue a, b;
  Js_ToNumber(a0, env, &a);
  Js_ToNumber(b0, env, &b);
  intptr_t t = SmallerTag(&a, &b);
  if (IsZero(&b) || t == JS_TAG_NAN) {
    Js_SetTag(out, JS_TAG_NAN);
  } else if (t <= JS_TAG_NEG_INFINITY) {
    // An infinite dividend has no remainder, while an infinite divisor leaves a finite dividend
    // unchanged, so 5 % infinity is 5.
    if (a.tag <= JS_TAG_NEG_INFINITY)
      Js_SetTag(out, JS_TAG_NAN);
    else
      *out = a;
  } else {
    ModuloFinite(&a, &b, out);
  }
}

void Js_NegateNumber(const JsValue* a0, const JsEnvironment* env, JsValue* out) {
  JsValue a;
  Js_ToNumber(a0, env, &a);
  switch (a.tag) {
    case JS_TAG_NAN: Js_SetTag(out, JS_TAG_NAN); return;
    case JS_TAG_INFINITY: Js_SetTag(out, JS_TAG_NEG_INFINITY); return;
    case JS_TAG_NEG_INFINITY: Js_SetTag(out, JS_TAG_INFINITY); return;
    case JS_TAG_ZERO: Js_SetInt(out, 0); return;
    case JS_TAG_INT: {
      int32_t x = (int32_t)a.w1;
      // Zero has no negative int form, so negating the int 0 needs the tag of its own; JS_TAG_ZERO
      // above goes the other way.
      if (x == 0)
        Js_SetTag(out, JS_TAG_ZERO);
      else if (x == INT32_MIN && !Js_EnvIsIntegerOnly(env))
        Js_SetDouble(out, 2147483648.0);  // integer-only arithmetic wraps instead (the negation below)
      else
        Js_SetInt(out, (int32_t)(0u - (uint32_t)x));
      return;
    }
    default: Js_MakeNumber(out, 3, -Js_ValueDouble(&a)); return;
  }
}

static const JsEnvironment* EnvOf(JsContext* context) {
  return context ? Js_GetContextEnvironment(context) : nullptr;
}

// Without a context there is nowhere to record the error, and the caller learns of it from the
// return value alone.
static void FailOutOfMemory(JsContext* context) {
  if (context) Js_SetErrorState(context);
}

namespace {
// One operand of a string concatenation: a string by its handle (its bytes are copied only after the
// new block is allocated, which may move them), any other value by its text, formatted ahead into
// the part itself when short, since a number's measure is only an upper bound.
struct ConcatPart {
  // Zero when the operand is not a string; the value and text fields are filled only in that case.
  JsString string;
  JsValue value;
  int32_t length;
  bool formatted;
  char text[72];  // the number writers want 64 bytes
};
}  // namespace

static void MeasureConcatPart(const JsValue* v, ConcatPart* p) {
  p->string = v->tag == JS_TAG_STRING ? (JsString)v->w1 : 0;
  p->formatted = false;
  if (p->string) {
    p->length = Js_GetStringLength(p->string);
    return;
  }
  // Kept so that a text too long for the part can be formatted again, straight into the new block.
  p->value = *v;
  p->length = Js_FormatValueText(nullptr, v);
  // A double measures as 64 and so always lands here, where its real length replaces the bound:
  // 1.5 drops from 64 to 3. That is what makes the total size exact.
  if (p->length <= (int32_t)sizeof p->text) {
    p->length = Js_FormatValueText(p->text, v);
    p->formatted = true;
  }
}

static int32_t WriteConcatPart(char* out, const ConcatPart* p) {
  if (p->string) {
    memcpy(out, Js_GetStringChars(p->string), (size_t)p->length);
    return p->length;
  }
  if (p->formatted) {
    memcpy(out, p->text, (size_t)p->length);
    return p->length;
  }
  return Js_FormatValueText(out, &p->value);
}

// The text of a followed by the text of b, in one block of the exact size; 0 when out of memory.
static JsString NewConcatenation(const JsValue* a, const JsValue* b) {
  ConcatPart parts[2];
  MeasureConcatPart(a, &parts[0]);
  MeasureConcatPart(b, &parts[1]);
  // The sum is formed in 64 bits so that two long texts cannot overflow the check. A text over the
  // limit is reported in the same way as a failed allocation.
  if ((int64_t)parts[0].length + parts[1].length > JS_STRING_MAX_LENGTH) return 0;
  JsString s = Js_NewStringWithRoom(parts[0].length + parts[1].length);
  if (!s) return 0;
  // Nothing below allocates, so the new block stays where it is while it is written.
  char* chars = (char*)Js_GetStringChars(s);
  int32_t n = WriteConcatPart(chars, &parts[0]);
  n += WriteConcatPart(chars + n, &parts[1]);
  chars[n] = 0;
  Js_SetStringLength(s, n);
  return s;
}

// Adds as numbers unless at least one operand is a string. Returns 0 only when a concatenation
// fails, with the error recorded in the context if there is one and out left untouched.
int32_t Js_AddValues(JsContext* context, const JsValue* a, const JsValue* b, JsValue* out) {
  if (a->tag != JS_TAG_STRING && b->tag != JS_TAG_STRING) {
    Js_AddNumbers(a, b, EnvOf(context), out);
    return 1;
  }
  JsString s;
  if (a->tag != JS_TAG_STRING || b->tag != JS_TAG_STRING)
    s = NewConcatenation(a, b);
  else if (context && context->runtime)
    s = Js_ConcatStringsShared(&context->runtime->concatCache, (JsString)a->w1, (JsString)b->w1,
                               Js_EnvCharset(EnvOf(context)));
  else
    s = Js_ConcatStrings((JsString)a->w1, (JsString)b->w1);
  if (!s) {
    FailOutOfMemory(context);
    return 0;
  }
  // The new string's one reference becomes the result value's.
  Js_SetTag(out, JS_TAG_STRING);
  out->w1 = (intptr_t)s;
  return 1;
}

// Puts the numeric tags into one class so that loose equality can compare kinds of values. EQ_NONE
// gathers tags that Js_StrictEquals never finds equal.
enum EqClass { EQ_NUMBER, EQ_UNDEFINED, EQ_NULL, EQ_BOOLEAN, EQ_STRING, EQ_OBJECT, EQ_NONE };

static EqClass ClassOfValue(const JsValue* v) {
  if (IsNumberTag(v->tag)) return EQ_NUMBER;
  switch (v->tag) {
    case JS_TAG_UNDEFINED: return EQ_UNDEFINED;
    case JS_TAG_NULL: return EQ_NULL;
    case JS_TAG_BOOLEAN: return EQ_BOOLEAN;
    case JS_TAG_STRING: return EQ_STRING;
    case JS_TAG_OBJECT: return EQ_OBJECT;
    default: return EQ_NONE;
  }
}

// Lets the equality functions serve callers that want a boolean value as well as those that pass
// null and use the return.
static int32_t Answer(JsValue* out, int32_t result) {
  if (out) Js_SetBoolean(out, result);
  return result;
}

// Equal tags are compared by content, and differing tags only if both are numeric. Objects are
// equal when their handles are, and both numeric zeros are equal.
int32_t Js_StrictEquals(const JsValue* a, const JsValue* b, JsValue* out) {
  const intptr_t x = a->tag, y = b->tag;
  if (x == y) {
    switch (x) {
      case JS_TAG_OBJECT: return Answer(out, a->w2 == b->w2);
      case JS_TAG_BOOLEAN: return Answer(out, (a->w1 != 0) == (b->w1 != 0));
      case JS_TAG_STRING: {
        // One string is equal to itself; others by their lengths and bytes (each block's header is
        // followed by its bytes).
        JsString p = (JsString)a->w1, q = (JsString)b->w1;
        if (p == q) return Answer(out, 1);
        const JsStringHeader* hp = (const JsStringHeader*)p->block;
        const JsStringHeader* hq = (const JsStringHeader*)q->block;
        const int32_t n = hp->length;
        // The length test comes first, so memcmp reads no further than either string's bytes.
        return Answer(out, n == hq->length && memcmp(hp + 1, hq + 1, (size_t)n) == 0);
      }
      case JS_TAG_UNDEFINED:
      case JS_TAG_NULL: return Answer(out, 1);
      default:
        if (!IsNumberTag(x)) return Answer(out, 0);  // no value a script compares
    }
  } else if (!IsNumberTag(x) || !IsNumberTag(y)) {
    // Values of two kinds: only an object that masquerades as undefined equals undefined.
    if (x == JS_TAG_UNDEFINED && y == JS_TAG_OBJECT) return Answer(out, Masquerades(b));
    if (x == JS_TAG_OBJECT && y == JS_TAG_UNDEFINED) return Answer(out, Masquerades(a));
    return Answer(out, 0);
  }
  // Two numbers.
  if (x == JS_TAG_NAN || y == JS_TAG_NAN) return Answer(out, 0);
  // An infinity equals nothing but an infinity of the same sign, which a tag comparison decides.
  if (x <= JS_TAG_NEG_INFINITY || y <= JS_TAG_NEG_INFINITY) return Answer(out, x == y);
  // Every 32-bit int is exact as a double, so an int and a double can be compared without loss.
  if (SmallerTag(a, b) == JS_TAG_DOUBLE) return Answer(out, Js_NumberToDouble(a) == Js_NumberToDouble(b));
  return Answer(out, (int32_t)a->w1 == (int32_t)b->w1);
}

// Values of one class are compared strictly. Otherwise strings meeting numbers are converted,
// undefined and null equal each other and masquerading objects, and booleans become numbers.
// Objects are not turned into primitives, so an object never equals a string or number here.
void Js_LooseEquals(const JsValue* a, const JsValue* b, const JsEnvironment* env, JsValue* out) {
  EqClass ca = ClassOfValue(a), cb = ClassOfValue(b);
  if (ca == cb) {
    Js_StrictEquals(a, b, out);
    return;
  }
  JsValue n;
  bool undefinedOrNullA = ca == EQ_UNDEFINED || ca == EQ_NULL;
  bool undefinedOrNullB = cb == EQ_UNDEFINED || cb == EQ_NULL;
  if (ca == EQ_NUMBER && cb == EQ_STRING) {
    Js_ToNumber(b, env, &n);
    Js_StrictEquals(a, &n, out);
  } else if (ca == EQ_STRING && cb == EQ_NUMBER) {
    Js_ToNumber(a, env, &n);
    Js_StrictEquals(&n, b, out);
  } else if (undefinedOrNullA && undefinedOrNullB) {
    Answer(out, 1);
  } else if (undefinedOrNullA && cb == EQ_OBJECT) {
    Answer(out, Masquerades(b));
  } else if (ca == EQ_OBJECT && undefinedOrNullB) {
    Answer(out, Masquerades(a));
  } else if (ca == EQ_BOOLEAN) {
    Js_ToNumber(a, env, &n);
    // The boolean is now a number, so one more call settles it: true == "1" becomes 1 == "1" and
    // then 1 == 1. With null the second call finds no rule and answers 0, so null == false is
    // false.
    Js_LooseEquals(&n, b, env, out);
  } else if (cb == EQ_BOOLEAN) {
    Js_ToNumber(b, env, &n);
    Js_LooseEquals(a, &n, env, out);
  } else {
    Answer(out, 0);
  }
}

// Strings are compared as text only when both operands are strings; otherwise both become numbers.
// A NaN operand gives undefined rather than false, which Compare needs to tell apart.
void Js_LessThan(JsContext* context, const JsValue* a, const JsValue* b, const JsEnvironment* env, JsValue* out) {
  (void)context;
  if (a->tag == JS_TAG_STRING && b->tag == JS_TAG_STRING) {
    JsString x = (JsString)a->w1, y = (JsString)b->w1;
    int32_t c = Js_CompareText(Js_GetStringChars(x), Js_GetStringLength(x), Js_GetStringChars(y),
                               Js_GetStringLength(y), Js_EnvCharset(env));
    Js_SetBoolean(out, c < 0);
    return;
  }
  if (PlainNumbers(a, b)) {
    Js_SetBoolean(out, Js_NumberToDouble(a) < Js_NumberToDouble(b));
    return;
  }
  JsValue x, y;
  Js_ToNumber(a, env, &x);
  Js_ToNumber(b, env, &y);
  intptr_t t = SmallerTag(&x, &y);
  if (t == JS_TAG_NAN)
    Js_SetTag(out, JS_TAG_UNDEFINED);
  else if (t == JS_TAG_INFINITY)
    Js_SetBoolean(out, x.tag != JS_TAG_INFINITY);
  else if (t == JS_TAG_NEG_INFINITY)
    Js_SetBoolean(out, y.tag != JS_TAG_NEG_INFINITY);
  else if (t == JS_TAG_DOUBLE)
    Js_SetBoolean(out, Js_NumberToDouble(&x) < Js_NumberToDouble(&y));
  else
    Js_SetBoolean(out, (int32_t)x.w1 < (int32_t)y.w1);
}

// a < b with undefined read as false; swap for b < a; negate for the complementary operators.
static void Compare(JsContext* context, const JsValue* a, const JsValue* b, const JsEnvironment* env, bool swap,
                    bool negate, JsValue* out) {
  JsValue r;
  if (swap)
    Js_LessThan(context, b, a, env, &r);
  else
    Js_LessThan(context, a, b, env, &r);
  // Has to come before the negation: a <= b is computed as not (b < a), and with NaN that would
  // turn into true.
  if (r.tag == JS_TAG_UNDEFINED)
    Js_SetBoolean(out, 0);
  else
    Js_SetBoolean(out, negate ? !r.w1 : (int32_t)r.w1);
}

// Computes a binary operator and its assigning form alike; storing the result in the target is
// left to the caller. Returns 0 for an unknown code, after recording an error, or when a
// concatenation fails.
int32_t Js_BinaryOperator(JsContext* context, intptr_t code, const JsValue* a, const JsValue* b, JsValue* out) {
  const JsEnvironment* env = EnvOf(context);
  switch (code) {
    case JSOP_NE: Js_LooseEquals(a, b, env, out); out->w1 = !out->w1; return 1;
    case JSOP_STRICT_NE: Js_StrictEquals(a, b, out); out->w1 = !out->w1; return 1;
    case JSOP_EQ: Js_LooseEquals(a, b, env, out); return 1;
    case JSOP_STRICT_EQ: Js_StrictEquals(a, b, out); return 1;
    case JSOP_MOD:
    case JSOP_MOD_ASSIGN: Js_ModuloNumbers(a, b, env, out); return 1;
    case JSOP_MUL:
    case JSOP_MUL_ASSIGN: Js_MultiplyNumbers(a, b, env, out); return 1;
    case JSOP_ADD:
    case JSOP_ADD_ASSIGN: return Js_AddValues(context, a, b, out);
    case JSOP_SUB:
    case JSOP_SUB_ASSIGN: Js_SubtractNumbers(a, b, env, out); return 1;
    case JSOP_DIV:
    case JSOP_DIV_ASSIGN: Js_DivideNumbers(a, b, env, out); return 1;
    case JSOP_COMMA: Js_CopyValue(b, out); return 1;
    case JSOP_LT: Compare(context, a, b, env, false, false, out); return 1;
    case JSOP_LE: Compare(context, a, b, env, true, true, out); return 1;
    case JSOP_GT: Compare(context, a, b, env, true, false, out); return 1;
    case JSOP_GE: Compare(context, a, b, env, false, true, out); return 1;
    case JSOP_BITAND:
    case JSOP_BITAND_ASSIGN: Js_SetInt(out, Js_ToInt32(a, env) & Js_ToInt32(b, env)); return 1;
    case JSOP_BITXOR:
    case JSOP_BITXOR_ASSIGN: Js_SetInt(out, Js_ToInt32(a, env) ^ Js_ToInt32(b, env)); return 1;
    case JSOP_BITOR:
    case JSOP_BITOR_ASSIGN: Js_SetInt(out, Js_ToInt32(a, env) | Js_ToInt32(b, env)); return 1;
    case JSOP_LSH:
    case JSOP_LSH_ASSIGN:
      // The shift is done unsigned so that bits may leave at the top, and the count uses its low
      // five bits: 1 << 33 is 1 << 1, or 2.
      Js_SetInt(out, (int32_t)((uint32_t)Js_ToInt32(a, env) << (Js_ToInt32(b, env) & 31)));
      return 1;
    case JSOP_RSH:
    case JSOP_RSH_ASSIGN: Js_SetInt(out, Js_ToInt32(a, env) >> (Js_ToInt32(b, env) & 31)); return 1;
    case JSOP_URSH:
    case JSOP_URSH_ASSIGN: {
      // The result can exceed the int range: -1 >>> 0 is 4294967295, stored as a double, while the
      // integer-only profile keeps the bits as the int -1.
      uint32_t u = Js_ToUint32(a, env) >> (Js_ToInt32(b, env) & 31);
      if (Js_EnvIsIntegerOnly(env))
        Js_SetInt(out, (int32_t)u);
      else
        Js_MakeNumber(out, 4, (double)u);
      return 1;
    }
    default:
      if (context) Js_SetErrorState(context);
      return 0;
  }
}

// Negative zero reads as the int 0 where the operator's rule treats it as one (comparisons, equality,
// ToInt32, and sums and differences other than those that keep it).
static JsValue ZeroAsInt(const JsValue& v) { return v.tag == JS_TAG_ZERO ? Js_IntValue(0) : v; }

// The operators' rules for the cases of two ints, doubles or negative zeros that the inline forms
// leave behind and that need no infinity, NaN or zero divisor: negative zero beside an int or a
// double, the remainder of doubles and the bitwise operators on doubles. Out of line: the plain
// operators' path stays small.
[[gnu::noinline]] static bool FiniteNumberOperator(intptr_t code, const JsValue& a, const JsValue& b, const JsEnvironment* env,
                                 JsValue* out) {
  // A double that holds NaN or an infinity is turned away, so the general operators can settle it
  // by their own rules.
  const auto finite = [](const JsValue& v) {
    return v.tag != JS_TAG_DOUBLE || fabs(Js_ValueDouble(&v)) <= DBL_MAX;
  };
  if (!finite(a) || !finite(b)) return false;
  // The plain operators see these versions, while the tests of a and b below still need the
  // original tags to recognise negative zero.
  const JsValue x = ZeroAsInt(a), y = ZeroAsInt(b);
  switch (code) {
    case JSOP_LT: case JSOP_LE: case JSOP_GT: case JSOP_GE: case JSOP_EQ: case JSOP_STRICT_EQ: case JSOP_NE:
    case JSOP_STRICT_NE:
      return Js_PlainNumberOperator(code, x, y, env, out);
    case JSOP_ADD:
      // Just this sum keeps negative zero; beside any other operand it acts as 0, so negative zero
      // plus 0 is 0.
      if (a.tag == JS_TAG_ZERO && b.tag == JS_TAG_ZERO) {
        Js_SetTag(out, JS_TAG_ZERO);
        return true;
      }
      return Js_PlainNumberOperator(code, x, y, env, out);
    case JSOP_SUB:
      if (a.tag == JS_TAG_ZERO && b.tag != JS_TAG_ZERO && IsZero(&b)) {
        Js_SetTag(out, JS_TAG_ZERO);
        return true;
      }
      return Js_PlainNumberOperator(code, x, y, env, out);
    case JSOP_MUL:
      // A product with negative zero is a zero signed by the operands' signs.
      if (a.tag != JS_TAG_ZERO && b.tag != JS_TAG_ZERO) return false;
      SignedZero(out, SameSign(&a, &b));
      return true;
    case JSOP_DIV:
      // Without a negative zero dividend, or with a zero divisor, the case is left to the general
      // division.
      if (a.tag != JS_TAG_ZERO || IsZero(&b)) return false;
      SignedZero(out, SameSign(&a, &b));
      return true;
    case JSOP_MOD:
      if (IsZero(&b)) return false;
      ModuloFinite(&a, &b, out);
      return true;
    case JSOP_URSH: {
      const uint32_t u = Js_ToUint32(&x, env) >> (Js_ToInt32(&y, env) & 31);
      if (Js_EnvIsIntegerOnly(env))
        Js_SetInt(out, (int32_t)u);
      else
        Js_MakeNumber(out, 4, (double)u);
      return true;
    }
    case JSOP_BITAND: case JSOP_BITOR: case JSOP_BITXOR: case JSOP_LSH: case JSOP_RSH: {
      // Through the ints that ToInt32 makes of the operands.
      const JsValue i = Js_IntValue(Js_ToInt32(&x, env)), j = Js_IntValue(Js_ToInt32(&y, env));
      return Js_PlainNumberOperator(code, i, j, env, out);
    }
    default: return false;
  }
}

// Tries the inline forms first and the finite cases next. False means that nothing was decided,
// and the caller must take the general route, such as Js_BinaryOperator.
bool Js_NumberOperator(intptr_t code, const JsValue* a, const JsValue* b, const JsEnvironment* env, JsValue* out) {
  if (Js_PlainNumberOperator(code, *a, *b, env, out)) return true;
  // Depends on double, int and negative zero being neighbours in the tag order, with nothing else
  // between them.
  const auto finiteTag = [](intptr_t t) { return t >= JS_TAG_DOUBLE && t <= JS_TAG_ZERO; };
  return finiteTag(a->tag) && finiteTag(b->tag) && FiniteNumberOperator(code, *a, *b, env, out);
}

// An unknown code returns 0, leaves out untouched and records no error, as there is no context to
// record it in.
int32_t Js_UnaryOperator(intptr_t code, const JsValue* a, const JsEnvironment* env, JsValue* out) {
  switch (code) {
    case JSOP_VOID: Js_SetTag(out, JS_TAG_UNDEFINED); return 1;
    case JSOP_NOT: Js_SetBoolean(out, !Js_ToBoolean(a)); return 1;
    case JSOP_POS: Js_ToNumber(a, env, out); return 1;
    case JSOP_NEG: Js_NegateNumber(a, env, out); return 1;
    // Works on the wrapped 32-bit value, so ~5 is -6 and ~NaN is -1.
    case JSOP_BITNOT: Js_SetInt(out, ~Js_ToInt32(a, env)); return 1;
    default: return 0;
  }
}
