// A record's configuration lookups: package values before the descriptor's, -36 without either, and
// the decimal rule of the number lookups.
#include <gtest/gtest.h>

#include <cstring>

#include "widgetpkg/record_config.h"
#include "widgetpkg/widget_config.h"
#include "widgets/widget_record.h"

namespace {

TEST(RecordConfig, PackageFirstThenDescriptor) {
  WidgetConfigValues package, descriptor;
  Wcfg_InitValues(&package);
  Wcfg_InitValues(&descriptor);
  WidgetRecord record = {};
  const char* text = nullptr;
  EXPECT_EQ(-36, Wst_GetConfigText(&record, WCFG_NAME, 0, &text));
  ASSERT_EQ(0, Wcfg_AddText(&package, WCFG_NAME, 0, "Clock", 5));
  ASSERT_EQ(0, Wcfg_AddText(&descriptor, WCFG_NAME, 0, "Other", 5));
  ASSERT_EQ(0, Wcfg_AddText(&descriptor, WCFG_ID, 0, "urn:x", 5));
  record.descriptorValues = &descriptor;
  EXPECT_EQ(5, Wst_GetFirstConfigText(&record, WCFG_NAME, &text));
  EXPECT_EQ(0, std::strncmp("Other", text, 5));
  record.packageValues = &package;
  EXPECT_EQ(5, Wst_GetFirstConfigText(&record, WCFG_NAME, &text));
  EXPECT_EQ(0, std::strncmp("Clock", text, 5));
  EXPECT_EQ(5, Wst_GetConfigText(&record, WCFG_ID, 0, &text));  // only the descriptor has it
  EXPECT_EQ(-5, Wst_GetConfigText(&record, WCFG_NAME, 1, &text));

  struct Case {
    const char* text;
    int32_t rc, value;
  } cases[] = {
      {"300", 0, 300},          {"-12", 0, -12},   {"0", 0, 0},   {"", -8, 0},     {"-", -8, 0},
      {"12px", -8, 0},          {" 12", -8, 0},    {"+1", -8, 0}, {"2147483647", 0, 2147483647},
      {"2147483648", -8, 0},    {"-2147483648", 0, INT32_MIN}, {"99999999999999999999", -8, 0},
  };
  for (int32_t i = 0; i < static_cast<int32_t>(sizeof cases / sizeof cases[0]); i++) {
    ASSERT_EQ(0, Wcfg_AddText(&package, WCFG_WIDTH, i, cases[i].text, static_cast<int32_t>(std::strlen(cases[i].text))));
    int32_t value = 7;
    EXPECT_EQ(cases[i].rc, Wst_GetConfigInt(&record, WCFG_WIDTH, i, &value)) << cases[i].text;
    EXPECT_EQ(cases[i].rc == 0 ? cases[i].value : 7, value) << cases[i].text;
  }
  int32_t value = 0;
  EXPECT_EQ(-5, Wst_GetFirstConfigInt(&record, WCFG_ID + 100, &value));
  Wcfg_FreeValues(&package);
  Wcfg_FreeValues(&descriptor);
}

}  // namespace
