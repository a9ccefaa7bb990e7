// Style records: interning and counts, builders, the fixed bit, resizing puts, initial entries,
// equivalence, and the getters' values for absent and present properties.
#include <gtest/gtest.h>

#include "style/style_getters.h"
#include "style/style_record.h"

namespace {

// Takes style records through their whole life: a StyleBuilder gathers entries in scratch space,
// ending the build interns them as a counted record behind a handle, and a StyleReader with the
// getters reads them back. Build covers the first half, so a test supplies just the puts and then
// owns the handle it gets. Each test releases its handles before TearDown frees the store, and two
// of them check that the record count has gone back to 0. The getter tests work from tables or
// from an empty style, where the initial values show.
class StyleRecordTest : public ::testing::Test {
 protected:
  // Without a parser or a table of defaults, the initial values that the tests expect are the
  // library's own.
  void SetUp() override { ASSERT_EQ(Sty_InitStore(&store, nullptr, nullptr), 1); }
  void TearDown() override { Sty_FreeStore(&store); }

  // Builds a record from a function that puts entries.
  template <typename F>
  ArenaHandle Build(F put, uint32_t extra = 0, int32_t origin = 4) {
    // Handle 0 means there is no record yet, so the build starts empty. The returned handle holds
    // one reference, which the caller must release.
    ArenaHandle slot = 0;
    StyleBuilder b;
    // EXPECT is used because ASSERT returns without a value and would not compile in a function
    // that returns a handle.
    EXPECT_EQ(Sty_BeginBuild(&b, &store, &slot, nullptr, origin), 1);
    // This number is part of what makes two records the same: equal entries built with 7 and with
    // 8 give two different handles in the interning test.
    b.scratch->extra = extra;
    put(&b);
    EXPECT_EQ(Sty_EndBuild(&b), 1);
    return slot;
  }

  StyleStore store;
};

TEST_F(StyleRecordTest, InterningSharesEqualRecords) {
  auto colorThenWidth = [](StyleBuilder* b) {
    Sty_AddColorValue(b, STYLE_PROP_COLOR, STYLE_COLOR_HEX6, CSS_NO_KEYWORD, 0xFFFF0000u);
    Sty_AddValueWord(b, STYLE_PROP_WIDTH, STYLE_UNIT_PX, CSS_NO_KEYWORD, 10);
  };
  auto widthThenColor = [](StyleBuilder* b) {
    Sty_AddValueWord(b, STYLE_PROP_WIDTH, STYLE_UNIT_PX, CSS_NO_KEYWORD, 10);
    Sty_AddColorValue(b, STYLE_PROP_COLOR, STYLE_COLOR_HEX6, CSS_NO_KEYWORD, 0xFFFF0000u);
  };
  ArenaHandle a = Build(colorThenWidth, 7);
  ArenaHandle b = Build(colorThenWidth, 7);
  // The same two entries in another order: interning compares the records as laid out, so this is
  // a record of its own although it describes the same style.
  ArenaHandle c = Build(widthThenColor, 7);
  ArenaHandle d = Build(colorThenWidth, 8);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(a, b);
  // Both builds ended on one record and each took a reference, hence 2.
  EXPECT_EQ(Sty_RecordReferences(&store, a), 2u);
  EXPECT_NE(a, c);
  EXPECT_NE(a, d);
  // Equal content in another order is still equal as a style.
  EXPECT_EQ(Sty_RecordsEqual(&a, &c, &store), 1);
  // With no entries and extra 0 no record is made. The handle stays 0, and releasing it is
  // allowed.
  ArenaHandle empty = Build([](StyleBuilder*) {});
  EXPECT_EQ(empty, 0u);
  Sty_ReleaseRecord(&empty, &store);
  // Releasing clears the caller's handle and takes one reference away, so the record lives on for
  // a with a count of 1.
  Sty_ReleaseRecord(&b, &store);
  EXPECT_EQ(b, 0u);
  EXPECT_EQ(Sty_RecordReferences(&store, a), 1u);
  for (ArenaHandle* h : {&a, &c, &d}) Sty_ReleaseRecord(h, &store);
  // The last references are gone, so a count above 0 here would mean that a build or a release had
  // leaked a record.
  EXPECT_EQ(store.heap.recordCount, 0);
}

TEST_F(StyleRecordTest, FixedEntriesAndInheritance) {
  ArenaHandle parent = Build([](StyleBuilder* b) {
    StyleEntry* e = Sty_AddColorValue(b, STYLE_PROP_COLOR, STYLE_COLOR_HEX6 | STYLE_FLAG_FIXED, CSS_NO_KEYWORD, 0xFF00FF00u);
    // ASSERT leaves just this lambda, not the test; Build still ends the build afterwards.
    ASSERT_NE(e, nullptr);
    // The entry above is fixed, so a second put of the same property is refused with null and the
    // colour stays as it was.
    EXPECT_EQ(Sty_AddColorValue(b, STYLE_PROP_COLOR, STYLE_COLOR_HEX6, CSS_NO_KEYWORD, 1), nullptr);
    Sty_AddValueWord(b, STYLE_PROP_WIDTH, 0, CSS_NO_KEYWORD, 5);  // not inherited
  });
  ArenaHandle child = 0;
  StyleBuilder b;
  ASSERT_EQ(Sty_BeginBuild(&b, &store, &child, &parent, 1), 1);
  // Copies the inheritable entries of the parent named in Sty_BeginBuild, so the colour comes over
  // and the width does not.
  Sty_InheritEntries(&b);
  ASSERT_EQ(Sty_EndBuild(&b), 1);
  StyleReader r;
  Sty_BeginRead(&r, &child, &store);
  const StyleEntry* color = Sty_FindEntry(&r, STYLE_PROP_COLOR);
  ASSERT_NE(color, nullptr);
  // The copy loses the fixed bit and gains the inherited one, so the lock holds within the
  // parent's record and is not passed on with the value.
  EXPECT_EQ(color->flags & STYLE_FLAG_FIXED, 0);
  EXPECT_NE(color->flags & STYLE_FLAG_INHERITED, 0);
  EXPECT_EQ(Sty_FindEntry(&r, STYLE_PROP_WIDTH), nullptr);
  EXPECT_EQ(Sty_GetColor(&r), 0xFF00FF00u);
  Sty_EndRead(&r);
  Sty_ReleaseRecord(&child, &store);
  Sty_ReleaseRecord(&parent, &store);
}

// A put of a property held with an entry of another size moves the following entries instead of
// writing over them.
TEST_F(StyleRecordTest, PutOfAnotherSizeKeepsFollowingEntries) {
  ArenaHandle slot = Build([](StyleBuilder* b) {
    Sty_AddKeyword(b, STYLE_PROP_BACKGROUND_POSITION, 0, CSS_KW_INHERIT);  // one word
    Sty_AddValueWord(b, STYLE_PROP_WIDTH, 0, CSS_NO_KEYWORD, 33);
    // This replaces an entry that stands before width, so width has to move up by three words to
    // survive.
    Sty_AddQuad(b, STYLE_PROP_BACKGROUND_POSITION, 0, CSS_NO_KEYWORD, 10, 20, 0, 12);  // four words
    Sty_AddValueWord(b, STYLE_PROP_HEIGHT, 0, CSS_NO_KEYWORD, 44);
    // Now the entry shrinks by the same three words, and both width and height have to move down
    // after it.
    Sty_AddKeyword(b, STYLE_PROP_BACKGROUND_POSITION, 0, CSS_KW_INHERIT);  // back to one word
    // Removing and adding again checks that the end of the entries is still tracked correctly
    // after the moves.
    Sty_RemoveEntry(b, STYLE_PROP_HEIGHT);
    Sty_AddValueWord(b, STYLE_PROP_HEIGHT, 0, CSS_NO_KEYWORD, 45);
  });
  StyleReader r;
  // A peek is not closed with Sty_EndRead, unlike Sty_BeginRead, so the slot must keep its record
  // for as long as the reader is used.
  Sty_BeginPeek(&r, &slot, &store);
  int32_t unit = -1;
  EXPECT_EQ(Sty_GetWidth(&r, &unit), 33);
  EXPECT_EQ(Sty_GetHeight(&r, &unit), 45);
  EXPECT_EQ(Sty_FindEntry(&r, STYLE_PROP_BACKGROUND_POSITION)->code, CSS_KW_INHERIT);
  Sty_ReleaseRecord(&slot, &store);
}

TEST_F(StyleRecordTest, ScratchGuardRefusesOverflow) {
  ArenaHandle slot = 0;
  StyleBuilder b;
  ASSERT_EQ(Sty_BeginBuild(&b, &store, &slot, nullptr, 0), 1);
  // Fill the scratch with six-word entries of distinct (internal) ids 0..254.
  int32_t taken = 0;
  // The ids must differ, since a repeated one would replace its entry and take no new space. The
  // count below can be reached only if the scratch holds at most 255 such entries.
  for (int32_t p = 0; p < 255; ++p) {
    if (Sty_PutEntry(&b, p, STYLE_VT_RECT, 0, CSS_NO_KEYWORD)) ++taken;
  }
  // The division rounds down because an entry that does not fit whole is refused: 20 words would
  // take 3 entries and leave 2 words unused.
  EXPECT_EQ(taken, STYLE_SCRATCH_ENTRY_WORDS / 6);
  // The way out of a build that should leave no record: the slot keeps the 0 it had.
  Sty_AbandonBuild(&b);
  EXPECT_EQ(slot, 0u);
}

TEST_F(StyleRecordTest, InitialEntriesAndEquivalence) {
  StyleEntry e;
  // An answer of 0 means that the property has no initial entry to give, so e must not be read
  // after it.
  EXPECT_EQ(Sty_InitialEntry(&store, STYLE_PROP_BORDER_TOP_COLOR, &e), 0);
  EXPECT_EQ(Sty_InitialEntry(&store, STYLE_PROP_VERTICAL_ALIGN, &e), 0);
  ASSERT_EQ(Sty_InitialEntry(&store, STYLE_PROP_OPACITY, &e), 1);
  // The raw numbers are checked and not the names, so a change in the numbering of properties or
  // value types fails here.
  EXPECT_EQ(e.property, 61);
  EXPECT_EQ(e.valueType, 3);
  EXPECT_EQ(e.flags, 5);
  EXPECT_EQ(e.code, CSS_NO_KEYWORD);
  // Opacity is kept in thousandths, so 1000 is fully opaque.
  EXPECT_EQ(e.value[0], 1000u);
  ASSERT_EQ(Sty_InitialEntry(&store, STYLE_PROP_BACKGROUND_POSITION, &e), 1);
  EXPECT_EQ(Sty_PairKind(&e, 0), 12u);
  EXPECT_EQ(Sty_PairKind(&e, 1), 12u);
  EXPECT_EQ(e.value[1], 0u);
  ASSERT_EQ(Sty_InitialEntry(&store, STYLE_PROP_FONT_SIZE, &e), 1);
  // The value words are unsigned, so a negative size has to be cast back before it is compared.
  EXPECT_EQ(static_cast<int32_t>(e.value[0]), -5);
  ASSERT_EQ(Sty_InitialEntry(&store, STYLE_PROP_OUTLINE_WIDTH, &e), 1);
  EXPECT_EQ(e.value[0], 4u);

  auto entry = [](uint8_t type, uint8_t flags, uint32_t v) {
    // The braces clear the words that are not set below, so two entries can differ just in the
    // arguments given.
    StyleEntry x{};
    x.property = STYLE_PROP_WIDTH;
    x.valueType = type;
    x.flags = flags;
    x.code = CSS_NO_KEYWORD;
    x.value[0] = v;
    return x;
  };
  // Zero is the same length in px and em, but 1 is not. Three-digit and six-digit hex forms of one
  // colour match, while a named 5 is an index into the names and not the colour 5. Origins 4 and 2
  // are interchangeable, but origin 7 differs from none. The value types 3 and 2 stay apart even
  // with the same unit and number.
  struct Case {
    StyleEntry a, b;
    int32_t equivalent;
  } cases[] = {
      {entry(2, STYLE_UNIT_PX, 0), entry(2, STYLE_UNIT_EM, 0), 1},
      {entry(2, STYLE_UNIT_PX, 1), entry(2, STYLE_UNIT_EM, 1), 0},
      {entry(6, STYLE_COLOR_NAMED, 5), entry(6, STYLE_COLOR_HEX6, 5), 0},
      {entry(6, STYLE_COLOR_HEX6, 0xFFAABBCC), entry(6, STYLE_COLOR_HEX3, 0xFFAABBCC), 1},
      {entry(6, STYLE_COLOR_HEX6, 1), entry(6, STYLE_COLOR_HEX6 | Sty_OriginFlags(7), 1), 0},
      {entry(6, STYLE_COLOR_HEX6 | Sty_OriginFlags(4), 1), entry(6, STYLE_COLOR_HEX6 | Sty_OriginFlags(2), 1), 1},
      {entry(3, STYLE_UNIT_EM, 1500), entry(2, STYLE_UNIT_EM, 1500), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Sty_EntriesEquivalent(&store, &c.a, &c.b), c.equivalent);
}

TEST_F(StyleRecordTest, GettersOfAnEmptyStyle) {
  ArenaHandle none = 0;
  StyleReader r;
  Sty_BeginPeek(&r, &none, &store);
  // Started at -1, a value the calls below are not expected to leave, so an output that was not
  // written shows up.
  int32_t unit = -1, value = -1, code = -1;
  EXPECT_EQ(Sty_GetDisplay(&r), CSS_KW_INLINE);
  EXPECT_EQ(Sty_GetFloat(&r), CSS_KW_NONE);
  EXPECT_EQ(Sty_GetPosition(&r), CSS_KW_STATIC);
  // A width of -1 stands for auto; a width of 0 is a real value, as the getter cases show.
  EXPECT_EQ(Sty_GetWidth(&r, &unit), -1);
  // Having no maximum is given as the largest int, so a comparison with it does not limit a size.
  EXPECT_EQ(Sty_GetMaxWidth(&r, &unit), 0x7fffffff);
  EXPECT_EQ(Sty_GetMinHeight(&r, &unit), 0);
  EXPECT_EQ(Sty_GetHorizontalOffsets(&r, &unit), 0);
  EXPECT_EQ(unit, 0);
  EXPECT_EQ(Sty_GetColor(&r), 0xFF000000u);
  EXPECT_EQ(Sty_GetBackgroundColor(&r), 0u);
  EXPECT_EQ(Sty_GetBackgroundPosition(&r, 1, &unit), 0);
  EXPECT_EQ(unit, STYLE_UNIT_PERCENT);
  EXPECT_EQ(Sty_GetOpacity(&r), 1000);
  EXPECT_EQ(Sty_GetZIndex(&r, &code, &value), 0);
  EXPECT_EQ(code, CSS_KW_AUTO);
  // The class getter reports that nothing was set, whereas the next one fills in the baseline.
  EXPECT_EQ(Sty_GetVerticalAlignClass(&r), CSS_NO_KEYWORD);
  EXPECT_EQ(Sty_GetVerticalAlign(&r, &value, &unit), CSS_KW_BASELINE);
  EXPECT_EQ(Sty_GetCursor(&r), CSS_KW_AUTO);
  EXPECT_EQ(Sty_GetListStylePosition(&r), CSS_KW_OUTSIDE);
  EXPECT_EQ(Sty_GetMarqueePlayCount(&r), 1);
  EXPECT_EQ(Sty_GetMarqueeDirection(&r), CSS_KW_RTL);
  EXPECT_EQ(Sty_GetOverflowStyle(&r), CSS_KW_AUTO);
  EXPECT_EQ(Sty_GetInternalValue(&r), 6);
  EXPECT_EQ(Sty_GetOutlineStyle(&r), CSS_KW_NONE);
  // The default of 4 is scaled by 512 / 256 to 8. The outline style is none, yet the width is not
  // forced to 0 as it is for borders.
  EXPECT_EQ(Sty_GetOutlineWidth(&r, 512), 8);
  int32_t x = 0, y = 0;
  Sty_GetOverflow(&r, &x, &y);
  EXPECT_EQ(x, CSS_KW_VISIBLE);
  EXPECT_EQ(y, CSS_KW_VISIBLE);
  int32_t widths[4], styles[4];
  Sty_GetBorderWidths(&r, widths, 256);
  EXPECT_EQ(widths[0], 0);  // style none
  // The style has no entries, so these widths and styles come from the bits passed in.
  Sty_GetBorderWidthsAndStyles(&r, 2 | 8 | 4 | 16, widths, styles);
  EXPECT_EQ(widths[0], 1);
  EXPECT_EQ(styles[0], CSS_KW_INSET);
  EXPECT_EQ(styles[1], CSS_KW_INSET);
  EXPECT_EQ(widths[2], 0);
  // Set to 1 so that the 0 expected below proves the call wrote it.
  uint32_t family = 1;
  StyleFontRequest q;
  int32_t milli = -1;
  Sty_GetFontSize(&r, &family, &q, &milli);
  EXPECT_EQ(q.size, -5);
  EXPECT_EQ(q.weight, 3);
  EXPECT_EQ(q.four, 4);
  EXPECT_EQ(family, 0u);
}

TEST_F(StyleRecordTest, GetterCases) {
  struct Case {
    // Each case names itself, puts its entries and checks the result. The lambdas capture nothing,
    // so they fit plain function pointers.
    const char* what;
    void (*put)(StyleBuilder*);
    void (*check)(const StyleReader*);
  } cases[] = {
      {"width 0", [](StyleBuilder* b) { Sty_AddValueWord(b, STYLE_PROP_WIDTH, 0, CSS_NO_KEYWORD, 0); },
       [](const StyleReader* r) { int32_t u; EXPECT_EQ(Sty_GetWidth(r, &u), 0); }},
      {"width auto", [](StyleBuilder* b) { Sty_AddValueWord(b, STYLE_PROP_WIDTH, 0, CSS_KW_AUTO, 0); },
       [](const StyleReader* r) { int32_t u; EXPECT_EQ(Sty_GetWidth(r, &u), -1); }},
      {"left 10px", [](StyleBuilder* b) { Sty_AddValueWord(b, STYLE_PROP_LEFT, 0, CSS_NO_KEYWORD, 10); },
       [](const StyleReader* r) { int32_t u = -1; EXPECT_EQ(Sty_GetHorizontalOffsets(r, &u), 10); EXPECT_EQ(u, 0); }},
      {"right 10px", [](StyleBuilder* b) { Sty_AddValueWord(b, STYLE_PROP_RIGHT, 0, CSS_NO_KEYWORD, 10); },
       [](const StyleReader* r) { int32_t u = -1; EXPECT_EQ(Sty_GetHorizontalOffsets(r, &u), -10); }},
      {"left auto right 5%",
       [](StyleBuilder* b) {
         // An auto left gives way to right. Right pulls the other way, so 5 comes back as -5, with
         // the unit taken from the right entry.
         Sty_AddValueWord(b, STYLE_PROP_LEFT, 0, CSS_KW_AUTO, 0);
         Sty_AddValueWordB(b, STYLE_PROP_RIGHT, STYLE_UNIT_PERCENT, CSS_NO_KEYWORD, 5);
       },
       [](const StyleReader* r) { int32_t u = -1; EXPECT_EQ(Sty_GetHorizontalOffsets(r, &u), -5); EXPECT_EQ(u, 4); }},
      {"overflow-x hidden", [](StyleBuilder* b) { Sty_AddKeyword(b, STYLE_PROP_OVERFLOW_X, 0, CSS_KW_HIDDEN); },
       [](const StyleReader* r) {
         // Setting one axis changes the other: y has no entry and reads auto here, although both
         // axes are visible in an empty style.
         int32_t x, y;
         Sty_GetOverflow(r, &x, &y);
         EXPECT_EQ(x, CSS_KW_HIDDEN);
         EXPECT_EQ(y, CSS_KW_AUTO);
       }},
      {"top none 5px",
       [](StyleBuilder* b) {
         // Style none makes the top width 0 in spite of the 5 given. The left side has a style but
         // no width, so it gets the default of 4, unscaled at 256.
         Sty_AddKeyword(b, STYLE_PROP_BORDER_TOP_STYLE, 0, CSS_KW_NONE);
         Sty_AddValueWord(b, STYLE_PROP_BORDER_TOP_WIDTH, 0, CSS_NO_KEYWORD, 5);
         Sty_AddKeyword(b, STYLE_PROP_BORDER_LEFT_STYLE, 0, CSS_KW_SOLID);
       },
       [](const StyleReader* r) {
         int32_t w[4];
         Sty_GetBorderWidths(r, w, 256);
         EXPECT_EQ(w[0], 0);
         EXPECT_EQ(w[3], 4);
       }},
      {"opacity high", [](StyleBuilder* b) { Sty_AddValueWordB(b, STYLE_PROP_OPACITY, 5, CSS_NO_KEYWORD, 1500); },
       [](const StyleReader* r) { EXPECT_EQ(Sty_GetOpacity(r), 1000); }},
      {"opacity negative", [](StyleBuilder* b) { Sty_AddValueWordB(b, STYLE_PROP_OPACITY, 5, CSS_NO_KEYWORD, -1000); },
       [](const StyleReader* r) { EXPECT_EQ(Sty_GetOpacity(r), 0); }},
      {"collapsed table",
       [](StyleBuilder* b) {
         // Collapsing overrules the two entries that follow: the spacing of 3 and 4 reads as 0,
         // and empty cells read as shown.
         Sty_AddKeyword(b, STYLE_PROP_BORDER_COLLAPSE, 0, CSS_KW_COLLAPSE);
         Sty_AddQuad(b, STYLE_PROP_BORDER_SPACING, 0, CSS_NO_KEYWORD, 3, 4, 0, 0);
         Sty_AddKeyword(b, STYLE_PROP_EMPTY_CELLS, 0, 59);
       },
       [](const StyleReader* r) {
         int32_t h = -1, v = -1;
         Sty_GetBorderSpacing(r, &h, &v);
         EXPECT_EQ(h, 0);
         EXPECT_EQ(v, 0);
         EXPECT_EQ(Sty_GetEmptyCells(r), CSS_KW_SHOW);
       }},
      {"vertical marquee",
       [](StyleBuilder* b) {
         // The upward direction is what turns the overflow style into the block form of the
         // marquee.
         Sty_AddKeyword(b, STYLE_PROP_DISPLAY, 0, CSS_KW_WAP_MARQUEE);
         Sty_AddKeyword(b, STYLE_PROP_WAP_MARQUEE_DIR, 0, CSS_KW_MARQUEE_UP);
       },
       [](const StyleReader* r) {
         EXPECT_EQ(Sty_GetOverflowStyle(r), CSS_KW_MARQUEE_BLOCK);
         EXPECT_EQ(Sty_GetMarqueeDirection(r), CSS_KW_MARQUEE_UP);
       }},
      {"vertical marquee forward",
       [](StyleBuilder* b) {
         // The forward direction leaves a downward marquee going down.
         Sty_AddKeyword(b, STYLE_PROP_DISPLAY, 0, CSS_KW_WAP_MARQUEE);
         Sty_AddKeyword(b, STYLE_PROP_WAP_MARQUEE_DIR, 0, CSS_KW_MARQUEE_DOWN);
         Sty_AddKeyword(b, STYLE_PROP_MARQUEE_DIRECTION, 0, CSS_KW_FORWARD);
       },
       [](const StyleReader* r) { EXPECT_EQ(Sty_GetMarqueeDirection(r), CSS_KW_MARQUEE_DOWN); }},
      {"named and system colours",
       [](StyleBuilder* b) {
         // System and named colours are stored as indexes and become real colours in the getter.
         // The top border has no colour entry, so it takes the text colour, which is why c[0]
         // equals it.
         Sty_AddColorValue(b, STYLE_PROP_COLOR, STYLE_COLOR_SYSTEM, CSS_NO_KEYWORD, 4);
         Sty_AddColorValue(b, STYLE_PROP_BORDER_LEFT_COLOR, STYLE_COLOR_NAMED, CSS_NO_KEYWORD, 0);
       },
       [](const StyleReader* r) {
         EXPECT_EQ(Sty_GetColor(r), 0xFFC6C3C6u);
         uint32_t c[4];
         Sty_GetBorderColors(r, c);
         EXPECT_EQ(c[0], 0xFFC6C3C6u);
         EXPECT_EQ(c[3], 0xFFF0F8FFu);  // aliceblue, the first name
       }},
      {"line height ratio", [](StyleBuilder* b) { Sty_AddValueWordB(b, STYLE_PROP_LINE_HEIGHT, 5, CSS_NO_KEYWORD, 1500); },
       [](const StyleReader* r) {
         // A ratio has no pixel height, so px is -1 and the fraction v / d carries it: 1500 / 1000
         // is 1.5.
         int32_t px, v, d;
         Sty_GetLineHeight(r, 20, &px, &v, &d);
         EXPECT_EQ(px, -1);
         EXPECT_EQ(v, 1500);
         EXPECT_EQ(d, 1000);
       }},
      {"font size em and weight",
       [](StyleBuilder* b) {
         // 1200 is 1.2 em in thousandths; milli brings back the exact figure, which the whole
         // number in size cannot hold.
         Sty_AddValueWordB(b, STYLE_PROP_FONT_SIZE, STYLE_UNIT_EM, CSS_NO_KEYWORD, 1200);
         Sty_AddKeyword(b, STYLE_PROP_FONT_WEIGHT, 0, 18);
         Sty_AddKeyword(b, STYLE_PROP_FONT_STYLE, 0, CSS_KW_OBLIQUE);
       },
       [](const StyleReader* r) {
         uint32_t family;
         int32_t milli;
         // The request is also returned by value, so the pointer for it may be null.
         StyleFontRequest q = Sty_GetFontSize(r, &family, nullptr, &milli);
         EXPECT_EQ(q.size, 1);
         EXPECT_EQ(milli, 1200);
         EXPECT_EQ(q.weight, 18);
         EXPECT_EQ(q.style, 2);
       }},
      {"text decoration bits",
       [](StyleBuilder* b) {
         // Bits 1 and 8 are set and 1 is cleared again, which leaves 8. The internal decoration
         // adds 2, and the getter joins both properties to 10.
         Sty_AddFlagBits(b, STYLE_PROP_TEXT_DECORATION, 0, 1, 1);
         Sty_AddFlagBits(b, STYLE_PROP_TEXT_DECORATION, 0, 8, 1);
         Sty_AddFlagBits(b, STYLE_PROP_TEXT_DECORATION, 0, 1, 0);
         Sty_AddFlagBits(b, STYLE_PROP_INTERNAL_DECORATION, 0, 2, 1);
       },
       [](const StyleReader* r) { EXPECT_EQ(Sty_GetTextDecoration(r), 10u); }},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure message, since the checks share the same few lines of code.
    SCOPED_TRACE(c.what);
    ArenaHandle slot = Build(c.put);
    StyleReader r;
    Sty_BeginRead(&r, &slot, &store);
    c.check(&r);
    Sty_EndRead(&r);
    Sty_ReleaseRecord(&slot, &store);
  }
}

TEST_F(StyleRecordTest, MergeDeclaredAndCopies) {
  ArenaHandle parent = Build([](StyleBuilder* b) { Sty_AddKeyword(b, STYLE_PROP_TEXT_ALIGN, 0, CSS_KW_CENTER); });
  ArenaHandle declared = Build([](StyleBuilder* b) {
    // Inherit has no value of its own; the merge resolves it through the builder's parent, so the
    // centre alignment must come out.
    Sty_AddKeyword(b, STYLE_PROP_TEXT_ALIGN, 0, CSS_KW_INHERIT);
    Sty_AddKeyword(b, STYLE_PROP_DISPLAY, 0, 17);
  });
  ArenaHandle origin7 = Build([](StyleBuilder* b) { Sty_AddKeyword(b, STYLE_PROP_FLOAT, 0, CSS_KW_LEFT); }, 0, 7);
  ArenaHandle element = Build([](StyleBuilder* b) { Sty_AddKeyword(b, STYLE_PROP_FLOAT, 0, CSS_KW_RIGHT); }, 0, 4);
  StyleBuilder b;
  // The slot already holds a record, so this build starts from its entries; that is how the right
  // float stays in the result.
  ASSERT_EQ(Sty_BeginBuild(&b, &store, &element, &parent, 6), 1);
  Sty_MergeDeclared(&b, &declared);
  Sty_MergeDeclared(&b, &origin7);  // skipped: float is held with origin 4
  // The slot now names the merged record. The earlier one must have been let go here, or the final
  // count could not be 0.
  ASSERT_EQ(Sty_EndBuild(&b), 1);
  StyleReader r;
  Sty_BeginRead(&r, &element, &store);
  EXPECT_EQ(Sty_GetTextAlign(&r), CSS_KW_CENTER);
  EXPECT_EQ(Sty_GetDisplay(&r), 17);
  EXPECT_EQ(Sty_GetFloat(&r), CSS_KW_RIGHT);
  Sty_EndRead(&r);
  // A private copy edited in place and committed.
  Sty_OpenCopy(&r, &element, &store);
  ASSERT_NE(r.record, nullptr);
  // Points into the private copy, so the change below does not reach other holders of the interned
  // record. The entry is sure to exist because the merge brought display in.
  StyleEntry* display = Sty_FindEntry(&r, STYLE_PROP_DISPLAY);
  display->code = CSS_KW_NONE;
  // Just the number, kept for the comparison; it holds no reference, so it must not be released or
  // read through.
  ArenaHandle before = element;
  // Interns the edited copy and puts its handle into element, which changes because the content no
  // longer matches the old record.
  ASSERT_EQ(Sty_FinishBuild(&r), 1);
  EXPECT_NE(element, before);
  Sty_BeginPeek(&r, &element, &store);
  EXPECT_EQ(Sty_GetDisplay(&r), CSS_KW_NONE);
  for (ArenaHandle* h : {&parent, &declared, &origin7, &element}) Sty_ReleaseRecord(h, &store);
  EXPECT_EQ(store.heap.recordCount, 0);
}

}  // namespace

namespace {

// The box-model block: defaults by position, the zoomed default border width, and the record's
// entries copied over them with their flags.
TEST_F(StyleRecordTest, ApplyEntriesFillsTheBoxModelBlock) {
  ArenaHandle slot = Build([](StyleBuilder* b) {
    Sty_AddValueWordB(b, STYLE_PROP_MARGIN_TOP, STYLE_UNIT_PERCENT, CSS_NO_KEYWORD, 10000);
    Sty_AddKeyword(b, STYLE_PROP_BORDER_LEFT_STYLE, 0, CSS_KW_SOLID);
    Sty_AddKeyword(b, STYLE_PROP_WIDTH, 0, CSS_KW_AUTO);
    // The zoom of 384 is not applied to the record's own values, so this must still be -7 in the
    // block, whereas the default border width is scaled.
    Sty_AddValueWord(b, STYLE_PROP_BOTTOM, 0, CSS_NO_KEYWORD, -7);
  });
  StyleReader r;
  Sty_BeginRead(&r, &slot, &store);
  StyleEntry block[STYLE_BOX_MODEL_ENTRIES];
  Sty_ApplyEntries(block, &r, 384);
  Sty_EndRead(&r);
  // Callers find a property by its place in the block, so each slot must name the property that
  // belongs there, including those the record did not set.
  for (int32_t i = 0; i < STYLE_BOX_MODEL_ENTRIES; ++i) EXPECT_EQ(block[i].property, STYLE_BOX_MODEL_PROPERTIES[i]);
  EXPECT_EQ(block[0].code, CSS_NO_KEYWORD);
  EXPECT_EQ(block[0].flags & STYLE_FLAG_UNIT_MASK, STYLE_UNIT_PERCENT);
  EXPECT_EQ(block[0].value[0], 10000u);
  EXPECT_EQ(block[1].value[0], 0u);                 // margin-right: numeric 0
  EXPECT_EQ(block[4].value[0], 6u);                 // border-top-width: 4 x 384 / 256
  EXPECT_EQ(block[12].code, CSS_KW_NONE);           // border-top-style
  EXPECT_EQ(block[15].code, CSS_KW_SOLID);          // border-left-style from the record
  EXPECT_EQ(block[16].code, CSS_KW_AUTO);           // width
  EXPECT_EQ(block[18].code, CSS_KW_NONE);           // max-width
  EXPECT_EQ(block[19].code, CSS_NO_KEYWORD);        // min-width: numeric 0
  EXPECT_EQ(block[22].code, CSS_KW_AUTO);           // left
  EXPECT_EQ(static_cast<int32_t>(block[25].value[0]), -7);  // bottom
  Sty_ReleaseRecord(&slot, &store);

  // A null reader leaves nothing but the defaults. At 256 the border width is 4 x 256 / 256 = 4,
  // which also shows that the block was filled anew.
  Sty_ApplyEntries(block, nullptr, 256);
  EXPECT_EQ(block[7].value[0], 4u);
}

}  // namespace
