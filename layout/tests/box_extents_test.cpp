// Outset records, their recomputation and propagation, table outsets, cleared floats and the edge
// metrics of blocks.
#include <gtest/gtest.h>

#include "layout/box_extents.h"
#include "layout/tests/box_fixture.h"

namespace {

// Builds small box trees by hand, with sizes and flags set directly instead of by a layout run,
// then calls the outset, edge and line functions and checks their numbers. An outset is how far
// content reaches beyond a side of its box, and results are compared as one string in the order
// right, left, bottom, top. Setters report what changed in an OutsetChange, which a recomputation
// then takes as input. A test that makes detached boxes frees them itself before the fixture's
// teardown checks the tree and frees the layout.
class box_tree_extents : public BoxTreeTest {
 protected:
  // A zero parent gives a detached block that the caller must free; otherwise the block becomes
  // the parent's last child. The two calls take the block code 64 in different argument positions.
  ArenaHandle Block(ArenaHandle parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    const ArenaHandle block = parent ? Box_InsertBlock(&ctx_, parent, 0, 64) : Box_NewBlock(&ctx_, 64, 0);
    BlockBox* b = As<BlockBox>(block);
    b->x = x, b->y = y, b->width = w, b->height = h;
    return block;
  }
  std::string Outsets(ArenaHandle box) {
    int32_t r, l, b, t;
    Box_GetOutsets(&ctx_, box, &r, &l, &b, &t);
    return std::to_string(r) + " " + std::to_string(l) + " " + std::to_string(b) + " " + std::to_string(t);
  }
};

// A value of 0 or less never makes a record, so boxes without overflow keep a zero handle. In the
// change report, -1 as the old value means the side was not touched.
TEST_F(box_tree_extents, SettersMakeRecordsOnlyForPositiveChanges) {
  const ArenaHandle block = Block(0, 0, 0, 100, 100);
  OutsetChange change;
  EXPECT_EQ(Box_SetOutsetRight(&ctx_, block, 0, &change), 1);
  EXPECT_EQ(As<BlockBox>(block)->outsets, 0u);
  EXPECT_EQ(Box_SetOutsetRight(&ctx_, block, -5, &change), 1);
  EXPECT_EQ(As<BlockBox>(block)->outsets, 0u);
  EXPECT_EQ(change.oldRight, -1);
  EXPECT_EQ(Box_SetOutsetTop(&ctx_, block, 7, &change), 1);
  EXPECT_EQ(change.oldTop, 0);
  EXPECT_EQ(change.topShrank, 0);
  // Going from 7 to 3 is a shrink, so the old value is reported together with topShrank; the step
  // from 0 to 7 set only the old value.
  EXPECT_EQ(Box_SetOutsetTop(&ctx_, block, 3, &change), 1);
  EXPECT_EQ(change.oldTop, 7);
  EXPECT_EQ(change.topShrank, 1);
  // A negative value leaves the side alone instead of clearing it, so the 3 is still there.
  EXPECT_EQ(Box_SetOutsetTop(&ctx_, block, -1, &change), 1);
  EXPECT_EQ(Outsets(block), "0 0 0 3");
  const ArenaHandle lines = Box_NewLineContainer(&ctx_, 0);
  EXPECT_EQ(Box_RaiseLineExtents(&ctx_, lines, 0, 0), 1);
  EXPECT_EQ(As<LineContainerBox>(lines)->outsets, 0u);
  EXPECT_EQ(Box_RaiseLineExtents(&ctx_, lines, 4, 2), 1);
  const auto* record = As<LineOutsetRecord>(As<LineContainerBox>(lines)->outsets);
  // Packs both extents into one comparison: 4 * 10 + 2 = 42 also fails if the two are swapped.
  EXPECT_EQ(record->inkBelow * 10 + record->inkAbove, 42);
  Tree_FreeSubtree(&ctx_.boxes, block);
  Tree_FreeSubtree(&ctx_.boxes, lines);
}

TEST_F(box_tree_extents, ATallerChildGivesABottomOutsetThatShrinksBack) {
  const ArenaHandle block = Block(0, 0, 0, 100, 100);
  const ArenaHandle child = Block(block, 0, 0, 100, 120);
  EXPECT_EQ(Box_UpdateBottomOutset(&ctx_, block, 0), 1);
  EXPECT_EQ(Outsets(block), "0 0 20 0");
  As<BlockBox>(child)->height = 90;
  OutsetChange change;
  // The setter stores the 0 and reports the shrink. The recomputation needs that report, because
  // after a shrink the side must be derived again from the children: 90 lies within 100, so it
  // stays 0.
  ASSERT_EQ(Box_SetOutsetBottom(&ctx_, block, 0, &change), 1);
  ASSERT_EQ(change.bottomShrank, 1);
  ASSERT_EQ(Box_RecomputeOutsets(&ctx_, block, &change), 1);
  EXPECT_EQ(Outsets(block), "0 0 0 0");
  // A child with its own block layer reaches nothing.
  As<BlockBox>(child)->height = 150;
  As<BlockBox>(child)->flags |= BLOCK_OWN_LAYER;
  // A hand-made report that only the bottom shrank, from 30; -1 marks the other sides as
  // untouched. If the child counted, its 150 against 100 would give a bottom of 50.
  change = {-1, -1, 30, -1, 0, 0, 1, 0};
  ASSERT_EQ(Box_RecomputeOutsets(&ctx_, block, &change), 1);
  EXPECT_EQ(Outsets(block), "0 0 0 0");
  Tree_FreeSubtree(&ctx_.boxes, block);
}

// At each level the rectangle is shifted by the box's position and compared with the next box's
// size, so the overflow can end part of the way up.
TEST_F(box_tree_extents, PropagationClimbsToTheWrapper) {
  const ArenaHandle wrapper = Box_InsertPositionTrio(&ctx_, 0, WRAPPER_OWN_CONTEXT | WRAPPER_ROOT);
  const ArenaHandle outer = Block(wrapper, 0, 0, 200, 100);
  const ArenaHandle inner = Block(outer, 10, 10, 50, 50);
  const ArenaHandle lines = Box_InsertLineContainer(&ctx_, inner, 0);
  As<LineContainerBox>(lines)->availableWidth = 50;
  As<LineContainerBox>(lines)->height = 20;
  // A painted rectangle 30 beyond the line container's right and bottom.
  ASSERT_EQ(Box_PropagateOutsets(&ctx_, lines, 0, 80, 0, 50), 1);
  // 80 - 50 on the right and 50 - 20 at the bottom. The inner block is 50 high, so there only the
  // right side still overflows.
  EXPECT_EQ(Outsets(lines), "30 0 30 0");
  EXPECT_EQ(Outsets(inner), "30 0 0 0");  // the bottom stays inside the block
  EXPECT_EQ(Outsets(outer), "0 0 0 0");   // 90 + 10 stays inside 200
  Tree_FreeSubtree(&ctx_.boxes, wrapper);
}

TEST_F(box_tree_extents, TableOutsetsFromCellsAndCaptions) {
  const ArenaHandle table = Box_NewTable(&ctx_, 0);
  Box_SetField(&ctx_, table, 7, 100);
  Box_SetField(&ctx_, table, 8, 50);
  const ArenaHandle group = Box_InsertRowGroup(&ctx_, table, 0, 0);
  const ArenaHandle row = Box_InsertRow(&ctx_, group, 0, 0);
  const ArenaHandle cell = Box_InsertCell(&ctx_, row, 0, 0);
  CellBox* c = As<CellBox>(cell);
  c->x = 10, c->y = 10, c->width = 30, c->height = 20;
  // The cell's content block paints 100 beyond its right edge.
  const ArenaHandle cellWrapper = Box_InsertAnonymousCellWrapper(&ctx_, cell);
  const ArenaHandle content = Block(cellWrapper, 0, 0, 30, 20);
  OutsetChange change;
  ASSERT_EQ(Box_SetOutsetRight(&ctx_, content, 100, &change), 1);
  ASSERT_EQ(Box_ComputeTableOutsets(&ctx_, table), 1);
  // 10 + 30 + 100 = 140 from the table's left edge, 40 beyond its width of 100.
  EXPECT_EQ(Outsets(table), "40 0 0 0");
  // A clipping cell counts only its outline: inside the table, the record is kept as it was.
  As<CellBox>(cell)->flags |= CELL_CLIPPED;
  As<CellBox>(cell)->decoGroup =
      Fake_NewGroup(&ctx_, STYLE_GROUP_CELL_DECO, {{SGRP_CELL_OUTLINE_WIDTH, 2}, {SGRP_CELL_OUTLINE_OFFSET, 1}});
  // Drops the 40 from the first pass. A cell that stays inside leaves the record as it is, so the
  // old value would otherwise hide the result.
  As<TableBox>(table)->outsets = 0;
  ASSERT_EQ(Box_ComputeTableOutsets(&ctx_, table), 1);
  EXPECT_EQ(Outsets(table), "0 0 0 0");
  c = As<CellBox>(cell);
  c->x = 0, c->y = 40, c->height = 10;  // the outline reaches 3 beyond the left and the bottom
  ASSERT_EQ(Box_ComputeTableOutsets(&ctx_, table), 1);
  // With width 2 and offset 1 the outline lies 3 outside the cell: 0 - 3 on the left, and 40 + 10
  // + 3 = 53 against a height of 50.
  EXPECT_EQ(Outsets(table), "0 3 3 0");
  // The table's own outline raises every side.
  Box_SetField(&ctx_, table, 40, 4);
  Box_SetField(&ctx_, table, 41, 1);
  ASSERT_EQ(Box_ComputeTableOutsets(&ctx_, table), 1);
  // 4 + 1 = 5 on every side. The left and bottom rise from 3 to 5 rather than adding up to 8, so
  // the larger value wins.
  EXPECT_EQ(Outsets(table), "5 5 5 5");
  Tree_FreeSubtree(&ctx_.boxes, table);
}

TEST_F(box_tree_extents, HeightLimitsAndEdges) {
  struct Case {
    int32_t code, height, maximum, minimum;
    int32_t wantHeight, wantFixed;
  };
  // The 6 in each wanted height is the vertical borders and paddings, 1 + 1 + 2 + 2. A height of
  // -1 is automatic, and then only a positive minimum makes the height fixed.
  const Case cases[] = {
      {64, 50, 40, 45, 45 + 6, 1},       // min(50, 40) then at least 45
      {64, -1, INT32_MAX, 0, 6, 0},      // automatic
      {64, -1, INT32_MAX, 12, 18, 1},    // automatic with a minimum
      {320, 50, INT32_MAX, 0, 6, 0},     // the root block never has a fixed height
  };
  for (const Case& c : cases) {
    const ArenaHandle block = Box_NewBlock(&ctx_, c.code, 0);
    const ArenaHandle group =
        Fake_NewGroup(&ctx_, STYLE_GROUP_BOX, {{SGRP_BORDER_TOP, 1}, {SGRP_BORDER_TOP + 2, 1}, {SGRP_PADDING_TOP, 2},
                                               {SGRP_PADDING_TOP + 2, 2}, {SGRP_BORDER_TOP + 1, 3},
                                               {SGRP_HEIGHT, c.height}, {SGRP_MAX_HEIGHT, c.maximum},
                                               {SGRP_MIN_HEIGHT, c.minimum}});
    BlockBox* b = As<BlockBox>(block);
    b->boxGroup = group;
    b->contentWidth = 40;
    b->marginLeft = 5;
    b->marginTop = 7;
    Box_InitBlockEdges(&ctx_, block);
    // Fetched again so that the checks do not rely on the pointer taken before the call.
    b = As<BlockBox>(block);
    EXPECT_EQ(b->height, c.wantHeight) << c.code << " " << c.height;
    EXPECT_EQ((b->flags & BLOCK_HEIGHT_FIXED) != 0, c.wantFixed != 0);
    // The content width 40 plus the one horizontal border of 3.
    EXPECT_EQ(b->width, 43);
    // Packs both coordinates, taken from the margins: 5 * 10 + 7 = 57.
    EXPECT_EQ(b->x * 10 + b->y, 57);
    Tree_FreeSubtree(&ctx_.boxes, block);
  }
}

TEST_F(box_tree_extents, ClearedFloatsBottom) {
  enum : int32_t { BOTH = 21, LEFT = 75, RIGHT = 120 };
  const ArenaHandle wrapper = Box_InsertPositionTrio(&ctx_, 0, WRAPPER_OWN_CONTEXT | WRAPPER_ROOT);
  const ArenaHandle body = Block(wrapper, 0, 0, 300, 300);
  const ArenaHandle lines = Box_InsertLineContainer(&ctx_, body, 0);
  As<LineContainerBox>(lines)->flags |= LINES_HOLD_FLOATS;
  // The anchor sits in the parent's children, while the float's own boxes form a detached tree
  // reached only through the anchor's wrapper field. The returned wrapper therefore has to be
  // freed separately.
  auto addFloat = [&](ArenaHandle parent, int32_t side, int32_t placed, int32_t y, int32_t height) {
    const ArenaHandle anchor = Box_InsertFloatAnchor(&ctx_, parent, 0, side);
    const ArenaHandle floatWrapper = Box_InsertPositionTrio(&ctx_, 0, WRAPPER_FLOAT);
    Box_SetField(&ctx_, floatWrapper, 5, y);
    const ArenaHandle block = Block(floatWrapper, 0, 0, 10, height);
    As<BlockBox>(block)->marginTop = 5;
    As<BlockBox>(block)->marginBottom = 5;
    As<FloatAnchorBox>(anchor)->wrapper = floatWrapper;
    As<FloatAnchorBox>(anchor)->flags = placed;
    return floatWrapper;
  };
  std::vector<ArenaHandle> detached;
  detached.push_back(addFloat(lines, 2, 1, 10, 40));   // placed left: 10 + 5 + 40 + 5
  detached.push_back(addFloat(lines, 3, 1, 100, 40));  // right
  detached.push_back(addFloat(lines, 2, 0, 200, 40));  // not placed
  const ArenaHandle table = Box_InsertTable(&ctx_, body, 0, 0);
  detached.push_back(addFloat(table, 2, 1, 300, 40));  // inside a table
  const ArenaHandle clearing = Block(body, 0, 0, 10, 10);
  // Only the first float counts. The unplaced one would give 250 and the one inside the table 350,
  // so the 60 shows that both are skipped.
  EXPECT_EQ(Box_ClearedFloatsBottom(&ctx_, wrapper, clearing, LEFT), 60);
  EXPECT_EQ(Box_ClearedFloatsBottom(&ctx_, wrapper, clearing, RIGHT), 150);
  // The lower of the two sides wins: the larger of 60 and 150.
  EXPECT_EQ(Box_ClearedFloatsBottom(&ctx_, wrapper, clearing, BOTH), 150);
  // A value that is none of the three clear codes clears nothing.
  EXPECT_EQ(Box_ClearedFloatsBottom(&ctx_, wrapper, clearing, 98), 0);
  // The line container is the body's first child, so no float comes before it.
  EXPECT_EQ(Box_ClearedFloatsBottom(&ctx_, body, First(body), BOTH), 0);
  for (ArenaHandle box : detached) Tree_FreeSubtree(&ctx_.boxes, box);
  Tree_FreeSubtree(&ctx_.boxes, wrapper);
}

TEST_F(box_tree_extents, ContentBottomAndLineTests) {
  const ArenaHandle block = Block(0, 0, 0, 100, 100);
  // Without children the caller's fallback comes back; -7 cannot be mistaken for a computed
  // bottom.
  EXPECT_EQ(Box_ContentBottom(&ctx_, block, 0, -7), -7);
  Block(block, 0, 30, 10, 12);
  // The child's y plus its height, 30 + 12.
  EXPECT_EQ(Box_ContentBottom(&ctx_, block, 0, -7), 42);
  const ArenaHandle lines = Box_InsertLineContainer(&ctx_, block, 0);
  EXPECT_TRUE(Box_HasNoLines(&ctx_, lines));
  // An empty container does not pass: the test needs a marker to be present.
  EXPECT_FALSE(Box_HoldsOnlyMarker(&ctx_, lines));
  const ArenaHandle marker = Box_InsertListMarker(&ctx_, lines, 0, 0, 1, 0);
  EXPECT_TRUE(Box_HoldsOnlyMarker(&ctx_, lines));
  // Anchors of floats and positioned boxes are out of the flow: the marker is still alone on its
  // line, on either side of them. A second marker or a line break is content.
  Box_InsertFloatAnchor(&ctx_, lines, marker, 2);
  Box_InsertPositionedAnchor(&ctx_, lines, 0);
  EXPECT_TRUE(Box_HoldsOnlyMarker(&ctx_, lines));
  const ArenaHandle second = Box_InsertListMarker(&ctx_, lines, 0, 0, 1, 0);
  EXPECT_FALSE(Box_HoldsOnlyMarker(&ctx_, lines));
  Tree_FreeSubtree(&ctx_.boxes, second);
  const ArenaHandle brk = Box_InsertLineBreak(&ctx_, lines, marker, 0, 0);
  EXPECT_FALSE(Box_HoldsOnlyMarker(&ctx_, lines));
  Tree_FreeSubtree(&ctx_.boxes, brk);
  EXPECT_TRUE(Box_HoldsOnlyMarker(&ctx_, lines));
  // This option switches the test off, so even the lone marker that passed just before now answers
  // false.
  config_.options |= LAYOUT_OPTION_NO_MARKER_LINE_TEST;
  EXPECT_FALSE(Box_HoldsOnlyMarker(&ctx_, lines));
  Tree_FreeSubtree(&ctx_.boxes, block);
}

// The root element's background is painted by the view, so both the colour and the style group
// that holds it must reach the view service, which the fake records.
TEST_F(box_tree_extents, RootBackgroundGoesToTheView) {
  ArenaHandle root = Box_AddRootElement(&ctx_, 0);
  ASSERT_NE(root, 0u);
  const ArenaHandle block = As<ElementNodeBox>(root)->principalBox;
  As<BlockBox>(block)->decoGroup = Fake_NewGroup(&ctx_, STYLE_GROUP_BLOCK_DECO, {{SGRP_BACKGROUND_COLOR, 0xff00ff}});
  Box_PassBackgroundToView(&ctx_, block);
  EXPECT_EQ(Fake().backgroundColor, 0xff00ffu);
  EXPECT_EQ(Fake().backgroundGroup->data[SGRP_BACKGROUND_COLOR], 0xff00ff);
}

}  // namespace
