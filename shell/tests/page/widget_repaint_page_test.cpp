// A widget window's repaint of all its frames over a page in a real frame: each frame's whole client
// area is painted again, or handed to the host of a host-driven window.
#include "browser/tests/page/frame_page_fixture.h"
#include "shell/widget_window.h"

namespace {

class WidgetRepaintPageTest : public FramePageTest {};

// With scroll bars of some thickness, a tall page shows the vertical bar while the horizontal one
// stays hidden: the whole client area runs to the bottom of the view, over the hidden bar's room,
// which the view's copy-scroll moves like the rest; the host client size would leave it out.
TEST_F(WidgetRepaintPageTest, EveryFramesWholeClientAreaIsPaintedAgainHiddenBarsRoomIncluded) {
  table_.getScrollbarSizes = [](intptr_t, int32_t* width, int32_t* height) -> intptr_t {
    *width = *height = 10;
    return 1;
  };
  for (const bool hostDriven : {false, true}) {
    SCOPED_TRACE(hostDriven ? "host-driven" : "painted by the engine");
    if (hostDriven) window_->flags |= VIEW_WINDOW_HOST_DRIVEN;
    else window_->flags &= ~VIEW_WINDOW_HOST_DRIVEN;
    ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div style=\"height:2000px\"></div>"));
    const ViewRecord& view = Top()->view;
    ASSERT_NE(view.flags & VIEW_V_SHOWN, 0u);
    ASSERT_EQ(view.flags & VIEW_H_SHOWN, 0u);
    ASSERT_EQ(view.hostClientHeight, kHeight - 10);
    RecordingViewHost_Log().clear();
    Wwin_RepaintAllFrames(browser_.get(), window_);
    std::vector<std::string> calls;
    for (const std::string& entry : RecordingViewHost_Log())
      if (entry.rfind("beginPaint", 0) == 0 || entry.rfind("invalidateRect", 0) == 0)
        calls.push_back(entry.substr(0, entry.find(' ')) + " " + entry.substr(entry.rfind(' ') + 1));
    EXPECT_EQ(calls, (std::vector<std::string>{(hostDriven ? "invalidateRect" : "beginPaint") +
                                               std::string(" {0,0,190,150}")}));
  }
}

}  // namespace
