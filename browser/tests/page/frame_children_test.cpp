// Child frames of real pages: an iframe gets an inline child frame that loads its source, shows an
// empty document without one, and goes with its document; a frameset document's frames become the
// cells of its grid and load their pages, frames past the grid get none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "browser/frame_item_views.h"
#include "browser/host_api.h"
#include "browser/navigator_plugins.h"
#include "browser/tests/page/frame_page_fixture.h"
#include "foundation/heap/mem.h"
#include "layout/tests/box_dump.h"
#include "markup/html/doc_edit.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "net/tests/net_test_support.h"
#include "paint/controls/zoom.h"
#include "paint/input/element_geometry.h"
#include "paint/input/input_hooks.h"
#include "paint/nav/nav_state.h"
#include "style/html_doc_frames.h"

namespace {

class FrameChildrenTest : public FramePageTest {
 protected:
  std::string Write(const std::string& name, const std::string& text) { return WriteTempFile(name, text); }

  void Open(const std::string& path) { Navigate("file://" + path); }

  void Navigate(const std::string& address) {
    Atom url = Atom_InternCStr(address.c_str());
    LoadRequest request{};
    ASSERT_EQ(Req_Init(&request, &browser_->loadManager, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, url, 0, nullptr),
              0);
    Atom_Release(url);
    InitiatorInfo initiator{};
    int32_t started = 0;
    ASSERT_EQ(Frm_Navigate(Top(), &request, &initiator, 0, &started), 0);
    Req_Dispose(&request);
  }

  // Fillers and the frames of nested framesets show no document of their own.
  static bool Done(FrameRecord* f) {
    if ((f->flags & (FRAME_FRAMESET_FILLER | FRAME_NESTED_FRAMESET)) != 0) return f->pendingLoad == nullptr;
    return (f->flags & FRAME_DOC_OPEN) != 0 && (f->flags & FRAME_DOC_COMPLETE) != 0 && f->pendingLoad == nullptr;
  }

  // Steps the browser until every frame of the window shows a complete document.
  bool SettleAll() {
    for (int32_t round = 0; round < 20000; ++round) {
      Brw_Step(browser_.get());
      AnswerRequests();
      bool all = (Top()->view.layout.flags & LAYOUT_COMPLETE) != 0;
      for (FrameRecord* f = Top(); f != nullptr && all; f = Frm_NextInTree(Top(), f)) all = Done(f);
      if (all) return true;
    }
    return false;
  }

  static std::vector<FrameRecord*> Children(FrameRecord* frame) {
    std::vector<FrameRecord*> out;
    for (FrameRecord* f = frame->firstChild; f != nullptr; f = f->nextSibling) out.push_back(f);
    return out;
  }

  static std::string UrlOf(FrameRecord* frame) {
    Atom url = Frm_GetDocUrl(frame);
    return url != nullptr ? std::string(Atom_Text(url), static_cast<size_t>(Atom_Length(url))) : std::string();
  }

  static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  // The text of the body of the frame's document, trimmed.
  static std::string BodyText(FrameRecord* frame) {
    DocumentRecord* record = frame->docSet.current;
    if (record == nullptr) return "#none";
    MemHandle text = nullptr;
    int32_t length = 0;
    const ArenaHandle body = Doc_FindBody(&record->tree);
    if (body == 0 || Doc_GetChildText(&record->tree, body, &text, &length, DOC_TEXT_TRIM | DOC_TEXT_COLLAPSE) < 0 ||
        text == nullptr)
      return "#empty";
    std::string out(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(length));
    Mem_Unlock(text);
    Mem_FreeHandle(text);
    return out;
  }

};

TEST_F(FrameChildrenTest, AnIframeLoadsItsSourceIntoAnInlineChildFrame) {
  Write("fc_inner.html", "<!DOCTYPE html><body>inner page</body>");
  Open(Write("fc_outer.html", "<!DOCTYPE html><body style=\"margin:0\"><iframe id=f src=\"fc_inner.html\" "
                              "name=box width=120 height=60></iframe><p>after</p></body>"));
  ASSERT_TRUE(SettleAll());
  const std::vector<FrameRecord*> children = Children(Top());
  ASSERT_EQ(children.size(), 1u);
  FrameRecord* child = children[0];
  EXPECT_NE(child->flags & FRAME_INLINE, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(child->elementNode), static_cast<uintptr_t>(ById("f")));
  EXPECT_TRUE(EndsWith(UrlOf(child), "/fc_inner.html")) << UrlOf(child);
  EXPECT_EQ(BodyText(child), "inner page");
  ASSERT_NE(child->name, nullptr);
  EXPECT_STREQ(Atom_Text(child->name), "box");
  EXPECT_EQ(child->depth, Top()->depth + 1);
}

// An iframe of an http page whose load the server redirects to a script, mail or inline address:
// the child's load ends with the refusal, so the window's load still comes (the host hears the
// window's loads over); the connection is kept open, as a keep-alive server leaves it.
TEST_F(FrameChildrenTest, AnIframeRedirectedAwayFromTheNetworkEndsItsLoad) {
  Brw_RegisterSchemeLoader(browser_.get(), SCHEME_HTTP, &browser_->fetchGlue.ops);
  for (const char* target : {"javascript:parent.moved=1", "mailto:someone@example.test", "data:text/html,inline"}) {
    const std::string page = "<!DOCTYPE html><body><iframe id=f src=\"/away\"></iframe></body>";
    ScriptedServer server({{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                std::to_string(page.size()) + "\r\n\r\n" + page,
                            std::string("HTTP/1.1 302 Found\r\nLocation: ") + target +
                                "\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nmoved"}});
    ASSERT_EQ(server.ports.size(), 1u);
    Navigate("http://127.0.0.1:" + std::to_string(server.ports[0]) + "/page");
    bool windowLoaded = false;
    for (int32_t round = 0; round < 20000 && !windowLoaded; ++round) {
      Brw_Step(browser_.get());
      while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
        HostResult result;
        Brw_DefaultResult(r, &result);
        if (r->kind == REQ_NAVIGATE || r->kind == REQ_START) result.answer = 1;
        if (r->kind == REQ_WINDOW_EVENT && r->window.code == 2) windowLoaded = true;
        Brw_CompleteRequest(browser_.get(), r, &result);
      }
      AwaitPeer(&browser_->fetchGlue.client.connections, false, 10);
    }
    EXPECT_TRUE(windowLoaded) << target;
    // The child's load is over and it shows nothing of the redirect's target.
    const std::vector<FrameRecord*> children = Children(Top());
    ASSERT_EQ(children.size(), 1u) << target;
    EXPECT_EQ(children[0]->pendingLoad, nullptr) << target;
    EXPECT_NE(UrlOf(children[0]).rfind(target, 0), 0u) << target;
    EXPECT_NE(BodyText(children[0]), "inline") << target;
  }
}

std::tuple<int32_t, int32_t, int32_t, int32_t> Tuple(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

// A point of an inline frame's view maps into its parent's document through the frame element's
// box, block or inline, and moves with the parent's scroll position.
TEST_F(FrameChildrenTest, AnIframesPlaceInItsParentIsItsElementsBox) {
  Write("fc_pos_inner.html", "<!DOCTYPE html><body>inner</body>");
  for (const std::string display : {"block", "inline"}) {
    SCOPED_TRACE(display);
    Open(Write("fc_pos_" + display + ".html",
               "<!DOCTYPE html><body style=\"margin:0\"><div style=\"height:30px\"></div><iframe id=f "
               "src=\"fc_pos_inner.html\" style=\"border:0;margin-left:20px;width:100px;height:50px;display:" +
                   display + "\"></iframe><div style=\"height:2000px\"></div></body>"));
    ASSERT_TRUE(SettleAll());
    ASSERT_EQ(Children(Top()).size(), 1u);
    FrameRecord* child = Children(Top())[0];
    const ArenaHandle node = LayoutNode(ById("f"));
    ASSERT_NE(node, 0u);
    // The element's rectangle is where its child view shows: right of the margin, below the block.
    Rect geometry{};
    ASSERT_EQ(Inp_GetNodeGeometry(&Top()->view.layout, node, &geometry, nullptr, nullptr, nullptr, 1), 1);
    const Rect box = ElementRect(ById("f"));
    EXPECT_EQ(Tuple(box), Tuple(Rect{20, geometry.y, 100, 50}));
    if (display == "block") {
      EXPECT_EQ(box.y, 30);
    }
    Rect point = {5, 7, 1, 1};
    ASSERT_EQ(Frm_GetPositionInParent(child, &point), 1);
    EXPECT_EQ(Tuple(point), Tuple(Rect{box.x + 5, box.y + 7, 1, 1}));
    Top()->view.scrollY = 10;  // as a scroll leaves it
    point = {5, 7, 1, 1};
    ASSERT_EQ(Frm_GetPositionInParent(child, &point), 1);
    EXPECT_EQ(Tuple(point), Tuple(Rect{box.x + 5, box.y + 7 - 10, 1, 1}));
    Top()->view.scrollY = 0;
  }
}

// An inline frame's box, in its own view's coordinates, maps through its place in the parent onto
// its element's box there, with or without the parent scrolled; the top frame has none.
TEST_F(FrameChildrenTest, AnIframesBoxMapsOntoItsElementsBoxInTheParent) {
  Write("fc_boxr_inner.html", "<!DOCTYPE html><body>inner</body>");
  Open(Write("fc_boxr.html",
             "<!DOCTYPE html><body style=\"margin:0\"><div style=\"height:30px\"></div><iframe id=f "
             "src=\"fc_boxr_inner.html\" style=\"border:3px solid;margin-left:20px;width:100px;height:50px\">"
             "</iframe><div style=\"height:2000px\"></div></body>"));
  ASSERT_TRUE(SettleAll());
  ASSERT_EQ(Children(Top()).size(), 1u);
  FrameRecord* child = Children(Top())[0];
  const Rect element = ElementRect(ById("f"));
  Rect box{};
  ASSERT_EQ(Frm_GetFrameBoxRect(child, &box), 1);
  EXPECT_EQ(box.width, element.width);
  EXPECT_EQ(box.height, element.height);
  for (const int32_t scroll : {0, 10}) {
    SCOPED_TRACE(scroll);
    Top()->view.scrollY = scroll;
    Rect mapped = box;
    ASSERT_EQ(Frm_GetPositionInParent(child, &mapped), 1);
    EXPECT_EQ(Tuple(mapped), Tuple(Rect{element.x, element.y - scroll, element.width, element.height}));
  }
  Top()->view.scrollY = 0;
  EXPECT_EQ(Frm_GetFrameBoxRect(Top(), &box), 0);
}

// An iframe's item in its parent's store: found by the element's layout node, it names the child
// frame, is displayed and has the element's rectangle; it is marked done when the child's load
// ends without a document taking it (the frame code's element-done report), not when its page
// loaded. Hidden, its child's view is no longer shown. A link has no frame item.
TEST_F(FrameChildrenTest, AnIframesItemNamesItsChildFrameWithItsRectangle) {
  Write("fc_item_inner.html", "<!DOCTYPE html><body>inner</body>");
  Open(Write("fc_item.html", "<!DOCTYPE html><body style=\"margin:0\"><div style=\"height:30px\"></div>"
                             "<a id=a href=\"x.html\">x</a><iframe id=f src=\"fc_item_inner.html\" "
                             "style=\"display:block;border:0;margin-left:20px;width:100px;height:50px\"></iframe>"
                             "</body>"));
  ASSERT_TRUE(SettleAll());
  ASSERT_EQ(Children(Top()).size(), 1u);
  FrameRecord* child = Children(Top())[0];
  DocItemStore* store = Top()->itemStore;
  const auto word = [&](const char* id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(LayoutNode(ById(id)))); };
  void* const frameItem = word("f");
  int32_t* flags = Node_ItemFlags(store, frameItem);
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(Node_ItemFrame(store, frameItem), child);
  EXPECT_NE(*flags & FRAME_ITEM_DISPLAYED, 0);
  EXPECT_EQ(*flags & FRAME_ITEM_DONE, 0) << "its page loaded";
  Frm_NotifyElementDone(child);
  EXPECT_NE(*flags & FRAME_ITEM_DONE, 0);
  Rect rect{};
  ASSERT_EQ(Node_FrameItemRect(store, frameItem, &rect), 1);
  EXPECT_EQ(Tuple(rect), Tuple(ElementRect(ById("f"))));
  EXPECT_EQ(Tuple(rect), Tuple(Rect{20, rect.y, 100, 50}));
  // Hidden: the host hides the child's view and the item no longer counts it as shown.
  *flags |= FRAME_ITEM_VIEW_SHOWN;
  Sub_HideFrameItemView(store, frameItem);
  EXPECT_EQ(*flags & FRAME_ITEM_VIEW_SHOWN, 0);
  // A link and no node have no frame item, nor has anything without a store.
  EXPECT_EQ(Node_ItemFlags(store, word("a")), nullptr);
  EXPECT_EQ(Node_ItemFrame(store, word("a")), nullptr);
  EXPECT_EQ(Node_ItemFlags(store, nullptr), nullptr);
  EXPECT_EQ(Node_ItemFrame(nullptr, frameItem), nullptr);
}

// Without a source, and with one naming the page itself, the child frame shows an empty document
// (the page would otherwise load itself without end).
TEST_F(FrameChildrenTest, IframesWithoutAnAllowedSourceShowAnEmptyDocument) {
  Open(Write("fc_self.html", "<!DOCTYPE html><body><iframe id=a></iframe><iframe id=b src=\"fc_self.html\"></iframe>"
                             "<iframe id=c src=\"\"></iframe></body>"));
  ASSERT_TRUE(SettleAll());
  const std::vector<FrameRecord*> children = Children(Top());
  ASSERT_EQ(children.size(), 3u);
  for (FrameRecord* child : children) {
    EXPECT_EQ(UrlOf(child), "about:blank");
    EXPECT_EQ(child->firstChild, nullptr);
  }
}

// A page of iframes that nest themselves through changing addresses stops at the window's depth limit.
TEST_F(FrameChildrenTest, NestedIframesStopAtTheDepthLimit) {
  Write("fc_deep.html", "<!DOCTYPE html><body><iframe src=\"fc_deep2.html\"></iframe></body>");
  Write("fc_deep2.html", "<!DOCTYPE html><body><iframe src=\"fc_deep.html\"></iframe></body>");
  Open(Write("fc_top.html", "<!DOCTYPE html><body><iframe src=\"fc_deep.html\"></iframe></body>"));
  for (int32_t round = 0; round < 20000; ++round) {
    Brw_Step(browser_.get());
    AnswerRequests();
  }
  int32_t deepest = 0;
  for (FrameRecord* f = Top(); f != nullptr; f = Frm_NextInTree(Top(), f)) deepest = std::max(deepest, f->depth);
  EXPECT_GT(deepest, 1);
  EXPECT_LE(deepest, window_->depthLimit);
}

// With room for one more frame in the window, the first of three iframes gets its child frame; the
// others get none, the host hears once of each, and the page completes without them.
TEST_F(FrameChildrenTest, IframesPastTheFrameLimitGetNoFrameAndTellTheHostOnce) {
  Write("fc_one.html", "<!DOCTYPE html><body>one</body>");
  Open(Write("fc_three.html",
             "<!DOCTYPE html><body><iframe src=\"fc_one.html\"></iframe><iframe src=\"fc_one.html\"></iframe>"
             "<iframe></iframe></body>"));
  window_->frameLimit = window_->frameCount + 1;
  ASSERT_TRUE(SettleAll());
  EXPECT_EQ(Children(Top()).size(), 1u);
  EXPECT_EQ(limitNotices_, 2);
}

TEST_F(FrameChildrenTest, TheIframesChildFrameGoesWithItsDocument) {
  Write("fc_inner2.html", "<!DOCTYPE html><body>x</body>");
  Open(Write("fc_first.html", "<!DOCTYPE html><body><iframe src=\"fc_inner2.html\"></iframe></body>"));
  ASSERT_TRUE(SettleAll());
  ASSERT_EQ(Children(Top()).size(), 1u);
  const int32_t framesWithIframe = window_->frameCount;
  Open(Write("fc_second.html", "<!DOCTYPE html><body>no frames</body>"));
  ASSERT_TRUE(SettleAll());
  EXPECT_TRUE(Children(Top()).empty());
  EXPECT_EQ(window_->frameCount, framesWithIframe - 1);
}

// Two columns and one row take the first two frames; the third gets no frame and loads nothing.
TEST_F(FrameChildrenTest, AFramesetsFramesBecomeTheCellsOfItsGrid) {
  Write("fc_a.html", "<!DOCTYPE html><body>page a</body>");
  Write("fc_b.html", "<!DOCTYPE html><body>page b</body>");
  Write("fc_c.html", "<!DOCTYPE html><body>page c</body>");
  Open(Write("fc_frames.html", "<html><frameset cols=\"50%,*\"><frame name=one src=\"fc_a.html\">"
                               "<frame name=two src=\"fc_b.html\"><frame src=\"fc_c.html\"></frameset></html>"));
  ASSERT_TRUE(SettleAll());
  const std::vector<FrameRecord*> cells = Children(Top());
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_NE(Top()->flags & FRAME_FRAMESET_LAID_OUT, 0);
  const char* names[] = {"one", "two"};
  const char* pages[] = {"page a", "page b"};
  for (size_t i = 0; i < cells.size(); ++i) {
    EXPECT_NE(cells[i]->flags & FRAME_FRAMESET_CELL, 0);
    EXPECT_EQ(cells[i]->flags & FRAME_HIDDEN, 0);
    ASSERT_NE(cells[i]->name, nullptr);
    EXPECT_STREQ(Atom_Text(cells[i]->name), names[i]);
    EXPECT_EQ(BodyText(cells[i]), pages[i]);
  }
}

// A nested frameset takes its cell's frame and lays its own frames out in it; a frame without a
// source shows an empty document.
TEST_F(FrameChildrenTest, ANestedFramesetHoldsItsOwnCells) {
  Write("fc_left.html", "<!DOCTYPE html><body>left</body>");
  Write("fc_right.html", "<!DOCTYPE html><body>right</body>");
  Open(Write("fc_nested.html", "<html><frameset rows=\"30,*\"><frame name=empty>"
                               "<frameset cols=\"*,*\"><frame src=\"fc_left.html\"><frame src=\"fc_right.html\">"
                               "</frameset></frameset></html>"));
  ASSERT_TRUE(SettleAll());
  const std::vector<FrameRecord*> rows = Children(Top());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(UrlOf(rows[0]), "about:blank");
  FrameRecord* holder = rows[1];
  EXPECT_NE(holder->flags & FRAME_NESTED_FRAMESET, 0);
  EXPECT_NE(holder->flags & FRAME_FRAMESET_LAID_OUT, 0);
  const std::vector<FrameRecord*> cells = Children(holder);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(BodyText(cells[0]), "left");
  EXPECT_EQ(BodyText(cells[1]), "right");
  EXPECT_EQ(cells[0]->depth, holder->depth + 1);
}

// Leaving a frameset page takes its cells and fillers with it: the window's frame count is back
// to the top frame's.
TEST_F(FrameChildrenTest, AFramesetsCellsGoWithItsDocument) {
  Write("fc_cell.html", "<!DOCTYPE html><body>cell</body>");
  Open(Write("fc_grid.html", "<html><frameset cols=\"*,*,*\"><frame src=\"fc_cell.html\"></frameset></html>"));
  ASSERT_TRUE(SettleAll());
  ASSERT_EQ(Children(Top()).size(), 3u);
  Open(Write("fc_plain.html", "<!DOCTYPE html><body>plain</body>"));
  ASSERT_TRUE(SettleAll());
  EXPECT_TRUE(Children(Top()).empty());
  EXPECT_EQ(window_->frameCount, 1);
}

// Key navigation watches framesets come and go in its window's top frame: while a frameset page
// shows, the window's keys are not navigation's (frame mode 0), and leaving the page gives them
// back; the host lays the grid out and takes it down as without navigation.
TEST_F(FrameChildrenTest, KeyNavigationSeesFramesetsBuiltAndRemoved) {
  InputHooks hooks{};
  Inp_InitHooks(&hooks, browser_.get());
  ASSERT_EQ(Nav_InstallHooks(browser_.get(), &hooks), 1);
  Brw_DestroyWindow(browser_.get(), window_);  // a window made after navigation has its records
  window_ = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
  ASSERT_NE(window_, nullptr);
  Nav_SetWindowMode(browser_.get(), window_, 1);
  EXPECT_EQ(Nav_IsWindowActive(browser_.get(), window_), 1);
  Write("fc_nav_cell.html", "<!DOCTYPE html><body>cell</body>");
  Open(Write("fc_nav_grid.html", "<html><frameset cols=\"*,*\"><frame src=\"fc_nav_cell.html\"></frameset></html>"));
  ASSERT_TRUE(SettleAll());
  EXPECT_EQ(Children(Top()).size(), 2u);
  EXPECT_NE(Top()->flags & FRAME_FRAMESET_LAID_OUT, 0);
  EXPECT_EQ(Nav_IsWindowActive(browser_.get(), window_), 0);
  // A cell shown alone takes the keys; the frameset shown again gives them up.
  FrameRecord* cell = Children(Top())[0];
  cell->docSet.current->flags |= DOC_FRAME_ACTIVATABLE;
  ASSERT_EQ(Frm_SetActiveFrame(window_, cell), 1);
  EXPECT_EQ(Nav_IsWindowActive(browser_.get(), window_), 1);
  ASSERT_EQ(Frm_SetActiveFrame(window_, nullptr), 1);
  EXPECT_EQ(Nav_IsWindowActive(browser_.get(), window_), 0);
  Open(Write("fc_nav_plain.html", "<!DOCTYPE html><body>plain</body>"));
  ASSERT_TRUE(SettleAll());
  EXPECT_TRUE(Children(Top()).empty());
  EXPECT_EQ(Nav_IsWindowActive(browser_.get(), window_), 1);
  Brw_DestroyWindow(browser_.get(), window_);
  window_ = nullptr;
  Nav_Uninstall(browser_.get());
  Inp_UninstallHooks(&hooks);
}

// A changed "src" loads the new page into the same child frame; an emptied one shows an empty document.
TEST_F(FrameChildrenTest, ChangingAnIframesSourceNavigatesItsChildFrame) {
  Write("fc_one.html", "<!DOCTYPE html><body>one</body>");
  Write("fc_two.html", "<!DOCTYPE html><body>two</body>");
  Open(Write("fc_src.html", "<!DOCTYPE html><body><iframe id=f src=\"fc_one.html\"></iframe></body>"));
  ASSERT_TRUE(SettleAll());
  ASSERT_EQ(Children(Top()).size(), 1u);
  FrameRecord* child = Children(Top())[0];
  EXPECT_EQ(BodyText(child), "one");
  const NameText src = {"src", 3};
  InitiatorInfo initiator{};
  ASSERT_EQ(Doc_SetAttribute(Top()->docSet.current, ById("f"), nullptr, nullptr, &src, "fc_two.html", 11, &initiator), 0);
  ASSERT_TRUE(SettleAll());
  ASSERT_EQ(Children(Top()).size(), 1u);
  EXPECT_EQ(Children(Top())[0], child);
  EXPECT_EQ(BodyText(child), "two");
  ASSERT_EQ(Doc_SetAttribute(Top()->docSet.current, ById("f"), nullptr, nullptr, &src, "", 0, &initiator), 0);
  ASSERT_TRUE(SettleAll());
  EXPECT_EQ(UrlOf(child), "about:blank");
}

}  // namespace

namespace {

// An object's data shows as what its type, or else its address's extension, names: an HTML page in
// an inline child frame of the object's box; data of no known kind leaves the fallback content.
TEST_F(FrameChildrenTest, AnObjectShowsAnHtmlPageInAChildFrameElseItsFallback) {
  Write("fc_obj_inner.html", "<!DOCTYPE html><body>object page</body>");
  Write("fc_obj_typed", "<!DOCTYPE html><body>typed page</body>");
  Open(Write("fc_obj.html", "<!DOCTYPE html><body style=\"margin:0\">"
                            "<object id=o data=\"fc_obj_inner.html\" width=120 height=60><p id=fb1>fallback</p></object>"
                            "<object id=t data=\"fc_obj_typed\" type=\"text/html\" width=50 height=20></object>"
                            "<object id=u data=\"fc_obj.unknownkind\"><p id=fb2 style=\"height:7px\">shown</p></object>"
                            "</body>"));
  ASSERT_TRUE(SettleAll());
  const std::vector<FrameRecord*> children = Children(Top());
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(children[0]->elementNode), static_cast<uintptr_t>(ById("o")));
  EXPECT_TRUE(EndsWith(UrlOf(children[0]), "/fc_obj_inner.html")) << UrlOf(children[0]);
  EXPECT_EQ(BodyText(children[0]), "object page");
  EXPECT_EQ(BodyText(children[1]), "typed page");
  // (The object's box against chromium's: tools/tests/data/doc_boxes/object_data.html.)
  // The fallback of a shown object gets no box; that of an object showing nothing does.
  EXPECT_EQ(ElementRect(ById("fb1")).height, 0);
  EXPECT_EQ(ElementRect(ById("fb2")).height, 7);
}

// Without a type attribute the data's response tells what it is: an image shows in the object's box,
// an HTML page in a child frame, anything else (or a failed load) leaves the fallback content
// shown; the fallback of an object showing its data loads nothing (chromium agrees on each).
TEST_F(FrameChildrenTest, AnObjectWithoutTypeShowsWhatItsResponseIs) {
  Brw_RegisterSchemeLoader(browser_.get(), SCHEME_DATA, &browser_->builtinLoaders[0].ops);
  // A 6 x 4 picture whose address names no type of its own.
  const std::string png =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAYAAAAECAIAAAAiZtkUAAAAEklEQVR4nGP8z4AOmDBEiBQCAEwxAQdOPbOMAAAAAElFTkSuQmCC";
  Open(Write("fc_obj_served.html",
             "<!DOCTYPE html><body style=\"margin:0\">"
             "<object id=i data=\"" + png + "\"><p id=fi style=\"height:5px\">f</p>"
             "<object id=n data=\"data:text/html,nested\"></object></object>"
             "<object id=h data=\"data:text/html,<body>served page\" width=50 height=20></object>"
             "<object id=x data=\"data:application/x-unknown-kind,abc\"><p id=fx style=\"height:7px\">x</p></object>"
             "<object id=m data=\"fc_obj_missing.html\"><p id=fm style=\"height:9px\">m</p></object>"
             "</body>"));
  ASSERT_TRUE(SettleAll());
  // The object's box shows the picture: its natural size is the picture's.
  int32_t nw = 0, nh = 0, dw = 0, dh = 0;
  ASSERT_EQ(Frm_EventStoreOps()->imageSizes(Top(), LayoutNode(ById("i")), &nw, &nh, &dw, &dh), 1);
  EXPECT_EQ(nw, 6);
  EXPECT_EQ(nh, 4);
  EXPECT_EQ(ElementRect(ById("fi")).height, 0);
  // The one child frame is the HTML object's: the nested object inside the image's fallback made none.
  const std::vector<FrameRecord*> children = Children(Top());
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(children[0]->elementNode), static_cast<uintptr_t>(ById("h")));
  EXPECT_EQ(BodyText(children[0]), "served page");
  EXPECT_EQ(ElementRect(ById("fx")).height, 7);
  EXPECT_EQ(ElementRect(ById("fm")).height, 9);
}

// An object's type shows its data as an image when a decoder takes that type: an image type no
// decoder takes leaves the fallback content. The document store notes that an image object was met.
TEST_F(FrameChildrenTest, AnObjectsImageTypeIsOneADecoderTakes) {
  Brw_RegisterSchemeLoader(browser_.get(), SCHEME_DATA, &browser_->builtinLoaders[0].ops);
  const std::string png =
      "data:;base64,iVBORw0KGgoAAAANSUhEUgAAAAYAAAAECAIAAAAiZtkUAAAAEklEQVR4nGP8z4AOmDBEiBQCAEwxAQdOPbOMAAAAAElFTkSuQmCC";
  Open(Write("fc_obj_decoder.html",
             "<!DOCTYPE html><body style=\"margin:0\">"
             "<object id=p type=\"image/png\" data=\"" + png + "\"><p id=fp style=\"height:5px\">p</p></object>"
             "<object id=s type=\"image/svg+xml\" data=\"" + png + "\"><p id=fs style=\"height:7px\">s</p></object>"
             "</body>"));
  ASSERT_TRUE(SettleAll());
  int32_t nw = 0, nh = 0, dw = 0, dh = 0;
  ASSERT_EQ(Frm_EventStoreOps()->imageSizes(Top(), LayoutNode(ById("p")), &nw, &nh, &dw, &dh), 1);
  EXPECT_EQ(nw, 6);
  EXPECT_EQ(nh, 4);
  EXPECT_EQ(ElementRect(ById("fp")).height, 0);
  EXPECT_EQ(ElementRect(ById("fs")).height, 7);
  EXPECT_NE(Top()->presentation.storeFlags & HDOC_STORE_IMAGE_OBJECT, 0u);
}

// The plug-in modules of the navigator's registry decide which objects show plug-in content: by
// the type, by the class id, by the suffix of the data's address (case ignored, before the
// query). Such an object keeps its fallback content from showing; one no module takes shows it,
// and the document store notes plug-in content only once a module took something.
TEST_F(FrameChildrenTest, ObjectsShowPluginContentOfTheNavigatorsModules) {
  const auto open = [&](const char* name, const std::string& body) {
    Open(Write(name, "<!DOCTYPE html><body style=\"margin:0\">" + body + "</body>"));
    return SettleAll();
  };
  ASSERT_TRUE(open("fc_obj_noplugin.html",
                   "<object id=t type=\"application/x-tbt\"><p id=ft style=\"height:5px\">t</p></object>"));
  EXPECT_EQ(ElementRect(ById("ft")).height, 5);
  EXPECT_EQ(Top()->presentation.storeFlags & HDOC_STORE_PLUGIN_CONTENT, 0u);

  const NavMimeTypeSpec types[] = {{"application/x-tbt", "tbt, tbx", "test"}, {"clsid:tbt-1", "", "class"}};
  const NavPluginSpec spec{"Test module", "a module for tests", "tbt.so", nullptr, types, 2};
  ASSERT_NE(Nav_AddPlugin(&browser_->navigator, &spec), nullptr);
  ASSERT_TRUE(open("fc_obj_plugin.html",
                   "<object id=t type=\"application/x-tbt\"><p id=ft style=\"height:5px\">t</p></object>"
                   "<object id=c classid=\"clsid:tbt-1\"><p id=fc style=\"height:6px\">c</p></object>"
                   "<object id=a data=\"movie.TBX?x=1.png\"><p id=fa style=\"height:7px\">a</p></object>"
                   "<object id=n type=\"application/x-other\" data=\"movie.tbq\"><p id=fn style=\"height:8px\">n</p></object>"));
  EXPECT_EQ(ElementRect(ById("ft")).height, 0);
  EXPECT_EQ(ElementRect(ById("fc")).height, 0);
  EXPECT_EQ(ElementRect(ById("fa")).height, 0);
  EXPECT_EQ(ElementRect(ById("fn")).height, 8);
  EXPECT_NE(Top()->presentation.storeFlags & HDOC_STORE_PLUGIN_CONTENT, 0u);
}

}  // namespace

// The body's first element child of the frame's document, laid out: its border box.
Rect FirstBlockRect(FrameRecord* frame) {
  Rect rect{};
  DocumentRecord* record = frame->docSet.current;
  if (record == nullptr) return rect;
  DocTree* tree = &record->tree;
  ArenaHandle node = Tree_GetNode(tree, Doc_FindBody(tree))->firstChild;
  while (node != 0 && Doc_NodeKind(tree, node) != DOC_KIND_ELEMENT) node = Tree_GetNode(tree, node)->nextSibling;
  DocElementPayload* payload = node != 0 ? Doc_ElementPayload(tree, node) : nullptr;
  if (payload == nullptr || payload->renderItem == 0 ||
      !Box_GetElementRect(frame, reinterpret_cast<void*>(static_cast<uintptr_t>(payload->renderItem)), &rect))
    return Rect{};
  return rect;
}

// An iframe sized in percent of its page gets a child view of the size its box comes to, inline
// and as a block, and its page is laid out at that width; when the window changes size, the view
// and the page follow.
TEST_F(FrameChildrenTest, AnIframeSizedInPercentTakesItsBoxSizeAndFollowsTheWindow) {
  table_.createSubview = SubviewHost::Create;
  table_.resizeSubview = SubviewHost::Resize;
  table_.getViewSize = table_.getClientSize = SubviewHost::Size;
  Write("fc_pct_inner.html", "<!DOCTYPE html><body style=\"margin:0\"><div style=\"width:50%;height:10px\"></div>");
  for (const std::string display : {"inline", "block"}) {
    SCOPED_TRACE(display);
    SubviewHost::sizes.clear();
    SubviewHost::topWidth = 400;
    SubviewHost::topHeight = 300;
    Open(Write("fc_pct_" + display + ".html",
               "<!DOCTYPE html><style>html, body { margin: 0; height: 100% } iframe { border: 0; width: 50%; "
               "height: 40%; display: " + display + " }</style><iframe src=\"fc_pct_inner.html\"></iframe>"));
    ASSERT_TRUE(SettleAll());
    ASSERT_EQ(Children(Top()).size(), 1u);
    FrameRecord* child = Children(Top())[0];
    ASSERT_EQ(SubviewHost::sizes.size(), 1u);
    EXPECT_EQ(SubviewHost::sizes[0], std::make_pair(200, 120));
    EXPECT_EQ(FirstBlockRect(child).width, 100);

    SubviewHost::topWidth = 300;
    SubviewHost::topHeight = 200;
    Frm_RefreshView(Top());
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(SettleAll());
    EXPECT_EQ(SubviewHost::sizes[0], std::make_pair(150, 80));
    EXPECT_EQ(FirstBlockRect(child).width, 75);
  }
}

// Every font record of the frames' documents is in their window's font registry, each once; the
// records of a document that goes are taken out with it.
TEST_F(FrameChildrenTest, TheWindowsFontRegistryHoldsTheFramesFontRecords) {
  Write("fc_fonts_inner.html", "<!DOCTYPE html><body><p>inner</p><p style=\"font-size:30px\">big</p></body>");
  Open(Write("fc_fonts.html", "<!DOCTYPE html><body><h1>title</h1><p>text <b>bold</b></p>"
                              "<iframe src=\"fc_fonts_inner.html\"></iframe></body>"));
  ASSERT_TRUE(SettleAll());
  ASSERT_EQ(Children(Top()).size(), 1u);
  FrameRecord* child = Children(Top())[0];
  const ViewFontRegistry* registry = &window_->fontRegistry;
  EXPECT_GT(Top()->presentation.fontRecords.count, 1);
  EXPECT_GT(child->presentation.fontRecords.count, 1);
  EXPECT_EQ(View_RegisteredFontCount(registry, Top()), Top()->presentation.fontRecords.count);
  EXPECT_EQ(View_RegisteredFontCount(registry, child), child->presentation.fontRecords.count);
  for (int32_t i = 0; i < registry->count; ++i) {
    const ViewFontEntry& entry = registry->entries[i];
    EXPECT_EQ(Sub_FontRecordAt(entry.list, entry.handle)->hostFont, entry.hostFont);
  }

  Open(Write("fc_fonts_after.html", "<!DOCTYPE html><body>plain</body>"));
  ASSERT_TRUE(SettleAll());
  EXPECT_TRUE(Children(Top()).empty());
  EXPECT_EQ(View_RegisteredFontCount(registry, nullptr), Top()->presentation.fontRecords.count);
}

// While the window's root is zoomed, every host font of the frames' records gets its zoomed copy
// in the root; the copies go with the document's records even when the zoom has gone back to 1000,
// and records made at 1000 get none.
TEST_F(FrameChildrenTest, AZoomedWindowKeepsAZoomedFontPerHostFont) {
  ControlRoot* root = *static_cast<ControlRoot**>(window_->controlGlue);
  ASSERT_NE(root, nullptr);
  root->zoom.perMille = 1500;
  Open(Write("fc_zoom_fonts.html", "<!DOCTYPE html><body><h1>title</h1><p>text <b>bold</b></p></body>"));
  ASSERT_TRUE(SettleAll());
  const FontRecordList& records = Top()->presentation.fontRecords;
  ASSERT_GT(records.count, 1);
  for (int32_t i = 0; i < records.count; ++i) {
    const intptr_t font = records.records[i].hostFont;
    ArenaHandle entry = 0;
    View_FindZoomedFont(root, font, &entry);
    EXPECT_NE(entry, 0u) << i;
  }
  EXPECT_GT(root->zoom.fonts.count, 0);
  root->zoom.perMille = 1000;
  Open(Write("fc_zoom_fonts_after.html", "<!DOCTYPE html><body>plain</body>"));
  ASSERT_TRUE(SettleAll());
  root->zoom.perMille = 1500;
  for (int32_t i = 0; i < Top()->presentation.fontRecords.count; ++i) {
    ArenaHandle entry = 0;
    View_FindZoomedFont(root, Top()->presentation.fontRecords.records[i].hostFont, &entry);
    EXPECT_EQ(entry, 0u) << "made at 1000: no zoomed copy";
  }
  root->zoom.perMille = 1000;
}

// The child views that the painter showed: those whose boxes left the visible part of the page are
// hidden after scrolling, except the window's active frame's; hiding all of them spares it too. A
// child's view counts as done once the load walk has passed its element.
TEST_F(FrameChildrenTest, ChildViewsOutOfSightAreHiddenButTheActiveFramesIsKept) {
  table_.createSubview = SubviewHost::Create;
  table_.resizeSubview = SubviewHost::Resize;
  table_.getViewSize = table_.getClientSize = SubviewHost::Size;
  SubviewHost::sizes.clear();
  SubviewHost::topWidth = 400;
  SubviewHost::topHeight = 300;
  Write("fc_far_inner.html", "<!DOCTYPE html><body>x</body>");
  Open(Write("fc_far.html", "<!DOCTYPE html><style>body { margin: 0 } iframe { display: block; border: 0; "
                            "width: 100px; height: 100px }</style><iframe src=\"fc_far_inner.html\"></iframe>"
                            "<div style=\"height:600px\"></div><iframe src=\"fc_far_inner.html\"></iframe>"));
  ASSERT_TRUE(SettleAll());
  const std::vector<FrameRecord*> children = Children(Top());
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(Sub_FrameItemsDone(Top()->itemStore), 1);
  window_->flags |= WINDOW_SUSPENDED;
  EXPECT_EQ(Sub_FrameItemsDone(Top()->itemStore), 0);
  window_->flags &= ~WINDOW_SUSPENDED;
  // The views the painter shows carry the drawn bit of their records (handles 1 and 2).
  auto showBoth = [&] {
    for (ArenaHandle record = 1; record <= 2; ++record) {
      ViewReplacedItem item{};
      ASSERT_EQ(Frm_ReplacedFrameItem(Top(), record, &item), 1);
      *item.flags |= VIEW_SUBFRAME_DRAWN;
    }
  };
  auto hidden = [&] {
    std::vector<intptr_t> views;
    for (const std::string& line : RecordingViewHost_Log()) {
      long frame = 0, view = 0, a = 1, b = 1;
      if (std::sscanf(line.c_str(), "showFrameView %ld %ld %ld %ld", &frame, &view, &a, &b) == 4 && a == 0 && b == 0)
        views.push_back(view);
    }
    RecordingViewHost_Log().clear();
    return views;
  };
  const intptr_t first = children[0]->hostViewContext, second = children[1]->hostViewContext;
  ASSERT_NE(first, second);
  RecordingViewHost_Log().clear();
  showBoth();
  Sub_HideOffscreenFrames(Top()->itemStore);
  EXPECT_EQ(hidden(), std::vector<intptr_t>{second});  // 700 down, past the 300 of the view
  Top()->view.scrollY = 650;
  showBoth();
  Sub_HideOffscreenFrames(Top()->itemStore);
  EXPECT_EQ(hidden(), std::vector<intptr_t>{first});
  window_->activeFrame = children[0];
  showBoth();
  Sub_HideOffscreenFrames(Top()->itemStore);
  EXPECT_TRUE(hidden().empty());
  Sub_HideAllFrameViews(Top()->itemStore);
  EXPECT_EQ(hidden(), std::vector<intptr_t>{second});
  // Views already hidden are not hidden again.
  Sub_HideAllFrameViews(Top()->itemStore);
  EXPECT_TRUE(hidden().empty());
  window_->activeFrame = nullptr;
  Top()->view.scrollY = 0;
}

// The sizes an iframe's element declares in pixels reach its child frame's view as its content
// size; a percentage or no size declares none (-1).
TEST_F(FrameChildrenTest, AnIframesDeclaredPixelSizeIsItsChildFramesContentSize) {
  Write("fc_decl_inner.html", "<!DOCTYPE html><body>x</body>");
  Open(Write("fc_decl.html", "<!DOCTYPE html><body><iframe src=\"fc_decl_inner.html\" style=\"width:120px;height:60px\">"
                             "</iframe><iframe src=\"fc_decl_inner.html\" style=\"width:50%\"></iframe></body>"));
  ASSERT_TRUE(SettleAll());
  const std::vector<FrameRecord*> children = Children(Top());
  ASSERT_EQ(children.size(), 2u);
  int32_t width = 0, height = 0;
  EXPECT_EQ(Frm_DeclaredFrameSize(children[0], &width, &height), 1);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(120, 60));
  EXPECT_EQ(Frm_DeclaredFrameSize(children[1], &width, &height), 1);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(-1, -1));
  EXPECT_EQ(Frm_DeclaredFrameSize(Top(), &width, &height), 0);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(-1, -1));
}

// An iframe taken out of the document: its record no longer holds the page's load; once the
// element is freed its child frame goes (and with it the frame's window), and the frames of the
// other iframe stay.
TEST_F(FrameChildrenTest, ARemovedIframeTakesItsChildFrameWithIt) {
  Write("fc_gone.html", "<!DOCTYPE html><body>gone</body>");
  Write("fc_kept.html", "<!DOCTYPE html><body>kept</body>");
  Open(Write("fc_remove.html", "<!DOCTYPE html><body><iframe id=f src=\"fc_gone.html\"></iframe>"
                               "<iframe id=g src=\"fc_kept.html\"></iframe></body>"));
  ASSERT_TRUE(SettleAll());
  ASSERT_EQ(Children(Top()).size(), 2u);
  const int32_t frames = window_->frameCount;
  DocumentRecord* record = Top()->docSet.current;
  const ArenaHandle body = Doc_FindBody(&record->tree);
  ASSERT_EQ(Doc_RemoveNodes(record, body, ById("f"), ById("f"), nullptr), 0);
  ASSERT_TRUE(SettleAll());
  const std::vector<FrameRecord*> left = Children(Top());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(BodyText(left[0]), "kept");
  EXPECT_EQ(window_->frameCount, frames - 1);
  // Leaving the page afterwards releases the rest as before.
  Open(Write("fc_after.html", "<!DOCTYPE html><body>after</body>"));
  ASSERT_TRUE(SettleAll());
  EXPECT_TRUE(Children(Top()).empty());
  EXPECT_EQ(window_->frameCount, 1);
}

// The frame code's record slots, each allocation they make failing in turn over a real frameset
// page: whatever fails, the window's frame tree stays sound, and leaving the page releases every
// frame the records made.
namespace failing_records {

const HdocFrameRecordOps* g_engine = nullptr;
HdocFrameRecordOps g_ops{};
int32_t g_failAt = 0;  // the allocation inside the slots that fails (counted over every call); 0 none
int32_t g_seen = 0;    // allocations the slots have made so far

template <typename Fn>
auto Armed(Fn fn) {
  Mem_SetDebugFailAt(g_failAt > g_seen ? g_failAt - g_seen : 1 << 30, 0);
  auto result = fn();
  g_seen += Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  return result;
}

void Install() {
  g_engine = Hdoc_GetFrameRecordOps();
  g_ops = *g_engine;
  g_ops.newRecord = [](FrameRecord* f, ArenaHandle e, int32_t s) { return Armed([&] { return g_engine->newRecord(f, e, s); }); };
  g_ops.insertRecord = [](FrameRecord* f, ArenaHandle p, ArenaHandle b, ArenaHandle r) {
    return Armed([&] { return g_engine->insertRecord(f, p, b, r); });
  };
  g_ops.attachChildFrame = [](FrameRecord* f, ArenaHandle r, int32_t s, FrameRecord** c) {
    return Armed([&] { return g_engine->attachChildFrame(f, r, s, c); });
  };
  g_ops.layoutFramesetGrid = [](FrameRecord* f, ArenaHandle r) { return Armed([&] { return g_engine->layoutFramesetGrid(f, r); }); };
  g_ops.loadChild = [](FrameRecord* f, FrameRecord* c, Atom u, uint32_t fl, int32_t cs) {
    return Armed([&] { return g_engine->loadChild(f, c, u, fl, cs); });
  };
  g_ops.showBlank = [](FrameRecord* c, int32_t fl) { return Armed([&] { return g_engine->showBlank(c, fl); }); };
  Hdoc_SetFrameRecordOps(&g_ops);
}

}  // namespace failing_records

TEST_F(FrameChildrenTest, EveryFailingAllocationOfTheFrameRecordsLeavesASoundWindow) {
  using namespace failing_records;
  Write("fc_fa.html", "<!DOCTYPE html><body>a</body>");
  Write("fc_fb.html", "<!DOCTYPE html><body>b</body>");
  const std::string page = Write("fc_fail.html", "<html><frameset rows=\"30,*\"><frame src=\"fc_fa.html\">"
                                                 "<frameset cols=\"*,*\"><frame src=\"fc_fb.html\"><frame>"
                                                 "</frameset><frame src=\"fc_fb.html\"></frameset></html>");
  const std::string plain = Write("fc_plain2.html", "<!DOCTYPE html><body>plain</body>");
  Install();
  // Steps until the top frame's document is complete (a frameset whose record failed builds no
  // boxes) and a while after; its child frames may have failed.
  const auto showTop = [&] {
    for (int32_t round = 0; round < 20000; ++round) {
      Brw_Step(browser_.get());
      AnswerRequests();
      if ((Top()->flags & FRAME_DOC_COMPLETE) != 0 && Top()->pendingLoad == nullptr && round > 300) return true;
    }
    return false;
  };
  g_failAt = 0;
  g_seen = 0;
  Open(page);
  ASSERT_TRUE(SettleAll());
  const int32_t total = g_seen;
  ASSERT_EQ(Children(Top()).size(), 2u);
  ASSERT_GT(total, 3);
  for (int32_t n = 1; n <= total; ++n) {
    Open(plain);
    ASSERT_TRUE(SettleAll());
    ASSERT_EQ(window_->frameCount, 1) << n;
    g_failAt = n;
    g_seen = 0;
    Open(page);
    ASSERT_TRUE(showTop()) << n;
    // Every frame of the tree names its parent, and the window counts exactly those frames.
    int32_t count = 0;
    for (FrameRecord* f = Top(); f != nullptr; f = Frm_NextInTree(Top(), f), ++count) {
      for (FrameRecord* c = f->firstChild; c != nullptr; c = c->nextSibling) EXPECT_EQ(c->parent, f) << n;
    }
    EXPECT_EQ(window_->frameCount, count) << n;
    EXPECT_EQ(Box_CheckReferences(&Top()->view.layout), "") << n;
  }
  g_failAt = 0;
  Open(plain);
  ASSERT_TRUE(SettleAll());
  EXPECT_TRUE(Children(Top()).empty());
  EXPECT_EQ(window_->frameCount, 1);
  Hdoc_SetFrameRecordOps(g_engine);
}

namespace {

// The host's child views: each made view's word, and the views released through each slot.
struct ViewLedger {
  static inline std::vector<intptr_t> made, released, releasedInline;
  static inline intptr_t next = 5000;
  static intptr_t Create(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t out) {
    *reinterpret_cast<intptr_t*>(out) = ++next;
    made.push_back(next);
    return 1;
  }
  static intptr_t Release(intptr_t, intptr_t view) {
    released.push_back(view);
    return 1;
  }
  static intptr_t ReleaseInline(intptr_t, intptr_t view) {
    releasedInline.push_back(view);
    return 1;
  }
  static void Reset() {
    made.clear();
    released.clear();
    releasedInline.clear();
  }
};

}  // namespace

// Every frame that a frameset's frame or an iframe gets has a child view of the host's own, made
// for it and released with it once, each through its own slot.
TEST_F(FrameChildrenTest, AChildFramesViewIsMadeForItAndReleasedWithIt) {
  table_.createSubview = ViewLedger::Create;
  table_.releaseSubviews = ViewLedger::Release;
  table_.releaseFramePair = ViewLedger::ReleaseInline;
  Write("fc_view_a.html", "<!DOCTYPE html><body>a</body>");
  Write("fc_view_b.html", "<!DOCTYPE html><body>b</body>");
  struct Case {
    const char* name;
    const char* page;
    bool inlineViews;
  };
  const Case cases[] = {
      {"fc_view_frames.html",
       "<html><frameset cols=\"*,*\"><frame src=\"fc_view_a.html\"><frame src=\"fc_view_b.html\"></frameset></html>",
       false},
      {"fc_view_iframes.html",
       "<!DOCTYPE html><body><iframe src=\"fc_view_a.html\"></iframe><iframe src=\"fc_view_b.html\"></iframe>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewLedger::Reset();
    Open(Write(c.name, c.page));
    ASSERT_TRUE(SettleAll());
    const std::vector<FrameRecord*> children = Children(Top());
    ASSERT_EQ(children.size(), 2u);
    ASSERT_EQ(ViewLedger::made.size(), 2u);
    for (size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i]->hostViewContext, ViewLedger::made[i]);
    EXPECT_TRUE(ViewLedger::released.empty());
    EXPECT_TRUE(ViewLedger::releasedInline.empty());
    // The next page takes the child frames down with their views.
    Open(Write("fc_view_next.html", "<!DOCTYPE html><body>next</body>"));
    ASSERT_TRUE(SettleAll());
    EXPECT_TRUE(Children(Top()).empty());
    EXPECT_EQ(c.inlineViews ? ViewLedger::releasedInline : ViewLedger::released, ViewLedger::made);
    EXPECT_TRUE((c.inlineViews ? ViewLedger::released : ViewLedger::releasedInline).empty());
  }
}
