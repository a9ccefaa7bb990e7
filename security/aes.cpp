// AES with table-driven rounds: SubBytes, ShiftRows and MixColumns folded into four 256-word tables
// for each direction. The tables are computed at compile time from the field arithmetic of the
// standard, so they are constant data. Where the processor has AES instructions they run the rounds
// over the same key schedules instead.
#include "security/aes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "security/hw_accel.h"

#include <cstring>

#include "security/sec_bytes.h"

namespace {

constexpr uint8_t Xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = Xtime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

struct AesTables {
  uint8_t sbox[256];
  uint8_t inv[256];
  uint32_t te[4][256];
  uint32_t td[4][256];
};

constexpr uint32_t Ror(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

constexpr AesTables MakeTables() {
  AesTables t{};
  for (int x = 0; x < 256; x++) {
    // Multiplicative inverse as x^254; 0 maps to 0.
    uint8_t b = 1, base = static_cast<uint8_t>(x);
    for (int e = 254; e > 0; e >>= 1) {
      if (e & 1) b = GfMul(b, base);
      base = GfMul(base, base);
    }
    if (x == 0) b = 0;
    uint8_t s = static_cast<uint8_t>(b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^ Rotl8(b, 4) ^ 0x63);
    t.sbox[x] = s;
    t.inv[s] = static_cast<uint8_t>(x);
  }
  for (int x = 0; x < 256; x++) {
    uint8_t s = t.sbox[x];
    uint32_t e = (uint32_t{GfMul(s, 2)} << 24) | (uint32_t{s} << 16) | (uint32_t{s} << 8) | GfMul(s, 3);
    uint8_t i = t.inv[x];
    uint32_t d = (uint32_t{GfMul(i, 14)} << 24) | (uint32_t{GfMul(i, 9)} << 16) | (uint32_t{GfMul(i, 13)} << 8) |
                 GfMul(i, 11);
    for (int k = 0; k < 4; k++) {
      t.te[k][x] = k == 0 ? e : Ror(e, 8 * k);
      t.td[k][x] = k == 0 ? d : Ror(d, 8 * k);
    }
  }
  return t;
}

constexpr AesTables kAes = MakeTables();

inline uint32_t SubWord(uint32_t w) {
  return (uint32_t{kAes.sbox[w >> 24]} << 24) | (uint32_t{kAes.sbox[(w >> 16) & 0xff]} << 16) |
         (uint32_t{kAes.sbox[(w >> 8) & 0xff]} << 8) | kAes.sbox[w & 0xff];
}

// InvMixColumns of one round-key word, through the decryption tables.
inline uint32_t InvMixWord(uint32_t w) {
  return kAes.td[0][kAes.sbox[w >> 24]] ^ kAes.td[1][kAes.sbox[(w >> 16) & 0xff]] ^
         kAes.td[2][kAes.sbox[(w >> 8) & 0xff]] ^ kAes.td[3][kAes.sbox[w & 0xff]];
}

}  // namespace

void Cipher_AesSetKey(AesKey* key, const uint8_t* bytes, int32_t keyLength, int32_t /*blockLength*/) {
  std::memset(key, 0, sizeof(*key));
  if (keyLength != 16 && keyLength != 24 && keyLength != 32) return;
  const int nk = keyLength / 4;
  const int nr = nk + 6;
  const int total = 4 * (nr + 1);
  uint32_t* w = key->enc;
  for (int i = 0; i < nk; i++) w[i] = Sec_LoadBe32(bytes + 4 * i);
  uint8_t rcon = 1;
  for (int i = nk; i < total; i++) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t{rcon} << 24);
      rcon = Xtime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      temp = SubWord(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  // Equivalent inverse cipher: round keys in reverse order, InvMixColumns on all but the first and last.
  for (int r = 0; r <= nr; r++) {
    for (int c = 0; c < 4; c++) {
      uint32_t v = w[4 * (nr - r) + c];
      key->dec[4 * r + c] = (r == 0 || r == nr) ? v : InvMixWord(v);
    }
  }
  key->rounds = nr;
}

namespace {

// One block through either direction. The decryption rounds read the columns in the opposite rotation
// (InvShiftRows), which the column step o expresses: 1 for encryption, 3 for decryption.
template <bool Decrypt>
void Crypt(const AesKey* key, const uint8_t* in, uint8_t* out) {
  if (key->rounds == 0) {
    std::memset(out, 0, 16);
    return;
  }
  constexpr int o = Decrypt ? 3 : 1;
  const uint32_t* rk = Decrypt ? key->dec : key->enc;
  const auto& T = Decrypt ? kAes.td : kAes.te;
  const uint8_t* S = Decrypt ? kAes.inv : kAes.sbox;
  uint32_t s[4], t[4];
  for (int c = 0; c < 4; c++) s[c] = Sec_LoadBe32(in + 4 * c) ^ rk[c];
  for (int r = 1; r < key->rounds; r++) {
    rk += 4;
    for (int c = 0; c < 4; c++) {
      t[c] = T[0][s[c] >> 24] ^ T[1][(s[(c + o) & 3] >> 16) & 0xff] ^ T[2][(s[(c + 2 * o) & 3] >> 8) & 0xff] ^
             T[3][s[(c + 3 * o) & 3] & 0xff] ^ rk[c];
    }
    for (int c = 0; c < 4; c++) s[c] = t[c];
  }
  rk += 4;
  for (int c = 0; c < 4; c++) {
    uint32_t v = (uint32_t{S[s[c] >> 24]} << 24) | (uint32_t{S[(s[(c + o) & 3] >> 16) & 0xff]} << 16) |
                 (uint32_t{S[(s[(c + 2 * o) & 3] >> 8) & 0xff]} << 8) | S[s[(c + 3 * o) & 3] & 0xff];
    Sec_StoreBe32(out + 4 * c, v ^ rk[c]);
  }
}

}  // namespace

#if defined(__x86_64__) || defined(__i386__)

namespace {

// One block with the processor's AES rounds over the same schedules: a round key's bytes are its
// four words big-endian, so each 16 bytes of words is shuffled into byte order as it is loaded.
__attribute__((target("aes,ssse3"), always_inline)) inline __m128i RoundKey(const uint32_t* rk, int r) {
  const __m128i order = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 4 * r)), order);
}

template <bool Decrypt>
__attribute__((target("aes,ssse3"))) void CryptWithAesRounds(const AesKey* key, const uint8_t* in, uint8_t* out) {
  const uint32_t* rk = Decrypt ? key->dec : key->enc;
  __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), RoundKey(rk, 0));
  const int rounds = key->rounds;
  for (int r = 1; r < rounds; r++) {
    s = Decrypt ? _mm_aesdec_si128(s, RoundKey(rk, r)) : _mm_aesenc_si128(s, RoundKey(rk, r));
  }
  s = Decrypt ? _mm_aesdeclast_si128(s, RoundKey(rk, rounds)) : _mm_aesenclast_si128(s, RoundKey(rk, rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), s);
}

}  // namespace

void Cipher_AesEncrypt(const AesKey* key, const uint8_t* in, uint8_t* out) {
  if ((Sec_HardwareInUse() & SEC_HW_AES) && key->rounds != 0) return CryptWithAesRounds<false>(key, in, out);
  Crypt<false>(key, in, out);
}

void Cipher_AesDecrypt(const AesKey* key, const uint8_t* in, uint8_t* out) {
  if ((Sec_HardwareInUse() & SEC_HW_AES) && key->rounds != 0) return CryptWithAesRounds<true>(key, in, out);
  Crypt<true>(key, in, out);
}

#else

void Cipher_AesEncrypt(const AesKey* key, const uint8_t* in, uint8_t* out) { Crypt<false>(key, in, out); }

void Cipher_AesDecrypt(const AesKey* key, const uint8_t* in, uint8_t* out) { Crypt<true>(key, in, out); }

#endif
