// The items of a line over hand-built box trees: text runs with their decorations, highlight,
// blinking and selection; the layer mark; replaced items; inline pieces; list markers; and, with
// the content walk, lines, tables and cells.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/heap/mem.h"
#include "graphics/font_record.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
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

TEST_F(Items, ItemsOfAnInlineLayerPaintOnlyInItsPass) {
  StyleGroup deco = Deco();
  deco.data[SGRP_BACKGROUND_COLOR] = static_cast<int32_t>(GREY);
  Flow(BLACK, &deco);
  const ArenaHandle start = Box_NewInlineStart(b.ctx, flow);
  Tree_InsertBefore(&b.ctx->boxes, container, flow, start);
  InlineMarkBox* m = Box_As<InlineMarkBox>(b.ctx, start);
  m->x = 0, m->y = 0, m->width = 40, m->height = 24;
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
}  // namespace
