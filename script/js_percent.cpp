#include "script/js_percent.h"

#include <cstdio>
#include <cstring>

#include "script/js_atom.h"
#include "script/js_charset.h"
#include "script/js_number.h"
#include "script/js_string.h"

static int32_t Finish(JsString s, JsStringBuilder* b, bool ok, int32_t failure, JsString* out) {
  Js_EndStringEdit(s, b);
  if (!ok) {
    Js_AddStringRef(s, -1);
    return failure;
  }
  *out = s;
  return 0;
}

// The three-byte forms of the surrogate pair of a code above U+FFFF.
static void PutSurrogates(uint32_t code, uint8_t out[6]) {
  const uint32_t v = code - 0x10000, units[2] = {0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)};
  for (int32_t i = 0; i < 2; i++) {
    out[3 * i] = (uint8_t)(0xE0 | units[i] >> 12);
    out[3 * i + 1] = (uint8_t)(0x80 | ((units[i] >> 6) & 63));
    out[3 * i + 2] = (uint8_t)(0x80 | (units[i] & 63));
  }
}

// The UTF-16 unit of a surrogate's three-byte form at p, else 0.
static uint32_t SurrogateAt(const uint8_t* p, int32_t n) {
  if (n < 3 || p[0] != 0xED || p[1] < 0xA0 || p[1] > 0xBF || (p[2] & 0xC0) != 0x80) return 0;
  return 0xD000u | (p[1] & 63u) << 6 | (p[2] & 63u);
}

int32_t Js_EscapeToString(const uint8_t* text, int32_t length, int32_t charset, intptr_t, JsKeepByte keep,
                          JsString* out) {
  JsString s = Js_NewString(nullptr, 0);
  if (!s) return JS_PERCENT_NO_MEMORY;
  JsStringBuilder b;
  Js_BeginStringEdit(s, &b);
  int32_t at = 0;
  while (at < length) {
    int32_t n = Js_CharLength(text + at, length - at, charset);
    if (n < 1) return Finish(s, &b, false, JS_PERCENT_BAD, out);
    if (n == 1 && keep(text[at], 0)) {
      if (!Js_BuildAppendByte(s, &b, text[at])) return Finish(s, &b, false, JS_PERCENT_NO_MEMORY, out);
    } else {
      uint8_t utf8[16];
      int32_t need = Js_ConvertText(nullptr, text + at, n, JS_CHARSET_UTF_8, charset);
      if (need <= 0 || need > (int32_t)sizeof utf8) return Finish(s, &b, false, JS_PERCENT_BAD, out);
      // The measure may be an upper bound: the conversion itself says how many bytes it wrote.
      int32_t got = Js_ConvertText(utf8, text + at, n, JS_CHARSET_UTF_8, charset);
      if (got <= 0) return Finish(s, &b, false, JS_PERCENT_BAD, out);
      if (const uint32_t high = SurrogateAt(utf8, got)) {
        // Only a high surrogate followed by a low one stands for a character: UTF-8 has no form for
        // a lone one.
        const uint32_t low = charset == JS_CHARSET_UTF_8 && high < 0xDC00 && got == 3
                                 ? SurrogateAt(text + at + n, length - at - n)
                                 : 0;
        if (low < 0xDC00) return Finish(s, &b, false, JS_PERCENT_BAD, out);
        const uint32_t code = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
        utf8[0] = (uint8_t)(0xF0 | code >> 18);
        utf8[1] = (uint8_t)(0x80 | ((code >> 12) & 63));
        utf8[2] = (uint8_t)(0x80 | ((code >> 6) & 63));
        utf8[3] = (uint8_t)(0x80 | (code & 63));
        got = 4;
        n += 3;
      }
      for (int32_t i = 0; i < got; i++)
        if (!Js_BuildAppendByte(s, &b, '%') || !Js_BuildAppendHexByte(s, &b, utf8[i]))
          return Finish(s, &b, false, JS_PERCENT_NO_MEMORY, out);
    }
    at += n;
  }
  return Finish(s, &b, true, 0, out);
}

static int32_t HexPair(const uint8_t* p) {
  int32_t hi = Str_DigitValue(p[0]), lo = Str_DigitValue(p[1]);
  if (hi < 0 || hi > 15 || lo < 0 || lo > 15) return -1;
  return hi * 16 + lo;
}

int32_t Js_DecodeUtf8Escape(const uint8_t* text, int32_t length, const uint8_t** next, int32_t* remaining,
                            uint8_t bytes[4]) {
  if (length < 2) return -1;
  int32_t b = HexPair(text);
  if (b < 0) return -1;
  int32_t count;
  if (b < 0x80)
    count = 1;
  else if (!(b & 0x40) || b >= 0xF8)
    return -1;
  else
    count = b >= 0xF0 ? 4 : (b >= 0xE0 ? 3 : 2);
  bytes[0] = (uint8_t)b;
  if (b == 0xC0 || b == 0xC1 || b > 0xF4) return -1;  // overlong, or past U+10FFFF
  const uint8_t* p = text + 2;
  int32_t left = length - 2;
  for (int32_t i = 1; i < count; i++) {
    if (left < 3 || p[0] != '%') return -1;
    int32_t c = HexPair(p + 1);
    if (c < 0 || (c & 0xC0) != 0x80) return -1;
    // The second byte rules out overlong forms, surrogates and codes past U+10FFFF.
    if (i == 1 && ((b == 0xE0 && c < 0xA0) || (b == 0xED && c >= 0xA0) || (b == 0xF0 && c < 0x90) ||
                   (b == 0xF4 && c >= 0x90)))
      return -1;
    bytes[i] = (uint8_t)c;
    p += 3;
    left -= 3;
  }
  if (next) *next = p;
  if (remaining) *remaining = left;
  return count;
}

int32_t Js_UnescapeToString(const uint8_t* text, int32_t length, int32_t charset, intptr_t, JsKeepByte keep,
                            JsString* out) {
  JsString s = Js_NewString(nullptr, 0);
  if (!s) return JS_PERCENT_NO_MEMORY;
  JsStringBuilder b;
  Js_BeginStringEdit(s, &b);
  const uint8_t* p = text;
  int32_t left = length;
  while (left > 0) {
    const uint8_t* percent = (const uint8_t*)memchr(p, '%', (size_t)left);
    int32_t plain = percent ? (int32_t)(percent - p) : left;
    if (!Js_BuildAppendBytes(s, &b, p, plain)) return Finish(s, &b, false, JS_PERCENT_NO_MEMORY, out);
    if (!percent) break;
    p += plain;
    left -= plain;
    uint8_t utf8[4];
    const uint8_t* after;
    int32_t rest;
    int32_t n = Js_DecodeUtf8Escape(p + 1, left - 1, &after, &rest, utf8);
    if (n < 0) return Finish(s, &b, false, JS_PERCENT_BAD, out);
    uint8_t converted[16];
    if (n == 4 && charset == JS_CHARSET_UTF_8) {
      // A code above U+FFFF is two UTF-16 units in script text: the surrogate pair, each unit in
      // its three-byte form as "\uD83D\uDE00" gives it.
      const uint32_t code = (utf8[0] & 7u) << 18 | (utf8[1] & 63u) << 12 | (utf8[2] & 63u) << 6 | (utf8[3] & 63u);
      uint8_t pair[6];
      PutSurrogates(code, pair);
      if (!Js_BuildAppendBytes(s, &b, pair, 6)) return Finish(s, &b, false, JS_PERCENT_NO_MEMORY, out);
      p = after;
      left = rest;
      continue;
    }
    int32_t need = Js_ConvertText(nullptr, utf8, n, charset, JS_CHARSET_UTF_8);
    int32_t got = (need > 0 && need <= (int32_t)sizeof converted)
                      ? Js_ConvertText(converted, utf8, n, charset, JS_CHARSET_UTF_8)
                      : 0;
    if (got <= 0) {
      // A character the charset lacks decodes to "?", which the keep test then sees like any other
      // result: where "?" is reserved the escape stays as written.
      converted[0] = '?';
      got = 1;
    }
    bool ok;
    if (got == 1 && keep(converted[0], 0))
      ok = Js_BuildAppendBytes(s, &b, p, (int32_t)(after - p));  // a reserved character stays escaped
    else
      ok = Js_BuildAppendBytes(s, &b, converted, got);
    if (!ok) return Finish(s, &b, false, JS_PERCENT_NO_MEMORY, out);
    p = after;
    left = rest;
  }
  return Finish(s, &b, true, 0, out);
}

int32_t Js_FormatMessage(char* buffer, int32_t capacity, const char* format, intptr_t argument) {
  int32_t n = 0;
  bool converted = false, fits = true;
  // Puts bytes while they fit; a buffer-less walk only counts.
  auto put = [&](const char* bytes, int32_t length) {
    if (buffer) {
      if (n + length > capacity) return false;
      memcpy(buffer + n, bytes, (size_t)length);
    }
    n += length;
    return true;
  };
  for (const char* f = format; *f; f++) {
    if (*f != '%') {
      if (!put(f, 1)) {
        fits = false;
        break;
      }
      continue;
    }
    if (converted) break;  // one conversion only: the next "%" ends the text
    char c = f[1];
    if (!c) break;
    f++;
    if (c == '%') {
      if (!put("%", 1)) {
        fits = false;
        break;
      }
      continue;
    }
    char digits[16];
    const char* text = nullptr;
    int32_t length = 0;
    if (c == 's') {
      text = argument ? (const char*)argument : "";
      length = (int32_t)strlen(text);
    } else if (c == 'd') {
      length = snprintf(digits, sizeof digits, "%d", (int32_t)argument);
      text = digits;
    } else if (c == 'F') {
      if (argument) text = Js_AtomText((Atom)argument, &length);
    } else {
      continue;  // an unknown conversion character is dropped
    }
    converted = true;
    if (length && !put(text, length)) break;  // a conversion that does not fit ends the text
  }
  if (!buffer) return -n;
  if (!fits || n + 1 > capacity) return 0;
  buffer[n] = 0;
  return n;
}
