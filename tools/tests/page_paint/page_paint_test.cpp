// A laid-out page painted with the engine heap failing at each allocation of the view's set-up and
// of a whole paint pass: the view is not laid out or the pass paints what it can, nothing is left
// allocated, and a pass with memory back paints the page whole. Every block moves on every
// allocation (the heap environment's switch).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_format.h"
#include "layout/line_layout.h"
#include "layout/text_groups.h"
#include "paint/painter/painter.h"
#include "tools/page_paint.h"

namespace {

// Opacity groups, a clipping cell, stacked positioned boxes, an outline and list markers: the
// parts of a pass that take memory (clip entries, groups) and those that do not.
const char kPage[] =
    "<!DOCTYPE html><html><head><style>"
    "body { margin: 4px; background: #ffffff; }"
    "#o { opacity: 0.5; background: #ff0000; width: 60px; height: 20px; }"
    "#o div { opacity: 0.5; background: #0000ff; width: 30px; height: 10px; }"
    "td { width: 30px; height: 12px; overflow: hidden; background: #00ff00; }"
    "#z { position: relative; z-index: -1; background: #ffff00; width: 40px; height: 10px; }"
    "#p { position: absolute; left: 100px; top: 10px; z-index: 2; width: 20px; height: 20px; background: #000; }"
    "#l { outline: 2px solid #ff00ff; outline-offset: 2px; }"
    "</style></head><body><div id=o><div></div></div>"
    "<table><tr><td>clipped cell text</td><td>b</td></tr></table>"
    "<div id=z></div><div id=p></div><ul id=l><li>one</li><li>two</li></ul></body></html>";

constexpr int32_t kWidth = 160, kHeight = 140;

class PagePaintFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    Pix_InitFormatTable(&formats_);
    Gfx_BitmapInit(&bitmap_, &formats_);
    Gfx_BitmapSetFormat(&bitmap_, PIXFMT_ARGB8888);
    Gfx_BitmapSetSize(&bitmap_, kWidth, kHeight);
    ASSERT_TRUE(Gfx_BitmapAllocate(&bitmap_));
  }
  void TearDown() override { Gfx_BitmapFree(&bitmap_); }

  std::vector<uint32_t> Pixels() {
    const auto* base = static_cast<const uint8_t*>(Gfx_BitmapLock(&bitmap_, nullptr, nullptr));
    std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
      std::memcpy(&out[static_cast<size_t>(y) * kWidth], base + static_cast<size_t>(y) * bitmap_.stride,
                  sizeof(uint32_t) * kWidth);
    Gfx_BitmapUnlock(&bitmap_);
    return out;
  }
  void Clear() {
    auto* base = static_cast<uint8_t*>(Gfx_BitmapLock(&bitmap_, nullptr, nullptr));
    std::memset(base, 0, static_cast<size_t>(bitmap_.stride) * kHeight);
    Gfx_BitmapUnlock(&bitmap_);
  }
  static int32_t FreeBytes() {
    Mem_Compact();
    int32_t total = 0, largest = 0;
    Mem_GetFreeStats(&total, &largest);
    return total;
  }
  // One render of the page with the given failure; the free heap before and after it.
  int32_t Render(StyleDoc* doc, PagePaintOptions* fail, int32_t* freeBefore, int32_t* freeAfter) {
    Clear();
    *freeBefore = FreeBytes();
    const int32_t status = PagePaint_Render(doc, kWidth, kHeight, &bitmap_, 1000000, fail);
    *freeAfter = FreeBytes();
    return status;
  }

  PixelFormatTable formats_;
  Bitmap bitmap_;
};

TEST_F(PagePaintFailures, EachAllocationOfTheViewAndOfAPassFailingInTurn) {
  StyleDoc doc;
  ASSERT_TRUE(doc.Load(kPage, "", false));
  PagePaintOptions counts;
  int32_t before = 0, after = 0;
  // The first render fills caches that live with the program (fonts, names).
  ASSERT_EQ(Render(&doc, &counts, &before, &after), 0);
  ASSERT_EQ(Render(&doc, &counts, &before, &after), 0);
  EXPECT_EQ(after, before);
  const std::vector<uint32_t> whole = Pixels();
  ASSERT_GT(counts.viewCalls, 0);
  ASSERT_GT(counts.passCalls, 0);  // clip entries and opacity groups

  // The view: not laid out, nothing painted of the page and nothing kept; or laid out whole.
  for (int32_t n = 1; n <= counts.viewCalls; ++n) {
    SCOPED_TRACE("view allocation " + std::to_string(n));
    PagePaintOptions fail;
    fail.viewAt = n;
    const int32_t status = Render(&doc, &fail, &before, &after);
    EXPECT_EQ(after, before);
    if (status == 0) {
      EXPECT_EQ(Pixels(), whole);
    } else {
      EXPECT_EQ(status, 4);
    }
  }
  // A pass: whatever it could paint, nothing kept, and the next pass paints the page whole.
  for (int32_t n = 1; n <= counts.passCalls; ++n) {
    SCOPED_TRACE("pass allocation " + std::to_string(n));
    PagePaintOptions fail;
    fail.passAt = n;
    fail.repaint = true;
    ASSERT_EQ(Render(&doc, &fail, &before, &after), 0);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Pixels(), whole);
  }
}

// Inline boxes nested n deep on one line, laid out and painted: the layout takes the walks up an
// inline element's ancestors (to the block its percentages count against, to its containing block)
// only when a percentage or a relative position asks for them, and the line builder and the painter
// find where each box started on the line ends from one walk of the line. Twice the nesting may take at most
// 2.5 times the steps, where a walk per element over its depth or from each start to its end takes
// the nesting squared.
TEST_F(PagePaintFailures, NestedInlineBoxesOnOneLineTakeLinearSteps) {
  struct Steps {
    int64_t paint, layout, lines;
  };
  auto steps = [this](int32_t n) {
    std::string page = "<!DOCTYPE html><html><body><p>";
    for (int32_t i = 0; i < n; ++i) page += "<span>";
    page += "x";
    for (int32_t i = 0; i < n; ++i) page += "</span>";
    page += "</p></body></html>";
    StyleDoc doc;
    EXPECT_TRUE(doc.Load(page.c_str(), "", false));
    PagePaintOptions none;
    int32_t before = 0, after = 0;
    const uint64_t paint = Paint_LineEndSteps(), layout = Bfmt_InlineSpacingClimbs(), lines = Line_EndSearchSteps();
    EXPECT_EQ(Render(&doc, &none, &before, &after), 0);
    return Steps{static_cast<int64_t>(Paint_LineEndSteps() - paint),
                 static_cast<int64_t>(Bfmt_InlineSpacingClimbs() - layout),
                 static_cast<int64_t>(Line_EndSearchSteps() - lines)};
  };
  constexpr int32_t kN = 150;  // inside the builder's nesting limit
  const Steps once = steps(kN), twice = steps(2 * kN);
  EXPECT_GE(once.paint, kN);  // the line's items were walked
  EXPECT_GE(once.lines, kN);
  const struct {
    const char* what;
    int64_t once, twice;
  } counts[] = {{"painter", once.paint, twice.paint},
                {"inline spacing", once.layout, twice.layout},
                {"line builder", once.lines, twice.lines}};
  for (const auto& c : counts) EXPECT_LE(c.twice * 2, c.once * 5) << c.what << ": " << c.once << " then " << c.twice;
}

}  // namespace
