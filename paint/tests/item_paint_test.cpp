// The items of a line over hand-built box trees: text runs with their decorations, highlight,
// blinking and selection; the layer mark; replaced items; inline pieces; list markers; and, with
// the content walk, lines, tables and cells.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include "foundation/heap/mem.h"
#include "graphics/font_record.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "layout/line_layout.h"
#include "layout/style_group.h"
#include "paint/painter/item_paint.h"
#include "paint/painter/painter.h"
#include "paint/tests/view_bench.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t BLACK = 0xFF000000u, RED = 0xFFFF0000u, GREEN = 0xFF00FF00u, BLUE = 0xFF0000FFu,
                   GREY = 0xFF808080u;
constexpr int32_t GLYPH = 6;  // every character of the test font record is 6 pixels wide

// One font record whose width cache gives every byte GLYPH pixels, host font 16.
FontRecordList gFonts{};
FontRecord gFont{};
void DescribeFonts(FrameRecord*, LayoutFrameFacts* out) {
  *out = {};
  out->fontRecords = &gFonts;
}
const LayoutFrameOps kLayoutOps = {.describe = DescribeFonts,
                                   .ensureBlink = nullptr,
                                   .scaleByZoom = nullptr,
                                   .marqueeRecord = nullptr,
                                   .marqueeItem = nullptr,
                                   .addFixedLayer = nullptr};

// A root layer with one block, a line container at (10, 20) and one line 24 high holding the items
// of a flow whose text is the document's.
class Items : public ::testing::Test {
 protected:
  void SetUp() override {
    gFont = {};
    gFont.hostFont = 16;
    gFont.hasWidths = 1;
    for (int16_t& w : gFont.widths) w = GLYPH;
    gFonts = {&gFont, 1, 1, 1, 16};
    Box_SetFrameOps(&kLayoutOps);
    b.StartWithRootLayer();
    b.SetDocumentText("Hello world");
    block = b.AddBlock(b.WrapperOf(b.ctx->rootLayer), 0, {0, 0, 200, 100}, 0);
    container = b.AddLineContainer(block, 10, 20, 180, 60);
    line = b.AddLine(container, 0, 24);
    text = static_cast<const char*>(Mem_Lock(b.textBlock));
  }
  void TearDown() override {
    Mem_Unlock(b.textBlock);
    Box_SetFrameOps(nullptr);
  }

  // A flow in the line container with a text holder, and its first run "Hello" at (0, 0, 30, h).
  ArenaHandle Flow(uint32_t colour, const StyleGroup* deco = nullptr) {
    flow = b.AddFlow(container, colour, nullptr, deco);
    holder = b.AddHolder(flow);
    return flow;
  }
  ArenaHandle Run(int32_t start, int32_t length, int32_t x, int32_t height = 24) {
    return b.AddRun(holder, start, length, {x, 0, GLYPH * length, height});
  }
  PaintState State() {
    PaintState s{};
    s.target = 7;
    s.docText = text;
    s.lineOriginX = 10;
    s.lineOriginY = 20;
    s.opacity = PAINT_OPAQUE;
    return s;
  }
  StyleGroup Deco() {
    StyleGroup g = b.DefaultGroup(STYLE_GROUP_INLINE_DECO);
    g.data[SGRP_INLINE_VISIBILITY] = PAINT_VISIBLE;
    g.data[SGRP_EFFECTIVE_BACKGROUND] = -1;
    return g;
  }
  // The whole view painted through the layer and content walks.
  void PaintAll() {
    b.ClearLog();
    Paint_InvalidateRect(b.ctx, nullptr);
  }

  ViewBench b;
  ArenaHandle block = 0, container = 0, line = 0, flow = 0, holder = 0;
  const char* text = nullptr;
};

TEST_F(Items, RunsOfALineThroughThePass) {
  Flow(BLACK);
  const ArenaHandle hello = Run(0, 5, 0);
  const ArenaHandle world = Run(6, 5, 36);
  b.SetLineItems(line, hello, world);
  PaintAll();
  EXPECT_EQ(b.Lines("text"), (Lines{"text 10,20,30,24 #FF000000 'Hello' 0 0", "text 46,20,30,24 #FF000000 'world' 0 0"}));
  // A line outside the dirty rectangle paints nothing.
  const Rect below{0, 60, 200, 40};
  b.ClearLog();
  Paint_InvalidateRect(b.ctx, &below);
  EXPECT_TRUE(b.Lines("text").empty());
}

TEST_F(Items, DecorationThicknessFollowsTheItemHeight) {
  struct Case {
    int32_t height, thickness;
  } cases[] = {{23, 1}, {24, 2}, {47, 2}, {48, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    StyleGroup deco = Deco();
    deco.data[SGRP_OVERLINE_COLOR] = static_cast<int32_t>(GREEN);
    deco.data[SGRP_LINE_THROUGH_COLOR] = static_cast<int32_t>(BLUE);
    Flow(BLACK, &deco);
    Box_SetField(b.ctx, flow, 5, static_cast<int32_t>(RED));  // underline colour
    const ArenaHandle run = Run(0, 5, 0, c.height);
    PaintState s = State();
    b.ClearLog();
    Paint_PaintItem(b.ctx, &s, run, &b.client);
    const int32_t t = c.thickness, h = c.height;
    EXPECT_EQ(b.Lines("fill"), (Lines{"fill 10," + std::to_string(20 + h - t) + ",30," + std::to_string(t) + " #FFFF0000",
                                      "fill 10,20,30," + std::to_string(t) + " #FF00FF00",
                                      "fill 10," + std::to_string(20 + (h - t) / 2) + ",30," + std::to_string(t) +
                                          " #FF0000FF"}));
    // The text comes between the overline and the line-through.
    ASSERT_EQ(b.log.size(), 4u);
    EXPECT_EQ(b.log[2].compare(0, 4, "text"), 0);
  }
}

TEST_F(Items, HighlightAndBlink) {
  Flow(BLACK);
  const ArenaHandle run = Run(0, 5, 0);
  struct Case {
    uint32_t flowFlags;
    uint32_t layoutFlags;
    uint32_t store;
    Lines expected;
  } cases[] = {
      {PAINT_FLOW_HIGHLIGHT, 0, 0, {"fill 10,20,30,24 #FF0000FF", "text 10,20,30,24 #FFFFFFFF 'Hello' 0 0"}},
      {PAINT_FLOW_HIGHLIGHT, LAYOUT_TEXT_PAINT, 0, {"text 10,20,30,24 #FF000000 'Hello' 0 0"}},
      // Blinking text disappears in the off phase; its highlight is still filled.
      {PAINT_FLOW_HIGHLIGHT | PAINT_FLOW_BLINK, 0, VIEW_ITEMS_BLINK_OFF, {"fill 10,20,30,24 #FF0000FF"}},
      {PAINT_FLOW_BLINK, 0, VIEW_ITEMS_BLINK_OFF, {}},
      {PAINT_FLOW_BLINK, 0, 0, {"text 10,20,30,24 #FF000000 'Hello' 0 0"}},
      {PAINT_FLOW_BLINK | PAINT_FLOW_NO_BLINK, 0, VIEW_ITEMS_BLINK_OFF, {"text 10,20,30,24 #FF000000 'Hello' 0 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flowFlags);
    Box_As<FlowBox>(b.ctx, flow)->decoration = c.flowFlags;
    b.ctx->flags = (b.ctx->flags & ~LAYOUT_TEXT_PAINT) | c.layoutFlags;
    b.itemStoreFlags = c.store;
    PaintState s = State();
    b.ClearLog();
    Paint_PaintItem(b.ctx, &s, run, &b.client);
    EXPECT_EQ(b.log, c.expected);
  }
  // A frame that keeps blinking text shown draws it in the off phase.
  Box_As<FlowBox>(b.ctx, flow)->decoration = PAINT_FLOW_BLINK;
  b.itemStoreFlags = VIEW_ITEMS_BLINK_OFF;
  b.host.Frame(b.frame).flags = 0x2000;
  PaintState s = State();
  b.ClearLog();
  Paint_PaintItem(b.ctx, &s, run, &b.client);
  EXPECT_EQ(b.Lines("text").size(), 1u);
}

TEST_F(Items, TextDrawingFlagsAndContrast) {
  StyleGroup textGroup = b.DefaultGroup(STYLE_GROUP_TEXT);
  textGroup.data[SGRP_DIRECTION] = 123;
  textGroup.data[SGRP_UNICODE_BIDI] = 16;
  StyleGroup deco = Deco();
  deco.data[SGRP_EFFECTIVE_BACKGROUND] = static_cast<int32_t>(BLACK);
  flow = b.AddFlow(container, 0xFF101010u, &textGroup, &deco);
  holder = b.AddHolder(flow);
  const ArenaHandle run = Run(0, 5, 0);
  b.minContrast = 50;
  PaintState s = State();
  b.ClearLog();
  Paint_PaintItem(b.ctx, &s, run, &b.client);
  // Too dark on black: drawn white; right to left with bidi override; the record's host font.
  EXPECT_EQ(b.log, (Lines{"text 10,20,30,24 #FFFFFFFF 'Hello' 0 5"}));
}

// Selection flags and segments: the selection's ends in the run's holder against the run "Hello"
// (offsets 0 to 5) at x 10.
TEST_F(Items, SelectedSegments) {
  Flow(BLACK);
  const ArenaHandle run = Run(0, 5, 0);
  struct Case {
    int32_t start, end;  // -1: the end is not in this holder
    Lines expected;
    uint32_t after;      // selection flags after the run
  } cases[] = {
      // Starting and ending inside the run: three segments, measured.
      {1, 3,
       {"text 10,20,6,24 #FF000000 'H' 0 0", "fill 16,20,12,24 #FF800000", "text 16,20,12,24 #FFFFFFFF 'el' 0 0",
        "text 28,20,12,24 #FF000000 'lo' 0 0"},
       PAINT_IN_SEL | PAINT_PAST_SEL},
      // Started before the run, not ended in it: one selected segment of the item's width.
      {-2, -1, {"fill 10,20,30,24 #FF800000", "text 10,20,30,24 #FFFFFFFF 'Hello' 0 0"}, PAINT_IN_SEL},
      // Starting exactly at the run's end: drawn unselected, the selection goes on after it.
      {5, -1, {"text 10,20,30,24 #FF000000 'Hello' 0 0"}, PAINT_IN_SEL},
      // Starting at 2, open to the end: unselected then selected.
      {2, -1,
       {"text 10,20,12,24 #FF000000 'He' 0 0", "fill 22,20,18,24 #FF800000", "text 22,20,18,24 #FFFFFFFF 'llo' 0 0"},
       PAINT_IN_SEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    PaintState s = State();
    if (c.start >= 0) {
      s.selStartNode = holder;
      s.selStartOffset = c.start;
    } else if (c.start == -2) {
      s.flags |= PAINT_IN_SEL;
    }
    if (c.end >= 0) {
      s.selEndNode = holder;
      s.selEndOffset = c.end;
    }
    b.ClearLog();
    Paint_PaintItem(b.ctx, &s, run, &b.client);
    EXPECT_EQ(b.log, c.expected);
    EXPECT_EQ(s.flags & (PAINT_IN_SEL | PAINT_PAST_SEL | PAINT_SEL_STARTS | PAINT_SEL_ENDS), c.after);
  }
}

// The pass reads the selection record through text selection's position order; until text
// selection is built no two positions are ordered, so a record spanning the run selects nothing.
TEST_F(Items, ASelectionRecordWithoutAnOrderSelectsNothing) {
  Flow(BLACK);
  const ArenaHandle run = Run(0, 5, 0);
  const int32_t record[6] = {static_cast<int32_t>(holder), 1, 1, static_cast<int32_t>(holder), 1, 3};
  std::copy(record, record + 6, b.ctx->selection);
  PaintState s = State();
  Paint_InitSelection(b.ctx, container, &s);
  EXPECT_EQ(s.selStartNode, 0u);
  EXPECT_EQ(s.selEndNode, 0u);
  EXPECT_EQ(s.flags & (PAINT_IN_SEL | PAINT_PAST_SEL), 0u);
  s.flags |= PAINT_SEL_STALE;
  b.ClearLog();
  Paint_PaintItem(b.ctx, &s, run, &b.client);
  EXPECT_EQ(b.log, (Lines{"text 10,20,30,24 #FF000000 'Hello' 0 0"}));
  EXPECT_EQ(s.flags & PAINT_SEL_STALE, 0u);
  std::fill(b.ctx->selection, b.ctx->selection + 6, 0);
}

TEST_F(Items, ItemsOfAnInlineLayerPaintOnlyInItsPass) {
  StyleGroup deco = Deco();
  deco.data[SGRP_BACKGROUND_COLOR] = static_cast<int32_t>(GREY);
  Flow(BLACK, &deco);
  const ArenaHandle start = Box_NewInlineStart(b.ctx, flow);
  Tree_InsertBefore(&b.ctx->boxes, container, flow, start);
  InlineMarkBox* m = Box_As<InlineMarkBox>(b.ctx, start);
  m->x = 0, m->y = 0, m->width = 40, m->height = 24, m->endX = PAINT_INLINE_END_UNSET;
  const ArenaHandle run = Run(0, 5, 0);
  const ArenaHandle layer = 999;  // the flow's inline layer
  Box_As<FlowBox>(b.ctx, flow)->layer = layer;
  PaintState s = State();
  b.ClearLog();
  Paint_PaintItem(b.ctx, &s, start, &b.client);
  Paint_PaintItem(b.ctx, &s, run, &b.client);
  EXPECT_TRUE(b.log.empty());
  EXPECT_NE(s.flags & PAINT_SEL_STALE, 0u);
  s = State();
  s.layerMark = layer;
  Paint_PaintItem(b.ctx, &s, start, &b.client);
  Paint_PaintItem(b.ctx, &s, run, &b.client);
  EXPECT_EQ(b.log, (Lines{"fill 10,20,40,24 #FF808080", "text 10,20,30,24 #FF000000 'Hello' 0 0"}));
}

// Replaced items: a flow with the text group's edges (margin, border, padding all sides) and an
// inline decoration with a red background and green solid borders.
class Replaced : public Items {
 protected:
  ArenaHandle Item(uint32_t kind, int32_t border, int32_t padding, uint32_t flowFlags = 0) {
    StyleGroup textGroup = b.DefaultGroup(STYLE_GROUP_TEXT);
    for (int32_t side = 0; side < 4; ++side) {
      textGroup.data[SGRP_EDGE_SETS + 4 + side] = border;
      textGroup.data[SGRP_EDGE_SETS + 8 + side] = padding;
    }
    StyleGroup deco = Deco();
    deco.data[SGRP_BACKGROUND_COLOR] = static_cast<int32_t>(RED);
    for (int32_t side = 0; side < 4; ++side) {
      deco.data[SGRP_BORDER_COLOR_TOP + side] = static_cast<int32_t>(GREEN);
      deco.data[SGRP_BORDER_STYLE_TOP + side] = 135;
    }
    flow = b.AddFlow(container, BLACK, &textGroup, &deco);
    Box_As<FlowBox>(b.ctx, flow)->decoration = flowFlags;
    ArenaHandle item = 0;
    if (kind == BOX_IMAGE) item = Box_NewImage(b.ctx, flow, 77);
    if (kind == BOX_FORM_CONTROL) item = Box_NewFormControl(b.ctx, flow, 77);
    if (kind == BOX_PLUGIN) item = Box_NewPlugin(b.ctx, flow, 77);
    if (kind == BOX_CANVAS) item = Box_NewCanvas(b.ctx, flow, 77);
    Tree_InsertBefore(&b.ctx->boxes, flow, 0, item);
    ReplacedBox* r = Box_As<ReplacedBox>(b.ctx, item);
    const int32_t inset = border + padding;
    r->x = 0, r->y = 0, r->width = 50, r->height = 40;
    r->contentX = inset, r->contentY = inset, r->contentWidth = 50 - 2 * inset, r->contentHeight = 40 - 2 * inset;
    return item;
  }
  Lines Paint(ArenaHandle item) {
    PaintState s = State();
    b.ClearLog();
    Paint_PaintItem(b.ctx, &s, item, &b.client);
    return b.log;
  }
};

TEST_F(Replaced, ImageWithBorderAndPadding) {
  // Background over the border box, border from there to the content box grown by the padding.
  EXPECT_EQ(Paint(Item(BOX_IMAGE, 2, 3)), (Lines{"fill 10,20,50,40 #FFFF0000", "border 10,20,50,40 2,2,2,2 #FF00FF00 135"}));
  // An image paints its background even without border and padding.
  EXPECT_EQ(Paint(Item(BOX_IMAGE, 0, 0)), (Lines{"fill 10,20,50,40 #FFFF0000"}));
}

// A canvas paints like an image, its content drawn by its element record into the content box.
TEST_F(Replaced, CanvasesDrawTheirElementIntoTheContentBox) {
  EXPECT_EQ(Paint(Item(BOX_CANVAS, 2, 3)), (Lines{"fill 10,20,50,40 #FFFF0000", "canvas 77 7 15,25,40,30",
                                                  "border 10,20,50,40 2,2,2,2 #FF00FF00 135"}));
  b.focusOutlines = {.imageWidth = 2, .embedWidth = 0, .controlWidth = 0, .subframeWidth = 0, .flags = 0};
  EXPECT_EQ(Paint(Item(BOX_CANVAS, 0, 0, PAINT_FLOW_FOCUSED)),
            (Lines{"fill 10,20,50,40 #FFFF0000", "canvas 77 7 10,20,50,40", "ring 10,20,50,40 2"}));
}

TEST_F(Replaced, FormControls) {
  // Border box equal to the content box: no background of its own; no record: nothing else.
  EXPECT_TRUE(Paint(Item(BOX_FORM_CONTROL, 0, 0)).empty());
  EXPECT_EQ(Paint(Item(BOX_FORM_CONTROL, 1, 0)), (Lines{"fill 10,20,50,40 #FFFF0000", "border 10,20,50,40 1,1,1,1 #FF00FF00 135"}));
  // With a host control: placed at the content origin, drawn into the target, marked drawn, its
  // activation consumed.
  b.hasReplacedRecord = true;
  b.replaced.control = 5;
  b.replacedFlags = VIEW_CONTROL_ACTIVATE;
  EXPECT_EQ(Paint(Item(BOX_FORM_CONTROL, 0, 0)), (Lines{"control-move 10,20", "control-show 7,1"}));
  EXPECT_EQ(b.replacedFlags, VIEW_CONTROL_DRAWN);
  // The focused control is activated at the host by the paint that consumes its flag, once; an
  // activation flag on a control without the focus, or the focus without the flag, activates nothing.
  struct Case {
    intptr_t focused;
    uint32_t flags;
    bool activates;
  };
  for (const Case& c : {Case{5, VIEW_CONTROL_ACTIVATE, true}, Case{6, VIEW_CONTROL_ACTIVATE, false},
                        Case{5, 0, false}, Case{0, VIEW_CONTROL_ACTIVATE, false}}) {
    SCOPED_TRACE(c.focused);
    b.focusedControl = c.focused;
    b.replacedFlags = c.flags;
    Lines expected{"control-move 10,20", "control-show 7,1"};
    if (c.activates) expected.push_back("activate 49,50,5,49,0,0");
    EXPECT_EQ(Paint(Item(BOX_FORM_CONTROL, 0, 0)), expected);
    EXPECT_EQ(b.replacedFlags, VIEW_CONTROL_DRAWN);
    EXPECT_EQ(Paint(Item(BOX_FORM_CONTROL, 0, 0)), (Lines{"control-move 10,20", "control-show 7,1"}));
  }
  b.focusedControl = 0;
  // A hidden control is hidden at the host and not drawn.
  const ArenaHandle hidden = Item(BOX_FORM_CONTROL, 0, 0);
  StyleGroup deco = Deco();
  deco.data[SGRP_INLINE_VISIBILITY] = 0;
  Box_As<FlowBox>(b.ctx, flow)->inlineDecoGroup = b.Intern(deco);
  EXPECT_EQ(Paint(hidden), (Lines{"control-show 0,0"}));
}

TEST_F(Replaced, EmbedsGoToTheirFrameAndFocusOutlines) {
  EXPECT_EQ(Paint(Item(BOX_PLUGIN, 0, 0)), (Lines{"embed 10,20,50,40"}));
  b.focusOutlines = {.imageWidth = 2, .embedWidth = 0, .controlWidth = 3, .subframeWidth = 0, .flags = 0};
  // Images of a focused element always get the outline, form controls only when enabled.
  EXPECT_EQ(Paint(Item(BOX_IMAGE, 0, 0, PAINT_FLOW_FOCUSED)), (Lines{"fill 10,20,50,40 #FFFF0000", "ring 10,20,50,40 2"}));
  EXPECT_TRUE(Paint(Item(BOX_FORM_CONTROL, 0, 0, PAINT_FLOW_FOCUSED)).empty());
  b.focusOutlines.flags = VIEW_FOCUS_CONTROLS;
  EXPECT_EQ(Paint(Item(BOX_FORM_CONTROL, 0, 0, PAINT_FLOW_FOCUSED)), (Lines{"ring 10,20,50,40 3"}));
  // Not with the focus highlight turned off.
  b.ctx->flags |= LAYOUT_TEXT_PAINT;
  EXPECT_EQ(Paint(Item(BOX_IMAGE, 0, 0, PAINT_FLOW_FOCUSED)), (Lines{"fill 10,20,50,40 #FFFF0000"}));
}

// An inline box with a 1-pixel border split over two lines: the opening piece on the first, the
// closing piece on the second.
TEST_F(Items, InlineBordersOnlyWhereTheBoxOpensAndCloses) {
  StyleGroup textGroup = b.DefaultGroup(STYLE_GROUP_TEXT);
  for (int32_t side = 0; side < 4; ++side) textGroup.data[SGRP_EDGE_SETS + 4 + side] = 1;
  textGroup.data[SGRP_EDGE_SETS + 3] = 4;  // left margin
  StyleGroup deco = Deco();
  deco.data[SGRP_BACKGROUND_COLOR] = static_cast<int32_t>(GREY);
  for (int32_t side = 0; side < 4; ++side) deco.data[SGRP_BORDER_COLOR_TOP + side] = static_cast<int32_t>(BLUE);
  flow = b.AddFlow(container, BLACK, &textGroup, &deco);
  const ArenaHandle start = Box_NewInlineStart(b.ctx, flow);
  const ArenaHandle end = Box_NewInlineEnd(b.ctx, flow);
  Tree_InsertBefore(&b.ctx->boxes, container, flow, start);
  Tree_InsertBefore(&b.ctx->boxes, container, 0, end);
  const ArenaHandle tail = Box_NewInlineTail(b.ctx, end);
  Tree_InsertBefore(&b.ctx->boxes, container, end, tail);
  InlineMarkBox* m = Box_As<InlineMarkBox>(b.ctx, start);
  m->x = 100, m->y = 0, m->width = 10, m->height = 24, m->endX = 180;  // reaches the line's end
  InlineMarkBox* e = Box_As<InlineMarkBox>(b.ctx, end);
  e->x = 20, e->y = 24, e->width = 2, e->height = 24, e->word6 = 0;  // the second line's piece starts at 0
  const ArenaHandle second = b.AddLine(container, 24, 24);
  b.SetLineItems(line, start, start);
  b.SetLineItems(second, tail, end);

  PaintState s = State();
  b.ClearLog();
  s.line = line;
  Paint_PaintItem(b.ctx, &s, start, &b.client);
  s.line = second;
  Paint_PaintItem(b.ctx, &s, tail, &b.client);
  EXPECT_EQ(b.log, (Lines{"fill 114,20,76,24 #FF808080", "border 114,20,76,24 1,0,1,1 #FF0000FF 98",
                          "fill 10,44,22,24 #FF808080", "border 10,44,22,24 1,1,1,0 #FF0000FF 98"}));

  // A box that ends on the line where it starts has its right border on the opening piece.
  b.SetLineItems(line, start, end);
  s = State();
  s.line = line;
  b.ClearLog();
  Paint_PaintItem(b.ctx, &s, start, &b.client);
  EXPECT_EQ(b.Lines("border"), (Lines{"border 114,20,76,24 1,1,1,1 #FF0000FF 98"}));
}

TEST_F(Items, ListMarkers) {
  StyleGroup deco = Deco();
  deco.data[SGRP_EFFECTIVE_BACKGROUND] = static_cast<int32_t>(0xFF202020u);
  flow = b.AddFlow(container, BLACK, nullptr, &deco);
  const ArenaHandle marker = Box_NewListMarker(b.ctx, flow, 3, 0);
  Tree_InsertBefore(&b.ctx->boxes, flow, 0, marker);
  ListMarkerBox* m = Box_As<ListMarkerBox>(b.ctx, marker);
  m->x = -20, m->y = 4, m->width = 16, m->height = 16;
  b.minContrast = 60;
  struct Case {
    uint16_t type;
    Lines expected;
  } cases[] = {
      {98, {}},                                                    // none
      {73, {"text -10,24,16,16 #FFFFFFFF '3.' 4 0"}},              // a counter style: ISO-8859-1 text
      {42, {"marker -10,24,16,16 #FFFFFFFF 42"}},                   // disc, black turned white on dark
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Box_As<ListMarkerBox>(b.ctx, marker)->type = c.type;
    PaintState s = State();
    b.ClearLog();
    Paint_PaintItem(b.ctx, &s, marker, &b.client);
    EXPECT_EQ(b.log, c.expected);
  }
}

// A table with a cell holding a line: backgrounds of table and cell, then their borders, in the
// decoration walk; the cell clips its content in the content walk.
class Tables : public Items {
 protected:
  void Build(int32_t cellX, int32_t cellFlags) {
    Box_As<BlockBox>(b.ctx, block)->width = 300;
    Tree_Unlink(&b.ctx->boxes, container);
    table = Box_NewTable(b.ctx, 0);
    Tree_InsertBefore(&b.ctx->boxes, block, 0, table);
    // The table's position (words 3 and 4) and size (words 7 and 8).
    Box_SetField(b.ctx, table, 3, 5);
    Box_SetField(b.ctx, table, 4, 5);
    Box_SetField(b.ctx, table, 7, 200);
    Box_SetField(b.ctx, table, 8, 60);
    StyleGroup tdeco = b.DefaultGroup(STYLE_GROUP_BLOCK_DECO);
    tdeco.data[SGRP_VISIBILITY] = PAINT_VISIBLE;
    tdeco.data[SGRP_BACKGROUND_COLOR] = static_cast<int32_t>(GREY);
    for (int32_t side = 0; side < 4; ++side) tdeco.data[SGRP_BORDER_COLOR_TOP + side] = static_cast<int32_t>(BLACK);
    // The table's border widths (words 16 to 19) and its decoration group (word 15).
    for (int32_t side = 0; side < 4; ++side) Box_SetField(b.ctx, table, 16 + side, 2);
    Box_SetField(b.ctx, table, 15, static_cast<int32_t>(b.Intern(tdeco)));
    const ArenaHandle group = Box_NewRowGroup(b.ctx, 0);
    Tree_InsertBefore(&b.ctx->boxes, table, 0, group);
    const ArenaHandle row = Box_NewRow(b.ctx, 0);
    Tree_InsertBefore(&b.ctx->boxes, group, 0, row);
    cell = Box_NewCell(b.ctx, 0);
    Tree_InsertBefore(&b.ctx->boxes, row, 0, cell);
    CellBox* c = Box_As<CellBox>(b.ctx, cell);
    c->x = cellX, c->y = 2, c->width = 50, c->height = 30, c->flags = cellFlags;
    StyleGroup cgroup = b.DefaultGroup(STYLE_GROUP_CELL);
    for (int32_t side = 0; side < 4; ++side) cgroup.data[SGRP_CELL_BORDER_TOP + side] = 1;
    StyleGroup cdeco = b.DefaultGroup(STYLE_GROUP_CELL_DECO);
    cdeco.data[SGRP_CELL_VISIBILITY] = PAINT_VISIBLE;
    cdeco.data[SGRP_BACKGROUND_COLOR] = static_cast<int32_t>(RED);
    const ArenaHandle cg = b.Intern(cgroup), cd = b.Intern(cdeco);
    c = Box_As<CellBox>(b.ctx, cell);
    c->cellGroup = cg;
    c->decoGroup = cd;
    const ArenaHandle content = b.AddBlock(cell, 960, {1, 1, 48, 28}, 0);
    Tree_InsertBefore(&b.ctx->boxes, content, 0, container);
    LineContainerBox* lc = Box_As<LineContainerBox>(b.ctx, container);
    lc->x = 0, lc->y = 0, lc->availableWidth = 48, lc->height = 24;
    Flow(BLACK);
    const ArenaHandle run = Run(0, 5, 0);
    b.SetLineItems(line, run, run);
  }
  ArenaHandle table = 0, cell = 0;
};

TEST_F(Tables, DecorationsThenClippedContent) {
  Build(10, PAINT_CELL_IN_ROW | PAINT_CELL_CLIPS);
  PaintAll();
  EXPECT_EQ(b.log, (Lines{"begin 0,0,200,100", "fill 0,0,200,100 #FFFFFFFF",
                          // table and cell backgrounds, then their borders
                          "fill 5,5,195,60 #FF808080", "fill 15,7,50,30 #FFFF0000",
                          "border 5,5,200,60 2,2,2,2 #FF000000 98", "border 15,7,50,30 1,1,1,1 #FF000000 98",
                          // the cell's padding box clips its content in both walks that enter it
                          "clip 16,8,48,28", "clip 0,0,200,100", "clip 16,8,48,28", "text 16,8,30,24 #FF000000 'Hello' 0 0", "clip 0,0,200,100", "end"}));
}

TEST_F(Tables, BackgroundBoxTableStillFillsAndClippedOutCellSkipsItsContent) {
  Build(300, PAINT_CELL_IN_ROW | PAINT_CELL_CLIPS);
  b.ctx->backgroundBox = table;
  PaintAll();
  EXPECT_EQ(b.Lines("fill 5,5"), (Lines{"fill 5,5,195,60 #FF808080"}));
  EXPECT_TRUE(b.Lines("text").empty());
  EXPECT_TRUE(b.Lines("clip").empty());
}

TEST_F(Tables, LeavingACellOutsideItsRowEndsTheRowGroup) {
  Build(10, 0);
  // A second row group after the first: the walk goes on there with the origin put back.
  const ArenaHandle group = Box_NewRowGroup(b.ctx, 0);
  Tree_InsertBefore(&b.ctx->boxes, table, 0, group);
  const ArenaHandle row = Box_NewRow(b.ctx, 0);
  Tree_InsertBefore(&b.ctx->boxes, group, 0, row);
  const ArenaHandle second = Box_NewCell(b.ctx, 0);
  Tree_InsertBefore(&b.ctx->boxes, row, 0, second);
  CellBox* c = Box_As<CellBox>(b.ctx, second);
  c->x = 100, c->y = 2, c->width = 20, c->height = 20, c->flags = PAINT_CELL_IN_ROW;
  c->decoGroup = Box_As<CellBox>(b.ctx, cell)->decoGroup;
  PaintAll();
  EXPECT_EQ(b.Lines("fill 1"), (Lines{"fill 15,7,50,30 #FFFF0000", "fill 105,7,20,20 #FFFF0000"}));
}

// The only allocations of a pass are clip entries: a failed one leaves the content unclipped and
// nothing leaked.
TEST_F(Tables, FailedClipEntriesLeaveTheContentUnclipped) {
  Build(10, PAINT_CELL_IN_ROW | PAINT_CELL_CLIPS);
  Mem_SetDebugFailAt(0, 0);
  PaintAll();
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_GE(calls, 2);
  for (int32_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE(n);
    int32_t freeBefore = 0, largestBefore = 0, freeAfter = 0, largestAfter = 0;
    Mem_Compact();
    Mem_GetFreeStats(&freeBefore, &largestBefore);
    Mem_SetDebugFailAt(n, 0);
    PaintAll();
    Mem_SetDebugFailAt(0, 0);
    Mem_Compact();
    Mem_GetFreeStats(&freeAfter, &largestAfter);
    EXPECT_EQ(freeAfter, freeBefore);
    EXPECT_EQ(b.Lines("text"), (Lines{"text 16,8,30,24 #FF000000 'Hello' 0 0"}));
    EXPECT_EQ(b.log.back(), "end");
  }
}

// An inline box with an outline on one line: its decoration with the line's items, then the
// outline walk hands the box over when its end mark closes it.
TEST_F(Items, OutlinesOfALineComeAfterItsItems) {
  StyleGroup deco = Deco();
  deco.data[SGRP_BACKGROUND_COLOR] = static_cast<int32_t>(GREY);
  deco.data[SGRP_INLINE_OUTLINE_WIDTH] = 2;
  deco.data[SGRP_INLINE_OUTLINE_OFFSET] = 1;
  deco.data[SGRP_INLINE_OUTLINE_COLOR] = static_cast<int32_t>(RED);
  deco.data[SGRP_INLINE_OUTLINE_STYLE] = 135;
  flow = b.AddFlow(container, BLACK, nullptr, &deco);
  // The line's content: start mark, the holder's run, end mark, all children of the container.
  const ArenaHandle start = Box_NewInlineStart(b.ctx, flow);
  Tree_InsertBefore(&b.ctx->boxes, container, 0, start);
  holder = Box_NewTextHolder(b.ctx, flow);
  Tree_InsertBefore(&b.ctx->boxes, container, 0, holder);
  const ArenaHandle run = Run(0, 5, 0);
  const ArenaHandle end = Box_NewInlineEnd(b.ctx, flow);
  Tree_InsertBefore(&b.ctx->boxes, container, 0, end);
  InlineMarkBox* m = Box_As<InlineMarkBox>(b.ctx, start);
  m->x = 0, m->y = 0, m->width = 4, m->height = 24, m->endX = 30;
  EXPECT_EQ(Line_NextInlineBox(b.ctx, start), run);
  EXPECT_EQ(Line_NextInlineBox(b.ctx, run), end);
  b.SetLineItems(line, start, end);
  PaintAll();
  EXPECT_EQ(b.log, (Lines{"begin 0,0,200,100", "fill 0,0,200,100 #FFFFFFFF", "fill 10,20,30,24 #FF808080",
                          "text 10,20,30,24 #FF000000 'Hello' 0 0", "border 7,17,36,30 2,2,2,2 #FFFF0000 135", "end"}));
}

// A relatively positioned inline element with its own layer of order 1: its run is skipped by the
// root layer's content walk and painted in the layer's own pass, after the rest of the line.
TEST_F(Items, InlineLayerRunsPaintInTheLayersPass) {
  Flow(BLACK);
  const ArenaHandle hello = Run(0, 5, 0);
  const ArenaHandle inner = b.AddFlow(container, RED, nullptr, nullptr);
  const ArenaHandle innerHolder = Box_NewTextHolder(b.ctx, inner);
  Tree_InsertBefore(&b.ctx->boxes, container, 0, innerHolder);
  const ArenaHandle world = b.AddRun(innerHolder, 6, 5, {36, 0, 30, 24});
  const ArenaHandle start = Box_NewInlineStart(b.ctx, inner);
  Tree_InsertBefore(&b.ctx->boxes, container, innerHolder, start);
  const ArenaHandle layer = Box_NewInlineLayer(b.ctx, 0, 1, PAINT_OPAQUE, 0, block, inner);
  Tree_InsertBefore(&b.ctx->boxes, b.ctx->rootLayer, 0, layer);
  Box_As<FlowBox>(b.ctx, inner)->layer = layer;
  // Line order: hello, the inline start, world.
  Tree_Unlink(&b.ctx->boxes, holder);
  Tree_InsertBefore(&b.ctx->boxes, container, start, holder);
  b.SetLineItems(line, hello, world);
  PaintAll();
  EXPECT_EQ(b.Lines("text"), (Lines{"text 10,20,30,24 #FF000000 'Hello' 0 0", "text 46,20,30,24 #FFFF0000 'world' 0 0"}));
  // Only the root layer's pass: the layer's run is left out.
  Tree_Unlink(&b.ctx->boxes, layer);
  PaintAll();
  EXPECT_EQ(b.Lines("text"), (Lines{"text 10,20,30,24 #FF000000 'Hello' 0 0"}));
}
}  // namespace
