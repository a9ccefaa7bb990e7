// RSA with the PKCS #1 v1.5 block formats: certificate signature checks, encryption of key material to
// a server's public key, and signing with the user's own private key. Keys stay in DER or in a small
// buffer; each operation makes its numbers and frees them.
#pragma once

#include <cstdint>

struct SslRandom;

constexpr uint32_t RSA_KEY_INIT = 1;
constexpr uint32_t RSA_KEY_PRIVATE = 2;
constexpr uint32_t RSA_KEY_OWNS_BUFFER = 4;

constexpr int32_t RSA_OK = 0;
constexpr int32_t RSA_ERR_FAILED = -1;          // arithmetic failure or no random bytes
constexpr int32_t RSA_ERR_NO_MEMORY = -6;
constexpr int32_t RSA_ERR_TOO_LONG = -100;      // the data is too long for the key
constexpr int32_t RSA_ERR_PADDING = -200;
constexpr int32_t RSA_ERR_NUMBER = -300;        // a number does not fit (import or export)
constexpr int32_t RSA_ERR_ALGORITHM = -400;     // unsupported signature algorithm
constexpr int32_t RSA_ERR_VERIFY = -500;        // verification failed

// The largest payload of a public decryption: a DigestInfo (at most 35 bytes) or the 36 bytes of
// the MD5 and SHA-1 hashes of a signed key exchange.
constexpr int32_t RSA_MAX_DECRYPTED_PAYLOAD = 36;

// Big-endian bytes of one number, pointing into the key's DER or its buffer.
struct RsaNumber {
  int32_t length;
  const uint8_t* data;
};

struct RsaKey {
  uint32_t flags;
  uint8_t* buffer;     // an owned buffer (flag 4)
  int32_t bufferSize;
  const uint8_t* der;  // the private key's DER (flag 2)
  int32_t derLength;
  RsaNumber modulus;
  RsaNumber publicExponent;
  RsaNumber privateExponent;
  RsaNumber prime1;
  RsaNumber prime2;
  RsaNumber exponent1;
  RsaNumber exponent2;
  RsaNumber coefficient;
};

void Rsa_InitKey(RsaKey* key, uint32_t flags);
uint8_t* Rsa_AllocKeyBuffer(RsaKey* key, int32_t size);
void Rsa_FreeKeyBuffer(RsaKey* key);
// Points the modulus at the start of a new owned buffer and the exponent right after it; the caller
// copies the bytes in (key->buffer). 1, or 0 when out of memory.
int32_t Rsa_SetPublicKey(RsaKey* key, int32_t modulusLength, int32_t exponentLength);
int32_t Rsa_ParsePrivateKey(RsaKey* key, const uint8_t* der, int32_t length);

// k input bytes to k output bytes, k being the modulus length.
int32_t Rsa_PublicOp(const RsaKey* key, const uint8_t* input, uint8_t* output);
int32_t Rsa_PrivateOp(const RsaKey* key, const uint8_t* input, uint8_t* output);

int32_t Rsa_EncryptPkcs1(const RsaKey* key, SslRandom* random, const uint8_t* data, int32_t length, uint8_t* output,
                         int32_t* outLength);
// The output buffer holds at least RSA_MAX_DECRYPTED_PAYLOAD bytes.
int32_t Rsa_PublicDecryptPkcs1(const RsaKey* key, const uint8_t* input, int32_t inLength, uint8_t* output,
                               int32_t* outLength);
int32_t Rsa_SignPkcs1(const RsaKey* key, const uint8_t* data, int32_t length, uint8_t* output, int32_t* outLength);
// RSA_OK, RSA_ERR_ALGORITHM, RSA_ERR_NO_MEMORY, or RSA_ERR_VERIFY for a signature that does not match.
int32_t Rsa_VerifySignature(const RsaKey* key, uint32_t algorithm, const uint8_t* data, int32_t dataLength,
                            const uint8_t* signature, int32_t signatureLength);

// Seeds the runtime's general pseudo-random generator once at start (from the kernel's generator).
void Sec_SeedRandom();
