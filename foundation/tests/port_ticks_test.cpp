#include "foundation/port/port_ticks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/os_time.h"

#include "zone_guard.h"

namespace {

// The standard bias alone, whether or not daylight saving time is in force.
TEST(PortTicks, TimeZoneBiasIsTheStandardBias) {
  struct Case {
    const char* zone;
    int32_t bias;
  } cases[] = {{"Asia/Tokyo", -540}, {"America/New_York", 300}, {"UTC", 0}, {"Europe/Berlin", -60},
               {"Australia/Sydney", -600}};
  for (const Case& c : cases) {
    ZoneGuard zone(c.zone);
    EXPECT_EQ(c.bias, Port_GetTimeZoneBias()) << c.zone;
  }
}

TEST(PortTicks, LocalTimeIsUtcMinusTheStandardBias) {
  for (const char* zone : {"Asia/Tokyo", "America/New_York"}) {
    ZoneGuard guard(zone);
    int32_t y, mo, d, h, mi, s, ms;
    time_t before = time(nullptr);
    ASSERT_EQ(0, Port_GetLocalTime(&y, &mo, &d, &h, &mi, &s, &ms));
    time_t after = time(nullptr);
    tm f{};
    f.tm_year = y - 1900;
    f.tm_mon = mo;
    f.tm_mday = d;
    f.tm_hour = h;
    f.tm_min = mi;
    f.tm_sec = s;
    time_t local = timegm(&f);
    time_t utc = local + Port_GetTimeZoneBias() * 60;
    // time() reads a coarse clock that may lag the precise one by a tick, so allow a second each way.
    EXPECT_GE(utc, before - 1) << zone;
    EXPECT_LE(utc, after + 1) << zone;
    EXPECT_GE(mo, 0);
    EXPECT_LE(mo, 11);
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, 999);
  }
}

// Deadlines and budgets measured by signed tick differences stay right across the 32-bit wrap.
TEST(PortTicks, DeadlinesAcrossTheWrap) {
  Os_SetTickOffset(0u - Os_GetTicks() - 40);  // the count wraps in about 40 ms
  uint32_t start = Port_GetTicks();
  EXPECT_GT(start, 0xFFFFFF00u);
  uint32_t deadline = start + 100;
  auto wall = std::chrono::steady_clock::now();
  for (;;) {
    uint32_t now = Port_GetTicks();
    int32_t left = static_cast<int32_t>(deadline - now);
    if (left <= 0) break;
    EXPECT_LE(left, 100);
    EXPECT_EQ(100u, (now - start) + static_cast<uint32_t>(left));  // used + left = the budget
  }
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wall);
  EXPECT_GE(waited.count(), 99);
  EXPECT_LT(waited.count(), 1000);
  EXPECT_LT(Port_GetTicks(), 1000u);  // wrapped
  Os_SetTickOffset(0);
}

}  // namespace
