/*
 * Pins the text the number writers give for chosen doubles and the values the readers make of
 * chosen texts, including the space rules and charsets that affect them. Expected results stand in
 * tables or single checks, and small helpers build the engine's string or buffer, make one call
 * and turn the outcome into a std::string. The helpers also check things a caller depends on
 * besides the result: the returned length, the bytes left and the reference count. Strings they
 * create are released before they return, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "script/js_number.h"
#include "script/js_string.h"
#include "script/tests/value_notation.h"

namespace {

JsEnvironment Env(int32_t charset, uint32_t flags) {
  JsEnvironment env = {};
  env.charset = charset;
  env.flags = flags;
  return env;
}

// The buffer has to be JS_RADIX_TEXT_BYTES long because radix 2 can need over a thousand
// characters; the return value must be the length without the terminator.
std::string Text(double x, int32_t radix = 10) {
  char buffer[JS_RADIX_TEXT_BYTES];
  int32_t n = Js_NumberToText(x, radix, buffer);
  EXPECT_EQ(strlen(buffer), (size_t)n);
  return std::string(buffer, (size_t)n);
}

std::string ToNumberOf(const std::string& text, const JsEnvironment* env) {
  JsString s = Js_NewString(text.data(), (int32_t)text.size());
  JsValue v = {JS_TAG_STRING, (intptr_t)s, 0, 0}, n;
  Js_ToNumber(&v, env, &n);
  Js_AddStringRef(s, -1);
  return Show(n);
}

TEST(NumberText, RadixTenIsTheShortestTextThatReadsBack) {
  struct {
    double x;
    const char* text;
  } cases[] = {
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1.2345678901234568e20, "123456789012345680000"},  // the 17th digit is needed to read back
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {1 + std::ldexp(1.0, -52), "1.0000000000000002"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-2.5, "-2.5"},
      {123.456, "123.456"},
      {0.5, "0.5"},
      {100, "100"},
      {1e-5, "0.00001"},
      {123456789012345680.0, "123456789012345680"},
      {2e87, "2e+87"},
      {1e87, "1e+87"},
      {1e23, "1e+23"},
      {4294967296.0, "4294967296"},
      {0, "0"},
  };
  // The text is the shortest that still reads back, so 0.1 + 0.2 needs 17 digits and 1/3 only 16.
  // Plain notation runs from 0.000001 up to below 1e21, and outside that an exponent is written:
  // 0.0000001 gives 1e-7.
  for (const auto& c : cases) EXPECT_EQ(Text(c.x), c.text) << c.x;
}

TEST(NumberText, OtherRadixesWriteExactDigits) {
  // Integers digit for digit (their low digits past the double's 53 bits as zeros), fractions up to
  // the digit that tells the value from its neighbours; odd radixes checked against the exact
  // expansion (node's own digits drift there: 2e-300 in radix 7 ends ...45034 in node).
  struct {
    double x;
    int32_t radix;
    const char* text;
  } cases[] = {
      {255, 2, "11111111"},
      {0.5, 2, "0.1"},
      {16777216.5, 2, "1000000000000000000000000.1"},
      {1.0 / 3, 2, "0.010101010101010101010101010101010101010101010101010101"},
      {255, 16, "ff"},
      {-255, 16, "-ff"},
      {35, 36, "z"},
      {1295, 36, "zz"},
      {0.25, 4, "0.1"},
      {3, 3, "10"},
      {-0.5, 3, "-0.1111111111111111111111111111111112"},
      {0.1, 3, "0.0022002200220022002200220022002201"},
      {0.3, 32, "0.9j6cpj6cpj6"},
      {3.141592653589793, 36, "3.53i5ab8p5f"},
      {123.456, 8, "173.3513615237574734"},
      {1152921504606846976.0, 3, "21200101122222021102111220121112210000"},
      {1e21, 5, "1014102102000000000000000000000"},
      {9007199254740991.5, 2, "100000000000000000000000000000000000000000000000000000"},
  };
  // The last row's literal, 2^53 - 0.5, has no double of its own: it lies halfway between 2^53 - 1
  // and 2^53 and rounds to the even one, so a 1 and 53 zeros are expected with no fraction.
  for (const auto& c : cases) EXPECT_EQ(Text(c.x, c.radix), c.text) << c.x << " radix " << c.radix;

  const std::string tiny = Text(5e-324, 2);  // the longest text: 1,074 fraction digits
  // 5e-324 is 2^-1074, so its digits are 1,073 zeros and a 1 behind the two leading characters
  // "0.".
  EXPECT_EQ(tiny.size(), 1076u);
  EXPECT_EQ(tiny.substr(tiny.size() - 3), "001");
  // The largest double is (2^53 - 1) x 2^971: 53 one bits, then 971 zeros.
  EXPECT_EQ(Text(-1.7976931348623157e308, 2), "-" + std::string(53, '1') + std::string(971, '0'));
  const std::string small = Text(2e-300, 7);
  // Index 356 counts the two characters of "0." and 354 zeros, so the first nonzero digit is the
  // 355th of the fraction.
  EXPECT_EQ(small.find_first_not_of("0.", 0), 356u);
  EXPECT_EQ(small.substr(356), "20214431605305545054");
}

TEST(NumberText, FixedExponentialAndPrecisionForms) {
  char b[128];
  struct {
    double x;
    int32_t f;
    const char* text;
  } fixed[] = {{1.005, 2, "1.00"}, {9.99, 1, "10.0"}, {0.5, 0, "1"}, {123.456, 2, "123.46"},
               {-1.5, 1, "-1.5"}, {0, 2, "0.00"},   {0.001, 2, "0.00"}, {99.99, 0, "100"},
               // The exact value rounded, halves up.
               {0.1, 20, "0.10000000000000000555"}, {2.5, 0, "3"}, {1.25, 1, "1.3"}, {1.45, 1, "1.4"},
               {-0.0000001, 2, "-0.00"}, {0.000001, 5, "0.00000"}, {0.000005, 5, "0.00001"},
               {123456789012345680000.0, 2, "123456789012345683968.00"}, {1e21, 2, "1e+21"},
               {0.5, 100, "0.5000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"}};
  for (const auto& c : fixed) {
    // Rounding works on the stored double, not on the decimal in the source: 1.005 is stored
    // slightly below itself and gives 1.00, while 2.5 is exact, a true half, and goes up to 3. A
    // negative value that rounds to zero keeps its sign, and from 1e21 the form falls back to an
    // exponent.
    Js_NumberToFixed(c.x, c.f, b);
    EXPECT_STREQ(b, c.text) << c.x << " toFixed " << c.f;
  }
  struct {
    double x;
    int32_t f;
    const char* text;
  } exponential[] = {{123456, 2, "1.23e+5"}, {0, 2, "0.00e+0"}, {0.00015, 1, "1.5e-4"},
                     {123456, -1, "1.23456e+5"}, {1, -1, "1e+0"}, {-9.99, 1, "-1.0e+1"},
                     {123.456, 10, "1.2345600000e+2"}, {5e-324, 20, "4.94065645841246544177e-324"},
                     {0, -1, "0e+0"}, {12345.6789, 0, "1e+4"}, {1.5, -1, "1.5e+0"}, {2.5, 0, "3e+0"}};
  for (const auto& c : exponential) {
    // A digit count of -1 asks for as many digits as the value needs, so 123456 gives 1.23456e+5.
    // A carry moves the exponent: -9.99 with one fraction digit rounds to -10.0 and is written
    // -1.0e+1.
    Js_NumberToExponential(c.x, c.f, b);
    EXPECT_STREQ(b, c.text) << c.x << " toExponential " << c.f;
  }
  struct {
    double x;
    int32_t p;
    const char* text;
  } precision[] = {{123.456, 4, "123.5"}, {0.000123, 2, "0.00012"}, {123456, 2, "1.2e+5"},
                   {1e-7, 3, "1.00e-7"}, {0, 3, "0.00"},  {99.99, 3, "100"},  {1.5, 1, "2"},  {5, 1, "5"},
                   {123.456, 21, "123.456000000000003070"}, {1.7976931348623157e308, 21, "1.79769313486231570815e+308"},
                   {0.000001, 2, "0.0000010"}, {1e-7, 1, "1e-7"}, {9.5, 1, "1e+1"}};
  for (const auto& c : precision) {
    // The value is rounded first and the notation chosen from the rounded exponent e: an exponent
    // is written when e < -6 or e >= p. So 9.5 at precision 1 becomes 10, e is 1, and the text is
    // 1e+1, while 0.000001 with e = -6 stays plain.
    Js_NumberToPrecision(c.x, c.p, b);
    EXPECT_STREQ(b, c.text) << c.x << " toPrecision " << c.p;
  }
}

// A host caller may hand the writers NaN or an infinity directly (the script methods answer those
// themselves): each writer returns their texts rather than generating digits for ever.
TEST(NumberText, WritersAnswerNaNAndTheInfinities) {
  char b[128];
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    double x;
    const char* text;
  } cases[] = {{inf, "Infinity"}, {-inf, "-Infinity"}, {nan, "NaN"}};
  for (const auto& c : cases) {
    for (int32_t digits : {-1, 0, 1, 10, 21}) {
      EXPECT_EQ(Js_NumberToPrecision(c.x, digits, b), (int32_t)strlen(c.text));
      EXPECT_STREQ(b, c.text) << "toPrecision " << digits;
      Js_NumberToExponential(c.x, digits, b);
      EXPECT_STREQ(b, c.text) << "toExponential " << digits;
      Js_NumberToFixed(c.x, digits < 0 ? 0 : digits, b);
      EXPECT_STREQ(b, c.text) << "toFixed " << digits;
    }
  }
}

TEST(NumberText, DigitGeneratorCarriesIntoTheNextPosition) {
  char d[32];
  int32_t point;
  // At two digits 9.96 rounds up to 10, which adds a place: the digits are 1 and 0 and point is 2,
  // the number of digits before the radix point. The digits are read by count, without relying on
  // a terminator.
  Js_GenerateDigits(9.96, 10, 2, &point, nullptr, d);
  EXPECT_EQ(std::string(d, 2), "10");
  EXPECT_EQ(point, 2);
  Js_GenerateDigits(0, 10, 3, &point, nullptr, d);
  EXPECT_EQ(std::string(d, 3), "000");
  EXPECT_EQ(point, 0);
}

TEST(TextNumber, ToNumberReadsTheEngineForms) {
  JsEnvironment utf8 = Env(35, 0);
  struct {
    const char* text;
    const char* value;
  } cases[] = {
      {" 12 ", "i12"},
      {"", "i0"},
      {"   ", "i0"},
      {"0x1A", "i26"},
      {"0X1a", "i26"},
      {"-0x1A", "NaN"},
      {"1e3", "i1000"},
      {"12abc", "NaN"},
      {"-0", "-0"},
      {"\xC2\xA0" "7", "i7"},
      {"\xE3\x80\x80\xE3\x80\x80", "i0"},
      {"\xE2\x80\x8A" "5\xE2\x80\xAF", "i5"},
      {"\t\n\v\f\r 8", "i8"},
      {"1.5e+2", "i150"},
      {"2.0", "d2"},
      {".5", "d0.5"},
      {"5.", "i5"},
      {"Infinity", "+Inf"},
      {"-Infinity", "-Inf"},
      {"infinity", "NaN"},
      {"1e", "NaN"},
      {"1e+", "NaN"},
      {"1e 5", "NaN"},
      {"1e\t5", "NaN"},
      {"0x", "NaN"},
      {"1.2.3", "NaN"},
      {"0e999", "i0"},
      {"1e400", "+Inf"},
      {"-1e-400", "-0"},
      {"4294967296", "d4294967296"},
      {"2147483647", "i2147483647"},
      {"2147483648", "d2147483648"},
  };
  // The notation records the tag as well as the value, so the limit of the integer form shows:
  // 2147483647 is i and 2147483648 is d. Conversion takes the whole text or none of it, hence NaN
  // for 12abc and 1e; underflow keeps the sign, as -1e-400 gives -0.
  for (const auto& c : cases) EXPECT_EQ(ToNumberOf(c.text, &utf8), c.value) << "'" << c.text << "'";
}

TEST(TextNumber, EveryUtf8SpaceOfTheSpaceClass) {
  JsEnvironment utf8 = Env(35, 0);
  std::vector<std::string> spaces = {"\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (int c = 0x80; c <= 0x8B; c++) {
    std::string space = "\xE2\x80";
    space.push_back((char)c);
    spaces.push_back(space);
  }
  for (const std::string& space : spaces) {
    EXPECT_EQ(Js_SpaceCharLength((const uint8_t*)space.data(), (int32_t)space.size(), 35), (int32_t)space.size());
    std::string text = space;
    text.append("42").append(space);
    EXPECT_EQ(ToNumberOf(text, &utf8), "i42");
  }
  // The line and paragraph separators are no spaces, but conversions skip them as line terminators.
  for (const char* separator : {"\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    EXPECT_EQ(Js_SpaceCharLength((const uint8_t*)separator, 3, 35), 0);
    EXPECT_EQ(Js_LineTerminatorLength((const uint8_t*)separator, 3, 35), 3);
    EXPECT_EQ(ToNumberOf(std::string(separator) + "7" + separator, &utf8), "i7");
  }
  for (const char* other : {"\xE2\x80\x8C", "\xEF\xBB\xBF", "\xC2\x85"}) {
    EXPECT_EQ(Js_SpaceCharLength((const uint8_t*)other, (int32_t)strlen(other), 35), 0);
    std::string text = other;
    text.append("1");
    EXPECT_EQ(ToNumberOf(text, &utf8), "NaN");
  }
  const char* line = " \xC2\xA0\t\n x";
  const uint8_t* p = (const uint8_t*)line;
  int32_t n = (int32_t)strlen(line);
  // Both skippers move the pointer and the remaining length together. The in-line one stops before
  // the newline, so the second call starts there and goes on to x.
  Js_SkipSpaceInLine(&p, &n, 35);
  EXPECT_EQ(*p, '\n');
  Js_SkipSpace(&p, &n, 35);
  EXPECT_EQ(*p, 'x');
  int32_t trimmed = 5;
  Js_TrimTrailingByte((const uint8_t*)"ab000", &trimmed, '0');
  EXPECT_EQ(trimmed, 2);
  EXPECT_EQ(Js_SpaceClass(0x2028), 2);
  EXPECT_EQ(Js_SpaceClass(9), 0);
  EXPECT_EQ(Js_SpaceClass(0x3000), 1);
}

TEST(TextNumber, MultibyteSpacesOfTheJapaneseCharsets) {
  JsEnvironment sjis = Env(1, 0), euc = Env(2, 0);
  // The literal is split because a \x escape takes in every hexadecimal digit that follows:
  // joined, \x403 would be one escape.
  EXPECT_EQ(ToNumberOf("\x81\x40" "3\x81\x40", &sjis), "i3");
  EXPECT_EQ(ToNumberOf("\xA1\xA1" "4", &euc), "i4");
  // The ideographic space is two bytes only in its own charset.
  EXPECT_EQ(ToNumberOf("\x81\x40" "3", &euc), "NaN");
  EXPECT_EQ(Js_SpaceCharLength((const uint8_t*)"\xE2\x80\xA8", 3, 35), 0);  // line separator: not a space
  // Other charsets decide through the character's UCS-2 code.
  JsEnvironment latin1 = Env(4, 0);
  EXPECT_EQ(ToNumberOf("\xA0" "7\xA0", &latin1), "i7");
  EXPECT_EQ(ToNumberOf("\xA1" "7", &latin1), "NaN");
}

TEST(TextNumber, IntegerOnlyProfileReadsIntegers) {
  JsEnvironment env = Env(35, JS_INTEGER_ONLY);
  // The fraction and exponent are read past but dropped, so 3.7e2 is 3 and not 370; a broken
  // exponent still makes the text NaN. Values over the integer range stop at 2147483647.
  EXPECT_EQ(ToNumberOf("3.7e2", &env), "i3");
  EXPECT_EQ(ToNumberOf("3e 2", &env), "NaN");
  EXPECT_EQ(ToNumberOf(".5", &env), "i0");
  EXPECT_EQ(ToNumberOf("0x1f", &env), "i31");
  EXPECT_EQ(ToNumberOf("Infinity", &env), "NaN");
  EXPECT_EQ(ToNumberOf("99999999999", &env), "i2147483647");
}

std::string ParseInt(const char* text, int32_t radix, const JsEnvironment* env = nullptr,
                     int32_t* consumed = nullptr) {
  JsValue v;
  const uint8_t* end;
  int32_t rest;
  Js_ParseIntText((const uint8_t*)text, (int32_t)strlen(text), radix, env, &end, &rest, &v);
  if (consumed) *consumed = (int32_t)(end - (const uint8_t*)text);
  EXPECT_EQ(rest, (int32_t)strlen(text) - (int32_t)(end - (const uint8_t*)text));
  return Show(v);
}

std::string ParseFloat(const char* text, int32_t* consumed = nullptr) {
  JsValue v;
  const uint8_t* end;
  int32_t rest;
  Js_ParseFloatText((const uint8_t*)text, (int32_t)strlen(text), nullptr, &end, &rest, &v);
  if (consumed) *consumed = (int32_t)(end - (const uint8_t*)text);
  return Show(v);
}

TEST(TextNumber, ParseIntAndParseFloatScanners) {
  int32_t used;
  // With radix 0 the prefix decides: a leading 0 means octal, so the scan stops at 8 with value 0,
  // and 017 below gives 15.
  EXPECT_EQ(ParseInt("08", 0), "i0");
  EXPECT_EQ(ParseInt("0x1f", 0), "i31");
  EXPECT_EQ(ParseInt("0x", 0, nullptr, &used), "NaN");
  EXPECT_EQ(used, 0);
  EXPECT_EQ(ParseInt("12abc", 0, nullptr, &used), "i12");
  EXPECT_EQ(used, 2);
  EXPECT_EQ(ParseInt("  -ff", 16), "i-255");
  EXPECT_EQ(ParseInt("-0", 10), "-0");
  EXPECT_EQ(ParseInt("zz", 36), "i1295");
  EXPECT_EQ(ParseInt("123456789012", 10), "d123456789012");
  EXPECT_EQ(ParseFloat(".5"), "d0.5");
  EXPECT_EQ(ParseFloat("5.", &used), "i5");
  EXPECT_EQ(used, 2);
  // An exponent without digits is handed back: only the 1 counts as consumed, where ToNumber
  // refuses the whole text.
  EXPECT_EQ(ParseFloat("1e", &used), "i1");
  EXPECT_EQ(used, 1);
  EXPECT_EQ(ParseFloat("1e 5", &used), "i1");
  EXPECT_EQ(used, 1);
  EXPECT_EQ(ParseFloat("1e-5", &used), "d0.00001");
  EXPECT_EQ(used, 4);
  EXPECT_EQ(ParseFloat("1.5e+2"), "i150");
  EXPECT_EQ(ParseFloat("Infinityx", &used), "+Inf");
  EXPECT_EQ(used, 8);
  EXPECT_EQ(ParseFloat("-0"), "-0");
  EXPECT_EQ(ParseFloat("abc", &used), "NaN");
  EXPECT_EQ(used, 0);
  JsEnvironment intOnly = Env(35, JS_INTEGER_ONLY);
  EXPECT_EQ(ParseInt("017", 0, &intOnly), "i15");
  EXPECT_EQ(ParseInt("x", 0, &intOnly, &used), "NaN");
  EXPECT_EQ(used, 0);
}

std::string Escaped(const std::string& text, int32_t charset, bool un) {
  JsString s = un ? Js_UnescapeText((const uint8_t*)text.data(), (int32_t)text.size(), charset)
                  : Js_EscapeText((const uint8_t*)text.data(), (int32_t)text.size(), charset);
  std::string out((const char*)Js_GetStringChars(s), (size_t)Js_GetStringLength(s));
  EXPECT_EQ(Js_GetStringRefCount(s), 1);
  Js_AddStringRef(s, -1);
  return out;
}

TEST(EscapeText, EscapeAndUnescapeThroughTwoByteCodes) {
  EXPECT_EQ(Escaped(" ", 35, false), "%20");
  // The character's code decides the form, not its bytes: U+00E9 is below 0x100 and takes two
  // digits, U+20AC takes %u and four.
  EXPECT_EQ(Escaped("\xC3\xA9", 35, false), "%E9");
  EXPECT_EQ(Escaped("\xE2\x82\xAC", 35, false), "%u20AC");
  EXPECT_EQ(Escaped("aZ09@*_+-./", 35, false), "aZ09@*_+-./");
  EXPECT_EQ(Escaped("\x80", 6, false), "%u20AC");  // windows-1252 euro sign
  EXPECT_EQ(Escaped("%u20AC", 35, true), "\xE2\x82\xAC");
  EXPECT_EQ(Escaped("%zz", 35, true), "%zz");
  EXPECT_EQ(Escaped("%41%u00e9", 35, true), "A\xC3\xA9");
  EXPECT_EQ(Escaped("%u304", 35, true), "%u304");  // too short for a %u escape, not two hex digits
  EXPECT_EQ(Escaped("%4", 35, true), "%4");
  EXPECT_EQ(Escaped("%u20AC", 6, true), "\x80");
  // Unescaping writes the code in the target charset: one byte E9 here, but C3 A9 for the same
  // code under UTF-8 above.
  EXPECT_EQ(Escaped("%E9", 4, true), "\xE9");
}

}  // namespace
