// The declared entity table of a document's parser: every general entity that the document type
// declaration declares ("<!ENTITY name "value">"), kept as a pair of atoms so that references in
// the document's text can be resolved after the built-in entities.
//
// The entries are the children of one root node of a tree whose arena is the table's own, in the
// order they were declared; a 16-bucket hash table over the entry nodes finds a name. Both the
// stored names and the searched names hash with the case-folding string hash, so the exact and the
// case-insensitive lookups meet in the same bucket. The first declaration of a name binds. The
// table allocates only inside Dom_InitNameTable and Dom_AddName; freeing it releases every atom.
// Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/hash_table.h"
#include "foundation/containers/tree.h"
#include "foundation/text/atom.h"

constexpr int32_t DOM_NAME_BUCKETS = 16;

struct DomNameTable {
  Tree tree;                                   // the entries' arena; its root carries a 1-byte payload
  ArenaHandle root;                            // the root node; the entries are its children
  HashTableWithBuckets<DOM_NAME_BUCKETS> hash;  // over the entry nodes, keyed by their name atoms
};

// The payload of an entry node.
struct DomNameEntry {
  Atom name;
  Atom value;
  HashHandle link;  // the next entry of the hash chain
};

// What the hash table is searched with. DOM_NAME_EXACT compares names byte for byte, else ASCII
// case is ignored.
struct DomNameKey {
  const char* bytes;
  int32_t length;
  uint32_t flags;
};
constexpr uint32_t DOM_NAME_EXACT = 1;

// One declaration as the declaration reader gives it, the value's quotes removed.
struct DomNameDecl {
  const char* name;
  int32_t nameLength;
  const char* value;
  int32_t valueLength;
};

// The hash table, the tree and its root: 1, or 0 when memory runs out (nothing is left allocated).
int32_t Dom_InitNameTable(DomNameTable* table);
// Appends an entry for a name not declared before (compared exactly); a name declared again keeps
// its first value. 0, or -6 when memory runs out (nothing of the entry is kept).
int32_t Dom_AddName(DomNameTable* table, const DomNameDecl* declaration);
// The value of a declared name (exact: byte for byte, else ignoring ASCII case, a name declared in
// the searched case first): its bytes copied to
// out when given (the caller has room for *outLength bytes, which it may learn by a first call
// without out) and its length in *outLength; 0, or -5 when the name is not declared.
int32_t Dom_FindName(DomNameTable* table, const char* name, int32_t length, int32_t exact, char* out,
                     int32_t* outLength);
// Unhashes every entry, releases its two atoms and destroys the arena.
void Dom_FreeNameTable(DomNameTable* table);
