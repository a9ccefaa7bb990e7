// The namespaces and vocabularies of XML documents that the browser registers at start-up: the
// descriptors of the HTML, XHTML, "xml"-prefix and namespace-declaration namespaces, the vocabulary
// of the "xml" prefix's four attributes and the vocabulary of interned names.
#pragma once

#include <cstdint>

#include "markup/html/vocab_registry.h"

// Namespace kinds of the four descriptors.
enum : int32_t { NS_KIND_HTML = 0, NS_KIND_XHTML = 1, NS_KIND_XML = 2, NS_KIND_XMLNS = 3 };

void Ser_DescribeHtmlNamespace(NamespaceDesc* desc, int32_t index);
void Ser_DescribeXhtmlNamespace(NamespaceDesc* desc, int32_t index);
void Ser_DescribeXmlNamespace(NamespaceDesc* desc, int32_t index);
void Ser_DescribeXmlnsNamespace(NamespaceDesc* desc, int32_t index);
// The type lookup of the four: the other descriptor's record when it knows the name, else the
// descriptor's own (which may be none).
int32_t Ser_LookupAttrType(const NamespaceDesc* desc, const NamespaceDesc* other, int32_t elementId,
                           const NameText* name, const NamespaceDesc** chosen, const void** record);

// The vocabulary of kind 2 (static records: the "xml" prefix's base, id, lang and space) and of
// kind 3 (every name its own atom). 1 registered, 0 not.
int32_t Ser_RegisterXmlVocab(VocabRegistry* registry, const NamespaceDesc* context);
int32_t Ser_RegisterNamedVocab(VocabRegistry* registry, const NamespaceDesc* context);

// Ids of the "xml" prefix's attributes, and their record by id (0-3) or name (exact).
enum : int32_t { XML_ATTR_BASE = 0, XML_ATTR_ID = 1, XML_ATTR_LANG = 2, XML_ATTR_SPACE = 3 };
const AttrTypeRecord* Ser_XmlAttrRecord(const char* name, int32_t length);
