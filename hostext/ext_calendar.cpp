/*
 * Gives access to the appointments of one iCalendar file through libical. Opening an enumeration,
 * changing, removing or querying a repeat reads the file afresh with OpenStore, and a change
 * writes the whole calendar back with SaveStore. An appointment's uid here is its position among
 * the file's VEVENTs, not its UID property. One global enumeration is shared: starting it collects
 * the occurrences, each further call hands out one, and ending it frees the calendar. The calls
 * that change an appointment or query its repeat also end it.
 */
#include "hostext/ext_calendar.h"

#include <fcntl.h>
#include <libical/ical.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/port/date_time.h"
#include "hostext/hostext.h"
#include "platform/os_paths.h"

namespace {

// Occurrences walked per appointment in one enumeration or end-date search; bounds the work that
// an endless rule far before the window can cost.
constexpr int kMaxSteps = 200000;

// Puts a stamp on one linear scale, so that times can be subtracted and compared. The day is
// widened first, because the product exceeds 32 bits.
int64_t ToMs(const TimeStamp& t) { return static_cast<int64_t>(t.day) * TIME_MS_PER_DAY + t.milliseconds; }

TimeStamp FromMs(int64_t ms) {
  // Rounds the day down for negative values too, so the milliseconds stay within 0 and
  // TIME_MS_PER_DAY - 1. For -1 the day is -1 and the rest is TIME_MS_PER_DAY - 1.
  int64_t day = ms >= 0 ? ms / TIME_MS_PER_DAY : -((-ms + TIME_MS_PER_DAY - 1) / TIME_MS_PER_DAY);
  return TimeStamp{static_cast<int32_t>(day), static_cast<int32_t>(ms - day * TIME_MS_PER_DAY)};
}

// An iCalendar time as UTC: UTC and zoned times exactly, floating times and dates as local time.
TimeStamp StampFromIcal(icaltimetype t) {
  // After this step a zoned time is marked as UTC, so the test further down composes it as UTC.
  // Only floating times and dates are left for the local branch.
  if (!t.is_date && !icaltime_is_utc(t) && t.zone != nullptr) {
    t = icaltime_convert_to_zone(t, icaltimezone_get_utc_timezone());
  }
  // The fields start at zero, so a date without a time becomes local midnight. Months count from 0
  // here and from 1 in libical.
  TimeFields f{};
  f.year = t.year;
  f.month = t.month - 1;
  f.day = t.day;
  if (!t.is_date) {
    f.hour = t.hour;
    f.minute = t.minute;
    f.second = t.second;
  }
  TimeStamp stamp;
  if (!t.is_date && icaltime_is_utc(t)) {
    Time_Compose(&f, &stamp);
  } else {
    Time_ComposeLocal(&f, &stamp);
  }
  return stamp;
}

icaltimetype IcalFromFields(const TimeFields& f, bool utc) {
  icaltimetype t = icaltime_null_time();
  t.year = f.year;
  t.month = f.month + 1;
  t.day = f.day;
  t.hour = f.hour;
  t.minute = f.minute;
  t.second = f.second;
  t.is_date = 0;
  // A null zone makes the time floating, which StampFromIcal reads back as local time.
  t.zone = utc ? icaltimezone_get_utc_timezone() : nullptr;
  return t;
}

// A UTC stamp as the floating local time the library writes.
icaltimetype LocalIcal(const TimeStamp& stamp) {
  TimeFields f;
  Time_SplitLocal(&stamp, &f);
  return IcalFromFields(f, false);
}

icaltimetype UtcIcal(const TimeStamp& stamp) {
  TimeFields f;
  Time_Split(&stamp, &f);
  return IcalFromFields(f, true);
}

std::string CalendarPath() {
  // A non-empty HOSTEXT_CALENDAR takes precedence over the data root. An empty result means that
  // no path could be found, and both OpenStore and SaveStore treat it as failure.
  if (const char* path = std::getenv("HOSTEXT_CALENDAR"); path != nullptr && path[0] != '\0') return path;
  char root[4096];
  if (Os_GetDataRoot(root, sizeof root) < 0) return std::string();
  return std::string(root) + "/calendar.ics";
}

// One opened calendar: the VCALENDAR and its VEVENTs in file order.
struct Store {
  // Owns the whole component tree. The pointers in events only refer into it and are valid until
  // CloseStore; their index is the uid that callers use. There is no destructor, so every path
  // that opened a store must close it.
  icalcomponent* calendar = nullptr;
  std::vector<icalcomponent*> events;
};

icalcomponent* NewCalendar() {
  icalcomponent* calendar = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
  // The iCalendar format requires both VERSION and PRODID in a VCALENDAR.
  icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar, icalproperty_new_prodid("-//Tobrel//Device extension library//EN"));
  return calendar;
}

void CloseStore(Store* store) {
  // Freeing the calendar frees the events inside it, so the list is only cleared. Closing an empty
  // store does nothing, which lets OpenStore and EndEnumeration call this at any time.
  if (store->calendar != nullptr) icalcomponent_free(store->calendar);
  store->calendar = nullptr;
  store->events.clear();
}

// Reads the calendar file; a missing or empty file is an empty calendar. A file that cannot be read
// or understood is a failure, so that nothing is ever written over it.
bool OpenStore(Store* store) {
  // A failed open leaves the store empty, so callers may return at once without closing it.
  CloseStore(store);
  // Makes libical report malformed input through return values instead of aborting the process.
  icalerror_set_errors_are_fatal(0);
  std::string path = CalendarPath();
  if (path.empty()) return false;
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (errno != ENOENT) return false;
  } else {
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    // The error state has to be read before fclose, which ends the stream. A partly read file must
    // not pass for a complete calendar, as a later save would drop the rest.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return false;
  }
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    store->calendar = NewCalendar();
  } else {
    icalcomponent* root = icalparser_parse_string(text.c_str());
    if (root == nullptr) return false;
    icalcomponent_kind kind = icalcomponent_isa(root);
    // A file may hold a bare VEVENT without a calendar around it. It is wrapped in a new one,
    // which takes over its ownership.
    if (kind == ICAL_VEVENT_COMPONENT) {
      store->calendar = NewCalendar();
      icalcomponent_add_component(store->calendar, root);
    } else if (kind == ICAL_VCALENDAR_COMPONENT) {
      store->calendar = root;
    } else {
      // Several calendars in one file (or none): not ours to rewrite.
      icalcomponent_free(root);
      return false;
    }
  }
  // Only the calendar's direct VEVENT children are listed. Their order sets the uids, so it must
  // match the order in which the file is written.
  for (icalcomponent* ev = icalcomponent_get_first_component(store->calendar, ICAL_VEVENT_COMPONENT); ev != nullptr;
       ev = icalcomponent_get_next_component(store->calendar, ICAL_VEVENT_COMPONENT)) {
    store->events.push_back(ev);
  }
  return true;
}

// Creates the missing parents first: for "/a/b" it handles "/a", then "/b" inside it. The
// recursion stops at a folder that exists or at a leading slash. An existing path that is not a
// folder is a failure.
bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
  // EEXIST counts as success because another process may have created the folder since the check
  // above. New folders are open to their owner only.
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Writes the calendar to a temporary file beside it, then puts that in its place.
bool SaveStore(const Store& store) {
  std::string path = CalendarPath();
  if (path.empty()) return false;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && !MakeFolders(path.substr(0, slash))) return false;
  // The _r form returns a buffer that belongs to the caller, so it must be given back below on
  // success and failure alike.
  char* text = icalcomponent_as_ical_string_r(store.calendar);
  if (text == nullptr) return false;
  // Lying in the same folder keeps the temporary file on the same file system, which rename needs
  // to replace the old calendar in one step. mkstemp writes the final name into this string.
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  bool ok = fd >= 0;
  if (ok) {
    size_t length = std::strlen(text), done = 0;
    while (ok && done < length) {
      // A write may take only part of the text, so the loop goes on from where it stopped. An
      // interrupted call is repeated; a result of zero counts as failure, so the loop cannot spin.
      ssize_t n = write(fd, text + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so that the calendar's name does not come to stand
    // for unwritten contents after a crash. The calls stand left of "&& ok" so that the descriptor
    // is closed even when an earlier step failed.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    // On failure the temporary file goes away and the old calendar stays as it was.
    if (!ok) unlink(temp.c_str());
  }
  icalmemory_free_buffer(text);
  return ok;
}

void RemoveProperties(icalcomponent* component, icalproperty_kind kind) {
  // Starts from the first property again each time, since removing one disturbs the iteration.
  // Removal only detaches a property, so it is freed separately.
  while (icalproperty* p = icalcomponent_get_first_property(component, kind)) {
    icalcomponent_remove_property(component, p);
    icalproperty_free(p);
  }
}

// Appointments without DTSTART have no place in time. Enumerations and the repeat calls skip or
// refuse them, as the span and rule computations need a start.
bool HasStart(icalcomponent* ev) { return !icaltime_is_null_time(icalcomponent_get_dtstart(ev)); }

// Start and end of an appointment as UTC milliseconds. Without DTEND or DURATION a date lasts one day
// and a time is an instant.
void EventSpan(icalcomponent* ev, int64_t* start, int64_t* end) {
  icaltimetype s = icalcomponent_get_dtstart(ev);
  *start = ToMs(StampFromIcal(s));
  // libical works this out from DTSTART and DURATION when DTEND is absent, so a null time means
  // that neither is there.
  icaltimetype e = icalcomponent_get_dtend(ev);
  if (!icaltime_is_null_time(e)) {
    *end = ToMs(StampFromIcal(e));
  } else {
    *end = *start + (s.is_date ? TIME_MS_PER_DAY : 0);
  }
}

// Reminder lead time in seconds of the appointment's first alarm; 0 without one.
int32_t ReadAlarm(icalcomponent* ev, int64_t start) {
  icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
  if (alarm == nullptr) return 0;
  icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
  if (p == nullptr) return 0;
  icaltriggertype trigger = icalproperty_get_trigger(p);
  int64_t minutes;
  if (!icaltime_is_null_time(trigger.time)) {
    // An absolute trigger is turned into a distance before the start, in whole minutes.
    minutes = (start - ToMs(StampFromIcal(trigger.time))) / 60000;
  } else {
    // A relative trigger is negative before the start, hence the sign change: -900 seconds give 15
    // minutes and a result of 900, while -90 seconds give 1 minute and a result of 60.
    minutes = -static_cast<int64_t>(icaldurationtype_as_int(trigger.duration)) / 60;
  }
  // A trigger after the start is reported as 0, the same as no alarm. The upper bound keeps the
  // multiplication by 60 within 32 bits.
  if (minutes < 0) minutes = 0;
  if (minutes > INT32_MAX / 60) minutes = INT32_MAX / 60;
  return static_cast<int32_t>(minutes * 60);
}

void WriteAlarm(icalcomponent* ev, int32_t seconds) {
  // Zero or less means no reminder, so every alarm of the appointment is removed, not just the
  // first.
  if (seconds <= 0) {
    while (icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT)) {
      icalcomponent_remove_component(ev, alarm);
      icalcomponent_free(alarm);
    }
    return;
  }
  // Leads are stored in whole minutes, at least one: 30 seconds become 60 and 150 become 120.
  int32_t minutes = std::max(1, seconds / 60);
  // An existing first alarm is kept and only its trigger replaced, so its other properties
  // survive. A new one gets the action and description that a display alarm must have.
  icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
  if (alarm == nullptr) {
    alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(alarm, icalproperty_new_description("Reminder"));
    icalcomponent_add_component(ev, alarm);
  }
  RemoveProperties(alarm, ICAL_TRIGGER_PROPERTY);
  icalcomponent_add_property(alarm, icalproperty_new_trigger(icaltriggertype_from_int(-minutes * 60)));
}

// The store's sensitivity of an appointment: 0 normal (PUBLIC or none), 1 personal (any other
// name), 2 private, 3 confidential.
int32_t ReadSensitivity(icalcomponent* ev) {
  icalproperty* p = icalcomponent_get_first_property(ev, ICAL_CLASS_PROPERTY);
  if (p == nullptr) return 0;
  switch (icalproperty_get_class(p)) {
    case ICAL_CLASS_PUBLIC: return 0;
    case ICAL_CLASS_PRIVATE: return 2;
    case ICAL_CLASS_CONFIDENTIAL: return 3;
    default: return 1;
  }
}

void WriteClass(icalcomponent* ev, int32_t eventClass) {
  RemoveProperties(ev, ICAL_CLASS_PROPERTY);
  // Uses the numbering of CalendarEvent (0 private, 1 public, 2 confidential), which differs from
  // the one ReadSensitivity returns; FillEvent converts between them.
  icalproperty_class value = eventClass == 0 ? ICAL_CLASS_PRIVATE
                             : eventClass == 2 ? ICAL_CLASS_CONFIDENTIAL
                                               : ICAL_CLASS_PUBLIC;
  icalcomponent_add_property(ev, icalproperty_new_class(value));
}

void WriteText(icalcomponent* ev, icalproperty_kind kind, const char* text) {
  RemoveProperties(ev, kind);
  // An empty text removes the property instead of storing an empty one.
  if (text[0] == '\0') return;
  // Kinds other than summary and location end up as a description, so callers must pass just one
  // of these three kinds.
  icalproperty* p = kind == ICAL_SUMMARY_PROPERTY    ? icalproperty_new_summary(text)
                    : kind == ICAL_LOCATION_PROPERTY ? icalproperty_new_location(text)
                                                     : icalproperty_new_description(text);
  if (p != nullptr) icalcomponent_add_property(ev, p);
}

std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The search window; a side given as null stays open.
struct Window {
  bool hasStart, hasEnd;
  int64_t start, end;  // cut to the minute
};

// The double remainder makes this round down for negative times as well: -1 becomes -60000, not 0.
int64_t CutToMinute(int64_t ms) { return ms - (((ms % 60000) + 60000) % 60000); }

// The three overlap conditions: the appointment spans the window's start, spans its end, or lies
// inside it.
bool Touches(int64_t start, int64_t end, const Window& w) {
  // Touching the window's start is enough, touching its end is not. For a window from 10:00 to
  // 11:00, an appointment from 9:00 to 10:00 counts and one from 11:00 to 12:00 does not. With
  // both sides open everything counts as inside.
  bool spansStart = w.hasStart && start <= w.start && end >= w.start;
  bool spansEnd = w.hasEnd && start < w.end && end >= w.end;
  bool inside = (!w.hasStart || start > w.start) && (!w.hasEnd || end < w.end);
  return spansStart || spansEnd || inside;
}

struct Occurrence {
  int32_t uid;
  int64_t start, end;
  // This order makes a set both sort by time and drop repeats. The uid takes part so that
  // different appointments at the same time are both kept.
  bool operator<(const Occurrence& o) const {
    return std::tie(start, uid, end) < std::tie(o.start, o.uid, o.end);
  }
};

// Start times excluded from an appointment's rule.
std::set<int64_t> ExcludedStarts(icalcomponent* ev) {
  // Kept as UTC milliseconds, so an exclusion matches its occurrence even when the two are written
  // in different zones.
  std::set<int64_t> out;
  for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY)) {
    out.insert(ToMs(StampFromIcal(icalproperty_get_exdate(p))));
  }
  return out;
}

// Adds the occurrences of one appointment that touch the window.
void AddOccurrences(icalcomponent* ev, int32_t uid, const Window& w, std::set<Occurrence>* out) {
  int64_t start, end;
  EventSpan(ev, &start, &end);
  // Every occurrence gets the length of the first, since a rule yields start times only.
  int64_t length = end - start;
  icalproperty* rule = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
  if (rule == nullptr) {
    if (Touches(start, end, w)) out->insert({uid, start, end});
    return;
  }
  std::set<int64_t> excluded = ExcludedStarts(ev);
  icaltimetype dtstart = icalcomponent_get_dtstart(ev);
  icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(rule), dtstart);
  // A rule that libical cannot expand contributes nothing, not even the appointment's own start.
  if (it == nullptr) return;
  for (int step = 0; step < kMaxSteps; step++) {
    icaltimetype t = icalrecur_iterator_next(it);
    if (icaltime_is_null_time(t)) break;
    int64_t s = ToMs(StampFromIcal(t));
    if (w.hasEnd && s >= w.end) break;  // nothing later can touch the window
    // Excluded starts still use up a step, so the bound holds however many exclusions there are.
    if (excluded.count(s) != 0) continue;
    if (Touches(s, s + length, w)) out->insert({uid, s, s + length});
  }
  icalrecur_iterator_free(it);
}

// The open enumeration: its calendar, the occurrences found and the next one to give.
struct Enumeration {
  // The uids in items index this store's events, so the two must be filled and cleared together.
  Store store;
  std::vector<Occurrence> items;
  size_t next = 0;
};

Enumeration g_enumeration;
// The texts of the record NextEvent filled last, valid until the next call.
std::string g_location, g_note, g_summary;

void EndEnumeration() {
  // Frees the calendar along with the list. With no calendar open, Hostext_CalendarNextEvent
  // answers 0.
  CloseStore(&g_enumeration.store);
  g_enumeration.items.clear();
  g_enumeration.next = 0;
}

// Each export ends by giving back libical's temporary strings; nothing of them is kept (the texts
// handed out are copies).
struct TemporaryRelease {
  // Each export declares this object first, so it is destroyed last, after the code that may still
  // read libical's temporary strings.
  ~TemporaryRelease() { icalmemory_free_ring(); }
};

void FillEvent(icalcomponent* ev, const Occurrence& o, CalendarEvent* event) {
  std::memset(event, 0, sizeof *event);
  int64_t masterStart, masterEnd;
  // The alarm is measured from the appointment's own start, not the occurrence's: an absolute
  // trigger is a fixed time and would give a wrong lead for later repeats.
  EventSpan(ev, &masterStart, &masterEnd);
  event->alarm = ReadAlarm(ev, masterStart);
  event->flags |= CALEVENT_ALARM;
  int32_t sensitivity = ReadSensitivity(ev);
  // Sensitivity 2 becomes class 0 and 3 becomes 2; normal and personal both become 1, so the
  // difference between them is not passed on.
  event->eventClass = sensitivity == 2 ? 0 : sensitivity == 3 ? 2 : 1;
  event->flags |= CALEVENT_CLASS;
  event->start = FromMs(o.start);
  event->end = FromMs(o.end);
  event->flags |= CALEVENT_START | CALEVENT_END;
  // Copied into globals because the record only holds pointers. The next record overwrites them,
  // so a caller who needs a text longer must copy it.
  g_location = TextOf(icalcomponent_get_location(ev));
  g_summary = TextOf(icalcomponent_get_summary(ev));
  g_note = TextOf(icalcomponent_get_description(ev));
  event->location = g_location.c_str();
  event->summary = g_summary.c_str();
  event->note = g_note.c_str();
  event->flags |= CALEVENT_LOCATION | CALEVENT_SUMMARY | CALEVENT_NOTE;
  event->uid = o.uid;
  event->flags |= CALEVENT_UID;
}

icalcomponent* EventAt(const Store& store, int32_t uid) {
  // Any uid outside the list gives null. Hostext_CalendarSetEvent takes that as a request for a
  // new appointment; the other calls fail.
  if (uid < 0 || static_cast<size_t>(uid) >= store.events.size()) return nullptr;
  return store.events[static_cast<size_t>(uid)];
}

// RRULE parts as ordered name=value pairs, so that parts this library does not write survive.
using RuleParts = std::vector<std::pair<std::string, std::string>>;

RuleParts SplitRule(const std::string& text) {
  RuleParts parts;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(at, end - at);
    size_t eq = part.find('=');
    // Pieces without an equals sign are dropped. "FREQ=WEEKLY;COUNT=3" gives the pairs FREQ,
    // WEEKLY and COUNT, 3.
    if (eq != std::string::npos) parts.emplace_back(part.substr(0, eq), part.substr(eq + 1));
    at = end + 1;
  }
  return parts;
}

void SetPart(RuleParts* parts, const char* name, const std::string& value) {
  // A part that exists keeps its place and only its value changes; a new one goes to the end.
  for (auto& p : *parts) {
    if (p.first == name) {
      p.second = value;
      return;
    }
  }
  parts->emplace_back(name, value);
}

void ErasePart(RuleParts* parts, const char* name) {
  parts->erase(std::remove_if(parts->begin(), parts->end(), [&](const auto& p) { return p.first == name; }),
               parts->end());
}

const char* PartValue(const RuleParts& parts, const char* name) {
  for (const auto& p : parts) {
    // The pointer refers into parts, so it must be used before the parts are changed.
    if (p.first == name) return p.second.c_str();
  }
  return nullptr;
}

std::string JoinRule(const RuleParts& parts) {
  std::string text;
  // FREQ first, the rest as they stood.
  if (const char* freq = PartValue(parts, "FREQ")) text = std::string("FREQ=") + freq;
  for (const auto& p : parts) {
    if (p.first == "FREQ") continue;
    if (!text.empty()) text += ';';
    text += p.first + "=" + p.second;
  }
  return text;
}

std::string IcalText(const icaltimetype& t) {
  char buffer[32];
  // Writes the form that rules use, such as 20240305T090000Z; without the Z the time is floating.
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02d%s", t.year, t.month, t.day, t.hour, t.minute,
                t.second, icaltime_is_utc(t) ? "Z" : "");
  return buffer;
}

bool IsLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The store's recurrence type of a rule: 0 daily, 1 weekly, 2 monthly, 3 monthly on the nth weekday,
// 5 yearly, 6 yearly on the nth weekday; -1 for a rule the store has no type for.
int32_t RecurrenceType(const icalrecurrencetype& rule) {
  // A position makes it an nth-weekday rule, given either by BYSETPOS or by a number before the
  // day. MONTHLY with BYDAY=2TU is type 3, while MONTHLY with BYMONTHDAY=5 is type 2.
  bool nth = rule.by_set_pos[0] != ICAL_RECURRENCE_ARRAY_MAX;
  for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; i++) {
    if (icalrecurrencetype_day_position(rule.by_day[i]) != 0) nth = true;
  }
  switch (rule.freq) {
    case ICAL_DAILY_RECURRENCE: return 0;
    case ICAL_WEEKLY_RECURRENCE: return 1;
    case ICAL_MONTHLY_RECURRENCE: return nth ? 3 : 2;
    case ICAL_YEARLY_RECURRENCE: return nth ? 6 : 5;
    default: return -1;
  }
}

}  // namespace

void Ext_CalendarRelease() {
  // The enumeration goes first, as times in its components may still refer to the built-in zones
  // freed below.
  EndEnumeration();
  icalmemory_free_ring();
  icaltimezone_free_builtin_timezones();
}

int32_t Ext_CalendarWeekday(int32_t year, int32_t month, int32_t day) {
  int64_t y = year, m = month;
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year.
  if (m < 3) {
    y -= 1;
    m += 12;
  }
  auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  // floor(2.6 m + 1.6) in whole numbers: (26 m + 16) / 10.
  int64_t w = (26 * m + 16) / 10 - floorDiv(y, 100) + floorDiv(y, 400) + floorDiv(y, 4) + y + day;
  return static_cast<int32_t>(((w % 7) + 7) % 7);
}

int32_t Ext_CalendarWeekInMonth(int32_t year, int32_t month, int32_t day) {
  // Weeks start on Sunday and the result is a bit, not a number. 1 March 2024 is a Friday (5), so
  // the 5th gives (5 + 5 - 1) / 7 = 1 and bit value 2. The 31st falls in a sixth week, for which
  // -1 is returned.
  int32_t week = day == 1 ? 0 : (Ext_CalendarWeekday(year, month, 1) + day - 1) / 7;
  return week <= 4 ? (1 << week) : -1;
}

int32_t Ext_CalendarDayInYear(int32_t year, int32_t month, int32_t dayOfMonth) {
  static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t days = 0;
  // Adds up the months before the given one, so 1 January is day 1 and 5 March 2024 is 31 + 29 + 5
  // = 65.
  for (int32_t m = 1; m < month && m <= 12; m++) days += (m == 2 && IsLeap(year)) ? 29 : kDays[m - 1];
  return days + dayOfMonth;
}

int32_t Hostext_CalendarStartEnumerateEvent(intptr_t, intptr_t, const TimeStamp* start, const TimeStamp* end,
                                            int32_t withoutRecurrences, intptr_t*) {
  TemporaryRelease release;
  // Runs before anything can fail, so after a failed start no older enumeration is left to read
  // from.
  EndEnumeration();
  if (!OpenStore(&g_enumeration.store)) return 0;
  Window w{};
  w.hasStart = start != nullptr;
  w.hasEnd = end != nullptr;
  // Only the window is cut to the minute; the appointments keep their seconds in the comparison.
  if (w.hasStart) w.start = CutToMinute(ToMs(*start));
  if (w.hasEnd) w.end = CutToMinute(ToMs(*end));
  const std::vector<icalcomponent*>& events = g_enumeration.store.events;
  if (withoutRecurrences != 0) {
    // The appointments themselves, in calendar order.
    for (size_t i = 0; i < events.size(); i++) {
      if (!HasStart(events[i])) continue;
      int64_t s, e;
      // A recurring appointment is tested by its first span alone here, so it is left out if only
      // later repeats touch the window.
      EventSpan(events[i], &s, &e);
      if (Touches(s, e, w)) g_enumeration.items.push_back({static_cast<int32_t>(i), s, e});
    }
    return 1;
  }
  // Every occurrence once, in time order, at most EXT_CALENDAR_MAX_OCCURRENCES.
  std::set<Occurrence> found;
  for (size_t i = 0; i < events.size(); i++) {
    if (HasStart(events[i])) AddOccurrences(events[i], static_cast<int32_t>(i), w, &found);
  }
  // The limit is applied after sorting, so it is the latest occurrences over all appointments that
  // are dropped.
  for (const Occurrence& o : found) {
    if (g_enumeration.items.size() >= static_cast<size_t>(EXT_CALENDAR_MAX_OCCURRENCES)) break;
    g_enumeration.items.push_back(o);
  }
  // Finding nothing is still a success; the first call for an event then answers 0.
  return 1;
}

int32_t Hostext_CalendarNextEvent(intptr_t, intptr_t, intptr_t, CalendarEvent* event) {
  TemporaryRelease release;
  // One answer covers a null record, no open enumeration and the end of the list. A null record
  // does not use up an occurrence.
  if (event == nullptr || g_enumeration.store.calendar == nullptr ||
      g_enumeration.next >= g_enumeration.items.size()) {
    return 0;
  }
  const Occurrence& o = g_enumeration.items[g_enumeration.next++];
  FillEvent(EventAt(g_enumeration.store, o.uid), o, event);
  return 1;
}

int32_t Hostext_CalendarEndEnumerateEvent(intptr_t, intptr_t, intptr_t) {
  TemporaryRelease release;
  EndEnumeration();
  return 1;
}

int32_t Hostext_CalendarSetEvent(intptr_t, intptr_t, CalendarEvent* event) {
  TemporaryRelease release;
  // The enumeration would go on showing the calendar as it was before the change, so it is closed
  // even if this call then fails.
  EndEnumeration();
  if (event == nullptr) return 0;
  if ((event->flags & CALEVENT_CLASS) != 0 && (event->eventClass < 0 || event->eventClass > 2)) return 0;
  Store store;
  if (!OpenStore(&store)) return 0;
  // The uid is looked at whether or not CALEVENT_UID is set. That flag only asks for the final
  // position to be written back.
  icalcomponent* ev = EventAt(store, event->uid);
  int32_t position = event->uid;
  if (ev == nullptr) {
    // A new appointment at the end of the calendar, starting now unless the record says otherwise.
    ev = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    TimeStamp now;
    Time_Now(&now);
    static uint32_t serial = 0;
    char uid[96];
    // Time, process id and a running number together keep the UID property distinct, even for two
    // appointments made in the same millisecond.
    std::snprintf(uid, sizeof uid, "tobrel-%d-%d-%d-%u@localhost", now.day, now.milliseconds,
                  static_cast<int>(getpid()), ++serial);
    icalcomponent_add_property(ev, icalproperty_new_uid(uid));
    icalcomponent_add_property(ev, icalproperty_new_dtstamp(UtcIcal(now)));
    // Start and end get the same minute, so a new appointment has no length until the record sets
    // its times.
    TimeStamp minute = FromMs(CutToMinute(ToMs(now)));
    icalcomponent_add_property(ev, icalproperty_new_dtstart(LocalIcal(minute)));
    icalcomponent_add_property(ev, icalproperty_new_dtend(LocalIcal(minute)));
    // The calendar now owns the component, and CloseStore frees it with the rest.
    icalcomponent_add_component(store.calendar, ev);
    // Taken before the push, this is the index the new event gets, and also its position when the
    // file is read again.
    position = static_cast<int32_t>(store.events.size());
    store.events.push_back(ev);
  }
  if ((event->flags & CALEVENT_ALARM) != 0) WriteAlarm(ev, event->alarm);
  if ((event->flags & CALEVENT_CLASS) != 0) WriteClass(ev, event->eventClass);
  // Each field is replaced only when its flag is set, so an update leaves the others alone. Times
  // are written as floating local time, whatever form they had before.
  if ((event->flags & CALEVENT_START) != 0) {
    RemoveProperties(ev, ICAL_DTSTART_PROPERTY);
    icalcomponent_add_property(ev, icalproperty_new_dtstart(LocalIcal(event->start)));
  }
  if ((event->flags & CALEVENT_END) != 0) {
    RemoveProperties(ev, ICAL_DTEND_PROPERTY);
    // iCalendar allows either DTEND or DURATION but not both, so an old duration has to go when an
    // end is written.
    RemoveProperties(ev, ICAL_DURATION_PROPERTY);
    icalcomponent_add_property(ev, icalproperty_new_dtend(LocalIcal(event->end)));
  }
  // A null text leaves the property as it is, whereas an empty one removes it through WriteText.
  if ((event->flags & CALEVENT_LOCATION) != 0 && event->location != nullptr) {
    WriteText(ev, ICAL_LOCATION_PROPERTY, event->location);
  }
  if ((event->flags & CALEVENT_SUMMARY) != 0 && event->summary != nullptr) {
    WriteText(ev, ICAL_SUMMARY_PROPERTY, event->summary);
  }
  if ((event->flags & CALEVENT_NOTE) != 0 && event->note != nullptr) {
    WriteText(ev, ICAL_DESCRIPTION_PROPERTY, event->note);
  }
  bool saved = SaveStore(store);
  CloseStore(&store);
  if (!saved) return 0;
  // Written only after the save succeeded, so on failure the caller's record is unchanged.
  if ((event->flags & CALEVENT_UID) != 0) event->uid = position;
  return 1;
}

int32_t Hostext_CalendarRemoveEvent(intptr_t, intptr_t, int32_t uid) {
  TemporaryRelease release;
  EndEnumeration();
  Store store;
  if (!OpenStore(&store)) return 0;
  icalcomponent* ev = EventAt(store, uid);
  bool removed = false;
  if (ev != nullptr) {
    // Removing only detaches the component, so it is freed separately. The stale pointer in events
    // is not used again before CloseStore clears the list. Later appointments move down by one:
    // after uid 2 is removed, the former uid 3 is 2.
    icalcomponent_remove_component(store.calendar, ev);
    icalcomponent_free(ev);
    removed = SaveStore(store);
  }
  CloseStore(&store);
  return removed ? 1 : 0;
}

int32_t Hostext_CalendarGetEventRepeat(intptr_t, intptr_t, int32_t uid, CalendarRepeat* repeat) {
  TemporaryRelease release;
  EndEnumeration();
  if (repeat == nullptr) return 0;
  Store store;
  if (!OpenStore(&store)) return 0;
  icalcomponent* ev = EventAt(store, uid);
  icalproperty* ruleProperty = ev != nullptr ? icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY) : nullptr;
  // Without a rule or a start the call fails before touching the caller's record.
  if (ruleProperty == nullptr || !HasStart(ev)) {
    CloseStore(&store);
    return 0;
  }
  icalrecurrencetype rule = icalproperty_get_rrule(ruleProperty);
  int32_t type = RecurrenceType(rule);
  if (type < 0) {
    CloseStore(&store);
    return 0;
  }
  // The pattern's start date, local.
  icaltimetype dtstart = icalcomponent_get_dtstart(ev);
  TimeStamp startStamp = StampFromIcal(dtstart);
  TimeFields startFields;
  Time_SplitLocal(&startStamp, &startFields);
  // Months go from 0-based to 1-based, as the Ext_Calendar functions expect.
  int32_t startYear = startFields.year, startMonth = startFields.month + 1, startDay = startFields.day;

  // The flags tell which fields carry a value. Most others are set to 0, but end keeps what the
  // caller had in it when no end is found.
  repeat->flags = 0;
  // The nth-weekday types fold into their plain ones: 2 and 3 both give 2, and 5 and 6 both give
  // 3.
  repeat->frequency = type == 0 ? 0 : type == 1 ? 1 : (type == 2 || type == 3) ? 2 : 3;
  repeat->flags |= CALREPEAT_FREQUENCY;
  repeat->count = rule.count > 0 ? rule.count : 0;
  repeat->flags |= CALREPEAT_COUNT;
  repeat->interval = rule.interval > 0 ? rule.interval : 1;
  repeat->flags |= CALREPEAT_INTERVAL;
  if (!icaltime_is_null_time(rule.until)) {
    repeat->end = StampFromIcal(rule.until);
    repeat->flags |= CALREPEAT_END;
  } else if (rule.count > 0) {
    // The end of a counted rule is its last occurrence.
    icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
    icaltimetype last = icaltime_null_time();
    // The rule is walked to its last occurrence, and the step limit bounds the work for a very
    // large count.
    for (int step = 0; it != nullptr && step < kMaxSteps; step++) {
      icaltimetype t = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(t)) break;
      last = t;
    }
    if (it != nullptr) icalrecur_iterator_free(it);
    if (!icaltime_is_null_time(last)) {
      repeat->end = StampFromIcal(last);
      repeat->flags |= CALREPEAT_END;
    }
  }
  // Month and day of month, as the store keeps them: given by the rule, else implied by the start.
  int32_t monthOfYear = 0, dayOfMonth = 0, dayMask = 0;
  if (rule.by_month[0] != ICAL_RECURRENCE_ARRAY_MAX) {
    monthOfYear = icalrecurrencetype_month_month(rule.by_month[0]);
  } else if (type == 5 || type == 6) {
    monthOfYear = startMonth;
  }
  // Only the first listed day of month is used. A negative one, which counts from the month's end,
  // is reported further down as 0 without its flag.
  if (rule.by_month_day[0] != ICAL_RECURRENCE_ARRAY_MAX) {
    dayOfMonth = rule.by_month_day[0];
  } else if (type == 2 || type == 5) {
    dayOfMonth = startDay;
  }
  for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; i++) {
    int weekday = icalrecurrencetype_day_day_of_week(rule.by_day[i]);  // 1 Sunday to 7 Saturday
    // Sunday is bit 0, so Tuesday (3) sets 1 << 2 = 4.
    if (weekday >= 1 && weekday <= 7) dayMask |= 1 << (weekday - 1);
  }
  // A weekly rule without BYDAY repeats on the weekday of its start.
  if (dayMask == 0 && type == 1) dayMask = 1 << Ext_CalendarWeekday(startYear, startMonth, startDay);
  if (monthOfYear >= 1 && monthOfYear <= 12) {
    repeat->monthInYear = 1 << (monthOfYear - 1);
    repeat->flags |= CALREPEAT_MONTH_IN_YEAR;
  } else {
    repeat->monthInYear = 0;
  }
  repeat->dayInWeek = dayMask & 0x7F;
  if (repeat->dayInWeek > 0) repeat->flags |= CALREPEAT_DAY_IN_WEEK;
  repeat->weekInMonth = 0;
  if (repeat->frequency == 2) {
    repeat->weekInMonth = Ext_CalendarWeekInMonth(startYear, startMonth, startDay);
    repeat->flags |= CALREPEAT_WEEK_IN_MONTH;
  }
  repeat->dayInMonth = dayOfMonth > 0 ? dayOfMonth : 0;
  if (dayOfMonth > 0) repeat->flags |= CALREPEAT_DAY_IN_MONTH;
  repeat->dayInYear = 0;
  if (repeat->frequency == 3) {
    repeat->dayInYear = Ext_CalendarDayInYear(startYear, monthOfYear, dayOfMonth);
    repeat->flags |= CALREPEAT_DAY_IN_YEAR;
  }
  CloseStore(&store);
  return 1;
}

int32_t Hostext_CalendarSetEventRepeat(intptr_t, intptr_t, int32_t uid, const CalendarRepeat* repeat) {
  TemporaryRelease release;
  EndEnumeration();
  if (repeat == nullptr) return 0;
  uint32_t flags = repeat->flags;
  // Only daily, weekly and monthly can be set; the 3 that Hostext_CalendarGetEventRepeat reports
  // for yearly rules is refused.
  if ((flags & CALREPEAT_FREQUENCY) != 0 && (repeat->frequency < 0 || repeat->frequency > 2)) return 0;
  int32_t month = 0;
  if ((flags & CALREPEAT_MONTH_IN_YEAR) != 0) {
    for (int32_t m = 1; m <= 12; m++) {
      // Exactly one month bit is accepted: 4 means March, while 5 matches no single month and is
      // refused.
      if (repeat->monthInYear == (1 << (m - 1))) month = m;
    }
    if (month == 0) return 0;
  }
  if ((flags & CALREPEAT_DAY_IN_WEEK) != 0 && (repeat->dayInWeek & 0x7F) == 0) return 0;

  Store store;
  if (!OpenStore(&store)) return 0;
  icalcomponent* ev = EventAt(store, uid);
  if (ev == nullptr || !HasStart(ev)) {
    CloseStore(&store);
    return 0;
  }
  icalproperty* existing = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
  RuleParts parts;
  if (existing != nullptr) {
    icalrecurrencetype old = icalproperty_get_rrule(existing);
    // The old rule is edited as text, so parts that this call does not mention are carried over.
    char* text = icalrecurrencetype_as_string_r(&old);
    if (text != nullptr) {
      parts = SplitRule(text);
      icalmemory_free_buffer(text);
    }
  }
  // An appointment without a rule starts out as daily. This also guarantees that the comparison
  // with the wanted frequency finds a FREQ value.
  if (PartValue(parts, "FREQ") == nullptr) SetPart(&parts, "FREQ", "DAILY");
  if ((flags & CALREPEAT_FREQUENCY) != 0) {
    static const char* const kFrequencies[3] = {"DAILY", "WEEKLY", "MONTHLY"};
    const char* wanted = kFrequencies[repeat->frequency];
    if (std::strcmp(PartValue(parts, "FREQ"), wanted) != 0) {
      // The day and month selections of another kind of rule mean nothing in this one.
      for (const char* name : {"BYDAY", "BYMONTHDAY", "BYMONTH", "BYSETPOS", "BYYEARDAY", "BYWEEKNO"}) {
        ErasePart(&parts, name);
      }
    }
    SetPart(&parts, "FREQ", wanted);
  }
  // A rule may have COUNT or UNTIL but not both, so each one removes the other. If both flags are
  // set the end wins, being handled later. A count of 0 removes both limits.
  if ((flags & CALREPEAT_COUNT) != 0) {
    ErasePart(&parts, "UNTIL");
    if (repeat->count > 0) {
      SetPart(&parts, "COUNT", std::to_string(repeat->count));
    } else {
      ErasePart(&parts, "COUNT");
    }
  }
  if ((flags & CALREPEAT_INTERVAL) != 0) SetPart(&parts, "INTERVAL", std::to_string(std::max(1, repeat->interval)));
  if ((flags & CALREPEAT_END) != 0) {
    // UNTIL takes the form of the start: UTC for a zoned or UTC start, floating otherwise.
    icaltimetype dtstart = icalcomponent_get_dtstart(ev);
    bool utc = icaltime_is_utc(dtstart) || dtstart.zone != nullptr;
    ErasePart(&parts, "COUNT");
    SetPart(&parts, "UNTIL", IcalText(utc ? UtcIcal(repeat->end) : LocalIcal(repeat->end)));
  }
  if ((flags & CALREPEAT_MONTH_IN_YEAR) != 0) SetPart(&parts, "BYMONTH", std::to_string(month));
  if ((flags & CALREPEAT_DAY_IN_WEEK) != 0) {
    static const char* const kDays[7] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    std::string days;
    for (int d = 0; d < 7; d++) {
      // The days are written from Sunday on: a mask of 42 has bits 1, 3 and 5 and gives
      // "MO,WE,FR".
      if ((repeat->dayInWeek & (1 << d)) == 0) continue;
      if (!days.empty()) days += ',';
      days += kDays[d];
    }
    SetPart(&parts, "BYDAY", days);
  }
  if ((flags & CALREPEAT_DAY_IN_MONTH) != 0) SetPart(&parts, "BYMONTHDAY", std::to_string(repeat->dayInMonth));

  icalrecurrencetype rule = icalrecurrencetype_from_string(JoinRule(parts).c_str());
  // A part the calendar cannot hold (a day of month of 0 or 40) spoils the whole rule: it is refused
  // and the appointment keeps its former rule, rather than being saved with a rule that never occurs.
  bool ok = rule.freq != ICAL_NO_RECURRENCE;
  if (ok) {
    // The old rule is removed only once the new one has parsed. If the save fails, the file still
    // holds the former rule.
    RemoveProperties(ev, ICAL_RRULE_PROPERTY);
    icalcomponent_add_property(ev, icalproperty_new_rrule(rule));
    ok = SaveStore(store);
  }
  CloseStore(&store);
  return ok ? 1 : 0;
}
