// CSS settings, the parser's life, the rule store with its tables, declarations and their override
// rule, shared values, simple rules, media and the default declaration filter.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "foundation/text/keyword_tables.h"
#include "foundation/text/str_prim.h"
#include "markup/tree/doc_vocab.h"
#include "style/css_parser.h"

namespace {

// Stores the style rules of a parser as arena records that refer to each other by handle, where 0
// means none. Css_InitParser builds the store, then Css_ParseSheet and Css_FeedText point the
// parser's cursor at a text and run Css_ParseStatements over it. Css_AddDeclaration builds a
// declaration list, and Css_StoreRule ties that list to a selector, merging equal selectors so
// that each is held once. Hash chains inside the records always work, and the quick indexes only
// speed up the same lookups. EmptyStore frees it all for a fresh start, and Css_FreeParser also
// gives up the heap. The step counter is shared by all parsers.
uint64_t g_storeSteps = 0;

// ---- Arena records and tables ---------------------------------------------------------------

template <typename T>
ArenaHandle NewRecord(CssParser* p, T** out) {
  // Every store record is made here, and a return of 0 means out of memory with nothing left
  // behind.
  const ArenaHandle h = Arena_HeapAlloc(&p->store.heap, static_cast<int32_t>(sizeof(T)), nullptr);
  if (!h) return 0;
  T* record = static_cast<T*>(Css_Record(p, h));
  // Zeroed memory makes every handle field 0, which the lists read as their end, so callers set
  // only the fields that differ from that.
  std::memset(static_cast<void*>(record), 0, sizeof(T));
  if (out) *out = record;
  return h;
}

// Turns a handle into a typed pointer, and handle 0 into null. Nothing checks the type, so T must
// be the type the record was made with.
template <typename T>
T* Rec(CssParser* p, ArenaHandle h) {
  return static_cast<T*>(Css_Record(p, h));
}

// Handle 0 is ignored, so optional handles such as a declaration's value can be passed unchecked.
// Only the record itself goes; whatever it links to must be freed separately.
void FreeRecord(CssParser* p, ArenaHandle h) {
  if (h) Arena_HeapFree(&p->store.heap, h);
}

// The key of an entry is its own address, which is why the hash and equality callbacks below cast
// the key straight back to a record type.
uintptr_t KeyOfEntry(const void* entry) { return reinterpret_cast<uintptr_t>(entry); }
// The table works with record payloads, so the heap's prefix in front of the record is stepped
// over, just as callers see it through Css_Record.
void* LockStoreEntry(void* context, HashHandle handle) {
  CssParser* p = static_cast<CssParser*>(context);
  uint8_t* record = static_cast<uint8_t*>(Arena_LockRecord(&p->store.heap, static_cast<ArenaHandle>(handle), nullptr));
  return record ? record + p->store.heap.prefixSize : nullptr;
}
// Undoes LockStoreEntry: the unlock goes to the page that holds the record, found again from the
// handle.
void UnlockStoreEntry(void* context, HashHandle handle) {
  CssParser* p = static_cast<CssParser*>(context);
  MemHandle page = Arena_GetPage(&p->store.heap, static_cast<ArenaHandle>(handle));
  if (page) Mem_Unlock(page);
}

// A name takes precedence over an element. The id is raised by one so that element id 0 differs
// from no element: id 4 with kind 1 gives (4 + 1) * 31 + 1 = 156, and no element with kind 1 gives
// 1.
uint32_t ElementHash(const ElementTypeRecord* element, uint32_t kind, Atom name) {
  const uint32_t id = name ? Atom_Header(name)->hash : element ? static_cast<uint32_t>(Doc_ElementId(element) + 1) : 0;
  return id * 31u + kind;
}
uint32_t BucketStoredHash(void*, uintptr_t key) {
  const auto* b = reinterpret_cast<const CssElementBucket*>(key);
  return ElementHash(b->element, b->kind, b->name);
}
// Searched keys are CssElementBucket values on the stack, so they go through the same function as
// stored ones; the two hashes must agree or a bucket would not be found.
uint32_t BucketKeyHash(uintptr_t key) { return BucketStoredHash(nullptr, key); }
// Elements and names are compared by identity, not by text, which works for names because equal
// interned atoms are one pointer.
int32_t BucketEquals(void*, uintptr_t stored, uintptr_t searched, uint32_t) {
  const auto* a = reinterpret_cast<const CssElementBucket*>(stored);
  const auto* b = reinterpret_cast<const CssElementBucket*>(searched);
  return a->element == b->element && a->kind == b->kind && a->name == b->name;
}
// The hash was saved in the record by Css_StoreRule, so the table can read it back without walking
// the selector again.
uint32_t SelectorStoredHash(void*, uintptr_t key) { return reinterpret_cast<const CssSelector*>(key)->hash; }
uint32_t SelectorKeyHash(uintptr_t key) { return SelectorStoredHash(nullptr, key); }
uint32_t ValueStoredHash(void*, uintptr_t key) { return reinterpret_cast<const CssValue*>(key)->hash; }
uint32_t ValueKeyHash(uintptr_t key) { return ValueStoredHash(nullptr, key); }
// Tables with this callback are not searched with Hash_Find. Their users walk the chain or the
// quick index, compare for themselves, and insert at the bucket they got from Hash_BucketOf.
int32_t NeverEquals(void*, uintptr_t, uintptr_t, uint32_t) { return 0; }
// Hashes the identity of the atom, not its text. The shift drops low bits that would be the same
// in every handle and so tell nothing apart.
uint32_t AtomHash(Atom atom) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(atom) >> MEM_HANDLE_ZERO_BITS); }
uint32_t AtomStoredHash(void*, uintptr_t key) { return AtomHash(reinterpret_cast<const CssAtomRecord*>(key)->atom); }
uint32_t AtomKeyHash(uintptr_t key) { return AtomStoredHash(nullptr, key); }

template <int N>
void InitTable(CssParser* p, HashTableWithBuckets<N>* t, uint32_t (*stored)(void*, uintptr_t), uint32_t (*key)(uintptr_t),
               int32_t (*equals)(void*, uintptr_t, uintptr_t, uint32_t)) {
  Hash_Init(&t->table, N, 0, p, p, KeyOfEntry, stored, key, equals, LockStoreEntry, UnlockStoreEntry, t->buckets);
}

// ---- The quick indexes ----

uint32_t QuickHome(const CssQuickIndex* q, uint32_t hash) {
  // The mask keeps only low bits, so the product's high bits are folded down first. The mask must
  // be a power of two less one, which the sizes chosen in QuickAdd ensure.
  const uint32_t h = hash * 2654435761u;
  return (h ^ (h >> 15)) & q->mask;
}

// Resetting the whole index also clears its unusable mark, so a store that starts over may build
// an index again.
void QuickDrop(CssQuickIndex* q) {
  std::free(q->slots);
  *q = CssQuickIndex{};
}

void QuickPut(CssQuickIndex* q, uint32_t hash, ArenaHandle record) {
  // Linear probing from the home slot. It ends only at a free slot, so QuickAdd must keep room,
  // and it does not look for duplicates, so callers search first.
  uint32_t at = QuickHome(q, hash);
  while (q->slots[at].record) at = (at + 1) & q->mask;
  q->slots[at] = CssQuickSlot{hash, record};
  q->filled++;
}

// Adds a record; the index is made (of 1,024 slots) or doubled when it would pass half full, and
// dropped when its memory cannot be had, the chains then being walked.
void QuickAdd(CssQuickIndex* q, uint32_t hash, ArenaHandle record) {
  if (q->unusable) return;
  // With 1,024 slots the 512th record still fits, since 512 * 2 = 1,024; the 513th would need
  // 1,026 and leads to 2,048 slots. The free half also guarantees that the searches come to an
  // end.
  if (q->slots && static_cast<uint32_t>(q->filled + 1) * 2 <= q->mask + 1) {
    QuickPut(q, hash, record);
    return;
  }
  const uint32_t count = q->slots ? (q->mask + 1) * 2 : 1024;
  // The zeroed slots matter because a record handle of 0 marks a free slot. The upper limit on the
  // count keeps the doubling from overflowing.
  auto* slots = count <= (1u << 28) ? static_cast<CssQuickSlot*>(std::calloc(count, sizeof(CssQuickSlot))) : nullptr;
  CssQuickIndex grown{slots, count - 1, 0, 0};
  // A record's home depends on the mask, so each one is placed anew rather than copied across. The
  // hash saved in the slot spares a read of the record, and QuickPut counts the entries again from
  // 0.
  if (slots && q->slots)
    for (uint32_t i = 0; i <= q->mask; i++)
      if (q->slots[i].record) QuickPut(&grown, q->slots[i].hash, q->slots[i].record);
  // The old slots may go only now that their records are in the new array. The drop also clears
  // the unusable mark, so that mark has to be set after it.
  QuickDrop(q);
  if (!slots) {
    q->unusable = 1;  // it would miss the records made meanwhile: the chains serve from now on
    return;
  }
  *q = grown;
  QuickPut(q, hash, record);
}

// Sets the bucket heads up as empty without freeing a record, so the records must already be gone
// or not yet exist.
void InitTables(CssParser* p) {
  CssRuleStore& s = p->store;
  // The quick indexes start over with the tables (their first record makes them).
  QuickDrop(&s.selectorLookup);
  QuickDrop(&s.atomLookup);
  InitTable(p, &s.elements, BucketStoredHash, BucketKeyHash, BucketEquals);
  InitTable(p, &s.selectors, SelectorStoredHash, SelectorKeyHash, NeverEquals);
  InitTable(p, &s.values, ValueStoredHash, ValueKeyHash, NeverEquals);
  InitTable(p, &s.matched, ValueStoredHash, ValueKeyHash, NeverEquals);
  InitTable(p, &s.atomIndex, AtomStoredHash, AtomKeyHash, NeverEquals);
}

// The work arrays of style computation: two of n four-word entries plus two words, two of n words
// and two of n four-word entries.
int32_t WorkArrayBytes(int32_t i) {
  // With n at 100, arrays 0 and 1 would take (400 + 2) * 4 = 1,608 bytes, arrays 2 and 3 would
  // take 400, and arrays 4 and 5 would take 1,600.
  const int32_t n = CSS_WORK_CAPACITY;
  if (i < 2) return (n * 4 + 2) * 4;
  if (i < 4) return n * 4;
  return n * 4 * 4;
}

// The store is overwritten, not freed, so it must be new or already given up. A return of 0 can
// leave some of the work arrays allocated, and Css_InitParser then clears up through
// Css_FreeParser.
int32_t InitStore(CssParser* p) {
  CssRuleStore& s = p->store;
  s = CssRuleStore{};
  if (!Arena_InitHeapPlain(&s.heap)) return 0;
  InitTables(p);
  s.capacity = CSS_WORK_CAPACITY;
  for (int32_t i = 0; i < 6; ++i) {
    s.work[i] = Mem_Alloc(WorkArrayBytes(i));
    if (s.work[i] == nullptr) return 0;
  }
  return 1;
}

// Follows the list through next, not the hash link, and gives back the one reference that
// Css_AtomReference took for each record. The next handle and the atom are read before the record
// is freed.
void FreeAtomList(CssParser* p) {
  ArenaHandle h = p->store.atoms;
  while (h) {
    CssAtomRecord* a = Rec<CssAtomRecord>(p, h);
    const ArenaHandle next = a->next;
    Atom atom = a->atom;
    FreeRecord(p, h);
    Atom_Release(atom);
    h = next;
  }
  p->store.atoms = 0;
}

// Frees the rules of one selector. Rules of the same rule set may hang under other selectors and
// may already be gone, so nextOfRuleSet is only tested for 0 and not followed.
void FreeRules(CssParser* p, ArenaHandle rule) {
  while (rule) {
    CssRule* r = Rec<CssRule>(p, rule);
    const ArenaHandle next = r->nextOfSelector;
    // The last rule made from a rule set owns the shared declaration list.
    if (r->nextOfRuleSet == 0) Css_FreeDeclarationList(p, r->firstDeclaration);
    FreeRecord(p, rule);
    rule = next;
  }
}

// Empties the store: every bucket's selectors with their chains, rules and declarations, the
// values, the atoms, the text block and the tables.
void EmptyStore(CssParser* p) {
  CssRuleStore& s = p->store;
  // Selectors are reached through the element buckets, where each one sits on exactly one list.
  // The selector table links the same records, so walking that as well would free them twice.
  for (int32_t i = 0; i < CSS_ELEMENT_BUCKETS; ++i) {
    ArenaHandle b = static_cast<ArenaHandle>(s.elements.buckets[i]);
    while (b) {
      CssElementBucket* bucket = Rec<CssElementBucket>(p, b);
      const ArenaHandle nextBucket = static_cast<ArenaHandle>(bucket->link);
      ArenaHandle sel = bucket->firstSelector;
      while (sel) {
        CssSelector* selector = Rec<CssSelector>(p, sel);
        const ArenaHandle nextSel = selector->next;
        const ArenaHandle rules = selector->rules;
        const ArenaHandle chain = selector->chain;
        FreeRules(p, rules);
        Css_FreeSelectorChain(p, chain);
        FreeRecord(p, sel);
        sel = nextSel;
      }
      FreeRecord(p, b);
      b = nextBucket;
    }
  }
  // Shared values go only after all the declarations, since several may hold the same handle.
  // Unshared values are not in this table and went with their declarations.
  for (int32_t i = 0; i < CSS_VALUE_BUCKETS; ++i) {
    ArenaHandle v = static_cast<ArenaHandle>(s.values.buckets[i]);
    while (v) {
      const ArenaHandle next = static_cast<ArenaHandle>(Rec<CssValue>(p, v)->link);
      FreeRecord(p, v);
      v = next;
    }
  }
  for (int32_t i = 0; i < CSS_MATCHED_BUCKETS; ++i) {
    ArenaHandle m = static_cast<ArenaHandle>(s.matched.buckets[i]);
    while (m) {
      // The link is read as the first word of the record, so any record kept in the matched table
      // must begin with its hash link.
      const ArenaHandle next = static_cast<ArenaHandle>(*static_cast<HashHandle*>(Css_Record(p, m)));
      FreeRecord(p, m);
      m = next;
    }
  }
  FreeAtomList(p);
  if (s.textBlock) Mem_FreeHandle(s.textBlock);
  s.textBlock = nullptr;
  s.textUsed = 0;
  s.textCapacity = 0;
  s.flags = 0;
  // The bucket heads and quick indexes still name freed records at this point, so the tables must
  // be set up again before the next lookup. The heap, the work arrays and the matcher are kept for
  // reuse.
  InitTables(p);
}

// The parser gets its own copy of the words, so the settings stay as they are; p->settings has to
// be set before this call.
void LoadWords(CssParser* p) {
  for (int32_t i = 0; i < 4; ++i) p->words[i] = p->settings->words[i];
}

// Without an owner only bit 0 is set, which Css_MatchesMedia takes as a match for everything.
uint32_t DocumentMediaTypes(const CssParser* p) { return p->owner ? p->owner->mediaTypes : 1u; }

// Feeds one settings sheet.
void ParseSettingsText(CssParser* p, MemHandle text, int32_t length, int32_t origin) {
  if (text == nullptr || length <= 0) return;
  // The cursor points into this block, so the lock is held for the whole parse. The cursor is
  // cleared afterwards so that it does not keep pointing into unlocked memory.
  const uint8_t* bytes = static_cast<const uint8_t*>(Mem_Lock(text));
  p->cursor = bytes;
  p->left = length;
  p->charset = CHARSET_UTF_8;
  p->origin = origin;
  p->baseUrl = nullptr;
  Css_ParseStatements(p, nullptr);
  Mem_Unlock(text);
  p->cursor = nullptr;
  p->left = 0;
}

// Replaces a stored sheet text with a terminated copy, or removes it when text is null. The old
// block is freed only once the new one is filled, so running out of memory leaves the old text in
// place.
int32_t SetSheetText(MemHandle* slot, int32_t* slotLength, const char* text, int32_t length) {
  if (text == nullptr) {
    if (*slot) Mem_FreeHandle(*slot);
    *slot = nullptr;
    *slotLength = 0;
    return 1;
  }
  if (length < 0) length = 0;
  MemHandle h = Mem_NewHandle(length + 1);
  if (h == nullptr) return 0;
  char* d = static_cast<char*>(Mem_Lock(h));
  std::memcpy(d, text, static_cast<size_t>(length));
  d[length] = '\0';
  Mem_Unlock(h);
  if (*slot) Mem_FreeHandle(*slot);
  *slot = h;
  *slotLength = length;
  return 1;
}

}  // namespace

// ---- Store access ---------------------------------------------------------------------------

void* Css_Record(CssParser* p, ArenaHandle handle) { return handle ? Arena_HeapPayload(&p->store.heap, handle) : nullptr; }

// The pointer holds only until the text block next moves, which Css_StoreTextCopy can cause, so
// records should keep the offset instead. With no block yet, any offset gives an empty string.
const char* Css_StoreText(CssParser* p, int32_t offset) {
  if (p->store.textBlock == nullptr) return "";
  char* base = static_cast<char*>(Mem_Lock(p->store.textBlock));
  Mem_Unlock(p->store.textBlock);
  return base + offset;
}

// Appends a text and its terminator and returns where it starts. With 10 bytes used, a text of 5
// gets offset 10 and the next one starts at 16. Equal texts are not merged, and a failure leaves
// the used count as it was.
int32_t Css_StoreTextCopy(CssParser* p, const char* text, int32_t length, int32_t* offset) {
  CssRuleStore& s = p->store;
  const int32_t need = s.textUsed + length + 1;
  if (need > s.textCapacity) {
    int32_t capacity = s.textCapacity + CSS_TEXT_STEP;
    // A text longer than one step would not fit after a normal enlargement, so the size is then
    // taken from the need, with a step to spare.
    if (capacity < need) capacity = need + CSS_TEXT_STEP;
    if (s.textBlock == nullptr) {
      s.textBlock = Mem_NewHandle(capacity);
      if (s.textBlock == nullptr) return 0;
    } else if (!Mem_ResizeHandle(s.textBlock, capacity)) {
      return 0;
    }
    s.textCapacity = capacity;
  }
  char* base = static_cast<char*>(Mem_Lock(s.textBlock));
  std::memcpy(base + s.textUsed, text, static_cast<size_t>(length));
  base[s.textUsed + length] = '\0';
  Mem_Unlock(s.textBlock);
  *offset = s.textUsed;
  s.textUsed = need;
  return 1;
}

// Counts slots and chain entries visited by the atom and selector searches, added up over all
// parsers.
uint64_t Css_StoreLookupSteps() { return g_storeSteps; }

// Gives the handle of the atom's record, making one on first use. The record takes its own
// reference, so the caller keeps its own. An atom already listed keeps the kind it was first
// given. The result is 0 for a null atom or when memory runs out.
uint32_t Css_AtomReference(CssParser* p, Atom atom, uint32_t kind) {
  if (atom == nullptr) return 0;
  HashTable* t = &p->store.atomIndex.table;
  // Worked out before the search because a new record goes onto this chain even when the quick
  // index did the searching.
  const int32_t bucket = Hash_BucketOf(t, AtomHash(atom));
  CssQuickIndex* q = &p->store.atomLookup;
  // Through the quick index (the chains when it could not be made).
  if (q->slots) {
    // The search ends at the first free slot. Comparing the saved hash first means a record is
    // read only when it is likely to match.
    for (uint32_t at = QuickHome(q, AtomHash(atom)); q->slots[at].record; at = (at + 1) & q->mask) {
      g_storeSteps++;
      if (q->slots[at].hash == AtomHash(atom) && Rec<CssAtomRecord>(p, q->slots[at].record)->atom == atom)
        return q->slots[at].record;
    }
  } else {
    for (ArenaHandle h = static_cast<ArenaHandle>(p->store.atomIndex.buckets[bucket]); h;) {
      g_storeSteps++;
      CssAtomRecord* a = Rec<CssAtomRecord>(p, h);
      if (a->atom == atom) return h;
      h = static_cast<ArenaHandle>(a->link);
    }
  }
  CssAtomRecord* a = nullptr;
  const ArenaHandle h = NewRecord(p, &a);
  if (!h) return 0;
  a->atom = Atom_Retain(atom);
  a->kind = kind;
  a->next = p->store.atoms;
  p->store.atoms = h;
  // The chain is kept complete even while the quick index serves, because the index may be dropped
  // at its next growth and the chains must then hold every record.
  Hash_InsertAt(t, h, a, bucket);
  QuickAdd(q, AtomHash(atom), h);
  return h;
}

// The atom is lent, not retained: it lasts as long as the store's record does, so the caller must
// not release it.
Atom Css_ReferenceAtom(CssParser* p, uint32_t reference) {
  CssAtomRecord* a = reference ? Rec<CssAtomRecord>(p, reference) : nullptr;
  return a ? a->atom : nullptr;
}

// Only searches and does not create a bucket. The key's name stays null, which is how
// Css_StoreRule stores every kind except CSS_COMPOUND_NAMED.
ArenaHandle Css_ElementBucket(CssParser* p, const ElementTypeRecord* element, uint32_t kind) {
  CssElementBucket key{};
  key.element = element;
  key.kind = kind;
  return static_cast<ArenaHandle>(Hash_Find(&p->store.elements.table, reinterpret_cast<uintptr_t>(&key), nullptr));
}

// The element of the key stays null, so this finds named buckets that were stored without an
// element.
ArenaHandle Css_NamedElementBucket(CssParser* p, Atom name) {
  if (!name) return 0;
  CssElementBucket key{};
  key.kind = CSS_COMPOUND_NAMED;
  key.name = name;
  return static_cast<ArenaHandle>(Hash_Find(&p->store.elements.table, reinterpret_cast<uintptr_t>(&key), nullptr));
}

// ---- Settings -------------------------------------------------------------------------------

void Css_InitSettings(CssSettings* settings, CssPropertyHook propertyHook) {
  *settings = CssSettings{};
  // The structure was just cleared, so any sheet texts it held are forgotten, not freed. Use it on
  // new settings, or after Css_FreeStringPair.
  settings->words[CSS_WORD_FIRST] = 96;
  settings->words[CSS_WORD_THICK] = 6;
  settings->words[CSS_WORD_MEDIUM] = 4;
  settings->words[CSS_WORD_THIN] = 2;
  settings->propertyHook = propertyHook ? propertyHook : Css_LookupProperty;
  settings->standardsFlags = 0;
  settings->quirksFlags = CSS_QUIRKS_MODE_FLAGS;
  settings->tuning[0] = 2;
  settings->tuning[1] = 1;
  settings->tuning[2] = 1;
  settings->tuning[3] = 0;
  settings->declarationFilter = Css_DeclarationFilter;
  Css_InstallValueParsers(settings);
}

// Only stores the text. A parser reads it in Css_ParseSheet, so one that is already filled sees
// the change after Css_ResetParser.
int32_t Css_SetFirstSheetText(CssSettings* settings, const char* text, int32_t length) {
  return SetSheetText(&settings->firstSheet, &settings->firstLength, text, length);
}

int32_t Css_SetSecondSheetText(CssSettings* settings, const char* text, int32_t length) {
  return SetSheetText(&settings->secondSheet, &settings->secondLength, text, length);
}

void Css_FreeStringPair(CssSettings* settings) {
  SetSheetText(&settings->firstSheet, &settings->firstLength, nullptr, 0);
  SetSheetText(&settings->secondSheet, &settings->secondLength, nullptr, 0);
}

// ---- Parser life ----------------------------------------------------------------------------

int32_t Css_InitParser(CssParser* p, const CssSettings* settings, CssDocContext* owner) {
  *p = CssParser{};
  // The settings and the owner are kept as pointers, so they must outlive the parser. The owner
  // may be null.
  p->settings = settings;
  p->owner = owner;
  LoadWords(p);
  if (settings->options & CSS_OPT_STANDARDS_START) {
    p->modeFlags = settings->standardsFlags;
  } else {
    p->flags |= CSS_PARSER_QUIRKS;
    p->modeFlags = settings->quirksFlags;
  }
  p->charset = CHARSET_UTF_8;
  if (InitStore(p)) return 1;
  // Out of memory: what was set up is freed again, so that nothing is left to free.
  Css_FreeParser(p);
  return 0;
}

// The flag and modeFlags must change together, since the scanner reads modeFlags. Only text read
// after the call is affected; stored rules stay as they are.
void Css_SetQuirksMode(CssParser* p, int32_t quirks) {
  if (quirks) {
    p->flags |= CSS_PARSER_QUIRKS;
    p->modeFlags = p->settings->quirksFlags;
  } else {
    p->flags &= ~CSS_PARSER_QUIRKS;
    p->modeFlags = p->settings->standardsFlags;
  }
}

// Fills an empty store with its defaults: two colour rules for the element, then the two sheets of
// the settings. The rules pass priority 0, so they carry no origin and no specificity.
int32_t Css_ParseSheet(CssParser* p) {
  const ElementTypeRecord* a = Doc_ElementRecordById(ELEMENT_A);
  const CssPropertyRecord* color = Css_PropertyRecord(CSS_REC_COLOR);
  StyleEntry blue{};
  blue.property = STYLE_PROP_COLOR;
  blue.valueType = STYLE_VT_COLOR;
  blue.flags = STYLE_COLOR_HEX6;
  blue.code = CSS_NO_KEYWORD;
  blue.value[0] = 0xFF0000FFu;
  int32_t ok = 1;
  for (uint32_t row : {1u, 2u}) {  // link, then visited
    CssSelectorPart part{};
    part.kind = CSS_PART_PSEUDO;
    part.pseudoRow = row;
    // A rule that cannot be stored is noted in the result, but the remaining rules and the sheets
    // are still processed.
    if (!Css_AddSimpleRule(p, a, &part, color, &blue, 0)) ok = 0;
  }
  const uint32_t viewFlags = p->owner ? p->owner->viewFlags : 0;
  if (!(viewFlags & CSS_VIEW_SKIP_FIRST_SHEET)) {
    ParseSettingsText(p, p->settings->firstSheet, p->settings->firstLength, CSS_ORIGIN_FIRST);
  }
  if (!(viewFlags & CSS_VIEW_SKIP_SECOND_SHEET)) {
    ParseSettingsText(p, p->settings->secondSheet, p->settings->secondLength, CSS_ORIGIN_SECOND);
  }
  p->cursor = nullptr;
  p->left = 0;
  return ok;
}

// Adds one author sheet to what the store already holds. The order counter runs on from sheet to
// sheet, so later sheets get higher orders. The text must stay in place during the call, and the
// parser drops its pointers to the sheet and its text at the end.
void Css_FeedText(CssParser* p, CssSheetContext* sheet) {
  p->baseUrl = sheet->baseUrl;
  p->cursor = sheet->text;
  p->left = sheet->length;
  p->charset = sheet->charset;
  p->origin = CSS_ORIGIN_AUTHOR;
  p->sheet = sheet;
  Css_ParseStatements(p, sheet);
  p->sheet = nullptr;
  p->cursor = nullptr;
  p->left = 0;
}

// Returns the parser to its state after the default sheets. Quirks mode stays as it was, because
// only the error flag is cleared. The counters must be back at 0 before Css_ParseSheet numbers its
// declarations again.
int32_t Css_ResetParser(CssParser* p) {
  LoadWords(p);
  if (p->scratchText) Mem_Free(p->scratchText);
  p->scratchText = nullptr;
  p->baseUrl = nullptr;
  p->flags &= ~CSS_PARSER_ERROR;
  p->cursor = nullptr;
  p->left = 0;
  p->orderCounter = 0;
  p->priority = 0;
  p->pseudoMask = 0;
  p->importsTaken = 0;
  EmptyStore(p);
  return Css_ParseSheet(p);
}

// The records must be freed while the heap still exists, so the heap is destroyed after
// EmptyStore. The settings are still read while declarations are freed, so they have to be alive
// here.
void Css_FreeParser(CssParser* p) {
  EmptyStore(p);
  Cs_MatcherFree(&p->store.matcher);
  for (void*& w : p->store.work) {
    if (w) Mem_Free(w);
    w = nullptr;
  }
  Arena_Destroy(&p->store.heap);
  if (p->scratchText) Mem_Free(p->scratchText);
  p->scratchText = nullptr;
}

// ---- Rules ----------------------------------------------------------------------------------

ArenaHandle Css_StoreRule(CssParser* p, ArenaHandle selector, ArenaHandle first, ArenaHandle last,
                          const ElementTypeRecord* element, uint32_t kind, ArenaHandle previous) {
  // On success the store owns the selector and the declaration list. On 0 both still belong to the
  // caller. When an equal selector is already stored, the one passed in is freed, so the caller
  // must not use its handle after a successful call.
  CssRuleStore& s = p->store;
  // The element bucket; a subject named outside the vocabulary is bucketed by its name.
  CssElementBucket key{};
  key.element = element;
  key.kind = kind;
  if (kind == CSS_COMPOUND_NAMED) {
    const CssSelector* sel = Rec<CssSelector>(p, selector);
    key.name = Rec<CssCompound>(p, sel->chain)->name;
  }
  int32_t bucketIndex = 0;
  // The search also yields the bucket index, which the insertion below needs when nothing is
  // found.
  ArenaHandle bucket =
      static_cast<ArenaHandle>(Hash_Find(&s.elements.table, reinterpret_cast<uintptr_t>(&key), &bucketIndex));
  if (!bucket) {
    CssElementBucket* b = nullptr;
    bucket = NewRecord(p, &b);
    if (!bucket) return 0;
    b->element = element;
    b->kind = kind;
    b->name = key.name;
    Hash_InsertAt(&s.elements.table, bucket, b, bucketIndex);
  }
  CssRule* r = nullptr;
  const ArenaHandle rule = NewRecord(p, &r);
  if (!rule) return 0;
  r->firstDeclaration = first;
  r->lastDeclaration = last;
  // Rules of one set share a declaration list. Linking the previous rule leaves only the last one
  // with a 0 here, and FreeRules takes that one as the owner of the list.
  if (previous) Rec<CssRule>(p, previous)->nextOfRuleSet = rule;
  if (Rec<CssSelector>(p, selector)->elementMask) s.flags |= CSS_STORE_ELEMENT_MASKS;
  uint32_t hash = 0;
  const uint32_t filter = Css_SelectorFilter(p, selector, &hash);
  const int32_t index = Hash_BucketOf(&s.selectors.table, hash);
  // The stored selector equal to this one: through the quick index (only those of the same hash are
  // compared), else along the bucket's chain.
  ArenaHandle same = 0;
  if (s.selectorLookup.slots) {
    const CssQuickIndex* q = &s.selectorLookup;
    for (uint32_t at = QuickHome(q, hash); q->slots[at].record && !same; at = (at + 1) & q->mask) {
      g_storeSteps++;
      if (q->slots[at].hash == hash && Css_SelectorsEqual(p, q->slots[at].record, selector, hash)) same = q->slots[at].record;
    }
  } else {
    for (ArenaHandle h = static_cast<ArenaHandle>(s.selectors.buckets[index]); h && !same;) {
      g_storeSteps++;
      if (Css_SelectorsEqual(p, h, selector, hash)) same = h;
      h = static_cast<ArenaHandle>(Rec<CssSelector>(p, h)->link);
    }
  }
  if (same) {
    const ArenaHandle h = same;
    // Append the rule to the stored selector's chain and drop the new selector.
    CssSelector* stored = Rec<CssSelector>(p, h);
    if (!stored->rules) {
      stored->rules = rule;
    } else {
      // The rule goes to the end, so a selector's rules stay in the order they were stored.
      ArenaHandle at = stored->rules;
      while (Rec<CssRule>(p, at)->nextOfSelector) at = Rec<CssRule>(p, at)->nextOfSelector;
      Rec<CssRule>(p, at)->nextOfSelector = rule;
    }
    Css_FreeSelectorChain(p, Rec<CssSelector>(p, selector)->chain);
    FreeRecord(p, selector);
    goto grown;
  }
  {
    CssSelector* sel = Rec<CssSelector>(p, selector);
    sel->filter = filter;
    sel->hash = hash;
    sel->rules = rule;
    // New selectors go to the front of the bucket's list, so that list runs from newest to oldest.
    sel->next = Rec<CssElementBucket>(p, bucket)->firstSelector;
    Hash_InsertAt(&s.selectors.table, selector, sel, index);
    Rec<CssElementBucket>(p, bucket)->firstSelector = selector;
    QuickAdd(&s.selectorLookup, hash, selector);
  }
grown:
  // The matcher has to cover the longest substring seen so far. If it cannot grow, the rule is
  // still stored and matcherLength stays behind, so the next stored rule tries again.
  if (p->longestSubstring > s.matcherLength) {
    const int32_t ok = s.matcherLength == 0 ? Cs_MatcherInit(&s.matcher, p->longestSubstring)
                                            : Cs_MatcherGrow(&s.matcher, p->longestSubstring);
    if (ok) s.matcherLength = p->longestSubstring;
  }
  return rule;
}

// Shared values are left alone because other declarations may use them; EmptyStore frees them. The
// unshared option must therefore be the same here as when the declarations were added.
void Css_FreeDeclarationList(CssParser* p, ArenaHandle head) {
  const bool unshared = (p->settings->options & CSS_OPT_UNSHARED_VALUES) != 0;
  while (head) {
    CssDeclaration* d = Rec<CssDeclaration>(p, head);
    const ArenaHandle next = d->next;
    const ArenaHandle value = d->value;
    FreeRecord(p, head);
    if (unshared) FreeRecord(p, value);
    head = next;
  }
}

// Importance sets bit 30, and the rank goes into bits 28 and 29. Origin 1 gets rank 3 and so
// 0x70000000, while origin 2 gets rank 1 and so 0x50000000: among important declarations origin 1
// ranks above 3, and 3 above 2.
void Css_MarkImportant(CssDeclaration* d, int32_t origin) {
  static const uint32_t kRank[4] = {0, 3, 1, 2};
  d->flags |= CSS_DECL_IMPORTANT;
  d->priority |= 0x40000000u | (kRank[origin & 3] << 28);
}

// Adds a declaration to the list between head and tail. A result of 1 does not mean that it was
// stored: the hook may have refused it, or an important one may stand in its way. A result of 0
// means no usable property or no memory.
int32_t Css_AddDeclaration(CssParser* p, CssDeclaration* declaration, CssValue* value, ArenaHandle* head,
                           ArenaHandle* tail) {
  if (declaration->property == nullptr || declaration->property->propId == STYLE_PROP_SHORTHAND) return 0;
  declaration->priority |= p->priority;
  const uint8_t propId = static_cast<uint8_t>(declaration->property->propId);
  // The property must be set before the entry is hashed, as it is part of the compared bytes.
  // Equal values are thus shared only within one property.
  if (value) value->entry.property = propId;
  if (p->settings->declarationHook && !p->settings->declarationHook(p, declaration, value)) return 1;
  const bool important = (declaration->flags & CSS_DECL_IMPORTANT) != 0;
  const bool noValue = (declaration->flags & CSS_DECL_NO_VALUE) != 0 || value == nullptr;
  // The override rule: one declaration per property in a list.
  ArenaHandle prev = 0;
  for (ArenaHandle h = *head; h;) {
    CssDeclaration* d = Rec<CssDeclaration>(p, h);
    if (d->property->propId == propId) {
      // Of "color: red !important; color: blue" the red stays. In the other cases the later
      // declaration takes the place of the earlier one and moves to the end of the list.
      if (!important && (d->flags & CSS_DECL_IMPORTANT)) return 1;
      const ArenaHandle next = d->next;
      if (prev) Rec<CssDeclaration>(p, prev)->next = next;
      else *head = next;
      if (*tail == h) *tail = prev;
      // Cuts the declaration off its followers, because Css_FreeDeclarationList frees everything
      // from its head onwards.
      d->next = 0;
      Css_FreeDeclarationList(p, h);
      break;
    }
    prev = h;
    h = d->next;
  }
  ArenaHandle valueHandle = 0;
  if (!noValue) {
    // Only the words that this value type uses are hashed, compared and copied. The type is
    // compared too, since it decides how many bytes count.
    const int32_t bytes = Sty_EntryWords(value->entry.valueType) * 4;
    const uint32_t hash = Str_Hash(reinterpret_cast<const char*>(&value->entry), bytes);
    const bool unshared = (p->settings->options & CSS_OPT_UNSHARED_VALUES) != 0;
    const int32_t index = Hash_BucketOf(&p->store.values.table, hash);
    if (!unshared) {
      for (ArenaHandle h = static_cast<ArenaHandle>(p->store.values.buckets[index]); h;) {
        CssValue* v = Rec<CssValue>(p, h);
        if (v->hash == hash && v->entry.valueType == value->entry.valueType &&
            std::memcmp(&v->entry, &value->entry, static_cast<size_t>(bytes)) == 0) {
          valueHandle = h;
          break;
        }
        h = static_cast<ArenaHandle>(v->link);
      }
    }
    if (!valueHandle) {
      CssValue* v = nullptr;
      valueHandle = NewRecord(p, &v);
      if (!valueHandle) return 0;
      std::memcpy(&v->entry, &value->entry, static_cast<size_t>(bytes));
      v->hash = hash;
      // An unshared value stays out of the table, as it is freed together with its one
      // declaration.
      if (!unshared) Hash_InsertAt(&p->store.values.table, valueHandle, v, index);
    }
  }
  CssDeclaration* stored = nullptr;
  const ArenaHandle h = NewRecord(p, &stored);
  if (!h) return 0;
  stored->property = declaration->property;
  stored->priority = declaration->priority;
  stored->flags = static_cast<uint16_t>(declaration->flags | (noValue ? CSS_DECL_NO_VALUE : 0));
  // The order is kept in 16 bits, so it stops at the limit; declarations beyond that share the
  // same order.
  stored->order = static_cast<int16_t>(p->orderCounter < CSS_ORDER_LIMIT ? p->orderCounter : CSS_ORDER_LIMIT);
  stored->value = valueHandle;
  declaration->order = stored->order;
  if (p->orderCounter < 0x7FFFFFFF) p->orderCounter++;
  if (*tail) Rec<CssDeclaration>(p, *tail)->next = h;
  else *head = h;
  *tail = h;
  return 1;
}

// The declaration carries no value but still follows the override rule, so it can remove an
// earlier value of the same property from the list.
int32_t Css_AddEmptyDeclaration(CssParser* p, int32_t record, ArenaHandle* head, ArenaHandle* tail) {
  CssDeclaration d{};
  d.property = Css_PropertyRecord(record);
  d.flags = CSS_DECL_NO_VALUE;
  return Css_AddDeclaration(p, &d, nullptr, head, tail);
}

// Builds a rule with one compound of an element and at most one part, both optional. A priority of
// 0 or more is used as the finished word; a negative one asks for it to be worked out from the
// origin and the specificity. The part is copied, so it may live on the caller's stack.
int32_t Css_AddSimpleRule(CssParser* p, const ElementTypeRecord* element, const CssSelectorPart* part,
                          const CssPropertyRecord* property, const StyleEntry* value, int64_t priority) {
  uint32_t word = 0;
  uint32_t pseudoMask = 0;
  uint16_t compoundFlags = 0;
  if (priority >= 0) {
    word = static_cast<uint32_t>(priority);
  } else {
    word = Css_InitPriority(p->origin);
    if (part) {
      // An ID counts in the first place, part kinds 2 to 11 in the second and an element in the
      // third. An element with a class part thus adds 0,1,0 and 0,0,1.
      if (part->kind == CSS_PART_ID) word = Css_AddSpecificity(word, 1, 0, 0);
      else if (part->kind >= 2 && part->kind <= 11) word = Css_AddSpecificity(word, 0, 1, 0);
    }
    if (element) word = Css_AddSpecificity(word, 0, 0, 1);
  }
  if (part) {
    if (part->kind == CSS_PART_PSEUDO || part->kind == CSS_PART_LANG) {
      // The mask has 32 bits, so a larger row cannot be shifted in and is represented only by its
      // extra bits.
      if (part->pseudoRow < 32) pseudoMask |= 1u << part->pseudoRow;
      pseudoMask |= part->extraBits;
    }
    // Must be raised before Css_StoreRule runs, since that call sizes the matcher by it.
    if (part->kind == CSS_PART_ATTR_SUBSTRING && part->valueLength > p->longestSubstring) {
      p->longestSubstring = part->valueLength;
    }
    if (part->kind == CSS_PART_ID) compoundFlags |= CSS_COMPOUND_IDS;
    if (part->kind == CSS_PART_CLASS) compoundFlags |= CSS_COMPOUND_CLASSES;
  }
  // The declaration list.
  ArenaHandle head = 0, tail = 0;
  CssDeclaration d{};
  d.property = property;
  CssValue v{};
  v.entry = *value;
  const uint32_t savedPriority = p->priority;
  // Only the top byte goes to the declaration; the whole word goes to the selector below.
  // Css_AddDeclaration reads the parser's priority, so it is swapped for this one call and put
  // back.
  p->priority = word & 0xFF000000u;
  const int32_t added = Css_AddDeclaration(p, &d, &v, &head, &tail);
  p->priority = savedPriority;
  if (!added || !head) return 0;
  // Moves the order down by the limit, so it lies between minus the limit and 0. These
  // declarations therefore do not rank after one added in the normal way, whose order starts at 0.
  Rec<CssDeclaration>(p, head)->order = static_cast<int16_t>(Rec<CssDeclaration>(p, head)->order - CSS_ORDER_LIMIT);
  // The selector: one compound with the element and the part.
  ArenaHandle partHandle = 0;
  if (part) {
    CssSelectorPart* copy = nullptr;
    partHandle = NewRecord(p, &copy);
    if (!partHandle) {
      Css_FreeDeclarationList(p, head);
      return 0;
    }
    *copy = *part;
    // The caller's part may be linked into a list of its own, but this compound has just one part.
    // The copy also needs its own atom reference, because it lives on apart from the original.
    copy->next = 0;
    if (copy->atom) Atom_Retain(copy->atom);
  }
  CssCompound* c = nullptr;
  const ArenaHandle compound = NewRecord(p, &c);
  if (!compound) {
    Css_FreeParts(p, partHandle);
    Css_FreeDeclarationList(p, head);
    return 0;
  }
  c->element = element;
  c->kind = CSS_COMPOUND_HTML;
  c->flags = compoundFlags;
  c->parts = partHandle;
  uint32_t selFlags = 0;
  if (compoundFlags & CSS_COMPOUND_IDS) selFlags |= CSS_SEL_SUBJECT_IDS;
  if (compoundFlags & CSS_COMPOUND_CLASSES) selFlags |= CSS_SEL_SUBJECT_CLASSES;
  if (compoundFlags) p->store.flags |= CSS_STORE_IDS_OR_CLASSES;
  const ArenaHandle selector = Css_NewSelector(p, word, pseudoMask, 0, selFlags, compound);
  if (!selector) {
    Css_FreeSelectorChain(p, compound);
    Css_FreeDeclarationList(p, head);
    return 0;
  }
  // With no previous rule and no next one, this rule alone owns the declaration list. After a
  // failure nothing has been taken over, so the chain, the selector and the list are freed here.
  if (!Css_StoreRule(p, selector, head, tail, element, 1, 0)) {
    Css_FreeSelectorChain(p, compound);
    FreeRecord(p, selector);
    Css_FreeDeclarationList(p, head);
    return 0;
  }
  return 1;
}

// ---- Media ----------------------------------------------------------------------------------

int32_t Css_ParseMediaList(CssParser* p, int32_t endCharacter, uint32_t* mask) {
  *mask = 0;
  // Reads a comma list of media names. Unknown names are skipped without a bit, so "screen, foo,
  // print {" with '{' as the end gives the bits of screen and print. Success leaves the cursor on
  // the end character, and an empty text succeeds with mask 0. After an error the mask may hold
  // bits already read.
  Css_SkipSpace(p);
  if (p->left <= 0) return 1;
  for (;;) {
    Css_SkipSpace(p);
    if (p->left <= 0) {
      p->flags |= CSS_PARSER_ERROR;
      return 0;
    }
    const uint8_t* start = p->cursor;
    const KwMediaRow* row = reinterpret_cast<const KwMediaRow*>(Css_LookupIdent(p, CSS_TABLE_MEDIA));
    if (row) {
      Css_SkipSpace(p);
      if (Css_AcceptChar(p, ',')) {
        *mask |= 1u << row->row.id;
        continue;
      }
      // A known name counts only when a comma or the end character follows. In "screen and" it is
      // skipped below like an unknown one.
      if (p->left > 0 && *p->cursor == endCharacter) {
        *mask |= 1u << row->row.id;
        return 1;
      }
    }
    // Skip the item up to the next ',' or the end character.
    while (p->left > 0 && *p->cursor != ',' && *p->cursor != endCharacter) {
      if (*p->cursor == '{' || *p->cursor == ';' || *p->cursor == '}') break;
      ++p->cursor;
      --p->left;
    }
    // Nothing was read, as with the second comma of "screen,,print". It is an error, and returning
    // here also keeps the loop from standing still.
    if (p->cursor == start) {
      p->flags |= CSS_PARSER_ERROR;
      return 0;
    }
    if (p->left <= 0) {
      p->flags |= CSS_PARSER_ERROR;
      return 0;
    }
    if (*p->cursor == ',') {
      ++p->cursor;
      --p->left;
      continue;
    }
    if (*p->cursor == endCharacter) return 1;
    p->flags |= CSS_PARSER_ERROR;
    return 0;
  }
}

// Bit n of the types selects row n of the table, so the bits must follow the table's row order.
// Bits from 10 upwards are ignored.
uint32_t Css_MediaMask(const CssSettings*, uint32_t mediaTypes) {
  uint32_t groups = 0;
  for (int32_t row = 0; row < 10; ++row) {
    if (mediaTypes & (1u << row)) groups |= kMediaTypesRows[row].media;
  }
  return groups;
}

// Bit 0 on either side matches everything; otherwise the two masks need a common bit. 4 against 6
// matches, 4 against 2 does not.
int32_t Css_MatchesMedia(const CssParser* p, uint32_t mediaTypes) {
  const uint32_t doc = DocumentMediaTypes(p);
  return (mediaTypes & doc) != 0 || (mediaTypes & 1u) || (doc & 1u);
}

// Returns 1 to let a declaration take part and 0 to leave it out. Only author and style attribute
// declarations can be left out: all of them while the document waits for sheets, or just a display
// of none when the layout mode asks for that.
int32_t Css_DeclarationFilter(CssParser* p, const CssDeclaration* d, uint32_t, void*, void*) {
  if (p->store.flags & CSS_STORE_UNFILTERED) return 1;
  // The origin sits in bits 24 to 27, below the importance bits, so 0x53000000 still gives origin
  // 3.
  const uint32_t origin = (d->priority >> 24) & 0xF;
  const bool author = origin == CSS_ORIGIN_AUTHOR || origin == CSS_ORIGIN_STYLE_ATTR;
  if (p->owner && (p->owner->stateFlags & CSS_DOC_WAITING_FOR_SHEETS) && author) return 0;
  if (p->owner && (p->owner->layoutModeFlags & CSS_FRAME_DROP_AUTHOR_DISPLAY_NONE) && author &&
      d->property->propId == STYLE_PROP_DISPLAY && d->value) {
    const CssValue* v = Rec<CssValue>(p, d->value);
    if (v && v->entry.code == CSS_KW_NONE) return 0;
  }
  return 1;
}
