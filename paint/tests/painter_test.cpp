// The paint pass over hand-built box trees: invalidation, the layer order, opacity clips, the clip
// stack and the clip rectangle of a box.
#include <algorithm>

#include <gtest/gtest.h>

#include "foundation/heap/mem.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/style_group.h"
#include "paint/input/input_dispatch.h"
#include "paint/painter/painter.h"
#include "paint/tests/view_bench.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int32_t NON_PLAIN = 0x10;  // a block code whose decorations belong to the outer walk
constexpr uint32_t RED = 0xFFFF0000u, BLUE = 0xFF0000FFu, GREEN = 0xFF00FF00u, YELLOW = 0xFFFFFF00u,
                   CYAN = 0xFF00FFFFu, GREY = 0xFF808080u;

TEST(Painter, HostDrivenWindowOnlyHandsTheRectToTheHost) {
  ViewBench b;
  b.StartWithRootLayer();
  b.host.Window(b.window).flags = VIEW_WINDOW_HOST_DRIVEN;
  const Rect r{5, 6, 7, 8};
  Paint_InvalidateRect(b.ctx, &r);
  Paint_InvalidateRect(b.ctx, nullptr);
  EXPECT_EQ(b.log, (Lines{"host 5,6,7,8", "host all"}));
}

TEST(Painter, NullRectPaintsTheClientArea) {
  ViewBench b;
  b.StartWithRootLayer();
  b.ClearLog();
  Paint_InvalidateRect(b.ctx, nullptr);
  EXPECT_EQ(b.log, (Lines{"begin 0,0,200,100", "fill 0,0,200,100 #FFFFFFFF", "end"}));
  EXPECT_EQ(b.ctx->flags & LAYOUT_PAINTING, 0u);
  EXPECT_EQ(b.view.paintRect2.width, 200);
}

TEST(Painter, NothingDrawnWithoutARootLayerOrForAFrameset) {
  ViewBench b;
  b.StartWithRootLayer();
  const Rect r{0, 0, 10, 10};
  b.host.Frame(b.frame).flags = 0x4;
  b.ClearLog();
  Paint_PaintRect(b.ctx, 7, &r);
  EXPECT_TRUE(b.log.empty());
  b.host.Frame(b.frame).flags = 0;
  b.ctx->rootLayer = 0;
  Paint_PaintRect(b.ctx, 7, &r);
  EXPECT_TRUE(b.log.empty());
}

// Negative order, outer decorations, inner decorations, floats before the content, the content,
// inline-block floats, the focus ring, positive order.
TEST(Painter, LayerOrder) {
  ViewBench b;
  b.StartWithRootLayer();
  const ArenaHandle root = b.ctx->rootLayer;
  const ArenaHandle outer = b.AddBlock(b.WrapperOf(root), NON_PLAIN, {0, 0, 100, 50}, RED);
  const ArenaHandle plain = b.AddBlock(outer, 0, {1, 1, 90, 40}, 0);
  b.AddBlock(plain, 0, {1, 1, 10, 10}, GREY);  // inside a plain block: the inner walk's
  const ArenaHandle positive = b.AddLayer(root, BOX_LAYER_POSITIONED, 0, 1, 1000, WRAPPER_ABSOLUTE);
  b.AddBlock(b.WrapperOf(positive), 0, {0, 0, 5, 5}, GREEN);
  // Child layers stand in painting order: negative, floats, positive.
  const ArenaHandle negative = b.AddLayer(root, BOX_LAYER_POSITIONED, 0, -1, 1000, WRAPPER_ABSOLUTE);
  Tree_Unlink(&b.ctx->boxes, negative);
  Tree_InsertBefore(&b.ctx->boxes, root, positive, negative);
  b.AddBlock(b.WrapperOf(negative), 0, {0, 0, 6, 6}, BLUE);
  const ArenaHandle inlineBlock = b.AddLayer(root, BOX_LAYER_FLOAT, 2, 0, 1000, WRAPPER_INLINE_BLOCK);
  Tree_Unlink(&b.ctx->boxes, inlineBlock);
  Tree_InsertBefore(&b.ctx->boxes, root, positive, inlineBlock);
  b.AddBlock(b.WrapperOf(inlineBlock), 0, {0, 0, 7, 7}, CYAN);
  const ArenaHandle floating = b.AddLayer(root, BOX_LAYER_FLOAT, 2, 0, 1000, WRAPPER_FLOAT);
  Tree_Unlink(&b.ctx->boxes, floating);
  Tree_InsertBefore(&b.ctx->boxes, root, positive, floating);
  b.AddBlock(b.WrapperOf(floating), 0, {0, 0, 8, 8}, YELLOW);

  FocusRecord focus{};
  focus.box = outer;
  focus.layer = root;
  focus.ringWidth = 2;
  const Rect dirty{0, 0, 200, 100};
  b.ClearLog();
  Paint_PaintLayer(b.ctx, root, 7, &dirty, &focus);
  EXPECT_EQ(b.log, (Lines{"fill 0,0,100,50 #FFFF0000", "fill 0,0,6,6 #FF0000FF", "fill 2,2,10,10 #FF808080",
                          "fill 0,0,8,8 #FFFFFF00", "fill 0,0,7,7 #FF00FFFF", "ring 0,0,100,50 2",
                          "fill 0,0,5,5 #FF00FF00"}));

  // Without a negative child the two decoration walks are one: every block once, still in order.
  Tree_Unlink(&b.ctx->boxes, negative);
  b.ClearLog();
  Paint_PaintLayer(b.ctx, root, 7, &dirty, nullptr);
  EXPECT_EQ(b.log, (Lines{"fill 0,0,100,50 #FFFF0000", "fill 2,2,10,10 #FF808080", "fill 0,0,8,8 #FFFFFF00",
                          "fill 0,0,7,7 #FF00FFFF", "fill 0,0,5,5 #FF00FF00"}));
}

TEST(Painter, RootBlockAndBackgroundBoxSkipTheirBackgrounds) {
  ViewBench b;
  b.StartWithRootLayer();
  const ArenaHandle html = b.AddBlock(b.WrapperOf(b.ctx->rootLayer), BLOCK_CODE_ROOT, {0, 0, 100, 50}, RED);
  const ArenaHandle body = b.AddBlock(html, NON_PLAIN, {0, 0, 90, 40}, BLUE);
  b.AddBlock(html, NON_PLAIN, {0, 40, 90, 5}, GREEN);
  b.ctx->backgroundBox = body;
  const Rect dirty{0, 0, 200, 100};
  b.ClearLog();
  Paint_PaintLayer(b.ctx, b.ctx->rootLayer, 7, &dirty, nullptr);
  EXPECT_EQ(b.log, (Lines{"fill 0,40,90,5 #FF00FF00"}));
}

TEST(Painter, OpacityClip) {
  struct Case {
    int32_t opacity;
    Lines expected;
  } cases[] = {
      // Opaque: the dirty rectangle itself is the clip; nothing is narrowed.
      {1000, {"fill 10,10,30,20 #FFFF0000"}},
      // Translucent: the bounds cut to the dirty rectangle; the group is refused by the port, so the
      // clip goes back and the layer paints opaquely.
      {500, {"clip 10,10,20,20", "clip 0,0,200,100", "fill 10,10,30,20 #FFFF0000"}},
      // Invisible: nothing at all.
      {0, {}},
  };
  for (const Case& c : cases) {
    ViewBench b;
    b.StartWithRootLayer();
    const ArenaHandle layer = b.AddLayer(b.ctx->rootLayer, BOX_LAYER_POSITIONED, 0, 1, c.opacity, WRAPPER_ABSOLUTE);
    b.AddBlock(b.WrapperOf(layer), 0, {10, 10, 30, 20}, RED);
    const Rect dirty{0, 0, 30, 100};
    b.ClearLog();
    Paint_PaintLayer(b.ctx, layer, 7, &dirty, nullptr);
    EXPECT_EQ(b.log, c.expected) << c.opacity;
  }
}

// A host that makes groups gets one over the layer's bounds cut to the dirty rectangle; the layer
// and its nested layers draw into it, a nested translucent layer into a group of its own, and each
// group is ended before the clip goes back.
TEST(Painter, OpacityGroupsNestAroundTheirLayers) {
  ViewBench b;
  b.opacityGroups = true;
  b.StartWithRootLayer();
  const ArenaHandle outer = b.AddLayer(b.ctx->rootLayer, BOX_LAYER_POSITIONED, 0, 1, 500, WRAPPER_ABSOLUTE);
  b.AddBlock(b.WrapperOf(outer), 0, {10, 10, 30, 20}, RED);
  const ArenaHandle inner = b.AddLayer(outer, BOX_LAYER_POSITIONED, 0, 1, 250, WRAPPER_ABSOLUTE);
  b.AddBlock(b.WrapperOf(inner), 0, {20, 20, 10, 10}, BLUE);
  const Rect dirty{0, 0, 200, 100};
  b.ClearLog();
  Paint_PaintLayer(b.ctx, outer, 7, &dirty, nullptr);
  EXPECT_EQ(b.log, (Lines{"clip 10,10,30,20", "group 10,10,30,20 500", "fill 10,10,30,20 #FFFF0000 @group",
                          "clip 20,20,10,10", "group 20,20,10,10 250", "fill 20,20,10,10 #FF0000FF @group",
                          "group-end 250", "clip 10,10,30,20", "group-end 500", "clip 0,0,200,100"}));
  EXPECT_TRUE(b.groupTargets.empty());

  // A layer whose bounds miss the dirty rectangle opens no group.
  const Rect away{150, 60, 20, 20};
  b.ClearLog();
  Paint_PaintLayer(b.ctx, outer, 7, &away, nullptr);
  EXPECT_EQ(std::count(b.log.begin(), b.log.end(), "group-end 500"), 0);
  EXPECT_TRUE(b.groupTargets.empty());
}

TEST(Painter, LayerBoundsGrowForTheFocusRing) {
  ViewBench b;
  b.StartWithRootLayer();
  const ArenaHandle layer = b.AddLayer(b.ctx->rootLayer, BOX_LAYER_POSITIONED, 0, 1, 1000, WRAPPER_ABSOLUTE);
  b.AddBlock(b.WrapperOf(layer), 0, {10, 10, 30, 20}, 0);
  const ArenaHandle inner = b.AddLayer(layer, BOX_LAYER_POSITIONED, 0, 1, 1000, WRAPPER_ABSOLUTE);
  b.AddBlock(b.WrapperOf(inner), 0, {50, 50, 10, 10}, 0);
  Rect bounds{};
  Paint_GetLayerBounds(b.ctx, layer, nullptr, &bounds);
  EXPECT_EQ(RectText(bounds), RectText({10, 10, 50, 50}));
  FocusRecord focus{};
  focus.layer = inner;
  focus.ringWidth = 3;
  Paint_GetLayerBounds(b.ctx, layer, &focus, &bounds);
  EXPECT_EQ(RectText(bounds), RectText({10, 10, 53, 53}));
}

TEST(Painter, ClipStack) {
  ViewBench b;
  b.StartWithRootLayer();
  PaintState state{};
  state.target = 7;
  int32_t empty = 0;
  const Rect inside{10, 10, 20, 20}, all{-5, -5, 500, 500}, outside{300, 300, 5, 5};
  b.ClearLog();
  EXPECT_EQ(Paint_PushClip(b.ctx, &state, 1, &all, &empty), 1);  // equal to the clip: no entry
  EXPECT_EQ(state.clipStack, nullptr);
  EXPECT_EQ(Paint_PushClip(b.ctx, &state, 2, &outside, &empty), 1);
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(state.clipStack, nullptr);
  EXPECT_EQ(Paint_PushClip(b.ctx, &state, 3, &inside, &empty), 1);
  EXPECT_EQ(empty, 0);
  ASSERT_NE(state.clipStack, nullptr);
  EXPECT_EQ(state.clipStack->box, 3u);
  Paint_PopClip(b.ctx, &state);
  EXPECT_EQ(state.clipStack, nullptr);
  EXPECT_EQ(b.log, (Lines{"clip 10,10,20,20", "clip 0,0,200,100"}));
  // An entry that cannot be had leaves the clip as it was.
  b.ClearLog();
  Mem_SetDebugFailAt(1, 1);
  const int32_t pushed = Paint_PushClip(b.ctx, &state, 3, &inside, &empty);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(pushed, 0);
  EXPECT_EQ(state.clipStack, nullptr);
  EXPECT_TRUE(b.log.empty());
}

TEST(Painter, ComputeClipRect) {
  constexpr int32_t A0 = static_cast<int32_t>(0x80000000u), A1 = 0x7fffffff;
  struct Case {
    int32_t top, right, bottom, left;
    int32_t replace;
    Rect in, out;
  } cases[] = {
      {A0, A1, A1, A0, 0, {0, 0, 40, 30}, {0, 0, 40, 30}},      // rect(auto, auto, auto, auto)
      {5, 30, 20, 10, 0, {0, 0, 40, 30}, {10, 5, 20, 15}},      // inside the box
      {5, 30, 20, 10, 1, {12, 8, 4, 4}, {10, 5, 20, 15}},       // replacing the rect's edges
      {0, 5, A1, 10, 0, {0, 0, 40, 30}, {0, 0, 0, 0}},          // right edge left of x: empty, zeroed
      {A0, 50, A1, A0, 0, {0, 0, 40, 30}, {0, 0, 40, 30}},      // a wider clip does not grow the rect
  };
  for (const Case& c : cases) {
    StyleGroup deco{};
    deco.kind = STYLE_GROUP_BLOCK_DECO;
    deco.data[SGRP_CLIP_TOP] = c.top;
    deco.data[SGRP_CLIP_TOP + 1] = c.right;
    deco.data[SGRP_CLIP_TOP + 2] = c.bottom;
    deco.data[SGRP_CLIP_TOP + 3] = c.left;
    BlockBox block{};
    block.width = 40;
    block.height = 30;
    Rect r = c.in;
    Paint_ComputeClipRect(&r, &block, &deco, c.replace);
    EXPECT_EQ(RectText(r), RectText(c.out)) << c.top << "," << c.right << "," << c.bottom << "," << c.left;
  }
}

TEST(Painter, DrawOutline) {
  struct Case {
    Rect rect;
    int32_t width, offset;
    Lines expected;
  } cases[] = {
      // A negative offset past the middle collapses the inner edge to the centre.
      {{0, 0, 10, 10}, 6, -10, {"border 4,4,2,2 1,1,1,1 #FF112233 135"}},
      {{0, 0, 10, 10}, 2, -10, {}},  // outer width -6: nothing
      {{0, 0, 10, 10}, 0, 0, {}},
      {{0, 0, 10, 10}, 1, 0, {"border -1,-1,12,12 1,1,1,1 #FF112233 135"}},
      {{5, 5, 10, 4}, 2, 3, {"border 0,0,20,14 2,2,2,2 #FF112233 135"}},
  };
  for (const Case& c : cases) {
    ViewBench b;
    Paint_DrawOutline(b.ctx, 7, &c.rect, c.width, 0xFF112233u, 135, c.offset);
    EXPECT_EQ(b.log, c.expected) << c.width << "/" << c.offset;
  }
}

TEST(Painter, BlockOutlineInTheContentWalk) {
  ViewBench b;
  b.StartWithRootLayer();
  const ArenaHandle outer = b.AddBlock(b.WrapperOf(b.ctx->rootLayer), NON_PLAIN, {10, 10, 50, 40}, 0);
  const ArenaHandle inner = b.AddBlock(outer, NON_PLAIN, {5, 5, 20, 10}, 0);
  StyleGroup copy{};
  Bfmt_CopyStyleGroup(b.ctx, 0, &copy, STYLE_GROUP_BLOCK_DECO);
  copy.data[SGRP_OUTLINE_WIDTH] = 2;
  copy.data[SGRP_OUTLINE_COLOR] = static_cast<int32_t>(RED);
  copy.data[SGRP_OUTLINE_STYLE] = 135;
  copy.data[SGRP_OUTLINE_OFFSET] = 0;
  ArenaHandle slot = 0;
  Bfmt_InternStyleGroup(b.ctx, &slot, &copy);
  Box_As<BlockBox>(b.ctx, inner)->decoGroup = slot;
  Box_As<BlockBox>(b.ctx, inner)->flags |= 0x80;
  const Rect dirty{0, 0, 200, 100};
  b.ClearLog();
  Paint_PaintLayer(b.ctx, b.ctx->rootLayer, 7, &dirty, nullptr);
  EXPECT_EQ(b.log, (Lines{"border 13,13,24,14 2,2,2,2 #FFFF0000 135"}));
}

// A scroll box clips its content and moves it by its offset; a clip entry that cannot be had leaves
// the clip as it was, painting goes on and nothing is left allocated.
TEST(Painter, ScrollBoxClipsItsContent) {
  for (const int32_t failAt : {0, 1}) {
    ViewBench b;
    b.StartWithRootLayer();
    const ArenaHandle block = b.AddBlock(b.WrapperOf(b.ctx->rootLayer), NON_PLAIN, {10, 10, 100, 60}, 0);
    const ArenaHandle scroll = Box_NewScroll(b.ctx);
    Tree_InsertBefore(&b.ctx->boxes, block, 0, scroll);
    ScrollBox* s = Box_As<ScrollBox>(b.ctx, scroll);
    s->viewX = 5;
    s->viewY = 5;
    s->viewWidth = 40;
    s->viewHeight = 30;
    s->scrollY = 20;
    b.AddBlock(scroll, NON_PLAIN, {0, 0, 80, 80}, RED);
    const ArenaHandle hidden = b.AddBlock(block, 0, {0, 0, 1, 1}, 0);
    const ArenaHandle empty = Box_NewScroll(b.ctx);
    Tree_InsertBefore(&b.ctx->boxes, hidden, 0, empty);  // a zero view: its subtree is skipped
    b.AddBlock(empty, 0, {0, 0, 9, 9}, BLUE);
    const Rect dirty{0, 0, 200, 100};
    b.ClearLog();
    Mem_SetDebugFailAt(failAt, 0);
    Paint_PaintLayer(b.ctx, b.ctx->rootLayer, 7, &dirty, nullptr);
    Mem_SetDebugFailAt(0, 0);
    // The decoration walk and the content walk each push and pop the clip.
    if (failAt == 0) {
      EXPECT_EQ(b.log, (Lines{"clip 15,15,40,30", "fill 15,15,40,30 #FFFF0000", "clip 0,0,200,100",
                              "clip 15,15,40,30", "clip 0,0,200,100"}));
    } else {
      EXPECT_EQ(b.log, (Lines{"fill 10,0,80,70 #FFFF0000", "clip 15,15,40,30", "clip 0,0,200,100"}));
    }
  }
}

TEST(Painter, ViewPaintWithoutRootFillsWhite) {
  ViewBench b;
  b.ClearLog();
  View_Paint(&b.view, 7, nullptr);
  EXPECT_EQ(b.log, (Lines{"fill 0,0,200,100 #FFFFFFFF"}));
  const Rect empty{3, 3, 0, 4};
  b.ClearLog();
  View_Paint(&b.view, 7, &empty);
  EXPECT_TRUE(b.log.empty());
}

}  // namespace

namespace {

// A block outside the dirty rectangle is skipped whole, and the blocks after it stay where they are.
TEST(Painter, SkippedBlocksDoNotMoveTheirFollowers) {
  ViewBench b;
  b.StartWithRootLayer();
  const ArenaHandle root = b.AddBlock(b.WrapperOf(b.ctx->rootLayer), 0, {0, 0, 200, 100}, 0);
  b.AddBlock(root, 0, {5, 5, 10, 10}, RED);
  b.AddBlock(root, 0, {50, 30, 20, 10}, BLUE);
  const Rect dirty{50, 30, 20, 10};
  b.ClearLog();
  Paint_PaintLayer(b.ctx, b.ctx->rootLayer, 7, &dirty, nullptr);
  EXPECT_EQ(b.Lines("fill"), (Lines{"fill 50,30,20,10 #FF0000FF"}));
}

}  // namespace
