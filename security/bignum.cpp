// Digit products and two-word divisions use 64-bit intermediates rather than 16-bit half-word steps:
// the processors this builds for multiply and divide 64 bits exactly in one instruction. The rest
// follows the classic schoolbook, Karatsuba and long-division algorithms on 32-bit digits.
#include "security/bignum.h"

#include <cstring>
#include <utility>

#include "foundation/heap/mem.h"

namespace {

using Word = uint32_t;
using Wide = uint64_t;

// Scratch digits: on the stack when small, else from the heap.
class Scratch {
 public:
  explicit Scratch(int32_t words) {
    if (words <= kInline) {
      digits_ = inline_;
    } else {
      digits_ = static_cast<Word*>(Mem_Alloc(words * static_cast<int32_t>(sizeof(Word))));
      heap_ = true;
    }
  }
  ~Scratch() {
    if (heap_ && digits_ != nullptr) Mem_Free(digits_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  Word* get() const { return digits_; }

 private:
  static constexpr int32_t kInline = 600;
  Word inline_[kInline];
  Word* digits_ = nullptr;
  bool heap_ = false;
};

bool IsZero(const BigNum* n) { return n->used == 1 && n->digits[0] == 0; }

void Trim(BigNum* n) {
  while (n->used > 1 && n->digits[n->used - 1] == 0) n->used--;
  if (n->used < 1) {
    n->used = 1;
    n->digits[0] = 0;
  }
  if (IsZero(n)) n->sign = 1;
}

int32_t CompareRaw(const Word* a, const Word* b, int32_t n) {
  for (int32_t i = n - 1; i >= 0; i--) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

// r = a + b over n words (any of them may be the same array); the carry out.
Word AddRaw(Word* r, const Word* a, const Word* b, int32_t n) {
  Wide carry = 0;
  for (int32_t i = 0; i < n; i++) {
    carry += Wide{a[i]} + b[i];
    r[i] = static_cast<Word>(carry);
    carry >>= 32;
  }
  return static_cast<Word>(carry);
}

// r = a - b over n words; the borrow out.
Word SubRaw(Word* r, const Word* a, const Word* b, int32_t n) {
  Word borrow = 0;
  for (int32_t i = 0; i < n; i++) {
    Wide d = Wide{a[i]} - b[i] - borrow;
    r[i] = static_cast<Word>(d);
    borrow = static_cast<Word>((d >> 32) & 1);
  }
  return borrow;
}

// Adds a (n words) into r at its start and runs the carry through r's following words.
void AddInto(Word* r, int32_t rWords, const Word* a, int32_t n) {
  Word carry = AddRaw(r, r, a, n);
  for (int32_t i = n; carry != 0 && i < rWords; i++) {
    r[i] += 1;
    carry = r[i] == 0 ? 1 : 0;
  }
}

// Subtracts a (n words) from r and runs the borrow through r's following words.
void SubFrom(Word* r, int32_t rWords, const Word* a, int32_t n) {
  Word borrow = SubRaw(r, r, a, n);
  for (int32_t i = n; borrow != 0 && i < rWords; i++) {
    borrow = r[i] == 0 ? 1 : 0;
    r[i] -= 1;
  }
}

// r[0 .. n] = a[0 .. n-1] * w.
void MulWordRaw(Word* r, const Word* a, int32_t n, Word w) {
  Wide carry = 0;
  for (int32_t i = 0; i < n; i++) {
    carry += Wide{a[i]} * w;
    r[i] = static_cast<Word>(carry);
    carry >>= 32;
  }
  r[n] = static_cast<Word>(carry);
}

// r[0 .. an+bn-1] = a * b, r distinct from both.
void MulRaw(Word* r, const Word* a, int32_t an, const Word* b, int32_t bn) {
  std::memset(r, 0, static_cast<size_t>(an + bn) * sizeof(Word));
  for (int32_t i = 0; i < an; i++) {
    const Wide ai = a[i];
    if (ai == 0) continue;
    Wide carry = 0;
    Word* ri = r + i;
    for (int32_t j = 0; j < bn; j++) {
      carry += ai * b[j] + ri[j];
      ri[j] = static_cast<Word>(carry);
      carry >>= 32;
    }
    ri[bn] = static_cast<Word>(carry);
  }
}

int32_t UsedOf(const Word* d, int32_t n) {
  while (n > 1 && d[n - 1] == 0) n--;
  return n < 1 ? 1 : n;
}

int32_t LeadingZeros(Word w) { return w == 0 ? 32 : __builtin_clz(w); }

// Long division of the working remainder rem (rn words, rn > n) by the normalised divisor d (n words,
// top bit set): quotient words into q (when given), remainder left in rem's low n words.
void DivideNormalised(Word* rem, int32_t rn, const Word* d, int32_t n, Word* q, Word* product) {
  const Word top = d[n - 1];
  for (int32_t j = rn - n - 1; j >= 0; j--) {
    Word* window = rem + j;  // n + 1 words
    const Word hi = window[n], lo = window[n - 1];
    Word estimate;
    if (hi >= top) {
      estimate = 0xffffffffu;
    } else {
      estimate = static_cast<Word>(((Wide{hi} << 32) | lo) / top);
    }
    if (estimate != 0) {
      MulWordRaw(product, d, n, estimate);
      while (CompareRaw(product, window, n + 1) > 0) {
        estimate--;
        SubFrom(product, n + 1, d, n);
      }
      SubRaw(window, window, product, n + 1);
    }
    if (q != nullptr) q[j] = estimate;
  }
}

// Shifts the n words of a left by bits (0..31) into r's first n words, in place when r == a; returns
// the bits shifted out of the top word. Nothing beyond r's n words is written, so a divisor can be
// shifted within its own digits.
Word ShiftLeftRaw(Word* r, const Word* a, int32_t n, int32_t bits) {
  if (bits == 0) {
    std::memmove(r, a, static_cast<size_t>(n) * sizeof(Word));
    return 0;
  }
  const Word out = a[n - 1] >> (32 - bits);
  for (int32_t i = n - 1; i > 0; i--) r[i] = (a[i] << bits) | (a[i - 1] >> (32 - bits));
  r[0] = a[0] << bits;
  return out;
}

void ShiftRightRaw(Word* r, const Word* a, int32_t n, int32_t bits) {
  if (bits == 0) {
    std::memmove(r, a, static_cast<size_t>(n) * sizeof(Word));
    return;
  }
  for (int32_t i = 0; i + 1 < n; i++) r[i] = (a[i] >> bits) | (a[i + 1] << (32 - bits));
  r[n - 1] = a[n - 1] >> bits;
}

void AddSigned(BigNum* r, const BigNum* a, const BigNum* b, int32_t bSign) {
  if (a->sign == bSign) {
    if (a->used >= b->used) Bn_AddMagnitude(a, b, r);
    else Bn_AddMagnitude(b, a, r);
    r->sign = a->sign;
  } else if (Bn_CompareMagnitude(a, b) >= 0) {
    Bn_SubMagnitude(a, b, r);
    r->sign = a->sign;
  } else {
    Bn_SubMagnitude(b, a, r);
    r->sign = bSign;
  }
  if (IsZero(r)) r->sign = 1;
}

}  // namespace

BigNum* Bn_New(int32_t words) {
  if (words < 1 || words > (0x7fffffff - static_cast<int32_t>(sizeof(BigNum))) / 4) return nullptr;
  auto* n = static_cast<BigNum*>(Mem_Alloc(static_cast<int32_t>(sizeof(BigNum)) + words * 4));
  if (n == nullptr) return nullptr;
  Bn_Init(n, reinterpret_cast<Word*>(n + 1), words);
  return n;
}

void Bn_Free(BigNum* n) {
  if (n == nullptr) return;
  if (n->table != nullptr) Mem_Free(n->table);
  Mem_Free(n);
}

void Bn_Init(BigNum* n, uint32_t* digits, int32_t capacity) {
  n->sign = 1;
  n->capacity = capacity;
  n->used = 1;
  n->digits = digits;
  n->table = nullptr;
  digits[0] = 0;
}

int32_t Bn_FromBytes(BigNum* n, const uint8_t* bytes, int32_t length) {
  if (length <= 0 || length > 4 * n->capacity) return 0;
  const int32_t words = (length + 3) / 4;
  std::memset(n->digits, 0, static_cast<size_t>(words) * sizeof(Word));
  for (int32_t i = 0; i < length; i++) {
    const int32_t fromEnd = length - 1 - i;
    n->digits[fromEnd / 4] |= Word{bytes[i]} << (8 * (fromEnd % 4));
  }
  n->used = words;
  n->sign = 1;
  Trim(n);
  return 1;
}

int32_t Bn_ToBytes(const BigNum* n, uint8_t* out, int32_t length) {
  if ((Bn_BitLength(n) + 7) / 8 > length) return 0;
  for (int32_t i = 0; i < length; i++) {
    const int32_t fromEnd = length - 1 - i;
    const int32_t word = fromEnd / 4;
    out[i] = word < n->used ? static_cast<uint8_t>(n->digits[word] >> (8 * (fromEnd % 4))) : 0;
  }
  return 1;
}

int32_t Bn_BitLength(const BigNum* n) {
  const Word top = n->digits[n->used - 1];
  if (n->used == 1 && top == 0) return 0;
  return (n->used - 1) * 32 + 32 - LeadingZeros(top);
}

void Bn_Normalize(BigNum* n, int32_t words) {
  n->used = UsedOf(n->digits, words);
  if (IsZero(n)) n->sign = 1;
}

void Bn_Copy(BigNum* r, const BigNum* a) {
  if (r == a) return;
  std::memmove(r->digits, a->digits, static_cast<size_t>(a->used) * sizeof(Word));
  r->used = a->used;
  r->sign = a->sign;
}

void Bn_SetWord(BigNum* r, uint32_t w) {
  r->digits[0] = w;
  r->used = 1;
  r->sign = 1;
}

int32_t Bn_CompareMagnitude(const BigNum* a, const BigNum* b) {
  if (a->used != b->used) return a->used > b->used ? 1 : -1;
  return CompareRaw(a->digits, b->digits, a->used);
}

int32_t Bn_Compare(const BigNum* a, const BigNum* b) {
  if (a->sign != b->sign) return a->sign ? 1 : -1;
  int32_t m = Bn_CompareMagnitude(a, b);
  return a->sign ? m : -m;
}

void Bn_AddMagnitude(const BigNum* a, const BigNum* b, BigNum* r) {
  if (a->used < b->used) std::swap(a, b);
  const int32_t an = a->used, bn = b->used;
  Wide carry = 0;
  for (int32_t i = 0; i < an; i++) {
    carry += Wide{a->digits[i]} + (i < bn ? b->digits[i] : 0);
    r->digits[i] = static_cast<Word>(carry);
    carry >>= 32;
  }
  r->used = an;
  if (carry != 0) r->digits[r->used++] = static_cast<Word>(carry);
  r->sign = 1;
}

void Bn_SubMagnitude(const BigNum* a, const BigNum* b, BigNum* r) {
  const int32_t an = a->used, bn = b->used;
  Word borrow = 0;
  for (int32_t i = 0; i < an; i++) {
    Wide d = Wide{a->digits[i]} - (i < bn ? b->digits[i] : 0) - borrow;
    r->digits[i] = static_cast<Word>(d);
    borrow = static_cast<Word>((d >> 32) & 1);
  }
  r->used = an;
  r->sign = 1;
  Trim(r);
}

void Bn_Add(BigNum* r, const BigNum* a, const BigNum* b) { AddSigned(r, a, b, b->sign); }

void Bn_Sub(BigNum* r, const BigNum* a, const BigNum* b) { AddSigned(r, a, b, b->sign ? 0 : 1); }

void Bn_MulWord(BigNum* r, const BigNum* a, uint32_t w) {
  if (w == 0 || IsZero(a)) {
    Bn_SetWord(r, 0);
    return;
  }
  if (w == 1) {
    Bn_Copy(r, a);
    return;
  }
  const int32_t n = a->used;
  MulWordRaw(r->digits, a->digits, n, w);
  r->used = n + 1;
  r->sign = a->sign;
  Trim(r);
}

void Bn_MulSchool(BigNum* r, const BigNum* a, const BigNum* b) {
  const int32_t sign = a->sign == b->sign ? 1 : 0;
  if (IsZero(a) || IsZero(b)) {
    Bn_SetWord(r, 0);
    return;
  }
  if (a->used == 1 || b->used == 1) {
    const BigNum* longer = a->used == 1 ? b : a;
    const Word w = a->used == 1 ? a->digits[0] : b->digits[0];
    Bn_MulWord(r, longer, w);
  } else {
    MulRaw(r->digits, a->digits, a->used, b->digits, b->used);
    r->used = a->used + b->used;
    Trim(r);
  }
  r->sign = sign;
  if (IsZero(r)) r->sign = 1;
}

int32_t Bn_Mul(BigNum* r, const BigNum* a, const BigNum* b) {
  const int32_t an = a->used, bn = b->used;
  const int32_t larger = an > bn ? an : bn;
  if (larger <= 2 || IsZero(a) || IsZero(b)) {
    Bn_MulSchool(r, a, b);
    return BN_OK;
  }
  const int32_t sign = a->sign == b->sign ? 1 : 0;
  const int32_t h = (larger + 1) / 2;
  const int32_t a0n = an < h ? an : h, a1n = an > h ? an - h : 0;
  const int32_t b0n = bn < h ? bn : h, b1n = bn > h ? bn - h : 0;
  // Scratch: the two sums (h + 1 words each) and their product (2h + 2 words).
  Scratch scratch(4 * h + 4);
  Word* sa = scratch.get();
  if (sa == nullptr) return BN_NO_MEMORY;
  Word* sb = sa + h + 1;
  Word* s = sb + h + 1;
  Word* out = r->digits;
  const int32_t outWords = an + bn;
  std::memset(out, 0, static_cast<size_t>(outWords) * sizeof(Word));

  // z0 = a0 b0 at the bottom, z2 = a1 b1 from word 2h.
  MulRaw(out, a->digits, a0n, b->digits, b0n);
  if (a1n > 0 && b1n > 0) MulRaw(out + 2 * h, a->digits + h, a1n, b->digits + h, b1n);

  std::memset(sa, 0, static_cast<size_t>(2 * h + 2) * sizeof(Word));
  std::memcpy(sa, a->digits, static_cast<size_t>(a0n) * sizeof(Word));
  if (a1n > 0) AddInto(sa, h + 1, a->digits + h, a1n);
  std::memcpy(sb, b->digits, static_cast<size_t>(b0n) * sizeof(Word));
  if (b1n > 0) AddInto(sb, h + 1, b->digits + h, b1n);
  const int32_t san = UsedOf(sa, h + 1), sbn = UsedOf(sb, h + 1);
  MulRaw(s, sa, san, sb, sbn);
  const int32_t sWords = san + sbn;

  // z1 = s - z0 - z2, then added at word h.
  SubFrom(s, sWords, out, UsedOf(out, 2 * h < outWords ? 2 * h : outWords));
  if (a1n > 0 && b1n > 0) SubFrom(s, sWords, out + 2 * h, UsedOf(out + 2 * h, a1n + b1n));
  AddInto(out + h, outWords - h, s, UsedOf(s, sWords));

  r->used = outWords;
  r->sign = sign;
  Trim(r);
  return BN_OK;
}

void Bn_Square(BigNum* r, const BigNum* a) {
  const int32_t n = a->used;
  Word* d = r->digits;
  const Word* x = a->digits;
  std::memset(d, 0, static_cast<size_t>(2 * n) * sizeof(Word));
  // Cross products once.
  for (int32_t i = 0; i < n; i++) {
    const Wide xi = x[i];
    Wide carry = 0;
    for (int32_t j = i + 1; j < n; j++) {
      carry += xi * x[j] + d[i + j];
      d[i + j] = static_cast<Word>(carry);
      carry >>= 32;
    }
    d[i + n] = static_cast<Word>(carry);
  }
  // Doubled, plus the squares on the diagonal.
  Word topBit = 0;
  for (int32_t i = 0; i < 2 * n; i++) {
    Word v = d[i];
    d[i] = (v << 1) | topBit;
    topBit = v >> 31;
  }
  Wide carry = 0;
  for (int32_t i = 0; i < n; i++) {
    Wide sq = Wide{x[i]} * x[i];
    carry += Wide{d[2 * i]} + static_cast<Word>(sq);
    d[2 * i] = static_cast<Word>(carry);
    carry >>= 32;
    carry += Wide{d[2 * i + 1]} + (sq >> 32);
    d[2 * i + 1] = static_cast<Word>(carry);
    carry >>= 32;
  }
  r->used = 2 * n;
  r->sign = 1;
  Trim(r);
}

void Bn_ShiftWordsLeft(BigNum* r, const BigNum* a, int32_t k) {
  if (IsZero(a) || k <= 0) {
    Bn_Copy(r, a);
    return;
  }
  const int32_t n = a->used;
  std::memmove(r->digits + k, a->digits, static_cast<size_t>(n) * sizeof(Word));
  std::memset(r->digits, 0, static_cast<size_t>(k) * sizeof(Word));
  r->used = n + k;
  r->sign = a->sign;
}

void Bn_ShiftWordsRight(BigNum* r, const BigNum* a, int32_t k) {
  if (k <= 0) {
    Bn_Copy(r, a);
    return;
  }
  if (k >= a->used) {
    Bn_SetWord(r, 0);
    return;
  }
  const int32_t n = a->used - k;
  std::memmove(r->digits, a->digits + k, static_cast<size_t>(n) * sizeof(Word));
  r->used = n;
  r->sign = a->sign;
  Trim(r);
}

void Bn_ShiftBitsLeft(BigNum* r, const BigNum* a, int32_t bits) {
  if (bits <= 0 || IsZero(a)) {
    Bn_Copy(r, a);
    return;
  }
  const int32_t n = a->used;
  const int32_t sign = a->sign;
  const int32_t words = bits / 32;
  // Shift by the bit remainder first (in place in r, upwards), then move by whole words.
  const Word top = ShiftLeftRaw(r->digits + words, a->digits, n, bits % 32);
  r->digits[words + n] = top;
  std::memset(r->digits, 0, static_cast<size_t>(words) * sizeof(Word));
  r->used = n + words + 1;
  r->sign = sign;
  Trim(r);
}

void Bn_ShiftBitsRight(BigNum* r, const BigNum* a, int32_t bits) {
  if (bits <= 0) {
    Bn_Copy(r, a);
    return;
  }
  const int32_t words = bits / 32;
  if (words >= a->used) {
    Bn_SetWord(r, 0);
    return;
  }
  const int32_t n = a->used - words;
  const int32_t sign = a->sign;
  ShiftRightRaw(r->digits, a->digits + words, n, bits % 32);
  r->used = n;
  r->sign = sign;
  Trim(r);
}

int32_t Bn_DivWord(BigNum* q, uint32_t* remainder, const BigNum* a, uint32_t w) {
  if (w == 0) return BN_DIVIDE_BY_ZERO;
  if (w == 1) {
    if (q != nullptr) Bn_Copy(q, a);
    *remainder = 0;
    return BN_OK;
  }
  Wide rem = 0;
  const int32_t n = a->used;
  for (int32_t i = n - 1; i >= 0; i--) {
    Wide cur = (rem << 32) | a->digits[i];
    if (q != nullptr) q->digits[i] = static_cast<Word>(cur / w);
    rem = cur % w;
  }
  if (q != nullptr) {
    q->used = n;
    q->sign = 1;
    Trim(q);
  }
  *remainder = static_cast<Word>(rem);
  return BN_OK;
}

int32_t Bn_ModWord(uint32_t* remainder, const BigNum* a, uint32_t w) { return Bn_DivWord(nullptr, remainder, a, w); }

void Bn_DivTwoWords(uint32_t* q, uint32_t* r, uint32_t high, uint32_t low, uint32_t d) {
  if (d == 0) return;
  if (high >= d) high %= d;
  const Wide v = (Wide{high} << 32) | low;
  *q = static_cast<Word>(v / d);
  *r = static_cast<Word>(v % d);
}

uint32_t Bn_ModTwoWords(uint32_t high, uint32_t low, uint32_t d) {
  uint32_t q = 0, r = 0;
  Bn_DivTwoWords(&q, &r, high, low, d);
  return r;
}

int32_t Bn_DivMod(BigNum* q, BigNum* r, const BigNum* a, BigNum* m) {
  if (IsZero(m)) return BN_DIVIDE_BY_ZERO;
  if (m->used == 1) {
    Word rem;
    int32_t rc = Bn_DivWord(q, &rem, a, m->digits[0]);
    if (rc != BN_OK) return rc;
    Bn_SetWord(r, rem);
    return BN_OK;
  }
  if (Bn_Compare(a, m) < 0) {
    if (q != nullptr) Bn_SetWord(q, 0);
    Bn_Copy(r, a);
    r->sign = 1;
    return BN_OK;
  }
  const int32_t n = m->used;
  const int32_t an = a->used;
  const int32_t shift = LeadingZeros(m->digits[n - 1]);
  Scratch scratch(an + 1 + n + 1);
  Word* rem = scratch.get();
  if (rem == nullptr) return BN_NO_MEMORY;
  Word* product = rem + an + 1;
  rem[an] = ShiftLeftRaw(rem, a->digits, an, shift);
  ShiftLeftRaw(m->digits, m->digits, n, shift);  // the top word gains no bit: n words stay n
  DivideNormalised(rem, an + 1, m->digits, n, q != nullptr ? q->digits : nullptr, product);
  ShiftRightRaw(m->digits, m->digits, n, shift);
  if (q != nullptr) {
    q->used = an + 1 - n;
    q->sign = 1;
    Trim(q);
  }
  ShiftRightRaw(r->digits, rem, n, shift);
  r->used = n;
  r->sign = 1;
  Trim(r);
  return BN_OK;
}

int32_t Bn_Mod(BigNum* r, const BigNum* a, BigNum* m) { return Bn_DivMod(nullptr, r, a, m); }

int32_t Bn_ModReduceTable(BigNum* r, const BigNum* a, BigNum* m) {
  if (IsZero(m)) return BN_DIVIDE_BY_ZERO;
  const int32_t n = m->used;
  if ((n == 1 && m->digits[0] == 1) || Bn_Compare(a, m) == 0) {
    Bn_SetWord(r, 0);
    return BN_OK;
  }
  if (Bn_Compare(a, m) < 0) {
    Bn_Copy(r, a);
    return BN_OK;
  }
  if (m->table == nullptr || a->used > 2 * n) return Bn_Mod(r, a, m);
  // sum = low n words of a + sum of a[n + i] * table[i]; congruent to a, about n + 1 words long. The
  // sum is formed column by column: the products of one column are independent of each other, and
  // their low and high halves are added in two 64-bit accumulators that cannot overflow.
  const int32_t sumWords = n + 2;
  Scratch scratch(sumWords);
  Word* sum = scratch.get();
  if (sum == nullptr) return BN_NO_MEMORY;
  const int32_t high = a->used - n;
  const int32_t stride = n + 2;  // the table's numbers lie one after another, n + 2 words each
  const Word* table = m->table[0].digits;
  const Word* top = a->digits + n;
  Wide carry = 0;
  for (int32_t j = 0; j < sumWords; j++) {
    Wide lo = (j < n ? a->digits[j] : 0) + (carry & 0xffffffffu);
    Wide hi = carry >> 32;
    if (j < n) {
      const Word* column = table + j;
      for (int32_t i = 0; i < high; i++) {
        const Wide p = Wide{top[i]} * column[static_cast<size_t>(i) * stride];
        lo += static_cast<Word>(p);
        hi += p >> 32;
      }
    }
    sum[j] = static_cast<Word>(lo);
    carry = hi + (lo >> 32);
  }
  BigNum s = {.sign = 1, .capacity = sumWords, .used = sumWords, .digits = sum, .table = nullptr};
  Trim(&s);
  return Bn_Mod(r, &s, m);
}

int32_t Bn_WorthTable(const BigNum* m, const BigNum* e) {
  if (m->used < 3) return 0;
  if (e->used >= 2) return 1;
  const Word w = e->digits[0];
  return Bn_BitLength(e) + __builtin_popcount(w) > 6 ? 1 : 0;
}

int32_t Bn_PrepareModulus(BigNum* m) {
  if (IsZero(m)) return BN_DIVIDE_BY_ZERO;
  if (m->table != nullptr) return BN_OK;
  const int32_t n = m->used;
  const int32_t words = n + 2;
  const int64_t bytes = static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(BigNum)) +
                        static_cast<int64_t>(n) * words * static_cast<int64_t>(sizeof(Word));
  if (bytes > 0x7fffffff) return BN_NO_MEMORY;
  auto* table = static_cast<BigNum*>(Mem_Alloc(static_cast<int32_t>(bytes)));
  if (table == nullptr) return BN_NO_MEMORY;
  Word* digits = reinterpret_cast<Word*>(table + n);
  // Start from 2^(32n); after each remainder, shift it one word up.
  Scratch scratch(words + 1);
  if (scratch.get() == nullptr) {
    Mem_Free(table);
    return BN_NO_MEMORY;
  }
  BigNum x;
  Bn_Init(&x, scratch.get(), words + 1);
  std::memset(x.digits, 0, static_cast<size_t>(n + 1) * sizeof(Word));
  x.digits[n] = 1;
  x.used = n + 1;
  for (int32_t i = 0; i < n; i++) {
    Bn_Init(&table[i], digits + static_cast<size_t>(i) * words, words);
    int32_t rc = Bn_Mod(&table[i], &x, m);
    if (rc != BN_OK) {
      Mem_Free(table);
      return rc;
    }
    // The reduction reads every number as n words.
    std::memset(table[i].digits + table[i].used, 0, static_cast<size_t>(words - table[i].used) * sizeof(Word));
    Bn_ShiftWordsLeft(&x, &table[i], 1);
  }
  m->table = table;
  return BN_OK;
}

int32_t Bn_ModExp(BigNum* r, const BigNum* base, const BigNum* e, BigNum* m) {
  Bn_SetWord(r, 1);
  if (IsZero(m)) return BN_ZERO_MODULUS;
  if (m->used == 1 && m->digits[0] == 1) {
    Bn_SetWord(r, 0);
    return BN_OK;
  }
  if (IsZero(e)) return BN_OK;
  const int32_t big = (base->used > m->used ? base->used : m->used) + 1;
  BigNum* a = Bn_New(2 * big);
  BigNum* t = Bn_New(2 * big - 1 > 2 * m->used + 2 ? 2 * big - 1 : 2 * m->used + 2);
  if (a == nullptr || t == nullptr) {
    Bn_Free(a);
    Bn_Free(t);
    return BN_NO_MEMORY;
  }
  auto reduce = [m](BigNum* out, const BigNum* in) {
    return m->table != nullptr ? Bn_ModReduceTable(out, in, m) : Bn_Mod(out, in, m);
  };
  Bn_Copy(a, base);
  int32_t rc = BN_OK;
  const int32_t totalBits = Bn_BitLength(e);
  for (int32_t bit = 0; bit < totalBits && rc == BN_OK; bit++) {
    if ((e->digits[bit / 32] >> (bit % 32)) & 1) {
      rc = Bn_Mul(t, r, a);
      if (rc == BN_OK) rc = reduce(r, t);
    }
    if (bit + 1 == totalBits || rc != BN_OK) break;  // no set bit remains above this one
    Bn_Square(t, a);
    rc = reduce(a, t);
  }
  Bn_Free(a);
  Bn_Free(t);
  return rc;
}
