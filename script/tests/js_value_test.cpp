/*
 * Checks script values from their four-word record up to whole operators: conversions, arithmetic,
 * equality, text forms, copying and releasing, and the packed and instruction forms. Many tests
 * write values in a short notation, where i3 is an int, d0.5 a double and s:ab a string; Val reads
 * it and Show turns a result back, so tables compare text. The quick forms of the operators are
 * held against Js_BinaryOperator over pairs of boundary values, in the plain and the integer-only
 * profile. Strings and atoms are counted, so the tests give back the references they take.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/js_atom.h"
#include "script/js_class.h"
#include "script/js_code.h"
#include "script/js_string.h"
#include "script/js_value.h"
#include "script/tests/engine_support.h"
#include "script/tests/stand_in.h"
#include "script/tests/value_notation.h"

namespace {

// Two values with the same four words.
bool SameWords(const JsValue& x, const JsValue& y) {
  // Words are compared instead of numbers, so two NaNs with the same bits are equal, and an int 2
  // differs from a double 2, which a comparison of doubles would miss.
  return x.tag == y.tag && x.w1 == y.w1 && x.w2 == y.w2 && x.w3 == y.w3;
}

// Calls body for every ordered pair of values, in the plain profile and the integer-only one, with
// an environment and a stand-in context of that profile.
template <typename Body>
void ForEveryPairInBothProfiles(const std::vector<JsValue>& values, Body body) {
  // The environment is declared before the context that is made from its address, and both last
  // for one profile only, so body must not keep a reference to either.
  for (uint32_t flags : {0u, (uint32_t)JS_INTEGER_ONLY}) {
    JsEnvironment env = {};
    env.charset = 35;
    env.flags = flags;
    JsContext context = StandIn_Context(&env);
    for (const JsValue& a : values)
      for (const JsValue& b : values) body(flags, env, context, a, b);
  }
}

// Ties the operator text in the table rows to its opcode. An operator can be used in a row only
// when it is listed in OPS; *= for instance is not.
struct OpName {
  const char* name;
  intptr_t code;
};
const OpName OPS[] = {{"+", JSOP_ADD},     {"-", JSOP_SUB},        {"*", JSOP_MUL},     {"/", JSOP_DIV},
                      {"%", JSOP_MOD},     {"==", JSOP_EQ},        {"!=", JSOP_NE},     {"===", JSOP_STRICT_EQ},
                      {"!==", JSOP_STRICT_NE}, {"<", JSOP_LT},     {"<=", JSOP_LE},     {">", JSOP_GT},
                      {">=", JSOP_GE},     {"&", JSOP_BITAND},     {"|", JSOP_BITOR},   {"^", JSOP_BITXOR},
                      {"<<", JSOP_LSH},    {">>", JSOP_RSH},       {">>>", JSOP_URSH},  {",", JSOP_COMMA},
                      {"+=", JSOP_ADD_ASSIGN}, {"-=", JSOP_SUB_ASSIGN}, {"%=", JSOP_MOD_ASSIGN},
                      {">>>=", JSOP_URSH_ASSIGN}};

// Scans OPS from the front and gives -1 for text that is not there, so a row with a misspelled
// operator reaches Js_BinaryOperator with a code of no listed operator.
intptr_t CodeOf(const std::string& name) {
  for (const auto& op : OPS)
    if (name == op.name) return op.code;
  return -1;
}

// Reads both operands, applies the operator under the given profile and returns the result in
// value notation. The text is taken before the releases, since a string result is gone afterwards.
// Operands and result are released separately, so the result must hold its own reference even
// where it equals an operand, as in i1 , s:x giving s:x. The check is an EXPECT because ASSERT
// cannot be used in a function that returns a value.
std::string Binary(const char* a, const char* op, const char* b, uint32_t flags = 0) {
  JsEnvironment env = {};
  env.charset = 35;
  env.flags = flags;
  JsContext context = StandIn_Context(&env);
  JsValue x = Val(a), y = Val(b), r;
  EXPECT_EQ(Js_BinaryOperator(&context, CodeOf(op), &x, &y, &r), 1) << a << op << b;
  std::string shown = Show(r);
  Js_ReleaseValue(&x);
  Js_ReleaseValue(&y);
  Js_ReleaseValue(&r);
  return shown;
}

// One row of the operator table, with operands and results in value notation. The results are
// compared as text, so a row also fixes the kind of number, not just its size.
struct BinaryCase {
  const char* a;
  const char* op;
  const char* b;
  // The prefix counts: s:3.5 * i2 gives d7, a double that happens to be integral, while i6 / i3
  // gives i2, an int. An int sum that leaves the 32-bit range becomes a double, as in i2147483647
  // + i1 = d2147483648.
  const char* normal;
  // Here int results wrap to 32 bits, i2147483647 + i1 giving i-2147483648, division of ints
  // truncates, and text is read as an integer, so s:3.5 * i2 is 3 * 2 = i6. Operands that are
  // doubles already keep their fractions: d5.5 % i2 is still d1.5.
  const char* integerOnly;
};

// Each row: the result in the plain profile and in the integer-only profile.
const BinaryCase BINARY[] = {
    {"d0.1", "+", "d0.2", "d0.30000000000000004", "d0.30000000000000004"},
    {"i1", "/", "i0", "+Inf", "NaN"},
    {"i-1", "/", "i0", "-Inf", "NaN"},
    {"i0", "/", "i0", "NaN", "NaN"},
    {"i1", "/", "-0", "-Inf", "NaN"},
    {"i0", "*", "i-5", "-0", "-0"},
    {"i2147483647", "+", "i1", "d2147483648", "i-2147483648"},
    {"i-2147483648", "-", "i1", "d-2147483649", "i2147483647"},
    {"i65536", "*", "i65536", "d4294967296", "i0"},
    {"i-2147483648", "/", "i-1", "d2147483648", "i-2147483648"},
    {"i7", "/", "i2", "d3.5", "i3"},
    {"i-7", "/", "i2", "d-3.5", "i-3"},
    {"i6", "/", "i3", "i2", "i2"},
    {"i0", "/", "i-3", "-0", "-0"},
    {"-0", "/", "i-3", "i0", "i0"},
    {"-0", "/", "i3", "-0", "-0"},
    {"+Inf", "/", "+Inf", "NaN", "NaN"},
    {"i5", "/", "-Inf", "-0", "-0"},
    {"-Inf", "/", "i-2", "+Inf", "+Inf"},
    {"i-7", "%", "i2", "i-1", "i-1"},
    {"i7", "%", "i-2", "i1", "i1"},
    {"d5.5", "%", "i2", "d1.5", "d1.5"},
    {"i5", "%", "+Inf", "i5", "i5"},
    {"+Inf", "%", "i5", "NaN", "NaN"},
    {"i5", "%", "i0", "NaN", "NaN"},
    {"-0", "%", "i5", "-0", "-0"},
    {"i-4", "%", "i2", "-0", "-0"},
    {"i-2147483648", "%", "i-1", "-0", "-0"},
    {"-0", "+", "-0", "-0", "-0"},
    {"-0", "+", "i0", "i0", "i0"},
    {"-0", "-", "i0", "-0", "-0"},
    {"-0", "-", "-0", "i0", "i0"},
    {"i0", "-", "i0", "i0", "i0"},
    {"+Inf", "+", "-Inf", "NaN", "NaN"},
    {"+Inf", "-", "-Inf", "+Inf", "+Inf"},
    {"i3", "-", "+Inf", "-Inf", "-Inf"},
    {"+Inf", "-", "+Inf", "NaN", "NaN"},
    {"+Inf", "*", "i0", "NaN", "NaN"},
    {"-Inf", "*", "i-2", "+Inf", "+Inf"},
    {"d1e-300", "*", "d-1e-300", "-0", "-0"},
    {"d1e300", "*", "d1e300", "+Inf", "+Inf"},
    {"NaN", "+", "i1", "NaN", "NaN"},
    {"s:5", "==", "i5", "true", "true"},
    {"s:5", "===", "i5", "false", "false"},
    {"null", "==", "undef", "true", "true"},
    {"null", "==", "i0", "false", "false"},
    {"true", "==", "i1", "true", "true"},
    {"true", "==", "s:1", "true", "true"},
    {"NaN", "==", "NaN", "false", "false"},
    {"NaN", "!=", "NaN", "true", "true"},
    {"i0", "===", "-0", "true", "true"},
    {"d2", "===", "i2", "true", "true"},
    {"s:", "==", "i0", "true", "true"},
    {"s:1.5", "==", "d1.5", "true", "false"},
    {"s:b", "<", "s:a", "false", "false"},
    {"s:a", "<", "s:ab", "true", "true"},
    {"i1", "<", "NaN", "false", "false"},
    {"NaN", ">=", "i1", "false", "false"},
    {"+Inf", "<=", "+Inf", "true", "true"},
    {"-Inf", "<", "+Inf", "true", "true"},
    {"-0", "<", "i0", "false", "false"},
    {"s:10", "<", "i9", "false", "false"},
    {"i-1", ">>>", "i0", "d4294967295", "i-1"},
    {"i1", "<<", "i33", "i2", "i2"},
    {"i-8", ">>", "i1", "i-4", "i-4"},
    {"d4294967296", "|", "i0", "i0", "i0"},
    {"d2147483648", "|", "i0", "i-2147483648", "i-2147483648"},
    {"d-2147483649", "|", "i0", "i2147483647", "i2147483647"},
    {"d3.9", "&", "d-1.5", "i3", "i3"},
    {"NaN", "^", "+Inf", "i0", "i0"},
    {"s:0x10", "|", "i1", "i17", "i17"},
    {"s:a", "+", "i1", "s:a1", "s:a1"},
    {"i1", "+", "s:a", "s:1a", "s:1a"},
    {"s:a", "+", "s:b", "s:ab", "s:ab"},
    {"null", "+", "s:x", "s:nullx", "s:nullx"},
    {"d0.5", "+", "s:", "s:0.5", "s:0.5"},
    {"-0", "+", "s:", "s:0", "s:0"},
    {"undef", "+", "i1", "NaN", "NaN"},
    {"null", "+", "true", "i1", "i1"},
    {"s:3", "-", "s:1", "i2", "i2"},
    {"s:3.5", "*", "i2", "d7", "i6"},
    {"i1", ",", "s:x", "s:x", "s:x"},
    {"i7", "+=", "i1", "i8", "i8"},
    {"i7", "-=", "i1", "i6", "i6"},
    {"i7", "%=", "i4", "i3", "i3"},
    {"i-1", ">>>=", "i28", "i15", "i15"},
};

TEST(Operators, TableInBothProfiles) {
  for (const auto& c : BINARY) {
    EXPECT_EQ(Binary(c.a, c.op, c.b), c.normal) << c.a << " " << c.op << " " << c.b;
    EXPECT_EQ(Binary(c.a, c.op, c.b, JS_INTEGER_ONLY), c.integerOnly)
        << c.a << " " << c.op << " " << c.b << " (integer only)";
  }
}

// Integers and doubles take a shortcut through the arithmetic; handed over as text, the same numbers
// go the general way through the conversion. Both ways must give the same value word for word:
// negative zero, NaN, the overflow to infinity and the loss of a tiny result included.
TEST(Operators, NumberShortcutsMatchTheConvertingPath) {
  // The values sit where results change kind: 46341 squared is 2147488281, just above the largest
  // int, 65536 squared is 2^32, 1e-300 squared vanishes and 1e300 squared overflows. 9.2e18 lies
  // just inside the signed 64-bit range, -9.3e18 and 1e19 outside it.
  const double numbers[] = {0,          1,           -1,          3,          -7,          0.5,
                            -2.5,       1e-300,      -1e-300,     1e300,      -1e300,      65536,
                            46341,      2147483647,  -2147483648, 2147483648, -2147483649, 4294967296.5,
                            9.2e18,     -9.3e18,     1e19,        1.7976931348623157e308};
  typedef void (*Arithmetic)(const JsValue*, const JsValue*, const JsEnvironment*, JsValue*);
  // The number forms are called directly. Through Js_AddValues a text operand would mean joining,
  // as i1 + s:a gives s:1a, and the two ways could not be compared.
  const struct {
    const char* name;
    Arithmetic op;
  } ops[] = {{"+", Js_AddNumbers},    {"-", Js_SubtractNumbers}, {"*", Js_MultiplyNumbers},
             {"/", Js_DivideNumbers}, {"%", Js_ModuloNumbers}};
  JsEnvironment env = {};
  env.charset = 35;
  auto number = [](double d) {
    JsValue v;
    // Kind 4 makes an int of an integral value, kind 3 keeps a double. The range tests must come
    // first: the cast to int32_t is undefined for a double outside the range, and && skips it
    // there.
    Js_MakeNumber(&v, d >= -2147483648.0 && d <= 2147483647.0 && d == (double)(int32_t)d ? 4 : 3, d);
    return v;
  };
  auto text = [&](double d) {
    char digits[40];
    // Seventeen significant digits are enough for a double to read back as exactly the same
    // double; with fewer, 0.1 and its neighbours could merge. The longest such text takes 24
    // characters, so 40 leave room.
    snprintf(digits, sizeof digits, "%.17g", d);
    return Val(Tagged("s:", digits));
  };
  for (double x : numbers) {
    JsValue a = number(x), ta = text(x);
    JsValue n;
    Js_ToNumber(&ta, &env, &n);
    // This stops the test if the text does not read back to the same words, because the
    // comparisons below mean nothing unless a and ta are the same number.
    ASSERT_TRUE(SameWords(n, a)) << x << " reads back as " << Show(n);
    EXPECT_EQ(Js_ToInt32(&a, &env), Js_ToInt32(&ta, &env)) << "ToInt32 " << x;
    for (double y : numbers) {
      JsValue b = number(y), tb = text(y), fast, general;
      for (const auto& op : ops) {
        // The left operand is the same in both calls and only the right one is text in the second,
        // which is enough to keep that call off the path for two numbers.
        op.op(&a, &b, &env, &fast);
        op.op(&a, &tb, &env, &general);
        EXPECT_TRUE(SameWords(fast, general)) << x << op.name << y << ": " << Show(fast) << " vs " << Show(general);
      }
      // Text against a number compares as numbers, so both calls must agree. As text, 10 would
      // sort before 9, yet s:10 < i9 is false.
      Js_LessThan(nullptr, &a, &b, &env, &fast);
      Js_LessThan(nullptr, &a, &tb, &env, &general);
      EXPECT_TRUE(SameWords(fast, general)) << x << "<" << y;
      // Only the text operands own a string. The one for y is released in each round, the one for
      // x after its last use; the numbers and booleans in the results hold nothing.
      Js_ReleaseValue(&tb);
    }
    Js_ReleaseValue(&ta);
  }
}

// The inline forms of the operators answer the plain cases (ints and doubles) themselves, and
// Js_NumberOperator those and the finite ones with negative zero; wherever they answer, the answer
// must be Js_BinaryOperator's word for word, in both profiles, for every
// operator and every pair of a table of boundaries: ints at the edges of the 32-bit range and of the
// shift counts, doubles around 2^31, 2^32, 2^53 and 2^63, integral doubles, the tiny and the huge, and
// doubles that the number maker never makes (zeros, an infinity, NaN). Operands of the other tags
// are left to the out-of-line operators.
TEST(Operators, InlineFormsAgreeWithTheOperatorsWordForWord) {
  const int32_t ints[] = {0, 1, -1, 2, -2, 3, -7, 31, 32, 33, -32, 65535, 65536, 46341, -46341, INT32_MAX,
                          INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
  const double doubles[] = {0.5, -2.5, 0.1, 3, -3, 1e-300, -1e-300, 4.9406564584124654e-324, 1e300, -1e300,
                            2147483647.5, 2147483648, -2147483649, 4294967295, 4294967296.5, 9007199254740992.0,
                            9007199254740994.0, -9007199254740993.0, 9.2e18, -9.3e18, 1e19, 1.7976931348623157e308,
                            0.0, -0.0, HUGE_VAL, NAN};
  std::vector<JsValue> values;
  for (int32_t i : ints) values.push_back(JsValue{JS_TAG_INT, i, 0, 0});
  for (double d : doubles) {
    JsValue v;
    // The double is stored as it is. Js_MakeNumber would turn -0.0 into i0 and an infinity into
    // the infinity tag, and those bit patterns would never reach the operators as doubles.
    Js_SetDouble(&v, d);
    values.push_back(v);
  }
  // These carry tags other than int and double, so the inline form must refuse each pair that
  // contains one, even where the operator itself has a result for it.
  for (const char* other : {"NaN", "+Inf", "-Inf", "-0", "true", "null"}) values.push_back(Val(other));
  const intptr_t codes[] = {JSOP_ADD, JSOP_SUB,       JSOP_MUL, JSOP_DIV,       JSOP_MOD,   JSOP_LT,     JSOP_LE,
                            JSOP_GT,  JSOP_GE,        JSOP_EQ,  JSOP_STRICT_EQ, JSOP_NE,    JSOP_STRICT_NE,
                            JSOP_BITAND, JSOP_BITOR,  JSOP_BITXOR, JSOP_LSH,    JSOP_RSH,   JSOP_URSH,   JSOP_COMMA};
  ForEveryPairInBothProfiles(values, [&](uint32_t flags, const JsEnvironment& env, JsContext& context,
                                          const JsValue& a, const JsValue& b) {
    const bool plain = Js_IsPlainNumber(a) && Js_IsPlainNumber(b);
    for (intptr_t code : codes) {
      // The marks of -1 make a word that the operator forgets to write show up as a difference; an
      // answer has to set all four words.
      JsValue fast = {-1, -1, -1, -1}, general;
      const bool inline_ = Js_PlainNumberOperator(code, a, b, &env, &fast);
      ASSERT_EQ(Js_BinaryOperator(&context, code, &a, &b, &general), 1);
      if (!plain) {
        EXPECT_FALSE(inline_) << Show(a) << " op" << code << " " << Show(b);
      }
      JsValue finite = {-1, -1, -1, -1};
      if (Js_NumberOperator(code, &a, &b, &env, &finite)) {
        EXPECT_TRUE(SameWords(finite, general)) << Show(a) << " op" << code << " " << Show(b) << " (flags " << flags
                                           << "): " << Show(finite) << " vs " << Show(general);
      } else {
        // The inline answers are a subset of those of Js_NumberOperator: what the larger function
        // declines, the inline form must have declined too. A case added to the inline form alone
        // fails here.
        EXPECT_FALSE(inline_);
      }
      if (!inline_) continue;
      EXPECT_TRUE(SameWords(fast, general)) << Show(a) << " op" << code << " " << Show(b) << " (flags " << flags
                                       << "): " << Show(fast) << " vs " << Show(general);
    }
  });
  // The common cases are answered inline.
  // Each row: the operands, the operator and the answer in value notation.
  struct Row {
    const char* a;
    intptr_t code;
    const char* b;
    const char* result;
  };
  // Runs one table through the given way of answering, first checking that it answers at all and
  // then what. An ASSERT leaves only this lambda, so a refused row skips the rest of its own table
  // while the test goes on with the next one.
  auto expectAnswers = [](const auto& rows, auto answer) {
    for (const Row& c : rows) {
      const JsValue a = Val(c.a), b = Val(c.b);
      JsValue r;
      ASSERT_TRUE(answer(c.code, a, b, &r)) << c.a << " op" << c.code << " " << c.b;
      EXPECT_EQ(Show(r), c.result) << c.a << " op" << c.code << " " << c.b;
    }
  };
  // Shift counts use their low five bits: 33 shifts by 1 and 40 by 8. Doubles are truncated first,
  // so d3.75 << d1.5 is 3 << 1 = 6, and 4294967296.5 becomes 2^32, which is 0 in 32 bits. The
  // product 46341 * -46340 = -2147441940 still fits an int, while 1e-300 squared vanishes and
  // gives i0.
  const Row answered[] = {
      {"i3", JSOP_MUL, "d0.5", "d1.5"},        {"i0", JSOP_MUL, "i-5", "-0"},       {"d-0.5", JSOP_MUL, "i0", "-0"},
      {"d1e-300", JSOP_MUL, "d1e-300", "i0"}, {"i46341", JSOP_MUL, "i-46340", "i-2147441940"},
      {"i7", JSOP_DIV, "i2", "d3.5"},          {"i6", JSOP_DIV, "i-3", "i-2"},      {"i0", JSOP_DIV, "i-3", "-0"},
      {"d1", JSOP_DIV, "i3", "d0.3333333333333333"},                               {"d0.5", JSOP_ADD, "d-0.5", "i0"},
      {"i2147483647", JSOP_SUB, "i1", "i2147483646"},                              {"d0.25", JSOP_SUB, "i1", "d-0.75"},
      {"i-7", JSOP_MOD, "i2", "i-1"},          {"i-4", JSOP_MOD, "i2", "-0"},       {"d0.5", JSOP_LT, "i1", "true"},
      {"d2", JSOP_EQ, "i2", "true"},           {"i2", JSOP_STRICT_NE, "d2", "false"}, {"d1.5", JSOP_GE, "d1.5", "true"},
      {"i1", JSOP_LSH, "i33", "i2"},           {"i-1", JSOP_RSH, "i40", "i-1"},     {"i-1", JSOP_URSH, "i1", "i2147483647"},
      {"i6", JSOP_BITXOR, "i3", "i5"},         {"d-1.5", JSOP_BITAND, "i-1", "i-1"}, {"d3.75", JSOP_LSH, "d1.5", "i6"},
      {"d4294967296.5", JSOP_BITOR, "i0", "i0"},
  };
  // No environment means the plain profile: i7 / i2 is d3.5 here, where the integer-only profile
  // gives i3.
  expectAnswers(answered, [](intptr_t code, const JsValue& a, const JsValue& b, JsValue* r) {
    return Js_PlainNumberOperator(code, a, b, nullptr, r);
  });
  // Negative zero beside an int or a double, the remainder and the bitwise operators of doubles are
  // answered out of line without the general rules.
  const Row finite[] = {
      {"-0", JSOP_ADD, "d2.5", "d2.5"},   {"-0", JSOP_ADD, "-0", "-0"},      {"-0", JSOP_ADD, "i0", "i0"},
      {"-0", JSOP_SUB, "i0", "-0"},       {"-0", JSOP_SUB, "-0", "i0"},      {"d0.5", JSOP_SUB, "-0", "d0.5"},
      {"-0", JSOP_MUL, "d-2", "i0"},      {"i3", JSOP_MUL, "-0", "-0"},      {"-0", JSOP_DIV, "i-3", "i0"},
      {"-0", JSOP_DIV, "d0.5", "-0"},     {"-0", JSOP_MOD, "i3", "-0"},      {"-0", JSOP_MOD, "d3", "-0"},
      {"d5.5", JSOP_MOD, "i2", "d1.5"},   {"i-4", JSOP_MOD, "i-1", "-0"},    {"-0", JSOP_LT, "d0.5", "true"},
      {"-0", JSOP_STRICT_EQ, "i0", "true"}, {"d2147483648.5", JSOP_BITOR, "i0", "i-2147483648"},
      {"d-1.5", JSOP_URSH, "i0", "d4294967295"}, {"d1e19", JSOP_BITAND, "i-1", "i-1981284352"},
      {"-0", JSOP_BITXOR, "d1.5", "i1"},
  };
  // The sign of a zero follows the operands: -0 * d-2 has two minus signs and gives i0, i3 * -0
  // keeps one and gives -0. The bitwise rows reduce modulo 2^32: 1e19 leaves 2313682944, which as
  // a signed int is -1981284352, and d-1.5 >>> i0 truncates to -1 and reads it unsigned as
  // 4294967295.
  expectAnswers(finite, [](intptr_t code, const JsValue& a, const JsValue& b, JsValue* r) {
    return Js_NumberOperator(code, &a, &b, nullptr, r) != 0;
  });
  // Codes that are not binary operators (compound assignments included) are never answered inline.
  JsValue one = {JS_TAG_INT, 1, 0, 0}, half, r;
  Js_SetDouble(&half, 0.5);
  for (intptr_t code : {JSOP_ADD_ASSIGN, JSOP_MUL_ASSIGN, JSOP_NOT, JSOP_NEG, JSOP_ASSIGN, JSOP_AND, JSOP_JT}) {
    // An int pair and a mixed pair are both tried, so that neither route through the inline form
    // takes such a code for an arithmetic one.
    EXPECT_FALSE(Js_PlainNumberOperator(code, one, one, nullptr, &r)) << code;
    EXPECT_FALSE(Js_PlainNumberOperator(code, one, half, nullptr, &r)) << code;
    EXPECT_FALSE(Js_NumberOperator(code, &half, &half, nullptr, &r)) << code;
  }
}

TEST(Operators, UnknownCodesPutTheContextIntoTheErrorState) {
  JsContext context = StandIn_Context(nullptr);
  JsValue a = Val("i1"), r;
  for (intptr_t code : {50, 56, 58, 81, 104, 300}) {
    // The state is set back for each code; otherwise the 7 left by the first one would satisfy the
    // check for all that follow.
    context.state = 0;
    EXPECT_EQ(Js_BinaryOperator(&context, code, &a, &a, &r), 0) << code;
    EXPECT_EQ(context.state, 7);
  }
  // The unary operators are given no context here, so the result 0 is the only sign of an unknown
  // code.
  EXPECT_EQ(Js_UnaryOperator(51, &a, nullptr, &r), 0);
}

TEST(Operators, AdditionOutOfMemoryIsAnErrorNotAResult) {
  JsContext context = StandIn_Context(nullptr);
  JsValue a = Val("s:abc"), b = Val("i1"), r;
  // The heap is emptied only after the operands exist, since s:abc needs memory of its own.
  // Joining abc and 1 then has to allocate and cannot.
  StandIn_ExhaustHeap();
  EXPECT_EQ(Js_AddValues(&context, &a, &b, &r), 0);
  // Memory comes back before the checks, so that later work does not fail with it. The failed
  // addition leaves no result to release, only the string operand.
  StandIn_RefillHeap();
  EXPECT_EQ(context.state, 7);
  Js_ReleaseValue(&a);
}

TEST(Operators, UnaryTable) {
  // Negating i-2147483648 gives a double, because 2147483648 does not fit an int, but the double
  // 2147483648 negated stays a double although -2147483648 would fit. Text is trimmed and may be
  // hexadecimal, so s: 0x1A gives 26. For ~d4294967295 the operand first becomes the int -1, and
  // its complement is 0.
  struct {
    intptr_t code;
    const char* a;
    const char* result;
  } cases[] = {{JSOP_NEG, "i0", "-0"},
               {JSOP_NEG, "-0", "i0"},
               {JSOP_NEG, "i-2147483648", "d2147483648"},
               {JSOP_NEG, "d2147483648", "d-2147483648"},
               {JSOP_NEG, "+Inf", "-Inf"},
               {JSOP_NEG, "NaN", "NaN"},
               {JSOP_NEG, "s:5", "i-5"},
               {JSOP_POS, "s: 0x1A ", "i26"},
               {JSOP_POS, "true", "i1"},
               {JSOP_POS, "undef", "NaN"},
               {JSOP_NOT, "s:", "true"},
               {JSOP_NOT, "-0", "true"},
               {JSOP_NOT, "NaN", "true"},
               {JSOP_NOT, "d0.5", "false"},
               {JSOP_NOT, "-Inf", "false"},
               {JSOP_BITNOT, "i0", "i-1"},
               {JSOP_BITNOT, "d4294967295", "i0"},
               {JSOP_VOID, "i1", "undef"}};
  for (const auto& c : cases) {
    JsValue a = Val(c.a), r;
    EXPECT_EQ(Js_UnaryOperator(c.code, &a, nullptr, &r), 1);
    EXPECT_EQ(Show(r), c.result) << c.code << " " << c.a;
    Js_ReleaseValue(&a);
  }
}

TEST(Conversions, NumberConversions) {
  // The three fixed widths truncate toward zero and then keep the low bits. 1e21 leaves 3735027712
  // modulo 2^32, which is -559939584 as a signed int, and its low 16 bits are 0. From -1.9 comes
  // -1, so all bits are set. NaN and the infinities give 0.
  struct {
    const char* v;
    int32_t int32;
    uint32_t uint32;
    uint16_t uint16;
    // This conversion only drops the fraction and keeps the size: d4294967297.5 becomes
    // d4294967297, and infinity and negative zero survive. NaN becomes i0.
    const char* integer;
  } cases[] = {
      {"d-1.9", -1, 0xFFFFFFFFu, 0xFFFF, "i-1"},
      {"d4294967297.5", 1, 1, 1, "d4294967297"},
      {"d-2147483648.5", -2147483648, 0x80000000u, 0, "i-2147483648"},
      {"d1e21", -559939584, 3735027712u, 0, "d1e+21"},
      {"NaN", 0, 0, 0, "i0"},
      {"+Inf", 0, 0, 0, "+Inf"},
      {"-0", 0, 0, 0, "-0"},
      {"s:65537", 65537, 65537, 1, "i65537"},
      {"null", 0, 0, 0, "i0"},
  };
  for (const auto& c : cases) {
    JsValue v = Val(c.v), r;
    EXPECT_EQ(Js_ToInt32(&v, nullptr), c.int32) << c.v;
    EXPECT_EQ(Js_ToUint32(&v, nullptr), c.uint32) << c.v;
    EXPECT_EQ(Js_ToUint16(&v, nullptr), c.uint16) << c.v;
    Js_ToInteger(&v, nullptr, &r);
    EXPECT_EQ(Show(r), c.integer) << c.v;
    Js_ReleaseValue(&v);
  }
  int32_t out;
  JsValue big = Val("d3e9"), small = Val("d-3e9"), inf = Val("+Inf"), frac = Val("d-7.5"), nan = Val("NaN");
  // The return value tells whether the number fitted. Out of range it is 0 and out holds the
  // nearer limit, for NaN it is 0 and out is 0. Losing a fraction does not count as a misfit: -7.5
  // returns 1 with -7.
  EXPECT_EQ(Js_ToInt32Saturated(&big, &out), 0);
  EXPECT_EQ(out, INT32_MAX);
  EXPECT_EQ(Js_ToInt32Saturated(&small, &out), 0);
  EXPECT_EQ(out, INT32_MIN);
  EXPECT_EQ(Js_ToInt32Saturated(&inf, &out), 0);
  EXPECT_EQ(out, INT32_MAX);
  EXPECT_EQ(Js_ToInt32Saturated(&frac, &out), 1);
  EXPECT_EQ(out, -7);
  EXPECT_EQ(Js_ToInt32Saturated(&nan, &out), 0);
  EXPECT_EQ(out, 0);

  JsEnvironment intOnly = {};
  intOnly.flags = JS_INTEGER_ONLY;
  JsValue r;
  Js_MakeNumberFromUint32(&r, 0xFFFFFFFFu, nullptr);
  EXPECT_EQ(Show(r), "d4294967295");
  // In the integer-only profile a value above the largest int is held at 2147483647; wrapping
  // would have made it -1, a negative number.
  Js_MakeNumberFromUint32(&r, 0xFFFFFFFFu, &intOnly);
  EXPECT_EQ(Show(r), "i2147483647");
  Js_MakeNumber(&r, 3, 2.0);
  EXPECT_EQ(Show(r), "d2");  // kind 3 keeps an integral double
  Js_MakeNumber(&r, 4, 2.0);
  EXPECT_EQ(Show(r), "i2");
  Js_MakeNumber(&r, 4, 3e9);
  EXPECT_EQ(Show(r), "d3000000000");
  // Kind 3 keeps integral doubles but not the sign of a zero, so code that needs negative zero
  // cannot get it from this call.
  Js_MakeNumber(&r, 3, -0.0);
  EXPECT_EQ(Show(r), "i0");
  Js_MakeNumber(&r, 3, HUGE_VAL);
  EXPECT_EQ(Show(r), "+Inf");
  // A kind that is not known gives undefined instead of a number.
  Js_MakeNumber(&r, 9, 1);
  EXPECT_EQ(Show(r), "undef");
}

TEST(Conversions, IndexAndSignUtilities) {
  JsValue v = Val("i-3"), inf = Val("+Inf"), nan = Val("NaN"), big = Val("i12"), minf = Val("-Inf");
  // A negative index counts from the end and is then held within 0 and the length: -3 in 10 is 7,
  // -3 in 2 would be -1 and becomes 0, and 12 in 10 becomes 10. NaN counts as 0.
  EXPECT_EQ(Js_ToRelativeIndex(&v, 10), 7);
  EXPECT_EQ(Js_ToRelativeIndex(&v, 2), 0);
  EXPECT_EQ(Js_ToRelativeIndex(&big, 10), 10);
  EXPECT_EQ(Js_ToRelativeIndex(&inf, 10), 10);
  EXPECT_EQ(Js_ToRelativeIndex(&nan, 10), 0);
  EXPECT_EQ(Js_ToRelativeIndex(&minf, 10), 0);
  EXPECT_EQ(Js_ToRelativeIndex(&v, 4294967295u), 4294967292u);  // lengths past 2^31 stay whole
  EXPECT_EQ(Js_ToRelativeIndex(&inf, 4294967295u), 4294967295u);
  // The clamped form does not count from the end, so the same -3 gives 0 here, not 7.
  EXPECT_EQ(Js_ToClampedIndex(&v, 10), 0);
  EXPECT_EQ(Js_ToClampedIndex(&big, 10), 10);
  JsValue mz = Val("-0"), half = Val("d-0.5"), one = Val("i-1"), odd = Val("d-3"), even = Val("d4");
  // The sign test and Js_NumberSign below treat zero differently: negative zero is not positive
  // here, yet its number sign is 0, neither plus nor minus. NaN is not positive either.
  EXPECT_EQ(Js_IsSignPositive(&mz), 0);
  EXPECT_EQ(Js_IsSignPositive(&inf), 1);
  EXPECT_EQ(Js_IsSignPositive(&nan), 0);
  EXPECT_EQ(Js_IsIntegral(&mz), 1);
  EXPECT_EQ(Js_IsIntegral(&half), 0);
  EXPECT_EQ(Js_IsOddInteger(&odd), 1);
  EXPECT_EQ(Js_IsOddInteger(&even), 0);
  EXPECT_EQ(Js_NumberSign(&half, nullptr), -1);
  EXPECT_EQ(Js_NumberSign(&mz, nullptr), 0);
  // Compares the absolute value with 1: 0.5 is below, 1 equal, infinity above. NaN gives -1 just
  // like a small number, so a caller that must tell them apart has to test for NaN itself.
  EXPECT_EQ(Js_CompareMagnitudeToOne(&half), -1);
  EXPECT_EQ(Js_CompareMagnitudeToOne(&one), 0);
  EXPECT_EQ(Js_CompareMagnitudeToOne(&nan), -1);
  EXPECT_EQ(Js_CompareMagnitudeToOne(&minf), 1);
  uint32_t u;
  JsValue idx = Val("s:4294967295"), notIdx = Val("d1.5");
  // Text counts when it spells an integer in range, here the largest 32-bit one; 1.5 is refused
  // because of its fraction.
  EXPECT_EQ(Js_IsUint32Value(&idx, nullptr, &u), 1);
  EXPECT_EQ(u, 0xFFFFFFFFu);
  EXPECT_EQ(Js_IsUint32Value(&notIdx, nullptr, &u), 0);
  Js_ReleaseValue(&idx);
  JsValue acc = Val("i0"), a = Val("i-7");
  // Carries whole units from one field to the next: the floor of -7 / 3 is -3 and goes to acc, and
  // the rest -7 + 9 = 2 stays in a. The remainder is therefore not negative for a positive
  // divisor.
  Js_FloorDivAccumulate(&acc, &a, 3, nullptr);
  EXPECT_EQ(Show(acc), "i-3");
  EXPECT_EQ(Show(a), "i2");
  JsEnvironment intOnly = {};
  intOnly.flags = JS_INTEGER_ONLY;
  acc = Val("i10");
  a = Val("i-7");
  // The integer-only profile must floor as well: 10 - 3 = 7 with rest 2. Its plain division
  // truncates -7 / 3 to -2, which would leave -1 in a.
  Js_FloorDivAccumulate(&acc, &a, 3, &intOnly);
  EXPECT_EQ(Show(acc), "i7");
  EXPECT_EQ(Show(a), "i2");
  acc = Val("i1");
  a = Val("NaN");
  // NaN spreads to both outputs, so neither the carry nor the rest passes for a valid number.
  Js_FloorDivAccumulate(&acc, &a, 60, nullptr);
  EXPECT_EQ(Show(acc), "NaN");
  EXPECT_EQ(Show(a), "NaN");
  JsValue floored;
  JsValue neg = Val("d-2.5");
  // The floor goes down for negative numbers, -2.5 to -3, where Js_ToInteger drops the fraction,
  // as -1.9 gives -1.
  Js_ToNumberFloor(&neg, nullptr, &floored);
  EXPECT_EQ(Show(floored), "i-3");
}

// A class whose objects masquerade as undefined, and a plain callable one.
const char* Name(JsRuntime*, JsObjectHandle) { return "Probe"; }
// The typeof hook returns the name and, when the caller passes n, its length. The 8 has to match
// the text, because a caller may rely on the length alone.
const char* FunctionTypeof(JsRuntime*, JsObjectHandle, int32_t* n) {
  if (n) *n = 8;
  return "function";
}
// The same contract with 6 for the length of object; the masquerading class uses it, so its typeof
// differs from its comparison with undefined.
const char* ObjectTypeof(JsRuntime*, JsObjectHandle, int32_t* n) {
  if (n) *n = 6;
  return "object";
}
int32_t Masquerade(JsRuntime*, JsObjectHandle) { return 1; }
// Stands in the call slot of a class. Js_GetCallableObject finds the object whose class has this
// hook and gives 0 for the masked one, whose class has none.
intptr_t Callable() { return 0; }
// Builds the hook table from zeros, so that a hook not asked for stays null and the engine sees a
// class without it. The type of typeofName is taken from the field itself and follows it if that
// changes.
JsClassHooks Hooks(intptr_t id, decltype(JsClassHooks::typeofName) typeofName, bool masquerades, bool callable) {
  JsClassHooks h = {};
  h.classId = id;
  h.className = Name;
  h.typeofName = typeofName;
  if (masquerades) h.masquerade = Masquerade;
  if (callable) h.call = Callable;
  return h;
}
// These tables are at namespace scope and so outlive the engines and objects that the tests build
// from their addresses.
const JsClassHooks MASKED = Hooks(0, ObjectTypeof, true, false);
const JsClassHooks CALLABLE = Hooks(7, FunctionTypeof, false, true);

TEST(Conversions, ObjectsThroughTheirClassHooks) {
  TestEngine engine;
  auto ObjectOf = [&](const JsClassHooks* hooks) { return engine.ObjectValue(engine.NewObject(JS_LEVEL_SCRIPT, hooks)); };
  JsValue masked = ObjectOf(&MASKED), callable = ObjectOf(&CALLABLE), undef = Val("undef"), null = Val("null"),
          r;
  int32_t n;
  EXPECT_STREQ(Js_TypeofName(&masked, &n), "object");
  EXPECT_EQ(n, 6);
  EXPECT_STREQ(Js_TypeofName(&callable, &n), "function");
  // A masquerading object is false like undefined, although it is an object with the typeof name
  // object; the callable one shows that ordinary objects are true.
  EXPECT_EQ(Js_ToBoolean(&masked), 0);
  EXPECT_EQ(Js_ToBoolean(&callable), 1);
  // Strictly the masked object equals undefined but not null. Loosely it equals null too, because
  // undefined and null are loosely equal to each other.
  EXPECT_EQ(Js_StrictEquals(&masked, &undef, nullptr), 1);
  EXPECT_EQ(Js_StrictEquals(&masked, &null, nullptr), 0);
  Js_LooseEquals(&null, &masked, nullptr, &r);
  EXPECT_EQ(Show(r), "true");
  Js_LooseEquals(&callable, &undef, nullptr, &r);
  EXPECT_EQ(Show(r), "false");
  EXPECT_EQ(Js_StrictEquals(&callable, &callable, nullptr), 1);
  EXPECT_EQ(Js_StrictEquals(&callable, &masked, nullptr), 0);
  // The result is the object's handle, the w2 of the value, and 0 stands for a value that cannot
  // be called.
  EXPECT_EQ(Js_GetCallableObject(&callable), callable.w2);
  EXPECT_EQ(Js_GetCallableObject(&masked), 0);
  JsValue s = Val("s:1");
  Js_LooseEquals(&s, &callable, nullptr, &r);
  EXPECT_EQ(Show(r), "false");
  Js_ReleaseValue(&s);
  char text[64];
  // The function returns the length it wrote, and the test puts the terminating zero there itself
  // before comparing the text as a C string.
  text[Js_FormatValueText(text, &callable)] = 0;
  EXPECT_STREQ(text, "[object Probe]");
  JsValue tn;
  Js_ToNumber(&callable, nullptr, &tn);
  EXPECT_EQ(Show(tn), "NaN");
}

// The equalities that the operands' tags decide are answered inline (Js_EqualityByTags); wherever
// it answers, the answer must be Js_BinaryOperator's word for word, in both profiles, for every pair
// of values of every tag: numbers of each kind, undefined, null, both booleans (one stored with a
// word other than 1), strings (one handle twice, equal text in two handles), two plain objects, an
// object that masquerades as undefined, and the tags that are not values a script sees.
TEST(Operators, EqualityByTagsAgreesWithTheOperatorsForEveryTagPair) {
  TestEngine engine;
  // The id, left-id and dotted-id values below carry this atom without taking references, so the
  // single one made here must last until the pairs are done.
  Atom name = Atom_Intern("probe", 5, 0);
  std::vector<JsValue> values;
  for (const char* v : {"NaN", "+Inf", "-Inf", "d0.5", "d1", "i1", "i0", "-0", "undef", "null", "true", "false",
                        "s:", "s:1", "s:abc", "s:abc", "s:true"})
    values.push_back(Val(v));
  JsValue again;
  Js_CopyValue(&values.back(), &again);  // the same string handle twice
  // The push copies the words and takes no reference. This entry now stands for the reference that
  // Js_CopyValue added, and the loop at the end releases it there; again, and text made from it,
  // must not be released as well.
  values.push_back(again);
  const JsValue two = {JS_TAG_BOOLEAN, 2, 0, 0};  // true, stored with another word
  values.push_back(two);
  const JsValue plain = engine.ObjectValue(engine.NewObject()), other = engine.ObjectValue(engine.NewObject()),
                masked = engine.ObjectValue(engine.NewObject(JS_LEVEL_SCRIPT, &MASKED));
  for (const JsValue& v : {plain, plain, other, masked}) values.push_back(v);
  for (const JsValue& v : std::initializer_list<JsValue>{{JS_TAG_GETSET, 0, 0x1f0, 0}, {JS_TAG_DELAY_OBJECT, 0, 0xab, 0x10},
                                                        {JS_TAG_NATIVE_FUNCTION, 0, 0, 0}, {JS_TAG_FUNCTION, 0, 0, 0},
                                                        {JS_TAG_ID, 0, (intptr_t)name, 0},
                                                        {JS_TAG_LEFTID, 0, (intptr_t)name, 0}, {JS_TAG_DOTID, 0, (intptr_t)name, 0}})
    values.push_back(v);
  // Counts the answers, because the loop skips each refused pair and would pass without testing
  // anything if all were refused.
  int32_t answered = 0;
  ForEveryPairInBothProfiles(values, [&](uint32_t, const JsEnvironment&, JsContext& context, const JsValue& a,
                                          const JsValue& b) {
    for (intptr_t code : {JSOP_EQ, JSOP_NE, JSOP_STRICT_EQ, JSOP_STRICT_NE}) {
      // Both results start from the same marks, so a word that only one side writes shows up as a
      // difference.
      JsValue fast = {-1, -1, -1, -1}, general = {-1, -1, -1, -1};
      ASSERT_EQ(Js_BinaryOperator(&context, code, &a, &b, &general), 1);
      if (!Js_EqualityByTags(code, a, b, &fast)) continue;
      answered++;
      EXPECT_TRUE(SameWords(fast, general)) << "tag " << a.tag << " op" << code << " tag " << b.tag << ": " << Show(fast)
                                       << " vs " << Show(general);
      // Tags alone cannot decide these pairs: strings have to be compared by their text, and two
      // tags up to JS_TAG_ZERO by their values, as i1 and i1 in the cases below show.
      EXPECT_NE(a.tag, JS_TAG_STRING);
      EXPECT_NE(b.tag, JS_TAG_STRING);
      EXPECT_FALSE(a.tag <= JS_TAG_ZERO && b.tag <= JS_TAG_ZERO);
    }
  });
  // The 30 values form 900 pairs, which with four operators and two profiles makes 7200 questions;
  // more than 1000 of them must be answered without the general operator.
  EXPECT_GT(answered, 1000);
  // The common pairs are answered inline; the ones that need the general rules are not.
  const JsValue undef = Val("undef"), null = Val("null"), yes = Val("true"), one = Val("i1"), text = again;
  // True stored as 1 and as 2 is the same boolean, so !== between them is false. An object ===
  // null is decided by tags, but an object == null is not, because its class may masquerade; for
  // the same reason masked === undefined is left to the general rules. Codes other than the four
  // equalities are refused even for one object with itself.
  const struct {
    JsValue a;
    intptr_t code;
    JsValue b;
    const char* result;  // null: left to the general operator
  } cases[] = {
      {plain, JSOP_STRICT_EQ, plain, "true"},    {plain, JSOP_STRICT_NE, other, "true"},
      {plain, JSOP_STRICT_EQ, null, "false"},    {null, JSOP_NE, undef, "false"},
      {yes, JSOP_STRICT_NE, two, "false"}, {plain, JSOP_EQ, other, "false"},
      {undef, JSOP_EQ, one, "false"},            {yes, JSOP_EQ, null, "false"},
      {one, JSOP_STRICT_EQ, yes, "false"},       {masked, JSOP_STRICT_EQ, undef, nullptr},
      {plain, JSOP_EQ, null, nullptr},           {yes, JSOP_EQ, one, nullptr},
      {text, JSOP_STRICT_EQ, text, nullptr},     {text, JSOP_STRICT_EQ, null, nullptr},
      {plain, JSOP_EQ, one, nullptr},            {plain, JSOP_LT, plain, nullptr},
      {plain, JSOP_COMMA, plain, nullptr},       {one, JSOP_EQ, one, nullptr},
  };
  for (const auto& c : cases) {
    JsValue r;
    const bool inline_ = Js_EqualityByTags(c.code, c.a, c.b, &r);
    EXPECT_EQ(inline_, c.result != nullptr) << Show(c.a) << " op" << c.code << " " << Show(c.b);
    if (inline_ && c.result) {
      EXPECT_EQ(Show(r), c.result) << Show(c.a) << " op" << c.code << " " << Show(c.b);
    }
  }
  for (JsValue& v : values)
    if (v.tag == JS_TAG_STRING) Js_ReleaseValue(&v);
  // Gives back the one reference behind all the id values; the loop above releases only the
  // strings.
  Atom_Release(name);
}

TEST(Conversions, TypeofAndValueTextOfEveryTag) {
  struct {
    JsValue v;
    const char* typeofName;
    const char* text;
  } cases[] = {
      {{JS_TAG_NAN, 0, 0, 0}, "number", "NaN"},
      {{JS_TAG_INFINITY, 0, 0, 0}, "number", "Infinity"},
      {{JS_TAG_NEG_INFINITY, 0, 0, 0}, "number", "-Infinity"},
      {Val("d-1.25"), "number", "-1.25"},
      {Val("i-42"), "number", "-42"},
      {{JS_TAG_ZERO, 0, 0, 0}, "number", "0"},
      {{JS_TAG_UNDEFINED, 0, 0, 0}, "undefined", "undefined"},
      {{JS_TAG_NULL, 0, 0, 0}, "object", "null"},
      {Val("true"), "boolean", "true"},
      {{JS_TAG_GETSET, 0, 0x1f0, 0}, "undefined", "[getset 1f0, 0]"},
      {{JS_TAG_DELAY_OBJECT, 0, 0xab, 0x10}, "undefined", "[delayobject ab]"},
      {{JS_TAG_NATIVE_FUNCTION, 0, 0, 0}, "undefined", "[native function]"},
      {{JS_TAG_FUNCTION, 0, 0, 0}, "undefined", "[function]"},
      {{JS_TAG_ID, 0, 0, 0}, "undefined", "[unknown type]"},
      {{1024, 0, 0, 0}, "undefined", "[unknown type]"},
  };
  for (const auto& c : cases) {
    int32_t n;
    EXPECT_STREQ(Js_TypeofName(&c.v, &n), c.typeofName) << c.v.tag;
    EXPECT_EQ(n, (int32_t)strlen(c.typeofName));
    char text[64];
    // Without a buffer the call reports how much room to provide. That may be more than the text
    // takes, so the checks ask for need >= len and not for equality.
    int32_t need = Js_FormatValueText(nullptr, &c.v);
    int32_t len = Js_FormatValueText(text, &c.v);
    EXPECT_EQ(std::string(text, (size_t)len), c.text);
    EXPECT_GE(need, len);
    // The new string comes with one reference that belongs to the caller, which is why it is given
    // back at the end of each round.
    JsString s = Js_ValueToString(&c.v);
    EXPECT_TRUE(Js_CompareStringText(s, c.text));
    EXPECT_EQ(Js_GetStringRefCount(s), 1);
    Js_AddStringRef(s, -1);
  }
  JsValue plus = {JSOP_ADD, 0, 0, 0}, lt = {JSOP_LT, 0, 0, 0}, num = Val("i7");
  char text[64];
  // A token carries its opcode in the tag. This one has no text and yields length 0, so the buffer
  // must not be read after it, while < yields one character.
  EXPECT_EQ(Js_FormatTokenText(text, &plus), 0);
  EXPECT_EQ(Js_FormatTokenText(text, &lt), 1);
  EXPECT_EQ(text[0], '<');
  EXPECT_EQ(Js_FormatTokenText(text, &num), 1);
  Atom name = Atom_Intern("alpha", 5, 0);
  JsValue id = {JS_TAG_ID, 0, (intptr_t)name, 0}, dotted = {JS_TAG_DOTID, 0, (intptr_t)name, 0};
  EXPECT_EQ(Js_FormatTokenText(text, &id), 5);
  EXPECT_EQ(std::string(text, 5), "alpha");
  EXPECT_EQ(Js_FormatValueText(text, &dotted), 5);
  // The 14 is the length of [unknown type]. The dotted id gives its name in both forms, but a
  // plain id gives it only as a token.
  EXPECT_EQ(Js_FormatValueText(text, &id), 14);  // an identifier reference has no value text
  JsValue left = {JS_TAG_LEFTID, 7, (intptr_t)name, 3}, copy;
  // Copying a left id keeps w1 and w3 and takes another reference to the atom, which
  // Js_ReleaseValue gives back.
  EXPECT_EQ(Js_CopyValue(&left, &copy), 1);
  EXPECT_EQ(copy.w1, 7);
  EXPECT_EQ(copy.w3, 3);
  Js_ReleaseValue(&copy);
  // Interning the same text finds the same atom and adds a reference, so there are two now and the
  // steps down read 1 and 0. A reference leaked by the copy would make them 2 and 1.
  Atom again = Atom_Intern("alpha", 5, 0);  // still alive: the copy's reference was given back
  EXPECT_EQ(again, name);
  EXPECT_EQ(Atom_AdjustRef(again, -1), 1);
  EXPECT_EQ(Atom_AdjustRef(name, -1), 0);
}

TEST(Values, CopyAndReleaseKeepStringCounts) {
  JsValue s = Val("s:abc"), copy;
  EXPECT_EQ(Js_CopyValue(&s, &copy), 1);
  EXPECT_EQ(Js_GetStringRefCount((JsString)s.w1), 2);
  Js_ReleaseValue(&copy);
  EXPECT_EQ(Js_GetStringRefCount((JsString)s.w1), 1);
  JsValue dotted = {JS_TAG_DOTID, 0, 0, 0}, id = {JS_TAG_ID, 0, 0, 0};
  // A dotted or plain id is not a value to copy: the call returns 0 and leaves undefined in the
  // target, so the target can still be read.
  EXPECT_EQ(Js_CopyValue(&dotted, &copy), 0);
  EXPECT_EQ(copy.tag, JS_TAG_UNDEFINED);
  EXPECT_EQ(Js_CopyValue(&id, &copy), 0);
  // A string value gives its own handle back, not a new string, but with one more reference that
  // the caller has to drop.
  JsString handle = Js_ToStringHandle(&s);
  EXPECT_EQ(handle, (JsString)s.w1);
  EXPECT_EQ(Js_GetStringRefCount(handle), 2);
  Js_AddStringRef(handle, -1);
  // A new string handed to a value: the count drops to 0 and the value is freed when unused.
  JsValue fresh;
  // Passing the new string to the value gives up the creator's reference without freeing the
  // string. At count 0 it stays alive until someone copies it or Js_FreeStringIfUnused takes it; s
  // with its count of 1 is left alone by that call.
  Js_SetStringValue(&fresh, Js_NewStringFromCStr("tmp"));
  EXPECT_EQ(Js_GetStringRefCount((JsString)fresh.w1), 0);
  EXPECT_EQ(Js_FreeStringIfUnused(&fresh), 1);
  EXPECT_EQ(Js_FreeStringIfUnused(&s), 0);
  Js_ReleaseValue(&s);
}

// The packed form an entry keeps gives back every value an entry holds word for word (an object's
// runtime from the reader), and moves a string's reference without taking another.
TEST(Values, PackedValuesGiveBackTheirWords) {
  // The pointers here are invented and nothing lives at them, so packing and unpacking may only
  // move the words and must never follow them.
  JsRuntime* runtime = reinterpret_cast<JsRuntime*>(uintptr_t{0x7f0012345670});
  const uintptr_t far = uintptr_t{0x7ffd12345678};  // an address past 32 bits, as rows and strings have
  double d = -1234.5e300;
  JsValue dbl = Js_DoubleValue(d), tiny = Js_DoubleValue(5e-324);
  // Offsets such as 0xFFFFF000 have the top bit of their 32 bits set. They must come back as
  // positive pointer-sized words; extending the sign would fill the upper half with ones. Pairs
  // with one offset at 0 make sure that the two fields are not swapped or merged.
  const std::vector<JsValue> values = {
      Js_IntValue(0), Js_IntValue(-1), Js_IntValue(INT32_MIN), Js_IntValue(INT32_MAX), dbl, tiny,
      {JS_TAG_NAN, 0, 0, 0}, {JS_TAG_INFINITY, 0, 0, 0}, {JS_TAG_NEG_INFINITY, 0, 0, 0}, Js_SignedZeroValue(false),
      {JS_TAG_UNDEFINED, 0, 0, 0}, {JS_TAG_NULL, 0, 0, 0}, Js_BooleanValue(true), Js_BooleanValue(false),
      {JS_TAG_STRING, (intptr_t)far, 0, 0},
      {JS_TAG_OBJECT, (intptr_t)runtime, 0xFFFFF000, 0}, {JS_TAG_OBJECT, (intptr_t)runtime, 0, 0},
      {JS_TAG_GETSET, 0, 0x1040, 0xFFFFF010}, {JS_TAG_GETSET, 0, 0, 0x2000}, {JS_TAG_GETSET, 0, 0xFFFFF020, 0},
      {JS_TAG_DELAY_OBJECT, (intptr_t)runtime, 0x4000, (intptr_t)far},
      {JS_TAG_DELAY_OBJECT, (intptr_t)runtime, 0xFFFFF000, (intptr_t)(far + 64)},
      {JS_TAG_DOTID, 0, (intptr_t)far, 0}, {JS_TAG_LEFTID, 0, (intptr_t)far, 0},
  };
  for (const JsValue& v : values) {
    const JsPackedValue p = Js_PackValue(v);
    EXPECT_TRUE(SameWords(Js_UnpackValue(p, runtime), v)) << v.tag << " " << v.w1 << " " << v.w2 << " " << v.w3;
  }
  // A number keeps only its own word: an int's w2 left from an earlier double is not taken along.
  EXPECT_TRUE(SameWords(Js_UnpackValue(Js_PackValue(JsValue{JS_TAG_INT, -5, dbl.w2, 0}), runtime), Js_IntValue(-5)));
  // A string's reference passes with the packed form and is let go through it.
  JsValue s = Val("s:abc"), copy;
  ASSERT_EQ(Js_CopyValue(&s, &copy), 1);
  const JsPackedValue packed = Js_PackValue(copy);
  EXPECT_EQ(Js_GetStringRefCount((JsString)s.w1), 2);
  // The packed form holds the reference that copy held, so the count was still 2 after packing and
  // falls to 1 here. Releasing copy as well would take away the reference of s.
  Js_ReleasePackedValue(packed);
  EXPECT_EQ(Js_GetStringRefCount((JsString)s.w1), 1);
  Js_ReleasePackedValue(Js_PackValue(Js_IntValue(7)));
  Js_ReleaseValue(&s);
}

TEST(Values, RecordShapeIsFourPointerSizedWords) {
  static_assert(sizeof(JsValue) == 4 * sizeof(intptr_t));
  // An instruction is smaller than a value: on a 64-bit platform it takes 16 bytes and the value
  // 32, so a value's words cannot simply be copied into it.
  static_assert(sizeof(JsInstruction) == 8 + sizeof(intptr_t));
  JsValue v;
  // The record was not initialised, so the setter itself must clear w1 and w3. The word-by-word
  // comparisons of doubles in these tests depend on that.
  Js_SetDouble(&v, 1.5);
  EXPECT_EQ(v.w1, 0);
  EXPECT_EQ(v.w3, 0);
  EXPECT_EQ(Js_ValueDouble(&v), 1.5);
}

// A constant's instruction stands for the value it was made of, at the edges of each field: ints
// and doubles at their limits, booleans, a string's handle (kept in w2), and the opcode and the
// 24-bit w3 beside each other in one word.
TEST(Values, ConstantInstructionsGiveTheirValuesBack) {
  JsValue values[] = {Js_IntValue(INT32_MIN), Js_IntValue(INT32_MAX), Js_IntValue(-1), Val("d-1e308"), Val("d5e-324"),
                      Val("true"), Val("false"), Val("undef"), Val("null"), Val("NaN"), Val("-0")};
  for (const JsValue& v : values) {
    const JsInstruction ins = Js_ValueInstruction(v);
    const JsValue back = Js_InstructionValue(ins);
    EXPECT_EQ(back.tag, v.tag);
    EXPECT_EQ(back.w1, v.w1) << v.tag;
    EXPECT_EQ(back.w2, v.w2) << v.tag;
  }
  TestEngine e;
  // Turning the string into an instruction and back takes no reference, so the one from its
  // creation is the only one to give back, after the last check that uses the handle.
  JsString s = Js_NewString("text", 4);
  const JsValue text = {JS_TAG_STRING, (intptr_t)s, 0, 0};
  const JsInstruction constant = Js_ValueInstruction(text);
  EXPECT_EQ(constant.tag, (uint32_t)JSOP_STRING);
  EXPECT_EQ(constant.w1, 0);
  EXPECT_EQ(constant.w2, (intptr_t)s);
  EXPECT_EQ(Js_InstructionValue(constant).w1, (intptr_t)s);
  Js_AddStringRef(s, -1);
  // The range runs from -8388608, the lowest signed 24-bit number, to the largest slot offset. The
  // negative ones show that the sign comes back from the narrow field and does not spill into the
  // opcode beside it.
  for (intptr_t w3 : {(intptr_t)-(1 << 23), (intptr_t)-1, (intptr_t)0, (intptr_t)1, (intptr_t)JSC_MAX_SLOT_OFFSET}) {
    JsInstruction ins(JSOP_END, INT32_MIN, -1, w3);
    EXPECT_EQ(ins.tag, (uint32_t)JSOP_END);
    EXPECT_EQ(ins.w3, w3);
    EXPECT_EQ(ins.w1, INT32_MIN);
    // Writing a new opcode must leave w3 as it was, since both lie in the same word.
    ins.tag = JSOP_LEFTID;
    EXPECT_EQ(ins.w3, w3);
  }
}

}  // namespace

namespace {

// Every pair of 32-bit boundary integers in the integer-only profile: the arithmetic wraps like
// 32-bit machine arithmetic, division truncates, and a zero divisor gives NaN.
TEST(Operators, IntegerOnlyArithmeticWrapsOverEveryBoundaryPair) {
  const int32_t ints[] = {0, 1, -1, 2, -2, 3, 7, -7, 31, 32, 65535, 65536, 46341, INT32_MAX, INT32_MIN,
                          INT32_MAX - 1, INT32_MIN + 1};
  JsEnvironment env = {};
  env.flags = JS_INTEGER_ONLY;
  JsContext context = StandIn_Context(&env);
  for (int32_t x : ints) {
    for (int32_t y : ints) {
      JsValue a = {JS_TAG_INT, x, 0, 0}, b = {JS_TAG_INT, y, 0, 0}, r;
      // The expected results are computed unsigned, where overflow wraps by definition; in signed
      // ints it would be undefined.
      uint32_t ux = (uint32_t)x, uy = (uint32_t)y;
      // The expected value has 64 bits so that the two markers cannot collide with a 32-bit
      // result. A product or quotient of zero is negative zero when the signs differ, as 0 * -1
      // and 0 / -1, and a remainder of zero takes the sign of x, so -2 % 2 is negative zero. The
      // remainder is taken in 64 bits because INT32_MIN % -1 overflows in 32, and the quotient of
      // that pair is written out for the same reason.
      struct {
        intptr_t code;
        int64_t expected;  // INT64_MIN: NaN; INT64_MAX: negative zero
      } rows[] = {
          {JSOP_ADD, (int32_t)(ux + uy)},
          {JSOP_SUB, (int32_t)(ux - uy)},
          {JSOP_MUL, (x == 0 || y == 0) && ((x < 0) != (y < 0)) ? INT64_MAX : (int32_t)(ux * uy)},
          {JSOP_DIV, y == 0 ? INT64_MIN
                     : x == 0 ? (y > 0 ? 0 : INT64_MAX)
                     : (x == INT32_MIN && y == -1) ? INT32_MIN : x / y},
          {JSOP_MOD, y == 0 ? INT64_MIN : (x < 0 && (int64_t)x % (int64_t)y == 0) ? INT64_MAX : (int32_t)((int64_t)x % (int64_t)y)},
          {JSOP_URSH, (int32_t)(ux >> (uy & 31))},
          {JSOP_LSH, (int32_t)(ux << (uy & 31))},
      };
      for (const auto& row : rows) {
        ASSERT_EQ(Js_BinaryOperator(&context, row.code, &a, &b, &r), 1);
        // The two markers become the notation for NaN and negative zero; any other number is
        // expected as an int, even the result of >>>, which wraps to a negative int in this
        // profile.
        std::string expected = row.expected == INT64_MIN   ? "NaN"
                               : row.expected == INT64_MAX ? "-0"
                                                           : Tagged("i", std::to_string(row.expected));
        EXPECT_EQ(Show(r), expected) << x << " op" << row.code << " " << y;
      }
    }
    // Negation wraps too: -(-2147483648) stays -2147483648.
    JsValue a = {JS_TAG_INT, x, 0, 0}, r;
    ASSERT_EQ(Js_UnaryOperator(JSOP_NEG, &a, &env, &r), 1);
    // Zero is the exception, since its negation is negative zero and not the int 0 that the
    // unsigned subtraction gives.
    EXPECT_EQ(Show(r), x == 0 ? "-0" : Tagged("i", std::to_string((int32_t)(0u - (uint32_t)x)))) << "-" << x;
  }
}

}  // namespace

// A concatenation is made in one allocation whose block is the size a string of its length takes,
// with long operands, a number's text of unknown length beforehand, and a string joined to itself.
TEST(Operators, ConcatenationTakesOneBlockOfTheExactSize) {
  JsContext context = StandIn_Context(nullptr);
  const std::string page(5000, 'p'), slot(1500, 's');
  // The expected text is written out in full, so the cases cover empty operands, a number on
  // either side whose text has to be made first, and lengths of several thousand characters.
  const struct {
    std::string a, b, text;
  } cases[] = {{"s:ab", "s:cd", "abcd"},
               {"s:", "s:", ""},
               {"s:" + slot, "d0.1", slot + "0.1"},
               {"d-1.5e-7", "s:" + page, "-1.5e-7" + page},
               {"true", "s:" + slot + slot, "true" + slot + slot}};
  for (const auto& c : cases) {
    JsValue a = Val(c.a), b = Val(c.b), r;
    // The operands are made before this call, so the one allocation counted below is that of the
    // result. The failing point lies so far ahead that it is not reached: it is set for the count,
    // not to make anything fail.
    Mem_SetDebugFailAt(1000000, 0);
    ASSERT_EQ(Js_AddValues(&context, &a, &b, &r), 1) << c.text;
    EXPECT_EQ(Mem_GetDebugAllocCalls(), 1) << c.text;
    // The debug setting is turned off before the comparison string is allocated below.
    Mem_SetDebugFailAt(0, 0);
    ASSERT_EQ(r.tag, JS_TAG_STRING);
    // A string of the same length made directly serves as the measure. Only its block size is
    // looked at, never its characters, as none were supplied.
    JsString s = (JsString)r.w1, fresh = Js_NewString(nullptr, (int32_t)c.text.size());
    EXPECT_EQ(std::string((const char*)Js_GetStringChars(s), (size_t)Js_GetStringLength(s)), c.text);
    EXPECT_EQ(Js_GetStringChars(s)[c.text.size()], 0);
    EXPECT_EQ(Mem_GetHandleSize(s), Mem_GetHandleSize(fresh)) << c.text;
    Js_AddStringRef(fresh, -1);
    Js_ReleaseValue(&a);
    Js_ReleaseValue(&b);
    Js_ReleaseValue(&r);
  }
  // Both operands are one value and one handle, so the join reads the same 1500 characters twice
  // into a new block of 3000. The operand has a single reference and is released once, apart from
  // the result.
  JsValue same = Val("s:" + slot), r;
  ASSERT_EQ(Js_AddValues(&context, &same, &same, &r), 1);
  EXPECT_EQ(Show(r), "s:" + slot + slot);
  Js_ReleaseValue(&same);
  Js_ReleaseValue(&r);
}
