// Element geometry over hand-built box trees.
#include "paint/input/element_geometry.h"

#include <gtest/gtest.h>

#include "foundation/heap/mem.h"
#include "layout/box_links.h"
#include "layout/box_extents.h"
#include "layout/box_tree.h"
#include "layout/style_group.h"
#include "paint/input/hit_targets.h"
#include "paint/painter/item_paint.h"
#include "paint/painter/painter.h"
#include "paint/tests/view_bench.h"

namespace {

bool Same(const Rect& r, int32_t x, int32_t y, int32_t w, int32_t h) {
  return r.x == x && r.y == y && r.width == w && r.height == h;
}

// A root block (0, 0, 200, 100) under the root layer, a line container in it at (10, 20).
class Geometry : public ::testing::Test {
 protected:
  void SetUp() override {
    b.StartWithRootLayer();
    root = b.AddBlock(b.WrapperOf(b.ctx->rootLayer), 0, {0, 0, 200, 100}, 0);
    container = b.AddLineContainer(root, 10, 20, 180, 60);
    element = Box_NewElementNode(b.ctx, 0, 0);
    Tree_InsertBefore(&b.ctx->boxes, b.ctx->boxes.root, 0, element);
  }
  // A text node child of the element whose holder (in the line container) has runs.
  ArenaHandle Text() {
    const ArenaHandle flow = b.AddFlow(container, 0, nullptr, nullptr);
    const ArenaHandle holder = b.AddHolder(flow);
    const ArenaHandle text = Box_NewTextNode(b.ctx);
    Tree_InsertBefore(&b.ctx->boxes, element, 0, text);
    Box_As<TextNodeBox>(b.ctx, text)->holder = holder;
    return holder;
  }
  ViewBench b;
  ArenaHandle root = 0, container = 0, element = 0;
};

TEST_F(Geometry, TextRunsOfAnElement) {
  const ArenaHandle holder = Text();
  b.AddRun(holder, 0, 5, {0, 0, 30, 12});
  b.AddRun(holder, 6, 5, {0, 12, 40, 12});
  Rect r{};
  int32_t firstX = 0, bottom = 0, fixed = 1;
  ASSERT_EQ(Inp_GetNodeGeometry(b.ctx, element, &r, &firstX, &bottom, &fixed, 0), 1);
  EXPECT_TRUE(Same(r, 10, 20, 40, 24));
  EXPECT_EQ(firstX, 10);
  EXPECT_EQ(bottom, 32);  // the first line's top plus its height
  EXPECT_EQ(fixed, 0);
  // A run not laid out yet: -2, and no geometry for now.
  b.AddRun(holder, 12, 3, {0, BOX_UNPLACED, 10, 12});
  GeometryResult result;
  Inp_InitHitResult(&result, 0);
  EXPECT_EQ(Inp_AddSubtreeGeometry(b.ctx, element, 0, &result), -2);
  EXPECT_EQ(Inp_GetNodeGeometry(b.ctx, element, &r, &firstX, &bottom, nullptr, 0), 0);
  EXPECT_TRUE(Gfx_RectIsEmpty(&r));
  EXPECT_EQ(firstX, GEOM_NO_FIRST_X);
}

// The rectangle list is the only allocation: when it cannot grow the answer is -6 and the list
// keeps what it had.
TEST_F(Geometry, AListThatCannotGrow) {
  const ArenaHandle holder = Text();
  b.AddRun(holder, 0, 5, {0, 0, 30, 12});
  GeometryRectList list{};
  GeometryResult result;
  Inp_InitHitResult(&result, 0);
  result.list = &list;
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(Inp_AddTextGeometry(b.ctx, holder, &result, 0), -6);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.rects, nullptr);
  Inp_InitHitResult(&result, 0);
  result.list = &list;
  EXPECT_EQ(Inp_AddTextGeometry(b.ctx, holder, &result, 0), 0);
  ASSERT_EQ(list.count, 1);
  EXPECT_TRUE(Same(list.rects[0], 10, 20, 30, 12));
  Inp_FreeRectList(&list);
}

TEST_F(Geometry, AnEmptyBlockGivesNothing) {
  const ArenaHandle child = Box_NewElementNode(b.ctx, 0, 0);
  Tree_InsertBefore(&b.ctx->boxes, element, 0, child);
  Box_As<ElementNodeBox>(b.ctx, child)->principalBox = b.AddBlock(root, 0, {5, 5, 0, 0}, 0);
  Rect r{1, 1, 1, 1};
  int32_t bottom = 0;
  EXPECT_EQ(Inp_GetNodeGeometry(b.ctx, element, &r, nullptr, &bottom, nullptr, 0), 1);
  EXPECT_TRUE(Gfx_RectIsEmpty(&r));
  EXPECT_EQ(bottom, GEOM_NO_LINE_BOTTOM);
}

// An inline box broken over two lines: the union of both line parts; the list holds them only when
// asked for inline pieces.
TEST_F(Geometry, AnInlineBoxOverTwoLines) {
  const ArenaHandle flow = b.AddFlow(container, 0, nullptr, nullptr);
  const ArenaHandle start = Box_NewInlineStart(b.ctx, flow);
  Tree_InsertBefore(&b.ctx->boxes, flow, 0, start);
  const ArenaHandle end = Box_NewInlineEnd(b.ctx, flow);
  Tree_InsertBefore(&b.ctx->boxes, flow, 0, end);
  InlineMarkBox* s = Box_As<InlineMarkBox>(b.ctx, start);
  s->x = 100, s->y = 0, s->width = 10, s->height = 12, s->endX = 180, s->word6 = static_cast<int32_t>(end);
  InlineMarkBox* e = Box_As<InlineMarkBox>(b.ctx, end);
  e->x = 30, e->y = 12, e->width = 5, e->height = 12, e->word6 = 0;
  for (uint32_t request : {0u, static_cast<uint32_t>(GEOM_INLINE_PIECES)}) {
    GeometryRectList list{};
    GeometryResult result;
    Inp_InitHitResult(&result, request);
    result.list = &list;
    EXPECT_EQ(Inp_AddBoxGeometry(b.ctx, start, &result, 0), 0);
    EXPECT_TRUE(Same(result.rect, 10, 20, 180, 24)) << request;
    EXPECT_EQ(list.count, request != 0 ? 2 : 0);
    if (list.count == 2) {
      EXPECT_TRUE(Same(list.rects[0], 10, 32, 35, 12));   // the later line's part first
      EXPECT_TRUE(Same(list.rects[1], 110, 20, 80, 12));
    }
    Inp_FreeRectList(&list);
  }
  // Not laid out: -2.
  Box_As<InlineMarkBox>(b.ctx, end)->y = BOX_UNPLACED;
  GeometryResult result;
  Inp_InitHitResult(&result, 0);
  EXPECT_EQ(Inp_AddBoxGeometry(b.ctx, start, &result, 0), -2);
}

TEST_F(Geometry, ABoxInAFixedLayerReportsIt) {
  const ArenaHandle layer = b.AddLayer(b.ctx->rootLayer, BOX_LAYER_POSITIONED, 0, 1, 1000, WRAPPER_FIXED);
  const ArenaHandle block = b.AddBlock(b.WrapperOf(layer), 0, {4, 4, 20, 20}, 0);
  GeometryResult result;
  Inp_InitHitResult(&result, 0);
  EXPECT_EQ(Inp_AddBoxGeometry(b.ctx, block, &result, 0), 0);
  EXPECT_NE(result.flags & GEOM_FIXED, 0u);
  GeometryResult plain;
  Inp_InitHitResult(&plain, 0);
  Inp_AddBoxGeometry(b.ctx, root, &plain, 0);
  EXPECT_EQ(plain.flags & GEOM_FIXED, 0u);
}

// A 10 by 10 image is too small for a focus outline of 6 (twice the width exceeds it), not for 5.
TEST_F(Geometry, ASmallImageForItsOutline) {
  const ArenaHandle flow = b.AddFlow(container, 0, nullptr, nullptr);
  const ArenaHandle image = Box_NewImage(b.ctx, flow, 0);
  Tree_InsertBefore(&b.ctx->boxes, flow, 0, image);
  ReplacedBox* r = Box_As<ReplacedBox>(b.ctx, image);
  r->x = 2, r->y = 3, r->width = 10, r->height = 10;
  r->contentX = 0, r->contentY = 0, r->contentWidth = 10, r->contentHeight = 10;
  for (int32_t width : {6, 5}) {
    b.focusOutlines.imageWidth = width;
    GeometryResult result;
    Inp_InitHitResult(&result, 0);
    EXPECT_EQ(Inp_AddBoxGeometry(b.ctx, image, &result, 0), 0);
    EXPECT_EQ((result.flags & GEOM_IMAGE_TOO_SMALL) != 0, width == 6);
    EXPECT_NE(result.flags & GEOM_IMAGE, 0u);
    EXPECT_TRUE(Same(result.rect, 12, 23, 10, 10));
  }
  Rect single{};
  EXPECT_EQ(Inp_GetSingleBoxRect(b.ctx, image, &single), 1);
  r = Box_As<ReplacedBox>(b.ctx, image);
  r->y = BOX_UNPLACED;
  EXPECT_EQ(Inp_GetSingleBoxRect(b.ctx, image, &single), 0);
}

// The image loader's bounds: a block with its overflow allowance stands for its subtree; text runs
// count as they are.
TEST_F(Geometry, SubtreeBoundsForTheImageLoader) {
  const ArenaHandle child = Box_NewElementNode(b.ctx, 0, 0);
  Tree_InsertBefore(&b.ctx->boxes, element, 0, child);
  const ArenaHandle block = b.AddBlock(root, 0, {100, 60, 20, 10}, 0);
  Box_As<ElementNodeBox>(b.ctx, child)->principalBox = block;
  const ArenaHandle outsets = Box_NewOutsetRecord(b.ctx);
  OutsetRecord* o = Box_As<OutsetRecord>(b.ctx, outsets);
  o->left = 5, o->right = 0, o->top = 0, o->bottom = 4;
  Box_As<BlockBox>(b.ctx, block)->outsets = outsets;
  b.AddRun(Text(), 0, 5, {0, 0, 30, 12});
  Rect r{};
  Inp_GetSubtreeBounds(b.ctx, element, &r);
  EXPECT_TRUE(Same(r, 10, 20, 110, 54)) << r.x << "," << r.y << "," << r.width << "," << r.height;
}

// A scroll box's element is bound to its inner block; its bounds are those of the block around the
// scroll box (its border box), not of the inner block that holds the content.
TEST_F(Geometry, SubtreeBoundsOfAScrollingElementAreItsOuterBlock) {
  const ArenaHandle child = Box_NewElementNode(b.ctx, 0, 0);
  Tree_InsertBefore(&b.ctx->boxes, element, 0, child);
  const ArenaHandle outer = b.AddBlock(root, 0, {100, 60, 40, 30}, 0);
  const ArenaHandle scroll = Box_NewScroll(b.ctx);
  Tree_InsertBefore(&b.ctx->boxes, outer, 0, scroll);
  const ArenaHandle wrapper = Box_NewWrapper(b.ctx, 0, 1, WRAPPER_SCROLL);
  Tree_InsertBefore(&b.ctx->boxes, scroll, 0, wrapper);
  const ArenaHandle inner = b.AddBlock(wrapper, 0, {0, 0, 300, 200}, 0);
  ElementNodeBox* e = Box_As<ElementNodeBox>(b.ctx, child);
  e->principalBox = inner;
  e->formatKind = 45;
  Rect r{};
  Inp_GetSubtreeBounds(b.ctx, element, &r);
  EXPECT_TRUE(Same(r, 100, 60, 40, 30)) << r.x << "," << r.y << "," << r.width << "," << r.height;
  EXPECT_EQ(Inp_GetGeometryBox(b.ctx, child), outer);
}

// The visible part of an image: its content box cut by the rectangle; nothing when it is hidden.
TEST_F(Geometry, VisibleRectOfAnImage) {
  StyleGroup deco = b.DefaultGroup(STYLE_GROUP_INLINE_DECO);
  deco.data[SGRP_INLINE_VISIBILITY] = PAINT_VISIBLE;
  const ArenaHandle flow = b.AddFlow(container, 0, nullptr, &deco);
  const ArenaHandle image = Box_NewImage(b.ctx, flow, 0);
  Tree_InsertBefore(&b.ctx->boxes, flow, 0, image);
  ReplacedBox* r = Box_As<ReplacedBox>(b.ctx, image);
  r->x = 0, r->y = 0, r->width = 24, r->height = 24;
  r->contentX = 2, r->contentY = 2, r->contentWidth = 20, r->contentHeight = 20;
  Rect area{0, 0, 20, 30};
  EXPECT_EQ(Inp_GetBoxVisibleRect(b.ctx, image, &area), 1);
  EXPECT_TRUE(Same(area, 12, 22, 8, 8));
  deco.data[SGRP_INLINE_VISIBILITY] = 58;
  const ArenaHandle hidden = b.Intern(deco);
  Box_As<FlowBox>(b.ctx, flow)->inlineDecoGroup = hidden;
  Rect again{0, 0, 200, 100};
  EXPECT_EQ(Inp_GetBoxVisibleRect(b.ctx, image, &again), 0);
}

// An outline clipped on the left keeps the part from w left of the clip's edge; a rectangle inside
// the clip stays whole.
TEST(OutlineClamp, KeepsTheOutlineWholeAtTheClipsEdge) {
  struct Case {
    Rect rect, clip;
    int32_t w;
    Rect out;
  };
  const Case cases[] = {
      {{0, 0, 100, 20}, {30, -10, 200, 50}, 2, {28, 0, 72, 20}},
      {{40, 0, 50, 20}, {30, -10, 200, 50}, 2, {40, 0, 50, 20}},
      {{0, 0, 100, 100}, {20, 30, 10, 10}, 3, {17, 27, 16, 16}},
  };
  for (const Case& c : cases) {
    Rect out{};
    Inp_ClampOutlineRect(nullptr, &c.rect, c.w, &c.clip, &out);
    EXPECT_TRUE(Same(out, c.out.x, c.out.y, c.out.width, c.out.height))
        << out.x << "," << out.y << "," << out.width << "," << out.height;
  }
}

// The focus box never goes negative, however large the shrink.
TEST(FocusBox, NeverNegative) {
  struct Case {
    Rect in;
    int32_t shrink;
    Rect out;
  };
  const Case cases[] = {{{0, 0, 10, 6}, 2, {2, 2, 6, 2}}, {{0, 0, 10, 6}, 100, {5, 3, 0, 0}}, {{0, 0, 7, 7}, 0, {0, 0, 7, 7}}};
  for (const Case& c : cases) {
    Rect r = c.in;
    Inp_GetFocusBoxRect(nullptr, 0, c.shrink, &r);
    EXPECT_TRUE(Same(r, c.out.x, c.out.y, c.out.width, c.out.height)) << r.x << "," << r.y << "," << r.width << "," << r.height;
  }
}

}  // namespace
