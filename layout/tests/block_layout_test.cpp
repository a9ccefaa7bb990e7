// Block layout: margin collapsing, float bands and placement, clearance, height limits and table
// placement, each through a layout of the root layer.
#include <gtest/gtest.h>

#include "layout/box_position.h"
#include "layout/float_bands.h"
#include "layout/tests/layout_fixture.h"

namespace {

// Builds small box trees under a shared root block and checks the geometry that comes out of them.
// Some tests run the whole layout through LayOut; others put float rectangles straight into the
// wrapper's band list and call the placement functions with no layout run. The context, the root
// block, its wrapper and the replaceable line layout are shared state from the fixture. A test
// that lays out twice has to mark the changed block dirty and clear LAYOUT_COMPLETE between the
// runs.
class block_layout : public LayoutTest {
 protected:
  // ASSERT_GT needs a void function and returns from this helper alone, so after a failed run the
  // calling test still goes on to its own expectations.
  void LayOut() {
    ctx_.flags |= LAYOUT_PARSED;
    ASSERT_GT(RunToEnd(), 0);
  }
  // Writes the bands in list order as "[top height fflags left right]", with "-" for an unplaced
  // top or left and an unbounded right, so that one string comparison covers count, order and
  // contents. The height is printed raw, which is why an open-ended band shows -1.
  std::string Bands(ArenaHandle wrapper) {
    std::string out;
    const ArenaHandle list = As<WrapperBox>(wrapper)->bandList;
    for (ArenaHandle band = First(list); band; band = Next(band)) {
      const BandBox* b = As<BandBox>(band);
      out += "[" + (b->top == BOX_UNPLACED ? std::string("-") : std::to_string(b->top)) + " " +
             std::to_string(b->height) + " f" + std::to_string(b->flags) + " " +
             (b->left == BOX_UNPLACED ? std::string("-") : std::to_string(b->left)) + " " +
             (b->right == BOX_UNBOUNDED ? std::string("-") : std::to_string(b->right)) + "]";
    }
    return out;
  }
};

TEST_F(block_layout, AdjoiningMarginsCollapse) {
  struct Case {
    // Two positive margins collapse to the larger (20 and 30 give 30), mixed signs add up (20 and
    // -5 give 15), and two negative ones give the lower (-10 and -20 give -20).
    int32_t bottom, top, gap;
  } cases[] = {{20, 30, 30}, {20, -5, 15}, {-10, -20, -20}, {0, 0, 0}, {30, 20, 30}};
  for (const Case& c : cases) {
    const ArenaHandle a = Block(rootBlock_, {{SGRP_HEIGHT, 10}});
    const ArenaHandle b = Block(rootBlock_, {{SGRP_HEIGHT, 10}});
    As<BlockBox>(a)->marginBottom = c.bottom;
    As<BlockBox>(b)->marginTop = c.top;
    LayOut();
    EXPECT_EQ(As<BlockBox>(b)->y - (As<BlockBox>(a)->y + As<BlockBox>(a)->height), c.gap) << c.bottom << " " << c.top;
    Tree_FreeSubtree(&ctx_.boxes, a);
    Tree_FreeSubtree(&ctx_.boxes, b);
    // The next case reuses this root block, so the finished state has to be undone once the two
    // blocks are freed.
    Box_MarkLayoutDirty(&ctx_, rootBlock_, 0);
    ctx_.flags &= ~LAYOUT_COMPLETE;
  }
}

TEST_F(block_layout, MarginsCollapseThroughParentsAndEmptyBlocks) {
  // a (10 high, margin 20) / empty block (margins 25 and 15) / parent without borders (margin 10)
  // holding child (margin 40, 10 high): the child's top edge lies 40 below a, at the parent's top.
  const ArenaHandle a = Block(rootBlock_, {{SGRP_HEIGHT, 10}});
  As<BlockBox>(a)->marginBottom = 20;
  const ArenaHandle empty = Block(rootBlock_);
  As<BlockBox>(empty)->marginTop = 25;
  As<BlockBox>(empty)->marginBottom = 15;
  const ArenaHandle parent = Block(rootBlock_);
  As<BlockBox>(parent)->marginTop = 10;
  const ArenaHandle child = Block(parent, {{SGRP_HEIGHT, 10}});
  As<BlockBox>(child)->marginTop = 40;
  LayOut();
  // The margins 20, 25, 15, 10 and 40 all adjoin and collapse to the largest, so the parent starts
  // at 10 + 40 = 50.
  EXPECT_EQ(As<BlockBox>(parent)->y, 50);
  EXPECT_EQ(As<BlockBox>(child)->y, 0);
  EXPECT_EQ(As<BlockBox>(parent)->height, 10);
  // The root ends at the parent's bottom: 50 + 10.
  EXPECT_EQ(As<BlockBox>(rootBlock_)->height, 60);
}

TEST_F(block_layout, ABorderKeepsTheChildMarginInside) {
  // The offset + 2 selects the bottom side: the bottom border of 3 and bottom padding of 4 both
  // appear in the expected height.
  const ArenaHandle parent = Block(rootBlock_, {{SGRP_BORDER_TOP, 3}, {SGRP_BORDER_TOP + 2, 3}, {SGRP_PADDING_TOP + 2, 4}});
  As<BlockBox>(parent)->marginTop = 10;
  const ArenaHandle child = Block(parent, {{SGRP_HEIGHT, 20}});
  As<BlockBox>(child)->marginTop = 5;
  As<BlockBox>(child)->marginBottom = 6;
  LayOut();
  EXPECT_EQ(As<BlockBox>(parent)->y, 10);
  EXPECT_EQ(As<BlockBox>(child)->y, 3 + 5);
  EXPECT_EQ(As<BlockBox>(parent)->height, 3 + 5 + 20 + 6 + 4 + 3);
}

TEST_F(block_layout, ALeftFloatNarrowsTheBands) {
  const Rect first{0, 0, 100, 50};
  ASSERT_EQ(Box_AddFloatBand(&ctx_, wrapper_, &first, BOX_FLOAT_SIDE_LEFT), 1);
  // The unset top splits to y - 0x7fffffff, so that the band's height fits in 31 bits.
  EXPECT_EQ(Bands(wrapper_), "[-2147483647 2147483647 f4 - -][0 50 f1 100 -][50 -1 f0 - -]");
  // No layout runs in this test, so the width that bounds the range on the right is written by
  // hand.
  As<BlockBox>(rootBlock_)->width = 300;
  int32_t l = 0, r = 0;
  Box_AvailableRange(&ctx_, rootBlock_, 10, &l, &r);
  EXPECT_EQ(l, 100);
  EXPECT_EQ(r, 300);
  Box_AvailableRange(&ctx_, rootBlock_, 60, &l, &r);
  EXPECT_EQ(l, 0);
  // The queries line layout uses.
  Box_FloatBandAt(&ctx_, wrapper_, 49, &l, &r);
  EXPECT_EQ(l, 100);
  // The result is the distance down to the next band, 50 - 20 = 30, and l and r receive the range
  // there. From 60 no further band follows, and the result is 0.
  EXPECT_EQ(Box_NextFloatBand(&ctx_, wrapper_, 20, 0, 300, &l, &r), 30);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 300);
  EXPECT_EQ(Box_NextFloatBand(&ctx_, wrapper_, 60, 0, 300, &l, &r), 0);
  // A second left float asked for above the first goes no higher, beside it.
  Rect second{0, -20, 50, 30};
  int32_t fills = 0;
  // Placing rewrites the rectangle's x and y; entering it into the band list is a separate call to
  // Box_AddFloatBand.
  Box_PlaceFloat(&ctx_, wrapper_, 0, 300, &second, BOX_FLOAT_SIDE_LEFT, BOX_CLEAR_NONE, &fills);
  EXPECT_EQ(second.y, 0);
  EXPECT_EQ(second.x, 100);
  EXPECT_EQ(fills, 0);
  // One too wide for the space beside moves down below it.
  Rect wide{0, 0, 250, 10};
  // Beside the first float 300 - 100 = 200 remain, less than 250. Below it the full width is free,
  // and the right side gives x = 300 - 250 = 50.
  Box_PlaceFloat(&ctx_, wrapper_, 0, 300, &wide, BOX_FLOAT_SIDE_RIGHT, BOX_CLEAR_NONE, &fills);
  EXPECT_EQ(wide.y, 50);
  EXPECT_EQ(wide.x, 50);
}

TEST_F(block_layout, ClearBothGoesBelowTheLowerFloat) {
  const Rect left{0, 0, 100, 50}, right{200, 0, 100, 80};
  ASSERT_EQ(Box_AddFloatBand(&ctx_, wrapper_, &left, BOX_FLOAT_SIDE_LEFT), 1);
  ASSERT_EQ(Box_AddFloatBand(&ctx_, wrapper_, &right, BOX_FLOAT_SIDE_RIGHT), 1);
  struct Case {
    int32_t clear, y, distance;
  } cases[] = {{BOX_CLEAR_BOTH, 0, 80}, {BOX_CLEAR_LEFT, 0, 50}, {BOX_CLEAR_RIGHT, 10, 70},
               {BOX_CLEAR_BOTH, 90, 0}, {BOX_CLEAR_NONE, 0, 0}};
  // The distance runs from y to the bottom of the floats on the cleared side: for the right float
  // at y 10 it is 80 - 10 = 70, and from 90, below both floats, it is 0.
  for (const Case& c : cases) EXPECT_EQ(Box_ClearanceBelow(&ctx_, wrapper_, c.y, c.clear), c.distance) << c.clear;
  // A block that clears both starts at 80.
  const ArenaHandle block = Block(rootBlock_, {{SGRP_HEIGHT, 10}, {SGRP_CLEAR, BOX_CLEAR_BOTH}});
  int32_t top = 0;
  EXPECT_EQ(Box_TopAfterPrevious(&ctx_, block, BOX_CLEAR_BOTH, &top), 1);
  EXPECT_EQ(top, 80);
  // The side comes from the argument, not from the block's style: the same block, styled to clear
  // both, gets no clearance here.
  EXPECT_EQ(Box_TopAfterPrevious(&ctx_, block, BOX_CLEAR_NONE, &top), 0);
  EXPECT_EQ(top, 0);
  Box_ResetFloatBands(&ctx_, wrapper_);
  // A reset list is not empty. It goes back to one unplaced band without limits.
  EXPECT_EQ(Bands(wrapper_), "[- -1 f0 - -]");
}

TEST_F(block_layout, MaxHeightLimitsTheContent) {
  const ArenaHandle block = Block(rootBlock_, {{SGRP_MAX_HEIGHT, 100},
                                               {SGRP_BORDER_TOP, 2},
                                               {SGRP_BORDER_TOP + 2, 2},
                                               {SGRP_PADDING_TOP, 5},
                                               {SGRP_PADDING_TOP + 2, 5}});
  Block(block, {{SGRP_HEIGHT, 300}});
  LayOut();
  // The limit of 100 applies to the content; borders of 2 + 2 and padding of 5 + 5 add the 14.
  EXPECT_EQ(As<BlockBox>(block)->height, 100 + 14);
  EXPECT_TRUE(As<BlockBox>(block)->flags & BLOCK_HEIGHT_FIXED);
  // A minimum height raises short content.
  const ArenaHandle low = Block(rootBlock_, {{SGRP_MIN_HEIGHT, 40}});
  Block(low, {{SGRP_HEIGHT, 10}});
  Box_MarkLayoutDirty(&ctx_, low, 0);
  ctx_.flags &= ~LAYOUT_COMPLETE;
  LayOut();
  EXPECT_EQ(As<BlockBox>(low)->height, 40);
}

TEST_F(block_layout, ATableIsCentredInTheSpaceLeftByFloats) {
  As<BlockBox>(rootBlock_)->width = 300;
  // 384 is the block code that the box building tests expect for a table's outer block.
  const ArenaHandle tableBlock = Block(rootBlock_, {}, 384);
  As<BlockBox>(tableBlock)->width = 300;
  const ArenaHandle table = Box_InsertTable(&ctx_, tableBlock, 0, 0);
  const Rect left{0, 0, 100, 50};
  ASSERT_EQ(Box_AddFloatBand(&ctx_, wrapper_, &left, BOX_FLOAT_SIDE_LEFT), 1);
  struct Case {
    int32_t align, x;
  } cases[] = {{CSS_KW_CENTER, 150}, {CSS_KW_RIGHT, 200}, {CSS_KW_LEFT, 100}};
  // The float leaves 100 to 300. A table 100 wide is centred at 100 + (200 - 100) / 2 = 150 and
  // right-aligned at 300 - 100 = 200.
  for (const Case& c : cases) {
    Box_SetField(&ctx_, table, TABLE_FIELD_WIDTH, 100);
    Box_SetField(&ctx_, table, TABLE_FIELD_ALIGN, c.align);
    ASSERT_EQ(Box_PlaceTable(&ctx_, table), 1);
    EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_X), c.x) << c.align;
  }
  // Wider than the range: at its left edge.
  Box_SetField(&ctx_, table, TABLE_FIELD_WIDTH, 250);
  Box_SetField(&ctx_, table, TABLE_FIELD_ALIGN, CSS_KW_CENTER);
  ASSERT_EQ(Box_PlaceTable(&ctx_, table), 1);
  // Plain centring would give 100 + (200 - 250) / 2 = 75, which lies under the float.
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_X), 100);
  Box_ResetFloatBands(&ctx_, wrapper_);
}

TEST_F(block_layout, FloatsPlacedByLineLayoutNarrowLaterLines) {
  // The line layout fake places each float anchor of its container in its wrapper's float bands.
  const ArenaHandle lines = Lines(rootBlock_);
  const ArenaHandle anchor = Box_InsertFloatAnchor(&ctx_, lines, 0, BOX_FLOAT_SIDE_LEFT);
  const ArenaHandle floatWrapper = Box_InsertWrapperBefore(&ctx_, rootBlock_, lines, WRAPPER_FLOAT);
  // The links box building would make are set by hand: anchor and wrapper name each other, and the
  // line container is the float's containing block.
  As<WrapperBox>(floatWrapper)->anchor = anchor;
  As<WrapperBox>(floatWrapper)->containingBlock = lines;
  As<FloatAnchorBox>(anchor)->wrapper = floatWrapper;
  As<LineContainerBox>(lines)->flags |= LINES_HOLD_FLOATS;
  const ArenaHandle floated = Block(floatWrapper, {{SGRP_HEIGHT, 60}}, 65);
  As<BlockBox>(floated)->contentWidth = 80;
  const ArenaHandle after = Block(rootBlock_, {{SGRP_HEIGHT, 10}, {SGRP_CLEAR, BOX_CLEAR_LEFT}});
  Fake().lineLayout = [](LayoutContext* context, ArenaHandle container, LayoutPass*) {
    int32_t ox = 0, oy = 0;
    // Bands use the wrapper's coordinates, so the container's offset goes into the rectangle here
    // and is subtracted again when the position is stored in the float's wrapper.
    const ArenaHandle wrapper = Box_OffsetToWrapper(context, container, &ox, &oy);
    for (ArenaHandle child = Box_FirstChildOf(context, container); child; child = Box_NextOf(context, child)) {
      if (!Box_IsKind(context, child, BOX_FLOAT_ANCHOR)) continue;
      const ArenaHandle fw = Box_As<FloatAnchorBox>(context, child)->wrapper;
      const BlockBox* b = Box_As<BlockBox>(context, Box_FirstChildOf(context, fw));
      Rect rect{0, oy, b->width, b->height};
      int32_t fills = 0;
      Box_PlaceFloat(context, wrapper, 0, 300, &rect, BOX_FLOAT_SIDE_LEFT, BOX_CLEAR_NONE, &fills);
      if (!Box_AddFloatBand(context, wrapper, &rect, BOX_FLOAT_SIDE_LEFT)) return 0;
      Box_SetField(context, fw, 4, rect.x - ox);
      Box_SetField(context, fw, 5, rect.y - oy);
      Box_As<FloatAnchorBox>(context, child)->flags |= 1;
    }
    context->live.lineResume = 0;
    return 1;
  };
  LayOut();
  EXPECT_EQ(As<BlockBox>(floated)->width, 80);
  EXPECT_EQ(As<BlockBox>(after)->y, 60);
  int32_t x = 0, y = 0;
  Box_GetDocPosition(&ctx_, floated, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // The root block reaches below the float it holds.
  EXPECT_EQ(As<BlockBox>(rootBlock_)->height, 70);
}

// Blocks nested twice as deep cost their growth climbs about twice the ancestor steps, never four
// times: a block's growth goes up only as far as it changes the ancestors, and the line at the
// bottom grows each of them once.
TEST_F(block_layout, NestedBlocksGrowTheirAncestorsInLinearWork) {
  uint64_t steps[2];
  int32_t heights[2];
  for (int32_t round = 0; round < 2; ++round) {
    // The extra TearDown and SetUp give each round a fresh tree. They stay paired with the
    // framework's own calls: this TearDown closes the framework's SetUp, and the last SetUp is
    // closed by its TearDown.
    TearDown();
    SetUp();
    Fake().lineLayout = LayOutOneLine;
    const int32_t depth = 150 << round;
    ArenaHandle block = rootBlock_;
    for (int32_t i = 0; i < depth; ++i) block = Block(block);
    Lines(block);
    // Cleared after the tree is built, so that the count covers the layout run alone.
    ctx_.growthSteps = 0;
    LayOut();
    steps[round] = ctx_.growthSteps;
    heights[round] = As<BlockBox>(rootBlock_)->height;
  }
  EXPECT_EQ(heights[0], 14);
  EXPECT_EQ(heights[1], 14);
  EXPECT_GT(steps[0], 0u);
  // Doubling the depth from 150 to 300 gives a ratio near 2 for linear work and near 4 for
  // quadratic work; 2.5 separates the two with some slack. The check above keeps two zero counts
  // from passing.
  EXPECT_LE(static_cast<double>(steps[1]), 2.5 * static_cast<double>(steps[0])) << steps[0] << " " << steps[1];
}

}  // namespace
