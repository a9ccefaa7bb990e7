// The statement level of a style sheet: rule sets, declaration blocks, declarations, the at-rules
// with the two-pass @import, and the recovery from errors.
#include "foundation/text/str_prim.h"
#include "style/css_parser.h"

namespace {

inline bool AtEnd(const CssParser* p) { return p->left <= 0; }
// Gives 0 at the end of the text, so a comparison with a character just fails there. A zero byte
// in the text reads the same, which is why loops test AtEnd instead.
inline int32_t Cur(const CssParser* p) { return p->left > 0 ? *p->cursor : 0; }
// Clamps n to what is left, so a caller may ask for two bytes when one remains and the cursor
// still stops at the end.
inline void Advance(CssParser* p, int32_t n) {
  if (n > p->left) n = p->left;
  p->cursor += n;
  p->left -= n;
}
inline bool IsClass(int32_t c, uint32_t mask) { return (Str_CharClassTable[c & 0xFF] & mask) != 0; }

enum : int32_t { AT_IMPORT = 0, AT_PAGE = 1, AT_MEDIA = 2, AT_FONT_FACE = 3, AT_CHARSET = 4 };

// Without an owner the mask is 0x1FF, bits 0 to 8, so a property in at least one of those nine
// groups passes the filter in Css_ParseDeclaration.
uint32_t DocumentGroups(const CssParser* p) { return p->owner ? p->owner->mediaGroups : 0x1FFu; }

// The document store's sheet loader, installed by the browser.
CssSheetImporter g_sheetImporter = nullptr;

// Skips white space and the markup markers that may stand between top-level statements.
void SkipMarkers(CssParser* p) {
  for (;;) {
    Css_SkipSpace(p);
    if (Css_AcceptText(p, "<!--", 4) || Css_AcceptText(p, "-->", 3) || Css_AcceptText(p, "<![CDATA[", 9) ||
        Css_AcceptText(p, "]]>", 3)) {
      continue;
    }
    return;
  }
}

// The name is read only to get past it and is then dropped. Anything but a string after the
// keyword makes the whole statement be skipped.
void ParseCharset(CssParser* p) {
  Css_SkipSpace(p);
  CssSpan name;
  if (Cur(p) != '"' && Cur(p) != '\'') {
    Css_SkipStatement(p);
    return;
  }
  Css_ReadString(p, &name);
  Css_SkipSpace(p);
  if (!Css_AcceptChar(p, ';')) p->flags |= CSS_PARSER_ERROR;
}

// Reads the address and the media list in either pass but calls the importer only when allowed is
// set. Css_ParseStatements sets it for pass 1 alone, so a later reading of the same text steps
// over the statement without loading the sheet again.
void ParseImport(CssParser* p, CssSheetContext* sheet, int32_t allowed, int32_t ruleOffset) {
  Css_SkipSpace(p);
  CssSpan url;
  if (Cur(p) == '"' || Cur(p) == '\'') {
    Css_ReadString(p, &url);
  } else if (!Css_ReadUrl(p, &url)) {
    Css_SkipStatement(p);
    return;
  }
  Css_SkipSpace(p);
  // Without a list bit 0 stands. A list that fails to parse gives 0, which blocks the load below
  // while the statement is still consumed.
  uint32_t media = 1;
  if (Cur(p) != ';' && !Css_ParseMediaList(p, ';', &media)) media = 0;
  if (allowed && sheet != nullptr && media != 0 && p->importsTaken < CSS_IMPORT_MAX) {
    CssSpan text;
    int32_t owned = 0;
    if (Css_Unescape(&url, p->charset, &text, &owned)) {
      Atom absolute = nullptr;
      if (Css_ResolveUrl(p, text.text, text.length, &absolute) == 0 && absolute) {
        void* newSheet = nullptr;
        CssSheetImporter import = Css_GetSheetImporter();
        // Only a load that returns 0 counts towards CSS_IMPORT_MAX. The address atom is released
        // right afterwards, so an importer that keeps it needs its own reference.
        if (import && import(p->owner, ruleOffset, sheet->sheet, absolute, media, sheet->sheetFlags, &newSheet) == 0)
          p->importsTaken++;
        Atom_Release(absolute);
      }
      // The unescaped text is a block of its own only when owned is set, and Css_ResolveUrl must
      // have read it before it goes.
      if (owned) Mem_Free(const_cast<char*>(text.text));
    }
  }
  Css_SkipSpace(p);
  if (!Css_AcceptChar(p, ';')) {
    p->flags |= CSS_PARSER_ERROR;
    Css_SkipStatement(p);
  }
}

// Reads statements up to the '}' that closes an @media block.
void ParseMediaBlock(CssParser* p, int32_t store, CssSheetContext* sheet) {
  for (;;) {
    Css_SkipSpace(p);
    if (AtEnd(p)) {
      p->flags |= CSS_PARSER_ERROR;
      return;
    }
    if (Cur(p) == '}') {
      Advance(p, 1);
      return;
    }
    const int32_t before = p->left;
    if (!Css_ParseAtRule(p, store, sheet)) Css_ParseStyleRule(p, store);
    // If neither parser moved, one byte is dropped; otherwise the loop would stand still on it.
    if (p->left == before) Advance(p, 1);
  }
}

// ParseMedia, ParseMediaBlock and Css_ParseAtRule call each other for nested blocks, so mediaDepth
// bounds the recursion. It is raised only around the block itself, and the early returns leave it
// unchanged.
void ParseMedia(CssParser* p, int32_t store, CssSheetContext* sheet) {
  if (p->mediaDepth >= CSS_MEDIA_DEPTH_LIMIT) {
    // Too deeply nested: the whole rule is skipped as a statement.
    p->flags |= CSS_PARSER_ERROR;
    Css_SkipStatement(p);
    return;
  }
  Css_SkipSpace(p);
  p->flags &= ~CSS_PARSER_ERROR;
  uint32_t media = 0;
  bool matches = false;
  // A missing list, as in "@media {", is an error and leaves matches false.
  if (Cur(p) == '{') {
    p->flags |= CSS_PARSER_ERROR;
  } else if (Css_ParseMediaList(p, '{', &media)) {
    matches = media != 0 && Css_MatchesMedia(p, media);
  }
  // Gathers the bits of the list even when it does not match.
  if (sheet) sheet->mediaWord |= media;
  Css_SkipSpace(p);
  if (!Css_AcceptChar(p, '{')) {
    p->flags |= CSS_PARSER_ERROR;
    Css_SkipStatement(p);
    return;
  }
  p->mediaDepth++;
  // A block that does not match is still parsed, with store 0, to find its closing brace. Nested
  // blocks inherit the 0 and cannot turn storing back on.
  ParseMediaBlock(p, store && matches, sheet);
  p->mediaDepth--;
}

// The declarations are parsed to get past the block and to notice errors, then freed, so the rule
// leaves none of them in the store.
void ParsePage(CssParser* p) {
  Css_SkipSpace(p);
  CssSpan name;
  if (Cur(p) != ':' && Cur(p) != '{') Css_ReadIdent(p, &name);
  uint32_t pseudo = 0;
  Css_SkipSpace(p);
  if (Css_AcceptChar(p, ':')) {
    const CssPseudoRow* row = reinterpret_cast<const CssPseudoRow*>(Css_LookupIdent(p, CSS_TABLE_PSEUDOS));
    // Only rows of kind 3 count here. The row id is a bit number, so an id of 2 would give the
    // mask 4.
    if (row && row->kind == 3) pseudo = 1u << row->row.id;
    else p->flags |= CSS_PARSER_ERROR;
  }
  p->priority = Css_InitPriority(p->origin);
  p->pseudoMask = pseudo;
  ArenaHandle head = 0, tail = 0;
  Css_ParseDeclarationBlock(p, &head, &tail);
  Css_FreeDeclarationList(p, head);
  // Cleared because Css_ParseDeclaration would otherwise filter the next block by this rule's
  // bits.
  p->pseudoMask = 0;
}

void ParseFontFace(CssParser* p) {
  Css_SkipSpace(p);
  p->priority = Css_InitPriority(p->origin);
  p->pseudoMask = 0;
  ArenaHandle head = 0, tail = 0;
  Css_ParseDeclarationBlock(p, &head, &tail);
  Css_FreeDeclarationList(p, head);
}

// Consumes after a failed statement: up to and including the first ';', '>' or '}' or the first
// white-space or control byte (strings and url() tokens whole), else one byte.
void ConsumeAfterError(CssParser* p) {
  const int32_t before = p->left;
  while (!AtEnd(p)) {
    const int32_t c = Cur(p);
    // For "foo bar" this takes "foo " and the caller tries again at "bar". The terminator is
    // consumed too, so the retry does not stop on it again.
    if (c == ';' || c == '>' || c == '}' || IsClass(c, CHAR_CLASS_SPACE | CHAR_CLASS_CONTROL)) {
      Advance(p, 1);
      return;
    }
    if (c == '"' || c == '\'') {
      CssSpan s;
      Css_ReadString(p, &s);
      continue;
    }
    CssSpan s;
    if (Css_ReadUrl(p, &s)) continue;
    Advance(p, 1);
  }
  if (p->left == before) Advance(p, 1);
}

}  // namespace

// With null installed, ParseImport still consumes its statements but loads nothing.
void Css_SetSheetImporter(CssSheetImporter importer) { g_sheetImporter = importer; }
CssSheetImporter Css_GetSheetImporter() { return g_sheetImporter; }

// Ends after a ';' outside braces or after the '}' that brings depth back to 0. For "x { a { b } }
// c" depth runs 1, 2, 1, 0 and the cursor stops just before " c". Running out of text first sets
// the error flag.
void Css_SkipStatement(CssParser* p) {
  int32_t depth = 0;
  while (!AtEnd(p)) {
    const int32_t c = Cur(p);
    // Comments, strings and url() tokens are passed whole, so a ';' or a brace inside them does
    // not count.
    if (c == '/' && p->left > 1 && p->cursor[1] == '*') {
      Css_SkipComments(p);
      continue;
    }
    if (c == '"' || c == '\'') {
      CssSpan s;
      Css_ReadString(p, &s);
      continue;
    }
    CssSpan s;
    if (Css_ReadUrl(p, &s)) continue;
    if (c == '\\') {
      // The escaped byte goes with its backslash, so an escaped ';' or brace is not seen as one.
      Advance(p, 2);
      continue;
    }
    Advance(p, 1);
    if (c == ';' && depth == 0) return;
    if (c == '{') ++depth;
    if (c == '}' && depth > 0 && --depth == 0) return;
  }
  p->flags |= CSS_PARSER_ERROR;
}

// Pass 1 handles the leading @charset and @import statements and returns. Another pass, or a null
// sheet, steps over them and goes on to the rules.
void Css_ParseStatements(CssParser* p, CssSheetContext* sheet) {
  const uint8_t* textStart = p->cursor;
  Css_SkipSpace(p);
  if (Css_AcceptAtKeyword(p, AT_CHARSET)) ParseCharset(p);
  const int32_t firstPass = sheet != nullptr && sheet->pass == 1;
  for (;;) {
    SkipMarkers(p);
    // Measured from where the parser stood on entry, after markers and space. In '@charset "x";
    // @import "a";' the offset passed to the importer is 14.
    const int32_t offset = static_cast<int32_t>(p->cursor - textStart);
    if (!Css_AcceptAtKeyword(p, AT_IMPORT)) break;
    ParseImport(p, sheet, firstPass, offset);
  }
  if (firstPass) return;
  while (!AtEnd(p)) {
    const int32_t before = p->left;
    SkipMarkers(p);
    if (AtEnd(p)) break;
    const int32_t ok = Css_ParseAtRule(p, 1, sheet) || Css_ParseStyleRule(p, 1);
    if (!ok) {
      p->flags |= CSS_PARSER_ERROR;
      // The count was taken before SkipMarkers, so a turn that consumed only markers passes here
      // and the next turn forces the step if it fails again.
      if (p->left == before) ConsumeAfterError(p);
    } else if (p->left == before) {
      ConsumeAfterError(p);
    }
  }
}

// Returns 1 for anything that starts with '@', known or not, so callers do not try it as a style
// rule. An unknown rule loses its '@' and is skipped as a statement.
int32_t Css_ParseAtRule(CssParser* p, int32_t store, CssSheetContext* sheet) {
  Css_SkipComments(p);
  if (Cur(p) != '@') return 0;
  if (Css_AcceptAtKeyword(p, AT_CHARSET)) {
    ParseCharset(p);
  } else if (Css_AcceptAtKeyword(p, AT_IMPORT)) {
    // An @import after other statements or inside a block is consumed with allowed 0, so it is not
    // loaded.
    ParseImport(p, sheet, 0, 0);
  } else if (Css_AcceptAtKeyword(p, AT_MEDIA)) {
    ParseMedia(p, store, sheet);
  } else if (Css_AcceptAtKeyword(p, AT_PAGE)) {
    ParsePage(p);
  } else if (Css_AcceptAtKeyword(p, AT_FONT_FACE)) {
    ParseFontFace(p);
  } else {
    Advance(p, 1);
    Css_SkipStatement(p);
  }
  return 1;
}

int32_t Css_ParseStyleRule(CssParser* p, int32_t store) {
  p->flags &= ~CSS_PARSER_ERROR;
  ArenaHandle list = 0;
  Css_ParseSelectorList(p, &list);
  // The declarations take the origin's level; the specificity stays with the selectors.
  p->priority = Css_InitPriority(p->origin);
  ArenaHandle head = 0, tail = 0;
  Css_ParseDeclarationBlock(p, &head, &tail);
  p->pseudoMask = 0;
  if (store && list && head) {
    ArenaHandle previous = 0;
    for (ArenaHandle s = list; s;) {
      CssSelector* sel = static_cast<CssSelector*>(Css_Record(p, s));
      // The link is saved before it is cut: each selector is stored as a rule of its own. "h1, h2
      // { color: red }" gives two rules that share one declaration list, the second receiving the
      // first as previous.
      const ArenaHandle next = sel->next;
      sel->next = 0;
      const CssCompound* subject = static_cast<const CssCompound*>(Css_Record(p, sel->chain));
      const ElementTypeRecord* element = subject->element;
      const uint32_t kind = subject->kind;
      const ArenaHandle rule = Css_StoreRule(p, s, head, tail, element, kind, previous);
      if (!rule) {
        // Out of memory: the selectors not stored are freed; a stored rule owns the list.
        for (ArenaHandle t = s; t;) {
          CssSelector* rest = static_cast<CssSelector*>(Css_Record(p, t));
          // The link of the selector that failed was already cut above, so its successor comes
          // from the saved copy.
          const ArenaHandle n = t == s ? next : rest->next;
          Css_FreeSelectorChain(p, rest->chain);
          Arena_HeapFree(&p->store.heap, t);
          t = n;
        }
        if (!previous) Css_FreeDeclarationList(p, head);
        p->flags |= CSS_PARSER_ERROR;
        return 0;
      }
      previous = rule;
      s = next;
    }
    return 1;
  }
  // Reached when storing is off or one of the lists is empty. An empty block such as "p {}" still
  // counts as parsed if no error was flagged.
  Css_FreeSelectorList(p, list);
  Css_FreeDeclarationList(p, head);
  return (p->flags & CSS_PARSER_ERROR) ? 0 : 1;
}

// Appends to the caller's list, which must start as 0 and stays the caller's to free or store.
// This holds for a 0 return too: declarations read before a missing '}' remain in the list.
int32_t Css_ParseDeclarationBlock(CssParser* p, ArenaHandle* head, ArenaHandle* tail) {
  Css_SkipSpace(p);
  if (!Css_AcceptChar(p, '{')) {
    p->flags |= CSS_PARSER_ERROR;
    return 0;
  }
  for (;;) {
    Css_SkipSpace(p);
    if (AtEnd(p) || Cur(p) == '}') break;
    if (Css_AcceptChar(p, ';')) continue;
    const int32_t before = p->left;
    Css_ParseDeclaration(p, head, tail);
    // Steps over a byte that the declaration parser left in place, so the loop moves on; ';' and
    // '}' are left for the tests above.
    if (p->left == before && !AtEnd(p) && Cur(p) != ';' && Cur(p) != '}') Advance(p, 1);
  }
  Css_SkipSpace(p);
  if (!Css_AcceptChar(p, '}')) {
    p->flags |= CSS_PARSER_ERROR;
    return 0;
  }
  return 1;
}

int32_t Css_ParseDeclaration(CssParser* p, ArenaHandle* head, ArenaHandle* tail) {
  const CssPropertyRecord* property = p->settings->propertyHook(p);
  int32_t taken = 0;
  if (property == nullptr) {
    p->flags |= CSS_PARSER_ERROR;
  } else if (!Css_Skip(p, CSS_SKIP_SPACE_ACCEPT, nullptr, ':', 0)) {
    p->flags |= CSS_PARSER_ERROR;
  } else {
    Css_SkipSpace(p);
    const uint32_t pseudo = p->pseudoMask;
    const bool firstLine = (pseudo & (1u << 10)) != 0;
    const bool firstLetter = (pseudo & (1u << 9)) != 0;
    // A property that shares no group with the document, or is not allowed for the first line (bit
    // 10) or first letter (bit 9), is dropped without setting the error flag.
    if ((property->mediaGroups & DocumentGroups(p)) == 0 ||
        (firstLine && !(property->flags & CSS_PROP_FIRST_LINE)) ||
        (firstLetter && !(property->flags & CSS_PROP_FIRST_LETTER))) {
      Css_SkipToDeclarationEnd(p);
      return 0;
    }
    const int32_t record = Css_RecordNumber(property);
    // A record without a parser of its own, or settings without a table, falls back to the
    // single-value parser.
    const CssValueParser parse =
        p->settings->valueParsers ? p->settings->valueParsers[record] : nullptr;
    taken = parse ? parse(p, record, head, tail) : Css_ParseSingleValue(p, record, head, tail);
    if (taken) {
      Css_SkipSpace(p);
      return 1;
    }
    p->flags |= CSS_PARSER_ERROR;
  }
  Css_SkipToDeclarationEnd(p);
  return 0;
}
