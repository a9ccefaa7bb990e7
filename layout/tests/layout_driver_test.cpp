// The layout driver: time slices, the clock, layer restarts, the measure and line-layout resume
// points, out of memory, and the scroll clamp.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/heap/mem.h"
#include "layout/box_position.h"
#include "layout/float_bands.h"
#include "layout/tests/layout_fixture.h"

namespace {

class layout_driver : public LayoutTest {
 protected:
  // count line containers under the root block; each costs cost ms of line layout.
  void Containers(int32_t count, uint32_t cost) {
    for (int32_t i = 0; i < count; ++i) lines_.push_back(Lines(rootBlock_));
    Fake().lineLayout = [this, cost](LayoutContext* context, ArenaHandle container, LayoutPass* pass) {
      visited_.push_back(container);
      Advance(cost);
      context->live.lineResume = 0;
      pass->overflowLeft = 1, pass->overflowRight = 0;
      return GiveLine(context, container, 10);
    };
  }
  int32_t Index(ArenaHandle container) {
    return static_cast<int32_t>(std::find(lines_.begin(), lines_.end(), container) - lines_.begin());
  }
  std::vector<ArenaHandle> lines_;
  std::vector<ArenaHandle> visited_;
};

TEST_F(layout_driver, ALongLayoutTakesSeveralStepsAndSettlesOnceComplete) {
  Containers(25, 10);  // about 250 ms
  ctx_.flags |= LAYOUT_PARSED;
  std::vector<int32_t> results;
  for (int32_t i = 0; i < 20; ++i) {
    results.push_back(Box_RunLayout(&ctx_));
    if (results.back() == 1) break;
  }
  ASSERT_GE(results.size(), 4u);
  EXPECT_EQ(results.back(), 1);
  for (size_t i = 0; i + 1 < results.size(); ++i) EXPECT_EQ(results[i], 0) << i;
  EXPECT_EQ(visited_.size(), 25u);  // every container once: each step resumed where the last stopped
  EXPECT_TRUE(ctx_.flags & LAYOUT_COMPLETE);
  EXPECT_EQ(As<BlockBox>(rootBlock_)->height, 250);
  EXPECT_EQ(Driver().view.documentHeight, 250);
  EXPECT_EQ(Box_RunLayout(&ctx_), 1);  // settled: nothing more to do
  EXPECT_EQ(visited_.size(), 25u);
}

TEST_F(layout_driver, TheClockIsReadOnTheFirstBoxAndEveryFourthAfter) {
  // Boxes: the wrapper, the root block, then containers of 10 ms each. With a budget of 15 a clock
  // read per box would stop after the second container; reads on boxes 1, 5, 9 stop after the third.
  Containers(8, 10);
  LayoutPass pass{};
  ArenaHandle found = 0;
  ASSERT_EQ(Box_NextDirtyLayer(&ctx_, &found), 0);
  ASSERT_EQ(found, ctx_.rootLayer);
  ctx_.live = State();
  int32_t budget = 15;
  EXPECT_EQ(Box_LayoutLayerSliced(&ctx_, &ctx_.live.main, wrapper_, &pass, &budget), LAYOUT_WALK_OUT_OF_TIME);
  EXPECT_EQ(budget, 0);
  EXPECT_EQ(visited_.size(), 3u);
  EXPECT_EQ(pass.advanced, 1);
  EXPECT_EQ(ctx_.live.main.node, lines_[2]);
}

TEST_F(layout_driver, LineLayoutOutOfTimeStopsAfterTheBoxInHand) {
  Containers(4, 0);
  Fake().lineLayout = [this](LayoutContext* context, ArenaHandle container, LayoutPass* pass) {
    visited_.push_back(container);
    const int32_t stop = visited_.size() == 2;
    pass->outOfTime = stop;
    context->live.lineResume = stop ? container : 0;
    return 1;
  };
  ArenaHandle found = 0;
  ASSERT_EQ(Box_NextDirtyLayer(&ctx_, &found), 0);
  ctx_.live = State();
  LayoutPass pass{};
  int32_t budget = 1000;
  EXPECT_EQ(Box_LayoutLayerSliced(&ctx_, &ctx_.live.main, wrapper_, &pass, &budget), LAYOUT_WALK_OUT_OF_TIME);
  EXPECT_EQ(budget, 0);
  EXPECT_EQ(visited_.size(), 2u);
  EXPECT_EQ(As<LineContainerBox>(lines_[1])->flags & LINES_LAID_OUT, 0);
  // The next slice resumes line layout in the same container, then goes on.
  budget = -1;
  EXPECT_EQ(Box_LayoutLayerSliced(&ctx_, &ctx_.live.main, wrapper_, &pass, &budget), LAYOUT_WALK_FINISHED);
  ASSERT_EQ(visited_.size(), 5u);
  EXPECT_EQ(visited_[2], lines_[1]);
  EXPECT_EQ(visited_[4], lines_[3]);
}

TEST_F(layout_driver, TheSliceFollowsTheDirtyTopAgainstTheVisibleBottom) {
  Containers(20, 10);
  config_.foregroundSlice = 30;
  config_.backgroundSlice = 60;
  ctx_.flags |= LAYOUT_PARSED;
  ASSERT_GT(RunToEnd(), 0);
  struct Case {
    int32_t dirtyY;
    size_t visited;  // containers in one step: reads at boxes 1, 5, 9
  } cases[] = {{500, 9}, {320, 5}, {100, 5}};
  for (const Case& c : cases) {
    visited_.clear();
    Box_MarkLayoutDirty(&ctx_, lines_[0], c.dirtyY);
    EXPECT_TRUE(Driver().view.flags & LAYOUT_VIEW_RELAYOUT);
    EXPECT_EQ(Box_RunLayout(&ctx_), 0);
    EXPECT_EQ(visited_.size(), c.visited) << c.dirtyY;
    ASSERT_GT(RunToEnd(), 0);
  }
}

TEST_F(layout_driver, ARestartBoxAfterTheWalkerKeepsWalkingBeforeItRestarts) {
  Containers(12, 10);
  config_.foregroundSlice = config_.backgroundSlice = 45;
  EXPECT_EQ(Box_RunLayout(&ctx_), 0);
  ASSERT_EQ(visited_.size(), 7u);  // boxes 1..9: the wrapper, the root block, seven containers
  const int32_t at = Index(State().main.node);
  ASSERT_EQ(at, 6);
  // A change after the walker: the walk goes on from where it stood.
  visited_.clear();
  Box_MarkLayoutDirty(&ctx_, lines_[10], 100);
  EXPECT_EQ(Box_RunLayout(&ctx_), 0);
  ASSERT_FALSE(visited_.empty());
  EXPECT_EQ(Index(visited_[0]), 7);
  // A change before it: the layer restarts at the changed container.
  visited_.clear();
  Box_MarkLayoutDirty(&ctx_, lines_[2], 20);
  EXPECT_EQ(Box_RunLayout(&ctx_), 0);
  ASSERT_FALSE(visited_.empty());
  EXPECT_EQ(Index(visited_[0]), 2);
  ctx_.flags |= LAYOUT_PARSED;
  ASSERT_GT(RunToEnd(), 0);
  EXPECT_EQ(As<BlockBox>(rootBlock_)->height, 120);
}

TEST_F(layout_driver, ASuspendedContextDoesNothing) {
  Containers(3, 10);
  ctx_.flags |= LAYOUT_SUSPENDED | LAYOUT_PARSED;
  const LayerLayoutState before = State();
  EXPECT_EQ(Box_RunLayout(&ctx_), 0);
  EXPECT_TRUE(visited_.empty());
  EXPECT_EQ(State().flags, before.flags);
  EXPECT_EQ(State().main.node, before.main.node);
  EXPECT_TRUE(Driver().calls.empty());
  EXPECT_EQ(ctx_.flags & LAYOUT_COMPLETE, 0u);
}

TEST_F(layout_driver, OutOfMemoryInATableStillCompletesAndRepaints) {
  Containers(2, 1);
  const ArenaHandle tableBlock = Block(rootBlock_, {}, 384);
  const ArenaHandle table = Box_InsertTable(&ctx_, tableBlock, 0, 0);
  // A cell without content fails the table's grid build as memory running out would.
  const ArenaHandle row = Box_InsertRow(&ctx_, Box_InsertRowGroup(&ctx_, table, 0, 0), 0, 0);
  As<CellBox>(Box_InsertCell(&ctx_, row, 0, 0))->columnSpan = 1;
  Lines(rootBlock_);
  ctx_.flags |= LAYOUT_PARSED;
  EXPECT_EQ(Box_RunLayout(&ctx_), 0);
  EXPECT_TRUE(ctx_.flags & LAYOUT_COMPLETE);
  EXPECT_EQ(Driver().Count("repaint"), 1);
  EXPECT_EQ(State().main.node, 0u);
  EXPECT_EQ(ctx_.flags & LAYOUT_MEASURING, 0u);
  EXPECT_EQ(Box_GetField(&ctx_, table, TABLE_FIELD_GRID), 0);  // the grid of the failed table went
  EXPECT_EQ(visited_.size(), 2u);                 // what came before stays laid out
  // Nothing is retried until a change marks boxes dirty.
  EXPECT_EQ(Box_RunLayout(&ctx_), 1);
  EXPECT_EQ(visited_.size(), 2u);
}

TEST_F(layout_driver, AMeasurePassCutShortResumesInTheNextSlice) {
  // A float wrapper whose width needs its content measured; each wrapper the measure walk leaves
  // costs 10 ms.
  const ArenaHandle anchorLines = Lines(rootBlock_);
  const ArenaHandle floatWrapper = Box_InsertWrapperBefore(&ctx_, rootBlock_, anchorLines, WRAPPER_FLOAT);
  As<WrapperBox>(floatWrapper)->role |= WRAPPER_NEEDS_MEASURE;
  const ArenaHandle inner = Block(floatWrapper);
  for (int32_t i = 0; i < 6; ++i) Block(Box_InsertWrapperBefore(&ctx_, inner, 0, WRAPPER_INLINE_BLOCK));
  Fake().measureCost = 10;
  ArenaHandle found = 0;
  ASSERT_EQ(Box_NextDirtyLayer(&ctx_, &found), 0);
  ctx_.live = State();
  LayoutPass pass{};
  int32_t rounds = 0;
  int32_t result = LAYOUT_WALK_OUT_OF_TIME;
  while (result == LAYOUT_WALK_OUT_OF_TIME && rounds < 20) {
    int32_t budget = 15;
    result = Box_LayoutLayerSliced(&ctx_, &ctx_.live.main, wrapper_, &pass, &budget);
    ++rounds;
  }
  EXPECT_EQ(result, LAYOUT_WALK_FINISHED);
  EXPECT_GE(rounds, 3);
  // Six inline blocks and the float measured once each: the float's measurement does not enter the
  // inline blocks' wrappers.
  EXPECT_EQ(Fake().Count("Box_GetBlockMetrics"), 7);
  EXPECT_EQ(ctx_.live.measureBox, 0u);
  EXPECT_EQ(ctx_.flags & LAYOUT_MEASURING, 0u);
  EXPECT_TRUE(As<WrapperBox>(floatWrapper)->role & WRAPPER_MEASURED);
  EXPECT_TRUE(As<BlockBox>(inner)->flags & BLOCK_LAID_OUT);
}

TEST_F(layout_driver, TheSameTreeComesOutAtEveryBudget) {
  const auto build = [this]() {
    const ArenaHandle a = Block(rootBlock_, {{SGRP_HEIGHT, 30}});
    As<BlockBox>(a)->marginBottom = 12;
    const ArenaHandle b = Block(rootBlock_, {{SGRP_BORDER_TOP, 2}, {SGRP_BORDER_TOP + 2, 2}});
    As<BlockBox>(b)->marginTop = 20;
    const ArenaHandle c = Block(b, {{SGRP_HEIGHT, 40}});
    As<BlockBox>(c)->marginBottom = 7;
    Lines(rootBlock_);
  };
  build();
  Containers(0, 0);
  Fake().lineLayout = [this](LayoutContext* context, ArenaHandle container, LayoutPass*) {
    Advance(3);
    context->live.lineResume = 0;
    return GiveLine(context, container, 15);
  };
  ctx_.flags |= LAYOUT_PARSED;
  std::string reference;
  for (int32_t slice : {0, 1, 5, 100000}) {
    config_.foregroundSlice = config_.backgroundSlice = slice;
    State().flags |= LAYER_STATE_FULL_RELAYOUT;
    ctx_.flags &= ~LAYOUT_COMPLETE;
    ASSERT_GT(RunToEnd(100000), 0);
    const std::string dump = Geometry(wrapper_);
    if (reference.empty()) reference = dump;
    EXPECT_EQ(dump, reference) << slice;
  }
  EXPECT_EQ(As<BlockBox>(rootBlock_)->height, 30 + 20 + 2 + 40 + 7 + 2 + 15);
}

// Every allocation of a first layout failed in turn (line lists, lines, float bands and outset
// records fill new pages): the walk ends, every layer state is reset, layout is declared complete
// and the view repainted, the tree stays sound, and nothing is retried until a change.
TEST_F(layout_driver, EveryAllocationFailureEndsInTheOutOfMemoryState) {
  const auto build = [this]() {
    Box_FreeLayout(&ctx_);
    ctx_.pendingLayers = 0;
    ASSERT_EQ(Box_InitLayout(&ctx_), 1);
    root_ = Box_AddRootElement(&ctx_, 0);
    ASSERT_NE(root_, 0u);
    layer_ = ctx_.rootLayer;
    wrapper_ = As<PositionedLayerBox>(layer_)->wrapper;
    rootBlock_ = As<ElementNodeBox>(root_)->principalBox;
    As<BlockBox>(rootBlock_)->contentWidth = 300;
    State().flags |= LAYER_STATE_PENDING;
    ctx_.pendingLayers = 1;
    Tree_WalkBegin(&State().main, wrapper_, 1);
    const ArenaHandle deco = Fake_NewGroup(&ctx_, STYLE_GROUP_BLOCK_DECO, {{SGRP_OUTLINE_WIDTH, 2}});
    for (int32_t i = 0; i < 60; ++i) {
      const ArenaHandle lines = Lines(rootBlock_);
      const ArenaHandle anchor = Box_InsertFloatAnchor(&ctx_, lines, 0, BOX_FLOAT_SIDE_LEFT);
      const ArenaHandle floatWrapper = Box_InsertWrapperBefore(&ctx_, rootBlock_, lines, WRAPPER_FLOAT);
      As<WrapperBox>(floatWrapper)->anchor = anchor;
      As<WrapperBox>(floatWrapper)->containingBlock = lines;
      As<FloatAnchorBox>(anchor)->wrapper = floatWrapper;
      As<LineContainerBox>(lines)->flags |= LINES_HOLD_FLOATS;
      const ArenaHandle floated = Block(floatWrapper, {{SGRP_HEIGHT, 5}}, 65);
      As<BlockBox>(floated)->contentWidth = 50;
      const ArenaHandle outlined = Block(rootBlock_, {{SGRP_BORDER_TOP, 1}, {SGRP_BORDER_TOP + 2, 1}});
      As<BlockBox>(outlined)->decoGroup = deco;
      Lines(outlined);
    }
    ctx_.flags |= LAYOUT_PARSED;
  };
  Fake().lineLayout = [](LayoutContext* context, ArenaHandle container, LayoutPass*) {
    int32_t ox = 0, oy = 0;
    const ArenaHandle wrapper = Box_OffsetToWrapper(context, container, &ox, &oy);
    for (ArenaHandle child = Box_FirstChildOf(context, container); child; child = Box_NextOf(context, child)) {
      if (!Box_IsKind(context, child, BOX_FLOAT_ANCHOR)) continue;
      const ArenaHandle fw = Box_As<FloatAnchorBox>(context, child)->wrapper;
      const BlockBox* b = Box_As<BlockBox>(context, Box_FirstChildOf(context, fw));
      Rect rect{0, oy, b->width, b->height};
      int32_t fills = 0;
      Box_PlaceFloat(context, wrapper, 0, 300, &rect, BOX_FLOAT_SIDE_LEFT, BOX_CLEAR_NONE, &fills);
      if (!Box_AddFloatBand(context, wrapper, &rect, BOX_FLOAT_SIDE_LEFT)) return 0;
      Box_As<FloatAnchorBox>(context, child)->flags |= 1;
    }
    context->live.lineResume = 0;
    return GiveLine(context, container, 12);
  };
  build();
  Mem_SetDebugFailAt(0, 0);
  const int32_t before = Mem_GetDebugAllocCalls();
  ASSERT_GT(RunToEnd(), 0);
  const int32_t calls = Mem_GetDebugAllocCalls() - before;
  const int32_t height = As<BlockBox>(rootBlock_)->height;
  ASSERT_GE(calls, 3);
  for (int32_t n = 1; n <= calls; ++n) {
    build();
    Driver().calls.clear();
    Mem_SetDebugFailAt(n, 0);
    const int32_t result = RunToEnd();
    Mem_SetDebugFailAt(0, 0);
    EXPECT_GT(result, 0) << n;
    EXPECT_TRUE(ctx_.flags & LAYOUT_COMPLETE) << n;
    EXPECT_GE(Driver().Count("repaint"), 1) << n;
    EXPECT_EQ(State().main.node, 0u) << n;
    EXPECT_EQ(ctx_.pendingLayers, 0) << n;
    EXPECT_EQ(Box_CheckTree(&ctx_), "") << n;
    // A change lays the document out again, completely.
    State().flags |= LAYER_STATE_FULL_RELAYOUT;
    ctx_.flags &= ~LAYOUT_COMPLETE;
    ASSERT_GT(RunToEnd(), 0);
    EXPECT_EQ(As<BlockBox>(rootBlock_)->height, height) << n;
  }
}

TEST_F(layout_driver, SetScrollPosClampsToTheDocument) {
  struct Case {
    int32_t docWidth, docHeight, x, y, wantX, wantY;
  } cases[] = {
      {100, 1000, 30, 10, 0, 10},     // narrower than the client: x 0, not negative
      {1000, 1000, -5, 0, -5, 0},     // a negative x that fits stays
      {1000, 1000, 900, 900, 760, 680},
      {1000, 200, 0, 50, 0, 0},
  };
  for (const Case& c : cases) {
    Driver().view.documentWidth = c.docWidth;
    Driver().view.documentHeight = c.docHeight;
    Driver().view.scrollX = Driver().view.scrollY = 1;
    EXPECT_EQ(View_SetScrollPos(&ctx_, c.x, c.y), 1);
    EXPECT_EQ(Driver().view.scrollX, c.wantX) << c.x;
    EXPECT_EQ(Driver().view.scrollY, c.wantY) << c.y;
    EXPECT_EQ(View_SetScrollPos(&ctx_, c.x, c.y), 0);
  }
}

}  // namespace
