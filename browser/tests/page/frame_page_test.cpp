// The real-frame fixture's own tests: loading, layout and the page's event store.
#include "browser/tests/page/frame_page_fixture.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include "browser/browser.h"
#include "browser/frame_form_host.h"
#include "browser/host_api.h"
#include "browser/item_store.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_file.h"
#include "foundation/tests/heap_environment.h"
#include "graphics/tests/recording_view_host.h"
#include "graphics/tests/test_font_table.h"
#include "layout/box_insert.h"
#include "layout/box_position.h"
#include "layout/control_boxes.h"
#include "layout/decoration_groups.h"
#include "layout/style_group.h"
#include "layout/tests/box_dump.h"
#include "markup/html/doc_edit.h"
#include "markup/items/item_geometry.h"
#include "markup/items/nav_order.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "net/form_encoder.h"
#include "net/post_body.h"
#include "paint/controls/control.h"
#include "paint/forms/form_model.h"
#include "paint/view/view_record.h"

namespace {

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

// The frame's finish relayouts a page whose boxes the document handler has built, which completes
// its layout; a layout not yet parsed (the handler has not built the boxes) is left alone, so that
// it is not taken for a complete one before its boxes and images are in.
TEST_F(FramePageTest, TheFinishOfADocumentCompletesTheLayoutOfItsBuiltBoxesOnly) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=a style=\"height:12px\"></div>"
                   "<div id=b style=\"height:6px\"></div></body>"));
  FrameRecord* top = Top();
  ASSERT_NE(top->view.layout.flags & LAYOUT_PARSED, 0u);
  struct Case {
    uint32_t before, after;
  };
  for (const Case c : {Case{LAYOUT_PARSED, LAYOUT_PARSED | LAYOUT_COMPLETE}, Case{0, 0}}) {
    top->flags &= ~FRAME_DOC_COMPLETE;
    top->view.layout.flags = (top->view.layout.flags & ~(LAYOUT_PARSED | LAYOUT_COMPLETE)) | c.before;
    Frm_FinishDocument(top);
    EXPECT_NE(top->flags & FRAME_DOC_COMPLETE, 0u);
    EXPECT_EQ(top->view.layout.flags & (LAYOUT_PARSED | LAYOUT_COMPLETE), c.after) << c.before;
  }
  EXPECT_EQ(ElementRect(ById("b")).y, 12);
}

// A frame's view position words: a position stored is the one the view brings in once armed,
// not a scroll of its own; the position read is the view's scroll, and the reset to none (-1)
// leaves the scroll a real one.
TEST_F(FramePageTest, AViewPositionStoredIsBroughtInOnceArmed) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div style=\"height:1000px\"></div></body>"));
  FrameRecord* top = Top();
  int32_t x = -5, y = -5, mode = 0;
  Frm_SetViewPosition(top, 0, 300, 0);
  EXPECT_EQ(top->view.scrollY, 0);
  View_ArmPositionRestore(&top->view);
  Frm_GetViewPosition(top, &x, &y, &mode);
  EXPECT_EQ(y, 300);
  View_RunPendingScroll(&top->view, 0);
  EXPECT_EQ(top->view.scrollY, 300);
  Frm_SetViewPosition(top, -1, -1, 0);
  View_ArmPositionRestore(&top->view);
  Frm_GetViewPosition(top, &x, &y, &mode);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 300);
  EXPECT_EQ(top->view.scrollY, 300);
}

// A refresh after the host view changed size (the widget window taking its configured size) lays
// the page out again at the new width and has it repainted.
TEST_F(FramePageTest, ARefreshAfterTheViewChangedSizeLaysThePageOutAgainAndPaintsIt) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=a style=\"height:20px\"></div>"
                   "<p id=t style=\"margin:0\">one two three four five six</p>"));
  EXPECT_EQ(ElementRect(ById("a")).width, kWidth);
  const int32_t line = ElementRect(ById("t")).height;
  ASSERT_GT(line, 0);
  // 27 characters of 8 px: three lines in 80 px (no word is longer than five letters), one in 300.
  for (const auto& [width, lines] : {std::pair{80, 3}, std::pair{300, 1}}) {
    g_hostWidth = width;
    g_hostHeight = 240;
    RecordingViewHost_Log().clear();
    Brw_RefreshFrame(browser_.get(), Top());
    ASSERT_TRUE(Settle()) << width;
    EXPECT_EQ(ElementRect(ById("a")).width, width);
    EXPECT_EQ(ElementRect(ById("t")).height, lines * line) << width;
    int32_t repaints = 0;
    for (const std::string& entry : RecordingViewHost_Log()) repaints += entry.rfind("invalidateRect", 0) == 0 ? 1 : 0;
    EXPECT_GT(repaints, 0) << width;
  }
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

// The window's escape action loads the top frame's current location again: a file changed on disk
// shows its new content.
TEST_F(FramePageTest, TheEscapeActionLoadsTheCurrentLocationAgain) {
  ASSERT_TRUE(ShowFile("escape.html", "<!DOCTYPE html><body><p id=before>x</p>"));
  ASSERT_NE(ById("before"), 0u);
  WriteTempFile("escape.html", "<!DOCTYPE html><body><p id=after>y</p>");
  Brw_EscapeWindow(browser_.get(), window_);
  for (int32_t round = 0; round < 4000 && ById("after") == 0; ++round) {
    Brw_Step(browser_.get());
    AnswerRequests();
  }
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ById("before"), 0u);
  EXPECT_NE(ById("after"), 0u);
  Brw_EscapeWindow(browser_.get(), nullptr);  // no window: nothing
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

// An image whose address the frame refuses (an unknown scheme) is laid out at its given size, as
// one without an address is, and its line is as high as with a loaded image of that size.
TEST_F(FramePageTest, ImagesOfRefusedAddressesKeepTheirGivenSize) {
  for (const char* src : {"nosuch://x/a.png", ""}) {
    SCOPED_TRACE(src);
    ASSERT_TRUE(Show(std::string("<!DOCTYPE html><body style=\"margin:0\"><div id=d><img id=i src=\"") + src +
                     "\" width=20 height=24></div>"));
    const Rect image = ElementRect(ById("i"));
    EXPECT_EQ(image.width, 20);
    EXPECT_EQ(image.height, 24);
    EXPECT_EQ(ElementRect(ById("d")).height, 28);
  }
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

// Input into the page goes through the fixture's input hooks (InputPageTest); a tap settles the
// page after it.
class FrameInputTest : public InputPageTest {
 protected:
  void Tap(int32_t x, int32_t y) {
    TapAt(x, y);
    Settle();
  }
};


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

// Leaving a page sends its root element the unload event; the input code's default action of it
// ends the frame's unload handshake and the next page takes the frame.
TEST_F(FrameInputTest, LeavingAPageSendsItsRootElementTheUnload) {
  ASSERT_TRUE(Show(kTapPage));
  const ArenaHandle root = Doc_FindHtmlElement(&Top()->docSet.current->tree);
  Listen(root, DOM_EVENT_UNLOAD);
  const ArenaHandle rootNode = LayoutNode(root);
  ASSERT_NE(rootNode, 0u);
  g_heard.clear();
  ASSERT_TRUE(Show("<!DOCTYPE html><body><p id=p>next</p>"));
  EXPECT_EQ(g_heard, (std::vector<std::pair<int32_t, ArenaHandle>>{{DOM_EVENT_UNLOAD, rootNode}}));
  EXPECT_NE(ById("p"), 0u) << "the next page shows";
  EXPECT_EQ(Top()->flags & (FRAME_UNLOAD_SENT | FRAME_UNLOAD_DONE), 0) << "the new page has not been left";
}

// A tap on a link posts a navigation of the frame to the link's address, resolved against the page.
TEST_F(FrameInputTest, ATapOnALinkPostsItsNavigation) {
  ASSERT_TRUE(Show(kTapPage));
  const ArenaHandle l = ById("l");
  const ArenaHandle item = ItemOf(l);
  ASSERT_NE(item, 0u);
  // The document handler gave the link its record when it built it.
  EXPECT_NE(Node_Item(Frm_EventStore(Top()), item)->flags & ITEM_REACHABLE, 0u);
  EXPECT_NE(Node_Item(Frm_EventStore(Top()), item)->flags & ITEM_LINK_UNVISITED, 0u);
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

// The frame's item store reads the real layout: a link's item rectangle is its text's box (the test
// font: "go" 16 wide and 16 high, centred on its 20-pixel line, after "ab " 24 wide); the view rectangle follows the scroll position; a pointer moving onto
// the link marks its node and the ancestors hovered, and moving off clears them.
TEST_F(FrameInputTest, ItemRectanglesAndHoverStatesComeFromTheLayout) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0; font-size:16px; line-height:20px\">"
                   "<p id=p style=\"margin:0\">ab <a id=l href=\"next.html\">go</a></p>"
                   "<div id=o style=\"height:40px\"></div>"));
  ItemStore* store = Frm_EventStore(Top());
  const ArenaHandle item = ItemOf(ById("l"));
  ASSERT_NE(item, 0u);
  ASSERT_EQ(Node_UpdateItemRect(store, item), 0);
  Rect rect{};
  ASSERT_EQ(Node_LookupItemRect(store, item, &rect), 1);
  EXPECT_EQ(std::vector<int32_t>({rect.x, rect.y, rect.width, rect.height}), std::vector<int32_t>({24, 2, 16, 16}));
  Rect view{};
  ASSERT_EQ(Node_VisibleRect(store, 0, 0, &view), 1);
  EXPECT_EQ(std::vector<int32_t>({view.x, view.y, view.width, view.height}),
            std::vector<int32_t>({0, 0, kWidth, kHeight}));

  const ArenaHandle link = LayoutNode(ById("l")), paragraph = LayoutNode(ById("p"));
  const auto state = [&](ArenaHandle node) { return Frm_EventStoreOps()->boxState(Top(), node); };
  InputTarget target{};
  ASSERT_EQ(Gfx_InitTargetHandle(&target, Top()), 1);
  Inp_PointerMove(&hooks_, &target, 30, 10, 0);
  Settle();
  EXPECT_NE(state(link) & BOX_STATE_HOVER, 0);
  EXPECT_NE(state(paragraph) & BOX_STATE_HOVER, 0);
  Inp_PointerMove(&hooks_, &target, 30, 40, 0);
  Settle();
  EXPECT_EQ(state(link) & BOX_STATE_HOVER, 0);
  EXPECT_EQ(state(paragraph) & BOX_STATE_HOVER, 0);
  EXPECT_NE(state(LayoutNode(ById("o"))) & BOX_STATE_HOVER, 0);
}

// :hover and :active rules follow the pointer: moving onto an element restyles it under its hover
// rule, moving off restyles it back, a tapped link takes its :active rule.
TEST_F(FrameInputTest, HoverAndActiveRulesFollowThePointer) {
  ASSERT_TRUE(Show("<!DOCTYPE html><style>div:hover{background:#ff0000} a:hover{background:#00ff00}"
                   " a:active{background:#0000ff}</style><body style=\"margin:0\">"
                   "<div id=d style=\"height:20px\">x</div>"
                   "<a id=l href=\"next.html\" style=\"display:block; height:20px\">go</a>"
                   "<p id=o style=\"height:20px; margin:0\"></p>"));
  LayoutContext* layout = &Top()->view.layout;
  const auto background = [&](const char* id) -> uint32_t {
    const ArenaHandle box = Box_GetElementBox(layout, LayoutNode(ById(id)));
    const StyleGroup* deco = box != 0 ? Box_GetDecoStyle(layout, box) : nullptr;
    return deco != nullptr ? static_cast<uint32_t>(deco->data[SGRP_BACKGROUND_COLOR]) : 1u;
  };
  const uint32_t plain = background("d");
  ASSERT_EQ(background("l"), plain);
  InputTarget target{};
  ASSERT_EQ(Gfx_InitTargetHandle(&target, Top()), 1);
  struct Step {
    int32_t y;
    uint32_t div, link;
  } steps[] = {{10, 0xFFFF0000u, plain}, {30, plain, 0xFF00FF00u}, {50, plain, plain}, {5, 0xFFFF0000u, plain}};
  for (const Step& step : steps) {
    Inp_PointerMove(&hooks_, &target, 10, step.y, 0);
    Settle();
    EXPECT_EQ(background("d"), step.div) << step.y;
    EXPECT_EQ(background("l"), step.link) << step.y;
  }
  Inp_PointerMove(&hooks_, &target, 10, 30, 0);
  Settle();
  // A link is active once activated (a tap), until it loses the focus.
  Inp_PointerDown(&hooks_, &target, 10, 30, 0, INP_MOD_PRIMARY, 1);
  Inp_PointerUp(&hooks_, &target, 10, 30, 0, 0, 1);
  Inp_Click(&hooks_, &target, 10, 30, 0, 0, 1);
  Settle();
  EXPECT_EQ(background("l"), 0xFF0000FFu);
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

// Form controls get layout's control boxes: an inline control kind for each control element, and
// the options share their select's box.
TEST_F(FramePageTest, FormControlsGetControlBoxes) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><form><input id=i name=q>"
                   "<button id=b>go</button><select id=s><option id=o>one</option></select>"
                   "<input id=f style=\"float:left\"><textarea id=t>text</textarea><input id=h type=hidden>"
                   "<input id=n style=\"display:none\"></form></body>"));
  LayoutContext* layout = &Top()->view.layout;
  struct Case {
    const char* id;
    int32_t kind;
  };
  // A hidden input and a control without display have no box.
  for (const Case& c : {Case{"i", FMT_CONTROL}, Case{"s", FMT_CONTROL},
                        Case{"f", FMT_CONTROL + 1}, Case{"t", FMT_CONTROL}, Case{"h", FMT_NONE},
                        Case{"n", FMT_NONE}}) {
    SCOPED_TRACE(c.id);
    const ArenaHandle node = LayoutNode(ById(c.id));
    ASSERT_NE(node, 0u);
    EXPECT_EQ(Box_GetFormatKind(layout, node), c.kind);
  }
  // A button keeps its content: it is built by display code, not as a control box.
  const ArenaHandle button = LayoutNode(ById("b"));
  ASSERT_NE(button, 0u);
  EXPECT_NE(Box_As<ElementNodeBox>(layout, button)->principalBox, 0u);
  EXPECT_FALSE(Box_GetFormatKind(layout, button) >= FMT_CONTROL && Box_GetFormatKind(layout, button) <= FMT_CONTROL + 7);
  const ArenaHandle select = LayoutNode(ById("s")), option = LayoutNode(ById("o"));
  ASSERT_NE(option, 0u);
  EXPECT_EQ(Box_GetFormatKind(layout, option), FMT_PARENT_BOX);  // an option
  EXPECT_EQ(Box_As<ElementNodeBox>(layout, option)->principalBox, Box_As<ElementNodeBox>(layout, select)->principalBox);
  EXPECT_EQ(Box_CheckReferences(layout), "");
}

// The document handler's form records go to the form model of the frame's document: the form,
// its controls in document order with their values, the options under their select.
TEST_F(FramePageTest, FormsAndControlsBecomeFormRecords) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body><form action=\"http://example.test/go\" method=post>"
                   "<input name=q value=\"a\nb\"><input type=checkbox name=c checked>"
                   "<input type=hidden name=h value=1><select name=s><option value=x>X</option>"
                   "<option selected>Y</option></select></form></body>"));
  FormStore* forms = Top()->itemStore != nullptr ? Top()->itemStore->forms : nullptr;
  ASSERT_NE(forms, nullptr);
  const ArenaHandle form = Tree_GetNode(&forms->tree, forms->implicitForm)->nextSibling;
  ASSERT_NE(Fmod_Form(forms, form), nullptr);
  EXPECT_EQ(Fmod_Form(forms, form)->method, FORM_METHOD_POST);
  std::vector<uint32_t> kinds;
  ArenaHandle select = 0;
  for (ArenaHandle c = Fmod_NextControl(forms, 0, form); c != 0; c = Fmod_NextControl(forms, c, form)) {
    kinds.push_back(Fmod_Control(forms, c)->kind);
    if (Fmod_Control(forms, c)->kind == FORM_KIND_SELECT) select = c;
  }
  EXPECT_EQ(kinds, (std::vector<uint32_t>{FORM_KIND_TEXT, FORM_KIND_CHECKBOX, FORM_KIND_HIDDEN, FORM_KIND_SELECT}));
  const ArenaHandle text = Fmod_NextControl(forms, 0, form);
  MemHandle value = Fmod_Control(forms, text)->value;
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(static_cast<const char*>(Mem_Lock(value)), "ab");  // a text field loses its line feeds
  Mem_Unlock(value);
  ASSERT_NE(select, 0u);
  EXPECT_EQ(Fmod_Control(forms, select)->optionCount, 2);
  const ArenaHandle second = Fmod_NthOption(forms, select, 0, 1);
  ASSERT_NE(second, 0u);
  EXPECT_NE(Fmod_Control(forms, second)->flags & FCTL_SELECTED, 0u);
  // The recording host makes no host controls: only the hidden field is sent.
  PostBody* body = Fmod_BuildDataSet(forms, form, 0, FORM_ENCODING_URL, 0, 0, 0);
  ASSERT_NE(body, nullptr);
  MemHandle encoded = nullptr;
  int32_t length = 0;
  ASSERT_EQ(Fenc_EncodeAll(body, &encoded, &length), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(Mem_Lock(encoded)), static_cast<size_t>(length)), "h=1");
  Mem_Unlock(encoded);
  Mem_FreeHandle(encoded);
  Fenc_ReleasePostBody(body);
}

// A script's removal goes through the document handler: the run's layout nodes and boxes go, the
// elements forget them, no word of the layout names a freed box, and what follows moves up.
TEST_F(FramePageTest, RemovedElementsLoseTheirBoxes) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=a style=\"height:30px\">x"
                   "<input id=i><span id=s>y</span></div><p id=p style=\"margin:0; position:absolute\">z</p>"
                   "<div id=b style=\"height:10px\"></div></body>"));
  LayoutContext* layout = &Top()->view.layout;
  DocumentRecord* record = Top()->docSet.current;
  const ArenaHandle a = ById("a"), input = ById("i"), p = ById("p");
  ASSERT_NE(LayoutNode(input), 0u);
  EXPECT_EQ(ElementRect(ById("b")).y, 30);
  ASSERT_EQ(Doc_RemoveNodes(record, Body(), a, a, nullptr), 0);
  EXPECT_EQ(LayoutNode(a), 0u);
  EXPECT_EQ(LayoutNode(input), 0u);
  EXPECT_EQ(ById("a"), 0u);
  EXPECT_EQ(Box_CheckReferences(layout), "");
  ASSERT_EQ(Doc_RemoveNodes(record, Body(), p, p, nullptr), 0);
  EXPECT_EQ(Box_CheckReferences(layout), "");
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ElementRect(ById("b")).y, 0);
  EXPECT_EQ(Box_CheckReferences(layout), "");
  // Not a child run of the body: refused, nothing changes.
  EXPECT_EQ(Doc_RemoveNodes(record, Body(), a, a, nullptr), -8);
}

// The same removal with every block moved on each allocation: nothing of the teardown holds an
// address across a call that may move the tree.
TEST_F(FramePageTest, RemovalHoldsNoAddressAcrossMoves) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=a>x<input><select><option>o</option></select>"
                   "<b>y</b></div><div id=b style=\"height:10px\"></div></body>"));
  Mem_SetDebugMoveAll(1);
  const ArenaHandle a = ById("a");
  const int32_t status = Doc_RemoveNodes(Top()->docSet.current, Body(), a, a, nullptr);
  const bool settled = Settle();
  Mem_SetDebugMoveAll(0);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(settled);
  EXPECT_EQ(ElementRect(ById("b")).y, 0);
  EXPECT_EQ(Box_CheckReferences(&Top()->view.layout), "");
}

// A page with controls replaced by the next one: the new layout holds only the new document's
// boxes and is sound.
TEST_F(FramePageTest, ReplacingAPageWithControlsLeavesASoundLayout) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body><form><input id=i><select><option>a</option></select></form>"));
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=b style=\"height:12px\"></div>"));
  EXPECT_EQ(ById("i"), 0u);
  EXPECT_EQ(ElementRect(ById("b")).height, 12);
  EXPECT_EQ(Box_CheckReferences(&Top()->view.layout), "");
}

// A text field and a button get host controls of the control toolkit through the form model; their
// boxes take the controls' own sizes (a wider field for a larger size), the painter shows each at
// its box, and the text field's value reads back from the model.
namespace {

// The recording host with form-control services: the toolkit's controls in the frame's view. The
// page's host controls are released through it when it goes.
class ControlHost {
 public:
  explicit ControlHost(FrameRecord* frame) : frame_(frame), recording_(frame->window->viewHostOps) {
    host_ = *static_cast<const ViewHostOps*>(recording_);
    host_.createFormControl = [](intptr_t request, intptr_t) -> intptr_t {
      const auto* info = reinterpret_cast<const HostControlInfo*>(request);
      const intptr_t kind = info->words[HCI_KIND];
      const int32_t cls = kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD || kind == FORM_KIND_TEXTAREA
                              ? CTL_CLASS_TEXT_BOX
                          : kind == FORM_KIND_SUBMIT || kind == FORM_KIND_RESET || kind == FORM_KIND_BUTTON
                              ? CTL_CLASS_BUTTON
                              : -1;
      CtlHandle view = reinterpret_cast<CtlHandle>(info->words[HCI_HOST_VIEW]);
      CtlHandle control = cls >= 0 && view != nullptr ? Ctl_New(Ctl_GetRoot(view), cls) : nullptr;
      if (control == nullptr) return 0;
      Ctl_ApplySettings(control, info);
      return reinterpret_cast<intptr_t>(control);
    };
    host_.getControlProperty = [](intptr_t control, intptr_t property) -> intptr_t {
      return Ctl_GetProperty(reinterpret_cast<CtlHandle>(control), reinterpret_cast<intptr_t*>(property));
    };
    host_.setControlProperty = [](intptr_t control, intptr_t property) -> intptr_t {
      auto* p = reinterpret_cast<intptr_t*>(property);
      if (p[0] != CTL_PROP_SIZE) return Ctl_SetProperty(reinterpret_cast<CtlHandle>(control), p);
      Ctl_SetSize(reinterpret_cast<CtlHandle>(control), static_cast<int32_t>(p[1]), static_cast<int32_t>(p[2]));
      return 1;
    };
    host_.releaseFormControl = [](intptr_t, intptr_t control) -> intptr_t {
      Ctl_Release(reinterpret_cast<CtlHandle>(control));
      return 1;
    };
    frame_->window->viewHostOps = &host_;
  }
  ~ControlHost() {
    if (frame_->itemStore != nullptr) Frm_ReleaseFormHostControls(frame_->itemStore->forms);
    frame_->window->viewHostOps = recording_;
  }

 private:
  FrameRecord* frame_;
  const void* recording_;
  ViewHostOps host_{};
};

}  // namespace

TEST_F(FramePageTest, TextFieldAndButtonTakeTheirHostControlsSizes) {
  ControlHost host(Top());
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><form><input id=i size=10 value=abc>"
                   "<input id=b type=button value=Greet><input id=w size=20></form></body>"));
  LayoutContext* layout = &Top()->view.layout;
  FormStore* forms = Top()->itemStore->forms;
  auto control = [&](const char* id) {
    const ArenaHandle element = ById(id);
    for (ArenaHandle f = Tree_GetNode(&forms->tree, forms->root)->firstChild; f != 0;
         f = Tree_GetNode(&forms->tree, f)->nextSibling) {
      for (ArenaHandle c = Fmod_NextControl(forms, 0, f); c != 0; c = Fmod_NextControl(forms, c, f)) {
        if (Fmod_Control(forms, c)->element == element) return c;
      }
    }
    return ArenaHandle{0};
  };
  struct Placed {
    int32_t x, width;
  };
  std::vector<Placed> placed;
  for (const char* id : {"i", "b", "w"}) {
    SCOPED_TRACE(id);
    const ArenaHandle c = control(id);
    ASSERT_NE(c, 0u);
    const FormControlRecord* r = Fmod_Control(forms, c);
    ASSERT_NE(r->hostControl, 0);
    EXPECT_GT(r->hostWidth, 0);
    EXPECT_GT(r->hostHeight, 0);
    // The host control itself takes its natural size.
    Rect made{};
    Ctl_GetRect(reinterpret_cast<CtlHandle>(r->hostControl), &made);
    EXPECT_EQ(made.width, r->hostWidth);
    EXPECT_EQ(made.height, r->hostHeight);
    const ArenaHandle leaf = Fbox_ControlBoxOf(layout, LayoutNode(ById(id)));
    ASSERT_NE(leaf, 0u);
    const ReplacedBox* box = Box_As<ReplacedBox>(layout, leaf);
    EXPECT_EQ(box->contentWidth, r->hostWidth);
    EXPECT_EQ(box->contentHeight, r->hostHeight);
    // The box's item leads the painter back to the host control.
    ViewReplacedItem record{};
    ASSERT_EQ(Frm_ReplacedControlItem(Top(), box->item, &record), 1);
    EXPECT_EQ(record.control, r->hostControl);
    EXPECT_GE(box->width, box->contentWidth);
    placed.push_back({box->x, box->width});
  }
  EXPECT_GT(placed[2].width, placed[0].width);  // size 20 against size 10
  // The controls sit side by side on the line, each after the one before.
  EXPECT_GE(placed[1].x, placed[0].x + placed[0].width);
  EXPECT_GE(placed[2].x, placed[1].x + placed[1].width);
  FormValue value{};
  ASSERT_EQ(Fmod_GetControlValue(forms, control("i"), &value, 0), 1);
  ASSERT_EQ(value.kind, FVAL_TEXT);
  EXPECT_STREQ(static_cast<const char*>(Mem_Lock(reinterpret_cast<MemHandle>(value.value))), "abc");
  Mem_Unlock(reinterpret_cast<MemHandle>(value.value));
  Fmod_ClearValue(&value, 0);
  // Painting the frame moves and shows each host control at its box.
  RecordingViewHost_Reset();
  const Rect all{0, 0, kWidth, kHeight};
  Brw_PaintFrameRect(Top()->manager->browser, Top(), 1, &all);
  int32_t shown = 0;
  for (const std::string& line : RecordingViewHost_Log()) shown += line.rfind("showControl", 0) == 0 ? 1 : 0;
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(Box_CheckReferences(layout), "");
}

// The controls' items are stops as their builders make them: the tab order runs through a link, a
// text field and a button in document order, a tab index leading, and focusing each one marks it;
// a hidden input is no stop.
TEST_F(FrameInputTest, TabOrderRunsThroughLinksFieldsAndButtons) {
  ControlHost host(Top());
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><p><a id=l href=\"next.html\">next</a></p>"
                   "<p><input id=t value=abc><input type=hidden id=h value=x></p>"
                   "<p><button id=b>Go</button></p>"
                   "<p><button id=first tabindex=1>First</button></p></body>"));
  ItemStore* store = Frm_EventStore(Top());
  store->flags |= ITEM_STORE_RECTS_STALE;
  Node_RefreshItemGeometry(store);
  ArenaHandle first = 0, last = 0;
  Node_BuildTabOrder(store, &first, &last);
  const int32_t orderA = (store->navMode & NAV_MODE_TAB_IS_B) == 0;
  ASSERT_EQ(store->tabIndexFirst, 1) << "the positive tab index was counted";
  Node_SortTabOrder(store, &first, &last, orderA);
  std::vector<std::string> order;
  for (ArenaHandle item = first; item != 0 && order.size() < 10;
       item = Node_Item(store, item)->links[orderA ? NAV_NEXT_A : NAV_NEXT_B]) {
    std::string name = "?";
    for (const char* id : {"l", "t", "h", "b", "first"}) {
      if (Frm_ElementItem(Top(), ById(id), 0) == item) name = id;
    }
    order.push_back(name);
  }
  EXPECT_EQ(order, std::vector<std::string>({"first", "l", "t", "b"}));
  for (const char* id : {"l", "t", "b"}) {
    ASSERT_EQ(Frm_FocusElement(Top(), ById(id), 1), 1) << id;
    Settle();
    EXPECT_NE(Node_Item(store, Frm_ElementItem(Top(), ById(id), 0))->flags & ITEM_FOCUSED, 0u) << id;
  }
}

// A control that took the focus asks for its activation at the next paint: the paint that shows it
// activates it at the host once; a marked control without the focus activates nothing.
TEST_F(FrameInputTest, TheFocusedControlIsActivatedByThePaintThatShowsIt) {
  ControlHost host(Top());
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><input id=i value=abc><input id=j></body>"));
  ItemStore* store = Frm_EventStore(Top());
  FormStore* forms = Top()->itemStore->forms;
  ArenaHandle controls[2] = {};
  // Records are read afresh after each call that may move them.
  const auto record = [&](int32_t n) { return Fmod_Control(forms, controls[n]); };
  for (int32_t n = 0; n < 2; ++n) {
    const ArenaHandle item = Frm_ElementItem(Top(), ById(n == 0 ? "i" : "j"), 0);
    ASSERT_NE(item, 0u);
    controls[n] = Frm_ControlOfItem(Top(), item);
    ASSERT_NE(controls[n], 0u);
    ASSERT_NE(record(n)->hostControl, 0);
  }
  store->flags |= ITEM_STORE_RECTS_STALE;
  Node_RefreshItemGeometry(store);
  ASSERT_EQ(Frm_FocusElement(Top(), ById("i"), 1), 1);
  Settle();
  // What the focus change leaves for the paint (the form model's mark), on both controls.
  record(0)->flags |= FCTL_ACTIVATE_AT_PAINT;
  record(1)->flags |= FCTL_ACTIVATE_AT_PAINT;
  const auto activations = [&] {
    RecordingViewHost_Reset();
    const Rect all{0, 0, kWidth, kHeight};
    Brw_PaintFrameRect(Top()->manager->browser, Top(), 1, &all);
    std::vector<std::string> out;
    for (const std::string& line : RecordingViewHost_Log())
      if (line.rfind("activateView", 0) == 0) out.push_back(line);
    return out;
  };
  const std::vector<std::string> first = activations();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0].find(std::to_string(record(0)->hostControl)), std::string::npos) << first[0];
  EXPECT_EQ(record(0)->flags & FCTL_ACTIVATE_AT_PAINT, 0u);
  EXPECT_EQ(record(1)->flags & FCTL_ACTIVATE_AT_PAINT, 0u);
  EXPECT_TRUE(activations().empty()) << "the request is consumed";
}

// The nearest line to a point over a laid-out page (the test font: 16 px, lines 20 high): lines of
// hidden blocks are passed by, an absolutely placed block's line is at its document position, only
// lines inside the band from y over the view's height count, and the limits shrink to the best
// distance with its sign.
TEST_F(FramePageTest, TheNearestLineIsFoundAmongTheLaidOutLines) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0; font-size:16px; line-height:20px\">"
                   "<div style=\"padding-left:40px\">aa</div><div style=\"padding-left:100px\">bb</div>"
                   "<div style=\"padding-left:52px; visibility:hidden\">cc</div>"
                   "<div style=\"position:absolute; left:70px; top:200px\">dd</div>"));
  struct Case {
    int32_t x, y, left, right;
    int32_t found;
    int32_t newLeft, newRight;
    Rect rect;
  };
  const Case cases[] = {
      {50, 0, 0, 0, 0, 0, 0, {}},                          // no distance: no search
      {50, 0, 0, 100, 1, 0, 50, {100, 20, 16, 20}},        // right: bb at 100 (the hidden cc passed by)
      {50, 0, 0, 20, 0, 0, 20, {}},                        // nothing within 20 to the right
      {50, 0, -100, 0, 1, -10, 0, {40, 0, 16, 20}},        // left: aa at 40
      {50, 0, -100, 100, 1, -10, 50, {40, 0, 16, 20}},     // both sides: the nearer wins
      {50, 100, 0, 100, 1, 0, 20, {70, 200, 16, 20}},      // from y 100: the placed block's line
  };
  for (const Case& c : cases) {
    int32_t left = c.left, right = c.right;
    Rect rect = {};
    EXPECT_EQ(Frm_FindNearestLine(Top(), c.x, &left, c.y, &right, &rect), c.found) << c.y << "," << c.left << "," << c.right;
    EXPECT_EQ(left, c.newLeft) << c.y << "," << c.left << "," << c.right;
    EXPECT_EQ(right, c.newRight) << c.y << "," << c.left << "," << c.right;
    if (c.found) {
      EXPECT_EQ(std::vector<int32_t>({rect.x, rect.y, rect.width, rect.height}),
                std::vector<int32_t>({c.rect.x, c.rect.y, c.rect.width, c.rect.height}))
          << c.y << "," << c.left << "," << c.right;
    }
  }
  // The line margin moves the band's start to the right.
  browser_->prefs.values[PREF_NAV_LINE_MARGIN] = 45;
  int32_t left = 0, right = 100;
  Rect rect = {};
  ASSERT_EQ(Frm_FindNearestLine(Top(), 50, &left, 0, &right, &rect), 1);
  EXPECT_EQ(right, 50);
  browser_->prefs.values[PREF_NAV_LINE_MARGIN] = 0;
}
