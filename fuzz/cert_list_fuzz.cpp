// The serialised certificate list (restored from the HTTP cache on disk) on outside bytes: reading
// it, writing it back, and verifying what was read against an empty trust store. The input is
// copied into an exactly sized block, so that any read past it is caught.
#include <cstring>
#include <vector>

#include "foundation/date_time.h"
#include "fuzz/fuzz_heap.h"
#include "security/cert_list.h"
#include "security/cert_roots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_StartHeap();
  FuzzHeapScope heap;
  std::vector<uint8_t> copy(data, data + size);
  MemHandle list = Cert_CreateList(CERT_LIST_PEER);
  if (list == nullptr) return 0;
  const int32_t read = Cert_ReadSerialized(list, copy.data(), static_cast<int32_t>(size));
  if (read >= 0) {
    // What was read writes back to the same bytes.
    MemHandle block = Cert_SerializeList(list);
    if (block != nullptr) {
      if (Mem_GetHandleSize(block) != read || memcmp(block->block, copy.data(), static_cast<size_t>(read)) != 0) {
        __builtin_trap();
      }
      MemHandle again = Cert_CreateList(CERT_LIST_SIGNER);
      if (again != nullptr && Cert_LoadListFromBlock(again, block) != 1) __builtin_trap();
      Cert_DestroyList(again);
      Mem_FreeHandle(block);
    }
    if (Cert_GetListCount(list) <= 4 && read <= 16384) {
      CertTrustStore trust;
      if (Cert_OpenTrustStore(&trust, 4)) {
        TimeStamp now = {20000, 0};
        X509_VerifyChain(trust.store, list, 0xff, "www.example.test", &now);
        Cert_CloseTrustStore(&trust);
      }
    }
  }
  Cert_DestroyList(list);
  return 0;
}
