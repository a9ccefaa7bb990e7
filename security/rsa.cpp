#include "security/rsa.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/port/port_ticks.h"
#include "foundation/text/stream.h"
#include "platform/os_random.h"
#include "security/bignum.h"
#include "security/der.h"
#include "security/digest.h"
#include "security/sec_bytes.h"
#include "security/ssl_random.h"

namespace {

// The numbers of one modular operation, freed together on every path.
struct OpNumbers {
  BigNum* input = nullptr;
  BigNum* exponent = nullptr;
  BigNum* modulus = nullptr;
  BigNum* result = nullptr;
  ~OpNumbers() {
    Bn_Free(input);
    Bn_Free(exponent);
    Bn_Free(modulus);
    Bn_Free(result);
  }
};

int32_t ModularOp(const RsaKey* key, const RsaNumber& exponent, const uint8_t* input, uint8_t* output) {
  const int32_t k = key->modulus.length;
  if (k <= 0 || exponent.length <= 0 || key->modulus.data == nullptr || exponent.data == nullptr) {
    return RSA_ERR_NUMBER;
  }
  const int32_t w = (k + 3) / 4;
  OpNumbers n;
  n.input = Bn_New(w);
  n.exponent = Bn_New((exponent.length + 3) / 4);
  n.modulus = Bn_New(w + 1);
  if (n.input == nullptr || n.exponent == nullptr || n.modulus == nullptr) return RSA_ERR_NO_MEMORY;
  if (!Bn_FromBytes(n.input, input, k) || !Bn_FromBytes(n.exponent, exponent.data, exponent.length) ||
      !Bn_FromBytes(n.modulus, key->modulus.data, k)) {
    return RSA_ERR_NUMBER;
  }
  // An input that is not below the modulus is no representative of this key.
  if (Bn_Compare(n.input, n.modulus) >= 0) return RSA_ERR_NUMBER;
  const int32_t words = n.modulus->used > n.input->used ? n.modulus->used : n.input->used;
  n.result = Bn_New(2 * words + 2);
  if (n.result == nullptr) return RSA_ERR_NO_MEMORY;
  if (Bn_WorthTable(n.modulus, n.exponent)) {
    int32_t rc = Bn_PrepareModulus(n.modulus);
    if (rc == BN_NO_MEMORY) return RSA_ERR_NO_MEMORY;
    if (rc != BN_OK) return RSA_ERR_FAILED;
  }
  int32_t rc = Bn_ModExp(n.result, n.input, n.exponent, n.modulus);
  if (rc == BN_NO_MEMORY) return RSA_ERR_NO_MEMORY;
  if (rc != BN_OK) return RSA_ERR_FAILED;
  if (!Bn_ToBytes(n.result, output, k)) return RSA_ERR_NUMBER;
  return RSA_OK;
}

// A type-1 block: 0x00, 0x01, 0xFF padding, 0x00, the data.
int32_t BuildSignatureBlock(int32_t k, const uint8_t* data, int32_t length, uint8_t* block) {
  if (length < 0 || length > k - 11) return RSA_ERR_TOO_LONG;
  block[0] = 0x00;
  block[1] = 0x01;
  std::memset(block + 2, 0xff, static_cast<size_t>(k - length - 3));
  block[k - length - 1] = 0x00;
  if (length > 0) std::memcpy(block + k - length, data, static_cast<size_t>(length));
  return RSA_OK;
}

// A buffer of k bytes for one block, wiped and freed on every path.
class BlockBuffer {
 public:
  explicit BlockBuffer(int32_t k) : k_(k), bytes_(static_cast<uint8_t*>(Mem_Alloc(k > 0 ? k : 1))) {}
  ~BlockBuffer() {
    if (bytes_ != nullptr) {
      Sec_Wipe(bytes_, static_cast<size_t>(k_ > 0 ? k_ : 1));
      Mem_Free(bytes_);
    }
  }
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;
  uint8_t* get() const { return bytes_; }

 private:
  int32_t k_;
  uint8_t* bytes_;
};

}  // namespace

void Rsa_InitKey(RsaKey* key, uint32_t flags) {
  std::memset(key, 0, sizeof(*key));
  key->flags = flags;
}

uint8_t* Rsa_AllocKeyBuffer(RsaKey* key, int32_t size) {
  key->buffer = size > 0 ? static_cast<uint8_t*>(Mem_AllocZeroed(size)) : nullptr;
  if (key->buffer == nullptr) {
    key->flags &= ~RSA_KEY_OWNS_BUFFER;
    key->bufferSize = 0;
    return nullptr;
  }
  key->flags |= RSA_KEY_OWNS_BUFFER;
  key->bufferSize = size;
  return key->buffer;
}

void Rsa_FreeKeyBuffer(RsaKey* key) {
  if ((key->flags & RSA_KEY_OWNS_BUFFER) && key->buffer != nullptr) {
    Sec_Wipe(key->buffer, static_cast<size_t>(key->bufferSize));
    Mem_Free(key->buffer);
  }
  key->buffer = nullptr;
  key->bufferSize = 0;
  key->flags &= ~RSA_KEY_OWNS_BUFFER;
}

int32_t Rsa_SetPublicKey(RsaKey* key, int32_t modulusLength, int32_t exponentLength) {
  Rsa_FreeKeyBuffer(key);
  if (modulusLength <= 0 || exponentLength <= 0 || modulusLength > 0x7fffffff - exponentLength) return 0;
  uint8_t* b = Rsa_AllocKeyBuffer(key, modulusLength + exponentLength);
  if (b == nullptr) return 0;
  key->modulus = {modulusLength, b};
  key->publicExponent = {exponentLength, b + modulusLength};
  return 1;
}

int32_t Rsa_ParsePrivateKey(RsaKey* key, const uint8_t* der, int32_t length) {
  return Der_ReadRsaPrivateKey(der, length, key) == 0 ? 1 : 0;
}

int32_t Rsa_PublicOp(const RsaKey* key, const uint8_t* input, uint8_t* output) {
  return ModularOp(key, key->publicExponent, input, output);
}

int32_t Rsa_PrivateOp(const RsaKey* key, const uint8_t* input, uint8_t* output) {
  if (!(key->flags & RSA_KEY_PRIVATE)) return RSA_ERR_NUMBER;
  return ModularOp(key, key->privateExponent, input, output);
}

int32_t Rsa_EncryptPkcs1(const RsaKey* key, SslRandom* random, const uint8_t* data, int32_t length, uint8_t* output,
                         int32_t* outLength) {
  *outLength = 0;
  const int32_t k = key->modulus.length;
  if (length < 0 || length > k - 11) return RSA_ERR_TOO_LONG;
  BlockBuffer block(k);
  uint8_t* b = block.get();
  if (b == nullptr) return RSA_ERR_NO_MEMORY;
  b[0] = 0x00;
  b[1] = 0x02;
  const int32_t padding = k - length - 3;
  for (int32_t i = 0; i < padding; i++) {
    uint8_t v;
    if (!Ssl_RandomBytes(random, &v, 1)) return RSA_ERR_FAILED;
    b[2 + i] = v == 0 ? 1 : v;
  }
  b[2 + padding] = 0x00;
  if (length > 0) std::memcpy(b + 3 + padding, data, static_cast<size_t>(length));
  int32_t rc = Rsa_PublicOp(key, b, output);
  if (rc == RSA_OK) *outLength = k;
  return rc;
}

int32_t Rsa_PublicDecryptPkcs1(const RsaKey* key, const uint8_t* input, int32_t inLength, uint8_t* output,
                               int32_t* outLength) {
  *outLength = 0;
  const int32_t k = key->modulus.length;
  if (inLength < 0 || inLength > k) return RSA_ERR_TOO_LONG;
  BlockBuffer in(k), block(k);
  if (in.get() == nullptr || block.get() == nullptr) return RSA_ERR_NO_MEMORY;
  // A shorter input is a number with leading zero bytes.
  std::memset(in.get(), 0, static_cast<size_t>(k - inLength));
  if (inLength > 0) std::memcpy(in.get() + (k - inLength), input, static_cast<size_t>(inLength));
  int32_t rc = Rsa_PublicOp(key, in.get(), block.get());
  if (rc != RSA_OK) return rc;
  const uint8_t* b = block.get();
  if (k < 3 || b[0] != 0x00 || b[1] != 0x01) return RSA_ERR_PADDING;
  int32_t i = 2;
  while (i < k && b[i] == 0xff) i++;
  if (i >= k || b[i] != 0x00) return RSA_ERR_PADDING;
  const int32_t start = i + 1;
  const int32_t payload = k - start;
  if (payload > RSA_MAX_DECRYPTED_PAYLOAD) return RSA_ERR_PADDING;
  if (payload > 0) std::memcpy(output, b + start, static_cast<size_t>(payload));
  *outLength = payload;
  return RSA_OK;
}

int32_t Rsa_SignPkcs1(const RsaKey* key, const uint8_t* data, int32_t length, uint8_t* output, int32_t* outLength) {
  *outLength = 0;
  const int32_t k = key->modulus.length;
  if (length < 0 || length > k - 11) return RSA_ERR_TOO_LONG;
  BlockBuffer block(k);
  if (block.get() == nullptr) return RSA_ERR_NO_MEMORY;
  int32_t rc = BuildSignatureBlock(k, data, length, block.get());
  if (rc == RSA_OK) rc = Rsa_PrivateOp(key, block.get(), output);
  if (rc == RSA_OK) *outLength = k;
  return rc;
}

int32_t Rsa_VerifySignature(const RsaKey* key, uint32_t algorithm, const uint8_t* data, int32_t dataLength,
                            const uint8_t* signature, int32_t signatureLength) {
  const uint32_t family = algorithm >> 16, digestNumber = algorithm & 0xffff;
  if ((family != 1 && family != 2) || digestNumber < 1 || digestNumber > 4) return RSA_ERR_ALGORITHM;
  uint8_t payload[RSA_MAX_DECRYPTED_PAYLOAD];
  int32_t payloadLength = 0;
  const int32_t decrypted = Rsa_PublicDecryptPkcs1(key, signature, signatureLength, payload, &payloadLength);
  // Running out of memory says nothing about the signature: callers must not read it as forged.
  if (decrypted == RSA_ERR_NO_MEMORY) return RSA_ERR_NO_MEMORY;
  if (decrypted != RSA_OK) return RSA_ERR_VERIFY;
  MdContext md;
  if (!Md_Select(&md, static_cast<int32_t>(digestNumber)) || md.digestLength == 0) return RSA_ERR_ALGORITHM;
  uint8_t digest[MD_MAX_DIGEST_BYTES];
  Md_Digest(&md, data, dataLength, digest);
  uint32_t code;
  const uint8_t* found;
  int32_t foundLength;
  if (Der_ReadDigestInfo(payload, payloadLength, &code, &found, &foundLength) != payloadLength) return RSA_ERR_VERIFY;
  if (code != digestNumber || foundLength != md.digestLength ||
      std::memcmp(found, digest, static_cast<size_t>(foundLength)) != 0) {
    return RSA_ERR_VERIFY;
  }
  return RSA_OK;
}

void Sec_SeedRandom() {
  // The general generator serves script random numbers and multipart boundaries, never secrets; a seed
  // from the kernel keeps its sequence from repeating from one run to the next.
  uint8_t bytes[4];
  uint32_t seed = Os_GetRandomBytes(bytes, 4) ? Sec_LoadLe32(bytes) : Port_GetTicks();
  Port_SeedRandom(seed);
}
