// The Date built-in: time values, field composition with its carries and the text forms.
#pragma once

#include <cstdint>

#include "foundation/port/date_time.h"
#include "script/js_class.h"
#include "script/js_value.h"

// The internal-value tag of a valid date: w1 the day number, w2 the milliseconds into the day. An
// invalid date holds NaN.
enum : intptr_t { JSB_TAG_DATE = 1023 };

// The embedding's replacement of every date text: (valid, stamp, form 0-6, charset) -> a new string,
// or 0 without memory. Kept in the environment's dateTextHook word.
typedef JsString (*JsDateTextHook)(int32_t valid, const TimeStamp* stamp, int32_t form, int32_t charset);

// Days x 86,400,000 + milliseconds (an integer when it fits), NaN for an invalid date and always
// under the integer-only profile.
void Jsb_MakeTimeValue(JsValue* out, int32_t valid, const TimeStamp* stamp, const JsEnvironment* env);
// Composes the fields: arguments (numbers) supply fields firstField, firstField + 1, ... (10: from the
// year with the two-digit rule), the defaults the rest (year, month, day, hours, minutes, seconds,
// milliseconds); 1 with the stamp, 0 when a value is not finite or the result cannot be represented.
int32_t Jsb_ComposeDate(const JsValueStack* arguments, int32_t firstField, const double defaults[7], int32_t utc,
                        const JsEnvironment* env, TimeStamp* out);
// The built-in text of a form (0-6): a new string ("NaN" for an invalid date), or 0 without memory.
JsString Jsb_FormatDate(int32_t valid, const TimeStamp* stamp, int32_t form);
// Whether a stamp lies in the range of +-8.64e15 ms.
int32_t Jsb_DateInRange(const TimeStamp* stamp);

// ---- For embeddings ----
// A new Date object of the stamp (an invalid date when it lies outside the Date range) at the level,
// with the Date prototype of the holder's environment. The caller holds the one reference; 0
// without memory (the context then stops with an error).
JsObjectHandle Js_NewDateObject(JsContext* context, JsObjectHandle holder, int32_t level, const TimeStamp* stamp);
// A new Date object of the fields (year, month 0-11, day 1-31, hour 0-23, minute, second 0-59,
// millisecond 0-999; weekday and day of year are not read), taken as local time (utc 0) or as UTC,
// with the Date prototype of the holder's environment. Fields out of their ranges, or a time outside
// the Date range, give an invalid date. The caller holds the one reference; 0 without memory (the
// context then stops with an error).
JsObjectHandle Jsb_NewDateFromFields(JsContext* context, JsObjectHandle holder, const TimeFields* fields, int32_t utc);
