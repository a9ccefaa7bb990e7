// Font choice over a small host table, and font sizes with and without zoom and limits.
#include <gtest/gtest.h>

#include <string>

#include "graphics/font_choice.h"
#include "graphics/tests/test_font_table.h"

namespace {

// A stand-in frame: the settings the font sizing asks through FontFrameOps.
struct FakeFrame {
  int32_t flags = 0, zoom = 256, zoom2 = 256, minimum = 0, maximum = FONT_SIZE_UNLIMITED;
};
FakeFrame* Of(FrameRecord* frame) { return reinterpret_cast<FakeFrame*>(frame); }
FrameRecord* AsFrame(FakeFrame* frame) { return reinterpret_cast<FrameRecord*>(frame); }
int32_t Scale(int32_t n, int32_t by, int32_t div) {
  if (n == 0) return 0;
  const int64_t v = static_cast<int64_t>(n) * by / div;
  return v == 0 ? 1 : static_cast<int32_t>(v);
}
const FontFrameOps kOps = {
    .zoomFlags = [](FrameRecord* f) { return Of(f)->flags; },
    .fontLimits =
        [](FrameRecord* f, int32_t* minimum, int32_t* maximum) {
          *minimum = Of(f)->minimum;
          *maximum = Of(f)->maximum;
        },
    .scaleByZoom = [](FrameRecord* f, int32_t n) { return Scale(n, Of(f)->zoom, 256); },
    .scaleBySecondZoom = [](FrameRecord* f, int32_t n) { return Scale(n, Of(f)->zoom2, 256); },
    .unscaleByZoom = [](FrameRecord* f, int32_t n) { return Scale(n, 256, Of(f)->zoom); },
    .unscaleBySecondZoom = [](FrameRecord* f, int32_t n) { return Scale(n, 256, Of(f)->zoom2); },
};

class font_choice : public ::testing::Test {
 protected:
  void SetUp() override { Gfx_SetFontFrameOps(&kOps); }
  void TearDown() override { Gfx_SetFontFrameOps(nullptr); }
  FakeFrame frame_;
  HostFontTable table_ = TestFont_Table();
};

const uint8_t kItalic[] = {1, 2};
// Keyed entries: charset 7 has "Serif" (italic only) and "Sans" (sizes 10-20); charset 9 has "Mono".
const HostFontEntry kKeyed[] = {
    {.key = 5, .family = "Other", .minSize = 0, .maxSize = 0, .minWeight = -1, .maxWeight = 0, .styles = nullptr,
     .styleCount = 0, .variants = nullptr, .variantCount = 0, .hostFont = 1, .widths = nullptr},
    {.key = 7, .family = "Serif", .minSize = 0, .maxSize = 0, .minWeight = -1, .maxWeight = 0, .styles = kItalic,
     .styleCount = 2, .variants = nullptr, .variantCount = 0, .hostFont = 2, .widths = nullptr},
    {.key = 7, .family = "Sans", .minSize = 10, .maxSize = 20, .minWeight = 0, .maxWeight = 5, .styles = nullptr,
     .styleCount = 0, .variants = nullptr, .variantCount = 0, .hostFont = 3, .widths = nullptr},
    {.key = 9, .family = "Mono", .minSize = 0, .maxSize = 0, .minWeight = -1, .maxWeight = 0, .styles = nullptr,
     .styleCount = 0, .variants = nullptr, .variantCount = 0, .hostFont = 4, .widths = nullptr},
};
const HostFontEntry kDefaults[] = {
    {.key = 0, .family = nullptr, .minSize = 0, .maxSize = 0, .minWeight = -1, .maxWeight = 0, .styles = nullptr,
     .styleCount = 0, .variants = nullptr, .variantCount = 0, .hostFont = 10, .widths = nullptr},
    {.key = 0, .family = "'Odd", .minSize = 0, .maxSize = 0, .minWeight = -1, .maxWeight = 0, .styles = nullptr,
     .styleCount = 0, .variants = nullptr, .variantCount = 0, .hostFont = 11, .widths = nullptr},
};

TEST_F(font_choice, FamilyListsAndFallbacks) {
  const HostFontTable table = TestFont_Table(kKeyed, 4, kDefaults, 2);
  struct Case {
    const char* families;
    int32_t charset, size, style, weight;
    intptr_t host;
  };
  const Case cases[] = {
      {"'Serif', Sans", 7, 16, 1, 3, 2},    // the first name without its quotes
      {"'Serif', Sans", 7, 16, 0, 3, 3},    // Serif wants italic: the second name
      {"\"sans\"", 7, 12, 0, 3, 3},         // double quotes, case ignored
      {"Sans", 7, 30, 0, 3, 10},            // outside Sans's sizes: the first default
      {"Sans", 7, 12, 0, 7, 10},            // outside its weights
      {"Mono, Sans", 7, 12, 0, 3, 3},       // Mono is keyed for another charset
      {"Nothing, Else", 7, 12, 0, 3, 3},    // no name matches: the charset's first match
      {"Nothing, Else", 1, 12, 0, 3, 10},   // nor a keyed entry: the first default
      {nullptr, 9, 12, 0, 3, 4},            // no list: the charset's first match
      {"  ,, Mono ,", 9, 12, 0, 3, 4},      // empty names and blanks are skipped
      {"'Odd", 1, 12, 0, 3, 11},            // an unmatched quote stays in the name
      {"'Odd'", 1, 12, 0, 3, 10},           // a matched pair is stripped: "Odd" matches nothing
      {"Other", 5, 12, 0, 3, 1},
  };
  for (const Case& c : cases) {
    FontDescription d = {.size = c.size, .reserved = 0, .kind = 4, .style = static_cast<uint8_t>(c.style),
                         .variant = 0, .weight = static_cast<uint8_t>(c.weight)};
    const HostFontEntry* entry = Sub_SelectFont(&table, c.families, &d, c.size, c.charset);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->hostFont, c.host) << (c.families ? c.families : "(none)") << " charset " << c.charset;
  }
}

TEST_F(font_choice, MatchByNameFindsNoneAndEmptyTableHasNoChoice) {
  const HostFontTable table = TestFont_Table(kKeyed, 4, kDefaults, 2);
  const FontDescription d = {.size = 12, .reserved = 0, .kind = 4, .style = 0, .variant = 0, .weight = 3};
  EXPECT_EQ(Sub_MatchFont(&table, 1, "Nope", 4, &d, 12, 7), nullptr);
  EXPECT_EQ(Sub_MatchFont(&table, 1, "Sansx", 4, &d, 12, 7)->hostFont, 3);  // the length counts
  HostFontTable empty = TestFont_Table(kKeyed, 4, kDefaults, 0);
  EXPECT_EQ(Sub_SelectFont(&empty, "Nope", &d, 12, 1), nullptr);
  EXPECT_EQ(Sub_SelectFont(&table_, nullptr, &d, 12, 0), TestFont_DefaultEntry());
}

TEST_F(font_choice, SizeToIndex) {
  // Index sizes (-8 to -1) 8, 10, 12, 14, 16, 20, 24, 32.
  const int32_t cases[][2] = {{12, -6}, {13, -5}, {6, -8}, {40, 0}, {32, -1}, {8, -8}, {-3, -3}, {-12, -8}};
  for (const auto& c : cases) EXPECT_EQ(Gfx_FontSizeToIndex(&table_, nullptr, c[0]), c[1]) << c[0];
  // With a first zoom of 2, 24 pixels are 12 unzoomed.
  frame_.flags = 1;
  frame_.zoom = 512;
  EXPECT_EQ(Gfx_FontSizeToIndex(&table_, AsFrame(&frame_), 24), -6);
}

TEST_F(font_choice, ResolveSize) {
  EXPECT_EQ(Gfx_ResolveFontSize(&table_, nullptr, 0), 1);
  EXPECT_EQ(Gfx_ResolveFontSize(&table_, nullptr, -4), 16);
  frame_.flags = 3;
  frame_.zoom = 384;
  frame_.zoom2 = 512;
  EXPECT_EQ(Gfx_ResolveFontSize(&table_, AsFrame(&frame_), 15), 15);  // pixels are never zoomed
  EXPECT_EQ(Gfx_ResolveFontSize(&table_, AsFrame(&frame_), -4), 48);  // 16 x 1.5 x 2
  frame_.zoom = 1;
  frame_.zoom2 = 256;
  EXPECT_EQ(Gfx_ResolveFontSize(&table_, AsFrame(&frame_), -8), 1);  // never zoomed to 0
}

TEST_F(font_choice, ZoomedSizeWithLimits) {
  HostFontTable table = table_;
  table.sizes[3] = 13;  // index -4
  struct Case {
    int32_t flags, zoom, minimum, maximum, index, size, precise;
  };
  const Case cases[] = {
      {1, 384, 0, FONT_SIZE_UNLIMITED, -4, 20, 19500},  // 19.5 goes up
      {1, 512, 0, FONT_SIZE_UNLIMITED, -4, 26, 0},      // whole pixels
      {0, 256, 0, FONT_SIZE_UNLIMITED, -4, 13, 0},
      {0, 256, 14, FONT_SIZE_UNLIMITED, -4, 14, 0},     // no zoom: clamped
      {0, 256, 0, 12, -4, 12, 0},
      {1, 384, 0, 18, -4, 18, 0},                       // 19 is above the maximum
      {1, 384, 21, FONT_SIZE_UNLIMITED, -4, 21, 0},
      {1, 300, 0, FONT_SIZE_UNLIMITED, -8, 9, 9375},    // 8 x 300/256 = 9.375
  };
  for (const Case& c : cases) {
    frame_ = {.flags = c.flags, .zoom = c.zoom, .zoom2 = 256, .minimum = c.minimum, .maximum = c.maximum};
    int32_t size = -1, precise = -1;
    Gfx_ZoomedFontSize(&table, AsFrame(&frame_), c.index, &size, &precise);
    EXPECT_EQ(size, c.size) << c.flags << " " << c.zoom << " " << c.minimum << " " << c.maximum;
    EXPECT_EQ(precise, c.precise);
  }
}

}  // namespace
