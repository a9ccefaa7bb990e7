// Box at a point over hand-built box trees: the paint order reversed.
#include "paint/painter/hit_test.h"

#include <gtest/gtest.h>

#include "foundation/heap/mem.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/style_group.h"
#include "paint/painter/painter.h"
#include "paint/tests/view_bench.h"

namespace {

constexpr uint32_t RED = 0xFFFF0000u;

// A root layer whose root block (0, 0, 100, 50) holds a line container at (10, 20) with one line 24
// high and a text run "Hello" at (0, 0, 30, 24) of a flow.
class HitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    b.StartWithRootLayer();
    b.SetDocumentText("Hello world");
    root = b.AddBlock(b.WrapperOf(b.ctx->rootLayer), 0, {0, 0, 100, 50}, RED);
    container = b.AddLineContainer(root, 10, 20, 80, 24);
    line = b.AddLine(container, 0, 24);
    flow = b.AddFlow(container, 0xFF000000u, nullptr, nullptr);
    holder = b.AddHolder(flow);
    run = b.AddRun(holder, 0, 5, {0, 0, 30, 24});
    b.SetLineItems(line, run, run);
  }
  ArenaHandle At(int32_t x, int32_t y, Rect* rect = nullptr) {
    Rect r{};
    const ArenaHandle box = Hit_BoxAtPoint(b.ctx, x, y, &r);
    if (rect != nullptr) *rect = r;
    return box;
  }
  ArenaHandle Layer(int32_t z, const Rect& block) {
    const ArenaHandle layer = b.AddLayer(b.ctx->rootLayer, BOX_LAYER_POSITIONED, 0, z, 1000, WRAPPER_ABSOLUTE);
    return b.AddBlock(b.WrapperOf(layer), 0, block, RED);
  }
  ViewBench b;
  ArenaHandle root = 0, container = 0, line = 0, flow = 0, holder = 0, run = 0;
};

TEST_F(HitTest, TextRunsAndBlocksWithTheirRectangles) {
  Rect r{};
  EXPECT_EQ(At(12, 22, &r), run);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 20);
  EXPECT_EQ(r.width, 30);
  const ArenaHandle inner = b.AddBlock(root, 0, {50, 5, 20, 10}, RED);
  EXPECT_EQ(At(55, 8, &r), inner);
  EXPECT_EQ(r.x, 50);
  EXPECT_EQ(r.y, 5);
  // The root block answers for the rest of its area, with its content box.
  EXPECT_EQ(At(95, 45), root);
  // The search allocates nothing.
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(At(12, 22), run);
  EXPECT_EQ(Mem_GetDebugAllocCalls(), 0);
  Mem_SetDebugFailAt(-1, 0);
}

// A run of a relatively positioned inline element is found where its offsets moved it, not where
// its line placed it.
TEST_F(HitTest, ARelativeInlinesRunWhereItsOffsetsMoveIt) {
  StyleGroup text{};
  Bfmt_CopyStyleGroup(b.ctx, 0, &text, STYLE_GROUP_TEXT);
  text.data[SGRP_TEXT_RELATIVE_X] = 20;
  text.data[SGRP_TEXT_RELATIVE_Y] = 3;
  const ArenaHandle moved = Box_NewRelativeFlow(b.ctx);
  Tree_InsertBefore(&b.ctx->boxes, container, 0, moved);
  Box_As<FlowBox>(b.ctx, moved)->textGroup = b.Intern(text);
  const ArenaHandle world = b.AddRun(b.AddHolder(moved), 6, 5, {30, 0, 30, 24});
  b.SetLineItems(line, run, world);
  Rect r{};
  EXPECT_EQ(At(85, 30, &r), world);  // right of where its line put it, inside the moved place
  EXPECT_EQ(r.x, 10 + 30 + 20);
  EXPECT_EQ(r.y, 20 + 3);
  EXPECT_NE(At(45, 21), world);  // where the line put it, above the moved run
}

// A positioned layer of order 1 lies over its parent's text.
TEST_F(HitTest, APositionedLayerCoversItsParentsText) {
  const ArenaHandle over = Layer(1, {15, 25, 20, 20});
  EXPECT_EQ(At(20, 30), over);
  EXPECT_EQ(At(12, 22), run);  // beside it the text is found
}

// A layer of negative order is found only where no content of its parent and no block of it lies;
// it still lies over the parent's own root block.
TEST_F(HitTest, ANegativeLayerLiesUnderTheContentOnly) {
  const ArenaHandle under = Layer(-1, {12, 2, 60, 40});
  // The content wrapper stands first: the negative layer after it, as the layout orders them.
  const ArenaHandle inner = b.AddBlock(root, 0, {60, 5, 20, 10}, RED);
  EXPECT_EQ(At(14, 22), run);    // the text over it
  EXPECT_EQ(At(62, 7), inner);   // a block of the parent over it
  EXPECT_EQ(At(50, 4), under);   // over the root block
  EXPECT_EQ(At(90, 45), root);   // the root block alone
}

TEST_F(HitTest, HiddenItemsAreNeverFound) {
  StyleGroup deco = b.DefaultGroup(STYLE_GROUP_INLINE_DECO);
  deco.data[SGRP_INLINE_VISIBILITY] = 58;  // hidden
  const ArenaHandle g = b.Intern(deco);
  Box_As<FlowBox>(b.ctx, flow)->inlineDecoGroup = g;
  EXPECT_EQ(At(12, 22), root);
  deco.data[SGRP_INLINE_VISIBILITY] = PAINT_VISIBLE;
  const ArenaHandle shown = b.Intern(deco);
  Box_As<FlowBox>(b.ctx, flow)->inlineDecoGroup = shown;
  EXPECT_EQ(At(12, 22), run);
  // A hidden block is passed over too: the block behind it answers.
  const ArenaHandle inner = b.AddBlock(root, 0, {50, 5, 20, 10}, RED);
  StyleGroup hidden = b.DefaultGroup(STYLE_GROUP_BLOCK_DECO);
  hidden.data[SGRP_VISIBILITY] = 58;
  const ArenaHandle hg = b.Intern(hidden);
  Box_As<BlockBox>(b.ctx, inner)->decoGroup = hg;
  EXPECT_EQ(At(55, 8), root);
}

// A clipping cell is searched only inside its padding box.
TEST_F(HitTest, AClippingCellsContentOnlyInsideItsPaddingBox) {
  Tree_Unlink(&b.ctx->boxes, container);
  const ArenaHandle table = Box_NewTable(b.ctx, 0);
  Tree_InsertBefore(&b.ctx->boxes, root, 0, table);
  Box_SetField(b.ctx, table, 7, 100);
  Box_SetField(b.ctx, table, 8, 50);
  const ArenaHandle group = Box_NewRowGroup(b.ctx, 0);
  Tree_InsertBefore(&b.ctx->boxes, table, 0, group);
  const ArenaHandle row = Box_NewRow(b.ctx, 0);
  Tree_InsertBefore(&b.ctx->boxes, group, 0, row);
  const ArenaHandle cell = Box_NewCell(b.ctx, 0);
  Tree_InsertBefore(&b.ctx->boxes, row, 0, cell);
  CellBox* c = Box_As<CellBox>(b.ctx, cell);
  c->x = 10, c->y = 10, c->width = 40, c->height = 30, c->flags = PAINT_CELL_IN_ROW | PAINT_CELL_CLIPS;
  StyleGroup cgroup = b.DefaultGroup(STYLE_GROUP_CELL);
  for (int32_t side = 0; side < 4; ++side) cgroup.data[SGRP_CELL_BORDER_TOP + side] = 4;
  const ArenaHandle cg = b.Intern(cgroup);
  Box_As<CellBox>(b.ctx, cell)->cellGroup = cg;
  // The cell's content block overflows the cell to its left.
  const ArenaHandle content = b.AddBlock(cell, 0, {-8, 0, 48, 30}, RED);
  EXPECT_EQ(At(20, 20), content);
  EXPECT_EQ(At(12, 20), root);  // in the cell's border, outside its padding box
  EXPECT_EQ(At(5, 20), root);   // the content's overflow is clipped away
}

TEST_F(HitTest, BeyondAllContentTheRootElementsBox) {
  const ArenaHandle element = Box_NewElementNode(b.ctx, 0, 0);
  Tree_InsertBefore(&b.ctx->boxes, b.ctx->boxes.root, 0, element);
  Box_As<ElementNodeBox>(b.ctx, element)->principalBox = root;
  b.ctx->rootElement = element;
  Rect r{};
  EXPECT_EQ(At(150, 80, &r), root);
  EXPECT_EQ(r.width, 100);
  b.ctx->rootLayer = 0;
  EXPECT_EQ(At(150, 80), 0u);
}

}  // namespace
