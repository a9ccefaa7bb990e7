// A real multipart response shown as a viewer document: the container, loaded in a frame under the
// viewer documents' code with its own multipart Content-Type, is split by the multipart reader into
// a document set of its parts, which the builder set reads as its part list and builds into one
// skeleton; the viewer handler presents it, so a link posts request 35 with argument 0 and a form
// 35 with argument 1, and nothing navigates. Then the containers that give no set, and out of
// memory at each allocation of making one.
#include "browser/tests/page/frame_page_fixture.h"

#include "browser/load_variants.h"
#include "markup/html/frame_hooks.h"
#include "style/html_doc_viewer.h"

namespace {

constexpr const char* kContainer = "http://example.test/message";
constexpr const char* kType = "multipart/mixed; boundary=\"sep\"";

// The form part as it arrives (base64, as Python's base64.encodebytes writes it) and decoded.
constexpr const char* kForm =
    "<form id=f method=post action=\"post.cgi\"><input name=q value=v style=\"display:block;height:20px\">"
    "<input id=b type=submit value=go style=\"display:block;height:20px\"></form>";
constexpr const char* kFormBase64 =
    "PGZvcm0gaWQ9ZiBtZXRob2Q9cG9zdCBhY3Rpb249InBvc3QuY2dpIj48aW5wdXQgbmFtZT1xIHZh\r\n"
    "bHVlPXYgc3R5bGU9ImRpc3BsYXk6YmxvY2s7aGVpZ2h0OjIwcHgiPjxpbnB1dCBpZD1iIHR5cGU9\r\n"
    "c3VibWl0IHZhbHVlPWdvIHN0eWxlPSJkaXNwbGF5OmJsb2NrO2hlaWdodDoyMHB4Ij48L2Zvcm0+\r\n";

// Two parts: a page with a link, and a page with a form. A part's Content-Location names the part;
// the addresses in it resolve against the combined document, whose address is the container's.
std::string TwoParts() {
  return std::string("This is a message in MIME format.\r\n"
                     "--sep\r\nContent-Type: text/html; charset=utf-8\r\nContent-Location: http://example.test/a.html\r\n\r\n"
                     "<title>One</title><p id=a>first</p>"
                     "<a id=u href=\"next.html\" style=\"display:block;height:20px\">go</a>\r\n"
                     "--sep\r\nContent-Type: text/html\r\nContent-Location: http://example.test/forms/b.html\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\n") +
         kFormBase64 + "--sep--\r\n";
}

class MultipartViewerTest : public InputPageTest {
 protected:
  static void SetType(LoadHandle* handle, const std::string& type) {
    const std::string header = "Content-Type: " + type + "\r\n";
    Req_SetResponseHeaderText(handle->entry->response,
                              Str_NewHandle(header.data(), static_cast<int32_t>(header.size()), 0));
  }
  static void Append(LoadHandle* handle, const std::string& bytes) {
    Req_AppendBody(handle, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  }
  // A container load of its own (no frame's), whole unless told.
  LoadHandle* Container(const char* type, const std::string& body, bool whole = true) {
    Atom url = Atom_InternCStr(kContainer);
    LoadHandle* handle = nullptr;
    EXPECT_EQ(Req_OpenData(&browser_->loadManager, url, MIME_VIEWER_DOCUMENT, -2, 0, &handle), 0);
    Atom_Release(url);
    if (handle == nullptr) return nullptr;
    if (type != nullptr) SetType(handle, type);
    Append(handle, body);
    if (whole) Req_FinishBody(handle);
    return handle;
  }

  // Loads the container in the top frame as a viewer document, its body in two pieces: nothing is
  // shown before the whole container is there. True once the frame shows it, laid out.
  bool ShowContainer(const std::string& type, const std::string& body) {
    Atom url = Atom_InternCStr(kContainer);
    const size_t half = body.size() / 2;
    const int32_t loaded = Frm_LoadData(Top(), url, MIME_VIEWER_DOCUMENT, reinterpret_cast<const uint8_t*>(body.data()),
                                        static_cast<int32_t>(half), 0, 0);
    Atom_Release(url);
    if (!loaded) return false;
    SetType(Top()->pendingLoad, type);
    for (int32_t i = 0; i < 20; i++) {
      Brw_Step(browser_.get());
      AnswerRequests();
    }
    EXPECT_NE(Top()->pendingLoad, nullptr) << "the container waits for its last part";
    if (Top()->pendingLoad == nullptr) return false;
    Append(Top()->pendingLoad, body.substr(half));
    Req_FinishBody(Top()->pendingLoad);
    return Settle();
  }
};

// The two parts build one skeleton: each part's body in a container of its own, in order, under one
// html, head and body, presented by the viewer handler; the document's load leads to the set of
// the two parts. A link in the first part posts request 35 with argument 0, the second part's
// submit button request 35 with argument 1 (the action resolved against the document, the POST
// method and the encoded data), and the frame keeps its document: nothing navigates.
TEST_F(MultipartViewerTest, ATwoPartResponseBuildsOneSkeletonWhoseLinksAndFormsGoToTheHost) {
  ASSERT_TRUE(ShowContainer(kType, TwoParts()));
  EXPECT_EQ(Serialized(),
            "<html><head></head><body marginheight=\"0\" marginwidth=\"0\"><p id=\"a\">first</p>"
            "<a id=\"u\" href=\"next.html\" style=\"display:block;height:20px\">go</a>"
            "<form id=\"f\" method=\"post\" action=\"post.cgi\"><input name=\"q\" value=\"v\" "
            "style=\"display:block;height:20px\"><input id=\"b\" type=\"submit\" value=\"go\" "
            "style=\"display:block;height:20px\"></form></body></html>");
  DocTree* tree = &Top()->docSet.current->tree;
  const ArenaHandle first = Tree_GetNode(tree, ById("a"))->parent;
  const ArenaHandle second = Tree_GetNode(tree, ById("f"))->parent;
  EXPECT_EQ(Doc_NodeElementId(tree, first), ELEMENT_VIEWER_USER);
  EXPECT_EQ(Tree_GetNode(tree, first)->nextSibling, second);
  EXPECT_EQ(Doc_NodeElementId(tree, second), ELEMENT_VIEWER_USER);
  EXPECT_EQ(Tree_GetNode(tree, first)->parent, Body());
  DocObserver* observer = Doc_FrameObserver(Top());
  ASSERT_NE(observer, nullptr);
  EXPECT_EQ(observer->handler, Hdoc_ViewerHandler());
  DocSetGroup* set = Ldr_DocSetOfHandle(Top()->currentLoad);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->base.primaryCount, 2);
  EXPECT_EQ(Ldr_FindPart(set, "http://example.test/forms/b.html", 32), 1);
  DocumentRecord* shown = Top()->docSet.current;

  TapElement(ById("u"));
  // The form submitted by its submit button, as the input code reports it to the form's item.
  ItemStore* store = Frm_EventStore(Top());
  const ArenaHandle form = Frm_ElementItem(Top(), ById("f"), 0);
  const ArenaHandle record = form != 0 ? Node_FindChildByTag(store, form, 0, BEHAVIOUR_CALLBACK) : 0;
  ASSERT_NE(record, 0u);
  ItemEvent event{};
  event.kind = DOM_EVENT_SUBMIT;
  event.payload[4] = static_cast<intptr_t>(form);
  event.payload[5] = static_cast<intptr_t>(Frm_ElementItem(Top(), ById("b"), 0));
  Node_RunBehaviour(store, form, record, &event);
  EXPECT_NE(event.flags & ITEM_EVENT_PREVENTED, 0u);
  AnswerRequests();
  EXPECT_EQ(restrictedRequests_, (std::vector<std::string>{"0 http://example.test/next.html method 1 system 0",
                                                           "1 http://example.test/post.cgi method 3 system 0 data"}));
  for (int32_t round = 0; round < 20; ++round) Settle();
  EXPECT_TRUE(hostNavigations_.empty());
  EXPECT_EQ(Top()->pendingLoad, nullptr);
  EXPECT_EQ(Top()->docSet.current, shown);
}

// What a container gives: the set of its parts once it is whole; nothing for a load whose own type
// is not multipart (it goes to the viewer as it is), one still arriving (asked again later), or one
// that cannot be split or holds no part.
TEST_F(MultipartViewerTest, WhichContainersGiveADocumentSet) {
  struct Case {
    const char* type;
    std::string body;
    bool whole;
    int32_t result;
  };
  const Case cases[] = {
      {kType, TwoParts(), true, 0},
      {kType, TwoParts(), false, -2},
      {"text/html", "<p>x</p>", true, -5},
      {nullptr, TwoParts(), true, -5},
      {"multipart/mixed; boundary=", TwoParts(), true, -1},
      {kType, "no boundary line at all\r\n", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type != nullptr ? c.type : "(no header)") + (c.whole ? "" : " arriving"));
    LoadHandle* container = Container(c.type, c.body, c.whole);
    ASSERT_NE(container, nullptr);
    DocSetGroup* set = nullptr;
    EXPECT_EQ(Ldr_NewMultipartSet(&browser_->variantLoaders[1], &browser_->multipart, container, &set), c.result);
    EXPECT_EQ(set != nullptr, c.result == 0);
    if (set != nullptr) {
      // Each part's entry is complete, typed by its own Content-Type, and decoded.
      ASSERT_EQ(set->base.primaryCount, 2);
      EXPECT_STREQ(Atom_Text(set->url), kContainer);
      for (int32_t n = 0; n < 2; n++) EXPECT_EQ(Ldr_DocSetMimeAt(set, n, 0, 0), 10) << n;
      LoadHandle* form = nullptr;
      ASSERT_EQ(Ldr_PartOpen(set, 1, &form), 0);
      ASSERT_TRUE(form->entry->flags & ENTRY_COMPLETE);
      int32_t received = 0;
      const uint8_t* bytes = Req_LockResponseBody(form, &received);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(received)), kForm);
      Req_UnlockBody(form);
      Req_FreeHandle(form);
      Ldr_ReleaseDocSetGroup(set);
    }
    Req_FreeHandle(container);
  }
}

// A container that cannot be split is not shown: the frame's load stops and nothing navigates.
TEST_F(MultipartViewerTest, AContainerThatCannotBeSplitStopsItsLoad) {
  Atom url = Atom_InternCStr(kContainer);
  const std::string body = TwoParts();
  ASSERT_EQ(Frm_LoadData(Top(), url, MIME_VIEWER_DOCUMENT, reinterpret_cast<const uint8_t*>(body.data()),
                         static_cast<int32_t>(body.size()), 0, 0),
            1);
  Atom_Release(url);
  SetType(Top()->pendingLoad, "multipart/mixed; boundary=");
  Req_FinishBody(Top()->pendingLoad);
  for (int32_t i = 0; i < 200 && Top()->pendingLoad != nullptr; i++) {
    Brw_Step(browser_.get());
    AnswerRequests();
  }
  EXPECT_EQ(Top()->pendingLoad, nullptr);
  EXPECT_EQ(Top()->currentLoad, nullptr);
  EXPECT_TRUE(hostNavigations_.empty());
}

// Out of memory at each allocation of making the set: the answer is the whole set or a failure,
// and releasing it leaves nothing behind.
TEST_F(MultipartViewerTest, EachAllocationOfMakingTheSetFailingInTurn) {
  LoadHandle* container = Container(kType, TwoParts());
  ASSERT_NE(container, nullptr);
  int32_t made = 0;
  auto run = [&](bool check) {
    DocSetGroup* set = nullptr;
    const int32_t result = Ldr_NewMultipartSet(&browser_->variantLoaders[1], &browser_->multipart, container, &set);
    // The splitter reports running out of memory as a container it could not split.
    if (check && result != 0) {
      EXPECT_TRUE(result == -6 || result == -1) << result;
      EXPECT_EQ(set, nullptr);
    }
    if (set != nullptr) {
      made++;
      EXPECT_EQ(set->base.primaryCount, 2);
      for (int32_t n = 0; n < 2; n++) EXPECT_EQ(Ldr_DocSetMimeAt(set, n, 0, 0), 10) << n;
      Ldr_ReleaseDocSetGroup(set);
    }
  };
  EXPECT_GT(EachAllocationFailing(run), 10);
  EXPECT_GE(made, 1);
  Req_FreeHandle(container);
}

// A part without a Content-Type of its own is plain text, so the viewer shows it, except in a digest,
// whose parts are messages by default; a part whose type is named keeps it.
TEST_F(MultipartViewerTest, APartWithoutATypeIsPlainText) {
  const std::string body = "--sep\r\n\r\nplain words\r\n--sep\r\nContent-Type: image/gif\r\n\r\nGIF89a\r\n--sep--\r\n";
  struct Case {
    const char* type;
    int32_t first, second;
  };
  const Case cases[] = {
      {kType, 12, 15},
      {"multipart/alternative; boundary=sep", 12, 15},
      {"multipart/digest; boundary=sep", -1, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    LoadHandle* container = Container(c.type, body);
    DocSetGroup* set = nullptr;
    ASSERT_EQ(Ldr_NewMultipartSet(&browser_->variantLoaders[1], &browser_->multipart, container, &set), 0);
    EXPECT_EQ(Ldr_DocSetMimeAt(set, 0, 0, 0), c.first);
    EXPECT_EQ(Ldr_DocSetMimeAt(set, 1, 0, 0), c.second);
    Ldr_ReleaseDocSetGroup(set);
    Req_FreeHandle(container);
  }
  const std::string text = "--sep\r\n\r\nplain words\r\n--sep--\r\n";
  ASSERT_TRUE(ShowContainer(kType, text));
  EXPECT_EQ(Serialized(), "<html><head></head><body marginheight=\"0\" marginwidth=\"0\"><pre>plain words</pre></body></html>");
}

}  // namespace
