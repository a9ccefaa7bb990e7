// Text selection of laid-out pages: a pointer drag and select all, the selected text with its
// separators and limit, the caret position that a point gives (inside a character, beside or
// between lines, over a positioned box), and the selection as the painter draws it. The test font
// is fixed-metric: each character 7 pixels wide, lines 13 high (22 apart with the margins below).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_format.h"
#include "tools/page_paint.h"

namespace {

// Two paragraphs: "Hello world" at (4, 4) and "Second bold line" at (4, 26), the first with leading
// blanks that copying drops.
const char kPage[] =
    "<!DOCTYPE html><html><head><style>body { margin: 4px; background: #fff; } p { margin: 0 0 9px 0; }"
    "</style></head><body><p>  Hello world</p><p>Second <b>bold</b> line</p></body></html>";

class PageSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    Pix_InitFormatTable(&formats_);
    Gfx_BitmapInit(&bitmap_, &formats_);
    Gfx_BitmapSetFormat(&bitmap_, PIXFMT_ARGB8888);
    Gfx_BitmapSetSize(&bitmap_, 200, 80);
    ASSERT_TRUE(Gfx_BitmapAllocate(&bitmap_));
  }
  void TearDown() override { Gfx_BitmapFree(&bitmap_); }

  // The page rendered and then selected as the options say; the view-host calls after the last
  // whole paint pass come back in log.
  std::string Copy(const char* html, PagePaintOptions options, std::vector<std::string>* log = nullptr) {
    StyleDoc doc;
    EXPECT_TRUE(doc.Load(html, "", false));
    options.copy = true;
    EXPECT_EQ(PagePaint_Render(&doc, 200, 80, &bitmap_, 1000000, &options), 0);
    if (log != nullptr) *log = RecordingViewHost_Log();
    copied_ = options.copied;
    return options.text;
  }
  static PagePaintOptions Drag(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const char* separator = "\n") {
    PagePaintOptions o;
    o.select = true;
    o.selectFrom[0] = x1, o.selectFrom[1] = y1, o.selectTo[0] = x2, o.selectTo[1] = y2;
    o.separator = separator;
    return o;
  }

  PixelFormatTable formats_;
  Bitmap bitmap_;
  bool copied_ = false;
};

TEST_F(PageSelection, ADragAcrossTwoRunsCopiesTheSameTextInEitherDirection) {
  // From the left half of "Hello"'s first l (18..25) to the right half of "bold"'s b (53..60).
  const std::string forward = Copy(kPage, Drag(20, 8, 58, 30, "|"));
  EXPECT_EQ(forward, "llo world|Second b");
  EXPECT_EQ(Copy(kPage, Drag(58, 30, 20, 8, "|")), forward);
  // The left half of a character gives the offset before it, the right half the one after.
  EXPECT_EQ(Copy(kPage, Drag(19, 8, 24, 8)), "l");
  EXPECT_EQ(Copy(kPage, Drag(22, 8, 33, 8)), "l");
  EXPECT_EQ(Copy(kPage, Drag(22, 8, 23, 8)), "");
  // A press and a release at one place select nothing to copy, and repaint nothing: the view-host
  // calls are those of the page without a selection.
  std::vector<std::string> plain, collapsed;
  Copy(kPage, PagePaintOptions{}, &plain);
  EXPECT_EQ(Copy(kPage, Drag(20, 8, 20, 8), &collapsed), "");
  EXPECT_FALSE(copied_);
  EXPECT_EQ(collapsed, plain);
}

TEST_F(PageSelection, PointsBesideAndBetweenLinesTakeTheNearestLineEnd) {
  // Right of the first line's text in its band: its end; right of the second: the page's last text.
  EXPECT_EQ(Copy(kPage, Drag(150, 8, 150, 30)), "Second bold line");
  // Left of the second line: its first position.
  EXPECT_EQ(Copy(kPage, Drag(1, 30, 36, 30)), "Secon");
  // Between the lines (y 17..25 lies in neither): the end of the paragraph above, which lies as
  // near as its line and is met first, so the copy ends with the paragraph's separator.
  EXPECT_EQ(Copy(kPage, Drag(60, 8, 60, 20)), "rld\n");
  // Below all text: after the root block, the nearest block above.
  EXPECT_EQ(Copy(kPage, Drag(4, 30, 100, 75)), "Second bold line\n");
}

TEST_F(PageSelection, AnImageAndACaseMappedRunAnswerDocumentPositions) {
  // A point inside an image gives the position before it: the text after it is selected.
  EXPECT_EQ(Copy("<body style='margin:4px'><p style='margin:0'>ab<img width=20 height=10>cd</p></body>",
                 Drag(25, 8, 50, 8)),
            "cd");
  // An upper-cased run is measured in its own text but answers offsets in the document's: the copy
  // is the document's lower-case text, through the two-byte character.
  EXPECT_EQ(Copy("<meta charset=utf-8><body style='margin:4px'><p style='margin:0; text-transform:uppercase'>"
                 "stra\xC3\x9F" "e ok</p></body>",
                 Drag(4, 8, 44, 8)),
            "stra\xC3\x9F" "e");
}

TEST_F(PageSelection, SelectAllCopiesTheDocumentWithSeparatorsBetweenBlocks) {
  PagePaintOptions all;
  all.selectAll = true;
  all.separator = "\r\n";
  EXPECT_EQ(Copy(kPage, all), "Hello world\r\nSecond bold line\r\n");
  // A table: its cells end with a blank, its rows with the separator.
  EXPECT_EQ(Copy("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table><p>d</p>", all),
            "a b \r\nc \r\n\r\nd\r\n");
}

TEST_F(PageSelection, ALimitCutsBeforeACharacterThatDoesNotFit) {
  // "a", then U+00E9 in two bytes, then "z".
  const char* page = "<meta charset=utf-8><p>a\xC3\xA9z</p>";
  const struct {
    int32_t limit;
    const char* text;
  } cases[] = {{0, ""}, {1, "a"}, {2, "a"}, {3, "a\xC3\xA9"}, {4, "a\xC3\xA9z"}, {-1, "a\xC3\xA9z\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    PagePaintOptions all;
    all.selectAll = true;
    all.separator = "\n";
    all.textLimit = c.limit;
    EXPECT_EQ(Copy(page, all), c.text);
    EXPECT_TRUE(copied_);
  }
}

TEST_F(PageSelection, APointOverAPositionedBoxSelectsItsTextNotTheTextBelow) {
  const char* page =
      "<body style='margin:4px'><p style='margin:0'>Hello world</p>"
      "<div style='position:absolute; left:4px; top:4px; background:#fff'>TOP</div></body>";
  // "TOP" covers "Hel": from before its T to after its P.
  EXPECT_EQ(Copy(page, Drag(5, 8, 24, 8)), "TOP");
  // Beside the box, the paragraph below still answers: " w", whose leading blank copying drops.
  EXPECT_EQ(Copy(page, Drag(40, 8, 53, 8)), "w");
}

TEST_F(PageSelection, TheSelectedRunsArePaintedOnTheSelectionColours) {
  std::vector<std::string> log;
  Copy(kPage, Drag(20, 8, 58, 30), &log);
  // The repaint of the selection (the calls after the last paint bracket opened): its runs cut where
  // the selection starts and ends, the selected pieces white on the selection background.
  size_t from = 0;
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].rfind("beginPaint", 0) == 0) from = i;
  std::vector<std::string> drawn;
  for (size_t i = from; i < log.size(); ++i)
    if (log[i].rfind("drawText", 0) == 0 || log[i].find("0xff800000") != std::string::npos) drawn.push_back(log[i]);
  const std::vector<std::string> expected = {
      "drawText 1 7 14 'He' 2 35 4 4 14 13 0xff000000 0",
      "fillRect 1 7 {18,4,63,13} 0xff800000",
      "drawText 1 7 14 'llo world' 9 35 18 4 63 13 0xffffffff 0",
      "fillRect 1 7 {4,27,49,13} 0xff800000",
      "drawText 1 7 14 'Second ' 7 35 4 27 49 13 0xffffffff 0",
      "fillRect 1 7 {53,27,7,13} 0xff800000",
      "drawText 1 7 14 'b' 1 35 53 27 7 13 0xffffffff 0",
      "drawText 1 7 14 'old' 3 35 60 27 21 13 0xff000000 0",
      "drawText 1 7 14 ' line' 5 35 81 27 35 13 0xff000000 0",
  };
  EXPECT_EQ(drawn, expected);
}

}  // namespace

TEST_F(PageSelection, MultibyteRunsAreWalkedByWholeCharacters) {
  // The run's text is walked by the charset's characters: a point anywhere in a character answers
  // the offset before its bytes (left half) or after them (right half), never one inside. The
  // recording host gives each character one 7-pixel cell: a two-byte character at 4..10, a
  // three-byte one at 11..17, "a" at 18..24.
  const char* page =
      "<meta charset=utf-8><body style='margin:4px'><p style='margin:0'>\xC3\xA9\xE2\x82\xAC" "a</p>";
  const struct {
    int32_t from, to;
    const char* text;
  } cases[] = {
      {12, 24, "\xE2\x82\xAC" "a"}, {8, 16, "\xE2\x82\xAC"}, {5, 9, "\xC3\xA9"}, {8, 13, ""}, {1, 40, "\xC3\xA9\xE2\x82\xAC" "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.to);
    EXPECT_EQ(Copy(page, Drag(c.from, 8, c.to, 8)), c.text);
  }
}

TEST_F(PageSelection, APointInsideAPositionedBoxBelowItsTextTakesTheEndOfThatText) {
  // The box's block holds the point, so the search ends in it: the nearest text above the point is
  // the box's own, not the paragraph's below the box.
  const char* page =
      "<body style='margin:4px'><p style='margin:0'>Hello world</p><p style='margin:0'>More</p>"
      "<div style='position:absolute; left:4px; top:4px; width:60px; height:50px; background:#fff'>TOP</div>"
      "</body>";
  EXPECT_EQ(Copy(page, Drag(5, 8, 30, 40)), "TOP");
  // Right of the box, the paragraphs' lines still answer.
  EXPECT_EQ(Copy(page, Drag(150, 8, 150, 21)), "More");
}

TEST_F(PageSelection, TextInATranslucentBlockIsFoundInItsOwnLayer) {
  const char* page =
      "<body style='margin:4px'><div style='opacity:0.5; margin-left:10px'>Faded text</div>"
      "<p style='margin:0'>After</p></body>";
  // From the right half of its F (14..20) to the right half of its last d (42..48): the layer's
  // text is where it was painted.
  EXPECT_EQ(Copy(page, Drag(19, 8, 48, 8)), "aded");
}

TEST_F(PageSelection, EachAllocationOfACopyFailingInTurnGivesNoTextAndKeepsTheSelection) {
  StyleDoc doc;
  ASSERT_TRUE(doc.Load(kPage, "", false));
  const auto render = [&](int32_t copyAt, int32_t* freeDelta) {
    PagePaintOptions o;
    o.selectAll = true;
    o.copy = true;
    o.separator = "\n";
    o.copyAt = copyAt;
    Mem_Compact();
    int32_t before = 0, after = 0, largest = 0;
    Mem_GetFreeStats(&before, &largest);
    EXPECT_EQ(PagePaint_Render(&doc, 200, 80, &bitmap_, 1000000, &o), 0);
    Mem_Compact();
    Mem_GetFreeStats(&after, &largest);
    *freeDelta = after - before;
    return o;
  };
  int32_t delta = 0;
  render(1 << 30, &delta);  // fills the caches that live with the program
  const PagePaintOptions counted = render(1 << 30, &delta);
  EXPECT_EQ(delta, 0);
  ASSERT_TRUE(counted.copiedUnderFailure);
  ASSERT_GT(counted.copyCalls, 0);
  for (int32_t n = 1; n <= counted.copyCalls; ++n) {
    SCOPED_TRACE(n);
    const PagePaintOptions o = render(n, &delta);
    EXPECT_FALSE(o.copiedUnderFailure);
    EXPECT_EQ(delta, 0);
    // The selection stays: the copy with memory back gives the whole text.
    EXPECT_TRUE(o.copied);
    EXPECT_EQ(o.text, "Hello world\nSecond bold line\n");
  }
}
