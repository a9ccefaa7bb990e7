// What the browser core needs of networking: the load records, the load manager with its scheme
// slots and the load groups, the HTTP client (all net/'s own), and the calls of the HTTP cache.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "net/load_group.h"
#include "net/load_manager.h"
#include "net/http_client.h"
#include "net/load_records.h"
#include "net/post_body.h"

// ---- The HTTP cache ------------------------------------------------------------------------------
// Copies of responses keyed by {URL, method, post body}, in three stores: copies being written
// (kind 0x10002, each sharing the LoadResponse of the entry that writes it), the memory store
// (0x20002) and the disk store (0x40002). The fetch glue embeds one cache; the cache keeps its own
// records behind `store`.
#include "net/load_cache_info.h"

struct HttpCache {
  void* store;  // the cache's records, 0 before Cache_Init
};

constexpr int32_t CACHE_KIND_PENDING = 0x10002;
constexpr int32_t CACHE_KIND_MEMORY = 0x20002;
constexpr int32_t CACHE_KIND_DISK = 0x40002;

// What a copy is stored under; the URL is the caller's (Cache_Lookup may point it at an alias
// target that the cache holds).
struct CacheKey {
  Atom url;
  int32_t method;
  PostBody* body;
};

// 1 set up, 0 failed.
int32_t Cache_Init(HttpCache* cache);
void Cache_Free(HttpCache* cache);
// 0 when the directory was set.
int32_t Cache_SetDirectory(HttpCache* cache, const char* name, int32_t length);
// The copy for the key, or 0 with *kind 0; with followAliases a redirect alias of the key's URL
// replaces it first.
void* Cache_Lookup(HttpCache* cache, int32_t followAliases, CacheKey* key, int32_t* kind);
// Copies a copy's validator record (texts are the caller's, freed with Req_FreeCacheInfo); 1, or 0
// when out of memory.
int32_t Cache_CopyValidators(HttpCache* cache, int32_t kind, void* item, LoadCacheInfo* out);
// The stored copy's reference count moves by delta (the request flags 0xc000 say a history step
// holds it); 1 for a memory copy, 0 when not found.
int32_t Cache_AdjustRef(HttpCache* cache, const CacheKey* key, int32_t delta, uint32_t requestFlags);
// Gives the entry the response of a copy being written (and with takeUrl its URL); 0, or -5.
int32_t Cache_AttachPending(HttpCache* cache, void* item, LoadEntry* entry, int32_t takeUrl);
// Opens a memory or disk copy into a new copy being written, attached to the entry, with one
// reference for the caller: 0 with *item, else -5 (gone) or -6.
int32_t Cache_OpenStored(HttpCache* cache, const CacheKey* key, void** item, LoadEntry* entry, int32_t takeUrl);
// A new copy being written for the entry's URL, method and post body, sharing its LoadResponse, with
// one reference for the caller; 0 when out of memory.
void* Cache_StartCopy(HttpCache* cache, LoadEntry* entry);
// 1 when the copy was committed to the stores.
int32_t Cache_CommitPending(HttpCache* cache, void* item);
// Finishes a settled copy: kept unless its response is marked not storable (flags 4 and 0x100).
void Cache_FinishPending(HttpCache* cache, void* item);
void Cache_RemoveKey(HttpCache* cache, const CacheKey* key);
void Cache_SetAlias(HttpCache* cache, Atom firstUrl, Atom finalUrl);
void Cache_RemoveAlias(HttpCache* cache, Atom url);
// The delay in ms until the cache's next work.
int32_t Cache_Step(HttpCache* cache);

// The cache's record for a request, on which the caller takes a pending reference, or 0.
void* Cache_FindForRequest(HttpCache* cache, Atom url, int32_t method, PostBody* postBody);
// The new count; at 0 the copy being written is removed.
int32_t Cache_AdjustPendingRef(HttpCache* cache, void* item, int32_t delta);
// Frees what the cache store can give back; 1 when something was freed.
int32_t Cache_PurgeStore(HttpCache* cache);
