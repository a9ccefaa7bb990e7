// Certificate lists: entries, clones, comparison, the serialised form and chain checks on lists.
#include <gtest/gtest.h>

#include <cstring>

#include "security/cert_list.h"
#include "security/cert_record.h"
#include "security/ssl_connection.h"
#include "security/sec_bytes.h"
#include "security/tests/cert_fixtures.h"

namespace {

// Entries are added in the order of the names, so the tests can use a name's position as its list
// index. A failed add is only reported and the loop goes on. The caller owns the returned list and
// must destroy it.
MemHandle ListOf(int32_t kind, std::initializer_list<const char*> names) {
  MemHandle list = Cert_CreateList(kind);
  for (const char* name : names) {
    Bytes der = FixtureCert(name);
    EXPECT_GE(Cert_AddDer(list, der.data(), static_cast<int32_t>(der.size()), 0), 0);
  }
  return list;
}

// The buffer is exactly as long as the size call says, so the write must report the same count. A
// disagreement between the two functions shows up here.
Bytes Serialize(MemHandle list) {
  Bytes out(static_cast<size_t>(Cert_GetSerializedSize(list)));
  EXPECT_EQ(static_cast<int32_t>(out.size()), Cert_WriteSerialized(list, out.data()));
  return out;
}

TEST(CertList, KindsEntriesAndFreeSlots) {
  EXPECT_EQ(nullptr, Cert_CreateList(0));
  EXPECT_EQ(nullptr, Cert_CreateList(4));
  MemHandle list = Cert_CreateList(CERT_LIST_PEER);
  ASSERT_NE(nullptr, list);
  // The refused add takes no slot: the next add still returns index 0.
  EXPECT_EQ(-1, Cert_AddDer(list, nullptr, 0, 0));
  // An empty SEQUENCE is enough for adding, since the bytes are not parsed until Cert_GetEntry
  // asks for a record. That is why the same entry is refused further down.
  const uint8_t der[] = {0x30, 0x00};
  EXPECT_EQ(0, Cert_AddDer(list, der, 2, 0x800));  // an added copy is never a free slot
  CertListEntry e;
  ASSERT_EQ(0, Cert_ReadListRecord(list, 0, &e));
  EXPECT_EQ(CERT_ENTRY_OWNED, e.flags);
  EXPECT_EQ(-1, Cert_ReadListRecord(list, 1, &e));
  // An entry of this form names its certificate by store slot and object id instead of carrying
  // DER bytes. The braces zero the fields that are not set here.
  CertListEntry store = {};
  store.flags = CERT_ENTRY_FROM_STORE | CERT_ENTRY_FREE;
  store.storeSlot = 1;
  store.objectId = 9;
  EXPECT_EQ(1, Cert_AddEntry(list, &store));
  EXPECT_EQ(-1, Cert_FindStoreEntry(list, 1, 9));  // free slots are skipped
  CertRecord* r;
  EXPECT_EQ(CERT_RESULT_BAD_DATA, Cert_GetEntry(list, 1, &r));
  EXPECT_EQ(CERT_RESULT_BAD_DATA, Cert_GetEntry(list, 0, &r));  // not a certificate
  EXPECT_EQ(CERT_RESULT_BAD_DATA, Cert_GetEntry(list, 5, &r));
  store.flags = CERT_ENTRY_FROM_STORE;
  // Index 1 comes back a second time and the final count is 2, so the list did not grow. Code that
  // holds an index must expect a freed slot to be filled by another entry.
  EXPECT_EQ(1, Cert_AddEntry(list, &store));  // reuses the free slot
  EXPECT_EQ(1, Cert_FindStoreEntry(list, 1, 9));
  EXPECT_EQ(CERT_RESULT_STORE, Cert_GetEntry(list, 1, &r));  // the list has no store
  // Results gather in the entry: 0x4 followed by 0x100 reads back as 0x104, so a later problem
  // does not hide an earlier one.
  Cert_AddEntryResult(list, 0, 0x4);
  Cert_AddEntryResult(list, 0, 0x100);
  EXPECT_EQ(0x104u, Cert_GetEntryResult(list, 0));
  EXPECT_EQ(2, Cert_GetListCount(list));
  Cert_DestroyList(list);
}

TEST(CertList, SerialisedRoundTrip) {
  MemHandle list = ListOf(CERT_LIST_PEER, {"leafS2", "intS1", "rootS"});
  // A result other than zero on the middle entry gives the comparison of results after the round
  // trip something to lose.
  Cert_AddEntryResult(list, 1, 0x20000);
  CertListEntry e;
  Cert_ReadListRecord(list, 2, &e);
  const Bytes bytes = Serialize(list);
  // The size is a count word of 4 bytes, 12 bytes for each entry and then the DER bytes. With
  // three entries, 4 + 36 = 40 bytes come before the certificates.
  ASSERT_EQ(4u + 12 * 3 + FixtureCert("leafS2").size() + FixtureCert("intS1").size() + FixtureCert("rootS").size(),
            bytes.size());
  EXPECT_EQ(3u, Sec_LoadLe32(bytes.data()));
  EXPECT_EQ(0xF0F00100u, Sec_LoadLe32(bytes.data() + 4));
  MemHandle block = Cert_SerializeList(list);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0, memcmp(block->block, bytes.data(), bytes.size()));
  MemHandle back = Cert_CreateList(CERT_LIST_PEER);
  // Despite its name this call fills the list: it is empty before and holds the three entries of
  // the block afterwards.
  EXPECT_EQ(1, Cert_ListHasEntry(back, block));
  ASSERT_EQ(3, Cert_GetListCount(back));
  EXPECT_EQ(1, Cert_ListsEqual(list, back));
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(Cert_GetEntryResult(list, i), Cert_GetEntryResult(back, i));
  // Trust lists have no serialised form in either direction: loading adds nothing, the size is 0
  // and no block is made.
  MemHandle trust = Cert_CreateList(CERT_LIST_TRUST);
  EXPECT_EQ(0, Cert_LoadListFromBlock(trust, block));
  EXPECT_EQ(0, Cert_GetSerializedSize(trust));
  EXPECT_EQ(nullptr, Cert_SerializeList(trust));
  EXPECT_EQ(0, Cert_GetSerializedSize(nullptr));
  MemHandle empty = Cert_CreateList(CERT_LIST_PEER);
  // An empty list takes 0 bytes, not 4, so no lone count word stands for it.
  EXPECT_EQ(0, Cert_GetSerializedSize(empty));
  EXPECT_EQ(0, Cert_ListsEqual(empty, trust));  // a trust list never equals a peer chain
  Mem_FreeHandle(block);
  for (MemHandle h : {list, back, trust, empty}) Cert_DestroyList(h);
}

TEST(CertList, CloneAndCompare) {
  MemHandle a = ListOf(CERT_LIST_PEER, {"leafS1", "rootS"});
  MemHandle b = Cert_CloneList(a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(1, Cert_ListsEqual(a, b));
  MemHandle c = ListOf(CERT_LIST_PEER, {"leafS1", "rootM"});
  EXPECT_EQ(0, Cert_ListsEqual(a, c));
  // This list is a strict prefix of the first one, so a comparison that stopped at the shorter
  // length would wrongly call them equal.
  MemHandle d = ListOf(CERT_LIST_PEER, {"leafS1"});
  EXPECT_EQ(0, Cert_ListsEqual(a, d));
  MemHandle signer = ListOf(CERT_LIST_SIGNER, {"leafS1", "rootS"});
  EXPECT_EQ(0, Cert_ListsEqual(a, signer));  // only peer chains compare
  MemHandle e1 = Cert_CreateList(CERT_LIST_PEER), e2 = Cert_CreateList(CERT_LIST_PEER);
  EXPECT_EQ(1, Cert_ListsEqual(e1, e2));
  MemHandle trust = Cert_CreateList(CERT_LIST_TRUST);
  // No list is made for this kind, so a caller must be ready for null from a clone.
  EXPECT_EQ(nullptr, Cert_CloneList(trust));
  for (MemHandle h : {a, b, c, d, signer, e1, e2, trust}) Cert_DestroyList(h);
}

TEST(CertList, SerialisedInputIsChecked) {
  MemHandle list = ListOf(CERT_LIST_PEER, {"leafS2", "intS1"});
  const Bytes good = Serialize(list);
  Cert_DestroyList(list);
  // Cut at every length: refused, never read past the cut (the buffer is exactly that long).
  for (size_t n = 0; n < good.size(); n++) {
    // The first round passes an empty buffer, which must be refused like the other cuts.
    Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
    MemHandle l = Cert_CreateList(CERT_LIST_PEER);
    EXPECT_EQ(-1, Cert_ReadSerialized(l, cut.data(), static_cast<int32_t>(cut.size()))) << n;
    Cert_DestroyList(l);
  }
  // One little-endian word at the offset is overwritten with the value. A refused read does not
  // undo what it has added, so entriesKept tells how many entries remain in the list.
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
    int32_t entriesKept;
  };
  // The words are grouped by field, not by entry. With two entries the flags are at 4 and 8, and
  // the first DER length is at 4 + 16 = 20. A bad second flags word is met after entry 0 was
  // added, hence 1 entry kept. The large values also cover numbers that turn negative as int32_t,
  // such as 0xffffffff and 0x80000000.
  const Case cases[] = {
      {"first flags word without the marker", 4, 0x00000100, 0},
      {"second flags word without the marker", 8, 0x0000ffff, 1},
      {"count past the end", 0, 0x7fffffff, 0},
      {"count of 2^32 - 1", 0, 0xffffffff, 0},
      {"a DER length past the end", 4 + 16, 0x10000000, 0},
      {"a DER length of 0", 4 + 16, 0, 0},
      {"a negative DER length", 4 + 16, 0x80000000, 0},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    Sec_StoreLe32(bad.data() + c.offset, c.value);
    MemHandle l = Cert_CreateList(CERT_LIST_PEER);
    EXPECT_EQ(-1, Cert_ReadSerialized(l, bad.data(), static_cast<int32_t>(bad.size()))) << c.name;
    EXPECT_EQ(c.entriesKept, Cert_GetListCount(l)) << c.name;
    Cert_DestroyList(l);
  }
  // Only one marker bit is needed; the marker and the free-slot bit are not kept.
  Bytes one = good;
  // 0x00100000 is one of the bits of the marker 0xF0F00000 that the writer sets in full. Of the
  // rest, 0x800 must be dropped and the low bits 3 must survive.
  Sec_StoreLe32(one.data() + 4, 0x00100000 | 0x800 | 0x100 | 3);
  MemHandle l = Cert_CreateList(CERT_LIST_SIGNER);
  // Success returns the number of bytes used, here the whole buffer. A signer list accepts bytes
  // that were written from a peer list.
  EXPECT_EQ(static_cast<int32_t>(good.size()), Cert_ReadSerialized(l, one.data(), static_cast<int32_t>(one.size())));
  CertListEntry e;
  Cert_ReadListRecord(l, 0, &e);
  EXPECT_EQ(CERT_ENTRY_OWNED | 3, e.flags);
  Cert_DestroyList(l);
}

TEST(CertList, ListsOfLists) {
  MemHandle cll = Cert_CreateListOfLists();
  ASSERT_NE(nullptr, cll);
  CertChainEntry a = {0, ListOf(CERT_LIST_SIGNER, {"leafS1"})}, b = {0, ListOf(CERT_LIST_SIGNER, {"leafCrit"})};
  EXPECT_EQ(0, Cert_PushList(cll, &a));
  EXPECT_EQ(1, Cert_PushList(cll, &b));
  EXPECT_EQ(a.list, Cert_GetListOfListsEntry(cll, 0));
  EXPECT_EQ(nullptr, Cert_GetListOfListsEntry(cll, 2));
  EXPECT_EQ(nullptr, Cert_GetListOfListsEntry(cll, -1));
  TimeStamp now;
  Time_Now(&now);
  // The check stores one result per inner list, so it has to run before the results are read. The
  // critical problem of the second list does not spread to the first.
  Cert_CheckListOfLists(cll, 0x17, &now, nullptr);
  EXPECT_EQ(0u, Cert_GetListOfListsResult(cll, 0));
  EXPECT_EQ(CERT_RESULT_CRITICAL, Cert_GetListOfListsResult(cll, 1));
  MemHandle replacement = ListOf(CERT_LIST_SIGNER, {"leafS2"});
  // Replacing an entry does not destroy the list it held, so its handle is fetched first and
  // destroyed by the test. The lists still inside are left to Cert_DestroyListOfLists.
  MemHandle old = Cert_GetListOfListsEntry(cll, 1);
  EXPECT_EQ(0, Cert_SetListOfListsEntry(cll, 1, replacement));
  EXPECT_EQ(-1, Cert_SetListOfListsEntry(cll, 2, replacement));
  Cert_DestroyList(old);
  Cert_DestroyListOfLists(cll);
}

// Link checks on certificates parsed from a list: signature, algorithm, names.
TEST(CertList, LinkChecks) {
  // The records below are fetched by position, so a change of order here must be repeated there.
  // The last name has an extension, so it is used as the file name as it stands.
  MemHandle list = ListOf(CERT_LIST_PEER, {"leafS2", "intS1", "intM1", "leaf256", "rootS", "leafFlip.der"});
  CertRecord *leaf, *intS1, *intM1, *leaf256, *rootS, *flipped;
  ASSERT_EQ(0u, Cert_GetEntry(list, 0, &leaf));
  ASSERT_EQ(0u, Cert_GetEntry(list, 1, &intS1));
  ASSERT_EQ(0u, Cert_GetEntry(list, 2, &intM1));
  ASSERT_EQ(0u, Cert_GetEntry(list, 3, &leaf256));
  ASSERT_EQ(0u, Cert_GetEntry(list, 4, &rootS));
  ASSERT_EQ(0u, Cert_GetEntry(list, 5, &flipped));
  // Without an issuer there is no link to judge, and the result is 0.
  EXPECT_EQ(0u, Cert_CheckIssuerLink(leaf, nullptr, 0));
  EXPECT_EQ(0u, Cert_CheckIssuerLink(leaf, intS1, 0));
  EXPECT_EQ(CERT_RESULT_ISSUER_NAME, Cert_CheckIssuerLink(leaf, intM1, 0));
  EXPECT_EQ(CERT_RESULT_ALGORITHM, Cert_CheckIssuerLink(leaf256, rootS, 0));
  // The result is compared as a whole, so the signature must be the only problem: a name mismatch
  // would add its own bit.
  EXPECT_EQ(CERT_RESULT_SIGNATURE, Cert_CheckIssuerLink(flipped, rootS, 0));
  EXPECT_EQ(0u, Cert_CheckIssuerLink(rootS, rootS, 0));
  // With flag 0x20 a certificate whose subject is its issuer's issuer is flagged: the root over
  // itself.
  EXPECT_EQ(CERT_RESULT_ISSUER_NAME, Cert_CheckIssuerLink(rootS, rootS, CERT_CHECK_ISSUER_LOOP));
  EXPECT_EQ(0u, Cert_CheckIssuerLink(intS1, rootS, CERT_CHECK_ISSUER_LOOP));
  // Signer usage wants digitalSignature on the end entity; servers want keyEncipherment.
  TimeStamp now;
  Time_Now(&now);
  // The second argument picks the usage, 2 for signer and 1 for server. The fourth is the place in
  // the chain, with 0 for the end entity.
  EXPECT_EQ(0u, Cert_CheckCertificate(leaf, 2, 0x2, 0, nullptr, &now, nullptr));
  EXPECT_EQ(CERT_RESULT_USAGE, Cert_CheckCertificate(intS1, 2, 0x2, 0, nullptr, &now, nullptr));
  EXPECT_EQ(CERT_RESULT_USAGE, Cert_CheckCertificate(intS1, 1, 0x2, 0, nullptr, &now, nullptr));
  // The certificate that fails as an end entity passes one place up, with both the 0x2 and 0x4
  // checks on. The leaf in that place fails 0x4 because it is no CA.
  EXPECT_EQ(0u, Cert_CheckCertificate(intS1, 1, 0x6, 1, nullptr, &now, nullptr));
  EXPECT_EQ(CERT_RESULT_NOT_CA, Cert_CheckCertificate(leaf, 1, 0x4, 1, nullptr, &now, nullptr));
  // Records fetched with Cert_GetEntry are handed back with Cert_PutEntry while their list still
  // exists.
  for (CertRecord* r : {leaf, intS1, intM1, leaf256, rootS, flipped}) Cert_PutEntry(list, r);
  Cert_DestroyList(list);
}

}  // namespace

namespace {

TEST(CertList, ProblemNames) {
  struct Case {
    uint32_t bits;
    const char* text;
  };
  // Several problems are joined with commas in an order fixed by the function. Bits without a name
  // are not lost: they end the text as eight hex digits.
  const Case cases[] = {
      {0, "none"},
      {CERT_RESULT_HOST, "wrong host"},
      {CERT_RESULT_NO_ROOT | CERT_RESULT_EXPIRED, "untrusted (no trusted root), expired or not yet valid"},
      {CERT_RESULT_ALGORITHM, "unsupported signature algorithm"},
      {CERT_RESULT_HOST | 0x40u, "wrong host, other bits 0x00000040"},
  };
  for (const Case& c : cases) {
    char text[128];
    const int32_t n = Cert_DescribeProblems(c.bits, text, sizeof text);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(n, static_cast<int32_t>(strlen(c.text)));
  }
  // A small buffer keeps a cut text with its NUL; the length says what the whole needs.
  char small[6];
  // "wrong host" has 10 characters, and the returned length leaves out the NUL. Six bytes hold
  // "wrong" and its NUL.
  EXPECT_EQ(Cert_DescribeProblems(CERT_RESULT_HOST, small, sizeof small), 10);
  EXPECT_STREQ(small, "wrong");
  // A null buffer of size 0 is allowed, so a caller can ask for the length first.
  EXPECT_EQ(Cert_DescribeProblems(CERT_RESULT_HOST, nullptr, 0), 10);
}

TEST(SslResults, EveryNamedCodeHasNameAndSentence) {
  for (int32_t code : {0, SSL_ERR_FAILED, SSL_ERR_MAC, SSL_ERR_NO_SUITE, SSL_ERR_CERT_REFUSED, SSL_ERR_CERT_EXPIRED,
                       SSL_ERR_CERT_UNSUPPORTED}) {
    ASSERT_NE(Ssl_ResultName(code), nullptr) << code;
    ASSERT_NE(Ssl_ResultText(code), nullptr) << code;
  }
  EXPECT_STREQ(Ssl_ResultName(SSL_ERR_CERT_EXPIRED), "SSL_ERR_CERT_EXPIRED");
  // An unknown code gives null instead of a placeholder, so callers must test the name before
  // printing it.
  EXPECT_EQ(Ssl_ResultName(-12345), nullptr);
}

}  // namespace
