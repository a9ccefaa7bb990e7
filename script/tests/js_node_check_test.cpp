// Operators and conversions checked against node on generated cases. The engine deliberately differs
// from node in one place, which the check lists and counts instead of failing on:
//  - string order: "<" compares strings in their charset (here UTF-8 bytes), node by UTF-16 units.
// Number text (the shortest digits that read back) and remainders (a zero one signed as its dividend)
// agree exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "script/js_number.h"
#include "script/js_string.h"
#include "script/js_value.h"
#include "script/tests/stand_in.h"
#include "script/tests/value_notation.h"

namespace {

// The two spellings must denote one value: the position in the list is the only link between an
// engine operand and the entry node holds at the same place.
struct Operand {
  std::string engine;  // value notation
  std::string js;      // JS literal
};

// Gives the fixed scalars first and then the strings, 40 and 34 of them, 74 in all. The scalars
// crowd the edges where the representation changes, such as 2147483647 as an integer next to
// 2147483648 as a double.
std::vector<Operand> Operands() {
  std::vector<Operand> v = {
      {"i0", "0"}, {"-0", "-0"}, {"i1", "1"}, {"i-1", "-1"}, {"i2", "2"}, {"i3", "3"}, {"i7", "7"}, {"i-7", "-7"},
      {"i31", "31"}, {"i32", "32"}, {"i65535", "65535"}, {"i65536", "65536"}, {"i2147483647", "2147483647"},
      {"i-2147483648", "-2147483648"}, {"d2147483648", "2147483648"}, {"d-2147483649", "-2147483649"},
      {"d4294967295", "4294967295"}, {"d4294967296", "4294967296"}, {"d0.5", "0.5"}, {"d-0.5", "-0.5"},
      {"d1.5", "1.5"}, {"d2.5", "2.5"}, {"d-2.5", "-2.5"}, {"d0.1", "0.1"}, {"d3.14159", "3.14159"},
      {"d1e-300", "1e-300"}, {"d1e300", "1e300"}, {"d1.7976931348623157e308", "1.7976931348623157e308"},
      {"d5e-324", "5e-324"}, {"d1e21", "1e21"}, {"d-1e21", "-1e21"}, {"d123456.789", "123456.789"},
      {"d9007199254740993", "9007199254740993"}, {"NaN", "NaN"}, {"+Inf", "Infinity"}, {"-Inf", "-Infinity"},
      {"true", "true"}, {"false", "false"}, {"null", "null"}, {"undef", "undefined"}};
  const char* strings[] = {"", " ", "0", "5", "-5", "12", " 12 ", "0x1A", "0X1a", "-0x1A", "1e3", "abc", "Infinity",
                           "-Infinity", "-0", "3.5", "\t7\n", "a", "b", "ab", "1e", "1e 5", ".5", "5.", ".", "00012",
                           "2147483648", "1e400", "+3", "0x", "\xC3\xA9", "z", "\xEF\xBF\xBD",
                           "\xF0\x9F\x98\x80"};
  for (const char* s : strings) {
    std::string js = "\"";
    // Read as unsigned, a UTF-8 byte such as 0xC3 is 195 and is copied through; as a signed char
    // it would be negative, pass the test for less than 0x20 and be escaped as if it were a
    // control character.
    for (const unsigned char* p = (const unsigned char*)s; *p; p++) {
      char esc[8];
      if (*p < 0x20 || *p == '"' || *p == '\\') {
        snprintf(esc, sizeof esc, "\\x%02x", *p);
        js += esc;
      } else {
        js += (char)*p;
      }
    }
    v.push_back({std::string("s:") + s, js + "\""});
  }
  return v;
}

// BINARY_CODES follows this order entry for entry, 19 in both; an operator added to only one of
// them pairs later results with the wrong operator.
const char* const BINARY_OPS[] = {"+", "-", "*", "/", "%", "==", "!=", "===", "!==", "<", "<=", ">", ">=",
                                  "&", "|", "^", "<<", ">>", ">>>"};
const intptr_t BINARY_CODES[] = {JSOP_ADD, JSOP_SUB,  JSOP_MUL,    JSOP_DIV,    JSOP_MOD,    JSOP_EQ,    JSOP_NE,
                                 JSOP_STRICT_EQ, JSOP_STRICT_NE, JSOP_LT, JSOP_LE, JSOP_GT, JSOP_GE, JSOP_BITAND,
                                 JSOP_BITOR, JSOP_BITXOR, JSOP_LSH, JSOP_RSH, JSOP_URSH};
const char* const UNARY_OPS[] = {"-", "+", "~", "!"};
// The loop that applies these counts to a fixed 4, so a new operator needs that bound raised as
// well as an entry in both lists.
const intptr_t UNARY_CODES[] = {JSOP_NEG, JSOP_POS, JSOP_BITNOT, JSOP_NOT};

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// The engine's result in node's encoding: "n:" and the number, "s:" and the text in hexadecimal,
// "b:true"/"b:false".
std::string Encode(const JsValue& v) {
  switch (v.tag) {
    case JS_TAG_NAN: return "n:NaN";
    case JS_TAG_INFINITY: return "n:Infinity";
    case JS_TAG_NEG_INFINITY: return "n:-Infinity";
    case JS_TAG_ZERO: return "n:-0";
    case JS_TAG_INT:
    case JS_TAG_DOUBLE: {
      char b[40];
      // Seventeen significant digits are enough for any double to read back to the same value,
      // which Same relies on.
      snprintf(b, sizeof b, "n:%.17g", Js_NumberToDouble(&v));
      return b;
    }
    case JS_TAG_BOOLEAN: return v.w1 ? "b:true" : "b:false";
    case JS_TAG_STRING:
      return Tagged("s:", Hex(std::string((const char*)Js_GetStringChars((JsString)v.w1),
                                    (size_t)Js_GetStringLength((JsString)v.w1))));
    case JS_TAG_UNDEFINED: return "u:undefined";
    // Null or an unexpected tag gives a text that enc does not produce, so the case fails rather
    // than passing unseen.
    default: return "?";
  }
}

// Numbers compare by value (node prints the shortest text, the engine all 17 digits).
bool Same(const std::string& engine, const std::string& node) {
  if (engine == node) return true;
  // compare gives nonzero when the prefix differs, so anything but a pair of numbers must match as
  // text.
  if (engine.compare(0, 2, "n:") || node.compare(0, 2, "n:")) return false;
  // Minus zero equals zero as a double, so the sign has to be settled on the text before the
  // values are compared.
  if (engine == "n:-0" || node == "n:-0") return false;
  double a = strtod(engine.c_str() + 2, nullptr), b = strtod(node.c_str() + 2, nullptr);
  return a == b;
}

// Runs the program as a script file and returns its standard output line by line. Failures are
// recorded without stopping here, so callers must check the number of lines before relying on an
// index.
std::vector<std::string> RunNode(const std::string& program) {
  char path[] = "/tmp/tobrel_node_check_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  fputs(program.c_str(), f);
  fclose(f);
  std::string command = std::string("/usr/bin/node ") + path;
  FILE* p = popen(command.c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::vector<std::string> lines;
  char line[4096];
  // A line that does not fit in 4,095 bytes with its newline would come back as several entries
  // and shift all results after it, so the callers' texts must stay below that.
  while (p && fgets(line, sizeof line, p)) {
    size_t n = strlen(line);
    if (n && line[n - 1] == '\n') line[n - 1] = 0;
    lines.push_back(line);
  }
  int status = p ? pclose(p) : -1;
  EXPECT_EQ(status, 0) << "node failed";
  remove(path);
  return lines;
}

// enc mirrors Encode. Object.is is needed since String(-0) is 0, and the hexadecimal keeps a text
// such as a tab, 7 and newline on a single output line.
const char* NODE_PRELUDE = R"(
const enc = x => typeof x === 'number' ? (Object.is(x, -0) ? 'n:-0' : 'n:' + String(x))
  : typeof x === 'string' ? 's:' + Buffer.from(x, 'utf8').toString('hex')
  : typeof x === 'boolean' ? 'b:' + x : 'u:' + String(x);
const out = [];
)";

bool IsAscii(const std::string& notation) {
  for (unsigned char c : notation)
    if (c >= 0x80) return false;
  return true;
}

TEST(NodeCheck, OperatorsOverEveryPairOfPrimitives) {
  std::vector<Operand> values = Operands();
  std::string program = NODE_PRELUDE;
  program += "const V = [";
  for (const auto& v : values) program += v.js + ",";
  program += "];\nconst B = [";
  for (const char* op : BINARY_OPS) program += std::string("(a,b)=>a") + op + "b,";
  program += "];\nconst U = [";
  for (const char* op : UNARY_OPS) program += std::string("a=>") + op + "a,";
  // Each value gives six lines (four unary results, its text, its type name), then each ordered
  // pair gives 19, with the operator innermost. The loops below consume the lines in this same
  // order; 74 operands make 74 x 6 + 74 x 74 x 19 = 104,488 lines.
  program += "];\n"
             "for (const a of V) { for (const f of U) out.push(enc(f(a))); out.push(enc(String(a))); out.push(typeof a); }\n"
             "for (const a of V) for (const b of V) for (const f of B) out.push(enc(f(a, b)));\n"
             "console.log(out.join('\\n'));\n";
  std::vector<std::string> node = RunNode(program);

  JsEnvironment env = {};
  env.charset = 35;
  JsContext context = StandIn_Context(&env);
  std::vector<JsValue> engine;
  for (const auto& v : values) engine.push_back(Val(v.engine));

  size_t line = 0, checked = 0;
  std::map<std::string, int> listed;
  for (size_t i = 0; i < values.size(); i++) {
    for (size_t u = 0; u < 4; u++) {
      JsValue r;
      ASSERT_EQ(Js_UnaryOperator(UNARY_CODES[u], &engine[i], &env, &r), 1);
      ASSERT_LT(line, node.size());
      EXPECT_TRUE(Same(Encode(r), node[line])) << UNARY_OPS[u] << values[i].js << ": engine " << Encode(r)
                                                << " node " << node[line];
      line++;
      checked++;
    }
    JsString s = Js_ToStringHandle(&engine[i]);
    JsValue text = {JS_TAG_STRING, (intptr_t)s, 0, 0};
    // Texts are compared as they stand, without Same, so a number has to be written with node's
    // digits and not merely with an equal value.
    EXPECT_EQ(Encode(text), node[line]) << "text of " << values[i].js;
    Js_ReleaseValue(&text);
    line++;
    EXPECT_EQ(Js_TypeofName(&engine[i], nullptr), node[line]) << "typeof " << values[i].js;
    line++;
    checked += 2;
  }
  for (size_t i = 0; i < values.size(); i++) {
    for (size_t j = 0; j < values.size(); j++) {
      for (size_t k = 0; k < sizeof BINARY_CODES / sizeof BINARY_CODES[0]; k++) {
        JsValue r;
        ASSERT_EQ(Js_BinaryOperator(&context, BINARY_CODES[k], &engine[i], &engine[j], &r), 1);
        ASSERT_LT(line, node.size());
        std::string mine = Encode(r), theirs = node[line++];
        Js_ReleaseValue(&r);
        checked++;
        if (Same(mine, theirs)) continue;
        const Operand &a = values[i], &b = values[j];
        bool stringA = engine[i].tag == JS_TAG_STRING, stringB = engine[j].tag == JS_TAG_STRING;
        const char* why = nullptr;
        // The range test relies on the four ordering codes lying together from JSOP_LT to JSOP_GE.
        // U+FFFD against U+1F600 shows the difference: the first bytes EF and F0 put U+FFFD first,
        // the UTF-16 units FFFD and D83D put it last.
        if (BINARY_CODES[k] >= JSOP_LT && BINARY_CODES[k] <= JSOP_GE && stringA && stringB &&
                 (!IsAscii(a.engine) || !IsAscii(b.engine)))
          why = "string order";
        if (why) {
          listed[why]++;
          continue;
        }
        ADD_FAILURE() << a.js << " " << BINARY_OPS[k] << " " << b.js << ": engine " << mine << " node " << theirs;
      }
    }
  }
  EXPECT_EQ(line, node.size());
  EXPECT_GT(checked, 2000u);
  // At least one exempted case must occur, which shows that the operands still reach the
  // difference the engine is meant to have.
  EXPECT_GT(listed["string order"], 0);
  for (const auto& [why, count] : listed) printf("listed difference %s: %d cases\n", why.c_str(), count);
  printf("checked %zu cases\n", checked);
  for (auto& v : engine) Js_ReleaseValue(&v);
}

// Number text of random doubles, each text exactly node's: radix 10 and the fixed, exponential and
// precision forms (node rounds the exact value too), and the radixes whose digits node works out
// without rounding (powers of two). Node's fraction digits in other radixes come from double
// arithmetic and drift from the exact expansion, so radix 36 is compared on integers alone.
TEST(NodeCheck, NumberTextAndTheFixedForms) {
  std::mt19937_64 random(20261215);
  std::vector<double> xs = {0.1, 0.2, 0.3, 1.1, 0.7, 1.4, 100, 1e21, 1e-7, 123.456, 2.5, 0.125, 1.005, 99.99};
  for (int i = 0; i < 300; i++) {
    int digits = (int)(random() % 9) + 1;
    double mantissa = (double)(random() % 1000000000) / std::pow(10.0, digits);
    int scale = (int)(random() % 41) - 20;
    xs.push_back(mantissa * std::pow(10.0, scale));
  }
  for (int i = 0; i < 100; i++) {
    // Random fraction bits under an exponent field of 963 to 1082 give positive normal numbers
    // from 2^-60 up to just under 2^60, so no infinity, NaN or denormal can arise.
    uint64_t bits = (random() & 0x000FFFFFFFFFFFFFull) | ((uint64_t)(1023 + (int)(random() % 120) - 60) << 52);
    double x;
    memcpy(&x, &bits, sizeof x);
    xs.push_back(x);
  }
  std::string program = NODE_PRELUDE;
  program += "const X = [";
  char b[64];
  for (double x : xs) {
    snprintf(b, sizeof b, "%.17g,", x);
    program += b;
  }
  program += "];\nfor (const x of X) { out.push(String(x), x.toString(2), x.toString(16), x.toString(36));"
             " for (let f = 0; f <= 8; f++) out.push(x.toFixed(f), x.toExponential(f), x.toPrecision(f + 1)); }\n"
             "console.log(out.join('\\n'));\n";
  std::vector<std::string> node = RunNode(program);
  // Each value has 4 radix texts and 9 x 3 forms, 31 lines.
  ASSERT_EQ(node.size(), xs.size() * 31);
  size_t line = 0;
  for (double x : xs) {
    const int radixes[] = {10, 2, 16, 36};
    for (int radix : radixes) {
      char text[JS_RADIX_TEXT_BYTES];
      Js_NumberToText(x, radix, text);
      const std::string& theirs = node[line++];
      // The line is consumed before this test, since node wrote it whether or not it is compared.
      if (radix == 36 && x != std::floor(x)) continue;
      EXPECT_EQ(theirs, text) << "radix " << radix;
    }
    for (int f = 0; f <= 8; f++) {
      char text[64];
      const char* forms[] = {"toFixed", "toExponential", "toPrecision"};
      for (int form = 0; form < 3; form++) {
        if (form == 0) Js_NumberToFixed(x, f, text);
        if (form == 1) Js_NumberToExponential(x, f, text);
        // Precision counts all significant digits and starts at 1, hence f + 1 here and in the
        // script.
        if (form == 2) Js_NumberToPrecision(x, f + 1, text);
        EXPECT_EQ(node[line++], text) << forms[form] << " " << f << " of " << x;
      }
    }
  }
}

}  // namespace
