// The MIME registry, Content-Type values and the sniffers; signature fixtures made by
// make_mime_fixtures.py are compared with `file --mime-type`.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "urlmime/mime_registry.h"
#include "foundation/tests/atom_count.h"
#include "foundation/charsets/cs_types.h"
#include "foundation/heap/mem.h"
#include "foundation/containers/tree.h"

namespace {

// Tests a MIME registry and its Content-Type parser, then the byte sniffers, which need no
// registry. The fixture notes the free heap bytes, builds a tree, then a registry on that tree,
// and undoes both in reverse order, so a test that leaks or damages the heap fails in teardown.
// Name and extension lookups go through ByName, and sniffing goes through Markup and Magic, which
// take binary text by its counted length. The last test runs a script that writes one file per
// signature and compares each sniffed code with a table and with the answer of the `file` tool.
class MimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before Tree_Init: the figure has to include nothing of the tree or registry, or
    // TearDown would compare against the wrong start.
    Mem_GetFreeStats(&freeBefore_, &largest_);
    ASSERT_EQ(Tree_Init(&tree_), 1);
    ASSERT_EQ(Mime_InitRegistry(&registry_, &tree_), 1);
  }
  void TearDown() override {
    // The registry was given a pointer to tree_, so it is released while the tree still exists.
    Mime_FreeRegistry(&registry_);
    Arena_Destroy(&tree_);
    // Clears any injected allocation failure a test body left armed, for example after an ASSERT
    // returned early.
    Mem_SetDebugFailAt(0, 0);
    int32_t freeAfter = 0;
    Mem_GetFreeStats(&freeAfter, &largest_);
    EXPECT_EQ(freeAfter, freeBefore_);
    const char* reason = nullptr;
    // reason can still be null here, and the empty text keeps a null pointer out of the message
    // stream.
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
  }
  int32_t ByName(const std::string& s, uint32_t mode = MIME_LOOKUP_NAME) {
    return Mime_LookupCode(&registry_, s.data(), static_cast<int32_t>(s.size()), mode);
  }
  Tree tree_{};
  MimeRegistry registry_{};
  int32_t freeBefore_ = 0, largest_ = 0;
};

std::string Upper(std::string s) {
  // The cast to unsigned char matters because toupper is undefined for negative values, which a
  // plain char above 0x7F can have.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(MimeTest, EveryRowByNameAndExtension) {
  for (int32_t code = 1; code < MIME_BUILTIN_COUNT; ++code) {
    const std::string name = kMimeTypes[code].name;
    bool wildcard = (kMimeTypes[code].flags & MIME_CLASS_WILDCARD) != 0;
    EXPECT_EQ(ByName(name), wildcard ? -1 : code) << name;
    EXPECT_EQ(ByName(Upper(name), MIME_LOOKUP_NAME | MIME_LOOKUP_WILDCARD), code) << name;
    EXPECT_STREQ(Mime_GetName(&registry_, code), name.c_str());
    EXPECT_EQ(Mime_GetFlags(&registry_, code, 0xFF), kMimeTypes[code].flags);
  }
  for (const MimeExtensionRow& row : kMimeExtensions) {
    EXPECT_EQ(ByName(row.extension, MIME_LOOKUP_EXTENSION), row.code) << row.extension;
    EXPECT_EQ(ByName(Upper(row.extension), MIME_LOOKUP_EXTENSION), row.code) << row.extension;
  }
  EXPECT_EQ(ByName("htm", MIME_LOOKUP_EXTENSION), 10);
  EXPECT_EQ(ByName("htm", MIME_LOOKUP_EXTENSION | 0x10000), -1);  // another context key
  EXPECT_EQ(ByName("nope", MIME_LOOKUP_EXTENSION), -1);
}

TEST_F(MimeTest, WildcardsLiteralsAndRegistration) {
  struct {
    const char* name;
    int32_t exact;
    int32_t fallback;
  } cases[] = {{"text/*", -1, 1},  {"*/*", 0, 0},        {"text/unknown", -1, 1}, {"image/x-new", -1, 3},
               {"foo/bar", -1, 0}, {"noslash", -1, 0},   {"TEXT/HTML", 10, 10},    {"text/html ", -1, 1}};
  // The fallback goes from the exact name to the wildcard of its major type and then to 0:
  // "image/x-new" gives 3, "foo/bar" gives 0. Blanks are not trimmed, so "text/html " misses code
  // 10 and falls back to 1.
  for (const auto& c : cases) {
    EXPECT_EQ(ByName(c.name), c.exact) << c.name;
    EXPECT_EQ(ByName(c.name, MIME_LOOKUP_NAME | MIME_LOOKUP_WILDCARD), c.fallback) << c.name;
  }
  // In literal mode the name may be null and the length argument is itself the code returned.
  EXPECT_EQ(Mime_LookupCode(&registry_, nullptr, 77, MIME_LOOKUP_LITERAL), 77);
  EXPECT_EQ(Mime_LookupCode(&registry_, "text/html", 9, 3), -1);
  // A failed lookup's -1 can be passed straight on as a code and reads as the catch-all name.
  EXPECT_STREQ(Mime_GetName(&registry_, -1), "*/*");
  EXPECT_EQ(Mime_GetFlags(&registry_, 0, 0xFF), 0x80u);
  EXPECT_EQ(Mime_GetFlags(&registry_, 20001, 0xFF), 0u);

  // A code of -1 asks the registry to number the type itself, starting at 20001. The extension
  // list is split at runs of blanks and matched in any case, so "NEW2" is found as "new2".
  EXPECT_EQ(Mime_Register(&registry_, "application/x-new", " nw  NEW2 ", -1, MIME_CLASS_TEXT, 0), 20001);
  EXPECT_EQ(Mime_GetFlags(&registry_, 20001, 0xFF), MIME_CLASS_TEXT);
  EXPECT_STREQ(Mime_GetName(&registry_, 20001), "application/x-new");
  EXPECT_EQ(ByName("new2", MIME_LOOKUP_EXTENSION), 20001);
  // Insert-first wins lookups by name; an extension moves to the new code.
  EXPECT_EQ(Mime_Register(&registry_, "TEXT/html", "htm", -1, MIME_CLASS_HTML, 1), 20002);
  EXPECT_EQ(ByName("text/html"), 20002);
  EXPECT_EQ(ByName("htm", MIME_LOOKUP_EXTENSION), 20002);
  // A null extension list is accepted, and the new wildcard then catches "brandnew/x", which would
  // otherwise fall back to 0.
  EXPECT_EQ(Mime_Register(&registry_, "brandnew/*", nullptr, -1, MIME_CLASS_WILDCARD, 0), 20003);
  EXPECT_EQ(ByName("brandnew/x", MIME_LOOKUP_NAME | MIME_LOOKUP_WILDCARD), 20003);
  // A code given by the caller is kept as it is, and a name without a slash can be registered and
  // found.
  EXPECT_EQ(Mime_Register(&registry_, "plainname", nullptr, 555, 0, 0), 555);
  EXPECT_EQ(ByName("plainname"), 555);
}

TEST(MimeInit, EveryFailedAllocationGivesZeroAndFreesAll) {
  int32_t before = 0, largest = 0;
  Mem_GetFreeStats(&before, &largest);
  Tree tree{};
  ASSERT_EQ(Tree_Init(&tree), 1);
  bool built = false;
  // Each pass moves the injected failure one allocation further on, until a build meets none and
  // succeeds. The bound of 400 only stops a build that never succeeds, which the check on built
  // after the loop reports.
  for (int32_t n = 1; n < 400 && !built; ++n) {
    MimeRegistry r{};
    Mem_SetDebugFailAt(n, 1);
    int32_t ok = Mime_InitRegistry(&r, &tree);
    // Switched off before the checks, so that nothing but the registry build runs with the failure
    // armed.
    Mem_SetDebugFailAt(0, 0);
    built = ok == 1;
    if (built) {
      Mime_FreeRegistry(&r);
    } else {
      // A failed build is not passed to Mime_FreeRegistry, so it must have released its own blocks
      // and zeroed its roots; the free count at the end shows whatever it kept. The same tree then
      // serves the next pass.
      EXPECT_EQ(r.majorRoot, 0u);
      EXPECT_EQ(r.extensionRoot, 0u);
    }
  }
  EXPECT_TRUE(built);
  Arena_Destroy(&tree);
  int32_t after = 0;
  Mem_GetFreeStats(&after, &largest);
  EXPECT_EQ(after, before);
}

TEST_F(MimeTest, ContentType) {
  struct Case {
    const char* value;
    int32_t result, code, charset;
  } cases[] = {
      {" text/html ", 1, 10, -1},
      {"text/html; CHARSET=utf-8", 1, 10, CHARSET_UTF_8},
      {"text/plain;charset=bogus; charset=utf-8", 1, 12, CHARSET_UTF_8},
      // A quoted value names the charset its bare form names; a ';' inside the quotes separates nothing.
      {"text/plain; charset=\"utf-8\"", 1, 12, CHARSET_UTF_8},
      {"text/html; charset=\"UTF-8\"; format=flowed", 1, 10, CHARSET_UTF_8},
      {"text/html; name=\"a;charset=iso-8859-1\"; charset=\"utf-8\"", 1, 10, CHARSET_UTF_8},
      {"text/html; charset=\"\"", 1, 10, -1},
      {"text/x-unknown;;; charset = utf-8", 1, -1, CHARSET_UTF_8},
      {";", 1, -1, -1},
      {"text/html; charset", 1, 10, -1},
      {"", 0, 99, 99},
  };
  for (const Case& c : cases) {
    // The 99s show which outputs are written: a result of 0 leaves both alone, while ";" returns 1
    // and sets both to -1. An unknown charset does not end the search, so "bogus" followed by
    // utf-8 gives UTF-8.
    int32_t code = 99, charset = 99;
    EXPECT_EQ(Mime_ParseContentType(&registry_, c.value, static_cast<int32_t>(std::strlen(c.value)), &code, &charset),
              c.result)
        << c.value;
    EXPECT_EQ(code, c.code) << c.value;
    EXPECT_EQ(charset, c.charset) << c.value;
  }
}

int32_t Markup(const std::string& s) {
  return Mime_SniffMarkup(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size()));
}
int32_t Magic(const std::string& s) {
  return Mime_SniffMagic(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size()));
}

TEST(MimeSniff, MarkupMagicAndResolution) {
  // A result of -2 means undecided and -1 means no known type. A doctype of svg counts only after
  // an XML prolog: 13 with it, -1 alone. "<?xmlx>" is no prolog, so the html after it gives 10
  // instead of 11.
  struct {
    const char* text;
    int32_t code;
  } markup[] = {{" \r\n<HTML>", 10},
                {"<?xml version='1.0'?><html>", 11},
                {"<?xml version='1.0'?><!DOCTYPE svg>", 13},
                {"<!DOCTYPE svg>", -1},
                {"<!doctype svg><body>", 10},
                {"<?xmlx><html>", 10},
                {"<p>text<div>", -2},
                {"<!-- c --><wml>", 40},
                {"<!DOCTYPE  wml PUBLIC>", 40},
                {"   ", -2},
                {"no tags", -2},
                {"<", -2}};
  for (const auto& c : markup) EXPECT_EQ(Markup(c.text), c.code) << c.text;

  // The length of 13 is spelled out because the text holds zero bytes, at the first of which a
  // plain C string would end.
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
  // Eight bytes are too few even for a GIF, and nine suffice. Without a match the answer stays -2
  // up to 15 bytes and becomes -1 at 16. Some literals are split after \x10 because the f of
  // "ftyp" would be read as another hex digit.
  struct {
    std::string bytes;
    int32_t code;
  } magic[] = {{gif.substr(0, 8), -2},
               {gif.substr(0, 9), 15},
               {std::string("\xFF\xD8\xFF\xE0....."), 16},
               {std::string("\xFF\xD8\xFF\x10.....", 9), -2},
               {std::string("\xFF\xD8\xFF\x10...........", 16), -1},
               {std::string(15, 'x'), -2},
               {std::string(16, 'x'), -1},
               {std::string("\0\0\0\x10moov........", 16), 72},
               {std::string("\0\0\0\x10" "ftypisom....", 16), -1},
               {std::string("\0\0\0\x10" "ftypqt  ....", 16), 72},
               {std::string("\0\0\x01\xB3.....", 9), 59},
               {std::string("\0\0\x01\x00.....", 9), 87}};
  for (const auto& c : magic) EXPECT_EQ(Magic(c.bytes), c.code) << c.bytes.size();
  EXPECT_EQ(Mime_SniffMagic(nullptr, 0), -2);

  const std::string png = "\x89PNG\r\n\x1A\n........";
  const std::string pdf = "%PDF-1.4 .......";
  const auto* p = reinterpret_cast<const uint8_t*>(png.data());
  const auto* g = reinterpret_cast<const uint8_t*>(gif.data());
  const auto* d = reinterpret_cast<const uint8_t*>(pdf.data());
  const std::string html = "<html>";
  const auto* h = reinterpret_cast<const uint8_t*>(html.data());
  const std::string plain(16, 'x');
  const auto* x = reinterpret_cast<const uint8_t*>(plain.data());
  // The last argument is the type known beforehand. A PNG signature overrides 15 (GIF), but GIF
  // bytes do not override 12, 49 or a registered 20001.
  EXPECT_EQ(Mime_ResolveSniffed(p, 16, 0, 15), 18);
  EXPECT_EQ(Mime_ResolveSniffed(g, 13, 0, 12), 12);
  EXPECT_EQ(Mime_ResolveSniffed(g, 13, 0, 49), 49);
  EXPECT_EQ(Mime_ResolveSniffed(g, 13, 0, 20001), 20001);
  EXPECT_EQ(Mime_ResolveSniffed(x, 16, 0, 15), 15);
  EXPECT_EQ(Mime_ResolveSniffed(h, 6, 0, -2), 10);
  EXPECT_EQ(Mime_ResolveSniffed(d, 16, MIME_SNIFF_MAGIC_ONLY, 15), 49);
  // With magic only, 16 unmatched bytes settle the matter and give -1, while 4 bytes leave it open
  // and the declared 15 stands.
  EXPECT_EQ(Mime_ResolveSniffed(x, 16, MIME_SNIFF_MAGIC_ONLY, 15), -1);
  EXPECT_EQ(Mime_ResolveSniffed(x, 4, MIME_SNIFF_MAGIC_ONLY, 15), 15);
  // An undecided sniff with no declared type comes out as -1, so the -2 passed in does not reach
  // the caller.
  EXPECT_EQ(Mime_ResolveSniffed(x, 4, 0, -2), -1);
  EXPECT_EQ(Mime_ResolveSniffed(g, 13, 0, -2), 15);
}

// The fixture of each signature sniffs as the table says and is compared with `file --mime-type`.
// Where the two name a type apart, both names are listed.
TEST(MimeSniff, FixturesAgreeWithFile) {
  const std::string dir = std::string(::testing::TempDir()) + "mime_fixtures";
  const std::map<std::string, int32_t> expected = {
      {"gif89a", 15}, {"gif87a", 15}, {"jpeg", 16}, {"png", 18},  {"bmp", 19},  {"mng", 20},
      {"mpeg", 59},   {"xpm", 88},    {"ico", 87},  {"swf", 50},  {"rmf", 53},  {"pdf", 49},
      {"gzip", 68},   {"zip", 70},    {"quicktime_moov", 72},     {"quicktime_ftyp", 72}, {"asf", 78}};
  const std::map<std::string, std::string> fileNames = {
      {"application/x-gzip", "application/gzip"},
      {"image/x-icon", "image/vnd.microsoft.icon"},
      {"audio/x-pn-realaudio", "application/vnd.rn-realmedia"},
  };
  std::string make = "python3 " TOBREL_SOURCE_DIR "/urlmime/tests/make_mime_fixtures.py " + dir;
  FILE* list = popen(make.c_str(), "r");
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  char line[256];
  while (std::fgets(line, sizeof line, list)) {
    std::string n = line;
    while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
    if (!n.empty()) names.push_back(n);
  }
  // pclose returns the script's exit status, so a failed script ends the test before its files are
  // used.
  ASSERT_EQ(pclose(list), 0);
  ASSERT_EQ(names.size(), expected.size());
  // One run of `file` over every fixture, its answers in the order of the names.
  std::string command = "file --mime-type -b";
  for (const std::string& name : names) command += " " + dir + "/" + name + ".bin";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> answers;
  while (std::fgets(line, sizeof line, pipe)) {
    std::string a = line;
    while (!a.empty() && (a.back() == '\n' || a.back() == '\r')) a.pop_back();
    // Unlike an empty name above, an empty answer is kept, since answers[i] is matched to names[i]
    // by position.
    answers.push_back(a);
  }
  pclose(pipe);
  ASSERT_EQ(answers.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string path = dir + "/" + name + ".bin";
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int32_t code = Magic(bytes);
    // An ASSERT, because code indexes kMimeTypes below and a sniffer result of -1 or -2 must not
    // get that far.
    ASSERT_EQ(code, expected.at(name)) << name;
    // Every prefix shorter than nine bytes waits for more.
    EXPECT_EQ(Magic(bytes.substr(0, 8)), -2) << name;
    std::string ours = kMimeTypes[code].name;
    auto renamed = fileNames.find(ours);
    EXPECT_EQ(answers[i], renamed != fileNames.end() ? renamed->second : ours) << name;
    std::remove(path.c_str());
  }
}

}  // namespace
