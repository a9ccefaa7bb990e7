#include "foundation/port/wide_text.h"

#include <cstdlib>
#include <cstring>

#include "foundation/text/str_handle.h"
#include "platform/os_text.h"

namespace {

const char16_t g_emptyWide[1] = {0};

size_t WideLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) n++;
  return n;
}

// Zero-fills the buffer and converts into it when the result (of need units) fits; with exact set a
// result that fills the buffer is accepted.
template <typename Out, typename In, typename Convert>
int32_t ConvertIntoBuffer(const In* src, int32_t count, Out* buffer, int32_t capacity, bool exact, Convert convert) {
  int32_t need = convert(src, count, nullptr, 0);
  if (buffer == nullptr) return need;
  if (capacity <= 0) return 0;
  memset(buffer, 0, static_cast<size_t>(capacity) * sizeof(Out));
  bool fits = exact ? need <= capacity : need < capacity;
  if (need <= 0 || !fits) return 0;
  return convert(src, count, buffer, capacity);
}

}  // namespace

int32_t Cs_Utf8ToWideBuf(const char* utf8, int32_t count, char16_t* buffer, int32_t capacity) {
  return ConvertIntoBuffer(utf8, count, buffer, capacity, false, Os_Utf8ToUtf16);
}

int32_t Cs_WideToUtf8Buf(const char16_t* wide, int32_t units, char* buffer, int32_t capacity) {
  return ConvertIntoBuffer(wide, units, buffer, capacity, false, Os_Utf16ToUtf8);
}

int32_t Cs_WideToUtf8BufExact(const char16_t* wide, int32_t units, char* buffer, int32_t capacity) {
  return ConvertIntoBuffer(wide, units, buffer, capacity, true, Os_Utf16ToUtf8);
}

char16_t* Cs_Utf8ToWideAlloc(const char* utf8, int32_t count, int32_t* outLength) {
  int32_t need = Os_Utf8ToUtf16(utf8, count, nullptr, 0);
  char16_t* text = static_cast<char16_t*>(malloc((static_cast<size_t>(need) + 1) * sizeof(char16_t)));
  if (text == nullptr) return nullptr;
  int32_t n = Os_Utf8ToUtf16(utf8, count, text, need);
  text[n] = 0;
  if (outLength != nullptr) *outLength = n;
  return text;
}

char* Cs_WideToUtf8Alloc(const char16_t* wide, int32_t units, int32_t* outLength) {
  if (outLength == nullptr) return nullptr;
  int32_t need = Os_Utf16ToUtf8(wide, units, nullptr, 0);
  char* text = static_cast<char*>(malloc(static_cast<size_t>(need) + 1));
  if (text == nullptr) return nullptr;
  int32_t n = Os_Utf16ToUtf8(wide, units, text, need);
  text[n] = 0;
  *outLength = n;
  return text;
}

char* Port_PathToSystem(const char* path, int32_t length) {
  if (path == nullptr || length <= 0) return nullptr;
  char* out = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (out == nullptr) return nullptr;
  int32_t n = 0;
  // The system's separator is '/' too: the leading '/' stays, so the path stays absolute.
  for (; n < length && path[n] != 0; n++) out[n] = path[n] == '|' ? ':' : path[n];
  out[n] = 0;
  if (n == 0) {
    free(out);
    return nullptr;
  }
  return out;
}

char16_t* Port_PathToWide(const char* path, int32_t length) {
  char* system = Port_PathToSystem(path, length);
  if (system == nullptr) return nullptr;
  int32_t units = 0;
  char16_t* wide = Cs_Utf8ToWideAlloc(system, static_cast<int32_t>(strlen(system)), &units);
  free(system);
  if (wide != nullptr && units == 0) {
    free(wide);
    return nullptr;
  }
  return wide;
}

MemHandle Str_NewHandleFromWide(const char16_t* wide, int32_t units) {
  int32_t length = 0;
  char* utf8 = Cs_WideToUtf8Alloc(wide, units, &length);
  if (utf8 == nullptr) return nullptr;
  MemHandle handle = Str_NewHandle(utf8, length, 0);
  free(utf8);
  return handle;
}

MemHandle Str_NewHandleFromWideText(const WideText* holder) {
  if (holder == nullptr || holder->text == nullptr) return nullptr;
  return Str_NewHandleFromWide(holder->text, static_cast<int32_t>(WideLength(holder->text)));
}

void Str_WideTextInitEmpty(WideText* holder) {
  holder->notOwned = 1;
  holder->text = g_emptyWide;
}

void Str_WideTextFree(WideText* holder) {
  if (holder->notOwned == 0 && holder->text != nullptr) free(const_cast<char16_t*>(holder->text));
}

int32_t Str_WideTextSetCopy(WideText* holder, const char16_t* text) {
  if (text == nullptr) return 0;
  size_t bytes = (WideLength(text) + 1) * sizeof(char16_t);
  char16_t* copy = static_cast<char16_t*>(malloc(bytes));
  if (copy == nullptr) return 0;
  memcpy(copy, text, bytes);
  Str_WideTextFree(holder);
  holder->notOwned = 0;
  holder->text = copy;
  return 1;
}

int32_t Str_WideTextSetStatic(WideText* holder, const char16_t* text) {
  if (text == nullptr) return 0;
  Str_WideTextFree(holder);
  holder->notOwned = 1;
  holder->text = text;
  return 1;
}

int32_t Str_WideTextAppend(WideText* holder, const char16_t* text) {
  if (text == nullptr || holder->notOwned != 0 || holder->text == nullptr) return 0;
  size_t have = WideLength(holder->text), add = WideLength(text);
  // An owned text was allocated here, so it may be resized.
  char16_t* grown =
      static_cast<char16_t*>(realloc(const_cast<char16_t*>(holder->text), (have + add + 1) * sizeof(char16_t)));
  if (grown == nullptr) return 0;
  memcpy(grown + have, text, (add + 1) * sizeof(char16_t));
  holder->text = grown;
  return 1;
}
