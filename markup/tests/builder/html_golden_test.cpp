// The golden documents of tests/data/html: each NAME.html is built and its tree compared with
// NAME.dump, written from the builder's rules (lines starting with '#' before the tree set the
// frame and browser facts; after "#calls" come the frame calls expected in order). Each document
// is also built in pieces of 1 and 7 bytes under tokenizer budgets of 0, 1 ms and unlimited: the
// tree must come out the same.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <sstream>

#include "markup/tests/builder/builder_harness.h"

namespace {

struct Golden {
  std::string name, html, dump, calls;
  bool hasCalls = false;
  uint32_t framesetSwitch = 0;
  bool xhtml = false;
};

Golden Load(const std::string& name) {
  Golden g;
  g.name = name;
  g.html = Builder_ReadData("html/" + name + ".html");
  std::istringstream in(Builder_ReadData("html/" + name + ".dump"));
  std::string line;
  bool calls = false;
  while (std::getline(in, line)) {
    if (calls) {
      g.calls += line + "\n";
    } else if (line == "#calls") {
      calls = g.hasCalls = true;
    } else if (line.rfind("#switch ", 0) == 0) {
      g.framesetSwitch = static_cast<uint32_t>(std::stoul(line.substr(8)));
    } else if (line == "#xhtml") {
      g.xhtml = true;
    } else {
      g.dump += line + "\n";
    }
  }
  return g;
}

std::vector<std::string> GoldenNames() {
  std::vector<std::string> names;
  const std::string folder = std::string(TOBREL_TEST_DATA) + "/html";
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string file = entry->d_name;
      if (file.size() > 5 && file.substr(file.size() - 5) == ".html") names.push_back(file.substr(0, file.size() - 5));
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Built {
  int32_t result = 0;
  std::string dump, calls;
};

Built BuildGolden(const Golden& g, const BuildOptions& options) {
  g_builder = BuilderFakes{};
  g_builder.browser.framesetSwitch = g.framesetSwitch;
  if (g.xhtml) g_builder.contentType = BUILDER_TYPE_XHTML;
  Built built;
  BuilderDocument doc;
  built.result = doc.Build(g.html, options);
  built.dump = doc.Dump();
  built.calls = g_builder.Calls();
  return built;
}

TEST(HtmlGoldenTest, DocumentsBuildTheirExpectedTrees) {
  const std::vector<std::string> names = GoldenNames();
  ASSERT_GE(names.size(), 50u);
  for (const std::string& name : names) {
    const Golden g = Load(name);
    const Built whole = BuildGolden(g, BuildOptions{});
    EXPECT_EQ(whole.result, 1) << name;
    EXPECT_EQ(whole.dump, g.dump) << name;
    if (g.hasCalls) {
      EXPECT_EQ(whole.calls, g.calls) << name;
    }
  }
}

TEST(HtmlGoldenTest, PiecesAndBudgetsGiveTheWholeTree) {
  for (const std::string& name : GoldenNames()) {
    const Golden g = Load(name);
    const Built whole = BuildGolden(g, BuildOptions{});
    for (int32_t chunk : {1, 7}) {
      for (int32_t budget : {0, 1, -1}) {
        BuildOptions options;
        options.chunk = chunk;
        options.budget = budget;
        const Built pieces = BuildGolden(g, options);
        EXPECT_EQ(pieces.result, 1) << name << " chunk " << chunk << " budget " << budget;
        EXPECT_EQ(pieces.dump, whole.dump) << name << " chunk " << chunk << " budget " << budget;
        EXPECT_EQ(pieces.calls, whole.calls) << name << " chunk " << chunk << " budget " << budget;
      }
    }
  }
}

}  // namespace
