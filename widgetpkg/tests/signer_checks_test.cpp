// Signer checks: trust domains from policies, chain checks with and without a required time, the
// signer domain, and the RSA-SHA1 check of signed data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/port/date_time.h"
#include "security/cert_list.h"
#include "security/der.h"
#include "security/digest.h"
#include "security/rsa.h"
#include "widgetpkg/signer_checks.h"
#include "widgetpkg/tests/sig_test_support.h"

namespace {

using sigtest::CertListOf;
using sigtest::CheckerOf;
using sigtest::FileOf;
using sigtest::PolicyWithDomain;

// Checks certificate chains and signed data against trust domains. A checker holds the domains,
// bound from a policy document or added from object specs, and a verification made from it takes
// the certificates, the time rule, the signature and the data of one case. The chain check has to
// succeed before the data check, and the signer's domain can be read after it, with -1 for no
// result. The tests free a verification before the checker it came from, and destroy the
// certificate lists themselves.
TimeStamp Now() {
  TimeStamp now;
  Time_Now(&now);
  return now;
}

// The spec points into der and label and copies neither, so both must outlive it. A temporary
// string passed here would leave the pointer dangling.
X509ObjectSpec SpecOf(const std::string& der, const char* label) {
  return X509ObjectSpec{.slot = 1, .type = X509_TYPE_ROOT, .trustFlags = 7, .label = label,
                        .der = reinterpret_cast<const uint8_t*>(der.data()), .derLength = static_cast<int32_t>(der.size()),
                        .privateKey = nullptr, .privateKeyLength = 0};
}

// One checker with the domains 5 and 9 serves all rows, while each row has its own verification,
// since a chain result and the certificates belong to the verification.
TEST(SignerChecksTest, ChainsAgainstTrustDomains) {
  struct Row {
    const char* what;
    std::vector<std::string> chain;
    int32_t requireTime;
    // When false, the chain check gets a null time. That is an error only if the time is also
    // required.
    bool withTime;
    int32_t expected;
    int32_t domain;
  };
  // The signer alone is enough, because its root is found in domain 5. Certificates that don't
  // link give WSGN_BAD, while a self-signed one that belongs to no domain gives WSGN_UNTRUSTED.
  // The expired signer fails with WSGN_TIME or passes with domain 5, depending on the time rule
  // alone.
  const Row rows[] = {
      {"signer and root", {"signer", "root"}, 1, true, 0, 5},
      {"the signer alone", {"signer"}, 1, true, 0, 5},
      {"the root itself", {"root"}, 1, true, 0, 5},
      {"a second domain's root", {"stranger_root"}, 1, true, 0, 9},
      {"a self-signed certificate of no domain", {"lone"}, 1, true, WSGN_UNTRUSTED, -1},
      {"links that do not match", {"signer", "lone"}, 1, true, WSGN_BAD, -1},
      {"expired, time required", {"expired", "root"}, 1, true, WSGN_TIME, -1},
      {"expired, time not required", {"expired", "root"}, 0, true, 0, 5},
      {"no time given but required", {"signer", "root"}, 1, false, WSGN_TIME, -1},
      {"no time, not required", {"signer", "root"}, 0, false, 0, 5},
      {"no certificates", {}, 1, true, WSGN_BAD, -1},
  };
  // Goes in as the rest argument of PolicyWithDomain, which places it after the first domain
  // inside the same security element.
  const std::string second = "<protectionDomain name=\"other\" identifier=\"9\"><certificate>" +
                             sigtest::Base64Of(FileOf("stranger_root.der")) + "</certificate></protectionDomain>";
  SignerChecker* checker = CheckerOf(PolicyWithDomain(5, {"root"}, second));
  const TimeStamp now = Now();
  for (const Row& row : rows) {
    SignerVerification* v = Wsgn_NewVerification(checker);
    // For an empty chain no list is made and Wsgn_SetCertificates is not called, so the row covers
    // a verification that was given no certificates.
    MemHandle list = row.chain.empty() ? nullptr : CertListOf(row.chain);
    if (list) {
      EXPECT_EQ(Wsgn_SetCertificates(v, list), 0);
    }
    EXPECT_EQ(Wsgn_SetRequireTime(v, row.requireTime), 0);
    EXPECT_EQ(Wsgn_CheckChain(v, row.withTime ? &now : nullptr), row.expected) << row.what;
    EXPECT_EQ(Wsgn_SignerDomain(v), row.domain) << row.what;
    // A chain result fixes the time rule.
    if (row.expected == 0) {
      // Refused even in rows where the rule is 1 already: after a good result the call itself is
      // rejected, not just a change of value.
      EXPECT_EQ(Wsgn_SetRequireTime(v, 1), WSGN_BAD) << row.what;
    }
    Wsgn_FreeVerification(v);
    if (list) Cert_DestroyList(list);
  }
  Wsgn_FreeChecker(checker);
}

TEST(SignerChecksTest, DomainsAreAddedWhole) {
  // Kept in named strings for the whole test, because the specs below point at their bytes.
  const std::string root = FileOf("root.der"), lone = FileOf("lone.der"), garbage = "not a certificate";
  SignerChecker* checker = Wsgn_NewChecker();
  const X509ObjectSpec first[] = {SpecOf(root, "root")};
  // The good certificate comes first, so the refusal happens when one certificate of the domain
  // has already been looked at.
  const X509ObjectSpec broken[] = {SpecOf(lone, "lone"), SpecOf(garbage, "garbage")};
  const X509ObjectSpec repeated[] = {SpecOf(root, "again")};
  const X509ObjectSpec loneOnly[] = {SpecOf(lone, "lone")};
  EXPECT_EQ(Wsgn_AddDomain(checker, 3, first, 1), 0);
  EXPECT_EQ(Wsgn_AddDomain(checker, 3, loneOnly, 1), WSGN_BAD);   // the same id: the first stays
  EXPECT_EQ(Wsgn_AddDomain(checker, 4, broken, 2), WSGN_BAD);     // an unparsable certificate
  // Neither the other label nor the other identifier helps: the certificate itself is already
  // there under domain 3.
  EXPECT_EQ(Wsgn_AddDomain(checker, 4, repeated, 1), WSGN_BAD);   // already in the store
  // The refused domain left nothing: its good certificate anchors no chain and can be added again.
  MemHandle list = CertListOf({"lone"});
  SignerVerification* v = Wsgn_NewVerification(checker);
  Wsgn_SetCertificates(v, list);
  const TimeStamp now = Now();
  // Would be 0 if the refused domain 4 had left its first certificate behind.
  EXPECT_EQ(Wsgn_CheckChain(v, &now), WSGN_UNTRUSTED);
  Wsgn_FreeVerification(v);
  // Succeeds because neither refused attempt took the identifier 4, and the attempt under
  // identifier 3 did not keep this certificate either.
  EXPECT_EQ(Wsgn_AddDomain(checker, 4, loneOnly, 1), 0);
  // A new verification is needed, as certificates can be set once per verification. The list can
  // be given to both.
  v = Wsgn_NewVerification(checker);
  Wsgn_SetCertificates(v, list);
  EXPECT_EQ(Wsgn_CheckChain(v, &now), 0);
  EXPECT_EQ(Wsgn_SignerDomain(v), 4);
  Wsgn_FreeVerification(v);
  Cert_DestroyList(list);
  Wsgn_FreeChecker(checker);
}

// A policy without domains is accepted, but a domain without certificates is an error, and so is
// one certificate shared by two domains.
TEST(SignerChecksTest, PolicyBinding) {
  struct Row {
    const char* what;
    std::string document;
    int32_t expected;
  };
  const Row rows[] = {
      {"an empty policy binds nothing", "<security/>", 0},
      {"a domain without certificates", "<security><protectionDomain name=\"d\" identifier=\"1\"/></security>",
       WSGN_NO_DOMAINS},
      {"two domains of one certificate",
       PolicyWithDomain(1, {"root"}, "<protectionDomain name=\"again\" identifier=\"2\"><certificate>" +
                                         sigtest::Base64Of(FileOf("root.der")) + "</certificate></protectionDomain>"),
       WSGN_BAD},
  };
  const TimeStamp now = Now();
  for (const Row& row : rows) {
    SecurityPolicy* policy = sigtest::PolicyOf(row.document);
    SignerChecker* checker = Wsgn_NewChecker();
    EXPECT_EQ(Wdl_BindPolicyDomains(checker, policy), row.expected) << row.what;
    if (row.expected == 0) {
      // With no domain, no chain is trusted.
      for (const std::vector<std::string>& chain : {std::vector<std::string>{"signer", "root"}, {"lone"}}) {
        MemHandle list = CertListOf(chain);
        SignerVerification* v = Wsgn_NewVerification(checker);
        Wsgn_SetCertificates(v, list);
        // The exact code is left open, since the two chains may fail for different reasons. What
        // counts is that neither is accepted.
        EXPECT_NE(Wsgn_CheckChain(v, &now), 0) << row.what;
        EXPECT_EQ(Wsgn_SignerDomain(v), -1);
        Wsgn_FreeVerification(v);
        Cert_DestroyList(list);
      }
    }
    Wsgn_FreeChecker(checker);
    Wpol_FreePolicy(policy);
  }
}

// Makes a PKCS #1 signature with the key of the signer certificate: the data is hashed, the digest
// is wrapped in a DigestInfo that names SHA-1, and that structure is signed.
std::string SignWithSigner(const std::string& data) {
  MdContext md;
  Md_Select(&md, 3);
  // A SHA-1 digest has 20 bytes and its DigestInfo 35, so both fit. An RSA signature is as long as
  // the modulus, so 512 bytes are enough for keys of up to 4096 bits.
  uint8_t digest[20], info[64], signature[512];
  Md_Digest(&md, reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size()), digest);
  const int32_t infoLength = Der_EncodeDigestInfo(DER_ALG_SHA1, digest, 20, info);
  const std::string keyDer = FileOf("signer.key.der");
  RsaKey key;
  Rsa_InitKey(&key, 0);
  // Success is 1 here, unlike the calls around it that return a zero or RSA_OK.
  EXPECT_EQ(Rsa_ParsePrivateKey(&key, reinterpret_cast<const uint8_t*>(keyDer.data()), static_cast<int32_t>(keyDer.size())), 1);
  int32_t length = 0;
  EXPECT_EQ(Rsa_SignPkcs1(&key, info, infoLength, signature, &length), RSA_OK);
  Rsa_FreeKeyBuffer(&key);
  return std::string(reinterpret_cast<char*>(signature), static_cast<size_t>(length));
}

TEST(SignerChecksTest, SignedDataAndSetters) {
  SignerChecker* checker = CheckerOf(PolicyWithDomain(5, {"root"}));
  const std::string data = "the package bytes";
  const std::string signature = SignWithSigner(data);
  const TimeStamp now = Now();
  struct Row {
    const char* what;
    std::string data;
    // When false, Wsgn_VerifyData runs without a chain result and must answer WSGN_STATE, although
    // data and signature match.
    bool chainFirst;
    int32_t expected;
    int32_t domainAfter;
  };
  const Row rows[] = {
      {"signed", data, true, 0, 5},
      {"other data", data + ".", true, WSGN_BAD, -1},  // a failed check drops the chain result
      {"no chain result", data, false, WSGN_STATE, -1},
  };
  for (const Row& row : rows) {
    MemHandle list = CertListOf({"signer", "root"});
    SignerVerification* v = Wsgn_NewVerification(checker);
    EXPECT_EQ(Wsgn_SetCertificates(v, list), 0);
    EXPECT_EQ(Wsgn_SetCertificates(v, list), WSGN_STATE);
    // A null pointer with a length and a negative length are refused without using up the setter:
    // the valid call after them still succeeds.
    EXPECT_EQ(Wsgn_SetSignature(v, nullptr, 4), WSGN_BAD);
    EXPECT_EQ(Wsgn_SetSignature(v, reinterpret_cast<const uint8_t*>(signature.data()), -1), WSGN_BAD);
    EXPECT_EQ(Wsgn_SetSignature(v, reinterpret_cast<const uint8_t*>(signature.data()),
                                static_cast<int32_t>(signature.size())),
              0);
    // A second signature is refused. The first row then shows that the first one is still in
    // place, since a single byte could not verify.
    EXPECT_EQ(Wsgn_SetSignature(v, reinterpret_cast<const uint8_t*>(signature.data()), 1), WSGN_STATE);
    EXPECT_EQ(Wsgn_SetData(v, reinterpret_cast<const uint8_t*>(row.data.data()), static_cast<int32_t>(row.data.size())), 0);
    EXPECT_EQ(Wsgn_SetData(v, reinterpret_cast<const uint8_t*>(row.data.data()), 1), WSGN_STATE);
    if (row.chainFirst) {
      ASSERT_EQ(Wsgn_CheckChain(v, &now), 0) << row.what;
    }
    EXPECT_EQ(Wsgn_VerifyData(v), row.expected) << row.what;
    EXPECT_EQ(Wsgn_SignerDomain(v), row.domainAfter) << row.what;
    Wsgn_FreeVerification(v);
    Cert_DestroyList(list);
  }
  Wsgn_FreeChecker(checker);
}

}  // namespace
