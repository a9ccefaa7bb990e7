// The borrowing and owning slot stores behind the backing-store operations.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/heap/mem.h"
#include "security/slot_store.h"
#include "security/tests/test_support.h"

namespace {

// Drives slot stores through their table of operations, with handles opened for reading, writing
// or both. Four of the five tests loop over kKinds, so the borrowing and owning stores must give
// the same ids, error codes and cursor positions; the remaining one checks the copying and pinning
// of the owning store alone. Each test sets a store up, opens handles, works through ops, then
// closes the handles before it frees the store.
struct StoreKind {
  const char* name;
  int32_t (*init)(SlotStore*, int32_t);
  void (*free)(SlotStore*);
  bool owning;
};
const StoreKind kKinds[] = {{"borrowing", Ssl_InitSlotStore64, Ssl_FreeSlotStore64, false},
                            {"owning", Ssl_InitSlotStore60, Ssl_FreeSlotStore60, true}};

const uint8_t kDer[] = {0x30, 0x03, 0x02, 0x01, 0x07};
const uint8_t kKey[] = {0x30, 0x00};

// The object points at the static arrays and at the caller's label, so the label has to stay valid
// as long as a borrowing store refers to it. A null label gets length 0.
X509Object Object(int32_t type, const char* label) {
  X509Object o = {};
  o.trustFlags = 7;
  o.type = type;
  o.label = label;
  o.labelLength = label != nullptr ? static_cast<int32_t>(strlen(label)) : 0;
  o.der = kDer;
  o.derLength = sizeof kDer;
  // Offset 4 and length 1 pick out the 0x07 in kDer, the content byte after the INTEGER header 02
  // 01.
  o.serialOffset = 4;
  o.serialLength = 1;
  o.privateKey = kKey;
  o.privateKeyLength = sizeof kKey;
  return o;
}

TEST(SlotStore, FullStoreAndSlotReuse) {
  for (const StoreKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    SlotStore s;
    ASSERT_EQ(1, kind.init(&s, SSL_SLOT_STORE_CAPACITY));
    const X509StoreOps* ops = &s.ops;
    void* h;
    ASSERT_EQ(0, ops->open(ops, X509_MODE_READ | X509_MODE_WRITE, &h));
    X509Object o = Object(0, "root");
    int32_t id;
    for (int32_t i = 0; i < 64; i++) {
      ASSERT_EQ(0, ops->add(ops, h, &o, &id));
      EXPECT_EQ(i, id);
    }
    // Ids 0 to 63 are taken, so the 65th add has no slot left.
    EXPECT_EQ(X509_ERR_FULL, ops->add(ops, h, &o, &id));
    EXPECT_EQ(0, ops->remove(ops, h, 17));
    EXPECT_EQ(X509_ERR_SLOT_FREE, ops->remove(ops, h, 17));
    // A failed get must leave o usable, because the same object is added again below.
    EXPECT_EQ(X509_ERR_SLOT_FREE, ops->get(ops, h, 17, &o));
    // 64 is one past the last slot, so it is a bad id and not a free slot.
    EXPECT_EQ(X509_ERR_BAD, ops->remove(ops, h, 64));
    ASSERT_EQ(0, ops->add(ops, h, &o, &id));
    EXPECT_EQ(17, id);
    X509Object noDer = o;
    noDer.derLength = 0;
    // Slot 3 is emptied first, so the next add can only fail for its zero DER length and not for a
    // full store.
    EXPECT_EQ(0, ops->remove(ops, h, 3));
    EXPECT_EQ(X509_ERR_BAD, ops->add(ops, h, &noDer, &id));
    ops->close(ops, h);
    kind.free(&s);
  }
}

TEST(SlotStore, HandleModes) {
  for (const StoreKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    SlotStore s;
    ASSERT_EQ(1, kind.init(&s, 4));
    const X509StoreOps* ops = &s.ops;
    void *reader, *writer;
    ASSERT_EQ(0, ops->open(ops, X509_MODE_READ, &reader));
    ASSERT_EQ(0, ops->open(ops, X509_MODE_WRITE, &writer));
    X509Object o = Object(0, nullptr);
    int32_t id;
    EXPECT_EQ(X509_ERR_BAD, ops->add(ops, reader, &o, &id));
    ASSERT_EQ(0, ops->add(ops, writer, &o, &id));
    // The slot is filled and the id valid, so the refusal comes from the handle's mode: a
    // write-only handle cannot read.
    EXPECT_EQ(X509_ERR_BAD, ops->get(ops, writer, id, &o));
    EXPECT_EQ(X509_ERR_BAD, ops->update(ops, reader, id, &o, X509_UPDATE_ALL));
    EXPECT_EQ(X509_ERR_BAD, ops->remove(ops, reader, id));
    void* it;
    EXPECT_EQ(X509_ERR_BAD, ops->iterBegin(ops, writer, &it));
    ops->close(ops, writer);
    int dummy;
    EXPECT_EQ(X509_ERR_BAD, ops->remove(ops, &dummy, id));  // not one of the store's handles
    ops->close(ops, reader);
    kind.free(&s);
  }
}

TEST(SlotStore, SearchCursor) {
  for (const StoreKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    SlotStore s;
    ASSERT_EQ(1, kind.init(&s, 8));
    const X509StoreOps* ops = &s.ops;
    void* h;
    ASSERT_EQ(0, ops->open(ops, X509_MODE_READ | X509_MODE_WRITE, &h));
    int32_t id;
    X509Object root = Object(X509_TYPE_ROOT, "a"), ca = Object(X509_TYPE_CA, "b");
    ASSERT_EQ(0, ops->add(ops, h, &root, &id));
    ASSERT_EQ(0, ops->add(ops, h, &ca, &id));
    ASSERT_EQ(0, ops->add(ops, h, &root, &id));
    // Leaves slot 0 free, the CA in slot 1 and the second root in slot 2, so a search has to skip
    // both a free slot and a wrong class.
    ASSERT_EQ(0, ops->remove(ops, h, 0));
    void* it;
    ASSERT_EQ(0, ops->iterBegin(ops, h, &it));
    X509Query roots;
    roots.classMask = X509_CLASS_ROOTS;
    ASSERT_EQ(0, ops->iterNext(ops, h, it, &roots, &id));
    EXPECT_EQ(2, id);
    // The iterator is an int32_t holding the next slot to look at: the match was in slot 2, so it
    // now holds 3.
    EXPECT_EQ(3, *static_cast<int32_t*>(it));
    EXPECT_EQ(X509_ERR_SLOT_FREE, ops->iterNext(ops, h, it, &roots, &id));
    ops->iterEnd(ops, h, it);
    ASSERT_EQ(0, ops->iterBegin(ops, h, &it));
    X509Query byLabel;
    byLabel.classMask = X509_CLASS_CERTS;
    byLabel.kind = X509_MATCH_LABEL;
    byLabel.key = "nothing";
    EXPECT_EQ(X509_ERR_SLOT_FREE, ops->iterNext(ops, h, it, &byLabel, &id));
    EXPECT_EQ(8, *static_cast<int32_t*>(it));  // the cursor is left at the capacity
    EXPECT_EQ(X509_ERR_SLOT_FREE, ops->iterNext(ops, h, it, &byLabel, &id));
    *static_cast<int32_t*>(it) = -1;
    // A negative cursor is an error of its own and not the end of the search.
    EXPECT_EQ(X509_ERR_BAD, ops->iterNext(ops, h, it, &byLabel, &id));
    *static_cast<int32_t*>(it) = 0;
    byLabel.key = "b";
    ASSERT_EQ(0, ops->iterNext(ops, h, it, &byLabel, &id));
    EXPECT_EQ(1, id);
    ops->iterEnd(ops, h, it);
    ops->close(ops, h);
    kind.free(&s);
  }
}

TEST(SlotStore, OwningStoreCopiesAndPins) {
  SlotStore s;
  ASSERT_EQ(1, Ssl_InitSlotStore60(&s, 4));
  const X509StoreOps* ops = &s.ops;
  void* h;
  ASSERT_EQ(0, ops->open(ops, X509_MODE_READ | X509_MODE_WRITE, &h));
  uint8_t der[sizeof kDer];
  memcpy(der, kDer, sizeof der);
  char label[] = "mine";
  X509Object o = Object(X509_TYPE_OWN, label);
  o.der = der;
  int32_t id;
  ASSERT_EQ(0, ops->add(ops, h, &o, &id));
  memset(der, 0, sizeof der);  // the store has its own copies
  label[0] = 'X';
  X509Object got;
  ASSERT_EQ(0, ops->get(ops, h, id, &got));
  EXPECT_EQ(0, memcmp(got.der, kDer, sizeof kDer));
  EXPECT_STREQ("mine", got.label);
  // The slot reported in the object is one above the id: the first add gives id 0 and slot 1.
  EXPECT_EQ(1, got.slot);
  ASSERT_NE(nullptr, got.privateKey);
  // While pinned the blocks stay where they are, even when every allocation moves unlocked blocks.
  const uint8_t* pinned = got.der;
  Mem_SetDebugMoveAll(1);
  void* p = Mem_Alloc(64);
  Mem_Free(p);
  X509Object again;
  ASSERT_EQ(0, ops->get(ops, h, id, &again));
  EXPECT_EQ(pinned, again.der);
  // There were two gets, so two releases are needed before the blocks may move.
  ops->release(ops, h, id, &again);
  ops->release(ops, h, id, &got);
  p = Mem_Alloc(64);
  Mem_Free(p);
  // The switch belongs to the heap and not to this store, so it is turned off before the test goes
  // on.
  Mem_SetDebugMoveAll(0);
  ASSERT_EQ(0, ops->get(ops, h, id, &again));
  EXPECT_NE(pinned, again.der);  // movable again after the release
  EXPECT_EQ(0, memcmp(again.der, kDer, sizeof kDer));
  ops->release(ops, h, id, &again);
  ops->close(ops, h);
  Ssl_FreeSlotStore60(&s);
}

TEST(SlotStore, UpdateByMask) {
  // Offset 4 and length 2 give the serial 01 02, so both lengths differ from those of kDer.
  const uint8_t newDer[] = {0x30, 0x04, 0x02, 0x02, 0x01, 0x02};
  // Expected values after one update. The stored object starts as trust 7, type 0, "old" and 5 DER
  // bytes, and the update offers 1, 1, "new" and 6, so each row shows which fields its mask lets
  // through.
  struct Case {
    int32_t mask;
    int32_t trust, type;
    const char* label;
    int32_t derLength;
  };
  const Case cases[] = {
      {X509_UPDATE_TRUST, 1, 0, "old", 5},
      {X509_UPDATE_TYPE, 7, 1, "old", 5},
      {X509_UPDATE_LABEL, 7, 0, "new", 5},
      {X509_UPDATE_DER, 7, 0, "old", 6},
      {X509_UPDATE_ALL, 1, 1, "new", 6},
  };
  for (const StoreKind& kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + " mask " + std::to_string(c.mask));
      SlotStore s;
      // Two slots leave slot 1 in range but empty for the free-slot check below.
      ASSERT_EQ(1, kind.init(&s, 2));
      const X509StoreOps* ops = &s.ops;
      void* h;
      ASSERT_EQ(0, ops->open(ops, X509_MODE_READ | X509_MODE_WRITE, &h));
      X509Object o = Object(0, "old");
      int32_t id;
      ASSERT_EQ(0, ops->add(ops, h, &o, &id));
      X509Object u = Object(1, "new");
      u.trustFlags = 1;
      u.der = newDer;
      u.derLength = sizeof newDer;
      u.serialOffset = 4;
      u.serialLength = 2;
      ASSERT_EQ(0, ops->update(ops, h, id, &u, c.mask));
      EXPECT_EQ(X509_ERR_BAD, ops->update(ops, h, id, nullptr, c.mask));
      EXPECT_EQ(X509_ERR_SLOT_FREE, ops->update(ops, h, 1, &u, c.mask));
      X509Object got;
      ASSERT_EQ(0, ops->get(ops, h, id, &got));
      EXPECT_EQ(c.trust, got.trustFlags);
      EXPECT_EQ(c.type, got.type);
      EXPECT_STREQ(c.label, got.label);
      ASSERT_EQ(c.derLength, got.derLength);
      EXPECT_EQ(0, memcmp(got.der, c.derLength == 6 ? newDer : kDer, static_cast<size_t>(c.derLength)));
      // The serial's position travels with the DER bit: with 6 bytes stored its length is 2,
      // otherwise it stays 1.
      EXPECT_EQ(c.derLength == 6 ? 2 : 1, got.serialLength);
      ops->release(ops, h, id, &got);
      ops->close(ops, h);
      kind.free(&s);
    }
  }
}

}  // namespace
