#include "foundation/port/date_time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "zone_guard.h"

namespace {

// Lines of numbers printed by the reference script.
std::vector<std::vector<long long>> Reference(const char* mode, int seed, int count) {
  std::string cmd = std::string("python3 '") + TOBREL_TEST_DATA + "/datetime_reference.py' " + mode + " " +
                    std::to_string(seed) + " " + std::to_string(count);
  FILE* p = popen(cmd.c_str(), "r");
  EXPECT_NE(nullptr, p) << cmd;
  std::vector<std::vector<long long>> rows;
  if (p == nullptr) return rows;
  char line[512];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::vector<long long> row;
    char* s = line;
    char* end;
    for (long long v = strtoll(s, &end, 10); end != s; v = strtoll(s, &end, 10)) {
      row.push_back(v);
      s = end;
    }
    rows.push_back(row);
  }
  EXPECT_EQ(0, pclose(p)) << cmd;
  EXPECT_EQ(static_cast<size_t>(count), rows.size()) << "the reference (python3) must run";
  return rows;
}

TimeStamp Utc(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s) {
  TimeFields f{y, mo - 1, d, 0, 0, h, mi, s, 0};
  TimeStamp t;
  Time_Compose(&f, &t);
  return t;
}

TEST(DateTime, CalendarBasics) {
  EXPECT_EQ(10957, Time_DaysBeforeYear(2000));
  EXPECT_EQ(0, Time_DaysBeforeYear(1970));
  EXPECT_EQ(-719162, Time_DaysBeforeYear(1));
  EXPECT_EQ(1, Time_IsLeapYear(2000));
  EXPECT_EQ(0, Time_IsLeapYear(1900));
  EXPECT_EQ(1, Time_IsLeapYear(0));
  EXPECT_EQ(1, Time_IsLeapYear(-4));
  EXPECT_EQ(0, Time_YearsInCycle(365));  // 2000 has 366 days
  EXPECT_EQ(1, Time_YearsInCycle(366));
  EXPECT_EQ(399, Time_YearsInCycle(TIME_DAYS_PER_CYCLE - 1));

  TimeStamp t{-1, 0};
  TimeFields f;
  Time_Split(&t, &f);
  EXPECT_EQ(1969, f.year);
  EXPECT_EQ(11, f.month);
  EXPECT_EQ(31, f.day);
  EXPECT_EQ(3, f.weekday);  // Wednesday
  EXPECT_EQ(364, f.yearDay);

  TimeStamp n{5, -1};
  Time_Normalize(&n);
  EXPECT_EQ(4, n.day);
  EXPECT_EQ(TIME_MS_PER_DAY - 1, n.milliseconds);
}

TEST(DateTime, ComposeCarries) {
  struct Case {
    TimeFields in;
    int32_t y, mo, d, h, mi;
  } cases[] = {
      {{2009, 0, 32, 0, 0, 0, 0, 0, 0}, 2009, 1, 1, 0, 0},    // 2009-01-32 is 1 February
      {{2008, 12, 1, 0, 0, 0, 0, 0, 0}, 2009, 0, 1, 0, 0},    // month 12 of 2008
      {{2009, 5, 10, 0, 0, 0, -1, 0, 0}, 2009, 5, 9, 23, 59}, // minute -1
      {{2009, 1, 31, 0, 0, 0, 0, 0, 0}, 2009, 2, 3, 0, 0},    // 31 February
      {{2000, -1, 1, 0, 0, 25, 0, 0, 0}, 1999, 11, 2, 1, 0},
  };
  for (const Case& c : cases) {
    TimeStamp t;
    Time_Compose(&c.in, &t);
    TimeFields f;
    Time_Split(&t, &f);
    EXPECT_EQ(c.y, f.year);
    EXPECT_EQ(c.mo, f.month);
    EXPECT_EQ(c.d, f.day);
    EXPECT_EQ(c.h, f.hour);
    EXPECT_EQ(c.mi, f.minute);
  }
}

TEST(DateTime, SplitAgainstPythonDatetime) {
  for (const auto& row : Reference("split", 11, 4000)) {
    ASSERT_EQ(11u, row.size());
    TimeStamp t{static_cast<int32_t>(row[0]), static_cast<int32_t>(row[1])};
    TimeFields f;
    Time_Split(&t, &f);
    int32_t got[9] = {f.year, f.month, f.day, f.weekday, f.yearDay, f.hour, f.minute, f.second, f.millisecond};
    for (int i = 0; i < 9; i++) ASSERT_EQ(row[2 + i], got[i]) << "day " << row[0] << " field " << i;
    TimeStamp back;
    Time_Compose(&f, &back);
    ASSERT_EQ(1, Time_Compare(&t, &back, TIME_EQUAL)) << row[0];
  }
}

TEST(DateTime, ComposeAgainstPythonDatetime) {
  for (const auto& row : Reference("compose", 12, 4000)) {
    ASSERT_EQ(9u, row.size());
    TimeFields f{};
    f.year = static_cast<int32_t>(row[0]);
    f.month = static_cast<int32_t>(row[1]);
    f.day = static_cast<int32_t>(row[2]);
    f.hour = static_cast<int32_t>(row[3]);
    f.minute = static_cast<int32_t>(row[4]);
    f.second = static_cast<int32_t>(row[5]);
    f.millisecond = static_cast<int32_t>(row[6]);
    f.weekday = 99;  // ignored
    f.yearDay = -5;
    TimeStamp t;
    Time_Compose(&f, &t);
    ASSERT_EQ(row[7], t.day) << row[0] << " " << row[1] << " " << row[2];
    ASSERT_EQ(row[8], t.milliseconds) << row[0] << " " << row[1] << " " << row[2];
  }
}

TEST(DateTime, AddCompareAndDiff) {
  TimeStamp t = Utc(2009, 3, 15, 12, 0, 0);
  TimeStamp u = t;
  Time_AddSeconds(&u, 86400 * 3 + 5);
  EXPECT_EQ(t.day + 3, u.day);
  EXPECT_EQ(259205, Time_DiffSeconds(&u, &t));
  EXPECT_EQ(-259205, Time_DiffSeconds(&t, &u));
  Time_AddSeconds(&u, -(86400 * 3 + 5));
  EXPECT_EQ(1, Time_Compare(&t, &u, TIME_EQUAL));
  Time_AddSeconds(&u, -43201);  // across midnight backwards
  EXPECT_EQ(t.day - 1, u.day);
  EXPECT_EQ(TIME_MS_PER_DAY - 1000, u.milliseconds);
  Time_AddSeconds(&u, 0);
  EXPECT_EQ(TIME_MS_PER_DAY - 1000, u.milliseconds);

  TimeStamp a{10, 500}, b{10, 1499};
  EXPECT_EQ(0, Time_DiffSeconds(&b, &a));  // 999 ms truncate to 0
  TimeStamp c{11, 0};
  EXPECT_EQ(86399, Time_DiffSeconds(&c, &b));
  struct {
    int32_t op, less, equal, greater;
  } ops[] = {{0, 1, 0, 0}, {1, 0, 0, 1}, {2, 1, 1, 0}, {3, 0, 1, 1}, {4, 0, 1, 0}, {5, 1, 0, 1}, {9, 0, 0, 0}};
  for (const auto& o : ops) {
    EXPECT_EQ(o.less, Time_Compare(&a, &b, o.op)) << o.op;
    EXPECT_EQ(o.equal, Time_Compare(&a, &a, o.op)) << o.op;
    EXPECT_EQ(o.greater, Time_Compare(&c, &a, o.op)) << o.op;
  }
}

// Local time uses the zone's standard bias only: New York in July is still UTC-5.
TEST(DateTime, LocalTimeUsesTheStandardBiasOnly) {
  struct Case {
    const char* zone;
    int32_t bias;
  } cases[] = {{"Asia/Tokyo", -540}, {"America/New_York", 300}};
  for (const Case& c : cases) {
    ZoneGuard zone(c.zone);
    EXPECT_EQ(c.bias, Time_GetZoneBias());
    for (int32_t month : {1, 7}) {
      TimeStamp noon = Utc(2009, month, 15, 12, 0, 0);
      TimeFields f;
      Time_SplitLocal(&noon, &f);
      EXPECT_EQ(12 - c.bias / 60, f.hour) << c.zone << " month " << month;
      TimeStamp back;
      Time_ComposeLocal(&f, &back);
      EXPECT_EQ(1, Time_Compare(&noon, &back, TIME_EQUAL));
    }
    TimeStamp now;
    ASSERT_EQ(1, Time_Now(&now));
    time_t wall = time(nullptr);
    TimeStamp wallStamp{static_cast<int32_t>(wall / 86400), static_cast<int32_t>(wall % 86400) * 1000};
    EXPECT_LE(std::abs(Time_DiffSeconds(&now, &wallStamp)), 2) << c.zone;
  }
}

struct ParseCase {
  const char* text;
  int32_t flags;
  bool ok;
  int32_t y, mo, d, h, mi, s;
  bool local;  // the fields are local time
};

TEST(DateTime, ParseDateTexts) {
  const ParseCase cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 6, true, 1994, 11, 6, 8, 49, 37, false},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 6, true, 1994, 11, 6, 8, 49, 37, false},
      {"Sun Nov  6 08:49:37 1994", 6, true, 1994, 11, 6, 8, 49, 37, false},
      {"Sun Nov  6 08:49:37 1994", 0, true, 1994, 11, 6, 8, 49, 37, true},
      {"2009-03-15T12:30:00Z", 6, true, 2009, 3, 15, 12, 30, 0, false},
      {"2009-03-15T12:30:00+09:00", 6, true, 2009, 3, 15, 3, 30, 0, false},
      {"20090315T123000", 6, true, 2009, 3, 15, 12, 30, 0, false},
      {"3/15/2009 1:05 PM EST", 6, true, 2009, 3, 15, 18, 5, 0, false},
      {"15 Mar 2009 (a comment)", 6, true, 2009, 3, 15, 0, 0, 0, false},
      {"1 Jan 99", 1, true, 1999, 1, 1, 0, 0, 0, true},
      {"Mar 15", 6, false, 0, 0, 0, 0, 0, 0, false},
      // Further forms the rules give.
      {"2009-03-15T12:30:00-05:30", 6, true, 2009, 3, 15, 18, 0, 0, false},
      {"2009-03-15T12:30:00+00:30", 6, true, 2009, 3, 15, 12, 0, 0, false},  // minus zero
      {"2009-03-15 12:30 +0900", 6, true, 2009, 3, 15, 3, 30, 0, false},
      {"March 1, 2009 12:00 a.m. JST", 6, true, 2009, 2, 28, 15, 0, 0, false},
      {"March 1, 2009 12", 6, false, 0, 0, 0, 0, 0, 0, false},  // a compact time of 2 digits
      {"Ma 1 2009", 6, true, 2009, 5, 1, 0, 0, 0, false},                       // M A is May
      {"1 Ju 2009", 6, true, 2009, 7, 1, 0, 0, 0, false},                       // J U is July
      {"1 Jan 2009 10:00 UT", 6, true, 2009, 1, 1, 10, 0, 0, false},
      {"20 Dec 44 B.C.", 6, true, -43, 12, 20, 0, 0, 0, false},
      {"1 Jan 2009 (nested (x) comment", 6, true, 2009, 1, 1, 0, 0, 0, false},  // ends inside
      {"Jan Feb 1 2009", 6, false, 0, 0, 0, 0, 0, 0, false},   // a second month
      {"1 2 Jan 2009", 6, false, 0, 0, 0, 0, 0, 0, false},     // a second day
      {"1 Jan 2009 Xyz", 6, false, 0, 0, 0, 0, 0, 0, false},   // unknown word
      {"1 Jan 2009 Decembers", 6, false, 0, 0, 0, 0, 0, 0, false},
      {"2009-03-15 123", 6, false, 0, 0, 0, 0, 0, 0, false},   // compact time of 3 digits
      {"1 Jan 2009 Q", 6, false, 0, 0, 0, 0, 0, 0, false},
      {"", 6, false, 0, 0, 0, 0, 0, 0, false},
  };
  ZoneGuard zone("Asia/Tokyo");
  for (const ParseCase& c : cases) {
    TimeStamp t{-7, -7};
    int32_t rc = Time_ParseText(c.text, static_cast<int32_t>(strlen(c.text)), c.flags, &t);
    ASSERT_EQ(c.ok ? 1 : 0, rc) << c.text;
    if (!c.ok) {
      EXPECT_EQ(-7, t.day) << c.text;  // not written
      continue;
    }
    TimeFields f;
    if (c.local) {
      Time_SplitLocal(&t, &f);
    } else {
      Time_Split(&t, &f);
    }
    EXPECT_EQ(c.y, f.year) << c.text;
    EXPECT_EQ(c.mo - 1, f.month) << c.text;
    EXPECT_EQ(c.d, f.day) << c.text;
    EXPECT_EQ(c.h, f.hour) << c.text;
    EXPECT_EQ(c.mi, f.minute) << c.text;
    EXPECT_EQ(c.s, f.second) << c.text;
  }
  TimeStamp t;
  ASSERT_EQ(1, Time_ParseText("2009-03-15T12:30:00.1234Z", 25, 6, &t));
  EXPECT_EQ((12 * 3600 + 30 * 60) * 1000 + 123, t.milliseconds);
  ASSERT_EQ(1, Time_ParseText("2009-03-15 1230.5", 17, 6, &t));  // a fraction of a minute
  EXPECT_EQ((12 * 3600 + 30 * 60 + 30) * 1000, t.milliseconds);
}

// Two-digit years without flag 1 land within 80 years before and 19 after the current year.
TEST(DateTime, TwoDigitYearsNearTheCurrentYear) {
  TimeStamp now;
  Time_Now(&now);
  TimeFields today;
  Time_SplitLocal(&now, &today);
  for (int32_t yy = 0; yy < 100; yy++) {
    char text[32];
    snprintf(text, sizeof text, "1 Jan %02d", yy);
    TimeStamp t;
    ASSERT_EQ(1, Time_ParseText(text, static_cast<int32_t>(strlen(text)), 4, &t)) << text;
    TimeFields f;
    Time_Split(&t, &f);
    EXPECT_EQ(yy, f.year % 100) << text;
    EXPECT_GE(f.year, today.year - 80) << text;
    EXPECT_LE(f.year, today.year + 19) << text;
    ASSERT_EQ(1, Time_ParseText(text, static_cast<int32_t>(strlen(text)), 5, &t));
    Time_Split(&t, &f);
    EXPECT_EQ(1900 + yy, f.year) << text;
  }
}

std::string Format(const char* format, const TimeFields& f) {
  int32_t need = Time_Format(nullptr, 0, format, &f);
  std::string out(static_cast<size_t>(need) + 1, '\0');
  EXPECT_EQ(need, Time_Format(out.data(), need + 1, format, &f)) << format;
  out.resize(static_cast<size_t>(need));
  return out;
}

TEST(DateTime, FormatConversions) {
  TimeFields f{2009, 2, 5, 4, 63, 0, 7, 9, 42};
  EXPECT_EQ("05 5 09 2009", Format("%d %#d %y %Y", f));
  EXPECT_EQ("Thu Thursday Mar March", Format("%a %A %b %B", f));
  EXPECT_EQ("12 AM 00 07 09 042 063 4 %", Format("%I %p %H %M %S %F %j %w %%", f));
  EXPECT_EQ("[]", Format("[%q]", f));  // an unknown conversion writes nothing
  EXPECT_EQ("[", Format("[%]", f));    // and consumes its byte
  EXPECT_EQ("x", Format("x%", f));
  f.hour = 13;
  EXPECT_EQ("01 PM", Format("%I %p", f));
  TimeFields bc{0, 0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ("1 B.C.", Format("%E", bc));
  bc.year = -43;
  EXPECT_EQ("44 B.C. -43", Format("%E %Y", bc));
  bc.year = 2009;
  EXPECT_EQ("2009", Format("%E", bc));

  TimeFields m{2009, 2, 15, 0, 73, 0, 0, 0, 0};
  EXPECT_EQ(7, Time_Format(nullptr, 0, "%Y-%m", &m));
  char small[8];
  memset(small, 'q', sizeof small);
  EXPECT_EQ(0, Time_Format(small, 5, "%Y-%m", &m));
  EXPECT_EQ(0, memcmp("2009-", small, 5));  // truncated, no NUL
  EXPECT_EQ('q', small[5]);
  EXPECT_EQ(0, Time_Format(small, 7, "%Y-%m", &m));  // no room for the NUL
  EXPECT_EQ(7, Time_Format(small, 8, "%Y-%m", &m));
  EXPECT_STREQ("2009-03", small);
}

TEST(DateTime, ZoneConversions) {
  TimeFields f{2009, 0, 1, 4, 0, 0, 0, 0, 0};
  {
    ZoneGuard zone("UTC");
    EXPECT_EQ("[][Z][Z]", Format("[%Z][%#Z][%#z]", f));
  }
  {
    ZoneGuard zone("Asia/Tokyo");
    EXPECT_EQ("+0900 +09:00", Format("%Z %z", f));
  }
  {
    ZoneGuard zone("America/St_Johns");
    EXPECT_EQ("-0330 -03:30", Format("%Z %z", f));
  }
}

// The conversions shared with strftime give its output in the C locale, on random dates. Deliberate
// deviation: %j is the day of the year counted from 0 here, from 1 in strftime.
TEST(DateTime, FormatsAgainstStrftime) {
  const char* shared = "%a|%A|%b|%B|%d|%H|%I|%m|%M|%p|%S|%w|%y|%Y|%%";
  ZoneGuard zone("Asia/Tokyo");
  for (const auto& row : Reference("split", 21, 500)) {
    TimeStamp t{static_cast<int32_t>(row[0]), static_cast<int32_t>(row[1])};
    TimeFields f;
    Time_Split(&t, &f);
    tm c{};
    c.tm_year = f.year - 1900;
    c.tm_mon = f.month;
    c.tm_mday = f.day;
    c.tm_wday = f.weekday;
    c.tm_yday = f.yearDay;
    c.tm_hour = f.hour;
    c.tm_min = f.minute;
    c.tm_sec = f.second;
    char expected[256];
    ASSERT_GT(strftime(expected, sizeof expected, shared, &c), 0u);
    ASSERT_EQ(expected, Format(shared, f));
    char day[8];
    strftime(day, sizeof day, "%j", &c);
    EXPECT_EQ(atoi(day) - 1, atoi(Format("%j", f).c_str()));
    // In a zone without daylight saving %Z is strftime's %z.
    c.tm_isdst = 0;
    c.tm_gmtoff = 9 * 3600;
    strftime(expected, sizeof expected, "%z", &c);
    EXPECT_EQ(expected, Format("%Z", f));
  }
}

}  // namespace
