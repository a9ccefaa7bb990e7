// Line boxes: heights from line-height boxes, vertical alignment, continuations and horizontal
// alignment. Text is 16 px (ascent 12, descent 4) in line height 20 unless a case says otherwise.
#include "layout/tests/line/line_fixture.h"

#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/list_markers.h"
#include "layout/style_group.h"

namespace {

class line_box : public LineTest {
 protected:
  int32_t RunY(int32_t nth) { return Field(Find(BOX_TEXT_RUN, nth), 4); }
};

TEST_F(line_box, text_sits_on_the_baseline_of_its_line_height) {
  Build("aaa", 100);
  ASSERT_EQ(Layout(), 1);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].height, 20);
  EXPECT_EQ(RunY(0) + 12, 14);  // glyph top plus ascent: the baseline
  EXPECT_EQ(Field(Find(BOX_TEXT_RUN), 6), 16);
}

TEST_F(line_box, top_and_bottom_images_take_the_line_edges) {
  struct Case {
    const char* markup;
    int32_t lineHeight, imageY, runY;
  };
  const Case cases[] = {
      {"<img 10 30 top>aa", 30, 0, 2},     // the image's top is the line's; text keeps baseline 14
      {"<img 10 30 bottom>aa", 30, 0, 2},  // its bottom is the line's bottom (30)
      {"<img 10 30>aa", 36, 0, 18},        // baseline-aligned: its bottom on the text baseline
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    TearDown();
    SetUp();
    Build(c.markup, 200);
    ASSERT_EQ(Layout(), 1);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].height, c.lineHeight);
    const ArenaHandle image = Find(BOX_IMAGE);
    EXPECT_EQ(Field(image, 3), c.imageY);
    EXPECT_EQ(Field(image, 3) + Field(image, 5), c.imageY + 30);
    EXPECT_EQ(RunY(0), c.runY);
  }
}

TEST_F(line_box, sub_and_super_move_nine_pixels_from_the_parent_glyph_top) {
  Build("aa<b va=sub>bb</b>", 200);
  ASSERT_EQ(Layout(), 1);
  EXPECT_EQ(RunY(1) - RunY(0), 9);  // the sub glyph top, 3/5 of 16 below the parent's
  TearDown();
  SetUp();
  Build("aa<b va=super>bb</b>", 200);
  ASSERT_EQ(Layout(), 1);
  EXPECT_EQ(RunY(1) + 16 - RunY(0), 9);  // the super glyph bottom there
  EXPECT_EQ(RunY(1), 2);                 // and the line grew to hold it
}

TEST_F(line_box, a_line_of_only_a_forced_break_keeps_the_break_elements_height) {
  Build("aa<br><br>bb", 100);
  ASSERT_EQ(Layout(), 1);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].height, 20);
  EXPECT_EQ(lines[2].y, 40);
}

TEST_F(line_box, strict_mode_counts_the_strut_and_inline_boxes) {
  Build("<b size=8 lh=10>aa</b>", 100);
  ASSERT_EQ(Layout(), 1);
  EXPECT_EQ(Lines()[0].height, 10);  // only the small text's line height
  TearDown();
  SetUp();
  Box_SetTreeMode2(&ctx_, 1);
  Build("<b size=8 lh=10>aa</b>", 100);
  ASSERT_EQ(Layout(), 1);
  EXPECT_EQ(Lines()[0].height, 20);  // the container's strut
}

TEST_F(line_box, an_element_over_three_lines_gets_a_span_then_a_tail) {
  Build("<b>aaaa bbbb cccc</b>", 40);
  ASSERT_EQ(Layout(), 1);
  const ArenaHandle list = Box_As<LineContainerBox>(&ctx_, container_)->lineList;
  std::vector<uint32_t> firstKinds;
  for (ArenaHandle l = Tree_GetNode(&ctx_.boxes, list)->firstChild; l; l = Tree_GetNode(&ctx_.boxes, l)->nextSibling) {
    firstKinds.push_back(Box_GetKind(&ctx_, static_cast<ArenaHandle>(Box_As<LineBox>(&ctx_, l)->layout5)));
  }
  EXPECT_EQ(firstKinds, (std::vector<uint32_t>{BOX_INLINE_START, BOX_INLINE_SPAN, BOX_INLINE_TAIL}));
  EXPECT_EQ(LineTexts(), (std::vector<std::string>{"aaaa", "bbbb", "cccc"}));
  // A reset frees them again and the layout repeats.
  Line_ResetContainer(&ctx_, container_, 0);
  EXPECT_EQ(Find(BOX_INLINE_SPAN), 0u);
  EXPECT_EQ(Find(BOX_INLINE_TAIL), 0u);
  ASSERT_EQ(Layout(), 1);
  EXPECT_EQ(LineTexts(), (std::vector<std::string>{"aaaa", "bbbb", "cccc"}));
}

TEST_F(line_box, horizontal_alignment_and_the_first_line_indent) {
  struct Case {
    int32_t align, indent, band, x, width;
  };
  // 96 px of text in a band of 296, or 20 px of indent and 80 px of text in a band of 300.
  const Case cases[] = {
      {LINE_KW_CENTER, 0, 296, 100, 96},
      {186, 0, 296, 100, 96},  // the attribute form
      {LINE_KW_RIGHT, 0, 296, 200, 96},
      {LINE_KW_RIGHT, 20, 300, 220, 80},
      {LINE_KW_LEFT, 0, 296, 0, 96},
      {31, 0, 296, 0, 96},  // justify leaves the line where it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    TearDown();
    SetUp();
    Build(c.indent ? "aaaa aaaaa" : "aaaaa aaaaaa", c.band, 99, c.align, c.indent);
    ASSERT_EQ(Layout(), 1);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].x, c.x);
    EXPECT_EQ(lines[0].width, c.width);
  }
}

TEST_F(line_box, vertical_align_offsets_follow_the_parent_glyph_box) {
  // Parent 16 px in line height 20: top -14, glyph top -12, baseline 0.
  StyleGroup parent;
  Bfmt_CopyStyleGroup(&ctx_, 0, &parent, STYLE_GROUP_TEXT);
  parent.data[SGRP_LINE_HEIGHT] = 20;
  parent.data[SGRP_ASCENT] = 12;
  parent.data[SGRP_DESCENT] = 4;
  parent.data[SGRP_TOP_OFFSET] = -14;
  struct Case {
    int32_t align, length, top;
  };
  // The element: 8 px (ascent 6, descent 2) in line height 10, half-leading 1.
  const Case cases[] = {
      {LINE_KW_BASELINE, 0, -7},    {LINE_KW_MIDDLE, 0, -9},   {LINE_KW_SUB, 0, -4},
      {LINE_KW_SUPER, 0, -12},      {LINE_KW_TEXT_BOTTOM, 0, -6}, {LINE_KW_TEXT_TOP, 0, -12},
      {LINE_KW_LENGTH, 5, -12},     {LINE_KW_TOP, 0, -14},     {LINE_KW_BOTTOM, 0, -14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    StyleGroup e = parent;
    e.data[SGRP_LINE_HEIGHT] = 10;
    e.data[SGRP_ASCENT] = 6;
    e.data[SGRP_DESCENT] = 2;
    e.data[SGRP_VERTICAL_ALIGN] = c.align;
    e.data[SGRP_VERTICAL_ALIGN_LENGTH] = c.length;
    Line_VerticalAlignOffset(&ctx_, 0, &parent, &e);
    EXPECT_EQ(e.data[SGRP_TOP_OFFSET], c.top);
  }
}

TEST_F(line_box, inline_boxes_grow_to_their_content_within_their_own_limits) {
  // Non-strict mode: an inline element without vertical edges starts with no height and takes the
  // range of what it holds, clipped to its own font's content area.
  struct Case {
    const char* markup;
    int32_t nth, endNth;  // the element's start box (kind 35) and end box (36)
    int32_t y, height;    // in the line's coordinates; the end box copies them
  };
  const Case cases[] = {
      {"<b>aa</b>", 0, 0, 2, 16},                 // the run's glyph box
      {"<b>a<img 10 30>a</b>", 0, 0, 18, 16},     // a tall image (line 36) cannot pull it past its text
      {"<b size=8>a<b>bb</b></b>", 0, 1, 8, 8},   // the outer one stops at its own 8 px
      {"<b size=8>a<b>bb</b></b>", 1, 0, 2, 16},  // the inner one holds its 16 px text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.markup << " #" << c.nth);
    TearDown();
    SetUp();
    Build(c.markup, 100);
    ASSERT_EQ(Layout(), 1);
    const ArenaHandle start = Find(BOX_INLINE_START, c.nth), end = Find(BOX_INLINE_END, c.endNth);
    EXPECT_EQ(Field(start, 3), c.y);
    EXPECT_EQ(Field(start, 5), c.height);
    EXPECT_EQ(Field(end, 3), c.y);
    EXPECT_EQ(Field(end, 5), c.height);
  }
}

}  // namespace

namespace {

// An outside marker stands before the content by the configuration's marker gap; a bullet (ascent
// below the text's) stands on the baseline by its own ascent, a counter takes the text's.
class line_marker : public LineTest {
 protected:
  ArenaHandle AddMarker(int32_t type, int32_t width, int32_t ascent, int32_t descent) {
    const ArenaHandle flow = Box_NewFlow(&ctx_);
    Tree_InsertBefore(Box_TreeOf(&ctx_), flow_, 0, flow);
    StyleGroup copy;
    Bfmt_CopyStyleGroup(&ctx_, TextGroup(fontSize_, lineHeight_), &copy, STYLE_GROUP_TEXT);
    copy.data[SGRP_VERTICAL_ALIGN_LENGTH] = ascent;
    ArenaHandle slot = 0;
    Bfmt_InternStyleGroup(&ctx_, &slot, &copy);
    SetGroup(flow, 2, slot);
    const ArenaHandle first = Tree_GetNode(Box_TreeOf(&ctx_), container_)->firstChild;
    const ArenaHandle marker = Box_InsertListMarker(&ctx_, container_, first, flow, 1, 0);
    ListMarkerBox* m = Box_As<ListMarkerBox>(&ctx_, marker);
    m->type = static_cast<uint16_t>(type);
    m->flags = LIST_MARKER_VISIBLE;
    m->width = width;
    m->height = ascent + descent;
    return marker;
  }
};

TEST_F(line_marker, an_outside_marker_keeps_the_gap_before_the_content) {
  struct Case {
    const char* name;
    int32_t type, width, ascent, descent;
    int32_t gap;
    int32_t x, y;
  };
  // 16 px text in a 20 px line: the baseline at 14.
  const Case cases[] = {
      {"a bullet on the default gap", LIST_STYLE_DISC, 4, 6, -2, LAYOUT_DEFAULT_MARKER_GAP, -4 - 8, 14 - 6},
      {"a counter", LIST_STYLE_DECIMAL, 16, 12, 4, LAYOUT_DEFAULT_MARKER_GAP, -16 - 8, 2},
      {"no gap", LIST_STYLE_DISC, 4, 6, -2, 0, -4, 14 - 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_.markerGap = c.gap;
    Build("Item", 100);
    const ArenaHandle marker = AddMarker(c.type, c.width, c.ascent, c.descent);
    ASSERT_EQ(Layout(), 1);
    const ListMarkerBox* m = Box_As<ListMarkerBox>(&ctx_, marker);
    EXPECT_EQ(m->x, c.x);
    EXPECT_EQ(m->y, c.y);
    EXPECT_EQ(Field(Find(BOX_TEXT_RUN), 3), 0);  // the content keeps its start
    TearDown();
    SetUp();
  }
}

}  // namespace
