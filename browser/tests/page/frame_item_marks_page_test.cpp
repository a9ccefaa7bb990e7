// An iframe's frame item in a real page: the child frame is bound to its element's item, which is
// marked changed while the frame is not the window's active frame (the host may have changed the
// child's view meanwhile); a view refresh that needs no new layout gives each changed child view
// its box's laid-out size again.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "browser/frame_item_views.h"
#include "browser/tests/page/frame_page_fixture.h"
#include "markup/html/doc_record.h"

namespace {

class FrameItemMarksTest : public FramePageTest {
 protected:
  void SetUp() override {
    FramePageTest::SetUp();
    SubviewHost::sizes.clear();
    SubviewHost::topWidth = kWidth;
    SubviewHost::topHeight = kHeight;
    table_.createSubview = SubviewHost::Create;
    table_.resizeSubview = SubviewHost::Resize;
    table_.getViewSize = table_.getClientSize = SubviewHost::Size;
  }

  // Shows the page and steps until its iframe's page is laid out too; the iframe's child frame.
  FrameRecord* ShowWithFrame(const std::string& page) {
    if (!Show(page) || !SettleAll()) return nullptr;
    return Top()->firstChild;
  }

  // The flag word of the frame item of the iframe element with the id.
  int32_t* ItemFlags(const char* id) {
    return Node_ItemFlags(Top()->itemStore, reinterpret_cast<void*>(static_cast<uintptr_t>(LayoutNode(ById(id)))));
  }

  // The child's document lets the frame be activated, as a document that takes input of its own does.
  static void Activatable(FrameRecord* child) { child->docSet.current->flags |= DOC_FRAME_ACTIVATABLE; }
};

// A frame's body document can take the window's activation as it stands, an iframe's as a
// frameset's cell; a frameset document is not marked (its frames take the activation).
TEST_F(FrameItemMarksTest, AFrameOfABodyDocumentCanBeActivated) {
  WriteTempFile("inner.html", "<!DOCTYPE html><body><p>inner</p></body>");
  struct Case {
    const char* page;
    bool topBody;
  };
  for (const Case& c : {Case{"<!DOCTYPE html><body><iframe id=f src=inner.html></iframe></body>", true},
                        Case{"<!DOCTYPE html><body><iframe id=f></iframe></body>", true},
                        Case{"<frameset rows='*'><frame src='inner.html'></frameset>", false}}) {
    FrameRecord* child = ShowWithFrame(c.page);
    ASSERT_NE(child, nullptr) << c.page;
    while (child->firstChild != nullptr) child = child->firstChild;
    EXPECT_EQ((Top()->docSet.current->flags & DOC_FRAME_ACTIVATABLE) != 0, c.topBody) << c.page;
    EXPECT_EQ(Frm_CanActivate(child), 1) << c.page;
    EXPECT_EQ(Frm_SetActiveFrame(window_, child), 1) << c.page;
    Frm_SetActiveFrame(window_, nullptr);
  }
}

TEST_F(FrameItemMarksTest, TheIframesItemIsMarkedChangedOnDeactivationAndClearedOnActivation) {
  FrameRecord* child = ShowWithFrame("<!DOCTYPE html><body><iframe id=f></iframe></body>");
  ASSERT_NE(child, nullptr);
  int32_t* flags = ItemFlags("f");
  ASSERT_NE(flags, nullptr);
  // The frame made for the element holds the element's item, which names it.
  ASSERT_NE(child->elementItem, nullptr);
  EXPECT_EQ(&child->elementItem->flags, flags);
  EXPECT_EQ(child->elementItem->frame, child);
  Activatable(child);
  *flags |= FRAME_ITEM_CHANGED;
  ASSERT_EQ(Frm_SetActiveFrame(window_, child), 1);
  EXPECT_EQ(*flags & FRAME_ITEM_CHANGED, 0);
  ASSERT_EQ(Frm_SetActiveFrame(window_, nullptr), 1);
  EXPECT_NE(*flags & FRAME_ITEM_CHANGED, 0);
  ASSERT_EQ(Frm_SetActiveFrame(window_, child), 1);
  EXPECT_EQ(*flags & FRAME_ITEM_CHANGED, 0);
  ASSERT_EQ(Frm_SetActiveFrame(window_, nullptr), 1);

  // The next page: the old item and frame go with their document; the new iframe's frame is
  // bound to its own item.
  FrameRecord* next = ShowWithFrame("<!DOCTYPE html><body><p>x</p><iframe id=g></iframe></body>");
  ASSERT_NE(next, nullptr);
  ASSERT_NE(ItemFlags("g"), nullptr);
  ASSERT_NE(next->elementItem, nullptr);
  EXPECT_EQ(&next->elementItem->flags, ItemFlags("g"));
  EXPECT_EQ(next->elementItem->frame, next);
}

// The host gives the child's view another size while the frame is active; after deactivation a
// view refresh that needs no new layout gives the view its box's laid-out size again, and hides it
// when its element has no box. A frame that never left the active state keeps what the host gave.
TEST_F(FrameItemMarksTest, AChangedIframeTakesItsLaidOutSizeAgainOnARefresh) {
  const std::pair<int32_t, int32_t> hostSize{7, 9};
  struct Case {
    const char* style;
    bool deactivated;
    std::pair<int32_t, int32_t> expected;
    bool shownAfter;  // the item still counts its child's view as shown
  } cases[] = {
      {"width:120px;height:60px", true, {120, 60}, true},
      {"display:block;width:50%;height:30px", true, {kWidth / 2, 30}, true},
      {"width:120px;height:60px", false, hostSize, true},
      {"display:none;width:120px;height:60px", true, hostSize, false},
      {"display:none;width:120px;height:60px", false, hostSize, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.style) + (c.deactivated ? " deactivated" : " never active"));
    SubviewHost::sizes.clear();
    FrameRecord* child =
        ShowWithFrame(std::string("<!DOCTYPE html><body style=\"margin:0\"><iframe id=f style=\"border:0;") +
                      c.style + "\"></iframe></body>");
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(SubviewHost::sizes.size(), 1u);
    int32_t* flags = ItemFlags("f");
    ASSERT_NE(flags, nullptr);
    *flags |= FRAME_ITEM_VIEW_SHOWN;
    SubviewHost::sizes[0] = hostSize;
    if (c.deactivated) {
      Activatable(child);
      ASSERT_EQ(Frm_SetActiveFrame(window_, child), 1);
      ASSERT_EQ(Frm_SetActiveFrame(window_, nullptr), 1);
      EXPECT_NE(*flags & FRAME_ITEM_CHANGED, 0);
    }
    Frm_RefreshView(Top());
    EXPECT_EQ(SubviewHost::sizes[0], c.expected);
    EXPECT_EQ(*flags & FRAME_ITEM_CHANGED, 0) << "the refresh takes the mark";
    EXPECT_EQ((*flags & FRAME_ITEM_VIEW_SHOWN) != 0, c.shownAfter);
  }
}

}  // namespace
