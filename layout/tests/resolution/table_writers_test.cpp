// The table writers over a real style store: the fields of table, cell, caption and column boxes
// that table layout reads, from each element's style, and the cell and caption content widths.
#include <gtest/gtest.h>

#include <functional>

#include "layout/block_layout.h"
#include "layout/box_build.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/decoration_groups.h"
#include "layout/format_writers.h"
#include "layout/layout_services.h"
#include "layout/style_group.h"
#include "layout/table_grid.h"
#include "style/style_getters.h"
#include "style/style_record.h"
#include "style/style_vocab.h"

namespace {

using Declarations = std::function<void(StyleBuilder*)>;
// Keyword codes as the style store takes them. KW_COLLAPSE and KW_BOTTOM are also expected back
// unchanged from a box field, while KW_HIDE shows up in a cell as a flag bit.
constexpr int32_t KW_HIDE = 59, KW_COLLAPSE = 30, KW_BOTTOM = 22;
// Unit flag of a value word. The value that goes with it counts thousandths of a percent, so 50000
// stands for 50%.
constexpr int32_t PERCENT = 4;

// This and the helpers below write nothing when called. They return a closure that captures its
// arguments by copy, and Element runs it later, between Sty_BeginBuild and Sty_EndBuild.
Declarations Px(int32_t property, int32_t value) {
  return [=](StyleBuilder* b) { Sty_AddValueWord(b, property, 0, CSS_NO_KEYWORD, value); };
}
Declarations Percent(int32_t property, int32_t thousandths) {
  return [=](StyleBuilder* b) { Sty_AddValueWord(b, property, PERCENT, CSS_NO_KEYWORD, thousandths); };
}
Declarations Keyword(int32_t property, int32_t code) {
  return [=](StyleBuilder* b) { Sty_AddKeyword(b, property, 0, code); };
}
// Sets the style along with the width, because in CSS a border whose style is none has a used
// width of 0. The loop relies on the four side properties having consecutive ids that start at the
// top side.
Declarations Border(int32_t width) {
  return [=](StyleBuilder* b) {
    for (int32_t side = 0; side < 4; ++side) {
      Sty_AddKeyword(b, STYLE_PROP_BORDER_TOP_STYLE + side, 0, CSS_KW_SOLID);
      Sty_AddValueWord(b, STYLE_PROP_BORDER_TOP_WIDTH + side, 0, CSS_NO_KEYWORD, width);
    }
  };
}
Declarations Padding(int32_t width) {
  return [=](StyleBuilder* b) {
    for (int32_t side = 0; side < 4; ++side) Sty_AddValueWord(b, STYLE_PROP_PADDING_TOP + side, 0, CSS_NO_KEYWORD, width);
  };
}

// Each test builds its elements with Table and then Part, runs one or more writers and reads the
// box fields back. Table has to come first: Part inserts into table_, which is 0 until then. Both
// helpers overwrite the handle they keep, so TableField and PartField read the latest table and
// part.
class table_writers : public ::testing::Test {
 protected:
  // The store is initialised before the context is pointed at it, and root_ is made last, when the
  // box arena exists. The context is given the address of config_, so a test can still change a
  // setting after this has run.
  void SetUp() override {
    defaults_ = STYLE_BUILTIN_DEFAULTS;
    ASSERT_EQ(Sty_InitStore(&store_, nullptr, &defaults_), 1);
    Box_InitLayoutConfig(&config_);
    Box_InitLayoutContext(&ctx_, &config_, nullptr);
    ASSERT_EQ(Box_InitLayout(&ctx_), 1);
    ctx_.styles = &store_;
    root_ = Box_NewBlock(&ctx_, 64, 0);
    ASSERT_NE(root_, 0u);
  }
  // Layout is freed first, while the store that ctx_.styles points to still exists.
  void TearDown() override {
    Box_FreeLayout(&ctx_);
    Sty_FreeStore(&store_);
  }

  // An element node whose computed style holds the declarations.
  ArenaHandle Element(std::initializer_list<Declarations> declarations) {
    // Sty_BeginBuild gets the address of record, and the handle found there after Sty_EndBuild is
    // what the node receives. The declarations run in list order in between.
    ArenaHandle record = 0, none = 0, node = 0;
    StyleBuilder b;
    EXPECT_EQ(Sty_BeginBuild(&b, &store_, &record, &none, 0), 1);
    for (const Declarations& d : declarations) d(&b);
    EXPECT_EQ(Sty_EndBuild(&b), 1);
    EXPECT_EQ(Box_AddElementNode(&ctx_, ctx_.boxes.root, 0, 0, record, 0, &node), 1);
    return node;
  }
  // A table element's block and table box; the writer has run.
  ArenaHandle Table(std::initializer_list<Declarations> declarations) {
    // The block goes under root_ and becomes the node's principal box, and the table box is that
    // block's first child. Bfmt_ComputeTableGroups is what copies the style into the table fields,
    // so a test can read them as soon as this returns.
    const ArenaHandle node = Element(declarations);
    EXPECT_NE(Lay_BuildTableBlock(&ctx_, node, root_, 0, FMT_TABLE, nullptr), 0u);
    EXPECT_EQ(Bfmt_ComputeTableGroups(&ctx_, node), 1);
    table_ = Box_FirstChildOf(&ctx_, Box_As<ElementNodeBox>(&ctx_, node)->principalBox);
    return node;
  }
  // A cell (or caption) element bound to the content block of a new part in the last table.
  ArenaHandle Part(std::initializer_list<Declarations> declarations, bool caption) {
    // Builds the nesting that the cell and caption writers expect: part, wrapper, content block. A
    // caption sits directly in the table, while a cell first needs a new row group and a new row,
    // so every cell made here has a row of its own.
    const ArenaHandle node = Element(declarations);
    const ArenaHandle part = caption ? Box_InsertCaption(&ctx_, table_, 0)
                                     : Box_InsertCell(&ctx_, Box_InsertRow(&ctx_, Box_InsertRowGroup(&ctx_, table_, 0, 0), 0, 0), 0, 0);
    const ArenaHandle wrapper =
        Box_InsertPositionTrio(&ctx_, part, WRAPPER_OWN_CONTEXT | (caption ? WRAPPER_CAPTION : WRAPPER_CELL));
    const ArenaHandle block = Box_InsertBlock(&ctx_, wrapper, 0, caption ? 512 : BLOCK_CODE_CELL_CONTENT);
    // The element is bound to the content block and not to the cell or caption box. Its principal
    // box is therefore the block, and the part has to be remembered separately in part_.
    Box_BindElement(&ctx_, node, caption ? FMT_CAPTION : FMT_CELL, block, Box_InsertFlow(&ctx_, 0, 0));
    part_ = part;
    return node;
  }
  int32_t TableField(int32_t field) { return Box_GetField(&ctx_, table_, field); }
  int32_t PartField(int32_t field) { return Box_GetField(&ctx_, part_, field); }
  // For a node made by Part this is the content block whose contentWidth the resolve step writes.
  // For a node made by Table the principal box would be the block around the table.
  BlockBox* Content(ArenaHandle node) {
    return Box_As<BlockBox>(&ctx_, Box_As<ElementNodeBox>(&ctx_, node)->principalBox);
  }

  StyleDefaults defaults_{};
  StyleStore store_{};
  LayoutConfig config_{};
  LayoutContext ctx_{};
  ArenaHandle root_ = 0, table_ = 0, part_ = 0;
};

// Every length is given in pixels, so each field must hold the declared number unchanged. The two
// spacing values differ, which shows that the first of the quad is horizontal and the second
// vertical.
TEST_F(table_writers, TableFieldsFromItsStyle) {
  Table({Px(STYLE_PROP_WIDTH, 200), Px(STYLE_PROP_HEIGHT, 50), Border(2), Padding(3),
         Keyword(STYLE_PROP_TABLE_LAYOUT, TABLE_KW_FIXED),
         [](StyleBuilder* b) { Sty_AddQuad(b, STYLE_PROP_BORDER_SPACING, 0, CSS_NO_KEYWORD, 4, 6, 0, 0); }});
  EXPECT_EQ(TableField(TABLE_FIELD_SPECIFIED_WIDTH), 200);
  EXPECT_EQ(TableField(TABLE_FIELD_WIDTH_AUTOMATIC), 0);
  EXPECT_EQ(TableField(TABLE_FIELD_SPECIFIED_HEIGHT), 50);
  EXPECT_EQ(TableField(TABLE_FIELD_LAYOUT), TABLE_KW_FIXED);
  // The fields of the four sides are consecutive, as the style properties are, so one offset walks
  // widths, styles and paddings together.
  for (int32_t side = 0; side < 4; ++side) {
    EXPECT_EQ(TableField(TABLE_FIELD_BORDER_TOP + side), 2) << side;
    EXPECT_EQ(TableField(TABLE_FIELD_BORDER_STYLE_TOP + side), CSS_KW_SOLID) << side;
    EXPECT_EQ(TableField(TABLE_FIELD_PADDING_TOP + side), 3) << side;
  }
  EXPECT_EQ(TableField(TABLE_FIELD_HSPACING), 4);
  EXPECT_EQ(TableField(TABLE_FIELD_VSPACING), 6);
}

// Both widths count as automatic, but they part ways on the layout: with width auto the declared
// fixed layout gives way to the configured default, while with 50% it is kept.
TEST_F(table_writers, AutoAndPercentWidthsAreAutomaticAndAutoTakesTheDefaultLayout) {
  // Set to a value other than the declared one, so that the first case can tell the default from
  // the declaration.
  config_.defaultTableLayout = CSS_KW_AUTO;
  struct Case {
    Declarations width;
    int32_t layout;
  };
  for (const Case& c : {Case{Keyword(STYLE_PROP_WIDTH, CSS_KW_AUTO), CSS_KW_AUTO},
                        Case{Percent(STYLE_PROP_WIDTH, 50000), TABLE_KW_FIXED}}) {
    // A spacing of 4 and 6 is declared although the borders collapse, so the zeros expected below
    // come from the collapsing and not from a missing declaration.
    Table({c.width, Keyword(STYLE_PROP_TABLE_LAYOUT, TABLE_KW_FIXED), Keyword(STYLE_PROP_BORDER_COLLAPSE, KW_COLLAPSE),
           [](StyleBuilder* b) { Sty_AddQuad(b, STYLE_PROP_BORDER_SPACING, 0, CSS_NO_KEYWORD, 4, 6, 0, 0); }});
    EXPECT_EQ(TableField(TABLE_FIELD_WIDTH_AUTOMATIC), 1);
    EXPECT_EQ(TableField(TABLE_FIELD_LAYOUT), c.layout);
    // No height is declared here, and an absent height is stored as -1.
    EXPECT_EQ(TableField(TABLE_FIELD_SPECIFIED_HEIGHT), -1);
    EXPECT_EQ(TableField(TABLE_FIELD_COLLAPSE), KW_COLLAPSE);
    EXPECT_EQ(TableField(TABLE_FIELD_HSPACING), 0);  // no spacing between collapsed borders
    EXPECT_EQ(TableField(TABLE_FIELD_VSPACING), 0);
  }
}

// An auto margin takes up the free space on its side, so the table moves the other way: auto on
// the left alone aligns it right, auto on both sides centres it. The side that is not auto gets an
// explicit 0.
TEST_F(table_writers, AutoMarginsAlignTheTable) {
  struct Case {
    bool left, right;
    int32_t align;
  };
  for (const Case& c : {Case{true, true, CSS_KW_CENTER}, Case{true, false, CSS_KW_RIGHT}, Case{false, true, CSS_KW_LEFT}}) {
    Table({c.left ? Keyword(STYLE_PROP_MARGIN_LEFT, CSS_KW_AUTO) : Px(STYLE_PROP_MARGIN_LEFT, 0),
           c.right ? Keyword(STYLE_PROP_MARGIN_RIGHT, CSS_KW_AUTO) : Px(STYLE_PROP_MARGIN_RIGHT, 0)});
    EXPECT_EQ(TableField(TABLE_FIELD_ALIGN), c.align) << c.left << c.right;
  }
}

// The cell writers run in two steps. Bfmt_ComputeCellGroups takes the flags from the style, and
// Bfmt_ResolveCell needs the cell's final width to work out the content width, so the test sets
// that width between the two calls.
TEST_F(table_writers, CellFlagsSidesAndContentWidth) {
  Table({Px(STYLE_PROP_WIDTH, 200)});
  const ArenaHandle cell = Part({Keyword(STYLE_PROP_EMPTY_CELLS, KW_HIDE), Keyword(STYLE_PROP_OVERFLOW_X, CSS_KW_HIDDEN),
                                 Px(STYLE_PROP_WIDTH, 50), Px(STYLE_PROP_HEIGHT, 20), Border(1), Padding(5)},
                                false);
  ASSERT_EQ(Bfmt_ComputeCellGroups(&ctx_, cell), 1);
  // The literals pin the bit values as well as the meaning: empty-cells hide must give 32 and
  // overflow-x hidden 64, together 96.
  EXPECT_EQ(PartField(CELL_FIELD_FLAGS) & (CELL_HIDE_EMPTY | CELL_CLIPPED), 32 | 64);
  Box_As<CellBox>(&ctx_, part_)->width = 62;  // what the column pass gave it
  ASSERT_EQ(Bfmt_ResolveCell(&ctx_, cell), 1);
  EXPECT_EQ(PartField(CELL_FIELD_FLAGS) & (CELL_WIDTH_PIXELS | CELL_HEIGHT_PIXELS), CELL_WIDTH_PIXELS | CELL_HEIGHT_PIXELS);
  // The specified width stays the declared content width of 50, unlike the height below, which has
  // the sides added: 20 plus borders 2 plus paddings 10 gives 32.
  EXPECT_EQ(PartField(CELL_FIELD_SPECIFIED_WIDTH), 50);
  EXPECT_EQ(PartField(CELL_FIELD_SPECIFIED_HEIGHT), 32);  // the border box the row pass compares
  EXPECT_EQ(Content(cell)->contentWidth, 50);             // 62 less borders 2 and paddings 10
  // A cell narrower than its sides has no negative content.
  Box_As<CellBox>(&ctx_, part_)->width = 4;
  // The same cell is resolved again with a new width, so the earlier result of 50 must be
  // overwritten: 4 less 12 is -8, which is stored as 0.
  ASSERT_EQ(Bfmt_ResolveCell(&ctx_, cell), 1);
  EXPECT_EQ(Content(cell)->contentWidth, 0);
}

// Declares empty-cells hide in a table with collapsed borders, where the flag must stay clear. The
// cell's writer therefore depends on its table's fields, which Table has already written.
TEST_F(table_writers, CollapsedBordersReadEmptyCellsAsShow) {
  Table({Keyword(STYLE_PROP_BORDER_COLLAPSE, KW_COLLAPSE)});
  const ArenaHandle cell = Part({Keyword(STYLE_PROP_EMPTY_CELLS, KW_HIDE), Percent(STYLE_PROP_WIDTH, 25000)}, false);
  ASSERT_EQ(Bfmt_ComputeCellGroups(&ctx_, cell), 1);
  ASSERT_EQ(Bfmt_ResolveCell(&ctx_, cell), 1);
  // The mask holds three flags and just the percentage one may be set, so this also checks that a
  // percentage width is not marked as pixels.
  EXPECT_EQ(PartField(CELL_FIELD_FLAGS) & (CELL_HIDE_EMPTY | CELL_WIDTH_PIXELS | CELL_WIDTH_PERCENT), CELL_WIDTH_PERCENT);
  // The percentage is stored as declared, in thousandths, and is not turned into pixels here.
  EXPECT_EQ(PartField(CELL_FIELD_SPECIFIED_WIDTH), 25000);
}

// Follows the same two steps as a cell: the sides are copied from the style first, then the
// content width is derived from the width set on the caption box.
TEST_F(table_writers, CaptionSidesAndContentWidth) {
  Table({});
  const ArenaHandle caption =
      Part({Keyword(STYLE_PROP_CAPTION_SIDE, KW_BOTTOM), Border(2), Padding(4), Px(STYLE_PROP_MARGIN_LEFT, 7),
            Percent(STYLE_PROP_WIDTH, 50000)},
           true);
  ASSERT_EQ(Bfmt_ComputeCaptionGroups(&ctx_, caption), 1);
  EXPECT_EQ(PartField(CAPTION_FIELD_SIDE), KW_BOTTOM);
  // Side offsets run top, right, bottom, left: 1 is the right side and 3 the left, which is why
  // the left margin of 7 is read at offset 3.
  EXPECT_EQ(PartField(CAPTION_FIELD_BORDER_TOP + 1), 2);
  EXPECT_EQ(PartField(CAPTION_FIELD_PADDING_TOP + 3), 4);
  EXPECT_EQ(PartField(CAPTION_FIELD_MARGIN_TOP + 3), 7);
  Box_As<CaptionBox>(&ctx_, part_)->width = 100;
  ASSERT_EQ(Bfmt_ResolveCaption(&ctx_, caption), 1);
  EXPECT_EQ(PartField(CAPTION_FIELD_SPECIFIED_WIDTH), -1);  // a percentage is no specified width
  // 100 less borders 4 and paddings 8. The margin of 7 is not taken off, and the declared 50% has
  // no part in the result.
  EXPECT_EQ(Content(caption)->contentWidth, 88);
  Box_As<CaptionBox>(&ctx_, part_)->width = 5;
  ASSERT_EQ(Bfmt_ResolveCaption(&ctx_, caption), 1);
  // The sides take 12 of a width of 5, so the difference of -7 is stored as 0.
  EXPECT_EQ(Content(caption)->contentWidth, 0);
}

// Runs the ordinary block writer on a cell's content block, although the element's style has
// borders, paddings and a width.
TEST_F(table_writers, CellAndCaptionBlocksHaveNoMetricsOfTheirOwn) {
  // Table layout adds a cell's borders and paddings from its cell group; the content block's
  // metrics must not count them again.
  Table({});
  const ArenaHandle cell = Part({Border(5), Padding(3), Px(STYLE_PROP_WIDTH, 40)}, false);
  // Both records are left uninitialised, so the zeros and the -1 expected below must have been
  // written by the call.
  BlockWidthRecord width;
  BlockSideRecord sides;
  ASSERT_EQ(Bfmt_WriteBlockMetrics(&ctx_, Box_As<ElementNodeBox>(&ctx_, cell)->principalBox, &width, &sides), 1);
  // The declared 40 must not appear here: -1 says that the block has no width of its own.
  EXPECT_EQ(width.width, -1);
  EXPECT_EQ(sides.borders.left + sides.borders.right + sides.paddings.left + sides.paddings.right, 0);
}

}  // namespace

namespace {

// One element style feeds two boxes. Table has already run the table writer, and
// Bfmt_ResolveBlockDecoration then writes the group of the surrounding block, so the test compares
// what each of the two received.
TEST_F(table_writers, TheTableBoxPaintsTheDecorationItsBlockOnlyTellsTheVisibility) {
  // The table box is as wide as its grid: it takes the background, border colours and styles and
  // the outline; the block around it spans the containing width and paints nothing.
  const ArenaHandle node = Table({Border(4), [](StyleBuilder* b) {
                                    Sty_AddColorValue(b, STYLE_PROP_BACKGROUND_COLOR, 0, CSS_NO_KEYWORD, 0xFFCCCCFFu);
                                    for (int32_t side = 0; side < 4; ++side)
                                      Sty_AddColorValue(b, STYLE_PROP_BORDER_TOP_COLOR + side, 0, CSS_NO_KEYWORD,
                                                        0xFFFF0000u);
                                  }});
  ASSERT_EQ(Bfmt_ResolveBlockDecoration(&ctx_, node), 1);
  // No layout pass runs in this test, so the geometry is set by hand. Box_GetTableDecoration must
  // return these fields together with the colours from the style.
  Box_SetField(&ctx_, table_, TABLE_FIELD_X, 10);
  Box_SetField(&ctx_, table_, TABLE_FIELD_WIDTH, 64);
  Box_SetField(&ctx_, table_, TABLE_FIELD_HEIGHT, 34);
  TableDecoration deco{};
  ASSERT_EQ(Box_GetTableDecoration(&ctx_, table_, &deco), 1);
  EXPECT_EQ(deco.x, 10);
  EXPECT_EQ(deco.width, 64);
  EXPECT_EQ(deco.height, 34);
  EXPECT_EQ(deco.background, 0xFFCCCCFFu);
  for (int32_t side = 0; side < 4; ++side) {
    EXPECT_EQ(deco.borderWidths[side], 4);
    EXPECT_EQ(deco.borderColours[side], 0xFFFF0000u);
    EXPECT_EQ(deco.borderStyles[side], CSS_KW_SOLID);
  }
  const StyleGroup* block = Box_GetDecoStyle(&ctx_, Box_As<ElementNodeBox>(&ctx_, node)->principalBox);
  // The declared background must not reach the block, or it would be painted across the whole
  // containing width.
  EXPECT_EQ(static_cast<uint32_t>(block->data[SGRP_BACKGROUND_COLOR]), 0u);
  // The default decoration group serves as the reference: the block's border colour must equal it
  // and not the declared one.
  StyleGroup plain{};
  Bfmt_CopyStyleGroup(&ctx_, 0, &plain, STYLE_GROUP_BLOCK_DECO);
  EXPECT_EQ(block->data[SGRP_BORDER_COLOR_TOP], plain.data[SGRP_BORDER_COLOR_TOP]);
  // Visibility is the one value that the block shares with the table.
  EXPECT_EQ(block->data[SGRP_VISIBILITY], deco.visibility);
  // Another kind of box has no table decoration.
  EXPECT_EQ(Box_GetTableDecoration(&ctx_, root_, &deco), 0);
}

}  // namespace
