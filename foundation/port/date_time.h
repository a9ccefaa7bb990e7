// Points in time and dates: UTC time stamps, broken-down fields, local time, date texts and
// formatted texts, on the proleptic Gregorian calendar.
//
// Local time is UTC minus the zone's standard bias (Port_GetTimeZoneBias); daylight saving time is
// never applied.
#pragma once

#include <cstdint>

// A point in time in UTC. Normalised: 0 <= milliseconds < 86,400,000.
struct TimeStamp {
  int32_t day;           // days since 1970-01-01, negative before
  int32_t milliseconds;  // of the day
};

// A broken-down date. When composing, any field may lie outside its range and carries over;
// weekday and yearDay are then ignored.
struct TimeFields {
  int32_t year;         // in full; 0 and below for years before 1 AD (astronomical numbering)
  int32_t month;        // 0 to 11
  int32_t day;          // of the month, 1 to 31
  int32_t weekday;      // 0 = Sunday
  int32_t yearDay;      // from 0
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t millisecond;
};

constexpr int32_t TIME_MS_PER_DAY = 86400000;
constexpr int32_t TIME_DAYS_PER_CYCLE = 146097;  // days of 400 years
constexpr int32_t TIME_DAY_2000 = 10957;         // day number of 2000-01-01

// Operators of Time_Compare.
constexpr int32_t TIME_LESS = 0;
constexpr int32_t TIME_GREATER = 1;
constexpr int32_t TIME_LESS_EQUAL = 2;
constexpr int32_t TIME_GREATER_EQUAL = 3;
constexpr int32_t TIME_EQUAL = 4;
constexpr int32_t TIME_NOT_EQUAL = 5;

// Flags of Time_ParseText.
constexpr int32_t TIME_PARSE_TWO_DIGIT_1900 = 1;  // a two-digit year means 1900 + year
constexpr int32_t TIME_PARSE_DEFAULT_UTC = 4;     // a text without a zone is UTC, not local time

int32_t Time_DaysBeforeYear(int32_t year);
int32_t Time_IsLeapYear(int32_t year);
// Whole years from 1 January 2000 to a day offset 0 to 146,096 of a 400-year cycle.
int32_t Time_YearsInCycle(int32_t dayOffset);
void Time_Normalize(TimeStamp* stamp);
void Time_Split(const TimeStamp* stamp, TimeFields* fields);
void Time_SplitLocal(const TimeStamp* stamp, TimeFields* fields);
void Time_Compose(const TimeFields* fields, TimeStamp* stamp);
void Time_ComposeLocal(const TimeFields* fields, TimeStamp* stamp);
void Time_AddSeconds(TimeStamp* stamp, int32_t seconds);
int32_t Time_Now(TimeStamp* stamp);
int32_t Time_GetZoneBias();
int32_t Time_Compare(const TimeStamp* a, const TimeStamp* b, int32_t op);
// Seconds from b to a (negative when a is earlier), the millisecond part truncated toward zero.
int32_t Time_DiffSeconds(const TimeStamp* a, const TimeStamp* b);

// Reads a date text (HTTP dates, ISO forms, US forms and others, leniently): 1 with the stamp
// written, 0 when the text is not a date.
int32_t Time_ParseText(const char* text, int32_t length, int32_t flags, TimeStamp* out);

// Formats fields under a %-format into buffer (measure when buffer is null): see the conversions in
// date_time.cpp. Without buffer the bytes needed; with one the bytes written when they fit with a
// NUL, otherwise 0 (the buffer then holds a truncated text without NUL).
int32_t Time_Format(char* buffer, int32_t capacity, const char* format, const TimeFields* fields);

// The formatter's writers. Every byte decrements *remaining; it is stored at *cursor (which then
// advances) only while *cursor is not null and *remaining is above 0.
// Writes the bytes of a NUL-terminated text, at most maximum of them unless maximum is negative.
void Time_PutText(const char* text, int32_t maximum, int32_t* remaining, char** cursor);
// Writes a number in decimal: a negative value as "-" and its magnitude; 0 <= width < digit count
// writes only the last width digits; a larger width pads with zeros unless noPadding is set; a width
// of -1 writes all digits.
void Time_PutNumber(int32_t value, int32_t width, int32_t noPadding, int32_t* remaining, char** cursor);
