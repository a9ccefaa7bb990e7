#include "foundation/port/date_time.h"

#include "foundation/port/port_ticks.h"

namespace {

constexpr int32_t kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Day and month names: one pool each, {offset, length} per entry.
struct NameEntry {
  int32_t offset;
  int32_t length;
};
constexpr char kDayNamePool[] = "SundayMondayTuesdayWednesdayThursdayFridaySaturday";
constexpr NameEntry kDayNames[7] = {{0, 6}, {6, 6}, {12, 7}, {19, 9}, {28, 8}, {36, 6}, {42, 8}};
constexpr char kMonthNamePool[] = "JanuaryFebruaryMarchAprilMayJuneJulyAugustSeptemberOctoberNovemberDecember";
constexpr NameEntry kMonthNames[12] = {{0, 7},  {7, 8},  {15, 5}, {20, 5}, {25, 3}, {28, 4},
                                       {32, 4}, {36, 6}, {42, 9}, {51, 7}, {58, 8}, {66, 8}};

// Kinds of the parser's keywords.
enum KeywordKind : int32_t { KW_WEEKDAY = 0, KW_MONTH = 1, KW_ZONE = 2, KW_AMPM = 3, KW_ERA = 4 };

struct Keyword {
  const char* text;
  int32_t kind;
  int32_t value;
};

// In match order: the first keyword that begins with a word is the word's meaning.
constexpr Keyword kKeywords[] = {
    {"SUNDAY", KW_WEEKDAY, 0},   {"MONDAY", KW_WEEKDAY, 1}, {"TUESDAY", KW_WEEKDAY, 2},
    {"WEDNESDAY", KW_WEEKDAY, 3}, {"THURSDAY", KW_WEEKDAY, 4}, {"FRIDAY", KW_WEEKDAY, 5},
    {"SATURDAY", KW_WEEKDAY, 6}, {"DECEMBER", KW_MONTH, 11}, {"NOVEMBER", KW_MONTH, 10},
    {"OCTOBER", KW_MONTH, 9},    {"SEPTEMBER", KW_MONTH, 8}, {"AUGUST", KW_MONTH, 7},
    {"JULY", KW_MONTH, 6},       {"JUNE", KW_MONTH, 5},      {"MAY", KW_MONTH, 4},
    {"APRIL", KW_MONTH, 3},      {"MARCH", KW_MONTH, 2},     {"FEBRUARY", KW_MONTH, 1},
    {"JANUARY", KW_MONTH, 0},    {"GMT", KW_ZONE, 0},        {"UT", KW_ZONE, 0},
    {"UTC", KW_ZONE, 0},         {"EST", KW_ZONE, 300},      {"EDT", KW_ZONE, 240},
    {"CST", KW_ZONE, 360},       {"CDT", KW_ZONE, 300},      {"MST", KW_ZONE, 420},
    {"MDT", KW_ZONE, 360},       {"PST", KW_ZONE, 480},      {"PDT", KW_ZONE, 420},
    {"JST", KW_ZONE, -540},      {"AM", KW_AMPM, 0},         {"A.M.", KW_AMPM, 0},
    {"PM", KW_AMPM, 1},          {"P.M.", KW_AMPM, 1},       {"BC", KW_ERA, 0},
    {"B.C.", KW_ERA, 0},         {"AD", KW_ERA, 1},          {"A.D.", KW_ERA, 1},
};

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

int64_t DaysBeforeYear64(int64_t year) {
  int64_t y = year - 1;
  // Days from 0001-01-01 to 1 January of year, minus those to 1970-01-01 (719,162).
  return 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400) - 719162;
}

bool IsLeap64(int64_t y) { return (FloorMod(y, 4) == 0 && FloorMod(y, 100) != 0) || FloorMod(y, 400) == 0; }

void NormalizeInto(int64_t day, int64_t ms, TimeStamp* out) {
  day += FloorDiv(ms, TIME_MS_PER_DAY);
  out->day = static_cast<int32_t>(day);
  out->milliseconds = static_cast<int32_t>(FloorMod(ms, TIME_MS_PER_DAY));
}

void ComposeInto(const TimeFields* f, int64_t extraMs, TimeStamp* out) {
  int64_t year = static_cast<int64_t>(f->year) + FloorDiv(f->month, 12);
  int64_t month = FloorMod(f->month, 12);
  int64_t days = kDaysBeforeMonth[IsLeap64(year) ? 1 : 0][month] + static_cast<int64_t>(f->day) +
                 DaysBeforeYear64(year) - 1;
  days += FloorDiv(f->hour, 24) + FloorDiv(f->minute, 1440) + FloorDiv(f->second, 86400) +
          FloorDiv(f->millisecond, TIME_MS_PER_DAY);
  int64_t ms = FloorMod(f->hour, 24) * 3600000 + FloorMod(f->minute, 1440) * 60000 +
               FloorMod(f->second, 86400) * 1000 + FloorMod(f->millisecond, TIME_MS_PER_DAY);
  NormalizeInto(days, ms + extraMs, out);
}

int64_t BiasMs() { return static_cast<int64_t>(Port_GetTimeZoneBias()) * 60000; }

}  // namespace

int32_t Time_DaysBeforeYear(int32_t year) { return static_cast<int32_t>(DaysBeforeYear64(year)); }

int32_t Time_IsLeapYear(int32_t year) { return IsLeap64(year) ? 1 : 0; }

int32_t Time_YearsInCycle(int32_t dayOffset) {
  int64_t years = dayOffset / 365;
  auto start = [](int64_t y) { return DaysBeforeYear64(2000 + y) - TIME_DAY_2000; };
  while (years > 0 && start(years) > dayOffset) years--;
  while (start(years + 1) <= dayOffset) years++;
  return static_cast<int32_t>(years);
}

void Time_Normalize(TimeStamp* stamp) { NormalizeInto(stamp->day, stamp->milliseconds, stamp); }

void Time_Split(const TimeStamp* stamp, TimeFields* fields) {
  TimeStamp s = *stamp;
  Time_Normalize(&s);
  int64_t d = static_cast<int64_t>(s.day) - TIME_DAY_2000;
  int64_t cycles = FloorDiv(d, TIME_DAYS_PER_CYCLE);
  int64_t year = 2000 + 400 * cycles + Time_YearsInCycle(static_cast<int32_t>(d - TIME_DAYS_PER_CYCLE * cycles));
  int32_t yearDay = static_cast<int32_t>(s.day - DaysBeforeYear64(year));
  const int32_t* before = kDaysBeforeMonth[IsLeap64(year) ? 1 : 0];
  int32_t m = yearDay / 31;
  if (m < 11 && yearDay >= before[m + 1]) m++;
  fields->year = static_cast<int32_t>(year);
  fields->month = m;
  fields->day = yearDay - before[m] + 1;
  fields->weekday = static_cast<int32_t>(FloorMod(static_cast<int64_t>(s.day) + 4, 7));
  fields->yearDay = yearDay;
  int32_t ms = s.milliseconds;
  fields->hour = ms / 3600000;
  fields->minute = ms / 60000 % 60;
  fields->second = ms / 1000 % 60;
  fields->millisecond = ms % 1000;
}

void Time_SplitLocal(const TimeStamp* stamp, TimeFields* fields) {
  TimeStamp local;
  NormalizeInto(stamp->day, static_cast<int64_t>(stamp->milliseconds) - BiasMs(), &local);
  Time_Split(&local, fields);
}

void Time_Compose(const TimeFields* fields, TimeStamp* stamp) { ComposeInto(fields, 0, stamp); }

void Time_ComposeLocal(const TimeFields* fields, TimeStamp* stamp) { ComposeInto(fields, BiasMs(), stamp); }

void Time_AddSeconds(TimeStamp* stamp, int32_t seconds) {
  int64_t s = seconds, day = stamp->day, ms = stamp->milliseconds;
  if (s >= 1) {
    day += s / 86400;
    ms += (s % 86400) * 1000;
  } else {
    day -= (-s) / 86400;
    ms += (s + 86400 * ((-s) / 86400)) * 1000;
  }
  NormalizeInto(day, ms, stamp);
}

int32_t Time_Now(TimeStamp* stamp) {
  TimeFields f{};
  Port_GetLocalTime(&f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second, &f.millisecond);
  Time_ComposeLocal(&f, stamp);
  return 1;
}

int32_t Time_GetZoneBias() { return Port_GetTimeZoneBias(); }

int32_t Time_Compare(const TimeStamp* a, const TimeStamp* b, int32_t op) {
  int32_t order = a->day != b->day ? (a->day < b->day ? -1 : 1)
                  : a->milliseconds != b->milliseconds ? (a->milliseconds < b->milliseconds ? -1 : 1)
                                                       : 0;
  switch (op) {
    case TIME_LESS: return order < 0;
    case TIME_GREATER: return order > 0;
    case TIME_LESS_EQUAL: return order <= 0;
    case TIME_GREATER_EQUAL: return order >= 0;
    case TIME_EQUAL: return order == 0;
    case TIME_NOT_EQUAL: return order != 0;
    default: return 0;
  }
}

int32_t Time_DiffSeconds(const TimeStamp* a, const TimeStamp* b) {
  bool aEarlier = Time_Compare(a, b, TIME_LESS) != 0;
  const TimeStamp* x = aEarlier ? b : a;
  const TimeStamp* y = aEarlier ? a : b;
  int64_t magnitude = (static_cast<int64_t>(x->day) - y->day) * 86400 +
                      (static_cast<int64_t>(x->milliseconds) - y->milliseconds) / 1000;
  return static_cast<int32_t>(aEarlier ? -magnitude : magnitude);
}

// ---- Parsing ----

namespace {

constexpr int32_t kUnset = -0x7FFFFFFF - 1;
constexpr int64_t kValueCap = 1000000000000000LL;  // digits beyond this keep the value from overflowing

struct ParseState {
  int32_t flags;
  int64_t year = kUnset, month = kUnset, day = kUnset;
  int64_t hour = kUnset, minute = kUnset, second = kUnset, millisecond = kUnset;
  bool numericZone = false;
  int64_t numericOffset = 0;
  bool namedZone = false;
  int64_t namedOffset = 0;
  int32_t ampm = -1;
  int32_t era = -1;
  char previous = ' ';
  bool dateDash = false, timeColon = false, fraction = false, hhmm = false, pendingMinutes = false;
  bool minusZero = false;
};

bool IsSet(int64_t v) { return v != kUnset; }

bool IsFollower(uint8_t b) {
  return b == ':' || b == ',' || b == '/' || b == '-' || b == '.' || b == 'T' || b == 't';
}

bool IsLetter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

// Interprets one number; false when the text breaks a rule.
bool TakeNumber(ParseState& st, int64_t value, int32_t digits, int64_t fraction, char follower) {
  if ((st.previous == '+' || st.previous == '-') && !st.dateDash) {
    int64_t offset = value < 24 ? value * 60 : (value / 100) * 60 + value % 100;
    if (st.previous == '+') offset = -offset;
    st.numericZone = true;
    st.numericOffset = offset;
    if (follower == ':') {
      st.pendingMinutes = true;
      st.minusZero = st.previous == '+' && offset == 0;
    }
    return true;
  }
  if (st.pendingMinutes) {
    if (st.minusZero) {
      st.numericOffset = -value;
    } else if (st.numericOffset >= 0) {
      st.numericOffset += value;
    } else {
      st.numericOffset -= value;
    }
    st.pendingMinutes = st.minusZero = false;
    return true;
  }
  if (st.fraction) {
    if (st.hhmm) {
      int64_t ms = fraction * 60000 / 100000;  // the fraction is of a minute
      st.second = ms / 1000;
      st.millisecond = ms % 1000;
    } else {
      st.millisecond = fraction / 100;
    }
    st.fraction = false;
    return true;
  }
  if (!IsSet(st.year) &&
      (value >= 70 || (IsSet(st.month) && IsSet(st.day) && !st.timeColon && follower != ':'))) {
    if (digits >= 6 && (follower == 'T' || follower == 't')) {
      st.year = value / 10000;
      st.month = (value / 100) % 100 - 1;
      st.day = value % 100;
    } else {
      st.year = value;
    }
    st.dateDash = follower == '-' && !IsSet(st.month) && !IsSet(st.day);
    return true;
  }
  if (st.previous == '-' && st.dateDash) {
    if (IsSet(st.day)) return false;
    if (!IsSet(st.month)) {
      st.month = value - 1;
    } else {
      st.day = value;
    }
    st.dateDash = follower == '-';
    return true;
  }
  if (follower == ':') {
    if (!IsSet(st.hour)) {
      st.hour = value;
      st.timeColon = true;
    } else if (!IsSet(st.minute)) {
      st.minute = value;
      st.timeColon = true;
    } else {
      if (IsSet(st.second)) return false;
      st.second = value;
      st.timeColon = false;
    }
    return true;
  }
  if (follower == '/') {
    if (!IsSet(st.month)) {
      st.month = value - 1;
    } else {
      if (IsSet(st.day)) return false;
      st.day = value;
    }
    return true;
  }
  bool timeRule = false;
  if (IsSet(st.year) && IsSet(st.month) && IsSet(st.day) && !IsSet(st.hour) && !IsSet(st.minute) &&
      !IsSet(st.second)) {
    st.timeColon = false;
    if (digits == 4) {
      value *= 100;
      st.hhmm = true;
    } else if (digits != 6) {
      return false;
    }
    st.hour = value / 10000;
    st.minute = (value / 100) % 100;
    st.second = value % 100;
    timeRule = true;
  } else if (IsSet(st.hour) && !IsSet(st.minute)) {
    st.minute = value;
    st.hhmm = true;
    st.timeColon = false;
    timeRule = true;
  } else if (IsSet(st.hour) && IsSet(st.minute) && !IsSet(st.second) && !st.hhmm) {
    st.second = value;
    st.timeColon = false;
    timeRule = true;
  }
  if (timeRule) {
    if (follower == '.') st.fraction = true;
    return true;
  }
  if (IsSet(st.day)) return false;
  st.day = value;
  if (!IsSet(st.month) && !IsSet(st.year) && follower == '-') st.dateDash = true;
  return true;
}

// Interprets one word of length bytes; false when the text breaks a rule.
bool TakeWord(ParseState& st, const uint8_t* word, int32_t length) {
  int32_t dots = 0;
  for (int32_t i = 0; i < length; i++) dots += word[i] == '.';
  if (length < dots + 2) {
    uint8_t c = word[0];
    if (length == 1 && (c == 'T' || c == 't')) return IsSet(st.year) && IsSet(st.month) && IsSet(st.day);
    if (length == 1 && (c == 'Z' || c == 'z') && IsSet(st.hour) && IsSet(st.minute)) {
      st.numericZone = true;
      st.numericOffset = 0;
      return true;
    }
    return false;
  }
  for (const Keyword& k : kKeywords) {
    int32_t i = 0;
    for (; i < length && k.text[i] != 0; i++) {
      uint8_t c = word[i];
      if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
      if (c != static_cast<uint8_t>(k.text[i])) break;
    }
    if (i < length) continue;  // the word is not a beginning of this keyword
    switch (k.kind) {
      case KW_WEEKDAY: break;
      case KW_MONTH:
        if (IsSet(st.month)) return false;
        st.month = k.value;
        break;
      case KW_ZONE:
        st.namedZone = true;
        st.namedOffset = k.value;
        break;
      case KW_AMPM: st.ampm = k.value; break;
      default: st.era = k.value; break;
    }
    return true;
  }
  return false;
}

int32_t Clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

}  // namespace

int32_t Time_ParseText(const char* text, int32_t length, int32_t flags, TimeStamp* out) {
  if (text == nullptr || length < 1) return 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  ParseState st;
  st.flags = flags;
  int32_t i = 0;
  while (i < length) {
    uint8_t b = s[i];
    if (b <= 0x20) {
      i++;
      continue;
    }
    if (b == ',' || b == '+' || b == '-' || b == ':' || b == '/' || b == '.') {
      st.previous = static_cast<char>(b);
      i++;
      continue;
    }
    if (b == '(') {
      int32_t depth = 1;
      for (i++; i < length && depth > 0; i++) {
        if (s[i] == '(') depth++;
        if (s[i] == ')') depth--;
      }
      continue;
    }
    if (b >= '0' && b <= '9') {
      int64_t value = 0, fraction = 0, weight = 10000;
      int32_t digits = 0;
      for (; i < length && s[i] >= '0' && s[i] <= '9'; i++, digits++) {
        int32_t d = s[i] - '0';
        if (value < kValueCap) value = value * 10 + d;
        if (weight > 0) {
          fraction += d * weight;
          weight /= 10;
        }
      }
      while (i < length && s[i] <= 0x20) i++;
      char follower = i < length && IsFollower(s[i]) ? static_cast<char>(s[i]) : ' ';
      if (!TakeNumber(st, value, digits, fraction, follower)) return 0;
    } else {
      int32_t start = i;
      for (i++; i < length && (IsLetter(s[i]) || s[i] == '.'); i++) {
      }
      if (!TakeWord(st, s + start, i - start)) return 0;
    }
    st.previous = ' ';
  }
  if (!IsSet(st.year) || !IsSet(st.month) || !IsSet(st.day)) return 0;
  if (!IsSet(st.hour)) {
    st.hour = st.minute = st.second = st.millisecond = 0;
  } else {
    if (!IsSet(st.minute)) st.minute = 0;
    if (!IsSet(st.second)) st.second = st.millisecond = 0;
    if (!IsSet(st.millisecond)) st.millisecond = 0;
  }
  if (st.ampm == 1 && st.hour != 12) st.hour += 12;
  if (st.ampm == 0 && st.hour == 12) st.hour = 0;
  if (st.era == 0) {
    st.year = 1 - st.year;
  } else if (st.era != 1 && st.year < 100) {
    if (flags & TIME_PARSE_TWO_DIGIT_1900) {
      st.year += 1900;
    } else {
      int32_t y, mo, d, h, mi, sec, ms;
      Port_GetLocalTime(&y, &mo, &d, &h, &mi, &sec, &ms);
      st.year += 100 * FloorDiv(y, 100);
      if (st.year < y - 80) st.year += 100;
      if (st.year > y + 19) st.year -= 100;
    }
  }
  if (st.numericZone) {
    st.minute += st.numericOffset;
  } else if (st.namedZone) {
    st.minute += st.namedOffset;
  }
  TimeFields f{};
  f.year = Clamp32(st.year);
  f.month = Clamp32(st.month);
  f.day = Clamp32(st.day);
  f.hour = Clamp32(st.hour);
  f.minute = Clamp32(st.minute);
  f.second = Clamp32(st.second);
  f.millisecond = Clamp32(st.millisecond);
  bool zone = st.numericZone || st.namedZone;
  ComposeInto(&f, zone || (flags & TIME_PARSE_DEFAULT_UTC) ? 0 : BiasMs(), out);
  return 1;
}

// ---- Formatting ----

namespace {

void PutByte(uint8_t b, int32_t* remaining, char** cursor) {
  if (*cursor != nullptr && *remaining > 0) *(*cursor)++ = static_cast<char>(b);
  (*remaining)--;
}

void PutName(const char* pool, const NameEntry* names, int32_t count, int32_t index, int32_t maximum,
             int32_t* remaining, char** cursor) {
  if (index < 0 || index >= count) return;
  int32_t n = names[index].length;
  if (maximum >= 0 && maximum < n) n = maximum;
  for (int32_t i = 0; i < n; i++) PutByte(static_cast<uint8_t>(pool[names[index].offset + i]), remaining, cursor);
}

// The zone of the current bias: sign and hhmm, with a colon between when asked.
void PutZone(bool colon, bool zeroAsZ, int32_t* remaining, char** cursor) {
  int32_t bias = Time_GetZoneBias();
  if (bias == 0) {
    if (zeroAsZ) PutByte('Z', remaining, cursor);
    return;
  }
  PutByte(bias > 0 ? '-' : '+', remaining, cursor);
  int32_t magnitude = bias > 0 ? bias : -bias;
  Time_PutNumber(magnitude / 60, 2, 0, remaining, cursor);
  if (colon) PutByte(':', remaining, cursor);
  Time_PutNumber(magnitude % 60, 2, 0, remaining, cursor);
}

}  // namespace

void Time_PutText(const char* text, int32_t maximum, int32_t* remaining, char** cursor) {
  if (text == nullptr) return;
  for (int32_t i = 0; text[i] != 0 && (maximum < 0 || i < maximum); i++) {
    PutByte(static_cast<uint8_t>(text[i]), remaining, cursor);
  }
}

void Time_PutNumber(int32_t value, int32_t width, int32_t noPadding, int32_t* remaining, char** cursor) {
  int64_t v = value;
  if (v < 0) {
    PutByte('-', remaining, cursor);
    v = -v;
  }
  char digits[12];
  int32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  int32_t shown = count;
  if (width >= 0 && width < count) shown = width;
  if (width > count && noPadding == 0) {
    for (int32_t i = count; i < width; i++) PutByte('0', remaining, cursor);
  }
  for (int32_t i = shown - 1; i >= 0; i--) PutByte(static_cast<uint8_t>(digits[i]), remaining, cursor);
}

int32_t Time_Format(char* buffer, int32_t capacity, const char* format, const TimeFields* fields) {
  int32_t remaining = buffer != nullptr ? capacity : 0;
  char* cursor = buffer;
  int32_t* r = &remaining;
  char** c = &cursor;
  const TimeFields& f = *fields;
  for (int32_t i = 0; format != nullptr && format[i] != 0; i++) {
    if (buffer != nullptr && remaining <= 0) break;
    if (format[i] != '%') {
      PutByte(static_cast<uint8_t>(format[i]), r, c);
      continue;
    }
    i++;
    int32_t noPad = 0;
    if (format[i] == '#') {
      noPad = 1;
      i++;
    }
    switch (format[i]) {
      case 'a': PutName(kDayNamePool, kDayNames, 7, f.weekday, 3, r, c); break;
      case 'A': PutName(kDayNamePool, kDayNames, 7, f.weekday, -1, r, c); break;
      case 'b': PutName(kMonthNamePool, kMonthNames, 12, f.month, 3, r, c); break;
      case 'B': PutName(kMonthNamePool, kMonthNames, 12, f.month, -1, r, c); break;
      case 'd': Time_PutNumber(f.day, 2, noPad, r, c); break;
      case 'E':
        if (f.year > 0) {
          Time_PutNumber(f.year, -1, noPad, r, c);
        } else {
          Time_PutNumber(static_cast<int32_t>(1 - static_cast<int64_t>(f.year)), -1, noPad, r, c);
          Time_PutText(" B.C.", -1, r, c);
        }
        break;
      case 'F': Time_PutNumber(f.millisecond, 3, noPad, r, c); break;
      case 'H': Time_PutNumber(f.hour, 2, noPad, r, c); break;
      case 'I': Time_PutNumber(f.hour % 12 == 0 ? 12 : f.hour % 12, 2, noPad, r, c); break;
      case 'j': Time_PutNumber(f.yearDay, 3, noPad, r, c); break;
      case 'm': Time_PutNumber(f.month + 1, 2, noPad, r, c); break;
      case 'M': Time_PutNumber(f.minute, 2, noPad, r, c); break;
      case 'p': Time_PutText(f.hour < 12 ? "AM" : "PM", -1, r, c); break;
      case 'S': Time_PutNumber(f.second, 2, noPad, r, c); break;
      case 'w': Time_PutNumber(f.weekday, 1, noPad, r, c); break;
      case 'y': Time_PutNumber(f.year, 2, noPad, r, c); break;
      case 'Y': Time_PutNumber(f.year, -1, noPad, r, c); break;
      case 'Z': PutZone(false, noPad != 0, r, c); break;
      case 'z': PutZone(true, noPad != 0, r, c); break;
      case '%': PutByte('%', r, c); break;
      case 0: i--; break;  // the format ends
      default: break;      // unknown conversion: consumed, nothing written
    }
  }
  if (buffer == nullptr) return -remaining;
  if (remaining > 0) {
    *cursor = 0;
    return static_cast<int32_t>(cursor - buffer);
  }
  return 0;
}
