// View scrolling over the view bench: clamping, the copy-scroll of the pixels on screen against a
// whole repaint, the default bits, and the shift that reveals a rectangle.
#include <gtest/gtest.h>

#include <climits>

#include "paint/tests/view_bench.h"
#include "paint/view/view_record.h"

namespace {

using Lines = std::vector<std::string>;

// A laid-out view with a shown vertical bar over a 200 x 1000 document: client 190 x 100.
void Ready(ViewBench& b) {
  b.StartWithRootLayer();
  b.view.flags |= VIEW_V_SHOWN;
  b.view.documentWidth = 190;
  b.view.documentHeight = 1000;
  b.ClearLog();
}

TEST(ViewScroll, ClampScroll) {
  struct Case {
    Rect rect;
    int32_t dx, dy, documentWidth, documentHeight;
    Rect expected;
  };
  const Case cases[] = {
      {{10, 0, 0, 0}, INT32_MAX, 0, INT32_MAX, 0, {INT32_MAX, 0, 0, 0}},          // no overflow past the top
      {{10, 0, 200, 0}, INT32_MAX, 0, INT32_MAX, 0, {INT32_MAX - 200, 0, 200, 0}}, // then the document limit
      {{0, 5, 200, 100}, 0, INT32_MIN, 200, 1000, {0, 0, 200, 100}},             // a negative sum is 0
      {{0, 0, 200, 100}, 0, 50, 200, 60, {0, 0, 200, 100}},                      // a short document clamps to 0
      {{0, 10, 200, 100}, 0, -20, 200, 1000, {0, 0, 200, 100}},
      {{0, 10, 200, 100}, 0, 2000, 200, 1000, {0, 900, 200, 100}},
      {{500, 700, 200, 100}, 0, 0, 100, 100, {500, 700, 200, 100}},              // zero deltas touch nothing
  };
  for (const Case& c : cases) {
    Rect r = c.rect;
    View_ClampScroll(&r, c.dx, c.dy, c.documentWidth, c.documentHeight);
    EXPECT_EQ(RectText(r), RectText(c.expected)) << RectText(c.rect) << " by " << c.dx << "," << c.dy;
  }
}

// A shift smaller than the client height moves the pixels and repaints the exposed strip; the
// client height itself, a fixed layer or a host without area scrolling repaint the whole area.
TEST(ViewScroll, CopyScrollOrWholeRepaint) {
  struct Case {
    int32_t dy;
    int32_t fixedLayers;
    bool areaScroll;
    Lines scrolls, begins;
  };
  const Case cases[] = {
      {99, 0, true, {"scroll 0,0,190,100 0,-99"}, {"begin 0,0,190,100", "begin 0,1,190,99"}},
      {-1, 0, true, {"scroll 0,0,190,100 0,1"}, {"begin 0,0,190,100", "begin 0,0,190,1"}},
      {100, 0, true, {}, {"begin 0,0,190,100"}},
      {10, 1, true, {}, {"begin 0,0,190,100"}},
      {10, 0, false, {}, {"begin 0,0,190,100"}},
  };
  for (const Case& c : cases) {
    ViewBench b;
    Ready(b);
    b.view.scrollY = 200;
    b.view.fixedLayerCount = c.fixedLayers;
    if (!c.areaScroll) b.table.scrollView = nullptr;
    EXPECT_EQ(View_ScrollBy(&b.view, 0, c.dy), 1) << c.dy;
    EXPECT_EQ(b.view.scrollY, 200 + c.dy);
    EXPECT_EQ(b.Lines("scroll"), c.scrolls) << c.dy;
    EXPECT_EQ(b.Lines("begin"), c.begins) << c.dy;
    const bool copied = !c.scrolls.empty();
    EXPECT_EQ(b.Lines("reset").empty(), copied) << c.dy;         // a whole repaint checks the host windows
    EXPECT_EQ(b.Lines("shift").empty(), !copied) << c.dy;        // a copy moves the native controls
    if (copied) {
      EXPECT_EQ(b.Lines("shift"), (Lines{"shift 0," + std::to_string(-c.dy)}));
    }
  }
}

// The pending repaints are flushed with the dispatch depth at 0, which is then restored; without the
// repaint flag only the position changes.
TEST(ViewScroll, FlushAtDepthZeroAndNoRepaint) {
  ViewBench b;
  Ready(b);
  b.dispatchDepth = 3;
  EXPECT_EQ(View_ScrollBy(&b.view, 0, 30, 0), 1);
  EXPECT_EQ(b.view.scrollY, 30);
  EXPECT_EQ(b.log, (Lines{"depth-set 0", "depth-set 3"}));
  EXPECT_EQ(b.dispatchDepth, 3);
}

TEST(ViewScroll, DefaultBitsAndNoMove) {
  ViewBench b;
  EXPECT_EQ(View_ScrollBy(&b.view, 0, 10), 0);  // not laid out
  Ready(b);
  b.view.documentWidth = 1000;
  b.view.flags |= VIEW_H_DEFAULTS;
  EXPECT_EQ(View_ScrollBy(&b.view, 40, 0), 0);
  EXPECT_EQ(View_ScrollBy(&b.view, 40, 20), 1);
  EXPECT_EQ(b.view.scrollX, 0);
  EXPECT_EQ(b.view.scrollY, 20);
  b.view.flags = (b.view.flags & ~VIEW_H_DEFAULTS) | VIEW_V_DEFAULTS;
  EXPECT_EQ(View_ScrollBy(&b.view, 0, 20), 0);
  EXPECT_EQ(View_ScrollBy(&b.view, 40, 20), 1);
  EXPECT_EQ(b.view.scrollX, 40);
  EXPECT_EQ(b.view.scrollY, 20);
  // At the document's end a further scroll moves nothing and touches nothing.
  b.view.flags &= ~VIEW_V_DEFAULTS;
  EXPECT_EQ(View_ScrollBy(&b.view, 0, INT32_MAX), 1);
  EXPECT_EQ(b.view.scrollY, 1000 - View_GetClientHeight(&b.view));  // the wide document shows a bar
  b.ClearLog();
  EXPECT_EQ(View_ScrollBy(&b.view, 0, INT32_MAX), 0);
  EXPECT_TRUE(b.log.empty());
}

TEST(ViewScroll, ScrollTo) {
  ViewBench b;
  EXPECT_EQ(View_ScrollTo(&b.view, 0, 10), 0);
  Ready(b);
  EXPECT_EQ(View_ScrollTo(&b.view, 0, 0), 0);
  EXPECT_EQ(View_ScrollTo(&b.view, 0, 100), 1);
  EXPECT_EQ(b.view.scrollY, 100);
  EXPECT_EQ(View_ScrollTo(&b.view, 0, 50000), 1);
  EXPECT_EQ(b.view.scrollY, 900);
  EXPECT_EQ(View_ScrollTo(&b.view, 0, -5), 1);
  EXPECT_EQ(b.view.scrollY, 0);
  b.view.scrollY = 10;
  EXPECT_EQ(View_ScrollTo(&b.view, 0, INT32_MIN), 1);  // the difference is kept in range
  EXPECT_EQ(b.view.scrollY, 0);
}

// A document point in client coordinates at the position a scroll would reach, clamped to the
// 1000-pixel document (client 100 high) in 64 bits.
TEST(ViewScroll, DocToClient) {
  ViewBench b;
  Ready(b);
  b.view.scrollY = 100;
  struct Case {
    Point point;
    int32_t dx, dy;
    Point expected;
  } cases[] = {
      {{0, 0}, 0, 0, {0, -100}},          {{5, 150}, 0, 0, {5, 50}},       {{0, 0}, 0, 50, {0, -150}},
      {{0, 0}, 0, 50000, {0, -900}},      {{0, 0}, 0, -500, {0, 0}},       {{0, 0}, 0, INT32_MAX, {0, -900}},
      {{0, INT32_MIN}, 0, 0, {0, INT32_MIN}},  // held in range
  };
  for (const Case& c : cases) {
    Point p = c.point;
    View_DocToClient(&b.view, &p, c.dx, c.dy);
    EXPECT_EQ(p.x, c.expected.x) << c.point.y << " by " << c.dy;
    EXPECT_EQ(p.y, c.expected.y) << c.point.y << " by " << c.dy;
  }
  EXPECT_EQ(b.view.scrollY, 100);  // nothing moved
}

TEST(ViewScroll, RevealShiftAndScrollIntoView) {
  struct Case {
    Rect target;
    int32_t shift;
  };
  const Rect visible{0, 100, 50, 100};
  const Case cases[] = {
      {{0, 50, 10, 10}, 50},    // before: the smaller distance brings its top to the top
      {{0, 250, 10, 10}, -60},  // beyond: its bottom comes to the bottom
      {{0, 120, 10, 10}, 0},    // inside
      {{0, 50, 10, 300}, 0},    // covers the visible part
      {{0, 99, 10, 300}, 0},
  };
  for (const Case& c : cases) {
    int32_t dx = -1, dy = -1;
    View_ComputeRevealShift(&c.target, &visible, &dx, &dy);
    EXPECT_EQ(dx, 0) << RectText(c.target);
    EXPECT_EQ(dy, c.shift) << RectText(c.target);
  }
  ViewBench b;
  Ready(b);
  b.client = {0, 0, 190, 100};
  const Rect below{0, 300, 10, 20};
  EXPECT_EQ(View_ScrollRectIntoView(&b.view, &below), 1);
  EXPECT_EQ(b.view.scrollY, 220);
  EXPECT_EQ(View_ScrollRectIntoView(&b.view, &below), 0);
  const Rect above{0, 10, 10, 20};
  int32_t dx = 0, dy = 0;
  EXPECT_EQ(View_ComputeRevealDelta(&b.view, &above, &dx, &dy), 1);
  EXPECT_EQ(dy, -210);
}

}  // namespace

namespace {

// A resize that keeps the layout size refreshes at once, also when the host client size alone
// changed (the window's frame around the view grew); one that changes the layout size lays out again.
TEST(ViewScroll, Resize) {
  ViewBench b;
  View_Resize(&b.view);  // not laid out: nothing
  EXPECT_TRUE(b.log.empty());
  Ready(b);
  EXPECT_NE(b.view.flags & VIEW_V_SHOWN, 0u);
  View_Resize(&b.view);
  ASSERT_FALSE(b.Lines("show").empty());
  EXPECT_EQ(b.Lines("show")[0], "show 384,0");  // both elastic bars hidden in one call
  EXPECT_EQ(b.view.flags & VIEW_LAYOUT_PENDING, 0u);
  EXPECT_EQ(b.Lines("begin").size(), 1u);            // repainted without a layout

  b.ClearLog();
  b.clientHeight = 140;
  View_Resize(&b.view);
  EXPECT_EQ(b.view.flags & VIEW_LAYOUT_PENDING, 0u);
  EXPECT_EQ(b.view.hostClientHeight, 140 - b.barHeight);
  EXPECT_EQ(b.Lines("begin").size(), 1u);

  b.ClearLog();
  b.viewWidth = b.clientWidth = 150;
  View_Resize(&b.view);
  EXPECT_NE(b.view.flags & VIEW_LAYOUT_PENDING, 0u);
  EXPECT_EQ(b.view.hostClientWidth, 150 - b.barWidth);
  EXPECT_EQ(b.view.documentHeight, 0);
  EXPECT_TRUE(b.Lines("begin").empty());
}

// A resize that lays the document out again invalidates the whole client area, the room of the
// hidden horizontal bar included: the view's copy-scroll moves those rows like the rest.
TEST(ViewScroll, AResizeInvalidatesTheHiddenBarsRoom) {
  static std::vector<std::string> invalidated;
  invalidated.clear();
  ViewBench b;
  b.table.invalidateRect = [](intptr_t, const Rect* r) -> intptr_t {
    invalidated.push_back(RectText(*r));
    return 1;
  };
  Ready(b);
  b.viewWidth = b.clientWidth = 150;
  View_Resize(&b.view);
  ASSERT_NE(b.view.flags & VIEW_LAYOUT_PENDING, 0u);
  ASSERT_EQ(b.view.flags & VIEW_H_SHOWN, 0u);
  EXPECT_EQ(invalidated, (std::vector<std::string>{RectText(Rect{0, 0, View_GetClientWidth(&b.view), 100})}));
}

}  // namespace
