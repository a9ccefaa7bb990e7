/*
 * Carries out the integer arithmetic for 24.8 and 16.16 numbers and builds square roots, sines,
 * vectors and pixel rectangles on it. Doubles enter through saturating conversions; the multiply
 * and divide functions then work on unsigned magnitudes and restore the sign last, so they
 * truncate toward zero. Vector length and normalisation first scale the components so that their
 * squares fit, then take the root. The functions on high and low word pairs carry the 64-bit
 * product behind Fx_MulDiv. The shared data is constant, so calls need no set order.
 */
#include "graphics/fx_math.h"

#include <cmath>

namespace {

int32_t SaturateToWord(double scaled) {
  // NaN fails both range comparisons below, so it must be caught first; casting it, or a value out
  // of range, to an integer is undefined.
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(scaled);  // truncates toward zero
}

// A quotient's magnitude with the sign applied: negated when exactly one operand was negative.
int32_t Signed(uint32_t magnitude, int32_t a, int32_t b) {
  return static_cast<int32_t>((a < 0) != (b < 0) ? 0u - magnitude : magnitude);
}

// The negative limit is -2147483647, not INT32_MIN, so both limits have the same magnitude.
int32_t SaturatedQuotient(int32_t dividend) {
  return dividend > 0 ? FX_SATURATED : dividend < 0 ? -FX_SATURATED : 0;
}

constexpr int32_t IntSqrt(int32_t v) {
  int32_t r = 0;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// Entry i is the 24.8 root of the 24.8 value i, since sqrt(i / 256) * 256 = sqrt(i * 256). Entry
// 256 is 256 (1.0) and entry 512 is 362, so int16_t is wide enough.
struct SqrtTable {
  int16_t entry[513];
  constexpr SqrtTable() : entry() {
    for (int32_t i = 0; i <= 512; ++i) entry[i] = static_cast<int16_t>(IntSqrt(i * 256));
  }
};
constexpr SqrtTable SQRT_TABLE;

// atan(2^-i) in degrees times 65536, truncated.
constexpr int32_t ATAN_TABLE[FX_CORDIC_STEPS] = {
    2949120, 1740967, 919879, 466945, 234378, 117303, 58666, 29334, 14667, 7333, 3666,
    1833,    916,     458,    229,    114,    57,     28,    14,    7,     3,    1};
// The CORDIC gain 0.6072529 in 8.24.
constexpr int32_t CORDIC_GAIN = 0x9B74ED;

}  // namespace

Fixed24 Fx_DoubleToFixed24(double v) { return SaturateToWord(v * 256.0); }
Fixed16 Fx_DoubleToFixed16(double v) { return SaturateToWord(v * 65536.0); }
Fixed24 Fx_RadiansToFixed24(double radians) { return SaturateToWord(radians * 57.29577951308232 * 256.0); }
double Fx_Fixed24ToDouble(Fixed24 v) { return v * 0.00390625; }

Fixed24 Fx_Mul24(Fixed24 a, Fixed24 b) {
  const uint32_t ua = Fx_Magnitude(a), ub = Fx_Magnitude(b);
  const uint32_t bl = ub & 0xFFFF;
  // Splitting into 16-bit halves gives the low 32 bits of (ua * ub) >> 8 without a 64-bit product.
  // Only the low-by-low term has fraction bits to drop. For 1.5 * 2.0, 384 * 512 = 196608, and >>
  // 8 gives 768, which is 3.0.
  const uint32_t r = ((ua * (ub >> 16)) << 8) + ((bl * (ua >> 16)) << 8) + ((bl * (ua & 0xFFFF)) >> 8);
  return Signed(r, a, b);
}

Fixed16 Fx_Mul16(Fixed16 a, Fixed16 b) {
  const uint32_t ua = Fx_Magnitude(a), ub = Fx_Magnitude(b);
  const uint32_t bl = ub & 0xFFFF;
  // The cross terms already carry a weight of 2^16, which cancels the 16.16 shift, so only the
  // low-by-low term is shifted.
  const uint32_t r = ua * (ub >> 16) + bl * (ua >> 16) + ((bl * (ua & 0xFFFF)) >> 16);
  return Signed(r, a, b);
}

namespace {

// (|a| << shift) / |b| with the sign applied. Up to the threshold the quotient is exact, formed in
// two divisions of the dividend's high and low parts; above it the divisor's low shift bits are
// dropped: |a| / (|b| >> shift).
int32_t ScaledQuotient(int32_t a, int32_t b, int32_t shift, uint32_t threshold) {
  if (b == 0) return SaturatedQuotient(a);
  const uint32_t ua = Fx_Magnitude(a), ub = Fx_Magnitude(b);
  uint32_t r;
  if (ub <= threshold) {
    // The high part is divided unshifted and its remainder joins the low part, so no bits are lost
    // to the shift. Fx_Div24(768, 512) has no high part: (768 << 8) / 512 = 384, which is 1.5.
    const uint32_t high = ua & ~threshold;
    const uint32_t q1 = high / ub, r1 = high % ub;
    // The low part plus the remainder can pass 16 bits for the 16.16 quotient, so the shifted
    // partial dividend is formed in 64 bits; in 32 bits it would lose its top bit and the
    // quotient with it.
    const uint64_t partial = static_cast<uint64_t>((ua & threshold) + r1) << shift;
    r = static_cast<uint32_t>(partial / ub) + (q1 << shift);
  } else {
    // The divisor is above the threshold here, so it stays nonzero after the shift.
    r = ua / (ub >> shift);
  }
  return Signed(r, a, b);
}

}  // namespace

Fixed24 Fx_Div24(Fixed24 a, Fixed24 b) { return ScaledQuotient(a, b, 8, 0xFFFFF); }
Fixed16 Fx_Div16(Fixed16 a, Fixed16 b) { return ScaledQuotient(a, b, 16, 0xFFFF); }

int32_t Fx_SqrtTableEntry(int32_t i) { return SQRT_TABLE.entry[i]; }

Fixed24 Fx_Sqrt24(Fixed24 v, int32_t tolerance) {
  if (v <= 0) return 0;
  // Values up to 2.0 come straight from the table, and the tolerance plays no part.
  if (v <= 512) return SQRT_TABLE.entry[v];
  int32_t x = v;
  int32_t best = 0x7FFFFFFF;
  for (;;) {
    // Newton's step: the quotient and x lie on either side of the root and their mean becomes the
    // next x. The short form is used only while v << 8 fits in 31 bits. For v = 1024 (4.0), x runs
    // 1024, 640, 524, 512, which is 2.0.
    const int32_t q = (v > -8388607 && v < 8388607) ? (v << 8) / x : Fx_Div24(v, x);
    // The mean is formed in 64 bits: for v within 256 of 2^31 the 32-bit sum would wrap negative.
    x = static_cast<int32_t>((static_cast<int64_t>(q) + x) / 2);
    if (x == 0) break;
    const int64_t diff = static_cast<int64_t>(q) - x;
    const int64_t d = diff < 0 ? -diff : diff;
    // Stops when the gap is within tolerance or no longer shrinks; without the second test,
    // rounding could keep the loop going forever at a small tolerance.
    if (d >= best || d <= tolerance) break;
    best = static_cast<int32_t>(d);
  }
  return x;
}

FxWide Fx_MulU32(uint32_t a, uint32_t b) {
  const uint64_t p = static_cast<uint64_t>(a) * b;
  return FxWide{static_cast<uint32_t>(p >> 32), static_cast<uint32_t>(p)};
}

FxWide Fx_Add64(FxWide a, FxWide b) {
  const uint32_t low = a.low + b.low;
  // An unsigned sum is smaller than its operand exactly when it wrapped, which is the carry into
  // the high word.
  return FxWide{a.high + b.high + (low < a.low ? 1u : 0u), low};
}

FxWide Fx_Neg64(FxWide a) {
  const FxWide inverted{~a.high, ~a.low};
  return Fx_Add64(inverted, FxWide{0, 1});
}

FxWide Fx_MulS64(int32_t a, int32_t b) {
  const FxWide magnitude = Fx_MulU32(Fx_Magnitude(a), Fx_Magnitude(b));
  return (a < 0) != (b < 0) ? Fx_Neg64(magnitude) : magnitude;
}

FxWide Fx_Shift64(FxWide a, int32_t n) {
  uint64_t v = (static_cast<uint64_t>(a.high) << 32) | a.low;
  // Shifting a 64-bit value by 64 or more is undefined, so those counts give 0 here; this also
  // keeps -n below from overflowing.
  if (n >= 64 || n <= -64) v = 0;
  else if (n > 0) v >>= n;
  else if (n < 0) v <<= -n;
  return FxWide{static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)};
}

// The divisor must be nonzero. Each remainder is below the divisor, so each quotient digit fits in
// 16 bits and the digits pack without overlap. {1, 0} / 2 gives {0, 0x80000000}.
FxWide Fx_ShiftDivU64(FxWide dividend, uint32_t divisor) {
  const uint32_t digits[4] = {dividend.high >> 16, dividend.high & 0xFFFF, dividend.low >> 16,
                              dividend.low & 0xFFFF};
  uint32_t q[4];
  uint32_t rem = 0;
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t cur = (rem << 16) | digits[i];  // rem < divisor <= 0xFFFF: fits
    q[i] = cur / divisor;
    rem = cur % divisor;
  }
  return FxWide{(q[0] << 16) | q[1], (q[2] << 16) | q[3]};
}

FxWide Fx_DivU64(FxWide dividend, uint32_t divisor) {
  while (divisor > 0xFFFF) {
    divisor >>= 1;
    dividend = Fx_Shift64(dividend, 1);
  }
  return Fx_ShiftDivU64(dividend, divisor);
}

// Neither this nor Fx_DivU64 tests for a zero divisor; Fx_MulDiv64 handles that case before
// calling.
FxWide Fx_DivS64(FxWide dividend, int32_t divisor) {
  const bool negative = static_cast<int32_t>(dividend.high) < 0;
  const FxWide magnitude = negative ? Fx_Neg64(dividend) : dividend;
  const FxWide q = Fx_DivU64(magnitude, Fx_Magnitude(divisor));
  return negative != (divisor < 0) ? Fx_Neg64(q) : q;
}

FxWide Fx_MulDiv64(int32_t a, int32_t b, int32_t c) {
  const FxWide product = Fx_MulS64(a, b);
  if (c == 0) {
    // No quotient: the largest magnitude with the product's sign.
    const bool negative = static_cast<int32_t>(product.high) < 0;
    if (product.high == 0 && product.low == 0) return FxWide{0, 0};
    // The negative pair is -2147483647 in 64 bits, so the low word that Fx_MulDiv keeps equals
    // -FX_SATURATED.
    return negative ? FxWide{0xFFFFFFFF, 0x80000001} : FxWide{0, 0x7FFFFFFF};
  }
  return Fx_DivS64(product, c);
}

// Only the low word is kept, so a quotient beyond 32 bits wraps; saturation happens only for c ==
// 0.
int32_t Fx_MulDiv(int32_t a, int32_t b, int32_t c) {
  return static_cast<int32_t>(Fx_MulDiv64(a, b, c).low);
}

// Both bounds are strict: a difference equal to the tolerance fails, and a tolerance of 0 rejects
// even equal values. The 64-bit difference cannot wrap.
int32_t Fx_NearlyEqual(int32_t a, int32_t b, int32_t tolerance) {
  const int64_t d = static_cast<int64_t>(a) - b;
  return (-tolerance < d && d < tolerance) ? 1 : 0;
}

// Ranks the codes 0, -3, -2, then all others, and keeps the higher; between two of the others the
// first wins. Merging -3 with -2 in either order gives -2.
int32_t Fx_MergeResult(int32_t first, int32_t second) {
  if (first == -3) return second == 0 ? -3 : second;
  if (first == -2) return (second == 0 || second == -3) ? -2 : second;
  if (first != 0) return first;
  return second;
}

int32_t Fx_AtanEntry(int32_t i) { return ATAN_TABLE[i]; }

void Fx_SinCos(Fixed24 angle, Fixed16* sine, Fixed16* cosine) {
  // Folds the angle into the first quarter turn and remembers the signs. 210 degrees (53760)
  // becomes 38400 with a negative sine, then 7680 (30 degrees) with a negative cosine.
  int32_t r = angle - (angle / FX_FULL_TURN) * FX_FULL_TURN;
  if (r < 0) r += FX_FULL_TURN;
  int32_t sinSign = 1, cosSign = 1;
  if (r > FX_HALF_TURN) {
    r = FX_FULL_TURN - r;
    sinSign = -1;
  }
  if (r > FX_QUARTER_TURN) {
    r = FX_HALF_TURN - r;
    cosSign = -1;
  }
  const int32_t target = r << 8;
  // Starting at the gain rather than 1.0 cancels the stretch of the rotations. Every step must
  // turn one way or the other, even once the target is met, because the gain assumes all of them.
  int32_t x = CORDIC_GAIN, y = 0, acc = 0;
  for (int32_t i = 0; i < FX_CORDIC_STEPS; ++i) {
    // Both terms are taken before x or y changes, as the rotation needs the old pair.
    const int32_t dx = y >> i, dy = x >> i;
    if (target > acc) {
      x -= dx;
      y += dy;
      acc += ATAN_TABLE[i];
    } else {
      x += dx;
      y -= dy;
      acc -= ATAN_TABLE[i];
    }
  }
  *sine = (y * sinSign) / 256;
  *cosine = (x * cosSign) / 256;
}

FxPoint Fx_VecAdd(FxPoint a, FxPoint b) { return FxPoint{Fx_WrapAdd(a.x, b.x), Fx_WrapAdd(a.y, b.y)}; }
FxPoint Fx_VecSub(FxPoint a, FxPoint b) { return FxPoint{Fx_WrapSub(a.x, b.x), Fx_WrapSub(a.y, b.y)}; }
FxPoint Fx_VecNeg(FxPoint a) { return FxPoint{Fx_WrapNeg(a.x), Fx_WrapNeg(a.y)}; }
// Gives 2a - b, the point b mirrored through a.
FxPoint Fx_Reflect(FxPoint a, FxPoint b) {
  return FxPoint{Fx_WrapSub(Fx_Shl(a.x, 1), b.x), Fx_WrapSub(Fx_Shl(a.y, 1), b.y)};
}
FxPoint Fx_VecPerp(FxPoint v) { return FxPoint{Fx_WrapNeg(v.y), v.x}; }

// The product is formed in 32 bits before the division, so it must stay within the int32_t range
// to be meaningful.
FxPoint Fx_VecScale(FxPoint v, Fixed24 s) {
  return FxPoint{Fx_WrapMul(v.x, s) / 256, Fx_WrapMul(v.y, s) / 256};
}

Fixed24 Fx_VecDot(FxPoint a, FxPoint b) {
  return Fx_WrapAdd(Fx_WrapMul(a.y, b.y) / 256, Fx_WrapMul(a.x, b.x) / 256);
}

Fixed24 Fx_VecLengthSq(FxPoint v) {
  auto square = [](int32_t c) { return (c >= -32766 && c <= 32766) ? (c * c) / 256 : Fx_Mul24(c, c); };
  return Fx_WrapAdd(square(v.x), square(v.y));
}

Fixed24 Fx_VecLength(FxPoint v) {
  int32_t x = v.x, y = v.y, count = 0;
  // Below 0x80000 each 24.8 square is under 2^30, so their sum stays positive. A component of
  // 0x100000 is halved twice, and the root is shifted back by 2.
  while (Fx_Magnitude(x) >= 0x80000 || Fx_Magnitude(y) >= 0x80000) {
    x >>= 1;
    y >>= 1;
    ++count;
  }
  if (count >= 32) return 0;
  return Fx_Shl(Fx_Sqrt24(Fx_WrapAdd(Fx_Mul24(x, x), Fx_Mul24(y, y)), FX_SQRT_TOLERANCE), count);
}

Fixed24 Fx_Distance(FxPoint a, FxPoint b) { return Fx_VecLength(Fx_VecSub(b, a)); }

// Halves until the larger magnitude is within max, or doubles until the sum of magnitudes reaches
// min. Returns the halvings as a positive count and the doublings as a negative one: (3, 1) with
// min 256 becomes (192, 64) and returns -6.
int32_t Fx_VecRescale(FxPoint* v, int32_t min, int32_t max) {
  uint32_t m = Fx_Magnitude(v->x) > Fx_Magnitude(v->y) ? Fx_Magnitude(v->x) : Fx_Magnitude(v->y);
  if (m > static_cast<uint32_t>(max)) {
    int32_t count = 0;
    while (m > static_cast<uint32_t>(max)) {
      v->x >>= 1;
      v->y >>= 1;
      m >>= 1;
      ++count;
    }
    return count;
  }
  uint32_t sum = Fx_Magnitude(v->x) + Fx_Magnitude(v->y);
  if (sum == 0 || sum >= static_cast<uint32_t>(min)) return 0;  // a zero vector cannot grow
  int32_t count = 0;
  while (sum < static_cast<uint32_t>(min)) {
    v->x = Fx_Shl(v->x, 1);
    v->y = Fx_Shl(v->y, 1);
    sum <<= 1;
    ++count;
  }
  return -count;
}

FxPoint Fx_VecNormalize(FxPoint v) {
  if (v.x == 0 && v.y == 0) return v;
  // Small vectors are enlarged first because their squares would truncate to 0. The scale cancels
  // in the final quotient, so the count is ignored. (3, 1) becomes (192, 64) with length 202,
  // giving (243, 81).
  Fx_VecRescale(&v, 256, 0x80000);
  Fixed24 len = Fx_Sqrt24(Fx_VecLengthSq(v), FX_SQRT_TOLERANCE);
  if (len == 0) {
    // Both components at 0x80000 make the squared length 2^31, which wraps; one more halving
    // keeps it in range.
    v.x >>= 1;
    v.y >>= 1;
    len = Fx_Sqrt24(Fx_VecLengthSq(v), FX_SQRT_TOLERANCE);
  }
  return FxPoint{Fx_Shl(v.x, 8) / len, Fx_Shl(v.y, 8) / len};
}

// Turns the direction from a to b the opposite way to Fx_VecPerp: from (0, 0) to (256, 0) gives
// (0, -256). Equal points give (0, 0).
FxPoint Fx_UnitNormal(FxPoint a, FxPoint b) {
  return Fx_VecNormalize(FxPoint{Fx_WrapSub(b.y, a.y), Fx_WrapSub(a.x, b.x)});
}

FxPoint Fx_VecRotate(FxPoint v, Fixed24 angle) {
  Fixed16 s, c;
  Fx_SinCos(angle, &s, &c);
  // Raised to 16.16 for Fx_Mul16, so coordinates of 32768.0 or more in magnitude wrap.
  const int32_t X = Fx_Shl(v.x, 8), Y = Fx_Shl(v.y, 8);
  return FxPoint{Fx_WrapAdd(Fx_Mul16(c, X), Fx_Mul16(-s, Y)) / 256,
                 Fx_WrapAdd(Fx_Mul16(s, X), Fx_Mul16(c, Y)) / 256};
}

void Fx_SetRect4(Rect* out, int32_t x, int32_t y, int32_t w, int32_t h) {
  out->x = x;
  out->y = y;
  out->width = w;
  out->height = h;
}

void Fx_RectToPixels4(Rect* out, Fixed24 x, Fixed24 y, Fixed24 w, Fixed24 h) {
  // Subtracting 1, flooring and adding 1 makes a ceiling: near 300 and extent 300 give 599 >> 8 =
  // 2, so the edge is 3. With extent 0, a near edge inside a pixel still covers that pixel.
  auto farEdge = [](int32_t near, int32_t extent) {
    const int32_t edge = Fx_WrapSub(Fx_WrapAdd(near, extent), 1);
    return edge == INT32_MIN ? -8388608 : (edge >> 8) + 1;
  };
  // The shift floors negative coordinates, where a division by 256 would round them toward zero.
  const int32_t left = x >> 8, top = y >> 8;
  const int32_t right = farEdge(x, w), bottom = farEdge(y, h);
  Fx_SetRect4(out, left, top, right - left, bottom - top);
}

void Fx_RectToPixels(const Rect* fixedRect, Rect* out) {
  Fx_RectToPixels4(out, fixedRect->x, fixedRect->y, fixedRect->width, fixedRect->height);
}

// Spans that only touch do not overlap: 0 to 10 and 10 to 20 give extent 0. out may be null, or
// either input, since it is written after all reads; it is filled even when the result is 0.
int32_t Fx_RectOverlap(const Rect* a, const Rect* b, Rect* out) {
  auto span = [](int32_t a0, int32_t aw, int32_t b0, int32_t bw, int32_t* start) {
    *start = a0 > b0 ? a0 : b0;
    const int32_t aEnd = Fx_WrapAdd(a0, aw), bEnd = Fx_WrapAdd(b0, bw);
    const int32_t extent = Fx_WrapSub(aEnd < bEnd ? aEnd : bEnd, *start);
    return extent > 0 ? extent : 0;
  };
  int32_t x, y;
  const int32_t w = span(a->x, a->width, b->x, b->width, &x);
  const int32_t h = span(a->y, a->height, b->y, b->height, &y);
  if (out) Fx_SetRect4(out, x, y, w, h);
  return (w != 0 && h != 0) ? 1 : 0;
}
