// A heap for arena and tree tests: a primary region of its own, with the heap moving every unlocked
// block at each allocation, so that any address kept across an allocation without a pin goes stale
// at once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/tests/mem_test_support.h"

// 1 when the heap's bookkeeping is sound; otherwise the first fault is reported as a test failure.
inline int32_t HeapIsSound() {
  const char* reason = nullptr;
  int32_t sound = Mem_CheckHeap(&reason);
  if (!sound) ADD_FAILURE() << "heap unsound: " << (reason ? reason : "?");
  return sound;
}

class ArenaHeapTest : public HeapTest {
 protected:
  void SetUp() override {
    StartHeap(2 * kMB);
    Mem_SetDebugMoveAll(1);
  }

  // Allocates and frees a few movable blocks, so that the moving heap moves every unlocked page.
  static void ShakeHeap() {
    std::vector<MemHandle> handles;
    for (int i = 0; i < 4; i++) handles.push_back(Mem_NewHandle(5000));
    for (MemHandle h : handles) {
      if (h) Mem_FreeHandle(h);
    }
  }
};
