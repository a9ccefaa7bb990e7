// What a real frame's settings tell its layout: the fit-to-width switch squeezes an image into a
// narrow line, the image settings word decides whether a complete image takes its size from style
// again, and an embedded frame that follows its content takes its child document's size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/frame_item_views.h"
#include "browser/tests/page/frame_page_fixture.h"
#include "graphics/tests/png_fixture.h"
#include "layout/image_resources.h"
#include "layout/item_geometry.h"
#include "layout/layout_services.h"
#include "layout/text_groups.h"

namespace {

class FrameFactsPageTest : public FramePageTest {
 protected:
  LayoutContext* Layout() { return &Top()->view.layout; }

  // A window made again from the browser's preferences, as the player makes one.
  void RemakeWindow() {
    Brw_DestroyWindow(browser_.get(), window_);
    window_ = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
    ASSERT_NE(window_, nullptr);
  }

  // An image box of the frame's layout: the inline box of a flow of the box tree or its layers.
  ArenaHandle FirstImageBox() {
    LayoutContext* c = Layout();
    std::vector<ArenaHandle> work = {c->boxes.root, c->rootLayer};
    while (!work.empty()) {
      const ArenaHandle box = work.back();
      work.pop_back();
      if (box == 0) continue;
      if (Box_IsKind(c, box, BOX_IMAGE)) return box;
      if (Box_IsKind(c, box, BOX_FLOW)) work.push_back(Box_As<FlowBox>(c, box)->inlineBox);
      for (ArenaHandle child = Tree_GetNode(&c->boxes, box)->firstChild; child != 0;
           child = Tree_GetNode(&c->boxes, child)->nextSibling)
        work.push_back(child);
    }
    return 0;
  }
};

// A 300 x 100 image in a 200-pixel view: shown whole, or fitted into the line keeping its aspect
// ratio when the window's fit-to-width preference is set.
TEST_F(FrameFactsPageTest, TheFitToWidthSettingSqueezesAnImageIntoANarrowLine) {
  PngSpec spec;
  spec.width = 300;
  spec.height = 100;
  WriteTempFile("facts_wide.png", WritePng(spec).data(), WritePng(spec).size());
  struct Case {
    int32_t preference;
    int32_t width, height;
  };
  for (const Case& c : {Case{0, 300, 100}, Case{1, kWidth, kWidth / 3}}) {
    SCOPED_TRACE(testing::Message() << "fit to width " << c.preference);
    browser_->prefs.values[PREF_WIN_FLAG_BIT2] = c.preference;
    RemakeWindow();
    EXPECT_EQ((Top()->settings.words[SET_FLAGS] & 0x4) != 0, c.preference != 0);
    ASSERT_TRUE(ShowFile("facts_wide.html", "<!DOCTYPE html><body style=\"margin:0\"><img id=i "
                                            "src=\"facts_wide.png\"></body>"));
    int32_t nw = 0, nh = 0, dw = 0, dh = 0;
    ASSERT_EQ(Frm_EventStoreOps()->imageSizes(Top(), LayoutNode(ById("i")), &nw, &nh, &dw, &dh), 1);
    EXPECT_EQ(nw, 300);
    EXPECT_EQ(dw, c.width);
    EXPECT_EQ(dh, c.height);
  }
}

// A complete image restyled: its box takes its size-from-style flags again only when the frame's
// image settings word has flag 8; an image still loading always does.
TEST_F(FrameFactsPageTest, ACompleteImageTakesItsSizeFromStyleOnlyWithTheImageSetting) {
  PngSpec spec;
  spec.width = 40;
  spec.height = 20;
  const std::vector<uint8_t> png = WritePng(spec);
  WriteTempFile("facts_sized.png", png.data(), png.size());
  struct Case {
    int32_t imageSettings;
    int32_t flags;
  };
  const int32_t fromStyle = IMGBOX_SIZE_FROM_STYLE | IMGBOX_MIN_WIDTH | IMGBOX_MIN_HEIGHT;
  for (const Case& c : {Case{0, 0}, Case{static_cast<int32_t>(LAYOUT_IMAGE_RESTYLE_SIZE_FLAGS), fromStyle}}) {
    SCOPED_TRACE(testing::Message() << "image settings " << c.imageSettings);
    window_->settings.words[SET_IMAGE_MODE] = c.imageSettings;
    ASSERT_TRUE(ShowFile("facts_sized.html", "<!DOCTYPE html><body style=\"margin:0\"><img id=i "
                                             "src=\"facts_sized.png\" style=\"width:30px; height:15px\"></body>"));
    const ArenaHandle box = FirstImageBox();
    ASSERT_NE(box, 0u);
    ReplacedBox* image = Box_As<ReplacedBox>(Layout(), box);
    ASSERT_EQ(Rgeo_IsItemImageLoaded(Top()->itemStore, image->item), 1);
    ASSERT_EQ(Bfmt_ComputeReplacedGroups(Layout(), LayoutNode(ById("i")), BOX_IMAGE), 1);
    image = Box_As<ReplacedBox>(Layout(), box);
    EXPECT_EQ(image->placeholder & fromStyle, c.flags);
    // The style's size is what is shown either way.
    EXPECT_EQ(ElementRect(ById("i")).width, 30);
  }
}

// An iframe and an object showing a page: the default 300 x 150 until the item follows its content,
// then the size of the child's laid-out document.
TEST_F(FrameFactsPageTest, AnEmbeddedFrameThatFollowsItsContentTakesItsChildDocumentsSize) {
  WriteTempFile("facts_inner.html", "<!DOCTYPE html><body style=\"margin:0\"><div style=\"width:90px; "
                                    "height:40px\"></div></body>");
  for (const char* element : {"<iframe id=f src=\"facts_inner.html\" style=\"border:0\"></iframe>",
                              "<object id=f type=\"text/html\" data=\"facts_inner.html\"></object>"}) {
    SCOPED_TRACE(element);
    ASSERT_TRUE(ShowFile("facts_outer.html", std::string("<!DOCTYPE html><body style=\"margin:0\">") + element));
    ASSERT_TRUE(SettleAll());
    FrameRecord* child = Top()->firstChild;
    ASSERT_NE(child, nullptr);
    const ArenaHandle record = Frm_FrameItemOfChild(Top(), child);
    ASSERT_NE(record, 0u);
    const ArenaHandle box = Lay_FrameItemBox(Layout(), record);
    ASSERT_TRUE(Box_IsKind(Layout(), box, BOX_EMBEDDED_FRAME));
    EXPECT_EQ(Box_As<ReplacedBox>(Layout(), box)->contentWidth, 300);
    EXPECT_EQ(Box_As<ReplacedBox>(Layout(), box)->contentHeight, 150);
    ASSERT_GT(child->view.documentWidth, 0);
    ASSERT_GT(child->view.documentHeight, 0);

    FrameItemFacts facts{};
    ASSERT_EQ(Frm_FrameItemFacts(Top(), record, &facts), 1);
    facts.layout->switches |= FRAME_ITEM_FOLLOWS_CONTENT;
    ASSERT_EQ(Lay_LayoutFrameItem(Layout(), record, 2), 1);
    ASSERT_TRUE(Settle());
    const ReplacedBox* shown = Box_As<ReplacedBox>(Layout(), Lay_FrameItemBox(Layout(), record));
    EXPECT_EQ(shown->contentWidth, child->view.documentWidth);
    EXPECT_EQ(shown->contentHeight, child->view.documentHeight);
  }
}

}  // namespace
