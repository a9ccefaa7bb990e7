// Every networking test runs on a real engine heap with the switch that moves each unlocked block on
// every allocation, so that an address kept unpinned across an allocation is caught; the port's file
// table is ready for the uploads.
#include "foundation/port/port_file.h"
#include "foundation/tests/heap_environment.h"

namespace {

class FileTableEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Port_InitFileTable(); }
};

const auto* const REGISTERED =
    TestHeapEnvironment::Register(16 << 20, {.limit = 512 << 20, .minRegionSize = 1 << 20, .enabled = 1}, 1);
const auto* const FILES = ::testing::AddGlobalTestEnvironment(new FileTableEnvironment);

}  // namespace
