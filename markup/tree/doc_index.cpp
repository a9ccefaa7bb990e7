// Key functions of the index tables.
#include "markup/tree/doc_index.h"

#include <cstddef>

#include "foundation/text/str_prim.h"
#include "markup/tree/doc_query.h"

// The tables' stored key is the entry itself (its address while the table reads it): its hash
// rejects most entries of a chain before the key atom is read.
uintptr_t Doc_IndexGetKey(const void* entry) { return reinterpret_cast<uintptr_t>(entry); }

uint32_t Doc_IndexHashStoredKey(void*, uintptr_t key) {
  return key ? reinterpret_cast<const DocIndexEntry*>(key)->hash : 0;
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

static int32_t Equals(uintptr_t storedKey, uintptr_t searchedKey, uint32_t hash, bool fold) {
  const DocIndexEntry* entry = reinterpret_cast<const DocIndexEntry*>(storedKey);
  if (!entry || entry->hash != hash) return 0;
  Atom stored = entry->key;
  const DocIndexKey* k = reinterpret_cast<const DocIndexKey*>(searchedKey);
  if (!stored) return 0;
  if (k->atom) return k->atom == stored ? 1 : 0;
  if (!k->text) return 0;
  return fold ? Atom_EqualsBytesNoCase(stored, k->text->bytes, k->text->length)
              : Atom_EqualsBytes(stored, k->text->bytes, k->text->length);
}

int32_t Doc_IndexEqualsExact(void*, uintptr_t storedKey, uintptr_t searchedKey, uint32_t hash) {
  return Equals(storedKey, searchedKey, hash, false);
}

int32_t Doc_IndexEqualsFolded(void*, uintptr_t storedKey, uintptr_t searchedKey, uint32_t hash) {
  return Equals(storedKey, searchedKey, hash, true);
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

// ---- Maintenance ----

#include "foundation/heap/mem.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "markup/tree/doc_convert.h"

namespace {

DocIndexEntry* EntryOf(DocTree* tree, ArenaHandle entry) {
  return static_cast<DocIndexEntry*>(Tree_GetPayload(tree, entry));
}

DocIndexOccurrence* OccurrenceOf(DocTree* tree, ArenaHandle occurrence) {
  return static_cast<DocIndexOccurrence*>(Tree_GetPayload(tree, occurrence));
}

ArenaHandle Parent(DocTree* tree, ArenaHandle node) { return Tree_GetNode(tree, node)->parent; }
ArenaHandle FirstChild(DocTree* tree, ArenaHandle node) { return Tree_GetNode(tree, node)->firstChild; }
ArenaHandle NextSibling(DocTree* tree, ArenaHandle node) { return Tree_GetNode(tree, node)->nextSibling; }

// The id-and-name index or the class index.
struct IndexTables {
  ArenaHandle list;
  HashTable* exact;
  HashTable* folded;
};

IndexTables TablesFor(DocTree* tree, uint32_t kind) {
  if (kind & DOC_INDEX_KIND_CLASS) return {tree->classNames, &tree->classNamesExact.table, &tree->classNamesFolded.table};
  return {tree->idNames, &tree->idNamesExact.table, &tree->idNamesFolded.table};
}

bool IsClassSpace(uint8_t byte) { return Str_IsClass(byte, CHAR_CLASS_SPACE) != 0; }

// Calls visit(token, length) for each token of a trimmed class value; the number of tokens, or the
// first negative answer of visit.
template <typename Visit>
int32_t ForEachToken(const char* bytes, int32_t length, Visit visit) {
  int32_t tokens = 0;
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    while (i < length && !IsClassSpace(static_cast<uint8_t>(bytes[i]))) i++;
    if (i > start) {
      tokens++;
      const int32_t answer = visit(bytes + start, i - start);
      if (answer < 0) return answer;
    }
    while (i < length && IsClassSpace(static_cast<uint8_t>(bytes[i]))) i++;
  }
  return tokens;
}

void TrimClassValue(const char** bytes, int32_t* length) {
  const char* p = *bytes;
  int32_t n = *length;
  while (n > 0 && IsClassSpace(static_cast<uint8_t>(*p))) p++, n--;
  while (n > 0 && IsClassSpace(static_cast<uint8_t>(p[n - 1]))) n--;
  *bytes = p;
  *length = n;
}

// The value range of an entry; false when the entry is gone or has no value.
bool EntryValue(DocTree* tree, ArenaHandle chunk, int32_t position, DocTextRange* range) {
  AttrChunk* payload = Doc_ChunkPayload(tree, chunk);
  if (!payload || position < 0 || position >= payload->count) return false;
  const AttrEntry& entry = payload->entries[position];
  if (!Doc_EntryHasName(&entry) || entry.valueOffset == ATTR_NO_VALUE) return false;
  *range = DocTextRange{entry.valueOffset, entry.valueLength};
  return true;
}

// 1 when chunk `later` comes after `chunk` in the element's chain (chunks are single children).
bool ChunkFollows(DocTree* tree, ArenaHandle chunk, ArenaHandle later) {
  for (ArenaHandle c = Doc_NextChunk(tree, chunk); c; c = Doc_NextChunk(tree, c))
    if (c == later) return true;
  return false;
}

}  // namespace

int32_t Doc_IndexDepth(DocTree* tree, ArenaHandle node) {
  int32_t depth = 0;
  for (ArenaHandle p = Parent(tree, node); p && p != tree->root; p = Parent(tree, p)) depth++;
  return depth;
}

int32_t Doc_GetIndexValue(DocTree* tree, const DocTextRange* value, CdataFormatter* converter, const char** bytes,
                          int32_t* length, int32_t* allocated) {
  *bytes = nullptr;
  *length = 0;
  *allocated = 0;
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  const char* text = pool + value->offset;
  const int32_t textLength = static_cast<int32_t>(value->length);
  if (!converter || (converter->options[0] & CONV_OPT_STRICT)) {
    *bytes = text;
    *length = textLength;
    return 0;  // the pool stays pinned until the release
  }
  const int32_t charset = Doc_StoredCharset(tree);
  const uint32_t options = converter->options[0];
  const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
  // A value without references, white space or controls decodes to itself (the tree's charset is
  // both ends), as most ids and class names do: it is copied without the converter's two passes,
  // into the tree's scratch block, which the next value reuses.
  bool plain = true;
  for (int32_t i = 0; i < textLength && plain; i++) plain = in[i] > 0x20 && in[i] != '&';
  if (plain) {
    converter->whiteState = 0;  // as the decoding leaves it
    if (!tree->indexScratch || tree->indexScratchSize < textLength) {
      const int32_t size = textLength > 64 ? textLength : 64;
      char* block = static_cast<char*>(Mem_Alloc(size));
      if (!block) {
        Mem_Unlock(tree->text.block);
        return -6;
      }
      if (tree->indexScratch) Mem_Free(tree->indexScratch);
      tree->indexScratch = block;
      tree->indexScratchSize = size;
    }
    Str_MemCopy(tree->indexScratch, text, textLength);
    *bytes = tree->indexScratch;
    *length = textLength;
    *allocated = 2;
    Mem_Unlock(tree->text.block);
    return 0;
  }
  const int32_t size = Conv_DecodeText(converter, nullptr, in, textLength, charset, charset, options);
  int32_t result = -8;
  if (size >= 0) {
    char* block = static_cast<char*>(Mem_Alloc(size > 0 ? size : 1));
    result = -6;
    if (block) {
      const int32_t written =
          Conv_DecodeText(converter, reinterpret_cast<uint8_t*>(block), in, textLength, charset, charset, options);
      if (written < 0) {
        Mem_Free(block);
        result = -8;
      } else {
        *bytes = block;
        *length = written;
        *allocated = 1;
        result = 0;
      }
    }
  }
  Mem_Unlock(tree->text.block);
  return result;
}

void Doc_ReleaseIndexValue(DocTree* tree, const char* bytes, int32_t allocated) {
  if (allocated == 1) {
    Mem_Free(const_cast<char*>(bytes));
  } else if (bytes && allocated == 0) {
    Mem_Unlock(tree->text.block);
  }
}

// ---- Buckets ----
//
// A table starts with the buckets it holds; once its entries outnumber them twice over, its chains
// move to a bucket array of the engine heap twice as large (and so on as they grow), so that a
// lookup stays short however many distinct ids, names or classes a document has. Every operation
// on the index tables finds its chain here; a table that cannot grow (no memory) keeps its chains.

namespace {

// Which of the tree's four tables this is (DocTree::indexBuckets order), -1 for another.
int32_t TableSlot(DocTree* tree, const HashTable* table) {
  const HashTable* tables[4] = {&tree->idNamesFolded.table, &tree->idNamesExact.table, &tree->classNamesFolded.table,
                                &tree->classNamesExact.table};
  for (int32_t i = 0; i < 4; i++)
    if (tables[i] == table) return i;
  return -1;
}

HashHandle* ChainHead(DocTree* tree, HashTable* table, uint32_t hash) {
  const int32_t slot = TableSlot(tree, table);
  if (slot >= 0 && tree->indexBuckets[slot])
    return &tree->indexBuckets[slot][hash % static_cast<uint32_t>(tree->indexBucketCount[slot])];
  return &Hash_Buckets(table)[Hash_BucketOf(table, hash)];
}

void GrowBuckets(DocTree* tree, HashTable* table) {
  const int32_t slot = TableSlot(tree, table);
  if (slot < 0) return;
  HashHandle* old = tree->indexBuckets[slot] ? tree->indexBuckets[slot] : Hash_Buckets(table);
  const int32_t oldCount = tree->indexBuckets[slot] ? tree->indexBucketCount[slot] : table->bucketCount;
  if (tree->indexEntries[slot] <= 2 * oldCount || oldCount > (1 << 24)) return;
  const int32_t count = oldCount * 2 + 1;
  HashHandle* grown = static_cast<HashHandle*>(Mem_AllocZeroed(count * static_cast<int32_t>(sizeof(HashHandle))));
  if (!grown) return;
  for (int32_t i = 0; i < oldCount; i++) {
    while (const HashHandle entry = old[i]) {
      DocIndexEntry* payload = EntryOf(tree, static_cast<ArenaHandle>(entry));
      old[i] = payload->next;
      HashHandle* head = &grown[payload->hash % static_cast<uint32_t>(count)];
      payload->next = *head;
      *head = entry;
    }
  }
  if (tree->indexBuckets[slot]) Mem_Free(tree->indexBuckets[slot]);
  tree->indexBuckets[slot] = grown;
  tree->indexBucketCount[slot] = count;
}

}  // namespace

// The entry of one of the index tables whose key equals the text (ignoring case in a folded table),
// found with the text's hash. The chain is walked here as Hash_Find walks it, without its calls
// through the table for each entry.
static ArenaHandle LookupHashed(HashTable* table, const NameText* text, uint32_t hash, bool fold) {
  DocTree* tree = static_cast<DocTree*>(table->storeContext);
  for (HashHandle entry = *ChainHead(tree, table, hash); entry;) {
    const DocIndexEntry* payload = EntryOf(tree, static_cast<ArenaHandle>(entry));
    if (payload->hash == hash && payload->key &&
        (fold ? Atom_EqualsBytesNoCase(payload->key, text->bytes, text->length)
              : Atom_EqualsBytes(payload->key, text->bytes, text->length)))
      return static_cast<ArenaHandle>(entry);
    entry = payload->next;
  }
  return 0;
}

ArenaHandle Doc_HashLookup(DocTree* tree, HashTable* table, const NameText* text) {
  if (text && (table->hashKey == Doc_IndexHashExact || table->hashKey == Doc_IndexHashFolded)) {
    const bool fold = table->hashKey == Doc_IndexHashFolded;
    const uint32_t hash = fold ? Str_HashNoCase(text->bytes, text->length) : Str_Hash(text->bytes, text->length);
    return LookupHashed(table, text, hash, fold);
  }
  const DocIndexKey key{nullptr, text};
  const uintptr_t searched = reinterpret_cast<uintptr_t>(&key);
  const uint32_t hash = table->hashKey(searched);
  for (HashHandle entry = *ChainHead(tree, table, hash); entry;) {
    const DocIndexEntry* payload = EntryOf(tree, static_cast<ArenaHandle>(entry));
    if (table->equals(table->keyContext, Doc_IndexGetKey(payload), searched, hash)) return static_cast<ArenaHandle>(entry);
    entry = payload->next;
  }
  return 0;
}

ArenaHandle Doc_HashFindNode(DocTree* tree, HashTable* table, Atom atom) {
  if (!atom) return 0;
  for (HashHandle entry = *ChainHead(tree, table, Atom_Header(atom)->hash); entry;) {
    const DocIndexEntry* payload = EntryOf(tree, static_cast<ArenaHandle>(entry));
    if (payload->key == atom) return static_cast<ArenaHandle>(entry);
    entry = payload->next;
  }
  return 0;
}

// Makes an entry record keyed by the text (interned folded or with case) and pushes it into the
// table's bucket; 0 when out of memory (nothing left).
static ArenaHandle NewEntry(DocTree* tree, HashTable* table, const char* bytes, int32_t length, int32_t fold,
                            Atom same = nullptr) {
  Atom key = same ? Atom_Retain(same) : Atom_Intern(bytes, length, fold);
  if (!key) return 0;
  const ArenaHandle entry = Tree_NewNode(tree, static_cast<int32_t>(sizeof(DocIndexEntry)));
  if (!entry) {
    Atom_Release(key);
    return 0;
  }
  DocIndexEntry* payload = EntryOf(tree, entry);
  HashHandle* head = ChainHead(tree, table, Atom_Header(key)->hash);
  *payload = DocIndexEntry{*head, key, 0, Atom_Header(key)->hash};
  *head = entry;
  if (const int32_t slot = TableSlot(tree, table); slot >= 0) {
    tree->indexEntries[slot]++;
    GrowBuckets(tree, table);
  }
  return entry;
}

static void FreeEntry(DocTree* tree, HashTable* table, ArenaHandle entry) {
  HashHandle* at = ChainHead(tree, table, EntryOf(tree, entry)->hash);
  while (*at && *at != entry) at = &EntryOf(tree, static_cast<ArenaHandle>(*at))->next;
  if (*at) {
    *at = EntryOf(tree, entry)->next;
    if (const int32_t slot = TableSlot(tree, table); slot >= 0) tree->indexEntries[slot]--;
  }
  Atom_Release(EntryOf(tree, entry)->key);
  Tree_Unlink(tree, entry);
  Tree_FreeSubtree(tree, entry);
}

ArenaHandle Doc_IndexAddName(DocTree* tree, ArenaHandle listNode, HashTable* exactTable, HashTable* foldedTable,
                             const char* bytes, int32_t length) {
  const NameText text{bytes, length};
  const uint32_t hash = Str_Hash(bytes, length);
  if (const ArenaHandle found = LookupHashed(exactTable, &text, hash, false)) return found;
  const ArenaHandle entry = NewEntry(tree, exactTable, bytes, length, 0);
  if (!entry) return 0;
  // A text that folding leaves as it is has the same folded hash, and interns to the exact entry's
  // atom (same text, same hash): that atom is taken without walking the atom table again.
  bool folded = true;
  for (int32_t i = 0; i < length && folded; i++)
    folded = Str_LowerCaseTable[static_cast<uint8_t>(bytes[i])] == static_cast<uint8_t>(bytes[i]);
  ArenaHandle group = LookupHashed(foldedTable, &text, folded ? hash : Str_HashNoCase(bytes, length), true);
  if (!group) {
    group = NewEntry(tree, foldedTable, bytes, length, 1, folded ? EntryOf(tree, entry)->key : nullptr);
    if (!group) {
      FreeEntry(tree, exactTable, entry);
      return 0;
    }
    Tree_InsertBefore(tree, listNode, 0, group);
  }
  Tree_InsertBefore(tree, group, 0, entry);
  return entry;
}

// The ancestors of a node that is last in document order, nearest first, as far as they fit.
struct LastNodeChain {
  static constexpr int32_t KEPT = 64;
  ArenaHandle ancestors[KEPT];
  int32_t kept;
  int32_t depth;  // ancestors below the root (Doc_IndexDepth)
};

// Whether the node is the last one of the document in document order: it has no children and
// neither it nor an ancestor has a next sibling, up to the tree's root. An element that the builder
// has just appended is. The walk keeps the ancestors it passes.
static bool LastInDocument(DocTree* tree, ArenaHandle node, LastNodeChain* chain) {
  const TreeNode* links = Tree_GetNode(tree, node);
  if (!links || links->firstChild) return false;
  int32_t ancestors = 0;
  chain->kept = 0;
  for (;;) {
    if (links->nextSibling) return false;
    if (!links->parent) {
      chain->depth = ancestors - 1;
      return node == tree->root;
    }
    node = links->parent;
    if (chain->kept < LastNodeChain::KEPT) chain->ancestors[chain->kept++] = node;
    links = Tree_GetNode(tree, node);
    ancestors++;
  }
}

// Whether the node lies in the document (its top is the tree's root). A node that reaches one of
// the kept ancestors of the last node does, and an occurrence just before the last node meets them
// within a few steps.
static bool InDocument(DocTree* tree, ArenaHandle node, const LastNodeChain& chain) {
  for (const TreeNode* links = Tree_GetNode(tree, node); links; links = Tree_GetNode(tree, node)) {
    for (int32_t i = 0; i < chain.kept; i++)
      if (chain.ancestors[i] == node) return true;
    if (!links->parent) return node == tree->root;
    node = links->parent;
  }
  return false;
}

ArenaHandle Doc_IndexAddOccurrence(DocTree* tree, ArenaHandle entry, ArenaHandle element, ArenaHandle chunk,
                                   int32_t position, uint32_t kind, int32_t scope) {
  ArenaHandle after = 0;
  // Every other node of the document comes before the last one: the new occurrence goes behind the
  // last one without comparing positions (which walks the siblings between the two).
  LastNodeChain chain;
  chain.kept = chain.depth = 0;
  const bool last = LastInDocument(tree, element, &chain);
  for (ArenaHandle o = Tree_LastChild(tree, entry); o; o = Tree_PrevSibling(tree, o)) {
    const DocIndexOccurrence* payload = OccurrenceOf(tree, o);
    if (last && payload->element != element && InDocument(tree, payload->element, chain)) {
      after = o;
      break;
    }
    if (payload->element == element) {
      if (payload->chunk == chunk) {
        if (payload->position == position) return o;
        if (payload->position <= position) {
          after = o;
          break;
        }
      } else if (!ChunkFollows(tree, chunk, payload->chunk)) {
        after = o;
        break;
      }
    } else if (Tree_ComparePosition(tree, payload->element, 1, element, 1) == TREE_POS_BEFORE) {
      after = o;
      break;
    }
    if (o == FirstChild(tree, entry)) break;  // the first child's previous link names the last one
  }
  const ArenaHandle occurrence = Tree_NewNode(tree, static_cast<int32_t>(sizeof(DocIndexOccurrence)));
  if (!occurrence) return 0;
  *OccurrenceOf(tree, occurrence) = DocIndexOccurrence{element, chunk, static_cast<int16_t>(position),
                                                       static_cast<uint16_t>(kind), scope,
                                                       last ? chain.depth : Doc_IndexDepth(tree, element)};
  Tree_InsertAfter(tree, entry, after, occurrence);
  EntryOf(tree, entry)->count++;
  EntryOf(tree, Parent(tree, entry))->count++;
  return occurrence;
}

void Doc_IndexRemoveOccurrence(DocTree* tree, ArenaHandle entry, ArenaHandle element, ArenaHandle chunk,
                               int32_t position) {
  for (ArenaHandle o = FirstChild(tree, entry); o; o = NextSibling(tree, o)) {
    const DocIndexOccurrence* payload = OccurrenceOf(tree, o);
    if (payload->element != element || payload->chunk != chunk || payload->position != position) continue;
    Tree_Unlink(tree, o);
    Tree_FreeSubtree(tree, o);
    EntryOf(tree, entry)->count--;
    EntryOf(tree, Parent(tree, entry))->count--;
    return;
  }
}

void Doc_IndexDropEntry(DocTree* tree, HashTable* exactTable, HashTable* foldedTable, ArenaHandle entry) {
  const ArenaHandle group = Parent(tree, entry);
  FreeEntry(tree, exactTable, entry);
  if (group && !FirstChild(tree, group)) FreeEntry(tree, foldedTable, group);
}

// Adds one key's occurrence: 1, or 0 out of memory (an entry made for it is dropped again).
static int32_t AddKey(DocTree* tree, const IndexTables& tables, const char* bytes, int32_t length,
                      ArenaHandle element, ArenaHandle chunk, int32_t position, uint32_t kind, int32_t scope) {
  const ArenaHandle entry = Doc_IndexAddName(tree, tables.list, tables.exact, tables.folded, bytes, length);
  if (!entry) return 0;
  if (Doc_IndexAddOccurrence(tree, entry, element, chunk, position, kind, scope)) return 1;
  if (!FirstChild(tree, entry)) Doc_IndexDropEntry(tree, tables.exact, tables.folded, entry);
  return 0;
}

static void RemoveKey(DocTree* tree, const IndexTables& tables, const char* bytes, int32_t length,
                      ArenaHandle element, ArenaHandle chunk, int32_t position) {
  const NameText text{bytes, length};
  const ArenaHandle entry = Doc_HashLookup(tree, tables.exact, &text);
  if (!entry) return;
  Doc_IndexRemoveOccurrence(tree, entry, element, chunk, position);
  if (!FirstChild(tree, entry)) Doc_IndexDropEntry(tree, tables.exact, tables.folded, entry);
}

// The value of an entry to index: 1 read (released by the caller), -1 nothing to index (no kind,
// no value, or a value the converter rejects), 0 out of memory.
struct IndexValue {
  const char* bytes;
  int32_t length;
  int32_t allocated;
};

static int32_t ReadValue(DocTree* tree, CdataFormatter* converter, bool indexed, ArenaHandle chunk,
                         int32_t position, IndexValue* value) {
  DocTextRange range;
  if (!indexed || !EntryValue(tree, chunk, position, &range)) return -1;
  const int32_t got = Doc_GetIndexValue(tree, &range, converter, &value->bytes, &value->length, &value->allocated);
  return got == -6 ? 0 : got < 0 ? -1 : 1;
}

int32_t Doc_IndexAttrEntry(DocTree* tree, CdataFormatter* converter, ArenaHandle element, uint32_t kindBits,
                           int32_t scope, ArenaHandle chunk, int32_t position) {
  const uint32_t idKinds = kindBits & (DOC_INDEX_KIND_ID | DOC_INDEX_KIND_NAME);
  const bool isClass = (kindBits & DOC_INDEX_KIND_CLASS) != 0;
  IndexValue value;
  const int32_t got = ReadValue(tree, converter, idKinds || isClass, chunk, position, &value);
  if (got <= 0) return got == 0 ? 0 : 1;
  const char* bytes = value.bytes;
  int32_t length = value.length;
  int32_t result = 1;
  if (idKinds && length > 0) {
    result = AddKey(tree, TablesFor(tree, idKinds), bytes, length, element, chunk, position, idKinds, scope);
  }
  if (isClass && result) {
    TrimClassValue(&bytes, &length);
    const IndexTables tables = TablesFor(tree, DOC_INDEX_KIND_CLASS);
    const int32_t tokens = ForEachToken(bytes, length, [&](const char* token, int32_t tokenLength) {
      return AddKey(tree, tables, token, tokenLength, element, chunk, position, DOC_INDEX_KIND_CLASS, scope) ? 0 : -1;
    });
    if (tokens < 0) result = 0;
    if (AttrChunk* payload = Doc_ChunkPayload(tree, chunk)) {
      if (tokens > 1) payload->bits |= ATTR_BIT_MULTI_CLASS;
      else if (tokens >= 0) payload->bits &= ~ATTR_BIT_MULTI_CLASS;
    }
  }
  Doc_ReleaseIndexValue(tree, value.bytes, value.allocated);
  return result;
}

int32_t Doc_UnindexAttrEntry(DocTree* tree, CdataFormatter* converter, ArenaHandle element, uint32_t kindBits,
                             ArenaHandle chunk, int32_t position) {
  const uint32_t idKinds = kindBits & (DOC_INDEX_KIND_ID | DOC_INDEX_KIND_NAME);
  const bool isClass = (kindBits & DOC_INDEX_KIND_CLASS) != 0;
  IndexValue value;
  const int32_t got = ReadValue(tree, converter, idKinds || isClass, chunk, position, &value);
  if (got <= 0) return got == 0 ? 0 : 1;
  const char* bytes = value.bytes;
  int32_t length = value.length;
  if (idKinds && length > 0) RemoveKey(tree, TablesFor(tree, idKinds), bytes, length, element, chunk, position);
  if (isClass) {
    TrimClassValue(&bytes, &length);
    const IndexTables tables = TablesFor(tree, DOC_INDEX_KIND_CLASS);
    const AttrChunk* payload = Doc_ChunkPayload(tree, chunk);
    if (payload && !(payload->bits & ATTR_BIT_MULTI_CLASS)) {
      if (length > 0) RemoveKey(tree, tables, bytes, length, element, chunk, position);
    } else {
      ForEachToken(bytes, length, [&](const char* token, int32_t tokenLength) {
        RemoveKey(tree, tables, token, tokenLength, element, chunk, position);
        return 0;
      });
    }
  }
  Doc_ReleaseIndexValue(tree, value.bytes, value.allocated);
  return 1;
}

// Runs one pass over the element's chunks whose summary meets mask, from the first (or only the
// one given); index non-zero indexes.
static int32_t VisitElement(DocTree* tree, CdataFormatter* converter, ArenaHandle element, uint32_t mask,
                            bool index, ArenaHandle only = 0) {
  const DocElementPayload* element0 = Doc_ElementPayload(tree, element);
  if (!element0) return 1;
  const NameRef elementName = element0->name;
  int32_t result = 1;
  for (ArenaHandle chunk = only ? only : element0->firstChunk; chunk; chunk = only ? 0 : Doc_NextChunk(tree, chunk)) {
    const AttrChunk* payload = Doc_ChunkPayload(tree, chunk);
    if (!(payload->bits & mask)) continue;
    uint32_t produced = 0;
    for (int32_t position = 0; position < Doc_ChunkPayload(tree, chunk)->count; position++) {
      const AttrEntry entry = Doc_ChunkPayload(tree, chunk)->entries[position];
      if (!Doc_EntryHasName(&entry)) continue;
      int32_t scope = 0;
      const uint32_t bits = static_cast<uint32_t>(Doc_ClassifyAttr(&elementName, &entry.name, &scope));
      produced |= bits;
      if (!(bits & mask)) continue;
      const int32_t done = index ? Doc_IndexAttrEntry(tree, converter, element, bits & mask, scope, chunk, position)
                                 : Doc_UnindexAttrEntry(tree, converter, element, bits & mask, chunk, position);
      if (!done) result = 0;
    }
    AttrChunk* after = Doc_ChunkPayload(tree, chunk);
    if (index) after->bits &= ~(mask & ~produced & ~ATTR_BIT_MULTI_CLASS);
    else if (mask & ATTR_BIT_CLASS) after->bits &= ~ATTR_BIT_MULTI_CLASS;
    if (!result) break;
  }
  return result;
}

int32_t Doc_IndexElement(DocTree* tree, CdataFormatter* converter, ArenaHandle element, uint32_t mask) {
  return VisitElement(tree, converter, element, mask, true);
}

int32_t Doc_UnindexElement(DocTree* tree, CdataFormatter* converter, ArenaHandle element, uint32_t mask) {
  return VisitElement(tree, converter, element, mask, false);
}

int32_t Doc_IndexChunk(DocTree* tree, CdataFormatter* converter, ArenaHandle element, ArenaHandle chunk,
                       uint32_t mask) {
  return chunk ? VisitElement(tree, converter, element, mask, true, chunk) : 1;
}

int32_t Doc_UnindexChunk(DocTree* tree, CdataFormatter* converter, ArenaHandle element, ArenaHandle chunk,
                         uint32_t mask) {
  return chunk ? VisitElement(tree, converter, element, mask, false, chunk) : 1;
}

// ---- Lookups ----

// The occurrence after `after` (0: the first) of the entry (single) or of the group's entries.
static ArenaHandle NextOccurrence(DocTree* tree, ArenaHandle entry, int32_t single, ArenaHandle after) {
  ArenaHandle next;
  ArenaHandle exact;
  if (after) {
    next = NextSibling(tree, after);
    exact = Parent(tree, after);
  } else {
    exact = single ? entry : FirstChild(tree, entry);
    next = exact ? FirstChild(tree, exact) : 0;
  }
  while (!next && !single && exact) {
    exact = NextSibling(tree, exact);
    next = exact ? FirstChild(tree, exact) : 0;
  }
  return next;
}

static bool KindAndScopeMatch(const DocIndexOccurrence* o, uint32_t kindMask, int32_t scopeMask) {
  return (o->kind & kindMask) != 0 && (scopeMask == 0 || (o->scope & scopeMask) != 0);
}

ArenaHandle Doc_FindNodeByFlags(DocTree* tree, ArenaHandle entry, int32_t single, ArenaHandle after,
                                uint32_t kindMask, int32_t scopeMask, ArenaHandle* element) {
  return Doc_FindRelatedOccurrence(tree, entry, single, after, 0, 0, DOC_REL_ANY, kindMask, scopeMask, element);
}

static ArenaHandle Climb(DocTree* tree, ArenaHandle node, int32_t levels) {
  for (; node && levels > 0; levels--) node = Parent(tree, node);
  return node;
}

static bool Related(DocTree* tree, const DocIndexOccurrence* o, ArenaHandle context, int32_t contextDepth,
                    int32_t relation) {
  if (relation == DOC_REL_ANY) return true;
  if (o->element == context) return (relation & DOC_REL_SELF) != 0;
  if ((relation & DOC_REL_ANCESTOR) && o->depth < contextDepth &&
      Climb(tree, context, contextDepth - o->depth) == o->element)
    return true;
  if ((relation & DOC_REL_DESCENDANT) && o->depth > contextDepth &&
      Climb(tree, o->element, o->depth - contextDepth) == context)
    return true;
  return (relation & DOC_REL_EARLIER_SIBLING) && o->depth == contextDepth &&
         Doc_IsEarlierSibling(tree, o->element, context);
}

ArenaHandle Doc_FindRelatedOccurrence(DocTree* tree, ArenaHandle entry, int32_t single, ArenaHandle after,
                                      ArenaHandle context, int32_t contextDepth, int32_t relation, uint32_t kindMask,
                                      int32_t scopeMask, ArenaHandle* element) {
  if (element) *element = 0;
  if (!entry) return 0;
  for (ArenaHandle o = NextOccurrence(tree, entry, single, after); o; o = NextOccurrence(tree, entry, single, o)) {
    const DocIndexOccurrence* payload = OccurrenceOf(tree, o);
    if (!KindAndScopeMatch(payload, kindMask, scopeMask)) continue;
    if (!Related(tree, payload, context, contextDepth, relation)) continue;
    if (element) *element = payload->element;
    return o;
  }
  return 0;
}
