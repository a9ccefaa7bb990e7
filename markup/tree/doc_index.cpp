// Key functions of the index tables.
#include "markup/tree/doc_index.h"

#include <cstddef>

#include "foundation/str_prim.h"

uintptr_t Doc_IndexGetKey(const void* entry) {
  return reinterpret_cast<uintptr_t>(static_cast<const DocIndexEntry*>(entry)->key);
}

uint32_t Doc_IndexHashStoredKey(void*, uintptr_t key) {
  return key ? Atom_Header(reinterpret_cast<Atom>(key))->hash : 0;
}

uint32_t Doc_IndexHashExact(uintptr_t key) {
  const DocIndexKey* k = reinterpret_cast<const DocIndexKey*>(key);
  if (k->atom) return Atom_Header(k->atom)->hash;
  return k->text ? Str_Hash(k->text->bytes, k->text->length) : 0;
}

uint32_t Doc_IndexHashFolded(uintptr_t key) {
  const DocIndexKey* k = reinterpret_cast<const DocIndexKey*>(key);
  if (k->atom) return Atom_Header(k->atom)->hash;
  return k->text ? Str_HashNoCase(k->text->bytes, k->text->length) : 0;
}

static int32_t Equals(uintptr_t storedKey, uintptr_t searchedKey, bool fold) {
  Atom stored = reinterpret_cast<Atom>(storedKey);
  const DocIndexKey* k = reinterpret_cast<const DocIndexKey*>(searchedKey);
  if (!stored) return 0;
  if (k->atom) return k->atom == stored ? 1 : 0;
  if (!k->text) return 0;
  return fold ? Atom_EqualsBytesNoCase(stored, k->text->bytes, k->text->length)
              : Atom_EqualsBytes(stored, k->text->bytes, k->text->length);
}

int32_t Doc_IndexEqualsExact(void*, uintptr_t storedKey, uintptr_t searchedKey, uint32_t) {
  return Equals(storedKey, searchedKey, false);
}

int32_t Doc_IndexEqualsFolded(void*, uintptr_t storedKey, uintptr_t searchedKey, uint32_t) {
  return Equals(storedKey, searchedKey, true);
}

void* Doc_IndexLockEntry(void* tree, HashHandle entry) {
  return Tree_GetPayload(static_cast<DocTree*>(tree), static_cast<ArenaHandle>(entry));
}

void Doc_IndexUnlockEntry(void*, HashHandle) {}

void Doc_InitIndexTable(DocTree* tree, HashTableWithBuckets<DOC_INDEX_BUCKETS>* table, int32_t folded) {
  Hash_Init(&table->table, DOC_INDEX_BUCKETS, static_cast<int32_t>(offsetof(DocIndexEntry, next)), tree, tree,
            Doc_IndexGetKey, Doc_IndexHashStoredKey, folded ? Doc_IndexHashFolded : Doc_IndexHashExact,
            folded ? Doc_IndexEqualsFolded : Doc_IndexEqualsExact, Doc_IndexLockEntry, Doc_IndexUnlockEntry,
            table->buckets);
}
