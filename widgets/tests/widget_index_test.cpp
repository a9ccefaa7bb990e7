// The widget index file: written and read back, damaged files (short, entries past the end, empty
// texts) keeping the entries read before them, and memory failures with every block moving.
#include <gtest/gtest.h>

#include <string>

#include "foundation/text/str_handle.h"
#include "widgets/widget_index.h"

namespace {

// Builds index files byte by byte and compares them with what the parser and the writer of the
// widget index do. A file is a big-endian next serial followed by entries of id, serial and three
// texts, each text preceded by its length; Be32, Text and Entry compose it independently of the
// code under test. Parse fills an index that the test must clear again, also after a failed parse,
// because entries read before the damage stay in it.
std::string Be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}
std::string Text(const std::string& t) { return Be32(static_cast<uint32_t>(t.size())) + t; }
std::string Entry(uint32_t id, uint32_t serial, const std::string& name, const std::string& idText, const std::string& v) {
  return Be32(id) + Be32(serial) + Text(name) + Text(idText) + Text(v);
}

int32_t Parse(WidgetIndex* index, const std::string& bytes) {
  return Wst_ParseWidgetIndex(index, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

// Sizes the buffer with Wst_WidgetIndexSize and then expects the writer to end exactly there, so
// the two functions are held to the same layout.
std::string Write(const WidgetIndex* index) {
  std::string out(static_cast<size_t>(Wst_WidgetIndexSize(index)), '\0');
  int32_t offset = 0;
  EXPECT_EQ(0, Wst_WriteWidgetIndex(index, reinterpret_cast<uint8_t*>(out.data()), static_cast<int32_t>(out.size()), &offset));
  EXPECT_EQ(static_cast<int32_t>(out.size()), offset);
  return out;
}

TEST(WidgetIndexFile, RoundTrip) {
  const std::string file = Be32(4) + Entry(1, 1, "Clock", "http://a.test/clock", "1.0") + Entry(3, 2, "Notes", "urn:n", "2.1.7");
  WidgetIndex index = {};
  ASSERT_EQ(0, Parse(&index, file));
  EXPECT_EQ(4, index.nextSerial);
  ASSERT_EQ(2, index.count);
  const WidgetIndexEntry* e = Wst_FindIndexEntry(&index, 3);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(2, e->serial);
  EXPECT_TRUE(Str_HandleEqualsCStr(e->name, "Notes"));
  EXPECT_TRUE(Str_HandleEqualsCStr(e->versionText, "2.1.7"));
  EXPECT_EQ(nullptr, Wst_FindIndexEntry(&index, 2));
  EXPECT_EQ(file, Write(&index));
  // Loading again replaces the entries: each widget once.
  ASSERT_EQ(0, Parse(&index, file));
  EXPECT_EQ(2, index.count);
  int32_t offset = 1;
  uint8_t small[8];
  // Only 3 of the 4 bytes remain after offset 1, too few even for the next serial.
  EXPECT_EQ(-8, Wst_WriteWidgetIndex(&index, small, 4, &offset));
  Wst_ClearWidgetIndex(&index);
  // Clearing drops the entries but keeps the next serial, so 4 is still written.
  EXPECT_EQ(Be32(4), Write(&index));
}

TEST(WidgetIndexFile, DamagedFiles) {
  const std::string one = Be32(9) + Entry(1, 1, "A", "a", "1.0");
  // The whole first entry precedes each cut, which is why count is 1 and the serial 9 in those
  // cases. For "version cut", the second entry takes 8 + 5 + 5 + 7 = 25 bytes; keeping 22 leaves
  // the version's length word of 3 with no text behind it.
  struct Case {
    const char* what;
    std::string bytes;
    int32_t rc, count, nextSerial;
  } cases[] = {
      {"empty", "", 0, 0, 1},
      {"only the serial", Be32(7), 0, 0, 7},
      {"three bytes", std::string("\0\0\x01", 3), -14, 0, 0},
      {"entry header cut", one + Be32(2), -14, 1, 9},
      {"name past the end", one + Be32(2) + Be32(2) + Be32(100) + "ab", -14, 1, 9},
      {"length near 2^32", one + Be32(2) + Be32(2) + Be32(0xFFFFFFFFu) + "ab", -14, 1, 9},
      {"version cut", one + Entry(2, 2, "B", "b", "1.0").substr(0, 22), -14, 1, 9},
      {"empty name", one + Entry(2, 2, "", "b", "1.0"), -6, 1, 9},
      {"empty version", one + Entry(2, 2, "B", "b", ""), -6, 1, 9},
  };
  for (const Case& c : cases) {
    WidgetIndex index = {};
    EXPECT_EQ(c.rc, Parse(&index, c.bytes)) << c.what;
    EXPECT_EQ(c.count, index.count) << c.what;
    EXPECT_EQ(c.nextSerial, index.nextSerial) << c.what;
    Wst_ClearWidgetIndex(&index);
  }
}

TEST(WidgetIndexFile, AllocationFailures) {
  const std::string file = Be32(4) + Entry(1, 1, "Clock", "http://a.test/clock", "1.0") + Entry(3, 2, "Notes", "urn:n", "2.1.7");
  Mem_SetDebugMoveAll(1);
  // The failure point lies far beyond the calls of one parse, so nothing fails and the counter
  // shows how many allocations a good parse makes.
  Mem_SetDebugFailAt(1000000, 0);
  WidgetIndex index = {};
  ASSERT_EQ(0, Parse(&index, file));
  const int32_t calls = Mem_GetDebugAllocCalls();
  Wst_ClearWidgetIndex(&index);
  ASSERT_EQ(8, calls);  // an entry and three texts, twice
  for (int32_t n = 1; n <= calls; n++) {
    Mem_SetDebugFailAt(n, 0);
    EXPECT_EQ(-6, Parse(&index, file)) << n;
    // Four allocations make one entry, so a failure at call 4 leaves 0 entries and one at call 5
    // leaves 1; a half-built entry must not be counted.
    EXPECT_EQ((n - 1) / 4, index.count) << n;
    // Failures are switched off before clearing, so that the cleanup and the next round start from
    // a normal heap.
    Mem_SetDebugFailAt(0, 0);
    Wst_ClearWidgetIndex(&index);
  }
  Mem_SetDebugMoveAll(0);
}

}  // namespace
