// Insertion, layer order, binding and the lookups, on trees built through the insert family and
// compared as dumps.
#include <gtest/gtest.h>

#include <functional>

#include "layout/box_extents.h"
#include "layout/tests/box_fixture.h"

namespace {

class box_tree_insert : public BoxTreeTest {
 protected:
  void SetUp() override {
    BoxTreeTest::SetUp();
    root_ = Box_AddRootElement(&ctx_, 0);
    ASSERT_NE(root_, 0u);
    rootBlock_ = As<ElementNodeBox>(root_)->principalBox;
    wrapper_ = Parent(rootBlock_);
  }
  ArenaHandle root_ = 0, rootBlock_ = 0, wrapper_ = 0;
};

TEST_F(box_tree_insert, RootElementBoxesAreMadeOnce) {
  const std::string expected =
      "root\n"
      "  element fk=1\n"
      "--\n"
      "layer-positioned mode=0 z=0\n"
      "  wrapper role=20\n"
      "    block code=320 flags=101000\n";
  EXPECT_EQ(Box_DumpAll(&ctx_), expected);
  EXPECT_EQ(ctx_.flags & LAYOUT_ROOT_BOXES, LAYOUT_ROOT_BOXES);
  EXPECT_EQ(Fake().Count("View_SetBackground"), 1);
  const ArenaHandle layer = ctx_.rootLayer;
  EXPECT_EQ(Box_AddRootElement(&ctx_, 0), root_);
  EXPECT_EQ(Box_DumpAll(&ctx_), expected);
  EXPECT_EQ(ctx_.rootLayer, layer);
  EXPECT_EQ(Fake().Count("Bfmt_ResolveRootStyle"), 2);  // only restyled
  EXPECT_EQ(As<WrapperBox>(wrapper_)->layer, layer);
  EXPECT_EQ(Box_GetKind(&ctx_, As<BlockBox>(rootBlock_)->flow), BOX_FLOW);
}

TEST_F(box_tree_insert, BlockAfterALineContainerClosesIt) {
  const ArenaHandle lines = Box_InsertLineContainer(&ctx_, rootBlock_, 0);
  const ArenaHandle image = Box_InsertImage(&ctx_, rootBlock_, 0, 0, 0);
  Box_InsertBlock(&ctx_, rootBlock_, 0, 64);  // after the image: nothing else changes
  EXPECT_EQ(As<LineContainerBox>(lines)->flags, 0);
  Box_InsertBlock(&ctx_, rootBlock_, image, 64);  // right after the line container
  EXPECT_EQ(As<LineContainerBox>(lines)->flags, LINES_CLOSED);
  EXPECT_EQ(Box_Dump(&ctx_, rootBlock_),
            "block code=320 flags=101000\n"
            "  line-container anon flags=2\n"
            "  block code=64\n"
            "  image\n"
            "  block code=64\n");
  EXPECT_EQ(Box_GetKind(&ctx_, As<LineContainerBox>(lines)->lineList), BOX_LINE_LIST);
}

TEST_F(box_tree_insert, StructuralInsertsSetTheFlagAndMarkTheLayer) {
  EXPECT_EQ(ctx_.flags & LAYOUT_STRUCTURE_CHANGED, 0u);
  const ArenaHandle table = Box_InsertTable(&ctx_, rootBlock_, 0, 0);
  EXPECT_EQ(ctx_.flags & LAYOUT_STRUCTURE_CHANGED, LAYOUT_STRUCTURE_CHANGED);
  // With the structure changed, marking climbs to the positioned layer and clears wrapper marks.
  As<WrapperBox>(wrapper_)->role |= WRAPPER_LAYOUT_MARKS;
  As<PositionedLayerBox>(ctx_.rootLayer)->state.measureBox = table;
  const ArenaHandle group = Box_InsertRowGroup(&ctx_, table, 0, 0);
  ctx_.flags |= LAYOUT_MARK_ON_INSERT;
  Box_InsertRow(&ctx_, group, 0, 0);
  EXPECT_EQ(ctx_.flags & LAYOUT_MARK_ON_INSERT, 0u);
  EXPECT_EQ(As<WrapperBox>(wrapper_)->role & WRAPPER_LAYOUT_MARKS, 0);
  const LayerLayoutState& state = As<PositionedLayerBox>(ctx_.rootLayer)->state;
  EXPECT_EQ(state.flags, LAYER_STATE_PENDING | LAYER_STATE_RESTART_AFTER_MEASURE);
  EXPECT_EQ(ctx_.pendingLayers, 1);
  ctx_.flags |= LAYOUT_MARK_ON_INSERT;
  Box_InsertRow(&ctx_, group, 0, 0);
  EXPECT_EQ(ctx_.pendingLayers, 1);  // already pending
}

TEST_F(box_tree_insert, MarkingWithoutStructureChangesUsesTheRootLayer) {
  ctx_.flags |= LAYOUT_MARK_ON_INSERT;
  Box_InsertBlock(&ctx_, rootBlock_, 0, 64);
  EXPECT_EQ(As<PositionedLayerBox>(ctx_.rootLayer)->state.flags, LAYER_STATE_PENDING);
  EXPECT_EQ(ctx_.pendingLayers, 1);
  EXPECT_EQ(ctx_.flags & LAYOUT_MARK_ON_INSERT, 0u);
  // The marker box is inserted without marking.
  ctx_.flags |= LAYOUT_MARK_ON_INSERT;
  Box_InsertListMarker(&ctx_, rootBlock_, 0, 0, 1, 0);
  EXPECT_EQ(ctx_.flags & LAYOUT_MARK_ON_INSERT, LAYOUT_MARK_ON_INSERT);
}

// Layer order: CSS 2.1 Appendix E (negative z, the block's own content, z 0 floats and inline
// blocks, z 0 positioned, positive z; equal z in document order).
TEST_F(box_tree_insert, LayersKeepStackingOrder) {
  ArenaHandle nodes[6];
  for (ArenaHandle& node : nodes) node = Node(root_);
  const ArenaHandle layer = ctx_.rootLayer;
  struct Step {
    int32_t node, z, mode, appendEqual;
    bool floatLayer;
  };
  const Step steps[] = {
      {3, 1, 0, 0, false},  // equal positive z by document order: node 1 goes before node 3
      {1, 1, 0, 0, false},
      {2, -1, 0, 0, false}, {0, -1, 0, 0, false},  // negatives in document order, before the wrapper
      {4, 0, 1, 0, false},                         // z 0 positioned
      {5, 0, 2, 0, true},                          // z 0 float: first after the wrapper
      {0, 1, 0, 1, false},                         // append-equal: after both z 1 layers
  };
  for (const Step& s : steps) {
    const ArenaHandle created =
        s.floatLayer ? Box_InsertFloatLayer(&ctx_, layer, s.z, s.mode, 1000, nodes[s.node], s.appendEqual)
                     : Box_InsertPositionedLayer(&ctx_, layer, s.z, s.mode, 1000, nodes[s.node], s.appendEqual);
    ASSERT_NE(created, 0u);
  }
  std::string order;
  for (ArenaHandle child = First(layer); child; child = Next(child)) {
    if (Box_IsKind(&ctx_, child, BOX_WRAPPER)) {
      order += "W ";
      continue;
    }
    const ArenaHandle element = static_cast<ArenaHandle>(Box_GetField(&ctx_, child, 4));
    for (int32_t i = 0; i < 6; ++i) {
      if (nodes[i] == element) order += std::to_string(i) + ":" + std::to_string(Box_GetField(&ctx_, child, 2)) + " ";
    }
  }
  EXPECT_EQ(order, "0:-1 2:-1 W 5:0 4:0 1:1 3:1 0:1 ");
  EXPECT_EQ(ctx_.flags & LAYOUT_POSITIONED_INSERTED, LAYOUT_POSITIONED_INSERTED);
}

TEST_F(box_tree_insert, PrincipalBoxByFormattingKind) {
  struct Case {
    int32_t kind;
    const char* answer;
  };
  // A shape per kind: the bound box and the box the rule answers.
  auto caption = [&]() {
    const ArenaHandle part = Box_InsertCaption(&ctx_, rootBlock_, 0);
    const ArenaHandle w = Box_InsertPositionTrio(&ctx_, part, WRAPPER_OWN_CONTEXT | WRAPPER_CAPTION);
    return std::pair{Box_InsertBlock(&ctx_, w, 0, 512), part};
  };
  auto cell = [&]() {
    const ArenaHandle part = Box_InsertCell(&ctx_, rootBlock_, 0, 0);
    const ArenaHandle w = Box_InsertAnonymousCellWrapper(&ctx_, part);
    return std::pair{Box_InsertBlock(&ctx_, w, 0, 960), part};
  };
  auto table = [&]() {
    const ArenaHandle block = Box_InsertBlock(&ctx_, rootBlock_, 0, 384);
    return std::pair{block, Box_InsertTable(&ctx_, block, 0, 0)};
  };
  auto marquee = [&]() {
    const ArenaHandle holder = Box_InsertBlock(&ctx_, rootBlock_, 0, 96);
    const ArenaHandle m = Box_InsertMarquee(&ctx_, holder, 0);
    const ArenaHandle w = Box_InsertPositionTrio(&ctx_, m, WRAPPER_OWN_CONTEXT | WRAPPER_MARQUEE);
    return std::pair{Box_InsertBlock(&ctx_, w, 0, 1024), holder};
  };
  auto image = [&]() {
    const ArenaHandle flow = Box_InsertFlow(&ctx_, rootBlock_, 0);
    const ArenaHandle lines = Box_InsertLineContainer(&ctx_, rootBlock_, 0);
    const ArenaHandle img = Box_InsertImage(&ctx_, lines, 0, flow, 0);
    As<FlowBox>(flow)->inlineBox = img;
    return std::pair{flow, img};
  };
  auto inlineFlow = [&]() {
    const ArenaHandle flow = Box_InsertFlow(&ctx_, rootBlock_, 0);
    return std::pair{flow, flow};
  };
  const std::pair<int32_t, std::function<std::pair<ArenaHandle, ArenaHandle>()>> cases[] = {
      {FMT_CAPTION, caption}, {FMT_CELL, cell}, {FMT_TABLE, table}, {FMT_MARQUEE, marquee},
      {FMT_IMAGE, image},     {FMT_INLINE, inlineFlow}};
  for (const auto& [kind, build] : cases) {
    const auto [bound, answer] = build();
    const ArenaHandle node = Node(root_);
    Box_BindElementSimple(&ctx_, node, kind, bound);
    EXPECT_EQ(Box_GetPrincipalBox(&ctx_, node), answer) << "formatting kind " << kind;
    EXPECT_EQ(Box_GetFormatKind(&ctx_, node), kind);
  }
  Box_UnlinkScrollBox(&ctx_, ctx_.firstScrollBox);
}

TEST_F(box_tree_insert, ContainersAndLayersOfElements) {
  // A table row element: its children's block boxes go into the row.
  const ArenaHandle row = Box_InsertRow(&ctx_, Box_InsertRowGroup(&ctx_, rootBlock_, 0, BOX_ANONYMOUS), 0, 0);
  const ArenaHandle rowNode = Node(root_);
  Box_BindElementSimple(&ctx_, rowNode, FMT_ROW, row);
  ArenaHandle flow = 0;
  EXPECT_EQ(Box_FindContainers(&ctx_, Node(rowNode), &flow), 0u);  // the unbound child itself ends the climb
  EXPECT_EQ(Box_FindContainers(&ctx_, rowNode, &flow), row);

  // An inline inside a block: the block, with the inline's flow.
  const ArenaHandle block = Box_InsertBlock(&ctx_, rootBlock_, 0, 64);
  const ArenaHandle blockNode = Node(root_);
  const ArenaHandle blockFlow = Box_NewFlow(&ctx_);
  Box_BindElement(&ctx_, blockNode, FMT_BLOCK, block, blockFlow);
  const ArenaHandle inlineNode = Node(blockNode);
  const ArenaHandle inlineFlow = Box_InsertFlow(&ctx_, blockFlow, 0);
  Box_BindElementSimple(&ctx_, inlineNode, FMT_INLINE, inlineFlow);
  EXPECT_EQ(Box_FindContainers(&ctx_, inlineNode, &flow), block);
  EXPECT_EQ(flow, inlineFlow);
  EXPECT_EQ(Box_FindBlockParentNode(&ctx_, inlineNode), blockNode);
  EXPECT_EQ(Box_GetBlockElementNode(&ctx_, block), blockNode);

  // Layers: a block without its own layer answers the root layer; an absolutely positioned
  // element without a positioned ancestor gets the root layer and the root block.
  EXPECT_EQ(Box_FindBlockLayer(&ctx_, block), ctx_.rootLayer);
  const ArenaHandle lines = Box_InsertLineContainer(&ctx_, block, 0);
  ArenaHandle containing = 0;
  EXPECT_EQ(Box_FindPositionedContainer(&ctx_, lines, &containing), ctx_.rootLayer);
  EXPECT_EQ(containing, rootBlock_);
  EXPECT_EQ(Box_FindContainingLayer(&ctx_, lines), ctx_.rootLayer);
  EXPECT_EQ(Box_FindStackingLayer(&ctx_, lines), ctx_.rootLayer);

  // A block with its own block layer is found through the layer tree.
  const ArenaHandle layered = Box_InsertBlock(&ctx_, rootBlock_, 0, 68);
  As<BlockBox>(layered)->flags |= BLOCK_OWN_LAYER | BLOCK_RELATIVE;
  const ArenaHandle blockLayer = Box_InsertBlockLayer(&ctx_, ctx_.rootLayer, 0, 1, 500, Node(root_), 0, layered);
  EXPECT_EQ(Box_FindBlockLayer(&ctx_, layered), blockLayer);
  const ArenaHandle inner = Box_InsertLineContainer(&ctx_, layered, 0);
  EXPECT_EQ(Box_FindContainingLayer(&ctx_, inner), blockLayer);
  EXPECT_EQ(Box_FindStackingLayer(&ctx_, inner), ctx_.rootLayer);  // mode 1 is no stacking context
  EXPECT_EQ(Box_FindPositionedContainer(&ctx_, inner, &containing), ctx_.rootLayer);
  EXPECT_EQ(containing, layered);  // the relatively positioned block contains
}

TEST_F(box_tree_insert, ScrollBoxesJoinTheListUnderTheirAnchor) {
  const ArenaHandle outer = Box_InsertScroll(&ctx_, rootBlock_, 0);
  const ArenaHandle wrapper = Box_InsertPositionTrio(&ctx_, outer, WRAPPER_OWN_CONTEXT | WRAPPER_SCROLL);
  const ArenaHandle content = Box_InsertBlock(&ctx_, wrapper, 0, 1088);
  const ArenaHandle inner = Box_InsertMarquee(&ctx_, content, 0);
  EXPECT_EQ(ctx_.firstScrollBox, outer);
  EXPECT_EQ(As<ScrollBox>(inner)->parent, outer);
  EXPECT_EQ(Box_FindAnchorBox(&ctx_, content), outer);
  Box_UnlinkScrollBox(&ctx_, inner);
  Box_UnlinkScrollBox(&ctx_, outer);
}

TEST_F(box_tree_insert, ElementNodesAreReusedFromTheirSlot) {
  ArenaHandle slot = 0;
  ASSERT_EQ(Box_AddElementNode(&ctx_, root_, 0, 0, 0, 1, &slot), 1);
  const ArenaHandle first = slot;
  EXPECT_TRUE(Box_IsReplacedNode(&ctx_, slot));
  ArenaHandle other = 0;
  ASSERT_EQ(Box_AddElementNode(&ctx_, root_, 0, 0, 0, 0, &other), 1);
  // Added again before the other node: the same node moves and loses its replaced variant.
  ASSERT_EQ(Box_AddElementNode(&ctx_, root_, other, 0, 0, 0, &slot), 1);
  EXPECT_EQ(slot, first);
  EXPECT_EQ(Next(slot), other);
  EXPECT_FALSE(Box_IsReplacedNode(&ctx_, slot));
  ArenaHandle generated = 0;
  ASSERT_EQ(Box_AddGeneratedNode(&ctx_, slot, 0, 0, 0, 8, &generated), 1);
  ArenaHandle text = 0;
  ASSERT_EQ(Box_AddTextNode(&ctx_, slot, 0, &text), 1);
  EXPECT_EQ(Box_Dump(&ctx_, slot), "element fk=0\n  element v1 fk=0\n  text-node\n");
}

TEST_F(box_tree_insert, SplittingALineContainerAtAPosition) {
  const ArenaHandle lines = Box_InsertLineContainer(&ctx_, rootBlock_, 0);
  const ArenaHandle a = Box_InsertInlineStart(&ctx_, lines, 0, 0);
  const ArenaHandle b = Box_InsertLineBreak(&ctx_, lines, 0, 0, 98);
  Box_InsertFloatAnchor(&ctx_, lines, 0, 2);
  ArenaHandle parent = 0, after = 0, before = 0;
  ASSERT_EQ(Box_SplitLineContainer(&ctx_, lines, 0, b, &parent, &after, &before), 1);
  EXPECT_EQ(parent, rootBlock_);
  EXPECT_EQ(after, lines);
  EXPECT_NE(before, lines);
  EXPECT_EQ(First(before), b);
  EXPECT_EQ(First(lines), a);
  EXPECT_EQ(Fake().Count("Line_ResetContainer"), 1);
  // At the container's first child nothing moves.
  ASSERT_EQ(Box_SplitLineContainer(&ctx_, lines, 0, a, &parent, &after, &before), 1);
  EXPECT_EQ(before, lines);
  EXPECT_EQ(after, 0u);
}

TEST_F(box_tree_insert, AnonymousPartsAreReusedOrSplit) {
  const ArenaHandle table = Box_InsertTable(&ctx_, rootBlock_, 0, BOX_ANONYMOUS);
  ArenaHandle parent = 0, after = 0, before = 0;
  ASSERT_EQ(Box_EnsureAnonymousRowGroup(&ctx_, table, 0, 0, &parent, &after, &before), 1);
  const ArenaHandle group = parent;
  ASSERT_EQ(Box_EnsureAnonymousRow(&ctx_, group, 0, 0, &parent, &after, &before), 1);
  const ArenaHandle row = parent;
  ASSERT_EQ(Box_EnsureAnonymousRowGroup(&ctx_, table, group, 0, &parent, &after, &before), 1);
  EXPECT_EQ(parent, group);  // the last part is anonymous: reused
  EXPECT_EQ(after, row);
  Box_InsertCell(&ctx_, row, 0, 0);
  const ArenaHandle second = Box_InsertCell(&ctx_, row, 0, 0);
  // Leaving the row at its second cell: a new anonymous row takes the first.
  ASSERT_EQ(Box_LeaveAnonymousRow(&ctx_, row, 1, second, &parent, &after, &before), 1);
  EXPECT_EQ(parent, group);
  EXPECT_EQ(before, row);
  EXPECT_EQ(Box_Dump(&ctx_, table),
            "table anon\n"
            "  row-group anon\n"
            "    row anon\n"
            "      cell\n"
            "    row anon\n"
            "      cell\n");
  EXPECT_EQ(Next(after), row);
}

// Arena records come from pages the tree already has; only a new page reaches the heap. Detached
// filler boxes move the operation's records across a page boundary, so that the failure switch
// meets each of its allocations in one of the rounds.
class box_tree_failures : public box_tree_insert {
 protected:
  template <typename Op, typename Check>
  int32_t EachPageBoundary(Op op, Check check) {
    int32_t failures = 0;
    std::vector<ArenaHandle> fillers;
    for (int32_t round = 0; round < 160; ++round) {
      Mem_SetDebugFailAt(1, 1);
      const ArenaHandle box = op();
      Mem_SetDebugFailAt(0, 0);
      EXPECT_EQ(Box_CheckTree(&ctx_), "");
      if (!box) ++failures;
      check(box);
      fillers.push_back(Box_NewBand(&ctx_));
    }
    for (ArenaHandle filler : fillers) Tree_FreeSubtree(&ctx_.boxes, filler);
    return failures;
  }
};

TEST_F(box_tree_failures, FailedInsertionsLinkNothing) {
  using Op = std::function<ArenaHandle()>;
  const Op ops[] = {
      [&] { return Box_InsertLineContainer(&ctx_, rootBlock_, 0); },
      [&] { return Box_InsertPositionTrio(&ctx_, rootBlock_, WRAPPER_FLOAT); },
      [&] { return Box_InsertBlock(&ctx_, rootBlock_, 0, 64); },
      [&] { return Box_InsertPositionedLayer(&ctx_, ctx_.rootLayer, 1, 0, 1000, root_, 0); },
  };
  for (const Op& op : ops) {
    const std::string before = Box_DumpAll(&ctx_);
    const int32_t failures = EachPageBoundary(op, [&](ArenaHandle box) {
      if (!box) {
        EXPECT_EQ(Box_DumpAll(&ctx_), before);
      } else {
        Tree_FreeSubtree(&ctx_.boxes, box);
      }
    });
    EXPECT_GE(failures, 1);
  }
}

TEST_F(box_tree_failures, AnonymousPartsFailWithoutLinking) {
  const ArenaHandle table = Box_InsertTable(&ctx_, rootBlock_, 0, BOX_ANONYMOUS);
  const int32_t failures = EachPageBoundary(
      [&] {
        ArenaHandle parent = 0, after = 0, before = 0;
        return Box_EnsureAnonymousRowGroup(&ctx_, table, 0, 0, &parent, &after, &before) ? parent : 0;
      },
      [&](ArenaHandle group) {
        EXPECT_EQ(First(table), group);
        if (group) Tree_FreeSubtree(&ctx_.boxes, group);
      });
  EXPECT_GE(failures, 1);
}

TEST_F(box_tree_failures, OutsetRecordsFailWithTheSideUnchanged) {
  const ArenaHandle block = Box_InsertBlock(&ctx_, rootBlock_, 0, 64);
  const int32_t failures = EachPageBoundary(
      [&] {
        OutsetChange change;
        return Box_SetOutsetBottom(&ctx_, block, 9, &change) ? block : 0;
      },
      [&](ArenaHandle ok) {
        const ArenaHandle record = As<BlockBox>(block)->outsets;
        EXPECT_EQ(record != 0, ok != 0);
        if (record) {
          As<BlockBox>(block)->outsets = 0;
          Tree_FreeSubtree(&ctx_.boxes, record);
        }
      });
  EXPECT_GE(failures, 1);
}

TEST_F(box_tree_insert, RootElementRetryCompletesTheBoxesOnce) {
  // A root layer left from a failed attempt without its wrapper gets one on the retry.
  Box_FreeLayout(&ctx_);
  ASSERT_EQ(Box_InitLayout(&ctx_), 1);
  ctx_.rootLayer = Box_NewPositionedLayer(&ctx_, 0, 0, 1000, 0);
  ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  EXPECT_EQ(Box_Dump(&ctx_, ctx_.rootLayer),
            "layer-positioned mode=0 z=0\n  wrapper role=20\n    block code=320 flags=101000\n");
  // A failing resolver answers 0; the retry reuses the boxes made before it.
  Box_FreeLayout(&ctx_);
  ASSERT_EQ(Box_InitLayout(&ctx_), 1);
  Fake().failResolve = 1;
  EXPECT_EQ(Box_AddRootElement(&ctx_, 0), 0u);
  Fake().failResolve = 0;
  ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  EXPECT_EQ(Box_Dump(&ctx_, ctx_.rootLayer),
            "layer-positioned mode=0 z=0\n  wrapper role=20\n    block code=320 flags=101000\n");
}

}  // namespace
