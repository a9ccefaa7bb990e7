#include "shell/host_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "platform/os_time.h"
#include "shell/player_app.h"
#include "shell/pref_block.h"

namespace {

constexpr uint32_t START_TICKS = 0x7fffff00;  // the wrap comes within the tests

// An application object with its engine window, timer service, host driver and root handler, over
// a real browser instance linked as the programs link it, on a held clock.
class HostDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Os_SetTickHold(1, START_TICKS);
    App_ClearEngineTimers();
    ASSERT_EQ(App_RegisterEngineWindowClass(), 1);
    app_ = static_cast<PlayerApp*>(std::calloc(1, sizeof(PlayerApp)));
    ASSERT_NE(app_, nullptr);
    Pref_InstallBrowserOps();
    ASSERT_EQ(Brw_Init(&app_->browser), 1);
    app_->engineWindow = Os_CreateWindow(APP_ENGINE_WINDOW_CLASS, "");
    ASSERT_NE(app_->engineWindow, 0u);
    Os_SetWindowData(app_->engineWindow, reinterpret_cast<intptr_t>(app_));
    app_->timers = {App_TimerSet, App_TimerCancel, app_};
    app_->handler = {&app_->browser, Handle, this};
    ASSERT_EQ(Drv_Init(&app_->driver, &app_->browser, &app_->timers, app_), 1);
    Drv_SetPreStep(&app_->driver, PreStep);
    Drv_SetPostStep(&app_->driver, PostStep);
    Drv_SetEventCallback(&app_->driver, OnEvent);
    Drv_SetRootHandler(&app_->driver, &app_->handler);
    current_ = this;
    Drv_Start(&app_->driver);
  }
  void TearDown() override {
    Drv_Teardown(&app_->driver);
    App_ReleaseEngineTimers(app_);
    Brw_Destroy(&app_->browser);
    Os_DestroyWindow(app_->engineWindow);
    std::free(app_);
    Os_SetTickHold(0, 0);
    current_ = nullptr;
  }

  // Delivers the messages that are due now, up to the limit of engine timers; the number that fired.
  int32_t Pump(int32_t limit = 1000) {
    int32_t fired = 0;
    OsMessage message;
    while (fired < limit && Os_GetMessage(&message, 0) == 1) {
      if (message.message == OS_MSG_TIMER && message.window == app_->engineWindow) ++fired;
      Os_DispatchMessage(&message);
    }
    return fired;
  }
  void Advance(uint32_t ms) { Os_SetTickHold(1, Os_GetTicks() + ms); }
  int32_t SlotsInUse() const {
    int32_t n = 0;
    for (int32_t i = 0; i < APP_ENGINE_TIMER_SLOTS; ++i) n += App_EngineTimerSlot(i)->inUse;
    return n;
  }

  static int32_t PreStep(HostDriver*) {
    ++current_->preSteps_;
    return current_->preResult_;
  }
  static int32_t PostStep(HostDriver*) {
    ++current_->steps_;
    if (current_->nestedStep_) current_->nestedResult_ = Drv_Step(&current_->app_->driver);
    return current_->postResult_;
  }
  static void OnEvent(HostDriver*, int32_t bits) { current_->events_.push_back(bits); }
  static int32_t Handle(RequestHandler* handler, HostRequest* request, HostResult*) {
    HostDriverTest* test = static_cast<HostDriverTest*>(handler->context);
    test->handled_.push_back(request->kind);
    return test->handlerResult_;
  }

  static HostDriverTest* current_;
  PlayerApp* app_ = nullptr;
  int32_t preSteps_ = 0;
  int32_t preResult_ = 0;
  int32_t steps_ = 0;
  int32_t postResult_ = BRW_IDLE;
  bool nestedStep_ = false;
  int32_t nestedResult_ = 0;
  intptr_t handlerResult_ = 0;
  std::vector<int32_t> events_;
  std::vector<int32_t> handled_;
};
HostDriverTest* HostDriverTest::current_ = nullptr;

TEST_F(HostDriverTest, WakesArmOneZeroTimerAndAnIdleEngineArmsNothing) {
  EXPECT_EQ(SlotsInUse(), 1);  // the start kicked
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(steps_, 1);
  EXPECT_EQ(SlotsInUse(), 0);  // idle: nothing armed
  EXPECT_EQ(app_->driver.armedTimer, 0);
  for (int i = 0; i < 3; ++i) Brw_Wake(&app_->browser);
  EXPECT_EQ(SlotsInUse(), 1);
  EXPECT_NE(app_->driver.flags & DRV_WAKE_ARMED, 0);
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(steps_, 2);
  EXPECT_EQ(Pump(), 0);
}

TEST_F(HostDriverTest, AWakeReplacesALongerTimer) {
  postResult_ = 250;
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(SlotsInUse(), 1);
  EXPECT_EQ(app_->driver.flags & DRV_WAKE_ARMED, 0);
  Advance(100);
  EXPECT_EQ(Pump(), 0);  // not due yet
  Brw_Wake(&app_->browser);
  EXPECT_EQ(SlotsInUse(), 1);
  EXPECT_NE(app_->driver.flags & DRV_WAKE_ARMED, 0);
  postResult_ = BRW_IDLE;
  EXPECT_EQ(Pump(), 1);  // the 0 ms timer, at once
  EXPECT_EQ(steps_, 2);
  Advance(1000);  // the old 250 ms window timer may still fire: its slot is free, so nothing runs
  Pump();
  EXPECT_EQ(steps_, 2);
  EXPECT_EQ(SlotsInUse(), 0);
}

// Queued requests go to the handler before any step; -2 ends the dispatch with delay 0 and -3 with
// idle; a memory notice is told to the event callback on the next step.
TEST_F(HostDriverTest, QueuedRequestsGoFirstAndEndCodesStopTheDispatch) {
  EXPECT_EQ(Pump(1), 1);
  const int32_t stepsBefore = steps_;
  WindowRecord held = {};  // a window whose loads hold memory events back
  held.next = &held;
  held.loadsInProgress = 1;
  app_->browser.firstClass.ringHead = &held;
  preResult_ = BRW_IDLE;  // keeps the engine step from running over the bare window
  Brw_PostNotify(&app_->browser, 0, nullptr, NOTIFY_MEMORY_LOW_IMAGES, nullptr, 0);  // in front, no wake
  ASSERT_EQ(Brw_PostNotify(&app_->browser, 0, nullptr, NOTIFY_LIMIT_REACHED, nullptr, 0), 1);
  ASSERT_EQ(Brw_CountRequests(&app_->browser), 2);
  handlerResult_ = -2;
  EXPECT_EQ(Pump(1), 1);                          // one request answered, then delay 0
  EXPECT_EQ(handled_.size(), 1u);
  EXPECT_EQ(steps_, stepsBefore);                // no engine step in that pass
  EXPECT_NE(app_->driver.flags & DRV_MEMORY_EVENT_1, 0);
  EXPECT_EQ(SlotsInUse(), 1);
  handlerResult_ = -3;
  EXPECT_EQ(Pump(1), 1);                          // the second: then idle, nothing armed
  EXPECT_EQ(handled_.size(), 2u);
  EXPECT_EQ(SlotsInUse(), 0);
  EXPECT_EQ(Brw_CountRequests(&app_->browser), 0);
  EXPECT_TRUE(events_.empty());  // held back while the window holds work
  Brw_Wake(&app_->browser);
  EXPECT_EQ(Pump(1), 1);
  EXPECT_TRUE(events_.empty());
  app_->browser.firstClass.ringHead = nullptr;
  preResult_ = 0;
  Brw_Wake(&app_->browser);
  EXPECT_EQ(Pump(1), 1);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], DRV_MEMORY_EVENT_1);
  EXPECT_EQ(app_->driver.flags & DRV_MEMORY_EVENTS, 0);
  EXPECT_EQ(steps_, stepsBefore + 1);
}

TEST_F(HostDriverTest, PreStepSkipsTheStepAndANestedStepDoesNothing) {
  preResult_ = 40;
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(steps_, 0);
  EXPECT_EQ(SlotsInUse(), 1);
  preResult_ = 0;
  nestedStep_ = true;
  Advance(40);
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(steps_, 1);
  EXPECT_EQ(nestedResult_, BRW_IDLE);
}

TEST_F(HostDriverTest, AModalDialogStopsTheDriverAndClosingItRestartsIt) {
  App_SetUiFlag(app_, UI_MODAL_DIALOG, 1);
  EXPECT_EQ(App_TestUiFlags(app_, UI_MODAL_DIALOG | UI_HIDDEN), UI_MODAL_DIALOG);
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(Drv_IsStopped(&app_->driver), 1);
  EXPECT_EQ(steps_, 0);
  Brw_Wake(&app_->browser);  // stopped: a wake arms nothing
  EXPECT_EQ(SlotsInUse(), 0);
  App_SetUiFlag(app_, UI_MODAL_DIALOG, 0);
  EXPECT_EQ(Drv_IsStopped(&app_->driver), 0);
  EXPECT_EQ(Pump(), 1);
  EXPECT_EQ(steps_, 1);
}

TEST_F(HostDriverTest, ThePumpWatchdogRefusesAfterTwentySecondsWithoutATimer) {
  EXPECT_EQ(Pump(), 1);
  Ui_ArmWatchdog(app_);
  EXPECT_EQ(Ui_SetEnginePumping(app_, 1), 0);  // kicks: a wake timer is armed
  EXPECT_NE(app_->driver.flags & DRV_WAKE_ARMED, 0);
  Advance(20001);
  EXPECT_EQ(Ui_SetEnginePumping(app_, 1), -1);
  EXPECT_EQ(Pump(), 1);  // a timer firing in pump mode pushes the deadline on
  Brw_Wake(&app_->browser);
  EXPECT_EQ(Ui_SetEnginePumping(app_, 1), 0);
  EXPECT_EQ(Ui_SetEnginePumping(app_, 0), 0);
  EXPECT_EQ(Drv_IsStopped(&app_->driver), 1);
}

TEST_F(HostDriverTest, TenSlotsAtMost) {
  std::vector<intptr_t> ids;
  for (int i = 0; i < 20; ++i) {
    intptr_t id = App_TimerSet(&app_->timers, 1000, [](void*) {}, nullptr);
    if (id == 0) break;
    ids.push_back(id);
  }
  EXPECT_EQ(ids.size(), 9u);  // the driver's own start timer holds the tenth
  App_TimerCancel(&app_->timers, ids[0]);
  EXPECT_EQ(App_TimerSet(&app_->timers, 5, [](void*) {}, nullptr), ids[0]);
  App_TimerCancel(&app_->timers, 99);  // outside 1 to 10: nothing
}

}  // namespace
