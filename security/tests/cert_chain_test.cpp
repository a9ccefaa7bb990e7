// Chain verification over certificates made with the openssl command line: every row of the
// expected-bits table is verified by the library and by the certcheck driver, and judged by
// `openssl verify` as the outside reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/port/date_time.h"
#include "security/cert_list.h"
#include "security/cert_roots.h"
#include "security/slot_store.h"
#include "security/tests/cert_fixtures.h"
#include "security/x509_store.h"

namespace {

struct Row {
  std::string name, host, time, crl;
  uint32_t flags;
  std::vector<std::string> chain;
  uint32_t word;
  std::vector<uint32_t> entries;
  std::string openssl;
};

std::vector<std::string> Split(const std::string& s, char c) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, c);) out.push_back(part);
  return out;
}

std::vector<Row> LoadTable() {
  std::ifstream f(std::string(TOBREL_TEST_DATA) + "/cert_expected.txt");
  std::vector<Row> rows;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream in(line);
    Row r;
    std::string flags, chain, word, entries;
    in >> r.name >> flags >> r.host >> r.time >> r.crl >> chain >> word >> entries >> r.openssl;
    r.flags = static_cast<uint32_t>(std::stoul(flags, nullptr, 0));
    r.chain = Split(chain, ',');
    r.word = static_cast<uint32_t>(std::stoul(word, nullptr, 0));
    for (const auto& e : Split(entries, ',')) r.entries.push_back(static_cast<uint32_t>(std::stoul(e, nullptr, 0)));
    rows.push_back(r);
  }
  return rows;
}

std::string CertPath(const std::string& name) {
  return CertFixtureDir() + "/certs/" + (name.find('.') != std::string::npos ? name : name + ".pem");
}

void CollectMessage(void* context, const char* message) {
  static_cast<std::vector<std::string>*>(context)->push_back(message);
}

// A store as the player's TLS context keeps it, filled from the fixtures' roots folder.
struct TrustFromFolder {
  explicit TrustFromFolder(const std::string& folder) {
    EXPECT_EQ(1, Cert_OpenTrustStore(&trust, SSL_SLOT_STORE_CAPACITY));
    CertTrustSources sources = {.systemBundle = nullptr, .rootsFolder = folder.c_str(), .report = CollectMessage,
                                .reportContext = &messages};
    added = Cert_LoadTrustSources(trust.trustList, &sources, &kept);
  }
  ~TrustFromFolder() {
    Cert_CloseTrustStore(&trust);
    Cert_FreeTrustData(kept);
  }
  CertTrustStore trust;
  CertTrustData* kept = nullptr;
  int32_t added = 0;
  std::vector<std::string> messages;
};

struct Outcome {
  uint32_t word = 0xffffffff;
  std::vector<uint32_t> entries;
};

Outcome VerifyWithLibrary(const Row& row) {
  TrustFromFolder roots(CertFixtureDir() + "/roots");
  EXPECT_EQ(4, roots.added);
  Outcome out;
  if (row.crl != "-") {
    Bytes crl = FixturePem(row.crl, "X509 CRL");
    X509ObjectSpec spec = {.slot = 1, .type = X509_TYPE_CRL, .trustFlags = 7, .label = nullptr, .der = crl.data(),
                           .derLength = static_cast<int32_t>(crl.size()), .privateKey = nullptr,
                           .privateKeyLength = 0};
    int32_t id, oldSlot, oldId;
    EXPECT_EQ(0, X509_PutObject(roots.trust.store, &spec, 0, &id, &oldSlot, &oldId));
  }
  MemHandle list = Cert_CreateList(CERT_LIST_PEER);
  for (const auto& name : row.chain) {
    Bytes der = FixtureCert(name);
    EXPECT_GE(Cert_AddDer(list, der.data(), static_cast<int32_t>(der.size()), 0), 0);
  }
  TimeStamp now;
  Time_Now(&now);
  out.word = X509_VerifyChain(roots.trust.store, list, row.flags, row.host == "-" ? nullptr : row.host.c_str(),
                              row.time == "none" ? nullptr : &now);
  for (int32_t i = 0; i < Cert_GetListCount(list); i++) out.entries.push_back(Cert_GetEntryResult(list, i));
  Cert_DestroyList(list);
  return out;
}

Outcome VerifyWithDriver(const Row& row) {
  std::vector<std::string> args = {"--roots", CertFixtureDir() + "/roots", "--flags", std::to_string(row.flags)};
  if (row.host != "-") args.insert(args.end(), {"--host", row.host});
  if (row.time == "none") args.push_back("--no-time");
  if (row.crl != "-") args.insert(args.end(), {"--crl", CertFixtureDir() + "/" + row.crl});
  for (const auto& name : row.chain) args.push_back(CertPath(name));
  bool ok;
  int status;
  Bytes text = RunProgram(TOBREL_CERTCHECK, args, {}, &ok, &status, true);
  Outcome out;
  std::stringstream in(std::string(text.begin(), text.end()));
  for (std::string word; in >> word;) {
    std::string value;
    if (word == "result") {
      in >> value;
      out.word = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    } else if (word == "entry") {
      std::string index;
      in >> index >> value;
      out.entries.push_back(static_cast<uint32_t>(std::stoul(value, nullptr, 16)));
    }
  }
  EXPECT_EQ(out.word == 0 ? 0 : 1, status) << row.name;
  return out;
}

// Whether `openssl verify` accepts the chain (security level 0, TLS server purpose).
bool OpensslAccepts(const Row& row) {
  TempDir dir;
  Bytes roots;
  for (const char* r : {"rootS", "rootM", "rootV1", "rootExp"}) {
    Bytes pem = ReadFile(CertFixtureDir() + "/roots/" + r + ".pem");
    roots.insert(roots.end(), pem.begin(), pem.end());
  }
  WriteFile(dir.File("roots.pem"), roots);
  bool ok;
  Bytes leaf = RunOpenssl({"x509", "-inform", "DER", "-outform", "PEM"}, FixtureCert(row.chain[0]), &ok);
  WriteFile(dir.File("leaf.pem"), leaf);
  std::vector<std::string> args = {"verify", "-auth_level", "0", "-purpose", "sslserver", "-CAfile",
                                   dir.File("roots.pem")};
  if (row.chain.size() > 1) {
    Bytes untrusted;
    for (size_t i = 1; i < row.chain.size(); i++) {
      Bytes pem = ReadFile(CertPath(row.chain[i]));
      untrusted.insert(untrusted.end(), pem.begin(), pem.end());
    }
    WriteFile(dir.File("untrusted.pem"), untrusted);
    args.insert(args.end(), {"-untrusted", dir.File("untrusted.pem")});
  }
  if (row.host != "-") args.insert(args.end(), {"-verify_hostname", row.host});
  if (row.flags & CERT_CHECK_REVOCATION) {
    args.push_back("-crl_check");
    if (row.crl != "-") args.insert(args.end(), {"-CRLfile", CertFixtureDir() + "/" + row.crl});
  }
  args.push_back(dir.File("leaf.pem"));
  int status;
  RunProgram("/usr/bin/openssl", args, {}, &ok, &status, true);
  return ok;
}

TEST(CertChain, ExpectedBitsTable) {
  ASSERT_FALSE(CertFixtureDir().empty());
  const std::vector<Row> rows = LoadTable();
  ASSERT_GE(rows.size(), 25u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome lib = VerifyWithLibrary(row);
    EXPECT_EQ(row.word, lib.word);
    EXPECT_EQ(row.entries, lib.entries);
    Outcome driver = VerifyWithDriver(row);
    EXPECT_EQ(row.word, driver.word);
    EXPECT_EQ(row.entries, driver.entries);
  }
}

// Rows where the two judge alike must agree on pass and fail. The deliberate differences, marked
// "differ" in the table:
// - leaf_no_keyencipher: TLS key exchange here is RSA key transport, so a server certificate with key
//   usage must allow key encipherment; openssl accepts digitalSignature alone for servers.
// - sha256_leaf: only MD2, MD5 and SHA-1 signatures are supported; openssl accepts SHA-256.
// Rows marked "none" have no openssl counterpart (no current time; any host name accepted).
TEST(CertChain, AgreesWithOpensslVerify) {
  ASSERT_FALSE(CertFixtureDir().empty());
  for (const Row& row : LoadTable()) {
    if (row.openssl == "none") continue;
    SCOPED_TRACE(row.name);
    const bool ours = row.word == 0;
    const bool theirs = OpensslAccepts(row);
    if (row.openssl == "agree") EXPECT_EQ(ours, theirs);
    else EXPECT_NE(ours, theirs);
  }
}

TEST(CertChain, TrustFolderLeavesOutWhatDoesNotParse) {
  ASSERT_FALSE(CertFixtureDir().empty());
  TempDir folder;
  WriteFile(folder.File("a-root.der"), FixtureCert("rootS"));
  WriteFile(folder.File("b-broken.pem"), BytesOf("-----BEGIN CERTIFICATE-----\nMAMCAQA=\n-----END CERTIFICATE-----\n"));
  WriteFile(folder.File("c-notes.txt"), BytesOf("not a certificate"));
  Bytes two = ReadFile(CertPath("rootM"));
  Bytes v1 = ReadFile(CertPath("rootV1"));
  two.insert(two.end(), v1.begin(), v1.end());
  WriteFile(folder.File("d-two.pem"), two);
  WriteFile(folder.File("e-again.pem"), ReadFile(CertPath("rootS")));
  TrustFromFolder roots(folder.path());
  EXPECT_EQ(3, roots.added);
  ASSERT_EQ(3u, roots.messages.size());
  EXPECT_NE(std::string::npos, roots.messages[0].find("b-broken.pem, certificate 1: does not parse"));
  EXPECT_NE(std::string::npos, roots.messages[1].find("c-notes.txt"));
  EXPECT_NE(std::string::npos, roots.messages[2].find("e-again.pem, certificate 1: already trusted"));
  // The entries are the store's roots with the file names as labels, in name order.
  ASSERT_EQ(3, Cert_GetListCount(roots.trust.trustList));
  const char* labels[] = {"a-root.der", "d-two.pem", "d-two.pem"};
  for (int32_t i = 0; i < 3; i++) {
    CertListEntry e;
    ASSERT_EQ(0, Cert_ReadListRecord(roots.trust.trustList, i, &e));
    EXPECT_EQ(CERT_ENTRY_FROM_STORE | X509_TYPE_ROOT, e.flags);
    X509Object o;
    ASSERT_EQ(0, X509_GetObject(roots.trust.store, e.storeSlot, e.objectId, &o));
    EXPECT_STREQ(labels[i], o.label);
    EXPECT_EQ(7, o.trustFlags);
    X509_ReleaseObject(roots.trust.store, e.storeSlot, e.objectId, &o);
  }
}

TEST(CertChain, SystemBundleLoads) {
  CertTrustStore trust;
  ASSERT_EQ(1, Cert_OpenTrustStore(&trust, 1024));
  char folder[4096];
  CertTrustSources sources;
  Cert_DefaultTrustSources(&sources, folder, sizeof folder);
  EXPECT_STREQ("/etc/ssl/certs/ca-certificates.crt", sources.systemBundle);
  sources.rootsFolder = nullptr;
  std::vector<std::string> messages;
  sources.report = CollectMessage;
  sources.reportContext = &messages;
  CertTrustData* kept = nullptr;
  int32_t added = Cert_LoadTrustSources(trust.trustList, &sources, &kept);
  EXPECT_GT(added, 50);
  EXPECT_EQ(added, Cert_GetListCount(trust.trustList));
  Cert_CloseTrustStore(&trust);
  Cert_FreeTrustData(kept);
}

}  // namespace
