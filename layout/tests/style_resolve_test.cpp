// Entry scaling against font bases and the dots per inch. Expected values are the CSS computed
// values worked out by hand where CSS defines them (em, pt at 96 dpi, %); thousandths kept for
// fractional font sizes are this engine's own rule.
#include <gtest/gtest.h>

#include "layout/style_resolve.h"
#include "style/style_record.h"

namespace {

StyleEntry Entry(uint8_t type, uint8_t unit, int32_t value) {
  StyleEntry entry{};
  entry.property = 34;
  entry.valueType = type;
  entry.flags = static_cast<uint8_t>(16 | unit);  // flag 16 must survive
  entry.code = 211;
  entry.value[0] = static_cast<uint32_t>(value);
  return entry;
}

TEST(style_resolve, ScaleFontSizeEntry) {
  struct Case {
    const char* what;
    int32_t value, base, divisor;
    uint8_t type;
    int32_t expected;
  };
  const Case cases[] = {
      {"1.5em under 16px", 1500, 16, 1, STYLE_VALUE_WHOLE, 24},
      {"1.5em under 16.5px kept in thousandths (own rule)", 1500, 16500, 1000, STYLE_VALUE_THOUSANDTHS, 24750},
      {"50% of an 18px cell height (own rule: cell height as em base)", 50000, 18, 100, STYLE_VALUE_WHOLE, 9},
      {"150% under 13px keeps the half", 150000, 13, 100, STYLE_VALUE_THOUSANDTHS, 19500},
      {"a base of 0", 1500, 0, 1, STYLE_VALUE_WHOLE, 0},
  };
  for (const Case& c : cases) {
    StyleEntry entry = Entry(STYLE_VALUE_THOUSANDTHS, 1, c.value);
    Bfmt_ScaleFontSizeEntry(&entry, c.base, c.divisor);
    EXPECT_EQ(entry.valueType, c.type) << c.what;
    EXPECT_EQ(static_cast<int32_t>(entry.value[0]), c.expected) << c.what;
    EXPECT_EQ(entry.flags, 16) << c.what;
  }
}

TEST(style_resolve, ScaleEntry) {
  struct Case {
    const char* what;
    int32_t value, base, divisor, expected;
  };
  const Case cases[] = {
      {"12pt at 96 dpi", 12000, 96, 72, 16},
      {"1em margin under 16px", 1000, 16, 1, 16},
      {"line height 150% of 16px", 150000, 16, 100, 24},
      {"2ex as half of 16px", 2000, 16, 2, 16},
      {"a negative length", -1500, 16, 1, -24},
  };
  for (const Case& c : cases) {
    StyleEntry entry = Entry(STYLE_VALUE_THOUSANDTHS, 3, c.value);
    Bfmt_ScaleEntry(&entry, c.base, c.divisor);
    EXPECT_EQ(entry.valueType, STYLE_VALUE_WHOLE) << c.what;
    EXPECT_EQ(static_cast<int32_t>(entry.value[0]), c.expected) << c.what;
    EXPECT_EQ(entry.flags, 16) << c.what;
  }
}

}  // namespace
