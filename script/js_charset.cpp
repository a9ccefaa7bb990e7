#include "script/js_charset.h"

#include <cstring>

#include "foundation/charsets/cs_compare.h"
#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_scan.h"

int32_t Js_CharLength(const uint8_t* bytes, int32_t length, int32_t charset) {
  if (length <= 0) return 0;
  // U+FEFF is a character of script text, not a byte-order mark the charset would skip.
  if (charset == JS_CHARSET_UTF_8 && length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return 3;
  return Cs_CharLength(bytes, length, charset);
}

int32_t Js_CountChars(const uint8_t* bytes, int32_t length, int32_t charset) {
  return Cs_CountChars(bytes, length, charset);
}

int32_t Js_MeasureChars(const uint8_t* bytes, int32_t length, int32_t n, int32_t charset, int32_t* counted) {
  int32_t at = 0, chars = 0;
  // UTF-8, the usual charset, is ASCII-transparent without a look at the charset table.
  bool ascii = charset == JS_CHARSET_UTF_8;
  if (!ascii) {
    CsDecodeContext decode;
    Cs_DecodeContextInit(&decode, charset);
    ascii = decode.ascii != 0;
  }
  while (chars < n && at < length) {
    // A byte below 0x80 is one character in an ASCII-transparent charset; runs of such bytes are
    // passed eight at a time.
    if (ascii) {
      while (n - chars >= 8 && length - at >= 8) {
        uint64_t word;
        memcpy(&word, bytes + at, sizeof word);
        if (word & 0x8080808080808080ull) break;
        at += 8;
        chars += 8;
      }
      if (chars >= n || at >= length) break;
    }
    if (ascii && bytes[at] < 0x80) {
      at++;
      chars++;
      continue;
    }
    int32_t step = Js_CharLength(bytes + at, length - at, charset);
    if (step == 0) break;
    if (step < 0) step = -step;
    if (step > length - at) step = length - at;
    at += step;
    chars++;
  }
  if (counted) *counted = chars;
  return at;
}

namespace {

bool IsUnicodeForm(int32_t charset) { return charset == JS_CHARSET_UTF_8 || charset == JS_CHARSET_UCS2_BE; }

// The byte length of U+FEFF at p in a Unicode form, else 0.
int32_t FeffAt(const uint8_t* p, int32_t n, int32_t charset) {
  if (charset == JS_CHARSET_UTF_8) return n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
  return n >= 2 && p[0] == 0xFE && p[1] == 0xFF ? 2 : 0;
}

int32_t Convert(uint8_t* destination, const uint8_t* bytes, int32_t length, int32_t to, int32_t from) {
  CsBytes source = {bytes, length};
  return Cs_Convert(destination, &source, to, from);
}

}  // namespace

int32_t Js_ConvertText(uint8_t* destination, const uint8_t* bytes, int32_t length, int32_t to, int32_t from) {
  if (!IsUnicodeForm(to) || !IsUnicodeForm(from)) return Convert(destination, bytes, length, to, from);
  // The charset tables read U+FEFF as a byte-order mark and drop it; in script text it is a character
  // (a zero-width no-break space), so between the Unicode forms the text is converted in runs around
  // it and it is written in the target form.
  const int32_t unit = from == JS_CHARSET_UTF_8 ? 1 : 2;
  int32_t written = 0, start = 0, at = 0;
  while (at <= length) {
    const int32_t mark = at < length ? FeffAt(bytes + at, length - at, from) : 0;
    if (at < length && !mark) {
      at += unit;
      continue;
    }
    if (at > start) {
      const int32_t n = Convert(destination ? destination + written : nullptr, bytes + start, (at < length ? at : length) - start, to, from);
      if (n <= 0) return n;
      written += n;
    }
    if (at >= length) break;
    static const uint8_t UTF8[3] = {0xEF, 0xBB, 0xBF}, UCS2[2] = {0xFE, 0xFF};
    const int32_t n = to == JS_CHARSET_UTF_8 ? 3 : 2;
    if (destination) memcpy(destination + written, to == JS_CHARSET_UTF_8 ? UTF8 : UCS2, (size_t)n);
    written += n;
    at += mark;
    start = at;
  }
  return written;
}

int32_t Js_CompareText(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB, int32_t charset) {
  return Cs_CompareText(a, lengthA, charset, b, lengthB, charset, nullptr, 0);
}
