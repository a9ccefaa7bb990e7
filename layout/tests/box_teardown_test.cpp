// Box tree teardown: what each formatting kind's removal frees, the joins and clean-up around it,
// the words that named removed boxes, and a random sequence of insertions, removals and display
// changes over generated trees that keeps every invariant, also when allocations fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/charsets/cs_scan.h"
#include "foundation/heap/mem.h"
#include "layout/box_build.h"
#include "layout/box_links.h"
#include "layout/box_teardown.h"
#include "layout/lay_build.h"
#include "layout/layout_driver.h"
#include "layout/tests/box_fixture.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_tree.h"
#include "style/style_vocab.h"

namespace {

// These numbers go straight into Sty_AddKeyword through Decl::code, so they must agree with the
// keyword numbering of the style code. A mismatch would give an element another display and a test
// would build the wrong boxes.
enum : int32_t {
  KW_ABSOLUTE = 9, KW_BLOCK = 17, KW_FIXED = 51, KW_INLINE_BLOCK = 64, KW_INLINE_TABLE = 65, KW_LEFT = 75,
  KW_LIST_ITEM = 77, KW_NONE = 98, KW_RELATIVE = 114, KW_RIGHT = 120, KW_SCROLL = 126, KW_TABLE = 141,
  KW_TABLE_CAPTION = 142, KW_TABLE_CELL = 143, KW_TABLE_ROW = 148,
};

// One declaration in one of two forms. With a keyword in code, value and valueType are ignored;
// with CSS_NO_KEYWORD in code, value is written as a number entry of type valueType.
struct Decl {
  int32_t property;
  int32_t code;
  int32_t value = 0;
  int32_t valueType = STYLE_VT_INT;
};
Decl Display(int32_t code) { return {STYLE_PROP_DISPLAY, code}; }
Decl Position(int32_t code) { return {STYLE_PROP_POSITION, code}; }
Decl Float(int32_t code) { return {STYLE_PROP_FLOAT, code}; }
Decl Overflow() { return {STYLE_PROP_OVERFLOW_X, KW_SCROLL}; }
Decl Marquee() { return {STYLE_PROP_OVERFLOW_STYLE, CSS_KW_MARQUEE_BLOCK}; }
// The numeric form: Opacity(500) carries CSS_NO_KEYWORD, value 500 and STYLE_VT_MILLI, so TryBuild
// stores 500 in the entry's first value word instead of adding a keyword.
Decl Opacity(int32_t milli) { return {STYLE_PROP_OPACITY, CSS_NO_KEYWORD, milli, STYLE_VT_MILLI}; }

// What the hooks below were told. SetUp replaces the whole record, so counts and handles do not
// carry over from one test to the next.
struct Recorded {
  int32_t repaints = 0;
  int32_t fixedRemoved = 0;
  int32_t fixedAdded = 0;
  std::vector<ArenaHandle> marked, freed, dropped, loads, forgotten;
};
// The hooks are captureless lambdas held as plain function pointers and cannot reach the fixture,
// hence the one static record.
Recorded& Rec() {
  static Recorded recorded;
  return recorded;
}

const LayoutFrameOps kFrameOps = {
    .describe = nullptr,
    .ensureBlink = nullptr,
    .scaleByZoom = nullptr,
    .marqueeRecord = [](FrameRecord*, ArenaHandle) -> uint32_t { return 7; },
    .marqueeItem = nullptr,
    .addFixedLayer = [](FrameRecord*) { Rec().fixedAdded++; },
};
// Each hook only notes the handle or counts the call; nothing is freed. That lets a test use a
// bare number such as 77 as an item with no item behind it.
const LayoutTeardownOps kTeardownOps = {
    .removeFixedLayer = [](FrameRecord*) { Rec().fixedRemoved++; },
    .markItemRemoved = [](DocItemStore*, ArenaHandle item) { Rec().marked.push_back(item); },
    .freeItem = [](DocItemStore*, ArenaHandle item) { Rec().freed.push_back(item); },
    .dropNodeEntries = [](DocItemStore*, ArenaHandle node) { Rec().dropped.push_back(node); },
    .releaseLoads = [](FrameRecord*, ArenaHandle node) { Rec().loads.push_back(node); },
    .forgetElement = [](FrameRecord*, ArenaHandle node) { Rec().forgotten.push_back(node); },
};
// Value initialisation leaves every other driver call null, so a test that installs this table
// counts repaints and nothing else.
LayoutDriverCalls RepaintCalls() {
  LayoutDriverCalls calls{};
  calls.repaintView = [](LayoutContext*) { Rec().repaints++; };
  return calls;
}

// The using declarations make these base members public here, because TeardownRandom is not
// derived from the fixture and works on it through a pointer.
class box_teardown : public BoxTreeTest {
 public:
  using BoxTreeTest::ctx_;
  using BoxTreeTest::First;
  using BoxTreeTest::Next;
  using BoxTreeTest::Parent;
  using BoxTreeTest::SetStyle;

 protected:
  // The hooks go in before the base fixture is set up, and the document and frame are in the
  // context before the root element is added. rootBlock_ can be read only after that, since it is
  // the root element's principal box.
  void SetUp() override {
    Rec() = Recorded();
    Box_SetFrameOps(&kFrameOps);
    Bfmt_SetTeardownOps(&kTeardownOps);
    BoxTreeTest::SetUp();
    ASSERT_EQ(Doc_InitDocTree(&record_.tree, nullptr), 1);
    Doc_SetTreeCharset(&record_.tree, CHARSET_UTF_8);
    ctx_.document = &record_;
    // The address of an int stands in for the frame. This holds only as long as the hooks take the
    // pointer and never read through it.
    ctx_.frame = reinterpret_cast<FrameRecord*>(&frameToken_);
    ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
    rootBlock_ = As<ElementNodeBox>(ctx_.rootElement)->principalBox;
    text_ = Text("some words of text");
  }
  // The references are checked once more for every test while the context is still whole. The
  // context's document and frame pointers are cleared before the base teardown, and the document
  // tree is freed only after it. The tree's shape is demanded only when no allocation was made to
  // fail.
  void TearDown() override {
    EXPECT_EQ(Box_CheckReferences(&ctx_, !failing_), "");
    ctx_.frame = nullptr;
    ctx_.document = nullptr;
    BoxTreeTest::TearDown();
    Doc_FreeDocTree(&record_.tree);
    Bfmt_SetTeardownOps(nullptr);
    Box_SetFrameOps(nullptr);
    Box_SetDriverCalls(nullptr);
  }
  // Returns the offset at which the document tree stored the string. Lay_BuildTextNode takes that
  // offset with a length, so Words, which passes text_ and 4, builds a node for the first four
  // characters.
  int32_t Text(const std::string& text) {
    uint32_t offset = 0, length = 0;
    EXPECT_EQ(Doc_StoreText(&record_.tree, text.data(), static_cast<int32_t>(text.size()), TEXT_POOL_PRE, &offset, &length),
              1);
    return static_cast<int32_t>(offset);
  }

 public:
  // An element under the parent (the root element for 0) with the style, and its boxes, built with
  // the allocation failure armed (0: none): 1, or 0.
  int32_t TryBuild(const std::vector<Decl>& decls, ArenaHandle parent, ArenaHandle* node, int32_t failAt = 0) {
    if (!parent) parent = ctx_.rootElement;
    *node = Node(parent);
    // The style is set before any box is built, as the builder chooses the boxes from it. An empty
    // list adds no entries, which the tests use for a plain inline.
    SetStyle(*node, [&](StyleBuilder* b) {
      for (const Decl& d : decls) {
        if (d.code != CSS_NO_KEYWORD) {
          // Sty_PutEntry may return null; the declaration is then left out and the element is
          // built without it.
          Sty_AddKeyword(b, d.property, 0, d.code);
        } else if (StyleEntry* e = Sty_PutEntry(b, d.property, d.valueType, 0, CSS_NO_KEYWORD)) {
          e->value[0] = static_cast<uint32_t>(d.value);
        }
      }
    });
    const BoxInsertHint hint = {0, 0, 0};
    // Armed only here, after the node and its style exist, so that the failure hits box building
    // alone. It is disarmed before returning, or later calls of the test would fail too.
    Mem_SetDebugFailAt(failAt, 1);
    const int32_t ok = Lay_BuildBoxesForDisplay(&ctx_, parent, &hint, 1, *node, nullptr, 0);
    Mem_SetDebugFailAt(0, 0);
    return ok;
  }
  // For tests that count on success. The check does not abort, so a failed build still returns the
  // node's handle and the test runs on with it.
  ArenaHandle Build(const std::vector<Decl>& decls, ArenaHandle parent = 0) {
    ArenaHandle node = 0;
    EXPECT_EQ(TryBuild(decls, parent, &node), 1);
    return node;
  }
  // The text handle goes in as 0 and comes back as the new node. Step and Rebuild hand in a node
  // that already exists instead, to have boxes made for it.
  ArenaHandle Words(ArenaHandle parent = 0) {
    const BoxInsertHint hint = {0, 0, 0};
    ArenaHandle text = 0;
    EXPECT_EQ(Lay_BuildTextNode(&ctx_, parent ? parent : ctx_.rootElement, &hint, text_, 4, &text), 1);
    return text;
  }
  // For an inline, ending the element adds the end mark to its line container; for a block, it
  // closes the last line container. Reopening undoes either one.
  void End(ArenaHandle node) {
    const BoxInsertHint hint = {0, 0, 0};
    EXPECT_EQ(Lay_EndElement(&ctx_, &hint, node), 1);
  }
  // The node leaves the document in the callers' order.
  void Leave(ArenaHandle node) {
    if (Box_IsKind(&ctx_, node, BOX_TEXT_NODE)) {
      Bfmt_RemoveTextBoxes(&ctx_, node);
    } else {
      Bfmt_RemoveElementBoxes(&ctx_, node);
      Bfmt_MarkItemsRemoved(&ctx_, node);
      Bfmt_DetachElementItem(&ctx_, node);
    }
    Bfmt_FreeNode(&ctx_, node);
  }
  // The layer tree's boxes without their flags (what a removal leaves of the flags is not a box).
  std::string Layers() {
    std::string out = Box_Dump(&ctx_, ctx_.rootLayer);
    // Everything from the flags to the end of the line is cut and the newline stays. Each pass
    // removes the match it found, so the loop ends. On a last line without a newline, find gives
    // npos and erase cuts to the end of the string.
    for (size_t at = out.find(" flags="); at != std::string::npos; at = out.find(" flags=")) {
      out.erase(at, out.find('\n', at) - at);
    }
    return out;
  }
  // Returns an empty string when all is well, otherwise the first fault. References are looked at
  // only once the tree itself has passed, as they are checked through that tree. Pass shape as
  // false after failed allocations.
  std::string Check(bool shape = true) {
    std::string fault = Box_CheckTree(&ctx_);
    return fault.empty() ? Box_CheckReferences(&ctx_, shape) : fault;
  }
  // Gives 0 once the element's boxes are removed, although the node itself still exists.
  ArenaHandle Principal(ArenaHandle node) { return As<ElementNodeBox>(node)->principalBox; }
  ArenaHandle Holder(ArenaHandle text) { return As<TextNodeBox>(text)->holder; }
  // Counts direct children only. Given rootBlock_, it tells how many line containers and
  // block-level boxes lie side by side.
  int32_t Children(ArenaHandle box) {
    int32_t n = 0;
    for (ArenaHandle child = First(box); child; child = Next(child)) ++n;
    return n;
  }

  DocumentRecord record_{};
  int32_t frameToken_ = 0;
  ArenaHandle rootBlock_ = 0;
  int32_t text_ = 0;
  bool failing_ = false;  // allocations were made to fail
};

// The root block starts with a line container, the block and a second line container. With the
// block gone the two containers would be neighbours, so the first one must take over the second
// one's holders: 3 children become 1.
TEST_F(box_teardown, RemovingTheOnlyBlockBetweenTwoContainersJoinsThem) {
  const ArenaHandle a = Words();
  const ArenaHandle block = Build({Display(KW_BLOCK)});
  const ArenaHandle b = Words();
  ASSERT_EQ(Children(rootBlock_), 3);
  const ArenaHandle first = First(rootBlock_);
  // The log is emptied so that resets made while building are not counted as work of the removal.
  Fake().calls.clear();
  Leave(block);
  EXPECT_EQ(Check(), "");
  ASSERT_EQ(Children(rootBlock_), 1);
  EXPECT_EQ(First(rootBlock_), first);
  EXPECT_EQ(Parent(Holder(a)), first);
  EXPECT_EQ(Parent(Holder(b)), first);
  EXPECT_EQ(Next(Holder(a)), Holder(b));
  EXPECT_GE(Fake().Count("Line_ResetContainer"), 2);  // both containers, before the join
}

TEST_F(box_teardown, AListItemsMarkerReleasesItsImageItemAndItsNode) {
  // The marker's image item names the item's node; once the node goes it must not.
  const ArenaHandle item = Build({Display(KW_BLOCK)});
  // Words before the marker give the item a line container whose first child the marker can be put
  // in front of.
  Words(item);
  const ArenaHandle container = Parent(Holder(Words(item)));
  ASSERT_TRUE(Box_IsKind(&ctx_, container, BOX_LINE_CONTAINER));
  // As the marker builder does: a flow in the item's own flow, the marker in its first line.
  const ArenaHandle flow = Box_InsertFlow(&ctx_, As<BlockBox>(Principal(item))->flow, 0);
  const ArenaHandle marker = Box_InsertListMarker(&ctx_, container, First(container), flow, 1, 77);
  ASSERT_NE(marker, 0u);
  Fake().calls.clear();
  Fake().released.clear();
  Leave(item);
  EXPECT_EQ(Check(), "");
  // Both counts must be exactly one: the image item's node is set to 0 while the item still
  // exists, and the item's single reference is released. A second release would hit an item the
  // marker no longer holds.
  EXPECT_EQ(Fake().Count("Rgeo_SetImageItemNode 77 0"), 1);
  EXPECT_EQ(std::count(Fake().released.begin(), Fake().released.end(), 77u), 1);
}

TEST_F(box_teardown, RemovingAnInlineLeavesItsContainersOtherContent) {
  const ArenaHandle a = Words();
  const ArenaHandle span = Build({});
  Words(span);
  End(span);
  const ArenaHandle b = Words();
  const ArenaHandle container = Parent(Holder(a));
  ASSERT_EQ(Children(container), 5);  // text, start, text, end, text
  Fake().calls.clear();
  Leave(span);
  EXPECT_EQ(Check(), "");
  // The start mark, the inner text and the end mark go, so 5 children become 2, and the two outer
  // texts must be linked to each other.
  EXPECT_EQ(Children(container), 2);
  EXPECT_EQ(Next(Holder(a)), Holder(b));
  EXPECT_EQ(Fake().Count("Line_ResetContainer"), 2);  // the span's text and the span
}

TEST_F(box_teardown, FloatLeavesWithPlaceholderWrapperAndLayer) {
  const ArenaHandle a = Words();
  // Taken after the first words, so the line container they need is part of the picture the tree
  // has to return to.
  const std::string before = Layers();
  const ArenaHandle floated = Build({Display(KW_BLOCK), Float(KW_LEFT)});
  Words(floated);
  const int32_t records = ctx_.boxes.recordCount;
  // Shows that the dump sees the float at all; without this the equality after the removal would
  // prove nothing.
  ASSERT_NE(Layers(), before);
  Leave(floated);
  EXPECT_EQ(Check(), "");
  EXPECT_LT(ctx_.boxes.recordCount, records);
  // What the float added is gone: anchor, wrapper, band list, block, flow, float layer.
  EXPECT_EQ(Layers(), before);
  // The float's anchor sat in the same line container as the words, and now only their holder is
  // left.
  EXPECT_EQ(Children(Parent(Holder(a))), 1);
}

TEST_F(box_teardown, PositionedElementsLowerThePendingCountOnceEach) {
  Words();
  const ArenaHandle first = Build({Display(KW_BLOCK), Position(KW_ABSOLUTE)});
  const ArenaHandle fixed = Build({Display(KW_BLOCK), Position(KW_FIXED)});
  const int32_t pending = ctx_.pendingLayers;
  Leave(first);
  EXPECT_EQ(ctx_.pendingLayers, pending - 1);
  // A layer that was laid out already (no longer pending) lowers nothing.
  ArenaHandle layer = Parent(Parent(Principal(fixed)));
  ASSERT_TRUE(Box_IsKind(&ctx_, layer, BOX_LAYER_POSITIONED));
  As<PositionedLayerBox>(layer)->state.flags &= ~LAYER_STATE_PENDING;
  // The count is lowered by hand together with the flag, as the two must agree. If both layers
  // made it P, the first removal gives P - 1, this line P - 2, and removing the fixed element must
  // leave P - 2.
  ctx_.pendingLayers--;
  Leave(fixed);
  EXPECT_EQ(ctx_.pendingLayers, pending - 2);
  // The absolute element reports nothing to the frame; just the fixed one is added once and
  // removed once.
  EXPECT_EQ(Rec().fixedAdded, 1);
  EXPECT_EQ(Rec().fixedRemoved, 1);
  EXPECT_EQ(Check(), "");
}

TEST_F(box_teardown, CaseTransformedRunsGiveTheirPoolTextBack) {
  const ArenaHandle span = Build({});
  ArenaHandle flow = Principal(span);
  StyleGroup copy;
  // The group is copied, changed and interned rather than edited in place, since an interned group
  // can be shared and an edit would change the text of other flows too. The flow is then pointed
  // at the new group.
  Bfmt_CopyStyleGroup(&ctx_, As<FlowBox>(flow)->textGroup, &copy, STYLE_GROUP_TEXT);
  copy.data[SGRP_TEXT_TRANSFORM] = LAY_TRANSFORM_UPPERCASE;
  ArenaHandle slot = As<FlowBox>(flow)->textGroup;
  Bfmt_InternStyleGroup(&ctx_, &slot, &copy);
  As<FlowBox>(flow)->textGroup = slot;
  // Ranges the pool had before it turned to reuse are not given back; this one is.
  Buf_TextPoolEnableReuse(&ctx_.textPool);
  const ArenaHandle text = Words(span);
  ASSERT_TRUE(Box_IsKind(&ctx_, First(Holder(text)), BOX_TEXT_RUN_TRANSFORMED));
  const ArenaHandle run = First(Holder(text));
  // Read before the removal, because the run's record is gone afterwards and this offset is what
  // the free list must name.
  const int32_t start = As<TextRunBox>(run)->start;
  Leave(text);
  // The pool now reuses the range the run held.
  ASSERT_NE(ctx_.textPool.flags & TEXT_POOL_FREE_LIST, 0u);
  EXPECT_EQ(ctx_.textPool.freeListHead, start);
  EXPECT_EQ(Check(), "");
}

// Each lone cell gets its own anonymous structure, so the root block holds table, block, table.
// Removing the block must merge the two into one row, and later removals must keep that structure
// for as long as one cell still needs it.
TEST_F(box_teardown, LastContentOfAnAnonymousTableTakesTheTableAndJoinsItsNeighbours) {
  // A lone cell is wrapped in an anonymous table; a block between two of them keeps them apart.
  const ArenaHandle c1 = Build({Display(KW_TABLE_CELL)});
  const ArenaHandle block = Build({Display(KW_BLOCK)});
  const ArenaHandle c2 = Build({Display(KW_TABLE_CELL)});
  ASSERT_EQ(Children(rootBlock_), 3);
  const ArenaHandle table1 = First(rootBlock_);
  ASSERT_TRUE(Box_IsAnonymous(&ctx_, table1));
  Leave(block);
  EXPECT_EQ(Check(), "");
  // One anonymous table, one row group, one row, both cells.
  ASSERT_EQ(Children(rootBlock_), 1);
  const ArenaHandle table = Box_LastChildOf(&ctx_, First(rootBlock_));
  ASSERT_TRUE(Box_IsKind(&ctx_, table, BOX_TABLE));
  ASSERT_EQ(Children(table), 1);
  const ArenaHandle row = First(First(table));
  ASSERT_EQ(Children(row), 2);
  // From a cell element's principal box, three steps up lead to the row. Both cells reaching the
  // same row shows that they were moved, not just that the tables became neighbours.
  EXPECT_EQ(Parent(Parent(Parent(Principal(c1)))), row);
  EXPECT_EQ(Parent(Parent(Parent(Principal(c2)))), row);
  // The last cells go, and with them the whole anonymous structure.
  Leave(c1);
  // One cell is left, so the anonymous table must stay; only the last cell takes it along.
  EXPECT_EQ(Children(rootBlock_), 1);
  Leave(c2);
  EXPECT_EQ(Children(rootBlock_), 0);
  EXPECT_EQ(Check(), "");
}

TEST_F(box_teardown, FocusedDescendantRepaintsTheViewOnce) {
  const LayoutDriverCalls calls = RepaintCalls();
  Box_SetDriverCalls(&calls);
  const ArenaHandle outer = Build({Display(KW_BLOCK)});
  const ArenaHandle inner = Build({}, outer);
  const ArenaHandle text = Words(inner);
  ctx_.focusNode = inner;
  ctx_.hoverNode = text;
  ctx_.flags |= LAYOUT_FOCUS_RECORDED | LAYOUT_HOVER_RECORDED;
  // Called directly instead of through Leave, so that the state between losing the boxes and
  // losing the nodes can be checked. Focus and hover both lie inside the removed subtree, yet the
  // view is repainted once.
  Bfmt_RemoveElementBoxes(&ctx_, outer);
  EXPECT_EQ(Rec().repaints, 1);
  // Boxes gone, nodes kept: the references stay until the nodes are freed.
  EXPECT_EQ(Principal(inner), 0u);
  EXPECT_EQ(Holder(text), 0u);
  EXPECT_EQ(ctx_.focusNode, inner);
  Bfmt_FreeNode(&ctx_, outer);
  EXPECT_EQ(ctx_.focusNode, 0u);
  EXPECT_EQ(ctx_.hoverNode, 0u);
  // The recorded flags must go together with the handles, or they would claim a focus and a hover
  // that no longer name a node.
  EXPECT_EQ(ctx_.flags & (LAYOUT_FOCUS_RECORDED | LAYOUT_HOVER_RECORDED), 0u);
  EXPECT_EQ(Rec().loads.size(), 2u);  // the two element nodes
  EXPECT_EQ(Check(), "");
}

// The handles are planted by hand in three places: the root layer's state, the live state of the
// context and the background box. All of them name boxes inside the block, so its removal must
// clear each one.
TEST_F(box_teardown, LayerStatesNamingRemovedBoxesStartAgain) {
  Words();
  const ArenaHandle block = Build({Display(KW_BLOCK)});
  const ArenaHandle text = Words(block);
  PositionedLayerBox* root = As<PositionedLayerBox>(ctx_.rootLayer);
  root->state.main.node = Holder(text);
  root->state.lineResume = First(Holder(text));
  ctx_.live.lineResume = First(Holder(text));
  ctx_.backgroundBox = Principal(block);
  Leave(block);
  // The record is looked up again by handle, so the checks do not rest on a pointer taken before
  // the removal.
  root = As<PositionedLayerBox>(ctx_.rootLayer);
  EXPECT_EQ(root->state.main.node, 0u);
  EXPECT_EQ(root->state.lineResume, 0u);
  // Clearing the handles is not enough: a layer that lost its resume point must also be marked for
  // a full relayout.
  EXPECT_NE(root->state.flags & LAYER_STATE_FULL_RELAYOUT, 0);
  EXPECT_EQ(ctx_.live.lineResume, 0u);
  EXPECT_EQ(ctx_.backgroundBox, 0u);
  EXPECT_EQ(Check(), "");
}

TEST_F(box_teardown, EveryFormattingKindFreesWhatItsBuilderMade) {
  struct Case {
    const char* name;
    std::vector<Decl> style;
  };
  const Case cases[] = {
      {"inline", {}},
      {"relative inline", {Position(KW_RELATIVE)}},
      {"translucent inline", {Opacity(500)}},
      {"block", {Display(KW_BLOCK)}},
      {"relative block", {Display(KW_BLOCK), Position(KW_RELATIVE)}},
      {"list item", {Display(KW_LIST_ITEM)}},
      {"float", {Display(KW_BLOCK), Float(KW_RIGHT)}},
      {"absolute", {Display(KW_BLOCK), Position(KW_ABSOLUTE)}},
      {"fixed", {Display(KW_BLOCK), Position(KW_FIXED)}},
      {"inline-block", {Display(KW_INLINE_BLOCK)}},
      {"scroll", {Display(KW_BLOCK), Overflow()}},
      {"floated scroll", {Display(KW_BLOCK), Float(KW_LEFT), Overflow()}},
      {"positioned marquee", {Display(KW_BLOCK), Position(KW_ABSOLUTE), Overflow(), Marquee()}},
      {"marquee", {Display(KW_BLOCK), Overflow(), Marquee()}},
      {"inline-block scroll", {Display(KW_INLINE_BLOCK), Overflow()}},
      {"table", {Display(KW_TABLE)}},
      {"inline table", {Display(KW_INLINE_TABLE)}},
      {"floated table", {Display(KW_TABLE), Float(KW_LEFT)}},
      {"positioned table", {Display(KW_TABLE), Position(KW_ABSOLUTE)}},
      {"cell", {Display(KW_TABLE_CELL)}},
      {"row", {Display(KW_TABLE_ROW)}},
      {"caption", {Display(KW_TABLE_CAPTION)}},
      {"none", {Display(KW_NONE)}},
  };
  // Puts a line container in place before the first baseline is read, so a case is measured
  // against a tree that already has content beside it.
  Words();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Baselines are read anew for each case, so a leak is reported under the name of the kind that
    // caused it and does not spill into the next one.
    const int32_t records = ctx_.boxes.recordCount;
    const int32_t pending = ctx_.pendingLayers;
    const std::string layers = Layers();
    const ArenaHandle node = Build(c.style);
    // The same block and words go under every kind, so the removal has to deal with nested content
    // and not just with the boxes of the kind itself.
    const ArenaHandle inner = Build({Display(KW_BLOCK)}, node);
    Words(inner);
    Words(node);
    End(node);
    // Stops here if the build already broke the tree, as the checks after the removal would then
    // blame the wrong step.
    ASSERT_EQ(Check(), "");
    Leave(node);
    EXPECT_EQ(Check(), "");
    // Exact equality, so both a box left behind and a box freed too many would show.
    EXPECT_EQ(ctx_.boxes.recordCount, records);
    EXPECT_EQ(ctx_.pendingLayers, pending);
    EXPECT_EQ(Layers(), layers);
  }
}

// The box found is the one that stands for the node in its surroundings: the holder for text, the
// anchor for a float, the start mark for an inline, the cell box for a cell. A node for which no
// boxes were built gives 0.
TEST_F(box_teardown, FindLayoutBoxAndReopen) {
  const ArenaHandle text = Words();
  EXPECT_EQ(Bfmt_FindLayoutBox(&ctx_, text), Holder(text));
  const ArenaHandle block = Build({Display(KW_BLOCK)});
  EXPECT_EQ(Bfmt_FindLayoutBox(&ctx_, block), Principal(block));
  const ArenaHandle floated = Build({Display(KW_BLOCK), Float(KW_LEFT)});
  EXPECT_TRUE(Box_IsKind(&ctx_, Bfmt_FindLayoutBox(&ctx_, floated), BOX_FLOAT_ANCHOR));
  const ArenaHandle span = Build({});
  EXPECT_TRUE(Box_IsKind(&ctx_, Bfmt_FindLayoutBox(&ctx_, span), BOX_INLINE_START));
  const ArenaHandle cell = Build({Display(KW_TABLE_CELL)});
  EXPECT_TRUE(Box_IsKind(&ctx_, Bfmt_FindLayoutBox(&ctx_, cell), BOX_CELL));
  const ArenaHandle marquee = Build({Display(KW_BLOCK), Overflow(), Marquee()});
  EXPECT_EQ(Bfmt_FindLayoutBox(&ctx_, marquee), Box_GetPrincipalBox(&ctx_, marquee));
  EXPECT_EQ(Bfmt_FindLayoutBox(&ctx_, Node()), 0u);
  // Reopening: the inline loses its end mark, a block's last container takes content again.
  Words(span);
  End(span);
  const ArenaHandle container = Box_LastChildOf(&ctx_, rootBlock_);
  const int32_t boxes = Children(container);
  Bfmt_ReopenElement(&ctx_, span);
  // Exactly one box fewer: the end mark goes, while the start mark and the text stay.
  EXPECT_EQ(Children(container), boxes - 1) << Box_Dump(&ctx_, rootBlock_);
  Words(block);
  End(block);
  const ArenaHandle last = Box_LastChildOf(&ctx_, Principal(block));
  // Confirms that ending the block did close the container; otherwise the check after reopening
  // would hold without any work done.
  ASSERT_NE(As<LineContainerBox>(last)->flags & LINES_CLOSED, 0);
  Bfmt_ReopenElement(&ctx_, block);
  EXPECT_EQ(As<LineContainerBox>(last)->flags & LINES_CLOSED, 0);
  EXPECT_EQ(Check(), "");
}

TEST_F(box_teardown, ItemsAndKeyedEntriesGoThroughTheStore) {
  const ArenaHandle block = Build({Display(KW_BLOCK)});
  const ArenaHandle child = Build({}, block);
  As<ElementNodeBox>(block)->itemLink = 77;
  As<ElementNodeBox>(block)->reserved = 0x3F;
  Bfmt_ForgetSubtree(&ctx_, block);
  // Only the low four bits are cleared: 0x3F becomes 0x30, so the other bits of the field must
  // survive.
  EXPECT_EQ(As<ElementNodeBox>(block)->reserved, 0x30);
  // The order is part of the check: the child's entries are dropped before those of its parent.
  EXPECT_EQ(Rec().dropped, (std::vector<ArenaHandle>{child, block}));
  Leave(block);
  // Only the block was given a link, so 77 stands alone in both lists; Leave must mark and free it
  // once each, although it makes two separate item calls.
  EXPECT_EQ(Rec().marked, (std::vector<ArenaHandle>{77}));
  EXPECT_EQ(Rec().freed, (std::vector<ArenaHandle>{77}));
  // Every element node of the freed subtree is named to the frame once, the text node not.
  std::vector<ArenaHandle> forgotten = Rec().forgotten;
  // Both sides are sorted, so any order of the calls passes, but a node named twice or left out
  // does not.
  std::sort(forgotten.begin(), forgotten.end());
  std::vector<ArenaHandle> expected{child, block};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(forgotten, expected);
}

// ---- Random sequences ----

// A seeded random document: insertions of elements of every display kind and of text, element
// ends, removals and display changes. After each step every invariant of the tree holds.
class TeardownRandom {
 public:
  // std::mt19937 yields the same numbers for a seed with every standard library. The remainders
  // taken from it directly keep that, where the library's distributions could differ, so a failing
  // seed and step can be run again.
  TeardownRandom(box_teardown* test, uint32_t seed) : t_(test), random_(seed) {}
  // The allocation that fails in each building call (0: none), and the steps that failed.
  int32_t failAt = 0;
  int32_t failures = 0;

  std::vector<Decl> RandomStyle() {
    // The plain block is listed twice, which makes it twice as likely as any other style: 2 draws
    // in 20.
    static const std::vector<std::vector<Decl>> kStyles = {
        {},
        {Position(KW_RELATIVE)},
        {Opacity(400)},
        {Display(KW_BLOCK)},
        {Display(KW_BLOCK)},
        {Display(KW_BLOCK), Position(KW_RELATIVE)},
        {Display(KW_LIST_ITEM)},
        {Display(KW_BLOCK), Float(KW_LEFT)},
        {Display(KW_BLOCK), Float(KW_RIGHT)},
        {Display(KW_BLOCK), Position(KW_ABSOLUTE)},
        {Display(KW_BLOCK), Position(KW_FIXED)},
        {Display(KW_INLINE_BLOCK)},
        {Display(KW_BLOCK), Overflow()},
        {Display(KW_BLOCK), Overflow(), Marquee()},
        {Display(KW_TABLE)},
        {Display(KW_INLINE_TABLE)},
        {Display(KW_TABLE_CELL)},
        {Display(KW_TABLE_ROW)},
        {Display(KW_TABLE_CAPTION)},
        {Display(KW_NONE)},
    };
    return kStyles[random_() % kStyles.size()];
  }

  // Element nodes of the document (the root element first).
  std::vector<ArenaHandle> Elements() {
    std::vector<ArenaHandle> out;
    Collect(t_->ctx_.rootElement, &out, false);
    return out;
  }
  std::vector<ArenaHandle> Nodes() {
    std::vector<ArenaHandle> out;
    Collect(t_->ctx_.rootElement, &out, true);
    return out;
  }
  // Parents come before their children, so index 0 is the root element in both lists and a pick
  // from index 1 on can never remove it.
  void Collect(ArenaHandle node, std::vector<ArenaHandle>* out, bool text) {
    if (!node) return;
    if (text || Box_IsKind(&t_->ctx_, node, BOX_ELEMENT)) out->push_back(node);
    for (ArenaHandle child = t_->First(node); child; child = t_->Next(child)) Collect(child, out, text);
  }

  // Builds a node's boxes again after its display changed, then its children's.
  int32_t Rebuild(ArenaHandle node) {
    LayoutContext* c = &t_->ctx_;
    const BoxInsertHint hint = {0, 0, 0};
    const ArenaHandle parent = t_->Parent(node);
    if (Box_IsKind(c, node, BOX_TEXT_NODE)) {
      ArenaHandle text = node;
      Mem_SetDebugFailAt(failAt, 1);
      const int32_t ok = Lay_BuildTextNode(c, parent, &hint, t_->text_, 4, &text);
      Mem_SetDebugFailAt(0, 0);
      return ok;
    }
    // An element whose parent has no principal box gets none either. That counts as success, so it
    // does not raise the failure count.
    if (!Box_As<ElementNodeBox>(c, parent)->principalBox) return 1;
    // Armed again for each node on the way down, so failAt counts allocations within one building
    // call and not across the subtree.
    Mem_SetDebugFailAt(failAt, 1);
    const int32_t ok = Lay_BuildBoxesForDisplay(c, parent, &hint, 1, node, nullptr, 0);
    Mem_SetDebugFailAt(0, 0);
    if (!ok) return 0;
    for (ArenaHandle child = t_->First(node); child; child = t_->Next(child)) {
      if (!Rebuild(child)) return 0;
    }
    return 1;
  }

  // One step; under an injected failure an insertion may fail, and its node then leaves again.
  void Step() {
    LayoutContext* c = &t_->ctx_;
    const std::vector<ArenaHandle> elements = Elements();
    const int32_t op = static_cast<int32_t>(random_() % 10);
    // Half of the draws insert (0 to 4), three in ten remove (5 to 7) and two in ten change the
    // display (8 and 9). Below three elements every step inserts, which also keeps the remainders
    // by size minus one in the other branches from dividing by zero.
    if (op < 5 || elements.size() < 3) {
      const ArenaHandle parent = elements[random_() % elements.size()];
      // No insertion goes under a parent without boxes, and above 60 elements none is made at all,
      // which bounds the tree and the cost of checking it after each step.
      if (!Box_As<ElementNodeBox>(c, parent)->principalBox || elements.size() > 60) return;
      if (random_() % 3 == 0) {
        const BoxInsertHint hint = {0, 0, 0};
        ArenaHandle text = 0;
        // The node is added before the failure is armed, so when the build fails there is a node
        // for Leave to remove.
        if (!Box_AddTextNode(c, parent, 0, &text)) return;
        Mem_SetDebugFailAt(failAt, 1);
        const int32_t ok = Lay_BuildTextNode(c, parent, &hint, t_->text_, 1 + static_cast<int32_t>(random_() % 8), &text);
        Mem_SetDebugFailAt(0, 0);
        if (!ok) failures++, t_->Leave(text);
      } else {
        ArenaHandle node = 0;
        // TryBuild sets node before its boxes are built, so the handle is valid for Leave even
        // when it returns 0.
        if (!t_->TryBuild(RandomStyle(), parent, &node, failAt)) {
          failures++;
          t_->Leave(node);
        } else if (random_() % 2) {
          const BoxInsertHint hint = {0, 0, 0};
          Mem_SetDebugFailAt(failAt, 1);
          const int32_t ok = Lay_EndElement(c, &hint, node);
          Mem_SetDebugFailAt(0, 0);
          if (!ok) failures++, t_->Leave(node);
        }
      }
    } else if (op < 8) {
      const std::vector<ArenaHandle> nodes = Nodes();
      // With 5 nodes this is 1 plus 0 to 3, so an index from 1 to 4 and never the root.
      const ArenaHandle node = nodes[1 + random_() % (nodes.size() - 1)];
      if (random_() % 4 == 0) Bfmt_ReopenElement(c, t_->Parent(node));
      t_->Leave(node);
    } else {
      const ArenaHandle node = elements[1 + random_() % (elements.size() - 1)];
      Bfmt_ReopenElement(c, node);
      // The old boxes go before the new style is set, so teardown sees the node with the style
      // they were built from. The node and its children stay for Rebuild.
      Bfmt_RemoveElementBoxes(c, node);
      t_->SetStyle(node, [&](StyleBuilder* b) {
        // The call is evaluated once for the whole loop, so all declarations come from a single
        // style.
        for (const Decl& d : RandomStyle()) {
          if (d.code != CSS_NO_KEYWORD) {
            Sty_AddKeyword(b, d.property, 0, d.code);
          } else if (StyleEntry* e = Sty_PutEntry(b, d.property, d.valueType, 0, CSS_NO_KEYWORD)) {
            e->value[0] = static_cast<uint32_t>(d.value);
          }
        }
      });
      // A failed rebuild may leave only part of the subtree with boxes; the whole node leaves, as
      // after a failed insertion.
      if (!Rebuild(node)) failures++, t_->Leave(node);
    }
  }

 private:
  box_teardown* t_;
  std::mt19937 random_;
};

TEST_F(box_teardown, RandomInsertRemoveAndDisplayChangesKeepTheInvariants) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TeardownRandom random(this, seed);
    for (int32_t step = 0; step < 1000; ++step) {
      random.Step();
      const std::string fault = Check();
      ASSERT_EQ(fault, "") << "step " << step << "\n" << Box_DumpAll(&ctx_);
    }
    // Everything leaves: only the root's boxes stay.
    for (ArenaHandle child = First(ctx_.rootElement); child; child = First(ctx_.rootElement)) Leave(child);
    ASSERT_EQ(Check(), "");
    EXPECT_EQ(Children(rootBlock_), 0);
  }
}

TEST_F(box_teardown, FailedAllocationsLeaveATreeTeardownCanClean) {
  // The first allocations of every building call fail (and all after them); the element whose
  // boxes could not all be made leaves again.
  failing_ = true;
  int32_t failures = 0;
  for (uint32_t seed = 11; seed <= 14; ++seed) {
    TeardownRandom random(this, seed);
    for (int32_t step = 0; step < 500; ++step) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      // Cycles through 1, 2, 3, 1 and so on. It never becomes 0, which would switch the failure
      // off.
      random.failAt = 1 + step % 3;
      random.Step();
      const std::string fault = Check(false);
      ASSERT_EQ(fault, "") << Box_DumpAll(&ctx_);
    }
    failures += random.failures;
  }
  // Box records come from pages already held, so only some building calls allocate at all.
  EXPECT_GT(failures, 10);
}

}  // namespace
