// Multi-precision arithmetic checked against a second computation of each result: Karatsuba against
// schoolbook products, squares against products, long division against q * m + r, the reduction
// table against long division, exponentiation with and without the table and, for small exponents,
// against repeated multiplication; byte import and export round trips.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "security/bignum.h"

namespace {

constexpr int32_t kMaxBytes = 128;  // numbers up to 1,024 bits

struct Num {
  explicit Num(int32_t words) : n(Bn_New(words)) {
    if (n == nullptr) std::abort();
  }
  ~Num() { Bn_Free(n); }
  Num(const Num&) = delete;
  Num& operator=(const Num&) = delete;
  BigNum* n;
};

void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "bignum: check at line %d failed\n", line);
  std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

// Reads a length byte and that many bytes of the input (fewer at its end).
const uint8_t* TakeBytes(const uint8_t** p, size_t* left, int32_t* length) {
  if (*left == 0) {
    *length = 0;
    return *p;
  }
  int32_t want = (**p) % (kMaxBytes + 1);
  ++*p;
  --*left;
  if (static_cast<size_t>(want) > *left) want = static_cast<int32_t>(*left);
  const uint8_t* bytes = *p;
  *p += want;
  *left -= static_cast<size_t>(want);
  *length = want;
  return bytes;
}

// An empty byte string is zero (the importer takes at least one byte).
void Load(BigNum* n, const uint8_t* bytes, int32_t length) {
  if (length == 0) Bn_SetWord(n, 0);
  else Check(Bn_FromBytes(n, bytes, length) == 1);
}

int32_t WordsFor(int32_t bytes) { return bytes / 4 + 2; }

void RoundTrip(const BigNum* a, int32_t bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(bytes) + 1);
  Check(Bn_ToBytes(a, out.data(), static_cast<int32_t>(out.size())) >= 0);
  Num back(WordsFor(bytes + 1));
  Check(Bn_FromBytes(back.n, out.data(), static_cast<int32_t>(out.size())) == 1);
  Check(Bn_Compare(back.n, a) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  const uint8_t* p = data;
  size_t left = size;
  int32_t la, lb, lm;
  const uint8_t* ba = TakeBytes(&p, &left, &la);
  const uint8_t* bb = TakeBytes(&p, &left, &lb);
  const uint8_t* bm = TakeBytes(&p, &left, &lm);
  const int32_t wa = WordsFor(la), wb = WordsFor(lb), wm = WordsFor(lm);
  const int32_t wide = 2 * (wa + wb + wm) + 4;

  Num a(wa), b(wb), m(wm);
  Load(a.n, ba, la);
  Load(b.n, bb, lb);
  Load(m.n, bm, lm);
  RoundTrip(a.n, la);

  // Products two ways, and the square as a product.
  Num fast(wide), school(wide), square(wide), self(wide);
  Check(Bn_Mul(fast.n, a.n, b.n) == BN_OK);
  Bn_MulSchool(school.n, a.n, b.n);
  Check(Bn_Compare(fast.n, school.n) == 0);
  Bn_Square(square.n, a.n);
  Bn_MulSchool(self.n, a.n, a.n);
  Check(Bn_Compare(square.n, self.n) == 0);

  // Sums and differences undo each other.
  Num sum(wide), back(wide);
  Bn_Add(sum.n, a.n, b.n);
  Bn_Sub(back.n, sum.n, b.n);
  Check(Bn_Compare(back.n, a.n) == 0);

  const bool zeroModulus = Bn_BitLength(m.n) == 0;
  Num q(wide), r(wide);
  const int32_t divided = Bn_DivMod(q.n, r.n, fast.n, m.n);
  if (zeroModulus) {
    Check(divided != BN_OK);
    return 0;
  }
  Check(divided == BN_OK);
  Check(Bn_CompareMagnitude(r.n, m.n) < 0);
  Num qm(wide), again(wide);
  Bn_MulSchool(qm.n, q.n, m.n);
  Bn_Add(again.n, qm.n, r.n);
  Check(Bn_Compare(again.n, fast.n) == 0);

  // Word division against the two-word primitive.
  const uint32_t w = m.n->digits[0] == 0 ? 1u : m.n->digits[0];
  Num qw(wide);
  uint32_t rw = 0, rw2 = 0;
  Check(Bn_DivWord(qw.n, &rw, a.n, w) == BN_OK);
  Check(Bn_ModWord(&rw2, a.n, w) == BN_OK);
  Check(rw == rw2 && rw < w);

  // a mod m, then b^e mod m for a small exponent e taken from b's low bits.
  Num am(wide);
  Check(Bn_Mod(am.n, a.n, m.n) == BN_OK);
  const uint32_t e = b.n->digits[0] & 0x3F;
  Num exponent(2), plain(wide), viaTable(wide), byHand(wide), tmp(wide);
  Bn_SetWord(exponent.n, e);
  Check(Bn_ModExp(plain.n, am.n, exponent.n, m.n) == BN_OK);
  Bn_SetWord(byHand.n, 1);
  Check(Bn_Mod(tmp.n, byHand.n, m.n) == BN_OK);
  Bn_Copy(byHand.n, tmp.n);
  for (uint32_t i = 0; i < e; ++i) {
    Bn_MulSchool(tmp.n, byHand.n, am.n);
    Check(Bn_Mod(byHand.n, tmp.n, m.n) == BN_OK);
  }
  Check(Bn_Compare(plain.n, byHand.n) == 0);

  if (Bn_PrepareModulus(m.n) == BN_OK && m.n->table != nullptr) {
    Num reduced(wide);
    Num ab(wide);
    Bn_MulSchool(ab.n, am.n, am.n);
    Check(Bn_ModReduceTable(reduced.n, ab.n, m.n) == BN_OK);
    Num divided2(wide);
    Check(Bn_Mod(divided2.n, ab.n, m.n) == BN_OK);
    Check(Bn_Compare(reduced.n, divided2.n) == 0);
    Check(Bn_ModExp(viaTable.n, am.n, exponent.n, m.n) == BN_OK);
    Check(Bn_Compare(viaTable.n, plain.n) == 0);
  }
  return 0;
}
