// The declared entity table.
#include "markup/tree/name_table.h"

#include <cstddef>
#include <cstring>

#include "foundation/text/str_prim.h"

namespace {

// The hash table's callbacks. The store context is the table; the stored key is the name atom.
uintptr_t EntryKey(const void* entry) {
  return reinterpret_cast<uintptr_t>(static_cast<const DomNameEntry*>(entry)->name);
}

uint32_t HashStoredKey(void*, uintptr_t key) {
  const Atom name = reinterpret_cast<Atom>(key);
  // Has to be the same hash as HashKey computes from raw bytes, or an entry would sit in another
  // bucket than the one a search looks in.
  return name ? Str_HashNoCase(Atom_Text(name), Atom_Length(name)) : 0;
}

uint32_t HashKey(uintptr_t key) {
  const DomNameKey* k = reinterpret_cast<const DomNameKey*>(key);
  return Str_HashNoCase(k->bytes, k->length);
}

int32_t KeyEquals(void*, uintptr_t storedKey, uintptr_t searchedKey, uint32_t) {
  const Atom name = reinterpret_cast<Atom>(storedKey);
  const DomNameKey* k = reinterpret_cast<const DomNameKey*>(searchedKey);
  // An entry without a name matches no search.
  if (!name) return 0;
  return (k->flags & DOM_NAME_EXACT) ? Atom_EqualsBytes(name, k->bytes, k->length)
                                     : Atom_EqualsBytesNoCase(name, k->bytes, k->length);
}

void* LockEntry(void* table, HashHandle entry) {
  // A hash handle is the tree's node handle itself, so the entry is reached directly and
  // UnlockEntry has nothing to undo.
  return Tree_GetPayload(&static_cast<DomNameTable*>(table)->tree, static_cast<ArenaHandle>(entry));
}

void UnlockEntry(void*, HashHandle) {}

// The table's address may change between calls when its owner's record moves: the callbacks'
// context is brought up to date before each use.
HashTable* HashOf(DomNameTable* table) {
  table->hash.table.storeContext = table;
  table->hash.table.keyContext = table;
  return &table->hash.table;
}

DomNameEntry* EntryOf(DomNameTable* table, ArenaHandle node) {
  return static_cast<DomNameEntry*>(Tree_GetPayload(&table->tree, node));
}

HashHandle Find(DomNameTable* table, const char* name, int32_t length, uint32_t flags, int32_t* bucket) {
  // The key lives only in this call; the hash table gets its address as an integer and HashKey and
  // KeyEquals turn it back.
  const DomNameKey key{name, length, flags};
  return Hash_Find(HashOf(table), reinterpret_cast<uintptr_t>(&key), bucket);
}

}  // namespace

int32_t Dom_InitNameTable(DomNameTable* table) {
  // Leaves root at 0, so Dom_FreeNameTable returns at once on a table whose set-up failed. A table
  // in use must not come here again, since its arena would be lost.
  std::memset(table, 0, sizeof *table);
  Hash_Init(&table->hash.table, DOM_NAME_BUCKETS, static_cast<int32_t>(offsetof(DomNameEntry, link)), table, table,
            EntryKey, HashStoredKey, HashKey, KeyEquals, LockEntry, UnlockEntry, table->hash.buckets);
  if (!Tree_Init(&table->tree)) return 0;
  table->root = Tree_NewNode(&table->tree, 1);
  if (!table->root) {
    Arena_Destroy(&table->tree);
    return 0;
  }
  Tree_SetRoot(&table->tree, table->root);
  return 1;
}

int32_t Dom_AddName(DomNameTable* table, const DomNameDecl* declaration) {
  int32_t bucket = 0;
  // A failed search also leaves in bucket the chain where the name belongs; Hash_InsertAt below
  // relies on it, so the hash must not change in between.
  if (Find(table, declaration->name, declaration->nameLength, DOM_NAME_EXACT, &bucket)) return 0;  // first binds
  const ArenaHandle node = Tree_NewNode(&table->tree, static_cast<int32_t>(sizeof(DomNameEntry)));
  if (!node) return -6;
  const Atom name = Atom_Intern(declaration->name, declaration->nameLength, 0);
  // A null value covers both failures, as the value is not interned when the name could not be.
  const Atom value = name ? Atom_Intern(declaration->value, declaration->valueLength, 0) : nullptr;
  if (!value) {
    Atom_Release(name);
    Tree_FreeSubtree(&table->tree, node);
    return -6;
  }
  DomNameEntry* entry = EntryOf(table, node);
  entry->name = name;
  entry->value = value;
  entry->link = 0;
  Tree_InsertBefore(&table->tree, table->root, 0, node);
  Hash_InsertAt(HashOf(table), node, entry, bucket);
  return 0;
}

int32_t Dom_FindName(DomNameTable* table, const char* name, int32_t length, int32_t exact, char* out,
                     int32_t* outLength) {
  // A name declared in exactly this case wins over its other cases.
  HashHandle found = Find(table, name, length, DOM_NAME_EXACT, nullptr);
  // With "Foo" and "foo" both declared, a search for "foo" ends at the first pass; only a spelling
  // such as "FOO" gets to this one.
  if (!found && !exact) found = Find(table, name, length, 0, nullptr);
  if (!found) {
    *outLength = 0;
    return -5;
  }
  const Atom value = EntryOf(table, static_cast<ArenaHandle>(found))->value;
  *outLength = Atom_Length(value);
  // No terminating zero is written, and an empty value copies nothing.
  if (out && *outLength) std::memcpy(out, Atom_Text(value), static_cast<size_t>(*outLength));
  return 0;
}

void Dom_FreeNameTable(DomNameTable* table) {
  if (!table->root) return;
  HashTable* hash = HashOf(table);
  for (ArenaHandle node = Tree_GetNode(&table->tree, table->root)->firstChild; node;) {
    const ArenaHandle next = Tree_GetNode(&table->tree, node)->nextSibling;
    // The entry leaves the hash while it still holds its name, because HashStoredKey reads the
    // atom's text.
    Hash_Remove(hash, node);
    DomNameEntry* entry = EntryOf(table, node);
    const Atom name = entry->name, value = entry->value;
    entry->name = entry->value = nullptr;
    Atom_Release(name);
    Atom_Release(value);
    node = next;
  }
  Arena_Destroy(&table->tree);
  // Makes a second call return at the first line.
  table->root = 0;
}
