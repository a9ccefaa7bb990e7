// The window's session history over real frames and loaders: entries recorded as documents are
// shown, trimmed, replaced and truncated; goes posted to the host, answered and committed when the
// loaded frame shows its document; a frameset go that reloads only the frame that changed; form
// values saved and restored through the form model; the form budget's notice.
#include "browser/tests/page/frame_page_fixture.h"

#include "browser/history_list.h"
#include "browser/load_variants.h"
#include "foundation/charsets/cs_types.h"
#include "net/load_group.h"
#include "paint/forms/form_doc_ops.h"
#include "paint/forms/form_model.h"

namespace {

// The entries link both ways, their count is the list's, and the current one is among them with
// its whole tree.
void ExpectWellLinked(HistoryList& local) {
  int32_t count = 0;
  bool current = local.current == 0;
  ArenaHandle previous = 0;
  for (ArenaHandle e = local.first; e != 0; e = static_cast<HistoryEntry*>(Arena_HeapPayload(&local.heap, e))->next) {
    const HistoryEntry* entry = static_cast<HistoryEntry*>(Arena_HeapPayload(&local.heap, e));
    EXPECT_EQ(entry->previous, previous);
    if (e == local.current) {
      current = true;
      EXPECT_EQ(entry->fullTree, 1);
    }
    previous = e;
    ++count;
  }
  EXPECT_EQ(count, local.count);
  EXPECT_TRUE(current);
}

class HistoryPageTest : public FramePageTest {
 protected:
  void SetUp() override {
    FramePageTest::SetUp();
    Brw_RegisterSchemeLoader(browser_.get(), SCHEME_DATA, &browser_->builtinLoaders[0].ops);
    Brw_RegisterSchemeLoader(browser_.get(), SCHEME_ABOUT, &browser_->builtinLoaders[1].ops);
  }

  HistoryList* List() { return window_->history; }

  // Answers the host's requests as a host that accepts navigations and, unless told, history goes.
  void Answer() {
    while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
      HostResult result;
      Brw_DefaultResult(r, &result);
      if (r->kind == REQ_HISTORY_GO) {
        goRequests_++;
        if (refuseGo_) result.answer = 0;
      }
      if (r->kind == REQ_NOTIFY && r->notify.code == NOTIFY_HISTORY) historyNotices_++;
      if (r->kind == REQ_START) result.answer = 1;
      Brw_CompleteRequest(browser_.get(), r, &result);
    }
  }

  // Steps until every frame shows a complete document and nothing is pending.
  bool Pump() {
    for (int32_t round = 0; round < 20000; ++round) {
      Brw_Step(browser_.get());
      Answer();
      bool all = window_->loadsInProgress == 0;
      for (FrameRecord* f = Top(); f != nullptr && all; f = Frm_NextInTree(Top(), f))
        all = f->pendingLoad == nullptr && ((f->flags & FRAME_HIDDEN) != 0 || (f->flags & FRAME_DOC_COMPLETE) != 0);
      if (all) return true;
    }
    return false;
  }

  // Navigates the frame (the top one unless given) as an ordinary load and steps until it is shown.
  bool Load(const std::string& url, FrameRecord* frame = nullptr, uint32_t flags = LOAD_CACHE_DEFAULT) {
    Atom atom = Atom_InternCStr(url.c_str());
    LoadRequest request{};
    const int32_t made =
        Req_Init(&request, &browser_->loadManager, flags, LOAD_METHOD_GET, nullptr, atom, 0, nullptr);
    Atom_Release(atom);
    if (made != 0) return false;
    InitiatorInfo initiator{};
    int32_t started = 0;
    const int32_t navigated = Frm_Navigate(frame != nullptr ? frame : Top(), &request, &initiator, 0, &started);
    Req_Dispose(&request);
    return navigated == 0 && Pump();
  }

  bool Go(int32_t offset) {
    InitiatorInfo initiator{};
    if (!Hist_Go(List(), offset, 0, &initiator)) return false;
    return Pump();
  }

  // The entries oldest first, the current one marked with '*'.
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    int32_t back = 0;
    while (Hist_EntryAt(List(), -(back + 1)) != 0) ++back;
    for (int32_t offset = -back; Hist_EntryAt(List(), offset) != 0; ++offset) {
      Atom url = nullptr;
      EXPECT_EQ(Hist_GetEntryInfo(List(), offset, &url, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
      out.push_back((offset == 0 ? "*" : "") + std::string(url != nullptr ? Atom_Text(url) : "-"));
      if (url != nullptr) Atom_Release(url);
    }
    return out;
  }

  std::string Shown(FrameRecord* frame) {
    const Atom url = Frm_GetDocUrl(frame);
    return url != nullptr ? Atom_Text(url) : "-";
  }

  FrameRecord* Named(const char* name) {
    for (FrameRecord* f = Top(); f != nullptr; f = Frm_NextInTree(Top(), f))
      if (f->name != nullptr && std::string(Atom_Text(f->name)) == name) return f;
    return nullptr;
  }

  // A fresh list, made the window's, that records the top frame's document twice: 1 when the
  // list could be made.
  int32_t RecordTwice(HistoryList* local) {
    const int32_t made = Hist_Init(local, &browser_->history, browser_.get(), window_);
    window_->history = local;
    Hist_FrameLoaded(local, Top());
    Hist_BeforeDisplay(local, Top(), nullptr);
    Hist_FrameLoaded(local, Top());
    return made;
  }

  int32_t goRequests_ = 0;
  int32_t historyNotices_ = 0;
  bool refuseGo_ = false;
};

TEST_F(HistoryPageTest, TheLimitDropsTheOldestAndZeroKeepsNothing) {
  struct Case {
    int32_t maxEntries;
    int32_t loads;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {10, 11, {"data:,1", "data:,2", "data:,3", "data:,4", "data:,5", "data:,6", "data:,7", "data:,8", "data:,9",
                "*data:,10"}},
      {0, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxEntries);
    browser_->history.maxEntries = c.maxEntries;
    for (int32_t i = 0; i < c.loads; ++i) ASSERT_TRUE(Load("data:," + std::to_string(i)));
    EXPECT_EQ(Entries(), c.entries);
    EXPECT_EQ(List()->count, static_cast<int32_t>(c.entries.size()));
  }
}

TEST_F(HistoryPageTest, GoingBackShowsTheOlderDocumentAndCommitsWhenItIsShown) {
  for (const char* url : {"data:,a", "data:,b", "data:,c"}) ASSERT_TRUE(Load(url));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"data:,a", "data:,b", "*data:,c"}));
  ASSERT_TRUE(Go(-2));
  EXPECT_EQ(goRequests_, 1);
  EXPECT_EQ(Shown(Top()), "data:,a");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"*data:,a", "data:,b", "data:,c"}));
  EXPECT_EQ(List()->pendingTarget, 0u);
  ASSERT_TRUE(Go(1));
  EXPECT_EQ(Shown(Top()), "data:,b");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"data:,a", "*data:,b", "data:,c"}));
}

// A document that its load was told to show as a viewer document is shown as one again when the
// history comes back to it; the document after it, shown under its own type, keeps that.
TEST_F(HistoryPageTest, GoingBackToAViewerDocumentShowsItAsOneAgain) {
  Atom atom = Atom_InternCStr("data:,viewer");
  LoadRequest request{};
  ASSERT_EQ(Req_Init(&request, &browser_->loadManager, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, atom, 0, nullptr), 0);
  Atom_Release(atom);
  InitiatorInfo initiator{};
  int32_t started = 0;
  ASSERT_EQ(Frm_Navigate(Top(), &request, &initiator, 0, &started), 0);
  Req_Dispose(&request);
  ASSERT_NE(Top()->pendingLoad, nullptr);
  Req_SetContentType(Top()->pendingLoad, MIME_VIEWER_DOCUMENT, 1);
  ASSERT_TRUE(Pump());
  ASSERT_TRUE(Load("data:,plain"));
  ASSERT_NE(Req_GetContentType(Top()->currentLoad), MIME_VIEWER_DOCUMENT);
  ASSERT_TRUE(Go(-1));
  EXPECT_EQ(Shown(Top()), "data:,viewer");
  EXPECT_EQ(Req_GetContentType(Top()->currentLoad), MIME_VIEWER_DOCUMENT);
  ASSERT_TRUE(Go(1));
  EXPECT_EQ(Shown(Top()), "data:,plain");
  EXPECT_NE(Req_GetContentType(Top()->currentLoad), MIME_VIEWER_DOCUMENT);
}

TEST_F(HistoryPageTest, ANewLoadAfterGoingBackDropsTheNewerEntries) {
  for (const char* url : {"data:,a", "data:,b", "data:,c"}) ASSERT_TRUE(Load(url));
  ASSERT_TRUE(Go(-2));
  ASSERT_TRUE(Load("data:,d"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"data:,a", "*data:,d"}));
}

TEST_F(HistoryPageTest, TheSameAddressAgainReplacesItsEntryAndKeepsTheNewerOnes) {
  // Back to the oldest, then the same address: the new entry is current and oldest, and the trim
  // keeps the newer entries even above the limit.
  browser_->history.maxEntries = 2;
  for (const char* url : {"data:,a", "data:,b"}) ASSERT_TRUE(Load(url));
  ASSERT_TRUE(Go(-1));
  ASSERT_TRUE(Load("data:,a"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"*data:,a", "data:,b"}));
  EXPECT_EQ(List()->count, 2);
}

TEST_F(HistoryPageTest, AReplaceNextLoadReplacesTheCurrentEntry) {
  for (const char* url : {"data:,a", "data:,b", "data:,c"}) ASSERT_TRUE(Load(url));
  ASSERT_TRUE(Go(-1));
  ASSERT_TRUE(Load("data:,d", nullptr, LOAD_CACHE_DEFAULT | 0x8000000));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"data:,a", "*data:,d", "data:,c"}));
}

// A document served from a saved-response set cannot be fetched again: recording it replaces the
// current entry (the newer entries stay), and once the top frame moves on from it its entry goes.
TEST_F(HistoryPageTest, ADocumentFromASavedSetReplacesItsEntryAndIsLeftBehind) {
  static LoadGroupHandler savedSet{};  // kind 0: a saved-response set
  ASSERT_EQ(savedSet.kind, LOAD_GROUP_SAVED_SET);
  const auto fromSavedSet = [&] {
    LoadCacheItem* item = Req_NewCacheItem(&savedSet, 0);
    ASSERT_NE(item, nullptr);
    Req_SetHandleCache(Top()->currentLoad, item);
    Req_ReleaseCacheItem(item);
  };
  for (const char* url : {"data:,a", "data:,b", "data:,c"}) ASSERT_TRUE(Load(url));
  ASSERT_TRUE(Go(-1));
  fromSavedSet();
  Hist_FrameLoaded(List(), Top());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"data:,a", "data:,b", "*data:,b", "data:,c"}));

  ASSERT_TRUE(Load("data:,d"));
  fromSavedSet();
  ASSERT_TRUE(Load("data:,e"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"data:,a", "data:,b", "*data:,e"}));
}

// The entry keeps its caption's charset: captions are UTF-8; a document without a title has none.
TEST_F(HistoryPageTest, AnEntryGivesItsCaptionCharset) {
  const std::string titled = WriteTempFile("titled.html", "<title>T\xe9</title><p>x</p>");
  ASSERT_TRUE(Load("file://" + titled));
  ASSERT_TRUE(Load("data:,untitled"));
  int32_t charset = 0;
  MemHandle caption = nullptr;
  ASSERT_EQ(Hist_GetEntryInfo(List(), -1, nullptr, nullptr, nullptr, nullptr, &caption, &charset), 1);
  EXPECT_EQ(charset, CHARSET_UTF_8);
  ASSERT_NE(caption, nullptr);
  Mem_FreeHandle(caption);
  ASSERT_EQ(Hist_GetEntryInfo(List(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, &charset), 1);
  EXPECT_EQ(charset, -1);
}

TEST_F(HistoryPageTest, AFramesetGoReloadsOnlyTheFrameThatChanged) {
  WriteTempFile("a.html", "<p>a</p>");
  WriteTempFile("b1.html", "<p>b1</p>");
  WriteTempFile("b2.html", "<p>b2</p>");
  const std::string fs = WriteTempFile(
      "fs.html", "<frameset cols=\"50%,50%\"><frame name=left src=a.html><frame name=right src=b1.html></frameset>");
  ASSERT_TRUE(Load("file://" + fs));
  FrameRecord* left = Named("left");
  FrameRecord* right = Named("right");
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  const std::string folder = fs.substr(0, fs.size() - std::strlen("fs.html"));
  ASSERT_TRUE(Load("file://" + folder + "b2.html", right));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"file://" + fs, "*file://" + fs}));
  DocumentRecord* leftDocument = left->docSet.current;
  LoadHandle* leftLoad = left->currentLoad;
  ASSERT_TRUE(Go(-1));
  EXPECT_EQ(Named("left"), left);
  EXPECT_EQ(Named("right"), right);
  EXPECT_EQ(Shown(right), "file://" + folder + "b1.html");
  EXPECT_EQ(left->docSet.current, leftDocument);
  EXPECT_EQ(left->currentLoad, leftLoad);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"*file://" + fs, "file://" + fs}));
  ASSERT_TRUE(Go(1));
  EXPECT_EQ(Shown(right), "file://" + folder + "b2.html");
  EXPECT_EQ(left->docSet.current, leftDocument);
}

// Going back to a frameset from another page: its frames come back with the documents they had
// navigated to, not their sources; the step before that changes only the frame that differs.
TEST_F(HistoryPageTest, AFramesetShownAgainByAGoShowsItsFramesSavedDocuments) {
  WriteTempFile("a.html", "<p>a</p>");
  WriteTempFile("b1.html", "<p>b1</p>");
  WriteTempFile("b2.html", "<p>b2</p>");
  const std::string other = WriteTempFile("c.html", "<p>c</p>");
  const std::string fs = WriteTempFile(
      "fs.html", "<frameset cols=\"50%,50%\"><frame name=left src=a.html><frame name=right src=b1.html></frameset>");
  const std::string folder = fs.substr(0, fs.size() - std::strlen("fs.html"));
  ASSERT_TRUE(Load("file://" + fs));
  ASSERT_NE(Named("right"), nullptr);
  ASSERT_TRUE(Load("file://" + folder + "b2.html", Named("right")));
  ASSERT_TRUE(Load("file://" + other));
  EXPECT_EQ(Named("right"), nullptr);
  ASSERT_TRUE(Go(-1));
  EXPECT_EQ(Shown(Top()), "file://" + fs);
  ASSERT_NE(Named("left"), nullptr);
  ASSERT_NE(Named("right"), nullptr);
  EXPECT_EQ(Shown(Named("left")), "file://" + folder + "a.html");
  EXPECT_EQ(Shown(Named("right")), "file://" + folder + "b2.html");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"file://" + fs, "*file://" + fs, "file://" + other}));
  FrameRecord* left = Named("left");
  DocumentRecord* leftDocument = left->docSet.current;
  ASSERT_TRUE(Go(-1));
  EXPECT_EQ(Shown(Named("right")), "file://" + folder + "b1.html");
  EXPECT_EQ(left->docSet.current, leftDocument);
  ASSERT_TRUE(Go(2));
  EXPECT_EQ(Shown(Top()), "file://" + other);
}

TEST_F(HistoryPageTest, AGoIsRefusedWhileOneIsRequestedOrPendingAndARefusalChangesNothing) {
  for (const char* url : {"data:,a", "data:,b"}) ASSERT_TRUE(Load(url));
  InitiatorInfo initiator{};
  // Requested: the host has not answered yet.
  ASSERT_EQ(Hist_Go(List(), -1, 0, &initiator), 1);
  EXPECT_EQ(Hist_Go(List(), -1, 0, &initiator), 0);
  // Pending: answered, the frame still loading.
  HostRequest* r = Brw_TakeRequest(browser_.get(), 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->kind, REQ_HISTORY_GO);
  HostResult result;
  Brw_DefaultResult(r, &result);
  Brw_CompleteRequest(browser_.get(), r, &result);
  EXPECT_NE(List()->pendingTarget, 0u);
  EXPECT_EQ(Hist_Go(List(), -1, 0, &initiator), 0);
  ASSERT_TRUE(Pump());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"*data:,a", "data:,b"}));
  // Refused by the host: the list and the frame stay as they were, and a later go is taken.
  refuseGo_ = true;
  ASSERT_TRUE(Go(1));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"*data:,a", "data:,b"}));
  EXPECT_EQ(Shown(Top()), "data:,a");
  EXPECT_EQ(List()->flags & HIST_GO_REQUESTED, 0u);
  refuseGo_ = false;
  ASSERT_TRUE(Go(1));
  EXPECT_EQ(Shown(Top()), "data:,b");
  // No entry at the offset.
  EXPECT_EQ(Hist_Go(List(), 1, 0, &initiator), 0);
  EXPECT_EQ(Hist_Go(List(), -2, 0, &initiator), 0);
}

// A go the host accepts, with every allocation of posting, answering and starting its load
// failing in turn: the list stays well linked, no go stays asked, and nothing leaks once the
// load the go started is stopped.
TEST_F(HistoryPageTest, AnAcceptedGoUnderAFailedAllocationLeavesAWellLinkedListAndLeaksNothing) {
  ASSERT_TRUE(Load("data:,a"));
  ASSERT_TRUE(Load("data:,b"));
  HistoryList* saved = window_->history;
  const auto run = [&](bool check) {
    HistoryList local;
    const int32_t made = RecordTwice(&local);
    InitiatorInfo initiator{};
    Hist_Go(&local, -1, 0, &initiator);
    Answer();
    // Without a failure the go was accepted and its load started.
    if (!check) {
      EXPECT_NE(local.pendingTarget, 0u);
    }
    Frm_Stop(Top(), STOP_LOADS, 0);
    Answer();
    window_->history = saved;
    if (check && made) ExpectWellLinked(local);
    EXPECT_EQ(local.flags & HIST_GO_REQUESTED, 0u);
    Hist_Destroy(&local);
  };
  EXPECT_GT(EachAllocationFailing(run), 5);
}

TEST_F(HistoryPageTest, ASavedBlankDocumentIsShownWithoutALoad) {
  ASSERT_TRUE(Load("about:blank"));
  ASSERT_TRUE(Load("data:,b"));
  ASSERT_TRUE(Go(-1));
  EXPECT_EQ(Shown(Top()), "about:blank");
  // Shown from memory: the frame's load is an in-memory one, not the about: loader's.
  ASSERT_NE(Top()->currentLoad, nullptr);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"*about:blank", "data:,b"}));
}

// The form page: a text field, a check box and a password field outside any form, and a text area.
constexpr const char* kFormPage =
    "<input name=t value=orig><input type=checkbox name=c><input type=password name=p><textarea name=a></textarea>";

class HistoryFormTest : public HistoryPageTest {
 protected:
  FormStore* Store() { return Fmod_FrameStore(Top()); }
  // The n-th control of the implicit form.
  ArenaHandle Control(int32_t n) {
    FormStore* store = Store();
    ArenaHandle c = Tree_GetNode(&store->tree, store->implicitForm)->firstChild;
    for (int32_t i = 0; c != 0 && i < n; ++i) c = Tree_GetNode(&store->tree, c)->nextSibling;
    return c;
  }
  std::string Text(int32_t n) {
    const FormControlRecord* r = Fmod_Control(Store(), Control(n));
    if (r == nullptr || r->value == nullptr) return "";
    std::string text(static_cast<const char*>(Mem_Lock(r->value)), Str_HandleLength(r->value));
    Mem_Unlock(r->value);
    return text;
  }
  void Type(int32_t n, const std::string& text) {
    ASSERT_EQ(Fmod_SetControlText(Store(), Control(n), text.data(), static_cast<int32_t>(text.size()), FMOD_VALUE_CURRENT), 0);
  }
  bool Checked(int32_t n) { return (Fmod_Control(Store(), Control(n))->flags & FCTL_CHECKED) != 0; }
};

TEST_F(HistoryFormTest, ValuesComeBackThroughTheHistoryAndPasswordsOnlyWhileFresh) {
  const std::string page = WriteTempFile("form.html", kFormPage);
  ASSERT_TRUE(Load("file://" + page));
  ASSERT_NE(Store(), nullptr);
  ASSERT_EQ(Text(0), "orig");
  Type(0, "typed");
  ASSERT_EQ(Fmod_SetControlFlags(Store(), Control(1), 1, FMOD_VALUE_CURRENT), 0);
  Type(2, "secret");
  // A go to the current entry saves the values (fresh) and loads nothing: the password applies.
  ASSERT_TRUE(Go(0));
  EXPECT_EQ(Hist_RestoreControl(List(), Top(), Store(), Control(2), 0, 2, 0), 1);
  EXPECT_EQ(Text(2), "secret");
  // Away and back: text and check box return, the password was forgotten when the entry was left.
  ASSERT_TRUE(Load("data:,elsewhere"));
  ASSERT_TRUE(Go(-1));
  EXPECT_EQ(Shown(Top()), "file://" + page);
  EXPECT_EQ(Text(0), "typed");
  EXPECT_TRUE(Checked(1));
  EXPECT_EQ(Text(2), "");
  EXPECT_EQ(Hist_RestoreControl(List(), Top(), Store(), Control(2), 0, 2, 0), 0);
  // A control of another kind at the saved place takes nothing.
  EXPECT_EQ(Hist_RestoreControl(List(), Top(), Store(), Control(1), 0, 0, 0), 0);
}

TEST_F(HistoryFormTest, AValueOverTheBudgetIsNotSavedAndTheHostIsToldOnce) {
  browser_->history.formBudget = 100;
  const std::string page = WriteTempFile("form.html", kFormPage);
  ASSERT_TRUE(Load("file://" + page));
  Type(0, "short");
  Type(3, std::string(150, 'x'));
  ASSERT_TRUE(Load("data:,elsewhere"));
  EXPECT_EQ(historyNotices_, 1);
  ASSERT_TRUE(Go(-1));
  EXPECT_EQ(Text(0), "short");
  EXPECT_EQ(Text(3), "");
}

// Every allocation of recording, capturing (forms included) and posting a go fails in turn, with
// every movable block moved at each allocation: the list stays well linked with what was made,
// and freeing it gives back every byte.
TEST_F(HistoryFormTest, AFailedAllocationLeavesAWellLinkedListAndLeaksNothing) {
  const std::string page = WriteTempFile("form.html", kFormPage);
  ASSERT_TRUE(Load("file://" + page));
  Type(0, "typed");
  HistoryList* saved = window_->history;
  const auto run = [&](bool check) {
    HistoryList local;
    const int32_t made = RecordTwice(&local);
    Hist_CaptureCurrent(&local);
    InitiatorInfo initiator{};
    Hist_Go(&local, -1, 0, &initiator);
    window_->history = saved;
    if (check && made) ExpectWellLinked(local);
    // The host refuses the go, if one was posted.
    while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
      HostResult result;
      Brw_DefaultResult(r, &result);
      result.answer = 0;
      Brw_CompleteRequest(browser_.get(), r, &result);
    }
    EXPECT_EQ(local.flags & HIST_GO_REQUESTED, 0u);
    Hist_Destroy(&local);
  };
  EXPECT_GT(EachAllocationFailing(run), 10);
}

}  // namespace
