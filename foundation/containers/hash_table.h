// An intrusive chained hash table over entries that its owner creates and frees.
//
// Entries are named by handles and reached only through the owner's callbacks; each entry holds one
// link word (the handle of the next entry of its chain, 0 at the end) at the link offset. The table
// allocates nothing, owns nothing and never resizes. Its bucket array lies behind the header inside
// the owner's record and is found by offset, so the record may move between calls. Handle 0 never
// names an entry. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uintptr_t HashHandle;

struct HashTable {
  int16_t bucketOffset;  // from the start of the table to its bucket array
  int16_t bucketCount;   // 1 .. 32767
  int16_t mask;          // count - 1 when the count is a power of two, else 0
  int16_t linkOffset;    // where the link word lies inside an entry
  void* storeContext;    // for lockEntry and unlockEntry
  void* keyContext;      // for hashStoredKey and equals
  uintptr_t (*getKey)(const void* entry);
  uint32_t (*hashStoredKey)(void* keyContext, uintptr_t key);
  uint32_t (*hashKey)(uintptr_t key);
  int32_t (*equals)(void* keyContext, uintptr_t storedKey, uintptr_t searchedKey, uint32_t hash);
  void* (*lockEntry)(void* storeContext, HashHandle entry);
  void (*unlockEntry)(void* storeContext, HashHandle entry);
  // The bucket array follows (HashHandle[bucketCount]).
};

// A table with its buckets, for owners that embed a fixed count.
template <int N>
struct HashTableWithBuckets {
  HashTable table;
  HashHandle buckets[N];
};

void Hash_Init(HashTable* table, int32_t bucketCount, int32_t linkOffset, void* storeContext,
               void* keyContext, uintptr_t (*getKey)(const void*),
               uint32_t (*hashStoredKey)(void*, uintptr_t), uint32_t (*hashKey)(uintptr_t),
               int32_t (*equals)(void*, uintptr_t, uintptr_t, uint32_t),
               void* (*lockEntry)(void*, HashHandle), void (*unlockEntry)(void*, HashHandle),
               HashHandle* buckets);
// The entry whose key equals the key, or 0. The bucket index goes to *bucket (when given) before
// the chain is walked, found or not, so that Hash_InsertAt can follow without hashing again.
HashHandle Hash_Find(HashTable* table, uintptr_t key, int32_t* bucket);
// Links the entry at the head of the bucket's chain; no duplicate test.
void Hash_InsertAt(HashTable* table, HashHandle entry, void* entryAddress, int32_t bucket);
// 1 when the entry was unlinked, 0 when it was not in the chain of its key's bucket.
int32_t Hash_Remove(HashTable* table, HashHandle entry);

HashHandle* Hash_Buckets(HashTable* table);
int32_t Hash_BucketOf(const HashTable* table, uint32_t hash);
