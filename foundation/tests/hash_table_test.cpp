#include "foundation/containers/hash_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "foundation/text/stream.h"
#include "foundation/tests/container_test_support.h"

namespace {

// Entries are movable heap blocks named by their MemHandle; the key is a number.
struct Entry {
  uint32_t key;
  uint32_t value;
  HashHandle link;
};

uintptr_t EntryKey(const void* entry) { return static_cast<const Entry*>(entry)->key; }
uint32_t HashNumber(uintptr_t key) { return static_cast<uint32_t>(key) * 2654435761u; }
uint32_t HashStoredNumber(void*, uintptr_t key) { return HashNumber(key); }
int32_t SameNumber(void*, uintptr_t stored, uintptr_t searched, uint32_t) { return stored == searched; }
// The store context counts pins, so that tests see every pin released.
void* LockEntry(void* pins, HashHandle handle) {
  ++*static_cast<int*>(pins);
  return Mem_Lock(reinterpret_cast<MemHandle>(handle));
}
void UnlockEntry(void* pins, HashHandle handle) {
  --*static_cast<int*>(pins);
  Mem_Unlock(reinterpret_cast<MemHandle>(handle));
}

template <int N>
struct Table {
  HashTableWithBuckets<N> t;
  int pins = 0;
  Table() {
    Hash_Init(&t.table, N, offsetof(Entry, link), &pins, nullptr, EntryKey, HashStoredNumber,
              HashNumber, SameNumber, LockEntry, UnlockEntry, t.buckets);
  }
};

HashHandle NewEntry(uint32_t key, uint32_t value) {
  MemHandle h = Mem_NewHandleZeroed(sizeof(Entry));
  Entry* e = static_cast<Entry*>(h->block);
  e->key = key;
  e->value = value;
  return reinterpret_cast<HashHandle>(h);
}

void Insert(HashTable* table, HashHandle entry) {
  int32_t bucket = -1;
  Hash_Find(table, static_cast<Entry*>(reinterpret_cast<MemHandle>(entry)->block)->key, &bucket);
  Hash_InsertAt(table, entry, reinterpret_cast<MemHandle>(entry)->block, bucket);
}

uint32_t ValueOf(HashHandle entry) {
  return static_cast<Entry*>(reinterpret_cast<MemHandle>(entry)->block)->value;
}

using HashTableTest = MovingHeapTest;

TEST_F(HashTableTest, BucketSelection) {
  Table<256> pow2;
  Table<89> prime;
  EXPECT_EQ(pow2.t.table.mask, 255);
  EXPECT_EQ(prime.t.table.mask, 0);
  EXPECT_EQ(pow2.t.table.bucketOffset, static_cast<int16_t>(offsetof(HashTableWithBuckets<256>, buckets)));
  // An empty bucket: nothing found, the bucket index still written.
  for (uint32_t key : {1u, 77u, 123456u}) {
    int32_t b = -1;
    EXPECT_EQ(Hash_Find(&pow2.t.table, key, &b), 0u);
    EXPECT_EQ(b, static_cast<int32_t>(HashNumber(key) & 255));
    b = -1;
    EXPECT_EQ(Hash_Find(&prime.t.table, key, &b), 0u);
    EXPECT_EQ(b, static_cast<int32_t>(HashNumber(key) % 89));
  }
  EXPECT_EQ(Hash_Find(&pow2.t.table, 5, nullptr), 0u);
}

TEST_F(HashTableTest, DuplicatesAndRemovalPositions) {
  Table<1> one;  // a single chain, so that head and later positions are easy to reach
  HashTable* t = &one.t.table;
  HashHandle a = NewEntry(7, 1), b = NewEntry(7, 2), c = NewEntry(8, 3);
  Insert(t, a);
  Insert(t, b);
  Insert(t, c);  // chain: c, b, a
  EXPECT_EQ(ValueOf(Hash_Find(t, 7, nullptr)), 2u);  // the last inserted of equal keys
  HashHandle stray = NewEntry(7, 4);
  EXPECT_EQ(Hash_Remove(t, stray), 0);  // not linked: nothing changes
  EXPECT_EQ(one.t.buckets[0], c);
  EXPECT_EQ(Hash_Remove(t, b), 1);  // a later entry: its predecessor takes its link
  EXPECT_EQ(ValueOf(Hash_Find(t, 7, nullptr)), 1u);
  EXPECT_EQ(Hash_Remove(t, c), 1);  // the head: the bucket takes its link
  EXPECT_EQ(one.t.buckets[0], a);
  EXPECT_EQ(Hash_Remove(t, c), 0);
  EXPECT_EQ(Hash_Remove(t, a), 1);
  EXPECT_EQ(one.t.buckets[0], 0u);
  EXPECT_EQ(one.pins, 0);
  for (HashHandle h : {a, b, c, stray}) Mem_FreeHandle(reinterpret_cast<MemHandle>(h));
}

// Random inserts and removes against a model, with every entry a movable block that the heap moves
// at each allocation.
TEST_F(HashTableTest, RandomOperationsMatchAModel) {
  for (int buckets : {16, 23}) {
    Table<16> t16;
    Table<23> t23;
    HashTable* t = buckets == 16 ? &t16.t.table : &t23.t.table;
    int* pins = buckets == 16 ? &t16.pins : &t23.pins;
    std::map<uint32_t, HashHandle> model;
    Port_SeedRandom(99);
    for (int step = 0; step < 3000; step++) {
      uint32_t key = Port_RandomBelow(400);
      // Grow for the first half, then shrink.
      bool insert = Port_RandomBelow(100) < (step < 1500 ? 70u : 25u);
      HashHandle found = Hash_Find(t, key, nullptr);
      ASSERT_EQ(found, model.count(key) ? model[key] : 0u) << "step " << step;
      if (insert && !found) {
        HashHandle e = NewEntry(key, key * 3);
        ASSERT_NE(e, 0u);
        Insert(t, e);
        model[key] = e;
      } else if (!insert && found) {
        ASSERT_EQ(Hash_Remove(t, found), 1);
        Mem_FreeHandle(reinterpret_cast<MemHandle>(found));
        model.erase(key);
      }
      ASSERT_EQ(*pins, 0);
    }
    for (uint32_t key = 0; key < 400; key++) {
      HashHandle found = Hash_Find(t, key, nullptr);
      ASSERT_EQ(found, model.count(key) ? model[key] : 0u);
      if (found) {
        EXPECT_EQ(ValueOf(found), key * 3);
      }
    }
    for (auto& [key, e] : model) {
      EXPECT_EQ(Hash_Remove(t, e), 1);
      Mem_FreeHandle(reinterpret_cast<MemHandle>(e));
    }
    HashHandle* b = Hash_Buckets(t);
    for (int i = 0; i < buckets; i++) EXPECT_EQ(b[i], 0u);
  }
}

}  // namespace
