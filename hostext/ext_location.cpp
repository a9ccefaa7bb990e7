/*
 * Keeps one connection to the GPS daemon in g_location and polls it from the caller's own calls.
 * Measurable and GetInfo open the connection on demand and rearm the caller's countdown; GetInfo
 * then drains waiting messages and answers from a fresh fix, or else from the last position it
 * returned. All state is shared and unlocked, so the calls must not overlap.
 */
#include "hostext/ext_location.h"

#include <fcntl.h>
#include <gps.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostext/hostext.h"
#include "platform/os_time.h"

namespace {

// Bounds one drain, so that a daemon sending faster than messages are read cannot hold the caller;
// the remainder waits for the next call.
constexpr int kMaxMessagesPerCall = 256;

struct Fix {
  bool present;
  uint32_t arrivedAt;  // Os_GetTicks when it arrived
  double latitude, longitude, altitude;
  timespec time;       // UTC
};

struct LocationState {
  bool open;
  gps_data_t data;
  int32_t* countdown;
  int32_t timeoutMs;
  int32_t devices;     // from the daemon's latest device list; -1 before one arrived
  Fix latest;          // the latest report with a fix
  LocationInfo lastGood;
};

LocationState g_location{};

// Forgets the connection, the device count and the latest fix, but keeps the countdown settings
// and lastGood, which Open and the exports clear themselves.
void Close() {
  if (g_location.open) gps_close(&g_location.data);
  g_location.open = false;
  g_location.devices = -1;
  g_location.latest = Fix{};
}

void ClearLastGood() { std::memset(&g_location.lastGood, 0, sizeof g_location.lastGood); }

bool Open() {
  ClearLastGood();
  std::string host = "127.0.0.1", port = "2947";
  if (const char* where = std::getenv("HOSTEXT_GPSD")) {
    std::string text = where;
    // The last colon separates the port: "localhost:3000" gives host "localhost" and port "3000",
    // while a text without a colon keeps the default port.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
      host = text;
    } else {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
  }
  std::memset(&g_location.data, 0, sizeof g_location.data);
  if (gps_open(host.c_str(), port.c_str(), &g_location.data) != 0) return false;
  // Reads must never wait: a message cut in two would otherwise block until its end arrives.
  int flags = fcntl(g_location.data.gps_fd, F_GETFL);
  if (flags < 0 || fcntl(g_location.data.gps_fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
      gps_stream(&g_location.data, WATCH_ENABLE | WATCH_JSON, nullptr) < 0) {
    // Close would do nothing here, because open is not yet set, so the handle is released
    // directly.
    gps_close(&g_location.data);
    return false;
  }
  g_location.open = true;
  g_location.devices = -1;
  g_location.latest = Fix{};
  return true;
}

void RearmCountdown() {
  if (g_location.countdown != nullptr) *g_location.countdown = g_location.timeoutMs;
}

// Takes in what the daemon has sent; false when the connection is gone.
bool Drain() {
  char message[8192];
  for (int i = 0; i < kMaxMessagesPerCall && gps_waiting(&g_location.data, 0); i++) {
    message[0] = '\0';
    int got = gps_read(&g_location.data, message, sizeof message);
    if (got < 0) return false;
    if (got == 0) break;  // only part of a message so far
    if (std::strstr(message, "\"class\":\"DEVICES\"") != nullptr) {
      g_location.devices = g_location.data.devices.ndevices;
    } else if (std::strstr(message, "\"class\":\"TPV\"") != nullptr) {
      const gps_fix_t& fix = g_location.data.fix;
      // A report without a fix leaves the earlier one in place, which then ages out by its arrival
      // tick.
      if (fix.mode >= MODE_2D) {
        Fix& latest = g_location.latest;
        latest.present = true;
        latest.arrivedAt = Os_GetTicks();
        // Values that are not finite become 0; a 2D fix, for instance, may carry no altitude.
        latest.latitude = std::isfinite(fix.latitude) ? fix.latitude : 0;
        latest.longitude = std::isfinite(fix.longitude) ? fix.longitude : 0;
        latest.altitude = std::isfinite(fix.altMSL) ? fix.altMSL : 0;
        latest.time = fix.time;
      }
    }
  }
  return true;
}

// Seconds and nanoseconds since 1970 in UTC as a time stamp.
TimeStamp ToTimeStamp(const timespec& time) {
  int64_t seconds = time.tv_sec;
  // Rounds down for times before 1970 too, so the milliseconds never turn negative: -1 second
  // gives day -1 and 86399000 ms, where plain division would give day 0.
  int64_t day = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t ms = (seconds - day * 86400) * 1000 + time.tv_nsec / 1000000;
  return TimeStamp{static_cast<int32_t>(day), static_cast<int32_t>(ms)};
}

}  // namespace

// The countdown pointer is kept, not its value, so it must stay valid for as long as later calls
// can rearm it.
int32_t Hostext_LocationObjectInitialize(int32_t* countdown, int32_t timeoutMs) {
  Close();
  ClearLastGood();
  g_location.countdown = countdown;
  g_location.timeoutMs = timeoutMs;
  return 1;
}

int32_t Hostext_LocationObjectFinalize() {
  Close();
  ClearLastGood();
  return 1;
}

// Tells only whether a connection exists or can be made; no message is read and no fix is needed.
int32_t Hostext_LocationObjectMeasurable(intptr_t, intptr_t, intptr_t) {
  if (!g_location.open && !Open()) return 0;
  RearmCountdown();
  return 1;
}

int32_t Hostext_LocationObjectGetInfo(intptr_t, intptr_t, LocationInfo* info) {
  LocationInfo scratch;
  if (info == nullptr) info = &scratch;
  std::memset(info, 0, sizeof *info);
  // A device opened here is armed as well: left at an old countdown it would be closed at once.
  if (!g_location.open && !Open()) return 0;
  RearmCountdown();
  if (!Drain()) {
    Close();
    return 0;
  }
  // The count is -1 until the first device list arrives, so a call just after opening may fail
  // here and a later one succeed.
  if (g_location.devices <= 0) return 0;
  const Fix& latest = g_location.latest;
  // The subtraction survives a wrap of the tick counter: arrival at 0xFFFFFF00 and now 0x100 gives
  // 512 ms. A fix aged 3000 ms still counts, one of 3001 does not.
  bool fresh = latest.present &&
               static_cast<int32_t>(Os_GetTicks() - latest.arrivedAt) <= static_cast<int32_t>(EXT_LOCATION_MAX_AGE_MS);
  // Three zeros together stand for "no position", the same test that marks lastGood as empty
  // below.
  if (fresh && !(latest.altitude == 0 && latest.latitude == 0 && latest.longitude == 0)) {
    info->flags = LOCATION_ALTITUDE | LOCATION_LATITUDE | LOCATION_LONGITUDE;
    info->altitude = latest.altitude;
    info->latitude = latest.latitude;
    info->longitude = latest.longitude;
    info->accuracy = 100;
    info->timeStamp = ToTimeStamp(latest.time);
    g_location.lastGood = *info;
    return 1;
  }
  // The fallback has no age limit while the connection lasts; its time stamp remains that of the
  // old fix.
  const LocationInfo& last = g_location.lastGood;
  if (last.altitude == 0 && last.latitude == 0 && last.longitude == 0) return 0;
  *info = last;
  return 1;
}
