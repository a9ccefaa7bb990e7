// The style class group's tables: class rows, the name table in index order, and the mapping of
// script names onto CSS records and style ids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dom/css_style_objects.h"
#include "style/style_vocab.h"

namespace {

// Row 0 and row 1 are the parent and child pair. The later rows are checked in a loop because each
// of them stands alone. The group is zeroed first, so the name read from it must come from the
// init call.
TEST(StyleClassGroup, ClassRowsAndNames) {
  HostClassGroup group{};
  Dom_InitStyleClassGroup(&group);
  EXPECT_EQ(group.classNames[1], std::string("CurrentStyle"));
  // CSS2Properties' set holds CurrentStyle, whose parent it is; the sheet classes stand alone.
  EXPECT_EQ(DOM_STYLE_CLASS_ROWS[0].bits[0], 3u);
  // The parent link and the set must agree: bits 0 and 1 together give 3 for row 0, and row 1
  // names row 0's class as its parent.
  EXPECT_EQ(DOM_STYLE_CLASS_ROWS[1].parentClassId, HOST_CLASS_CSS2Properties);
  for (int32_t i = 2; i < DOM_STYLE_CLASS_COUNT; i++) {
    // Each set includes the class itself, so a row without children holds just its own bit; row 4,
    // for example, has 16.
    EXPECT_EQ(DOM_STYLE_CLASS_ROWS[i].bits[0], 1u << i);
    EXPECT_EQ(DOM_STYLE_CLASS_ROWS[i].parentClassId, -1);
    EXPECT_EQ(DOM_STYLE_CLASS_ROWS[i].nodeType, -1);
  }
  EXPECT_EQ(HOST_CLASS_CSS2Properties, 512);
  EXPECT_EQ(HOST_CLASS_CSSStyleDeclaration, 517);
}

// The lookup works in two modes. With a null name the integer is an index and the name comes back
// through the last pointer; with a name the integer is its length.
TEST(StyleClassGroup, LookupsByNameAndIndex) {
  HostClassGroup group{};
  Dom_InitStyleClassGroup(&group);
  // Index order is the byte order of the names, and each name finds its own row.
  std::string previous;
  for (int32_t i = 0; i < DOM_STYLE_PROPERTY_COUNT; i++) {
    const char* name = nullptr;
    const auto* entry = static_cast<const HostPropertyEntry*>(Dom_LookupStyleProperty(&group, nullptr, i, nullptr, &name));
    ASSERT_NE(entry, nullptr) << i;
    // The strict comparison rules out duplicates as well as misplaced names, and starting from an
    // empty string it also requires the first name to be non-empty.
    EXPECT_LT(previous, std::string(name));
    previous = name;
    EXPECT_EQ(Dom_LookupStyleProperty(&group, name, entry->length, nullptr, nullptr), entry) << name;
  }
  EXPECT_EQ(Dom_LookupStyleProperty(&group, nullptr, DOM_STYLE_PROPERTY_COUNT, nullptr, nullptr), nullptr);
  EXPECT_EQ(Dom_LookupStyleProperty(&group, "Color", 5, nullptr, nullptr), nullptr) << "case counts";
  // A prefix of "color" must not match, so the whole length has to agree.
  EXPECT_EQ(Dom_LookupStyleProperty(&group, "colo", 4, nullptr, nullptr), nullptr);
  // Starting at -1 shows that the lookup really wrote the index. The same index 2 then fetches the
  // row by position below.
  intptr_t info = -1;
  EXPECT_NE(Dom_LookupStyleMethod(&group, "item", 4, &info, nullptr), nullptr);
  EXPECT_EQ(info, 2);
  EXPECT_EQ(Dom_LookupStyleMethod(&group, nullptr, 5, nullptr, nullptr), nullptr);
  const auto* item = static_cast<const HostMethodEntry*>(Dom_LookupStyleMethod(&group, nullptr, 2, nullptr, nullptr));
  EXPECT_EQ(item->classBits[0], (1u << 2) | (1u << 4)) << "StyleSheetList and MediaList";
}

// A style id is either a real id or one of the markers for composed, record-only and unsupported
// names. Two script names may share a target: cssFloat and styleFloat both give id 32.
TEST(StyleClassGroup, NamesMapOntoRecordsAndStyleIds) {
  HostClassGroup group{};
  Dom_InitStyleClassGroup(&group);
  struct Case {
    const char* name;
    int32_t record;
    int32_t styleId;
  } cases[] = {
      {"color", CSS_REC_COLOR, 24},
      {"cssFloat", CSS_REC_FLOAT, 32},
      {"styleFloat", CSS_REC_FLOAT, 32},
      {"zIndex", CSS_REC_Z_INDEX, 101},
      {"opacity", CSS_REC_OPACITY, 61},
      {"overflowY", CSS_REC_OVERFLOW_Y, 68},
      {"margin", CSS_REC_MARGIN, DOM_STYLE_COMPOSED},
      {"overflow", CSS_REC_OVERFLOW, DOM_STYLE_COMPOSED},
      {"font", CSS_REC_FONT, DOM_STYLE_RECORD_ONLY},
      {"border", CSS_REC_BORDER, DOM_STYLE_RECORD_ONLY},
      {"widows", CSS_REC_WIDOWS, DOM_STYLE_RECORD_ONLY},
      {"azimuth", -1, DOM_STYLE_UNSUPPORTED},
      {"volume", -1, DOM_STYLE_UNSUPPORTED},
      {"cssText", -1, DOM_STYLE_UNSUPPORTED},
      {"length", -1, DOM_STYLE_UNSUPPORTED},
  };
  int32_t styleRows = 0;
  for (int32_t i = 0; i < DOM_STYLE_PROPERTY_COUNT; i++) {
    const auto* entry = static_cast<const HostPropertyEntry*>(Dom_LookupStyleProperty(&group, nullptr, i, nullptr, nullptr));
    // The value 3 is the set of both CSS2Properties and CurrentStyle, so rows belonging to other
    // classes are not counted.
    if (entry->classBits[0] == 3u) styleRows++;
    // Every style name with a record finds a parser record.
    const DomStyleMapping map = Dom_StyleMapping(i);
    // Unsupported names are skipped because they carry record -1, as "azimuth" does in the table
    // above.
    if (map.styleId != DOM_STYLE_UNSUPPORTED) {
      EXPECT_GE(map.record, 0) << entry->name;
    }
  }
  EXPECT_EQ(styleRows, 127);
  for (const Case& c : cases) {
    const auto* entry = static_cast<const HostPropertyEntry*>(
        Dom_LookupStyleProperty(&group, c.name, static_cast<int32_t>(std::strlen(c.name)), nullptr, nullptr));
    ASSERT_NE(entry, nullptr) << c.name;
    // The mapping takes a table index, not a name. Subtracting the start of the handler table from
    // the found entry recovers it, which relies on the lookup returning a pointer into that table.
    const DomStyleMapping map = Dom_StyleMapping(static_cast<int32_t>(entry - static_cast<const HostPropertyEntry*>(
                                                                          group.handlers)));
    EXPECT_EQ(map.record, c.record) << c.name;
    EXPECT_EQ(map.styleId, c.styleId) << c.name;
  }
}

}  // namespace
