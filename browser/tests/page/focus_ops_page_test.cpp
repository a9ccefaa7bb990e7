// The browser's services of the focus mover over a real page (with the input code's host table, whose
// box walk gives the items their rectangles): the window's focus neighbourhood and the chained
// scroll of a frame.
#include <gtest/gtest.h>

#include "browser/frame_events.h"
#include "browser/tests/page/frame_page_fixture.h"
#include "paint/nav/focus_host.h"

namespace {

class FocusOpsPageTest : public InputPageTest {
 protected:
  ArenaHandle Item(const char* id) { return Frm_ElementItem(Top(), ById(id), 0); }
};

TEST_F(FocusOpsPageTest, NeighboursOfTheFocusBeforeAndAfterAScroll) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\">"
                   "<a id=a href=\"a.html\" style=\"display:block;height:30px\">a</a>"
                   "<a id=b href=\"b.html\" style=\"display:block;height:30px\">b</a>"
                   "<a id=c href=\"c.html\" style=\"display:block;margin-top:2000px\">c</a>"));
  FocusNeighbours n{};
  Frm_SetFocus(window_, Top(), Item("a"), 0, 0, 0);
  ASSERT_EQ(Frm_GetFocusNeighbours(window_, &n, 0, 0, 0), 1);
  EXPECT_EQ(n.frame, Top());
  EXPECT_EQ(n.current, Item("a"));
  EXPECT_EQ(n.currentVisible, 1);
  EXPECT_EQ(n.item[3], Item("b"));
  EXPECT_EQ(n.visible[3], 1);
  EXPECT_EQ(n.item[2], 0u) << "nothing before the first link";
  // From b the next link lies far below: invisible now, visible after a scroll that reaches it.
  ASSERT_EQ(Frm_GetFocusNeighbours(window_, &n, Item("b"), 0, 0), 1);
  EXPECT_EQ(n.current, Item("b"));
  EXPECT_EQ(n.item[3], Item("c"));
  EXPECT_EQ(n.visible[3], 0);
  ASSERT_EQ(Frm_GetFocusNeighbours(window_, &n, Item("b"), 0, 2000), 1);
  EXPECT_EQ(n.visible[3], 1);
  EXPECT_EQ(n.currentVisible, 0) << "b is scrolled out";
  EXPECT_EQ(Frm_GetFocusNeighbours(nullptr, &n, 0, 0, 0), 0);
}

// In navigation mode the focus mover starts from the navigation item the view keeps, not from the
// focused element's item.
TEST_F(FocusOpsPageTest, TheAlternativeFocusIsTheViewsNavigationItem) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body><a id=a href=\"a.html\">a</a> <a id=b href=\"b.html\">b</a>"));
  FocusHostOps ops{};
  Frm_FillFocusHostOps(&ops);
  Frm_SetFocus(window_, Top(), Item("a"), 0, 0, 0);
  ViewRecord* view = &Top()->view;
  View_SetNavItem(view, reinterpret_cast<void*>(static_cast<uintptr_t>(Item("b"))));
  EXPECT_EQ(ops.alternativeMode(Top()), 0);
  view->flags |= VIEW_NAVIGATION_MODE;
  EXPECT_EQ(ops.alternativeMode(Top()), 1);
  EXPECT_EQ(ops.alternativeFocus(Top()), Item("b"));
  View_SetNavItem(view, nullptr);
  EXPECT_EQ(ops.alternativeFocus(Top()), 0u) << "no navigation item, whatever element has the focus";
  view->flags &= ~VIEW_NAVIGATION_MODE;
}

TEST_F(FocusOpsPageTest, ChainedScrollStaysInTheRangeAndSkipsHiddenFrames) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div style=\"height:3000px\">tall</div>"));
  Frm_ScrollChained(window_, Top(), 0, 50);
  EXPECT_EQ(Top()->view.scrollY, 50);
  Frm_ScrollChained(window_, Top(), 0, -500);
  EXPECT_EQ(Top()->view.scrollY, 0) << "clamped at the top";
  Top()->flags |= FRAME_HIDDEN;
  Frm_ScrollChained(window_, Top(), 0, 50);
  EXPECT_EQ(Top()->view.scrollY, 0) << "a hidden frame scrolls nothing";
  Top()->flags &= ~FRAME_HIDDEN;
}

}  // namespace
