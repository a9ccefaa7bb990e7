// The security policy: its strict document parser, the group and class queries with per-domain
// overrides, the domain walk, the built-in document and the start-up choice of document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/port/port_file.h"
#include "security/cert_list.h"
#include "security/cert_record.h"
#include "widgetpkg/security_policy.h"
#include "widgetpkg/tests/pkg_test_support.h"
#include "widgetpkg/tests/sig_test_support.h"

namespace {

using pkgtest::FreeBytes;

// Runs policy documents through the parser and checks what the resulting policy answers. The tests
// share one pattern: a new policy is made, a document is parsed into it or chosen at start-up,
// groups, classes or domains are queried, and the policy is freed. Messages come back through a
// callback that copies them into a vector owned by the test, so they can still be read after the
// policy is gone. Domain walks go through an iterator that must be bound by the counting call
// before handles are taken from it. The last test repeats the parse with one allocation failing at
// a time and compares the free memory before and after.
struct Reports {
  std::vector<std::string> messages;
  static void Take(void* context, const char* message) { static_cast<Reports*>(context)->messages.push_back(message); }
};

// Passes the size explicitly, so the parser works from a pointer and a length. The result is 0 for
// an accepted document, otherwise a WPOL code.
int32_t Parse(SecurityPolicy* policy, const std::string& document) {
  return Wpol_ParseDocument(policy, reinterpret_cast<const uint8_t*>(document.data()), static_cast<int32_t>(document.size()));
}

// Key -1 asks without a domain and gets the base permission of the group. A key of a domain with a
// matching override gets the override.
int32_t Group(SecurityPolicy* policy, int32_t key, const std::string& name) {
  return Wpol_QueryGroup(policy, key, name.data(), static_cast<int32_t>(name.size()));
}

// Every row gets its own policy, so an override or report of one row can't change the answers of
// the next.
TEST(SecurityPolicyTest, QueriesAnswerByGroupsAndOverrides) {
  // A query: domain key, a group name or a class (and member, "" none), the answer.
  struct Query {
    int32_t key;
    // Selects the kind of query: when it is not empty the group is asked for, and className and
    // member serve only the failure message.
    std::string group;
    std::string className;
    std::string member;
    // The permission as a number: 0 allow, 1 prohibit, 2 session, 3 oneshot. A group or class that
    // the policy doesn't know gives 1.
    int32_t expected;
  };
  struct Row {
    const char* what;
    std::string document;  // "" for an empty policy
    std::vector<Query> queries;
  };
  // Domain two has two policy elements. For key 2 and "f" the first one's "F" matches without
  // regard to case and gives 1, so the later "session" is not reached. Key 1 gets 3 from its own
  // element, and key 3, which no domain declares, falls back to the base value 0. "nowhere" has an
  // override but no base group, so it stays prohibited.
  const std::string overrides =
      "<security><protectionDomain name=\"one\" identifier=\"1\"/><protectionDomain name=\"two\" identifier=\"2\"/>"
      "<functionGroup name=\"f\" permission=\"allow\"><javascript class=\"System\"/></functionGroup>"
      "<policy protectionDomain=\"two\"><functionGroup name=\"F\" permission=\"prohibit\"/>"
      "<functionGroup name=\"nowhere\" permission=\"session\"/></policy>"
      "<policy protectionDomain=\"one\"><functionGroup name=\"f\" permission=\"oneshot\"/></policy>"
      "<policy protectionDomain=\"two\"><functionGroup name=\"f\" permission=\"session\"/></policy></security>";
  // A javascript entry without a property covers any member of its class: "Power" with "anything"
  // gives 2. An entry with a property covers that member and the class asked for without a member,
  // so "Sound" gives 3 for "play" and for none, but 1 for "stop". Class names are case-sensitive,
  // unlike group names and permission words. A missing or unknown permission counts as allow.
  const Row rows[] = {
      {"an empty policy", "", {{-1, "f", "", "", 1}, {1, "", "System", "", 1}, {1, "", "System", "x", 1}}},
      {"case rules",
       "<security><functionGroup name=\"File Scheme\" permission=\"ALLOW\"/></security>",
       {{-1, "File Scheme", "", "", 0}, {-1, "file scheme", "", "", 0}, {-1, "FileScheme", "", "", 1}}},
      {"javascript with and without property",
       "<security><functionGroup name=\"a\" permission=\"session\"><javascript class=\"Power\"/></functionGroup>"
       "<functionGroup name=\"b\" permission=\"oneshot\"><javascript class=\"Sound\" property=\"play\"/>"
       "</functionGroup></security>",
       {{-1, "", "Power", "", 2}, {-1, "", "Power", "anything", 2}, {-1, "", "power", "", 1},
        {-1, "", "Sound", "play", 3}, {-1, "", "Sound", "stop", 1}, {-1, "", "Sound", "", 3}}},
      {"the four words and others",
       "<security><functionGroup name=\"a\" permission=\"allow\"/><functionGroup name=\"p\" permission=\"Prohibit\"/>"
       "<functionGroup name=\"s\" permission=\"SESSION\"/><functionGroup name=\"o\" permission=\"oneShot\"/>"
       "<functionGroup name=\"u\" permission=\"never\"/><functionGroup name=\"n\"/>"
       "<functionGroup name=\"w\" permission=\" allow\"/></security>",
       {{-1, "a", "", "", 0}, {-1, "p", "", "", 1}, {-1, "s", "", "", 2}, {-1, "o", "", "", 3},
        {-1, "u", "", "", 0}, {-1, "n", "", "", 0}, {-1, "w", "", "", 0}}},
      {"a group prohibited for one domain",
       "<security><protectionDomain name=\"one\" identifier=\"1\"/><protectionDomain name=\"two\" identifier=\"2\"/>"
       "<functionGroup name=\"f\" permission=\"allow\"><javascript class=\"Calendar\"/></functionGroup>"
       "<policy protectionDomain=\"two\"><functionGroup name=\"f\" permission=\"prohibit\"/></policy></security>",
       {{-1, "f", "", "", 0}, {1, "f", "", "", 0}, {2, "f", "", "", 1}, {-1, "", "Calendar", "", 0},
        {2, "", "Calendar", "", 1}}},
      {"overrides by domain, first entry first", overrides,
       {{-1, "f", "", "", 0}, {1, "f", "", "", 3}, {2, "f", "", "", 1}, {3, "F", "", "", 0},
        {2, "", "System", "", 1}, {-1, "", "System", "", 0}, {2, "nowhere", "", "", 1}}},
  };
  for (const Row& row : rows) {
    SecurityPolicy* policy = Wpol_NewPolicy();
    ASSERT_NE(policy, nullptr);
    Reports reports;
    // The callback and its context are set before the parse, because the unknown permission words
    // are reported while the document is read.
    policy->report = Reports::Take;
    policy->reportContext = &reports;
    // An empty string stands for a policy that is queried just as Wpol_NewPolicy made it, with no
    // parse at all.
    if (!row.document.empty()) {
      ASSERT_EQ(Parse(policy, row.document), 0) << row.what;
    }
    for (const Query& q : row.queries) {
      // An empty member is turned into a null pointer, which is how a class is asked for without a
      // member.
      const int32_t answer =
          q.group.empty() ? Wpol_QueryClassMember(policy, q.key, q.className.c_str(), q.member.empty() ? nullptr : q.member.c_str())
                          : Group(policy, q.key, q.group);
      EXPECT_EQ(answer, q.expected) << row.what << ": key " << q.key << " " << q.group << q.className << "." << q.member;
    }
    Wpol_FreePolicy(policy);
    // Unknown words are reported, the known ones are not.
    if (std::string(row.what) == "the four words and others") {
      // Exactly two messages, in document order: the group without a permission attribute and the
      // words in mixed case must add none. The size is asserted first because the next lines index
      // the vector.
      ASSERT_EQ(reports.messages.size(), 2u);
      EXPECT_NE(reports.messages[0].find("\"never\""), std::string::npos);
      EXPECT_NE(reports.messages[1].find("\" allow\""), std::string::npos);
    }
  }
}

// Each document breaks one rule of the format, and all must give the same code, WPOL_INVALID,
// whether the XML itself or its content is at fault.
TEST(SecurityPolicyTest, InvalidDocuments) {
  const std::string rows[] = {
      "<policy protectionDomain=\"d\"/>",                                       // the root is not security
      "<Security/>",                                                           // names are case-sensitive
      "<security><functionGroup name=\"f\"><javascript class=\"A\"><x/></javascript></functionGroup></security>",
      "<security><javascript class=\"A\"/></security>",                        // not accepted there
      "<security><certificate/></security>",
      "<security><policy protectionDomain=\"d\"><javascript class=\"A\"/></policy></security>",
      "<security><unknown/></security>",
      "<security><protectionDomain identifier=\"1\"/></security>",             // required attributes
      "<security><protectionDomain name=\"d\"/></security>",
      "<security><protectionDomain name=\"d\" identifier=\"one\"/></security>",
      "<security><protectionDomain name=\"d\" identifier=\" 1\"/></security>",
      "<security><policy/></security>",
      "<security xmlns=\"urn:x\"/>",                                           // a namespace
      "<security><protectionDomain name=\"d\" identifier=\"1\"><certificate>!!</certificate></protectionDomain></security>",
      "<security><security/></security>",
      "<security>",                                                            // not well-formed
  };
  // A fresh policy per document keeps a refused one from influencing the next. The failure message
  // prints the document, which identifies the row.
  for (const std::string& document : rows) {
    SecurityPolicy* policy = Wpol_NewPolicy();
    const int32_t before = FreeBytes();
    EXPECT_EQ(Parse(policy, document), WPOL_INVALID) << document;
    Wpol_FreePolicy(policy);
    (void)before;
  }
}

TEST(SecurityPolicyTest, DomainWalkAndCertificateCopies) {
  SecurityPolicy* policy = Wpol_NewPolicy();
  PolicyIterator it;
  EXPECT_EQ(Wpol_FirstDomain(&it, policy), WPOL_END);  // nothing to bind
  // The Base64 text AAEC stands for the bytes 0, 1, 2 and AwQF for 3, 4, 5. The second identifier
  // is the largest int32_t, so the number parser must accept the upper end of its range.
  ASSERT_EQ(Parse(policy,
                  "<security><protectionDomain name=\"a\" identifier=\"7\"><certificate name=\"x\">AAEC</certificate>"
                  "<certificate>AwQF</certificate></protectionDomain>"
                  "<protectionDomain name=\"b\" identifier=\"2147483647\"/></security>"),
            0);
  // The binding call returns the number of domains and hands out none of them. The handles come
  // from Wpol_NextDomain, in document order.
  ASSERT_EQ(Wpol_FirstDomain(&it, policy), 2);
  ArenaHandle a = 0, b = 0, end = 0;
  ASSERT_EQ(Wpol_NextDomain(&it, policy, &a), 0);
  ASSERT_EQ(Wpol_NextDomain(&it, policy, &b), 0);
  EXPECT_EQ(Wpol_NextDomain(&it, policy, &end), WPOL_END);
  int32_t id = 0;
  EXPECT_EQ(Wpol_DomainIdentifier(&id, a, policy), 0);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(Wpol_DomainIdentifier(&id, b, policy), 0);
  EXPECT_EQ(id, 2147483647);
  PolicyIterator certs;
  // A domain without certificates gives WPOL_END and not 0. The same iterator can then be bound
  // again to another domain.
  EXPECT_EQ(Wpol_CountCertificates(&certs, b, policy), WPOL_END);
  ASSERT_EQ(Wpol_CountCertificates(&certs, a, policy), 2);
  // The first value is built with a length because it starts with a zero byte, at which a plain C
  // string would end. The unnamed certificate is expected to have an empty name.
  const std::string expected[2][2] = {{"x", std::string("\x00\x01\x02", 3)}, {"", "\x03\x04\x05"}};
  for (const auto& e : expected) {
    ArenaHandle node = 0;
    ASSERT_EQ(Wpol_NextCertificate(&certs, &node, policy), 0);
    // Every successful copy is released with Wpol_FreeCertificateCopy before the next one is made.
    PolicyCertificateCopy copy;
    ASSERT_EQ(Wpol_CopyCertificate(&copy, node, policy), 0);
    EXPECT_EQ(std::string(copy.name), e[0]);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.der), static_cast<size_t>(copy.derLength)), e[1]);
    Wpol_FreeCertificateCopy(&copy);
  }
  ArenaHandle node = 0;
  EXPECT_EQ(Wpol_NextCertificate(&certs, &node, policy), WPOL_END);
  PolicyCertificateCopy copy;
  // Both kinds of node share the handle type, so the call itself has to tell them apart.
  EXPECT_EQ(Wpol_CopyCertificate(&copy, a, policy), WPOL_FAILED);  // a domain, not a certificate
  Wpol_FreePolicy(policy);
}

TEST(SecurityPolicyTest, BuiltinDocument) {
  SecurityPolicy* policy = Wpol_NewPolicy();
  // Without a data root there is no policy file to look for, so the built-in document is loaded.
  ASSERT_EQ(Wpol_LoadStartupPolicy(policy, nullptr), 0);
  // The listed classes are allowed both with no domain and for domain 1, with a member and
  // without.
  for (const char* name : {"System", "Power", "Wireless", "Sound", "DataFolder", "Calendar", "Location"}) {
    EXPECT_EQ(Wpol_QueryClassMember(policy, -1, name, "anything"), WPOL_ALLOW) << name;
    EXPECT_EQ(Wpol_QueryClassMember(policy, 1, name, nullptr), WPOL_ALLOW) << name;
  }
  // A class that no group of the document lists is prohibited, even for the declared domain.
  EXPECT_EQ(Wpol_QueryClassMember(policy, 1, "Camera", nullptr), WPOL_PROHIBIT);
  // One domain, identifier 1, whose one certificate is a self-signed certificate that parses.
  PolicyIterator it, certs;
  ArenaHandle domain = 0, node = 0;
  ASSERT_EQ(Wpol_FirstDomain(&it, policy), 1);
  ASSERT_EQ(Wpol_NextDomain(&it, policy, &domain), 0);
  int32_t id = 0;
  Wpol_DomainIdentifier(&id, domain, policy);
  EXPECT_EQ(id, 1);
  ASSERT_EQ(Wpol_CountCertificates(&certs, domain, policy), 1);
  ASSERT_EQ(Wpol_NextCertificate(&certs, &node, policy), 0);
  PolicyCertificateCopy copy;
  ASSERT_EQ(Wpol_CopyCertificate(&copy, node, policy), 0);
  MemHandle list = Cert_CreateList(CERT_LIST_PEER);
  ASSERT_GE(Cert_AddDer(list, copy.der, copy.derLength, 0), 0);
  CertRecord* record = nullptr;
  ASSERT_EQ(Cert_GetEntry(list, 0, &record), 0u);
  EXPECT_TRUE(Cert_IsSelfIssued(record));
  // The record is passed as both certificate and issuer, so the check is of the certificate
  // against itself.
  EXPECT_EQ(Cert_CheckIssuerLink(record, record, 0), 0u);
  // The entry taken by Cert_GetEntry is given back before its list is destroyed.
  Cert_PutEntry(list, record);
  Cert_DestroyList(list);
  Wpol_FreeCertificateCopy(&copy);
  Wpol_FreePolicy(policy);
}

// The load succeeds in all three cases. Which document is in force shows in two group names:
// "mine" exists in the files and "f" in the built-in document.
TEST(SecurityPolicyTest, StartupPrefersAValidPolicyFileOfTheDataRoot) {
  struct Row {
    const char* what;
    std::string file;  // "" for none
    int32_t fileGroup; // the answer for group "mine", 1 when the built-in document is in force
    size_t reports;
  };
  const Row rows[] = {
      {"no file", "", 1, 0},
      {"a valid file", "<security><functionGroup name=\"mine\" permission=\"session\"/></security>", 2, 0},
      {"an invalid file", "<security><functionGroup name=\"mine\" permission=\"session\"/><x/></security>", 1, 1},
  };
  Port_InitFileTable();
  for (const Row& row : rows) {
    // A new folder per row, so the row without a file can't pick up the file of another row.
    pkgtest::ScratchDir root;
    if (!row.file.empty()) pkgtest::WriteAll(root.path + "/policy.xml", row.file);
    SecurityPolicy* policy = Wpol_NewPolicy();
    Reports reports;
    policy->report = Reports::Take;
    policy->reportContext = &reports;
    EXPECT_EQ(Wpol_LoadStartupPolicy(policy, root.path.c_str()), 0) << row.what;
    // The invalid file declares "mine" before the element that makes it invalid. The answer 1 and
    // not 2 therefore shows that nothing read before the error stays in the policy.
    EXPECT_EQ(Group(policy, -1, "mine"), row.fileGroup) << row.what;
    // The built-in document's group is there exactly when the file is not used.
    EXPECT_EQ(Group(policy, -1, "f"), row.fileGroup == 1 ? 0 : 1) << row.what;
    // A missing file is a normal case and reports nothing, while a file that is refused gives one
    // message.
    EXPECT_EQ(reports.messages.size(), row.reports) << row.what;
    Wpol_FreePolicy(policy);
  }
}

TEST(SecurityPolicyTest, OutOfMemoryGivesMinusSixAndLeaksNothing) {
  const std::string document = Wpol_BuiltinDocument() + std::string();
  SecurityPolicy* policy = Wpol_NewPolicy();
  // The limit is far beyond the allocations of one parse, so this run succeeds and only counts
  // them. The count is read before the setting is reset.
  Mem_SetDebugFailAt(1000000, 0);
  ASSERT_EQ(Parse(policy, document), 0);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  Wpol_FreePolicy(policy);
  int32_t failures = 0;
  // The counting run armed the counter after Wpol_NewPolicy, while this loop arms it before, so
  // the policy's own allocation takes part here. That is why n goes one beyond the count.
  for (int32_t n = 1; n <= calls + 1; n++) {
    const int32_t before = FreeBytes();
    Mem_SetDebugFailAt(n, 0);
    policy = Wpol_NewPolicy();
    const int32_t result = policy ? Parse(policy, document) : WPOL_NO_MEMORY;
    // Switched off before the query and the clean-up, so the planned failure can hit only the
    // creation and the parse.
    Mem_SetDebugFailAt(0, 0);
    if (result == 0) {
      EXPECT_EQ(Group(policy, 1, "F"), 0);
    } else {
      EXPECT_EQ(result, WPOL_NO_MEMORY) << n;
      failures++;
    }
    Wpol_FreePolicy(policy);
    // Must hold after success and after failure: a parse that stops half-way may leave nothing
    // allocated once the policy is freed.
    EXPECT_EQ(FreeBytes(), before) << n;
  }
  // Keeps the test from passing when the planned failures don't take effect. With 10 counted
  // calls, at least 6 runs must have failed.
  EXPECT_GT(failures, calls / 2);
}

}  // namespace
