// Document records and sets over a recording handler, with call-recording fakes of the frame, the
// script queue and the request body.
#include "markup/html/doc_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/html/doc_links.h"
#include "markup/html/doc_observer.h"
#include "markup/tests/markup_test_support.h"

// ---- Fakes ----

namespace {
// Drives document records through open, step, write, close and reopen, with fakes in place of the
// frame, the script queue and the request body. The fakes are functions without state of their
// own, so what they see goes into the globals g_doc and g_seen, and the time comes from g_now;
// SetUp resets all three before each test. The handler's callbacks stand in for a parser: they
// append the bytes they get to g_seen.text. TearDown closes the documents while the hooks are
// still set and takes the hooks away afterwards.
struct DocFakes {
  std::vector<std::string> calls;
  std::string body;
  std::string loadedText;
  int32_t loadedType = -1;
  int32_t queued = 0, released = 0;
  bool mayFree = true;
  bool entryDone = false;
  int32_t removedReports = 0;
  uint32_t frameFlags = 0;
  // Only the addresses of these are used, as script entry pointers; the fakes do not read through
  // them.
  int32_t entries[8] = {};
};
DocFakes g_doc;
// Time moves only when a test adds to this, so a time limit can be met to the millisecond.
uint32_t g_now = 5000;
uint32_t FakeNow() { return g_now; }
}  // namespace

// The frame's observer counts the nodes reported removed.
HtmlDocHandler g_presentation = [] {
  HtmlDocHandler handler{};
  handler.nodeRemoved = [](DocObserver*, ArenaHandle) {
    g_doc.removedReports++;
    return 0;
  };
  return handler;
}();
// Starts out empty; a test that wants removals counted fills in the handler and the record first.
DocObserver g_observer{};

// The frame's load from text records what it was given.
const DocFrameHooks kFrameHooks = {
    .getCharset = nullptr,
    .loadData = [](FrameRecord*, Atom, int32_t mimeType, MemHandle text, int32_t length, int32_t, uint32_t,
                   LoadHandle** request) {
      // Exactly length bytes are copied while the block is locked, so the text needs no closing
      // zero.
      g_doc.loadedText.assign(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(length));
      Mem_Unlock(text);
      g_doc.loadedType = mimeType;
      *request = nullptr;
      return 1;
    },
    .scriptState = nullptr,
    .observer = [](FrameRecord*) { return &g_observer; },
    .bindObserver = nullptr,
    .browserFlags = nullptr,
    .setBaseTarget = nullptr,
    .parseFacts = nullptr,
    .browserParseFacts = nullptr,
    .reportDocumentKind = nullptr,
    .resetForReparse = nullptr,
    .setCaption = nullptr,
    .setStyleQuirks = nullptr,
    .navigateToAlternate = nullptr,
    .flagWord = [](FrameRecord*) { return &g_doc.frameFlags; },
};
// The script queue as the document code sees it: entries handed out in turn, releases counted.
int32_t g_scriptStoreToken = 0;
// Queued entries are the addresses of g_doc.entries in turn, starting again after 8, so a test
// that holds more than 8 at once would see the same pointer twice. The script store is the same
// token for every frame.
const DocScriptHooks kScriptHooks = {
    .addDocScriptList = nullptr,
    .checkDocScriptAllowed = nullptr,
    .checkScriptRun = nullptr,
    .getScriptEntryInfo = nullptr,
    .compileScriptText = nullptr,
    .isEntryDone = [](DocScriptList*, DocScriptEntry*) -> int32_t { return g_doc.entryDone ? 1 : 0; },
    .queueScriptCall = [](DocScriptList*, int32_t, DocScriptEntry*, DocScriptEntry*, DocScriptEntry** entry) -> int32_t {
      *entry = reinterpret_cast<DocScriptEntry*>(&g_doc.entries[g_doc.queued++ % 8]);
      return 0;
    },
    .releaseEntry = [](DocScriptList*, DocScriptEntry*) { g_doc.released++; },
    .runScriptEntry = nullptr,
    .runWriteLevel = [](DocScriptList*, DocScriptEntry*, int32_t* delay) -> int32_t {
      *delay = JS_NO_WAKE_TIME;
      return 0;
    },
    .setScriptEntryMode = nullptr,
    .setScriptEntryLine = nullptr,
    .markScriptEntryDeferred = nullptr,
    .frameScriptStore = [](FrameRecord*) { return reinterpret_cast<DocScriptList*>(&g_scriptStoreToken); },
    .frameScriptHost = nullptr,
    .mayFreeNode = [](FrameRecord*, DocTree*, ArenaHandle) { return g_doc.mayFree ? 1 : 0; },
    .isEntryHeld = nullptr,
    .releaseElementScript = nullptr,
    .runDeferredUrl = nullptr,
    .dropDeferredUrl = nullptr,
};
// These two are plain functions, not hooks: the document code reaches them by name at link time,
// so they need no setting up.
int32_t Req_AppendBody(LoadHandle*, const uint8_t* bytes, int32_t n) {
  g_doc.body.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  return 1;
}
void Req_FinishBody(LoadHandle*) { g_doc.calls.push_back("finish-body"); }

namespace {

// The handler's view of the document: bytes written, steps taken.
struct Seen {
  std::string text;
  int32_t steps = 0;
  int32_t finishes = 0;
  const std::string* source = nullptr;  // what step reads, piece by piece
  size_t available = 0;                 // bytes of source that have arrived
  size_t read = 0;
  // Setting this to 0 makes the handler refuse the document, which is how the tests force a failed
  // open.
  int32_t startResult = 1;
};
Seen g_seen;

// Holds one pool, one set and six loads of the same URL. Records, pool and set are members, so
// they outlive the TearDown that closes the documents in them.
class DocRecordTest : public DocTreeTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because the handler below is given its registry_; TearDown runs
    // in the opposite order.
    DocTreeTest::SetUp();
    g_doc = DocFakes{};
    g_seen = Seen{};
    g_now = 5000;
    Doc_SetTickSource(FakeNow);
    Doc_SetFrameHooks(&kFrameHooks);
    Doc_SetScriptHooks(&kScriptHooks);
    Doc_InitParseConfig(&template_, nullptr);
    Html_InitHandlerBase(&handler_, nullptr, &template_, nullptr, &registry_, &budget_, nullptr, nullptr);
    // The callbacks are set after the base initialisation, so the fakes are what the handler ends
    // up with.
    handler_.start = [](DocParseSession*, DocKindHandler*, LoadHandle*, DocumentRecord*, DocTree*, int32_t) {
      return g_seen.startResult;
    };
    handler_.write = [](DocParseSession*, const uint8_t* data, int32_t length, intptr_t, intptr_t, int32_t* used) {
      g_seen.text.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
      *used = length;
      return 0;
    };
    // A step reads what has arrived (at most 5 bytes) and is complete at the end of the source.
    handler_.step = [](DocParseSession*) {
      g_seen.steps++;
      // Without a source the document is complete at its first step, enough for the tests that
      // only write or open.
      if (!g_seen.source) return 1;
      // read cannot pass available, since n is at most their difference. With 7 bytes arrived, a
      // first step takes 5 and the next takes 2, unless more have come in.
      const size_t n = std::min<size_t>(5, g_seen.available - g_seen.read);
      g_seen.text.append(*g_seen.source, g_seen.read, n);
      g_seen.read += n;
      return g_seen.read == g_seen.source->size() ? 1 : 0;
    };
    handler_.finish = [](DocParseSession*) {
      g_seen.finishes++;
      return 1;
    };
    binding_ = DocKindBinding{&handler_, &hooks_};
    Doc_InitDocPool(&pool_, records_, DOC_POOL_RECORDS, nullptr, &context_, nullptr, nullptr);
    Doc_InitDocSet(&set_, &pool_);
    // The set's frame is only a token for the frame hooks and the script queue's store.
    set_.frame = reinterpret_cast<FrameRecord*>(&g_scriptStoreToken);
    url_ = Atom_InternCStr("http://example.com/doc");
    for (int32_t i = 0; i < 6; i++) {
      entries_[i] = LoadEntry{};
      entries_[i].url = url_;
      loads_[i] = LoadHandle{};
      loads_[i].entry = &entries_[i];
    }
  }
  void TearDown() override {
    Doc_CloseAllDocs(&set_);
    // The six entries borrow this one reference, so it is released after the documents are closed.
    Atom_Release(url_);
    Doc_SetTickSource(nullptr);
    Doc_SetFrameHooks(nullptr);
    Doc_SetScriptHooks(nullptr);
    DocTreeTest::TearDown();
  }

  CdataTemplate template_;
  DocKindHandler handler_;
  int32_t budget_ = 0;
  DocKindHooks hooks_{nullptr, BaseSizer};
  DocKindBinding binding_;
  DocumentRecord records_[DOC_POOL_RECORDS];
  DocumentPool pool_;
  DocumentSet set_;
  Atom url_;
  LoadEntry entries_[6];
  LoadHandle loads_[6];
};

TEST_F(DocRecordTest, OpenStepFinishAndCloseInPieces) {
  const std::string source = "<html><body><p>pieces of a document</p></body></html>";
  for (int32_t budget : {0, 1, 1000})
  for (size_t piece : {size_t{1}, size_t{7}, source.size()}) {
    // The handler was given the address of budget_ in SetUp, so the new value counts without
    // building the handler again.
    budget_ = budget;
    g_seen = Seen{};
    g_seen.source = &source;
    ASSERT_EQ(Doc_OpenInSet(&set_, &loads_[0], &binding_), 1);
    DocumentRecord* record = set_.current;
    ASSERT_EQ(record, &set_.first);
    EXPECT_EQ(record->url, url_);
    int32_t result = 0, steps = 0;
    // Bit 0 of the result means complete. The source has 53 bytes, so pieces of 1 need at least 53
    // turns; the cap of 1000 turns a stalled document into a failed check and not a hang.
    while (!(result & 1) && steps < 1000) {
      g_seen.available = std::min(source.size(), g_seen.available + piece);
      int32_t delay = JS_NO_WAKE_TIME;
      result = Doc_StepAllDocs(&set_, &delay);
      steps++;
    }
    EXPECT_EQ(result & 3, 1);
    EXPECT_EQ(g_seen.text, source);
    // The mask 3 covers both DOC_FINISHED and DOC_FAILED, so this also shows that the failed bit
    // is clear.
    EXPECT_EQ(record->flags & 3, uint32_t{DOC_FINISHED});
    Doc_StopAllDocs(&set_);
    EXPECT_EQ(g_seen.finishes, 0);  // already finished: the handler is not asked again
    Doc_CloseAllDocs(&set_);
    EXPECT_EQ(set_.current, nullptr);
    // The next pass opens the same embedded record, which has to be back to no flags by then.
    EXPECT_EQ(record->flags, 0u);
  }
}

TEST_F(DocRecordTest, FailedOpensLeaveNothingAndRestoreTheCurrentRecord) {
  g_seen.startResult = 0;
  EXPECT_EQ(Doc_OpenInSet(&set_, &loads_[0], &binding_), 0);
  EXPECT_EQ(set_.current, nullptr);
  // The embedded record stays marked as finished and failed, yet the next open can use it again.
  EXPECT_EQ(set_.first.flags & 3, uint32_t{DOC_FINISHED | DOC_FAILED});
  EXPECT_EQ(set_.first.url, nullptr);
  g_seen.startResult = 1;
  ASSERT_EQ(Doc_OpenInSet(&set_, &loads_[0], &binding_), 1);
  DocumentRecord* first = set_.current;
  g_seen.startResult = 0;
  EXPECT_EQ(Doc_OpenInSet(&set_, &loads_[1], &binding_), 0);
  // A failed second open takes its record off the chain and makes the first one current again.
  EXPECT_EQ(set_.current, first);
  EXPECT_EQ(first->next, nullptr);
  // A binding without a handler is refused as well, even on a record that is open.
  DocKindBinding none{nullptr, nullptr};
  EXPECT_EQ(Doc_OpenDocument(first, &loads_[1], &none), 0);
}

TEST_F(DocRecordTest, PoolRecordsThenHeapRecords) {
  ASSERT_EQ(Doc_OpenInSet(&set_, &loads_[0], &binding_), 1);
  for (int32_t i = 1; i <= 5; i++) ASSERT_EQ(Doc_OpenInSet(&set_, &loads_[i], &binding_), 1) << i;
  // The embedded record, the four pool records, then one from the heap.
  std::vector<DocumentRecord*> chain;
  for (DocumentRecord* r = &set_.first; r; r = r->next) chain.push_back(r);
  ASSERT_EQ(chain.size(), 6u);
  for (int32_t i = 1; i <= 4; i++) EXPECT_EQ(chain[static_cast<size_t>(i)], &records_[i - 1]);
  EXPECT_EQ(chain[5]->flags & DOC_FROM_HEAP, uint32_t{DOC_FROM_HEAP});
  EXPECT_EQ(set_.current, chain[5]);

  // Destroying keeps the first record's tree; a later step answers 1 at once.
  Doc_DestroyAllDocs(&set_);
  EXPECT_EQ(set_.current, &set_.first);
  // The five further records are off the chain; the embedded one stays as the current record
  // because it is part of the set.
  EXPECT_EQ(set_.first.next, nullptr);
  EXPECT_NE(set_.first.flags & DOC_KEPT_TREE, 0u);
  for (DocumentRecord& r : records_) EXPECT_EQ(r.flags, 0u);
  // Counted before the step, to show that the answer 1 comes without a call to the handler.
  const int32_t stepsBefore = g_seen.steps;
  int32_t delay = 0;
  EXPECT_EQ(Doc_StepDocument(&set_.first, &delay), 1);
  EXPECT_EQ(g_seen.steps, stepsBefore);
  // Closing after that frees the kept tree too (the fixture checks the heap).
  Doc_CloseDocument(&set_.first);
  EXPECT_EQ(set_.first.tree.pageTable, nullptr);
}

TEST_F(DocRecordTest, MutationHookCodes) {
  ASSERT_EQ(Doc_OpenInSet(&set_, &loads_[0], &binding_), 1);
  DocumentRecord* record = set_.current;
  // Static because the hook is a plain function pointer: its lambda cannot capture a local. It has
  // to be cleared, as it would keep codes from an earlier run.
  static std::vector<int32_t> codes;
  codes.clear();
  record->mutationHook = [](DocumentRecord*, int32_t code, ArenaHandle) {
    codes.push_back(code);
    return code == DOC_HOOK_BEGIN ? 0 : 1;
  };
  EXPECT_EQ(Doc_HookBegin(record), 0);
  EXPECT_EQ(record->mutationHook, nullptr);  // dropped before any other code
  // With no hook set the answer is 1, so the change goes ahead, and the list still holds only the
  // begin code.
  EXPECT_EQ(Doc_CallHook(record, DOC_HOOK_ELEMENT + DOC_HOOK_PARSED, 0), 1);
  EXPECT_EQ(codes, std::vector<int32_t>{0});
  record->mutationHook = [](DocumentRecord*, int32_t code, ArenaHandle) {
    codes.push_back(code);
    return code == DOC_HOOK_TEXT + DOC_HOOK_CHANGED ? 0 : 1;
  };
  record->hookContext = 7;
  EXPECT_EQ(Doc_HookBegin(record), 1);
  // The hook's 0 is handed back to the caller but does not drop the hook; it still receives the
  // end code.
  EXPECT_EQ(Doc_CallHook(record, DOC_HOOK_TEXT + DOC_HOOK_CHANGED, 0), 0);
  Doc_HookEnd(record);
  EXPECT_EQ(record->mutationHook, nullptr);
  EXPECT_EQ(record->hookContext, 0);
  // In order: begin to the first hook, then begin, the text change (37) and end (1) to the second.
  EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 37, 1}));
}

TEST_F(DocRecordTest, WriteLevelsAndPendingText) {
  ASSERT_EQ(Doc_OpenInSet(&set_, &loads_[0], &binding_), 1);
  DocumentRecord* record = set_.current;
  EXPECT_EQ(Doc_Write(record, "x", 1, 35, nullptr, nullptr), -10);  // not open for writing
  record->flags |= DOC_OPEN_FOR_WRITE;
  DocScriptEntry* scripts[5];
  for (int32_t i = 0; i < 4; i++) {
    ASSERT_EQ(Doc_PushWriteLevel(record, nullptr), 0);
    // Doc_Write tells the levels apart by this entry, so each level needs a pointer of its own.
    scripts[i] = record->writeLevels[i].script;
  }
  EXPECT_EQ(Doc_PushWriteLevel(record, nullptr), -1);  // the fifth level
  // The refused fifth push leaves the depth as it was.
  EXPECT_EQ(record->writeDepth, 4);
  // Only the innermost level is fed; the others wait.
  EXPECT_EQ(Doc_Write(record, "<b>", 3, 35, scripts[3], nullptr), 0);
  EXPECT_EQ(g_seen.text, "<b>");
  EXPECT_EQ(Doc_Write(record, "<i>", 3, 35, scripts[1], nullptr), -2);
  // Text for an outer level is answered with -2 and buffered at that level, here the 3 bytes of
  // <i>.
  EXPECT_EQ(record->writeLevels[1].length, 3);
  // Two pops bring the depth from 4 to 2, which makes level 1 the innermost; only then can its
  // waiting text be fed.
  EXPECT_EQ(Doc_PopWriteLevel(record), 1);
  EXPECT_EQ(Doc_PopWriteLevel(record), 1);
  EXPECT_EQ(Doc_FeedWriteLevel(record, 1, 0), 0);
  EXPECT_EQ(g_seen.text, "<b><i>");
  Doc_DropWriteLevels(record);
  EXPECT_EQ(record->writeDepth, 0);
  EXPECT_EQ(record->flags & DOC_WRITE_LEVELS, 0u);
  // One release for each of the four pushes, the popped levels and the dropped ones together.
  EXPECT_EQ(g_doc.released, 4);

  // Written while no level and no parse is open: it waits, and 1,000 ms after the last write
  // it becomes a frame document of the open type.
  DocumentSet standalone;
  Doc_InitDocSet(&standalone, &pool_);
  // The frame fakes ignore the pointer they are given, so any address that is not null will do.
  set_.frame = reinterpret_cast<FrameRecord*>(&g_doc);
  record->flags |= DOC_FINISHED;
  EXPECT_EQ(Doc_Write(record, "<p>late", 7, 35, nullptr, nullptr), 0);
  // The first write is at 5000 and the second at 5600, which moves the deadline to 6600. At 6599
  // the step asks to be woken in 1 ms and loads nothing; at 6600 the text goes out. Counted from
  // the first write, it would have gone at 6000.
  g_now += 600;
  EXPECT_EQ(Doc_Write(record, "r", 1, 35, nullptr, nullptr), 0);
  g_now += 999;
  int32_t delay = JS_NO_WAKE_TIME;
  Doc_StepDocument(record, &delay);
  EXPECT_EQ(delay, 1);
  EXPECT_EQ(g_doc.loadedText, "");
  g_now += 1;
  Doc_StepDocument(record, &delay);
  // The two writes arrive joined, as one text in one load.
  EXPECT_EQ(g_doc.loadedText, "<p>later");
  EXPECT_EQ(g_doc.loadedType, DOC_DEFAULT_OPEN_TYPE);
  EXPECT_EQ(record->flags & DOC_PENDING_TEXT, 0u);

  // At close the pending text goes at once, with the type given at open.
  EXPECT_EQ(Doc_OpenWrite(record, nullptr, 12), 0);
  EXPECT_EQ(Doc_Write(record, "again", 5, 35, nullptr, nullptr), 0);
  LoadHandle* request = &loads_[0];
  EXPECT_EQ(Doc_CloseWrite(record, &request), 0);
  EXPECT_EQ(g_doc.loadedText, "again");
  EXPECT_EQ(g_doc.loadedType, 12);
  set_.frame = nullptr;
}

TEST_F(DocRecordTest, RequestBodyWritesAndTheSweep) {
  // These bits have to be in place before the open, because that is when the record takes
  // DOC_WRITE_TO_BODY. Later writes then go to the request body and not to the handler.
  entries_[0].flags = 0x80;
  loads_[0].requestFlags = 0x100000;
  ASSERT_EQ(Doc_OpenInSet(&set_, &loads_[0], &binding_), 1);
  DocumentRecord* record = set_.current;
  EXPECT_NE(record->flags & DOC_WRITE_TO_BODY, 0u);
  record->flags |= DOC_OPEN_FOR_WRITE;
  EXPECT_EQ(Doc_Write(record, "body", 4, 35, nullptr, nullptr), 0);
  EXPECT_EQ(g_doc.body, "body");
  LoadHandle* request = nullptr;
  EXPECT_EQ(Doc_CloseWrite(record, &request), 0);
  // The caller's null pointer is filled with the load whose body has just been finished.
  EXPECT_EQ(request, &loads_[0]);
  EXPECT_EQ(g_doc.calls, std::vector<std::string>{"finish-body"});

  // Removed subtrees are freed children first unless a script host holds on to a node.
  DocTree* tree = &record->tree;
  set_.frame = reinterpret_cast<FrameRecord*>(&g_doc);
  g_observer = DocObserver{};
  // The sweep reports removals through the frame's observer, so it needs a handler and the record
  // before anything is swept.
  g_observer.handler = &g_presentation;
  g_observer.record = record;
  // Each call hangs a div with one text child under removedNodes, which makes two nodes to sweep.
  const auto removed = [&]() {
    NameRef name;
    Doc_InitNameRef(&name, Html(), Doc_FindElementRecord("div", 3));
    const ArenaHandle div = Doc_NewElementNode(tree, &name, 0, -1, 0);
    Doc_AppendText(tree, div, "t", 1, TEXT_POOL_PRE, -1);
    Tree_InsertBefore(tree, tree->removedNodes, 0, div);
    return div;
  };
  g_doc.mayFree = false;
  const ArenaHandle kept = removed();
  Doc_SweepRemovedNodes(record);
  // A subtree that may not be freed is moved to the newNodes holder, and nothing is reported as
  // removed.
  EXPECT_EQ(Tree_GetNode(tree, kept)->parent, tree->newNodes);
  EXPECT_EQ(g_doc.removedReports, 0);
  g_doc.mayFree = true;
  removed();
  Doc_SweepRemovedNodes(record);
  // The div and its text from the second subtree. The kept one now hangs under newNodes, so this
  // sweep does not touch it.
  EXPECT_EQ(g_doc.removedReports, 2);
  EXPECT_EQ(Tree_GetNode(tree, tree->removedNodes)->firstChild, 0u);
  set_.frame = nullptr;
}

}  // namespace

namespace {

TEST_F(DocRecordTest, ReopenKeepsTheTreeAndTakesTheFrameCharset) {
  ASSERT_EQ(Doc_OpenInSet(&set_, &loads_[0], &binding_), 1);
  DocumentRecord* record = &set_.first;
  const ArenaHandle root = record->tree.root;
  ASSERT_NE(root, 0u);
  // Copied from the session and changed in the id alone, so the rest of the selection stays as the
  // open left it.
  CsSelect selection = record->session.charset;
  selection.id = CHARSET_WINDOWS_1251;
  Doc_SetFrameCharset(&set_, &selection);
  EXPECT_EQ(record->session.charset.id, CHARSET_WINDOWS_1251);
  ASSERT_EQ(Doc_OpenFrameDocument(&set_, &loads_[1]), 1);
  EXPECT_EQ(record->tree.root, root);  // the same tree
  EXPECT_EQ(record->session.charset.id, CHARSET_WINDOWS_1251);  // kept across the restart
  EXPECT_EQ(record->url, url_);
  g_seen.startResult = 0;
  EXPECT_EQ(Doc_OpenFrameDocument(&set_, &loads_[1]), 0);
  // A failed reopen marks the record in the same way as a failed first open.
  EXPECT_EQ(record->flags & 3, uint32_t{DOC_FINISHED | DOC_FAILED});
}

// A reopen parses the document again from its first byte, so whatever the tree held before is gone
// (a tree kept for display after the set was destroyed, or the nodes a running parse had built):
// before, the new parse was added to the old nodes.
TEST_F(DocRecordTest, ReopenStartsFromAnEmptyTree) {
  // The first pass reopens over a tree kept by the destroy, the second over a document that is
  // still open.
  for (bool kept : {true, false}) {
    ASSERT_EQ(Doc_OpenInSet(&set_, &loads_[0], &binding_), 1);
    DocumentRecord* record = &set_.first;
    DocTree* tree = &record->tree;
    const ArenaHandle old = Doc_AppendText(tree, tree->root, "old", 3, 0, 0);
    ASSERT_NE(old, 0u);
    NameRef name;
    ASSERT_EQ(Doc_InitNameRefText(&name, Default(), "held", 4), 1);
    // Put under newNodes so that the check covers this holder too; clearing only the root would
    // leave it behind.
    const ArenaHandle held = Doc_AppendNewElement(tree, tree->newNodes, &name, 0, -1);
    Doc_ReleaseNameRef(&name);
    ASSERT_NE(held, 0u);
    if (kept) {
      Doc_DestroyAllDocs(&set_);
      ASSERT_NE(record->flags & DOC_KEPT_TREE, 0u);
    }
    ASSERT_EQ(Doc_OpenFrameDocument(&set_, &loads_[1]), 1) << kept;
    EXPECT_EQ(record->flags & DOC_KEPT_TREE, 0u);
    // The emptied tree must still be a working one, with its pages and its root and holder nodes,
    // before their children are looked at.
    ASSERT_NE(tree->pageTable, nullptr);
    EXPECT_EQ(Tree_GetNode(tree, tree->root)->firstChild, 0u) << kept;
    EXPECT_EQ(Tree_GetNode(tree, tree->newNodes)->firstChild, 0u) << kept;
    // Closed at the end of each pass so that the next open gets the embedded record again.
    Doc_CloseAllDocs(&set_);
  }
}

}  // namespace
