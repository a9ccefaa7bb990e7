// A marquee of a laid-out page as its timer runs it: each step moves the content's boxes and has
// the host repaint the marquee's area, and a relayout (the page laid out again at another width)
// shows the content where the run has got to instead of leaving it out of sight. A marquee's items
// (what inside it is laid out in blocks of its own), and the records that go with removed elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/doc_blink.h"
#include "browser/doc_marquee.h"
#include "browser/doc_timers.h"
#include "browser/tests/page/frame_page_fixture.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_ticks.h"
#include "graphics/tests/recording_view_host.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/format_writers.h"
#include "markup/html/doc_edit.h"

namespace {

class MarqueeStepsPageTest : public FramePageTest {
 protected:
  DocItemStore* Store() { return Top()->itemStore; }
  LayoutContext* Layout() { return &Top()->view.layout; }
  ArenaHandle Timer() {
    const ArenaHandle record = Sub_FindMarquee(Store(), LayoutNode(ById("m")));
    return record != 0 ? Sub_MarqueeRecord(Store(), record)->timer : 0;
  }
  int32_t ContentX() {
    const ArenaHandle inner = Box_As<ElementNodeBox>(Layout(), LayoutNode(ById("m")))->principalBox;
    int32_t x = 0, y = 0;
    Box_GetDocPosition(Layout(), Box_FirstChildOf(Layout(), inner), &x, &y);
    return x;
  }
  // The host's repaints since the log was cleared.
  std::vector<std::string> Repaints() {
    std::vector<std::string> out;
    for (const std::string& line : RecordingViewHost_Log())
      if (line.rfind("invalidateRect", 0) == 0) out.push_back(line);
    return out;
  }
  // The timer run as the store's timer list runs it once due.
  void Step() {
    Sub_DisarmTimer(Store(), Timer());
    Sub_StepMarquee(Store(), Timer());
  }
};

constexpr const char* kPage =
    "<!DOCTYPE html><body style=\"margin:0\"><div style=\"height:10px\"></div>"
    "<marquee id=m style=\"width:150px\">Moving</marquee>";

TEST_F(MarqueeStepsPageTest, EachStepMovesTheContentAndRepaintsTheMarqueesArea) {
  ASSERT_TRUE(Show(kPage));
  ASSERT_NE(Timer(), 0u);
  const DocTimer* t = Sub_GetTimer(Store(), Timer());
  ASSERT_TRUE(t->flags & DOC_TIMER_ARMED);  // started by the layout, waiting for its first step
  const Rect box = ElementRect(ById("m"));
  const std::string area = "{" + std::to_string(box.x) + "," + std::to_string(box.y) + "," +
                           std::to_string(box.width) + "," + std::to_string(box.height) + "}";
  int32_t x = ContentX();
  for (int32_t step = 0; step < 3; ++step) {
    RecordingViewHost_Log().clear();
    Step();
    const int32_t now = ContentX();
    EXPECT_EQ(now, x - 6) << step;
    x = now;
    const std::vector<std::string> repaints = Repaints();
    ASSERT_EQ(repaints.size(), 1u) << step;
    EXPECT_NE(repaints[0].find(area), std::string::npos) << repaints[0] << " " << area;
    // The next step is due after the scroll delay.
    t = Sub_GetTimer(Store(), Timer());
    EXPECT_TRUE(t->flags & DOC_TIMER_ARMED);
    EXPECT_LE(static_cast<int32_t>(t->due - Port_GetTicks()), 85);
  }
}

// Layout puts a marquee's content out of sight when it lays the box out again; the view's driver
// call brings it back to the run's place, which the next step goes on from.
TEST_F(MarqueeStepsPageTest, ARelayoutKeepsTheContentWhereTheRunHasGot) {
  ASSERT_TRUE(Show(kPage));
  for (int32_t step = 0; step < 4; ++step) Step();
  const int32_t before = ContentX();
  const int32_t runAt = Sub_GetTimer(Store(), Timer())->x;
  g_hostWidth = 260;
  Brw_RefreshFrame(browser_.get(), Top());
  ASSERT_TRUE(Settle());
  // The timer may have come due while the page settled: the content is where the run is.
  const int32_t after = ContentX();
  EXPECT_EQ(after - before, Sub_GetTimer(Store(), Timer())->x - runAt);
  Step();
  EXPECT_EQ(ContentX(), after - 6);
}

// A marquee whose loops are done stays at its final place through a relayout and does not start
// again.
TEST_F(MarqueeStepsPageTest, AFinishedMarqueeStaysAtItsFinalPlaceThroughARelayout) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\">"
                   "<marquee id=m behavior=slide loop=1 style=\"width:150px\">Moving</marquee>"));
  for (int32_t step = 0; step < 60 && Sub_GetTimer(Store(), Timer())->loopsLeft != 0; ++step) Step();
  ASSERT_EQ(Sub_GetTimer(Store(), Timer())->loopsLeft, 0);
  const int32_t last = ContentX();
  g_hostWidth = 260;
  Brw_RefreshFrame(browser_.get(), Top());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ContentX(), last);
  EXPECT_FALSE(Sub_GetTimer(Store(), Timer())->flags & DOC_TIMER_ARMED);
}

}  // namespace

namespace {

class MarqueeForgetPageTest : public MarqueeStepsPageTest {
 protected:
  int32_t ListLength(int32_t list) {
    Tree* tree = &Store()->tree;
    int32_t n = 0;
    for (ArenaHandle h = Tree_GetNode(tree, Store()->lists[list])->firstChild; h != 0;
         h = Tree_GetNode(tree, h)->nextSibling)
      ++n;
    return n;
  }
  // The layout nodes the marquee's record has collected as items.
  std::vector<ArenaHandle> Items(ArenaHandle marqueeNode) {
    std::vector<ArenaHandle> out;
    const ArenaHandle record = Sub_FindMarquee(Store(), marqueeNode);
    if (record == 0) return out;
    Tree* tree = &Store()->tree;
    for (ArenaHandle h = Tree_GetNode(tree, record)->firstChild; h != 0; h = Tree_GetNode(tree, h)->nextSibling)
      out.push_back(static_cast<MarqueeItem*>(Tree_GetPayload(tree, h))->node);
    return out;
  }
  int32_t MarqueeTimers() {
    int32_t n = 0;
    Tree* tree = &Store()->tree;
    for (ArenaHandle h = Tree_GetNode(tree, Store()->lists[ITEM_LIST_TIMERS])->firstChild; h != 0;
         h = Tree_GetNode(tree, h)->nextSibling)
      if (Sub_GetTimer(Store(), h)->kind == DOC_TIMER_MARQUEE) ++n;
    return n;
  }
  // Runs the store's timers (all of them due) for a while.
  void RunTimers(int32_t rounds) {
    Tree* tree = &Store()->tree;
    for (int32_t i = 0; i < rounds; ++i) {
      for (ArenaHandle h = Tree_GetNode(tree, Store()->lists[ITEM_LIST_TIMERS])->firstChild; h != 0;
           h = Tree_GetNode(tree, h)->nextSibling)
        if (Sub_GetTimer(Store(), h)->flags & DOC_TIMER_ARMED) Sub_GetTimer(Store(), h)->due = Port_GetTicks() - 1;
      Sub_StepTimers(Store());
    }
  }
};

constexpr const char* kNestedPage =
    "<!DOCTYPE html><body style=\"margin:0\"><span id=bl style=\"text-decoration: blink\">Hi</span>"
    "<marquee id=m style=\"width:150px\">Out <marquee id=in style=\"width:60px\">in</marquee>"
    "<div id=pos style=\"position:absolute\">p</div> <b>b</b></marquee><div id=after>z</div>";

// The outer marquee's items are what is laid out in blocks of its own (the nested marquee, the
// positioned block), nothing of its own flow; clearing them drops them until they are collected.
TEST_F(MarqueeForgetPageTest, AMarqueesItemsAreTheNodesLaidOutInOtherBlocks) {
  ASSERT_TRUE(Show(kNestedPage));
  const ArenaHandle outer = LayoutNode(ById("m"));
  const std::vector<ArenaHandle> expected{LayoutNode(ById("in")), LayoutNode(ById("pos"))};
  EXPECT_EQ(Items(outer), expected);
  const ArenaHandle record = Sub_FindMarquee(Store(), outer);
  Sub_ResetMarqueeItems(Store());
  EXPECT_TRUE(Items(outer).empty());
  EXPECT_FALSE(Sub_MarqueeRecord(Store(), record)->flags & MARQUEE_ITEMS_COLLECTED);
  Sub_ScrollMarquee(Store(), record, -12, 0);
  EXPECT_EQ(Items(outer), expected);
  // A change the modules hear of for the frame drops them too.
  Sub_NotifyFrameChange(&browser_->subresources, Top(), nullptr, 0, 0);
  EXPECT_TRUE(Items(outer).empty());
  Sub_ScrollMarquee(Store(), record, -12, 0);
  Sub_RemoveMarquee(Store(), record);
  EXPECT_TRUE(Items(outer).empty());
  EXPECT_FALSE(Sub_GetTimer(Store(), Sub_MarqueeRecord(Store(), record)->timer)->flags & DOC_TIMER_ARMED);
}

// A running marquee carries the positioned block laid out in a block of its own, and its nested
// marquee (in the content's flow) moves once, not twice: both keep their place against the
// content at every step, and come back with it.
TEST_F(MarqueeForgetPageTest, APositionedBlockInARunningMarqueeMovesWithItsContent) {
  ASSERT_TRUE(Show(kNestedPage));
  const ArenaHandle record = Sub_FindMarquee(Store(), LayoutNode(ById("m")));
  Sub_ScrollMarquee(Store(), record, 0, 0);
  const int32_t start = ContentX();
  const int32_t pos = ElementRect(ById("pos")).x - start, in = ElementRect(ById("in")).x - start;
  int32_t moves = 0;
  for (int32_t step = 0; step < 4; ++step) {
    const int32_t before = ContentX();
    Step();
    if (ContentX() != before) ++moves;
    EXPECT_EQ(ElementRect(ById("pos")).x - ContentX(), pos) << step;
    EXPECT_EQ(ElementRect(ById("in")).x - ContentX(), in) << step;
  }
  EXPECT_GT(moves, 0);
  Sub_ScrollMarquee(Store(), record, 0, 0);
  EXPECT_EQ(ContentX(), start);
  EXPECT_EQ(ElementRect(ById("pos")).x, start + pos);
}

// Removing elements frees their layout nodes: no blink or marquee record, marquee timer or other
// marquee's item is left naming them, and the timers run on over what is left, with every block
// moved on each allocation so that a stale use shows.
TEST_F(MarqueeForgetPageTest, RemovedBlinkingAndMarqueeElementsLeaveNoRecords) {
  ASSERT_TRUE(Show(kNestedPage));
  DocumentRecord* record = Top()->docSet.current;
  const ArenaHandle outer = LayoutNode(ById("m")), inner = LayoutNode(ById("in"));
  ASSERT_NE(Sub_FindBlinkElement(Store(), LayoutNode(ById("bl"))), 0u);
  ASSERT_EQ(ListLength(ITEM_LIST_MARQUEES), 2);
  ASSERT_EQ(MarqueeTimers(), 2);
  Mem_SetDebugMoveAll(1);
  // The nested marquee first: the outer one's items forget it.
  const ArenaHandle in = ById("in");
  ASSERT_EQ(Doc_RemoveNodes(record, ById("m"), in, in, nullptr), 0);
  EXPECT_EQ(Sub_FindMarquee(Store(), inner), 0u);
  EXPECT_EQ(Items(outer), std::vector<ArenaHandle>{LayoutNode(ById("pos"))});
  EXPECT_EQ(MarqueeTimers(), 1);
  RunTimers(8);
  const ArenaHandle bl = ById("bl"), m = ById("m");
  ASSERT_EQ(Doc_RemoveNodes(record, Body(), bl, m, nullptr), 0);
  EXPECT_EQ(ListLength(ITEM_LIST_BLINKS), 0);
  EXPECT_EQ(ListLength(ITEM_LIST_MARQUEES), 0);
  EXPECT_EQ(MarqueeTimers(), 0);
  RunTimers(8);
  const bool settled = Settle();
  Mem_SetDebugMoveAll(0);
  ASSERT_TRUE(settled);
  EXPECT_EQ(ElementRect(ById("after")).y, 0);
}

}  // namespace
