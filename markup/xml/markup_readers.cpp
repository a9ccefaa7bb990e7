// The readers applied to token fields: attributes, the XML declaration, reference names, external
// identifiers and the declarations of an internal subset.
#include "foundation/text/str_prim.h"
#include "markup/markup_chars.h"
#include "markup/xml/markup_scanner.h"

namespace {

// Breaks the insides of markup constructs into spans that point into the caller's bytes, without
// copying them. The cursor readers start at the unread bytes of a MarkupCursor, store spans in its
// fields and move it past what they took, so repeated calls walk a list of attributes or attribute
// definitions. The readers of external identifiers and declarations answer 0 for done, 1 for cut
// short and 2 for malformed, and move the cursor only when they answer 0. A cut piece can
// therefore be read again from its start when more bytes are there.
bool White(uint8_t b) { return Markup_IsWhite(b); }

int32_t SkipWhite(const uint8_t* p, int32_t n, int32_t i) {
  while (i < n && White(p[i])) i++;
  return i;
}

bool IsXml(uint32_t mode) { return (mode & MARKUP_MODE_XML) == MARKUP_MODE_XML; }

// The keyword at p[i], exact or ignoring ASCII case.
bool KeywordAt(const uint8_t* p, int32_t n, int32_t i, const char* keyword, bool exact) {
  // Compares only as many bytes as the keyword has, so "ENTITYX" also matches "ENTITY"; a caller
  // that needs the whole word checks its length too. Too few bytes count as no match.
  const int32_t length = Str_Len(keyword);
  if (n - i < length) return false;
  const char* at = reinterpret_cast<const char*>(p + i);
  return exact ? Str_Equal(at, length, keyword, length) != 0 : Str_EqualNoCase(at, length, keyword, length) != 0;
}

void Advance(MarkupCursor* cursor, int32_t i) {
  cursor->cursor += i;
  cursor->remaining -= i;
}

// The end of a quoted literal starting at p[i] (a quote), or -1 when it is not closed.
int32_t CloseQuote(const uint8_t* p, int32_t n, int32_t i) {
  // Only the character that opened the literal closes it, so an apostrophe may stand inside double
  // quotes.
  for (int32_t k = i + 1; k < n; k++)
    if (p[k] == p[i]) return k;
  return -1;
}

}  // namespace

void Xml_InitCursor(MarkupCursor* cursor, const uint8_t* bytes, int32_t length) {
  *cursor = MarkupCursor{};
  cursor->cursor = bytes;
  cursor->remaining = length < 0 ? 0 : length;
}

// Reads one name, with or without a value. MARKUP_MORE means either the end of the list or the end
// of the bytes, and the cursor tells which: it stands on ">" or "/>" in the first case and behind
// the last byte in the second. Unless complete is set, a name or unquoted value that touches the
// end of the bytes is held back, because the next bytes could lengthen it.
int32_t Xml_NextAttribute(MarkupCursor* cursor, int32_t complete, uint32_t mode, uint32_t* modeOut,
                          int32_t* errorOut) {
  const uint8_t* p = cursor->cursor;
  const int32_t n = cursor->remaining;
  const bool xml = IsXml(mode);
  cursor->name = cursor->value = MarkupText{nullptr, 0};
  cursor->hasValue = 0;
  const auto fail = [&](int32_t at) {
    Advance(cursor, at);
    if (modeOut) *modeOut = mode | MARKUP_MODE_ERROR;
    if (errorOut) *errorOut = MARKUP_ERR_ATTRIBUTE;
    return MARKUP_ERROR;
  };
  const auto more = [&]() {  // out of bytes: the cursor goes to the end
    Advance(cursor, n);
    return MARKUP_MORE;
  };
  int32_t i = SkipWhite(p, n, 0);
  if (i == n || p[i] == '>' || (p[i] == '/' && i + 1 < n && p[i + 1] == '>')) {
    Advance(cursor, i);
    return MARKUP_MORE;
  }
  // A "/" as the last byte may be the first half of "/>".
  if (p[i] == '/' && i + 1 == n && !complete) return more();
  const int32_t nameStart = i;
  while (i < n && !White(p[i]) && p[i] != '=' && p[i] != '>') i++;
  if (i == n && !complete) return more();
  int32_t nameEnd = i;
  // The name is empty when the text starts with "="; HTML goes on with the empty name.
  if (xml && nameEnd == nameStart) return fail(i);
  int32_t j = SkipWhite(p, n, i);
  // An "=" may still follow the white space, so the name alone cannot be delivered yet.
  if (j == n && !complete) return more();
  if (j < n && p[j] == '=') {
    cursor->hasValue = 1;
    j = SkipWhite(p, n, j + 1);
    if (j == n) {
      if (!complete) return more();
      if (xml) return fail(j);
      i = j;
    } else if (p[j] == '"' || p[j] == '\'') {
      const int32_t close = CloseQuote(p, n, j);
      if (close >= 0) {
        // For a="x" the quotes are at 2 and 4: the value starts at 3 with length 4 - 2 - 1 = 1,
        // and reading resumes at 5.
        cursor->value = MarkupText{p + j + 1, close - j - 1};
        i = close + 1;
      } else if (!complete) {
        return more();
      } else if (xml) {
        return fail(j);
      } else {
        // A value whose closing quote is missing runs to white space or ">".
        i = j + 1;
        while (i < n && !White(p[i]) && p[i] != '>') i++;
        cursor->value = MarkupText{p + j + 1, i - j - 1};
      }
    } else {
      if (xml) return fail(j);
      i = j;
      while (i < n && !White(p[i]) && p[i] != '>') i++;
      if (i == n && !complete) return more();
      // An unquoted value keeps a slash before the ">": a=b/> gives the value "b/".
      cursor->value = MarkupText{p + j, i - j};
    }
  } else {
    // XML has no attribute without a value.
    if (xml) return fail(j);
    // A name directly followed by ">" that ends in "/" loses the slash.
    if (nameEnd < n && p[nameEnd] == '>' && nameEnd > nameStart && p[nameEnd - 1] == '/') nameEnd--;
    // When the slash was cut off, the cursor goes back onto it, so after "checked/>" the next call
    // sees "/>" and ends the list. Otherwise reading goes on behind the white space.
    i = nameEnd == i ? j : nameEnd;
  }
  cursor->name = MarkupText{p + nameStart, nameEnd - nameStart};
  Advance(cursor, SkipWhite(p, n, i));
  if (modeOut) *modeOut = mode;
  return MARKUP_TOKEN;
}

// Answers 1 only when the whole text is well formed. The version must come first; encoding and
// standalone may follow in either order, each at most once. Outputs are filled as the parts are
// read, so they count only with the answer 1; standalone stays -1 when it is not given.
int32_t Xml_ParseXmlDecl(const uint8_t* data, int32_t length, int32_t caseFlag, MarkupText* version,
                         MarkupText* encoding, int32_t* standalone) {
  const bool exact = caseFlag != 0;
  const uint8_t* p = data;
  const int32_t n = data ? length : 0;
  if (version) *version = MarkupText{nullptr, 0};
  if (encoding) *encoding = MarkupText{nullptr, 0};
  if (standalone) *standalone = -1;
  // keyword = "value": the value's span, or false.
  const auto pseudo = [&](int32_t& i, const char* keyword, MarkupText* value) {
    if (!KeywordAt(p, n, i, keyword, exact)) return false;
    i = SkipWhite(p, n, i + Str_Len(keyword));
    if (i == n || p[i] != '=') return false;
    i = SkipWhite(p, n, i + 1);
    if (i == n || (p[i] != '"' && p[i] != '\'')) return false;
    const int32_t close = CloseQuote(p, n, i);
    if (close < 0) return false;
    *value = MarkupText{p + i + 1, close - i - 1};
    i = close + 1;
    return true;
  };
  int32_t i = SkipWhite(p, n, 0);
  MarkupText value;
  if (!pseudo(i, "version", &value) || value.length < 1) return 0;
  for (int32_t k = 0; k < value.length; k++)
    if (!Markup_IsNameChar(value.bytes[k])) return 0;
  if (version) *version = value;
  bool seenEncoding = false, seenStandalone = false;
  for (;;) {
    const int32_t j = SkipWhite(p, n, i);
    if (j == n) return 1;
    if (j == i) return 0;  // pseudo-attributes are separated by white space
    i = j;
    if (!seenEncoding && pseudo(i, "encoding", &value)) {
      if (value.length < 1 || !Markup_IsLetter(value.bytes[0])) return 0;
      for (int32_t k = 1; k < value.length; k++) {
        const uint8_t b = value.bytes[k];
        if (!Markup_IsLetter(b) && !Markup_Is(b, MARKUP_DIGIT) && b != '-' && b != '.' && b != '_') return 0;
      }
      if (encoding) *encoding = value;
      seenEncoding = true;
      continue;
    }
    // A failed try may have moved i past the keyword, so the next one starts again from j.
    i = j;
    if (!seenStandalone && pseudo(i, "standalone", &value)) {
      const char* text = reinterpret_cast<const char*>(value.bytes);
      int32_t answer;
      if (exact ? Str_EqualCStr(text, value.length, "yes") : Str_EqualCStrNoCase(text, value.length, "yes")) {
        answer = 1;
      } else if (exact ? Str_EqualCStr(text, value.length, "no") : Str_EqualCStrNoCase(text, value.length, "no")) {
        answer = 0;
      } else {
        return 0;
      }
      if (standalone) *standalone = answer;
      seenStandalone = true;
      continue;
    }
    // An unknown name ends here, and so does a second encoding or standalone.
    return 0;
  }
}

// Takes the name as the scanner cuts it, without "&" and ";". For "#x41" the digits start at 2 and
// give 4 * 16 + 1 = 65. The answer is 1 when the name is known; names other than the five below
// are left to the caller.
int32_t Xml_ResolveRefName(const uint8_t* name, int32_t length, int32_t caseFlag, uint32_t* code) {
  *code = 0;
  if (!name || length < 1) return 0;
  if (name[0] == '#') {
    const bool hex = length > 1 && (name[1] == 'x' || name[1] == 'X');
    const int32_t start = hex ? 2 : 1;
    // "#" and "#x" carry no digits.
    if (start >= length) return 0;
    uint32_t value = 0;
    for (int32_t i = start; i < length; i++) {
      const int32_t digit = Str_DigitValue(name[i]);
      // A letter digit is refused in a decimal number: in "#1A" the A counts 10, which is not
      // below the base.
      if (digit < 0 || digit >= (hex ? 16 : 10)) return 0;
      value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
      // Beyond the last code point the number names no character; stopping here also keeps the
      // arithmetic from wrapping into another character.
      if (value > 0x10FFFF) return 0;
    }
    *code = value;
    return 1;
  }
  static const struct {
    const char* name;
    uint32_t code;
  } kPredefined[] = {{"amp", 38}, {"apos", 39}, {"quot", 34}, {"lt", 60}, {"gt", 62}};
  const char* text = reinterpret_cast<const char*>(name);
  for (const auto& entry : kPredefined) {
    if (caseFlag ? Str_EqualCStr(text, length, entry.name) : Str_EqualCStrNoCase(text, length, entry.name)) {
      *code = entry.code;
      return 1;
    }
  }
  return 0;
}

// Reads SYSTEM and one literal, or PUBLIC and one or two. Strict reading wants the keyword in
// capitals, white space before each literal and a system literal after the public one. Spans may
// already be set when the answer is 1 or 2, so they count only with 0.
int32_t Xml_ReadExternalId(MarkupCursor* cursor, int32_t strict, int32_t systemFirst) {
  const uint8_t* p = cursor->cursor;
  const int32_t n = cursor->remaining;
  cursor->publicId = cursor->systemId = MarkupText{nullptr, 0};
  if (n < 6) return 1;
  if (!KeywordAt(p, n, 0, systemFirst ? "SYSTEM" : "PUBLIC", strict != 0)) return 2;
  int32_t i = SkipWhite(p, n, 6);
  if (i == n) return 1;
  if (strict && i == 6) return 2;
  if (p[i] != '"' && p[i] != '\'') return 2;
  int32_t close = CloseQuote(p, n, i);
  if (close < 0) return 1;
  const MarkupText first{p + i + 1, close - i - 1};
  i = close + 1;
  if (systemFirst) {
    cursor->systemId = first;
    Advance(cursor, i);
    return 0;
  }
  cursor->publicId = first;
  const int32_t j = SkipWhite(p, n, i);
  // A system literal could still follow, so a public one at the very end of the bytes is not
  // enough.
  if (j == n) return 1;
  if (p[j] == '"' || p[j] == '\'') {
    if (strict && j == i) return 2;
    close = CloseQuote(p, n, j);
    if (close < 0) return 1;
    cursor->systemId = MarkupText{p + j + 1, close - j - 1};
    i = close + 1;
  } else if (strict) {
    return 2;  // the system literal is required
  }
  Advance(cursor, i);
  return 0;
}

// Splits one declaration into keyword, name and body. For <!ENTITY a "b"> the keyword is "ENTITY",
// the name "a", the value "b" still in its quotes, which Xml_EntityValue removes, and the kind is
// 0. The kind is 1 for a parameter entity and -1 for other keywords.
int32_t Xml_ReadDeclHead(MarkupCursor* cursor, uint32_t mode, int32_t* entityKind) {
  const uint8_t* p = cursor->cursor;
  const int32_t n = cursor->remaining;
  const bool exact = IsXml(mode);
  *entityKind = -1;
  int32_t i = SkipWhite(p, n, 0);
  if (i == n) return 1;
  if (p[i] != '<') return 2;
  if (i + 1 == n) return 1;
  if (p[i + 1] != '!') return 2;
  const int32_t keywordStart = i + 2;
  i = keywordStart;
  while (i < n && !White(p[i])) i++;
  if (i == n) return 1;
  cursor->keyword = MarkupText{p + keywordStart, i - keywordStart};
  // The search is bounded by the end of the word, and the length test refuses longer words that
  // only begin with "ENTITY".
  const bool entity = KeywordAt(p, i, keywordStart, "ENTITY", exact) && i - keywordStart == 6;
  i = SkipWhite(p, n, i);
  if (i == n) return 1;
  const int32_t nameStart = i;
  if (entity) {
    *entityKind = 0;
    if (p[i] == '%') {
      *entityKind = 1;
      i = SkipWhite(p, n, i + 1);  // the name runs from the "%" through the name
    }
  }
  while (i < n && !White(p[i]) && p[i] != '>') i++;
  if (i == n) return 1;
  cursor->name = MarkupText{p + nameStart, i - nameStart};
  const int32_t bodyStart = SkipWhite(p, n, i);
  int32_t k = bodyStart;
  while (k < n && p[k] != '>') k++;
  if (k == n) return 1;
  cursor->value = MarkupText{p + bodyStart, k - bodyStart};
  Advance(cursor, k + 1);
  return 0;
}

// Reads one attribute definition: name, type in keyword, default kind in mode, default in value.
// From align (left|right) "left" come "align", "(left|right)", no mode and "left"; from v CDATA
// #FIXED "1" the mode is "#FIXED" and the value "1". Text holding only white space answers 1,
// which also ends a walk over the list.
int32_t Xml_ReadAttrDef(MarkupCursor* cursor, uint32_t mode) {
  const uint8_t* p = cursor->cursor;
  const int32_t n = cursor->remaining;
  const bool exact = IsXml(mode);
  cursor->name = cursor->keyword = cursor->mode = cursor->value = MarkupText{nullptr, 0};
  int32_t i = SkipWhite(p, n, 0);
  if (i == n) return 1;
  const int32_t nameStart = i;
  while (i < n && !White(p[i])) i++;
  if (i == n) return 1;
  cursor->name = MarkupText{p + nameStart, i - nameStart};
  i = SkipWhite(p, n, i);
  if (i == n) return 1;
  const int32_t typeStart = i;
  const auto list = [&](int32_t at) {  // the end of a parenthesised list, -1 when cut
    for (int32_t k = at; k < n; k++)
      if (p[k] == ')') return k + 1;
    return -1;
  };
  if (p[i] == '(') {
    i = list(i);
    if (i < 0) return 1;
  } else if (KeywordAt(p, n, i, "NOTATION", exact)) {
    i = SkipWhite(p, n, i + 8);
    if (i == n) return 1;
    if (p[i] != '(') return 2;
    i = list(i);
    if (i < 0) return 1;
  } else {
    while (i < n && !White(p[i])) i++;
  }
  cursor->keyword = MarkupText{p + typeStart, i - typeStart};
  i = SkipWhite(p, n, i);
  if (i == n) return 1;
  if (p[i] == '#') {
    const int32_t modeStart = i;
    while (i < n && !White(p[i])) i++;
    cursor->mode = MarkupText{p + modeStart, i - modeStart};
    if (KeywordAt(p, n, modeStart, "#FIXED", exact) && i - modeStart == 6) {
      i = SkipWhite(p, n, i);
      if (i == n) return 1;
      if (p[i] != '"') return 2;
      const int32_t close = CloseQuote(p, n, i);
      if (close < 0) return 1;
      cursor->value = MarkupText{p + i + 1, close - i - 1};
      i = close + 1;
    }
  } else if (p[i] == '"') {
    const int32_t close = CloseQuote(p, n, i);
    if (close < 0) return 1;
    cursor->value = MarkupText{p + i + 1, close - i - 1};
    i = close + 1;
  } else {
    return 2;
  }
  // Trailing white space is taken along, so the next call starts on a name or at the end.
  Advance(cursor, SkipWhite(p, n, i));
  return 0;
}

// Trims white space at the end and takes off one pair of equal quotes. The answer 0 means that the
// body is not a single literal, as with SYSTEM "x", and value then holds the trimmed text.
int32_t Xml_EntityValue(const MarkupText& body, MarkupText* value) {
  MarkupText text = body;
  while (text.length > 0 && White(text.bytes[text.length - 1])) text.length--;
  // The length test keeps a lone quote from being taken for both its own opening and closing
  // quote.
  const bool quoted = text.length >= 2 && (text.bytes[0] == '"' || text.bytes[0] == '\'') &&
                      text.bytes[text.length - 1] == text.bytes[0];
  if (quoted) {
    text.bytes++;
    text.length -= 2;
  }
  *value = text;
  return quoted ? 1 : 0;
}
