// brwstep: builds a browser instance linked as the programs link it, steps it until it is idle,
// passes one host notice through the request queue and tears it down. It shows that the engine's top
// object links and runs in a program of its own, without the player around it.
//
// Usage: brwstep            prints the step count, the last delay and the notice's code
#include <cstdio>
#include <memory>

#include "browser/browser.h"
#include "foundation/heap/mem.h"
#include "platform/os_memory.h"

namespace {
void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
void SysFree(void* address) { Os_SysFree(address); }
}  // namespace

int main() {
  const int32_t size = 3 << 20;
  void* primary = Os_SysAlloc(static_cast<size_t>(size));
  if (primary == nullptr || !Mem_StartRuntime(primary, size)) {
    std::fprintf(stderr, "brwstep: no engine heap\n");
    return 1;
  }
  static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  Mem_SetSysOps(&ops);
  MemGrowthPolicy policy = {.limit = 33554432, .minRegionSize = 1048576, .enabled = 1};
  Mem_SetGrowthPolicy(&policy);
  int status = 0;
  {
    auto browser = std::make_unique<BrowserInstance>();
    if (!Brw_Init(browser.get())) {
      std::fprintf(stderr, "brwstep: the browser instance could not be built\n");
      status = 1;
    } else {
      int32_t steps = 0;
      int32_t delay = 0;
      while (steps < 100 && (delay = Brw_Step(browser.get())) != BRW_IDLE) ++steps;
      Brw_PostNotify(browser.get(), 0, nullptr, NOTIFY_LIMIT_REACHED, "frames", 64);
      HostRequest* notice = Brw_TakeRequest(browser.get(), 0);
      std::printf("steps %d, delay %d, notice kind %d code %ld\n", steps + 1, delay,
                  notice != nullptr ? notice->kind : -1, notice != nullptr ? static_cast<long>(notice->notify.code) : -1L);
      if (notice != nullptr) Brw_CompleteRequest(browser.get(), notice, nullptr);
      Brw_Destroy(browser.get());
    }
  }
  const char* reason = nullptr;
  if (!Mem_CheckHeap(&reason)) {
    std::fprintf(stderr, "brwstep: heap check failed: %s\n", reason != nullptr ? reason : "");
    status = 1;
  }
  Mem_StopRuntime();
  Os_SysFree(primary);
  return status;
}
