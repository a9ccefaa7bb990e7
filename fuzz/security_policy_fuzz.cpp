// Fuzz target of the security policy document: the input is read as a policy; its domains are
// walked and their certificates copied, the queries answer one of the four permissions, and the
// domains are bound into a signer checker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_heap.h"
#include "widgetpkg/security_policy.h"
#include "widgetpkg/signer_checks.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Permission(int32_t p) { return p >= 0 && p <= 3; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_StartHeap();
  if (size > (64 << 10)) return 0;
  FuzzHeapScope scope;
  SecurityPolicy* policy = Wpol_NewPolicy();
  if (!policy) return 0;
  const int32_t code = Wpol_ParseDocument(policy, data, static_cast<int32_t>(size));
  Check(code == 0 || code == -1 || code == -6 || code == -8);
  for (int32_t key = -1; key <= 2; key++) {
    Check(Permission(Wpol_QueryGroup(policy, key, "f", 1)));
    Check(Permission(Wpol_QueryClassMember(policy, key, "System", nullptr)));
    Check(Permission(Wpol_QueryClassMember(policy, key, "Sound", "play")));
  }
  PolicyIterator domains;
  const int32_t count = Wpol_FirstDomain(&domains, policy);
  ArenaHandle domain = 0;
  int32_t seen = 0;
  while (Wpol_NextDomain(&domains, policy, &domain) == 0) {
    seen++;
    int32_t id = 0;
    Check(Wpol_DomainIdentifier(&id, domain, policy) == 0 && id >= 0);
    PolicyIterator certificates;
    Wpol_CountCertificates(&certificates, domain, policy);
    ArenaHandle node = 0;
    while (Wpol_NextCertificate(&certificates, &node, policy) == 0) {
      PolicyCertificateCopy copy;
      if (Wpol_CopyCertificate(&copy, node, policy) == 0) Wpol_FreeCertificateCopy(&copy);
    }
  }
  Check(count == -5 ? seen == 0 : seen == count);
  SignerChecker* checker = Wsgn_NewChecker();
  if (checker) {
    Wdl_BindPolicyDomains(checker, policy);
    Wsgn_FreeChecker(checker);
  }
  Wpol_FreePolicy(policy);
  return 0;
}
