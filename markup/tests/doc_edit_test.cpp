// Editing a document: run checks, the low-level moves with their index and hook notices, detached
// nodes, markup setters, and the frame observer's calling conventions over a recording presentation.
#include "markup/html/doc_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/html/doc_observer.h"
#include "markup/html/doc_links.h"
#include "markup/html/frame_hooks.h"
#include "markup/tree/doc_index.h"
#include "markup/tree/doc_query.h"
#include "markup/tests/markup_test_support.h"

namespace {

// ---- A frame with an observer, and a presentation that records its slot calls ----

struct FakeFrame {
  DocObserver observer{};
  HtmlDocHandler* presentation = nullptr;
  uint32_t browserFlags = 0;
  int32_t bindAnswer = 1;
  std::vector<std::string> calls;
  int32_t rootNodes = 0;
  int32_t madeBoxes = 0;
  std::vector<std::string> texts;  // the layout's text updates: "append" or "replace", then the range
  int32_t textAnswer = 0;
};
FakeFrame g_frame;

FakeFrame* Frame(FrameRecord* frame) { return reinterpret_cast<FakeFrame*>(frame); }

const DocFrameHooks kEditFrameHooks = {
    .getCharset = nullptr,
    .loadData = nullptr,
    .scriptState = nullptr,
    .observer = [](FrameRecord* frame) { return &Frame(frame)->observer; },
    .bindObserver = [](FrameRecord* frame, DocObserver* observer, DocumentRecord*) {
      observer->layout = reinterpret_cast<LayoutContext*>(frame);
      return Frame(frame)->bindAnswer;
    },
    .browserFlags = [](FrameRecord* frame) { return &Frame(frame)->browserFlags; },
    .setBaseTarget = nullptr,
    .parseFacts = nullptr,
    .browserParseFacts = nullptr,
    .reportDocumentKind = nullptr,
    .resetForReparse = nullptr,
    .setCaption = nullptr,
    .setStyleQuirks = nullptr,
    .navigateToAlternate = nullptr,
    .flagWord = nullptr,
};

// Layout's element nodes are numbered from 100; an item is its box.
const DocRenderHooks kEditRenderHooks = {
    .addRootElementNode = [](LayoutContext*) {
      g_frame.rootNodes++;
      return 1;
    },
    .newElementNode = [](LayoutContext*, DocTree*, ArenaHandle) {
      return static_cast<ArenaHandle>(100 + g_frame.madeBoxes++);
    },
    .rootElementNode = [](LayoutContext*) { return ArenaHandle{99}; },
    .boxItem = [](DocItemStore*, LayoutContext*, ArenaHandle box, int32_t) {
      return reinterpret_cast<DocItem*>(static_cast<uintptr_t>(box));
    },
    .itemStore = [](FrameRecord* frame) { return reinterpret_cast<DocItemStore*>(frame); },
    .textUpdate = [](LayoutContext*, DocTree*, ArenaHandle, uint32_t offset, uint32_t length, int32_t, int32_t append) {
      g_frame.texts.push_back(std::string(append ? "append " : "replace ") + std::to_string(offset) + " " +
                              std::to_string(length));
      return g_frame.textAnswer;
    },
};

// The presentation carries edits out at once through the low-level moves.
HtmlDocHandler MakePresentation() {
  HtmlDocHandler handler{};
  handler.attach = [](DocObserver*, HtmlDocHandler*, DocumentRecord*, FrameRecord*) {
    g_frame.calls.push_back("attach");
    return 1;
  };
  handler.drop = [](DocObserver*, int32_t flag) { g_frame.calls.push_back("drop " + std::to_string(flag)); };
  handler.update = [](DocObserver* observer) {
    g_frame.calls.push_back("update");
    // An edit made while the presentation updates asks for a nested update, which does nothing.
    g_frame.calls.push_back("nested " + std::to_string(Doc_ObserverUpdate(observer)));
    return 0;
  };
  handler.insert = [](DocObserver* observer, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                      ArenaHandle last, const InitiatorInfo* initiator) {
    g_frame.calls.push_back("insert");
    if (const int32_t status = Doc_CheckInsertRun(observer->record, parent, before, first, last, initiator)) {
      return status;
    }
    return Doc_MoveNodes(observer->record, parent, before, first, last);
  };
  handler.move = [](DocObserver*, ArenaHandle, ArenaHandle, ArenaHandle) {
    g_frame.calls.push_back("move");
    return 0;
  };
  handler.isRelated = [](DocObserver*, ArenaHandle) {
    g_frame.calls.push_back("is related");
    return 0;
  };
  return handler;
}

// ---- The document ----

int32_t g_checkAnswer = 0;
std::vector<int32_t> g_hookCodes;

int32_t RecordHook(DocumentRecord*, int32_t code, ArenaHandle) {
  g_hookCodes.push_back(code);
  return 1;
}

class DocEditTest : public DocTreeTest {
 protected:
  void SetUp() override {
    DocTreeTest::SetUp();
    g_frame.~FakeFrame();
    new (&g_frame) FakeFrame();
    g_checkAnswer = 0;
    g_hookCodes.clear();
    Doc_SetFrameHooks(&kEditFrameHooks);
    Doc_SetRenderHooks(&kEditRenderHooks);
    Html_InitHandlerBase(&handler_, nullptr, nullptr, nullptr, &registry_, nullptr, nullptr, nullptr);
    handler_.checkNode = [](DocParseSession*, ArenaHandle, ArenaHandle) { return g_checkAnswer; };
    handler_.insertNodes = reinterpret_cast<intptr_t>(
        +[](DocParseSession* session, ArenaHandle parent, ArenaHandle before, ArenaHandle first, ArenaHandle last) {
          return Doc_InsertRun(session->document, parent, before, first, last);
        });
    binding_ = DocKindBinding{&handler_, nullptr};
    record_.kind = &binding_;
    record_.set = &set_;
    record_.session.document = &record_;
    record_.session.tree = &record_.tree;
    record_.mutationHook = RecordHook;
    Doc_SetTreeContext(&record_.tree, &context_);
    ASSERT_EQ(Doc_InitDocTree(&record_.tree, BaseSizer), 1);
  }
  void TearDown() override {
    if (record_.fragment.text) Mem_FreeHandle(record_.fragment.text);
    Doc_FreeDocTree(&record_.tree);
    Doc_SetFrameHooks(nullptr);
    Doc_SetRenderHooks(nullptr);
    DocTreeTest::TearDown();
  }

  DocTree* T() { return &record_.tree; }
  ArenaHandle Root() { return record_.tree.root; }
  ArenaHandle Child(ArenaHandle node) { return Tree_GetNode(T(), node)->firstChild; }
  ArenaHandle ParentOf(ArenaHandle node) { return Tree_GetNode(T(), node)->parent; }

  // An HTML element, detached, optionally with an id.
  ArenaHandle NewElement(const char* name, const char* id = nullptr) {
    ArenaHandle chunk = 0;
    if (id) {
      chunk = Doc_NewAttrChunk(T(), 1);
      EXPECT_EQ(Doc_AddHtmlAttrEntry(chunk, T(), Doc_FindAttrRecord("id", 2), id, static_cast<int32_t>(strlen(id))), 1);
    }
    return Doc_NewHtmlElement(T(), Doc_FindElementRecord(name, static_cast<int32_t>(strlen(name))), chunk, -1);
  }
  ArenaHandle Append(ArenaHandle parent, ArenaHandle node) {
    EXPECT_EQ(Tree_InsertBefore(T(), parent, 0, node), 1);
    return node;
  }
  ArenaHandle FoundById(const char* id) {
    const NameText text{id, static_cast<int32_t>(strlen(id))};
    const ArenaHandle entry = Doc_HashLookup(T(), &T()->idNamesExact.table, &text);
    ArenaHandle element = 0;
    if (entry) Doc_FindNodeByFlags(T(), entry, 1, 0, DOC_INDEX_KIND_ID, 0, &element);
    return element;
  }
  int32_t Attach() { return Doc_AttachObserver(&g_frame.observer, g_frame.presentation, &record_, set_.frame); }
  // Puts the record in the fake frame with the presentation attached.
  void ShowInFrame(HtmlDocHandler* presentation) {
    g_frame.presentation = presentation;
    set_.frame = reinterpret_cast<FrameRecord*>(&g_frame);
    ASSERT_EQ(Attach(), 1);
  }

  DocKindHandler handler_{};
  DocKindBinding binding_{};
  DocumentSet set_{};
  DocumentRecord record_{};
};

// ---- Run checks ----

TEST_F(DocEditTest, StructuralChecksRefuseCyclesLeavesAndForeignRuns) {
  const ArenaHandle outer = Append(Root(), NewElement("div"));
  const ArenaHandle inner = Append(outer, NewElement("p"));
  const ArenaHandle deep = Append(inner, NewElement("span"));
  const ArenaHandle text = Doc_AppendText(T(), inner, "t", 1, 0, -1);
  const ArenaHandle other = Append(Root(), NewElement("div"));
  const ArenaHandle loose = NewElement("b");
  ASSERT_NE(text, 0u);
  struct Case {
    const char* what;
    int32_t status;
    int32_t expected;
  };
  const Case cases[] = {
      {"into its own descendant", Doc_CheckInsertRun(&record_, deep, 0, outer, outer, nullptr), -8},
      {"the run holds the parent's ancestor", Doc_CheckInsertRun(&record_, inner, 0, outer, other, nullptr), -8},
      {"under a text node", Doc_CheckInsertRun(&record_, text, 0, loose, loose, nullptr), -8},
      {"before a node of another parent", Doc_CheckInsertRun(&record_, outer, deep, loose, loose, nullptr), -8},
      {"a loose node under an element", Doc_CheckInsertRun(&record_, deep, 0, loose, loose, nullptr), 0},
      {"replace a child of a descendant by a run holding the element",
       Doc_CheckReplaceRun(&record_, inner, outer, outer, deep, nullptr), -8},
      {"replace by a loose run", Doc_CheckReplaceRun(&record_, inner, loose, loose, deep, nullptr), 0},
      {"replace a node that is not a child", Doc_CheckReplaceRun(&record_, outer, loose, loose, deep, nullptr), -8},
      {"remove a run whose last node has another parent",
       Doc_CheckRemoveRun(&record_, Root(), outer, deep, nullptr), -8},
      {"remove a run of children", Doc_CheckRemoveRun(&record_, Root(), outer, other, nullptr), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;

  // The kind's check answers for each node; without a check the run is refused.
  g_checkAnswer = -10;
  EXPECT_EQ(Doc_CheckInsertRun(&record_, deep, 0, loose, loose, nullptr), -10);
  handler_.checkNode = nullptr;
  EXPECT_EQ(Doc_CheckInsertRun(&record_, deep, 0, loose, loose, nullptr), -8);
  Tree_InsertBefore(T(), T()->newNodes, 0, loose);
}

// ---- Low-level moves ----

TEST_F(DocEditTest, MovesKeepTheIdIndexAndTheHookInStep) {
  const ArenaHandle body = Append(Root(), NewElement("body"));
  const ArenaHandle div = NewElement("div", "x");
  Append(T()->newNodes, div);
  const ArenaHandle text = Doc_AppendText(T(), div, "t", 1, 0, -1);
  ASSERT_NE(text, 0u);
  EXPECT_EQ(FoundById("x"), 0u);

  ASSERT_EQ(Doc_MoveNodes(&record_, body, 0, div, div), 0);
  EXPECT_EQ(ParentOf(div), body);
  EXPECT_EQ(FoundById("x"), div);
  // Parents first on the way in.
  EXPECT_EQ(g_hookCodes, (std::vector<int32_t>{DOC_HOOK_ELEMENT + DOC_HOOK_INSERTED, DOC_HOOK_TEXT + DOC_HOOK_INSERTED}));

  g_hookCodes.clear();
  ASSERT_EQ(Doc_DetachNodes(&record_, div, div), 0);
  EXPECT_EQ(ParentOf(div), T()->removedNodes);
  EXPECT_EQ(FoundById("x"), 0u);
  // Children first on the way out.
  EXPECT_EQ(g_hookCodes, (std::vector<int32_t>{DOC_HOOK_TEXT + DOC_HOOK_REMOVED, DOC_HOOK_ELEMENT + DOC_HOOK_REMOVED}));

  // Moves between detached places tell no one.
  g_hookCodes.clear();
  ASSERT_EQ(Doc_MoveNodes(&record_, T()->newNodes, 0, div, div), 0);
  EXPECT_TRUE(g_hookCodes.empty());
  EXPECT_EQ(Doc_IsInPlace(&record_, div), 0);
  EXPECT_EQ(Doc_IsInPlace(&record_, text), 1);

  // A refusing hook stops the move with -6.
  record_.mutationHook = [](DocumentRecord*, int32_t, ArenaHandle) { return 0; };
  EXPECT_EQ(Doc_MoveNodes(&record_, body, 0, div, div), -6);
  record_.mutationHook = nullptr;
}

TEST_F(DocEditTest, RelativeMovesByMode) {
  const ArenaHandle target = Append(Root(), NewElement("div"));
  const ArenaHandle old1 = Append(target, NewElement("p"));
  const ArenaHandle old2 = Append(target, NewElement("p"));
  const ArenaHandle a = Append(T()->newNodes, NewElement("b"));
  const ArenaHandle b = Append(T()->newNodes, NewElement("i"));

  // Mode 0: the run takes the place of the old children, which wait under removedNodes.
  ASSERT_EQ(Doc_MoveNodeRelative(&record_, target, DOC_POS_REPLACE_CHILDREN, a, b), 0);
  EXPECT_EQ(Child(target), a);
  EXPECT_EQ(Tree_LastChild(T(), target), b);
  EXPECT_EQ(ParentOf(old1), T()->removedNodes);
  EXPECT_EQ(ParentOf(old2), T()->removedNodes);

  // Modes 2-5 around and inside a node; mode 1 replaces it.
  const ArenaHandle n = Append(T()->newNodes, NewElement("em"));
  ASSERT_EQ(Doc_MoveNodeRelative(&record_, a, DOC_POS_AFTER, n, n), 0);
  EXPECT_EQ(Tree_GetNode(T(), a)->nextSibling, n);
  ASSERT_EQ(Doc_MoveNodeRelative(&record_, a, DOC_POS_BEFORE, n, n), 0);
  EXPECT_EQ(Child(target), n);
  ASSERT_EQ(Doc_MoveNodeRelative(&record_, b, DOC_POS_FIRST_CHILD, n, n), 0);
  EXPECT_EQ(Child(b), n);
  ASSERT_EQ(Doc_MoveNodeRelative(&record_, target, DOC_POS_LAST_CHILD, n, n), 0);
  EXPECT_EQ(Tree_LastChild(T(), target), n);
  ASSERT_EQ(Doc_MoveNodeRelative(&record_, a, DOC_POS_REPLACE, old1, old1), 0);
  EXPECT_EQ(Child(target), old1);
  EXPECT_EQ(ParentOf(a), T()->removedNodes);

  // Without a frame the run operations go to the handler's slots: a missing slot gives -1.
  EXPECT_EQ(Doc_InsertNodes(&record_, target, 0, a, a, nullptr), 0);
  EXPECT_EQ(Tree_LastChild(T(), target), a);
  EXPECT_EQ(Doc_RemoveNodes(&record_, target, a, a, nullptr), -1);
}

// ---- Detached nodes ----

TEST_F(DocEditTest, CreatedAndImportedNodesWaitUnderNewNodes) {
  ArenaHandle pi = 0;
  EXPECT_EQ(Doc_CreatePi(&record_, "t", 1, "d", 1, &pi), -10);
  EXPECT_EQ(pi, 0u);
  record_.flags |= DOC_PI_ALLOWED;
  ASSERT_EQ(Doc_CreatePi(&record_, "t", 1, "d", 1, &pi), 0);
  EXPECT_EQ(ParentOf(pi), T()->newNodes);
  const ArenaHandle comment = Doc_CreateComment(&record_, "c", 1);
  const ArenaHandle cdata = Doc_CreateCdata(&record_, "<d>", 3);
  EXPECT_EQ(Doc_NodeKind(T(), comment), DOC_KIND_COMMENT);
  EXPECT_EQ(Doc_NodeKind(T(), cdata), DOC_KIND_CDATA);
  EXPECT_EQ(Doc_NodeHeader(T(), cdata)->sourceOffset, -1);

  // Elements need a request and a kind; names must start as names.
  ArenaHandle element = 0;
  const NameText local{"svg", 3}, bad{"1x", 2};
  EXPECT_EQ(Doc_CreateElementNs(&record_, nullptr, nullptr, &local, &element), -8);
  intptr_t load[4] = {};
  record_.request = reinterpret_cast<LoadHandle*>(load);
  EXPECT_EQ(Doc_CreateElementNs(&record_, nullptr, nullptr, &bad, &element), -8);
  ASSERT_EQ(Doc_CreateElementNs(&record_, nullptr, nullptr, &local, &element), 0);
  EXPECT_EQ(ParentOf(element), T()->newNodes);
  record_.request = nullptr;

  // A deep import copies the subtree from the other tree (the tree of the base fixture).
  const ArenaHandle from = Element("div");
  ASSERT_NE(Doc_AppendText(&tree_, from, "one", 3, 0, -1), 0u);
  const ArenaHandle fromChild = Element("p");
  Tree_InsertBefore(&tree_, from, 0, fromChild);
  ASSERT_NE(Doc_AppendText(&tree_, fromChild, "two", 3, 0, -1), 0u);
  ArenaHandle copy = 0;
  ASSERT_EQ(Doc_ImportNode(&record_, &tree_, from, 1, &copy), 0);
  EXPECT_EQ(ParentOf(copy), T()->newNodes);
  const ArenaHandle copiedText = Child(copy);
  ASSERT_NE(copiedText, 0u);
  const ArenaHandle copiedChild = Tree_GetNode(T(), copiedText)->nextSibling;
  ASSERT_NE(copiedChild, 0u);
  EXPECT_EQ(Doc_NodeKind(T(), Child(copiedChild)), DOC_KIND_TEXT);
  ArenaHandle shallow = 0;
  ASSERT_EQ(Doc_ImportNode(&record_, &tree_, from, 0, &shallow), 0);
  EXPECT_EQ(Child(shallow), 0u);
  Doc_RemoveNode(&tree_, from);
}

// ---- Markup setters ----

TEST_F(DocEditTest, SecondMarkupSetterWhileOneParsesIsBusy) {
  const ArenaHandle target = Append(Root(), NewElement("div"));
  EXPECT_EQ(Doc_SetNodeMarkup(&record_, target, "<b>", 3, 0, 0, 0, nullptr), -1);  // no fragment slots
  handler_.beginFragment = [](DocParseSession*, ArenaHandle, int32_t) { return 0; };
  handler_.endFragment = [](DocParseSession*, intptr_t, ArenaHandle* root) { *root = 0; };
  // The parse takes one byte per step and asks to be called again.
  handler_.write = [](DocParseSession*, const uint8_t*, int32_t, intptr_t, intptr_t, int32_t* used) {
    *used = 1;
    return -2;
  };
  record_.session.handler = &handler_;
  InitiatorInfo initiator{};
  initiator.cause = 7;
  ASSERT_EQ(Doc_SetNodeMarkup(&record_, target, "<b>", 3, 0, 0, 0, &initiator), 0);
  EXPECT_NE(record_.flags & DOC_FRAGMENT, 0u);
  EXPECT_EQ(record_.initiator.cause, 7);
  EXPECT_EQ(record_.fragment.length, 2);
  EXPECT_EQ(Doc_SetNodeMarkup(&record_, target, "<i>", 3, 0, 0, 0, nullptr), -2);
  // Run operations of the builders wait too.
  const ArenaHandle loose = Append(T()->newNodes, NewElement("b"));
  EXPECT_EQ(Doc_InsertRun(&record_, target, 0, loose, loose), -2);
  // The step loop runs the rest; the empty fragment is applied through the handler (none: -1).
  EXPECT_EQ(Doc_RunFragment(&record_), -2);
  EXPECT_EQ(Doc_RunFragment(&record_), -1);
  EXPECT_EQ(record_.fragment.text, nullptr);
  record_.session.handler = nullptr;
}

// ---- Attributes and character data ----

uint32_t g_attrBits = 0;

TEST_F(DocEditTest, SettingAnIdMovesItsIndexOccurrenceOnlyInTheDocument) {
  const NameText id{"id", 2};
  const ArenaHandle div = Append(Root(), NewElement("div", "old"));
  ASSERT_EQ(Doc_IndexElement(T(), nullptr, div, DOC_INDEX_ALL_BITS), 1);
  // Without frame and without the kind's attribute slots nothing may be set.
  EXPECT_EQ(Doc_SetAttribute(&record_, div, nullptr, nullptr, &id, "new", 3, nullptr), -10);
  handler_.kindHooks[0] = reinterpret_cast<intptr_t>(+[](DocParseSession*, ArenaHandle, const void*, uint32_t* bits) {
    *bits = g_attrBits;
    return 0;
  });
  g_attrBits = ATTR_BIT_ID;
  ASSERT_EQ(Doc_SetAttribute(&record_, div, nullptr, nullptr, &id, "new", 3, nullptr), 0);
  EXPECT_EQ(FoundById("old"), 0u);
  EXPECT_EQ(FoundById("new"), div);
  EXPECT_EQ(g_hookCodes, std::vector<int32_t>{DOC_HOOK_ATTRIBUTE + DOC_HOOK_CHANGED});

  // A detached element touches no index.
  const ArenaHandle loose = Append(T()->newNodes, NewElement("p", "loose"));
  ASSERT_EQ(Doc_SetAttribute(&record_, loose, nullptr, nullptr, &id, "other", 5, nullptr), 0);
  EXPECT_EQ(FoundById("other"), 0u);

  // A new attribute goes into the chunk with room, which is replaced: the element stays findable.
  const NameText title{"title", 5};
  g_attrBits = ATTR_BIT_TITLE;
  ASSERT_EQ(Doc_SetAttribute(&record_, div, nullptr, nullptr, &title, "t", 1, nullptr), 0);
  EXPECT_EQ(FoundById("new"), div);
  EXPECT_EQ(Doc_CountAttrs(T(), div), 2);

  // Removing: a missing attribute gives 0 and no hook; the id leaves the index.
  g_hookCodes.clear();
  const NameText missing{"lang", 4};
  EXPECT_EQ(Doc_RemoveAttribute(&record_, div, nullptr, &missing, nullptr), 0);
  EXPECT_TRUE(g_hookCodes.empty());
  g_attrBits = ATTR_BIT_ID;
  ASSERT_EQ(Doc_RemoveAttribute(&record_, div, nullptr, &id, nullptr), 0);
  EXPECT_EQ(FoundById("new"), 0u);
  EXPECT_EQ(g_hookCodes, std::vector<int32_t>{DOC_HOOK_ATTRIBUTE + DOC_HOOK_ATTR_REMOVED});
}

// ---- Elements of many attributes ----

class ManyAttributesTest : public DocEditTest {
 protected:
  void SetUp() override {
    DocEditTest::SetUp();
    handler_.kindHooks[0] = reinterpret_cast<intptr_t>(+[](DocParseSession*, ArenaHandle, const void*, uint32_t* bits) {
      *bits = g_attrBits;
      return 0;
    });
    g_attrBits = 0;
  }
  int32_t Set(ArenaHandle element, const std::string& name, const std::string& value) {
    const NameText text{name.data(), static_cast<int32_t>(name.size())};
    return Doc_SetAttribute(&record_, element, nullptr, nullptr, &text, value.data(), static_cast<int32_t>(value.size()),
                            nullptr);
  }
  int32_t Remove(ArenaHandle element, const std::string& name) {
    const NameText text{name.data(), static_cast<int32_t>(name.size())};
    return Doc_RemoveAttribute(&record_, element, nullptr, &text, nullptr);
  }
  // The value of the attribute of that name (ASCII case aside), or "-" when it has none.
  std::string Get(ArenaHandle element, const std::string& name, ArenaHandle* chunk = nullptr) {
    uint32_t offset = 0, length = 0;
    ArenaHandle found = 0;
    const int32_t position = Doc_FindAttrByName(T(), Doc_ElementPayload(T(), element)->firstChunk, name.data(),
                                                static_cast<int32_t>(name.size()), &offset, &length, &found);
    if (chunk) *chunk = found;
    if (position < 0) return "-";
    const char* pool = static_cast<const char*>(Mem_Lock(T()->text.block));
    std::string value(pool + offset, length);
    Mem_Unlock(T()->text.block);
    return value;
  }
  ArenaHandle LastChunk(ArenaHandle element) {
    ArenaHandle chunk = Doc_ElementPayload(T(), element)->firstChunk;
    while (const ArenaHandle next = Doc_NextChunk(T(), chunk)) chunk = next;
    return chunk;
  }
};

// Elements from few attributes to many chunks' worth (the chunk size is 24): each name is found with
// its value whatever its case, a missing one hands back the last chunk (where a new one goes), and
// removed names set again, over and over, read their latest value; the count stays true.
TEST_F(ManyAttributesTest, NamesAreFoundAtEverySizeThroughRemovalsAndResets) {
  for (const int32_t n : {3, 24, 25, 72, 73, 200}) {
    SCOPED_TRACE(n);
    const ArenaHandle div = Append(Root(), NewElement("div"));
    for (int32_t i = 0; i < n; i++) ASSERT_EQ(Set(div, "a" + std::to_string(i), "v" + std::to_string(i)), 0);
    for (int32_t i = 0; i < n; i++) {
      EXPECT_EQ(Get(div, "a" + std::to_string(i)), "v" + std::to_string(i));
      EXPECT_EQ(Get(div, "A" + std::to_string(i)), "v" + std::to_string(i));
    }
    ArenaHandle chunk = 0;
    EXPECT_EQ(Get(div, "missing", &chunk), "-");
    EXPECT_EQ(chunk, LastChunk(div));
    for (int32_t round = 0; round < 3; round++) {
      for (int32_t i = 0; i < n; i += 2) ASSERT_EQ(Remove(div, "a" + std::to_string(i)), 0);
      EXPECT_EQ(Get(div, "a0"), "-");
      EXPECT_EQ(Doc_CountAttrs(T(), div), n / 2);
      for (int32_t i = 0; i < n; i += 2) ASSERT_EQ(Set(div, "A" + std::to_string(i), "r" + std::to_string(round)), 0);
      // Setting an existing name changes its value in place.
      ASSERT_EQ(Set(div, "a1", "changed" + std::to_string(round)), 0);
    }
    EXPECT_EQ(Doc_CountAttrs(T(), div), n);
    for (int32_t i = 0; i < n; i++)
      EXPECT_EQ(Get(div, "a" + std::to_string(i)), i == 1 ? "changed2" : i % 2 ? "v" + std::to_string(i) : "r2");
  }
}

// The id index names chunks and positions: an id among many attributes stays findable while the
// chunk that holds it is replaced by larger ones and while chunks are added after it.
TEST_F(ManyAttributesTest, AnIdAmongManyAttributesStaysIndexed) {
  const ArenaHandle div = Append(Root(), NewElement("div"));
  for (int32_t i = 0; i < 30; i++) ASSERT_EQ(Set(div, "a" + std::to_string(i), "v"), 0);
  g_attrBits = ATTR_BIT_ID;
  ASSERT_EQ(Set(div, "id", "deep"), 0);
  g_attrBits = 0;
  for (int32_t i = 30; i < 100; i++) {
    ASSERT_EQ(Set(div, "a" + std::to_string(i), "v"), 0);
    ASSERT_EQ(FoundById("deep"), div) << i;
  }
  EXPECT_EQ(Get(div, "ID"), "deep");
}

// A later body tag's attributes merged into an element of many: the element's values win, the new
// names are found.
TEST_F(ManyAttributesTest, MergedAttributesAreFound) {
  const ArenaHandle div = Append(Root(), NewElement("div"));
  for (int32_t i = 0; i < 80; i++) ASSERT_EQ(Set(div, "a" + std::to_string(i), "old"), 0);
  ASSERT_EQ(Get(div, "a5"), "old");
  const ArenaHandle chunk = Doc_NewAttrChunk(T(), 2);
  ASSERT_EQ(Doc_AddHtmlAttrEntry(chunk, T(), Doc_FindAttrRecord("title", 5), "t", 1), 1);
  const NameRef a5 = Doc_ChunkPayload(T(), Doc_ElementPayload(T(), div)->firstChunk)->entries[5].name;
  ASSERT_EQ(Doc_PutAttrEntry(chunk, T(), &a5, "new", 3, 0, 0), 1);
  ASSERT_EQ(Doc_MergeAttrChunks(T(), div, chunk), 1);
  EXPECT_EQ(Get(div, "title"), "t");
  EXPECT_EQ(Get(div, "a5"), "old");
  EXPECT_EQ(Get(div, "a79"), "old");
  EXPECT_EQ(Doc_CountAttrs(T(), div), 81);
}

// Setting, reading and removing n attributes of distinct names on one element: twice the names may
// take at most 2.5 times the names compared, which a search of every attribute for each name breaks.
TEST_F(ManyAttributesTest, DistinctNamesTakeLinearCompares) {
  auto compares = [this](int32_t n) {
    const ArenaHandle div = Append(Root(), NewElement("div"));
    const uint64_t before = Doc_AttrNameCompares();
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(Set(div, "a" + std::to_string(i), "v"), 0);
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(Get(div, "a" + std::to_string(i)), "v");
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(Remove(div, "a" + std::to_string(i)), 0);
    EXPECT_EQ(Doc_CountAttrs(T(), div), 0);
    return static_cast<int64_t>(Doc_AttrNameCompares() - before);
  };
  constexpr int32_t kN = 1000;
  const int64_t once = compares(kN), twice = compares(2 * kN);
  EXPECT_GE(once, kN);
  EXPECT_LE(twice * 2, once * 5) << once << " then " << twice;
}

TEST_F(DocEditTest, SplitNormaliseAndCharacterOffsets) {
  Doc_SetTreeCharset(T(), 35);  // UTF-8
  handler_.removeNodes = reinterpret_cast<intptr_t>(
      +[](DocParseSession* session, ArenaHandle parent, ArenaHandle first, ArenaHandle last) {
        return Doc_RemoveRun(session->document, parent, first, last);
      });
  const ArenaHandle p = Append(Root(), NewElement("p"));
  const std::string text = "a\xC3\xA9" "b\xE2\x82\xAC";  // a, e acute, b, euro sign
  const ArenaHandle t = Doc_AppendText(T(), p, text.data(), static_cast<int32_t>(text.size()), 0, -1);
  ASSERT_NE(t, 0u);

  int32_t at = -5, length = -5;
  struct Range {
    int32_t offset, count, status, byteOffset, byteLength;
  };
  const Range ranges[] = {
      {0, 1, 0, 0, 1}, {1, 1, 0, 1, 2}, {2, 5, 0, 3, 4}, {4, 0, 0, 7, 0},
      {5, 1, -8, -1, -1}, {1, -1, -8, -1, -1}, {-1, 1, -8, -1, -1},
  };
  for (const Range& r : ranges) {
    EXPECT_EQ(Doc_TextCharRange(&record_, t, r.offset, r.count, &at, &length), r.status) << r.offset << "," << r.count;
    EXPECT_EQ(at, r.byteOffset) << r.offset;
    EXPECT_EQ(length, r.byteLength) << r.offset;
  }

  // Splitting after the second character: the head keeps its node, the tail follows it.
  ArenaHandle tail = 0;
  EXPECT_EQ(Doc_SplitText(&record_, t, 9, &tail, nullptr), -8);
  ASSERT_EQ(Doc_SplitText(&record_, t, 2, &tail, nullptr), 0);
  EXPECT_EQ(Tree_GetNode(T(), t)->nextSibling, tail);
  EXPECT_EQ(Doc_TextPayload(T(), t)->textLength, 3u);
  EXPECT_EQ(Doc_TextPayload(T(), tail)->textLength, 4u);
  const ArenaHandle third = Doc_AppendText(T(), p, "c", 1, 0, -1);
  ASSERT_NE(third, 0u);

  // Three adjacent text children: one merge (-2), then nothing left to do (0).
  EXPECT_EQ(Doc_NormalizeText(&record_, p, nullptr), -2);
  EXPECT_EQ(Doc_NormalizeText(&record_, p, nullptr), 0);
  EXPECT_EQ(Child(p), t);
  EXPECT_EQ(Tree_GetNode(T(), t)->nextSibling, 0u);
  EXPECT_EQ(Doc_TextPayload(T(), t)->textLength, text.size() + 1);
  EXPECT_EQ(ParentOf(third), T()->removedNodes);

  // A non-breaking-space node splits into two of its class.
  const ArenaHandle nbsp = Doc_AppendNbspText(T(), p, "\xC2\xA0\xC2\xA0", 4, -1);
  ASSERT_NE(nbsp, 0u);
  ASSERT_EQ(Doc_SplitText(&record_, nbsp, 1, &tail, nullptr), 0);
  EXPECT_EQ(Doc_NodeHeader(T(), tail)->nodeClass, &DOC_CLASS_NBSP_TEXT);
}

TEST_F(DocEditTest, AppendingExtendsInPlaceWhileLoadingAndTakesANewRangeAfter) {
  const ArenaHandle p = Append(Root(), NewElement("p"));
  const ArenaHandle t = Doc_AppendText(T(), p, "ab ", 3, 0, -1);
  ASSERT_NE(t, 0u);
  const uint32_t before = Doc_TextPayload(T(), t)->textOffset;
  ASSERT_EQ(Doc_TreeAppendToText(T(), t, "  cd", 4, 0, nullptr, nullptr), 0);  // blanks after a blank are skipped
  EXPECT_EQ(Doc_TextPayload(T(), t)->textOffset, before);
  EXPECT_EQ(Doc_TextPayload(T(), t)->textLength, 5u);
  Doc_FinishText(T());
  ASSERT_EQ(Doc_TreeAppendToText(T(), t, "e", 1, 1, nullptr, nullptr), 0);
  EXPECT_NE(Doc_TextPayload(T(), t)->textOffset, before);
  EXPECT_EQ(Doc_TextPayload(T(), t)->textLength, 6u);
  // Replacing the data of a finished tree reuses released ranges.
  ASSERT_EQ(Doc_SetCharacterData(&record_, t, "xyz", 3, nullptr), 0);
  EXPECT_EQ(Doc_TextPayload(T(), t)->textLength, 3u);
  EXPECT_EQ(g_hookCodes.back(), DOC_HOOK_TEXT + DOC_HOOK_CHANGED);
}

TEST_F(DocEditTest, AppendingToAShownDocumentTellsTheLayoutWhichMayRefuse) {
  HtmlDocHandler presentation = MakePresentation();
  ShowInFrame(&presentation);
  const ArenaHandle body = Append(Root(), NewElement("body"));
  const ArenaHandle t = Doc_AppendText(T(), body, "ab", 2, 1, -1);
  ASSERT_NE(t, 0u);
  const uint32_t start = Doc_TextPayload(T(), t)->textOffset;
  const auto range = [&](uint32_t offset, uint32_t length) {
    return std::to_string(offset) + " " + std::to_string(length);
  };
  // While loading: the node's range as it will be, then the mutation hook.
  g_hookCodes.clear();
  ASSERT_EQ(Doc_AppendToText(&record_, t, "cd", 2, 1), 0);
  EXPECT_EQ(g_frame.texts, (std::vector<std::string>{"append " + range(start, 4)}));
  EXPECT_EQ(g_hookCodes, (std::vector<int32_t>{DOC_HOOK_TEXT + DOC_HOOK_CHANGED}));
  // A refusal is the answer; the text and the pool stay, so the next append still extends in place.
  g_frame.textAnswer = -6;
  g_hookCodes.clear();
  EXPECT_EQ(Doc_AppendToText(&record_, t, "xx", 2, 1), -6);
  EXPECT_EQ(Doc_TextPayload(T(), t)->textLength, 4u);
  EXPECT_TRUE(g_hookCodes.empty());
  g_frame.textAnswer = 0;
  ASSERT_EQ(Doc_AppendToText(&record_, t, "e", 1, 1), 0);
  EXPECT_EQ(Doc_TextPayload(T(), t)->textOffset, start);
  EXPECT_EQ(Doc_TextPayload(T(), t)->textLength, 5u);
  // After loading a refused append keeps the old range; an accepted one moves to the new.
  Doc_FinishText(T());
  g_frame.textAnswer = -2;
  EXPECT_EQ(Doc_AppendToText(&record_, t, "fg", 2, 1), -2);
  EXPECT_EQ(Doc_TextPayload(T(), t)->textOffset, start);
  g_frame.textAnswer = 0;
  ASSERT_EQ(Doc_AppendToText(&record_, t, "fg", 2, 1), 0);
  EXPECT_EQ(Doc_TextPayload(T(), t)->textLength, 7u);
  EXPECT_EQ(g_frame.texts.back(), "append " + range(Doc_TextPayload(T(), t)->textOffset, 7));
  char* pool = static_cast<char*>(Mem_Lock(T()->text.block));
  EXPECT_EQ(std::string(pool + Doc_TextPayload(T(), t)->textOffset, 7), "abcdefg");
  Mem_Unlock(T()->text.block);
  // Not a plain text node: -1, nobody told.
  g_frame.texts.clear();
  EXPECT_EQ(Doc_AppendToText(&record_, body, "h", 1, 1), -1);
  EXPECT_TRUE(g_frame.texts.empty());
}

// ---- The observer ----

TEST_F(DocEditTest, ObservedEditsGoThroughThePresentation) {
  HtmlDocHandler presentation = MakePresentation();
  ShowInFrame(&presentation);
  EXPECT_EQ(g_frame.rootNodes, 1);
  EXPECT_EQ(Doc_RecordObserver(&record_), &g_frame.observer);

  const ArenaHandle body = Append(Root(), NewElement("body"));
  const ArenaHandle div = Append(T()->newNodes, NewElement("div", "y"));
  // The insert slot checks, moves (telling the move slot) and then the presentation updates; a
  // nested update during slot 3 answers 0 at once.
  g_frame.calls.clear();
  ASSERT_EQ(Doc_InsertNodes(&record_, body, 0, div, div, nullptr), 0);
  EXPECT_EQ(g_frame.calls, (std::vector<std::string>{"insert", "move", "update", "nested 0"}));
  EXPECT_EQ(FoundById("y"), div);
  EXPECT_EQ(g_frame.browserFlags & BROWSER_FLAG_IN_UPDATE, 0u);

  // Without the insert slot the edit is refused and nothing changes.
  presentation.insert = nullptr;
  const ArenaHandle loose = Append(T()->newNodes, NewElement("p"));
  EXPECT_EQ(Doc_InsertNodes(&record_, body, 0, loose, loose, nullptr), -1);
  EXPECT_EQ(ParentOf(loose), T()->newNodes);

  // Render items: an element's box is made once, a text node takes none, the root has the frame's.
  DocItemStore* store = nullptr;
  DocItem* item = nullptr;
  const ArenaHandle text = Doc_AppendText(T(), body, "t", 1, 0, -1);
  EXPECT_EQ(Doc_GetRenderItem(&record_, text, &store, &item), 1);
  EXPECT_EQ(store, nullptr);
  EXPECT_EQ(item, nullptr);
  Doc_GetRenderItemEx(&record_, div, &store, &item);
  EXPECT_EQ(item, nullptr);
  ASSERT_EQ(Doc_GetRenderItem(&record_, div, &store, &item), 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(item), 100u);
  EXPECT_EQ(store, reinterpret_cast<DocItemStore*>(&g_frame));
  ASSERT_EQ(Doc_GetRenderItem(&record_, div, &store, &item), 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(item), 100u);
  ASSERT_EQ(Doc_GetRenderItem(&record_, Root(), &store, &item), 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(item), 99u);

  // A fragment parse on div marks its children and ancestors without asking the presentation.
  const ArenaHandle inside = Append(div, NewElement("span"));
  record_.flags |= DOC_FRAGMENT;
  record_.fragment.target = div;
  g_frame.calls.clear();
  EXPECT_EQ(Doc_IsRelatedToMarked(&record_, inside), 1);
  EXPECT_EQ(Doc_IsRelatedToMarked(&record_, body), 1);
  EXPECT_TRUE(g_frame.calls.empty());
  EXPECT_EQ(Doc_IsRelatedToMarked(&record_, loose), 0);
  EXPECT_EQ(g_frame.calls, std::vector<std::string>{"is related"});
  record_.flags &= ~DOC_FRAGMENT;
  record_.fragment.target = 0;

  Doc_DropObserver(&g_frame.observer, 1);
  EXPECT_EQ(g_frame.calls.back(), "drop 1");
  EXPECT_EQ(Doc_RecordObserver(&record_), nullptr);
  set_.frame = nullptr;
}

TEST_F(DocEditTest, AttachFailureDropsAndUpdateAnswers) {
  HtmlDocHandler presentation = MakePresentation();
  presentation.attach = [](DocObserver*, HtmlDocHandler*, DocumentRecord*, FrameRecord*) { return 0; };
  g_frame.presentation = &presentation;
  set_.frame = reinterpret_cast<FrameRecord*>(&g_frame);
  EXPECT_EQ(Attach(), 0);
  EXPECT_EQ(g_frame.calls, std::vector<std::string>{"drop 0"});
  EXPECT_EQ(g_frame.observer.handler, nullptr);
  EXPECT_EQ(g_frame.rootNodes, 0);

  // An update without handler answers 1; a failed, finished document answers 3.
  EXPECT_EQ(Doc_ObserverUpdate(&g_frame.observer), 1);
  presentation = MakePresentation();
  ASSERT_EQ(Attach(), 1);
  EXPECT_EQ(Doc_ObserverUpdate(&g_frame.observer), 0);
  record_.flags |= DOC_FINISHED | DOC_FAILED;
  EXPECT_EQ(Doc_ObserverUpdate(&g_frame.observer), 3);
  // Slots that are absent answer their own defaults.
  uint32_t bits = 0;
  EXPECT_EQ(Doc_ObserverBeforeAttr(&g_frame.observer, Root(), nullptr, &bits), -10);
  EXPECT_EQ(Doc_ObserverAttrChanged(&g_frame.observer, Root(), nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(Doc_CallObserverSlot(&g_frame.observer, 1, 2), -1);
  Doc_DropObserver(&g_frame.observer, 0);
  set_.frame = nullptr;
}

}  // namespace
