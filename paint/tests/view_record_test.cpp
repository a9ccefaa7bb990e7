// The viewport: client size with elastic and fixed scroll bars, the bars' mutual recomputation,
// the wrap width, and starting, stepping and stopping the layout.
#include <gtest/gtest.h>

#include "foundation/heap/mem.h"
#include "paint/tests/view_bench.h"
#include "layout/view_services.h"
#include "paint/view/view_record.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ViewRecord, InitAndNotLaidOut) {
  ViewBench b;
  EXPECT_EQ(b.view.pendingScroll.x, -1);
  EXPECT_EQ(b.view.focusTarget.item, -1);
  EXPECT_EQ(b.view.background, 0xFFFFFFFFu);
  EXPECT_EQ(b.view.layout.view, &b.view);
  // Not laid out: the client width is the host's view width, whatever layoutWidth holds.
  b.view.layoutWidth = 17;
  b.viewWidth = 240;
  EXPECT_EQ(View_GetClientWidth(&b.view), 240);
  b.view.flags |= VIEW_LAYOUT_PENDING;
  b.view.revealNode = 5;
  EXPECT_EQ(View_Layout(&b.view), 1);
  EXPECT_EQ(b.view.flags & VIEW_LAYOUT_PENDING, 0u);
  EXPECT_EQ(b.view.revealNode, 0);
  EXPECT_EQ(b.Lines("refresh").size(), 1u);
  // Stopping a view that is not laid out does nothing.
  b.ClearLog();
  b.view.flags |= VIEW_V_SHOWN;
  View_StopLayout(&b.view);
  EXPECT_TRUE(b.log.empty());
  EXPECT_NE(b.view.flags & VIEW_V_SHOWN, 0u);
}

TEST(ViewRecord, TransparentTopFrame) {
  ViewBench b;
  b.settings.flags = VIEW_SETTING_TRANSPARENT_TOP;
  View_Init(&b.view, &b.settings, b.frame);
  EXPECT_EQ(b.view.background, 0u);
  View_SetBackground(&b.view, 0xFF112233u, nullptr);
  EXPECT_EQ(b.view.background, 0xFF112233u);
  View_SetBackground(&b.view, 0, nullptr);
  EXPECT_EQ(b.view.background, 0u);
}

TEST(ViewRecord, ClientSizeByPolicy) {
  struct Case {
    int32_t hKeyword, vKeyword;
    uint32_t defaults;
    int32_t layoutWidth, layoutHeight, clientWidth, clientHeight;
  } cases[] = {
      // Elastic bars: the layout size leaves their room, the client size is the whole area.
      {0, 0, 0, 190, 90, 200, 100},
      {14, 14, 0, 190, 90, 200, 100},
      // Fixed on: the bar is shown and the host's view size already excludes it.
      {126, 126, 0, 200, 100, 200, 100},
      // Fixed off by policy or by the never bits.
      {58, 58, 0, 200, 100, 200, 100},
      {0, 0, VIEW_V_NEVER | VIEW_H_NEVER, 200, 100, 200, 100},
      // Both vertical default bits: that bar is not elastic; the horizontal one still is.
      {0, 0, VIEW_V_DEFAULTS, 200, 90, 200, 100},
  };
  for (const Case& c : cases) {
    ViewBench b;
    View_SetFrameOptions(&b.view, 8, 8, c.defaults);
    ASSERT_EQ(View_StartLayout(&b.view), 1);
    View_SetOverflow(&b.view, c.hKeyword, c.vKeyword);
    EXPECT_EQ(b.view.layoutWidth, c.layoutWidth) << c.hKeyword << "/" << c.defaults;
    EXPECT_EQ(b.view.layoutHeight, c.layoutHeight) << c.hKeyword << "/" << c.defaults;
    EXPECT_EQ(View_GetClientWidth(&b.view), c.clientWidth) << c.hKeyword << "/" << c.defaults;
    EXPECT_EQ(View_GetClientHeight(&b.view), c.clientHeight) << c.hKeyword << "/" << c.defaults;
  }
}

TEST(ViewRecord, HostClientSizeSlotAndSuppressedBars) {
  ViewBench b;
  b.clientWidth = 150;
  ASSERT_EQ(View_StartLayout(&b.view), 1);
  EXPECT_EQ(b.view.hostClientWidth, 140);
  // Without the slot the view size stands in.
  b.table.getClientSize = nullptr;
  View_UpdateClientSize(&b.view);
  EXPECT_EQ(b.view.hostClientWidth, 190);
  // A child frame in scroll mode 1 has no vertical bar of its own.
  ViewBench c;
  FrameRecord* top = c.host.NewFrame();
  c.host.Window(c.window).topFrame = top;
  c.host.Frame(c.frame).flags = VIEW_FRAME_CHILD;
  c.verticalMode = 1;
  ASSERT_EQ(View_StartLayout(&c.view), 1);
  EXPECT_EQ(c.view.vBarWidth, 0);
  EXPECT_EQ(c.view.layoutWidth, 200);
  c.view.documentHeight = 500;
  c.ClearLog();
  View_UpdateVerticalBar(&c.view, 1);
  // The vertical show request is dropped and no position goes to the host; only the horizontal
  // bar, which fits, is told to hide.
  EXPECT_EQ(c.Lines("show"), Lines{"show 128,0"});
  EXPECT_EQ(c.Lines("bars"), Lines{});
}

// Showing the vertical bar narrows the width, which shows the horizontal bar, which shortens the
// height: the vertical bar is checked once more and the update stops.
TEST(ViewRecord, BarsRecomputeEachOtherAndStop) {
  ViewBench b;
  ASSERT_EQ(View_StartLayout(&b.view), 1);
  b.view.documentWidth = 195;
  b.view.documentHeight = 150;
  b.ClearLog();
  View_UpdateVerticalBar(&b.view, 1);
  EXPECT_EQ(b.log, (Lines{"show 256,1", "bars 0,150,100", "show 128,1", "bars 0,195,190", "show 256,1",
                          "bars 0,150,90"}));
  EXPECT_EQ(b.view.flags & (VIEW_V_SHOWN | VIEW_H_SHOWN), VIEW_V_SHOWN | VIEW_H_SHOWN);
  // Each setting names its bar: the heights the vertical one, the widths the horizontal one.
  EXPECT_EQ(b.barFlags, (std::vector<intptr_t>{VIEW_BAR_VERTICAL, VIEW_BAR_HORIZONTAL, VIEW_BAR_VERTICAL}));
  // Once in line, another update changes nothing more than the positions.
  b.ClearLog();
  View_UpdateHorizontalBar(&b.view, 1);
  EXPECT_EQ(b.log, (Lines{"show 128,1", "bars 0,195,190"}));
  EXPECT_EQ(View_ScrollbarsStale(&b.view), 0);
  // The document shrinks: both bars are stale and go.
  b.view.documentWidth = 50;
  b.view.documentHeight = 50;
  EXPECT_EQ(View_ScrollbarsStale(&b.view), 1);
  b.ClearLog();
  View_UpdateVerticalBar(&b.view, 1);
  EXPECT_EQ(b.log, (Lines{"show 256,0", "show 128,0", "show 256,0"}));
  EXPECT_EQ(b.view.flags & (VIEW_V_SHOWN | VIEW_H_SHOWN), 0u);
}

TEST(ViewRecord, DefaultBitsAndPolicies) {
  struct Case {
    uint32_t defaults;
    int32_t vKeyword;
    int32_t documentHeight;
    bool shownAfter;
    int32_t stale;
  } cases[] = {
      // Both bits: the bar still shows for a tall document (scrolling is what is refused) and is stale.
      {VIEW_V_DEFAULTS, 0, 500, true, 1},
      // Exactly always: stays shown for a short document and is never stale.
      {VIEW_V_ALWAYS, 0, 10, true, 0},
      // Exactly never: never shown.
      {VIEW_V_NEVER, 0, 500, false, 0},
      // Policy hidden hides a shown bar even for a tall document.
      {VIEW_V_ALWAYS, 58, 500, false, 0},
      // Policy scroll keeps it for a short one.
      {0, 126, 10, true, 0},
  };
  for (const Case& c : cases) {
    ViewBench b;
    View_SetFrameOptions(&b.view, -1, -1, c.defaults);
    ASSERT_EQ(View_StartLayout(&b.view), 1);
    View_SetOverflow(&b.view, 0, c.vKeyword);
    b.view.documentHeight = c.documentHeight;
    View_UpdateVerticalBar(&b.view, 1);
    EXPECT_EQ((b.view.flags & VIEW_V_SHOWN) != 0, c.shownAfter) << c.defaults << "/" << c.vKeyword;
    EXPECT_EQ(View_ScrollbarsStale(&b.view), c.stale) << c.defaults << "/" << c.vKeyword;
  }
}

TEST(ViewRecord, WrapWidth) {
  struct Case {
    int32_t settingsWidth, given, topWidth, margin, expected;
  } cases[] = {
      {-1, 300, 250, 8, 234},  // the top frame's width is smaller
      {0, 200, 250, 8, 184},   // the frame's own width is smaller
      {500, 100, 250, 8, 484}, // a fixed setting wins
      {-1, 10, 250, 8, 0},     // below 0 becomes 0
  };
  for (const Case& c : cases) {
    ViewBench b;
    ViewRecord top{};
    top.layoutWidth = c.topWidth;
    b.topView = &top;
    b.settings.layoutWidth = c.settingsWidth;
    b.marginX = c.margin;
    EXPECT_EQ(View_ComputeWrapWidth(&b.view, c.given), c.expected) << c.settingsWidth << "/" << c.given;
  }
}

TEST(ViewRecord, StartStepStop) {
  ViewBench b;
  View_SetFrameOptions(&b.view, 4, 6, VIEW_H_ALWAYS);
  b.view.scrollX = 30;
  ASSERT_EQ(View_StartLayout(&b.view), 1);
  EXPECT_EQ(b.view.scrollX, 0);
  EXPECT_EQ(b.view.documentWidth, b.view.hostClientWidth);
  EXPECT_NE(b.view.flags & VIEW_REPORT_SIZE, 0u);
  EXPECT_EQ(View_IsLaidOut(&b.view), 1);
  EXPECT_EQ(b.view.wrapWidth, 200 - 10 - 16);
  // A complete step with no focus history waits for the load to settle once, then marks it settled.
  // The document has been parsed to its end and has no boxes: the layout step is complete.
  b.focusHistory = 0;
  b.view.layout.flags |= LAYOUT_PARSED;
  EXPECT_EQ(View_Layout(&b.view), 1);
  EXPECT_NE(b.view.flags & VIEW_LOAD_SETTLED, 0u);
  b.view.scrollY = 40;
  b.view.flags |= VIEW_V_SHOWN;
  b.ClearLog();
  View_StopLayout(&b.view);
  EXPECT_EQ(b.log, (Lines{"show 384,0"}));
  EXPECT_EQ(b.view.flags, VIEW_H_ALWAYS);
  EXPECT_EQ(b.view.scrollY, 40);  // the scroll position survives a stop
  EXPECT_EQ(b.view.documentWidth, 0);
  int32_t mw = 0, mh = 0;
  uint32_t bits = 0;
  View_GetFrameOptions(&b.view, &mw, &mh, &bits);
  EXPECT_EQ(mw, 4);
  EXPECT_EQ(mh, 6);
  EXPECT_EQ(bits, VIEW_H_ALWAYS);
}

// Every allocation of a layout start failing in turn: the view stays not laid out with nothing
// kept, or starts whole; a stop afterwards frees everything (the leak checker watches).
TEST(ViewRecord, StartFailsWithoutMemory) {
  int32_t calls = 0;
  {
    ViewBench b;
    Mem_SetDebugFailAt(0, 0);
    ASSERT_EQ(View_StartLayout(&b.view), 1);
    calls = Mem_GetDebugAllocCalls();
  }
  ASSERT_GT(calls, 0);
  for (int32_t n = 1; n <= calls; ++n) {
    ViewBench b;
    b.view.paintRect = {1, 2, 3, 4};
    Mem_SetDebugFailAt(n, 0);
    const int32_t started = View_StartLayout(&b.view);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(View_IsLaidOut(&b.view), started) << n;
    if (!started) {
      EXPECT_EQ(View_Layout(&b.view), 1) << n;
      EXPECT_EQ(b.view.paintRect.width, 3) << n;  // a failed start leaves the painter's rects alone
    }
    View_StopLayout(&b.view);
  }
}

TEST(ViewRecord, DispatchRaisesTheDepthAroundInput) {
  ViewBench b;
  View_DispatchFrameInput(&b.view, nullptr);
  EXPECT_EQ(b.log, (Lines{"depth 1", "depth -1"}));
}

// The layout driver reads and writes the view itself: scroll position, document and client sizes,
// its two flags, and it brings the bars in line and repaints after a step that moved the view.
TEST(ViewRecord, LayoutDriverWorksOnTheView) {
  ViewBench b;
  b.StartWithRootLayer();
  ASSERT_NE(b.ctx->rootLayer, 0u);
  b.view.flags |= VIEW_H_ALWAYS;  // not a driver flag: writes keep it
  b.view.scrollX = 5;
  b.view.documentWidth = 400;
  LayoutViewState state;
  Box_ReadViewState(b.ctx, &state);
  EXPECT_EQ(state.scrollX, 5);
  EXPECT_EQ(state.documentWidth, 400);
  EXPECT_EQ(state.clientWidth, View_GetClientWidth(&b.view));
  EXPECT_EQ(state.clientHeight, View_GetClientHeight(&b.view));
  EXPECT_EQ(state.layoutWidth, b.view.layoutWidth);
  EXPECT_EQ(state.flags, static_cast<uint32_t>(LAYOUT_VIEW_SIZE_CHANGED));  // set by the start
  state.documentWidth = 150;
  state.documentHeight = 600;
  state.flags = LAYOUT_VIEW_RELAYOUT;
  Box_WriteViewState(b.ctx, &state);
  EXPECT_EQ(b.view.documentHeight, 600);
  EXPECT_EQ(b.view.flags & (VIEW_REPORT_SIZE | VIEW_LAYOUT_PENDING), VIEW_LAYOUT_PENDING);
  EXPECT_NE(b.view.flags & VIEW_H_ALWAYS, 0u);
  EXPECT_NE(b.view.flags & VIEW_LAID_OUT, 0u);
  EXPECT_EQ(b.ctx->detachedView.documentHeight, 0);

  // A step with nothing to lay out clamps a scroll position past the document's end and then
  // updates the bars (the document is taller than the view) and repaints.
  b.ctx->flags |= LAYOUT_PARSED | LAYOUT_COMPLETE;
  b.view.scrollX = 0;
  b.view.scrollY = 1000;
  b.ClearLog();
  EXPECT_EQ(Box_RunLayout(b.ctx) & 1, 1);
  EXPECT_EQ(b.view.scrollY, 600 - View_GetClientHeight(&b.view));
  EXPECT_NE(b.view.flags & VIEW_V_SHOWN, 0u);
  EXPECT_FALSE(b.Lines("show 256,1").empty());
  EXPECT_FALSE(b.Lines("bars").empty());
  EXPECT_FALSE(b.Lines("begin").empty());  // the repaint
  // In line now: the next step does nothing.
  b.ClearLog();
  EXPECT_EQ(Box_RunLayout(b.ctx), 1);
  EXPECT_TRUE(b.log.empty());

  // A held window and a frame without a load leave the view alone.
  for (const auto& [hold, noLoad] : {std::pair{LAYOUT_WINDOW_HOLD, 0}, std::pair{0u, 1}}) {
    b.layoutWindowFlags = hold;
    b.noLoad = noLoad;
    b.view.scrollY = 1000;
    EXPECT_EQ(Box_RunLayout(b.ctx), 1);
    EXPECT_EQ(b.view.scrollY, 1000);
  }
}

// A context that no view owns keeps its state in the context, calls installed or not.
TEST(ViewRecord, DriverStateOfAContextWithoutAView) {
  ViewBench b;  // installs the view's calls
  LayoutContext context{};
  Box_InitLayoutContext(&context, &b.config, nullptr);
  ASSERT_EQ(context.view, nullptr);
  LayoutViewState state{};
  state.scrollY = 7;
  state.documentHeight = 70;
  Box_WriteViewState(&context, &state);
  EXPECT_EQ(context.detachedView.scrollY, 7);
  LayoutViewState back;
  Box_ReadViewState(&context, &back);
  EXPECT_EQ(back.documentHeight, 70);
  EXPECT_EQ(b.view.scrollY, 0);
}

}  // namespace
