// The tree builder through html_dump (document records over an in-memory load) on documents where
// a plain fault was once seen: framesets after body content, the empty document, comment text,
// a run of text whose bytes arrive in pieces, and
// entities declared in the doctype. Each row's tree is built whole, in pieces of 1
// and 7 bytes and with a step budget of 1; rows with a reference are also parsed by
// python3-html5lib in the same test, whose tree must be the row's tree or the one named as the
// deliberate difference.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

std::string Run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int code = pclose(pipe);
  *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
  return out;
}

// The tree part of html_dump's output.
std::string TreeOf(const std::string& path, const std::string& arguments) {
  int status = -1;
  const std::string out = Run(std::string(HTML_DUMP_PATH) + " --charset UTF-8 " + arguments + " '" + path + "'", &status);
  EXPECT_EQ(status, 0) << path << " " << arguments;
  return out.substr(0, out.find("#serialized\n"));
}

// html5lib's trees of the files, by path.
std::map<std::string, std::string> Html5libTrees(const std::vector<std::string>& paths) {
  std::string command = std::string("/usr/bin/python3 ") + MARKUP_SOURCE_DIR + "/tests/html5lib_dump.py";
  for (const std::string& path : paths) command += " '" + path + "'";
  int status = -1;
  const std::string out = Run(command, &status);
  EXPECT_EQ(status, 0) << "html5lib_dump.py failed (is python3-html5lib installed?)\n" << out;
  std::map<std::string, std::string> trees;
  std::string current;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (line.rfind("#document ", 0) == 0) {
      current = line.substr(10);
      trees[current];
    } else {
      trees[current] += line + "\n";
    }
    at = end + 1;
  }
  return trees;
}

constexpr const char* kSame = "same";

struct Row {
  const char* name;
  std::string html;
  const char* tree;     // html_dump's tree
  const char* html5lib;  // nullptr: not compared; kSame: the same tree; else html5lib's tree
};

// The builder is an older browser's: after body content a frameset tag is ignored, where html5lib
// throws the body's content away with the body; the content stays here.
const char* const kFramesetOnly = "| <html>\n|   <head>\n|   <frameset>\n";

const Row kRows[] = {
    {"frameset after a list item", "<!doctype html><li><frameset>",
     "| <!DOCTYPE html>\n| <html>\n|   <head>\n|   <body>\n|     <li>\n", kSame},
    {"frameset after a div", "<div><frameset><frame src=a></frameset>",
     "| <html>\n|   <head>\n|   <body>\n|     <div>\n", "| <html>\n|   <head>\n|   <frameset>\n|     <frame>\n|       src=\"a\"\n"},
    {"frameset after foreign content", "<svg><p><frameset>",
     "| <html>\n|   <head>\n|   <body>\n|     <svg>\n|       <p>\n", kFramesetOnly},
    {"frameset after white space", " \n<frameset><frame src=a></frameset>",
     "| <html>\n|   <head>\n|   <frameset>\n|     <frame>\n|       src=\"a\"\n", kSame},
    // An ignored tag opens an empty body, which the frameset replaces (html5lib keeps the option).
    {"frameset replacing an empty body", "<option><frameset><frame src=a></frameset>",
     "| <html>\n|   <head>\n|   <frameset>\n|     <frame>\n|       src=\"a\"\n", nullptr},
    {"empty document", "", "| <html>\n|   <head>\n|   <body>\n", kSame},
    {"one space", " ", "| <html>\n|   <head>\n|   <body>\n", kSame},
    {"comment with line breaks", "<!--a\nb\n\nc-->", "| <!-- a\nb\n\nc -->\n| <html>\n|   <head>\n|   <body>\n", kSame},
    {"comment with tabs and runs of spaces", "<p><!--\tx  y \t--></p>",
     "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       <!-- \tx  y \t -->\n", kSame},
    // White space after the title end tag is trimmed by the builder's white-space rules.
    {"control character before a line break", std::string("<title></title>\x01\ne"),
     "| <html>\n|   <head>\n|     <title>\n|   <body>\n|     \"e\"\n", nullptr},
    {"control characters in a title", std::string("<title>t\x01\r\0ioa</title>", 22),
     "| <html>\n|   <head>\n|     <title>\n|       \"t ioa\"\n|   <body>\n", nullptr},
    {"white space before a comment after the title", "<title></title> <!--c--> e",
     "| <html>\n|   <head>\n|     <title>\n|     <!-- c -->\n|   <body>\n|     \" e\"\n", nullptr},
    // White space before the body content stays when the run of text goes on with other text.
    {"white space opening the body", " \n\t x", "| <html>\n|   <head>\n|   <body>\n|     \" x\"\n", nullptr},
    {"white space after a tag that trims it", "<option> \n\t x<b>y</b>",
     "| <html>\n|   <head>\n|   <body>\n|     \"x\"\n|     <b>\n|       \"y\"\n", nullptr},
    // Entities the doctype's internal subset declares stand for their text, names compared
    // ignoring case, the exact case first; built-in names win, a name declared twice keeps its
    // first text, external and undeclared entities stay as written. html5lib reads no subset.
    {"declared entity in either case", "<!DOCTYPE html [<!ENTITY e \"first\">]><p>&e;|&E;</p>",
     "| <!DOCTYPE html>\n| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"first|first\"\n", nullptr},
    {"declared entities beside built-in, external and undeclared ones",
     "<!DOCTYPE html [<!ENTITY amp \"x\"><!ENTITY e 'a\"b'><!ENTITY e \"second\"><!ENTITY ext SYSTEM \"u\">]>"
     "<p>&amp;&e;&ext;&f;</p>",
     "| <!DOCTYPE html>\n| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"&a\"b&ext;&f;\"\n", nullptr},
    {"declared entities differing in case", "<!DOCTYPE html [<!ENTITY E \"big\"><!ENTITY e \"small\">]><p>&e;&E;</p>",
     "| <!DOCTYPE html>\n| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"smallbig\"\n", nullptr},
};

TEST(HtmlDumpCasesTest, RowsBuildTheirTreeWholeInPiecesAndAsHtml5libSays) {
  char pattern[] = "/tmp/html_dump_cases_XXXXXX";
  const char* folder = mkdtemp(pattern);
  ASSERT_NE(folder, nullptr);
  std::vector<std::string> paths;
  for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; i++) {
    paths.push_back(std::string(folder) + "/row" + std::to_string(i) + ".html");
    std::ofstream(paths.back(), std::ios::binary) << kRows[i].html;
  }
  const std::map<std::string, std::string> theirs = Html5libTrees(paths);
  for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; i++) {
    const Row& row = kRows[i];
    const std::string& path = paths[i];
    EXPECT_EQ(TreeOf(path, ""), row.tree) << row.name;
    for (const char* pieces : {"--chunk 1", "--chunk 7", "--chunk 1 --budget 1", "--chunk 7 --budget 1"})
      EXPECT_EQ(TreeOf(path, pieces), row.tree) << row.name << ", " << pieces;
    if (!row.html5lib) continue;
    const auto found = theirs.find(path);
    ASSERT_NE(found, theirs.end()) << row.name;
    EXPECT_EQ(found->second, row.html5lib == kSame ? row.tree : row.html5lib) << row.name << " (html5lib)";
  }
  for (const std::string& path : paths) unlink(path.c_str());
  rmdir(folder);
}

}  // namespace
