// A page shown in a real browser frame: the browser built with Brw_Init and the program stand-ins
// of the parts not built yet, a window over a recording view host with the test font, the page
// loaded into the top frame (from memory with Frm_LoadData, or from a file: URL through the file
// loader) and the browser stepped until the frame's document is complete and laid out. The document
// goes through the HTML document handler: walked, styled, boxed and laid out at the frame's width.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/host_api.h"
#include "browser/item_store.h"
#include "foundation/port/port_file.h"
#include "foundation/tests/heap_environment.h"
#include "graphics/tests/recording_view_host.h"
#include "graphics/tests/test_font_table.h"
#include "layout/box_position.h"
#include "layout/decoration_groups.h"
#include "layout/style_group.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/items/item_events.h"
#include "paint/input/hit_targets.h"
#include "paint/input/input_hooks.h"

namespace {

const auto* const kHeap =
    TestHeapEnvironment::Register(16 << 20, {.limit = 256 << 20, .minRegionSize = 1 << 20, .enabled = 1}, 1);

constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 150;
constexpr int32_t kMimeHtml = 10;

intptr_t ViewSize(intptr_t, int32_t* width, int32_t* height) {
  *width = kWidth;
  *height = kHeight;
  return 1;
}
intptr_t NoBars(intptr_t, int32_t* width, int32_t* height) {
  *width = *height = 0;
  return 1;
}

class FramePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Port_InitFileTable();
    fonts_ = TestFont_Table();
    table_ = *RecordingViewHost();
    table_.getViewSize = ViewSize;
    table_.getClientSize = ViewSize;
    table_.getScrollbarSizes = NoBars;
    table_.fontSet = &fonts_;
    browser_ = std::make_unique<BrowserInstance>();
    ASSERT_EQ(Brw_Init(browser_.get()), 1);
    Brw_SetViewHostTables(browser_.get(), 0, &table_, nullptr);
    Brw_RegisterSchemeLoader(browser_.get(), SCHEME_FILE, &browser_->builtinLoaders[2].ops);
    window_ = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
    ASSERT_NE(window_, nullptr);
  }

  void TearDown() override {
    if (window_ != nullptr) Brw_DestroyWindow(browser_.get(), window_);
    AnswerRequests();
    Brw_Destroy(browser_.get());
    RecordingViewHost_Reset();
  }

  void AnswerRequests() {
    while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
      HostResult result;
      Brw_DefaultResult(r, &result);
      if (r->kind == REQ_NAVIGATE || r->kind == REQ_START) result.answer = 1;
      Brw_CompleteRequest(browser_.get(), r, &result);
    }
  }

  FrameRecord* Top() { return window_->topFrame; }

  // Steps the browser until the top frame's document is complete and its layout done: true, or
  // false when that did not happen within the rounds.
  bool Settle() {
    FrameRecord* top = Top();
    for (int32_t round = 0; round < 20000; ++round) {
      Brw_Step(browser_.get());
      AnswerRequests();
      const ViewRecord& view = top->view;
      if ((top->flags & FRAME_DOC_OPEN) != 0 && (top->flags & FRAME_DOC_COMPLETE) != 0 &&
          (view.flags & VIEW_LAYOUT_PENDING) == 0 && (view.layout.flags & LAYOUT_COMPLETE) != 0 &&
          top->pendingLoad == nullptr)
        return true;
    }
    return false;
  }

  bool Show(const std::string& page) {
    Atom url = Atom_InternCStr("http://example.test/page.html");
    const int32_t loaded = Frm_LoadData(Top(), url, kMimeHtml, reinterpret_cast<const uint8_t*>(page.data()),
                                        static_cast<int32_t>(page.size()), 0, 0);
    Atom_Release(url);
    if (!loaded) return false;
    Req_FinishBody(Top()->pendingLoad);
    return Settle();
  }

  // The layout node of the element of the frame's document (its payload's render item).
  ArenaHandle LayoutNode(ArenaHandle element) {
    DocumentRecord* record = Top()->docSet.current;
    DocElementPayload* payload = element != 0 ? Doc_ElementPayload(&record->tree, element) : nullptr;
    return payload != nullptr ? payload->renderItem : 0;
  }

  // The element's border box in the frame's layout ({0,0,0,0} without one).
  Rect ElementRect(ArenaHandle element) {
    Rect rect{};
    const ArenaHandle node = LayoutNode(element);
    if (node == 0 || !Box_GetElementRect(Top(), reinterpret_cast<void*>(static_cast<uintptr_t>(node)), &rect))
      return Rect{};
    return rect;
  }

  ArenaHandle Body() { return Doc_FindBody(&Top()->docSet.current->tree); }
  ArenaHandle ById(const char* id) {
    DocTree* tree = &Top()->docSet.current->tree;
    for (ArenaHandle node = Doc_FindHtmlElement(tree); node != 0;) {
      uint32_t offset = 0, length = 0;
      if (Doc_GetAttrRecordEx(tree, node, ATTR_BIT_ID, nullptr, nullptr, &offset, &length, nullptr, nullptr) &&
          offset != ATTR_NO_VALUE &&
          std::string(static_cast<const char*>(tree->text.block->block) + offset, length) == id)
        return node;
      // Document order over the element tree.
      const TreeNode* n = Tree_GetNode(tree, node);
      if (n->firstChild != 0) {
        node = n->firstChild;
        continue;
      }
      while (node != 0 && Tree_GetNode(tree, node)->nextSibling == 0) node = Tree_GetNode(tree, node)->parent;
      if (node != 0) node = Tree_GetNode(tree, node)->nextSibling;
    }
    return 0;
  }

  HostFontTable fonts_{};
  ViewHostOps table_{};
  std::unique_ptr<BrowserInstance> browser_;
  WindowRecord* window_ = nullptr;
};

TEST_F(FramePageTest, LoadDataLaysTheBodyOutAtTheFrameWidth) {
  ASSERT_TRUE(Show("<!DOCTYPE html><html><body style=\"margin:0\"><div id=a style=\"height:30px\"></div>"
                   "<div id=b style=\"margin:0 20px; height:10px\"></div></body></html>"));
  ASSERT_NE(Top()->contentObserver, nullptr);
  const Rect body = ElementRect(Body());
  EXPECT_EQ(body.x, 0);
  EXPECT_EQ(body.width, kWidth);
  EXPECT_EQ(body.height, 40);
  const Rect a = ElementRect(ById("a")), b = ElementRect(ById("b"));
  EXPECT_EQ(a.width, kWidth);
  EXPECT_EQ(a.height, 30);
  EXPECT_EQ(b.x, 20);
  EXPECT_EQ(b.y, 30);
  EXPECT_EQ(b.width, kWidth - 40);
  EXPECT_EQ(Top()->view.documentWidth, kWidth);
}

// The next page replaces the first: the view starts its layout again and the new document gets a
// style store of its own.
TEST_F(FramePageTest, ASecondPageIsLaidOutInPlaceOfTheFirst) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=a style=\"height:30px\"></div>"));
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=b style=\"height:12px; width:50px\"></div>"));
  EXPECT_EQ(ById("a"), 0u);
  const Rect b = ElementRect(ById("b"));
  EXPECT_EQ(b.width, 50);
  EXPECT_EQ(b.height, 12);
  EXPECT_EQ(Top()->contentObserver, &Top()->presentation.observer);
}

TEST_F(FramePageTest, AFileUrlLoadsThroughTheFileLoaderAndIsLaidOut) {
  const std::string path = ::testing::TempDir() + "frame_page_test.html";
  const std::string page = "<!DOCTYPE html><body style=\"margin:0\"><p id=p style=\"margin:0; height:25px\">x</p>";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(page.data(), 1, page.size(), file);
  std::fclose(file);
  Atom url = Atom_InternCStr(("file://" + path).c_str());
  LoadRequest request{};
  ASSERT_EQ(Req_Init(&request, &browser_->loadManager, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, url, 0, nullptr), 0);
  Atom_Release(url);
  InitiatorInfo initiator{};
  int32_t started = 0;
  ASSERT_EQ(Frm_Navigate(Top(), &request, &initiator, 0, &started), 0);
  Req_Dispose(&request);
  ASSERT_TRUE(Settle());
  std::remove(path.c_str());
  const Rect p = ElementRect(ById("p"));
  EXPECT_EQ(p.width, kWidth);
  EXPECT_EQ(p.height, 25);
}

// An image of a file: page loads as an image record of the frame's store. (Its box and picture are
// the image items'.)
TEST_F(FramePageTest, AnImageOfAFilePageLoadsAsAnImageRecord) {
  const std::string folder = ::testing::TempDir();
  const std::string image = folder + "frame_page_test.png";
  const std::string page = folder + "frame_page_image.html";
  const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  FILE* file = std::fopen(image.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(png, 1, sizeof png, file);
  std::fclose(file);
  const std::string html = "<!DOCTYPE html><body style=\"margin:0\"><img id=i src=\"frame_page_test.png\" width=30 "
                           "height=20 style=\"display:block\">";
  file = std::fopen(page.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(html.data(), 1, html.size(), file);
  std::fclose(file);
  Atom url = Atom_InternCStr(("file://" + page).c_str());
  LoadRequest request{};
  ASSERT_EQ(Req_Init(&request, &browser_->loadManager, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, url, 0, nullptr), 0);
  Atom_Release(url);
  InitiatorInfo initiator{};
  int32_t started = 0;
  ASSERT_EQ(Frm_Navigate(Top(), &request, &initiator, 0, &started), 0);
  Req_Dispose(&request);
  ASSERT_TRUE(Settle());
  Atom imageUrl = Atom_InternCStr(("file://" + image).c_str());
  const ArenaHandle record = Sub_FindResourceByUrl(Top()->itemStore, SUBRES_IMAGE, imageUrl, 1);
  Atom_Release(imageUrl);
  ASSERT_NE(record, 0u);
  for (int32_t round = 0; round < 2000 && !Req_IsComplete(Sub_GetResource(Top()->itemStore, record)->load); ++round) {
    Brw_Step(browser_.get());
    AnswerRequests();
  }
  std::remove(image.c_str());
  std::remove(page.c_str());
  const SubresourceItem* item = Sub_GetResource(Top()->itemStore, record);
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->load, nullptr);
  EXPECT_TRUE(Req_IsComplete(item->load));
  EXPECT_EQ(item->load->entry->flags & ENTRY_FAILED, 0u);
}

// Box building gives element blocks the decoration of their computed style, and the root layer
// waits for its first layout as soon as the root boxes exist.
TEST_F(FramePageTest, ElementBlocksCarryTheirDecoration) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=d style=\"height:10px; background:#ff0000;"
                   " border:2px solid #00ff00\"></div>"));
  LayoutContext* layout = &Top()->view.layout;
  const ArenaHandle principal = Box_GetElementBox(layout, LayoutNode(ById("d")));
  ASSERT_TRUE(Box_IsKind(layout, principal, BOX_BLOCK));
  const StyleGroup* deco = Box_GetDecoStyle(layout, principal);
  ASSERT_NE(deco, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(deco->data[SGRP_BACKGROUND_COLOR]), 0xFFFF0000u);
  EXPECT_EQ(static_cast<uint32_t>(deco->data[SGRP_BORDER_COLOR_TOP]), 0xFF00FF00u);
}

// ---- Pen input into a real frame ----------------------------------------------------------------

// The events the element items' listeners saw: {kind, target node}.
std::vector<std::pair<int32_t, ArenaHandle>> g_heard;

int32_t Hear(ItemStore*, ArenaHandle, ItemBehaviour*, ItemEvent* event) {
  g_heard.emplace_back(event->kind, event->target);
  return 0;
}

// The browser's half of the input host table with the deliveries the view host makes when no
// control takes the point: straight to the browser's injectors.
int32_t ToKeyDown(const InputTarget* t, int32_t key, int32_t ch, uint32_t mods, intptr_t data) {
  Brw_InjectKeyDown(t, key, ch, mods, data);
  return 1;
}
int32_t ToPointerDown(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectPointerDown(t, x, y, b, m, d, data);
  return 1;
}
int32_t ToPointerUp(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectPointerUp(t, x, y, b, m, d, data);
  return 1;
}
int32_t ToClick(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectClick(t, x, y, b, m, d, data);
  return 1;
}

class FrameInputTest : public FramePageTest {
 protected:
  void SetUp() override {
    FramePageTest::SetUp();
    g_heard.clear();
    ops_ = InputHostOps{};
    Frm_FillInputHostOps(&ops_);
    ops_.deliverKeyDown = ToKeyDown;
    ops_.deliverPointerDown = ToPointerDown;
    ops_.deliverPointerUp = ToPointerUp;
    ops_.deliverClick = ToClick;
    Inp_SetHostOps(&ops_);
    Inp_InitHooks(&hooks_, browser_.get());
  }
  void TearDown() override {
    Inp_UninstallHooks(&hooks_);
    Inp_SetHostOps(nullptr);
    FramePageTest::TearDown();
  }

  // The element's item in the frame's event store, as the document code makes it.
  ArenaHandle ItemOf(ArenaHandle element) {
    return Inp_EnsureBoxItem(&Top()->view.layout, LayoutNode(element), element);
  }
  void Listen(ArenaHandle element, int32_t kind) {
    ItemStore* store = Frm_EventStore(Top());
    const ArenaHandle item = ItemOf(element);
    ASSERT_NE(item, 0u);
    const ArenaHandle record = Node_NewCallbackRecord(store, kind, 0, Hear, nullptr, sizeof(ItemBehaviour));
    ASSERT_NE(record, 0u);
    Node_AppendItem(store, item, record);
  }
  // A tap as the widget window sends it: press, release and click at a point of the frame.
  void Tap(int32_t x, int32_t y) {
    InputTarget target{};
    ASSERT_EQ(Gfx_InitTargetHandle(&target, Top()), 1);
    Inp_PointerDown(&hooks_, &target, x, y, 0, INP_MOD_PRIMARY, 1);
    Inp_PointerUp(&hooks_, &target, x, y, 0, 0, 1);
    Inp_Click(&hooks_, &target, x, y, 0, 0, 1);
    Settle();
  }

  InputHostOps ops_{};
  InputHooks hooks_{};
};

constexpr const char* kTapPage =
    "<!DOCTYPE html><body style=\"margin:0\"><div id=t style=\"height:20px\">x</div>"
    "<a id=l href=\"next.html\" style=\"display:block; height:20px\">go</a><div id=o style=\"height:20px\"></div>";

// A tap on an element reaches its item's listeners through the frame's event queue, in order, and
// nothing stays queued; a press on one element and a release on another is no click on either.
TEST_F(FrameInputTest, ATapOnAnElementReachesItsListenersThroughTheQueue) {
  ASSERT_TRUE(Show(kTapPage));
  const ArenaHandle t = ById("t"), o = ById("o");
  for (int32_t kind : {DOM_EVENT_MOUSEDOWN, DOM_EVENT_MOUSEUP, DOM_EVENT_CLICK}) {
    Listen(t, kind);
    Listen(o, kind);
  }
  const Rect at = ElementRect(t);
  ASSERT_GT(at.height, 0);
  Tap(at.x + 5, at.y + 5);
  const ArenaHandle node = LayoutNode(t);
  EXPECT_EQ(g_heard, (std::vector<std::pair<int32_t, ArenaHandle>>{
                         {DOM_EVENT_MOUSEDOWN, node}, {DOM_EVENT_MOUSEUP, node}, {DOM_EVENT_CLICK, node}}));
  EXPECT_EQ(Node_FirstQueuedEvent(Frm_EventStore(Top())), 0u);

  g_heard.clear();
  const Rect other = ElementRect(o);
  InputTarget target{};
  Gfx_InitTargetHandle(&target, Top());
  Inp_PointerDown(&hooks_, &target, at.x + 5, at.y + 5, 0, INP_MOD_PRIMARY, 1);
  Inp_PointerUp(&hooks_, &target, other.x + 5, other.y + 5, 0, 0, 1);
  Settle();
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0], std::make_pair(static_cast<int32_t>(DOM_EVENT_MOUSEDOWN), node));
  EXPECT_EQ(g_heard[1], std::make_pair(static_cast<int32_t>(DOM_EVENT_MOUSEUP), LayoutNode(o)));
}

// A tap on a link posts a navigation of the frame to the link's address, resolved against the page.
TEST_F(FrameInputTest, ATapOnALinkPostsItsNavigation) {
  ASSERT_TRUE(Show(kTapPage));
  const ArenaHandle l = ById("l");
  const ArenaHandle item = ItemOf(l);
  ASSERT_NE(item, 0u);
  Atom address = Atom_InternCStr("next.html");
  ASSERT_EQ(Node_SetLink(Frm_EventStore(Top()), item, address, nullptr), 1);
  Atom_Release(address);
  const Rect at = ElementRect(l);
  ASSERT_GT(at.height, 0);
  InputTarget target{};
  ASSERT_EQ(Gfx_InitTargetHandle(&target, Top()), 1);
  Inp_PointerDown(&hooks_, &target, at.x + 3, at.y + 3, 0, INP_MOD_PRIMARY, 1);
  Inp_PointerUp(&hooks_, &target, at.x + 3, at.y + 3, 0, 0, 1);
  Inp_Click(&hooks_, &target, at.x + 3, at.y + 3, 0, 0, 1);
  for (int32_t round = 0; round < 4; ++round) Brw_Step(browser_.get());
  int32_t navigations = 0;
  while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
    if (r->kind == REQ_NAVIGATE) {
      ++navigations;
      EXPECT_EQ(r->navigate.frame, Top());
      EXPECT_STREQ(Atom_Text(r->navigate.request.url), "http://example.test/next.html");
    }
    HostResult result;
    Brw_DefaultResult(r, &result);
    Brw_CompleteRequest(browser_.get(), r, &result);
  }
  EXPECT_EQ(navigations, 1);
}

// A new document gets a store of its own: the first page's items are gone with its layout.
TEST_F(FrameInputTest, TheEventStoreFollowsTheFramesDocument) {
  ASSERT_TRUE(Show(kTapPage));
  ASSERT_NE(ItemOf(ById("t")), 0u);
  ASSERT_NE(Node_ItemListFirst(Frm_EventStore(Top())), 0u);
  ASSERT_TRUE(Show("<!DOCTYPE html><body><p id=p>y</p>"));
  ItemStore* store = Frm_EventStore(Top());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(Node_ItemListFirst(store), 0u);
}

}  // namespace
