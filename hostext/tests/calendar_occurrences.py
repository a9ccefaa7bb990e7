#!/usr/bin/env python3
"""Lists the appointment occurrences of an iCalendar file that touch a window, as the reference the
library's enumeration is compared with.

Usage: calendar_occurrences.py FILE BIAS START END
  BIAS   minutes with UTC = local time + BIAS (floating times and dates are local)
  START  window start in UTC milliseconds since 1970, or - for an open start
  END    window end likewise
Prints "position start end" (UTC milliseconds) per occurrence, ordered by start, position and end,
each once, at most 1,024. An occurrence touches the window when it spans the window's start, spans
its end, or lies inside it; the bounds are cut to the minute.
"""
import datetime
import sys

from dateutil import rrule
from icalendar import Calendar

EPOCH = datetime.datetime(1970, 1, 1)
MAX_STEPS = 200000
MAX_OCCURRENCES = 1024


def to_ms(value, bias):
    """UTC milliseconds of an iCalendar date or date-time (floating and dates read as local)."""
    if isinstance(value, datetime.datetime):
        if value.tzinfo is not None:
            value = value.astimezone(datetime.timezone.utc).replace(tzinfo=None)
            return int((value - EPOCH).total_seconds() * 1000)
        return int((value - EPOCH).total_seconds() * 1000) + bias * 60000
    midnight = datetime.datetime(value.year, value.month, value.day)
    return int((midnight - EPOCH).total_seconds() * 1000) + bias * 60000


def touches(start, end, ws, we):
    spans_start = ws is not None and start <= ws and end >= ws
    spans_end = we is not None and start < we and end >= we
    inside = (ws is None or start > ws) and (we is None or end < we)
    return spans_start or spans_end or inside


def main():
    path, bias = sys.argv[1], int(sys.argv[2])
    ws = None if sys.argv[3] == '-' else int(sys.argv[3]) // 60000 * 60000
    we = None if sys.argv[4] == '-' else int(sys.argv[4]) // 60000 * 60000
    with open(path, 'rb') as f:
        calendar = Calendar.from_ical(f.read())
    found = set()
    for position, event in enumerate(calendar.walk('VEVENT')):
        dtstart = event.get('dtstart').dt
        start = to_ms(dtstart, bias)
        if event.get('dtend') is not None:
            end = to_ms(event.get('dtend').dt, bias)
        elif event.get('duration') is not None:
            end = start + int(event.get('duration').dt.total_seconds() * 1000)
        else:
            end = start + (86400000 if not isinstance(dtstart, datetime.datetime) else 0)
        length = end - start
        rule = event.get('rrule')
        if rule is None:
            if touches(start, end, ws, we):
                found.add((start, position, end))
            continue
        excluded = set()
        exdates = event.get('exdate')
        if exdates is not None:
            for group in exdates if isinstance(exdates, list) else [exdates]:
                for item in group.dts:
                    excluded.add(to_ms(item.dt, bias))
        first = dtstart if isinstance(dtstart, datetime.datetime) else datetime.datetime(
            dtstart.year, dtstart.month, dtstart.day)
        occurrences = rrule.rrulestr(rule.to_ical().decode(), dtstart=first)
        for step, when in enumerate(occurrences):
            if step >= MAX_STEPS:
                break
            s = to_ms(when if isinstance(dtstart, datetime.datetime) else when.date(), bias)
            if we is not None and s >= we:
                break
            if s in excluded:
                continue
            if touches(s, s + length, ws, we):
                found.add((s, position, s + length))
    for start, position, end in sorted(found)[:MAX_OCCURRENCES]:
        print(position, start, end)


if __name__ == '__main__':
    main()
