// A whole-program engine heap for test programs: a primary region from system memory, extra regions
// from system memory under the given growth policy, optionally the switch that moves every unlocked
// block on each allocation, and the invariant checker when the program ends.
#pragma once

#include <gtest/gtest.h>

#include "foundation/heap/mem.h"
#include "platform/os_memory.h"

class TestHeapEnvironment : public ::testing::Environment {
 public:
  TestHeapEnvironment(int32_t primarySize, MemGrowthPolicy policy, int32_t moveAll)
      : primarySize_(primarySize), policy_(policy), moveAll_(moveAll) {}

  void SetUp() override {
    static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
    primary_ = Os_SysAlloc(static_cast<size_t>(primarySize_));
    ASSERT_NE(primary_, nullptr);
    ASSERT_EQ(Mem_StartRuntime(primary_, primarySize_), 1);
    Mem_SetSysOps(&ops);
    Mem_SetPageRelease(SysRelease);
    Mem_SetGrowthPolicy(&policy_);
    Mem_SetDebugMoveAll(moveAll_);
  }

  void TearDown() override {
    const char* reason = nullptr;
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
    Mem_SetDebugMoveAll(0);
    Mem_StopRuntime();
    Os_SysFree(primary_);
  }

  // Registers the heap for the whole test program.
  static ::testing::Environment* Register(int32_t primarySize, MemGrowthPolicy policy, int32_t moveAll) {
    return ::testing::AddGlobalTestEnvironment(new TestHeapEnvironment(primarySize, policy, moveAll));
  }

 private:
  static void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
  static void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
  static void SysFree(void* address) { Os_SysFree(address); }
  // Free pages given back as the player gives them, so that every test runs over pages that read as
  // zero once the heap frees them.
  static void SysRelease(void* address, int32_t size) { Os_SysReleasePages(address, static_cast<size_t>(size)); }

  int32_t primarySize_;
  MemGrowthPolicy policy_;
  int32_t moveAll_;
  void* primary_ = nullptr;
};
