// Conversion between any two charsets: the measured size is an upper bound, the conversion writes
// into a buffer of exactly that size and never reports more consumed than it was given. Also the
// detectors over the same bytes.
#include <cstdlib>
#include <vector>

#include "foundation/charsets/charset.h"
#include "fuzz/fuzz_heap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  FuzzInput in(data, size);
  const CharsetId to = static_cast<CharsetId>(in.Take(CHARSET_COUNT));
  const CharsetId from = static_cast<CharsetId>(in.Take(CHARSET_COUNT));
  size_t n = 0;
  const uint8_t* text = in.Rest(&n);
  std::vector<uint8_t> copy(text, text + n);  // exactly sized, so a read past it is reported

  int32_t consumed = -1;
  const int32_t measure = Cs_ConvertBuffer(nullptr, copy.data(), static_cast<int32_t>(n), to, from, &consumed);
  if (measure < 0) return 0;
  std::vector<uint8_t> out(static_cast<size_t>(measure));
  consumed = -1;
  const int32_t written = Cs_ConvertBuffer(out.data(), copy.data(), static_cast<int32_t>(n), to, from, &consumed);
  if (written > measure || consumed > static_cast<int32_t>(n)) std::abort();

  int32_t confidence = 0;
  Cs_DetectUnicode(copy.data(), static_cast<int32_t>(n), 1, &confidence);
  for (int32_t group = 0; group < 17; ++group) Cs_GroupDetect(group, copy.data(), static_cast<int32_t>(n), 1, &confidence);
  return 0;
}
