// Every script host test runs on a real engine heap with the switch that moves each unlocked block
// on every allocation, so that an address kept unpinned across an allocation is caught.
#include "foundation/tests/heap_environment.h"

namespace {
const auto* const REGISTERED =
    TestHeapEnvironment::Register(16 << 20, {.limit = 256 << 20, .minRegionSize = 1 << 20, .enabled = 1}, 1);
}  // namespace
