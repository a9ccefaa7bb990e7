// Date: composition with carries and the two-digit year rule, the valid range, setters on valid and
// invalid dates, the text forms with a fixed zone bias, the date text hook, the script clock's fake
// source and the profiles.
#include "script/jsb_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "script/tests/jsb_script_run.h"

namespace {

// The process zone for one scope (a POSIX zone text, so no zone database is needed).
struct ZoneScope {
  // POSIX writes the offset as hours west of UTC, so "JST-9" is nine hours ahead of UTC and
  // "EST5EDT" five behind.
  explicit ZoneScope(const char* zone) {
    setenv("TZ", zone, 1);
    // Changing the environment is not enough by itself: tzset makes the C library read TZ again.
    tzset();
  }
  // TZ ends up unset, whatever it held before the scope, so scopes must follow one another and not
  // nest.
  ~ZoneScope() {
    unsetenv("TZ");
    tzset();
  }
};

// 2001-02-03 04:05:06.789 UTC.
int32_t FakeNow(TimeStamp* out) {
  // Day number counted from 1970-01-01: 11323 days reach 2001-01-01, and 33 more reach February 3.
  out->day = 11356;
  // Milliseconds into that day: 245 minutes make 14706 seconds, which gives 14706789. With the day
  // above, the time value is 11356 * 86400000 + 14706789 = 981173106789, the number the clock test
  // expects.
  out->milliseconds = ((4 * 60 + 5) * 60 + 6) * 1000 + 789;
  return 1;
}
// The tick count stands still, so a script's expected time does not depend on how long the test
// takes.
uint32_t FakeTicks() { return 0; }
const JsClockSource FAKE_CLOCK = {FakeNow, FakeTicks};

TEST(DateBuiltin, CompositionRangeAndSetters) {
  // Declared before the ScriptRun, so the zone is set before the engine starts and is dropped
  // after the engine is gone. With a zero bias, local fields equal UTC fields.
  ZoneScope utc("UTC0");
  ScriptRun e;
  // Months count from 0 and carry into the year: month -13 of 2000 is two years back plus 11, so
  // December 1998. Day 0 is the last day of the month before. Years 0 to 99 mean 19xx in the
  // constructor and setYear, but setFullYear(5) is year 5. Date.UTC() therefore starts at 1900.
  // The range ends at exactly 8.64e15 ms either way, and one more gives NaN. On an invalid date
  // setMonth stays NaN, while setFullYear starts again from time 0. January 31 with setMonth(1)
  // becomes February 31, which carries to March 2 in a leap year.
  const ScriptCase cases[] = {
      {"out = new Date(99, 0).getFullYear() + ' ' + new Date(100, 0).getFullYear() + ' ' + new Date(-1, "
       "0).getFullYear();",
       "1999 100 -1"},
      {"var d = new Date(2001, 12, 1); out = d.getFullYear() + '-' + d.getMonth() + '-' + d.getDate();", "2002-0-1"},
      {"var d = new Date(2001, 2, 0); out = d.getMonth() + '-' + d.getDate();", "1-28"},
      {"var d = new Date(2000, 0, 1, 25); out = d.getDate() + ' ' + d.getHours();", "2 1"},
      {"var d = new Date(2000, 0, 1, 0, 0, 0, -1); out = d.getFullYear() + ' ' + d.getMilliseconds();", "1999 999"},
      {"out = new Date(2000, -13, 1).getFullYear() + ' ' + new Date(2000, -13, 1).getMonth();", "1998 11"},
      {"out = Date.UTC() + ' ' + Date.UTC() / 86400000 + ' ' + Date.UTC(2000, 0, 1, 25) + ' ' + Date.UTC(2000, NaN);",
       "-2208988800000 -25567 946774800000 NaN"},
      {"out = new Date(8.64e15).getTime() + ' ' + new Date(8.64e15 + 1).getTime() + ' ' + new Date(-8.64e15).getTime()"
       " + ' ' + new Date(-8.64e15 - 1).getTime() + ' ' + new Date(NaN).getTime() + ' ' + new "
       "Date(Infinity).getTime();",
       "8640000000000000 NaN -8640000000000000 NaN NaN NaN"},
      {"var d = new Date(0); out = d.setTime(8.64e15 + 1) + ' ' + d.getFullYear() + ' ' + d.setTime(1000) + ' ' +"
       " d.getSeconds();",
       "NaN NaN 1000 1"},
      {"out = new Date(275760, 8, 13).getTime() + ' ' + new Date(275760, 8, 14).getTime() + ' ' +"
       " new Date(1e9, 0).getTime();",
       "8640000000000000 NaN NaN"},
      {"var d = new Date(0); d.setYear(5); var a = d.getFullYear(); d.setFullYear(5); out = a + ' ' + d.getFullYear() +"
       " ' ' + d.getYear();",
       "1905 5 -1895"},
      {"var d = new Date(0); out = d.setDate() + ' ' + d.getTime() + ' ' + d.setMonth(3) + ' ' + d.setFullYear(2000) +"
       " ' ' + d.getMonth() + ' ' + d.getDate();",
       "NaN NaN NaN 946684800000 0 1"},
      {"var d = new Date(2000, 0, 31); d.setDate(15, 7); out = d.getMonth() + ' ' + d.getDate();", "0 15"},
      {"var d = new Date(2000, 0, 31); d.setMonth(1); out = d.getMonth() + ' ' + d.getDate();", "2 2"},
      {"var d = new Date(2000, 0, 1); d.setHours(48, 30); out = d.getDate() + ' ' + d.getHours() + ':' +"
       " d.getMinutes();",
       "3 0:30"},
      {"var d = new Date(2000, 0, 1); d.setUTCMinutes(90, 5, 7); out = d.getUTCHours() + ' ' + d.getUTCMinutes() + ' ' "
       "+"
       " d.getUTCSeconds() + ' ' + d.getUTCMilliseconds();",
       "1 30 5 7"},
      {"var d = new Date(0); out = d.setSeconds(Infinity) + ' ' + d.getSeconds();", "NaN NaN"},
      {"out = Date.parse('Jan 1 2000 00:00:00 GMT') + ' ' + Date.parse('not a date') + ' ' +"
       " new Date('2000-01-01T00:00:00Z').getTime();",
       "946684800000 NaN 946684800000"},
      {"out = new Date(2001, 0, 1).getDay() + ' ' + new Date(0).getUTCDay() + ' ' + new Date(0).getTimezoneOffset();",
       "1 4 0"},
      {"var d = new Date(1000); out = d.valueOf() + (d - 0) + ' ' + typeof (d + 1) + ' ' + (+new Date(NaN));",
       "2000 string NaN"},
      {"var d = new Date({valueOf: function () { return 5000; }}); out = d.getTime();", "5000"},
      {"try { Date.prototype.getTime.call({}); } catch (x) { out = x.name + ': ' + x.message; }",
       "TypeError: Object is used with an inappropriate method."},
      {"out = Date.prototype.getTime() + ' ' + Object.prototype.toString.call(Date.prototype);", "NaN [object Date]"},
  };
  RunCases(e, cases, std::size(cases));
}

TEST(DateBuiltin, TextFormsWithTheZoneBias) {
  // One script joins all eight text forms with '|', so a single comparison covers their order,
  // padding and zone suffix.
  const char* const forms =
      "var d = new Date(Date.UTC(2001, 1, 3, 4, 5, 6)); out = [d.toString(), d.toDateString(), d.toTimeString(),"
      " d.toLocaleString(), d.toLocaleDateString(), d.toLocaleTimeString(), d.toUTCString(), "
      "d.toGMTString()].join('|');";
  {
    ZoneScope zone("JST-9");
    ScriptRun e;
    // 04:05:06 UTC plus nine hours is 13:05:06 in the local forms; the last two forms stay in UTC.
    // toString puts the zone before the year, and the locale forms carry no zone.
    EXPECT_EQ(e.Run(forms),
              "Sat Feb 03 13:05:06 UTC+0900 2001|Sat Feb 03 2001|13:05:06 UTC+0900|Saturday, February 03, 2001 "
              "13:05:06|Saturday, February 03, 2001|13:05:06|Sat, 03 Feb 2001 04:05:06 UTC|Sat, 03 Feb 2001 04:05:06 "
              "UTC");
    // The offset is in minutes and has the opposite sign to the printed bias: UTC+0900 gives -540.
    // Local midnight on 2001-01-01 comes nine hours before UTC midnight: 978307200000 - 32400000 =
    // 978274800000.
    EXPECT_EQ(e.Run("out = new Date(0).getTimezoneOffset() + ' ' + new Date(2001, 0, 1).getTime() + ' ' +"
                    " new Date(0).getHours();"),
              "-540 978274800000 9");
  }
  {
    ZoneScope zone("UTC0");
    ScriptRun e;
    // A zero bias prints plain "UTC" with no digits, and an invalid date prints "NaN" in both
    // forms.
    EXPECT_EQ(
        e.Run("out = new Date(0).toString() + '|' + new Date(NaN).toString() + '|' + new Date(NaN).toUTCString();"),
        "Thu Jan 01 00:00:00 UTC 1970|NaN|NaN");
  }
  {
    // A fixed bias: no daylight saving time in July.
    ZoneScope zone("EST5EDT");
    ScriptRun e;
    // Noon UTC less five hours is 7; with daylight saving time it would be 8.
    EXPECT_EQ(e.Run("out = new Date(Date.UTC(2001, 6, 1, 12)).getHours() + ' ' + new Date(0).getTimezoneOffset();"),
              "7 300");
  }
}

// The stamp is read only when valid is nonzero; for an invalid date the text shows day 0. Printing
// each argument lets the test see exactly what the engine passed.
JsString HookText(int32_t valid, const TimeStamp* stamp, int32_t form, int32_t charset) {
  const std::string text = "hook " + std::to_string(valid) + " " + std::to_string(valid ? stamp->day : 0) + " " +
                           std::to_string(form) + " " + std::to_string(charset);
  return Js_NewString(text.data(), (int32_t)text.size());
}

// new Date() and Date() read the runtime's clock; the environment's hook replaces every text.
TEST(DateBuiltin, ClockSourceAndTextHook) {
  ZoneScope utc("UTC0");
  ScriptRun e;
  // Set before the first script runs, so that script already gets the fixed time.
  e.runtime.clock.source = &FAKE_CLOCK;
  // Date called without new ignores its arguments: Date(2020, 1) still gives the text of the
  // current time.
  EXPECT_EQ(e.Run("var d = new Date(); out = d.getTime() + ' ' + d.getUTCHours() + ' ' + d.getMilliseconds() + ' ' +"
                  " Date(2020, 1);"),
            "981173106789 4 789 Sat Feb 03 04:05:06 UTC 2001");
  // The hook is stored as an integer, so the compiler cannot check its signature: HookText must
  // keep the parameters the engine calls it with. It is installed after the first script, which
  // shows the built-in text.
  e.env->dateTextHook = (intptr_t)HookText;
  // An invalid date reaches the hook too, with valid 0, instead of printing "NaN". toUTCString
  // passes form 6, while toString and a plain Date() call pass form 0.
  EXPECT_EQ(e.Run("out = new Date(86400000).toUTCString() + '|' + new Date(NaN).toString() + '|' + Date();"),
            "hook 1 1 6 35|hook 0 0 0 35|hook 1 11356 0 35");
}

TEST(DateBuiltin, Profiles) {
  ZoneScope utc("UTC0");
  {
    ScriptRun e(JS_INTEGER_ONLY);
    // In this profile a Date still holds its fields: getFullYear reads 2000 and setMonth(1) takes
    // effect. The time value is not given out, so valueOf and the setter's result are NaN, and
    // getTime, setTime and Date.UTC do not exist.
    EXPECT_EQ(e.Run("var d = new Date(2000, 0, 1); out = d.valueOf() + ' ' + d.getFullYear() + ' ' + typeof d.getTime +"
                    " ' ' + typeof Date.UTC + ' ' + typeof d.setTime + ' ' + d.setMonth(1) + ' ' + d.getMonth();"),
              "NaN 2000 undefined undefined undefined NaN 1");
  }
  {
    ScriptRun e(JS_NO_LEGACY);
    // The four typeof results are joined without separators: three missing legacy methods, then
    // getFullYear, which stays.
    EXPECT_EQ(e.Run("var d = new Date(0); out = typeof d.getYear + typeof d.setYear + typeof d.toGMTString +"
                    " typeof d.getFullYear;"),
              "undefinedundefinedundefinedfunction");
  }
}

}  // namespace
