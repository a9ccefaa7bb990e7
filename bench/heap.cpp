// The engine heap beside glibc malloc/free: small-block pairs and a mixed workload.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "foundation/heap/mem.h"
#include "platform/os_memory.h"

namespace {

constexpr int32_t kPrimary = 16 << 20;
constexpr int kResident = 1000;  // blocks that stay live, so a pair never empties its page

void* (*const kSysAlloc)(int32_t) = [](int32_t n) { return Os_SysAlloc(static_cast<size_t>(n)); };
void* (*const kSysRealloc)(void*, int32_t) = [](void* p, int32_t n) { return Os_SysRealloc(p, static_cast<size_t>(n)); };

// One heap for the whole run, warmed with resident blocks of every small class.
struct Heap {
  void* block;
  std::vector<MemHandle> resident;
  std::vector<void*> residentMalloc;
  Heap() {
    block = Os_SysAlloc(kPrimary);
    Mem_StartRuntime(block, kPrimary);
    MemSysOps ops = {.alloc = kSysAlloc, .realloc = kSysRealloc, .free = Os_SysFree};
    Mem_SetSysOps(&ops);
    MemGrowthPolicy policy = {.limit = 32 << 20, .minRegionSize = 1 << 20, .enabled = 1};
    Mem_SetGrowthPolicy(&policy);
    for (int i = 0; i < kResident; ++i) {
      int32_t size = 8 << (i % 8);
      resident.push_back(Mem_NewHandle(size));
      residentMalloc.push_back(malloc(static_cast<size_t>(size)));
    }
  }
};
Heap& TheHeap() {
  static Heap heap;
  return heap;
}

// One block of the benchmark's size taken and given back per iteration.
template <typename Take, typename Give>
void SmallPairs(benchmark::State& state, Take take, Give give) {
  TheHeap();
  const int32_t size = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    auto block = take(size);
    benchmark::DoNotOptimize(block);
    give(block);
  }
}

void BM_SmallPair_MemAlloc(benchmark::State& state) { SmallPairs(state, Mem_Alloc, Mem_Free); }
void BM_SmallPair_MemHandle(benchmark::State& state) { SmallPairs(state, Mem_NewHandle, Mem_FreeHandle); }
void BM_SmallPair_Malloc(benchmark::State& state) {
  SmallPairs(state, [](int32_t n) { return malloc(static_cast<size_t>(n)); }, free);
}

// Mixed workload: a window of live blocks of which one is replaced at each step by a block of a
// random size (mostly small, some page blocks); movable and fixed blocks alternate.
struct MixedPlan {
  std::vector<int32_t> sizes;
  std::vector<uint32_t> slots;
  MixedPlan() {
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; ++i) {
      uint32_t r = rng() % 100;
      sizes.push_back(r < 85 ? static_cast<int32_t>(rng() % 256) : r < 97 ? 256 + static_cast<int32_t>(rng() % 1784)
                                                                          : 2041 + static_cast<int32_t>(rng() % 30000));
      slots.push_back(rng() % 512);
    }
  }
};
const MixedPlan& Plan() {
  static MixedPlan plan;
  return plan;
}

void BM_Mixed_Heap(benchmark::State& state) {
  TheHeap();
  const MixedPlan& plan = Plan();
  std::vector<MemHandle> handles(512, nullptr);
  std::vector<void*> fixed(512, nullptr);
  size_t i = 0;
  for (auto _ : state) {
    const uint32_t slot = plan.slots[i & 4095];
    const int32_t size = plan.sizes[i & 4095];
    if (i & 1) {
      Mem_Free(fixed[slot]);
      fixed[slot] = Mem_Alloc(size);
      benchmark::DoNotOptimize(fixed[slot]);
    } else {
      if (handles[slot] != nullptr) Mem_FreeHandle(handles[slot]);
      handles[slot] = Mem_NewHandle(size);
      benchmark::DoNotOptimize(handles[slot]);
    }
    ++i;
  }
  for (MemHandle h : handles)
    if (h != nullptr) Mem_FreeHandle(h);
  for (void* p : fixed) Mem_Free(p);
}

void BM_Mixed_Malloc(benchmark::State& state) {
  TheHeap();
  const MixedPlan& plan = Plan();
  std::vector<void*> handles(512, nullptr), fixed(512, nullptr);
  size_t i = 0;
  for (auto _ : state) {
    const uint32_t slot = plan.slots[i & 4095];
    const size_t size = static_cast<size_t>(plan.sizes[i & 4095]);
    std::vector<void*>& v = (i & 1) ? fixed : handles;
    free(v[slot]);
    v[slot] = malloc(size);
    benchmark::DoNotOptimize(v[slot]);
    ++i;
  }
  for (void* p : handles) free(p);
  for (void* p : fixed) free(p);
}

}  // namespace

BENCHMARK(BM_SmallPair_MemAlloc)->Arg(16)->Arg(100)->Arg(1000);
BENCHMARK(BM_SmallPair_MemHandle)->Arg(16)->Arg(100)->Arg(1000);
BENCHMARK(BM_SmallPair_Malloc)->Arg(16)->Arg(100)->Arg(1000);
BENCHMARK(BM_Mixed_Heap);
BENCHMARK(BM_Mixed_Malloc);

BENCHMARK_MAIN();
