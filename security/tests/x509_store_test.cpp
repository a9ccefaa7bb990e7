// The certificate store over slot stores, with certificates made by the fixture script.
#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "security/cert_list.h"
#include "security/cert_record.h"
#include "security/slot_store.h"
#include "security/tests/cert_fixtures.h"
#include "security/x509_store.h"

namespace {

// Three slots: borrowing, owning, borrowing.
struct Store3 {
  // The slots are registered before the lock, because X509_LockStore opens just the ones it finds
  // in the table at that moment.
  Store3() {
    EXPECT_EQ(1, Ssl_InitSlotStore64(&a, 8));
    EXPECT_EQ(1, Ssl_InitSlotStore60(&b, 8));
    EXPECT_EQ(1, Ssl_InitSlotStore64(&c, 8));
    X509_ClearStoreSlots(&table);
    X509_SetStoreOps(&table, 0, &a.ops);
    X509_SetStoreOps(&table, 1, &b.ops);
    X509_SetStoreOps(&table, 2, &c.ops);
    X509_InitStoreRef(&store, &table);
    EXPECT_EQ(0, X509_LockStore(&store, X509_MODE_READ | X509_MODE_WRITE));
  }
  // The unlock comes first, since it calls close on slot stores that must still exist. The member
  // kept is destroyed after this body, so the borrowed bytes outlast the slots.
  ~Store3() {
    X509_UnlockStore(&store);
    Ssl_FreeSlotStore64(&a);
    Ssl_FreeSlotStore60(&b);
    Ssl_FreeSlotStore64(&c);
  }
  // Slots 0 and 2 borrow the bytes they are given: the store keeps them alive here.
  int32_t Put(int32_t slot, int32_t type, int32_t trust, const Bytes& given, int32_t replace = 0,
              const Bytes* key = nullptr, int32_t* oldSlot = nullptr) {
    // A std::list does not move its elements when it grows, so pointers given to the store by
    // earlier puts stay good.
    const Bytes& der = kept.emplace_back(given);
    X509ObjectSpec spec = {.slot = slot, .type = type, .trustFlags = trust, .label = nullptr, .der = der.data(),
                           .derLength = static_cast<int32_t>(der.size()),
                           .privateKey = key != nullptr ? key->data() : nullptr,
                           .privateKeyLength = key != nullptr ? static_cast<int32_t>(key->size()) : 0};
    int32_t id, os, oi;
    int32_t r = X509_PutObject(&store, &spec, replace, &id, &os, &oi);
    if (oldSlot != nullptr) *oldSlot = os;
    // One number carries both outcomes, the id on success and the error code otherwise.
    // ASSERT_EQ(0, s.Put(...)) therefore says that the object was stored and got id 0 in its slot.
    return r == 0 ? id : r;
  }
  std::list<Bytes> kept;
  SlotStore a, b, c;
  X509StoreTable table;
  X509Store store;
};

// Reads the slot store's own counter rather than walking it, so a leftover object shows up even if
// no query would match it.
int32_t CountIn(Store3& s, int32_t slot) {
  return slot == 0 ? s.a.used : slot == 1 ? s.b.used : s.c.used;
}

// Uses one backing store in slot 2, with slots 0 and 1 left empty, so locking and unlocking must
// also cope with null slots.
TEST(X509Store, OpsTableAndLocking) {
  X509StoreTable table;
  X509_ClearStoreSlots(&table);
  X509StoreOps partial = {};
  EXPECT_EQ(-1, X509_SetStoreOps(&table, 0, &partial));
  SlotStore s;
  ASSERT_EQ(1, Ssl_InitSlotStore64(&s, 2));
  // Slots are numbered 0 to 2, so 3 is the first number out of range.
  EXPECT_EQ(-1, X509_SetStoreOps(&table, 3, &s.ops));
  EXPECT_EQ(0, X509_SetStoreOps(&table, 2, &s.ops));
  X509Store store;
  X509_InitStoreRef(&store, &table);
  Bytes der = {0x30, 0x00};
  X509ObjectSpec spec = {.slot = 2, .type = 0, .trustFlags = 7, .label = nullptr, .der = der.data(), .derLength = 2,
                         .privateKey = nullptr, .privateKeyLength = 0};
  int32_t id, os, oi;
  EXPECT_EQ(-1, X509_PutObject(&store, &spec, 0, &id, &os, &oi));  // closed
  X509Query any;
  int32_t slot;
  EXPECT_EQ(-1, X509_FindInStore(&store, &any, &slot, &id));
  ASSERT_EQ(0, X509_LockStore(&store, X509_MODE_READ));
  // The refused second lock changes nothing, and the single unlock below is still enough.
  EXPECT_EQ(-1, X509_LockStore(&store, X509_MODE_READ));
  // The same call as before the lock now gets past the open check and reaches the parser, which
  // turns the two bytes down.
  EXPECT_EQ(X509_ERR_UNPARSABLE, X509_PutObject(&store, &spec, 0, &id, &os, &oi));
  X509_UnlockStore(&store);
  EXPECT_EQ(nullptr, s.handles);
  Ssl_FreeSlotStore64(&s);
}

TEST(X509Store, PutTwiceAndMoveWithReplace) {
  Store3 s;
  const Bytes root = FixtureCert("rootS");
  ASSERT_EQ(0, s.Put(0, X509_TYPE_ROOT, 7, root));
  EXPECT_EQ(X509_ERR_EXISTS, s.Put(0, X509_TYPE_ROOT, 7, root));
  // The search for a duplicate covers all slots, so slot 1 refuses a certificate that slot 0
  // holds.
  EXPECT_EQ(X509_ERR_EXISTS, s.Put(1, X509_TYPE_ROOT, 7, root));
  // Replace in the same slot updates in place; in another slot the object moves.
  int32_t oldSlot;
  EXPECT_EQ(0, s.Put(0, X509_TYPE_ROOT, 1, root, 1, nullptr, &oldSlot));
  EXPECT_EQ(0, oldSlot);
  EXPECT_EQ(1, CountIn(s, 0));
  // A move is an add to slot 1 followed by a removal from slot 0; the two counts below check both
  // halves.
  EXPECT_EQ(0, s.Put(1, X509_TYPE_ROOT, 7, root, 1, nullptr, &oldSlot));
  EXPECT_EQ(0, oldSlot);
  EXPECT_EQ(0, CountIn(s, 0));
  EXPECT_EQ(1, CountIn(s, 1));
  // Parsing comes before the duplicate search, so the shortened certificate is unparsable rather
  // than already present.
  EXPECT_EQ(X509_ERR_UNPARSABLE, s.Put(0, X509_TYPE_ROOT, 7, Bytes(root.begin(), root.end() - 1)));
  // Type 5 is neither a certificate type nor the CRL type, and is refused before the bytes are
  // looked at.
  EXPECT_EQ(X509_ERR_BAD, s.Put(0, 5, 7, root));
}

TEST(X509Store, PrivateKeysWithTrustFlag8MustParse) {
  Store3 s;
  const Bytes leaf = FixtureCert("leafS2");
  const Bytes key = FixturePem("keys/leafS2.key", "RSA PRIVATE KEY");
  const Bytes notKey = {0x30, 0x03, 0x02, 0x01, 0x00};
  // Flag 8 has the key parsed before anything is stored. The next put getting id 0 without replace
  // shows that this one left nothing behind.
  EXPECT_EQ(X509_ERR_BAD, s.Put(1, X509_TYPE_OWN, 2 | 8, leaf, 0, &notKey));
  EXPECT_EQ(0, s.Put(1, X509_TYPE_OWN, 2, leaf, 0, &notKey));  // without flag 8 the key is the host's
  // A replace in the same slot updates the object in place, so the id is still 0 and the new key
  // is read back under it.
  EXPECT_EQ(0, s.Put(1, X509_TYPE_OWN, 2 | 8, leaf, 1, &key));
  X509Object o;
  ASSERT_EQ(0, X509_GetObject(&s.store, 1, 0, &o));
  EXPECT_EQ(static_cast<int32_t>(key.size()), o.privateKeyLength);
  X509_ReleaseObject(&s.store, 1, 0, &o);
}

TEST(X509Store, ListsOfAClass) {
  Store3 s;
  ASSERT_EQ(0, s.Put(0, X509_TYPE_ROOT, 7, FixtureCert("rootS")));
  ASSERT_EQ(0, s.Put(1, X509_TYPE_CA, 7, FixtureCert("intS1")));
  ASSERT_EQ(0, s.Put(2, X509_TYPE_ROOT, 7, FixtureCert("rootM")));
  struct Case {
    int32_t classMask, byReference, count;
  };
  // Expected counts for three stored certificates. The CA class takes in the roots too, giving 3
  // (rootS, intS1, rootM), while the root class gives 2. A mask of 0 matches nothing and yields an
  // empty list, not an error.
  for (const Case& c : {Case{0, 1, 0}, Case{X509_CLASS_ROOTS, 1, 2}, Case{X509_CLASS_CAS, 0, 3},
                        Case{X509_CLASS_OWN, 1, 0}, Case{X509_CLASS_CRLS, 0, 0}}) {
    MemHandle list;
    ASSERT_EQ(0, X509_GetStoreList(&s.store, c.classMask, c.byReference, &list));
    EXPECT_EQ(CERT_LIST_TRUST, Cert_GetListKind(list));
    EXPECT_EQ(c.count, Cert_GetListCount(list)) << c.classMask;
    for (int32_t i = 0; i < Cert_GetListCount(list); i++) {
      CertRecord* r;
      EXPECT_EQ(0u, Cert_GetEntry(list, i, &r));
      CertListEntry e;
      Cert_ReadListRecord(list, i, &e);
      // Both ways mark the entry as coming from the store; only entries added from DER bytes are
      // also owned by the list. The type bits are masked off because they differ per certificate.
      EXPECT_EQ(c.byReference ? CERT_ENTRY_FROM_STORE : CERT_ENTRY_FROM_STORE | CERT_ENTRY_OWNED,
                e.flags & ~CERT_ENTRY_TYPE_MASK);
      Cert_PutEntry(list, r);
    }
    Cert_DestroyList(list);
  }
}

// The walk visits slot 0, then 1, then 2, and the first match decides issuer lookups.
TEST(X509Store, SearchOrderAndFirstMatch) {
  // The slots are filled in the order 2, 1, 0, so a visiting order of 0, 1, 2 cannot be the order
  // of insertion.
  Store3 s;
  ASSERT_EQ(0, s.Put(2, X509_TYPE_ROOT, 7, FixtureCert("rootM")));
  ASSERT_EQ(0, s.Put(1, X509_TYPE_ROOT, 7, FixtureCert("rootV1")));
  ASSERT_EQ(0, s.Put(0, X509_TYPE_ROOT, 2, FixtureCert("rootS")));  // not trusted for servers
  std::vector<int32_t> slots;
  struct Ctx {
    Store3* s;
    std::vector<int32_t>* slots;
  } ctx = {&s, &slots};
  X509Query all;
  all.classMask = X509_CLASS_CERTS;
  // Tells the slot by the address of its operations, and returns 0 so that the walk goes on to the
  // next match.
  all.callback = [](const X509StoreOps* ops, void*, int32_t, void* c) -> int32_t {
    auto* x = static_cast<Ctx*>(c);
    x->slots->push_back(ops == &x->s->a.ops ? 0 : ops == &x->s->b.ops ? 1 : 2);
    return 0;
  };
  all.callbackContext = &ctx;
  // A walk that no callback stops ends with X509_ERR_SLOT_FREE; 0 would mean that it was cut
  // short.
  EXPECT_EQ(X509_ERR_SLOT_FREE, X509_ForEachMatch(&s.store, &all));
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), slots);
  MemHandle list = Cert_CreateList(CERT_LIST_PEER);
  const Bytes leaf = FixtureCert("leafS1");
  Cert_AddDer(list, leaf.data(), static_cast<int32_t>(leaf.size()), 0);
  TimeStamp now;
  Time_Now(&now);
  // rootS was stored with trust 2 only, so the expected verdict is an untrusted issuer, although
  // certificates with trust 7 lie in later slots.
  EXPECT_EQ(CERT_RESULT_UNTRUSTED_ISSUER, X509_VerifyChain(&s.store, list, 0x17, "www.example.test", &now));
  Cert_DestroyList(list);
}

TEST(X509Store, NewerCrlReplacesOlder) {
  Store3 s;
  const Bytes older = FixturePem("crl_rootS.pem", "X509 CRL"), newer = FixturePem("crl_rootS_2.pem", "X509 CRL");
  ASSERT_EQ(0, s.Put(1, X509_TYPE_CRL, 7, older));
  // CRLs are compared by issuer name alone, so the newer list counts as already present although
  // its bytes differ.
  EXPECT_EQ(X509_ERR_EXISTS, s.Put(1, X509_TYPE_CRL, 7, newer));
  const Bytes leaf = FixtureCert("leafNoKE");
  CertRecord* r = Cert_NewRecord(0);
  ASSERT_EQ(0u, Cert_ParseRecord(r, leaf.data(), static_cast<int32_t>(leaf.size())));
  EXPECT_EQ(0u, X509_CheckRevocation(&s.store, r, 1));
  // Trust 7 is the bits 1, 2 and 4, while 4 << 1 asks for bit 8, so the stored CRL does not count
  // here.
  EXPECT_EQ(CERT_RESULT_NO_CRL, X509_CheckRevocation(&s.store, r, 4 << 1));  // not trusted for that use
  EXPECT_EQ(0, s.Put(1, X509_TYPE_CRL, 7, newer, 1));
  EXPECT_EQ(1, CountIn(s, 1));
  // The same certificate passed with the older list, so this answer shows that the lookup now
  // reads the replacement.
  EXPECT_EQ(CERT_RESULT_REVOKED, X509_CheckRevocation(&s.store, r, 1));
  Cert_FreeRecord(r);
}

TEST(X509Store, ChainsFromTheStore) {
  Store3 s;
  ASSERT_EQ(0, s.Put(0, X509_TYPE_ROOT, 7, FixtureCert("rootS")));
  ASSERT_EQ(0, s.Put(1, X509_TYPE_CA, 1, FixtureCert("intS1")));
  // Ids count separately in each slot: intS1 got 0 in slot 1, so cycA gets 1 and cycB 2.
  ASSERT_EQ(1, s.Put(1, X509_TYPE_CA, 7, FixtureCert("cycA")));
  ASSERT_EQ(2, s.Put(1, X509_TYPE_CA, 7, FixtureCert("cycB")));
  const Bytes key = FixturePem("keys/leafS2.key", "RSA PRIVATE KEY");
  ASSERT_EQ(0, s.Put(2, X509_TYPE_OWN, 2 | 8, FixtureCert("leafS2"), 0, &key));
  // An issuer cycle ends when an object repeats.
  for (int32_t byReference : {0, 1}) {
    MemHandle chain;
    // Starts at cycA (slot 1, id 1), adds cycB as its issuer, then finds cycA again and stops,
    // which leaves two entries.
    ASSERT_EQ(0, X509_BuildChainFromStore(&s.store, CERT_LIST_SIGNER, 2, 1, 1, byReference, &chain));
    EXPECT_EQ(2, Cert_GetListCount(chain));
    Cert_DestroyList(chain);
  }
  MemHandle empty;
  // Id 5 of slot 2 holds nothing. That gives success with an empty list, not an error.
  ASSERT_EQ(0, X509_BuildChainFromStore(&s.store, CERT_LIST_SIGNER, 2, 0, 5, 1, &empty));
  EXPECT_EQ(0, Cert_GetListCount(empty));
  Cert_DestroyList(empty);
  // The own certificate's chain: leaf, its CA (not trusted for signers), the root.
  MemHandle chains;
  ASSERT_EQ(0, X509_ListClientChains(&s.store, &chains));
  ASSERT_EQ(1, Cert_GetListOfListsCount(chains));
  MemHandle chain = Cert_GetListOfListsEntry(chains, 0);
  EXPECT_EQ(nullptr, Cert_GetListOfListsEntry(chains, 1));
  ASSERT_EQ(3, Cert_GetListCount(chain));
  EXPECT_EQ(CERT_LIST_SIGNER, Cert_GetListKind(chain));
  EXPECT_EQ(0u, Cert_GetEntryResult(chain, 0));
  // intS1 has trust 1 and client chains ask for usage 2; 1 & 2 is 0, so the entry is marked but
  // the chain still goes on to the root.
  EXPECT_EQ(CERT_RESULT_UNTRUSTED_ISSUER, Cert_GetEntryResult(chain, 1));
  EXPECT_EQ(0u, Cert_GetEntryResult(chain, 2));
  CertListEntry e;
  Cert_ReadListRecord(chain, 0, &e);
  EXPECT_EQ(CERT_ENTRY_FROM_STORE | X509_TYPE_OWN, e.flags);
  EXPECT_EQ(2, e.storeSlot);
  // The private key of the chain's certificate is found by the certificate itself.
  CertRecord* r;
  ASSERT_EQ(0u, Cert_GetEntry(chain, 0, &r));
  X509Query byCert;
  byCert.classMask = X509_CLASS_OWN;
  byCert.kind = X509_MATCH_CERT;
  // The query only borrows the record, so the entry is put back after the search and not before.
  byCert.key = r;
  int32_t slot, id;
  EXPECT_EQ(0, X509_FindInStore(&s.store, &byCert, &slot, &id));
  EXPECT_EQ(2, slot);
  Cert_PutEntry(chain, r);
  // Checked as a list of lists: signer usage, no host.
  TimeStamp now;
  Time_Now(&now);
  Cert_CheckListOfLists(chains, 0x17, &now, &s.store);
  // The mask leaves out any other result bits that the check may have set on this entry.
  EXPECT_EQ(CERT_RESULT_UNTRUSTED_ISSUER, Cert_GetEntryResult(chain, 1) & CERT_RESULT_UNTRUSTED_ISSUER);
  // chain was only borrowed from chains, so it gets no destroy of its own.
  Cert_DestroyListOfLists(chains);
}

TEST(X509Store, AddTrustedResults) {
  Store3 s;
  MemHandle trust;
  // The list starts empty, but being by reference it carries the store. That is how
  // Cert_AddTrusted, which is given only the list, can reach the slots.
  ASSERT_EQ(0, X509_GetStoreList(&s.store, X509_CLASS_CERTS, 1, &trust));
  const Bytes root = FixtureCert("rootS"), other = FixtureCert("rootM");
  auto add = [&](const Bytes& der, int32_t slot, int32_t replace) {
    X509ObjectSpec spec = {.slot = slot, .type = 0, .trustFlags = 7, .label = "r", .der = der.data(),
                           .derLength = static_cast<int32_t>(der.size()), .privateKey = nullptr,
                           .privateKeyLength = 0};
    return Cert_AddTrusted(trust, &spec, replace);
  };
  // A successful add gives the index of the list entry, here 0 and then 1. A duplicate gives -3
  // and unparsable bytes give -4.
  EXPECT_EQ(0, add(root, 0, 0));
  EXPECT_EQ(1, add(other, 0, 0));
  EXPECT_EQ(-3, add(root, 0, 0));
  EXPECT_EQ(-4, add(Bytes(root.begin(), root.end() - 2), 0, 0));
  EXPECT_EQ(0, add(root, 1, 1));  // moved to slot 1: the same list entry now names the new place
  CertListEntry e;
  Cert_ReadListRecord(trust, 0, &e);
  EXPECT_EQ(1, e.storeSlot);
  // The move changed entry 0 and added none, so the count is still 2.
  EXPECT_EQ(2, Cert_GetListCount(trust));
  MemHandle peer = Cert_CreateList(CERT_LIST_PEER);
  X509ObjectSpec spec = {.slot = 0, .type = 0, .trustFlags = 7, .label = nullptr, .der = root.data(),
                         .derLength = static_cast<int32_t>(root.size()), .privateKey = nullptr, .privateKeyLength = 0};
  EXPECT_EQ(-1, Cert_AddTrusted(peer, &spec, 0));  // not a trust list
  EXPECT_EQ(-1, Cert_LookupTrusted(trust, nullptr, 0));
  Cert_DestroyList(peer);
  Cert_DestroyList(trust);
}

}  // namespace
