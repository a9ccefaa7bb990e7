// Random style values through every sizing solver, under the sanitizers: values near the 32-bit
// limits, 0, -1 (auto) and 0x7fffffff (none) must neither overflow nor divide by zero, and the
// widths the solvers clamp stay non-negative.
#include <climits>
#include <random>

#include "layout/positioned.h"
#include "layout/replaced_size.h"
#include "layout/tests/sizing_fixture.h"
#include "style/style_getters.h"

namespace {

// Draws its inputs from one generator. Where a result has no assertion, the call itself is the
// test, since an overflow or a division by zero is reported by the sanitizers.
class SizingRandomTest : public SizingTest {
 protected:
  // Picks one of three sources with about equal chance: a listed edge value, a small number from
  // -1000 to 1000, or any 32-bit pattern. Purely random words would almost never hit 0, -1 or the
  // limits.
  int32_t Value() {
    static const int32_t kEdges[] = {0, -1, 1, 2, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1,
                                     1000000000, -1000000000, 100000, 300};
    const uint32_t pick = rng_() % 3;
    if (pick == 0) return kEdges[rng_() % (sizeof(kEdges) / sizeof(kEdges[0]))];
    if (pick == 1) return static_cast<int32_t>(rng_() % 2001) - 1000;
    return static_cast<int32_t>(rng_());
  }
  // Clears the sign bit instead of negating, because INT32_MIN has no positive counterpart.
  // INT32_MIN becomes 0 and -1 becomes INT32_MAX.
  int32_t NonNegative() { return Value() & INT32_MAX; }
  // About a quarter of the entries are auto, a quarter percentages and half pixels.
  StyleEntry Entry() {
    StyleEntry e{};
    const uint32_t pick = rng_() % 4;
    if (pick == 0) {
      e.valueType = STYLE_VT_KEYWORD;
      e.code = CSS_KW_AUTO;
    } else {
      Bfmt_SetEntryPixels(&e, Value());
      // Comes after Bfmt_SetEntryPixels because it replaces the flags of the finished entry; the
      // number stays and now counts as a percentage.
      if (pick == 1) e.flags = STYLE_UNIT_PERCENT;
    }
    return e;
  }
  // The seed is fixed so that a failing round comes back on the next run. Each test has its own
  // fixture object and starts the sequence afresh.
  std::mt19937 rng_{58};
  static constexpr int32_t kRounds = 20000;
};

TEST_F(SizingRandomTest, PositionedAxis) {
  for (int32_t round = 0; round < kRounds; ++round) {
    PositionedAxis a{};
    for (StyleEntry& e : a.entry) e = Entry();
    // The solver overwrites the entries, so the question of which ones were auto has to be put to
    // a copy.
    const PositionedAxis in = a;
    Bfmt_SolvePositionedAxis(Value(), Value(), Value(), Value(), &a);
    // With both offsets given and the size auto, the size is whatever space is left between them.
    // Large offsets can make that negative, and the solver must then clamp it to 0.
    const bool sizeOnly = !Bfmt_EntryIsAuto(&in.entry[AXIS_OFFSET_START]) && Bfmt_EntryIsAuto(&in.entry[AXIS_SIZE]) &&
                          !Bfmt_EntryIsAuto(&in.entry[AXIS_OFFSET_END]);
    if (sizeOnly) {
      ASSERT_GE(Bfmt_EntryValue(&a.entry[AXIS_SIZE]), 0);
    }
    // Whatever mix of auto, percent and pixels went in, these three entries must come out as
    // numbers.
    for (int32_t i : {AXIS_SIZE, AXIS_OFFSET_START, AXIS_OFFSET_END}) ASSERT_TRUE(Bfmt_EntryIsNumeric(&a.entry[i]));
  }
}

TEST_F(SizingRandomTest, ReplacedSolverAndImageSizes) {
  for (int32_t round = 0; round < kRounds; ++round) {
    ReplacedSize s{};
    s.width = Value(), s.height = Value();
    s.minWidth = NonNegative(), s.maxWidth = NonNegative();
    s.minHeight = NonNegative(), s.maxHeight = NonNegative();
    s.intrinsicWidth = Value(), s.intrinsicHeight = Value();
    s.keepRatio = static_cast<int32_t>(rng_() % 2);
    // Scaling works on a copy, so that Bfmt_SolveReplacedSize below still gets the unscaled sizes.
    ReplacedSize scaled = s;
    Facts().imageScale = NonNegative();
    Bfmt_ScaleImageSize(&ctx_, &scaled);
    // The scale may be 0 or tiny, yet an image that has a width must keep at least 1 pixel of it.
    if (s.intrinsicWidth > 0) {
      ASSERT_GE(scaled.intrinsicWidth, 1);
    }
    Bfmt_SolveReplacedSize(&ctx_, &s);
    // Minimum and maximum are drawn independently, so the minimum may be the larger one; it must
    // win in that case too.
    if (!s.keepRatio) {
      ASSERT_GE(s.width, s.minWidth);
    }
    int32_t size[3] = {Value(), 0, Value()};
    Facts().maxImageWidth = Value();
    Facts().maxImageHeight = Value();
    Facts().layoutWidth = Value();
    Facts().layoutHeight = Value();
    Bfmt_LimitImageSize(&ctx_, size);
    int32_t h = Value(), lo = Value(), hi = Value();
    Facts().controlHeightMode = static_cast<int32_t>(rng_() % 4);
    Bfmt_AdjustControlHeight(&ctx_, 0, &h, &lo, &hi);
  }
}

TEST_F(SizingRandomTest, MarginsAndSqueeze) {
  for (int32_t round = 0; round < kRounds; ++round) {
    BoxModelValues v;
    Sty_ApplyEntries(v.entry, nullptr, 256);
    for (int32_t i : {BMV_MARGIN_LEFT, BMV_MARGIN_RIGHT, BMV_WIDTH, BMV_MIN_WIDTH, BMV_MAX_WIDTH}) v.entry[i] = Entry();
    // Borders and paddings may be negative here, which reaches sums that ordinary styles do not
    // produce.
    for (int32_t i : {BMV_BORDER_LEFT, BMV_BORDER_RIGHT, BMV_PADDING_LEFT, BMV_PADDING_RIGHT}) {
      Bfmt_SetEntryPixels(&v.entry[i], Value());
    }
    // Percentages are resolved first, so the margin step works on the resolved values.
    Bfmt_ResolveBoxPercents(&v, Value(), Value());
    int32_t widthAuto = 0;
    ASSERT_GE(Bfmt_ResolveHorizontalMargins(&ctx_, 0, Value(), Value(), &v, &widthAuto), 0);

    HorizontalSides b{NonNegative(), NonNegative()}, p{NonNegative(), NonNegative()}, m{NonNegative(), NonNegative()};
    Facts().strictSqueeze = static_cast<int32_t>(rng_() % 2);
    Bfmt_SqueezeSides(&ctx_, Value(), static_cast<int32_t>(rng_() % 2), NonNegative(), Value(), &b, &p, &m);
    ASSERT_GE(b.left, 0);
    ASSERT_GE(b.right, 0);

    BoxSidesOutput out{};
    out.width = Value();
    out.borders = {Value(), NonNegative(), Value(), NonNegative()};
    out.paddings = {Value(), NonNegative(), Value(), NonNegative()};
    out.preferredWidth = Value();
    // Both fits work on the same record, so the float fit also sees widths that the block fit has
    // already changed.
    Bfmt_FitBlockWidth(&ctx_, Value(), 0, &out);
    Bfmt_FitFloatWidth(&ctx_, Value(), static_cast<int32_t>(rng_() % 2), 0, &out);
  }
}

// Whole boxes from style text with extreme numbers.
TEST_F(SizingRandomTest, BoxesFromStyle) {
  static const char* kProperties[] = {"margin-left", "margin-right", "margin-top", "width",  "height",
                                      "min-width",   "max-width",    "left",       "right",  "top",
                                      "bottom",      "padding-left", "max-height", "min-height"};
  // Fewer rounds than in the tests above, as each one builds a style from text and then runs
  // several solvers.
  for (int32_t round = 0; round < 2000; ++round) {
    std::string style;
    for (const char* property : kProperties) {
      const uint32_t pick = rng_() % 4;
      // A pick of 0 leaves the property out, 1 writes auto, 2 a pixel length and 3 a percentage,
      // for example "width: -2147483648px; ".
      if (pick == 0) continue;
      style += std::string(property) + ": " +
               (pick == 1 ? std::string("auto") : std::to_string(Value()) + (pick == 2 ? "px" : "%")) + "; ";
    }
    ASSERT_EQ(snippet_.Build(style), "");
    const StyleReader* r = snippet_.Reader();
    BoxModelValues v;
    int32_t hAuto = 0, vAuto = 0, changed = 0;
    Bfmt_ResolvePositionedBox(&ctx_, r, Value(), Value(), Value(), Value(), &v, &hAuto, &vAuto, &changed);
    const ContentSize content{Value(), Value(), Value(), Value()};
    Bfmt_ResolveContentSizedBox(&ctx_, r, &content, Value(), Value(), &v, &hAuto, &vAuto, &changed);
    BoxSidesOutput out{};
    const int32_t aw = Value();
    Bfmt_ResolveBlockSides(&ctx_, r, 0, &out, Value(), aw, Value());
    // The result is checked just for an automatic width, which the solver derives itself.
    if (out.widthAuto) {
      ASSERT_GE(out.width, 0) << style;
    }
    ReplacedSize s{};
    s.containingWidth = Value();
    s.containingHeight = Value();
    s.intrinsicWidth = Value();
    s.intrinsicHeight = Value();
    s.keepRatio = 1;
    Bfmt_ResolveReplacedSize(&ctx_, r, 0, REPLACED_KIND_IMAGE, &s);
    Bfmt_SolveReplacedSize(&ctx_, &s);
  }
}

}  // namespace
