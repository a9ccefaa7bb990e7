// Marquee records and their steps over a fake layout: the run's ends by behaviour, loop counts 1,
// -1 and 0, an alternate marquee bouncing between its aligned ends, a suspended window placing the
// content at its end, and the step order of the store's timer list; marquee and blink records made
// while the store's arena cannot get another page.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "browser/doc_blink.h"
#include "browser/doc_marquee.h"
#include "browser/doc_timers.h"
#include "browser/tests/frames_fixture.h"
#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"

namespace {

std::map<ArenaHandle, MarqueeLayout> g_layouts;
std::vector<std::pair<int32_t, int32_t>> g_placed;

const MarqueeLayoutOps kFakeLayout = {
    .read = [](DocItemStore*, ArenaHandle node, MarqueeLayout* out) -> int32_t {
      const auto found = g_layouts.find(node);
      if (found == g_layouts.end()) return 0;
      *out = found->second;
      return 1;
    },
    .place = [](DocItemStore*, ArenaHandle, int32_t x, int32_t y) { g_placed.emplace_back(x, y); },
};

class DocMarqueeTest : public FramesTest {
 protected:
  void SetUp() override {
    FramesTest::SetUp();
    frame_ = NewWindow()->topFrame;
    store_ = frame_->itemStore;
    ASSERT_EQ(Sub_OpenStore(store_, 0), 1);
    Sub_SetMarqueeLayoutOps(&kFakeLayout);
    g_layouts.clear();
    g_placed.clear();
  }
  void TearDown() override {
    Sub_SetMarqueeLayoutOps(nullptr);
    Sub_ResetStore(store_, 0);
    FramesTest::TearDown();
  }
  // A marquee of a 100 x 20 box over content 40 x 10.
  ArenaHandle Marquee(ArenaHandle node, int32_t behaviour, int32_t direction, int32_t loops) {
    g_layouts[node] = MarqueeLayout{100, 20, 40, 10, loops, 30, 50, behaviour, direction, 0, 0};
    return Sub_GetMarquee(store_, node);
  }
  DocTimer* Timer(ArenaHandle record) { return Sub_GetTimer(store_, Sub_MarqueeRecord(store_, record)->timer); }
  // The positions of n steps of the marquee's timer.
  std::vector<int32_t> Steps(ArenaHandle record, int32_t n, bool vertical = false) {
    std::vector<int32_t> at;
    for (int32_t i = 0; i < n; ++i) {
      Sub_DisarmTimer(store_, Sub_MarqueeRecord(store_, record)->timer);
      Sub_StepMarquee(store_, Sub_MarqueeRecord(store_, record)->timer);
      at.push_back(vertical ? g_placed.back().second : g_placed.back().first);
    }
    return at;
  }
  FrameRecord* frame_ = nullptr;
  DocItemStore* store_ = nullptr;
};

TEST_F(DocMarqueeTest, TheRunsEndsFollowTheBehaviour) {
  const struct {
    int32_t behaviour, direction, start, end;
  } cases[] = {
      {MARQUEE_SCROLL, MARQUEE_RTL, -40, 100},   {MARQUEE_SLIDE, MARQUEE_RTL, 0, 100},
      {MARQUEE_SLIDE, MARQUEE_LTR, -40, 60},     {MARQUEE_ALTERNATE, MARQUEE_RTL, 0, 60},
      {MARQUEE_FIT_191, MARQUEE_RTL, 0, 100},    {MARQUEE_FIT_192, MARQUEE_LTR, 0, 60},
      {MARQUEE_SCROLL, MARQUEE_UP, -10, 20},     {MARQUEE_ALTERNATE, MARQUEE_DOWN, 0, 10},
  };
  for (const auto& c : cases) {
    int32_t a = 0, b = 0;
    Sub_MarqueeEnds(MarqueeLayout{100, 20, 40, 10, -1, 6, 85, c.behaviour, c.direction, 0, 0}, &a, &b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(c.start, c.end)) << c.behaviour << " " << c.direction;
  }
  // Content wider than the box: the fitting behaviour 191 has no run.
  int32_t a = 0, b = 0;
  Sub_MarqueeEnds(MarqueeLayout{100, 20, 140, 10, -1, 6, 85, MARQUEE_FIT_191, MARQUEE_RTL, 0, 0}, &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(0, 0));
}

// Loop count 1 stops at the final place after one pass; -1 wraps for ever; 0 shows at (0, 0) and
// never moves.
TEST_F(DocMarqueeTest, LoopCountsOneEndlessAndNone) {
  const ArenaHandle once = Marquee(1, MARQUEE_SCROLL, MARQUEE_RTL, 1);
  Sub_UpdateMarquee(store_, once, 0);
  EXPECT_EQ(g_placed.back(), std::make_pair(100, 0));  // starts at the far end
  EXPECT_NE(Timer(once)->flags & DOC_TIMER_ARMED, 0);
  EXPECT_EQ(Steps(once, 6), (std::vector<int32_t>{70, 40, 10, -20, -40, -40}));
  EXPECT_EQ(Timer(once)->flags & DOC_TIMER_ARMED, 0);
  EXPECT_EQ(Timer(once)->loopsLeft, 0);

  const ArenaHandle endless = Marquee(2, MARQUEE_SCROLL, MARQUEE_LTR, -1);
  Sub_UpdateMarquee(store_, endless, 0);
  EXPECT_EQ(g_placed.back(), std::make_pair(-40, 0));
  EXPECT_EQ(Steps(endless, 7), (std::vector<int32_t>{-10, 20, 50, 80, 100, -40, -10}));
  EXPECT_NE(Timer(endless)->flags & DOC_TIMER_ARMED, 0);

  const ArenaHandle still = Marquee(3, MARQUEE_SCROLL, MARQUEE_RTL, 0);
  g_placed.clear();
  Sub_UpdateMarquee(store_, still, 0);
  EXPECT_EQ(g_placed, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
  EXPECT_EQ(Timer(still)->flags & DOC_TIMER_ARMED, 0);
}

// An alternate marquee starts one amount into its run and bounces between its aligned ends; a
// vertical one moves y.
TEST_F(DocMarqueeTest, AnAlternateMarqueeBouncesBetweenItsEnds) {
  const ArenaHandle m = Marquee(1, MARQUEE_ALTERNATE, MARQUEE_RTL, -1);
  Sub_UpdateMarquee(store_, m, 0);
  EXPECT_EQ(g_placed.back(), std::make_pair(90, 0));
  EXPECT_EQ(Steps(m, 8), (std::vector<int32_t>{60, 30, 0, 0, 30, 60, 60, 30}));
  g_layouts[2] = MarqueeLayout{100, 50, 40, 10, -1, 30, 50, MARQUEE_ALTERNATE, MARQUEE_DOWN, 0, 0};
  const ArenaHandle v = Sub_GetMarquee(store_, 2);
  Sub_UpdateMarquee(store_, v, 0);
  EXPECT_EQ(g_placed.back(), std::make_pair(0, -30));
  EXPECT_EQ(Steps(v, 4, true), (std::vector<int32_t>{0, 30, 40, 40}));
}

// Restarting a running marquee with mode 1 keeps its place; a suspended window puts the content at
// the run's end and stops; a removed marquee does not step; one record per element.
TEST_F(DocMarqueeTest, RunningSuspendedAndRemovedMarquees) {
  const ArenaHandle m = Marquee(1, MARQUEE_SCROLL, MARQUEE_RTL, -1);
  EXPECT_EQ(Sub_GetMarquee(store_, 1), m);
  Sub_UpdateMarquee(store_, m, 0);
  Steps(m, 2);
  Sub_ArmTimer(store_, Sub_MarqueeRecord(store_, m)->timer, 50);
  const size_t placed = g_placed.size();
  Sub_StartMarquees(store_, 1);
  EXPECT_EQ(g_placed.size(), placed);
  frame_->window->flags |= WINDOW_SUSPENDED;
  EXPECT_EQ(Steps(m, 1), (std::vector<int32_t>{100}));
  EXPECT_EQ(Timer(m)->flags & DOC_TIMER_ARMED, 0);
  frame_->window->flags &= ~WINDOW_SUSPENDED;
  Sub_RemoveMarquee(store_, m);
  g_placed.clear();
  Sub_StepMarquee(store_, Sub_MarqueeRecord(store_, m)->timer);
  Sub_UpdateMarquee(store_, m, 0);
  EXPECT_TRUE(g_placed.empty());
}

int32_t ListLength(DocItemStore* store, int32_t list) {
  int32_t n = 0;
  for (ArenaHandle h = Tree_GetNode(&store->tree, store->lists[list])->firstChild; h != 0;
       h = Tree_GetNode(&store->tree, h)->nextSibling)
    n++;
  return n;
}

// The store's arena is filled a little further each round so that a new page is needed at every
// point of making a record (for a marquee: before its timer, between the timer and the record, or
// not at all), and every allocation then fails. A failed call answers 0 and leaves neither a record
// nor a timer behind; the same call succeeds once memory is back, with one record and one timer.
TEST_F(DocMarqueeTest, RecordsMadeWhileMemoryRunsOutLeaveNothingHalfMade) {
  struct Case {
    const char* name;
    int32_t list;        // where the records go
    int32_t timersEach;  // timers a record brings
    ArenaHandle (*make)(DocItemStore* store, FrameRecord* frame, ArenaHandle node);
  };
  const Case cases[] = {
      {"marquee", ITEM_LIST_MARQUEES, 1,
       [](DocItemStore* store, FrameRecord*, ArenaHandle node) { return Sub_GetMarquee(store, node); }},
      {"blink", ITEM_LIST_BLINKS, 0,
       [](DocItemStore* store, FrameRecord* frame, ArenaHandle node) -> ArenaHandle {
         return Frm_EnsureBlink(frame, node) ? Sub_FindBlinkElement(store, node) : 0;
       }},
  };
  for (const Case& c : cases) {
    int32_t failed = 0;
    for (int32_t fill = 0; fill < 2 * ARENA_PAGE_SIZE / ARENA_ALIGN; ++fill) {
      Sub_ResetStore(store_, 0);
      ASSERT_EQ(Sub_OpenStore(store_, 0), 1);
      for (int32_t i = 0; i < fill; ++i) ASSERT_NE(Tree_NewNodeRaw(&store_->tree, ARENA_ALIGN), 0u);
      const int32_t timers = ListLength(store_, ITEM_LIST_TIMERS);
      Mem_SetDebugFailAt(1, 1);
      const ArenaHandle made = c.make(store_, frame_, 7);
      Mem_SetDebugFailAt(0, 0);
      const char* reason = nullptr;
      ASSERT_EQ(Mem_CheckHeap(&reason), 1) << c.name << " " << fill << ": " << (reason ? reason : "");
      if (made == 0) {
        failed++;
        EXPECT_EQ(ListLength(store_, c.list), 0) << c.name << " " << fill;
        EXPECT_EQ(ListLength(store_, ITEM_LIST_TIMERS), timers) << c.name << " " << fill;
        ASSERT_NE(c.make(store_, frame_, 7), 0u) << c.name << " " << fill;
      }
      EXPECT_EQ(ListLength(store_, c.list), 1) << c.name << " " << fill;
      EXPECT_EQ(ListLength(store_, ITEM_LIST_TIMERS), timers + c.timersEach) << c.name << " " << fill;
      EXPECT_EQ(c.make(store_, frame_, 7), c.make(store_, frame_, 7)) << c.name << " " << fill;
    }
    EXPECT_GT(failed, 0) << c.name;
  }
}

// The item store's marquee behaviour (its frame call) starts its record again; a value that names
// no live record of the store does nothing.
TEST_F(DocMarqueeTest, TheItemStoresMarqueeBehaviourStartsItsRecord) {
  const ArenaHandle m = Marquee(7, MARQUEE_SCROLL, MARQUEE_RTL, -1);
  const auto step = [&](ArenaHandle value) { Frm_UpdateMarqueeRecord(frame_, value); };
  step(m);
  EXPECT_NE(Timer(m)->flags & DOC_TIMER_ARMED, 0);
  EXPECT_EQ(g_placed.back(), std::make_pair(100, 0));
  Sub_DisarmTimer(store_, Sub_MarqueeRecord(store_, m)->timer);
  g_placed.clear();
  step(Sub_MarqueeRecord(store_, m)->timer);  // a timer, no record
  step(0);
  EXPECT_TRUE(g_placed.empty());
  EXPECT_EQ(Timer(m)->flags & DOC_TIMER_ARMED, 0);
  Sub_RemoveMarquee(store_, m);
  step(m);
  EXPECT_EQ(Timer(m)->flags & DOC_TIMER_ARMED, 0) << "a removed marquee stays still";
}

}  // namespace
