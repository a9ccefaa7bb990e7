// Chain verification: every certificate of a list is parsed, each link and each certificate is
// checked, and the last certificate's issuer is looked up among the store's trusted roots. The
// outcome is a word of result bits that the caller weighs.
#include <cstring>

#include "security/cert_list.h"
#include "security/cert_record.h"
#include "security/x509_store.h"

namespace {

// Without a time nothing can be shown to be valid, so a null time counts as outside and the
// certificate is marked expired.
bool OutsideValidity(const CertRecord* cert, const TimeStamp* time) {
  return time == nullptr || Time_Compare(time, &cert->notBefore, TIME_LESS) ||
         Time_Compare(time, &cert->notAfter, TIME_GREATER);
}

// `anchor` marks a trust anchor's own check, which the version rule below leaves alone.
uint32_t CheckCertificate(const CertRecord* cert, int32_t usage, uint32_t flags, int32_t depth, const char* host,
                          const TimeStamp* time, X509Store* store, bool anchor) {
  // Findings are gathered as bits and no check cuts the others short, so the caller sees every
  // problem at once. Depth is the distance from the end-entity certificate, which has 0; usage is
  // 1 for a peer's list and 2 for other kinds.
  uint32_t r = 0;
  if (OutsideValidity(cert, time)) r |= CERT_RESULT_EXPIRED;
  const bool v3 = cert->version == 3;
  const bool isCa = cert->cA == CERT_CA_TRUE;
  const int32_t ku = cert->keyUsage;
  const bool selfIssued = Cert_IsSelfIssued(cert) != 0;
  // An issuer whose key usage extension is present needs both keyCertSign and cA: 96 (certificate
  // and CRL signing) with cA true passes, 64 alone does not. A usage of 0 means no extension and
  // restricts nothing.
  if (depth > 0 && (flags & CERT_CHECK_USAGE) && v3 && ku != 0 && !((ku & CERT_KU_KEY_CERT_SIGN) && isCa)) {
    r |= CERT_RESULT_USAGE;
  }
  // A version-1 or version-2 certificate cannot say that it is a CA: below a trust anchor it may
  // not act as one, or any end-entity certificate of that age could issue certificates.
  if (depth > 0 && (flags & (CERT_CHECK_USAGE | CERT_CHECK_PATH_LENGTH)) && !v3 && !selfIssued && !anchor) {
    r |= CERT_RESULT_NOT_CA;
  }
  if (depth == 0 && usage == 1) {
    // A null host skips the name check. CERT_CHECK_ANY_HOST turns the comparison off through
    // compare 0.
    if ((flags & CERT_CHECK_HOST) && host != nullptr &&
        Cert_MatchHostName(cert, host, (flags & CERT_CHECK_ANY_HOST) ? 0 : 1) != 0) {
      r |= CERT_RESULT_HOST;
    }
    // For usage 1 the end-entity key must allow key encipherment, and keyCertSign is accepted only
    // together with cA. So 5 passes, 1 fails, and 36 passes only for a CA.
    if ((flags & CERT_CHECK_USAGE) && v3 && ku != 0 &&
        (!(ku & CERT_KU_KEY_ENCIPHERMENT) || (!isCa && (ku & CERT_KU_KEY_CERT_SIGN)))) {
      r |= CERT_RESULT_USAGE;
    }
  }
  // Usage 2 follows the same pattern with digitalSignature in place of key encipherment: 1 passes,
  // 4 fails.
  if (depth == 0 && usage == 2 && (flags & CERT_CHECK_USAGE) && v3 && ku != 0 &&
      (!(ku & CERT_KU_DIGITAL_SIGNATURE) || (!isCa && (ku & CERT_KU_KEY_CERT_SIGN)))) {
    r |= CERT_RESULT_USAGE;
  }
  // depth - 1 is the number of CA certificates between this one and the end entity. A path length
  // of 0 passes at depth 1 (0 > 0 is false) and fails at depth 2 (1 > 0); -1 sets no limit.
  // CERT_CHECK_SELF_ISSUED_NO_PATH spares self-issued certificates the whole test, the cA part
  // included.
  if ((flags & CERT_CHECK_PATH_LENGTH) && !((flags & CERT_CHECK_SELF_ISSUED_NO_PATH) && selfIssued) && v3 &&
      depth > 0 && (!isCa || (cert->pathLength >= 0 && depth - 1 > cert->pathLength))) {
    r |= CERT_RESULT_NOT_CA;
  }
  // These two checks apply at every depth, so issuers must allow server authentication too if they
  // carry an extended key usage.
  if (usage == 1) {
    if ((flags & CERT_CHECK_EXT_USAGE) && v3 && cert->extKeyUsage != 0 && !(cert->extKeyUsage & CERT_EKU_SERVER_AUTH)) {
      r |= CERT_RESULT_USAGE;
    }
    // With the flag set, an issuer that has no CRL in the store is itself a finding,
    // CERT_RESULT_NO_CRL.
    if ((flags & CERT_CHECK_REVOCATION) && store != nullptr) r |= X509_CheckRevocation(store, cert, usage);
  }
  if (cert->flags & CERT_FLAG_UNKNOWN_CRITICAL) r |= CERT_RESULT_CRITICAL;
  return r;
}

// Maps a store read failure to its result bit.
uint32_t ReadFailure(int32_t code) { return code == X509_ERR_NO_MEMORY ? CERT_RESULT_NO_MEMORY : CERT_RESULT_STORE; }

// Carries the inputs of a store search to its callback and the outcome back; root and CRL searches
// share it, told apart by crl.
struct IssuerSearch {
  X509Store* store;
  const CertRecord* cert;
  int32_t usage;
  const TimeStamp* time;
  int32_t crl;  // 1: the search is for the issuer's CRL
  uint32_t result;
  // Needed because a result of 0 is a good outcome and could not be told from "no match seen".
  int32_t decided;
  int32_t slot;
  int32_t id;
};

// The callback is given ops and context but no slot number. Both are compared, since two slots may
// use the same ops with different contexts.
int32_t SlotOfContext(const X509Store* store, const X509StoreOps* ops, void* context) {
  for (int32_t i = 0; i < X509_STORE_SLOTS; i++) {
    if (store->table->slots[i] == ops && store->contexts[i] == context) return i;
  }
  return -1;
}

// Settles the search on the first matching object that still exists, whether the verdict is good
// or bad. It returns 0 to pass over an object and 1 once a result stands.
int32_t DecideIssuer(const X509StoreOps* ops, void* context, int32_t id, void* callbackContext) {
  auto* s = static_cast<IssuerSearch*>(callbackContext);
  X509Object o;
  int32_t r = ops->get(ops, context, id, &o);
  if (r == X509_ERR_SLOT_FREE) return 0;  // vanished meanwhile
  // Set before the error test, so that a failed read is reported as such and not as "none found".
  s->decided = 1;
  if (r != 0) {
    s->result = ReadFailure(r);
    return 1;
  }
  s->slot = SlotOfContext(s->store, ops, context);
  s->id = id;
  // Usage values 1 and 2 serve directly as trust flag bits: an object with flags 7 suits both, one
  // with flags 2 is refused for usage 1.
  if (!(o.trustFlags & s->usage)) {
    s->result = s->crl ? CERT_RESULT_NO_CRL : CERT_RESULT_UNTRUSTED_ISSUER;
  } else if (s->crl) {
    CrlRecord* crl = Crl_NewRecord();
    if (crl == nullptr) {
      s->result = CERT_RESULT_NO_MEMORY;
    } else if (Crl_ParseRecord(crl, o.der, o.derLength) != 0) {
      s->result = CERT_RESULT_BAD_DATA;
    } else {
      s->result = Crl_FindSerial(crl, s->cert->serial, s->cert->serialLength, nullptr) ? CERT_RESULT_REVOKED : 0;
    }
    Crl_FreeRecord(crl);
  } else {
    CertRecord* root = Cert_NewRecord(0);
    if (root == nullptr) {
      s->result = CERT_RESULT_NO_MEMORY;
    } else if (Cert_ParseDer(root, o.der, o.derLength) != 0) {
      s->result = CERT_RESULT_BAD_DATA;
    } else {
      // Flags are 0 to leave out the issuer loop test: when cert is the root itself, its subject
      // equals the root's issuer name and the test would always report it.
      s->result = Cert_CheckIssuerLink(s->cert, root, 0);
      if (OutsideValidity(root, s->time)) s->result |= CERT_RESULT_ROOT_EXPIRED;
    }
    Cert_FreeRecord(root);
  }
  // Release comes after the parsed record is freed, because that record holds addresses into
  // o.der. The early returns above have no object to give back.
  ops->release(ops, context, id, &o);
  return 1;
}

// Both searches use the certificate's issuer name as key; kind decides whether it is matched
// against a root's subject or a CRL's issuer.
uint32_t SearchStore(IssuerSearch* s, int32_t classMask, int32_t kind, uint32_t noneFound) {
  X509Query query = {.classMask = classMask,
                     .kind = kind,
                     .key = s->cert->issuer.name,
                     .keyLength = s->cert->issuer.nameLength,
                     .callback = DecideIssuer,
                     .callbackContext = s};
  int32_t r = X509_ForEachMatch(s->store, &query);
  // A verdict from the callback outranks the walk's own return code, which matters only when no
  // object was decided on.
  if (s->decided) return s->result;
  if (r == X509_ERR_SLOT_FREE) return noneFound;
  return ReadFailure(r);
}

}  // namespace

uint32_t Cert_CheckIssuerLink(const CertRecord* cert, const CertRecord* issuer, uint32_t flags) {
  if (issuer == nullptr) return 0;
  // Cert_NamesEqual works on a NameWalk through a pointer, so it gets a copy and the const record
  // stays as it was.
  NameWalk walk = cert->issuer;
  if (!Cert_NamesEqual(&walk, issuer->subject.name, issuer->subject.nameLength)) return CERT_RESULT_ISSUER_NAME;
  if (cert->signatureAlgorithm == 0) return CERT_RESULT_ALGORITHM;
  uint32_t r = 0;
  // Only rsaEncryption keys fill in the modulus, so an issuer with another kind of key ends up as
  // a signature failure.
  if (issuer->publicKey.modulus.length < 1) {
    r = CERT_RESULT_SIGNATURE;
  } else {
    int32_t v = Rsa_VerifySignature(&issuer->publicKey, cert->signatureAlgorithm, cert->tbs, cert->tbsLength,
                                    cert->signature, cert->signatureLength);
    if (v == RSA_ERR_ALGORITHM) r = CERT_RESULT_ALGORITHM;
    else if (v == RSA_ERR_NO_MEMORY) r = CERT_RESULT_NO_MEMORY;
    else if (v != RSA_OK) r = CERT_RESULT_SIGNATURE;
  }
  // Catches two certificates that name each other as issuer: A issued by B, with B issued by A.
  if (flags & CERT_CHECK_ISSUER_LOOP) {
    NameWalk subject = cert->subject;
    if (Cert_NamesEqual(&subject, issuer->issuer.name, issuer->issuer.nameLength)) r |= CERT_RESULT_ISSUER_NAME;
  }
  return r;
}

uint32_t Cert_CheckCertificate(const CertRecord* cert, int32_t usage, uint32_t flags, int32_t depth, const char* host,
                               const TimeStamp* time, X509Store* store) {
  return CheckCertificate(cert, usage, flags, depth, host, time, store, false);
}

uint32_t Cert_CheckChain(MemHandle list, uint32_t flags, const char* host, const TimeStamp* time, X509Store* store) {
  const int32_t usage = Cert_GetListKind(list) == CERT_LIST_PEER ? 1 : 2;
  const int32_t n = Cert_GetListCount(list);
  CertRecord* cert;
  if (Cert_GetEntry(list, 0, &cert) != 0) return CERT_RESULT_BAD_DATA;
  uint32_t total = 0;
  // Each pass checks one certificate and its link to the next; the last has no next and is handled
  // after the loop. With three entries the links are 0-1 and 1-2, then entry 2 alone. Every entry
  // obtained is put back once, the issuer being carried over as the next cert.
  for (int32_t i = 0; i + 1 < n; i++) {
    CertRecord* issuer;
    if (Cert_GetEntry(list, i + 1, &issuer) != 0) {
      Cert_PutEntry(list, cert);
      return total | CERT_RESULT_BAD_DATA;
    }
    uint32_t r = Cert_CheckIssuerLink(cert, issuer, flags) |
                 CheckCertificate(cert, usage, flags, i, host, time, store, false);
    Cert_PutEntry(list, cert);
    Cert_AddEntryResult(list, i, r);
    // Read back from the list instead of using r, so bits recorded for the entry earlier count as
    // well.
    total |= Cert_GetEntryResult(list, i);
    cert = issuer;
  }
  uint32_t r = CheckCertificate(cert, usage, flags, n - 1, host, time, store, false);
  // A self-issued end of the chain can be verified with its own key. Any other last certificate
  // needs an issuer from the store, which X509_VerifyChain looks for.
  if (Cert_IsSelfIssued(cert)) r |= Cert_CheckIssuerLink(cert, cert, 0);
  Cert_PutEntry(list, cert);
  Cert_AddEntryResult(list, n - 1, r);
  return Cert_GetEntryResult(list, n - 1) | total;
}

// Slot and id start at -1 and are set as soon as a matching object has been read, even when the
// result then holds failure bits. The unnamed flags argument has no effect.
uint32_t X509_FindTrustedIssuer(X509Store* store, const CertRecord* cert, int32_t usage, uint32_t, const TimeStamp* time,
                                int32_t* slot, int32_t* id) {
  *slot = -1;
  *id = -1;
  if (store == nullptr || !(store->flags & X509_STORE_OPEN)) return CERT_RESULT_STORE;
  IssuerSearch s = {store, cert, usage, time, 0, 0, 0, -1, -1};
  uint32_t r = SearchStore(&s, X509_CLASS_ROOTS, X509_MATCH_SUBJECT, CERT_RESULT_NO_ROOT);
  *slot = s.slot;
  *id = s.id;
  return r;
}

uint32_t X509_CheckRevocation(X509Store* store, const CertRecord* cert, int32_t usage) {
  if (store == nullptr || !(store->flags & X509_STORE_OPEN)) return CERT_RESULT_STORE;
  // The null time does no harm, as the CRL branch of DecideIssuer does not use it.
  IssuerSearch s = {store, cert, usage, nullptr, 1, 0, 0, -1, -1};
  return SearchStore(&s, X509_CLASS_CRLS, X509_MATCH_ISSUER, CERT_RESULT_NO_CRL);
}

uint32_t X509_VerifyChain(X509Store* store, MemHandle list, uint32_t flags, const char* host, const TimeStamp* time) {
  if (store == nullptr || !(store->flags & X509_STORE_OPEN)) return CERT_RESULT_STORE;
  uint32_t r = Cert_CheckChain(list, flags, host, time, store);
  const int32_t n = Cert_GetListCount(list);
  CertRecord* last;
  if (Cert_GetEntry(list, n - 1, &last) != 0) return r;
  const int32_t usage = Cert_GetListKind(list) == CERT_LIST_PEER ? 1 : 2;
  int32_t slot, id;
  r |= X509_FindTrustedIssuer(store, last, usage, flags, time, &slot, &id);
  const bool selfIssued = Cert_IsSelfIssued(last) != 0;
  // The entry is held until here because the issuer search reads its names and signature.
  Cert_PutEntry(list, last);
  // A self-issued last certificate is the root itself; its path length was already weighed.
  const uint32_t rootFlags = selfIssued ? flags & ~CERT_CHECK_PATH_LENGTH : flags;
  // No root was read, and r already says why.
  if (slot < 0) return r;
  CertRecord* root = Cert_NewRecord(1);
  if (root == nullptr) return r | CERT_RESULT_NO_MEMORY;
  // DecideIssuer released its object, so the root is read again by slot and id. It may have gone
  // in between, which ends as a read failure.
  int32_t got = X509_GetObject(store, slot, id, root->object);
  if (got != 0) {
    Cert_FreeRecord(root);
    return r | ReadFailure(got);
  }
  uint32_t s;
  if (Cert_ParseDer(root, root->object->der, root->object->derLength) == 0) {
    // The root is checked as its own issuer, so one whose issuer and subject differ gets
    // CERT_RESULT_ISSUER_NAME. Its depth is n, one above the list. If the list already ends in the
    // root, that is one too many: with two entries, a path length of 0 passes at depth 1 but would
    // fail at 2, which is why rootFlags drops that test.
    s = Cert_CheckIssuerLink(root, root, 0) |
        CheckCertificate(root, usage, rootFlags, n, nullptr, time, store, true);
  } else {
    s = CERT_RESULT_BAD_DATA;
  }
  // A root absent from the list is appended with its own result bits; a self-issued last entry
  // already stands for it.
  if (!selfIssued) {
    int32_t index = Cert_AddDer(list, root->object->der, root->object->derLength, CERT_ENTRY_FROM_STORE);
    if (index < 0) s = CERT_RESULT_NO_MEMORY;
    else Cert_AddEntryResult(list, index, s);
  }
  // The object buffer belongs to the record, so the object is released before the record is freed.
  X509_ReleaseObject(store, slot, id, root->object);
  Cert_FreeRecord(root);
  return r | s;
}

// Returns the length of the full text even when it was cut, so a call with a null out measures it.
// With capacity 4 and no bits the buffer holds "non" and the result is 4.
int32_t Cert_DescribeProblems(uint32_t bits, char* out, int32_t capacity) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {
      {CERT_RESULT_NO_ROOT, "untrusted (no trusted root)"},
      {CERT_RESULT_HOST, "wrong host"},
      {CERT_RESULT_EXPIRED, "expired or not yet valid"},
      {CERT_RESULT_ROOT_EXPIRED, "root expired"},
      {CERT_RESULT_NO_CRL, "no revocation list"},
      {CERT_RESULT_REVOKED, "revoked"},
      {CERT_RESULT_NOT_CA, "issuer is not a CA"},
      {CERT_RESULT_USAGE, "usage not allowed"},
      {CERT_RESULT_CRITICAL, "unknown critical extension"},
      {CERT_RESULT_NO_MEMORY, "out of memory"},
      {CERT_RESULT_BAD_DATA, "unreadable"},
      {CERT_RESULT_STORE, "store unusable"},
      {CERT_RESULT_SIGNATURE, "bad signature"},
      {CERT_RESULT_UNTRUSTED_ISSUER, "untrusted issuer"},
      {CERT_RESULT_ALGORITHM, "unsupported signature algorithm"},
      {CERT_RESULT_ISSUER_NAME, "issuer name mismatch"},
  };
  int32_t length = 0;
  auto put = [&](const char* text) {
    for (; *text != 0; ++text, ++length) {
      // Characters beyond the buffer are counted but not stored; the last byte is kept for the
      // NUL.
      if (out != nullptr && length < capacity - 1) out[length] = *text;
    }
  };
  uint32_t left = bits;
  for (const auto& row : kNames) {
    if (!(bits & row.bit)) continue;
    // left differs from bits once a name has been written, so the separator goes before every item
    // but the first.
    if (left != bits) put(", ");
    put(row.name);
    left &= ~row.bit;
  }
  // Bits without a row in the table are shown together as eight hex digits, a leftover of 0x30 as
  // "other bits 0x00000030".
  if (left != 0) {
    char other[24];
    int32_t n = 0;
    const char* hex = "0123456789abcdef";
    other[n++] = '0';
    other[n++] = 'x';
    for (int shift = 28; shift >= 0; shift -= 4) other[n++] = hex[(left >> shift) & 0xf];
    other[n] = 0;
    if (left != bits) put(", ");
    put("other bits ");
    put(other);
  }
  if (bits == 0) put("none");
  if (out != nullptr && capacity > 0) out[length < capacity - 1 ? length : capacity - 1] = 0;
  return length;
}
