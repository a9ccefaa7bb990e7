// The browser core's calls on the HTTP cache, each a thin form of a cache operation: the fetch glue
// and the request queue carry the cache's handles as pointers.
#include "net/http_cache.h"

#include <cstring>

#include "foundation/text/str_handle.h"
#include "net/http_cache_internal.h"

namespace {

ArenaHandle HandleOf(void* item) { return static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(item)); }
void* ItemOf(ArenaHandle h) { return reinterpret_cast<void*>(static_cast<uintptr_t>(h)); }

}  // namespace

int32_t Cache_Init(HttpCache* cache) { return Cache_Create(cache); }

void Cache_Free(HttpCache* cache) { Cache_Destroy(cache); }

void* Cache_Lookup(HttpCache* cache, int32_t followAliases, CacheKey* key, int32_t* kind) {
  return ItemOf(Cache_Find(cache, followAliases, key, kind));
}

int32_t Cache_CopyValidators(HttpCache* cache, int32_t kind, void* item, LoadCacheInfo* out) {
  LoadCacheInfo view;
  if (!Cache_GetSummary(cache, kind, HandleOf(item), &view)) return 0;
  *out = view;
  out->entityTag = view.entityTag != nullptr ? Str_DupHandle(view.entityTag) : nullptr;
  out->lastModified = view.lastModified != nullptr ? Str_DupHandle(view.lastModified) : nullptr;
  if ((view.entityTag != nullptr && out->entityTag == nullptr) ||
      (view.lastModified != nullptr && out->lastModified == nullptr)) {
    Req_FreeCacheInfo(out);
    return 0;
  }
  return 1;
}

int32_t Cache_AdjustRef(HttpCache* cache, const CacheKey* key, int32_t delta, uint32_t) {
  return Cache_AdjustUse(cache, key, delta, 0);
}

int32_t Cache_AttachPending(HttpCache* cache, void* item, LoadEntry* entry, int32_t takeUrl) {
  return Cache_AttachToHandle(cache, HandleOf(item), entry, takeUrl);
}

void* Cache_StartCopy(HttpCache* cache, LoadEntry* entry) { return ItemOf(Cache_OpenFromEntry(cache, entry)); }

namespace {

CacheOpenEntry* OpenEntryOf(HttpCache* cache, ArenaHandle h) {
  return cache != nullptr && cache->created && h != 0 ? static_cast<CacheOpenEntry*>(Arena_PoolPayload(&cache->open, h))
                                                      : nullptr;
}

bool SameText(MemHandle a, MemHandle b) {
  if (a == nullptr || b == nullptr) return a == b;
  const int32_t n = Str_HandleLength(a);
  return n == Str_HandleLength(b) && std::memcmp(a->block, b->block, static_cast<size_t>(n)) == 0;
}

// Whether the disk entry of the open entry's key holds the body the response has: a copy the
// server confirmed as it was, with the same validators and length. A partial copy a range request
// completed has a longer body, and its disk entry (marked incomplete) must not be refreshed into
// claiming the old file is whole; nor may an older copy on disk take a newer one's freshness.
bool DiskHoldsTheBody(HttpCache* cache, const CacheOpenEntry* o) {
  const ArenaHandle h = Cache_FindInTable(&cache->disk.hash.table, &o->key);
  if (h == 0) return false;
  const auto* e = static_cast<const CacheEntry*>(Arena_PoolPayload(&cache->disk.list, h));
  const LoadResponse* r = o->response;
  return !(e->info.flags & CACHE_RESP_KEEP_16) && e->info.expected == r->received &&
         SameText(e->info.entityTag, r->entityTag) && SameText(e->info.lastModified, r->lastModified);
}

}  // namespace

// A response that a revalidation confirmed (flag 32) refreshes the disk entry it came from when
// that entry holds the same body; any other is stored anew.
int32_t Cache_CommitPending(HttpCache* cache, void* item) {
  const ArenaHandle h = HandleOf(item);
  CacheOpenEntry* o = OpenEntryOf(cache, h);
  if (o == nullptr) return 0;
  if (o->response != nullptr && (o->response->flags & 32) && DiskHoldsTheBody(cache, o) &&
      Cache_RefreshOnDisk(cache, h))
    return 1;
  return Cache_StoreOpenOnDisk(cache, h);
}

// A settled copy that the server confirmed (a 304) refreshes the disk entry it came from, which
// keeps or drops it by the response's flags; a copy served as it was changes nothing.
void Cache_FinishPending(HttpCache* cache, void* item) {
  const ArenaHandle h = HandleOf(item);
  const CacheOpenEntry* o = OpenEntryOf(cache, h);
  if (o == nullptr || o->response == nullptr || !(o->response->flags & 32)) return;
  if (DiskHoldsTheBody(cache, o)) Cache_RefreshOnDisk(cache, h);
  else Cache_StoreOpenOnDisk(cache, h);
}

void Cache_RemoveKey(HttpCache* cache, const CacheKey* key) { Cache_Remove(cache, key); }

void Cache_SetAlias(HttpCache* cache, Atom firstUrl, Atom finalUrl) { Cache_AddAlias(cache, finalUrl, firstUrl); }

int32_t Cache_Step(HttpCache*) { return 0x7fffffff; }

void* Cache_FindForRequest(HttpCache* cache, Atom url, int32_t method, PostBody* postBody) {
  const CacheKey key{url, method, postBody};
  return url != nullptr ? ItemOf(Cache_Acquire(cache, &key)) : nullptr;
}

int32_t Cache_AdjustPendingRef(HttpCache* cache, void* item, int32_t delta) {
  return Cache_ReleaseOpen(cache, HandleOf(item), delta);
}

int32_t Cache_PurgeStore(HttpCache* cache) { return Cache_EvictOne(cache); }
