// The window's selecting frame in a page with an inline frame: a press that starts a selection in
// one frame clears the selection another frame showed and makes its own frame the one whose text
// the host copies.
#include <gtest/gtest.h>

#include <string>

#include "browser/host_api.h"
#include "browser/tests/page/frame_page_fixture.h"
#include "foundation/text/str_handle.h"
#include "paint/painter/selection.h"

namespace {

class SelectionPageTest : public FramePageTest {
 protected:
  static bool Selected(FrameRecord* frame) {
    SelRecord s{};
    Sel_ReadSelection(&frame->view.layout, &s);
    return s.start.node != 0;
  }
};

TEST_F(SelectionPageTest, APressInAnotherFrameClearsTheSelectionAndMovesTheCopyThere) {
  // The test font's cells are 7 pixels wide: "Inner" takes x 0..34 of the inline frame's view.
  WriteTempFile("selection_inner.html", "<body style=\"margin:0\"><p style=\"margin:0\">Inner words</p>");
  ASSERT_TRUE(ShowFile("selection_outer.html",
                       "<body style=\"margin:0\"><p style=\"margin:0\">Outer text</p>"
                       "<iframe src=\"selection_inner.html\" style=\"border:0\"></iframe>"));
  ASSERT_TRUE(SettleAll());
  FrameRecord* top = Top();
  FrameRecord* child = top->firstChild;
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(window_->lastFocusFrame, top);

  Brw_SelectAll(browser_.get(), window_);
  EXPECT_EQ(Brw_HasSelection(browser_.get(), window_), 1);
  EXPECT_EQ(Copied(), "Outer text\r\n");

  // A drag over "Inner" in the inline frame: the outer frame's selection is gone and the host's
  // copy reads the inline frame.
  Sel_StartAtPoint(&child->view.layout, 1, 5);
  EXPECT_FALSE(Selected(top));
  EXPECT_EQ(window_->lastFocusFrame, child);
  EXPECT_EQ(Brw_HasSelection(browser_.get(), window_), 0);
  Sel_ExtendToPoint(&child->view.layout, 34, 5);
  EXPECT_EQ(Copied(), "Inner");

  // A press back in the outer frame clears the inline frame's selection.
  Sel_StartAtPoint(&top->view.layout, 1, 5);
  EXPECT_FALSE(Selected(child));
  EXPECT_EQ(window_->lastFocusFrame, top);
  EXPECT_EQ(Copied(), "(none)");
}

}  // namespace
