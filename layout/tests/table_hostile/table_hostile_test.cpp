// Tables too large for the moving heap of the box tree's suites: a hundred thousand rows lay out,
// and a grid whose cell array cannot be addressed in the heap's 32-bit block sizes fails the build
// (the layout driver's out of memory) with nothing left allocated. This program runs on a larger
// heap without the switch that moves every block at each allocation, which would make a walk over
// a hundred thousand rows quadratic.
#include <gtest/gtest.h>

#include "foundation/tests/heap_environment.h"
#include "layout/tests/table_fixture.h"

namespace {

::testing::Environment* const kHeap =
    TestHeapEnvironment::Register(256 << 20, {.limit = 0, .minRegionSize = 0, .enabled = 0}, 0);

class table_hostile : public TableTest {};

TEST_F(table_hostile, AHundredThousandRowsLayOut) {
  const ArenaHandle table = Table();
  const ArenaHandle g = Group(table);
  std::vector<ArenaHandle> first;
  for (int32_t r = 0; r < 100000; ++r) {
    const auto cells = Cells(g, {{.minimum = 1, .preferred = 3, .height = 2}});
    if (r == 0) first = cells;
  }
  ASSERT_EQ(Layout(table), 1);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_GRID_HEIGHT), 200000);
  EXPECT_EQ(Rect(first[0]), "0 0 3 2");
}

TEST_F(table_hostile, ACellArrayBeyondTheHeapsBlockSizeFailsTheBuild) {
  // A colspan of a thousand million clamps to 1000 columns, and the cell after it starts column
  // 1001; with a hundred thousand rows the array would take 10^8 slots.
  const ArenaHandle table = Table();
  const ArenaHandle g = Group(table);
  Cells(g, {{.preferred = 1, .colspan = 1000000000}, {.preferred = 1}});
  for (int32_t r = 1; r < 100000; ++r) Cells(g, {{.preferred = 1}});
  EXPECT_EQ(Build(table), 0);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_GRID), 0);
}

}  // namespace
