// Atom interning and hash-table lookups of the engine, beside std::unordered_map with std::string
// keys, over the same few thousand words.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/text/atom.h"
#include "foundation/containers/hash_table.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"
#include "platform/os_memory.h"

namespace {

// Compares the engine's atoms, hash table and string hash with std::unordered_map and std::hash on
// generated words. Present supplies the words that are stored and Absent those that must miss, so
// each structure is timed for both outcomes. One iteration goes through all 4,000 words, and the
// item counts are scaled to match. The atom benchmarks bring up an engine heap through AtomSet,
// while the hash-table ones keep their entries in g_entries.
constexpr int kWords = 4000;
constexpr int32_t kHeapSize = 16 * 1024 * 1024;

// Words of 3 to 14 letters from a fixed generator; the second set does not meet the first.
std::vector<std::string> MakeWords(uint32_t seed, char first) {
  std::vector<std::string> words;
  uint32_t x = seed;
  for (int i = 0; i < kWords; i++) {
    // A linear congruential step modulo 2^32. The draws use bits from 16 upwards because the
    // lowest bits of such a generator repeat quickly. With seed 1 the first x is 1103527590;
    // shifted it is 16838, whose remainder by 12 is 2, so the first word gets 4 letters after its
    // fixed one.
    x = x * 1103515245u + 12345u;
    std::string w(1, first);
    int len = 2 + static_cast<int>((x >> 16) % 12);
    for (int k = 0; k < len; k++) {
      x = x * 1103515245u + 12345u;
      w += static_cast<char>('a' + (x >> 16) % 26);
    }
    // The index makes each word unique within its set, even when the random letters agree.
    words.push_back(w + std::to_string(i));
  }
  return words;
}

// The static vector is never changed after it is built, so keys may hold bare pointers into its
// strings for the whole run.
const std::vector<std::string>& Present() {
  static const std::vector<std::string> words = MakeWords(1, 'p');
  return words;
}
const std::vector<std::string>& Absent() {
  static const std::vector<std::string> words = MakeWords(2, 'q');
  return words;
}

// Owns the memory block and the runtime placed in it. The runtime has to stop before its block is
// given back.
struct Heap {
  void* base;
  Heap() : base(Os_SysAlloc(kHeapSize)) { Mem_StartRuntime(base, kHeapSize); }
  ~Heap() {
    Mem_StopRuntime();
    Os_SysFree(base);
  }
};

// Every present word interned once and kept.
struct AtomSet {
  // Declared before the atoms so that the runtime is up when the constructor interns. The
  // destructor body releases the atoms first, and only then is this member destroyed.
  Heap heap;
  std::vector<Atom> atoms;
  AtomSet() {
    for (const std::string& w : Present()) atoms.push_back(Atom_Intern(w.data(), static_cast<int32_t>(w.size()), 0));
  }
  ~AtomSet() {
    for (Atom a : atoms) Atom_Release(a);
  }
};

// The set holds a reference to each word, so the release in the loop drops only the extra one and
// the atom stays for the next pass.
void BM_AtomInternHit(benchmark::State& state) {
  AtomSet set;
  for (auto _ : state) {
    for (const std::string& w : Present()) {
      Atom a = Atom_Intern(w.data(), static_cast<int32_t>(w.size()), 0);
      benchmark::DoNotOptimize(a);
      Atom_Release(a);
    }
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_AtomInternHit);

void BM_StdMapFindHit(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  for (const std::string& w : Present()) map.emplace(w, 1);
  for (auto _ : state) {
    for (const std::string& w : Present()) benchmark::DoNotOptimize(map.find(w));
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_StdMapFindHit);

// A miss makes a new atom, and its release frees it again.
void BM_AtomInternMiss(benchmark::State& state) {
  AtomSet set;
  for (auto _ : state) {
    for (const std::string& w : Absent()) {
      Atom a = Atom_Intern(w.data(), static_cast<int32_t>(w.size()), 0);
      benchmark::DoNotOptimize(a);
      Atom_Release(a);
    }
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_AtomInternMiss);

// The map's counterpart to a missed intern: each absent word is inserted and erased at once, so
// the map is back at 4,000 entries before the next word.
void BM_StdMapInsertEraseMiss(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  for (const std::string& w : Present()) map.emplace(w, 1);
  for (auto _ : state) {
    for (const std::string& w : Absent()) {
      auto it = map.emplace(w, 1).first;
      benchmark::DoNotOptimize(it);
      map.erase(it);
    }
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_StdMapInsertEraseMiss);

// ---- Hash table over entries of a plain array, keyed by text ----

struct Key {
  const char* bytes;
  int32_t length;
};
struct Entry {
  Key key;
  HashHandle link;
};
// Handles are positions in this vector plus one: handle 1 is g_entries[0], and 0 names no entry.
std::vector<Entry> g_entries;

// Keys travel through the table as integers holding the address of a Key, so stored and searched
// keys have the same form and each must outlive the call that uses it.
uintptr_t EntryKey(const void* entry) { return reinterpret_cast<uintptr_t>(&static_cast<const Entry*>(entry)->key); }
uint32_t HashKey(uintptr_t key) {
  const Key* k = reinterpret_cast<const Key*>(key);
  return Str_Hash(k->bytes, k->length);
}
uint32_t HashStored(void*, uintptr_t key) { return HashKey(key); }
int32_t KeysEqual(void*, uintptr_t stored, uintptr_t searched, uint32_t) {
  const Key* a = reinterpret_cast<const Key*>(stored);
  const Key* b = reinterpret_cast<const Key*>(searched);
  return Str_Equal(a->bytes, a->length, b->bytes, b->length);
}
void* LockEntry(void*, HashHandle h) { return &g_entries[h - 1]; }
void UnlockEntry(void*, HashHandle) {}

template <bool kHit>
void BM_HashTableFind(benchmark::State& state) {
  // Static, so the table survives when the library calls this function again; the setup below
  // therefore initialises it and refills the entries on each call.
  static HashTableWithBuckets<1024> t;
  Hash_Init(&t.table, 1024, offsetof(Entry, link), nullptr, nullptr, EntryKey, HashStored, HashKey,
            KeysEqual, LockEntry, UnlockEntry, t.buckets);
  g_entries.assign(kWords, Entry{});
  for (int i = 0; i < kWords; i++) {
    const std::string& w = Present()[i];
    g_entries[i].key = Key{w.data(), static_cast<int32_t>(w.size())};
    int32_t bucket;
    // This lookup is made for its bucket, which Hash_InsertAt needs. 4,000 entries in 1,024
    // buckets average about 3.9 to a bucket.
    Hash_Find(&t.table, reinterpret_cast<uintptr_t>(&g_entries[i].key), &bucket);
    Hash_InsertAt(&t.table, static_cast<HashHandle>(i + 1), &g_entries[i], bucket);
  }
  const std::vector<std::string>& probes = kHit ? Present() : Absent();
  // Probe keys are built beforehand so that the loop times only the lookups.
  std::vector<Key> keys;
  for (const std::string& w : probes) keys.push_back(Key{w.data(), static_cast<int32_t>(w.size())});
  for (auto _ : state) {
    for (const Key& k : keys) benchmark::DoNotOptimize(Hash_Find(&t.table, reinterpret_cast<uintptr_t>(&k), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_HashTableFind<true>)->Name("BM_HashTableFindHit");
BENCHMARK(BM_HashTableFind<false>)->Name("BM_HashTableFindMiss");

// The hash alone, which every atom intern and every lookup above pays once.
void BM_StrHash(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& w : Present())
      benchmark::DoNotOptimize(Str_Hash(w.data(), static_cast<int32_t>(w.size())));
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_StrHash);

void BM_StdHash(benchmark::State& state) {
  std::hash<std::string> hash;
  for (auto _ : state) {
    for (const std::string& w : Present()) benchmark::DoNotOptimize(hash(w));
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_StdHash);

void BM_StdMapFindMiss(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  for (const std::string& w : Present()) map.emplace(w, 1);
  for (auto _ : state) {
    for (const std::string& w : Absent()) benchmark::DoNotOptimize(map.find(w));
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_StdMapFindMiss);

}  // namespace

// The generated main starts no engine heap; the atom benchmarks get theirs from AtomSet.
BENCHMARK_MAIN();
