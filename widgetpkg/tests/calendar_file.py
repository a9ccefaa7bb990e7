#!/usr/bin/python3
"""The calendar tests' reference: writes an iCalendar file and reads one back with python3-icalendar.

  calendar_file.py write FILE SUMMARY...   one VEVENT per summary, a day apart from 2024-03-01 10:00
  calendar_file.py read FILE               one line per VEVENT: summary (as JSON), alarm or -, rrule or -
"""
import datetime
import json
import sys

import icalendar


def write(path, summaries):
    calendar = icalendar.Calendar()
    calendar.add("prodid", "-//tobrel tests//calendar//EN")
    calendar.add("version", "2.0")
    for i, summary in enumerate(summaries):
        event = icalendar.Event()
        start = datetime.datetime(2024, 3, 1 + i, 10, 0, 0)
        event.add("uid", "event-%d@tests" % i)
        event.add("dtstamp", start)
        event.add("dtstart", start)
        event.add("dtend", start + datetime.timedelta(hours=1))
        event.add("summary", summary)
        calendar.add_component(event)
    with open(path, "wb") as f:
        f.write(calendar.to_ical())


def read(path):
    with open(path, "rb") as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    for event in calendar.walk("VEVENT"):
        alarms = event.walk("VALARM")
        rrule = event.get("rrule")
        print(json.dumps(str(event.get("summary", ""))),
              alarms[0].get("trigger").to_ical().decode() if alarms else "-",
              rrule.to_ical().decode() if rrule is not None else "-")


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3:])
    else:
        read(sys.argv[2])
