// The security library's ciphers, digests and RSA beside OpenSSL's libcrypto in the same run.
// Run with OPENSSL_ia32cap=0 in the environment so that libcrypto uses no processor-specific paths
// (no AES instructions, no vector code), as the engine has none.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/heap/mem.h"
#include "platform/os_memory.h"
#include "security/cipher.h"
#include "security/digest.h"
#include "security/rsa.h"

namespace {

// Runs bulk ciphers, digests and raw RSA operations through the engine and through libcrypto on
// identical input. The ciphers and digests process the one megabyte from Input in each iteration,
// and Pattern derives keys, vectors and data from fixed seeds so that both sides get the same
// bytes. RSA takes its key from KeyOf, which makes it once per size and shares it between the two
// libraries. StartOnce must run before any engine or libcrypto work, so the cipher and digest
// runners and KeyOf call it themselves.
constexpr size_t kMegabyte = 1 << 20;

// Fills the vector from a xorshift generator, keeping the low byte of each state. The state must
// not start at 0, where xorshift would stay; the + 1 keeps seed 0 from doing that.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return v;
}

const std::vector<uint8_t>& Input() {
  static const std::vector<uint8_t> data = Pattern(kMegabyte, 1);
  return data;
}

// The first call does the work and later ones return at once. The heap is never stopped, because
// the keys cached by KeyOf last until the process ends.
void StartOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  constexpr int32_t kHeap = 64 << 20;
  void* base = Os_SysAlloc(kHeap);
  if (base == nullptr || Mem_StartRuntime(base, kHeap) != 1) std::abort();
  // RC4 lives in OpenSSL's legacy provider. Loading a provider explicitly turns off the automatic
  // loading of the default one, so that has to be loaded by name as well.
  OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER_load(nullptr, "default");
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMegabyte));
}

// --- bulk ciphers -----------------------------------------------------------------------------

void RunOurCipher(benchmark::State& state, uint32_t kind, int32_t keyLength, int32_t ivLength) {
  StartOnce();
  // Seeds 2 and 3 are also used by the OpenSSL runner, so both sides encrypt with the same key and
  // vector. The vector has 16 bytes even when ivLength is 0.
  std::vector<uint8_t> key = Pattern(static_cast<size_t>(keyLength), 2), iv = Pattern(16, 3), out(kMegabyte);
  CipherParams p = {.kind = kind, .direction = 1, .key = key.data(), .keyLength = keyLength, .iv = iv.data(),
                    .ivLength = ivLength};
  CipherContext ctx;
  // After SkipWithError the timed loop below runs no iterations, so a context that failed to
  // initialise is not used there.
  if (Cipher_Init(&ctx, &p) != 1) state.SkipWithError("cipher init");
  for (auto _ : state) {
    // The context carries on from one iteration to the next, so the key schedule is set up once
    // and not timed.
    benchmark::DoNotOptimize(Cipher_Update(&ctx, Input().data(), static_cast<int32_t>(kMegabyte), out.data()));
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}

void RunOpensslCipher(benchmark::State& state, const char* name, int32_t keyLength) {
  StartOnce();
  // An update can write up to a block more than it was given when earlier input is still buffered;
  // the extra 32 bytes leave room for that.
  std::vector<uint8_t> key = Pattern(static_cast<size_t>(keyLength), 2), iv = Pattern(16, 3), out(kMegabyte + 32);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (cipher == nullptr || EVP_EncryptInit_ex2(ctx, cipher, key.data(), iv.data(), nullptr) != 1) {
    state.SkipWithError("openssl cipher");
  }
  // One megabyte is exactly 65,536 AES blocks, so nothing is left over and no final call is
  // needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int n = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, Input().data(), static_cast<int>(kMegabyte));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  SetBytes(state);
}

void BM_Aes128Cbc_Tobrel(benchmark::State& s) { RunOurCipher(s, 0x10004, 16, 16); }
void BM_Aes128Cbc_OpenSSL(benchmark::State& s) { RunOpensslCipher(s, "AES-128-CBC", 16); }
// RC4 is a stream cipher without an initialisation vector, hence the length of 0.
void BM_Rc4_Tobrel(benchmark::State& s) { RunOurCipher(s, 0x80000001u, 16, 0); }
void BM_Rc4_OpenSSL(benchmark::State& s) { RunOpensslCipher(s, "RC4", 16); }

// --- digests ----------------------------------------------------------------------------------

void RunOurDigest(benchmark::State& state, int32_t algorithm) {
  StartOnce();
  MdContext ctx;
  // The algorithm is chosen once; each iteration then computes a complete digest of the megabyte.
  Md_Select(&ctx, algorithm);
  uint8_t out[MD_MAX_DIGEST_BYTES];
  for (auto _ : state) {
    Md_Digest(&ctx, Input().data(), static_cast<int32_t>(kMegabyte), out);
    benchmark::DoNotOptimize(out);
  }
  SetBytes(state);
}

void RunOpensslDigest(benchmark::State& state, const char* name) {
  StartOnce();
  // Fetched outside the loop so that the provider lookup is not counted in the hashing time.
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (md == nullptr) state.SkipWithError("openssl digest");
  uint8_t out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_Digest(Input().data(), kMegabyte, out, &n, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_free(md);
  SetBytes(state);
}

void BM_Md5_Tobrel(benchmark::State& s) { RunOurDigest(s, MD_MD5); }
void BM_Md5_OpenSSL(benchmark::State& s) { RunOpensslDigest(s, "MD5"); }
void BM_Sha1_Tobrel(benchmark::State& s) { RunOurDigest(s, MD_SHA1); }
void BM_Sha1_OpenSSL(benchmark::State& s) { RunOpensslDigest(s, "SHA1"); }

// --- RSA --------------------------------------------------------------------------------------

// One key made by libcrypto, held both as its EVP_PKEY and as PKCS #1 DER for our parser.
struct BenchKey {
  EVP_PKEY* pkey = nullptr;
  std::vector<uint8_t> der;
  RsaKey key = {};
  std::vector<uint8_t> input;  // a number below the modulus
};

BenchKey& KeyOf(int bits) {
  static BenchKey keys[2];
  // There are two slots, one for 1024 bits and one for every other size. The callers use only 1024
  // and 2048; a third size would get whichever key already fills the second slot.
  BenchKey& k = keys[bits == 1024 ? 0 : 1];
  // A set pkey marks the slot as ready, so key generation and parsing happen only at the first use
  // of a size.
  if (k.pkey != nullptr) return k;
  StartOnce();
  k.pkey = EVP_RSA_gen(static_cast<unsigned int>(bits));
  // With a null output pointer the encoder only returns the length, which sizes the buffer for the
  // second call.
  int n = i2d_PrivateKey(k.pkey, nullptr);
  k.der.resize(static_cast<size_t>(n));
  // The encoder moves the pointer past what it wrote, so it is given a copy.
  unsigned char* p = k.der.data();
  i2d_PrivateKey(k.pkey, &p);
  Rsa_InitKey(&k.key, RSA_KEY_INIT);
  if (Rsa_ParsePrivateKey(&k.key, k.der.data(), n) != 1) std::abort();
  k.input = Pattern(static_cast<size_t>(bits / 8), 9);
  // The modulus has its top bit set, so a number of the same length with a zero first byte is
  // below it. For 1024 bits the input is 128 bytes and less than 2^1016.
  k.input[0] = 0;
  return k;
}

void RunOurRsa(benchmark::State& state, int bits, bool isPrivate) {
  BenchKey& k = KeyOf(bits);
  std::vector<uint8_t> out(k.input.size());
  for (auto _ : state) {
    int32_t rc = isPrivate ? Rsa_PrivateOp(&k.key, k.input.data(), out.data())
                           : Rsa_PublicOp(&k.key, k.input.data(), out.data());
    if (rc != RSA_OK) state.SkipWithError("rsa op");
    benchmark::DoNotOptimize(out.data());
  }
}

void RunOpensslRsa(benchmark::State& state, int bits, bool isPrivate) {
  BenchKey& k = KeyOf(bits);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k.pkey, nullptr);
  if (isPrivate) EVP_PKEY_decrypt_init(ctx);
  else EVP_PKEY_encrypt_init(ctx);
  // Without padding libcrypto does the bare modular exponentiation, as wanted for comparison with
  // the engine's raw operations. It requires an input exactly as long as the modulus, which
  // k.input is.
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
  std::vector<uint8_t> out(k.input.size());
  for (auto _ : state) {
    // On entry this tells libcrypto the room in the buffer and on return it holds the length
    // written, so it is reset each time.
    size_t outLength = out.size();
    int rc = isPrivate ? EVP_PKEY_decrypt(ctx, out.data(), &outLength, k.input.data(), k.input.size())
                       : EVP_PKEY_encrypt(ctx, out.data(), &outLength, k.input.data(), k.input.size());
    if (rc != 1) state.SkipWithError("openssl rsa op");
    benchmark::DoNotOptimize(out.data());
  }
  EVP_PKEY_CTX_free(ctx);
}

void BM_Rsa1024Public_Tobrel(benchmark::State& s) { RunOurRsa(s, 1024, false); }
void BM_Rsa1024Public_OpenSSL(benchmark::State& s) { RunOpensslRsa(s, 1024, false); }
void BM_Rsa1024Private_Tobrel(benchmark::State& s) { RunOurRsa(s, 1024, true); }
void BM_Rsa1024Private_OpenSSL(benchmark::State& s) { RunOpensslRsa(s, 1024, true); }
void BM_Rsa2048Public_Tobrel(benchmark::State& s) { RunOurRsa(s, 2048, false); }
void BM_Rsa2048Public_OpenSSL(benchmark::State& s) { RunOpensslRsa(s, 2048, false); }
void BM_Rsa2048Private_Tobrel(benchmark::State& s) { RunOurRsa(s, 2048, true); }
void BM_Rsa2048Private_OpenSSL(benchmark::State& s) { RunOpensslRsa(s, 2048, true); }

}  // namespace

BENCHMARK(BM_Aes128Cbc_Tobrel);
BENCHMARK(BM_Aes128Cbc_OpenSSL);
BENCHMARK(BM_Rc4_Tobrel);
BENCHMARK(BM_Rc4_OpenSSL);
BENCHMARK(BM_Md5_Tobrel);
BENCHMARK(BM_Md5_OpenSSL);
BENCHMARK(BM_Sha1_Tobrel);
BENCHMARK(BM_Sha1_OpenSSL);
BENCHMARK(BM_Rsa1024Public_Tobrel);
BENCHMARK(BM_Rsa1024Public_OpenSSL);
BENCHMARK(BM_Rsa1024Private_Tobrel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rsa1024Private_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rsa2048Public_Tobrel);
BENCHMARK(BM_Rsa2048Public_OpenSSL);
BENCHMARK(BM_Rsa2048Private_Tobrel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rsa2048Private_OpenSSL)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The variable is only read, to record in the report which setting the run had. Changing it here
  // would not be a substitute for setting it before the program starts.
  const char* cap = std::getenv("OPENSSL_ia32cap");
  benchmark::AddCustomContext("OPENSSL_ia32cap", cap != nullptr ? cap : "(not set: libcrypto may use AES-NI/SIMD)");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
