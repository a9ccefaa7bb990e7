/*
 * Builds, combines and applies 2 x 3 canvas matrices in integer arithmetic. The builders widen
 * Fixed24 arguments to Fixed16 words, while point mapping and the scale factor first divide the
 * words by 256, dropping their low 8 bits. The inverse mapping solves the equations on each call
 * and keeps no inverse matrix.
 */
#include "graphics/fx_matrix.h"

void Fx_MatrixIdentity(FxMatrix* out) { *out = FxMatrix{FX16_ONE, 0, 0, 0, FX16_ONE, 0}; }

void Fx_MatrixSet(FxMatrix* out, Fixed24 a, Fixed24 c, Fixed24 e, Fixed24 b, Fixed24 d, Fixed24 f) {
  *out = FxMatrix{Fx_Shl(a, 8), Fx_Shl(c, 8), Fx_Shl(e, 8), Fx_Shl(b, 8), Fx_Shl(d, 8), Fx_Shl(f, 8)};
}

void Fx_MatrixTranslation(FxMatrix* out, Fixed24 tx, Fixed24 ty) {
  *out = FxMatrix{FX16_ONE, 0, Fx_Shl(tx, 8), 0, FX16_ONE, Fx_Shl(ty, 8)};
}

void Fx_MatrixScaling(FxMatrix* out, Fixed24 sx, Fixed24 sy) {
  *out = FxMatrix{Fx_Shl(sx, 8), 0, 0, 0, Fx_Shl(sy, 8), 0};
}

void Fx_MatrixRotation(FxMatrix* out, Fixed24 angle) {
  Fixed16 s, c;
  Fx_SinCos(angle, &s, &c);
  *out = FxMatrix{c, Fx_WrapNeg(s), 0, s, c, 0};
}

void Fx_MatrixMultiply(FxMatrix* out, const FxMatrix* a, const FxMatrix* b) {
  // The product is finished in a local before the store, so out can alias an operand. The FX16_ONE
  // terms stand for the implied bottom row 0, 0, 1.
  const FxMatrix r{
      Fx_WrapAdd(Fx_Mul16(a->m0, b->m0), Fx_Mul16(a->m1, b->m3)),
      Fx_WrapAdd(Fx_Mul16(a->m0, b->m1), Fx_Mul16(a->m1, b->m4)),
      Fx_WrapAdd(Fx_WrapAdd(Fx_Mul16(a->m0, b->m2), Fx_Mul16(a->m1, b->m5)), Fx_Mul16(a->m2, FX16_ONE)),
      Fx_WrapAdd(Fx_Mul16(a->m3, b->m0), Fx_Mul16(a->m4, b->m3)),
      Fx_WrapAdd(Fx_Mul16(a->m3, b->m1), Fx_Mul16(a->m4, b->m4)),
      Fx_WrapAdd(Fx_WrapAdd(Fx_Mul16(a->m3, b->m2), Fx_Mul16(a->m4, b->m5)), Fx_Mul16(a->m5, FX16_ONE)),
  };
  *out = r;
}

// Takes the largest magnitude among the four linear words, ignoring translation: scaling by 2 and
// 3 gives 768.
Fixed24 Fx_MatrixScaleFactor(const FxMatrix* m) {
  const int32_t words[4] = {m->m0, m->m1, m->m3, m->m4};
  int32_t best = 0;
  for (int32_t w : words) {
    const int32_t v = static_cast<int32_t>(Fx_Magnitude(w / 256));
    if (v > best) best = v;
  }
  return best;
}

void Fx_TransformPoints(const FxMatrix* m, const FxPoint* src, FxPoint* dst, int32_t n, int32_t exact) {
  const int32_t a = m->m0 / 256, b = m->m1 / 256, c = m->m2 / 256;
  const int32_t d = m->m3 / 256, e = m->m4 / 256, f = m->m5 / 256;
  for (int32_t i = 0; i < n; ++i) {
    // Both coordinates are read before either is written, which lets dst be src.
    const int32_t x = src[i].x, y = src[i].y;
    if (exact) {
      dst[i].x = Fx_WrapAdd(Fx_WrapAdd(Fx_Mul24(a, x), Fx_Mul24(b, y)), c);
      dst[i].y = Fx_WrapAdd(Fx_WrapAdd(Fx_Mul24(d, x), Fx_Mul24(e, y)), f);
    } else {
      // Each product has to fit 32 bits: with a = 256, an x of 8388608 already overflows.
      dst[i].x = Fx_WrapAdd(Fx_WrapAdd(Fx_WrapMul(a, x) / 256, Fx_WrapMul(b, y) / 256), c);
      dst[i].y = Fx_WrapAdd(Fx_WrapAdd(Fx_WrapMul(d, x) / 256, Fx_WrapMul(e, y) / 256), f);
    }
  }
}

// Gauss-Jordan elimination on three rows; columns 3 and 4 carry the two points. Without
// translation, they map back as plain vectors.
int32_t Fx_InverseMapPoints(const FxMatrix* m, const FxPoint* p, Fixed24* out, int32_t withTranslation) {
  int32_t rows[3][5] = {
      {m->m0 / 256, m->m1 / 256, withTranslation ? m->m2 / 256 : 0, p[0].x, p[1].x},
      {m->m3 / 256, m->m4 / 256, withTranslation ? m->m5 / 256 : 0, p[0].y, p[1].y},
      {0, 0, 256, 256, 256},
  };
  for (int32_t c = 0; c < 3; ++c) {
    // A zero diagonal, as in a quarter turn, needs a row swap.
    int32_t pivotRow = c;
    while (pivotRow < 3 && rows[pivotRow][c] == 0) ++pivotRow;
    if (pivotRow == 3) return -8;
    if (pivotRow != c) {
      for (int32_t j = 0; j < 5; ++j) {
        const int32_t t = rows[c][j];
        rows[c][j] = rows[pivotRow][j];
        rows[pivotRow][j] = t;
      }
    }
    // Kept in a local because normalising the row overwrites rows[c][c] while later columns still
    // need the old value.
    const int32_t pivot = rows[c][c];
    for (int32_t k = 0; k < 3; ++k) {
      if (k == c || rows[k][c] == 0) continue;
      const int32_t f = Fx_DivTrunc(Fx_Shl(rows[k][c], 8), pivot);
      for (int32_t j = 0; j < 5; ++j) rows[k][j] = Fx_WrapSub(rows[k][j], Fx_WrapMul(rows[c][j], f) / 256);
    }
    for (int32_t j = 0; j < 5; ++j) rows[c][j] = Fx_DivTrunc(Fx_Shl(rows[c][j], 8), pivot);
  }
  // The left columns are now reduced, so column 3 holds the first point: at scale 2, 512 becomes
  // 256.
  out[0] = rows[0][3];
  out[1] = rows[1][3];
  out[2] = rows[0][4];
  out[3] = rows[1][4];
  return 0;
}
