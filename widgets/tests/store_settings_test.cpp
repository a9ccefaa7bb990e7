// The settings record: time stamps handed back on replacement, data-size entries, the two files
// written and read back, sizes that are no multiple of the record, and memory failures.
#include <gtest/gtest.h>

#include <string>

#include "foundation/heap/mem.h"
#include "widgets/store_settings.h"

namespace {

// Four bytes with the highest first, the order both files use: 20001 is 0x4E21 and becomes 00 00
// 4E 21.
std::string Be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int32_t N(const std::string& s) { return static_cast<int32_t>(s.size()); }

TEST(StoreSettings, StampsAndSizes) {
  StoreSettings* s = Wst_NewSettings(nullptr);
  ASSERT_NE(nullptr, s);
  TimeStamp t = {.day = 20000, .milliseconds = 5};
  // The stamp goes both ways: the new time goes in and the entry's former time comes back in the
  // same variable, which is why it is filled again before the next call.
  ASSERT_EQ(0, Wst_SetTimeStamp(s, 4, 1, &t));
  EXPECT_EQ(0, t.day);  // a new entry's former value is zero
  EXPECT_EQ(0, t.milliseconds);
  t = {.day = 20001, .milliseconds = 6};
  ASSERT_EQ(0, Wst_SetTimeStamp(s, 4, 1, &t));
  EXPECT_EQ(20000, t.day);
  EXPECT_EQ(5, t.milliseconds);
  // An entry has three stamps, so only the indexes 0 to 2 are accepted.
  EXPECT_EQ(-8, Wst_SetTimeStamp(s, 4, 3, &t));
  EXPECT_EQ(-8, Wst_SetTimeStamp(s, 4, -1, &t));

  // -5 means there is no entry for the id, and -8 that an argument is out of range.
  EXPECT_EQ(-5, Wst_GetDataSize(s, 4));
  EXPECT_EQ(-8, Wst_AddDataSize(s, 0, 1));
  EXPECT_EQ(-8, Wst_AddDataSize(s, 4, -1));
  ASSERT_EQ(0, Wst_AddDataSize(s, 4, 10));
  ASSERT_EQ(0, Wst_AddDataSize(s, 7, 0));
  EXPECT_EQ(10, Wst_GetDataSize(s, 4));
  EXPECT_EQ(0, Wst_SetDataSize(s, 7, 99));
  // Setting a size changes an existing entry and does not create one; that is left to
  // Wst_AddDataSize().
  EXPECT_EQ(-5, Wst_SetDataSize(s, 8, 1));
  Wst_DropDataSize(s, 4);
  // No entry has the id 5, and dropping it must leave the others alone.
  Wst_DropDataSize(s, 5);
  EXPECT_EQ(-5, Wst_GetDataSize(s, 4));
  EXPECT_EQ(99, Wst_GetDataSize(s, 7));

  std::string sizes(static_cast<size_t>(Wst_SizeFileSize(s)), '\0');
  int32_t offset = 0;
  ASSERT_EQ(0, Wst_WriteSizeFile(s, reinterpret_cast<uint8_t*>(sizes.data()), N(sizes), &offset));
  // Eight bytes an entry, the id and then the size. Only 7 is left, as 4 was dropped.
  EXPECT_EQ(Be32(7) + Be32(99), sizes);
  std::string times(static_cast<size_t>(Wst_TimeFileSize(s)), '\0');
  offset = 0;
  ASSERT_EQ(0, Wst_WriteTimeFile(s, reinterpret_cast<uint8_t*>(times.data()), N(times), &offset));
  // The id and three pairs of day and milliseconds make 28 bytes; only the middle stamp was set.
  EXPECT_EQ(Be32(4) + Be32(0) + Be32(0) + Be32(20001) + Be32(6) + Be32(0) + Be32(0), times);
  // From offset 1 only 27 of the 28 bytes needed are left, so the write is refused.
  offset = 1;
  EXPECT_EQ(-8, Wst_WriteTimeFile(s, reinterpret_cast<uint8_t*>(times.data()), N(times), &offset));

  StoreSettings* back = Wst_NewSettings(nullptr);
  ASSERT_EQ(0, Wst_ParseSizeFile(back, U(sizes), N(sizes)));
  ASSERT_EQ(0, Wst_ParseTimeFile(back, U(times), N(times)));
  EXPECT_EQ(99, Wst_GetDataSize(back, 7));
  ASSERT_NE(nullptr, back->times);
  EXPECT_EQ(20001, back->times->stamps[1].day);
  Wst_FreeSettings(back);
  Wst_FreeSettings(s);
}

// Sizes that are no multiple of the record are refused with the list left empty.
TEST(StoreSettings, DamagedFiles) {
  StoreSettings* s = Wst_NewSettings(nullptr);
  const std::string twelve = Be32(1) + Be32(2) + Be32(3);
  EXPECT_EQ(-8, Wst_ParseSizeFile(s, U(twelve), 12));
  EXPECT_EQ(nullptr, s->sizes);
  EXPECT_EQ(-8, Wst_ParseTimeFile(s, U(twelve), 12));
  const std::string thirty(30, '\0');
  EXPECT_EQ(-8, Wst_ParseTimeFile(s, U(thirty), 30));
  // An empty file is valid and means no entries.
  EXPECT_EQ(0, Wst_ParseSizeFile(s, nullptr, 0));
  EXPECT_EQ(0, Wst_ParseTimeFile(s, nullptr, 0));
  Wst_FreeSettings(s);
}

TEST(StoreSettings, AllocationFailures) {
  const std::string sizes = Be32(1) + Be32(2) + Be32(3) + Be32(4) + Be32(5) + Be32(6);
  Mem_SetDebugMoveAll(1);
  // The first allocation is the settings record itself; the second to fourth fall within the
  // parsing of the three entries.
  for (int32_t n = 1; n <= 4; n++) {
    Mem_SetDebugFailAt(n, 0);
    StoreSettings* s = Wst_NewSettings(nullptr);
    if (n == 1) {
      EXPECT_EQ(nullptr, s);
      continue;
    }
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(-6, Wst_ParseSizeFile(s, U(sizes), N(sizes))) << n;
    // Entries read before the failure are given back too, so no partial list remains.
    EXPECT_EQ(nullptr, s->sizes) << n;
    Mem_SetDebugFailAt(0, 0);
    Wst_FreeSettings(s);
  }
  Mem_SetDebugFailAt(0, 0);
  Mem_SetDebugMoveAll(0);
}

}  // namespace
