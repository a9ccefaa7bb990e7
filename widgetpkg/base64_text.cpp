/*
 * Turns Base64 text into a movable block in two passes: the first trims, checks and compacts the
 * characters into a scratch buffer, the second decodes that buffer into a block sized from the
 * character and padding counts. The outputs are cleared at the start and set only once the decoded
 * length matches, so a failure leaves null and 0. Once allocated, the scratch buffer is freed on
 * success and failure alike.
 */
#include "widgetpkg/base64_text.h"

#include <cstring>

#include "urlmime/proto_text.h"

namespace {

bool IsXmlSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAlphabet(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

int32_t Wpkg_DecodeBase64Text(const uint8_t* text, int32_t length, int32_t skipSpace, MemHandle* out,
                              int32_t* outLength) {
  *out = nullptr;
  *outLength = 0;
  if (text == nullptr || length < 0) return -8;
  while (length > 0 && IsXmlSpace(text[0])) text++, length--;
  while (length > 0 && IsXmlSpace(text[length - 1])) length--;
  if (length == 0) return 0;
  // Gather the characters without white space, checking the alphabet and the padding.
  char* compact = static_cast<char*>(Mem_Alloc(length));
  if (compact == nullptr) return -6;
  int32_t n = 0, padding = 0;
  bool bad = false;
  for (int32_t i = 0; i < length && !bad; i++) {
    const uint8_t c = text[i];
    if (IsXmlSpace(c)) {
      bad = skipSpace == 0;
      continue;
    }
    // After the first '=', only further '=' or permitted white space is accepted, which keeps
    // padding at the end.
    if (c == '=') {
      padding++;
    } else if (!IsAlphabet(c) || padding > 0) {
      bad = true;
    }
    compact[n++] = static_cast<char>(c);
  }
  if (bad || n % 4 != 0 || padding > 2) {
    Mem_Free(compact);
    return -8;
  }
  // Four characters carry three bytes, less one per '=': "QQ==" has n 4 and padding 2, so size is
  // 1.
  const int32_t size = n / 4 * 3 - padding;
  int32_t result = 0;
  if (size > 0) {
    MemHandle block = Mem_NewHandle(size);
    if (block == nullptr) {
      result = -6;
    } else {
      uint8_t* bytes = static_cast<uint8_t*>(Mem_Lock(block));
      const int32_t decoded = Mime_Base64Decode(compact, n, bytes, size, nullptr, Mime_Base64DecodeTable());
      Mem_Unlock(block);
      if (decoded != size) {
        Mem_FreeHandle(block);
        result = -8;
      } else {
        *out = block;
        *outLength = size;
      }
    }
  }
  Mem_Free(compact);
  return result;
}
