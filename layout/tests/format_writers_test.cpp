// Formatting writers: table and cell decisions, the width pieces of block width resolution and the
// scroll and marquee writer.
#include <gtest/gtest.h>

#include "layout/box_build.h"
#include "layout/box_links.h"
#include "layout/format_writers.h"
#include "layout/layout_driver.h"
#include "layout/tests/sizing_fixture.h"
#include "style/style_getters.h"
#include "style/style_vocab.h"

namespace {

constexpr int32_t KW_BLOCK = 17;
constexpr int32_t KW_FIXED = 51;

// Runs the writers directly on parsed declarations, without building boxes; the parsed style, the
// context and the settings come from the sizing fixture.
class FormatWriters : public SizingTest {
 protected:
  // Spreads the declarations over a BoxModelValues, the form the width writers take, and returns
  // it by value so a test can hold several sets at once.
  BoxModelValues Values(const std::string& declarations) {
    BoxModelValues v;
    Sty_ApplyEntries(v.entry, Style(declarations), 256);
    return v;
  }
};

TEST_F(FormatWriters, TableLayoutOfAnAutoWidthTableIsTheSettingsDefault) {
  config_.defaultTableLayout = KW_FIXED;
  // The last argument says whether the width is automatic. With 1 the settings' keyword replaces
  // the style's; with 0 the style's auto stands although the settings say fixed.
  EXPECT_EQ(Bfmt_TableLayoutKeyword(&ctx_, Style("table-layout: auto; width: auto"), 1), KW_FIXED);
  EXPECT_EQ(Bfmt_TableLayoutKeyword(&ctx_, Style("table-layout: auto; width: 100px"), 0), CSS_KW_AUTO);
  config_.defaultTableLayout = CSS_KW_AUTO;
  // The default also beats an explicit fixed when the width is automatic, so this cannot be
  // reduced to a fallback for auto.
  EXPECT_EQ(Bfmt_TableLayoutKeyword(&ctx_, Style("table-layout: fixed"), 1), CSS_KW_AUTO);
}

TEST_F(FormatWriters, TableAlignmentFromAutoMarginsThenTheParent) {
  struct Case {
    int32_t leftAuto, rightAuto, parentAlign, expected;
  };
  // An automatic margin takes the free space, so the table moves to the opposite side: left auto
  // gives right, right auto gives left, both give center. Only with neither automatic does the
  // parent's alignment count, and of the values tried 186, 188 and 189 are the ones that align.
  const Case cases[] = {
      {1, 1, 0, CSS_KW_CENTER},    {1, 0, 0, CSS_KW_RIGHT},     {0, 1, 0, CSS_KW_LEFT},
      {0, 0, 186, CSS_KW_CENTER},  {0, 0, 188, CSS_KW_LEFT},    {0, 0, 189, CSS_KW_RIGHT},
      {0, 0, CSS_KW_CENTER, CSS_KW_LEFT},  // an ordinary keyword: the settings' default
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bfmt_TableAlignment(&ctx_, c.leftAuto, c.rightAuto, c.parentAlign), c.expected)
        << c.leftAuto << c.rightAuto << " " << c.parentAlign;
  }
  // The same call with no margins and no parent alignment now follows the changed setting, which
  // shows that left in the last row came from the settings and not from a constant.
  config_.defaultTableAlign = CSS_KW_RIGHT;
  EXPECT_EQ(Bfmt_TableAlignment(&ctx_, 0, 0, 0), CSS_KW_RIGHT);
}

TEST_F(FormatWriters, CellFlagsForEmptyCellsAndOverflow) {
  EXPECT_EQ(Bfmt_CellFlags(Style("empty-cells: hide; overflow-x: hidden"), 0), CELL_HIDE_EMPTY | CELL_CLIPPED);
  // Pins the bit values themselves, so renumbering the flags fails here even if writer and test
  // agree on the names.
  EXPECT_EQ(CELL_HIDE_EMPTY | CELL_CLIPPED, 32 | 64);
  // Collapsing borders read empty-cells as show.
  EXPECT_EQ(Bfmt_CellFlags(Style("empty-cells: hide; overflow-x: hidden"), 1), CELL_CLIPPED);
  EXPECT_EQ(Bfmt_CellFlags(Style("empty-cells: show"), 0), 0);
}

TEST_F(FormatWriters, ControlWidthModeMakesTheWidthAMinimum) {
  int32_t width = 300, minimum = 0, maximum = 0;
  const BoxModelValues v = Values("width: 300px; max-width: 400px");
  // The outputs are both read and written. In mode 1 the 300 moves from width to minimum, width
  // becomes -1 (automatic), and the style's maximum of 400 is dropped.
  Bfmt_ApplyWidthMode(&v, 1, &width, &minimum, &maximum);
  EXPECT_EQ(width, -1);
  EXPECT_EQ(minimum, 300);
  EXPECT_EQ(maximum, INT32_MAX);
  // Without the mode the limits are the style's; percentages give none.
  width = 300;
  Bfmt_ApplyWidthMode(&v, 0, &width, &minimum, &maximum);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, 400);
  const BoxModelValues percent = Values("min-width: 50%; max-width: 20%");
  Bfmt_ApplyWidthMode(&percent, 0, &width, &minimum, &maximum);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, INT32_MAX);
}

TEST_F(FormatWriters, TextIndentPercentOfTheContainingWidth) {
  // 10% of 200 is 20; a pixel value ignores the containing width, and a style without the property
  // gives 0.
  EXPECT_EQ(Bfmt_ResolveTextIndent(Style("text-indent: 10%"), 200), 20);
  EXPECT_EQ(Bfmt_ResolveTextIndent(Style("text-indent: 15px"), 200), 15);
  EXPECT_EQ(Bfmt_ResolveTextIndent(Style("color: #000000"), 200), 0);
}

// The scroll and marquee writer over boxes built by display code.
struct Decl {
  int32_t property, code;
};

// Builds boxes from a style through the display code, so the writers run as part of box building
// and the tests inspect what they left in the boxes.
class ScrollWriter : public BoxTreeTest {
 protected:
  void SetUp() override {
    BoxTreeTest::SetUp();
    // Build hangs its nodes under the root element, so it has to exist first.
    ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  }
  // Checks with EXPECT because gtest's ASSERT macros need a function returning void. A failed
  // build therefore still returns the node, and the tests assert its format kind before they go
  // on.
  ArenaHandle Build(std::initializer_list<Decl> decls) {
    const ArenaHandle node = Node(ctx_.rootElement);
    // The style has to be on the node before the boxes are built, since the display code picks the
    // boxes from it.
    SetStyle(node, [&](StyleBuilder* b) {
      for (const Decl& d : decls) Sty_AddKeyword(b, d.property, 0, d.code);
    });
    const BoxInsertHint hint = {0, 0, 0};
    EXPECT_EQ(Lay_BuildBoxesForDisplay(&ctx_, ctx_.rootElement, &hint, 1, node, nullptr, 0), 1);
    return node;
  }
  const ScrollBox* Scroll(ArenaHandle node) { return As<ScrollBox>(Bfmt_ScrollBoxOf(&ctx_, node)); }
};

TEST_F(ScrollWriter, MarqueeKeepsVisibleAsAutoAndFlagsTheWapDisplay) {
  // The -wap-marquee-* twins count as the marquee properties (the marquee element's attributes
  // land there).
  const ArenaHandle node = Build({{STYLE_PROP_DISPLAY, CSS_KW_WAP_MARQUEE},
                                  {STYLE_PROP_OVERFLOW_STYLE, CSS_KW_MARQUEE_BLOCK},
                                  {STYLE_PROP_WAP_MARQUEE_DIR, CSS_KW_MARQUEE_UP},
                                  {STYLE_PROP_WAP_MARQUEE_STYLE, CSS_KW_SLIDE},
                                  {STYLE_PROP_MARQUEE_PLAY_COUNT, CSS_KW_INFINITE}});
  ASSERT_EQ(Box_GetFormatKind(&ctx_, node), FMT_MARQUEE);
  // This pointer is used only up to the next Build, which adds boxes; the later checks look the
  // box up again by handle.
  const ScrollBox* s = Scroll(node);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->flags & SCROLL_WAP_MARQUEE, SCROLL_WAP_MARQUEE);
  EXPECT_EQ(s->flags & SCROLL_AUTO_WIDTH, SCROLL_AUTO_WIDTH);
  EXPECT_EQ(s->flags & (SCROLL_VERTICAL_BAR | SCROLL_HORIZONTAL_BAR), 0);  // marquees have no bars
  EXPECT_EQ(s->marqueeStyle, CSS_KW_SLIDE);
  // No speed was declared, so this is the writer's default. An infinite play count is stored as
  // -1.
  EXPECT_EQ(s->marqueeSpeed, CSS_KW_NORMAL);
  EXPECT_EQ(s->marqueeDirection, CSS_KW_MARQUEE_UP);
  EXPECT_EQ(s->marqueePlayCount, -1);
  // The display keyword makes the overflow hidden; a plain marquee with overflow visible keeps auto.
  const ArenaHandle plain = Build({{STYLE_PROP_DISPLAY, KW_BLOCK},
                                   {STYLE_PROP_OVERFLOW_X, CSS_KW_SCROLL},
                                   {STYLE_PROP_OVERFLOW_Y, CSS_KW_VISIBLE},
                                   {STYLE_PROP_OVERFLOW_STYLE, CSS_KW_MARQUEE_BLOCK}});
  ASSERT_EQ(Box_GetFormatKind(&ctx_, plain), FMT_MARQUEE);
  // Overflow visible on one axis beside scroll on the other is stored as auto.
  EXPECT_EQ(Scroll(plain)->overflowY, CSS_KW_AUTO);
  EXPECT_EQ(Scroll(plain)->flags & SCROLL_WAP_MARQUEE, 0);
}

TEST_F(ScrollWriter, ScrollBoxesGetTheirBars) {
  const ArenaHandle node = Build({{STYLE_PROP_DISPLAY, KW_BLOCK}, {STYLE_PROP_OVERFLOW_X, CSS_KW_SCROLL}});
  ASSERT_EQ(Box_GetFormatKind(&ctx_, node), FMT_SCROLL);
  EXPECT_EQ(Scroll(node)->flags & SCROLL_HORIZONTAL_BAR, SCROLL_HORIZONTAL_BAR);
  EXPECT_EQ(Scroll(node)->overflowX, CSS_KW_SCROLL);
}

}  // namespace

namespace {

constexpr int32_t KW_BOTH = 21;
constexpr int32_t KW_INLINE_BLOCK = 64;

TEST_F(ScrollWriter, BlockWriterFillsTheBoxGroupAndFlags) {
  const ArenaHandle node = Build({{STYLE_PROP_DISPLAY, KW_BLOCK},
                                  {STYLE_PROP_CLEAR, KW_BOTH},
                                  {STYLE_PROP_TEXT_ALIGN, CSS_KW_CENTER},
                                  {STYLE_PROP_BOX_SIZING, 20}});
  const ArenaHandle block = As<ElementNodeBox>(node)->principalBox;
  const StyleGroup* box = Box_GetBlockStyle(&ctx_, block);
  EXPECT_EQ(box->data[SGRP_CLEAR], KW_BOTH);
  EXPECT_EQ(box->data[SGRP_TEXT_ALIGN], CSS_KW_CENTER);
  // No relative offset was declared, so the writer has to store 0 in the group.
  EXPECT_EQ(box->data[SGRP_RELATIVE_X], 0);
  EXPECT_EQ(As<BlockBox>(block)->flags & BLOCK_BORDER_BOX, BLOCK_BORDER_BOX);
  // A float clears nothing itself; an inline block of automatic width has its wrapper measured.
  const ArenaHandle floated =
      Build({{STYLE_PROP_DISPLAY, KW_BLOCK}, {STYLE_PROP_FLOAT, CSS_KW_LEFT}, {STYLE_PROP_CLEAR, KW_BOTH}});
  EXPECT_EQ(Box_GetBlockStyle(&ctx_, As<ElementNodeBox>(floated)->principalBox)->data[SGRP_CLEAR], CSS_KW_NONE);
  const ArenaHandle inlineBlock = Build({{STYLE_PROP_DISPLAY, KW_INLINE_BLOCK}});
  // The principal box of an inline block is the inner block; the wrapper carrying the measure flag
  // is its parent.
  const ArenaHandle wrapper = Box_ParentOf(&ctx_, As<ElementNodeBox>(inlineBlock)->principalBox);
  ASSERT_TRUE(Box_IsKind(&ctx_, wrapper, BOX_WRAPPER));
  EXPECT_NE(As<WrapperBox>(wrapper)->role & WRAPPER_NEEDS_MEASURE, 0);
  EXPECT_EQ(As<BlockBox>(As<ElementNodeBox>(inlineBlock)->principalBox)->flags & BLOCK_BORDER_BOX, 0);
}

}  // namespace

namespace {

// Runs the real metrics writer through the fake's Box_GetBlockMetrics on a block tied to a styled
// element.
class BlockMetrics : public SizingTest {
 protected:
  // An element block with the declarations (written into the snippet's store, which the context
  // uses) and its metrics.
  void Measure(const std::string& declarations, BlockWidthRecord* width, BlockSideRecord* sides) {
    // The returned handle is not needed: the parsed style is taken from the snippet's slot below.
    // The context must use the same store, since a style handle means nothing in another one.
    Style(declarations);
    ctx_.styles = snippet_.Store();
    Fake().realMetrics = true;
    ArenaHandle node = 0;
    ASSERT_EQ(Box_AddElementNode(&ctx_, ctx_.boxes.root, 0, 0, *snippet_.Slot(), 0, &node), 1);
    const ArenaHandle block = Box_NewBlock(&ctx_, 64, 0);
    ASSERT_NE(block, 0u);
    Box_BindElementSimple(&ctx_, node, FMT_BLOCK, 0);
    // Ties the bare block to its element, through which the writer finds the style. Without the
    // link it would be measured like the anonymous box in the test below.
    As<BlockBox>(block)->element = node;
    ASSERT_EQ(Box_GetBlockMetrics(&ctx_, block, width, sides), 1);
    // The block is freed after measuring, so repeated calls do not pile up blocks; the element
    // node stays in the tree.
    Tree_FreeSubtree(&ctx_.boxes, block);
  }
};

TEST_F(BlockMetrics, InFlowBlocksAndControlWidthMode) {
  BlockWidthRecord w;
  BlockSideRecord s;
  Measure("width: 120px; min-width: 40px; max-width: 50%; margin-left: 5px; margin-right: auto; "
          "border-left-width: 3px; border-left-style: solid; border-right-width: 4px; padding-left: 10%",
          &w, &s);
  EXPECT_EQ(w.width, 120);
  EXPECT_EQ(w.minimum, 40);
  EXPECT_EQ(w.maximum, INT32_MAX);  // a percentage maximum is none
  EXPECT_EQ(s.margins.left, 5);
  // An automatic margin counts as 0 here; giving it the free space is not part of these metrics.
  EXPECT_EQ(s.margins.right, 0);
  EXPECT_EQ(s.borders.left, 3);
  EXPECT_EQ(s.borders.right, 0);    // no border style
  EXPECT_EQ(s.paddings.left, 0);    // a percentage of a width not known
  // The mode stays set for the rest of the test. As in the direct test, 300 becomes the minimum
  // and the width turns automatic.
  Facts().controlWidthMode = 1;
  Measure("width: 300px", &w, &s);
  EXPECT_EQ(w.width, -1);
  EXPECT_EQ(w.minimum, 300);
  EXPECT_EQ(w.maximum, INT32_MAX);
  // A box without its element's style: the zero writer.
  const ArenaHandle anonymous = Box_NewBlock(&ctx_, 384, BOX_ANONYMOUS);
  // realMetrics is still on from Measure, so the real writer answers here as well.
  ASSERT_EQ(Box_GetBlockMetrics(&ctx_, anonymous, &w, &s), 1);
  EXPECT_EQ(w.width, -1);
  EXPECT_EQ(w.maximum, INT32_MAX);
  Tree_FreeSubtree(&ctx_.boxes, anonymous);
  // Detaches the snippet's store from the context before the fixture is torn down.
  ctx_.styles = nullptr;
}

}  // namespace
