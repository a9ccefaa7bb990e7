// widget.calendar over the library's calendar exports.
#include "widgetpkg/calendar_object.h"

#include <cmath>
#include <cstring>

#include "foundation/heap/mem.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_date.h"
#include "widgetpkg/hostext_binding.h"
#include "widgetpkg/script_text.h"
#include "widgetpkg/widget_script_objects.h"

namespace {

// ---- Reading a script object's properties ----

struct ObjectReader {
  JsContext *context;
  JsObjectHandle object;
};

// The property's value (undefined when absent), borrowed: read before the next allocation.
JsValue ReadProperty(const ObjectReader &r, const char *name) {
  JsValue v;
  Js_SetTag(&v, JS_TAG_UNDEFINED);
  // The tag is set again after any answer but 1, so callers see undefined whatever the failed
  // lookup left in v.
  if (Js_GetNamedProperty(r.context, r.object, name, &v) != 1) Js_SetTag(&v, JS_TAG_UNDEFINED);
  return v;
}

// An integer property (a number without fraction within 32 bits): true with *out.
bool ReadInteger(const ObjectReader &r, const char *name, int32_t *out) {
  const JsValue v = ReadProperty(r, name);
  bool found = false;
  // Zero carries a tag of its own, so it is tested apart from the other numbers.
  if (v.tag == JS_TAG_ZERO) {
    *out = 0;
    found = true;
  } else if (Js_IsPlainNumber(v)) {
    const double d = Js_PlainNumberDouble(v);
    // The range is tested on the double because converting an out-of-range value to int32_t is
    // undefined in C++. 2.5 fails the floor test, 2147483648.0 fails the upper bound, NaN fails
    // the equality and the infinities fail the bounds.
    if (d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0) {
      *out = static_cast<int32_t>(d);
      found = true;
    }
  }
  return found;
}

// A Date property: true with its time value.
bool ReadDate(const ObjectReader &r, const char *name, TimeStamp *out) {
  const JsValue v = ReadProperty(r, name);
  bool found = false;
  if (v.tag == JS_TAG_OBJECT) {
    JsValue inner;
    // A Date is an object wrapping an inner value tagged JSB_TAG_DATE, whose two words become the
    // TimeStamp. Any other object is treated like a missing property.
    Js_GetObjectValue(Js_GetContextEnvironment(r.context)->runtime, v.w2, &inner);
    if (inner.tag == JSB_TAG_DATE) {
      *out = TimeStamp{static_cast<int32_t>(inner.w1), static_cast<int32_t>(inner.w2)};
      found = true;
    }
  }
  return found;
}

// A string property as a new NUL-terminated block: 1 with *out, 0 not a string, -6 no memory.
int32_t ReadText(const ObjectReader &r, const char *name, char **out) {
  const JsValue v = ReadProperty(r, name);
  int32_t answer = 0;
  if (v.tag == JS_TAG_STRING) {
    JsString s = reinterpret_cast<JsString>(v.w1);
    const int32_t n = Js_GetStringLength(s);
    // The caller owns this block and must release it with Mem_Free. An empty string still yields a
    // one-byte block and the answer 1, which keeps it distinct from a property that is not a
    // string.
    char *copy = static_cast<char *>(Mem_Alloc(n + 1));
    if (copy == nullptr) {
      answer = WJS_NO_MEMORY;
    } else {
      memcpy(copy, Js_GetStringChars(s), static_cast<size_t>(n));
      copy[n] = '\0';
      *out = copy;
      answer = 1;
    }
  }
  return answer;
}

ObjectReader ReaderOf(intptr_t scriptContext, const HostValue &value) {
  return ObjectReader{reinterpret_cast<JsContext *>(scriptContext), static_cast<JsObjectHandle>(value.payload.object)};
}

// The index is compared with count before the element is read, so a short argument list is never
// read past its end.
bool IsObject(int32_t count, const HostValue *arguments, int32_t i) {
  return i < count && arguments[i].type == HOSTVAL_OBJECT && arguments[i].payload.object != 0;
}

// A number argument as a uid: false for null, undefined, NaN and the infinities.
bool UidArgument(int32_t count, const HostValue *arguments, int32_t *uid) {
  if (count < 1 || arguments[0].type != HOSTVAL_NUMBER) return false;
  *uid = arguments[0].payload.number;
  return true;
}

// A date argument: 1 with the stamp, 0 for null (no bound), -1 for any other value.
int32_t BoundArgument(int32_t count, const HostValue *arguments, int32_t i, TimeStamp *stamp) {
  // A missing argument counts as null, so a call without arguments leaves both bounds open.
  if (i >= count || arguments[i].type == HOSTVAL_NULL) return 0;
  if (arguments[i].type != HOSTVAL_DATE) return -1;
  Time_ComposeLocal(&arguments[i].payload.date, stamp);  // dates arrive as their local time
  return 1;
}

// ---- Writing records ----

void AppendField(WjsScriptText *text, bool *first, const char *name) {
  // All fields of one record share the same first flag, so the comma lands correctly whichever
  // optional fields are present.
  if (!*first) Wjs_AppendScriptBytes(text, ",", 1);
  *first = false;
  // The name is written without quotes, so it must be a valid identifier in a script object
  // literal.
  Wjs_AppendScriptCStr(text, name);
  Wjs_AppendScriptBytes(text, ":", 1);
}
void AppendIntField(WjsScriptText *text, bool *first, const char *name, int32_t value) {
  AppendField(text, first, name);
  Wjs_AppendScriptInt(text, value);
}
void AppendDateField(WjsScriptText *text, bool *first, const char *name, const TimeStamp &value) {
  AppendField(text, first, name);
  Wjs_AppendScriptDate(text, &value);
}
// A null value is written as an empty string, so a field whose bit is set still appears in the
// record.
void AppendTextField(WjsScriptText *text, bool *first, const char *name, const char *value) {
  AppendField(text, first, name);
  Wjs_AppendScriptString(text, value != nullptr ? value : "", value != nullptr ? static_cast<int32_t>(strlen(value)) : 0,
                         '"');
}

// Only fields whose bit is set are written, so script reads undefined for the others instead of a
// misleading zero. An event with just the alarm bit (5) and the uid bit (7) gives {alarm:5,uid:7}.
void AppendEvent(WjsScriptText *text, const CalendarEvent &event) {
  const uint32_t f = event.flags;
  bool first = true;
  Wjs_AppendScriptBytes(text, "{", 1);
  if (f & CALEVENT_ALARM) AppendIntField(text, &first, "alarm", event.alarm);
  if (f & CALEVENT_CLASS) AppendIntField(text, &first, "class", event.eventClass);
  if (f & CALEVENT_START) AppendDateField(text, &first, "start", event.start);
  if (f & CALEVENT_END) AppendDateField(text, &first, "end", event.end);
  if (f & CALEVENT_LOCATION) AppendTextField(text, &first, "location", event.location);
  if (f & CALEVENT_NOTE) AppendTextField(text, &first, "note", event.note);
  if (f & CALEVENT_REVISION) AppendDateField(text, &first, "revision", event.revision);
  if (f & CALEVENT_SUMMARY) AppendTextField(text, &first, "summary", event.summary);
  if (f & CALEVENT_UID) AppendIntField(text, &first, "uid", event.uid);
  Wjs_AppendScriptBytes(text, "}", 1);
}

// The repeat record's integer fields in their order, with their bits.
struct RepeatField {
  const char *name;
  uint32_t bit;
  int32_t CalendarRepeat::*field;
};
// The integer fields are split in two tables so that GetEventRepeat can write the date field "end"
// between them. SetEventRepeat spells out the lengths 3 and 5, so a row added to either table
// needs a change there too.
const RepeatField kRepeatHead[] = {
    {"frequency", CALREPEAT_FREQUENCY, &CalendarRepeat::frequency},
    {"count", CALREPEAT_COUNT, &CalendarRepeat::count},
    {"interval", CALREPEAT_INTERVAL, &CalendarRepeat::interval},
};
const RepeatField kRepeatTail[] = {
    {"monthInYear", CALREPEAT_MONTH_IN_YEAR, &CalendarRepeat::monthInYear},
    {"dayInWeek", CALREPEAT_DAY_IN_WEEK, &CalendarRepeat::dayInWeek},
    {"weekInMonth", CALREPEAT_WEEK_IN_MONTH, &CalendarRepeat::weekInMonth},
    {"dayInMonth", CALREPEAT_DAY_IN_MONTH, &CalendarRepeat::dayInMonth},
    {"dayInYear", CALREPEAT_DAY_IN_YEAR, &CalendarRepeat::dayInYear},
};

// ---- Methods ----

int32_t GetEvents(intptr_t user, intptr_t host, intptr_t, intptr_t, int32_t count, HostValue *arguments,
                  HostValue *result) {
  // Set first, so the early returns below give script undefined together with code 0, not an
  // error.
  Wjs_SetUndefined(result);
  TimeStamp start = {}, end = {};
  const int32_t hasStart = BoundArgument(count, arguments, 0, &start);
  const int32_t hasEnd = BoundArgument(count, arguments, 1, &end);
  if (hasStart < 0 || hasEnd < 0) return 0;
  // Any third argument that is not a boolean, or none at all, reads as 0.
  const int32_t flag = count > 2 && arguments[2].type == HOSTVAL_BOOLEAN ? arguments[2].payload.number : 0;
  intptr_t enumeration = 0;
  // An open bound is passed as a null pointer, not as a zero stamp, which would be a real time.
  // Once this call has answered 1, there must be no return before Wjs_CallCalendarEnd, or the
  // enumeration stays open.
  if (Wjs_CallCalendarStart(user, host, hasStart ? &start : nullptr, hasEnd ? &end : nullptr, flag, &enumeration) != 1)
    return 0;
  WjsScriptText text;
  Wjs_BeginScriptText(&text);
  Wjs_AppendScriptBytes(&text, "[", 1);
  CalendarEvent event;
  // The failed flag is tested first, so no further record is fetched once the text cannot grow.
  // The comma expression clears event before each fetch, so bits and pointers of the previous
  // record cannot show up in this one. The walk ends at the first answer other than 1; n only
  // decides where commas go.
  for (int32_t n = 0; !text.failed && (memset(&event, 0, sizeof event), Wjs_CallCalendarNext(user, host, enumeration, &event)) == 1; n++) {
    if (n > 0) Wjs_AppendScriptBytes(&text, ",", 1);
    AppendEvent(&text, event);
  }
  Wjs_AppendScriptBytes(&text, "]", 1);
  // Reached whether the records ran out or the text failed, so each successful start is paired
  // with one end.
  Wjs_CallCalendarEnd(user, host, enumeration);
  return Wjs_FinishScriptText(&text, result);
}

int32_t SetEvent(intptr_t user, intptr_t host, intptr_t, intptr_t scriptContext, int32_t count, HostValue *arguments,
                 HostValue *result) {
  Wjs_SetUndefined(result);
  if (!IsObject(count, arguments, 0)) return 0;
  const ObjectReader r = ReaderOf(scriptContext, arguments[0]);
  CalendarEvent event = {};
  // A property that is absent or of the wrong type leaves its bit clear and its field zero, so the
  // flags tell a real 0 from a value that was not given. The script gets no error for a wrong
  // type.
  if (ReadInteger(r, "alarm", &event.alarm)) event.flags |= CALEVENT_ALARM;
  if (ReadInteger(r, "class", &event.eventClass)) event.flags |= CALEVENT_CLASS;
  if (ReadDate(r, "start", &event.start)) event.flags |= CALEVENT_START;
  if (ReadDate(r, "end", &event.end)) event.flags |= CALEVENT_END;
  if (ReadDate(r, "revision", &event.revision)) event.flags |= CALEVENT_REVISION;
  // Without a uid the record is a new appointment: the library fills the uid in, and the record
  // never names the first appointment by its zero.
  if (!ReadInteger(r, "uid", &event.uid)) event.uid = -1;
  // Set whether or not script gave a uid, so the -1 goes to the library as a stated value and not
  // as a missing field.
  event.flags |= CALEVENT_UID;
  // Pairs each text property with its bit and its member of CalendarEvent, so one loop handles all
  // three. The copies array has one slot per row and must grow with this table.
  struct Text {
    const char *name;
    uint32_t bit;
    const char *CalendarEvent::*field;
  } texts[] = {{"location", CALEVENT_LOCATION, &CalendarEvent::location},
               {"note", CALEVENT_NOTE, &CalendarEvent::note},
               {"summary", CALEVENT_SUMMARY, &CalendarEvent::summary}};
  // These slots own the text blocks, while event only borrows the pointers. The blocks must
  // therefore stay allocated until the calendar call has returned. Slots start null so that the
  // cleanup can tell which were filled.
  char *copies[3] = {};
  int32_t answer = 0;
  // Stops at the first allocation failure; answer then keeps the calendar call from running with a
  // partly read event.
  for (int32_t i = 0; i < 3 && answer == 0; i++) {
    const int32_t read = ReadText(r, texts[i].name, &copies[i]);
    if (read == WJS_NO_MEMORY) answer = WJS_NO_MEMORY;
    if (read == 1) {
      event.*(texts[i].field) = copies[i];
      event.flags |= texts[i].bit;
    }
  }
  // The uid is read after the call, because for a new appointment the library replaces the -1 in
  // event. Any answer but 1 leaves the result undefined.
  if (answer == 0 && Wjs_CallCalendarSet(user, host, &event) == 1) Wjs_SetNumber(result, event.uid);
  // Runs after a failed read as well, so texts copied before the failure are released too.
  for (char *copy : copies)
    if (copy != nullptr) Mem_Free(copy);
  // Nonzero only when memory ran out. A refusal by the library is still code 0, and script
  // recognises it by the undefined result.
  return answer;
}

int32_t GetEventRepeat(intptr_t user, intptr_t host, intptr_t, intptr_t, int32_t count, HostValue *arguments,
                       HostValue *result) {
  Wjs_SetUndefined(result);
  int32_t uid = 0;
  CalendarRepeat repeat = {};
  // The uid is checked first, so the library is not called without one. A missing uid and a
  // library refusal both give script undefined.
  if (!UidArgument(count, arguments, &uid) || Wjs_CallCalendarGetRepeat(user, host, uid, &repeat) != 1) return 0;
  WjsScriptText text;
  Wjs_BeginScriptText(&text);
  // A script text that starts with a brace would be parsed as a block, so the record is wrapped in
  // parentheses; the array from GetEvents needs none. With no bits set the text is ({}).
  Wjs_AppendScriptCStr(&text, "({");
  bool first = true;
  for (const RepeatField &f : kRepeatHead)
    if (repeat.flags & f.bit) AppendIntField(&text, &first, f.name, repeat.*(f.field));
  if (repeat.flags & CALREPEAT_END) AppendDateField(&text, &first, "end", repeat.end);
  for (const RepeatField &f : kRepeatTail)
    if (repeat.flags & f.bit) AppendIntField(&text, &first, f.name, repeat.*(f.field));
  Wjs_AppendScriptCStr(&text, "})");
  return Wjs_FinishScriptText(&text, result);
}

int32_t SetEventRepeat(intptr_t user, intptr_t host, intptr_t, intptr_t scriptContext, int32_t count,
                       HostValue *arguments, HostValue *result) {
  // False is the answer for a missing uid or a second argument that is not an object; only the
  // library's 1 turns it into true.
  Wjs_SetBoolean(result, 0);
  int32_t uid = 0;
  if (!UidArgument(count, arguments, &uid) || !IsObject(count, arguments, 1)) return 0;
  const ObjectReader r = ReaderOf(scriptContext, arguments[1]);
  CalendarRepeat repeat = {};
  for (const auto *table : {&kRepeatHead[0], &kRepeatTail[0]}) {
    // The outer loop holds pointers to the first rows, which carry no length, so the count is
    // picked by comparing the pointer: 3 for the head, 5 for the tail.
    const int32_t n = table == kRepeatHead ? 3 : 5;
    for (int32_t i = 0; i < n; i++)
      if (ReadInteger(r, table[i].name, &(repeat.*(table[i].field)))) repeat.flags |= table[i].bit;
  }
  if (ReadDate(r, "end", &repeat.end)) repeat.flags |= CALREPEAT_END;
  // Properties left out stay zero with their bits clear. An empty object still reaches the
  // library, as a repeat record with flags 0.
  Wjs_SetBoolean(result, Wjs_CallCalendarSetRepeat(user, host, uid, &repeat) == 1);
  return 0;
}

int32_t RemoveEvent(intptr_t user, intptr_t host, intptr_t, intptr_t, int32_t count, HostValue *arguments,
                    HostValue *result) {
  Wjs_SetUndefined(result);
  int32_t uid = 0;
  // The library's answer is dropped, so script gets undefined whether or not an appointment was
  // removed.
  if (UidArgument(count, arguments, &uid)) Wjs_CallCalendarRemove(user, host, uid);
  return 0;
}

// Wjs_RegisterCalendar gives the number of rows as a literal 5, so adding or removing a method
// means changing both places. HOSTVAL_SCRIPT marks the two methods that build their result as
// script text.
const MethodInfo kMethods[] = {
    {.name = "getEvents", .argumentCount = 3, .argumentTypes = {HOSTVAL_DATE, HOSTVAL_DATE, HOSTVAL_BOOLEAN},
     .reserved = {0, 0}, .resultType = HOSTVAL_SCRIPT, .function = GetEvents},
    {.name = "setEvent", .argumentCount = 1, .argumentTypes = {HOSTVAL_OBJECT}, .reserved = {0, 0},
     .resultType = HOSTVAL_NUMBER, .function = SetEvent},
    {.name = "getEventRepeat", .argumentCount = 1, .argumentTypes = {HOSTVAL_NUMBER}, .reserved = {0, 0},
     .resultType = HOSTVAL_SCRIPT, .function = GetEventRepeat},
    {.name = "setEventRepeat", .argumentCount = 2, .argumentTypes = {HOSTVAL_NUMBER, HOSTVAL_OBJECT},
     .reserved = {0, 0}, .resultType = HOSTVAL_BOOLEAN, .function = SetEventRepeat},
    {.name = "removeEvent", .argumentCount = 1, .argumentTypes = {HOSTVAL_NUMBER}, .reserved = {0, 0},
     .resultType = HOSTVAL_UNDEFINED, .function = RemoveEvent},
};

// ---- Constants ----

template <int32_t Value>
int32_t Constant(intptr_t, intptr_t, intptr_t, HostValue *result) {
  // The value is a template argument, so the getter needs no stored data. Constants of equal
  // value, such as WEEKLY and SUNDAY, share one instantiation.
  Wjs_SetNumber(result, Value);
  return 0;
}
#define WJS_CONSTANT(label, value) \
  {.name = #label, .type = HOSTVAL_NUMBER, .getter = Constant<value>, .setter = nullptr}
// Months, weekdays and week positions are single bits, so script can combine them: JANUARY | MARCH
// is 1 | 4 = 5. The frequencies and the classes are plain numbers counted from 0 and must not be
// combined. With more entries than WJS_CALENDAR_CONSTANTS the array does not compile; with fewer,
// it ends in zeroed entries without a name or getter.
const PropertyInfo kConstants[WJS_CALENDAR_CONSTANTS] = {
    WJS_CONSTANT(DAILY, 0),      WJS_CONSTANT(WEEKLY, 1),        WJS_CONSTANT(MONTHLY, 2),
    WJS_CONSTANT(YEARLY, 3),     WJS_CONSTANT(PRIVATE, 0),       WJS_CONSTANT(PUBLIC, 1),
    WJS_CONSTANT(CONFIDENTIAL, 2), WJS_CONSTANT(JANUARY, 1),     WJS_CONSTANT(FEBRUARY, 2),
    WJS_CONSTANT(MARCH, 4),      WJS_CONSTANT(APRIL, 8),         WJS_CONSTANT(MAY, 16),
    WJS_CONSTANT(JUNE, 32),      WJS_CONSTANT(JULY, 64),         WJS_CONSTANT(AUGUST, 128),
    WJS_CONSTANT(SEPTEMBER, 256), WJS_CONSTANT(OCTOBER, 512),    WJS_CONSTANT(NOVEMBER, 1024),
    WJS_CONSTANT(DECEMBER, 2048), WJS_CONSTANT(SUNDAY, 1),       WJS_CONSTANT(MONDAY, 2),
    WJS_CONSTANT(TUESDAY, 4),    WJS_CONSTANT(WEDNESDAY, 8),     WJS_CONSTANT(THURSDAY, 16),
    WJS_CONSTANT(FRIDAY, 32),    WJS_CONSTANT(SATURDAY, 64),     WJS_CONSTANT(FIRST, 1),
    WJS_CONSTANT(SECOND, 2),     WJS_CONSTANT(THIRD, 4),         WJS_CONSTANT(FOURTH, 8),
    WJS_CONSTANT(FIFTH, 16),     WJS_CONSTANT(LAST, 32),         WJS_CONSTANT(SECONDLAST, 64),
    WJS_CONSTANT(THIRDLAST, 128), WJS_CONSTANT(FOURTHLAST, 256), WJS_CONSTANT(FIFTHLAST, 512),
};
#undef WJS_CONSTANT

// The object keeps no data of its own, so its word is 0 and the registration below can leave
// destruct null.
int32_t NoData(intptr_t, intptr_t, intptr_t, intptr_t *out) {
  *out = 0;
  return 0;
}

}  // namespace

// Publishes the tables above as widget.calendar, with the player passed along as the user word.
// The registry's code is reduced to 1 for success and 0 for any failure.
int32_t Wjs_RegisterCalendar(WjsRegistry *registry, PlayerApp *app) {
  const ObjectInfo info = {.className = "Calendar",
                           .construct = NoData,
                           .destruct = nullptr,
                           .methodCount = 5,
                           .methods = kMethods,
                           .propertyCount = WJS_CALENDAR_CONSTANTS,
                           .properties = kConstants,
                           .userWord = reinterpret_cast<intptr_t>(app)};
  return Wjs_RegisterObjectAtPath(registry, "widget.calendar", &info) == WJS_OK ? 1 : 0;
}
