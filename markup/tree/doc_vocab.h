// Name references and the two HTML vocabularies: the element table (107 element types with their
// tree-building class, flags and script interface), the attribute table, and the HTML facts keyed
// by their ids (attribute classification, value kinds, attributes script may change, event
// handler attributes).
#pragma once

#include <cstdint>

#include "markup/tree/host_class_id.h"
#include "markup/tree/doc_types.h"
#include "markup/tree/dom_event_kind.h"

constexpr int32_t DOC_ELEMENT_COUNT = 107;
constexpr int32_t DOC_ATTR_COUNT = 148;

// Ids the tree code names.
enum : int32_t {
  ELEMENT_A = 0, ELEMENT_BASEFONT = 8, ELEMENT_BODY = 14, ELEMENT_BUTTON = 16, ELEMENT_DIR = 27,
  ELEMENT_DIV = 28, ELEMENT_FORM = 35, ELEMENT_END_FORM = 36, ELEMENT_FRAME = 37, ELEMENT_FRAMESET = 38,
  ELEMENT_IFRAME = 49, ELEMENT_IMG = 51, ELEMENT_INPUT = 52, ELEMENT_LI = 58, ELEMENT_LINK = 59,
  ELEMENT_MENU = 62, ELEMENT_OBJECT = 68, ELEMENT_OL = 69, ELEMENT_OPTION = 71, ELEMENT_SCRIPT = 79,
  ELEMENT_SELECT = 80, ELEMENT_TEXTAREA = 92, ELEMENT_UL = 101,
  ELEMENT_REMOVED = 108, ELEMENT_IGNORED = 109, ELEMENT_VIEWER_ROOT = 110, ELEMENT_VIEWER_SYSTEM = 111,
  ELEMENT_VIEWER_USER = 112,
};
enum : int32_t {
  ATTR_CHARSET = 21, ATTR_CLASS = 24, ATTR_COLS = 31, ATTR_HREF = 50, ATTR_ID = 54, ATTR_LANG = 57,
  ATTR_LANGUAGE = 58, ATTR_MARGINHEIGHT = 63, ATTR_MARGINWIDTH = 64, ATTR_NAME = 69, ATTR_ONABORT = 75,
  ATTR_ONRESET = 93, ATTR_ONSUBMIT = 95, ATTR_ONUNLOAD = 96, ATTR_ROWS = 103, ATTR_SIZE = 112, ATTR_SRC = 114,
  ATTR_STYLE = 117, ATTR_TITLE = 123, ATTR_TYPE = 125, ATTR_VALUE = 128, ATTR_VIEWER_CONTENT_INDEX = 149,
};

// The records for names no table knows.
extern const ElementTypeRecord DOC_UNKNOWN_ELEMENT;
extern const AttrTypeRecord DOC_UNKNOWN_ATTR;

// The table rows by id (null outside 0..106 / 0..147), and lookups by name without case.
const ElementTypeRecord* Doc_ElementRecordById(int32_t id);
const AttrTypeRecord* Doc_AttrRecordById(int32_t id);
const ElementTypeRecord* Doc_FindElementRecord(const char* name, int32_t length);
const AttrTypeRecord* Doc_FindAttrRecord(const char* name, int32_t length);

// The vocabulary that operations use for a ref: the default entry stands for the registry's first
// real entry.
const NameVocabularyOps* Doc_ResolveVocabulary(const NameVocabularyOps* ops);

// ---- Name references ----
int32_t Doc_InitNameRef(NameRef* ref, const NameVocabularyOps* vocabulary, const void* record);
int32_t Doc_InitNameRefText(NameRef* ref, const NameVocabularyOps* vocabulary, const char* bytes, int32_t length);
int32_t Doc_CopyNameRef(NameRef* dst, const NameRef* src);
void Doc_ReleaseNameRef(NameRef* ref);
inline int32_t Doc_NameRefInterns(const NameRef* ref) {
  return ref->vocabulary && (ref->vocabulary->flags & VOCAB_INTERNED) ? 1 : 0;
}
// The text stays valid until Doc_ReleaseRefName (an atom's block is pinned meanwhile).
int32_t Doc_GetRefName(const NameRef* ref, int32_t isElement, NameText* text);
void Doc_ReleaseRefName(const NameRef* ref, int32_t isElement);
int32_t Doc_NameRefMatches(const NameRef* ref, const char* bytes, int32_t length, int32_t vocabularyKind,
                           int32_t isElement);
int32_t Doc_NameRefsMatch(const NameRef* a, const NameRef* b, int32_t isElement);
void Doc_ReleaseChunkNames(AttrChunk* chunk);
int32_t Doc_ClassifyAttr(const NameRef* elementRef, const NameRef* attrRef, int32_t* scope);
int32_t Doc_AttrValueKind(const NameRef* elementRef, const NameRef* attrRef, const char* value, int32_t length);

// ---- Type lookups ----
const ElementTypeRecord* Doc_GetElementType(const DocNodeHeader* payload, NameText* text);
const ElementTypeRecord* Doc_GetVocabElement(const NameRef* ref, NameText* text);
const AttrTypeRecord* Doc_GetAttrType(const AttrEntry* entry);
// Name and length by id, with the special names of the builder and viewer.
void Doc_ElementName(const ElementTypeRecord* record, NameText* text);
void Doc_AttrName(const AttrTypeRecord* record, NameText* text);
void Doc_ElementNameById(int32_t id, NameText* text);
void Doc_AttrNameById(int32_t id, NameText* text);

// ---- The HTML vocabularies ----
int32_t Doc_RegisterHtmlVocab(VocabRegistry* registry, const NamespaceDesc* context);
int32_t Doc_RegisterHtmlAttrVocab(VocabRegistry* registry, const NamespaceDesc* context);
const ElementTypeRecord* Doc_HtmlElementType(const NameVocabularyOps* ops, const NameRef* ref, NameText* text);
int32_t Doc_HtmlElementName(const NameVocabularyOps* ops, const NameRef* ref, NameText* text);
int32_t Doc_HtmlAttrName(const NameVocabularyOps* ops, const NameRef* ref, NameText* text);
void Doc_HtmlReleaseName(const NameVocabularyOps* ops, const NameRef* ref);
const AttrTypeRecord* Doc_HtmlAttrType(const NameVocabularyOps* ops, const NameRef* ref, NameText* text);
int32_t Doc_HtmlClassifyAttr(const NameVocabularyOps* ops, const NameRef* element, const NameRef* attr,
                             int32_t* scope);
int32_t Doc_HtmlAttrValueKind(const NameVocabularyOps* ops, const NameRef* element, const NameRef* attr,
                              const char* value, int32_t length);
// The two tables by id.
int32_t Doc_HtmlClassifyById(int32_t elementId, int32_t attrId, int32_t* scope);
int32_t Doc_HtmlValueKindById(int32_t elementId, int32_t attrId);

// ---- HTML facts ----
ArenaHandle Doc_NewHtmlElement(DocTree* tree, const ElementTypeRecord* record, ArenaHandle firstChunk,
                               int32_t sourceOffset);
ArenaHandle Doc_NewImpliedHtmlElement(DocTree* tree, const ElementTypeRecord* record, ArenaHandle firstChunk,
                                      int32_t sourceOffset);
ArenaHandle Doc_NewHtmlLeafElement(DocTree* tree, const ElementTypeRecord* record, ArenaHandle firstChunk,
                                   int32_t sourceOffset);
int32_t Doc_IsAttrChangeable(DocTree* tree, ArenaHandle node, const ElementTypeRecord* elementRecord,
                             const AttrTypeRecord* attrRecord);
int32_t Doc_EventForAttr(const ElementTypeRecord* elementRecord, const AttrTypeRecord* attrRecord);
int32_t Doc_IsScriptTypeSupported(DocTree* tree, ArenaHandle element);
