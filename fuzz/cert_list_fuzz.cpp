// The serialised certificate list (restored from the HTTP cache on disk) on outside bytes: reading
// it, writing it back, and verifying what was read against an empty trust store. The input is
// copied into an exactly sized block, so that any read past it is caught.
#include <cstring>
#include <vector>

#include "foundation/port/date_time.h"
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
    // What was read writes out a form that reads back to the same list (the input itself may differ
    // in marker and free-slot bits, which reading drops).
    MemHandle block = Cert_SerializeList(list);
    if (block != nullptr) {
      MemHandle again = Cert_CreateList(CERT_LIST_SIGNER);
      if (again != nullptr) {
        if (Cert_LoadListFromBlock(again, block) != 1) __builtin_trap();
        MemHandle second = Cert_SerializeList(again);
        const int32_t size = Cert_GetSerializedSize(list);
        if (second == nullptr || Cert_GetSerializedSize(again) != size ||
            memcmp(second->block, block->block, static_cast<size_t>(size)) != 0) {
          __builtin_trap();
        }
        Mem_FreeHandle(second);
        Cert_DestroyList(again);
      }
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
