#include "security/ssl_random.h"

#include <cstring>

#include "foundation/port/port_ticks.h"
#include "platform/os_random.h"
#include "security/digest.h"
#include "security/rc4.h"
#include "security/sec_bytes.h"

namespace {

// counter += addend, both 16-byte big-endian numbers; the carry out of the top is dropped.
void AddBe128(uint8_t* counter, const uint8_t* addend) {
  uint32_t carry = 0;
  for (int i = 15; i >= 0; i--) {
    uint32_t sum = uint32_t{counter[i]} + addend[i] + carry;
    counter[i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
}

void IncrementBe128(uint8_t* counter) {
  for (int i = 15; i >= 0; i--) {
    if (++counter[i] != 0) break;
  }
}

// The 16 bytes of each round, and the seed of a later reseed, come from the kernel's generator
// rather than from the runtime's shared pseudo-random numbers and the tick count: those can be
// guessed, and so would every secret drawn from the counter. The shared generator is left alone.
int32_t Reseed(SslRandom* state, uint32_t seed) {
  state->left = 0;
  state->served = SSL_RANDOM_RESEED_BYTES;
  uint8_t input[24];
  uint8_t digest[16];
  uint8_t mixed[16];
  int32_t ok = 1;
  while (state->served != 0) {
    Sec_StoreLe32(input, seed);
    Sec_StoreLe32(input + 4, Port_GetTicks());
    if (!Os_GetRandomBytes(input + 8, 16)) {
      ok = 0;
      break;
    }
    Md5State md5;
    Md_Md5Init(&md5);
    Md_Md5Update(&md5, input, sizeof(input));
    Md_Md5Final(&md5, digest);
    Ssl_RandomMix(digest, mixed);
    AddBe128(state->counter, mixed);
    state->served = state->served > 16 ? state->served - 16 : 0;
  }
  Sec_Wipe(input, sizeof(input));
  Sec_Wipe(digest, sizeof(digest));
  Sec_Wipe(mixed, sizeof(mixed));
  // Without kernel bytes the counter is not trusted: the next request must reseed first.
  if (!ok) state->served = SSL_RANDOM_RESEED_BYTES;
  return ok;
}

}  // namespace

void Ssl_RandomMix(const uint8_t* in, uint8_t* out) {
  uint8_t h[20];
  Sha1State sha;
  Md_Sha1Init(&sha);
  Md_Sha1Update(&sha, in, 16);
  Md_Sha1Final(&sha, h);
  Rc4State rc4;
  Cipher_Rc4SetKey(&rc4, h, 4);
  Cipher_Rc4Crypt(&rc4, h + 4, 16, out);
  Cipher_Rc4Clear(&rc4);
  Sec_Wipe(h, sizeof(h));
}

int32_t Ssl_RandomInit(SslRandom* state, uint32_t seed) {
  std::memset(state, 0, sizeof(*state));
  int32_t ok = Reseed(state, seed);
  state->served = SSL_RANDOM_RESEED_BYTES;
  return ok;
}

int32_t Ssl_RandomBytes(SslRandom* state, uint8_t* out, int32_t n) {
  if (n <= 0) return 1;
  if (state->served >= SSL_RANDOM_RESEED_BYTES) {
    uint8_t seedBytes[4];
    if (!Os_GetRandomBytes(seedBytes, 4)) return 0;
    uint32_t seed = Sec_LoadLe32(seedBytes);
    Sec_Wipe(seedBytes, sizeof(seedBytes));
    if (!Reseed(state, seed)) return 0;
  }
  uint32_t want = static_cast<uint32_t>(n);
  while (want > state->left) {
    std::memcpy(out, state->block + (16 - state->left), state->left);
    out += state->left;
    want -= state->left;
    state->served += state->left;
    Ssl_RandomMix(state->counter, state->block);
    state->left = 16;
    IncrementBe128(state->counter);
  }
  std::memcpy(out, state->block + (16 - state->left), want);
  state->left -= want;
  state->served += want;
  return 1;
}

void Ssl_RandomClear(SslRandom* state) { Sec_Wipe(state, sizeof(*state)); }
