// The name vocabulary registry with its built-in slots.
#include "markup/html/vocab_registry.h"

#include "foundation/text/keyword_tables.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"
#include "markup/tree/doc_vocab.h"

// Builds and searches a registry with two tables. Doc_InitVocabRegistry fills the vocabulary slots
// with built-in functions that give neutral answers, such as an unknown record, class 0 or an
// interned name's text, and marks the namespace slots free; it must run before registration or
// search. After that, the register functions copy the caller's records into the slots, and the
// find functions walk the namespaces in use and call through their function pointers. The
// ZeroElement and ZeroAttribute lookups stand in the default namespace, so it can be asked for a
// name like any other and finds none.
static const ElementTypeRecord* ZeroElement(const char*, int32_t) { return nullptr; }
static const AttrTypeRecord* ZeroAttribute(void*, int32_t, const char*, int32_t) { return nullptr; }

// The answer is a shared record and never null, so a caller need not test it. The text is a
// literal of 9 characters that needs no release.
const ElementTypeRecord* Doc_UnknownElementType(const NameVocabularyOps*, const NameRef*, NameText* text) {
  if (text) *text = NameText{"<UNKNOWN>", 9};
  return &DOC_UNKNOWN_ELEMENT;
}

// The placeholder has its angle brackets reversed, which tells an unknown attribute from an
// unknown element in output.
const AttrTypeRecord* Doc_UnknownAttrType(const NameVocabularyOps*, const NameRef*, NameText* text) {
  if (text) *text = NameText{">UNKNOWN<", 9};
  return &DOC_UNKNOWN_ATTR;
}

// Reads the reference's name as an atom, which holds only for a vocabulary flagged VOCAB_INTERNED;
// for others it answers 0 and leaves text untouched.
int32_t Doc_InternedNameText(const NameVocabularyOps* ops, const NameRef* ref, NameText* text) {
  if (!ops || !(ops->flags & VOCAB_INTERNED) || !ref || !ref->name) return 0;
  Atom atom = reinterpret_cast<Atom>(ref->name);
  // The lock stays held after a return of 1, even when text is null, because the returned bytes
  // point into the atom. Each success must be paired with Doc_ReleaseInternedName.
  Mem_Lock(atom);
  if (text) *text = NameText{Atom_Text(atom), Atom_Length(atom)};
  return 1;
}

// Tests the same conditions as Doc_InternedNameText, so a release for a reference that was refused
// there unlocks nothing.
void Doc_ReleaseInternedName(const NameVocabularyOps* ops, const NameRef* ref) {
  if (!ops || !(ops->flags & VOCAB_INTERNED) || !ref || !ref->name) return;
  Mem_Unlock(reinterpret_cast<Atom>(ref->name));
}

// Writes the scope as well as returning 0, so the caller does not read an unset value.
int32_t Doc_ZeroClassify(const NameVocabularyOps*, const NameRef*, const NameRef*, int32_t* scope) {
  if (scope) *scope = 0;
  return 0;
}

int32_t Doc_ZeroValueKind(const NameVocabularyOps*, const NameRef*, const NameRef*, const char*, int32_t) {
  return 0;
}

// Always clears resolveHook; a descriptor that needs one must have it set after this call. The
// function pointers are stored as given, and the two tests may be null since Doc_FindNamespace
// checks them.
void Doc_FillNamespaceDesc(NamespaceDesc* desc, int32_t index, int32_t kind,
                           const ElementTypeRecord* (*lookupElement)(const char*, int32_t),
                           const AttrTypeRecord* (*lookupAttribute)(void*, int32_t, const char*, int32_t),
                           int32_t (*matchesUri)(const char*, int32_t), int32_t (*lastTest)(const char*, int32_t)) {
  desc->index = index;
  desc->kind = kind;
  desc->lookupElement = lookupElement;
  desc->lookupAttribute = lookupAttribute;
  desc->resolveHook = nullptr;
  desc->matchesUri = matchesUri;
  desc->lastTest = lastTest;
}

// Replaces the whole record. The context is kept as a pointer, so the descriptor it names must
// live as long as the slot.
void Doc_FillVocabularyOps(NameVocabularyOps* ops, int32_t kind, uint32_t flags,
                           const ElementTypeRecord* (*elementType)(const NameVocabularyOps*, const NameRef*, NameText*),
                           int32_t (*elementName)(const NameVocabularyOps*, const NameRef*, NameText*),
                           void (*releaseElementName)(const NameVocabularyOps*, const NameRef*),
                           const AttrTypeRecord* (*attrType)(const NameVocabularyOps*, const NameRef*, NameText*),
                           int32_t (*attrName)(const NameVocabularyOps*, const NameRef*, NameText*),
                           void (*releaseAttrName)(const NameVocabularyOps*, const NameRef*),
                           int32_t (*classifyAttr)(const NameVocabularyOps*, const NameRef*, const NameRef*, int32_t*),
                           int32_t (*attrValueKind)(const NameVocabularyOps*, const NameRef*, const NameRef*,
                                                    const char*, int32_t),
                           const NamespaceDesc* context) {
  *ops = NameVocabularyOps{
      .kind = kind,
      .flags = flags,
      .elementType = elementType,
      .elementName = elementName,
      .releaseElementName = releaseElementName,
      .attrType = attrType,
      .attrName = attrName,
      .releaseAttrName = releaseAttrName,
      .classifyAttr = classifyAttr,
      .attrValueKind = attrValueKind,
      .context = context,
  };
}

// The vocabulary slots point at the defaultNamespace inside this same registry, so a registry
// copied byte for byte would still refer to the first one.
void Doc_InitVocabRegistry(VocabRegistry* registry) {
  Doc_FillNamespaceDesc(&registry->defaultNamespace, -1, -2, ZeroElement, ZeroAttribute, nullptr, nullptr);
  // Has to follow the fill above, which sets the hook to null.
  registry->defaultNamespace.resolveHook = Doc_DefaultResolveHook;
  for (int32_t i = 0; i < VOCAB_SLOT_COUNT; i++) {
    // Slot -1 is the default entry (interned names compared without case); every other slot is free.
    const int32_t kind = i == 0 ? -1 : -2;
    // Without VOCAB_INTERNED the name functions in the free slots answer 0, though all slots share
    // the same functions.
    const uint32_t flags = i == 0 ? (VOCAB_NO_CASE | VOCAB_INTERNED) : 0;
    Doc_FillVocabularyOps(&registry->vocabularies[i], kind, flags, Doc_UnknownElementType, Doc_InternedNameText,
                          Doc_ReleaseInternedName, Doc_UnknownAttrType, Doc_InternedNameText,
                          Doc_ReleaseInternedName, Doc_ZeroClassify, Doc_ZeroValueKind,
                          &registry->defaultNamespace);
  }
  registry->count = 0;
  for (int32_t i = 0; i < NAMESPACE_SLOT_COUNT; i++) {
    registry->namespaces[i] = NamespaceDesc{};
    // Index -1 is the mark of a free slot, which registration and both searches test.
    registry->namespaces[i].index = -1;
  }
}

// Kinds map to positions as -1 to 0, -2 to 1, 0 to 2 and 23 to 25, the last slot. The range test
// keeps the position inside the array.
NameVocabularyOps* Doc_VocabularySlot(VocabRegistry* registry, int32_t kind) {
  if (!registry || kind < -2 || kind > VOCAB_KIND_MAX) return nullptr;
  // Slot -1 comes first, slot -2 second, then the kinds in order.
  const int32_t index = kind == -1 ? 0 : kind == -2 ? 1 : kind + 2;
  return &registry->vocabularies[index];
}

// Refuses the two negative kinds, so the default and free entries cannot be replaced this way. A
// second registration of a kind overwrites the first.
int32_t Doc_RegisterVocabulary(VocabRegistry* registry, const NameVocabularyOps* ops) {
  if (!ops || ops->kind < 0 || ops->kind > VOCAB_KIND_MAX) return 0;
  *Doc_VocabularySlot(registry, ops->kind) = *ops;
  return 1;
}

// Slots fill from the front and are not released here, so a descriptor with the same index is met
// before the first free slot and replaced in place.
NamespaceDesc* Doc_RegisterNamespace(VocabRegistry* registry, const NamespaceDesc* desc) {
  for (int32_t i = 0; i < NAMESPACE_SLOT_COUNT; i++) {
    NamespaceDesc* slot = &registry->namespaces[i];
    if (slot->index == -1) {
      *slot = *desc;
      // Counts only newly taken slots; the searches stop once they have seen this many.
      registry->count++;
      return slot;
    }
    if (slot->index == desc->index) {
      *slot = *desc;
      return slot;
    }
  }
  // All 32 slots hold other indexes.
  return nullptr;
}

// The first match in slot order wins. The default namespace is reached only by index -1; the other
// modes never test it.
const NamespaceDesc* Doc_FindNamespace(VocabRegistry* registry, const NameText* key, int32_t index, int32_t mode) {
  if (mode == NS_FIND_BY_INDEX && index == -1) return &registry->defaultNamespace;
  int32_t seen = 0;
  for (int32_t i = 0; i < NAMESPACE_SLOT_COUNT && seen < registry->count; i++) {
    const NamespaceDesc* slot = &registry->namespaces[i];
    if (slot->index == -1) continue;
    seen++;
    // A null key reaches the tests as null bytes with length 0.
    const char* bytes = key ? key->bytes : nullptr;
    const int32_t length = key ? key->length : 0;
    switch (mode) {
      case NS_FIND_BY_INDEX:
        if (slot->index == index) return slot;
        break;
      case NS_FIND_BY_URI:
        if (slot->matchesUri && slot->matchesUri(bytes, length)) return slot;
        break;
      case NS_FIND_BY_LAST_TEST:
        if (slot->lastTest && slot->lastTest(bytes, length)) return slot;
        break;
      default:
        return nullptr;
    }
  }
  return nullptr;
}

// The record's type follows the mode: an AttrTypeRecord for 0, an ElementTypeRecord for 1. Any
// other mode finds nothing. The name must not be null.
const void* Doc_FindNameInNamespaces(VocabRegistry* registry, const NameText* name, int32_t mode) {
  int32_t seen = 0;
  for (int32_t i = 0; i < NAMESPACE_SLOT_COUNT && seen < registry->count; i++) {
    const NamespaceDesc* slot = &registry->namespaces[i];
    if (slot->index == -1) continue;
    seen++;
    const void* record = nullptr;
    if (mode == 0 && slot->lookupAttribute) record = slot->lookupAttribute(nullptr, -2, name->bytes, name->length);
    if (mode == 1 && slot->lookupElement) record = slot->lookupElement(name->bytes, name->length);
    if (record) return record;
  }
  return nullptr;
}

// Prefers the other namespace when it knows the attribute for this element; otherwise it falls
// back to desc with a null record and returns 0. The outputs are optional.
int32_t Doc_DefaultResolveHook(const NamespaceDesc* desc, const NamespaceDesc* other, int32_t elementId,
                               const NameText* name, const NamespaceDesc** chosen, const void** record) {
  if (other && other->lookupAttribute && name) {
    const AttrTypeRecord* known = other->lookupAttribute(nullptr, elementId, name->bytes, name->length);
    if (known) {
      if (chosen) *chosen = other;
      if (record) *record = known;
      return 1;
    }
  }
  if (chosen) *chosen = desc;
  if (record) *record = nullptr;
  return 0;
}

// Goes straight to the element records, without consulting a registry.
const ElementTypeRecord* Doc_LookupElementName(const char* name, int32_t length) {
  return Doc_FindElementRecord(name, length);
}
