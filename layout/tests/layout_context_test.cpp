// The layout configuration's defaults, the context's set-up and teardown, and the display and
// visibility adjustments.
#include <gtest/gtest.h>

#include "layout/tests/box_fixture.h"

namespace {

using box_tree_context = BoxTreeTest;

// The fixture's config_ is read before the test changes it, so these are the values a
// configuration starts with.
TEST_F(box_tree_context, ConfigDefaults) {
  EXPECT_EQ(config_.windowManager, nullptr);
  EXPECT_EQ(config_.spacing->lineCap, 6);
  EXPECT_EQ(config_.spacing->marker[2][0], 5);
  EXPECT_EQ(config_.adjustDisplay, &Box_AdjustDisplay);
  EXPECT_EQ(config_.adjustVisibility, &Box_AdjustVisibility);
  EXPECT_EQ(config_.foregroundSlice, 100);
  EXPECT_EQ(config_.backgroundSlice, 100);
  EXPECT_EQ(config_.squeezeThreshold, 70);
  EXPECT_EQ(config_.textPoolTabWidth, 1);
  // Intrinsic sizes: canvas, embedded frame, plug-in.
  EXPECT_EQ(config_.canvasWidth * 1000 + config_.canvasHeight, 300150);
  // Each pair is packed as width * 1000 + height so that one comparison covers both: 300 by 150
  // gives 300150, and 192 by 192 gives 192192.
  EXPECT_EQ(config_.frameWidth * 1000 + config_.frameHeight, 300150);
  EXPECT_EQ(config_.pluginWidth * 1000 + config_.pluginHeight, 192192);
  for (const StyleGroup* group : config_.defaultGroups) EXPECT_NE(group, nullptr);
}

TEST_F(box_tree_context, InitLayoutLeavesOneRootBox) {
  EXPECT_EQ(Box_GetKind(&ctx_, ctx_.boxes.root), BOX_ROOT);
  EXPECT_EQ(Box_DumpAll(&ctx_), "root\n--\n");
  EXPECT_EQ(ctx_.rootElement, 0u);
  EXPECT_EQ(ctx_.rootLayer, 0u);
  EXPECT_EQ(ctx_.flags, 0u);
  EXPECT_EQ(ctx_.state[2], -2);
  // The largest int32_t, so any smaller position compares above it on the page.
  EXPECT_EQ(ctx_.live.dirtyTop, INT32_MAX);
}

// Fields are given non-zero values first, so that the zeros afterwards show real clearing. The
// value 5 is only a marker, not the handle of a live box.
TEST_F(box_tree_context, FreeThenInitLeavesNoTrace) {
  ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  ctx_.hoverNode = ctx_.rootElement;
  ctx_.pendingLayers = 3;
  ctx_.live.main.node = 5;
  Box_FreeLayout(&ctx_);
  // One sum checks four handles: one left set would make it non-zero.
  EXPECT_EQ(ctx_.rootLayer + ctx_.rootElement + ctx_.hoverNode + ctx_.live.main.node, 0u);
  EXPECT_EQ(ctx_.state[2], -2);
  // Set between the free and the next set-up because the option is only picked up there. The exact
  // comparison of flags below also shows that no other flag survived.
  config_.options |= LAYOUT_OPTION_NO_WRAPPER_REUSE;  // bit 31 is copied at set-up
  ASSERT_EQ(Box_InitLayout(&ctx_), 1);
  EXPECT_EQ(Box_DumpAll(&ctx_), "root\n--\n");
  EXPECT_EQ(ctx_.flags, LAYOUT_NO_WRAPPER_REUSE);
  EXPECT_EQ(ctx_.pendingLayers, 0);
  // The style table was made again: it takes a record and starts from none.
  EXPECT_EQ(ctx_.styleGroups.records, 0);
  EXPECT_NE(Fake_NewGroup(&ctx_, STYLE_GROUP_BOX, {{SGRP_HEIGHT, 7}}), 0u);
  EXPECT_EQ(ctx_.styleGroups.records, 1);
}

// The fixture has already set the context up, so it is freed before the rounds begin. Each round
// then makes a different allocation the failing one.
TEST_F(box_tree_context, InitLayoutUndoesEveryStepOnFailure) {
  Box_FreeLayout(&ctx_);
  for (int32_t n = 1; n <= 6; ++n) {
    Mem_SetDebugFailAt(n, 1);
    const int32_t ok = Box_InitLayout(&ctx_);
    // Failing is switched off before anything else runs, so that the checks and the free are not
    // hit by it.
    Mem_SetDebugFailAt(0, 0);
    // Either outcome is accepted, since set-up may succeed when it makes fewer than n allocations.
    // What must hold is that treeReady agrees with the result.
    EXPECT_EQ(ok, ctx_.treeReady);
    // Only a successful set-up is freed here; a failed one has to have undone its own steps.
    if (ok) Box_FreeLayout(&ctx_);
  }
  const char* reason = nullptr;
  EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
  ASSERT_EQ(Box_InitLayout(&ctx_), 1);
}

// Both flags are set before one is cleared, which shows that clearing mode 1 leaves mode 2 alone.
TEST_F(box_tree_context, TreeModesMirrorTheirFlags) {
  Box_SetTreeMode1(&ctx_, 1);
  Box_SetTreeMode2(&ctx_, 1);
  EXPECT_EQ(ctx_.flags, LAYOUT_TREE_MODE1 | LAYOUT_TREE_MODE2);
  Box_SetTreeMode1(&ctx_, 0);
  EXPECT_EQ(ctx_.flags, LAYOUT_TREE_MODE2);
}

// Keyword codes.
enum : int32_t {
  // The properties share one numbering: NONE serves display and float alike, and VISIBLE serves
  // overflow and visibility.
  ABSOLUTE = 9, BLOCK = 17, FIXED = 51, HIDDEN = 58, INLINE = 63, INLINE_BLOCK = 64, INLINE_TABLE = 65,
  LEFT = 75, LIST_ITEM = 77, NONE = 98, RELATIVE = 114, SCROLL = 126, STATIC = 137, TABLE = 141,
  TABLE_CELL = 143, TABLE_COLUMN = 144, VISIBLE = 163, MARQUEE = 171,
};

TEST(box_tree_adjust_display, Cases) {
  // Outside references: CSS 2.1 section 9.7 (display, position and float) for the float and
  // positioning rows. Rules of this engine's own: replaced elements, no float for absolute boxes,
  // static cells, overflow only on blocks.
  struct Case {
    const char* name;
    // The overflow value is given to both axes, and wantOverflow is expected of both.
    int32_t display, position, floating, overflow, replaced;
    int32_t wantDisplay, wantPosition, wantFloat, wantOverflow;
  };
  const Case cases[] = {
      {"replaced table-column is none", TABLE_COLUMN, STATIC, NONE, VISIBLE, 1, NONE, STATIC, NONE, VISIBLE},
      {"table-column stays", TABLE_COLUMN, STATIC, NONE, VISIBLE, 0, TABLE_COLUMN, STATIC, NONE, VISIBLE},
      {"absolute inline-table is table (9.7)", INLINE_TABLE, ABSOLUTE, NONE, VISIBLE, 0, TABLE, ABSOLUTE, NONE, VISIBLE},
      {"absolute inline is block, no float", INLINE, ABSOLUTE, LEFT, VISIBLE, 0, BLOCK, ABSOLUTE, NONE, VISIBLE},
      {"fixed list-item stays", LIST_ITEM, FIXED, NONE, VISIBLE, 0, LIST_ITEM, FIXED, NONE, VISIBLE},
      {"floated inline is block (9.7)", INLINE, STATIC, LEFT, VISIBLE, 0, BLOCK, STATIC, LEFT, VISIBLE},
      {"relative cell is static", TABLE_CELL, RELATIVE, NONE, VISIBLE, 0, TABLE_CELL, STATIC, NONE, VISIBLE},
      {"relative block stays", BLOCK, RELATIVE, NONE, VISIBLE, 0, BLOCK, RELATIVE, NONE, VISIBLE},
      {"table with scroll is visible", TABLE, STATIC, NONE, SCROLL, 0, TABLE, STATIC, NONE, VISIBLE},
      {"block keeps scroll", BLOCK, STATIC, NONE, SCROLL, 0, BLOCK, STATIC, NONE, SCROLL},
      {"replaced block is visible", BLOCK, STATIC, NONE, SCROLL, 1, BLOCK, STATIC, NONE, VISIBLE},
      {"replaced inline-block is inline", INLINE_BLOCK, STATIC, NONE, VISIBLE, 1, INLINE, STATIC, NONE, VISIBLE},
      {"marquee is a hidden block", MARQUEE, STATIC, NONE, VISIBLE, 0, BLOCK, STATIC, NONE, HIDDEN},
      {"none changes nothing else", NONE, ABSOLUTE, LEFT, SCROLL, 0, NONE, ABSOLUTE, LEFT, SCROLL},
  };
  for (const Case& c : cases) {
    // The adjustment writes through its pointers, so each case works on copies. An absolute inline
    // floated left goes in as 63, 9, 75 and comes out as 17, 9, 98.
    int32_t display = c.display, position = c.position, floating = c.floating;
    int32_t overflowX = c.overflow, overflowY = c.overflow, overflowStyle = 0;
    // The context is null, so these rows depend on the values passed and not on a frame's layout
    // mode.
    Box_AdjustDisplay(nullptr, &display, &position, &floating, &overflowX, &overflowY, &overflowStyle, c.replaced);
    EXPECT_EQ(display, c.wantDisplay) << c.name;
    EXPECT_EQ(position, c.wantPosition) << c.name;
    EXPECT_EQ(floating, c.wantFloat) << c.name;
    EXPECT_EQ(overflowX, c.wantOverflow) << c.name;
    EXPECT_EQ(overflowY, c.wantOverflow) << c.name;
  }
}

// A frame whose layout mode and document handler the test sets.
LayoutFrameFacts g_facts;
// The facts are copied from the global at each call, so a test can change them between two
// adjustments.
void Describe(FrameRecord*, LayoutFrameFacts* out) { *out = g_facts; }
// Only describe is supplied, so a test using this table must keep to paths that need no other
// callback.
const LayoutFrameOps kOps = {.describe = Describe, .ensureBlink = nullptr, .scaleByZoom = nullptr, .marqueeRecord = nullptr, .marqueeItem = nullptr, .addFixedLayer = nullptr};

TEST_F(box_tree_context, FrameModesForceStaticAndVisible) {
  Box_SetFrameOps(&kOps);
  // Describe ignores its frame argument, so any non-null address will do; this one must not be
  // read as a FrameRecord.
  ctx_.frame = reinterpret_cast<FrameRecord*>(&g_facts);
  g_facts = {};
  g_facts.layoutMode = FRAME_LAYOUT_STATIC_POSITION | FRAME_LAYOUT_ALL_VISIBLE;
  g_facts.plainHandler = 1;
  int32_t display = BLOCK, position = ABSOLUTE, floating = NONE, ox = VISIBLE, oy = VISIBLE, os = 0;
  Box_AdjustDisplay(&ctx_, &display, &position, &floating, &ox, &oy, &os, 0);
  EXPECT_EQ(position, STATIC);
  const ArenaHandle node = Node();
  EXPECT_EQ(Box_AdjustVisibility(&ctx_, node, nullptr), VISIBLE);
  // The mode bits stay set and only the handler changes, so the position surviving below shows
  // that the mode alone does not force static.
  g_facts.plainHandler = 0;
  // The first call overwrote position with STATIC, so it has to be set again.
  position = ABSOLUTE;
  Box_AdjustDisplay(&ctx_, &display, &position, &floating, &ox, &oy, &os, 0);
  EXPECT_EQ(position, ABSOLUTE);
  Box_SetFrameOps(nullptr);
  ctx_.frame = nullptr;
}

}  // namespace
