// The view's background in a real frame: the root's, else the body's, taken again when a script
// restyles either of them, with the whole view repainted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browser/tests/page/frame_page_fixture.h"
#include "graphics/tests/recording_view_host.h"
#include "paint/painter/painter.h"
#include "paint/view/view_record.h"
#include "style/html_doc_restyle.h"
#include "style/style_vocab.h"

namespace {

class ViewBackgroundPageTest : public FramePageTest {
 protected:
  DocObserver* Observer() { return static_cast<DocObserver*>(Top()->contentObserver); }
  ArenaHandle Html() { return Tree_GetNode(&Top()->docSet.current->tree, Body())->parent; }
  int32_t Write(ArenaHandle element, const char* value) {
    InitiatorInfo initiator{};
    return Elem_SetStyleProperty(Observer(), element, CSS_REC_BACKGROUND, value,
                                 static_cast<int32_t>(std::strlen(value)), CHARSET_UTF_8, 0, &initiator);
  }
  static int32_t Count(const std::string& prefix) {
    int32_t n = 0;
    for (const std::string& entry : RecordingViewHost_Log()) n += entry.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // The fills of a whole paint of the view, in order.
  std::vector<std::string> PaintFills() {
    RecordingViewHost_Log().clear();
    View_Paint(&Top()->view, 1, nullptr);
    std::vector<std::string> fills;
    for (const std::string& entry : RecordingViewHost_Log())
      if (entry.rfind("fillRect", 0) == 0) fills.push_back(entry);
    return fills;
  }
};

TEST_F(ViewBackgroundPageTest, ARestyleOfTheBodyOrRootReachesTheViewAndRepaintsIt) {
  struct Case {
    const char* page;
    bool onHtml;         // the write goes to the html element, else the body
    uint32_t view;       // the view's background afterwards
    const char* bodyFill;  // the colour the body's block fills itself with, or none
  } cases[] = {
      // The body lends the view its background: its new colour is the view's.
      {"<body style=\"background:#ff0000\"><p>x</p>", false, 0xff00ff00u, nullptr},
      // The root has its own: the body paints its new colour itself, the view keeps the root's.
      {"<html style=\"background:#0000ff\"><body style=\"background:#ff0000\"><p>x</p>", false, 0xff0000ffu, "0xff00ff00"},
      // The root gains one: it becomes the view's, and the body paints its own.
      {"<body style=\"background:#ff0000\"><p>x</p>", true, 0xff00ff00u, "0xffff0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    ASSERT_TRUE(Show(std::string("<!DOCTYPE html>") + c.page));
    RecordingViewHost_Log().clear();
    ASSERT_EQ(Write(c.onHtml ? Html() : Body(), "#00ff00"), 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Top()->view.background, c.view);
    EXPECT_GT(Count("invalidateRect"), 0);
    const std::vector<std::string> fills = PaintFills();
    ASSERT_FALSE(fills.empty());
    char first[64];
    std::snprintf(first, sizeof(first), "{0,0,%d,%d} 0x%08x", kWidth, kHeight, c.view);
    EXPECT_NE(fills.front().find(first), std::string::npos) << fills.front();
    int32_t bodyFills = 0;
    for (size_t i = 1; i < fills.size(); ++i)
      bodyFills += c.bodyFill != nullptr && fills[i].find(c.bodyFill) != std::string::npos ? 1 : 0;
    EXPECT_EQ(bodyFills, c.bodyFill != nullptr ? 1 : 0);
    // Nothing else fills the view's colour over the page.
    if (c.bodyFill == nullptr) {
      EXPECT_EQ(fills.size(), 1u);
    }
  }
}

// With scroll bars of some thickness, a tall page shows the vertical bar while the horizontal one
// stays hidden: the whole client area of a host-driven window that is painted again runs to the
// bottom of the view, over the hidden bar's room, which the view's copy-scroll moves like the rest.
TEST_F(ViewBackgroundPageTest, AHostDrivenWindowsWholeRepaintCoversTheHiddenBarsRoom) {
  table_.getScrollbarSizes = [](intptr_t, int32_t* width, int32_t* height) -> intptr_t {
    *width = *height = 10;
    return 1;
  };
  window_->flags |= VIEW_WINDOW_HOST_DRIVEN;
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div style=\"height:2000px\"></div>"));
  ViewRecord* view = &Top()->view;
  ASSERT_NE(view->flags & VIEW_V_SHOWN, 0u);
  ASSERT_EQ(view->flags & VIEW_H_SHOWN, 0u);
  Rect client{};
  View_GetClientRect(view, &client);
  EXPECT_EQ(client.height, kHeight);
  RecordingViewHost_Log().clear();
  Paint_InvalidateRect(&view->layout, nullptr);
  std::vector<std::string> invalidated;
  for (const std::string& entry : RecordingViewHost_Log())
    if (entry.rfind("invalidateRect", 0) == 0) invalidated.push_back(entry.substr(entry.rfind(' ') + 1));
  EXPECT_EQ(invalidated, (std::vector<std::string>{"{0,0,190,150}"}));
}

}  // namespace
