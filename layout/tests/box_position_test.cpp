// Box positions, clips, inline relative offsets, the laid-out test and regions.
#include <gtest/gtest.h>

#include "layout/box_position.h"
#include "layout/tests/layout_fixture.h"

namespace {

class box_position : public LayoutTest {
 protected:
  // Writes the geometry straight into the box, so these tests get exact positions without a layout
  // pass. The comma chain on one line is four plain assignments.
  ArenaHandle Placed(ArenaHandle parent, int32_t x, int32_t y, int32_t w = 50, int32_t h = 20) {
    const ArenaHandle block = Block(parent);
    BlockBox* b = As<BlockBox>(block);
    b->x = x, b->y = y, b->width = w, b->height = h;
    return block;
  }
};

// The offsets add up along the parent chain: the wrapper's layout4 and layout5 first, then the
// inner block's x and y. Only Box_GetDocPosition adds the view's scroll on top, as a fixed box
// moves along with the view in document terms. The return value says which kind of container was
// met on the way.
TEST_F(box_position, InsideAFixedBoxThePositionAddsTheScrollAndTheClipDoesNot) {
  const ArenaHandle fixed = Box_InsertPositionTrio(&ctx_, rootBlock_, WRAPPER_FIXED);
  As<WrapperBox>(fixed)->layout4 = 10;
  As<WrapperBox>(fixed)->layout5 = 20;
  const ArenaHandle inner = Placed(fixed, 5, 6);
  Driver().view.scrollX = 3;
  Driver().view.scrollY = 30;
  int32_t x = 0, y = 0;
  EXPECT_EQ(Box_GetDocPosition(&ctx_, inner, &x, &y), BOX_POS_IN_FIXED);
  EXPECT_EQ(x, 10 + 5 + 3);
  EXPECT_EQ(y, 20 + 6 + 30);
  Rect clip{};
  EXPECT_EQ(Box_GetDocPositionClip(&ctx_, inner, &x, &y, &clip), 0);
  // 10 + 5 with no scroll term: in view coordinates a fixed box stays put however far the view has
  // scrolled.
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 26);
  EXPECT_EQ(Box_GetScrollContentPosition(&ctx_, inner, &x, &y), 1);
  // Outside it the view position is the document position less the scroll.
  const ArenaHandle plain = Placed(rootBlock_, 7, 8);
  x = y = 0;
  EXPECT_EQ(Box_GetDocPosition(&ctx_, plain, &x, &y), 0);
  // Packs both coordinates into one check: 7 * 100 + 8 = 708, the block's own offsets without the
  // scroll.
  EXPECT_EQ(x * 100 + y, 708);
  Box_GetDocPositionClip(&ctx_, plain, &x, &y, &clip);
  EXPECT_EQ(x, 7 - 3);
  // The result is -22, so a view position may be negative when the block lies above the visible
  // part.
  EXPECT_EQ(y, 8 - 30);
}

TEST_F(box_position, AScrolledBoxMovesItsContentAndClipsIt) {
  const ArenaHandle holder = Placed(rootBlock_, 0, 40, 200, 100);
  const ArenaHandle scroll = Box_InsertScroll(&ctx_, holder, 0);
  ScrollBox* s = As<ScrollBox>(scroll);
  // The viewport is inset by 2 inside the holder. That inset shows up in the clip rectangle below
  // but not in the item's position.
  s->viewX = 2, s->viewY = 2, s->viewWidth = 180, s->viewHeight = 90;
  s->scrollY = 50;
  const ArenaHandle content = Box_InsertPositionTrio(&ctx_, scroll, WRAPPER_SCROLL);
  const ArenaHandle block = Placed(content, 0, 0, 180, 400);
  const ArenaHandle item = Placed(block, 4, 100);
  int32_t x = 0, y = 0;
  EXPECT_EQ(Box_GetDocPosition(&ctx_, item, &x, &y), BOX_POS_IN_SCROLL);
  // The holder's y plus the item's y less the scroll box's own scrollY gives 90. The view itself
  // is not scrolled here, so the clip variant below reports the same 90.
  EXPECT_EQ(y, 40 + 100 - 50);
  Rect clip{};
  x = y = 0;
  EXPECT_EQ(Box_GetDocPositionClip(&ctx_, item, &x, &y, &clip), 1);
  EXPECT_EQ(y, 90);
  EXPECT_EQ(clip.x, 2);
  // The clip is the viewport in view coordinates: the holder's y of 40 plus the inset of 2. It
  // does not move with scrollY, which shifts the content only.
  EXPECT_EQ(clip.y, 40 + 2);
  EXPECT_EQ(clip.width, 180);
  EXPECT_EQ(clip.height, 90);
  // Relative to the scroll content: the offsets inside it only.
  x = y = 0;
  EXPECT_EQ(Box_GetScrollContentPosition(&ctx_, item, &x, &y), 0);
  EXPECT_EQ(y, 100);
  EXPECT_EQ(x, 4);
}

TEST_F(box_position, NestedRelativeInlinesAddBothOffsets) {
  const ArenaHandle outer = Box_NewRelativeFlow(&ctx_);
  const ArenaHandle inner = Box_NewRelativeFlow(&ctx_);
  const ArenaHandle plain = Box_NewFlow(&ctx_);
  // Builds the chain outer > plain > inner, so the sum has to climb through a flow that is not
  // relative to reach the outer one.
  Tree_InsertBefore(&ctx_.boxes, rootBlock_, 0, outer);
  Tree_InsertBefore(&ctx_.boxes, outer, 0, plain);
  Tree_InsertBefore(&ctx_.boxes, plain, 0, inner);
  As<FlowBox>(outer)->textGroup = Fake_NewGroup(&ctx_, STYLE_GROUP_TEXT, {{SGRP_TEXT_RELATIVE_X, 3}, {SGRP_TEXT_RELATIVE_Y, 4}});
  As<FlowBox>(inner)->textGroup = Fake_NewGroup(&ctx_, STYLE_GROUP_TEXT, {{SGRP_TEXT_RELATIVE_X, 5}, {SGRP_TEXT_RELATIVE_Y, -6}});
  // This flow came from Box_NewFlow, so its offset of 100 must not count although its text group
  // carries one. If it did, x would be 108 and not 3 + 5 = 8.
  As<FlowBox>(plain)->textGroup = Fake_NewGroup(&ctx_, STYLE_GROUP_TEXT, {{SGRP_TEXT_RELATIVE_X, 100}});
  int32_t x = 0, y = 0;
  Box_SumInlineRelativeOffsets(&ctx_, inner, &x, &y);
  EXPECT_EQ(x, 8);
  EXPECT_EQ(y, -2);
  Rect rect{10, 10, 5, 5};
  Box_OffsetByInlineRelative(&ctx_, inner, &rect);
  // The rectangle moves by (8, -2) from (10, 10) to (18, 8), packed as 18 * 100 + 8.
  EXPECT_EQ(rect.x * 100 + rect.y, 1808);
  // Handle 0 must still write the outputs: x and y hold 8 and -2 from the call above, which would
  // sum to 6 if they were left alone.
  Box_SumInlineRelativeOffsets(&ctx_, 0, &x, &y);
  EXPECT_EQ(x + y, 0);
  Tree_Unlink(&ctx_.boxes, outer);
  Tree_FreeSubtree(&ctx_.boxes, outer);
}

TEST_F(box_position, RegionRectanglesNeverOverlap) {
  BoxRegion region{};
  // In turn: a base square, a rectangle wholly inside it, a square overlapping its corner by
  // 50x50, a strip crossing the base from x -10 to 190, and an empty rectangle of zero width. The
  // empty one must be accepted with 1 and add no area.
  const Rect adds[] = {{0, 0, 100, 100}, {20, 20, 30, 30}, {50, 50, 100, 100}, {-10, 40, 200, 10}, {0, 0, 0, 5}};
  int64_t area = 0;
  for (const Rect& r : adds) ASSERT_EQ(Box_RegionAddRect(&region, &r), 1);
  // Summing the areas equals the area of the union only when the pieces are disjoint, so each pair
  // is tested for intersection once, with k starting after i.
  for (int32_t i = 0; i < region.count; ++i) {
    area += static_cast<int64_t>(region.rects[i].width) * region.rects[i].height;
    for (int32_t k = i + 1; k < region.count; ++k) {
      EXPECT_FALSE(Gfx_RectIntersect(&region.rects[i], &region.rects[k], nullptr)) << i << " " << k;
    }
  }
  // The union: 100x100, plus 100x100 less its 50x50 overlap, plus the strip's parts outside.
  EXPECT_EQ(area, 10000 + 10000 - 2500 + 10 * 10 + 90 * 10);
  // A rectangle already covered must not split or add pieces, so the count stays the same.
  const int32_t before = region.count;
  const Rect inside{10, 10, 5, 5};
  ASSERT_EQ(Box_RegionAddRect(&region, &inside), 1);
  EXPECT_EQ(region.count, before);
  Box_RegionFree(&region);
}

TEST_F(box_position, AnElementAfterTheWalkerIsNotLaidOutYet) {
  std::vector<ArenaHandle> nodes, blocks;
  for (int32_t i = 0; i < 8; ++i) {
    blocks.push_back(Block(rootBlock_, {{SGRP_HEIGHT, 10}}));
    nodes.push_back(Node(root_));
    Box_BindElement(&ctx_, nodes.back(), FMT_BLOCK, blocks.back(), 0);
  }
  // Being bound to a box is not enough: before any layout has run the element does not count as
  // laid out.
  EXPECT_EQ(Box_IsElementLaidOut(&ctx_, nodes[0]), 0);
  // The layer's walk stands at the fifth block, the ones before it laid out.
  ArenaHandle found = 0;
  ASSERT_EQ(Box_NextDirtyLayer(&ctx_, &found), 0);
  for (int32_t i = 0; i < 4; ++i) As<BlockBox>(blocks[i])->flags |= BLOCK_LAID_OUT;
  As<BlockBox>(rootBlock_)->flags |= BLOCK_LAID_OUT;
  Tree_WalkBegin(&State().main, blocks[4], 1);
  // Puts the context in the state of a layout under way: the live copy holds the walker standing
  // at blocks[4] and currentLayer names the layer being walked. Node 1 lies before the walker and
  // node 6 after it.
  ctx_.live = State();
  ctx_.currentLayer = layer_;
  EXPECT_EQ(Box_IsElementLaidOut(&ctx_, nodes[1]), 1);
  EXPECT_EQ(Box_IsElementLaidOut(&ctx_, nodes[6]), 0);
  // The box and the formatted state depend on the binding alone, so both are available for a node
  // the walker has not reached.
  EXPECT_EQ(Box_GetElementBox(&ctx_, nodes[6]), blocks[6]);
  EXPECT_EQ(Box_IsFormattedNode(&ctx_, nodes[6]), 1);
  // Hands the walk state back to the layer and clears the live copy and the current layer, so that
  // RunToEnd finds no layout marked as under way.
  State() = ctx_.live;
  ctx_.currentLayer = 0;
  ctx_.live = LayerLayoutState{};
  ctx_.flags |= LAYOUT_PARSED;
  ASSERT_GT(RunToEnd(), 0);
  EXPECT_EQ(Box_IsElementLaidOut(&ctx_, nodes[6]), 1);
  // Marking the block dirty takes the laid-out state away again, even after a complete run.
  Box_MarkLayoutDirty(&ctx_, blocks[2], 0);
  EXPECT_EQ(Box_IsElementLaidOut(&ctx_, nodes[2]), 0);
}

}  // namespace
