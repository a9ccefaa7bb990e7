// Calendar appointments over fixture iCalendar files, through the loaded library; occurrence sets
// are compared with python3-icalendar and dateutil's rrule (calendar_occurrences.py).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/port/date_time.h"
#include "hostext/ext_calendar.h"
#include "hostext/tests/fixture_tree.h"
#include "hostext/tests/hostext_loader.h"

namespace {

// Local time is UTC + 2 hours here: UTC = local + bias.
constexpr int32_t kBias = -120;

int64_t Ms(const TimeStamp& t) { return static_cast<int64_t>(t.day) * 86400000 + t.milliseconds; }

TimeStamp Utc(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0) {
  TimeFields f = {y, mo - 1, d, 0, 0, h, mi, s, 0};
  TimeStamp out;
  Time_Compose(&f, &out);
  return out;
}

// A local (UTC + 2) wall-clock time as UTC.
TimeStamp Local(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0) {
  TimeStamp t = Utc(y, mo, d, h, mi, s);
  Time_AddSeconds(&t, kBias * 60);
  return t;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A record as read, with its texts copied.
struct Read {
  CalendarEvent event;
  std::string location, note, summary;
};

using Triple = std::tuple<int32_t, int64_t, int64_t>;  // position, start, end

class HostextCalendar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.Load()) << dlerror();
    path = tree.root() + "/calendar.ics";
    tree.File("/calendar.ics", ReadAll(TOBREL_TEST_DATA "/appointments.ics"));
  }

  std::vector<Read> Enumerate(const TimeStamp* start, const TimeStamp* end, int32_t withoutRecurrences) {
    std::vector<Read> out;
    intptr_t enumeration = 0;
    EXPECT_EQ(lib.CalendarStartEnumerateEvent(1, 2, start, end, withoutRecurrences, &enumeration), 1);
    CalendarEvent event;
    while (lib.CalendarNextEvent(1, 2, enumeration, &event) == 1) {
      out.push_back({event, event.location, event.note, event.summary});
    }
    EXPECT_EQ(lib.CalendarEndEnumerateEvent(1, 2, enumeration), 1);
    return out;
  }

  std::vector<Triple> Occurrences(const TimeStamp* start, const TimeStamp* end) {
    std::vector<Triple> out;
    for (const Read& r : Enumerate(start, end, 0)) out.emplace_back(r.event.uid, Ms(r.event.start), Ms(r.event.end));
    return out;
  }

  std::vector<Triple> Reference(const TimeStamp* start, const TimeStamp* end) {
    std::string command = "/usr/bin/python3 " TOBREL_SOURCE_DIR "/hostext/tests/calendar_occurrences.py '" + path +
                          "' " + std::to_string(kBias) + " " +
                          (start != nullptr ? std::to_string(Ms(*start)) : "-") + " " +
                          (end != nullptr ? std::to_string(Ms(*end)) : "-");
    std::vector<Triple> out;
    std::FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) return out;
    int position;
    long long s, e;
    while (std::fscanf(pipe, "%d %lld %lld", &position, &s, &e) == 3) out.emplace_back(position, s, e);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
  }

  std::vector<std::string> Summaries() {
    std::vector<std::string> out;
    for (const Read& r : Enumerate(nullptr, nullptr, 1)) out.push_back(r.summary);
    return out;
  }

  HostextLibrary lib;
  FixtureTree tree;
  std::string path;
  ScopedEnv zone{"TZ", "<+02>-2"};
  ScopedEnv calendar{"HOSTEXT_CALENDAR", (tree.root() + "/calendar.ics").c_str()};
};

}  // namespace

TEST_F(HostextCalendar, OccurrencesAgreeWithTheReference) {
  const TimeStamp jan = Utc(2024, 1, 1), feb = Utc(2024, 2, 1), mar = Utc(2024, 3, 1);
  const TimeStamp dec = Utc(2024, 12, 1), midJan25 = Utc(2025, 1, 15), jan20 = Utc(2024, 1, 20);
  struct Window {
    const char* name;
    const TimeStamp* start;
    const TimeStamp* end;
  };
  const Window windows[] = {
      {"January", &jan, &feb}, {"February", &feb, &mar},  {"year's end", &dec, &midJan25},
      {"open start", nullptr, &jan20},
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(w.name);
    std::vector<Triple> ours = Occurrences(w.start, w.end);
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, Reference(w.start, w.end));
  }
  // The excluded date and the daily count: five days less one.
  int course = 0;
  for (const Triple& t : Occurrences(&feb, &mar)) course += std::get<0>(t) == 8;
  EXPECT_EQ(course, 4);
}

TEST_F(HostextCalendar, AppointmentsWithoutRecurrencesAndTheirFields) {
  const TimeStamp jan = Utc(2024, 1, 1), feb = Utc(2024, 2, 1);
  std::vector<Read> found = Enumerate(&jan, &feb, 1);
  std::vector<int32_t> positions;
  for (const Read& r : found) positions.push_back(r.event.uid);
  EXPECT_EQ(positions, (std::vector<int32_t>{0, 1, 2, 3, 4, 7, 9}));
  const Read& dentist = found[0];
  EXPECT_EQ(dentist.event.flags, 0x1BFu);
  EXPECT_EQ(dentist.summary, "Zahnarzt M\xc3\xbcller");
  EXPECT_EQ(dentist.location, "Main St 5");
  // A note longer than any fixed buffer comes back whole.
  EXPECT_GT(dentist.note.size(), 600u);
  EXPECT_EQ(dentist.note.rfind("This note is longer", 0), 0u);
  EXPECT_EQ(dentist.event.alarm, 15 * 60);
  EXPECT_EQ(Ms(dentist.event.start), Ms(Local(2024, 1, 10, 9)));
  EXPECT_EQ(Ms(dentist.event.end), Ms(Local(2024, 1, 10, 10)));
  // Classes: public, none and any other name read as public; private 0; confidential 2.
  const std::pair<size_t, int32_t> classes[] = {{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 2}};
  for (const auto& [index, eventClass] : classes) EXPECT_EQ(found[index].event.eventClass, eventClass) << index;
  EXPECT_EQ(found[1].event.alarm, 0);
  // A UTC appointment keeps its instant.
  EXPECT_EQ(Ms(found[5].event.start), Ms(Utc(2024, 1, 20, 15)));
  // Both sides open: every appointment.
  EXPECT_EQ(Enumerate(nullptr, nullptr, 1).size(), 10u);
  // Next after the end, and without a start, gives nothing.
  CalendarEvent event;
  EXPECT_EQ(lib.CalendarNextEvent(0, 0, 0, &event), 0);
}

TEST_F(HostextCalendar, WindowBoundsAreCutToTheMinute) {
  tree.File("/calendar.ics",
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\nUID:a\r\n"
            "DTSTART:20240301T090000\r\nDTEND:20240301T100030\r\nSUMMARY:Ends at half a minute\r\n"
            "END:VEVENT\r\nEND:VCALENDAR\r\n");
  // The window starts 15 s after the appointment ends; cut to 10:00 it still touches it.
  TimeStamp start = Local(2024, 3, 1, 10, 0, 45), end = Local(2024, 3, 1, 11);
  EXPECT_EQ(Enumerate(&start, &end, 1).size(), 1u);
  TimeStamp later = Local(2024, 3, 1, 10, 1, 0);
  EXPECT_EQ(Enumerate(&later, &end, 1).size(), 0u);
}

TEST_F(HostextCalendar, OccurrencesAreCapped) {
  tree.File("/calendar.ics",
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\nBEGIN:VEVENT\r\nUID:d\r\n"
            "DTSTART:20200101T090000\r\nDTEND:20200101T100000\r\nSUMMARY:Daily\r\nRRULE:FREQ=DAILY\r\n"
            "END:VEVENT\r\nEND:VCALENDAR\r\n");
  TimeStamp start = Utc(2020, 1, 1), end = Utc(2024, 1, 1);
  std::vector<Triple> found = Occurrences(&start, &end);
  ASSERT_EQ(found.size(), static_cast<size_t>(EXT_CALENDAR_MAX_OCCURRENCES));
  TimeStamp last = Local(2020, 1, 1, 9);
  Time_AddSeconds(&last, 1023 * 86400);
  EXPECT_EQ(std::get<1>(found.back()), Ms(last));
  EXPECT_EQ(found, Reference(&start, &end));
}

TEST_F(HostextCalendar, SetEventCreatesAndChanges) {
  // Read the dentist's appointment and write it back as a new one.
  const TimeStamp jan = Utc(2024, 1, 10), jan11 = Utc(2024, 1, 11);
  std::vector<Read> found = Enumerate(&jan, &jan11, 1);
  ASSERT_FALSE(found.empty());
  Read original = found[0];
  CalendarEvent copy = original.event;
  copy.location = original.location.c_str();
  copy.note = original.note.c_str();
  copy.summary = original.summary.c_str();
  copy.uid = -1;
  ASSERT_EQ(lib.CalendarSetEvent(0, 0, &copy), 1);
  EXPECT_EQ(copy.uid, 10);  // its position, at the end
  std::vector<Read> again = Enumerate(&jan, &jan11, 1);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].event.uid, 10);
  EXPECT_EQ(again[1].note, original.note);  // written whole
  EXPECT_EQ(again[1].summary, original.summary);
  EXPECT_EQ(again[1].location, original.location);
  EXPECT_EQ(again[1].event.alarm, original.event.alarm);
  EXPECT_EQ(again[1].event.eventClass, 1);
  EXPECT_EQ(Ms(again[1].event.start), Ms(original.event.start));
  EXPECT_EQ(Ms(again[1].event.end), Ms(original.event.end));
  // Writing the appointment back unchanged keeps its long note.
  copy.uid = 0;
  copy.flags &= ~CALEVENT_UID;
  ASSERT_EQ(lib.CalendarSetEvent(0, 0, &copy), 1);
  EXPECT_EQ(Enumerate(&jan, &jan11, 1)[0].note, original.note);

  // Alarm and class: 30 s is one minute, 0 switches the reminder off; class 1 is written as public.
  struct Change {
    int32_t alarm, eventClass, readAlarm, readClass;
    const char* classText;
  };
  const Change changes[] = {
      {30, 1, 60, 1, "CLASS:PUBLIC"}, {0, 0, 0, 0, "CLASS:PRIVATE"}, {3600, 2, 3600, 2, "CLASS:CONFIDENTIAL"},
      {-5, 1, 0, 1, "CLASS:PUBLIC"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.alarm);
    CalendarEvent change{};
    change.flags = CALEVENT_ALARM | CALEVENT_CLASS;
    change.alarm = c.alarm;
    change.eventClass = c.eventClass;
    change.uid = 10;
    ASSERT_EQ(lib.CalendarSetEvent(0, 0, &change), 1);
    Read r = Enumerate(&jan, &jan11, 1)[1];
    EXPECT_EQ(r.event.alarm, c.readAlarm);
    EXPECT_EQ(r.event.eventClass, c.readClass);
    std::string text = ReadAll(path);
    EXPECT_NE(text.find(c.classText, text.rfind("BEGIN:VEVENT")), std::string::npos);
  }
  // A class outside 0 to 2 is refused before the calendar is touched.
  std::string before = ReadAll(path);
  CalendarEvent bad{};
  bad.flags = CALEVENT_CLASS;
  bad.eventClass = 3;
  bad.uid = 10;
  EXPECT_EQ(lib.CalendarSetEvent(0, 0, &bad), 0);
  EXPECT_EQ(ReadAll(path), before);

  // A new appointment with only a summary and times; its position comes back only when asked.
  CalendarEvent fresh{};
  TimeStamp s = Local(2024, 6, 1, 12), e = Local(2024, 6, 1, 13);
  fresh.flags = CALEVENT_SUMMARY | CALEVENT_START | CALEVENT_END;
  fresh.summary = "Lunch \xe2\x98\x95";
  fresh.start = s;
  fresh.end = e;
  fresh.uid = 4711;
  ASSERT_EQ(lib.CalendarSetEvent(0, 0, &fresh), 1);
  EXPECT_EQ(fresh.uid, 4711);
  std::vector<Read> lunch = Enumerate(&s, &e, 1);
  ASSERT_EQ(lunch.size(), 1u);
  EXPECT_EQ(lunch[0].summary, "Lunch \xe2\x98\x95");
  EXPECT_EQ(lunch[0].event.uid, 11);
  EXPECT_EQ(lunch[0].note, "");
}

TEST_F(HostextCalendar, RemoveReportsWhatHappened) {
  EXPECT_EQ(lib.CalendarRemoveEvent(0, 0, 99), 0);
  EXPECT_EQ(lib.CalendarRemoveEvent(0, 0, -1), 0);
  std::vector<std::string> before = Summaries();
  ASSERT_EQ(lib.CalendarRemoveEvent(0, 0, 0), 1);
  std::vector<std::string> after = Summaries();
  ASSERT_EQ(after.size(), before.size() - 1);
  EXPECT_EQ(after[0], "Standup");  // the positions behind it moved up

  // A save that fails (no room to write) removes nothing and says so; so does a failed change.
  std::string text = ReadAll(path);
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit none = old;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  int32_t removed = lib.CalendarRemoveEvent(0, 0, 0);
  CalendarEvent change{};
  change.flags = CALEVENT_SUMMARY;
  change.summary = "renamed";
  change.uid = 0;
  int32_t changed = lib.CalendarSetEvent(0, 0, &change);
  CalendarRepeat repeat{};
  repeat.flags = CALREPEAT_INTERVAL;
  repeat.interval = 3;
  int32_t repeated = lib.CalendarSetEventRepeat(0, 0, 0, &repeat);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(repeated, 0);
  EXPECT_EQ(ReadAll(path), text);
}

TEST_F(HostextCalendar, RepeatRulesRead) {
  CalendarRepeat r;
  EXPECT_EQ(lib.CalendarGetEventRepeat(0, 0, 0, &r), 0);   // does not repeat
  EXPECT_EQ(lib.CalendarGetEventRepeat(0, 0, 7, &r), 0);   // nor does this one
  EXPECT_EQ(lib.CalendarGetEventRepeat(0, 0, 42, &r), 0);  // no such appointment
  struct Case {
    int32_t uid;
    uint32_t flags;
    int32_t frequency, count, interval, monthInYear, dayInWeek, weekInMonth, dayInMonth, dayInYear;
    TimeStamp end;
  };
  const Case cases[] = {
      {1, 0x0F, 0, 10, 1, 0, 0, 0, 0, 0, Local(2024, 1, 17, 9, 30)},
      {2, 0x2F, 1, 0, 1, 0, 2 | 8 | 32, 0, 0, 0, Local(2024, 3, 1)},
      {3, 0xC7, 2, 0, 1, 0, 0, 4, 15, 0, {}},
      {4, 0x6F, 2, 6, 1, 0, 4, 2, 0, 0, Local(2024, 6, 11, 19)},
      // Yearly in December: 334 days before it, 335 in a leap year.
      {5, 0x197, 3, 0, 1, 2048, 0, 0, 25, 334 + 25, {}},
      {6, 0x197, 3, 0, 1, 2048, 0, 0, 31, 335 + 31, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    std::memset(&r, 0x11, sizeof r);
    ASSERT_EQ(lib.CalendarGetEventRepeat(0, 0, c.uid, &r), 1);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.frequency, c.frequency);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.interval, c.interval);
    if (c.flags & CALREPEAT_END) {
      EXPECT_EQ(Ms(r.end), Ms(c.end));
    }
    EXPECT_EQ(r.monthInYear, c.monthInYear);
    EXPECT_EQ(r.dayInWeek, c.dayInWeek);
    EXPECT_EQ(r.weekInMonth, c.weekInMonth);
    EXPECT_EQ(r.dayInMonth, c.dayInMonth);
    EXPECT_EQ(r.dayInYear, c.dayInYear);
  }
}

TEST_F(HostextCalendar, RepeatRulesWritten) {
  std::string before = ReadAll(path);
  struct Refused {
    const char* name;
    CalendarRepeat repeat;
  };
  CalendarRepeat yearly{};
  yearly.flags = CALREPEAT_FREQUENCY;
  yearly.frequency = 3;
  CalendarRepeat twoMonths{};
  twoMonths.flags = CALREPEAT_MONTH_IN_YEAR;
  twoMonths.monthInYear = 3;
  CalendarRepeat noDay{};
  noDay.flags = CALREPEAT_DAY_IN_WEEK;
  noDay.dayInWeek = 128;
  for (const CalendarRepeat* refused : {&yearly, &twoMonths, &noDay}) {
    EXPECT_EQ(lib.CalendarSetEventRepeat(0, 0, 5, refused), 0);
  }
  EXPECT_EQ(lib.CalendarSetEventRepeat(0, 0, 99, &twoMonths), 0);
  EXPECT_EQ(ReadAll(path), before);

  // A rule for an appointment that had none: every other Tuesday and Thursday, four times.
  CalendarRepeat weekly{};
  weekly.flags = CALREPEAT_FREQUENCY | CALREPEAT_COUNT | CALREPEAT_INTERVAL | CALREPEAT_DAY_IN_WEEK;
  weekly.frequency = 1;
  weekly.count = 4;
  weekly.interval = 2;
  weekly.dayInWeek = 4 | 16;
  ASSERT_EQ(lib.CalendarSetEventRepeat(0, 0, 0, &weekly), 1);
  CalendarRepeat r;
  ASSERT_EQ(lib.CalendarGetEventRepeat(0, 0, 0, &r), 1);
  EXPECT_EQ(r.frequency, 1);
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.interval, 2);
  EXPECT_EQ(r.dayInWeek, 4 | 16);
  // 2024-01-10 is a Wednesday: Thursday 11, then Tuesday 23, Thursday 25 and Tuesday 6 February.
  EXPECT_EQ(Ms(r.end), Ms(Local(2024, 2, 6, 9)));
  const TimeStamp jan = Utc(2024, 1, 1), mar = Utc(2024, 3, 1);
  std::vector<Triple> ours = Occurrences(&jan, &mar);
  EXPECT_EQ(ours, Reference(&jan, &mar));

  // December on a monthly rule is accepted and reads back; an end replaces the count.
  CalendarRepeat december{};
  december.flags = CALREPEAT_MONTH_IN_YEAR | CALREPEAT_END;
  december.monthInYear = 2048;
  december.end = Local(2030, 12, 31, 23, 59);
  ASSERT_EQ(lib.CalendarSetEventRepeat(0, 0, 3, &december), 1);
  ASSERT_EQ(lib.CalendarGetEventRepeat(0, 0, 3, &r), 1);
  EXPECT_EQ(r.monthInYear, 2048);
  EXPECT_EQ(r.dayInMonth, 15);
  EXPECT_EQ(Ms(r.end), Ms(december.end));
  TimeStamp y2024 = Utc(2024, 1, 1), y2031 = Utc(2031, 6, 1);
  ours = Occurrences(&y2024, &y2031);
  EXPECT_EQ(ours, Reference(&y2024, &y2031));
  int rent = 0;
  for (const Triple& t : ours) rent += std::get<0>(t) == 3;
  EXPECT_EQ(rent, 7);  // 15 December of 2024 to 2030
}

TEST(HostextCalendarDates, WeekdayFormulaAndWeekRows) {
  // The formula against the library's calendar for every day of two centuries.
  TimeStamp day = {static_cast<int32_t>(-25567), 0};  // 1900-01-01
  for (int i = 0; i < 73415; i++, day.day++) {
    TimeFields f;
    Time_Split(&day, &f);
    ASSERT_EQ(Ext_CalendarWeekday(f.year, f.month + 1, f.day), f.weekday) << f.year << "-" << f.month + 1 << "-" << f.day;
  }
  struct Row {
    int32_t y, m, d, week;
  };
  // September 2024 starts on a Sunday, June 2024 on a Saturday.
  const Row rows[] = {{2024, 9, 1, 1},  {2024, 9, 7, 1},  {2024, 9, 8, 2},  {2024, 9, 30, 16}, {2024, 6, 1, 1},
                      {2024, 6, 2, 2},  {2024, 6, 30, -1}, {2024, 1, 15, 4}};
  for (const Row& r : rows) EXPECT_EQ(Ext_CalendarWeekInMonth(r.y, r.m, r.d), r.week) << r.m << "/" << r.d;
  EXPECT_EQ(Ext_CalendarDayInYear(2023, 12, 25), 359);
  EXPECT_EQ(Ext_CalendarDayInYear(2024, 12, 25), 360);
  EXPECT_EQ(Ext_CalendarDayInYear(2000, 3, 1), 61);
  EXPECT_EQ(Ext_CalendarDayInYear(1900, 3, 1), 60);
}

TEST_F(HostextCalendar, MissingAndUnreadableCalendars) {
  // No file yet: an empty calendar, created by the first change.
  ScopedEnv fresh("HOSTEXT_CALENDAR", tree.root() + "/new/folder/calendar.ics");
  EXPECT_EQ(Enumerate(nullptr, nullptr, 1).size(), 0u);
  CalendarEvent event{};
  event.flags = CALEVENT_SUMMARY | CALEVENT_UID;
  event.summary = "first";
  event.uid = -1;
  ASSERT_EQ(lib.CalendarSetEvent(0, 0, &event), 1);
  EXPECT_EQ(event.uid, 0);
  EXPECT_EQ(Summaries(), std::vector<std::string>{"first"});
  // A file that is not a calendar is never written over.
  tree.File("/broken.ics", "this is not a calendar\n");
  ScopedEnv broken("HOSTEXT_CALENDAR", tree.root() + "/broken.ics");
  intptr_t enumeration = 0;
  EXPECT_EQ(lib.CalendarStartEnumerateEvent(0, 0, nullptr, nullptr, 1, &enumeration), 0);
  EXPECT_EQ(lib.CalendarSetEvent(0, 0, &event), 0);
  EXPECT_EQ(lib.CalendarRemoveEvent(0, 0, 0), 0);
  EXPECT_EQ(ReadAll(tree.root() + "/broken.ics"), "this is not a calendar\n");
}
