// The name vocabulary registry of a browser: 26 vocabulary slots (the default entry, the free
// entry, then one per namespace kind 0..23), the default namespace and 32 namespace slots.
#pragma once

#include <cstdint>

#include "markup/tree/doc_types.h"

// Declares a fixed-size registry that pairs name vocabularies, each a table of functions for
// naming and classifying elements and attributes, with namespace descriptors that look names up. A
// caller initialises it once, registers its records, then searches by index, by URI test or by
// name. Everything lies inline in the struct, so pointers to slots stay good as long as the
// registry does.
constexpr int32_t VOCAB_SLOT_COUNT = 26;  // slot -1, slot -2, slots 0..23
// Tied to VOCAB_SLOT_COUNT: kind 23 sits at position 25, so raising one means raising the other.
constexpr int32_t VOCAB_KIND_MAX = 23;
constexpr int32_t NAMESPACE_SLOT_COUNT = 32;

// The kind + 2 rule holds for kinds 0 and up; the two negative kinds lie the other way round, -1
// at 0 and -2 at 1. Go through Doc_VocabularySlot rather than computing the position.
struct VocabRegistry {
  NameVocabularyOps vocabularies[VOCAB_SLOT_COUNT];  // index = kind + 2
  NamespaceDesc defaultNamespace;
  int32_t count;  // namespaces registered
  NamespaceDesc namespaces[NAMESPACE_SLOT_COUNT];
};

// Modes of Doc_FindNamespace.
enum : int32_t { NS_FIND_BY_INDEX = 0, NS_FIND_BY_URI = 1, NS_FIND_BY_LAST_TEST = 2 };

// Running it again drops every earlier registration.
void Doc_InitVocabRegistry(VocabRegistry* registry);
// The slot of a kind (-2..23), or null.
NameVocabularyOps* Doc_VocabularySlot(VocabRegistry* registry, int32_t kind);
// Copies the record into slot ops.kind (0..23); 1, or 0 for another kind.
int32_t Doc_RegisterVocabulary(VocabRegistry* registry, const NameVocabularyOps* ops);
// Copies the descriptor and returns the registry's own slot, or null when the table is full.
// Registering an index again updates its slot and keeps the count.
NamespaceDesc* Doc_RegisterNamespace(VocabRegistry* registry, const NamespaceDesc* desc);
// The key serves the two test modes and the index serves NS_FIND_BY_INDEX; the unused one is
// ignored.
const NamespaceDesc* Doc_FindNamespace(VocabRegistry* registry, const NameText* key, int32_t index, int32_t mode);
const void* Doc_FindNameInNamespaces(VocabRegistry* registry, const NameText* name, int32_t mode);
// Returns 1 when the record comes from other, 0 when the choice fell back to desc.
int32_t Doc_DefaultResolveHook(const NamespaceDesc* desc, const NamespaceDesc* other, int32_t elementId,
                               const NameText* name, const NamespaceDesc** chosen, const void** record);
const ElementTypeRecord* Doc_LookupElementName(const char* name, int32_t length);
void Doc_FillNamespaceDesc(NamespaceDesc* desc, int32_t index, int32_t kind,
                           const ElementTypeRecord* (*lookupElement)(const char*, int32_t),
                           const AttrTypeRecord* (*lookupAttribute)(void*, int32_t, const char*, int32_t),
                           int32_t (*matchesUri)(const char*, int32_t), int32_t (*lastTest)(const char*, int32_t));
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
                           const NamespaceDesc* context);

// The bodies of the built-in slots.
const ElementTypeRecord* Doc_UnknownElementType(const NameVocabularyOps* ops, const NameRef* ref, NameText* text);
const AttrTypeRecord* Doc_UnknownAttrType(const NameVocabularyOps* ops, const NameRef* ref, NameText* text);
// On 1 the name stays locked until Doc_ReleaseInternedName is called with the same reference.
int32_t Doc_InternedNameText(const NameVocabularyOps* ops, const NameRef* ref, NameText* text);
void Doc_ReleaseInternedName(const NameVocabularyOps* ops, const NameRef* ref);
int32_t Doc_ZeroClassify(const NameVocabularyOps* ops, const NameRef* element, const NameRef* attr, int32_t* scope);
int32_t Doc_ZeroValueKind(const NameVocabularyOps* ops, const NameRef* element, const NameRef* attr,
                          const char* value, int32_t length);
