// Signed packages against xmlsec1, both ways: packages that xmlsec1 signed, verified by xmlsec1 and
// by us, and a package we sign with our RSA and canonicaliser, verified by xmlsec1. Then the
// document parser's rules and its behaviour when memory runs out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "security/der.h"
#include "security/digest.h"
#include "security/rsa.h"
#include "widgetpkg/signer_checks.h"
#include "widgetpkg/tests/pkg_test_support.h"
#include "widgetpkg/tests/sig_test_support.h"
#include "widgetpkg/xml_signature.h"
#include "widgets/widget_record.h"

namespace {

using pkgtest::Block;
using pkgtest::FreeBytes;
using pkgtest::MakeZip;
using pkgtest::ReadAll;
using pkgtest::WriteAll;
using sigtest::Base64Of;
using sigtest::CheckerOf;
using sigtest::FileOf;
using sigtest::PolicyWithDomain;
using sigtest::Signed;

// The domain these tests give the fixture root in their policy, so an accepted package must report
// it; -1 stands for no signer.
constexpr int32_t kDomain = 2;

struct Outcome {
  int32_t result;
  int32_t chain;   // the chain check's result, 1 when none ran
  int32_t domain;  // the signer domain afterwards
};

// Runs one verification over a package held in memory. The package block and the verification live
// only for this call; the checker is the caller's and can serve many calls.
Outcome VerifyPackage(const std::string& bytes, SignerChecker* checker) {
  WidgetRecord record = {};
  record.package = Block(bytes);
  record.packageSize = static_cast<int32_t>(bytes.size());
  SignerVerification* verification = Wsgn_NewVerification(checker);
  // A braced list is evaluated from left to right, so the verification has run before its chain
  // result and signer domain are read.
  Outcome o = {Wdl_VerifySignature(&record, verification), verification->lastChainResult,
               Wsgn_SignerDomain(verification)};
  Wsgn_FreeVerification(verification);
  Mem_FreeHandle(record.package);
  return o;
}

int XmlsecVerify(const std::string& folder, const std::string& trusted) {
  return std::system(("cd " + folder + " && xmlsec1 --verify --trusted-pem " + trusted +
                      " signature.xml > /dev/null 2>&1")
                         .c_str());
}

// The verdicts of xmlsec1 are read from results.txt, so this test does not run it. The two
// verdicts may differ: unreferenced_dir and dsa pass there and are refused here.
TEST(XmlSignatureTest, PackagesSignedByXmlsecAgreeWithIt) {
  struct Row {
    const char* name;
    bool xmlsecAccepts;
    Outcome ours;
  };
  // A chain of 0 beside a failed result means the certificates held but the content did not, and
  // then no domain is reported. A chain of 1 means the package was refused without a chain check,
  // as for an unlisted directory entry or a refused algorithm.
  const Row rows[] = {
      {"good", true, {0, 0, kDomain}},                            // signer and root in X509Data
      {"leaf_only", true, {0, 0, kDomain}},                       // the signer alone
      {"member_changed", false, {WSIG_NOT_VERIFIED, 0, -1}},      // a digest fails
      {"signed_info_changed", false, {WSIG_NOT_VERIFIED, 0, -1}}, // the signature fails
      {"lone", false, {WSIG_NOT_VERIFIED, WSGN_UNTRUSTED, -1}},   // self-signed, of no domain
      {"stranger", false, {WSIG_NOT_VERIFIED, WSGN_BAD, -1}},     // issued by a root of no domain
      {"expired", false, {WSIG_NOT_VERIFIED, WSGN_TIME, -1}},
      {"unreferenced_dir", true, {WSIG_NOT_VERIFIED, 1, -1}},     // a directory entry no reference names
      {"dsa", true, {WSIG_BAD_DOCUMENT, 1, -1}},                  // DSA-SHA1 is refused
  };
  const std::string results = FileOf("results.txt");
  SignerChecker* checker = CheckerOf(PolicyWithDomain(kDomain, {"root"}));
  for (const Row& row : rows) {
    const std::string line = std::string(row.name) + " ";
    // The name has to stand at the start of a line: a hit on newline, name and space is moved on
    // by one to the name itself. The first line of the file has no newline before it and is found
    // by the plain search.
    const size_t at = results.find("\n" + line) != std::string::npos ? results.find("\n" + line) + 1 : results.find(line);
    ASSERT_NE(at, std::string::npos) << row.name;
    EXPECT_EQ(results[at + line.size()] == '0', row.xmlsecAccepts) << row.name;
    const Outcome o = VerifyPackage(FileOf(std::string(row.name) + ".wgt"), checker);
    EXPECT_EQ(o.result, row.ours.result) << row.name;
    EXPECT_EQ(o.chain, row.ours.chain) << row.name;
    EXPECT_EQ(o.domain, row.ours.domain) << row.name;
  }
  Wsgn_FreeChecker(checker);
}

// The signature.xml we write for members: SignedInfo deliberately not in canonical form (self-closed
// elements, single quotes, attribute order, CR LF), its value over our canonical form.
std::string SignOurselves(const std::vector<std::pair<std::string, std::string>>& members) {
  const std::string ns = "http://www.w3.org/2000/09/xmldsig#";
  std::string refs;
  // One Reference for each member, with the digest over its raw bytes. The name goes into the URI
  // attribute unescaped, so it must hold no single quote, ampersand or angle bracket.
  for (const auto& [name, data] : members) {
    MdContext md;
    Md_Select(&md, 3);
    uint8_t digest[20];
    Md_Digest(&md, reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size()), digest);
    // The CR LF pairs become LF when an XML parser reads them, so the signed bytes differ from the
    // text written here. The line breaks inside DigestValue stay in the signed form and have to be
    // skipped when the Base64 is decoded.
    refs += "\r\n  <Reference Type='' URI='" + name + "'><DigestMethod Algorithm='" + ns +
            "sha1' /><DigestValue>\r\n" + Base64Of(std::string(reinterpret_cast<char*>(digest), 20)) +
            "\r\n</DigestValue></Reference>";
  }
  const std::string signedInfo = "<SignedInfo  >\r\n  <CanonicalizationMethod Algorithm='" +
                                 std::string(kC14nAlgorithm) + "'/>\r\n  <SignatureMethod Algorithm='" + ns +
                                 "rsa-sha1'/>" + refs + "\r\n</SignedInfo>";
  std::string certificate = Base64Of(FileOf("signer.der"));
  // Breaks the Base64 into lines of 64. The step is 65 because the inserted newline counts too:
  // 130 characters get newlines at 64 and 129, giving lines of 64, 64 and 2. With exactly 64
  // characters none is added.
  for (size_t at = 64; at < certificate.size(); at += 65) certificate.insert(at, "\n");
  // Called with a placeholder and then with the real value. SignedInfo is the same text both times
  // and the value lies outside it, so the bytes signed from the draft are also those of the final
  // document.
  auto document = [&](const std::string& value) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Signature xmlns=\"" + ns + "\" xmlns:x=\"urn:x\">" +
           signedInfo + "<SignatureValue>" + value + "</SignatureValue><KeyInfo><X509Data><X509Certificate>" +
           certificate + "</X509Certificate></X509Data></KeyInfo></Signature>\r\n";
  };
  // Our canonical form of SignedInfo, read from the document with a placeholder value.
  const std::string draft = document("AAAA");
  SignatureInfo info;
  Wsig_ClearInfo(&info);
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
  // that returns a string.
  EXPECT_EQ(Wsig_ParseDocument(reinterpret_cast<const uint8_t*>(draft.data()), static_cast<int32_t>(draft.size()), &info),
            0);
  MdContext md;
  Md_Select(&md, 3);
  uint8_t digest[20];
  Md_Digest(&md, info.signedInfo, info.signedInfoLength, digest);
  Wsig_FreeInfo(&info);
  uint8_t digestInfo[64];
  // PKCS #1 v1.5 signs the digest wrapped in a DER DigestInfo that names the algorithm. For SHA-1
  // that is 15 bytes of header and 20 of digest, 35 in all, which fits the buffer.
  const int32_t digestInfoLength = Der_EncodeDigestInfo(DER_ALG_SHA1, digest, 20, digestInfo);
  const std::string keyDer = FileOf("signer.key.der");
  RsaKey key;
  Rsa_InitKey(&key, 0);
  // Success is 1 here, while the Wsig functions return 0.
  EXPECT_EQ(Rsa_ParsePrivateKey(&key, reinterpret_cast<const uint8_t*>(keyDer.data()), static_cast<int32_t>(keyDer.size())), 1);
  // A signature is as long as the key's modulus, so this holds keys of up to 4096 bits.
  uint8_t signature[512];
  int32_t signatureLength = 0;
  EXPECT_EQ(Rsa_SignPkcs1(&key, digestInfo, digestInfoLength, signature, &signatureLength), RSA_OK);
  Rsa_FreeKeyBuffer(&key);
  std::string value = Base64Of(std::string(reinterpret_cast<char*>(signature), static_cast<size_t>(signatureLength)));
  for (size_t at = 76; at < value.size(); at += 77) value.insert(at, "\n");
  return document(value);
}

// The untouched copy must pass in both verifiers first; otherwise a refusal below could come from
// a missing tool and not from the change.
TEST(XmlSignatureTest, XmlsecAcceptsWhatWeSignAndNoTamperedCopy) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"config.xml", "<widget xmlns=\"http://www.w3.org/ns/widgets\"/>"}, {"index.html", "<p>ours</p>"}};
  const std::string signature = SignOurselves(members);
  const std::string root = Signed() + "/root.pem";
  pkgtest::ScratchDir dir;
  for (const auto& [name, data] : members) WriteAll(dir.path + "/" + name, data);
  WriteAll(dir.path + "/signature.xml", signature);
  EXPECT_EQ(XmlsecVerify(dir.path, root), 0);
  // And we accept it too.
  std::vector<std::pair<std::string, std::string>> packed = members;
  // The signature document is packed with the members although no reference names it; other
  // entries may not go unlisted.
  packed.push_back({"signature.xml", signature});
  SignerChecker* checker = CheckerOf(PolicyWithDomain(kDomain, {"root"}));
  EXPECT_EQ(VerifyPackage(MakeZip(packed), checker).result, 0);

  // Tampered copies: a member, a digest text, the signature value.
  struct Tamper {
    const char* what;
    std::string member;     // the member rewritten ("" none)
    std::string from, to;   // a replacement in signature.xml ("" none)
  };
  // The extra Id changes the canonical SignedInfo but no digest, so it is the signature value that
  // no longer fits. The added AAAA is a whole Base64 group, three zero bytes, so the value still
  // decodes but is three bytes too long.
  const Tamper tampers[] = {
      {"member", "index.html", "", ""},
      {"SignedInfo", "", "URI='index.html'", "URI='index.html' Id='x'"},
      {"signature value", "", "<SignatureValue>", "<SignatureValue>AAAA"},
  };
  for (const Tamper& t : tampers) {
    std::string changed = signature;
    // The searched text must occur exactly as SignOurselves writes it, single quotes included: if
    // it is not found, replace throws out_of_range.
    if (!t.from.empty()) changed.replace(changed.find(t.from), t.from.size(), t.to);
    WriteAll(dir.path + "/signature.xml", changed);
    // All members are written again for each row, which puts back the one changed by the row
    // before.
    for (const auto& [name, data] : members) WriteAll(dir.path + "/" + name, name == t.member ? data + " " : data);
    EXPECT_NE(XmlsecVerify(dir.path, root), 0) << t.what;
    std::vector<std::pair<std::string, std::string>> tampered;
    for (const auto& [name, data] : members) tampered.push_back({name, name == t.member ? data + " " : data});
    tampered.push_back({"signature.xml", changed});
    const int32_t ours = VerifyPackage(MakeZip(tampered), checker).result;
    // Either refusal passes, so the test does not fix the stage at which a change is caught. A
    // code such as a missing signature does not pass.
    EXPECT_TRUE(ours == WSIG_NOT_VERIFIED || ours == WSIG_BAD_DOCUMENT) << t.what << " " << ours;
  }
  Wsgn_FreeChecker(checker);
}

// The members of the good fixture, for packages put together differently.
std::vector<std::pair<std::string, std::string>> GoodMembers() {
  std::vector<std::pair<std::string, std::string>> members;
  // These are the three members the signature names, and the signature itself. No entry for the
  // folder js is added, because an entry without a reference would make the package fail.
  for (const char* name : {"config.xml", "index.html", "js/app.js", "signature.xml"})
    members.push_back({name, ReadAll(Signed() + "/good/" + name)});
  return members;
}

TEST(XmlSignatureTest, MembersAndReferencesMatchOneToOne) {
  SignerChecker* checker = CheckerOf(PolicyWithDomain(kDomain, {"root"}));
  struct Row {
    const char* what;
    int32_t expected;
    std::vector<std::pair<std::string, std::string>> members;
  };
  // Takes the list by value, so the caller's copy stays intact. A list of pairs, unlike a map, can
  // hold the same name twice.
  auto with = [](std::vector<std::pair<std::string, std::string>> m, const std::string& name, const std::string& data) {
    m.push_back({name, data});
    return m;
  };
  auto renamed = [](std::vector<std::pair<std::string, std::string>> m, const std::string& from, const std::string& to) {
    for (auto& member : m)
      if (member.first == from) member.first = to;
    return m;
  };
  const auto good = GoodMembers();
  // The signature is found whatever its case, and so Signature.XML beside signature.xml makes two
  // of them. Member names get no such freedom: even ./index.html fails, though the archive reader
  // would resolve it to index.html.
  const Row rows[] = {
      {"as signed", 0, good},
      {"the signature in capital letters", 0, renamed(good, "signature.xml", "SIGNATURE.XML")},
      {"a member no reference names", WSIG_NOT_VERIFIED, with(good, "extra.txt", "x")},
      {"a second signature document", WSIG_NOT_VERIFIED, with(good, "Signature.XML", "<x/>")},
      {"a member listed twice", WSIG_NOT_VERIFIED, with(good, "index.html", "<p>other</p>")},
      {"a member missing", WSIG_NOT_VERIFIED, renamed(good, "js/app.js", "js/other.js")},
      {"a member named with ./", WSIG_NOT_VERIFIED, renamed(good, "index.html", "./index.html")},
      {"no signature", WSIG_MISSING, renamed(good, "signature.xml", "unsigned.xml")},
  };
  for (const Row& row : rows) {
    std::vector<std::pair<std::string, std::string>> members = row.members;
    EXPECT_EQ(VerifyPackage(MakeZip(members), checker).result, row.expected) << row.what;
  }
  Wsgn_FreeChecker(checker);
}

// A complete document around a SignedInfo body, with parts replaceable.
std::string Document(const std::string& signedInfoBody, const std::string& afterSignedInfo = "",
                     const std::string& keyInfo = "<KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate></X509Data></KeyInfo>") {
  // AAAA is valid Base64 but no real certificate or signature. It is enough here because parsing
  // and validating do not look inside them, as the complete row shows.
  return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>" + signedInfoBody + "</SignedInfo>" +
         afterSignedInfo + "<SignatureValue>AAAA</SignatureValue>" + keyInfo + "</Signature>";
}

std::string Methods(const std::string& c14n = kC14nAlgorithm, const std::string& method = kRsaSha1Algorithm) {
  return "<CanonicalizationMethod Algorithm=\"" + c14n + "\"/><SignatureMethod Algorithm=\"" + method + "\"/>";
}

// The default digest has 28 characters with one padding sign, so it decodes to 20 bytes, the
// length of SHA-1. DigestChecks relies on it being the digest of abc.
std::string Ref(const std::string& uri, const std::string& digest = "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=") {
  return "<Reference URI=\"" + uri + "\"><DigestMethod Algorithm=\"" + std::string(kSha1Algorithm) +
         "\"/><DigestValue>" + digest + "</DigestValue></Reference>";
}

TEST(XmlSignatureTest, DocumentRules) {
  struct Row {
    const char* what;
    std::string document;
    int32_t parse;     // Wsig_ParseDocument
    int32_t validate;  // Wsig_Validate after a good parse
  };
  // Parsing refuses what is malformed or lacks a required part. A refused algorithm or a reference
  // without URI still parses and is left to Wsig_Validate. An unknown element of the signature's
  // own namespace is skipped, one of a foreign namespace is not. Cutting the first 10 characters
  // removes the opening bracket and the word Signature, which leaves bare text in front.
  const Row rows[] = {
      {"complete", Document(Methods() + Ref("a")), 0, 0},
      {"a digest over two lines", Document(Methods() + Ref("a", "qZk+NkcGgWq6\r\n   PiVxeFDCbJzQ2J0=")), 0, 0},
      {"an unknown element skipped", Document(Methods() + "<Transforms><x/></Transforms>" + Ref("a")), 0, 0},
      {"with comments", Document(Methods(kC14nCommentsAlgorithm) + Ref("a")), 0, WSIG_INVALID},
      {"DSA-SHA1", Document(Methods(kC14nAlgorithm, kDsaSha1Algorithm) + Ref("a")), 0, WSIG_INVALID},
      {"no reference", Document(Methods()), WSIG_INVALID, 0},  // a kind never seen
      {"a reference without URI", Document(Methods() + "<Reference><DigestMethod Algorithm=\"" + kSha1Algorithm +
                                           "\"/><DigestValue>AAAA</DigestValue></Reference>"),
       0, WSIG_INVALID},
      {"another digest method", Document(Methods() + "<Reference URI=\"a\"><DigestMethod Algorithm=\"md5\"/>"
                                         "<DigestValue>AAAA</DigestValue></Reference>"),
       0, WSIG_INVALID},
      {"a reference without digest", Document(Methods() + "<Reference URI=\"a\"><DigestMethod/></Reference>"),
       WSIG_INVALID, 0},
      {"not Base64", Document(Methods() + Ref("a", "qZk*")), WSIG_INVALID, 0},
      {"no KeyInfo", Document(Methods() + Ref("a"), "", ""), WSIG_INVALID, 0},
      {"another root", "<Signed xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>", WSIG_INVALID, 0},
      {"a foreign namespace", Document(Methods() + Ref("a"), "<x:y xmlns:x=\"urn:x\"/>"), WSIG_INVALID, 0},
      {"a DTD", "<!DOCTYPE Signature []>" + Document(Methods() + Ref("a")), WSIG_INVALID, 0},
      {"not well-formed", Document(Methods() + Ref("a")).substr(10), WSIG_INVALID, 0},
      // Nested far past any signature (before, the element stacks filled the heap: no memory).
      {"200,000 nested elements", Document(Methods() + Ref("a"), [] {
         std::string deep;
         for (int32_t i = 0; i < 200000; i++) deep += "<a>";
         for (int32_t i = 0; i < 200000; i++) deep += "</a>";
         return deep;
       }()),
       WSIG_INVALID, 0},
      {"256 levels, the deepest taken", Document(Methods() + Ref("a"), [] {
         std::string deep;
         // The nest lies directly inside Signature, which is level 1, so 255 elements reach level
         // 256.
         for (int32_t i = 0; i < 255; i++) deep += "<a>";
         for (int32_t i = 0; i < 255; i++) deep += "</a>";
         return deep;
       }()),
       0, 0},
  };
  for (const Row& row : rows) {
    SignatureInfo info;
    Wsig_ClearInfo(&info);
    // Compared again after Wsig_FreeInfo, which has to release what a failed parse left in info
    // just as well as a complete one.
    const int32_t before = FreeBytes();
    EXPECT_EQ(Wsig_ParseDocument(reinterpret_cast<const uint8_t*>(row.document.data()),
                                 static_cast<int32_t>(row.document.size()), &info),
              row.parse)
        << row.what;
    if (row.parse == 0) {
      EXPECT_EQ(Wsig_Validate(&info), row.validate) << row.what;
    }
    Wsig_FreeInfo(&info);
    EXPECT_EQ(FreeBytes(), before) << row.what;
  }
}

TEST(XmlSignatureTest, DigestChecks) {
  SignatureInfo info;
  Wsig_ClearInfo(&info);
  const std::string document = Document(Methods() + Ref("a") + Ref("b", "AAAA"));
  ASSERT_EQ(Wsig_ParseDocument(reinterpret_cast<const uint8_t*>(document.data()), static_cast<int32_t>(document.size()), &info), 0);
  // qZk+NkcGgWq6PiVxeFDCbJzQ2J0= is the SHA-1 of "abc".
  const auto* abc = reinterpret_cast<const uint8_t*>("abc");
  EXPECT_EQ(Wsig_CheckDigest(Wsig_GetReference(&info, 0), abc, 3), 0);
  EXPECT_EQ(Wsig_CheckDigest(Wsig_GetReference(&info, 0), abc, 2), WSIG_INVALID);
  EXPECT_EQ(Wsig_CheckDigest(Wsig_GetReference(&info, 1), abc, 3), WSIG_INVALID);  // 3 bytes long
  // A copy is changed, so info keeps its reference as parsed. The bytes are those that matched
  // above, so the different code comes from the algorithm alone.
  SignatureReference other = *Wsig_GetReference(&info, 0);
  other.digestAlgorithm = 0;
  EXPECT_EQ(Wsig_CheckDigest(&other, abc, 3), WSIG_FAILED);
  EXPECT_EQ(Wsig_FindReference(&info, "b", 1), 1);
  EXPECT_EQ(Wsig_FindReference(&info, "./b", 3), -1);
  EXPECT_EQ(Wsig_GetReference(&info, 2), nullptr);
  Wsig_FreeInfo(&info);
}

// Every allocation of a parse and of a whole verification made to fail in turn: -6 each time (a few
// of the XML parser's own allocations are optional: it goes on without them, and the outcome is the
// same), nothing left behind. The certificate and RSA checks of the security library report an
// allocation that fails inside them as a failed check, so there the verification fails with -56:
// never accepted, only the reason differs.
TEST(XmlSignatureTest, OutOfMemoryGivesMinusSixAndLeaksNothing) {
  SignerChecker* checker = CheckerOf(PolicyWithDomain(kDomain, {"root"}));
  const std::string bytes = FileOf("good.wgt");
  const std::string document = ReadAll(Signed() + "/good/signature.xml");
  WidgetRecord record = {};
  record.package = Block(bytes);
  record.packageSize = static_cast<int32_t>(bytes.size());
  // failAt 0 counts the calls. The result, and the signer domain of a verification.
  auto run = [&](int pass, int32_t failAt, int32_t* calls, int32_t* domain) {
    // The verification and the info are created in either pass, so the cleanup is the same for
    // both. A parse alone never touches the verification, whose domain therefore stays -1.
    SignerVerification* verification = Wsgn_NewVerification(checker);
    SignatureInfo info;
    Wsig_ClearInfo(&info);
    Mem_SetDebugFailAt(failAt, 0);
    const int32_t result = pass == 0 ? Wsig_ParseDocument(reinterpret_cast<const uint8_t*>(document.data()),
                                                          static_cast<int32_t>(document.size()), &info)
                                     : Wdl_VerifySignature(&record, verification);
    // Read before the failure point is set again, because setting it restarts the count.
    if (calls) *calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    *domain = Wsgn_SignerDomain(verification);
    Wsig_FreeInfo(&info);
    Wsgn_FreeVerification(verification);
    return result;
  };
  for (int pass = 0; pass < 2; pass++) {
    int32_t calls = 0, domain = 0;
    ASSERT_EQ(run(pass, 0, &calls, &domain), 0);
    EXPECT_EQ(domain, pass == 0 ? -1 : kDomain);
    int32_t failures = 0;
    for (int32_t n = 1; n <= calls; n++) {
      const int32_t before = FreeBytes();
      const int32_t result = run(pass, n, nullptr, &domain);
      if (result == 0) {
        EXPECT_EQ(domain, pass == 0 ? -1 : kDomain) << "pass " << pass << " failing allocation " << n;
      } else if (pass == 1 && result == WSIG_NOT_VERIFIED) {
        EXPECT_EQ(domain, -1);
      } else {
        EXPECT_EQ(result, WSIG_NO_MEMORY) << "pass " << pass << " failing allocation " << n;
        failures++;
      }
      EXPECT_EQ(FreeBytes(), before) << "pass " << pass << " failing allocation " << n;
    }
    // Guards the loop itself: if the debug switch made nothing fail, each run would return 0 and
    // the checks above would pass. With 101 calls at least 51 must end in no memory.
    EXPECT_GT(failures, calls / 2) << "pass " << pass;
  }
  Mem_FreeHandle(record.package);
  Wsgn_FreeChecker(checker);
}

// The driver over the signed fixture kept in tests/data and its policy.
TEST(XmlSignatureTest, WgtsigReportsEachCheck) {
  pkgtest::ScratchDir dir;
  const std::string out = dir.path + "/out.txt";
  const std::string data = TOBREL_SOURCE_DIR "/widgetpkg/tests/data/";
  ASSERT_EQ(std::system((std::string(WGTSIG_PATH) + " --policy " + data + "test_policy.xml " + data + "signed.wgt > " +
                         out)
                            .c_str()),
            0);
  const std::string text = ReadAll(out);
  // Each text may stand anywhere in the report, so their order is not tested. The closing newline
  // pins the end of a number: references 3 would otherwise match references 30.
  for (const char* line : {"canonicalization c14n\n", "signature method rsa-sha1\n", "references 3\n",
                           "uri \"index.html\" digest sha1", "check 0 (ok)", "certificates 2\n", "chain 0 ",
                           "signature check 0\n", "signer domain 2\n", "<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // After the certificates' validity: a time problem, and no signer.
  ASSERT_NE(std::system((std::string(WGTSIG_PATH) + " --time 491231235959Z --policy " + data + "test_policy.xml " + data +
                         "signed.wgt > " + out)
                            .c_str()),
            0);
  // The second run replaced the first report, so the file is read again. The driver has to exit
  // with an error and still write the chain's code.
  EXPECT_NE(ReadAll(out).find("chain -37 "), std::string::npos);
}

}  // namespace
