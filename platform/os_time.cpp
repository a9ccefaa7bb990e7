#include "platform/os_time.h"

#include <time.h>

#include <atomic>

namespace {
std::atomic<uint32_t> g_tickOffset{0};
std::atomic<int32_t> g_tickHeld{0};
std::atomic<uint32_t> g_heldTicks{0};
}

uint32_t Os_GetTicks() {
  if (g_tickHeld.load(std::memory_order_acquire) != 0) return g_heldTicks.load(std::memory_order_relaxed);
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms) + g_tickOffset.load(std::memory_order_relaxed);
}

void Os_SetTickOffset(uint32_t offset) { g_tickOffset.store(offset, std::memory_order_relaxed); }

void Os_SetTickHold(int32_t hold, uint32_t ticks) {
  g_heldTicks.store(ticks, std::memory_order_relaxed);
  g_tickHeld.store(hold != 0 ? 1 : 0, std::memory_order_release);
}

int32_t Os_GetTimeZoneBias() {
  // tzset reads TZ again on every call, so a changed TZ takes effect at once; timezone is the
  // standard offset in seconds west of Greenwich.
  tzset();
  return static_cast<int32_t>(timezone / 60);
}

void Os_GetLocalTime(OsLocalTime* out) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t local = ts.tv_sec - static_cast<time_t>(Os_GetTimeZoneBias()) * 60;
  tm fields;
  gmtime_r(&local, &fields);
  out->year = fields.tm_year + 1900;
  out->month = fields.tm_mon + 1;
  out->day = fields.tm_mday;
  out->hour = fields.tm_hour;
  out->minute = fields.tm_min;
  out->second = fields.tm_sec;
  out->millisecond = static_cast<int32_t>(ts.tv_nsec / 1000000L);
}
