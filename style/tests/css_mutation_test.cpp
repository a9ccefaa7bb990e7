// Bad input never breaks the parser: a seeded mutation run over the sheets and the inputs of the
// css-parsing-tests suite (truncations, flipped bytes, stray braces, quotes, backslashes and NULs)
// and a very deep @media nesting. Every parse ends, the store stays consistent and frees its
// memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "style/css_parser.h"
#include "style/tests/css_dump.h"
#include "style/tests/fake_host.h"

namespace {

// The inputs of the suite's JSON files, read with Python's json module, hex-encoded one a line.
std::vector<std::string> SuiteInputs() {
  // Every second array element is an input, the others being expected results. Files with hsl or
  // keywords in their names are thinned to inputs 0, 25, 50 and so on. The surrogatepass handler
  // lets lone surrogates be encoded instead of raising an error.
  const char* script =
      "import glob, json\n"
      "for f in sorted(glob.glob('/usr/share/python-tinycss2-common/css-parsing-tests/*.json')):\n"
      "    data = json.load(open(f, encoding='utf-8'))\n"
      "    step = 25 if ('hsl' in f or 'keywords' in f) else 1\n"
      "    for i, x in enumerate(data[::2]):\n"
      "        if isinstance(x, str) and i % step == 0:\n"
      "            print(x.encode('utf-8', 'surrogatepass').hex())\n";
  const std::string path = testing::TempDir() + "/css_suite_inputs.py";
  // The temporary stream closes at the end of this statement, so the script is flushed to disk
  // before Python opens it.
  std::ofstream(path) << script;
  std::vector<std::string> out;
  FILE* pipe = popen(("/usr/bin/python3 " + path).c_str(), "r");
  if (pipe == nullptr) return out;
  char line[1 << 16];
  while (fgets(line, sizeof line, pipe)) {
    std::string hex(line);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    std::string bytes;
    // Two digits make one byte: "7b0a" becomes '{' and a newline. Hex keeps newlines and NULs
    // inside an input from breaking the line-based reading.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    out.push_back(bytes);
  }
  pclose(pipe);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fixed seed gives the same sequence on each run, so a failing input turns up again.
struct Random {
  uint32_t state;
  uint32_t Next(uint32_t bound) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly, so they are shifted out. The result lies in
    // 0..bound-1; a bound of 0 gives 0 but still advances the state.
    return bound ? (state >> 8) % bound : 0;
  }
};

// Draws 2 and 3 both reach the default case, so half the mutations insert bytes and a quarter each
// truncate or flip bits.
std::string Mutate(const std::string& in, Random* r) {
  std::string s = in;
  static const char kInserts[] = {'{', '}', '"', '\'', '\\', '\0', ';', '(', ')', '@', '/', '*'};
  switch (r->Next(4)) {
    case 0:  // truncation
      // The new length is below the old one, so at least one byte goes: 5 bytes become 0 to 4.
      s.resize(s.empty() ? 0 : r->Next(static_cast<uint32_t>(s.size())));
      break;
    case 1:  // flipped bytes
      for (int i = 0; i < 3 && !s.empty(); ++i) s[r->Next(static_cast<uint32_t>(s.size()))] ^= static_cast<char>(1 << r->Next(8));
      break;
    default:  // stray braces, quotes, backslashes, NULs
      for (int i = 0; i < 3; ++i) {
        // The extra 1 allows insertion at the end and keeps the bound above zero for an empty
        // string.
        s.insert(s.begin() + r->Next(static_cast<uint32_t>(s.size()) + 1), kInserts[r->Next(sizeof kInserts)]);
      }
      break;
  }
  return s;
}

class CssMutationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake_Host() = FakeHost{};
    Css_InitSettings(&settings, nullptr);
    doc.schemes = Fake_HostSchemes();
    // Bit 7 is screen and bit 4 handheld, so rules in @media blocks for either are stored too.
    doc.mediaTypes = (1u << 7) | (1u << 4);
    doc.mediaGroups = Css_MediaMask(&settings, doc.mediaTypes);
  }

  // One parse in a fresh parser; false when the store is inconsistent or memory was left behind.
  bool ParseOnce(const std::string& text, bool quirks, CharsetId charset) {
    int32_t freeBefore = 0, largest = 0;
    // Measured before the parser exists, so whatever its initialisation takes must also come back.
    Mem_GetFreeStats(&freeBefore, &largest);
    CssParser parser;
    if (!Css_InitParser(&parser, &settings, &doc)) return false;
    // Set before any text is read, because quirks mode changes what is accepted, for example
    // "width: 10".
    Css_SetQuirksMode(&parser, quirks ? 1 : 0);
    Css_ParseSheet(&parser);
    CssDump_FeedSheet(&parser, text, charset, "http://h.test/s.css");
    const bool consistent = CssDump_CheckStore(&parser) == 1;
    Css_FreeParser(&parser);
    int32_t freeAfter = 0;
    Mem_GetFreeStats(&freeAfter, &largest);
    EXPECT_TRUE(consistent);
    EXPECT_EQ(freeAfter, freeBefore);
    return consistent && freeAfter == freeBefore;
  }

  CssSettings settings;
  // The parser reads this through a pointer, so it must outlive each parser of a test.
  CssDocContext doc{};
};

TEST_F(CssMutationTest, MutatedSheetsEndConsistently) {
  std::vector<std::string> inputs = SuiteInputs();
  // A missing interpreter or suite yields a short or empty list, not an error; this count catches
  // it.
  ASSERT_GT(inputs.size(), 500u) << "python-tinycss2-common is required";
  for (const char* sheet : {"reset.css", "theme.css", "tables.css", "mobile.css", "quirks.css", "escapes_utf8.css",
                            "escapes_sjis.css"}) {
    inputs.push_back(ReadFile(std::string(TOBREL_TEST_DATA) + "/sheets/" + sheet));
  }
  Random r{20261217};
  int32_t parses = 0;
  for (const std::string& input : inputs) {
    // Each input runs as a sheet, as the contents of a block, and in two separately drawn
    // mutations.
    for (const std::string& text : {input, "p { " + input + " }", Mutate(input, &r), Mutate(input, &r)}) {
      const bool quirks = r.Next(2) != 0;
      // The charset is drawn without regard to the text, so sheets are also read in an encoding
      // they were not written in.
      const CharsetId charset = r.Next(3) == 0 ? CHARSET_SHIFT_JIS : CHARSET_UTF_8;
      std::string hex;
      for (unsigned char c : text) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
      ASSERT_TRUE(ParseOnce(text, quirks, charset)) << "input: " << hex << (quirks ? " quirks" : "") << " charset " << charset;
      ++parses;
    }
  }
  // At least 501 suite inputs and 7 sheets, four texts each, make 2032 parses.
  EXPECT_GT(parses, 2000);
}

TEST_F(CssMutationTest, DeepNestingEnds) {
  std::string deep;
  // No block is closed, and the depth is far beyond the parser's nesting bound; unbounded
  // recursion could exhaust the stack here.
  for (int i = 0; i < 10000; ++i) deep += "@media screen { ";
  deep += "p { color: red }";
  EXPECT_TRUE(ParseOnce(deep, false, CHARSET_UTF_8));
  std::string braces(10000, '{');
  EXPECT_TRUE(ParseOnce("p " + braces + " color: red", false, CHARSET_UTF_8));
  std::string brackets(10000, '[');
  EXPECT_TRUE(ParseOnce(brackets, false, CHARSET_UTF_8));
}

// Memory running out at any allocation of a parse drops what was in hand: the store stays
// consistent and everything is freed.
TEST_F(CssMutationTest, OutOfMemoryAtEveryAllocation) {
  // The added rules bring in a media block, escapes in a name and a string, and a shorthand.
  const std::string sheet = ReadFile(std::string(TOBREL_TEST_DATA) + "/sheets/theme.css") +
                            "@media screen { .x\\41 { content: 'a\\263A' } } em { font: 12px a }";
  CssParser parser;
  ASSERT_EQ(Css_InitParser(&parser, &settings, &doc), 1);
  // A number no parse reaches lets the allocations be counted without making one fail.
  Mem_SetDebugFailAt(0x7FFFFFFF, 0);
  Css_ParseSheet(&parser);
  CssDump_FeedSheet(&parser, sheet, CHARSET_UTF_8, "http://h.test/s.css");
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  Css_FreeParser(&parser);
  ASSERT_GT(calls, 10);
  for (int32_t n = 1; n <= calls; ++n) {
    int32_t freeBefore = 0, largest = 0;
    Mem_GetFreeStats(&freeBefore, &largest);
    // Odd n makes the failure sticky; even n fails once and lets the parse carry on with memory
    // available again.
    Mem_SetDebugFailAt(n, n % 2);
    if (Css_InitParser(&parser, &settings, &doc)) {
      Css_ParseSheet(&parser);
      CssDump_FeedSheet(&parser, sheet, CHARSET_UTF_8, "http://h.test/s.css");
      // Disarmed first, so the check and the release do not run under the injected failure.
      Mem_SetDebugFailAt(0, 0);
      EXPECT_EQ(CssDump_CheckStore(&parser), 1) << "allocation " << n;
      Css_FreeParser(&parser);
    }
    // Needed when initialisation itself failed and the branch above was skipped; the memory
    // comparison below covers that case as well.
    Mem_SetDebugFailAt(0, 0);
    int32_t freeAfter = 0;
    Mem_GetFreeStats(&freeAfter, &largest);
    EXPECT_EQ(freeAfter, freeBefore) << "allocation " << n << " sticky " << (n % 2);
  }
}

}  // namespace
