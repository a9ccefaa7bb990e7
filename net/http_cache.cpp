// The HTTP cache object: its four tables, the memory tier, open entries and aliases (the disk tier
// is in http_disk_cache.cpp).
#include "net/http_cache.h"

#include <cstddef>
#include <cstring>

#include "foundation/port/date_time.h"
#include "foundation/text/str_handle.h"
#include "net/http_cache_internal.h"

// KeyOfEntry applies the key offset of CacheMemEntry to the records of the open, memory and disk
// tables alike. If the key moved in only one of these structs, that table would hash and compare
// the wrong bytes.
static_assert(offsetof(CacheMemEntry, key) == offsetof(CacheOpenEntry, key));
static_assert(offsetof(CacheMemEntry, key) == offsetof(CacheEntry, key));

namespace {

// The table's key is the address of the CacheKey inside the record, not a copy. A record's key
// must therefore stay intact for as long as the record is hashed.
uintptr_t KeyOfEntry(const void* entry) {
  return reinterpret_cast<uintptr_t>(static_cast<const uint8_t*>(entry) + offsetof(CacheMemEntry, key));
}
// Only the URL atom's stored hash counts. A GET and a POST of one URL share a chain, and KeysMatch
// tells them apart by method and body.
uint32_t HashOfKey(uintptr_t key) {
  const CacheKey* k = reinterpret_cast<const CacheKey*>(key);
  return k->url != nullptr ? Atom_Header(k->url)->hash : 0;
}
uint32_t HashOfStoredKey(void*, uintptr_t key) { return HashOfKey(key); }
int32_t KeysMatch(void*, uintptr_t stored, uintptr_t searched, uint32_t) {
  return Cache_KeysEqual(reinterpret_cast<const CacheKey*>(stored), reinterpret_cast<const CacheKey*>(searched));
}
void* LockRecord(void* store, HashHandle entry) {
  return Arena_PoolPayload(static_cast<RecordPool*>(store), static_cast<ArenaHandle>(entry));
}
void UnlockRecord(void*, HashHandle) {}

// Unlike KeyOfEntry this returns the atom pointer itself, so aliases are matched by atom identity
// and no text is compared.
uintptr_t AliasKey(const void* entry) {
  return reinterpret_cast<uintptr_t>(static_cast<const CacheAlias*>(entry)->source);
}
uint32_t AliasHash(uintptr_t key) { return key != 0 ? Atom_Header(reinterpret_cast<Atom>(key))->hash : 0; }
uint32_t AliasStoredHash(void*, uintptr_t key) { return AliasHash(key); }
int32_t AliasMatch(void*, uintptr_t stored, uintptr_t searched, uint32_t) { return stored == searched ? 1 : 0; }

int32_t BlockSize(MemHandle h) { return h != nullptr ? Mem_GetHandleSize(h) : 0; }

CacheMemEntry* MemAt(HttpCache* cache, ArenaHandle h) {
  return static_cast<CacheMemEntry*>(Arena_PoolPayload(&cache->memory.list, h));
}
CacheOpenEntry* OpenAt(HttpCache* cache, ArenaHandle h) {
  return h != 0 ? static_cast<CacheOpenEntry*>(Arena_PoolPayload(&cache->open, h)) : nullptr;
}
CacheAlias* AliasAt(HttpCache* cache, ArenaHandle h) {
  return static_cast<CacheAlias*>(Arena_PoolPayload(&cache->aliases, h));
}

// A null key or URL counts as not found, and *bucket is then left as the caller set it. On a miss,
// the callers that insert use the bucket for Hash_InsertAt.
ArenaHandle FindIn(HashTable* table, const CacheKey* key, int32_t* bucket) {
  if (key == nullptr || key->url == nullptr) return 0;
  return static_cast<ArenaHandle>(Hash_Find(table, reinterpret_cast<uintptr_t>(key), bucket));
}

// The test keeps a node that is already the head from being linked in front of itself.
void MoveToFront(HandleList* list, ArenaHandle node) {
  if (list->head != node) List_LinkBefore(list, list->head, node, nullptr);
}

void MemDelete(HttpCache* cache, ArenaHandle h) {
  CacheMemoryTier* m = &cache->memory;
  CacheMemEntry* e = MemAt(cache, h);
  // The record leaves the hash first, because its hash and match are computed from the key that is
  // released further down.
  Hash_Remove(&m->hash.table, h);
  // This must be the same sum that MemInsert added and Cache_AdjustUse counts, or the totals
  // drift. With overhead 40, metadata 100 and body 500 it is 640.
  const int64_t total = static_cast<int64_t>(e->overhead) + e->metadataBytes + e->bodyBytes;
  m->totalBytes -= total;
  m->bodyBytes -= e->bodyBytes;
  // The in-use totals hold an entry once, however many users it has, so one subtraction is enough.
  if (e->users > 0) {
    m->inUseTotal -= total;
    m->inUseBody -= e->bodyBytes;
  }
  Cache_ReleaseKey(&e->key);
  // The response is null when Cache_OpenStored has already moved the entry's reference to an open
  // entry.
  if (e->response != nullptr) Req_ReleaseResponse(e->response);
  e->response = nullptr;
  List_Delete(&m->list, h);
}

// Inserts a memory entry at the front; 1, or 0 when memory ran out.
int32_t MemInsert(HttpCache* cache, const CacheKey* key, LoadResponse* response, int32_t metadata, int32_t body) {
  CacheMemoryTier* m = &cache->memory;
  CacheMemEntry record{};
  if (!Cache_CopyKey(&record.key, key)) return 0;
  // This changes the response itself, so everyone who shares it loses the header text too.
  if (!m->keepHeaderText && response->headerText != nullptr) {
    Mem_FreeHandle(response->headerText);
    response->headerText = nullptr;
  }
  record.overhead = CACHE_MEM_OVERHEAD;
  record.metadataBytes = metadata;
  record.bodyBytes = body;
  record.response = response;
  const ArenaHandle h = List_InsertAfter(&m->list, 0, &record);
  if (h == 0) {
    Cache_ReleaseKey(&record.key);
    return 0;
  }
  // The response is retained only once the record is in the list, so a failed insertion leaves the
  // caller's reference count as it was.
  Req_RetainResponse(response);
  m->totalBytes += static_cast<int64_t>(CACHE_MEM_OVERHEAD) + metadata + body;
  m->bodyBytes += body;
  int32_t bucket = 0;
  CacheMemEntry* e = MemAt(cache, h);
  // The lookup is needed for the bucket. Cache_MemStore has already deleted an entry with an equal
  // key, so a miss is the normal case.
  if (FindIn(&m->hash.table, &e->key, &bucket) == 0) Hash_InsertAt(&m->hash.table, h, e, bucket);
  return 1;
}

// Sums block sizes, with absent texts counting 0. A 60-byte URL atom, a 20-byte post body and a
// 300-byte header text give 60 + 32 + 300 = 392.
int32_t MemMetadata(const CacheKey* key, const LoadResponse* r) {
  int32_t n = BlockSize(key->url);
  if (key->body != nullptr) n += key->body->length + 12;
  return n + BlockSize(r->headerText) + BlockSize(r->entityTag) + BlockSize(r->lastModified);
}

void AliasDelete(HttpCache* cache, ArenaHandle h) {
  CacheAlias* a = AliasAt(cache, h);
  // Unhashing comes before the releases, since the alias is hashed through its source atom.
  Hash_Remove(&cache->aliasHash.table, h);
  if (a->source != nullptr) Atom_Release(a->source);
  if (a->target != nullptr) Atom_Release(a->target);
  List_Delete(&cache->aliases, h);
}

ArenaHandle AliasFind(HttpCache* cache, Atom source, int32_t* bucket) {
  if (source == nullptr) return 0;
  return static_cast<ArenaHandle>(Hash_Find(&cache->aliasHash.table, reinterpret_cast<uintptr_t>(source), bucket));
}

// Points the key at the target of its URL's alias: 1 when one was found.
int32_t ResolveAlias(HttpCache* cache, CacheKey* key) {
  const ArenaHandle h = AliasFind(cache, key->url, nullptr);
  if (h == 0) return 0;
  MoveToFront(&cache->aliases, h);
  // The key only borrows the target, without a reference of its own, so it is valid while the
  // alias exists or the caller holds the atom. One step is taken: with A to B and B to C, a key
  // for A becomes B, not C.
  key->url = AliasAt(cache, h)->target;
  return 1;
}

// Drops the response without offering it to the memory tier, which is what Cache_Destroy needs.
// The normal end of an open entry is Cache_ReleaseOpen.
void OpenFree(HttpCache* cache, ArenaHandle h) {
  CacheOpenEntry* o = OpenAt(cache, h);
  Hash_Remove(&cache->openHash.table, h);
  Cache_ReleaseKey(&o->key);
  if (o->response != nullptr) Req_ReleaseResponse(o->response);
  o->response = nullptr;
  Arena_PoolFree(&cache->open, h);
}

// A new open entry with one user holding one reference to the response (which the caller gives).
ArenaHandle OpenNew(HttpCache* cache, const CacheKey* key, LoadResponse* response) {
  // The key is copied before a record is allocated, so a failure at either step has little to
  // undo. On failure the response reference stays with the caller, who must release it.
  CacheKey copy{};
  if (!Cache_CopyKey(&copy, key)) return 0;
  const ArenaHandle h = Arena_PoolAlloc(&cache->open, nullptr);
  if (h == 0) {
    Cache_ReleaseKey(&copy);
    return 0;
  }
  CacheOpenEntry* o = OpenAt(cache, h);
  std::memset(static_cast<void*>(o), 0, sizeof(*o));
  o->key = copy;
  o->users = 1;
  o->response = response;
  int32_t bucket = 0;
  // Only the bucket is wanted here, so the result is ignored.
  FindIn(&cache->openHash.table, &o->key, &bucket);
  Hash_InsertAt(&cache->openHash.table, h, o, bucket);
  return h;
}

// Without a working clock everything counts as expired, so freshness is not assumed when it cannot
// be checked.
bool TimeExpired(const TimeStamp* expiry, const TimeStamp* now, bool clock) {
  return !clock || Time_Compare(expiry, now, TIME_LESS);
}

}  // namespace

// ---- Keys ----

int32_t Cache_KeysEqual(const CacheKey* a, const CacheKey* b) {
  // URLs are atoms, so comparing pointers is enough.
  if (a->url != b->url || a->method != b->method) return 0;
  if (a->method != 3) return 1;
  // A POST key without a body equals nothing, not even itself, so a lookup with one finds no
  // entry.
  if (a->body == nullptr || b->body == nullptr) return 0;
  return Fenc_EqualPostBodies(a->body, b->body);
}

// The target is cleared first, so the two arguments must not be the same key. On failure the
// target is left empty and needs no release.
int32_t Cache_CopyKey(CacheKey* to, const CacheKey* from) {
  *to = CacheKey{};
  if (from->url == nullptr) return 0;
  to->url = Atom_Retain(from->url);
  to->method = from->method;
  to->body = from->body;
  // The body is retained whatever the method, although Cache_KeysEqual looks at it for POST only.
  // Cache_ReleaseKey releases it just as unconditionally.
  if (to->body != nullptr) Fenc_RetainPostBody(to->body);
  return 1;
}

// Clearing the key makes a second call on it do nothing.
void Cache_ReleaseKey(CacheKey* key) {
  if (key->url != nullptr) Atom_Release(key->url);
  if (key->body != nullptr) Fenc_ReleasePostBody(key->body);
  *key = CacheKey{};
}

void Cache_InitKeyHash(HashTable* table, RecordPool* store, HashHandle* buckets) {
  // The link offset is taken from CacheMemEntry for all three record types; it fits because link
  // is the first member in each.
  Hash_Init(table, CACHE_BUCKETS, static_cast<int32_t>(offsetof(CacheMemEntry, link)), store, nullptr, KeyOfEntry,
            HashOfStoredKey, HashOfKey, KeysMatch, LockRecord, UnlockRecord, buckets);
}

ArenaHandle Cache_FindInTable(HashTable* table, const CacheKey* key) { return FindIn(table, key, nullptr); }

void Cache_MoveToFront(HandleList* list, ArenaHandle node) { MoveToFront(list, node); }

// Totals change only on the steps from 0 to 1 user and from 1 to 0. For a 640-byte entry going 0,
// 1, 2, 1, 0, the first step adds 640, the last subtracts it and those between change nothing. A
// larger delta changes the count but not the totals.
void Cache_CountUse(int32_t* users, int32_t delta, int64_t bytes, int64_t body, int64_t* inUseBytes, int64_t* inUseBody) {
  const int32_t before = *users;
  *users += delta;
  if (before == 0 && *users == 1) {
    *inUseBytes += bytes;
    *inUseBody += body;
  } else if (before == 1 && *users == 0 && delta == -1) {
    *inUseBytes -= bytes;
    *inUseBody -= body;
  }
}

// Rounds up to whole blocks: 0 stays 0, 1 and 1024 give 1024, and 1025 gives 2048.
int64_t Cache_RoundUp(int64_t n) { return (n + CACHE_BLOCK_SIZE - 1) / CACHE_BLOCK_SIZE * CACHE_BLOCK_SIZE; }

// ---- The object ----

int32_t Cache_Create(HttpCache* cache) {
  std::memset(static_cast<void*>(cache), 0, sizeof(*cache));
  CacheMemoryTier* m = &cache->memory;
  CacheDiskTier* d = &cache->disk;
  if (!List_Init(&m->list, static_cast<int32_t>(sizeof(CacheMemEntry))) ||
      !List_Init(&d->list, static_cast<int32_t>(sizeof(CacheEntry))) ||
      !Arena_InitPoolPlain(&cache->open, static_cast<int32_t>(sizeof(CacheOpenEntry))) ||
      !List_Init(&cache->aliases, static_cast<int32_t>(sizeof(CacheAlias)))) {
    // All four are destroyed whichever one failed. The memset at the top leaves those that were
    // not reached all zero.
    Arena_Destroy(&m->list);
    Arena_Destroy(&d->list);
    Arena_Destroy(&cache->open);
    Arena_Destroy(&cache->aliases);
    std::memset(static_cast<void*>(cache), 0, sizeof(*cache));
    return 0;
  }
  // The tables keep pointers to the lists, the pool and the bucket arrays inside this object, so
  // an HttpCache must not be moved or copied once created.
  Cache_InitKeyHash(&m->hash.table, &m->list, m->hash.buckets);
  Cache_InitKeyHash(&d->hash.table, &d->list, d->hash.buckets);
  Cache_InitKeyHash(&cache->openHash.table, &cache->open, cache->openHash.buckets);
  Hash_Init(&cache->aliasHash.table, CACHE_BUCKETS, static_cast<int32_t>(offsetof(CacheAlias, link)), &cache->aliases,
            nullptr, AliasKey, AliasStoredHash, AliasHash, AliasMatch, LockRecord, UnlockRecord, cache->aliasHash.buckets);
  m->keepHeaderText = 1;
  d->keepHeaderText = 1;
  d->blockSize = CACHE_BLOCK_SIZE;
  d->separator = '/';
  cache->aliasLimit = CACHE_ALIAS_LIMIT;
  Cache_InitDiskFiles(cache);
  // Set before the index is loaded, because Cache_Destroy returns at once without it and the
  // failure path below would free nothing.
  cache->created = 1;
  if (!Cache_LoadIndex(cache)) {
    Cache_Destroy(cache);
    return 0;
  }
  return 1;
}

void Cache_Destroy(HttpCache* cache) {
  if (cache == nullptr || !cache->created) return;
  CacheMemoryTier* m = &cache->memory;
  while (m->list.head != 0) MemDelete(cache, m->list.head);
  // Records are taken down one by one before their pools are destroyed, since they hold references
  // to atoms, bodies and responses that live outside the pools.
  Cache_ReleaseDiskTier(cache);
  // Open entries still held are released with the cache.
  for (int32_t b = 0; b < CACHE_BUCKETS; b++)
    while (cache->openHash.buckets[b] != 0) OpenFree(cache, static_cast<ArenaHandle>(cache->openHash.buckets[b]));
  while (cache->aliases.head != 0) AliasDelete(cache, cache->aliases.head);
  Arena_Destroy(&m->list);
  Arena_Destroy(&cache->disk.list);
  Arena_Destroy(&cache->open);
  Arena_Destroy(&cache->aliases);
  Cache_FreeDiskStrings(cache);
  // This also clears the created flag, which turns a repeated call into a no-op.
  std::memset(static_cast<void*>(cache), 0, sizeof(*cache));
}

// Works as setter and query in one: passing -1 leaves a limit alone and returns its value in the
// same variable. Eviction runs only for a tier whose limits really changed.
void Cache_SetLimits(HttpCache* cache, int32_t* memCount, int64_t* memTotal, int64_t* memBody, int32_t* diskCount,
                     int64_t* diskTotal, int64_t* diskBody) {
  if (cache == nullptr) return;
  CacheMemoryTier* m = &cache->memory;
  CacheDiskTier* d = &cache->disk;
  bool memChanged = false, diskChanged = false;
  auto take32 = [](int32_t* value, int32_t* limit, bool* changed) {
    if (*value < 0) {
      *value = *limit;
    } else if (*value != *limit) {
      *limit = *value;
      *changed = true;
    }
  };
  auto take64 = [](int64_t* value, int64_t* limit, bool* changed) {
    if (*value < 0) {
      *value = *limit;
    } else if (*value != *limit) {
      *limit = *value;
      *changed = true;
    }
  };
  take32(memCount, &m->maxCount, &memChanged);
  take64(memTotal, &m->maxTotal, &memChanged);
  take64(memBody, &m->maxBody, &memChanged);
  take32(diskCount, &d->maxCount, &diskChanged);
  take64(diskTotal, &d->maxTotal, &diskChanged);
  take64(diskBody, &d->maxBody, &diskChanged);
  // Cache_Create zeroes the object, so limits set before it do not last.
  if (!cache->created) return;
  if (memChanged) {
    Cache_MemExpire(cache);
    // Stops when no unused entry is left, so a tier can stay above its limit while loads hold its
    // entries.
    auto evictWhile = [&](auto over) {
      while (over()) {
        const ArenaHandle v = Cache_FindVictim(&m->list);
        if (v == 0) break;
        MemDelete(cache, v);
      }
    };
    // A negative limit means no count limit. Without this test every count would exceed it and all
    // unused entries would go.
    if (m->maxCount >= 0) evictWhile([&] { return m->list.count > m->maxCount; });
    evictWhile([&] { return m->totalBytes > m->maxTotal; });
    evictWhile([&] { return m->bodyBytes > m->maxBody; });
  }
  if (diskChanged) {
    Cache_DiskExpire(cache);
    if (d->maxCount >= 0) Cache_DiskEvictToCount(cache);
    Cache_DiskMakeRoom(cache, d->maxTotal, d->maxBody);
    // Written last, so the index on disk reflects the evictions just made.
    Cache_WriteIndex(cache);
  }
}

ArenaHandle Cache_FindVictim(HandleList* list) {
  // Every record of both tiers keeps its user count at the same place.
  static_assert(offsetof(CacheMemEntry, users) == offsetof(CacheEntry, users));
  // Walks from the least recently used end towards the head, so the first entry without users is
  // the victim. The list is treated as a ring, and the test for the head ends the walk.
  for (ArenaHandle h = List_GetLast(list); h != 0;) {
    const auto* e = static_cast<const CacheMemEntry*>(Arena_PoolPayload(list, h));
    if (e->users < 1) return h;
    if (h == list->head) break;
    h = List_Prev(list, h);
  }
  return 0;
}

ArenaHandle Cache_Find(HttpCache* cache, int32_t useAliases, CacheKey* key, int32_t* kind) {
  *kind = 0;
  if (cache == nullptr || !cache->created || key == nullptr || key->url == nullptr) return 0;
  // This can change the caller's key: its URL becomes the alias target, borrowed from the alias.
  if (useAliases) ResolveAlias(cache, key);
  // Open entries come first because a key can be open and on disk at once, and the open response
  // is the one in use.
  ArenaHandle h = FindIn(&cache->openHash.table, key, nullptr);
  if (h != 0) {
    *kind = CACHE_FOUND_OPEN;
    return h;
  }
  h = FindIn(&cache->memory.hash.table, key, nullptr);
  if (h != 0) {
    *kind = CACHE_FOUND_MEMORY;
    return h;
  }
  h = FindIn(&cache->disk.hash.table, key, nullptr);
  if (h != 0) *kind = CACHE_FOUND_DISK;
  return h;
}

ArenaHandle Cache_Acquire(HttpCache* cache, const CacheKey* key) {
  // Works on a copy so that following an alias does not alter the caller's key.
  CacheKey k = *key;
  int32_t kind = 0;
  const ArenaHandle h = Cache_Find(cache, 1, &k, &kind);
  if (h == 0) return 0;
  if (kind == CACHE_FOUND_OPEN) {
    OpenAt(cache, h)->users++;
    return h;
  }
  // Cache_OpenStored begins by dropping one user, so one is added here to balance it. Both calls
  // pass 0 for aliases because the key is resolved already, and a second pass could follow a
  // further alias.
  if (!Cache_AdjustUse(cache, &k, 1, 0)) return 0;
  void* opened = nullptr;
  if (Cache_OpenStored(cache, &k, &opened, nullptr, 0) != 0) return 0;
  return static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(opened));
}

int32_t Cache_OpenStored(HttpCache* cache, const CacheKey* key, void** openEntry, LoadEntry* entry, int32_t useAliases) {
  *openEntry = nullptr;
  if (cache == nullptr || !cache->created || key == nullptr) return -5;
  CacheKey k = *key;
  const int32_t aliased = useAliases ? ResolveAlias(cache, &k) : 0;
  // Runs before the lookups, because dropping a user can also delete a disk entry; a handle found
  // earlier might then be stale.
  if (!Cache_AdjustUse(cache, &k, -1, 0)) return -5;
  LoadResponse* response = nullptr;
  ArenaHandle h = FindIn(&cache->memory.hash.table, &k, nullptr);
  if (h != 0) {
    CacheMemEntry* e = MemAt(cache, h);
    response = e->response;  // the entry's reference moves to the open entry
    e->response = nullptr;
    MemDelete(cache, h);
  } else {
    h = FindIn(&cache->disk.hash.table, &k, nullptr);
    if (h == 0) return -5;
    const int32_t r = Cache_DiskOpen(cache, h, &response);
    if (r != 0) return r;
  }
  // The key may name the deleted entry's atom only through the caller's own reference.
  const ArenaHandle o = OpenNew(cache, &k, response);
  if (o == 0) {
    // A memory entry has already left its tier by now, so its response is given up rather than put
    // back.
    Req_ReleaseResponse(response);
    return -6;
  }
  *openEntry = reinterpret_cast<void*>(static_cast<uintptr_t>(o));
  if (entry != nullptr) {
    if (entry->response != response) Req_SetEntryResponse(entry, response);
    // The load entry's URL changes only when an alias was followed, so that it names the address
    // the response belongs to.
    if (aliased && entry->url != k.url) Req_SetEntryUrl(entry, k.url);
  }
  return 0;
}

int32_t Cache_GetSummary(HttpCache* cache, int32_t kind, ArenaHandle handle, LoadCacheInfo* info) {
  // The result is initialised before the checks, so it is usable even when 0 is returned.
  Req_InitCacheInfo(info);
  if (cache == nullptr || !cache->created || handle == 0) return 0;
  if (kind == CACHE_FOUND_OPEN) {
    Req_GetCacheInfo(OpenAt(cache, handle)->response, info);
  } else if (kind == CACHE_FOUND_MEMORY) {
    Req_GetCacheInfo(MemAt(cache, handle)->response, info);
  } else if (kind == CACHE_FOUND_DISK) {
    const CacheEntry* e = static_cast<const CacheEntry*>(Arena_PoolPayload(&cache->disk.list, handle));
    *info = e->info;
    info->mime = 0;
  } else {
    return 0;
  }
  return 1;
}

// The open entry's user count is not changed here. The response and URL are set only if they
// differ from what the load entry has.
int32_t Cache_AttachToHandle(HttpCache* cache, ArenaHandle openEntry, LoadEntry* entry, int32_t replaceUrl) {
  CacheOpenEntry* o = cache != nullptr && cache->created ? OpenAt(cache, openEntry) : nullptr;
  if (o == nullptr || entry == nullptr) return -5;
  if (entry->response != o->response) Req_SetEntryResponse(entry, o->response);
  if (replaceUrl && o->key.url != entry->url) Req_SetEntryUrl(entry, o->key.url);
  return 0;
}

ArenaHandle Cache_OpenFromEntry(HttpCache* cache, LoadEntry* entry) {
  if (cache == nullptr || !cache->created || entry == nullptr || entry->response == nullptr || entry->url == nullptr)
    return 0;
  const CacheKey key{entry->url, entry->method, entry->body};
  // OpenNew takes over one reference, so it is added beforehand and given back if no entry could
  // be made. The load entry keeps its own.
  Req_RetainResponse(entry->response);
  const ArenaHandle h = OpenNew(cache, &key, entry->response);
  if (h == 0) Req_ReleaseResponse(entry->response);
  return h;
}

int32_t Cache_ReleaseOpen(HttpCache* cache, ArenaHandle openEntry, int32_t delta) {
  CacheOpenEntry* o = cache != nullptr && cache->created ? OpenAt(cache, openEntry) : nullptr;
  if (o == nullptr) return 0;
  o->users += delta;
  const int32_t users = o->users;
  if (users > 0) return users;
  // The entry must be unhashed while its key is still in the record, as the hash is computed from
  // it.
  Hash_Remove(&cache->openHash.table, openEntry);
  // Key and response move to locals so that their references outlive the freed record.
  // Cache_MemStore takes references of its own, so the two releases at the end are right whether
  // or not the response was stored.
  CacheKey key = o->key;
  LoadResponse* response = o->response;
  o->key = CacheKey{};
  o->response = nullptr;
  Arena_PoolFree(&cache->open, openEntry);
  Cache_MemStore(cache, &key, response);
  Cache_ReleaseKey(&key);
  if (response != nullptr) Req_ReleaseResponse(response);
  return users;
}

// Only flags expired responses and deletes nothing. Entries with users are skipped, as are those
// whose expiry kind is not 1.
void Cache_MemExpire(HttpCache* cache) {
  TimeStamp now{};
  const bool clock = Time_Now(&now) != 0;
  HandleList* list = &cache->memory.list;
  for (ArenaHandle h = list->head; h != 0;) {
    CacheMemEntry* e = MemAt(cache, h);
    LoadResponse* r = e->response;
    if (e->users < 1 && r != nullptr && r->expiryKind == 1 && TimeExpired(&r->expiry, &now, clock))
      r->flags |= CACHE_RESP_EXPIRED;
    h = List_Next(list, h);
    // The list is followed as a ring, so coming back to the head means each entry was visited.
    if (h == list->head) break;
  }
}

int32_t Cache_MemStore(HttpCache* cache, const CacheKey* key, LoadResponse* response) {
  CacheMemoryTier* m = &cache->memory;
  // A count limit of 0, the state after Cache_Create, switches the tier off.
  if (m->maxCount == 0) return 0;
  Cache_MemExpire(cache);
  if (response == nullptr || response->body == nullptr || response->received <= 0 || response->mime == -2) return 0;
  const ArenaHandle same = FindIn(&m->hash.table, key, nullptr);
  if (same != 0) {
    // An entry that a load still holds is kept, and the new response is refused. Otherwise the old
    // one is deleted, even if the flags tested next then keep the new one out.
    if (MemAt(cache, same)->users > 0) return 0;
    MemDelete(cache, same);
  }
  // A response its loads marked not storable is not kept either.
  if (response->flags & (CACHE_RESP_NOT_CACHED | RESP_NO_STORE | RESP_WRAPPED)) return 0;
  const int32_t metadata = MemMetadata(key, response);
  const int32_t body = BlockSize(response->body);
  const int64_t t = static_cast<int64_t>(CACHE_MEM_OVERHEAD) + metadata + body;
  const int64_t b = body;
  // Entries in use cannot be evicted, so only the limit minus the in-use bytes can ever be freed.
  // With a limit of 10000 and 7000 in use, a 3500-byte response is refused before anything is
  // evicted for it, while one of 3000 fits.
  if (m->maxTotal - m->inUseTotal < t || m->maxBody - m->inUseBody < b) return 0;
  int32_t stored = 0;
  for (;;) {
    // Unused entries go one at a time until the total leaves room for the new one, and then the
    // body limit is met the same way.
    if (m->totalBytes <= m->maxTotal - t) {
      while (m->bodyBytes > m->maxBody - b) {
        const ArenaHandle v = Cache_FindVictim(&m->list);
        if (v == 0) break;
        MemDelete(cache, v);
      }
      stored = MemInsert(cache, key, response, metadata, body);
      break;
    }
    const ArenaHandle v = Cache_FindVictim(&m->list);
    if (v == 0) {
      stored = MemInsert(cache, key, response, metadata, body);
      break;
    }
    MemDelete(cache, v);
  }
  // The count is enforced after the insertion. The new entry is at the front, so older unused ones
  // go first.
  if (m->maxCount >= 0) {
    while (m->list.count > m->maxCount) {
      const ArenaHandle v = Cache_FindVictim(&m->list);
      if (v == 0) break;
      MemDelete(cache, v);
    }
  }
  return stored;
}

int32_t Cache_AdjustUse(HttpCache* cache, const CacheKey* key, int32_t delta, int32_t useAliases) {
  if (cache == nullptr || !cache->created || key == nullptr) return 0;
  CacheKey k = *key;
  if (useAliases) ResolveAlias(cache, &k);
  CacheMemoryTier* m = &cache->memory;
  ArenaHandle h = FindIn(&m->hash.table, &k, nullptr);
  if (h != 0) {
    CacheMemEntry* e = MemAt(cache, h);
    // The byte count must match the sum MemDelete subtracts, so that deleting an entry in use
    // leaves the in-use totals correct.
    Cache_CountUse(&e->users, delta, static_cast<int64_t>(e->overhead) + e->metadataBytes + e->bodyBytes, e->bodyBytes,
                   &m->inUseTotal, &m->inUseBody);
    return 1;
  }
  h = FindIn(&cache->disk.hash.table, &k, nullptr);
  if (h == 0) return 0;
  return Cache_DiskUse(cache, h, delta);
}

void Cache_Remove(HttpCache* cache, const CacheKey* key) {
  // An open entry for the key blocks the removal from both tiers.
  if (cache == nullptr || !cache->created || FindIn(&cache->openHash.table, key, nullptr) != 0) return;
  const ArenaHandle h = FindIn(&cache->memory.hash.table, key, nullptr);
  if (h != 0) MemDelete(cache, h);
  Cache_DiskRemoveKey(cache, key);
}

int32_t Cache_EvictOne(HttpCache* cache) {
  if (cache == nullptr || !cache->created) return 0;
  const ArenaHandle v = Cache_FindVictim(&cache->memory.list);
  if (v == 0) return 0;
  MemDelete(cache, v);
  return 1;
}

void Cache_AddAlias(HttpCache* cache, Atom targetUrl, Atom sourceUrl) {
  if (cache == nullptr || !cache->created || targetUrl == nullptr || sourceUrl == nullptr) return;
  ArenaHandle h = AliasFind(cache, sourceUrl, nullptr);
  if (h != 0) {
    // A repeated redirect to the same target only renews the alias's place, while a different
    // target replaces the alias.
    if (AliasAt(cache, h)->target == targetUrl) {
      MoveToFront(&cache->aliases, h);
      return;
    }
    AliasDelete(cache, h);
  }
  // Makes room first: at the limit of 200 the least recently used alias goes, and the new one
  // brings the count back to 200.
  while (cache->aliases.count >= cache->aliasLimit && cache->aliases.head != 0)
    AliasDelete(cache, List_GetLast(&cache->aliases));
  CacheAlias record{0, sourceUrl, targetUrl};
  h = List_InsertAfter(&cache->aliases, 0, &record);
  if (h == 0) return;
  // The record borrows both atoms until it is in the list, so the early return above has nothing
  // to release.
  Atom_Retain(sourceUrl);
  Atom_Retain(targetUrl);
  int32_t bucket = 0;
  // Any alias for this source was deleted above, so the lookup serves only to get the bucket.
  AliasFind(cache, sourceUrl, &bucket);
  Hash_InsertAt(&cache->aliasHash.table, h, AliasAt(cache, h), bucket);
}

void Cache_RemoveAlias(HttpCache* cache, Atom sourceUrl) {
  if (cache == nullptr || !cache->created) return;
  const ArenaHandle h = AliasFind(cache, sourceUrl, nullptr);
  if (h != 0) AliasDelete(cache, h);
}
