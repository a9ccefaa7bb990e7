// The markup scanner: the error codes, HTML recovery with and without strictness, cut constructs,
// text runs, raw-text elements, the readers, and bad input fed whole and in pieces.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "markup/xml/markup_scanner.h"

namespace {

// A null pointer gives the empty string, so a field that was not set compares equal to one of
// length 0.
std::string Text(const MarkupText& t) { return t.bytes ? std::string(reinterpret_cast<const char*>(t.bytes), t.length) : ""; }

// Holds copies, since the token's fields are addresses into the input. Callers pass temporaries
// such as tag.substr(0, cut), which are gone once the call's statement ends.
struct Result {
  int32_t answer;
  int32_t type;
  int32_t error;
  int32_t length;
  std::string field[4];
};

// Makes a single scanner call over the whole input, with no scanner object and so no state carried
// from one call to the next. With final false, the end of the input is only the end of what has
// arrived so far.
Result ScanOnce(uint32_t mode, const std::string& input, bool final) {
  MarkupToken token;
  uint32_t modeOut = 0;
  int32_t error = 0;
  Result r{};
  r.answer = Xml_ScanBytes(mode, reinterpret_cast<const uint8_t*>(input.data()), static_cast<int32_t>(input.size()),
                           final ? 1 : 0, &token, &modeOut, &error);
  r.type = token.record.kind;
  // The code counts only with an error answer. For the other answers it is forced to 0, so a
  // leftover value cannot reach a test.
  r.error = r.answer == MARKUP_ERROR ? error : 0;
  r.length = token.record.length;
  for (int i = 0; i < 4; i++) r.field[i] = Text(token.field[i]);
  // Checked here so that each table in the file gets it: an error answer must also set the error
  // bit in the mode handed back.
  if (r.answer == MARKUP_ERROR) {
    EXPECT_NE(modeOut & MARKUP_MODE_ERROR, 0u) << input;
  }
  return r;
}

constexpr uint32_t kXml = MARKUP_MODE_XML;
// Carries no strict bit, so it stands for full recovery. Tests that want errors in HTML add the
// bit of a single construct.
constexpr uint32_t kHtml = MARKUP_MODE_HTML;

// The inputs are scanned as final, because a cut construct such as "<!-- never closed" would
// otherwise ask for more bytes instead of failing. Rows with the same code show the different ways
// to reach it: "<a" runs out of input and "<a b>" lacks a value, and both give 41.
TEST(MarkupScanner, EveryErrorCode) {
  const struct {
    const char* input;
    int32_t code;
  } cases[] = {
      {"<!-- never closed", 15},  {"<?pi never closed", 16},      {"<![cdata[x]]>", 19},
      {"<![CDATA[never", 21},     {"<!DOCTYPE>", 28},             {"<!DOCTYPE a junk>", 28},
      {"<!ELEMENT a ANY>", 39},   {"<", 39},                      {"<a%/>", 39},
      {"< a>", 40},               {"<a%b>", 40},                  {"<a\xC3\xA9>", 40},
      {"<a b>", 41},              {"<a b=c>", 41},                {"<a b='c>", 41},
      {"<a", 41},                 {"</a b>", 42},                 {"</a/>", 42},
      {"&#xZZ;", 66},             {"&#12 ", 66},                  {"&#;", 66},
      {"& x", 67},                {"&amp ", 68},                  {"<!DOCTYPE a PUBLIC \"x\">", 75},
      {"<!DOCTYPE a SYSTEM x>", 75},
  };
  for (const auto& c : cases) {
    const Result r = ScanOnce(kXml, c.input, true);
    EXPECT_EQ(r.answer, MARKUP_ERROR) << c.input;
    EXPECT_EQ(r.error, c.code) << c.input;
    // A failed construct is typed as ignored whatever it began as, and it still covers at least
    // one byte, so a caller that steps over it moves forward.
    EXPECT_EQ(r.type, MARKUP_IGNORED) << c.input;
    EXPECT_GE(r.length, 1) << c.input;
  }
}

// Scans each input twice. With the construct's own strict bit the answer is the error code;
// without it the same bytes must give a token. Recovery keeps what it can: "<!-- a > b" ends at
// the first ">" and gives the comment " a ", while "<!-- a" has no ">" and becomes text as a
// whole.
TEST(MarkupScanner, HtmlRecoversUnlessTheConstructIsStrict) {
  const struct {
    const char* input;
    // Only the bit that belongs to the construct is set, which shows that this bit alone turns
    // recovery off for it.
    uint32_t strictBit;
    int32_t code;
    int32_t recoveredType;  // without the bit
    // Compared with field 0, which is the full source for text but only the name for a doctype.
    // "<!DOCTYPE html bad>" therefore recovers as "html", with the junk dropped.
    const char* recoveredField;
  } cases[] = {
      {"<a b='x", MARKUP_STRICT_TAG, 41, MARKUP_TEXT, "<a b='x"},
      {"&#;", MARKUP_STRICT_REFERENCE, 66, MARKUP_TEXT, "&#;"},
      {"& b", MARKUP_STRICT_REFERENCE, 67, MARKUP_TEXT, "& b"},
      {"<?pi", MARKUP_STRICT_PI, 16, MARKUP_TEXT, "<?pi"},
      {"<!-- a > b", MARKUP_STRICT_COMMENT, 15, MARKUP_COMMENT, " a "},
      {"<!-- a", MARKUP_STRICT_COMMENT, 15, MARKUP_TEXT, "<!-- a"},
      {"<![CDATA[x", MARKUP_STRICT_CDATA, 21, MARKUP_CDATA, "x"},
      {"<![if]>", MARKUP_STRICT_CDATA, 19, MARKUP_TEXT, "<![if]>"},
      {"<!DOCTYPE>", MARKUP_STRICT_DOCTYPE, 28, MARKUP_TEXT, "<!DOCTYPE>"},
      {"<!DOCTYPE html bad>", MARKUP_STRICT_DOCTYPE, 28, MARKUP_DOCTYPE, "html"},
      {"<!DOCTYPE html PUBLIC x>", MARKUP_STRICT_DOCTYPE, 75, MARKUP_DOCTYPE, "html"},
      {"<!DOCTYPE a PUBLIC \"p\" \"s\" [", MARKUP_STRICT_DOCTYPE, 28, MARKUP_TEXT, "<!DOCTYPE a PUBLIC \"p\" \"s\" ["},
  };
  for (const auto& c : cases) {
    const Result strict = ScanOnce(kHtml | c.strictBit, c.input, true);
    EXPECT_EQ(strict.answer, MARKUP_ERROR) << c.input;
    EXPECT_EQ(strict.error, c.code) << c.input;
    const Result loose = ScanOnce(kHtml, c.input, true);
    EXPECT_EQ(loose.answer, MARKUP_TOKEN) << c.input;
    EXPECT_EQ(loose.type, c.recoveredType) << c.input;
    EXPECT_EQ(loose.field[0], c.recoveredField) << c.input;
    if (loose.type == MARKUP_TEXT) {  // nothing of the construct's own fields stays behind
      EXPECT_EQ(loose.field[1] + loose.field[2] + loose.field[3], "") << c.input;
    }
  }
  // An unknown declaration is read like a tag and ignored; "<" before a non-letter is text.
  Result r = ScanOnce(kHtml, "<!ELEMENT a b='x>y'>rest", true);
  EXPECT_EQ(r.type, MARKUP_IGNORED);
  // 20 bytes reach the final ">". The ">" inside 'x>y' is byte 17, and a scan that did not honour
  // quotes would stop there.
  EXPECT_EQ(r.length, 20);
  r = ScanOnce(kHtml, "< b", true);
  EXPECT_EQ(r.type, MARKUP_TEXT);
  EXPECT_EQ(r.field[0], "< b");
}

// The length counts the delimiters, while the fields leave them out. The two modes differ on "/>":
// XML reports an empty tag and HTML a start tag, yet "<br/>" is 5 bytes long in both, and the
// slash shows up in neither the name nor the attributes.
TEST(MarkupScanner, TagsInBothModes) {
  const struct {
    uint32_t mode;
    const char* input;
    int32_t type;
    int32_t length;
    // Keeps the case of the source, as "INPUT" shows. A name with bytes outside ASCII comes back
    // empty in HTML, though the tag still counts and its attributes "x=1" are delivered.
    const char* name;
    // The raw text between name and closing delimiter, not yet split into attributes. In HTML a
    // blank before ">" stays in it, as in "nowrap width=5 ".
    const char* attrs;
  } cases[] = {
      {kXml, "<br/>", MARKUP_EMPTY_TAG, 5, "br", ""},
      {kHtml, "<br/>", MARKUP_START_TAG, 5, "br", ""},
      {kXml, "<a b=\"1\" c='x>y'/>t", MARKUP_EMPTY_TAG, 18, "a", "b=\"1\" c='x>y'"},
      {kHtml, "<a b>", MARKUP_START_TAG, 5, "a", "b"},
      {kHtml, "<INPUT disabled/>", MARKUP_START_TAG, 17, "INPUT", "disabled"},
      {kHtml, "<a\xC3\xA9 x=1>", MARKUP_START_TAG, 9, "", "x=1"},
      {kHtml, "<td nowrap width=5 >", MARKUP_START_TAG, 20, "td", "nowrap width=5 "},
      {kXml, "</a  >", MARKUP_END_TAG, 6, "a", ""},
      {kHtml, "</p class=x/>", MARKUP_END_TAG, 13, "p", "class=x/"},  // an unquoted value takes the "/"
      {kXml, "<x:y xmlns:x='u'>", MARKUP_START_TAG, 17, "x:y", "xmlns:x='u'"},
  };
  for (const auto& c : cases) {
    const Result r = ScanOnce(c.mode, c.input, true);
    EXPECT_EQ(r.answer, MARKUP_TOKEN) << c.input;
    EXPECT_EQ(r.type, c.type) << c.input;
    EXPECT_EQ(r.length, c.length) << c.input;
    EXPECT_EQ(r.field[0], c.name) << c.input;
    EXPECT_EQ(r.field[1], c.attrs) << c.input;
  }
}

// Each proper prefix of a construct must ask for more when the input is not final. The scanner may
// neither guess a token nor report an error before the last byte is there.
TEST(MarkupScanner, CutConstructsWaitAndAreScannedAgainWhole) {
  const std::string tag = "<div class=\"a b\">";
  // Starts at 1, as an empty prefix is no cut construct, and stops before the full 17 bytes. The
  // prefixes that end inside the quoted value or just before ">" are the hard ones.
  for (size_t cut = 1; cut < tag.size(); cut++) {
    EXPECT_EQ(ScanOnce(kHtml, tag.substr(0, cut), false).answer, MARKUP_MORE) << cut;
    EXPECT_EQ(ScanOnce(kXml, tag.substr(0, cut), false).answer, MARKUP_MORE) << cut;
  }
  // One byte follows the tag and the input is still not final. The token must come at once and
  // cover 17 bytes, leaving the "x" for the next call.
  const Result whole = ScanOnce(kHtml, tag + "x", false);
  EXPECT_EQ(whole.answer, MARKUP_TOKEN);
  EXPECT_EQ(whole.length, static_cast<int32_t>(tag.size()));
  // The doctype has a declaration inside its brackets, so one of its prefixes ends with the ">" of
  // the entity. That ">" must not close the doctype.
  const std::string others[] = {"<!-- c -->", "<![CDATA[x]]>", "<?p d?>", "<!DOCTYPE a [<!ENTITY e 'v'>]>", "&amp;",
                                "&#x41;"};
  for (const std::string& construct : others)
    for (size_t cut = 1; cut < construct.size(); cut++)
      EXPECT_EQ(ScanOnce(kXml, construct.substr(0, cut), false).answer, MARKUP_MORE) << construct << " " << cut;
}

// Without a final input a text run cannot be known to be complete, so "abc" waits. A line end
// inside the run allows an earlier cut: "a\nb\nc" gives "a\nb", up to but not including the last
// line end, and the rest is read in the next call.
TEST(MarkupScanner, TextRunsEndAtMarkupOrAtASeenLineEnd) {
  const struct {
    const char* input;
    // Decides the rows with "\r" at the end: "ab\r" waits, since a "\n" could still follow and
    // belong to the same line end, but as final input it is text including the "\r".
    bool final;
    int32_t answer;
    // Compared only when a token comes back. In the rows that answer MARKUP_MORE the empty string
    // is a filler. "\nab" is one of them, as cutting at its line end would leave an empty run.
    const char* text;
  } cases[] = {
      {"abc", false, MARKUP_MORE, ""},       {"abc", true, MARKUP_TOKEN, "abc"},
      {"ab\ncd", false, MARKUP_TOKEN, "ab"}, {"ab\r", false, MARKUP_MORE, ""},
      {"ab\r", true, MARKUP_TOKEN, "ab\r"},  {"ab\r\ncd", false, MARKUP_TOKEN, "ab"},
      {"ab\rcd", false, MARKUP_TOKEN, "ab"}, {"a\nb\nc", false, MARKUP_TOKEN, "a\nb"},
      {"\nab", false, MARKUP_MORE, ""},      {"ab<c", false, MARKUP_TOKEN, "ab"},
      {"ab&c", false, MARKUP_TOKEN, "ab"},
  };
  for (const auto& c : cases) {
    const Result r = ScanOnce(kXml, c.input, c.final);
    EXPECT_EQ(r.answer, c.answer) << c.input;
    if (r.answer == MARKUP_TOKEN) {
      EXPECT_EQ(r.type, MARKUP_TEXT) << c.input;
      EXPECT_EQ(r.field[0], c.text) << c.input;
    }
  }
}

TEST(MarkupScanner, ReferencesDoctypesAndInstructions) {
  Result r = ScanOnce(kHtml, "&amp", true);
  EXPECT_EQ(r.type, MARKUP_REFERENCE);
  EXPECT_EQ(r.field[0], "amp");
  // HTML takes the end of the input in place of ";", so the reference covers just the 4 bytes of
  // "&amp".
  EXPECT_EQ(r.length, 4);
  r = ScanOnce(kXml, "&#x1F600;x", false);
  // The field keeps "#x1F600" undecoded, without "&" and ";". The length of 9 counts both of them
  // and leaves out the "x" that follows.
  EXPECT_EQ(r.field[0], "#x1F600");
  EXPECT_EQ(r.length, 9);
  r = ScanOnce(kXml, "<!DOCTYPE a [<!ENTITY e \"[v]\">]>", true);
  EXPECT_EQ(r.type, MARKUP_DOCTYPE);
  EXPECT_EQ(r.field[0], "a");
  // The internal subset comes without its outer brackets. The "]" inside the quoted "[v]" must not
  // end it, or the field would stop in the middle of the entity value.
  EXPECT_EQ(r.field[3], "<!ENTITY e \"[v]\">");
  r = ScanOnce(kHtml, "<!doctype html public \"-//W3C//DTD HTML 4.01//EN\" 'http://x'>", true);
  EXPECT_EQ(r.type, MARKUP_DOCTYPE);
  // The public identifier is in field 1 and the system identifier in field 2, both without quotes.
  // Either quote character works, and HTML mode accepts the keywords in lower case.
  EXPECT_EQ(r.field[1], "-//W3C//DTD HTML 4.01//EN");
  EXPECT_EQ(r.field[2], "http://x");
  r = ScanOnce(kXml, "<?xml version=\"1.0\"?>", true);
  EXPECT_EQ(r.type, MARKUP_PI);
  EXPECT_EQ(r.field[0], "xml");
  EXPECT_EQ(r.field[1], "version=\"1.0\"");
  r = ScanOnce(kHtml, "<?php echo 1 ?>", true);
  EXPECT_EQ(r.field[0], "php");
  // The "?" before ">" is dropped along with the delimiter, but the blank before it stays part of
  // the data.
  EXPECT_EQ(r.field[1], "echo 1 ");
  r = ScanOnce(kHtml, "<![cdata[a]]>", true);
  EXPECT_EQ(r.type, MARKUP_CDATA) << "keywords in any case outside XML";
}

// Feeds the bytes to an HTML scanner object as a parser would, collecting "type:field1" per token.
std::vector<std::string> RunHtml(const std::string& input, int32_t rawSwitch) {
  MarkupScannerOps ops;
  Xml_InitHtmlScanner(&ops);
  // The object is created from this size and then cast to HtmlMarkupScanner. A smaller size would
  // put the fields that the derived type adds outside the object.
  EXPECT_EQ(ops.base.size, static_cast<int32_t>(sizeof(HtmlMarkupScanner)));
  ParserObject* object = Strm_ObjectCreate(&ops.base);
  auto* html = reinterpret_cast<HtmlMarkupScanner*>(object);
  // A new scanner starts with the switch off, so a caller that wants raw-text elements has to turn
  // it on after creation and before the first feed.
  EXPECT_EQ(html->rawTextSwitch, 0);
  html->rawTextSwitch = rawSwitch;
  std::vector<std::string> tokens;
  int32_t read = 0;
  const int32_t total = static_cast<int32_t>(input.size());
  // Offers all the remaining bytes as final input in each round and then moves on by the length of
  // the token. The object lives across the rounds, which is how it can know that it is inside an
  // element such as script.
  while (read < total) {
    ParserInput in;
    Strm_InitInput(&in, reinterpret_cast<const uint8_t*>(input.data()) + read, total - read, 35, 1);
    Strm_ResetToken(object, in.tag, total);
    // Any other answer ends the run, and the tokens so far are returned. A scan that stops early
    // shows up as a list that is too short.
    if (Strm_Feed(object, &in) != MARKUP_TOKEN) break;
    const MarkupToken& t = html->scanner.token;
    tokens.push_back(std::to_string(t.record.kind) + ":" + Text(t.field[0]));
    read += t.record.length;
  }
  Strm_ObjectDestroy(object);
  return tokens;
}

// Inside script, style and xmp, tags and references are plain text until the matching end tag,
// whatever its case. In title and textarea references still count, so "a&amp;b" gives three tokens
// there and one in style. After plaintext nothing ends the text, not even its own end tag. Kinds
// appear as numbers: 0 and 1 are start and end tags here, 3 is text, 4 a reference, 6 a comment.
TEST(MarkupScanner, RawTextElements) {
  using V = std::vector<std::string>;
  const struct {
    const char* input;
    // With 0 the content of script is scanned as ordinary markup, so "<b>" inside it is a start
    // tag again.
    int32_t rawSwitch;
    // Text in a raw element comes in several tokens, since each "<" starts a new one:
    // "a<b>c</div>d" gives "a", "<b>c", "</div>" and "d". A closed comment in script is still a
    // comment token, while an unclosed one becomes text up to the end.
    V tokens;
  } cases[] = {
      {"<script>a<b>c</div>d</SCRIPT>e", 1, V{"0:script", "3:a", "3:<b>c", "3:</div>", "3:d", "1:SCRIPT", "3:e"}},
      {"<title>a&amp;b</title>", 1, V{"0:title", "3:a", "4:amp", "3:b", "1:title"}},
      {"<style>a&amp;b</style>", 1, V{"0:style", "3:a&amp;b", "1:style"}},
      {"<plaintext>a</plaintext>b", 1, V{"0:plaintext", "3:a</plaintext>b"}},
      {"<script><!-- x --></script>", 1, V{"0:script", "6: x ", "1:script"}},
      {"<script><!-- x", 1, V{"0:script", "3:<!-- x"}},
      {"<textarea><b>&lt;</textarea>", 1, V{"0:textarea", "3:<b>", "4:lt", "1:textarea"}},
      {"<xmp></ b><?x></xmp>", 1, V{"0:xmp", "3:</ b>", "3:<?x>", "1:xmp"}},
      {"<script><b></script>", 0, V{"0:script", "0:b", "1:script"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RunHtml(c.input, c.rawSwitch), c.tokens) << c.input;
}

// Version is required, blanks must part the items, and no item may come twice, but standalone may
// stand before encoding. An encoding name may not start with a digit, which rules out "8bit".
TEST(MarkupReaders, XmlDeclaration) {
  const struct {
    const char* data;
    // With 1 the names must match in case. With 0 both "VERSION" and the value "YES" are accepted.
    int32_t caseFlag;
    int32_t valid;
    const char* encoding;
    // Three states: 1 for yes, 0 for no, and -1 when the declaration does not say.
    int32_t standalone;
  } cases[] = {
      {"version=\"1.0\"", 1, 1, "", -1},
      {" version='1.0' encoding=\"UTF-8\" standalone=\"yes\" ", 1, 1, "UTF-8", 1},
      {"version=\"1.0\" standalone='no' encoding=\"x-y.z_1\"", 1, 1, "x-y.z_1", 0},
      {"encoding=\"UTF-8\"", 1, 0, "", -1},
      {"version=\"1.0\" encoding=\"8bit\"", 1, 0, "", -1},
      {"version=\"1.0\"encoding=\"a\"", 1, 0, "", -1},
      {"version=\"1.0\" encoding=\"a\" encoding=\"b\"", 1, 0, "", -1},
      {"VERSION=\"1.0\"", 1, 0, "", -1},
      {"VERSION=\"1.0\"", 0, 1, "", -1},
      {"version=\"1 0\"", 1, 0, "", -1},
      {"version=\"1.0\" standalone=\"maybe\"", 1, 0, "", -1},
      {"version=\"1.0\" standalone=\"YES\"", 0, 1, "", 1},
      {"version=\"1.0\" other=\"x\"", 1, 0, "", -1},
  };
  for (const auto& c : cases) {
    MarkupText version, encoding;
    // No row expects 7, so a reader that accepts the declaration without setting standalone fails
    // the comparison.
    int32_t standalone = 7;
    const int32_t valid = Xml_ParseXmlDecl(reinterpret_cast<const uint8_t*>(c.data), static_cast<int32_t>(strlen(c.data)),
                                           c.caseFlag, &version, &encoding, &standalone);
    EXPECT_EQ(valid, c.valid) << c.data;
    if (valid) {
      EXPECT_EQ(Text(encoding), c.encoding) << c.data;
      EXPECT_EQ(standalone, c.standalone) << c.data;
    }
  }
  // The browser's form hands the encoding back as address and length.
  const char* data = "version=\"1.0\" encoding=\"ISO-8859-1\"";
  const uint8_t* encoding = nullptr;
  int32_t length = 0;
  // Two of the outputs are passed as null, and the call must still accept the declaration and
  // deliver the encoding.
  EXPECT_EQ(Xml_ParseXmlDecl(reinterpret_cast<const uint8_t*>(data), static_cast<int32_t>(strlen(data)), 35, 1,
                             nullptr, &encoding, nullptr, &length),
            1);
  // The address points into the declaration, where a quote and not a zero byte follows the name,
  // so the string has to be built from the length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(encoding), length), "ISO-8859-1");
}

// Only the five names predefined by XML are known, so "nbsp" is refused. Numbers end at 0x10FFFF,
// which is 1114111, making "#1114112" the first decimal value beyond the range. Signs without
// digits and trailing letters are refused too.
TEST(MarkupReaders, ReferenceNames) {
  const struct {
    const char* name;
    int32_t caseFlag;
    int32_t known;
    uint32_t code;
  } cases[] = {
      {"amp", 1, 1, 38},         {"AMP", 1, 0, 0},           {"AMP", 0, 1, 38},       {"apos", 1, 1, 39},
      {"quot", 1, 1, 34},        {"lt", 1, 1, 60},           {"gt", 1, 1, 62},        {"nbsp", 1, 0, 0},
      {"#65", 1, 1, 65},         {"#x41", 1, 1, 65},         {"#X10FFFF", 1, 1, 0x10FFFF},
      {"#x110000", 1, 0, 0},     {"#1114112", 1, 0, 0},      {"#0", 1, 1, 0},
      // 4294967361 is 65 above 2^32: a wrapping reader would take it for "A".
      {"#4294967361", 1, 0, 0},  {"#x100000041", 1, 0, 0},   {"#99999999999999999999", 1, 0, 0},
      {"#", 1, 0, 0},            {"#x", 1, 0, 0},            {"#12a", 1, 0, 0},
  };
  for (const auto& c : cases) {
    // Starts at a value that no row expects. An unknown name must therefore write 0, and because
    // "#0" is known and also gives 0, callers have to look at the answer and not at the code.
    uint32_t code = 99;
    EXPECT_EQ(Xml_ResolveRefName(reinterpret_cast<const uint8_t*>(c.name), static_cast<int32_t>(strlen(c.name)),
                                 c.caseFlag, &code),
              c.known)
        << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
}

// Answer 0 means read, 1 that the text ended too soon, 2 that it is wrong. "SYS" could still
// become SYSTEM and gives 1, while SYSTEM followed directly by a quote gives 2, as the blank is
// required.
TEST(MarkupReaders, ExternalIdentifiers) {
  const struct {
    const char* text;
    // Strict reading wants the keyword in capitals and a system identifier after the public one.
    // Without it "PUBLIC \"-//x\">" is complete and leaves the system identifier empty.
    int32_t strict;
    int32_t systemFirst;
    int32_t answer;
    const char* publicId;
    const char* systemId;
  } cases[] = {
      {"SYSTEM \"a.dtd\">", 1, 1, 0, "", "a.dtd"},
      {"PUBLIC \"-//x\" 'y'>", 1, 0, 0, "-//x", "y"},
      {"PUBLIC \"-//x\">", 1, 0, 2, "", ""},
      {"PUBLIC \"-//x\">", 0, 0, 0, "-//x", ""},
      {"public \"x\" \"y\"", 1, 0, 2, "", ""},
      {"public \"x\" \"y\"", 0, 0, 0, "x", "y"},
      {"SYS", 1, 1, 1, "", ""},
      {"SYSTEM \"a", 1, 1, 1, "", ""},
      {"SYSTEM a", 1, 1, 2, "", ""},
      {"SYSTEM\"a\"", 1, 1, 2, "", ""},
  };
  for (const auto& c : cases) {
    MarkupCursor cursor;
    Xml_InitCursor(&cursor, reinterpret_cast<const uint8_t*>(c.text), static_cast<int32_t>(strlen(c.text)));
    EXPECT_EQ(Xml_ReadExternalId(&cursor, c.strict, c.systemFirst), c.answer) << c.text;
    // The identifiers are compared only after a full read. The rows with answers 1 and 2 make no
    // demand on what the cursor holds.
    if (c.answer == 0) {
      EXPECT_EQ(Text(cursor.publicId), c.publicId) << c.text;
      EXPECT_EQ(Text(cursor.systemId), c.systemId) << c.text;
    }
  }
}

// Covers three readers that share the cursor type: declaration heads, single attribute
// definitions, and the attributes of a tag. The first two use the answers 0 for read, 1 for cut
// and 2 for wrong.
TEST(MarkupReaders, DeclarationsOfTheInternalSubset) {
  const struct {
    const char* text;
    int32_t answer;
    // 1 for a parameter entity, 0 for a general one, -1 for anything else. It is checked on each
    // row, so a cut "<!ENTITY e \"x\"" must already report 0, while "<!ENT" stays at -1.
    int32_t kind;
    const char* keyword;
    const char* name;
    // Ends at the first ">", even one in quotes: for the value "a>b" the body is the opening quote
    // and the "a". The name of a parameter entity keeps its sign, as in "% pe".
    const char* body;
  } heads[] = {
      {" <!ENTITY % pe \"x\">rest", 0, 1, "ENTITY", "% pe", "\"x\""},
      {"<!ENTITY e 'v'>", 0, 0, "ENTITY", "e", "'v'"},
      {"<!ELEMENT a (b|c)*>", 0, -1, "ELEMENT", "a", "(b|c)*"},
      {"<!ENTITY e \"a>b\">", 0, 0, "ENTITY", "e", "\"a"},
      {"x", 2, -1, "", "", ""},
      {"<x", 2, -1, "", "", ""},
      {"<!ENTITY e \"x\"", 1, 0, "", "", ""},
      {"<!ENT", 1, -1, "", "", ""},
  };
  for (const auto& h : heads) {
    MarkupCursor cursor;
    Xml_InitCursor(&cursor, reinterpret_cast<const uint8_t*>(h.text), static_cast<int32_t>(strlen(h.text)));
    // The value 9 appears in no row, so the reader has to set the kind even when it answers 1 or
    // 2.
    int32_t kind = 9;
    EXPECT_EQ(Xml_ReadDeclHead(&cursor, kXml, &kind), h.answer) << h.text;
    EXPECT_EQ(kind, h.kind) << h.text;
    if (h.answer == 0) {
      EXPECT_EQ(Text(cursor.keyword), h.keyword) << h.text;
      EXPECT_EQ(Text(cursor.name), h.name) << h.text;
      EXPECT_EQ(Text(cursor.value), h.body) << h.text;
    }
  }
  const struct {
    const char* text;
    int32_t answer;
    const char* name;
    // Held in the cursor's keyword field. A list in brackets belongs to the type, so "NOTATION
    // (x)" is a single text, and NOTATION without a list is wrong.
    const char* type;
    // Empty when a default value follows the type directly, as after "(a|b)". With #FIXED a value
    // must follow, so "c CDATA #FIXED" alone counts as cut.
    const char* mode;
    const char* value;
  } defs[] = {
      {"id ID #REQUIRED", 0, "id", "ID", "#REQUIRED", ""},
      {" t (a|b) \"a\" next", 0, "t", "(a|b)", "", "a"},
      {"n NOTATION (x) #IMPLIED", 0, "n", "NOTATION (x)", "#IMPLIED", ""},
      {"c CDATA #FIXED \"v\"", 0, "c", "CDATA", "#FIXED", "v"},
      {"c CDATA 'v'", 2, "", "", "", ""},
      {"c CDATA #FIXED", 1, "", "", "", ""},
      {"c (a|b", 1, "", "", "", ""},
      {"c NOTATION x", 2, "", "", "", ""},
  };
  for (const auto& d : defs) {
    MarkupCursor cursor;
    Xml_InitCursor(&cursor, reinterpret_cast<const uint8_t*>(d.text), static_cast<int32_t>(strlen(d.text)));
    EXPECT_EQ(Xml_ReadAttrDef(&cursor, kXml), d.answer) << d.text;
    if (d.answer == 0) {
      EXPECT_EQ(Text(cursor.name), d.name) << d.text;
      EXPECT_EQ(Text(cursor.keyword), d.type) << d.text;
      EXPECT_EQ(Text(cursor.mode), d.mode) << d.text;
      EXPECT_EQ(Text(cursor.value), d.value) << d.text;
    }
  }
  // The attribute tokenizer over a tag's attribute text.
  const char* attrs = "a=1 b = \"two words\" c d='x' e/";
  MarkupCursor cursor;
  Xml_InitCursor(&cursor, reinterpret_cast<const uint8_t*>(attrs), static_cast<int32_t>(strlen(attrs)));
  std::vector<std::string> seen;
  uint32_t mode;
  int32_t error;
  // The loop ends at the first answer that is not a token. Writing "=" only when hasValue is set
  // keeps a bare "c" apart from an attribute with an empty value. Blanks around "=" and the quotes
  // are dropped, and a slash with no blank before it stays in the name, giving "e/".
  while (Xml_NextAttribute(&cursor, 1, kHtml, &mode, &error) == MARKUP_TOKEN)
    seen.push_back(Text(cursor.name) + (cursor.hasValue ? "=" + Text(cursor.value) : ""));
  EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=two words", "c", "d=x", "e/"}));
}

// Feeds bytes in pieces as a user would and checks that every token lies inside the bytes it was
// given; returns the tokens seen.
int32_t FeedInPieces(uint32_t extraMode, bool html, const std::string& input, int32_t piece) {
  MarkupScannerOps ops;
  if (html) Xml_InitHtmlScanner(&ops);
  else Xml_InitXmlScanner(&ops);
  // The extra mode bits go into the ops before the object is created from them.
  ops.flags = extraMode;
  ParserObject* object = Strm_ObjectCreate(&ops.base);
  // Only the HTML object has this field. An XML object is a plain MarkupScanner, and the cast
  // would reach past it.
  if (html) reinterpret_cast<HtmlMarkupScanner*>(object)->rawTextSwitch = 1;
  // Refers to the token inside the object, so it shows the result of the latest feed and must not
  // be used after the object is destroyed.
  const MarkupToken& t = reinterpret_cast<MarkupScanner*>(object)->token;
  const int32_t total = static_cast<int32_t>(input.size());
  // A copy of exactly the bytes offered, so the sanitizer sees any read beyond them.
  int32_t available = piece < total ? piece : total, read = 0, tokens = 0;
  // The window is always the bytes from read up to available. With pieces of 1, "<a>" is offered
  // as "<", "<a" and "<a>", and then read moves by 3. When a token uses up the window, the next
  // one is empty, but it is then never final, because read is still below total.
  while (read < total) {
    const int32_t final = available == total;
    // A new buffer each round, so the token's addresses are good only until the round ends. That
    // is why all the checks on them stand inside the loop.
    std::vector<uint8_t> window(input.begin() + read, input.begin() + available);
    ParserInput in;
    Strm_InitInput(&in, window.data(), static_cast<int32_t>(window.size()), 35, final);
    Strm_ResetToken(object, in.tag, available);
    const int32_t answer = Strm_Feed(object, &in);
    // More input makes the window longer without moving its start, so an unfinished construct is
    // offered again from its first byte.
    if (answer == MARKUP_MORE) {
      EXPECT_FALSE(final) << "a final input always yields a token";
      if (final) break;
      available = available + piece < total ? available + piece : total;
      continue;
    }
    EXPECT_GE(t.record.length, 1);
    EXPECT_LE(t.record.length, available - read);
    // A token has to begin where the window begins, so the scanner cannot skip bytes without
    // reporting them.
    EXPECT_EQ(t.record.start, window.data());
    for (const MarkupText& f : t.field) {
      // A field that is unset or empty has no bytes to read, so its address is not checked.
      if (!f.bytes || !f.length) continue;
      EXPECT_GE(f.bytes, window.data());
      // The limit is the end of the token, which is tighter than the end of the window: a field
      // may not reach into the bytes of the next token.
      EXPECT_LE(f.bytes + f.length, window.data() + t.record.length);
    }
    // An error ends the run, so the rest of that input is not scanned. A length below 1 ends it as
    // well, since the expectation above only records the failure and the loop would never advance.
    if (answer == MARKUP_ERROR || t.record.length < 1) break;
    tokens++;
    read += t.record.length;
    // Applies only when a token was longer than its window, which the check above has already
    // recorded. Without it the next window would have its end before its start.
    if (read > available) available = read;
  }
  Strm_ObjectDestroy(object);
  return tokens;
}

TEST(MarkupScanner, RandomAndMutatedInputStaysInBounds) {
  // Holds whole delimiters and keywords besides single characters, because random bytes alone
  // would seldom open a CDATA section or a doctype. "\x80" and "\xFF" are not valid UTF-8 on their
  // own.
  const char* alphabet[] = {"<",  ">", "/", "!",  "?", "&",   "#", ";",  "=",  "\"",       "'",     " ",
                            "-",  "[", "]", "a",  "x", "B",   "\r", "\n", "\x80", "\xFF", "<!--", "-->",
                            "<![CDATA[", "]]>", "<!DOCTYPE ", "<?", "?>", "</", "script", "title", "plaintext",
                            "&#x", "PUBLIC", "SYSTEM"};
  const std::string seeds[] = {
      "<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e 'v'>]><a b=\"1\">t&amp;<![CDATA[x]]><!--c--></a>",
      "<html><title>a&lt;b</title><script>if (a<b) x='</p>';</script><p class=x>t<br/>&nbsp</p></html>",
  };
  // A fixed seed gives the same inputs on each run, so a failure can be repeated. The plain
  // remainder is used because the results of the standard distributions differ between libraries.
  std::mt19937 random(121);
  // Odd rounds join up to 40 fragments, and even rounds damage one of the well-formed seeds with 1
  // to 6 edits.
  for (int round = 0; round < 300; round++) {
    std::string input;
    if (round % 2) {
      const int pieces = 1 + static_cast<int>(random() % 40);
      for (int i = 0; i < pieces; i++) input += alphabet[random() % (sizeof alphabet / sizeof *alphabet)];
    } else {
      input = seeds[random() % 2];
      const int edits = 1 + static_cast<int>(random() % 6);
      // Erasing can empty the string, and the remainder by its size would then divide by zero.
      for (int i = 0; i < edits && !input.empty(); i++) {
        const size_t at = random() % input.size();
        switch (random() % 3) {
          // The position lies inside the string, and erase stops at its end when the count reaches
          // further.
          case 0: input.erase(at, 1 + random() % 4); break;
          case 1: input.insert(at, alphabet[random() % (sizeof alphabet / sizeof *alphabet)]); break;
          // Any byte value can come up, including 0. The input travels with its length, so a zero
          // byte reaches the scanner and does not cut the text short.
          default: input[at] = static_cast<char>(random() % 256); break;
        }
      }
    }
    for (bool html : {false, true}) {
      // Every third round adds these bits for HTML. Multiples of 3 are odd and even in turn, so
      // both kinds of input are run with them.
      const uint32_t strict = html && round % 3 == 0 ? 0xFC0u : 0u;
      // A piece of 1048576 bytes is larger than any input built here, so the first window holds
      // everything and is final. The second run offers one more byte at a time and so cuts each
      // construct at all its inner positions.
      const int32_t whole = FeedInPieces(strict, html, input, 1 << 20);
      const int32_t single = FeedInPieces(strict, html, input, 1);
      EXPECT_GE(single, 0) << whole;
    }
  }
}

// 16388 bytes in steps of one make 16388 feeds over a growing window, and those windows add up to
// about 134 million bytes for each mode. A scanner that did heavy work over the whole window at
// each feed would show up in the time.
TEST(MarkupScanner, LongUnterminatedCommentInOneBytePieces) {
  const std::string comment = "<!--" + std::string(16 << 10, 'c');
  const auto start = std::chrono::steady_clock::now();
  // Only the last feed is final. It ends the run in both modes: XML reports the unclosed comment
  // as an error, and HTML turns it into text.
  for (bool html : {false, true}) FeedInPieces(0, html, comment, 1);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A loose limit, meant to catch a scan that grows out of hand and not to measure speed on a slow
  // or instrumented build.
  EXPECT_LT(seconds, 20.0);
}

}  // namespace
