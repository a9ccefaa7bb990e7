// Text groups from computed style: line heights against the font's cell height, the inheritance
// of decorations by formatting kind, replaced defaults and the clear keyword.
#include "graphics/tests/recording_view_host.h"
#include "layout/box_insert.h"
#include "layout/box_sides.h"
#include "layout/item_geometry.h"
#include "layout/layout_services.h"
#include "layout/list_markers.h"
#include "layout/style_resolve.h"
#include "layout/tests/line/line_fixture.h"
#include "layout/text_groups.h"
#include "style/style_change.h"
#include "style/style_getters.h"
#include "style/style_vocab.h"

namespace {

using Declarations = std::function<void(StyleBuilder*)>;

class text_groups : public LineTest {
 protected:
  // Runs the declarations between the start and end of a build in store_ and returns the handle of
  // the finished style record. The record lives in the store, so the handle is no use after
  // TearDown.
  ArenaHandle Spec(const Declarations& declare) {
    ArenaHandle slot = 0, none = 0;
    StyleBuilder b;
    EXPECT_EQ(Sty_BeginBuild(&b, &store_, &slot, &none, 0), 1);
    declare(&b);
    EXPECT_EQ(Sty_EndBuild(&b), 1);
    return slot;
  }
  // An element with a block and its flow, resolved under the parent (the root for 0).
  ArenaHandle Element(ArenaHandle parent, const Declarations& declare, int32_t formatKind = 2) {
    ArenaHandle node = 0;
    if (!parent) {
      // Without a parent the node becomes the context's root element and is resolved as such; a
      // child is resolved by the general call, so its parent has to exist and be resolved already.
      EXPECT_EQ(Box_AddRootElementNode(&ctx_, Spec(declare)), 1);
      node = ctx_.rootElement;
      EXPECT_EQ(Bfmt_ResolveRootStyle(&ctx_, node), 1);
    } else {
      EXPECT_EQ(Box_AddElementNode(&ctx_, parent, 0, Spec(declare), 0, 0, &node), 1);
      EXPECT_EQ(Bfmt_ResolveStyle(&ctx_, node), 1);
    }
    // The block and flow are bound to the element but not put into the box tree. Tests that need a
    // place in a line use Build as well.
    const ArenaHandle block = Box_NewBlock(&ctx_, 0, 0);
    const ArenaHandle flow = Box_NewFlow(&ctx_);
    Box_BindElement(&ctx_, node, formatKind, block, flow);
    return node;
  }
  ArenaHandle FlowOf(ArenaHandle node) {
    // Goes through the principal box as a block, so it works for elements made by Element. It must
    // not be used where a test sets principalBox to a flow, as the image tests below do.
    return Box_As<BlockBox>(&ctx_, Box_As<ElementNodeBox>(&ctx_, node)->principalBox)->flow;
  }
};

TEST_F(text_groups, a_line_height_ratio_is_taken_of_the_cell_height) {
  RecordingViewHost_Answers().cellExtra = 3;  // 16 px text with a cell height of 19
  // The ratio is given in thousandths, so 1500 means one and a half.
  const ArenaHandle node = Element(0, [](StyleBuilder* b) { Sty_AddValueWordB(b, STYLE_PROP_LINE_HEIGHT, 0, CSS_NO_KEYWORD, 1500); });
  ASSERT_EQ(Bfmt_ComputeTextGroups(&ctx_, node, FlowOf(node)), 1);
  const StyleGroup* g = Box_GetTextStyle(&ctx_, FlowOf(node));
  EXPECT_EQ(g->data[SGRP_LINE_HEIGHT], 28);  // 19 x 1500 / 1000
  // The spare height is shared in whole pixels: (28 - 19) / 2 gives 4 above the ascent. Counting
  // from the 16 px font size instead of the cell height would give a line of 24.
  EXPECT_EQ(g->data[SGRP_TOP_OFFSET], -g->data[SGRP_ASCENT] - 4);
  EXPECT_EQ(g->data[SGRP_ASCENT], 12);
}

TEST_F(text_groups, decorations_are_inherited_unless_the_kind_drops_them) {
  struct Case {
    const char* name;
    int32_t treeMode1, formatKind;
    uint32_t bits, underline;
  };
  const Case cases[] = {
      {"a plain child takes the parent's underline and its colour", 0, 2, 1, 0xFF0000FF},
      {"a table part under flag 0x4000 inherits nothing", 1, 16, 0, 0},
      {"without the flag a table part inherits nothing either", 0, 16, 0, 0},
      {"under the flag other kinds inherit", 1, 2, 1, 0xFF0000FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The mode belongs to the context, so it is set after SetUp has made a new one and before any
    // element is resolved.
    Box_SetTreeMode1(&ctx_, c.treeMode1);
    const ArenaHandle root = Element(0, [](StyleBuilder*) {});
    // The decoration is written straight into the root's flow, and the groups are then computed
    // for the child alone, so these values stand as what the child can inherit.
    Box_SetField(&ctx_, FlowOf(root), 3, 1);  // underlined, in blue
    Box_SetField(&ctx_, FlowOf(root), FLOW_FIELD_UNDERLINE_COLOR, static_cast<int32_t>(0xFF0000FFu));
    const ArenaHandle child = Element(root, [](StyleBuilder*) {}, c.formatKind);
    ASSERT_EQ(Bfmt_ComputeTextGroups(&ctx_, child, FlowOf(child)), 1);
    EXPECT_EQ(static_cast<uint32_t>(Box_GetField(&ctx_, FlowOf(child), 3)) & 15u, c.bits);
    // A kind that drops decorations must leave the colour 0 too, not just clear the bits.
    EXPECT_EQ(static_cast<uint32_t>(Box_GetField(&ctx_, FlowOf(child), FLOW_FIELD_UNDERLINE_COLOR)), c.underline);
  }
}

// A medium border or outline (no width given) is as wide at the frame's zoom on an inline box, on
// its outline and on replaced content as on a block.
TEST_F(text_groups, medium_inline_and_replaced_borders_follow_the_zoom) {
  // The zoom factor counts in 256ths: 256 gives the plain width of 4, 512 gives 4 x 512 / 256 = 8
  // and 128 gives 2.
  const struct {
    int32_t zoom, width;
  } cases[] = {{256, 4}, {512, 8}, {128, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    world_.sizing.zoomFactor = c.zoom;
    const ArenaHandle node = Element(0, [](StyleBuilder* b) {
      Sty_AddKeyword(b, STYLE_PROP_BORDER_TOP_STYLE, 0, CSS_KW_SOLID);
      Sty_AddKeyword(b, STYLE_PROP_OUTLINE_STYLE, 0, CSS_KW_SOLID);
    });
    ASSERT_EQ(Bfmt_ComputeInlineGroups(&ctx_, node), 1);
    const ArenaHandle flow = FlowOf(node);
    EXPECT_EQ(Box_GetTextStyle(&ctx_, flow)->data[SGRP_EDGE_SETS + 4], c.width);
    EXPECT_EQ(Box_GetTextStyle(&ctx_, flow)->data[SGRP_EDGE_SETS + 5], 0);  // no style: no border
    EXPECT_EQ(Box_GetInlineDecoStyle(&ctx_, flow)->data[SGRP_INLINE_OUTLINE_WIDTH], c.width);
    // A new flow is used so that the width read back can come only from the replaced-box step, not
    // from the inline groups computed above.
    const ArenaHandle replacedFlow = Box_NewFlow(&ctx_);
    const ArenaHandle box = Box_NewCanvas(&ctx_, replacedFlow, 0);
    ASSERT_EQ(Bfmt_ComputeReplacedLineBox(&ctx_, node, box), 1);
    EXPECT_EQ(Box_GetTextStyle(&ctx_, replacedFlow)->data[SGRP_EDGE_SETS + 4], c.width);
    // A fresh fixture for the next case. The closing SetUp also pairs with the TearDown the test
    // framework runs at the end, so neither call can be dropped alone.
    TearDown();
    SetUp();
  }
}

// An inline box's outline has the outline colour, else the element's colour.
TEST_F(text_groups, an_inline_outline_takes_its_colour) {
  const struct {
    const char* name;
    bool own;
    uint32_t colour;
  } cases[] = {{"outline-color", true, 0xFFFF0000u}, {"the element's colour", false, 0xFF00FF00u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ArenaHandle node = Element(0, [&](StyleBuilder* b) {
      Sty_AddKeyword(b, STYLE_PROP_OUTLINE_STYLE, 0, CSS_KW_SOLID);
      // The element is green in both cases. The first must still show the red of its
      // outline-color, and the second shows that green is the fallback.
      Sty_AddColorValue(b, STYLE_PROP_COLOR, 0, CSS_NO_KEYWORD, 0xFF00FF00u);
      if (c.own) Sty_AddColorValue(b, STYLE_PROP_OUTLINE_COLOR, 0, CSS_NO_KEYWORD, 0xFFFF0000u);
    });
    ASSERT_EQ(Bfmt_ComputeInlineGroups(&ctx_, node), 1);
    EXPECT_EQ(static_cast<uint32_t>(Box_GetInlineDecoStyle(&ctx_, FlowOf(node))->data[SGRP_INLINE_OUTLINE_COLOR]),
              c.colour);
    TearDown();
    SetUp();
  }
}

// The background behind an element's text: its own colour, else its enclosing text box's; a
// caption stands outside its table, so it sees what is around the table.
TEST_F(text_groups, the_effective_background_of_a_caption_is_around_its_table) {
  const auto coloured = [](uint32_t colour) {
    // The colour is captured by value because the returned lambda runs after coloured has
    // returned.
    return [colour](StyleBuilder* b) { Sty_AddColorValue(b, STYLE_PROP_BACKGROUND_COLOR, 0, CSS_NO_KEYWORD, colour); };
  };
  const struct {
    int32_t formatKind;
    uint32_t background;
  } cases[] = {{FMT_BLOCK, 0xFFFF0000u}, {FMT_CAPTION, 0xFF0000FFu}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formatKind);
    const ArenaHandle root = Element(0, [](StyleBuilder*) {});
    const ArenaHandle around = Element(root, coloured(0xFF0000FFu));
    const ArenaHandle table = Element(around, coloured(0xFFFF0000u));
    // The chain is root, a blue box, a red table and the inner element. A block inside sees the
    // table's red, while a caption looks past the table to the blue.
    const ArenaHandle inner = Element(table, [](StyleBuilder*) {}, c.formatKind);
    // Outer elements come first, as an inner one without a colour takes its background from those
    // around it. With flow 0 the groups land on the element's own flow, where FlowOf finds them
    // below.
    for (ArenaHandle n : {root, around, table, inner}) ASSERT_EQ(Bfmt_ComputeTextGroups(&ctx_, n, 0), 1);
    EXPECT_EQ(static_cast<uint32_t>(Box_GetInlineDecoStyle(&ctx_, FlowOf(inner))->data[SGRP_EFFECTIVE_BACKGROUND]),
              c.background);
    TearDown();
    SetUp();
  }
}

// The plain text group of an element keeps no background of a group its box had before.
TEST_F(text_groups, the_plain_text_group_resets_the_background) {
  // The element declares no background, so a value other than the defaults at the end can only
  // have come from the stale group.
  const ArenaHandle node = Element(0, [](StyleBuilder*) {});
  const ArenaHandle flow = FlowOf(node);
  StyleGroup stale;
  Bfmt_CopyStyleGroup(&ctx_, 0, &stale, STYLE_GROUP_INLINE_DECO);
  stale.data[SGRP_BG_ATTACHMENT] = 51;  // fixed
  stale.data[SGRP_BG_REPEAT] = 116;     // repeat-x
  stale.data[SGRP_BG_POSITION_X] = stale.data[SGRP_BG_POSITION_Y] = 50000;
  stale.data[SGRP_BG_UNIT_X] = stale.data[SGRP_BG_UNIT_Y] = 4;
  ArenaHandle slot = 0;
  Bfmt_InternStyleGroup(&ctx_, &slot, &stale);
  // Set directly as the flow's decoration group, as if an earlier computation had left it there.
  Box_SetField(&ctx_, flow, 6, static_cast<int32_t>(slot));
  ASSERT_EQ(Bfmt_ComputeTextGroups(&ctx_, node, 0), 1);
  const StyleGroup* deco = Box_GetInlineDecoStyle(&ctx_, flow);
  EXPECT_EQ(deco->data[SGRP_BG_ATTACHMENT], CSS_KW_SCROLL);
  EXPECT_EQ(deco->data[SGRP_BG_REPEAT], CSS_KW_REPEAT);
  for (int32_t i : {SGRP_BG_POSITION_X, SGRP_BG_POSITION_Y, SGRP_BG_UNIT_X, SGRP_BG_UNIT_Y}) EXPECT_EQ(deco->data[i], 0) << i;
}

TEST_F(text_groups, replaced_content_without_a_size_takes_its_kinds_default) {
  struct Case {
    uint32_t kind;
    int32_t width, height;
  };
  // The style gives no width or height in any case, so the size comes from the box kind alone.
  const Case cases[] = {{BOX_EMBEDDED_FRAME, 300, 150}, {BOX_CANVAS, 300, 150}, {BOX_PLUGIN, 192, 192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const ArenaHandle node = Element(0, [](StyleBuilder*) {});
    const ArenaHandle flow = Box_NewFlow(&ctx_);
    const ArenaHandle box = c.kind == BOX_EMBEDDED_FRAME ? Box_NewEmbeddedFrame(&ctx_, flow, 0)
                            : c.kind == BOX_CANVAS       ? Box_NewCanvas(&ctx_, flow, 0)
                                                         : Box_NewPlugin(&ctx_, flow, 0);
    ASSERT_EQ(Bfmt_ComputeReplacedLineBox(&ctx_, node, box), 1);
    EXPECT_EQ(Field(box, 4), c.width);
    EXPECT_EQ(Field(box, 5), c.height);
    const StyleGroup* g = Box_GetTextStyle(&ctx_, flow);
    // Line height and ascent both equal the height: the whole box stands on the baseline. A canvas
    // gives 150 for both.
    EXPECT_EQ(g->data[SGRP_LINE_HEIGHT], c.height);
    EXPECT_EQ(g->data[SGRP_ASCENT], c.height);
    TearDown();
    SetUp();
  }
}

// Adds a number without a keyword. Pixels are whole, while percentages are in thousandths: 10000
// is 10%.
void Px(StyleBuilder* b, int32_t property, int32_t value, uint32_t unit = STYLE_UNIT_PX) {
  Sty_AddValueWord(b, property, static_cast<int32_t>(unit), CSS_NO_KEYWORD, value);
}

TEST_F(text_groups, an_embedded_frame_takes_the_size_its_content_reports) {
  // The content's answer: none (the default 300 x 150), a size of its own, the view's whole width
  // (500 here) with its height, or not loaded yet, when the box keeps the default and the line
  // waits for it at layout time but not when measured.
  struct Case {
    const char* name;
    int32_t answer, width, height;
    int32_t waitsWhenLaidOut;
  };
  const Case cases[] = {
      {"no size of its own", LAYOUT_EMBED_NO_SIZE, 300, 150, 0},
      {"its own size", LAYOUT_EMBED_OWN_SIZE, 120, 40, 0},
      {"the view's width", LAYOUT_EMBED_FULL_WIDTH, 500, 40, 0},
      {"not loaded", LAYOUT_EMBED_NOT_LOADED, 300, 150, 1},
  };
  // The hook below captures nothing, so what it answers and what it was asked are kept in statics.
  static int32_t answer = 0;
  static ArenaHandle asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The width expected when the content takes the view's whole width; the height of 40 still
    // comes from the hook.
    world_.sizing.layoutWidth = 500;
    answer = c.answer;
    // Installed after SetUp, which initialises config_ again. The hook reports 120 x 40 whatever
    // it answers, so the cases that expect 300 x 150 show that these numbers are ignored without a
    // size or before loading.
    config_.embeddedSize = [](LayoutContext*, ArenaHandle item, int32_t* width, int32_t* height) {
      asked = item;
      *width = 120;
      *height = 40;
      return answer;
    };
    const ArenaHandle node = Element(0, [](StyleBuilder*) {});
    const ArenaHandle flow = Box_NewFlow(&ctx_);
    const ArenaHandle box = Box_NewEmbeddedFrame(&ctx_, flow, 77);
    int32_t waiting = 0;
    // The 0 asks as measuring does and the 1 further down as layout does. Only the latter may set
    // waiting, and only for content that is not loaded.
    ASSERT_EQ(Bfmt_ComputeReplacedBoxByKind(&ctx_, node, box, 0, &waiting), 1);
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(asked, 77u);
    EXPECT_EQ(Field(box, 4), c.width);
    EXPECT_EQ(Field(box, 5), c.height);
    ASSERT_EQ(Bfmt_ComputeReplacedBoxByKind(&ctx_, node, box, 1, &waiting), 1);
    EXPECT_EQ(waiting, c.waitsWhenLaidOut);
    EXPECT_EQ(Field(box, 4), c.width);
    EXPECT_EQ(Field(box, 5), c.height);
  }
}

TEST_F(text_groups, inline_spacing_takes_pixel_sides_and_the_restrictions) {
  struct Case {
    uint32_t restrictions;
    int32_t margins[4], paddings[4];  // top, right, bottom, left
  };
  // margin: 10% 7px 2px -5px; padding: 3px 1px 4px 6px. The percentage counts 0 here.
  const Case cases[] = {
      {0, {0, 7, 2, -5}, {3, 1, 4, 6}},
      {LAYOUT_RESTRICT_HORIZONTAL, {0, 7, 2, 0}, {3, 1, 4, 6}},
      {LAYOUT_RESTRICT_VERTICAL, {0, 7, 2, -5}, {0, 1, 0, 6}},
  };
  // The horizontal restriction turns the negative left margin of -5 into 0 and leaves 7 alone. The
  // vertical one clears the top and bottom paddings, 3 and 4, but keeps the bottom margin of 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.restrictions);
    world_.sizing.restrictions = c.restrictions;
    const ArenaHandle node = Element(0, [](StyleBuilder* b) {
      Px(b, STYLE_PROP_MARGIN_TOP, 10000, STYLE_UNIT_PERCENT);
      Px(b, STYLE_PROP_MARGIN_RIGHT, 7);
      Px(b, STYLE_PROP_MARGIN_BOTTOM, 2);
      Px(b, STYLE_PROP_MARGIN_LEFT, -5);
      Px(b, STYLE_PROP_PADDING_TOP, 3);
      Px(b, STYLE_PROP_PADDING_RIGHT, 1);
      Px(b, STYLE_PROP_PADDING_BOTTOM, 4);
      Px(b, STYLE_PROP_PADDING_LEFT, 6);
    });
    // The spacing step works on the text group already on the flow, so the group is computed first
    // and its line height noted to show that it is left as it was.
    ASSERT_EQ(Bfmt_ComputeTextGroups(&ctx_, node, FlowOf(node)), 1);
    const int32_t lineHeight = Box_GetTextStyle(&ctx_, FlowOf(node))->data[SGRP_LINE_HEIGHT];
    ASSERT_EQ(Bfmt_ComputeInlineSpacing(&ctx_, node), 1);
    const StyleGroup* g = Box_GetTextStyle(&ctx_, FlowOf(node));
    for (int32_t i = 0; i < 4; ++i) {
      // Margins sit at +0 to +3 and paddings at +8 to +11, with the borders between them.
      EXPECT_EQ(g->data[SGRP_EDGE_SETS + i], c.margins[i]) << "margin " << i;
      EXPECT_EQ(g->data[SGRP_EDGE_SETS + 8 + i], c.paddings[i]) << "padding " << i;
    }
    EXPECT_EQ(g->data[SGRP_LINE_HEIGHT], lineHeight);  // the rest of the group stays
    TearDown();
    SetUp();
  }
}

TEST_F(text_groups, relative_offsets_of_an_inline_box) {
  struct Case {
    const char* name;
    Declarations declare;
    int32_t x, y;
  };
  // The offsets are taken of a 200 x 50 area: top 10% is 5 of the height, and right 25% is 50 of
  // the width, which moves the box left and so reads -50.
  const Case cases[] = {
      {"left and top", [](StyleBuilder* b) {
         Sty_AddValueWord(b, STYLE_PROP_POSITION, 0, CSS_KW_RELATIVE, 0);
         Px(b, STYLE_PROP_LEFT, 4);
         Px(b, STYLE_PROP_TOP, 10000, STYLE_UNIT_PERCENT);  // thousandths
       }, 4, 5},
      {"right and bottom count negative", [](StyleBuilder* b) {
         Sty_AddValueWord(b, STYLE_PROP_POSITION, 0, CSS_KW_RELATIVE, 0);
         Px(b, STYLE_PROP_RIGHT, 25000, STYLE_UNIT_PERCENT);
         Px(b, STYLE_PROP_BOTTOM, 3);
       }, -50, -3},
      {"not relative", [](StyleBuilder* b) { Px(b, STYLE_PROP_LEFT, 4); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArenaHandle node = Element(0, c.declare);
    ArenaHandle computed = Box_As<ElementNodeBox>(&ctx_, node)->computed;
    StyleReader reader;
    Sty_BeginPeek(&reader, &computed, &store_);
    StyleGroup text;
    Bfmt_CopyStyleGroup(&ctx_, 0, &text, STYLE_GROUP_TEXT);
    // A value other than 0 is put in first, so the case that is not relative shows that the offset
    // is written as 0 and not just left alone.
    text.data[SGRP_TEXT_RELATIVE_X] = 99;
    Bfmt_SetTextRelativeOffsets(&reader, &text, 200, 50);
    // The reader works on the store, so it has to be closed before TearDown frees it.
    Sty_EndRead(&reader);
    EXPECT_EQ(text.data[SGRP_TEXT_RELATIVE_X], c.x);
    EXPECT_EQ(text.data[SGRP_TEXT_RELATIVE_Y], c.y);
    TearDown();
    SetUp();
  }
}

TEST_F(text_groups, inline_spacing_percentages_count_against_the_block) {
  // The element stands for the fixture's own block and flow, whose block is 300 wide.
  Build("x", 300);
  // The links that layout would normally have made are set by hand: the layer, the block's content
  // width and the place of the flow's content. The search for the containing block needs them.
  Box_As<WrapperBox>(&ctx_, wrapper_)->layer = Box_NewBlockLayer(&ctx_, 0, 0, 0, 0, block_);
  Box_As<BlockBox>(&ctx_, block_)->contentWidth = 300;
  Box_As<FlowBox>(&ctx_, flow_)->inlineBox = container_;  // where the flow's content sits
  const ArenaHandle root = Element(0, [](StyleBuilder*) {});
  ArenaHandle node = 0;
  ASSERT_EQ(Box_AddElementNode(&ctx_, root, 0, Spec([](StyleBuilder* b) {
              Px(b, STYLE_PROP_MARGIN_LEFT, 10000, STYLE_UNIT_PERCENT);  // 10%
              Px(b, STYLE_PROP_PADDING_RIGHT, 5000, STYLE_UNIT_PERCENT);
              Px(b, STYLE_PROP_MARGIN_TOP, 3);
              Sty_AddValueWord(b, STYLE_PROP_POSITION, 0, CSS_KW_RELATIVE, 0);
              Px(b, STYLE_PROP_LEFT, 4);
            }), 0, 0, &node), 1);
  ASSERT_EQ(Bfmt_ResolveStyle(&ctx_, node), 1);
  // This element takes the fixture's block and flow in place of new ones, so its percentages are
  // counted against a block that sits in the tree.
  Box_BindElement(&ctx_, node, 2, block_, flow_);
  int32_t base = 0;
  Bfmt_FindContainingBlock(&ctx_, flow_, &base, nullptr);
  // Checked first, so that a failure of the hand-made links is not taken for wrong percentages.
  ASSERT_EQ(base, 300);
  ASSERT_EQ(Bfmt_ComputeTextGroups(&ctx_, node, flow_), 1);
  ASSERT_EQ(Bfmt_ComputeInlineSpacingPercent(&ctx_, node), 1);
  const StyleGroup* g = Box_GetTextStyle(&ctx_, flow_);
  // Left margin 10% of 300 is 30 and right padding 5% is 15. The pixel margin and the relative
  // offset must be there as well after the percentage step.
  EXPECT_EQ(g->data[SGRP_EDGE_SETS + 3], 30);
  EXPECT_EQ(g->data[SGRP_EDGE_SETS + 9], 15);
  EXPECT_EQ(g->data[SGRP_EDGE_SETS + 0], 3);
  EXPECT_EQ(g->data[SGRP_TEXT_RELATIVE_X], 4);
}

TEST_F(text_groups, an_inline_keeps_its_background_item_while_its_style_names_the_image) {
  // The style's background image (a URL reference) in turn: the item is made, kept for the same
  // image, swapped for another and released when the style has none; out of memory fails the
  // groups and interns nothing.
  const ArenaHandle node = Element(0, [](StyleBuilder*) {});
  const ArenaHandle flow = FlowOf(node);
  // Gives the same element a new style and computes its groups again. The flow keeps the group of
  // the previous step, which is how an item can be kept, swapped or released.
  auto restyle = [&](uint32_t image, int32_t repeat) {
    ArenaHandle slot = Spec([&](StyleBuilder* b) {
      // The value is added as a plain word and its type is then changed to a URL, since that is
      // what makes it an image reference.
      if (image) Sty_AddValueWord(b, STYLE_PROP_BACKGROUND_IMAGE, 0, CSS_NO_KEYWORD, static_cast<int32_t>(image))->valueType = STYLE_VT_URL;
      if (repeat) Sty_AddKeyword(b, STYLE_PROP_BACKGROUND_REPEAT, 0, repeat);
    });
    Box_As<ElementNodeBox>(&ctx_, node)->computed = slot;
    return Bfmt_ComputeInlineGroups(&ctx_, node);
  };
  const struct {
    const char* name;
    uint32_t image;
    int32_t error, result, item;
    std::vector<ArenaHandle> released;
  } cases[] = {
      {"an image makes its item", 7, 0, 1, 1007, {}},
      {"the same image keeps it", 7, 0, 1, 1007, {}},
      {"another image takes another item", 8, 0, 1, 1008, {1007}},
      {"no image releases it", 0, 0, 1, 0, {1007, 1008}},
      {"out of memory fails and interns nothing", 9, -6, 0, 0, {1007, 1008}},
  };
  // The steps build on one another, so there is no TearDown between them and their order must
  // stay. The released list grows over the whole run: it is 1007 after the swap, then 1007 and
  // 1008 once the image is gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeItems().error = c.error;
    // The group handle before the step. In the failing step the flow must still hold this very
    // handle, whose image is 0 because the step before removed it.
    const ArenaHandle before = static_cast<ArenaHandle>(Box_GetField(&ctx_, flow, 6));
    ASSERT_EQ(restyle(c.image, 116), c.result);
    const StyleGroup* deco = Box_GetInlineDecoStyle(&ctx_, flow);
    EXPECT_EQ(deco->data[SGRP_BG_IMAGE], c.item);
    EXPECT_EQ(FakeItems().released, c.released);
    if (c.result) {
      EXPECT_EQ(deco->data[SGRP_BG_REPEAT], 116);  // repeat-x
      EXPECT_EQ(deco->data[SGRP_BG_ATTACHMENT], CSS_KW_SCROLL);
    } else {
      EXPECT_EQ(static_cast<ArenaHandle>(Box_GetField(&ctx_, flow, 6)), before);
    }
  }
}

TEST_F(text_groups, a_marker_takes_its_counter_or_image_and_the_items_font) {
  // 16 px text: ascent 12, descent 4, characters 8 wide.
  struct Case {
    const char* name;
    int32_t type, position;
    uint32_t image;
    uint16_t flags;
    int32_t width, markerAscent, ascent, descent, lineHeightAtLeast;
  };
  // The counter is 16 px wide, two characters of 8. A 20 px image has its ascent raised to 20 over
  // the text's descent of 4, so the line needs at least 24. An image shows even with the type
  // none, while none without an image has width 0 but keeps the font's ascent and descent.
  const Case cases[] = {
      {"a counter outside", LIST_STYLE_DECIMAL, CSS_KW_OUTSIDE, 0, LIST_MARKER_VISIBLE, 16, 12, 12, 4, 16},
      {"inside", LIST_STYLE_DECIMAL, 67, 0, LIST_MARKER_INSIDE | LIST_MARKER_VISIBLE, 16, 12, 12, 4, 16},
      {"none shows nothing", LIST_STYLE_NONE, CSS_KW_OUTSIDE, 0, 0, 0, 0, 12, 4, 16},
      {"a 20 px image stands on the baseline", LIST_STYLE_NONE, CSS_KW_OUTSIDE, 20,
       LIST_MARKER_VISIBLE | LIST_MARKER_IMAGE, 20, 20, 20, 4, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArenaHandle node = Element(0, [&](StyleBuilder* b) {
      Sty_AddValueWord(b, STYLE_PROP_LIST_STYLE_TYPE, 0, c.type, 0);
      Sty_AddValueWord(b, STYLE_PROP_LIST_STYLE_POSITION, 0, c.position, 0);
      if (c.image) Sty_AddValueWord(b, STYLE_PROP_LIST_STYLE_IMAGE, 0, CSS_NO_KEYWORD, static_cast<int32_t>(c.image))
                       ->valueType = STYLE_VT_URL;
    });
    // Bit 2 is put on the item's flow, not the marker's, so finding it on the marker's flow at the
    // end shows that it was carried over.
    Box_SetField(&ctx_, FlowOf(node), 3, 2);  // the item is overlined
    const ArenaHandle flow = Box_NewFlow(&ctx_);
    const ArenaHandle marker = Box_NewListMarker(&ctx_, flow, 7, 0);
    ASSERT_EQ(Bfmt_ComputeListMarkerGroups(&ctx_, node, marker), 1);
    const ListMarkerBox* m = Box_As<ListMarkerBox>(&ctx_, marker);
    EXPECT_EQ(m->flags, c.flags);
    // The item fake answers the style reference itself, so the reference 20 is at once the item
    // and the side of its square image.
    EXPECT_EQ(m->imageItem, c.image);
    EXPECT_EQ(m->width, c.width);
    const StyleGroup* g = Box_GetTextStyle(&ctx_, flow);
    EXPECT_EQ(g->data[SGRP_ASCENT], c.ascent);
    EXPECT_EQ(g->data[SGRP_DESCENT], c.descent);
    EXPECT_GE(g->data[SGRP_LINE_HEIGHT], c.lineHeightAtLeast);
    // This field carries the marker's own ascent: 12 for a counter, 20 for the image and 0 when
    // nothing shows.
    EXPECT_EQ(g->data[SGRP_VERTICAL_ALIGN_LENGTH], c.markerAscent);
    EXPECT_EQ(Box_GetField(&ctx_, flow, 3) & 2, 2);  // decorations of the item's text
    TearDown();
    SetUp();
  }
}

TEST_F(text_groups, the_available_width_is_the_blocks_room_at_the_boxs_line) {
  // A 200 px block; a left float 50 wide covers y 0 to 30; the image's line container sits at y 10.
  struct Case {
    const char* name;
    uint32_t restrictions;
    int32_t imageOffset, width;
  };
  // The width is looked up at the container's y of 10 plus the image's offset. At 10 the float is
  // in the way and 200 - 50 = 150 is left; 10 + 25 = 35 is past its end at 30, so all 200 are
  // free. The bottom of the container is 10 + 40 = 50, also below the float.
  const Case cases[] = {
      {"beside the float", 0, 0, 150},
      {"an offset below the float", 0, 25, 200},
      {"a negative offset counts 0", 0, -40, 150},
      {"0x80000000 is the container's bottom", 0, INT32_MIN, 200},
      {"the content box under the positioned-width restriction", LAYOUT_RESTRICT_POSITIONED_WIDTH, 0, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    world_.sizing.restrictions = c.restrictions;
    Build("<img 10 10>", 200);
    // No layout runs in this test, so the block's width and the container's y and height are set
    // by hand.
    Box_As<BlockBox>(&ctx_, block_)->width = 200;
    Box_As<LineContainerBox>(&ctx_, container_)->y = 10;
    Box_As<LineContainerBox>(&ctx_, container_)->height = 40;
    // Added after SetUp, which empties the list. Side 2 is left.
    FakeFloats().push_back({0, 0, 50, 30, 2});
    const ArenaHandle image = Find(BOX_IMAGE);
    Box_SetField(&ctx_, image, 3, c.imageOffset);
    EXPECT_EQ(Bfmt_AvailableWidth(&ctx_, block_, image), c.width);
  }
}

TEST_F(text_groups, inline_block_sides_solve_and_squeeze_into_their_line) {
  // The box sits on a line of a 200 px block; the containing width is 200 too.
  struct Case {
    const char* name;
    int32_t kind, textAlign, squeeze;
    Declarations declare;
    int32_t width, height;                                   // in
    int32_t marginLeft, marginRight, paddingLeft, fitWidth, fitHeight;  // out
  };
  // Auto margins split the spare 200 - 100 into 50 and 50. Right-aligned, the right margin keeps
  // its 5 and the left takes 200 - 100 - 5 = 95. When squeezed, a 180 px box leaves 20 for two
  // margins of 20, so each gets 10; the 250 x 100 plug-in shrinks to 200 and its height to 100 x
  // 200 / 250 = 80.
  const Case cases[] = {
      {"auto margins centre an inline block", 40, LINE_KW_LEFT, 0, [](StyleBuilder* b) {
         Sty_AddValueWord(b, STYLE_PROP_MARGIN_LEFT, 0, CSS_KW_AUTO, 0);
         Sty_AddValueWord(b, STYLE_PROP_MARGIN_RIGHT, 0, CSS_KW_AUTO, 0);
       }, 100, 50, 50, 50, 0, 100, 50},
      {"fixed margins take the rest on the aligned side", 40, LINE_KW_RIGHT, 0, [](StyleBuilder* b) {
         Px(b, STYLE_PROP_MARGIN_LEFT, 10);
         Px(b, STYLE_PROP_MARGIN_RIGHT, 5);
       }, 100, 50, 95, 5, 0, 100, 50},
      {"other kinds keep their margins; paddings in percent", 7, LINE_KW_LEFT, 0, [](StyleBuilder* b) {
         Px(b, STYLE_PROP_MARGIN_LEFT, -10);
         Px(b, STYLE_PROP_PADDING_LEFT, 10000, STYLE_UNIT_PERCENT);
       }, 100, 50, -10, 0, 20, 100, 50},
      {"squeezed: a negative margin becomes 0", 7, LINE_KW_LEFT, 1, [](StyleBuilder* b) {
         Px(b, STYLE_PROP_MARGIN_LEFT, -10);
       }, 100, 50, 0, 0, 0, 100, 50},
      {"squeezed: margins share what is left", 7, LINE_KW_LEFT, 1, [](StyleBuilder* b) {
         Px(b, STYLE_PROP_MARGIN_LEFT, 20);
         Px(b, STYLE_PROP_MARGIN_RIGHT, 20);
       }, 180, 90, 10, 10, 0, 180, 90},
      {"squeezed: a wide plug-in keeps its aspect ratio", 30, LINE_KW_LEFT, 1, [](StyleBuilder*) {}, 250, 100, 0,
       0, 0, 200, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Set in each case, 0 included, because world_ keeps its sizing across TearDown and SetUp.
    world_.sizing.zoomFlags = c.squeeze ? LAYOUT_ZOOM_SQUEEZE : 0;
    Build("<img 10 10>", 200, 99, c.textAlign);
    Box_As<BlockBox>(&ctx_, block_)->width = 200;
    const ArenaHandle node = Element(0, c.declare);
    ArenaHandle computed = Box_As<ElementNodeBox>(&ctx_, node)->computed;
    StyleReader reader;
    Sty_BeginPeek(&reader, &computed, &store_);
    StyleGroup text;
    Bfmt_CopyStyleGroup(&ctx_, 0, &text, STYLE_GROUP_TEXT);
    int32_t width = c.width, height = c.height;
    // Width and height go in as the wanted size and come back as the fitted one, while the margins
    // and paddings are written into the text group.
    ASSERT_EQ(Bfmt_FitInlineBlockSides(&ctx_, &reader, &text, 200, &width, &height, c.kind, Find(BOX_IMAGE)), 1);
    Sty_EndRead(&reader);
    EXPECT_EQ(text.data[SGRP_EDGE_SETS + 3], c.marginLeft);
    EXPECT_EQ(text.data[SGRP_EDGE_SETS + 1], c.marginRight);
    EXPECT_EQ(text.data[SGRP_EDGE_SETS + 11], c.paddingLeft);
    EXPECT_EQ(width, c.fitWidth);
    EXPECT_EQ(height, c.fitHeight);
  }
}

TEST_F(text_groups, an_image_is_squeezed_into_a_narrow_line_keeping_its_aspect_ratio) {
  // A 100 x 50 image in a 100 px block beside a 20 px left float, laid out by the line driver: it
  // keeps its size and goes below the float unless the frame squeezes, which makes it fit the 80
  // px beside the float and, keeping its aspect ratio, 40 high; a left margin gives way first.
  struct Case {
    const char* name;
    int32_t squeeze, marginLeft;
    int32_t x, width, height, outerWidth;
  };
  // Beside the 20 px float, 80 of the 100 px are free. The squeezed image is 80 wide and 50 x 80 /
  // 100 = 40 high. Unsqueezed it needs all 100 and goes below the float, which puts it back at x
  // 0.
  const Case cases[] = {
      {"not squeezed", 0, 0, 0, 100, 50, 100},
      {"squeezed beside the float", 1, 0, 20, 80, 40, 80},
      {"squeezed with its margin", 1, 10, 20, 80, 40, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    world_.sizing.zoomFlags = c.squeeze ? LAYOUT_ZOOM_SQUEEZE : 0;
    // The 10 x 10 of the markup does not last: the size in the element's style, 100 x 50, is what
    // the line layout has to use.
    Build("<float left 20 60><img 10 10>", 100);
    Box_As<BlockBox>(&ctx_, block_)->width = 100;
    Box_As<BlockBox>(&ctx_, block_)->contentWidth = 100;
    // The fixture's image stands for an element with the size in its style.
    const ArenaHandle image = Find(BOX_IMAGE);
    const ArenaHandle flow = static_cast<ArenaHandle>(Field(image, 1));
    const ArenaHandle root = Element(0, [](StyleBuilder*) {});
    ArenaHandle node = 0;
    const int32_t margin = c.marginLeft;
    ASSERT_EQ(Box_AddElementNode(&ctx_, root, 0, Spec([margin](StyleBuilder* b) {
                Px(b, STYLE_PROP_WIDTH, 100);
                Px(b, STYLE_PROP_HEIGHT, 50);
                if (margin) Px(b, STYLE_PROP_MARGIN_LEFT, margin);
              }), 0, 0, &node), 1);
    ASSERT_EQ(Bfmt_ResolveStyle(&ctx_, node), 1);
    // Ties the element to the image by hand. Its principal box is the image's flow, not a block,
    // and the flow points back to the element and on to the image, so layout can get from the box
    // to its style.
    Box_As<ElementNodeBox>(&ctx_, node)->formatKind = FMT_IMAGE;
    Box_As<ElementNodeBox>(&ctx_, node)->principalBox = flow;
    Box_As<FlowBox>(&ctx_, flow)->element = node;
    Box_As<FlowBox>(&ctx_, flow)->inlineBox = image;
    ASSERT_EQ(Layout(), 1);
    const ReplacedBox* r = Box_As<ReplacedBox>(&ctx_, image);
    EXPECT_EQ(r->x, c.x);
    EXPECT_EQ(r->contentWidth, c.width);
    EXPECT_EQ(r->contentHeight, c.height);
    EXPECT_EQ(r->width, c.outerWidth);
    const StyleGroup* g = Box_GetTextStyle(&ctx_, flow);
    EXPECT_EQ(g->data[SGRP_EDGE_SETS + 3], 0);  // the margin squeezed away
    // The group on the flow must follow the squeezed height; with the old 50 the line would be
    // taller than its image.
    EXPECT_EQ(g->data[SGRP_LINE_HEIGHT], c.height);  // the line holds the squeezed image
  }
}

TEST_F(text_groups, an_images_size_flags_follow_its_style_until_the_image_is_complete) {
  // The box's size-from-style flags: 2 a width given, 4 a height, 1 both; a complete image's box
  // keeps none unless the frame's image settings (flag 8) restore them. The line-time size that
  // follows refreshes the item's own flags (its size known).
  struct Case {
    const char* name;
    bool width, height, complete;
    uint32_t settings;
    int32_t flags;
  };
  // The two sides are judged apart, so a width alone gives just the width flag and not the one
  // that stands for both. A complete image loses them all, although its style names both sizes,
  // unless the setting restores them.
  const Case cases[] = {
      {"loading, both sizes", true, true, false, 0, IMGBOX_SIZE_FROM_STYLE | IMGBOX_MIN_WIDTH | IMGBOX_MIN_HEIGHT},
      {"loading, a width only", true, false, false, 0, IMGBOX_MIN_WIDTH},
      {"loading, no size", false, false, false, 0, 0},
      {"complete", true, true, true, 0, 0},
      {"complete, the settings restore them", true, true, true, LAYOUT_IMAGE_RESTYLE_SIZE_FLAGS,
       IMGBOX_SIZE_FROM_STYLE | IMGBOX_MIN_WIDTH | IMGBOX_MIN_HEIGHT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    world_.sizing.imageSettings = c.settings;
    Build("<img 10 10>", 100);
    // The item fakes answer for any store; the replaced steps ask only when there is one.
    DocItemStore* const store = ctx_.items;
    // Any non-null pointer will do, as the fakes do not use the store they are given. The original
    // is put back at the end of the case, before TearDown frees the layout.
    ctx_.items = reinterpret_cast<DocItemStore*>(&world_);
    const ArenaHandle image = Find(BOX_IMAGE);
    const ArenaHandle flow = static_cast<ArenaHandle>(Field(image, 1));
    constexpr ArenaHandle item = 12;  // a 12 x 12 image in the fakes
    Box_As<ReplacedBox>(&ctx_, image)->item = item;
    // All three flags are on at the start, so a case that expects fewer shows that they were
    // cleared and not merely never set.
    Box_As<ReplacedBox>(&ctx_, image)->placeholder = IMGBOX_SIZE_FROM_STYLE | IMGBOX_MIN_WIDTH | IMGBOX_MIN_HEIGHT;
    // SetUp has emptied the loaded list, so in the other cases the image counts as still loading.
    if (c.complete) FakeItems().loaded = {item};
    const ArenaHandle root = Element(0, [](StyleBuilder*) {});
    ArenaHandle node = 0;
    ASSERT_EQ(Box_AddElementNode(&ctx_, root, 0, Spec([&c](StyleBuilder* b) {
                if (c.width) Px(b, STYLE_PROP_WIDTH, 30);
                if (c.height) Px(b, STYLE_PROP_HEIGHT, 20);
              }), 0, 0, &node), 1);
    ASSERT_EQ(Bfmt_ResolveStyle(&ctx_, node), 1);
    Box_As<ElementNodeBox>(&ctx_, node)->formatKind = FMT_IMAGE;
    Box_As<ElementNodeBox>(&ctx_, node)->principalBox = flow;
    Box_As<FlowBox>(&ctx_, flow)->element = node;
    Box_As<FlowBox>(&ctx_, flow)->inlineBox = image;
    ASSERT_EQ(Bfmt_ComputeKind27Groups(&ctx_, node), 1);
    const ReplacedBox* r = Box_As<ReplacedBox>(&ctx_, image);
    // The mask leaves out the size-known flag, which the item fake supplies and the next line
    // checks separately.
    EXPECT_EQ(r->placeholder & (IMGBOX_SIZE_FROM_STYLE | IMGBOX_MIN_WIDTH | IMGBOX_MIN_HEIGHT), c.flags);
    EXPECT_TRUE(r->placeholder & IMGBOX_SIZE_KNOWN);
    // A width in the style wins; without one the box takes the 12 px of the fake image.
    EXPECT_EQ(r->contentWidth, c.width ? 30 : 12);
    ctx_.items = store;
  }
}

}  // namespace
