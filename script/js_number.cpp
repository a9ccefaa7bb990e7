#include "script/js_number.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "foundation/text/str_prim.h"
#include "script/js_charset.h"
#include "script/js_string.h"

static const char JS_DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";

int32_t Js_SpaceClass(int32_t code) {
  if (code == 10 || code == 13 || code == 0x2028 || code == 0x2029) return 2;
  if (code == 32 || code == 160 || code == 0x1680 || (code >= 0x2000 && code <= 0x200B) || code == 0x202F ||
      code == 0x205F || code == 0x3000)
    return 1;
  return 0;
}

int32_t Js_SpaceCharLength(const uint8_t* bytes, int32_t length, int32_t charset) {
  if (length <= 0) return 0;
  uint8_t b = bytes[0];
  if (b < 128) return Js_IsAsciiSpace(b) ? 1 : 0;
  if (charset == JS_CHARSET_SHIFT_JIS) return (length >= 2 && b == 0x81 && bytes[1] == 0x40) ? 2 : 0;
  if (charset == JS_CHARSET_EUC_JP) return (length >= 2 && b == 0xA1 && bytes[1] == 0xA1) ? 2 : 0;
  if (charset == JS_CHARSET_UTF_8) {
    if (length >= 2 && b == 0xC2 && bytes[1] == 0xA0) return 2;
    if (length < 3) return 0;
    uint8_t c = bytes[1], d = bytes[2];
    if (b == 0xE1 && c == 0x9A && d == 0x80) return 3;
    if (b == 0xE2 && c == 0x80 && ((d >= 0x80 && d <= 0x8B) || d == 0xAF)) return 3;
    if (b == 0xE2 && c == 0x81 && d == 0x9F) return 3;
    if (b == 0xE3 && c == 0x80 && d == 0x80) return 3;
    return 0;
  }
  int32_t n = Js_CharLength(bytes, length, charset);
  if (n <= 0) return 0;
  uint8_t ucs[16];
  int32_t need = Js_ConvertText(nullptr, bytes, n, JS_CHARSET_UCS2_BE, charset);
  if (need <= 0 || need > (int32_t)sizeof ucs) return 0;
  if (Js_ConvertText(ucs, bytes, n, JS_CHARSET_UCS2_BE, charset) != 2) return 0;
  return Js_SpaceClass(ucs[0] << 8 | ucs[1]) == 1 ? n : 0;
}

int32_t Js_LineTerminatorLength(const uint8_t* bytes, int32_t length, int32_t charset) {
  if (length <= 0) return 0;
  const uint8_t b = bytes[0];
  if (b < 128) return b == 10 || b == 13 ? 1 : 0;
  if (charset == JS_CHARSET_UTF_8)
    return length >= 3 && b == 0xE2 && bytes[1] == 0x80 && (bytes[2] == 0xA8 || bytes[2] == 0xA9) ? 3 : 0;
  if (charset == JS_CHARSET_SHIFT_JIS || charset == JS_CHARSET_EUC_JP) return 0;
  const int32_t n = Js_CharLength(bytes, length, charset);
  if (n <= 0) return 0;
  uint8_t ucs[16];
  const int32_t need = Js_ConvertText(nullptr, bytes, n, JS_CHARSET_UCS2_BE, charset);
  if (need <= 0 || need > (int32_t)sizeof ucs) return 0;
  if (Js_ConvertText(ucs, bytes, n, JS_CHARSET_UCS2_BE, charset) != 2) return 0;
  return Js_SpaceClass(ucs[0] << 8 | ucs[1]) == 2 ? n : 0;
}

static void SkipSpaces(const uint8_t** address, int32_t* length, int32_t charset, bool stopAtLineEnd) {
  const uint8_t* p = *address;
  int32_t n = *length;
  for (;;) {
    while (n > 0 && Js_IsAsciiSpace(*p) && !(stopAtLineEnd && (*p == 10 || *p == 13))) {
      p++;
      n--;
    }
    if (n <= 0 || *p < 128) break;
    int32_t k = Js_SpaceCharLength(p, n, charset);
    if (k <= 0 && !stopAtLineEnd) k = Js_LineTerminatorLength(p, n, charset);
    if (k <= 0) break;
    p += k;
    n -= k;
  }
  *address = p;
  *length = n;
}

void Js_SkipSpace(const uint8_t** address, int32_t* length, int32_t charset) {
  SkipSpaces(address, length, charset, false);
}

void Js_SkipSpaceInLine(const uint8_t** address, int32_t* length, int32_t charset) {
  SkipSpaces(address, length, charset, true);
}

void Js_TrimTrailingByte(const uint8_t* address, int32_t* length, uint8_t byte) {
  while (*length > 0 && address[*length - 1] == byte) (*length)--;
}

// The foundation's integer reader over engine bytes.
static int32_t ParseInt32(const uint8_t* bytes, int32_t length, const uint8_t** end, int32_t* remaining,
                          int32_t radix) {
  return Str_ParseInt((const char*)bytes, length, (const char**)end, remaining, radix, nullptr);
}

static void SetNaN(JsValue* out) { Js_SetTag(out, JS_TAG_NAN); }

// An exponent "e" or "E" with at least one byte after it, followed directly by a signed decimal
// integer: moves past it and gives its value (0 and nothing moved when none follows). The integer
// must start right after the "e": the integer reader would skip white space first, and "1e 5" is the
// number 1 followed by other text.
static void ReadExponent(const uint8_t** at, int32_t* length, int32_t* exponent) {
  const uint8_t* p = *at;
  int32_t n = *length;
  *exponent = 0;
  if (n < 2 || (*p != 'e' && *p != 'E')) return;
  int32_t sign = (p[1] == '+' || p[1] == '-') ? 1 : 0;
  if (n < 2 + sign || !Str_IsDigitClass(p[1 + sign])) return;
  const uint8_t* e;
  int32_t left;
  *exponent = ParseInt32(p + 1, n - 1, &e, &left, 10);
  *at = e;
  *length = left;
}

static void SetEnd(const uint8_t** end, int32_t* remaining, const uint8_t* at, int32_t left) {
  if (end) *end = at;
  if (remaining) *remaining = left;
}

namespace {

// Significant decimal digits a reading keeps: more can never change which double is nearest, once a
// digit standing for the dropped ones (non-zero when any of them is) follows them.
constexpr int32_t SIGNIFICANT_DIGITS = 780;

// Decimal digits with a power of ten while they are read, without leading zeros.
struct DecimalDigits {
  char digits[SIGNIFICANT_DIGITS + 2];
  int32_t count = 0;    // digits kept
  int64_t scale = 0;    // the value is digits x 10^scale
  bool dropped = false; // a non-zero digit was dropped past the kept ones

  // The next digit; fraction: it stands after the decimal point.
  void Add(int32_t d, bool fraction) {
    if (count == 0 && d == 0) {
      scale -= fraction;
    } else if (count < SIGNIFICANT_DIGITS) {
      digits[count++] = (char)('0' + d);
      scale -= fraction;
    } else {
      scale += !fraction;
      dropped |= d != 0;
    }
  }

  // The nearest double to the digits times 10^exponent.
  double Value(int64_t exponent) {
    if (count == 0) return 0;
    int64_t power = scale + exponent;
    if (dropped) {
      digits[count++] = '1';
      power--;
    }
    static const double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (count <= 15 && power >= -22 && power <= 22) {
      // Both operands are exact, so the one rounding of the product or quotient is the right one.
      double m = 0;
      for (int32_t i = 0; i < count; i++) m = m * 10 + (digits[i] - '0');
      return power >= 0 ? m * EXACT_POWERS[power] : m / EXACT_POWERS[-power];
    }
    return RoundedValue(power);
  }

  // The nearest double to the digits times 10^power where the product is not exact (more than 15
  // digits or a large power): seldom met, so out of the common path.
  [[gnu::noinline, gnu::cold]] double RoundedValue(int64_t power) {
    if (power + count > 310) return HUGE_VAL;
    if (power + count < -330) return 0;
    char text[SIGNIFICANT_DIGITS + 16];
    memcpy(text, digits, (size_t)count);
    snprintf(text + count, sizeof text - (size_t)count, "e%d", (int)power);
    return strtod(text, nullptr);
  }
};

// IntegerDigitsValue's radixes other than 10.
[[gnu::noinline]] double RadixDigitsValue(const uint8_t* p, int32_t n, int32_t radix) {
  const int32_t bits = radix == 2 ? 1 : radix == 4 ? 2 : radix == 8 ? 3 : radix == 16 ? 4 : radix == 32 ? 5 : 0;
  if (!bits) {
    // Other radixes may be approximated.
    double value = 0;
    for (int32_t i = 0; i < n; i++) value = value * radix + Str_DigitValue(p[i]);
    return value;
  }
  // The leading bits in a 64-bit word, the rest counted and remembered as sticky, then rounded to
  // the nearest 53 bits, ties to even.
  uint64_t m = 0;
  int32_t shift = 0;
  bool sticky = false;
  for (int32_t i = 0; i < n; i++) {
    const uint32_t d = (uint32_t)Str_DigitValue(p[i]);
    if (m >> (64 - bits) == 0) {
      m = m << bits | d;
    } else {
      shift += bits;
      sticky |= d != 0;
    }
  }
  if (m == 0) return 0;
  const int32_t excess = 64 - __builtin_clzll(m) - 53;
  if (excess > 0) {
    const uint64_t low = m & ((1ull << excess) - 1), half = 1ull << (excess - 1);
    m >>= excess;
    shift += excess;
    if (low > half || (low == half && (sticky || (m & 1)))) m++;
  }
  if (shift > 1100) return HUGE_VAL;
  return ldexp((double)m, shift);
}

// The value of digits of the radix (all valid), correctly rounded for radix 10 and the powers of two.
double IntegerDigitsValue(const uint8_t* p, int32_t n, int32_t radix) {
  if (radix == 10) {
    DecimalDigits d;
    for (int32_t i = 0; i < n; i++) d.Add(p[i] - '0', false);
    return d.Value(0);
  }
  return RadixDigitsValue(p, n, radix);
}

}  // namespace

void Js_StringToNumber(const uint8_t* bytes, int32_t length, const JsEnvironment* env, const uint8_t** end,
                       int32_t* remaining, JsValue* out) {
  const uint8_t* p = bytes;
  int32_t n = length;
  Js_SkipSpace(&p, &n, Js_EnvCharset(env));
  if (n <= 0) {
    Js_SetInt(out, 0);
    SetEnd(end, remaining, p, 0);
    return;
  }
  if (n >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    Js_ParseIntText(p, n, 16, env, end, remaining, out);
  else
    Js_ParseFloatText(p, n, env, end, remaining, out);
}

void Js_ParseIntText(const uint8_t* bytes, int32_t length, int32_t radix, const JsEnvironment* env,
                     const uint8_t** end, int32_t* remaining, JsValue* out) {
  if (Js_EnvIsIntegerOnly(env)) {
    const uint8_t* e;
    int32_t left;
    int32_t v = ParseInt32(bytes, length, &e, &left, radix);
    if (e == bytes) {
      SetNaN(out);
      SetEnd(end, remaining, bytes, length);
      return;
    }
    Js_SetInt(out, v);
    SetEnd(end, remaining, e, left);
    return;
  }
  const uint8_t* p = bytes;
  int32_t n = length;
  Js_SkipSpace(&p, &n, Js_EnvCharset(env));
  bool negative = false;
  if (n > 0 && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    p++;
    n--;
  }
  bool automatic = radix == 0;
  if (automatic) radix = (n > 0 && *p == '0') ? 8 : 10;
  if ((automatic || radix == 16) && n >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    radix = 16;
    p += 2;
    n -= 2;
  }
  const uint8_t* digits = p;
  while (n > 0) {
    int32_t d = Str_DigitValue(*p);
    if (d < 0 || d >= radix) break;
    p++;
    n--;
  }
  const bool any = p != digits;
  const double value = any ? IntegerDigitsValue(digits, (int32_t)(p - digits), radix) : 0;
  if (!any) {
    SetNaN(out);
    SetEnd(end, remaining, bytes, length);
    return;
  }
  SetEnd(end, remaining, p, n);
  if (value == 0 && negative) {
    Js_SetTag(out, JS_TAG_ZERO);
    return;
  }
  Js_MakeNumber(out, 4, negative ? -value : value);
}

void Js_ParseIntegerOnly(const uint8_t* bytes, int32_t length, const JsEnvironment*, const uint8_t** end,
                         int32_t* remaining, JsValue* out) {
  const uint8_t* p;
  int32_t n;
  int32_t v = ParseInt32(bytes, length, &p, &n, 10);
  bool any = p != bytes;
  if (!any) {
    // A fraction without an integer part (".5") still counts as read, after the same white space and
    // sign that the integer reader would take.
    p = bytes;
    n = length;
    while (n > 0 && Str_IsClass(*p, CHAR_CLASS_WHITE)) {
      p++;
      n--;
    }
    if (n > 0 && (*p == '+' || *p == '-')) {
      p++;
      n--;
    }
  }
  if (n >= 2 && *p == '.' && p[1] >= '0' && p[1] <= '9') {
    p++;
    n--;
    while (n > 0 && *p >= '0' && *p <= '9') {
      p++;
      n--;
    }
    any = true;
  }
  if (!any) {
    SetNaN(out);
    SetEnd(end, remaining, bytes, length);
    return;
  }
  int32_t ignored;
  ReadExponent(&p, &n, &ignored);
  Js_SetInt(out, v);
  SetEnd(end, remaining, p, n);
}

void Js_ParseFloatText(const uint8_t* bytes, int32_t length, const JsEnvironment* env, const uint8_t** end,
                       int32_t* remaining, JsValue* out) {
  if (Js_EnvIsIntegerOnly(env)) {
    Js_ParseIntegerOnly(bytes, length, env, end, remaining, out);
    return;
  }
  const uint8_t* p = bytes;
  int32_t n = length;
  Js_SkipSpace(&p, &n, Js_EnvCharset(env));
  bool negative = false;
  if (n > 0 && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    p++;
    n--;
  }
  if (n >= 8 && memcmp(p, "Infinity", 8) == 0) {
    Js_SetTag(out, negative ? JS_TAG_NEG_INFINITY : JS_TAG_INFINITY);
    SetEnd(end, remaining, p + 8, n - 8);
    return;
  }
  DecimalDigits digits;
  int32_t fraction = 0;
  bool any = false, point = false;
  while (n > 0) {
    if (*p == '.') {
      if (point) break;
      point = true;
    } else if (*p >= '0' && *p <= '9') {
      digits.Add(*p - '0', point);
      if (point) fraction++;
      any = true;
    } else {
      break;
    }
    p++;
    n--;
  }
  if (!any) {
    SetNaN(out);
    SetEnd(end, remaining, bytes, length);
    return;
  }
  int32_t exponent = 0;
  ReadExponent(&p, &n, &exponent);
  SetEnd(end, remaining, p, n);
  int64_t k = (int64_t)exponent - fraction;
  double value = digits.Value(exponent);
  if (value == 0) {
    if (negative)
      Js_SetTag(out, JS_TAG_ZERO);
    else
      Js_SetInt(out, 0);
    return;
  }
  if (negative) value = -value;
  if (k >= 0) {
    Js_MakeNumber(out, 4, value);
  } else if (std::isinf(value)) {
    Js_SetTag(out, value > 0 ? JS_TAG_INFINITY : JS_TAG_NEG_INFINITY);
  } else {
    Js_SetDouble(out, value);
  }
}

double Js_TruncateDouble(double x) { return x < 0 ? -floor(-x) : floor(x); }

char Js_DigitChar(int32_t v) { return (v >= 0 && v < 36) ? JS_DIGITS[v] : '?'; }

// Exact digit generation. A finite double is m * 2^e with an integer m below 2^53; every digit
// below is worked out from that value as a ratio of two natural numbers, so no digit is guessed.
namespace {

// A natural number in 32-bit limbs, least significant first. 40 limbs hold 2^1280, more than the
// largest numerator or denominator the generators make (about 2^1081).
struct BigNat {
  uint32_t limb[40];
  int32_t size;  // limbs in use; the highest one is not zero
};

void BigSet(BigNat* a, uint64_t v) {
  a->size = 0;
  while (v) {
    a->limb[a->size++] = (uint32_t)v;
    v >>= 32;
  }
}

void BigMulSmall(BigNat* a, uint32_t m) {
  uint64_t carry = 0;
  for (int32_t i = 0; i < a->size; i++) {
    const uint64_t t = (uint64_t)a->limb[i] * m + carry;
    a->limb[i] = (uint32_t)t;
    carry = t >> 32;
  }
  if (carry) a->limb[a->size++] = (uint32_t)carry;
}

void BigShiftLeft(BigNat* a, int32_t bits) {
  if (a->size == 0) return;
  const int32_t words = bits / 32, rest = bits % 32;
  int32_t top = a->size + words;
  a->limb[top] = 0;
  for (int32_t i = a->size - 1; i >= 0; i--) {
    const uint64_t t = (uint64_t)a->limb[i] << rest;
    a->limb[i + words + 1] |= (uint32_t)(t >> 32);
    a->limb[i + words] = (uint32_t)t;
  }
  for (int32_t i = 0; i < words; i++) a->limb[i] = 0;
  a->size = top + 1;
  while (a->size && a->limb[a->size - 1] == 0) a->size--;
}

int32_t BigCompare(const BigNat& a, const BigNat& b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (int32_t i = a.size - 1; i >= 0; i--)
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  return 0;
}

// a -= b, where a >= b.
void BigSubtract(BigNat* a, const BigNat& b) {
  int64_t borrow = 0;
  for (int32_t i = 0; i < a->size; i++) {
    int64_t t = (int64_t)a->limb[i] - (i < b.size ? b.limb[i] : 0) - borrow;
    borrow = t < 0;
    a->limb[i] = (uint32_t)(t + (borrow << 32));
  }
  while (a->size && a->limb[a->size - 1] == 0) a->size--;
}

void BigAdd(BigNat* a, const BigNat& b) {
  uint64_t carry = 0;
  const int32_t n = a->size > b.size ? a->size : b.size;
  for (int32_t i = 0; i < n; i++) {
    const uint64_t t = (uint64_t)(i < a->size ? a->limb[i] : 0) + (i < b.size ? b.limb[i] : 0) + carry;
    a->limb[i] = (uint32_t)t;
    carry = t >> 32;
  }
  a->size = n;
  if (carry) a->limb[a->size++] = (uint32_t)carry;
}

// The quotient of a / b when it is below 64, a left as the remainder.
uint32_t BigDivideSmallQuotient(BigNat* a, const BigNat& b) {
  uint32_t q = 0;
  while (BigCompare(*a, b) >= 0) {
    BigSubtract(a, b);
    q++;
  }
  return q;
}

// x > 0 and finite as num / den with num = m * 2^max(e, 0) and den = 2^max(-e, 0); returns e.
int32_t BigFromDouble(double x, BigNat* num, BigNat* den) {
  int32_t e;
  const double f = frexp(x, &e);  // x = f * 2^e, 0.5 <= f < 1
  uint64_t m = (uint64_t)ldexp(f, 53);
  e -= 53;
  if (e < -1074) {  // subnormal: m has fewer bits
    m >>= -1074 - e;
    e = -1074;
  }
  while (m && !(m & 1) && e < 0) {
    m >>= 1;
    e++;
  }
  BigSet(num, m);
  BigSet(den, 1);
  if (e >= 0)
    BigShiftLeft(num, e);
  else
    BigShiftLeft(den, -e);
  return e;
}

// The digits of x > 0 in the radix, rounded to nearest with halves rounded up (the rule of the fixed,
// exponential and precision forms). With places < 0, -places significant digits; otherwise the digits
// of the integer nearest x * radix^places (none when that is 0). *point is where the radix point goes,
// counted from the first digit written, and the count written is returned.
int32_t ExactRoundedDigits(double x, int32_t radix, int32_t places, int32_t* point, char* buffer) {
  BigNat num, den;
  BigFromDouble(x, &num, &den);
  // Scale so that 1/radix <= num/den < 1: then x = num/den * radix^p.
  int32_t p = 0;
  while (BigCompare(num, den) >= 0) {
    BigMulSmall(&den, (uint32_t)radix);
    p++;
  }
  for (;;) {
    BigNat t = num;
    BigMulSmall(&t, (uint32_t)radix);
    if (BigCompare(t, den) >= 0) break;
    num = t;
    p--;
  }
  const bool fixed = places >= 0;
  const int32_t count = fixed ? p + places : -places;
  *point = p;
  if (count <= 0) {
    // The unit kept is radix^(p - count), above x: x rounds up to it only when count is 0 and
    // num/den, x's share of it, is at least a half.
    BigMulSmall(&num, 2);
    if (count < 0 || BigCompare(num, den) < 0) return 0;
    buffer[0] = '1';
    *point = p + 1;
    return 1;
  }
  for (int32_t i = 0; i < count; i++) {
    BigMulSmall(&num, (uint32_t)radix);
    buffer[i] = JS_DIGITS[BigDivideSmallQuotient(&num, den)];
  }
  BigMulSmall(&num, 2);
  if (BigCompare(num, den) < 0) return count;
  for (int32_t i = count - 1; i >= 0; i--) {
    const int32_t d = Str_DigitValue((uint8_t)buffer[i]);
    if (d + 1 < radix) {
      buffer[i] = JS_DIGITS[d + 1];
      return count;
    }
    buffer[i] = '0';
  }
  // Every digit carried: one more integer digit, which the fixed form keeps as one more digit.
  buffer[0] = '1';
  *point = p + 1;
  if (!fixed) return count;
  buffer[count] = '0';
  return count + 1;
}

// The text of x > 0 (finite) in a radix other than 10: the integer part, its low digits that the
// double does not hold written as zeros, then as many fraction digits as tell x apart from the
// doubles beside it (up to half the distance to the next one), the last rounded to nearest with
// halves to even. Returns the length.
int32_t RadixText(double x, int32_t radix, char* out) {
  double integer = floor(x);
  char fraction[1100];
  int32_t nf = 0;
  if (integer != x) {
    // Everything over the common denominator 2^s: the fraction's numerator and half of x's unit in
    // the last place (at least the smallest subnormal), both exact.
    int32_t ex;
    frexp(x, &ex);
    int32_t half = ex - 54;  // half of x's last place
    if (half < -1074) half = -1074;
    BigNat num, den;
    const int32_t ef = BigFromDouble(x - integer, &num, &den);
    const int32_t s = -ef > -half ? -ef : -half;
    BigShiftLeft(&num, s + ef);
    BigSet(&den, 1);
    BigShiftLeft(&den, s);
    BigNat delta;
    BigSet(&delta, 1);
    BigShiftLeft(&delta, half + s);
    while (BigCompare(num, delta) >= 0) {
      BigMulSmall(&num, (uint32_t)radix);
      BigMulSmall(&delta, (uint32_t)radix);
      const int32_t digit = (int32_t)BigDivideSmallQuotient(&num, den);
      fraction[nf++] = (char)digit;
      BigNat twice = num;
      BigMulSmall(&twice, 2);
      const int32_t c = BigCompare(twice, den);
      if (c > 0 || (c == 0 && (digit & 1))) {
        BigNat reach = num;
        BigAdd(&reach, delta);
        if (BigCompare(reach, den) > 0) {
          // Round up here: drop trailing digits that carry, into the integer part if all do.
          for (;;) {
            if (nf == 0) {
              integer += 1;
              break;
            }
            const int32_t d = fraction[--nf];
            if (d + 1 < radix) {
              fraction[nf++] = (char)(d + 1);
              break;
            }
          }
          break;
        }
      }
    }
  }
  char digits[1100];
  int32_t ni = 0;
  while (integer / radix >= 9007199254740992.0) {
    integer /= radix;
    digits[ni++] = '0';
  }
  do {
    const double remainder = fmod(integer, radix);
    digits[ni++] = JS_DIGITS[(int32_t)remainder];
    integer = (integer - remainder) / radix;
  } while (integer > 0);
  int32_t k = 0;
  while (ni) out[k++] = digits[--ni];
  if (nf) {
    out[k++] = '.';
    for (int32_t i = 0; i < nf; i++) out[k++] = JS_DIGITS[(int32_t)fraction[i]];
  }
  return k;
}

}  // namespace

int32_t Js_GenerateDigits(double x, int32_t radix, int32_t count, int32_t* point, int32_t* sign, char* buffer) {
  if (sign) *sign = 0;
  if (x < 0) {
    if (sign) *sign = 1;
    x = -x;
  }
  if (x == 0 || count <= 0) {
    for (int32_t i = 0; i < count; i++) buffer[i] = '0';
    *point = 0;
    return count < 0 ? 0 : count;
  }
  ExactRoundedDigits(x, radix, -count, point, buffer);
  return count;
}

int32_t Js_GenerateFixedDigits(double x, int32_t radix, int32_t fractionDigits, int32_t* point, char* buffer) {
  if (x < 0) x = -x;
  char digits[1200];
  int32_t p = 0;
  const int32_t n = x == 0 ? 0 : ExactRoundedDigits(x, radix, fractionDigits, &p, digits);
  // At least one integer digit: leading zeros before the digits of the rounded integer.
  const int32_t count = n > fractionDigits ? n : fractionDigits + 1;
  const int32_t zeros = count - n;
  for (int32_t i = 0; i < zeros; i++) buffer[i] = '0';
  memcpy(buffer + zeros, digits, (size_t)n);
  *point = count - fractionDigits;
  return count;
}

static int32_t PutInt(char* out, int32_t v) {
  char tmp[16];
  int32_t n = 0;
  uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
  do {
    tmp[n++] = (char)('0' + u % 10);
    u /= 10;
  } while (u);
  int32_t k = 0;
  if (v < 0) out[k++] = '-';
  while (n) out[k++] = tmp[--n];
  return k;
}

// "e", a sign for non-negative exponents, and the exponent.
static int32_t PutExponent(char* out, int32_t exponent) {
  int32_t k = 0;
  out[k++] = 'e';
  if (exponent >= 0) out[k++] = '+';
  return k + PutInt(out + k, exponent);
}

// The digits with a point after the first, then the exponent.
static int32_t PutExponentForm(char* out, const char* digits, int32_t count, int32_t exponent) {
  int32_t k = 0;
  out[k++] = digits[0];
  if (count > 1) {
    out[k++] = '.';
    memcpy(out + k, digits + 1, (size_t)(count - 1));
    k += count - 1;
  }
  return k + PutExponent(out + k, exponent);
}

// The fewest decimal digits that read back as x (x > 0 and finite), without trailing zeros; *point is
// where the decimal point goes, counted from the first digit.
static int32_t ShortestDigits(double x, int32_t* point, char* digits) {
  char text[40];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
  const char* p = text;
  int32_t count = 0;
  for (; p < r.ptr && *p != 'e'; p++)
    if (*p != '.') digits[count++] = *p;
  while (count > 1 && digits[count - 1] == '0') count--;
  int32_t exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exponent);
  *point = exponent + 1;
  return count;
}

int32_t Js_NumberToText(double x, int32_t radix, char* buffer) {
  if (x != x) {
    memcpy(buffer, "NaN", 4);
    return 3;
  }
  int32_t k = 0;
  if (x < 0) {
    buffer[k++] = '-';
    x = -x;
  }
  if (x > DBL_MAX) {
    memcpy(buffer + k, "Infinity", 9);
    return k + 8;
  }
  if (x == 0) {
    buffer[0] = '0';
    buffer[1] = 0;
    return 1;
  }
  if (radix != 10) {
    k += RadixText(x, radix, buffer + k);
    buffer[k] = 0;
    return k;
  }
  char digits[40];
  int32_t n;
  const int32_t count = ShortestDigits(x, &n, digits);
  if (n > 21 || n < -5) {
    k += PutExponentForm(buffer + k, digits, count, n - 1);
  } else if (n < count) {
    if (n < 1) {
      buffer[k++] = '0';
      buffer[k++] = '.';
      for (int32_t i = 0; i < -n; i++) buffer[k++] = '0';
      memcpy(buffer + k, digits, (size_t)count);
      k += count;
    } else {
      memcpy(buffer + k, digits, (size_t)n);
      k += n;
      buffer[k++] = '.';
      memcpy(buffer + k, digits + n, (size_t)(count - n));
      k += count - n;
    }
  } else {
    memcpy(buffer + k, digits, (size_t)count);
    k += count;
    for (int32_t i = 0; i < n - count; i++) buffer[k++] = '0';
  }
  buffer[k] = 0;
  return k;
}

int32_t Js_NumberToFixed(double x, int32_t fractionDigits, char* buffer) {
  int32_t k = 0;
  if (x < 0) {
    // The sign of a value that rounds to zero stays, as the fixed form writes it.
    buffer[k++] = '-';
    x = -x;
  }
  // Beyond 1e21 the fixed form is the ordinary text.
  if (!(x < 1e21)) return k + Js_NumberToText(x, 10, buffer + k);
  if (fractionDigits > 100) fractionDigits = 100;
  if (fractionDigits < 0) fractionDigits = 0;
  char digits[160];
  int32_t point;
  const int32_t count = Js_GenerateFixedDigits(x, 10, fractionDigits, &point, digits);
  memcpy(buffer + k, digits, (size_t)point);
  k += point;
  if (fractionDigits > 0) {
    buffer[k++] = '.';
    memcpy(buffer + k, digits + point, (size_t)(count - point));
    k += count - point;
  }
  buffer[k] = 0;
  return k;
}

int32_t Js_NumberToExponential(double x, int32_t fractionDigits, char* buffer) {
  // NaN and the infinities have no digits to generate; a host caller may pass them directly.
  if (!std::isfinite(x)) return Js_NumberToText(x, 10, buffer);
  int32_t k = 0;
  if (x < 0) {
    buffer[k++] = '-';
    x = -x;
  }
  if (fractionDigits > 100) fractionDigits = 100;
  char digits[112];
  int32_t point = 1, count;
  if (fractionDigits < 0) {
    // As many digits as tell the value apart: the shortest that read back.
    if (x == 0) {
      digits[0] = '0';
      count = 1;
    } else {
      count = ShortestDigits(x, &point, digits);
    }
  } else {
    count = Js_GenerateDigits(x, 10, fractionDigits + 1, &point, nullptr, digits);
    if (x == 0) point = 1;
  }
  k += PutExponentForm(buffer + k, digits, count, point - 1);
  buffer[k] = 0;
  return k;
}

int32_t Js_NumberToPrecision(double x, int32_t precision, char* buffer) {
  if (!std::isfinite(x)) return Js_NumberToText(x, 10, buffer);
  int32_t k = 0;
  if (x < 0) {
    buffer[k++] = '-';
    x = -x;
  }
  if (precision > 100) precision = 100;
  if (precision < 1) precision = 1;
  char digits[112];
  int32_t point;
  const int32_t p = Js_GenerateDigits(x, 10, precision, &point, nullptr, digits);
  const int32_t e = x == 0 ? 0 : point - 1;
  if (e >= -6 && e < p) {
    if (e == p - 1) {
      memcpy(buffer + k, digits, (size_t)p);
      k += p;
    } else if (e >= 0) {
      memcpy(buffer + k, digits, (size_t)(e + 1));
      k += e + 1;
      buffer[k++] = '.';
      memcpy(buffer + k, digits + e + 1, (size_t)(p - e - 1));
      k += p - e - 1;
    } else {
      buffer[k++] = '0';
      buffer[k++] = '.';
      for (int32_t i = 0; i < -(e + 1); i++) buffer[k++] = '0';
      memcpy(buffer + k, digits, (size_t)p);
      k += p;
    }
  } else {
    k += PutExponentForm(buffer + k, digits, p, e);
  }
  buffer[k] = 0;
  return k;
}

static bool IsEscapeKept(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || strchr("@*_+-./", b);
}

JsString Js_EscapeText(const uint8_t* bytes, int32_t length, int32_t charset) {
  JsString s = Js_NewString(nullptr, 0);
  if (!s) return 0;
  JsStringBuilder b;
  Js_BeginStringEdit(s, &b);
  int32_t at = 0;
  bool ok = true;
  while (ok && at < length) {
    int32_t n = Js_CharLength(bytes + at, length - at, charset);
    if (n < 1) n = 1;
    if (n > length - at) n = length - at;
    if (n == 1 && bytes[at] < 128 && bytes[at] != 0 && IsEscapeKept(bytes[at])) {
      ok = Js_BuildAppendByte(s, &b, bytes[at]);
    } else {
      uint8_t ucs[32];
      int32_t need = Js_ConvertText(nullptr, bytes + at, n, JS_CHARSET_UCS2_BE, charset);
      int32_t got = (need > 0 && need <= (int32_t)sizeof ucs)
                        ? Js_ConvertText(ucs, bytes + at, n, JS_CHARSET_UCS2_BE, charset)
                        : 0;
      if (got == 2 && ucs[0] == 0) {
        ok = Js_BuildAppendByte(s, &b, '%') && Js_BuildAppendHexByte(s, &b, ucs[1]);
      } else {
        for (int32_t i = 0; ok && i + 1 < got; i += 2)
          ok = Js_BuildAppendCStr(s, &b, "%u") && Js_BuildAppendHexByte(s, &b, ucs[i]) &&
               Js_BuildAppendHexByte(s, &b, ucs[i + 1]);
      }
    }
    at += n;
  }
  Js_EndStringEdit(s, &b);
  if (!ok) {
    Js_AddStringRef(s, -1);
    return 0;
  }
  return s;
}

static int32_t HexDigits(const uint8_t* p, int32_t count) {
  int32_t v = 0;
  for (int32_t i = 0; i < count; i++) {
    int32_t d = Str_DigitValue(p[i]);
    if (d < 0 || d > 15) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Appends the UCS-2 code converted into the charset; a code the charset lacks adds nothing.
static bool AppendCode(JsString s, JsStringBuilder* b, int32_t code, int32_t charset) {
  uint8_t ucs[2] = {(uint8_t)(code >> 8), (uint8_t)code};
  uint8_t out[16];
  int32_t need = Js_ConvertText(nullptr, ucs, 2, charset, JS_CHARSET_UCS2_BE);
  if (need <= 0 || need > (int32_t)sizeof out) return true;
  int32_t got = Js_ConvertText(out, ucs, 2, charset, JS_CHARSET_UCS2_BE);
  return got <= 0 || Js_BuildAppendBytes(s, b, out, got);
}

JsString Js_UnescapeText(const uint8_t* bytes, int32_t length, int32_t charset) {
  JsString s = Js_NewString(nullptr, 0);
  if (!s) return 0;
  JsStringBuilder b;
  Js_BeginStringEdit(s, &b);
  int32_t at = 0;
  bool ok = true;
  while (ok && at < length) {
    int32_t n = Js_CharLength(bytes + at, length - at, charset);
    if (n == 0) break;
    if (n < 0) n = 1;
    if (n > length - at) n = length - at;
    int32_t left = length - at - 1;
    if (n == 1 && bytes[at] == '%') {
      int32_t code;
      if (left >= 5 && bytes[at + 1] == 'u' && (code = HexDigits(bytes + at + 2, 4)) >= 0) {
        ok = AppendCode(s, &b, code, charset);
        at += 6;
        continue;
      }
      if (left >= 2 && (code = HexDigits(bytes + at + 1, 2)) >= 0) {
        ok = AppendCode(s, &b, code, charset);
        at += 3;
        continue;
      }
    }
    ok = Js_BuildAppendBytes(s, &b, bytes + at, n);
    at += n;
  }
  Js_EndStringEdit(s, &b);
  if (!ok) {
    Js_AddStringRef(s, -1);
    return 0;
  }
  return s;
}
