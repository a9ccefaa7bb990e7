// Seeded random operations on the heap against a shadow model of every live block.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "foundation/heap/heap_region.h"
#include "foundation/heap/mem.h"
#include "foundation/tests/mem_test_support.h"

namespace {

struct Shadow {
  MemHandle handle = nullptr;  // movable block, or
  void* fixed = nullptr;       // fixed block
  int32_t size = 0;
  uint32_t seed = 0;
  int32_t locks = 0;
  void* lockedAt = nullptr;
  void* Address() const { return handle != nullptr ? handle->block : fixed; }
};

class MemStress : public HeapTest {
 protected:
  void SetUp() override {
    StartHeap(3 * kMB);
    SetPolicy(32 * kMB, kMB, 1);
    Mem_SetDebugMoveAll(1);
  }

  int32_t PickSize() {
    static const int32_t kEdges[] = {0, 1, 8, 9, 24, 25, 2039, 2040, 2041, 2328, 2329, 3264, 3265, 4096, 4097, 4672, 4673};
    int32_t r = static_cast<int32_t>(rng_() % 1000);
    if (r < 40) return kEdges[rng_() % (sizeof(kEdges) / sizeof(kEdges[0]))];
    if (r < 640) return static_cast<int32_t>(rng_() % 257);
    if (r < 920) return 257 + static_cast<int32_t>(rng_() % (2040 - 257));
    if (r < 992) return 2041 + static_cast<int32_t>(rng_() % (24 * 1024));
    if (r < 998) return 24 * 1024 + static_cast<int32_t>(rng_() % (200 * 1024));
    return 600 * 1024 + static_cast<int32_t>(rng_() % (2 * kMB));  // beyond the primary's room
  }

  void Fill(Shadow& s) {
    s.seed = static_cast<uint32_t>(rng_());
    FillPattern(s.Address(), s.size, s.seed);
  }

  ::testing::AssertionResult Intact(const Shadow& s) {
    if (s.locks > 0 && s.handle != nullptr && s.handle->block != s.lockedAt)
      return ::testing::AssertionFailure() << "a locked block moved";
    if (s.handle != nullptr && Mem_GetHandleSize(s.handle) < s.size)
      return ::testing::AssertionFailure() << "usable size below the size asked for";
    if (!HasPattern(s.Address(), s.size, s.seed)) return ::testing::AssertionFailure() << "contents changed";
    return ::testing::AssertionSuccess();
  }

  void Release(size_t i) {
    Shadow& s = live_[i];
    ASSERT_TRUE(Intact(s));
    if (s.handle != nullptr)
      Mem_FreeHandle(s.handle);  // whatever its lock count
    else
      Mem_Free(s.fixed);
    live_[i] = live_.back();
    live_.pop_back();
  }

  void Step() {
    const int32_t op = static_cast<int32_t>(rng_() % 100);
    const bool crowded = live_.size() > 56;
    if (live_.empty() || (!crowded && op < 30)) {
      Shadow s;
      s.size = PickSize();
      const bool fixed = rng_() % 4 == 0;
      if (fixed) {
        s.fixed = Mem_Alloc(s.size);
        if (s.fixed == nullptr) return;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s.fixed) % 8, 0u);
      } else {
        s.handle = rng_() % 2 ? Mem_NewHandle(s.size) : Mem_NewHandleZeroed(s.size);
        if (s.handle == nullptr) return;
      }
      Fill(s);
      // Big movable blocks are mostly pinned at once, which keeps the shaking cheap.
      if (s.handle != nullptr && s.size > 200 * 1024 && rng_() % 5 != 0) {
        s.lockedAt = Mem_Lock(s.handle);
        s.locks = 1;
      }
      live_.push_back(s);
      return;
    }
    size_t i = rng_() % live_.size();
    Shadow& s = live_[i];
    ASSERT_TRUE(Intact(s));
    if (op < 55 || crowded) {
      Release(i);
    } else if (op < 70) {
      const int32_t size = PickSize();
      const int32_t keep = s.size < size ? s.size : size;
      void* before = s.Address();
      if (s.handle != nullptr) {
        if (Mem_ResizeHandle(s.handle, size)) {
          if (s.locks > 0) {
            ASSERT_EQ(s.handle->block, before) << "a locked block moved on resize";
          }
          ASSERT_TRUE(HasPattern(s.handle->block, keep, s.seed));
          s.size = size;
          Fill(s);
        } else {
          ASSERT_TRUE(Intact(s));
        }
      } else {
        void* n = Mem_Realloc(s.fixed, size);
        if (n != nullptr) {
          ASSERT_TRUE(HasPattern(n, keep, s.seed));
          s.fixed = n;
          s.size = size;
          Fill(s);
        } else {
          ASSERT_TRUE(Intact(s));
        }
      }
    } else if (op < 82) {
      if (s.handle != nullptr && s.locks < 3) {
        void* a = Mem_Lock(s.handle);
        if (s.locks > 0) {
          ASSERT_EQ(a, s.lockedAt);
        }
        s.lockedAt = a;
        ++s.locks;
      }
    } else if (op < 96) {
      if (s.handle != nullptr && s.locks > 0) {
        Mem_Unlock(s.handle);
        --s.locks;
      }
    } else if (op < 98) {
      for (const Shadow& t : live_) ASSERT_TRUE(Intact(t));
    } else {
      Mem_Compact();
    }
  }

  // The master pages that lie outside the primary region.
  static int32_t MasterPagesAway() {
    int32_t away = 0;
    for (MemMasterPage* mp = g_mem.primary.masterHead; mp != nullptr; mp = Mem_NextMasterPage(mp))
      away += Mem_RegionOf(mp) != &g_mem.primary ? 1 : 0;
    return away;
  }

  // Pressure: every free run of the primary taken by movable blocks, then more handles than the
  // permanent master pages hold, so that master pages must be made, which a grown region holds
  // while the primary's blocks stay where they are; afterwards those master pages are released
  // again with their last slots. The shaking is paused meanwhile: it would copy the large blocks at
  // each of the burst's allocations.
  void Burst() {
    Mem_SetDebugMoveAll(0);
    std::vector<Shadow> fillers;
    for (int32_t largest = 1; fillers.size() < 32;) {
      Mem_GetFreeStats(nullptr, &largest);
      if (largest == 0) break;
      Shadow f;
      f.size = largest * 4096;
      f.handle = Mem_NewHandle(f.size);
      ASSERT_NE(f.handle, nullptr);
      Fill(f);
      fillers.push_back(f);
    }
    std::vector<HeapRegion*> fillerRegions;
    for (const Shadow& f : fillers) fillerRegions.push_back(Mem_RegionOfBlock(f.handle->block));
    std::vector<MemHandle> burst;
    for (int32_t i = 0; i < MEM_PERMANENT_MASTER_PAGES * MEM_MASTER_SLOTS_PER_PAGE; ++i) {
      MemHandle h = Mem_NewHandle(1 + static_cast<int32_t>(rng_() % 32));
      ASSERT_NE(h, nullptr);
      *static_cast<uint8_t*>(Mem_Lock(h)) = static_cast<uint8_t>(i);
      burst.push_back(h);
    }
    const char* reason = nullptr;
    ASSERT_EQ(Mem_CheckHeap(&reason), 1) << reason;
    const int32_t away = MasterPagesAway();
    EXPECT_GE(away, 1);
    masterPagesAway_ += away;
    for (size_t i = 0; i < fillers.size(); ++i) EXPECT_EQ(Mem_RegionOfBlock(fillers[i].handle->block), fillerRegions[i]);
    for (size_t i = 0; i < burst.size(); ++i) {
      ASSERT_EQ(*static_cast<uint8_t*>(burst[i]->block), static_cast<uint8_t>(i));
      Mem_Unlock(burst[i]);
      Mem_FreeHandle(burst[i]);
    }
    EXPECT_EQ(MasterPagesAway(), 0);
    Mem_Compact();
    ASSERT_EQ(Mem_CheckHeap(&reason), 1) << reason;
    for (Shadow& f : fillers) {
      ASSERT_TRUE(Intact(f));
      Mem_FreeHandle(f.handle);
    }
    for (const Shadow& t : live_) ASSERT_TRUE(Intact(t));
    Mem_SetDebugMoveAll(1);
  }

  std::mt19937 rng_{20260515u};
  int32_t masterPagesAway_ = 0;
  std::vector<Shadow> live_;
};

TEST_F(MemStress, RandomOperationsAgainstAShadowModel) {
  constexpr int kOperations = 100000;
  int32_t peakTotal = 0;
  for (int n = 0; n < kOperations; ++n) {
    if (n % 20000 == 10000) {
      ASSERT_NO_FATAL_FAILURE(Burst()) << "operation " << n;
    }
    ASSERT_NO_FATAL_FAILURE(Step()) << "operation " << n;
    const char* reason = nullptr;
    ASSERT_EQ(Mem_CheckHeap(&reason), 1) << "operation " << n << ": " << reason;
    if (Mem_GetHeapTotal() > peakTotal) peakTotal = Mem_GetHeapTotal();
  }
  for (const Shadow& s : live_) ASSERT_TRUE(Intact(s));
  // The run went beyond the primary region and came back within the limit.
  EXPECT_GT(g_sysOps.allocs, 0);
  EXPECT_GT(g_sysOps.frees, 0);
  EXPECT_GT(peakTotal, primarySize_);
  EXPECT_GT(masterPagesAway_, 0);  // the bursts' master pages lay in grown regions
  EXPECT_LE(peakTotal, 32 * kMB);
  // Stopping the runtime with blocks still live gives every extra region back (checked on tear-down).
}

}  // namespace
