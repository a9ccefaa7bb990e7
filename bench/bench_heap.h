// The engine heap of a benchmark program: a primary region from system memory, extra regions from
// system memory when growth is asked for, and the heap stopped again at the end of main.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/heap/mem.h"
#include "platform/os_memory.h"

class BenchHeap {
 public:
  // growBy > 0: the heap may grow by regions of at least that many bytes.
  explicit BenchHeap(int32_t primarySize, int32_t growBy = 0) {
    primary_ = Os_SysAlloc(static_cast<size_t>(primarySize));
    started_ = primary_ != nullptr && Mem_StartRuntime(primary_, primarySize) == 1;
    if (!started_) return;
    static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
    Mem_SetSysOps(&ops);
    if (growBy > 0) {
      const MemGrowthPolicy policy = {.limit = 0, .minRegionSize = growBy, .enabled = 1};
      Mem_SetGrowthPolicy(&policy);
    }
  }
  ~BenchHeap() {
    if (started_) Mem_StopRuntime();
    Os_SysFree(primary_);
  }
  BenchHeap(const BenchHeap&) = delete;
  BenchHeap& operator=(const BenchHeap&) = delete;

  bool started() const { return started_; }

 private:
  static void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
  static void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
  static void SysFree(void* address) { Os_SysFree(address); }

  void* primary_ = nullptr;
  bool started_ = false;
};
