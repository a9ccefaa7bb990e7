// A fake of the international host name conversions that knows a few listed hosts (in UTF-8) and
// answers -8 for every other one, as the real conversion does for a host it cannot convert. A test
// program that links this file has it installed before its tests run.
#include <cstring>

#include "urlmime/idn.h"
#include "foundation/text/str_handle.h"

namespace {
struct Pair {
  const char* unicode;
  const char* ascii;
};
constexpr Pair kHosts[] = {
    {"b\xC3\xBC" "cher.example", "xn--bcher-kva.example"},
    {"m\xC3\xBC" "nchen.test", "xn--mnchen-3ya.test"},
};

int32_t Convert(const char* host, int32_t length, bool toAscii, MemHandle* outText) {
  *outText = nullptr;
  for (const Pair& p : kHosts) {
    const char* from = toAscii ? p.unicode : p.ascii;
    const char* to = toAscii ? p.ascii : p.unicode;
    if (static_cast<int32_t>(std::strlen(from)) == length && std::memcmp(from, host, static_cast<size_t>(length)) == 0) {
      *outText = Str_NewHandleFromCStr(to);
      return *outText ? static_cast<int32_t>(std::strlen(to)) : -6;
    }
  }
  return -8;
}

int32_t FakeHostToAscii(const char* host, int32_t length, int32_t /*charset*/, MemHandle* outText) {
  return Convert(host, length, true, outText);
}

int32_t FakeHostToUnicode(const char* host, int32_t length, int32_t /*charset*/, MemHandle* outText) {
  return Convert(host, length, false, outText);
}

const UrlHostConverters kFakeConverters = {.toAscii = FakeHostToAscii, .toUnicode = FakeHostToUnicode};
[[maybe_unused]] const bool kInstalled = (Url_SetHostConverters(&kFakeConverters), true);
}  // namespace
