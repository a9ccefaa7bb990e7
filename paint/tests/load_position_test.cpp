// Load-time positioning over the view bench: pending scrolls that wait for the document, script
// requests, the saved state, returning to a focus target and an unresolved fragment.
#include <gtest/gtest.h>

#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "net/load_records.h"
#include "paint/tests/view_bench.h"
#include "paint/view/load_position.h"

namespace {

// A laid-out view (client 200 x 100, layout height 90) over a 1000 x 400 document.
void Ready(ViewBench& b) {
  b.StartWithRootLayer();
  b.view.documentWidth = 1000;
  b.view.documentHeight = 400;
  b.ClearLog();
}

TEST(LoadPosition, PendingScrollWaitsForTheDocument) {
  ViewBench b;
  Ready(b);
  const int32_t client = View_GetClientHeight(&b.view);
  // y 500 in a document 300 pixels taller than the client area waits.
  b.view.documentHeight = client + 300;
  EXPECT_EQ(View_RequestScroll(&b.view, 0, 500, 1, 0), 0);
  EXPECT_NE(b.view.flags & VIEW_SCROLL_ARMED, 0u);
  EXPECT_EQ(b.view.scrollY, 0);
  int32_t x = -1, y = -1;
  intptr_t node = 0;
  EXPECT_EQ(View_GetScrollState(&b.view, &x, &y, &node), 1);
  EXPECT_EQ(y, 500);
  EXPECT_EQ(View_CheckLoadSettled(&b.view), 1);  // no current address: nothing to wait for
  // 499 pixels beyond still waits, 500 reaches it and disarms.
  b.view.documentHeight = client + 499;
  EXPECT_EQ(View_RunPendingScroll(&b.view, 0), 0);
  b.view.documentHeight = client + 500;
  EXPECT_EQ(View_RunPendingScroll(&b.view, 0), 1);
  EXPECT_EQ(b.view.scrollY, 500);
  EXPECT_EQ(b.view.flags & VIEW_SCROLL_ARMED, 0u);
  EXPECT_EQ(b.view.pendingScroll.y, -1);
  EXPECT_EQ(b.view.focusTarget.item, -1);
  EXPECT_EQ(b.Lines("reveal-focused").size(), 1u);  // the focused item is brought into view
  EXPECT_EQ(View_GetScrollState(&b.view, &x, &y, &node), 0);
  EXPECT_EQ(y, 500);

  // A position deeper than the document is reached, clamped, once the layout is complete.
  b.view.documentHeight = client + 800;
  View_SetPendingScroll(&b.view, 0, 5000, -1);
  View_ArmPendingScroll(&b.view);
  EXPECT_EQ(View_RunPendingScroll(&b.view, 0), 0);
  b.view.layout.flags |= LAYOUT_COMPLETE;
  EXPECT_EQ(View_RunPendingScroll(&b.view, 0), 1);
  EXPECT_EQ(b.view.scrollY, b.view.documentHeight - client);
  // Nothing saved and no fragment: nothing is armed.
  View_ArmPendingScroll(&b.view);
  EXPECT_EQ(b.view.flags & VIEW_SCROLL_ARMED, 0u);
}

TEST(LoadPosition, RelativeRequestClampsAtZero) {
  ViewBench b;
  Ready(b);
  b.view.scrollX = b.view.scrollY = 10;
  EXPECT_EQ(View_RequestScroll(&b.view, -20, -20, 0, 1), 1);
  EXPECT_EQ(b.view.scrollX, 0);
  EXPECT_EQ(b.view.scrollY, 0);
  EXPECT_EQ(b.view.flags & VIEW_SCROLL_ARMED, 0u);
  // A relative request past the 32-bit range stays in it, and waits for the document.
  EXPECT_EQ(View_RequestScroll(&b.view, 0, INT32_MAX, 0, 0), 0);
  EXPECT_EQ(b.view.pendingScroll.y, INT32_MAX);
  b.view.scrollY = 5;
  b.view.layout.flags |= LAYOUT_COMPLETE;
  EXPECT_EQ(View_RequestScroll(&b.view, 0, INT32_MAX, 0, 0), 1);
  EXPECT_EQ(b.view.scrollY, 400 - View_GetClientHeight(&b.view));
}

// Without a current address the fragment cannot be resolved: it stays armed for a later pass.
TEST(LoadPosition, UnresolvedFragmentStaysArmed) {
  ViewBench b;
  Ready(b);
  b.view.layout.flags |= LAYOUT_COMPLETE;
  b.view.scrollY = 50;
  EXPECT_EQ(View_ScrollToFragment(&b.view, 1), 0);
  EXPECT_NE(b.view.flags & VIEW_SCROLL_ARMED, 0u);
  EXPECT_EQ(b.view.scrollY, 50);
  EXPECT_TRUE(b.Lines("focus-element").empty());
}

TEST(LoadPosition, FocusStateAndReturnDelta) {
  ViewBench b;
  Ready(b);
  b.view.documentHeight = 1000;
  int32_t x = -1, y = -1;
  intptr_t item = 0;
  View_GetFocusState(&b.view, &x, &y, &item);
  EXPECT_EQ(item, -1);
  View_SetFocusTarget(&b.view, 0, 300, 7);
  View_GetFocusState(&b.view, &x, &y, &item);
  EXPECT_EQ(y, 300);
  EXPECT_EQ(item, 7);
  EXPECT_EQ(View_CheckLoadSettled(&b.view), 1);  // no address
  const int32_t lh = b.view.layoutHeight;
  int32_t dx = 0, dy = 0;
  // Below the saved position's view: back to it, moved just enough to show the item's bottom.
  const Rect below{0, 450, 10, 20};
  EXPECT_EQ(View_ComputeFocusReturnDelta(&b.view, &below, &dx, &dy), 1);
  EXPECT_EQ(dy, 470 - lh);
  // Inside it: exactly the saved position.
  const Rect inside{0, 310, 10, 20};
  EXPECT_EQ(View_ComputeFocusReturnDelta(&b.view, &inside, &dx, &dy), 1);
  EXPECT_EQ(dy, 300);
  // A saved position past the document's end is limited first.
  View_SetFocusTarget(&b.view, 0, 5000, 7);
  EXPECT_EQ(View_ComputeFocusReturnDelta(&b.view, &inside, &dx, &dy), 1);
  EXPECT_EQ(dy, 310);
  // An item outside the document: nothing.
  const Rect outside{0, 2000, 10, 20};
  EXPECT_EQ(View_ComputeFocusReturnDelta(&b.view, &outside, &dx, &dy), 0);
  EXPECT_EQ(dy, 0);
}

// A current address whose fragment names nothing: arming and running the pending scroll go back
// to (0, 0) and leave no copy of the fragment behind. With each allocation failing in turn the
// scroll waits, armed, loses nothing, and runs once memory is back.
TEST(LoadPosition, AFragmentScrollLeavesNothingBehindAndWaitsOutAFailedAllocation) {
  ViewBench b;
  Ready(b);
  LoadHandle load{};
  load.fragment = Str_NewHandle("#none", 5, 0);
  ASSERT_NE(load.fragment, nullptr);
  b.currentLoad = &load;
  b.view.flags |= VIEW_LAID_OUT;
  b.view.layout.flags |= LAYOUT_COMPLETE;
  const auto freeBytes = [] {
    Mem_Compact();
    int32_t total = 0, largest = 0;
    Mem_GetFreeStats(&total, &largest);
    return total;
  };
  const auto run = [&b] {
    b.view.scrollY = 50;
    View_ArmPendingScroll(&b.view);
    return View_RunPendingScroll(&b.view, 0);
  };
  const int32_t before = freeBytes();
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(run(), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  EXPECT_EQ(b.view.scrollY, 0);
  EXPECT_EQ(b.view.flags & VIEW_SCROLL_ARMED, 0u);
  EXPECT_EQ(freeBytes(), before);
  ASSERT_GT(calls, 0);
  for (int32_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE(n);
    Mem_SetDebugFailAt(n, 1);
    const int32_t scrolled = run();
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(scrolled, 0);
    EXPECT_EQ(b.view.scrollY, 50);
    EXPECT_NE(b.view.flags & VIEW_SCROLL_ARMED, 0u);
    EXPECT_EQ(freeBytes(), before);
    EXPECT_EQ(View_RunPendingScroll(&b.view, 0), 1);
    EXPECT_EQ(b.view.scrollY, 0);
    EXPECT_EQ(b.view.flags & VIEW_SCROLL_ARMED, 0u);
    EXPECT_EQ(freeBytes(), before);
  }
  b.currentLoad = nullptr;
  Mem_FreeHandle(load.fragment);
}

}  // namespace
