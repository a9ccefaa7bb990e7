// The script runtime and its contexts: the per-browser home of the object heap, the interned names,
// the built-in table and the host's hooks; a context is one running script with its value array,
// frames, result and time-slice bookkeeping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "foundation/text/atom.h"
#include "foundation/containers/handle_list.h"
#include "foundation/containers/rec_array.h"
#include "script/js_clock.h"
#include "script/js_object.h"
#include "script/js_string.h"
#include "script/js_value.h"

// Filled by the built-in set-up: the class records and method rows of the built-in classes.
struct JsBuiltinTable {
  const JsClassHooks* classes[16];          // by class id
  const JsNativeMethod* const* objectRows;  // the eight Object.prototype rows
  int32_t objectRowCount;
  // Method rows of the built-in prototypes and constructors, by class id (0 rows: none yet).
  const JsNativeMethod* const* prototypeRows[16];
  int32_t prototypeRowCounts[16];
  const JsNativeMethod* const* staticRows[16];
  int32_t staticRowCounts[16];
  const JsCtorSpec* objectSpec;             // the Object and Function constructors, made eagerly
  const JsCtorSpec* functionSpec;
  const JsClassHooks* plainActivationClass; // the second activation class (properties, no table)
  const JsNativeMethod* const* functionRows;
  int32_t functionRowCount;
  const JsNativeMethod* const* globalRows;  // the eleven global functions
  int32_t globalRowCount;
  // Constructor rows in the order the global object defines them: Number, Boolean, Array, String,
  // Date, RegExp, then Error and its six kinds (a null row is left out).
  const JsCtorRow* ctorRows[13];
  const JsLazyRecord* mathRecord;
  const JsLazyRecord* objectRecord;
  const JsLazyRecord* argumentsRecord;
  const JsNativeMethod* parseScriptRow;     // the stepwise page-script compiler
};

// The regular-expression state of a runtime (kept by the regular-expression compiler).
struct RxRuntimeState {
  intptr_t words[8];
};

typedef int32_t (*JsLongScriptHook)(JsContext* context, intptr_t zero, int32_t limit, int32_t used);
typedef void (*JsContextEndHook)(JsContext* context);

struct JsRuntimeAtoms {
  Atom arguments, toString, valueOf, length, callee, constructor, prototype;
};

enum : int32_t { JS_VARIABLE_HINTS = 256 };  // a power of two

// What a script function call gets as this when its this object is marked as a stand-in
// (JS_OBJ_CALL_THIS_STAND_IN): the object itself or the one it stands for. Allocates nothing and
// runs no script.
typedef JsObjectHandle (*JsCallThisFilter)(JsRuntime* runtime, JsObjectHandle thisObject, JsObjectHandle function);

struct JsRuntime {
  uint32_t flags;
  JsObjectHeap heap;
  JsEnvironment* environments;
  int32_t environmentCount;
  JsContext* contexts;
  JsContext* currentContext;
  uint64_t contextsMade;         // contexts made so far: the next one's serial is one more
  HandleList codeWords;
  JsRuntimeAtoms atoms;
  JsBuiltinTable builtins;
  RxRuntimeState regexState;
  JsClock clock;
  uintptr_t owner;
  int32_t defaultTimeLimit;      // milliseconds per new context; -1 none
  int32_t nativeSlice;
  int32_t compilerStep;
  JsLongScriptHook longScript;
  JsContextEndHook contextEnd;
  void* hookContext;
  int32_t collectionDelay;
  uint32_t collectionDeadline;
  int32_t collectionBudget;
  int32_t loopLimit;             // backward jumps a call may take while jumps are counted
  // Where a name was last found in a call's variable table, by (table, name) hash: an entry index
  // that a scope walk tries before the table's bucket chain, and uses only when the table's entry in
  // use there holds the name (a table holds each name once), so a stale hint merely misses.
  int32_t variableHints[JS_VARIABLE_HINTS];
  // The embedding's answer for a call's this that stands for another object (0: none installed).
  JsCallThisFilter callThisFilter;
  // Recent short sums of two strings, for + to hand out again (emptied by every collection).
  JsConcatCache concatCache;
};
inline JsObject* Js_ObjectRecord(JsRuntime* rt, JsObjectHandle object) { return Js_HeapObjectRecord(&rt->heap, object); }
// Js_ObjectRecord of an object that something outside the heap holds a count on (a frame's function,
// this object or activation), whose page therefore exists: resolved without the checks for a handle
// that names nothing. Never object 0.
// Js_HeldObjectRecord through the object arena's page table, read once where several records go.
inline JsObject* Js_HeldObjectRecordOn(const MemHandle* pageTable, JsObjectHandle object) {
  const ArenaHandle handle = static_cast<ArenaHandle>(object);
  const MemHandle page = pageTable[Arena_PageIndex(handle)];
  return reinterpret_cast<JsObject*>(static_cast<uint8_t*>(page->block) + Arena_PageOffset(handle));
}
inline JsObject* Js_HeldObjectRecord(JsRuntime* rt, JsObjectHandle object) {
  return Js_HeldObjectRecordOn(rt->heap.objects.pageTable, object);
}

// The new count of holders outside the heap; -1 for object 0.
inline int32_t Js_AddObjectRef(JsRuntime* rt, JsObjectHandle object, int32_t delta) {
  if (!object) return -1;
  JsObject* o = Js_ObjectRecord(rt, object);
  o->refCount += delta;
  return o->refCount;
}

// Records that one object refers to another: the lowest level it links to, and the flag of a linked
// object.
inline void Js_LinkObjectRecord(JsRuntime* rt, JsObject* from, JsObjectHandle to) {
  if (!to) return;
  JsObject* b = Js_ObjectRecord(rt, to);
  if (b->level < from->lowestLinked) from->lowestLinked = b->level;
  b->flags |= JS_OBJ_LINKED;
}
inline void Js_LinkObject(JsRuntime* rt, JsObjectHandle from, JsObjectHandle to) {
  if (!from || !to) return;
  Js_LinkObjectRecord(rt, Js_ObjectRecord(rt, from), to);
}
// Stores a copy of the value over a stored entry's value in place (attributes kept), as the default put
// replaces a live entry's: the object is linked to an object value and the property cache's copy
// follows. Allocates nothing.
inline void Js_ReplaceStoredValue(JsRuntime* rt, JsObject* record, JsPropertyEntry* entry, const JsValue* value) {
  JsValue copy;
  Js_CopyValue(value, &copy);
  if (copy.tag == JS_TAG_OBJECT) Js_LinkObjectRecord(rt, record, copy.w2);
  const JsPackedValue old = entry->value;
  Js_SetEntryValue(entry, copy);
  Js_RefreshHeapCacheEntry(&rt->heap, entry);
  Js_ReleasePackedValue(old);
}
// The commonest plain store, which calls nothing: a value that holds no reference over a live
// writable own entry that the entry index names (checked against the stored entry) whose old value
// holds none either, for an object (record: its record) whose class keeps its attributes and stores
// by default, as the caller has made sure. What Js_ReplaceStoredValue does for it, the pair's hash
// worked out once for the index and the property cache. False, nothing done, for anything else.
[[gnu::always_inline]] inline bool Js_StoreOwnPlainInPlace(JsRuntime* rt, JsObject* record, JsObjectHandle object,
                                                           Atom atom, const JsValue* value) {
  if (value->tag > JS_TAG_BOOLEAN && value->tag != JS_TAG_OBJECT) return false;
  JsObjectHeap* heap = &rt->heap;
  const uint32_t hash = Js_PairHash(object, atom);
  const ArenaHandle indexed = heap->entryIndex[hash & (JS_ENTRY_INDEX_SLOTS - 1)];
  JsPropertyRecord* r = Js_IndexedRecord(heap, indexed);
  if (!r || r->entry.object != object || r->entry.name != atom ||
      (r->entry.attributes & (JS_ATTR_DELETED | JS_ATTR_READONLY)) ||
      (r->entry.value.tag > JS_TAG_BOOLEAN && r->entry.value.tag != JS_TAG_OBJECT))
    return false;
  // Js_LinkObjectRecord's link, in line (its out-of-line part would be a call on the path).
  if (value->tag == JS_TAG_OBJECT && value->w2) {
    JsObject* linked = Js_HeapObjectRecord(heap, value->w2);
    if (linked) {
      if (linked->level < record->lowestLinked) record->lowestLinked = linked->level;
      linked->flags |= JS_OBJ_LINKED;
    }
  }
  Js_SetEntryValue(&r->entry, *value);
  // The cache's copy of the pair follows, field by field (its object and name are the pair's
  // already; a copy of the whole entry would be a block move).
  JsPropertyCacheSlot& slot = heap->propertyCache[hash & (JS_PROPERTY_CACHE_SLOTS - 1)];
  if (slot.handle && slot.copy.object == object && slot.copy.name == atom) {
    slot.copy.hashLink = r->entry.hashLink;
    slot.copy.attributes = r->entry.attributes;
    slot.copy.value = r->entry.value;
  }
  return true;
}

enum : int32_t {
  JS_STATE_RUNNING = 0,
  JS_STATE_RETURNED = 3,
  JS_STATE_CATCHING = 4,
  JS_STATE_EXCEPTION = 6,
  JS_STATE_ERROR = 7,
};

enum : uint32_t {
  JS_CTX_YIELD = 0x1,
  JS_CTX_SUSPEND = 0x2,
  JS_CTX_ERROR = 0x4,
  JS_CTX_EXCEPTION = 0x8,
  JS_CTX_LOOP_LIMIT = 0x10,
  JS_CTX_PENDING_GETTER = 0x20,
  JS_CTX_PENDING_SETTER = 0x40,
  JS_CTX_HELD_VALUE = 0x80,
  JS_CTX_NO_TIME_LIMIT = 0x100,
  JS_CTX_WAITING_HOST = 0x200,
  JS_CTX_COUNT_JUMPS = 0x400,
  JS_CTX_PENDING_WRITE = 0x800,  // context->pendingWrite waits to be asked again
  JS_CTX_COLLECT_DUE = 0x1000,   // a block made in an instruction passed a byte bound: collect after it
  JS_CTX_CHECK_MASK = 0x7f | JS_CTX_PENDING_WRITE | JS_CTX_COLLECT_DUE,
  JS_CTX_STOP_MASK = 0x6f,
};

enum JsFrameKind : int32_t {
  JS_FRAME_NONE = 0,
  JS_FRAME_BASE = 1,
  JS_FRAME_WITH = 2,
  JS_FRAME_TRY = 3,
  JS_FRAME_CATCH = 4,
  JS_FRAME_FINALLY = 5,
  JS_FRAME_CALL = 6,
  JS_FRAME_CONSTRUCT = 7,
  JS_FRAME_FORIN = 8,
};

enum : int32_t {
  JS_FRAME_KIND_WORDS = 14,
  JS_FRAME_END_HOOK_SLOT = 4,    // kind data word of a call frame that holds the frame-end callback
  JS_MAX_SAVED_FRAMES = 1025,
  JS_LOOP_LIMIT_DEFAULT = 1000000,
  JS_ACTIVATION_POOL = 16,
  JS_LAYOUT_SLOTS = 128,         // a power of two
  JS_WRAPPER_CACHE = 4,
  JS_OUTER_NOTES = 16,           // a power of two
  JS_DEFAULT_NATIVE_SLICE = 200,
  JS_DEFAULT_COMPILER_STEP = 2000,
  JS_DEFAULT_COLLECTION_DELAY = 5000,
  JS_DEFAULT_COLLECTION_BUDGET = 1500,
};

// Frame flags.
enum : uint32_t {
  JS_FRAMEF_NATIVE_STARTED = 0x2,
  JS_FRAMEF_CACHED_WRAPPER = 0x8,
  JS_FRAMEF_AWAIT_ACCESSOR = 0x10,
  JS_FRAMEF_CONVERTING = 0x20,  // a valueOf or toString call converts an operand of this frame
  // Every kind data word of the frame is 0: set where Js_StartCodeFrame clears them, dropped by
  // whatever may write one (block frames, the context slots, the frame-end hook).
  // A saved copy of such a frame holds no kind words (its slot's are left as they were), and the
  // restore clears them instead of copying; the saved frames' other readers look at no kind words.
  JS_FRAMEF_KIND_WORDS_CLEAR = 0x40,
};

typedef void (*JsFrameEndHook)(JsContext* context, uintptr_t* slots);

struct JsFrame {
  JsValueStack stack;
  JsObjectHandle activation;
  JsObjectHandle thisObject;
  MemHandle scopeChain;
  JsObjectHandle function;
  JsObjectHandle holder;
  MemHandle code;
  JsNativeImpl stepFunction;
  // Where the local reads found the variables of the frame's own activation last, through the
  // scope chain's first node (whose activation and table are the node's for its whole life): that
  // table, the address its block had then, and where its entries ended (localEnd bytes from the
  // block's start; 0: no note). A read uses them while the table's block is still at that address;
  // whatever makes the chain start at another node sets localEnd to 0.
  MemHandle localTable;
  uint8_t* localBlock;
  int32_t ip;
  int32_t phase;
  int32_t backwardJumps;
  uint32_t flags;
  int32_t kind;
  int32_t localEnd;
  uintptr_t kindData[JS_FRAME_KIND_WORDS];
};

// The kind words come last in a frame: a saved copy without them is the frame's first
// JS_FRAME_HEAD_SIZE bytes.
constexpr size_t JS_FRAME_HEAD_SIZE = offsetof(JsFrame, kindData);
static_assert(JS_FRAME_HEAD_SIZE + sizeof(JsFrame::kindData) == sizeof(JsFrame));

// Sets every kind word of a frame to 0: word by word (a string of stores the compiler pairs up)
// rather than a memset, which becomes a repeated store with its start-up cost on every call.
inline void Js_ClearFrameKindWords(JsFrame& frame) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((frame.kindData[I] = 0), ...);
  }(std::make_index_sequence<JS_FRAME_KIND_WORDS>{});
}

// Js_StartCodeFrame over a frame whose kind words are all 0 already: everything but those words.
inline void Js_StartCodeFrameHead(JsFrame& frame, JsObjectHandle activation, JsObjectHandle thisObject,
                                  MemHandle scopeChain, JsObjectHandle function, JsObjectHandle holder,
                                  MemHandle code) {
  frame.activation = activation;
  frame.thisObject = thisObject;
  frame.scopeChain = scopeChain;
  frame.function = function;
  frame.holder = holder;
  frame.code = code;
  frame.stepFunction = nullptr;
  frame.localEnd = 0;
  frame.ip = 0;
  frame.phase = 0;
  frame.backwardJumps = 0;
  frame.flags = JS_FRAMEF_KIND_WORDS_CLEAR;
}

// Makes a frame the start of a code run: its records, the code from the first instruction, no
// native step, no flags but the one that says the kind words are empty, and empty kind words (the
// kind itself is the caller's). References are the caller's to take.
inline void Js_StartCodeFrame(JsFrame& frame, JsObjectHandle activation, JsObjectHandle thisObject,
                              MemHandle scopeChain, JsObjectHandle function, JsObjectHandle holder, MemHandle code) {
  Js_StartCodeFrameHead(frame, activation, thisObject, scopeChain, function, holder, code);
  Js_ClearFrameKindWords(frame);
}

// A finished fast activation kept for the next call of its code, with its table (which keeps the
// code's layout).
struct JsLaidOutActivation {
  JsObjectHandle activation;
  MemHandle table;
  MemHandle code;
};

// Where a name read from a closure's maker (the table of the scope chain's second node) was found
// last: the entry's index there. Only a guess, checked against the chain and the entry on each use.
// The name's bit number in a variable table's name bits (Js_VarNameBitOfHash) comes with it, so that
// a use asks the reading call's own table for the name without the name's hash.
struct JsOuterNote {
  Atom name;
  int32_t index;
  int32_t bitNumber;
};

struct JsWrapperCacheSlot {
  JsString string;
  JsObjectHandle wrapper;
};

// The instruction cursor of the current frame while its code is pinned. Its window is the run of
// instructions that can be read in place: the whole compacted array, or of paged code the page the
// cursor stands on. Paged code keeps the page it stood on before pinned as well, so that a loop
// across a page boundary swaps the two windows instead of moving pins.
struct JsCodeWindow {
  const JsInstruction* at;     // instruction `first`
  int32_t first;
  uint32_t span;               // instructions readable from `at` (0: none)
  MemHandle page;              // paged storage: the page held pinned, or 0
};
struct JsCodeCursor {
  MemHandle block;
  JsCodeWindow window;
  const JsInstruction* base;   // contiguous storage: the first instruction
  JsCodeWindow other;          // paged storage: the page stood on before
  int32_t count;
};

// The wrapper cache slot of a string: the lowest bits of its handle that master slots (one word
// each) do not leave zero.
inline int32_t Js_WrapperCacheIndex(JsString s) {
  return (int32_t)(((uintptr_t)s >> MEM_HANDLE_ZERO_BITS) & (JS_WRAPPER_CACHE - 1));
}

// The outer note slot of a name: the bits of its handle above the MEM_HANDLE_ZERO_BITS that master
// slots leave zero.
inline int32_t Js_OuterNoteIndex(Atom name) {
  return (int32_t)(((uintptr_t)name >> MEM_HANDLE_ZERO_BITS) & (JS_OUTER_NOTES - 1));
}

// A host property write whose put hook answered JS_PUT_PENDING while script ran: the run loop asks
// the hook again before anything else runs. Once finished, a native that asked is run again, and
// the writes its run repeats up to and including that one are answered as done without reaching a
// hook (the record waits for that in the finished state until the native's step ends).
enum : int32_t {
  JS_WRITE_NONE = 0,
  JS_WRITE_WAITING = 1,
  JS_WRITE_FINISHED = 2,
};
struct JsPendingWrite {
  JsObjectHandle object;  // one count held while recorded
  Atom name;              // one reference held while recorded
  JsValue value;          // its own string reference and object count (released once finished)
  uint32_t attributes;    // as the put hook got them
  int32_t frameDepth;     // frames.count when the write was asked: the asking frame is current then
  int32_t state;          // JS_WRITE_*
  // Of a native's writes (Js_PutThroughHook calls counted in its run): how many came before this one
  // while waiting; how many its next run finds done once finished.
  int32_t writesDone;
};

struct JsContext {
  JsRuntime* runtime;
  JsEnvironment* environment;
  JsFrame frame;
  RecArray frames;             // saved frames, innermost last
  MemHandle valueBlock;
  JsCodeCursor codeCursor;
  JsObjectHandle pinnedFunction;
  int32_t charset;
  int32_t nextFrameKind;
  int32_t state;
  JsValue result;
  int32_t jumpTarget;
  int32_t blocksToLeave;
  uint32_t flags;
  JsObjectHandle getterThis, getterFunction;
  JsObjectHandle setterThis, setterFunction;
  JsValue setterValue;
  JsValue heldValue;
  JsPendingWrite pendingWrite;
  int32_t nativeWrites;        // Js_PutThroughHook calls of the native step running now
  int32_t activationCount;
  // Finished fast activations, each with its table and the code its table was laid out for when it
  // came in (0: emptied).
  JsLaidOutActivation activations[JS_ACTIVATION_POOL];
  JsLaidOutActivation laidOut[JS_LAYOUT_SLOTS];     // by the code's set (Js_LayoutSetOf)
  int32_t spareNodeCount;
  MemHandle spareNodes[JS_ACTIVATION_POOL];  // scope nodes of finished calls, kept for the next calls
  JsWrapperCacheSlot wrappers[JS_WRAPPER_CACHE];
  JsOuterNote outerNotes[JS_OUTER_NOTES];    // by the name's handle bits (Js_OuterNoteIndex)
  int32_t timeLimit;
  int32_t timeUsed;
  uint32_t deadline;
  uint32_t limitTicks;         // the clock reading at which the time limit passes, in a run
  // The runtime's count of contexts when this one was made (from 1): a record that names a context
  // for later keeps it beside the address, which a later context may take.
  uint64_t serial;
  JsContext* next;
};

// ---- Runtime ----
int32_t Js_InitRuntime(JsRuntime* runtime, uintptr_t owner);
int32_t Js_InitRuntimeAtoms(JsRuntime* runtime);
void Js_ReleaseRuntimeAtoms(JsRuntime* runtime);
// Frees every context and object and everything the runtime holds.
void Js_DestroyRuntime(JsRuntime* runtime);
void Js_SetLoopLimit(JsRuntime* runtime, int32_t limit);
void Js_SetCallThisFilter(JsRuntime* runtime, JsCallThisFilter filter);
// The environment of the script code running innermost in the context: the holder's of the nearest
// frame that runs a script function's code (natives and frames without a holder are passed), else
// the context's own. A function called from another window's script answers its own window's.
JsEnvironment* Js_GetRunningEnvironment(JsContext* context);

// ---- Contexts ----
JsContext* Js_CreateContext(JsEnvironment* env);
int32_t Js_InitContextStack(JsContext* context);
JsContext* Js_StartScript(JsEnvironment* env, const char* text, int32_t length, int32_t firstLine,
                          int32_t codeKind, int32_t flags, MemHandle scope);
int32_t Js_RunContext(JsContext* context, int32_t budgetMs);
void Js_RequestYield(JsContext* context);
// A native's loop over a length took steps more (elements, holes included, or comparisons): where
// the context counts backward jumps, they count as the running frame's, and past the loop limit the
// context is marked to stop once the native gives way (1; it should then save its place and
// return), as a script's loop would be. 0 otherwise.
int32_t Js_CountLoopSteps(JsContext* context, int32_t steps);
void Js_RequestSuspend(JsContext* context);
void Js_ClearRunRequests(JsContext* context);
void Js_DisableTimeLimit(JsContext* context);
void Js_ResumeContext(JsContext* context);
void Js_ResetContext(JsContext* context);
void Js_DestroyContext(JsContext* context);
int32_t Js_IsContextRunnable(JsContext* context);
int32_t Js_IsContextFailed(JsContext* context);
uint32_t Js_GetContextDeadline(JsContext* context);
void Js_GetResult(JsContext* context, JsValue* out);
void Js_SetResult(JsContext* context, const JsValue* value);
void Js_ClearResult(JsContext* context);
uintptr_t Js_GetContextSlot(JsContext* context, int32_t i);
void Js_SetContextSlot(JsContext* context, int32_t i, uintptr_t word);
void Js_SetFrameEndHook(JsContext* context, JsFrameEndHook fn);
void Js_SetNextFrameKind(JsContext* context, int32_t kind);
JsContext* Js_GetNextContext(JsRuntime* runtime, JsContext* context);
JsValueStack* Js_GetContextStack(JsContext* context);
RecArray* Js_GetFrameStack(JsContext* context);
void Js_PinFrameCode(JsContext* context);
void Js_UnpinFrameCode(JsContext* context);
JsObjectHandle Js_GetContextOwnerWord(JsContext* context);
int32_t Js_IsCallActive(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function);
// Saves a copy of the current frame on the frame stack and makes the given frame current (the current
// frame itself or a frame outside the frame stack); fails (state 7) when 1025 frames are already
// saved or the stack cannot grow.
int32_t Js_PushFrame(JsContext* context, const JsFrame* frame);
// The pop of the saved frame at handle, which starts a page: as the array's pop, the page stays as
// the one spare and the page beyond it goes, but the spare is not cleared. Every save writes its
// record (all of it that the restore reads), and nothing reads a saved frame past the count.
void Js_PopPageFrame(RecArray* frames, ArenaHandle handle);
// Where saved frame `index` lies in the context's frame array, whose records are JsFrames
// (Js_CreateContext makes it so): the array's page arithmetic on constants. A page holds perPage
// records from its start, so record i lies on page i / perPage at (i % perPage) strides.
struct JsSavedFramePlace {
  uint32_t page;
  uint32_t offset;
};
inline JsSavedFramePlace Js_SavedFramePlace(int32_t index) {
  constexpr uint32_t stride = (sizeof(JsFrame) + REC_STRIDE_ALIGN - 1) & ~(size_t)(REC_STRIDE_ALIGN - 1);
  constexpr uint32_t perPage = REC_PAGE_SIZE / stride;
  static_assert(REC_PAGE_SIZE == 1 << ARENA_OFFSET_BITS);
  const uint32_t i = static_cast<uint32_t>(index);
  return {i / perPage, (i % perPage) * stride};
}
// The handle of saved frame `index`: Rec_ArrayHandleOf for the context's frame array.
inline ArenaHandle Js_SavedFrameHandle(int32_t index) {
  const JsSavedFramePlace at = Js_SavedFramePlace(index);
  return Arena_MakeHandle((int32_t)at.page, (int32_t)at.offset);
}
// The slot of the next saved frame when it does not start its page, else null. Such a record shares
// its page with the saved record before it: the page exists, and the address is resolved without the
// array's checks.
inline void* Js_NextSavedFrameSlotInPage(JsContext* context) {
  RecArray* frames = &context->frames;
  const JsSavedFramePlace at = Js_SavedFramePlace(frames->count);
  if (!at.offset) return nullptr;
  const MemHandle page = frames->arena.pageTable[at.page];
  return static_cast<uint8_t*>(page->block) + at.offset;
}
// The copy of the current frame into a saved frame's slot: the kind words only when the frame may
// hold one that is not 0 (the slot's own then stay as they were; the restore reads the flag).
inline void Js_CopyFrameToSlot(void* slot, const JsFrame& frame) {
  memcpy(slot, &frame, JS_FRAME_HEAD_SIZE);
  if (!(frame.flags & JS_FRAMEF_KIND_WORDS_CLEAR))
    memcpy(static_cast<uint8_t*>(slot) + JS_FRAME_HEAD_SIZE, frame.kindData, sizeof frame.kindData);
}
// The copy back: a saved frame without kind words gets them cleared, unless the current frame's are
// all 0 already.
inline void Js_CopyFrameFromSlot(JsContext* context, const void* slot) {
  JsFrame& frame = context->frame;
  const uint32_t currentFlags = frame.flags;
  memcpy(&frame, slot, JS_FRAME_HEAD_SIZE);
  if (!(frame.flags & JS_FRAMEF_KIND_WORDS_CLEAR))
    memcpy(frame.kindData, static_cast<const uint8_t*>(slot) + JS_FRAME_HEAD_SIZE, sizeof frame.kindData);
  else if (!(currentFlags & JS_FRAMEF_KIND_WORDS_CLEAR))
    Js_ClearFrameKindWords(frame);
}
// Saves a copy of the current frame on the frame stack (0 when the stack cannot grow), and makes the
// innermost saved frame current again, dropping it from the stack. Inline: every script call and
// return passes here. The record is copied into its slot (see Js_CopyFrameToSlot); the
// slot's page nearly always exists already (the spare page stays), so its address is resolved in
// place, and only a missing page goes through the array's push.
inline int32_t Js_SaveCurrentFrame(JsContext* context) {
  RecArray* frames = &context->frames;
  void* slot = Js_NextSavedFrameSlotInPage(context);
  if (!slot) slot = Arena_Resolve(&frames->arena, Js_SavedFrameHandle(frames->count));
  if (slot)
    frames->count++;
  else if (!(slot = Rec_ArrayPushSlot(frames)))
    return 0;
  Js_CopyFrameToSlot(slot, context->frame);
  return 1;
}
// Js_SaveCurrentFrame for a caller at a point where a collection may run: when the saved frames'
// next page cannot be had, a collection may make room for it, and the save is tried once more
// (out of line, Js_SaveFrameAfterCollecting).
int32_t Js_SaveFrameAfterCollecting(JsContext* context);
inline int32_t Js_SaveCurrentFrameCollecting(JsContext* context) {
  return Js_SaveCurrentFrame(context) || Js_SaveFrameAfterCollecting(context);
}
// Js_RestoreSavedFrame where the stack is known to hold a saved frame.
inline void Js_PopSavedFrame(JsContext* context) {
  RecArray* frames = &context->frames;
  const JsSavedFramePlace at = Js_SavedFramePlace(frames->count - 1);
  // The page of a saved record exists: its address is resolved without the array's checks.
  const MemHandle page = frames->arena.pageTable[at.page];
  Js_CopyFrameFromSlot(context, static_cast<const uint8_t*>(page->block) + at.offset);
  // Only a record that starts a page makes the pop do more than count down (it frees a page).
  if (at.offset)
    frames->count--;
  else
    Js_PopPageFrame(frames, Arena_MakeHandle((int32_t)at.page, 0));
}
inline void Js_RestoreSavedFrame(JsContext* context) {
  if (context->frames.count >= 1) Js_PopSavedFrame(context);
}

// The one seam through which the engine reads the tick count (tests install a fake clock).
typedef uint32_t (*JsTickSource)();
void Js_SetTickSource(JsTickSource source);
uint32_t Js_GetTicks();
