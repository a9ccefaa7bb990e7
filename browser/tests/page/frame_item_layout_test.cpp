// Frame items in a real frame: an item's box laid out again, the relayout walk, the scroll limits a
// child frame's content size gives its item, and the store's embedded object items.
#include <gtest/gtest.h>

#include "browser/frame_item_views.h"
#include "browser/tests/page/frame_page_fixture.h"
#include "layout/driver_services.h"
#include "layout/layout_services.h"
#include "paint/forms/form_model.h"
#include "style/html_doc_frames.h"

namespace {

// Two iframes (records 1 and 2): one shown at a given size, one without boxes.
constexpr const char* kFramesPage =
    "<!DOCTYPE html><body style=\"margin:0\"><div style=\"height:30px\"></div>"
    "<iframe id=f style=\"display:block; border:0; width:120px; height:80px\"></iframe>"
    "<iframe id=h style=\"display:none\"></iframe><input id=i>";

class FrameItemLayoutTest : public FramePageTest {
 protected:
  LayoutContext* Layout() { return &Top()->view.layout; }
  bool RelayoutPending() {
    LayoutViewState state{};
    Box_ReadViewState(Layout(), &state);
    return (state.flags & LAYOUT_VIEW_RELAYOUT) != 0;
  }
  static ArenaHandle FirstObject(DocItemStore* store) {
    return Tree_GetNode(&store->tree, store->lists[ITEM_LIST_OBJECTS])->firstChild;
  }
  FrameItemLayoutState* State(ArenaHandle item) {
    FrameItemFacts facts{};
    return Frm_FrameItemFacts(Top(), item, &facts) ? facts.layout : nullptr;
  }
};

TEST_F(FrameItemLayoutTest, AnItemsBoxIsFoundAndLaidOutAgain) {
  ASSERT_TRUE(Show(kFramesPage));
  const ArenaHandle box = Lay_FrameItemBox(Layout(), 1);
  ASSERT_TRUE(Box_IsKind(Layout(), box, BOX_EMBEDDED_FRAME));
  EXPECT_EQ(Box_As<ReplacedBox>(Layout(), box)->contentWidth, 120);
  ASSERT_FALSE(RelayoutPending());
  // Set up again from the element's style and marked: the next pass lays it out.
  EXPECT_EQ(Lay_LayoutFrameItem(Layout(), 1, 2), 1);
  EXPECT_TRUE(RelayoutPending());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Box_As<ReplacedBox>(Layout(), Lay_FrameItemBox(Layout(), 1))->contentWidth, 120);
  // Without boxes, or not a record at all: nothing to lay out, and not a failure.
  EXPECT_EQ(Lay_FrameItemBox(Layout(), 2), 0u);
  EXPECT_EQ(Lay_LayoutFrameItem(Layout(), 2, 0), -1);
  EXPECT_EQ(Lay_LayoutFrameItem(Layout(), 99, 0), -1);
  // The records by their element's layout node (the hidden iframe has a node, not a box).
  EXPECT_EQ(Sub_FindFrameItemByLayoutId(Top()->itemStore, LayoutNode(ById("f"))), 1u);
  EXPECT_EQ(Sub_FindFrameItemByLayoutId(Top()->itemStore, LayoutNode(ById("h"))), 2u);
  EXPECT_EQ(Sub_FindFrameItemByLayoutId(Top()->itemStore, LayoutNode(ById("i"))), 0u);
}

TEST_F(FrameItemLayoutTest, TheRelayoutWalkMarksItemsThatFollowTheirContent) {
  ASSERT_TRUE(Show(kFramesPage));
  FrameItemLayoutState* shown = State(1);
  ASSERT_NE(shown, nullptr);
  // Set up by their element's build (also the one that got no boxes).
  EXPECT_NE(shown->switches & FRAME_ITEM_READY, 0u);
  EXPECT_NE(State(2)->switches & FRAME_ITEM_READY, 0u);
  // Inline frames are not frameset items: only the mark reaches them, only with the switch, and
  // only where there is a box to mark.
  EXPECT_EQ(Sub_RelayoutFrameItems(Top()->itemStore, 1), 1);
  EXPECT_FALSE(RelayoutPending());
  State(2)->switches |= FRAME_ITEM_FOLLOWS_CONTENT;
  EXPECT_EQ(Sub_RelayoutFrameItems(Top()->itemStore, 1), 1);
  EXPECT_FALSE(RelayoutPending());
  State(1)->switches |= FRAME_ITEM_FOLLOWS_CONTENT;
  EXPECT_EQ(Sub_RelayoutFrameItems(Top()->itemStore, 0), 1);
  EXPECT_FALSE(RelayoutPending());
  EXPECT_EQ(Sub_RelayoutFrameItems(Top()->itemStore, 1), 1);
  EXPECT_TRUE(RelayoutPending());
}

TEST_F(FrameItemLayoutTest, AFramesetIsLaidOutAgainWhenFramesAreShownInline) {
  ASSERT_TRUE(Show("<!DOCTYPE html><frameset cols=\"50%,50%\"><frame><frame></frameset>"));
  FrameItemFacts facts{};
  ASSERT_EQ(Frm_FrameItemFacts(Top(), 1, &facts), 1);
  ASSERT_NE(facts.recordFlags & FRAME_REC_FRAMESET, 0u);
  EXPECT_NE(facts.layout->switches & FRAME_ITEM_READY, 0u);
  EXPECT_EQ(Sub_RelayoutFrameItems(Top()->itemStore, 0), 1);
  EXPECT_FALSE(RelayoutPending());
  Top()->settings.words[SET_LAYOUT_MODE] |= 0x400;
  EXPECT_EQ(Sub_RelayoutFrameItems(Top()->itemStore, 0), 1);
  EXPECT_TRUE(RelayoutPending());
}

// The item is 120 x 80; each row gives the switches, the child's content size and the limits.
TEST_F(FrameItemLayoutTest, TheChildsContentSizeSetsTheItemsScrollLimitsAsItsSwitchesAllow) {
  ASSERT_TRUE(Show(kFramesPage));
  struct Case {
    uint32_t switches;
    int32_t width, height;
    int32_t limitX, limitY;
  };
  const Case cases[] = {
      {0, 300, 300, -1, -1},
      {FRAME_ITEM_WIDTH_GROWS, 300, 300, 300, -1},
      {FRAME_ITEM_WIDTH_GROWS, 100, 300, -1, -1},
      {FRAME_ITEM_WIDTH_SHRINKS, 100, 50, 100, -1},
      {FRAME_ITEM_WIDTH_SHRINKS, 120, 50, -1, -1},
      {FRAME_ITEM_HEIGHT_GROWS, 100, 300, -1, 300},
      {FRAME_ITEM_HEIGHT_SHRINKS, 100, 50, -1, 50},
      {FRAME_ITEM_HEIGHT_GROWS | FRAME_ITEM_VLIMIT_ZERO, 100, 300, -1, 0},
      {FRAME_ITEM_HEIGHT_GROWS | FRAME_ITEM_VLIMIT_ZERO | FRAME_ITEM_VLIMIT_NONE, 100, 300, -1, -1},
      {FRAME_ITEM_WIDTH_GROWS | FRAME_ITEM_HEIGHT_GROWS, 200, 90, 200, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "switches " << c.switches << " content " << c.width << "x" << c.height);
    FrameItemLayoutState* state = State(1);
    *state = FrameItemLayoutState{.switches = FRAME_ITEM_READY | c.switches, .scrollLimitX = -1, .scrollLimitY = -1,
                                  .x = -1, .y = -1};
    const bool changes = c.limitX != -1 || c.limitY != -1;
    EXPECT_EQ(Sub_UpdateFrameItemScroll(Top()->itemStore, 1, c.width, c.height), changes ? 1 : 0);
    state = State(1);
    EXPECT_EQ(state->scrollLimitX, c.limitX);
    EXPECT_EQ(state->scrollLimitY, c.limitY);
    // Changed limits are stored with the box's place; the same size again changes nothing.
    if (changes) {
      EXPECT_EQ(state->y, 30);
    }
    EXPECT_EQ(Sub_UpdateFrameItemScroll(Top()->itemStore, 1, c.width, c.height), 0);
  }
  // No box, no record, a closed store: nothing.
  State(2)->switches = FRAME_ITEM_WIDTH_GROWS;
  EXPECT_EQ(Sub_UpdateFrameItemScroll(Top()->itemStore, 2, 500, 500), 0);
  EXPECT_EQ(Sub_UpdateFrameItemScroll(Top()->itemStore, 99, 500, 500), 0);
  State(1)->switches = FRAME_ITEM_WIDTH_GROWS;
  const int32_t flags = Top()->itemStore->flags;
  Top()->itemStore->flags &= ~ITEM_STORE_OPEN;
  EXPECT_EQ(Sub_UpdateFrameItemScroll(Top()->itemStore, 1, 500, 500), 0);
  Top()->itemStore->flags = flags;
}

// The view's report of the child's content size reaches the parent's item.
TEST_F(FrameItemLayoutTest, TheChildsViewReportsItsContentSizeToItsItem) {
  ASSERT_TRUE(Show(kFramesPage));
  FrameRecord* child = Top()->firstChild;
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(Frm_FrameItemOfChild(Top(), child), 1u);
  State(1)->switches |= FRAME_ITEM_WIDTH_SHRINKS | FRAME_ITEM_HEIGHT_SHRINKS;
  child->view.documentWidth = 40;
  child->view.documentHeight = 20;
  View_ReportContentSize(&child->view);
  EXPECT_GE(State(1)->scrollLimitX, 40);
  EXPECT_LT(State(1)->scrollLimitX, 120);
  EXPECT_GE(State(1)->scrollLimitY, 20);
  EXPECT_LT(State(1)->scrollLimitY, 80);
}

TEST_F(FrameItemLayoutTest, EmbeddedObjectItemsAndTheirFormControls) {
  ASSERT_TRUE(Show(kFramesPage));
  DocItemStore* store = Top()->itemStore;
  const ArenaHandle input = ById("i"), frame = ById("f");
  const ArenaHandle first = Sub_AddEmbeddedItem(store, frame);
  const ArenaHandle second = Sub_AddEmbeddedItem(store, input);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(Sub_EmbeddedItem(store, first)->element, frame);
  EXPECT_EQ(Sub_EmbeddedItem(store, second)->instance, 0);
  EXPECT_EQ(FirstObject(store), first);
  EXPECT_EQ(Sub_EmbeddedItem(store, store->lists[ITEM_LIST_OBJECTS]), nullptr);
  // The control the forms hold for the element leaves its form with the item (its record goes
  // with the forms), and the current-form word naming it is cleared.
  const ArenaHandle control = Fmod_ControlOfElement(store->forms, input);
  ASSERT_NE(control, 0u);
  store->currentForm = control;
  Sub_RemoveEmbeddedItem(store, second);
  EXPECT_EQ(Sub_EmbeddedItem(store, second), nullptr);
  EXPECT_EQ(store->currentForm, 0u);
  EXPECT_EQ(Tree_GetNode(&store->forms->tree, control)->parent, store->forms->implicitForm);
  // A handle that is not an item is left alone; the other item stays.
  Sub_RemoveEmbeddedItem(store, store->lists[ITEM_LIST_FORMS]);
  Sub_RemoveEmbeddedItem(store, first);
  EXPECT_EQ(FirstObject(store), 0u);
  // Out of memory: no item and the list unchanged, or the item made from room the arena had.
  Mem_SetDebugFailAt(1, 1);
  const ArenaHandle failed = Sub_AddEmbeddedItem(store, frame);
  Mem_SetDebugFailAt(1 << 30, 0);
  EXPECT_EQ(FirstObject(store), failed);
}

}  // namespace

namespace {

// Inline frames of local and widget files: refused to network pages with one notification each,
// loaded by local pages.
class FrameSourceVettingTest : public FramePageTest {
 protected:
  std::string Write(const std::string& name, const std::string& text) { return WriteTempFile(name, text); }
  // Steps and answers the host's requests, counting the mixed-content notifications, until every
  // frame of the window shows a complete document.
  bool SettleCounting() {
    for (int32_t round = 0; round < 20000; ++round) {
      Brw_Step(browser_.get());
      while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
        HostResult result;
        Brw_DefaultResult(r, &result);
        if (r->kind == REQ_NAVIGATE || r->kind == REQ_START) result.answer = 1;
        if (r->kind == REQ_NOTIFY && r->notify.code == NOTIFY_MIXED_CONTENT) ++mixedNotices_;
        Brw_CompleteRequest(browser_.get(), r, &result);
      }
      bool all = (Top()->view.layout.flags & LAYOUT_COMPLETE) != 0;
      for (FrameRecord* f = Top(); f != nullptr && all; f = Frm_NextInTree(Top(), f))
        all = (f->flags & FRAME_DOC_COMPLETE) != 0 && f->pendingLoad == nullptr;
      if (all) return true;
    }
    return false;
  }
  static std::string UrlOf(FrameRecord* frame) {
    Atom url = frame != nullptr ? Frm_GetDocUrl(frame) : nullptr;
    return url != nullptr ? std::string(Atom_Text(url), static_cast<size_t>(Atom_Length(url))) : std::string();
  }
  int32_t mixedNotices_ = 0;
};

TEST_F(FrameSourceVettingTest, NetworkPagesGetNoLocalOrWidgetFramesLocalPagesDo) {
  const std::string inner = "file://" + Write("fv_inner.html", "<!DOCTYPE html><body>local</body>");
  struct Case {
    const char* page;  // the page's own URL
    std::string source;
    bool loads;
  };
  const Case cases[] = {
      {"http://example.test/page.html", inner, false},
      {"https://example.test/page.html", "widget://app/index.html", false},
      {"file:///tmp/page.html", inner, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.source);
    mixedNotices_ = 0;
    const std::string page = "<!DOCTYPE html><iframe src=\"" + c.source + "\"></iframe>";
    Atom url = Atom_InternCStr(c.page);
    ASSERT_EQ(Frm_LoadData(Top(), url, kMimeHtml, reinterpret_cast<const uint8_t*>(page.data()),
                           static_cast<int32_t>(page.size()), 0, 0),
              1);
    Atom_Release(url);
    Req_FinishBody(Top()->pendingLoad);
    ASSERT_TRUE(SettleCounting());
    ASSERT_NE(Top()->firstChild, nullptr);
    EXPECT_EQ(UrlOf(Top()->firstChild) == c.source, c.loads) << UrlOf(Top()->firstChild);
    EXPECT_EQ(mixedNotices_, c.loads ? 0 : 1);
  }
}

}  // namespace
