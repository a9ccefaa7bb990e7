// Signer certificate checks: the trust domains of signed widgets and the check of one signer chain
// against them. A SignerChecker holds the protection domains of the security policy in a certificate
// store of its own (a borrowing and an owning slot store, 64 entries each), one trust list per
// domain. A SignerVerification checks one certificate chain against that store at a given time,
// tells which domain anchored it, and verifies an RSA-SHA1 signature with the chain's first
// certificate.
//
// A chain that ends in a certificate of the store that no domain holds is not anchored; the
// verification answers -1 as signer domain then, and callers treat that as unsigned. UI thread only;
// the store is opened and closed inside each call.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "foundation/port/date_time.h"
#include "security/slot_store.h"
#include "security/x509_store.h"

struct SecurityPolicy;

// Results.
enum : int32_t {
  WSGN_OK = 0,
  WSGN_FAILED = -1,
  WSGN_NO_DOMAINS = -5,    // a domain without certificates
  WSGN_NO_MEMORY = -6,
  WSGN_BAD = -8,           // refused arguments, a duplicate domain, a failed chain or signature
  WSGN_STATE = -36,        // already set, or what the step needs is missing
  WSGN_TIME = -37,         // a time problem: none given, or a certificate outside its validity
  WSGN_UNTRUSTED = -38,    // the chain ends in a self-signed certificate of no domain
  WSGN_STORE_FULL = -53,
};

constexpr int32_t WSGN_STORE_SLOTS = 64;
// PKCS #1 v1.5 with a SHA-1 digest, the selector of Rsa_VerifySignature.
constexpr uint32_t WSGN_RSA_SHA1 = 0x20003;
// The checks asked of the chain: key usage, path length and issuer loops (no host).
constexpr uint32_t WSGN_CHAIN_FLAGS = 0x26;

struct SignerTrustDomain {
  MemHandle trustList;  // a trust list (kind 3) bound to the checker's store
  int32_t id;
};

struct SignerCore {
  SlotStore borrowed;  // table slot 0
  SlotStore owned;     // table slot 1
  X509StoreTable table;
  X509Store store;
  SignerTrustDomain* domains;  // fixed block of count records, null for none
  int32_t domainCount;
};

struct SignerChecker {
  SignerCore* core;
};

struct SignerVerification {
  SignerChecker* checker;
  MemHandle certificates;   // a certificate list, not owned
  MemHandle ownedCertificates;  // a list handed over with the verification (Wdl_VerifySignature), or null
  int32_t anchorSlot;       // the anchoring store object, -1 while there is no chain result
  int32_t anchorId;
  uint8_t* signature;       // fixed block, owned
  int32_t signatureLength;
  uint8_t* data;            // fixed block, owned
  int32_t dataLength;
  int32_t requireTime;      // starts at 1
  int32_t signatureSet;     // the setters' once-only marks
  int32_t dataSet;
  int32_t lastChainResult;  // the last Wsgn_CheckChain result, 1 before any
  uint32_t lastChainBits;   // the chain check's result word
};

SignerChecker* Wsgn_NewChecker();
void Wsgn_FreeChecker(SignerChecker* checker);
// Adds a trust domain of count certificates: 0, -8 (duplicate id, unparsable or repeated
// certificate), -53 (store full) or -6. A refused domain leaves nothing of itself in the store.
int32_t Wsgn_AddDomain(SignerChecker* checker, int32_t domainId, const X509ObjectSpec* specs, int32_t count);
// Binds every protection domain of the policy, in document order: 0, -5 (a domain without
// certificates), -1 (a certificate that cannot be copied), -6, or Wsgn_AddDomain's failure.
int32_t Wdl_BindPolicyDomains(SignerChecker* checker, SecurityPolicy* policy);

SignerVerification* Wsgn_NewVerification(SignerChecker* checker);
void Wsgn_FreeVerification(SignerVerification* verification);
// Each may be set once (-36 after); the signature and the data refuse a missing pointer or a
// negative length (-8). The bytes are copied.
int32_t Wsgn_SetCertificates(SignerVerification* verification, MemHandle certificates);
int32_t Wsgn_SetSignature(SignerVerification* verification, const uint8_t* bytes, int32_t length);
int32_t Wsgn_SetData(SignerVerification* verification, const uint8_t* bytes, int32_t length);
// Only while there is no chain result (else -8).
int32_t Wsgn_SetRequireTime(SignerVerification* verification, int32_t flag);
// Checks the chain at time (null: none): 0, -8, -37 or -38.
int32_t Wsgn_CheckChain(SignerVerification* verification, const TimeStamp* time);
// Verifies the signature over the data with the first certificate: 0, -36, -6 or -8 (which also
// drops the chain result).
int32_t Wsgn_VerifyData(SignerVerification* verification);
// The id of the first domain whose trust list holds the anchor, or -1.
int32_t Wsgn_SignerDomain(SignerVerification* verification);

// The steps.
uint32_t Wsgn_VerifyChainCore(SignerVerification* verification, const TimeStamp* time, int32_t* result);
int32_t Wsgn_VerifyRsa(SignerVerification* verification);
