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

}  // namespace
