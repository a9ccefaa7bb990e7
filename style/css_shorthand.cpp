// The value parsers of the shorthands and of the properties with a value form of their own. Each
// reads its members' values, fills in what a shorthand leaves out and finishes all member
// declarations together, so that a following !important applies to every member.
#include <cstring>
#include <initializer_list>

#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "foundation/text/str_prim.h"
#include "style/css_parser.h"

namespace {

inline bool AtEnd(const CssParser* p) { return p->left <= 0; }
// Reads 0 once the text is used up, so the callers can compare against ';' or a quote without a
// separate length test.
inline int32_t Cur(const CssParser* p) { return p->left > 0 ? *p->cursor : 0; }
// Cursor and left move together and the step is cut to what remains. Advance(p, 2) with one byte
// left moves one byte and leaves left at 0.
inline void Advance(CssParser* p, int32_t n) {
  if (n > p->left) n = p->left;
  p->cursor += n;
  p->left -= n;
}

// Large enough for the border shorthand, whose three groups start at members 0, 4 and 8 with four
// sides each, so the highest index is 11.
constexpr int32_t kMaxMembers = 12;
// Unit code for a value held in thousandths of a percent, the form Percent() produces: 50% is
// stored as 50000 with this unit.
constexpr uint32_t kPercentMilli = STYLE_UNIT_PERCENT | STYLE_UNIT_MILLI;

// The arrays run in parallel: index i means the same member in records, d and v, and only the
// first count slots are started. The whole set lives on the parser's stack until
// Css_FinishDeclarations is given d and v.
struct Members {
  int32_t count;
  int32_t records[kMaxMembers];
  CssDeclaration d[kMaxMembers];
  CssValue v[kMaxMembers];
};

// Prepares one declaration per member. A record without a member list is treated as its own single
// member, which is why the parsers of plain properties work on index 0 with the same helpers as
// the shorthands.
void StartMembers(CssParser* p, int32_t shorthand, Members* m) {
  const uint8_t* list = Css_ShorthandMembers(shorthand, &m->count);
  if (list == nullptr) {
    m->count = 1;
    m->records[0] = shorthand;
  } else {
    for (int32_t i = 0; i < m->count; ++i) m->records[i] = list[i];
  }
  for (int32_t i = 0; i < m->count; ++i) Css_StartDeclaration(p, m->records[i], &m->d[i], &m->v[i]);
}

// A member counts as given once CSS_DECL_NO_VALUE is cleared. The parsers use this both to refuse
// a second value for a member and to find the members that still need a default.
bool IsSet(const Members* m, int32_t i) { return !(m->d[i].flags & CSS_DECL_NO_VALUE); }
StyleEntry* Entry(Members* m, int32_t i) { return &m->v[i].entry; }
void MarkSet(Members* m, int32_t i) { m->d[i].flags &= static_cast<uint16_t>(~CSS_DECL_NO_VALUE); }

// Writes the keyword code and clears the no-value flag. The entry's valueType, value words and
// property stay as they were.
void SetKeyword(Members* m, int32_t i, int32_t code) {
  Entry(m, i)->code = static_cast<uint8_t>(code);
  MarkSet(m, i);
}

// The end of a declaration: '!', ';', '}' or the end of the text.
bool AtDeclarationEnd(CssParser* p) {
  // Skipping space here lets the value loops use this test as their separator as well: after a
  // false result the cursor stands on the next word. The end character itself is not consumed.
  Css_SkipSpace(p);
  return AtEnd(p) || Cur(p) == '!' || Cur(p) == ';' || Cur(p) == '}';
}

// "inherit" as the whole value.
bool AcceptInherit(CssParser* p) {
  // Cursor and left describe one position, so they are saved and restored as a pair here and in
  // each later retry.
  const uint8_t* c = p->cursor;
  const int32_t left = p->left;
  // The keyword must be followed by the end of the declaration. For "inherit 2px" the match is
  // undone and the caller parses the value from its beginning.
  if (Css_AcceptKeywordRow(p, "inherit", nullptr) && AtDeclarationEnd(p)) return true;
  p->cursor = c;
  p->left = left;
  return false;
}

// Spreads one "inherit" over all members, so a shorthand hands on the keyword for each property it
// stands for.
int32_t FinishInherit(CssParser* p, Members* m, ArenaHandle* head, ArenaHandle* tail) {
  for (int32_t i = 0; i < m->count; ++i) SetKeyword(m, i, CSS_KW_INHERIT);
  return Css_FinishDeclarations(p, m->count, m->d, m->v, head, tail);
}

// One value for member i; the entry changes only when it is taken.
bool TryMember(CssParser* p, Members* m, int32_t i) {
  // Parsing works on a copy that starts from the member's own entry, so the property and other
  // preset fields carry over and a failed attempt leaves the member ready for another try.
  StyleEntry e = *Entry(m, i);
  if (!Css_ParseValue(p, &e, m->records[i], 1)) return false;
  *Entry(m, i) = e;
  MarkSet(m, i);
  return true;
}

// ---- Position pairs -------------------------------------------------------------------------

struct PositionItem {
  // Tells which of the other fields hold the result: value and unit when true, keyword when false.
  bool dimension;
  int32_t value;
  uint32_t unit;  // unit code, plus 8 for thousandths
  int32_t keyword;
};

// Tries a number first and one of the five position words after it. The item is cleared before
// anything is read, so a failed call still leaves defined contents for the caller.
bool ReadPositionItem(CssParser* p, PositionItem* item) {
  *item = PositionItem{};
  CssNumber n;
  const uint8_t* c = p->cursor;
  const int32_t left = p->left;
  if (Css_ReadDimension(p, &n)) {
    if (n.kind == CSS_KIND_INTEGER || n.kind == CSS_KIND_NUMBER) {
      // A bare number other than 0 needs CSS_MODE_UNITLESS. Zero passes in every mode, and both
      // are then treated as pixel lengths.
      if (n.milli != 0 && !(p->modeFlags & CSS_MODE_UNITLESS)) {
        p->cursor = c;
        p->left = left;
        return false;
      }
      n.kind = CSS_KIND_LENGTH;
      n.unitRow = 2;  // pixels
    }
    // A number of another kind, such as an angle or a time, is put back so that the caller can
    // offer the same text to a different member.
    if (n.kind != CSS_KIND_LENGTH && n.kind != CSS_KIND_PERCENTAGE) {
      p->cursor = c;
      p->left = left;
      return false;
    }
    StyleEntry e{};
    Css_NumberToEntry(&n, &e);
    item->dimension = true;
    item->value = static_cast<int32_t>(e.value[0]);
    // Merges the unit bits with the mark for thousandths, because the pair stores one combined
    // code per axis and has no separate valueType for each.
    item->unit = (e.flags & STYLE_FLAG_UNIT_MASK) | (e.valueType == STYLE_VT_MILLI ? STYLE_UNIT_MILLI : 0);
    return true;
  }
  static const char* const kWords[] = {"bottom", "top", "center", "left", "right"};
  static const int32_t kCodes[] = {CSS_KW_BOTTOM, CSS_KW_TOP, CSS_KW_CENTER, CSS_KW_LEFT, CSS_KW_RIGHT};
  for (int32_t i = 0; i < 5; ++i) {
    if (Css_AcceptKeywordRow(p, kWords[i], nullptr)) {
      item->keyword = kCodes[i];
      return true;
    }
  }
  return false;
}

int32_t Percent(int32_t percent) { return percent * 1000; }

// Reads one or two items and turns them into an x and a y with a unit each. The entry is written
// only after the combination has been accepted; a refused combination puts the parser back before
// the first item.
bool Css_ReadPositionPair(CssParser* p, StyleEntry* e) {
  const uint8_t* c = p->cursor;
  const int32_t left = p->left;
  PositionItem a, b;
  if (!ReadPositionItem(p, &a)) return false;
  Css_SkipSpace(p);
  // A second item is optional. In a background such as "left url(a.png)" this read fails, the pair
  // is made from "left" alone, and the address is left for the image member.
  const bool two = ReadPositionItem(p, &b);
  int32_t x = 0, y = 0;
  uint32_t ux = kPercentMilli, uy = kPercentMilli;
  bool ok = true;
  // The words allowed on the vertical axis. "10px left" fails here, since a word after a length
  // has to be the y part.
  auto kwY = [&](int32_t k, int32_t* v) {
    if (k == CSS_KW_BOTTOM) *v = Percent(100);
    else if (k == CSS_KW_TOP) *v = 0;
    else if (k == CSS_KW_CENTER) *v = Percent(50);
    else return false;
    return true;
  };
  // The words allowed on the horizontal axis, used when a word comes before a length: "right 10px"
  // gives x 100% and y 10px.
  auto kwX = [&](int32_t k, int32_t* v) {
    if (k == CSS_KW_LEFT) *v = 0;
    else if (k == CSS_KW_CENTER) *v = Percent(50);
    else if (k == CSS_KW_RIGHT) *v = Percent(100);
    else return false;
    return true;
  };
  if (two && a.dimension && b.dimension) {
    x = a.value, ux = a.unit, y = b.value, uy = b.unit;
  } else if (two && a.dimension) {
    x = a.value, ux = a.unit;
    ok = kwY(b.keyword, &y);
  } else if (two && b.dimension) {
    y = b.value, uy = b.unit;
    ok = kwX(a.keyword, &x);
  } else if (!two && a.dimension) {
    // A lone length or percentage is the x part and y becomes 50%, so "10px" means 10px 50%.
    x = a.value, ux = a.unit, y = Percent(50);
  } else {
    // Keywords: the one whose text begins with the smaller byte first; one alone goes with center.
    int32_t k1 = a.keyword, k2 = two ? b.keyword : CSS_KW_CENTER;
    const char f1 = Css_KeywordText(k1)[0], f2 = Css_KeywordText(k2)[0];
    if (f2 < f1) {
      const int32_t t = k1;
      k1 = k2;
      k2 = t;
    }
    if (k1 == CSS_KW_BOTTOM) {
      y = Percent(100);
      if (k2 == CSS_KW_CENTER) x = Percent(50);
      else if (k2 == CSS_KW_LEFT) x = 0;
      else if (k2 == CSS_KW_RIGHT) x = Percent(100);
      else y = 0;
    } else if (k1 == CSS_KW_CENTER) {
      if (k2 == CSS_KW_BOTTOM) x = Percent(50), y = Percent(100);
      else if (k2 == CSS_KW_TOP) x = Percent(50), y = 0;
      else if (k2 == CSS_KW_CENTER) x = Percent(50), y = Percent(50);
      else if (k2 == CSS_KW_LEFT) x = 0, y = Percent(50);
      else if (k2 == CSS_KW_RIGHT) x = Percent(100), y = Percent(50);
    } else if (k1 == CSS_KW_LEFT || k1 == CSS_KW_RIGHT) {
      // Center and bottom sort ahead of left and right, so pairs with them were settled above.
      // "right top" sets x to 100000 and keeps y at 0; "left top" needs no assignment because both
      // start at 0.
      if (k1 == CSS_KW_RIGHT && k2 == CSS_KW_TOP) x = Percent(100);
    } else {
      // Top sorts last, so it can be the first word here only when both words are top, which is
      // refused.
      ok = false;
    }
  }
  if (!ok) {
    p->cursor = c;
    p->left = left;
    return false;
  }
  // Layout of a pair: value[0] holds the x unit in its low 16 bits and the y unit in its high 16
  // bits, value[1] is x and value[2] is y. Css_ParseBorderSpacing writes the same layout.
  e->valueType = STYLE_VT_PAIR;
  e->code = CSS_NO_KEYWORD;
  e->value[0] = (ux & 0xFFFF) | (uy << 16);
  e->value[1] = static_cast<uint32_t>(x);
  e->value[2] = static_cast<uint32_t>(y);
  return true;
}

// The position a background gets when it names none: 0% 0%, in the same pair layout that
// Css_ReadPositionPair writes.
void SetInitialPosition(StyleEntry* e) {
  e->valueType = STYLE_VT_PAIR;
  e->code = CSS_NO_KEYWORD;
  e->value[0] = kPercentMilli | (kPercentMilli << 16);
  e->value[1] = 0;
  e->value[2] = 0;
}

// ---- Texts ----------------------------------------------------------------------------------

bool SetText(CssParser* p, StyleEntry* e, const CssSpan* span) {
  // The entry stores a reference number and not the characters. Zero means that no reference could
  // be made; the parser is then flagged and the entry keeps its earlier contents.
  const uint32_t ref = Css_AtomReference(p, Css_InternText(p, span), 0);
  if (!ref) {
    p->flags |= CSS_PARSER_ERROR;
    return false;
  }
  e->valueType = STYLE_VT_TEXT;
  e->code = CSS_NO_KEYWORD;
  e->value[0] = ref;
  return true;
}

// ---- The parsers ----------------------------------------------------------------------------

int32_t ParseRefuse(CssParser*, int32_t, ArenaHandle*, ArenaHandle*) { return 0; }

// Takes the parts in any order, one per turn of the loop. A member already set is not offered
// again, so a second colour finds no taker and the whole value is refused. For "red" the colour
// comes from the text and the other four members from the defaults below.
int32_t Css_ParseBackground(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  if (AcceptInherit(p)) return FinishInherit(p, &m, head, tail);
  // These indices must match the order in which Css_ShorthandMembers lists the background's
  // members, since they select the record each value is parsed for.
  enum { IMAGE = 0, ATTACHMENT = 1, COLOR = 2, REPEAT = 3, POSITION = 4 };
  int32_t words = 0;
  while (!AtDeclarationEnd(p)) {
    bool taken = false;
    // Position has its own reader because it may use up two words at once, while the members in
    // the loop below go through Css_ParseValue.
    if (!IsSet(&m, POSITION) && Css_ReadPositionPair(p, Entry(&m, POSITION))) {
      MarkSet(&m, POSITION);
      taken = true;
    }
    for (int32_t i : {IMAGE, ATTACHMENT, COLOR, REPEAT}) {
      if (taken) break;
      if (!IsSet(&m, i) && TryMember(p, &m, i)) taken = true;
    }
    if (!taken) {
      p->flags |= CSS_PARSER_ERROR;
      return 0;
    }
    ++words;
  }
  // An empty value is refused without raising the error flag, unlike a word that no member
  // accepts.
  if (words == 0) return 0;
  // From here on each member left out gets a default, so the shorthand finishes with a value for
  // all five.
  if (!IsSet(&m, ATTACHMENT)) SetKeyword(&m, ATTACHMENT, CSS_KW_SCROLL);
  if (!IsSet(&m, COLOR)) {
    StyleEntry* e = Entry(&m, COLOR);
    e->valueType = STYLE_VT_COLOR;
    // For a colour the unit bits of flags hold the colour form, so only those bits are replaced
    // and the remaining flags are kept.
    e->flags = static_cast<uint8_t>((e->flags & ~STYLE_FLAG_UNIT_MASK) | STYLE_COLOR_HEX6);
    e->value[0] = 0;
    MarkSet(&m, COLOR);
  }
  if (!IsSet(&m, IMAGE)) SetKeyword(&m, IMAGE, CSS_KW_NONE);
  if (!IsSet(&m, REPEAT)) SetKeyword(&m, REPEAT, CSS_KW_REPEAT);
  if (!IsSet(&m, POSITION)) {
    SetInitialPosition(Entry(&m, POSITION));
    MarkSet(&m, POSITION);
  }
  return Css_FinishDeclarations(p, m.count, m.d, m.v, head, tail);
}

int32_t Css_ParsePositionValue(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  if (AcceptInherit(p)) return FinishInherit(p, &m, head, tail);
  // The pair has to be the entire value. "10px 20px 30px" reads two items, then fails the end test
  // and is refused.
  if (!Css_ReadPositionPair(p, Entry(&m, 0)) || !AtDeclarationEnd(p)) return 0;
  MarkSet(&m, 0);
  return Css_FinishDeclarations(p, 1, m.d, m.v, head, tail);
}

// Borders and the outline: up to one width, one style and one colour in any order, each copied
// to every side of its group. `order` lists the groups in the order they are tried.
int32_t Css_ParseBorderShorthand(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail, int32_t sides,
                             const int32_t first[3], const int32_t order[3]) {
  Members m;
  StartMembers(p, record, &m);
  if (AcceptInherit(p)) return FinishInherit(p, &m, head, tail);
  // The loop below treats this flag as the outcome of its own member parses, so a flag left from
  // earlier text has to be cleared first.
  p->flags &= ~CSS_PARSER_ERROR;
  // Indexed by group (width, style, colour) and not by member. Each group can be used once, so the
  // second length in "1px 2px" is not taken as a width again.
  bool open[3] = {true, true, true};
  int32_t words = 0;
  while (!AtDeclarationEnd(p)) {
    bool taken = false;
    for (int32_t k = 0; k < 3 && !taken; ++k) {
      const int32_t g = order[k];
      if (!open[g]) continue;
      const int32_t i = first[g];
      if (TryMember(p, &m, i)) {
        // Copies the value of the first side to the others. With four sides, "solid" is parsed
        // into member 4 and copied to 5, 6 and 7. The property is put back after each copy because
        // it tells the entries apart.
        for (int32_t s = 1; s < sides; ++s) {
          const uint8_t property = Entry(&m, i + s)->property;
          *Entry(&m, i + s) = *Entry(&m, i);
          Entry(&m, i + s)->property = property;
          MarkSet(&m, i + s);
        }
        open[g] = false;
        taken = true;
      }
    }
    // A member parser may accept a value and still raise the error flag, so both conditions end
    // the shorthand.
    if (!taken || (p->flags & CSS_PARSER_ERROR)) {
      p->flags |= CSS_PARSER_ERROR;
      return 0;
    }
    ++words;
  }
  if (words == 0) return 0;
  // Members of a group that the value did not mention are passed on without a value set here;
  // unlike the background parser, this one fills in no defaults.
  return Css_FinishDeclarations(p, m.count, m.d, m.v, head, tail);
}

// Group starts: width, style, colour.
int32_t Css_ParseBorder(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  static const int32_t kFirst[3] = {0, 4, 8};
  static const int32_t kOrder[3] = {0, 1, 2};
  return Css_ParseBorderShorthand(p, record, head, tail, 4, kFirst, kOrder);
}
// One side: its width, style and colour (the side's members follow from the record).
int32_t ParseBorderSide(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  // With sides at 1 the copy loop does not run, so each group is exactly one member.
  static const int32_t kFirst[3] = {0, 1, 2};
  static const int32_t kOrder[3] = {0, 1, 2};
  return Css_ParseBorderShorthand(p, record, head, tail, 1, kFirst, kOrder);
}
int32_t Css_ParseBorderTop(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  return ParseBorderSide(p, record, head, tail);
}
int32_t Css_ParseBorderRight(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  return ParseBorderSide(p, record, head, tail);
}
int32_t Css_ParseBorderBottom(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  return ParseBorderSide(p, record, head, tail);
}
int32_t Css_ParseBorderLeft(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  return ParseBorderSide(p, record, head, tail);
}
int32_t Css_ParseOutline(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  static const int32_t kFirst[3] = {2, 1, 0};  // the members are colour, style, width
  // Group numbers, tried from colour to width: group 2 maps to member 0, group 1 to member 1 and
  // group 0 to member 2.
  static const int32_t kOrder[3] = {2, 1, 0};
  return Css_ParseBorderShorthand(p, record, head, tail, 1, kFirst, kOrder);
}

// Collects up to four values first and assigns them to the sides afterwards, because the side a
// value belongs to depends on how many there are.
int32_t Css_ParseFourSides(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  if (AcceptInherit(p)) return FinishInherit(p, &m, head, tail);
  StyleEntry values[4];
  int32_t n = 0;
  while (n < 4) {
    if (n > 0) {
      Css_SkipSpace(p);
      // In this mode one comma between two values is accepted as a separator; without it a comma
      // ends the reading.
      if ((p->modeFlags & CSS_MODE_COMMA_SIDES) && Css_AcceptChar(p, ',')) Css_SkipSpace(p);
    }
    // Each value starts from the entry of the member with the same index, and works in a separate
    // array so the members stay untouched until the count is known.
    values[n] = *Entry(&m, n);
    if (!Css_ParseValue(p, &values[n], m.records[n], 1)) break;
    ++n;
  }
  if (n == 0) return 0;
  // Text after the values, such as a fifth length, refuses the declaration unless a mode allows
  // it: CSS_MODE_OPEN_END drops the test, and CSS_MODE_LEFTOVER_WORDS skips the rest and keeps the
  // values already read.
  if (!(p->modeFlags & CSS_MODE_OPEN_END) && !AtDeclarationEnd(p)) {
    if (!(p->modeFlags & CSS_MODE_LEFTOVER_WORDS)) return 0;
    Css_SkipToDeclarationEnd(p);
  }
  // The row is the number of values minus one, the column is the side in CSS order top, right,
  // bottom, left. Three values use row {0, 1, 2, 1}, so "1px 2px 3px" gives 1px, 2px, 3px and 2px.
  static const int32_t kFrom[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  for (int32_t side = 0; side < 4; ++side) {
    // The copied value may come from another side's entry, so this side's property is saved and
    // written back.
    const uint8_t property = Entry(&m, side)->property;
    *Entry(&m, side) = values[kFrom[n - 1][side]];
    Entry(&m, side)->property = property;
    MarkSet(&m, side);
  }
  return Css_FinishDeclarations(p, 4, m.d, m.v, head, tail);
}

// border-color reads its four sides as the other four-side shorthands do.
int32_t Css_ParseBorderColor(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  return Css_ParseFourSides(p, record, head, tail);
}

// Takes everything up to the end of the declaration as one text, commas included. Since
// Css_ReadRawText returns 1 in every case, the length test is what refuses an empty value.
int32_t ReadRawTextInto(CssParser* p, StyleEntry* e) {
  CssSpan span;
  if (!Css_ReadRawText(p, &span) || span.length == 0) return 0;
  return SetText(p, e, &span) ? 1 : 0;
}

// Reads optional style, variant and weight, then a required size, an optional "/line-height", and
// the rest as family. "italic 12px/1.5 Arial, serif" sets STYLE, SIZE, LINE_HEIGHT and the family
// text "Arial, serif"; the other members get their defaults.
int32_t Css_ParseFont(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  enum { STYLE = 0, VARIANT = 1, WEIGHT = 2, SIZE = 3, LINE_HEIGHT = 4, FAMILY = 5, STRETCH = 6, SIZE_ADJUST = 7 };
  if (AcceptInherit(p)) return FinishInherit(p, &m, head, tail);
  static const char* const kSystemFonts[] = {"caption", "icon", "menu", "message-box", "small-caption", "status-bar"};
  for (const char* font : kSystemFonts) {
    const uint8_t* c = p->cursor;
    const int32_t left = p->left;
    // A system font word counts only as the entire value. The members are then finished without
    // any value being set here. Otherwise the word is put back and parsed as an ordinary font
    // value.
    if (Css_AcceptKeywordRow(p, font, nullptr) && AtDeclarationEnd(p)) {
      return Css_FinishDeclarations(p, m.count, m.d, m.v, head, tail);
    }
    p->cursor = c;
    p->left = left;
  }
  bool normal = false;
  while (!AtDeclarationEnd(p)) {
    // "normal" fits style, variant and weight alike, so it is noted and not assigned to one of
    // them; that leaves all three open for later words.
    if (Css_AcceptKeywordRow(p, "normal", nullptr)) {
      normal = true;
      continue;
    }
    bool taken = false;
    for (int32_t i : {STYLE, VARIANT, WEIGHT}) {
      if (!taken && !IsSet(&m, i) && TryMember(p, &m, i)) taken = true;
    }
    // The first word that is none of the three ends the loop without an error, because it should
    // be the size.
    if (!taken) break;
  }
  // The size is required: "bold Arial" stops here with the error flag, as "Arial" is no size.
  if (!TryMember(p, &m, SIZE)) {
    p->flags |= CSS_PARSER_ERROR;
    return 0;
  }
  if (normal) {
    for (int32_t i : {STYLE, VARIANT, WEIGHT}) {
      if (!IsSet(&m, i)) SetKeyword(&m, i, CSS_KW_NORMAL);
    }
  }
  Css_SkipSpace(p);
  // A slash commits to a line height; if none follows, the whole declaration is refused.
  if (Css_AcceptChar(p, '/')) {
    Css_SkipSpace(p);
    if (!TryMember(p, &m, LINE_HEIGHT)) return 0;
  }
  Css_SkipSpace(p);
  if (!ReadRawTextInto(p, Entry(&m, FAMILY))) return 0;
  MarkSet(&m, FAMILY);
  // STRETCH is not read from the value at all, so it gets normal here, just as SIZE_ADJUST gets
  // none below.
  for (int32_t i : {STYLE, VARIANT, WEIGHT, LINE_HEIGHT, STRETCH}) {
    if (!IsSet(&m, i)) SetKeyword(&m, i, CSS_KW_NORMAL);
  }
  if (!IsSet(&m, SIZE_ADJUST)) SetKeyword(&m, SIZE_ADJUST, CSS_KW_NONE);
  return Css_FinishDeclarations(p, m.count, m.d, m.v, head, tail);
}

int32_t Css_ParseFontFamily(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  if (AcceptInherit(p)) return FinishInherit(p, &m, head, tail);
  if (!ReadRawTextInto(p, Entry(&m, 0))) return 0;
  MarkSet(&m, 0);
  return Css_FinishDeclarations(p, 1, m.d, m.v, head, tail);
}

// Accepts type, position and image in any order and fills in disc, outside and none for those left
// out.
int32_t Css_ParseListStyle(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  enum { TYPE = 0, POSITION = 1, IMAGE = 2 };
  if (AcceptInherit(p)) return FinishInherit(p, &m, head, tail);
  bool none = false;
  int32_t words = 0;
  while (!AtDeclarationEnd(p)) {
    ++words;
    // "none" is valid for both the type and the image, so it is remembered here and applied to
    // both after the loop.
    if (Css_AcceptKeywordRow(p, "none", nullptr)) {
      none = true;
      continue;
    }
    bool taken = false;
    for (int32_t i : {TYPE, POSITION, IMAGE}) {
      if (!taken && TryMember(p, &m, i)) taken = true;
    }
    if (!taken) {
      p->flags |= CSS_PARSER_ERROR;
      return 0;
    }
  }
  if (words == 0) return 0;
  if (none) {
    SetKeyword(&m, TYPE, CSS_KW_NONE);
    SetKeyword(&m, IMAGE, CSS_KW_NONE);
  }
  if (!IsSet(&m, TYPE)) SetKeyword(&m, TYPE, CSS_KW_DISC);
  if (!IsSet(&m, POSITION)) SetKeyword(&m, POSITION, CSS_KW_OUTSIDE);
  if (!IsSet(&m, IMAGE)) SetKeyword(&m, IMAGE, CSS_KW_NONE);
  return Css_FinishDeclarations(p, m.count, m.d, m.v, head, tail);
}

int32_t Css_ParseTextDecoration(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  if (AcceptInherit(p)) return FinishInherit(p, &m, head, tail);
  // Word i stands for bit kBits[i]; the two tables must stay in the same order.
  static const char* const kWords[] = {"none", "underline", "overline", "line-through", "blink"};
  static const uint32_t kBits[] = {0, 1, 2, 4, 8};
  uint32_t bits = 0;
  int32_t words = 0;
  while (!AtDeclarationEnd(p)) {
    int32_t found = -1;
    for (int32_t i = 0; i < 5 && found < 0; ++i) {
      if (Css_AcceptKeywordRow(p, kWords[i], nullptr)) found = i;
    }
    if (found < 0) {
      // Normally an unknown word refuses the declaration. With CSS_MODE_LEFTOVER_WORDS it is
      // skipped without being counted, so a value made of unknown words alone is still refused
      // below.
      if (!(p->modeFlags & CSS_MODE_LEFTOVER_WORDS)) {
        p->flags |= CSS_PARSER_ERROR;
        return 0;
      }
      CssSpan skipped;
      // Moving one byte when no identifier can be read guarantees that the loop makes progress.
      if (!Css_ReadIdent(p, &skipped)) Advance(p, 1);
      continue;
    }
    // Words add up, and "none" clears what came before: "underline blink" gives 1 | 8 = 9,
    // "underline none overline" gives 2.
    bits = found == 0 ? 0 : bits | kBits[found];
    ++words;
  }
  if (words == 0) return 0;
  StyleEntry* e = Entry(&m, 0);
  e->valueType = STYLE_VT_BITS;
  e->code = CSS_NO_KEYWORD;
  e->value[0] = bits;
  MarkSet(&m, 0);
  return Css_FinishDeclarations(p, 1, m.d, m.v, head, tail);
}

// Accepts rect() with four edges, or one of the keywords inherit and auto. "inherit" is handled in
// the keyword branch here, not through AcceptInherit.
int32_t Css_ParseClip(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  const uint8_t* start = p->cursor;
  const int32_t left = p->left;
  CssSpan ident;
  if (!Css_ReadIdent(p, &ident)) return 0;
  StyleEntry* e = Entry(&m, 0);
  if (Str_EqualCStrNoCase(ident.text, ident.length, "rect") && Css_AcceptChar(p, '(')) {
    uint32_t kinds = 0;
    for (int32_t side = 0; side < 4; ++side) {
      Css_SkipSpace(p);
      // The comma between edges is optional, so "rect(1px 2px 3px 4px)" and the form with commas
      // both work.
      if (side > 0 && Css_AcceptChar(p, ',')) Css_SkipSpace(p);
      StyleEntry v{};
      v.valueType = STYLE_VT_INT;
      v.code = CSS_NO_KEYWORD;
      // An edge is parsed with the value rules of the top property. Those rules let through more
      // than an edge may be, so inherit and percentages are sorted out here.
      if (!Css_ParseValue(p, &v, CSS_REC_TOP, 1) || v.code == CSS_KW_INHERIT ||
          (v.code == CSS_NO_KEYWORD && (v.flags & STYLE_FLAG_UNIT_MASK) == STYLE_UNIT_PERCENT)) {
        return 0;
      }
      uint32_t kind = 0;
      if (v.code == CSS_KW_AUTO) {
        kind = STYLE_UNIT_AUTO;
        e->value[1 + side] = 0;
      } else {
        kind = (v.flags & STYLE_FLAG_UNIT_MASK) | (v.valueType == STYLE_VT_MILLI ? STYLE_UNIT_MILLI : 0);
        e->value[1 + side] = v.value[0];
      }
      // One byte of unit code per edge: edge 0 in bits 0 to 7, edge 3 in bits 24 to 31. The
      // matching numbers are in value[1] to value[4], with 0 stored for auto.
      kinds |= kind << (8 * side);
    }
    Css_SkipSpace(p);
    if (!Css_AcceptChar(p, ')')) return 0;
    e->valueType = STYLE_VT_RECT;
    e->code = CSS_NO_KEYWORD;
    e->value[0] = kinds;
  } else {
    // The identifier has already been consumed, so the parser goes back for the keyword match,
    // which also writes the code into the entry.
    p->cursor = start;
    p->left = left;
    if (Css_AcceptKeywordRow(p, "inherit", e) || Css_AcceptKeywordRow(p, "auto", e)) {
    } else {
      return 0;
    }
  }
  if (!AtDeclarationEnd(p)) return 0;
  MarkSet(&m, 0);
  return Css_FinishDeclarations(p, 1, m.d, m.v, head, tail);
}

int32_t Css_ParseOverflow(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  if (AcceptInherit(p)) return FinishInherit(p, &m, head, tail);
  if (!TryMember(p, &m, 0)) {
    p->flags |= CSS_PARSER_ERROR;
    return 0;
  }
  Css_SkipSpace(p);
  // With a single value the second member repeats the first, keeping its own property. If a second
  // word is present but not accepted, the end test below refuses the declaration.
  if (AtDeclarationEnd(p) || !TryMember(p, &m, 1)) {
    const uint8_t property = Entry(&m, 1)->property;
    *Entry(&m, 1) = *Entry(&m, 0);
    Entry(&m, 1)->property = property;
    MarkSet(&m, 1);
  }
  if (!AtDeclarationEnd(p)) return 0;
  return Css_FinishDeclarations(p, 2, m.d, m.v, head, tail);
}

// Reads one or two lengths with the same treatment of bare numbers as ReadPositionItem, but
// percentages and negative lengths are not taken.
int32_t Css_ParseBorderSpacing(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  if (AcceptInherit(p)) return FinishInherit(p, &m, head, tail);
  int32_t values[2];
  uint32_t units[2];
  int32_t n = 0;
  while (n < 2) {
    Css_SkipSpace(p);
    CssNumber num;
    const uint8_t* c = p->cursor;
    const int32_t left = p->left;
    if (!Css_ReadDimension(p, &num)) break;
    if (num.kind == CSS_KIND_INTEGER || num.kind == CSS_KIND_NUMBER) {
      if (num.milli != 0 && !(p->modeFlags & CSS_MODE_UNITLESS)) {
        p->cursor = c;
        p->left = left;
        break;
      }
      num.kind = CSS_KIND_LENGTH;
      num.unitRow = 2;
    }
    if (num.kind != CSS_KIND_LENGTH || num.milli < 0) {
      // Going back makes the end test below see the refused number, so "2px -1px" is not mistaken
      // for a single value.
      p->cursor = c;
      p->left = left;
      break;
    }
    StyleEntry e{};
    Css_NumberToEntry(&num, &e);
    values[n] = static_cast<int32_t>(e.value[0]);
    units[n] = (e.flags & STYLE_FLAG_UNIT_MASK) | (e.valueType == STYLE_VT_MILLI ? STYLE_UNIT_MILLI : 0);
    ++n;
  }
  if (n == 0 || !AtDeclarationEnd(p)) {
    // Any other value is ignored without an error.
    Css_SkipToDeclarationEnd(p);
    return 1;
  }
  // One length serves both directions: "2px" is stored as 2px 2px.
  if (n == 1) {
    values[1] = values[0];
    units[1] = units[0];
  }
  StyleEntry* e = Entry(&m, 0);
  e->valueType = STYLE_VT_PAIR;
  e->code = CSS_NO_KEYWORD;
  e->value[0] = (units[0] & 0xFFFF) | (units[1] << 16);
  e->value[1] = static_cast<uint32_t>(values[0]);
  e->value[2] = static_cast<uint32_t>(values[1]);
  MarkSet(&m, 0);
  return Css_FinishDeclarations(p, 1, m.d, m.v, head, tail);
}

// Addresses are read past and not stored; the entry gets only the closing keyword. "url(a.cur) 4
// 8, pointer" ends as pointer.
int32_t Css_ParseCursor(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  for (;;) {
    Css_SkipSpace(p);
    CssSpan url;
    if (!Css_ReadUrl(p, &url)) break;
    // Up to two numbers may follow an address, the hot spot of the cursor image.
    for (int32_t i = 0; i < 2; ++i) {
      Css_SkipSpace(p);
      CssNumber n;
      if (!Css_ReadNumber(p, &n)) break;
    }
    Css_SkipSpace(p);
    // Each address must be followed by a comma, which makes the closing keyword mandatory.
    if (!Css_AcceptChar(p, ',')) return 0;
  }
  CssSpan ident;
  if (!Css_ReadIdent(p, &ident)) return 0;
  const CssKeywordRow* kw = reinterpret_cast<const CssKeywordRow*>(Css_LookupSpan(p, CSS_TABLE_VALUE_KEYWORDS, &ident));
  // The table holds the keywords of all properties, so the record is asked whether this one is
  // valid for it. "inherit" passes the same test here.
  if (kw == nullptr || !Css_RecordAcceptsKeyword(record, static_cast<int32_t>(kw->code)) || !AtDeclarationEnd(p)) return 0;
  StyleEntry* e = Entry(&m, 0);
  e->valueType = STYLE_VT_KEYWORD;
  e->code = static_cast<uint8_t>(kw->code);
  MarkSet(&m, 0);
  return Css_FinishDeclarations(p, 1, m.d, m.v, head, tail);
}

// Whether the span is the name, ignoring ASCII case.
bool SpanIs(const CssSpan* span, const char* name) {
  // Only the span is folded to lower case, so name must be given in lower case.
  int32_t i = 0;
  for (; name[i] != 0; ++i) {
    if (i >= span->length) return false;
    char c = span->text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  // Rejects a longer span that merely begins with the name: "counters" compared with "counter"
  // stops at 7 while the length is 8.
  return i == span->length;
}

// An identifier that names something of the author's (a counter, an attribute): not a keyword the
// value itself uses.
bool ReadName(CssParser* p, CssSpan* name) {
  Css_SkipSpace(p);
  return Css_ReadIdent(p, name) && !SpanIs(name, "inherit") && !SpanIs(name, "none") && !SpanIs(name, "initial");
}

// One item of a content list (CSS 2.1 12.2): a string, an address, counter(name[, style]),
// counters(name, string[, style]), attr(name) or one of the four quote keywords.
bool ReadContentItem(CssParser* p) {
  // Checks the form of an item and moves past it without storing anything. After a false result
  // the cursor may stand inside the item.
  CssSpan span;
  if ((Cur(p) == '"' || Cur(p) == '\'') && Css_ReadString(p, &span)) return true;
  if (Css_ReadUrl(p, &span)) return true;
  if (!Css_ReadIdent(p, &span)) return false;
  if (SpanIs(&span, "open-quote") || SpanIs(&span, "close-quote") || SpanIs(&span, "no-open-quote") ||
      SpanIs(&span, "no-close-quote")) {
    return true;
  }
  const bool counter = SpanIs(&span, "counter"), counters = SpanIs(&span, "counters"), attr = SpanIs(&span, "attr");
  // The parenthesis has to follow the name directly, with no space skipped in between.
  if ((!counter && !counters && !attr) || !Css_AcceptChar(p, '(')) return false;
  CssSpan name;
  if (!ReadName(p, &name)) return false;
  Css_SkipSpace(p);
  // Only counters() has the separator string, and it is required there.
  if (counters) {
    if (!Css_AcceptChar(p, ',')) return false;
    Css_SkipSpace(p);
    if (Cur(p) != '"' && Cur(p) != '\'') return false;
    if (!Css_ReadString(p, &span)) return false;
    Css_SkipSpace(p);
  }
  // The list style is optional for both counter forms; attr() goes straight to the closing
  // parenthesis.
  if (!attr && Css_AcceptChar(p, ',')) {
    CssSpan style;
    if (!ReadName(p, &style)) {
      if (!SpanIs(&style, "none")) return false;
    }
    Css_SkipSpace(p);
  }
  return Css_AcceptChar(p, ')') != 0;
}

// The value text from start to the cursor as written (escapes kept, trailing space dropped),
// behind the prefix when one is given, as the entry's text.
bool SetRawText(CssParser* p, StyleEntry* e, const uint8_t* start, const char* prefix) {
  const uint8_t* end = p->cursor;
  while (end > start && (Str_CharClassTable[end[-1]] & CHAR_CLASS_SPACE)) --end;
  const int32_t length = static_cast<int32_t>(end - start);
  const int32_t prefixLength = prefix ? Str_Len(prefix) : 0;
  // Prefix and text are joined in a temporary buffer because Atom_Intern is given one continuous
  // run. The buffer is freed right after that call.
  char* text = static_cast<char*>(Mem_Alloc(length + prefixLength + 1));
  if (text == nullptr) {
    p->flags |= CSS_PARSER_ERROR;
    return false;
  }
  if (prefixLength) Str_MemCopy(text, prefix, prefixLength);
  Str_MemCopy(text + prefixLength, start, length);
  Atom atom = Atom_Intern(text, length + prefixLength, 0);
  Mem_Free(text);
  const uint32_t ref = atom ? Css_AtomReference(p, atom, 0) : 0;
  // The hold obtained from Atom_Intern is given back whether or not a reference was made; the
  // entry keeps just the reference number.
  if (atom) Atom_Release(atom);
  if (!ref) {
    p->flags |= CSS_PARSER_ERROR;
    return false;
  }
  e->valueType = STYLE_VT_TEXT;
  e->code = CSS_NO_KEYWORD;
  e->value[0] = ref;
  return true;
}

int32_t Css_ParseContent(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  StyleEntry* e = Entry(&m, 0);
  // Set up front as a text without a reference, so a value that cannot be read still finishes as a
  // valid, empty entry.
  e->valueType = STYLE_VT_TEXT;
  e->code = CSS_NO_KEYWORD;
  e->value[0] = 0;
  const uint8_t* start = p->cursor;
  const int32_t left = p->left;
  CssSpan text;
  // The end test separates a lone string from a list that begins with one: "a" counter(x) fails it
  // and is read again as a list.
  if ((Cur(p) == '"' || Cur(p) == '\'') && Css_ReadString(p, &text) && AtDeclarationEnd(p)) {
    // One string: the text itself.
    if (!SetText(p, e, &text)) return 0;
  } else {
    // A list keeps its text as written behind the list mark, for the document handler to make the
    // content of each element from; anything else (none, normal, what cannot be read) gives a
    // string entry without text.
    p->cursor = start;
    p->left = left;
    int32_t items = 0;
    bool list = true;
    while (!AtDeclarationEnd(p)) {
      if (!ReadContentItem(p)) {
        list = false;
        break;
      }
      items++;
    }
    if (list && items > 0) {
      if (!SetRawText(p, e, start, CSS_CONTENT_LIST_MARK)) return 0;
    } else {
      // Strings and addresses are stepped over as units, so a ';' or '}' inside them does not end
      // the value early.
      while (!AtEnd(p) && Cur(p) != '!' && Cur(p) != ';' && Cur(p) != '}') {
        CssSpan s;
        if ((Cur(p) == '"' || Cur(p) == '\'') && Css_ReadString(p, &s)) continue;
        if (Css_ReadUrl(p, &s)) continue;
        Advance(p, 1);
      }
    }
  }
  MarkSet(&m, 0);
  return Css_FinishDeclarations(p, 1, m.d, m.v, head, tail);
}

// "none" alone as the whole value: the entry takes the keyword and the declaration is finished, its
// result in *finished; else the parser is back where it was and false.
bool FinishNone(CssParser* p, Members* m, StyleEntry* e, ArenaHandle* head, ArenaHandle* tail, int32_t* finished) {
  const uint8_t* c = p->cursor;
  const int32_t left = p->left;
  // The result goes through *finished because Css_FinishDeclarations returns a number of its own;
  // the bool tells only whether "none" was handled.
  if (Css_AcceptKeywordRow(p, "none", e) && AtDeclarationEnd(p)) {
    e->valueType = STYLE_VT_KEYWORD;
    MarkSet(m, 0);
    *finished = Css_FinishDeclarations(p, 1, m->d, m->v, head, tail);
    return true;
  }
  p->cursor = c;
  p->left = left;
  return false;
}

// counter-reset and counter-increment (CSS 2.1 12.4): none, or names each with an optional integer,
// kept as written for the document handler.
int32_t ParseCounters(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  // The loop checks the form, and the text is then stored as a whole. "chapter section 2" counts
  // two names, and the missing number after "chapter" is left for the reader of the text.
  Members m;
  StartMembers(p, record, &m);
  if (AcceptInherit(p)) return FinishInherit(p, &m, head, tail);
  StyleEntry* e = Entry(&m, 0);
  int32_t finished = 0;
  if (FinishNone(p, &m, e, head, tail, &finished)) return finished;
  const uint8_t* start = p->cursor;
  int32_t names = 0;
  while (!AtDeclarationEnd(p)) {
    CssSpan name;
    if (!ReadName(p, &name)) return 0;
    Css_SkipSpace(p);
    CssNumber number;
    const uint8_t* before = p->cursor;
    const int32_t beforeLeft = p->left;
    if (Css_ReadNumber(p, &number)) {
      // A number must be a whole one without a unit, so both "chapter 1.5" and "chapter 2px"
      // refuse the declaration.
      if (number.kind != CSS_KIND_INTEGER || number.unitRow >= 0) return 0;
    } else {
      p->cursor = before;
      p->left = beforeLeft;
    }
    names++;
  }
  if (names == 0 || !SetRawText(p, e, start, nullptr)) return 0;
  MarkSet(&m, 0);
  return Css_FinishDeclarations(p, 1, m.d, m.v, head, tail);
}

// quotes (CSS 2.1 12.3.1): none, or pairs of strings, kept as written.
int32_t ParseQuotes(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  if (AcceptInherit(p)) return FinishInherit(p, &m, head, tail);
  StyleEntry* e = Entry(&m, 0);
  int32_t finished = 0;
  if (FinishNone(p, &m, e, head, tail, &finished)) return finished;
  const uint8_t* start = p->cursor;
  int32_t strings = 0;
  while (!AtDeclarationEnd(p)) {
    CssSpan s;
    if ((Cur(p) != '"' && Cur(p) != '\'') || !Css_ReadString(p, &s)) return 0;
    strings++;
  }
  // Strings come as opening and closing pairs, so an odd count is refused, as is an empty value.
  if (strings == 0 || strings % 2 != 0 || !SetRawText(p, e, start, nullptr)) return 0;
  MarkSet(&m, 0);
  return Css_FinishDeclarations(p, 1, m.d, m.v, head, tail);
}

// Accepts "none", one quoted string, or unquoted text taken as written up to the end of the
// declaration.
int32_t Css_ParseWapKey(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  Members m;
  StartMembers(p, record, &m);
  StyleEntry* e = Entry(&m, 0);
  const uint8_t* c = p->cursor;
  const int32_t left = p->left;
  CssSpan text;
  if (Css_AcceptKeywordRow(p, "none", e) && AtDeclarationEnd(p)) {
    e->valueType = STYLE_VT_KEYWORD;
  } else {
    p->cursor = c;
    p->left = left;
    // The attempt above may have put the code for "none" into the entry before the end test
    // failed, so the code is cleared again.
    e->code = CSS_NO_KEYWORD;
    if ((Cur(p) == '"' || Cur(p) == '\'') && Css_ReadString(p, &text)) {
      // A quoted string must be the entire value. The unquoted form needs no such test, as its
      // reader runs to the end of the declaration by itself.
      if (!SetText(p, e, &text) || !AtDeclarationEnd(p)) return 0;
    } else if (!ReadRawTextInto(p, e)) {
      return 0;
    }
  }
  MarkSet(&m, 0);
  return Css_FinishDeclarations(p, 1, m.d, m.v, head, tail);
}

}  // namespace

// Returns a span that points into the parsed text, without copying, and so depends on that text
// staying in place. Trailing space is cut off, the length may be 0, and the result is 1 in every
// case.
int32_t Css_ReadRawText(CssParser* p, CssSpan* span) {
  const uint8_t* start = p->cursor;
  while (!AtEnd(p) && Cur(p) != '!' && Cur(p) != ';' && Cur(p) != '}') {
    CssSpan s;
    // A quoted string is passed as a unit, so "a;b" in quotes does not end the text at its
    // semicolon.
    if ((Cur(p) == '"' || Cur(p) == '\'') && Css_ReadString(p, &s)) continue;
    // The byte after a backslash is taken along, so an escaped ';' or '}' does not end the text. A
    // backslash as the last byte falls through to the single step.
    if (Cur(p) == '\\' && p->left > 1) {
      Advance(p, 2);
      continue;
    }
    Advance(p, 1);
  }
  const uint8_t* end = p->cursor;
  while (end > start && (Str_CharClassTable[end[-1]] & CHAR_CLASS_SPACE)) --end;
  span->text = reinterpret_cast<const char*>(start);
  span->length = static_cast<int32_t>(end - start);
  return 1;
}

// Fills one static table on the first call and points every settings object at it, so all of them
// share the same parsers. Being static, the table outlives the settings, and records without an
// assignment below stay null.
void Css_InstallValueParsers(CssSettings* settings) {
  static CssValueParser table[CSS_RECORD_COUNT];
  static bool built = false;
  if (!built) {
    table[CSS_REC_BACKGROUND] = Css_ParseBackground;
    table[CSS_REC_BACKGROUND_POSITION] = Css_ParsePositionValue;
    table[CSS_REC_BORDER] = Css_ParseBorder;
    table[CSS_REC_BORDER_TOP] = Css_ParseBorderTop;
    table[CSS_REC_BORDER_RIGHT] = Css_ParseBorderRight;
    table[CSS_REC_BORDER_BOTTOM] = Css_ParseBorderBottom;
    table[CSS_REC_BORDER_LEFT] = Css_ParseBorderLeft;
    for (int32_t r : {CSS_REC_BORDER_STYLE, CSS_REC_BORDER_WIDTH, CSS_REC_MARGIN, CSS_REC_PADDING}) {
      table[r] = Css_ParseFourSides;
    }
    table[CSS_REC_BORDER_COLOR] = Css_ParseBorderColor;
    table[CSS_REC_FONT] = Css_ParseFont;
    table[CSS_REC_FONT_FAMILY] = Css_ParseFontFamily;
    table[CSS_REC_LIST_STYLE] = Css_ParseListStyle;
    table[CSS_REC_TEXT_DECORATION] = Css_ParseTextDecoration;
    table[CSS_REC_WAP_ACCESSKEY] = Css_ParseWapKey;
    table[CSS_REC_CLIP] = Css_ParseClip;
    table[CSS_REC_OVERFLOW] = Css_ParseOverflow;
    table[CSS_REC_BORDER_SPACING] = Css_ParseBorderSpacing;
    table[CSS_REC_CURSOR] = Css_ParseCursor;
    table[CSS_REC_OUTLINE] = Css_ParseOutline;
    // content lists, quotes and the counters are read rather than refused: the generated content
    // of the document handler (html_doc_generated.cpp) makes ::before and ::after text from them.
    table[CSS_REC_CONTENT] = Css_ParseContent;
    table[CSS_REC_QUOTES] = ParseQuotes;
    table[CSS_REC_COUNTER_INCREMENT] = ParseCounters;
    table[CSS_REC_COUNTER_RESET] = ParseCounters;
    // These properties get a parser that reads nothing and returns 0, so their declarations yield
    // no entries.
    for (int32_t r : {CSS_REC_TEXT_SHADOW, CSS_REC_MARKS, CSS_REC_SIZE}) {
      table[r] = ParseRefuse;
    }
    built = true;
  }
  settings->valueParsers = table;
}
