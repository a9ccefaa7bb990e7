// Activation objects (the variable objects of script calls) and arguments objects.
//
// A fast activation keeps its variables in a variable table: a movable block of fixed-size entries
// whose value fields sit at byte offsets that compiled code uses directly. A plain activation keeps
// them as ordinary properties. An arguments object aliases the formal parameters below the actual
// argument count through assignable references.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "script/js_class.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/js_value.h"

struct JsVarEntry {
  int32_t next;          // index of the next entry of the bucket chain; below 1 ends it
  int32_t role;          // JS_VAR_ROLE_*: what a call refills the entry with when the layout is kept
  Atom name;             // one reference; 0 in an empty bucket head
  uint32_t attributes;   // JS_ATTR_DELETED, JS_ATTR_PERMANENT, ...
  JsValue value;         // one reference (strings)
};

struct JsVarTable {
  int32_t capacity;      // entries the block holds
  int32_t used;          // entries in use; the bucket heads always count
  // Where the capacity entries end, in bytes from the block's start (Js_VarTableEnd of capacity), so
  // that a local read checks its compiled value offset with one compare.
  int32_t entriesEnd;
  // One bit (Js_VarNameBit) for each name the table was given an entry of since it was last
  // emptied, so that a lookup of a name whose bit is clear (a scope walk asking the tables of the
  // calls between a name and its holder) answers without walking the bucket chain.
  uint64_t nameBits;
  JsVarEntry entries[1];
};

// The block's tail after its capacity entries (so that the value offsets stay as compiled code has
// them): the code block whose call layout the names are (one code reference), or 0. A table that a
// call of that code finished with keeps its names, roles and bucket chains, its values all
// undefined, so that the next call of the same code only refills the parameters and "arguments".
// The layout also lists the entries that hold names, those a call refills first, so that a call and
// its end visit only them (a table with more named entries than the list holds visits them all).
enum : int32_t { JS_VAR_LAYOUT_NAMES = 20 };
struct JsVarLayout {
  MemHandle code;
  int32_t refillEnd;     // one past the last entry a call refills
  int32_t added;         // nonzero once an entry was added while the layout was kept
  int32_t refillCount;   // named[0 .. refillCount - 1] are the entries a call refills
  int32_t namedCount;    // entries listed in named, or -1 when they did not fit
  // Each listed entry's byte offset from the first entry, so that a call and its end reach an entry
  // without scaling its index (Js_LayoutEntry).
  int32_t named[JS_VAR_LAYOUT_NAMES];
};

// Entry roles. An entry added while the call runs (eval) is JS_VAR_ROLE_ADDED, and a table holding
// one does not keep its layout.
enum : int32_t {
  JS_VAR_ROLE_ADDED = 0,
  JS_VAR_ROLE_LOCAL = 1,         // a variable or function name: undefined until the call sets it
  JS_VAR_ROLE_ARGUMENTS = 2,     // "arguments": the delay value of the call's arguments object
  JS_VAR_ROLE_PARAMETER = 3,     // parameter k is role 3 + k: the k-th argument or undefined
};

enum : int32_t {
  JS_VAR_BUCKETS = 8,
  JS_VAR_GROWTH = 31,
  JS_VAR_MIN_CAPACITY = 31,
};

// The internal-value tag of activations and holders.
enum : intptr_t { JS_TAG_PRIVATE = 1024 };

// Entry k of a kept layout's named list.
inline JsVarEntry& Js_LayoutEntry(JsVarTable* t, const JsVarLayout* layout, int32_t k) {
  return *reinterpret_cast<JsVarEntry*>(reinterpret_cast<uint8_t*>(t->entries) + layout->named[k]);
}

// Byte offset where capacity entries end within the table block.
constexpr int32_t Js_VarTableEnd(int32_t capacity) {
  return (int32_t)(offsetof(JsVarTable, entries) + (size_t)capacity * sizeof(JsVarEntry));
}
// Byte offset of entry i's value field within the table block.
constexpr int32_t Js_VarValueOffset(int32_t i) {
  return (int32_t)(offsetof(JsVarTable, entries) + (size_t)i * sizeof(JsVarEntry) + offsetof(JsVarEntry, value));
}

// Notes in a frame where the variables of its own activation lie, for its local reads (JsFrame's
// localTable): the table of the frame's scope chain's first node, which holds the activation.
inline void Js_NoteFrameLocals(JsFrame& frame, MemHandle table) {
  frame.localTable = table;
  frame.localBlock = (uint8_t*)table->block;
  frame.localEnd = ((const JsVarTable*)table->block)->entriesEnd - (int32_t)sizeof(JsValue) + 1;
}

// The layout tail of a table block (right after its capacity entries, where the block ends).
inline JsVarLayout* Js_VarTableLayout(MemHandle table) {
  JsVarTable* t = (JsVarTable*)table->block;
  // Where the entries end, as the table keeps it (Js_VarTableEnd of its capacity).
  return (JsVarLayout*)((uint8_t*)t + t->entriesEnd);
}

// Js_VarTableNew, Js_VarTableAdd, Js_VarTableOffsetOf and Js_VarTableFree are declared in js_code.h.
// The entry of a name, or null (then *lastIndex, when asked for, is the end of the name's bucket
// chain). Inline: every name read along a scope chain asks each call's table.
// A name's bit in JsVarTable.nameBits: six bits of its mixed hash (the bucket takes the low bits).
inline int32_t Js_VarNameBitNumber(uint32_t hash) { return (int32_t)((hash * 0x9E3779B1u) >> 26); }
inline uint64_t Js_VarNameBitOfHash(uint32_t hash) { return uint64_t{1} << Js_VarNameBitNumber(hash); }
inline JsVarEntry* Js_VarTableFind(MemHandle table, Atom atom, int32_t* lastIndex) {
  JsVarTable* t = (JsVarTable*)table->block;
  const uint32_t hash = Atom_Header(atom)->hash;
  // A lookup that needs no chain end is answered by the name bits when the table never had the name.
  if (!lastIndex && !(t->nameBits & Js_VarNameBitOfHash(hash))) return nullptr;
  // The bucket: the atom's stored hash (its handle's low bits are alignment zeros).
  int32_t i = (int32_t)(hash & (JS_VAR_BUCKETS - 1));
  if (t->entries[i].name) {
    for (;;) {
      if (t->entries[i].name == atom) return &t->entries[i];
      if (t->entries[i].next < 1) break;
      i = t->entries[i].next;
    }
  }
  if (lastIndex) *lastIndex = i;
  return nullptr;
}
// Empties the table (its layout goes too) and makes room for n variables: 0 when it cannot grow.
int32_t Js_VarTableReset(MemHandle table, int32_t n);

extern const JsClassHooks Js_SlotActivationClass;
extern const JsClassHooks Js_PlainActivationClass;
extern const JsClassHooks Js_ArgumentsClass;

int32_t Js_IsActivation(JsRuntime* runtime, JsObjectHandle object);
int32_t Js_IsArgumentsObject(JsRuntime* runtime, JsObjectHandle object);
// The variable table of a fast activation, or 0.
MemHandle Js_GetActivationTable(JsRuntime* runtime, JsObjectHandle object);
// A fast activation's read of its live entry e (of object's table, named atom) as its class gives
// it: the stored value, or the value a lazy one makes (undefined where making it fails).
void Js_ReadActivationEntry(JsContext* context, JsObjectHandle object, Atom atom, const JsVarEntry* e, JsValue* out);

// Defines a property of an object known to have none of that name yet (a new arguments or function
// object): the entry is added without a search; when that fails, the ordinary put decides.
bool Js_PutNewProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value,
                       uint32_t attributes);
// argumentRecord: the caller's value stack (its top call-argument-count values are the arguments).
JsObjectHandle Js_NewArgumentsObject(JsContext* context, JsObjectHandle holder, int32_t level,
                                     const JsValueStack* argumentRecord, JsObjectHandle callee,
                                     JsObjectHandle activation, MemHandle code);
// Pushes the values an arguments object holds at 0 .. length - 1 (what reading each index gives):
// 1, or 0 when a read stopped the context or the stack could not grow.
int32_t Js_PushArgumentsValues(JsContext* context, JsObjectHandle arguments, JsValueStack* stack);

// Hooks of the fast activation class.
int32_t Js_SlotActivationGet(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out);
int32_t Js_SlotActivationPut(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value,
                             uint32_t attributes);
void Js_MarkSlotActivation(JsRuntime* runtime, JsObjectHandle object);

// ---- Activations of calls ----
// table (optional): set to the fast activation's variable table, or 0.
JsObjectHandle Js_NewActivation(JsContext* context, JsObjectHandle holder, const JsValueStack* caller, MemHandle code,
                                JsObjectHandle function, MemHandle* table = nullptr);
JsObjectHandle Js_NewSlotActivation(JsContext* context, MemHandle code, MemHandle* table = nullptr);
// Declares the code's variables and function closures in the activation (table: its variable table,
// or 0). A fast activation's table keeps the code's layout from then on.
int32_t Js_InstantiateVariables(JsContext* context, JsObjectHandle activation, MemHandle scope, MemHandle code,
                                JsObjectHandle holder, MemHandle table);
// Gives a live activation of a function whose code never names "arguments" (JSC_NO_ARGUMENTS_ENTRY),
// and so was called without the entry, the entry's delay value, for the readers that the code does
// not show: eval running in the call, the function's "arguments" property. Nothing for any other
// activation or one that has the name already. 1, or 0 when the entry could not be made.
int32_t Js_EnsureArgumentsEntry(JsContext* context, JsObjectHandle activation, JsObjectHandle function);
// Gives the call frame at `depth` (the current frame when depth is the saved frames' count, else the
// saved frame of that index), when it runs a function called without an activation
// (JSC_NO_ACTIVATION), the activation its call would have made, in front of its scope chain: for eval
// running in the call and the function's "arguments" property. Nothing for any other frame. 1, or 0
// when the activation could not be made (the frame then stays as it was).
int32_t Js_EnsureFrameActivation(JsContext* context, int32_t depth);
// Materialiser of the "arguments" delay value (w2: the function called).
int32_t Js_MaterialiseArguments(JsContext* context, JsObjectHandle activation, Atom atom, const void* row,
                                JsValue* out);
// The scope node {activation, next} of a call (one reference; next gains one; its second word the
// activation's variable table or 0), reused from the context's spares when it has one, and the
// release of a call's scope chain, which keeps a head node nothing else holds as a spare.
// Js_FreeSpareScopeNodes frees the spares.
void Js_FreeSpareScopeNodes(JsContext* context);
// Fills a node's block as the head {item, next} of a list with one reference (next gains one); the
// id lists' own initialiser (js_value_stack.cpp).
void Js_InitIdListNode(MemHandle node, intptr_t item, MemHandle next);
// The context keeps finished fast activations for the next calls: two per set of layout slots, each
// with its table laid out for its code (the newer first), and a pool of others (those pushed out of
// a set keep their layout). Js_TakePooledActivation gives one laid out for code when its set holds
// one (with its table when asked), else the pool's newest that was laid out for code when it went
// in, else the pool's newest, else 0 (a table from the pool is the caller's to check). The first slot
// of a code's set:
[[gnu::always_inline]] inline int32_t Js_LayoutSetOf(MemHandle code) {
  const uintptr_t h = (uintptr_t)code >> MEM_HANDLE_ZERO_BITS;
  return (int32_t)((h ^ (h >> 6)) & (JS_LAYOUT_SLOTS / 2 - 1)) * 2;
}
JsObjectHandle Js_TakePooledActivation(JsContext* context, MemHandle code, MemHandle* table = nullptr);
void Js_FreeActivationPool(JsContext* context);

// ---- The common cases of a call, in line ----
// A script call and its end pass here every time; what these do not take goes out of line.

// The row of the "arguments" delay value an activation holds until the object is asked for.
struct JsArgumentsRow {
  JsMaterialiser materialise;
};
extern const JsArgumentsRow Js_ArgumentsDelayRow;

// The way of code's set that holds a finished activation of this code whose table keeps the code's
// layout with its named entries listed (the first such way), or null.
[[gnu::always_inline]] inline JsLaidOutActivation* Js_FindLaidOutWay(JsContext* context, MemHandle code) {
  JsLaidOutActivation* set = &context->laidOut[Js_LayoutSetOf(code)];
  for (int32_t way = 0; way < 2; way++) {
    if (!set[way].activation || set[way].code != code) continue;
    const JsVarLayout* layout = Js_VarTableLayout(set[way].table);
    if (layout->code != code || layout->namedCount < 0) continue;
    return &set[way];
  }
  return nullptr;
}

// The refill of a laid-out table (o: its activation's record) for a call with `actual` arguments
// from `arguments` on: each parameter its argument or undefined, "arguments" its delay value; every
// other entry is undefined already.
[[gnu::always_inline]] inline void Js_RefillLaidOut(JsRuntime* runtime, JsObject* o, MemHandle table,
                                                    JsObjectHandle function, int32_t actual,
                                                    const JsValue* arguments) {
  JsVarTable* t = (JsVarTable*)table->block;
  const JsVarLayout* layout = Js_VarTableLayout(table);
  for (int32_t k = 0; k < layout->refillCount; k++) {
    JsVarEntry& e = Js_LayoutEntry(t, layout, k);
    const int32_t parameter = e.role - JS_VAR_ROLE_PARAMETER;
    if (parameter < 0) {
      e.value = JsValue{JS_TAG_DELAY_OBJECT, (intptr_t)runtime, function, (intptr_t)&Js_ArgumentsDelayRow};
    } else if (parameter < actual) {
      // The caller's stack holds the arguments; linking the object allocates nothing.
      const JsValue& v = arguments[parameter];
      if (v.tag == JS_TAG_OBJECT) Js_LinkObjectRecord(runtime, o, v.w2);
      if (v.tag < JS_TAG_STRING || v.tag == JS_TAG_OBJECT) {
        e.value = v;
      } else if (v.tag == JS_TAG_STRING) {
        // A string's copy takes a reference, here in line.
        ++static_cast<JsStringHeader*>(((JsString)v.w1)->block)->refCount;
        e.value = v;
      } else {
        Js_CopyCountedValue(&v, &e.value);
      }
    }
  }
}

// Takes the activation of a way that Js_FindLaidOutWay gave, for a frame at depth `depth`: the way is
// emptied (the count it held on the activation goes to the caller), and the activation's record
// returned. Only a finished fast activation goes into a set (its recycling checks for that), whose
// internal value names the way's table already and which stays flagged as an activation (the flag
// is never cleared): only its depth is new.
[[gnu::always_inline]] inline JsObject* Js_TakeLaidOutWay(JsRuntime* runtime, JsLaidOutActivation* way,
                                                         int32_t depth) {
  // Field by field: the compiler makes a repeated store of a whole-record clear here.
  const JsObjectHandle activation = way->activation;
  way->activation = 0;
  way->table = nullptr;
  way->code = nullptr;
  // The set held a count on the activation.
  JsObject* o = Js_HeldObjectRecord(runtime, activation);
  Js_SetObjectValueW1(o, depth);
  return o;
}

// Js_NewActivation's commonest case: a finished activation of this code whose table keeps the code's
// layout, taken from the code's set and refilled. 0, having changed nothing, when the set holds none
// or the table lists too many names for the short refill.
[[gnu::always_inline]] inline JsObjectHandle Js_TakeLaidOutActivation(JsContext* context, const JsValueStack* caller,
                                                                    MemHandle code, JsObjectHandle function,
                                                                    MemHandle* tableOut) {
  JsLaidOutActivation* way = Js_FindLaidOutWay(context, code);
  if (!way) return 0;
  const JsObjectHandle activation = way->activation;
  MemHandle table = way->table;
  JsRuntime* runtime = context->runtime;
  JsObject* o = Js_TakeLaidOutWay(runtime, way, context->frames.count + 1);
  const int32_t actual = caller ? caller->callArgCount : 0;
  const JsValue* arguments = caller ? (const JsValue*)caller->block->block + caller->top - actual : nullptr;
  Js_RefillLaidOut(runtime, o, table, function, actual, arguments);
  *tableOut = table;
  return activation;
}

// Js_RecycleActivation past its common case.
void Js_RecycleActivationFully(JsContext* context, JsObjectHandle activation, MemHandle code);
// The rest of the common case's emptying from named entry k on, once entry k holds a reference that
// may be the last (or a name's): each entry's value let go the ordinary way and made undefined.
void Js_EmptyLayoutEntriesFrom(JsVarTable* t, const JsVarLayout* layout, int32_t k);
// The common case first: an unshared fast activation whose table keeps this code's layout, with
// nothing added while it ran, going first in its set (as the full path puts it there, the one pushed
// out going to the pool, which has room). Its named entries are emptied as the full path empties
// them; every other case goes the whole way.
[[gnu::always_inline]] inline void Js_RecycleActivation(JsContext* context, JsObjectHandle activation,
                                                        MemHandle code) {
  // The frame holds a count on its activation.
  const JsObject* o = Js_HeldObjectRecord(context->runtime, activation);
  if (code && o->hooks == &Js_SlotActivationClass && o->refCount == 1 &&
      (o->flags & (JS_OBJ_ACTIVATION | JS_OBJ_LINKED)) == JS_OBJ_ACTIVATION && Js_ObjectValueHasTag(o, JS_TAG_PRIVATE) &&
      Js_ObjectValueW2(o)) {
    MemHandle table = (MemHandle)Js_ObjectValueW2(o);
    JsVarTable* t = (JsVarTable*)table->block;
    const JsVarLayout* layout = Js_VarTableLayout(table);
    JsLaidOutActivation* set = &context->laidOut[Js_LayoutSetOf(code)];
    if (layout->code == code && !layout->added && layout->namedCount >= 0 &&
        (!set[0].activation || !set[1].activation || context->activationCount < JS_ACTIVATION_POOL)) {
      if (set[0].activation) {
        if (set[1].activation) context->activations[context->activationCount++] = set[1];
        set[1] = set[0];
      }
      set[0] = JsLaidOutActivation{activation, table, code};
      // Then its entries (letting go of a string touches no set). A string that something else holds
      // too only loses its count here; anything else that holds a reference leaves the loop for the
      // one that releases (no call inside this one).
      static_assert(((JS_TAG_LEFTID - JS_TAG_STRING) & (JS_TAG_LEFTID - JS_TAG_STRING - 1)) == 0);
      const int32_t named = layout->namedCount;
      for (int32_t k = 0; k < named; k++) {
        JsVarEntry& e = Js_LayoutEntry(t, layout, k);
        if (((e.value.tag - JS_TAG_STRING) & ~(intptr_t)(JS_TAG_LEFTID - JS_TAG_STRING)) == 0) {
          JsStringHeader* h = e.value.tag == JS_TAG_STRING
                                  ? static_cast<JsStringHeader*>(((JsString)e.value.w1)->block)
                                  : nullptr;
          if (!h || h->refCount <= 1) {
            Js_EmptyLayoutEntriesFrom(t, layout, k);
            break;
          }
          h->refCount--;
        }
        e.value = JsValue{JS_TAG_UNDEFINED, 0, 0, 0};
      }
      return;
    }
  }
  Js_RecycleActivationFully(context, activation, code);
}

// Js_NewCallScopeNode when the context has no spare node.
MemHandle Js_MakeCallScopeNode(JsContext* context, JsObjectHandle activation, MemHandle next, MemHandle table);
[[gnu::always_inline]] inline MemHandle Js_NewCallScopeNode(JsContext* context, JsObjectHandle activation,
                                                            MemHandle next, MemHandle table) {
  if (context->spareNodeCount <= 0) return Js_MakeCallScopeNode(context, activation, next, table);
  MemHandle node = context->spareNodes[--context->spareNodeCount];
  // What Js_InitIdListNode and Js_SetIdListWord2 do, here where every call passes.
  *(JsIdListNode*)node->block = JsIdListNode{(intptr_t)activation, next, (intptr_t)table, 1};
  if (next) ((JsIdListNode*)next->block)->refCount++;
  return node;
}

// Js_ReleaseCallScope when the node goes the ordinary way (something else holds it, or the spares
// are full).
void Js_ReleaseSharedCallScope(MemHandle node);
[[gnu::always_inline]] inline void Js_ReleaseCallScope(JsContext* context, MemHandle* slot) {
  MemHandle node = *slot;
  *slot = 0;
  if (!node) return;
  JsIdListNode* n = (JsIdListNode*)node->block;
  if (n->refCount != 1 || context->spareNodeCount >= JS_ACTIVATION_POOL) {
    // A count above one frees nothing (a call without an activation holds its function's scope).
    if (n->refCount > 1)
      n->refCount--;
    else
      Js_ReleaseSharedCallScope(node);
    return;
  }
  // Held by nothing else, the node would be freed now: it is kept instead (nothing reads a spare node,
  // whose words are all written when a call takes it), and what it linked to loses the node's
  // reference as it would.
  MemHandle next = n->next;
  context->spareNodes[context->spareNodeCount++] = node;
  if (!next) return;
  // A scope the function still holds only loses the count; a last reference frees the chain.
  JsIdListNode* held = (JsIdListNode*)next->block;
  if (held->refCount > 1)
    held->refCount--;
  else
    Js_AddIdListRef(next, -1);
}
