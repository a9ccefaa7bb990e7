#include "foundation/text/keyword.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/text/keyword_tables.h"
#include "foundation/text/str_prim.h"

namespace {

int32_t Len(const char* s) { return static_cast<int32_t>(std::string(s).size()); }

TEST(Keyword, Colours) {
  struct Colour {
    const char* name;
    int id;  // -1: any row; -2: not found
    uint32_t color;
  } colours[] = {
      {"aliceblue", 0, 0xFFF0F8FF},  {"cornflower", 17, 0xFFC0F0E0}, {"CornflowerBlue", 18, 0xFF6495ED},
      {"LightGrey", -1, 0xFFD3D3D3}, {"lightgray", -1, 0xFFD3D3D3},  {"yellowgreen", 141, 0xFF9ACD32},
      {"grey", -2, 0},               {"darkgrey", -2, 0},            {"", -2, 0},
  };
  for (const Colour& c : colours) {
    const KwColorRow* row = Kw_FindColorName(c.name, Len(c.name));
    if (c.id == -2) {
      EXPECT_EQ(row, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->color, c.color) << c.name;
    if (c.id >= 0) {
      EXPECT_EQ(row->row.id, c.id) << c.name;
    }
  }
  EXPECT_EQ(kColorNamesRowCount, 142);
  // A prefix of a name is not the name.
  EXPECT_EQ(Kw_FindColorName("aliceblue", 5), nullptr);
}

TEST(Keyword, VocabulariesWithValues) {
  const KwMediaRow* media = Kw_FindMediaType("HandHeld", 8);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->media, 0x1E7u);
  EXPECT_EQ(media->row.id, 4);

  struct Unit {
    const char* name;
    uint32_t unitClass;
    int id;
  } units[] = {{"KHZ", 1, 14}, {"hz", 1, 13}, {"PX", 3, 2}, {"grad", 0, 10}, {"S", 6, 12}};
  for (const Unit& u : units) {
    const KwCssUnitRow* row = Kw_FindCssUnit(u.name, Len(u.name));
    ASSERT_NE(row, nullptr) << u.name;
    EXPECT_EQ(row->unitClass, u.unitClass) << u.name;
    EXPECT_EQ(row->row.id, u.id) << u.name;
  }
  EXPECT_EQ(Kw_FindCssUnit("pxx", 3), nullptr);

  const char* xhtml = "http://www.w3.org/1999/xhtml";
  const KwNamespaceRow* ns = Kw_FindNamespaceUri(xhtml, Len(xhtml));
  ASSERT_NE(ns, nullptr);
  EXPECT_EQ(ns->code, 1u);
  EXPECT_EQ(Kw_FindNamespaceUri("http://www.w3.org/1999/xhtml/", Len(xhtml) + 1), nullptr);
  EXPECT_EQ(Kw_FindNamespaceUri("HTTP://www.w3.org/1999/xhtml", Len(xhtml)), nullptr);
  const char* xmlns = "http://www.w3.org/2000/xmlns/";
  EXPECT_EQ(Kw_FindNamespaceUri(xmlns, Len(xmlns))->row.id, 18);
}

TEST(Keyword, NamesWithoutValues) {
  struct Name {
    const KeywordRow* (*find)(const char*, int32_t);
    const char* name;
    int id;  // -1: not found
  } names[] = {
      {Kw_FindHtmlName, "abbr", 0},          {Kw_FindHtmlName, "HREF", 50},
      {Kw_FindHtmlName, "inputmode", 147},   {Kw_FindHtmlName, "accept-charset", 1},
      {Kw_FindHtmlName, "hrefx", -1},        {Kw_FindMarkupName, "lang", 2},
      {Kw_FindMarkupName, "LANG", -1},       {Kw_FindMarkupName, "space", 3},
      {Kw_FindFontMetric, "X-Height", 23},   {Kw_FindFontMetric, "panose-1", 14},
      {Kw_FindFontMetric, "panose", -1},
  };
  for (const Name& n : names) {
    const KeywordRow* row = n.find(n.name, Len(n.name));
    if (n.id < 0) {
      EXPECT_EQ(row, nullptr) << n.name;
    } else {
      ASSERT_NE(row, nullptr) << n.name;
      EXPECT_EQ(row->id, n.id) << n.name;
    }
  }
  EXPECT_EQ(kHtmlNamesRowCount, 148);
}

TEST(Keyword, Entities) {
  struct Entity {
    const char* name;
    int32_t exact;
    uint32_t codePoint;  // 0: not found
    uint32_t flags;
  } entities[] = {
      {"QUOT", 1, 0x22, 1}, {"Quot", 1, 0, 0},     {"Quot", 0, 0x22, 1}, {"quot", 0, 0x22, 1},
      {"apos", 1, 0x27, 0}, {"copy", 1, 0xA9, 1},  {"COPY", 1, 0xA9, 1}, {"TRADE", 1, 0x2122, 0},
      {"Alpha", 1, 0x391, 0}, {"alpha", 1, 0x3B1, 0}, {"Alpha", 0, 0x391, 0}, {"alpha", 0, 0x3B1, 0},
      {"nbsp", 1, 0xA0, 1}, {"euro", 1, 0x20AC, 0}, {"bogus", 0, 0, 0},
  };
  for (const Entity& e : entities) {
    const KwEntityRow* row = Kw_FindEntityName(e.name, Len(e.name), e.exact);
    if (!e.codePoint) {
      EXPECT_EQ(row, nullptr) << e.name;
      continue;
    }
    ASSERT_NE(row, nullptr) << e.name << " exact " << e.exact;
    EXPECT_EQ(row->codePoint, e.codePoint) << e.name << " exact " << e.exact;
    EXPECT_EQ(row->flags, e.flags) << e.name;
  }
  int withoutSemicolon = 0;
  for (const KwEntityRow& r : kEntityNamesRows) withoutSemicolon += r.flags & KW_ENTITY_NO_SEMICOLON;
  EXPECT_EQ(kEntityNamesRowCount, 260);
  EXPECT_EQ(withoutSemicolon, 106);
}

// Every row of every table is found by its own name, through the chain of its bucket.
TEST(Keyword, EveryRowIsReachable) {
  struct T {
    const KeywordTable* table;
    int32_t rows;
    bool plain;
  } tables[] = {
      {&KW_TABLE_ColorNames, kColorNamesRowCount, false},   {&KW_TABLE_MediaTypes, kMediaTypesRowCount, false},
      {&KW_TABLE_HtmlNames, kHtmlNamesRowCount, false},     {&KW_TABLE_MarkupNames, kMarkupNamesRowCount, true},
      {&KW_TABLE_NamespaceUris, kNamespaceUrisRowCount, true}, {&KW_TABLE_EntityNames, kEntityNamesRowCount, false},
      {&KW_TABLE_FontMetrics, kFontMetricsRowCount, false}, {&KW_TABLE_CssUnits, kCssUnitsRowCount, false},
  };
  for (const T& t : tables) {
    const KeywordDescriptor* d = t.table->descriptor;
    for (int32_t i = 0; i < t.rows; i++) {
      const KeywordRow* row =
          reinterpret_cast<const KeywordRow*>(static_cast<const char*>(t.table->rows) + i * d->rowSize);
      const char* name = Kw_RowName(*t.table, row);
      const uint32_t hash = t.plain ? Str_Hash(name, row->length) : Str_HashNoCase(name, row->length);
      EXPECT_EQ(row->hash, hash & 0xFFFF);
      const KeywordRow* found =
          t.plain ? Kw_Find(d, t.table->pool, t.table->rows, t.table->buckets, name, row->length)
                  : Kw_FindFoldedHash(d, t.table->pool, t.table->rows, t.table->buckets, name, row->length);
      EXPECT_EQ(found, row) << std::string(name, row->length);
      EXPECT_EQ(row->id, i);
    }
  }
}

// The committed tables are what the generator makes from the word lists.
TEST(Keyword, GeneratedTablesAreCurrent) {
  const std::string command = std::string("cd ") + TOBREL_SOURCE_DIR +
                              " && python3 tools/gen_keywords.py --check @tools/keywords/foundation.args";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
