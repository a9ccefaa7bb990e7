// Helpers of the policy, signer and signature tests: the signed fixtures that
// tests/make_signed_packages.py makes at test time, certificate lists of its certificates, and
// policies and checkers with its domain root.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "security/cert_list.h"
#include "widgetpkg/security_policy.h"
#include "widgetpkg/signer_checks.h"
#include "widgetpkg/tests/pkg_test_support.h"

namespace sigtest {

// The folder of the signed fixtures, made once per test program.
inline const std::string& Signed() {
  static const pkgtest::ScratchDir dir;
  static const bool made = [] {
    const std::string command =
        "python3 " TOBREL_SOURCE_DIR "/widgetpkg/tests/make_signed_packages.py " + dir.path + " > /dev/null";
    const bool ok = std::system(command.c_str()) == 0;
    if (!ok) ADD_FAILURE() << "fixture script failed: " << command;
    return ok;
  }();
  (void)made;
  return dir.path;
}

inline std::string FileOf(const std::string& name) { return pkgtest::ReadAll(Signed() + "/" + name); }

// A certificate list of the fixtures' certificates (NAME.der), in order.
inline MemHandle CertListOf(const std::vector<std::string>& names, int32_t kind = CERT_LIST_PEER) {
  MemHandle list = Cert_CreateList(kind);
  for (const std::string& name : names) {
    const std::string der = FileOf(name + ".der");
    EXPECT_GE(Cert_AddDer(list, reinterpret_cast<const uint8_t*>(der.data()), static_cast<int32_t>(der.size()), 0), 0);
  }
  return list;
}

inline std::string Base64Of(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t word = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) word |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) word |= static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[word >> 18 & 63];
    out += kAlphabet[word >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[word >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[word & 63] : '=';
  }
  return out;
}

// A policy document with one protection domain of the fixtures' certificates.
inline std::string PolicyWithDomain(int32_t identifier, const std::vector<std::string>& certificates,
                                    const std::string& rest = "") {
  std::string domain = "<protectionDomain name=\"signers\" identifier=\"" + std::to_string(identifier) + "\">";
  for (const std::string& name : certificates)
    domain += "<certificate name=\"" + name + "\">" + Base64Of(FileOf(name + ".der")) + "</certificate>";
  return "<security>" + domain + "</protectionDomain>" + rest + "</security>";
}

inline SecurityPolicy* PolicyOf(const std::string& document) {
  SecurityPolicy* policy = Wpol_NewPolicy();
  EXPECT_NE(policy, nullptr);
  EXPECT_EQ(Wpol_ParseDocument(policy, reinterpret_cast<const uint8_t*>(document.data()),
                               static_cast<int32_t>(document.size())),
            0)
      << document;
  return policy;
}

// A checker with the domains of a policy document bound.
inline SignerChecker* CheckerOf(const std::string& document) {
  SecurityPolicy* policy = PolicyOf(document);
  SignerChecker* checker = Wsgn_NewChecker();
  EXPECT_EQ(Wdl_BindPolicyDomains(checker, policy), 0);
  Wpol_FreePolicy(policy);
  return checker;
}

}  // namespace sigtest
