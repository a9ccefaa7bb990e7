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

// The player's own clock for headless runs. Switched on, Os_GetTicks no longer counts real
// milliseconds: it stands still while the UI thread works, follows real time while the UI thread
// waits for work in flight outside it (Os_BeginOutsideWork in os_window.h: loads, sockets, worker
// threads), and jumps to the next deadline (a timer, the message wait's time-out) when the UI thread
// has nothing left to do and nothing is in flight. The same input then gives the same screens
// however loaded the machine is, and waits cost no wall time. A UI thread that has not rested for
// OS_IDLE_CLOCK_GUARD_MS of real time (a page that never settles) lets real time pass again until
// it rests. Switching it on continues from the current tick count; switching it off returns to the
// monotonic clock (plus the offset). The hold switch takes precedence over it.
constexpr uint32_t OS_IDLE_CLOCK_GUARD_MS = 15000;
void Os_SetIdleClock(int32_t on);
int32_t Os_IsIdleClockOn();

// The message wait's side of the idle clock (os_window.cpp), on the UI thread only: Skip moves the
// clock forward at once by ms, in place of a wait that nothing could have ended early; Waiting(1)
// lets real time pass on the clock until Waiting(0), around a wait for work in flight.
void Os_IdleClockSkip(uint32_t ms);
void Os_IdleClockWaiting(int32_t waiting);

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
// Under the idle clock the time also moves by what its skips have moved the clock since it was
// switched on, so that a page's time of day passes as its timers do.
void Os_GetLocalTime(OsLocalTime* out);

// Minutes such that UTC = local time + bias, for the zone's standard time (TZ, else the system's
// zone); daylight saving is ignored. 0 when no zone information can be read.
int32_t Os_GetTimeZoneBias();
