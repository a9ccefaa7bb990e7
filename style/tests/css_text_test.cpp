// CSS text of parsed declarations: values, shorthands put back together, whole declaration lists
// (checked against tinycss2's reading of the same text), and the colour text reader of scripts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "markup/tree/doc_vocab.h"
#include "style/css_colour_text.h"
#include "style/css_parser.h"
#include "style/css_text.h"
#include "style/tests/css_dump.h"
#include "style/tests/fake_host.h"

namespace {

// Checks that parsed CSS declarations can be written out again as text, and that colour strings
// are read to the expected 32-bit values. In the fixture, Parse builds a one-rule sheet and copies
// the declarations' handles into slots. Property and Declarations then wrap slots through List,
// ask the library for text and use Take to turn the returned handle into a string. Slots refer to
// records of the current parser, so Parse comes first and whatever must survive the next Parse has
// to be copied out. The colour reader test needs no parser and runs without the fixture.
class CssTextTest : public ::testing::Test {
 protected:
  // Fake_Host() is shared by the tests, so it is reset here to keep one test's state out of the
  // next. The settings are initialised before the media mask, which is computed from them.
  void SetUp() override {
    Fake_Host() = FakeHost{};
    Css_InitSettings(&settings, nullptr);
    doc.schemes = Fake_HostSchemes();
    doc.mediaTypes = 1u << 7;
    doc.mediaGroups = Css_MediaMask(&settings, doc.mediaTypes);
  }
  void TearDown() override {
    // A parser exists only once Parse has run, so a test that never got there has nothing to free.
    if (open) Css_FreeParser(&parser);
  }

  // Parses "p { declarations }" as an author sheet and takes p's declarations as slots.
  void Parse(const std::string& declarations, bool quirks = false) {
    // A test calls Parse many times, and the previous parser has to be released before its storage
    // is initialised again.
    if (open) Css_FreeParser(&parser);
    ASSERT_EQ(Css_InitParser(&parser, &settings, &doc), 1);
    open = true;
    // The mode is set before the text is fed because font size steps are stored according to it.
    Css_SetQuirksMode(&parser, quirks ? 1 : 0);
    ASSERT_EQ(Css_ParseSheet(&parser), 1);
    // The sheet's address includes a directory, which is what relative URLs in the declarations
    // are resolved against: a.png comes out absolute, next to the sheet.
    CssDump_FeedSheet(&parser, "p { " + declarations + " }", CHARSET_UTF_8, "http://h.test/d/s.css");
    // Cleared before the early return below, so that a sheet with no bucket for p yields an empty
    // list and not the previous one.
    slots.clear();
    const ElementTypeRecord* p = Doc_FindElementRecord("p", 1);
    const ArenaHandle bucket = Css_ElementBucket(&parser, p, 1);
    if (!bucket) return;
    // The sheet has a single rule with a single selector, so the first selector of the bucket is
    // enough.
    const ArenaHandle sel = static_cast<CssElementBucket*>(Css_Record(&parser, bucket))->firstSelector;
    for (ArenaHandle r = static_cast<CssSelector*>(Css_Record(&parser, sel))->rules; r;
         r = static_cast<CssRule*>(Css_Record(&parser, r))->nextOfSelector) {
      for (ArenaHandle d = static_cast<CssRule*>(Css_Record(&parser, r))->firstDeclaration; d;
           d = static_cast<CssDeclaration*>(Css_Record(&parser, d))->next) {
        const CssDeclaration* decl = static_cast<CssDeclaration*>(Css_Record(&parser, d));
        // A declaration flagged as having no value is kept in the list with handle 0. Priority and
        // order are passed on because the text needs importance and sequence.
        slots.push_back(CssCascadeItem{(decl->flags & CSS_DECL_NO_VALUE) ? 0 : decl->value, 0, decl->priority,
                                       decl->order});
      }
    }
  }

  // Only a view: it points into slots and is stale as soon as slots changes, so it is taken again
  // after each Parse.
  CssDeclarationSlots List() const { return CssDeclarationSlots{static_cast<int32_t>(slots.size()), slots.data()}; }

  // Consumes the handle. The characters are copied while the block is locked, and it is unlocked
  // and freed afterwards. The length is passed in, so the copy does not depend on a terminator.
  // Callers check for null first.
  static std::string Take(MemHandle text, int32_t length) {
    std::string out(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(length));
    Mem_Unlock(text);
    Mem_FreeHandle(text);
    return out;
  }

  // Returns "?" when the property is unknown or no text came back. An expected "" therefore means
  // that the call succeeded and handed over a real handle of length 0.
  std::string Property(const char* name) {
    const CssPropertyRecord* record = Kw_FindCssProperty(name, static_cast<int32_t>(strlen(name)));
    EXPECT_NE(record, nullptr) << name;
    if (record == nullptr) return "?";
    const CssDeclarationSlots list = List();
    MemHandle text = nullptr;
    int32_t length = -1;
    EXPECT_EQ(Css_PropertyText(&parser, &list, Css_RecordNumber(record), &text, &length), 1);
    return text ? Take(text, length) : "?";
  }

  std::string Declarations() {
    const CssDeclarationSlots list = List();
    MemHandle text = nullptr;
    int32_t length = -1;
    EXPECT_EQ(Css_DeclarationsText(&parser, &list, &text, &length), 1);
    return text ? Take(text, length) : "?";
  }

  CssSettings settings;
  CssDocContext doc{};
  CssParser parser;
  bool open = false;
  // Declarations from the latest Parse, in the order in which the rule links them.
  std::vector<CssCascadeItem> slots;
};

// Covers how single values are written: lengths such as em carry three decimals, so 1.25em becomes
// 1.250em, while pixels are whole and 2.5px becomes 2px. The last case asks for a property that
// was not declared and expects empty text.
TEST_F(CssTextTest, ValuesReadBack) {
  struct Case {
    const char* declaration;
    const char* property;
    const char* text;
  } cases[] = {
      {"width: 1.25em", "width", "1.250em"},
      {"left: -1.5em", "left", "-1.500em"},
      {"height: 2.5px", "height", "2px"},
      {"text-indent: 10%", "text-indent", "10%"},
      {"line-height: 1.5", "line-height", "1.500"},
      {"z-index: 3", "z-index", "3"},
      {"width: 0.05em", "width", "0.050em"},
      {"color: rgb(255, 0, 0)", "color", "#ff0000"},
      {"color: #0A0", "color", "#00aa00"},
      {"color: red", "color", "red"},
      {"color: transparent", "color", "transparent"},
      {"color: buttonface", "color", "ButtonFace"},
      {"display: block", "display", "block"},
      {"text-decoration: blink underline", "text-decoration", "underline blink"},
      {"text-decoration: none", "text-decoration", "none"},
      {"background-image: url(a.png)", "background-image", "url(http://h.test/d/a.png)"},
      {"font-family: 'A B', serif", "font-family", "'A B', serif"},
      {"font-size: large", "font-size", "large"},
      {"font-size: xx-small", "font-size", "xx-small"},
      {"font-size: 12pt", "font-size", "12pt"},
      {"background-position: 10px 50%", "background-position", "10px 50%"},
      {"clip: rect(1px, auto, 2.5em, 0)", "clip", "rect(1px, auto, 2.500em, 0px)"},
      {"width: 1px", "height", ""},
  };
  for (const Case& c : cases) {
    Parse(c.declaration);
    EXPECT_EQ(Property(c.property), c.text) << c.declaration;
  }
  // Font size steps are stored by the mode's table and read back by it.
  for (const char* size : {"large", "xx-small", "xx-large", "medium"}) {
    // The loop above reads steps with quirks off; here the same round trip has to hold with quirks
    // on.
    Parse(std::string("font-size: ") + size, true);
    EXPECT_EQ(Property("font-size"), size) << "quirks " << size;
  }
}

// A shorthand is written only if the longhands it needs are present and can be expressed by it.
// Margins 1px 2px 1px 2px shrink to "1px 2px", but 1px 2px 1px 4px keeps all four since left and
// right differ. A lone margin-top, or a border with one side in another colour, gives "". Parts
// set by the font shorthand itself appear as "normal", whereas font-size plus font-family alone
// gives "12px serif".
TEST_F(CssTextTest, ShorthandsReassemble) {
  struct Case {
    const char* declarations;
    const char* property;
    const char* text;
  } cases[] = {
      {"margin: 1px 2px 1px 2px", "margin", "1px 2px"},
      {"margin: 1px 1px 1px 1px", "margin", "1px"},
      {"margin: 1px 2px 3px", "margin", "1px 2px 3px"},
      {"margin: 1px 2px 3px 4px", "margin", "1px 2px 3px 4px"},
      {"margin: 1px 2px 1px 4px", "margin", "1px 2px 1px 4px"},
      {"margin-top: 1px", "margin", ""},
      {"padding: 0 1.5em", "padding", "0px 1.500em"},
      {"border-color: red blue", "border-color", "red blue"},
      {"font: bold 12px/14px Tahoma", "font", "normal normal bold 12px/14px Tahoma"},
      {"font-size: 12px", "font", ""},
      {"font-size: 12px; font-family: serif", "font", "12px serif"},
      {"border: 2px solid red", "border", "2px solid red"},
      {"border: 2px solid red; border-left-color: blue", "border", ""},
      {"border-top: 1px dotted", "border-top", "1px dotted"},
      {"outline: 3px dashed green", "outline", "green dashed 3px"},
      {"list-style: square inside", "list-style", "square inside none"},
      {"list-style-type: square; list-style-image: url(i.png)", "list-style", "square url(http://h.test/d/i.png)"},
      {"background: red url(b.png) no-repeat", "background", "red url(http://h.test/d/b.png) no-repeat scroll 0% 0%"},
      {"background-color: red; background-position: 1px 2px", "background", "red 1px 2px"},
      {"overflow-x: hidden; overflow-y: hidden", "overflow", "hidden"},
      {"overflow-x: hidden; overflow-y: scroll", "overflow", "hidden scroll"},
      {"overflow-x: hidden", "overflow", ""},
  };
  for (const Case& c : cases) {
    Parse(c.declarations);
    EXPECT_EQ(Property(c.property), c.text) << c.declarations;
  }
}

TEST_F(CssTextTest, DeclarationListText) {
  Parse("margin-top: 1px !important; color: red; width: 1.5em");
  // Each declaration ends in "; ", the last one included, and source order is kept.
  EXPECT_EQ(Declarations(), "margin-top: 1px !important; color: red; width: 1.500em; ");
  Parse("");
  EXPECT_EQ(Declarations(), "");
}

// The list text goes back into the style attribute, so strings and URLs keep their quotes and
// every declaration parses back to the same entry.
TEST_F(CssTextTest, DeclarationListTextParsesBackToTheSameEntries) {
  // Inputs where careless quoting would change the meaning: quotes and backslashes inside strings,
  // a closing parenthesis inside a URL, escaped non-ASCII characters.
  const char* const inputs[] = {
      "content: 'a b'",
      "content: \"say \\\"hi\\\" \\\\ now\"",
      "content: counter(n, upper-roman) \". \" attr(title) open-quote",
      "quotes: '<' '>' \"\\201C\" \"\\201D\"; counter-reset: a 2 b; counter-increment: a -1",
      "-wap-input-format: \"*N\"",
      "font-family: 'A B', serif",
      "background-image: url('a b).png')",
      "color: rgb(1, 2, 3); margin-left: -0.25em !important; text-decoration: underline overline",
      "clip: rect(1px, auto, 2em, 3px); background-position: 1.5em 2px",
  };
  for (const char* input : inputs) {
    Parse(input);
    ASSERT_FALSE(slots.empty()) << input;
    // Entries are copied by value because the second Parse below frees the parser that holds them.
    std::vector<StyleEntry> before;
    for (const CssCascadeItem& s : slots) before.push_back(static_cast<CssValue*>(Css_Record(&parser, s.value))->entry);
    std::vector<std::string> texts;
    for (const StyleEntry& e : before) {
      // Text and URL entries hold a reference that is looked up in their parser. References from
      // two parsers are not comparable, so the characters are saved instead.
      if (e.valueType == STYLE_VT_TEXT || e.valueType == STYLE_VT_URL) {
        Atom a = Css_ReferenceAtom(&parser, e.value[0]);
        texts.emplace_back(a ? std::string(Atom_Text(a), static_cast<size_t>(Atom_Length(a))) : "");
      } else {
        // An empty placeholder keeps texts at the same index as before.
        texts.emplace_back();
      }
    }
    const std::string text = Declarations();
    Parse(text);
    // Has to stop the test on a mismatch, since the loop below indexes before and texts by the new
    // slots.
    ASSERT_EQ(slots.size(), before.size()) << input << " -> " << text;
    for (size_t i = 0; i < slots.size(); ++i) {
      const StyleEntry& e = static_cast<CssValue*>(Css_Record(&parser, slots[i].value))->entry;
      EXPECT_EQ(e.property, before[i].property) << text;
      EXPECT_EQ(e.valueType, before[i].valueType) << text;
      if (e.valueType == STYLE_VT_TEXT || e.valueType == STYLE_VT_URL) {
        Atom a = Css_ReferenceAtom(&parser, e.value[0]);
        EXPECT_EQ(a ? std::string(Atom_Text(a), static_cast<size_t>(Atom_Length(a))) : "", texts[i]) << text;
      } else {
        EXPECT_EQ(memcmp(e.value, before[i].value, sizeof e.value), 0) << text;
      }
    }
    // Writing the reparsed list must give the same text again. This also catches a lost
    // "!important", which the entry comparison above does not look at.
    EXPECT_EQ(Declarations(), text) << input;
  }
}

// tinycss2 reads the list text as the declarations that an equivalent hand-written text gives:
// the same names, importance and tokens. Deliberate differences of the written form, given as
// the hand-written text: colours become #rrggbb (neither the notation nor an alpha byte is kept),
// font size steps and pixel lengths are whole, other lengths carry three decimals (thousandths),
// text-decoration words take a fixed order and URLs are absolute.
TEST_F(CssTextTest, TinyCss2ReadsTheListTextAsTheDeclarations) {
  struct Case {
    const char* input;
    const char* equivalent;  // null: the input itself
  } cases[] = {
      {"width: 1.25em; left: -1.5em", nullptr},
      {"height: 2.5px", "height: 2px"},
      {"color: rgb(255, 0, 0) !important", "color: #ff0000 !important"},
      {"color: red; background-color: transparent", nullptr},
      {"text-decoration: blink underline", "text-decoration: underline blink"},
      {"content: 'a b'", nullptr},
      {"content: 'quote \" and \\\\ backslash'", nullptr},
      {"-wap-input-format: \"*N\"", nullptr},
      {"font-family: 'A B', serif", nullptr},
      {"background-image: url(a.png)", "background-image: url(http://h.test/d/a.png)"},
      {"background-image: url(\"x).png\")", "background-image: url('http://h.test/d/x).png')"},
      {"clip: rect(1px, auto, 2em, 0px)", "clip: rect(1px, auto, 2.000em, 0px)"},
      {"margin-top: 0; padding-left: 10%", "margin-top: 0px; padding-left: 10%"},
      {"font-size: large; font-weight: bold", nullptr},
  };
  const std::string path = testing::TempDir() + "/css_text_pairs.txt";
  {
    // Two lines per case: the written text, then its equivalent. The enclosing block closes the
    // stream, so the file is complete before the script opens it.
    std::ofstream out(path, std::ios::binary);
    for (const Case& c : cases) {
      Parse(c.input);
      out << Declarations() << '\n' << (c.equivalent ? c.equivalent : c.input) << '\n';
    }
  }
  const std::string script = std::string(TOBREL_SOURCE_DIR) + "/style/tests/css_text_reference.py";
  // Standard error is merged into the pipe so that a Python traceback shows up in the failure
  // message.
  FILE* pipe = popen(("/usr/bin/python3 " + script + " " + path + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string report;
  // Longer lines arrive in pieces and are joined in report, so the buffer size does not limit
  // them.
  char line[4096];
  while (fgets(line, sizeof line, pipe)) report += line;
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << report;
  // Comparing the whole report, count included, fails the test if the script skipped a case or
  // printed anything else.
  EXPECT_EQ(report, "checked " + std::to_string(sizeof cases / sizeof cases[0]) + "\n");
}

// A failed allocation at any point gives 0 and leaves no block behind.
TEST_F(CssTextTest, OutOfMemoryFreesThePartialText) {
  Parse("font: italic bold 12px/14px serif; margin: 1px 2px; content: 'a \\\"b'; "
        "background: url(x.png) red; border: 1px solid blue");
  const CssDeclarationSlots list = List();
  // 0 selects the whole list; other numbers are property record numbers.
  auto run = [&](int32_t which, MemHandle* text, int32_t* length) {
    return which == 0 ? Css_DeclarationsText(&parser, &list, text, length)
                      : Css_PropertyText(&parser, &list, which, text, length);
  };
  for (int32_t which : {0, static_cast<int32_t>(CSS_REC_FONT), static_cast<int32_t>(CSS_REC_MARGIN),
                        static_cast<int32_t>(CSS_REC_BORDER), static_cast<int32_t>(CSS_REC_BACKGROUND)}) {
    MemHandle text = nullptr;
    int32_t length = 0;
    Mem_SetDebugFailAt(0, 0);
    // The fail point lies far beyond the calls one run makes, so this run succeeds and its
    // allocation calls can be counted.
    Mem_SetDebugFailAt(1000000, 0);
    ASSERT_EQ(run(which, &text, &length), 1);
    const int32_t calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    // Take also frees the text, so the reference run leaves nothing allocated to disturb the
    // measurements below.
    const std::string whole = Take(text, length);
    EXPECT_FALSE(whole.empty()) << which;
    // With more than one allocation, some failure happens after part of the work is done, which is
    // the case of interest.
    EXPECT_GT(calls, 1) << which;
    // Repeats the same request, failing the first allocation, then the second, up to the last one
    // counted.
    for (int32_t n = 1; n <= calls; ++n) {
      int32_t freeBefore = 0, largest = 0, freeAfter = 0;
      Mem_GetFreeStats(&freeBefore, &largest);
      Mem_SetDebugFailAt(n, 0);
      // Take has freed the earlier handle, so the old value must be dropped or the null check
      // below would see it.
      text = nullptr;
      const int32_t ok = run(which, &text, &length);
      // Switched off before the result is examined, so that only the call under test meets the
      // failure.
      Mem_SetDebugFailAt(0, 0);
      if (ok) {
        // A failed shrink of the finished text is no failure.
        EXPECT_EQ(Take(text, length), whole) << which << " failing call " << n;
      } else {
        EXPECT_EQ(text, nullptr);
      }
      Mem_GetFreeStats(&freeAfter, &largest);
      // On success Take has already released the text, so in both branches the free total must be
      // back where it started. The largest free block is not compared.
      EXPECT_EQ(freeAfter, freeBefore) << which << " failing call " << n;
    }
  }
}

// Fixes the accepted syntax and the rounding. Channels are clamped, so 300 gives FF and -5 gives
// 00, and fractions are cut: alpha 0.5 is 127.5 of 255, stored as 7F. Hue wraps, so 480 equals
// 120. Percentages and plain numbers cannot be mixed in rgb(). Colour names ignore case but
// function names do not, and blanks around "transparent" or a hex colour are accepted while " red"
// is refused.
TEST(CssColorTextTest, ColourTexts) {
  struct Case {
    const char* text;
    int32_t ok;
    // Alpha in the top byte, then red, green and blue.
    uint32_t colour;
  } cases[] = {
      {"#f00", 1, 0xFFFF0000u},
      {"#ff0000", 1, 0xFFFF0000u},
      {"#ABC", 1, 0xFFAABBCCu},
      {" #0a0b0c ", 1, 0xFF0A0B0Cu},
      {"#ff00", 0, 0},
      {"#ff00zz", 0, 0},
      {"#", 0, 0},
      {"rgb(255, 0, 0)", 1, 0xFFFF0000u},
      {"rgb(100%, 0%, 0%)", 1, 0xFFFF0000u},
      {"rgb(50.59%, 10%, -5%)", 1, 0xFF801900u},
      {"rgb(100%, 0, 0)", 0, 0},
      {"rgb(0, 100%, 0)", 0, 0},
      {"rgb(300, -5, 0)", 1, 0xFFFF0000u},
      {"rgb(1,2,3)", 1, 0xFF010203u},
      {"rgb(1,2)", 0, 0},
      {"rgb(1,2,3", 0, 0},
      {"rgb(1,2,3) x", 0, 0},
      {"rgb(1.,2,3)", 0, 0},
      {"rgba(0, 0, 255, 0.5)", 1, 0x7F0000FFu},
      {"rgba(0,0,0,2)", 1, 0xFF000000u},
      {"rgba(0,0,0,-1)", 1, 0x00000000u},
      {"rgba(0,0,0,0.2509)", 1, 0x3F000000u},
      {"rgba(0,0,0)", 0, 0},
      {"rgb(0,0,0,1)", 0, 0},
      {"hsl(120, 100%, 50%)", 1, 0xFF00FE00u},
      {"hsl(-120, 100%, 50%)", 1, 0xFF0000FEu},
      {"hsl(0, 100%, 50%)", 1, 0xFFFE0000u},
      {"hsl(480, 100%, 50%)", 1, 0xFF00FE00u},
      {"hsl(0, 0%, 100%)", 1, 0xFFFFFFFFu},
      {"hsl(99999999999999, 0%, 0%)", 1, 0xFF000000u},
      {"hsla(240, 100%, 50%, 0.5)", 1, 0x7F0000FEu},
      {"hsl(120, 100, 50%)", 0, 0},
      {"RGB(1,2,3)", 0, 0},
      {"Red", 1, 0xFFFF0000u},
      {"red", 1, 0xFFFF0000u},
      {" red", 0, 0},
      {"TRANSPARENT", 1, 0},
      {" transparent ", 1, 0},
      {"transparentx", 0, 0},
      {"", 0, 0},
      {"nocolour", 0, 0},
  };
  for (const Case& c : cases) {
    // A marker value, checked below to show that a refused text leaves the caller's colour
    // untouched.
    uint32_t colour = 0x12345678u;
    EXPECT_EQ(Css_ParseColor(c.text, static_cast<int32_t>(strlen(c.text)), &colour), c.ok) << c.text;
    EXPECT_EQ(colour, c.ok ? c.colour : 0x12345678u) << c.text;
  }
  uint32_t colour = 0;
  EXPECT_EQ(Css_ParseColor(nullptr, 3, &colour), 0);
  EXPECT_EQ(Css_ParseColor("#f00", -1, &colour), 0);
  // The length bounds the text: bytes after it are never read.
  EXPECT_EQ(Css_ParseColor("#f00f", 4, &colour), 1);
  // Four characters are "#f00". Had the fifth been read, there would be four digits, a count
  // refused in the table above.
  EXPECT_EQ(colour, 0xFFFF0000u);
}

}  // namespace
