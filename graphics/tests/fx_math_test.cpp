#include "graphics/fx_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/fx_matrix.h"

namespace {

using i128 = __int128;

// The 32-bit word a wrapping computation leaves for an exact value.
int32_t Low32(i128 v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned __int128>(v))); }
i128 Abs(i128 v) { return v < 0 ? -v : v; }
i128 Low32u(i128 v) { return static_cast<uint32_t>(static_cast<unsigned __int128>(v)); }

std::string RunPython(const std::string& program) {
  const std::string command = "/usr/bin/python3 -c '" + program + "'";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << "python3 failed: " << program;
  return out;
}

TEST(FxMathTest, ExactValues) {
  EXPECT_EQ(Fx_Mul24(-1, 1), 0);
  EXPECT_EQ(Fx_Mul24(-256, 384), -384);
  EXPECT_EQ(Fx_Div24(256, 768), 85);
  EXPECT_EQ(Fx_Div24(-256, 768), -85);
  // The low half plus the first remainder passes 16 bits here; the quotient stays exact.
  EXPECT_EQ(Fx_Div16(0x1FFFF, 0xFFFF), 131073);
  EXPECT_EQ(Fx_Sqrt24(256, 4), 256);
  EXPECT_EQ(Fx_Sqrt24(512, 4), 362);
  EXPECT_EQ(Fx_Sqrt24(1024, 4), 512);
  EXPECT_EQ(Fx_SqrtTableEntry(1), 16);
  EXPECT_EQ(Fx_SqrtTableEntry(4), 32);
  EXPECT_EQ(Fx_MulDiv(1 << 20, 1 << 20, 1 << 20), 1 << 20);
  EXPECT_EQ(Fx_Fixed16ToFixed24(-1), 0);
  EXPECT_EQ(Fx_Fixed16ToFixed24(-257), -1);
  EXPECT_EQ(Fx_Fixed24ToFixed16(-3), -768);
}

TEST(FxMathTest, SinCosAtTheAxesAndKnownAngles) {
  struct Case {
    Fixed24 angle;
    Fixed16 sine, cosine;
  };
  const Case cases[] = {
      {0, 0, 65536},          {23040, 65536, 0},      {46080, 0, -65536}, {69120, -65536, 0},
      {-23040, -65536, 0},    {92160, 0, 65536},      {11520, 46340, 46340},
      {-92160 * 3, 0, 65536},
  };
  for (const Case& c : cases) {
    Fixed16 s, co;
    Fx_SinCos(c.angle, &s, &co);
    EXPECT_EQ(s, c.sine) << c.angle;
    EXPECT_EQ(co, c.cosine) << c.angle;
  }
  Fixed16 s, co;
  Fx_SinCos(30 * 256, &s, &co);
  EXPECT_EQ(s, 32767);
}

TEST(FxMathTest, CordicAgainstPython) {
  const std::string atan = RunPython(
      "import math\nprint(\" \".join(str(int(math.degrees(math.atan(2.0**-i))*65536)) for i in range(22)))");
  std::istringstream in(atan);
  for (int32_t i = 0; i < FX_CORDIC_STEPS; ++i) {
    int64_t v = -1;
    in >> v;
    EXPECT_EQ(Fx_AtanEntry(i), v) << i;
  }
  // A sweep over two turns either side, every 7.3 degrees or so.
  const std::string table = RunPython(
      "import math\nfor a in range(-184320, 184321, 1871):\n"
      " r = math.radians(a / 256.0)\n print(a, math.sin(r) * 65536, math.cos(r) * 65536)");
  std::istringstream rows(table);
  int32_t angle;
  double es, ec;
  int32_t seen = 0;
  while (rows >> angle >> es >> ec) {
    Fixed16 s, c;
    Fx_SinCos(angle, &s, &c);
    EXPECT_NEAR(s, es, 4.0) << angle;
    EXPECT_NEAR(c, ec, 4.0) << angle;
    ++seen;
  }
  EXPECT_GT(seen, 100);
}

// Random operands of every magnitude: a random bit length, then random bits.
int32_t RandomWord(std::mt19937_64& rng) {
  const int32_t bits = static_cast<int32_t>(rng() % 32);
  int32_t v = static_cast<int32_t>(rng() & ((uint64_t{1} << bits) - 1));
  if (rng() & 1) v = Fx_WrapNeg(v);
  if (rng() % 64 == 0) v = (rng() & 1) ? INT32_MIN : INT32_MAX;
  return v;
}

TEST(FxMathTest, AgainstExact128BitArithmetic) {
  std::mt19937_64 rng(31);
  for (int32_t iteration = 0; iteration < 200000; ++iteration) {
    const int32_t a = RandomWord(rng), b = RandomWord(rng), c = RandomWord(rng);
    const i128 ma = Abs(a), mb = Abs(b);
    const int sign = ((a < 0) != (b < 0)) ? -1 : 1;
    // Products: the magnitude shifted, the low 32 bits kept, the sign applied.
    ASSERT_EQ(Fx_Mul24(a, b), Low32(sign * Low32u(ma * mb >> 8))) << a << " " << b;
    ASSERT_EQ(Fx_Mul16(a, b), Low32(sign * Low32u(ma * mb >> 16))) << a << " " << b;
    if (b != 0) {
      // Below the threshold the quotient is exact; above it stays within what the dropped
      // divisor bits can move it.
      const i128 exact24 = (ma << 8) / mb;
      const int32_t q24 = Fx_Div24(a, b);
      if (mb <= 0xFFFFF) {
        ASSERT_EQ(q24, Low32(sign * Low32u(exact24))) << a << " " << b;
      } else {
        const i128 approx = Abs(q24);
        ASSERT_LE(Abs(approx - exact24), approx / (mb >> 8) + 2) << a << " " << b;
      }
      const i128 exact16 = (ma << 16) / mb;
      const int32_t q16 = Fx_Div16(a, b);
      if (mb <= 0xFFFF) {
        ASSERT_EQ(q16, Low32(sign * Low32u(exact16))) << a << " " << b;
      } else {
        const i128 approx = static_cast<uint32_t>(sign < 0 ? Fx_WrapNeg(q16) : q16);
        ASSERT_LE(Abs(approx - exact16), approx / (mb >> 16) + 2) << a << " " << b;
      }
    }
    // The 64-bit pieces are exact.
    const FxWide product = Fx_MulS64(a, b);
    const i128 p = static_cast<i128>(a) * b;
    ASSERT_EQ(static_cast<int64_t>((static_cast<uint64_t>(product.high) << 32) | product.low), static_cast<int64_t>(p));
    if (c != 0) {
      const i128 mc = Abs(c);
      const FxWide q = Fx_MulDiv64(a, b, c);
      const int64_t got = static_cast<int64_t>((static_cast<uint64_t>(q.high) << 32) | q.low);
      const i128 exact = p / c;  // truncates toward zero
      if (mc <= 0xFFFF) {
        ASSERT_EQ(got, static_cast<int64_t>(exact)) << a << " " << b << " " << c;
      } else {
        // k halvings drop k bits of the divisor and of the dividend.
        int32_t k = 0;
        for (i128 d = mc; d > 0xFFFF; d >>= 1) ++k;
        ASSERT_LE(Abs(static_cast<i128>(got) - exact), Abs(exact) / ((mc >> k) - 1) + 2) << a << " " << b << " " << c;
      }
      ASSERT_EQ(Fx_MulDiv(a, b, c), static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(got))));
    }
  }
}

TEST(FxMathTest, SqrtAgainstIntegerSquareRoot) {
  for (int32_t i = 0; i <= 512; ++i) {
    const int32_t r = Fx_SqrtTableEntry(i);
    EXPECT_TRUE(r * r <= i * 256 && (r + 1) * (r + 1) > i * 256) << i;
  }
  std::mt19937_64 rng(5);
  for (int32_t iteration = 0; iteration < 20000; ++iteration) {
    const int32_t v = static_cast<int32_t>(rng() % 0x7FFFFFFF) >> (rng() % 31);
    const double exact = std::sqrt(static_cast<double>(v) * 256.0);
    // Newton stops within the tolerance of 4; the halving mean adds a unit.
    ASSERT_NEAR(Fx_Sqrt24(v, 4), exact, 6.0) << v;
  }
  EXPECT_EQ(Fx_Sqrt24(INT32_MAX, 4), 741455);
}

TEST(FxMathTest, HostileOperands) {
  // Doubles: truncation toward zero, saturation outside the range, NaN to 0.
  EXPECT_EQ(Fx_DoubleToFixed24(0.999), 255);
  EXPECT_EQ(Fx_DoubleToFixed24(-0.5), -128);
  EXPECT_EQ(Fx_DoubleToFixed24(1e12), INT32_MAX);
  EXPECT_EQ(Fx_DoubleToFixed24(-1e12), INT32_MIN);
  EXPECT_EQ(Fx_DoubleToFixed24(INFINITY), INT32_MAX);
  EXPECT_EQ(Fx_DoubleToFixed24(-INFINITY), INT32_MIN);
  EXPECT_EQ(Fx_DoubleToFixed24(NAN), 0);
  EXPECT_EQ(Fx_DoubleToFixed16(1.5), 98304);
  EXPECT_EQ(Fx_DoubleToFixed16(NAN), 0);
  EXPECT_EQ(Fx_DoubleToFixed16(40000.0), INT32_MAX);
  EXPECT_EQ(Fx_RadiansToFixed24(M_PI / 2), 23040);
  EXPECT_EQ(Fx_RadiansToFixed24(NAN), 0);
  EXPECT_EQ(Fx_Fixed24ToDouble(-128), -0.5);
  // Zero divisors saturate with the dividend's sign; negative roots and zero vectors are harmless.
  EXPECT_EQ(Fx_Div24(5, 0), FX_SATURATED);
  EXPECT_EQ(Fx_Div24(-5, 0), -FX_SATURATED);
  EXPECT_EQ(Fx_Div16(0, 0), 0);
  EXPECT_EQ(Fx_Div16(-1, 0), -FX_SATURATED);
  EXPECT_EQ(Fx_MulDiv(3, -4, 0), -FX_SATURATED);
  EXPECT_EQ(Fx_MulDiv(0, 4, 0), 0);
  EXPECT_EQ(Fx_Sqrt24(-256, 4), 0);
  const FxPoint zero = Fx_VecNormalize(FxPoint{0, 0});
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.y, 0);
  // Wrapping sums and the division the hardware wraps.
  EXPECT_EQ(Fx_Mul24(INT32_MIN, INT32_MIN), 0);
  EXPECT_EQ(Fx_VecAdd(FxPoint{INT32_MAX, 0}, FxPoint{1, 0}).x, INT32_MIN);
  EXPECT_EQ(Fx_DivTrunc(INT32_MIN, -1), INT32_MIN);
  // Components both at the rescale limit square to 2^31, which must not reach a zero length.
  const FxPoint big = Fx_VecNormalize(FxPoint{0x80000, -0x80000});
  EXPECT_NEAR(big.x, 181, 1);
  EXPECT_NEAR(big.y, -181, 1);
}

TEST(FxMathTest, SmallHelpers) {
  EXPECT_EQ(Fx_NearlyEqual(10, 13, 4), 1);
  EXPECT_EQ(Fx_NearlyEqual(10, 14, 4), 0);
  EXPECT_EQ(Fx_NearlyEqual(14, 10, 4), 0);
  // first, second, merged
  const int32_t merges[][3] = {{-3, 0, -3}, {-3, -5, -5}, {-2, 0, -2}, {-2, -3, -2}, {-2, -6, -6},
                               {-6, -8, -6}, {0, -2, -2}, {0, 0, 0}};
  for (const auto& m : merges) EXPECT_EQ(Fx_MergeResult(m[0], m[1]), m[2]) << m[0] << " " << m[1];
}

TEST(FxMathTest, Vectors) {
  const FxPoint n = Fx_UnitNormal(FxPoint{0, 0}, FxPoint{2560, 0});
  EXPECT_EQ(n.x, 0);
  EXPECT_EQ(n.y, -256);
  const FxPoint r = Fx_VecRotate(FxPoint{256, 0}, 23040);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 256);
  EXPECT_EQ(Fx_VecDot(FxPoint{-1, 300}, FxPoint{255, 256}), 300 + 0);
  EXPECT_EQ(Fx_VecScale(FxPoint{-3, 1000}, 141).x, -1);
  EXPECT_EQ(Fx_VecLength(FxPoint{768, 1024}), 1280);
  EXPECT_EQ(Fx_VecLength(FxPoint{3 << 20, 4 << 20}), 5 << 20);
  EXPECT_EQ(Fx_Distance(FxPoint{256, 256}, FxPoint{1024, 1280}), 1280);
  FxPoint v{1, 1};
  EXPECT_EQ(Fx_VecRescale(&v, 256, 0x80000), -7);
  EXPECT_EQ(v.x, 128);
  FxPoint w{0x300000, 5};
  EXPECT_EQ(Fx_VecRescale(&w, 256, 0x80000), 3);
  EXPECT_EQ(w.x, 0x60000);
  EXPECT_EQ(Fx_Reflect(FxPoint{10, 10}, FxPoint{4, 12}).x, 16);
  EXPECT_EQ(Fx_VecPerp(FxPoint{3, 7}).x, -7);
  // Normalised vectors of every direction and size come out at length 256 within rounding.
  std::mt19937_64 rng(7);
  for (int32_t i = 0; i < 5000; ++i) {
    const FxPoint u{RandomWord(rng) / 2, RandomWord(rng) / 2};
    if (u.x == 0 && u.y == 0) continue;
    const FxPoint unit = Fx_VecNormalize(u);
    ASSERT_NEAR(std::hypot(unit.x, unit.y), 256.0, 3.0) << u.x << " " << u.y;
  }
}

TEST(FxMathTest, Matrices) {
  FxMatrix a, b, separate;
  Fx_MatrixSet(&a, 512, 256, 2560, -256, 768, 1280);
  Fx_MatrixRotation(&b, 11520);
  Fx_MatrixMultiply(&separate, &a, &b);
  FxMatrix inPlace = a;
  Fx_MatrixMultiply(&inPlace, &inPlace, &b);
  EXPECT_EQ(std::memcmp(&inPlace, &separate, sizeof separate), 0);
  FxMatrix second = b;
  Fx_MatrixMultiply(&second, &a, &second);
  EXPECT_EQ(std::memcmp(&second, &separate, sizeof separate), 0);
  EXPECT_EQ(a.m2, 2560 << 8);

  // The translation acts in the current user space: scale then translate moves by the scaled step.
  FxMatrix m, t;
  Fx_MatrixScaling(&m, 512, 768);
  Fx_MatrixTranslation(&t, 2560, 256);
  Fx_MatrixMultiply(&m, &m, &t);
  EXPECT_EQ(m.m2, 5120 << 8);
  EXPECT_EQ(m.m5, 768 << 8);
  EXPECT_EQ(Fx_MatrixScaleFactor(&m), 768);

  const FxPoint src[2] = {{256, 256}, {-1, 0}};
  FxPoint fast[2], exact[2];
  Fx_TransformPoints(&m, src, fast, 2, 0);
  Fx_TransformPoints(&m, src, exact, 2, 1);
  EXPECT_EQ(fast[0].x, 5120 + 512);
  EXPECT_EQ(fast[0].y, 768 + 768);
  EXPECT_EQ(fast[1].x, 5120 - 2);  // -512/256 exactly
  EXPECT_EQ(exact[1].x, 5120 - 2);
  FxMatrix r;
  Fx_MatrixRotation(&r, 11520);
  const FxPoint q[1] = {{-3, 0}};
  Fx_TransformPoints(&r, q, fast, 1, 0);
  Fx_TransformPoints(&r, q, exact, 1, 1);
  EXPECT_EQ(fast[0].x, (-3 * 181) / 256);  // 0: the 32-bit product truncated
  EXPECT_EQ(exact[0].x, Fx_Mul24(181, -3));

  // The inverse maps device points back; a singular matrix leaves the output alone.
  FxPoint device[2];
  const FxPoint user[2] = {{256, 512}, {1024, -256}};
  Fx_TransformPoints(&m, user, device, 2, 0);
  Fixed24 back[4] = {};
  ASSERT_EQ(Fx_InverseMapPoints(&m, device, back, 1), 0);
  EXPECT_NEAR(back[0], 256, 2);
  EXPECT_NEAR(back[1], 512, 2);
  EXPECT_NEAR(back[2], 1024, 2);
  EXPECT_NEAR(back[3], -256, 2);
  ASSERT_EQ(Fx_InverseMapPoints(&m, device, back, 0), 0);
  EXPECT_NEAR(back[0], 256 + 2560, 2);  // without the translation it stays in the device offset
  FxMatrix singular{0, 65536, 0, 0, 65536, 0};
  Fixed24 untouched[4] = {7, 7, 7, 7};
  EXPECT_EQ(Fx_InverseMapPoints(&singular, device, untouched, 1), -8);
  for (Fixed24 v : untouched) EXPECT_EQ(v, 7);
}

TEST(FxMathTest, Rectangles) {
  // fixed x, y, w, h; pixel x, y, w, h
  const int32_t cases[][8] = {
      {-1, -1, 2, 2, -1, -1, 2, 2},
      {256, 256, 256, 256, 1, 1, 1, 1},
      {0, 0, 257, 1, 0, 0, 2, 1},
      {-512, 128, 512, 0, -2, 0, 2, 1},  // a zero height off the grid still touches its row
  };
  for (const auto& c : cases) {
    Rect out;
    Fx_RectToPixels4(&out, c[0], c[1], c[2], c[3]);
    EXPECT_EQ(out.x, c[4]);
    EXPECT_EQ(out.y, c[5]);
    EXPECT_EQ(out.width, c[6]);
    EXPECT_EQ(out.height, c[7]);
  }
  Rect in, out;
  Fx_SetRect4(&in, INT32_MIN + 1, 0, 0, 256);
  Fx_RectToPixels(&in, &out);
  EXPECT_EQ(out.x + out.width, -8388608);

  Rect a, b, o;
  Fx_SetRect4(&a, 0, 0, 10, 10);
  Fx_SetRect4(&b, 5, 8, 10, 10);
  EXPECT_EQ(Fx_RectOverlap(&a, &b, &o), 1);
  EXPECT_EQ(o.x, 5);
  EXPECT_EQ(o.height, 2);
  Fx_SetRect4(&b, 10, 0, 5, 5);
  EXPECT_EQ(Fx_RectOverlap(&a, &b, &o), 0);
  EXPECT_EQ(o.x, 10);
  EXPECT_EQ(o.width, 0);
  EXPECT_EQ(o.height, 5);
  EXPECT_EQ(Fx_RectOverlap(&a, &b, nullptr), 0);
}

}  // namespace
