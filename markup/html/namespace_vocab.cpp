// Namespace descriptors and XML vocabularies.
#include "markup/html/namespace_vocab.h"

#include "foundation/text/keyword_tables.h"
#include "markup/tree/doc_vocab.h"

namespace {

// The namespace-name table's codes of the namespaces the descriptors test for.
enum : uint32_t { NS_CODE_XHTML = 1, NS_CODE_XML = 4, NS_CODE_XMLNS = 5 };

// The match goes through the namespace table, not a string compare, so whatever the table's lookup
// accepts counts here too. A null or empty URI and one without a row give 0. A row with code 1
// makes IsXhtmlUri answer 1 and the other two matchers 0.
int32_t UriHasCode(const char* uri, int32_t length, uint32_t code) {
  if (!uri || length < 1) return 0;
  const KwNamespaceRow* row = Kw_FindNamespaceUri(uri, length);
  return row && row->code == code ? 1 : 0;
}

// Describe takes a matcher without a code parameter, so each namespace needs its own function with
// the code bound in.
int32_t IsXhtmlUri(const char* uri, int32_t length) { return UriHasCode(uri, length, NS_CODE_XHTML); }
int32_t IsXmlUri(const char* uri, int32_t length) { return UriHasCode(uri, length, NS_CODE_XML); }
int32_t IsXmlnsUri(const char* uri, int32_t length) { return UriHasCode(uri, length, NS_CODE_XMLNS); }

// HTML records by name (the unknown record for a name not known) or, without a name, by id.
const ElementTypeRecord* HtmlElement(const char* name, int32_t length) {
  // With a null name the length argument carries the record id, so (null, 12) asks for record 12.
  if (!name) return Doc_ElementRecordById(length);
  const ElementTypeRecord* record = Doc_FindElementRecord(name, length);
  return record ? record : &DOC_UNKNOWN_ELEMENT;
}

const AttrTypeRecord* HtmlAttribute(void*, int32_t, const char* name, int32_t length) {
  if (!name) return Doc_AttrRecordById(length);
  const AttrTypeRecord* record = Doc_FindAttrRecord(name, length);
  // A given name gets a record even when it is not known. An HTML descriptor passed as the other
  // one to Ser_LookupAttrType therefore answers for such names too, and the own lookup is not
  // reached.
  return record ? record : &DOC_UNKNOWN_ATTR;
}

// Null, unlike the unknown record, tells the caller that this namespace has no answer.
const ElementTypeRecord* NoElement(const char*, int32_t) { return nullptr; }
const AttrTypeRecord* NoAttribute(void*, int32_t, const char*, int32_t) { return nullptr; }

const AttrTypeRecord* XmlAttribute(void*, int32_t, const char* name, int32_t length) {
  // The id arrives in length and indexes the rows directly, so it is checked against both ends
  // first; -1 or the row count itself gives null.
  if (!name) return length >= 0 && length < kMarkupNamesRowCount ? &kMarkupNamesRows[length] : nullptr;
  return Ser_XmlAttrRecord(name, length);
}

void Describe(NamespaceDesc* desc, int32_t index, int32_t kind,
              const ElementTypeRecord* (*element)(const char*, int32_t),
              const AttrTypeRecord* (*attribute)(void*, int32_t, const char*, int32_t),
              int32_t (*matchesUri)(const char*, int32_t)) {
  // The fill runs first, so that it cannot overwrite the hook set on the next line.
  Doc_FillNamespaceDesc(desc, index, kind, element, attribute, matchesUri, nullptr);
  desc->resolveHook = Ser_LookupAttrType;
}

// ---- The "xml" prefix's vocabulary: names are static records ----

bool IsXmlRecord(const NameRef* ref) {
  // A name in this vocabulary is the address of its keyword row, held as an integer. A null ref
  // becomes a null row, which fails the range test below.
  const auto* row = reinterpret_cast<const KeywordRow*>(ref ? ref->name : 0);
  return row >= kMarkupNamesRows && row < kMarkupNamesRows + kMarkupNamesRowCount;
}

// The vocabulary has attributes only, so the ref is not looked at. 9 is the length of the literal
// and must change with it.
const ElementTypeRecord* XmlElementType(const NameVocabularyOps*, const NameRef*, NameText* text) {
  if (text) *text = NameText{"<UNKNOWN>", 9};
  return &DOC_UNKNOWN_ELEMENT;
}

int32_t XmlElementName(const NameVocabularyOps* ops, const NameRef* ref, NameText* text) {
  XmlElementType(ops, ref, text);
  return 1;
}

// The text points into the static name pool and is bounded by its length, so nothing has to be
// freed. Refs from outside the table are answered before the cast row is read.
const AttrTypeRecord* XmlAttrType(const NameVocabularyOps*, const NameRef* ref, NameText* text) {
  if (!IsXmlRecord(ref)) {
    if (text) *text = NameText{"<UNKNOWN>", 9};
    return &DOC_UNKNOWN_ATTR;
  }
  const auto* row = reinterpret_cast<const KeywordRow*>(ref->name);
  if (text) *text = NameText{kMarkupNamesPool + row->nameOffset, row->length};
  return row;
}

// Returns 1 for a foreign ref as well; the text is then "<UNKNOWN>".
int32_t XmlAttrName(const NameVocabularyOps* ops, const NameRef* ref, NameText* text) {
  XmlAttrType(ops, ref, text);
  return 1;
}

// Static records hold nothing to give back, but the vocabulary still supplies a function for both
// release slots.
void NoRelease(const NameVocabularyOps*, const NameRef*) {}

// -1 equals none of the XML_ATTR ids, so a foreign ref takes the default path in XmlClassify and
// gives 0 in XmlValueKind.
int32_t XmlAttrId(const NameRef* attr) {
  return IsXmlRecord(attr) ? reinterpret_cast<const KeywordRow*>(attr->name)->id : -1;
}

// The scope is cleared for every attribute. The space attribute has no case of its own and gives
// 0, like a foreign ref.
int32_t XmlClassify(const NameVocabularyOps*, const NameRef*, const NameRef* attr, int32_t* scope) {
  if (scope) *scope = 0;
  switch (XmlAttrId(attr)) {
    case XML_ATTR_BASE: return 64;
    case XML_ATTR_ID: return static_cast<int32_t>(ATTR_BIT_ID);
    case XML_ATTR_LANG: return static_cast<int32_t>(ATTR_BIT_LANG);
    default: return 0;
  }
}

int32_t XmlValueKind(const NameVocabularyOps*, const NameRef*, const NameRef* attr, const char*, int32_t) {
  return XmlAttrId(attr) == XML_ATTR_LANG ? 1 : 0;
}

}  // namespace

const AttrTypeRecord* Ser_XmlAttrRecord(const char* name, int32_t length) {
  if (!name || length < 1) return nullptr;
  return Kw_FindMarkupName(name, length);
}

void Ser_DescribeHtmlNamespace(NamespaceDesc* desc, int32_t index) {
  Describe(desc, index, NS_KIND_HTML, HtmlElement, HtmlAttribute, nullptr);
}

// Shares both lookups with the HTML descriptor; only the kind and the URI matcher differ.
void Ser_DescribeXhtmlNamespace(NamespaceDesc* desc, int32_t index) {
  Describe(desc, index, NS_KIND_XHTML, HtmlElement, HtmlAttribute, IsXhtmlUri);
}

void Ser_DescribeXmlNamespace(NamespaceDesc* desc, int32_t index) {
  Describe(desc, index, NS_KIND_XML, NoElement, XmlAttribute, IsXmlUri);
}

// With no lookups of its own, this namespace yields an attribute record only when the other
// descriptor passed to Ser_LookupAttrType knows the name.
void Ser_DescribeXmlnsNamespace(NamespaceDesc* desc, int32_t index) {
  Describe(desc, index, NS_KIND_XMLNS, NoElement, NoAttribute, IsXmlnsUri);
}

int32_t Ser_LookupAttrType(const NamespaceDesc* desc, const NamespaceDesc* other, int32_t elementId,
                           const NameText* name, const NamespaceDesc** chosen, const void** record) {
  // A null name turns into (null, 0), which the lookups above read as id 0, not as an empty name.
  const char* bytes = name ? name->bytes : nullptr;
  const int32_t length = name ? name->length : 0;
  if (other && other->lookupAttribute) {
    if (const AttrTypeRecord* known = other->lookupAttribute(nullptr, elementId, bytes, length)) {
      if (chosen) *chosen = other;
      if (record) *record = known;
      return 1;
    }
  }
  // On a miss the outputs are still written: chosen is desc and record is null, with 0 returned.
  const AttrTypeRecord* own = desc->lookupAttribute ? desc->lookupAttribute(nullptr, elementId, bytes, length) : nullptr;
  if (chosen) *chosen = desc;
  if (record) *record = own;
  return own ? 1 : 0;
}

int32_t Ser_RegisterXmlVocab(VocabRegistry* registry, const NamespaceDesc* context) {
  NameVocabularyOps ops;
  Doc_FillVocabularyOps(&ops, NS_KIND_XML, 0, XmlElementType, XmlElementName, NoRelease, XmlAttrType, XmlAttrName,
                        NoRelease, XmlClassify, XmlValueKind, context);
  return Doc_RegisterVocabulary(registry, &ops);
}

int32_t Ser_RegisterNamedVocab(VocabRegistry* registry, const NamespaceDesc* context) {
  NameVocabularyOps ops;
  // Names here are interned, so real release functions are given where the "xml" vocabulary has
  // NoRelease. Elements and attributes share the same text and release functions.
  Doc_FillVocabularyOps(&ops, NS_KIND_XMLNS, VOCAB_INTERNED, Doc_UnknownElementType, Doc_InternedNameText,
                        Doc_ReleaseInternedName, Doc_UnknownAttrType, Doc_InternedNameText, Doc_ReleaseInternedName,
                        Doc_ZeroClassify, Doc_ZeroValueKind, context);
  return Doc_RegisterVocabulary(registry, &ops);
}
