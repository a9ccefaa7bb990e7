#include "platform/os_time.h"

#include <gtest/gtest.h>

#include <time.h>

namespace {

// The hold switch pins the tick count, even across a wrap, ignores the offset, and releasing it
// returns to the monotonic clock.
TEST(OsTime, HeldTicksStayUntilReleased) {
  for (uint32_t value : {0u, 1234u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
    Os_SetTickHold(1, value);
    EXPECT_EQ(Os_GetTicks(), value);
    timespec pause = {0, 2000000};
    nanosleep(&pause, nullptr);
    EXPECT_EQ(Os_GetTicks(), value);
  }
  Os_SetTickOffset(500);
  Os_SetTickHold(1, 42);
  EXPECT_EQ(Os_GetTicks(), 42u);
  Os_SetTickOffset(0);
  Os_SetTickHold(0, 0);
  uint32_t first = Os_GetTicks();
  timespec pause = {0, 20000000};
  nanosleep(&pause, nullptr);
  int32_t elapsed = static_cast<int32_t>(Os_GetTicks() - first);
  EXPECT_GE(elapsed, 15);
  EXPECT_LT(elapsed, 5000);
}

// The idle clock's skips move the time of day with it, and only while it is on.
TEST(OsTime, LocalTimeMovesWithTheIdleClocksSkips) {
  auto seconds = []() {
    OsLocalTime t;
    Os_GetLocalTime(&t);
    tm fields = {};
    fields.tm_year = t.year - 1900;
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hour;
    fields.tm_min = t.minute;
    fields.tm_sec = t.second;
    return static_cast<int64_t>(timegm(&fields));
  };
  const int64_t before = seconds();
  Os_SetIdleClock(1);
  const uint32_t ticks = Os_GetTicks();
  Os_IdleClockSkip(3 * 3600 * 1000 + 500);
  EXPECT_EQ(Os_GetTicks() - ticks, 3u * 3600u * 1000u + 500u);
  const int64_t skipped = seconds() - before;
  EXPECT_GE(skipped, 3 * 3600);
  EXPECT_LE(skipped, 3 * 3600 + 60);
  Os_SetIdleClock(0);
  const int64_t after = seconds() - before;
  EXPECT_GE(after, 0);
  EXPECT_LE(after, 60);
}

}  // namespace
