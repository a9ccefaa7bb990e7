/*
 * Starts one engine heap per process and aborts when an input leaves its free byte total changed
 * or its bookkeeping broken. Both totals are taken after a compaction, so anything meant to
 * outlive an input must be allocated before its scope opens.
 */
#include "fuzz/fuzz_heap.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/heap/mem.h"
#include "platform/os_memory.h"

namespace {

constexpr int32_t kPrimarySize = 64 << 20;

void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
void SysFree(void* address) { Os_SysFree(address); }

int32_t FreeBytes() {
  int32_t total = 0, largest = 0;
  Mem_GetFreeStats(&total, &largest);
  return total;
}

}  // namespace

void Fuzz_StartHeap() {
  static bool started = false;
  if (started) return;
  static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  void* primary = Os_SysAlloc(kPrimarySize);
  if (primary == nullptr || Mem_StartRuntime(primary, kPrimarySize) != 1) {
    std::fprintf(stderr, "fuzz: the engine heap could not start\n");
    std::abort();
  }
  Mem_SetSysOps(&ops);
  const MemGrowthPolicy policy = {.limit = 0, .minRegionSize = 1 << 20, .enabled = 1};
  Mem_SetGrowthPolicy(&policy);
  started = true;
}

FuzzHeapScope::FuzzHeapScope() {
  Fuzz_StartHeap();
  Mem_Compact();
  freeBytes_ = FreeBytes();
}

FuzzHeapScope::~FuzzHeapScope() {
  Mem_Compact();
  const int32_t now = FreeBytes();
  if (now != freeBytes_) {
    // The count is negative when the heap ends with more free bytes than it began with, which
    // traps as well.
    std::fprintf(stderr, "fuzz: the input left %d bytes of the engine heap allocated\n", freeBytes_ - now);
    std::abort();
  }
  const char* reason = nullptr;
  if (Mem_CheckHeap(&reason) != 1) {
    std::fprintf(stderr, "fuzz: heap fault: %s\n", reason ? reason : "?");
    std::abort();
  }
}

uint32_t FuzzInput::Take(uint32_t bound) {
  if (bound == 0 || used_ >= size_) return 0;
  uint32_t v = data_[used_++];
  // A bound above 256 takes two bytes, high byte first: 0x02 0x58 makes 600, and a bound of 400
  // gives 200. A last single byte is used alone.
  if (bound > 256 && used_ < size_) v = v << 8 | data_[used_++];
  return v % bound;
}
