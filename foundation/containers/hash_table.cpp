// The intrusive chained hash table.
#include "foundation/containers/hash_table.h"

#include <cstring>

HashHandle* Hash_Buckets(HashTable* table) {
  return reinterpret_cast<HashHandle*>(reinterpret_cast<char*>(table) + table->bucketOffset);
}

int32_t Hash_BucketOf(const HashTable* table, uint32_t hash) {
  // With one bucket the mask is 0 as well, and the modulo then gives index 0.
  if (table->mask) return static_cast<int32_t>(hash & static_cast<uint32_t>(table->mask));
  return static_cast<int32_t>(hash % static_cast<uint32_t>(table->bucketCount));
}

// The link word of an entry; read and written by copy, since entry records need not align it.
static HashHandle ReadLink(const HashTable* table, const void* entry) {
  HashHandle link;
  std::memcpy(&link, static_cast<const char*>(entry) + table->linkOffset, sizeof link);
  return link;
}

static void WriteLink(const HashTable* table, void* entry, HashHandle link) {
  std::memcpy(static_cast<char*>(entry) + table->linkOffset, &link, sizeof link);
}

void Hash_Init(HashTable* table, int32_t bucketCount, int32_t linkOffset, void* storeContext,
               void* keyContext, uintptr_t (*getKey)(const void*),
               uint32_t (*hashStoredKey)(void*, uintptr_t), uint32_t (*hashKey)(uintptr_t),
               int32_t (*equals)(void*, uintptr_t, uintptr_t, uint32_t),
               void* (*lockEntry)(void*, HashHandle), void (*unlockEntry)(void*, HashHandle),
               HashHandle* buckets) {
  // A count outside 1 .. 32767 would index nothing sensible; clamp it.
  if (bucketCount < 1) bucketCount = 1;
  if (bucketCount > 32767) bucketCount = 32767;
  // The offset is kept in 16 bits, so the buckets must start within 32767 bytes after the table.
  table->bucketOffset =
      static_cast<int16_t>(reinterpret_cast<char*>(buckets) - reinterpret_cast<char*>(table));
  table->bucketCount = static_cast<int16_t>(bucketCount);
  // A count of 16 gives mask 15; a count of 12 gives 12 & 11 = 8, not 0, so the mask is 0 and the
  // modulo is used.
  table->mask = static_cast<int16_t>((bucketCount & (bucketCount - 1)) == 0 ? bucketCount - 1 : 0);
  table->linkOffset = static_cast<int16_t>(linkOffset);
  table->storeContext = storeContext;
  table->keyContext = keyContext;
  table->getKey = getKey;
  table->hashStoredKey = hashStoredKey;
  table->hashKey = hashKey;
  table->equals = equals;
  table->lockEntry = lockEntry;
  table->unlockEntry = unlockEntry;
  for (int32_t i = 0; i < bucketCount; i++) buckets[i] = 0;
}

// Returns with no entry locked: the caller gets a handle and must lock it itself to reach the
// entry.
HashHandle Hash_Find(HashTable* table, uintptr_t key, int32_t* bucket) {
  const uint32_t hash = table->hashKey(key);
  const int32_t index = Hash_BucketOf(table, hash);
  if (bucket) *bucket = index;
  HashHandle handle = Hash_Buckets(table)[index];
  while (handle) {
    void* entry = table->lockEntry(table->storeContext, handle);
    if (table->equals(table->keyContext, table->getKey(entry), key, hash)) {
      table->unlockEntry(table->storeContext, handle);
      return handle;
    }
    // The link is read while the entry is locked, since its address is not used after the unlock.
    HashHandle next = ReadLink(table, entry);
    table->unlockEntry(table->storeContext, handle);
    handle = next;
  }
  return 0;
}

// The entry must not be in a chain already; linking the current head again would make it point to
// itself. Among equal keys, the one inserted last is found first.
void Hash_InsertAt(HashTable* table, HashHandle entry, void* entryAddress, int32_t bucket) {
  HashHandle* buckets = Hash_Buckets(table);
  WriteLink(table, entryAddress, buckets[bucket]);
  buckets[bucket] = entry;
}

// Finds the bucket from the stored key, so the key must not change while the entry is linked, and
// hashStoredKey must agree with hashKey. Entries are matched by handle, not by key.
int32_t Hash_Remove(HashTable* table, HashHandle entry) {
  void* address = table->lockEntry(table->storeContext, entry);
  const uint32_t hash = table->hashStoredKey(table->keyContext, table->getKey(address));
  const HashHandle link = ReadLink(table, address);
  table->unlockEntry(table->storeContext, entry);

  // This pointer is held across the lock calls below, so the callbacks must not move the table's
  // record.
  HashHandle* buckets = Hash_Buckets(table);
  const int32_t index = Hash_BucketOf(table, hash);
  HashHandle prev = 0;
  HashHandle handle = buckets[index];
  while (handle) {
    if (handle == entry) {
      // In a chain A, B, C, removing B writes C into A's link, while removing A writes B into the
      // bucket. The removed entry keeps its old link, and freeing it is left to the owner.
      if (!prev) {
        buckets[index] = link;
      } else {
        void* prevAddress = table->lockEntry(table->storeContext, prev);
        WriteLink(table, prevAddress, link);
        table->unlockEntry(table->storeContext, prev);
      }
      return 1;
    }
    void* current = table->lockEntry(table->storeContext, handle);
    HashHandle next = ReadLink(table, current);
    table->unlockEntry(table->storeContext, handle);
    prev = handle;
    handle = next;
  }
  return 0;
}
