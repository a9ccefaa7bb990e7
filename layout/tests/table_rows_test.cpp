// The row pass: row heights from content, specified cell and table heights and spans, vertical
// alignment and baselines, captions, and the table's overflow record.
#include <gtest/gtest.h>

#include "layout/box_extents.h"
#include "layout/tests/table_fixture.h"

namespace {

class table_rows : public TableTest {
 public:
  std::vector<int32_t> Heights(const std::vector<ArenaHandle>& cells) {
    std::vector<int32_t> out;
    for (ArenaHandle c : cells) out.push_back(As<CellBox>(c)->height);
    return out;
  }
  // A column group whose one column element carries a vertical-align keyword.
  void AlignColumns(ArenaHandle table, int32_t keyword, int32_t span) {
    ColumnRecord record{{0, span, 0, keyword, -1}};
    Box_InsertColumnGroup(&ctx_, table, 0, &record, 0);
  }
  // A text run at the top of a cell's line container, in a flow whose font has this ascent.
  void Run(ArenaHandle cell, int32_t ascent) {
    const ArenaHandle lines = First(Content(cell));
    const ArenaHandle flow = Box_NewFlow(&ctx_);
    As<FlowBox>(flow)->textGroup = Fake_NewGroup(&ctx_, STYLE_GROUP_TEXT, {{SGRP_ASCENT, ascent}});
    Tree_InsertBefore(&ctx_.boxes, Content(cell), 0, flow);
    const ArenaHandle holder = Box_NewTextHolder(&ctx_, flow);
    Tree_InsertBefore(&ctx_.boxes, lines, 0, holder);
    const ArenaHandle run = Box_NewTextRun(&ctx_, 0, 0);
    Tree_InsertBefore(&ctx_.boxes, holder, 0, run);
    As<TextRunBox>(run)->y = 0;  // placed at the top of its line
  }
};

TEST_F(table_rows, ATableHeightGoesToItsAutomaticRows) {
  struct Case {
    const char* name;
    int32_t firstFlags, firstHeight;
    int32_t tableHeight;
    std::vector<int32_t> heights;
  };
  const Case cases[] = {
      {"both rows automatic", 0, 0, 300, {150, 150}},
      {"a pixel height keeps its row", CELL_HEIGHT_PIXELS, 50, 300, {50, 250}},
      {"a 50 % row takes its share first", CELL_HEIGHT_PERCENT, 50000, 400, {200, 200}},
      {"no table height", 0, 0, -1, {50, 50}},
  };
  for (const Case& c : cases) {
    const ArenaHandle table = Table({.height = c.tableHeight});
    const ArenaHandle g = Group(table);
    const ArenaHandle first = Cells(g, {{.height = 50, .flags = c.firstFlags, .specifiedHeight = c.firstHeight}})[0];
    const ArenaHandle second = Cells(g, {{.height = 50}})[0];
    if (c.firstFlags == CELL_HEIGHT_PERCENT) heights_[Content(first)] = heights_[Content(second)] = 20;
    ASSERT_EQ(Layout(table), 1) << c.name;
    EXPECT_EQ(Heights({first, second}), c.heights) << c.name;
    EXPECT_EQ(As<CellBox>(second)->y, As<CellBox>(first)->height) << c.name;
  }
}

TEST_F(table_rows, ARowSpanSharesItsExtraByTheRowsHeights) {
  const ArenaHandle table = Table();
  const ArenaHandle g = Group(table);
  const auto top = Cells(g, {{.height = 80, .rowspan = 2}, {.height = 10}});
  const auto bottom = Cells(g, {{.height = 30}});
  ASSERT_EQ(Layout(table), 1);
  EXPECT_EQ(As<CellBox>(top[1])->height, 20);
  EXPECT_EQ(As<CellBox>(bottom[0])->height, 60);
  EXPECT_EQ(As<CellBox>(top[0])->height, 80);
  EXPECT_EQ(As<CellBox>(bottom[0])->y, 20);
}

TEST_F(table_rows, CellContentIsAlignedVertically) {
  // Content 10 high in a 31 high row: middle is offset by 10 (21 / 2), bottom by 21, top by 0.
  for (const auto& [keyword, offset] : {std::pair{CSS_KW_MIDDLE, 10}, std::pair{CSS_KW_BOTTOM, 21},
                                       std::pair{CSS_KW_TOP, 0}}) {
    const ArenaHandle table = Table();
    AlignColumns(table, keyword, 1);  // the cell has no vertical-align: its column element's counts
    const auto cells = Cells(Group(table), {{.height = 10}, {.height = 31}});
    ASSERT_EQ(Layout(table), 1);
    EXPECT_EQ(As<BlockBox>(Content(cells[0]))->y, offset) << keyword;
  }
}

TEST_F(table_rows, BaselineCellsLineUpTheirFirstBaselines) {
  const ArenaHandle table = Table();
  AlignColumns(table, CSS_KW_BASELINE, 2);
  const auto cells = Cells(Group(table), {{.height = 20}, {.height = 20}});
  Run(cells[0], 10);
  Run(cells[1], 14);
  ASSERT_EQ(Layout(table), 1);
  EXPECT_EQ(As<BlockBox>(Content(cells[0]))->y, 4);
  EXPECT_EQ(As<BlockBox>(Content(cells[1]))->y, 0);
  EXPECT_EQ(Heights(cells), (std::vector<int32_t>{24, 24}));
}

TEST_F(table_rows, CaptionsStackAboveAndBelowTheGrid) {
  const ArenaHandle table = Table();
  const ArenaHandle below = Caption(table, 0, 0, 20, CSS_KW_BOTTOM);  // first in the document
  const ArenaHandle first = Caption(table, 0, 0, 10);
  const ArenaHandle second = Caption(table, 0, 0, 5);
  const ArenaHandle cell = Cells(Group(table), {{.preferred = 40, .height = 30}})[0];
  ASSERT_EQ(Layout(table), 1);
  EXPECT_EQ(As<CaptionBox>(first)->y, 0);
  EXPECT_EQ(As<CaptionBox>(second)->y, 10);
  EXPECT_EQ(As<CellBox>(cell)->y, 15);
  EXPECT_EQ(As<CaptionBox>(below)->y, 45);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_Y_OFFSET), 15);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_GRID_HEIGHT), 30);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_HEIGHT), 65);
}

TEST_F(table_rows, RowBoxesGetTheirTracks) {
  // Spacing 2 across and 3 down, a 10 pixel caption above: each row runs from the first column to
  // the last (40 + 2 + 20) and is as high as its tallest cell, below the caption and the spacing.
  const ArenaHandle table = Table({.hspacing = 2, .vspacing = 3});
  Caption(table, 0, 0, 10);
  const ArenaHandle g = Group(table);
  const auto first = Cells(g, {{.preferred = 40, .height = 20}, {.preferred = 20, .height = 5}});
  const auto second = Cells(g, {{.preferred = 40, .height = 30}, {.preferred = 20, .height = 30}});
  ASSERT_EQ(Layout(table), 1);
  auto track = [&](ArenaHandle cell) {
    const RowBox* row = As<RowBox>(Parent(cell));
    return std::to_string(row->x) + " " + std::to_string(row->y) + " " + std::to_string(row->width) + " " +
           std::to_string(row->height);
  };
  EXPECT_EQ(track(first[0]), "2 13 62 20");
  EXPECT_EQ(track(second[0]), "2 36 62 30");
  EXPECT_EQ(As<CellBox>(first[1])->y, 13);
}

TEST_F(table_rows, OverflowComesFromUnclippedContentAndOutlines) {
  auto outsets = [&](ArenaHandle table) {
    int32_t r = 0, l = 0, b = 0, t = 0;
    Box_GetOutsets(&ctx_, table, &r, &l, &b, &t);
    return std::to_string(r) + " " + std::to_string(l) + " " + std::to_string(b) + " " + std::to_string(t);
  };
  struct Case {
    const char* name;
    int32_t clipped, outline, offset;
    const char* outsets;
  };
  const Case cases[] = {
      {"content sticking out", 0, 0, 0, "25 0 0 0"},
      {"the same clipped", CELL_CLIPPED, 0, 0, "0 0 0 0"},
      {"an outline of 2 at offset 1 reaches 3 beyond the table", CELL_CLIPPED, 2, 1, "3 3 3 3"},
      {"an outline drawn inside reaches nothing", CELL_CLIPPED, 2, -2, "0 0 0 0"},
  };
  for (const Case& c : cases) {
    const ArenaHandle table = Table();
    const ArenaHandle cell = Cells(Group(table), {{.preferred = 40, .height = 30, .flags = c.clipped}})[0];
    As<CellBox>(cell)->decoGroup = Fake_NewGroup(
        &ctx_, STYLE_GROUP_CELL_DECO, {{SGRP_CELL_OUTLINE_WIDTH, c.outline}, {SGRP_CELL_OUTLINE_OFFSET, c.offset}});
    ASSERT_EQ(Box_SetOutsetRight(&ctx_, Content(cell), 25, nullptr), 1);
    ASSERT_EQ(Layout(table), 1) << c.name;
    EXPECT_EQ(outsets(table), c.outsets) << c.name;
  }
}

TEST_F(table_rows, ATableWithoutRowsTakesItsSpecifiedHeightUnlessItIsAForm) {
  for (const auto& [form, height] : {std::pair{0, 100}, std::pair{1, 0}}) {
    const ArenaHandle table = Table({.height = 100});
    ASSERT_EQ(Build(table), 1);
    ASSERT_EQ(Columns(table), 1);
    if (form) Flags(table, TABLE_FLAG_FORM);
    ASSERT_EQ(Rows(table), 1);
    EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_GRID_HEIGHT), height) << form;
    EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_GRID), 0);  // the grid is gone with the pass
  }
}

}  // namespace

namespace {

// The layout driver runs the passes: the grid is built when the preparation pass leaves the table,
// the cells are placed across, their content is laid out, and the row pass sets the heights and
// frees the grid.
TEST_F(table_rows, TheLayoutDriverRunsTheTablePasses) {
  const ArenaHandle table = Table({.width = 200, .hspacing = 2, .vspacing = 2});
  const auto cells = Cells(Group(table), {{.minimum = 10, .preferred = 40}, {.minimum = 10, .preferred = 60}});
  Fake().lineLayout = [](LayoutContext* context, ArenaHandle container, LayoutPass*) {
    return GiveLine(context, container, 18);
  };
  ctx_.flags |= LAYOUT_PARSED;
  ASSERT_GT(RunToEnd(), 0);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_GRID), 0);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_WIDTH), 200);
  // 200 - 3 x 2 = 194 over maxima 40 and 60: 77 and 117.
  EXPECT_EQ(Rect(cells[0]).substr(0, 7), "2 2 77 ");
  EXPECT_EQ(As<CellBox>(cells[1])->x, 81);
  EXPECT_EQ(As<CellBox>(cells[1])->width, 117);
  EXPECT_GT(As<CellBox>(cells[0])->height, 0);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_HEIGHT), As<CellBox>(cells[0])->height + 4);
}

}  // namespace
