// Style groups: the default records, the shared table and the copy-modify-intern protocol.
#include "layout/style_group.h"

#include <cstring>

#include "foundation/heap/arena_heap.h"
#include "foundation/text/str_prim.h"
#include "layout/layout_context.h"
#include "style/style_vocab.h"

namespace {

// Keeps style records so that boxes with equal values share one record in the context's arena. A
// writer copies a record or a default into a buffer, edits the data, then interns it: the buffer
// is hashed, looked up in the table, and either the match gains a reference or a new record is
// stored. The previous record then loses its reference, and the last release unlinks and frees it.
// The table finds records by handle and resolves them through the context's arena, so the table
// and arena must be created before interning and go together.
constexpr int32_t kFields[STYLE_GROUP_COUNT] = {19, 25, 30, 24, 9, 21};
constexpr int32_t kBlack = static_cast<int32_t>(0xFF000000u);
constexpr int32_t kNone = INT32_MAX;

// Background, border colours and styles: the first sixteen fields of every decoration kind.
#define SGRP_DECO_HEAD(unit) \
  CSS_KW_SCROLL, 0, 0, 0, unit, unit, CSS_KW_REPEAT, 0, kBlack, kBlack, kBlack, kBlack, CSS_KW_NONE, \
      CSS_KW_NONE, CSS_KW_NONE, CSS_KW_NONE

// Indexed by kind, so the rows must stay in the order of the enum. The kind in each row also
// decides how many bytes a copy takes. Link, refs and hash are 0 here, which the test for an
// unchanged default relies on.
const StyleGroup kDefaults[STYLE_GROUP_COUNT] = {
    {0, 0, 0, STYLE_GROUP_BOX,
     {0, 0, 0, 0, 0, 0, 0, 0, CSS_KW_NONE, CSS_KW_LEFT, 0, -1, -1, kNone, 0, kNone, 0, 0, 0}},
    {0, 0, 0, STYLE_GROUP_BLOCK_DECO,
     {SGRP_DECO_HEAD(4), 0, 0, 0, 0, CSS_KW_VISIBLE, kBlack, CSS_KW_NONE, 0, 0}},
    {0, 0, 0, STYLE_GROUP_TEXT,
     {0, 0, 0, 0, 0, 0, CSS_KW_BASELINE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, CSS_KW_NORMAL, 0, 0, -1, -1, 0, 0,
      CSS_KW_LTR, CSS_KW_NORMAL, CSS_KW_NONE}},
    {0, 0, 0, STYLE_GROUP_INLINE_DECO,
     {SGRP_DECO_HEAD(0), 0, 0, -1, CSS_KW_VISIBLE, kBlack, CSS_KW_NONE, 0, 0}},
    {0, 0, 0, STYLE_GROUP_CELL, {CSS_KW_MIDDLE, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0, 0, 0, STYLE_GROUP_CELL_DECO, {SGRP_DECO_HEAD(0), CSS_KW_VISIBLE, kBlack, CSS_KW_NONE, 0, 0}},
};
#undef SGRP_DECO_HEAD

const StyleGroup* Stored(uintptr_t key) { return reinterpret_cast<const StyleGroup*>(key); }

// A key is the address of a record, so a stack buffer can be looked up against records in the
// arena.
uintptr_t RecordKey(const void* entry) { return reinterpret_cast<uintptr_t>(entry); }
uint32_t KeyHash(uintptr_t key) { return Stored(key)->hash; }
void* LockRecord(void* store, HashHandle entry) {
  return Arena_HeapPayload(static_cast<ArenaHeap*>(store), static_cast<ArenaHandle>(entry));
}
void UnlockRecord(void*, HashHandle) {}

// The table with its contexts pointed at the arena where the context lies now (it may have moved).
HashTable* TableOf(LayoutContext* context) {
  HashTable* table = &context->styleGroups.hash.table;
  table->storeContext = &context->styleArena;
  table->keyContext = &context->styleArena;
  return table;
}

StyleGroup* RecordOf(LayoutContext* context, ArenaHandle handle) {
  return static_cast<StyleGroup*>(Arena_HeapPayload(&context->styleArena, handle));
}

void Release(LayoutContext* context, ArenaHandle handle) {
  if (!handle) return;
  StyleGroup* record = RecordOf(context, handle);
  // The count drops before the test: 2 becomes 1 and returns, 1 becomes 0 and goes on to free the
  // record.
  if (!record || --record->refs > 0) return;
  // Unlinking comes before the free because the bucket chain runs through the link field inside
  // the record.
  if (Hash_Remove(TableOf(context), handle)) --context->styleGroups.records;
  Arena_HeapFree(&context->styleArena, handle);
}

}  // namespace

int32_t Bfmt_StyleGroupFields(int32_t kind) {
  return kind >= 0 && kind < STYLE_GROUP_COUNT ? kFields[kind] : 0;
}

int32_t Bfmt_StyleGroupSize(int32_t kind) {
  const int32_t fields = Bfmt_StyleGroupFields(kind);
  // With an 8-byte link the header is 20 bytes, so a box record takes 20 + 19 * 4 = 96. An unknown
  // kind gives 0, not a bare header.
  return fields ? static_cast<int32_t>(offsetof(StyleGroup, data) + sizeof(int32_t) * static_cast<size_t>(fields)) : 0;
}

void Bfmt_SetDefaultGroups(LayoutConfig* settings) {
  for (int32_t kind = 0; kind < STYLE_GROUP_COUNT; ++kind) settings->defaultGroups[kind] = &kDefaults[kind];
}

int32_t Bfmt_CreateStyleTable(LayoutContext* context) {
  StyleGroupTable* groups = &context->styleGroups;
  *groups = {};
  Hash_Init(&groups->hash.table, STYLE_GROUP_BUCKETS, static_cast<int32_t>(offsetof(StyleGroup, link)),
            &context->styleArena, &context->styleArena, RecordKey, Bfmt_HashStyleGroup, KeyHash,
            Bfmt_EqualStyleGroup, LockRecord, UnlockRecord, groups->hash.buckets);
  return Arena_InitHeapPlain(&context->styleArena);
}

void Bfmt_FreeStyleTable(LayoutContext* context) {
  Arena_Destroy(&context->styleArena);
  // The handles in the buckets named records of the destroyed arena, so they must not outlive it.
  for (HashHandle& bucket : context->styleGroups.hash.buckets) bucket = 0;
  context->styleGroups.records = 0;
}

StyleGroup* Bfmt_CopyStyleGroup(LayoutContext* context, ArenaHandle handle, StyleGroup* buffer, int32_t kind) {
  const StyleGroup* source = handle ? RecordOf(context, handle) : nullptr;
  // A kind out of range falls back to the box default.
  if (!source) source = Bfmt_StyleGroupFields(kind) ? &kDefaults[kind] : &kDefaults[0];
  std::memset(static_cast<void*>(buffer), 0, sizeof(*buffer));
  // The length follows the kind of the source, not the argument, so a record is not read past its
  // own end.
  std::memcpy(static_cast<void*>(buffer), source, static_cast<size_t>(Bfmt_StyleGroupSize(source->kind)));
  return buffer;
}

uint32_t Bfmt_HashStyleGroup(void*, uintptr_t record) { return Stored(record)->hash; }

int32_t Bfmt_EqualStyleGroup(void*, uintptr_t stored, uintptr_t key, uint32_t) {
  const StyleGroup* a = Stored(stored);
  const StyleGroup* b = Stored(key);
  // The hash leaves out the kind, so equal data of two kinds is told apart here.
  if (a->kind != b->kind || a->hash != b->hash) return 0;
  const size_t bytes = sizeof(int32_t) * static_cast<size_t>(Bfmt_StyleGroupFields(a->kind));
  return std::memcmp(a->data, b->data, bytes) == 0 ? 1 : 0;
}

void Bfmt_InternStyleGroup(LayoutContext* context, ArenaHandle* slot, StyleGroup* copy) {
  const int32_t kind = copy->kind;
  const int32_t size = Bfmt_StyleGroupSize(kind);
  if (!size) return;
  const ArenaHandle previous = *slot;
  // An unchanged copy of the default (header included) resets the slot.
  if (std::memcmp(copy, &kDefaults[kind], static_cast<size_t>(size)) == 0) {
    Release(context, previous);
    *slot = 0;
    return;
  }
  const int32_t dataBytes = size - static_cast<int32_t>(offsetof(StyleGroup, data));
  // Must precede the lookup, since the table callbacks read this field instead of hashing the data
  // again.
  copy->hash = Str_Hash(reinterpret_cast<const char*>(copy->data), dataBytes);
  int32_t bucket = 0;
  HashTable* table = TableOf(context);
  ArenaHandle handle = static_cast<ArenaHandle>(Hash_Find(table, reinterpret_cast<uintptr_t>(copy), &bucket));
  // The slot already holds its reference to this record, so the count stays as it is.
  if (handle && handle == previous) return;
  if (handle) {
    ++RecordOf(context, handle)->refs;
  } else {
    // Only the bytes of the kind are allocated, so data beyond its field count does not exist in a
    // stored record.
    handle = Arena_HeapAllocHandle(&context->styleArena, size);
    if (handle) {
      StyleGroup* record = RecordOf(context, handle);
      std::memcpy(static_cast<void*>(record), copy, static_cast<size_t>(size));
      // The copied header may carry the count of the record it was copied from; the new record has
      // one holder.
      record->refs = 1;
      Hash_InsertAt(TableOf(context), handle, record, bucket);
      ++context->styleGroups.records;
    }
  }
  Release(context, previous);
  *slot = handle;
}
