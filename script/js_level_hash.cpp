/*
 * Keeps entries in singly linked chains under arrays of buckets, one array per level, the levels
 * doubling in size. A hash is looked for from level 0 down, past buckets marked as split, until a
 * bucket that holds a chain itself. Insertion puts the entry at the head of that chain and splits
 * a full bucket first; removal unlinks it and, when a level runs empty, gives back the empty
 * levels at the bottom. The optional level map replaces the walk down and the optional pool
 * replaces the lock callbacks for links, so splits and shrinks must leave the map saying what the
 * walk would find.
 */
#include "script/js_level_hash.h"

#include <cstring>

#include "foundation/text/str_prim.h"

// The bucket array of a level; resolved afresh after anything that may allocate.
static JsLHashBucket* Buckets(const JsLHashLevel* level) { return (JsLHashBucket*)level->buckets->block; }

// A mask of 0 means the count is not a power of two, or is 1. Hash 29 falls in bucket 5 of 8 (29 &
// 7) and in bucket 9 of 10 (29 % 10).
static int32_t BucketOf(const JsLHashLevel* level, uint32_t hash) {
  return level->mask ? (int32_t)(hash & level->mask) : (int32_t)(hash % (uint32_t)level->count);
}

static void SetCount(JsLHashLevel* level, int32_t count) {
  level->count = count;
  level->mask = (count & (count - 1)) == 0 ? (uint32_t)count - 1 : 0;
}

// Zeroed memory is a valid array of empty chains. On failure the level is left as it was, which
// lets a split give up before it has moved anything.
static bool AllocateLevel(JsLHashLevel* level, int32_t count) {
  if (count <= 0 || count > INT32_MAX / (int32_t)sizeof(JsLHashBucket)) return false;
  MemHandle buckets = Mem_NewHandleZeroed(count * (int32_t)sizeof(JsLHashBucket));
  if (!buckets) return false;
  level->buckets = buckets;
  SetCount(level, count);
  level->entries = 0;
  return true;
}

// The link has two offsets: linkPayloadOffset counts from the record's payload, linkOffset from
// the address that lockEntry answers. memcpy is used so that the link word need not be aligned.
static JsLHashEntry ReadLink(JsLevelHashTable* table, JsLHashEntry entry) {
  JsLHashEntry next;
  if (table->linkPool) {
    memcpy(&next, (uint8_t*)Arena_PoolPayload(table->linkPool, (ArenaHandle)entry) + table->linkPayloadOffset,
           sizeof next);
    return next;
  }
  uint8_t* address = (uint8_t*)table->lockEntry(table->storeContext, entry);
  memcpy(&next, address + table->linkOffset, sizeof next);
  table->unlockEntry(table->storeContext, entry);
  return next;
}

static void WriteLink(JsLevelHashTable* table, JsLHashEntry entry, JsLHashEntry next) {
  if (table->linkPool) {
    memcpy((uint8_t*)Arena_PoolPayload(table->linkPool, (ArenaHandle)entry) + table->linkPayloadOffset, &next,
           sizeof next);
    return;
  }
  uint8_t* address = (uint8_t*)table->lockEntry(table->storeContext, entry);
  memcpy(address + table->linkOffset, &next, sizeof next);
  table->unlockEntry(table->storeContext, entry);
}

// The hash is taken before unlocking because the stored key may lie inside the entry. It must
// equal what hashKey gives for the same key, or a split would move the entry to a bucket where
// Js_LHashFind does not look.
static uint32_t StoredHash(JsLevelHashTable* table, JsLHashEntry entry) {
  const void* address = table->lockEntry(table->storeContext, entry);
  uint32_t hash = table->hashStoredKey(table->keyContext, table->getKey(address));
  table->unlockEntry(table->storeContext, entry);
  return hash;
}

int32_t Js_LHashInit(JsLevelHashTable* table, int32_t levels, int32_t level0Count, int32_t linkOffset,
                     void* storeContext, void* keyContext, JsLHashGetKey getKey, JsLHashHashStoredKey hashStoredKey,
                     JsLHashHashKey hashKey, JsLHashEquals equals, JsLHashLockEntry lockEntry,
                     JsLHashUnlockEntry unlockEntry, JsLHashLevel* levelArray) {
  if (levels < 1 || levels > INT16_MAX) return 0;
  // Bucket arrays that levelArray still names are forgotten here, not freed, so a table in use
  // goes through Js_LHashFree first.
  memset(levelArray, 0, sizeof(JsLHashLevel) * (size_t)levels);
  for (int32_t i = 0; i < levels; i++) levelArray[i].index = i;
  table->levels = levelArray;
  table->highestLevel = (int16_t)(levels - 1);
  table->linkOffset = (int16_t)linkOffset;
  table->storeContext = storeContext;
  table->keyContext = keyContext;
  table->getKey = getKey;
  table->hashStoredKey = hashStoredKey;
  table->hashKey = hashKey;
  table->equals = equals;
  table->lockEntry = lockEntry;
  table->unlockEntry = unlockEntry;
  table->levelMap = nullptr;
  table->levelMapMask = 0;
  table->linkPool = nullptr;
  table->linkPayloadOffset = 0;
  return AllocateLevel(&levelArray[0], level0Count) ? 1 : 0;
}

// The index survives the wipe because the walks compare it with highestLevel; a null bucket handle
// then marks the level as absent.
static void ClearLevel(JsLHashLevel* level) {
  if (level->buckets) Mem_FreeHandle(level->buckets);
  int32_t index = level->index;
  memset(level, 0, sizeof *level);
  level->index = index;
}

void Js_LHashClear(JsLevelHashTable* table) {
  for (int32_t i = 1; i <= table->highestLevel; i++) ClearLevel(&table->levels[i]);
  JsLHashLevel* top = &table->levels[0];
  // Zeroing also removes the split marks, which would otherwise point down to levels just freed.
  if (top->buckets) memset(top->buckets->block, 0, (size_t)top->count * sizeof(JsLHashBucket));
  top->entries = 0;
  // The map's pages that no split reached were never written: they stay unmapped.
  if (table->levelMap) Str_MemClearSparse(table->levelMap, (size_t)table->levelMapMask + 1);
}

// The map is only detached, since its memory is the caller's. Level 0 has no buckets afterwards,
// so the table needs Js_LHashInit before its next use.
void Js_LHashFree(JsLevelHashTable* table) {
  for (int32_t i = 0; i <= table->highestLevel; i++) ClearLevel(&table->levels[i]);
  table->levelMap = nullptr;
}

// Answers the first bucket on the hash's path that is not split. With 8 buckets at level 0, hash
// 29 starts in bucket 5; if that is split, it goes on to bucket 13 of the 16 at level 1.
void Js_LHashFindBucket(JsLevelHashTable* table, uint32_t hash, JsLHashLevel* start, JsLHashLevel** levelOut,
                        int32_t* bucketOut, int32_t* startBucket) {
  if (!start && table->levelMap) {
    // Every level's count is a power of two here, so the bucket is the hash under the level's mask.
    JsLHashLevel* level = &table->levels[table->levelMap[hash & table->levelMapMask]];
    if (startBucket) *startBucket = (int32_t)(hash & table->levels[0].mask);
    *levelOut = level;
    *bucketOut = (int32_t)(hash & level->mask);
    return;
  }
  JsLHashLevel* level = start ? start : &table->levels[0];
  int32_t bucket = BucketOf(level, hash);
  if (startBucket) *startBucket = bucket;
  // The index is tested before level[1] is touched, so the walk stays inside the level array.
  while (Buckets(level)[bucket].count == JS_LHASH_SPLIT && level->index < table->highestLevel &&
         level[1].buckets) {
    level++;
    bucket = BucketOf(level, hash);
  }
  *levelOut = level;
  *bucketOut = bucket;
}

// The bucket of a hash from level 0 for insertion and removal: the level map read in place, else
// the walk.
static inline void FindFromTop(JsLevelHashTable* table, uint32_t hash, JsLHashLevel** levelOut, int32_t* bucketOut) {
  if (table->levelMap) {
    JsLHashLevel* level = &table->levels[table->levelMap[hash & table->levelMapMask]];
    *levelOut = level;
    *bucketOut = (int32_t)(hash & level->mask);
    return;
  }
  Js_LHashFindBucket(table, hash, nullptr, levelOut, bucketOut, nullptr);
}

// The hash is handed out even when nothing is found. Chains run from the newest entry to the
// oldest, so of two entries with equal keys the later one is found; insertion does not check for
// duplicates.
JsLHashEntry Js_LHashFind(JsLevelHashTable* table, const void* key, uint32_t* hashOut, intptr_t) {
  uint32_t hash = table->hashKey(key);
  if (hashOut) *hashOut = hash;
  JsLHashLevel* level;
  int32_t bucket;
  Js_LHashFindBucket(table, hash, nullptr, &level, &bucket, nullptr);
  JsLHashEntry entry = Buckets(level)[bucket].first;
  while (entry) {
    const uint8_t* address = (const uint8_t*)table->lockEntry(table->storeContext, entry);
    bool match = table->equals(table->keyContext, table->getKey(address), key, hash) != 0;
    JsLHashEntry next;
    // The link is copied out while the entry is still locked, as its address is not used after the
    // unlock.
    memcpy(&next, address + table->linkOffset, sizeof next);
    table->unlockEntry(table->storeContext, entry);
    if (match) return entry;
    entry = next;
  }
  return 0;
}

// Answers 0 with the bucket untouched at the highest level or when the level below cannot be
// allocated. Since the count doubles, an entry of bucket b among n can go only to b or b + n in
// the next level: from bucket 5 of 8 to 5 or 13 of 16.
int32_t Js_LHashSplitBucket(JsLevelHashTable* table, JsLHashLevel* level, int32_t bucket) {
  if (level->index >= table->highestLevel) return 0;
  JsLHashLevel* below = level + 1;
  if (!below->buckets) {
    if (level->count > INT32_MAX / 2 || !AllocateLevel(below, level->count * 2)) return 0;
  }
  // Fetched only now, because allocating the lower level may have moved this array.
  JsLHashBucket* b = &Buckets(level)[bucket];
  JsLHashEntry entry = b->first;
  b->first = 0;
  b->count = JS_LHASH_SPLIT;
  if (table->levelMap) {
    // The hashes of this bucket now end their walk one level down (at least).
    const uint8_t deeper = (uint8_t)(level->index + 1);
    // Steps through the finest buckets that share this bucket's low bits. With 8 buckets at level
    // 0 and a map of 32 bytes, splitting bucket 5 touches bytes 5, 13, 21 and 29.
    for (uint32_t k = (uint32_t)bucket; k <= table->levelMapMask; k += (uint32_t)level->count)
      if (table->levelMap[k] < deeper) table->levelMap[k] = deeper;
  }
  while (entry) {
    // With pool links each entry is resolved once, for its key, its link and the new link (nothing
    // here allocates): lockEntry would answer the link's address less the link offset.
    uint8_t* link = table->linkPool ? (uint8_t*)Arena_PoolPayload(table->linkPool, (ArenaHandle)entry) : nullptr;
    if (link) link += table->linkPayloadOffset;
    uint32_t hash;
    JsLHashEntry next;
    if (link) {
      // Stepping back from the link word by linkOffset gives the entry's address, which getKey
      // expects.
      hash = table->hashStoredKey(table->keyContext, table->getKey(link - table->linkOffset));
      memcpy(&next, link, sizeof next);
    } else {
      hash = StoredHash(table, entry);
      next = ReadLink(table, entry);
    }
    JsLHashLevel* target;
    int32_t index;
    Js_LHashFindBucket(table, hash, below, &target, &index, nullptr);
    JsLHashBucket* to = &Buckets(target)[index];
    if (link)
      memcpy(link, &to->first, sizeof to->first);
    else
      WriteLink(table, entry, to->first);
    // Resolved again because WriteLink may have gone through callbacks.
    to = &Buckets(target)[index];
    to->first = entry;
    to->count++;
    // A level counts just the entries chained in its own buckets, so a split shifts the count down
    // along with each entry.
    level->entries--;
    target->entries++;
    entry = next;
  }
  return 1;
}

int32_t Js_LHashInsertSearch(JsLevelHashTable* table, JsLHashEntry entry, void* key, uint32_t hash) {
  JsLHashLevel* level;
  int32_t bucket;
  FindFromTop(table, hash, &level, &bucket);
  int32_t count = Buckets(level)[bucket].count;
  if (level->index == table->highestLevel) {
    if (count >= JS_LHASH_TOP_LIMIT) return 0;
  } else if (count >= JS_LHASH_SPLIT_AT) {
    if (!Js_LHashSplitBucket(table, level, bucket)) return 0;
    // One split is enough: if all 10 entries land in the new entry's bucket, it becomes the
    // eleventh there, and the next insertion splits that bucket when a lower level is allowed.
    Js_LHashFindBucket(table, hash, level + 1, &level, &bucket, nullptr);
  }
  JsLHashBucket* b = &Buckets(level)[bucket];
  // The link goes into the key, not the entry, so the chain behind the new head can't be followed
  // until the caller has copied the key into the entry.
  memcpy((uint8_t*)key + table->linkOffset, &b->first, sizeof b->first);
  b->first = entry;
  b->count++;
  level->entries++;
  return 1;
}

// Hashes the key stored in the entry, so that key must still be intact.
int32_t Js_LHashRemove(JsLevelHashTable* table, JsLHashEntry entry) {
  return Js_LHashRemoveHashed(table, entry, StoredHash(table, entry));
}

// The hash must be that of the stored key; another may lead to a different chain, and the answer
// is then 0 with nothing changed. The entry's record is neither freed nor altered.
int32_t Js_LHashRemoveSearch(JsLevelHashTable* table, JsLHashEntry entry, uint32_t hash) {
  JsLHashLevel* level;
  int32_t bucket;
  FindFromTop(table, hash, &level, &bucket);
  if (table->linkPool) {
    // Links read and written in place: each entry of the chain is resolved once, and the link word
    // of the one before the removed entry is kept for the unlinking (nothing here allocates).
    uint8_t* previousLink = nullptr;  // nullptr: the bucket's head
    JsLHashEntry at = Buckets(level)[bucket].first;
    uint8_t* link = nullptr;
    while (at) {
      link = (uint8_t*)Arena_PoolPayload(table->linkPool, (ArenaHandle)at) + table->linkPayloadOffset;
      // Leaves before previousLink moves on, so it still names the link word that points at the
      // entry.
      if (at == entry) break;
      previousLink = link;
      memcpy(&at, link, sizeof at);
    }
    if (!at) return 0;
    JsLHashEntry next;
    memcpy(&next, link, sizeof next);
    if (previousLink)
      memcpy(previousLink, &next, sizeof next);
    else
      Buckets(level)[bucket].first = next;
    Buckets(level)[bucket].count--;
    if (--level->entries == 0) Js_LHashShrink(table);
    return 1;
  }
  // Remembers the handle of the entry before, not its address, because each entry is unlocked
  // again after its link is read.
  JsLHashEntry previous = 0, at = Buckets(level)[bucket].first;
  while (at && at != entry) {
    previous = at;
    at = ReadLink(table, at);
  }
  if (!at) return 0;
  JsLHashEntry next = ReadLink(table, entry);
  if (previous)
    WriteLink(table, previous, next);
  else
    Buckets(level)[bucket].first = next;
  Buckets(level)[bucket].count--;
  if (--level->entries == 0) Js_LHashShrink(table);
  return 1;
}

// Frees empty levels from the deepest up and stops at the first that holds entries. An empty level
// above a filled one stays, since the walk passes through it.
void Js_LHashShrink(JsLevelHashTable* table) {
  int32_t stop = 0;
  bool freed = false;
  for (int32_t i = table->highestLevel; i >= 1; i--) {
    JsLHashLevel* level = &table->levels[i];
    if (level->buckets && level->entries > 0) {
      stop = i;
      break;
    }
    if (level->buckets) {
      ClearLevel(level);
      freed = true;
    }
  }
  // With nothing freed, the split marks still lead to live levels and must stay.
  if (!freed) return;
  if (table->levelMap)
    for (uint32_t k = 0; k <= table->levelMapMask; k++)
      if (table->levelMap[k] > stop) table->levelMap[k] = (uint8_t)stop;
  // The levels below this one are gone, so its split buckets become empty ones that take entries
  // again. Marks in higher levels stay, as they still lead down to here.
  JsLHashLevel* level = &table->levels[stop];
  JsLHashBucket* buckets = Buckets(level);
  for (int32_t i = 0; i < level->count; i++)
    if (buckets[i].count == JS_LHASH_SPLIT) buckets[i] = JsLHashBucket{0, 0};
}

// The size must match exactly: 8 buckets at level 0 and a highest level of 2 need 8 << 2 = 32
// bytes. A refused map leaves one attached earlier in place.
int32_t Js_LHashAttachLevelMap(JsLevelHashTable* table, uint8_t* map, int32_t mapBytes) {
  const int32_t count = table->levels[0].count;
  if (!map || count <= 0 || (count & (count - 1)) != 0 || table->highestLevel > 30 ||
      (int64_t)count << table->highestLevel != (int64_t)mapBytes)
    return 0;
  // Detached so that Js_LHashFindBucket below really walks the levels instead of answering from an
  // old map.
  table->levelMap = nullptr;
  if (table->highestLevel == 0 || !table->levels[1].buckets) {
    // One level so far (a new table): every hash is at level 0. Only pages written before are
    // cleared, so that a map in fresh memory stays unmapped where no split reaches.
    Str_MemClearSparse(map, (size_t)mapBytes);
  } else {
    for (int32_t k = 0; k < mapBytes; k++) {
      JsLHashLevel* level;
      int32_t bucket;
      // The number k serves as the hash: each level's mask keeps only low bits that k has too, so
      // hashes equal in those bits end at the same level.
      Js_LHashFindBucket(table, (uint32_t)k, nullptr, &level, &bucket, nullptr);
      map[k] = (uint8_t)level->index;
    }
  }
  table->levelMap = map;
  table->levelMapMask = (uint32_t)mapBytes - 1;
  return 1;
}

int32_t Js_LHashAttachPoolLinks(JsLevelHashTable* table, RecordPool* pool, int32_t entryOffset) {
  if (!pool || entryOffset < 0) return 0;
  table->linkPool = pool;
  // Both offsets add up: an entry 8 bytes into the payload with its link at 4 has the link word at
  // payload byte 12.
  table->linkPayloadOffset = entryOffset + table->linkOffset;
  return 1;
}
