// A heap for the container and text tests: a primary region of its own, with the heap moving every
// unlocked block at each allocation, so that an address kept unpinned across an allocation goes
// stale at once and the address sanitizer reports it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/heap/mem.h"
#include "platform/os_memory.h"

class MovingHeapTest : public ::testing::Test {
 protected:
  static constexpr int32_t kPrimarySize = 4 * 1024 * 1024;

  void SetUp() override {
    base_ = Os_SysAlloc(kPrimarySize);
    ASSERT_NE(base_, nullptr);
    ASSERT_EQ(Mem_StartRuntime(base_, kPrimarySize), 1);
    Mem_SetDebugMoveAll(1);
  }

  void TearDown() override {
    const char* reason = nullptr;
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
    Mem_SetDebugMoveAll(0);
    Mem_StopRuntime();
    Os_SysFree(base_);
  }

  void* base_ = nullptr;
};

// The text of a NUL-terminated string handle.
inline std::string HandleText(MemHandle handle) { return std::string(static_cast<const char*>(handle->block)); }
