// Blinking text of a laid-out page: the element's record, the phase turned by the store's blink
// timer, repaints of the blinking text in view, the timer stopping when none is in view, the
// duration after which text shows steadily, and a suspended window keeping text still.
#include <gtest/gtest.h>

#include <string>

#include "browser/doc_blink.h"
#include "browser/doc_timers.h"
#include "browser/tests/page/frame_page_fixture.h"
#include "foundation/port/port_ticks.h"
#include "graphics/tests/recording_view_host.h"

namespace {

class BlinkPageTest : public FramePageTest {
 protected:
  void SetUp() override {
    FramePageTest::SetUp();
    saved_ = *Sub_BlinkSettings();
  }
  void TearDown() override {
    *Sub_BlinkSettings() = saved_;
    FramePageTest::TearDown();
  }
  DocItemStore* Store() { return Top()->itemStore; }
  ArenaHandle BlinkTimer() { return Sub_FindTimerOfKind(Store(), DOC_TIMER_BLINK); }
  bool Armed() {
    const DocTimer* t = Sub_GetTimer(Store(), BlinkTimer());
    return t != nullptr && (t->flags & DOC_TIMER_ARMED) != 0;
  }
  int32_t DueIn() { return static_cast<int32_t>(Sub_GetTimer(Store(), BlinkTimer())->due - Port_GetTicks()); }
  bool Hidden() { return (Store()->flags & ITEM_STORE_BLINK_OFF) != 0; }
  int32_t Repaints() {
    int32_t n = 0;
    for (const std::string& line : RecordingViewHost_Log()) n += line.rfind("invalidateRect", 0) == 0 ? 1 : 0;
    return n;
  }
  // One turn of the phase, as the store's timer runs it once due.
  int32_t Turn() {
    RecordingViewHost_Log().clear();
    Sub_DisarmTimer(Store(), BlinkTimer());
    Sub_StepBlink(Store(), BlinkTimer());
    return Repaints();
  }
  BlinkSettings saved_;
};

constexpr const char* kPage =
    "<!DOCTYPE html><body style=\"margin:0\"><div><span id=near style=\"text-decoration: blink\">Hi</span></div>"
    "<div style=\"height:400px\">plain</div><div><span id=far style=\"text-decoration: blink\">low</span></div>";

// Each blinking element has a record; the phase turns with the on and off times, repainting the
// blinking text in view only; at the end of an off phase with nothing in view the timer stops until
// blinking restarts where the text is.
TEST_F(BlinkPageTest, ThePhaseTurnsWhileBlinkingTextIsInView) {
  *Sub_BlinkSettings() = BlinkSettings{40, 60, -1};
  ASSERT_TRUE(Show(kPage));
  const ArenaHandle near = Sub_FindBlinkElement(Store(), LayoutNode(ById("near")));
  const ArenaHandle far = Sub_FindBlinkElement(Store(), LayoutNode(ById("far")));
  ASSERT_NE(near, 0u);
  ASSERT_NE(far, 0u);
  EXPECT_EQ(Sub_FindBlinkElement(Store(), LayoutNode(Body())), 0u);
  ASSERT_TRUE(Armed());
  EXPECT_FALSE(Hidden());
  EXPECT_EQ(Turn(), 1);  // only the text in view
  EXPECT_TRUE(Hidden());
  EXPECT_GT(DueIn(), 20);
  EXPECT_LE(DueIn(), 40);
  EXPECT_EQ(Turn(), 1);
  EXPECT_FALSE(Hidden());
  EXPECT_GT(DueIn(), 40);
  // Scrolled to the plain text between them: the next off phase repaints nothing, the following
  // on phase stops the timer.
  Top()->view.scrollY = 100;
  EXPECT_EQ(Turn(), 0);
  EXPECT_TRUE(Hidden());
  EXPECT_TRUE(Armed());
  EXPECT_EQ(Turn(), 0);
  EXPECT_FALSE(Hidden());
  EXPECT_FALSE(Armed());
  // A restart over the far text finds it and runs the timer again; over empty space it stops it.
  const Rect nothing{0, 1000, 10, 10};
  Sub_RestartBlinking(Store(), &Sub_BlinkRecord(Store(), far)->rect);
  EXPECT_TRUE(Armed());
  Sub_RestartBlinking(Store(), &nothing);
  EXPECT_FALSE(Armed());
  // A suspended window keeps the text still: the phase does not turn.
  Top()->view.scrollY = 0;
  window_->flags |= WINDOW_SUSPENDED;
  EXPECT_EQ(Turn(), 0);
  EXPECT_FALSE(Hidden());
  window_->flags &= ~WINDOW_SUSPENDED;
}

// With a duration, a record starts stopped, runs from its first restart and, once its time is up,
// stops at the next hidden phase and shows steadily (its subtree marked not blinking).
TEST_F(BlinkPageTest, WithADurationTextBlinksForThatLongThenShowsSteadily) {
  *Sub_BlinkSettings() = BlinkSettings{40, 60, 1000};
  ASSERT_TRUE(Show(kPage));
  const ArenaHandle near = Sub_FindBlinkElement(Store(), LayoutNode(ById("near")));
  ASSERT_NE(near, 0u);
  // Building the boxes restarted blinking everywhere: both records run for the duration.
  EXPECT_EQ(Sub_BlinkRecord(Store(), near)->flags & BLINK_STOPPED, 0);
  EXPECT_EQ(Turn(), 1);
  EXPECT_EQ(Turn(), 1);
  EXPECT_EQ(Sub_BlinkRecord(Store(), near)->flags & BLINK_STOPPED, 0);
  // Its time is up: it stops at the next hidden phase and is not repainted.
  Sub_BlinkRecord(Store(), near)->stopTick = Port_GetTicks() - 1;
  EXPECT_EQ(Turn(), 0);
  EXPECT_NE(Sub_BlinkRecord(Store(), near)->flags & BLINK_STOPPED, 0);
  // A restart over it runs it again.
  Sub_RestartBlinking(Store(), &Sub_BlinkRecord(Store(), near)->rect);
  EXPECT_EQ(Sub_BlinkRecord(Store(), near)->flags & BLINK_STOPPED, 0);
}

}  // namespace
