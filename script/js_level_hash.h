// A hash set that grows level by level: one bucket array to start, and below every bucket that fills
// up (10 entries) a larger array at the next level, twice as many buckets, allocated on the first split
// beneath it. Entries are records named by 32-bit handles and chained through a link word inside the entry;
// the table reaches them only through callbacks.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "foundation/heap/record_pool.h"

typedef uint32_t JsLHashEntry;  // handle of an entry (a 32-bit record handle), 0 = none

typedef const void* (*JsLHashGetKey)(const void* entry);
typedef uint32_t (*JsLHashHashStoredKey)(void* keyContext, const void* storedKey);
typedef uint32_t (*JsLHashHashKey)(const void* key);
typedef int32_t (*JsLHashEquals)(void* keyContext, const void* storedKey, const void* key, uint32_t hash);
typedef void* (*JsLHashLockEntry)(void* storeContext, JsLHashEntry entry);
typedef void (*JsLHashUnlockEntry)(void* storeContext, JsLHashEntry entry);

enum : int32_t {
  JS_LHASH_SPLIT = -1,            // bucket count of a split bucket: its entries live one level down
  JS_LHASH_SPLIT_AT = 10,         // a bucket this full splits before the next insertion
  JS_LHASH_TOP_LIMIT = 32767,     // entries a bucket of the highest level accepts
};

struct JsLHashBucket {
  JsLHashEntry first;
  int32_t count;
};

struct JsLHashLevel {
  MemHandle buckets;   // 0 while the level has no array
  int32_t count;
  uint32_t mask;       // count - 1 for a power of two, else 0
  int32_t index;
  int32_t entries;
};

struct JsLevelHashTable {
  JsLHashLevel* levels;  // owned by the caller
  int16_t highestLevel;
  int16_t linkOffset;
  void* storeContext;
  void* keyContext;
  JsLHashGetKey getKey;
  JsLHashHashStoredKey hashStoredKey;
  JsLHashHashKey hashKey;
  JsLHashEquals equals;
  JsLHashLockEntry lockEntry;
  JsLHashUnlockEntry unlockEntry;
  // Optional, off after Js_LHashInit: the level where the walk for each bucket of the finest level
  // ends (see Js_LHashAttachLevelMap); null: walk.
  uint8_t* levelMap;
  uint32_t levelMapMask;    // finest bucket count - 1
  // Optional, off after Js_LHashInit (see Js_LHashAttachPoolLinks): the pool whose records hold the
  // entries, and the offset of the link word in a record's payload; null: links go through the
  // callbacks.
  RecordPool* linkPool;
  int32_t linkPayloadOffset;
};

int32_t Js_LHashInit(JsLevelHashTable* table, int32_t levels, int32_t level0Count, int32_t linkOffset,
                     void* storeContext, void* keyContext, JsLHashGetKey getKey, JsLHashHashStoredKey hashStoredKey,
                     JsLHashHashKey hashKey, JsLHashEquals equals, JsLHashLockEntry lockEntry,
                     JsLHashUnlockEntry unlockEntry, JsLHashLevel* levelArray);
void Js_LHashFree(JsLevelHashTable* table);
// Forgets every entry at once (the entries themselves are the caller's): the table is as a new one,
// its first level kept.
void Js_LHashClear(JsLevelHashTable* table);
void Js_LHashFindBucket(JsLevelHashTable* table, uint32_t hash, JsLHashLevel* start, JsLHashLevel** level,
                        int32_t* bucket, int32_t* startBucket);
// Finds the entry of a key; *hashOut (when given) receives the key's hash for a following insertion.
// The extra word is carried for callers that keep per-lookup data; the table does not read it.
JsLHashEntry Js_LHashFind(JsLevelHashTable* table, const void* key, uint32_t* hashOut, intptr_t extra);
// Links the entry at the head of its bucket. The key is the record that the caller writes into the entry
// afterwards: the chain link goes into the key's link word, so that writing the key keeps the chain.
// Inline where a level map finds a bucket that takes the entry without a split.
inline int32_t Js_LHashInsert(JsLevelHashTable* table, JsLHashEntry entry, void* key, uint32_t hash);
int32_t Js_LHashInsertSearch(JsLevelHashTable* table, JsLHashEntry entry, void* key, uint32_t hash);
int32_t Js_LHashRemove(JsLevelHashTable* table, JsLHashEntry entry);
// The same for a caller that already holds the hash of the entry's stored key (what hashStoredKey
// would answer), which saves the callbacks that read it again. Inline where a level map and pool
// links find the entry at the head of its chain.
inline int32_t Js_LHashRemoveHashed(JsLevelHashTable* table, JsLHashEntry entry, uint32_t hash);
int32_t Js_LHashRemoveSearch(JsLevelHashTable* table, JsLHashEntry entry, uint32_t hash);
int32_t Js_LHashSplitBucket(JsLevelHashTable* table, JsLHashLevel* level, int32_t bucket);
void Js_LHashShrink(JsLevelHashTable* table);

// Lets Js_LHashFindBucket answer from level 0 with one read of a caller-owned byte map instead of
// one bucket read per level. Splits and shrinks keep the map equal to the walk. Only for tables whose
// level-0 count is a power of two; the map holds level0Count << highestLevel bytes. 1 when attached.
int32_t Js_LHashAttachLevelMap(JsLevelHashTable* table, uint8_t* map, int32_t mapBytes);
// The address of the bucket that holds a hash's chain, for a prefetch ahead of an insertion or a
// removal; nullptr without a level map. Reads nothing but the map and the level records.
inline const void* Js_LHashBucketAddress(const JsLevelHashTable* table, uint32_t hash) {
  if (!table->levelMap) return nullptr;
  const JsLHashLevel* level = &table->levels[table->levelMap[hash & table->levelMapMask]];
  return (const JsLHashBucket*)level->buckets->block + (hash & level->mask);
}

// Where the level map puts a hash's chain: its level and bucket, for a caller that both fetches the
// bucket ahead and inserts or removes there. Only for a table with a level map; valid until the
// next allocation (bucket arrays are movable blocks) or the next removal (which may shrink the table).
struct JsLHashSpot {
  JsLHashLevel* level;
  JsLHashBucket* bucket;
};
inline JsLHashSpot Js_LHashSpotOf(const JsLevelHashTable* table, uint32_t hash) {
  JsLHashLevel* level = &table->levels[table->levelMap[hash & table->levelMapMask]];
  return JsLHashSpot{level, (JsLHashBucket*)level->buckets->block + (hash & level->mask)};
}

// Lets the table read and write chain links in place instead of through lockEntry and unlockEntry:
// for a table whose entries are records of the pool, lockEntry answering the address entryOffset
// bytes into a record's payload and unlockEntry doing nothing. 1 when attached.
int32_t Js_LHashAttachPoolLinks(JsLevelHashTable* table, RecordPool* pool, int32_t entryOffset);

// Js_LHashInsert where it allocates nothing: 1 when a level map found a bucket that takes the entry
// without a split (below the split size, or a bucket of the highest level below its limit), which
// took the entry; 0 (nothing done) when the insertion must take the full way. So the key may lie in
// a movable block.
// Js_LHashTryInsert at the hash's spot (Js_LHashSpotOf, still valid).
inline int32_t Js_LHashTryInsertAt(JsLevelHashTable* table, JsLHashSpot spot, JsLHashEntry entry, void* key) {
  JsLHashBucket* b = spot.bucket;
  // Below the split size a bucket of any level takes the entry as it is; the highest level never
  // splits, so its buckets take entries up to their limit (the full way refuses only past it).
  if (b->count >= JS_LHASH_SPLIT_AT &&
      (spot.level->index != table->highestLevel || b->count >= JS_LHASH_TOP_LIMIT))
    return 0;
  __builtin_memcpy((uint8_t*)key + table->linkOffset, &b->first, sizeof b->first);
  b->first = entry;
  b->count++;
  spot.level->entries++;
  return 1;
}

inline int32_t Js_LHashTryInsert(JsLevelHashTable* table, JsLHashEntry entry, void* key, uint32_t hash) {
  if (!table->levelMap) return 0;
  return Js_LHashTryInsertAt(table, Js_LHashSpotOf(table, hash), entry, key);
}

inline int32_t Js_LHashInsert(JsLevelHashTable* table, JsLHashEntry entry, void* key, uint32_t hash) {
  return Js_LHashTryInsert(table, entry, key, hash) ? 1 : Js_LHashInsertSearch(table, entry, key, hash);
}

// Js_LHashRemoveLinked at the hash's spot (Js_LHashSpotOf, still valid).
inline int32_t Js_LHashRemoveLinkedAt(JsLevelHashTable* table, JsLHashSpot spot, JsLHashEntry entry, uint32_t hash,
                                      JsLHashEntry link) {
  JsLHashBucket* b = spot.bucket;
  if (entry && b->first == entry) {
    b->first = link;
    b->count--;
    if (--spot.level->entries == 0) Js_LHashShrink(table);
    return 1;
  }
  return Js_LHashRemoveSearch(table, entry, hash);
}

// The link word of an entry of a table with pool links, for the walks below: the entries of a chain
// are records in use, so their pages are there, and the walks allocate nothing (freeing records
// leaves the page table where it is while any record is left).
struct JsLHashPoolLinks {
  MemHandle* pages;
  intptr_t linkAt;  // the link word's offset in a record's slot
  explicit JsLHashPoolLinks(const JsLevelHashTable* table)
      : pages(table->linkPool->pageTable), linkAt(table->linkPool->headerSize + table->linkPayloadOffset) {}
  uint8_t* Of(JsLHashEntry e) const {
    return (uint8_t*)pages[Arena_PageIndex((ArenaHandle)e)]->block + Arena_PageOffset((ArenaHandle)e) + linkAt;
  }
};

// Js_LHashRemoveLinkedAt for an entry that is not the head of the chain at a spot (Js_LHashSpotOf,
// still valid), when it is one of the hops entries just after the head: 1 when it was there and
// left the chain (link: its own link word, read by the caller), 0 (nothing done) when it lies
// further on. Only for a table with pool links; reads hops link words at most.
inline int32_t Js_LHashRemoveNearHeadAt(JsLevelHashTable* table, JsLHashSpot spot, JsLHashEntry entry,
                                        JsLHashEntry link, int32_t hops) {
  const JsLHashPoolLinks links(table);
  JsLHashEntry at = spot.bucket->first;
  for (int32_t i = 0; i < hops && at; i++) {
    uint8_t* previousLink = links.Of(at);
    __builtin_memcpy(&at, previousLink, sizeof at);
    if (at == entry) {
      __builtin_memcpy(previousLink, &link, sizeof link);
      spot.bucket->count--;
      if (--spot.level->entries == 0) Js_LHashShrink(table);
      return 1;
    }
  }
  return 0;
}

// Unlinks from the chain at a spot (Js_LHashSpotOf, still valid) the entries that marked(entry
// address) picks out, stopping once limit of them have gone, in one walk of the chain; each is
// handed to release(entry, entry address) after it left the chain (release may free its record:
// nothing of it is read afterwards). Only for a table with pool links. Answers how many went; the
// bucket's and the level's counts go down by as many, and a level left empty shrinks the table.
template <typename Marked, typename Release>
inline int32_t Js_LHashRemoveMarkedAt(JsLevelHashTable* table, JsLHashSpot spot, int32_t limit, Marked marked,
                                      Release release) {
  if (limit <= 0) return 0;
  const JsLHashPoolLinks links(table);
  const intptr_t linkOffset = table->linkOffset;
  uint8_t* previousLink = (uint8_t*)&spot.bucket->first;
  JsLHashEntry at = spot.bucket->first;
  int32_t removed = 0;
  while (at) {
    uint8_t* link = links.Of(at);
    JsLHashEntry next;
    __builtin_memcpy(&next, link, sizeof next);
    if (marked((void*)(link - linkOffset))) {
      __builtin_memcpy(previousLink, &next, sizeof next);
      release(at, (void*)(link - linkOffset));
      if (++removed == limit) break;
    } else {
      previousLink = link;
    }
    at = next;
  }
  if (removed) {
    spot.bucket->count -= removed;
    spot.level->entries -= removed;
    if (spot.level->entries == 0) Js_LHashShrink(table);
  }
  return removed;
}

// Js_LHashRemoveMarkedAt over many chains, which nextChain(&spot, &limit) names one after another
// (false: no more), never one twice: the walks go in turns, up to JS_LHASH_WALK_LANES chains at a
// time, one entry of each a turn, and each entry is fetched a turn ahead (its link word and the word
// markOffset bytes into the entry, which marked reads), so that the reads of the chains overlap
// instead of waiting for memory one after another. A level left empty shrinks the table at the end
// (so the spots stay valid throughout). Answers how many went.
enum : int32_t { JS_LHASH_WALK_LANES = 16 };
template <typename NextChain, typename Marked, typename Release>
inline int32_t Js_LHashRemoveMarkedInTurns(JsLevelHashTable* table, NextChain nextChain, int32_t markOffset,
                                           Marked marked, Release release) {
  struct Lane {
    uint8_t* previousLink;  // the link word that names the entry at hand
    uint8_t* link;          // the entry's own link word (fetched ahead)
    JsLHashSpot spot;
    int32_t left;           // marked entries still to go before the walk may stop
  } lanes[JS_LHASH_WALK_LANES];
  const JsLHashPoolLinks links(table);
  const intptr_t linkOffset = table->linkOffset;
  const intptr_t markAhead = markOffset - linkOffset;
  const auto fetch = [&](Lane& lane, JsLHashEntry at) {
    lane.link = links.Of(at);
    __builtin_prefetch(lane.link);
    __builtin_prefetch(lane.link + markAhead);
  };
  // Fills a lane with the next chain that has entries; false when no chain is left.
  const auto start = [&](Lane& lane) {
    while (nextChain(&lane.spot, &lane.left)) {
      const JsLHashEntry first = lane.spot.bucket->first;
      if (!first || lane.left <= 0) continue;
      lane.previousLink = (uint8_t*)&lane.spot.bucket->first;
      fetch(lane, first);
      return true;
    }
    return false;
  };
  int32_t active = 0;
  while (active < JS_LHASH_WALK_LANES && start(lanes[active])) active++;
  int32_t removed = 0;
  bool emptied = false;
  while (active > 0) {
    for (int32_t i = 0; i < active;) {
      Lane& lane = lanes[i];
      uint8_t* link = lane.link;
      JsLHashEntry next;
      __builtin_memcpy(&next, link, sizeof next);
      if (marked((void*)(link - linkOffset))) {
        // The link word before it names the entry itself.
        JsLHashEntry at;
        __builtin_memcpy(&at, lane.previousLink, sizeof at);
        __builtin_memcpy(lane.previousLink, &next, sizeof next);
        lane.spot.bucket->count--;
        if (--lane.spot.level->entries == 0) emptied = true;
        removed++;
        release(at, (void*)(link - linkOffset));
        if (--lane.left == 0) next = 0;
      } else {
        lane.previousLink = link;
      }
      if (next) {
        fetch(lane, next);
        i++;
      } else if (!start(lane)) {
        lane = lanes[--active];  // the last lane takes this one's place (and its turn)
      }
    }
  }
  if (emptied) Js_LHashShrink(table);
  return removed;
}

// Js_LHashRemoveHashed for a caller that has read the entry's link word itself (link).
inline int32_t Js_LHashRemoveLinked(JsLevelHashTable* table, JsLHashEntry entry, uint32_t hash, JsLHashEntry link) {
  if (table->levelMap) return Js_LHashRemoveLinkedAt(table, Js_LHashSpotOf(table, hash), entry, hash, link);
  return Js_LHashRemoveSearch(table, entry, hash);
}

inline int32_t Js_LHashRemoveHashed(JsLevelHashTable* table, JsLHashEntry entry, uint32_t hash) {
  if (table->levelMap && table->linkPool && entry) {
    JsLHashLevel* level = &table->levels[table->levelMap[hash & table->levelMapMask]];
    JsLHashBucket* b = (JsLHashBucket*)level->buckets->block + (hash & level->mask);
    const uint8_t* record = (const uint8_t*)Arena_PoolPayload(table->linkPool, (ArenaHandle)entry);
    if (b->first == entry && record) {
      __builtin_memcpy(&b->first, record + table->linkPayloadOffset, sizeof b->first);
      b->count--;
      if (--level->entries == 0) Js_LHashShrink(table);
      return 1;
    }
  }
  return Js_LHashRemoveSearch(table, entry, hash);
}
