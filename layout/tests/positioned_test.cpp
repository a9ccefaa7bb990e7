// Positioned box resolution. Where the engine's solver and CSS 2.1 section 10.3.7 / 10.6.4 agree,
// the expected values are CSS 2.1's, worked out by hand; the rows marked as deviations are this
// engine's own rules (offsets and margins of the all-auto and over-constrained cases, centring
// between auto offsets, the -1 left for shrink-to-fit).
#include <climits>
#include <cstdlib>

#include "layout/box_insert.h"
#include "layout/positioned.h"
#include "layout/tests/sizing_fixture.h"

namespace {

// "auto", "12" (pixels) or "50%".
StyleEntry Entry(const char* text) {
  // The text has to be non-empty, because s.back() is read below.
  StyleEntry e{};
  if (std::string(text) == "auto") {
    e.valueType = STYLE_VT_KEYWORD;
    e.code = CSS_KW_AUTO;
    return e;
  }
  const std::string s = text;
  const bool percent = s.back() == '%';
  // atoi stops at the percent sign, and percentages are stored in thousandths: "50%" becomes 50000
  // with the percent flag, "12" stays 12 pixels. The scaling is done in int, so only plain pixel
  // rows can use values near 2000000000.
  Bfmt_SetEntryPixels(&e, std::atoi(text) * (percent ? 1000 : 1));
  if (percent) e.flags = STYLE_UNIT_PERCENT;
  return e;
}

// in and out share one order of entries, so out[i] is what in[i] must become. A maximum of -1
// gives no width to shrink to: an auto size that no pair of offsets fixes then comes out as -1
// instead of a length.
struct AxisCase {
  const char* in[AXIS_ENTRIES];  // margin-start, margin-end, size, offset-start, offset-end
  int32_t containing, base, minimum, maximum;
  int32_t out[AXIS_ENTRIES];
  int32_t changed;
  const char* source;
};

// The rows check one sum: margins, size and offsets add up to the containing length, unless an end
// offset is held at 0 or the size is still -1. With 301 and two auto margins, 301 - 100 - 10 - 10
// leaves 181, split as 90 and 91, so the odd pixel goes to margin-end. In the percentage row 50%
// is taken of the base 400, giving 200, while the containing length is 200; the remainder would be
// -100, so the end offset is 0.
TEST(PositionedAxis, SolverCases) {
  const AxisCase cases[] = {
      {{"0", "0", "auto", "10", "10"}, 200, 200, 0, 500, {0, 0, 180, 10, 10}, 1, "CSS 10.3.7 rule 5"},
      {{"0", "0", "auto", "auto", "auto"}, 200, 200, 0, -1, {0, 0, -1, 0, 0}, 0,
       "deviation: left 0, width left to shrink-to-fit"},
      {{"0", "0", "100", "auto", "auto"}, 300, 300, 0, 500, {0, 0, 100, 100, 100}, 0,
       "deviation: centred between auto offsets"},
      {{"5", "0", "100", "10", "10"}, 300, 300, 0, 500, {0, 180, 100, 10, 10}, 1,
       "deviation: over-constrained, the surplus to margin-end"},
      {{"auto", "auto", "100", "10", "10"}, 300, 300, 0, 500, {90, 90, 100, 10, 10}, 1, "CSS 10.3.7 equal margins"},
      {{"auto", "auto", "100", "10", "10"}, 301, 301, 0, 500, {90, 91, 100, 10, 10}, 1, "CSS 10.3.7 (odd pixel)"},
      {{"auto", "0", "100", "10", "10"}, 300, 300, 0, 500, {180, 0, 100, 10, 10}, 1, "CSS 10.3.7 one auto margin"},
      {{"0", "0", "100", "50%", "auto"}, 200, 400, 0, 500, {0, 0, 100, 200, 0}, 1,
       "CSS 10.3.7: percentages of the base, not of L"},
      {{"0", "0", "auto", "auto", "20"}, 300, 300, 0, 100, {0, 0, 100, 180, 20}, 0, "CSS 10.3.7 rule 1, shrink-to-fit"},
      {{"0", "0", "auto", "auto", "20"}, 300, 300, 0, -1, {0, 0, -1, 0, 20}, 1, "deviation: shrink-to-fit pending"},
      {{"0", "0", "100", "auto", "10"}, 300, 300, 0, 500, {0, 0, 100, 190, 10}, 1, "CSS 10.3.7 rule 4"},
      {{"0", "0", "100", "10", "auto"}, 300, 300, 0, 500, {0, 0, 100, 10, 190}, 0, "CSS 10.3.7 rule 6"},
      {{"0", "0", "auto", "10", "auto"}, 300, 300, 0, 50, {0, 0, 50, 10, 240}, 0, "CSS 10.3.7 rule 3"},
      {{"auto", "auto", "auto", "10", "10"}, 300, 300, 0, 500, {0, 0, 280, 10, 10}, 1, "CSS 10.3.7 auto margins 0"},
      {{"0", "0", "400", "10", "auto"}, 300, 300, 0, 500, {0, 0, 400, 10, 0}, 0, "deviation: end offset at least 0"},
      {{"1000000000", "1000000000", "1000000000", "auto", "1000000000"}, 2000000000, 2000000000, 0, 500,
       {1000000000, 1000000000, 1000000000, -2000000000, 1000000000}, 1, "huge values do not overflow"},
      {{"2000000000", "2000000000", "2000000000", "auto", "2000000000"}, -2000000000, 0, 0, 500,
       {2000000000, 2000000000, 2000000000, INT32_MIN, 2000000000}, 1, "and saturate"},
  };
  // The two huge rows need sums wider than 32 bits. In the first, 2000000000 - 4000000000 gives
  // -2000000000, which fits again although the sum of the four entries does not. In the second the
  // result is -10000000000, which must stop at INT32_MIN.
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(c.source);
    // A new zeroed axis for each row keeps entries and the changed flag from carrying over.
    PositionedAxis axis{};
    for (int32_t i = 0; i < AXIS_ENTRIES; ++i) axis.entry[i] = Entry(c.in[i]);
    Bfmt_SolvePositionedAxis(c.containing, c.base, c.minimum, c.maximum, &axis);
    for (int32_t i = 0; i < AXIS_ENTRIES; ++i) {
      // An entry that went in as auto must come out as a number too, even where that number is the
      // pending -1.
      EXPECT_TRUE(Bfmt_EntryIsNumeric(&axis.entry[i])) << i;
      EXPECT_EQ(Bfmt_EntryValue(&axis.entry[i]), c.out[i]) << "entry " << i;
    }
    EXPECT_EQ(axis.changed, c.changed);
  }
}

class PositionedTest : public SizingTest {
 protected:
  // The rows below fill this by position, so the order of the fields must stay in step with both
  // those rows and the return in Read.
  struct Solved {
    int32_t left, width, right, marginLeft, marginRight, top, height, bottom;
  };
  static Solved Read(const BoxModelValues& v) {
    const auto at = [&v](int32_t i) { return Bfmt_EntryValue(&v.entry[i]); };
    return {at(BMV_LEFT),       at(BMV_WIDTH), at(BMV_RIGHT),  at(BMV_MARGIN_LEFT),
            at(BMV_MARGIN_RIGHT), at(BMV_TOP), at(BMV_HEIGHT), at(BMV_BOTTOM)};
  }
};

// The first row solves to 300 - 10 - 10 = 280, above the maximum, so the width becomes 100 and
// margin-right takes the remaining 180. In the second, 300 - 10 - 250 = 40 is below the minimum;
// at width 100 the margin has to be -60. The max-height row leaves 130 for margin-bottom, which
// Solved does not hold, so only top, height and bottom are compared there.
TEST_F(PositionedTest, MinAndMaxSolveAgain) {
  const struct {
    const char* style;
    int32_t cw, ch;
    Solved want;
    int32_t hAuto, vAuto;
    const char* source;
  } cases[] = {
      {"left: 10px; right: 10px; max-width: 100px", 300, 200, {10, 100, 10, 0, 180, 0, -1, 0}, 0, 1,
       "deviation: after max-width the surplus goes to margin-right"},
      {"left: 10px; right: 250px; min-width: 100px", 300, 200, {10, 100, 250, 0, -60, 0, -1, 0}, 0, 1,
       "deviation: min-width, over-constrained"},
      {"left: 0; right: 0; padding-left: 10px; padding-right: 10px", 300, 200, {0, 280, 0, 0, 0, 0, -1, 0}, 0, 1,
       "CSS 10.3.7 (own paddings)"},
      {"top: 10px; height: 50%", 300, 200, {0, 300, 0, 0, 0, 10, 100, 90}, 1, 0, "CSS 10.6.4 rule 6"},
      {"top: 10px; bottom: 10px; max-height: 50px", 300, 200, {0, 300, 0, 0, 0, 10, 50, 10}, 1, 0,
       "deviation: after max-height the surplus goes to margin-bottom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " [" + c.source + "]");
    BoxModelValues v;
    // The auto flags start at -1, a value no row expects, so a flag the resolver leaves unwritten
    // fails the test.
    int32_t hAuto = -1, vAuto = -1, changed = 0;
    Bfmt_ResolvePositionedBox(&ctx_, Style(c.style), c.cw, 0, 1000, c.ch, &v, &hAuto, &vAuto, &changed);
    const Solved s = Read(v);
    EXPECT_EQ(s.left, c.want.left);
    EXPECT_EQ(s.width, c.want.width);
    EXPECT_EQ(s.right, c.want.right);
    EXPECT_EQ(s.marginLeft, c.want.marginLeft);
    EXPECT_EQ(s.marginRight, c.want.marginRight);
    EXPECT_EQ(s.top, c.want.top);
    EXPECT_EQ(s.height, c.want.height);
    EXPECT_EQ(s.bottom, c.want.bottom);
    EXPECT_EQ(hAuto, c.hAuto);
    EXPECT_EQ(vAuto, c.vAuto);
    EXPECT_EQ(changed, 1);
  }
}

TEST_F(PositionedTest, AbsoluteBoxAgainstThePaddingBox) {
  const ArenaHandle k = Box_NewBlock(&ctx_, 64, 0);
  // The four border and padding slots run top, right, bottom, left. Borders of 5 and side paddings
  // of 10 around a content width of 200 make the 230 set below, and a height of 110 leaves a
  // padding box of 100.
  const ArenaHandle group = Fake_NewGroup(&ctx_, STYLE_GROUP_BOX,
                                          {{SGRP_BORDER_TOP, 5}, {SGRP_BORDER_TOP + 1, 5}, {SGRP_BORDER_TOP + 2, 5},
                                           {SGRP_BORDER_TOP + 3, 5}, {SGRP_PADDING_TOP + 1, 10}, {SGRP_PADDING_TOP + 3, 10}});
  BlockBox* b = As<BlockBox>(k);  // no allocation while it is held
  b->boxGroup = group;
  b->contentWidth = 200;
  b->width = 230;
  b->height = 110;
  b->marginLeft = 3;
  b->marginTop = 4;
  BoxModelValues v;
  int32_t hAuto = 0, vAuto = 0, changed = 0, widthAuto = 0;
  // The group's address holds until the next allocation: the style is built first.
  const StyleReader* r = Style("left: 0; right: 0; top: 10%; height: 20px; padding-left: 7px");
  Bfmt_ResolveAbsoluteBox(&ctx_, r, k, Box_GetBlockStyle(&ctx_, k), 0, 1000, &v, &hAuto, &vAuto, &changed, &widthAuto);
  const Solved s = Read(v);
  EXPECT_EQ(s.width, 220);      // content 200 + paddings 20; the box's own padding is not taken off
  EXPECT_EQ(s.left, 0 + 3 + 5);  // from the containing box's border edge
  EXPECT_EQ(s.top, 10 + 4 + 5);  // 10 % of the padding box height 100
  EXPECT_EQ(widthAuto, 1);
  EXPECT_EQ(changed, 1);

  // The root block's height is the view's, less its borders and margins.
  Facts().layoutHeight = 400;
  // The block is looked up again from its handle, since b must not be used after an allocation. As
  // root its own height of 110 no longer counts: 400 - 5 - 5 - 4 gives 386.
  As<BlockBox>(k)->code = BLOCK_CODE_ROOT;
  r = Style("top: 0; bottom: 0");
  Bfmt_ResolveAbsoluteBox(&ctx_, r, k, Box_GetBlockStyle(&ctx_, k), 0, 1000, &v, &hAuto, &vAuto, &changed, &widthAuto);
  EXPECT_EQ(Read(v).height, 400 - 10 - 4);
}

TEST_F(PositionedTest, ContentSizedBox) {
  // The expected sizes pair the fields as 50 + 10 = 60 wide and 20 + 4 = 24 high. From these
  // follow left = 300 - 60 - 10 = 230 and bottom = 100 - 50 - 24 = 26; the style's 999px width
  // plays no part.
  const ContentSize content{50, 20, 10, 4};
  BoxModelValues v;
  int32_t hAuto = 0, vAuto = 0, changed = 0;
  Bfmt_ResolveContentSizedBox(&ctx_, Style("right: 10px; top: 50%; width: 999px; margin-left: 7px"), &content, 300,
                              100, &v, &hAuto, &vAuto, &changed);
  const Solved s = Read(v);
  EXPECT_EQ(s.width, 60);
  EXPECT_EQ(s.left, 230);
  EXPECT_EQ(s.marginLeft, 0);  // the style's margins are not used
  EXPECT_EQ(s.height, 24);
  EXPECT_EQ(s.top, 50);
  EXPECT_EQ(s.bottom, 26);
  EXPECT_EQ(hAuto, 0);
  EXPECT_EQ(changed, 1);
}

TEST_F(PositionedTest, StaticPosition) {
  const ArenaHandle k = Box_NewBlock(&ctx_, 64, 0);
  As<BlockBox>(k)->boxGroup = Fake_NewGroup(&ctx_, STYLE_GROUP_BOX, {{SGRP_BORDER_TOP, 2}, {SGRP_BORDER_TOP + 3, 3}});
  PositionRecord record{};
  // The block's left and top borders are added to the given point: 10 + 3 and 20 + 2. With handle
  // 0, as in the next call, there is no border to add and x stays 10.
  Bfmt_SetStaticPosition(&ctx_, &record, k, 10, 20, 0, 0);
  EXPECT_EQ(record.staticX, 13);
  EXPECT_EQ(record.staticY, 22);
  EXPECT_EQ(record.staticXBox, 0u);
  Bfmt_SetStaticPosition(&ctx_, &record, 0, 10, 20, 0, 0);
  EXPECT_EQ(record.staticX, 10);

  // Keeping its own position: the referenced block's, relative to its parent.
  const ArenaHandle parent = Box_NewBlock(&ctx_, 64, 0);
  const ArenaHandle own = Box_InsertBlock(&ctx_, parent, 0, 64);
  As<BlockBox>(own)->x = 44;
  // staticXBox is input here and output afterwards: it names the block whose x is wanted, and the
  // call replaces it with that block's parent, the box the 44 is relative to. The passed x of 10
  // is not used.
  record.staticXBox = own;
  Bfmt_SetStaticPosition(&ctx_, &record, k, 10, 20, 1, 0);
  EXPECT_EQ(record.staticX, 44);
  EXPECT_EQ(record.staticXBox, parent);
  Tree_FreeSubtree(&ctx_.boxes, parent);
}

TEST_F(PositionedTest, PlaceByBottomOffset) {
  ctx_.styles = snippet_.Store();
  ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  const ArenaHandle root = Box_GetPrincipalBox(&ctx_, ctx_.rootElement);
  As<BlockBox>(root)->boxGroup = Fake_NewGroup(&ctx_, STYLE_GROUP_BOX, {{SGRP_PERCENT_HEIGHT, 400}, {SGRP_BORDER_TOP, 3}});
  // The expected y is the root's height 400 plus its top border 3, less the block's height 50 and
  // the bottom offset. A 10% offset is taken of 400, so it counts 40 and y is 313.
  const struct {
    const char* style;
    int32_t y;
  } cases[] = {
      {"bottom: 10px", 400 + 3 - 50 - 10},
      {"bottom: 10%", 400 + 3 - 50 - 40},
      {"bottom: 2em", 400 + 3 - 50},  // another relative unit counts 0
      {"bottom: 10px; top: 0", -1},   // top given: unchanged
      {"top: auto", -1},              // bottom auto: unchanged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    // The returned reader is not needed; the call is made for the style it leaves in the snippet's
    // slot, which is copied into the element below.
    Style(c.style);
    const ArenaHandle node = Node(ctx_.rootElement);
    const ArenaHandle block = Box_InsertBlock(&ctx_, root, 0, 64);
    Box_BindElementSimple(&ctx_, node, FMT_BLOCK, block);
    As<BlockBox>(block)->element = node;
    As<BlockBox>(block)->height = 50;
    As<ElementNodeBox>(node)->computed = *snippet_.Slot();
    // staticY starts at -1 so that the rows expecting no placement can tell an untouched record
    // from a computed one.
    PositionRecord record{-1, 0, -1, 0};
    Bfmt_PlaceByBottomOffset(&ctx_, block, &record);
    EXPECT_EQ(record.staticY, c.y);
    // The same root element serves every row, so its style handle is cleared before the next style
    // is built.
    As<ElementNodeBox>(node)->computed = 0;
  }
  ctx_.styles = nullptr;
}

}  // namespace
