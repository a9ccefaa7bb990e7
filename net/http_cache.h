// The HTTP cache: finished responses kept so that later loads of the same address can be answered
// without the network.
//
// Four tables, each hashed by CacheKey in 256 buckets: the open entries (responses that loads are
// using now), the memory tier (responses no load uses any more, most recently used first), the disk
// tier (one entry file per response under a cache folder, listed in the index "cache.fat" that is
// read once and rewritten when it changed) and the aliases (a redirect's first URL to its final
// one, at most 200). Both tiers store nothing until their limits are set. When the last user of an
// open entry leaves, its response moves into the memory tier; the fetch layer may in addition keep
// an independent copy on disk while it is open. Opening a memory or disk entry takes it out of its
// tier; a disk entry opened stays on disk (its response is a copy read from the entry file).
//
// Handles are the ArenaHandles of the tables' records; the browser core's calls (below) carry them
// as void*. Results are integers: 0/1 flags, or -1 failure or damaged data, -2 entries in use, -5
// not found (also a missing entry file), -6 out of memory. Byte totals are 64-bit. Engine thread
// only; there are no locks.
#pragma once

#include <cstdint>

#include "foundation/containers/handle_list.h"
#include "foundation/containers/hash_table.h"
#include "foundation/heap/mem.h"
#include "foundation/heap/record_pool.h"
#include "foundation/port/port_file.h"
#include "foundation/text/atom.h"
#include "net/load_cache_info.h"
#include "net/load_records.h"
#include "net/post_body.h"

// Found kinds of Cache_Find.
constexpr int32_t CACHE_FOUND_OPEN = 0x10002;
constexpr int32_t CACHE_FOUND_MEMORY = 0x20002;
constexpr int32_t CACHE_FOUND_DISK = 0x40002;
// The browser core's names of the same kinds.
constexpr int32_t CACHE_KIND_PENDING = CACHE_FOUND_OPEN;
constexpr int32_t CACHE_KIND_MEMORY = CACHE_FOUND_MEMORY;
constexpr int32_t CACHE_KIND_DISK = CACHE_FOUND_DISK;

constexpr int32_t CACHE_BUCKETS = 256;
constexpr int32_t CACHE_ALIAS_LIMIT = 200;
constexpr int32_t CACHE_MEM_OVERHEAD = 40;   // bytes counted for every memory entry
constexpr int32_t CACHE_BLOCK_SIZE = 1024;   // disk accounting unit
constexpr int32_t CACHE_INDEX_HEADER = 24;   // signature and digest in front of the index entries
constexpr int32_t CACHE_INDEX_FIXED = 80;    // fixed part of an index entry
constexpr int32_t CACHE_MAX_SERIAL = 99999999;

// Response flags the cache reads besides net's own.
constexpr uint32_t CACHE_RESP_KEEP_1 = 1;       // kept in the index
constexpr uint32_t CACHE_RESP_KEEP_16 = 16;     // kept in the index
constexpr uint32_t CACHE_RESP_NOT_CACHED = 64;  // kept out of both tiers
constexpr uint32_t CACHE_RESP_EXPIRED = 128;    // found expired by the cache

// What a response is stored under. Method 1 GET, 3 POST; the post body counts for POST only.
struct CacheKey {
  Atom url;
  int32_t method;
  PostBody* body;  // or nullptr
};

// A response no load uses any more.
struct CacheMemEntry {
  HashHandle link;        // next entry of its hash chain
  CacheKey key;           // own references to the atom and the body
  int32_t users;          // loads that hold it
  int32_t overhead;       // CACHE_MEM_OVERHEAD
  int32_t metadataBytes;  // URL atom, post body + 12, header text, entity tag, last-modified text
  int32_t bodyBytes;      // block size of the body
  LoadResponse* response;  // one reference
};

// A response that loads are using now.
struct CacheOpenEntry {
  HashHandle link;
  CacheKey key;
  int32_t users;
  LoadResponse* response;  // one reference
};

// A redirect's first URL (source) and the URL it ended at (target), both referenced.
struct CacheAlias {
  HashHandle link;
  Atom source;  // hashed and compared by identity
  Atom target;
};

// A disk entry: one entry file and its index entry.
struct CacheEntry {
  HashHandle link;
  CacheKey key;
  int32_t users;
  int32_t indexLength;    // bytes of its index entry, padding included
  int32_t metadataBytes;  // header text + certificate list bytes in the entry file
  int32_t bodyBytes;
  // The entry's cache facts: flags (of the response, only 1 and 16 survive a reload), modification
  // time, stored body length (expected), initial expected length, a MIME slot that stays 0, copies of
  // the entity tag and last-modified text, expiry time and kind.
  LoadCacheInfo info;
  int32_t headerTextLength;
  int32_t certificateLength;  // serialised certificate list
  int32_t mime;
  MemHandle path;             // the entry file
  int32_t serial;             // its serial, -1 none
};

struct CacheMemoryTier {
  HandleList list;  // CacheMemEntry, most recently used first
  HashTableWithBuckets<CACHE_BUCKETS> hash;
  int32_t maxCount;  // below 0 no count limit; 0 stores nothing
  int64_t maxTotal;
  int64_t maxBody;
  int32_t keepHeaderText;  // 1: responses keep their header text
  int64_t totalBytes;
  int64_t bodyBytes;
  int64_t inUseTotal;
  int64_t inUseBody;
};

struct CacheDiskTier {
  HandleList list;  // CacheEntry, most recently used first (the index's order)
  HashTableWithBuckets<CACHE_BUCKETS> hash;
  int32_t maxCount;
  int64_t maxTotal;  // bytes of whole 1,024-byte blocks
  int64_t maxBody;
  int32_t blockSize;
  char separator;
  int32_t loaded;
  int32_t dirty;
  MemHandle indexPath;  // string handles
  MemHandle directory;
  int32_t directoryLength;
  MemHandle extension;  // ".dcf"
  PortFileOps files;
  int32_t pathLength;  // of an entry file's path, fixed when the index is loaded
  int64_t indexSize;   // sum of the index entry lengths
  int64_t diskBytes;   // entry files rounded up to whole blocks
  int64_t bodyBytes;
  int64_t inUseDisk;
  int64_t inUseBody;
  int32_t keepHeaderText;  // 1: header texts are written to entry files
  int32_t keepSecure;      // 1: https responses may go to disk (off: memory only)
};

struct HttpCache {
  CacheMemoryTier memory;
  CacheDiskTier disk;
  RecordPool open;  // CacheOpenEntry
  HashTableWithBuckets<CACHE_BUCKETS> openHash;
  HandleList aliases;  // CacheAlias, most recently used first
  HashTableWithBuckets<CACHE_BUCKETS> aliasHash;
  int32_t aliasLimit;
  int32_t created;  // 1 between Cache_Create and Cache_Destroy
};

// ---- The cache object, memory tier and open entries ----
// 1, or 0 with everything freed. Limits all 0; the disk index loads empty (no directory yet).
int32_t Cache_Create(HttpCache* cache);
// Safe on a cache that was never created or is destroyed already.
void Cache_Destroy(HttpCache* cache);
// Each value of 0 or more replaces its limit; a negative one is replaced by the current limit.
void Cache_SetLimits(HttpCache* cache, int32_t* memCount, int64_t* memTotal, int64_t* memBody,
                     int32_t* diskCount, int64_t* diskTotal, int64_t* diskBody);
int32_t Cache_KeysEqual(const CacheKey* a, const CacheKey* b);
// With useAliases an alias of the key's URL points the key at its target first (the alias holds
// that reference). Open entries, then memory, then disk; the handle with *kind, or 0.
ArenaHandle Cache_Find(HttpCache* cache, int32_t useAliases, CacheKey* key, int32_t* kind);
// The open entry for the key with one more user (a stored entry is opened), or 0.
ArenaHandle Cache_Acquire(HttpCache* cache, const CacheKey* key);
// Adds delta to the users; at 0 or below the response goes to the memory tier and the entry is
// freed. The new user count.
int32_t Cache_ReleaseOpen(HttpCache* cache, ArenaHandle openEntry, int32_t delta);
// Gives the entry the open entry's response and, with replaceUrl, its URL: 0, or -5.
int32_t Cache_AttachToHandle(HttpCache* cache, ArenaHandle openEntry, LoadEntry* entry, int32_t replaceUrl);
// An open entry with one user for a finished load entry, or 0.
ArenaHandle Cache_OpenFromEntry(HttpCache* cache, LoadEntry* entry);
// Drops one user of the memory or disk entry of the key, takes its response out of the tier into a
// new open entry (handle in *openEntry, cast to a pointer) with one user, and gives it to the load
// entry when one is given (with the alias target URL when an alias was resolved). 0; -5 not found,
// or an entry file missing or damaged (the entry is then dropped); -6 out of memory; -1 index not
// loaded.
int32_t Cache_OpenStored(HttpCache* cache, const CacheKey* key, void** openEntry, LoadEntry* entry, int32_t useAliases);
int32_t Cache_MemStore(HttpCache* cache, const CacheKey* key, LoadResponse* response);
void Cache_MemExpire(HttpCache* cache);
// delta +1 or -1 on a memory or disk entry: 1 done, 0 not found or dropped.
int32_t Cache_AdjustUse(HttpCache* cache, const CacheKey* key, int32_t delta, int32_t useAliases);
// Unless an open entry has the key, deletes its memory and disk entries (the file too).
void Cache_Remove(HttpCache* cache, const CacheKey* key);
// The least recently used memory entry without users goes: 1, or 0 when there was none.
int32_t Cache_EvictOne(HttpCache* cache);
// The least recently used entry without users of a tier's list, or 0.
ArenaHandle Cache_FindVictim(HandleList* list);
void Cache_AddAlias(HttpCache* cache, Atom targetUrl, Atom sourceUrl);
void Cache_RemoveAlias(HttpCache* cache, Atom sourceUrl);
// The cache facts of a found entry; texts stay the cache's. 1, or 0 for an unknown handle.
int32_t Cache_GetSummary(HttpCache* cache, int32_t kind, ArenaHandle handle, LoadCacheInfo* info);

// ---- The disk tier ----
// A relative directory lies under the data root. 0; -1 no cache, index not loaded or no text; -2 a
// disk entry is in use; -6 out of memory.
int32_t Cache_SetDirectory(HttpCache* cache, const char* name, int32_t length);
// 1, or 0 when memory ran out.
int32_t Cache_LoadIndex(HttpCache* cache);
// 1 when the index has the 24-byte header with its signature and the digest of the rest.
int32_t Cache_CheckIndexHeader(const uint8_t* bytes, int64_t length);
// Appends the entries of index bytes (after the header) to the tier: 1, 0 out of memory, -1 a
// malformed entry stopped parsing (the entries before it stay).
int32_t Cache_ParseIndex(HttpCache* cache, const uint8_t* bytes, int64_t length);
// 1 written or nothing to write, 0 failure.
int32_t Cache_WriteIndex(HttpCache* cache);
void Cache_Flush(HttpCache* cache);
void Cache_DiskExpire(HttpCache* cache);
int32_t Cache_DiskStore(HttpCache* cache, const CacheKey* key, LoadResponse* response);
// headerText: what the entry file keeps of the response's header text (or nullptr).
int32_t Cache_DiskInsert(HttpCache* cache, const CacheKey* key, LoadResponse* response, MemHandle headerText);
int32_t Cache_DiskMakeRoom(HttpCache* cache, int64_t limitBytes, int64_t limitBody);
int32_t Cache_DiskAdjustUse(HttpCache* cache, ArenaHandle entry, int32_t delta, int32_t* deleted);
int32_t Cache_StoreOpenOnDisk(HttpCache* cache, ArenaHandle openEntry);
int32_t Cache_RefreshOnDisk(HttpCache* cache, ArenaHandle openEntry);
void Cache_UpdateEntryFromResponse(CacheEntry* entry, const LoadResponse* response);
// Modes: 0 clear only; 1 release, keep the file; 2 release, delete the file of an entry flagged 2
// or 128; 3 release and delete the file.
void Cache_ResetEntry(CacheEntry* entry, HttpCache* cache, int32_t mode);
// The next free serial, or -1 past eight digits.
int32_t Cache_NextFileName(HttpCache* cache);
// The entry file's path for a serial ("<dir>/00000012.dcf"), or nullptr.
MemHandle Cache_EntryPath(HttpCache* cache, int32_t serial);
// 0, -1 short write or read, -5 no file (read), -6 out of memory.
int32_t Cache_WriteEntryFile(HttpCache* cache, const char* path, MemHandle headerText, LoadResponse* response);
int32_t Cache_ReadEntryFile(HttpCache* cache, const char* path, const CacheEntry* entry, LoadResponse* response);

// ---- The browser core's calls (thin forms of the operations above) ----
int32_t Cache_Init(HttpCache* cache);                        // Cache_Create
void Cache_Free(HttpCache* cache);                           // Cache_Destroy
void* Cache_Lookup(HttpCache* cache, int32_t followAliases, CacheKey* key, int32_t* kind);  // Cache_Find
// Cache_GetSummary with the texts copied (freed with Req_FreeCacheInfo): 1, or 0.
int32_t Cache_CopyValidators(HttpCache* cache, int32_t kind, void* item, LoadCacheInfo* out);
int32_t Cache_AdjustRef(HttpCache* cache, const CacheKey* key, int32_t delta, uint32_t requestFlags);  // Cache_AdjustUse
int32_t Cache_AttachPending(HttpCache* cache, void* item, LoadEntry* entry, int32_t takeUrl);  // Cache_AttachToHandle
void* Cache_StartCopy(HttpCache* cache, LoadEntry* entry);     // Cache_OpenFromEntry
// Cache_RefreshOnDisk for a revalidated response, else Cache_StoreOpenOnDisk.
int32_t Cache_CommitPending(HttpCache* cache, void* item);
// A settled open entry: its response reaches the memory tier when its last user leaves; one the
// server confirmed (flag 32) refreshes its disk entry first (Cache_RefreshOnDisk).
void Cache_FinishPending(HttpCache* cache, void* item);
void Cache_RemoveKey(HttpCache* cache, const CacheKey* key);   // Cache_Remove
void Cache_SetAlias(HttpCache* cache, Atom firstUrl, Atom finalUrl);  // Cache_AddAlias(final, first)
// The delay in ms until the cache's next work (it has none of its own).
int32_t Cache_Step(HttpCache* cache);
void* Cache_FindForRequest(HttpCache* cache, Atom url, int32_t method, PostBody* postBody);  // Cache_Acquire
int32_t Cache_AdjustPendingRef(HttpCache* cache, void* item, int32_t delta);  // Cache_ReleaseOpen
// Callers elsewhere know this as Cache_FreeOneUnused.
int32_t Cache_PurgeStore(HttpCache* cache);                    // Cache_EvictOne
