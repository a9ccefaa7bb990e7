// Style computation: selector matching over parsed pages, the cascade table and its order, the
// declared style in origin order, the style attribute, and change levels.
//
// The cascade cases are CSS 2.1's cascading order (section 6.4.1) written as expected values:
// important user declarations above important author ones, those above normal author ones, those
// above normal user ones, user agent declarations lowest; within a level, higher specificity, then
// the later declaration. The style attribute counts as an author declaration of the highest
// specificity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "style/style_change.h"
#include "style/style_match.h"
#include "style/tests/css_dump.h"
#include "style/tests/fake_host.h"
#include "tools/tests/style_compute/style_doc.h"

namespace {

const char kPage[] =
    "<!DOCTYPE html><html><head><title>t</title></head><body>"
    "<div id=d1><blockquote id=q1><p id=deep>one</p></blockquote><p id=direct>two</p></div>"
    "<h1 id=h>head</h1> loose text <p id=after>three</p><p id=later>four</p>"
    "<div id=d2><section id=s1><article id=a1><section id=s2><span id=sp1>x</span></section></article></section></div>"
    "<div id=d3><article id=a2><section id=s3><span id=sp2>y</span></section></article></div>"
    "<p id=full>text</p><p id=none></p><p id=comment><!-- c --></p>"
    "<a id=link href=x>l</a><a id=nohref>n</a><span id=plain class='Big red'>s</span>"
    "<ul id=list><li id=li1 class=item>a</li><li id=li2 class='item last' lang=en-GB>b</li></ul>"
    "<p id=attr title=hello data-x='one two-three'>e</p>"
    "</body></html>";

class StyleComputeTest : public ::testing::Test {
 protected:
  void SetUp() override { Fake_Host() = FakeHost{}; }
  void TearDown() override { EXPECT_FALSE(doc.Failed()); }
  StyleDoc doc;
};

using style_compute_Match = StyleComputeTest;

struct MatchCase {
  const char* selector;
  const char* expected;
};

TEST_F(style_compute_Match, ChainsCombinatorsAndPseudoClasses) {
  ASSERT_EQ(doc.Load(kPage, ""), 1);
  const MatchCase cases[] = {
      // Descendant two levels down; child only one level.
      {"div p", "#deep #direct"},
      {"div > p", "#direct"},
      {"blockquote p", "#deep"},
      // Adjacent sibling skips the text between the elements.
      {"h1 + p", "#after"},
      {"h1 + p + p", "#later"},
      // One retry point: the descendant combinator's compound climbs until the chain holds.
      {"div > section span", "#sp1"},
      {"div > article > section span", "#sp2"},
      {"* p", "#deep #direct #after #later #full #none #comment #attr"},
      // Structural pseudo-classes.
      {"html:first-child", ""},
      {":root", "html[0]"},
      {"li:first-child", "#li1"},
      {"li:last-child", "#li2"},
      {"li:only-child", ""},
      {"p:empty", "#none #comment"},
      // Link pseudo-classes hold on "a" only (the state word decides link against visited).
      {":link", "#link #nohref"},
      {"span:visited", ""},
      // Pseudo-elements on the subject only; page pseudo-classes never.
      {"p:before", "#deep #direct #after #later #full #none #comment #attr"},
      {"p:first-line span", ""},
      {"p:first", ""},
      // Ids, classes and attributes.
      {"#h", "#h"},
      {".red", "#plain"},
      {".big", ""},
      {"li.item.last", "#li2"},
      {"[title]", "#attr"},
      {"[title=hello]", "#attr"},
      {"[title=Hello]", ""},
      {"[data-x~=one]", "#attr"},
      {"[data-x~=two]", ""},
      {"[data-x^=on]", "#attr"},
      {"[data-x$=three]", "#attr"},
      {"[data-x*='e tw']", "#attr"},
      {"[lang|=en]", "#li2"},
      {":lang(en)", "#li2"},
      {":lang(en-gb)", "#li2"},
      {":lang(fr)", ""},
  };
  for (const MatchCase& c : cases) EXPECT_EQ(doc.Match(c.selector), c.expected) << c.selector;
}

// An element without an id is labelled by its index among the elements of its name in document
// order, whatever the other names between them; a page loaded again in the same StyleDoc counts
// from its own start.
TEST_F(style_compute_Match, LabelsCountEachNameInDocumentOrder) {
  const std::string pages[][2] = {
      {"<p>a</p><div><p>b</p><span>c</span><p id=x>d</p></div><span>e</span><p>f</p>",
       "p[0] div[0] p[1] span[0] #x span[1] p[3]"},
      {"<span>a</span><p>b</p><span>c</span>", "span[0] p[0] span[1]"},
  };
  for (const auto& [html, expected] : pages) {
    ASSERT_EQ(doc.Load("<!DOCTYPE html><html><head></head><body>" + html + "</body></html>", ""), 1);
    std::string labels;
    for (ArenaHandle e : doc.Elements()) {
      const std::string label = doc.Label(e);
      if (label.rfind("html", 0) == 0 || label.rfind("head", 0) == 0 || label.rfind("body", 0) == 0) continue;
      labels += (labels.empty() ? "" : " ") + label;
      EXPECT_EQ(doc.Find(label), e) << label;
    }
    EXPECT_EQ(labels, expected);
  }
}

// Quirks documents compare class and id names without case.
TEST_F(style_compute_Match, QuirksClassesIgnoreCase) {
  ASSERT_EQ(doc.Load(kPage, "", true), 1);
  EXPECT_EQ(doc.Match(".big"), "#plain");
  EXPECT_EQ(doc.Match("#H"), "#h");
  // Attribute values too compare without case in a case-insensitive document.
  EXPECT_EQ(doc.Match("[title=Hello]"), "#attr");
}

// The id nibble, the class filter, the element mask and the index precheck only skip work: with
// any precheck limits the matched elements are the same.
TEST_F(style_compute_Match, FiltersNeverChangeResults) {
  const char* const selectors[] = {"#deep", "div #deep", "ul .item", "ul > .last", "#d1 > p", "#d2 span",
                                   ".item + .item", "body .red", "#list .item.last", "#nothing p", ".item #li2",
                                   "blockquote > #deep", "h1 + #after", "#h + .none", "div .item"};
  const int32_t limits[][4] = {{2, 1, 1, 0}, {0, 0, 1, 0}, {100, 10, 1, 100}};
  std::vector<std::string> first;
  for (const auto& tuning : limits) {
    for (int32_t i = 0; i < 4; i++) doc.Settings()->tuning[i] = tuning[i];
    ASSERT_EQ(doc.Load(kPage, ""), 1);
    std::vector<std::string> results;
    for (const char* s : selectors) results.push_back(doc.Match(s));
    if (first.empty()) {
      first = results;
      EXPECT_EQ(results[0], "#deep");
      EXPECT_EQ(results[2], "#li1 #li2");
      EXPECT_EQ(results[3], "#li2");
      EXPECT_EQ(results[6], "#li2");
      EXPECT_EQ(results[9], "");
      EXPECT_EQ(results[10], "");
    } else {
      EXPECT_EQ(results, first) << "limits " << tuning[0];
    }
  }
}

// The precheck rejects what the indexes rule out and lets through what they prove.
TEST_F(style_compute_Match, IndexPrecheck) {
  ASSERT_EQ(doc.Load(kPage, ""), 1);
  struct Case {
    const char* subject;
    const char* selector;
    int32_t result;
    int32_t verified;
  } cases[] = {
      {"#deep", "#missing p", 0, 1},
      {"#deep", "#d1 p", 1, 1},
      {"#direct", "#d1 p", 1, 1},
      {"#after", "#d1 p", 0, 1},
      {"#deep", "#d1 > #deep", 0, 1},   // #d1 is no parent of #deep
      {"#deep", "#deep", 1, 1},
  };
  for (const Case& c : cases) {
    CssParser local{};  // a store whose only rule is the case's
    ASSERT_EQ(Css_InitParser(&local, doc.Settings(), doc.Context()), 1);
    Css_ParseSheet(&local);
    CssDump_FeedSheet(&local, std::string(c.selector) + " {color: red}", CHARSET_UTF_8, "http://e.test/");
    const ArenaHandle element = doc.Find(c.subject);
    // The selector's bucket: that of p, else that of every element.
    ArenaHandle bucket = Css_ElementBucket(&local, Doc_FindElementRecord("p", 1), CSS_COMPOUND_HTML);
    if (!bucket) bucket = Css_ElementBucket(&local, nullptr, CSS_COMPOUND_HTML);
    ASSERT_NE(bucket, 0u) << c.selector;
    const ArenaHandle selector = static_cast<CssElementBucket*>(Css_Record(&local, bucket))->firstSelector;
    CssMatchContext context{};
    context.parser = &local;
    context.tree = doc.Tree();
    context.boundary = doc.Tree()->root;
    context.subject = element;
    context.firstLimit = 2;
    for (ArenaHandle a = Tree_GetNode(doc.Tree(), element)->parent; a && a != doc.Tree()->root;
         a = Tree_GetNode(doc.Tree(), a)->parent)
      context.ancestorCount++;
    context.secondLimit = context.ancestorCount;
    int32_t verified = -1;
    EXPECT_EQ(Sty_PrecheckIndexes(&local, selector, &context, &verified), c.result) << c.subject << " " << c.selector;
    if (c.result) {
      EXPECT_EQ(verified, c.verified) << c.selector;
    }
    Css_FreeParser(&local);
  }
}

// ---- Cascade ---------------------------------------------------------------------------------

using style_compute_Cascade = StyleComputeTest;

uint32_t ColorOf(StyleDoc* doc, ArenaHandle declared) {
  const StyleEntry* e = StyleDoc_Entry(doc->Store(), &declared, STYLE_PROP_COLOR);
  return e ? e->value[0] : 0xDEADu;
}
uint32_t Rgb(const char* name) { return Kw_FindColorName(name, static_cast<int32_t>(strlen(name)))->row.id; }

struct CascadeCase {
  const char* user;    // the user sheet
  const char* author;  // the author sheet
  const char* style;   // the element's style attribute
  const char* winner;  // the colour that wins
};

TEST_F(style_compute_Cascade, OrderOfOriginsImportanceSpecificityAndSource) {
  const CascadeCase cases[] = {
      // Author !important (82) above a later style attribute (3).
      {"", "p.c { color: red !important }", "color: blue", "red"},
      // The style attribute above any author specificity.
      {"", "#t.c { color: red }", "color: blue", "blue"},
      // User !important (113) above everything.
      {"p { color: green !important }", "p { color: red !important }", "color: blue !important", "green"},
      // Style attribute !important (99) above author !important.
      {"", "p { color: red !important }", "color: blue !important", "blue"},
      // Normal author above normal user.
      {"p { color: green }", "p { color: red }", "", "red"},
      // User normal above nothing; author below user !important.
      {"p { color: green !important }", "#t { color: red }", "", "green"},
      // Specificity within a level, then source order.
      {"", "#t { color: red } p.c { color: blue }", "", "red"},
      {"", "p { color: red } p { color: blue }", "", "blue"},
      // Equal priority: the later wins whichever bucket holds its selector (universal or type).
      {"", "p.c { color: red } body .c { color: blue }", "", "blue"},
      {"", "body .c { color: blue } p.c { color: red }", "", "red"},
  };
  for (const CascadeCase& c : cases) {
    doc.SetUserSheet(c.user);
    const std::string page = std::string("<p id=t class=c") + (*c.style ? std::string(" style='") + c.style + "'" : "") +
                             ">x</p>";
    ASSERT_EQ(doc.Load(page, c.author), 1);
    const ArenaHandle declared = doc.Declared(doc.Find("#t"));
    EXPECT_EQ(ColorOf(&doc, declared), Rgb(c.winner)) << c.author << " / " << c.style;
  }
}

// Built-in link rules carry lowered order numbers: an author rule of equal specificity wins.
TEST_F(style_compute_Cascade, BuiltInLinkRulesLoseToEqualAuthorRules) {
  ASSERT_EQ(doc.Load("<a id=l href=x>l</a>", "a:link { color: red }"), 1);
  const ArenaHandle declared = doc.Declared(doc.Find("#l"), 1u << 1);
  EXPECT_EQ(ColorOf(&doc, declared), Rgb("red"));
}

// One item per (property, pseudo mask); the state word picks the pseudo items.
TEST_F(style_compute_Cascade, DedupPerPropertyAndPseudoMask) {
  ASSERT_EQ(doc.Load("<p id=t>x</p>", "p { color: red } p:hover { color: blue } p { color: green } "
                                         "p:hover { color: yellow }"),
            1);
  const ArenaHandle list = doc.Matched(doc.Find("#t"));
  CssMatchedList* l = Sty_MatchedList(doc.Parser(), list);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->count, 2);
  EXPECT_EQ(l->pseudoMask, 1u << 3);
  EXPECT_EQ(Sty_TestElementFlag(doc.Parser(), list, 3), 1);
  EXPECT_EQ(Sty_TestElementFlag(doc.Parser(), list, 4), 0);
  EXPECT_EQ(Sty_TestElementFlag(doc.Parser(), list, 40), 0);
  EXPECT_EQ(ColorOf(&doc, doc.Declared(doc.Find("#t"))), Rgb("green"));
  EXPECT_EQ(ColorOf(&doc, doc.Declared(doc.Find("#t"), 1u << 3)), Rgb("yellow"));
  // Equal matches share one interned list.
  ASSERT_EQ(doc.Load("<p id=a>x</p><p id=b>y</p>", "p { color: red }"), 1);
  EXPECT_EQ(doc.Matched(doc.Find("#a")), doc.Matched(doc.Find("#b")));
  EXPECT_EQ(doc.Matched(doc.Find("body[0]")), 0u);
  EXPECT_EQ(CssDump_CheckStore(doc.Parser()), 1);
}

// More declarations than the table holds: the table keeps its capacity, the first ones stay.
TEST_F(style_compute_Cascade, ItemCap) {
  const char* const properties[] = {"color", "margin-top", "margin-left", "margin-right", "margin-bottom",
                                    "padding-top", "padding-left", "padding-right", "padding-bottom", "width",
                                    "height", "min-width", "max-width", "min-height", "max-height", "top",
                                    "left", "right", "bottom", "z-index", "text-indent", "letter-spacing",
                                    "word-spacing", "line-height", "vertical-align", "text-align", "font-size",
                                    "font-weight", "font-style", "white-space", "background-color", "display",
                                    "float", "clear", "position", "visibility", "overflow-x", "overflow-y",
                                    "text-transform", "list-style-type", "border-top-width", "border-left-width",
                                    "border-right-width", "border-bottom-width", "border-top-style",
                                    "border-left-style", "border-right-style", "border-bottom-style",
                                    "border-top-color", "border-left-color", "border-right-color",
                                    "border-bottom-color", "outline-color", "outline-style", "outline-width",
                                    "cursor", "direction", "unicode-bidi", "empty-cells", "caption-side",
                                    "table-layout", "border-collapse", "font-variant", "text-decoration",
                                    "list-style-position", "opacity", "box-sizing", "outline-offset"};
  const char* const values[] = {"red", "1px", "1px", "1px", "1px", "1px", "1px", "1px", "1px", "1px", "1px", "1px",
                                "1px", "1px", "1px", "1px", "1px", "1px", "1px", "1", "1px", "1px", "1px", "1px",
                                "top", "left", "1px", "bold", "italic", "pre", "red", "block", "left", "both",
                                "relative", "hidden", "auto", "auto", "uppercase", "square", "1px", "1px", "1px",
                                "1px", "solid", "solid", "solid", "solid", "red", "red", "red", "red", "red", "solid",
                                "1px", "pointer", "rtl", "embed", "hide", "bottom", "fixed", "collapse", "small-caps",
                                "underline", "inside", "0.5", "border-box", "1px"};
  static_assert(sizeof properties / sizeof properties[0] == sizeof values / sizeof values[0], "pairs");
  std::string sheet;
  const char* const pseudos[] = {"", ":hover", ":active", ":focus", ":hover:active", ":hover:focus"};
  for (const char* pseudo : pseudos) {
    sheet += std::string("p") + pseudo + " {";
    for (size_t i = 0; i < sizeof properties / sizeof properties[0]; i++)
      sheet += std::string(properties[i]) + ": " + values[i] + "; ";
    sheet += "}\n";
  }
  ASSERT_EQ(doc.Load("<p id=t>x</p>", sheet), 1);
  CssMatchedList* l = Sty_MatchedList(doc.Parser(), doc.Matched(doc.Find("#t")));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->count, CSS_CASCADE_CAPACITY);
  EXPECT_LE(CSS_CASCADE_CAPACITY, CSS_WORK_CAPACITY);
  // The bucket holds the last rule first: its items came first and stayed, the plain rule's went.
  const ArenaHandle hoverFocus = doc.Declared(doc.Find("#t"), (1u << 3) | (1u << 5));
  EXPECT_EQ(ColorOf(&doc, hoverFocus), Rgb("red"));
  EXPECT_EQ(ColorOf(&doc, doc.Declared(doc.Find("#t"))), 0xDEADu);
}

// The table is sorted by priority, then order; a table sorts the same in any insertion order.
TEST_F(style_compute_Cascade, SortByPriorityThenOrder) {
  ASSERT_EQ(doc.Load("<p>x</p>", ""), 1);
  CssCascadeTable table;
  Sty_InitCascadeTable(&table, doc.Parser());
  ASSERT_EQ(Sty_LockCascadeTable(&table), 1);
  CssCascadeTable second;
  Sty_InitCascadeTable(&second, doc.Parser());
  EXPECT_EQ(Sty_LockCascadeTable(&second), 0);  // the work arrays are taken
  const uint32_t priorities[] = {0x52000000, 0x02000101, 0x03000000, 0x02000101, 0x00000001, 0x71000000, 0x02000101};
  const int32_t orders[] = {5, 9, 1, 3, -32000, 2, 7};
  for (int32_t n = 1; n <= 7; n++) {
    table.count = n;
    for (int32_t i = 0; i < n; i++) table.items[i] = CssCascadeItem{1, 0, priorities[i], orders[i]};
    Sty_SortCascade(&table);
    for (int32_t i = 1; i < n; i++) {
      const CssCascadeItem& a = table.items[i - 1];
      const CssCascadeItem& b = table.items[i];
      EXPECT_TRUE(a.priority < b.priority || (a.priority == b.priority && a.order <= b.order)) << n << " at " << i;
    }
  }
  table.count = 0;
  Sty_UnlockCascadeTable(&table);
  EXPECT_EQ(Sty_LockCascadeTable(&second), 1);
  Sty_UnlockCascadeTable(&second);
}

// ---- Declared style in origin order -----------------------------------------------------------

using style_compute_Origins = StyleComputeTest;

struct StepLog {
  std::vector<int32_t> origins;
};

int32_t PutDefaults(void* context, StyleBuilder* b) {
  static_cast<StepLog*>(context)->origins.push_back(Sty_EntryOrigin(b->origin));
  Sty_AddValueWord(b, STYLE_PROP_TEXT_INDENT, 0, CSS_NO_KEYWORD, 1);
  Sty_AddKeyword(b, STYLE_PROP_VERTICAL_ALIGN, STYLE_FLAG_FIXED, CSS_KW_MIDDLE);
  Sty_AddColorValue(b, STYLE_PROP_BACKGROUND_COLOR, 0, CSS_NO_KEYWORD, 0x111111);
  return 1;
}
int32_t PutPresentation(void* context, StyleBuilder* b) {
  static_cast<StepLog*>(context)->origins.push_back(Sty_EntryOrigin(b->origin));
  Sty_AddColorValue(b, STYLE_PROP_BACKGROUND_COLOR, 0, CSS_NO_KEYWORD, 0x222222);
  Sty_AddValueWord(b, STYLE_PROP_WORD_SPACING, 0, CSS_NO_KEYWORD, 3);
  return 1;
}
int32_t PutCorrections(void* context, StyleBuilder* b) {
  static_cast<StepLog*>(context)->origins.push_back(Sty_EntryOrigin(b->origin));
  Sty_AddValueWord(b, STYLE_PROP_LETTER_SPACING, 0, CSS_NO_KEYWORD, 4);
  return 1;
}

TEST_F(style_compute_Origins, OriginsInOrderWithTheFixedBit) {
  doc.SetUserSheet("p { text-indent: 9px; color: green !important }");
  ASSERT_EQ(doc.Load("<p id=t style='word-spacing: 8px'>x</p>",
                     "p { background-color: blue; vertical-align: top; letter-spacing: 2px }"),
            1);
  StepLog log;
  const StyleDeclaredSteps steps{PutDefaults, PutPresentation, PutCorrections, &log};
  ArenaHandle declared = doc.Declared(doc.Find("#t"), 0, &steps);
  EXPECT_EQ(log.origins, (std::vector<int32_t>{1, 3, 6}));
  struct Expect {
    int32_t property;
    int32_t origin;
  } expect[] = {
      {STYLE_PROP_TEXT_INDENT, 2},       // the user sheet over the defaults
      {STYLE_PROP_VERTICAL_ALIGN, 1},    // a fixed default survives the author
      {STYLE_PROP_BACKGROUND_COLOR, 4},  // the author over the presentation
      {STYLE_PROP_WORD_SPACING, 5},      // the style attribute over the presentation
      {STYLE_PROP_COLOR, 2},             // user !important
      {STYLE_PROP_LETTER_SPACING, 6},    // the corrections last
  };
  for (const Expect& e : expect) {
    const StyleEntry* entry = StyleDoc_Entry(doc.Store(), &declared, e.property);
    ASSERT_NE(entry, nullptr) << e.property;
    EXPECT_EQ(Sty_EntryOrigin(entry->flags), e.origin) << e.property;
  }
}

// While the document waits for its blocking sheets only user agent and user !important follow the
// presentation, with origin 3, and the style attribute is not read; the inline-style switch of the
// frame leaves the attribute out too.
TEST_F(style_compute_Origins, WaitingForSheets) {
  doc.SetUserSheet("p { color: green !important; text-indent: 9px }");
  ASSERT_EQ(doc.Load("<p id=t style='word-spacing: 8px'>x</p>", "p { background-color: blue !important }"), 1);
  doc.Context()->stateFlags |= CSS_DOC_WAITING_FOR_SHEETS;
  StepLog log;
  const StyleDeclaredSteps steps{PutDefaults, PutPresentation, nullptr, &log};
  ArenaHandle declared = doc.Declared(doc.Find("#t"), 0, &steps);
  const StyleEntry* color = StyleDoc_Entry(doc.Store(), &declared, STYLE_PROP_COLOR);
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(Sty_EntryOrigin(color->flags), 3);
  const StyleEntry* background = StyleDoc_Entry(doc.Store(), &declared, STYLE_PROP_BACKGROUND_COLOR);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->value[0], 0x222222u);  // no author declaration
  const StyleEntry* spacing = StyleDoc_Entry(doc.Store(), &declared, STYLE_PROP_WORD_SPACING);
  ASSERT_NE(spacing, nullptr);
  EXPECT_EQ(spacing->value[0], 3u);  // no style attribute
  // The user's normal declarations come before the presentation as always.
  const StyleEntry* indent = StyleDoc_Entry(doc.Store(), &declared, STYLE_PROP_TEXT_INDENT);
  ASSERT_NE(indent, nullptr);
  EXPECT_EQ(indent->value[0], 9u);
  EXPECT_EQ(Sty_EntryOrigin(indent->flags), 2);
  doc.Context()->stateFlags = 0;
  doc.Context()->inlineStyleOff = 1;
  declared = doc.Declared(doc.Find("#t"));
  EXPECT_EQ(StyleDoc_Entry(doc.Store(), &declared, STYLE_PROP_WORD_SPACING), nullptr);
}

// ---- Style attribute --------------------------------------------------------------------------

using style_compute_StyleAttribute = StyleComputeTest;

TEST_F(style_compute_StyleAttribute, DeclarationsBlocksAndPseudos) {
  struct Case {
    const char* style;
    uint32_t plainColor;   // 0: none
    uint32_t hoverColor;   // 0: as plain
  } cases[] = {
      {"color: red", Rgb("red"), 0},
      {"color: red; ; color: blue", Rgb("blue"), 0},
      {"}} color: red", Rgb("red"), 0},
      {"garbage; color: red", Rgb("red"), 0},
      {"{color: red} :hover {color: blue}", Rgb("red"), Rgb("blue")},
      {"color: red; \" color: blue", Rgb("red"), 0},
      {"color: red\" color: blue", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    const std::string page = std::string("<p id=t style='") + c.style + "'>x</p>";
    ASSERT_EQ(doc.Load(page, ""), 1);
    const ArenaHandle plain = doc.Declared(doc.Find("#t"));
    const StyleEntry* e = StyleDoc_Entry(doc.Store(), const_cast<ArenaHandle*>(&plain), STYLE_PROP_COLOR);
    if (c.plainColor == 0) {
      EXPECT_EQ(e, nullptr) << c.style;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.style;
    EXPECT_EQ(e->value[0], c.plainColor) << c.style;
    const ArenaHandle hover = doc.Declared(doc.Find("#t"), 1u << 3);
    EXPECT_EQ(ColorOf(&doc, hover), c.hoverColor ? c.hoverColor : c.plainColor) << c.style;
  }
}

// After the style attribute changes, the list keeps the sheets' items and takes the new ones; a
// sheet declaration the old attribute shadowed comes back.
TEST_F(style_compute_StyleAttribute, RebuildMatchedList) {
  struct Case {
    const char* oldStyle;
    bool colorFromSheet;  // the old attribute did not set color: the old items are reused
  } cases[] = {{"color: red; word-spacing: 2px", false}, {"word-spacing: 2px", true}};
  for (const Case& c : cases) {
    ASSERT_EQ(doc.Load(std::string("<p id=t style='") + c.oldStyle + "'>x</p><p id=n style='letter-spacing: 3px'>",
                       "p { color: blue; text-indent: 5px }"),
              1);
    CssParser* parser = doc.Parser();
    const ArenaHandle element = doc.Find("#t");
    ArenaHandle list = doc.Matched(element);
    CssStyleAttrList declarations;
    ASSERT_EQ(Sty_ParseStyleAttribute(parser, nullptr, doc.Tree(), doc.Chunk(doc.Find("#n")), &declarations), 1);
    ASSERT_EQ(declarations.blockCount, 1);
    ASSERT_EQ(Sty_RebuildMatchedList(parser, doc.Tree(), element, &declarations, &list), 1);
    Sty_FreeStyleAttrList(parser, &declarations);
    ArenaHandle declared = 0;
    ASSERT_EQ(Sty_BuildDeclaredStyle(parser, doc.Store(), list, 0, nullptr, &declared), 1);
    EXPECT_EQ(ColorOf(&doc, declared), Rgb("blue")) << c.oldStyle;
    EXPECT_EQ(StyleDoc_Entry(doc.Store(), &declared, STYLE_PROP_WORD_SPACING), nullptr) << c.oldStyle;
    EXPECT_NE(StyleDoc_Entry(doc.Store(), &declared, STYLE_PROP_LETTER_SPACING), nullptr) << c.oldStyle;
    EXPECT_NE(StyleDoc_Entry(doc.Store(), &declared, STYLE_PROP_TEXT_INDENT), nullptr) << c.oldStyle;
    Sty_ReleaseRecord(&declared, doc.Store());
    EXPECT_EQ(CssDump_CheckStore(parser), 1);
  }
}

// Every allocation of a collection failing in turn: 0 or the same list, and a whole store.
TEST_F(style_compute_StyleAttribute, FailingAllocations) {
  ASSERT_EQ(doc.Load("<div><p id=t class=c style='color: red; margin: 1px 2px'>x</p></div>",
                     "div p { color: blue } .c { text-indent: 2px }"),
            1);
  const ArenaHandle element = doc.Find("#t");
  const ArenaHandle expected = doc.Matched(element);
  ASSERT_NE(expected, 0u);
  Css_ResetParser(doc.Parser());
  CssDump_FeedSheet(doc.Parser(), "div p { color: blue } .c { text-indent: 2px }", CHARSET_UTF_8, "http://e.test/");
  const int32_t before = Mem_GetDebugAllocCalls();
  ArenaHandle list = 0;
  ASSERT_EQ(Sty_CollectMatchedRules(doc.Parser(), doc.Tree(), nullptr, element, doc.Chunk(element), &list), 1);
  const int32_t calls = Mem_GetDebugAllocCalls() - before;
  ASSERT_GT(calls, 0);
  for (int32_t n = 1; n <= calls + 1; n++) {
    Mem_SetDebugFailAt(n, 1);
    ArenaHandle again = 0;
    const int32_t result = Sty_CollectMatchedRules(doc.Parser(), doc.Tree(), nullptr, element, doc.Chunk(element),
                                                   &again);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(again, result ? list : 0u) << n;
    EXPECT_EQ(CssDump_CheckStore(doc.Parser()), 1) << n;
  }
}

// ---- Change levels ----------------------------------------------------------------------------

using style_compute_Change = StyleComputeTest;

struct ChangeCase {
  const char* before;
  const char* after;
  int32_t level;
  uint32_t bits;
};

TEST_F(style_compute_Change, Levels) {
  const ChangeCase cases[] = {
      {"color: red", "color: red", 0, 0},
      {"cursor: pointer", "cursor: text", 0, STYLE_CHANGE_CURSOR},
      {"color: red", "color: blue", 1, 0},
      {"position: relative; left: 1px", "position: relative; left: 5px", 2, 0},
      {"position: static; left: 1px", "position: static; left: 5px", 1, 0},
      {"position: absolute; left: 1px", "position: absolute; left: 5px", 3, 0},
      {"position: absolute; width: 10px; left: 1px", "position: absolute; width: 10px; left: 5px", 2, 0},
      {"position: absolute; width: 10px; left: 1px; right: 1px", "position: absolute; width: 10px", 3, 0},
      {"display: block", "display: inline", 4, 0},
      {"display: none; color: red", "display: none; color: blue", 0, 0},
      {"overflow-x: hidden", "overflow-x: scroll", 3, 0},
      {"overflow-x: visible", "overflow-x: scroll", 4, 0},
      {"margin-top: 1px", "margin-top: 2px", 3, 0},
      {"z-index: 1", "z-index: 2", 1, STYLE_CHANGE_Z_INDEX},
      {"border-top-style: solid; border-top-width: 1px", "border-top-style: solid; border-top-width: 3px", 3, 0},
      {"border-top-style: none; border-top-width: 1px", "border-top-style: none; border-top-width: 3px", 1, 0},
      {"outline-style: solid", "outline-style: dotted", 1, STYLE_CHANGE_REPAINT_NEW},
      {"outline-style: none", "outline-style: dotted", 1, STYLE_CHANGE_OUTLINE},
  };
  for (const ChangeCase& c : cases) {
    const std::string page = std::string("<p id=a style='") + c.before + "'>x</p><p id=b style='" + c.after + "'>y</p>";
    ASSERT_EQ(doc.Load(page, ""), 1);
    ArenaHandle before = doc.Declared(doc.Find("#a"));
    ArenaHandle after = doc.Declared(doc.Find("#b"));
    uint32_t bits = 0xFFFF;
    EXPECT_EQ(Sty_GetChangeLevel(&before, &after, doc.Store(), 0, &bits, 256), c.level) << c.before << " -> " << c.after;
    EXPECT_EQ(bits & ~STYLE_CHANGE_OUTLINE_EXTENT, c.bits) << c.before << " -> " << c.after;
  }
}

// The snapshot's defaults, and the border widths scaled by the zoom factor.
TEST_F(style_compute_Change, SnapshotDefaults) {
  BoxModelSnapshot s;
  Sty_ScaleBorderWidths(&s, 512);
  EXPECT_EQ(s.borderWidths[0].value[0], 8u);
  EXPECT_EQ(s.borderStyles[2].code, CSS_KW_NONE);
  EXPECT_EQ(s.width.code, CSS_KW_AUTO);
  EXPECT_EQ(s.maxHeight.code, CSS_KW_NONE);
  EXPECT_EQ(s.minWidth.value[0], 0u);
  EXPECT_EQ(s.position, CSS_KW_STATIC);
  EXPECT_EQ(s.changedGroups, 0u);
}

}  // namespace

namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run " + command;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) out += "\nexit status " + std::to_string(status);
  return out;
}

// For every selector of the pages and sheets that the rule store takes, the matched elements are
// those of cssselect over lxml's tree of the same page; the script lists the differences kept.
TEST(style_compute_Reference, MatchesAgreeWithCssselect) {
  const std::string data = TOBREL_TEST_DATA;
  std::string command = std::string("/usr/bin/python3 ") + TOBREL_SOURCE_DIR + "/tools/tests/style_compute/match_reference.py " +
                        STYLEDUMP_PATH;
  for (const char* page : {"articles.html", "forms.html"}) command += " " + data + "/match/" + page;
  command += " --";
  for (const char* sheet : {"reset.css", "theme.css", "tables.css", "mobile.css"}) command += " " + data + "/sheets/" + sheet;
  EXPECT_EQ(RunCommand(command + " 2>&1"), "");
}

}  // namespace

namespace {

std::string ReadText(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "cannot read " + path;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  fclose(f);
  return out;
}

// styledump's text for fixture pages, written from the cascade and default-style rules.
TEST(style_compute_Styledump, FixturePages) {
  const std::string dir = std::string(TOBREL_TEST_DATA) + "/styledump/";
  for (const char* page : {"cascade", "presentation", "boxes"}) {
    EXPECT_EQ(RunCommand(std::string(STYLEDUMP_PATH) + " " + dir + page + ".html"), ReadText(dir + page + ".txt"))
        << page;
  }
  // --match prints one label a line; a selector the store refuses exits with 3.
  EXPECT_EQ(RunCommand(std::string(STYLEDUMP_PATH) + " --match 'body p' " + dir + "cascade.html"), "#t\n");
  EXPECT_EQ(RunCommand(std::string(STYLEDUMP_PATH) + " --match 'p::nonsense' " + dir + "cascade.html"),
            "\nexit status 768");
}

}  // namespace
