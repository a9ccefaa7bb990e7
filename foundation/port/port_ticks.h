// The engine's tick count, local clock and time-zone bias.
#pragma once

#include <cstdint>

// Milliseconds of the system tick count; wraps after about 49.7 days. Compare two tick counts by
// their signed difference, never by their order.
uint32_t Port_GetTicks();

// The local wall-clock time (standard time, see Port_GetTimeZoneBias): the year in full, the month
// 0 to 11, the day 1 to 31. Always 0.
int32_t Port_GetLocalTime(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                          int32_t* second, int32_t* millisecond);

// The zone's standard bias in minutes (UTC = local time + bias); daylight saving time is never
// added. 0 when the zone cannot be read.
int32_t Port_GetTimeZoneBias();
