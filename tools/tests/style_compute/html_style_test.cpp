// HTML default style and presentational attributes over parsed pages.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "markup/tree/doc_vocab.h"
#include "style/html_style.h"
#include "style/tests/fake_host.h"
#include "tools/tests/style_compute/style_doc.h"

namespace {

// Parses small pages and checks which style entries the default-style or presentation function
// puts for one labelled element. A test calls Load first, since that binds env to the document's
// tree, parser and store, then calls Build for each element and reads the resulting slot through
// Entry, Code or Value. Some tests change flags in env between two Builds of the same element to
// compare modes. Such a flag stays set for the Builds that follow, so the order of the steps
// matters. The built records belong to the document's store and go back to it in TearDown.
class HtmlStyleTest : public ::testing::Test {
 protected:
  // A fresh host is assigned before each test, so settings or records left by an earlier test
  // cannot reach this one.
  void SetUp() override { Fake_Host() = FakeHost{}; }
  void TearDown() override {
    EXPECT_FALSE(doc.Failed());
    for (ArenaHandle& h : built_) Sty_ReleaseRecord(&h, doc.Store());
  }

  void Load(const std::string& html) {
    ASSERT_EQ(doc.Load(html, ""), 1);
    Hsty_InitEnv(&env, doc.Tree(), doc.Parser(), doc.Store());
    // Points at the fixture's own field, so relative font sizes are counted from 3 unless a test
    // changes baseFont.
    env.baseFontSize = &baseFont;
  }

  // The entries one table's function puts for the element.
  ArenaHandle* Build(const std::string& label, bool presentation, int32_t* result = nullptr) {
    // The address of the new element is handed out and kept by the tests while further Builds push
    // more slots. A deque keeps references valid on push_back; a vector could move them.
    built_.push_back(0);
    ArenaHandle* slot = &built_.back();
    StyleBuilder b;
    // The 3 and 1 match the origins that the origin-order test expects for the presentation and
    // default steps.
    EXPECT_EQ(Sty_BeginBuild(&b, doc.Store(), slot, nullptr, presentation ? 3 : 1), 1);
    const ArenaHandle node = doc.Find(label);
    const int32_t r = presentation ? Hsty_ApplyPresentation(&env, Hsty_PresentationTable(), HSTY_TABLE_SIZE, node, &b)
                                   : Hsty_ApplyDefaultStyle(&env, Hsty_DefaultStyleTable(), HSTY_TABLE_SIZE, node, &b);
    if (result) *result = r;
    EXPECT_EQ(Sty_EndBuild(&b), 1);
    return slot;
  }
  const StyleEntry* Entry(ArenaHandle* slot, int32_t property) { return StyleDoc_Entry(doc.Store(), slot, property); }
  // Gives -1 when the property has no entry, which the tests use to check that nothing was put.
  int32_t Code(ArenaHandle* slot, int32_t property) {
    const StyleEntry* e = Entry(slot, property);
    return e ? e->code : -1;
  }
  // Absence is -999 here rather than -1, because -1 is a real value: the font step of size=9. The
  // cast turns the stored unsigned word back into such negative steps.
  int32_t Value(ArenaHandle* slot, int32_t property) {
    const StyleEntry* e = Entry(slot, property);
    return e ? static_cast<int32_t>(e->value[0]) : -999;
  }

  StyleDoc doc;
  HtmlStyleEnv env{};
  int32_t baseFont = 3;
  std::deque<ArenaHandle> built_;
};

using style_compute_DefaultStyle = HtmlStyleTest;

TEST_F(style_compute_DefaultStyle, ListsNestedAndItemsOutside) {
  Load("<ul id=outer><li>a<ol id=mid><li>b<ul id=inner><li id=deep>c</ul></ol></ul><li id=loose>x");
  struct Case {
    const char* label;
    int32_t type;       // list-style-type code
    bool margins;       // 1 em top and bottom margins
  } cases[] = {{"#outer", 42, true}, {"#mid", 39, false}, {"#inner", 136, false}};
  // Only the outermost list gets margins; a list inside another gets no margin entry at all, not a
  // zero one. The third-level ul has code 136, the same that type=SQUARE gives in the presentation
  // test.
  for (const Case& c : cases) {
    ArenaHandle* s = Build(c.label, false);
    EXPECT_EQ(Code(s, STYLE_PROP_DISPLAY), 17) << c.label;
    EXPECT_EQ(Code(s, STYLE_PROP_LIST_STYLE_TYPE), c.type) << c.label;
    if (c.margins) {
      ASSERT_NE(Entry(s, STYLE_PROP_MARGIN_TOP), nullptr);
      EXPECT_EQ(Entry(s, STYLE_PROP_MARGIN_TOP)->valueType, STYLE_VT_MILLI);
      EXPECT_EQ(Value(s, STYLE_PROP_MARGIN_TOP), 1000);
      EXPECT_EQ(Entry(s, STYLE_PROP_MARGIN_TOP)->flags & STYLE_FLAG_UNIT_MASK, static_cast<int>(STYLE_UNIT_EM));
      EXPECT_EQ(Value(s, STYLE_PROP_MARGIN_BOTTOM), 1000);
    } else {
      EXPECT_EQ(Entry(s, STYLE_PROP_MARGIN_TOP), nullptr) << c.label;
    }
  }
  // An item inside a list gets no position entry. "loose" follows the closing tag of the outer
  // list, so it has no list around it and gets its own display and position.
  EXPECT_EQ(Code(Build("#deep", false), STYLE_PROP_LIST_STYLE_POSITION), -1);
  ArenaHandle* loose = Build("#loose", false);
  EXPECT_EQ(Code(loose, STYLE_PROP_DISPLAY), 77);
  EXPECT_EQ(Code(loose, STYLE_PROP_LIST_STYLE_POSITION), 67);
}

TEST_F(style_compute_DefaultStyle, FixedEntriesAndFrameFlags) {
  Load("<noframes id=nf>x</noframes><p id=p>y</p><blockquote id=q>z</blockquote><h1 id=h>h</h1><pre id=pre>p</pre>");
  // With frames on, noframes is display none and fixed; with them off it gets nothing.
  ArenaHandle* hidden = Build("#nf", false);
  ASSERT_NE(Entry(hidden, STYLE_PROP_DISPLAY), nullptr);
  EXPECT_EQ(Code(hidden, STYLE_PROP_DISPLAY), CSS_KW_NONE);
  EXPECT_TRUE(Entry(hidden, STYLE_PROP_DISPLAY)->flags & STYLE_FLAG_FIXED);
  env.frameFlags |= HSTY_FRAME_FRAMES_OFF;
  EXPECT_EQ(Entry(Build("#nf", false), STYLE_PROP_DISPLAY), nullptr);
  // Blockquote margins from the spacing block: 1 em and 40 px.
  ArenaHandle* q = Build("#q", false);
  EXPECT_EQ(Value(q, STYLE_PROP_MARGIN_TOP), 1000);
  EXPECT_EQ(Entry(q, STYLE_PROP_MARGIN_LEFT)->valueType, STYLE_VT_INT);
  EXPECT_EQ(Value(q, STYLE_PROP_MARGIN_LEFT), 40);
  // Headings: em sizes from the font-size table, or steps in the font-step mode.
  ArenaHandle* h = Build("#h", false);
  EXPECT_EQ(Value(h, STYLE_PROP_FONT_SIZE), 2000);  // 32 / 16
  EXPECT_EQ(Code(h, STYLE_PROP_FONT_WEIGHT), 6);
  // In step mode the same h1 yields a negative step instead of 2000 thousandths of an em, and its
  // top margin is the plain number 19.
  env.observerFlags |= HSTY_OBSERVER_FONT_STEPS;
  h = Build("#h", false);
  EXPECT_EQ(Value(h, STYLE_PROP_FONT_SIZE), -2);
  EXPECT_EQ(Value(h, STYLE_PROP_MARGIN_TOP), 19);
  // pre: white-space pre fixed and the monospace family.
  ArenaHandle* pre = Build("#pre", false);
  EXPECT_TRUE(Entry(pre, STYLE_PROP_WHITE_SPACE)->flags & STYLE_FLAG_FIXED);
  EXPECT_NE(Value(pre, STYLE_PROP_FONT_FAMILY), 0);
  // Alternate spacing only when the frame asks for it.
  static const int32_t kAlt[HSTY_ALT_SPACING_WORDS] = {};
  // The spacing block alone changes nothing; the frame flag is needed too. The block is all zeros,
  // so the checks ask whether an entry exists, not what it holds. It is static because env keeps
  // the pointer.
  env.altSpacing = kAlt;
  EXPECT_EQ(Entry(Build("#p", false), HSTY_PROP_ALT_MARGIN_TOP), nullptr);
  env.frameFlags |= HSTY_FRAME_ALT_ENDS;
  EXPECT_NE(Entry(Build("#p", false), HSTY_PROP_ALT_MARGIN_TOP), nullptr);
}

// An element id outside the table, and an empty slot, get nothing and succeed.
TEST_F(style_compute_DefaultStyle, IdsOutsideTheTable) {
  Load("<span id=s>x</span><custom-thing id=c>y</custom-thing>");
  for (const char* label : {"#s", "#c"}) {
    int32_t result = 0;
    ArenaHandle* s = Build(label, false, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(*s, 0u) << label;
  }
  // A table shorter than the element ids.
  Load("<ul id=u><li>x</ul>");
  ArenaHandle slot = 0;
  StyleBuilder b;
  ASSERT_EQ(Sty_BeginBuild(&b, doc.Store(), &slot, nullptr, 1), 1);
  // Called directly because Build passes the full table size. With ELEMENT_UL as the size, the
  // last covered id is ELEMENT_UL - 1, so ul is the first one outside and its slot must stay 0.
  EXPECT_EQ(Hsty_ApplyDefaultStyle(&env, Hsty_DefaultStyleTable(), ELEMENT_UL, doc.Find("#u"), &b), 1);
  EXPECT_EQ(Sty_EndBuild(&b), 1);
  EXPECT_EQ(slot, 0u);
}

using style_compute_Presentation = HtmlStyleTest;

TEST_F(style_compute_Presentation, CellsFontsTablesMarquees) {
  Load("<table id=t border=2 frame=lhs cellpadding=4><tr><td id=pct width=50% nowrap>a<td id=px width=50 nowrap>b"
       "</table><font id=f1 size=+2>x</font><font id=f2 size=9>y</font><font id=f3 size=-5>z</font>"
       "<marquee id=m direction=up>m</marquee><marquee id=m2 direction=up height=30>n</marquee>"
       "<ol id=o1 type=I><li>x</ol><ol id=o2 type=i><li>y</ol><ul id=u type=SQUARE><li>z</ul><ol id=o3 type=Q>"
       "<li>q</ol><iframe id=i1></iframe><iframe id=i2 frameborder=0></iframe>");
  // nowrap takes effect beside a percentage width but puts nothing beside a pixel width.
  EXPECT_EQ(Code(Build("#pct", true), STYLE_PROP_WHITE_SPACE), 101);
  EXPECT_EQ(Code(Build("#px", true), STYLE_PROP_WHITE_SPACE), -1);
  EXPECT_EQ(Value(Build("#pct", true), STYLE_PROP_PADDING_LEFT), 4);  // from the table
  // The expected steps fit size minus 8. With base 3, +2 gives 5 and so -3; 9 is held to 7 and
  // gives -1; -5 would fall to -2, is held at 0 and gives -8.
  struct Font {
    const char* label;
    int32_t step;
  } fonts[] = {{"#f1", -3}, {"#f2", -1}, {"#f3", -8}};
  for (const Font& f : fonts) EXPECT_EQ(Value(Build(f.label, true), STYLE_PROP_FONT_SIZE), f.step) << f.label;
  ArenaHandle* t = Build("#t", true);
  // frame=lhs keeps the border of 2 on the left only; the other sides get explicit zero widths,
  // not missing entries.
  EXPECT_EQ(Value(t, STYLE_PROP_BORDER_LEFT_WIDTH), 2);
  EXPECT_EQ(Code(t, STYLE_PROP_BORDER_LEFT_STYLE), 107);
  for (int32_t side : {STYLE_PROP_BORDER_TOP_WIDTH, STYLE_PROP_BORDER_RIGHT_WIDTH, STYLE_PROP_BORDER_BOTTOM_WIDTH})
    EXPECT_EQ(Value(t, side), 0) << side;
  EXPECT_EQ(Code(t, STYLE_PROP_BORDER_TOP_STYLE), CSS_KW_NONE);
  ArenaHandle* m = Build("#m", true);
  // A marquee moving up without a height attribute gets 200; "m2" keeps its own 30.
  EXPECT_EQ(Value(m, STYLE_PROP_HEIGHT), 200);
  EXPECT_EQ(Code(m, STYLE_PROP_OVERFLOW_STYLE), CSS_KW_MARQUEE_BLOCK);
  EXPECT_EQ(Code(m, STYLE_PROP_WAP_MARQUEE_DIR), CSS_KW_MARQUEE_UP);
  EXPECT_EQ(Value(Build("#m2", true), STYLE_PROP_HEIGHT), 30);
  struct List {
    const char* label;
    int32_t code;
  } lists[] = {{"#o1", 160}, {"#o2", 81}, {"#u", 136}, {"#o3", -1}};
  for (const List& l : lists) EXPECT_EQ(Code(Build(l.label, true), STYLE_PROP_LIST_STYLE_TYPE), l.code) << l.label;
  ArenaHandle* i1 = Build("#i1", true);
  EXPECT_EQ(Value(i1, STYLE_PROP_BORDER_TOP_WIDTH), 1);
  EXPECT_EQ(Code(i1, STYLE_PROP_BORDER_TOP_STYLE), CSS_KW_INSET);
  // frameborder=0 leaves the width entry out altogether, unlike the zero widths of the table's
  // frame.
  EXPECT_EQ(Entry(Build("#i2", true), STYLE_PROP_BORDER_TOP_WIDTH), nullptr);
}

TEST_F(style_compute_Presentation, LaterAttributesOverrideAndBadValuesPutNothing) {
  Load("<div id=d align=center>x</div><p id=p align=nonsense>y</p><body id=b bgcolor=red text=blue "
       "topmargin=5 marginheight=7 leftmargin=x></body><hr id=h noshade size=3><br id=br clear=all>"
       "<img id=img align=left border=2 hspace=4 width=10%>");
  EXPECT_EQ(Code(Build("#d", true), STYLE_PROP_TEXT_ALIGN), 186);
  EXPECT_EQ(Code(Build("#p", true), STYLE_PROP_TEXT_ALIGN), -1);
  ArenaHandle* img = Build("#img", true);
  // On an image, align=left becomes a float, whereas align=center on the div above sets text
  // alignment.
  EXPECT_EQ(Code(img, STYLE_PROP_FLOAT), 75);
  EXPECT_EQ(Value(img, STYLE_PROP_BORDER_TOP_WIDTH), 2);
  EXPECT_EQ(Value(img, STYLE_PROP_MARGIN_LEFT), 4);
  EXPECT_EQ(Entry(img, STYLE_PROP_WIDTH)->flags & STYLE_FLAG_UNIT_MASK, static_cast<int>(STYLE_UNIT_PERCENT));
  ArenaHandle* hr = Build("#h", true);
  EXPECT_EQ(Value(hr, STYLE_PROP_HEIGHT), 3);
  EXPECT_EQ(Code(hr, STYLE_PROP_BORDER_TOP_STYLE), CSS_KW_SOLID);
  // As an unsigned word -4144960 is 0xFFC0C0C0; both sides are cast because Value returns a signed
  // number.
  EXPECT_EQ(static_cast<uint32_t>(Value(hr, STYLE_PROP_BACKGROUND_COLOR)), static_cast<uint32_t>(-4144960));
}

}  // namespace
