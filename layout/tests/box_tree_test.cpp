// Box kinds, descriptors, constructors' defaults, variants, text ranges, the scroll-box list and
// the style-group readers.
#include <gtest/gtest.h>

#include "layout/tests/box_fixture.h"

namespace {

using box_tree_kinds = BoxTreeTest;

// The insert reports false for a pair of kind and variant that is already there, so the loop finds
// duplicates and the size fixes the total. Adding a box kind or variant means changing the number
// here.
TEST(box_tree_descriptors, SixtyThreeDistinctWithTheListedVariants) {
  std::set<std::pair<uint32_t, uint32_t>> seen;
  for (const BoxKindDescriptor& d : BOX_DESCRIPTORS) EXPECT_TRUE(seen.insert({d.kind, d.variant}).second);
  EXPECT_EQ(seen.size(), 63u);
  // An index of 0 or more means that the pair has a descriptor, a negative one that it has none.
  for (uint32_t variant : {0u, 1u, 2u, 4u}) EXPECT_GE(Box_DescriptorIndex(BOX_ELEMENT, variant), 0);
  EXPECT_GE(Box_DescriptorIndex(BOX_LINE_CONTAINER, BOX_ANONYMOUS), 0);
  EXPECT_LT(Box_DescriptorIndex(BOX_LINE_CONTAINER, 0), 0);  // anonymous only
  EXPECT_LT(Box_DescriptorIndex(BOX_BAND, BOX_ANONYMOUS), 0);
  EXPECT_GE(Box_DescriptorIndex(39, 0), 0);
}

// Each constructor is called with and without BOX_ANONYMOUS. Box_GetKind must give the same kind
// for both, while Box_GetKindVariant gives 0 or the anonymous bit, so code that switches on the
// kind need not mask anything.
TEST_F(box_tree_kinds, AnonymousBoxKeepsItsKindAndSetsBit30) {
  struct Case {
    ArenaHandle plain, anonymous;
    uint32_t kind;
  };
  const Case cases[] = {
      {Box_NewBlock(&ctx_, 64, 0), Box_NewBlock(&ctx_, 64, BOX_ANONYMOUS), BOX_BLOCK},
      {Box_NewTable(&ctx_, 0), Box_NewTable(&ctx_, BOX_ANONYMOUS), BOX_TABLE},
      {Box_NewRowGroup(&ctx_, 0), Box_NewRowGroup(&ctx_, BOX_ANONYMOUS), BOX_ROW_GROUP},
      {Box_NewRow(&ctx_, 0), Box_NewRow(&ctx_, BOX_ANONYMOUS), BOX_ROW},
      {Box_NewCell(&ctx_, 0), Box_NewCell(&ctx_, BOX_ANONYMOUS), BOX_CELL},
      {Box_NewColumnGroup(&ctx_, nullptr, 0), Box_NewColumnGroup(&ctx_, nullptr, BOX_ANONYMOUS), BOX_COLUMN_GROUP},
      {Box_NewWrapper(&ctx_, 0, 0, 1), Box_NewWrapper(&ctx_, 0, BOX_ANONYMOUS, 1), BOX_WRAPPER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Box_GetKind(&ctx_, c.plain), c.kind);
    EXPECT_EQ(Box_GetKind(&ctx_, c.anonymous), c.kind);
    EXPECT_EQ(Box_GetKindVariant(&ctx_, c.plain), 0u);
    EXPECT_EQ(Box_GetKindVariant(&ctx_, c.anonymous), BOX_ANONYMOUS);
  }
}

TEST_F(box_tree_kinds, ElementNodesStartUnboundAndGeneratedOnesTakeTheirSide) {
  const ArenaHandle node = Box_NewElementNode(&ctx_, 0, 0);
  const ElementNodeBox* n = As<ElementNodeBox>(node);
  EXPECT_EQ(n->formatKind, 0);
  EXPECT_EQ(n->cursor, 14);
  EXPECT_EQ(n->principalBox, 0u);
  EXPECT_EQ(n->specified, 0u);
  EXPECT_EQ(n->computed, 0u);
  // The last argument picks the side: 8 gives the before node and 7 the after node.
  EXPECT_EQ(Box_GetKindVariant(&ctx_, Box_NewGeneratedNode(&ctx_, 0, 0, 8)), BOX_NODE_BEFORE);
  EXPECT_EQ(Box_GetKindVariant(&ctx_, Box_NewGeneratedNode(&ctx_, 0, 0, 7)), BOX_NODE_AFTER);
  Box_SetReplacedFlag(&ctx_, node, 1);
  EXPECT_TRUE(Box_IsReplacedNode(&ctx_, node));
  Box_SetReplacedFlag(&ctx_, node, 0);
  EXPECT_FALSE(Box_IsReplacedNode(&ctx_, node));
  // The node was never inserted under a parent, so nothing else would take it along and the test
  // frees it.
  Tree_FreeSubtree(&ctx_.boxes, node);
}

// A plain flow goes from variant 0 to 2 and back to 0. A relative flow stays at 3 for both calls,
// so switching layering off must not strip its variant.
TEST_F(box_tree_kinds, FlowLayeringLeavesRelativeFlowsAlone) {
  struct Case {
    ArenaHandle flow;
    uint32_t on, off;
  };
  const Case cases[] = {{Box_NewFlow(&ctx_), 2, 0}, {Box_NewRelativeFlow(&ctx_), 3, 3}};
  for (const Case& c : cases) {
    Box_SetFlowLayered(&ctx_, c.flow, 1);
    EXPECT_EQ(Box_GetKindVariant(&ctx_, c.flow), c.on);
    Box_SetFlowLayered(&ctx_, c.flow, 0);
    EXPECT_EQ(Box_GetKindVariant(&ctx_, c.flow), c.off);
  }
}

TEST_F(box_tree_kinds, ConstructorDefaults) {
  const BandBox* band = As<BandBox>(Box_NewBand(&ctx_));
  // A new band is unbounded on both sides, and its height of -1 cannot be taken for a real one, as
  // 0 could.
  EXPECT_EQ(band->left, INT32_MIN);
  EXPECT_EQ(band->right, INT32_MAX);
  EXPECT_EQ(band->top, INT32_MIN);
  EXPECT_EQ(band->height, -1);
  const CellBox* cell = As<CellBox>(Box_NewCell(&ctx_, 0));
  EXPECT_EQ(cell->columnSpan, 1);
  EXPECT_EQ(cell->rowSpan, 1);
  const ColumnBox* column = As<ColumnBox>(Box_NewColumn(&ctx_, nullptr));
  EXPECT_EQ(column->words[1], 1);
  EXPECT_EQ(column->words[4], -1);
  EXPECT_EQ(As<RowGroupBox>(Box_NewRowGroup(&ctx_, 0))->role, 1);
  const InlineMarkBox* start = As<InlineMarkBox>(Box_NewInlineStart(&ctx_, 0));
  EXPECT_EQ(start->y, INT32_MIN);
  EXPECT_EQ(start->endX, INT32_MIN);
  EXPECT_EQ(As<InlineMarkBox>(Box_NewInlineEnd(&ctx_, 0))->word6, INT32_MAX);
  EXPECT_EQ(As<ListMarkerBox>(Box_NewListMarker(&ctx_, 0, 3, 0))->type, 42);
  EXPECT_EQ(As<ReplacedBox>(Box_NewImage(&ctx_, 0, 0))->y, INT32_MIN);
  EXPECT_EQ(As<LineContainerBox>(Box_NewLineContainer(&ctx_, 0))->availableWidth, -1);
  const ArenaHandle scroll = Box_NewScroll(&ctx_);
  // A new scroll box is a list of one: the previous link of a head names the last box, which here
  // is the box itself.
  EXPECT_EQ(As<ScrollBox>(scroll)->previous, scroll);
  EXPECT_EQ(As<PositionedLayerBox>(Box_NewPositionedLayer(&ctx_, 0, 0, 1000, 0))->state.dirtyTop, INT32_MAX);
  // The words are all different so that a shift would show: x must take word 1, not the leading
  // 99, and layout6 takes word 6.
  const LineRecord record = {{99, 1, 2, 3, 4, 5, 6}};
  const LineBox* line = As<LineBox>(Box_NewLine(&ctx_, &record));
  EXPECT_EQ(line->x, 1);
  EXPECT_EQ(line->layout6, 6);
}

TEST_F(box_tree_kinds, TextRangesByHolderKind) {
  const ArenaHandle text = Box_NewTextNode(&ctx_);
  As<TextNodeBox>(text)->textStart = 40;
  As<TextNodeBox>(text)->textLength = 5;
  const ArenaHandle holder = Box_NewTextHolder(&ctx_, 0);
  // A plain holder names its text node in word2, and its range is read from that node: start 40,
  // length 5.
  As<TextHolderBox>(holder)->word2 = static_cast<int32_t>(text);
  int32_t start = -1, length = -1;
  Box_GetHolderText(&ctx_, holder, &start, &length);
  EXPECT_EQ(start, 40);
  EXPECT_EQ(length, 5);

  // A transformed holder reads its pool range; its source is the text node that names it.
  const ArenaHandle element = Node();
  const ArenaHandle flow = Box_NewFlow(&ctx_);
  As<FlowBox>(flow)->element = element;
  const ArenaHandle transformed = Box_NewTransformedHolder(&ctx_, flow, 7, 3);
  As<TextNodeBox>(text)->holder = transformed;
  // The source is found through three links set by hand: the flow names the element, the text node
  // is the element's child, and the text node's holder field names the transformed holder. Without
  // any one of them the walk from holder to source breaks.
  Tree_InsertBefore(&ctx_.boxes, element, 0, text);
  Box_GetHolderText(&ctx_, transformed, &start, &length);
  EXPECT_EQ(start, 7);
  EXPECT_EQ(length, 3);
  // A null pointer is allowed for a part that is not wanted, so length keeps the 3 from the call
  // before.
  Box_GetHolderSourceText(&ctx_, transformed, &start, nullptr);
  EXPECT_EQ(start, 40);
  Box_GetHolderText(&ctx_, Box_NewBlock(&ctx_, 64, 0), &start, &length);
  // A block holds no text, so both outputs must be written as 0; left untouched they would add up
  // to 40 + 3.
  EXPECT_EQ(start + length, 0);

  // The first pair, 1 and 2, is the run's own range and the second pair, 3 and 4, its source. The
  // calls below change the source alone.
  const ArenaHandle run = Box_NewTransformedRun(&ctx_, 1, 2, 3, 4);
  Box_GetRunSource(&ctx_, run, &start, &length);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(length, 4);
  Box_SetRunSource(&ctx_, run, 9, 8);
  Box_GetRunRange(&ctx_, run, &start, &length);
  EXPECT_EQ(start, 1);  // the run's own range is untouched
  Box_GetRunSource(&ctx_, run, &start, &length);
  EXPECT_EQ(start, 9);
  Tree_FreeSubtree(&ctx_.boxes, flow);
  Tree_FreeSubtree(&ctx_.boxes, holder);
  Tree_FreeSubtree(&ctx_.boxes, run);
}

class box_tree_scroll_list : public BoxTreeTest {
 protected:
  std::vector<ArenaHandle> Walk() {
    TreeWalker walker;
    Tree_WalkBegin(&walker, 0, 1);
    std::vector<ArenaHandle> seen;
    ArenaHandle box = 0;
    // Box_NextScrollBox returns 0 as long as it delivers a box. The limit of 100 ends the walk if
    // broken links form a ring, so the test fails instead of hanging.
    for (int32_t guard = 0; guard < 100 && Box_NextScrollBox(&ctx_, &walker, &box) == 0; ++guard) seen.push_back(box);
    return seen;
  }
};

// Handle 0 stands for the top level and is reported first even when there are no scroll boxes.
TEST_F(box_tree_scroll_list, EmptyWalkReportsOnlyTheTopLevel) { EXPECT_EQ(Walk(), std::vector<ArenaHandle>{0}); }

// The rule under test: the head's previous link names the last sibling, or the head itself when it
// is alone, so a new box can be added at the end without a walk. Linking and unlinking both have
// to keep it up.
TEST_F(box_tree_scroll_list, ChildrenLinkLastAndUnlinkKeepsTheHeadsLastLink) {
  const ArenaHandle parent = Box_NewScroll(&ctx_);
  const ArenaHandle a = Box_NewMarquee(&ctx_);
  const ArenaHandle b = Box_NewScroll(&ctx_);
  const ArenaHandle c = Box_NewScroll(&ctx_);
  Box_LinkScrollBox(&ctx_, 0, parent);
  Box_LinkScrollBox(&ctx_, parent, a);
  EXPECT_EQ(As<ScrollBox>(parent)->firstChild, a);
  EXPECT_EQ(As<ScrollBox>(a)->previous, a);
  Box_LinkScrollBox(&ctx_, parent, b);
  EXPECT_EQ(As<ScrollBox>(a)->previous, b);
  EXPECT_EQ(As<ScrollBox>(a)->next, b);
  Box_LinkScrollBox(&ctx_, 0, c);
  // Children follow their parent directly, so a and b come before c, the second box of the top
  // level.
  EXPECT_EQ(Walk(), (std::vector<ArenaHandle>{0, parent, a, b, c}));
  EXPECT_EQ(Box_CheckTree(&ctx_), "");

  Box_UnlinkScrollBox(&ctx_, b);  // the last child: the head names the new last
  EXPECT_EQ(As<ScrollBox>(a)->previous, a);
  EXPECT_EQ(As<ScrollBox>(b)->parent + As<ScrollBox>(b)->next + As<ScrollBox>(b)->previous, 0u);
  Box_UnlinkScrollBox(&ctx_, a);  // the only child
  EXPECT_EQ(As<ScrollBox>(parent)->firstChild, 0u);
  Box_UnlinkScrollBox(&ctx_, parent);  // the head of the top level
  // With the first box gone, c becomes the head and is alone, so its previous link turns to
  // itself.
  EXPECT_EQ(ctx_.firstScrollBox, c);
  EXPECT_EQ(As<ScrollBox>(c)->previous, c);
  // Unlinking handle 0 must change nothing, as the walk after it shows.
  Box_UnlinkScrollBox(&ctx_, 0);
  EXPECT_EQ(Walk(), (std::vector<ArenaHandle>{0, c}));
}

// A box without a style group of its own must still give a readable group, so callers need no null
// check. The cell's table style and decoration each have their own default.
TEST_F(box_tree_kinds, StyleReadersFallBackToTheDefaultGroups) {
  const ArenaHandle flow = Box_NewFlow(&ctx_);
  EXPECT_EQ(Box_GetTextStyle(&ctx_, flow), config_.defaultGroups[STYLE_GROUP_TEXT]);
  EXPECT_EQ(Box_LockTextStyle(&ctx_, flow), config_.defaultGroups[STYLE_GROUP_TEXT]);
  Box_UnlockStyle(&ctx_, flow);  // nothing to unpin
  EXPECT_EQ(Box_GetInlineDecoStyle(&ctx_, flow), config_.defaultGroups[STYLE_GROUP_INLINE_DECO]);
  const ArenaHandle cell = Box_NewCell(&ctx_, 0);
  EXPECT_EQ(Box_GetTableStyle(&ctx_, cell), config_.defaultGroups[STYLE_GROUP_CELL]);
  EXPECT_EQ(Box_GetCellDecoStyle(&ctx_, cell), config_.defaultGroups[STYLE_GROUP_CELL_DECO]);

  const ArenaHandle block = Box_NewBlock(&ctx_, 64, 0);
  As<BlockBox>(block)->boxGroup = Fake_NewGroup(&ctx_, STYLE_GROUP_BOX, {{SGRP_HEIGHT, 50}});
  // The lock pins the group, so the pointer must stay valid across the allocation that follows;
  // the unlock below ends that guarantee.
  const StyleGroup* locked = Box_LockBlockStyle(&ctx_, block);
  Box_NewBlock(&ctx_, 64, 0);  // an allocation while the group is pinned
  EXPECT_EQ(locked->data[SGRP_HEIGHT], 50);
  Box_UnlockBlockStyle(&ctx_, block);
  EXPECT_EQ(Box_GetBlockStyle(&ctx_, block)->data[SGRP_HEIGHT], 50);
  EXPECT_EQ(Box_GetDecoStyle(&ctx_, block), config_.defaultGroups[STYLE_GROUP_BLOCK_DECO]);
}

TEST_F(box_tree_kinds, ConstructorsFailCleanly) {
  // Starts at 1 because 0 disarms the failure. Each round fails a later allocation, so a
  // constructor that needs several is stopped at different points.
  for (int32_t n = 1; n <= 3; ++n) {
    Mem_SetDebugFailAt(n, 1);
    const ArenaHandle block = Box_NewBlock(&ctx_, 64, 0);
    Mem_SetDebugFailAt(0, 0);
    // Some rounds may still get a block, so it is freed; otherwise the dump below would not be
    // down to the root.
    if (block) Tree_FreeSubtree(&ctx_.boxes, block);
  }
  // Whatever failed, the tree still holds only its root.
  EXPECT_EQ(Box_DumpAll(&ctx_), "root\n--\n");
}

}  // namespace
