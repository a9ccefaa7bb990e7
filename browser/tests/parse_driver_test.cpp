// The parse driver on in-memory loads of the real load manager: type and charset decisions for fixtures made with iconv, fed
// whole and byte by byte under different time budgets, and the waiting and failure rules.
#include "parse_driver/parse_driver.h"

#include <iconv.h>

#include <cstring>
#include <string>

#include "browser/tests/browser_fixture.h"
#include "foundation/charsets/cs_table.h"

namespace {

// Converts UTF-8 text into a charset with glibc's iconv.
std::string Iconv(const std::string& text, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
  std::string out(text.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &dst, &dstLeft), static_cast<size_t>(-1)) << to;
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

int32_t Charset(const char* name) {
  const CharsetInfo* row = Cs_FindByName(name, static_cast<int32_t>(std::strlen(name)));
  return row != nullptr ? Cs_RowId(row) : -100;
}

const char* const kJapanese = "<html><body>日本語のテキストです。これはテストの文書で、ひらがなとカタカナと漢字を含みます。</body></html>";
const char* const kKorean = "<html><body>한국어 문서입니다. 이것은 시험용 텍스트이며 한글을 포함합니다.</body></html>";
const char* const kRussian = "<html><body>Это русский текст для проверки определения кодировки документа.</body></html>";

// An XML declaration's encoding, found in the first bytes: the document charset hook of the tests.
int32_t XmlEncodingHook(ParseDriver* /*driver*/, const uint8_t* data, int32_t length, int32_t final) {
  std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  size_t end = text.find("?>");
  if (end == std::string::npos) return final ? -1 : -2;
  size_t at = text.find("encoding=\"");
  if (at == std::string::npos || at > end) return -1;
  size_t close = text.find('"', at + 10);
  return Charset(text.substr(at + 10, close - at - 10).c_str());
}

// An in-memory load: its MIME code and charset as declared (-1 none), a name whose extension gives
// the guessed type (12 ".txt", else none), the body fed in pieces.
struct TestLoad {
  TestLoad(BrowserInstance* browser, int32_t mimeCode, int32_t charset, int32_t guessed) {
    Atom url = Atom_InternCStr(guessed == 12 ? "http://p.test/doc.txt" : "http://p.test/doc");
    EXPECT_EQ(Req_OpenData(&browser->loadManager, url, mimeCode, charset >= 0 ? charset : -2, 0, &handle), 0);
    Atom_Release(url);
  }
  ~TestLoad() { Req_FreeHandle(handle); }
  TestLoad(const TestLoad&) = delete;
  TestLoad& operator=(const TestLoad&) = delete;
  void Feed(const std::string& bytes) {
    if (bytes.empty()) return;
    EXPECT_EQ(Req_AppendBody(handle, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())), 1);
  }
  LoadHandle* handle = nullptr;
};

class ParseDriverTest : public BrowserTest {
 protected:
  struct Outcome {
    int32_t result;
    int32_t type;
    int32_t charset;
    int32_t runs;
  };

  // Runs a driver over a body fed whole (chunk 0) or in chunks of `chunk` bytes.
  Outcome Drive(const std::string& body, int32_t mimeCode, int32_t charset, int32_t guessed, int32_t chunk,
                int32_t timeBudget, const ParseCharsetPair* pair = nullptr, const ParseDriverSettings* settings = nullptr) {
    TestLoad load(browser(), mimeCode, charset, guessed);
    ParseDriver driver;
    Ldr_ParseDriverStart(&driver, settings != nullptr ? settings : &browser()->parseSettings, load.handle, pair);
    driver.timeBudget = timeBudget;
    Outcome out = {0, -1, -1, 0};
    size_t fed = chunk == 0 ? body.size() : 0;
    load.Feed(body.substr(0, fed));
    if (fed == body.size()) Req_FinishBody(load.handle);
    for (int32_t guard = 0; guard < 100000; ++guard) {
      out.result = Ldr_ParseDriverRun(&driver);
      ++out.runs;
      if (out.result != 0) break;
      if (fed < body.size()) {
        const size_t next = std::min(body.size(), fed + static_cast<size_t>(chunk));
        load.Feed(body.substr(fed, next - fed));
        fed = next;
        if (fed == body.size()) Req_FinishBody(load.handle);
      }
    }
    out.type = Req_GetContentType(load.handle);
    out.charset = driver.finalCharset;
    CsSelect select;
    Ldr_ParseDriverGetCharset(&driver, &select);
    if (out.charset >= 0) {
      EXPECT_EQ(select.id, out.charset);
      EXPECT_EQ(select.unused, driver.detectedCharset);
    }
    Ldr_ParseDriverReset(&driver);
    return out;
  }
};

TEST_F(ParseDriverTest, SettingsOfTheBrowser) {
  const ParseDriverSettings& s = browser()->parseSettings;
  EXPECT_EQ(s.mime, &browser()->mime);
  EXPECT_EQ(s.defaultGroupWord, &browser()->docConfig.defaultScriptGroup);
  EXPECT_EQ(*s.defaultGroupWord, 1);
  EXPECT_EQ(s.forcedCharset, -1);
  EXPECT_EQ(s.detectionGroup, 1);
  const int32_t budgets[7] = {4096, 4096, 4096, 512, 512, 512, 512};
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(s.budgets[i], budgets[i]);
  EXPECT_EQ(s.markupHook, Ldr_SniffDocumentKind);
  EXPECT_EQ(s.documentCharsetHook, Ldr_SniffMetaCharset);
  EXPECT_EQ(s.typeHook, nullptr);
  EXPECT_EQ(s.charsetHook, nullptr);
}

// Each fixture gives one type and charset whether fed whole or byte by byte, with time budgets 0, 1
// and none; only the number of runs differs.
TEST_F(ParseDriverTest, FixturesDecideTheSameWayInAnyChunks) {
  const std::string gif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string(20, '\0');
  const std::string utf16le = Iconv("<html><body>plain words</body></html>", "UTF-16LE");
  const std::string utf16be = Iconv("<html><body>plain words</body></html>", "UTF-16BE");
  struct Case {
    const char* name;
    std::string body;
    int32_t mimeCode, charset, guessed;
    ParseCharsetPair pair;
    int32_t type, finalCharset;
  };
  const Case cases[] = {
      {"utf-8 declared", "<html><body>caf\xc3\xa9</body></html>", 10, 35, -1, {-1, -1}, 10, 35},
      {"utf-16le with mark", "\xff\xfe" + utf16le, -1, -1, -1, {-1, -1}, 10, 37},
      {"utf-16be with mark", "\xfe\xff" + utf16be, 10, -1, -1, {-1, -1}, 10, 36},
      {"utf-16be without mark", utf16be, -1, -1, -1, {-1, -1}, 10, 36},
      {"utf-16le without mark", utf16le, -1, -1, -1, {-1, -1}, 10, 37},
      {"shift_jis", Iconv(kJapanese, "SHIFT_JIS"), 10, -1, -1, {-1, -1}, 10, Charset("Shift_JIS")},
      {"euc-jp", Iconv(kJapanese, "EUC-JP"), 10, -1, -1, {-1, -1}, 10, Charset("EUC-JP")},
      {"euc-kr in its group", Iconv(kKorean, "EUC-KR"), 10, -1, -1, {-1, 2}, 10, Charset("EUC-KR")},
      {"windows-1251 in its group", Iconv(kRussian, "WINDOWS-1251"), 10, -1, -1, {-1, 7}, 10,
       Charset("windows-1251")},
      {"xml without encoding", "<?xml version=\"1.0\"?><!DOCTYPE note><note>text</note>", -1, -1, -1, {-1, -1}, 13, 35},
      {"xml declared", "<?xml version=\"1.0\"?><root>caf\xc3\xa9</root>", 13, -1, -1, {-1, -1}, 13, 35},
      {"gif declared text/plain", gif, 12, -1, -1, {-1, -1}, 15, -1},
      {"html declared text/plain", "<html><body>x</body></html>", 12, -1, -1, {-1, -1}, 12, 1},
      {"control bytes", std::string("ab\x01\x02 cd", 7), -1, -1, -1, {-1, -1}, 67, -1},
      {"control bytes with a guessed type", std::string("ab\x01\x02 cd", 7), -1, -1, 12, {-1, -1}, 12, 1},
      {"forced charset", "<html></html>", 10, 35, -1, {19, -1}, 10, 19},
  };
  for (const Case& c : cases) {
    Outcome base = Drive(c.body, c.mimeCode, c.charset, c.guessed, 0, PARSE_NO_TIME_LIMIT, &c.pair);
    EXPECT_EQ(base.result, 1) << c.name;
    EXPECT_EQ(base.type, c.type) << c.name;
    EXPECT_EQ(base.charset, c.finalCharset) << c.name;
    for (int32_t chunk : {0, 1}) {
      for (int32_t budget : {0, 1, PARSE_NO_TIME_LIMIT}) {
        Outcome o = Drive(c.body, c.mimeCode, c.charset, c.guessed, chunk, budget, &c.pair);
        EXPECT_EQ(o.result, 1) << c.name << " chunk " << chunk << " budget " << budget;
        EXPECT_EQ(o.type, base.type) << c.name << " chunk " << chunk << " budget " << budget;
        EXPECT_EQ(o.charset, base.charset) << c.name << " chunk " << chunk << " budget " << budget;
        if (chunk == 0 && budget == 0) {
          EXPECT_GT(o.runs, base.runs) << c.name;
        }
      }
    }
  }
}

TEST_F(ParseDriverTest, DocumentCharsetHookAndOrder) {
  ParseDriverSettings settings = browser()->parseSettings;
  settings.documentCharsetHook = XmlEncodingHook;
  // An encoding in the XML declaration is the document charset; the declared charset comes first.
  const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xe9</r>";
  for (int32_t chunk : {0, 1}) {
    EXPECT_EQ(Drive(latin, 10, -1, -1, chunk, PARSE_NO_TIME_LIMIT, nullptr, &settings).charset, 4);
    EXPECT_EQ(Drive(latin, 10, 19, -1, chunk, PARSE_NO_TIME_LIMIT, nullptr, &settings).charset, 19);
  }
  // A mark after a declared charset is not looked at; without a declared charset it decides.
  const std::string marked = "\xfe\xff" + Iconv("<html>x</html>", "UTF-16BE");
  EXPECT_EQ(Drive(marked, 10, 4, -1, 0, PARSE_NO_TIME_LIMIT).charset, 4);
  EXPECT_EQ(Drive(marked, 10, -1, -1, 0, PARSE_NO_TIME_LIMIT).charset, 36);
}

TEST_F(ParseDriverTest, WaitingAndTheStatesItStopsIn) {
  TestLoad load(browser(), -1, -1, -1);
  ParseDriver driver;
  Ldr_ParseDriverBegin(&driver, &browser()->parseSettings, load.handle);
  // No data yet: nothing runs.
  EXPECT_EQ(Ldr_ParseDriverRun(&driver), 0);
  EXPECT_EQ(driver.state, 0);
  // A text/html body of 2 bytes without a mark, typed by its caller, waits in the
  // byte-order-mark state.
  Req_SetContentType(load.handle, 10, 0);
  load.Feed("<h");
  Ldr_ParseDriverSetType(&driver);
  EXPECT_EQ(driver.state, 7);
  EXPECT_EQ(Ldr_ParseDriverRun(&driver), 0);
  EXPECT_EQ(driver.state, 8);
  EXPECT_EQ(Ldr_ParseDriverRun(&driver), 0);
  EXPECT_EQ(driver.state, 8);
  // Completion lets it finish on what it has: group 1's default charset.
  Req_FinishBody(load.handle);
  EXPECT_EQ(Ldr_ParseDriverRun(&driver), 1);
  EXPECT_EQ(driver.finalCharset, 1);
  EXPECT_EQ(Ldr_ParseDriverRun(&driver), 1);

  // A restart on another load starts over from state 0 but keeps the caller's pair, which then
  // decides at once; a driver started without a pair restarts without one.
  TestLoad second(browser(), 10, -1, -1);
  second.Feed("<html>");
  Req_FinishBody(second.handle);
  const ParseCharsetPair pair = {CHARSET_WINDOWS_1251, 7};
  Ldr_ParseDriverStart(&driver, &browser()->parseSettings, load.handle, &pair);
  EXPECT_EQ(Ldr_ParseDriverRestart(&driver, &browser()->parseSettings, second.handle), 1);
  EXPECT_EQ(driver.load, second.handle);
  EXPECT_EQ(driver.state, 0);
  EXPECT_EQ(driver.flags, 0u);
  EXPECT_EQ(driver.forcedCharset, CHARSET_WINDOWS_1251);
  EXPECT_EQ(driver.callerGroup, 7);
  EXPECT_EQ(Ldr_ParseDriverRun(&driver), 1);
  EXPECT_EQ(driver.finalCharset, CHARSET_WINDOWS_1251);
  Ldr_ParseDriverBegin(&driver, &browser()->parseSettings, load.handle);
  EXPECT_EQ(Ldr_ParseDriverRestart(&driver, &browser()->parseSettings, second.handle), 1);
  EXPECT_EQ(driver.forcedCharset, -1);
  EXPECT_EQ(driver.callerGroup, -1);
  Ldr_ParseDriverReset(&driver);
}

TEST_F(ParseDriverTest, HooksBudgetsAndFailure) {
  ParseDriverSettings settings = browser()->parseSettings;
  // The hooks replace the built-in probes and decisions; a probe's failure counts as nothing found.
  settings.markupHook = [](ParseDriver*, const uint8_t*, int32_t, int32_t) { return 15; };
  EXPECT_EQ(Drive("<x>", -1, -1, -1, 0, PARSE_NO_TIME_LIMIT, nullptr, &settings).type, 15);
  settings.typeHook = [](ParseDriver*, int32_t first, int32_t) { return first ? 13 : -2; };
  EXPECT_EQ(Drive("<x>", -1, -1, -1, 0, PARSE_NO_TIME_LIMIT, nullptr, &settings).type, 13);
  settings.typeHook = nullptr;
  settings.markupHook = [](ParseDriver*, const uint8_t*, int32_t, int32_t) { return -3; };
  EXPECT_EQ(Drive("<x>", 10, -1, -1, 0, PARSE_NO_TIME_LIMIT, nullptr, &settings).type, 10);
  settings.markupHook = nullptr;
  settings.charsetHook = [](ParseDriver*, int32_t, int32_t) { return 7; };
  EXPECT_EQ(Drive("<x>", 10, -1, -1, 0, PARSE_NO_TIME_LIMIT, nullptr, &settings).charset, 7);

  ParseDriver driver;
  TestLoad load(browser(), -1, -1, -1);
  Ldr_ParseDriverBegin(&driver, &browser()->parseSettings, load.handle);
  EXPECT_EQ(Ldr_ParseDriverSetBudget(&driver, 8, 16), 1);
  EXPECT_EQ(driver.budgets[3], 16);
  EXPECT_EQ(Ldr_ParseDriverSetOption(&driver, 4, 16), 0);
  // The end of the charset decision finishes a driver that is past typing.
  driver.state = 9;
  Ldr_ParseDriverEndCharset(&driver);
  EXPECT_EQ(driver.state, PARSE_STATE_DONE);
  Ldr_ParseDriverReset(&driver);
  EXPECT_EQ(driver.settings, nullptr);
  EXPECT_EQ(driver.finalCharset, -1);
}

// The budget word of each reading state: states 3, 2, 5, 8, 10, 15 and 12 are words 0 to 6 of the
// record; any other state has none.
TEST_F(ParseDriverTest, CharsetHintSlots) {
  int32_t record[7] = {};
  const int32_t states[7] = {3, 2, 5, 8, 10, 15, 12};
  for (int32_t word = 0; word < 7; ++word)
    EXPECT_EQ(Html_CharsetHintSlot(record, states[word]), &record[word]) << states[word];
  for (int32_t state : {-1, 0, 1, 4, 6, 7, 9, 11, 13, 14, 16, 17})
    EXPECT_EQ(Html_CharsetHintSlot(record, state), nullptr) << state;
}

// The type decision's order of rules, on the driver's words alone.
TEST_F(ParseDriverTest, TypeDecisionTable) {
  struct Case {
    int32_t response, guessed, declared, sniffed, binary, expected;
  };
  const Case cases[] = {
      {-1, -1, -1, -1, 67, 67},   // control bytes without a guess
      {-1, 12, 12, -1, 67, 12},   // the guess wins over the binary mark
      {12, -1, 12, 15, -1, 15},   // a sniffed type that is not text wins
      {12, -1, 12, 10, -1, 12},   // a text response stays what it declared
      {49, -1, 49, 10, -1, 49},   // pdf is never sniffed over
      {67, 41, 67, -1, -1, 41},   // wbmp by its name
      {-1, -1, -1, 10, -1, 10},   // undeclared html
      {40, -1, 40, 10, -1, 11},   // xml declared, html sniffed: xhtml
      {-1, -1, -1, -1, -1, -1},   // nothing known
  };
  for (const Case& c : cases) {
    TestLoad load(browser(), c.response, -1, -1);
    ParseDriver driver;
    Ldr_ParseDriverBegin(&driver, &browser()->parseSettings, load.handle);
    driver.guessedType = c.guessed;
    driver.declaredType = c.declared;
    driver.sniffedType = c.sniffed;
    driver.binaryMark = c.binary;
    EXPECT_EQ(Ldr_ParseDriverDecideType(&driver, 0, 1), c.expected)
        << c.response << " " << c.guessed << " " << c.sniffed;
    EXPECT_EQ(Ldr_ParseDriverDecideType(&driver, 1, 0), -2);
  }
}

}  // namespace
