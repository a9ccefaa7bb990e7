// A marquee of a laid-out page as its timer runs it: each step moves the content's boxes and has
// the host repaint the marquee's area, and a relayout (the page laid out again at another width)
// shows the content where the run has got to instead of leaving it out of sight.
#include <gtest/gtest.h>

#include <string>

#include "browser/doc_marquee.h"
#include "browser/doc_timers.h"
#include "browser/tests/page/frame_page_fixture.h"
#include "foundation/port/port_ticks.h"
#include "graphics/tests/recording_view_host.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/format_writers.h"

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
