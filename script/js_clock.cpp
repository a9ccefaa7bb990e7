#include "script/js_clock.h"

#include "foundation/port/port_ticks.h"

static const JsClockSource SYSTEM_SOURCE = {Time_Now, Port_GetTicks};

static const JsClockSource* SourceOf(const JsClock* clock) { return clock->source ? clock->source : &SYSTEM_SOURCE; }

static bool SameTime(const TimeStamp& a, const TimeStamp& b) { return a.day == b.day && a.milliseconds == b.milliseconds; }

// Synchronisation pairs a tick count with the moment the system clock changes. Rather than wait for
// that moment, the first call keeps a reading and every later call compares against it: the call that
// sees a different time takes it and the tick count as the synchronisation point. Answers 1 when the
// clock is synchronised, 0 while it waits (or when the system clock fails).
int32_t Js_ClockSync(JsClock* clock) {
  const JsClockSource* source = SourceOf(clock);
  TimeStamp now;
  if (!source->now(&now)) return 0;
  uint32_t ticks = source->ticks();
  if (!(clock->flags & JS_CLOCK_SYNC_PENDING)) {
    clock->synced = now;
    clock->syncTicks = ticks;
    clock->flags = (clock->flags & ~JS_CLOCK_SYNCHRONISED) | JS_CLOCK_SYNC_PENDING;
    return 0;
  }
  if (SameTime(now, clock->synced)) return 0;
  clock->synced = now;
  clock->syncTicks = ticks;
  clock->flags = (clock->flags & ~JS_CLOCK_SYNC_PENDING) | JS_CLOCK_SYNCHRONISED;
  return 1;
}

static void Normalise(TimeStamp* t) {
  const int32_t DAY = 86400000;
  while (t->milliseconds >= DAY) {
    t->milliseconds -= DAY;
    t->day++;
  }
}

// Js_ClockNow for a clock that interpolates the system time between its seconds with the ticks.
[[gnu::noinline]] static int32_t InterpolatedNow(JsClock* clock, const JsClockSource* source, TimeStamp* out) {
  if (!(clock->flags & JS_CLOCK_SYNCHRONISED)) {
    if (Js_ClockSync(clock)) {
      *out = clock->synced;
      return 1;
    }
    // Not synchronised yet: the plain system time.
    return source->now(out) ? 1 : 0;
  }
  TimeStamp now;
  if (!source->now(&now)) return 0;
  int32_t elapsed = (int32_t)(source->ticks() - clock->syncTicks);
  int32_t wall = (now.milliseconds - clock->synced.milliseconds) / 1000 + 86400 * (now.day - clock->synced.day);
  int32_t tickSeconds = elapsed / 1000, beyond = elapsed - tickSeconds * 1000;
  if (wall == tickSeconds) {
    *out = now;
    out->milliseconds += beyond;
  } else if (wall == tickSeconds - 1) {
    // The tick count passed a second boundary before the system clock did.
    *out = now;
    out->milliseconds += 999;
    clock->syncTicks += (uint32_t)beyond + 1;
  } else {
    clock->flags &= ~(JS_CLOCK_SYNCHRONISED | JS_CLOCK_SYNC_PENDING);
    if (Js_ClockSync(clock)) {
      *out = clock->synced;
      return 1;
    }
    *out = now;
    return 1;
  }
  Normalise(out);
  return 1;
}

int32_t Js_ClockNow(JsClock* clock, TimeStamp* out) {
  const JsClockSource* source = SourceOf(clock);
  if (!(clock->flags & JS_CLOCK_INTERPOLATE)) return source->now(out) ? 1 : 0;
  return InterpolatedNow(clock, source, out);
}
