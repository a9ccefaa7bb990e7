// The package tests share one engine heap of 64 MB that never grows, so that an allocation sized
// from a lying directory fails instead of succeeding; tests turn the moving switch on themselves.
#include "foundation/tests/heap_environment.h"

namespace {
::testing::Environment* const kHeap =
    TestHeapEnvironment::Register(64 << 20, {.limit = 0, .minRegionSize = 0, .enabled = 0}, 0);
}  // namespace
