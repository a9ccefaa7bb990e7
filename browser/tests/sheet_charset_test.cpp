// The charset of fetched style sheets: the header's parameters, byte-order marks, the "@charset"
// rule in every readable form, the precedence as a whole over real loads, and the body converted
// to the text that Python's codecs give.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browser/sheet_charset.h"
#include "browser/tests/browser_fixture.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/text/str_handle.h"

namespace {

// Takes ints so that values such as 0xFF can be listed without a cast at every call. The result
// may hold zero bytes, so its length has to come from size(): strlen on 00 00 FE FF would give 0.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}
// Widens each ASCII character to a two-byte unit, its zero byte last when little is set and first
// otherwise: "a" becomes 61 00 or 00 61. No byte-order mark is added; callers that want one put it
// in front.
std::string Wide(const std::string& ascii, bool little) {
  std::string out;
  for (char c : ascii) {
    if (little) {
      out.push_back(c);
      out.push_back('\0');
    } else {
      out.push_back('\0');
      out.push_back(c);
    }
  }
  return out;
}
// An unknown name gives -100, which is neither a charset id nor one of the answers -1 and -2
// expected below, so a charset missing from the table can't pass for a refused sheet.
int32_t Id(const char* name) {
  const CharsetInfo* info = Cs_FindByName(name, static_cast<int32_t>(std::strlen(name)));
  return info != nullptr ? static_cast<int32_t>(info->row.id) : -100;
}
// utf16 and utf32 stand for the two flags that Sub_HeaderValueCharset fills in from a header; 0
// for both means that the header named neither family.
int32_t Detect(const std::string& body, int32_t utf16 = 0, int32_t utf32 = 0) {
  return Sub_DetectCharsetBytes(reinterpret_cast<const uint8_t*>(body.data()), static_cast<int32_t>(body.size()), utf16,
                                utf32);
}

// Every input goes through both functions: the mark detector, and the guess from where the zero
// bytes lie. FF FE 00 00 also starts with the two-byte mark FF FE, so the four-byte marks have to
// be tried first.
TEST(SheetCharset, MarksAndPatternsInTableOrder) {
  struct Case {
    std::string bytes;
    int32_t mark;
    int32_t markLength;
    int32_t guess;
  } cases[] = {
      {Bytes({0x00, 0x00, 0xFE, 0xFF}), UNIT_UCS4_1234, 4, UNIT_SINGLE_BYTE},
      {Bytes({0xFF, 0xFE, 0x00, 0x00}), UNIT_UCS4_4321, 4, UNIT_SINGLE_BYTE},  // before FF FE
      {Bytes({0xFF, 0xFE, 0x41, 0x00}), UNIT_UTF16LE, 2, UNIT_SINGLE_BYTE},
      {Bytes({0xEF, 0xBB, 0xBF, 0x40}), UNIT_UTF8, 3, UNIT_SINGLE_BYTE},
      {Bytes({0xFE, 0xFF}), UNIT_UTF16BE, 2, UNIT_SINGLE_BYTE},
      {Bytes({0x00, 0x00, 0x00, 0x40}), -1, 0, UNIT_UCS4_1234},
      {Bytes({0x00, 0x40, 0x00, 0x00}), -1, 0, UNIT_UCS4_2143},
      {Bytes({0x00, 0x40}), -1, 0, UNIT_UTF16BE},
      {Bytes({0x40, 0x00, 0x63}), -1, 0, UNIT_UTF16LE},
      {"@charset", -1, 0, UNIT_SINGLE_BYTE},
      {"", -1, 0, UNIT_SINGLE_BYTE},
  };
  for (const Case& c : cases) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const int32_t n = static_cast<int32_t>(c.bytes.size());
    // Preset to -1, so that the expected 0 for a body without a mark shows that the function wrote
    // it.
    int32_t length = -1;
    EXPECT_EQ(Sub_DetectBom(data, n, &length), c.mark) << testing::PrintToString(c.bytes);
    EXPECT_EQ(length, c.markLength);
    EXPECT_EQ(Sub_GuessUnitForm(data, n), c.guess) << testing::PrintToString(c.bytes);
  }
  // Sub_ReadCodeUnit returns the number of bytes it used, or 0 when it can't read a unit.
  uint32_t unit = 0;
  const uint8_t four[] = {1, 2, 3, 4};
  EXPECT_EQ(Sub_ReadCodeUnit(four, 4, UNIT_UCS4_1234, &unit), 4);
  EXPECT_EQ(unit, 0x01020304u);
  // The same four bytes with the lowest first: 01 02 03 04 reads as 0x04030201.
  EXPECT_EQ(Sub_ReadCodeUnit(four, 4, UNIT_UCS4_4321, &unit), 4);
  EXPECT_EQ(unit, 0x04030201u);
  EXPECT_EQ(Sub_ReadCodeUnit(four, 2, UNIT_UTF16LE, &unit), 2);
  EXPECT_EQ(unit, 0x0201u);
  // The guess recognises the 2143 order, but no unit can be read in it. The next two calls give 0
  // as well: three bytes are too few for a four-byte unit, and -1 is no unit form.
  EXPECT_EQ(Sub_ReadCodeUnit(four, 4, UNIT_UCS4_2143, &unit), 0);
  EXPECT_EQ(Sub_ReadCodeUnit(four, 3, UNIT_UCS4_1234, &unit), 0);
  EXPECT_EQ(Sub_ReadCodeUnit(four, 4, -1, &unit), 0);
}

// The precedence of the body: mark, rule, and their agreement.
TEST(SheetCharset, BodyRulesAndMarks) {
  const std::string bom8 = Bytes({0xEF, 0xBB, 0xBF});
  const std::string le = Bytes({0xFF, 0xFE});
  const std::string be = Bytes({0xFE, 0xFF});
  const std::string longName(51, 'a');
  // The expected value is a charset id, -1 for a sheet that is refused, or -2 when the body
  // settles nothing and the caller may fall back. The ids written as numbers are 35 for UTF-8, 36
  // for big-endian and 37 for little-endian UTF-16.
  struct Case {
    const char* name;
    std::string body;
    int32_t utf16, utf32;
    int32_t expected;
  } cases[] = {
      {"mark and matching rule", bom8 + "@charset \"UTF-8\";", 0, 0, 35},
      {"mark against rule", bom8 + "@charset \"ISO-8859-1\";", 0, 0, -1},
      {"mark, rule without ';'", bom8 + "@charset \"UTF-8\"", 0, 0, -1},
      {"no mark, rule without ';'", "@charset \"UTF-8\"\n", 0, 0, -2},
      {"rule", "@charset \"Shift_JIS\"; a{}", 0, 0, Id("Shift_JIS")},
      {"upper case keyword", "@CHARSET \"Shift_JIS\";", 0, 0, -2},
      {"blank before the rule", " @charset \"Shift_JIS\";", 0, 0, -2},
      {"two blanks", "@charset  \"Shift_JIS\";", 0, 0, -2},
      {"unknown name", "@charset \"no-such-set\";", 0, 0, -1},
      {"name of 51", "@charset \"" + longName + "\";", 0, 0, -1},
      {"line feed in the name", "@charset \"UTF\n8\";", 0, 0, -2},
      {"too short", "@charset \"", 0, 0, -2},
      {"UTF-16 rule, no mark, little-endian units", Wide("@charset \"UTF-16\";", true), 0, 0, 36},
      {"UTF-16 rule after an LE mark", le + Wide("@charset \"UTF-16\";", true), 0, 0, 37},
      {"UTF-16 rule after a UTF-8 mark", bom8 + "@charset \"utf-16\";", 0, 0, -1},
      {"UTF-16BE mark alone", be + Wide("a{}", false), 0, 0, 36},
      {"UTF-8 mark alone", bom8 + "a{}", 0, 0, 35},
      {"nothing", "a{}", 0, 0, -2},
      {"UCS-4 mark", Bytes({0x00, 0x00, 0xFE, 0xFF, 0, 0, 0, 0x40}), 0, 0, -1},
      {"UCS-4 '@' without mark", Bytes({0x00, 0x00, 0x00, 0x40}), 0, 0, -1},
      {"header UTF-16, LE mark", le + Wide("a", true), 1, 0, 37},
      {"header UTF-16, no mark", Wide("a", false), 1, 0, 36},
      {"header UTF-16, UTF-8 mark", bom8 + "a", 1, 0, -1},
      {"header UTF-32, mark", le, 0, 1, -1},
      {"header UTF-32, no mark", "a", 0, 1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Detect(c.body, c.utf16, c.utf32), c.expected) << c.name;
}

// The first charset parameter with a usable name wins, and a bad name is only remembered: "bogus"
// alone gives -1, but "bogus" followed by UTF-8 gives 35. UTF-16 sets its flag and leaves -2,
// because the byte order must come from the body; UTF-32 sets its flag and is refused with -1.
TEST(SheetCharset, HeaderParameters) {
  struct Case {
    const char* value;
    int32_t expected;
    int32_t utf16, utf32;
  } cases[] = {
      {"text/css; charset=ISO-8859-1", Id("ISO-8859-1"), 0, 0},
      {"text/css;charset=\"Shift_JIS\"", Id("Shift_JIS"), 0, 0},
      {"text/css ; CHARSET = euc-jp ", Id("EUC-JP"), 0, 0},
      {"text/css", -2, 0, 0},
      {"text/css; media=print", -2, 0, 0},
      {"text/css; charset=utf-16", -2, 1, 0},
      {"text/css; charset=bogus; charset=utf-16", -1, 1, 0},
      {"text/css; charset=UTF-32LE", -1, 0, 1},
      {"text/css; charset=bogus", -1, 0, 0},
      {"text/css; charset=bogus; charset=UTF-8", 35, 0, 0},
      {"text/css; title=\"a; charset=EUC-JP;\"; charset=Shift_JIS", Id("Shift_JIS"), 0, 0},  // ';' inside quotes
      {"text/css; charset; charset=EUC-JP", Id("EUC-JP"), 0, 0},
  };
  for (const Case& c : cases) {
    // Both flags start at -1, so that a 0 in the table is met only if the function clears them
    // itself.
    int32_t utf16 = -1;
    int32_t utf32 = -1;
    EXPECT_EQ(Sub_HeaderValueCharset(c.value, static_cast<int32_t>(std::strlen(c.value)), &utf16, &utf32), c.expected)
        << c.value;
    EXPECT_EQ(utf16, c.utf16) << c.value;
    EXPECT_EQ(utf32, c.utf32) << c.value;
  }
}

// The precedence over a real response, and the converted text against Python's codecs.
class SheetLoadTest : public BrowserTest {
 protected:
  // Opens a load, gives it the Content-Type line and then lets the body arrive. An empty header
  // leaves the response without that line. The fixture keeps the handle and frees it in TearDown,
  // so a test must not free it.
  LoadHandle* Sheet(const std::string& header, const std::string& body) {
    Atom url = Atom_InternCStr("http://sheets.test/a.css");
    LoadHandle* load = Fake_OpenLoad(browser(), url);
    Atom_Release(url);
    if (!header.empty()) {
      const std::string lines = "Content-Type: " + header + "\r\n";
      Req_SetResponseHeaderText(load->entry->response, Str_NewHandle(lines.data(), static_cast<int32_t>(lines.size()), 0));
    }
    Fake_Arrive(load, 21, body);
    loads_.push_back(load);
    return load;
  }
  void TearDown() override {
    // The loads were opened on the base fixture's browser, so they go before the base class tears
    // down.
    for (LoadHandle* load : loads_) Req_FreeHandle(load);
    BrowserTest::TearDown();
  }
  std::vector<LoadHandle*> loads_;
};

// What Python's codecs make of the bytes, as UTF-8.
std::string PythonDecode(const std::string& bytes, const char* codec) {
  // The bytes travel through a file, so zero bytes and quotes never reach the shell's command
  // line. The codec name is pasted into the command as it is and must be a plain word. If Python
  // can't run or can't decode, the result is empty and the comparison fails.
  char path[] = "/tmp/sheet_charset_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "<no temp file>";
  FILE* f = fdopen(fd, "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing flushes the buffered bytes; Python would otherwise find the file empty or cut short.
  fclose(f);
  const std::string command = std::string("python3 -c \"import sys; sys.stdout.buffer.write(open('") + path +
                              "','rb').read().decode('" + codec + "').encode('utf-8'))\"";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  size_t n;
  while (pipe != nullptr && (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  // pclose waits for Python to finish, so the file is removed only after it has been read.
  if (pipe != nullptr) pclose(pipe);
  std::remove(path);
  return out;
}

// Takes over the handle and frees it once the text is copied. The block is read as a C string, so
// it must end in a zero byte, and text after an earlier zero would be lost.
std::string Text(MemHandle handle) {
  std::string out(static_cast<const char*>(handle->block));
  Mem_FreeHandle(handle);
  return out;
}

TEST_F(SheetLoadTest, PrecedenceOverLoads) {
  const std::string bom8 = Bytes({0xEF, 0xBB, 0xBF});
  // A fallback other than UTF-8, so the result tells the link's charset from the final default of
  // 35.
  const int32_t sjis = Id("Shift_JIS");
  // The header wins over a mark and a rule.
  EXPECT_EQ(Sub_DecideSheetCharset(Sheet("text/css; charset=ISO-8859-1", bom8 + "@charset \"UTF-8\";"), -2),
            Id("ISO-8859-1"));
  // Header UTF-16: the mark decides the byte order, big-endian without one.
  EXPECT_EQ(Sub_DecideSheetCharset(Sheet("text/css; charset=UTF-16", Bytes({0xFF, 0xFE, 'a', 0})), -2), 37);
  EXPECT_EQ(Sub_DecideSheetCharset(Sheet("text/css; charset=UTF-16", Wide("a", false)), -2), 36);
  // Nothing named: the link's or document's charset, then UTF-8.
  EXPECT_EQ(Sub_DecideSheetCharset(Sheet("text/css", "a{}"), sjis), sjis);
  EXPECT_EQ(Sub_DecideSheetCharset(Sheet("", "a{}"), -2), 35);
  // A rule without its ';' falls back to the link's charset; with a mark it refuses the sheet.
  EXPECT_EQ(Sub_DecideSheetCharset(Sheet("text/css", "@charset \"UTF-8\"\n"), sjis), sjis);
  EXPECT_EQ(Sub_DecideSheetCharset(Sheet("text/css", bom8 + "@charset \"UTF-8\"\n"), sjis), -1);
}

TEST_F(SheetLoadTest, ConvertedTextMatchesPython) {
  // "p::before { content: "日本語 ü" }" in Shift_JIS, UTF-16LE with its mark and ISO-8859-1.
  const std::string utf8 = "p::before { content: \"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xC3\xBC\" }";
  // The second byte of 96 7B is also ASCII "{", so a converter that went byte by byte would break
  // the character. A blank stands where the other texts have "ü", which Shift_JIS lacks.
  const std::string sjisBytes = "p::before { content: \"\x93\xfa\x96\x7b\x8c\xea \" }";
  std::string le16 = Bytes({0xFF, 0xFE});
  // Wide handles only ASCII, so the two other characters are spelled out low byte first: E5 65 is
  // U+65E5 and FC 00 is U+00FC.
  le16 += Wide("a{content:\"", true) + Bytes({0xE5, 0x65, 0xFC, 0x00}) + Wide("\"}", true);
  const std::string latin = "a{content:\"\xFC\"}";
  struct Case {
    std::string body;
    const char* codec;
    const char* header;
  } cases[] = {
      {sjisBytes, "shift_jis", "text/css; charset=Shift_JIS"},
      {le16, "utf-16", "text/css"},
      {latin, "latin-1", "text/css; charset=ISO-8859-1"},
      {utf8, "utf-8", "text/css"},
  };
  for (const Case& c : cases) {
    LoadHandle* load = Sheet(c.header, c.body);
    const int32_t charset = Sub_DecideSheetCharset(load, -2);
    // A negative charset would make the conversion below copy the bytes unchanged, so the case
    // stops here instead.
    ASSERT_GE(charset, 0) << c.codec;
    MemHandle text = Sub_ConvertBodyText(load, charset, 35);
    ASSERT_NE(text, nullptr);
    std::string got = Text(text);
    // The UTF-16 text keeps its mark as U+FEFF; the parser skips it as a blank.
    if (got.rfind("\xEF\xBB\xBF", 0) == 0) got.erase(0, 3);
    EXPECT_EQ(got, PythonDecode(c.body, c.codec)) << c.codec;
  }
  // A negative charset copies the bytes unchanged.
  EXPECT_EQ(Text(Sub_ConvertBodyText(Sheet("", latin), -1, 35)), latin);
}

}  // namespace
