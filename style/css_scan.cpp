// The CSS scanner: comments, white space, identifiers, escapes, strings, url() tokens, hash names,
// the table lookups and the unescaping and interning of texts.
#include <cstring>

#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/text/keyword_tables.h"
#include "foundation/text/str_prim.h"
#include "markup/tree/doc_vocab.h"
#include "style/css_parser.h"

namespace {

// Reads style sheet text byte by byte through the parser's cursor and its count of bytes left,
// which move together. The helpers at the top measure characters and escapes without moving; the
// readers built on them step over names, strings and url() tokens and hand back spans. A name that
// holds escapes is unescaped into the one scratch text of the parser, while other spans point into
// the sheet. Lookups turn a name into a table row and put the cursor back when there is none. At
// the end, spans become atoms that the rule store keeps alive.
inline bool AtEnd(const CssParser* p) { return p->left <= 0; }
// Gives 0 at the end of the text, just as for a zero byte, so code that must tell the two apart
// asks AtEnd as well.
inline int32_t Cur(const CssParser* p) { return p->left > 0 ? *p->cursor : 0; }
inline int32_t At(const CssParser* p, int32_t i) { return i < p->left ? p->cursor[i] : 0; }
// Stops at the end of the text, so callers may step too far, as Css_SkipComments does with an
// unclosed comment, and the count does not go below 0.
inline void Advance(CssParser* p, int32_t n) {
  if (n > p->left) n = p->left;
  p->cursor += n;
  p->left -= n;
}
inline bool IsClass(int32_t c, uint32_t mask) { return (Str_CharClassTable[c & 0xFF] & mask) != 0; }
inline bool IsSpace(int32_t c) { return IsClass(c, CHAR_CLASS_SPACE); }
inline bool IsLetter(int32_t c) { return IsClass(c, CHAR_CLASS_UPPER | CHAR_CLASS_LOWER); }
inline bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
inline bool IsHex(int32_t c) { return IsClass(c, CHAR_CLASS_HEX); }

// Holds only the position. Restoring it does not take back an error flag or a replaced scratch
// text.
struct Mark {
  const uint8_t* cursor;
  int32_t left;
};
inline Mark Save(const CssParser* p) { return {p->cursor, p->left}; }
inline void Restore(CssParser* p, Mark m) {
  p->cursor = m.cursor;
  p->left = m.left;
}

// Bytes of the character at the cursor: 2 or more for a multibyte character, else 1.
int32_t CharLength(const CssParser* p) {
  if (p->left <= 0) return 0;
  const int32_t c = *p->cursor;
  // Bytes from 0x20 to 0x7F need no conversion. Control bytes are passed on to the converter with
  // the high ones.
  if (c < 0x80 && c >= 0x20) return 1;
  CharCell cell;
  const int32_t n = Cs_ConvertCell(&cell, p->cursor, p->left, p->charset);
  // A character cut off by the end of the text counts as one byte, so loops that advance by this
  // length always move on.
  return n >= 2 && n <= p->left ? n : 1;
}

// Bytes of an escape at the cursor (the backslash included), or 0 when none starts there.
int32_t EscapeLength(const CssParser* p) {
  // A lone backslash as the last byte is not an escape.
  if (Cur(p) != '\\' || p->left < 2) return 0;
  const int32_t c = p->cursor[1];
  if (c == '\n' || c == '\r') return 2;
  if (IsHex(c)) {
    // The count includes the backslash, so 7 stands for six hex digits, and one space after them
    // belongs to the escape. "\41 B" gives 1 + 2 + 1 = 4.
    int32_t n = 1;
    while (n < 7 && IsHex(At(p, n))) ++n;
    if (n < p->left && IsSpace(At(p, n))) ++n;
    return n;
  }
  // An escaped space counts too: "A\ B" is one name, as style sheets write family names.
  if (IsClass(c, CHAR_CLASS_UPPER | CHAR_CLASS_LOWER | CHAR_CLASS_DIGIT | CHAR_CLASS_PUNCT | CHAR_CLASS_BLANK)) return 2;
  if (c >= 0x80) {
    // A copy of the parser looks at the character after the backslash, so the real cursor does not
    // move.
    CssParser q = *p;
    Advance(&q, 1);
    return 1 + CharLength(&q);
  }
  return 0;
}

// Bytes of a name character at the cursor (escapes and multibyte characters whole), or 0.
int32_t NameCharLength(const CssParser* p, int32_t start, int32_t* escaped) {
  // With start set, digits and '-' are refused. The escaped mark is only ever set here, not
  // cleared, so a caller can gather it over a whole name.
  const int32_t c = Cur(p);
  if (p->left <= 0) return 0;
  if (c == '\\') {
    const int32_t n = EscapeLength(p);
    // A line continuation is no name character.
    if (n && p->cursor[1] != '\n' && p->cursor[1] != '\r') {
      *escaped = 1;
      return n;
    }
    return 0;
  }
  if (c >= 0x80) return CharLength(p);
  if (IsLetter(c) || c == '_') return 1;
  if (!start && (IsDigit(c) || c == '-')) return 1;
  return 0;
}

// There is one scratch text per parser, so a span that points into the earlier one is dead after
// this. A caller that needs two unescaped names must copy the first.
void ReplaceScratch(CssParser* p, char* text) {
  if (p->scratchText) Mem_Free(p->scratchText);
  p->scratchText = text;
}

// Unescapes a span that holds an escape into the parser's scratch text.
int32_t UnescapeIntoScratch(CssParser* p, CssSpan* span) {
  CssSpan out;
  int32_t owned = 0;
  if (!Css_Unescape(span, p->charset, &out, &owned)) {
    p->flags |= CSS_PARSER_ERROR;
    return 0;
  }
  // The old scratch text is replaced only after the unescaping, as the span being read might lie
  // in it. Without an escape nothing is owned and the scratch text stays.
  if (owned) ReplaceScratch(p, const_cast<char*>(out.text));
  *span = out;
  return 1;
}

// Steps over a quoted string at the cursor; 1 when it was closed.
int32_t StepString(CssParser* p) {
  const int32_t quote = Cur(p);
  Advance(p, 1);
  while (!AtEnd(p)) {
    const int32_t c = Cur(p);
    if (c == quote) {
      Advance(p, 1);
      return 1;
    }
    // The character after a backslash is stepped over whole, so an escaped quote does not close
    // the string.
    if (c == '\\') {
      Advance(p, 1);
      if (!AtEnd(p)) Advance(p, CharLength(p));
      continue;
    }
    Advance(p, CharLength(p));
  }
  return 0;
}

// Setting bit 0x20 folds the case of the letters. The parenthesis must follow at once, so "url ("
// is not a token.
bool AtUrl(const CssParser* p) {
  return p->left >= 4 && (p->cursor[0] | 0x20) == 'u' && (p->cursor[1] | 0x20) == 'r' &&
         (p->cursor[2] | 0x20) == 'l' && p->cursor[3] == '(';
}

// Steps over a string or a url() token at the cursor, if one starts there.
bool StepStringOrUrl(CssParser* p) {
  const int32_t c = Cur(p);
  if (c == '"' || c == '\'') {
    StepString(p);
    return true;
  }
  if (AtUrl(p)) {
    CssSpan ignored;
    // Skipping must not report an error of its own, so the flag is put back to what it was, set or
    // not.
    const uint32_t error = p->flags & CSS_PARSER_ERROR;
    if (!Css_ReadUrl(p, &ignored)) Advance(p, 4);
    p->flags = (p->flags & ~CSS_PARSER_ERROR) | error;
    return true;
  }
  return false;
}

// Writes a code point in a charset; the replacement when it cannot be written.
int32_t WriteCodePoint(uint32_t code, CharsetId charset, char* out) {
  // ASCII codes are written as they are in every charset. Otherwise up to 8 bytes may be written,
  // so the caller must have that much room.
  if (code != 0 && code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  // Code 0, surrogates and codes above 0x10FFFF have no character and get the replacement.
  const bool valid = code != 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
  uint8_t utf8[4];
  int32_t n = 0;
  if (valid) {
    // The lead byte tells the length and each later byte carries six bits: 0x263A becomes E2 98
    // BA.
    if (code < 0x800) {
      utf8[n++] = static_cast<uint8_t>(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
      utf8[n++] = static_cast<uint8_t>(0xE0 | (code >> 12));
      utf8[n++] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    } else {
      utf8[n++] = static_cast<uint8_t>(0xF0 | (code >> 18));
      utf8[n++] = static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3F));
      utf8[n++] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    }
    utf8[n++] = static_cast<uint8_t>(0x80 | (code & 0x3F));
  }
  if (charset == CHARSET_UTF_8) {
    if (!valid) {
      std::memcpy(out, "\xEF\xBF\xBD", 3);
      return 3;
    }
    std::memcpy(out, utf8, static_cast<size_t>(n));
    return n;
  }
  if (valid) {
    // Convert, then back: a character the charset lacks does not come back unchanged.
    uint8_t converted[16];
    uint8_t back[16];
    int32_t consumed = 0;
    // The first call only measures, so that the result is known to fit into the 16 bytes before
    // anything is written.
    const int32_t m = Cs_ConvertBuffer(nullptr, utf8, n, charset, CHARSET_UTF_8, &consumed);
    if (m > 0 && m <= 16) {
      consumed = 0;
      const int32_t w = Cs_ConvertBuffer(converted, utf8, n, charset, CHARSET_UTF_8, &consumed);
      if (w > 0 && w <= 8 && consumed == n) {
        int32_t consumedBack = 0;
        const int32_t b = Cs_ConvertBuffer(back, converted, w, CHARSET_UTF_8, charset, &consumedBack);
        if (b == n && std::memcmp(back, utf8, static_cast<size_t>(n)) == 0) {
          std::memcpy(out, converted, static_cast<size_t>(w));
          return w;
        }
      }
    }
  }
  // In a charset other than UTF-8 this stands for both invalid codes and characters the charset
  // lacks.
  out[0] = '?';
  return 1;
}

}  // namespace

// ---- Character scanner ----------------------------------------------------------------------

void Css_SkipComments(CssParser* p) {
  // Comments that follow each other directly are all skipped. An unclosed one runs to the end of
  // the text and is not reported.
  while (p->left >= 2 && p->cursor[0] == '/' && p->cursor[1] == '*') {
    Advance(p, 2);
    while (p->left > 0 && !(p->left >= 2 && p->cursor[0] == '*' && p->cursor[1] == '/')) Advance(p, 1);
    Advance(p, 2);
  }
}

// Space and comments may alternate, so the loop goes on until neither is at the cursor.
void Css_SkipSpace(CssParser* p) {
  for (;;) {
    Css_SkipComments(p);
    if (AtEnd(p) || !IsSpace(Cur(p))) return;
    while (!AtEnd(p) && IsSpace(Cur(p))) Advance(p, 1);
  }
}

// Comments are skipped before any mode is looked at, and at the end of the text every mode gives
// 0. Modes that do not use an argument ignore it.
int32_t Css_Skip(CssParser* p, int32_t mode, int32_t* out, int32_t character, uint32_t classMask) {
  Css_SkipComments(p);
  if (AtEnd(p)) return 0;
  switch (mode) {
    case CSS_SKIP_PEEK: return Cur(p);
    case CSS_SKIP_MORE: return 1;
    case CSS_SKIP_STORE:
      if (out) *out = Cur(p);
      return 1;
    case CSS_SKIP_SPACE_PEEK:
      // The space stays skipped even when the character is not there.
      Css_SkipSpace(p);
      return !AtEnd(p) && Cur(p) == character;
    case CSS_SKIP_SPACE_ACCEPT:
      Css_SkipSpace(p);
      if (!AtEnd(p) && Cur(p) == character) {
        Advance(p, 1);
        return 1;
      }
      return 0;
    case CSS_SKIP_CLASSES:
      for (;;) {
        // Comments between the characters are passed over only when space is among the accepted
        // classes; otherwise a comment ends the run.
        if (classMask & CHAR_CLASS_SPACE) Css_SkipComments(p);
        if (AtEnd(p) || !IsClass(Cur(p), classMask)) break;
        Advance(p, 1);
      }
      return !AtEnd(p);
    case CSS_SKIP_TO_CLASSES:
      while (!AtEnd(p)) {
        const int32_t c = Cur(p);
        // Only ASCII bytes can stop the search. Other characters are stepped over whole, and an
        // escaped character is not a stop either.
        if (c < 0x80 && IsClass(c, classMask)) return 1;
        if (c == '\\') {
          Advance(p, 1);
          if (!AtEnd(p)) Advance(p, CharLength(p));
          continue;
        }
        Advance(p, CharLength(p));
      }
      return 0;
    default: return 0;
  }
}

int32_t Css_PeekChar(CssParser* p) {
  if (AtEnd(p)) return 0;
  // A multibyte character gives 0, so its first byte is not mistaken for a character of its own.
  return CharLength(p) >= 2 ? 0 : Cur(p);
}

int32_t Css_AcceptChar(CssParser* p, int32_t c) {
  if (!AtEnd(p) && Cur(p) == c) {
    Advance(p, 1);
    return 1;
  }
  return 0;
}

// Accepts all of the text or leaves the cursor where it was. It does not check that a name ends
// there, so "import" would also be accepted at the start of "important".
int32_t Css_AcceptText(CssParser* p, const char* text, int32_t length) {
  if (p->left < length || std::memcmp(p->cursor, text, static_cast<size_t>(length)) != 0) return 0;
  Advance(p, length);
  return 1;
}

int32_t Css_AcceptTextNoCase(CssParser* p, const char* text, int32_t length) {
  if (p->left < length || !Str_EqualNoCase(reinterpret_cast<const char*>(p->cursor), length, text, length)) return 0;
  Advance(p, length);
  return 1;
}

// ---- Token readers --------------------------------------------------------------------------

namespace {

// An identifier or, with hash 1, the name after '#'. No string fallback here.
int32_t ReadName(CssParser* p, CssSpan* span, int32_t anyStart) {
  const Mark m = Save(p);
  int32_t escaped = 0;
  // One leading '-' is allowed, but a name start must follow: "-moz" is a name, "-1" and "--x" are
  // not. The span is taken from the mark, so it includes the '-'.
  if (!anyStart && Cur(p) == '-') Advance(p, 1);
  int32_t n = NameCharLength(p, anyStart ? 0 : 1, &escaped);
  if (n == 0) {
    Restore(p, m);
    return 0;
  }
  Advance(p, n);
  while ((n = NameCharLength(p, 0, &escaped)) > 0) Advance(p, n);
  span->text = reinterpret_cast<const char*>(m.cursor);
  span->length = static_cast<int32_t>(p->cursor - m.cursor);
  // Without escapes the span points into the sheet text. With them it points into the scratch text
  // and lasts only until the next name with an escape.
  if (escaped && !UnescapeIntoScratch(p, span)) {
    Restore(p, m);
    return 0;
  }
  return 1;
}

}  // namespace

// Where the mode lets a string stand for a name, the span holds the string's raw bytes with
// escapes unresolved, unlike a real name.
int32_t Css_ReadIdent(CssParser* p, CssSpan* span) {
  if (ReadName(p, span, (p->modeFlags & CSS_MODE_DIGIT_NAMES) != 0)) return 1;
  if ((p->modeFlags & CSS_MODE_STRING_IDENT) && (Cur(p) == '"' || Cur(p) == '\'')) return Css_ReadString(p, span);
  return 0;
}

int32_t Css_ReadHashName(CssParser* p, CssSpan* span) {
  if (Cur(p) != '#') return 0;
  const Mark m = Save(p);
  Advance(p, 1);
  // The name after '#' may begin with any name character in quirks mode, else a name start.
  if (ReadName(p, span, (p->modeFlags & CSS_MODE_DIGIT_NAMES) != 0)) return 1;
  // The cursor goes back to the '#', and the error flag tells a bad name apart from a missing '#',
  // which raises no error.
  Restore(p, m);
  p->flags |= CSS_PARSER_ERROR;
  return 0;
}

int32_t Css_ReadString(CssParser* p, CssSpan* span) {
  const int32_t quote = Cur(p);
  if (quote != '"' && quote != '\'') return 0;
  const uint8_t* start = p->cursor + 1;
  // An unclosed string still counts as read: the span takes the rest of the text and the error
  // flag is set. Callers that care must look at the flag.
  if (!StepString(p)) {
    p->flags |= CSS_PARSER_ERROR;
    span->text = reinterpret_cast<const char*>(start);
    span->length = static_cast<int32_t>(p->cursor - start);
    return 1;
  }
  span->text = reinterpret_cast<const char*>(start);
  // One byte is taken off for the closing quote: for 'ab' with its quotes the cursor is 3 bytes
  // past the start and the length is 2. Escapes stay in the span for Css_Unescape.
  span->length = static_cast<int32_t>(p->cursor - start) - 1;
  return 1;
}

// Returns 1 whenever "url(" stands at the cursor, even if the token is malformed; that shows only
// in the error flag. The span leaves out quotes and outer space and keeps its escapes.
int32_t Css_ReadUrl(CssParser* p, CssSpan* span) {
  if (!AtUrl(p)) return 0;
  Advance(p, 4);
  while (!AtEnd(p) && IsSpace(Cur(p))) Advance(p, 1);
  if (Cur(p) == '"' || Cur(p) == '\'') {
    Css_ReadString(p, span);
    Css_SkipSpace(p);
    if (!Css_AcceptChar(p, ')')) p->flags |= CSS_PARSER_ERROR;
    return 1;
  }
  const uint8_t* start = p->cursor;
  while (!AtEnd(p) && Cur(p) != ')') {
    if (Cur(p) == '\\') {
      Advance(p, 1);
      if (!AtEnd(p)) Advance(p, CharLength(p));
      continue;
    }
    Advance(p, CharLength(p));
  }
  // The end is taken before the ')' is stepped over. The loop below trims trailing space from it,
  // but keeps a space that has a backslash in front, since that belongs to the address.
  const uint8_t* end = p->cursor;
  if (AtEnd(p)) p->flags |= CSS_PARSER_ERROR;
  else Advance(p, 1);
  while (end > start && IsSpace(end[-1]) && !(end - start >= 2 && end[-2] == '\\')) --end;
  span->text = reinterpret_cast<const char*>(start);
  span->length = static_cast<int32_t>(end - start);
  return 1;
}

int32_t Css_ReadImportant(CssParser* p, int32_t peek) {
  if (Cur(p) != '!') return 0;
  const Mark m = Save(p);
  Advance(p, 1);
  while (!AtEnd(p) && IsSpace(Cur(p))) Advance(p, 1);
  int32_t result = 0;
  // Checking for a further name character refuses words such as "importantly". The check borrows
  // result for its escape mark, so both branches must set result again.
  if (Css_AcceptTextNoCase(p, "important", 9) && NameCharLength(p, 0, &result) == 0) {
    result = 1;
  } else {
    result = 0;
    p->flags |= CSS_PARSER_ERROR;
    Restore(p, m);
  }
  // With peek set the cursor returns to the '!' in any case, but an error found on the way stays
  // flagged.
  if (peek) Restore(p, m);
  return result;
}

// A different or unknown keyword puts the cursor back on the '@', so callers can try one row after
// another.
int32_t Css_AcceptAtKeyword(CssParser* p, int32_t row) {
  if (Cur(p) != '@') return 0;
  const Mark m = Save(p);
  Advance(p, 1);
  CssSpan span;
  if (ReadName(p, &span, 0)) {
    const KeywordRow* r = Kw_FindCssAtRule(span.text, span.length);
    if (r && r->id == row) return 1;
  }
  Restore(p, m);
  return 0;
}

// Rows of different tables are all returned as KeywordRow, and the caller casts back to the type
// that belongs to the table it asked for. An unknown table gives null.
const KeywordRow* Css_LookupSpan(CssParser* p, int32_t table, const CssSpan* s) {
  const char* t = s->text;
  const int32_t n = s->length;
  switch (table) {
    case CSS_TABLE_PROPERTIES: return reinterpret_cast<const KeywordRow*>(Kw_FindCssProperty(t, n));
    case CSS_TABLE_VALUE_KEYWORDS:
    case CSS_TABLE_FONT_KEYWORDS: {
      const CssKeywordRow* row = Kw_FindCssKeyword(t, n);
      if (row == nullptr) return nullptr;
      // One keyword table serves two lookups. The font class is found by both, the general class
      // only for values and the class named all only for fonts.
      const bool value = row->kwClass == CSS_KWCLASS_GENERAL || row->kwClass == CSS_KWCLASS_FONT;
      const bool font = row->kwClass == CSS_KWCLASS_ALL || row->kwClass == CSS_KWCLASS_FONT;
      return (table == CSS_TABLE_VALUE_KEYWORDS ? value : font) ? &row->row : nullptr;
    }
    case CSS_TABLE_VALUE_FUNCTIONS:
    case CSS_TABLE_FONT_FUNCTIONS: {
      const CssFunctionRow* row = Kw_FindCssFunction(t, n);
      if (row == nullptr) return nullptr;
      return (row->usage & (table == CSS_TABLE_VALUE_FUNCTIONS ? 1u : 2u)) ? &row->row : nullptr;
    }
    case CSS_TABLE_SYSTEM_COLORS: return reinterpret_cast<const KeywordRow*>(Kw_FindSystemColor(t, n));
    case CSS_TABLE_PSEUDOS: return reinterpret_cast<const KeywordRow*>(Kw_FindCssPseudo(t, n));
    case CSS_TABLE_COLOR_NAMES: return reinterpret_cast<const KeywordRow*>(Kw_FindColorName(t, n));
    case CSS_TABLE_UNITS: return reinterpret_cast<const KeywordRow*>(Kw_FindCssUnit(t, n));
    case CSS_TABLE_ELEMENTS: {
      if (p->settings && p->settings->elementHook) {
        int32_t refuse = 0;
        // A hook replaces the built-in vocabulary entirely, and its refusal counts as no match
        // even when it returned a record.
        const ElementTypeRecord* r = p->settings->elementHook(p, t, n, &refuse);
        return refuse ? nullptr : reinterpret_cast<const KeywordRow*>(r);
      }
      return reinterpret_cast<const KeywordRow*>(Doc_FindElementRecord(t, n));
    }
    case CSS_TABLE_AT_RULES: return Kw_FindCssAtRule(t, n);
    case CSS_TABLE_MEDIA: return reinterpret_cast<const KeywordRow*>(Kw_FindMediaType(t, n));
    case CSS_TABLE_FONT_METRICS: return Kw_FindFontMetric(t, n);
    default: return nullptr;
  }
}

// Steps over the name only when the table knows it, so on null the caller can try another table at
// the same place.
const KeywordRow* Css_LookupIdent(CssParser* p, int32_t table) {
  const Mark m = Save(p);
  CssSpan span;
  if (!Css_ReadIdent(p, &span)) return nullptr;
  const KeywordRow* row = Css_LookupSpan(p, table, &span);
  if (row == nullptr) Restore(p, m);
  return row;
}

const CssPropertyRecord* Css_LookupProperty(CssParser* p) {
  return reinterpret_cast<const CssPropertyRecord*>(Css_LookupIdent(p, CSS_TABLE_PROPERTIES));
}

// Looks ahead without moving the cursor. Comments, escapes and multibyte characters are passed
// over, but white space is returned like any other byte. The result is 0 when the text ends first.
int32_t Css_NextSignificantChar(CssParser* p, int32_t skipStrings) {
  const Mark m = Save(p);
  int32_t result = 0;
  while (!AtEnd(p)) {
    Css_SkipComments(p);
    if (AtEnd(p)) break;
    const int32_t c = Cur(p);
    if (c == '\\') {
      Advance(p, 1);
      if (!AtEnd(p)) Advance(p, CharLength(p));
      continue;
    }
    if (CharLength(p) >= 2) {
      Advance(p, CharLength(p));
      continue;
    }
    if (skipStrings && StepStringOrUrl(p)) continue;
    result = c;
    break;
  }
  Restore(p, m);
  return result;
}

// Stops in front of the ';' or '}' and leaves it for the caller. In "a(b;c);d" the first ';' lies
// inside the parentheses, so the second one ends the declaration.
void Css_SkipToDeclarationEnd(CssParser* p) {
  // Blocks are stepped over whole: (), [] and {} pair up, an opened block runs to its own closing
  // byte (or the end of the text), and a closing byte of another kind inside it is just a byte.
  constexpr int32_t kNesting = 64;
  char closers[kNesting];
  int32_t depth = 0, deeper = 0;  // blocks on the stack; blocks open beyond it
  while (!AtEnd(p)) {
    const int32_t c = Cur(p);
    if (depth == 0 && (c == ';' || c == '}')) return;
    if (c == '/' && At(p, 1) == '*') {
      Css_SkipComments(p);
      continue;
    }
    if (StepStringOrUrl(p)) continue;
    if (c == '\\') {
      Advance(p, 1);
      if (!AtEnd(p)) Advance(p, CharLength(p));
      continue;
    }
    if (c == '{' || c == '(' || c == '[') {
      const char closer = c == '{' ? '}' : c == '(' ? ')' : ']';
      // Past 64 open blocks only their number is kept. While that number is above 0 nothing is
      // pushed, or the stack would no longer match the order of opening.
      if (depth < kNesting && deeper == 0) {
        closers[depth++] = closer;
      } else {
        ++deeper;
      }
    } else if (deeper > 0 && (c == '}' || c == ')' || c == ']')) {
      // The kind of these deep blocks was not stored, so any closing byte ends one of them.
      --deeper;
    } else if (depth > 0 && c == closers[depth - 1]) {
      --depth;
    }
    Advance(p, CharLength(p));
  }
}

// ---- Unescaping and interning ---------------------------------------------------------------

int32_t Css_Unescape(const CssSpan* span, CharsetId charset, CssSpan* out, int32_t* owned) {
  *owned = 0;
  // Without a backslash the result points at the input itself and owned is 0, so it must not be
  // freed and lasts no longer than the input.
  if (span->length <= 0 || Str_MemFindByte(span->text, '\\', span->length) == nullptr) {
    *out = *span;
    return 1;
  }
  // An escape of two bytes may become a replacement of three; nothing grows more.
  char* text = static_cast<char*>(Mem_Alloc(span->length * 2 + 8));
  if (text == nullptr) return 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(span->text);
  const int32_t n = span->length;
  int32_t w = 0;
  for (int32_t i = 0; i < n;) {
    if (s[i] >= 0x80) {
      // A multibyte character is copied whole: its trail bytes may look like a backslash.
      CharCell cell;
      int32_t length = Cs_ConvertCell(&cell, s + i, n - i, charset);
      // An unusable length becomes 1, so the loop moves on and does not read past the end.
      if (length < 1 || length > n - i) length = 1;
      for (int32_t k = 0; k < length; ++k) text[w++] = static_cast<char>(s[i++]);
      continue;
    }
    if (s[i] != '\\') {
      text[w++] = static_cast<char>(s[i++]);
      continue;
    }
    ++i;
    // A backslash at the very end is dropped. One before a line break goes together with the
    // break, which joins the two lines.
    if (i >= n) break;
    if (s[i] == '\n') {
      ++i;
      continue;
    }
    if (s[i] >= 0x80) continue;  // the character after the backslash is copied whole
    if (s[i] == '\r') {
      ++i;
      if (i < n && s[i] == '\n') ++i;
      continue;
    }
    if (IsHex(s[i])) {
      uint32_t code = 0;
      int32_t digits = 0;
      while (i < n && digits < 6 && IsHex(s[i])) {
        const int32_t c = s[i];
        // For "\41 B" the code is 4 * 16 + 1 = 65, an 'A'. The space only ends the number and is
        // dropped, so the result is "AB".
        code = code * 16 + static_cast<uint32_t>(IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        ++i;
        ++digits;
      }
      if (i < n && IsSpace(s[i])) {
        // A CR LF pair counts as one white-space character.
        if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') ++i;
        ++i;
      }
      // The code becomes its character in the text's charset: its raw bytes, least significant
      // first, would be another text ("\263a" would read as ":&", "\e9" as a broken byte in UTF-8).
      w += WriteCodePoint(code, charset, text + w);
      continue;
    }
    // Any other escaped character stands for itself, without its backslash.
    text[w++] = static_cast<char>(s[i++]);
  }
  text[w] = '\0';
  out->text = text;
  out->length = w;
  *owned = 1;
  return 1;
}

namespace {

// The returned atom carries one reference, which the caller must pass on or release. Null means
// out of memory.
Atom InternSpan(CssParser* p, const CssSpan* span, int32_t fold) {
  CssSpan text;
  int32_t owned = 0;
  if (!Css_Unescape(span, p->charset, &text, &owned)) return nullptr;
  Atom atom = Atom_Intern(text.text, text.length, fold);
  if (owned) Mem_Free(const_cast<char*>(text.text));
  return atom;
}

// Hands an atom (one reference, given up here) to the store's atom list, which keeps it for the life
// of the store; the atom, or null when out of memory.
Atom KeepAtom(CssParser* p, Atom atom, uint32_t kind) {
  if (atom == nullptr) return nullptr;
  // The store's atom list takes its own reference; the one of the intern goes.
  const uint32_t kept = Css_AtomReference(p, atom, kind);
  Atom_Release(atom);
  // Without a record in the store nothing holds the atom after the release, so it must not be
  // handed out.
  return kept ? atom : nullptr;
}

}  // namespace

// The store holds the reference, so callers use the atom without releasing it.
Atom Css_InternText(CssParser* p, const CssSpan* span) { return KeepAtom(p, InternSpan(p, span, 0), 0); }

int32_t Css_ResolveUrl(CssParser* p, const char* text, int32_t length, Atom* url) {
  *url = nullptr;
  // Resolving needs the owner's schemes; without them -1 is returned and the URL stays null.
  // Relative addresses are resolved against the base URL set for the sheet being read.
  if (!p->owner || !p->owner->schemes) return -1;
  return Attr_ResolveUrl(url, text, length, p->charset, p->charset, p->baseUrl, p->owner->schemes, nullptr);
}

// Any result other than 0 from resolving gives null. The record is marked with kind 1, while plain
// texts get 0.
Atom Css_InternUrl(CssParser* p, const CssSpan* span) {
  CssSpan text;
  int32_t owned = 0;
  if (!Css_Unescape(span, p->charset, &text, &owned)) return nullptr;
  Atom url = nullptr;
  const int32_t result = Css_ResolveUrl(p, text.text, text.length, &url);
  if (owned) Mem_Free(const_cast<char*>(text.text));
  if (result != 0) return nullptr;
  return KeepAtom(p, url, 1);
}

// Keeps a name twice: as an atom, folded when the mode says so, for comparing, and as written in
// the store's text block. The offset is meant for Css_StoreText, and each call adds another copy
// of the text.
Atom Css_InternNameText(CssParser* p, const CssSpan* span, int32_t* offset, int32_t* length) {
  CssSpan text;
  int32_t owned = 0;
  if (!Css_Unescape(span, p->charset, &text, &owned)) return nullptr;
  Atom atom = Atom_Intern(text.text, text.length, (p->modeFlags & CSS_MODE_FOLD_NAMES) ? 1 : 0);
  int32_t stored = atom ? Css_StoreTextCopy(p, text.text, text.length, offset) : 0;
  if (owned) Mem_Free(const_cast<char*>(text.text));
  if (!stored) {
    // The atom has not yet gone to KeepAtom, so its reference has to be given back here.
    if (atom) Atom_Release(atom);
    return nullptr;
  }
  *length = text.length;
  return KeepAtom(p, atom, 0);
}
