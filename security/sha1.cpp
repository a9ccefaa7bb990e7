// SHA-1 message digest (FIPS 180-1), its 80 steps unrolled; the processor's SHA instructions run
// the blocks where it has them.
#include "security/digest.h"

#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "security/digest_block.h"
#include "security/hw_accel.h"
#include "security/sec_bytes.h"

namespace {

#define SHA1_CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PAR(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJ(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

// Message schedule word t (t >= 16) computed in place in the 16-word ring.
#define SHA1_W(t) \
  (w[(t) & 15] = Sec_Rotl32(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))

#define SHA1_STEP(f, k, a, b, c, d, e, wt)                \
  (e) += Sec_Rotl32((a), 5) + f((b), (c), (d)) + (k) + (wt); \
  (b) = Sec_Rotl32((b), 30)

// Five steps that rotate the roles of the working variables, so that no moves are needed.
#define SHA1_FIVE(f, k, t, W)          \
  SHA1_STEP(f, k, a, b, c, d, e, W(t));     \
  SHA1_STEP(f, k, e, a, b, c, d, W(t + 1)); \
  SHA1_STEP(f, k, d, e, a, b, c, W(t + 2)); \
  SHA1_STEP(f, k, c, d, e, a, b, W(t + 3)); \
  SHA1_STEP(f, k, b, c, d, e, a, W(t + 4))

#define SHA1_W0(t) (w[t])

void Sha1Blocks(uint32_t* h, const uint8_t* p, size_t blocks) {
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  while (blocks-- > 0) {
    uint32_t w[16];
    for (int i = 0; i < 16; i++) w[i] = Sec_LoadBe32(p + 4 * i);
    const uint32_t sa = a, sb = b, sc = c, sd = d, se = e;

    SHA1_FIVE(SHA1_CH, 0x5a827999u, 0, SHA1_W0);
    SHA1_FIVE(SHA1_CH, 0x5a827999u, 5, SHA1_W0);
    SHA1_FIVE(SHA1_CH, 0x5a827999u, 10, SHA1_W0);
    SHA1_STEP(SHA1_CH, 0x5a827999u, a, b, c, d, e, w[15]);
    SHA1_STEP(SHA1_CH, 0x5a827999u, e, a, b, c, d, SHA1_W(16));
    SHA1_STEP(SHA1_CH, 0x5a827999u, d, e, a, b, c, SHA1_W(17));
    SHA1_STEP(SHA1_CH, 0x5a827999u, c, d, e, a, b, SHA1_W(18));
    SHA1_STEP(SHA1_CH, 0x5a827999u, b, c, d, e, a, SHA1_W(19));

    SHA1_FIVE(SHA1_PAR, 0x6ed9eba1u, 20, SHA1_W);
    SHA1_FIVE(SHA1_PAR, 0x6ed9eba1u, 25, SHA1_W);
    SHA1_FIVE(SHA1_PAR, 0x6ed9eba1u, 30, SHA1_W);
    SHA1_FIVE(SHA1_PAR, 0x6ed9eba1u, 35, SHA1_W);

    SHA1_FIVE(SHA1_MAJ, 0x8f1bbcdcu, 40, SHA1_W);
    SHA1_FIVE(SHA1_MAJ, 0x8f1bbcdcu, 45, SHA1_W);
    SHA1_FIVE(SHA1_MAJ, 0x8f1bbcdcu, 50, SHA1_W);
    SHA1_FIVE(SHA1_MAJ, 0x8f1bbcdcu, 55, SHA1_W);

    SHA1_FIVE(SHA1_PAR, 0xca62c1d6u, 60, SHA1_W);
    SHA1_FIVE(SHA1_PAR, 0xca62c1d6u, 65, SHA1_W);
    SHA1_FIVE(SHA1_PAR, 0xca62c1d6u, 70, SHA1_W);
    SHA1_FIVE(SHA1_PAR, 0xca62c1d6u, 75, SHA1_W);

    a += sa;
    b += sb;
    c += sc;
    d += sd;
    e += se;
    p += 64;
  }
  h[0] = a;
  h[1] = b;
  h[2] = c;
  h[3] = d;
  h[4] = e;
}

#if defined(__x86_64__) || defined(__i386__)

#define SHA_TARGET __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline

// The 80 steps in 20 groups of four (one sha1rnds4 each). Group g's message words sit in m[g % 4];
// those of group h >= 4 are made in three stages: sha1msg1 at group h - 3, an exclusive or at h - 2
// and sha1msg2 at h - 1. The next E value alternates between e[0] and e[1].
template <int g>
SHA_TARGET void Sha1Group(__m128i& abcd, __m128i (&e)[2], __m128i (&m)[4]) {
  constexpr int cur = g & 1, other = cur ^ 1;
  if constexpr (g == 0) {
    e[cur] = _mm_add_epi32(e[cur], m[0]);
  } else {
    e[cur] = _mm_sha1nexte_epu32(e[cur], m[g & 3]);
  }
  e[other] = abcd;
  if constexpr (g >= 3 && g + 1 <= 19) m[(g + 1) & 3] = _mm_sha1msg2_epu32(m[(g + 1) & 3], m[g & 3]);
  abcd = _mm_sha1rnds4_epu32(abcd, e[cur], g / 5);
  if constexpr (g >= 1 && g + 3 <= 19) m[(g + 3) & 3] = _mm_sha1msg1_epu32(m[(g + 3) & 3], m[g & 3]);
  if constexpr (g >= 2 && g + 2 <= 19) m[(g + 2) & 3] = _mm_xor_si128(m[(g + 2) & 3], m[g & 3]);
}

template <int... g>
SHA_TARGET void Sha1Groups(__m128i& abcd, __m128i (&e)[2], __m128i (&m)[4], std::integer_sequence<int, g...>) {
  (Sha1Group<g>(abcd, e, m), ...);
}

__attribute__((target("sha,sse4.1,ssse3"))) void Sha1BlocksWithShaRounds(uint32_t* h, const uint8_t* p,
                                                                        size_t blocks) {
  const __m128i order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1b);
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  while (blocks-- > 0) {
    const __m128i savedAbcd = abcd, savedE = e0;
    __m128i m[4];
    for (int i = 0; i < 4; i++) {
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), order);
    }
    __m128i e[2] = {e0, _mm_setzero_si128()};
    Sha1Groups(abcd, e, m, std::make_integer_sequence<int, 20>());
    // After group 19 (odd) the next E sits in e[0].
    e0 = _mm_sha1nexte_epu32(e[0], savedE);
    abcd = _mm_add_epi32(abcd, savedAbcd);
    p += 64;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1b));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef SHA_TARGET

#endif

void Sha1AnyBlocks(uint32_t* h, const uint8_t* p, size_t blocks) {
#if defined(__x86_64__) || defined(__i386__)
  if (Sec_HardwareInUse() & SEC_HW_SHA) return Sha1BlocksWithShaRounds(h, p, blocks);
#endif
  Sha1Blocks(h, p, blocks);
}

MdBlockState BlockView(Sha1State* s) { return MdBlockState{s->h, &s->countLow, &s->countHigh, s->block}; }

}  // namespace

void Md_Sha1Init(Sha1State* state) {
  std::memset(state, 0, sizeof(*state));
  state->h[0] = 0x67452301;
  state->h[1] = 0xefcdab89;
  state->h[2] = 0x98badcfe;
  state->h[3] = 0x10325476;
  state->h[4] = 0xc3d2e1f0;
}

void Md_Sha1Update(Sha1State* state, const uint8_t* bytes, int32_t length) {
  Md_BlockUpdate(BlockView(state), Sha1AnyBlocks, bytes, length);
}

void Md_Sha1Final(Sha1State* state, uint8_t* out) {
  Md_BlockPad(BlockView(state), Sha1AnyBlocks, true);
  for (int i = 0; i < 5; i++) Sec_StoreBe32(out + 4 * i, state->h[i]);
  Sec_Wipe(state, sizeof(*state));
}
