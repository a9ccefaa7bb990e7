// Script objects and the object heap of a runtime: object records in one handle chain, a shared pool
// of property entries found through a level hash set with two small caches in front, and the
// mark-and-sweep collector that frees the objects no root reaches.
//
// Object addresses are never kept across a call that can allocate: every use resolves the handle
// again (the heap may move the pages of the object list and the pool at any allocation).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/containers/handle_list.h"
#include "foundation/containers/rec_array.h"
#include "foundation/heap/record_pool.h"
#include "script/js_class.h"
#include "script/js_level_hash.h"
#include "script/js_value.h"

// Object flags.
enum : uint8_t {
  // Kept by the running collection's marking (or by the last one's, outside a collection).
  JS_OBJ_MARKED = 1,
  JS_OBJ_ACTIVATION = 2,
  JS_OBJ_LINKED = 4,
  JS_OBJ_TEMPORARY = 8,
  JS_OBJ_PINNED_TEMP = 16,  // the interpreter's: a temporary kept while an instruction uses it
  // The object's entries are in the heap's hash set. A small object's are not: its lookups read its
  // own list, so its entries are put in the set only when it outgrows list scans (and stay there).
  JS_OBJ_HASHED = 32,
  // A built-in function that is no constructor (a method): it has no "prototype" and new throws.
  JS_OBJ_NOT_CONSTRUCTOR = 64,
  // An object that may stand for another as a script call's this: the runtime's call-this filter
  // (Js_SetCallThisFilter) says which (an embedding's window proxies, for their window's own
  // functions).
  JS_OBJ_CALL_THIS_STAND_IN = 128,
};

// Levels, and the allocation flag of the interpreter's temporary objects.
enum : int32_t {
  JS_LEVEL_SCRIPT = 253,
  JS_LEVEL_LIBRARY = 254,
  JS_LEVEL_PERMANENT = 255,
  JS_ALLOC_TEMPORARY = 1 << 19,
};

// The internal-value tag of a holder object: w1 is its JsEnvironment.
enum : intptr_t { JS_TAG_ENVIRONMENT = 1022 };

// Runtime flag bits the heap reads or clears.
enum : uint32_t {
  JS_RT_COLLECT_SCHEDULED = 4,
  JS_RT_FULL_COLLECT_DUE = 64,
  JS_RT_TIMED_SWEEP = 128,
};

// The property list of an object: {store, first entry, last entry}, in insertion order.
struct JsPropertyList {
  RecordPool* store;
  ArenaHandle first;
  ArenaHandle last;
};

// The ends of an object's entry list; its records all live in the heap's property pool
// (Js_PropertyListOf gives the list with its store).
struct JsObjectEntries {
  ArenaHandle first;
  ArenaHandle last;
};

// How an object's internal value lies in its record: a 12-bit tag and one of these forms in
// JsObject.valueTag, a 32-bit word (narrow) and a 64-bit one (wide) in place of the value's three
// words. A value fits when one of its words is 0, another fits 32 bits (sign- or zero-extended,
// JS_VALUE_FORM_UNSIGNED) and its tag is below 4095: nearly every internal value (a number, a
// string, an object, a function's code and holder, a native function's holder and row, an
// activation's depth and table). The rest (a native function with a private word, a host object's
// words) lie in a side block of the engine heap that wide names.
enum : uint16_t {
  JS_VALUE_FORM_NARROW1_WIDE2 = 0,  // w1 narrow, w2 wide, w3 0
  JS_VALUE_FORM_NARROW2_WIDE1 = 1,  // w2 narrow, w1 wide, w3 0
  JS_VALUE_FORM_NARROW2_WIDE3 = 2,  // w2 narrow, w3 wide, w1 0
  JS_VALUE_FORM_NARROW1_WIDE3 = 3,  // w1 narrow, w3 wide, w2 0
  JS_VALUE_FORM_NARROW3_WIDE2 = 4,  // w3 narrow, w2 wide, w1 0
  JS_VALUE_FORM_NARROW3_WIDE1 = 5,  // w3 narrow, w1 wide, w2 0
  // wide: MemHandle of a block holding the whole JsValue; the tag bits hold its tag when it is below
  // 4095 and are all set otherwise
  JS_VALUE_FORM_SIDE = 7,
  JS_VALUE_FORM_UNSIGNED = 8,       // with a form above: the narrow word is zero-extended
  JS_VALUE_TAG_BITS = 12,
  JS_VALUE_TAG_MASK = (1 << JS_VALUE_TAG_BITS) - 1,
};

// JsObject.elementsPartial of an object whose elements field holds its scope (Js_ObjectScope).
enum : uint8_t { JS_ELEMENTS_SCOPE = 3 };

// Fields are ordered so that the record packs without padding: 64 bytes.
struct JsObject {
  // One bit (Js_NameBit) for each name the object was ever given an entry of, never cleared: a name
  // whose bit is clear has no entry here, so most misses are answered without a search.
  uint64_t nameBits;
  // Entry handles of the object's small decimal indexes (a movable block of Js_ElementSlots
  // ArenaHandles, 0 for an index without an entry), so that element access reads one entry instead
  // of walking a hash chain. Each handle is checked against the stored entry before use. While
  // elementsPartial is 0 every entry of the object named by a small index is in the block, so an
  // index that the block lacks is known to be absent (holes and prototypes answer at once).
  // An object with a scope (a function) has no such block: the field holds its scope list instead
  // (an id list of scope objects, one reference), with elementsPartial JS_ELEMENTS_SCOPE and
  // elementShift 0, which the element readers take for a partial block of no slots, so that its
  // indexes are looked up by name. Read through Js_ObjectScope, written through Js_SetObjectScope.
  MemHandle elements;
  const JsClassHooks* hooks;
  // The internal value, packed (see the forms above; read through Js_ObjectInternalValue, written
  // through Js_SetObjectValue).
  uint64_t valueWide;
  uint32_t valueNarrow;
  JsObjectEntries properties;
  // The prototype: a node handle of the object list (32 bits), 0 for none.
  ArenaHandle proto;
  int32_t refCount;            // holders outside the heap
  // The object list's link (JsObjectHeap.objects, a chain newest first): the object made before
  // this one that is still in the list, 0 for the oldest. The list's own; nothing else writes it.
  ArenaHandle olderObject;
  uint16_t valueTag;           // the internal value's tag, and its form above JS_VALUE_TAG_BITS
  uint8_t elementsPartial;     // see elements
  // The element block's slot count as a power of two (1 << elementShift slots), 0 without slots.
  uint8_t elementShift;
  uint8_t level;
  uint8_t lowestLinked;
  uint8_t flags;               // JS_OBJ_*, the collector's mark among them
  // Entries in the property list (deleted ones included), up to JS_ENTRY_COUNT_MAX, where it stays
  // (Js_CountNewEntry): a small object's lookups scan its own list instead of the shared hash
  // chains, so readers only ask whether it passed JS_LIST_SCAN_MAX.
  uint8_t entryCount;
};
static_assert(sizeof(JsObject) == 64 && alignof(JsObject) == 8, "an object record takes 64 bytes");
static_assert(JS_LEVEL_PERMANENT <= 255, "levels fit a byte");

// Where an object's entry count stops.
constexpr uint8_t JS_ENTRY_COUNT_MAX = UINT8_MAX;
// Counts a new entry of an object, up to JS_ENTRY_COUNT_MAX.
[[gnu::always_inline]] inline void Js_CountNewEntry(JsObject* o) { o->entryCount += o->entryCount < JS_ENTRY_COUNT_MAX; }
// Whether the collector's marking has kept the object.
[[gnu::always_inline]] inline bool Js_ObjectMarked(const JsObject* o) { return (o->flags & JS_OBJ_MARKED) != 0; }
[[gnu::always_inline]] inline void Js_SetObjectMarked(JsObject* o, bool marked) {
  o->flags = static_cast<uint8_t>((o->flags & ~JS_OBJ_MARKED) | (marked ? JS_OBJ_MARKED : 0));
}

// The slots of an object's element block (0 without a block).
[[gnu::always_inline]] inline uint32_t Js_ElementSlots(const JsObject* o) {
  return (uint32_t{1} << o->elementShift) & ~uint32_t{1};
}
// An object's scope list (no reference taken), nullptr for none.
[[gnu::always_inline]] inline MemHandle Js_ObjectScope(const JsObject* o) {
  return o->elementsPartial == JS_ELEMENTS_SCOPE ? o->elements : nullptr;
}
// Whether an object's internal value has a tag below 4095 (a side block's value keeps such a tag in
// valueTag too): one test, without reading the value.
[[gnu::always_inline]] inline bool Js_ObjectValueHasTag(const JsObject* o, intptr_t tag) {
  return (o->valueTag & JS_VALUE_TAG_MASK) == tag;
}
// The tag of an object's internal value: the low bits of valueTag unless they are all set (a tag
// too large for them, in the side block).
[[gnu::always_inline]] inline intptr_t Js_ObjectValueTag(const JsObject* o) {
  const intptr_t tag = o->valueTag & JS_VALUE_TAG_MASK;
  if (tag == JS_VALUE_TAG_MASK) [[unlikely]]
    return static_cast<const JsValue*>(reinterpret_cast<MemHandle>(o->valueWide)->block)->tag;
  return tag;
}
// An object's internal value (no reference taken).
[[gnu::always_inline]] inline JsValue Js_ObjectInternalValue(const JsObject* o) {
  const uint32_t form = o->valueTag >> JS_VALUE_TAG_BITS;
  const intptr_t tag = o->valueTag & JS_VALUE_TAG_MASK;
  const intptr_t narrow = (form & JS_VALUE_FORM_UNSIGNED) ? static_cast<intptr_t>(o->valueNarrow)
                                                           : static_cast<intptr_t>(static_cast<int32_t>(o->valueNarrow));
  const intptr_t wide = static_cast<intptr_t>(o->valueWide);
  switch (form & 7) {
    case JS_VALUE_FORM_NARROW1_WIDE2: return JsValue{tag, narrow, wide, 0};
    case JS_VALUE_FORM_NARROW2_WIDE1: return JsValue{tag, wide, narrow, 0};
    case JS_VALUE_FORM_NARROW2_WIDE3: return JsValue{tag, 0, narrow, wide};
    case JS_VALUE_FORM_NARROW1_WIDE3: return JsValue{tag, narrow, 0, wide};
    case JS_VALUE_FORM_NARROW3_WIDE2: return JsValue{tag, 0, wide, narrow};
    case JS_VALUE_FORM_NARROW3_WIDE1: return JsValue{tag, wide, 0, narrow};
    default: return *static_cast<const JsValue*>(reinterpret_cast<MemHandle>(o->valueWide)->block);
  }
}
// One word of an object's internal value: the forms that the common values take (a function's
// code and holder, an activation's depth and table, a native function's holder and row) are read
// at once, the others through Js_ObjectInternalValue.
[[gnu::always_inline]] inline intptr_t Js_ObjectValueW1(const JsObject* o) {
  const uint32_t form = o->valueTag >> JS_VALUE_TAG_BITS;
  if (form == JS_VALUE_FORM_NARROW1_WIDE2) return static_cast<int32_t>(o->valueNarrow);
  if (form == JS_VALUE_FORM_NARROW2_WIDE1) return static_cast<intptr_t>(o->valueWide);
  return Js_ObjectInternalValue(o).w1;
}
[[gnu::always_inline]] inline intptr_t Js_ObjectValueW2(const JsObject* o) {
  const uint32_t form = o->valueTag >> JS_VALUE_TAG_BITS;
  if (form == JS_VALUE_FORM_NARROW1_WIDE2) return static_cast<intptr_t>(o->valueWide);
  if (form == JS_VALUE_FORM_NARROW2_WIDE1 || form == JS_VALUE_FORM_NARROW2_WIDE3)
    return static_cast<int32_t>(o->valueNarrow);
  return Js_ObjectInternalValue(o).w2;
}
[[gnu::always_inline]] inline intptr_t Js_ObjectValueW3(const JsObject* o) {
  const uint32_t form = o->valueTag >> JS_VALUE_TAG_BITS;
  if (form == JS_VALUE_FORM_NARROW2_WIDE3) return static_cast<intptr_t>(o->valueWide);
  return Js_ObjectInternalValue(o).w3;
}
// Packs a value into a record in place when it fits without a side block: false (the record
// unchanged) when it needs one. The record's old side block, if any, is the caller's to free.
bool Js_PackObjectValue(JsObject* o, const JsValue& value);
// Frees a record's side block, if its value has one, leaving the value undefined (only frees).
void Js_FreeObjectValueSide(JsObject* o);
// Puts a value that always fits (Js_PackObjectValue: one word 0, one of 32 bits, a tag below 4095)
// into a record without a side block, in place: an activation's {depth, table}, an object value.
void Js_SetFittingObjectValue(JsObject* o, const JsValue& value);
// The same for a value {tag, w1, w2, 0}: one form always holds it, so it is written at once.
[[gnu::always_inline]] inline void Js_SetNarrowWideObjectValue(JsObject* o, intptr_t tag, int32_t w1, intptr_t w2) {
  o->valueTag = static_cast<uint16_t>(tag | (JS_VALUE_FORM_NARROW1_WIDE2 << JS_VALUE_TAG_BITS));
  o->valueNarrow = static_cast<uint32_t>(w1);
  o->valueWide = static_cast<uint64_t>(w2);
}
// Replaces w1 of a fitting internal value by a 32-bit one (an activation's depth).
[[gnu::always_inline]] inline void Js_SetObjectValueW1(JsObject* o, int32_t w1) {
  if ((o->valueTag >> JS_VALUE_TAG_BITS) == JS_VALUE_FORM_NARROW1_WIDE2) [[likely]] {
    o->valueNarrow = static_cast<uint32_t>(w1);
    return;
  }
  JsValue v = Js_ObjectInternalValue(o);
  v.w1 = w1;
  Js_SetFittingObjectValue(o, v);
}

// One property: the entry proper, stored behind a link to the next entry of the same object. The
// object's handle is a node handle of the object list and the chain link a record handle, which fit
// 32 bits, the attributes fit 16 bits beside the value's 16-bit tag, and the value is packed
// (Js_PackValue: readers go through Js_EntryValue, writers through Js_SetEntryValue). The entry keeps
// to 4-byte boundaries, so that it follows the 32-bit list link without padding: a record takes 32
// bytes, and in a record the name and the value's 64-bit word lie on 8-byte boundaries.
typedef Atom JsEntryName __attribute__((aligned(4)));
struct JsPropertyEntry {
  JsLHashEntry hashLink;
  JsEntryName name;            // one reference
  ArenaHandle object;
  uint16_t attributes;         // JS_ATTR_* (all of them below 1 << 16)
  JsPackedValue value;         // one reference on a string
};
struct JsPropertyRecord {
  ArenaHandle next;            // next entry of the object, 0 after the last
  JsPropertyEntry entry;
};
static_assert(sizeof(JsPropertyEntry) == 28 && alignof(JsPropertyEntry) == 4, "an entry keeps to 32-bit fields");
static_assert(sizeof(JsPropertyRecord) == 32, "a property record takes 32 bytes");
static_assert((offsetof(JsPropertyRecord, entry) + offsetof(JsPropertyEntry, name)) % 8 == 0 &&
                  (offsetof(JsPropertyRecord, entry) + offsetof(JsPropertyEntry, value) +
                   offsetof(JsPackedValue, wide)) % 8 == 0,
              "a record's name and 64-bit value word lie on 8-byte boundaries");
static_assert(JS_ATTR_UNLINK_PENDING <= UINT16_MAX, "attribute bits fit an entry's 16 bits");

// An entry's value (no reference taken), for an object value in the runtime that holds the entry.
[[gnu::always_inline]] inline JsValue Js_EntryValue(const JsRuntime* runtime, const JsPropertyEntry* entry) {
  return Js_UnpackValue(entry->value, runtime);
}
// Puts a value into an entry: its reference passes to the entry, and the entry's old value is not
// released (the caller has let it go or moved it).
[[gnu::always_inline]] inline void Js_SetEntryValue(JsPropertyEntry* entry, const JsValue& value) {
  entry->value = Js_PackValue(value);
}
// Whether an entry's value is a plain one that a read copies: not a getter pair or a lazy object.
[[gnu::always_inline]] inline bool Js_EntryHoldsPlainValue(const JsPropertyEntry* entry) {
  return entry->value.tag != JS_TAG_DELAY_OBJECT && entry->value.tag != JS_TAG_GETSET;
}

struct JsPropertyCacheSlot {
  JsPropertyEntry copy;
  ArenaHandle handle;          // 0: empty
  intptr_t spare;
};
struct JsMissCacheSlot {
  JsObjectHandle object;       // 0: empty
  Atom name;                   // one reference
};

// Runs on an entry found by a lookup: (entry, context, name, hash).
typedef void (*JsEntryVisitor)(JsPropertyEntry* entry, void* context, Atom name, uint32_t hash);

enum : int32_t {
  JS_PROPERTY_CACHE_SLOTS = 32,
  // A power of two. Name bits that say yes for a name an object lacks (a method asked of many
  // instances whose fields share its bit) each cost a lookup the slots answer next time, so there
  // are enough to hold such pairs of a hundred or so live objects (twice as many save the programs
  // a tenth of a percent of their instructions at most, and every run would pay their memory).
  JS_MISS_CACHE_SLOTS = 128,
  JS_PROPERTY_HASH_LEVELS = 5,
  JS_PROPERTY_HASH_BUCKETS = 4096,
  JS_PROPERTY_HASH_FINEST = JS_PROPERTY_HASH_BUCKETS << (JS_PROPERTY_HASH_LEVELS - 1),
  JS_ENTRY_INDEX_SLOTS = 8192,  // a power of two
  JS_LARGE_INDEX_SLOTS = 1024,  // a power of two; the large objects' entries that lookups meet are few
  JS_ELEMENT_SLOTS_MIN = 8,
  // Objects with at most this many entries are searched by list, have no element block and keep
  // their entries out of the hash set: short arrays (an array literal of ten elements and its
  // length) are made without either.
  JS_LIST_SCAN_MAX = 12,
  // An object record's alignment in the object list's pages: one cache line each.
  JS_OBJECT_RECORD_ALIGN = 64,
  JS_DYING_LIST_SLOTS = 4096,
  // The mark stack's pages at least: what a collection of a small heap needs (one page holds 512
  // handles), so that most programs never grow it.
  JS_MARK_STACK_MIN_PAGES = 1,
  // Object allocations between two looks at the engine heap's bytes in use, at least and at most,
  // and the bytes an object allocation is taken to bring with it in between (its record, entries,
  // element block and strings).
  JS_BYTE_CHECK_MIN_INTERVAL = 64,
  JS_BYTE_CHECK_MAX_INTERVAL = 8192,
  JS_BYTES_PER_OBJECT_GUESS = 4096,
  // Free page runs of at least this many pages have their memory given back after a collection
  // (shorter runs are taken again soon by slot pages).
  JS_RELEASE_RUN_PAGES = 4,
};
// A collection is due when the heap holds more than twice the bytes the last one left, plus this
// (Js_NextCollectionBound); the object count likewise, with a slack of JS_COLLECT_COUNT_SLACK.
constexpr int64_t JS_COLLECT_BYTE_SLACK = 512 * 1024;
// The object slack is the smaller: a small program's first collections come by the count, and
// its heap's peak is what they let in.
constexpr int64_t JS_COLLECT_COUNT_SLACK = 256;
// A heap that kept up to four byte slacks and found garbage collects once it holds
// 1/JS_COLLECT_SMALL_HEAP_SHARE more than it kept, plus JS_COLLECT_SMALL_HEAP_SLACK
// (Js_NextByteCollectionBound).
constexpr int64_t JS_COLLECT_SMALL_HEAP_SHARE = 8;
constexpr int64_t JS_COLLECT_SMALL_HEAP_SLACK = 32 * 1024;
// A collection is also due when less than the margin of the heap is free (it is about to grow), or
// when it is within the margin of the most it ever held, and it holds more than the last collection
// left by 1/JS_COLLECT_GROWTH_SHARE, while at least 1/JS_COLLECT_GARBAGE_SHARE of what came between
// the last two collections was garbage (its bytes, or in a heap of four byte slacks or more its
// objects).
constexpr int64_t JS_COLLECT_GROWTH_MARGIN = 256 * 1024;
constexpr int64_t JS_COLLECT_GROWTH_SHARE = 16;
constexpr int64_t JS_COLLECT_GARBAGE_SHARE = 8;
static_assert(JS_PROPERTY_HASH_FINEST <= 65536, "finest bucket numbers fit the dying list's 16-bit slots");

static_assert(JS_LIST_SCAN_MAX + 1 < JS_ENTRY_COUNT_MAX, "entry counts are exact past the list-scan bound");
static_assert(sizeof(JsObject) % JS_OBJECT_RECORD_ALIGN == 0, "object records fill their slots");

// A prototype as it stood when its chain was last found to hold no entry of the first indexes
// (JsObjectHeap.indexFreeChain): the fields that an index entry added to it changes.
struct JsIndexFreeLink {
  JsObjectHandle object;
  const JsClassHooks* hooks;
  uint64_t nameBits;
  JsObjectHandle proto;
  uint8_t entryCount;
};
constexpr int32_t JS_INDEX_FREE_LINKS = 4;
// The prototype chain of the last array whose literal took a shared block (Jsb_StoreSharedElements),
// when none of its objects has an element block: such an object's index entries, deleted ones
// included, are records of its list, and a new one counts in its entry count, or (once it is too
// large for list scans) makes its element block; so the chain holds no entry of an index below
// `below` while each object is as it was. Every collection and the heap's end empty it (a handle
// may name another object after them).
struct JsIndexFreeChain {
  uint32_t below;  // 0: nothing kept
  int32_t links;   // objects along the chain, up to JS_INDEX_FREE_LINKS
  JsIndexFreeLink link[JS_INDEX_FREE_LINKS];
};

struct JsObjectHeap {
  // The runtime that holds the heap: the runtime of the object values its entries hold.
  JsRuntime* runtime;
  // The object list: nodes are JsObject records, linked through olderObject, newest first; the node
  // handle is the object handle.
  HandleChain objects;
  // Object handles pushed to be traced. The stack grows as collections need it, between them (a
  // collection allocates nothing): to twice the pages the deepest marking of the last collection
  // reached, or twice its pages when that one ran out. A push onto a full stack leaves the object
  // marked but untraced and sets markOverflowed; the collection then traces every marked object
  // again, along the list, until one such pass overflows no more.
  RecArray markStack;
  int32_t markDepth;
  int32_t markStackWanted;     // the slots to grow the stack to before the next collection
  int32_t markPagesReached;    // while a collection marks: the stack pages reached so far
  int32_t markOverflowed;
  // While a collection marks: the mark stack slots of one page (indexes markViewFrom up to
  // markViewTo, from markViewSlots on), so that pushes and pops there resolve nothing. Empty
  // (markViewTo 0) outside a collection and after anything that may allocate.
  int32_t markViewFrom;
  int32_t markViewTo;
  intptr_t* markViewSlots;
  ArenaCursor cursor;          // the interpreter's open cursor on the object list (one node's page pinned)
  ArenaHandle cursorNode;
  int32_t cursorOpen;
  int32_t objectCount;
  int32_t countAfterCollection;
  int64_t collectAtCount;      // a collection is due once objectCount passes this
  // The engine heap's bytes in use when the last collection ended, the object allocations left
  // until the next look at the bytes in use, and the heap's size at that look (a heap that grew
  // since is looked at again at once): garbage that holds much memory in few objects (long strings,
  // element blocks) is collected when the heap holds well past what survived.
  int64_t bytesAfterCollection;
  int64_t collectAtBytes;      // a collection is due once the bytes in use pass this
  int64_t totalAtByteCheck;
  // Non-zero while collections find garbage among what came since the one before (at least
  // 1/JS_COLLECT_GARBAGE_SHARE of its bytes, or in a large heap of its objects): a collection is then also due before the heap grows, or
  // before it holds more than it ever held (bytesHighWater: the most bytes in use seen, at the
  // start of a collection or a look at the bytes in use). The memory a region gains is made only
  // as it is first used, so the heap's memory is what it ever held, not its regions' size.
  int32_t collectBeforeGrowth;
  int64_t bytesHighWater;
  // The high water when a collection last gave free pages back to the system (Mem_ReleaseFreePages).
  int64_t highWaterAtRelease;
  int32_t allocationsToByteCheck;
  // The same look taken by the bytes the engine heap was asked for (Mem_GetBytesAsked) at the last
  // look, and the bytes that may come before either bound could be reached (the room that look
  // left): blocks made outside object allocations (element blocks, strings) pass the bounds without
  // an object allocation to see it, so the interpreter looks at its safe point by these.
  int64_t askedAtByteCheck;
  int64_t bytesToByteCheck;
  // Collections running: the allocations of a sweep's finalizers leave the bytes to the check
  // after it (the bytes left are known only at its end).
  int32_t collecting;
  RecordPool propertyPool;     // JsPropertyRecord records
  ArenaHandle poolHead;
  int32_t poolCount;
  JsLevelHashTable propertyHash;
  JsLHashLevel hashLevels[JS_PROPERTY_HASH_LEVELS];
  // For each bucket of the finest level, the level its hashes live at now, which the hash set keeps
  // up to date, so that finding a bucket reads one byte here instead of one bucket per level.
  uint8_t hashLevelMap[JS_PROPERTY_HASH_FINEST];
  JsPropertyCacheSlot propertyCache[JS_PROPERTY_CACHE_SLOTS];
  JsMissCacheSlot missCache[JS_MISS_CACHE_SLOTS];
  JsIndexFreeChain indexFreeChain;
  // Entry handles by pair hash, checked against the stored entry before use, so that a repeated
  // lookup reads one entry instead of walking a chain. A slot that names a freed or reused record
  // simply fails the check, so the index needs no purging.
  ArenaHandle entryIndex[JS_ENTRY_INDEX_SLOTS];
  // The same for the entries of objects too large for list scans that a lookup had to find in a
  // chain (the global object, prototypes with many methods): the many new entries of small objects
  // keep replacing slots of the entry index, and this one keeps such entries out of the long chains.
  ArenaHandle largeEntryIndex[JS_LARGE_INDEX_SLOTS];
  int32_t sweepBudget;         // milliseconds; negative: none
  // While a collection marks: its number, unique in the process (so that what is walked once per
  // collection can tell); 0 otherwise.
  uint64_t markingCollection;
  // While Js_FreeAllObjects frees every object: destroyed objects leave their entry records nameless
  // in the pool and the hash set, which are emptied at once at the end.
  int32_t freeingAll;
  // While a collection sweeps a deep table (sweepDefers 1): the entry records of destroyed
  // objects that are not at the head of their chains stay there, nameless and marked
  // JS_ATTR_UNLINK_PENDING, until the sweep's end unlinks all of a chain's in one walk of it (a
  // lookup never matches a nameless record, and splits move them by the pair hash they keep).
  // dyingCount: how many are left; dyingListed: how many buckets of the finest level got one
  // (see JsDyingCounts, in the block dying, made at the first sweep of a deep table).
  int32_t sweepDefers;
  int32_t dyingCount;
  int32_t dyingListed;
  MemHandle dying;
};

// The counts of the records a sweep leaves in their chains: how many under each bucket of the
// finest level, up to 255 (255: perhaps more), and the first buckets to get one (past the list's
// size, every count is read).
struct JsDyingCounts {
  uint16_t buckets[JS_DYING_LIST_SLOTS];
  uint8_t perBucket[JS_PROPERTY_HASH_FINEST];
};

// The marking state handed to Js_GcMarkValue.
struct JsMarkState {
  JsRuntime* runtime;
};

// ---- Heap ----
int32_t Js_InitObjectHeap(JsRuntime* runtime);
void Js_FreeObjectHeap(JsRuntime* runtime);
void Js_FreeAllObjects(JsRuntime* runtime);
// *made (unless made is nullptr) gets the new object's record, valid until the next allocation.
JsObjectHandle Js_AllocObjectRecord(JsRuntime* runtime, JsEnvironment* env, int32_t levelAndFlags,
                                    JsObject** made = nullptr);
// Inline, defined beside the runtime as Js_ObjectRecord is: holders count and puts link all the time.
inline int32_t Js_AddObjectRef(JsRuntime* runtime, JsObjectHandle object, int32_t delta);
// Lets go of everything an object holds (entries, element block, scope, internal value) and leaves
// its record empty, of the cleared class, with no level that keeps it: its node leaves the list at
// the first collection that neither reaches it nor finds it held (its holders still let go of their
// counts; a handle named somewhere names that empty record until then). The finalizer is the
// caller's (Js_FreeObject).
void Js_DestroyObjectRecord(JsRuntime* runtime, JsObjectHandle object);
// At a point where every value the caller holds is reachable by the collector (the interpreter
// between instructions): collects when the bytes made since the last look may have passed a byte
// bound outside object allocations and the look finds them passed. True when it collected; the
// caller treats it as any allocation (unlocked blocks may have moved).
bool Js_CollectAtSafePoint(JsRuntime* runtime);
// After a large block was made for a script outside object allocation (an element block): when the
// bytes made since the last look may have passed a byte bound, every context is told to collect at
// its next safe point (JS_CTX_COLLECT_DUE), so that the garbage goes before the next such block.
void Js_NoteBlockMade(JsRuntime* runtime);
// Whether the object is one just made with this class, prototype and level that nothing has touched
// since: the newest object, its creator's reference only, linked to nothing but the prototype, with
// no entry, internal value, scope, element block or flag. Such an object cannot be told from another
// new one made the same way, so a constructor may hand it out instead of making that one.
// record (unless nullptr): the object's record, resolved since the last allocation.
bool Js_IsUntouchedObject(JsRuntime* runtime, JsObjectHandle object, const JsClassHooks* hooks, JsObjectHandle proto,
                          int32_t level, const JsObject* record = nullptr);
inline void Js_LinkObjectRecord(JsRuntime* runtime, JsObject* from, JsObjectHandle to);
inline void Js_LinkObject(JsRuntime* runtime, JsObjectHandle from, JsObjectHandle to);
// The record of an object, unpinned: valid until the next call that may allocate. Inline, as every
// object operation starts here; Js_ObjectRecord is defined beside the runtime that holds the heap.
inline JsObject* Js_HeapObjectRecord(JsObjectHeap* heap, JsObjectHandle object) {
  if (!object) return nullptr;
  return static_cast<JsObject*>(Arena_Resolve(&heap->objects, static_cast<ArenaHandle>(object)));
}
inline JsObject* Js_ObjectRecord(JsRuntime* runtime, JsObjectHandle object);
// An object's entry list with the pool that holds its records.
inline JsPropertyList Js_PropertyListOf(JsObjectHeap* heap, const JsObject* o) {
  return JsPropertyList{&heap->propertyPool, o->properties.first, o->properties.last};
}
// A name's bit in JsObject.nameBits: six bits of its mixed hash.
// (Js_NameBitOfHash: the bit of a name whose atom's hash is known without the atom.)
inline uint64_t Js_NameBitOfHash(uint32_t hash) { return uint64_t{1} << ((hash * 0x9E3779B1u) >> 26); }
inline uint64_t Js_NameBit(Atom name) { return Js_NameBitOfHash(Atom_Header(name)->hash); }
// The hash of an (object, name) pair, which the entry index, the caches and the hash set share.
inline uint32_t Js_PairHash(JsObjectHandle object, Atom name) {
  return Atom_Header(name)->hash ^ static_cast<uint32_t>(static_cast<uintptr_t>(object) >> 6);
}
int32_t Js_ObjectCount(JsRuntime* runtime);

// ---- Property entries ----
ArenaHandle Js_VisitPropertyEntry(JsRuntime* runtime, JsObjectHandle object, Atom name, JsEntryVisitor visitor,
                                  void* context);
ArenaHandle Js_UpdatePropertyEntry(JsRuntime* runtime, JsObjectHandle object, Atom name, JsEntryVisitor visitor,
                                   void* context);
ArenaHandle Js_FindPropertyEntry(JsRuntime* runtime, JsObjectHandle object, Atom name);
// The stored entry of the pair (deleted ones included), or nullptr when the object (record: its
// unpinned record) has none; unpinned, valid until the next call that may allocate. Goes past the
// property cache's copies to the store itself, and records a miss in the miss cache. Inline up to
// the entry index, which answers a repeated lookup; the rest of the way is out of line.
JsPropertyEntry* Js_PeekPastEntryIndex(JsObjectHeap* heap, JsObject* record, JsObjectHandle object, Atom name,
                                       uint32_t hash);
// The property record an entry index slot names (0: none), unpinned, or nullptr where its page does
// not exist. The property pool is a plain one (Js_InitObjectHeap: no header before the payload),
// so the record starts where its handle points.
inline JsPropertyRecord* Js_IndexedRecord(JsObjectHeap* heap, ArenaHandle indexed) {
  return indexed ? static_cast<JsPropertyRecord*>(Arena_Resolve(&heap->propertyPool, indexed)) : nullptr;
}
inline JsPropertyEntry* Js_PeekPropertyEntry(JsObjectHeap* heap, JsObject* record, JsObjectHandle object, Atom name) {
  const uint32_t hash = Js_PairHash(object, name);
  // A record that holds the pair is the pair's entry: freed records hold no name.
  JsPropertyRecord* r = Js_IndexedRecord(heap, heap->entryIndex[hash & (JS_ENTRY_INDEX_SLOTS - 1)]);
  if (r && r->entry.object == object && r->entry.name == name) return &r->entry;
  return Js_PeekPastEntryIndex(heap, record, object, name, hash);
}
// After a stored entry changed in place: the property cache's copy of its pair follows. Inline for
// the stores that replace a value in place.
void Js_RefreshCacheEntry(JsRuntime* runtime, const JsPropertyEntry* stored);
[[gnu::always_inline]] inline void Js_RefreshHeapCacheEntry(JsObjectHeap* heap, const JsPropertyEntry* stored) {
  const uint32_t hash = Js_PairHash(stored->object, stored->name);
  JsPropertyCacheSlot& slot = heap->propertyCache[hash & (JS_PROPERTY_CACHE_SLOTS - 1)];
  if (slot.handle && slot.copy.object == stored->object && slot.copy.name == stored->name) slot.copy = *stored;
}
ArenaHandle Js_AddPropertyEntry(JsRuntime* runtime, JsObjectHandle object, JsPropertyEntry* key);
// The same for a caller that holds the object's record (resolved since the last allocation).
ArenaHandle Js_AddRecordEntry(JsRuntime* runtime, JsObject* record, JsObjectHandle object, JsPropertyEntry* key);
// A failed first addition of a new entry (tried: the entry, with the name's reference and the
// value's copy): a collection, then a second addition; the references go when that fails too.
int32_t Js_AddNewEntryAgain(JsContext* context, JsObjectHandle object, const JsPropertyEntry& tried);
// The entry proper of a record, unpinned.
JsPropertyEntry* Js_ResolveEntry(JsRuntime* runtime, ArenaHandle entry);
ArenaHandle Js_NextListEntry(JsPropertyList* list, ArenaHandle entry);
ArenaHandle Js_AppendListEntry(JsPropertyList* list, const JsPropertyEntry* key);
void Js_FreePropertyList(JsPropertyList* list);
void Js_HideEntry(JsPropertyEntry* entry);
void Js_DropEntry(JsPropertyEntry* entry);
void Js_SwapEntryValues(JsPropertyEntry* a, JsPropertyEntry* b);
void Js_PurgeObjectCaches(JsRuntime* runtime, JsObjectHandle object);
void Js_PurgeCacheEntry(JsRuntime* runtime, JsObjectHandle object, Atom name);
uint32_t Js_HashEntryKey(const void* key);
uint32_t Js_HashStoredEntry(void* runtime, const void* stored);
int32_t Js_EntryKeyEquals(void* runtime, const void* stored, const void* key, uint32_t hash);
void* Js_ResolveEntryPayload(void* pool, JsLHashEntry entry);

// Iteration over a property list; the iterator keeps the current record's page pinned.
struct JsEntryIter {
  ArenaCursor cursor;
};
JsPropertyRecord* Js_IterFirst(JsPropertyList* list, ArenaHandle start, JsEntryIter* iter);
JsPropertyRecord* Js_IterNext(JsPropertyList* list, JsEntryIter* iter);
JsPropertyRecord* Js_IterOpenAt(JsPropertyList* list, ArenaHandle node, JsEntryIter* iter);
void Js_IterClose(JsPropertyList* list, JsEntryIter* iter);
// Record address of a node through a cursor that keeps one page pinned and re-pins only when the node
// lies on another page (the second cursor serves a second page).
struct JsPageCursor {
  ArenaCursor first;
  ArenaCursor second;
};
void* Js_ResolveWithCursor(Arena* arena, ArenaHandle node, JsPageCursor* cursor);
void Js_CloseCursor(JsPageCursor* cursor);

// ---- Collection ----
void Host_CollectGarbage(JsRuntime* runtime, int32_t mode);
// Runs the collection a host asked for and has not run yet, now, and clears the request: a full
// one (JS_RT_FULL_COLLECT_DUE, level 254) before a scheduled one (JS_RT_COLLECT_SCHEDULED, level
// 253). 1 when one ran, 0 when none was pending.
int32_t Js_CollectIfPending(JsRuntime* runtime);
// The bound (objects or bytes) past which the next collection is due, from what the last one
// found (before) and kept: twice what it kept plus the slack; for a heap past a few slacks that
// kept nearly everything, the first slack times a power of two past half as much again as it kept.
int64_t Js_NextCollectionBound(int64_t kept, int64_t before, int64_t slack);
// The byte bound: Js_NextCollectionBound's, nearer for a small heap that found garbage (an eighth
// more than it kept plus 32 KB where it kept up to four slacks and found an eighth or more garbage,
// blending into the other form by eight slacks and by a 32nd found).
int64_t Js_NextByteCollectionBound(int64_t kept, int64_t before);
void Js_GcMarkCell(JsRuntime* runtime, JsObjectHandle object);
void Js_GcMarkValue(JsMarkState* state, const JsValue* value);
// The interpreter's object cursor, closed and reopened around a collection.
void Js_OpenObjectCursor(JsRuntime* runtime, ArenaHandle node);
void Js_CloseObjectCursor(JsRuntime* runtime);
// Test switch: when on, every object allocation first runs a collection at level 253.
void Js_SetDebugCollectEveryAlloc(int32_t on);
// Test switch: when on, marking fetches the records of the objects it finds ahead in a heap of any
// size (otherwise only from JS_MARK_AHEAD_OBJECTS objects on).
void Js_SetDebugMarkAhead(int32_t on);
// Object counts from which marking fetches records ahead (64-byte records: 16 MB of them, past what
// the caches hold).
constexpr int32_t JS_MARK_AHEAD_OBJECTS = 262144;

// ---- Objects (fields) ----
JsObjectHandle Js_NewObject(JsContext* context, int32_t level);
JsObjectHandle Js_NewPlainObject(JsContext* context, JsEnvironment* env, int32_t level);
JsObjectHandle Js_NewObjectLike(JsContext* context, JsObjectHandle holder, int32_t level);
// Js_NewObjectLike, then the prototype replaced by proto (an object's handle), as one record write.
JsObjectHandle Js_NewObjectLikeWithProto(JsContext* context, JsObjectHandle holder, int32_t level,
                                         JsObjectHandle proto);
// The same, *made getting the new record (valid until the next allocation) when it was made.
JsObjectHandle Js_NewObjectRecordWithProto(JsContext* context, JsObjectHandle holder, int32_t level,
                                           JsObjectHandle proto, JsObject** made);
// Js_NewObjectLike, handing out instead the object candidate (with one more reference) when that is an
// untouched object of the same making (Js_IsUntouchedObject): a constructor's new object that the
// constructor would otherwise leave behind for a new one.
JsObjectHandle Js_NewObjectLikeOrReuse(JsContext* context, JsObjectHandle holder, int32_t level,
                                       JsObjectHandle candidate);
JsObjectHandle Js_NewObjectRaw(JsRuntime* runtime, JsEnvironment* env, int32_t level);
void Js_GetObjectValue(JsRuntime* runtime, JsObjectHandle object, JsValue* out);
// Sets an object's internal value (the old one is not released; the caller has let it go): 1, or 0
// when the value needed a side block that could not be made (the object keeps its old value).
int32_t Js_SetObjectValue(JsRuntime* runtime, JsObjectHandle object, const JsValue* value);
JsObjectHandle Js_GetObjectProto(JsRuntime* runtime, JsObjectHandle object);
void Js_SetObjectProto(JsRuntime* runtime, JsObjectHandle object, JsObjectHandle proto);
void Js_SetObjectClass(JsRuntime* runtime, JsObjectHandle object, const JsClassHooks* hooks);
MemHandle Js_GetObjectScope(JsRuntime* runtime, JsObjectHandle object);
// Gives an object a scope list (its reference passes to the object; an old one is not released: the
// caller has let it go) and links the object to the list's objects. The list takes the place of the
// object's element block, which is let go (its indexes are then looked up by name); an object with
// the compact element store (an Array) takes no scope.
void Js_SetObjectScope(JsRuntime* runtime, JsObjectHandle object, MemHandle scope);
int32_t Js_IsObjectMarked(JsRuntime* runtime, JsObjectHandle object);
void Js_ClearObject(JsRuntime* runtime, JsObjectHandle object, int32_t callFinalize);
void Js_FreeObject(JsRuntime* runtime, JsObjectHandle object);
const char* Js_GetClassName(JsRuntime* runtime, JsObjectHandle object);
JsString Js_ObjectToText(JsRuntime* runtime, JsObjectHandle object);
void Js_MakeObjectValue(JsValue* out, JsRuntime* runtime, JsObjectHandle object);

// ---- The Object class and the default hooks ----
extern const JsClassHooks Js_ObjectClass;
extern const JsClassHooks Js_ClearedObjectClass;
constexpr JsClassHooks Js_MakeDefaultClass(intptr_t classId, const char* (*className)(JsRuntime*, JsObjectHandle));
const char* Js_ObjectClassName(JsRuntime* runtime, JsObjectHandle object);
const char* Js_DefaultTypeofName(JsRuntime* runtime, JsObjectHandle object, int32_t* length);
int32_t Js_DefaultGetProperty(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out);
int32_t Js_DefaultPutProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value,
                              uint32_t attributes);
// The default put's step for a name the object has no entry of, deleted ones included (the caller has
// found none), for a caller that holds the object's record (resolved since the last allocation): a
// new entry written straight into its new record, with the put's collection and second attempt
// when adding fails. *value is copied before anything allocates. *after
// (unless after is nullptr) gets the object's record as resolved once the addition is over.
int32_t Js_AddNewRecordProperty(JsContext* context, JsObject* record, JsObjectHandle object, Atom atom,
                                const JsValue* value, uint32_t attributes, JsObject** after = nullptr);
// The same with attributes 0, for a caller that goes on with the object: *after gets the object's
// record as resolved once the addition is over.
int32_t Js_AddNewPlainEntry(JsContext* context, JsObject* record, JsObjectHandle object, Atom atom,
                            const JsValue* value, JsObject** after);

// Js_AddNewRecordProperty of several names in turn (none of which the object has an entry of, each
// different), all with the same attributes, for a caller that fills a new object: values lie where
// nothing moves them. 1 added them all; 0 an addition failed, the ones before it kept. *after (unless
// after is nullptr) gets the object's record as resolved once the additions are over.
int32_t Js_AddNewRecordProperties(JsContext* context, JsObject* record, JsObjectHandle object, const Atom* names,
                                  const JsValue* values, int32_t count, uint32_t attributes, JsObject** after);

int32_t Js_DefaultGetAttributes(JsContext* context, JsObjectHandle object, Atom atom, intptr_t out[2]);
int32_t Js_DefaultHasProperty(JsContext* context, JsObjectHandle object, Atom atom, intptr_t zero);
int32_t Js_DefaultDeleteProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsClassHooks* hooks);
int32_t Js_DefaultToPrimitive(JsContext* context, JsObjectHandle object, int32_t hint, int32_t second);
int32_t Js_DefaultNextProperty(JsContext* context, JsObjectHandle object, intptr_t iterator[3], Atom* out);
void Js_DefaultFinalize(JsRuntime* runtime, JsObjectHandle object);
int32_t Js_DefaultModifyProperty(JsContext* context, JsObjectHandle object, Atom atom, JsModifyFn fn, void* fnContext,
                                 JsValue* out);
int32_t Js_DefineGetterSetter(JsContext* context, JsObjectHandle object, Atom atom, JsObjectHandle getter,
                              JsObjectHandle setter);

// ---- Property operations along the prototype chain ----
// Whether an object's class (hooks, null for the default class) reads its entries by default, as
// the plain reads need: the Object class, which most objects have, is told by its address before
// any hook is read.
inline bool Js_ReadsEntriesByDefault(const JsClassHooks* hooks) {
  return hooks == &Js_ObjectClass || !hooks || hooks->getProperty == Js_DefaultGetProperty;
}
// The class of Arrays with the compact element store (jsb_builtin.h): its reader answers the indexes
// from its slots, and every other name from its entries by default.
extern const JsClassHooks Jsb_DenseArrayClass;
// Whether a name can be no array index: it does not start with a digit.
inline bool Js_NameIsNoIndex(Atom name) { return (uint8_t)(Atom_Text(name)[0] - '0') > 9; }
// Js_ReadsEntriesByDefault for a read of one name: the compact store's class too where the name is no
// index (noIndex, as Js_NameIsNoIndex tells).
inline bool Js_ReadsNameByDefault(const JsClassHooks* hooks, bool noIndex) {
  return Js_ReadsEntriesByDefault(hooks) || (noIndex && hooks == &Jsb_DenseArrayClass);
}
// Js_ReadsNameByDefault for a read of the name itself, whose text is read only where the class is the
// compact store's: the reads of one name that ask once, not once for a whole walk.
inline bool Js_ReadsAtomByDefault(const JsClassHooks* hooks, Atom name) {
  return Js_ReadsEntriesByDefault(hooks) || (hooks == &Jsb_DenseArrayClass && Js_NameIsNoIndex(name));
}
// Whether an object's class both answers has-checks and reads its entries by default (a class it
// must have), as the scope walks need: the Object class told first in the same way.
inline bool Js_FindsEntriesByDefault(const JsClassHooks* hooks) {
  return hooks == &Js_ObjectClass ||
         (hooks && hooks->hasProperty == Js_DefaultHasProperty && hooks->getProperty == Js_DefaultGetProperty);
}
// Whether an object's class keeps its attributes and stores by default, as the plain stores need
// (a class it must have): the Object class told first in the same way.
inline bool Js_StoresEntriesByDefault(const JsClassHooks* hooks) {
  return hooks == &Js_ObjectClass ||
         (hooks && hooks->getAttributes == Js_DefaultGetAttributes && hooks->putProperty == Js_DefaultPutProperty);
}
// Js_PeekPropertyEntry with the object's name bits asked first: a name the object was never given
// answers at once from its record, without reading the entry index slot (which would name another
// pair's record, most often on a page far from anything the lookup touches).
inline JsPropertyEntry* Js_PeekEntryOfRecord(JsObjectHeap* heap, JsObject* record, JsObjectHandle object, Atom name) {
  if (!(record->nameBits & Js_NameBit(name))) return nullptr;
  return Js_PeekPropertyEntry(heap, record, object, name);
}
// The chain walk of the plain reads: peek(record, handle) gives the stored entry of one object (or
// none); the walk stops where a hook must answer and otherwise copies the first live plain value.
// (noIndex: the name is no array index, see Js_ReadsNameByDefault.)
template <typename Peek>
inline int32_t Js_ReadPlainAlongChain(JsObjectHeap* heap, JsObjectHandle* object, JsValue* out, Peek peek,
                                      bool noIndex = false) {
  for (JsObjectHandle o = *object; o;) {
    JsObject* record = Js_HeapObjectRecord(heap, o);
    if (!record || !Js_ReadsNameByDefault(record->hooks, noIndex)) {
      *object = o;
      return -1;
    }
    const JsPropertyEntry* entry = peek(record, o);
    if (entry && !(entry->attributes & JS_ATTR_DELETED)) {
      if (!Js_EntryHoldsPlainValue(entry)) {
        *object = o;
        return -1;
      }
      *out = Js_EntryValue(heap->runtime, entry);
      return 1;
    }
    o = record->proto;
  }
  *out = JsValue{JS_TAG_UNDEFINED, 0, 0, 0};
  return 0;
}

// Reads a plain value along the prototype chain while every object on the way reads its entries by
// default: 1 with *out (the stored value, not copied), 0 when no object of the chain has the name
// (*out undefined), -1 when a hook must answer from *object on (another class there, a getter pair or
// a lazy native found there). Allocates nothing and runs no script. ownLikely: the object read from
// most often has the name itself (a field rather than a method), so that its entry index slot is
// tried before its name bits; the prototypes after it mostly lack the name, which their bits say first.
inline int32_t Js_ReadPlainProperty(JsObjectHeap* heap, JsObjectHandle* object, Atom atom, JsValue* out,
                                    bool ownLikely = true) {
  // The name's bit once for the whole chain (never 0, so 0 means not made yet: a field read that
  // its own entry answers needs none), each step after asking only its record.
  uint64_t bit = ownLikely ? 0 : Js_NameBit(atom);
  const JsObjectHandle first = *object;
  return Js_ReadPlainAlongChain(heap, object, out, [&](JsObject* record, JsObjectHandle o) -> const JsPropertyEntry* {
    if (ownLikely && o == first) return Js_PeekPropertyEntry(heap, record, o, atom);
    return (record->nameBits & (bit ? bit : (bit = Js_NameBit(atom)))) ? Js_PeekPropertyEntry(heap, record, o, atom)
                                                                       : nullptr;
  }, Js_NameIsNoIndex(atom));
}

// The stored entry of a small index (deleted ones included), as Js_PeekPropertyEntry gives it, for
// a caller that holds the index's atom (name): the object's element block answers first (the entry
// it names, checked against the stored one, or none at once when a complete block lacks the index).
inline JsPropertyEntry* Js_PeekElementEntry(JsObjectHeap* heap, JsObject* record, JsObjectHandle object,
                                            uint32_t index, Atom name) {
  if (record->elements) {
    const ArenaHandle at =
        index < Js_ElementSlots(record) ? static_cast<const ArenaHandle*>(record->elements->block)[index] : 0;
    if (at) {
      auto* r = static_cast<JsPropertyRecord*>(Arena_PoolPayload(&heap->propertyPool, at));
      if (r && r->entry.object == object && r->entry.name == name) return &r->entry;
    } else if (!record->elementsPartial) {
      return nullptr;
    }
  }
  return Js_PeekPropertyEntry(heap, record, object, name);
}

// Js_ReadPlainProperty of a small index without making its atom: -2 (nothing read) when no atom of
// the index lives in its slot, which leaves the read to the general path.
inline int32_t Js_ReadPlainElement(JsObjectHeap* heap, JsObjectHandle* object, uint32_t index, JsValue* out) {
  const Atom name = Atom_PeekIndex(index);
  if (!name) return -2;
  return Js_ReadPlainAlongChain(heap, object, out, [&](JsObject* record, JsObjectHandle o) -> const JsPropertyEntry* {
    return Js_PeekElementEntry(heap, record, o, index, name);
  });
}

// An assignment's store where the object's class and every class along its chain keep their
// entries by default and no read-only entry or setter has the name: the value replaces the own
// entry's in place or goes to a new (or revived) own entry with attributes 0. 1 stored, 0 the put
// failed (the context is in the error state), -1 nothing done: the general path decides. Runs no script.
int32_t Js_StorePlainProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value);
// The same for a caller that holds the object's record (resolved since the last allocation), of a
// class that keeps its attributes and stores by default (Js_StoresEntriesByDefault).
int32_t Js_StorePlainRecord(JsContext* context, JsObject* record, JsObjectHandle object, Atom atom,
                            const JsValue* value);
int32_t Js_LookupProperty(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out);
// The same through the class hooks only, from an object on (where Js_ReadPlainProperty stopped).
int32_t Js_LookupPropertyFrom(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out);
int32_t Js_LookupPropertyCached(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out);
int32_t Js_GetNamedProperty(JsContext* context, JsObjectHandle object, const char* name, JsValue* out);
int32_t Js_GetIndexProperty(JsContext* context, JsObjectHandle object, uint32_t index, JsValue* out);
int32_t Js_GetOwnProperty(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out);
int32_t Js_LookupAttributes(JsContext* context, JsObjectHandle object, Atom atom, intptr_t out[2]);
// An assignment's store past the attribute check: 1 done (or the context stopped with the hook's
// error), 0 failed, JS_PUT_PENDING when the object's class cannot finish the write yet. While
// script runs, a pending write is recorded on the context and the script suspended: the run loop
// asks the hook again, once per resumption, until it finishes or raises its error. A native that
// met JS_PUT_PENDING returns without its result; it is run again once the write has finished, and
// its repeated write of the same object and name then answers 1 at once, so the hook finishes each
// write exactly once. Outside a script run nothing is recorded and the caller asks again itself.
int32_t Js_PutThroughHook(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value,
                          uint32_t attributes);
// Marks an object as one that the call-this filter looks at when it is a script call's this.
void Js_MarkCallThisStandIn(JsRuntime* runtime, JsObjectHandle object);
// Lets go of the context's pending write record (its references) and clears its flag.
void Js_DropPendingWrite(JsContext* context);
// Asks the pending write's hook again (the run loop's step for JS_CTX_PENDING_WRITE): still
// pending suspends the script once more; finished or failed lets the asking instruction or native
// go on (a failure with the hook's error raised).
void Js_RetryPendingWrite(JsContext* context);
// Js_AssignProperty answers as Js_PutThroughHook, JS_PUT_PENDING included.
int32_t Js_AssignProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value);
int32_t Js_AssignNamedProperty(JsContext* context, JsObjectHandle object, const char* name, const JsValue* value);
int32_t Js_AssignIndexProperty(JsContext* context, JsObjectHandle object, uint32_t index, const JsValue* value);
int32_t Js_AssignIndexString(JsContext* context, JsObjectHandle object, uint32_t index, const void* bytes,
                             int32_t length);
int32_t Js_PutProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value,
                       uint32_t attributes);
int32_t Js_PutPropertyByName(JsContext* context, JsObjectHandle object, const char* name, const JsValue* value,
                             uint32_t attributes);
int32_t Js_PutNamedProperty(JsContext* context, JsObjectHandle object, const char* name, const JsValue* value,
                            uint32_t attributes);
int32_t Js_PutStringProperty(JsContext* context, JsObjectHandle object, const char* name, const void* bytes,
                             int32_t length, uint32_t attributes);
int32_t Js_HasOwnProperty(JsContext* context, JsObjectHandle object, Atom atom);
int32_t Js_HasProperty(JsContext* context, JsObjectHandle object, Atom atom);
int32_t Js_HasPropertyCached(JsContext* context, JsObjectHandle object, Atom atom);
int32_t Js_DeleteProperty(JsContext* context, JsObjectHandle object, Atom atom);
int32_t Js_DeleteIndexProperty(JsContext* context, JsObjectHandle object, uint32_t index);
int32_t Js_ModifyProperty(JsContext* context, JsObjectHandle object, Atom atom, JsModifyFn fn, void* fnContext,
                          JsValue* out);
intptr_t Js_CallSlot18(JsRuntime* runtime, JsObjectHandle object);
int32_t Js_CallDefineGetterSetter(JsContext* context, JsObjectHandle object, Atom atom, JsObjectHandle getter,
                                  JsObjectHandle setter);
int32_t Js_ToPrimitive(JsContext* context, JsObjectHandle object, int32_t hint, int32_t second);
int32_t Js_GetEnumerationObject(JsContext* context, JsObjectHandle object, JsObjectHandle* out);
int32_t Js_EnumerateNext(JsContext* context, JsObjectHandle start, intptr_t iterator[3], Atom* out);
int32_t Js_MasqueradesAsUndefined(JsRuntime* runtime, JsObjectHandle object);
JsObjectHandle Js_ToObject(JsContext* context, JsObjectHandle holder, int32_t level, const JsValue* value);

// ---- Lazy native methods ----
int32_t Js_DefineMethods(JsContext* context, JsObjectHandle object, JsObjectHandle holder,
                         const JsNativeMethod* const* rows, int32_t count);
int32_t Js_DefineMethodRow(JsContext* context, JsObjectHandle object, JsObjectHandle holder, const void* row);
int32_t Js_DefineObjectMethods(JsContext* context, JsObjectHandle object, JsObjectHandle holder);
JsObjectHandle Js_DefineCtorFromSpec(JsContext* context, JsObjectHandle global, JsObjectHandle holder,
                                     JsObjectHandle prototype, const JsCtorSpec* spec);
int32_t Js_MaterialiseMethod(JsContext* context, JsObjectHandle object, Atom atom, const void* row, JsValue* out);
int32_t Js_MaterialiseCtorRow(JsContext* context, JsObjectHandle object, Atom atom, const void* row, JsValue* out);
int32_t Js_MaterialiseLazyObject(JsContext* context, JsObjectHandle object, Atom atom, const void* row,
                                 JsValue* out);
int32_t Js_MaterialisePrototype(JsContext* context, JsObjectHandle object, Atom atom, const void* row,
                                JsValue* out);

// The array index a property name stands for, or 0xFFFFFFFF when it is none.
uint32_t Jsb_ArrayIndexOfName(Atom atom, const JsEnvironment* env);

// A class record of the default hooks with its own id and name (no call, construct or host slots).
constexpr JsClassHooks Js_MakeDefaultClass(intptr_t classId, const char* (*className)(JsRuntime*, JsObjectHandle)) {
  return JsClassHooks{
      .classId = classId,
      .className = className,
      .typeofName = Js_DefaultTypeofName,
      .getProperty = Js_DefaultGetProperty,
      .putProperty = Js_DefaultPutProperty,
      .getAttributes = Js_DefaultGetAttributes,
      .hasProperty = Js_DefaultHasProperty,
      .deleteProperty = Js_DefaultDeleteProperty,
      .defaultValue = Js_DefaultToPrimitive,
      .enumerationObject = nullptr,
      .nextProperty = Js_DefaultNextProperty,
      .finalize = Js_DefaultFinalize,
      .construct = nullptr,
      .call = nullptr,
      .hasInstance = nullptr,
      .keepAlive = nullptr,
      .markReferences = nullptr,
      .modifyProperty = nullptr,
      .callWord = nullptr,
      .masquerade = nullptr,
      .defineGetterSetter = Js_DefineGetterSetter,
      .zero = 0,
  };
}
