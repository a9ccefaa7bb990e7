#include "script/js_charset.h"

#include <cstring>

#include "foundation/charsets/cs_compare.h"
#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_scan.h"

int32_t Js_CharLength(const uint8_t* bytes, int32_t length, int32_t charset) {
  if (length <= 0) return 0;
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

int32_t Js_ConvertText(uint8_t* destination, const uint8_t* bytes, int32_t length, int32_t to, int32_t from) {
  CsBytes source = {bytes, length};
  return Cs_Convert(destination, &source, to, from);
}

int32_t Js_CompareText(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB, int32_t charset) {
  return Cs_CompareText(a, lengthA, charset, b, lengthB, charset, nullptr, 0);
}
