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
// crashes, and the run leaves nothing on the engine heap (pagerun's exit 3 says it did). pagerun
// --fail-each makes every run in a process forked from one started program, and names the runs
// that ended otherwise.
void FailEachAllocation(std::initializer_list<const char*> pages) {
  for (const char* page : pages) {
    const std::string stem = std::string(DOM_PAGES_DIR) + "/" + page;
    // The page's dialogs are answered as its own run answers them.
    const std::string answers = Read(stem + ".answers").empty() ? "" : " --answers " + stem + ".answers";
    const std::string out =
        RunCommand(std::string(PAGERUN_PATH) + " --fake-clock --fail-each " + stem + ".html" + answers + " 2>&1");
    const size_t at = out.find("pagerun: ");
    ASSERT_NE(at, std::string::npos) << out;
    const int allocations = atoi(out.c_str() + at + 9);
    EXPECT_GT(allocations, 50) << page;
    EXPECT_NE(out.find("pagerun: " + std::to_string(allocations) + " runs, 0 unclean\n"), std::string::npos)
        << page << ":\n" << out;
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
