// CSS property values: numbers and units, the single-value parser, colours, and the step that
// finishes declarations and hands them to the declaration list.
#include <cstring>

#include "foundation/text/keyword_tables.h"
#include "foundation/text/str_prim.h"
#include "style/css_parser.h"

namespace {

// This test, and not a zero from Cur, marks the end of the text: a zero byte inside the text also
// reads as 0, so loops over digits ask AtEnd first.
inline bool AtEnd(const CssParser* p) { return p->left <= 0; }
inline int32_t Cur(const CssParser* p) { return p->left > 0 ? *p->cursor : 0; }
// Clamps to what is left, so left does not run below 0 and the cursor stops at the end of the
// text.
inline void Advance(CssParser* p, int32_t n) {
  if (n > p->left) n = p->left;
  p->cursor += n;
  p->left -= n;
}
inline bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
inline bool IsLetter(int32_t c) { return (Str_CharClassTable[c & 0xFF] & (CHAR_CLASS_UPPER | CHAR_CLASS_LOWER)) != 0; }
inline bool IsHex(int32_t c) { return (Str_CharClassTable[c & 0xFF] & CHAR_CLASS_HEX) != 0; }
// Meaningful only after IsHex has accepted the byte. Setting bit 0x20 folds capitals onto small
// letters: 'B' becomes 'b', giving 11.
inline int32_t HexValue(int32_t c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// A place to come back to. Cursor and count belong together and are saved and restored as a pair;
// the parser's flags are not part of it, so an error flag set after Save survives Restore.
struct Mark {
  const uint8_t* cursor;
  int32_t left;
};
inline Mark Save(const CssParser* p) { return {p->cursor, p->left}; }
inline void Restore(CssParser* p, Mark m) {
  p->cursor = m.cursor;
  p->left = m.left;
}

// Unit rows of the unit table.
enum : int32_t {
  // These numbers are compared with the row ids Kw_FindCssUnit answers, so they must stay in step
  // with the rows of that table.
  UNIT_EM = 0, UNIT_EX = 1, UNIT_PX = 2, UNIT_IN = 3, UNIT_CM = 4, UNIT_MM = 5, UNIT_PT = 6, UNIT_PC = 7,
  UNIT_DEG = 8, UNIT_RAD = 9, UNIT_GRAD = 10, UNIT_MS = 11, UNIT_S = 12, UNIT_HZ = 13, UNIT_KHZ = 14,
};

bool IsBorderWidthRecord(int32_t record) {
  return record == CSS_REC_BORDER_TOP_WIDTH || record == CSS_REC_BORDER_RIGHT_WIDTH ||
         record == CSS_REC_BORDER_BOTTOM_WIDTH || record == CSS_REC_BORDER_LEFT_WIDTH || record == CSS_REC_OUTLINE_WIDTH;
}

// The notation takes the place of the unit in the flag bits under STYLE_FLAG_UNIT_MASK; the other
// flag bits are kept. What value means depends on it: an ARGB word for the hex and rgb notations,
// a table row id for named and system colours.
void SetColor(StyleEntry* e, uint32_t notation, uint32_t value) {
  e->valueType = STYLE_VT_COLOR;
  e->flags = static_cast<uint8_t>((e->flags & ~STYLE_FLAG_UNIT_MASK) | notation);
  e->code = CSS_NO_KEYWORD;
  e->value[0] = value;
}

// Reads hexadecimal digits of a text; the count, or -1 when something else follows.
int32_t HexDigits(const char* t, int32_t n, uint32_t* value) {
  // Eight digits fill the word, and with more the leading ones are shifted out. *value is written
  // only when the whole text is hexadecimal; an empty text gives 0, which the caller has to refuse
  // itself.
  uint32_t v = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!IsHex(static_cast<uint8_t>(t[i]))) return -1;
    v = (v << 4) | static_cast<uint32_t>(HexValue(static_cast<uint8_t>(t[i])));
  }
  *value = v;
  return n;
}

// Three digits are doubled by multiplying with 0x11, so f80 becomes FFFF8800. Other lengths than 3
// and 6 count only in bare-hex mode, where the low 24 bits are taken: 1234 becomes FF001234. Alpha
// is FF in each case.
int32_t HexToColor(CssParser* p, int32_t digits, uint32_t v, StyleEntry* e) {
  if (digits == 3) {
    const uint32_t r = (v >> 8) & 0xF, g = (v >> 4) & 0xF, b = v & 0xF;
    SetColor(e, STYLE_COLOR_HEX3, 0xFF000000u | (r * 0x11u << 16) | (g * 0x11u << 8) | (b * 0x11u));
    return 1;
  }
  if (digits == 6) {
    SetColor(e, STYLE_COLOR_HEX6, 0xFF000000u | v);
    return 1;
  }
  if (digits > 0 && (p->modeFlags & CSS_MODE_BARE_HEX)) {
    SetColor(e, STYLE_COLOR_HEX6, 0xFF000000u | (v & 0xFFFFFF));
    return 1;
  }
  return 0;
}

// The entry of a number read for a property: its own kind when the property takes it, a weight
// keyword, or a plain number taken as the kind the property does take; false when none fits.
bool TakeNumber(CssParser* p, const CssPropertyRecord* r, int32_t record, CssNumber* n, StyleEntry* e) {
  // Tested before any conversion below, so a refused negative number leaves the entry untouched.
  // "-0" passes, because its milli value is 0.
  if (n->milli < 0 && (r->flags & CSS_PROP_NO_NEGATIVE)) return false;
  if (Css_RecordAccepts(r, n->kind)) {
    Css_NumberToEntry(n, e);
    return true;
  }
  // Weights are stored as a code and not as a number: 100 to 900 in whole hundreds become 0 to 8,
  // so 400 gives 3.
  if (record == CSS_REC_FONT_WEIGHT) {
    if (n->kind != CSS_KIND_INTEGER || n->integer < 100 || n->integer > 900 || n->integer % 100 != 0) return false;
    e->code = static_cast<uint8_t>(n->integer / 100 - 1);
    return true;
  }
  // From here on only plain numbers are converted. A number that came with a unit or '%' has had
  // its one chance in the test of its own kind above.
  if (n->kind != CSS_KIND_INTEGER && n->kind != CSS_KIND_NUMBER) return false;
  // The integer part is what Css_NumberToEntry stores for this kind, so 1.7 given to a property
  // that takes only integers becomes 1.
  if (Css_RecordAccepts(r, CSS_KIND_INTEGER)) {
    n->kind = CSS_KIND_INTEGER;
  } else if (Css_RecordAccepts(r, CSS_KIND_NUMBER)) {
    n->kind = CSS_KIND_NUMBER;
  } else if (n->milli != 0 && !(p->modeFlags & CSS_MODE_UNITLESS)) {
    // A bare nonzero number needs the unitless mode to become a length, angle, time, frequency or
    // percentage, while 0 is taken without it. So "0" is a fine length anywhere, but "5" only in
    // that mode.
    return false;
  } else if (Css_RecordAccepts(r, CSS_KIND_LENGTH)) {
    // Taken as pixels, which are stored whole: 5 becomes 5px.
    n->kind = CSS_KIND_LENGTH;
    n->unitRow = UNIT_PX;
  } else if (Css_RecordAccepts(r, CSS_KIND_ANGLE)) {
    n->kind = CSS_KIND_ANGLE;
  } else if (Css_RecordAccepts(r, CSS_KIND_TIME)) {
    n->kind = CSS_KIND_TIME;
  } else if (Css_RecordAccepts(r, CSS_KIND_FREQUENCY)) {
    n->kind = CSS_KIND_FREQUENCY;
  } else if (Css_RecordAccepts(r, CSS_KIND_PERCENTAGE)) {
    n->kind = CSS_KIND_PERCENTAGE;
  } else {
    return false;
  }
  Css_NumberToEntry(n, e);
  return true;
}

}  // namespace

// ---- Numbers --------------------------------------------------------------------------------

int32_t Css_ReadNumber(CssParser* p, CssNumber* n) {
  // Taken before the sign, so a sign with no number behind it is given back as well.
  const Mark m = Save(p);
  int32_t negative = 0;
  if (Cur(p) == '+' || Cur(p) == '-') {
    negative = Cur(p) == '-';
    Advance(p, 1);
    Css_SkipComments(p);
    if (AtEnd(p)) {
      Restore(p, m);
      return 0;
    }
  }
  int32_t integer = 0;
  int32_t digits = 0;
  while (!AtEnd(p) && IsDigit(Cur(p))) {
    // The cap of 134217727 keeps the multiplication by 10 inside 32 bits. Digits beyond it are
    // still consumed and counted, so a huge number is read to its end and does not leave a tail
    // for the next reader.
    if (integer < 134217727) {
      integer = integer * 10 + (Cur(p) - '0');
      if (integer > 134217727) integer = 134217727;
    }
    ++digits;
    Advance(p, 1);
  }
  // The value in thousandths saturates at 2147482000, which leaves room for a fraction of up to
  // 999 below the 32-bit limit. The integer and milli fields are therefore capped at different
  // sizes.
  int32_t milli = integer > 2147482 ? 2147482000 : integer * 1000;
  int32_t kind = CSS_KIND_INTEGER;
  // A '.' belongs to the number when digits came before it or one follows, so ".5" is read, while
  // a lone '.' is left where it is.
  if (Cur(p) == '.' && (digits > 0 || (p->left > 1 && IsDigit(p->cursor[1])))) {
    kind = CSS_KIND_NUMBER;
    Advance(p, 1);
    // Three decimals are kept and the rest only skipped, because scale runs 100, 10, 1, 0: ".4567"
    // adds 400, 50 and 6, giving 456 thousandths.
    int32_t scale = 100;
    while (!AtEnd(p) && IsDigit(Cur(p))) {
      if (scale > 0 && milli < 2147482000) milli += (Cur(p) - '0') * scale;
      scale /= 10;
      ++digits;
      Advance(p, 1);
    }
  }
  if (digits == 0) {
    Restore(p, m);
    return 0;
  }
  n->kind = kind;
  // The sign is applied last to both forms, so the integer is cut towards zero: "-1.5" gives
  // integer -1 and milli -1500.
  n->integer = negative ? -integer : integer;
  n->milli = negative ? -milli : milli;
  n->unitRow = -1;
  return 1;
}

// Reads a number and the unit behind it, and brings absolute units to one per class: points,
// degrees, milliseconds and hertz, with px, em and ex kept as they are. There are two ways back:
// to the start when the whole is refused, and to just behind the number when the number stands
// alone.
int32_t Css_ReadDimension(CssParser* p, CssNumber* n) {
  const Mark m = Save(p);
  if (!Css_ReadNumber(p, n)) return 0;
  const Mark afterNumber = Save(p);
  bool spaced = false;
  if (p->modeFlags & CSS_MODE_SPACE_BEFORE_UNIT) {
    Css_SkipSpace(p);
    spaced = p->cursor != afterNumber.cursor;
  }
  if (Cur(p) == '%') {
    Advance(p, 1);
    n->kind = CSS_KIND_PERCENTAGE;
    return 1;
  }
  if (!AtEnd(p) && IsLetter(Cur(p))) {
    const char* unit = reinterpret_cast<const char*>(p->cursor);
    int32_t length = 0;
    while (length < p->left && IsLetter(p->cursor[length])) ++length;
    const KwCssUnitRow* row = Kw_FindCssUnit(unit, length);
    // A unit can be switched off through the settings, but only for author sheets and style
    // attributes; other origins still get it.
    const bool refused = row && p->settings->unitWords[row->row.id] != 0 &&
                         (p->origin == CSS_ORIGIN_AUTHOR || p->origin == CSS_ORIGIN_STYLE_ATTR);
    if (row == nullptr || refused) {
      // With a space in between, an unknown word is the next value and not a bad unit: "10 solid"
      // gives 10 and leaves " solid". Written together, "10solid" is refused as a whole, and so is
      // a switched-off unit even after a space.
      if (spaced && row == nullptr) {
        Restore(p, afterNumber);
        return 1;
      }
      Restore(p, m);
      return 0;
    }
    Advance(p, length);
    n->kind = static_cast<int32_t>(row->unitClass);
    int32_t r = row->row.id;
    switch (r) {
      case UNIT_PX: break;
      // Lengths are scaled to thousandths of a point at 72 to the inch: 1.5in is 1500 * 72 =
      // 108000, or 108pt.
      case UNIT_IN: n->milli = Attr_MulDiv(n->milli, 72, 1), r = UNIT_PT; break;
      // One inch is 2.54cm, hence 7200 / 254: 2540 * 7200 / 254 = 72000, or 72pt.
      case UNIT_CM: n->milli = Attr_MulDiv(n->milli, 7200, 254), r = UNIT_PT; break;
      case UNIT_MM: n->milli = Attr_MulDiv(n->milli, 720, 254), r = UNIT_PT; break;
      case UNIT_PC: n->milli = Attr_MulDiv(n->milli, 12, 1), r = UNIT_PT; break;
      // A radian is taken as 57.3 degrees: 1000 * 573 / 10 = 57300.
      case UNIT_RAD: n->milli = Attr_MulDiv(n->milli, 573, 10), r = UNIT_DEG; break;
      case UNIT_GRAD: n->milli = Attr_MulDiv(n->milli, 9, 10), r = UNIT_DEG; break;
      case UNIT_S: n->milli = Attr_MulDiv(n->milli, 1000, 1), r = UNIT_MS; break;
      case UNIT_KHZ: n->milli = Attr_MulDiv(n->milli, 1000, 1), r = UNIT_HZ; break;
      default: break;
    }
    // Keeps the integer in step with the converted milli value. Pixels are not scaled, so theirs
    // stands as read.
    if (r != UNIT_PX) n->integer = n->milli / 1000;
    n->unitRow = r;
    return 1;
  }
  // Gives the skipped space back when no unit followed, so the caller sees the text right behind
  // the number.
  if (spaced) Restore(p, afterNumber);
  return 1;
}

void Css_NumberToEntry(const CssNumber* n, StyleEntry* e) {
  uint8_t type = STYLE_VT_MILLI;
  uint32_t unit = STYLE_UNIT_NUMBER;
  int32_t value = n->milli;
  switch (n->kind) {
    case CSS_KIND_INTEGER:
      type = STYLE_VT_INT;
      value = n->integer;
      break;
    case CSS_KIND_NUMBER: break;
    case CSS_KIND_PERCENTAGE: unit = STYLE_UNIT_PERCENT; break;
    case CSS_KIND_LENGTH:
      if (n->unitRow == UNIT_EM) unit = STYLE_UNIT_EM;
      else if (n->unitRow == UNIT_EX) unit = STYLE_UNIT_EX;
      else if (n->unitRow == UNIT_PT) unit = STYLE_UNIT_PT;
      else {
        type = STYLE_VT_INT;
        unit = STYLE_UNIT_PX;
        value = n->integer;
      }
      break;
    default: break;  // degrees, milliseconds and hertz
  }
  e->valueType = type;
  e->flags = static_cast<uint8_t>((e->flags & ~STYLE_FLAG_UNIT_MASK) | unit);
  e->code = CSS_NO_KEYWORD;
  e->value[0] = static_cast<uint32_t>(value);
}

// ---- Colours --------------------------------------------------------------------------------

int32_t Css_ReadHexColor(CssParser* p, const CssSpan* ident, StyleEntry* e) {
  // An identifier comes in when the bare digits start with a letter, as in "ff0000", and was
  // already consumed by the caller; the cursor then stays put and the whole word must be
  // hexadecimal. Without one, the digits are read from the cursor.
  uint32_t v = 0;
  if (ident) {
    const int32_t digits = HexDigits(ident->text, ident->length, &v);
    return digits > 0 && HexToColor(p, digits, v, e);
  }
  const Mark m = Save(p);
  if (!Css_AcceptChar(p, '#') && !(p->modeFlags & CSS_MODE_BARE_HEX)) return 0;
  int32_t digits = 0;
  while (!AtEnd(p) && IsHex(Cur(p))) {
    v = (v << 4) | static_cast<uint32_t>(HexValue(Cur(p)));
    ++digits;
    Advance(p, 1);
  }
  const int32_t c = Cur(p);
  // A name character straight after the digits makes the whole something else, so "#12345g" is
  // refused instead of being cut short. The backslash counts because it can begin an escaped name
  // character.
  const bool nameFollows = !AtEnd(p) && (IsLetter(c) || c == '-' || c == '_' || c >= 0x80 || c == '\\');
  if (digits == 0 || nameFollows || !HexToColor(p, digits, v, e)) {
    Restore(p, m);
    return 0;
  }
  return 1;
}

int32_t Css_ParseRgbFunction(CssParser* p, StyleEntry* e) {
  // rgb( r , g , b ): three integers or three percentages, separated by commas. Anything else is
  // no colour, and the declaration is dropped: mixed or unseparated components are read this way
  // by other browsers too, and a sheet should keep the same declarations in each.
  const Mark m = Save(p);
  if (!Css_AcceptChar(p, '(')) return 0;
  uint32_t parts[3] = {0, 0, 0};
  // -1 until the first component sets the kind that the other two must match.
  int32_t kind = -1;
  for (int32_t i = 0; i < 3; ++i) {
    Css_SkipSpace(p);
    if (i > 0) {
      if (!Css_AcceptChar(p, ',')) return Restore(p, m), 0;
      Css_SkipSpace(p);
    }
    CssNumber n;
    if (!Css_ReadDimension(p, &n) || (n.kind != CSS_KIND_PERCENTAGE && n.kind != CSS_KIND_INTEGER) ||
        (kind >= 0 && n.kind != kind))
      return Restore(p, m), 0;
    kind = n.kind;
    int32_t c;
    if (n.kind == CSS_KIND_PERCENTAGE) {
      // Clamped to 0..255 and rounded down: 50% is 255 * 50000 / 100000 = 127.
      c = n.milli <= 0 ? 0 : n.milli >= 100000 ? 255 : static_cast<int32_t>(255LL * n.milli / 100000);
    } else {
      c = n.integer < 0 ? 0 : n.integer > 255 ? 255 : n.integer;
    }
    parts[i] = static_cast<uint32_t>(c);
  }
  Css_SkipSpace(p);
  // The end of the sheet closes an open function; any other byte than ')' leaves it open, and
  // it runs on over what follows.
  if (!Css_AcceptChar(p, ')')) {
    if (!AtEnd(p)) return Restore(p, m), 0;
    // The colour is still taken; only the error is noted.
    p->flags |= CSS_PARSER_ERROR;
  }
  SetColor(e, STYLE_COLOR_RGB, 0xFF000000u | (parts[0] << 16) | (parts[1] << 8) | parts[2]);
  return 1;
}

// The order decides what a word means: the rgb function, a colour name, a system colour,
// "transparent", and bare hexadecimal digits last, so that a word which is both a name and
// hexadecimal stays a name.
int32_t Css_ParseColorValue(CssParser* p, const CssSpan* ident, StyleEntry* e) {
  if (ident == nullptr) return Css_ReadHexColor(p, nullptr, e);
  if (Str_EqualCStrNoCase(ident->text, ident->length, "rgb") && Cur(p) == '(') return Css_ParseRgbFunction(p, e);
  if (const KwColorRow* row = Kw_FindColorName(ident->text, ident->length)) {
    SetColor(e, STYLE_COLOR_NAMED, row->row.id);
    return 1;
  }
  if (!(p->settings->options & CSS_OPT_NO_SYSTEM_COLORS)) {
    if (const KwColorRow* row = Kw_FindSystemColor(ident->text, ident->length)) {
      SetColor(e, STYLE_COLOR_SYSTEM, row->row.id);
      return 1;
    }
  }
  if (Str_EqualCStrNoCase(ident->text, ident->length, "transparent")) {
    // Alpha 0 tells this value from written hexadecimal colours, which carry alpha FF.
    SetColor(e, STYLE_COLOR_HEX6, 0);
    return 1;
  }
  if ((p->modeFlags & CSS_MODE_BARE_HEX) && Cur(p) != '(') return Css_ReadHexColor(p, ident, e);
  return 0;
}

// ---- Values ---------------------------------------------------------------------------------

int32_t Css_AtDeclarationEnd(CssParser* p) {
  if (AtEnd(p) || Cur(p) == ';' || Cur(p) == '}') return 1;
  if (Cur(p) == '!') {
    // Looking at the '!' must not change the parser's error state, so the error bit is put back as
    // it was. Css_FinishDeclarations reads the mark for the declaration itself.
    const uint32_t error = p->flags & CSS_PARSER_ERROR;
    const int32_t important = Css_ReadImportant(p, 1);
    p->flags = (p->flags & ~CSS_PARSER_ERROR) | error;
    return important;
  }
  return 0;
}

// Tries the forms the property takes in turn: string, URL, number, then a word as colour, keyword
// or free identifier. When it answers 0 the cursor is back at the start of the value, but the
// entry may already hold the value if only the check for the declaration's end failed.
int32_t Css_ParseValue(CssParser* p, StyleEntry* e, int32_t record, int32_t more) {
  const CssPropertyRecord* r = Css_PropertyRecord(record);
  Css_SkipComments(p);
  if (AtEnd(p)) return 0;
  const Mark start = Save(p);
  bool done = false;
  CssSpan span;
  if (Css_RecordAccepts(r, CSS_KIND_STRING) && (Cur(p) == '"' || Cur(p) == '\'')) {
    Css_ReadString(p, &span);
    const uint32_t ref = Css_AtomReference(p, Css_InternText(p, &span), 0);
    // No reference means the text could not be stored; the error flag tells this from a value that
    // merely does not fit.
    if (!ref) {
      p->flags |= CSS_PARSER_ERROR;
      Restore(p, start);
      return 0;
    }
    e->valueType = STYLE_VT_TEXT;
    e->code = CSS_NO_KEYWORD;
    e->value[0] = ref;
    done = true;
  } else if (Css_RecordAccepts(r, CSS_KIND_URL) && Css_ReadUrl(p, &span)) {
    const uint32_t ref = Css_AtomReference(p, Css_InternUrl(p, &span), 1);
    if (!ref) {
      p->flags |= CSS_PARSER_ERROR;
      Restore(p, start);
      return 0;
    }
    e->valueType = STYLE_VT_URL;
    e->code = CSS_NO_KEYWORD;
    e->value[0] = ref;
    done = true;
  }
  // A number that the property does not take may still be a colour written in hexadecimal
  // without '#' ("color: 000000" in quirks mode): then the value is read again from its start.
  const bool hashlessColor = Css_RecordAccepts(r, CSS_KIND_COLOR) && (p->modeFlags & CSS_MODE_BARE_HEX);
  CssNumber n;
  if (!done && Css_ReadDimension(p, &n)) {
    if (TakeNumber(p, r, record, &n, e)) {
      done = true;
    } else if (!hashlessColor) {
      Restore(p, start);
      return 0;
    }
  }
  if (!done) {
    // A number that did not fit has moved the cursor, so the word is read from the start of the
    // value again.
    Restore(p, start);
    const bool haveIdent = Css_ReadIdent(p, &span) != 0;
    if (Css_RecordAccepts(r, CSS_KIND_COLOR) && Css_ParseColorValue(p, haveIdent ? &span : nullptr, e)) {
      // A word followed by '(' is a function and is not looked up as a keyword.
      done = true;
    } else if (haveIdent && Cur(p) != '(') {
      const CssKeywordRow* kw =
          reinterpret_cast<const CssKeywordRow*>(Css_LookupSpan(p, CSS_TABLE_VALUE_KEYWORDS, &span));
      if (kw && Css_RecordAcceptsKeyword(record, static_cast<int32_t>(kw->code))) {
        const int32_t code = static_cast<int32_t>(kw->code);
        e->code = static_cast<uint8_t>(code);
        if (record == CSS_REC_FONT_SIZE && code != CSS_KW_INHERIT) {
          static const int32_t kSteps[] = {170, 168, 132, 87, 73, 167, 169};  // xx-small .. xx-large
          for (int32_t i = 0; i < 7; ++i) {
            if (code != kSteps[i]) continue;
            const bool quirks = (p->flags & CSS_PARSER_QUIRKS) && !(p->settings->options & CSS_OPT_NO_QUIRKS_FONT_STEPS);
            e->code = CSS_NO_KEYWORD;
            e->flags = static_cast<uint8_t>(e->flags & ~STYLE_FLAG_UNIT_MASK);
            // The seven size keywords become the steps -8 (xx-small) to -2 (xx-large), one higher
            // in quirks: medium is -5, or -4 in quirks mode.
            e->value[0] = static_cast<uint32_t>(-8 + i + (quirks ? 1 : 0));
          }
          if (code == CSS_KW_LARGER || code == CSS_KW_SMALLER) {
            e->flags = static_cast<uint8_t>((e->flags & ~STYLE_FLAG_UNIT_MASK) | STYLE_UNIT_NUMBER);
          }
        } else if (IsBorderWidthRecord(record) && (code == CSS_KW_THIN || code == CSS_KW_MEDIUM || code == CSS_KW_THICK)) {
          e->code = CSS_NO_KEYWORD;
          e->flags = static_cast<uint8_t>(e->flags & ~STYLE_FLAG_UNIT_MASK);
          // The three width keywords are replaced here by the widths in the parser's own word
          // table, so the entry carries a value and no keyword.
          e->value[0] = static_cast<uint32_t>(
              p->words[code == CSS_KW_THIN ? CSS_WORD_THIN : code == CSS_KW_MEDIUM ? CSS_WORD_MEDIUM : CSS_WORD_THICK]);
        }
        done = true;
      } else if (kw == nullptr || kw->code != CSS_NO_KEYWORD) {
        // A free identifier must be unknown to the keyword table; a keyword that this property
        // does not accept makes the value fail instead of turning into a name.
        if (Css_RecordAccepts(r, CSS_KIND_IDENTIFIER) && kw == nullptr) {
          const uint32_t ref = Css_AtomReference(p, Css_InternText(p, &span), 0);
          if (ref) {
            e->valueType = STYLE_VT_TEXT;
            e->code = CSS_NO_KEYWORD;
            e->value[0] = ref;
            done = true;
          }
        }
      }
    }
  }
  if (!done) {
    Restore(p, start);
    return 0;
  }
  Css_SkipSpace(p);
  // With more set the caller goes on reading values of the same declaration, so nothing is asked
  // about what follows.
  if (more || (p->modeFlags & CSS_MODE_OPEN_END)) return 1;
  // Rejects trailing text: "red blue" for a single colour fails as a whole, even though "red" was
  // read.
  if (!Css_AtDeclarationEnd(p)) {
    Restore(p, start);
    return 0;
  }
  return 1;
}

void Css_StartDeclaration(CssParser* p, int32_t record, CssDeclaration* d, CssValue* v) {
  (void)p;
  const CssPropertyRecord* r = Css_PropertyRecord(record);
  *d = CssDeclaration{};
  d->property = r;
  // Stands until a value has been read; Css_FinishDeclarations hands over a null value for a
  // declaration that still carries it.
  d->flags = CSS_DECL_NO_VALUE;
  *v = CssValue{};
  v->entry.property = static_cast<uint8_t>(r->propId);
  // The property's own value type is the starting point, and keywords change only the code, so an
  // entry set by keyword keeps this type.
  v->entry.valueType = static_cast<uint8_t>(r->valueType);
  v->entry.code = CSS_NO_KEYWORD;
}

int32_t Css_ParseSingleValue(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  CssDeclaration d;
  CssValue v;
  Css_StartDeclaration(p, record, &d, &v);
  if (!Css_ParseValue(p, &v.entry, record, 0)) return 0;
  // Without this step the value just parsed would be passed on as null.
  d.flags &= static_cast<uint16_t>(~CSS_DECL_NO_VALUE);
  return Css_FinishDeclarations(p, 1, &d, &v, head, tail);
}

int32_t Css_FinishDeclarations(CssParser* p, int32_t count, CssDeclaration* declarations, CssValue* values,
                               ArenaHandle* head, ArenaHandle* tail) {
  Css_SkipSpace(p);
  // Read once and applied to all declarations of the call, so the members of a shorthand become
  // important together.
  const int32_t important = Css_ReadImportant(p, 0);
  if (important) Css_SkipSpace(p);
  int32_t ok = 1;
  // Stops at the first declaration that cannot be added; those before it have been handed over by
  // then.
  for (int32_t i = 0; i < count && ok; ++i) {
    if (important) Css_MarkImportant(&declarations[i], p->origin);
    const bool noValue = (declarations[i].flags & CSS_DECL_NO_VALUE) != 0;
    ok = Css_AddDeclaration(p, &declarations[i], noValue ? nullptr : &values[i], head, tail);
  }
  return ok;
}

// On a mismatch the cursor goes back, so a caller can try one keyword after another. A null entry
// only tests for the word, and a word without a keyword row is still accepted, with the entry's
// code left alone.
int32_t Css_AcceptKeywordRow(CssParser* p, const char* keyword, StyleEntry* e) {
  const Mark m = Save(p);
  CssSpan span;
  if (Css_ReadIdent(p, &span) && Str_EqualCStrNoCase(span.text, span.length, keyword)) {
    if (e) {
      const CssKeywordRow* row = Kw_FindCssKeyword(span.text, span.length);
      if (row) e->code = static_cast<uint8_t>(row->code);
    }
    return 1;
  }
  Restore(p, m);
  return 0;
}
