// The 2 x 3 transform of the canvas: x' = m0*x + m1*y + m2, y' = m3*x + m4*y + m5, every word a
// Fixed16 (the translation words too: a Fixed24 translation shifted left by 8).
#pragma once

#include <cstdint>

#include "graphics/fx_math.h"

struct FxMatrix {
  Fixed16 m0;
  Fixed16 m1;
  Fixed16 m2;
  Fixed16 m3;
  Fixed16 m4;
  Fixed16 m5;
};

void Fx_MatrixIdentity(FxMatrix* out);
// Six Fixed24 values in the order of the matrix words (the canvas's a, c, e, b, d, f).
void Fx_MatrixSet(FxMatrix* out, Fixed24 a, Fixed24 c, Fixed24 e, Fixed24 b, Fixed24 d, Fixed24 f);
void Fx_MatrixTranslation(FxMatrix* out, Fixed24 tx, Fixed24 ty);
void Fx_MatrixScaling(FxMatrix* out, Fixed24 sx, Fixed24 sy);
void Fx_MatrixRotation(FxMatrix* out, Fixed24 angle);
// out = a * b; out may be a or b.
void Fx_MatrixMultiply(FxMatrix* out, const FxMatrix* a, const FxMatrix* b);
// How much user-space lengths grow in device space, as a Fixed24.
Fixed24 Fx_MatrixScaleFactor(const FxMatrix* m);
// Maps n points; dst may be src. Exact mode forms each product with Fx_Mul24, fast mode as a
// 32-bit product divided by 256.
void Fx_TransformPoints(const FxMatrix* m, const FxPoint* src, FxPoint* dst, int32_t n, int32_t exact);
// Maps the two device points p[0], p[1] back through m into out {q0.x, q0.y, q1.x, q1.y}; 0, or
// -8 for a singular matrix (out untouched).
int32_t Fx_InverseMapPoints(const FxMatrix* m, const FxPoint* p, Fixed24* out, int32_t withTranslation);
