// The usage report form, inflated by Python's zlib and base64 modules.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/heap/mem.h"
#include "widgetpkg/usage_report.h"

namespace {

// Python's reading of a report text: "<length> <first three bytes in hex> <non-zero bytes after them>".
std::string Inflate(const std::string& text) {
  // With validate=True a character outside the base64 alphabet makes Python raise, so nothing
  // reaches the pipe and the comparison fails instead of skipping the bad character.
  const std::string command =
      "python3 -c \"import base64,sys,zlib; r=zlib.decompress(base64.b64decode(sys.argv[1], validate=True)); "
      "print(len(r), r[:3].hex(), sum(1 for b in r[3:] if b))\" " + text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "no python3";
  char line[256] = {0};
  // fgets keeps the newline that print adds, which is why the expected strings end in "\n". A
  // script that raised gives an empty string.
  std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
  pclose(pipe);
  return out;
}

// The text is copied while the handle is locked, so the result stays usable after the handle is
// disposed.
std::string Text(MemHandle handle) {
  std::string s(static_cast<const char*>(Mem_Lock(handle)));
  Mem_Unlock(handle);
  return s;
}

TEST(UsageReport, FreshCountersInflateToAnEmptyRecord) {
  UsageCounters counters{};
  int32_t code = -99;
  MemHandle text = Usage_WriteReportForm(&counters, &code);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(0, code);
  std::string report = Text(text);
  EXPECT_EQ(std::string::npos, report.find_first_of("\r\n"));
  EXPECT_EQ("4608 011f18 0\n", Inflate(report));
  Mem_DisposeHandle(text);

  counters.current = 1;
  counters.slots[1].key = Usage_DayKey(2026, 4, 3);
  // 1530 is 5 * 256 + 250, so both bytes of the count are non-zero and both are counted.
  counters.slots[1].seconds[10][1] = 1530;
  text = Usage_WriteReportForm(&counters, &code);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("4608 011f18 7\n", Inflate(Text(text)));  // index 1, four key bytes, two count bytes
  Mem_DisposeHandle(text);
}

TEST(UsageReport, MemoryFailuresReportMinusSix) {
  UsageCounters counters{};
  Mem_SetDebugFailAt(1, 0);
  MemHandle text = Usage_WriteReportForm(&counters, nullptr);
  int32_t calls = 0;
  // Turned off before anything else is allocated, so the run below can succeed and its allocation
  // count can serve as the loop's bound.
  Mem_SetDebugFailAt(0, 0);
  Mem_DisposeHandle(text);
  EXPECT_EQ(nullptr, text);
  text = Usage_WriteReportForm(&counters, nullptr);
  calls = Mem_GetDebugAllocCalls();
  Mem_DisposeHandle(text);
  for (int32_t n = 1; n <= calls; ++n) {
    int32_t code = 0;
    Mem_SetDebugFailAt(n, 0);
    text = Usage_WriteReportForm(&counters, &code);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(nullptr, text) << n;
    EXPECT_EQ(-6, code) << n;
    Mem_DisposeHandle(text);
  }
}

}  // namespace
