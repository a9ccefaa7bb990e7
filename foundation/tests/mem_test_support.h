// Shared set-up of the heap tests: a primary region from system memory and counting system
// operations for extra regions.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/heap/mem.h"
#include "platform/os_memory.h"

struct SysOpCounts {
  int allocs = 0;
  int frees = 0;
  int refuse = 0;  // when set, alloc fails (the system has no room)
};
inline SysOpCounts g_sysOps;

inline void* TestSysAlloc(int32_t size) {
  if (g_sysOps.refuse) return nullptr;
  ++g_sysOps.allocs;
  return Os_SysAlloc(static_cast<size_t>(size));
}
inline void* TestSysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
inline void TestSysFree(void* address) {
  ++g_sysOps.frees;
  Os_SysFree(address);
}
inline const MemSysOps kTestSysOps = {.alloc = TestSysAlloc, .realloc = TestSysRealloc, .free = TestSysFree};

inline constexpr int32_t kMB = 1 << 20;

// A heap over a primary block of the given size; the invariant checker runs after every test.
class HeapTest : public ::testing::Test {
 protected:
  void StartHeap(int32_t size) {
    primarySize_ = size;
    primary_ = Os_SysAlloc(static_cast<size_t>(size));
    ASSERT_NE(primary_, nullptr);
    ASSERT_EQ(Mem_StartRuntime(primary_, size), 1);
    g_sysOps = SysOpCounts{};
    Mem_SetSysOps(&kTestSysOps);
  }
  void SetPolicy(int32_t limit, int32_t minRegion, int32_t enabled) {
    MemGrowthPolicy p = {.limit = limit, .minRegionSize = minRegion, .enabled = enabled};
    Mem_SetGrowthPolicy(&p);
  }
  void ExpectSound() {
    const char* reason = nullptr;
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << reason;
  }
  void TearDown() override {
    if (primary_ == nullptr) return;
    ExpectSound();
    Mem_SetDebugMoveAll(0);
    Mem_StopRuntime();
    EXPECT_EQ(Mem_GetHeapTotal(), 0);
    EXPECT_EQ(g_sysOps.allocs, g_sysOps.frees);
    Os_SysFree(primary_);
    primary_ = nullptr;
  }
  void* primary_ = nullptr;
  int32_t primarySize_ = 0;
};

// Fills a block with a pattern derived from a seed, and checks it. The pattern repeats every 256
// bytes, so both work on whole 256-byte pieces.
struct PatternPiece {
  uint8_t bytes[256];
  explicit PatternPiece(uint32_t seed) {
    for (uint32_t i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(seed * 131u + i * 7u);
  }
};
inline void FillPattern(void* p, int32_t n, uint32_t seed) {
  PatternPiece piece(seed);
  auto* b = static_cast<uint8_t*>(p);
  for (int32_t i = 0; i < n; i += 256) memcpy(b + i, piece.bytes, static_cast<size_t>(n - i < 256 ? n - i : 256));
}
inline bool HasPattern(const void* p, int32_t n, uint32_t seed) {
  PatternPiece piece(seed);
  auto* b = static_cast<const uint8_t*>(p);
  for (int32_t i = 0; i < n; i += 256)
    if (memcmp(b + i, piece.bytes, static_cast<size_t>(n - i < 256 ? n - i : 256)) != 0) return false;
  return true;
}
