// Text holders and runs, case conversion into the text pool, and the element entries of the
// document handler: line and word breaks, element ends, replaced elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/charsets/cs_scan.h"
#include "layout/box_build.h"
#include "layout/lay_build.h"
#include "layout/tests/box_fixture.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_tree.h"
#include "style/style_vocab.h"

namespace {

// Keyword codes for Sty_AddKeyword: KW_LEFT goes to the float property, the others to display.
// They have to match the numbers the style code uses, or the cases below build other boxes than
// their names say.
enum : int32_t { KW_BLOCK = 17, KW_INLINE_BLOCK = 64, KW_LEFT = 75, KW_NONE = 98 };

// Width of the view reported to the layout code. PluginSizes depends on it: half of 240 is the 120
// it expects, so a change here has to be made there too.
int32_t g_layoutWidth = 240;
const LayoutFrameOps kFrameOps = {
    .describe = [](FrameRecord*, LayoutFrameFacts* out) { out->sizing.layoutWidth = g_layoutWidth, out->sizing.layoutHeight = 320; },
    .ensureBlink = nullptr,
    .scaleByZoom = nullptr,
    .marqueeRecord = nullptr,
    .marqueeItem = nullptr,
    .addFixedLayer = nullptr,
};

// Gives each test an empty UTF-8 document and a root element on top of the box tree of the base
// fixture. The helpers pass handles around and resolve them with As<> at the point of use, because
// boxes can move whenever something is allocated.
class text_boxes : public BoxTreeTest {
 protected:
  void SetUp() override {
    // The frame callbacks are installed before the base fixture starts and removed as the last
    // step of TearDown, so they are in place for the whole life of the box tree.
    Box_SetFrameOps(&kFrameOps);
    BoxTreeTest::SetUp();
    ASSERT_EQ(Doc_InitDocTree(&record_.tree, nullptr), 1);
    // The charset decides where one character ends and the next begins, which capitalizing relies
    // on; the cut sequence in UnknownCharacterLengthEndsCapitalizing is a cut one in UTF-8.
    Doc_SetTreeCharset(&record_.tree, CHARSET_UTF_8);
    ctx_.document = &record_;
    // The frame is just a non-null address of an int32_t. Nothing may read a FrameRecord through
    // it.
    ctx_.frame = reinterpret_cast<FrameRecord*>(&frameToken_);
    // Element falls back on this root when it gets no parent, so it has to exist before a test
    // body runs.
    ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  }
  void TearDown() override {
    // The context lets go of the frame and the document before the base fixture tears down; the
    // document tree itself is freed after that, when the context no longer points to it.
    ctx_.frame = nullptr;
    ctx_.document = nullptr;
    BoxTreeTest::TearDown();
    Doc_FreeDocTree(&record_.tree);
    Box_SetFrameOps(nullptr);
  }
  // Text stored in the document: its start.
  int32_t Text(const std::string& text) {
    uint32_t offset = 0, length = 0;
    // EXPECT and not ASSERT, since ASSERT macros return without a value and cannot stand in a
    // function that returns one. The stored length is dropped: callers pass their own byte count
    // along with the offset.
    EXPECT_EQ(Doc_StoreText(&record_.tree, text.data(), static_cast<int32_t>(text.size()), TEXT_POOL_PRE, &offset, &length),
              1);
    return static_cast<int32_t>(offset);
  }
  // An element with a display keyword (none: inline) under the parent (the root element for 0),
  // with its boxes.
  ArenaHandle Element(int32_t display = 0, ArenaHandle parent = 0, int32_t floating = 0) {
    if (!parent) parent = ctx_.rootElement;
    const ArenaHandle node = Node(parent);
    // The style has to be on the node before its boxes are built, because display and float decide
    // which boxes it gets.
    SetStyle(node, [&](StyleBuilder* b) {
      if (display) Sty_AddKeyword(b, STYLE_PROP_DISPLAY, 0, display);
      if (floating) Sty_AddKeyword(b, STYLE_PROP_FLOAT, 0, floating);
    });
    const BoxInsertHint hint = {0, 0, 0};
    EXPECT_EQ(Lay_BuildBoxesForDisplay(&ctx_, parent, &hint, 1, node, nullptr, 0), 1);
    return node;
  }
  // Gives the flow of an element the text transform.
  void Transform(ArenaHandle node, int32_t code) {
    ArenaHandle flow = 0;
    // The flow comes from the containers found for the node, unless the node's principal box is a
    // flow itself, which then takes precedence.
    Box_FindContainers(&ctx_, node, &flow);
    const ArenaHandle principal = As<ElementNodeBox>(node)->principalBox;
    if (Box_IsKind(&ctx_, principal, BOX_FLOW)) flow = principal;
    ASSERT_NE(flow, 0u);
    // The transform is changed in a copy of the text group, and interning the copy yields the
    // handle the flow gets. The group the flow had is not edited in place, so other boxes that
    // refer to it keep their transform.
    StyleGroup copy;
    Bfmt_CopyStyleGroup(&ctx_, As<FlowBox>(flow)->textGroup, &copy, STYLE_GROUP_TEXT);
    copy.data[SGRP_TEXT_TRANSFORM] = code;
    // The box tree's pages move at every allocation: intern into a slot of our own first.
    ArenaHandle slot = As<FlowBox>(flow)->textGroup;
    Bfmt_InternStyleGroup(&ctx_, &slot, &copy);
    As<FlowBox>(flow)->textGroup = slot;
    ASSERT_EQ(Lay_GetTextTransform(&ctx_, flow), code == LAY_TRANSFORM_NONE ? LAY_TRANSFORM_NONE : code);
  }
  // Variant 0 is the ordinary text node, which obeys the flow's transform; 1 and 2 go through the
  // two alternative builders, whose text stays as written even under uppercase.
  ArenaHandle BuildText(ArenaHandle parent, int32_t start, int32_t length, int32_t variant = 0) {
    const BoxInsertHint hint = {0, 0, 0};
    ArenaHandle text = 0;
    const int32_t ok = variant == 1   ? Lay_BuildTextNodeAlt1(&ctx_, parent, &hint, start, length, &text)
                       : variant == 2 ? Lay_BuildTextNodeAlt2(&ctx_, parent, &hint, start, length, &text)
                                      : Lay_BuildTextNode(&ctx_, parent, &hint, start, length, &text);
    EXPECT_EQ(ok, 1);
    return text;
  }
  // Reads converted text, whose offsets count from the start of the context's text pool. The bytes
  // are copied into the string while the block is locked, as the pointer is not to be used after
  // the unlock.
  std::string PoolText(int32_t start, int32_t length) {
    const char* base = static_cast<const char*>(Mem_Lock(ctx_.textPool.block));
    std::string out(base + start, static_cast<size_t>(length));
    Mem_Unlock(ctx_.textPool.block);
    return out;
  }
  // The same for text as written, whose offsets count from the start of the document's text block.
  // Mixing up the two pools would read unrelated bytes.
  std::string DocText(int32_t start, int32_t length) {
    const char* base = static_cast<const char*>(Mem_Lock(record_.tree.text.block));
    std::string out(base + start, static_cast<size_t>(length));
    Mem_Unlock(record_.tree.text.block);
    return out;
  }
  // The holder's runs as "P:text" (plain, document text) and "C:text<source>" (converted).
  std::string Runs(ArenaHandle holder) {
    std::string out;
    for (ArenaHandle run = First(holder); run; run = Next(run)) {
      const TextRunBox* r = As<TextRunBox>(run);
      if (!out.empty()) out += "|";
      // The run's kind tells which pool start and length refer to: the text pool for a converted
      // run, the document for a plain one. A converted run also keeps its document range in
      // sourceStart and sourceLength, so "hello" capitalized reads "C:H<h>|P:ello".
      if (Box_IsKind(&ctx_, run, BOX_TEXT_RUN_TRANSFORMED)) {
        out += "C:" + PoolText(r->start, r->length) + "<" + DocText(r->sourceStart, r->sourceLength) + ">";
      } else {
        out += "P:" + DocText(r->start, r->length);
      }
    }
    return out;
  }
  // Looked up afresh at each call, because Box_UpdateTextHolder can replace a node's holder.
  ArenaHandle HolderOf(ArenaHandle text) { return As<TextNodeBox>(text)->holder; }

  DocumentRecord record_{};
  int32_t frameToken_ = 0;
};

TEST_F(text_boxes, TransformsPickTheHolder) {
  struct Case {
    const char* name;
    int32_t transform;
    int32_t variant;
    uint32_t holderKind;
    std::string runs;
  };
  // Upper and lower case convert the whole text into one run under a transformed holder.
  // Capitalizing keeps the plain holder and converts first letters alone, including the W that is
  // a capital already; the space stays at the end of the plain run before it.
  const Case cases[] = {
      {"none", LAY_TRANSFORM_NONE, 0, BOX_TEXT_HOLDER, "P:hello World"},
      {"uppercase", LAY_TRANSFORM_UPPERCASE, 0, BOX_TEXT_HOLDER_TRANSFORMED, "C:HELLO WORLD<hello World>"},
      {"lowercase", LAY_TRANSFORM_LOWERCASE, 0, BOX_TEXT_HOLDER_TRANSFORMED, "C:hello world<hello World>"},
      {"capitalize", LAY_TRANSFORM_CAPITALIZE, 0, BOX_TEXT_HOLDER, "C:H<h>|P:ello |C:W<W>|P:orld"},
      {"flagged 1 never converts", LAY_TRANSFORM_UPPERCASE, 1, BOX_TEXT_HOLDER, "P:hello World"},
      {"flagged 2 never converts", LAY_TRANSFORM_UPPERCASE, 2, BOX_TEXT_HOLDER, "P:hello World"},
  };
  const int32_t start = Text("hello World");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArenaHandle p = Element(KW_BLOCK);
    Transform(p, c.transform);
    const ArenaHandle text = BuildText(p, start, 11, c.variant);
    const ArenaHandle holder = HolderOf(text);
    ASSERT_NE(holder, 0u);
    EXPECT_EQ(Box_GetKind(&ctx_, holder), c.holderKind);
    // A plain holder carries the number of the builder variant, a transformed one 0. The anonymous
    // bit is masked out since it is not part of that number.
    EXPECT_EQ(Box_GetKindVariant(&ctx_, holder) & ~BOX_ANONYMOUS, c.holderKind == BOX_TEXT_HOLDER ? uint32_t(c.variant) : 0u);
    EXPECT_EQ(Runs(holder), c.runs);
    // The holder sits in the block's line container, and the text node names its range.
    EXPECT_TRUE(Box_IsKind(&ctx_, Parent(holder), BOX_LINE_CONTAINER));
    EXPECT_EQ(As<TextNodeBox>(text)->textStart, start);
    EXPECT_EQ(As<TextNodeBox>(text)->textLength, 11);
  }
}

TEST_F(text_boxes, CapitalizeMakesFourRunsForTwoWords) {
  const ArenaHandle p = Element(KW_BLOCK);
  Transform(p, LAY_TRANSFORM_CAPITALIZE);
  const int32_t start = Text("hello world");
  EXPECT_EQ(Runs(HolderOf(BuildText(p, start, 11))), "C:H<h>|P:ello |C:W<w>|P:orld");
}

// The text before a capitalized node decides its first letter: a letter just before (in the same
// block) keeps it small; a space, or a block boundary between, capitalizes it.
TEST_F(text_boxes, PrecedingTextDecidesTheFirstLetter) {
  struct Case {
    const char* name;
    std::string before;
    bool blockBetween;
    std::string runs;
  };
  const Case cases[] = {
      {"letter before", "ab", false, "P:cd"},
      {"space before", "ab ", false, "C:C<c>|P:d"},
      {"block between", "ab", true, "C:C<c>|P:d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArenaHandle p = Element(KW_BLOCK);
    Transform(p, LAY_TRANSFORM_CAPITALIZE);
    // With a block between, the earlier text goes into a nested block whose transform is switched
    // off; otherwise both texts are children of the same block. The earlier text is built first,
    // as it must be there when the first letter of "cd" is decided.
    const ArenaHandle first = c.blockBetween ? Element(KW_BLOCK, p) : p;
    if (c.blockBetween) Transform(first, LAY_TRANSFORM_NONE);
    const int32_t a = Text(c.before);
    BuildText(first, a, static_cast<int32_t>(c.before.size()));
    const int32_t b = Text("cd");
    EXPECT_EQ(Runs(HolderOf(BuildText(p, b, 2))), c.runs);
  }
}

// A character whose length the charset cannot tell ends capitalizing: the rest is one plain run.
TEST_F(text_boxes, UnknownCharacterLengthEndsCapitalizing) {
  const uint8_t cut[] = {0xE3};
  ASSERT_EQ(Cs_CharLength(cut, 1, CHARSET_UTF_8), 0);  // a cut three-byte sequence
  const ArenaHandle p = Element(KW_BLOCK);
  Transform(p, LAY_TRANSFORM_CAPITALIZE);
  // Five bytes: a, b, space, c and the lone lead byte. The c still starts a word and is converted;
  // the byte after it has length 0, so it ends up in the closing plain run.
  const int32_t start = Text("ab c\xE3");
  EXPECT_EQ(Runs(HolderOf(BuildText(p, start, 5))), "C:A<a>|P:b |C:C<c>|P:\xE3");
}

// New text for a capitalized node builds a new holder and gives every converted run's pool range
// back; the pool then reuses them.
TEST_F(text_boxes, NewTextFreesTheConvertedRuns) {
  const ArenaHandle p = Element(KW_BLOCK);
  Transform(p, LAY_TRANSFORM_CAPITALIZE);
  const ArenaHandle text = BuildText(p, Text("one two"), 7);
  const ArenaHandle old = HolderOf(text);
  // Building "one two" has converted two letters, O and T, and the pool has had nothing returned
  // to it so far.
  EXPECT_FALSE(ctx_.textPool.flags & TEXT_POOL_FREE_LIST);
  const int32_t replacement = Text("six");
  int32_t top = 0;
  // Success is 0 here, unlike the builders, which return 1. The old holder's handle is kept just
  // for comparison and must not be resolved after this call.
  ASSERT_EQ(Box_UpdateTextHolder(&ctx_, old, replacement, 3, 0, &top, text, 0), 0);
  EXPECT_NE(HolderOf(text), old);
  EXPECT_EQ(Runs(HolderOf(text)), "C:S<s>|P:ix");
  EXPECT_TRUE(ctx_.textPool.flags & TEXT_POOL_FREE_LIST);
  EXPECT_EQ(top, INT32_MAX);  // nothing laid out yet
  // Ranges converted since the pool turned to free-list mode go back to its free list.
  ASSERT_EQ(Box_UpdateTextHolder(&ctx_, HolderOf(text), Text("ten"), 3, 0, &top, text, 0), 0);
  EXPECT_EQ(Runs(HolderOf(text)), "C:T<t>|P:en");
  // -1 marks an empty free list. The range of the S, converted after the first update had switched
  // the pool's mode, is now on it.
  EXPECT_NE(ctx_.textPool.freeListHead, -1);
}

TEST_F(text_boxes, UppercaseHolderFollowsItsText) {
  const ArenaHandle p = Element(KW_BLOCK);
  Transform(p, LAY_TRANSFORM_UPPERCASE);
  const ArenaHandle text = BuildText(p, Text("abc"), 3);
  const ArenaHandle holder = HolderOf(text);
  int32_t top = 0;
  ASSERT_EQ(Box_UpdateTextHolder(&ctx_, holder, Text("xyz!"), 4, 0, &top, text, 0), 0);
  // Unlike a capitalized node, an uppercase one keeps its holder, and its single run is converted
  // anew even though the text grows from 3 to 4 bytes.
  EXPECT_EQ(HolderOf(text), holder);
  EXPECT_EQ(Runs(holder), "C:XYZ!<xyz!>");
  EXPECT_EQ(As<TextNodeBox>(text)->textLength, 4);
}

TEST_F(text_boxes, LineBreaksAndEnds) {
  const ArenaHandle p = Element(KW_BLOCK);
  const BoxInsertHint hint = {0, 0, 0};
  ArenaHandle br = 0;
  ASSERT_EQ(Lay_BuildLineBreak(&ctx_, p, &hint, 0, &br), 1);
  const ArenaHandle box = As<ElementNodeBox>(br)->principalBox;
  ASSERT_TRUE(Box_IsKind(&ctx_, box, BOX_LINE_BREAK));
  EXPECT_EQ(Box_GetFormatKind(&ctx_, br), FMT_LINE_BREAK);
  EXPECT_TRUE(Box_IsKind(&ctx_, Parent(box), BOX_LINE_CONTAINER));
  // Under an image (whose children take no boxes) a break gets its node only.
  ArenaHandle image = 0;
  ASSERT_EQ(Lay_BuildImageElement(&ctx_, p, &hint, 0, 5, &image), 1);
  ArenaHandle inner = 0;
  ASSERT_EQ(Lay_BuildLineBreak(&ctx_, image, &hint, 0, &inner), 1);
  EXPECT_EQ(As<ElementNodeBox>(inner)->principalBox, 0u);
  // One end mark per inline end; a block's end closes its last line container.
  const ArenaHandle span = Element(0, p);
  // The container that holds the line break is also the one in which the span's end mark is
  // expected, so the marks are counted there.
  const ArenaHandle lines = Parent(box);
  auto ends = [&] {
    int32_t n = 0;
    for (ArenaHandle b = First(lines); b; b = Next(b)) n += Box_IsKind(&ctx_, b, BOX_INLINE_END);
    return n;
  };
  ASSERT_EQ(Lay_EndElement(&ctx_, &hint, span), 1);
  EXPECT_EQ(ends(), 1);
  EXPECT_FALSE(As<LineContainerBox>(lines)->flags & LINES_CLOSED);
  // Ending the block adds no mark of its own, so the count stays at 1; what changes is that the
  // container is now closed.
  ASSERT_EQ(Lay_EndElement(&ctx_, &hint, p), 1);
  EXPECT_EQ(ends(), 1);
  EXPECT_TRUE(As<LineContainerBox>(lines)->flags & LINES_CLOSED);
}

TEST_F(text_boxes, WordBreakIsAnEmptyInlineBlock) {
  const ArenaHandle p = Element(KW_BLOCK);
  const BoxInsertHint hint = {0, 0, 0};
  ArenaHandle wbr = 0;
  ASSERT_EQ(Lay_BuildWordBreak(&ctx_, p, &hint, 1, 0, &wbr), 1);
  EXPECT_EQ(Box_GetFormatKind(&ctx_, wbr), FMT_INLINE_BLOCK);
}

TEST_F(text_boxes, ImagesByDisplay) {
  struct Case {
    const char* name;
    int32_t display, floating;
    int32_t kind;
    bool boxes;
  };
  const Case cases[] = {
      {"inline", 0, 0, FMT_IMAGE, true},
      {"inline-block is inline", KW_INLINE_BLOCK, 0, FMT_IMAGE, true},
      {"floated", KW_BLOCK, KW_LEFT, FMT_IMAGE + 1, true},
      {"block", KW_BLOCK, 0, FMT_IMAGE + 3, true},
      {"display none", KW_NONE, 0, FMT_NONE, false},
  };
  const ArenaHandle p = Element(KW_BLOCK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded calls are cleared for each case, so that the count of 1 below belongs to this
    // image and not to earlier ones.
    Fake().calls.clear();
    const BoxInsertHint hint = {0, 0, 0};
    ArenaHandle node = Node(p);
    // The node is made and styled up front, and the builder receives its specified style and its
    // address. The checks afterwards use the handle that is in node once the builder returns.
    Box_SetReplacedFlag(&ctx_, node, 1);
    SetStyle(node, [&](StyleBuilder* b) {
      if (c.display) Sty_AddKeyword(b, STYLE_PROP_DISPLAY, 0, c.display);
      if (c.floating) Sty_AddKeyword(b, STYLE_PROP_FLOAT, 0, c.floating);
    });
    ASSERT_EQ(Lay_BuildImageElement(&ctx_, p, &hint, As<ElementNodeBox>(node)->specified, 9, &node), 1);
    EXPECT_EQ(Box_GetFormatKind(&ctx_, node), c.kind);
    // The image item always learns its element node.
    EXPECT_EQ(Fake().Count("Rgeo_SetImageItemNode 9 " + std::to_string(node)), 1);
    const ArenaHandle principal = As<ElementNodeBox>(node)->principalBox;
    EXPECT_EQ(principal != 0, c.boxes);
    // With display none there is a node but no box, so nothing is left to check.
    if (!principal) continue;
    ASSERT_TRUE(Box_IsKind(&ctx_, principal, BOX_FLOW));
    const ArenaHandle image = As<FlowBox>(principal)->inlineBox;
    ASSERT_TRUE(Box_IsKind(&ctx_, image, BOX_IMAGE));
    const ArenaHandle lines = Parent(image);
    ASSERT_TRUE(Box_IsKind(&ctx_, lines, BOX_LINE_CONTAINER));
    // An inline image shares the line container of the paragraph, which is still open for further
    // content, so the checks for a container of its own apply to the floated and block images.
    if (c.kind != FMT_IMAGE) {
      // A container of its own holding one closed line container with the image.
      EXPECT_TRUE(As<LineContainerBox>(lines)->flags & LINES_CLOSED);
      EXPECT_EQ(First(lines), image);
      EXPECT_EQ(Next(image), 0u);
      EXPECT_EQ(Box_GetBlockElementNode(&ctx_, Parent(lines)), node);
    }
  }
}

TEST_F(text_boxes, PluginSizes) {
  struct Case {
    const char* name;
    int32_t width;  // -1: none; percent values in thousandths
    bool percent;
    int32_t sizeGiven;
    int32_t expectWidth, expectHeight;
  };
  // Without a width the plugin gets 50 by 50. A width of 50000 thousandths is 50 %, and 240 x 50 /
  // 100 = 120. No case sets a height, so it stays at 50, except where the size is flagged as
  // given: there the 70 of the style is not used and both come out as 0.
  const Case cases[] = {
      {"no size", -1, false, 0, 50, 50},
      {"half the view", 50000, true, 0, 120, 50},
      {"pixels", 70, false, 0, 70, 50},
      {"size given elsewhere", 70, false, 1, 0, 0},
  };
  const ArenaHandle p = Element(KW_BLOCK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BoxInsertHint hint = {0, 0, 0};
    ArenaHandle node = Node(p);
    Box_SetReplacedFlag(&ctx_, node, 1);
    SetStyle(node, [&](StyleBuilder* b) {
      // A negative width adds no declaration at all, which is different from declaring a width of
      // 0.
      if (c.width >= 0) {
        if (c.percent) Sty_AddValueWordB(b, STYLE_PROP_WIDTH, STYLE_UNIT_PERCENT, CSS_NO_KEYWORD, c.width);
        else Sty_AddValueWord(b, STYLE_PROP_WIDTH, 0, CSS_NO_KEYWORD, c.width);
      }
    });
    // Built anew for each case, because the builder writes the resulting width and height into it.
    LayPluginInfo info = {c.sizeGiven, -1, -1, 0, nullptr};
    ASSERT_EQ(Lay_BuildEmbedElement(&ctx_, p, &hint, 3, As<ElementNodeBox>(node)->specified, &info, &node), 1);
    EXPECT_EQ(info.width, c.expectWidth);
    EXPECT_EQ(info.height, c.expectHeight);
    EXPECT_EQ(Box_GetFormatKind(&ctx_, node), FMT_PLUGIN);
  }
}

}  // namespace
