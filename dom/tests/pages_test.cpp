// The fixture pages through pagerun: each NAME.html prints NAME.expected, whole or fed in pieces.
#include <gtest/gtest.h>

#include <initializer_list>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "(could not start)";
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) out += "(exit " + std::to_string(status) + ")";
  return out;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Pages, EachPagePrintsItsExpectedOutput) {
  std::vector<std::string> pages;
  DIR* dir = opendir(DOM_PAGES_DIR);
  ASSERT_NE(dir, nullptr);
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 5 && name.substr(name.size() - 5) == ".html") pages.push_back(name.substr(0, name.size() - 5));
  }
  closedir(dir);
  ASSERT_GE(pages.size(), 4u);
  for (const std::string& page : pages) {
    const std::string path = std::string(DOM_PAGES_DIR) + "/" + page;
    const std::string expected = Read(path + ".expected");
    ASSERT_FALSE(expected.empty()) << page;
    // NAME.args, when there, holds more arguments of the run (one line).
    std::string args = Read(path + ".args");
    while (!args.empty() && (args.back() == '\n' || args.back() == '\r')) args.pop_back();
    // NAME.answers, when there, answers the page's dialogs.
    if (!Read(path + ".answers").empty()) args += " --answers " + path + ".answers";
    // Collecting at every step shows an object a binding fails to keep: the page then prints otherwise.
    for (const char* feed : {"", " --chunk 3", " --move-all", " --collect-every-step"}) {
      const std::string out =
          RunCommand(std::string(PAGERUN_PATH) + " --fake-clock" + feed + " " + args + " " + path + ".html");
      EXPECT_EQ(out, expected) << page << feed;
    }
  }
}

// Each allocation of a page's load and run failing in turn: the page loads or fails clearly, never
// crashes, and the run leaves nothing on the engine heap (pagerun's exit 3 says it did).
void FailEachAllocation(std::initializer_list<const char*> pages) {
  for (const char* page : pages) {
    const std::string stem = std::string(DOM_PAGES_DIR) + "/" + page;
    // The page's dialogs are answered as its own run answers them.
    const std::string answers = Read(stem + ".answers").empty() ? "" : " --answers " + stem + ".answers";
    const std::string path = stem + ".html" + answers;
    const std::string counted = RunCommand(std::string(PAGERUN_PATH) + " --fake-clock --count-allocs " + path + " 2>&1");
    const size_t at = counted.find("pagerun: ");
    ASSERT_NE(at, std::string::npos) << counted;
    const int allocations = atoi(counted.c_str() + at + 9);
    ASSERT_GT(allocations, 50);
    for (int n = 1; n <= allocations; n++) {
      const std::string out =
          RunCommand(std::string(PAGERUN_PATH) + " --fake-clock --fail-at " + std::to_string(n) + " " + path + " 2>&1");
      const bool clean = out.find("(exit") == std::string::npos || out.find("(exit 256)") != std::string::npos;
      EXPECT_TRUE(clean) << page << " failing allocation " << n << ":\n" << out;
      EXPECT_EQ(out.find("pagerun: the"), std::string::npos) << page << " " << n << ":\n" << out;
    }
  }
}

TEST(Pages, EveryAllocationFailingInTurn) {
  FailEachAllocation({"throwing", "deferred", "collections", "style_objects", "timers", "window_methods"});
}

// The canvas pages' drawing calls, gradients and colour texts under the same failures.
TEST(Pages, EveryAllocationFailingInTurnOnCanvases) { FailEachAllocation({"canvas_drawing", "canvas_state"}); }

TEST(Pages, UnreadablePageFails) {
  EXPECT_NE(RunCommand(std::string(PAGERUN_PATH) + " /nonexistent/page.html 2>/dev/null").find("(exit"), std::string::npos);
}

}  // namespace
