// Computed style resolution over a real style store, the fixed-metric test font (advance half the
// size, ascent three quarters, descent a quarter) and the recording view host. Where CSS 2.1
// defines the computed value (em, pt at 96 dpi, %, bolder/lighter), the expected value is CSS's,
// worked out by hand; rows marked "own rule" are this engine's (size indices, cell height as the em
// base, thousandths, zoom, the minimum font size).
#include <gtest/gtest.h>

#include <functional>

#include "foundation/heap/mem.h"
#include "graphics/font_record.h"
#include "graphics/tests/recording_view_host.h"
#include "graphics/tests/test_font_table.h"
#include "layout/box_insert.h"
#include "layout/style_resolve.h"
#include "style/style_getters.h"
#include "style/style_record.h"

namespace {

// Unit codes for the declarations below; unit 0 is pixels. Values given in these units are in
// thousandths, so 1.5em is written as EM, 1500.
constexpr int32_t EM = 1, PT = 3, PERCENT = 4;

// The state behind the fake frame. Tests set its fields and the ops below read them whenever they
// are called, so a change takes effect at the next call. zoom is in 256ths: 256 is 1.0, 384 is
// 1.5.
struct World {
  int32_t zoomFlags = 0, zoom = 256, minFont = 0, maxFont = FONT_SIZE_UNLIMITED;
  int32_t hasFonts = 1;
  int32_t flags = 0, nesting = 0;
  Rect clip = {0, 0, 100, 100}, client = {0, 0, 100, 100};
  StyleStore* styles = nullptr;
  FontContext* fonts = nullptr;
  FontRecordList* records = nullptr;
};
// Undoes the cast in Frame(): the FrameRecord pointer handed to the engine really points to a
// World, so the ops must go through here before reading anything.
World* W(FrameRecord* f) { return reinterpret_cast<World*>(f); }
// Scales by a factor in 256ths, cutting toward zero: 20 by 384 is 30. A nonzero length is kept
// from vanishing, so 1 by 128 gives 1 and -1 gives -1. The product is formed in 64 bits so that it
// cannot overflow before the division.
int32_t Scale(int32_t n, int32_t by) {
  if (n == 0) return 0;
  const int64_t v = static_cast<int64_t>(n) * by / 256;
  return v == 0 ? (n > 0 ? 1 : -1) : static_cast<int32_t>(v);
}

// Copies the World into the layout's facts. With hasFonts at 0 the font context is null, which is
// how a test takes the fonts away without touching fonts_.
const LayoutFrameOps kLayoutOps = {
    .describe =
        [](FrameRecord* frame, LayoutFrameFacts* out) {
          World* w = W(frame);
          out->styles = w->styles;
          out->fonts = w->hasFonts ? w->fonts : nullptr;
          out->fontRecords = w->records;
          out->zoomFlags = w->zoomFlags;
          out->dotsPerInch = 96;
          out->minFontSize = w->minFont;
          out->maxFontSize = w->maxFont;
        },
    .ensureBlink = nullptr,
    .scaleByZoom = [](FrameRecord* frame, int32_t, int32_t n) { return Scale(n, W(frame)->zoom); },
    .marqueeRecord = nullptr,
    .marqueeItem = nullptr,
    .addFixedLayer = nullptr,
};
// Both zoom pairs use the one World zoom, so scaling and unscaling match: 16 by 384 is 24, and 24
// * 256 / 384 is 16 again. Unscaling divides by zoom, which must therefore not be 0.
const FontFrameOps kFontOps = {
    .zoomFlags = [](FrameRecord* f) { return W(f)->zoomFlags; },
    .fontLimits =
        [](FrameRecord* f, int32_t* minimum, int32_t* maximum) {
          *minimum = W(f)->minFont;
          *maximum = W(f)->maxFont;
        },
    .scaleByZoom = [](FrameRecord* f, int32_t n) { return Scale(n, W(f)->zoom); },
    .scaleBySecondZoom = [](FrameRecord* f, int32_t n) { return Scale(n, W(f)->zoom); },
    .unscaleByZoom = [](FrameRecord* f, int32_t n) { return n == 0 ? 0 : n * 256 / W(f)->zoom; },
    .unscaleBySecondZoom = [](FrameRecord* f, int32_t n) { return n == 0 ? 0 : n * 256 / W(f)->zoom; },
};
// The view facts carry addresses of World fields, not copies, so the World has to outlive their
// use. The drawing side is the recording host, which also answers the font queries the tests
// adjust.
const FrameViewOps kViewOps = {
    .describe =
        [](FrameRecord* frame, FrameViewFacts* out) -> int32_t {
          World* w = W(frame);
          *out = {.ops = RecordingViewHost(), .hostView = 7, .hostFrame = 0, .windowContext = 0, .browser = 0,
                  .flags = &w->flags, .paintNesting = &w->nesting, .clip = &w->clip, .client = &w->client,
                  .parent = nullptr, .top = nullptr};
          return 1;
        },
    .describeWindow = nullptr,
    .loadClientRect = nullptr,
};

using Declarations = std::function<void(StyleBuilder*)>;

// What a resolved entry came to.
struct Resolved {
  // A property missing from the record leaves all of these at 0, so present tells an absent entry
  // from one whose value is 0.
  int32_t present = 0, type = 0, unit = 0, code = 0, value = 0;
};

// Joins a real style store, font record list and layout context to the fake frame. A test declares
// styles with Spec, hangs them on nodes with Root and Child, resolves them, and reads the result
// back through Entry and Font.
class style_compute : public ::testing::Test {
 protected:
  // Also called by hand between the rows of a table. It resets the host's answers, so a row must
  // set them after this call. In world_ it renews just the three pointers; zoom, limits and flags
  // keep what the last row gave them.
  void SetUp() override {
    RecordingViewHost_Reset();
    Box_SetFrameOps(&kLayoutOps);
    Gfx_SetFontFrameOps(&kFontOps);
    Gfx_SetFrameViewOps(&kViewOps);
    defaults_ = STYLE_BUILTIN_DEFAULTS;
    defaults_.fontSize = -4;  // 16 px
    ASSERT_EQ(Sty_InitStore(&store_, nullptr, &defaults_), 1);
    Sub_InitFontRecords(&records_);
    world_.styles = &store_;
    world_.fonts = &fonts_;
    world_.records = &records_;
    Box_InitLayoutConfig(&config_);
    Box_InitLayoutContext(&ctx_, &config_, Frame());
    ASSERT_EQ(Box_InitLayout(&ctx_), 1);
  }
  // Goes backwards through SetUp: the layout is freed while the store and font records its frame
  // points to still exist, and the ops are unset after everything that may call them is gone.
  void TearDown() override {
    Box_FreeLayout(&ctx_);
    Sub_FreeFontRecords(&records_);
    Sty_FreeStore(&store_);
    Gfx_SetFrameViewOps(nullptr);
    Gfx_SetFontFrameOps(nullptr);
    Box_SetFrameOps(nullptr);
  }
  FrameRecord* Frame() { return reinterpret_cast<FrameRecord*>(&world_); }

  // Builds a specified style into an empty slot and returns its handle without releasing it; the
  // node it is put on carries it from there.
  ArenaHandle Spec(const Declarations& declare) {
    ArenaHandle slot = 0, none = 0;
    StyleBuilder b;
    EXPECT_EQ(Sty_BeginBuild(&b, &store_, &slot, &none, 0), 1);
    declare(&b);
    EXPECT_EQ(Sty_EndBuild(&b), 1);
    return slot;
  }
  // Adds the root with its specified style alone. Nothing is computed until Bfmt_ResolveRootStyle
  // runs.
  ArenaHandle Root(const Declarations& declare) {
    EXPECT_EQ(Box_AddRootElementNode(&ctx_, Spec(declare)), 1);
    return ctx_.rootElement;
  }
  // Adds an unresolved child. Its parent has to be resolved first, since em, percentages and
  // inherited values come from the parent's computed style.
  ArenaHandle Child(ArenaHandle parent, const Declarations& declare) {
    ArenaHandle slot = 0;
    EXPECT_EQ(Box_AddElementNode(&ctx_, parent, 0, Spec(declare), 0, 0, &slot), 1);
    return slot;
  }
  // Gives the address of the node's own slot, not a copy of the handle, so that Sty_ReleaseRecord
  // can work on the node itself. A slot of 0 means no computed style.
  ArenaHandle* Computed(ArenaHandle node) { return &Box_As<ElementNodeBox>(&ctx_, node)->computed; }
  // Copies the fields out before the read ends, so the result stays valid afterwards. The unit
  // shares its word with other flags and is masked out; the first value word is the one kept.
  Resolved Entry(ArenaHandle node, int32_t property) {
    StyleReader r;
    Sty_BeginRead(&r, Computed(node), &store_);
    Resolved out;
    if (const StyleEntry* e = Sty_FindEntry(&r, property)) {
      out = {1, e->valueType, e->flags & STYLE_UNIT_MASK, e->code, static_cast<int32_t>(e->value[0])};
    }
    Sty_EndRead(&r);
    return out;
  }
  // The computed record keeps its font record's handle in the extra word. The pointer returned
  // belongs to records_ and must not be used after that list is freed.
  const FontRecord* Font(ArenaHandle node) {
    StyleReader r;
    Sty_BeginPeek(&r, Computed(node), &store_);
    const uint32_t handle = r.extra;
    return Sub_FontRecordAt(&records_, handle);
  }
  // The root at a pixel size (0: the default) and one child under it, both resolved.
  ArenaHandle ResolvedPair(const Declarations& root, const Declarations& child) {
    // The order matters: the child is resolved against the computed style the root has just
    // received.
    const ArenaHandle r = Root(root);
    EXPECT_EQ(Bfmt_ResolveRootStyle(&ctx_, r), 1);
    const ArenaHandle c = Child(r, child);
    EXPECT_EQ(Bfmt_ResolveStyle(&ctx_, c), 1);
    return c;
  }

  World world_;
  StyleDefaults defaults_{};
  StyleStore store_{};
  HostFontTable table_ = TestFont_Table();
  FontContext fonts_ = {reinterpret_cast<FrameRecord*>(&world_), &table_, 35};
  FontRecordList records_{};
  LayoutConfig config_{};
  LayoutContext ctx_{};
};

// With thousandths set, value is in 1/1000 of the unit: FontSize(0, 16500) is 16.5px. Without it
// the value is a whole number. The lambda captures by value because it runs later, inside Spec.
Declarations FontSize(int32_t unit, int32_t value, int32_t thousandths = 1) {
  return [=](StyleBuilder* b) {
    if (thousandths) Sty_AddValueWordB(b, STYLE_PROP_FONT_SIZE, unit, CSS_NO_KEYWORD, value);
    else Sty_AddValueWord(b, STYLE_PROP_FONT_SIZE, unit, CSS_NO_KEYWORD, value);
  };
}
// A whole font size. Negative numbers are size indices instead of pixels: Px(-2) stands for 24px,
// and indices nearer 0 are larger.
Declarations Px(int32_t px) { return FontSize(0, px, 0); }
// A keyword size carries its meaning in the code; the value word is unused and stays 0.
Declarations SizeKeyword(int32_t code) {
  return [=](StyleBuilder* b) { Sty_AddValueWord(b, STYLE_PROP_FONT_SIZE, STYLE_UNIT_NUMBER, code, 0); };
}
// Declares nothing, so the node shows what it inherits or gets from the defaults.
Declarations Nothing() {
  return [](StyleBuilder*) {};
}

TEST_F(style_compute, font_sizes) {
  struct Case {
    const char* what;
    Declarations root, child;
    int32_t noCellHeight, cellExtra, minFont;
    int32_t type, value;
  };
  // noCellHeight takes the cell height away, leaving the font size as the em base. Otherwise the
  // base is the cell height: 16px with a cellExtra of 4 gives 20, and 50% of that is 10. Whole
  // results come back as STYLE_VT_INT, others in thousandths, such as 16.5 x 1.5 = 24750. Points
  // convert by 96 / 72, so 12pt is 16px.
  const Case cases[] = {
      {"1.5em under 16px: 24px", Px(16), FontSize(EM, 1500), 1, 0, 0, STYLE_VT_INT, 24},
      {"1.5em under 16.5px: 24.75px in thousandths (own rule)", FontSize(0, 16500), FontSize(EM, 1500), 1, 0, 0,
       STYLE_VT_MILLI, 24750},
      {"50% takes the cell height as its base (own rule)", Px(16), FontSize(PERCENT, 50000), 0, 4, 0, STYLE_VT_INT,
       10},
      {"50% under 16px: 8px", Px(16), FontSize(PERCENT, 50000), 1, 0, 0, STYLE_VT_INT, 8},
      {"12pt at 96 dpi: 16px", Nothing(), FontSize(PT, 12000), 0, 0, 0, STYLE_VT_INT, 16},
      {"larger on index -3 gives -2 (own rule)", Px(-3), SizeKeyword(CSS_KW_LARGER), 0, 0, 0, STYLE_VT_INT, -2},
      {"larger on index -2: 24px x 1.5", Px(-2), SizeKeyword(CSS_KW_LARGER), 0, 0, 0, STYLE_VT_INT, 36},
      {"larger on 16px: x 1.5", Px(16), SizeKeyword(CSS_KW_LARGER), 0, 0, 0, STYLE_VT_INT, 24},
      {"smaller on index -7 gives -8 (own rule)", Px(-7), SizeKeyword(CSS_KW_SMALLER), 0, 0, 0, STYLE_VT_INT, -8},
      {"smaller on 24px: / 1.5", Px(24), SizeKeyword(CSS_KW_SMALLER), 0, 0, 0, STYLE_VT_INT, 16},
      {"a step up from 13px: index -5 (own rule)", Px(13), SizeKeyword(CSS_KW_STEP_LARGER), 0, 0, 0, STYLE_VT_INT,
       -4},
      {"a step down from index -8 stays -7 (own rule)", Px(-8), SizeKeyword(CSS_KW_STEP_SMALLER), 0, 0, 0,
       STYLE_VT_INT, -7},
      {"minimum 9: 6px becomes 9 (own rule)", Px(16), Px(6), 0, 0, 9, STYLE_VT_INT, 9},
      {"minimum 9: 6.5px becomes a whole 9 (own rule)", Px(16), FontSize(0, 6500), 0, 0, 9, STYLE_VT_INT, 9},
  };
  for (const Case& c : cases) {
    // Each row needs a layout without a root and an empty store. The pair stays balanced with the
    // calls gtest makes around the whole test.
    TearDown();
    SetUp();
    RecordingViewHost_Answers().noCellHeight = c.noCellHeight;
    RecordingViewHost_Answers().cellExtra = c.cellExtra;
    // Written for every row, 0 included, because SetUp does not restore it.
    world_.minFont = c.minFont;
    const ArenaHandle child = ResolvedPair(c.root, c.child);
    const Resolved size = Entry(child, STYLE_PROP_FONT_SIZE);
    EXPECT_EQ(size.type, c.type) << c.what;
    EXPECT_EQ(size.value, c.value) << c.what;
    // Whatever unit was declared, the computed size is absolute.
    EXPECT_EQ(size.unit, 0) << c.what;
    ASSERT_NE(Font(child), nullptr) << c.what;
  }
}

TEST_F(style_compute, the_font_record_follows_the_resolved_size) {
  // Makes the em base the size itself, so the child comes to 16.5 x 1.5 = 24.75px.
  RecordingViewHost_Answers().noCellHeight = 1;
  const ArenaHandle child = ResolvedPair(FontSize(0, 16500), FontSize(EM, 1500));
  const FontRecord* font = Font(child);
  ASSERT_NE(font, nullptr);
  // A fractional record holds its size in thousandths, so two sizes that round to the same host
  // font can still be told apart.
  EXPECT_EQ(font->fractional, 1);
  EXPECT_EQ(font->size, 24750);
  EXPECT_EQ(font->hostFont, 25);  // the host is asked for the nearest whole size
  // Resolving also leaves a record for the default font, taken from the store's defaults: index
  // -4, a whole 16px.
  EXPECT_NE(records_.defaultFont, 0u);
  EXPECT_EQ(Sub_FontRecordAt(&records_, records_.defaultFont)->size, 16);
}

TEST_F(style_compute, weights) {
  struct Case {
    int32_t parent, keyword, expected;  // weight codes 0-8 for 100-900
  };
  // Code n stands for weight (n + 1) * 100. Keywords lie outside 0-8: 18 is bold, 19 bolder, 76
  // lighter. The two relative ones start from the parent's code and stay within the range.
  const Case cases[] = {
      {3, 19, 5},  // bolder: 400 -> 600
      {7, 19, 8},  // bolder: 800 -> 900
      {8, 76, 4},  // lighter: 900 -> 500
      {2, 76, 1},  // lighter: 300 -> 200
      {0, 76, 0},  // lighter: 100 stays
      {3, 18, 6},  // bold: 700
      {6, CSS_KW_NORMAL, 3},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    const ArenaHandle child =
        ResolvedPair([&](StyleBuilder* b) { Sty_AddKeyword(b, STYLE_PROP_FONT_WEIGHT, 0, c.parent); },
                     [&](StyleBuilder* b) { Sty_AddKeyword(b, STYLE_PROP_FONT_WEIGHT, 0, c.keyword); });
    EXPECT_EQ(Entry(child, STYLE_PROP_FONT_WEIGHT).code, c.expected) << c.parent << " " << c.keyword;
    // The font record must be made from the computed weight, not from the keyword that was
    // declared.
    EXPECT_EQ(Font(child)->description.weight, c.expected);
  }
}

TEST_F(style_compute, lengths_against_the_font_and_the_zoom) {
  struct Case {
    const char* what;
    int32_t zoomFlags, property, unit, value;
    int32_t type, expectedUnit, expected;
  };
  // With the zoom on, the child's 16px font computes to 24px, so a 1em margin is 24; scaling it
  // again would give 36. A 12pt margin does not depend on the font and is scaled itself, from 16
  // to 24. The text indent percentage has no base yet and keeps its unit.
  const Case cases[] = {
      {"1em margin under 16px", 0, STYLE_PROP_MARGIN_TOP, EM, 1000, STYLE_VT_INT, 0, 16},
      {"1em margin is not zoomed again: the zoomed font is its base (own rule)", 1, STYLE_PROP_MARGIN_TOP, EM, 1000,
       STYLE_VT_INT, 0, 24},
      {"12pt margin: 16px", 0, STYLE_PROP_MARGIN_TOP, PT, 12000, STYLE_VT_INT, 0, 16},
      {"12pt margin zoomed by 1.5 (own rule)", 1, STYLE_PROP_MARGIN_TOP, PT, 12000, STYLE_VT_INT, 0, 24},
      {"line height 150% of the element's own 16px", 0, STYLE_PROP_LINE_HEIGHT, PERCENT, 150000, STYLE_VT_INT, 0, 24},
      {"text indent 10% stays a percentage", 0, STYLE_PROP_TEXT_INDENT, PERCENT, 10000, STYLE_VT_MILLI, PERCENT,
       10000},
      {"2ex: the host's x-height (half the ascent: 6) twice", 0, STYLE_PROP_MARGIN_TOP, 2, 2000, STYLE_VT_INT, 0, 12},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    world_.zoomFlags = c.zoomFlags;
    // A factor of 1.5 in every row, but it has an effect just where zoomFlags is set; the other
    // rows show that it is ignored.
    world_.zoom = 384;
    const ArenaHandle child = ResolvedPair(Px(16), [&](StyleBuilder* b) {
      // The child declares its own size, so the measured property is resolved against the
      // element's own font and not merely an inherited one.
      Sty_AddValueWord(b, STYLE_PROP_FONT_SIZE, 0, CSS_NO_KEYWORD, 16);
      Sty_AddValueWordB(b, c.property, c.unit, CSS_NO_KEYWORD, c.value);
    });
    const Resolved r = Entry(child, c.property);
    EXPECT_EQ(r.type, c.type) << c.what;
    EXPECT_EQ(r.unit, c.expectedUnit) << c.what;
    EXPECT_EQ(r.value, c.expected) << c.what;
  }
}

// The child declares nothing and takes over the parent's computed 20 x 1.5 = 30. Zooming it once
// more on the way down would give 45.
TEST_F(style_compute, an_inherited_length_is_not_zoomed_again) {
  world_.zoomFlags = 1;
  world_.zoom = 384;
  const ArenaHandle child = ResolvedPair(
      [](StyleBuilder* b) { Sty_AddValueWord(b, STYLE_PROP_LINE_HEIGHT, 0, CSS_NO_KEYWORD, 20); }, Nothing());
  const Resolved lineHeight = Entry(child, STYLE_PROP_LINE_HEIGHT);
  EXPECT_EQ(lineHeight.value, 30);  // zoomed once, in the parent
  EXPECT_EQ(Entry(ctx_.rootElement, STYLE_PROP_LINE_HEIGHT).value, 30);
}

// The second pass finds a computed record already in the slot. The 1em margin must come out as 16
// again, from the default 16px font.
TEST_F(style_compute, resolving_the_root_twice_merges_over_the_previous_record) {
  const ArenaHandle root = Root([](StyleBuilder* b) {
    Sty_AddValueWordB(b, STYLE_PROP_MARGIN_TOP, EM, CSS_NO_KEYWORD, 1000);
  });
  ASSERT_EQ(Bfmt_ResolveRootStyle(&ctx_, root), 1);
  ASSERT_EQ(Bfmt_ResolveRootStyle(&ctx_, root), 1);
  EXPECT_EQ(Entry(root, STYLE_PROP_MARGIN_TOP).value, 16);  // resolved again from 1em, not scaled twice
  // New declarations merge over what was computed before.
  Box_As<ElementNodeBox>(&ctx_, root)->specified =
      Spec([](StyleBuilder* b) { Sty_AddValueWord(b, STYLE_PROP_PADDING_TOP, 0, CSS_NO_KEYWORD, 3); });
  ASSERT_EQ(Bfmt_ResolveRootStyle(&ctx_, root), 1);
  // The new specified style no longer mentions the margin, so this value can come just from the
  // earlier computed record.
  EXPECT_EQ(Entry(root, STYLE_PROP_MARGIN_TOP).value, 16);
  EXPECT_EQ(Entry(root, STYLE_PROP_PADDING_TOP).value, 3);
}

// A missing font context makes resolution return 0 and leaves the computed slot at 0. The fonts
// are given back in between because the child needs a resolved root.
TEST_F(style_compute, without_a_font_context_nothing_changes) {
  const ArenaHandle root = Root(Px(16));
  world_.hasFonts = 0;
  EXPECT_EQ(Bfmt_ResolveRootStyle(&ctx_, root), 0);
  EXPECT_EQ(*Computed(root), 0u);
  world_.hasFonts = 1;
  ASSERT_EQ(Bfmt_ResolveRootStyle(&ctx_, root), 1);
  const ArenaHandle child = Child(root, FontSize(EM, 2000));
  world_.hasFonts = 0;
  EXPECT_EQ(Bfmt_ResolveStyle(&ctx_, child), 0);
  EXPECT_EQ(*Computed(child), 0u);
}

// Counts the allocations of one successful resolution, then repeats it, failing each of them in
// turn. Every round must end either with an empty slot or with a correct style, and with no memory
// lost.
TEST_F(style_compute, every_failed_allocation_leaves_the_slot_empty) {
  const ArenaHandle root = Root(Px(16));
  ASSERT_EQ(Bfmt_ResolveRootStyle(&ctx_, root), 1);
  const ArenaHandle child = Child(root, [](StyleBuilder* b) {
    Sty_AddValueWordB(b, STYLE_PROP_FONT_SIZE, EM, CSS_NO_KEYWORD, 1500);
    Sty_AddValueWordB(b, STYLE_PROP_MARGIN_TOP, EM, CSS_NO_KEYWORD, 1000);
  });
  // A failure point far beyond reach: no allocation fails, but the calls are counted. The count is
  // read before the failure point is switched off.
  Mem_SetDebugFailAt(1000000, 0);
  ASSERT_EQ(Bfmt_ResolveStyle(&ctx_, child), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  ASSERT_GT(calls, 0);
  // Everything a resolution made released again: the heap's free total is back where it was.
  auto releaseAll = [&] {
    // Runs after failed rounds too, when the child's slot is already 0. The root's style and the
    // font records go as well, so each round starts from the same state.
    Sty_ReleaseRecord(Computed(child), &store_);
    Sty_ReleaseRecord(Computed(root), &store_);
    Sub_FreeFontRecords(&records_);
    int32_t total = 0, largest = 0;
    Mem_GetFreeStats(&total, &largest);
    return total;
  };
  // Measured after one full resolution has been released, so memory the heap or arenas keep from
  // that first run is already part of the baseline.
  const int32_t freeBefore = releaseAll();
  for (int32_t n = 1; n <= calls; ++n) {
    // Resolved before the failure is armed, so that the nth allocation falls within the child's
    // resolution.
    ASSERT_EQ(Bfmt_ResolveRootStyle(&ctx_, root), 1);
    Mem_SetDebugFailAt(n, 0);
    const int32_t result = Bfmt_ResolveStyle(&ctx_, child);
    // Switched off before the checks, so they run with a working heap.
    Mem_SetDebugFailAt(0, 0);
    if (result == 0) {
      EXPECT_EQ(*Computed(child), 0u) << n;
    } else {
      // A failed allocation need not make the whole resolution fail, but if it reports success the
      // size must be right: 1.5 x 16 = 24.
      EXPECT_EQ(Entry(child, STYLE_PROP_FONT_SIZE).value, 24) << n;
    }
    // Checked on both paths: a partly built record or font record left behind would lower the free
    // total.
    EXPECT_EQ(releaseAll(), freeBefore) << n;
  }
  // After all the failures the same nodes must still resolve normally. The margin is 1em of the
  // child's own 24px font, hence 24 and not 16.
  ASSERT_EQ(Bfmt_ResolveRootStyle(&ctx_, root), 1);
  ASSERT_EQ(Bfmt_ResolveStyle(&ctx_, child), 1);
  EXPECT_EQ(Entry(child, STYLE_PROP_MARGIN_TOP).value, 24);
}

}  // namespace
