// wgtsig: checks the XML signature of one ".wgt" package from the shell.
//
//   wgtsig [--policy FILE] [--time T] PKG.wgt
//
// Reads the policy document (the built-in one without --policy) and binds its protection domains as
// trust domains, then prints the fields of the package's signature.xml, the canonical form of its
// SignedInfo, each reference's digest check against the member it names, the certificate chain's
// check at time T (seconds since 1970 or a UTCTime text YYMMDDHHMMSSZ; the current time without
// --time), the RSA-SHA1 check of SignedInfo, the signer domain, and the whole check as the player
// runs it (always at the current time). Exit status: 0 when every check passed, 1 otherwise, 2 for bad
// usage or unreadable input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/port/date_time.h"
#include "platform/os_memory.h"
#include "security/cert_list.h"
#include "security/der.h"
#include "widgetpkg/security_policy.h"
#include "widgetpkg/signer_checks.h"
#include "widgetpkg/xml_signature.h"
#include "widgetpkg/zip_archive.h"
#include "widgets/widget_record.h"

namespace {

// Checks a package signature step by step, printing each result, and then runs the combined
// package check on the same record. The policy's domains are bound into a checker first, because
// both verifications are created from it. The signature document is read into one info structure,
// which feeds the digest loop, the chain check and the signature check in turn. Only those
// separate steps decide the exit status; the combined check is printed for comparison. main has to
// start the heap before Run, which keeps the package in a heap block.
bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

// Text ending in 'Z' is parsed as a UTCTime, anything else as decimal seconds. For example, 90061
// becomes day 1 and 3661000 milliseconds.
bool ParseTime(const char* text, TimeStamp* time) {
  const size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == 'Z')
    return Der_ParseUtcTimeText(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(n), time) != 0;
  char* end;
  const long long seconds = std::strtoll(text, &end, 10);
  // The first test refuses trailing characters, as in "12x"; the second refuses text without
  // digits, including an empty argument, where the first test finds nothing wrong.
  if (*end != 0 || end == text) return false;
  time->day = static_cast<int32_t>(seconds / 86400);
  // The remainder is below 86400 in magnitude, so the product fits in 32 bits. For -1 the division
  // truncates to day 0 with -1000 milliseconds, which is why the pair is normalized before use.
  time->milliseconds = static_cast<int32_t>(seconds % 86400) * 1000;
  Time_Normalize(time);
  return true;
}

const char* AlgorithmName(int32_t code) {
  switch (code) {
    case WSIG_C14N: return "c14n";
    case WSIG_C14N_COMMENTS: return "c14n-with-comments";
    case WSIG_DSA_SHA1: return "dsa-sha1";
    case WSIG_RSA_SHA1: return "rsa-sha1";
    case WSIG_SHA1: return "sha1";
    default: return "other";
  }
}

// Prints two digits per byte, so a 20-byte SHA-1 digest gives 40. If the block locks to null, only
// the label and the line end appear.
void PrintHex(const char* label, MemHandle block, int32_t length) {
  std::printf("%s", label);
  const auto* bytes = static_cast<const uint8_t*>(Mem_Lock(block));
  for (int32_t i = 0; bytes && i < length; i++) std::printf("%02x", bytes[i]);
  Mem_Unlock(block);
  std::printf("\n");
}

int Usage() {
  std::fprintf(stderr, "usage: wgtsig [--policy FILE] [--time T] PKG.wgt\n");
  return 2;
}

int Run(int argc, char** argv) {
  const char* policyPath = nullptr;
  const char* packagePath = nullptr;
  TimeStamp time = {};
  bool haveTime = false;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--policy") && i + 1 < argc) {
      policyPath = argv[++i];
    } else if (!std::strcmp(argv[i], "--time") && i + 1 < argc) {
      if (!ParseTime(argv[++i], &time)) return Usage();
      haveTime = true;
    } else if (argv[i][0] == '-' || packagePath) {
      return Usage();
    } else {
      packagePath = argv[i];
    }
  }
  if (!packagePath) return Usage();
  if (!haveTime) Time_Now(&time);
  std::vector<uint8_t> package, policyBytes;
  // The policy file is read only once the package has proved readable and not empty. The message
  // below relies on that order: if package has bytes and a policy was named, the policy is the
  // file that failed.
  if (!ReadFile(packagePath, &package) || package.empty() || (policyPath && !ReadFile(policyPath, &policyBytes))) {
    std::fprintf(stderr, "wgtsig: cannot read %s\n", policyPath && package.size() ? policyPath : packagePath);
    return 2;
  }
  SecurityPolicy* policy = Wpol_NewPolicy();
  if (!policy) return 2;
  // The code is only printed. A refused policy does not end the run, and the binding step reports
  // its own result.
  int32_t code = policyPath ? Wpol_ParseDocument(policy, policyBytes.data(), static_cast<int32_t>(policyBytes.size()))
                            : Wpol_LoadStartupPolicy(policy, nullptr);
  std::printf("policy %s: %d\n", policyPath ? policyPath : "built-in", static_cast<int>(code));
  SignerChecker* checker = Wsgn_NewChecker();
  code = checker ? Wdl_BindPolicyDomains(checker, policy) : WSGN_NO_MEMORY;
  std::printf("trust domains bound: %d\n", static_cast<int>(code));
  // The policy is released as soon as its domains are bound; from here on only the checker is
  // used.
  Wpol_FreePolicy(policy);
  if (!checker) return 2;

  WidgetRecord record = {};
  record.packageSize = static_cast<int32_t>(package.size());
  record.package = Mem_NewHandle(record.packageSize);
  if (!record.package) return 2;
  std::memcpy(record.package->block, package.data(), package.size());
  int status = 1;
  SignatureInfo info;
  Wsig_ClearInfo(&info);
  code = Wsig_ReadSignature(&record, &info);
  std::printf("signature document: %d\n", static_cast<int>(code));
  // A document reported as WSIG_INVALID is still printed and checked in detail, but the final test
  // requires code 0, so it cannot lead to status 0.
  if (code == 0 || code == WSIG_INVALID) {
    std::printf("canonicalization %s\nsignature method %s\nreferences %d\n", AlgorithmName(info.canonicalization),
                AlgorithmName(info.signatureMethod), static_cast<int>(info.referenceCount));
    // Starts false when there are no references, so a signature that covers no member cannot pass.
    bool digestsOk = info.referenceCount > 0;
    int32_t error = 0;
    ZipArchive* archive = Wpkg_OpenZip(record.package, record.packageSize, &error);
    for (int32_t i = 0; i < info.referenceCount; i++) {
      const SignatureReference* r = Wsig_GetReference(&info, i);
      const char* uri = r->uri ? static_cast<const char*>(Mem_Lock(r->uri)) : "";
      std::printf("reference %d uri \"%s\" digest %s ", static_cast<int>(i), uri, AlgorithmName(r->digestAlgorithm));
      PrintHex("", r->digest, r->digestLength);
      PackageMember member = {};
      // If the archive did not open, its error code becomes the result of each reference.
      int32_t check = archive ? Wpkg_ExtractMember(archive, uri, static_cast<int32_t>(std::strlen(uri)), &member) : error;
      if (check == 0) {
        // A member extracted without a data handle still gives the digest check a valid pointer,
        // together with the member's size.
        const auto* bytes = member.data ? static_cast<const uint8_t*>(Mem_Lock(member.data)) : reinterpret_cast<const uint8_t*>("");
        check = Wsig_CheckDigest(r, bytes, member.size);
        if (member.data) {
          Mem_Unlock(member.data);
          Mem_FreeHandle(member.data);
        }
      }
      std::printf("  check %d (%s)\n", static_cast<int>(check), check == 0 ? "ok" : "failed");
      // One failure keeps this false for good, yet the loop goes on so that the remaining
      // references are printed too.
      digestsOk = digestsOk && check == 0;
      // The lock is held until here because uri points into the block and serves both the printing
      // and the member lookup.
      if (r->uri) Mem_Unlock(r->uri);
    }
    if (archive) Wpkg_CloseZip(archive);
    // Printed by length, so the canonical bytes need no terminator.
    std::printf("signed info (%d bytes, canonical):\n%.*s\n", static_cast<int>(info.signedInfoLength),
                static_cast<int>(info.signedInfoLength), info.signedInfo ? reinterpret_cast<char*>(info.signedInfo) : "");
    std::printf("signature value %d bytes\ncertificates %d\n", static_cast<int>(info.signatureLength),
                static_cast<int>(Cert_GetListCount(info.certificates)));
    SignerVerification* v = Wsgn_NewVerification(checker);
    // These values remain when there is no verification object or certificate list, and the final
    // test wants 0 from both.
    int32_t chain = WSGN_BAD, rsa = WSGN_STATE;
    if (v && info.certificates) {
      Wsgn_SetCertificates(v, info.certificates);
      // Uses the time chosen on the command line, so an old signature can be checked as of an
      // earlier date.
      chain = Wsgn_CheckChain(v, &time);
      char problems[256];
      Cert_DescribeProblems(v->lastChainBits, problems, sizeof problems);
      std::printf("chain %d (bits 0x%08x: %s)\n", static_cast<int>(chain), v->lastChainBits, problems);
      if (info.signatureValue) {
        Wsgn_SetSignature(v, static_cast<const uint8_t*>(Mem_Lock(info.signatureValue)), info.signatureLength);
        Mem_Unlock(info.signatureValue);
      }
      if (info.signedInfo) Wsgn_SetData(v, info.signedInfo, info.signedInfoLength);
      // Runs even after a failed chain check, so both results are shown. Certificates, signature
      // value and signed data must be set before it.
      rsa = Wsgn_VerifyData(v);
      std::printf("signature check %d\nsigner domain %d\n", static_cast<int>(rsa), static_cast<int>(Wsgn_SignerDomain(v)));
    }
    if (code == 0 && digestsOk && chain == 0 && rsa == 0) status = 0;
    // Released before info, so the certificates and signed bytes it was given from there outlive
    // it.
    Wsgn_FreeVerification(v);
  }
  Wsig_FreeInfo(&info);
  // A new verification keeps the certificates, signature and data set in the steps above out of
  // the combined check, while the shared checker gives it the same trust domains.
  SignerVerification* whole = Wsgn_NewVerification(checker);
  code = Wdl_VerifySignature(&record, whole);
  std::printf("package check now %d, signer domain %d\n", static_cast<int>(code), static_cast<int>(Wsgn_SignerDomain(whole)));
  Wsgn_FreeVerification(whole);
  Wsgn_FreeChecker(checker);
  Mem_FreeHandle(record.package);
  return status;
}

void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
void SysFree(void* address) { Os_SysFree(address); }

}  // namespace

int main(int argc, char** argv) {
  constexpr int32_t kPrimary = 64 << 20;
  void* primary = Os_SysAlloc(kPrimary);
  if (!primary || Mem_StartRuntime(primary, kPrimary) != 1) return 3;
  static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  Mem_SetSysOps(&ops);
  MemGrowthPolicy policy = {.limit = 0, .minRegionSize = 1 << 20, .enabled = 1};
  Mem_SetGrowthPolicy(&policy);
  const int result = Run(argc, argv);
  // Stopping the runtime comes before freeing the region that the heap was started on.
  Mem_StopRuntime();
  Os_SysFree(primary);
  return result;
}
