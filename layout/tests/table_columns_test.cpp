// Column widths: the automatic requirements and their resolution levels, percentages, relative
// widths, spanning cells, the fixed layout (checked against CSS 2.1's fixed table layout), the
// squeeze, and the horizontal placement of cells and captions.
#include <gtest/gtest.h>

#include "layout/tests/table_fixture.h"

namespace {

// The frame settings of a test frame: fit-width (squeeze) and layout mode.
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

class table_columns : public TableTest {
 public:
  void SetUp() override {
    TableTest::SetUp();
    Facts() = LayoutFrameFacts{};
    Box_SetFrameOps(&kFrameOps);
    ctx_.frame = reinterpret_cast<FrameRecord*>(&frameWord_);
  }
  void TearDown() override {
    ctx_.frame = nullptr;
    Box_SetFrameOps(nullptr);
    TableTest::TearDown();
  }
  int32_t Level(ArenaHandle table) {
    TableGridView* v = Lock(table);
    const int32_t level = v->grid->level;
    Unlock();
    return level;
  }
  // The table block gets this much room between its edges.
  void Room(ArenaHandle table, int32_t width) { As<BlockBox>(Parent(table))->width = width; }
  int64_t frameWord_ = 0;
};

TEST_F(table_columns, ExtraWidthGoesToAutomaticColumnsByTheirMaximums) {
  // 30 extra pixels over maxima 100, 100, 101: 100 x 30 / 301 = 9 (truncated) for the first two, the
  // rest to the last. (The listed golden example of 10, 10, 11 is what 31 extra pixels give.)
  struct Case {
    int32_t width;
    std::vector<int32_t> widths;
  };
  for (const Case& c : {Case{331, {109, 109, 113}}, Case{332, {110, 110, 112}}}) {
    const ArenaHandle table = Table({.width = c.width});
    const auto cells = Cells(Group(table), {{.minimum = 5, .preferred = 100}, {.minimum = 5, .preferred = 100},
                                            {.minimum = 5, .preferred = 101}});
    ASSERT_EQ(Layout(table), 1);
    EXPECT_EQ(Widths(cells), c.widths) << c.width;
  }
  // 31 extra pixels spread as the golden example has it.
  GridColumn columns[3]{};
  columns[0].maximum = columns[1].maximum = 100;
  columns[2].maximum = 101;
  Tbl_DistributeToColumns(columns, 3, 31, &GridColumn::intermediate, 301);
  EXPECT_EQ(columns[0].intermediate, 10);
  EXPECT_EQ(columns[2].intermediate, 11);
}

TEST_F(table_columns, TheResolutionLevelFollowsTheWidthAtHand) {
  // Minimums 10 + 10, maximums 60 + 40.
  struct Case {
    int32_t width;
    int32_t level;
    std::vector<int32_t> widths;
  };
  const Case cases[] = {
      {200, TABLE_LEVEL_MAXIMUM, {120, 80}},
      {100, TABLE_LEVEL_INTERMEDIATE, {60, 40}},
      {60, TABLE_LEVEL_INTERMEDIATE, {35, 25}},  // (60 - 10) x 40 / 80 = 25 more for the first
      {20, TABLE_LEVEL_MINIMUM, {10, 10}},
      {5, TABLE_LEVEL_MINIMUM, {10, 10}},  // without the squeeze the table stays wider than asked
  };
  for (const Case& c : cases) {
    const ArenaHandle table = Table({.width = c.width});
    const auto cells = Cells(Group(table), {{.minimum = 10, .preferred = 60}, {.minimum = 10, .preferred = 40}});
    ASSERT_EQ(Build(table), 1);
    ASSERT_EQ(Columns(table), 1);
    EXPECT_EQ(Level(table), c.level) << c.width;
    ASSERT_EQ(Rows(table), 1);
    EXPECT_EQ(Widths(cells), c.widths) << c.width;
  }
}

TEST_F(table_columns, PercentagesAreCutAtAHundred) {
  const ArenaHandle table = Table({.width = 100});
  const auto cells = Cells(Group(table), {{.preferred = 1, .flags = CELL_WIDTH_PERCENT, .width = 60000},
                                          {.preferred = 1, .flags = CELL_WIDTH_PERCENT, .width = 60000},
                                          {.preferred = 1}});
  ASSERT_EQ(Layout(table), 1);
  // The layout is finished, the grid gone: read the normalised percentages off a fresh build.
  ASSERT_EQ(Build(table), 1);
  ASSERT_EQ(Columns(table), 1);
  TableGridView* v = Lock(table);
  EXPECT_EQ(v->columns[0].normalisedPercent, 60000);
  EXPECT_EQ(v->columns[1].normalisedPercent, 40000);
  EXPECT_EQ(v->columns[2].normalisedPercent, 0);
  Unlock();
  ASSERT_EQ(Rows(table), 1);
  EXPECT_EQ(Widths(cells), (std::vector<int32_t>{60, 40, 0}));
}

TEST_F(table_columns, PercentagesWithoutAFreeColumnScaleAgainstTheirSum) {
  const ArenaHandle table = Table({.width = 400});
  const auto cells = Cells(Group(table), {{.preferred = 10, .flags = CELL_WIDTH_PERCENT, .width = 25000},
                                          {.preferred = 30, .flags = CELL_WIDTH_PERCENT, .width = 25000}});
  ASSERT_EQ(Layout(table), 1);
  EXPECT_EQ(Widths(cells), (std::vector<int32_t>{200, 200}));
}

TEST_F(table_columns, APercentageColumnAsksForTheContentWidthItImplies) {
  // 50 % of a column whose maximum is 200 asks for 400 pixels of content width.
  const ArenaHandle table = Table({.room = 1000});
  const auto cells = Cells(Group(table), {{.preferred = 200, .flags = CELL_WIDTH_PERCENT, .width = 50000},
                                          {.preferred = 50}});
  ASSERT_EQ(Layout(table), 1);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_WIDTH), 400);
  EXPECT_EQ(Widths(cells), (std::vector<int32_t>{200, 200}));
}

TEST_F(table_columns, RelativeColumnWidthsFollowTheirWeights) {
  const ArenaHandle table = Table({.room = 1000});
  ColumnRecord group{{0, 0, 0, 0, -1}};
  const ArenaHandle columns = Box_InsertColumnGroup(&ctx_, table, 0, &group, 0);
  ColumnRecord two{{COLUMN_HAS_WEIGHT, 1, 2, 0, -1}}, one{{COLUMN_HAS_WEIGHT, 1, 1, 0, -1}};
  Box_InsertColumn(&ctx_, columns, 0, &two);
  Box_InsertColumn(&ctx_, columns, 0, &one);
  const auto cells = Cells(Group(table), {{.minimum = 10, .preferred = 30}, {.minimum = 10, .preferred = 20}});
  ASSERT_EQ(Layout(table), 1);
  // u = max(30 / 2, 20 / 1) = 20: maxima 2 x 21 and 1 x 21.
  EXPECT_EQ(Widths(cells), (std::vector<int32_t>{42, 21}));
}

TEST_F(table_columns, ASpanningCellWidensOnlyColumnsWithRoom) {
  // Columns whose maximum equals their minimum take none of a spanning cell's larger minimum.
  const ArenaHandle table = Table();
  const ArenaHandle g = Group(table);
  Cells(g, {{.minimum = 10, .preferred = 10}, {.minimum = 10, .preferred = 10}});
  Cells(g, {{.minimum = 50, .preferred = 20, .colspan = 2}});
  ASSERT_EQ(Build(table), 1);
  TableGridView* v = Lock(table);
  EXPECT_EQ(v->columns[0].minimum, 10);
  EXPECT_EQ(v->columns[1].minimum, 10);
  Unlock();
  // A spanning cell wider than its columns widens their maximums by their share, the last the rest.
  const ArenaHandle other = Table({.hspacing = 4});
  const ArenaHandle h = Group(other);
  Cells(h, {{.minimum = 10, .preferred = 10}, {.minimum = 10, .preferred = 30}});
  Cells(h, {{.minimum = 20, .preferred = 104, .colspan = 2}});
  ASSERT_EQ(Build(other), 1);
  v = Lock(other);
  // extra = 104 - 40 - 4 = 60: 10 x 60 / 40 = 15 for the first, 45 for the last.
  EXPECT_EQ(v->columns[0].maximum, 25);
  EXPECT_EQ(v->columns[1].maximum, 75);
  Unlock();
}

TEST_F(table_columns, FixedLayoutMatchesCss21FixedTableLayout) {
  // CSS 2.1 section 17.5.2.1 written out: the first row's cell widths fix their columns, the rest of
  // the table width is divided equally over the columns without a width, border-spacing counts
  // (n + 1) times, and cells of later rows are ignored.
  struct Case {
    const char* name;
    int32_t width, spacing;
    int32_t firstWidth;  // 0: none
    std::vector<std::string> rects;
  };
  const Case cases[] = {
      {"300 over three free columns", 300, 0, 0, {"0 0 100 0", "100 0 100 0", "200 0 100 0"}},
      // 300 - 4 x 2 = 292; 50 fixed, (292 - 50) / 2 = 121 each.
      {"a fixed first column with spacing", 300, 2, 50, {"2 2 50 0", "54 2 121 0", "177 2 121 0"}},
  };
  for (const Case& c : cases) {
    const ArenaHandle table = Table({.width = c.width, .hspacing = c.spacing, .vspacing = c.spacing, .fixed = 1});
    const ArenaHandle g = Group(table);
    CellSpec first{};
    if (c.firstWidth) first = {.flags = CELL_WIDTH_PIXELS, .width = c.firstWidth};
    const auto cells = Cells(g, {first, {}, {}});
    Cells(g, {{.preferred = 500, .flags = CELL_WIDTH_PIXELS, .width = 500}, {}, {}});
    ASSERT_EQ(Build(table), 1) << c.name;
    ASSERT_EQ(Columns(table), 1) << c.name;
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(Rect(cells[i]), c.rects[i]) << c.name << " cell " << i;
  }
}

TEST_F(table_columns, TheSqueezeTakesSpacingFirstThenNarrowsColumns) {
  Facts().sizing.zoomFlags = LAYOUT_ZOOM_SQUEEZE;
  struct Case {
    int32_t room;
    int32_t spacing;  // after the pass
    int32_t level;
    std::vector<int32_t> widths;
  };
  // Minimums 50 + 50, narrowest 20 + 10, spacing 10 (30 in all): the table's minimum is 130.
  const Case cases[] = {
      {110, 3, TABLE_LEVEL_MINIMUM, {50, 50}},       // 20 too narrow: spacing shrinks by ceil(20 / 3) = 7
      {90, 0, TABLE_LEVEL_NARROWEST, {45, 45}},      // no spacing left: toward the narrowest widths
      {15, 0, TABLE_LEVEL_NARROWEST, {10, 5}},       // below the narrowest sum: scaled down
  };
  for (const Case& c : cases) {
    const ArenaHandle table = Table({.room = 1000, .hspacing = 10});
    Room(table, c.room);
    const auto cells = Cells(Group(table), {{.minimum = 50, .preferred = 80, .narrowest = 20},
                                            {.minimum = 50, .preferred = 80, .narrowest = 10}});
    ASSERT_EQ(Build(table), 1) << c.room;
    ASSERT_EQ(Columns(table), 1) << c.room;
    EXPECT_EQ(Level(table), c.level) << c.room;
    ASSERT_EQ(Rows(table), 1) << c.room;
    EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_HSPACING), c.spacing) << c.room;
    EXPECT_EQ(Widths(cells), c.widths) << c.room;
  }
}

TEST_F(table_columns, AFormTableGettingLessThanSeventyPercentIsSqueezed) {
  Facts().sizing.zoomFlags = LAYOUT_ZOOM_SQUEEZE;
  // Two form rows of a field and a plain cell (which does not count); natural width 200.
  for (const auto& [room, squeezed] : {std::pair{140, 0}, std::pair{138, 1}}) {
    const ArenaHandle table = Table();
    Room(table, room);
    const ArenaHandle g = Group(table);
    for (int32_t r = 0; r < 2; ++r) {
      Cells(g, {{.minimum = 10, .preferred = 100, .flags = CELL_CONTENT_FIELD},
                {.minimum = 10, .preferred = 100, .flags = CELL_CONTENT_PLAIN}});
    }
    ASSERT_EQ(Layout(table), 1);
    const int32_t flags = Box_GetField(&ctx_, table, TABLE_FIELD_FLAGS);
    EXPECT_TRUE(flags & TABLE_FLAG_FORM) << room;
    EXPECT_EQ((flags & TABLE_FLAG_SQUEEZED) != 0, squeezed != 0) << room;  // 140 is 70 %, 138 is 69 %
  }
}

TEST_F(table_columns, CaptionsSpanTheGridLessTheirMargins) {
  const ArenaHandle table = Table({.width = 200, .hspacing = 5, .border = 3});
  Cells(Group(table), {{.preferred = 10}});
  const ArenaHandle caption = Caption(table, 10, 10, 12);
  Box_SetField(&ctx_, caption, CAPTION_FIELD_MARGIN_TOP + 3, 4);
  Box_SetField(&ctx_, caption, CAPTION_FIELD_MARGIN_TOP + 1, 6);
  ASSERT_EQ(Build(table), 1);
  ASSERT_EQ(Columns(table), 1);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_GRID_WIDTH), 200);
  EXPECT_EQ(As<CaptionBox>(caption)->x, 4);
  EXPECT_EQ(As<CaptionBox>(caption)->width, 190);
  ASSERT_EQ(Rows(table), 1);
}

}  // namespace
