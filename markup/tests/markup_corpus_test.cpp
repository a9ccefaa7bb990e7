// The markup_tokens driver over the corpus: the same token stream whatever the piece size once
// adjacent text tokens are joined, a clear failure for a missing file, and accept/reject agreement
// with xmllint on the faults that the scanner checks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int status = -1;
  std::string out;
};

Outcome Shell(const std::string& command) {
  Outcome run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A temporary folder for generated files, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/markup_corpus_XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "";
  }
  ~TempFolder() {
    if (!path_.empty()) Shell("rm -rf " + Quote(path_));
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The token lines with adjacent text tokens joined: a text run may end at any line end.
std::vector<std::string> Joined(const std::string& out) {
  struct Line {
    std::string type, error;
    long start = 0, length = 0;
    std::string fields;
  };
  std::vector<Line> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string text = out.substr(at, end - at);
    at = end + 1;
    Line line;
    size_t p = 0;
    auto word = [&]() {
      const size_t q = text.find(' ', p);
      std::string w = text.substr(p, q - p);
      p = q == std::string::npos ? text.size() : q + 1;
      return w;
    };
    line.type = word();
    line.error = word();
    line.start = std::atol(word().c_str());
    line.length = std::atol(word().c_str());
    line.fields = text.substr(p);
    if (line.type == "3" && !lines.empty() && lines.back().type == "3") {
      // Field 1 of a text token is its whole text: the first quoted field.
      Line& previous = lines.back();
      const size_t close = previous.fields.find("\" \"\" \"\" \"\"");
      const size_t mine = line.fields.find("\" \"\" \"\" \"\"");
      previous.fields = previous.fields.substr(0, close) + line.fields.substr(1, mine - 1) +
                        previous.fields.substr(close);
      previous.length += line.length;
      continue;
    }
    lines.push_back(line);
  }
  std::vector<std::string> joined;
  for (const Line& l : lines)
    joined.push_back(l.type + " " + l.error + " " + std::to_string(l.start) + " " + std::to_string(l.length) + " " +
                     l.fields);
  return joined;
}

Outcome Tokens(const std::string& options, const std::string& file) {
  return Shell(std::string(MARKUP_TOKENS_PATH) + " " + options + " " + Quote(file));
}

TEST(MarkupCorpus, PieceSizeDoesNotChangeTheTokens) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const Outcome made =
      Shell("python3 " + Quote(std::string(TOBREL_TEST_DATA) + "/make_corpus.py") + " " + Quote(folder.path()));
  ASSERT_EQ(made.status, 0) << made.out;
  const std::string data = TOBREL_TEST_DATA;
  const struct {
    std::string file;
    std::string mode;
  } files[] = {
      {data + "/sample.xml", "--xml"},          {folder.path() + "/generated.xml", "--xml"},
      {data + "/sample.html", "--html"},        {data + "/broken.html", "--html"},
      {folder.path() + "/generated.html", "--html"}, {data + "/sample.html", "--html --rawtext"},
      {data + "/broken.html", "--html --rawtext"}, {folder.path() + "/generated.html", "--html --rawtext"},
  };
  for (const auto& f : files) {
    const Outcome whole = Tokens(f.mode, f.file);
    ASSERT_EQ(whole.status, 0) << f.file << "\n" << whole.out.substr(whole.out.size() > 400 ? whole.out.size() - 400 : 0);
    const std::vector<std::string> expected = Joined(whole.out);
    ASSERT_GT(expected.size(), 10u) << f.file;
    for (int chunk : {1, 7}) {
      const Outcome pieces = Tokens(f.mode + " --chunk " + std::to_string(chunk), f.file);
      ASSERT_EQ(pieces.status, 0) << f.file << " chunk " << chunk;
      const std::vector<std::string> seen = Joined(pieces.out);
      size_t first = 0;
      while (first < seen.size() && first < expected.size() && seen[first] == expected[first]) first++;
      EXPECT_EQ(seen.size(), expected.size()) << f.file << " chunk " << chunk;
      if (first < seen.size() || first < expected.size()) {
        ADD_FAILURE() << f.file << " chunk " << chunk << " differs at token " << first << ":\n  "
                      << (first < seen.size() ? seen[first] : "-") << "\n  "
                      << (first < expected.size() ? expected[first] : "-");
      }
    }
  }
}

TEST(MarkupCorpus, MissingFileGetsAClearMessage) {
  const Outcome run = Tokens("--xml", "/nonexistent/markup/file.xml");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.out.find("cannot read /nonexistent/markup/file.xml"), std::string::npos) << run.out;
  TempFolder folder;
  const Outcome folderRun = Tokens("--html", folder.path());
  EXPECT_NE(folderRun.status, 0) << "a folder is not a readable file";
  EXPECT_NE(Tokens("--chunk 0 --xml", "/dev/null").status, 0);
  EXPECT_NE(Tokens("", "/dev/null").status, 0);
}

// Accept and reject agree with xmllint for the faults that the scanner checks.
TEST(MarkupCorpus, AcceptAndRejectAgreeWithXmllint) {
  const char* accepted[] = {
      "<a/>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a b=\"1\" c='2'>t &amp; &#65; &#x42; &lt;&gt;&quot;&apos;</a>",
      "<!DOCTYPE a [<!ENTITY e \"v\"> <!ELEMENT a ANY>]><a>&e;</a>",
      "<a><![CDATA[<x> & ]]><!-- c --><?pi data?></a>",
      "<x:a xmlns:x=\"urn:x\" x:b=\"1\">text\r\nmore\rlast</x:a>",
      "<a\n  b = \"1\"\n/>",
      "<?pi?><a/><!-- after -->",
      "<a>]]</a>",
  };
  const char* rejected[] = {
      "<a b></a>",                    // 41 attribute without value
      "<a b=1></a>",                  // 41 unquoted value
      "<a b='1></a>",                 // 41 value never closed
      "<a>&amp</a>",                  // 68 reference without ";"
      "<a>&#xZZ;</a>",                // 66 malformed character reference
      "<a>& b</a>",                   // 67 reference without a name
      "<a><!-- x</a>",                // 15 comment without its end
      "<a><?pi x</a>",                // 16 processing instruction without its end
      "<a><![CDATA[x</a>",            // 21 CDATA section without its end
      "<a><![cdata[x]]></a>",         // 19 malformed CDATA opening
      "<!DOCTYPE><a/>",               // 28 document type without a name
      "<!DOCTYPE a junk><a/>",        // 28 malformed document type
      "<!DOCTYPE a PUBLIC \"x\"><a/>",  // 75 public identifier without a system literal
      "<a>< b</a>",                   // 40 "<" before a byte that cannot start a name
      "<a%b/>",                       // 39 malformed empty-element tag
      "<a></a b>",                    // 42 end tag with attributes
      "<a><!ELEMENT x ANY></a>",      // 39 declaration outside the internal subset
      "<a",                           // 41 tag cut by the end of the input
  };
  // Deliberate deviations: xmllint rejects these, the scanner does not check them (its parser or
  // nobody does): bytes of 0x80 and above are not name characters here (xmllint accepts the first),
  // "--" inside a comment, undefined entities, tag nesting and duplicate attributes.
  const struct {
    const char* document;
    int scannerAccepts;
    int xmllintAccepts;
  } deviations[] = {
      {"<a\xC3\xA9/>", 0, 1},
      {"<a><!-- a -- b --></a>", 1, 0},
      {"<a>&undefined;</a>", 1, 0},
      {"<a><b></a>", 1, 0},
      {"<a b=\"1\" b=\"2\"/>", 1, 0},
  };
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  int index = 0;
  const auto check = [&](const char* document, int scannerAccepts, int xmllintAccepts) {
    const std::string file = folder.path() + "/doc" + std::to_string(index++) + ".xml";
    std::ofstream(file, std::ios::binary) << document;
    const Outcome lint = Shell("xmllint --noout --nonet " + Quote(file));
    ASSERT_NE(lint.status, 127) << "xmllint is missing (package libxml2-utils)";
    const Outcome scan = Tokens("--xml", file);
    EXPECT_EQ(lint.status == 0, xmllintAccepts != 0) << document << "\n" << lint.out;
    EXPECT_EQ(scan.status == 0, scannerAccepts != 0) << document << "\n" << scan.out;
    if (!scannerAccepts) {
      EXPECT_EQ(scan.status, 3) << document;
    }
  };
  for (const char* document : accepted) check(document, 1, 1);
  for (const char* document : rejected) check(document, 0, 0);
  for (const auto& d : deviations) check(d.document, d.scannerAccepts, d.xmllintAccepts);
}

}  // namespace
