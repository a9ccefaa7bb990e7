// Cell preparation and collapsed borders: edge classes, frame and rules, the border ranking, and
// the half-border offsets with their rounding.
#include <gtest/gtest.h>

#include "layout/tests/table_fixture.h"
#include "style/style_record.h"

namespace {

class table_cells : public TableTest {
 public:
  // Gives a cell's content an element whose style sets the border of each side (width 0: none).
  void Borders(ArenaHandle cell, std::array<int32_t, 4> widths, std::array<int32_t, 4> styles) {
    const ArenaHandle node = Node();
    As<BlockBox>(Content(cell))->element = node;
    SetStyle(node, [&](StyleBuilder* b) {
      for (int32_t side = 0; side < 4; ++side) {
        if (!styles[side]) continue;
        Sty_AddKeyword(b, STYLE_PROP_BORDER_TOP_STYLE + side, 0, styles[side]);
        Sty_AddValueWord(b, STYLE_PROP_BORDER_TOP_WIDTH + side, 0, CSS_NO_KEYWORD, widths[side]);
      }
    });
  }
  void TableBorders(ArenaHandle table, int32_t width, int32_t style) {
    for (int32_t side = 0; side < 4; ++side) {
      Box_SetField(&ctx_, table, TABLE_FIELD_BORDER_TOP + side, width);
      Box_SetField(&ctx_, table, TABLE_FIELD_BORDER_STYLE_TOP + side, style);
    }
  }
  // The four half-border offsets of a cell's slot, "t r b l".
  std::string Offsets(ArenaHandle table, ArenaHandle cell) {
    TableGridView* v = Lock(table);
    const GridCell* s = Tbl_Slot(v, Box_GetField(&ctx_, cell, CELL_FIELD_ROW_INDEX), Box_GetField(&ctx_, cell, CELL_FIELD_COLUMN_INDEX));
    std::string out;
    for (int32_t side = 0; side < 4; ++side) out += (side ? " " : "") + std::to_string(s->edgeWidths[side]);
    Unlock();
    return out;
  }
  std::string Edges(ArenaHandle table) {
    TableGridView* v = Lock(table);
    std::string out;
    for (int32_t side = 0; side < 4; ++side) out += (side ? " " : "") + std::to_string(v->grid->innerEdges[side]);
    out += " /";
    for (int32_t side = 0; side < 4; ++side) out += " " + std::to_string(v->grid->outerEdges[side]);
    Unlock();
    return out;
  }
  int32_t CellBorder(ArenaHandle cell, int32_t side) {
    return Box_GetTableStyle(&ctx_, cell)->data[SGRP_CELL_BORDER_TOP + side];
  }
  int32_t CellStyle(ArenaHandle cell, int32_t side) {
    return Box_GetCellDecoStyle(&ctx_, cell)->data[SGRP_BORDER_STYLE_TOP + side];
  }
};

constexpr int32_t SOLID = CSS_KW_SOLID, DOUBLE = TABLE_KW_DOUBLE, DASHED = TABLE_KW_DASHED, HIDDEN = CSS_KW_HIDDEN,
                  NONE = CSS_KW_NONE, INSET = CSS_KW_INSET;

TEST_F(table_cells, BorderConflictsAreRankedByHiddenNoneWidthAndStyle) {
  struct Case {
    int32_t wa, sa, wb, sb;
    int32_t sign;  // 1 a wins, -1 b wins, 0 equal
  };
  const Case cases[] = {
      {3, SOLID, 3, DASHED, 1},     {3, SOLID, 3, SOLID, 0},         {0, HIDDEN, 10, SOLID, 1},
      {10, SOLID, 0, HIDDEN, -1},   {0, HIDDEN, 0, HIDDEN, 0},       {0, NONE, 0, NONE, 0},
      {5, NONE, 1, INSET, -1},      {2, DOUBLE, 3, TABLE_KW_DOTTED, -1}, {3, DOUBLE, 3, TABLE_KW_GROOVE, 1},
      {3, 0, 3, INSET, -1},  // a style outside the list ranks below inset
  };
  for (const Case& c : cases) {
    const int32_t r = Tbl_CompareBorders(c.wa, c.sa, c.wb, c.sb);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.wa << "/" << c.sa << " against " << c.wb << "/" << c.sb;
  }
}

TEST_F(table_cells, CollapsedBordersSplitIntoHalves) {
  struct Case {
    const char* name;
    int32_t tableWidth, tableStyle, cellWidth, cellStyle;
    const char* offsets;
    const char* edges;  // inner / outer
    int32_t cellPaints;  // the cell keeps its own border width
  };
  const Case cases[] = {
      // The cell's solid wins on rank: it paints; halves round toward the bottom and right.
      {"cell wins on rank", 3, DASHED, 3, SOLID, "1 2 2 1", "0 0 0 0 / 1 2 2 1", 3},
      // A tie keeps the table's border, offered first: the cell leaves the halves free.
      {"tie keeps the table", 3, SOLID, 3, SOLID, "-2 -1 -1 -2", "1 2 2 1 / 1 2 2 1", 0},
      {"a wider table border", 4, SOLID, 1, SOLID, "-2 -2 -2 -2", "2 2 2 2 / 2 2 2 2", 0},
      {"hidden suppresses the edge", 10, SOLID, 0, HIDDEN, "0 0 0 0", "0 0 0 0 / 0 0 0 0", 0},
  };
  for (const Case& c : cases) {
    const ArenaHandle table = Table({.collapse = 1});
    TableBorders(table, c.tableWidth, c.tableStyle);
    const ArenaHandle cell = Cells(Group(table), {{.preferred = 20}})[0];
    Borders(cell, {c.cellWidth, c.cellWidth, c.cellWidth, c.cellWidth},
            {c.cellStyle, c.cellStyle, c.cellStyle, c.cellStyle});
    ASSERT_EQ(Build(table), 1) << c.name;
    EXPECT_EQ(Offsets(table, cell), c.offsets) << c.name;
    EXPECT_EQ(Edges(table), c.edges) << c.name;
    EXPECT_EQ(CellBorder(cell, 1), c.cellPaints) << c.name;
  }
}

TEST_F(table_cells, AFivePixelBorderBetweenTwoCellsIsSplitTwoAndThree) {
  // With the real metrics writers: the cells' own borders are counted once, by the cell group.
  Fake().realMetrics = true;
  for (const auto& [leftWins, leftRight, rightLeft] : {std::tuple{0, "-2", "2"}, std::tuple{1, "3", "-3"}}) {
    const ArenaHandle table = Table({.collapse = 1});
    const auto cells = Cells(Group(table), {{.preferred = 20}, {.preferred = 20}});
    Borders(cells[0], {0, 5, 0, 0}, {0, leftWins ? DOUBLE : SOLID, 0, 0});
    Borders(cells[1], {0, 0, 0, 5}, {0, 0, 0, leftWins ? SOLID : DOUBLE});
    ASSERT_EQ(Build(table), 1);
    const std::string left = Offsets(table, cells[0]), right = Offsets(table, cells[1]);
    EXPECT_EQ(left.substr(2, left.find(' ', 2) - 2), leftRight) << leftWins;
    EXPECT_EQ(right.substr(right.rfind(' ') + 1), rightLeft) << leftWins;
    // The cell widths carry the halves: 20 + 2 (left cell, right half of 5) and 20 + 3.
    TableGridView* v = Lock(table);
    EXPECT_EQ(Tbl_Slot(v, 0, 0)->preferred, 22) << leftWins;
    EXPECT_EQ(Tbl_Slot(v, 0, 1)->preferred, 23) << leftWins;
    Unlock();
  }
}

TEST_F(table_cells, ACollapsedTableKeepsTheWidthItWasGiven) {
  // The table's width holds the outer halves of its outermost borders, whether the table's border
  // won them (4 pixels) or the cells' (2 pixels, the table without one): it stays 100 wide, and the
  // last cell's box, which won its right border, ends at the table's right edge.
  Fake().realMetrics = true;
  for (const int32_t tableBorder : {0, 4}) {
    const ArenaHandle table = Table({.width = 100, .collapse = 1});
    if (tableBorder) TableBorders(table, tableBorder, SOLID);
    const auto cells = Cells(Group(table), {{.minimum = 8, .preferred = 8}, {.minimum = 8, .preferred = 8}});
    for (ArenaHandle cell : cells) Borders(cell, {2, 2, 2, 2}, {SOLID, SOLID, SOLID, SOLID});
    ASSERT_EQ(Layout(table), 1) << tableBorder;
    EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_WIDTH), 100) << tableBorder;
    if (!tableBorder) {
      EXPECT_EQ(As<CellBox>(cells[1])->x + As<CellBox>(cells[1])->width, 100);
    }
  }
}

TEST_F(table_cells, FrameAndRulesDrawInsetBordersAndMarkUnruledEdges) {
  // rules="all" with frame="box": every edge gets a 1 pixel inset border, none is unruled.
  {
    const ArenaHandle table = Table({.hspacing = 4});
    Box_SetField(&ctx_, table, TABLE_FIELD_FRAME, 120);
    Box_SetField(&ctx_, table, TABLE_FIELD_RULES, 7);
    const ArenaHandle g = Group(table);
    const auto top = Cells(g, {{.preferred = 10}, {.preferred = 10}});
    Cells(g, {{.preferred = 10}, {.preferred = 10}});
    ASSERT_EQ(Build(table), 1);
    for (int32_t side = 0; side < 4; ++side) {
      EXPECT_EQ(CellBorder(top[0], side), 1) << side;
      EXPECT_EQ(CellStyle(top[0], side), INSET) << side;
      EXPECT_FALSE(Tbl_EdgeClass(&ctx_, top[0], side) & CELL_EDGE_NO_RULE) << side;
    }
  }
  // rules="rows" alone: row edges ruled, the column edges between cells unruled, and those cells
  // cover the spacing beside them.
  {
    const ArenaHandle table = Table({.width = 100, .hspacing = 4});
    Box_SetField(&ctx_, table, TABLE_FIELD_RULES, TABLE_RULES_ROWS);
    const ArenaHandle g = Group(table);
    const auto top = Cells(g, {{.preferred = 10}, {.preferred = 10}});
    Cells(g, {{.preferred = 10}, {.preferred = 10}});
    ASSERT_EQ(Build(table), 1);
    EXPECT_EQ(CellBorder(top[0], 2), 1);                               // bottom: a row edge
    EXPECT_EQ(CellBorder(top[0], 1), 0);                               // right: a column edge
    EXPECT_TRUE(Tbl_EdgeClass(&ctx_, top[0], 1) & CELL_EDGE_NO_RULE);  // unruled
    EXPECT_TRUE(Tbl_EdgeClass(&ctx_, top[1], 3) & CELL_EDGE_NO_RULE);
    EXPECT_FALSE(Tbl_EdgeClass(&ctx_, top[0], 3) & CELL_EDGE_NO_RULE);  // the table edge
    ASSERT_EQ(Columns(table), 1);
    EXPECT_EQ(As<CellBox>(top[0])->width, As<CellBox>(top[1])->x - As<CellBox>(top[0])->x);
    ASSERT_EQ(Rows(table), 1);
  }
}

TEST_F(table_cells, EdgesOnGroupBoundariesAreClassified) {
  const ArenaHandle table = Table();
  ColumnRecord one{{0, 1, 0, 0, -1}}, two{{0, 2, 0, 0, -1}};
  Box_InsertColumnGroup(&ctx_, table, 0, &one, 0);
  Box_InsertColumnGroup(&ctx_, table, 0, &two, 0);
  const auto first = Cells(Group(table), {{}, {}, {}});
  const auto second = Cells(Group(table), {{}, {.colspan = 2}});
  ASSERT_EQ(Build(table), 1);
  EXPECT_EQ(Tbl_EdgeClass(&ctx_, first[0], 0), CELL_EDGE_TABLE_TOP);
  EXPECT_EQ(Tbl_EdgeClass(&ctx_, first[0], 1), CELL_EDGE_COLUMN | CELL_EDGE_GROUP);
  EXPECT_EQ(Tbl_EdgeClass(&ctx_, first[1], 1), CELL_EDGE_COLUMN);
  EXPECT_EQ(Tbl_EdgeClass(&ctx_, first[1], 2), CELL_EDGE_ROW | CELL_EDGE_GROUP);
  EXPECT_EQ(Tbl_EdgeClass(&ctx_, second[0], 0), CELL_EDGE_ROW | CELL_EDGE_GROUP);
  EXPECT_EQ(Tbl_EdgeClass(&ctx_, second[1], 1), CELL_EDGE_TABLE_RIGHT);
  EXPECT_EQ(Tbl_EdgeClass(&ctx_, second[1], 2), CELL_EDGE_TABLE_BOTTOM);
  EXPECT_NE(Box_GetField(&ctx_, second[1], CELL_FIELD_COLUMN_ELEMENT), 0);
}

}  // namespace
