// The object heap of a runtime: object records, the shared property pool under its level hash set,
// the property and miss caches, and the mark-and-sweep collector.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "foundation/text/str_prim.h"
#include "script/js_activation.h"
#include "script/js_runtime.h"

namespace {

int32_t g_collectEveryAlloc = 0;
int32_t g_markAheadAlways = 0;
uint64_t g_collections = 0;

JsObjectHeap& HeapOf(JsRuntime* runtime) { return runtime->heap; }

JsPropertyRecord* RecordOf(RecordPool* pool, ArenaHandle handle) {
  return (JsPropertyRecord*)Arena_PoolPayload(pool, handle);
}

// The records of one object's list, resolved through the page of the record resolved last (an
// object's records mostly share a page). Only while nothing allocates: the collector's trace and
// the walks of a destroyed object's list, which free records but never one of a page still in use.
struct ListPages {
  RecordPool* store;
  int32_t page = -1;
  uint8_t* payloads = nullptr;  // the page's address, headerSize bytes on
  JsPropertyRecord* At(ArenaHandle e) {
    if (Arena_PageIndex(e) != page) {
      uint8_t* at = (uint8_t*)Arena_Resolve(store, e);
      if (!at) return nullptr;
      page = Arena_PageIndex(e);
      payloads = at - Arena_PageOffset(e) + store->headerSize;
    }
    return (JsPropertyRecord*)(payloads + Arena_PageOffset(e));
  }
};

const void* EntryKey(const void* entry) { return entry; }

// The pair hash of an entry (Js_HashEntryKey, inline here).
inline uint32_t EntryHash(const void* key) {
  const JsPropertyEntry* e = (const JsPropertyEntry*)key;
  return Js_PairHash(e->object, e->name);
}

// The mark stack's slot of an index, as Rec_ArraySetWord finds it; the collection allocates nothing,
// so the address holds while the caller writes or reads it. The slots of the page last reached are
// kept in the mark view, so that most pushes and pops resolve nothing; a collection empties the
// view when it starts and ends, after every hook it calls and before every mark a hook asks for (a
// hook might allocate). Every slot of a page not in the view passes here, which counts the pages
// the marking reached.
[[gnu::noinline]] intptr_t* MarkSlotPastView(JsObjectHeap& heap, int32_t index) {
  intptr_t* slot = (intptr_t*)Arena_Resolve(&heap.markStack.arena, Rec_ArrayHandleOf(&heap.markStack, index));
  const int32_t perPage = heap.markStack.recordsPerPage;
  heap.markPagesReached = std::max(heap.markPagesReached, index / perPage + 1);
  if (slot && heap.markStack.stride == (int32_t)sizeof(intptr_t)) {
    // The page's records lie one after the other from its start.
    const int32_t from = index - index % perPage;
    heap.markViewFrom = from;
    heap.markViewTo = from + perPage;
    heap.markViewSlots = slot - (index - from);
  }
  return slot;
}

inline intptr_t* MarkSlot(JsObjectHeap& heap, int32_t index) {
  if (index >= heap.markViewFrom && index < heap.markViewTo) return heap.markViewSlots + (index - heap.markViewFrom);
  return MarkSlotPastView(heap, index);
}

void ForgetMarkView(JsObjectHeap& heap) {
  heap.markViewFrom = heap.markViewTo = 0;
  heap.markViewSlots = nullptr;
}

// A push onto a full stack leaves the object marked and untraced, for the passes after the drain.
void PushMark(JsObjectHeap& heap, JsObjectHandle object) {
  if (heap.markDepth < heap.markStack.count)
    *MarkSlot(heap, heap.markDepth++) = (intptr_t)object;
  else
    heap.markOverflowed = 1;
}

// The record of a node of the object list (the node is the record), nullptr for 0.
JsObject* NodeRecord(JsObjectHeap& heap, ArenaHandle node) { return Js_HeapObjectRecord(&heap, (JsObjectHandle)node); }

// The nodes of the object list resolved through the page of the node resolved last (neighbours in
// the list mostly share a page, as objects made one after another do), for the collector's walks
// over the list. Only while nothing allocates: Forget() after anything that may.
struct NodePages {
  const HandleChain* list;
  int32_t page = -1;
  uint8_t* base = nullptr;  // the page's address
  JsObject* At(ArenaHandle node) {
    if (!node) return nullptr;
    if (Arena_PageIndex(node) != page) {
      uint8_t* at = (uint8_t*)Arena_Resolve(list, node);
      if (!at) return nullptr;
      page = Arena_PageIndex(node);
      base = at - Arena_PageOffset(node);
      return (JsObject*)at;
    }
    return (JsObject*)(base + Arena_PageOffset(node));
  }
  void Forget() { page = -1; }
};

inline void MarkObject(JsObjectHeap& heap, JsObjectHandle object) {
  if (!object) return;
  JsObject* o = Js_HeapObjectRecord(&heap, object);
  if (!o || (o->flags & JS_OBJ_MARKED)) return;
  o->flags |= JS_OBJ_MARKED;
  PushMark(heap, object);
}

// The marks of the hooks (and of the roots beside the object list) forget the mark view first: a
// hook may have allocated since the last mark.
void MarkObject(JsRuntime* runtime, JsObjectHandle object) {
  ForgetMarkView(HeapOf(runtime));
  MarkObject(HeapOf(runtime), object);
}

// Only getter-setter pairs, objects and delay values hold objects.
inline void MarkValueOf(JsObjectHeap& heap, const JsValue* v) {
  switch (v->tag) {
    case JS_TAG_GETSET:
      MarkObject(heap, v->w2);
      MarkObject(heap, v->w3);
      break;
    case JS_TAG_OBJECT:
    case JS_TAG_DELAY_OBJECT: MarkObject(heap, v->w2); break;
    default: break;
  }
}

void MarkValueOf(JsRuntime* runtime, const JsValue* v) {
  ForgetMarkView(HeapOf(runtime));
  MarkValueOf(HeapOf(runtime), v);
}

void MarkScopeList(JsRuntime* runtime, MemHandle node) {
  while (node) {
    intptr_t item;
    MemHandle next;
    Js_GetIdListHead(node, &item, &next);
    MarkObject(runtime, (JsObjectHandle)item);
    node = next;
  }
}

// The objects a stored entry's value names, each given to find: the packed words hold the handles
// (only getter-setter pairs, objects and delay values hold objects).
template <typename Find>
inline void FindObjectsOf(const JsPackedValue& v, Find find) {
  switch (v.tag) {
    case JS_TAG_GETSET:
      find((JsObjectHandle)(uint32_t)v.wide);
      find((JsObjectHandle)(v.wide >> 32));
      break;
    case JS_TAG_OBJECT:
    case JS_TAG_DELAY_OBJECT: find((JsObjectHandle)(uint32_t)v.wide); break;
    default: break;
  }
}

// The objects that the traces of entry values find wait in this ring for a few finds more before
// their marks are tested: each one's record is fetched when it is found, so that on a heap far
// larger than the caches the tests read records already on their way instead of waiting for each in
// turn. The records are kept resolved while nothing allocates: every find waiting is tested
// (Settle) before a trace calls a hook, which may allocate.
struct MarkAhead {
  static constexpr uint32_t SLOTS = 8;
  JsObjectHandle objects[SLOTS];
  JsObject* records[SLOTS];
  uint32_t found = 0;   // finds so far
  uint32_t tested = 0;  // finds whose marks were tested; the ring holds those between

  // The oldest waiting find's mark tested (the object marked and pushed when it was unmarked).
  void TestOldest(JsObjectHeap& heap) {
    const uint32_t k = tested++ % SLOTS;
    JsObject* o = records[k];
    if (o->flags & JS_OBJ_MARKED) return;
    o->flags |= JS_OBJ_MARKED;
    PushMark(heap, objects[k]);
  }
  void Find(JsObjectHeap& heap, JsObjectHandle object) {
    JsObject* o = Js_HeapObjectRecord(&heap, object);
    if (!o) return;
    __builtin_prefetch(&o->flags, 1);
    if (found - tested == SLOTS) TestOldest(heap);
    const uint32_t k = found++ % SLOTS;
    objects[k] = object;
    records[k] = o;
  }
  // Tests every waiting find, oldest first.
  void Settle(JsObjectHeap& heap) {
    while (tested != found) TestOldest(heap);
  }
};

// Marks each find at once: a heap whose records the caches hold gains nothing by fetching ahead.
struct MarkAtOnce {
  void Find(JsObjectHeap& heap, JsObjectHandle object) { MarkObject(heap, object); }
  void Settle(JsObjectHeap&) {}
};

// Marks what one popped object refers to (its entries' values by way of finds).
template <typename Finds>
void Trace(JsRuntime* runtime, JsObjectHandle object, Finds& finds) {
  JsObjectHeap& heap = HeapOf(runtime);
  JsObject* o = Js_HeapObjectRecord(&heap, object);
  const JsPropertyList list = Js_PropertyListOf(&heap, o);
  const JsObjectHandle proto = o->proto;
  const MemHandle scope = Js_ObjectScope(o);
  const JsClassHooks* hooks = o->hooks;
  ListPages pages{list.store};
  for (ArenaHandle e = list.first; e;) {
    const JsPropertyRecord* r = pages.At(e);
    // The next record is fetched while this one's value is marked.
    const ArenaHandle next = r->next;
    if (next) __builtin_prefetch(pages.At(next));
    if (!(r->entry.attributes & JS_ATTR_DELETED))
      FindObjectsOf(r->entry.value, [&](JsObjectHandle found) { finds.Find(heap, found); });
    e = next;
  }
  // A prototype is mostly one that many objects share, marked and in the cache long since.
  MarkObject(heap, proto);
  if (hooks && hooks->markReferences) {
    finds.Settle(heap);
    hooks->markReferences(runtime, object);
    ForgetMarkView(heap);
  }
  MarkScopeList(runtime, scope);
}

template <typename Finds>
void DrainMarksWith(JsRuntime* runtime) {
  JsObjectHeap& heap = HeapOf(runtime);
  Finds finds;
  do {
    while (heap.markDepth > 0) Trace(runtime, (JsObjectHandle)*MarkSlot(heap, --heap.markDepth), finds);
    finds.Settle(heap);
  } while (heap.markDepth > 0);
}

// Traces what the mark stack holds until it is empty and no find waits. Out of line, as the one
// caller of Trace.
[[gnu::noinline]] void DrainMarks(JsRuntime* runtime) {
  if (HeapOf(runtime).objectCount >= JS_MARK_AHEAD_OBJECTS || g_markAheadAlways)
    DrainMarksWith<MarkAhead>(runtime);
  else
    DrainMarksWith<MarkAtOnce>(runtime);
}

// After a drain that left objects marked but untraced (the stack was full when they were pushed):
// traces every marked object again, along the list, each pushed onto the empty stack and drained,
// until a pass finds the stack large enough. Tracing an object twice only finds its references
// marked. A hook may allocate, so each node is resolved again after its trace.
void RetraceMarked(JsRuntime* runtime) {
  JsObjectHeap& heap = HeapOf(runtime);
  while (heap.markOverflowed) {
    heap.markOverflowed = 0;
    for (ArenaHandle n = heap.objects.head; n;) {
      JsObject* o = NodeRecord(heap, n);
      if (Js_ObjectMarked(o)) {
        ForgetMarkView(heap);
        PushMark(heap, (JsObjectHandle)n);
        DrainMarks(runtime);
        o = NodeRecord(heap, n);
      }
      n = o->olderObject;
    }
  }
}

void MarkContextRoots(JsRuntime* runtime) {
  for (JsContext* c = runtime->contexts; c; c = c->next) {
    for (const JsWrapperCacheSlot& w : c->wrappers) MarkObject(runtime, w.wrapper);
    if (c->frame.kind != JS_FRAME_NONE && c->valueBlock) {
      const JsValueStackHeader* h = (const JsValueStackHeader*)c->valueBlock->block;
      const JsValue* values = (const JsValue*)c->valueBlock->block;
      for (intptr_t i = h->firstIndex; i < c->frame.stack.top; i++) MarkValueOf(runtime, &values[i]);
    }
  }
}

// The record at an entry handle when it holds this pair: freed records hold no name and a freed
// page resolves to nothing, so a record that holds the pair is the pair's entry.
JsPropertyRecord* RecordOfPair(JsObjectHeap& heap, ArenaHandle handle, JsObjectHandle object, Atom name) {
  if (!handle) return nullptr;
  JsPropertyRecord* r = RecordOf(&heap.propertyPool, handle);
  return r && r->entry.object == object && r->entry.name == name ? r : nullptr;
}

// What an object's element block says of a name: ELEMENT_UNKNOWN (no small index, a small object
// without a block, or a block that is not complete), ELEMENT_ABSENT (the object has no entry of
// that name), or ELEMENT_AT with the handle that the block holds for it.
enum ElementAnswer { ELEMENT_UNKNOWN, ELEMENT_ABSENT, ELEMENT_AT };
ElementAnswer ElementOf(const JsObject* o, Atom name, ArenaHandle* handle) {
  // Most names are no index: their first character says so without the full reading.
  if (Atom_Length(name) == 0 || (uint8_t)(Atom_Text(name)[0] - '0') > 9) return ELEMENT_UNKNOWN;
  const int32_t index = Atom_SmallIndex(name);
  if (index < 0) return ELEMENT_UNKNOWN;
  if (!o || o->elementsPartial) return ELEMENT_UNKNOWN;
  // Without a block a small object may hold indexes (its list answers), a large one holds none.
  if (!o->elements) return o->entryCount > JS_LIST_SCAN_MAX ? ELEMENT_ABSENT : ELEMENT_UNKNOWN;
  *handle = (uint32_t)index < Js_ElementSlots(o) ? ((const ArenaHandle*)o->elements->block)[index] : 0;
  return *handle ? ELEMENT_AT : ELEMENT_ABSENT;
}

// Gives the object an element block of at least index + 1 slots. False (and the block stays as it
// was) when the allocation fails.
bool GrowElementBlock(JsRuntime* runtime, JsObjectHandle object, int32_t index) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  int32_t shift = o->elementShift ? o->elementShift : __builtin_ctz((uint32_t)JS_ELEMENT_SLOTS_MIN);
  while ((int32_t{1} << shift) <= index) shift++;
  const int32_t slots = int32_t{1} << shift;
  const int32_t bytes = slots * (int32_t)sizeof(ArenaHandle);
  MemHandle block = o->elements;
  const int32_t old = (int32_t)Js_ElementSlots(o);
  const bool grown = block ? Mem_ResizeHandle(block, bytes) != 0 : (block = Mem_NewHandle(bytes)) != nullptr;
  if (!grown) return false;
  // Allocation may move the object records: resolve again.
  o = Js_ObjectRecord(runtime, object);
  memset((ArenaHandle*)block->block + old, 0, (size_t)(slots - old) * sizeof(ArenaHandle));
  o->elements = block;
  o->elementShift = (uint8_t)shift;
  return true;
}

// Records a new entry in its object's element block. Objects small enough for list scans have no
// block: the entry that makes an object too large for them, and any index added to a large object
// without a block, make one from the object's list when the object has indexes. So a large object
// without a block has no index entries at all. A sparse index is not worth a block and a block that
// cannot grow stays as it is: either way the block no longer knows every index of the object.
void NoteElement(JsRuntime* runtime, JsObjectHandle object, Atom name, ArenaHandle handle) {
  const int32_t index = Atom_SmallIndex(name);
  JsObject* o = Js_ObjectRecord(runtime, object);
  if (!o || o->elementsPartial) return;
  if (!o->elements) {
    if (o->entryCount <= JS_LIST_SCAN_MAX || (index < 0 && o->entryCount != JS_LIST_SCAN_MAX + 1)) return;
    // The object's indexes so far, the new one included, kept as they are read while they fit (the
    // list is short here: the object has just outgrown list scans, or holds no index but this one).
    // Nothing allocates during the walk: the records are read in place.
    struct Found {
      int32_t index;
      ArenaHandle entry;
    } found[2 * JS_LIST_SCAN_MAX];
    int32_t highest = -1, indexes = 0;
    for (ArenaHandle e = o->properties.first; e;) {
      const JsPropertyRecord* r = RecordOf(&runtime->heap.propertyPool, e);
      const int32_t k = r->entry.name ? Atom_SmallIndex(r->entry.name) : -1;
      if (k >= 0) {
        if (indexes < (int32_t)(sizeof found / sizeof found[0])) found[indexes] = Found{k, e};
        indexes++;
        if (k > highest) highest = k;
      }
      e = r->next;
    }
    if (!indexes) return;
    // Room for the next index as well: objects get here mostly while indexes are appended in turn.
    if (highest >= 2 * indexes + JS_ELEMENT_SLOTS_MIN || !GrowElementBlock(runtime, object, highest + 1)) {
      Js_ObjectRecord(runtime, object)->elementsPartial = 1;
      return;
    }
    o = Js_ObjectRecord(runtime, object);
    ArenaHandle* slots = (ArenaHandle*)o->elements->block;
    if (indexes <= (int32_t)(sizeof found / sizeof found[0])) {
      for (int32_t i = 0; i < indexes; i++) slots[found[i].index] = found[i].entry;
      return;
    }
    for (ArenaHandle e = o->properties.first; e;) {
      const JsPropertyRecord* r = RecordOf(&runtime->heap.propertyPool, e);
      const int32_t k = r->entry.name ? Atom_SmallIndex(r->entry.name) : -1;
      if (k >= 0) slots[k] = e;
      e = r->next;
    }
    return;
  }
  if (index < 0) return;
  const int32_t slots = (int32_t)Js_ElementSlots(o);
  if (index >= slots && (index >= 2 * slots + JS_ELEMENT_SLOTS_MIN || !GrowElementBlock(runtime, object, index))) {
    Js_ObjectRecord(runtime, object)->elementsPartial = 1;
    return;
  }
  o = Js_ObjectRecord(runtime, object);
  ((ArenaHandle*)o->elements->block)[index] = handle;
}

// The pair's record, or nullptr when the object has none: through the object's element block or the
// entry index when one of them names the pair's record, a small object's own list, else the index
// of chain finds or the chain of the hash set. *handle gets the record's handle. Allocates nothing.
JsPropertyRecord* FindRecord(JsObjectHeap& heap, JsObject* o, JsObjectHandle object, Atom name, uint32_t hash,
                             ArenaHandle* handle) {
  if (o && !(o->nameBits & Js_NameBit(name))) return nullptr;
  ArenaHandle& indexed = heap.entryIndex[hash & (JS_ENTRY_INDEX_SLOTS - 1)];
  ArenaHandle at = 0;
  JsPropertyRecord* r = nullptr;
  switch (ElementOf(o, name, &at)) {
    case ELEMENT_ABSENT: return nullptr;
    case ELEMENT_AT: r = RecordOfPair(heap, at, object, name); break;
    case ELEMENT_UNKNOWN:
      at = indexed;
      r = RecordOfPair(heap, at, object, name);
      break;
  }
  if (!r && o && !(o->flags & JS_OBJ_HASHED)) {
    // A small object: its own few records are all there is (none of them is in the hash set). They
    // mostly share a page, which is resolved once; nothing here allocates.
    JsPropertyRecord* record = nullptr;
    ListPages pages{&heap.propertyPool};
    for (at = o->properties.first; at; at = record->next) {
      record = pages.At(at);
      if (!record || record->entry.name == name) break;
    }
    if (!at) return nullptr;  // the whole list was read
    r = record;
  }
  if (!r) {
    ArenaHandle& large = heap.largeEntryIndex[hash & (JS_LARGE_INDEX_SLOTS - 1)];
    at = large;
    r = RecordOfPair(heap, at, object, name);
    if (!r) {
      const JsLHashBucket* b = (const JsLHashBucket*)Js_LHashBucketAddress(&heap.propertyHash, hash);
      if (!b) {
        JsLHashLevel* level;
        int32_t bucket;
        Js_LHashFindBucket(&heap.propertyHash, hash, nullptr, &level, &bucket, nullptr);
        b = &((const JsLHashBucket*)level->buckets->block)[bucket];
      }
      for (at = b->first; at; at = (ArenaHandle)r->entry.hashLink) {
        r = RecordOf(&heap.propertyPool, at);
        if (!r) return nullptr;
        if (r->entry.object == object && r->entry.name == name) break;
      }
      if (!at) return nullptr;
      large = at;
    }
  }
  indexed = at;
  *handle = at;
  return r;
}

// Looks the pair up and runs the visitor on the stored entry that matches; *key gets a copy of it.
JsLHashEntry LookUp(JsRuntime* runtime, JsObjectHandle object, Atom name, JsEntryVisitor visitor, void* context,
                    JsPropertyEntry* key) {
  JsObjectHeap& heap = HeapOf(runtime);
  const uint32_t hash = Js_PairHash(object, name);
  ArenaHandle handle = 0;
  JsPropertyRecord* r = FindRecord(heap, Js_HeapObjectRecord(&heap, object), object, name, hash, &handle);
  if (!r) {
    *key = JsPropertyEntry{};
    key->object = object;
    key->name = name;
    return 0;
  }
  if (visitor) visitor(&r->entry, context, name, hash);
  *key = r->entry;
  return (JsLHashEntry)handle;
}

void PurgePropertyCache(JsObjectHeap& heap, JsObjectHandle object) {
  // The object word first: an empty slot holds none, so the handle is read only for a match.
  for (JsPropertyCacheSlot& slot : heap.propertyCache)
    if (slot.copy.object == object && slot.handle) slot = JsPropertyCacheSlot{};
}

void ClearMiss(JsMissCacheSlot& miss) {
  if (miss.name) Atom_Release(miss.name);
  miss = JsMissCacheSlot{};
}

// Js_HideEntry, inline for the collector's walk.
inline void HideStoredEntry(JsPropertyEntry* entry) {
  if (!(entry->attributes & JS_ATTR_DELETED)) Js_ReleasePackedValue(entry->value);
  entry->value = JsPackedValue{JS_TAG_UNDEFINED, 0};
  entry->attributes = JS_ATTR_DELETED;
}

// The entry's copy in the property cache goes (the slot its pair hash names, when it holds a copy
// of one of the object's entries); the entry's name, read first, is given back (null: none).
inline Atom ForgetCachedCopy(JsObjectHeap& heap, JsObjectHandle object, JsPropertyEntry* entry, uint32_t hash) {
  const Atom name = entry->name;
  if (name) {
    JsPropertyCacheSlot& slot = heap.propertyCache[hash & (JS_PROPERTY_CACHE_SLOTS - 1)];
    if (slot.copy.object == object && slot.handle) slot = JsPropertyCacheSlot{};
  }
  entry->name = nullptr;
  return name;
}

// Empties an entry of an object that is being destroyed: its copy in the property cache goes, its
// value is released and its name let go. False when the entry had no name (its cache slot cannot
// be told, so the caller searches every slot).
// hash: the pair hash of the entry (read only when it has a name).
inline bool ForgetEntryName(JsObjectHeap& heap, JsObjectHandle object, JsPropertyEntry* entry, uint32_t hash) {
  const Atom name = ForgetCachedCopy(heap, object, entry, hash);
  HideStoredEntry(entry);
  if (name) Atom_Release(name);
  return name != nullptr;
}

// ForgetEntryName for a record freed right after: its value is released and its name let go (freed
// records hold no name), the rest of it left as it is (the pool hands it out again only to be written).
inline bool ForgetFreedEntry(JsObjectHeap& heap, JsObjectHandle object, JsPropertyEntry* entry, uint32_t hash) {
  const Atom name = ForgetCachedCopy(heap, object, entry, hash);
  if (!(entry->attributes & JS_ATTR_DELETED)) Js_ReleasePackedValue(entry->value);
  if (name) Atom_Release(name);
  return name != nullptr;
}

// Forgets what both caches say of a pair (hash: its pair hash).
inline void PurgePair(JsObjectHeap& heap, JsObjectHandle object, Atom name, uint32_t hash) {
  JsPropertyCacheSlot& slot = heap.propertyCache[hash & (JS_PROPERTY_CACHE_SLOTS - 1)];
  if (slot.handle && slot.copy.object == object && slot.copy.name == name) slot = JsPropertyCacheSlot{};
  JsMissCacheSlot& miss = heap.missCache[hash & (JS_MISS_CACHE_SLOTS - 1)];
  if (miss.object == object && miss.name == name) ClearMiss(miss);
}

// After a destroyed object's n records went back to the pool: the pool's count follows, and when a
// record had no name (its cache slot could not be told) every slot of the property cache is searched.
inline void FreedObjectRecords(JsObjectHeap& heap, JsObjectHandle object, int32_t n, bool unnamed) {
  if (unnamed) PurgePropertyCache(heap, object);
  heap.poolCount -= n;
  if (heap.poolCount <= 0) {
    heap.poolCount = 0;
    heap.poolHead = 0;
  }
}

// Records left in their chains from which the sweep's end walks chains in turns.
constexpr int32_t JS_SWEEP_WALKS_IN_TURNS = 32768;
// Hops past a chain's head within which a destroyed object's record leaves its chain at once while
// a sweep defers the others.
constexpr int32_t JS_SWEEP_NEAR_HEAD = 4;

// While a sweep defers, a destroyed object's record a few hops past the head of its chain leaves at
// once all the same (true): the walk to it is shorter than its count and the walk to it at the
// sweep's end. (Further on, the walks at the end, in turns, overlap their reads of records far
// apart better than a walk from the head for each.) Out of line, to keep the common walk of
// DestroyRecord lean.
[[gnu::noinline]] bool LeaveNearHead(JsLevelHashTable* table, JsLHashSpot spot, ArenaHandle entry, JsLHashEntry link) {
  return Js_LHashRemoveNearHeadAt(table, spot, entry, link, JS_SWEEP_NEAR_HEAD) != 0;
}

// Counts a record that the sweep leaves in its chain (hash: its pair hash).
inline void NoteDyingEntry(JsObjectHeap& heap, uint32_t hash) {
  const uint32_t k = hash & heap.propertyHash.levelMapMask;
  JsDyingCounts& dying = *(JsDyingCounts*)heap.dying->block;
  uint8_t& count = dying.perBucket[k];
  if (count == 0) {
    if (heap.dyingListed < JS_DYING_LIST_SLOTS) dying.buckets[heap.dyingListed] = (uint16_t)k;
    heap.dyingListed++;
  }
  if (count < 255) count++;
  heap.dyingCount++;
}

// Unlinks and frees every record that the sweep left in its chain, in one walk of each chain that
// holds any, up to its last such record: a chain holds the records of every finest bucket under
// its bucket, and their counts together are exact (none at 255). Many records lie in a large table,
// far apart: then the chains are walked in turns, their reads overlapping. Nothing here allocates
// or calls out.
void UnlinkDyingEntries(JsObjectHeap& heap) {
  if (!heap.dyingCount) return;
  JsLevelHashTable* table = &heap.propertyHash;
  RecordPool* store = &heap.propertyPool;
  JsDyingCounts& dying = *(JsDyingCounts*)heap.dying->block;
  const auto marked = [](void* entry) {
    return (((const JsPropertyEntry*)entry)->attributes & JS_ATTR_UNLINK_PENDING) != 0;
  };
  const auto release = [store](JsLHashEntry e, void* entry) {
    Arena_PoolFreeUsedSlot(store, (ArenaHandle)e,
                           (uint8_t*)entry - offsetof(JsPropertyRecord, entry) - store->headerSize);
  };
  // The finest buckets that got records, in turn: the list, or every bucket past its size.
  const bool listed = heap.dyingListed <= JS_DYING_LIST_SLOTS;
  const uint32_t end = listed ? (uint32_t)heap.dyingListed : table->levelMapMask + 1;
  uint32_t at = 0;
  // The next chain with records left in it and how many: the counts of the finest buckets under its
  // bucket are taken (each chain comes once, and every count is cleared). False after the last.
  const auto nextChain = [&](JsLHashSpot* spot, int32_t* limit) {
    while (at < end) {
      if (!listed && (at & 7) == 0) {
        // Past the list every count is read, eight at a time while they are 0.
        uint64_t counts;
        memcpy(&counts, &dying.perBucket[at], sizeof counts);
        if (!counts) {
          at += 8;
          continue;
        }
      }
      const uint32_t k = listed ? (uint32_t)dying.buckets[at] : at;
      at++;
      if (!dying.perBucket[k]) continue;
      *spot = Js_LHashSpotOf(table, k);
      const uint32_t step = (uint32_t)spot->level->count;  // a power of two, up to the finest count
      int32_t sum = 0;
      bool saturated = false;
      for (uint32_t j = k & (step - 1); j <= table->levelMapMask; j += step) {
        saturated |= dying.perBucket[j] == 255;
        sum += dying.perBucket[j];
        dying.perBucket[j] = 0;
      }
      *limit = saturated ? INT32_MAX : sum;
      return true;
    }
    return false;
  };
  if (heap.dyingCount < JS_SWEEP_WALKS_IN_TURNS) {
    JsLHashSpot spot;
    int32_t limit;
    while (nextChain(&spot, &limit)) heap.dyingCount -= Js_LHashRemoveMarkedAt(table, spot, limit, marked, release);
  } else {
    heap.dyingCount -= Js_LHashRemoveMarkedInTurns(table, nextChain, (int32_t)offsetof(JsPropertyEntry, attributes),
                                                   marked, release);
  }
  heap.dyingListed = 0;
}

}  // namespace

void Js_SetDebugCollectEveryAlloc(int32_t on) { g_collectEveryAlloc = on; }
void Js_SetDebugMarkAhead(int32_t on) { g_markAheadAlways = on; }

int32_t Js_ObjectCount(JsRuntime* runtime) { return runtime->heap.objectCount; }

// ---- Hash set callbacks ----

uint32_t Js_HashEntryKey(const void* key) { return EntryHash(key); }

uint32_t Js_HashStoredEntry(void*, const void* stored) {
  // A record without a name is one that Js_FreeAllObjects left in place until the store is emptied:
  // nothing looks for it, so a split may move it by its object alone.
  // A record that a sweep left in its chain keeps its pair hash, so that it stays under the bucket
  // that the sweep's end walks.
  const JsPropertyEntry* e = (const JsPropertyEntry*)stored;
  if (e->name) return Js_HashEntryKey(stored);
  if (e->attributes & JS_ATTR_UNLINK_PENDING) return (uint32_t)e->value.wide;
  return (uint32_t)((uintptr_t)e->object >> 6);
}

int32_t Js_EntryKeyEquals(void*, const void* stored, const void* key, uint32_t) {
  const JsPropertyEntry* s = (const JsPropertyEntry*)stored;
  JsPropertyEntry* k = (JsPropertyEntry*)key;
  if (s->object != k->object || s->name != k->name) return 0;
  *k = *s;
  return 1;
}

void* Js_ResolveEntryPayload(void* pool, JsLHashEntry entry) {
  return &RecordOf((RecordPool*)pool, (ArenaHandle)entry)->entry;
}

static void NoUnlock(void*, JsLHashEntry) {}

// ---- Heap set-up ----

int32_t Js_InitObjectHeap(JsRuntime* runtime) {
  JsObjectHeap& heap = HeapOf(runtime);
  Str_MemClearSparse(&heap, sizeof heap);  // its large tables stay unmapped until used
  heap.runtime = runtime;
  heap.sweepBudget = runtime->collectionBudget;
  // Activations make delay values of the arguments row: their entries find it numbered.
  if (Js_EnterDelayRow(&Js_ArgumentsDelayRow) < 0) return 0;
  // A plain pool: Js_IndexedRecord reads a record where its handle points.
  if (!Arena_InitPoolPlain(&heap.propertyPool, (int32_t)sizeof(JsPropertyRecord))) return 0;
  if (!Js_LHashInit(&heap.propertyHash, JS_PROPERTY_HASH_LEVELS, JS_PROPERTY_HASH_BUCKETS,
                    (int32_t)offsetof(JsPropertyEntry, hashLink), &heap.propertyPool, runtime, EntryKey,
                    Js_HashStoredEntry, Js_HashEntryKey, Js_EntryKeyEquals, Js_ResolveEntryPayload, NoUnlock,
                    heap.hashLevels)) {
    Arena_Destroy(&heap.propertyPool);
    return 0;
  }
  Js_LHashAttachLevelMap(&heap.propertyHash, heap.hashLevelMap, (int32_t)sizeof heap.hashLevelMap);
  // Js_ResolveEntryPayload answers the entry inside its record and NoUnlock does nothing: the links
  // can be read in place.
  Js_LHashAttachPoolLinks(&heap.propertyHash, &heap.propertyPool, (int32_t)offsetof(JsPropertyRecord, entry));
  if (!Chain_Init(&heap.objects, (int32_t)sizeof(JsObject), JS_OBJECT_RECORD_ALIGN,
                  (int32_t)offsetof(JsObject, olderObject))) {
    Js_LHashFree(&heap.propertyHash);
    Arena_Destroy(&heap.propertyPool);
    return 0;
  }
  heap.markStackWanted = 1;  // the first object allocation makes the first page
  heap.collectAtCount = Js_NextCollectionBound(0, 0, JS_COLLECT_COUNT_SLACK);
  heap.collectAtBytes = Js_NextCollectionBound(0, 0, JS_COLLECT_BYTE_SLACK);
  if (!Rec_ArrayInit(&heap.markStack, 4)) {
    Arena_Destroy(&heap.objects);
    Js_LHashFree(&heap.propertyHash);
    Arena_Destroy(&heap.propertyPool);
    return 0;
  }
  return 1;
}

void Js_FreeObjectHeap(JsRuntime* runtime) {
  JsObjectHeap& heap = HeapOf(runtime);
  Js_CloseObjectCursor(runtime);
  Arena_Destroy(&heap.objects);
  Arena_Destroy(&heap.propertyPool);
  Arena_Destroy(&heap.markStack.arena);
  heap.markStack.count = 0;
  for (JsMissCacheSlot& m : heap.missCache) ClearMiss(m);
  memset(heap.propertyCache, 0, sizeof heap.propertyCache);
  memset(heap.entryIndex, 0, sizeof heap.entryIndex);
  memset(heap.largeEntryIndex, 0, sizeof heap.largeEntryIndex);
  Js_LHashFree(&heap.propertyHash);
  if (heap.dying) Mem_FreeHandle(heap.dying);
  heap.dying = nullptr;
  heap.dyingCount = 0;
  heap.dyingListed = 0;
  heap.objectCount = 0;
}

namespace {
bool FreeNode(JsRuntime* runtime, ArenaHandle node, ArenaHandle newer, JsObject* newerRecord);
}  // namespace

void Js_FreeAllObjects(JsRuntime* runtime) {
  JsObjectHeap& heap = HeapOf(runtime);
  Js_CloseObjectCursor(runtime);
  // Every entry record goes with its object, so none need leave its chain or the pool one by one:
  // each destroyed object's records stay where they are without a name (no lookup made while the
  // rest go, by a finalizer, can match one, and the chains through them stay whole) and are freed
  // together at the end, when the hash set is emptied as well.
  heap.freeingAll = 1;
  heap.indexFreeChain.below = 0;
  // Newest first, as a sweep goes: the head each time.
  while (heap.objects.head) FreeNode(runtime, heap.objects.head, 0, nullptr);
  heap.freeingAll = 0;
  Arena_PoolReset(&heap.propertyPool);
  Js_LHashClear(&heap.propertyHash);
  // Records a sweep still had in the chains (were this called by one of its hooks) went as well.
  if (heap.dyingCount) {
    memset(((JsDyingCounts*)heap.dying->block)->perBucket, 0, sizeof(JsDyingCounts::perBucket));
    heap.dyingCount = 0;
    heap.dyingListed = 0;
  }
  heap.poolCount = 0;
  heap.poolHead = 0;
  memset(heap.propertyCache, 0, sizeof heap.propertyCache);
  memset(heap.entryIndex, 0, sizeof heap.entryIndex);
  memset(heap.largeEntryIndex, 0, sizeof heap.largeEntryIndex);
}

// ---- Object records ----

namespace {
// Gives the mark stack one page more: one push, which makes the page, then the rest of that page's
// slots at once (a mark slot is written before it is read). A page that cannot be had leaves the
// stack as it is until the next collection: that one gets by with a full stack, only slower.
[[gnu::noinline]] bool GrowMarkStack(JsObjectHeap& heap) {
  RecArray& stack = heap.markStack;
  if (Rec_ArrayPushWord(&stack, 0) < 0) {
    heap.markStackWanted = std::max(stack.count, 1);  // the first page is asked for again
    return false;
  }
  const int32_t perPage = stack.recordsPerPage;
  stack.count += (perPage - stack.count % perPage) % perPage;
  return true;
}

// At a collection's end: the slots the stack is to have for the next one, from how deep this one's
// marking went (twice its pages, or twice the stack's when it ran out), and the pages beyond twice
// that given back.
void SizeMarkStack(JsObjectHeap& heap, bool overflowed) {
  RecArray& stack = heap.markStack;
  const int32_t perPage = stack.recordsPerPage;
  const int64_t pages = overflowed ? 2 * (int64_t)(stack.count / perPage) : 2 * (int64_t)heap.markPagesReached;
  const int64_t wanted = std::max<int64_t>(pages, JS_MARK_STACK_MIN_PAGES) * perPage;
  heap.markStackWanted = (int32_t)std::min<int64_t>(wanted, INT32_MAX / 2);
  while (stack.count > 2 * heap.markStackWanted) {
    // Whole pages at once: the count stays a multiple of the page's slots.
    stack.count -= perPage - 1;
    Rec_ArrayPop(&stack);
  }
}


// The engine heap's bytes in use: its regions less their free pages and slots.
int64_t HeapBytesInUse() {
  int32_t free = 0;
  Mem_GetFreeStats(&free, nullptr);
  return Mem_GetHeapTotal() - free;
}

// Whether a collection is due by the heap's bytes in use, at one of two bounds.
// - The heap holds more than collectAtBytes (what the last collection left and as much again plus a
//   slack, more where it found little garbage: Js_NextCollectionBound): the object count
//   alone misses garbage whose memory lies in strings and element blocks, which lets the heap grow up
//   to its limit and fail there.
// - The heap is about to grow (less than JS_COLLECT_GROWTH_MARGIN of it is free), or to hold more
//   than it ever held (within the margin of its high water), and a share of what the last
//   collection left has come since: a region, once added, stays, and a page, once used, stays
//   made, so the heap grows only when what is live needs it. A region added for a live set that
//   grew is not filled with garbage before the next collection. This holds only while collections
//   find garbage: where nearly all of what came between the last two collections survived, the
//   program is building what it keeps, and collecting before each growth would only walk that
//   again.
// Asked whenever the heap has grown and otherwise after as many object allocations as could bring
// it to either bound at JS_BYTES_PER_OBJECT_GUESS each. The heap's size bounds its bytes in use, so
// a heap below both bounds is not walked (the free lists of a large heap are long).
// A look from the interpreter's safe point in a heap that kept four byte slacks or more (byHighWater
// false) leaves out the high water: in a program that builds its live set out of large blocks, each block would otherwise bring a
// collection that finds nothing, which ends the collections before growth for the program's next
// round of garbage; it comes at the first bound, or where the heap itself would grow.
[[gnu::noinline]] bool ByteCollectionDue(JsObjectHeap& heap, bool byHighWater = true) {
  if (heap.collecting) return false;
  const int64_t total = Mem_GetHeapTotal();
  const int64_t after = heap.bytesAfterCollection;
  const int64_t bound = heap.collectAtBytes;
  const bool beforeGrowth = heap.collectBeforeGrowth != 0;
  const int64_t growthBound = beforeGrowth ? after + after / JS_COLLECT_GROWTH_SHARE : bound;
  heap.totalAtByteCheck = total;
  const int64_t used = total > growthBound ? HeapBytesInUse() : total;
  if (used > bound) return true;
  // The bytes before the heap grows or passes its high water (used is only an upper bound when
  // the heap's size is below the growth bound).
  const int64_t headroom = byHighWater ? std::min(total - used, heap.bytesHighWater - used) : total - used;
  if (total > growthBound) heap.bytesHighWater = std::max(heap.bytesHighWater, used);
  if (beforeGrowth && used > growthBound && headroom < JS_COLLECT_GROWTH_MARGIN) return true;
  // Below the growth bound only the first bound can come.
  const int64_t room =
      beforeGrowth ? std::min(bound - used, std::max(growthBound - used, headroom - JS_COLLECT_GROWTH_MARGIN))
                   : bound - used;
  if (byHighWater)
    heap.allocationsToByteCheck = (int32_t)std::clamp<int64_t>(room / JS_BYTES_PER_OBJECT_GUESS,
                                                               JS_BYTE_CHECK_MIN_INTERVAL, JS_BYTE_CHECK_MAX_INTERVAL);
  heap.askedAtByteCheck = Mem_GetBytesAsked();
  heap.bytesToByteCheck = room;
  return false;
}
}  // namespace

namespace {
// Whether the bytes made since the last look at the bytes in use may have passed a bound: the bytes
// in use rose by at most the bytes asked for since, and that look left room for bytesToByteCheck of
// them; a heap that grew is looked at again, as an object allocation does.
bool BytesMayPassBound(const JsObjectHeap& heap) {
  return Mem_GetBytesAsked() - heap.askedAtByteCheck > heap.bytesToByteCheck ||
         Mem_GetHeapTotal() != heap.totalAtByteCheck;
}
}  // namespace

void Js_NoteBlockMade(JsRuntime* runtime) {
  if (!BytesMayPassBound(HeapOf(runtime))) return;
  for (JsContext* c = runtime->contexts; c; c = c->next) c->flags |= JS_CTX_COLLECT_DUE;
}

bool Js_CollectAtSafePoint(JsRuntime* runtime) {
  JsObjectHeap& heap = HeapOf(runtime);
  if (!BytesMayPassBound(heap)) return false;
  // A small heap's look takes the high water in (its blocks are few, and its peak is what they
  // let in).
  const bool small = heap.bytesAfterCollection < 4 * JS_COLLECT_BYTE_SLACK;
  if (!heap.markStack.count || !ByteCollectionDue(heap, small)) return false;
  Host_CollectGarbage(runtime, JS_LEVEL_SCRIPT);
  return true;
}

JsObjectHandle Js_AllocObjectRecord(JsRuntime* runtime, JsEnvironment*, int32_t levelAndFlags, JsObject** made) {
  JsObjectHeap& heap = HeapOf(runtime);
  // A collection needs a stack of one page at least.
  if (heap.markStack.count < heap.markStackWanted && !GrowMarkStack(heap) && !heap.markStack.count) return 0;
  bool collected = false;
  if (g_collectEveryAlloc ||
      (int64_t)heap.objectCount > heap.collectAtCount ||
      ((--heap.allocationsToByteCheck <= 0 || Mem_GetHeapTotal() != heap.totalAtByteCheck) &&
       ByteCollectionDue(heap))) {
    Host_CollectGarbage(runtime, JS_LEVEL_SCRIPT);
    collected = true;
  }
  // The record is written in place in the new node, which takes its link at the front of the list.
  void* payload = nullptr;
  ArenaHandle node = Chain_PushNode(&heap.objects, &payload);
  if (!node && !collected) {
    Host_CollectGarbage(runtime, JS_LEVEL_SCRIPT);
    node = Chain_PushNode(&heap.objects, &payload);
  }
  if (!node) return 0;
  // Every field but the list's link is written (a reused slot keeps old bytes), one store each:
  // zeroing the whole record first would be a string store that costs more than the fields.
  JsObject* record = (JsObject*)payload;
  record->valueWide = 0;
  record->valueNarrow = 0;
  record->valueTag = JS_TAG_UNDEFINED;
  record->properties = JsObjectEntries{0, 0};
  record->proto = 0;
  record->hooks = nullptr;
  record->refCount = 1;
  record->level = (uint8_t)(levelAndFlags & 0xff);
  record->lowestLinked = JS_LEVEL_PERMANENT;
  // An object made while a collection marks (by a hook) is kept by it: the root scan has passed.
  record->flags = (uint8_t)(((levelAndFlags & JS_ALLOC_TEMPORARY) ? JS_OBJ_TEMPORARY : 0) |
                            (heap.collecting ? JS_OBJ_MARKED : 0));
  record->elementsPartial = 0;
  record->elements = nullptr;
  record->elementShift = 0;
  record->entryCount = 0;
  record->nameBits = 0;
  heap.objectCount++;
  if (made) *made = record;
  return (JsObjectHandle)node;
}

bool Js_IsUntouchedObject(JsRuntime* runtime, JsObjectHandle object, const JsClassHooks* hooks, JsObjectHandle proto,
                          int32_t level, const JsObject* record) {
  JsObjectHeap& heap = HeapOf(runtime);
  // The newest object is the head of the object list.
  if (!object || heap.objects.head != (ArenaHandle)object) return false;
  const JsObject* o = record ? record : Js_HeapObjectRecord(&heap, object);
  const JsObject* p = proto ? Js_HeapObjectRecord(&heap, proto) : nullptr;
  // What linking the prototype alone leaves.
  const int32_t linked = p && p->level < JS_LEVEL_PERMANENT ? (int32_t)p->level : (int32_t)JS_LEVEL_PERMANENT;
  return o && o->hooks == hooks && o->proto == proto && o->refCount == 1 && o->level == level &&
         o->lowestLinked == linked && (o->flags & ~JS_OBJ_MARKED) == 0 && o->valueTag == JS_TAG_UNDEFINED &&
         !o->properties.first && !o->entryCount && !o->elements && !o->nameBits;
}

namespace {
// What an object lets go of before its node leaves the list: its element block, its entries and
// its scope list. o: its record (resolved since the last allocation). Only frees, so every address
// resolved before stays.
[[gnu::noinline]] void DestroyRecord(JsRuntime* runtime, JsObjectHandle object, JsObject* o) {
  JsObjectHeap& heap = HeapOf(runtime);
  JsPropertyList list = Js_PropertyListOf(&heap, o);
  // The scope list takes the place of the element block, and goes at the end.
  MemHandle scope = Js_ObjectScope(o);
  const bool hashed = (o->flags & JS_OBJ_HASHED) != 0;
  if (o->elements) {
    if (!scope) Mem_FreeHandle(o->elements);
    o->elements = nullptr;
    o->elementShift = 0;
  }
  Js_FreeObjectValueSide(o);
  // Activations over a variable table keep their properties outside the pool.
  bool pooled = !(o->hooks && o->hooks->classId == JS_CLASS_ACTIVATION && o->hooks->getProperty != Js_DefaultGetProperty);
  if (pooled && heap.freeingAll) {
    // Every object goes (Js_FreeAllObjects): the records let their values and names go and are left
    // nameless in place. Nothing reads them again (a lookup never matches a nameless record, and
    // the pool is emptied at the end), so the rest of a record is left as it is.
    bool unnamed = false;
    ListPages pages{list.store};
    for (ArenaHandle e = list.first; e;) {
      JsPropertyRecord* record = pages.At(e);
      JsPropertyEntry& entry = record->entry;
      const Atom name = entry.name;
      if (name) {
        JsPropertyCacheSlot& slot = heap.propertyCache[Js_PairHash(object, name) & (JS_PROPERTY_CACHE_SLOTS - 1)];
        if (slot.copy.object == object && slot.handle) slot = JsPropertyCacheSlot{};
        entry.name = nullptr;
      } else {
        unnamed = true;
      }
      if (!(entry.attributes & JS_ATTR_DELETED)) Js_ReleasePackedValue(entry.value);
      if (name) Atom_Release(name);
      e = record->next;
    }
    if (unnamed) PurgePropertyCache(heap, object);
  } else if (pooled && !hashed) {
    // A small object's records are in its list alone: each lets its value and name go (and its copy
    // in the property cache, as below) and goes back to the pool.
    bool unnamed = false;
    int32_t n = 0;
    RecordPool* store = list.store;
    ListPages pages{store};
    for (ArenaHandle e = list.first; e;) {
      JsPropertyRecord* record = pages.At(e);
      const ArenaHandle next = record->next;
      // The next record is fetched while this one lets go of its name and value.
      if (next) __builtin_prefetch(pages.At(next));
      const Atom name = record->entry.name;
      if (!ForgetFreedEntry(heap, object, &record->entry, name ? EntryHash(&record->entry) : 0)) unnamed = true;
      Arena_PoolFreeUsedSlot(store, e, (uint8_t*)record - store->headerSize);
      n++;
      e = next;
    }
    FreedObjectRecords(heap, object, n, unnamed);
  } else if (pooled) {
    // The copies in the property cache would outlive the entries. A slot holds a copy of a stored
    // entry of its pair, in the slot of the pair's hash, and an object's records stay in its list
    // until it is destroyed: so the object's copies lie in the slots of its entries' names, which
    // the walk below clears. A record without a name cannot say its slot: then every slot is
    // searched. The miss cache may keep naming the object: every new entry purges its pair from
    // there, so a miss slot never hides an entry, even one of a later object under the same handle.
    bool unnamed = false;
    // One walk unhashes, empties and frees each record (its link is read first: a freed record's
    // first word holds the pool's free link).
    // In a deep table the next record's bucket is fetched while this record leaves its chain.
    // Nothing here allocates, so each record is resolved once (the next one ahead, for the prefetch).
    // Each record's pair hash is worked out once, for its chain, its bucket and its cache slot; so is
    // the spot of its chain in the hash set, for the prefetch and the removal: it stays valid while
    // the record before it leaves, as a shrink frees only levels left empty, and this record's level
    // holds it.
    // While a collection sweeps a deep table (see Host_CollectGarbage), a record further on in its
    // chain than JS_SWEEP_NEAR_HEAD hops past the head stays there, marked, for the sweep's end
    // (UnlinkDyingEntries), which unlinks a chain's records in one walk instead of one walk from the
    // head for each.
    int32_t n = 0;
    JsLevelHashTable* table = &heap.propertyHash;
    const bool mapped = table->levelMap != nullptr;
    const bool deep = heap.hashLevels[JS_PROPERTY_HASH_LEVELS - 1].buckets != nullptr;
    const bool deferring = heap.sweepDefers != 0;
    RecordPool* store = list.store;
    ListPages pages{store};
    ArenaHandle e = list.first;
    JsPropertyRecord* record = e ? pages.At(e) : nullptr;
    uint32_t hash = record ? EntryHash(&record->entry) : 0;
    JsLHashSpot spot = record && mapped ? Js_LHashSpotOf(table, hash) : JsLHashSpot{};
    while (record) {
      const ArenaHandle next = record->next;
      JsPropertyRecord* following = next ? pages.At(next) : nullptr;
      const uint32_t followingHash = following ? EntryHash(&following->entry) : 0;
      const JsLHashSpot followingSpot = following && mapped ? Js_LHashSpotOf(table, followingHash) : JsLHashSpot{};
      if (deep && following) __builtin_prefetch(followingSpot.bucket);
      // The head test first: the removal makes it too.
      if (mapped && spot.bucket->first != e && deferring) {
        if (LeaveNearHead(table, spot, e, record->entry.hashLink)) {
          if (!ForgetFreedEntry(heap, object, &record->entry, hash)) unnamed = true;
          Arena_PoolFreeUsedSlot(store, e, (uint8_t*)record - store->headerSize);
        } else {
          if (!ForgetEntryName(heap, object, &record->entry, hash)) unnamed = true;
          record->entry.attributes |= JS_ATTR_UNLINK_PENDING;
          record->entry.value.wide = hash;
          NoteDyingEntry(heap, hash);
        }
      } else {
        if (mapped)
          Js_LHashRemoveLinkedAt(table, spot, e, hash, record->entry.hashLink);
        else
          Js_LHashRemoveLinked(table, e, hash, record->entry.hashLink);
        if (!ForgetFreedEntry(heap, object, &record->entry, hash)) unnamed = true;
        // The handle came from the object's own list: a slot of the pool in use.
        Arena_PoolFreeUsedSlot(store, e, (uint8_t*)record - store->headerSize);
      }
      n++;
      e = next;
      record = following;
      hash = followingHash;
      spot = followingSpot;
    }
    FreedObjectRecords(heap, object, n, unnamed);
  }
  if (scope) Js_ReleaseIdList(&scope);
}

// Takes a node out of the list and frees it, its record destroyed (o: resolved since the last
// allocation). newer: the node before it in the list as the caller last knew it (0: the head), with
// newerRecord its record when resolved since the last allocation (else nullptr). Where the list
// changed at its front since (a finalizer made objects), the node before it is found again.
void UnlinkNode(JsRuntime* runtime, ArenaHandle node, JsObject* o, ArenaHandle newer, JsObject* newerRecord) {
  JsObjectHeap& heap = HeapOf(runtime);
  HandleChain& list = heap.objects;
  if (newer && !newerRecord) newerRecord = NodeRecord(heap, newer);
  if (newer ? !newerRecord || newerRecord->olderObject != node : list.head != node) {
    // Only nodes made since lie in front of it, and they are few: the walk from the hint is short.
    if (!Chain_FindNewer(&list, newer, node, &newer) && !Chain_FindNewer(&list, 0, node, &newer)) return;
    newerRecord = newer ? NodeRecord(heap, newer) : nullptr;
  }
  if (heap.cursorOpen && heap.cursorNode == node) Js_CloseObjectCursor(runtime);
  Chain_Remove(&list, newer, newerRecord, node, o);
  heap.objectCount--;
}

// Frees a node of the list: the class's finalizer (the default one does nothing and is not
// called), then the record goes. newer, newerRecord: as for UnlinkNode. True when a finalizer ran
// (it may have allocated).
bool FreeNode(JsRuntime* runtime, ArenaHandle node, ArenaHandle newer, JsObject* newerRecord) {
  JsObjectHeap& heap = HeapOf(runtime);
  JsObject* o = NodeRecord(heap, node);
  const JsClassHooks* hooks = o->hooks;
  const bool finalized = hooks && hooks->finalize && hooks->finalize != Js_DefaultFinalize;
  if (finalized) {
    hooks->finalize(runtime, (JsObjectHandle)node);
    // A finalizer may allocate.
    o = NodeRecord(heap, node);
    newerRecord = nullptr;
  }
  DestroyRecord(runtime, (JsObjectHandle)node, o);
  // Nothing above but the finalizer allocates: o is still where it was resolved.
  UnlinkNode(runtime, node, o, newer, newerRecord);
  return finalized;
}
}  // namespace

// The node stays in the list, an empty record of the cleared class that no level keeps, until a
// sweep finds it unmarked: a node leaves the list only where a walk holds the node before it, and a
// handle that something still names (or holds: its holders' counts stay theirs to give back) goes
// on naming a record until then.
void Js_DestroyObjectRecord(JsRuntime* runtime, JsObjectHandle object) {
  JsObjectHeap& heap = HeapOf(runtime);
  JsObject* o = Js_HeapObjectRecord(&heap, object);
  if (!o) return;
  DestroyRecord(runtime, object, o);
  o->properties = JsObjectEntries{0, 0};
  o->entryCount = 0;
  o->nameBits = 0;
  o->elements = nullptr;
  o->elementsPartial = 0;
  o->elementShift = 0;
  o->valueTag = JS_TAG_UNDEFINED;
  o->valueNarrow = 0;
  o->valueWide = 0;
  o->proto = 0;
  o->hooks = &Js_ClearedObjectClass;
  o->level = 0;
  o->lowestLinked = JS_LEVEL_PERMANENT;
  o->flags &= JS_OBJ_MARKED;
}

// ---- Property entries ----

JsPropertyEntry* Js_ResolveEntry(JsRuntime* runtime, ArenaHandle entry) {
  return &RecordOf(&runtime->heap.propertyPool, entry)->entry;
}

ArenaHandle Js_VisitPropertyEntry(JsRuntime* runtime, JsObjectHandle object, Atom name, JsEntryVisitor visitor,
                                  void* context) {
  JsObjectHeap& heap = HeapOf(runtime);
  uint32_t hash = Js_PairHash(object, name);
  JsPropertyCacheSlot& slot = heap.propertyCache[hash & 31];
  if (slot.handle && slot.copy.object == object && slot.copy.name == name) {
    if (visitor) visitor(&slot.copy, context, name, hash);
    return slot.handle;
  }
  JsMissCacheSlot& miss = heap.missCache[hash & (JS_MISS_CACHE_SLOTS - 1)];
  if (miss.object == object && miss.name == name) return 0;
  JsPropertyEntry key;
  JsLHashEntry found = LookUp(runtime, object, name, visitor, context, &key);
  if (found) {
    slot.copy = key;
    slot.handle = (ArenaHandle)found;
    return (ArenaHandle)found;
  }
  if (miss.name) Atom_Release(miss.name);
  miss.object = object;
  miss.name = Atom_Retain(name);
  return 0;
}

ArenaHandle Js_UpdatePropertyEntry(JsRuntime* runtime, JsObjectHandle object, Atom name, JsEntryVisitor visitor,
                                   void* context) {
  JsPropertyEntry key;
  JsLHashEntry found = LookUp(runtime, object, name, visitor, context, &key);
  if (found) Js_RefreshCacheEntry(runtime, Js_ResolveEntry(runtime, (ArenaHandle)found));
  return (ArenaHandle)found;
}

ArenaHandle Js_FindPropertyEntry(JsRuntime* runtime, JsObjectHandle object, Atom name) {
  JsPropertyEntry key;
  return (ArenaHandle)LookUp(runtime, object, name, nullptr, nullptr, &key);
}

JsPropertyEntry* Js_PeekPastEntryIndex(JsObjectHeap* heap, JsObject* record, JsObjectHandle object, Atom name,
                                       uint32_t hash) {
  if (!(record->nameBits & Js_NameBit(name))) return nullptr;
  JsMissCacheSlot& miss = heap->missCache[hash & (JS_MISS_CACHE_SLOTS - 1)];
  if (miss.object == object && miss.name == name) return nullptr;
  ArenaHandle handle = 0;
  JsPropertyRecord* r = FindRecord(*heap, record, object, name, hash, &handle);
  if (r) return &r->entry;
  // The new name's reference first: the caller may hold none (an index atom peeked from its
  // slot), and the old name may be the same atom with its last reference here.
  Atom kept = Atom_Retain(name);
  if (miss.name) Atom_Release(miss.name);
  miss.object = object;
  miss.name = kept;
  return nullptr;
}

void Js_RefreshCacheEntry(JsRuntime* runtime, const JsPropertyEntry* stored) {
  Js_RefreshHeapCacheEntry(&HeapOf(runtime), stored);
}

ArenaHandle Js_NextListEntry(JsPropertyList* list, ArenaHandle entry) {
  if (!entry) return 0;
  return RecordOf(list->store, entry)->next;
}

ArenaHandle Js_AppendListEntry(JsPropertyList* list, const JsPropertyEntry* key) {
  void* address = nullptr;
  ArenaHandle handle = Arena_PoolAlloc(list->store, &address);
  if (!handle) return 0;
  JsPropertyRecord* r = RecordOf(list->store, handle);
  r->next = 0;
  r->entry = *key;
  if (list->last)
    RecordOf(list->store, list->last)->next = handle;
  else
    list->first = handle;
  list->last = handle;
  return handle;
}

void Js_FreePropertyList(JsPropertyList* list) {
  ArenaHandle e = list->first;
  while (e) {
    ArenaHandle next = RecordOf(list->store, e)->next;
    Arena_PoolFree(list->store, e);
    e = next;
  }
  list->first = list->last = 0;
}

namespace {
// Puts the entries of an object that has just outgrown list scans into the hash set, in list order
// (every record of a live object's list has a name). An insertion may allocate, so each record is
// resolved again. True when all went in and the object is marked as hashed; false when the set could
// not take one: the ones put in come out again and the object goes on being searched by its list,
// which answers every lookup all the same (the next new entry tries again).
[[gnu::noinline]] bool HashObjectEntries(JsObjectHeap& heap, JsObjectHandle object) {
  JsLevelHashTable* table = &heap.propertyHash;
  RecordPool* store = &heap.propertyPool;
  ArenaHandle failed = 0;
  for (ArenaHandle e = Js_HeapObjectRecord(&heap, object)->properties.first; e;) {
    JsPropertyEntry key = RecordOf(store, e)->entry;
    const uint32_t hash = EntryHash(&key);
    if (!Js_LHashInsert(table, e, &key, hash)) {
      failed = e;
      break;
    }
    JsPropertyRecord* r = RecordOf(store, e);
    r->entry.hashLink = key.hashLink;
    e = r->next;
  }
  JsObject* o = Js_HeapObjectRecord(&heap, object);
  if (!failed) {
    o->flags |= JS_OBJ_HASHED;
    return true;
  }
  // Removals only free: nothing moves while the records before the failed one leave the set.
  for (ArenaHandle e = o->properties.first; e != failed;) {
    JsPropertyRecord* r = RecordOf(store, e);
    Js_LHashRemoveLinked(table, e, EntryHash(&r->entry), r->entry.hashLink);
    r->entry.hashLink = 0;
    e = r->next;
  }
  return false;
}

// A new entry record of a pair the object has no entry of (o: the object's record, resolved since
// the last allocation): it goes to the end of the object's list, into the hash set when the object's
// entries are there (the entry that makes a small object too large for list scans puts them all
// there), and into the entry index, and both caches forget the pair. fill(entry) writes the entry's
// fields into the new record before anything can move it; its hash link is the hash set's. The
// record's handle, or 0 when the pool or the hash set cannot take it (then nothing is kept). When the
// record was added, *last gets the object's record, resolved since the last allocation, and *link
// (unless link is nullptr) the record's hash link (0 outside the set).
template <typename Fill>
[[gnu::always_inline]] inline ArenaHandle InsertNewRecord(JsRuntime* runtime, JsObject* o, JsObjectHandle object,
                                                          Atom name, Fill fill, JsObject** last, JsLHashEntry* link) {
  JsObjectHeap& heap = HeapOf(runtime);
  const uint32_t hash = Js_PairHash(object, name);
  const bool hashed = (o->flags & JS_OBJ_HASHED) != 0;
  // The pair's spot in the hash set is worked out once for the prefetch and the insertion (again
  // only after a search of the pool, which may allocate and move the bucket arrays). In a deep table
  // the bucket is far from everything else the insertion touches: it is fetched first.
  JsLevelHashTable* table = &heap.propertyHash;
  const bool mapped = hashed && table->levelMap != nullptr;
  JsLHashSpot spot{};
  if (mapped) {
    spot = Js_LHashSpotOf(table, hash);
    if (heap.hashLevels[JS_PROPERTY_HASH_LEVELS - 1].buckets) __builtin_prefetch(spot.bucket);
  }
  RecordPool* store = &heap.propertyPool;
  // The record first, with the entry in it at once: a search of the pool may allocate and move the
  // object's record, which is resolved again after it (and after an insertion that may have allocated).
  void* address = nullptr;
  ArenaHandle handle = Arena_PoolTryAlloc(store, &address);
  const bool searched = !handle;
  if (searched) handle = Arena_PoolAllocSearch(store, &address);
  if (handle) {
    JsPropertyRecord* r = (JsPropertyRecord*)((uint8_t*)address + store->headerSize);
    r->next = 0;
    fill(&r->entry);
    if (searched) {
      o = Js_HeapObjectRecord(&heap, object);
      if (mapped) spot = Js_LHashSpotOf(table, hash);
    }
    const ArenaHandle previousLast = o->properties.last;
    if (previousLast) {
      // The object's records mostly share a page: the last one is then reached from the new one.
      JsPropertyRecord* before =
          Arena_PageIndex(previousLast) == Arena_PageIndex(handle)
              ? (JsPropertyRecord*)((uint8_t*)r + (Arena_PageOffset(previousLast) - Arena_PageOffset(handle)))
              : RecordOf(store, previousLast);
      before->next = handle;
    } else {
      o->properties.first = handle;
    }
    o->properties.last = handle;
    if (!heap.poolCount) heap.poolHead = handle;
    heap.poolCount++;
    if (!hashed) {
      // Outside the hash set: the list holds the record, and a lookup finds it there.
      r->entry.hashLink = 0;
      heap.entryIndex[hash & (JS_ENTRY_INDEX_SLOTS - 1)] = handle;
      Js_CountNewEntry(o);
      o->nameBits |= Js_NameBit(name);
      if (link) *link = 0;
      if (o->entryCount > JS_LIST_SCAN_MAX) {
        if (HashObjectEntries(heap, object) && link) *link = RecordOf(store, handle)->entry.hashLink;
        o = Js_HeapObjectRecord(&heap, object);
      }
    } else if (mapped && Js_LHashTryInsertAt(table, spot, handle, &r->entry)) {
      // Nothing moved: the record took its link in place.
      heap.entryIndex[hash & (JS_ENTRY_INDEX_SLOTS - 1)] = handle;
      Js_CountNewEntry(o);
      o->nameBits |= Js_NameBit(name);
      if (link) *link = r->entry.hashLink;
    } else {
      // The insertion may allocate: the link goes to a copy, and the records are resolved again.
      JsPropertyEntry key = r->entry;
      if (Js_LHashInsertSearch(table, handle, &key, hash)) {
        RecordOf(store, handle)->entry.hashLink = key.hashLink;
        heap.entryIndex[hash & (JS_ENTRY_INDEX_SLOTS - 1)] = handle;
        o = Js_HeapObjectRecord(&heap, object);
        Js_CountNewEntry(o);
        o->nameBits |= Js_NameBit(name);
        if (link) *link = key.hashLink;
      } else {
        // Unlink the new record again; a freed record holds no name.
        RecordOf(store, handle)->entry.name = nullptr;
        o = Js_HeapObjectRecord(&heap, object);
        if (previousLast)
          RecordOf(store, previousLast)->next = 0;
        else
          o->properties.first = 0;
        o->properties.last = previousLast;
        Arena_PoolFree(store, handle);
        if (--heap.poolCount == 0) heap.poolHead = 0;
        handle = 0;
      }
    }
    // Small objects without an element block are left alone there (see NoteElement).
    if (handle && (o->elements || o->entryCount > JS_LIST_SCAN_MAX)) {
      NoteElement(runtime, object, name, handle);
      o = Js_HeapObjectRecord(&heap, object);
    }
    *last = o;
  }
  PurgePair(heap, object, name, hash);
  return handle;
}
}  // namespace

ArenaHandle Js_AddRecordEntry(JsRuntime* runtime, JsObject* o, JsObjectHandle object, JsPropertyEntry* key) {
  key->object = object;
  JsObject* last = nullptr;
  return InsertNewRecord(
      runtime, o, object, key->name, [key](JsPropertyEntry* entry) { *entry = *key; }, &last, &key->hashLink);
}

namespace {
// Js_AddNewRecordProperty; *record (unless record is nullptr) gets the object's record after it.
[[gnu::always_inline]] inline int32_t AddNewValueEntry(JsContext* context, JsObject* o, JsObjectHandle object,
                                                       Atom atom, const JsValue* value, uint32_t attributes,
                                                       JsObject** record) {
  JsRuntime* runtime = context->runtime;
  // The entry takes the name's reference and the value's copy; it is written straight into its record.
  JsValue v;
  Js_CopyValue(value, &v);
  if (v.tag == JS_TAG_OBJECT && object) Js_LinkObjectRecord(runtime, o, v.w2);
  Atom_Retain(atom);
  JsObject* last;
  const ArenaHandle handle = InsertNewRecord(
      runtime, o, object, atom,
      [object, atom, attributes, &v](JsPropertyEntry* entry) {
        entry->hashLink = 0;
        entry->object = object;
        entry->name = atom;
        entry->attributes = attributes;
        Js_SetEntryValue(entry, v);
      },
      &last, nullptr);
  if (handle) {
    if (record) *record = last;
    return 1;
  }
  JsPropertyEntry tried = {};
  tried.object = object;
  tried.name = atom;
  tried.attributes = attributes;
  Js_SetEntryValue(&tried, v);
  const int32_t added = Js_AddNewEntryAgain(context, object, tried);
  if (record) *record = Js_HeapObjectRecord(&runtime->heap, object);
  return added;
}
}  // namespace

int32_t Js_AddNewRecordProperty(JsContext* context, JsObject* o, JsObjectHandle object, Atom atom,
                                const JsValue* value, uint32_t attributes, JsObject** after) {
  return AddNewValueEntry(context, o, object, atom, value, attributes, after);
}

int32_t Js_AddNewPlainEntry(JsContext* context, JsObject* o, JsObjectHandle object, Atom atom, const JsValue* value,
                            JsObject** after) {
  return AddNewValueEntry(context, o, object, atom, value, 0, after);
}

int32_t Js_AddNewRecordProperties(JsContext* context, JsObject* o, JsObjectHandle object, const Atom* names,
                                  const JsValue* values, int32_t count, uint32_t attributes, JsObject** after) {
  for (int32_t i = 0; i < count; i++) {
    if (!AddNewValueEntry(context, o, object, names[i], &values[i], attributes, &o)) {
      if (after) *after = o;
      return 0;
    }
  }
  if (after) *after = o;
  return 1;
}

ArenaHandle Js_AddPropertyEntry(JsRuntime* runtime, JsObjectHandle object, JsPropertyEntry* key) {
  JsObject* o = Js_HeapObjectRecord(&HeapOf(runtime), object);
  if (!o) {
    key->object = object;
    return 0;
  }
  return Js_AddRecordEntry(runtime, o, object, key);
}

void Js_HideEntry(JsPropertyEntry* entry) { HideStoredEntry(entry); }

void Js_DropEntry(JsPropertyEntry* entry) {
  Js_HideEntry(entry);
  if (entry->name) Atom_Release(entry->name);
  entry->name = nullptr;
}

void Js_SwapEntryValues(JsPropertyEntry* a, JsPropertyEntry* b) {
  const uint16_t attributes = a->attributes;
  const JsPackedValue value = a->value;
  a->attributes = b->attributes;
  a->value = b->value;
  b->attributes = attributes;
  b->value = value;
}

void Js_PurgeCacheEntry(JsRuntime* runtime, JsObjectHandle object, Atom name) {
  PurgePair(HeapOf(runtime), object, name, Js_PairHash(object, name));
}

void Js_PurgeObjectCaches(JsRuntime* runtime, JsObjectHandle object) {
  JsObjectHeap& heap = HeapOf(runtime);
  PurgePropertyCache(heap, object);
  for (JsMissCacheSlot& miss : heap.missCache)
    if (miss.object == object) ClearMiss(miss);
}

// ---- List iteration ----

JsPropertyRecord* Js_IterFirst(JsPropertyList* list, ArenaHandle start, JsEntryIter* iter) {
  iter->cursor = ArenaCursor{};
  ArenaHandle node = start ? start : list->first;
  if (!node) return nullptr;
  return Js_IterOpenAt(list, node, iter);
}

JsPropertyRecord* Js_IterOpenAt(JsPropertyList* list, ArenaHandle node, JsEntryIter* iter) {
  uint8_t* record = Arena_CursorSeek(list->store, &iter->cursor, node);
  if (!record) return nullptr;
  return RecordOf(list->store, node);
}

JsPropertyRecord* Js_IterNext(JsPropertyList* list, JsEntryIter* iter) {
  if (!iter->cursor.node) return nullptr;
  ArenaHandle next = RecordOf(list->store, iter->cursor.node)->next;
  if (!next) return nullptr;
  return Js_IterOpenAt(list, next, iter);
}

void Js_IterClose(JsPropertyList*, JsEntryIter* iter) { Arena_CursorRelease(&iter->cursor); }

void* Js_ResolveWithCursor(Arena* arena, ArenaHandle node, JsPageCursor* cursor) {
  const int32_t page = Arena_PageIndex(node);
  if (cursor->first.node && Arena_PageIndex(cursor->first.node) == page)
    return Arena_CursorSeek(arena, &cursor->first, node);
  if (cursor->second.node && Arena_PageIndex(cursor->second.node) == page)
    return Arena_CursorSeek(arena, &cursor->second, node);
  ArenaCursor* use = cursor->first.node ? &cursor->second : &cursor->first;
  return Arena_CursorSeek(arena, use, node);
}

void Js_CloseCursor(JsPageCursor* cursor) {
  Arena_CursorRelease(&cursor->first);
  Arena_CursorRelease(&cursor->second);
}

// ---- Collection ----

void Js_OpenObjectCursor(JsRuntime* runtime, ArenaHandle node) {
  JsObjectHeap& heap = HeapOf(runtime);
  Js_CloseObjectCursor(runtime);
  heap.cursor = ArenaCursor{};
  if (!node || !Arena_CursorSeek(&heap.objects, &heap.cursor, node)) return;
  heap.cursorNode = node;
  heap.cursorOpen = 1;
}

void Js_CloseObjectCursor(JsRuntime* runtime) {
  JsObjectHeap& heap = HeapOf(runtime);
  if (!heap.cursorOpen) return;
  Arena_CursorRelease(&heap.cursor);
  heap.cursorOpen = 0;
}

void Js_GcMarkCell(JsRuntime* runtime, JsObjectHandle object) { MarkObject(runtime, object); }

void Js_GcMarkValue(JsMarkState* state, const JsValue* value) { MarkValueOf(state->runtime, value); }

namespace {
// The root scan's step for one node of a collection at level L: the node is marked (kept for now)
// or unmarked, and pushed when it is a root. False, with nothing done, when the object's keepAlive
// hook is to decide.
inline bool ScanRoot(JsObjectHeap& heap, JsObject* o, JsObjectHandle n, int32_t L) {
  if (o->level > L) {
    o->flags |= JS_OBJ_MARKED;
    if (o->lowestLinked <= L) PushMark(heap, n);
  } else if (o->refCount != 0) {
    o->flags |= JS_OBJ_MARKED;
    PushMark(heap, n);
  } else if (!o->hooks || !o->hooks->keepAlive) {
    o->flags &= (uint8_t)~JS_OBJ_MARKED;
  } else {
    return false;
  }
  return true;
}

// The root scan of a collection at level L over the pages of the object list, in page order: every
// node is marked (kept for now) or unmarked and the roots are pushed, as along the list. It calls no
// hook, so nothing allocates and no page moves while it runs. False when it meets an unheld object
// with a keepAlive hook (whose call might allocate) or a page layout it does not read, with a part of
// the nodes marked and roots pushed: the caller then scans along the list from the start.
bool MarkRootsByPage(JsObjectHeap& heap, int32_t L) {
  const HandleChain& list = heap.objects;
  const int32_t perPage = list.slotsPerPage;
  const int32_t slotSize = list.slotSize;
  const int32_t first = list.firstSlot;
  if (perPage <= 0 || perPage > 64) return false;
  for (int32_t p = 0; p < list.capacity; p++) {
    const MemHandle page = list.pageTable[p];
    if (!page) continue;
    uint8_t* base = (uint8_t*)page->block;
    const PoolPageHeader* header = (const PoolPageHeader*)base;
    if (header->freeSlots >= perPage) continue;
    // The slots in use: those carved, less the ones on the page's free chain.
    const int32_t carved = header->bumpOffset > 0 ? (header->bumpOffset - first) / slotSize : perPage;
    uint64_t used = carved >= 64 ? ~uint64_t{0} : (uint64_t{1} << carved) - 1;
    for (int32_t f = header->freeHead; f > 0; f = *(const int32_t*)(base + f))
      used &= ~(uint64_t{1} << ((f - first) / slotSize));
    for (; used; used &= used - 1) {
      // Every slot in use is a node of the list (made and linked in one step).
      const int32_t offset = first + __builtin_ctzll(used) * slotSize;
      if (!ScanRoot(heap, (JsObject*)(base + offset), (JsObjectHandle)Arena_MakeHandle(p, offset), L)) return false;
    }
  }
  return true;
}

// The root scan along the list, newest first: every node is marked (kept for now) or unmarked and
// the roots are pushed. Each node is resolved once: its link is in its record. A keepAlive hook may
// allocate: the pages are resolved again after it (the objects it makes go in front of the walk,
// kept by this collection).
void MarkRootsAlongList(JsRuntime* runtime, int32_t L, NodePages& pages) {
  JsObjectHeap& heap = HeapOf(runtime);
  for (ArenaHandle n = heap.objects.head; n;) {
    JsObject* o = pages.At(n);
    if (!ScanRoot(heap, o, (JsObjectHandle)n, L)) {
      const bool kept = o->hooks->keepAlive(runtime, (JsObjectHandle)n) != 0;
      ForgetMarkView(heap);
      pages.Forget();
      o = pages.At(n);
      Js_SetObjectMarked(o, kept);
      if (kept) PushMark(heap, (JsObjectHandle)n);
    }
    n = o->olderObject;
  }
}
}  // namespace

// The next collection comes when what the last one kept has come again, plus the slack. A program
// that builds what it keeps (its collections find almost nothing) then meets bounds made from what
// the one before kept, and so from how its first collections fell: a few objects or bytes more or
// fewer at start-up move every later collection by as much, and decide whether one comes just
// below the program's largest live set or not at all. Such a heap's bound is drawn instead to a
// fixed ladder (the slack times a power of two): the first rung past half as much again as it
// kept, so that it collects at each doubling as before, but at counts its start-up does not move.
// Bound and ladder mix by the share kept and the heap's size, so that the bound moves evenly with
// them; it steps only where half as much again as a heap kept passes a rung.
int64_t Js_NextCollectionBound(int64_t kept, int64_t before, int64_t slack) {
  kept = std::max<int64_t>(kept, 0);
  const int64_t share = before > 0 ? std::min<int64_t>(kept * 1024 / before, 1024) : 0;
  // In 1024ths: 0 where an eighth or more was garbage, rising to 1024 where a 32nd or less was;
  // and 0 for a heap of up to four slacks, rising to 1024 at sixteen (a small heap's walk is
  // cheap, and its peak is what the allowance lets in).
  const int64_t byShare = std::clamp<int64_t>((share - 896) * 32 / 3, 0, 1024);
  const int64_t bySize = std::clamp<int64_t>((kept - 4 * slack) * 1024 / (12 * slack), 0, 1024);
  const int64_t extra = byShare * bySize / 1024;
  const int64_t bound = kept + (kept + slack);
  int64_t rung = std::max<int64_t>(slack, 1);
  while (rung < kept + (kept + slack) / 2) rung *= 2;
  return bound + (rung - bound) * extra / 1024;
}

// The byte bound. Twice what a collection kept plus 512 KB lets a small heap fill with garbage to
// more than twice its live set, which is then its peak; so a heap that kept up to four slacks and
// found garbage collects at an eighth more than it kept plus a small slack, its collections costing
// little as its walk is short. The bound moves evenly to the usual one as the heap grows to eight
// slacks (a walk there costs much and the peak is what the program holds) and as the share found
// garbage falls from an eighth to a 32nd: a heap building what it keeps would only walk it again.
int64_t Js_NextByteCollectionBound(int64_t kept, int64_t before) {
  const int64_t usual = Js_NextCollectionBound(kept, before, JS_COLLECT_BYTE_SLACK);
  kept = std::max<int64_t>(kept, 0);
  const int64_t near = kept + kept / JS_COLLECT_SMALL_HEAP_SHARE + JS_COLLECT_SMALL_HEAP_SLACK;
  // In 1024ths, as in Js_NextCollectionBound: the share kept, and the heap's size.
  const int64_t share = before > 0 ? std::min<int64_t>(kept * 1024 / before, 1024) : 1024;
  const int64_t byShare = std::clamp<int64_t>((share - 896) * 32 / 3, 0, 1024);
  const int64_t bySize =
      std::clamp<int64_t>((kept - 4 * JS_COLLECT_BYTE_SLACK) * 1024 / (4 * JS_COLLECT_BYTE_SLACK), 0, 1024);
  const int64_t nearness = (1024 - bySize) * (1024 - byShare) / 1024;
  return std::min(usual, usual + (near - usual) * nearness / 1024);
}

int32_t Js_CollectIfPending(JsRuntime* runtime) {
  const uint32_t pending = runtime->flags & (JS_RT_COLLECT_SCHEDULED | JS_RT_FULL_COLLECT_DUE);
  if (!pending) return 0;
  runtime->flags &= ~(JS_RT_COLLECT_SCHEDULED | JS_RT_FULL_COLLECT_DUE);
  Host_CollectGarbage(runtime, (pending & JS_RT_FULL_COLLECT_DUE) ? JS_LEVEL_LIBRARY : JS_LEVEL_SCRIPT);
  return 1;
}

void Host_CollectGarbage(JsRuntime* runtime, int32_t mode) {
  JsObjectHeap& heap = HeapOf(runtime);
  // A hook that allocates while a collection runs (a keepAlive, mark or finalize hook) starts no
  // collection inside it: its marks and its sweep would be the running one's.
  if (heap.collecting) return;
  const int32_t L = mode == JS_LEVEL_LIBRARY ? JS_LEVEL_LIBRARY : JS_LEVEL_SCRIPT;
  runtime->flags &= ~JS_RT_COLLECT_SCHEDULED;
  heap.collecting++;
  // The kept sums of strings go with the garbage, so that their strings are freed once the script
  // lets go.
  Js_ClearConcatCache(&runtime->concatCache);
  // The handles of the kept chain may name other objects after the sweep.
  heap.indexFreeChain.below = 0;
  const int64_t bytesBefore = HeapBytesInUse();
  const int64_t countBefore = heap.objectCount;
  heap.bytesHighWater = std::max(heap.bytesHighWater, bytesBefore);
  ArenaHandle remembered = 0;
  if (heap.cursorOpen) {
    remembered = heap.cursorNode;
    Js_CloseObjectCursor(runtime);
  }
  heap.markDepth = 0;
  heap.markPagesReached = 0;
  heap.markOverflowed = 0;
  ForgetMarkView(heap);
  bool overflowed = false;
  if (heap.objects.count && heap.markStack.count) {
    heap.markingCollection = ++g_collections;
    NodePages pages{&heap.objects};
    // Roots. A walk over the list's pages reads the nodes in address order, where a walk along the
    // links waits for each node before it knows the next; the walk along the list, newest first,
    // serves a heap the page walk cannot take, from the start again.
    if (!MarkRootsByPage(heap, L)) {
      heap.markDepth = 0;
      heap.markOverflowed = 0;
      ForgetMarkView(heap);
      MarkRootsAlongList(runtime, L, pages);
    }
    MarkContextRoots(runtime);
    // Drain, then trace again what a full stack left untraced.
    DrainMarks(runtime);
    overflowed = heap.markOverflowed != 0;
    RetraceMarked(runtime);
    heap.markingCollection = 0;
    ForgetMarkView(heap);
    // Sweep, newest first.
    const bool timed = heap.sweepBudget >= 0 && (runtime->flags & JS_RT_TIMED_SWEEP);
    const uint32_t deadline = Js_GetTicks() + (uint32_t)heap.sweepBudget;
    int32_t freed = 0;
    // Records leave their chains at the sweep's end where the table is deep (only the chains of its
    // highest level can grow long), with the counts made once; else each leaves its chain at once.
    const int32_t outerDefers = heap.sweepDefers;
    const JsLevelHashTable* table = &heap.propertyHash;
    const bool deep = heap.hashLevels[JS_PROPERTY_HASH_LEVELS - 1].buckets != nullptr;
    if (!heap.dying && deep) heap.dying = Mem_NewHandleZeroed((int32_t)sizeof(JsDyingCounts));
    heap.sweepDefers = deep && heap.dying && table->levelMap && table->linkPool ? 1 : 0;
    // The walk goes from the head, newest first, holding the node at hand and the node kept last
    // before it (newer, 0 while none: the node is then the head), whose link a freed node leaves
    // through; after a finalizer (which may allocate, and make objects in front of the walk) the
    // pages are resolved again and UnlinkNode finds the node before it again.
    pages.Forget();
    ArenaHandle newer = 0;
    JsObject* newerRecord = nullptr;
    ArenaHandle n = heap.objects.head;
    JsObject* o = pages.At(n);
    while (o) {
      // The older node is read before this one is freed, and fetched while it is.
      const ArenaHandle older = o->olderObject;
      JsObject* next = pages.At(older);
      if (next) __builtin_prefetch(next);
      if (!Js_ObjectMarked(o)) {
        if (remembered == n) remembered = 0;
        if (FreeNode(runtime, n, newer, newerRecord)) {
          pages.Forget();
          next = pages.At(older);
          newerRecord = nullptr;
        }
        freed++;
        if (timed && (int32_t)(Js_GetTicks() - deadline) > 0) break;
      } else {
        newer = n;
        newerRecord = o;
      }
      n = older;
      o = next;
    }
    heap.sweepDefers = outerDefers;
    if (heap.dyingCount) UnlinkDyingEntries(heap);
  }
  SizeMarkStack(heap, overflowed);
  heap.collectAtCount = Js_NextCollectionBound(heap.objectCount, countBefore, JS_COLLECT_COUNT_SLACK);
  const int64_t objectsCame = countBefore - heap.countAfterCollection;
  heap.countAfterCollection = heap.objectCount;
  heap.collecting--;
  const int64_t bytesAfter = HeapBytesInUse();
  heap.collectAtBytes = Js_NextByteCollectionBound(bytesAfter, bytesBefore);
  // Collections before growth go on while at least a share of what came since the last collection
  // was garbage; one that found too little come since to judge by (less than a collection before
  // growth waits for) leaves the choice as it was. In a heap of four byte slacks or more, a share of
  // the objects that came found dead counts as well: a program that has built its strings and turns
  // to short-lived objects around them shows no garbage in bytes at the collection that ends the
  // building, and its byte bound (twice what it keeps) is far, so that without collections before
  // growth its first round of garbage would grow the heap by as much. A small heap's byte bound is
  // near.
  const int64_t came = bytesBefore - heap.bytesAfterCollection;
  if (came > 0 && came >= heap.bytesAfterCollection / JS_COLLECT_GROWTH_SHARE) {
    const bool bytesDied = JS_COLLECT_GARBAGE_SHARE * (bytesBefore - bytesAfter) >= came;
    const bool objectsDied = bytesAfter >= 4 * JS_COLLECT_BYTE_SLACK &&
                             JS_COLLECT_GARBAGE_SHARE * (countBefore - heap.objectCount) >= objectsCame;
    heap.collectBeforeGrowth = bytesDied || objectsDied ? 1 : 0;
  }
  heap.bytesAfterCollection = bytesAfter;
  // The first collection after the heap reached a new high gives the memory of the free page runs
  // back to the system: the pages that high touched and the collection emptied are made again only
  // where the heap uses them again, so the memory stays near what is live when later blocks find
  // their room elsewhere (runs too short for them). Only after a new high, so that a steady round of
  // garbage does not make and give back the same pages at each collection.
  if (heap.bytesHighWater > heap.highWaterAtRelease) {
    heap.highWaterAtRelease = heap.bytesHighWater;
    Mem_ReleaseFreePages(JS_RELEASE_RUN_PAGES);
  }
  heap.totalAtByteCheck = Mem_GetHeapTotal();
  heap.allocationsToByteCheck = JS_BYTE_CHECK_MIN_INTERVAL;
  // The next safe point looks again.
  heap.askedAtByteCheck = Mem_GetBytesAsked();
  heap.bytesToByteCheck = 0;
  if (remembered) Js_OpenObjectCursor(runtime, remembered);
}
