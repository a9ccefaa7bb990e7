// International host names over arbitrary text: both host conversions in UTF-8 and another charset
// free what they take, a host's ASCII form converts again to itself, and Punycode decoding of any
// input stays inside its output limit and encodes back to a form that decodes to the same points.
#include <cstdlib>
#include <cstring>

#include "foundation/charsets/cs_types.h"
#include "foundation/text/str_handle.h"
#include "fuzz/fuzz_heap.h"
#include "net/idn.h"

namespace {

void CheckHost(const char* host, int32_t length, int32_t charset) {
  MemHandle ascii = nullptr;
  int32_t n = Idn_HostToAscii(host, length, charset, &ascii);
  if ((n > 0) != (ascii != nullptr)) std::abort();
  if (ascii != nullptr) {
    char copy[1024];
    bool printable = n < static_cast<int32_t>(sizeof copy);
    if (printable) {
      std::memcpy(copy, Mem_Lock(ascii), static_cast<size_t>(n));
      Mem_Unlock(ascii);
      // Controls pass through as they are; the round trip is checked on printable forms.
      for (int32_t i = 0; i < n; i++) printable = printable && copy[i] > 0x20 && copy[i] < 0x7F;
    }
    if (printable) {
      MemHandle again = nullptr;
      if (Idn_HostToAscii(copy, n, CHARSET_US_ASCII, &again) != n || !Str_HandleEqualsBytes(again, copy, n))
        std::abort();
      Mem_FreeHandle(again);
    }
    Mem_FreeHandle(ascii);
  }
  MemHandle unicode = nullptr;
  n = Idn_HostToUnicode(host, length, charset, &unicode);
  if ((n > 0) != (unicode != nullptr)) std::abort();
  if (unicode != nullptr) Mem_FreeHandle(unicode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  if (size > 4096) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  CheckHost(text, static_cast<int32_t>(size), CHARSET_UTF_8);
  CheckHost(text, static_cast<int32_t>(size), CHARSET_ISO_8859_1);

  uint32_t codes[4096];
  for (size_t i = 0; i < size; i++) codes[i] = data[i];
  uint32_t decoded[64];
  int32_t count = Idn_PunycodeDecode(codes, static_cast<int32_t>(size), 63, decoded);
  if (count > 63) std::abort();
  if (count > 0) {
    char encoded[4096];
    int32_t n = Idn_PunycodeEncode(decoded, count, static_cast<int32_t>(sizeof encoded), encoded);
    // Re-encoding may overflow where decoding did not (the delta runs over all the points).
    if (n < 0) return 0;
    uint32_t again[4096];
    uint32_t back[64];
    for (int32_t i = 0; i < n; i++) again[i] = static_cast<uint8_t>(encoded[i]);
    if (Idn_PunycodeDecode(again, n, 63, back) != count || std::memcmp(back, decoded, sizeof(uint32_t) * count) != 0)
      std::abort();
  }
  return 0;
}
