#include "widgetpkg/signer_checks.h"

#include <cstring>

#include "security/cert_list.h"
#include "security/cert_record.h"
#include "security/rsa.h"
#include "widgetpkg/security_policy.h"

namespace {

// Removes the store objects a trust list names (a refused domain leaves nothing behind).
void RemoveListObjects(X509Store* store, MemHandle list) {
  const int32_t n = Cert_GetListCount(list);
  for (int32_t i = 0; i < n; i++) {
    CertListEntry e;
    if (Cert_ReadListRecord(list, i, &e) != 0 || (e.flags & (CERT_ENTRY_FREE | CERT_ENTRY_OWNED))) continue;
    X509_RemoveObject(store, e.storeSlot, e.objectId);
  }
}

uint8_t* CopyBytes(const uint8_t* bytes, int32_t length) {
  uint8_t* copy = static_cast<uint8_t*>(Mem_Alloc(length > 0 ? length : 1));
  if (copy && length > 0) std::memcpy(copy, bytes, static_cast<size_t>(length));
  return copy;
}

// Frees the copies of one domain's certificates and the specs made from them; the owning store
// keeps copies of its own.
void Wdl_FreeTrustEntries(PolicyCertificateCopy* copies, int32_t made, X509ObjectSpec* specs) {
  for (int32_t i = 0; copies && i < made; i++) Wpol_FreeCertificateCopy(&copies[i]);
  if (copies) Mem_Free(copies);
  if (specs) Mem_Free(specs);
}

}  // namespace

SignerChecker* Wsgn_NewChecker() {
  auto* checker = static_cast<SignerChecker*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(SignerChecker))));
  if (!checker) return nullptr;
  auto* core = static_cast<SignerCore*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(SignerCore))));
  if (!core) {
    Mem_Free(checker);
    return nullptr;
  }
  if (!Ssl_InitSlotStore64(&core->borrowed, WSGN_STORE_SLOTS)) {
    Mem_Free(core);
    Mem_Free(checker);
    return nullptr;
  }
  if (!Ssl_InitSlotStore60(&core->owned, WSGN_STORE_SLOTS)) {
    Ssl_FreeSlotStore64(&core->borrowed);
    Mem_Free(core);
    Mem_Free(checker);
    return nullptr;
  }
  X509_ClearStoreSlots(&core->table);
  X509_SetStoreOps(&core->table, 0, &core->borrowed.ops);
  X509_SetStoreOps(&core->table, 1, &core->owned.ops);
  X509_InitStoreRef(&core->store, &core->table);
  checker->core = core;
  return checker;
}

void Wsgn_FreeChecker(SignerChecker* checker) {
  if (!checker) return;
  SignerCore* core = checker->core;
  if (core) {
    for (int32_t i = 0; i < core->domainCount; i++) Cert_DestroyList(core->domains[i].trustList);
    if (core->domains) Mem_Free(core->domains);
    Ssl_FreeSlotStore60(&core->owned);
    Ssl_FreeSlotStore64(&core->borrowed);
    Mem_Free(core);
  }
  Mem_Free(checker);
}

int32_t Wsgn_AddDomain(SignerChecker* checker, int32_t domainId, const X509ObjectSpec* specs, int32_t count) {
  if (!checker || !checker->core || (count > 0 && !specs) || count < 0) return WSGN_BAD;
  SignerCore* core = checker->core;
  for (int32_t i = 0; i < core->domainCount; i++)
    if (core->domains[i].id == domainId) return WSGN_BAD;
  if (X509_LockStore(&core->store, X509_MODE_READ | X509_MODE_WRITE) != 0) return WSGN_NO_MEMORY;
  MemHandle list = nullptr;
  int32_t result = X509_GetStoreList(&core->store, 0, 1, &list) == 0 && list ? 0 : WSGN_NO_MEMORY;
  for (int32_t i = 0; i < count && result == 0; i++) {
    const int32_t r = Cert_AddTrusted(list, &specs[i], 0);
    if (r >= 0) continue;
    result = r == -2 ? WSGN_NO_MEMORY : r == -5 ? WSGN_STORE_FULL : WSGN_BAD;
  }
  if (result == 0) {
    auto* grown = static_cast<SignerTrustDomain*>(
        core->domains ? Mem_Realloc(core->domains, (core->domainCount + 1) * static_cast<int32_t>(sizeof(SignerTrustDomain)))
                      : Mem_Alloc(static_cast<int32_t>(sizeof(SignerTrustDomain))));
    if (!grown) {
      result = WSGN_NO_MEMORY;
    } else {
      core->domains = grown;
      core->domains[core->domainCount++] = SignerTrustDomain{list, domainId};
    }
  }
  if (result != 0 && list) {
    RemoveListObjects(&core->store, list);
    Cert_DestroyList(list);
  }
  X509_UnlockStore(&core->store);
  return result;
}

int32_t Wdl_BindPolicyDomains(SignerChecker* checker, SecurityPolicy* policy) {
  if (!checker || !policy) return WSGN_FAILED;
  PolicyIterator domains;
  if (Wpol_FirstDomain(&domains, policy) < 0) return 0;  // nothing to bind
  ArenaHandle domain = 0;
  while (Wpol_NextDomain(&domains, policy, &domain) == 0) {
    int32_t id = 0;
    if (Wpol_DomainIdentifier(&id, domain, policy) != 0) return WSGN_FAILED;
    PolicyIterator certificates;
    const int32_t count = Wpol_CountCertificates(&certificates, domain, policy);
    if (count < 0) return WSGN_NO_DOMAINS;
    auto* copies = static_cast<PolicyCertificateCopy*>(
        Mem_AllocZeroed(count * static_cast<int32_t>(sizeof(PolicyCertificateCopy))));
    auto* specs = static_cast<X509ObjectSpec*>(Mem_AllocZeroed(count * static_cast<int32_t>(sizeof(X509ObjectSpec))));
    int32_t result = copies && specs ? 0 : WSGN_NO_MEMORY;
    int32_t made = 0;
    ArenaHandle node = 0;
    while (result == 0 && made < count && Wpol_NextCertificate(&certificates, &node, policy) == 0) {
      const int32_t r = Wpol_CopyCertificate(&copies[made], node, policy);
      if (r != 0) {
        result = r == WPOL_NO_MEMORY ? WSGN_NO_MEMORY : WSGN_FAILED;
        break;
      }
      specs[made] = X509ObjectSpec{.slot = 1, .type = X509_TYPE_ROOT, .trustFlags = 7, .label = copies[made].name,
                                   .der = copies[made].der, .derLength = copies[made].derLength,
                                   .privateKey = nullptr, .privateKeyLength = 0};
      made++;
    }
    if (result == 0) result = Wsgn_AddDomain(checker, id, specs, made);
    Wdl_FreeTrustEntries(copies, made, specs);  // after each domain
    if (result != 0) return result;
  }
  return 0;
}

SignerVerification* Wsgn_NewVerification(SignerChecker* checker) {
  if (!checker) return nullptr;
  auto* v = static_cast<SignerVerification*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(SignerVerification))));
  if (!v) return nullptr;
  v->checker = checker;
  v->anchorSlot = -1;
  v->anchorId = -1;
  v->requireTime = 1;
  v->lastChainResult = 1;
  return v;
}

void Wsgn_FreeVerification(SignerVerification* verification) {
  if (!verification) return;
  if (verification->signature) Mem_Free(verification->signature);
  if (verification->data) Mem_Free(verification->data);
  if (verification->ownedCertificates) Cert_DestroyList(verification->ownedCertificates);
  Mem_Free(verification);
}

int32_t Wsgn_SetCertificates(SignerVerification* verification, MemHandle certificates) {
  if (!verification) return WSGN_BAD;
  if (verification->certificates) return WSGN_STATE;
  verification->certificates = certificates;
  return 0;
}

int32_t Wsgn_SetSignature(SignerVerification* verification, const uint8_t* bytes, int32_t length) {
  if (!verification) return WSGN_BAD;
  if (verification->signatureSet) return WSGN_STATE;
  if (!bytes || length < 0) return WSGN_BAD;
  if (!(verification->signature = CopyBytes(bytes, length))) return WSGN_NO_MEMORY;
  verification->signatureLength = length;
  verification->signatureSet = 1;
  return 0;
}

int32_t Wsgn_SetData(SignerVerification* verification, const uint8_t* bytes, int32_t length) {
  if (!verification) return WSGN_BAD;
  if (verification->dataSet) return WSGN_STATE;
  if (!bytes || length < 0) return WSGN_BAD;
  if (!(verification->data = CopyBytes(bytes, length))) return WSGN_NO_MEMORY;
  verification->dataLength = length;
  verification->dataSet = 1;
  return 0;
}

int32_t Wsgn_SetRequireTime(SignerVerification* verification, int32_t flag) {
  if (!verification || verification->anchorSlot >= 0) return WSGN_BAD;
  verification->requireTime = flag != 0;
  return 0;
}

uint32_t Wsgn_VerifyChainCore(SignerVerification* verification, const TimeStamp* time, int32_t* result) {
  *result = WSGN_BAD;
  SignerCore* core = verification->checker->core;
  MemHandle list = verification->certificates;
  const int32_t n = Cert_GetListCount(list);
  if (n < 1) return CERT_RESULT_BAD_DATA;
  // The issuer name of the list's last certificate, as given (verification may append the root).
  CertRecord* last = nullptr;
  if (Cert_GetEntry(list, n - 1, &last) != 0) return CERT_RESULT_BAD_DATA;
  const int32_t issuerLength = last->issuer.nameLength;
  uint8_t* issuer = CopyBytes(last->issuer.name, issuerLength);
  const bool selfSigned = last->subject.nameLength == issuerLength &&
                          std::memcmp(last->subject.name, last->issuer.name, static_cast<size_t>(issuerLength)) == 0;
  Cert_PutEntry(list, last);
  if (!issuer) {
    *result = WSGN_NO_MEMORY;
    return CERT_RESULT_NO_MEMORY;
  }
  uint32_t bits = CERT_RESULT_STORE;
  if (X509_LockStore(&core->store, X509_MODE_READ) == 0) {
    bits = X509_VerifyChain(&core->store, list, WSGN_CHAIN_FLAGS, nullptr, time);
    uint32_t rest = bits;
    if (rest >= CERT_RESULT_NO_MEMORY) {
      *result = (rest & CERT_RESULT_NO_MEMORY) && rest < CERT_RESULT_BAD_DATA ? WSGN_NO_MEMORY : WSGN_BAD;
    } else if ((rest & (CERT_RESULT_EXPIRED | CERT_RESULT_ROOT_EXPIRED)) && verification->requireTime) {
      *result = WSGN_TIME;
    } else {
      rest &= ~(CERT_RESULT_EXPIRED | CERT_RESULT_ROOT_EXPIRED);
      if (rest == 0) {
        X509Query query = {.classMask = X509_CLASS_ROOTS, .kind = X509_MATCH_SUBJECT, .key = issuer,
                           .keyLength = issuerLength};
        int32_t slot = -1, id = -1;
        if (X509_FindInStore(&core->store, &query, &slot, &id) == 0 && slot >= 0) {
          verification->anchorSlot = slot;
          verification->anchorId = id;
          *result = 0;
        }
      } else if (rest == CERT_RESULT_NO_ROOT) {
        *result = selfSigned ? WSGN_UNTRUSTED : WSGN_BAD;
      }
    }
    X509_UnlockStore(&core->store);
  }
  Mem_Free(issuer);
  return bits;
}

int32_t Wsgn_CheckChain(SignerVerification* verification, const TimeStamp* time) {
  if (!verification) return WSGN_BAD;
  verification->anchorSlot = verification->anchorId = -1;
  int32_t result = WSGN_BAD;
  if (!verification->certificates || Cert_GetListCount(verification->certificates) < 1) {
    result = WSGN_BAD;
  } else if (verification->requireTime && !time) {
    result = WSGN_TIME;
  } else {
    verification->lastChainBits = Wsgn_VerifyChainCore(verification, time, &result);
  }
  if (result != 0) verification->anchorSlot = verification->anchorId = -1;
  verification->lastChainResult = result;
  return result;
}

int32_t Wsgn_VerifyRsa(SignerVerification* verification) {
  CertRecord* cert = nullptr;
  const uint32_t read = Cert_GetEntry(verification->certificates, 0, &cert);
  if (read != 0) return (read & CERT_RESULT_NO_MEMORY) ? WSGN_NO_MEMORY : WSGN_BAD;
  int32_t result = WSGN_BAD;
  if (cert->publicKey.modulus.length > 0) {
    const int32_t r = Rsa_VerifySignature(&cert->publicKey, WSGN_RSA_SHA1, verification->data, verification->dataLength,
                                          verification->signature, verification->signatureLength);
    result = r == RSA_OK ? 0 : r == RSA_ERR_NO_MEMORY ? WSGN_NO_MEMORY : WSGN_BAD;
  }
  Cert_PutEntry(verification->certificates, cert);
  return result;
}

int32_t Wsgn_VerifyData(SignerVerification* verification) {
  if (!verification || !verification->signatureSet || !verification->dataSet || !verification->certificates ||
      verification->anchorSlot < 0)
    return WSGN_STATE;
  const int32_t result = Wsgn_VerifyRsa(verification);
  if (result == WSGN_BAD) verification->anchorSlot = verification->anchorId = -1;
  return result;
}

int32_t Wsgn_SignerDomain(SignerVerification* verification) {
  if (!verification || !verification->certificates || verification->anchorSlot < 0) return -1;
  SignerCore* core = verification->checker->core;
  for (int32_t i = 0; i < core->domainCount; i++)
    if (Cert_FindStoreEntry(core->domains[i].trustList, verification->anchorSlot, verification->anchorId) >= 0)
      return core->domains[i].id;
  return -1;
}
