// Line extents recomputed for outline changes, and the relayout queries.
#include "layout/box_extents.h"
#include "layout/box_insert.h"
#include "layout/tests/line/line_fixture.h"
#include "style/style_vocab.h"

namespace {

class line_extents : public LineTest {
 protected:
  const LineOutsetRecord* Record() {
    // A container without a record has handle 0 here, and Record answers nullptr for it. The tests
    // use that to tell "nothing recorded" from a record of zeros.
    const ArenaHandle outsets = Box_As<LineContainerBox>(&ctx_, container_)->outsets;
    return outsets ? Box_As<LineOutsetRecord>(&ctx_, outsets) : nullptr;
  }
  // Counts lines from 0. Past the last line the walk ends on handle 0, so ask only for lines the
  // layout has made.
  ArenaHandle Line(int32_t nth) {
    ArenaHandle l = Tree_GetNode(&ctx_.boxes, Box_As<LineContainerBox>(&ctx_, container_)->lineList)->firstChild;
    while (l && nth-- > 0) l = Tree_GetNode(&ctx_.boxes, l)->nextSibling;
    return l;
  }
};

TEST_F(line_extents, a_container_without_lines_or_placeholders_needs_nothing) {
  Build("", 100);
  int32_t relayout = 0;
  ASSERT_EQ(Line_RecomputeContainerExtents(&ctx_, container_, &relayout), 1);
  EXPECT_EQ(relayout, 0);
  EXPECT_EQ(Record(), nullptr);
}

TEST_F(line_extents, an_outline_on_the_middle_line_widens_only_its_ink) {
  // A character is 8 px wide, so four and a space fill the 40 px and each word gets its own line.
  Build("aaaa <b>bbbb</b> cccc", 40);
  ASSERT_EQ(Layout(), 1);
  const std::string before = std::to_string(Lines()[1].y) + "," + std::to_string(Lines()[2].y);
  // An outline of 3 px on the element of the middle line.
  const ArenaHandle flow = Box_As<InlineMarkBox>(&ctx_, Find(BOX_INLINE_START))->flow;
  // The interned group is shared data, so the outline goes into a local copy, which is interned
  // again and set on the flow as field 6.
  StyleGroup deco;
  Bfmt_CopyStyleGroup(&ctx_, 0, &deco, STYLE_GROUP_INLINE_DECO);
  deco.data[SGRP_INLINE_OUTLINE_WIDTH] = 3;
  ArenaHandle slot = 0;
  Bfmt_InternStyleGroup(&ctx_, &slot, &deco);
  SetGroup(flow, 6, slot);
  int32_t left = 0, right = 0, above = 0, below = 0, relayout = 0;
  Line_RecomputeLineExtents(&ctx_, Line(1), &left, &right, &above, &below, &relayout);
  // The line is 20 px high and the glyph box 12 + 4 = 16, which leaves 2 px above and below. A 3
  // px outline therefore sticks out by 1.
  EXPECT_EQ(above, 3 - 2);  // the glyph box starts 2 px into the line
  EXPECT_EQ(below, 3 - 2);
  EXPECT_EQ(left, -3);
  Line_RecomputeLineExtents(&ctx_, Line(0), &left, &right, &above, &below, &relayout);
  EXPECT_EQ(above, 0);
  ASSERT_EQ(Line_RecomputeContainerExtents(&ctx_, container_, &relayout), 1);
  EXPECT_EQ(relayout, 0);
  ASSERT_NE(Record(), nullptr);
  EXPECT_EQ(Record()->inkAbove, 1);
  // Ink changes must not move lines: relayout stays 0 and the y positions match those taken before
  // the outline.
  EXPECT_EQ(std::to_string(Lines()[1].y) + "," + std::to_string(Lines()[2].y), before);
}

TEST_F(line_extents, a_float_inheriting_its_outline_stops_at_its_line) {
  Build("aaaa bbbb<float left 10 10>cccc", 40);
  ASSERT_EQ(Layout(), 1);
  ASSERT_GE(Lines().size(), 3u);
  // The float's element says outline-width: inherit.
  ArenaHandle spec = 0, none = 0;
  StyleBuilder b;
  ASSERT_EQ(Sty_BeginBuild(&b, &store_, &spec, &none, 0), 1);
  Sty_AddKeyword(&b, STYLE_PROP_OUTLINE_WIDTH, 0, CSS_KW_INHERIT);
  ASSERT_EQ(Sty_EndBuild(&b), 1);
  ArenaHandle node = 0;
  ASSERT_EQ(Box_AddElementNode(&ctx_, ctx_.boxes.root, 0, spec, 0, 0, &node), 1);
  const ArenaHandle anchor = Find(BOX_FLOAT_ANCHOR);
  const ArenaHandle wrapper = Box_As<FloatAnchorBox>(&ctx_, anchor)->wrapper;
  // The element is set on the block inside the float's wrapper, so the query has to go from the
  // anchor through the wrapper to that block.
  Box_As<BlockBox>(&ctx_, Tree_GetNode(&ctx_.boxes, wrapper)->firstChild)->element = node;
  EXPECT_EQ(Line_PlaceholderElement(&ctx_, anchor, BOX_FLOAT_ANCHOR), node);
  int32_t relayout = 0;
  ASSERT_EQ(Line_RecomputeContainerExtents(&ctx_, container_, &relayout), 1);
  EXPECT_EQ(relayout, 1);
}

}  // namespace
