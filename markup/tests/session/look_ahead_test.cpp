// The look-ahead resource scanner over the real parse driver, load reader and in-memory loads: the
// URLs it asks for, in order, fed whole and in pieces; the first base href; fallback content and
// framesets; links, scripts and image inputs that are not asked for; the settings that turn
// features off; and the URLs of pages of the HTML corpus against the list python3-html5lib gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "markup/html/look_ahead.h"
#include "markup/html/parse_session.h"
#include "markup/tree/doc_convert.h"
#include "markup/xml/markup_scanner.h"
#include "markup/tests/session/session_fixture.h"
#include "parse_driver/parse_driver.h"

namespace {

constexpr const char* kPage = "http://example.test/dir/page.html";

class LookAheadTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    Xml_InitHtmlScanner(&scanner_);
    Html_InitLookAheadConfig(&config_, &mime_, &schemes_, &group_, &settings_, &scanner_);
  }
  void TearDown() override {
    Html_LookAheadStop(&run_.scanner);
    SessionTest::TearDown();
  }

  static int32_t Record(void* context, HtmlLookAhead*, Atom url, int32_t kind) {
    static const char* const kKinds[] = {"image ", "sheet ", "script "};
    static_cast<std::vector<std::string>*>(context)->push_back(kKinds[kind] + std::string(Atom_Text(url)));
    return 0;
  }

  // The requests of the scanner over the page, its bytes arriving piece bytes at a time (0: all
  // at once), the scanner polled after each piece; prefs, when given, are applied at the start.
  std::vector<std::string> Scan(const std::string& page, size_t piece = 0, const HtmlLookAheadPrefs* prefs = nullptr) {
    Html_LookAheadStop(&run_.scanner);
    Close();
    std::vector<std::string> requests;
    const int32_t html = Mime_LookupCode(&mime_, "text/html", 9, MIME_LOOKUP_NAME);
    EXPECT_EQ(Req_OpenData(&manager_, U(kPage), html, 35, 0, &load_), 0);
    EXPECT_EQ(Html_StartParseSession(&session_, &handler_, load_, nullptr, &docTree_), 1);
    run_.state = 0;
    EXPECT_EQ(Html_LookAheadInit(&run_.scanner, &config_, &session_, Record, &requests), 1);
    if (prefs) Html_LookAheadApplySettings(&run_.scanner, prefs);
    const size_t step = piece ? piece : page.size() + 1;
    for (size_t at = 0; at < page.size(); at += step) {
      const std::string chunk = page.substr(at, step);
      EXPECT_EQ(Req_AppendBody(load_, reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<int32_t>(chunk.size())), 1);
      EXPECT_EQ(Html_LookAheadPoll(&run_), 0);
    }
    Req_FinishBody(load_);
    int32_t answer = 0;
    for (int32_t polls = 0; polls < 100 && answer != 1 && answer != 3; polls++) answer = Html_LookAheadPoll(&run_);
    EXPECT_EQ(answer, 1);
    return requests;
  }

  // The same requests whole, in pieces of one byte and of seven.
  std::vector<std::string> ScanEveryWay(const std::string& page) {
    const std::vector<std::string> whole = Scan(page);
    EXPECT_EQ(Scan(page, 1), whole) << "one byte at a time";
    EXPECT_EQ(Scan(page, 7), whole) << "seven bytes at a time";
    return Scan(page);
  }

  MarkupScannerOps scanner_{};
  HtmlLookAheadConfig config_{};
  HtmlLookAheadRun run_{};
};

TEST_F(LookAheadTest, AsksForWhatTheMarkupNamesInOrder) {
  struct Case {
    const char* name;
    const char* page;
    std::vector<std::string> requests;
  } cases[] = {
      {"images, sheets and scripts in document order",
       "<html><head><script src=a.js></script><link rel=stylesheet href=/s.css></head>"
       "<body><img src=i.png><image src=\"../j.png\"><input type=IMAGE src=k.png><input type=text src=no.png></body>",
       {"script http://example.test/dir/a.js", "sheet http://example.test/s.css", "image http://example.test/dir/i.png",
        "image http://example.test/j.png", "image http://example.test/dir/k.png"}},
      {"only the first base href moves the base",
       "<img src=a.png><base href=\"http://other.test/x/\"><img src=b.png><base href=\"http://third.test/\"><img src=c.png>",
       {"image http://example.test/dir/a.png", "image http://other.test/x/b.png", "image http://other.test/x/c.png"}},
      {"links that are not a plain style sheet",
       "<link rel=\"alternate stylesheet\" href=alt.css><link rel=icon href=i.ico><link rel=stylesheet>"
       "<link rel=stylesheet type=text/plain href=plain.css><link rel=StyleSheet type=text/css href=ok.css>"
       "<link rel=stylesheet media=print href=print.css><link rel=stylesheet media=\"all\" href=all.css>",
       {"sheet http://example.test/dir/ok.css", "sheet http://example.test/dir/all.css"}},
      {"scripts of other languages and types",
       "<script src=a.js type=text/javascript></script><script src=t.tpl type=text/x-template></script>"
       "<script src=v.vbs language=vbscript></script><script src=l.js language=JavaScript1.2></script>"
       "<script>document.write('<img src=written.png>')</script><script src=\"\"></script>",
       {"script http://example.test/dir/a.js", "script http://example.test/dir/l.js"}},
      {"raw text and comments hide markup",
       "<style>@import url(x.css); <img src=s.png></style><textarea><img src=t.png></textarea>"
       "<!-- <img src=c.png> --><img src=after.png>",
       {"image http://example.test/dir/after.png"}},
      {"fallback content and framesets still ask for their images",
       "<noscript>text <img src=n.png></noscript><frameset><frame src=f.html></frameset>"
       "<noframes><p>no frames</p><img src=nf.png></noframes><img src=late.png>",
       {"image http://example.test/dir/n.png", "image http://example.test/dir/nf.png",
        "image http://example.test/dir/late.png"}},
      {"references in values", "<img src=\"a.png?x=1&amp;y=2\">", {"image http://example.test/dir/a.png?x=1&y=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScanEveryWay(c.page), c.requests);
  }
}

// Text inside fallback content is no body content, so a frameset after it is noticed: end tags are
// then ignored and text no longer counts; body content before it leaves the scanner as it was.
TEST_F(LookAheadTest, FallbackContentAndFramesets) {
  struct Case {
    const char* name;
    const char* page;
    bool bodyYet;
    uint16_t mode;
    int16_t skip;
  } cases[] = {
      {"text in noscript, then a frameset", "<noscript>words</noscript><frameset></frameset><p>x</p>", true,
       LOOKAHEAD_MODE_FRAMESET, -1},
      {"body text, then a frameset", "<p>words</p><frameset></frameset>", false, 0, -1},
      {"an image is body content", "<img src=a.png><frameset>", false, 0, -1},
      {"an open noscript", "<noscript><p>words", true, LOOKAHEAD_MODE_FALLBACK, 67},
      {"only its own end tag ends it", "<noscript></iframe></noframes>x", true, LOOKAHEAD_MODE_FALLBACK, 67},
      {"a closed iframe, then text", "<iframe>inner</iframe>text", false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scan(c.page);
    EXPECT_EQ((run_.scanner.features & LOOKAHEAD_NO_BODY_YET) != 0, c.bodyYet);
    EXPECT_EQ(run_.scanner.mode, c.mode);
    EXPECT_EQ(run_.scanner.skipElement, c.skip);
  }
}

TEST_F(LookAheadTest, SettingsTurnFeaturesOff) {
  struct Case {
    const char* name;
    HtmlLookAheadPrefs prefs;
    uint32_t cleared;
  } cases[] = {
      {"images off", {0, 0x1, -1, 1}, LOOKAHEAD_IMAGES},
      {"an image mode", {0, 0, 2, 1}, LOOKAHEAD_IMAGES},
      {"no sheets", {0, 0x80, -1, 1}, LOOKAHEAD_SHEETS},
      {"no scripts, noscript is content", {0, 0x1800, -1, 1}, LOOKAHEAD_SCRIPTS | LOOKAHEAD_NOSCRIPT},
      {"frames off", {0x20, 0, -1, 1}, LOOKAHEAD_NO_BODY_YET | LOOKAHEAD_NOFRAMES},
      {"inline frames off", {0x40, 0, -1, 1}, LOOKAHEAD_IFRAME},
      {"plug-ins off", {0x10, 0, -1, 1}, LOOKAHEAD_APPLET | LOOKAHEAD_NOEMBED},
      {"no Java plug-in", {0, 0, -1, 0}, LOOKAHEAD_APPLET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scan("", 0, &c.prefs);
    EXPECT_EQ(run_.scanner.features, LOOKAHEAD_ALL & ~c.cleared);
  }
  const HtmlLookAheadPrefs noImages{0, 0x1, -1, 1};
  EXPECT_EQ(Scan("<img src=a.png><script src=s.js></script>", 0, &noImages),
            std::vector<std::string>{"script http://example.test/dir/s.js"});
}

// A scanner whose only feature left is the base finishes without reading; a stopped scanner
// stops once.
TEST_F(LookAheadTest, NothingToAskForFinishesAtOnce) {
  const HtmlLookAheadPrefs none{0x30, 0x1881, -1, 0};
  Scan("", 0, &none);
  EXPECT_EQ(run_.scanner.features & ~(LOOKAHEAD_BASE | LOOKAHEAD_NO_BODY_YET | LOOKAHEAD_IFRAME), 0u);
  HtmlLookAheadRun run{};
  run.scanner.features = LOOKAHEAD_BASE;
  run.scanner.active = 1;
  EXPECT_EQ(Html_LookAheadPoll(&run), 1);
  EXPECT_EQ(run.state, LOOKAHEAD_FINISHED);
  Html_LookAheadStop(&run_.scanner);
  Html_LookAheadStop(&run_.scanner);
  EXPECT_EQ(run_.scanner.active, 0);
}

// The pages of the HTML corpus and of the look-ahead's own (tests/data/look_ahead/) that write no
// scripts ask for what python3-html5lib finds in them.
TEST_F(LookAheadTest, CorpusPagesAgainstHtml5lib) {
  const std::string data = TOBREL_SOURCE_DIR "/markup/tests/data/";
  FILE* list = popen(("ls " + data + "html5lib_compare/*.html " + data + "look_ahead/*.html").c_str(), "r");
  ASSERT_NE(list, nullptr);
  std::vector<std::string> files;
  char line[4096];
  while (std::fgets(line, sizeof line, list)) files.emplace_back(line, std::strcspn(line, "\n"));
  pclose(list);
  ASSERT_GE(files.size(), 13u);
  int32_t compared = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::string page;
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    size_t got;
    while ((got = std::fread(line, 1, sizeof line, f)) > 0) page.append(line, got);
    std::fclose(f);
    if (page.find("document.write") != std::string::npos) continue;
    std::string expected;
    FILE* reference = popen(("/usr/bin/python3 " TOBREL_SOURCE_DIR "/markup/tests/look_ahead_urls.py " + file + " " + kPage).c_str(), "r");
    ASSERT_NE(reference, nullptr);
    while ((got = std::fread(line, 1, sizeof line, reference)) > 0) expected.append(line, got);
    ASSERT_EQ(pclose(reference), 0);
    std::string actual;
    for (const std::string& request : Scan(page)) actual += request + "\n";
    EXPECT_EQ(actual, expected);
    compared++;
  }
  EXPECT_GE(compared, 13);
}

}  // namespace
