// The CSS parser: statements and error recovery, selectors, values, shorthands, the rule store with
// its override rule and priorities, media, the two-pass import and the unescaping of texts.
//
// Where the parser deliberately differs from CSS 2.1's parsing rules the case says so:
// - unknown pseudo-classes and unknown keywords drop the whole rule or declaration;
// - properties recognised but never stored (page-break-*, orphans, widows, marks, size, page) and
//   the refused values of quotes, text-shadow and counters leave nothing in the store;
// - an @media list that is empty ("@media {") stores nothing from its block;
// - a number may end in '.' ("5.px" is five pixels).
#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/text/keyword_tables.h"
#include "markup/tree/doc_vocab.h"
#include "style/css_parser.h"
#include "style/tests/css_dump.h"
#include "style/tests/fake_host.h"

namespace {

const uint32_t kRed = Kw_FindColorName("red", 3)->row.id;

struct Decl {
  std::string property;
  StyleEntry entry;
  uint16_t flags;
  int16_t order;
  uint32_t priority;
  std::string text;  // the atom of a text or URL entry
};

class CssParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake_Host() = FakeHost{};
    Css_InitSettings(&settings, nullptr);
    doc.schemes = Fake_HostSchemes();
    doc.mediaTypes = 1u << 7;  // screen
    doc.mediaGroups = Css_MediaMask(&settings, doc.mediaTypes);
    doc.marqueeNormal = 5;
  }
  void TearDown() override {
    if (open) Css_FreeParser(&parser);
    Css_FreeStringPair(&settings);
  }

  void Start(bool quirks = false) {
    if (open) Css_FreeParser(&parser);
    ASSERT_EQ(Css_InitParser(&parser, &settings, &doc), 1);
    open = true;
    Css_SetQuirksMode(&parser, quirks ? 1 : 0);
    ASSERT_EQ(Css_ParseSheet(&parser), 1);
  }

  // Parses an author sheet in a fresh parser; the pairs without the built-in link rules.
  std::string Pairs(const std::string& css, bool quirks = false) {
    Start(quirks);
    CssDump_FeedSheet(&parser, css, CHARSET_UTF_8, "http://h.test/d/s.css");
    std::string all = CssDump_Store(&parser, true), out;
    size_t pos = 0;
    while (pos < all.size()) {
      const size_t end = all.find('\n', pos);
      const std::string line = all.substr(pos, end - pos);
      if (line.rfind("a:link\t", 0) != 0 && line.rfind("a:visited\t", 0) != 0) out += line + "\n";
      pos = end + 1;
    }
    return out;
  }

  // The declarations stored for the first selector of the element's bucket.
  std::vector<Decl> Declarations(const char* element) {
    std::vector<Decl> out;
    const ElementTypeRecord* e = Doc_FindElementRecord(element, static_cast<int32_t>(strlen(element)));
    const ArenaHandle bucket = Css_ElementBucket(&parser, e, 1);
    if (!bucket) return out;
    const ArenaHandle sel = static_cast<CssElementBucket*>(Css_Record(&parser, bucket))->firstSelector;
    for (ArenaHandle r = static_cast<CssSelector*>(Css_Record(&parser, sel))->rules; r;
         r = static_cast<CssRule*>(Css_Record(&parser, r))->nextOfSelector) {
      for (ArenaHandle d = static_cast<CssRule*>(Css_Record(&parser, r))->firstDeclaration; d;
           d = static_cast<CssDeclaration*>(Css_Record(&parser, d))->next) {
        const CssDeclaration* decl = static_cast<CssDeclaration*>(Css_Record(&parser, d));
        Decl x{};
        x.property.assign(Css_PropertyName(decl->property), static_cast<size_t>(decl->property->row.length));
        if (decl->value) x.entry = static_cast<CssValue*>(Css_Record(&parser, decl->value))->entry;
        x.flags = decl->flags;
        x.order = decl->order;
        x.priority = decl->priority;
        if ((x.entry.valueType == STYLE_VT_TEXT || x.entry.valueType == STYLE_VT_URL) && x.entry.code == CSS_NO_KEYWORD) {
          Atom a = Css_ReferenceAtom(&parser, x.entry.value[0]);
          if (a) x.text.assign(Atom_Text(a), static_cast<size_t>(Atom_Length(a)));
        }
        out.push_back(x);
      }
    }
    return out;
  }

  // The entries of "p { declaration }".
  std::vector<Decl> Values(const std::string& declaration, bool quirks = false) {
    Pairs("p { " + declaration + " }", quirks);
    return Declarations("p");
  }

  ArenaHandle FirstSelector(const char* element) {
    const ElementTypeRecord* e = element ? Doc_FindElementRecord(element, static_cast<int32_t>(strlen(element))) : nullptr;
    const ArenaHandle bucket = Css_ElementBucket(&parser, e, 1);
    return bucket ? static_cast<CssElementBucket*>(Css_Record(&parser, bucket))->firstSelector : 0;
  }

  CssSettings settings;
  CssDocContext doc{};
  CssParser parser;
  bool open = false;
};

TEST_F(CssParserTest, StatementsAndRecovery) {
  struct Case {
    const char* css;
    const char* pairs;
  } cases[] = {
      {"p { color: red } /* never closed p { margin: 0 }", "p\tcolor\n"},
      {"<!-- p { color: red } -->", "p\tcolor\n"},
      {"p { color: red; ;; margin: 0 }", "p\tcolor\np\tmargin-bottom\np\tmargin-left\np\tmargin-right\np\tmargin-top\n"},
      {"p { foo: 1; color: red }", "p\tcolor\n"},
      {"p { color red }", ""},
      {"p, q[ { color: red }", ""},
      {"@font-face { font-family: x } @page :first { margin: 1in } em { color: red }", "em\tcolor\n"},
      {"p { color: red; } } em { color: blue }", "em\tcolor\np\tcolor\n"},
      // CSS 2.1: malformed declarations and unknown at-rules are skipped with their blocks.
      {"p { color: red; width: ; height: 1px }", "p\tcolor\np\theight\n"},
      {"@unknown { p { color: red } } em { color: blue }", "em\tcolor\n"},
      {"@unknown foo; em { color: blue }", "em\tcolor\n"},
      {"p { color: { red } ; width: 1px }", "p\twidth\n"},
      {"p { color: \"red; } em { color: blue }", ""},
      {"p { color: red", "p\tcolor\n"},
      {"em { content: 'a b' } p { color: red !important; width: 1px ! important }", "em\tcontent\np\tcolor\np\twidth\n"},
      {"p { page-break-before: always; color: red }", "p\tcolor\n"},
      {"p { quotes: none; color: red }", "p\tcolor\np\tquotes\n"},
      {"p:first-line { margin-left: 1px; color: red }", "p::first-line\tcolor\n"},
      {"} p { color: red }", "p\tcolor\n"},
      {"p:unknown { color: red } em { color: blue }", "em\tcolor\n"},
      {"foo, p { color: red }", "foo\tcolor\np\tcolor\n"},
      {"p { background: none; background-color: blue }", "p\tbackground-attachment\np\tbackground-color\n"
                                                          "p\tbackground-image\np\tbackground-position\n"
                                                          "p\tbackground-repeat\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Pairs(c.css), c.pairs) << c.css;
}

TEST_F(CssParserTest, Scanner) {
  // An identifier with an escape and the one white-space byte after it.
  EXPECT_EQ(Pairs("p { font-family: \\41 b }"), "p\tfont-family\n");
  EXPECT_EQ(Declarations("p")[0].text, "Ab");
  EXPECT_EQ(Pairs("em { content: 'it\\'s' }"), "em\tcontent\n");
  EXPECT_EQ(Declarations("em")[0].text, "it's");
  // A property whose media groups miss the document's is skipped silently.
  doc.mediaTypes = 1u << 5;  // print
  doc.mediaGroups = Css_MediaMask(&settings, doc.mediaTypes);
  EXPECT_EQ(Pairs("p { -wap-input-required: true; cursor: move; color: red }"), "p\tcolor\np\tcursor\n");
  // Hash names: a digit start only in quirks mode.
  EXPECT_EQ(Pairs("#1a { color: red }", true), "#1a\tcolor\n");
  EXPECT_EQ(Pairs("#1a { color: red }"), "");
  Start();
  const char text[] = "  /* c */ @x";
  parser.cursor = reinterpret_cast<const uint8_t*>(text);
  parser.left = static_cast<int32_t>(sizeof text - 1);
  EXPECT_EQ(Css_Skip(&parser, CSS_SKIP_SPACE_PEEK, nullptr, '@', 0), 1);
  EXPECT_EQ(Css_Skip(&parser, CSS_SKIP_PEEK, nullptr, 0, 0), '@');
  const char unclosed[] = "'abc";
  parser.cursor = reinterpret_cast<const uint8_t*>(unclosed);
  parser.left = 4;
  parser.flags &= ~CSS_PARSER_ERROR;
  CssSpan span;
  EXPECT_EQ(Css_ReadString(&parser, &span), 1);
  EXPECT_NE(parser.flags & CSS_PARSER_ERROR, 0u);
  parser.cursor = nullptr;
  parser.left = 0;
}

// Hex escapes become the code point in the sheet's charset; what cannot be written is replaced.
TEST_F(CssParserTest, UnescapeWritesCodePointsInTheCharset) {
  struct Case {
    const char* text;
    CharsetId charset;
    std::string expected;
  } cases[] = {
      {"\\263A", CHARSET_UTF_8, "\xE2\x98\xBA"},
      {"\\41 b", CHARSET_UTF_8, "Ab"},
      {"a\\\\b", CHARSET_UTF_8, "a\\b"},
      {"\\E9", CHARSET_ISO_8859_1, "\xE9"},
      {"\\3042", CHARSET_SHIFT_JIS, "\x82\xA0"},
      {"\\263A", CHARSET_ISO_8859_1, "?"},
      {"\\0", CHARSET_UTF_8, "\xEF\xBF\xBD"},
      {"\\D800", CHARSET_UTF_8, "\xEF\xBF\xBD"},
      {"\\110000", CHARSET_UTF_8, "\xEF\xBF\xBD"},
      {"\\10FFFF", CHARSET_UTF_8, "\xF4\x8F\xBF\xBF"},
      {"x\\\ny", CHARSET_UTF_8, "xy"},
  };
  for (const Case& c : cases) {
    CssSpan in{c.text, static_cast<int32_t>(strlen(c.text))};
    CssSpan out;
    int32_t owned = 0;
    ASSERT_EQ(Css_Unescape(&in, c.charset, &out, &owned), 1);
    EXPECT_EQ(std::string(out.text, static_cast<size_t>(out.length)), c.expected) << c.text;
    if (owned) Mem_Free(const_cast<char*>(out.text));
  }
  // Shift_JIS: a trail byte equal to a backslash is part of its character, not an escape.
  Start();
  const std::string sjis = "p { font-family: \x95\x5C\x41 }";
  CssDump_FeedSheet(&parser, sjis, CHARSET_SHIFT_JIS, nullptr);
  ASSERT_EQ(Declarations("p").size(), 1u);
  EXPECT_EQ(Declarations("p")[0].text, "\x95\x5C\x41");
}

TEST_F(CssParserTest, Selectors) {
  struct Case {
    const char* css;
    const char* pairs;
  } cases[] = {
      {"a > b + i, em { color: red }", "a > b + i\tcolor\nem\tcolor\n"},
      {"p:first-line span { color: red }", "p::first-line span\tcolor\n"},
      {"p::first-line.x { color: red }", ""},
      {"p::hover { color: red }", ""},
      {"a ~ b { color: red }", ""},
      {"[title], [lang|=en], [href$='.pdf'] { color: red }",
       "[href$=\".pdf\"]\tcolor\n[lang|=\"en\"]\tcolor\n[title]\tcolor\n"},
      {"[x~=] { color: red }", "[x~=\"\"]\tcolor\n"},
      {"[x=] { color: red }", ""},
      {"[x=y { color: red }", ""},
      {"*.c:lang(fr) { color: red }", ".c:lang(fr)\tcolor\n"},
      {"p:first-line { color: red } p::first-line { margin: 0 }", "p::first-line\tcolor\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Pairs(c.css), c.pairs) << c.css;

  Pairs("#x .y p { color: red } p:hover::first-line { color: red }");
  const CssSelector* s = static_cast<CssSelector*>(Css_Record(&parser, FirstSelector("p")));
  // Buckets hold the newest selector first.
  EXPECT_EQ(s->priority, (2u << 24) + 0x201);
  EXPECT_EQ(s->pseudoMask, (1u << 3) | (1u << 10));
  s = static_cast<CssSelector*>(Css_Record(&parser, s->next));
  EXPECT_EQ(s->priority, (2u << 24) + 65793);
  EXPECT_EQ(s->flags, CSS_SEL_OTHER_IDS | CSS_SEL_OTHER_CLASSES);

  // The chain of a > b + c runs from the subject leftwards with the combinators towards the right.
  Pairs("ul > li + li.z { color: red }");
  s = static_cast<CssSelector*>(Css_Record(&parser, FirstSelector("li")));
  const CssCompound* c = static_cast<CssCompound*>(Css_Record(&parser, s->chain));
  EXPECT_EQ(c->combinator, 0);
  EXPECT_EQ(c->flags, CSS_COMPOUND_CLASSES);
  EXPECT_EQ(s->flags, CSS_SEL_SUBJECT_CLASSES);
  EXPECT_NE(s->filter, 0u);
  c = static_cast<CssCompound*>(Css_Record(&parser, c->next));
  EXPECT_EQ(c->combinator, CSS_COMBINATOR_ADJACENT);
  c = static_cast<CssCompound*>(Css_Record(&parser, c->next));
  EXPECT_EQ(c->combinator, CSS_COMBINATOR_CHILD);
  EXPECT_EQ(c->next, 0u);
  // The adjacent compound adds no bit; the child's ancestor ul does.
  EXPECT_EQ(s->elementMask, 1u << (ELEMENT_UL & 31));

  // Class names fold in quirks mode only.
  for (bool quirks : {true, false}) {
    Pairs(".Foo { color: red } .foo { margin: 0 }", quirks);
    const ArenaHandle first = FirstSelector(nullptr);
    const CssSelector* a = static_cast<CssSelector*>(Css_Record(&parser, first));
    const CssSelector* b = static_cast<CssSelector*>(Css_Record(&parser, a->next));
    const Atom atomA = static_cast<CssSelectorPart*>(Css_Record(&parser, static_cast<CssCompound*>(Css_Record(&parser, a->chain))->parts))->atom;
    const Atom atomB = static_cast<CssSelectorPart*>(Css_Record(&parser, static_cast<CssCompound*>(Css_Record(&parser, b->chain))->parts))->atom;
    EXPECT_EQ(atomA == atomB, quirks);
  }
}

TEST_F(CssParserTest, Values) {
  struct Case {
    const char* declaration;
    bool quirks;
    size_t count;  // entries stored
    uint8_t type;
    uint8_t unit;
    uint8_t code;
    uint32_t value;
  } cases[] = {
      {"width: 10", false, 0, 0, 0, 0, 0},
      {"width: 10", true, 1, STYLE_VT_INT, STYLE_UNIT_PX, CSS_NO_KEYWORD, 10},
      {"width: 0", false, 1, STYLE_VT_INT, STYLE_UNIT_PX, CSS_NO_KEYWORD, 0},
      {"width: -5px", false, 0, 0, 0, 0, 0},
      {"margin-left: -5px", false, 1, STYLE_VT_INT, STYLE_UNIT_PX, CSS_NO_KEYWORD, static_cast<uint32_t>(-5)},
      {"width: auto", false, 1, STYLE_VT_INT, 0, CSS_KW_AUTO, 0},
      {"font-size: 1.2em", false, 1, STYLE_VT_MILLI, STYLE_UNIT_EM, CSS_NO_KEYWORD, 1200},
      {"height: 2.5px", false, 1, STYLE_VT_INT, STYLE_UNIT_PX, CSS_NO_KEYWORD, 2},
      {"font-size: 12pt", false, 1, STYLE_VT_MILLI, STYLE_UNIT_PT, CSS_NO_KEYWORD, 12000},
      {"top: 1in", false, 1, STYLE_VT_MILLI, STYLE_UNIT_PT, CSS_NO_KEYWORD, 72000},
      {"top: 2.54cm", false, 1, STYLE_VT_MILLI, STYLE_UNIT_PT, CSS_NO_KEYWORD, 72000},
      {"width: 50%", false, 1, STYLE_VT_MILLI, STYLE_UNIT_PERCENT, CSS_NO_KEYWORD, 50000},
      {"line-height: 1.5", false, 1, STYLE_VT_MILLI, STYLE_UNIT_NUMBER, CSS_NO_KEYWORD, 1500},
      {"line-height: 2", false, 1, STYLE_VT_MILLI, STYLE_UNIT_NUMBER, CSS_NO_KEYWORD, 2000},
      {"z-index: 7", false, 1, STYLE_VT_INT, STYLE_UNIT_NUMBER, CSS_NO_KEYWORD, 7},
      {"z-index: 1.5", false, 1, STYLE_VT_INT, STYLE_UNIT_NUMBER, CSS_NO_KEYWORD, 1},
      {"opacity: .5", false, 1, STYLE_VT_MILLI, STYLE_UNIT_NUMBER, CSS_NO_KEYWORD, 500},
      {"width: 5.px", false, 1, STYLE_VT_INT, STYLE_UNIT_PX, CSS_NO_KEYWORD, 5},  // a number may end in '.'

      {"font-weight: 450", false, 0, 0, 0, 0, 0},
      {"font-weight: 700", false, 1, STYLE_VT_KEYWORD, 0, 6, 0},
      {"font-weight: bold", false, 1, STYLE_VT_KEYWORD, 0, 18, 0},
      {"font-weight: all", false, 0, 0, 0, 0, 0},
      {"font-size: medium", false, 1, STYLE_VT_INT, 0, CSS_NO_KEYWORD, static_cast<uint32_t>(-5)},
      {"font-size: medium", true, 1, STYLE_VT_INT, 0, CSS_NO_KEYWORD, static_cast<uint32_t>(-4)},
      {"font-size: xx-small", false, 1, STYLE_VT_INT, 0, CSS_NO_KEYWORD, static_cast<uint32_t>(-8)},
      {"font-size: larger", false, 1, STYLE_VT_INT, STYLE_UNIT_NUMBER, CSS_KW_LARGER, 0},
      {"border-top-width: thick", false, 1, STYLE_VT_INT, 0, CSS_NO_KEYWORD, 6},
      {"color: #abc", false, 1, STYLE_VT_COLOR, STYLE_COLOR_HEX3, CSS_NO_KEYWORD, 0xFFAABBCC},
      {"color: abc", false, 0, 0, 0, 0, 0},
      {"color: abc", true, 1, STYLE_VT_COLOR, STYLE_COLOR_HEX3, CSS_NO_KEYWORD, 0xFFAABBCC},
      {"color: fade", true, 1, STYLE_VT_COLOR, STYLE_COLOR_HEX6, CSS_NO_KEYWORD, 0xFF00FADE},
      {"color: 00ff00", true, 1, STYLE_VT_COLOR, STYLE_COLOR_HEX6, CSS_NO_KEYWORD, 0xFF00FF00},
      // Digits alone are a hexadecimal colour in quirks mode too; a number with a unit is none.
      {"color: 123456", true, 1, STYLE_VT_COLOR, STYLE_COLOR_HEX6, CSS_NO_KEYWORD, 0xFF123456},
      {"background-color: 0", true, 1, STYLE_VT_COLOR, STYLE_COLOR_HEX6, CSS_NO_KEYWORD, 0xFF000000},
      {"color: 12.5", true, 0, 0, 0, 0, 0},
      {"color: 12px", true, 0, 0, 0, 0, 0},
      {"color: 123456", false, 0, 0, 0, 0, 0},
      {"color: #12345", false, 0, 0, 0, 0, 0},
      {"color: rgb(100%, 50%, 300%)", false, 1, STYLE_VT_COLOR, STYLE_COLOR_RGB, CSS_NO_KEYWORD, 0xFFFF7FFF},
      {"color: rgb(0, 0, 255", false, 0, 0, 0, 0, 0},  // the open function takes the block's '}' with it
      {"color: Red", false, 1, STYLE_VT_COLOR, STYLE_COLOR_NAMED, CSS_NO_KEYWORD, kRed},
      {"color: ButtonFace", false, 1, STYLE_VT_COLOR, STYLE_COLOR_SYSTEM, CSS_NO_KEYWORD, 4},
      {"color: transparent", false, 1, STYLE_VT_COLOR, STYLE_COLOR_HEX6, CSS_NO_KEYWORD, 0},
      {"background-color: transparent", false, 1, STYLE_VT_COLOR, STYLE_COLOR_HEX6, CSS_NO_KEYWORD, 0},
      {"color: inherit", false, 1, STYLE_VT_COLOR, 0, CSS_KW_INHERIT, 0},
      {"display: -wap-marquee", false, 1, STYLE_VT_KEYWORD, 0, CSS_KW_WAP_MARQUEE, 0},
      {"display: blok", false, 0, 0, 0, 0, 0},
      {"text-decoration: underline blink", false, 1, STYLE_VT_BITS, 0, CSS_NO_KEYWORD, 9},
      {"text-decoration: none underline", false, 1, STYLE_VT_BITS, 0, CSS_NO_KEYWORD, 1},
      {"text-decoration: underline foo", false, 0, 0, 0, 0, 0},
      {"text-decoration: underline foo", true, 0, 0, 0, 0, 0},
      {"cursor: url(a.cur) 4 4, pointer", false, 1, STYLE_VT_KEYWORD, 0, 109, 0},
      {"cursor: url(a.cur)", false, 0, 0, 0, 0, 0},
      {"quotes: none", false, 1, STYLE_VT_KEYWORD, 0, CSS_KW_NONE, 0},
      {"counter-reset: none", false, 1, STYLE_VT_KEYWORD, 0, CSS_KW_NONE, 0},
      {"-wap-accesskey: none", false, 1, STYLE_VT_KEYWORD, 0, CSS_KW_NONE, 0},
      {"width: 10px 20px", false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<Decl> d = Values(c.declaration, c.quirks);
    ASSERT_EQ(d.size(), c.count) << c.declaration << (c.quirks ? " (quirks)" : "");
    if (!c.count) continue;
    EXPECT_EQ(d[0].entry.valueType, c.type) << c.declaration;
    EXPECT_EQ(d[0].entry.flags & 7, c.unit) << c.declaration;
    EXPECT_EQ(d[0].entry.code, c.code) << c.declaration;
    if (c.code == CSS_NO_KEYWORD) {
      EXPECT_EQ(d[0].entry.value[0], c.value) << c.declaration;
    }
  }
  // Strings, identifiers and URLs are interned; URLs are resolved against the sheet.
  std::vector<Decl> d = Values("background-image: url( 'i/x.png' )");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].entry.valueType, STYLE_VT_URL);
  EXPECT_EQ(d[0].text, "http://h.test/d/i/x.png");
  // The URL library resolves them: dot segments, network paths, absolute URLs, escaping.
  const struct {
    const char* url;
    const char* resolved;
  } urls[] = {{"../x.png", "http://h.test/x.png"},
              {"//o.test/a/./b", "http://o.test/a/b"},
              {"HTTP://O.test:80/z", "http://o.test/z"},
              {"'a b.png'", "http://h.test/d/a%20b.png"}};
  for (const auto& u : urls) {
    d = Values(std::string("background-image: url(") + u.url + ")");
    ASSERT_EQ(d.size(), 1u) << u.url;
    EXPECT_EQ(d[0].text, u.resolved) << u.url;
  }
  // Without the document's scheme registry nothing resolves and the declaration is dropped.
  doc.schemes = nullptr;
  EXPECT_TRUE(Values("background-image: url(x.png)").empty());
  doc.schemes = Fake_HostSchemes();
  d = Values("content: \"a\"; -wap-input-format: \"a\"; -wap-accesskey: k2");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].entry.value[0], d[1].entry.value[0]);  // one reference for equal texts
  EXPECT_EQ(d[2].text, "k2");
}

TEST_F(CssParserTest, Shorthands) {
  std::vector<Decl> d = Values("border-width: thin thick");
  ASSERT_EQ(d.size(), 4u);
  const uint32_t widths[4] = {2, 6, 2, 6};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d[static_cast<size_t>(i)].entry.value[0], widths[i]);
  EXPECT_EQ(d[0].property, "border-top-width");
  EXPECT_EQ(d[3].property, "border-left-width");

  d = Values("margin: 1px 2px 3px");
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[3].entry.value[0], 2u);  // left takes right
  EXPECT_TRUE(Values("margin: 1px, 2px").empty());
  EXPECT_EQ(Values("margin: 1px, 2px", true).size(), 0u);

  d = Values("background: red url(x.png) no-repeat");
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[0].property, "background-image");
  EXPECT_EQ(d[1].entry.code, CSS_KW_SCROLL);
  EXPECT_EQ(d[2].entry.flags & 7, STYLE_COLOR_NAMED);
  EXPECT_EQ(d[3].entry.code, 97);
  EXPECT_EQ(d[4].entry.valueType, STYLE_VT_PAIR);
  EXPECT_EQ(d[4].entry.value[0], 0x000C000Cu);
  EXPECT_EQ(d[4].entry.value[1], 0u);
  EXPECT_TRUE(Values("background: red blue").empty());

  struct Position {
    const char* value;
    uint32_t kinds;
    int32_t x, y;
  } positions[] = {
      {"right top", 0x000C000C, 100000, 0},
      {"top right", 0x000C000C, 100000, 0},
      {"10px", 0x000C0000, 10, 50000},
      {"center", 0x000C000C, 50000, 50000},
      {"bottom", 0x000C000C, 50000, 100000},
      {"left", 0x000C000C, 0, 50000},
      {"20% bottom", 0x000C000C, 20000, 100000},
      {"right 1em", 0x0009000C, 100000, 1000},
  };
  for (const Position& p : positions) {
    d = Values(std::string("background-position: ") + p.value);
    ASSERT_EQ(d.size(), 1u) << p.value;
    EXPECT_EQ(d[0].entry.value[0], p.kinds) << p.value;
    EXPECT_EQ(static_cast<int32_t>(d[0].entry.value[1]), p.x) << p.value;
    EXPECT_EQ(static_cast<int32_t>(d[0].entry.value[2]), p.y) << p.value;
  }
  EXPECT_TRUE(Values("background-position: top top").empty());
  EXPECT_TRUE(Values("background-position: left 10px").size() == 1u);

  d = Values("font: bold 12px/14px Tahoma, sans-serif");
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(d[0].entry.code, CSS_KW_NORMAL);
  EXPECT_EQ(d[2].entry.code, 18);
  EXPECT_EQ(d[3].entry.value[0], 12u);
  EXPECT_EQ(d[4].entry.value[0], 14u);
  EXPECT_EQ(d[5].text, "Tahoma, sans-serif");
  EXPECT_EQ(d[6].entry.code, CSS_KW_NORMAL);
  EXPECT_EQ(d[7].entry.code, CSS_KW_NONE);
  d = Values("font: caption");
  ASSERT_EQ(d.size(), 8u);
  for (const Decl& x : d) EXPECT_NE(x.flags & CSS_DECL_NO_VALUE, 0) << x.property;
  EXPECT_TRUE(Values("font: bold").empty());
  d = Values("font: italic normal 10pt serif !important");
  ASSERT_EQ(d.size(), 8u);
  for (const Decl& x : d) EXPECT_NE(x.flags & CSS_DECL_IMPORTANT, 0) << x.property;
  EXPECT_EQ(d[0].entry.code, CSS_KW_ITALIC);
  EXPECT_EQ(d[2].entry.code, CSS_KW_NORMAL);

  d = Values("list-style: square none");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].entry.code, CSS_KW_NONE);
  EXPECT_EQ(d[1].entry.code, CSS_KW_OUTSIDE);
  EXPECT_EQ(d[2].entry.code, CSS_KW_NONE);

  d = Values("clip: rect(1px, auto, 3px, 4px)");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].entry.valueType, STYLE_VT_RECT);
  EXPECT_EQ(d[0].entry.value[0], 0x00001000u);
  EXPECT_EQ(d[0].entry.value[3], 3u);
  EXPECT_TRUE(Values("clip: rect(10%, 0, 0, 0)").empty());

  d = Values("border: 1px solid red");
  ASSERT_EQ(d.size(), 12u);
  EXPECT_EQ(d[11].property, "border-left-color");
  EXPECT_EQ(d[7].entry.code, CSS_KW_SOLID);
  d = Values("border-top: dashed");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_NE(d[0].flags & CSS_DECL_NO_VALUE, 0);  // the width resets
  EXPECT_EQ(d[1].entry.code, 38);
  EXPECT_TRUE(Values("border: 1px 2px").empty());
  d = Values("outline: red dotted thin");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[2].entry.value[0], 2u);

  d = Values("overflow: hidden");
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1].entry.code, CSS_KW_HIDDEN);
  d = Values("border-spacing: 2px 3px");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].entry.value[2], 3u);
  EXPECT_TRUE(Values("border-spacing: red").empty());
  // Content lists, counters and quotes keep their text as written (a list behind its mark); what
  // is not one of them is dropped, or for content gives an entry without text.
  const std::string mark = CSS_CONTENT_LIST_MARK;
  const struct {
    const char* declaration;
    size_t count;
    std::string text;
  } lists[] = {
      {"content: counter(x)", 1, mark + "counter(x)"},
      {"content: \"a\" counters(x, '.', upper-roman) attr(title) open-quote no-close-quote url(i.png)", 1,
       mark + "\"a\" counters(x, '.', upper-roman) attr(title) open-quote no-close-quote url(i.png)"},
      {"content: \"a\\\"b\"", 1, "a\"b"},
      {"content: counter(x", 1, ""},
      {"content: counters(x)", 1, ""},
      {"content: normal", 1, ""},
      {"counter-reset: a 2 b", 1, "a 2 b"},
      {"counter-increment: a -1", 1, "a -1"},
      {"counter-increment: a 1.5", 0, ""},
      {"counter-reset: none b", 0, ""},
      {"quotes: '<' '>' \"(\" \")\"", 1, "'<' '>' \"(\" \")\""},
      {"quotes: '<' '>' '('", 0, ""},
  };
  for (const auto& l : lists) {
    d = Values(l.declaration);
    ASSERT_EQ(d.size(), l.count) << l.declaration;
    if (l.count) {
      EXPECT_EQ(d[0].text, l.text) << l.declaration;
    }
  }
}

TEST_F(CssParserTest, RuleStore) {
  // Equal selectors share one record with a rule per rule set.
  Pairs("p { color: red } p { margin: 0 }");
  const CssSelector* s = static_cast<CssSelector*>(Css_Record(&parser, FirstSelector("p")));
  EXPECT_EQ(s->next, 0u);
  ASSERT_NE(s->rules, 0u);
  EXPECT_NE(static_cast<CssRule*>(Css_Record(&parser, s->rules))->nextOfSelector, 0u);

  // The override rule inside one list.
  std::vector<Decl> d = Values("color: red !important; color: blue");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].entry.value[0], kRed);
  d = Values("color: red; color: blue");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].entry.value[0], Kw_FindColorName("blue", 4)->row.id);
  EXPECT_EQ(Values("page-break-before: always").size(), 0u);

  // Priorities: important declarations of the second settings sheet outrank author ones.
  Css_SetSecondSheetText(&settings, "p { color: red !important; width: 1px }", 40);
  Pairs("p { color: blue !important; width: 2px }");
  const CssSelector* author = static_cast<CssSelector*>(Css_Record(&parser, FirstSelector("p")));
  EXPECT_EQ(author->priority >> 24, 2u);
  d = Declarations("p");
  ASSERT_GE(d.size(), 2u);
  std::vector<uint32_t> important, normal;
  for (const Decl& x : Declarations("p")) (x.flags & CSS_DECL_IMPORTANT ? important : normal).push_back(x.priority);
  ASSERT_EQ(important.size(), 1u);
  EXPECT_EQ(important[0], 0x52000000u);
  // The settings sheet's selector is a separate record of origin 1.
  const CssSelector* user = static_cast<CssSelector*>(Css_Record(&parser, author->next));
  EXPECT_EQ(user->priority >> 24, 1u);
  const CssDeclaration* userColor = static_cast<CssDeclaration*>(
      Css_Record(&parser, static_cast<CssRule*>(Css_Record(&parser, user->rules))->firstDeclaration));
  EXPECT_EQ(userColor->priority, 0x71000000u);
  EXPECT_GT(userColor->priority, important[0]);
  EXPECT_LT(normal[0], userColor->priority);
  Css_SetSecondSheetText(&settings, nullptr, 0);

  // The built-in link rules come before every parsed declaration and share one value.
  Pairs("a:link { color: red }");
  int32_t builtIn = 0;
  for (ArenaHandle h = FirstSelector("a"); h; h = static_cast<CssSelector*>(Css_Record(&parser, h))->next) {
    const CssSelector* sel = static_cast<CssSelector*>(Css_Record(&parser, h));
    const CssDeclaration* decl = static_cast<CssDeclaration*>(
        Css_Record(&parser, static_cast<CssRule*>(Css_Record(&parser, sel->rules))->firstDeclaration));
    if (decl->order < 0) ++builtIn;
  }
  EXPECT_EQ(builtIn, 2);
  // The settings' view flags skip the settings sheets.
  Css_SetFirstSheetText(&settings, "em { color: red }", 17);
  EXPECT_EQ(Pairs(""), "em\tcolor\n");
  doc.viewFlags = CSS_VIEW_SKIP_FIRST_SHEET;
  EXPECT_EQ(Pairs(""), "");
  // Reset empties the store and reads the settings sheets again.
  doc.viewFlags = 0;
  Pairs("p { color: red }");
  EXPECT_EQ(Css_ResetParser(&parser), 1);
  EXPECT_EQ(CssDump_Store(&parser, true), "a:link\tcolor\na:visited\tcolor\nem\tcolor\n");
}

// The store finds a selector equal to a new one, and an atom's record, through indexes that grow
// with it: sheets of n and 2n rules of distinct classes (each with a distinct font family, an atom),
// and a selector list of n and 2n ids, step over at most 2.5 times the records (before, the fixed
// tables' chains made it fourfold). Equal selectors still share one record.
TEST_F(CssParserTest, TheStoreGrowsInLinearWork) {
  Mem_SetDebugMoveAll(0);  // moving every block at each allocation would be the cost
  const auto rules = [](int32_t n) {
    std::string css;
    for (int32_t i = 0; i < n; i++) css += ".c" + std::to_string(i) + " { font-family: f" + std::to_string(i) + " }\n";
    return css + ".c7 { color: red }";
  };
  const auto ids = [](int32_t n) {
    std::string css = "#i0";
    for (int32_t i = 1; i < n; i++) css += ", #i" + std::to_string(i);
    return css + " { color: red }";
  };
  for (const auto& sheet : {std::function<std::string(int32_t)>(rules), std::function<std::string(int32_t)>(ids)}) {
    uint64_t steps[2] = {};
    for (int32_t k = 0; k < 2; k++) {
      Start();
      const uint64_t before = Css_StoreLookupSteps();
      CssDump_FeedSheet(&parser, sheet(5000 << k), CHARSET_UTF_8, "http://h.test/d/s.css");
      steps[k] = Css_StoreLookupSteps() - before;
    }
    EXPECT_LE(steps[1] * 2, steps[0] * 5) << steps[0] << " " << steps[1];
  }
  Pairs(rules(3000));
  int32_t c7 = 0;
  for (ArenaHandle h = FirstSelector(nullptr); h; h = static_cast<CssSelector*>(Css_Record(&parser, h))->next) {
    const CssSelector* sel = static_cast<CssSelector*>(Css_Record(&parser, h));
    const ArenaHandle first = sel->rules;
    if (first && static_cast<CssRule*>(Css_Record(&parser, first))->nextOfSelector) ++c7;
  }
  EXPECT_EQ(c7, 1);  // ".c7" holds its two rules
  Mem_SetDebugMoveAll(1);
}

TEST_F(CssParserTest, MediaAndFilter) {
  struct Case {
    uint32_t types;
    const char* css;
    const char* pairs;
  } cases[] = {
      {1u << 7, "@media handheld { p { color: red } }", ""},
      {(1u << 7) | (1u << 4), "@media handheld { p { color: red } }", "p\tcolor\n"},
      {1u << 7, "@media all { p { color: red } }", "p\tcolor\n"},
      {1u, "@media print { p { color: red } }", "p\tcolor\n"},
      {1u << 7, "@media screen { @media print { p { color: red } } }", ""},
      {1u << 7, "@media { p { color: red } } em { color: red }", "em\tcolor\n"},
      {1u << 7, "@media screen, foo and bar { p { color: red } }", "p\tcolor\n"},
      {1u << 7, "@media screen { p { color: red }", "p\tcolor\n"},
  };
  for (const Case& c : cases) {
    doc.mediaTypes = c.types;
    EXPECT_EQ(Pairs(c.css), c.pairs) << c.css;
  }
  EXPECT_EQ(Css_MediaMask(&settings, (1u << 7) | (1u << 5)), 0x1C7u);

  // Nesting deeper than the bound is skipped as one statement.
  doc.mediaTypes = 1u << 7;
  std::string deep, close;
  for (int i = 0; i < 40; ++i) {
    deep += "@media screen { ";
    close += "} ";
    if (i == 30) deep += "em { color: red } ";
  }
  EXPECT_EQ(Pairs(deep + "p { color: red } " + close + "i { color: red }"), "em\tcolor\ni\tcolor\n");

  // The default filter.
  Pairs("p { display: none; color: red }");
  std::vector<Decl> d = Declarations("p");
  ASSERT_EQ(d.size(), 2u);
  const ArenaHandle sel = FirstSelector("p");
  const ArenaHandle first = static_cast<CssRule*>(Css_Record(&parser, static_cast<CssSelector*>(Css_Record(&parser, sel))->rules))->firstDeclaration;
  const CssDeclaration* display = static_cast<CssDeclaration*>(Css_Record(&parser, first));
  EXPECT_EQ(Css_DeclarationFilter(&parser, display, 0, nullptr, nullptr), 1);
  doc.layoutModeFlags = CSS_FRAME_DROP_AUTHOR_DISPLAY_NONE;
  EXPECT_EQ(Css_DeclarationFilter(&parser, display, 0, nullptr, nullptr), 0);
  parser.store.flags |= CSS_STORE_UNFILTERED;
  EXPECT_EQ(Css_DeclarationFilter(&parser, display, 0, nullptr, nullptr), 1);
  parser.store.flags &= ~CSS_STORE_UNFILTERED;
  doc.layoutModeFlags = 0;
  doc.stateFlags = CSS_DOC_WAITING_FOR_SHEETS;
  EXPECT_EQ(Css_DeclarationFilter(&parser, display, 0, nullptr, nullptr), 0);
  doc.stateFlags = 0;
}

TEST_F(CssParserTest, ImportsInTwoPasses) {
  Fake_Host().ancestors.push_back("http://h.test/d/s.css");
  const std::string sheet =
      "@charset \"utf-8\";\n@import url(a.css) screen, print;\n@import 'b.css';\n@import \"s.css\";\n"
      "p { color: red }\n@import 'late.css';\n";
  Pairs(sheet);
  ASSERT_EQ(Fake_Host().imports.size(), 2u);
  EXPECT_EQ(Fake_Host().imports[0].url, "http://h.test/d/a.css");
  EXPECT_EQ(Fake_Host().imports[0].media, (1u << 7) | (1u << 5));
  EXPECT_EQ(Fake_Host().imports[0].offset, 18);
  EXPECT_EQ(Fake_Host().imports[1].media, 1u);
  EXPECT_EQ(Fake_Host().imports[1].offset, static_cast<int32_t>(sheet.find("@import 'b.css'")));

  // The first pass reads nothing but the imports; an imported sheet fed before the importing one's
  // second pass takes the lower order numbers.
  Start();
  Fake_Host().imports.clear();
  CssSheetContext outer{};
  outer.text = reinterpret_cast<const uint8_t*>("@import 'a.css'; p { color: red }");
  outer.length = 33;
  outer.charset = CHARSET_UTF_8;
  outer.pass = 1;
  outer.baseUrl = Atom_Intern("http://h.test/d/s.css", 21, 0);
  Css_FeedText(&parser, &outer);
  EXPECT_EQ(CssDump_Store(&parser, true), "a:link\tcolor\na:visited\tcolor\n");
  ASSERT_EQ(Fake_Host().imports.size(), 1u);
  EXPECT_EQ(Fake_Host().imports[0].url, "http://h.test/d/a.css");
  CssDump_FeedSheet(&parser, "p { margin-top: 0 }", CHARSET_UTF_8, nullptr);
  outer.pass = 0;
  Css_FeedText(&parser, &outer);
  EXPECT_EQ(Fake_Host().imports.size(), 1u);  // the second pass skips the imports
  Atom_Release(outer.baseUrl);
  std::vector<Decl> d = Declarations("p");
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].property, "margin-top");
  EXPECT_LT(d[0].order, d[1].order);
}

TEST_F(CssParserTest, SimpleRules) {
  Start();
  CssSelectorPart part{};
  part.kind = CSS_PART_PSEUDO;
  part.pseudoRow = 3;  // hover
  StyleEntry value{};
  value.valueType = STYLE_VT_COLOR;
  value.flags = STYLE_COLOR_HEX6;
  value.code = CSS_NO_KEYWORD;
  value.value[0] = 0xFF112233u;
  parser.origin = CSS_ORIGIN_AUTHOR;
  const ElementTypeRecord* body = Doc_ElementRecordById(ELEMENT_BODY);
  ASSERT_EQ(Css_AddSimpleRule(&parser, body, &part, Css_PropertyRecord(CSS_REC_COLOR), &value, -1), 1);
  const CssSelector* s = static_cast<CssSelector*>(Css_Record(&parser, FirstSelector("body")));
  EXPECT_EQ(s->priority, (2u << 24) + 0x101);
  EXPECT_EQ(s->pseudoMask, 1u << 3);
  EXPECT_EQ(Declarations("body")[0].order, -32767 + 2);
}

// Declarations and rules that outside parsers showed to be kept or dropped wrongly: invalid colour
// functions, a function left open, type selectors of names outside the HTML vocabulary. Each row
// is the pairs the store keeps, and python3-tinycss2 (its colour parser for colour properties) must
// keep the same pairs, checked here over the same sheets.
TEST_F(CssParserTest, DeclarationsKeptOrDroppedAsTinycss2Keeps) {
  struct Case {
    const char* css;
    const char* pairs;
  } cases[] = {
      {"p { color: rgb() }", ""},
      {"p { color: rgb(0) }", ""},
      {"p { color: rgb(255) }", ""},
      {"p { color: rgb(0, 0) }", ""},
      {"p { color: rgb(0, 0 0) }", ""},
      {"p { color: rgb(0 0 0) }", ""},
      {"p { color: rgb(0,0,0deg) }", ""},
      {"p { color: rgb(10%, 50%, 0) }", ""},
      {"p { color: rgb(255, 50%, 0%) }", ""},
      {"p { color: rgb(1.5, 2, 3) }", ""},
      {"p { color: rgb(0, 0, 0, 0) }", ""},
      {"p { color: rgb(255) ; background-color: red }", "p\tbackground-color\n"},
      {"p { background-color: rgb(0); color: rgb(10%, 50%, 0%) }", "p\tcolor\n"},
      {"p { color: rgb( 300 , -2 , 3 ) }", "p\tcolor\n"},  // clamped, not refused
      {"div { color: rgb(1, 2, 3) } span { color: red }", "div\tcolor\nspan\tcolor\n"},
      // The open function runs to the end of the sheet and takes the rest with it.
      {"div{color:rgb(1,2,3} span{color:red}", ""},
      {"div { color: rgb(1, 2, 3 ; margin-left: 0 } span { color: red }", ""},
      {"p { color: rgb(1, 2, 3", "p\tcolor\n"},  // the end of the sheet closes it
      // Inside a function a '}' or ';' is only a byte; its ')' ends it.
      {"p { color: f(} ;) ; background-color: red }", "p\tbackground-color\n"},
      {"p { color: [a; }] ; display: block } q { display: block }", "p\tdisplay\nq\tdisplay\n"},
      {"foo { color: red }", "foo\tcolor\n"},
      {"section { display: block }", "section\tdisplay\n"},
      {"custom-el { color: red }", "custom-el\tcolor\n"},
      {"custom-el > p, foo.x { display: block }", "custom-el > p\tdisplay\nfoo.x\tdisplay\n"},
  };
  char pattern[] = "/tmp/css_cases_XXXXXX";
  const char* folder = mkdtemp(pattern);
  ASSERT_NE(folder, nullptr);
  std::string command = std::string("/usr/bin/python3 ") + TOBREL_SOURCE_DIR + "/style/tests/tinycss2_pairs.py";
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    paths.push_back(std::string(folder) + "/sheet" + std::to_string(paths.size()) + ".css");
    std::ofstream(paths.back(), std::ios::binary) << c.css;
    command += " " + paths.back();
  }
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << "tinycss2_pairs.py failed (is python3-tinycss2 installed?)\n" << out;
  std::map<std::string, std::string> theirs;
  std::string sheet;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (line.rfind("#sheet ", 0) == 0) {
      sheet = line.substr(7);
      theirs[sheet];
    } else {
      theirs[sheet] += line + "\n";
    }
    at = end + 1;
  }
  for (size_t i = 0; i < paths.size(); i++) {
    EXPECT_EQ(Pairs(cases[i].css), cases[i].pairs) << cases[i].css;
    EXPECT_EQ(theirs[paths[i]], cases[i].pairs) << cases[i].css << " (tinycss2)";
    unlink(paths[i].c_str());
  }
  rmdir(folder);
}

// A type selector of a name outside the vocabulary names the element by the atom the tree interns
// for it, and counts as a type in the specificity.
TEST_F(CssParserTest, TypeSelectorsOutsideTheVocabulary) {
  Pairs("custom-el { color: red } p { color: red } custom-el .x { color: blue } Foo { color: red }");
  Atom name = Atom_Intern("custom-el", 9, 0);
  const ArenaHandle bucket = Css_NamedElementBucket(&parser, name);
  Atom_Release(name);
  ASSERT_NE(bucket, 0u);
  const CssElementBucket* b = static_cast<CssElementBucket*>(Css_Record(&parser, bucket));
  EXPECT_EQ(b->kind, CSS_COMPOUND_NAMED);
  std::vector<uint32_t> priorities;
  for (ArenaHandle s = b->firstSelector; s; s = static_cast<CssSelector*>(Css_Record(&parser, s))->next)
    priorities.push_back(static_cast<CssSelector*>(Css_Record(&parser, s))->priority & 0xFFFFFF);
  ASSERT_EQ(priorities.size(), 1u);  // custom-el .x has its subject in the any-element bucket
  EXPECT_EQ(priorities[0], static_cast<CssSelector*>(Css_Record(&parser, FirstSelector("p")))->priority & 0xFFFFFF);
  EXPECT_EQ(priorities[0], 1u);
  // Names keep their spelling, as the tree keeps it.
  Atom upper = Atom_Intern("Foo", 3, 0), lower = Atom_Intern("foo", 3, 0);
  EXPECT_NE(Css_NamedElementBucket(&parser, upper), 0u);
  EXPECT_EQ(Css_NamedElementBucket(&parser, lower), 0u);
  Atom_Release(upper);
  Atom_Release(lower);
}

}  // namespace
