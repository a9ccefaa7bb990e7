// Usage counters: spans across hours, midnight and the slot ring, the record's byte form and its
// enciphered form (checked against the openssl command line), and the stored form's refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "widgets/usage_record.h"

namespace {

TimeStamp At(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
  TimeFields f{};
  f.year = year;
  f.month = month;
  f.day = day;
  f.hour = hour;
  f.minute = minute;
  f.second = second;
  TimeStamp s;
  Time_Compose(&f, &s);
  return s;
}

// A slot's non-zero counts as "hour:mode=seconds" items.
std::string Counts(const UsageDaySlot& slot) {
  std::string out;
  for (int h = 0; h < USAGE_HOURS; ++h)
    for (int m = 0; m < USAGE_MODES; ++m)
      if (slot.seconds[h][m]) out += std::to_string(h) + ":" + std::to_string(m) + "=" + std::to_string(slot.seconds[h][m]) + " ";
  return out;
}

struct SpanCase {
  const char* name;
  TimeStamp start, end;
  int32_t mode;
  int32_t current;         // index after the span
  const char* slot0;       // counts of slot 0
  const char* slot1;       // counts of slot 1
};

TEST(UsageSpan, Table) {
  const SpanCase cases[] = {
      {"one hour", At(2026, 4, 3, 10, 15, 0), At(2026, 4, 3, 10, 40, 30), 1, 0, "10:1=1530 ", ""},
      {"several hours", At(2026, 4, 3, 9, 50, 0), At(2026, 4, 3, 12, 20, 0), 2, 0,
       "9:2=600 10:2=3600 11:2=3600 12:2=1200 ", ""},
      {"over midnight", At(2026, 4, 3, 23, 30, 0), At(2026, 4, 4, 1, 15, 0), 0, 1, "23:0=1800 ", "0:0=3600 1:0=900 "},
      {"ends on a boundary", At(2026, 4, 3, 9, 30, 0), At(2026, 4, 3, 11, 0, 0), 1, 0, "9:1=1800 10:1=3600 ", ""},
      {"milliseconds ignored", At(2026, 4, 3, 9, 0, 0), At(2026, 4, 3, 9, 0, 59), 1, 0, "9:1=59 ", ""},
      {"end before start", At(2026, 4, 3, 12, 0, 0), At(2026, 4, 3, 9, 0, 0), 1, 0, "", ""},
      {"bad mode", At(2026, 4, 3, 9, 0, 0), At(2026, 4, 3, 9, 30, 0), 3, 0, "", ""},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    UsageCounters counters{};
    EXPECT_EQ(0, Usage_AccountSpan(&counters, c.start, c.end, c.mode));
    EXPECT_EQ(c.current, counters.current);
    EXPECT_EQ(c.slot0, Counts(counters.slots[0]));
    EXPECT_EQ(c.slot1, Counts(counters.slots[1]));
  }
}

TEST(UsageSpan, KeysAndTheRing) {
  UsageCounters counters{};
  Usage_AccountSpan(&counters, At(2026, 0, 1, 8, 0, 0), At(2026, 0, 1, 8, 0, 10), 1);
  EXPECT_EQ(0, counters.current);  // fresh counters take slot 0 in place
  EXPECT_EQ(Usage_DayKey(2026, 0, 1), counters.slots[0].key);
  EXPECT_EQ(0x07EA0101u, counters.slots[0].key);  // January is 1 in the key
  // 31 more dates: the last one comes round to slot 0 and clears what it held.
  for (int32_t d = 1; d <= 31; ++d) {
    TimeStamp s = At(2026, 0, 1 + d, 8, 0, 0), e = At(2026, 0, 1 + d, 8, 0, 5);
    Usage_AccountSpan(&counters, s, e, 2);
  }
  EXPECT_EQ(0, counters.current);
  EXPECT_EQ(Usage_DayKey(2026, 1, 1), counters.slots[0].key);
  EXPECT_EQ("8:2=5 ", Counts(counters.slots[0]));
  EXPECT_EQ(Usage_DayKey(2026, 0, 2), counters.slots[1].key);
  // The same date again stays in its slot.
  Usage_AccountSpan(&counters, At(2026, 1, 1, 9, 0, 0), At(2026, 1, 1, 9, 0, 5), 2);
  EXPECT_EQ(0, counters.current);
  // Counts stop at the top of their 16 bits.
  Wgt_AddUsageSeconds(&counters, 2, 9, 70000);
  EXPECT_EQ(0xFFFF, counters.slots[0].seconds[9][2]);
}

TEST(UsageSpan, NextHour) {
  TimeStamp s = At(2026, 4, 3, 22, 59, 59);
  TimeStamp n = Wgt_NextHour(s);
  EXPECT_EQ(s.day, n.day);
  EXPECT_EQ(23 * 3600000, n.milliseconds);
  n = Wgt_NextHour(n);
  EXPECT_EQ(s.day + 1, n.day);
  EXPECT_EQ(0, n.milliseconds);
}

bool Same(const UsageCounters& a, const UsageCounters& b);

UsageCounters Sample() {
  UsageCounters counters{};
  Usage_AccountSpan(&counters, At(2026, 4, 3, 23, 30, 0), At(2026, 4, 4, 1, 15, 7), 2);
  Usage_AccountSpan(&counters, At(2026, 4, 4, 5, 0, 0), At(2026, 4, 4, 5, 1, 0), 0);
  return counters;
}

TEST(UsageRecord, RoundTripAndLengths) {
  UsageCounters counters = Sample();
  EXPECT_EQ(4608, Usage_WriteRecord(&counters, nullptr, 0));
  std::vector<uint8_t> record(4624);
  EXPECT_EQ(0, Usage_WriteRecord(&counters, record.data(), 4607));
  ASSERT_EQ(4608, Usage_WriteRecord(&counters, record.data(), 4624));
  EXPECT_EQ(1, record[0]);
  EXPECT_EQ(31, record[1]);
  EXPECT_EQ(24, record[2]);
  EXPECT_EQ(1, record[19]);  // current index, big-endian
  // Slot 0's key, then hour 23 mode 2 = 1800 (0x0708).
  EXPECT_EQ(0x07, record[20]);
  EXPECT_EQ(0xEA, record[21]);
  EXPECT_EQ(0x05, record[22]);
  EXPECT_EQ(0x03, record[23]);
  EXPECT_EQ(0x07, record[24 + (23 * 3 + 2) * 2]);
  EXPECT_EQ(0x08, record[24 + (23 * 3 + 2) * 2 + 1]);

  UsageCounters back;
  std::memset(&back, 0x55, sizeof(back));
  EXPECT_EQ(0, Usage_ReadRecord(&back, record.data(), 4607));
  EXPECT_EQ(0, Usage_ReadRecord(&back, record.data(), 4624));
  EXPECT_EQ(0x5555, back.current);  // refused records leave the counters alone
  EXPECT_EQ(1, Usage_ReadRecord(&back, record.data(), 4608));
  EXPECT_TRUE(Same(counters, back));

  // An index that addresses no slot reads as fresh counters.
  record[18] = 0;
  record[19] = 31;
  EXPECT_EQ(1, Usage_ReadRecord(&back, record.data(), 4608));
  UsageCounters fresh{};
  EXPECT_TRUE(Same(fresh, back));
  // ... and a following span counts into slot 0 without touching memory past the ring.
  Usage_AccountSpan(&back, At(2026, 4, 4, 5, 0, 0), At(2026, 4, 4, 5, 0, 1), 1);
  EXPECT_EQ(1, back.slots[0].seconds[5][1]);
}

// Counters compared through their fields (the struct has padding).
bool Same(const UsageCounters& a, const UsageCounters& b) {
  if (a.current != b.current) return false;
  for (int i = 0; i < USAGE_DAY_SLOTS; ++i)
    if (a.slots[i].key != b.slots[i].key ||
        std::memcmp(a.slots[i].seconds, b.slots[i].seconds, sizeof(a.slots[i].seconds)) != 0)
      return false;
  return true;
}

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof(two), "%02x", bytes[i]);
    out += two;
  }
  return out;
}

TEST(UsageRecord, EncipheredFormMatchesOpenssl) {
  UsageCounters counters = Sample();
  int32_t written = -1;
  EXPECT_EQ(0, Usage_EncipherRecord(&counters, nullptr, 0, &written));
  EXPECT_EQ(4608, written);
  std::vector<uint8_t> sealed(4624), plain(4608);
  EXPECT_EQ(-1, Usage_EncipherRecord(&counters, sealed.data(), 4600, &written));
  EXPECT_EQ(-1, Usage_EncipherRecord(&counters, sealed.data(), 4610, &written));
  ASSERT_EQ(0, Usage_EncipherRecord(&counters, sealed.data(), 4624, &written));
  ASSERT_EQ(4608, written);
  Usage_WriteRecord(&counters, plain.data(), 4608);
  EXPECT_NE(0, std::memcmp(sealed.data(), plain.data(), 4608));

  // The same record enciphered by openssl under the build's key, ECB without padding.
  std::string dir = ::testing::TempDir();
  std::string in = dir + "/usage_plain.bin", out = dir + "/usage_sealed.bin";
  FILE* f = std::fopen(in.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(plain.data(), 1, plain.size(), f);
  std::fclose(f);
  std::string command = "openssl enc -aes-128-ecb -nopad -K " + std::string(TOBREL_USAGE_RECORD_KEY) + " -in " + in +
                        " -out " + out;
  ASSERT_EQ(0, std::system(command.c_str()));
  f = std::fopen(out.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  std::vector<uint8_t> reference(4608);
  ASSERT_EQ(4608u, std::fread(reference.data(), 1, reference.size(), f));
  std::fclose(f);
  EXPECT_EQ(Hex(reference.data(), 64), Hex(sealed.data(), 64));
  EXPECT_EQ(0, std::memcmp(reference.data(), sealed.data(), 4608));

  // Deciphering gives the plain record back, and the stored form restores the counters.
  std::vector<uint8_t> open(4608);
  EXPECT_EQ(0, Usage_DecipherRecord(sealed.data(), 4608, open.data(), &written));
  EXPECT_EQ(0, std::memcmp(plain.data(), open.data(), 4608));
  EXPECT_EQ(-1, Usage_DecipherRecord(sealed.data(), 4607, open.data(), &written));
  UsageCounters back{};
  EXPECT_EQ(0, Usage_LoadStored(&back, sealed.data(), 4608));
  EXPECT_TRUE(Same(counters, back));
  UsageCounters untouched = Sample();
  EXPECT_EQ(-1, Usage_LoadStored(&untouched, sealed.data(), 4600));
  EXPECT_EQ(-1, Usage_LoadStored(&untouched, sealed.data(), 4592));  // whole blocks, but not a record
  EXPECT_TRUE(Same(counters, untouched));
}

TEST(UsageRecord, NoWorkBlock) {
  UsageCounters counters = Sample();
  std::vector<uint8_t> sealed(4608);
  int32_t written = 0;
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(-6, Usage_EncipherRecord(&counters, sealed.data(), 4608, &written));
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(0, Usage_EncipherRecord(&counters, sealed.data(), 4608, &written));
  UsageCounters back{};
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(-6, Usage_LoadStored(&back, sealed.data(), 4608));
  Mem_SetDebugFailAt(0, 0);
}

}  // namespace
