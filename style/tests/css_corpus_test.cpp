// Sheets shaped like real ones give their golden rule-store dumps through the cssdump driver, and a
// large sheet from the system's documentation tools parses.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) out += "\nexit status " + std::to_string(status);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CssCorpus, GoldenDumps) {
  struct Case {
    const char* sheet;
    const char* options;
    const char* golden;
  } cases[] = {
      {"reset.css", "", "reset.dump"},
      {"theme.css", "", "theme.dump"},
      {"tables.css", "", "tables.dump"},
      {"mobile.css", "", "mobile.dump"},
      {"mobile.css", "--media handheld", "mobile_handheld.dump"},
      {"quirks.css", "--quirks", "quirks.dump"},
      {"escapes_utf8.css", "", "escapes_utf8.dump"},
      {"escapes_sjis.css", "--charset shift_jis", "escapes_sjis.dump"},
  };
  const std::string dir = std::string(TOBREL_TEST_DATA) + "/sheets/";
  for (const Case& c : cases) {
    const std::string out = RunCommand(std::string(CSSDUMP_PATH) + " " + c.options + " " + dir + c.sheet);
    EXPECT_EQ(out, ReadFile(dir + c.golden)) << c.sheet << " " << c.options;
  }
}

TEST(CssCorpus, DocumentationSheetParses) {
  const std::string path = "/usr/share/docutils/writers/html4css1/html4css1.css";
  ASSERT_FALSE(ReadFile(path).empty()) << "docutils-common is required";
  const std::string out = RunCommand(std::string(CSSDUMP_PATH) + " --pairs " + path);
  EXPECT_EQ(out.find("exit status"), std::string::npos);
  // A few of its rules, as the sheet writes them.
  EXPECT_NE(out.find("a.toc-backref\ttext-decoration\n"), std::string::npos);
  EXPECT_NE(out.find("pre.literal-block\tmargin-left\n"), std::string::npos);
  EXPECT_NE(out.find("table.docinfo\tmargin-top\n"), std::string::npos);
}

// The outside references: tinycss2 on the pairs that survive error recovery, cssutils on which
// declarations are valid CSS 2.1, cssselect on specificity. The script lists the deliberate
// differences and prints any other.
TEST(CssCorpus, AgreesWithOutsideReferences) {
  const std::string dir = std::string(TOBREL_TEST_DATA) + "/sheets/";
  std::string command = std::string("/usr/bin/python3 ") + TOBREL_SOURCE_DIR + "/style/tests/css_reference.py " +
                        CSSDUMP_PATH;
  for (const char* sheet : {"reset.css", "theme.css", "tables.css", "mobile.css", "quirks.css", "escapes_utf8.css"}) {
    command += " " + dir + sheet;
  }
  command += " /usr/share/docutils/writers/html4css1/html4css1.css 2>&1";
  EXPECT_EQ(RunCommand(command), "");
}

}  // namespace
