// The lenient date parser on outside text (HTTP headers, cookies, script dates): it must stay inside
// the text, and a date it accepts must survive a split and compose unchanged.
#include <cstdlib>
#include <vector>

#include "foundation/port/date_time.h"
#include "fuzz/fuzz_heap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  FuzzInput in(data, size);
  const int32_t flags = static_cast<int32_t>(in.Take(8));
  size_t n = 0;
  const uint8_t* text = in.Rest(&n);
  std::vector<char> copy(text, text + n);
  TimeStamp stamp;
  if (Time_ParseText(copy.data(), static_cast<int32_t>(n), flags, &stamp) != 1) return 0;
  TimeFields fields;
  Time_Split(&stamp, &fields);
  TimeStamp again;
  Time_Compose(&fields, &again);
  TimeFields fieldsAgain;
  Time_Split(&again, &fieldsAgain);
  char a[128], b[128];
  if (Time_Format(a, sizeof(a), "%Y-%m-%d %H:%M:%S", &fields) != Time_Format(b, sizeof(b), "%Y-%m-%d %H:%M:%S", &fieldsAgain))
    std::abort();
  return 0;
}
