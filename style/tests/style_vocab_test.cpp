// The style vocabulary: property records, keyword rows and texts, the record-number table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "style/style_record.h"
#include "style/style_vocab.h"

namespace {

// Checks the fixed style tables by going through them in both directions: a spelling and its
// length go into a Kw_Find lookup, and the row that comes back must agree with the numbers, ids,
// codes and texts kept elsewhere. Upper supplies the capital spellings for the two tests that walk
// a whole table, which shows that the lookups ignore case. The other tests pin sample rows and
// totals, so a table edit that shifts record numbers, ids or keyword codes shows up here. The
// tests share no changing state and can run in any order.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

TEST(StyleVocab, EveryPropertyRecordIsFoundInAnyCase) {
  for (int32_t i = 0; i < CSS_RECORD_COUNT; ++i) {
    const CssPropertyRecord* record = Css_PropertyRecord(i);
    const std::string name = Css_PropertyName(record);
    // The name counts only up to row.length, so both spellings are cut there before the lookup.
    const std::string upper = Upper(std::string(name, 0, record->row.length));
    const std::string exact(name, 0, record->row.length);
    EXPECT_EQ(Kw_FindCssProperty(upper.data(), static_cast<int32_t>(upper.size())), record) << exact;
    EXPECT_EQ(Kw_FindCssProperty(exact.data(), static_cast<int32_t>(exact.size())), record) << exact;
    EXPECT_EQ(Css_RecordNumber(record), i);
    // Every stored id maps back to its record.
    if (record->propId != STYLE_PROP_SHORTHAND) {
      EXPECT_EQ(Css_RecordOfProperty(static_cast<int32_t>(record->propId)), i) << exact;
      EXPECT_EQ(STYLE_PROP_INFO[record->propId].valueType == STYLE_VT_END, false);
    }
  }
  EXPECT_EQ(Kw_FindCssProperty("colour", 6), nullptr);
  // Id 40 has a row in STYLE_PROP_INFO, yet no record stores it. The answer is -1 because 0 is a
  // real record number, that of background.
  EXPECT_EQ(Css_RecordOfProperty(40), -1);
  EXPECT_EQ(Css_RecordOfProperty(90), -1);
}

TEST(StyleVocab, RecordFacts) {
  struct Case {
    const char* name;
    int32_t record;
    uint32_t id, type, flags, groups;
  } cases[] = {
      {"COLOR", 18, 24, 6, 6, CSS_MEDIA_VISUAL},
      {"Color", 18, 24, 6, 6, CSS_MEDIA_VISUAL},
      {"font-size", 21, 34, 2, 7, CSS_MEDIA_VISUAL},
      {"display", 47, 30, 1, 0, 0x1FF},
      {"cursor", 98, 28, 7, 0, CSS_MEDIA_VISUAL | CSS_MEDIA_INTERACTIVE},
      {"-wap-input-required", 74, 108, 1, 0, CSS_MEDIA_INTERACTIVE},
      {"page-break-before", 107, 113, 1, 0, CSS_MEDIA_VISUAL | CSS_MEDIA_PAGED},
      {"background", 0, 113, 0, 0, CSS_MEDIA_VISUAL},
      {"width", 46, 87, 2, 1, CSS_MEDIA_VISUAL},
      {"opacity", 118, 61, 2, 0, CSS_MEDIA_VISUAL},
  };
  for (const Case& c : cases) {
    const CssPropertyRecord* r = Kw_FindCssProperty(c.name, static_cast<int32_t>(strlen(c.name)));
    // A failed lookup ends the test here, before the lines below read through the pointer.
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(Css_RecordNumber(r), c.record) << c.name;
    EXPECT_EQ(r->propId, c.id) << c.name;
    EXPECT_EQ(r->valueType, c.type) << c.name;
    EXPECT_EQ(r->flags, c.flags) << c.name;
    EXPECT_EQ(r->mediaGroups, c.groups) << c.name;
  }
  EXPECT_TRUE(Css_RecordAccepts(Css_PropertyRecord(CSS_REC_CONTENT), CSS_KIND_URL));
  EXPECT_TRUE(Css_RecordAccepts(Css_PropertyRecord(CSS_REC_LINE_HEIGHT), CSS_KIND_NUMBER));
  // A bare number is a matter for each record: line-height takes it, width does not.
  EXPECT_FALSE(Css_RecordAccepts(Css_PropertyRecord(CSS_REC_WIDTH), CSS_KIND_NUMBER));
}

TEST(StyleVocab, KeywordTextsAndRows) {
  EXPECT_STREQ(Css_KeywordText(98), "none");
  EXPECT_STREQ(Css_KeywordText(14), "auto");
  EXPECT_STREQ(Css_KeywordText(62), "inherit");
  EXPECT_STREQ(Css_KeywordText(186), "center");
  EXPECT_STREQ(Css_KeywordText(210), "160x240");
  // A code without a text, even one out of range such as -1, gives an empty string and not null,
  // so the loop below can build a std::string from any result.
  for (int32_t code : {31, 55, 122, 177, 178, 187, 190, 191, 192, 211, 212, 255, -1}) {
    EXPECT_STREQ(Css_KeywordText(code), "") << code;
  }
  // Every code with a text except the second set of center, left and right has a keyword row that
  // carries it, and the row is found ignoring case.
  std::set<uint32_t> seen;
  for (int32_t code = 0; code < CSS_NO_KEYWORD; ++code) {
    const std::string text = Css_KeywordText(code);
    if (text.empty()) continue;
    const std::string upper = Upper(text);
    const CssKeywordRow* row = Kw_FindCssKeyword(upper.data(), static_cast<int32_t>(upper.size()));
    ASSERT_NE(row, nullptr) << text;
    // These codes must still find a row, but its code is not compared. Code 186 reads "center",
    // for example, and that spelling leads to the row with the code of the first set.
    if (code == 186 || code == 188 || code == 189 || code == CSS_KW_ALL) continue;
    EXPECT_EQ(row->code, static_cast<uint32_t>(code)) << text;
    seen.insert(row->code);
  }
  // The set holds each code once, so two texts that led to the same row would make the total fall
  // short.
  EXPECT_EQ(seen.size(), 198u);
  const CssKeywordRow* all = Kw_FindCssKeyword("ALL", 3);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->kwClass, CSS_KWCLASS_ALL);
  const CssKeywordRow* bold = Kw_FindCssKeyword("Bold", 4);
  EXPECT_EQ(bold->kwClass, CSS_KWCLASS_FONT);
  // Some rows carry no code of their own and hold CSS_NO_KEYWORD, so a found row does not imply a
  // usable keyword code.
  EXPECT_EQ(Kw_FindCssKeyword("transparent", 11)->code, CSS_NO_KEYWORD);
  EXPECT_EQ(Kw_FindCssKeyword("spell-out", 9)->code, CSS_NO_KEYWORD);
  EXPECT_EQ(kCssKeywordsRowCount, 252);
}

TEST(StyleVocab, PropertyInfoRows) {
  struct Row {
    int32_t id;
    StylePropInfo info;
  } rows[] = {
      {0, {1, 0, 126, 0x00}},  {1, {6, 3, 211, 0x00}},  {5, {1, 0, 30, 0x05}},   {10, {6, 3, 211, 0x02}},
      {14, {1, 0, 98, 0x34}},  {18, {2, 0, 211, 0x36}}, {30, {1, 0, 63, 0x0c}},  {40, {1, 0, 99, 0x05}},
      {61, {3, 5, 211, 0x00}}, {63, {1, 0, 98, 0x50}},  {89, {6, 0, 98, 0x00}},  {98, {2, 0, 211, 0x04}},
      {100, {4, 0, 211, 0x00}}, {104, {1, 0, 123, 0x00}}, {106, {1, 0, 98, 0x06}}, {108, {1, 0, 98, 0x04}},
  };
  for (const Row& r : rows) {
    const StylePropInfo& info = STYLE_PROP_INFO[r.id];
    EXPECT_EQ(info.valueType, r.info.valueType) << r.id;
    EXPECT_EQ(info.defaultFlags, r.info.defaultFlags) << r.id;
    // These are keyword codes: 98 is the one whose text is "none", while 211 has an empty text.
    EXPECT_EQ(info.initialCode, r.info.initialCode) << r.id;
    EXPECT_EQ(info.bits, r.info.bits) << r.id;
  }
  // The inherited properties are those of the inherited bit.
  int32_t inherited = 0;
  // The sum equals the number of inherited properties only while the mask is 1; a mask of 2 would
  // add 2 for each of them.
  for (const StylePropInfo& info : STYLE_PROP_INFO) inherited += info.bits & STYLE_INFO_INHERITED;
  EXPECT_EQ(inherited, 26);
}

TEST(StyleVocab, AcceptedKeywordsAndMembers) {
  // The first argument here is a record number, where Css_RecordAccepts takes the record itself.
  EXPECT_TRUE(Css_RecordAcceptsKeyword(CSS_REC_WIDTH, CSS_KW_AUTO));
  EXPECT_TRUE(Css_RecordAcceptsKeyword(CSS_REC_WIDTH, CSS_KW_INHERIT));
  EXPECT_FALSE(Css_RecordAcceptsKeyword(CSS_REC_WIDTH, CSS_KW_NONE));
  // Even inherit is not accepted everywhere, so it has to be checked for each record.
  EXPECT_FALSE(Css_RecordAcceptsKeyword(CSS_REC_WAP_ACCESSKEY, CSS_KW_INHERIT));
  EXPECT_TRUE(Css_RecordAcceptsKeyword(CSS_REC_FONT_WEIGHT, 18));  // bold
  EXPECT_TRUE(Css_RecordAcceptsKeyword(CSS_REC_BORDER_TOP_STYLE, CSS_KW_HIDDEN));
  int32_t n = 0;
  const uint8_t* m = Css_ShorthandMembers(CSS_REC_FONT, &n);
  // Stops the test on a wrong count, before m[3] is read.
  ASSERT_EQ(n, 8);
  EXPECT_EQ(m[3], CSS_REC_FONT_SIZE);
  // n still holds 8 from the font call, so this also shows that the count is written as 0 for a
  // record without members.
  Css_ShorthandMembers(CSS_REC_COLOR, &n);
  EXPECT_EQ(n, 0);
  const KwColorRow* face = Kw_FindSystemColor("buttonface", 10);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->row.id, 4);
  EXPECT_EQ(face->color, 0xFFC6C3C6u);
  // The first 10 is the length of the spelling, the second the id of the row.
  EXPECT_EQ(Kw_FindCssPseudo("FIRST-LINE", 10)->row.id, 10);
  EXPECT_EQ(Kw_FindCssPseudo("first-line", 10)->kind, 1u);
  EXPECT_EQ(Kw_FindCssAtRule("Media", 5)->id, 2);
  EXPECT_EQ(Kw_FindCssFunction("url", 3)->usage, 3u);
}

}  // namespace
