// Box building by display code: the builder each code picks, the boxes and links each builder
// makes, the layer parameters, and what is skipped with success.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/box_build.h"
#include "layout/layout_driver.h"
#include "layout/tests/box_fixture.h"
#include "style/style_vocab.h"

namespace {

// What the frame was asked for.
struct FrameCalls {
  int32_t fixedLayers = 0;
  int32_t blinks = 0;
  std::vector<ArenaHandle> marqueeNodes;
  // Holds the document node handed over with each marquee item, to show that the builder's
  // argument arrives there unchanged.
  std::vector<intptr_t> itemDocumentNodes;
  // The record number the fake returns for a marquee; the marquee test expects to find this 7 in
  // the marquee box.
  uint32_t nextRecord = 7;
  // When set, marqueeRecord still notes the node but returns 0, which the builder has to treat as
  // a failure.
  int32_t failMarquee = 0;
};
// The callbacks below capture nothing, so they reach their log through this function. The static
// object outlives a single test, and SetUp has to reset it.
FrameCalls& Calls() {
  static FrameCalls calls;
  return calls;
}

// The entries that are set log their call and report success, except marqueeRecord under
// failMarquee; addFixedLayer has no result to report. ensureBlink uses the comma operator to count
// first and then return 1.
const LayoutFrameOps kFrameOps = {
    .describe = nullptr,
    .ensureBlink = [](FrameRecord*, ArenaHandle) -> int32_t { return ++Calls().blinks, 1; },
    .scaleByZoom = nullptr,
    .marqueeRecord = [](FrameRecord*, ArenaHandle node) -> uint32_t {
      Calls().marqueeNodes.push_back(node);
      return Calls().failMarquee ? 0 : Calls().nextRecord;
    },
    .marqueeItem = [](FrameRecord*, ArenaHandle, intptr_t documentNode, uint32_t) -> int32_t {
      Calls().itemDocumentNodes.push_back(documentNode);
      return 1;
    },
    .addFixedLayer = [](FrameRecord*) { Calls().fixedLayers++; },
};

// Style declarations as keyword and value entries.
struct Decl {
  // Selects the style property the entry sets. Declarations are applied in list order.
  int32_t property;
  int32_t code;          // keyword code, or CSS_NO_KEYWORD for a value
  int32_t value = 0;
  int32_t valueType = STYLE_VT_INT;
};
// The returned function holds its own copy of the declarations, so it stays valid after the
// argument is gone.
std::function<void(StyleBuilder*)> Style(std::vector<Decl> decls) {
  return [decls](StyleBuilder* b) {
    for (const Decl& d : decls) {
      // The code decides the form of the entry: a real keyword is stored as such, while
      // CSS_NO_KEYWORD stores the number in the entry's first value word with the given type. If
      // no entry can be made, the declaration is skipped.
      if (d.code != CSS_NO_KEYWORD) {
        Sty_AddKeyword(b, d.property, 0, d.code);
      } else if (StyleEntry* e = Sty_PutEntry(b, d.property, d.valueType, 0, CSS_NO_KEYWORD)) {
        // Negative numbers keep their bit pattern: a z-index of -2 is stored as 4294967294 and
        // reads back as -2 when taken as signed.
        e->value[0] = static_cast<uint32_t>(d.value);
      }
    }
  };
}

// These codes are written out by hand, so they have to agree with the keyword numbers the style
// code uses; a mismatch would make a test build a different display type than its name says.
enum : int32_t {
  KW_ABSOLUTE = 9, KW_BLOCK = 17, KW_FIXED = 51, KW_INLINE_BLOCK = 64, KW_INLINE_TABLE = 65, KW_LEFT = 75,
  KW_LIST_ITEM = 77, KW_NONE = 98, KW_RELATIVE = 114, KW_RIGHT = 120, KW_SCROLL = 126, KW_TABLE = 141,
  KW_TABLE_CAPTION = 142, KW_TABLE_CELL = 143, KW_TABLE_COLUMN = 144, KW_TABLE_FOOTER_GROUP = 146,
  KW_TABLE_HEADER_GROUP = 147, KW_TABLE_ROW = 148, KW_TABLE_ROW_GROUP = 149, KW_BLINK = 8,
};
Decl Display(int32_t code) { return {STYLE_PROP_DISPLAY, code}; }
Decl Position(int32_t code) { return {STYLE_PROP_POSITION, code}; }
Decl Float(int32_t code) { return {STYLE_PROP_FLOAT, code}; }
Decl Overflow() { return {STYLE_PROP_OVERFLOW_X, KW_SCROLL}; }
// The tests combine this with Overflow(), since the marquee is a variant of a scrolling box.
Decl Marquee() { return {STYLE_PROP_OVERFLOW_STYLE, CSS_KW_MARQUEE_BLOCK}; }
// Opacity is given in thousandths, so 500 means half transparent and 1000 opaque.
Decl Opacity(int32_t milli) { return {STYLE_PROP_OPACITY, CSS_NO_KEYWORD, milli, STYLE_VT_MILLI}; }
Decl ZIndex(int32_t z) { return {STYLE_PROP_Z_INDEX, CSS_NO_KEYWORD, z}; }

// Each test starts with a root element that already has its boxes, and with the logging frame
// callbacks installed. Build adds one styled element at a time, and the small accessors read back
// the resulting format kind and principal box.
class box_build : public BoxTreeTest {
 protected:
  void SetUp() override {
    // The log is cleared and the callbacks installed before the base set-up and the root element,
    // so nothing from an earlier test is counted.
    Calls() = FrameCalls();
    Box_SetFrameOps(&kFrameOps);
    BoxTreeTest::SetUp();
    // The frame is an opaque, non-null token: it points at a plain integer. The callbacks here
    // ignore it, and code that read it as a real FrameRecord would read past that integer.
    ctx_.frame = reinterpret_cast<FrameRecord*>(&frameToken_);
    ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
    rootBlock_ = As<ElementNodeBox>(ctx_.rootElement)->principalBox;
  }
  void TearDown() override {
    // The frame is taken away before the base class tears down the tree, and the callback table is
    // removed last.
    ctx_.frame = nullptr;
    BoxTreeTest::TearDown();
    Box_SetFrameOps(nullptr);
  }
  // A child of the parent node (the root element's for 0) with the style, and its boxes.
  ArenaHandle Build(std::vector<Decl> decls, ArenaHandle parent = 0, const ElementExtras* extras = nullptr,
                    intptr_t documentNode = 1, int32_t noOverflow = 0, int32_t expect = 1) {
    if (!parent) parent = ctx_.rootElement;
    const ArenaHandle node = Node(parent);
    SetStyle(node, Style(decls));
    // All zero names no sibling to insert before.
    const BoxInsertHint hint = {0, 0, 0};
    // An EXPECT is needed here, because the ASSERT macros do not compile in a function that
    // returns a value.
    EXPECT_EQ(Lay_BuildBoxesForDisplay(&ctx_, parent, &hint, documentNode, node, extras, noOverflow), expect);
    return node;
  }
  int32_t Kind(ArenaHandle node) { return Box_GetFormatKind(&ctx_, node); }
  ArenaHandle Principal(ArenaHandle node) { return As<ElementNodeBox>(node)->principalBox; }
  // The table box of a table element.
  ArenaHandle TableOf(ArenaHandle node) { return Tree_LastChild(&ctx_.boxes, Principal(node)); }

  ArenaHandle rootBlock_ = 0;
  // Gives ctx_.frame a distinct address that lives as long as the fixture.
  int32_t frameToken_ = 0;
};

TEST_F(box_build, EachDisplayCodeGetsItsFormattingKind) {
  struct Case {
    const char* name;
    std::vector<Decl> style;
    int32_t kind;
    int32_t blockCode;  // of the principal box when it is a block, else -1
  };
  // The offsets added to a format kind differ by family. For scrolling boxes and marquees + 1 is a
  // float, + 2 positioned and + 3 inline-block; for tables + 1 is inline, + 2 a float and + 3
  // positioned.
  const Case cases[] = {
      {"inline", {}, FMT_INLINE, -1},
      {"block", {Display(KW_BLOCK)}, FMT_BLOCK, 64},
      {"relative block", {Display(KW_BLOCK), Position(KW_RELATIVE)}, FMT_BLOCK, 64},
      {"float left", {Display(KW_BLOCK), Float(KW_LEFT)}, FMT_BLOCK_FLOAT, 65},
      {"float right", {Display(KW_BLOCK), Float(KW_RIGHT)}, FMT_BLOCK_FLOAT, 66},
      {"absolute", {Display(KW_BLOCK), Position(KW_ABSOLUTE)}, FMT_BLOCK_POSITIONED, 72},
      {"inline-block", {Display(KW_INLINE_BLOCK)}, FMT_INLINE_BLOCK, 128},
      {"scrolling block", {Display(KW_BLOCK), Overflow()}, FMT_SCROLL, 1088},
      {"scrolling float", {Display(KW_BLOCK), Float(KW_RIGHT), Overflow()}, FMT_SCROLL + 1, 1088},
      {"marquee", {Display(KW_BLOCK), Overflow(), Marquee()}, FMT_MARQUEE, 1024},
      {"positioned marquee", {Display(KW_BLOCK), Position(KW_ABSOLUTE), Overflow(), Marquee()}, FMT_MARQUEE + 2, 1024},
      {"inline-block scroll", {Display(KW_INLINE_BLOCK), Overflow()}, FMT_SCROLL + 3, 1088},
      {"table", {Display(KW_TABLE)}, FMT_TABLE, 384},
      {"inline table", {Display(KW_INLINE_TABLE)}, FMT_TABLE + 1, 384},
      {"floated table", {Display(KW_TABLE), Float(KW_LEFT)}, FMT_TABLE + 2, 384},
      {"positioned table", {Display(KW_TABLE), Position(KW_ABSOLUTE)}, FMT_TABLE + 3, 384},
      {"cell", {Display(KW_TABLE_CELL)}, FMT_CELL, 960},
      {"caption", {Display(KW_TABLE_CAPTION)}, FMT_CAPTION, 512},
      {"row", {Display(KW_TABLE_ROW)}, FMT_ROW, -1},
      {"column", {Display(KW_TABLE_COLUMN)}, FMT_COLUMN, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The elements pile up under the same root, so the tree check at the end of a pass also covers
    // the boxes of the earlier cases.
    const ArenaHandle node = Build(c.style);
    EXPECT_EQ(Kind(node), c.kind);
    const ArenaHandle box = Principal(node);
    if (c.blockCode >= 0) {
      ASSERT_TRUE(Box_IsKind(&ctx_, box, BOX_BLOCK));
      EXPECT_EQ(As<BlockBox>(box)->code, c.blockCode);
      // The block and its flow both have to lead back to the element node, which closes the circle
      // from node to box and back.
      EXPECT_EQ(As<BlockBox>(box)->element, node);
      EXPECT_EQ(As<FlowBox>(As<BlockBox>(box)->flow)->element, node);
    }
    EXPECT_EQ(Box_CheckTree(&ctx_), "");
  }
}

TEST_F(box_build, DisplayNoneBuildsNothingAndSucceeds) {
  const std::string before = Box_Dump(&ctx_, ctx_.rootLayer);
  // The float is there to show that display none wins over it: no wrapper, anchor or layer may
  // appear in the dump.
  const ArenaHandle node = Build({Display(KW_NONE), Float(KW_LEFT)});
  EXPECT_EQ(Kind(node), FMT_NONE);
  EXPECT_EQ(Principal(node), 0u);
  EXPECT_EQ(Tree_GetNode(&ctx_.boxes, node)->parent, ctx_.rootElement);  // the node stays
  EXPECT_EQ(Box_Dump(&ctx_, ctx_.rootLayer), before);
}

TEST_F(box_build, ListItemIsABlockWithItsMarker) {
  const ArenaHandle item = Build({Display(KW_LIST_ITEM)});
  EXPECT_EQ(Kind(item), FMT_BLOCK);
  EXPECT_EQ(As<BlockBox>(Principal(item))->code, 64);
  EXPECT_EQ(As<BlockBox>(Principal(item))->flags & BLOCK_LIST_ITEM, BLOCK_LIST_ITEM);
  // The last member is the item's ordinal. The first item came without a record and gets 1, this
  // one gets 5, which gives the expected list {1, 5}.
  const ListItemRecord record = {{0, 0, 0, 0, 0, 0, 0}, 5};
  const ElementExtras extras = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &record};
  const ArenaHandle floated = Build({Display(KW_LIST_ITEM), Float(KW_LEFT)}, 0, &extras);
  EXPECT_EQ(Kind(floated), FMT_BLOCK_FLOAT);
  EXPECT_EQ(Fake().markerOrdinals, (std::vector<int32_t>{1, 5}));
  // A block gets no marker; a failing marker fails the build.
  Build({Display(KW_BLOCK)});
  // The count stays at 2 after a third element, so the plain block asked for no marker.
  EXPECT_EQ(Fake().Count("Lay_BuildListMarker"), 2);
  Fake().failMarker = 1;
  Build({Display(KW_LIST_ITEM)}, 0, nullptr, 1, 0, 0);
}

TEST_F(box_build, MarqueeWithoutDocumentNodeScrolls) {
  // The fourth argument is the document node. With 0 the same style falls back to a scrolling box,
  // and the frame is not asked for a marquee record.
  const ArenaHandle plain = Build({Display(KW_BLOCK), Overflow(), Marquee()}, 0, nullptr, 0);
  EXPECT_EQ(Kind(plain), FMT_SCROLL);
  EXPECT_TRUE(Calls().marqueeNodes.empty());
  const ArenaHandle marquee = Build({Display(KW_BLOCK), Overflow(), Marquee()}, 0, nullptr, 42);
  EXPECT_EQ(Kind(marquee), FMT_MARQUEE);
  // The content goes inside: inner block, wrapper of role 0x25, the marquee box in the outer block.
  const ArenaHandle inner = Principal(marquee);
  const ArenaHandle wrapper = Tree_GetNode(&ctx_.boxes, inner)->parent;
  const ArenaHandle box = Tree_GetNode(&ctx_.boxes, wrapper)->parent;
  EXPECT_EQ(As<WrapperBox>(wrapper)->role, 0x25);
  ASSERT_TRUE(Box_IsKind(&ctx_, box, BOX_MARQUEE));
  // The number comes from nextRecord in the fake frame, so the box keeps exactly what
  // marqueeRecord returned.
  EXPECT_EQ(As<ScrollBox>(box)->marquee, 7);
  EXPECT_EQ(As<BlockBox>(Tree_GetNode(&ctx_.boxes, box)->parent)->code, 96);
  EXPECT_EQ(Box_GetPrincipalBox(&ctx_, marquee), Tree_GetNode(&ctx_.boxes, box)->parent);
  EXPECT_EQ(Calls().marqueeNodes, (std::vector<ArenaHandle>{marquee}));
  EXPECT_EQ(Calls().itemDocumentNodes, (std::vector<intptr_t>{42}));
  // No record: out of memory.
  Calls().failMarquee = 1;
  Build({Display(KW_BLOCK), Overflow(), Marquee()}, 0, nullptr, 42, 0, 0);
}

TEST_F(box_build, RootOverflowIsDropped) {
  // The last argument sets noOverflow, which makes the builder ignore the scroll style. The
  // element becomes an ordinary block, and the context's list of scroll boxes stays empty.
  const ArenaHandle node = Build({Display(KW_BLOCK), Overflow()}, 0, nullptr, 1, 1);
  EXPECT_EQ(Kind(node), FMT_BLOCK);
  EXPECT_EQ(As<BlockBox>(Principal(node))->code, 64);
  EXPECT_EQ(ctx_.firstScrollBox, 0u);
}

TEST_F(box_build, FixedLayerCountsInTheViewWithoutContainingBlock) {
  const ArenaHandle holder = Build({Display(KW_BLOCK), Position(KW_RELATIVE)});
  // The parent is relatively positioned and would be the containing block of an absolute box. A
  // fixed box must pass it by, so neither the wrapper nor the anchor may refer to it.
  const ArenaHandle fixed = Build({Display(KW_BLOCK), Position(KW_FIXED)}, holder);
  EXPECT_EQ(Calls().fixedLayers, 1);
  const ArenaHandle wrapper = Tree_GetNode(&ctx_.boxes, Principal(fixed))->parent;
  EXPECT_EQ(As<WrapperBox>(wrapper)->role & WRAPPER_ROLE_MASK, WRAPPER_FIXED);
  EXPECT_EQ(As<WrapperBox>(wrapper)->containingBlock, 0u);
  const ArenaHandle anchor = As<WrapperBox>(wrapper)->anchor;
  ASSERT_TRUE(Box_IsKind(&ctx_, anchor, BOX_POSITIONED_ANCHOR));
  EXPECT_EQ(As<PositionedAnchorBox>(anchor)->layerRef, 0u);
  // The holder must not be marked, in contrast to the absolute child in the next test.
  EXPECT_EQ(As<BlockBox>(Principal(holder))->flags & BLOCK_HOLDS_ABSOLUTE, 0);
  EXPECT_EQ(ctx_.pendingLayers, 1);
}

TEST_F(box_build, AbsoluteBoxInARelativeBlock) {
  const ArenaHandle holder = Build({Display(KW_BLOCK), Position(KW_RELATIVE)});
  const ArenaHandle block = Principal(holder);
  // An exact comparison: before the child is built, the holder must not yet carry
  // BLOCK_HOLDS_ABSOLUTE.
  EXPECT_EQ(As<BlockBox>(block)->flags, BLOCK_OWN_LAYER | BLOCK_RELATIVE);
  const ArenaHandle child = Build({Display(KW_BLOCK), Position(KW_ABSOLUTE), ZIndex(3)}, holder);
  const ArenaHandle wrapper = Tree_GetNode(&ctx_.boxes, Principal(child))->parent;
  const ArenaHandle layer = As<WrapperBox>(wrapper)->layer;
  EXPECT_EQ(As<WrapperBox>(wrapper)->role & WRAPPER_ROLE_MASK, WRAPPER_ABSOLUTE);
  EXPECT_EQ(As<WrapperBox>(wrapper)->containingBlock, block);
  EXPECT_EQ(As<BlockBox>(block)->flags & BLOCK_HOLDS_ABSOLUTE, BLOCK_HOLDS_ABSOLUTE);
  // The containing block's first child names the layer; the layer stacks in the block's layer.
  const ArenaHandle ref = Tree_GetNode(&ctx_.boxes, block)->firstChild;
  ASSERT_TRUE(Box_IsKind(&ctx_, ref, BOX_LAYER_REF));
  EXPECT_EQ(As<LayerRefBox>(ref)->layer, layer);
  // Field 2 holds the z-index and field 1 the mode. An explicit z-index on a positioned box gives
  // mode 0, as in the LayerParameters cases.
  EXPECT_EQ(Box_GetField(&ctx_, layer, 2), 3);
  EXPECT_EQ(Box_GetField(&ctx_, layer, 1), 0);
  EXPECT_EQ(As<PositionedLayerBox>(layer)->state.flags & LAYER_STATE_PENDING, LAYER_STATE_PENDING);
  // The relative block's layer (mode 1) is no stacking context: the layer stacks in the root's.
  EXPECT_EQ(Tree_GetNode(&ctx_.boxes, layer)->parent, ctx_.rootLayer);
}

TEST_F(box_build, FloatLinksAnchorLayerWrapperAndLines) {
  const ArenaHandle holder = Build({Display(KW_BLOCK), Position(KW_RELATIVE)});
  const ArenaHandle node = Build({Display(KW_BLOCK), Float(KW_RIGHT), Position(KW_RELATIVE)}, holder);
  const ArenaHandle block = Principal(node);
  const ArenaHandle wrapper = Tree_GetNode(&ctx_.boxes, block)->parent;
  const WrapperBox* w = As<WrapperBox>(wrapper);
  // The float's width is automatic: the block writer has its wrapper measured.
  EXPECT_EQ(w->role, WRAPPER_FLOAT | WRAPPER_RELATIVE_CONTAINER | WRAPPER_NEEDS_MEASURE);
  // For a float the containing block is a line container, not the holder's block, because the
  // float's anchor sits among the line content.
  const ArenaHandle lines = w->containingBlock;
  ASSERT_TRUE(Box_IsKind(&ctx_, lines, BOX_LINE_CONTAINER));
  // The wrapper stands directly before the lines that hold its anchor, so the float's box comes
  // ahead of them in sibling order.
  EXPECT_EQ(Tree_GetNode(&ctx_.boxes, wrapper)->nextSibling, lines);
  EXPECT_EQ(As<LineContainerBox>(lines)->flags & LINES_HOLD_FLOATS, LINES_HOLD_FLOATS);
  const ArenaHandle anchor = w->anchor;
  EXPECT_EQ(Tree_GetNode(&ctx_.boxes, anchor)->parent, lines);
  EXPECT_EQ(As<FloatAnchorBox>(anchor)->side, 3);
  EXPECT_EQ(As<FloatAnchorBox>(anchor)->wrapper, wrapper);
  // The layer and the wrapper refer to each other, and so do the anchor and the wrapper; a change
  // that moves one of them has to keep both directions.
  EXPECT_EQ(As<LayerBox>(w->layer)->link, wrapper);
  EXPECT_EQ(Box_GetField(&ctx_, w->layer, 1), 1);  // relative, z-index auto and opaque: mode 1
  EXPECT_EQ(As<BlockBox>(block)->flags, BLOCK_OWN_WRAPPER_INNER | BLOCK_RELATIVE);
  // The block writer ran: a float clears nothing itself.
  EXPECT_EQ(Box_GetBlockStyle(&ctx_, block)->data[SGRP_CLEAR], CSS_KW_NONE);
}

TEST_F(box_build, InlineFlowsNestAndTakeLayers) {
  const ArenaHandle outer = Build({});
  const ArenaHandle inner = Build({Position(KW_RELATIVE)}, outer);
  // The principal box of an inline element is its flow, so these handles can be read as FlowBox.
  const ArenaHandle outerFlow = Principal(outer), innerFlow = Principal(inner);
  EXPECT_EQ(Tree_GetNode(&ctx_.boxes, innerFlow)->parent, outerFlow);
  EXPECT_EQ(Box_GetKindVariant(&ctx_, innerFlow), BOX_FLOW_RELATIVE);
  const ArenaHandle start = As<FlowBox>(innerFlow)->inlineBox;
  ASSERT_TRUE(Box_IsKind(&ctx_, start, BOX_INLINE_START));
  // The flows nest like the elements, but their start boxes are siblings in one line container:
  // the nesting lives in the flows and the line content stays flat.
  EXPECT_EQ(Tree_GetNode(&ctx_.boxes, start)->parent, Tree_GetNode(&ctx_.boxes, As<FlowBox>(outerFlow)->inlineBox)->parent);
  const ArenaHandle layer = As<FlowBox>(innerFlow)->layer;
  ASSERT_TRUE(Box_IsKind(&ctx_, layer, BOX_LAYER_INLINE));
  EXPECT_EQ(As<LayerBox>(layer)->flow, innerFlow);
  EXPECT_EQ(As<FlowBox>(outerFlow)->layer, 0u);
  // One computation for each of the two inline elements.
  EXPECT_EQ(Fake().Count("Bfmt_ComputeInlineGroups"), 2);
}

TEST_F(box_build, RowGroupsMarkTheirTable) {
  struct Case {
    int32_t display;
    int32_t role;
    int32_t tableFlags;
  };
  const Case cases[] = {{KW_TABLE_HEADER_GROUP, 0, TABLE_HAS_HEADER},
                        {KW_TABLE_FOOTER_GROUP, 2, TABLE_HAS_FOOTER},
                        {KW_TABLE_ROW_GROUP, 1, 0}};
  // A fresh table for each case keeps the flags apart; in a shared table the header flag would
  // still be set when the footer is checked.
  for (const Case& c : cases) {
    const ArenaHandle table = Build({Display(KW_TABLE)});
    const ArenaHandle group = Build({Display(c.display)}, table);
    EXPECT_EQ(Kind(group), FMT_ROW_GROUP);
    ASSERT_TRUE(Box_IsKind(&ctx_, Principal(group), BOX_ROW_GROUP));
    // The roles follow the order from top to bottom: 0 for the header, 1 for the body and 2 for
    // the footer.
    EXPECT_EQ(As<RowGroupBox>(Principal(group))->role, c.role);
    EXPECT_EQ(Tree_GetNode(&ctx_.boxes, Principal(group))->parent, TableOf(table));
    EXPECT_EQ(Box_GetField(&ctx_, TableOf(table), TABLE_FLAGS_FIELD), c.tableFlags);
  }
}

TEST_F(box_build, CellsTakeSpansFromTheirRecord) {
  const ArenaHandle table = Build({Display(KW_TABLE)});
  const ArenaHandle row = Build({Display(KW_TABLE_ROW)}, table);
  const ArenaHandle plain = Build({Display(KW_TABLE_CELL)}, row);
  // In order: row span, column span and no-wrap. The plain cell, built without a record, gets
  // spans of 1 and no flag.
  const CellAttributes attributes = {3, 2, 1};
  const ElementExtras extras = {nullptr, nullptr, nullptr, &attributes, nullptr, nullptr, nullptr, nullptr};
  const ArenaHandle spanning = Build({Display(KW_TABLE_CELL)}, row, &extras);
  struct Case {
    ArenaHandle node;
    int32_t rowSpan, columnSpan, flags;
  };
  for (const Case& c : {Case{plain, 1, 1, 0}, Case{spanning, 3, 2, CELL_NO_WRAP}}) {
    // The cell box has to be fetched through Box_GetPrincipalBox, since the node's own
    // principalBox field names the block inside the cell.
    const ArenaHandle cell = Box_GetPrincipalBox(&ctx_, c.node);
    ASSERT_TRUE(Box_IsKind(&ctx_, cell, BOX_CELL));
    EXPECT_EQ(Tree_GetNode(&ctx_.boxes, cell)->parent, Principal(row));
    EXPECT_EQ(As<CellBox>(cell)->rowSpan, c.rowSpan);
    EXPECT_EQ(As<CellBox>(cell)->columnSpan, c.columnSpan);
    EXPECT_EQ(As<CellBox>(cell)->flags, c.flags);
  }
  // A synthetic caption goes into the table the row belongs to.
  const CaptionRecord synthetic = {1};
  const ElementExtras captionExtras = {nullptr, nullptr, nullptr, nullptr, &synthetic, nullptr, nullptr, nullptr};
  // The parent is the row, so the builder has to climb from there to the table before it inserts
  // the caption.
  const ArenaHandle caption = Build({Display(KW_TABLE_CAPTION)}, row, &captionExtras);
  EXPECT_EQ(Tree_GetNode(&ctx_.boxes, Box_GetPrincipalBox(&ctx_, caption))->parent, TableOf(table));
}

TEST_F(box_build, TableCopiesItsAttributeWords) {
  const TableAttributes attributes = {{11, 22}};
  const ElementExtras extras = {&attributes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  const ArenaHandle node = Build({Display(KW_TABLE)}, 0, &extras);
  // The two attribute words land unchanged in fields 24 and 25 of the table box, not of the block
  // around it.
  EXPECT_EQ(Box_GetField(&ctx_, TableOf(node), 24), 11);
  EXPECT_EQ(Box_GetField(&ctx_, TableOf(node), 25), 22);
  const ArenaHandle bare = Build({Display(KW_TABLE)});
  // The OR is 0 exactly when both fields are 0, so a single check covers a table without
  // attributes.
  EXPECT_EQ(Box_GetField(&ctx_, TableOf(bare), 24) | Box_GetField(&ctx_, TableOf(bare), 25), 0);
}

TEST_F(box_build, ChildrenOfBoxlessParentsGetNothing) {
  const ArenaHandle table = Build({Display(KW_TABLE)});
  const ArenaHandle column = Build({Display(KW_TABLE_COLUMN)}, table);
  ASSERT_EQ(Kind(column), FMT_COLUMN);
  const ArenaHandle image = Node(ctx_.rootElement);
  // The node is turned into an image by writing its format kind; no boxes are made for it, and the
  // kind alone has to stop the builder.
  As<ElementNodeBox>(image)->formatKind = FMT_IMAGE;
  for (ArenaHandle parent : {column, image}) {
    const std::string before = Box_Dump(&ctx_, ctx_.rootLayer);
    // Build still expects 1 here: having no place for the boxes counts as success, and the dump
    // has to stay the same.
    const ArenaHandle child = Build({Display(KW_BLOCK)}, parent);
    EXPECT_EQ(Principal(child), 0u);
    EXPECT_EQ(Box_Dump(&ctx_, ctx_.rootLayer), before);
  }
}

TEST_F(box_build, BlinkingElementsKeepARecord) {
  // The text decoration is a bit set, so blink is given as a value of type STYLE_VT_BITS and not
  // as a keyword. The plain block after it must leave the count at 1.
  Build({Display(KW_BLOCK), {STYLE_PROP_TEXT_DECORATION, CSS_NO_KEYWORD, KW_BLINK, STYLE_VT_BITS}});
  Build({Display(KW_BLOCK)});
  EXPECT_EQ(Calls().blinks, 1);
}

TEST_F(box_build, LayerParameters) {
  struct Case {
    const char* name;
    std::vector<Decl> style;
    // own is the expected return value. In these cases it is 1 exactly where the mode is 0, that
    // is, for a translucent element or a positioned one with an explicit z-index.
    int32_t mode, zIndex, opacity, own;
  };
  const Case cases[] = {
      {"plain block", {Display(KW_BLOCK)}, 1, 0, 1000, 0},
      {"float", {Display(KW_BLOCK), Float(KW_LEFT)}, 2, 0, 1000, 0},
      {"inline-block", {Display(KW_INLINE_BLOCK)}, 2, 0, 1000, 0},
      {"inline table", {Display(KW_INLINE_TABLE)}, 2, 0, 1000, 0},
      {"translucent", {Display(KW_BLOCK), Opacity(500)}, 0, 0, 500, 1},
      // The z-index counts once the element is translucent, positioned or not.
      {"translucent float with z", {Float(KW_LEFT), Opacity(500), ZIndex(4)}, 0, 4, 500, 1},
      {"positioned auto", {Position(KW_ABSOLUTE)}, 1, 0, 1000, 0},
      {"positioned z", {Position(KW_RELATIVE), ZIndex(-2)}, 0, -2, 1000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArenaHandle node = Node(ctx_.rootElement);
    SetStyle(node, Style(c.style));
    LayerParams params;
    int32_t floats = -1, replaced = -1;
    // Nothing is built here: the parameters are computed from the style and the display code
    // alone.
    EXPECT_EQ(Lay_GetLayerParams(&ctx_, node, Box_ComputeDisplayCode(&ctx_, node), &params, &floats, &replaced), c.own);
    EXPECT_EQ(params.mode, c.mode);
    EXPECT_EQ(params.zIndex, c.zIndex);
    EXPECT_EQ(params.opacity, c.opacity);
    EXPECT_EQ(params.element, node);
    EXPECT_EQ(replaced, 0);
  }
}

TEST_F(box_build, ElementNodesBuildUnderParentsWithBoxes) {
  ArenaHandle node = 0;
  const BoxInsertHint hint = {0, 0, 0};
  ASSERT_EQ(Lay_BuildElementNode(&ctx_, ctx_.rootElement, &hint, 1, 0, &node), 1);
  EXPECT_EQ(Kind(node), FMT_INLINE);
  // The style was resolved once for this node. The count has to be the same after the child of the
  // boxless parent, which shows that its style was not resolved at all.
  EXPECT_EQ(Fake().Count("Bfmt_ResolveStyle"), 1);
  // A parent without boxes: the child gets a node and nothing else.
  const ArenaHandle none = Build({Display(KW_NONE)});
  ArenaHandle child = 0;
  ASSERT_EQ(Lay_BuildElementNode(&ctx_, none, &hint, 1, 0, &child), 1);
  EXPECT_EQ(Tree_GetNode(&ctx_.boxes, child)->parent, none);
  EXPECT_EQ(Principal(child), 0u);
  EXPECT_EQ(Fake().Count("Bfmt_ResolveStyle"), 1);
  ArenaHandle after = 0;
  // The argument 7 asks for the generated node that follows the content; the variant check
  // confirms it.
  ASSERT_EQ(Lay_BuildGeneratedNode(&ctx_, ctx_.rootElement, &hint, 1, 0, 7, &after), 1);
  EXPECT_EQ(Box_GetKindVariant(&ctx_, after), BOX_NODE_AFTER);
  // Makes style resolution fail, and the result 0 has to reach the caller of the element builder.
  Fake().failResolve = 1;
  ArenaHandle failed = 0;
  EXPECT_EQ(Lay_BuildElementNode(&ctx_, ctx_.rootElement, &hint, 1, 0, &failed), 0);
}

// The hint places the new boxes before a box of the parent's container, and its node before a node.
TEST_F(box_build, HintPlacesBoxesBeforeASibling) {
  const ArenaHandle first = Build({Display(KW_BLOCK)});
  const ArenaHandle container = Box_FindContainers(&ctx_, ctx_.rootElement, nullptr);
  // In order: the node to insert before, the container that takes the boxes, and the box in it to
  // insert before.
  const BoxInsertHint hint = {first, container, Principal(first)};
  ArenaHandle second = 0;
  // The node is placed here by passing first directly, because Lay_BuildBoxesForDisplay receives a
  // node that is already in the tree; the hint then places its boxes.
  ASSERT_EQ(Box_AddElementNode(&ctx_, ctx_.rootElement, first, 0, 0, 0, &second), 1);
  SetStyle(second, Style({Display(KW_BLOCK)}));
  ASSERT_EQ(Lay_BuildBoxesForDisplay(&ctx_, ctx_.rootElement, &hint, 1, second, nullptr, 0), 1);
  EXPECT_EQ(Tree_GetNode(&ctx_.boxes, Principal(second))->nextSibling, Principal(first));
  EXPECT_EQ(Tree_GetNode(&ctx_.boxes, second)->nextSibling, first);
  // A parent that is no element node is refused.
  ArenaHandle orphan = 0;
  EXPECT_EQ(Lay_BuildElementNode(&ctx_, 0, &hint, 1, 0, &orphan), 0);
}

// A style-group computation that runs out of memory fails the build; the boxes made so far stay
// in a sound tree (they go with the element).
TEST_F(box_build, FailedGroupsFailTheBuild) {
  // The styles cover the different builders: inline, block, float, positioned, marquee, table,
  // cell, caption and column. Each may have made a different number of boxes when the failure
  // comes.
  const std::vector<std::vector<Decl>> styles = {
      {}, {Display(KW_BLOCK)}, {Display(KW_BLOCK), Float(KW_LEFT)}, {Display(KW_BLOCK), Position(KW_ABSOLUTE)},
      {Display(KW_INLINE_BLOCK), Overflow(), Marquee()}, {Display(KW_TABLE), Position(KW_RELATIVE)},
      {Display(KW_TABLE_CELL)}, {Display(KW_TABLE_CAPTION)}, {Display(KW_TABLE_COLUMN)},
  };
  Fake().failResolve = 1;
  // The failed builds follow one another in the same tree, so a later one also runs over what the
  // earlier ones left behind.
  for (const auto& style : styles) Build(style, 0, nullptr, 1, 0, 0);
  Fake().failResolve = 0;
}

}  // namespace
