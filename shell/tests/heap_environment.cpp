// The shell tests run on a real engine heap, as the player does.
#include "foundation/tests/heap_environment.h"

namespace {
const auto* const REGISTERED =
    TestHeapEnvironment::Register(16 << 20, {.limit = 256 << 20, .minRegionSize = 1 << 20, .enabled = 1}, 1);
}  // namespace
