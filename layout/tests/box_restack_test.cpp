// Restacking after z-index and opacity changes.
#include <gtest/gtest.h>

#include "layout/box_extents.h"
#include "layout/box_restack.h"
#include "layout/tests/box_fixture.h"
#include "style/style_vocab.h"

namespace {

// An opacity in thousandths.
std::function<void(StyleBuilder*)> Opacity(int32_t milli) {
  // The value is captured by copy, so the returned function stays valid after Opacity has
  // returned. 500 stands for half opaque and 1000 for fully opaque. An entry that could not be
  // added is left out without a crash.
  return [milli](StyleBuilder* b) {
    StyleEntry* e = Sty_PutEntry(b, STYLE_PROP_OPACITY, STYLE_VT_MILLI, 0, CSS_NO_KEYWORD);
    if (e) e->value[0] = static_cast<uint32_t>(milli);
  };
}

class box_tree_restack : public BoxTreeTest {
 protected:
  // The base SetUp has to run first because it prepares ctx_. The ASSERT stops here when the root
  // element cannot be made, since body_ is read through its handle.
  void SetUp() override {
    BoxTreeTest::SetUp();
    ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
    body_ = As<ElementNodeBox>(ctx_.rootElement)->principalBox;
  }
  // The principal box of the root element, which serves as parent for the blocks in these tests.
  ArenaHandle body_ = 0;
};

TEST_F(box_tree_restack, OpacityMakesAndDissolvesABlockLayer) {
  const ArenaHandle block = Box_InsertBlock(&ctx_, body_, 0, 64);
  const ArenaHandle node = Node(ctx_.rootElement);
  Box_BindElement(&ctx_, node, FMT_BLOCK, block, Box_NewFlow(&ctx_));
  // A positioned layer of a descendant that the new layer takes in.
  const ArenaHandle child = Node(node);
  // The layer starts as a direct child of the root layer with z 2, although its element is a child
  // of node in the element tree. That relation is what makes it move later.
  const ArenaHandle childLayer = Box_InsertPositionedLayer(&ctx_, ctx_.rootLayer, 2, 0, 1000, child, 0);
  // The dump taken before the change is the reference that the tree has to return to once the
  // opacity is 1000 again.
  const std::string opaque = Box_Dump(&ctx_, ctx_.rootLayer);

  int32_t changed = 0;
  SetStyle(node, Opacity(500));
  ASSERT_EQ(Box_RestackElement(&ctx_, node, &changed), 1);
  EXPECT_EQ(changed, 1);
  // The new block layer comes after the wrapper with z 0 and the opacity of its element. The layer
  // with z 2 has moved below it, because its element is a descendant of the one that now has a
  // layer.
  EXPECT_EQ(Box_Dump(&ctx_, ctx_.rootLayer),
            "layer-positioned mode=0 z=0\n"
            "  wrapper role=20\n"
            "    block code=320 flags=101000\n"
            "      block code=64 flags=1000000\n"
            "  layer-block mode=0 z=0 opacity=500\n"
            "    layer-positioned mode=0 z=2\n");
  EXPECT_EQ(Parent(childLayer), Box_GetElementLayer(&ctx_, node, FMT_BLOCK, 1, nullptr));
  EXPECT_EQ(Box_CheckTree(&ctx_), "");

  // Cleared so that the second restack has to set it by itself.
  changed = 0;
  SetStyle(node, Opacity(1000));
  ASSERT_EQ(Box_RestackElement(&ctx_, node, &changed), 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(Box_Dump(&ctx_, ctx_.rootLayer), opaque);  // the child layer is back
  EXPECT_EQ(Parent(childLayer), ctx_.rootLayer);
}

// Unlike the plain block above, a block flagged as relative still has a layer after its opacity
// has gone back to 1000: the flag alone is reason enough to keep one.
TEST_F(box_tree_restack, RelativeBlocksKeepTheirLayer) {
  const ArenaHandle block = Box_InsertBlock(&ctx_, body_, 0, 68);
  As<BlockBox>(block)->flags |= BLOCK_RELATIVE;
  const ArenaHandle node = Node(ctx_.rootElement);
  Box_BindElement(&ctx_, node, FMT_BLOCK, block, Box_NewFlow(&ctx_));
  SetStyle(node, Opacity(500));
  int32_t changed = 0;
  ASSERT_EQ(Box_RestackElement(&ctx_, node, &changed), 1);
  SetStyle(node, Opacity(1000));
  ASSERT_EQ(Box_RestackElement(&ctx_, node, &changed), 1);
  EXPECT_NE(Box_GetElementLayer(&ctx_, node, FMT_BLOCK, 1, nullptr), 0u);
}

// The layers start with z 1 and 2 in that order. Raising the first to 5 must place it after the
// second, so siblings stay in ascending z order, and moved reports the change of place.
TEST_F(box_tree_restack, ZIndexChangesResortPositionedLayers) {
  ArenaHandle nodes[2];
  ArenaHandle layers[2];
  for (int32_t i = 0; i < 2; ++i) {
    nodes[i] = Node(ctx_.rootElement);
    layers[i] = Box_InsertPositionedLayer(&ctx_, ctx_.rootLayer, 1 + i, 0, 1000, nodes[i], 0);
    const ArenaHandle wrapper = Box_InsertPositionTrio(&ctx_, layers[i], WRAPPER_ABSOLUTE);
    Box_BindElementSimple(&ctx_, nodes[i], FMT_BLOCK_POSITIONED, Box_InsertBlock(&ctx_, wrapper, 0, 72));
  }
  int32_t changed = 0, moved = 0, owns = 0;
  ASSERT_EQ(Box_UpdateLayerStacking(&ctx_, nodes[0], 5, 0, 0, &changed, &moved, &owns), 1);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(Next(layers[1]), layers[0]);
  // Restacking the whole subtree from their styles (z-index auto: z 0) puts both back after the wrapper.
  EXPECT_EQ(Box_RestackSubtree(&ctx_, ctx_.rootElement, 1), 1);
  // The layers held z 5 and 2 before the restack. Both are 0 afterwards, so the sum drops from 7
  // to 0.
  EXPECT_EQ(Box_GetField(&ctx_, layers[0], 2) + Box_GetField(&ctx_, layers[1], 2), 0);
}

TEST_F(box_tree_restack, OutlineChangesMoveIntoOutsetsAndBack) {
  const ArenaHandle outer = Box_InsertBlock(&ctx_, body_, 0, 64);
  As<BlockBox>(outer)->width = 100;
  As<BlockBox>(outer)->height = 100;
  const ArenaHandle block = Box_InsertBlock(&ctx_, outer, 0, 64);
  BlockBox* b = As<BlockBox>(block);
  // The block covers the bottom ten units of the outer one, 90 to 100, and its full width. An
  // outline around it therefore sticks out on three sides and not at the top.
  b->x = 0, b->y = 90, b->width = 100, b->height = 10;
  const ArenaHandle node = Node(ctx_.rootElement);
  Box_BindElement(&ctx_, node, FMT_BLOCK, block, Box_NewFlow(&ctx_));
  As<BlockBox>(block)->decoGroup =
      Fake_NewGroup(&ctx_, STYLE_GROUP_BLOCK_DECO, {{SGRP_OUTLINE_WIDTH, 2}, {SGRP_OUTLINE_OFFSET, 1}});
  // Starts at -1 so that the 0 expected below proves the call has written it.
  int32_t rebuild = -1;
  ASSERT_EQ(Box_ApplyOutlineChange(&ctx_, node, &rebuild), 1);
  EXPECT_EQ(rebuild, 0);
  int32_t r, l, bo, t;
  Box_GetOutsets(&ctx_, block, &r, &l, &bo, &t);
  // Width 2 plus offset 1 gives 3 on each side, and four sides make 12.
  EXPECT_EQ(r + l + bo + t, 12);
  Box_GetOutsets(&ctx_, outer, &r, &l, &bo, &t);  // the outline reaches 3 past the outer block
  // One digit for each side: right, left and bottom are 3, while the top is 0 because the outline
  // starts at 90 - 3 = 87, well inside the outer block.
  EXPECT_EQ(r * 1000 + l * 100 + bo * 10 + t, 3330);
  // Without the outline the sides shrink back to what the children reach.
  As<BlockBox>(block)->decoGroup = 0;
  ASSERT_EQ(Box_ApplyOutlineChange(&ctx_, node, &rebuild), 1);
  Box_GetOutsets(&ctx_, block, &r, &l, &bo, &t);
  EXPECT_EQ(r + l + bo + t, 0);
  // A flow's outline is line layout's to judge.
  const ArenaHandle inlineNode = Node(ctx_.rootElement);
  Box_BindElementSimple(&ctx_, inlineNode, FMT_INLINE, Box_InsertFlow(&ctx_, As<BlockBox>(body_)->flow, 0));
  ASSERT_EQ(Box_ApplyOutlineChange(&ctx_, inlineNode, &rebuild), 1);
  // The count covers the whole test, so it also shows that the two outline changes on the block
  // above did not go through line layout.
  EXPECT_EQ(Fake().Count("Line_UpdateFlowExtents"), 1);
}

TEST_F(box_tree_restack, RootBoxesBuildTheDocumentElement) {
  ArenaHandle element = 0;
  ASSERT_EQ(Lay_BuildRootBoxes(&ctx_, 0, 0, 0, 0, &element), 1);
  EXPECT_EQ(Parent(element), ctx_.rootElement);
  EXPECT_EQ(Fake().Count("Bfmt_ResolveStyle"), 1);
  // Without a style store the element is inline: a flow in a line container of the root block.
  EXPECT_EQ(Box_GetFormatKind(&ctx_, element), FMT_INLINE);
  // Again: the same nodes, restyled.
  const ArenaHandle first = element;
  // The second build must find the element made by the first one and hand back the same handle.
  // The dump below would show a second child if it had made another.
  ASSERT_EQ(Lay_BuildRootBoxes(&ctx_, 0, 0, 0, 0, &element), 1);
  EXPECT_EQ(element, first);
  EXPECT_EQ(Box_Dump(&ctx_, ctx_.boxes.root), "root\n  element fk=1\n    element fk=6\n");
  // A failed style resolve has to reach the caller as 0. The switch is put back afterwards so that
  // nothing later runs with the failure on.
  Fake().failResolve = 1;
  EXPECT_EQ(Lay_BuildRootBoxes(&ctx_, 0, 0, 0, 0, &element), 0);
  Fake().failResolve = 0;
}

}  // namespace
