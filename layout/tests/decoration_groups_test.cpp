// Decoration groups of block boxes, the background item's life and the root block's groups.
#include <climits>

#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/decoration_groups.h"
#include "layout/tests/sizing_fixture.h"

namespace {

// Runs the decoration style group of a block box through short style snippets and checks the
// computed values, the box flags and the calls that reach the fake backend. The fixture keeps one
// parent block with one child and a single style group that outlives each computation, so a later
// snippet meets the image item left by an earlier one. Clipping is checked on the child and its
// parent, and the last test repeats the work on the root element, whose sizes come from the layout
// facts.
class DecorationTest : public SizingTest {
 protected:
  void SetUp() override {
    SizingTest::SetUp();
    parent_ = Box_NewBlock(&ctx_, 64, 0);
    box_ = Box_InsertBlock(&ctx_, parent_, 0, 64);
    node_ = Node();
    Bfmt_CopyStyleGroup(&ctx_, 0, &deco_, STYLE_GROUP_BLOCK_DECO);
  }
  // Freeing the parent's subtree takes box_ with it, and this must come before the base fixture
  // takes down the context.
  void TearDown() override {
    Tree_FreeSubtree(&ctx_.boxes, parent_);
    SizingTest::TearDown();
  }
  int32_t Flags(ArenaHandle b) { return As<BlockBox>(b)->flags; }
  // Returns the group's result, 1 for success and 0 for failure. deco_ is not reset between calls,
  // so its SGRP_BG_IMAGE is the old item that the next call keeps, replaces or releases.
  int32_t Compute(const std::string& style) {
    const StyleReader* r = Style(style);
    return Bfmt_ComputeDecoGroup(&ctx_, node_, box_, r, &deco_);
  }
  ArenaHandle parent_ = 0, box_ = 0, node_ = 0;
  StyleGroup deco_{};
};

TEST_F(DecorationTest, BackgroundItemKeptReplacedAndReleased) {
  EXPECT_EQ(Compute("background-image: url(7); background-attachment: fixed"), 1);
  // The fake's item handle is 1000 plus the number in the url, so url(7) gives 1007 and a released
  // handle tells which image it belonged to.
  EXPECT_EQ(deco_.data[SGRP_BG_IMAGE], 1007);
  EXPECT_EQ(deco_.data[SGRP_BG_ATTACHMENT], 51);
  EXPECT_TRUE(Flags(box_) & BLOCK_HAS_BACKGROUND_ITEM);
  EXPECT_EQ(Fake().Count("Rgeo_BindBackgroundItem"), 1);

  EXPECT_EQ(Compute("background-image: url(7)"), 1);  // the same image keeps its item
  EXPECT_EQ(deco_.data[SGRP_BG_IMAGE], 1007);
  EXPECT_EQ(deco_.data[SGRP_BG_ATTACHMENT], CSS_KW_SCROLL);
  EXPECT_TRUE(Fake().released.empty());

  EXPECT_EQ(Compute("background-image: url(8)"), 1);  // a new image: a new item, the old one released
  EXPECT_EQ(deco_.data[SGRP_BG_IMAGE], 1008);
  EXPECT_EQ(Fake().released, (std::vector<uint32_t>{1007}));

  EXPECT_EQ(Compute("background-color: #102030"), 1);  // no image: released, flag cleared
  EXPECT_EQ(deco_.data[SGRP_BG_IMAGE], 0);
  // An opaque colour is stored with 0xFF in its top byte, above the red, green and blue bytes.
  EXPECT_EQ(static_cast<uint32_t>(deco_.data[SGRP_BACKGROUND_COLOR]), 0xFF102030u);
  EXPECT_EQ(Fake().released, (std::vector<uint32_t>{1007, 1008}));
  EXPECT_FALSE(Flags(box_) & BLOCK_HAS_BACKGROUND_ITEM);
}

TEST_F(DecorationTest, BackgroundItemFailure) {
  ASSERT_EQ(Compute("background-image: url(3)"), 1);
  Fake().itemError = -6;
  EXPECT_EQ(Compute("background-image: url(4)"), 0);  // out of memory: reported, the old item released
  EXPECT_EQ(deco_.data[SGRP_BG_IMAGE], 0);
  EXPECT_EQ(Fake().released, (std::vector<uint32_t>{1003}));
  EXPECT_FALSE(Flags(box_) & BLOCK_HAS_BACKGROUND_ITEM);
  // Another code is passed on by the item update but does not fail the group.
  Fake().itemError = -3;
  // These locals start at 0, so the direct call has no old item to keep or release and shows only
  // the returned code.
  int32_t item = 0, attachment = 0;
  EXPECT_EQ(Bfmt_UpdateBackgroundItem(&ctx_, node_, Style("background-image: url(5)"), &item, &attachment), -3);
  EXPECT_EQ(Compute("background-image: url(5)"), 1);
}

TEST_F(DecorationTest, Outline) {
  const struct {
    const char* style;
    int32_t zoom, width, flag;
  } cases[] = {
      {"outline-style: none; outline-width: 5px", 256, 0, 0},
      {"outline-style: solid; outline-width: 3px", 256, 3, BLOCK_HAS_OUTLINE},
      {"outline-style: solid; outline-width: 3px", 512, 3, BLOCK_HAS_OUTLINE},  // already in device pixels
      {"outline-style: solid", 256, 4, BLOCK_HAS_OUTLINE},                     // medium
      {"outline-style: solid", 512, 8, BLOCK_HAS_OUTLINE},                     // medium, zoomed
      {"outline-style: dotted; outline-width: 0", 256, 0, 0},
  };
  // A zoom of 256 is the natural size: the medium width of 4 becomes 4 * 512 / 256 = 8 at 512,
  // while the 3px width stays 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    Facts().zoomFactor = c.zoom;
    // The flag is set beforehand so that the cases expecting 0 prove it gets cleared, not merely
    // left unset.
    As<BlockBox>(box_)->flags = BLOCK_HAS_OUTLINE;
    ASSERT_EQ(Compute(std::string(c.style) + "; outline-offset: 2px"), 1);
    EXPECT_EQ(deco_.data[SGRP_OUTLINE_WIDTH], c.width);
    EXPECT_EQ(deco_.data[SGRP_OUTLINE_OFFSET], 2);
    EXPECT_EQ(Flags(box_) & BLOCK_HAS_OUTLINE, c.flag);
  }
}

TEST_F(DecorationTest, BordersAndVisibility) {
  ASSERT_EQ(Compute("border-top-style: dashed; border-left-color: #00ff00; background-repeat: no-repeat; "
                    "visibility: hidden"),
            1);
  EXPECT_EQ(deco_.data[SGRP_BORDER_STYLE_TOP], 38);
  EXPECT_EQ(deco_.data[SGRP_BORDER_STYLE_TOP + 1], CSS_KW_NONE);
  // The four sides follow each other as top, right, bottom, left, so the left colour is at offset
  // 3.
  EXPECT_EQ(static_cast<uint32_t>(deco_.data[SGRP_BORDER_COLOR_TOP + 3]), 0xFF00FF00u);
  EXPECT_EQ(deco_.data[SGRP_VISIBILITY], CSS_KW_HIDDEN);
  EXPECT_NE(deco_.data[SGRP_BG_REPEAT], CSS_KW_REPEAT);
}

// An auto edge is stored as the extreme that cannot cut anything: INT32_MIN for top and left,
// INT32_MAX for right and bottom. Thus rect(auto, 100px, 50px, auto) becomes INT32_MIN, 100, 50,
// INT32_MIN.
TEST_F(DecorationTest, ClipRect) {
  Bfmt_SetClipRect(&ctx_, Style("clip: rect(auto, 100px, 50px, auto)"), box_, &deco_);
  EXPECT_EQ(deco_.data[SGRP_CLIP_TOP], INT32_MIN);
  EXPECT_EQ(deco_.data[SGRP_CLIP_TOP + 1], 100);
  EXPECT_EQ(deco_.data[SGRP_CLIP_TOP + 2], 50);
  EXPECT_EQ(deco_.data[SGRP_CLIP_TOP + 3], INT32_MIN);
  EXPECT_TRUE(Flags(box_) & BLOCK_CLIPPED);
  EXPECT_TRUE(Flags(parent_) & BLOCK_CHILD_CLIPPED);

  Bfmt_SetClipRect(&ctx_, Style("clip: rect(1px, auto, auto, 2px)"), box_, &deco_);
  EXPECT_EQ(deco_.data[SGRP_CLIP_TOP], 1);
  EXPECT_EQ(deco_.data[SGRP_CLIP_TOP + 1], INT32_MAX);
  EXPECT_EQ(deco_.data[SGRP_CLIP_TOP + 2], INT32_MAX);
  EXPECT_EQ(deco_.data[SGRP_CLIP_TOP + 3], 2);

  Bfmt_SetClipRect(&ctx_, Style("clip: auto"), box_, &deco_);
  EXPECT_FALSE(Flags(box_) & BLOCK_CLIPPED);
  // box_ was the parent's only clipped child, so the parent's mark goes with it.
  EXPECT_FALSE(Flags(parent_) & BLOCK_CHILD_CLIPPED);
}

TEST_F(DecorationTest, RootGroups) {
  Facts().layoutWidth = 320;
  Facts().layoutHeight = 480;
  // The root element's computed style is a handle into the snippet's store, so the context has to
  // use that same store to read it.
  ctx_.styles = snippet_.Store();
  ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  const ArenaHandle root = Box_GetPrincipalBox(&ctx_, ctx_.rootElement);
  Style("background-color: #abcdef; background-image: url(9); outline-style: solid");
  As<ElementNodeBox>(ctx_.rootElement)->computed = *snippet_.Slot();
  BlockBox* b = As<BlockBox>(root);
  // Starting each field at 5 makes a sum of 0 after the call, instead of 20, show that they were
  // reset.
  b->marginTop = b->growthOffset = b->marginBottom = b->marginLeft = 5;

  EXPECT_EQ(Bfmt_ComputeRootDecoGroup(&ctx_, ctx_.rootElement), 1);
  b = As<BlockBox>(root);
  EXPECT_EQ(b->marginTop + b->growthOffset + b->marginBottom + b->marginLeft, 0);
  EXPECT_EQ(b->width, 320);
  const StyleGroup* deco = Box_GetDecoStyle(&ctx_, root);
  EXPECT_EQ(static_cast<uint32_t>(deco->data[SGRP_BACKGROUND_COLOR]), 0xFFABCDEFu);
  EXPECT_EQ(deco->data[SGRP_BG_IMAGE], 1009);
  EXPECT_EQ(deco->data[SGRP_OUTLINE_STYLE], CSS_KW_NONE);  // outline keeps the group's values

  EXPECT_EQ(Bfmt_ComputeRootBoxGroup(&ctx_, ctx_.rootElement), 1);
  EXPECT_EQ(Box_GetBlockStyle(&ctx_, root)->data[SGRP_HEIGHT], 480);
  EXPECT_EQ(As<BlockBox>(root)->width, 320);

  Fake().itemError = -6;
  Style("background-image: url(10)");
  // The new snippet has its own record, so the node must be pointed at it again before the group
  // is recomputed.
  As<ElementNodeBox>(ctx_.rootElement)->computed = *snippet_.Slot();
  EXPECT_EQ(Bfmt_ComputeRootDecoGroup(&ctx_, ctx_.rootElement), 0);
  // The handle was written straight into the node without taking a reference here, so it is
  // cleared, and the borrowed store detached, before teardown.
  As<ElementNodeBox>(ctx_.rootElement)->computed = 0;
  ctx_.styles = nullptr;
}

}  // namespace
