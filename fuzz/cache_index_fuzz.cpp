// The HTTP cache's index "cache.fat" (written by another run, read back as outside bytes): the
// header check, then the entries parsed into a disk tier over an exactly sized copy, so that any read
// past the input is caught. The tier's files are stubbed: no entry file is opened, written or
// deleted. What loaded must be counted exactly, and the cache must release it all.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "net/http_cache.h"

namespace {

int32_t NoOpen(const char*, int32_t) { return -1; }
int32_t NoRemove(const char*) { return 0; }

// A fixed folder, so that the seeds' entry paths are the ones their serials give; nothing is written
// into it.
const char* Folder() { return "/tmp/fuzz_cache_index"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_StartHeap();
  const char* folder = Folder();
  if (folder == nullptr || size > (1u << 20)) return 0;
  FuzzHeapScope heap;
  std::vector<uint8_t> copy(data, data + size);
  HttpCache cache;
  if (!Cache_Create(&cache)) return 0;
  cache.disk.files.open = NoOpen;
  cache.disk.files.remove = NoRemove;
  if (Cache_SetDirectory(&cache, folder, static_cast<int32_t>(std::strlen(folder))) == 0) {
    Cache_CheckIndexHeader(copy.data(), static_cast<int64_t>(size));
    // The entries are parsed whether or not the seal matches, so that the fuzzer reaches them.
    const size_t skip = size >= 24 ? 24 : 0;
    Cache_ParseIndex(&cache, copy.data() + skip, static_cast<int64_t>(size - skip));
    int64_t total = 0;
    int32_t count = 0;
    HandleList* list = &cache.disk.list;
    for (ArenaHandle h = list->head; h != 0;) {
      const CacheEntry* e = static_cast<const CacheEntry*>(Arena_PoolPayload(list, h));
      if (e->indexLength < 80 || e->serial < 1 || e->key.url == nullptr) __builtin_trap();
      total += e->indexLength;
      count++;
      h = List_Next(list, h);
      if (h == list->head) break;
    }
    if (total != cache.disk.indexSize || count != list->count || total > static_cast<int64_t>(size)) __builtin_trap();
  }
  Cache_Destroy(&cache);
  return 0;
}
