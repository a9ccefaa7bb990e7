// The step: delay rules, the window round robin with its limit, resume point and sleep count-down,
// the wake-up and the refresh-only pass.
#include <map>

#include "browser/doc_timers.h"
#include "browser/tests/browser_fixture.h"

namespace {

class BrowserStepTest : public BrowserTest {};

int g_wakes = 0;
void CountWake(void*) { ++g_wakes; }

TEST_F(BrowserStepTest, DelayRules) {
  struct Case {
    const char* name;
    int32_t memberDelay;  // what the network answers the load manager's step
    int32_t pending;
    intptr_t minPoll;
    bool request;
    bool again;
    int32_t expected;
  };
  const Case cases[] = {
      {"nothing to do is idle", BRW_IDLE, 0, -1, false, false, BRW_IDLE},
      {"the smallest member delay wins", 120, 0, -1, false, false, 120},
      {"a waiting request gives 0", 120, 0, -1, true, false, 0},
      {"step-again gives 0", BRW_IDLE, 0, -1, false, true, 0},
      {"pending network work with a minimum poll turns 0 into 50", BRW_IDLE, 1, 50, true, false, 50},
      {"the minimum only raises a delay", 80, 1, 50, false, false, 80},
      {"no minimum below 1", 10, 1, 0, false, false, 10},
      {"no pending work, no minimum", BRW_IDLE, 0, 50, false, true, 0},
  };
  for (const Case& c : cases) {
    // The network's delay, and a load in progress on the real load manager for pending work.
    Fake().netDelay = c.memberDelay;
    Fake().openedFlags2 = ENTRY2_LOADING;
    Atom url = Atom_InternCStr("http://step.test/");
    LoadHandle* load = c.pending != 0 ? Fake_OpenLoad(browser(), url) : nullptr;
    Atom_Release(url);
    browser()->prefs.values[PREF_MIN_POLL_DELAY] = c.minPoll;
    if (c.request) {
      ASSERT_EQ(Brw_PostFrameEvent(browser(), nullptr, 1), 1);
    }
    if (c.again) browser()->flags |= BRW_STEP_AGAIN;
    EXPECT_EQ(Brw_Step(browser()), c.expected) << c.name;
    EXPECT_EQ(browser()->flags & (BRW_STEP_AGAIN | BRW_IN_STEP), 0u) << c.name;
    const RequestFilter all = {};
    Brw_CancelRequests(&browser()->requests, &all);
    if (load != nullptr) Req_FreeHandle(load);
  }
  // Every member runs in every step, in order.
  Fake().calls.clear();
  Brw_Step(browser());
  std::vector<std::string> order;
  for (const std::string& call : Fake().calls)
    if (call != "Frm_Step" && call != "Win_CheckProgress") order.push_back(call);
  EXPECT_EQ(order, (std::vector<std::string>{"NetworkDelay",
                                             "Plg_StepTimers", "Plg_NextTimerDelay"}));
  EXPECT_EQ(Brw_Step(nullptr), BRW_IDLE);
}

// Steps that each ask for the next at once give the host a turn of BRW_HOST_TURN_MS after
// BRW_BUSY_TURN_STEPS of them on a clock that stands (a held or idle clock), or once BRW_BUSY_TURN_MS
// have passed in them (however many steps that took); a step that sleeps starts the count again.
TEST_F(BrowserStepTest, ARunOfImmediateStepsGivesTheHostATurn) {
  AddWindow(&browser()->firstClass);
  int32_t answer = 0;
  Fake().frameStep = [&answer](FrameRecord*, int32_t* delay) {
    *delay = answer;
    return 0;
  };
  const struct {
    const char* name;
    uint32_t msPerStep;
    int32_t turnAfter;  // the immediate steps before the turn
  } cases[] = {
      {"a clock that stands", 0, BRW_BUSY_TURN_STEPS},
      {"steps of 20 ms", 20, (BRW_BUSY_TURN_MS + 19) / 20 + 1},
      {"a clock that moves 1 ms in 100 steps", 0, 0},
  };
  for (const auto& c : cases) {
    answer = 30;
    EXPECT_EQ(Brw_Step(browser()), 30) << c.name;
    answer = 0;
    for (int32_t round = 0; round < 2; ++round) {
      int32_t steps = 0;
      while (steps < 200 * BRW_BUSY_TURN_MS + 10 * BRW_BUSY_TURN_STEPS && Brw_Step(browser()) == 0) {
        ++steps;
        AdvanceTicks(c.turnAfter ? c.msPerStep : steps % 100 == 0 ? 1 : 0);
      }
      // A clock that moves, however slowly, gives the turn by time alone.
      EXPECT_EQ(steps, c.turnAfter ? c.turnAfter - 1 : 100 * BRW_BUSY_TURN_MS) << c.name << " round " << round;
    }
  }
}

// A request posted inside a step never wakes the host; one posted outside wakes it once.
TEST_F(BrowserStepTest, PostingInsideAStepDoesNotWake) {
  g_wakes = 0;
  Brw_SetWakeCallback(browser(), CountWake, nullptr);
  WindowRecord* window = AddWindow(&browser()->firstClass);
  BrowserInstance* b = browser();
  Fake().frameStep = [b](FrameRecord* frame, int32_t* delay) {
    *delay = 30;
    if (Brw_CountRequests(b) == 0) Brw_PostFrameEvent(b, frame, 7);
    return 0;
  };
  EXPECT_EQ(Brw_Step(browser()), 0);
  EXPECT_EQ(g_wakes, 0);
  EXPECT_EQ(Brw_CountRequests(browser()), 1);
  EXPECT_EQ(window->pendingSleep, 30);
  ASSERT_EQ(Brw_PostWindowEvent(browser(), window, 2), 1);
  EXPECT_EQ(g_wakes, 1);
  EXPECT_EQ(window->pendingSleep, 0);
}

// Three windows with a limit of 1: successive steps serve them in ring order; a suspended window is
// never stepped and reports idle.
TEST_F(BrowserStepTest, LimitedRoundRobinFollowsTheRing) {
  WindowClass* list = &browser()->firstClass;
  WindowRecord* a = AddWindow(list);
  WindowRecord* c = AddWindow(list);  // inserted after the head: ring a, c
  WindowRecord* b = AddWindow(list);  // ring a, b, c
  std::vector<WindowRecord*> stepped;
  Fake().frameStep = [&stepped](FrameRecord* frame, int32_t* delay) {
    stepped.push_back(frame->window);
    *delay = 1000;
    return 0;
  };
  browser()->prefs.values[PREF_WINDOW_STEP_LIMIT] = 1;
  for (int i = 0; i < 3; ++i) Brw_StepWindows(browser(), list);
  EXPECT_EQ(stepped, (std::vector<WindowRecord*>{a, b, c}));
  stepped.clear();
  b->flags |= WINDOW_SUSPENDED;
  b->pendingSleep = 0;
  for (int i = 0; i < 4; ++i) Brw_StepWindows(browser(), list);
  for (WindowRecord* window : stepped) EXPECT_NE(window, b);
  EXPECT_EQ(stepped.size(), 4u);
  // Only the suspended window left: it reports idle, however short its sleep.
  a->flags |= WINDOW_SUSPENDED;
  c->flags |= WINDOW_SUSPENDED;
  EXPECT_EQ(Brw_StepWindows(browser(), list), BRW_IDLE);
  // A negative limit counts as no limit; an empty class is idle.
  browser()->prefs.values[PREF_WINDOW_STEP_LIMIT] = -5;
  a->flags = c->flags = b->flags = 0;
  stepped.clear();
  EXPECT_EQ(Brw_StepWindows(browser(), list), 1000);
  EXPECT_EQ(stepped.size(), 3u);
  EXPECT_EQ(Brw_StepWindows(browser(), &browser()->secondClass), BRW_IDLE);
}

// A window that asked for 500 ms and is not stepped counts down by the time since the previous
// count-down; new load data or a wake ends its sleep at once.
TEST_F(BrowserStepTest, SleepCountsDownUntilWoken) {
  WindowClass* list = &browser()->firstClass;
  WindowRecord* busy = AddWindow(list);
  WindowRecord* sleeper = AddWindow(list);
  (void)busy;
  Fake().frameStep = [](FrameRecord*, int32_t* delay) {
    *delay = 500;
    return 0;
  };
  // Every window steps once; the limit then keeps the sleeper waiting while the other steps.
  Brw_StepWindows(browser(), list);
  EXPECT_EQ(sleeper->pendingSleep, 500);
  browser()->prefs.values[PREF_WINDOW_STEP_LIMIT] = 1;
  list->resumePoint = busy;
  SetTicks(0xffffff80u);             // the count-down crosses the wrap of the tick count
  Brw_StepWindows(browser(), list);  // the first count-down after start only sets the tick
  sleeper->pendingSleep = 500;
  AdvanceTicks(200);
  list->resumePoint = busy;
  EXPECT_EQ(Brw_StepWindows(browser(), list), 300);
  EXPECT_EQ(sleeper->pendingSleep, 300);
  // New load data in a child frame ends the sleep.
  FrameRecord* child = AddChildFrame(sleeper->topFrame);
  Atom url = Atom_InternCStr("http://child.test/");
  child->currentLoad = Fake_OpenLoad(browser(), url);
  Atom_Release(url);
  Fake_Arrive(child->currentLoad, 10, "<p>", true);
  list->resumePoint = busy;
  EXPECT_EQ(Brw_StepWindows(browser(), list), 0);
  // Once the frame's step has taken the completion, the complete load it keeps for its document no
  // longer ends a sleep, though its data-changed bit stays (else two windows under a limit of one
  // would never let the engine sleep).
  Req_FinishBody(child->currentLoad);
  sleeper->pendingSleep = 300;
  list->resumePoint = busy;
  EXPECT_EQ(Brw_StepWindows(browser(), list), 0);  // the completion itself is news
  child->flags |= FRAME_LOAD_REPORTED;
  sleeper->pendingSleep = 300;
  list->resumePoint = busy;
  EXPECT_EQ(Brw_StepWindows(browser(), list), 300);
  EXPECT_EQ(sleeper->pendingSleep, 300);
  // Wake with no callback changes nothing; with one it zeroes every sleep.
  sleeper->pendingSleep = 400;
  Brw_Wake(browser());
  EXPECT_EQ(sleeper->pendingSleep, 400);
  g_wakes = 0;
  Brw_SetWakeCallback(browser(), CountWake, nullptr);
  Brw_Wake(browser());
  EXPECT_EQ(g_wakes, 1);
  EXPECT_EQ(sleeper->pendingSleep, 0);
  EXPECT_EQ(busy->pendingSleep, 0);
  // Waking one window ends its sleep alone: outside a step the host is woken, within one the step
  // answers 0.
  sleeper->pendingSleep = busy->pendingSleep = 400;
  Brw_WakeWindow(browser(), sleeper);
  EXPECT_EQ(g_wakes, 2);
  EXPECT_EQ(sleeper->pendingSleep, 0);
  EXPECT_EQ(busy->pendingSleep, 400);
  browser()->flags |= BRW_IN_STEP;
  Brw_WakeWindow(browser(), busy);
  EXPECT_EQ(g_wakes, 2);
  EXPECT_NE(browser()->flags & BRW_STEP_AGAIN, 0u);
  browser()->flags &= ~(BRW_IN_STEP | BRW_STEP_AGAIN);
}

// Limits 1, 2 and unlimited reach the same state; only the number of steps differs.
TEST_F(BrowserStepTest, LimitsReachTheSameState) {
  std::map<intptr_t, std::vector<int32_t>> results;
  for (intptr_t limit : {intptr_t{1}, intptr_t{2}, intptr_t{BRW_IDLE}}) {
    browser()->firstClass = {};
    windows_.clear();
    ClearFrames();
    for (int i = 0; i < 5; ++i) AddWindow(&browser()->firstClass);
    std::map<FrameRecord*, int32_t> remaining;
    for (auto& frame : frames_) remaining[frame.get()] = 3;
    Fake().frameStep = [&remaining](FrameRecord* frame, int32_t* delay) {
      int32_t& left = remaining[frame];
      if (left > 0) --left;
      *delay = left > 0 ? 0 : BRW_IDLE;
      return 0;
    };
    browser()->prefs.values[PREF_WINDOW_STEP_LIMIT] = limit;
    int32_t steps = 0;
    while (Brw_Step(browser()) != BRW_IDLE && steps < 100) ++steps;
    std::vector<int32_t> state;
    for (auto& frame : frames_) state.push_back(remaining[frame.get()]);
    results[limit] = state;
    EXPECT_LT(steps, 100);
  }
  EXPECT_EQ(results[1], results[BRW_IDLE]);
  EXPECT_EQ(results[2], results[BRW_IDLE]);
  EXPECT_EQ(results[BRW_IDLE], std::vector<int32_t>(5, 0));
  browser()->firstClass = {};
  windows_.clear();
}

TEST_F(BrowserStepTest, WindowStepPostponedByProgressAndContentHandedOver) {
  WindowRecord* window = AddWindow(&browser()->firstClass);
  window->loadsInProgress = 2;
  browser()->firstClass.progressOp = [](WindowRecord*, WindowRecord*, int32_t) { return 0; };
  EXPECT_EQ(Brw_StepWindowDefault(browser(), window), 0);
  EXPECT_EQ(Fake_Count("FrameModule.docStep"), 0);  // no frame stepped
  EXPECT_EQ(window->pendingSleep, 0);
  EXPECT_EQ(window->flags & WINDOW_IN_STEP, 0);
  EXPECT_EQ(Brw_CountLoadingWindows(browser()), 1);
  browser()->firstClass.progressOp = Win_CheckProgress;
  // Both frames hold a pending load that has arrived whole: their content is ready.
  Fake().frameStep = [](FrameRecord*, int32_t* delay) {
    *delay = 40;
    return 0;
  };
  FrameRecord* child = AddChildFrame(window->topFrame);
  Atom url = Atom_InternCStr("http://whole.test/");
  for (FrameRecord* frame : {window->topFrame, child}) {
    frame->pendingLoad = Fake_OpenLoad(browser(), url);
    Fake_Arrive(frame->pendingLoad, 10);
  }
  Atom_Release(url);
  EXPECT_EQ(Brw_StepWindowDefault(browser(), window), 0);
  // Content of no known type is refused by its handler: each frame lets go of its pending load.
  for (FrameRecord* frame : {window->topFrame, child}) {
    EXPECT_EQ(frame->pendingLoad, nullptr);
    if (frame->pendingLoad != nullptr) Req_FreeHandle(frame->pendingLoad);
    frame->pendingLoad = nullptr;
  }
  EXPECT_EQ(Brw_StepWindowDefault(browser(), nullptr), BRW_IDLE);
  // A class step operation replaces the default one and sees the window being stepped.
  static WindowRecord* seen = nullptr;
  browser()->firstClass.stepOp = [](BrowserInstance* b, WindowRecord*) {
    seen = b->steppingWindow;
    return 7;
  };
  EXPECT_EQ(Brw_StepWindow(browser(), window), 7);
  EXPECT_EQ(seen, window);
  EXPECT_EQ(browser()->steppingWindow, nullptr);
}

TEST_F(BrowserStepTest, RefreshOnlyPaintsTheFirstClass) {
  EXPECT_EQ(Brw_RefreshWindows(browser()), BRW_IDLE);
  EXPECT_EQ(browser()->flags, 0u);
  WindowRecord* window = AddWindow(&browser()->firstClass);
  window->flags |= WINDOW_HOST_DRIVEN;
  AddWindow(&browser()->secondClass);
  // The frame's store holds one timer that wants another step in 25 ms.
  DocItemStore* store = window->topFrame->itemStore;
  Sub_ArmTimer(store, Sub_NewTimer(store, DOC_TIMER_MARQUEE), 25);
  RecordDrawing(window);
  window->topFrame->flags |= FRAME_PAINT_OPEN;
  EXPECT_EQ(Brw_RefreshWindows(browser()), 25);
  EXPECT_EQ(Fake_Count("FrameModule.docStep"), 0);  // the light step leaves the module alone
  EXPECT_EQ(EndPaints(), 1);
  EXPECT_EQ(window->topFrame->flags & FRAME_PAINT_OPEN, 0);
  EXPECT_EQ(Fake_Count("Vhost_FlushControlRoot"), 1);
  // The load manager and the network are not stepped, and the one item store step was the light one.
  EXPECT_EQ(Fake_Count("NetworkDelay"), 0);
  EXPECT_EQ(window->topFrame->paintNesting, 0);
  EXPECT_EQ(window->topFrame->flags & FRAME_IN_STEP, 0);
  EXPECT_EQ(browser()->flags & BRW_IN_STEP, 0u);
}

}  // namespace
