/*
 * Keeps byte-string keys and values in memory under a size limit, and turns them into a byte
 * stream and back. Each entry is one node of a circular handle list, which gives the stream its
 * order, and the same node is chained into a hash table through its link field for lookup. Setting
 * and removing keep the list, the table and the used count in step. Writing and reading work in
 * pieces: a PrefWriter or PrefReader remembers the position inside an entry, so a buffer may end
 * in the middle of one. Begin either before its first piece, and end a reader to free its buffers.
 */
#include "widgets/pref_store.h"

#include <cstddef>
#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"

namespace {

// The searched form of a key: it borrows the caller's bytes and lives only for the length of one
// Find.
struct PrefKey {
  const uint8_t* bytes;
  int32_t length;
};

// The entry lies behind the list's own node header, hence the headerSize step.
PrefEntry* EntryAt(HandleList* list, ArenaHandle node) {
  uint8_t* record = static_cast<uint8_t*>(Arena_Resolve(list, node));
  return record ? reinterpret_cast<PrefEntry*>(record + list->headerSize) : nullptr;
}

// An entry serves as its own stored key, so the hash and compare callbacks can reach both its key
// bytes and their length.
uintptr_t GetKey(const void* entry) { return reinterpret_cast<uintptr_t>(entry); }
uint32_t HashStored(void*, uintptr_t stored) {
  const PrefEntry* e = reinterpret_cast<const PrefEntry*>(stored);
  return Str_Hash(reinterpret_cast<const char*>(e->key), e->keyLength);
}
// Must hash exactly as HashStored does for the same bytes, or a stored key would be looked for in
// the wrong bucket.
uint32_t HashSearched(uintptr_t key) {
  const PrefKey* k = reinterpret_cast<const PrefKey*>(key);
  return Str_Hash(reinterpret_cast<const char*>(k->bytes), k->length);
}
int32_t Equals(void*, uintptr_t stored, uintptr_t searched, uint32_t) {
  const PrefEntry* e = reinterpret_cast<const PrefEntry*>(stored);
  const PrefKey* k = reinterpret_cast<const PrefKey*>(searched);
  // Lengths are compared first; an empty key skips memcmp because its pointer may be null.
  return e->keyLength == k->length && (k->length == 0 || std::memcmp(e->key, k->bytes, static_cast<size_t>(k->length)) == 0);
}
void* Lock(void* context, HashHandle node) {
  return EntryAt(static_cast<HandleList*>(context), static_cast<ArenaHandle>(node));
}
// Nothing to undo, as Lock only resolves the handle to an address.
void Unlock(void*, HashHandle) {}

// The additional byte holds a 0 and also makes an empty field a real block, so null means out of
// memory.
uint8_t* CopyBytes(const uint8_t* bytes, int32_t length) {
  uint8_t* copy = static_cast<uint8_t*>(Mem_Alloc(length + 1));
  if (!copy) return nullptr;
  if (length > 0) std::memcpy(copy, bytes, static_cast<size_t>(length));
  copy[length] = 0;
  return copy;
}

// Gives the node or 0. The bucket it reports is what Pref_Set passes on to Hash_InsertAt, sparing
// a second hash.
ArenaHandle Find(PrefStore* store, const uint8_t* key, int32_t keyLength, int32_t* bucket) {
  PrefKey k = {key, keyLength};
  return static_cast<ArenaHandle>(Hash_Find(&store->table.table, reinterpret_cast<uintptr_t>(&k), bucket));
}

// A big-endian 4-byte field: puts what fits of it from byte *done on; true when it is complete.
bool PutField(uint32_t value, uint8_t* buffer, int32_t capacity, int32_t* at) {
  // Written whole or not at all, so a writer standing at a length field advances only when the
  // buffer has 4 bytes left. 258 goes out as 0, 0, 1, 2.
  if (capacity - *at < 4) return false;
  for (int32_t i = 0; i < 4; i++) buffer[(*at)++] = static_cast<uint8_t>(value >> (24 - 8 * i));
  return true;
}

// Copies what fits of a field's remaining bytes; true when it is complete.
bool PutBytes(const uint8_t* bytes, int32_t length, int32_t* done, uint8_t* buffer, int32_t capacity, int32_t* at) {
  // *done counts within the field across calls, *at within this buffer. A 10-byte field with 6
  // bytes of room copies 6 and answers false; the next call copies the other 4.
  int32_t n = length - *done;
  if (n > capacity - *at) n = capacity - *at;
  if (n > 0) std::memcpy(buffer + *at, bytes + *done, static_cast<size_t>(n));
  *at += n;
  *done += n;
  return *done == length;
}

void ResetEntry(PrefReader* reader) {
  Mem_Free(reader->key);
  Mem_Free(reader->value);
  // Cleared because Pref_EndRead runs this again after an entry has been stored, and must not free
  // the blocks twice.
  reader->key = reader->value = nullptr;
  reader->keyLength = reader->valueLength = 0;
  reader->done = 0;
}

// A buffer of n bytes and a 0 (n never above the store's limit, so the addition cannot wrap).
uint8_t* NewField(uint32_t n) { return static_cast<uint8_t*>(Mem_AllocZeroed(static_cast<int32_t>(n) + 1)); }

}  // namespace

PrefStore* Pref_New(int32_t limit) {
  PrefStore* store = static_cast<PrefStore*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(PrefStore))));
  if (!store) return nullptr;
  if (!List_Init(&store->entries, static_cast<int32_t>(sizeof(PrefEntry)))) {
    Mem_Free(store);
    return nullptr;
  }
  store->limit = limit;
  // The table keeps the address of store->entries as the context of Lock, and its buckets lie in
  // the store itself, so the store must stay where it is.
  Hash_Init(&store->table.table, PREF_BUCKETS, static_cast<int32_t>(offsetof(PrefEntry, link)), &store->entries, nullptr,
            GetKey, HashStored, HashSearched, Equals, Lock, Unlock, store->table.buckets);
  return store;
}

void Pref_Free(PrefStore* store) {
  if (!store) return;
  for (ArenaHandle node = store->entries.head; node;) {
    PrefEntry* e = EntryAt(&store->entries, node);
    Mem_Free(e->key);
    Mem_Free(e->value);
    node = List_Next(&store->entries, node);
    // The list is circular: the node after the last is the head again. The nodes themselves go
    // with the arena afterwards.
    if (node == store->entries.head) break;
  }
  Arena_Destroy(&store->entries);
  Mem_Free(store);
}

// Replaces or adds. -6 stands for bad arguments, a full store and lack of memory alike, and each
// leaves the stored entries as they were.
int32_t Pref_Set(PrefStore* store, const uint8_t* key, int32_t keyLength, const uint8_t* value, int32_t valueLength) {
  if (keyLength < 0 || valueLength < 0 || (keyLength > 0 && !key) || (valueLength > 0 && !value)) return -6;
  int32_t bucket = 0;
  const ArenaHandle node = Find(store, key, keyLength, &bucket);
  if (node) {
    PrefEntry* e = EntryAt(&store->entries, node);
    // Only the value's change counts, as key and overhead are already charged: with 100 used,
    // going from 20 to 35 bytes gives 115. The 64-bit sum cannot wrap before the limit check.
    const int64_t used = int64_t{store->used} + valueLength - e->valueLength;
    if (used > store->limit) return -6;
    // Copied before the old value is freed, so a failure keeps the old one and value may even
    // point into it.
    uint8_t* copy = CopyBytes(value, valueLength);
    if (!copy) return -6;
    // Resolved again, as the address from before the allocation is not relied on after it.
    e = EntryAt(&store->entries, node);
    Mem_Free(e->value);
    e->value = copy;
    e->valueLength = valueLength;
    store->used = static_cast<int32_t>(used);
    store->changed = 1;
    return 0;
  }
  const int64_t used = int64_t{store->used} + keyLength + valueLength + PREF_ENTRY_OVERHEAD;
  if (used > store->limit) return -6;
  uint8_t* keyCopy = CopyBytes(key, keyLength);
  // Each step runs only if the one before succeeded, so a single test of added covers all three
  // failures.
  uint8_t* valueCopy = keyCopy ? CopyBytes(value, valueLength) : nullptr;
  void* payload = nullptr;
  const ArenaHandle added = valueCopy ? List_AppendNode(&store->entries, &payload) : 0;
  if (!added) {
    Mem_Free(keyCopy);
    Mem_Free(valueCopy);
    return -6;
  }
  PrefEntry* e = static_cast<PrefEntry*>(payload);
  *e = PrefEntry{.link = 0, .key = keyCopy, .keyLength = keyLength, .value = valueCopy, .valueLength = valueLength};
  Hash_InsertAt(&store->table.table, added, e, bucket);
  store->used = static_cast<int32_t>(used);
  store->changed = 1;
  return 0;
}

// Hands out the store's own bytes, not a copy: they last until the key is set again or removed, or
// the store is freed.
int32_t Pref_Get(PrefStore* store, const uint8_t* key, int32_t keyLength, const uint8_t** value, int32_t* valueLength) {
  const ArenaHandle node = Find(store, key, keyLength, nullptr);
  if (!node) {
    *value = nullptr;
    *valueLength = 0;
    return -5;
  }
  const PrefEntry* e = EntryAt(&store->entries, node);
  *value = e->value;
  *valueLength = e->valueLength;
  return 0;
}

int32_t Pref_Remove(PrefStore* store, const uint8_t* key, int32_t keyLength) {
  const ArenaHandle node = Find(store, key, keyLength, nullptr);
  if (!node) return -5;
  // Unhooked from the table while the key and link still exist; on failure the entry stays whole.
  if (!Hash_Remove(&store->table.table, node)) return -1;
  PrefEntry* e = EntryAt(&store->entries, node);
  // Takes back exactly what Pref_Set charged for the entry.
  store->used -= e->keyLength + e->valueLength + PREF_ENTRY_OVERHEAD;
  Mem_Free(e->key);
  Mem_Free(e->value);
  List_Delete(&store->entries, node);
  store->changed = 1;
  return 0;
}

// Clearing the flag at the start lets a change made during the write show up again. The writer
// holds an entry's handle between calls, so that entry must not be removed meanwhile.
void Pref_BeginWrite(PrefStore* store, PrefWriter* writer) {
  *writer = PrefWriter{.step = 0, .done = 0, .entry = store->entries.head, .total = 0};
  store->changed = 0;
}

namespace {

// Writes what fits of one entry from the writer's step on (a length field only whole): true once
// the entry is complete.
bool Pref_WriteEntry(const PrefEntry* e, PrefWriter* writer, uint8_t* buffer, int32_t capacity, int32_t* at) {
  // The steps run on into each other, and a resumed call enters at the one left open. Key "ab"
  // with value "xyz" gives 13 bytes: 0 0 0 2, 0 0 0 3, then a b x y z.
  if (writer->step == 0) {
    if (!PutField(static_cast<uint32_t>(e->keyLength), buffer, capacity, at)) return false;
    writer->step = 4;
  }
  if (writer->step == 4) {
    if (!PutField(static_cast<uint32_t>(e->valueLength), buffer, capacity, at)) return false;
    writer->step = 8;
    writer->done = 0;
  }
  if (writer->step == 8) {
    if (!PutBytes(e->key, e->keyLength, &writer->done, buffer, capacity, at)) return false;
    writer->step = 9;
    writer->done = 0;
  }
  return PutBytes(e->value, e->valueLength, &writer->done, buffer, capacity, at);
}

}  // namespace

int32_t Pref_Write(PrefStore* store, PrefWriter* writer, uint8_t* buffer, int32_t capacity, int32_t* written) {
  int32_t at = 0;
  while (writer->entry) {
    // When the buffer is full, step and done stay as they are for the next call.
    if (!Pref_WriteEntry(EntryAt(&store->entries, writer->entry), writer, buffer, capacity, &at)) break;
    writer->step = 0;
    writer->done = 0;
    const ArenaHandle next = List_Next(&store->entries, writer->entry);
    writer->entry = next == store->entries.head ? 0 : next;
  }
  writer->total += at;
  *written = at;
  // -2 asks for another call with a fresh buffer; an empty store gives 0 with nothing written.
  return writer->entry ? -2 : 0;
}

// Overwrites the reader without freeing, so one already used must go through Pref_EndRead first.
void Pref_BeginRead(PrefStore*, PrefReader* reader) { *reader = PrefReader{}; }

// States 0 to 3 take the key length, 4 to 7 the value length, 8 the key and 9 the value; 10 to 13
// and 14 do the same for a record. Input may stop in any state: the answer is still 0 and the next
// call goes on from there. Entries are added to what the store holds, a repeated key replacing its
// value.
int32_t Pref_Read(PrefStore* store, PrefReader* reader, const uint8_t* bytes, int32_t length) {
  store->changed = 0;
  int32_t i = 0;
  for (;;) {
    const int32_t s = reader->state;
    const bool lengthByte = s <= 7 || (s >= 10 && s <= 13);
    // A field of 0 bytes completes without input, so an empty key or value at the very end of the
    // stream still makes its entry.
    if (i >= length && (lengthByte || reader->done < static_cast<int32_t>(s == 8   ? reader->keyLength
                                                                            : s == 9 ? reader->valueLength
                                                                                     : reader->recordLength)))
      break;
    if (lengthByte) {
      const uint8_t b = bytes[i++];
      reader->total++;
      // The mark counts only as the first byte of an entry; in later positions the same byte is an
      // ordinary part of a length.
      if (s == 0 && b == PREF_END_MARK) {
        reader->state = 10;
        continue;
      }
      // Bytes arrive highest first, so 0, 0, 1, 2 gives 258. Four shifts push out all older bits,
      // which is why a former recordLength needs no clearing.
      uint32_t* field = s <= 3 ? &reader->keyLength : s <= 7 ? &reader->valueLength : &reader->recordLength;
      *field = *field << 8 | b;
      reader->state = s + 1;
      if (s == 3 || s == 7 || s == 13) {
        // A length beyond the limit could never be stored: refuse it before allocating.
        if (*field > static_cast<uint32_t>(store->limit)) return -6;
        uint8_t* buffer = NewField(*field);
        if (!buffer) return -6;
        (s == 3 ? reader->key : s == 7 ? reader->value : reader->record) = buffer;
        reader->done = 0;
      }
      continue;
    }
    // States 8, 9 and 14: field bytes.
    uint8_t* target = s == 8 ? reader->key : s == 9 ? reader->value : reader->record;
    const uint32_t need = s == 8 ? reader->keyLength : s == 9 ? reader->valueLength : reader->recordLength;
    int32_t n = static_cast<int32_t>(need) - reader->done;
    if (n > length - i) n = length - i;
    if (n > 0) std::memcpy(target + reader->done, bytes + i, static_cast<size_t>(n));
    i += n;
    reader->total += n;
    reader->done += n;
    if (reader->done < static_cast<int32_t>(need)) break;  // the input ran out inside the field
    reader->done = 0;
    if (s == 8) {
      reader->state = 9;
    } else if (s == 9) {
      // Pref_Set makes its own copies, so the reader's buffers can be freed right after it,
      // whatever the result.
      const int32_t r = Pref_Set(store, reader->key, static_cast<int32_t>(reader->keyLength), reader->value,
                                 static_cast<int32_t>(reader->valueLength));
      ResetEntry(reader);
      reader->state = 0;
      if (r != 0) {
        store->changed = 0;
        return r;
      }
    } else {
      reader->state = 0;
    }
  }
  // Pref_Set has marked the store changed for each entry loaded; loading is not a change to be
  // saved.
  store->changed = 0;
  return 0;
}

// Needed after a failed or unfinished read as well, when a half-filled key or value may still be
// held.
void Pref_EndRead(PrefStore*, PrefReader* reader) {
  ResetEntry(reader);
  Mem_Free(reader->record);
  reader->record = nullptr;
}
