// Side values of in-flow blocks. Where the engine and CSS 2.1 agree the expected values are
// CSS 2.1's used values, worked out by hand from sections 8, 10.3 and 10.6; the rows marked as
// deviations follow this engine's own modes (squeeze, restricted sides, alignment hints, zoom,
// the percentage height base).
#include <climits>

#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/tests/sizing_fixture.h"
#include "style/style_getters.h"

namespace {

class BoxSidesTest : public SizingTest {
 protected:
  // The flags are assigned, not merged, so the block carries exactly the bits given here and none
  // that Box_NewBlock may have set.
  ArenaHandle NewBlock(int32_t flags = 0) {
    const ArenaHandle b = Box_NewBlock(&ctx_, 64, 0);
    As<BlockBox>(b)->flags = flags;
    return b;
  }
  // Collects the block's margins in the order of BoxSides: top, right, bottom, left. The right
  // margin is stored in growthOffset, which the later tests rely on as well.
  BoxSides Margins(ArenaHandle b) {
    const BlockBox* p = As<BlockBox>(b);
    return {p->marginTop, p->growthOffset, p->marginBottom, p->marginLeft};
  }
  // Turns declarations into the entry array that the margin and percentage functions work on.
  // Nothing is resolved yet: percentages, auto and none are still in the entries.
  BoxModelValues Values(const std::string& declarations) {
    BoxModelValues v;
    Sty_ApplyEntries(v.entry, Style(declarations), 256);
    return v;
  }
};

// One row of the table. cw and aw are the containing and available widths and ch is the containing
// height, with -1 for no definite height. The same -1 in the expected height means auto.
struct BlockCase {
  const char* style;
  int32_t cw, aw, ch;
  int32_t width, widthAuto, height;
  BoxSides margins, borders, paddings;
  const char* source;
};

TEST_F(BoxSidesTest, InFlowBlockSides) {
  // The expected width leaves out the margins but includes borders and paddings. In the second row
  // 300 - 30 - 30 gives 240, and the 1px paddings are not taken off. Vertical margins and paddings
  // take their percentages from the width too: 10% of 300 is 30 and 5% is 15. Where the limits
  // conflict the minimum wins: 500 is cut to 400 and then raised to 450.
  const BlockCase cases[] = {
      {"margin-top: 10%", 300, 300, -1, 300, 1, -1, {30, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, "CSS 8.3"},
      {"margin: 10%; padding: 5% 1px", 300, 300, -1, 240, 1, -1, {30, 30, 30, 30}, {0, 0, 0, 0}, {15, 1, 15, 1},
       "CSS 8.3, 8.4"},
      {"border-left-style: none; border-left-width: 5px; border-top-style: hidden; border-top-width: 5px;"
       "border-right-style: solid; border-right-width: 5px",
       300, 300, -1, 300, 1, -1, {0, 0, 0, 0}, {0, 5, 0, 0}, {0, 0, 0, 0}, "CSS 8.5.3"},
      {"border-bottom-style: solid", 300, 300, -1, 300, 1, -1, {0, 0, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 0},
       "CSS 8.5.1 (medium is 4 here)"},
      {"width: 500px; max-width: 400px; min-width: 450px", 600, 600, -1, 450, 0, -1, {0, 0, 0, 0}, {0, 0, 0, 0},
       {0, 0, 0, 0}, "CSS 10.4"},
      {"margin-left: 10px; margin-right: 20px", 320, 320, -1, 290, 1, -1, {0, 20, 0, 10}, {0, 0, 0, 0}, {0, 0, 0, 0},
       "CSS 10.3.3"},
      {"margin-left: auto; margin-right: auto; width: 50%", 320, 320, -1, 160, 0, -1, {0, 0, 0, 0}, {0, 0, 0, 0},
       {0, 0, 0, 0}, "deviation: auto margins left at 0 by this resolver"},
      {"height: 50%", 300, 300, 200, 300, 1, 100, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, "CSS 10.5"},
      {"height: 100px; max-height: 20%; min-height: 10px", 300, 300, 200, 300, 1, 40, {0, 0, 0, 0}, {0, 0, 0, 0},
       {0, 0, 0, 0}, "CSS 10.7"},
      {"width: 100px; margin: 1000000000px", 300, 300, -1, 100, 0, -1,
       {1000000000, 1000000000, 1000000000, 1000000000}, {0, 0, 0, 0}, {0, 0, 0, 0}, "CSS 10.3.3 (huge margins)"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " [" + c.source + "]");
    const ArenaHandle b = NewBlock();
    // The resolver spreads its results over two places: the margins and the width go into the
    // block, while borders, paddings, height and the auto flag come back in out. The width is in
    // both and has to agree.
    BoxSidesOutput out{};
    Bfmt_ResolveBlockSides(&ctx_, Style(c.style), b, &out, c.cw, c.aw, c.ch);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(As<BlockBox>(b)->width, c.width);
    EXPECT_EQ(out.widthAuto, c.widthAuto);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(Margins(b), c.margins);
    EXPECT_EQ(out.borders, c.borders);
    EXPECT_EQ(out.paddings, c.paddings);
  }
}

TEST_F(BoxSidesTest, ZoomScalesTheDefaultBorderWidth) {  // deviation: the frame's zoom
  // The default border width of 4 doubles to 8 at this factor. The left border keeps its declared
  // 3px, so the zoom touches only the sides without a width of their own.
  Facts().zoomFactor = 512;
  BoxSidesOutput out{};
  Bfmt_ResolveBlockSides(&ctx_, Style("border-style: solid; border-left-width: 3px"), NewBlock(), &out, 100, 100, -1);
  EXPECT_EQ(out.borders, (BoxSides{8, 8, 8, 3}));
}

TEST_F(BoxSidesTest, ExFormKeepsSidesOutOfTheGroup) {
  StyleGroup group;
  // Handle 0 means no existing group, so the copy gives a filled group to start from. The 9 set
  // next is a leftover that the call has to clear.
  Bfmt_CopyStyleGroup(&ctx_, 0, &group, STYLE_GROUP_BOX);
  group.data[SGRP_PADDING_TOP] = 9;
  BoxSidesOutput out{};
  int32_t width = 0;
  // The Ex form returns the width through a pointer and writes to the group passed in. 200 less
  // the left margin of 10 gives 190, and the paddings are part of that width.
  Bfmt_ResolveBlockSidesEx(&ctx_, Style("padding: 4px; height: 30px; margin-left: 10px"), NewBlock(), &width, &group,
                           &out, 200, -1);
  EXPECT_EQ(width, 190);
  EXPECT_EQ(out.paddings, (BoxSides{4, 4, 4, 4}));
  // The resolved paddings are in out only. The group gets 0 in place of the stale 9, so no later
  // reader mistakes the old value for a current one.
  EXPECT_EQ(group.data[SGRP_PADDING_TOP], 0);
  EXPECT_EQ(group.data[SGRP_HEIGHT], 30);
  // A fixed height is stored twice, as the height itself and as the base for the percentage
  // heights of children.
  EXPECT_EQ(group.data[SGRP_PERCENT_HEIGHT], 30);
}

// One row of the margin table. available is the width to fill, align the alignment hint with 0 for
// none, and blockFlags the flags of the block under test. The expected width is that of the
// content.
struct MarginCase {
  const char* style;
  int32_t available, align, blockFlags;
  int32_t marginLeft, marginRight, width, widthAuto;
  const char* source;
};

TEST_F(BoxSidesTest, HorizontalMargins) {
  // With a fixed width the right margin takes what is left: 320 - 200 - 10 = 110, or 320 - 400 -
  // 10 = -90 when the box is too wide. Two auto margins halve the rest, but become 0 when it is
  // negative. With auto width the content takes it all: 320 - 10 - 15 - 5 = 290. The centre hint
  // splits an odd rest of 119 into 59 and 60, the extra unit going right. Border-box sizing takes
  // the paddings out of the 200, leaving 180.
  const MarginCase cases[] = {
      {"width: 200px; margin-left: 10px; margin-right: auto", 320, 0, 0, 10, 110, 200, 0, "CSS 10.3.3"},
      {"margin-left: 10px; margin-right: 20px", 320, 0, 0, 10, 20, 290, 1, "CSS 10.3.3"},
      {"width: 200px; margin-left: 10px; margin-right: 10px", 320, 0, 0, 10, 110, 200, 0, "CSS 10.3.3 over-constrained"},
      {"width: 400px; margin-left: 10px; margin-right: 10px", 320, 0, 0, 10, -90, 400, 0, "CSS 10.3.3 negative"},
      {"width: 200px; margin-left: auto; margin-right: auto", 320, 0, 0, 60, 60, 200, 0, "CSS 10.3.3 centred"},
      {"width: auto; margin-left: auto; margin-right: auto", 320, 0, 0, 0, 0, 320, 1, "CSS 10.3.3"},
      {"padding-left: 10px; padding-right: 15px; border-left-style: solid; border-left-width: 5px", 320, 0, 0, 0, 0,
       290, 1, "CSS 10.3.3"},
      {"width: 200px; margin-left: auto; margin-right: auto", 100, 0, 0, 0, 0, 200, 0, "CSS 10.3.3 (negative to 0)"},
      {"width: 200px", 320, 189, 0, 120, 0, 200, 0, "deviation: right hint"},
      {"width: 201px", 320, 186, 0, 59, 60, 201, 0, "deviation: centre hint"},
      {"width: 200px; padding-left: 10px; padding-right: 10px", 320, 0, BLOCK_BORDER_BOX, 0, 120, 180, 0,
       "border-box sizing"},
  };
  for (const MarginCase& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " [" + c.source + "]");
    BoxModelValues v = Values(c.style);
    // Percentages and none have to become numbers before the margins are worked out, as in the
    // resolver's normal order. There is no height base here, hence the -1.
    Bfmt_ResolveBoxPercents(&v, c.available, -1);
    // Neither 0 nor 1, so a call that forgot to write the flag would fail the check.
    int32_t widthAuto = -1;
    const int32_t width = Bfmt_ResolveHorizontalMargins(&ctx_, NewBlock(c.blockFlags), c.available, c.align, &v,
                                                        &widthAuto);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(widthAuto, c.widthAuto);
    // The used margins replace the declared ones in the entries. The function returns only the
    // width, so its caller reads the margins from v.
    EXPECT_EQ(Bfmt_EntryValue(&v.entry[BMV_MARGIN_LEFT]), c.marginLeft);
    EXPECT_EQ(Bfmt_EntryValue(&v.entry[BMV_MARGIN_RIGHT]), c.marginRight);
  }
}

TEST_F(BoxSidesTest, BoxPercentsAndNoneSentinels) {
  // The bases are a width of 200 and a height of 80. The minimum width is 100, while the maximum
  // of 10% would be 20 and lies below it. The bottom padding is 20 from the width, where the
  // height would have given 8.
  BoxModelValues v = Values("min-width: 50%; max-width: 10%; max-height: none; min-height: 25%; padding-bottom: 10%");
  EXPECT_EQ(Bfmt_ResolveBoxPercents(&v, 200, 80), 1);
  EXPECT_EQ(Bfmt_EntryValue(&v.entry[BMV_MIN_WIDTH]), 100);
  EXPECT_EQ(Bfmt_EntryValue(&v.entry[BMV_MAX_WIDTH]), 100);  // raised to the minimum
  // none becomes the largest int, so later code can clamp against it with a plain comparison.
  EXPECT_EQ(Bfmt_EntryValue(&v.entry[BMV_MAX_HEIGHT]), INT32_MAX);
  EXPECT_EQ(Bfmt_EntryValue(&v.entry[BMV_MIN_HEIGHT]), 20);
  EXPECT_EQ(Bfmt_EntryValue(&v.entry[BMV_PADDING_BOTTOM]), 20);  // against the width, as CSS 8.4
  BoxModelValues plain = Values("width: 10px");
  // The return value tells whether a percentage was met, so declarations in pixels alone give 0.
  EXPECT_EQ(Bfmt_ResolveBoxPercents(&plain, 200, 80), 0);
}

// One row of the squeeze table. content is the width the content asks for and budget the most that
// the sides may take. The want fields are the sides after squeezing, result the width left for the
// content.
struct SqueezeCase {
  int32_t available, widthAuto, content, budget;
  HorizontalSides borders, paddings, margins;
  HorizontalSides wantBorders, wantPaddings, wantMargins;
  int32_t result;
  const char* note;
};

// Squeezing is this engine's own (deviation throughout).
TEST_F(BoxSidesTest, SqueezeSides) {
  // The room for the sides is the available width less the content, capped by the budget. Borders
  // are served first, then paddings, then margins. A group that does not fit shares the rest in
  // proportion: with 6 left, paddings of 6 and 2 become 5 and 1, and with 4 left, margins of 6 and
  // 2 become 3 and 1. With no room at all an existing border still keeps 1, which comes off the
  // content: 100 - 2 = 98.
  const SqueezeCase cases[] = {
      {101, 1, 100, 50, {3, 3}, {4, 4}, {5, 5}, {0, 1}, {0, 0}, {0, 0}, 100, "room 1: left keeps 1"},
      {100, 1, 100, 50, {3, 3}, {4, 4}, {5, 5}, {1, 1}, {0, 0}, {0, 0}, 98, "room 0: each keeps 1"},
      {100, 1, 100, 50, {0, 3}, {0, 0}, {0, 0}, {0, 1}, {0, 0}, {0, 0}, 99, "room 0, only a left border"},
      {110, 1, 100, 50, {2, 2}, {6, 2}, {5, 5}, {2, 2}, {5, 1}, {0, 0}, 100, "paddings share the rest"},
      {116, 1, 100, 50, {2, 2}, {4, 4}, {6, 2}, {2, 2}, {4, 4}, {3, 1}, 100, "margins share the rest"},
      {200, 0, 100, 50, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, 100, "fits: nothing shrinks"},
      {120, 1, 100, 10, {2, 2}, {20, 20}, {0, 0}, {2, 2}, {3, 3}, {0, 0}, 110, "budget caps the room"},
  };
  for (const SqueezeCase& c : cases) {
    SCOPED_TRACE(c.note);
    // The call shrinks the sides in place, so each row works on copies and leaves the table as it
    // is.
    HorizontalSides b = c.borders, p = c.paddings, m = c.margins;
    EXPECT_EQ(Bfmt_SqueezeSides(&ctx_, c.available, c.widthAuto, c.content, c.budget, &b, &p, &m), c.result);
    EXPECT_EQ(b.left, c.wantBorders.left);
    EXPECT_EQ(b.right, c.wantBorders.right);
    EXPECT_EQ(p.left, c.wantPaddings.left);
    EXPECT_EQ(p.right, c.wantPaddings.right);
    EXPECT_EQ(m.left, c.wantMargins.left);
    EXPECT_EQ(m.right, c.wantMargins.right);
  }
  // The strict setting drops paddings and margins of a squeezed box.
  Facts().strictSqueeze = 1;
  HorizontalSides b{2, 2}, p{6, 2}, m{5, 5};
  // Only the borders of 2 + 2 remain, so the content gets 110 - 4 = 106, more than the 100 it
  // asked for.
  EXPECT_EQ(Bfmt_SqueezeSides(&ctx_, 110, 1, 100, 50, &b, &p, &m), 106);
  EXPECT_EQ(p.left + p.right + m.left + m.right, 0);
}

TEST_F(BoxSidesTest, SqueezeFlagFitsTheBlock) {  // deviation: the frame's squeeze flag
  Facts().zoomFlags = LAYOUT_ZOOM_SQUEEZE;
  const ArenaHandle b = NewBlock();
  BoxSidesOutput out{};
  Bfmt_ResolveBlockSides(&ctx_, Style("width: 100px; padding: 0 30px; margin-left: -5px; margin-right: 20px"), b,
                         &out, 100, 100, -1);
  // Width 100 is the box; its content (40) plus sides does not fit a half of 100: sides get 50.
  EXPECT_EQ(As<BlockBox>(b)->marginLeft, 0);
  // The paddings and the right margin ask for 30 + 30 + 20 = 80 and are cut to 50 together. The
  // check is on the sum, so it does not depend on how the cut is rounded for each side.
  // growthOffset is the right margin.
  EXPECT_EQ(out.paddings.left + out.paddings.right + As<BlockBox>(b)->growthOffset, 50);
  // The margin is not part of the width, so only the squeezed paddings are added to the content of
  // 40.
  EXPECT_EQ(out.width, 40 + out.paddings.left + out.paddings.right);
}

TEST_F(BoxSidesTest, FitFloatWidth) {  // deviation: squeeze of floats and inline blocks
  // Too wide for 100: the sides give way and the content is at most the preferred width.
  BoxSidesOutput out{};
  out.width = 150;
  out.widthAuto = 1;
  out.paddings = {0, 10, 0, 10};
  out.preferredWidth = 60;
  // The content of 150 - 20 = 130 is wider than the 100 available, which leaves no room for
  // paddings. The width that could be used is 100, but the preferred width limits it to 60.
  EXPECT_EQ(Bfmt_FitFloatWidth(&ctx_, 100, 0, NewBlock(), &out), 60);
  EXPECT_EQ(out.paddings.left + out.paddings.right, 0);
  // It fits, but with the shrink flag sides above half the width are squeezed to that half.
  out = {};
  out.width = 60;
  out.widthAuto = 1;
  out.paddings = {0, 30, 0, 30};
  out.preferredWidth = 100;
  // The paddings take up the whole 60 and exceed half of the available 100. Cut to 25 each they
  // leave 100 - 50 = 50, which is below the preferred 100 and is returned as it is.
  EXPECT_EQ(Bfmt_FitFloatWidth(&ctx_, 100, 1, NewBlock(), &out), 50);
  EXPECT_EQ(out.paddings.left, 25);
  EXPECT_EQ(out.paddings.right, 25);
  // The call above changed the paddings in place, so the same input has to be set up again before
  // trying it without the flag.
  out.paddings = {0, 30, 0, 30};
  out.width = 60;
  // A return value of 0 means that nothing was changed, not that the width is 0. A caller has to
  // keep its own width in that case.
  EXPECT_EQ(Bfmt_FitFloatWidth(&ctx_, 100, 0, NewBlock(), &out), 0);  // without it: unchanged
  EXPECT_EQ(out.paddings.left, 30);
}

TEST_F(BoxSidesTest, RestrictedModeLimitsSides) {  // deviation: restricted mode
  Facts().restrictions = LAYOUT_RESTRICT_VERTICAL;
  BoxSidesOutput out{};
  const ArenaHandle b = NewBlock();
  Bfmt_ResolveBlockSides(&ctx_, Style("margin: 10px; padding: 5px"), b, &out, 300, 300, -1);
  // The vertical restriction sets the top and bottom margins and paddings to 0 and leaves the left
  // and right ones at their declared values.
  EXPECT_EQ(Margins(b), (BoxSides{0, 10, 0, 10}));
  EXPECT_EQ(out.paddings, (BoxSides{0, 5, 0, 5}));

  // With a principal box the internal limits apply: margin-left at most 4, padding-right at most 2.
  Facts().restrictions = LAYOUT_RESTRICT_HORIZONTAL;
  const StyleReader* r = Style("#94: 4px; #96: 2px; #92: -3px");
  // The top padding of -1 and the other vertical values are there to show that the horizontal
  // restriction does not touch them.
  BoxSides margins{9, 9, 9, 9}, paddings{-1, 7, 7, 7};
  Bfmt_ApplySideLimits(&ctx_, r, NewBlock(), &margins, &paddings, nullptr);
  // The left margin is cut from 9 to its limit of 4. The limit for the right margin is negative
  // and counts as 0, so the margin becomes 0 and not -3.
  EXPECT_EQ(margins, (BoxSides{9, 0, 9, 4}));
  // The left padding has no limit in the style, and that means 0 here, not unlimited: 7 drops to 0
  // while the right one is cut to 2.
  EXPECT_EQ(paddings, (BoxSides{-1, 2, 7, 0}));
}

TEST_F(BoxSidesTest, OutsideMarkerStartMargin) {  // deviation: restricted mode list markers
  Facts().restrictions = LAYOUT_RESTRICT_HORIZONTAL;
  // start is the left margin the call begins with; left and right are the margins it must leave
  // behind. The limit of 100px in each row is high enough not to cut the widened margin.
  const struct {
    const char* style;
    int32_t start, left, right;
  } cases[] = {
      {"list-style-type: disc; #94: 100px; margin-left: 2px", 2, 16, 0},    // 1 em
      {"list-style-type: square; #94: 100px; margin-left: 30px", 30, 30, 0},  // already wider
      {"list-style-type: none; #94: 100px", 0, 8, 0},                         // 1/2 em
      {"list-style-type: decimal; #94: 100px", 0, 40, 0},                     // 5/2 em
      {"list-style-type: disc; direction: rtl; #92: 100px", 0, 0, 16},        // the start is the right
      {"list-style-type: disc; list-style-position: inside; #94: 100px", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    BoxSides margins{0, 0, 0, c.start};
    BoxModelValues v = Values(c.style);
    // The paddings may be null when only the margins matter. Passing v makes the call update the
    // entries as well, so that both copies of the left margin agree.
    Bfmt_ApplySideLimits(&ctx_, Style(c.style), NewBlock(BLOCK_OUTSIDE_MARKER), &margins, nullptr, &v);
    EXPECT_EQ(margins.left, c.left);
    EXPECT_EQ(margins.right, c.right);
    EXPECT_EQ(Bfmt_EntryValue(&v.entry[BMV_MARGIN_LEFT]), c.left);
  }
}

TEST_F(BoxSidesTest, ReadersOfTheComputedRecord) {
  const StyleReader* r = Style("width: 50%; margin: 10% auto 5px 3px; padding: 1px 2px 3px 4px; text-indent: 2em");
  // A percentage is not a fixed width, so the answer is the -1 that stands for none, where 70px
  // further down gives 70.
  EXPECT_EQ(Bfmt_GetFixedWidth(r), -1);
  BoxSides sides;
  // The property passed is the first of four, and the sides are read from it in the order top,
  // right, bottom, left.
  Bfmt_ReadSides(r, &sides, STYLE_PROP_PADDING_TOP);
  EXPECT_EQ(sides, (BoxSides{1, 2, 3, 4}));
  Bfmt_ReadSides(r, &sides, STYLE_PROP_MARGIN_TOP);
  // This reader has no base to resolve against, so both the 10% and the auto side come out as 0. A
  // caller that has to tell them from a real 0 needs one of the readers below.
  EXPECT_EQ(sides, (BoxSides{0, 0, 5, 3}));
  Bfmt_ReadSidesPercent(r, &sides, 200, STYLE_PROP_MARGIN_TOP);
  // With a base of 200 the top margin becomes 20. The auto side is still 0.
  EXPECT_EQ(sides, (BoxSides{20, 0, 5, 3}));
  // The two auto flags start with the opposite of the expected values, so the checks below prove
  // that both are written.
  int32_t rightAuto = 0, rightUnit = 0, leftAuto = 1, leftUnit = 0;
  Bfmt_ReadMargins(r, &sides, 200, &rightAuto, &rightUnit, &leftAuto, &leftUnit);
  EXPECT_EQ(sides, (BoxSides{20, 0, 5, 3}));
  EXPECT_EQ(rightAuto, 1);
  EXPECT_EQ(leftAuto, 0);
  EXPECT_EQ(Bfmt_GetTextIndentPx(r), 0);  // not pixels
  EXPECT_EQ(Bfmt_GetTextIndentPx(Style("text-indent: 7px")), 7);
  EXPECT_EQ(Bfmt_GetFixedWidth(Style("width: 70px")), 70);
  Bfmt_ReadMargins(Style("margin-top: 1px"), &sides, 200, &rightAuto, &rightUnit, &leftAuto, &leftUnit);
  EXPECT_EQ(rightUnit, 32);  // absent
}

TEST_F(BoxSidesTest, RelativeOffsets) {
  const struct {
    const char* style;
    int32_t flags, cw, ch, x, y;
  } cases[] = {
      {"left: 10%; top: 5px", BLOCK_RELATIVE, 200, 100, 20, 5},
      {"right: 7px; bottom: 10%", BLOCK_RELATIVE, 200, 100, -7, -10},
      {"left: 3px; right: 7px; top: 50%", BLOCK_RELATIVE, 200, -1, 3, 0},  // no height base
      {"left: 10%", BLOCK_RELATIVE, -1, -1, 0, 0},
      {"left: 10px; top: 5px", 0, 200, 100, 0, 0},  // not relatively positioned
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    StyleGroup g;
    Bfmt_CopyStyleGroup(&ctx_, 0, &g, STYLE_GROUP_BOX);
    // A stale value that has to be overwritten in each case, including the last one, where the
    // block is not relatively positioned and has to end up with 0.
    g.data[SGRP_RELATIVE_X] = 99;
    Bfmt_SetBoxRelativeOffsets(&ctx_, Style(c.style), NewBlock(c.flags), &g, c.cw, c.ch);
    EXPECT_EQ(g.data[SGRP_RELATIVE_X], c.x);
    EXPECT_EQ(g.data[SGRP_RELATIVE_Y], c.y);
  }
}

// The percentage height base over a small tree: root block > wrapper or block > block.
TEST_F(BoxSidesTest, PercentHeightBase) {
  // The view height, the default of 77 and the heights set below all differ, so each expected
  // value shows which source the base came from.
  Facts().layoutHeight = 480;
  ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  const ArenaHandle root = Box_GetPrincipalBox(&ctx_, ctx_.rootElement);
  ASSERT_EQ(As<BlockBox>(root)->code, BLOCK_CODE_ROOT);

  // The chain is root > child > leaf. The questions are asked for the leaf, and the child's height
  // is varied to see where the upward walk stops.
  const ArenaHandle child = Box_InsertBlock(&ctx_, root, 0, 64);
  const ArenaHandle leaf = Box_InsertBlock(&ctx_, child, 0, 64);
  EXPECT_EQ(Bfmt_PercentHeightBase(&ctx_, leaf, 77), 77);  // the tree mode is off: the default
  Box_SetTreeMode1(&ctx_, 1);
  EXPECT_EQ(Bfmt_PercentHeightBase(&ctx_, leaf, 77), 480);  // up to the root block: the view's height

  // A block of fixed height: its laid-out height less its vertical borders and paddings.
  As<BlockBox>(child)->boxGroup = Fake_NewGroup(&ctx_, STYLE_GROUP_BOX, {{SGRP_HEIGHT, 100}, {SGRP_PADDING_TOP, 10}});
  // The laid-out height of 120 is what counts, not the 100 in the group: 120 less the top padding
  // of 10 gives 110.
  As<BlockBox>(child)->height = 120;
  EXPECT_EQ(Bfmt_PercentHeightBase(&ctx_, leaf, 77), 110);
  // An auto-height block with a known percentage height: that, clamped by its limits.
  As<BlockBox>(child)->flags |= BLOCK_AUTO_HEIGHT;
  As<BlockBox>(child)->boxGroup =
      Fake_NewGroup(&ctx_, STYLE_GROUP_BOX, {{SGRP_PERCENT_HEIGHT, 300}, {SGRP_MAX_HEIGHT, 250}});
  // The known height of 300 is cut to the maximum of 250. The laid-out height of 120 is not used
  // once the block is flagged as auto height.
  EXPECT_EQ(Bfmt_PercentHeightBase(&ctx_, leaf, 77), 250);

  // The content block of a cell with a height in pixels resolves against that height, in any mode.
  const ArenaHandle cell = Box_InsertCell(&ctx_, root, 0, 0);
  const ArenaHandle cellWrapper = Box_InsertAnonymousCellWrapper(&ctx_, cell);
  // The chain is cell > wrapper > content block > inCell. The code given to the content block is
  // what marks it as the content of a cell.
  const ArenaHandle content = Box_InsertBlock(&ctx_, cellWrapper, 0, BLOCK_CODE_CELL_CONTENT);
  const ArenaHandle inCell = Box_InsertBlock(&ctx_, content, 0, 64);
  Box_SetField(&ctx_, cell, CELL_FIELD_SPECIFIED_HEIGHT, 90);
  EXPECT_EQ(Bfmt_PercentHeightBase(&ctx_, inCell, 77), -1);  // no pixel height flag: the walk stops at the wrapper
  // The specified height of 90 was already stored, but it serves as a base only once this flag
  // says that it is in pixels.
  As<CellBox>(cell)->flags |= CELL_HEIGHT_PIXELS;
  EXPECT_EQ(Bfmt_PercentHeightBase(&ctx_, inCell, 77), 90);
  Box_SetTreeMode1(&ctx_, 0);
  // The leaf got the default with the tree mode off, but the cell's height is found in both modes.
  EXPECT_EQ(Bfmt_PercentHeightBase(&ctx_, inCell, 77), 90);
  Box_SetTreeMode1(&ctx_, 1);

  // An absolutely positioned wrapper on the way: no base, and a percentage height resolves to 0.
  const ArenaHandle wrapper = Box_InsertPositionTrio(&ctx_, root, WRAPPER_ABSOLUTE);
  const ArenaHandle inner = Box_InsertBlock(&ctx_, wrapper, 0, 64);
  const ArenaHandle box = Box_InsertBlock(&ctx_, inner, 0, 64);
  // The result is -1 for no base, not the default of 77. The default is used when the tree mode is
  // off, not when the walk ends without an answer.
  EXPECT_EQ(Bfmt_PercentHeightBase(&ctx_, box, 77), -1);
  BoxSidesOutput out{};
  Bfmt_ResolveBlockSides(&ctx_, Style("height: 50%"), box, &out, 100, 100, 200);
  // The containing height of 200 passed in would have given 100. The tree mode is on, so the base
  // found in the tree takes its place, and without one the percentage comes to 0.
  EXPECT_EQ(out.height, 0);
}

TEST_F(BoxSidesTest, ContainingBlocksAndSizes) {
  // Layout size, client size and the root block's own sizes all differ, so each result below can
  // be traced to one source.
  Facts().layoutWidth = 320;
  Facts().layoutHeight = 480;
  Facts().clientWidth = 300;
  Facts().clientHeight = 500;
  ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  const ArenaHandle root = Box_GetPrincipalBox(&ctx_, ctx_.rootElement);
  As<BlockBox>(root)->contentWidth = 310;
  As<BlockBox>(root)->boxGroup = Fake_NewGroup(&ctx_, STYLE_GROUP_BOX, {{SGRP_PERCENT_HEIGHT, 470}});
  const ArenaHandle child = Box_InsertBlock(&ctx_, root, 0, 64);
  int32_t w = 0, h = 0;
  EXPECT_EQ(Bfmt_FindContainingBlock(&ctx_, child, &w, &h), root);
  // The width is the root block's content width of 310, not the view's 320. The height is the
  // stored percentage base of 470.
  EXPECT_EQ(w, 310);
  EXPECT_EQ(h, 470);

  // A wrapper contained by the root block sees the view's layout size; a fixed one the smaller of
  // the client and layout sizes.
  const ArenaHandle absolute = Box_InsertPositionTrio(&ctx_, child, WRAPPER_ABSOLUTE);
  As<WrapperBox>(absolute)->containingBlock = root;
  ArenaHandle k = 0;
  Bfmt_PositionedContainingSize(&ctx_, absolute, &w, &h, &k);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(k, root);
  // Against an ordinary block: its padding box.
  As<WrapperBox>(absolute)->containingBlock = child;
  As<BlockBox>(child)->width = 100;
  As<BlockBox>(child)->height = 50;
  // The border slots follow each other in the order top, right, bottom, left, so + 1 is the right
  // border and + 3 the left one.
  As<BlockBox>(child)->boxGroup =
      Fake_NewGroup(&ctx_, STYLE_GROUP_BOX, {{SGRP_BORDER_TOP, 2}, {SGRP_BORDER_TOP + 1, 3}, {SGRP_BORDER_TOP + 3, 3}});
  // The last output is optional and may be null. The padding box is 100 - 3 - 3 = 94 wide and 50 -
  // 2 = 48 high, as there is no bottom border.
  Bfmt_PositionedContainingSize(&ctx_, absolute, &w, &h, nullptr);
  EXPECT_EQ(w, 94);
  EXPECT_EQ(h, 48);
  const ArenaHandle fixed = Box_InsertPositionTrio(&ctx_, child, WRAPPER_FIXED);
  Bfmt_PositionedContainingSize(&ctx_, fixed, &w, &h, &k);
  // Each axis is decided on its own: the width of 300 is the client's and the height of 480 the
  // layout's.
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 480);
  // The fixed wrapper was inserted below child, yet its containing block is the root block, with
  // no containingBlock set by hand.
  EXPECT_EQ(k, root);

  // By formatting kind: a block element asks its containing block; an unknown kind has none.
  const ArenaHandle node = Node(ctx_.rootElement);
  Box_BindElementSimple(&ctx_, node, FMT_BLOCK, child);
  Bfmt_ContainingSizeByKind(&ctx_, node, &w, &h, &k);
  EXPECT_EQ(w, 310);
  EXPECT_EQ(k, root);
  const ArenaHandle other = Node(ctx_.rootElement);
  Box_BindElementSimple(&ctx_, other, FMT_ROW, Box_InsertBlock(&ctx_, root, 0, 64));
  Bfmt_ContainingSizeByKind(&ctx_, other, &w, &h, &k);
  // Both sizes are -1, the value for an unknown size, and the handle is 0. These overwrite the 310
  // and the root block left by the call before.
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(k, 0u);
}

}  // namespace
