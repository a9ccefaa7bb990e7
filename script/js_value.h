// Script values: the tagged value record, canonical numbers, conversions, copying and the operators.
//
// Every script value is a JsValue {tag, w1, w2, w3} copied by value. Each word is pointer-sized, so a
// handle or an address fits any word and an IEEE double takes one word (w2). The lexer's tokens
// share this shape.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/heap/mem.h"
#include "script/js_opcode.h"

// A reference-counted script string (see js_string.h).
typedef MemHandle JsString;

struct JsRuntime;
struct JsContext;
struct JsEnvironment;

enum JsTag : intptr_t {
  JS_TAG_NAN = 0,
  JS_TAG_INFINITY = 1,
  JS_TAG_NEG_INFINITY = 2,
  JS_TAG_DOUBLE = 3,           // w2: the IEEE double's bits
  JS_TAG_INT = 4,              // w1: signed 32-bit integer
  JS_TAG_ZERO = 5,             // negative zero, w1 = 0; positive zero is always the int 0
  JS_TAG_UNDEFINED = 6,
  JS_TAG_NULL = 7,
  JS_TAG_BOOLEAN = 8,          // w1: 0 or 1
  JS_TAG_STRING = 9,           // w1: JsString, one reference held by the value
  JS_TAG_GETSET = 10,          // w2 getter object, w3 setter object (either 0)
  JS_TAG_OBJECT = 11,          // w1: JsRuntime*, w2: object handle (no reference held)
  JS_TAG_DOTID = 12,           // w2: atom
  JS_TAG_DELAY_OBJECT = 13,    // w1 JsRuntime*, w2 holder object, w3 address of its constant row
  JS_TAG_NATIVE_FUNCTION = 14,
  JS_TAG_FUNCTION = 15,
  JS_TAG_ID = 16,              // w2: atom
  JS_TAG_LEFTID = 17,          // w2: atom (one reference held), w1 and w3 carried along
};

struct JsValue {
  intptr_t tag;
  intptr_t w1;
  intptr_t w2;
  intptr_t w3;
};

// An undefined that an object's conversion to a primitive gave (its valueOf or toString returned
// undefined) carries this in w3 in the slot the conversion wrote: it reads as undefined everywhere,
// but a native method that gives a missing argument a default of its own takes it for the given
// argument it is (converted once, its converted value used), never for a missing one.
constexpr intptr_t JS_UNDEFINED_CONVERTED = 1;
inline bool Js_IsMissingValue(const JsValue* v) {
  return v->tag == JS_TAG_UNDEFINED && v->w3 != JS_UNDEFINED_CONVERTED;
}

// The bytecode instruction: an opcode and three operand words. A constant's instruction (the opcodes
// that are also value tags) becomes a value only through Js_InstructionValue, and a folded constant
// or a token becomes an instruction through Js_ValueInstruction.
//
// Where a value keeps a pointer in w1 (a string, an object's runtime), the instruction keeps it in w2,
// its one pointer-sized word: a string constant's handle, a function's code block and an array
// literal's shared element block are in w2; an object constant (which has two) names a record of
// its own that holds both (JsObjectConstant).
//
// It takes 16 bytes: the opcode and w3 share one 32-bit word (w3 a 24-bit signed field: a name's
// slot offset, JSC_MAX_SLOT_OFFSET at most, or a call's or member's flag bits), w1 is 32 bits (flags
// and hints, a count, a jump target, an int or boolean literal) and w2 is pointer-sized (a name's
// atom, a string, a code block or record, a double's bits, a second target or a block count).
struct JsInstruction {
  uint8_t tag;
  int32_t w3 : 24;
  int32_t w1;
  intptr_t w2;

  JsInstruction() = default;
  // The opcode and the operand words in their order (each within its field's range).
  constexpr JsInstruction(intptr_t opcode, intptr_t word1 = 0, intptr_t word2 = 0, intptr_t word3 = 0)
      : tag((uint8_t)opcode), w3((int32_t)word3), w1((int32_t)word1), w2(word2) {}
};
static_assert(sizeof(JsInstruction) == 16 && alignof(JsInstruction) == alignof(intptr_t),
              "an instruction takes 16 bytes");

// The object and runtime of an object constant's instruction (w2), owned by the instruction.
struct JsObjectConstant {
  JsRuntime* runtime;
  intptr_t object;
};

// The value of a number, boolean, undefined or null constant's instruction (tags up to
// JS_TAG_BOOLEAN), for callers that told these apart already.
[[gnu::always_inline]] inline JsValue Js_PlainInstructionValue(const JsInstruction& ins) {
  return JsValue{(intptr_t)ins.tag, (intptr_t)ins.w1, ins.w2, 0};
}
// The value a constant's instruction stands for (no reference taken).
[[gnu::always_inline]] inline JsValue Js_InstructionValue(const JsInstruction& ins) {
  if (ins.tag == JSOP_STRING) return JsValue{JS_TAG_STRING, ins.w2, 0, 0};
  if (ins.tag == JSOP_OBJECT) {
    const JsObjectConstant* k = (const JsObjectConstant*)ins.w2;
    return JsValue{JS_TAG_OBJECT, (intptr_t)k->runtime, k->object, 0};
  }
  return Js_PlainInstructionValue(ins);
}
// The instruction of a constant value or of a token (whose references pass with it); not for an
// object (Jsc_TokenInstruction makes its record).
[[gnu::always_inline]] inline JsInstruction Js_ValueInstruction(const JsValue& v) {
  if (v.tag == JS_TAG_STRING) return JsInstruction(JSOP_STRING, 0, v.w1);
  return JsInstruction(v.tag, v.w1, v.w2, v.w3);
}

// Environment flag bits read by the operators and readers.
enum : uint32_t {
  JS_INTEGER_ONLY = 1,
  JS_NO_LEGACY = 2,
  JS_COMPATIBILITY = 4,
};

// The record of one global object. The operators read only its flags and its charset; the global
// object set-up fills the rest.
struct JsEnvironment {
  intptr_t holder;             // holder object
  intptr_t prototypes[8];      // cached built-in prototypes
  intptr_t globalObject;
  intptr_t compilerWord;
  JsRuntime* runtime;
  int32_t charset;             // CharsetId of its script text and strings
  intptr_t hostWord;
  uint32_t flags;              // JS_INTEGER_ONLY, JS_NO_LEGACY, JS_COMPATIBILITY
  intptr_t dateTextHook;
  int32_t dollarDigits;
  JsEnvironment* next;
};

// Charset and profile of an environment; a null environment is the plain profile in the default
// charset.
int32_t Js_EnvCharset(const JsEnvironment* env);
[[gnu::always_inline]] inline int32_t Js_EnvIsIntegerOnly(const JsEnvironment* env) { return env && (env->flags & JS_INTEGER_ONLY) ? 1 : 0; }

// Debug names of tags 0-17 and of the instruction numbers up to 130.
const char* Js_OpcodeName(intptr_t code, int32_t* length);

// Double payload access.
double Js_ValueDouble(const JsValue* v);
void Js_SetDouble(JsValue* v, double d);
void Js_SetInt(JsValue* v, int32_t i);
void Js_SetTag(JsValue* v, intptr_t tag);
void Js_SetBoolean(JsValue* v, int32_t b);

// Conversions.
void Js_MakeNumber(JsValue* out, int32_t kind, double x);
double Js_NumberToDouble(const JsValue* v);
void Js_ToNumber(const JsValue* v, const JsEnvironment* env, JsValue* out);
void Js_ToInteger(const JsValue* v, const JsEnvironment* env, JsValue* out);
int32_t Js_ToInt32(const JsValue* v, const JsEnvironment* env);
uint32_t Js_ToUint32(const JsValue* v, const JsEnvironment* env);
uint16_t Js_ToUint16(const JsValue* v, const JsEnvironment* env);
int32_t Js_ToInt32Saturated(const JsValue* v, int32_t* out);
void Js_MakeNumberFromUint32(JsValue* out, uint32_t u, const JsEnvironment* env);
int32_t Js_ToBoolean(const JsValue* v);
const char* Js_TypeofName(const JsValue* v, int32_t* length);
int32_t Js_FormatValueText(char* buffer, const JsValue* v);
int32_t Js_FormatTokenText(char* buffer, const JsValue* token);
JsString Js_ValueToString(const JsValue* v);
JsString Js_ToStringHandle(const JsValue* v);
void Js_SetStringValue(JsValue* out, JsString s);
int32_t Js_FreeStringIfUnused(const JsValue* v);
// The referenced name of the property that the value designates, or 0 when out of memory.
MemHandle Js_ValueToAtom(const JsValue* v);
// Copying and releasing: values of the tags below JS_TAG_STRING hold no reference and copy as they
// stand; the out-of-line forms take the references of the other tags (or refuse to copy them).
int32_t Js_CopyCountedValue(const JsValue* source, JsValue* destination);
void Js_ReleaseCountedValue(const JsValue* v);
[[gnu::always_inline]] inline int32_t Js_CopyValue(const JsValue* source, JsValue* destination) {
  if (source->tag >= JS_TAG_STRING && source->tag != JS_TAG_OBJECT) return Js_CopyCountedValue(source, destination);
  JsValue copy = *source;
  *destination = copy;
  return 1;
}
[[gnu::always_inline]] inline void Js_ReleaseValue(const JsValue* v) {
  if (v->tag == JS_TAG_STRING || v->tag == JS_TAG_LEFTID) Js_ReleaseCountedValue(v);
}
intptr_t Js_GetCallableObject(const JsValue* v);

// A value as a property entry keeps it: a 16-bit tag and one 64-bit word instead of a JsValue's four
// words. The word holds an int's or a boolean's w1 (zero-extended) or a double's bits, an object's
// handle, a string's handle, a getter's handle beside a setter's, a holder's handle beside the
// number of its row (Js_DelayRowNumber), or a name's atom (the tags a copy refuses keep w2 alone).
// An object value's runtime is not kept: the reader knows it (Js_UnpackValue). Packing moves a value
// (a string's reference passes with it) and loses nothing of the values entries hold. The values
// that hold no reference (objects, then numbers, booleans, undefined and null: most that are read
// and stored) are told first, so that a caller that has told them apart already tests nothing more.
// The word keeps to a 2-byte boundary, so that the value follows a 16-bit field without padding.
// The struct is packed instead of its word being typed as 2-byte aligned: with such a word clang (14)
// passes and returns the 10 bytes in one 8-byte register, so that Js_PackValue's result lost the
// word's top two bytes at -O0; a packed word off its natural boundary goes through memory whole.
struct __attribute__((packed, aligned(2))) JsPackedValue {
  uint16_t tag;
  uint64_t wide;
};
static_assert(sizeof(JsPackedValue) == 10 && alignof(JsPackedValue) == 2, "a packed value takes 10 bytes");

// The rows that delay values name (each a static record of the program that outlives every value
// naming it), numbered once each, so that a packed delay value names its row in 32 bits. The list
// is the process's, is never emptied and holds at most JS_DELAY_ROW_LIMIT rows (a program has a few
// dozen). Its rows are found by their address through an open table of row numbers (plus one; 0:
// empty) twice the list's size, which comes first so that the table and a short list lie together.
enum : int32_t { JS_DELAY_ROW_LIMIT = 512 };
struct JsDelayRowList {
  int32_t count;
  int32_t shortBy;             // tests: the rows fewer than JS_DELAY_ROW_LIMIT that may be entered
  uint16_t slots[2 * JS_DELAY_ROW_LIMIT];
  const void* rows[JS_DELAY_ROW_LIMIT];
};
extern JsDelayRowList g_jsDelayRows;
// The number of a row, entered when new; -1 when the list is full. A definition that makes a delay
// value enters its row first, so that packing the value finds it.
int32_t Js_EnterDelayRow(const void* row);
// The number of an entered row (Js_EnterDelayRow of a row that was not entered, which stops the
// program when the list is full: every maker of a delay value enters its row beforehand).
uint32_t Js_DelayRowNumber(const void* row);
// Tests: lets only `room` more rows be entered (a full list sooner); -1 gives the whole list back.
void Js_SetDebugDelayRowRoom(int32_t room);

[[gnu::always_inline]] inline JsPackedValue Js_PackValue(const JsValue& v) {
  const uint16_t tag = (uint16_t)v.tag;
  if (v.tag == JS_TAG_OBJECT) return JsPackedValue{tag, (uint64_t)v.w2};
  // A double's bits, else the int's or boolean's w1 (the words of the others are 0).
  if (v.tag <= JS_TAG_BOOLEAN) [[likely]]
    return JsPackedValue{tag, v.tag == JS_TAG_DOUBLE ? (uint64_t)v.w2 : (uint64_t)(uint32_t)v.w1};
  switch (v.tag) {
    case JS_TAG_STRING: return JsPackedValue{tag, (uint64_t)v.w1};
    case JS_TAG_GETSET: return JsPackedValue{tag, (uint64_t)(uint32_t)v.w2 | (uint64_t)(uint32_t)v.w3 << 32};
    case JS_TAG_DELAY_OBJECT:
      return JsPackedValue{tag, (uint64_t)(uint32_t)v.w2 | (uint64_t)Js_DelayRowNumber((const void*)v.w3) << 32};
    default: return JsPackedValue{tag, (uint64_t)v.w2};
  }
}
// The value of a packed one (no reference taken); runtime: the runtime whose object an object value
// names.
[[gnu::always_inline]] inline JsValue Js_UnpackValue(const JsPackedValue& p, const JsRuntime* runtime) {
  const intptr_t tag = (intptr_t)p.tag;
  const uint64_t wide = p.wide;
  // The object test first: a caller that told the plain tags apart leaves nothing else to test.
  if (tag == JS_TAG_OBJECT) return JsValue{tag, (intptr_t)runtime, (intptr_t)wide, 0};
  if (tag <= JS_TAG_BOOLEAN) [[likely]] {
    const bool isDouble = tag == JS_TAG_DOUBLE;
    return JsValue{tag, isDouble ? 0 : (intptr_t)(int32_t)wide, isDouble ? (intptr_t)wide : 0, 0};
  }
  switch (tag) {
    case JS_TAG_STRING: return JsValue{tag, (intptr_t)wide, 0, 0};
    case JS_TAG_GETSET: return JsValue{tag, 0, (intptr_t)(uint32_t)wide, (intptr_t)(wide >> 32)};
    case JS_TAG_DELAY_OBJECT:
      return JsValue{tag, (intptr_t)runtime, (intptr_t)(uint32_t)wide, (intptr_t)g_jsDelayRows.rows[wide >> 32]};
    default: return JsValue{tag, 0, (intptr_t)wide, 0};
  }
}
// Releases the reference a packed value holds (a string's; a name reference's).
[[gnu::always_inline]] inline void Js_ReleasePackedValue(const JsPackedValue& p) {
  if (p.tag == JS_TAG_STRING || p.tag == JS_TAG_LEFTID) {
    const JsValue v = Js_UnpackValue(p, nullptr);
    Js_ReleaseCountedValue(&v);
  }
}

// Number utilities of the built-in classes.
int32_t Js_IsSignPositive(const JsValue* v);
int32_t Js_IsIntegral(const JsValue* v);
int32_t Js_IsOddInteger(const JsValue* v);
int32_t Js_NumberSign(const JsValue* v, const JsEnvironment* env);
int32_t Js_CompareMagnitudeToOne(const JsValue* v);
void Js_ToNumberFloor(const JsValue* v, const JsEnvironment* env, JsValue* out);
void Js_FloorDivAccumulate(JsValue* accumulator, JsValue* a, int32_t d, const JsEnvironment* env);
int32_t Js_IsUint32Value(const JsValue* v, const JsEnvironment* env, uint32_t* out);
uint32_t Js_ToRelativeIndex(const JsValue* v, uint32_t length);
uint32_t Js_ToClampedIndex(const JsValue* v, uint32_t length);

// Operators.
void Js_AddNumbers(const JsValue* a, const JsValue* b, const JsEnvironment* env, JsValue* out);
void Js_SubtractNumbers(const JsValue* a, const JsValue* b, const JsEnvironment* env, JsValue* out);
void Js_MultiplyNumbers(const JsValue* a, const JsValue* b, const JsEnvironment* env, JsValue* out);
void Js_DivideNumbers(const JsValue* a, const JsValue* b, const JsEnvironment* env, JsValue* out);
void Js_ModuloNumbers(const JsValue* a, const JsValue* b, const JsEnvironment* env, JsValue* out);
void Js_NegateNumber(const JsValue* a, const JsEnvironment* env, JsValue* out);
int32_t Js_AddValues(JsContext* context, const JsValue* a, const JsValue* b, JsValue* out);
int32_t Js_StrictEquals(const JsValue* a, const JsValue* b, JsValue* out);
void Js_LooseEquals(const JsValue* a, const JsValue* b, const JsEnvironment* env, JsValue* out);
void Js_LessThan(JsContext* context, const JsValue* a, const JsValue* b, const JsEnvironment* env,
                 JsValue* out);
int32_t Js_BinaryOperator(JsContext* context, intptr_t code, const JsValue* a, const JsValue* b,
                          JsValue* out);
int32_t Js_UnaryOperator(intptr_t code, const JsValue* a, const JsEnvironment* env, JsValue* out);

// The binary operator of code (an operator's own code) on two numbers, as Js_BinaryOperator gives it,
// for the operands that are ints, doubles or negative zero and the results that need no infinity or
// NaN (the inline forms below, then negative zero, the remainder and bitwise operators of doubles);
// false for the other cases, left to Js_BinaryOperator.
bool Js_NumberOperator(intptr_t code, const JsValue* a, const JsValue* b, const JsEnvironment* env, JsValue* out);

// ---- The operators' common case, inline ----
// Operands that are each an int or a double ("plain": no NaN, infinity or negative zero among them)
// are most of what the arithmetic, relational, equality and bitwise operators see. The forms below
// answer those cases in place with exactly the value the operators above give (the same tag and the
// same words), and answer false for everything they leave to them: other operands, an int result out
// of the 32-bit range, a double result that is infinite or NaN, a zero divisor, a double's remainder,
// an unsigned shift of a double, a double beyond the direct range of ToInt32.

#define JS_VALUE_INLINE [[gnu::always_inline]] inline

JS_VALUE_INLINE bool Js_IsPlainNumber(const JsValue& v) { return (uintptr_t)(v.tag - JS_TAG_DOUBLE) <= 1; }

// The value of a plain number as a double.
JS_VALUE_INLINE double Js_PlainNumberDouble(const JsValue& v) {
  if (v.tag == JS_TAG_INT) return (double)(int32_t)v.w1;
  double d;
  memcpy(&d, &v.w2, sizeof d);
  return d;
}

// The records that Js_SetInt, Js_SetDouble, Js_SetBoolean and negative zero make.
JS_VALUE_INLINE JsValue Js_IntValue(int32_t i) { return JsValue{JS_TAG_INT, i, 0, 0}; }
JS_VALUE_INLINE JsValue Js_DoubleValue(double d) {
  static_assert(sizeof(double) <= sizeof(intptr_t), "a double takes one value word");
  JsValue v = {JS_TAG_DOUBLE, 0, 0, 0};
  memcpy(&v.w2, &d, sizeof d);
  return v;
}
JS_VALUE_INLINE JsValue Js_BooleanValue(bool b) { return JsValue{JS_TAG_BOOLEAN, b ? 1 : 0, 0, 0}; }
// Int 0 for a positive sign, negative zero otherwise: a zero product or quotient.
JS_VALUE_INLINE JsValue Js_SignedZeroValue(bool positive) {
  return JsValue{positive ? JS_TAG_INT : JS_TAG_ZERO, 0, 0, 0};
}

// Whether a double is finite and not zero, from its bits: twice them drop the sign, so that a zero
// becomes 0 (which wraps to the top below) and an infinity or NaN (all ones in the exponent) lies at
// or above twice the infinity's bits.
JS_VALUE_INLINE bool Js_IsFiniteNonZero(double x) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  return (bits << 1) - 1 < (uint64_t{0x7ff0000000000000} << 1) - 1;
}

// A sum or difference of doubles: a finite non-zero double as it is, a zero as the int 0 (the
// number maker's rule); false for an infinity or NaN.
JS_VALUE_INLINE bool Js_PutDoubleSum(double x, JsValue* out) {
  if (Js_IsFiniteNonZero(x)) [[likely]] {
    *out = Js_DoubleValue(x);
    return true;
  }
  if (x != 0) return false;
  *out = Js_IntValue(0);
  return true;
}

// A product or quotient of the doubles a and b: a zero takes the sign rule of the operands (signs
// read as Js_IsSignPositive reads them); false for an infinity or NaN.
JS_VALUE_INLINE bool Js_PutDoubleProduct(double x, double a, double b, JsValue* out) {
  if (Js_IsFiniteNonZero(x)) [[likely]] {
    *out = Js_DoubleValue(x);
    return true;
  }
  if (x != 0) return false;
  *out = Js_SignedZeroValue((a >= 0) == (b >= 0));
  return true;
}

// ToInt32 of a plain number where it needs no general conversion (as Js_ToInt32 takes it).
JS_VALUE_INLINE bool Js_PlainToInt32(const JsValue& v, int32_t* out) {
  if (v.tag == JS_TAG_INT) {
    *out = (int32_t)v.w1;
    return true;
  }
  const double d = Js_PlainNumberDouble(v);
  if (!(d > -9.2e18 && d < 9.2e18)) return false;
  *out = (int32_t)(uint32_t)(uint64_t)(int64_t)d;
  return true;
}

// The binary operator of code (an operator's own code, not a compound assignment's) on the ints a
// and b.
JS_VALUE_INLINE bool Js_IntegerOperator(intptr_t code, const JsValue& a, const JsValue& b, const JsEnvironment* env,
                                        JsValue* out) {
  const int32_t x = (int32_t)a.w1, y = (int32_t)b.w1;
  switch (code) {
    case JSOP_LT: *out = Js_BooleanValue(x < y); return true;
    case JSOP_LE: *out = Js_BooleanValue(x <= y); return true;
    case JSOP_GT: *out = Js_BooleanValue(x > y); return true;
    case JSOP_GE: *out = Js_BooleanValue(x >= y); return true;
    case JSOP_EQ: case JSOP_STRICT_EQ: *out = Js_BooleanValue(x == y); return true;
    case JSOP_NE: case JSOP_STRICT_NE: *out = Js_BooleanValue(x != y); return true;
    case JSOP_BITAND: *out = Js_IntValue(x & y); return true;
    case JSOP_BITOR: *out = Js_IntValue(x | y); return true;
    case JSOP_BITXOR: *out = Js_IntValue(x ^ y); return true;
    case JSOP_LSH: *out = Js_IntValue((int32_t)((uint32_t)x << (y & 31))); return true;
    case JSOP_RSH: *out = Js_IntValue(x >> (y & 31)); return true;
    case JSOP_URSH: {
      const uint32_t u = (uint32_t)x >> (y & 31);
      if (u > (uint32_t)INT32_MAX && !Js_EnvIsIntegerOnly(env)) return false;
      *out = Js_IntValue((int32_t)u);
      return true;
    }
    case JSOP_ADD: {
      int32_t r;
      if (__builtin_add_overflow(x, y, &r)) return false;
      *out = Js_IntValue(r);
      return true;
    }
    case JSOP_SUB: {
      int32_t r;
      if (__builtin_sub_overflow(x, y, &r)) return false;
      *out = Js_IntValue(r);
      return true;
    }
    case JSOP_MUL: {
      // A zero product keeps the sign rule of the operands.
      int32_t r;
      if (__builtin_mul_overflow(x, y, &r)) return false;
      *out = r == 0 ? Js_SignedZeroValue((x >= 0) == (y >= 0)) : Js_IntValue(r);
      return true;
    }
    case JSOP_DIV:
      if (y == 0 || Js_EnvIsIntegerOnly(env)) return false;
      if (x == 0)
        *out = Js_SignedZeroValue(y > 0);
      else if (!(x == INT32_MIN && y == -1) && x % y == 0)
        *out = Js_IntValue(x / y);
      else
        *out = Js_DoubleValue((double)x / y);
      return true;
    case JSOP_MOD:
      // The remainder takes the dividend's sign, also when it is zero; a zero dividend is the result
      // as it stands.
      if (y == 0 || y == -1) return false;
      if (x == 0) {
        *out = a;
      } else {
        const int32_t r = x % y;
        *out = r == 0 && x < 0 ? Js_SignedZeroValue(false) : Js_IntValue(r);
      }
      return true;
    default: return false;
  }
}

// The binary operator of code on two plain numbers of which at least one is a double, x and y
// their values.
JS_VALUE_INLINE bool Js_DoubleOperator(intptr_t code, const JsValue& a, const JsValue& b, double x, double y,
                                       JsValue* out) {
  switch (code) {
    case JSOP_LT: *out = Js_BooleanValue(x < y); return true;
    case JSOP_LE: *out = Js_BooleanValue(!(y < x)); return true;
    case JSOP_GT: *out = Js_BooleanValue(y < x); return true;
    case JSOP_GE: *out = Js_BooleanValue(!(x < y)); return true;
    case JSOP_EQ: case JSOP_STRICT_EQ: *out = Js_BooleanValue(x == y); return true;
    case JSOP_NE: case JSOP_STRICT_NE: *out = Js_BooleanValue(!(x == y)); return true;
    case JSOP_ADD: return Js_PutDoubleSum(x + y, out);
    case JSOP_SUB: return Js_PutDoubleSum(x - y, out);
    case JSOP_MUL: return Js_PutDoubleProduct(x * y, x, y, out);
    case JSOP_DIV: return y != 0 && Js_PutDoubleProduct(x / y, x, y, out);
    case JSOP_BITAND: case JSOP_BITOR: case JSOP_BITXOR: case JSOP_LSH: case JSOP_RSH: {
      // Through the ints that ToInt32 makes of the operands.
      int32_t i, j;
      if (!Js_PlainToInt32(a, &i) || !Js_PlainToInt32(b, &j)) return false;
      return Js_IntegerOperator(code, Js_IntValue(i), Js_IntValue(j), nullptr, out);
    }
    default: return false;
  }
}

// The binary operator of code (an operator's own code) on two plain numbers, as Js_BinaryOperator
// gives it; false for other operands, other codes and the cases left to the general rules. Two
// operands of one tag (two ints, two doubles: the common pairs) are told apart by one tag. The
// operands are read before the answer is written, and nothing is written when the answer is false,
// so out may be the place of a.
JS_VALUE_INLINE bool Js_PlainNumberOperator(intptr_t code, const JsValue& a, const JsValue& b, const JsEnvironment* env,
                                            JsValue* out) {
  const intptr_t tag = a.tag;
  if (tag == b.tag) {
    if (tag == JS_TAG_INT) return Js_IntegerOperator(code, a, b, env, out);
    if (tag != JS_TAG_DOUBLE) return false;
    double x, y;
    memcpy(&x, &a.w2, sizeof x);
    memcpy(&y, &b.w2, sizeof y);
    return Js_DoubleOperator(code, a, b, x, y, out);
  }
  if (!Js_IsPlainNumber(a) || !Js_IsPlainNumber(b)) return false;
  return Js_DoubleOperator(code, a, b, Js_PlainNumberDouble(a), Js_PlainNumberDouble(b), out);
}

// The equality operators (==, !=, ===, !==) on two values whose tags alone decide the answer and
// that hold no reference, as Js_BinaryOperator gives it: the same object or two different ones,
// booleans, undefined and null beside each other, and a value beside one of another kind that it
// never equals (strictly: any other kind; loosely: undefined or null beside a number or a boolean).
// False for other codes and for what the general rules answer: two numbers, strings and names
// (which hold a reference), an object beside undefined (a masquerading class equals it), and the
// loose pairs that convert an operand.
JS_VALUE_INLINE bool Js_EqualityByTags(intptr_t code, const JsValue& a, const JsValue& b, JsValue* out) {
  const bool strict = code == JSOP_STRICT_EQ || code == JSOP_STRICT_NE;
  if (!strict && code != JSOP_EQ && code != JSOP_NE) return false;
  const bool negate = code == JSOP_NE || code == JSOP_STRICT_NE;
  const intptr_t x = a.tag, y = b.tag;
  bool equal;
  if (x == y) {
    switch (x) {
      case JS_TAG_OBJECT: equal = a.w2 == b.w2; break;
      case JS_TAG_BOOLEAN: equal = (a.w1 != 0) == (b.w1 != 0); break;
      case JS_TAG_UNDEFINED:
      case JS_TAG_NULL: equal = true; break;
      default: return false;
    }
  } else {
    const auto number = [](intptr_t t) { return (uintptr_t)t <= JS_TAG_ZERO; };
    const auto nullish = [](intptr_t t) { return t == JS_TAG_UNDEFINED || t == JS_TAG_NULL; };
    if (x == JS_TAG_STRING || y == JS_TAG_STRING || x == JS_TAG_LEFTID || y == JS_TAG_LEFTID ||
        (number(x) && number(y)))
      return false;
    if (strict) {
      if ((x == JS_TAG_UNDEFINED && y == JS_TAG_OBJECT) || (x == JS_TAG_OBJECT && y == JS_TAG_UNDEFINED)) return false;
      equal = false;
    } else if (nullish(x) && nullish(y)) {
      equal = true;
    } else if ((nullish(x) && (number(y) || y == JS_TAG_BOOLEAN)) || (nullish(y) && (number(x) || x == JS_TAG_BOOLEAN))) {
      equal = false;
    } else {
      return false;
    }
  }
  *out = Js_BooleanValue(equal != negate);
  return true;
}

// Value arrays: one movable block {element size, index of the first element, capacity in bytes, then
// the elements}, shared by every frame of a context; a frame's view runs from its base to its top and
// starts where its caller's view ends. The last four fields describe the call the frame is making.
struct JsValueStackHeader {
  intptr_t elementSize;
  intptr_t firstIndex;   // element slots the header takes
  intptr_t capacity;     // bytes
};
struct JsValueStack {
  MemHandle block;
  int32_t elementSize;
  int32_t base;          // index of the view's first element
  int32_t top;           // index one past its last element
  int32_t callArgCount;
  int32_t resultSlot;
  int32_t calleeSlotCount;
  int32_t conversionStep;
};
enum : int32_t { JS_VALUE_STACK_INITIAL = 4096 };
MemHandle Js_NewValueStack(int32_t elementSize);
void Js_FreeValueStack(MemHandle block);
int32_t Js_OpenValueStack(JsValueStack* view, MemHandle block, const JsValueStack* previous);
int32_t Js_PushValues(JsValueStack* view, const void* source, int32_t n);
void Js_GetStackValue(const JsValueStack* view, int32_t i, void* destination);
void Js_SetStackValue(const JsValueStack* view, int32_t i, const void* source);
int32_t Js_LockStackValues(const JsValueStack* view, void** address);

// Id lists: singly linked movable nodes {item, next, spare word, reference count}; lists share tails.
struct JsIdListNode {
  intptr_t item;
  MemHandle next;
  intptr_t word2;
  int32_t refCount;
};
struct JsIdListEnds {
  MemHandle head;
  MemHandle tail;
};
MemHandle Js_NewIdListNode(intptr_t item, MemHandle next);
int32_t Js_AppendIdListNode(JsIdListEnds* ends, intptr_t item);
void Js_GetIdListHead(MemHandle node, intptr_t* item, MemHandle* next);
void Js_SetIdListWord2(MemHandle node, intptr_t word);
int32_t Js_AddIdListRef(MemHandle node, int32_t delta);
void Js_ReleaseIdList(MemHandle* slot);
