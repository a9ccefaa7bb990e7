// The DER readers on outside bytes: a certificate walked element by element with its names walked
// attribute by attribute, the key readers, DigestInfo and UTCTime texts. Every reader must stay
// inside the bytes it is given; the input is copied into an exactly sized block.
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "security/der.h"
#include "security/rsa.h"

namespace {

void WalkName(const DerSpan& name) {
  if (name.data == nullptr) return;
  NameWalk walk = {};
  walk.nameLength = name.length;
  walk.name = name.data;
  for (int32_t wanted : {DER_ATTR_ANY, DER_ATTR_COMMON_NAME}) {
    if (Cert_NameIterBegin(&walk, wanted) != 1) continue;
    DerAttribute attribute;
    for (int32_t i = 0; i < 64 && Cert_NameIterNext(&walk, &attribute) >= 0; ++i) {
      const uint8_t* value = nullptr;
      if (Cert_NameIterValue(&walk, &value) == DER_NAME_END) break;
    }
  }
  NameWalk other = {};
  other.nameLength = name.length;
  other.name = name.data;
  Cert_NamesEqual(&other, name.data, name.length);
}

// Certificate ::= SEQUENCE { tbs, algorithm, signature }, read as far as it goes.
void WalkCertificate(const uint8_t* p, int32_t n) {
  int32_t tag, len;
  int32_t h = Der_ReadHeader(p, n, &tag, &len);
  if (h < 0 || tag != DER_SEQUENCE) return;
  const uint8_t* q = p + h;
  int32_t left = len;
  int32_t th = Der_ReadHeader(q, left, &tag, &len);
  if (th < 0 || tag != DER_SEQUENCE) return;
  const uint8_t* t = q + th;
  int32_t tl = len;
  const int32_t tbsSize = th + len;
  auto step = [&](int32_t used) {
    if (used < 0) return false;
    t += used;
    tl -= used;
    return true;
  };
  int32_t version = 0, serialLength = 0, nonNegative = 0;
  const uint8_t* serial = nullptr;
  uint32_t algorithm = 0;
  DerSpan issuer = {}, subject = {};
  RsaKey key = {};
  if (step(Der_ReadVersion(t, tl, &version)) && step(Der_ReadInteger(t, tl, &serial, &serialLength, &nonNegative)) &&
      step(Der_ReadAlgorithm(t, tl, &algorithm)) && step(Der_ReadName(t, tl, &issuer))) {
    int32_t vh = Der_ReadHeader(t, tl, &tag, &len);
    if (vh >= 0 && tag == DER_SEQUENCE) {
      TimeStamp notBefore, notAfter;
      int32_t b = Der_ReadUtcTime(t + vh, len, &notBefore);
      if (b >= 0) Der_ReadUtcTime(t + vh + b, len - b, &notAfter);
      if (step(vh + len) && step(Der_ReadName(t, tl, &subject))) step(Der_ReadPublicKeyInfo(t, tl, &key));
    }
  }
  // Whatever follows the public key: extensions, read generically.
  while (tl > 0) {
    int32_t eh = Der_ReadHeader(t, tl, &tag, &len);
    if (eh < 0) break;
    int32_t code = 0, bit = 0;
    Der_ReadExtensionType(t + eh, len, &code);
    Der_ReadKeyPurpose(t + eh, len, &bit);
    Der_ReadPolicyQualifierType(t + eh, len, &code);
    step(eh + len);
  }
  WalkName(issuer);
  WalkName(subject);

  // The signature: its algorithm and bit string, verified with the certificate's own key.
  const uint8_t* sig = q + tbsSize;
  const int32_t sl = left - tbsSize;
  int32_t a = Der_ReadAlgorithm(sig, sl, &algorithm);
  if (a < 0) return;
  const uint8_t* bits = nullptr;
  int32_t bitCount = 0;
  if (Der_ReadBitString(sig + a, sl - a, &bits, &bitCount) < 0) return;
  if (key.modulus.data != nullptr && key.modulus.length <= 256)
    Rsa_VerifySignature(&key, algorithm, q, tbsSize, bits, bitCount / 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  std::vector<uint8_t> copy(data, data + size);
  const uint8_t* p = copy.data();
  const int32_t n = static_cast<int32_t>(size);

  WalkCertificate(p, n);
  RsaKey key = {};
  Der_ReadRsaPublicKey(p, n, &key);
  key = RsaKey{};
  Der_ReadPublicKeyInfo(p, n, &key);
  key = RsaKey{};
  Der_ReadRsaPrivateKey(p, n, &key);
  RsaKey parsed;
  Rsa_InitKey(&parsed, 0);
  Rsa_ParsePrivateKey(&parsed, p, n);
  Rsa_FreeKeyBuffer(&parsed);

  uint32_t code = 0;
  const uint8_t* digest = nullptr;
  int32_t length = 0, context = 0, stringType = 0;
  Der_ReadDigestInfo(p, n, &code, &digest, &length);
  Der_ReadGeneralName(p, n, &context, &digest, &length);
  Der_ReadDirectoryString(p, n, &stringType, &digest, &length);
  DerAttribute attribute;
  Der_ReadAttribute(p, n, &attribute);
  DerSpan name = {};
  if (Der_ReadName(p, n, &name) >= 0) WalkName(name);
  TimeStamp stamp;
  Der_ParseUtcTimeText(p, n, &stamp);
  return 0;
}
