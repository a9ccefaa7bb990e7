#include "foundation/port/port_ticks.h"

#include "platform/os_time.h"

uint32_t Port_GetTicks() { return Os_GetTicks(); }

int32_t Port_GetLocalTime(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                          int32_t* second, int32_t* millisecond) {
  OsLocalTime now;
  Os_GetLocalTime(&now);
  *year = now.year;
  *month = now.month - 1;
  *day = now.day;
  *hour = now.hour;
  *minute = now.minute;
  *second = now.second;
  *millisecond = now.millisecond;
  return 0;
}

int32_t Port_GetTimeZoneBias() { return Os_GetTimeZoneBias(); }
