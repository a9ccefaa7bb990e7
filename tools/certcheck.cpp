// certcheck --roots DIR [--host NAME] [--time T | --no-time] [--flags N] [--signer] [--crl FILE]...
//           CHAIN...
// Verifies a certificate chain (PEM or DER files, end-entity certificate first) against a store
// filled from the roots folder as the player fills its trust list, and prints the result word in
// hexadecimal and each entry's result bits (the trusted root, when one was found, is appended).
// T is seconds since 1970, a UTCTime text (YYMMDDHHMMSSZ) or a GeneralizedTime text
// (YYYYMMDDHHMMSSZ); without --time the current time is used. The problems of the result word follow
// it by name.
// --flags takes the check flags (decimal or 0x hexadecimal; 23 by default, the TLS client's); --signer
// verifies as a signer chain; --crl puts the CRLs of a file into the store.
// Exit status: 0 when the word is 0, 1 otherwise, 2 for bad usage or unreadable input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/port/date_time.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_cert.h"
#include "platform/os_memory.h"
#include "security/cert_list.h"
#include "security/cert_roots.h"
#include "security/der.h"
#include "security/x509_store.h"

namespace {

constexpr int32_t kHeapSize = 32 << 20;

int Usage() {
  fprintf(stderr,
          "usage: certcheck --roots DIR [--host NAME] [--time T | --no-time] [--flags N] [--signer] "
          "[--crl FILE]... CHAIN...\n");
  return 2;
}

struct Collect {
  MemHandle list;
  X509Store* store;
  int32_t crl;
  int32_t bad;
  int32_t added;
};

void TakeBlock(void* context, const uint8_t* der, int32_t length) {
  auto* c = static_cast<Collect*>(context);
  if (der == nullptr) {
    c->bad = 1;
    return;
  }
  if (c->crl) {
    X509ObjectSpec spec = {.slot = 1, .type = X509_TYPE_CRL, .trustFlags = 7, .label = nullptr, .der = der,
                           .derLength = length, .privateKey = nullptr, .privateKeyLength = 0};
    int32_t id, oldSlot, oldId;
    if (X509_PutObject(c->store, &spec, 1, &id, &oldSlot, &oldId) != 0) c->bad = 1;
    else c->added++;
  } else if (Cert_AddDer(c->list, der, length, 0) < 0) {
    c->bad = 1;
  } else {
    c->added++;
  }
}

bool ReadBlocks(const char* path, Collect* c) {
  ExtraCertFile file;
  if (Port_LoadCertFile(path, &file) != 0) {
    fprintf(stderr, "certcheck: cannot read %s\n", path);
    return false;
  }
  c->bad = 0;
  c->added = 0;
  int32_t n = Cert_ForEachInFile(file.bytes, file.length, c->crl ? "X509 CRL" : "CERTIFICATE", TakeBlock, c);
  Port_FreeExtraCert(&file);
  if (n <= 0 || c->bad || c->added == 0) {
    fprintf(stderr, "certcheck: %s holds no readable %s\n", path, c->crl ? "CRL" : "certificate");
    return false;
  }
  return true;
}

bool ParseTime(const char* text, TimeStamp* time) {
  const size_t n = strlen(text);
  if (n > 0 && text[n - 1] == 'Z') {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    if (n == 15 && text[14] == 'Z') return Der_ParseGeneralizedTimeText(bytes, 15, time) != 0;
    return Der_ParseUtcTimeText(bytes, static_cast<int32_t>(n), time) != 0;
  }
  char* end;
  long long seconds = strtoll(text, &end, 10);
  if (*end != 0 || end == text) return false;
  time->day = static_cast<int32_t>(seconds / 86400);
  time->milliseconds = static_cast<int32_t>(seconds % 86400) * 1000;
  Time_Normalize(time);
  return true;
}

void PrintReport(const char* message) { fprintf(stderr, "certcheck: %s\n", message); }

}  // namespace

int main(int argc, char** argv) {
  const char* roots = nullptr;
  const char* host = nullptr;
  uint32_t flags = 23;
  bool signer = false, noTime = false, haveTime = false;
  TimeStamp time = {};
  std::vector<const char*> chain, crls;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (!strcmp(a, "--roots") && hasValue) {
      roots = argv[++i];
    } else if (!strcmp(a, "--host") && hasValue) {
      host = argv[++i];
    } else if (!strcmp(a, "--time") && hasValue) {
      if (!ParseTime(argv[++i], &time)) {
        fprintf(stderr, "certcheck: bad time %s\n", argv[i]);
        return 2;
      }
      haveTime = true;
    } else if (!strcmp(a, "--no-time")) {
      noTime = true;
    } else if (!strcmp(a, "--flags") && hasValue) {
      char* end;
      flags = static_cast<uint32_t>(strtoul(argv[++i], &end, 0));
      if (*end != 0) return Usage();
    } else if (!strcmp(a, "--signer")) {
      signer = true;
    } else if (!strcmp(a, "--crl") && hasValue) {
      crls.push_back(argv[++i]);
    } else if (a[0] == '-' && a[1] == '-') {
      return Usage();
    } else {
      chain.push_back(a);
    }
  }
  if (roots == nullptr || chain.empty() || (noTime && haveTime)) return Usage();
  void* heap = Os_SysAlloc(kHeapSize);
  if (heap == nullptr || !Mem_StartRuntime(heap, kHeapSize)) {
    fprintf(stderr, "certcheck: no memory\n");
    return 2;
  }
  if (!haveTime && !noTime) Time_Now(&time);

  int status = 2;
  CertTrustStore trust;
  if (!Cert_OpenTrustStore(&trust, 256)) {
    fprintf(stderr, "certcheck: no memory\n");
    return 2;
  }
  CertTrustSources sources = {.systemBundle = nullptr, .rootsFolder = roots, .report = nullptr,
                              .reportContext = nullptr};
  sources.report = [](void*, const char* message) { PrintReport(message); };
  CertTrustData* kept = nullptr;
  Cert_LoadTrustSources(trust.trustList, &sources, &kept);
  MemHandle list = Cert_CreateList(signer ? CERT_LIST_SIGNER : CERT_LIST_PEER);
  bool ok = list != nullptr;
  for (const char* path : crls) {
    Collect c = {list, trust.store, 1, 0, 0};
    ok = ok && ReadBlocks(path, &c);
  }
  for (const char* path : chain) {
    Collect c = {list, trust.store, 0, 0, 0};
    ok = ok && ReadBlocks(path, &c);
  }
  if (ok) {
    uint32_t word = X509_VerifyChain(trust.store, list, flags, host, noTime ? nullptr : &time);
    printf("result 0x%08x\n", word);
    char names[512];
    Cert_DescribeProblems(word, names, sizeof names);
    printf("problems %s\n", names);
    fprintf(stderr, "certcheck: %s\n", word == 0 ? "the chain is accepted" : "the chain is refused");
    const int32_t n = Cert_GetListCount(list);
    for (int32_t i = 0; i < n; i++) printf("entry %d 0x%08x\n", static_cast<int>(i), Cert_GetEntryResult(list, i));
    status = word == 0 ? 0 : 1;
  }
  Cert_DestroyList(list);
  Cert_CloseTrustStore(&trust);
  Cert_FreeTrustData(kept);
  Mem_StopRuntime();
  Os_SysFree(heap);
  return status;
}
