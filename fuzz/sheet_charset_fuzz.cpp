// The style-sheet charset detection over outside bytes: the byte-order marks, the unit forms and
// the "@charset" rule, with the two header flags and cut at every position of its first bytes. Each
// answer is a charset the detection can give (an id, -1 refused, -2 undecided); the rule parser never
// reads past the bytes it is given; the Content-Type parameter scan answers the same way.
#include <cstdlib>

#include "browser/sheet_charset.h"
#include "fuzz/fuzz_heap.h"

namespace {

void CheckAnswer(int32_t charset) {
  if (charset < -2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  FuzzHeapScope heap;
  const auto length = static_cast<int32_t>(size);
  for (int32_t cut = length; cut >= 0 && cut >= length - 64; --cut) {
    for (int32_t flags = 0; flags < 4; ++flags) {
      const int32_t utf16 = flags & 1;
      const int32_t utf32 = flags >> 1;
      const int32_t charset = Sub_DetectCharsetBytes(data, cut, utf16, utf32);
      CheckAnswer(charset);
      if (utf32 != 0 && charset != SHEET_CHARSET_REFUSED) std::abort();
      if (utf16 != 0 && utf32 == 0 && charset != SHEET_CHARSET_UTF16BE && charset != SHEET_CHARSET_UTF16LE &&
          charset != SHEET_CHARSET_REFUSED)
        std::abort();
    }
    for (int32_t form = -1; form <= UNIT_SINGLE_BYTE; ++form) {
      if (Sub_MatchCharsetRule(data, cut, form)) CheckAnswer(Sub_ParseCharsetRule(data, cut, form, -1));
    }
  }
  int32_t utf16 = 0;
  int32_t utf32 = 0;
  const int32_t header = Sub_HeaderValueCharset(reinterpret_cast<const char*>(data), length, &utf16, &utf32);
  CheckAnswer(header);
  if (utf32 != 0 && header != SHEET_CHARSET_REFUSED) std::abort();
  return 0;
}
