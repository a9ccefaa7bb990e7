#include "platform/os_time.h"

#include <pthread.h>
#include <time.h>

#include <atomic>

namespace {
std::atomic<uint32_t> g_tickOffset{0};
std::atomic<int32_t> g_tickHeld{0};
std::atomic<uint32_t> g_heldTicks{0};

// The idle clock: `base` ticks at the real millisecond `anchor`. While the UI thread waits for work
// in flight the clock runs with real time from there; otherwise it stands, until the UI thread has
// worked for the guard's time without a rest.
struct IdleClock {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  std::atomic<bool> on{false};
  uint32_t base = 0;
  uint64_t anchor = 0;
  bool following = false;
  // What the skips have moved the clock past real time since it was switched on: the local time
  // moves with them, so that a page reading the time of day sees the time its timers saw pass.
  std::atomic<uint64_t> skipped{0};
};
IdleClock g_idle;

// Holds the idle clock's lock for a scope. (A plain system mutex: the clock is linked into programs
// that use nothing else of the C++ library's threads, and std::mutex's error path would bring the
// library's exception support with it.)
class IdleHold {
 public:
  IdleHold() { pthread_mutex_lock(&g_idle.lock); }
  ~IdleHold() { pthread_mutex_unlock(&g_idle.lock); }
  IdleHold(const IdleHold&) = delete;
  IdleHold& operator=(const IdleHold&) = delete;
};

uint64_t RealMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The idle clock's ticks at the real millisecond `real`; with the lock held.
uint32_t IdleTicksLocked(uint64_t real) {
  const uint64_t elapsed = real - g_idle.anchor;
  if (g_idle.following) return g_idle.base + static_cast<uint32_t>(elapsed);
  return g_idle.base + (elapsed > OS_IDLE_CLOCK_GUARD_MS ? static_cast<uint32_t>(elapsed - OS_IDLE_CLOCK_GUARD_MS) : 0u);
}

// Moves the anchor to now, keeping the clock's reading; with the lock held.
void ReanchorLocked(bool following) {
  const uint64_t real = RealMs();
  g_idle.base = IdleTicksLocked(real);
  g_idle.anchor = real;
  g_idle.following = following;
}
}  // namespace

uint32_t Os_GetTicks() {
  if (g_tickHeld.load(std::memory_order_acquire) != 0) return g_heldTicks.load(std::memory_order_relaxed);
  if (g_idle.on.load(std::memory_order_acquire)) {
    const IdleHold hold;
    if (g_idle.on.load(std::memory_order_relaxed)) return IdleTicksLocked(RealMs());
  }
  return static_cast<uint32_t>(RealMs()) + g_tickOffset.load(std::memory_order_relaxed);
}

void Os_SetIdleClock(int32_t on) {
  const IdleHold hold;
  if ((on != 0) == g_idle.on.load(std::memory_order_relaxed)) return;
  if (on != 0) {
    g_idle.anchor = RealMs();
    g_idle.base = static_cast<uint32_t>(g_idle.anchor) + g_tickOffset.load(std::memory_order_relaxed);
    g_idle.following = false;
    g_idle.skipped.store(0, std::memory_order_relaxed);
  }
  g_idle.on.store(on != 0, std::memory_order_release);
}

int32_t Os_IsIdleClockOn() { return g_idle.on.load(std::memory_order_acquire) ? 1 : 0; }

void Os_IdleClockSkip(uint32_t ms) {
  const IdleHold hold;
  if (!g_idle.on.load(std::memory_order_relaxed)) return;
  // The UI thread rested here: the guard's count starts again.
  ReanchorLocked(false);
  g_idle.base += ms;
  g_idle.skipped.fetch_add(ms, std::memory_order_relaxed);
}

void Os_IdleClockWaiting(int32_t waiting) {
  const IdleHold hold;
  if (g_idle.on.load(std::memory_order_relaxed)) ReanchorLocked(waiting != 0);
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
  if (g_idle.on.load(std::memory_order_acquire)) {
    const uint64_t skipped = g_idle.skipped.load(std::memory_order_relaxed);
    ts.tv_sec += static_cast<time_t>(skipped / 1000u);
    ts.tv_nsec += static_cast<long>(skipped % 1000u) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
      ts.tv_sec++;
      ts.tv_nsec -= 1000000000L;
    }
  }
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
