// The script text that the device objects below `widget` return for the engine to evaluate (result
// type 8): quoted string literals whose every character comes back as it was, dates as
// `new Date("...")` of the local time, and numbers. The text is built in a string handle through
// the text writer; a write that cannot make room leaves the text failed, and the caller answers -6.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "foundation/port/date_time.h"
#include "foundation/text/str_handle.h"

struct HostValue;

struct WjsScriptText {
  MemHandle handle;  // the text so far; 0 once failed
  BufCursor cursor;
  int32_t failed;    // 1 after a write that found no room
};

// Begins an empty text: 1, or 0 (failed) when memory runs out.
int32_t Wjs_BeginScriptText(WjsScriptText* text);
// Frees the text (also a failed one).
void Wjs_FreeScriptText(WjsScriptText* text);
void Wjs_AppendScriptBytes(WjsScriptText* text, const char* bytes, int32_t length);
void Wjs_AppendScriptCStr(WjsScriptText* text, const char* cstr);
void Wjs_AppendScriptInt(WjsScriptText* text, int64_t value);
// A double in the engine's number form with 10 significant digits; NaN and the infinities as the
// script names them.
void Wjs_AppendScriptDouble(WjsScriptText* text, double value);
// A string literal of UTF-8 text between the quote (' or "): the backslash and both quotes are
// escaped, the slash too in double quotes; backspace, form feed, line feed, carriage return and tab
// as \b, \f, \n, \r, \t, every other control character and U+2028, U+2029 as \u escapes, so that
// the literal stays on one line and evaluates to the text.
void Wjs_AppendScriptString(WjsScriptText* text, const char* utf8, int32_t length, char quote);
// new Date("%Y/%m/%d %H:%M:%S UTC%Z") of the stamp's local time.
void Wjs_AppendScriptDate(WjsScriptText* text, const TimeStamp* stamp);
// Hands the finished text to a result as script text (type 8) and frees it: 0, or -6 when it failed
// or its copy could not be made.
int32_t Wjs_FinishScriptText(WjsScriptText* text, HostValue* result);
