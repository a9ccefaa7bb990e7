// List marker texts, measuring and the marker boxes.
#include <cstring>
#include <string>

#include "graphics/tests/recording_view_host.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/list_markers.h"
#include "layout/tests/images/image_fixture.h"

namespace {

std::string Marker(int32_t type, int32_t ordinal, int32_t direction = 0, int32_t* number = nullptr) {
  char text[LIST_COUNTER_BYTES];
  int32_t total = 0;
  const int32_t length = Lay_FormatListCounter(nullptr, type, ordinal, 0, direction, text, &total);
  if (number) *number = length;
  return std::string(text, static_cast<size_t>(total));
}

TEST(ListMarkers, CounterTexts) {
  const struct {
    int32_t ordinal, type;
    const char* text;
  } cases[] = {
      {0, LIST_STYLE_DECIMAL, "0."},
      {0, LIST_STYLE_DECIMAL_LEADING_ZERO, "00."},
      {0, LIST_STYLE_LOWER_ALPHA, "."},
      {0, LIST_STYLE_LOWER_ROMAN, "."},
      {7, LIST_STYLE_DECIMAL_LEADING_ZERO, "07."},
      {12, LIST_STYLE_DECIMAL_LEADING_ZERO, "12."},
      {-3, LIST_STYLE_DECIMAL, "-3."},
      {-3, LIST_STYLE_DECIMAL_LEADING_ZERO, "-3."},
      {-3, LIST_STYLE_UPPER_ALPHA, "."},
      {-3, LIST_STYLE_UPPER_ROMAN, "."},
      {4, LIST_STYLE_UPPER_ROMAN, "IV."},
      {399, LIST_STYLE_UPPER_ROMAN, "CCCXCIX."},
      {400, LIST_STYLE_LOWER_ROMAN, "cd."},
      {1987, LIST_STYLE_UPPER_ROMAN, "MCMLXXXVII."},
      {3888, LIST_STYLE_LOWER_ROMAN, "mmmdccclxxxviii."},
      {4000, LIST_STYLE_LOWER_ROMAN, "4000."},
      {28, LIST_STYLE_LOWER_ALPHA, "ab."},
      {28, LIST_STYLE_UPPER_LATIN, "AB."},
      {28, LIST_STYLE_LOWER_LATIN, "ab."},
      {INT32_MIN, LIST_STYLE_DECIMAL, "-2147483648."},
      // Styles written in decimal: armenian, cjk-ideographic, georgian, hebrew, hiragana,
      // hiragana-iroha, katakana, katakana-iroha, lower-greek, and an unknown code.
      {3, 13, "3."}, {3, 27, "3."}, {3, 53, "3."}, {3, 56, "3."}, {3, 60, "3."},
      {3, 61, "3."}, {3, 71, "3."}, {3, 72, "3."}, {3, 79, "3."}, {3, 500, "3."},
  };
  for (const auto& c : cases) EXPECT_EQ(Marker(c.type, c.ordinal), c.text) << c.ordinal << " " << c.type;
  int32_t number = 0;
  EXPECT_EQ(Marker(LIST_STYLE_DECIMAL, 7, LIST_DIRECTION_RTL, &number), ".7");
  EXPECT_EQ(number, 1);
  EXPECT_EQ(Marker(LIST_STYLE_DECIMAL, 7, 0, &number), "7.");
  EXPECT_EQ(number, 1);
}

TEST(ListMarkers, AlphaIsBijectiveBase26) {
  const struct {
    int32_t ordinal;
    const char* text;
  } cases[] = {{1, "a"}, {26, "z"}, {27, "aa"}, {52, "az"}, {53, "ba"}, {702, "zz"}, {703, "aaa"},
               {INT32_MAX, "fxshrxw"}};
  for (const auto& c : cases) {
    char text[16];
    const int32_t n = Lay_FormatLowerAlpha(text, c.ordinal);
    EXPECT_EQ(std::string(text, static_cast<size_t>(n)), c.text);
    EXPECT_EQ(Lay_FormatLowerAlpha(nullptr, c.ordinal), n);  // the length alone
    Lay_FormatUpperAlpha(text, c.ordinal);
    EXPECT_EQ(text[0], c.text[0] - 'a' + 'A');
  }
  EXPECT_EQ(Lay_FormatLowerAlpha(nullptr, 0), 0);
  EXPECT_EQ(Lay_FormatUpperAlpha(nullptr, -5), 0);
}

// The roman forms: the examples of the CSS counter styles' roman numerals, and every number from 1
// to 3999 read back with the additive and subtractive rules.
TEST(ListMarkers, RomanNumerals) {
  const struct {
    int32_t ordinal;
    const char* text;
  } examples[] = {{1, "i"},     {2, "ii"},     {3, "iii"},        {4, "iv"},      {5, "v"},        {9, "ix"},
                  {10, "x"},    {14, "xiv"},   {40, "xl"},        {49, "xlix"},   {90, "xc"},      {400, "cd"},
                  {444, "cdxliv"}, {900, "cm"}, {1990, "mcmxc"}, {2024, "mmxxiv"}, {3999, "mmmcmxcix"}};
  for (const auto& e : examples) {
    char text[32];
    EXPECT_EQ(std::string(text, static_cast<size_t>(Lay_FormatLowerRoman(text, e.ordinal))), e.text);
    EXPECT_EQ(Lay_FormatUpperRoman(nullptr, e.ordinal), static_cast<int32_t>(std::strlen(e.text)));  // the length alone
  }
  // Without a buffer: nothing written, the length of what would be (decimal from 4000 on).
  EXPECT_EQ(Lay_FormatLowerRoman(nullptr, 3888), 15);
  EXPECT_EQ(Lay_FormatLowerRoman(nullptr, 4000), 4);
  EXPECT_EQ(Lay_FormatUpperRoman(nullptr, INT32_MAX), 10);
  EXPECT_EQ(Lay_FormatUpperRoman(nullptr, -1), 0);
  auto value = [](char c) {
    switch (c) {
      case 'I': return 1;
      case 'V': return 5;
      case 'X': return 10;
      case 'L': return 50;
      case 'C': return 100;
      case 'D': return 500;
      case 'M': return 1000;
      default: return -100000;
    }
  };
  int32_t longest = 0;
  for (int32_t n = 1; n <= 3999; ++n) {
    char text[32];
    const int32_t length = Lay_FormatUpperRoman(text, n);
    longest = std::max(longest, length);
    int32_t sum = 0;
    for (int32_t i = 0; i < length; ++i) {
      const int32_t v = value(text[i]);
      sum += i + 1 < length && v < value(text[i + 1]) ? -v : v;
    }
    ASSERT_EQ(sum, n) << std::string(text, static_cast<size_t>(length));
  }
  EXPECT_EQ(longest, 15);  // 3888
  char text[32];
  EXPECT_EQ(Lay_FormatUpperRoman(text, 0), 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(Lay_FormatUpperRoman(text, 4000))), "4000");
}

// ---- Measuring and building ----------------------------------------------------------------------

int32_t g_flags = 0, g_nesting = 0;
Rect g_clip = {0, 0, 240, 320}, g_client = {0, 0, 240, 320};
const FrameViewOps kViewOps = {
    .describe = [](FrameRecord*, FrameViewFacts* out) -> int32_t {
      *out = {.ops = RecordingViewHost(), .hostView = 7, .hostFrame = 0, .windowContext = 0, .browser = 0,
              .flags = &g_flags, .paintNesting = &g_nesting, .clip = &g_clip, .client = &g_client,
              .parent = nullptr, .top = nullptr};
      return 1;
    },
    .describeWindow = nullptr,
    .loadClientRect = nullptr,
};

class ListMarkerTest : public ImageItemsTest {
 protected:
  void SetUp() override {
    ImageItemsTest::SetUp();
    RecordingViewHost_Reset();
    Gfx_SetFrameViewOps(&kViewOps);
    ctx_.frame = reinterpret_cast<FrameRecord*>(&g_flags);
    ctx_.items = Store();
  }
  void TearDown() override {
    Gfx_SetFrameViewOps(nullptr);
    ImageItemsTest::TearDown();
  }
  struct Size {
    int32_t result, width, ascent, descent;
  };
  Size Measure(int32_t type, int32_t ordinal, ArenaHandle image = 0) {
    Size s{};
    s.result = Lay_MeasureListMarker(&ctx_, type, ordinal, 12, 0, image, &s.width, &s.ascent, &s.descent);
    return s;
  }
};

TEST_F(ListMarkerTest, MarkersAreMeasuredInTheirFont) {
  // The test font of 12 pixels: characters 6 wide, ascent 9, descent 3.
  const Size counter = Measure(LIST_STYLE_DECIMAL, 7);
  EXPECT_EQ(counter.result, 0);
  EXPECT_EQ(counter.width, 12);  // "7."
  EXPECT_EQ(counter.ascent, 9);
  EXPECT_EQ(counter.descent, 3);
  EXPECT_EQ(RecordingViewHost_Measurements().size(), 1u);
  const Size roman = Measure(LIST_STYLE_UPPER_ROMAN, 1987);
  EXPECT_EQ(roman.width, 66);  // "MCMLXXXVII."
  const Size none = Measure(LIST_STYLE_NONE, 3);
  EXPECT_EQ(none.result, 0);
  EXPECT_EQ(none.width + none.ascent + none.descent, 0);
  // A bullet's box is the bullet the host fills: a third of the ascent square, raised a fifth of
  // the ascent above the baseline (a negative descent), so that it stands apart from the text and
  // near the middle of the lower-case letters.
  const Size disc = Measure(LIST_STYLE_DISC, 3);
  EXPECT_EQ(disc.width, 3);
  EXPECT_EQ(disc.ascent, 4);
  EXPECT_EQ(disc.descent, -1);
  EXPECT_EQ(disc.ascent + disc.descent, disc.width);
}

TEST_F(ListMarkerTest, ALoadedImageIsTheMarker) {
  Serve("http://a/m.png", "big.png");
  Atom url = Atom_InternCStr("http://a/m.png");
  const ArenaHandle item = Rgeo_GetMarkerImageItem(Store(), url);
  Atom_Release(url);
  ASSERT_NE(item, 0u);
  // Not loaded yet: the marker's own type measures it; none without an image is empty.
  EXPECT_EQ(Measure(LIST_STYLE_NONE, 1, item).result, 0);
  Rgeo_AllowAllImageDecodes(Store());
  Pump();
  const Size image = Measure(LIST_STYLE_NONE, 1, item);
  EXPECT_EQ(image.result, 1);
  EXPECT_EQ(image.width, 200);
  EXPECT_EQ(image.ascent, 100);
  EXPECT_EQ(image.descent, 0);
  // A cancelled item no longer stands for the marker.
  Itm(item)->flags |= IMGITEM_CANCELLED;
  EXPECT_EQ(Measure(LIST_STYLE_NONE, 1, item).result, 0);
}

TEST_F(ListMarkerTest, TheMarkerIsBuiltAtTheStartOfTheItemAndKeepsItsOrdinal) {
  ArenaHandle node = 0;
  ASSERT_EQ(Box_AddElementNode(&ctx_, ctx_.boxes.root, 0, 0, 0, 0, &node), 1);
  const ArenaHandle block = Box_NewBlock(&ctx_, 0, 0);
  Tree_InsertBefore(&ctx_.boxes, ctx_.boxes.root, 0, block);
  const ArenaHandle flow = Box_NewFlow(&ctx_);
  Box_BindElement(&ctx_, node, FMT_BLOCK, block, flow);
  ASSERT_EQ(Lay_BuildListMarker(&ctx_, ctx_.boxes.root, node, 3), 1);
  ArenaHandle markerFlow = 0;
  const ArenaHandle marker = Box_GetListMarker(&ctx_, block, &markerFlow);
  ASSERT_NE(marker, 0u);
  ASSERT_TRUE(Box_IsKind(&ctx_, marker, BOX_LIST_MARKER));
  EXPECT_EQ(Box_As<ListMarkerBox>(&ctx_, marker)->ordinal, 3);
  EXPECT_EQ(Box_As<ListMarkerBox>(&ctx_, marker)->imageItem, 0u);
  EXPECT_EQ(Box_As<FlowBox>(&ctx_, markerFlow)->element, node);
  EXPECT_TRUE(Box_IsKind(&ctx_, Box_ParentOf(&ctx_, marker), BOX_LINE_CONTAINER));
  EXPECT_EQ(Box_As<BlockBox>(&ctx_, block)->flags & BLOCK_LIST_MARKER, BLOCK_LIST_MARKER);
  EXPECT_EQ(Lay_SetListMarkerValue(&ctx_, node, 3), 0);
  EXPECT_EQ(Lay_SetListMarkerValue(&ctx_, node, 8), 1);
  EXPECT_EQ(Box_As<ListMarkerBox>(&ctx_, marker)->ordinal, 8);
  EXPECT_EQ(Lay_SetListMarkerValue(&ctx_, marker, 9), 0);  // not an element
}

}  // namespace

namespace {

// The alternative text measured in the document's default font (the test font of 12 pixels).
TEST_F(ListMarkerTest, PlaceholdersMakeRoomForTheAlternativeText) {
  fake_.facts.font = 12;
  ArenaHandle box = 0;
  const ArenaHandle node = ImageElement(0, 0, 10, 10, &box);
  const ArenaHandle item = Rgeo_FindOrAddItem(Store(), Rgeo_GetImageState(Store())->special[IMGSPECIAL_EMPTY_URL], node, 3, 0);
  ASSERT_EQ(Rgeo_SetItemAltText(Store(), item, "Alt", 3), 1);
  const struct {
    int32_t displayFlags, flags, width, height;
  } cases[] = {
      {0, IMGBOX_ICON | IMGBOX_TEXT, 21, 14},  // icon room (no icon set), margin, text, margin
      {4, IMGBOX_TEXT, 20, 14},                // no icon with text: border, text, border
      {8, IMGBOX_ICON, 2, 2},                  // the text is not shown
  };
  for (const auto& c : cases) {
    fake_.facts.placeholderFlags = c.displayFlags;
    int32_t w = 0, h = 0;
    EXPECT_EQ(Rgeo_GetPlaceholderSize(Store(), item, 0, &w, &h, 0), c.flags) << c.displayFlags;
    EXPECT_EQ(w, c.width) << c.displayFlags;
    EXPECT_EQ(h, c.height) << c.displayFlags;
  }
}

}  // namespace
