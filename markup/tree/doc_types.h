// Records of the document tree: node classes and payloads, name references and the vocabularies
// behind them, attribute entries and chunks, and the DocTree itself.
//
// Every record of a tree is named by an ArenaHandle. An address obtained by resolving a handle is
// valid only until the next allocation in the same tree (or in the heap), so code resolves again
// after allocating and pins a page only while it holds an address across a call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/containers/hash_table.h"
#include "foundation/text/keyword.h"
#include "foundation/text/text_pool.h"
#include "foundation/containers/tree.h"

// A counted text that points into someone else's bytes.
struct NameText {
  const char* bytes;
  int32_t length;
};

// Rows of the two HTML name tables: element rows carry class, flags and script interface; attribute
// rows are the rows of the foundation's HTML attribute table.
typedef KwElementRow ElementTypeRecord;
typedef KeywordRow AttrTypeRecord;

// The id of a type record (ids are signed: -1 names the unknown records).
inline int32_t Doc_RecordId(const KeywordRow* row) { return static_cast<int16_t>(row->id); }
inline int32_t Doc_ElementId(const ElementTypeRecord* record) { return Doc_RecordId(&record->row); }

struct NameVocabularyOps;
struct NamespaceDesc;

// A name in the tree: the vocabulary that knows it and either an interned Atom (vocabularies with
// flag 2) or a pointer to a static type record; 0 when unset.
struct NameRef {
  const NameVocabularyOps* vocabulary;
  uintptr_t name;
};

// Flags of a vocabulary.
enum : uint32_t {
  VOCAB_NO_CASE = 0x1,      // names compare without ASCII case
  VOCAB_INTERNED = 0x2,     // names are interned atoms
  VOCAB_HTML_TYPED = 0x8,   // names are static records of the HTML vocabularies
};

// How the tree reaches the names of one vocabulary.
struct NameVocabularyOps {
  int32_t kind;    // slot 0..23 (the namespace kind it serves); -1 default entry, -2 free
  uint32_t flags;  // VOCAB_*
  const ElementTypeRecord* (*elementType)(const NameVocabularyOps* ops, const NameRef* ref, NameText* text);
  int32_t (*elementName)(const NameVocabularyOps* ops, const NameRef* ref, NameText* text);
  void (*releaseElementName)(const NameVocabularyOps* ops, const NameRef* ref);
  const AttrTypeRecord* (*attrType)(const NameVocabularyOps* ops, const NameRef* ref, NameText* text);
  int32_t (*attrName)(const NameVocabularyOps* ops, const NameRef* ref, NameText* text);
  void (*releaseAttrName)(const NameVocabularyOps* ops, const NameRef* ref);
  // Classification bits of an attribute on an element; *scope receives the second result.
  int32_t (*classifyAttr)(const NameVocabularyOps* ops, const NameRef* element, const NameRef* attr,
                          int32_t* scope);
  int32_t (*attrValueKind)(const NameVocabularyOps* ops, const NameRef* element, const NameRef* attr,
                           const char* value, int32_t length);
  const NamespaceDesc* context;
};

// How the tree reaches the names of one namespace.
struct NamespaceDesc {
  int32_t index;  // -1 free (or the built-in default)
  int32_t kind;   // 0 HTML, 1 XHTML, 2 the "xml" prefix's namespace, 3 namespace declarations; -2 default
  // name null: the record of ElementId = length.
  const ElementTypeRecord* (*lookupElement)(const char* name, int32_t length);
  // name null: by AttrId = length.
  const AttrTypeRecord* (*lookupAttribute)(void* context, int32_t elementId, const char* name, int32_t length);
  // Chooses the namespace and record for a name that another namespace may know.
  int32_t (*resolveHook)(const NamespaceDesc* desc, const NamespaceDesc* other, int32_t elementId,
                         const NameText* name, const NamespaceDesc** chosen, const void** record);
  int32_t (*matchesUri)(const char* uri, int32_t length);
  int32_t (*lastTest)(const char* key, int32_t length);
};

// ---- Nodes ----

enum : int32_t {
  DOC_KIND_CONTAINER = 0,
  DOC_KIND_RESERVED = 1,
  DOC_KIND_ELEMENT = 2,
  DOC_KIND_TEXT = 3,
  DOC_KIND_COMMENT = 4,
  DOC_KIND_CDATA = 5,
  DOC_KIND_PI = 6,
};

// Class flags.
enum : uint32_t {
  DOC_CLASS_NBSP = 0x1,     // text made for character reference 160
  DOC_CLASS_SOFT_HYPHEN = 0x2,
  DOC_CLASS_LEAF = 0x4,     // nothing may be inserted under the node
  DOC_CLASS_IMPLIED = 0x8,  // an element the builder made without a start tag
};

// A static node class; identity is by address.
struct DocNodeClass {
  uint32_t kind;
  uint32_t flags;
};

// The start of every node payload.
struct DocNodeHeader {
  const DocNodeClass* nodeClass;
  int32_t sourceOffset;  // -1 for nodes made by script, by cloning or outside a session
};

struct DocElementPayload {
  DocNodeHeader header;
  NameRef name;
  ArenaHandle namespaceRecord;  // 0: none
  ArenaHandle firstChunk;       // 0: no attributes
  ArenaHandle renderItem;       // 0 until layout asks
};

// Text, comment and CDATA nodes.
struct DocTextPayload {
  DocNodeHeader header;
  uint32_t textOffset;
  uint32_t textLength;
};

struct DocPiPayload {
  DocNodeHeader header;
  uint32_t targetOffset;
  uint32_t targetLength;
  uint32_t dataOffset;
  uint32_t dataLength;
  uint32_t spare[2];
};

// A namespace record: a tree record under the tree's namespaces list node.
struct DocNamespaceRecord {
  Atom name;    // 0: none
  Atom prefix;  // 0: none
};

// ---- Attributes ----

constexpr int32_t ATTR_CHUNK_MAX = 24;
constexpr uint32_t ATTR_NO_VALUE = 0xFFFFFFFFu;

// Classification bits (also the summary bits of a chunk).
enum : uint32_t {
  ATTR_BIT_ID = 1,
  ATTR_BIT_NAME = 2,
  ATTR_BIT_CLASS = 4,
  ATTR_BIT_STYLE = 8,
  ATTR_BIT_LANG = 16,
  ATTR_BIT_TITLE = 32,
  ATTR_BIT_MULTI_CLASS = 0x80000000u,  // the last class value indexed held more than one token
};

struct AttrEntry {
  NameRef name;                 // a name word of 0 marks a cleared entry
  uint32_t valueOffset;         // ATTR_NO_VALUE without a value
  uint32_t valueLength;
  ArenaHandle namespaceRecord;  // 0: none
};

struct AttrChunk {
  uint32_t bits;
  int32_t count;
  int32_t capacity;   // entries the record was made for (at most ATTR_CHUNK_MAX)
  int32_t nameIndex;  // the first chunk of a long chain: its name index's slot in the tree, plus 1; else 0
  AttrEntry entries[1];
};

constexpr int32_t Attr_ChunkSize(int32_t capacity) {
  return static_cast<int32_t>(offsetof(AttrChunk, entries) + sizeof(AttrEntry) * static_cast<size_t>(capacity));
}
static_assert(TREE_PAYLOAD_OFFSET + Attr_ChunkSize(ATTR_CHUNK_MAX) <= ARENA_HEAP_MAX_BLOCK,
              "a full attribute chunk must fit one arena page");

// ---- The tree ----

struct VocabRegistry;

// Shared by every document of a browser.
struct DocContext {
  VocabRegistry* registry;
  int32_t tabWidth;
};

typedef int32_t (*DocNodeSizer)(int32_t kind, const NameRef* name, int32_t baseSize, int32_t sourceOffset);

// Buckets each index table starts with; a table that outgrows them moves its chains to a larger
// array (DocTree::indexBuckets).
constexpr int32_t DOC_INDEX_BUCKETS = 89;

// Tree flags.
enum : uint32_t {
  DOC_TREE_CHARSET_LATCHED = 0x1,
  DOC_TREE_BODY_MERGED = 0x8,  // a later body tag's attributes were merged into the body
  DOC_TREE_INTERNED_NAMES = 0x10,
  DOC_TREE_TEXT_FINISHED = 0x20,
  DOC_TREE_DOCTYPE_SET = 0x40,
  DOC_TREE_BUILD_MARK = 0x80,
  DOC_TREE_PARSE_FLAG_B = 0x100,
  DOC_TREE_PARSE_FLAG_A = 0x200,
  DOC_TREE_FRAMESET_DOC = 0x400,  // the tree builder took the document as a frameset document
};

struct DocTree : Tree {
  DocContext* context;
  DocNodeSizer nodeSizer;
  uint32_t flags;
  Atom contentLanguage;
  Atom doctypeName;
  Atom doctypePublicId;
  Atom doctypeSystemId;
  int32_t sourceBase;
  TextPool text;  // its tag word (reserved) holds the treeCharset
  int32_t treeOutputCharset;
  ArenaHandle buildMarkNode;
  int32_t buildMarkFlag;
  int32_t serialLimit;
  ArenaHandle newNodes;
  ArenaHandle removedNodes;
  ArenaHandle namespaces;
  ArenaHandle idNames;
  HashTableWithBuckets<DOC_INDEX_BUCKETS> idNamesFolded;
  HashTableWithBuckets<DOC_INDEX_BUCKETS> idNamesExact;
  ArenaHandle classNames;
  HashTableWithBuckets<DOC_INDEX_BUCKETS> classNamesFolded;
  HashTableWithBuckets<DOC_INDEX_BUCKETS> classNamesExact;
  // The four index tables in that order (id and name folded, exact; class folded, exact): each
  // starts with the buckets it holds and moves its chains to a larger bucket array of the engine
  // heap as its entries grow (markup/tree/doc_index.cpp), so a lookup stays short.
  HashHandle* indexBuckets[4];   // the larger array, or null while the table's own buckets serve
  int32_t indexBucketCount[4];   // its buckets
  int32_t indexEntries[4];       // the table's entries
  char* indexScratch;            // the fixed block plain index values are read into, kept between them
  int32_t indexScratchSize;      // its bytes
  // The name indexes of elements with many attributes (markup/tree/doc_attr.cpp), named by their
  // first chunk's nameIndex: a fixed block of slots (a free slot is null), freed with the tree.
  struct AttrNameIndex** attrIndexes;
  int32_t attrIndexSlots;        // slots of the block
};

// A list of nodes: the items are children of the list node, each with the node handle as payload.
struct DocNodeList {
  int32_t count;
  ArenaHandle listNode;
  DocTree* tree;
};
