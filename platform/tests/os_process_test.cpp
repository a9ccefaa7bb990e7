/*
 * Checks how a command line becomes an argument array and how started programs are collected after
 * they end. The array is passed to Os_ProcessStart as it comes from the splitter, and the caller
 * frees it.
 */
#include "platform/os_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Copies the words out before the array is freed; a length of -1 takes the line up to its
// terminator.
std::vector<std::string> Split(const char* line, int32_t length = -1) {
  std::vector<std::string> out;
  char** argv = Os_ProcessSplitCommandLine("prog", line, length);
  EXPECT_NE(argv, nullptr);
  if (argv == nullptr) return out;
  for (char** p = argv; *p != nullptr; p++) out.emplace_back(*p);
  std::free(argv);
  return out;
}

}  // namespace

TEST(OsProcess, SplitsAtBlanksQuotesGroup) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    V words;
  };
  const Case cases[] = {
      {"", V{"prog"}},
      {"   \t ", V{"prog"}},
      {"a b\tc", V{"prog", "a", "b", "c"}},
      {"  a   b  ", V{"prog", "a", "b"}},
      {"\"a b\" c", V{"prog", "a b", "c"}},
      {"x\"y z\"w", V{"prog", "xy zw"}},
      {"\"\" a", V{"prog", "", "a"}},
      {"\"open quote", V{"prog", "open quote"}},
      {"back\\slash $(no) ;|&", V{"prog", "back\\slash", "$(no)", ";|&"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.words) << c.line;
  // Three characters of the line are "a b", so the c is never seen.
  EXPECT_EQ(Split("a b c", 3), (V{"prog", "a", "b"}));
  EXPECT_EQ(Split(nullptr, 0), V{"prog"});
  EXPECT_EQ(Os_ProcessSplitCommandLine(nullptr, "a", 1), nullptr);
}

TEST(OsProcess, StartsAndReapsOnlyItsChildren) {
  char** argv = Os_ProcessSplitCommandLine("true", "", 0);
  int32_t pid = 0;
  ASSERT_EQ(Os_ProcessStart("true", argv, &pid), 1);
  EXPECT_GT(pid, 0);
  EXPECT_EQ(Os_ProcessStart("/nonexistent/program", argv, nullptr), 0);
  EXPECT_EQ(Os_ProcessStart("", argv, nullptr), 0);
  std::free(argv);
  // The child ends in its own time, so reaping is retried up to 200 times with 10 ms between,
  // about two seconds.
  for (int i = 0; i < 200 && Os_ProcessPendingCount() > 0; i++) {
    Os_ProcessReap();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Os_ProcessPendingCount(), 0);
}
