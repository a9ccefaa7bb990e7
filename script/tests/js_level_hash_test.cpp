#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

#include "script/js_level_hash.h"
#include "script/tests/stand_in.h"

namespace {

// Entries are records of a vector, named by index + 1; the key is a 32-bit number that is its own hash.
struct Entry {
  uint32_t key;
  JsLHashEntry link;
};

struct Store {
  std::vector<Entry> entries = std::vector<Entry>(100000);
  int locks = 0;
};

const void* GetKey(const void* entry) { return &((const Entry*)entry)->key; }
uint32_t HashStored(void*, const void* stored) { return *(const uint32_t*)stored; }
uint32_t HashKey(const void* key) { return *(const uint32_t*)key; }
int32_t Equals(void*, const void* stored, const void* key, uint32_t) {
  return *(const uint32_t*)stored == *(const uint32_t*)key;
}
void* Lock(void* store, JsLHashEntry e) {
  ((Store*)store)->locks++;
  return &((Store*)store)->entries[e - 1];
}
void Unlock(void* store, JsLHashEntry) { ((Store*)store)->locks--; }

struct Table {
  Store store;
  JsLHashLevel levels[5];
  JsLevelHashTable table;
  std::vector<uint8_t> map;
  explicit Table(int32_t level0 = 8, int32_t levelCount = 5, bool levelMap = false) {
    EXPECT_EQ(Js_LHashInit(&table, levelCount, level0, (int32_t)offsetof(Entry, link), &store, nullptr, GetKey,
                           HashStored, HashKey, Equals, Lock, Unlock, levels),
              1);
    if (levelMap) {
      map.resize((size_t)level0 << (levelCount - 1));
      EXPECT_EQ(Js_LHashAttachLevelMap(&table, map.data(), (int32_t)map.size()), 1);
    }
  }
  ~Table() { Js_LHashFree(&table); }
  // As the property store does it: the insertion links the key record, which is then written into the
  // entry.
  int32_t Insert(JsLHashEntry e, uint32_t key) {
    Entry record = {key, 0};
    int32_t inserted = Js_LHashInsert(&table, e, &record, key);
    if (inserted) store.entries[e - 1] = record;
    return inserted;
  }
  JsLHashEntry Find(uint32_t key) { return Js_LHashFind(&table, &key, nullptr, 0); }
  // The bucket the plain walk from level 0 gives, whatever accelerator is attached.
  std::pair<int32_t, int32_t> Walk(uint32_t hash) {
    uint8_t* attached = table.levelMap;
    table.levelMap = nullptr;
    JsLHashLevel* level;
    int32_t bucket;
    Js_LHashFindBucket(&table, hash, nullptr, &level, &bucket, nullptr);
    table.levelMap = attached;
    return {level->index, bucket};
  }
  std::pair<int32_t, int32_t> FindBucket(uint32_t hash) {
    JsLHashLevel* level;
    int32_t bucket;
    Js_LHashFindBucket(&table, hash, nullptr, &level, &bucket, nullptr);
    return {level->index, bucket};
  }
  // Every chain of every level: counts agree and each entry hashes to its bucket.
  void ExpectChainsSound() {
    for (int32_t l = 0; l <= table.highestLevel; l++) {
      if (!levels[l].buckets) continue;
      int32_t atLevel = 0;
      for (int32_t b = 0; b < levels[l].count; b++) {
        const JsLHashBucket bucket = ((const JsLHashBucket*)levels[l].buckets->block)[b];
        if (bucket.count == JS_LHASH_SPLIT) continue;
        int32_t n = 0;
        for (JsLHashEntry e = bucket.first; e; e = store.entries[e - 1].link, n++)
          ASSERT_EQ(Walk(store.entries[e - 1].key), std::make_pair(l, b));
        ASSERT_EQ(n, bucket.count);
        atLevel += n;
      }
      EXPECT_EQ(atLevel, levels[l].entries) << l;
    }
  }
  int32_t BucketCount(int32_t level, uint32_t hash) {
    const JsLHashBucket* b = (const JsLHashBucket*)levels[level].buckets->block;
    return b[hash % (uint32_t)levels[level].count].count;
  }
};

TEST(LevelHash, EleventhEntryOfABucketSplitsIt) {
  Table t;
  for (uint32_t i = 0; i < 11; i++) ASSERT_EQ(t.Insert(i + 1, 3 + 8 * i), 1);  // all in level-0 bucket 3
  EXPECT_EQ(t.BucketCount(0, 3), JS_LHASH_SPLIT);
  ASSERT_NE(t.levels[1].buckets, nullptr);
  EXPECT_EQ(t.levels[1].count, 16);
  EXPECT_EQ(t.levels[1].mask, 15u);
  EXPECT_EQ(t.levels[0].entries, 0);
  EXPECT_EQ(t.levels[1].entries, 11);
  EXPECT_EQ(t.levels[2].buckets, nullptr);
  for (uint32_t i = 0; i < 11; i++) EXPECT_EQ(t.Find(3 + 8 * i), i + 1);
  EXPECT_EQ(t.Find(5), 0u);
  EXPECT_EQ(t.store.locks, 0);
}

TEST(LevelHash, SplitThatCannotAllocateRefusesAndChangesNothing) {
  Table t;
  for (uint32_t i = 0; i < 10; i++) t.Insert(i + 1, 3 + 8 * i);
  StandIn_ExhaustHeap();
  EXPECT_EQ(t.Insert(11, 91), 0);
  StandIn_RefillHeap();
  EXPECT_EQ(t.BucketCount(0, 3), 10);
  EXPECT_EQ(t.levels[1].buckets, nullptr);
  for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(t.Find(3 + 8 * i), i + 1);
  EXPECT_EQ(t.Insert(11, 91), 1);
}

TEST(LevelHash, EmptyingALevelFreesItAndRestoresTheSplitBucket) {
  Table t;
  for (uint32_t i = 0; i < 11; i++) t.Insert(i + 1, 3 + 8 * i);
  t.Insert(20, 4);  // another level-0 bucket keeps level 0 populated
  for (uint32_t i = 0; i < 11; i++) ASSERT_EQ(Js_LHashRemove(&t.table, i + 1), 1);
  EXPECT_EQ(t.levels[1].buckets, nullptr);
  EXPECT_EQ(t.levels[1].index, 1);
  EXPECT_EQ(t.BucketCount(0, 3), 0);
  EXPECT_EQ(Js_LHashRemove(&t.table, 1), 0);  // no longer present
  t.Insert(30, 3);
  EXPECT_EQ(t.BucketCount(0, 3), 1);
  EXPECT_EQ(t.Find(3), 30u);
  EXPECT_EQ(t.Find(4), 20u);
}

TEST(LevelHash, HighestLevelKeepsAcceptingUntilItsLimit) {
  // One level and two, with the level map (whose insertion takes a full bucket of the highest level
  // in place) and without it.
  for (int32_t levelCount = 1; levelCount <= 2; levelCount++) {
    for (bool levelMap : {false, true}) {
      SCOPED_TRACE(testing::Message() << levelCount << " levels, map " << levelMap);
      Table t(8, levelCount, levelMap);
      const int32_t top = levelCount - 1;
      const uint32_t step = 8u << top;  // every key in bucket 0 of every level
      for (uint32_t i = 0; i < 40; i++) ASSERT_EQ(t.Insert(i + 1, step * i), 1);
      EXPECT_EQ(t.BucketCount(top, 0), 40);
      EXPECT_EQ(t.levels[top].entries, 40);
      if (top) {
        EXPECT_EQ(t.BucketCount(0, 0), JS_LHASH_SPLIT);
      }
      for (uint32_t i = 0; i < 40; i++) EXPECT_EQ(t.Find(step * i), i + 1);
      // Fill the bucket to its limit through its count, then one more is refused.
      ((JsLHashBucket*)t.levels[top].buckets->block)[0].count = JS_LHASH_TOP_LIMIT;
      EXPECT_EQ(t.Insert(50, 0), 0);
      EXPECT_EQ(t.levels[top].entries, 40);
    }
  }
}

TEST(LevelHash, DeepSplitsAndRemovalsKeepEveryEntryFindable) {
  Table t(8, 5);
  const uint32_t N = 3000;
  for (uint32_t i = 0; i < N; i++) ASSERT_EQ(t.Insert(i + 1, i * 2654435761u), 1);
  EXPECT_NE(t.levels[4].buckets, nullptr);
  int32_t total = 0;
  for (int l = 0; l < 5; l++) total += t.levels[l].entries;
  EXPECT_EQ(total, (int32_t)N);
  for (uint32_t i = 0; i < N; i += 2) ASSERT_EQ(Js_LHashRemove(&t.table, i + 1), 1);
  for (uint32_t i = 0; i < N; i++) EXPECT_EQ(t.Find(i * 2654435761u), i % 2 ? i + 1 : 0u) << i;
  for (uint32_t i = 1; i < N; i += 2) ASSERT_EQ(Js_LHashRemove(&t.table, i + 1), 1);
  for (int l = 1; l < 5; l++) EXPECT_EQ(t.levels[l].buckets, nullptr) << l;
  for (int32_t b = 0; b < 8; b++) EXPECT_EQ(t.BucketCount(0, (uint32_t)b), 0);
  EXPECT_EQ(t.store.locks, 0);
}

// Removal from the head, the middle and the tail of one long chain of the highest level; an entry
// that is no longer there answers 0.
TEST(LevelHash, RemovalFromEveryPlaceOfALongChain) {
  for (bool levelMap : {false, true}) {
    Table t(8, 1, levelMap);
    const uint32_t N = 40;
    for (uint32_t i = 0; i < N; i++) ASSERT_EQ(t.Insert(i + 1, 8 * i), 1);  // one chain, newest first
    // Entry N heads the chain, entry 1 ends it.
    for (JsLHashEntry e : {JsLHashEntry{N}, JsLHashEntry{1}, JsLHashEntry{20}, JsLHashEntry{N - 1}, JsLHashEntry{2},
                           JsLHashEntry{21}}) {
      ASSERT_EQ(Js_LHashRemove(&t.table, e), 1) << e;
      EXPECT_EQ(Js_LHashRemove(&t.table, e), 0) << e;
      EXPECT_EQ(t.Find(t.store.entries[e - 1].key), 0u) << e;
      t.ExpectChainsSound();
    }
    EXPECT_EQ(t.BucketCount(0, 0), (int32_t)N - 6);
    for (uint32_t i = 0; i < N; i++) {
      const bool removed = i + 1 == N || i + 1 == 1 || i + 1 == 20 || i + 1 == N - 1 || i + 1 == 2 || i + 1 == 21;
      EXPECT_EQ(t.Find(8 * i), removed ? 0u : i + 1) << i;
    }
    EXPECT_EQ(Js_LHashRemove(&t.table, 100), 0);  // never inserted
    EXPECT_EQ(t.BucketCount(0, 0), (int32_t)N - 6);
    EXPECT_EQ(t.store.locks, 0);
  }
}

// Seeded random insertions and removals (present and absent) through deep splits and shrinks: the
// table with a level map answers every step as the plain one does, its map always agrees with the
// plain walk, and the chains stay sound.
TEST(LevelHash, ALevelMapAgreesWithThePlainWalk) {
  Table plain(8, 5), mapped(8, 5, true);
  Table* tables[] = {&plain, &mapped};
  std::mt19937 random(20261217);
  std::vector<JsLHashEntry> present;
  JsLHashEntry nextEntry = 1;
  std::vector<uint32_t> keys(100000);
  for (int round = 0; round < 3; round++) {
    // Grow to a few thousand entries (keys crowd a few low bits so that buckets split deep), then
    // empty the table again, which shrinks it level by level.
    const int steps = 6000;
    for (int step = 0; step < 2 * steps; step++) {
      const bool grow = step < steps ? random() % 4 != 0 : random() % 4 == 0;
      if (grow && nextEntry < 100000) {
        const uint32_t key = (uint32_t)random() & (random() % 2 ? 0xFFFFF03Fu : 0xFFFFFFFFu);
        const JsLHashEntry e = nextEntry++;
        keys[e - 1] = key;
        for (Table* t : tables) ASSERT_EQ(t->Insert(e, key), 1);
        present.push_back(e);
      } else if (!present.empty()) {
        const size_t at = random() % present.size();
        const JsLHashEntry e = present[at];
        present[at] = present.back();
        present.pop_back();
        for (Table* t : tables) ASSERT_EQ(Js_LHashRemove(&t->table, e), 1);
        const JsLHashEntry absent = random() % 2 ? e : nextEntry;  // removed just now, or never inserted
        for (Table* t : tables) ASSERT_EQ(Js_LHashRemove(&t->table, absent), 0);
      }
      if (step % 97 == 0) {
        for (int probe = 0; probe < 64; probe++) {
          const uint32_t hash = (uint32_t)random();
          ASSERT_EQ(mapped.FindBucket(hash), plain.Walk(hash)) << step;
          ASSERT_EQ(mapped.FindBucket(hash), mapped.Walk(hash)) << step;
        }
        for (int l = 0; l < 5; l++)
          for (Table* t : tables) ASSERT_EQ(t->levels[l].entries, plain.levels[l].entries) << l;
      }
      if (step % 1009 == 0)
        for (Table* t : tables) t->ExpectChainsSound();
    }
    for (JsLHashEntry e : present)
      for (Table* t : tables) ASSERT_NE(t->Find(keys[e - 1]), 0u);
    for (Table* t : tables)
      for (JsLHashEntry e : present) ASSERT_EQ(Js_LHashRemove(&t->table, e), 1);
    present.clear();
    for (uint32_t hash = 0; hash < 128; hash++) ASSERT_EQ(mapped.FindBucket(hash), std::make_pair(0, (int32_t)(hash % 8)));
    EXPECT_EQ(mapped.store.locks, 0);
  }
  for (int l = 1; l < 5; l++) EXPECT_EQ(mapped.levels[l].buckets, nullptr) << l;
}

// Entries as records of a record pool named by their handles, as the property store keeps them:
// with pool links attached the table reads and writes links in place.
void* PoolLock(void* pool, JsLHashEntry e) { return Arena_PoolPayload((RecordPool*)pool, (ArenaHandle)e); }
void PoolUnlock(void*, JsLHashEntry) {}

struct PoolTable {
  RecordPool pool;
  JsLHashLevel levels[5];
  JsLevelHashTable table;
  std::vector<uint8_t> map = std::vector<uint8_t>(8 << 4);
  explicit PoolTable(bool links) {
    EXPECT_EQ(Arena_InitPoolPlain(&pool, (int32_t)sizeof(Entry)), 1);
    EXPECT_EQ(Js_LHashInit(&table, 5, 8, (int32_t)offsetof(Entry, link), &pool, nullptr, GetKey, HashStored, HashKey,
                           Equals, PoolLock, PoolUnlock, levels),
              1);
    EXPECT_EQ(Js_LHashAttachLevelMap(&table, map.data(), (int32_t)map.size()), 1);
    if (links) {
      EXPECT_EQ(Js_LHashAttachPoolLinks(&table, &pool, 0), 1);
    }
  }
  ~PoolTable() {
    Js_LHashFree(&table);
    Arena_DestroyPool(&pool);
  }
  Entry* At(ArenaHandle h) { return (Entry*)Arena_PoolPayload(&pool, h); }
  ArenaHandle Insert(uint32_t key) {
    const ArenaHandle h = Arena_PoolAllocHandle(&pool);
    Entry record = {key, 0};
    if (!h || !Js_LHashInsert(&table, h, &record, key)) return 0;
    *At(h) = record;
    return h;
  }
};

// Seeded random insertions and removals (from the head of a chain and from inside it, of present
// and removed entries) through deep splits and shrinks: the table that reads links in place keeps
// every bucket and level exactly as the one that reads them through the callbacks.
TEST(LevelHash, PoolLinksKeepTheChainsTheCallbacksKeep) {
  PoolTable called(false), linked(true);
  PoolTable* tables[] = {&called, &linked};
  std::mt19937 random(20261218);
  std::vector<ArenaHandle> present;
  auto expectSameBuckets = [&](int step) {
    for (int l = 0; l < 5; l++) {
      ASSERT_EQ(called.levels[l].entries, linked.levels[l].entries) << step;
      ASSERT_EQ(called.levels[l].buckets == nullptr, linked.levels[l].buckets == nullptr) << step;
      if (!called.levels[l].buckets) continue;
      const JsLHashBucket* a = (const JsLHashBucket*)called.levels[l].buckets->block;
      const JsLHashBucket* b = (const JsLHashBucket*)linked.levels[l].buckets->block;
      for (int32_t k = 0; k < called.levels[l].count; k++) {
        ASSERT_EQ(a[k].first, b[k].first) << step;
        ASSERT_EQ(a[k].count, b[k].count) << step;
        for (JsLHashEntry e = a[k].first; e; e = called.At((ArenaHandle)e)->link)
          ASSERT_EQ(called.At((ArenaHandle)e)->link, linked.At((ArenaHandle)e)->link) << step;
      }
    }
  };
  for (int round = 0; round < 2; round++) {
    const int steps = 5000;
    for (int step = 0; step < 2 * steps; step++) {
      const bool grow = step < steps ? random() % 4 != 0 : random() % 4 == 0;
      if (grow) {
        const uint32_t key = (uint32_t)random() & (random() % 2 ? 0xFFFFF03Fu : 0xFFFFFFFFu);
        const ArenaHandle h = called.Insert(key);
        ASSERT_NE(h, 0u);
        ASSERT_EQ(linked.Insert(key), h);  // the pools allocate in step
        present.push_back(h);
      } else if (!present.empty()) {
        const size_t at = random() % present.size();
        const ArenaHandle h = present[at];
        present[at] = present.back();
        present.pop_back();
        for (PoolTable* t : tables) {
          ASSERT_EQ(Js_LHashRemoveHashed(&t->table, h, t->At(h)->key), 1);
          ASSERT_EQ(Js_LHashRemoveHashed(&t->table, h, t->At(h)->key), 0);
          Arena_PoolFree(&t->pool, h);
        }
      }
      if (step % 89 == 0) expectSameBuckets(step);
    }
    for (ArenaHandle h : present)
      for (PoolTable* t : tables) ASSERT_EQ(Js_LHashFind(&t->table, &t->At(h)->key, nullptr, 0), (JsLHashEntry)h);
    for (ArenaHandle h : present)
      for (PoolTable* t : tables) ASSERT_EQ(Js_LHashRemoveHashed(&t->table, h, t->At(h)->key), 1);
    present.clear();
    expectSameBuckets(-1);
  }
  for (int l = 1; l < 5; l++) EXPECT_EQ(linked.levels[l].buckets, nullptr) << l;
}

// Marked entries of many chains at once (more chains than the walk has lanes: long ones at the
// highest level, short ones above it) leave in turns: all of a chain's, or as many as its limit
// lets, which keeps the marked entries past it. Each entry that went was released once, after it had
// left, and is found no more; every other entry is found; the counts agree; a table emptied so
// shrinks to its first level.
TEST(LevelHash, MarkedEntriesOfManyChainsLeaveInTurns) {
  struct Case {
    uint32_t markEvery;  // entries i with i % markEvery == 0 are marked
    int32_t kept;        // a chain's limit: its marked entries less this many
  } cases[] = {{1, 0}, {3, 0}, {3, 1}, {50, 0}};
  for (const Case& c : cases) {
    PoolTable t(true);
    const uint32_t N = 6000;
    std::vector<uint32_t> keys;
    std::vector<bool> marked(N);
    for (uint32_t i = 0; i < N; i++) {
      keys.push_back(i * 2654435761u);  // distinct
      marked[i] = i % c.markEvery == 0;
      ASSERT_NE(t.Insert(keys[i]), 0u);
    }
    ASSERT_NE(t.levels[4].buckets, nullptr);
    auto indexOf = [](uint32_t key) { return key * 244002641u; };  // the multiplier's inverse
    std::vector<std::pair<JsLHashSpot, int32_t>> chains;
    int32_t expected = 0;
    for (JsLHashLevel& level : t.levels) {
      if (!level.buckets) continue;
      for (int32_t b = 0; b < level.count; b++) {
        JsLHashBucket* bucket = &((JsLHashBucket*)level.buckets->block)[b];
        if (bucket->count == JS_LHASH_SPLIT) continue;
        int32_t m = 0;
        for (JsLHashEntry e = bucket->first; e; e = t.At((ArenaHandle)e)->link) m += marked[indexOf(t.At((ArenaHandle)e)->key)];
        if (m == 0) continue;
        chains.push_back({JsLHashSpot{&level, bucket}, m - c.kept});
        expected += m > c.kept ? m - c.kept : 0;
      }
    }
    ASSERT_GT(chains.size(), (size_t)JS_LHASH_WALK_LANES);
    size_t next = 0;
    std::vector<bool> released(N);
    int32_t releases = 0;
    const int32_t removed = Js_LHashRemoveMarkedInTurns(
        &t.table,
        [&](JsLHashSpot* spot, int32_t* limit) {
          if (next == chains.size()) return false;
          *spot = chains[next].first;
          *limit = chains[next++].second;
          return true;
        },
        0, [&](void* entry) { return (bool)marked[indexOf(((const Entry*)entry)->key)]; },
        [&](JsLHashEntry e, void* entry) {
          const uint32_t i = indexOf(((const Entry*)entry)->key);
          EXPECT_TRUE(marked[i] && !released[i]) << i;
          released[i] = true;
          releases++;
          EXPECT_EQ(Js_LHashFind(&t.table, &keys[i], nullptr, 0), 0u) << "released before it left";
          Arena_PoolFree(&t.pool, (ArenaHandle)e);
        });
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(releases, expected);
    int32_t left = 0, keptMarked = 0;
    for (uint32_t i = 0; i < N; i++) {
      const JsLHashEntry found = Js_LHashFind(&t.table, &keys[i], nullptr, 0);
      EXPECT_EQ(found != 0, !released[i]) << i;
      left += found != 0;
      keptMarked += found != 0 && marked[i];
    }
    EXPECT_EQ(left, (int32_t)N - expected);
    if (c.kept == 0) {
      EXPECT_EQ(keptMarked, 0);
    }
    int32_t counted = 0;
    for (const JsLHashLevel& level : t.levels) {
      counted += level.entries;
      for (int32_t b = 0; level.buckets && b < level.count; b++) {
        const JsLHashBucket& bucket = ((const JsLHashBucket*)level.buckets->block)[b];
        int32_t n = 0;
        for (JsLHashEntry e = bucket.first; e; e = t.At((ArenaHandle)e)->link) n++;
        if (bucket.count != JS_LHASH_SPLIT) {
          EXPECT_EQ(n, bucket.count);
        }
      }
    }
    EXPECT_EQ(counted, left);
    if (left == 0) {
      for (int l = 1; l < 5; l++) EXPECT_EQ(t.levels[l].buckets, nullptr) << l;
    }
  }
}

TEST(LevelHash, ALevelMapIsRefusedWhereItCannotHoldAndReflectsEarlierSplits) {
  Table odd(6, 3);  // a level-0 count that is no power of two: the walk takes remainders
  std::vector<uint8_t> map(24);
  EXPECT_EQ(Js_LHashAttachLevelMap(&odd.table, map.data(), 24), 0);
  Table even(8, 3);
  EXPECT_EQ(Js_LHashAttachLevelMap(&even.table, map.data(), 16), 0);  // not 8 << 2
  // A map attached to a table that already split reflects the splits.
  Table split(8, 3);
  for (uint32_t i = 0; i < 11; i++) split.Insert(i + 1, 3 + 8 * i);
  map.resize(32);
  ASSERT_EQ(Js_LHashAttachLevelMap(&split.table, map.data(), 32), 1);
  for (uint32_t h = 0; h < 64; h++) EXPECT_EQ(split.FindBucket(h), split.Walk(h)) << h;
  for (uint32_t i = 0; i < 11; i++) EXPECT_EQ(split.Find(3 + 8 * i), i + 1);
}

}  // namespace
