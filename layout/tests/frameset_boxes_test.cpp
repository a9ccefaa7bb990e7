// Frameset and frame boxes, framesets laid out as tables (sizes, generated parts, cell borders) and
// embedded frames by display code, over the recording fake of the box services and a fake of the
// frame records. The row and column sizes follow the HTML 4.01 frames chapter ("100,*,2*" in 400
// pixels gives 100, 100 and 200).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "layout/box_build.h"
#include "layout/box_links.h"
#include "layout/frameset_boxes.h"
#include "layout/tests/box_fixture.h"
#include "style/html_doc_frames.h"
#include "style/style_getters.h"
#include "style/style_vocab.h"

namespace {

// Plays the tree of frame records: fields, parent and ordered children are kept by handle, and the
// hidden and setUps lists log what the box code asked for. std::map keeps its elements in place as
// others are added, so a record pointer handed out stays valid until the records are reset.
struct Records {
  std::map<ArenaHandle, FrameElementRecord> fields;
  std::map<ArenaHandle, ArenaHandle> parent;
  std::map<ArenaHandle, std::vector<ArenaHandle>> children;
  HdocFrameSettings settings{};
  std::vector<ArenaHandle> hidden;
  std::vector<std::string> setUps;
  int32_t layoutWidth = 400, layoutHeight = 300;
};
// The hooks are plain function pointers and cannot capture anything, so they reach the records
// through this one instance.
Records& R() {
  static Records records;
  return records;
}

// Finds h in its parent's list and steps from there; past either end, or for a handle not in the
// list, the answer is 0. The position is signed because stepping back from index 0 gives -1, which
// would wrap in size_t.
ArenaHandle Sibling(ArenaHandle h, int32_t step) {
  std::vector<ArenaHandle>& list = R().children[R().parent[h]];
  for (size_t i = 0; i < list.size(); i++) {
    if (list[i] != h) continue;
    const int64_t at = static_cast<int64_t>(i) + step;
    return at >= 0 && at < static_cast<int64_t>(list.size()) ? list[static_cast<size_t>(at)] : 0;
  }
  return 0;
}

HdocFrameRecordOps MakeRecordOps() {
  HdocFrameRecordOps ops{};
  ops.record = [](FrameRecord*, ArenaHandle h) -> FrameElementRecord* {
    // Tests for the key first: indexing alone would create an empty record, and an unknown handle
    // has to answer null.
    return R().fields.count(h) ? &R().fields[h] : nullptr;
  };
  ops.parentRecord = [](FrameRecord*, ArenaHandle h) { return R().parent[h]; };
  ops.firstChild = [](FrameRecord*, ArenaHandle p) -> ArenaHandle {
    // front() and back() are undefined on an empty list, so a record without children answers 0
    // before they are reached.
    return R().children[p].empty() ? 0 : R().children[p].front();
  };
  ops.lastChild = [](FrameRecord*, ArenaHandle p) -> ArenaHandle {
    return R().children[p].empty() ? 0 : R().children[p].back();
  };
  ops.nextSibling = [](FrameRecord*, ArenaHandle h) { return Sibling(h, 1); };
  ops.previousSibling = [](FrameRecord*, ArenaHandle h) { return Sibling(h, -1); };
  ops.settings = [](FrameRecord*, HdocFrameSettings* out) { *out = R().settings; };
  return ops;
}
const HdocFrameRecordOps kRecordOps = MakeRecordOps();

const LayFrameBoxOps kBoxOps = {
    .setUpFrame =
        [](FrameRecord*, ArenaHandle item, int32_t width, int32_t height) {
          // Logs item and size as one string, such as "31 120x-1", so a test compares a single
          // value, and answers 1 for success.
          R().setUps.push_back(std::to_string(item) + " " + std::to_string(width) + "x" + std::to_string(height));
          return 1;
        },
    .hideFrameView = [](FrameRecord*, ArenaHandle item) { R().hidden.push_back(item); },
};

const LayoutFrameOps kFrameOps = {
    .describe =
        [](FrameRecord*, LayoutFrameFacts* out) {
          // Gives the viewport the frameset sizes are computed from, 400 by 300 unless a test
          // changes it. The other facts are left as the caller set them.
          out->sizing.layoutWidth = R().layoutWidth;
          out->sizing.layoutHeight = R().layoutHeight;
        },
    .ensureBlink = nullptr,
    .scaleByZoom = nullptr,
    .marqueeRecord = nullptr,
    .marqueeItem = nullptr,
    .addFixedLayer = nullptr,
};

enum : int32_t { KW_BLOCK = 17, KW_INLINE_BLOCK = 64, KW_NONE = 98, KW_RIGHT = 120, KW_ABSOLUTE = 9, KW_TABLE = 141 };

// Installs the record, box and frame hooks around the box tree fixture and offers helpers to write
// frameset records and to read back boxes and cell styles.
class frameset_boxes : public BoxTreeTest {
 protected:
  void SetUp() override {
    // Cleared first, so no record or log entry of the previous test is visible. The hooks go in
    // before the base fixture builds anything.
    R() = Records();
    Box_SetFrameOps(&kFrameOps);
    Box_SetFrameBoxOps(&kBoxOps);
    Hdoc_SetFrameRecordOps(&kRecordOps);
    // The box pages and records move at every allocation.
    Mem_SetDebugMoveAll(1);
    BoxTreeTest::SetUp();
    ctx_.frame = reinterpret_cast<FrameRecord*>(&token_);
  }
  void TearDown() override {
    // The frameset values own atoms and a track block, so they are released while the heap and the
    // base fixture are still up. The hooks are removed last, after the base teardown.
    for (auto& [h, r] : R().fields) Attr_FreeValue(&r.frameset, 0);
    ctx_.frame = nullptr;
    BoxTreeTest::TearDown();
    Mem_SetDebugMoveAll(0);
    Hdoc_SetFrameRecordOps(nullptr);
    Box_SetFrameBoxOps(nullptr);
    Box_SetFrameOps(nullptr);
  }
  // A frameset record with its rows, cols, border width and boundary entries (columns, then rows).
  ArenaHandle Frameset(ArenaHandle h, const char* rows, const char* cols, int32_t border,
                       const std::vector<FrameBoundary>& boundaries = {}) {
    FrameElementRecord& r = R().fields[h];
    r.flags = FRAME_REC_FRAMESET | FRAME_REC_LOAD_PASSED;
    r.frameset.rows = Atom_InternCStr(rows);
    r.frameset.cols = Atom_InternCStr(cols);
    // With null outputs the parser is used just for its count: "100,*,2*" gives 3.
    r.frameset.rowCount = Attr_ParseMultiLength(rows, static_cast<int32_t>(std::strlen(rows)), nullptr, nullptr);
    r.frameset.columns = Attr_ParseMultiLength(cols, static_cast<int32_t>(std::strlen(cols)), nullptr, nullptr);
    r.frameset.borderWidth = border;
    const int32_t n = r.frameset.rowCount + r.frameset.columns;
    r.frameset.tracks = Mem_NewHandleZeroed(n * static_cast<int32_t>(sizeof(FrameBoundary)));
    FrameBoundary* b = static_cast<FrameBoundary*>(Mem_Lock(r.frameset.tracks));
    // The tracks hold the columns first, then the rows, so row i lies at columns + i. Entries the
    // test did not list get a grey that is drawn, so a test names boundaries only when their
    // colours matter. The pointer is good only between lock and unlock.
    for (int32_t i = 0; i < n; i++) b[i] = i < static_cast<int32_t>(boundaries.size()) ? boundaries[i] : FrameBoundary{0xFF808080u, 0, 1};
    Mem_Unlock(r.frameset.tracks);
    return h;
  }
  // Children are kept in the order of the calls, which is the order frames are dealt to cells.
  void Child(ArenaHandle parent, ArenaHandle h) {
    R().children[parent].push_back(h);
    R().parent[h] = parent;
    // Indexing creates the empty record, so looking the child up does not answer null.
    R().fields[h];
  }
  void SetComputed(ArenaHandle node, std::vector<std::pair<int32_t, int32_t>> keywords) {
    SetStyle(node, [keywords](StyleBuilder* b) {
      for (auto [property, code] : keywords) Sty_AddKeyword(b, property, 0, code);
    });
  }
  // The border width, colour of a side of a cell style (0 top, 1 right, 2 bottom, 3 left).
  void Side(ArenaHandle style, int32_t side, int32_t* width, uint32_t* colour) {
    // Reads through the style reader and tells a missing entry from a zero one: a missing width
    // gives -1 and a missing colour 0xDEAD, so an expected 0 means the entry was written. Adding
    // side to the top property relies on the four sides having consecutive codes.
    StyleReader reader;
    Sty_BeginRead(&reader, &style, ctx_.styles);
    const StyleEntry* w = Sty_FindEntry(&reader, STYLE_PROP_BORDER_TOP_WIDTH + side);
    const StyleEntry* c = Sty_FindEntry(&reader, STYLE_PROP_BORDER_TOP_COLOR + side);
    *width = w ? static_cast<int32_t>(w->value[0]) : -1;
    *colour = c ? c->value[0] : 0xDEADu;
    Sty_EndRead(&reader);
  }
  void Styles() {
    // Creates a store only when the context has none, and marks it as the fixture's own.
    if (!ctx_.styles) {
      ASSERT_EQ(Sty_InitStore(&styles_, nullptr, &STYLE_BUILTIN_DEFAULTS), 1);
      ctx_.styles = &styles_;
      ownStyles_ = true;
    }
  }
  int32_t Kind(ArenaHandle node) { return Box_GetFormatKind(&ctx_, node); }
  ArenaHandle Principal(ArenaHandle node) { return As<ElementNodeBox>(node)->principalBox; }
  int32_t token_ = 0;
};

TEST_F(frameset_boxes, FramesetsAndFramesGetBoxesThatStandForThem) {
  ArenaHandle top = 0, nested = 0, frame = 0, inner = 0, stray = 0, under = 0;
  // No root element is added beforehand: the call makes it, as the checks on ctx_.rootElement
  // below show.
  ASSERT_EQ(Box_BuildRootFrameset(&ctx_, 11, &top), 1);
  EXPECT_EQ(Kind(top), FMT_FRAMESET);
  const ArenaHandle set = Principal(top);
  ASSERT_TRUE(Box_IsKind(&ctx_, set, BOX_FRAMESET));
  EXPECT_EQ(As<FrameItemBox>(set)->item, 11u);
  EXPECT_EQ(Parent(set), Principal(ctx_.rootElement));
  EXPECT_EQ(Box_LastChildOf(&ctx_, ctx_.rootElement), top);
  const BoxInsertHint hint = {0, 0, 0};
  ASSERT_EQ(Box_BuildNestedFrameset(&ctx_, top, &hint, 12, &nested), 1);
  ASSERT_EQ(Box_BuildFrame(&ctx_, top, &hint, 13, &frame), 1);
  ASSERT_EQ(Box_BuildFrame(&ctx_, nested, &hint, 14, &inner), 1);
  EXPECT_EQ(Kind(nested), FMT_FRAMESET);
  EXPECT_EQ(Kind(frame), FMT_FRAME);
  // The boxes nest as the framesets do: the nested set and the frame lie directly in the top set's
  // box, and the inner frame in the nested one's.
  EXPECT_EQ(Parent(Principal(nested)), set);
  EXPECT_EQ(Parent(Principal(frame)), set);
  EXPECT_EQ(Parent(Principal(inner)), Principal(nested));
  EXPECT_EQ(As<FrameItemBox>(Principal(inner))->item, 14u);
  // Under a parent that is not a frameset shown as frames: a node without boxes.
  const ArenaHandle plain = Node(ctx_.rootElement);
  // The build answers 1 although nothing is shown, so success alone does not mean the node has a
  // box.
  ASSERT_EQ(Box_BuildFrame(&ctx_, plain, &hint, 15, &stray), 1);
  ASSERT_EQ(Box_BuildNestedFrameset(&ctx_, plain, &hint, 16, &under), 1);
  EXPECT_NE(stray, 0u);
  EXPECT_EQ(Principal(stray), 0u);
  EXPECT_EQ(Principal(under), 0u);
}

TEST_F(frameset_boxes, LayoutSizesFollowTheLengthLists) {
  Frameset(1, "*", "100,*,2*", 0);
  FramesetSpec* layout = Box_GetFramesetLayout(&ctx_, 1, 0);
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(layout->columns, 3);
  // Of 400 pixels the fixed column takes 100; the remaining 300 are shared 1 to 2, giving 100 and
  // 200. The rows follow the columns in slots, so the single row is slot 3.
  EXPECT_EQ(layout->slots[0].displaySize, 100);
  EXPECT_EQ(layout->slots[1].displaySize, 100);
  EXPECT_EQ(layout->slots[2].displaySize, 200);
  EXPECT_EQ(layout->slots[3].displaySize, 300);  // one row: the whole height
  // The layout is a heap block that the caller has to free.
  Mem_Free(layout);
  Frameset(2, "25%,75%", "*", 0);
  layout = Box_GetFramesetLayout(&ctx_, 2, 0);
  ASSERT_NE(layout, nullptr);
  // 25% and 75% of the height 300. With one column in slot 0, the rows are slots 1 and 2.
  EXPECT_EQ(layout->slots[1].displaySize, 75);
  EXPECT_EQ(layout->slots[2].displaySize, 225);
  Mem_Free(layout);
}

TEST_F(frameset_boxes, CellBordersSplitTheWidthBetweenNeighbours) {
  Styles();
  // Column 1's entry does not draw its border: it gives no colour.
  Frameset(1, "*,*,*", "*,*,*", 5,
           {{0xFF000001u, 0, 1}, {0xFF000002u, 0, 0}, {0xFF000003u, 0, 1},
            {0xFF000010u, 0, 1}, {0xFF000020u, 0, 1}, {0xFF000030u, 0, 1}});
  // A width of 5 is shared across a boundary as 5 / 2 = 2 for the cell after it (its top and left)
  // and the other 3 for the cell before it (its right and bottom). Outer edges get 0.
  FramesetSpec* layout = Box_GetFramesetLayout(&ctx_, 1, 0);
  ASSERT_NE(layout, nullptr);
  struct Case {
    int32_t row, column, mode;
    int32_t widths[4];     // top, right, bottom, left
    uint32_t colours[4];
  };
  // Cell 1,1 takes its top from row 0's entry, bottom from row 1's and left from column 0's;
  // column 1 is not drawn, so its right keeps the width 3 but colour 0. In mode 2 the cells form
  // one chain: 0,0 has the column colour below it, and 0,2, the last in its row, has the row
  // colour. The first cell has no top and the last no bottom.
  const Case cases[] = {
      {1, 1, 0, {2, 3, 3, 2}, {0xFF000010u, 0, 0xFF000020u, 0xFF000001u}},  // right: column 1 draws none
      {0, 0, 0, {0, 3, 3, 0}, {0, 0xFF000001u, 0xFF000010u, 0}},
      {2, 2, 0, {2, 0, 0, 2}, {0xFF000020u, 0, 0, 0}},
      // Border mode 2: between cells in row-major order only.
      {0, 0, 2, {0, 0, 3, 0}, {0, 0, 0xFF000001u, 0}},
      {1, 0, 2, {2, 0, 3, 0}, {0xFF000010u, 0, 0xFF000001u, 0}},
      {0, 2, 2, {2, 0, 3, 0}, {0, 0, 0xFF000010u, 0}},
      {2, 2, 2, {2, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column) + " mode " + std::to_string(c.mode));
    // Set before the style is made, since the mode is read through the settings hook.
    R().settings.borderMode = c.mode;
    ArenaHandle style = 0;
    ASSERT_EQ(Box_MakeFramesetCellStyle(&ctx_, layout, c.row, c.column, &style), 1);
    for (int32_t side = 0; side < 4; side++) {
      int32_t width = 0;
      uint32_t colour = 0;
      Side(style, side, &width, &colour);
      EXPECT_EQ(width, c.widths[side]) << side;
      EXPECT_EQ(colour, c.colours[side]) << side;
    }
    Sty_ReleaseRecord(&style, ctx_.styles);
  }
  Mem_Free(layout);
  // Without a border width the cells get no border entries.
  Frameset(2, "*", "*", 0);
  layout = Box_GetFramesetLayout(&ctx_, 2, 0);
  ArenaHandle style = 0;
  ASSERT_EQ(Box_MakeFramesetCellStyle(&ctx_, layout, 0, 0, &style), 1);
  int32_t width = 0;
  uint32_t colour = 0;
  Side(style, 0, &width, &colour);
  // -1 is the helper's mark for no entry at all, which differs from a border of width 0.
  EXPECT_EQ(width, -1);
  Sty_ReleaseRecord(&style, ctx_.styles);
  Mem_Free(layout);
}

TEST_F(frameset_boxes, ATableFramesetGeneratesColumnsRowsAndCells) {
  Styles();
  Frameset(1, "*,*", "*,*,*", 2);
  // Seven frames for 2 x 3 = 6 cells, so one is left over.
  for (ArenaHandle h = 2; h <= 8; h++) Child(1, h);
  ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  const ArenaHandle frameset = Node(ctx_.rootElement);
  SetComputed(frameset, {{STYLE_PROP_DISPLAY, KW_TABLE}});
  const BoxInsertHint hint = {0, 0, 0};
  ASSERT_EQ(Lay_BuildBoxesForDisplay(&ctx_, ctx_.rootElement, &hint, 1, frameset, nullptr, 0), 1);
  // The table's own boxes have to exist before its columns, rows and cells are generated into it.
  ASSERT_EQ(Box_BuildFramesetTableParts(&ctx_, frameset, &hint, 1, 0), 1);
  std::vector<int32_t> kinds;
  for (ArenaHandle n = First(frameset); n; n = Next(n)) kinds.push_back(Kind(n));
  EXPECT_EQ(kinds, (std::vector<int32_t>{FMT_COLUMN, FMT_COLUMN, FMT_COLUMN, FMT_ROW, FMT_ROW}));
  int32_t cells = 0;
  for (ArenaHandle n = First(frameset); n; n = Next(n)) {
    for (ArenaHandle c = First(n); c; c = Next(c)) cells += Kind(c) == FMT_CELL;
  }
  EXPECT_EQ(cells, 6);
  // The fourth frame (three before it) lies in row 1, column 0; the seventh has no cell.
  ArenaHandle secondRow = First(frameset);
  // Skips the three columns and the first row.
  for (int32_t i = 0; i < 4; i++) secondRow = Next(secondRow);
  const HdocFrameLayoutOps layoutOps = {
      .buildRootFrameset = nullptr, .buildNestedFrameset = nullptr, .buildFrame = nullptr,
      .buildFramesetAsTable = nullptr, .buildFramesetTableParts = nullptr, .buildTableFrame = nullptr,
      .buildEmbeddedFrame = nullptr, .ensureItem = nullptr, .setItemFlags = nullptr, .ensureImageRecord = nullptr,
      .topFramesetRecord = nullptr,
      .firstChildNode = [](LayoutContext* c, ArenaHandle n) { return Box_FirstChildOf(c, n); },
      .nextChildNode = [](LayoutContext* c, ArenaHandle n) { return Box_NextOf(c, n); },
      .formatKind = [](LayoutContext* c, ArenaHandle n) { return Box_GetFormatKind(c, n); },
  };
  // The table of hooks is a local of this test, so it has to be taken out again before the test
  // returns; otherwise the global pointer would dangle.
  Hdoc_SetFrameLayoutOps(&layoutOps);
  // Frame 5 has three before it: 3 / 3 = row 1 and 3 % 3 = column 0. Frame 4 has two before it, so
  // row 0, column 2. Frame 8 has six before it, past the last cell, and gives 0.
  EXPECT_EQ(Elem_FindFramesetCell(&ctx_, ctx_.frame, frameset, 5), First(secondRow));
  EXPECT_EQ(Elem_FindFramesetCell(&ctx_, ctx_.frame, frameset, 4), Next(Next(First(Next(Next(Next(First(frameset))))))));
  EXPECT_EQ(Elem_FindFramesetCell(&ctx_, ctx_.frame, frameset, 8), 0u);
  Hdoc_SetFrameLayoutOps(nullptr);
  // The cells carry the frameset flag; removing the parts leaves the frameset node alone.
  const ArenaHandle cellBox = Parent(Parent(Principal(First(secondRow))));
  ASSERT_TRUE(Box_IsKind(&ctx_, cellBox, BOX_CELL));
  EXPECT_EQ(As<CellBox>(cellBox)->flags & CELL_FRAMESET, CELL_FRAMESET);
}

// A table frameset built with each allocation failing in turn: the builder answers 0 and the
// parts made so far stay a consistent tree, or it answers 1 with every part.
TEST_F(frameset_boxes, ATableFramesetFailingAtEachAllocationLeavesAConsistentTree) {
  Styles();
  Frameset(1, "*,*", "*,*,*", 2);
  for (ArenaHandle h = 2; h <= 7; h++) Child(1, h);
  ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  const BoxInsertHint hint = {0, 0, 0};
  int32_t n = 1, failures = 0;
  for (; n < 400; ++n) {
    // The node and its style are made before the failure is armed, so only allocations of the
    // build itself are made to fail. Each round uses a new frameset, and what a failed round built
    // stays under the root for the tree check of the later ones.
    const ArenaHandle frameset = Node(ctx_.rootElement);
    SetComputed(frameset, {{STYLE_PROP_DISPLAY, KW_TABLE}});
    Mem_SetDebugFailAt(n, 0);
    // The parts are tried only if the table itself was built, and a failure in either makes the
    // round a failed one.
    const int32_t built = Lay_BuildBoxesForDisplay(&ctx_, ctx_.rootElement, &hint, 1, frameset, nullptr, 0) == 1 &&
                          Box_BuildFramesetTableParts(&ctx_, frameset, &hint, 1, 0) == 1;
    // The count is read before the failure is disarmed, and disarming comes before the tree check,
    // so the check and the next round's setup run with a working heap.
    const int32_t calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    ASSERT_EQ(Box_CheckTree(&ctx_), "") << n;
    if (!built) {
      ++failures;
      continue;
    }
    int32_t parts = 0, cells = 0;
    for (ArenaHandle part = First(frameset); part; part = Next(part), ++parts)
      for (ArenaHandle c = First(part); c; c = Next(c)) cells += Kind(c) == FMT_CELL;
    EXPECT_EQ(parts, 5) << n;
    EXPECT_EQ(cells, 6) << n;
    // A build can also succeed when its allocation n did fail, if the code copes with that. The
    // loop therefore goes on until a build succeeds with fewer than n allocations.
    if (calls < n) break;  // fewer allocations than n: every one was tried
  }
  // Holds only if the loop ended through the break; at 400 the range was too short to try every
  // allocation. The failure count guards against a hook that does not fail anything.
  EXPECT_LT(n, 400);
  EXPECT_GE(failures, 3);
}

// A suite of its own for embedded frames, with the same hooks and helpers.
class embedded_frame : public frameset_boxes {};

TEST_F(embedded_frame, TheDisplayCodePlacesTheFrame) {
  Styles();
  ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> style;
    int32_t kind;
  };
  // A replaced inline-block is made inline: it gets the inline frame's boxes.
  const Case cases[] = {
      {{}, FMT_EMBEDDED_INLINE},
      {{{STYLE_PROP_DISPLAY, KW_INLINE_BLOCK}}, FMT_EMBEDDED_INLINE},
      {{{STYLE_PROP_FLOAT, KW_RIGHT}}, FMT_EMBEDDED_FLOAT},
      {{{STYLE_PROP_DISPLAY, KW_BLOCK}}, FMT_EMBEDDED_BLOCK},
      {{{STYLE_PROP_POSITION, KW_ABSOLUTE}}, FMT_EMBEDDED_POSITIONED},
      {{{STYLE_PROP_DISPLAY, KW_NONE}}, 0},
  };
  ArenaHandle item = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ArenaHandle node = 0;
    ASSERT_EQ(Box_AddElementNode(&ctx_, ctx_.rootElement, 0, 0, 0, 1, &node), 1);
    SetComputed(node, c.style);
    const BoxInsertHint hint = {0, 0, 0};
    // The item goes up before each build, so the cases use 21 to 26 and a check cannot pass on a
    // leftover from the case before.
    ASSERT_EQ(Box_BuildEmbeddedFrameBoxes(&ctx_, ctx_.rootElement, &hint, node, ++item), 1);
    EXPECT_EQ(Kind(node), c.kind);
    if (!c.kind) {
      // The list holds this item alone, which also shows that none of the displayed cases before
      // it hid their view.
      EXPECT_EQ(R().hidden, std::vector<ArenaHandle>{item});
      continue;
    }
    // Whatever the placement, the principal box is a flow that holds the embedded frame inside a
    // line container.
    const ArenaHandle flow = Principal(node);
    ASSERT_TRUE(Box_IsKind(&ctx_, flow, BOX_FLOW));
    const ArenaHandle frame = As<FlowBox>(flow)->inlineBox;
    ASSERT_TRUE(Box_IsKind(&ctx_, frame, BOX_EMBEDDED_FRAME));
    EXPECT_EQ(As<ReplacedBox>(frame)->item, item);
    EXPECT_TRUE(Box_IsKind(&ctx_, Parent(frame), BOX_LINE_CONTAINER));
  }
}

TEST_F(embedded_frame, AnElementWithoutBoxesHidesItsView) {
  Styles();
  ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  const ArenaHandle hidden = Node(ctx_.rootElement);  // a node without a principal box
  ArenaHandle style = 0;
  StyleBuilder b;
  ASSERT_EQ(Sty_BeginBuild(&b, ctx_.styles, &style, nullptr, 0), 1);
  // Width is the one size declared. The set-up therefore gets 120 and, with no height in the
  // style, -1.
  Sty_AddValueWord(&b, STYLE_PROP_WIDTH, STYLE_UNIT_PX, CSS_NO_KEYWORD, 120);
  ASSERT_EQ(Sty_EndBuild(&b), 1);
  ArenaHandle node = 0;
  const BoxInsertHint hint = {0, 0, 0};
  // The parent has no box to build into, yet the call succeeds: the element node is made and the
  // frame set up, and its view is hidden.
  ASSERT_EQ(Box_BuildEmbeddedFrameElement(&ctx_, hidden, &hint, style, 31, &node), 1);
  EXPECT_NE(node, 0u);
  EXPECT_EQ(R().hidden, std::vector<ArenaHandle>{31});
  EXPECT_EQ(R().setUps, std::vector<std::string>{"31 120x-1"});
  // The test still holds its own reference to the style after the element was built, and gives it
  // back here.
  Sty_ReleaseRecord(&style, ctx_.styles);
}

}  // namespace
