// The key functions of the tree's four index tables (id and name values; class tokens), each an
// exact and a case-folded hash table of 89 buckets over index entries that are tree records.
#pragma once

#include <cstdint>

#include "markup/tree/doc_types.h"

// The start of every index entry's payload: the bucket link, then the key.
struct DocIndexEntry {
  HashHandle next;
  Atom key;  // interned case-folded in the folded tables, with case kept in the exact ones
  int32_t count;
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
