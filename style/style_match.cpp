// Selector matching, the cascade table, matched lists and the cascade walker (style_match.h).
#include "style/style_match.h"

#include <cstring>

#include "foundation/charsets/cs_compare.h"
#include "foundation/text/str_prim.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_index.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "style/keyword_tables_style.h"

namespace {

// Turns a record handle into a typed pointer. The functions below keep handles across calls and
// fetch the pointer again afterwards, so a pointer from here is good for the next few reads and
// not for holding over a call that may allocate.
template <typename T>
T* Rec(CssParser* p, ArenaHandle h) {
  return static_cast<T*>(Css_Record(p, h));
}

// ---- Tree helpers ---------------------------------------------------------------------------

ArenaHandle Parent(DocTree* tree, ArenaHandle node) {
  // A handle that yields no node counts as having no parent, so the climbing loops below end at 0
  // and need no null test of their own.
  const TreeNode* n = Tree_GetNode(tree, node);
  return n ? n->parent : 0;
}
ArenaHandle NextSibling(DocTree* tree, ArenaHandle node) {
  const TreeNode* n = Tree_GetNode(tree, node);
  return n ? n->nextSibling : 0;
}
ArenaHandle FirstChild(DocTree* tree, ArenaHandle node) {
  const TreeNode* n = Tree_GetNode(tree, node);
  return n ? n->firstChild : 0;
}
bool IsElement(DocTree* tree, ArenaHandle node) { return Doc_ElementPayload(tree, node) != nullptr; }

// Text and other non-element siblings are stepped over, so two elements with text between them
// still count as adjacent. 0 means that no element comes before the node.
ArenaHandle PreviousElement(DocTree* tree, ArenaHandle node) {
  for (ArenaHandle s = Tree_PrevSibling(tree, node); s; s = Tree_PrevSibling(tree, s)) {
    if (IsElement(tree, s)) return s;
  }
  return 0;
}
ArenaHandle NextElement(DocTree* tree, ArenaHandle node) {
  for (ArenaHandle s = NextSibling(tree, node); s; s = NextSibling(tree, s)) {
    if (IsElement(tree, s)) return s;
  }
  return 0;
}

// Start of the document's text pool, or null while it has no block. Attribute values are kept as
// offsets and added to this base at the time of use, because the pool can move.
const char* PoolBase(DocTree* tree) {
  return tree->text.block ? static_cast<const char*>(tree->text.block->block) : nullptr;
}

const ElementTypeRecord* ElementRecord(DocElementPayload* payload) {
  return Doc_GetElementType(&payload->header, nullptr);
}

// The name atom of an element outside the HTML vocabulary (its interned name), else null.
Atom NamedAtom(const DocElementPayload* payload) {
  // The name field may be read as an atom just when the reference says it interns. CompoundHolds
  // then compares such names by pointer and not by text.
  return Doc_NameRefInterns(&payload->name) ? reinterpret_cast<Atom>(payload->name.name) : nullptr;
}

// ---- Text comparison in the document's charset ------------------------------------------------

bool TextEqual(const char* a, int32_t an, const char* b, int32_t bn, CharsetId charset, bool noCase) {
  // Differing byte lengths settle the matter only when case counts: letters that are equal under
  // case folding may take different numbers of bytes.
  if (an != bn && !noCase) return false;
  // Empty strings are settled before the charset comparison: two empty ones are equal, and an
  // empty one never equals a longer one.
  if (an == 0 || bn == 0) return an == bn;
  int32_t matched = 0;
  return Cs_CompareText(reinterpret_cast<const uint8_t*>(a), an, charset, reinterpret_cast<const uint8_t*>(b), bn,
                        charset, &matched, noCase ? CS_CMP_IGNORE_CASE : 0) == 0;
}

// An empty prefix fits every text. Otherwise the comparison must succeed and the text must also
// have at least as many bytes as the prefix, so a short text that merely agrees as far as it goes
// is refused.
bool TextStartsWith(const char* text, int32_t length, const char* prefix, int32_t prefixLength, CharsetId charset,
                    bool noCase) {
  if (prefixLength == 0) return true;
  int32_t matched = 0;
  return Cs_CompareText(reinterpret_cast<const uint8_t*>(text), length, charset,
                        reinterpret_cast<const uint8_t*>(prefix), prefixLength, charset, &matched,
                        CS_CMP_PREFIX | (noCase ? CS_CMP_IGNORE_CASE : 0)) == 0 &&
         length >= prefixLength;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Calls visit(word, length) for every white-space separated word; stops at the first true.
template <typename Visit>
bool AnyWord(const char* text, int32_t length, Visit visit) {
  // For " a  bc " the visitor sees "a" with length 1, then "bc" with length 2. The words are not
  // terminated, so the visitor must use the length.
  int32_t i = 0;
  while (i < length) {
    while (i < length && IsSpace(text[i])) i++;
    const int32_t start = i;
    while (i < length && !IsSpace(text[i])) i++;
    // With trailing white space the scan reaches the end with i equal to start; the test keeps
    // that empty word from the visitor.
    if (i > start && visit(text + start, i - start)) return true;
  }
  return false;
}

// ---- Context ----------------------------------------------------------------------------------

void FetchId(CssMatchContext* c) {
  // The id is looked up at most once per node. The flag is set before the lookup, so an element
  // without an id is remembered too, with length 0; MoveTo clears the flag when the context
  // changes nodes.
  if (c->idFetched) return;
  c->idFetched = 1;
  c->idOffset = 0;
  c->idLength = 0;
  uint32_t offset = 0, length = 0;
  if (Doc_GetAttrRecordEx(c->tree, c->node, ATTR_BIT_ID, nullptr, nullptr, &offset, &length, nullptr, nullptr) &&
      offset != ATTR_NO_VALUE) {
    const char* text = PoolBase(c->tree) + offset;
    int32_t n = static_cast<int32_t>(length);
    Str_TrimSpace(&text, &n);
    // The trimmed text is stored as an offset again, since a pointer would not outlive a move of
    // the pool. A value " a " at offset 100 with length 3 becomes offset 101 with length 1.
    c->idOffset = static_cast<uint32_t>(text - PoolBase(c->tree));
    c->idLength = static_cast<uint32_t>(n);
  }
}

// Works as FetchId does, but leaves the value untrimmed: it is read through AnyWord, which skips
// white space by itself.
void FetchClass(CssMatchContext* c) {
  if (c->classFetched) return;
  c->classFetched = 1;
  c->classOffset = 0;
  c->classLength = 0;
  uint32_t offset = 0, length = 0;
  if (Doc_GetAttrRecordEx(c->tree, c->node, ATTR_BIT_CLASS, nullptr, nullptr, &offset, &length, nullptr, nullptr) &&
      offset != ATTR_NO_VALUE) {
    c->classOffset = offset;
    c->classLength = length;
  }
}

// Points the context at another node and forgets what was cached for the last one. The skip flag
// goes too, because the index check vouches for the subject's ids and classes and not for those of
// another node. The depth is left alone, so the caller must keep it in step.
void MoveTo(CssMatchContext* c, ArenaHandle node) {
  c->node = node;
  c->payload = Doc_ElementPayload(c->tree, node);
  c->idFetched = 0;
  c->classFetched = 0;
  c->skipIdClass = 0;
}

// ---- Simple selectors -------------------------------------------------------------------------

bool PseudoHolds(CssMatchContext* c, uint32_t row, int32_t subject) {
  // Decides the structural pseudo-classes from the tree. Those that depend on state get a
  // provisional yes here: their bits stay in the item's pseudo mask, and Sty_NextItem compares
  // that mask with the walker's flags later.
  DocTree* tree = c->tree;
  const ArenaHandle node = c->node;
  // A child of the boundary is the root element. It satisfies root and is refused as first, last
  // or only child, even though it may have no element siblings.
  const bool childOfBoundary = Parent(tree, node) == c->boundary;
  switch (row) {
    case 0:  // first-child
      return !childOfBoundary && PreviousElement(tree, node) == 0;
    case 14:  // root
      return childOfBoundary;
    case 15:  // last-child
      return !childOfBoundary && NextElement(tree, node) == 0;
    case 16:  // only-child
      return !childOfBoundary && PreviousElement(tree, node) == 0 && NextElement(tree, node) == 0;
    case 17: {  // empty
      // Text of length 0 and node kinds other than the three tested do not spoil emptiness. One
      // element child or one character of text, white space included, does.
      for (ArenaHandle child = FirstChild(tree, node); child; child = NextSibling(tree, child)) {
        const int32_t kind = Doc_NodeKind(tree, child);
        if (kind == DOC_KIND_ELEMENT || kind == DOC_KIND_RESERVED) return false;
        if (kind == DOC_KIND_TEXT) {
          const DocTextPayload* text = Doc_TextPayload(tree, child);
          if (text && text->textLength > 0) return false;
        }
      }
      return true;
    }
    case 1:
    case 2: {  // link, visited: in the HTML vocabulary only on "a"; the state word decides which
      if (!c->payload) return true;
      const NameVocabularyOps* vocabulary = c->payload->name.vocabulary;
      const int32_t kind = vocabulary ? vocabulary->kind : -1;
      // An element of vocabulary kind 0, or with no vocabulary, must go on to pass the test for
      // "a" below. Elements of other vocabularies are let through whatever their name is.
      if (kind != 0 && kind != -1) return true;
      return Doc_ElementId(ElementRecord(c->payload)) == ELEMENT_A;
    }
    default:
      break;
  }
  if (row < static_cast<uint32_t>(kCssPseudosRowCount)) {
    const uint32_t kind = kCssPseudosRows[row].kind;
    if (kind == 1) return subject != 0;  // pseudo-elements
    if (kind == 3) return false;         // page pseudo-classes
  }
  return true;  // hover, active, focus: the walker's state word decides
}

// Whether the language text starts with the wanted one, ignoring case, and ends or goes on with '-'.
bool LanguageMatches(const char* text, int32_t length, const char* wanted, int32_t wantedLength) {
  // For the wanted "en", the text "en-US" passes because the character at index 2 is '-', while
  // "english" has 'g' there and fails. Equal lengths pass without that look, which would read past
  // the end.
  if (length < wantedLength || !Str_HasPrefixNoCase(text, length, wanted, wantedLength)) return false;
  return length == wantedLength || text[wantedLength] == '-';
}

// The nearest element from the node upwards that has a language attribute decides alone, even when
// a higher one would match. The document's content language is consulted when none has the
// attribute.
bool LangHolds(CssMatchContext* c, const char* wanted, int32_t wantedLength) {
  DocTree* tree = c->tree;
  bool anyLang = false;
  for (ArenaHandle n = c->node; n && n != c->boundary; n = Parent(tree, n)) {
    if (!IsElement(tree, n)) continue;
    uint32_t offset = 0, length = 0;
    if (Doc_GetAttrRecordEx(tree, n, ATTR_BIT_LANG, nullptr, nullptr, &offset, &length, nullptr, nullptr)) {
      // An attribute without a value still ends the search: it hides the ancestors' languages and
      // matches nothing.
      if (offset == ATTR_NO_VALUE) return false;
      anyLang = true;
      const char* text = PoolBase(tree) + offset;
      int32_t len = static_cast<int32_t>(length);
      Str_TrimSpace(&text, &len);
      return LanguageMatches(text, len, wanted, wantedLength);
    }
  }
  if (anyLang || !tree->contentLanguage) return false;
  const char* list = Atom_Text(tree->contentLanguage);
  const int32_t listLength = Atom_Length(tree->contentLanguage);
  int32_t start = 0;
  // The loop runs one step past the last character so that the final item, which no comma follows,
  // is tested as well. In "en, fr" the comma at 2 gives "en", and i = 6 gives " fr", trimmed to
  // "fr".
  for (int32_t i = 0; i <= listLength; i++) {
    if (i < listLength && list[i] != ',') continue;
    const char* item = list + start;
    int32_t n = i - start;
    Str_TrimSpace(&item, &n);
    if (n > 0 && LanguageMatches(item, n, wanted, wantedLength)) return true;
    start = i + 1;
  }
  return false;
}

// Finds the attribute by name in the element's chunks, then compares its value as the part's kind
// asks. An element without the attribute fails every kind, and mere presence is enough for
// CSS_PART_ATTR.
bool AttributeHolds(CssParser* p, CssMatchContext* c, const CssSelectorPart* part) {
  const char* name = Css_StoreText(p, part->nameOffset);
  uint32_t offset = 0, length = 0;
  int32_t valueKind = 0;
  if (!c->payload || !Doc_FindAttrInChunks(c->tree, c->payload->firstChunk, name, part->nameLength, -1, &offset,
                                           &length, c->node, nullptr, &valueKind)) {
    return false;
  }
  if (part->kind == CSS_PART_ATTR) return true;
  // An attribute written without a value is compared as an empty string, so its special offset is
  // never added to the pool base.
  const char* value = offset == ATTR_NO_VALUE ? "" : PoolBase(c->tree) + offset;
  const int32_t n = offset == ATTR_NO_VALUE ? 0 : static_cast<int32_t>(length);
  const char* wanted = Css_StoreText(p, part->valueOffset);
  const int32_t wn = part->valueLength;
  // Case is ignored if the lookup reports value kind 1 for this attribute or if the whole context
  // folds case; either is enough.
  const bool noCase = valueKind == 1 || c->noCase;
  const CharsetId cs = c->charset;
  switch (part->kind) {
    case CSS_PART_ATTR_EQUALS:
      return TextEqual(value, n, wanted, wn, cs, noCase);
    case CSS_PART_ATTR_WORD:
      if (wn == 0) return false;
      return AnyWord(value, n, [&](const char* w, int32_t wl) { return TextEqual(w, wl, wanted, wn, cs, noCase); });
    case CSS_PART_ATTR_HYPHEN:
      if (TextEqual(value, n, wanted, wn, cs, noCase)) return true;
      // The value must go on past the wanted text with '-', and its first wn bytes must equal that
      // text. For the wanted "en", "en-US" has 5 bytes with '-' at index 2 and matches; "en"
      // itself was accepted by the line above.
      return n > wn && value[wn] == '-' && TextStartsWith(value, wn, wanted, wn, cs, noCase);
    case CSS_PART_ATTR_PREFIX:
      return wn > 0 && TextStartsWith(value, n, wanted, wn, cs, noCase);
    case CSS_PART_ATTR_SUFFIX: {
      if (wn == 0 || n < wn) return false;
      // Walk the value's character starts so that the suffix begins on a character.
      for (int32_t start = n - wn; start >= 0; start--) {
        if (TextEqual(value + start, n - start, wanted, wn, cs, noCase)) return true;
        // With case respected, just the tail of exactly wn bytes can be equal, so one test is
        // enough. With case ignored, a longer tail may still be equal after folding, so the start
        // moves back towards the front of the value.
        if (!noCase) break;
      }
      return false;
    }
    case CSS_PART_ATTR_SUBSTRING: {
      if (wn == 0 || p->store.matcherLength < wn) return false;
      // The store has a single matcher, which each substring test compiles anew for its own wanted
      // text. The compiled state therefore holds for this one search and must not be kept for a
      // later one.
      CsMatcher* matcher = &p->store.matcher;
      if (!Cs_MatcherCompile(matcher, reinterpret_cast<const uint8_t*>(wanted), wn, cs,
                             noCase ? CS_MATCH_OPT_IGNORE_CASE : 0)) {
        return false;
      }
      CsMatchState state;
      Cs_MatchStateClear(&state);
      return Cs_MatcherFind(&state, matcher, reinterpret_cast<const uint8_t*>(value), n, cs) == 0;
    }
    default:
      return false;
  }
}

// ---- Cascade table ---------------------------------------------------------------------------

bool Later(const CssCascadeItem& a, const CssCascadeItem& b) {
  // Priority comes first and source order breaks ties. Two items equal in both are not later than
  // each other, which is what keeps the merge sort below stable.
  return a.priority > b.priority || (a.priority == b.priority && a.order > b.order);
}

// Keeps at most one item for each pair of property and pseudo mask. The property indexes heads
// directly, so callers must first rule out values of CSS_CASCADE_PROPERTIES or more.
void AddItem(CssCascadeTable* t, int32_t property, const CssCascadeItem& item, bool* full) {
  for (int32_t i = t->heads[property]; i >= 0; i = t->next[i]) {
    CssCascadeItem& held = t->items[i];
    // Different masks are held side by side, because which of them applies is known only when the
    // list is walked with a state. With the same mask, a held item of priority 10 and order 3
    // gives way to priority 10 and order 7, but not to priority 9.
    if (held.pseudoMask != item.pseudoMask) continue;
    // Equal priorities: the later declaration (higher order) wins whatever bucket it came from.
    if (item.priority > held.priority || (item.priority == held.priority && item.order > held.order)) held = item;
    return;
  }
  // Replacing a held item needs no slot, so a full table is reported just for a new pair of
  // property and mask.
  if (t->count >= t->capacity) {
    *full = true;
    return;
  }
  const int32_t index = t->count++;
  t->items[index] = item;
  // The new item goes to the front of its property's chain. The chains link by index, with -1 as
  // their end.
  t->next[index] = t->heads[property];
  t->heads[property] = index;
  t->pseudoMask |= item.pseudoMask;
}

// FNV-1a taken over whole words. The result depends on the order of the items, so equal sets hash
// alike only after sorting. The order field is left out, which lets elements whose lists differ in
// nothing else share one record.
uint32_t HashItems(const CssMatchedItem* items, int32_t count) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < count; i++) {
    const uint32_t words[3] = {items[i].value, items[i].pseudoMask, items[i].priority};
    for (uint32_t w : words) {
      h = (h ^ w) * 16777619u;
    }
  }
  return h;
}

// Frees the records of a declaration list but not its values, which matched lists hold.
void FreeDeclarationRecords(CssParser* p, ArenaHandle head) {
  while (head) {
    // The link has to be read before the record that holds it is freed.
    const ArenaHandle next = Rec<CssDeclaration>(p, head)->next;
    Arena_HeapFree(&p->store.heap, head);
    head = next;
  }
}

}  // namespace

// ---- Cascade table ---------------------------------------------------------------------------

void Sty_InitCascadeTable(CssCascadeTable* table, CssParser* parser) {
  // The table owns no memory: it borrows three of the parser's work buffers, so two tables of one
  // parser would overwrite each other. Nothing may be added before Sty_LockCascadeTable has
  // succeeded.
  table->parser = parser;
  table->count = 0;
  table->pseudoMask = 0;
  table->capacity = CSS_CASCADE_CAPACITY;
  table->items = static_cast<CssCascadeItem*>(parser->store.work[0]);
  table->next = static_cast<int32_t*>(parser->store.work[2]);
  table->spare = static_cast<CssCascadeItem*>(parser->store.work[4]);
  // -1 marks an empty chain, since 0 is the index of a real item.
  for (int32_t& head : table->heads) head = -1;
  table->locked = 0;
}

int32_t Sty_LockCascadeTable(CssCascadeTable* table) {
  CssRuleStore& s = table->parser->store;
  // The lock belongs to the store and not to the table, so a second table is refused while a first
  // is in use. Missing work buffers are refused here too, and the functions that fill the table
  // need not test for them.
  if (s.workLocked || !table->items || !table->next || !table->spare) return 0;
  s.workLocked = 1;
  table->locked = 1;
  return 1;
}

void Sty_UnlockCascadeTable(CssCascadeTable* table) {
  // A table that failed to get the lock does nothing here, so it cannot release the lock that
  // another table holds.
  if (!table->locked) return;
  table->parser->store.workLocked = 0;
  table->locked = 0;
}

// Offers each declaration of a list to the table under one pseudo mask. A negative priority means
// that each declaration brings its own; the parameter has 64 bits so that -1 stays distinct from
// all 32-bit priorities.
int32_t Sty_AddDeclarations(CssCascadeTable* table, ArenaHandle declarations, uint32_t pseudoMask, int64_t priority,
                            DocTree* tree, ArenaHandle element) {
  CssParser* p = table->parser;
  const CssDeclarationFilter filter = p->settings ? p->settings->declarationFilter : nullptr;
  bool full = false;
  for (ArenaHandle h = declarations; h && !full;) {
    const CssDeclaration* d = Rec<CssDeclaration>(p, h);
    // The link is read ahead, and the record is fetched again after the filter, because the filter
    // is outside code and d may no longer be valid when it returns.
    const ArenaHandle next = d->next;
    const int32_t property = d->property ? static_cast<int32_t>(d->property->propId) : STYLE_PROP_SHORTHAND;
    if (property < CSS_CASCADE_PROPERTIES && (!filter || filter(p, d, pseudoMask, tree, reinterpret_cast<void*>(
                                                                                         static_cast<uintptr_t>(element))))) {
      d = Rec<CssDeclaration>(p, h);
      CssCascadeItem item;
      // A declaration without a value still enters the table with value 0. It takes its place in
      // the cascade and beats weaker declarations of the same property; Sty_InternMatchedList
      // drops it afterwards.
      item.value = (d->flags & CSS_DECL_NO_VALUE) ? 0 : d->value;
      item.pseudoMask = pseudoMask;
      // The selector supplies the origin and specificity, the declaration just the three bits of
      // 0x70000000. A selector priority of 0x02000011 with a declaration of 0x42000000 gives
      // 0x42000011, which the walker later reads as level 0x42, or 66.
      item.priority = priority < 0 ? d->priority
                                   : (static_cast<uint32_t>(priority) & ~0x70000000u) | (d->priority & 0x70000000u);
      item.order = d->order;
      AddItem(table, property, item, &full);
    }
    h = next;
  }
  return 1;
}

// Sorts ascending, weakest first, so whoever applies the items in turn lets the stronger ones
// overwrite the weaker.
void Sty_SortCascade(CssCascadeTable* table) {
  const int32_t n = table->count;
  if (n < 2) return;
  if (n == 2) {
    if (Later(table->items[0], table->items[1])) {
      const CssCascadeItem t = table->items[0];
      table->items[0] = table->items[1];
      table->items[1] = t;
    }
    return;
  }
  // Bottom-up merge sort, stable, alternating between the two buffers.
  CssCascadeItem* from = table->items;
  CssCascadeItem* to = table->spare;
  for (int32_t width = 1; width < n; width *= 2) {
    for (int32_t lo = 0; lo < n; lo += 2 * width) {
      // Both ends are clamped to n, so a run without a partner is simply copied across. Five items
      // take passes of width 1, 2 and 4; in the last, the fifth item is merged with the first
      // four.
      const int32_t mid = lo + width < n ? lo + width : n;
      const int32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      // On a tie the item of the left run is taken, which preserves the earlier sequence.
      int32_t a = lo, b = mid, k = lo;
      while (a < mid && b < hi) to[k++] = Later(from[a], from[b]) ? from[b++] : from[a++];
      while (a < mid) to[k++] = from[a++];
      while (b < hi) to[k++] = from[b++];
    }
    CssCascadeItem* t = from;
    from = to;
    to = t;
  }
  // After an odd number of passes the result lies in the spare buffer and must be copied back, as
  // with five items and their three passes. After an even number it is already in place.
  if (from != table->items) std::memcpy(table->items, from, sizeof(CssCascadeItem) * static_cast<size_t>(n));
  // The chains are no longer valid after sorting.
  for (int32_t& head : table->heads) head = -1;
}

// Turns the sorted table into a list record and shares it: if an equal list exists, its handle is
// returned and nothing is allocated. The table must be sorted first, because both the hash and the
// byte comparison depend on the order. An empty table gives handle 0 and success.
int32_t Sty_InternMatchedList(CssCascadeTable* table, CssParser* p, ArenaHandle* out) {
  *out = 0;
  if (table->count == 0) return 1;
  CssMatchedItem items[CSS_CASCADE_CAPACITY];
  int32_t count = 0;
  uint32_t mask = 0;
  for (int32_t i = 0; i < table->count; i++) {
    const CssCascadeItem& item = table->items[i];
    // Items without a value have already beaten their weaker rivals and are left out now. If no
    // others remain, a list with count 0 is still interned, which is not the same as handle 0.
    if (!item.value) continue;
    items[count++] = CssMatchedItem{item.value, item.pseudoMask, item.priority};
    mask |= item.pseudoMask;
  }
  const uint32_t hash = HashItems(items, count);
  CssRuleStore& s = p->store;
  const int32_t bucket = Hash_BucketOf(&s.matched.table, hash);
  for (ArenaHandle h = static_cast<ArenaHandle>(s.matched.buckets[bucket]); h;) {
    CssMatchedList* list = Rec<CssMatchedList>(p, h);
    // The hash only narrows the search; count, mask and the items' bytes must agree too before a
    // record is shared.
    if (list->hash == hash && list->count == count && list->pseudoMask == mask &&
        (count == 0 || std::memcmp(Sty_MatchedItems(list), items, sizeof(CssMatchedItem) * count) == 0)) {
      *out = h;
      return 1;
    }
    h = static_cast<ArenaHandle>(list->link);
  }
  // The items lie directly behind the list header in one record, so one allocation serves both.
  const int32_t bytes = static_cast<int32_t>(sizeof(CssMatchedList) + sizeof(CssMatchedItem) * count);
  const ArenaHandle h = Arena_HeapAlloc(&s.heap, bytes, nullptr);
  if (!h) return 0;
  // The record is filled completely before it is linked into the hash chain, so a search never
  // meets a half-written list.
  CssMatchedList* list = Rec<CssMatchedList>(p, h);
  list->link = 0;
  list->hash = hash;
  list->count = count;
  list->pseudoMask = mask;
  if (count) std::memcpy(Sty_MatchedItems(list), items, sizeof(CssMatchedItem) * count);
  Hash_InsertAt(&s.matched.table, h, list, bucket);
  *out = h;
  return 1;
}

CssMatchedList* Sty_MatchedList(CssParser* parser, ArenaHandle list) {
  return list ? Rec<CssMatchedList>(parser, list) : nullptr;
}

// Tells whether some item of the list depends on the pseudo row, so a caller can learn if a change
// of that state matters. A mask of 0x5 answers 1 for rows 0 and 2. Rows from 32 up have no bit and
// give 0.
int32_t Sty_TestElementFlag(CssParser* parser, ArenaHandle list, int32_t row) {
  if (row < 0 || row >= 32) return 0;
  const CssMatchedList* l = Sty_MatchedList(parser, list);
  if (!l || l->count == 0) return 0;
  return (l->pseudoMask >> row) & 1u;
}

// A parser without an owner has no document that could forbid style attributes, so they are
// allowed. While blocking sheets are awaited they are ignored, whatever the frame's setting says.
int32_t Sty_InlineStyleAllowed(const CssParser* parser) {
  const CssDocContext* doc = parser->owner;
  if (!doc) return 1;
  if (doc->stateFlags & CSS_DOC_WAITING_FOR_SHEETS) return 0;
  if (doc->inlineStyleOff) return 0;
  return 1;
}

// ---- Matching --------------------------------------------------------------------------------

int32_t Sty_MatchSelector(CssParser* p, ArenaHandle parts, CssMatchContext* c, int32_t subject) {
  // The parts of a compound are joined by "and": the first one that fails ends the test, and an
  // empty list matches.
  for (ArenaHandle h = parts; h;) {
    const CssSelectorPart* part = Rec<CssSelectorPart>(p, h);
    const ArenaHandle next = part->next;
    switch (part->kind) {
      case CSS_PART_ID: {
        // Set when Sty_PrecheckIndexes has already found the subject's ids and classes in the
        // document's indexes, so comparing their text again would be wasted work.
        if (c->skipIdClass) break;
        FetchId(c);
        if (c->idLength == 0) return 0;
        if (!TextEqual(PoolBase(c->tree) + c->idOffset, static_cast<int32_t>(c->idLength),
                       Css_StoreText(p, part->nameOffset), part->nameLength, c->charset, c->noCase != 0)) {
          return 0;
        }
        break;
      }
      case CSS_PART_CLASS: {
        if (c->skipIdClass) break;
        FetchClass(c);
        if (c->classLength == 0) return 0;
        const char* wanted = Css_StoreText(p, part->nameOffset);
        const int32_t wn = part->nameLength;
        const CharsetId cs = c->charset;
        const bool noCase = c->noCase != 0;
        if (!AnyWord(PoolBase(c->tree) + c->classOffset, static_cast<int32_t>(c->classLength),
                     [&](const char* w, int32_t wl) { return TextEqual(w, wl, wanted, wn, cs, noCase); })) {
          return 0;
        }
        break;
      }
      case CSS_PART_PSEUDO:
        if (!PseudoHolds(c, part->pseudoRow, subject)) return 0;
        break;
      case CSS_PART_LANG:
        if (!LangHolds(c, Css_StoreText(p, part->nameOffset), part->nameLength)) return 0;
        break;
      default:
        if (!AttributeHolds(p, c, part)) return 0;
        break;
    }
    h = next;
  }
  return 1;
}

namespace {

bool CompoundHolds(CssParser* p, const CssCompound* compound, ArenaHandle compoundHandle, CssMatchContext* c,
                   int32_t subject) {
  // Nodes without an element payload never match. A named compound compares name atoms, any other
  // one compares element records, and a compound with neither kind of name accepts every element
  // and leaves the decision to its parts.
  if (!c->payload) return false;
  if (compound->kind == CSS_COMPOUND_NAMED) {
    if (NamedAtom(c->payload) != compound->name) return false;
  } else if (compound->element && ElementRecord(c->payload) != compound->element) {
    return false;
  }
  const ArenaHandle parts = Rec<CssCompound>(p, compoundHandle)->parts;
  return Sty_MatchSelector(p, parts, c, subject) != 0;
}

}  // namespace

// The chain is stored from right to left: it begins with the subject's compound, and next leads to
// the one written before it. The walk moves through the tree alongside, and on a mismatch goes
// back to the latest descendant step to try one ancestor higher.
int32_t Sty_MatchChain(CssParser* p, ArenaHandle compound, CssMatchContext* c) {
  const ArenaHandle subjectNode = c->node;
  const int32_t subjectDepth = c->depth;
  const int32_t subjectSkip = c->skipIdClass;
  ArenaHandle current = compound;
  ArenaHandle retryNode = 0, retryCompound = 0;
  int32_t retryDepth = 0;
  int32_t result = 0;
  bool subject = true;
  for (;;) {
    const CssCompound* cc = Rec<CssCompound>(p, current);
    if (CompoundHolds(p, cc, current, c, subject ? 1 : 0)) {
      cc = Rec<CssCompound>(p, current);
      const ArenaHandle nextCompound = cc->next;
      if (!nextCompound) {
        result = 1;
        break;
      }
      // The combinator is stored with the left compound and says how that one relates to the
      // compound just matched.
      const uint8_t combinator = Rec<CssCompound>(p, nextCompound)->combinator;
      ArenaHandle to = 0;
      if (combinator == CSS_COMBINATOR_ADJACENT) {
        to = PreviousElement(c->tree, c->node);
      } else {
        to = Parent(c->tree, c->node);
        if (to == c->boundary) to = 0;
      }
      if (!to) break;
      // Depth counts levels, so a step to the parent lowers it by one and a step to a sibling
      // leaves it.
      c->depth -= combinator == CSS_COMBINATOR_ADJACENT ? 0 : 1;
      if (combinator == CSS_COMBINATOR_DESCENDANT) {
        // Just a descendant step offers a choice of ancestors, so just these are remembered. For
        // "x > y z" the y may fit the parent of z while that parent is not a child of x; the climb
        // then tries y on the next ancestor. A newer descendant step replaces the older retry
        // point.
        retryNode = to;
        retryCompound = nextCompound;
        retryDepth = c->depth;
      }
      MoveTo(c, to);
      current = nextCompound;
      // From here on the node is not the subject, so pseudo-elements fail on it, and MoveTo has
      // switched the testing of ids and classes back on.
      subject = false;
      continue;
    }
    // A mismatch: climb from the retry point, testing its compound one level up.
    if (!retryNode) break;
    ArenaHandle up = Parent(c->tree, retryNode);
    if (!up || up == c->boundary) break;
    retryNode = up;
    retryDepth -= 1;
    c->depth = retryDepth;
    MoveTo(c, up);
    current = retryCompound;
    subject = false;
  }
  // The context goes back to the subject for the next selector.
  if (c->node != subjectNode) {
    MoveTo(c, subjectNode);
    c->depth = subjectDepth;
  }
  // MoveTo clears this flag, so it is restored from the value saved on entry.
  c->skipIdClass = subjectSkip;
  return result;
}

// Rejects a selector cheaply through the document's id and class indexes before the chain is
// walked. A result of 0 proves that there is no match; 1 means only that one is possible. The
// verified flag tells the caller whether the subject's id and class parts may be skipped.
int32_t Sty_PrecheckIndexes(CssParser* p, ArenaHandle selector, CssMatchContext* c, int32_t* verified) {
  *verified = 1;
  DocTree* tree = c->tree;
  const bool folded = (p->modeFlags & CSS_MODE_FOLD_NAMES) != 0;
  HashTable* ids = folded ? &tree->idNamesFolded.table : &tree->idNamesExact.table;
  HashTable* classes = folded ? &tree->classNamesFolded.table : &tree->classNamesExact.table;
  const CssSelector* sel = Rec<CssSelector>(p, selector);
  // When just the subject's compound names ids or classes, the loop can stop after the first
  // compound.
  const bool others = (sel->flags & (CSS_SEL_OTHER_IDS | CSS_SEL_OTHER_CLASSES)) != 0;
  ArenaHandle compound = sel->chain;
  ArenaHandle anchor = c->subject;
  int32_t depth = c->ancestorCount;
  // The mode says how exactly the place of the current compound is known: the anchor itself, some
  // ancestor of it, or a place not known closely enough to search.
  int32_t mode = DOC_REL_SELF;
  bool first = true;
  while (compound) {
    const CssCompound* cc = Rec<CssCompound>(p, compound);
    if (!first) {
      const uint8_t combinator = cc->combinator;
      if (combinator == CSS_COMBINATOR_DESCENDANT) {
        // This also holds after the unknown mode: an ancestor of an ancestor's sibling is an
        // ancestor of the anchor as well.
        mode = DOC_REL_ANCESTOR;
      } else if (combinator == CSS_COMBINATOR_CHILD) {
        if (mode == DOC_REL_SELF) {
          // As long as the place is exact, a child step moves the anchor to one definite parent.
          // If that is missing or is the boundary, the selector cannot match.
          anchor = Parent(tree, anchor);
          depth -= 1;
          if (!anchor || anchor == c->boundary) return 0;
        } else {
          mode = DOC_REL_ANCESTOR;
        }
      } else {
        if (mode == DOC_REL_SELF) {
          anchor = PreviousElement(tree, anchor);
          if (!anchor) return 0;
        } else {
          mode = DOC_REL_ANY;
        }
      }
    }
    cc = Rec<CssCompound>(p, compound);
    if (cc->flags & (CSS_COMPOUND_IDS | CSS_COMPOUND_CLASSES)) {
      for (ArenaHandle h = cc->parts; h;) {
        const CssSelectorPart* part = Rec<CssSelectorPart>(p, h);
        const ArenaHandle next = part->next;
        if (part->kind == CSS_PART_ID || part->kind == CSS_PART_CLASS) {
          const bool isId = part->kind == CSS_PART_ID;
          const ArenaHandle entry = Doc_HashFindNode(tree, isId ? ids : classes, part->atom);
          // A name with no entry occurs nowhere in the document, so this check rejects even where
          // the place of the compound is unknown.
          if (!entry) return 0;
          bool search = mode != DOC_REL_ANY;
          if (!isId && search) {
            const DocIndexEntry* e = static_cast<const DocIndexEntry*>(Tree_GetPayload(tree, entry));
            const int32_t limit = mode == DOC_REL_SELF ? c->firstLimit : c->secondLimit;
            // A frequent class is not worth the search. With the default first limit of 2, a class
            // with 3 occurrences is not looked for. On the subject this clears verified, so that
            // Sty_MatchSelector tests the classes itself.
            if (e && e->count > limit) {
              search = false;
              if (mode == DOC_REL_SELF) *verified = 0;
            }
          }
          if (search) {
            ArenaHandle found = 0;
            const uint32_t kinds = isId ? DOC_INDEX_KIND_ID : DOC_INDEX_KIND_CLASS;
            // The folded tables group the exact entries of a name; an exact entry is searched alone.
            if (!Doc_FindRelatedOccurrence(tree, entry, folded ? 0 : 1, 0, anchor, depth, mode, kinds, 0, &found)) {
              return 0;
            }
          }
        }
        h = next;
      }
    } else if (first) {
      *verified = 1;
    }
    if (first && !others) break;
    first = false;
    compound = Rec<CssCompound>(p, compound)->next;
  }
  return 1;
}

// Runs the selectors of one bucket through tests of rising cost: the id and class filter words,
// the ancestor mask, the indexes, and last the chain. The early tests only rule selectors out;
// Sty_MatchChain has the final say.
int32_t Sty_CollectBucket(CssParser* p, ArenaHandle bucket, CssMatchContext* c, CssCascadeTable* table) {
  if (!bucket) return 1;
  for (ArenaHandle s = Rec<CssElementBucket>(p, bucket)->firstSelector; s;) {
    const CssSelector* sel = Rec<CssSelector>(p, s);
    const ArenaHandle next = sel->next;
    bool skip = false;
    // The top four bits of the filter word hold part of the id's hash. Equal bits prove nothing,
    // since different ids may share them, but unequal bits exclude the selector.
    if ((sel->flags & CSS_SEL_SUBJECT_IDS) && (!c->hasId || c->idNibble != (sel->filter & 0xF0000000u))) skip = true;
    if (!skip && (sel->flags & CSS_SEL_SUBJECT_CLASSES)) {
      const uint32_t wanted = sel->filter & 0x0FFFFFFFu;
      // Each bit the selector wants must be set in the element's filter. Wanted 0x88 against 0x08
      // leaves 0x80, so the selector is skipped.
      if (!c->hasClasses || (wanted & ~c->classFilter) != 0) skip = true;
    }
    // A mask of 0 sets no condition. Otherwise a single bit in common with the ancestors is enough
    // to go on.
    if (!skip && sel->elementMask && (sel->elementMask & c->ancestorMask) == 0) skip = true;
    c->skipIdClass = 0;
    if (!skip && (sel->flags & 0xF)) {
      int32_t verified = 0;
      if (!Sty_PrecheckIndexes(p, s, c, &verified)) skip = true;
      else c->skipIdClass = verified;
    }
    if (!skip && Sty_MatchChain(p, Rec<CssSelector>(p, s)->chain, c)) {
      sel = Rec<CssSelector>(p, s);
      // Mask and priority are copied out because adding declarations may call the filter, after
      // which sel may not be read again without a fresh lookup.
      const uint32_t pseudoMask = sel->pseudoMask;
      const uint32_t priority = sel->priority;
      for (ArenaHandle r = sel->rules; r;) {
        const CssRule* rule = Rec<CssRule>(p, r);
        const ArenaHandle nextRule = rule->nextOfSelector;
        Sty_AddDeclarations(table, rule->firstDeclaration, pseudoMask, priority, c->tree, c->subject);
        r = nextRule;
      }
    }
    c->skipIdClass = 0;
    s = next;
  }
  return 1;
}

namespace {

// Collects the sheets' matches for the element into the (locked) table.
void CollectSheets(CssParser* p, DocTree* tree, ArenaHandle element, CssCascadeTable* table) {
  DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (!payload) return;
  CssMatchContext c{};
  c.parser = p;
  c.tree = tree;
  // The tree's root node bounds every climb and is never itself matched; its element children are
  // treated as root elements.
  c.boundary = tree->root;
  c.subject = element;
  c.noCase = (p->modeFlags & CSS_MODE_FOLD_NAMES) ? 1 : 0;
  c.charset = static_cast<CharsetId>(Doc_StoredCharset(tree) >= 0 ? Doc_StoredCharset(tree) : p->charset);
  MoveTo(&c, element);

  // The buckets: every element, then the element's own type.
  const ArenaHandle universal = Css_ElementBucket(p, nullptr, CSS_COMPOUND_HTML);
  // The payload is fetched again after the bucket lookup and not carried across it.
  payload = Doc_ElementPayload(tree, element);
  const Atom named = NamedAtom(payload);
  const ArenaHandle typed = named ? Css_NamedElementBucket(p, named)
                                  : Css_ElementBucket(p, ElementRecord(payload), CSS_COMPOUND_HTML);
  if (!universal && !typed) return;
  FetchId(&c);
  FetchClass(&c);
  if (c.idLength) {
    c.hasId = 1;
    // The hash ignores case even when matching does not. The filter then lets a few more selectors
    // through, and the text comparison rejects them.
    c.idNibble = Str_HashNoCase(PoolBase(tree) + c.idOffset, static_cast<int32_t>(c.idLength)) << 28;
  }
  if (c.classLength) {
    uint32_t filter = 0;
    AnyWord(PoolBase(tree) + c.classOffset, static_cast<int32_t>(c.classLength), [&](const char* w, int32_t n) {
      // Folds each class name into one of 28 bits, leaving the upper four for the id: a hash of 30
      // sets bit 2. Returning false makes AnyWord go on to the next word.
      filter |= 1u << (Str_HashNoCase(w, n) % 28);
      return false;
    });
    c.classFilter = filter;
    c.hasClasses = 1;
  }
  const uint32_t storeFlags = p->store.flags;
  // The climb to the root is made just when the store has selectors that use its result; otherwise
  // the ancestor count stays 0.
  if (storeFlags & (CSS_STORE_ELEMENT_MASKS | CSS_STORE_IDS_OR_CLASSES)) {
    for (ArenaHandle a = Parent(tree, element); a && a != c.boundary; a = Parent(tree, a)) {
      DocElementPayload* ap = Doc_ElementPayload(tree, a);
      if (!ap) continue;
      c.ancestorCount++;
      if (storeFlags & CSS_STORE_ELEMENT_MASKS) {
        const ElementTypeRecord* record = NamedAtom(ap) ? nullptr : ElementRecord(ap);
        const int32_t id = record ? Doc_ElementId(record) : -1;
        // A compound that names no element type stands for any ancestor: bit 1 is every
        // ancestor's as well as that of the elements whose id falls on it.
        c.ancestorMask |= 2u;
        // Ids that differ by a multiple of 32 share a bit, as 5 and 37 do, so a set bit means that
        // such an ancestor is possible and not that it exists.
        if (id >= 0) c.ancestorMask |= 1u << (id & 31);
      }
    }
  }
  c.depth = c.ancestorCount;
  const int32_t* tuning = p->settings ? p->settings->tuning : nullptr;
  c.firstLimit = tuning ? tuning[0] : 2;
  // The limit grows with the depth of the element. With tuning[1] = 3, tuning[2] = 2, tuning[3] =
  // 1 and 5 ancestors it is 1 + 15 / 2 = 8. A zero tuning[2] selects the plain ancestor count,
  // which avoids a division by zero.
  c.secondLimit = tuning && tuning[2] ? tuning[3] + (tuning[1] * c.ancestorCount) / tuning[2] : c.ancestorCount;
  Sty_CollectBucket(p, universal, &c, table);
  Sty_CollectBucket(p, typed, &c, table);
}

}  // namespace

// Adds to a table that the caller has initialised and locked, and leaves sorting to the caller. A
// node that is not an element adds nothing and counts as success.
int32_t Sty_CollectIntoTable(CssParser* p, DocTree* tree, Atom baseUrl, ArenaHandle element, ArenaHandle firstChunk,
                             CssCascadeTable* table) {
  if (!Doc_ElementPayload(tree, element)) return 1;
  CollectSheets(p, tree, element, table);
  // The style attribute, at its own level with each declaration's own priority.
  if (!firstChunk || !Sty_InlineStyleAllowed(p)) return 1;
  CssStyleAttrList declarations;
  if (!Sty_ParseStyleAttribute(p, baseUrl, tree, firstChunk, &declarations)) return 0;
  Sty_AddStyleAttrDeclarations(table, &declarations, tree, element);
  // The items keep the values; the declaration records are not needed any more.
  Sty_FreeStyleAttrList(p, &declarations);
  return 1;
}

// The full path for one element: lock, collect, sort, intern. Sorting must come before interning,
// and the unlock is reached on failure too, since a lock left behind would refuse every later
// table.
int32_t Sty_CollectMatchedRules(CssParser* p, DocTree* tree, Atom baseUrl, ArenaHandle element, ArenaHandle firstChunk,
                                ArenaHandle* out) {
  *out = 0;
  if (!Doc_ElementPayload(tree, element)) return 1;
  CssCascadeTable table;
  Sty_InitCascadeTable(&table, p);
  if (!Sty_LockCascadeTable(&table)) return 0;
  int32_t result = Sty_CollectIntoTable(p, tree, baseUrl, element, firstChunk, &table);
  if (result) {
    Sty_SortCascade(&table);
    result = Sty_InternMatchedList(&table, p, out);
  }
  Sty_UnlockCascadeTable(&table);
  return result;
}

int32_t Sty_ParseStyleAttribute(CssParser* p, Atom baseUrl, DocTree* tree, ArenaHandle firstChunk,
                                CssStyleAttrList* out) {
  *out = CssStyleAttrList{};
  // A missing, valueless or empty attribute is a success with an empty list; 0 is kept for running
  // out of memory.
  if (!firstChunk) return 1;
  uint32_t offset = 0, length = 0;
  if (!Doc_FindAttrInChunks(tree, firstChunk, nullptr, ATTR_STYLE, 0, &offset, &length, 0, nullptr, nullptr) ||
      offset == ATTR_NO_VALUE || length == 0) {
    return 1;
  }
  // A copy of the text: the parser's cursor must not point into the movable pool.
  char* text = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(length)));
  if (!text) return 0;
  std::memcpy(text, PoolBase(tree) + offset, length);

  // The parser is borrowed, perhaps in the middle of other work, so everything this parse changes
  // in it is saved here and put back at the end.
  const uint8_t* savedCursor = p->cursor;
  const int32_t savedLeft = p->left;
  const Atom savedBase = p->baseUrl;
  const CharsetId savedCharset = p->charset;
  const int32_t savedOrigin = p->origin;
  const uint32_t savedPriority = p->priority;
  const uint32_t savedPseudo = p->pseudoMask;
  p->cursor = reinterpret_cast<const uint8_t*>(text);
  p->left = static_cast<int32_t>(length);
  p->baseUrl = baseUrl;
  p->charset = static_cast<CharsetId>(Doc_StoredCharset(tree) >= 0 ? Doc_StoredCharset(tree) : p->charset);
  p->origin = CSS_ORIGIN_STYLE_ATTR;
  p->priority = Css_InitPriority(CSS_ORIGIN_STYLE_ATTR);
  p->pseudoMask = 0;
  // The list of a pseudo mask, made on first use; null when every block is taken.
  auto block = [&](uint32_t mask) -> CssStyleAttrBlock* {
    // Declarations with the same pseudo mask are collected in one list, even when their blocks
    // stand apart in the attribute.
    for (int32_t i = 0; i < out->blockCount; i++) {
      if (out->blocks[i].pseudoMask == mask) return &out->blocks[i];
    }
    if (out->blockCount == CSS_STYLE_ATTR_BLOCKS) return nullptr;
    out->blocks[out->blockCount] = CssStyleAttrBlock{0, 0, mask};
    return &out->blocks[out->blockCount++];
  };
  // Takes plain declarations as well as blocks with or without pseudo names before them. A ':'
  // step gathers mask and specificity for the block that follows, and the block uses them and
  // resets both.
  for (;;) {
    Css_SkipSpace(p);
    if (p->left <= 0) break;
    const int32_t c = Css_NextSignificantChar(p, 0);
    if (c == 0 || c == '"') break;
    const int32_t before = p->left;
    if (c == ';' || c == '}') {
      Css_SkipComments(p);
      Css_AcceptChar(p, c);
    } else if (c == '{') {
      if (CssStyleAttrBlock* b = block(p->pseudoMask)) {
        Css_ParseDeclarationBlock(p, &b->head, &b->tail);
      } else {
        // More pseudo masks than a list records: the block is read past and dropped.
        ArenaHandle dropHead = 0, dropTail = 0;
        Css_ParseDeclarationBlock(p, &dropHead, &dropTail);
        Css_FreeDeclarationList(p, dropHead);
      }
      p->priority = Css_InitPriority(CSS_ORIGIN_STYLE_ATTR);
      p->pseudoMask = 0;
    } else if (c == ':') {
      Css_SkipComments(p);
      Css_SkipSpace(p);
      Css_AcceptChar(p, ':');
      const KeywordRow* row = Css_LookupIdent(p, CSS_TABLE_PSEUDOS);
      if (row) {
        // Each recognised pseudo name raises the specificity, so ":x:y { }" with two known names
        // counts two. Ids from 32 up have no bit in the mask.
        p->priority = Css_AddSpecificity(p->priority, 0, 1, 0);
        if (row->id < 32) p->pseudoMask |= 1u << row->id;
      }
    } else if (CssStyleAttrBlock* b = block(0)) {
      Css_ParseDeclaration(p, &b->head, &b->tail);
    } else {
      Css_SkipToDeclarationEnd(p);
    }
    // A step that consumed nothing would repeat for ever, so one byte is dropped to make the loop
    // progress on malformed text.
    if (p->left == before) {
      p->cursor++;
      p->left--;
    }
  }
  p->cursor = savedCursor;
  p->left = savedLeft;
  p->baseUrl = savedBase;
  p->charset = savedCharset;
  p->origin = savedOrigin;
  p->priority = savedPriority;
  p->pseudoMask = savedPseudo;
  Mem_Free(text);
  return 1;
}

int32_t Sty_AddStyleAttrDeclarations(CssCascadeTable* table, const CssStyleAttrList* list, DocTree* tree,
                                     ArenaHandle element) {
  // The priority of -1 keeps what the parse gave each declaration, with its style attribute origin
  // and added pseudo specificity.
  for (int32_t b = 0; b < list->blockCount; b++)
    Sty_AddDeclarations(table, list->blocks[b].head, list->blocks[b].pseudoMask, -1, tree, element);
  return 1;
}

void Sty_FreeStyleAttrList(CssParser* p, CssStyleAttrList* list) {
  for (int32_t b = 0; b < list->blockCount; b++) FreeDeclarationRecords(p, list->blocks[b].head);
  *list = CssStyleAttrList{};
}

// Makes a new matched list after a change of the style attribute, and avoids matching the sheets
// again where the old list still holds what is needed. The old handle is replaced only on success.
int32_t Sty_RebuildMatchedList(CssParser* p, DocTree* tree, ArenaHandle element, const CssStyleAttrList* declarations,
                               ArenaHandle* list) {
  CssCascadeTable table;
  Sty_InitCascadeTable(&table, p);
  if (!Sty_LockCascadeTable(&table)) return 0;
  // The old list's items stand for the sheets' matches unless the old style attribute shadowed
  // some of them (each property keeps only its best declaration): then the sheets are matched again.
  bool shadowed = false;
  if (CssMatchedList* old = Sty_MatchedList(p, *list)) {
    for (int32_t i = 0; i < old->count && !shadowed; i++)
      shadowed = ((Sty_MatchedItems(old)[i].priority >> 24) & 0xF) == CSS_ORIGIN_STYLE_ATTR;
  }
  // Re-matching needs the tree and the element. Without them the old list's remaining items are
  // used.
  if (shadowed && tree && element) {
    CollectSheets(p, tree, element, &table);
  } else if (*list) {
    bool full = false;
    // The list is looked up again for each item and the item is copied, so no pointer into the
    // heap is carried through the loop.
    const int32_t count = Sty_MatchedList(p, *list)->count;
    for (int32_t i = 0; i < count && !full; i++) {
      const CssMatchedItem item = Sty_MatchedItems(Sty_MatchedList(p, *list))[i];
      // The low four bits of the top byte are the origin; the bits above them are masked off, so
      // style attribute items are left out whatever their importance bits are.
      if (((item.priority >> 24) & 0xF) == CSS_ORIGIN_STYLE_ATTR) continue;
      const CssValue* value = Rec<CssValue>(p, item.value);
      // List items do not store their property, so it is read back from the value they refer to.
      const int32_t property = value ? value->entry.property : STYLE_PROP_SHORTHAND;
      if (property >= CSS_CASCADE_PROPERTIES) continue;
      // Sorted items: their position stands for their order, below every declaration's own.
      AddItem(&table, property,
              CssCascadeItem{item.value, item.pseudoMask, item.priority, i - 2 * CSS_ORDER_LIMIT - 2}, &full);
    }
  }
  if (declarations && Sty_InlineStyleAllowed(p)) Sty_AddStyleAttrDeclarations(&table, declarations, tree, element);
  Sty_SortCascade(&table);
  ArenaHandle fresh = 0;
  const int32_t result = Sty_InternMatchedList(&table, p, &fresh);
  Sty_UnlockCascadeTable(&table);
  if (result) *list = fresh;
  return result;
}

// ---- Cascade walker --------------------------------------------------------------------------

int32_t Sty_OpenStyleWalker(CssParser* parser, ArenaHandle list, uint32_t state, CssCascadeWalker* walker) {
  walker->parser = parser;
  // The matcher has already decided these rows for the element, so their bits are added to the
  // state and never hold an item back.
  walker->flags = state | CSS_STATE_MATCHER_ROWS;
  walker->list = list;
  walker->pinned = nullptr;
  walker->listPage = nullptr;
  // Sty_NextItem increments before it reads, so starting at -1 makes item 0 the first.
  walker->index = -1;
  walker->declaration = 0;
  walker->priority = 0;
  walker->valuePage = nullptr;
  for (uint32_t& y : walker->yielded) y = 0;
  if (list) {
    MemHandle page = nullptr;
    // Locking the record keeps its address fixed while callers allocate between steps, so each
    // opened walker must be closed. Handle 0 leaves pinned null, and such a walker yields nothing.
    uint8_t* record = static_cast<uint8_t*>(Arena_LockRecord(&parser->store.heap, list, &page));
    if (record) {
      // The locked address is that of the heap's record; the list begins behind the prefix.
      walker->pinned = reinterpret_cast<CssMatchedList*>(record + parser->store.heap.prefixSize);
      walker->listPage = page;
    }
  }
  return 1;
}

void Sty_ReleaseDeclaration(CssCascadeWalker* walker) {
  if (walker->valuePage) Mem_Unlock(walker->valuePage);
  walker->valuePage = nullptr;
}

void Sty_CloseStyleWalker(CssParser*, CssCascadeWalker* walker) {
  // Releases the pinned value as well as the list. The pages are set to null, so a second close
  // does nothing.
  Sty_ReleaseDeclaration(walker);
  if (walker->listPage) Mem_Unlock(walker->listPage);
  walker->listPage = nullptr;
  walker->pinned = nullptr;
}

int32_t Sty_NextItem(CssCascadeWalker* walker) {
  const CssMatchedList* list = walker->pinned;
  if (!list) return 0;
  while (++walker->index < list->count) {
    const CssMatchedItem& item = Sty_MatchedItems(const_cast<CssMatchedList*>(list))[walker->index];
    const uint32_t mask = item.pseudoMask;
    // A walk for "before" or "after" content takes just the items meant for it. If both flags are
    // set, "before" is the one that counts.
    if ((walker->flags & CSS_WALK_BEFORE) && !(mask & CSS_WALK_BEFORE)) continue;
    if (!(walker->flags & CSS_WALK_BEFORE) && (walker->flags & CSS_WALK_AFTER) && !(mask & CSS_WALK_AFTER)) continue;
    // Every pseudo an item depends on must be present in the walker's flags. A mask of 0x6 against
    // flags with just 0x2 of these leaves 0x4, and the item is passed over.
    if ((mask & ~walker->flags) != 0) continue;
    walker->declaration = item.value;
    walker->priority = item.priority;
    return 1;
  }
  // Parks the index at the end, so that further calls keep returning 0.
  walker->index = list->count;
  return 0;
}

namespace {

// Yields the next entry whose level lies in the range; a negative low lifts the limit. Without
// pinning, the returned pointer is good only until the heap may move its records.
const StyleEntry* NextInRange(CssCascadeWalker* walker, int32_t pin, int32_t low, int32_t high, int32_t* originIndex) {
  CssParser* p = walker->parser;
  while (Sty_NextItem(walker)) {
    // The level is the top byte of the priority, importance bits and origin together: 0x42000011
    // is level 66 with origin 2.
    const int32_t level = static_cast<int32_t>(walker->priority >> 24);
    if (low >= 0 && (level < low || level > high)) continue;
    const ArenaHandle valueHandle = walker->declaration;
    const CssValue* value = Rec<CssValue>(p, valueHandle);
    if (!value) continue;
    const int32_t property = value->entry.property;
    if (property >= CSS_CASCADE_PROPERTIES) continue;
    // An item weaker than the one already given for its property is dropped. Equal priority
    // passes, so the later of two equals still reaches the caller and overrides.
    if (walker->priority < walker->yielded[property]) continue;
    walker->yielded[property] = walker->priority;
    if (originIndex) *originIndex = level & 0xF;
    if (pin) {
      // One value is pinned at a time: taking the next releases the last, so the caller must be
      // done with the previous entry.
      Sty_ReleaseDeclaration(walker);
      MemHandle page = nullptr;
      uint8_t* record = static_cast<uint8_t*>(Arena_LockRecord(&p->store.heap, valueHandle, &page));
      walker->valuePage = page;
      if (record) value = reinterpret_cast<const CssValue*>(record + p->store.heap.prefixSize);
    }
    return &value->entry;
  }
  return nullptr;
}

}  // namespace

const StyleEntry* Sty_NextDeclaration(CssCascadeWalker* walker, int32_t pin, int32_t level) {
  return NextInRange(walker, pin, level, level, nullptr);
}

const StyleEntry* Sty_NextDeclarationInRange(CssCascadeWalker* walker, int32_t low, int32_t high,
                                             int32_t* originIndex) {
  return NextInRange(walker, 0, low, high, originIndex);
}

// ---- Declared style ---------------------------------------------------------------------------

int32_t Sty_OriginOfIndex(int32_t originIndex) {
  static const int32_t kOrigins[4] = {1, 2, 4, 5};
  // Indexes 0, 1, 2 and 3 become origins 1, 2, 4 and 5. The gap at 3 belongs to the presentation
  // step of Sty_BuildDeclaredStyle, which runs between the levels of the first two.
  return kOrigins[originIndex & 3];
}

namespace {

// Puts the walker's declarations of levels low..high; origin -1 takes each item's own.
int32_t PutLevels(CssParser* p, ArenaHandle list, uint32_t state, StyleBuilder* builder, int32_t low, int32_t high,
                  int32_t origin) {
  CssCascadeWalker walker;
  Sty_OpenStyleWalker(p, list, state, &walker);
  int32_t index = 0;
  for (const StyleEntry* e = Sty_NextDeclarationInRange(&walker, low, high, &index); e;
       e = Sty_NextDeclarationInRange(&walker, low, high, &index)) {
    const StyleEntry entry = *e;  // a put may allocate; the value record is not pinned
    const int32_t o = origin >= 0 ? origin : Sty_OriginOfIndex(index);
    // A put refused by a fixed entry leaves that entry; it is not a failure.
    Sty_CopyEntry(builder, &entry, Sty_OriginFlags(o));
  }
  Sty_CloseStyleWalker(p, &walker);
  // The builder's scratch buffer tells whether the build is still good; refused puts do not affect
  // the result.
  return builder->scratch ? 1 : 0;
}

int32_t RunStep(int32_t (*step)(void*, StyleBuilder*), void* context, StyleBuilder* builder, int32_t origin) {
  if (!step) return 1;
  // The origin is set before the step runs, so the entries it puts carry it. An absent step counts
  // as success.
  builder->origin = Sty_OriginFlags(origin);
  return step(context, builder);
}

}  // namespace

// Applies the sources from weak to strong: defaults, levels 0 to 1, presentation, the higher
// levels, corrections. Later puts overwrite earlier ones unless an entry is fixed, so this order
// is the cascade itself.
int32_t Sty_BuildDeclaredStyle(CssParser* p, StyleStore* store, ArenaHandle list, uint32_t state,
                               const StyleDeclaredSteps* steps, ArenaHandle* out) {
  // Built from nothing into a slot of its own, then assigned.
  ArenaHandle fresh = 0;
  StyleBuilder builder;
  if (!Sty_BeginBuild(&builder, store, &fresh, nullptr, 1)) return 0;
  void* context = steps ? steps->context : nullptr;
  int32_t ok = RunStep(steps ? steps->defaults : nullptr, context, &builder, 1);
  const bool waiting = p->owner && (p->owner->stateFlags & CSS_DOC_WAITING_FOR_SHEETS);
  if (ok) ok = PutLevels(p, list, state, &builder, 0, 1, -1);
  if (ok) ok = RunStep(steps ? steps->presentation : nullptr, context, &builder, 3);
  if (ok) {
    if (waiting) {
      // While blocking sheets are awaited, just levels 64 (0x40) and 113 (0x71) are applied and
      // the others wait. Their entries take origin 3, like those of the presentation step.
      ok = PutLevels(p, list, state, &builder, 64, 64, 3) && PutLevels(p, list, state, &builder, 113, 113, 3);
    } else {
      ok = PutLevels(p, list, state, &builder, 2, 113, -1);
    }
  }
  if (ok) ok = RunStep(steps ? steps->corrections : nullptr, context, &builder, 6);
  if (!ok) {
    // A failed build is dropped here, before out has been touched, so the caller keeps the record
    // it had.
    Sty_AbandonBuild(&builder);
    return 0;
  }
  if (!Sty_EndBuild(&builder)) return 0;
  const int32_t assigned = Sty_AssignRecord(out, &fresh, store);
  // Gives up the build's own hold on the record whether or not the assignment worked; after a
  // success, out holds it.
  Sty_ReleaseRecord(&fresh, store);
  return assigned;
}
