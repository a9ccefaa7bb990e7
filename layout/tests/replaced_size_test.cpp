// Replaced element sizing. The solver's rows where width and height are both auto are the
// constraint table of CSS 2.1 section 10.4, the expected values worked out by hand from it; the
// rows marked as deviations are this engine's own (no ratio without the flag, image scale, the
// document's image limits, the form-control modes).
#include <climits>

#include "layout/box_insert.h"
#include "layout/replaced_size.h"
#include "layout/tests/sizing_fixture.h"

namespace {

class ReplacedSizeTest : public SizingTest {
 protected:
  // An auto-sized box of the intrinsic size with the limits (-1: none given).
  static ReplacedSize Sized(int32_t iw, int32_t ih, int32_t minW, int32_t maxW, int32_t minH, int32_t maxH,
                            int32_t ratio) {
    ReplacedSize s{};
    s.width = s.height = -1;
    s.minWidth = minW < 0 ? 0 : minW;
    s.maxWidth = maxW < 0 ? INT32_MAX : maxW;
    s.minHeight = minH < 0 ? 0 : minH;
    s.maxHeight = maxH < 0 ? INT32_MAX : maxH;
    s.intrinsicWidth = iw;
    s.intrinsicHeight = ih;
    s.containingWidth = s.containingHeight = -1;
    s.keepRatio = ratio;
    return s;
  }
};

struct SolveCase {
  int32_t minW, maxW, minH, maxH;
  int32_t width, height;  // used size of a 400 x 300 image
  const char* row;
};

// CSS 2.1 10.4, for an image of 400 x 300 with its ratio.
const SolveCase kTable[] = {
    {-1, -1, -1, -1, 400, 300, "no constraint violated"},
    {-1, 200, -1, -1, 200, 150, "w > max-width"},
    {500, -1, -1, -1, 500, 375, "w < min-width"},
    {-1, -1, -1, 150, 200, 150, "h > max-height"},
    {-1, -1, 600, -1, 800, 600, "h < min-height"},
    {-1, 200, -1, 200, 200, 150, "w > max-width, h > max-height, max-width/w <= max-height/h"},
    {-1, 300, -1, 150, 200, 150, "w > max-width, h > max-height, max-width/w > max-height/h"},
    {500, -1, 600, -1, 800, 600, "w < min-width, h < min-height, min-width/w <= min-height/h"},
    {800, -1, 450, -1, 800, 600, "w < min-width, h < min-height, min-width/w > min-height/h"},
    {500, -1, -1, 200, 500, 200, "w < min-width, h > max-height"},
    {-1, 200, 400, -1, 200, 400, "w > max-width, h < min-height"},
};

TEST_F(ReplacedSizeTest, ConstraintTableWithTheRatio) {
  for (const SolveCase& c : kTable) {
    SCOPED_TRACE(c.row);
    ReplacedSize s = Sized(400, 300, c.minW, c.maxW, c.minH, c.maxH, 1);
    Bfmt_SolveReplacedSize(&ctx_, &s);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
  }
}

// An image that has not loaded yet (0 x 0, or one side 0) has no ratio: each side is clamped alone,
// whatever row of the table its limits would select.
TEST_F(ReplacedSizeTest, ZeroIntrinsicSideHasNoRatio) {
  const struct {
    int32_t iw, ih;
  } sizes[] = {{0, 0}, {100, 0}, {0, 100}};
  for (const auto& size : sizes) {
    for (const SolveCase& c : kTable) {
      SCOPED_TRACE(std::string(c.row) + " on " + std::to_string(size.iw) + "x" + std::to_string(size.ih));
      ReplacedSize s = Sized(size.iw, size.ih, c.minW, c.maxW, c.minH, c.maxH, 1);
      Bfmt_SolveReplacedSize(&ctx_, &s);
      const int32_t minW = std::max(c.minW, 0), maxW = c.maxW < 0 ? INT32_MAX : c.maxW;
      const int32_t minH = std::max(c.minH, 0), maxH = c.maxH < 0 ? INT32_MAX : c.maxH;
      EXPECT_EQ(s.width, std::max(std::min(size.iw, maxW), minW));
      EXPECT_EQ(s.height, std::max(std::min(size.ih, maxH), minH));
    }
  }
  // One side given: the other keeps its own (intrinsic) value.
  ReplacedSize s = Sized(0, 0, -1, -1, -1, -1, 1);
  s.width = 120;
  Bfmt_SolveReplacedSize(&ctx_, &s);
  EXPECT_EQ(s.width, 120);
  EXPECT_EQ(s.height, 0);
}

TEST_F(ReplacedSizeTest, OneSideGiven) {
  const struct {
    int32_t width, height, ratio, maxH, wantW, wantH;
    const char* source;
  } cases[] = {
      {-1, 100, 1, -1, 133, 100, "CSS 10.3.2 (133.3 rounds)"},
      {200, -1, 1, -1, 200, 150, "CSS 10.6.2"},
      {200, -1, 1, 100, 200, 100, "CSS 10.4: the height clamps after the ratio"},
      {200, 50, 1, -1, 200, 50, "CSS 10.3.2, both given"},
      {-1, -1, 0, 200, 400, 200, "deviation: without the flag each side alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ReplacedSize s = Sized(400, 300, -1, -1, -1, c.maxH, c.ratio);
    s.width = c.width;
    s.height = c.height;
    Bfmt_SolveReplacedSize(&ctx_, &s);
    EXPECT_EQ(s.width, c.wantW);
    EXPECT_EQ(s.height, c.wantH);
  }
}

TEST_F(ReplacedSizeTest, ResolvedFromStyle) {
  const struct {
    const char* style;
    int32_t kind, iw, ih, cw, ch, ratio, wantW, wantH;
    const char* source;
  } cases[] = {
      {"max-width: 200px", REPLACED_KIND_IMAGE, 400, 300, -1, -1, 1, 200, 150, "CSS 10.4"},
      {"max-width: 200px", REPLACED_KIND_IMAGE, 400, 300, -1, -1, 0, 200, 300, "deviation: no ratio flag"},
      {"width: 50%", REPLACED_KIND_IMAGE, 100, 50, 300, -1, 1, 150, 75, "CSS 10.3.2"},
      {"height: 50%", REPLACED_KIND_IMAGE, 100, 50, 300, -1, 1, 100, 50, "CSS 10.5: no height base, auto"},
      {"height: 50%; min-height: 10%", REPLACED_KIND_IMAGE, 100, 50, 300, 400, 1, 400, 200, "CSS 10.5"},
      {"width: 10%; max-width: 20px", 28, 100, 50, 300, -1, 0, 20, 50, "CSS 10.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " [" + c.source + "]");
    ReplacedSize s{};
    s.intrinsicWidth = c.iw;
    s.intrinsicHeight = c.ih;
    s.containingWidth = c.cw;
    s.containingHeight = c.ch;
    s.keepRatio = c.ratio;
    Bfmt_ResolveReplacedSize(&ctx_, Style(c.style), 0, c.kind, &s);
    Bfmt_SolveReplacedSize(&ctx_, &s);
    EXPECT_EQ(s.width, c.wantW);
    EXPECT_EQ(s.height, c.wantH);
  }
}

TEST_F(ReplacedSizeTest, ReadWithoutPercentages) {
  ReplacedSize s{};
  s.intrinsicWidth = 40;
  s.intrinsicHeight = 30;
  Bfmt_ReadReplacedSize(&ctx_, Style("width: 50%; min-width: 10%; max-height: 5%; min-height: 0"), 28, &s);
  EXPECT_EQ(s.width, 40);  // the intrinsic width
  EXPECT_EQ(s.widthUnit, 0);
  EXPECT_EQ(s.minWidth, 0);
  EXPECT_EQ(s.maxHeight, INT32_MAX);
  EXPECT_EQ(s.height, -1);
  EXPECT_EQ(s.heightFree, 0);
  Bfmt_ReadReplacedSize(&ctx_, Style("width: 0; max-height: 0"), 28, &s);
  EXPECT_EQ(s.widthFree, 1);
  EXPECT_EQ(s.heightFree, 1);
}

TEST_F(ReplacedSizeTest, ImageScale) {  // deviation: the frame's image scale
  Facts().imageScale = 128;
  ReplacedSize s{};
  s.width = 200;
  s.height = -1;
  s.minWidth = 1;
  s.maxWidth = INT32_MAX;
  s.maxHeight = 60;
  s.intrinsicWidth = 3;
  s.intrinsicHeight = 1;
  s.minHeight = 10;
  s.minHeightUnit = 4;
  Bfmt_ScaleImageSize(&ctx_, &s);
  EXPECT_EQ(s.width, 100);
  EXPECT_EQ(s.height, -1);
  EXPECT_EQ(s.minWidth, 1);  // never 0
  EXPECT_EQ(s.maxWidth, INT32_MAX);
  EXPECT_EQ(s.maxHeight, 30);
  EXPECT_EQ(s.minHeight, 10);  // a percentage stays
  EXPECT_EQ(s.intrinsicWidth, 1);
  EXPECT_EQ(s.intrinsicHeight, 1);

  // Reading an image applies it; without the ratio flag the intrinsic size is given back.
  ReplacedSize r{};
  r.intrinsicWidth = 3;
  r.intrinsicHeight = 2;
  Bfmt_ReadReplacedSize(&ctx_, Style("width: 8px"), REPLACED_KIND_IMAGE, &r);
  EXPECT_EQ(r.width, 4);
  EXPECT_EQ(r.intrinsicWidth, 3);
  r.keepRatio = 1;
  Bfmt_ReadReplacedSize(&ctx_, Style("width: 8px"), REPLACED_KIND_IMAGE, &r);
  EXPECT_EQ(r.intrinsicWidth, 1);
}

TEST_F(ReplacedSizeTest, DocumentImageLimits) {  // deviation: the document's image limits
  const struct {
    int32_t maxW, maxH, w, h, wantW, wantH;
  } cases[] = {
      {500, 300, 1000, 800, 375, 300},  // 500 x 400 first, then the height limit
      {500, 0, 1000, 800, 500, 400},
      {0, 0, 1000, 800, 1000, 800},
      {-1, -1, 1000, 800, 300, 240},  // the view's 320 x 240: 320 x 256 first, then 300 x 240
      {500, 300, -1, 800, -1, 800},   // auto: nothing
  };
  Facts().layoutWidth = 320;
  Facts().layoutHeight = 240;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxW) + "x" + std::to_string(c.maxH));
    Facts().maxImageWidth = c.maxW;
    Facts().maxImageHeight = c.maxH;
    int32_t size[3] = {c.w, 0, c.h};
    const int32_t h = Bfmt_HostLimitImageSize(&ctx_, size);
    EXPECT_EQ(size[0], c.wantW);
    EXPECT_EQ(h, c.wantH);
  }
}

TEST_F(ReplacedSizeTest, HostHooksReplaceScaleAndLimit) {
  static int32_t calls = 0;
  calls = 0;
  config_.imageLimit = [](LayoutContext*, int32_t* size) { return ++calls, size[2] = 7; };
  config_.imageScale = [](LayoutContext*, ReplacedSize* s, intptr_t) { ++calls, s->keepRatio = 1, s->intrinsicWidth = 9; };
  int32_t size[3] = {10, 0, 10};
  EXPECT_EQ(Bfmt_HostLimitImageSize(&ctx_, size), 7);
  ReplacedSize s{};
  Bfmt_ReadReplacedSize(&ctx_, Style(""), REPLACED_KIND_IMAGE, &s);
  EXPECT_EQ(s.intrinsicWidth, 9);  // the hook set the ratio flag: its size stays
  EXPECT_EQ(calls, 2);
}

TEST_F(ReplacedSizeTest, ControlWidthMode) {  // deviation: form-control modes
  Facts().controlWidthMode = 1;
  ReplacedSize s{};
  Bfmt_ReadReplacedSize(&ctx_, Style("width: 80px; max-width: 50px"), REPLACED_KIND_CONTROL, &s);
  EXPECT_EQ(s.minWidth, 80);
  EXPECT_EQ(s.width, -1);
  EXPECT_EQ(s.maxWidth, INT32_MAX);
  Facts().controlWidthMode = 0;
  Bfmt_ReadReplacedSize(&ctx_, Style("width: 80px"), REPLACED_KIND_CONTROL, &s);
  EXPECT_EQ(s.width, 80);
}

TEST_F(ReplacedSizeTest, ControlHeightModes) {  // deviation: form-control modes
  const struct {
    int32_t mode, flagged, height, minH, maxH, wantH, wantMin, wantMax;
  } cases[] = {
      {2, 0, 0, 0, 5, 0, 0, INT32_MAX},    // nothing set: max freed
      {2, 0, 20, 0, 0, 20, 0, 0},          // height but max below 1: kept
      {2, 0, 20, 5, 50, -1, 20, INT32_MAX},
      {1, 0, 20, 5, 50, -1, 0, INT32_MAX},
      {1, 0, -1, 0, 0, -1, 0, 0},          // small and max below 1: kept
      {1, 0, -1, 0, 40, -1, 0, INT32_MAX},
      {3, BLOCK_CONTROL_FREE_HEIGHT, 20, 5, 50, -1, 20, INT32_MAX},  // as mode 2
      {3, 0, 20, 5, 50, -1, 0, INT32_MAX},                         // as mode 1
      {0, 0, 20, 5, 50, 20, 5, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " height " + std::to_string(c.height));
    Facts().controlHeightMode = c.mode;
    const ArenaHandle box = Box_NewBlock(&ctx_, 64, 0);
    As<BlockBox>(box)->flags = c.flagged;
    int32_t h = c.height, lo = c.minH, hi = c.maxH;
    Bfmt_AdjustControlHeight(&ctx_, box, &h, &lo, &hi);
    EXPECT_EQ(h, c.wantH);
    EXPECT_EQ(lo, c.wantMin);
    EXPECT_EQ(hi, c.wantMax);
  }
}

TEST_F(ReplacedSizeTest, PercentWidthBaseMarksWrappers) {
  Facts().layoutWidth = 320;
  ASSERT_NE(Box_AddRootElement(&ctx_, 0), 0u);
  const ArenaHandle root = Box_GetPrincipalBox(&ctx_, ctx_.rootElement);
  const ArenaHandle wrapper = Box_InsertPositionTrio(&ctx_, root, WRAPPER_ABSOLUTE);
  const ArenaHandle block = Box_InsertBlock(&ctx_, wrapper, 0, 64);
  EXPECT_EQ(Bfmt_PercentWidthBase(&ctx_, block), 320);
  EXPECT_TRUE(As<WrapperBox>(wrapper)->role & WRAPPER_DEPENDS_ON_CONTAINER);
  const ArenaHandle rootWrapper = Box_As<PositionedLayerBox>(&ctx_, ctx_.rootLayer)->wrapper;
  EXPECT_FALSE(As<WrapperBox>(rootWrapper)->role & WRAPPER_DEPENDS_ON_CONTAINER);  // above the root block
}

}  // namespace
