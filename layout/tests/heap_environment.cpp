// The layout tests share one engine heap that moves every unlocked block on each allocation, so
// that a box address kept across an allocation is caught by the address sanitizer.
#include "foundation/tests/heap_environment.h"

namespace {
::testing::Environment* const kHeap =
    TestHeapEnvironment::Register(32 << 20, {.limit = 0, .minRegionSize = 0, .enabled = 0}, 1);
}  // namespace
