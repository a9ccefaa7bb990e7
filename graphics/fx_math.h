// Fixed-point numbers of the canvas and its vector rasteriser.
//
// Fixed24 is a signed 24.8 number (256 = 1.0) for coordinates, widths, radii and angles (degrees
// times 256); Fixed16 is a signed 16.16 number (65536 = 1.0) for matrix words, sines and offsets.
// Doubles from scripts are converted once, at the canvas methods; below them every step is integer
// and rounds exactly as written here, since the scan converter's results depend on each bit.
// Sums and products wrap in 32 bits (they are formed in uint32_t). Nothing here allocates.
#pragma once

#include <cstdint>

#include "graphics/rect.h"

using Fixed24 = int32_t;
using Fixed16 = int32_t;

constexpr Fixed24 FX24_ONE = 256;
constexpr Fixed16 FX16_ONE = 65536;
constexpr Fixed24 FX_FULL_TURN = 92160;
constexpr Fixed24 FX_HALF_TURN = 46080;
constexpr Fixed24 FX_QUARTER_TURN = 23040;
constexpr int32_t FX_SQRT_TOLERANCE = 4;
// The result of a quotient whose divisor is 0: the largest magnitude, with the dividend's sign.
constexpr int32_t FX_SATURATED = 0x7FFFFFFF;

struct FxPoint {
  Fixed24 x;
  Fixed24 y;
};

// A 64-bit intermediate as {high word, low word}.
struct FxWide {
  uint32_t high;
  uint32_t low;
};

// Wrapping 32-bit helpers: signed overflow is formed in unsigned arithmetic.
inline int32_t Fx_WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Fx_WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Fx_WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t Fx_WrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
inline int32_t Fx_Shl(int32_t a, int32_t n) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) << n);
}
inline uint32_t Fx_Magnitude(int32_t a) {
  return a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
}
// Signed division truncating toward zero; the one quotient C++ leaves undefined (-2^31 / -1)
// wraps to -2^31 as the device's 32-bit division does.
inline int32_t Fx_DivTrunc(int32_t a, int32_t b) {
  if (b == -1) return Fx_WrapNeg(a);
  return a / b;
}

// Conversions at the script boundary. Finite values outside the format saturate to its range and
// NaN gives 0; callers refuse non-finite arguments before they get here.
Fixed24 Fx_DoubleToFixed24(double v);
Fixed16 Fx_DoubleToFixed16(double v);
Fixed24 Fx_RadiansToFixed24(double radians);
double Fx_Fixed24ToDouble(Fixed24 v);
inline Fixed16 Fx_Fixed24ToFixed16(Fixed24 v) { return Fx_Shl(v, 8); }
inline Fixed24 Fx_Fixed16ToFixed24(Fixed16 v) { return v / 256; }

// Products and quotients. The quotients saturate (with the dividend's sign, 0 for 0) on a divisor
// of 0.
Fixed24 Fx_Mul24(Fixed24 a, Fixed24 b);
Fixed16 Fx_Mul16(Fixed16 a, Fixed16 b);
Fixed24 Fx_Div24(Fixed24 a, Fixed24 b);
Fixed16 Fx_Div16(Fixed16 a, Fixed16 b);
// Square root of a Fixed24; a negative input gives 0.
Fixed24 Fx_Sqrt24(Fixed24 v, int32_t tolerance);
// The table entry i = floor(sqrt(i * 256)) for i in 0 .. 512.
int32_t Fx_SqrtTableEntry(int32_t i);

// (a * b) / c with a 64-bit product, truncated toward zero (approximate for |c| > 65535).
int32_t Fx_MulDiv(int32_t a, int32_t b, int32_t c);
FxWide Fx_MulDiv64(int32_t a, int32_t b, int32_t c);
FxWide Fx_MulU32(uint32_t a, uint32_t b);
FxWide Fx_MulS64(int32_t a, int32_t b);
FxWide Fx_Add64(FxWide a, FxWide b);
FxWide Fx_Neg64(FxWide a);
// Logical shift of the pair: right by n for n > 0, left by -n for n < 0.
FxWide Fx_Shift64(FxWide a, int32_t n);
// Long division of the pair by a divisor of at most 0xFFFF, one 16-bit digit at a time.
FxWide Fx_ShiftDivU64(FxWide dividend, uint32_t divisor);
// Unsigned division: the divisor and the dividend are halved together while the divisor exceeds
// 0xFFFF, then the digits are divided.
FxWide Fx_DivU64(FxWide dividend, uint32_t divisor);
// Signed division of a signed pair, truncating toward zero.
FxWide Fx_DivS64(FxWide dividend, int32_t divisor);

int32_t Fx_NearlyEqual(int32_t a, int32_t b, int32_t tolerance);
int32_t Fx_MergeResult(int32_t first, int32_t second);

// Fixed16 sine and cosine of a Fixed24 angle in degrees, by 22 CORDIC steps.
void Fx_SinCos(Fixed24 angle, Fixed16* sine, Fixed16* cosine);
// The CORDIC table: the arc tangent of 2^-i in degrees times 65536, truncated; i in 0 .. 21.
int32_t Fx_AtanEntry(int32_t i);
constexpr int32_t FX_CORDIC_STEPS = 22;

// Vectors.
FxPoint Fx_VecAdd(FxPoint a, FxPoint b);
FxPoint Fx_VecSub(FxPoint a, FxPoint b);
FxPoint Fx_VecNeg(FxPoint a);
FxPoint Fx_Reflect(FxPoint a, FxPoint b);
FxPoint Fx_VecPerp(FxPoint v);
FxPoint Fx_VecScale(FxPoint v, Fixed24 s);
Fixed24 Fx_VecDot(FxPoint a, FxPoint b);
Fixed24 Fx_VecLengthSq(FxPoint v);
Fixed24 Fx_VecLength(FxPoint v);
Fixed24 Fx_Distance(FxPoint a, FxPoint b);
int32_t Fx_VecRescale(FxPoint* v, int32_t min, int32_t max);
// Length 256 within rounding; a zero vector stays (0, 0).
FxPoint Fx_VecNormalize(FxPoint v);
FxPoint Fx_UnitNormal(FxPoint a, FxPoint b);
FxPoint Fx_VecRotate(FxPoint v, Fixed24 angle);
inline int32_t Fx_PointEqual(FxPoint a, FxPoint b) { return a.x == b.x && a.y == b.y; }

// Rectangles: Fixed24 rects to pixel Rects (floor of the near edges, ceiling of the far ones).
void Fx_SetRect4(Rect* out, int32_t x, int32_t y, int32_t w, int32_t h);
void Fx_RectToPixels(const Rect* fixedRect, Rect* out);
void Fx_RectToPixels4(Rect* out, Fixed24 x, Fixed24 y, Fixed24 w, Fixed24 h);
int32_t Fx_RectOverlap(const Rect* a, const Rect* b, Rect* out);
