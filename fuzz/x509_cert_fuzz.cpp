// Certificate and CRL records on outside bytes: parsing, host-name matching, the checks of one
// certificate and its own signature, and the PEM reader of trusted-certificate files. The input is
// copied into an exactly sized block, so that any read past it is caught.
#include <vector>

#include "foundation/port/date_time.h"
#include "fuzz/fuzz_heap.h"
#include "security/cert_list.h"
#include "security/cert_record.h"
#include "security/cert_roots.h"

namespace {

void CountBlock(void* context, const uint8_t* der, int32_t length) {
  if (der != nullptr && length > 0) ++*static_cast<int32_t*>(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_StartHeap();
  FuzzHeapScope heap;
  std::vector<uint8_t> copy(data, data + size);
  const uint8_t* p = copy.data();
  const int32_t n = static_cast<int32_t>(size);

  CertRecord* record = Cert_NewRecord(0);
  if (record != nullptr && Cert_ParseRecord(record, p, n) == 0) {
    for (const char* host : {"www.example.test", "a.example.test", "example.test", ""}) {
      Cert_MatchHostName(record, host, 1);
    }
    Cert_MatchHostName(record, "any", 0);
    TimeStamp now = {20000, 0};
    Cert_CheckCertificate(record, 1, 0xff, 0, "www.example.test", &now, nullptr);
    Cert_CheckCertificate(record, 2, 0xff, 1, nullptr, nullptr, nullptr);
    // Its own signature, with keys small enough to keep each input fast.
    if (record->publicKey.modulus.length <= 256) Cert_CheckIssuerLink(record, record, CERT_CHECK_ISSUER_LOOP);
  }
  Cert_FreeRecord(record);

  CrlRecord* crl = Crl_NewRecord();
  if (crl != nullptr && Crl_ParseRecord(crl, p, n) == 0) {
    TimeStamp date;
    const uint8_t serial[] = {0x01};
    Crl_FindSerial(crl, serial, 1, &date);
    Crl_FindSerial(crl, p, n < 4 ? n : 4, &date);
  }
  Crl_FreeRecord(crl);

  int32_t blocks = 0;
  Cert_ForEachInFile(p, n, "CERTIFICATE", CountBlock, &blocks);
  return 0;
}
