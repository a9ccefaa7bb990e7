// CSS selectors: selector lists into compound and part records, specificity, the summary words and
// the comparison of selectors.
#include <cstring>

#include "foundation/text/str_prim.h"
#include "markup/tree/doc_vocab.h"
#include "style/css_parser.h"

namespace {

template <typename T>
T* Rec(CssParser* p, ArenaHandle h) {
  return static_cast<T*>(Css_Record(p, h));
}

// Takes a zeroed record of T from the store's heap and returns its handle, or 0 when the heap
// gives none. The zeroing is relied on: a cleared next ends a list, and a cleared atom tells
// Css_FreeParts there is nothing to release.
template <typename T>
ArenaHandle NewRecord(CssParser* p) {
  const ArenaHandle h = Arena_HeapAlloc(&p->store.heap, static_cast<int32_t>(sizeof(T)), nullptr);
  if (h) std::memset(Css_Record(p, h), 0, sizeof(T));
  return h;
}

// Yields 0 once the input is used up, so callers can compare characters without testing left
// first.
inline int32_t Cur(const CssParser* p) { return p->left > 0 ? *p->cursor : 0; }
// Clamps the step to what is left, so left never falls below zero through a long step.
inline void Advance(CssParser* p, int32_t n) {
  if (n > p->left) n = p->left;
  p->cursor += n;
  p->left -= n;
}
// The mask keeps the table index within 0 to 255 even when a character above 127 arrives as a
// negative value.
inline bool IsSpace(int32_t c) { return (Str_CharClassTable[c & 0xFF] & CHAR_CLASS_SPACE) != 0; }

// One bit per row id of the pseudo table, rows 7 to 10. Css_ParsePseudo accepts '::' for these
// rows only, and lets no part follow them.
constexpr uint32_t kPseudoElementRows = (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10);

// Skips to the next ',' or '{' (or a '}', which ends the selector); not consumed.
// Whether the settings' element hook, when set, refuses a type selector's name.
bool ElementHookRefuses(CssParser* p, const CssSpan* name) {
  // Without settings or without a hook nothing is refused. The hook answers through refuse, which
  // starts at 0, so a hook that leaves it alone accepts the name.
  if (!p->settings || !p->settings->elementHook) return false;
  int32_t refuse = 0;
  p->settings->elementHook(p, name->text, name->length, &refuse);
  return refuse != 0;
}

// Error recovery: the stopping character stays unread so that the caller can act on it, and 0
// means the input ran out first.
int32_t SkipToListEnd(CssParser* p) {
  while (p->left > 0) {
    const int32_t c = Cur(p);
    if (c == ',' || c == '{' || c == '}') return c;
    Advance(p, 1);
  }
  return 0;
}

// The state of one selector being read.
struct SelectorState {
  int32_t pseudoElementSeen;
  int32_t ids;
  int32_t classes;  // classes, attributes and pseudos
};

// A new part in front of a part list.
int32_t AddPart(CssParser* p, ArenaHandle* parts, const CssSelectorPart& part) {
  // Returns 0, or -6 when no record could be had. The part goes in front, so a compound's parts
  // end up in reverse of their written order: '.a.b' is kept as b, then a.
  const ArenaHandle h = NewRecord<CssSelectorPart>(p);
  if (!h) return -6;
  CssSelectorPart* r = Rec<CssSelectorPart>(p, h);
  *r = part;
  // The whole-record copy above overwrites next, so the link has to be set after it.
  r->next = *parts;
  *parts = h;
  return 0;
}

// Reads an identifier or a quoted string into the text block.
int32_t ReadText(CssParser* p, int32_t allowString, int32_t* offset, int32_t* length) {
  CssSpan span;
  if (Css_ReadIdent(p, &span)) {
  } else if (allowString && (Cur(p) == '"' || Cur(p) == '\'')) {
    // The error flag may still be set from earlier input. Comparing with its state before the read
    // makes only an error raised by this string reject it.
    const uint32_t before = p->flags & CSS_PARSER_ERROR;
    Css_ReadString(p, &span);
    if ((p->flags & CSS_PARSER_ERROR) && !before) return -1;
  } else {
    return -1;
  }
  CssSpan text;
  int32_t owned = 0;
  if (!Css_Unescape(&span, p->charset, &text, &owned)) return -6;
  const int32_t ok = Css_StoreTextCopy(p, text.text, text.length, offset);
  *length = text.length;
  // The text block now has its own copy, so a buffer that Css_Unescape allocated is given back
  // whether or not the copy succeeded.
  if (owned) Mem_Free(const_cast<char*>(text.text));
  return ok ? 0 : -6;
}

// Expects '[' to be consumed already and reads through the closing ']'. Returns 0 with one part
// added, -1 for text that does not parse, or -6 when storage runs out; on failure the part list is
// unchanged.
int32_t Css_ParseAttributeSelector(CssParser* p, ArenaHandle* parts) {
  CssSelectorPart part{};
  Css_SkipSpace(p);
  CssSpan name;
  if (!Css_ReadIdent(p, &name)) return -1;
  // The name is unescaped into the text block.
  CssSpan text;
  int32_t owned = 0;
  if (!Css_Unescape(&name, p->charset, &text, &owned)) return -6;
  const int32_t stored = Css_StoreTextCopy(p, text.text, text.length, &part.nameOffset);
  part.nameLength = text.length;
  if (owned) Mem_Free(const_cast<char*>(text.text));
  if (!stored) return -6;
  Css_SkipSpace(p);
  const int32_t c = Cur(p);
  // Two-character operators need '=' directly after the first character, so '[a~ =b]' is rejected.
  const int32_t next = p->left > 1 ? p->cursor[1] : 0;
  if (c == '=') {
    part.kind = CSS_PART_ATTR_EQUALS;
    Advance(p, 1);
  } else if (c == ']') {
    Advance(p, 1);
    part.kind = CSS_PART_ATTR;
    return AddPart(p, parts, part);
  } else if (next == '=' && (c == '~' || c == '|' || c == '^' || c == '$' || c == '*')) {
    part.kind = c == '~' ? CSS_PART_ATTR_WORD
                : c == '|' ? CSS_PART_ATTR_HYPHEN
                : c == '^' ? CSS_PART_ATTR_PREFIX
                : c == '$' ? CSS_PART_ATTR_SUFFIX
                           : CSS_PART_ATTR_SUBSTRING;
    Advance(p, 2);
  } else {
    return -1;
  }
  Css_SkipSpace(p);
  if (part.kind == CSS_PART_ATTR_WORD && Cur(p) == ']') {
    // [a~=] takes the empty value (it never matches a word).
    if (!Css_StoreTextCopy(p, "", 0, &part.valueOffset)) return -6;
    part.valueLength = 0;
  } else {
    // Other operators need a real value: '[a=]' fails here because ']' starts neither an
    // identifier nor a string.
    const int32_t r = ReadText(p, 1, &part.valueOffset, &part.valueLength);
    if (r) return r;
  }
  Css_SkipSpace(p);
  if (!Css_AcceptChar(p, ']')) return -1;
  // Keeps the parser-wide maximum length of '*=' values: after '[a*=abc]' it is at least 3.
  if (part.kind == CSS_PART_ATTR_SUBSTRING && part.valueLength > p->longestSubstring) {
    p->longestSubstring = part.valueLength;
  }
  return AddPart(p, parts, part);
}

// Expects the first ':' to be consumed, so accepting another one here means the pseudo was written
// with '::'. Single-colon spelling is accepted for every row, the double one only for the
// pseudo-element rows.
int32_t Css_ParsePseudo(CssParser* p, ArenaHandle* parts, SelectorState* state) {
  const int32_t doubled = Css_AcceptChar(p, ':');
  Css_SkipComments(p);
  const CssPseudoRow* row = reinterpret_cast<const CssPseudoRow*>(Css_LookupIdent(p, CSS_TABLE_PSEUDOS));
  if (row == nullptr) return -1;
  const uint32_t r = row->row.id;
  const bool element = (kPseudoElementRows >> r) & 1u;
  if (doubled && !element) return -1;
  // Css_ParseSelector refuses any further part once this is set, so in 'p::before.x' the class is
  // an error.
  if (element) state->pseudoElementSeen = 1;
  if (r < 32) p->pseudoMask |= 1u << r;
  CssSelectorPart part{};
  part.pseudoRow = r;
  // Only a '(' directly after the name selects the lang form. Its argument must be an identifier,
  // since quoted strings are switched off for this read, and is kept in the name fields.
  if (r == 6 && Cur(p) == '(') {  // lang(v)
    Advance(p, 1);
    Css_SkipSpace(p);
    const int32_t t = ReadText(p, 0, &part.nameOffset, &part.nameLength);
    if (t) return t;
    Css_SkipSpace(p);
    if (!Css_AcceptChar(p, ')')) return -1;
    part.kind = CSS_PART_LANG;
  } else {
    part.kind = CSS_PART_PSEUDO;
  }
  return AddPart(p, parts, part);
}

// An id or class part with its atom and text.
int32_t NamePart(CssParser* p, ArenaHandle* parts, uint32_t kind, const CssSpan* name) {
  CssSelectorPart part{};
  part.kind = kind;
  part.atom = Css_InternNameText(p, name, &part.nameOffset, &part.nameLength);
  if (part.atom == nullptr) return -6;
  // The part record holds its own reference to the atom. Css_FreeParts drops it later; if no
  // record could be made, it is dropped here instead.
  Atom_Retain(part.atom);
  const int32_t r = AddPart(p, parts, part);
  if (r) Atom_Release(part.atom);
  return r;
}

}  // namespace

// Frees each part together with its atom reference. Link and atom are copied out first because the
// record must not be read once it is back in the heap.
void Css_FreeParts(CssParser* p, ArenaHandle parts) {
  while (parts) {
    CssSelectorPart* part = Rec<CssSelectorPart>(p, parts);
    const ArenaHandle next = part->next;
    Atom atom = part->atom;
    Arena_HeapFree(&p->store.heap, parts);
    if (atom) Atom_Release(atom);
    parts = next;
  }
}

// Frees every compound along with its parts. A zero chain is fine, so error paths can call this
// without checking.
void Css_FreeSelectorChain(CssParser* p, ArenaHandle chain) {
  while (chain) {
    CssCompound* c = Rec<CssCompound>(p, chain);
    const ArenaHandle next = c->next;
    const ArenaHandle parts = c->parts;
    Arena_HeapFree(&p->store.heap, chain);
    Css_FreeParts(p, parts);
    chain = next;
  }
}

// Frees selectors with everything hanging from them: the rules linked through nextOfSelector, then
// the chain of compounds.
void Css_FreeSelectorList(CssParser* p, ArenaHandle list) {
  while (list) {
    CssSelector* s = Rec<CssSelector>(p, list);
    const ArenaHandle next = s->next;
    const ArenaHandle chain = s->chain;
    ArenaHandle rule = s->rules;
    Arena_HeapFree(&p->store.heap, list);
    while (rule) {
      CssRule* r = Rec<CssRule>(p, rule);
      const ArenaHandle nextRule = r->nextOfSelector;
      // Rules linked through nextOfRuleSet must not each free the declarations, so only the one at
      // the end of that link does it.
      if (r->nextOfRuleSet == 0) Css_FreeDeclarationList(p, r->firstDeclaration);
      Arena_HeapFree(&p->store.heap, rule);
      rule = nextRule;
    }
    Css_FreeSelectorChain(p, chain);
    list = next;
  }
}

// The selector takes over the chain only on success. When 0 comes back the caller still owns the
// chain and must free it. The hash is not filled in here and stays zero.
ArenaHandle Css_NewSelector(CssParser* p, uint32_t priority, uint32_t pseudoMask, uint32_t elementMask,
                            uint32_t flags, ArenaHandle chain) {
  const ArenaHandle h = NewRecord<CssSelector>(p);
  if (!h) return 0;
  CssSelector* s = Rec<CssSelector>(p, h);
  s->priority = priority;
  s->pseudoMask = pseudoMask;
  s->elementMask = elementMask;
  s->flags = flags;
  s->chain = chain;
  return h;
}

// Reads one selector up to, but not including, ',', '{' or '}'. Compounds are pushed in front, so
// for 'div p' the chain is p, then div, with the subject at its head. Specificity is added to
// p->priority and pseudo bits to p->pseudoMask, so the caller must set both beforehand. With no
// input it returns 0 and a zero chain, which Css_ParseSelectorList treats as a failure.
int32_t Css_ParseSelector(CssParser* p, uint32_t* elementMask, ArenaHandle* chain, uint32_t* flags) {
  *elementMask = 0;
  *chain = 0;
  *flags = 0;
  Css_SkipComments(p);
  if (p->left <= 0) return 0;
  // Lives across all compounds of the selector, so a pseudo-element also bars parts in compounds
  // that come after it.
  SelectorState state{};
  uint32_t mask = 0;
  uint32_t maskBefore = 0;
  bool anyFollowed = false;  // a compound written with '*' or without type has been read
  uint32_t otherFlags = 0;
  uint16_t subjectFlags = 0;
  int32_t result = 0;
  for (;;) {
    Css_SkipSpace(p);
    if (p->left <= 0) {
      result = -1;
      break;
    }
    const ElementTypeRecord* element = nullptr;
    Atom named = nullptr;  // a type selector's name outside the vocabulary
    bool hasType = false;
    bool star = false;
    if (Cur(p) == '*') {
      Advance(p, 1);
      // A '*' makes the compound valid by itself but leaves hasType false, so it adds nothing to
      // the specificity.
      star = true;
    } else {
      CssSpan name;
      if (Css_ReadIdent(p, &name)) {
        element = reinterpret_cast<const ElementTypeRecord*>(Css_LookupSpan(p, CSS_TABLE_ELEMENTS, &name));
        // A name the vocabulary does not hold names elements of that name, as the tree keeps
        // them; only a name the settings' element hook refuses is an error.
        if (element == nullptr && !ElementHookRefuses(p, &name)) named = Css_InternText(p, &name);
        if (element == nullptr && named == nullptr) {
          p->flags |= CSS_PARSER_ERROR;
          const int32_t end = SkipToListEnd(p);
          result = end == '}' ? (*chain ? 0 : -1) : -1;
          break;
        }
        hasType = true;
      }
    }
    // Holds the mask as it stood before the current compound, which keeps the subject out of the
    // result. For 'div p' the first round adds the bit of div, the second copies it here, and that
    // copy is returned.
    maskBefore = mask;
    if (anyFollowed) mask = 0xFFFFFFFFu;
    ArenaHandle parts = 0;
    int32_t ids = 0, classes = 0;
    int32_t partError = 0;
    for (;;) {
      const int32_t c = Css_NextSignificantChar(p, 0);
      if (c != '#' && c != '.' && c != '[' && c != ':') break;
      Css_SkipComments(p);
      if (state.pseudoElementSeen) {
        partError = -1;
        break;
      }
      int32_t r = 0;
      if (c == '#') {
        CssSpan name;
        if (!Css_ReadHashName(p, &name)) {
          r = -1;
        } else {
          r = NamePart(p, &parts, CSS_PART_ID, &name);
          ++ids;
        }
      } else if (c == '.') {
        Advance(p, 1);
        CssSpan name;
        if (!Css_ReadIdent(p, &name)) {
          r = -1;
        } else {
          r = NamePart(p, &parts, CSS_PART_CLASS, &name);
          ++classes;
        }
      } else if (c == '[') {
        Advance(p, 1);
        r = Css_ParseAttributeSelector(p, &parts);
        ++classes;
      } else {
        Advance(p, 1);
        r = Css_ParsePseudo(p, &parts, &state);
        ++classes;
      }
      if (r) {
        partError = r;
        break;
      }
    }
    // A compound needs a type, a '*' or at least one part; a selector starting with '>' has none
    // and fails here. The parts are not linked to a compound yet, so they must be freed separately
    // from the chain.
    if (partError || (!hasType && !star && !parts)) {
      Css_FreeParts(p, parts);
      p->flags |= CSS_PARSER_ERROR;
      result = partError == -6 ? -6 : -1;
      SkipToListEnd(p);
      break;
    }
    // The combinator after the compound.
    Css_SkipComments(p);
    uint8_t combinator = CSS_COMBINATOR_DESCENDANT;
    bool hasCombinator = false;
    bool sawSpace = false;
    // Spaces are consumed before looking for '+' or '>', so 'a > b' gives a child combinator and
    // not a descendant one. Space alone means descendant.
    while (p->left > 0 && IsSpace(Cur(p))) {
      sawSpace = true;
      Advance(p, 1);
      Css_SkipComments(p);
    }
    if (Cur(p) == '+' || Cur(p) == '>') {
      combinator = Cur(p) == '+' ? CSS_COMBINATOR_ADJACENT : CSS_COMBINATOR_CHILD;
      hasCombinator = true;
      Advance(p, 1);
      Css_SkipSpace(p);
    } else if (sawSpace) {
      hasCombinator = true;
    }
    const int32_t next = Css_NextSignificantChar(p, 0);
    const bool ends = next == ',' || next == '{' || next == 0 || next == '}';
    // Store the compound: it becomes the new subject.
    const ArenaHandle compound = NewRecord<CssCompound>(p);
    // The parts still belong to this function until the compound holds them, so they are released
    // by hand.
    if (!compound) {
      Css_FreeParts(p, parts);
      result = -6;
      break;
    }
    CssCompound* cc = Rec<CssCompound>(p, compound);
    cc->element = element;
    cc->kind = named ? CSS_COMPOUND_NAMED : CSS_COMPOUND_HTML;
    cc->name = named;
    // The combinator sits on the left compound and relates it to the one on its right: in 'a > b'
    // it is stored with a, and the subject b keeps 0.
    cc->combinator = ends ? 0 : combinator;
    // Classes in the flags mean class parts, not attributes or pseudos.
    uint16_t compoundFlags = ids ? CSS_COMPOUND_IDS : 0;
    for (ArenaHandle h = parts; h; h = Rec<CssSelectorPart>(p, h)->next) {
      if (Rec<CssSelectorPart>(p, h)->kind == CSS_PART_CLASS) compoundFlags |= CSS_COMPOUND_CLASSES;
    }
    cc = Rec<CssCompound>(p, compound);
    cc->flags = compoundFlags;
    cc->parts = parts;
    cc->next = *chain;
    *chain = compound;
    // Set for the whole store and not taken back if this selector fails later.
    if (compoundFlags) p->store.flags |= CSS_STORE_IDS_OR_CLASSES;
    // The previous compound has turned out not to be the subject, so its flags move to the others
    // before the new ones replace them.
    otherFlags |= subjectFlags;
    subjectFlags = compoundFlags;
    // Specificity builds up compound by compound: 'ul#nav li.on' adds one id and one type, then
    // one class and one type.
    p->priority = Css_AddSpecificity(p->priority, static_cast<uint32_t>(ids), static_cast<uint32_t>(classes),
                                     hasType ? 1u : 0u);
    // The left side of '+' is a sibling, not an ancestor, so it adds no bit. Element ids are
    // folded into 32 bits, so ids 3 and 35 share bit 3; a set bit therefore does not identify one
    // element.
    if (!ends && combinator != CSS_COMBINATOR_ADJACENT) {
      mask |= element ? 1u << (Doc_ElementId(element) & 31) : 2u;
    }
    // A type name outside the vocabulary has no element record either, so it counts here just like
    // '*'.
    if (!element) anyFollowed = true;
    if (next == '}' || next == 0) {
      // Running out of input before a ',', '{' or '}' is a failure, even when the compound itself
      // was complete.
      if (next == 0) result = -1;
      break;
    }
    if (ends) break;
    // Two compounds with nothing between them are an error: in '*div' the name follows the star
    // directly.
    if (!hasCombinator) {
      p->flags |= CSS_PARSER_ERROR;
      result = -1;
      SkipToListEnd(p);
      break;
    }
  }
  // Compounds stored before the error are already in the chain, so one call releases them and the
  // caller gets a zero handle.
  if (result != 0) {
    Css_FreeSelectorChain(p, *chain);
    *chain = 0;
    return result;
  }
  *elementMask = maskBefore;
  uint32_t f = 0;
  // For 'div.a p#b' the result is CSS_SEL_SUBJECT_IDS and CSS_SEL_OTHER_CLASSES.
  if (subjectFlags & CSS_COMPOUND_IDS) f |= CSS_SEL_SUBJECT_IDS;
  if (subjectFlags & CSS_COMPOUND_CLASSES) f |= CSS_SEL_SUBJECT_CLASSES;
  if (otherFlags & CSS_COMPOUND_IDS) f |= CSS_SEL_OTHER_IDS;
  if (otherFlags & CSS_COMPOUND_CLASSES) f |= CSS_SEL_OTHER_CLASSES;
  *flags = f;
  return 0;
}

// One bad selector discards the whole list, but parsing goes on past it so that the remaining
// selectors are consumed. New selectors are put in front, so 'a, b' is returned as b, then a.
int32_t Css_ParseSelectorList(CssParser* p, ArenaHandle* list) {
  *list = 0;
  int32_t failed = 0;
  uint32_t allPseudo = 0;
  for (;;) {
    // Priority and pseudo mask are collected per selector, so both are reset before each one.
    p->priority = Css_InitPriority(p->origin);
    p->pseudoMask = 0;
    uint32_t mask = 0, flags = 0;
    ArenaHandle chain = 0;
    const int32_t r = Css_ParseSelector(p, &mask, &chain, &flags);
    if (r < 0 || chain == 0) {
      Css_FreeSelectorChain(p, chain);
      failed = r < 0 ? r : -1;
    } else if (p->settings->selectorHook && !p->settings->selectorHook(p, chain)) {
      Css_FreeSelectorChain(p, chain);
      break;
    } else {
      const ArenaHandle s = Css_NewSelector(p, p->priority, p->pseudoMask, mask, flags, chain);
      if (!s) {
        Css_FreeSelectorChain(p, chain);
        failed = -6;
      } else {
        Rec<CssSelector>(p, s)->next = *list;
        *list = s;
      }
    }
    allPseudo |= p->pseudoMask;
    if (!Css_Skip(p, CSS_SKIP_SPACE_ACCEPT, nullptr, ',', 0)) break;
  }
  // The parser is left with the union of the pseudo bits, while each selector record holds only
  // its own.
  p->pseudoMask = allPseudo;
  if (failed) {
    Css_FreeSelectorList(p, *list);
    *list = 0;
    p->flags |= CSS_PARSER_ERROR;
  }
  return failed;
}

// Looks only at the subject compound. Returns a word summarising its ids and classes and, if hash
// is given, a hash over its part kinds and names; a subject without parts gives 0 for both.
uint32_t Css_SelectorFilter(CssParser* p, ArenaHandle selector, uint32_t* hash) {
  uint32_t h = 0;
  uint32_t filter = 0;
  const CssSelector* s = Rec<CssSelector>(p, selector);
  const CssCompound* subject = s->chain ? Rec<CssCompound>(p, s->chain) : nullptr;
  for (ArenaHandle ph = subject ? subject->parts : 0; ph;) {
    const CssSelectorPart* part = Rec<CssSelectorPart>(p, ph);
    // Combining with exclusive or makes the hash independent of part order, but equal
    // contributions cancel out: '.a.a' hashes to 0.
    if (part->kind < 32) h ^= 1u << part->kind;
    if (part->kind == CSS_PART_ID || part->kind == CSS_PART_CLASS) {
      const uint32_t th = Str_HashNoCase(Css_StoreText(p, part->nameOffset), part->nameLength);
      h ^= th;
      // Classes use bits 0 to 27, ids the top four. A class hash of 61 sets bit 5, as 61 % 28 is
      // 5; an id hash of 0x2B keeps its low four bits and gives 0xB0000000.
      if (part->kind == CSS_PART_CLASS) filter |= 1u << (th % 28);
      else filter |= th << 28;
    }
    ph = part->next;
  }
  if (hash) *hash = h;
  return filter;
}

// Returns 1 when both selectors match part by part in stored order, so '.a.b' and '.b.a' differ
// although their hashes agree. The hash argument stands for the fresh selector, whose own hash
// field is not read.
int32_t Css_SelectorsEqual(CssParser* p, ArenaHandle stored, ArenaHandle fresh, uint32_t hash) {
  const CssSelector* a = Rec<CssSelector>(p, stored);
  const CssSelector* b = Rec<CssSelector>(p, fresh);
  // Cheap word comparisons come first, so most differing selectors are settled without walking
  // their chains.
  if (a->hash != hash || a->priority != b->priority || a->pseudoMask != b->pseudoMask ||
      a->elementMask != b->elementMask) {
    return 0;
  }
  ArenaHandle ca = a->chain, cb = b->chain;
  while (ca && cb) {
    const CssCompound* x = Rec<CssCompound>(p, ca);
    const CssCompound* y = Rec<CssCompound>(p, cb);
    if (x->element != y->element || x->kind != y->kind || x->name != y->name || x->combinator != y->combinator)
      return 0;
    ArenaHandle pa = x->parts, pb = y->parts;
    while (pa && pb) {
      const CssSelectorPart* u = Rec<CssSelectorPart>(p, pa);
      const CssSelectorPart* v = Rec<CssSelectorPart>(p, pb);
      if (u->kind != v->kind) return 0;
      if (u->kind == CSS_PART_PSEUDO) {
        if (u->pseudoRow != v->pseudoRow || u->extraBits != v->extraBits) return 0;
      } else {
        if (u->nameLength != v->nameLength || u->valueLength != v->valueLength) return 0;
        // Names are compared byte by byte, while the hash ignores case, so '.A' and '.a' can pass
        // the hash test and still differ here.
        if (std::memcmp(Css_StoreText(p, u->nameOffset), Css_StoreText(p, v->nameOffset),
                        static_cast<size_t>(u->nameLength)) != 0) {
          return 0;
        }
        // These four kinds carry no value text, so only the remaining attribute kinds compare one.
        if (u->kind != CSS_PART_ATTR && u->kind != CSS_PART_ID && u->kind != CSS_PART_CLASS &&
            u->kind != CSS_PART_LANG &&
            std::memcmp(Css_StoreText(p, u->valueOffset), Css_StoreText(p, v->valueOffset),
                        static_cast<size_t>(u->valueLength)) != 0) {
          return 0;
        }
      }
      pa = u->next;
      pb = v->next;
    }
    // One part list ending before the other means the compounds differ, as with '.a' and '.a.b'.
    if (pa || pb) return 0;
    ca = x->next;
    cb = y->next;
  }
  // Both chains must end together; otherwise one selector is only the right-hand end of the other.
  return !ca && !cb;
}
