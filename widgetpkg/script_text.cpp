// Script text of the device objects.
#include "widgetpkg/script_text.h"

#include <cmath>
#include <cstring>

#include "hostext/hostext.h"
#include "script/js_number.h"
#include "widgetpkg/widget_script_objects.h"

int32_t Wjs_BeginScriptText(WjsScriptText* text) {
  *text = WjsScriptText{};
  text->handle = Str_NewHandle("", 0, 0);
  if (text->handle == nullptr) {
    text->failed = 1;
    return 0;
  }
  Buf_BeginAppend(text->handle, &text->cursor);  // pins the block: nothing to fail
  return 1;
}

void Wjs_FreeScriptText(WjsScriptText* text) {
  if (text->handle != nullptr) {
    Buf_End(text->handle, &text->cursor);
    Mem_FreeHandle(text->handle);
  }
  text->handle = nullptr;
}

void Wjs_AppendScriptBytes(WjsScriptText* text, const char* bytes, int32_t length) {
  if (text->failed || length <= 0) return;
  if (Buf_AppendBytes(text->handle, &text->cursor, bytes, length) != 1) text->failed = 1;
}

void Wjs_AppendScriptCStr(WjsScriptText* text, const char* cstr) {
  Wjs_AppendScriptBytes(text, cstr, static_cast<int32_t>(std::strlen(cstr)));
}

void Wjs_AppendScriptInt(WjsScriptText* text, int64_t value) {
  char digits[24];
  int32_t n = 0;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[sizeof digits - 1 - n++] = '-';
  Wjs_AppendScriptBytes(text, digits + sizeof digits - n, n);
}

void Wjs_AppendScriptDouble(WjsScriptText* text, double value) {
  // The digit writer takes finite numbers only; these are the script's own names for the rest (a
  // library may report any double).
  if (std::isnan(value)) return Wjs_AppendScriptCStr(text, "NaN");
  if (std::isinf(value)) return Wjs_AppendScriptCStr(text, value < 0 ? "-Infinity" : "Infinity");
  char buffer[128];
  const int32_t n = Js_NumberToPrecision(value, 10, buffer);
  Wjs_AppendScriptBytes(text, buffer, n > 0 ? n : static_cast<int32_t>(std::strlen(buffer)));
}

void Wjs_AppendScriptString(WjsScriptText* text, const char* utf8, int32_t length, char quote) {
  static const char kHex[] = "0123456789abcdef";
  Wjs_AppendScriptBytes(text, &quote, 1);
  int32_t run = 0;  // bytes written as they are, appended in one piece
  for (int32_t i = 0; i < length; i++) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    char escape[6];
    int32_t n = 0;
    int32_t consumed = 1;
    if (c == '\\' || c == '\'' || c == '"' || (c == '/' && quote == '"')) {
      escape[0] = '\\';
      escape[1] = static_cast<char>(c);
      n = 2;
    } else if (c < 0x20 || c == 0x7f) {
      const char named = c == '\b' ? 'b' : c == '\f' ? 'f' : c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : 0;
      escape[0] = '\\';
      if (named != 0) {
        escape[1] = named;
        n = 2;
      } else {
        std::memcpy(escape + 1, "u00", 3);
        escape[4] = kHex[c >> 4];
        escape[5] = kHex[c & 15];
        n = 6;
      }
    } else if (c == 0xe2 && i + 2 < length && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(utf8[i + 2]) == 0xa8 || static_cast<unsigned char>(utf8[i + 2]) == 0xa9)) {
      // The line and paragraph separators end a line inside a literal.
      std::memcpy(escape, "\\u202", 5);
      escape[5] = static_cast<unsigned char>(utf8[i + 2]) == 0xa8 ? '8' : '9';
      n = 6;
      consumed = 3;
    }
    if (n == 0) {
      run++;
      continue;
    }
    Wjs_AppendScriptBytes(text, utf8 + i - run, run);
    run = 0;
    Wjs_AppendScriptBytes(text, escape, n);
    i += consumed - 1;
  }
  Wjs_AppendScriptBytes(text, utf8 + length - run, run);
  Wjs_AppendScriptBytes(text, &quote, 1);
}

void Wjs_AppendScriptDate(WjsScriptText* text, const TimeStamp* stamp) {
  TimeFields fields;
  Time_SplitLocal(stamp, &fields);
  char formatted[64];
  if (Time_Format(formatted, sizeof formatted, "%Y/%m/%d %H:%M:%S UTC%Z", &fields) <= 0) {
    text->failed = 1;
    return;
  }
  Wjs_AppendScriptCStr(text, "new Date(\"");
  Wjs_AppendScriptCStr(text, formatted);
  Wjs_AppendScriptCStr(text, "\")");
}

int32_t Wjs_FinishScriptText(WjsScriptText* text, HostValue* result) {
  if (text->failed || text->handle == nullptr) {
    Wjs_FreeScriptText(text);
    return WJS_NO_MEMORY;
  }
  Buf_End(text->handle, &text->cursor);
  const char* bytes = static_cast<const char*>(Mem_Lock(text->handle));
  Wjs_SetScriptCopy(result, bytes);
  Mem_Unlock(text->handle);
  Mem_FreeHandle(text->handle);
  text->handle = nullptr;
  return result->type == HOSTVAL_SCRIPT ? 0 : WJS_NO_MEMORY;
}
