#include "foundation/port/port_cert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// An index of trusted certificate files as the widget store installs one: names and contents, and a
// file that cannot be read.
namespace {
struct FakeCert {
  std::string name;
  std::string bytes;
  bool readable;
};
std::vector<FakeCert> g_certs = {{"root-a", "\x30\x82\x01\x0a", true}, {"unreadable", "xx", false}, {"empty", "", true}};

int32_t FakeCount() { return static_cast<int32_t>(g_certs.size()); }

int32_t FakeName(char* buffer, int32_t size, int32_t index) {
  if (index < 0 || index >= FakeCount()) return -1;
  const std::string& n = g_certs[static_cast<size_t>(index)].name;
  if (buffer == nullptr) return static_cast<int32_t>(n.size());
  if (size < static_cast<int32_t>(n.size()) + 1) return -1;
  memcpy(buffer, n.c_str(), n.size() + 1);
  return static_cast<int32_t>(n.size());
}

int32_t FakeRead(uint8_t* buffer, int32_t size, int32_t index) {
  if (index < 0 || index >= FakeCount()) return -1;
  const FakeCert& c = g_certs[static_cast<size_t>(index)];
  if (buffer == nullptr) return static_cast<int32_t>(c.bytes.size());
  if (!c.readable) return -1;
  int32_t n = static_cast<int32_t>(c.bytes.size()) < size ? static_cast<int32_t>(c.bytes.size()) : size;
  memcpy(buffer, c.bytes.data(), static_cast<size_t>(n));
  return n;
}

const PortTrustedCertSource FAKE_SOURCE = {.count = FakeCount, .name = FakeName, .read = FakeRead};

// Without a source there are no files; a record asked for anyway comes back zeroed.
TEST(PortCert, NoSourceMeansNoFiles) {
  Port_SetTrustedCertSource(nullptr);
  EXPECT_EQ(0, Port_LoadExtraCert(nullptr, 0));
  ExtraCertFile r;
  memset(&r, 0x5A, sizeof r);
  EXPECT_EQ(-1, Port_LoadExtraCert(&r, 0));
  EXPECT_EQ(nullptr, r.name);
  EXPECT_EQ(nullptr, r.bytes);
  EXPECT_EQ(0, r.length);
}

TEST(PortCert, LoadsNamesAndBytesAndFailsCleanly) {
  Port_SetTrustedCertSource(&FAKE_SOURCE);
  EXPECT_EQ(3, Port_LoadExtraCert(nullptr, 99));  // the count, whatever the index
  ExtraCertFile r;
  ASSERT_EQ(0, Port_LoadExtraCert(&r, 0));
  EXPECT_EQ(0, r.code1);
  EXPECT_EQ(0, r.code2);
  EXPECT_STREQ("root-a", r.name);
  ASSERT_EQ(4, r.length);
  EXPECT_EQ(0, memcmp("\x30\x82\x01\x0a", r.bytes, 4));
  Port_FreeExtraCert(&r);
  ASSERT_EQ(0, Port_LoadExtraCert(&r, 2));
  EXPECT_EQ(0, r.length);
  Port_FreeExtraCert(&r);
  for (int32_t bad : {1, 3, -1}) {  // unreadable, past the end, negative: nothing kept (leak check)
    memset(&r, 0x5A, sizeof r);
    EXPECT_EQ(-1, Port_LoadExtraCert(&r, bad)) << bad;
    EXPECT_EQ(nullptr, r.name);
    EXPECT_EQ(nullptr, r.bytes);
  }
  Port_SetTrustedCertSource(nullptr);
}

}  // namespace
