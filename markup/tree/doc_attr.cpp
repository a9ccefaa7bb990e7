// Attribute chunks: writing, single-entry edits, merging, cloning and reading.
#include "markup/tree/doc_attr.h"

#include "foundation/text/str_prim.h"
#include "markup/html/vocab_registry.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "markup/xml/sax_attr_list.h"

AttrChunk* Doc_ChunkPayload(DocTree* tree, ArenaHandle chunk) {
  return chunk ? static_cast<AttrChunk*>(Tree_GetPayload(tree, chunk)) : nullptr;
}

ArenaHandle Doc_NextChunk(DocTree* tree, ArenaHandle chunk) {
  TreeNode* links = chunk ? Tree_GetNode(tree, chunk) : nullptr;
  return links ? links->firstChild : 0;
}

ArenaHandle Doc_NewAttrChunk(DocTree* tree, int32_t capacity) {
  if (capacity < 1 || capacity > ATTR_CHUNK_MAX) return 0;
  ArenaHandle chunk = Tree_NewNode(tree, Attr_ChunkSize(capacity));
  if (!chunk) return 0;
  AttrChunk* payload = Doc_ChunkPayload(tree, chunk);
  payload->bits = 0;
  payload->count = 0;
  payload->capacity = capacity;
  payload->nameIndex = 0;
  return chunk;
}

// Links child as the only child of parent (the next chunk of the chain).
static void LinkNextChunk(DocTree* tree, ArenaHandle parent, ArenaHandle child) {
  Tree_InsertBefore(tree, parent, 0, child);
}

// The shared body of the puts: the namespace record is already made (or 0).
static int32_t PutEntry(ArenaHandle chunk, DocTree* tree, const NameRef* name, const char* value, int32_t length,
                        int32_t valueIsPoolRange, uint32_t bits, ArenaHandle namespaceRecord) {
  AttrChunk* payload = Doc_ChunkPayload(tree, chunk);
  // A chunk never grows in place: an entry beyond its capacity would be written past the record.
  if (!payload || payload->count >= payload->capacity) return 0;
  uint32_t offset = ATTR_NO_VALUE, stored = 0;
  if (valueIsPoolRange) {
    offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    stored = static_cast<uint32_t>(length);
  } else if (value) {
    if (!Doc_StoreText(tree, value, length, TEXT_POOL_PRE, &offset, &stored)) return 0;
  }
  NameRef copy;
  Doc_CopyNameRef(&copy, name);
  payload = Doc_ChunkPayload(tree, chunk);  // the store may have moved the page
  AttrEntry* entry = &payload->entries[payload->count];
  entry->name = copy;
  entry->valueOffset = offset;
  entry->valueLength = stored;
  entry->namespaceRecord = namespaceRecord;
  payload->count++;
  payload->bits |= bits;
  if (Doc_NameRefInterns(name)) tree->flags |= DOC_TREE_INTERNED_NAMES;
  return 1;
}

int32_t Doc_PutAttrEntry(ArenaHandle chunk, DocTree* tree, const NameRef* name, const char* value, int32_t length,
                         int32_t valueIsPoolRange, uint32_t bits) {
  return PutEntry(chunk, tree, name, value, length, valueIsPoolRange, bits, 0);
}

int32_t Doc_PutAttrEntryNs(ArenaHandle chunk, DocTree* tree, const NameRef* name, const NameText* namespaceName,
                           const NameText* prefix, const char* value, int32_t length, uint32_t bits) {
  ArenaHandle record = Doc_InternNamespace(tree, namespaceName, prefix);
  if (!record) return 0;
  return PutEntry(chunk, tree, name, value, length, 0, bits, record);
}

int32_t Doc_AddHtmlAttrEntry(ArenaHandle chunk, DocTree* tree, const AttrTypeRecord* attrRecord, const char* value,
                             int32_t length) {
  if (!tree->context || !tree->context->registry || !attrRecord) return 0;
  NameRef ref;
  if (!Doc_InitNameRef(&ref, &tree->context->registry->vocabularies[2], attrRecord)) return 0;
  const uint32_t bits = static_cast<uint32_t>(Doc_HtmlClassifyById(-1, Doc_RecordId(attrRecord), nullptr));
  return PutEntry(chunk, tree, &ref, value, length, 0, bits, 0);
}

// ---- Name indexes ----
//
// A chain of ATTR_INDEX_MIN_CHUNKS chunks or more gets a name index the first time it is searched by
// name, so that setting, reading and removing attributes of distinct names stays linear in their
// number: an open-addressed table of (folded name hash, sequence), an entry's sequence being its
// place in the chain (chunk ordinal * ATTR_CHUNK_MAX + position), beside the chain's chunks in order.
// The sequence names the entry only while every chunk but the last is full, which the writer and
// the single-entry insert keep; a search that finds the chain otherwise drops the index and reads
// the chain. A cleared entry's slot is marked removed by the first search that meets it; removed
// slots go when the table is made again.

namespace {

constexpr int32_t ATTR_INDEX_MIN_CHUNKS = 3;
constexpr int32_t ATTR_SLOT_FREE = -1;
constexpr int32_t ATTR_SLOT_REMOVED = -2;

uint64_t g_attrNameCompares = 0;

}  // namespace

struct AttrNameSlot {
  uint32_t hash;      // Str_HashNoCase of the name
  int32_t sequence;   // the entry's place in the chain, or ATTR_SLOT_FREE / ATTR_SLOT_REMOVED
};

struct AttrNameIndex {
  ArenaHandle firstChunk;  // the chain it belongs to
  int32_t entries;         // sequences given: the chain's entries, cleared ones included
  int32_t live;            // slots holding a sequence
  int32_t removed;         // slots marked removed
  int32_t slotCount;       // a power of two
  AttrNameSlot* slots;
  ArenaHandle* chunks;     // the chain's chunks in order
  int32_t chunkCount;
  int32_t chunkRoom;
};

uint64_t Doc_AttrNameCompares() { return g_attrNameCompares; }

static uint32_t SlotOf(uint32_t hash, int32_t slotCount) {
  return (hash * 0x9E3779B1u) >> 7 & static_cast<uint32_t>(slotCount - 1);
}

static void FreeNameIndex(AttrNameIndex* index) {
  if (!index) return;
  if (index->slots) Mem_Free(index->slots);
  if (index->chunks) Mem_Free(index->chunks);
  Mem_Free(index);
}

// Drops the index of the chain that starts with firstChunk, when it has one.
static void DropNameIndex(DocTree* tree, ArenaHandle firstChunk) {
  AttrChunk* first = Doc_ChunkPayload(tree, firstChunk);
  if (!first || first->nameIndex <= 0) return;
  const int32_t slot = first->nameIndex - 1;
  first->nameIndex = 0;
  if (slot >= tree->attrIndexSlots || !tree->attrIndexes[slot] || tree->attrIndexes[slot]->firstChunk != firstChunk)
    return;
  FreeNameIndex(tree->attrIndexes[slot]);
  tree->attrIndexes[slot] = nullptr;
}

void Doc_FreeAttrNameIndexes(DocTree* tree) {
  for (int32_t i = 0; i < tree->attrIndexSlots; i++) FreeNameIndex(tree->attrIndexes[i]);
  if (tree->attrIndexes) Mem_Free(tree->attrIndexes);
  tree->attrIndexes = nullptr;
  tree->attrIndexSlots = 0;
}

// Puts (hash, sequence) in a free or removed slot; the table has room (PlaceRoom).
static void PlaceSlot(AttrNameIndex* index, uint32_t hash, int32_t sequence) {
  const uint32_t mask = static_cast<uint32_t>(index->slotCount - 1);
  for (uint32_t at = SlotOf(hash, index->slotCount);; at = (at + 1) & mask) {
    AttrNameSlot* slot = &index->slots[at];
    if (slot->sequence >= 0) continue;
    if (slot->sequence == ATTR_SLOT_REMOVED) index->removed--;
    *slot = AttrNameSlot{hash, sequence};
    index->live++;
    return;
  }
}

// Makes room for one more slot: the table made again, twice as large when its live slots call for it
// (removed slots dropped). false when memory ran out.
static bool PlaceRoom(AttrNameIndex* index) {
  if (index->slots && (index->live + index->removed + 1) * 2 <= index->slotCount) return true;
  int32_t count = 64;
  while (count < (index->live + 1) * 4) count *= 2;
  AttrNameSlot* slots = static_cast<AttrNameSlot*>(Mem_Alloc(count * static_cast<int32_t>(sizeof(AttrNameSlot))));
  if (!slots) return false;
  for (int32_t i = 0; i < count; i++) slots[i] = AttrNameSlot{0, ATTR_SLOT_FREE};
  AttrNameSlot* old = index->slots;
  const int32_t oldCount = index->slotCount;
  index->slots = slots;
  index->slotCount = count;
  index->live = index->removed = 0;
  for (int32_t i = 0; i < oldCount; i++)
    if (old[i].sequence >= 0) PlaceSlot(index, old[i].hash, old[i].sequence);
  if (old) Mem_Free(old);
  return true;
}

static bool AddChunkToIndex(AttrNameIndex* index, ArenaHandle chunk) {
  if (index->chunkCount == index->chunkRoom) {
    const int32_t room = index->chunkRoom ? index->chunkRoom * 2 : 8;
    void* grown = index->chunks ? Mem_Realloc(index->chunks, room * static_cast<int32_t>(sizeof(ArenaHandle)))
                                : Mem_Alloc(room * static_cast<int32_t>(sizeof(ArenaHandle)));
    if (!grown) return false;
    index->chunks = static_cast<ArenaHandle*>(grown);
    index->chunkRoom = room;
  }
  index->chunks[index->chunkCount++] = chunk;
  return true;
}

// The folded hash of an entry's name; false when it has none.
static bool EntryNameHash(const NameRef* name, uint32_t* hash) {
  NameText text;
  if (!Doc_GetRefName(name, 0, &text)) return false;
  *hash = Str_HashNoCase(text.bytes, text.length);
  Doc_ReleaseRefName(name, 0);
  return true;
}

// Gives the entry the next sequence; false when memory ran out.
static bool IndexEntry(AttrNameIndex* index, const AttrEntry* entry) {
  const int32_t sequence = index->entries++;
  uint32_t hash = 0;
  if (!Doc_EntryHasName(entry) || !EntryNameHash(&entry->name, &hash)) return true;
  if (!PlaceRoom(index)) return false;
  PlaceSlot(index, hash, sequence);
  return true;
}

// A slot of the tree's block for the index (the block grown as needed), or -1.
static int32_t RegisterNameIndex(DocTree* tree, AttrNameIndex* index) {
  for (int32_t i = 0; i < tree->attrIndexSlots; i++) {
    if (tree->attrIndexes[i]) continue;
    tree->attrIndexes[i] = index;
    return i;
  }
  const int32_t slots = tree->attrIndexSlots ? tree->attrIndexSlots * 2 : 8;
  void* grown = tree->attrIndexes
                    ? Mem_Realloc(tree->attrIndexes, slots * static_cast<int32_t>(sizeof(AttrNameIndex*)))
                    : Mem_Alloc(slots * static_cast<int32_t>(sizeof(AttrNameIndex*)));
  if (!grown) return -1;
  tree->attrIndexes = static_cast<AttrNameIndex**>(grown);
  for (int32_t i = tree->attrIndexSlots; i < slots; i++) tree->attrIndexes[i] = nullptr;
  const int32_t slot = tree->attrIndexSlots;
  tree->attrIndexSlots = slots;
  tree->attrIndexes[slot] = index;
  return slot;
}

// The chain's index when it holds: the chain still has the shape it was indexed in. Else null (an
// index that no longer holds is dropped).
static AttrNameIndex* HeldNameIndex(DocTree* tree, ArenaHandle firstChunk) {
  AttrChunk* first = Doc_ChunkPayload(tree, firstChunk);
  if (!first || first->nameIndex <= 0) return nullptr;
  const int32_t slot = first->nameIndex - 1;
  AttrNameIndex* index = slot < tree->attrIndexSlots ? tree->attrIndexes[slot] : nullptr;
  if (!index || index->firstChunk != firstChunk) {
    first->nameIndex = 0;
    return nullptr;
  }
  const ArenaHandle last = index->chunks[index->chunkCount - 1];
  const AttrChunk* lastPayload = Doc_ChunkPayload(tree, last);
  if (!lastPayload || Doc_NextChunk(tree, last) ||
      lastPayload->count != index->entries - (index->chunkCount - 1) * ATTR_CHUNK_MAX) {
    DropNameIndex(tree, firstChunk);
    return nullptr;
  }
  return index;
}

// The chain's index, made now when the chain is long enough to want one and has the shape for it;
// null for a short chain or when memory ran out (the chain is read whole then).
static AttrNameIndex* ChainNameIndex(DocTree* tree, ArenaHandle firstChunk) {
  if (AttrNameIndex* held = HeldNameIndex(tree, firstChunk)) return held;
  int32_t chunks = 0;
  for (ArenaHandle chunk = firstChunk; chunk && chunks < ATTR_INDEX_MIN_CHUNKS; chunk = Doc_NextChunk(tree, chunk))
    chunks++;
  if (chunks < ATTR_INDEX_MIN_CHUNKS) return nullptr;
  for (ArenaHandle chunk = firstChunk; Doc_NextChunk(tree, chunk); chunk = Doc_NextChunk(tree, chunk))
    if (Doc_ChunkPayload(tree, chunk)->count != ATTR_CHUNK_MAX) return nullptr;  // merged chains
  AttrNameIndex* index = static_cast<AttrNameIndex*>(Mem_Alloc(static_cast<int32_t>(sizeof(AttrNameIndex))));
  if (!index) return nullptr;
  *index = AttrNameIndex{firstChunk, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
  bool made = true;
  for (ArenaHandle chunk = firstChunk; chunk && made; chunk = Doc_NextChunk(tree, chunk)) {
    made = AddChunkToIndex(index, chunk);
    // The payload is read again for each entry: the index's blocks are allocated on the way, and
    // the tree's pages may move.
    for (int32_t i = 0; made && i < Doc_ChunkPayload(tree, chunk)->count; i++)
      made = IndexEntry(index, &Doc_ChunkPayload(tree, chunk)->entries[i]);
  }
  const int32_t slot = made ? RegisterNameIndex(tree, index) : -1;
  if (slot < 0) {
    FreeNameIndex(index);
    return nullptr;
  }
  Doc_ChunkPayload(tree, firstChunk)->nameIndex = slot + 1;
  return index;
}

// The first entry in chain order whose name hashes to hash and satisfies the test: its sequence,
// or -1. Slots of cleared entries met on the way are marked removed.
template <typename Test>
static int32_t SearchNameIndex(DocTree* tree, AttrNameIndex* index, uint32_t hash, Test test) {
  const uint32_t mask = static_cast<uint32_t>(index->slotCount - 1);
  int32_t best = -1;
  for (uint32_t at = SlotOf(hash, index->slotCount);; at = (at + 1) & mask) {
    AttrNameSlot* slot = &index->slots[at];
    if (slot->sequence == ATTR_SLOT_FREE) break;
    if (slot->sequence < 0 || slot->hash != hash || (best >= 0 && slot->sequence > best)) continue;
    const AttrChunk* payload = Doc_ChunkPayload(tree, index->chunks[slot->sequence / ATTR_CHUNK_MAX]);
    const AttrEntry* entry = &payload->entries[slot->sequence % ATTR_CHUNK_MAX];
    if (!Doc_EntryHasName(entry)) {
      slot->sequence = ATTR_SLOT_REMOVED;
      index->live--;
      index->removed++;
      continue;
    }
    if (test(entry)) best = slot->sequence;
  }
  return best;
}

// ---- The writer ----

static void PinCurrent(AttrWriter* writer) {
  writer->pinned = nullptr;
  writer->pinnedPage = nullptr;
  if (!writer->currentChunk) return;
  uint8_t* record = static_cast<uint8_t*>(Arena_LockRecord(writer->tree, writer->currentChunk, &writer->pinnedPage));
  if (record) writer->pinned = reinterpret_cast<AttrChunk*>(record + TREE_PAYLOAD_OFFSET);
}

static void UnpinCurrent(AttrWriter* writer) {
  if (writer->pinnedPage) Mem_Unlock(writer->pinnedPage);
  writer->pinned = nullptr;
  writer->pinnedPage = nullptr;
}

int32_t Doc_BeginAttrWriter(AttrWriter* writer, DocTree* tree, int32_t total) {
  *writer = AttrWriter{tree, 0, 0, 0, nullptr, nullptr};
  if (total < 1) return 1;
  const int32_t first = total < ATTR_CHUNK_MAX ? total : ATTR_CHUNK_MAX;
  ArenaHandle chunk = Doc_NewAttrChunk(tree, first);
  if (!chunk) return 0;
  writer->firstChunk = chunk;
  writer->currentChunk = chunk;
  writer->remaining = total - first;
  PinCurrent(writer);
  return 1;
}

// Makes room for one more entry: a new chunk when the current one is full.
static int32_t WriterRoom(AttrWriter* writer) {
  if (!writer->currentChunk) return 0;
  AttrChunk* current = Doc_ChunkPayload(writer->tree, writer->currentChunk);
  if (current->count < current->capacity) return 1;
  if (current->count < ATTR_CHUNK_MAX || writer->remaining < 1) return 0;  // more than announced
  UnpinCurrent(writer);
  const int32_t size = writer->remaining < ATTR_CHUNK_MAX ? writer->remaining : ATTR_CHUNK_MAX;
  ArenaHandle chunk = Doc_NewAttrChunk(writer->tree, size);
  if (!chunk) {
    PinCurrent(writer);
    return 0;
  }
  LinkNextChunk(writer->tree, writer->currentChunk, chunk);
  writer->currentChunk = chunk;
  writer->remaining -= size;
  PinCurrent(writer);
  return 1;
}

int32_t Doc_AddAttrEntry(AttrWriter* writer, const NameRef* name, const char* value, int32_t length,
                         int32_t valueIsPoolRange, uint32_t bits) {
  if (!WriterRoom(writer)) return 0;
  return PutEntry(writer->currentChunk, writer->tree, name, value, length, valueIsPoolRange, bits, 0);
}

int32_t Doc_AddAttrEntryNs(AttrWriter* writer, const NameRef* name, const NameText* namespaceName,
                           const NameText* prefix, const char* value, int32_t length, uint32_t bits) {
  if (!WriterRoom(writer)) return 0;
  return Doc_PutAttrEntryNs(writer->currentChunk, writer->tree, name, namespaceName, prefix, value, length, bits);
}

void Doc_EndAttrWriter(AttrWriter* writer, ArenaHandle* firstChunk) {
  UnpinCurrent(writer);
  if (firstChunk) {
    *firstChunk = writer->firstChunk;
  } else {
    Doc_FreeAttrChunks(writer->tree, writer->firstChunk);
  }
  writer->firstChunk = 0;
  writer->currentChunk = 0;
}

// ---- Single entries ----

static AttrEntry* EntryAt(DocTree* tree, ArenaHandle chunk, int32_t position) {
  AttrChunk* payload = Doc_ChunkPayload(tree, chunk);
  if (!payload || position < 0 || position >= payload->count) return nullptr;
  return &payload->entries[position];
}

// The parent chunk of a chunk, or 0 when it is the element's first.
static ArenaHandle ParentChunk(DocTree* tree, ArenaHandle chunk) {
  TreeNode* links = Tree_GetNode(tree, chunk);
  return links ? links->parent : 0;
}

static int32_t InsertEntry(DocTree* tree, ArenaHandle element, ArenaHandle lastChunk, const NameText* namespaceName,
                           const NameText* prefix, const NameRef* name, const char* value, int32_t length,
                           uint32_t bits);

// Keeps the element's name index after an insert: the last chunk replaced by a larger one
// (replaced) or a chunk added after it; the new entry is the chain's last.
static void IndexInsertedEntry(DocTree* tree, ArenaHandle firstChunk, AttrNameIndex* index, ArenaHandle lastChunk,
                               bool replaced) {
  ArenaHandle chunk = replaced ? 0 : Doc_NextChunk(tree, lastChunk);
  bool kept = index->chunks[index->chunkCount - 1] == lastChunk && lastChunk != firstChunk;
  if (kept && replaced) {
    // The replacement took the old chunk's place below its parent.
    chunk = Doc_NextChunk(tree, index->chunks[index->chunkCount - 2]);
    index->chunks[index->chunkCount - 1] = chunk;
  } else if (kept) {
    kept = chunk && AddChunkToIndex(index, chunk);
  }
  const AttrChunk* payload = kept ? Doc_ChunkPayload(tree, chunk) : nullptr;
  if (!payload || !IndexEntry(index, &payload->entries[payload->count - 1])) DropNameIndex(tree, firstChunk);
}

int32_t Doc_InsertAttrEntry(DocTree* tree, ArenaHandle element, ArenaHandle lastChunk, const NameText* namespaceName,
                            const NameText* prefix, const NameRef* name, const char* value, int32_t length,
                            uint32_t bits) {
  if (!Doc_ElementPayload(tree, element)) return 0;
  const ArenaHandle firstChunk = Doc_ElementPayload(tree, element)->firstChunk;
  if (AttrNameIndex* index = firstChunk ? HeldNameIndex(tree, firstChunk) : nullptr) {
    const bool replaced = Doc_ChunkHasRoom(tree, lastChunk) != 0;
    if (!InsertEntry(tree, element, lastChunk, namespaceName, prefix, name, value, length, bits)) return 0;
    IndexInsertedEntry(tree, firstChunk, index, lastChunk, replaced);
    return 1;
  }
  return InsertEntry(tree, element, lastChunk, namespaceName, prefix, name, value, length, bits);
}

// The insert itself.
static int32_t InsertEntry(DocTree* tree, ArenaHandle element, ArenaHandle lastChunk, const NameText* namespaceName,
                           const NameText* prefix, const NameRef* name, const char* value, int32_t length,
                           uint32_t bits) {
  ArenaHandle record = 0;
  if (namespaceName) {
    record = Doc_InternNamespace(tree, namespaceName, prefix);
    if (!record) return 0;
  }
  AttrChunk* old = Doc_ChunkPayload(tree, lastChunk);
  if (old && old->count < ATTR_CHUNK_MAX) {
    const int32_t count = old->count;
    ArenaHandle chunk = Doc_NewAttrChunk(tree, count + 1);
    if (!chunk) return 0;
    if (!PutEntry(chunk, tree, name, value, length, 0, bits, record)) {
      Tree_FreeSubtree(tree, chunk);
      return 0;
    }
    // The old entries move over ahead of the new one; their names and values change owner.
    AttrChunk* fresh = Doc_ChunkPayload(tree, chunk);
    old = Doc_ChunkPayload(tree, lastChunk);
    const AttrEntry added = fresh->entries[0];
    for (int32_t i = 0; i < count; i++) fresh->entries[i] = old->entries[i];
    fresh->entries[count] = added;
    fresh->count = count + 1;
    fresh->bits |= old->bits;
    ArenaHandle parent = ParentChunk(tree, lastChunk);
    if (ArenaHandle after = Doc_NextChunk(tree, lastChunk)) {  // keep a chain that goes on
      Tree_Unlink(tree, after);
      LinkNextChunk(tree, chunk, after);
    }
    Tree_FreeSubtree(tree, lastChunk);
    if (parent) {
      LinkNextChunk(tree, parent, chunk);
    } else {
      Doc_ElementPayload(tree, element)->firstChunk = chunk;
    }
    return 1;
  }
  ArenaHandle chunk = Doc_NewAttrChunk(tree, 1);
  if (!chunk) return 0;
  if (!PutEntry(chunk, tree, name, value, length, 0, bits, record)) {
    Tree_FreeSubtree(tree, chunk);
    return 0;
  }
  if (lastChunk) {
    LinkNextChunk(tree, lastChunk, chunk);
  } else {
    Doc_ElementPayload(tree, element)->firstChunk = chunk;
  }
  return 1;
}

static int32_t SetValue(DocTree* tree, ArenaHandle chunk, int32_t position, const char* value, int32_t length,
                        ArenaHandle record, bool setRecord) {
  if (!EntryAt(tree, chunk, position)) return 0;
  uint32_t offset = ATTR_NO_VALUE, stored = 0;
  if (value && !Doc_StoreText(tree, value, length, TEXT_POOL_PRE, &offset, &stored)) return 0;
  AttrEntry* entry = EntryAt(tree, chunk, position);
  const uint32_t oldOffset = entry->valueOffset;
  const uint32_t oldLength = entry->valueLength;
  entry->valueOffset = offset;
  entry->valueLength = stored;
  if (setRecord) entry->namespaceRecord = record;
  if (oldOffset != ATTR_NO_VALUE) Doc_ReleaseText(tree, oldOffset, oldLength);
  return 1;
}

int32_t Doc_SetEntryValue(DocTree* tree, ArenaHandle chunk, int32_t position, const char* value, int32_t length) {
  return SetValue(tree, chunk, position, value, length, 0, false);
}

int32_t Doc_SetEntryValueNs(DocTree* tree, ArenaHandle chunk, int32_t position, const NameText* namespaceName,
                            const NameText* prefix, const char* value, int32_t length) {
  if (!EntryAt(tree, chunk, position)) return 0;
  ArenaHandle record = Doc_InternNamespace(tree, namespaceName, prefix);
  if (!record) return 0;
  return SetValue(tree, chunk, position, value, length, record, true);
}

void Doc_ClearAttrEntry(DocTree* tree, ArenaHandle chunk, int32_t position) {
  AttrEntry* entry = EntryAt(tree, chunk, position);
  if (!entry) return;
  const uint32_t offset = entry->valueOffset;
  const uint32_t length = entry->valueLength;
  Doc_ReleaseNameRef(&entry->name);
  entry->valueOffset = ATTR_NO_VALUE;
  entry->valueLength = 0;
  entry->namespaceRecord = 0;
  if (offset != ATTR_NO_VALUE) Doc_ReleaseText(tree, offset, length);
}

void Doc_FreeAttrChunks(DocTree* tree, ArenaHandle firstChunk) {
  DropNameIndex(tree, firstChunk);
  ArenaHandle chunk = firstChunk;
  while (chunk) {
    AttrChunk* payload = Doc_ChunkPayload(tree, chunk);
    if (!payload) break;
    for (int32_t i = 0; i < payload->count; i++) {
      AttrEntry* entry = &payload->entries[i];
      Doc_ReleaseNameRef(&entry->name);
      if (entry->valueOffset != ATTR_NO_VALUE) Doc_ReleaseText(tree, entry->valueOffset, entry->valueLength);
      entry->valueOffset = ATTR_NO_VALUE;
    }
    ArenaHandle next = Doc_NextChunk(tree, chunk);
    if (next) Tree_Unlink(tree, next);
    Tree_FreeSubtree(tree, chunk);
    chunk = next;
  }
}

// The last chunk of a chain (0 for none).
static ArenaHandle LastChunk(DocTree* tree, ArenaHandle chunk) {
  ArenaHandle last = chunk;
  for (ArenaHandle next = Doc_NextChunk(tree, chunk); next; next = Doc_NextChunk(tree, next)) last = next;
  return last;
}

// 1 when a named entry of the chain matches the name.
static bool ChainHasName(DocTree* tree, ArenaHandle first, const NameRef* name) {
  for (ArenaHandle chunk = first; chunk; chunk = Doc_NextChunk(tree, chunk)) {
    AttrChunk* payload = Doc_ChunkPayload(tree, chunk);
    for (int32_t i = 0; i < payload->count; i++) {
      const AttrEntry* entry = &payload->entries[i];
      if (Doc_EntryHasName(entry) && Doc_NameRefsMatch(&entry->name, name, 0)) return true;
    }
  }
  return false;
}

int32_t Doc_MergeAttrChunks(DocTree* tree, ArenaHandle element, ArenaHandle newChunks) {
  DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (!payload || !newChunks) return 1;
  const ArenaHandle first = payload->firstChunk;
  if (!first) {
    payload->firstChunk = newChunks;
    return 1;
  }
  int32_t remaining = 0;
  for (ArenaHandle chunk = newChunks; chunk; chunk = Doc_NextChunk(tree, chunk)) {
    const int32_t count = Doc_ChunkPayload(tree, chunk)->count;
    for (int32_t i = 0; i < count; i++) {
      AttrEntry* entry = &Doc_ChunkPayload(tree, chunk)->entries[i];
      if (!Doc_EntryHasName(entry)) continue;
      if (ChainHasName(tree, first, &entry->name)) {
        Doc_ClearAttrEntry(tree, chunk, i);  // the element's value wins
      } else {
        remaining++;
      }
    }
  }
  if (remaining) {
    DropNameIndex(tree, first);  // the merged chunks need not be full
    LinkNextChunk(tree, LastChunk(tree, first), newChunks);
  } else {
    Doc_FreeAttrChunks(tree, newChunks);
  }
  return 1;
}

// Interns the texts of a namespace record of another tree in this one.
static ArenaHandle CopyNamespace(DocTree* tree, DocTree* fromTree, ArenaHandle fromRecord) {
  ArenaHandle record = 0;
  return Doc_ImportNamespace(tree, fromTree, fromRecord, &record) ? record : 0;
}

int32_t Doc_CloneAttrChunks(DocTree* tree, DocTree* fromTree, ArenaHandle firstChunk, ArenaHandle* copy) {
  *copy = 0;
  ArenaHandle first = 0, previous = 0;
  for (ArenaHandle from = firstChunk; from; from = Doc_NextChunk(fromTree, from)) {
    ArenaHandle chunk = Doc_NewAttrChunk(tree, Doc_ChunkPayload(fromTree, from)->capacity);
    if (!chunk) goto failed;
    if (previous) {
      LinkNextChunk(tree, previous, chunk);
    } else {
      first = chunk;
    }
    previous = chunk;
    Doc_ChunkPayload(tree, chunk)->bits = Doc_ChunkPayload(fromTree, from)->bits;
    const int32_t count = Doc_ChunkPayload(fromTree, from)->count;
    for (int32_t i = 0; i < count; i++) {
      const AttrEntry source = Doc_ChunkPayload(fromTree, from)->entries[i];
      if (!Doc_EntryHasName(&source)) continue;
      ArenaHandle record = 0;
      if (source.namespaceRecord) {
        record = CopyNamespace(tree, fromTree, source.namespaceRecord);
        if (!record) goto failed;
      }
      int32_t offset = static_cast<int32_t>(ATTR_NO_VALUE), stored = 0;
      if (source.valueOffset != ATTR_NO_VALUE &&
          !Buf_TextPoolCopy(&tree->text, &fromTree->text, static_cast<int32_t>(source.valueOffset),
                            static_cast<int32_t>(source.valueLength), &offset, &stored))
        goto failed;
      if (!PutEntry(chunk, tree, &source.name, reinterpret_cast<const char*>(static_cast<uintptr_t>(offset)), stored,
                    1, 0, record)) {
        if (source.valueOffset != ATTR_NO_VALUE) Doc_ReleaseText(tree, offset, stored);
        goto failed;
      }
    }
  }
  *copy = first;
  return 1;
failed:
  Doc_FreeAttrChunks(tree, first);
  return 0;
}

// ---- Reading ----

// Pins the chunk's page and positions the iterator at its first entry.
static bool IterEnterChunk(AttrIter* iter, ArenaHandle chunk) {
  MemHandle page = nullptr;
  uint8_t* record = static_cast<uint8_t*>(Arena_LockRecord(iter->tree, chunk, &page));
  if (!record) return false;
  AttrChunk* payload = reinterpret_cast<AttrChunk*>(record + TREE_PAYLOAD_OFFSET);
  iter->chunkPage = page;
  iter->chunk = chunk;
  iter->chunkBits = payload->bits;
  iter->current = payload->entries;
  iter->end = payload->entries + payload->count;
  return true;
}

int32_t Attr_IterBegin(AttrIter* iter, DocTree* tree, ArenaHandle firstChunk) {
  *iter = AttrIter{};
  if (!tree || !firstChunk) return 0;
  iter->tree = tree;
  iter->poolBase = static_cast<const char*>(Mem_Lock(tree->text.block));
  if (!IterEnterChunk(iter, firstChunk)) {
    Mem_Unlock(tree->text.block);
    *iter = AttrIter{};
    return 0;
  }
  return 1;
}

int32_t Attr_IterNext(AttrIter* iter, AttrEntry** entry, const char** value, int32_t* length) {
  if (!iter->chunkPage) return 0;
  while (iter->current >= iter->end) {
    ArenaHandle next = Doc_NextChunk(iter->tree, iter->chunk);
    if (!next) return 0;
    MemHandle old = iter->chunkPage;
    if (!IterEnterChunk(iter, next)) return 0;
    Mem_Unlock(old);
  }
  AttrEntry* current = iter->current++;
  iter->entry = current;
  iter->value = current->valueOffset == ATTR_NO_VALUE ? nullptr : iter->poolBase + current->valueOffset;
  iter->valueLength = static_cast<int32_t>(current->valueLength);
  if (entry) *entry = current;
  if (value) *value = iter->value;
  if (length) *length = iter->valueLength;
  return 1;
}

void Attr_IterEnd(AttrIter* iter) {
  if (!iter->chunkPage) return;
  Mem_Unlock(iter->chunkPage);
  Mem_Unlock(iter->tree->text.block);
  iter->chunkPage = nullptr;
}

void Attr_IterGetNamespace(AttrIter* iter, Atom* namespaceName, Atom* prefix) {
  *namespaceName = 0;
  *prefix = 0;
  if (!iter->entry || !iter->entry->namespaceRecord) return;
  const DocNamespaceRecord* record =
      static_cast<const DocNamespaceRecord*>(Tree_GetPayload(iter->tree, iter->entry->namespaceRecord));
  if (!record) return;
  *namespaceName = record->name;
  *prefix = record->prefix;
}

int32_t Doc_FindAttrInChunks(DocTree* tree, ArenaHandle firstChunk, const char* bytes, int32_t lengthOrId,
                             int32_t vocabularyKind, uint32_t* offset, uint32_t* length, ArenaHandle element,
                             const char*, int32_t* valueKind) {
  for (ArenaHandle chunk = firstChunk; chunk; chunk = Doc_NextChunk(tree, chunk)) {
    AttrChunk* payload = Doc_ChunkPayload(tree, chunk);
    for (int32_t i = 0; i < payload->count; i++) {
      const AttrEntry* entry = &payload->entries[i];
      if (!Doc_EntryHasName(entry) || !Doc_NameRefMatches(&entry->name, bytes, lengthOrId, vocabularyKind, 0))
        continue;
      if (offset) *offset = entry->valueOffset;
      if (length) *length = entry->valueLength;
      if (valueKind) {
        DocElementPayload* owner = Doc_ElementPayload(tree, element);
        *valueKind = owner ? Doc_AttrValueKind(&owner->name, &entry->name, nullptr, 0) : 0;
      }
      return 1;
    }
  }
  return 0;
}

int32_t Doc_FindElementAttr(DocTree* tree, ArenaHandle node, const char* bytes, int32_t lengthOrId,
                            int32_t vocabularyKind, uint32_t* offset, uint32_t* length) {
  DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload) return 0;
  return Doc_FindAttrInChunks(tree, payload->firstChunk, bytes, lengthOrId, vocabularyKind, offset, length, node,
                              nullptr, nullptr);
}

// The test of an entry's name text, counted.
template <typename Test>
static bool NameTest(const AttrEntry* entry, Test test) {
  NameText text;
  if (!Doc_EntryHasName(entry) || !Doc_GetRefName(&entry->name, 0, &text)) return false;
  g_attrNameCompares++;
  const bool found = test(entry, text);
  Doc_ReleaseRefName(&entry->name, 0);
  return found;
}

// The index of the first named entry whose name text satisfies the test (its chunk handed back),
// or -1 with the last chunk of the chain. name is the text the test looks for, up to ASCII case:
// a long chain's index is searched by its hash.
template <typename Test>
static int32_t FindByText(DocTree* tree, ArenaHandle firstChunk, const char* name, int32_t nameLength,
                          uint32_t* offset, uint32_t* valueLength, ArenaHandle* chunkOut, Test test) {
  if (AttrNameIndex* index = firstChunk ? ChainNameIndex(tree, firstChunk) : nullptr) {
    const int32_t sequence = SearchNameIndex(tree, index, Str_HashNoCase(name, nameLength),
                                             [&](const AttrEntry* entry) { return NameTest(entry, test); });
    if (sequence < 0) {
      if (chunkOut) *chunkOut = index->chunks[index->chunkCount - 1];
      return -1;
    }
    const ArenaHandle chunk = index->chunks[sequence / ATTR_CHUNK_MAX];
    const AttrEntry* entry = &Doc_ChunkPayload(tree, chunk)->entries[sequence % ATTR_CHUNK_MAX];
    if (offset) *offset = entry->valueOffset;
    if (valueLength) *valueLength = entry->valueLength;
    if (chunkOut) *chunkOut = chunk;
    return sequence % ATTR_CHUNK_MAX;
  }
  ArenaHandle last = 0;
  for (ArenaHandle chunk = firstChunk; chunk; chunk = Doc_NextChunk(tree, chunk)) {
    last = chunk;
    AttrChunk* payload = Doc_ChunkPayload(tree, chunk);
    for (int32_t i = 0; i < payload->count; i++) {
      const AttrEntry* entry = &payload->entries[i];
      if (!NameTest(entry, test)) continue;
      if (offset) *offset = entry->valueOffset;
      if (valueLength) *valueLength = entry->valueLength;
      if (chunkOut) *chunkOut = chunk;
      return i;
    }
  }
  if (chunkOut) *chunkOut = last;
  return -1;
}

int32_t Doc_FindAttrByName(DocTree* tree, ArenaHandle firstChunk, const char* bytes, int32_t length,
                           uint32_t* offset, uint32_t* valueLength, ArenaHandle* chunkOut) {
  return FindByText(tree, firstChunk, bytes, length, offset, valueLength, chunkOut,
                    [&](const AttrEntry*, const NameText& text) {
                      return Str_EqualNoCase(text.bytes, text.length, bytes, length) != 0;
                    });
}

// 1 when the entry's namespace name is the given one (or it has none and the given one is empty).
static bool NamespaceMatches(DocTree* tree, const AttrEntry* entry, const NameText* namespaceName) {
  const int32_t wanted = namespaceName ? namespaceName->length : 0;
  const DocNamespaceRecord* record =
      entry->namespaceRecord ? static_cast<const DocNamespaceRecord*>(Tree_GetPayload(tree, entry->namespaceRecord))
                             : nullptr;
  if (!record || !record->name) return wanted == 0;
  return Atom_EqualsBytes(record->name, namespaceName ? namespaceName->bytes : nullptr, wanted) != 0;
}

int32_t Doc_FindAttrByNsName(DocTree* tree, ArenaHandle firstChunk, const NameText* namespaceName,
                             const NameText* localName, uint32_t* offset, uint32_t* valueLength, ArenaHandle* chunkOut) {
  return FindByText(tree, firstChunk, localName->bytes, localName->length, offset, valueLength, chunkOut,
                    [&](const AttrEntry* entry, const NameText& text) {
                      return Str_Equal(text.bytes, text.length, localName->bytes, localName->length) &&
                             NamespaceMatches(tree, entry, namespaceName);
                    });
}

int32_t Doc_HasNsAttr(DocTree* tree, ArenaHandle node, const NameText* namespaceName, const NameText* localName,
                      uint32_t* offset, uint32_t* valueLength) {
  DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload) return 0;
  return Doc_FindAttrByNsName(tree, payload->firstChunk, namespaceName, localName, offset, valueLength, nullptr) >= 0
             ? 1
             : 0;
}

int32_t Doc_FindAttrByBits(DocTree* tree, uint32_t mask, const NameRef* elementName, ArenaHandle* chunk,
                           int32_t* index, uint32_t* offset, uint32_t* length, int32_t* scope, uint32_t* chunkBits) {
  int32_t start = *index < 0 ? 0 : *index + 1;
  for (ArenaHandle current = *chunk; current; current = Doc_NextChunk(tree, current), start = 0) {
    AttrChunk* payload = Doc_ChunkPayload(tree, current);
    if (!(payload->bits & mask)) continue;
    for (int32_t i = start; i < payload->count; i++) {
      const AttrEntry* entry = &payload->entries[i];
      if (!Doc_EntryHasName(entry)) continue;
      int32_t second = 0;
      const uint32_t bits = static_cast<uint32_t>(Doc_ClassifyAttr(elementName, &entry->name, &second));
      if (!(bits & mask)) continue;
      *chunk = current;
      *index = i;
      if (offset) *offset = entry->valueOffset;
      if (length) *length = entry->valueLength;
      if (scope) *scope = second;
      if (chunkBits) *chunkBits = payload->bits;
      return 1;
    }
    // A chunk scanned whole without a match no longer holds attributes of these kinds.
    if (start == 0) payload->bits &= ~mask;
  }
  return 0;
}

int32_t Doc_GetAttrRecordEx(DocTree* tree, ArenaHandle node, uint32_t mask, ArenaHandle* chunk, int32_t* index,
                            uint32_t* offset, uint32_t* length, int32_t* scope, uint32_t* chunkBits) {
  DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload) return 0;
  ArenaHandle local = 0;
  int32_t localIndex = -1;
  if (!chunk) chunk = &local;
  if (!index) index = &localIndex;
  if (!*chunk) {
    *chunk = payload->firstChunk;
    *index = -1;
  }
  const NameRef name = payload->name;
  return Doc_FindAttrByBits(tree, mask, &name, chunk, index, offset, length, scope, chunkBits);
}

int32_t Doc_CountAttrs(DocTree* tree, ArenaHandle element) {
  DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (!payload) return 0;
  int32_t count = 0;
  for (ArenaHandle chunk = payload->firstChunk; chunk; chunk = Doc_NextChunk(tree, chunk)) {
    AttrChunk* chunkPayload = Doc_ChunkPayload(tree, chunk);
    for (int32_t i = 0; i < chunkPayload->count; i++) count += Doc_EntryHasName(&chunkPayload->entries[i]);
  }
  return count;
}

int32_t Doc_ChunkHasRoom(DocTree* tree, ArenaHandle chunk) {
  AttrChunk* payload = Doc_ChunkPayload(tree, chunk);
  return payload && payload->count < ATTR_CHUNK_MAX ? 1 : 0;
}

int32_t Xml_AttrCount(const SaxAttrList* list) { return list ? list->records.count : 0; }

void Atom_ReleaseRef(uintptr_t word) {
  if (word) Atom_Release(reinterpret_cast<Atom>(word));
}
