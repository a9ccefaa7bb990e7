// The fixture pages through pagerun: each NAME.html prints NAME.expected, whole or fed in pieces.
#include <gtest/gtest.h>

#include <cstdio>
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
    for (const char* feed : {"", " --chunk 3"}) {
      const std::string out = RunCommand(std::string(PAGERUN_PATH) + " --fake-clock" + feed + " " + path + ".html");
      EXPECT_EQ(out, expected) << page << feed;
    }
  }
}

TEST(Pages, UnreadablePageFails) {
  EXPECT_NE(RunCommand(std::string(PAGERUN_PATH) + " /nonexistent/page.html 2>/dev/null").find("(exit"), std::string::npos);
}

}  // namespace
