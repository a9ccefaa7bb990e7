// Narrow-screen tables: band thresholds, the band split and its re-split, band fitting, the form
// test, and bands placed, centred and stacked.
#include <gtest/gtest.h>

#include "layout/layout_services.h"
#include "layout/tests/table_fixture.h"

namespace {

LayoutFrameFacts& Facts() {
  static LayoutFrameFacts facts{};
  return facts;
}
const LayoutFrameOps kFrameOps = {.describe = [](FrameRecord*, LayoutFrameFacts* out) { *out = Facts(); },
                                  .ensureBlink = nullptr,
                                  .scaleByZoom = nullptr,
                                  .marqueeRecord = nullptr,
                                  .marqueeItem = nullptr,
                                  .addFixedLayer = nullptr};

class table_bands : public TableTest {
 public:
  void SetUp() override {
    TableTest::SetUp();
    Facts() = LayoutFrameFacts{};
    Facts().sizing.zoomFlags = LAYOUT_ZOOM_SQUEEZE;
    Facts().layoutMode = 2;
    Box_SetFrameOps(&kFrameOps);
    ctx_.frame = reinterpret_cast<FrameRecord*>(&frameWord_);
  }
  void TearDown() override {
    ctx_.frame = nullptr;
    Box_SetFrameOps(nullptr);
    TableTest::TearDown();
  }
  ArenaHandle Narrow(int32_t room, std::initializer_list<CellSpec> row) {
    const ArenaHandle table = Table();
    As<BlockBox>(Parent(table))->width = room;
    cells_ = Cells(Group(table), row);
    return table;
  }
  // The columns that start a band.
  std::vector<int32_t> BandStarts(ArenaHandle table) {
    TableGridView* v = Lock(table);
    std::vector<int32_t> out;
    for (int32_t c = 0; c < v->grid->columnCount; ++c) {
      if (v->columns[c].flags & GRID_COLUMN_BAND_START) out.push_back(c);
    }
    Unlock();
    return out;
  }
  std::vector<ArenaHandle> cells_;
  int64_t frameWord_ = 0;
};

TEST_F(table_bands, TheThresholdFollowsTheAvailableWidth) {
  const std::pair<int32_t, int32_t> cases[] = {{30, 15}, {100, 20}, {0, 0}, {-5, 0}, {1, 0}, {40, 20}, {41, 20}};
  for (const auto& [available, threshold] : cases) EXPECT_EQ(Tbl_BandThreshold(available), threshold) << available;
}

TEST_F(table_bands, FourColumnsInTwoHundredTwentyMakeTwoCentredBands) {
  const ArenaHandle table = Narrow(220, {{.minimum = 10, .preferred = 100, .height = 20},
                                         {.minimum = 10, .preferred = 100, .height = 20},
                                         {.minimum = 10, .preferred = 100, .height = 20},
                                         {.minimum = 10, .preferred = 100, .height = 20}});
  ASSERT_EQ(Build(table), 1);
  ASSERT_EQ(Columns(table), 1);
  EXPECT_EQ(BandStarts(table), std::vector<int32_t>{2});
  EXPECT_TRUE(Box_GetField(&ctx_, table, TABLE_FIELD_FLAGS) & TABLE_FLAG_BANDED);
  ASSERT_EQ(Rows(table), 1);
  // Each band of 200 is centred in 220 and the second stacks below the first.
  EXPECT_EQ(Rect(cells_[0]), "10 0 100 20");
  EXPECT_EQ(Rect(cells_[1]), "110 0 100 20");
  EXPECT_EQ(Rect(cells_[2]), "10 20 100 20");
  EXPECT_EQ(Rect(cells_[3]), "110 20 100 20");
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_GRID_HEIGHT), 40);
}

TEST_F(table_bands, TwoBandsAreReSplitAtTheirMiddle) {
  // The greedy count finds two bands in 260; the boundary 150 takes the middle column (midpoint
  // 150, not beyond it) into the first band.
  const ArenaHandle table = Narrow(260, {{.minimum = 10, .preferred = 50}, {.minimum = 10, .preferred = 200},
                                         {.minimum = 10, .preferred = 50}});
  ASSERT_EQ(Build(table), 1);
  ASSERT_EQ(Columns(table), 1);
  EXPECT_EQ(BandStarts(table), std::vector<int32_t>{2});
  ASSERT_EQ(Rows(table), 1);
  EXPECT_EQ(Widths(cells_), (std::vector<int32_t>{50, 200, 50}));
}

TEST_F(table_bands, ABandFitsAtItsMaximumsOrScalesItsNarrowestWidths) {
  GridColumn columns[2]{};
  auto set = [](GridColumn* col, int32_t n, int32_t m, int32_t i, int32_t x) {
    col->narrowest = n;
    col->minimum = m;
    col->intermediate = i;
    col->maximum = x;
  };
  set(&columns[0], 10, 30, 30, 50);
  set(&columns[1], 20, 40, 40, 60);
  TableGrid grid{};
  grid.columnCount = 2;
  TableGridView view{};
  view.grid = &grid;
  view.columns = columns;
  struct Case {
    int32_t target;
    int32_t first, second;
  };
  const Case cases[] = {
      {200, 50, 60},  // fits: the maximums
      {90, 40, 50},   // between intermediate (70) and maximum (110): 30 + 20 x 20 / 40
      {50, 20, 30},   // between narrowest (30) and minimum (70): 10 + 20 x 20 / 40, the rest to the last
      {15, 5, 10},    // below the narrowest sum: 10 x 15 / 30, the rest to the last
      {-1, 0, 0},
  };
  for (const Case& c : cases) {
    GridColumn copy[2] = {columns[0], columns[1]};
    view.columns = copy;
    Tbl_FitBand(&view, 0, 2, c.target, 30, 70, 70, 110);
    EXPECT_EQ(copy[0].minimum, c.first) << c.target;
    EXPECT_EQ(copy[1].minimum, c.second) << c.target;
  }
}

TEST_F(table_bands, FormTablesAlternateLabelsAndFields) {
  struct Case {
    const char* name;
    std::vector<std::vector<int32_t>> rows;  // content kinds per cell
    int32_t form;
  };
  const Case cases[] = {
      {"two rows of one field", {{CELL_CONTENT_FIELD}, {CELL_CONTENT_FIELD, CELL_CONTENT_PLAIN}}, 1},
      {"field, label, field counts three", {{CELL_CONTENT_FIELD, CELL_CONTENT_LABEL, CELL_CONTENT_FIELD}, {CELL_CONTENT_FIELD}}, 0},
      {"one form row", {{CELL_CONTENT_FIELD}, {CELL_CONTENT_PLAIN}}, 0},
      {"a single row", {{CELL_CONTENT_FIELD}}, 0},
  };
  for (const Case& c : cases) {
    const ArenaHandle table = Table();
    const ArenaHandle g = Group(table);
    for (const auto& kinds : c.rows) {
      const ArenaHandle row = Row(g);
      for (int32_t kind : kinds) Cell(row, {.preferred = 10, .flags = kind});
    }
    ASSERT_EQ(Build(table), 1) << c.name;
    TableGridView* v = Lock(table);
    EXPECT_EQ(Tbl_IsFormTable(&ctx_, table, v), c.form) << c.name;
    Unlock();
  }
}

TEST_F(table_bands, TheDocumentHandlersContentKindsReachTheCells) {
  // Each cell element's content kinds, given when it ends, go to its cell box; a later end replaces
  // them and leaves the cell's other flags. Two rows of field cells then make a form table.
  const ArenaHandle table = Table();
  const ArenaHandle g = Group(table);
  const auto first = Cells(g, {{.preferred = 10, .flags = CELL_NO_WRAP}});
  const auto second = Cells(g, {{.preferred = 10}, {.preferred = 10}});
  std::map<ArenaHandle, ArenaHandle> nodes;  // the cell's element, bound to its content block
  auto end = [&](ArenaHandle cell, uint32_t kinds) {
    ArenaHandle& node = nodes[cell];
    if (!node) {
      node = Node();
      As<ElementNodeBox>(node)->principalBox = Content(cell);
      As<BlockBox>(Content(cell))->element = node;
    }
    Tbl_SetCellContentKinds(&ctx_, node, kinds);
  };
  end(first[0], CELL_CONTENT_LABEL);
  end(first[0], CELL_CONTENT_FIELD);
  end(second[0], CELL_CONTENT_FIELD);
  end(second[1], CELL_CONTENT_PLAIN);
  EXPECT_EQ(As<CellBox>(first[0])->flags, CELL_NO_WRAP | CELL_CONTENT_FIELD);
  Tbl_SetCellContentKinds(&ctx_, 0, CELL_CONTENT_FIELD);  // no node: nothing
  ASSERT_EQ(Build(table), 1);
  TableGridView* v = Lock(table);
  EXPECT_EQ(Tbl_IsFormTable(&ctx_, table, v), 1);
  Unlock();
}

}  // namespace
