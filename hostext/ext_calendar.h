// Calendar appointments kept in one iCalendar file (HOSTEXT_CALENDAR, else calendar.ics in the data
// root), read and written through libical.
//
// The file's VEVENTs in file order are the collection and an appointment's uid is its position (the
// positions after a removed appointment move up by one). The appointment's fields map to SUMMARY,
// LOCATION, DESCRIPTION, DTSTART, DTEND (or DURATION), the first VALARM's TRIGGER, CLASS and RRULE.
// Times the library writes are local (floating) times; records carry UTC, converted with the zone's
// standard bias. Every change is written to a temporary file that then replaces the calendar.
#pragma once

#include <cstdint>

// Most occurrences one enumeration with recurrences gives back.
constexpr int32_t EXT_CALENDAR_MAX_OCCURRENCES = 1024;

// Closes an open enumeration and gives back what libical keeps between calls (its temporary
// strings and loaded time zones); called when the library is finalised.
void Ext_CalendarRelease();

// The weekday (0 = Sunday) of a date, month counted from 1.
int32_t Ext_CalendarWeekday(int32_t year, int32_t month, int32_t day);

// The week row of a date within its month: 0 for the first day, else (weekday of the month's first
// day + day - 1) / 7; as a week-in-month bit (1, 2, 4, 8, 16), -1 for a sixth row.
int32_t Ext_CalendarWeekInMonth(int32_t year, int32_t month, int32_t day);

// The days of the months before month (1 to 12) in year, plus dayOfMonth.
int32_t Ext_CalendarDayInYear(int32_t year, int32_t month, int32_t dayOfMonth);
