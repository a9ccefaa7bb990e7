// Clock services of the system: a monotonic millisecond tick count, the local wall clock and the
// time zone's standard bias.
#pragma once

#include <cstdint>

// Milliseconds since an arbitrary start on the monotonic clock, as a wrapping 32-bit count, plus the
// offset set with Os_SetTickOffset (tests use it to bring the wrap close).
uint32_t Os_GetTicks();

// Adds a fixed offset to every later Os_GetTicks result.
void Os_SetTickOffset(uint32_t offset);

// Test switch: with hold non-zero every later Os_GetTicks result is exactly `ticks` (the offset is
// not added), so that time-sliced code runs on a clock the test moves by hand; hold 0 returns to
// the monotonic clock.
void Os_SetTickHold(int32_t hold, uint32_t ticks);

// The local wall-clock time, broken down.
struct OsLocalTime {
  int32_t year;         // in full
  int32_t month;        // 1 to 12
  int32_t day;          // 1 to 31
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t millisecond;
};

// Local standard time: the current UTC time minus the zone's standard bias. Daylight saving time is
// never applied, so that local time and Os_GetTimeZoneBias always agree.
void Os_GetLocalTime(OsLocalTime* out);

// Minutes such that UTC = local time + bias, for the zone's standard time (TZ, else the system's
// zone); daylight saving is ignored. 0 when no zone information can be read.
int32_t Os_GetTimeZoneBias();
