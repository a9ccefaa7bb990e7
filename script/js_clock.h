// The script clock: the current time for Date with millisecond resolution, interpolated with the tick
// count where the system clock only changes once a second. Interpolation is off unless the flags ask
// for it.
#pragma once

#include <cstdint>

#include "foundation/port/date_time.h"

enum : uint32_t {
  JS_CLOCK_INTERPOLATE = 1,
  JS_CLOCK_SYNCHRONISED = 2,
  JS_CLOCK_SYNC_PENDING = 4,  // a first reading is held; waiting for the system clock to change
};

// Where the clock reads the system time and the tick count (tests give fakes).
struct JsClockSource {
  int32_t (*now)(TimeStamp* out);
  uint32_t (*ticks)();
};

struct JsClock {
  uint32_t flags;
  TimeStamp synced;      // system time at synchronisation (or the first reading while pending)
  uint32_t syncTicks;
  const JsClockSource* source;  // null: the system's
};

int32_t Js_ClockSync(JsClock* clock);
int32_t Js_ClockNow(JsClock* clock, TimeStamp* out);
