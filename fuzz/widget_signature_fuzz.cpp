// Fuzz target of the widget signature document: the input is read as signature.xml (its references,
// certificates and canonical SignedInfo checked for consistency) and canonicalised as a whole
// document; a canonical form read back must come out unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_heap.h"
#include "security/cert_list.h"
#include "widgetpkg/xml_canon.h"
#include "widgetpkg/xml_signature.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_StartHeap();
  if (size > (64 << 10)) return 0;
  FuzzHeapScope scope;
  const int32_t n = static_cast<int32_t>(size);
  SignatureInfo info;
  Wsig_ClearInfo(&info);
  const int32_t code = Wsig_ParseDocument(data, n, &info);
  Check(code == 0 || code == -1 || code == -6 || code == -8);
  if (code == 0) {
    Check(info.signedInfo != nullptr && info.signedInfoLength > 0);
    Check(info.certificates != nullptr && Cert_GetListCount(info.certificates) > 0);
    for (int32_t i = 0; i < info.referenceCount; i++) {
      const SignatureReference* r = Wsig_GetReference(&info, i);
      Check(r != nullptr && r->digestLength >= 0);
      if (r->digest) Wsig_CheckDigest(r, data, n);
    }
    const int32_t valid = Wsig_Validate(&info);
    Check(valid == 0 || valid == -8);
  }
  Wsig_FreeInfo(&info);

  uint8_t* canonical = nullptr;
  int32_t length = 0;
  const int32_t result = Xc_CanonicalizeDocument(data, n, &canonical, &length);
  Check(result == 0 || result == -1 || result == -6 || result == -8);
  if (result == 0) {
    uint8_t* again = nullptr;
    int32_t againLength = 0;
    if (Xc_CanonicalizeDocument(canonical, length, &again, &againLength) == 0) {
      Check(againLength == length && std::memcmp(again, canonical, static_cast<size_t>(length)) == 0);
      Mem_Free(again);
    }
    Mem_Free(canonical);
  }
  return 0;
}
