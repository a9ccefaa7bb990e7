// A record's configuration lookups: package values before the descriptor's, -36 without either, and
// the decimal rule of the number lookups.
#include <gtest/gtest.h>

#include <cstring>

#include "widgetpkg/record_config.h"
#include "security/cert_list.h"
#include "widgetpkg/tests/pkg_test_support.h"
#include "widgetpkg/widget_config.h"
#include "widgets/widget_record.h"

namespace {

TEST(RecordConfig, PackageFirstThenDescriptor) {
  WidgetConfigValues package, descriptor;
  Wcfg_InitValues(&package);
  Wcfg_InitValues(&descriptor);
  // With neither set of values attached, a lookup gives -36. Once one is attached, a missing entry
  // gives -5 instead.
  WidgetRecord record = {};
  const char* text = nullptr;
  EXPECT_EQ(-36, Wst_GetConfigText(&record, WCFG_NAME, 0, &text));
  ASSERT_EQ(0, Wcfg_AddText(&package, WCFG_NAME, 0, "Clock", 5));
  ASSERT_EQ(0, Wcfg_AddText(&descriptor, WCFG_NAME, 0, "Other", 5));
  ASSERT_EQ(0, Wcfg_AddText(&descriptor, WCFG_ID, 0, "urn:x", 5));
  record.descriptorValues = &descriptor;
  // A text lookup returns the length, here 5, and the comparison uses that length instead of
  // expecting a terminator.
  EXPECT_EQ(5, Wst_GetFirstConfigText(&record, WCFG_NAME, &text));
  EXPECT_EQ(0, std::strncmp("Other", text, 5));
  record.packageValues = &package;
  EXPECT_EQ(5, Wst_GetFirstConfigText(&record, WCFG_NAME, &text));
  EXPECT_EQ(0, std::strncmp("Clock", text, 5));
  EXPECT_EQ(5, Wst_GetConfigText(&record, WCFG_ID, 0, &text));  // only the descriptor has it
  EXPECT_EQ(-5, Wst_GetConfigText(&record, WCFG_NAME, 1, &text));

  // value counts only where rc is 0. The accepted texts span the whole int32_t range: -2147483648
  // and 2147483647 pass, while 2147483648 is refused with -8, as are spaces, a plus sign and
  // trailing letters.
  struct Case {
    const char* text;
    int32_t rc, value;
  } cases[] = {
      {"300", 0, 300},          {"-12", 0, -12},   {"0", 0, 0},   {"", -8, 0},     {"-", -8, 0},
      {"12px", -8, 0},          {" 12", -8, 0},    {"+1", -8, 0}, {"2147483647", 0, 2147483647},
      {"2147483648", -8, 0},    {"-2147483648", 0, INT32_MIN}, {"99999999999999999999", -8, 0},
  };
  // Each text is stored under its own index, so the lookup for one case cannot find another.
  for (int32_t i = 0; i < static_cast<int32_t>(sizeof cases / sizeof cases[0]); i++) {
    ASSERT_EQ(0, Wcfg_AddText(&package, WCFG_WIDTH, i, cases[i].text, static_cast<int32_t>(std::strlen(cases[i].text))));
    // The 7 is a marker: a refused text must leave the caller's variable unchanged.
    int32_t value = 7;
    EXPECT_EQ(cases[i].rc, Wst_GetConfigInt(&record, WCFG_WIDTH, i, &value)) << cases[i].text;
    EXPECT_EQ(cases[i].rc == 0 ? cases[i].value : 7, value) << cases[i].text;
  }
  int32_t value = 0;
  EXPECT_EQ(-5, Wst_GetFirstConfigInt(&record, WCFG_ID + 100, &value));
  // The record only borrows these values, so the test frees them itself.
  Wcfg_FreeValues(&package);
  Wcfg_FreeValues(&descriptor);
}

TEST(RecordConfig, CertificatesSignatureAndIcon) {
  WidgetConfigValues descriptor, package;
  Wcfg_InitValues(&descriptor);
  Wcfg_InitValues(&package);
  WidgetRecord record = {};
  MemHandle list = nullptr;
  EXPECT_EQ(-36, Wst_GetDescriptorCerts(&record, &list));
  record.descriptorValues = &descriptor;
  EXPECT_EQ(-5, Wst_GetDescriptorCerts(&record, &list));  // none
  // "abc" and "hello" in Base64, one with line breaks inside.
  ASSERT_EQ(0, Wcfg_AddText(&descriptor, WCFG_CERTIFICATE, 0, "YWJj", 4));
  // Ten characters with the line break, which decoding skips; the remaining eight give the 5 bytes
  // of "hello".
  ASSERT_EQ(0, Wcfg_AddText(&descriptor, WCFG_CERTIFICATE, 1, "aGVs\r\nbG8=", 10));
  ASSERT_EQ(0, Wst_GetDescriptorCerts(&record, &list));
  CertListEntry entry{};
  ASSERT_EQ(0, Cert_ReadListRecord(list, 1, &entry));
  EXPECT_EQ(5, entry.derLength);
  // Index 2 is past the end, so the list holds exactly the two certificates added.
  EXPECT_EQ(-1, Cert_ReadListRecord(list, 2, &entry));
  Cert_DestroyList(list);
  ASSERT_EQ(0, Wcfg_AddText(&descriptor, WCFG_CERTIFICATE, 2, "====", 4));
  // The two good certificates do not help: one bad entry makes the whole call fail.
  EXPECT_EQ(-5, Wst_GetDescriptorCerts(&record, &list));  // one decodes to nothing

  EXPECT_EQ(-5, Wst_GetSignatureBytes(&record, nullptr, 0));
  ASSERT_EQ(0, Wcfg_AddText(&descriptor, WCFG_SIGNATURE, 0, "aGVsbG8=", 8));
  // A null buffer asks for the decoded size. A buffer of 4 bytes is refused with -8 instead of
  // receiving a shortened signature.
  EXPECT_EQ(5, Wst_GetSignatureBytes(&record, nullptr, 0));
  uint8_t bytes[5];
  EXPECT_EQ(-8, Wst_GetSignatureBytes(&record, bytes, 4));
  ASSERT_EQ(5, Wst_GetSignatureBytes(&record, bytes, 5));
  EXPECT_EQ(0, std::memcmp(bytes, "hello", 5));

  // The first icon entry, trimmed, from the package.
  MemHandle icon = nullptr;
  // The descriptor's values are attached, but an icon can come only from a package, so the result
  // is -36.
  EXPECT_EQ(-36, Wst_GetIconData(&record, &icon));
  const std::string zip = pkgtest::MakeZip({{"i/a.png", "PNGDATA"}, {"b.png", "other"}});
  record.package = Mem_NewHandle(static_cast<int32_t>(zip.size()));
  ASSERT_NE(nullptr, record.package);
  std::memcpy(record.package->block, zip.data(), zip.size());
  record.packageSize = static_cast<int32_t>(zip.size());
  record.packageValues = &package;
  // The package is attached now, but it names no icon and has no default icon file.
  EXPECT_EQ(-5, Wst_GetIconData(&record, &icon));
  ASSERT_EQ(0, Wcfg_AddText(&package, WCFG_ICON, 0, " i/a.png , b.png", 16));
  // The entry " i/a.png , b.png" is cut at the comma and trimmed to "i/a.png", whose 7 bytes are
  // returned in a new block that the caller frees.
  ASSERT_EQ(7, Wst_GetIconData(&record, &icon));
  EXPECT_EQ(0, std::memcmp(icon->block, "PNGDATA", 7));
  Mem_FreeHandle(icon);
  Mem_FreeHandle(record.package);
  // No icon named: the package's default icon file, the first of icon.png, icon.gif, icon.jpg.
  Wcfg_FreeValues(&package);
  package = {};
  // icon.jpg comes first in the archive, yet icon.gif is expected: the order of the default names
  // decides, not the order of the members.
  const std::string defaults = pkgtest::MakeZip({{"icon.jpg", "JPEG"}, {"icon.gif", "GIF89"}});
  record.package = Mem_NewHandle(static_cast<int32_t>(defaults.size()));
  ASSERT_NE(nullptr, record.package);
  std::memcpy(record.package->block, defaults.data(), defaults.size());
  record.packageSize = static_cast<int32_t>(defaults.size());
  ASSERT_EQ(5, Wst_GetIconData(&record, &icon));
  EXPECT_EQ(0, std::memcmp(icon->block, "GIF89", 5));
  Mem_FreeHandle(icon);
  Mem_FreeHandle(record.package);
  Wcfg_FreeValues(&descriptor);
  Wcfg_FreeValues(&package);
}

}  // namespace
