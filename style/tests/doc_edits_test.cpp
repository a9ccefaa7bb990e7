// Deferred document edits over a hand-built tree: one edit at a time (busy -2 while one is
// pending), removals and rebuilds in later steps, cursors left alone or moved back, absorbed
// restyles, fragment writes, the edit tests, budgets 0, 1 and unlimited, and allocation failures.
// The layout is a fake that records what is built and removed; layout nodes are the document nodes
// plus 100000 (elements) and 200000 (text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/port/port_ticks.h"
#include "markup/html/doc_edit.h"
#include "markup/html/parse_session.h"
#include "markup/tree/doc_query.h"
#include "style/html_doc_changes.h"
#include "style/tests/record_fixture.h"

namespace {

struct EditLog {
  std::vector<std::string> calls;
  DocTree* tree = nullptr;
  int32_t relayouts = 0;
  std::vector<std::string> marked;  // the layout nodes marked for a full relayout
  ArenaHandle afterOwner = 0;        // the layout node said to hold generated content after it
  ArenaHandle afterNode = 0;         // and that content's node
};
EditLog& L() {
  static EditLog log;
  return log;
}

std::string NameOf(ArenaHandle node) {
  DocTree* tree = L().tree;
  if (Doc_NodeKind(tree, node) != DOC_KIND_ELEMENT) {
    DocTextPayload* text = Doc_TextPayload(tree, node);
    if (!text) return "?";
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    std::string s(pool + text->textOffset, text->textLength);
    Mem_Unlock(tree->text.block);
    return "'" + s + "'";
  }
  DocElementPayload* payload = Doc_ElementPayload(tree, node);
  const ElementTypeRecord* record = payload ? Doc_GetVocabElement(&payload->name, nullptr) : nullptr;
  NameText text{};
  if (record) Doc_ElementName(record, &text);
  return text.bytes ? std::string(text.bytes, static_cast<size_t>(text.length)) : "?";
}
std::string LayoutName(ArenaHandle layoutNode) {
  if (!layoutNode) return "end";
  return NameOf(layoutNode >= 200000 ? layoutNode - 200000 : layoutNode - 100000);
}

// Text nodes are told apart by their pool offset: the fake finds the node that holds it.
ArenaHandle TextNodeAt(int32_t start) {
  DocTree* tree = L().tree;
  TreeWalker walker;
  Tree_WalkBegin(&walker, tree->root, 1);
  while (!Tree_WalkAtEnd(&walker, tree->root, 0)) {
    ArenaHandle node = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, tree, &node, &phase);
    if (!node) break;
    const int32_t kind = Doc_NodeKind(tree, node);
    if (phase == 1 && (kind == DOC_KIND_TEXT || kind == DOC_KIND_CDATA) &&
        static_cast<int32_t>(Doc_TextPayload(tree, node)->textOffset) == start) {
      return node;
    }
  }
  return 0;
}

const HdocLayoutOps& EditLayout() {
  static HdocLayoutOps ops = [] {
    HdocLayoutOps o = records::FakeLayout();
    o.buildElement = [](LayoutContext*, ArenaHandle, const HdocInsertHint* hint, intptr_t node, ArenaHandle,
                        ArenaHandle* out) {
      *out = static_cast<ArenaHandle>(node) + 100000;
      L().calls.push_back("build " + NameOf(static_cast<ArenaHandle>(node)) +
                          (hint && hint->beforeNode ? " before " + LayoutName(hint->beforeNode) : ""));
      return 1;
    };
    o.buildText = [](LayoutContext*, ArenaHandle, const HdocInsertHint* hint, int32_t start, int32_t, int32_t,
                     ArenaHandle* text) {
      const ArenaHandle node = TextNodeAt(start);
      *text = node + 200000;
      L().calls.push_back("text " + NameOf(node) +
                          (hint && hint->beforeNode ? " before " + LayoutName(hint->beforeNode) : ""));
      return 1;
    };
    o.removeNode = [](LayoutContext*, ArenaHandle, ArenaHandle node) {
      L().calls.push_back("remove " + LayoutName(node));
    };
    o.findInsertBoxes = [](LayoutContext*, ArenaHandle, ArenaHandle next, HdocInsertHint* hint) {
      *hint = HdocInsertHint{next, 1, next};
    };
    o.generatedAfter = [](LayoutContext*, ArenaHandle node) -> ArenaHandle {
      return node && node == L().afterOwner ? L().afterNode : 0;
    };
    o.relayout = [](LayoutContext*) { return ++L().relayouts, 1; };
    o.markRelayout = [](LayoutContext*, ArenaHandle node) { L().marked.push_back(LayoutName(node)); };
    return o;
  }();
  return ops;
}

// The document kind's node check: every node may go anywhere.
DocKindHandler* CheckingKind() {
  static DocKindHandler kind = [] {
    DocKindHandler k{};
    k.checkNode = [](DocParseSession*, ArenaHandle, ArenaHandle) -> int32_t { return 0; };
    return k;
  }();
  return &kind;
}

class doc_edits : public records::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    L() = EditLog();
    L().tree = T();
    Hdoc_SetLayoutOps(&EditLayout());
    record_.session.handler = CheckingKind();
  }
  // Steps until the document is complete and nothing is pending; the number of steps, or -1.
  int32_t Settle() {
    for (int32_t n = 1; n < 5000; n++) {
      const int32_t r = handler_.update(&observer_);
      if (r == 3) return -1;
      if (r == 1 && !Hdoc_IsBusy(&observer_)) return n;
    }
    return -1;
  }
  int32_t Load(const std::string& body) {
    const int32_t loaded = Page(body);
    L().calls.clear();
    L().relayouts = 0;
    return loaded;
  }
  // The id attribute's element.
  ArenaHandle ById(const char* id) {
    TreeWalker walker;
    Tree_WalkBegin(&walker, T()->root, 1);
    while (!Tree_WalkAtEnd(&walker, T()->root, 0)) {
      ArenaHandle node = 0;
      int32_t phase = 0;
      Tree_WalkNext(&walker, T(), &node, &phase);
      if (!node) break;
      if (phase != 1 || Doc_NodeKind(T(), node) != DOC_KIND_ELEMENT) continue;
      char value[32];
      int32_t length = 0;
      if (Hdoc_AttrCopy(T(), node, "id", value, sizeof value, &length) && std::string(value) == id) return node;
    }
    return 0;
  }
  ArenaHandle Detached(const std::string& markup) {
    Add(markup, T()->newNodes);
    return Tree_LastChild(T(), T()->newNodes);
  }
  ArenaHandle ParentOf(ArenaHandle node) { return Tree_GetNode(T(), node)->parent; }
  std::string Calls() {
    std::string all;
    for (const std::string& c : L().calls) all += (all.empty() ? "" : "; ") + c;
    return all;
  }
};

TEST_F(doc_edits, OneEditAtATimeAndTheNextStepAppliesIt) {
  ASSERT_EQ(Load("<div id=\"d\"><p id=\"a\">a</p><p id=\"b\">b</p></div>"), 1);
  const ArenaHandle d = ById("d");
  const ArenaHandle first = Detached("<p>x</p>");
  const ArenaHandle second = Detached("<p>y</p>");
  ASSERT_EQ(Hdoc_QueueInsert(&observer_, d, ById("b"), first, first, nullptr), 0);
  EXPECT_EQ(Hdoc_QueueInsert(&observer_, d, 0, second, second, nullptr), -2);
  EXPECT_EQ(Hdoc_QueueRemove(&observer_, d, ById("a"), ById("a"), nullptr), -2);
  // Nothing changed before the step.
  EXPECT_EQ(ParentOf(first), T()->newNodes);
  EXPECT_TRUE(L().calls.empty());
  EXPECT_EQ(Hdoc_IsNodeInPendingEdit(&observer_, first), 1);
  EXPECT_EQ(Hdoc_IsNodeInPendingEdit(&observer_, ById("a")), 1);  // under the run's parent
  EXPECT_EQ(Hdoc_IsNodeLocked(&observer_, first), 1);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(ParentOf(first), d);
  EXPECT_EQ(Calls(), "build p before p; text 'x'");  // before the second paragraph
  EXPECT_EQ(Hdoc_IsNodeInPendingEdit(&observer_, first), 0);
  EXPECT_EQ(Hdoc_IsNodeLocked(&observer_, first), 0);
  EXPECT_EQ(L().relayouts, 1);
  // The refused edit is accepted now.
  L().calls.clear();
  ASSERT_EQ(Hdoc_QueueInsert(&observer_, d, 0, second, second, nullptr), 0);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(Calls(), "build p; text 'y'");
}

TEST_F(doc_edits, RemovalsReplacementsAndRelativeInserts) {
  ASSERT_EQ(Load("<div id=\"d\"><p id=\"a\">a</p><p id=\"b\">b</p></div><p id=\"c\">c</p>"), 1);
  ASSERT_EQ(Hdoc_QueueRemove(&observer_, ById("d"), ById("a"), ById("b"), nullptr), 0);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(Calls(), "remove p; remove p");
  EXPECT_EQ(Tree_GetNode(T(), ById("d"))->firstChild, 0u);

  L().calls.clear();
  const ArenaHandle made = Detached("<b>new</b>");
  ASSERT_EQ(Hdoc_QueueReplace(&observer_, ParentOf(ById("c")), made, made, ById("c"), nullptr), 0);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(Calls(), "remove p; build b; text 'new'");
  EXPECT_EQ(ById("c"), 0u);

  // Before, after and first-child positions resolve against the reference node.
  L().calls.clear();
  const ArenaHandle before = Detached("<i>1</i>");
  ASSERT_EQ(Hdoc_QueueAdjacentInsert(&observer_, ById("d"), DOC_POS_BEFORE, before, before, nullptr), 0);
  ASSERT_GT(Settle(), 0);
  const ArenaHandle first = Detached("<u>2</u>");
  ASSERT_EQ(Hdoc_QueueAdjacentInsert(&observer_, ById("d"), DOC_POS_FIRST_CHILD, first, first, nullptr), 0);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(Calls(), "build i before div; text '1'; build u; text '2'");
  EXPECT_EQ(Tree_GetNode(T(), ById("d"))->firstChild, first);
  EXPECT_EQ(Tree_GetNode(T(), before)->nextSibling, ById("d"));
}

// An option that leaves its list has the list laid out again; a list that leaves as a whole has
// its parent laid out again, the list itself is not refreshed.
TEST_F(doc_edits, AnOptionsRemovalRefreshesItsSelectAWholeSelectsDoesNot) {
  ASSERT_EQ(Load("<div id=\"d\"><select id=\"s\"><option id=\"a\">a</option><option id=\"b\">b</option></select></div>"), 1);
  L().marked.clear();
  ASSERT_EQ(Hdoc_QueueRemove(&observer_, ById("s"), ById("b"), ById("b"), nullptr), 0);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(Calls(), "remove option");
  EXPECT_EQ(L().marked, std::vector<std::string>{"select"});
  L().calls.clear();
  L().marked.clear();
  ASSERT_EQ(Hdoc_QueueRemove(&observer_, ById("d"), ById("s"), ById("s"), nullptr), 0);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(Calls(), "remove select");
  EXPECT_EQ(L().marked, std::vector<std::string>{"div"});
}

TEST_F(doc_edits, FragmentIntoAnEmptyElementDeletesItsHolder) {
  ASSERT_EQ(Load("<div id=\"d\"></div><p>p</p>"), 1);
  const ArenaHandle holder = Detached("<span><b>x</b>y</span>");
  const ArenaHandle b = Tree_GetNode(T(), holder)->firstChild;
  ASSERT_EQ(Hdoc_QueueFragment(&observer_, ById("d"), DOC_POS_REPLACE_CHILDREN, holder, 77, nullptr), 0);
  EXPECT_EQ(Hdoc_IsOperationQueued(&observer_, 77), 1);
  EXPECT_EQ(Hdoc_IsOperationQueued(&observer_, 78), 0);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(Hdoc_IsOperationQueued(&observer_, 77), 0);
  EXPECT_EQ(Calls(), "build b; text 'x'; text 'y'");
  EXPECT_EQ(Tree_GetNode(T(), ById("d"))->firstChild, b);
  for (ArenaHandle n = Tree_GetNode(T(), T()->newNodes)->firstChild; n; n = Tree_GetNode(T(), n)->nextSibling) {
    EXPECT_NE(n, holder);  // the holder is gone
  }
  // Mode 0 on an element with children removes them.
  L().calls.clear();
  const ArenaHandle second = Detached("<span><i>z</i></span>");
  ASSERT_EQ(Hdoc_QueueFragment(&observer_, ById("d"), DOC_POS_REPLACE_CHILDREN, second, 0, nullptr), 0);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(Calls(), "remove b; remove 'y'; build i; text 'z'");
}

TEST_F(doc_edits, RepeatedRestylesShareOneRecord) {
  ASSERT_EQ(Load("<div id=\"d\"><p>a</p></div><p id=\"e\">e</p>"), 1);
  ASSERT_EQ(Hdoc_QueueRestyle(&observer_, ById("d"), 0), 0);
  ASSERT_EQ(Hdoc_QueueRestyle(&observer_, ById("d"), 1), 0);
  EXPECT_EQ(Hdoc_QueuedChanges(&observer_), 1);
  ASSERT_EQ(Hdoc_QueueRestyle(&observer_, ById("e"), 0), 0);
  EXPECT_EQ(Hdoc_QueuedChanges(&observer_), 2);
  // A restyle is not an edit of the node, but it locks it.
  EXPECT_EQ(Hdoc_IsNodeInPendingEdit(&observer_, ById("d")), 0);
  EXPECT_EQ(Hdoc_IsNodeLocked(&observer_, ById("d")), 1);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(Calls(), "remove div; build div before p; build p; text 'a'; remove p; build p; text 'e'");
}

TEST_F(doc_edits, ALastChildBuiltAgainGoesBeforeItsParentsContentAfter) {
  ASSERT_EQ(Load("<div id=\"d\"><p id=\"a\">a</p><p id=\"b\">b</p></div><span id=\"g\">g</span>"), 1);
  // The span's layout node stands for the content the div shows after its children.
  L().afterOwner = ById("d") + 100000;
  L().afterNode = ById("g") + 100000;
  ASSERT_EQ(Hdoc_QueueRestyle(&observer_, ById("a"), 0), 0);
  ASSERT_EQ(Hdoc_QueueRestyle(&observer_, ById("b"), 0), 0);
  ASSERT_GT(Settle(), 0);
  // A child with a sibling after it goes before that sibling, the last one before the content.
  EXPECT_EQ(Calls(), "remove p; build p before p; text 'a'; remove p; build p before span; text 'b'");
}

TEST_F(doc_edits, RunsTheBuildHasNotReachedKeepTheCursors) {
  // The document is still arriving: the build has passed the first paragraph only.
  Add("<html><head></head><body><p id=\"a\">a</p><p id=\"b\">b</p><p id=\"c\">c</p></body></html>");
  records::F().facts.budget = 0;
  for (int32_t n = 0; n < 200 && Hdoc_GetNodeBox(&observer_, ById("a")) == 0; n++) handler_.update(&observer_);
  for (int32_t n = 0; n < 3; n++) handler_.update(&observer_);
  ASSERT_NE(Hdoc_GetNodeBox(&observer_, ById("a")), 0u);
  ASSERT_EQ(Hdoc_GetNodeBox(&observer_, ById("c")), 0u);
  const TreeWalker cursor = observer_.normalWalk.buildCursor;
  L().calls.clear();
  const ArenaHandle c = ById("c");
  ASSERT_EQ(Hdoc_QueueRemove(&observer_, ParentOf(c), c, c, nullptr), 0);
  EXPECT_EQ(Tree_GetNode(T(), c)->parent, ParentOf(ById("b")));  // not yet
  for (int32_t n = 0; n < 20 && Hdoc_IsBusy(&observer_); n++) handler_.update(&observer_);
  EXPECT_FALSE(Hdoc_IsBusy(&observer_));
  EXPECT_EQ(Tree_GetNode(T(), c)->parent, T()->removedNodes);
  for (const std::string& call : L().calls) EXPECT_EQ(call.find("remove"), std::string::npos) << call;
  // The cursor did not move back for a run it had not reached.
  const TreeWalker& now = observer_.normalWalk.buildCursor;
  EXPECT_NE(Tree_ComparePosition(T(), now.node, now.phase, cursor.node, cursor.phase), TREE_POS_BEFORE);
  record_.flags |= DOC_FINISHED;
  records::F().facts.budget = -1;
  ASSERT_GT(Settle(), 0);
  std::string built;
  for (const std::string& call : L().calls) built += call + ";";
  EXPECT_EQ(built.find("'c'"), std::string::npos) << built;
}

TEST_F(doc_edits, CursorsInsideARemovedRunMoveBackBeforeIt) {
  Add("<html><head></head><body><p id=\"a\">a</p><div id=\"d\"><p>1</p><p>2</p><p>3</p></div><p>z</p></body></html>");
  records::F().facts.budget = 0;
  const ArenaHandle d = ById("d");
  // Step until the build has entered the div but not left it.
  for (int32_t n = 0; n < 400; n++) {
    handler_.update(&observer_);
    const TreeWalker& c = observer_.normalWalk.buildCursor;
    if (Hdoc_GetNodeBox(&observer_, d) && c.node != d && Node_Contains(T(), d, c.node)) break;
  }
  ASSERT_NE(Hdoc_GetNodeBox(&observer_, d), 0u);
  ASSERT_TRUE(Node_Contains(T(), d, observer_.normalWalk.buildCursor.node));
  ASSERT_EQ(Hdoc_QueueRemove(&observer_, ParentOf(d), d, d, nullptr), 0);
  handler_.update(&observer_);
  // The cursor went back to the paragraph before the run, which it had left.
  const TreeWalker& now = observer_.normalWalk.buildCursor;
  EXPECT_TRUE(now.node == ById("a") || !Node_Contains(T(), d, now.node));
  record_.flags |= DOC_FINISHED;
  records::F().facts.budget = -1;
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(Tree_GetNode(T(), d)->parent, T()->removedNodes);
  EXPECT_EQ(Hdoc_GetNodeBox(&observer_, d), 0u);
  EXPECT_NE(Calls().find("remove div"), std::string::npos) << Calls();
  EXPECT_NE(Calls().find("text 'z'"), std::string::npos) << Calls();
}

TEST_F(doc_edits, BudgetsChangeOnlyTheNumberOfSteps) {
  std::string body = "<div id=\"d\">";
  for (int32_t i = 0; i < 12; i++) body += "<p>" + std::to_string(i) + "</p>";
  body += "</div><p id=\"e\">e</p>";
  std::vector<std::string> results;
  std::vector<int32_t> steps;
  for (const int32_t budget : {0, 1, -1}) {
    SCOPED_TRACE(budget);
    TearDown();
    SetUp();
    ASSERT_EQ(Load(body), 1);
    records::F().facts.budget = budget;
    const ArenaHandle d = ById("d");
    ASSERT_EQ(Hdoc_QueueRemove(&observer_, d, Tree_GetNode(T(), d)->firstChild,
                               Tree_LastChild(T(), d), nullptr),
              0);
    const int32_t removing = Settle();
    ASSERT_GT(removing, 0);
    const ArenaHandle run = Detached("<ul><li>x</li><li>y</li></ul>");
    ASSERT_EQ(Hdoc_QueueInsert(&observer_, d, 0, run, run, nullptr), 0);
    const int32_t building = Settle();
    ASSERT_GT(building, 0);
    results.push_back(Calls());
    steps.push_back(removing + building);
  }
  EXPECT_EQ(results[0], results[2]);
  EXPECT_EQ(results[1], results[2]);
  EXPECT_GT(steps[0], steps[2]);
  EXPECT_NE(results[2].find("remove p; remove p"), std::string::npos);
  EXPECT_NE(results[2].find("text 'y'"), std::string::npos);
}

TEST_F(doc_edits, NodesOfTheTreeLeaveWithTheirLayoutNodes) {
  ASSERT_EQ(Load("<div id=\"d\"><p id=\"a\">a</p></div><p id=\"t\">t</p>"), 1);
  const ArenaHandle a = ById("a");
  ASSERT_NE(Hdoc_GetNodeBox(&observer_, a), 0u);
  // A node that the tree moves or detaches without the queue loses its layout node at once.
  EXPECT_EQ(Hdoc_NodeDetachingSlot(&observer_, a), 0);
  EXPECT_EQ(Hdoc_GetNodeBox(&observer_, a), 0u);
  EXPECT_EQ(Calls(), "remove p");
  EXPECT_EQ(Hdoc_NodeFreedSlot(&observer_, a), 0);
  EXPECT_EQ(Calls(), "remove p");
  // Text set on an element other than textarea and canvas is refused.
  EXPECT_EQ(Hdoc_TextContentSet(&observer_, ById("d")), -10);
  // A changed text node's boxes go at once; it is built again in the next step.
  L().calls.clear();
  const ArenaHandle text = Tree_GetNode(T(), ById("t"))->firstChild;
  ASSERT_NE(text, 0u);
  EXPECT_EQ(Hdoc_TextChanged(&observer_, text), 0);
  EXPECT_EQ(Hdoc_TextChanged(&observer_, text), 0);  // no boxes left: nothing more to do
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(Calls(), "remove 't'; text 't'");
}

TEST_F(doc_edits, AFailedQueueOrAClosingDocumentTakesNoEdits) {
  ASSERT_EQ(Load("<div id=\"d\"></div>"), 1);
  const ArenaHandle run = Detached("<p>x</p>");
  // Without memory for its queue the document cannot begin.
  DocObserver other{};
  other.handler = &handler_;
  Mem_SetDebugFailAt(1, 0);
  const int32_t made = Hdoc_InitChangeQueue(&other);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(other.changeQueue, nullptr);
  // A closing document takes no edits.
  observer_.flags |= DOC_OBSERVER_FAILED;
  EXPECT_EQ(Hdoc_QueueInsert(&observer_, ById("d"), 0, run, run, nullptr), -6);
  EXPECT_EQ(Hdoc_QueueFragment(&observer_, ById("d"), 0, 0, 0, nullptr), -6);
  EXPECT_EQ(Hdoc_QueueRestyle(&observer_, ById("d"), 0), -6);
  observer_.flags &= ~DOC_OBSERVER_FAILED;
  EXPECT_EQ(Hdoc_QueuedChanges(&observer_), 0);
  // A refused edit is returned unchanged: a node cannot go into itself.
  EXPECT_EQ(Hdoc_QueueInsert(&observer_, run, 0, run, run, nullptr), -8);
  ASSERT_EQ(Hdoc_QueueInsert(&observer_, ById("d"), 0, run, run, nullptr), 0);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(Calls(), "build p; text 'x'");
}

// Nodes that leave the document while an edit that names them waits (then swept as removed
// nodes): an edit whose reference or element was freed is dropped, an insert whose anchor left
// the parent goes at the parent's end.
TEST_F(doc_edits, EditsNamingAFreedNodeAreDroppedOrReanchored) {
  ASSERT_EQ(Load("<div id=\"d\"><p id=\"a\">a</p><p id=\"b\">b</p></div><p id=\"c\">c</p>"), 1);
  const ArenaHandle d = ById("d"), a = ById("a"), b = ById("b"), c = ById("c");
  // A fragment whose reference goes and a restyle of an element that goes.
  const ArenaHandle holder = Detached("<span><i>x</i></span>");
  ASSERT_EQ(Hdoc_QueueFragment(&observer_, a, DOC_POS_LAST_CHILD, holder, 5, nullptr), 0);
  ASSERT_EQ(Hdoc_QueueRestyle(&observer_, c, 0), 0);
  ASSERT_EQ(Doc_DetachNodes(&record_, a, a), 0);
  ASSERT_EQ(Doc_DetachNodes(&record_, c, c), 0);
  Doc_SweepRemovedNodes(&record_);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(Hdoc_QueuedChanges(&observer_), 0);
  EXPECT_EQ(Hdoc_IsOperationQueued(&observer_, 5), 0);
  EXPECT_EQ(Tree_GetNode(T(), d)->firstChild, b);
  for (ArenaHandle n = Tree_GetNode(T(), T()->newNodes)->firstChild; n; n = Tree_GetNode(T(), n)->nextSibling) {
    EXPECT_NE(n, holder);  // deleted with the dropped edit
  }
  EXPECT_EQ(Calls().find("build i"), std::string::npos) << Calls();

  L().calls.clear();
  const ArenaHandle run = Detached("<u>y</u>");
  ASSERT_EQ(Hdoc_QueueInsert(&observer_, d, b, run, run, nullptr), 0);
  ASSERT_EQ(Doc_DetachNodes(&record_, b, b), 0);
  Doc_SweepRemovedNodes(&record_);
  ASSERT_GT(Settle(), 0);
  EXPECT_EQ(ParentOf(run), d);  // at the end of its parent
  EXPECT_EQ(Tree_GetNode(T(), d)->firstChild, run);
}

}  // namespace

namespace {

// Every allocation of a queued edit's step failing in turn: the step either applies the edit and
// builds its boxes, or fails the document (which then takes no edits), never half of it.
TEST_F(doc_edits, AnAllocationFailingInAQueuedEditFailsTheDocumentOrNothing) {
  const auto queue = [this]() {
    EXPECT_EQ(Load("<div id=\"d\"><p id=\"a\">a</p></div>"), 1);
    const ArenaHandle run = Detached("<p>x<b>y</b></p>");
    EXPECT_EQ(Hdoc_QueueInsert(&observer_, ById("d"), ById("a"), run, run, nullptr), 0);
    return run;
  };
  queue();
  Mem_SetDebugFailAt(0x7FFFFFFF, 0);
  handler_.update(&observer_);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  ASSERT_GT(calls, 0);
  int32_t failed = 0;
  for (int32_t n = 1; n <= calls; ++n) {
    TearDown();
    SetUp();
    const ArenaHandle run = queue();
    Mem_SetDebugFailAt(n, n % 2);
    const int32_t answer = handler_.update(&observer_);
    Mem_SetDebugFailAt(0, 0);
    if (answer == 3) {
      EXPECT_EQ(Hdoc_QueueRestyle(&observer_, ById("d"), 0), -6) << "allocation " << n;
      failed++;
      continue;
    }
    ASSERT_GT(Settle(), 0) << "allocation " << n;
    EXPECT_EQ(ParentOf(run), ById("d")) << "allocation " << n;
    EXPECT_NE(Calls().find("build p before p"), std::string::npos) << "allocation " << n << ": " << Calls();
  }
  // Some failures cannot be recovered from: those the step reports.
  EXPECT_GT(failed, 0);
}

}  // namespace
