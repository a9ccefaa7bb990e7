// The table grid: counting and filling with spans, group order and column elements, cell and
// caption measurement with its cache, the table widths, hostile spans and failing allocations.
#include <gtest/gtest.h>

#include "layout/tests/table_fixture.h"

namespace {

// Checks the table grid by assembling small tables with the fixture's helpers and running the
// build pass on them; only the distribution test works on bare column records instead. Results are
// read from the locked grid view or from the fields the build leaves on the table and cell boxes.
// The fixture holds a single view and grid handle, so one grid is locked at a time and must be
// unlocked before the next is. Content widths come from the fixture's map through the fake
// measurement. Three tests go on to the column pass and then the row pass, which need a built
// grid.
class table_grid : public TableTest {
 protected:
  // "rows columns" and the origin slots as "r,c:rowspan x colspan" in row order.
  std::string Shape(ArenaHandle table) {
    TableGridView* v = Lock(table);
    std::string out = std::to_string(v->grid->rowCount) + " " + std::to_string(v->grid->columnCount);
    for (int32_t r = 0; r < v->grid->rowCount; ++r) {
      for (int32_t c = 0; c < v->grid->columnCount; ++c) {
        const GridCell* s = Tbl_Slot(v, r, c);
        // Slots that a span merely covers are skipped, so a cell spanning three rows appears once,
        // at its top left corner, as 3x1.
        if (s->flags & GRID_CELL_ORIGIN) {
          out += " " + std::to_string(r) + "," + std::to_string(c) + ":" + std::to_string(s->rowSpan) + "x" +
                 std::to_string(s->columnSpan);
        }
      }
    }
    Unlock();
    return out;
  }
};

TEST_F(table_grid, ATableWithoutRowsTakesItsWidthsFromItsCaptions) {
  const ArenaHandle table = Table({.hspacing = 2});
  // The fixture answers the caption's measurement with 50 as minimum and 80 as preferred width.
  // Without columns, these become the table's own minimum and maximum.
  Caption(table, 50, 80, 10);
  ASSERT_EQ(Build(table), 1);
  TableGridView* v = Lock(table);
  EXPECT_EQ(v->grid->rowCount, 0);
  EXPECT_EQ(v->grid->columnCount, 0);
  EXPECT_EQ(v->grid->captionCount, 1);
  EXPECT_EQ(v->grid->minimum, 50);  // not the empty grid's 2 of spacing
  EXPECT_EQ(v->grid->maximum, 80);
  Unlock();
}

TEST_F(table_grid, SpansAreClippedToTheRowAndTheGroup) {
  struct Case {
    const char* name;
    // The builder receives the fixture and the table as arguments because the table is created
    // only later, in the loop, afresh for each case.
    std::function<void(table_grid*, ArenaHandle)> build;
    const char* shape;
  };
  const Case cases[] = {
      {"colspan 0 covers the rest of the row but occupies one column",
       [](table_grid* t, ArenaHandle table) {
         const ArenaHandle g = t->Group(table);
         t->Cells(g, {{}, {}, {}, {}, {}});
         // The third cell starts at column 2 of 5, so its span becomes 5 - 2 = 3. The fourth cell
         // still starts at column 3, inside the covered area, because the third occupied only its
         // own column.
         t->Cells(g, {{}, {}, {.colspan = 0}, {}});
       },
       "2 5 0,0:1x1 0,1:1x1 0,2:1x1 0,3:1x1 0,4:1x1 1,0:1x1 1,1:1x1 1,2:1x3 1,3:1x1"},
      {"a first-row colspan 3 over one-cell rows gives one column",
       [](table_grid* t, ArenaHandle table) {
         // No cell starts in the second or third column that this span asks for, so the expected
         // grid has one column and the span shrinks to 1.
         const ArenaHandle g = t->Group(table);
         t->Cells(g, {{.colspan = 3}});
         t->Cells(g, {{}});
       },
       "2 1 0,0:1x1 1,0:1x1"},
      {"rowspan 0 spans to the end of its group",
       [](table_grid* t, ArenaHandle table) {
         const ArenaHandle g = t->Group(table);
         // The span resolves to the group's 3 rows and holds column 0 throughout, which pushes the
         // single cells of the later rows to column 1.
         t->Cells(g, {{.rowspan = 0}, {}});
         t->Cells(g, {{}});
         t->Cells(g, {{}});
       },
       "3 2 0,0:3x1 0,1:1x1 1,1:1x1 2,1:1x1"},
      {"a row span ends with its group; the next group starts free",
       [](table_grid* t, ArenaHandle table) {
         const ArenaHandle a = t->Group(table);
         t->Cells(a, {{.rowspan = 5}, {}});
         t->Cells(a, {{}});
         const ArenaHandle b = t->Group(table);
         // While counting, the span of 5 still holds column 0 in row 2, so these two cells count
         // as columns 1 and 2 and the grid gets 3 columns. The fill cuts the span to its group's 2
         // rows, and the cells land in columns 0 and 1.
         t->Cells(b, {{}, {}});
       },
       // The count lets the span shift the next group's cells, the fill clips it: column 2 stays empty.
       "3 3 0,0:2x1 0,1:1x1 1,1:1x1 2,0:1x1 2,1:1x1"},
  };
  for (const Case& c : cases) {
    const ArenaHandle table = Table();
    c.build(this, table);
    ASSERT_EQ(Build(table), 1) << c.name;
    EXPECT_EQ(Shape(table), c.shape) << c.name;
  }
}

TEST_F(table_grid, HeaderGroupsComeFirstAndFooterGroupsLast) {
  const ArenaHandle table = Table();
  // The groups are inserted as footer, body, header, body, so row indexes that followed insertion
  // order would fail. Two bodies are needed to show that they keep their order between themselves.
  const ArenaHandle footer = Group(table, ROW_GROUP_FOOTER);
  const ArenaHandle body1 = Group(table);
  const ArenaHandle header = Group(table, ROW_GROUP_HEADER);
  const ArenaHandle body2 = Group(table);
  const ArenaHandle f = Cells(footer, {{}})[0], b1 = Cells(body1, {{}})[0], h = Cells(header, {{}})[0],
                    b2 = Cells(body2, {{}})[0];
  ASSERT_EQ(Build(table), 1);
  EXPECT_EQ(Box_GetField(&ctx_, h, CELL_FIELD_ROW_INDEX), 0);
  EXPECT_EQ(Box_GetField(&ctx_, b1, CELL_FIELD_ROW_INDEX), 1);
  EXPECT_EQ(Box_GetField(&ctx_, b2, CELL_FIELD_ROW_INDEX), 2);
  EXPECT_EQ(Box_GetField(&ctx_, f, CELL_FIELD_ROW_INDEX), 3);
}

TEST_F(table_grid, ColumnElementsBeyondTheColumnsAreIgnored) {
  const ArenaHandle table = Table();
  // The second value is the number of columns and the last one the width: two columns of 40, then
  // three of 70. With only three cells across, just the first of the 70s finds a column.
  ColumnRecord wide{{0, 2, 0, 0, 40}};
  ColumnRecord wider{{0, 3, 0, 0, 70}};
  Box_InsertColumnGroup(&ctx_, table, 0, &wide, 0);
  Box_InsertColumnGroup(&ctx_, table, 0, &wider, 0);
  Cells(Group(table), {{.preferred = 5}, {.preferred = 5}, {.preferred = 5}});
  ASSERT_EQ(Build(table), 1);
  TableGridView* v = Lock(table);
  ASSERT_EQ(v->grid->columnCount, 3);
  EXPECT_EQ(v->columns[0].maximum, 40);
  EXPECT_EQ(v->columns[1].maximum, 40);
  EXPECT_EQ(v->columns[2].maximum, 70);
  // A width from a column element takes the column out of the automatic ones.
  EXPECT_EQ(v->columns[2].automatic, 0);
  EXPECT_NE(v->columns[0].columnGroup, v->columns[2].columnGroup);
  Unlock();
}

TEST_F(table_grid, CellMeasurementAdjustments) {
  struct Case {
    const char* name;
    CellSpec cell;
    // A fixed width of -1 means that no pixel width is given; percentages are in thousandths, so
    // 30000 is 30 %.
    int32_t minimum, preferred, fixed, percent, weight;
  };
  const Case cases[] = {
      {"plain", {.minimum = 10, .preferred = 50}, 10, 50, -1, 0, 1},
      {"nowrap without a width: the minimum is the preferred width",
       {.minimum = 10, .preferred = 50, .flags = CELL_NO_WRAP}, 50, 50, -1, 0, 1},
      {"nowrap with a pixel width raises both to it",
       {.minimum = 10, .preferred = 50, .flags = CELL_NO_WRAP | CELL_WIDTH_PIXELS, .width = 80}, 80, 80, 80, 0, 1},
      {"a percentage width takes the cell out of the automatic weight",
       {.minimum = 10, .preferred = 50, .flags = CELL_WIDTH_PERCENT, .width = 30000}, 10, 50, -1, 30000, 0},
  };
  for (const Case& c : cases) {
    const ArenaHandle table = Table();
    const ArenaHandle cell = Cells(Group(table), {c.cell})[0];
    ASSERT_EQ(Build(table), 1) << c.name;
    TableGridView* v = Lock(table);
    const GridCell* s = Tbl_Slot(v, 0, 0);
    EXPECT_EQ(s->minimum, c.minimum) << c.name;
    EXPECT_EQ(s->preferred, c.preferred) << c.name;
    // The measured preferred width is kept unadjusted beside the adjusted one: it stays 50 even
    // where the pixel width of 80 raised the other.
    EXPECT_EQ(s->contentPreferred, 50) << c.name;
    EXPECT_EQ(s->fixedWidth, c.fixed) << c.name;
    EXPECT_EQ(s->percentWidth, c.percent) << c.name;
    EXPECT_EQ(s->autoWeight, c.weight) << c.name;
    Unlock();
    // The cell box carries the minimum after adjustment: 50 for the nowrap cell without a width,
    // although 10 was measured.
    EXPECT_EQ(Box_GetField(&ctx_, cell, CELL_FIELD_MINIMUM_COPY), c.minimum) << c.name;
  }
}

TEST_F(table_grid, AWideCaptionRaisesTheColumnMinimumsByTheirMaximums) {
  const ArenaHandle table = Table();
  Cells(Group(table), {{.minimum = 10, .preferred = 100}, {.minimum = 10, .preferred = 300}});
  // The column minimums add up to 20, which leaves 221 - 20 = 201 to hand out. The caption's
  // preferred width is below the columns' 400, so the table's maximum does not change.
  Caption(table, 221, 221, 10);
  ASSERT_EQ(Build(table), 1);
  TableGridView* v = Lock(table);
  // 201 more pixels: 100 x 201 / 400 = 50 for the first column, the rest (151) for the last.
  EXPECT_EQ(v->columns[0].minimum, 60);
  EXPECT_EQ(v->columns[1].minimum, 161);
  EXPECT_EQ(v->grid->minimum, 221);
  EXPECT_EQ(v->grid->maximum, 400);
  Unlock();
}

TEST_F(table_grid, DistributionGivesTheLastColumnTheRest) {
  GridColumn columns[3]{};
  columns[0].maximum = columns[1].maximum = 100;
  columns[2].maximum = 101;
  // The weights are the columns' maximums, the member pointer selects the field that receives the
  // shares, and the last argument is the total weight. 100 x 31 / 301 truncates to 10 twice,
  // leaving 31 - 20 = 11.
  Tbl_DistributeToColumns(columns, 3, 31, &GridColumn::minimum, 301);
  EXPECT_EQ(columns[0].minimum, 10);
  EXPECT_EQ(columns[1].minimum, 10);
  EXPECT_EQ(columns[2].minimum, 11);
  // Without weights the first get equal shares.
  GridColumn plain[3]{};
  // A total weight of 0 cannot be a divisor: 31 / 3 = 10 goes to each of the first two columns and
  // 11 to the last.
  Tbl_DistributeToColumns(plain, 3, 31, &GridColumn::minimum, 0);
  EXPECT_EQ(plain[0].minimum + plain[1].minimum + plain[2].minimum, 31);
  EXPECT_EQ(plain[2].minimum, 11);
  // Products that leave 32 bits are formed in 64.
  GridColumn big[2]{};
  big[0].maximum = big[1].maximum = 2000000000;
  // The total passed is one column's weight, not the sum of both. The product is 4000000000000000,
  // and divided by 2000000000 it gives the first column all 2000000, so the rest is 0.
  Tbl_DistributeToColumns(big, 2, 2000000, &GridColumn::minimum, 2000000000);
  EXPECT_EQ(big[0].minimum, 2000000);
  EXPECT_EQ(big[1].minimum, 0);
}

TEST_F(table_grid, ASecondMeasurementOfAKeptCellReturnsTheStoredWidths) {
  const ArenaHandle table = Table();
  const ArenaHandle cell = Cells(Group(table), {{.minimum = 10, .preferred = 50}})[0];
  As<WrapperBox>(First(cell))->role |= MEASURE_KEEP;
  ASSERT_EQ(Build(table), 1);
  // The fake's call count runs on across builds, and the table has one line container, so each
  // build that really measures adds exactly one.
  EXPECT_EQ(Fake().Count("Line_MeasureIntrinsic"), 1);
  EXPECT_TRUE(As<WrapperBox>(First(cell))->role & MEASURE_CACHED);
  ASSERT_EQ(Build(table), 1);
  EXPECT_EQ(Fake().Count("Line_MeasureIntrinsic"), 1);  // not walked again
  TableGridView* v = Lock(table);
  EXPECT_EQ(Tbl_Slot(v, 0, 0)->preferred, 50);
  Unlock();
  // The context's remeasure flag drops the cache.
  ctx_.flags |= LAYOUT_NO_WRAPPER_REUSE;
  ASSERT_EQ(Build(table), 1);
  EXPECT_EQ(Fake().Count("Line_MeasureIntrinsic"), 2);
}

TEST_F(table_grid, AFailedMeasurementFreesTheGrid) {
  const ArenaHandle table = Table();
  Cells(Group(table), {{.preferred = 5}});
  Box_InsertCell(&ctx_, Row(Group(table)), 0, 0);  // no content wrapper
  EXPECT_EQ(Build(table), 0);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_GRID), 0);
  // This table's boxes are complete, so the failure comes from the measurement itself. The
  // replacement stays in force until the fixture's next set-up installs its own function again.
  Fake().intrinsic = [](LayoutContext*, ArenaHandle, int32_t*) { return 0; };
  const ArenaHandle other = Table();
  Cells(Group(other), {{.preferred = 5}});
  EXPECT_EQ(Build(other), 0);
  EXPECT_EQ(Box_GetField(&ctx_, other, TABLE_FIELD_GRID), 0);
}

TEST_F(table_grid, HostileSpansAreClamped) {
  // A colspan of a thousand million makes a thousand columns, not a thousand million.
  const ArenaHandle table = Table();
  const ArenaHandle g = Group(table);
  // The second cell matters: it starts right after the clamped span, which makes the spanned
  // columns count and adds one more. A trailing span alone would be clipped, as in the first-row
  // case above.
  Cells(g, {{.preferred = 5, .colspan = 1000000000}, {.preferred = 5}});
  Cells(g, {{.preferred = 5, .rowspan = 2000000000}});
  ASSERT_EQ(Build(table), 1);
  TableGridView* v = Lock(table);
  EXPECT_EQ(v->grid->columnCount, TABLE_MAX_COLUMN_SPAN + 1);
  EXPECT_EQ(Tbl_Slot(v, 0, 0)->columnSpan, TABLE_MAX_COLUMN_SPAN);
  EXPECT_EQ(Tbl_Slot(v, 1, 0)->rowSpan, 1);  // clipped to its group
  Unlock();
  ASSERT_EQ(Columns(table), 1);
  ASSERT_EQ(Rows(table), 1);
}

TEST_F(table_grid, TablesNestedAHundredDeepLayOut) {
  ArenaHandle tables[100];
  ArenaHandle parent = rootBlock_;
  for (int32_t depth = 0; depth < 100; ++depth) {
    const ArenaHandle block = Box_InsertBlock(&ctx_, parent, 0, 384);
    tables[depth] = Box_InsertTable(&ctx_, block, 0, 1);
    const ArenaHandle cell = Cell(Row(Group(tables[depth])), {.minimum = 1, .preferred = 1});
    // The next table goes into this cell's content block, so every level adds a table, a group, a
    // row and a cell.
    parent = Content(cell);
  }
  // The preparation pass reaches the innermost table first.
  for (int32_t depth = 99; depth >= 0; --depth) ASSERT_EQ(Build(tables[depth]), 1) << depth;
  TableGridView* v = Lock(tables[0]);
  EXPECT_GE(v->grid->maximum, 1);
  Unlock();
  // Columns run from the outermost table inwards because an inner table gets its room from the
  // cell around it. Rows run the other way because a row's height depends on the content inside
  // it.
  for (int32_t depth = 0; depth < 100; ++depth) ASSERT_EQ(Columns(tables[depth]), 1);
  for (int32_t depth = 99; depth >= 0; --depth) ASSERT_EQ(Rows(tables[depth]), 1);
}

TEST_F(table_grid, EveryFailingAllocationOfABuildFreesTheGrid) {
  int32_t failures = 0, n = 1;
  for (; n < 400; ++n) {
    const ArenaHandle table = Table({.collapse = 1, .border = 2});
    const ArenaHandle g = Group(table);
    Cells(g, {{.minimum = 10, .preferred = 20, .colspan = 2}, {.preferred = 30}});
    Cells(g, {{.preferred = 5}, {.preferred = 5, .rowspan = 0}, {}});
    Caption(table, 20, 40, 10);
    // The failure is armed after the boxes exist and disarmed right after the build, so neither
    // the insertions nor the later passes can hit it. Each round uses a new table and lets the
    // next allocation fail.
    Mem_SetDebugFailAt(n, 0);
    const int32_t built = Build(table);
    const int32_t calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    if (!built) {
      EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_GRID), 0) << n;
      ++failures;
      continue;
    }
    // A build that succeeded must still lay out, even if it got past a failed allocation; in that
    // case the loop goes on to the next n.
    ASSERT_EQ(Columns(table), 1);
    ASSERT_EQ(Rows(table), 1);
    if (calls < n) break;  // the build made fewer allocations than n: every one was tried
  }
  // Confirms that the loop ended because a build ran out of allocations to fail, not because it
  // reached its limit.
  EXPECT_LT(n, 400);
  EXPECT_GE(failures, 5);  // the record, four arrays, the occupancy and the style groups
}

}  // namespace
