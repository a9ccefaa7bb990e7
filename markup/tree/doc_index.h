// The key functions of the tree's four index tables (id and name values; class tokens), each an
// exact and a case-folded hash table of DOC_INDEX_BUCKETS buckets over index entries that are tree
// records.
#pragma once

#include <cstdint>

#include "markup/tree/doc_types.h"

// The start of every index entry's payload: the bucket link, then the key.
struct DocIndexEntry {
  HashHandle next;
  Atom key;  // interned case-folded in the folded tables, with case kept in the exact ones
  int32_t count;
  uint32_t hash;  // the key's hash, so that a chain is walked without reading the atoms
};

// A lookup key: an atom made the table's way, or the text to compare.
struct DocIndexKey {
  Atom atom;
  const NameText* text;
};

uintptr_t Doc_IndexGetKey(const void* entry);
uint32_t Doc_IndexHashStoredKey(void* keyContext, uintptr_t key);
uint32_t Doc_IndexHashExact(uintptr_t key);
uint32_t Doc_IndexHashFolded(uintptr_t key);
int32_t Doc_IndexEqualsExact(void* keyContext, uintptr_t storedKey, uintptr_t searchedKey, uint32_t hash);
int32_t Doc_IndexEqualsFolded(void* keyContext, uintptr_t storedKey, uintptr_t searchedKey, uint32_t hash);
void* Doc_IndexLockEntry(void* tree, HashHandle entry);
void Doc_IndexUnlockEntry(void* tree, HashHandle entry);
// Sets up one table of the tree with the exact or the folded functions.
void Doc_InitIndexTable(DocTree* tree, HashTableWithBuckets<DOC_INDEX_BUCKETS>* table, int32_t folded);

// ---- Maintenance and lookups ----

struct CdataFormatter;

// Kinds of an occurrence (the classification bits that feed the indexes).
enum : uint32_t {
  DOC_INDEX_KIND_ID = 1,
  DOC_INDEX_KIND_NAME = 2,
  DOC_INDEX_KIND_CLASS = 4,
  DOC_INDEX_ALL_BITS = 65535,
};

// An occurrence of a key: a child of its exact entry, in document order.
struct DocIndexOccurrence {
  ArenaHandle element;
  ArenaHandle chunk;
  int16_t position;  // of the entry in the chunk
  uint16_t kind;     // DOC_INDEX_KIND_*
  int32_t scope;     // the second result of the attribute's classification
  int32_t depth;     // ancestors of the element below the root
};

// A range of the tree's text pool.
struct DocTextRange {
  uint32_t offset;
  uint32_t length;
};

// Indexes every entry of the element's chunks whose classification meets mask: 1, or 0 out of
// memory (what was indexed stays). Builders pass the bits they wrote; insertion passes all bits.
int32_t Doc_IndexElement(DocTree* tree, CdataFormatter* converter, ArenaHandle element, uint32_t mask);
int32_t Doc_UnindexElement(DocTree* tree, CdataFormatter* converter, ArenaHandle element, uint32_t mask);
// The same for the entries of one chunk of the element (0: none), when only they move.
int32_t Doc_IndexChunk(DocTree* tree, CdataFormatter* converter, ArenaHandle element, ArenaHandle chunk,
                       uint32_t mask);
int32_t Doc_UnindexChunk(DocTree* tree, CdataFormatter* converter, ArenaHandle element, ArenaHandle chunk,
                         uint32_t mask);
// One entry: kinds 1 and 2 key the whole value, kind 4 each white-space separated token. The chunk
// is named by its handle (it is resolved again after each allocation).
int32_t Doc_IndexAttrEntry(DocTree* tree, CdataFormatter* converter, ArenaHandle element, uint32_t kindBits,
                           int32_t scope, ArenaHandle chunk, int32_t position);
int32_t Doc_UnindexAttrEntry(DocTree* tree, CdataFormatter* converter, ArenaHandle element, uint32_t kindBits,
                             ArenaHandle chunk, int32_t position);
// The value's bytes for indexing: decoded into a new fixed block (*allocated 1, freed by the caller)
// unless the converter is strict (option bit 0x200) or absent, when the pool bytes are used in place
// and the pool stays pinned (*allocated 0: Doc_ReleaseIndexValue unpins it). A value that decodes
// to itself is copied into the tree's scratch block (*allocated 2), valid until the next value is
// read. 0, -8 or -6.
int32_t Doc_GetIndexValue(DocTree* tree, const DocTextRange* value, CdataFormatter* converter, const char** bytes,
                          int32_t* length, int32_t* allocated);
void Doc_ReleaseIndexValue(DocTree* tree, const char* bytes, int32_t allocated);

ArenaHandle Doc_IndexAddName(DocTree* tree, ArenaHandle listNode, HashTable* exactTable, HashTable* foldedTable,
                             const char* bytes, int32_t length);
ArenaHandle Doc_IndexAddOccurrence(DocTree* tree, ArenaHandle entry, ArenaHandle element, ArenaHandle chunk,
                                   int32_t position, uint32_t kind, int32_t scope);
void Doc_IndexRemoveOccurrence(DocTree* tree, ArenaHandle entry, ArenaHandle element, ArenaHandle chunk,
                               int32_t position);
void Doc_IndexDropEntry(DocTree* tree, HashTable* exactTable, HashTable* foldedTable, ArenaHandle entry);

ArenaHandle Doc_HashLookup(DocTree* tree, HashTable* table, const NameText* text);
// The entry keyed by the atom itself (interned the table's way), compared by identity.
ArenaHandle Doc_HashFindNode(DocTree* tree, HashTable* table, Atom atom);

// Relations of a related search.
enum : int32_t {
  DOC_REL_SELF = 1,
  DOC_REL_EARLIER_SIBLING = 2,
  DOC_REL_ANCESTOR = 4,
  DOC_REL_DESCENDANT = 8,
  DOC_REL_ANY = -1,
};
// The next occurrence after `after` (0: the first) of an exact entry (single non-zero) or of all
// exact entries of a group, whose kind meets kindMask and, with scopeMask non-zero, whose scope
// meets scopeMask; its element goes to *element.
ArenaHandle Doc_FindNodeByFlags(DocTree* tree, ArenaHandle entry, int32_t single, ArenaHandle after,
                                uint32_t kindMask, int32_t scopeMask, ArenaHandle* element);
ArenaHandle Doc_FindRelatedOccurrence(DocTree* tree, ArenaHandle entry, int32_t single, ArenaHandle after,
                                      ArenaHandle context, int32_t contextDepth, int32_t relation, uint32_t kindMask,
                                      int32_t scopeMask, ArenaHandle* element);
// Ancestors of the node below the root (0 for a child of the root).
int32_t Doc_IndexDepth(DocTree* tree, ArenaHandle node);
