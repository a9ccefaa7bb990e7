// Display codes, insert points with anonymous table parts, and element layers.
#include <gtest/gtest.h>

#include "layout/box_display.h"
#include "layout/block_layout.h"
#include "layout/box_links.h"
#include "layout/table_grid.h"
#include "style/style_vocab.h"
#include "layout/tests/box_fixture.h"

namespace {

// Style keyword numbers shared by several properties: NONE serves as a display, a float and a
// border style, LEFT as a float and a table alignment. The table test compares NONE and LEFT with
// fields the layout code fills in, so these numbers have to stay equal to the ones that code uses.
enum : int32_t {
  ABSOLUTE = 9, BLOCK = 17, FIXED = 51, HIDDEN = 58, INLINE = 63, LEFT = 75, MARQUEE_LINE = 86, NONE = 98,
  STATIC = 137, VISIBLE = 163,
};

// The code the adjustment hook and the code table give together.
uint32_t CodeOf(int32_t display, int32_t position, int32_t floating, int32_t overflow, int32_t overflowStyle) {
  // The hook takes pointers and may rewrite its arguments. They are this helper's own copies, so
  // the code table reads the adjusted values while the caller's constants stay untouched. Both
  // overflow axes start out equal, but only the first goes on to the table. The two calls take
  // position and floating in opposite order.
  int32_t overflowY = overflow;
  Box_AdjustDisplay(nullptr, &display, &position, &floating, &overflow, &overflowY, &overflowStyle, 0);
  return Box_DisplayCodeOf(display, floating, position, overflow, overflowStyle);
}

TEST(box_tree_display_code, Cases) {
  // Display none gives 256 although a position and a float are set, so neither adds a part.
  EXPECT_EQ(CodeOf(NONE, ABSOLUTE, LEFT, VISIBLE, 0), 256u);
  EXPECT_EQ(CodeOf(INLINE, FIXED, NONE, HIDDEN, 0), 92u);  // a fixed inline becomes a block: 64 + 12 + 16
  EXPECT_EQ(CodeOf(BLOCK, STATIC, NONE, VISIBLE, MARQUEE_LINE), 64u);
  // Only the overflow differs from the case above: 96 is 64 + 32, so the marquee style adds
  // nothing while overflow is visible. The 32 comes in place of the 16 that hidden gave the fixed
  // block.
  EXPECT_EQ(CodeOf(BLOCK, STATIC, NONE, HIDDEN, MARQUEE_LINE), 96u);
  // A floated inline also becomes a block: 64 + 1.
  EXPECT_EQ(CodeOf(INLINE, STATIC, LEFT, VISIBLE, 0), 65u);
}

// Anonymous table objects: CSS 2.1 section 17.2.1.
class box_tree_insert_points : public BoxTreeTest {
 protected:
  void SetUp() override {
    BoxTreeTest::SetUp();
    ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
    body_ = As<ElementNodeBox>(ctx_.rootElement)->principalBox;
  }
  ArenaHandle body_ = 0;
};

TEST_F(box_tree_insert_points, TextInATableGetsOneAnonymousCellReused) {
  const ArenaHandle block = Box_InsertBlock(&ctx_, body_, 0, BOX_DISPLAY_TABLE);
  const ArenaHandle table = Box_InsertTable(&ctx_, block, 0, 0);
  ArenaHandle lines[2] = {0, 0};
  // Nothing is put into the line container between the two rounds, so the second has to find the
  // still empty one instead of building another chain.
  for (ArenaHandle& line : lines) {
    ArenaHandle flow = 0, spare = 0, before = 0;
    ASSERT_EQ(Box_FindInsertPoint(&ctx_, table, nullptr, &line, &flow, &spare, &before), 1);
    EXPECT_EQ(flow, table);
    EXPECT_EQ(before, 0u);
  }
  EXPECT_EQ(lines[0], lines[1]);
  // One lookup has to build all six levels below the table, and a second copy at any level would
  // show as an extra line. In a dump role and flags are hexadecimal, code is decimal.
  EXPECT_EQ(Box_Dump(&ctx_, table),
            "table\n"
            "  row-group anon\n"
            "    row anon\n"
            "      cell anon\n"
            "        wrapper anon role=26\n"
            "          block anon code=960 flags=100000\n"
            "            line-container anon\n");
}

TEST_F(box_tree_insert_points, CellsBetweenParagraphsShareOneAnonymousTable) {
  Box_InsertBlock(&ctx_, body_, 0, BOX_DISPLAY_BLOCK);
  const ArenaHandle second = Box_InsertBlock(&ctx_, body_, 0, BOX_DISPLAY_BLOCK);
  // Asks for the place just before the second paragraph. The same hint serves both lookups, though
  // the first puts an anonymous table in front of that paragraph; the second must notice this
  // neighbour and hand back its row.
  const BoxInsertHint hint = {0, body_, second};
  ArenaHandle row = 0, before = 0;
  ASSERT_EQ(Box_FindRowInsertPoint(&ctx_, body_, &hint, &row, &before), 0);
  Box_InsertCell(&ctx_, row, before, 0);
  ArenaHandle again = 0;
  ASSERT_EQ(Box_FindRowInsertPoint(&ctx_, body_, &hint, &again, &before), 0);
  EXPECT_EQ(again, row);
  Box_InsertCell(&ctx_, again, before, 0);
  EXPECT_EQ(Box_Dump(&ctx_, body_),
            "block code=320 flags=101000\n"
            "  block code=64\n"
            "  block anon code=384\n"
            "    table anon\n"
            "      row-group anon\n"
            "        row anon\n"
            "          cell\n"
            "          cell\n"
            "  block code=64\n");
  // No element styles the anonymous table: separate borders of style none, left aligned, an
  // automatic width and layout, no specified height.
  const ArenaHandle table = Box_ParentOf(&ctx_, Box_ParentOf(&ctx_, row));
  ASSERT_TRUE(Box_IsKind(&ctx_, table, BOX_TABLE));
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_COLLAPSE), CSS_KW_SEPARATE);
  // The four sides are consecutive fields from the top one on, so side works as an offset.
  for (int32_t side = 0; side < 4; ++side) EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_BORDER_STYLE_TOP + side), NONE);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_ALIGN), LEFT);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_LAYOUT), CSS_KW_AUTO);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_WIDTH_AUTOMATIC), 1);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_SPECIFIED_HEIGHT), -1);
}

TEST_F(box_tree_insert_points, ABlockAmongCellsSplitsTheAnonymousTable) {
  ArenaHandle row = 0, before = 0;
  ASSERT_EQ(Box_FindRowInsertPoint(&ctx_, body_, nullptr, &row, &before), 0);
  Box_InsertCell(&ctx_, row, 0, 0);
  const ArenaHandle second = Box_InsertCell(&ctx_, row, 0, 0);
  // The hint names a cell deep inside the anonymous table although the container is body_. The
  // lookup has to cut row, row group, table and outer block before that cell and answer with body_
  // as the parent.
  const BoxInsertHint hint = {0, body_, second};
  ArenaHandle parent = 0;
  ASSERT_EQ(Box_FindBlockInsertPoint(&ctx_, body_, &hint, &parent, &before), 0);
  EXPECT_EQ(parent, body_);
  // before has to name the half with the second cell; a 0 here would append the block after both
  // halves and break the expected order.
  Box_InsertBlock(&ctx_, parent, before, BOX_DISPLAY_BLOCK);
  EXPECT_EQ(Box_Dump(&ctx_, body_),
            "block code=320 flags=101000\n"
            "  block anon code=384\n"
            "    table anon\n"
            "      row-group anon\n"
            "        row anon\n"
            "          cell\n"
            "  block code=64\n"
            "  block anon code=384\n"
            "    table anon\n"
            "      row-group anon\n"
            "        row anon\n"
            "          cell\n");
}

TEST_F(box_tree_insert_points, UnplaceablePartsGetNoBoxes) {
  const ArenaHandle block = Box_InsertBlock(&ctx_, body_, 0, BOX_DISPLAY_TABLE);
  const ArenaHandle table = Box_InsertTable(&ctx_, block, 0, 0);
  const ArenaHandle group = Box_InsertColumnGroup(&ctx_, table, 0, nullptr, 0);
  // Taken after the setup boxes and before the refused lookups, so an equal dump shows that a
  // refusal left nothing behind in the box tree or the layer tree.
  const std::string before = Box_DumpAll(&ctx_);
  ArenaHandle parent = 0, at = 0;
  EXPECT_EQ(Box_FindRowInsertPoint(&ctx_, group, nullptr, &parent, &at), BOX_INSERT_UNPLACEABLE);
  EXPECT_EQ(Box_FindBlockInsertPoint(&ctx_, group, nullptr, &parent, &at), BOX_INSERT_UNPLACEABLE);
  EXPECT_EQ(Box_DumpAll(&ctx_), before);
  // A column's group: a column group is taken as it is.
  EXPECT_EQ(Box_FindColumnGroupInsertPoint(&ctx_, group, nullptr, &parent, &at), 0);
  EXPECT_EQ(parent, group);
}

TEST_F(box_tree_insert_points, ARowInALineContainerSplitsIt) {
  const ArenaHandle lines = Box_InsertLineContainer(&ctx_, body_, 0);
  Box_InsertInlineStart(&ctx_, lines, 0, 0);
  const ArenaHandle second = Box_InsertInlineStart(&ctx_, lines, 0, 0);
  // The cut falls between the two marks: the first stays in a line container that now shows
  // flags=2, the second ends up in one without flags. This lookup stops at the row group, so the
  // dump has no row.
  const BoxInsertHint hint = {0, body_, second};
  ArenaHandle parent = 0, before = 0;
  ASSERT_EQ(Box_FindRowGroupInsertPoint(&ctx_, body_, &hint, &parent, &before), 0);
  EXPECT_EQ(Box_GetKind(&ctx_, parent), BOX_ROW_GROUP);
  EXPECT_EQ(Box_Dump(&ctx_, body_),
            "block code=320 flags=101000\n"
            "  line-container anon flags=2\n"
            "    inline-start\n"
            "  block anon code=384\n"
            "    table anon\n"
            "      row-group anon\n"
            "  line-container anon\n"
            "    inline-start\n");
}

TEST_F(box_tree_insert_points, ColumnsGoIntoOneAnonymousColumnGroup) {
  const ArenaHandle block = Box_InsertBlock(&ctx_, body_, 0, BOX_DISPLAY_TABLE);
  const ArenaHandle table = Box_InsertTable(&ctx_, block, 0, 0);
  ArenaHandle first = 0, second = 0, before = 0;
  ASSERT_EQ(Box_FindColumnGroupInsertPoint(&ctx_, table, nullptr, &first, &before), 0);
  // No column is added in between, so an anonymous group that is still empty has to be reused too.
  ASSERT_EQ(Box_FindColumnGroupInsertPoint(&ctx_, table, nullptr, &second, &before), 0);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(Box_IsAnonymous(&ctx_, first));
}

TEST_F(box_tree_insert_points, AnonymousPartsUnderTheFailureSwitch) {
  // Each round moves the records across a page boundary; a failed round leaves no half-made part.
  std::vector<ArenaHandle> fillers;
  int32_t failures = 0;
  for (int32_t round = 0; round < 120; ++round) {
    const ArenaHandle block = Box_InsertBlock(&ctx_, body_, 0, BOX_DISPLAY_BLOCK);
    ArenaHandle row = 0, before = 0;
    // Armed for this one lookup. It has to be off again before the tree check and the retry, or
    // the retry could run into the forced failure itself.
    Mem_SetDebugFailAt(1, 1);
    const int32_t result = Box_FindRowInsertPoint(&ctx_, block, nullptr, &row, &before);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(Box_CheckTree(&ctx_), "");
    if (result == BOX_INSERT_OUT_OF_MEMORY) {
      ++failures;
      // Whatever stayed is whole: a retry completes the table.
      ASSERT_EQ(Box_FindRowInsertPoint(&ctx_, block, nullptr, &row, &before), 0);
    }
    EXPECT_EQ(Box_GetKind(&ctx_, row), BOX_ROW);
    // Freeing the block takes the round's table with it, while the one band kept per round shifts
    // where the next round's records fall.
    Tree_FreeSubtree(&ctx_.boxes, block);
    fillers.push_back(Box_NewBand(&ctx_));
  }
  for (ArenaHandle filler : fillers) Tree_FreeSubtree(&ctx_.boxes, filler);
  // A round may also succeed, so without this the test could pass with the failure path never
  // taken.
  EXPECT_GE(failures, 1);
}

TEST_F(box_tree_insert_points, ElementLayersByFormattingKind) {
  // A float: its block's wrapper names the float layer; not strict, a mode-2 layer is none.
  const ArenaHandle floatLayer = Box_InsertFloatLayer(&ctx_, ctx_.rootLayer, 0, 2, 1000, ctx_.rootElement, 0);
  const ArenaHandle wrapper = Box_InsertPositionTrio(&ctx_, floatLayer, WRAPPER_FLOAT);
  const ArenaHandle block = Box_InsertBlock(&ctx_, wrapper, 0, 65);
  const ArenaHandle node = Node(ctx_.rootElement);
  Box_BindElementSimple(&ctx_, node, FMT_BLOCK_FLOAT, block);
  // Starts at -1 so that the 0 expected below can only come from the call writing it.
  int32_t owns = -1;
  EXPECT_EQ(Box_GetElementLayer(&ctx_, node, FMT_BLOCK_FLOAT, 1, &owns), floatLayer);
  EXPECT_EQ(owns, 0);
  EXPECT_EQ(Box_GetElementLayer(&ctx_, node, FMT_BLOCK_FLOAT, 0, &owns), 0u);
  // The element is still bound as a float; the kind passed in decides, and for this one a mode-2
  // layer counts even when not strict.
  EXPECT_EQ(Box_GetElementLayer(&ctx_, node, FMT_BLOCK_POSITIONED, 0, &owns), floatLayer);
  // An in-flow block with its own block layer.
  const ArenaHandle layered = Box_InsertBlock(&ctx_, body_, 0, 64);
  As<BlockBox>(layered)->flags |= BLOCK_OWN_LAYER;
  const ArenaHandle blockLayer = Box_InsertBlockLayer(&ctx_, ctx_.rootLayer, 0, 1, 500, node, 0, layered);
  Box_BindElementSimple(&ctx_, node, FMT_BLOCK, layered);
  EXPECT_EQ(Box_GetElementLayer(&ctx_, node, FMT_BLOCK, 0, &owns), blockLayer);
  // A layered inline flow names its inline layer.
  const ArenaHandle flow = Box_InsertFlow(&ctx_, As<BlockBox>(body_)->flow, 0);
  Box_SetFlowLayered(&ctx_, flow, 1);
  // The flow borrows the block layer's handle: the lookup only has to return what this field
  // holds, so no inline layer is built.
  As<FlowBox>(flow)->layer = blockLayer;
  Box_BindElementSimple(&ctx_, node, FMT_INLINE, flow);
  EXPECT_EQ(Box_GetElementLayer(&ctx_, node, FMT_INLINE, 0, &owns), blockLayer);
  EXPECT_EQ(Box_GetElementLayer(&ctx_, node, FMT_CELL, 0, &owns), 0u);
  EXPECT_EQ(Box_FirstFlowParent(&ctx_, layered), body_);
  // layered is the first child of body_ and gets its parent back; the block made inside this call
  // comes after it and gets 0.
  EXPECT_EQ(Box_FirstFlowParent(&ctx_, Box_InsertBlock(&ctx_, body_, 0, 64)), 0u);
}

}  // namespace
