// What the cache object and its disk tier share inside net/ (http_cache.cpp, http_disk_cache.cpp).
#pragma once

#include <cstdint>

#include "net/http_cache.h"

// Keys copied with a reference to the atom and the post body, and released the same way. 1, or 0
// for a key without a URL.
int32_t Cache_CopyKey(CacheKey* to, const CacheKey* from);
void Cache_ReleaseKey(CacheKey* key);
// A 256-bucket key table over the records of a store (the key after the link word).
void Cache_InitKeyHash(HashTable* table, RecordPool* store, HashHandle* buckets);
ArenaHandle Cache_FindInTable(HashTable* table, const CacheKey* key);
void Cache_MoveToFront(HandleList* list, ArenaHandle node);
// A use count moved by delta: from 0 to 1 the bytes join the in-use totals, from 1 to 0 (delta -1)
// they leave them.
void Cache_CountUse(int32_t* users, int32_t delta, int64_t bytes, int64_t body, int64_t* inUseBytes, int64_t* inUseBody);
// Rounded up to whole 1,024-byte blocks.
int64_t Cache_RoundUp(int64_t n);

// The disk tier's part of creating and destroying the cache.
void Cache_InitDiskFiles(HttpCache* cache);
// Marks expired entries, writes the index and releases every entry in reset mode 2.
void Cache_ReleaseDiskTier(HttpCache* cache);
void Cache_FreeDiskStrings(HttpCache* cache);
void Cache_DiskEvictToCount(HttpCache* cache);
// Turns a disk entry into a new response (one reference for the caller) and takes it out of the
// tier: 0, -5 file missing, -6, -1.
int32_t Cache_DiskOpen(HttpCache* cache, ArenaHandle entry, LoadResponse** response);
// Use counting of a disk entry with its file check: 1 done, 0 dropped.
int32_t Cache_DiskUse(HttpCache* cache, ArenaHandle entry, int32_t delta);
void Cache_DiskRemoveKey(HttpCache* cache, const CacheKey* key);
// Set-Cookie and Set-Cookie2 lines taken out of a header text: a new string handle, or nullptr.
MemHandle Cache_StripCookies(MemHandle headerText);
