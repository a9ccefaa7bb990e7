// Name references, the HTML element and attribute vocabularies and the HTML facts tables.
#include "markup/tree/doc_vocab.h"

#include "foundation/text/keyword_tables.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"
#include "markup/html/vocab_registry.h"
#include "markup/items/attr_script.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"

// Maps element and attribute names to static table records and answers HTML questions by the ids
// of those records. A NameRef pairs a vocabulary with a name, which is a record pointer or, where
// the vocabulary interns, an atom the ref holds. Generic functions resolve the vocabulary and call
// through its operations, and the HTML operations further down are registered to serve those
// calls. Name text is borrowed, so each successful Doc_GetRefName needs a Doc_ReleaseRefName
// before the ref itself is released. Lookups by text share two static caches.
const ElementTypeRecord DOC_UNKNOWN_ELEMENT = {{0, 0, KW_END, 0xFFFF, 0}, 46, 0, HOST_CLASS_HTMLElement};
// The type lookups hand out these two shared records where nothing fits, so their callers get a
// record to read instead of null. The Find and ById functions return null for the same case.
const AttrTypeRecord DOC_UNKNOWN_ATTR = {0, 0, KW_END, 0xFFFF, 0};

// The id doubles as the row index, so the range test is all that stands between a caller's number
// and the array.
const ElementTypeRecord* Doc_ElementRecordById(int32_t id) {
  return id >= 0 && id < kHtmlElementsRowCount ? &kHtmlElementsRows[id] : nullptr;
}

const AttrTypeRecord* Doc_AttrRecordById(int32_t id) {
  return id >= 0 && id < kHtmlNamesRowCount ? &kHtmlNamesRows[id] : nullptr;
}

namespace {

// The same few element and attribute names come back all through a page: each name shape (its
// length and end bytes) keeps the record last found for it, so that a name met again is compared
// with the kept one instead of hashed into the keyword table. Records are static; a name the table
// does not hold is not kept. Engine thread only.
constexpr int32_t NAME_CACHE_SLOTS = 64;
// This is both the size of the name buffer and the longest name that is cached, so the two cannot
// drift apart.
constexpr int32_t NAME_CACHE_LONGEST = 16;
// A null record marks an empty slot. The name is stored without a terminator, so length has to be
// read with it.
struct NameCacheSlot {
  const void* record;
  int32_t length;
  char name[NAME_CACHE_LONGEST];  // lower case
};

// The length must be at least 1, because the last byte is read at length - 1; both callers reject
// shorter names first. The find callback runs only on a miss, and its null result is passed on
// without touching the slot.
template <typename Find>
const void* FindCached(NameCacheSlot (&cache)[NAME_CACHE_SLOTS], const char* name, int32_t length, Find find) {
  // A longer name would not fit the slot's buffer, so it goes to the table each time. A name of
  // exactly 16 bytes is still cached.
  if (length > NAME_CACHE_LONGEST) return find();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name);
  const uint32_t first = Str_LowerCaseTable[bytes[0]], last = Str_LowerCaseTable[bytes[length - 1]];
  // Both end bytes are folded to lower case first, so DIV and div share a slot: 3 * 7 + 100 * 3 +
  // 118 = 439, and 439 % 64 = 55. Different names may land on the same slot, and the newer one
  // then replaces the older.
  NameCacheSlot& slot = cache[(static_cast<uint32_t>(length) * 7u + first * 3u + last) % NAME_CACHE_SLOTS];
  if (slot.record && slot.length == length) {
    int32_t i = 0;
    while (i < length && static_cast<uint8_t>(slot.name[i]) == Str_LowerCaseTable[bytes[i]]) i++;
    // The slot number alone proves nothing, since names of one shape share it; only a match on the
    // full length and every folded byte counts as a hit.
    if (i == length) return slot.record;
  }
  const void* record = find();
  if (record) {
    slot.record = record;
    slot.length = length;
    for (int32_t i = 0; i < length; i++) slot.name[i] = static_cast<char>(Str_LowerCaseTable[bytes[i]]);
  }
  return record;
}

// Elements and attributes need separate caches: a name such as style exists as both, and a shared
// slot would return a record of the wrong type through the void pointer.
NameCacheSlot g_elementNames[NAME_CACHE_SLOTS];
NameCacheSlot g_attrNames[NAME_CACHE_SLOTS];

}  // namespace

// Returns null for a missing or empty name as well as for one the table does not hold.
const ElementTypeRecord* Doc_FindElementRecord(const char* name, int32_t length) {
  if (!name || length < 1) return nullptr;
  return static_cast<const ElementTypeRecord*>(FindCached(g_elementNames, name, length, [&]() -> const void* {
    return Kw_FindNoCase(&kHtmlElementsDescriptor, kHtmlElementsPool, kHtmlElementsRows, kHtmlElementsBuckets, name,
                         length);
  }));
}

const AttrTypeRecord* Doc_FindAttrRecord(const char* name, int32_t length) {
  if (!name || length < 1) return nullptr;
  return static_cast<const AttrTypeRecord*>(
      FindCached(g_attrNames, name, length, [&]() -> const void* { return Kw_FindHtmlName(name, length); }));
}

// Moves from the default entry to the HTML element vocabulary by pointer arithmetic, so the entry
// must sit in the registry's contiguous array with two more entries after it. Every other entry,
// and null, comes back unchanged.
const NameVocabularyOps* Doc_ResolveVocabulary(const NameVocabularyOps* ops) {
  // The default entry is the registry's first slot; the HTML element vocabulary (kind 0) lies two
  // slots behind it. Only registries make entries of kind -1.
  if (ops && ops->kind == -1 && ops[2].kind == 0) return ops + 2;
  return ops;
}

// ---- Names by id ----

void Doc_ElementNameById(int32_t id, NameText* text) {
  // The order must follow the enum from ELEMENT_REMOVED on, because the index is the distance from
  // it: ELEMENT_VIEWER_ROOT is 110 - 108 = 2, which picks ViewerRoot.
  static const char* const kSpecial[] = {">REMOVED<", ">IGNORED<", "ViewerRoot", "ViewerSystem", "ViewerUser"};
  if (const ElementTypeRecord* row = Doc_ElementRecordById(id)) {
    *text = NameText{kHtmlElementsPool + row->row.nameOffset, row->row.length};
  } else if (id >= ELEMENT_REMOVED && id <= ELEMENT_VIEWER_USER) {
    const char* name = kSpecial[id - ELEMENT_REMOVED];
    *text = NameText{name, Str_Len(name)};
  } else {
    *text = NameText{">UNKNOWN<", 9};
  }
}

// The literal lengths are written out by hand and must change with the text: VwrContentIdx has 13
// bytes and >UNKNOWN< has 9.
void Doc_AttrNameById(int32_t id, NameText* text) {
  if (const AttrTypeRecord* row = Doc_AttrRecordById(id)) {
    *text = NameText{kHtmlNamesPool + row->nameOffset, row->length};
  } else if (id == ATTR_VIEWER_CONTENT_INDEX) {
    *text = NameText{"VwrContentIdx", 13};
  } else {
    *text = NameText{">UNKNOWN<", 9};
  }
}

// A null record becomes id -1, which lies outside every range and so yields the unknown name.
void Doc_ElementName(const ElementTypeRecord* record, NameText* text) {
  Doc_ElementNameById(record ? Doc_ElementId(record) : -1, text);
}

void Doc_AttrName(const AttrTypeRecord* record, NameText* text) {
  Doc_AttrNameById(record ? Doc_RecordId(record) : -1, text);
}

// ---- Name references ----

int32_t Doc_InitNameRef(NameRef* ref, const NameVocabularyOps* vocabulary, const void* record) {
  // The ref is filled in before the checks, so after a failure it holds the vocabulary and a zero
  // name, which the other functions treat as nameless.
  ref->vocabulary = vocabulary;
  ref->name = 0;
  // An interning vocabulary would later take the stored pointer for an atom and try to release it,
  // so records are accepted only for vocabularies that do not intern.
  if (!vocabulary || (vocabulary->flags & VOCAB_INTERNED)) return 0;
  ref->name = reinterpret_cast<uintptr_t>(record);
  return 1;
}

// The counterpart of Doc_InitNameRef for vocabularies that intern. On success the ref owns one
// reference to the atom, to be given back with Doc_ReleaseNameRef.
int32_t Doc_InitNameRefText(NameRef* ref, const NameVocabularyOps* vocabulary, const char* bytes, int32_t length) {
  ref->vocabulary = vocabulary;
  ref->name = 0;
  if (!vocabulary || !(vocabulary->flags & VOCAB_INTERNED)) return 0;
  Atom atom = Atom_Intern(bytes, length, 0);
  if (!atom) return 0;
  ref->name = reinterpret_cast<uintptr_t>(atom);
  return 1;
}

// Overwrites dst without releasing what it held, so dst must be new or already released.
int32_t Doc_CopyNameRef(NameRef* dst, const NameRef* src) {
  *dst = *src;
  // Both refs now hold the same atom and each will release it, so the copy needs a reference of
  // its own. Static records need none.
  if (Doc_NameRefInterns(src) && src->name) Atom_Retain(reinterpret_cast<Atom>(src->name));
  return 1;
}

void Doc_ReleaseNameRef(NameRef* ref) {
  if (Doc_NameRefInterns(ref) && ref->name) Atom_Release(reinterpret_cast<Atom>(ref->name));
  // Clearing the name makes a second release harmless. The vocabulary stays in place.
  ref->name = 0;
}

// The text is emptied first, so a caller sees null and 0 after a failure. Only a return of 1 calls
// for a matching Doc_ReleaseRefName.
int32_t Doc_GetRefName(const NameRef* ref, int32_t isElement, NameText* text) {
  *text = NameText{nullptr, 0};
  if (!ref->vocabulary || !ref->name) return 0;
  const NameVocabularyOps* ops = Doc_ResolveVocabulary(ref->vocabulary);
  auto get = isElement ? ops->elementName : ops->attrName;
  return get ? get(ops, ref, text) : 0;
}

// Resolves the vocabulary just as Doc_GetRefName does, so the release comes from the same
// operations table that gave out the text. The ref must not change between the two calls.
void Doc_ReleaseRefName(const NameRef* ref, int32_t isElement) {
  if (!ref->vocabulary || !ref->name) return;
  const NameVocabularyOps* ops = Doc_ResolveVocabulary(ref->vocabulary);
  auto release = isElement ? ops->releaseElementName : ops->releaseAttrName;
  if (release) release(ops, ref);
}

// Has two modes. With bytes it compares text; with null bytes the length argument carries a record
// id, so null, 28 and kind 0 match a ref to the HTML div record.
int32_t Doc_NameRefMatches(const NameRef* ref, const char* bytes, int32_t length, int32_t vocabularyKind,
                           int32_t isElement) {
  if (!ref->vocabulary || !ref->name) return 0;
  const int32_t kind = ref->vocabulary->kind;
  if (!bytes) {
    // An atom has no record id, so an interned ref cannot match by id. The kind must be equal
    // here, with no allowance for -1, because ids have meaning only within one vocabulary.
    if (kind != vocabularyKind || Doc_NameRefInterns(ref)) return 0;
    return Doc_RecordId(reinterpret_cast<const KeywordRow*>(ref->name)) == length ? 1 : 0;
  }
  // For text, kind -1 on either side is compatible with every other kind.
  if (kind != vocabularyKind && kind != -1 && vocabularyKind != -1) return 0;
  NameText text;
  if (!Doc_GetRefName(ref, isElement, &text)) return 0;
  const int32_t equal = (ref->vocabulary->flags & VOCAB_NO_CASE) ? Str_EqualNoCase(text.bytes, text.length, bytes, length)
                                                                : Str_Equal(text.bytes, text.length, bytes, length);
  Doc_ReleaseRefName(ref, isElement);
  return equal ? 1 : 0;
}

// Picks the cheapest comparison that the two refs allow: atoms by identity, records by id, and a
// mixed pair by text. Nameless refs match nothing, not even each other.
int32_t Doc_NameRefsMatch(const NameRef* a, const NameRef* b, int32_t isElement) {
  if (!a->vocabulary || !b->vocabulary || !a->name || !b->name) return 0;
  const int32_t ka = a->vocabulary->kind;
  const int32_t kb = b->vocabulary->kind;
  if (ka != kb && ka != -1 && kb != -1) return 0;
  const int32_t ia = Doc_NameRefInterns(a);
  const int32_t ib = Doc_NameRefInterns(b);
  if (ia && ib) return a->name == b->name ? 1 : 0;
  // Ids are compared without looking at isElement, so the caller must pass two element names or
  // two attribute names, not one of each.
  if (!ia && !ib) {
    return Doc_RecordId(reinterpret_cast<const KeywordRow*>(a->name)) ==
                   Doc_RecordId(reinterpret_cast<const KeywordRow*>(b->name))
               ? 1
               : 0;
  }
  // One side is an atom and the other a record, so text is all they have in common. The first
  // vocabulary's flag decides whether case counts.
  NameText ta, tb;
  if (!Doc_GetRefName(a, isElement, &ta)) return 0;
  if (!Doc_GetRefName(b, isElement, &tb)) {
    // The first text may already be pinned, so it has to be released on this way out too.
    Doc_ReleaseRefName(a, isElement);
    return 0;
  }
  const int32_t equal = (a->vocabulary->flags & VOCAB_NO_CASE) ? Str_EqualNoCase(ta.bytes, ta.length, tb.bytes, tb.length)
                                                              : Str_Equal(ta.bytes, ta.length, tb.bytes, tb.length);
  Doc_ReleaseRefName(b, isElement);
  Doc_ReleaseRefName(a, isElement);
  return equal ? 1 : 0;
}

// Only the names are released. The chunk, its count and the other fields of its entries stay as
// they are.
void Doc_ReleaseChunkNames(AttrChunk* chunk) {
  for (int32_t i = 0; i < chunk->count; i++) Doc_ReleaseNameRef(&chunk->entries[i].name);
}

int32_t Doc_ClassifyAttr(const NameRef* elementRef, const NameRef* attrRef, int32_t* scope) {
  // Set before any early return, so the caller can read the scope even when nothing was
  // classified.
  if (scope) *scope = 0;
  if (!elementRef || !elementRef->vocabulary) return 0;
  const NameVocabularyOps* ops = Doc_ResolveVocabulary(elementRef->vocabulary);
  // An attribute named by a static record of another namespace's vocabulary (xml:id on any
  // element) is classified by that vocabulary.
  if (attrRef && attrRef->vocabulary && !Doc_NameRefInterns(attrRef) && ops->kind != attrRef->vocabulary->kind &&
      attrRef->vocabulary->kind >= 2) {
    // Kinds 0 and 1 never lead here, so HTML attribute records stay with the element's vocabulary,
    // as do interned attribute names.
    ops = Doc_ResolveVocabulary(attrRef->vocabulary);
  }
  return ops->classifyAttr ? ops->classifyAttr(ops, elementRef, attrRef, scope) : 0;
}

int32_t Doc_AttrValueKind(const NameRef* elementRef, const NameRef* attrRef, const char* value, int32_t length) {
  if (!elementRef || !elementRef->vocabulary) return 0;
  const NameVocabularyOps* ops = Doc_ResolveVocabulary(elementRef->vocabulary);
  return ops->attrValueKind ? ops->attrValueKind(ops, elementRef, attrRef, value, length) : 0;
}

// ---- Type lookups ----

const ElementTypeRecord* Doc_GetVocabElement(const NameRef* ref, NameText* text) {
  if (!ref || !ref->vocabulary) {
    if (text) *text = NameText{">UNKNOWN<", 9};
    return &DOC_UNKNOWN_ELEMENT;
  }
  const NameVocabularyOps* ops = Doc_ResolveVocabulary(ref->vocabulary);
  // Unlike the optional operations tested elsewhere, elementType has to be supplied by each
  // vocabulary that reaches this call.
  return ops->elementType(ops, ref, text);
}

const ElementTypeRecord* Doc_GetElementType(const DocNodeHeader* payload, NameText* text) {
  // Only these two node kinds are read as an element payload, so the kind has to be checked before
  // the cast.
  if (payload && (payload->nodeClass->kind == DOC_KIND_ELEMENT || payload->nodeClass->kind == DOC_KIND_RESERVED)) {
    const NameRef* ref = &reinterpret_cast<const DocElementPayload*>(payload)->name;
    // Elements of other vocabularies get the unknown record here, even though Doc_GetVocabElement
    // could ask their own vocabulary.
    if (ref->vocabulary && (ref->vocabulary->kind == 0 || ref->vocabulary->kind == -1))
      return Doc_GetVocabElement(ref, text);
  }
  if (text) *text = NameText{">UNKNOWN<", 9};
  return &DOC_UNKNOWN_ELEMENT;
}

const AttrTypeRecord* Doc_GetAttrType(const AttrEntry* entry) {
  const NameRef* ref = &entry->name;
  if (!ref->vocabulary) return &DOC_UNKNOWN_ATTR;
  const NameVocabularyOps* ops = Doc_ResolveVocabulary(ref->vocabulary);
  // Tested after resolving, so a ref on the default entry counts as HTML when it leads to kind 0.
  // Kind 1 gets the unknown record.
  if (ops->kind != 0) return &DOC_UNKNOWN_ATTR;
  return ops->attrType(ops, ref, nullptr);
}

// ---- The HTML vocabularies ----

// The text of an interned name (its atom pinned) or null.
static int32_t InternedText(const NameRef* ref, NameText* text) {
  if (!Doc_NameRefInterns(ref) || !ref->name) return 0;
  Atom atom = reinterpret_cast<Atom>(ref->name);
  // The pin keeps the text pointer valid after return; Doc_HtmlReleaseName undoes it.
  Mem_Lock(atom);
  *text = NameText{Atom_Text(atom), Atom_Length(atom)};
  return 1;
}

// Never returns null. The text comes from the record and not from the ref, so an interned name the
// table lacks is not given in its own spelling; Doc_HtmlElementName does that.
const ElementTypeRecord* Doc_HtmlElementType(const NameVocabularyOps*, const NameRef* ref, NameText* text) {
  const ElementTypeRecord* record = nullptr;
  if (ref && ref->name) {
    if (Doc_NameRefInterns(ref)) {
      Atom atom = reinterpret_cast<Atom>(ref->name);
      record = Doc_FindElementRecord(Atom_Text(atom), Atom_Length(atom));
    } else {
      record = reinterpret_cast<const ElementTypeRecord*>(ref->name);
    }
  }
  if (!record) record = &DOC_UNKNOWN_ELEMENT;
  if (text) Doc_ElementName(record, text);
  return record;
}

const AttrTypeRecord* Doc_HtmlAttrType(const NameVocabularyOps*, const NameRef* ref, NameText* text) {
  const AttrTypeRecord* record = nullptr;
  if (ref && ref->name) {
    if (Doc_NameRefInterns(ref)) {
      Atom atom = reinterpret_cast<Atom>(ref->name);
      record = Doc_FindAttrRecord(Atom_Text(atom), Atom_Length(atom));
    } else {
      record = reinterpret_cast<const AttrTypeRecord*>(ref->name);
    }
  }
  if (!record) record = &DOC_UNKNOWN_ATTR;
  if (text) Doc_AttrName(record, text);
  return record;
}

// An interned name is returned as it was written, whether or not the table knows it; a record
// gives the table's spelling.
int32_t Doc_HtmlElementName(const NameVocabularyOps*, const NameRef* ref, NameText* text) {
  if (!ref || !ref->name) return 0;
  if (InternedText(ref, text)) return 1;
  Doc_ElementName(reinterpret_cast<const ElementTypeRecord*>(ref->name), text);
  return 1;
}

int32_t Doc_HtmlAttrName(const NameVocabularyOps*, const NameRef* ref, NameText* text) {
  if (!ref || !ref->name) return 0;
  if (InternedText(ref, text)) return 1;
  Doc_AttrName(reinterpret_cast<const AttrTypeRecord*>(ref->name), text);
  return 1;
}

// Serves element and attribute names alike, since both are pinned in the same way. Names from
// records were never pinned and are left alone.
void Doc_HtmlReleaseName(const NameVocabularyOps*, const NameRef* ref) {
  if (ref && ref->name && Doc_NameRefInterns(ref)) Mem_Unlock(reinterpret_cast<Atom>(ref->name));
}

// Returns the attribute's bit, or 0 for an attribute without one, and reports a scope that depends
// on the element. For example, ATTR_ID gives scope 3 on ELEMENT_INPUT and 1 on ELEMENT_DIV, while
// ATTR_NAME gives 1 on ELEMENT_A and 0 elsewhere.
int32_t Doc_HtmlClassifyById(int32_t elementId, int32_t attrId, int32_t* scope) {
  int32_t bits = 0;
  int32_t second = 0;
  switch (attrId) {
    case ATTR_ID:
      bits = ATTR_BIT_ID;
      second = (elementId == ELEMENT_BUTTON || elementId == ELEMENT_INPUT || elementId == ELEMENT_SELECT ||
                elementId == ELEMENT_TEXTAREA)
                   ? 3
                   : 1;
      break;
    case ATTR_NAME:
      bits = ATTR_BIT_NAME;
      second = elementId == ELEMENT_A ? 1 : 0;
      break;
    case ATTR_CLASS: bits = ATTR_BIT_CLASS; break;
    case ATTR_STYLE: bits = ATTR_BIT_STYLE; break;
    case ATTR_LANG: bits = ATTR_BIT_LANG; break;
    case ATTR_TITLE: bits = ATTR_BIT_TITLE; break;
    default: break;
  }
  if (scope) *scope = second;
  return bits;
}

// Callers pass sizeof as the count, which is right only while the lists hold single bytes. An id
// of -1 matches nothing, because the bytes widen to 0..255.
static bool InIdList(int32_t id, const uint8_t* ids, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (ids[i] == id) return true;
  return false;
}

// Attributes whose values compare without case (kind 1) and identifier references (kind 2).
static const uint8_t kValueKindNoCase[] = {1,  2,  5,  6,  9,  12, 13, 15, 21, 22, 26, 29, 30, 33, 38, 39, 40, 41, 42,
                                           43, 45, 49, 51, 53, 55, 57, 58, 60, 66, 67, 68, 70, 71, 72, 73, 99, 100,
                                           101, 105, 107, 108, 109, 110, 111, 119, 122, 125, 127, 129, 131, 135,
                                           136, 137, 138, 145};
// Shares no id with the list above, so the order in which the two are searched does not matter.
// ATTR_CLASS (24) and ATTR_ID (54) belong here.
static const uint8_t kValueKindIdRef[] = {24, 44, 47, 54, 126};

int32_t Doc_HtmlValueKindById(int32_t elementId, int32_t attrId) {
  if (attrId < 0 || attrId >= DOC_ATTR_COUNT) return 0;
  // Must come before the list search, because ATTR_TYPE (125) is in the no-case list: on
  // ELEMENT_OL the answer is 0, on ELEMENT_INPUT it is 1.
  if (attrId == ATTR_TYPE && (elementId == ELEMENT_DIR || elementId == ELEMENT_LI || elementId == ELEMENT_MENU ||
                              elementId == ELEMENT_OL || elementId == ELEMENT_UL))
    return 0;  // list type letters differ by case
  if (InIdList(attrId, kValueKindNoCase, sizeof kValueKindNoCase)) return 1;
  if (InIdList(attrId, kValueKindIdRef, sizeof kValueKindIdRef)) return 2;
  return 0;
}

// Gives -1 when there is no vocabulary, an id that equals no ELEMENT constant and so falls to the
// general case in the functions that take it.
static int32_t ElementIdOf(const NameRef* element) {
  if (!element || !element->vocabulary) return -1;
  return Doc_ElementId(Doc_GetVocabElement(element, nullptr));
}

static int32_t AttrIdOf(const NameRef* attr) {
  if (!attr || !attr->vocabulary || !attr->name) return -1;
  const NameVocabularyOps* ops = Doc_ResolveVocabulary(attr->vocabulary);
  // Kinds 0 and 1 are left to Doc_HtmlAttrType, which does its own lookup of interned names.
  if (Doc_NameRefInterns(attr) && ops->kind != 0 && ops->kind != 1) {
    // A name of another vocabulary is typed by its text.
    Atom atom = reinterpret_cast<Atom>(attr->name);
    const AttrTypeRecord* row = Doc_FindAttrRecord(Atom_Text(atom), Atom_Length(atom));
    // A name the HTML table lacks becomes -1, so it gets no classification and value kind 0.
    return row ? Doc_RecordId(row) : -1;
  }
  return Doc_RecordId(Doc_HtmlAttrType(ops, attr, nullptr));
}

// The ops argument is ignored: each ref is resolved through its own vocabulary, so the element and
// the attribute may come from different ones.
int32_t Doc_HtmlClassifyAttr(const NameVocabularyOps*, const NameRef* element, const NameRef* attr, int32_t* scope) {
  return Doc_HtmlClassifyById(ElementIdOf(element), AttrIdOf(attr), scope);
}

// The kind depends on the two names alone; the value and its length are not looked at.
int32_t Doc_HtmlAttrValueKind(const NameVocabularyOps*, const NameRef* element, const NameRef* attr, const char*,
                              int32_t) {
  return Doc_HtmlValueKindById(ElementIdOf(element), AttrIdOf(attr));
}

int32_t Doc_RegisterHtmlVocab(VocabRegistry* registry, const NamespaceDesc* context) {
  NameVocabularyOps ops;
  // The kind 0 passed here is what Doc_ResolveVocabulary looks for. VOCAB_NO_CASE makes text
  // comparisons against these refs ignore case.
  Doc_FillVocabularyOps(&ops, 0, VOCAB_NO_CASE | VOCAB_HTML_TYPED, Doc_HtmlElementType, Doc_HtmlElementName,
                        Doc_HtmlReleaseName, Doc_HtmlAttrType, Doc_HtmlAttrName, Doc_HtmlReleaseName,
                        Doc_HtmlClassifyAttr, Doc_HtmlAttrValueKind, context);
  return Doc_RegisterVocabulary(registry, &ops);
}

int32_t Doc_RegisterHtmlAttrVocab(VocabRegistry* registry, const NamespaceDesc* context) {
  NameVocabularyOps ops;
  // Uses the same operations as kind 0 but leaves out VOCAB_NO_CASE, so text comparisons led by
  // these refs are exact.
  Doc_FillVocabularyOps(&ops, 1, VOCAB_HTML_TYPED, Doc_HtmlElementType, Doc_HtmlElementName, Doc_HtmlReleaseName,
                        Doc_HtmlAttrType, Doc_HtmlAttrName, Doc_HtmlReleaseName, Doc_HtmlClassifyAttr,
                        Doc_HtmlAttrValueKind, context);
  return Doc_RegisterVocabulary(registry, &ops);
}

// ---- HTML facts ----

// The document's HTML element vocabulary.
static const NameVocabularyOps* HtmlVocabulary(DocTree* tree) {
  // A tree without a context or registry has no vocabulary, and element creation then returns
  // handle 0.
  if (!tree->context || !tree->context->registry) return nullptr;
  return Doc_VocabularySlot(tree->context->registry, 0);
}

static ArenaHandle NewHtml(DocTree* tree, const ElementTypeRecord* record, ArenaHandle firstChunk,
                           int32_t sourceOffset, uint32_t classFlags) {
  NameRef ref;
  // The ref stores only the pointer to a static record, so the local needs no release after the
  // node is made.
  if (!Doc_InitNameRef(&ref, HtmlVocabulary(tree), record)) return 0;
  return Doc_NewElementNode(tree, &ref, firstChunk, sourceOffset, classFlags);
}

ArenaHandle Doc_NewHtmlElement(DocTree* tree, const ElementTypeRecord* record, ArenaHandle firstChunk,
                               int32_t sourceOffset) {
  return NewHtml(tree, record, firstChunk, sourceOffset, 0);
}

ArenaHandle Doc_NewImpliedHtmlElement(DocTree* tree, const ElementTypeRecord* record, ArenaHandle firstChunk,
                                      int32_t sourceOffset) {
  return NewHtml(tree, record, firstChunk, sourceOffset, DOC_CLASS_IMPLIED);
}

// A leaf carries the implied flag as well, so a test for DOC_CLASS_IMPLIED alone also finds
// leaves.
ArenaHandle Doc_NewHtmlLeafElement(DocTree* tree, const ElementTypeRecord* record, ArenaHandle firstChunk,
                                   int32_t sourceOffset) {
  return NewHtml(tree, record, firstChunk, sourceOffset, DOC_CLASS_IMPLIED | DOC_CLASS_LEAF);
}

// Attributes that script may change on a live element whatever the element.
static const uint8_t kChangeable[] = {1,  4,  5,  7,  10, 12, 13, 14, 16, 17, 18, 22, 24, 26, 30, 35, 40, 41, 42,
                                      43, 48, 52, 54, 59, 62, 65, 66, 67, 72, 76, 77, 78, 81, 82, 83, 84, 85, 86,
                                      87, 88, 89, 90, 91, 93, 94, 95, 96, 99, 100, 102, 110, 111, 117, 121, 122,
                                      124, 126, 133, 134, 136, 137, 138, 140};

// The answer rests on the two records alone; the tree and node are not consulted. Attributes are
// sought in the general list first and then judged by element.
int32_t Doc_IsAttrChangeable(DocTree*, ArenaHandle, const ElementTypeRecord* elementRecord,
                             const AttrTypeRecord* attrRecord) {
  const int32_t attr = attrRecord ? Doc_RecordId(attrRecord) : -1;
  const int32_t element = elementRecord ? Doc_ElementId(elementRecord) : -1;
  // An attribute without a record is not restricted.
  if (attr < 0) return 1;
  if (InIdList(attr, kChangeable, sizeof kChangeable)) return 1;
  // None of the ids handled here is in kChangeable; adding one there would bypass its element
  // rule. With no element record the id is -1, so the == cases answer 0 and the != cases answer 1:
  // ATTR_HREF is refused, ATTR_NAME allowed.
  switch (attr) {
    case ATTR_CHARSET: return element == ELEMENT_LINK;
    case ATTR_COLS:
    case ATTR_ROWS: return element == ELEMENT_TEXTAREA;
    case ATTR_HREF: return element == ELEMENT_A || element == 5 /* area */ || element == ELEMENT_LINK;
    case ATTR_MARGINHEIGHT:
    case ATTR_MARGINWIDTH: return element != ELEMENT_FRAME && element != ELEMENT_IFRAME;
    case ATTR_NAME: return element != ELEMENT_FRAME && element != ELEMENT_IFRAME && element != ELEMENT_OBJECT;
    case ATTR_SIZE: return element != ELEMENT_BASEFONT;
    case ATTR_SRC:
      return element == ELEMENT_IFRAME || element == ELEMENT_IMG || element == ELEMENT_INPUT ||
             element == ELEMENT_SCRIPT;
    case ATTR_TYPE:
      return element == ELEMENT_DIR || element == ELEMENT_LI || element == ELEMENT_LINK || element == ELEMENT_MENU ||
             element == ELEMENT_OL || element == ELEMENT_UL;
    case ATTR_VALUE:
      return element == ELEMENT_BUTTON || element == ELEMENT_INPUT || element == ELEMENT_OPTION ||
             element == ELEMENT_TEXTAREA;
    default: return 0;
  }
}

// Returns the event kind for a handler attribute, or -1 if it has none on this element. Attribute
// 78 gives DOM_EVENT_CLICK on every element, while ATTR_ONSUBMIT gives DOM_EVENT_SUBMIT only on
// ELEMENT_FORM.
int32_t Doc_EventForAttr(const ElementTypeRecord* elementRecord, const AttrTypeRecord* attrRecord) {
  struct Pair {
    uint8_t attr;
    int8_t event;
  };
  // Pairs that hold for every element. Ids 93, 95 and 96 are left out because they count only on
  // certain elements and are tested after the loop.
  static const Pair kEvents[] = {
      {76, DOM_EVENT_BLUR},      {77, DOM_EVENT_CHANGE},    {78, DOM_EVENT_CLICK},     {79, DOM_EVENT_CONTEXTMENU},
      {80, DOM_EVENT_DBLCLICK},  {81, DOM_EVENT_ERROR},     {82, DOM_EVENT_FOCUS},     {83, DOM_EVENT_KEYDOWN},
      {84, DOM_EVENT_KEYPRESS},  {85, DOM_EVENT_KEYUP},     {86, DOM_EVENT_LOAD},      {87, DOM_EVENT_MOUSEDOWN},
      {88, DOM_EVENT_MOUSEMOVE}, {89, DOM_EVENT_MOUSEOUT},  {90, DOM_EVENT_MOUSEOVER}, {91, DOM_EVENT_MOUSEUP},
      {92, DOM_EVENT_MOUSEWHEEL}, {94, DOM_EVENT_SELECT},
  };
  const int32_t attr = attrRecord ? Doc_RecordId(attrRecord) : -1;
  const int32_t element = elementRecord ? Doc_ElementId(elementRecord) : -1;
  for (const Pair& pair : kEvents)
    if (pair.attr == attr) return pair.event;
  if (attr == ATTR_ONRESET && element == ELEMENT_FORM) return DOM_EVENT_RESET;
  if (attr == ATTR_ONSUBMIT && element == ELEMENT_FORM) return DOM_EVENT_SUBMIT;
  if (attr == ATTR_ONUNLOAD && (element == ELEMENT_BODY || element == ELEMENT_FRAMESET)) return DOM_EVENT_UNLOAD;
  return -1;
}

// A type attribute with a value settles the answer, and language is then not read. An empty or
// valueless type falls through to language, and an element with neither counts as supported.
int32_t Doc_IsScriptTypeSupported(DocTree* tree, ArenaHandle element) {
  uint32_t offset = 0, length = 0;
  if (Doc_FindElementAttr(tree, element, nullptr, ATTR_TYPE, 0, &offset, &length) && length > 0 &&
      offset != ATTR_NO_VALUE) {
    // The offset is relative to the text block, so the block stays locked until the check has
    // finished with the pointer.
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    const int32_t answer = Attr_CheckScriptType(pool + offset, static_cast<int32_t>(length), 1, nullptr, nullptr);
    Mem_Unlock(tree->text.block);
    // Of the results of the type check, -1 and -2 mean unsupported here; any other value counts as
    // supported.
    return answer != -1 && answer != -2 ? 1 : 0;
  }
  if (Doc_FindElementAttr(tree, element, nullptr, ATTR_LANGUAGE, 0, &offset, &length) && length > 0 &&
      offset != ATTR_NO_VALUE) {
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    const int32_t answer = Attr_IsScriptLanguage(pool + offset, static_cast<int32_t>(length), 0);
    Mem_Unlock(tree->text.block);
    return answer;
  }
  return 1;
}
