// Marquees of a laid-out page: the content is laid out inside the marquee's box (its height from
// the content, its width the content's own on one line for a horizontal marquee), the marquee's
// record starts it at the entering edge, and each step of its timer moves the content's boxes.
#include <gtest/gtest.h>

#include "browser/doc_marquee.h"
#include "browser/doc_timers.h"
#include "browser/tests/page/frame_page_fixture.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/format_writers.h"

namespace {

class MarqueeLayoutPageTest : public FramePageTest {
 protected:
  DocItemStore* Store() { return Top()->itemStore; }
  LayoutContext* Layout() { return &Top()->view.layout; }
  const ScrollBox* Marquee(const char* id) {
    const ArenaHandle box = Bfmt_ScrollBoxOf(Layout(), LayoutNode(ById(id)));
    return box != 0 && Box_IsKind(Layout(), box, BOX_MARQUEE) ? Box_As<ScrollBox>(Layout(), box) : nullptr;
  }
  // The document position of the first block or line container inside the element's inner block.
  void ContentAt(const char* id, int32_t* x, int32_t* y) {
    const ArenaHandle inner = Box_As<ElementNodeBox>(Layout(), LayoutNode(ById(id)))->principalBox;
    *x = *y = 0;
    Box_GetDocPosition(Layout(), Box_FirstChildOf(Layout(), inner), x, y);
  }
  // One step of the element's marquee timer, as the store runs it once due.
  void Step(const char* id) {
    const ArenaHandle record = Sub_FindMarquee(Store(), LayoutNode(ById(id)));
    ASSERT_NE(record, 0u);
    const ArenaHandle timer = Sub_MarqueeRecord(Store(), record)->timer;
    Sub_DisarmTimer(Store(), timer);
    Sub_StepMarquee(Store(), timer);
  }
};

constexpr const char* kPage =
    "<!DOCTYPE html><body style=\"margin:0\">"
    "<marquee id=h style=\"width:200px; border:1px solid; padding:0 3px\">Moving text</marquee>"
    "<marquee id=v direction=up scrollamount=6 style=\"width:100px; height:40px\">"
    "<div style=\"width:20px; height:12px\"></div></marquee>"
    "<div id=after style=\"height:5px\"></div>";

// A horizontal marquee is as high as its line of text and as wide as its style says; its content
// is as wide as the text, starts at the right edge of the box and moves left by the step amount.
TEST_F(MarqueeLayoutPageTest, AHorizontalMarqueesTextEntersFromTheRightAndMovesLeft) {
  ASSERT_TRUE(Show(kPage));
  const ScrollBox* h = Marquee("h");
  ASSERT_NE(h, nullptr);
  const Rect box = ElementRect(ById("h"));
  EXPECT_EQ(box.width, 208);
  EXPECT_GT(box.height, 2);  // the text's line, between the borders
  EXPECT_EQ(h->viewWidth, 206);
  EXPECT_GT(h->contentWidth, 0);
  EXPECT_LT(h->contentWidth, 200);  // the text's own width, not the box's
  EXPECT_EQ(ElementRect(ById("v")).y, box.y + box.height);
  int32_t x0 = 0, y0 = 0;
  ContentAt("h", &x0, &y0);
  EXPECT_EQ(x0, box.x + 1 + 206 + 3);  // past the viewport's right edge, at its padding
  Step("h");
  int32_t x1 = 0, y1 = 0;
  ContentAt("h", &x1, &y1);
  Step("h");
  int32_t x2 = 0, y2 = 0;
  ContentAt("h", &x2, &y2);
  EXPECT_EQ(x1, x0 - 6);
  EXPECT_EQ(x2, x1 - 6);
  EXPECT_EQ(y2, y0);
}

// A marquee moving up keeps its given height, its content enters from the bottom and rises.
TEST_F(MarqueeLayoutPageTest, AMarqueeMovingUpEntersFromTheBottom) {
  ASSERT_TRUE(Show(kPage));
  const ScrollBox* v = Marquee("v");
  ASSERT_NE(v, nullptr);
  const Rect box = ElementRect(ById("v"));
  EXPECT_EQ(box.height, 40);
  EXPECT_EQ(v->contentHeight, 12);
  EXPECT_EQ(ElementRect(ById("after")).y, box.y + 40);
  int32_t x0 = 0, y0 = 0;
  ContentAt("v", &x0, &y0);
  EXPECT_EQ(x0, box.x);
  EXPECT_EQ(y0, box.y + 40);
  Step("v");
  int32_t x1 = 0, y1 = 0;
  ContentAt("v", &x1, &y1);
  EXPECT_EQ(x1, x0);
  EXPECT_EQ(y1, y0 - 6);
}

}  // namespace
