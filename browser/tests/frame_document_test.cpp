// Documents in frames: a committed load is parsed by markup's document records into the frame's
// document set, a later navigation replaces it, and markup reaches the frame through the hooks the
// browser installed.
#include <string>
#include <vector>

#include "browser/tests/frames_fixture.h"
#include "browser/item_store.h"
#include "browser/sheet_entries.h"
#include "foundation/text/str_handle.h"
#include "markup/html/doc_links.h"
#include "markup/html/frame_hooks.h"
#include "markup/html/html_builder_services.h"
#include "markup/html/html_serialize.h"

class FrameDocumentTest : public FramesTest {
 protected:
  void SetUp() override {
    FramesTest::SetUp();
    url_ = Atom_InternCStr("http://example.test/page.html");
  }
  void TearDown() override {
    if (url_ != nullptr) Atom_Release(url_);
    FramesTest::TearDown();
  }

  // Loads the page from memory into the frame, commits it and steps the frame until its documents
  // have finished; the number of steps, or -1 when the commit failed.
  int32_t Show(FrameRecord* frame, const std::string& page) {
    if (!Frm_LoadData(frame, url_, 10, reinterpret_cast<const uint8_t*>(page.data()),
                      static_cast<int32_t>(page.size()), 0, 0))
      return -1;
    Req_FinishBody(frame->pendingLoad);
    int32_t steps = 0;
    for (; steps < 200; ++steps) {
      int32_t delay = 0;
      if (Frm_Step(frame, &delay) == FRAME_STEP_CONTENT_READY) {
        if (Frm_CommitPendingLoad(frame, nullptr) != 0) return -1;
      } else if ((frame->flags & FRAME_DOCS_FINISHED) != 0 && frame->pendingLoad == nullptr) {
        break;
      }
    }
    TakeNotices();
    return steps;
  }

  // The dump of the tree of the frame's current document.
  static std::string Tree(FrameRecord* frame) {
    DocumentRecord* record = frame->docSet.current;
    if (record == nullptr) return "#none";
    MemHandle text = nullptr;
    if (Ser_DumpTree(&record->tree, &text) != 0 || text == nullptr) return "#failed";
    std::string out(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(Str_HandleLength(text)));
    Mem_Unlock(text);
    Mem_FreeHandle(text);
    return out;
  }

  Atom url_ = nullptr;
};

TEST_F(FrameDocumentTest, ACommittedLoadBuildsTheTreeAndTheNextOneReplacesIt) {
  WindowRecord* window = NewWindow();
  ASSERT_NE(window, nullptr);
  FrameRecord* top = window->topFrame;
  EXPECT_EQ(top->docSet.frame, top);
  EXPECT_EQ(top->docSet.pool, &browser()->docPool);
  EXPECT_EQ(top->docSet.current, nullptr);

  ASSERT_GT(Show(top, "<html><head><title>t</title></head><body><p id=a>first page</p></body></html>"), 0);
  ASSERT_NE(top->docSet.current, nullptr);
  // The frame's document is the set's embedded record, over the frame's current load.
  EXPECT_EQ(top->docSet.current, &top->docSet.first);
  EXPECT_EQ(top->docSet.current->request, top->currentLoad);
  EXPECT_EQ(top->docSet.current->url, url_);
  EXPECT_NE(top->flags & FRAME_DOC_OPEN, 0);
  EXPECT_NE(top->flags & FRAME_DOC_COMPLETE, 0);
  const std::string first = Tree(top);
  EXPECT_NE(first.find("<p>"), std::string::npos) << first;
  EXPECT_NE(first.find("\"first page\""), std::string::npos) << first;
  EXPECT_NE(first.find("<title>"), std::string::npos) << first;

  // A second navigation closes the first document and parses the new one in its place.
  LoadHandle* firstLoad = top->currentLoad;
  ASSERT_GT(Show(top, "<div>second page</div>"), 0);
  EXPECT_NE(top->currentLoad, firstLoad);
  EXPECT_EQ(top->docSet.current, &top->docSet.first);
  EXPECT_EQ(top->docSet.first.next, nullptr);
  const std::string second = Tree(top);
  EXPECT_NE(second.find("\"second page\""), std::string::npos) << second;
  EXPECT_EQ(second.find("first page"), std::string::npos) << second;
  EXPECT_EQ(second.find("<p>"), std::string::npos) << second;
  DestroyWindow(window);
}

TEST_F(FrameDocumentTest, ADocumentThatCannotOpenLeavesTheFrameWithoutOne) {
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  ASSERT_GT(Show(top, "<p>shown</p>"), 0);
  // A kind without a handler cannot open: the commit fails and the set has no document.
  ASSERT_EQ(Frm_LoadData(top, url_, 10, reinterpret_cast<const uint8_t*>("<p>x"), 4, 0, 0), 1);
  Req_FinishBody(top->pendingLoad);
  int32_t delay = 0;
  ASSERT_EQ(Frm_Step(top, &delay), FRAME_STEP_CONTENT_READY);
  const DocKindBinding none = {nullptr, nullptr};
  EXPECT_EQ(Frm_CommitPendingLoad(top, &none), -1);
  EXPECT_EQ(top->docSet.current, nullptr);
  EXPECT_EQ(top->flags & FRAME_DOC_OPEN, 0);
  TakeNotices();
  DestroyWindow(window);
}

TEST_F(FrameDocumentTest, MarkupReachesTheFrameThroughTheInstalledHooks) {
  ASSERT_NE(Doc_GetFrameHooks(), nullptr);
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  // No document yet: no charset, as the frame's own query says.
  EXPECT_EQ(Doc_FrameCharset(top, 0), -1);
  EXPECT_EQ(Doc_FrameCharset(top, 0), Frm_GetCharset(top, 0));

  // Text loaded by markup becomes the frame's pending load, with the bytes as its body.
  static const char kText[] = "<p>written</p>";
  MemHandle text = Str_NewHandle(kText, static_cast<int32_t>(sizeof kText - 1), 0);
  ASSERT_NE(text, nullptr);
  LoadHandle* request = nullptr;
  EXPECT_EQ(Doc_FrameLoadData(top, url_, 10, text, static_cast<int32_t>(sizeof kText - 1), 0, FRAME_LOAD_FROM_TEXT,
                              &request),
            1);
  Mem_FreeHandle(text);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request, top->pendingLoad);
  EXPECT_EQ(Req_GetContentType(request), 10);
  Req_FinishBody(request);
  int32_t steps = 0;
  for (; steps < 100 && (top->pendingLoad != nullptr || (top->flags & FRAME_DOCS_FINISHED) == 0); ++steps) {
    int32_t delay = 0;
    if (Frm_Step(top, &delay) == FRAME_STEP_CONTENT_READY) {
      ASSERT_EQ(Frm_CommitPendingLoad(top, nullptr), 0);
    }
  }
  EXPECT_NE(Tree(top).find("\"written\""), std::string::npos) << Tree(top);
  TakeNotices();

  // The script wait reads the frame's script-request word and state and the host queue.
  struct Case {
    intptr_t request;
    int32_t state;
    int32_t waits;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{9, 1, 1}, Case{9, 2, 0}, Case{0, 1, 0}}) {
    top->scriptRequest = c.request;
    top->scriptRequestState = c.state;
    EXPECT_EQ(Html_ScriptsMayWait(top), c.waits) << c.request << " " << c.state;
  }
  top->scriptRequest = 0;
  top->scriptRequestState = 0;
  HostRequest queued{};
  queued.kind = 6;
  queued.words[0] = reinterpret_cast<intptr_t>(top);
  ASSERT_EQ(Brw_PostRequest(browser(), &queued), 1);
  EXPECT_EQ(Html_ScriptsMayWait(top), 1);
  FrameRecord* other = Child(top);  // the queued request is not the child's
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Html_ScriptsMayWait(other), 0);
  TakeNotices();
  EXPECT_EQ(Html_ScriptsMayWait(top), 0);
  DestroyWindow(window);
}

// The page's sheets become entries of the frame's item store in document order, and the builder's
// sub-resource calls reach that store.
TEST_F(FrameDocumentTest, APagesSheetsOpenEntriesInTheFramesStore) {
  ASSERT_EQ(Doc_GetSubresourceHooks(), Sub_BuilderHooks());
  WindowRecord* window = NewWindow();
  ASSERT_NE(window, nullptr);
  FrameRecord* top = window->topFrame;
  ASSERT_GT(Show(top, "<html><head><link rel=stylesheet href=a.css><style>p{color:red}</style>"
                      "<link rel=\"alternate stylesheet\" title=alt href=b.css></head><body><p>x</p></body></html>"),
            0);
  DocItemStore* store = top->itemStore;
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(Sub_StoreOpen(store));
  struct Seen {
    std::string url;
    int32_t kind;
    bool alternate;
  };
  std::vector<Seen> seen;
  const ArenaHandle head = store->lists[ITEM_LIST_SHEETS];
  ASSERT_NE(head, 0u);
  for (ArenaHandle h = Tree_GetNode(&store->tree, head)->firstChild; h != 0; h = Tree_GetNode(&store->tree, h)->nextSibling) {
    const SheetEntry* e = Sub_GetSheetEntry(store, h);
    seen.push_back({e->url != nullptr ? std::string(Atom_Text(e->url), static_cast<size_t>(Atom_Length(e->url))) : "",
                    e->flags & SHEET_KIND_MASK, (e->flags & SHEET_ALTERNATE) != 0});
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].url, "http://example.test/a.css");
  EXPECT_EQ(seen[0].kind, SHEET_KIND_LINK);
  EXPECT_EQ(seen[1].kind, SHEET_KIND_STYLE);
  EXPECT_EQ(seen[2].url, "http://example.test/b.css");
  EXPECT_TRUE(seen[2].alternate);

  // A script of the frame is a record of the store, ready once its load is.
  intptr_t resource = 0;
  Atom script = Atom_InternCStr("http://example.test/s.js");
  const int32_t loaded = Sub_LoadScript(top, script, &resource);
  Atom_Release(script);
  ASSERT_EQ(loaded, 0);
  const SubresourceItem* item = Sub_GetResource(store, static_cast<ArenaHandle>(resource));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->kind, SUBRES_SCRIPT);
  EXPECT_EQ(Sub_GetResourceLoad(top, resource), item->load);
  // Without a frame's store the calls answer as a program without sub-resources.
  EXPECT_EQ(Sub_LoadScript(nullptr, url_, &resource), -8);
  EXPECT_EQ(resource, 0);
  EXPECT_EQ(Sub_AddResource(nullptr, 1, url_, 1, nullptr, 1, -2), 0);
}
