// The HTML builder's attribute collector and namespace processing. The collector gathers one tag's
// attributes as name references with their values and index bits and writes them into attribute
// chunks; namespace processing keeps the xmlns declarations in force as a scope list of tree nodes
// and resolves prefixed names against the registered namespaces.
#pragma once

#include <cstdint>

#include "foundation/containers/rec_array.h"
#include "markup/html/vocab_registry.h"
#include "markup/tree/doc_types.h"

// One collected attribute.
struct HtmlCollectedAttr {
  NameRef name;        // name word 0: not usable
  const char* value;   // into the tag's text; null without a value
  int32_t valueLength;
  uint32_t indexBits;  // ATTR_BIT_* of the attribute
};

struct HtmlAttrCollector {
  // Replaces the count step of the build when set (no HTML builder sets it).
  int32_t (*hook)(HtmlAttrCollector* collector);
  int32_t hasNames;     // an entry holds an interned name
  RecVector entries;    // HtmlCollectedAttr
  uint32_t seen[8];     // AttrIds already stored
  const NamespaceDesc* nameSpace;  // for lookups without namespace processing
  void* session;
  VocabRegistry* registry;
};

// A declaration in force: a tree node under the scope list head, newest first.
struct HtmlNamespaceScope {
  uint32_t flags;  // HTML_SCOPE_BOUND
  Atom prefix;     // empty text for the default namespace
  Atom uri;
  ArenaHandle owner;  // the node whose becoming current again ends the declaration
};
enum : uint32_t { HTML_SCOPE_BOUND = 0x1 };

// The builder's insertion state that namespace processing works on (part of the builder's
// session state).
struct HtmlNamespaceState {
  DocTree* tree;
  VocabRegistry* registry;
  ArenaHandle namespaceScopes;  // head node of the scope list; 0 until the first declaration
  ArenaHandle current;          // the insertion point
  int32_t strictSyntax;         // XML syntax: names compared exactly
};

// ---- Collection ----
int32_t Html_CollectorInit(HtmlAttrCollector* collector, VocabRegistry* registry, const NamespaceDesc* nameSpace,
                           void* session);
// The entry index, -1 for a repeated attribute (or an id no record has), -6 out of memory. With a
// null name, length is an AttrId.
int32_t Html_CollectorAdd(HtmlAttrCollector* collector, const char* name, int32_t length, const char* value,
                          int32_t valueLength);
// The same in a namespace: the name reference takes the vocabulary of the namespace's kind.
int32_t Html_CollectorAddNs(HtmlAttrCollector* collector, const NamespaceDesc* nameSpace, const char* name,
                            int32_t length, const char* value, int32_t valueLength);
// Collects the attributes of a tag of the element type: the count, or -1 out of memory.
int32_t Html_CollectorAddFromTag(HtmlAttrCollector* collector, const ElementTypeRecord* elementType,
                                 const char* attributeText, int32_t length);
// Writes the usable entries into a new chunk chain: 1 (chunk 0 and bits 0 when there are none), or
// 0 out of memory with nothing made.
int32_t Html_CollectorBuild(HtmlAttrCollector* collector, DocTree* tree, ArenaHandle* chunk, uint32_t* indexBits);
// Releases the entries' names; keepStorage 0 also frees the vector (Html_CollectorInit again).
void Html_CollectorReset(HtmlAttrCollector* collector, int32_t keepStorage);
uint32_t Html_IndexBitsOf(int32_t attrId);

// ---- Namespace processing ----
// Records the tag's xmlns declarations (unbound, owned by the insertion point): 0, or 3 out of memory.
int32_t Html_RecordNamespaceDecls(HtmlNamespaceState* state, const char* attributeText, int32_t length);
// Binds the declarations just recorded for an element of the type being started; htmlTyped: the
// element's vocabulary types names by the HTML tables.
void Html_BindNamespaceDecls(HtmlNamespaceState* state, const ElementTypeRecord* elementType, int32_t htmlTyped);
Atom Html_FindNamespaceDecl(HtmlNamespaceState* state, const char* prefix, int32_t length);
// Splits a qualified name; *nameSpace is 0 for no namespace. 1, or 0 when the prefix is not declared.
int32_t Html_ResolvePrefix(HtmlNamespaceState* state, const char* qname, int32_t length, int32_t isAttribute,
                           const NamespaceDesc** nameSpace, NameText* localName);
void Html_DropNamespaceDecls(HtmlNamespaceState* state, ArenaHandle node);
// Collects a tag's attributes with namespace processing: the count, or -1 out of memory.
int32_t Html_CollectNsAttributes(HtmlAttrCollector* collector, HtmlNamespaceState* state,
                                 const NamespaceDesc* nameSpace, const ElementTypeRecord* elementType,
                                 const char* attributeText, int32_t length);
