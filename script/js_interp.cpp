// The interpreter's run loop: pending getter and setter calls, native steps, the tick, instruction
// fetch and execution, and the one unwinding function that every completion mode goes through.
#include "script/js_interp.h"

#include <cstring>

#include "script/js_activation.h"
#include "script/js_code.h"
#include "script/js_error.h"
#include "script/js_frame_pin.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_script_call.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"

namespace {

const JsValue UNDEFINED = {JS_TAG_UNDEFINED, 0, 0, 0};
const JsValue NULL_VALUE = {JS_TAG_NULL, 0, 0, 0};

// What an instruction handler reports. STEPPED: done by one of the run loop's inline cases that
// call nothing which could raise a context flag or change the frame, and that leave the frame's
// instruction state (phase, conversion) as they found it, clear (as every instruction finds it on
// its first run): the loop only moves on to the next instruction. JUMPED: the instruction moved
// the frame's ip itself and changed nothing else the run loop checks (the same frame and code, the
// instruction state clear), or made current a frame of code that the cursor stands on, with no
// native step, above the base frame (a script call's entry, a short return), so the loop goes on
// there once it has looked at the context's flags.
// DONE: the loop moves on, clears the instruction state and checks the flags and the code. MOVED
// leaves everything to the run loop's outer checks. NEXT: STEPPED by a case that left the cursor's
// windows as they were and read instructions only in the window the loop gave it, before the end
// the loop gave; the loop reads the next instruction straight after the one its pointer stands on
// (a fused case moves the pointer and the frame's ip over the instructions it read).
enum Outcome { NEXT, STEPPED, DONE, WAIT, MOVED, FAIL, JUMPED };

// ---- Instruction fetch ----

// Instruction i of the current frame's code when it lies outside the cursor's window: paged code
// moves the window to i's page (the cursor holds its pages pinned, so they stay put), code the
// cursor does not stand on is looked up afresh.
// Moves the window of the cursor over instruction i (which lies outside it): a loop across a page
// boundary swaps the two windows here; anything else is the cursor's seek. Out of line, so that
// the run loop's own read of the window stays short.
[[gnu::noinline]] bool MoveWindow(JsCodeCursor& k, int32_t i) {
  if ((uint32_t)i - (uint32_t)k.other.first < k.other.span) {
    const JsCodeWindow w = k.window;
    k.window = k.other;
    k.other = w;
    return true;
  }
  return Jsc_CodeCursorSeek(&k, i);
}

[[gnu::noinline]] bool FetchElsewhere(JsContext* c, int32_t i, JsInstruction* out) {
  JsCodeCursor& k = c->codeCursor;
  MemHandle code = c->frame.code;
  if (!code) return false;
  if (k.block != code) return Jsc_GetInstruction(code, i, out) != 0;
  if (!MoveWindow(k, i)) return false;
  *out = k.window.at[i - k.window.first];
  return true;
}

// Instruction i of the current frame's code: read in place from the cursor's window when the cursor
// stands on that code (the window's count was taken from the finished code, whose length does not
// change), else through FetchElsewhere.
[[gnu::always_inline]] inline bool Fetch(JsContext* c, int32_t i, JsInstruction* out) {
  const JsCodeCursor& k = c->codeCursor;
  const uint32_t r = (uint32_t)i - (uint32_t)k.window.first;
  if (r < k.window.span && k.block == c->frame.code) {
    *out = k.window.at[r];
    return true;
  }
  return FetchElsewhere(c, i, out);
}

// Instruction i of the current frame's code in place, for the fused forms' look at the instructions
// after theirs: the cursor's window, else the window moved over i (the page it left stays pinned
// as the other window, so an instruction read from it before stays put); null when the cursor does
// not stand on the frame's code or i is out of range (the fused form then leaves it to the general
// path).
[[gnu::noinline]] const JsInstruction* PeekElsewhere(JsContext* c, int32_t i) {
  JsCodeCursor& k = c->codeCursor;
  if (!k.block || k.block != c->frame.code || !MoveWindow(k, i)) return nullptr;
  return &k.window.at[i - k.window.first];
}
[[gnu::always_inline]] inline const JsInstruction* Peek(JsContext* c, int32_t i) {
  const JsCodeCursor& k = c->codeCursor;
  const uint32_t r = (uint32_t)i - (uint32_t)k.window.first;
  if (r < k.window.span && k.block == c->frame.code) return &k.window.at[r];
  return PeekElsewhere(c, i);
}
// Instruction i in place in either of the cursor's windows (the cursor standing on the frame's
// code), or null; neither window moves.
[[gnu::always_inline]] inline const JsInstruction* InWindows(const JsCodeCursor& k, int32_t i) {
  const uint32_t r = (uint32_t)i - (uint32_t)k.window.first;
  if (r < k.window.span) return &k.window.at[r];
  const uint32_t o = (uint32_t)i - (uint32_t)k.other.first;
  return o < k.other.span ? &k.other.at[o] : nullptr;
}
// Peek for the inline cases of Execute before they call anything: the run loop runs an instruction
// only while the cursor stands on the frame's code, so the window alone is asked.
[[gnu::always_inline]] inline const JsInstruction* PeekAhead(JsContext* c, int32_t i) {
  const JsCodeCursor& k = c->codeCursor;
  const uint32_t r = (uint32_t)i - (uint32_t)k.window.first;
  if (r < k.window.span) [[likely]] return &k.window.at[r];
  return PeekElsewhere(c, i);
}

// Js_CopyValue with its common case inline: numbers, booleans, undefined, null and objects hold no
// reference and copy as they stand.
inline void CopyValue(const JsValue* source, JsValue* destination) {
  if (source->tag <= JS_TAG_BOOLEAN || source->tag == JS_TAG_OBJECT) {
    *destination = *source;
  } else if (source->tag == JS_TAG_LEFTID) {
    // A reference: its copy takes a reference to the name.
    *destination = *source;
    Atom_Retain((Atom)source->w2);
  } else {
    Js_CopyValue(source, destination);
  }
}

// Js_ReleaseValue with a reference's name let go inline.
inline void ReleaseValue(const JsValue& v) {
  if (v.tag == JS_TAG_LEFTID)
    Atom_Release((Atom)v.w2);
  else
    Js_ReleaseValue(&v);
}

// ---- The current frame's value stack ----

JsValueStack* StackOf(JsContext* c) { return &c->frame.stack; }
int32_t Depth(JsContext* c) { return c->frame.stack.top - c->frame.stack.base; }
JsValue* At(JsContext* c, int32_t i) {
  return (JsValue*)((uint8_t*)c->frame.stack.block->block + (size_t)(c->frame.stack.base + i) * sizeof(JsValue));
}
// Value k places below the top (0: the top).
JsValue* FromTop(JsContext* c, int32_t k) { return At(c, Depth(c) - 1 - k); }

// PushOwned where the array must grow. The value is copied first: it may live in the value array
// itself, which growing can move.
[[gnu::noinline]] bool PushGrowing(JsContext* c, const JsValue& v) {
  const JsValue copy = v;
  if (Js_PushValues(StackOf(c), &copy, 1) >= 0) return true;
  Js_ReleaseValue(&copy);
  Js_SetErrorState(c);
  return false;
}
// Stores a value straight into the place above the top when the array has room (nothing moves
// then; a value read from the array itself lies below the top); false when it must grow.
[[gnu::always_inline]] inline bool PushInPlace(JsContext* c, const JsValue& v) {
  JsValueStack* s = StackOf(c);
  JsValueStackHeader* h = (JsValueStackHeader*)s->block->block;
  if ((intptr_t)(s->top + 1) * (intptr_t)sizeof(JsValue) <= h->capacity) [[likely]] {
    ((JsValue*)h)[s->top++] = v;
    return true;
  }
  return false;
}
// Pushes a value whose references the stack takes over: in place, else through PushGrowing.
[[gnu::always_inline]] inline bool PushOwned(JsContext* c, const JsValue& v) {
  return PushInPlace(c, v) || PushGrowing(c, v);
}
// A value that holds a reference (a string, a name) pushed with a copy of its own. A string's copy
// takes its reference in line, as Js_RetainString takes it.
[[gnu::noinline]] bool PushCounted(JsContext* c, const JsValue& v) {
  JsValue copy;
  if (v.tag == JS_TAG_STRING) {
    copy = v;
    ((JsStringHeader*)((JsString)v.w1)->block)->refCount++;
  } else {
    CopyValue(&v, &copy);
  }
  return PushOwned(c, copy);
}
[[gnu::always_inline]] inline bool PushCopy(JsContext* c, const JsValue& v) {
  if (v.tag <= JS_TAG_BOOLEAN || v.tag == JS_TAG_OBJECT) return PushOwned(c, v);
  return PushCounted(c, v);
}
// PushOwned and PushCopy as a run-loop case ends: NEXT when the value went straight into the
// array (nothing called), else as the out-of-line push ended.
[[gnu::always_inline]] inline Outcome PushOwnedStep(JsContext* c, const JsValue& v) {
  if (PushInPlace(c, v)) [[likely]] return NEXT;
  return PushGrowing(c, v) ? DONE : FAIL;
}
[[gnu::always_inline]] inline Outcome PushCopyStep(JsContext* c, const JsValue& v) {
  if (v.tag <= JS_TAG_BOOLEAN || v.tag == JS_TAG_OBJECT) return PushOwnedStep(c, v);
  return PushCounted(c, v) ? DONE : FAIL;
}
void Pop(JsContext* c, int32_t n) { Js_PopValues(StackOf(c), n); }
// Replaces the top n values by one owned value.
[[gnu::always_inline]] inline bool Replace(JsContext* c, int32_t n, const JsValue& v) {
  const JsValue copy = v;
  JsValueStack* s = StackOf(c);
  if (n > 0 && n <= 4 && s->top - s->base >= n) {
    // The lowest of the places takes the value and the top moves down; what the dropped values
    // held is released after (releasing allocates nothing, so nothing moves the array meanwhile).
    JsValue* first = (JsValue*)s->block->block + (s->top - n);
    JsValue dropped[4];
    for (int32_t i = 0; i < n; i++) dropped[i] = first[i];
    *first = copy;
    s->top -= n - 1;
    for (int32_t i = 0; i < n; i++) ReleaseValue(dropped[i]);
    return true;
  }
  Pop(c, n);
  return PushOwned(c, copy);
}
// Pops every value of the view: the tags are read in place and only the strings and references,
// which hold something, are copied out and released (the array is read afresh after a release).
// The values above the first one that holds something go in one move of the top.
void EmptyStack(JsContext* c) {
  JsValueStack* s = StackOf(c);
  while (s->top > s->base) {
    const JsValue* values = (const JsValue*)s->block->block;
    int32_t i = s->top;
    const int32_t base = s->base;
    while (i > base && values[i - 1].tag != JS_TAG_STRING && values[i - 1].tag != JS_TAG_LEFTID) i--;
    if (i == base) {
      s->top = base;
      return;
    }
    s->top = --i;
    const JsValue v = values[i];
    Js_ReleaseCountedValue(&v);
  }
}

// The value of an object as Js_MakeObjectValue makes it (the runtime and the handle), built in place.
inline JsValue ObjectValue(JsContext* c, JsObjectHandle o) { return JsValue{JS_TAG_OBJECT, (intptr_t)c->runtime, o, 0}; }

bool Stopped(JsContext* c) { return (c->flags & JS_CTX_STOP_MASK) != 0; }

// Js_ToBoolean with the booleans that comparisons make answered inline.
inline bool Truth(const JsValue& v) { return v.tag == JS_TAG_BOOLEAN ? v.w1 != 0 : Js_ToBoolean(&v) != 0; }

// Moves a value into the context's result; an object gains a reference.
void SetResultOwned(JsContext* c, const JsValue& v) {
  if (v.tag == JS_TAG_OBJECT && v.w2) Js_AddObjectRef(c->runtime, v.w2, 1);
  JsValue old = c->result;
  c->result = v;
  if (old.tag == JS_TAG_OBJECT && old.w2) Js_AddObjectRef(c->runtime, old.w2, -1);
  Js_ReleaseValue(&old);
}

// Takes the result out: an object loses the reference the result held.
JsValue TakeResult(JsContext* c) {
  JsValue v = c->result;
  c->result = UNDEFINED;
  if (v.tag == JS_TAG_OBJECT && v.w2) Js_AddObjectRef(c->runtime, v.w2, -1);
  return v;
}

// ---- Scope chains ----

JsObjectHandle LastScopeObject(JsContext* c) {
  intptr_t item = c->environment ? c->environment->globalObject : 0;
  for (MemHandle node = c->frame.scopeChain; node;) {
    MemHandle next;
    Js_GetIdListHead(node, &item, &next);
    node = next;
  }
  return (JsObjectHandle)item;
}

// FindVariable past the bucket head: the entry in use at the hinted index when it holds the name (a
// table holds each name once, and an entry in use is on its chain), else the chain from the head on,
// whose find becomes the hint.
[[gnu::noinline]] const JsVarEntry* FindVariableAlongChain(JsContext* c, MemHandle table, Atom name, uint32_t hash) {
  const JsVarTable* t = (const JsVarTable*)table->block;
  int32_t& hint = c->runtime->variableHints[(hash ^ (uint32_t)((uintptr_t)table >> MEM_HANDLE_ZERO_BITS)) & (JS_VARIABLE_HINTS - 1)];
  if ((uint32_t)hint < (uint32_t)t->used && t->entries[hint].name == name) return &t->entries[hint];
  for (int32_t i = (int32_t)(hash & (JS_VAR_BUCKETS - 1)); t->entries[i].next >= 1;) {
    i = t->entries[i].next;
    if (t->entries[i].name == name) {
      hint = i;
      return &t->entries[i];
    }
  }
  return nullptr;
}

// A name's entry in a call's variable table (deleted ones included), as Js_VarTableFind gives it:
// the name bits, the bucket head, and past the head the runtime's hint in front of the chain (a
// call with many variables that its inner functions read keeps long chains).
[[gnu::always_inline]] inline const JsVarEntry* FindVariable(JsContext* c, MemHandle table, Atom name) {
  const JsVarTable* t = (const JsVarTable*)table->block;
  const uint32_t hash = Atom_Header(name)->hash;
  if (!(t->nameBits & Js_VarNameBitOfHash(hash))) return nullptr;
  const JsVarEntry* head = &t->entries[hash & (JS_VAR_BUCKETS - 1)];
  if (head->name == name) return head;
  if (!head->name) return nullptr;
  return FindVariableAlongChain(c, table, name, hash);
}

// The scope object a name resolves to, its value read on the way when that takes no hook of the
// object's class: a fast activation's table, or a chain of objects whose classes keep their entries
// by default (where one read answers both whether the object has the name and its value).
struct ScopeName {
  JsObjectHandle object;  // the first scope object that has the name along its prototype chain, or 0
  bool read;              // value holds what a property read of the object gives (borrowed)
  JsValue value;
};

// Reads a name along the prototype chain of a scope object as a property read does, where every
// object up to the one that has it reads its entries by default: 1 found (*out read), 0 absent, -1
// when a class of its own answers (nothing read; the chain from there is asked as usual).
int32_t ReadDefaultChain(JsContext* c, JsObjectHandle object, Atom name, JsValue* out, JsObjectHandle* rest) {
  JsRuntime* runtime = c->runtime;
  for (JsObjectHandle o = object; o; o = Js_GetObjectProto(runtime, o)) {
    const JsClassHooks* hooks = Js_GetObjectClass(runtime, o);
    if (!hooks || hooks->hasProperty != Js_DefaultHasProperty || hooks->getProperty != Js_DefaultGetProperty) {
      *rest = o;
      return -1;
    }
    if (Js_DefaultGetProperty(c, o, name, 1, out) == 1) return 1;
  }
  return 0;
}

// ReadDefaultChain's read straight from the stored entries, calling no hook: 1 found (*out the stored
// value, an accessor pair as it stands), 0 absent, -1 when ReadDefaultChain must go on from *rest
// (another class there, a lazy native to make, a record that does not resolve). The first object
// (mostly the global object, holding the name) is asked by its entry index, the prototypes after
// it by their name bits first.
[[gnu::always_inline]] inline int32_t PeekDefaultChain(JsRuntime* runtime, JsObjectHandle object, Atom name,
                                                      JsValue* out, JsObjectHandle* rest) {
  JsObjectHeap* heap = &runtime->heap;
  for (JsObjectHandle o = object; o;) {
    JsObject* record = Js_HeapObjectRecord(heap, o);
    if (!record || !record->hooks || record->hooks->hasProperty != Js_DefaultHasProperty ||
        record->hooks->getProperty != Js_DefaultGetProperty) {
      *rest = o;
      return -1;
    }
    const JsPropertyEntry* e =
        o == object ? Js_PeekPropertyEntry(heap, record, o, name) : Js_PeekEntryOfRecord(heap, record, o, name);
    if (e && !(e->attributes & JS_ATTR_DELETED)) {
      if (e->value.tag == JS_TAG_DELAY_OBJECT) {
        *rest = o;
        return -1;
      }
      *out = Js_EntryValue(runtime, e);
      return 1;
    }
    o = record->proto;
  }
  return 0;
}

// Whether an object or its prototypes have a name, as Js_HasProperty answers it, from the stored
// entries while every class on the way keeps its entries by default: 1 or 0, or -1 when a record does
// not resolve or a class of its own must answer (the caller asks Js_HasProperty then). The first
// object (mostly the global object, holding the name) is asked by its entry index, the prototypes
// after it by their name bits first.
[[gnu::always_inline]] inline int32_t PeekHasChain(JsObjectHeap* heap, JsObjectHandle object, Atom name) {
  for (JsObjectHandle o = object; o;) {
    JsObject* record = Js_HeapObjectRecord(heap, o);
    if (!record || (record->hooks && record->hooks->hasProperty != Js_DefaultHasProperty)) return -1;
    const JsPropertyEntry* e =
        o == object ? Js_PeekPropertyEntry(heap, record, o, name) : Js_PeekEntryOfRecord(heap, record, o, name);
    if (e && !(e->attributes & JS_ATTR_DELETED)) return 1;
    o = record->proto;
  }
  return 0;
}

// Walks the frame's scope chain for a name; with `wantValue`, reads the value where it can.
[[gnu::always_inline]] inline ScopeName FindScopeName(JsContext* c, Atom name, bool wantValue) {
  JsRuntime* runtime = c->runtime;
  ScopeName found = {0, false, UNDEFINED};
  for (MemHandle node = c->frame.scopeChain; node;) {
    const JsIdListNode* n = (const JsIdListNode*)node->block;
    const JsObjectHandle item = (JsObjectHandle)n->item;
    const MemHandle next = n->next;
    const MemHandle table = (MemHandle)n->word2;
    if (!item) {
      node = next;
      continue;
    }
    // One resolution of the record answers whether a node's object is a fast activation that still
    // holds the table its node was made with (the frame's own holds it for as long as the frame
    // runs), and gives its prototype.
    const JsObject* record = table ? Js_ObjectRecord(runtime, item) : nullptr;
    if (record && (item == c->frame.activation ||
                   (record->hooks == &Js_SlotActivationClass && Js_ObjectValueHasTag(record, JS_TAG_PRIVATE) &&
                    (MemHandle)Js_ObjectValueW2(record) == table))) {
      // The table answers for the activation, and its prototype chain is asked only when it has one.
      const JsObjectHandle proto = record->proto;
      const JsVarEntry* e = FindVariable(c, table, name);
      if (e && !(e->attributes & JS_ATTR_DELETED)) {
        found.object = item;
        if (wantValue && e->value.tag != JS_TAG_DELAY_OBJECT && e->value.tag != JS_TAG_GETSET) {
          found.value = e->value;
          found.read = true;
        }
        return found;
      }
      if (proto && Js_HasProperty(c, proto, name)) {
        found.object = item;
        return found;
      }
    } else if (wantValue) {
      JsObjectHandle rest = 0;
      int32_t r = PeekDefaultChain(runtime, item, name, &found.value, &rest);
      if (r < 0) r = ReadDefaultChain(c, rest, name, &found.value, &rest);
      if (r == 1) {
        found.object = item;
        found.read = !Stopped(c);
        return found;
      }
      if (r < 0 && Js_HasProperty(c, rest, name)) {
        found.object = item;
        return found;
      }
    } else {
      const int32_t has = PeekHasChain(&runtime->heap, item, name);
      if (has > 0 || (has < 0 && Js_HasProperty(c, item, name))) {
        found.object = item;
        return found;
      }
    }
    if (Stopped(c)) return found;
    node = next;
  }
  return found;
}

// The first scope object that has the name (along its prototype chain), or 0.
[[gnu::noinline]] JsObjectHandle FindScopeObject(JsContext* c, Atom name) { return FindScopeName(c, name, false).object; }

// The scope walks' answer for an object node: the object when its class asks no hook to tell
// whether it has a name and the entry index names its own live entry of the name (checked against
// the stored entry), else 0 (the general walk decides).
[[gnu::always_inline]] inline JsObjectHandle IndexedScopeObject(JsObjectHeap* heap, JsObjectHandle item,
                                                                const JsObject* record, Atom name) {
  const JsClassHooks* hooks = record->hooks;
  if (hooks != &Js_ObjectClass && hooks && hooks->hasProperty != Js_DefaultHasProperty) return 0;
  const JsPropertyRecord* r = Js_IndexedRecord(heap, heap->entryIndex[Js_PairHash(item, name) & (JS_ENTRY_INDEX_SLOTS - 1)]);
  return r && r->entry.object == item && r->entry.name == name && !(r->entry.attributes & JS_ATTR_DELETED) ? item : 0;
}

// The record of an object that a live value names (a value on the stack, an entry's value, a live
// object's prototype): such an object's page exists, so only object 0 needs a test.
[[gnu::always_inline]] inline JsObject* LiveObjectRecord(JsObjectHeap* heap, JsObjectHandle o) {
  return o ? Js_HeldObjectRecordOn(heap->objects.pageTable, o) : nullptr;
}

// Whether a node with a variable table is the frame's own activation or a fast activation over
// that table (the nodes whose table the scope walks may read in place).
[[gnu::always_inline]] inline bool IsCallTableNode(JsContext* c, JsObjectHandle item, const JsObject* record,
                                                   MemHandle table) {
  return item == c->frame.activation || (record->hooks == &Js_SlotActivationClass &&
                                         Js_ObjectValueHasTag(record, JS_TAG_PRIVATE) && (MemHandle)Js_ObjectValueW2(record) == table);
}

[[gnu::noinline]] JsObjectHandle PeekScopeObjectWalk(JsContext* c, Atom name);

// FindScopeObject's answer where the walk needs no hook: the tables of the calls' fast activations
// (without prototypes), then the first object's own live entry that the entry index names, checked
// against the stored entry (mostly the global object, holding the name). 0 when anything else must
// answer (another kind of node, an index miss, an absent name): FindScopeObject walks again.
// Lean: in a path that calls nothing but its tail (so that it saves no registers), a call's table
// is asked by its name bits and its bucket head, and a name whose bucket head holds another name
// hands the walk to the full walk (which searches the bucket's chain) from the start.
template <bool Lean>
[[gnu::always_inline]] inline JsObjectHandle PeekScopeObjectOf(JsContext* c, Atom name) {
  JsObjectHeap* heap = &c->runtime->heap;
  for (MemHandle node = c->frame.scopeChain; node;) {
    const JsIdListNode* n = (const JsIdListNode*)node->block;
    const JsObjectHandle item = (JsObjectHandle)n->item;
    const MemHandle table = (MemHandle)n->word2;
    node = n->next;
    if (!item) continue;
    const JsObject* record = LiveObjectRecord(heap, item);
    if (!table) return IndexedScopeObject(heap, item, record, name);
    if (!IsCallTableNode(c, item, record, table)) return 0;
    if constexpr (Lean) {
      // FindVariable up to the bucket head.
      const JsVarTable* t = (const JsVarTable*)table->block;
      const uint32_t hash = Atom_Header(name)->hash;
      if (t->nameBits & Js_VarNameBitOfHash(hash)) {
        const JsVarEntry* head = &t->entries[hash & (JS_VAR_BUCKETS - 1)];
        if (head->name == name) {
          if (!(head->attributes & JS_ATTR_DELETED)) return item;
        } else if (head->name) {
          return PeekScopeObjectWalk(c, name);
        }
      }
    } else {
      const JsVarEntry* e = FindVariable(c, table, name);
      if (e && !(e->attributes & JS_ATTR_DELETED)) return item;
    }
    if (record->proto) return 0;
  }
  return 0;
}

[[gnu::noinline]] JsObjectHandle PeekScopeObjectWalk(JsContext* c, Atom name) { return PeekScopeObjectOf<false>(c, name); }
[[gnu::noinline]] JsObjectHandle PeekScopeObject(JsContext* c, Atom name) { return PeekScopeObjectOf<true>(c, name); }

// The first walk of a free name's place (Read false) and of its read (Read true: the plain value
// in *out as well), in line in their fronts: along the chain, the tables of the calls' fast
// activations (without prototypes) that lack the name by their name bits, up to the first table
// whose name bit is set, which answers when its bucket head holds the name's live entry, or the
// first object node, which answers when the entry index names its own live entry of the name
// (checked against the stored entry; mostly the global object holding a function or a variable).
// The name's hash and bit are taken once. The holder, or 0 when anything else must answer (the
// walks of PeekScopeObject and PeekTableName then start again from the chain's first node); a read
// answers only for a value that is neither lazy nor a getter pair, and writes *out only then.
template <bool Read>
[[gnu::always_inline]] inline JsObjectHandle LeanNameWalk(JsContext* c, Atom name, JsValue* out) {
  JsObjectHeap* heap = &c->runtime->heap;
  const uint32_t hash = Atom_Header(name)->hash;
  const uint64_t bit = Js_VarNameBitOfHash(hash);
  for (MemHandle node = c->frame.scopeChain; node;) {
    const JsIdListNode* n = (const JsIdListNode*)node->block;
    const JsObjectHandle item = (JsObjectHandle)n->item;
    const MemHandle table = (MemHandle)n->word2;
    node = n->next;
    if (!item) continue;
    const JsObject* record = LiveObjectRecord(heap, item);
    const JsValue* value;
    if (!table) {
      const JsClassHooks* hooks = record->hooks;
      if (Read ? !Js_FindsEntriesByDefault(hooks)
               : hooks != &Js_ObjectClass && hooks && hooks->hasProperty != Js_DefaultHasProperty)
        return 0;
      // Js_PairHash with the name's hash at hand.
      const uint32_t pair = hash ^ (uint32_t)((uintptr_t)item >> 6);
      const JsPropertyRecord* r = Js_IndexedRecord(heap, heap->entryIndex[pair & (JS_ENTRY_INDEX_SLOTS - 1)]);
      if (!r || r->entry.object != item || r->entry.name != name || (r->entry.attributes & JS_ATTR_DELETED)) return 0;
      if constexpr (Read) {
        if (!Js_EntryHoldsPlainValue(&r->entry)) return 0;
        *out = Js_EntryValue(c->runtime, &r->entry);
      }
      return item;
    } else {
      if (!IsCallTableNode(c, item, record, table)) return 0;
      const JsVarTable* t = (const JsVarTable*)table->block;
      if (!(t->nameBits & bit)) {
        if (record->proto) return 0;
        continue;
      }
      const JsVarEntry* head = &t->entries[hash & (JS_VAR_BUCKETS - 1)];
      if (head->name != name || (head->attributes & JS_ATTR_DELETED)) return 0;
      value = &head->value;
    }
    if constexpr (Read) {
      if (value->tag == JS_TAG_DELAY_OBJECT || value->tag == JS_TAG_GETSET) return 0;
      *out = *value;
    } else {
      (void)value;
    }
    return item;
  }
  return 0;
}

// The variable value at a local-slot offset of the innermost scope's table, or null: the values
// that copy as they stand (most of them) are told first, so that a caller's copy need not ask
// again; a lazy object or a getter pair is left to the general path.
[[gnu::always_inline]] inline JsValue* SlotValue(uint8_t* block, intptr_t offset) {
  JsValue* v = (JsValue*)(block + offset);
  if (v->tag <= JS_TAG_BOOLEAN || v->tag == JS_TAG_OBJECT) return v;
  if (v->tag == JS_TAG_DELAY_OBJECT || v->tag == JS_TAG_GETSET) return nullptr;
  return v;
}

// LocalSlot through the scope chain's first node, noting where the frame's own activation keeps
// its variables for the reads after it.
[[gnu::noinline]] JsValue* FindLocalSlot(JsContext* c, intptr_t offset, JsObjectHandle* owner) {
  JsFrame& f = c->frame;
  MemHandle node = f.scopeChain;
  if (!node) return nullptr;
  const JsIdListNode* n = (const JsIdListNode*)node->block;
  MemHandle table = (MemHandle)n->word2;
  if (!table) return nullptr;
  // The frame's own activation holds the table it was called with for as long as the frame runs;
  // any other scope object is asked.
  const bool own = (JsObjectHandle)n->item == f.activation;
  if (!own && Js_GetActivationTable(c->runtime, (JsObjectHandle)n->item) != table) return nullptr;
  uint8_t* block = (uint8_t*)table->block;
  const int32_t end = ((const JsVarTable*)block)->entriesEnd;
  if (own) Js_NoteFrameLocals(f, table);
  // One unsigned compare: a negative offset (no slot) is out of range too.
  if ((uintptr_t)offset > (uintptr_t)(end - (int32_t)sizeof(JsValue))) return nullptr;
  if (owner) *owner = (JsObjectHandle)n->item;
  return SlotValue(block, offset);
}

// The variable value at a local-slot offset of the innermost scope's table, or null (then the
// general path decides); *owner, when asked for, is the scope object that holds it. The frame's own
// activation's variables are read where FindLocalSlot saw them last while the table's block has
// not moved (a table grows only, so an offset below the end seen then is one of its entries still);
// anything else looks again. The note holds only while the chain starts at the node it was taken
// through: a frame starts without one, and the scope pushes and pops of with and catch drop it (a
// frame copy carries its note with its chain; a call's end releases the chain as the frame ends).
[[gnu::always_inline]] inline JsValue* LocalSlot(JsContext* c, intptr_t offset, JsObjectHandle* owner) {
  const JsFrame& f = c->frame;
  if ((uintptr_t)offset < (uintptr_t)(uint32_t)f.localEnd && f.localTable->block == f.localBlock) [[likely]] {
    if (owner) *owner = f.activation;
    return SlotValue(f.localBlock, offset);
  }
  return FindLocalSlot(c, offset, owner);
}

// The frame's own variables where its note says they are, taken once for a run of reads that
// allocates nothing (so that the table's block stays put): an offset below end is the one that
// LocalSlot would read the fast way, without the note's checks again for each read. end is 0 when
// the note does not hold (LocalSlot then decides).
struct NotedLocals {
  uint8_t* block;
  uintptr_t end;
};
[[gnu::always_inline]] inline NotedLocals FrameNotedLocals(const JsContext* c) {
  const JsFrame& f = c->frame;
  const uintptr_t end = (uintptr_t)(uint32_t)f.localEnd;
  if (!end || f.localTable->block != f.localBlock) return NotedLocals{nullptr, 0};
  return NotedLocals{f.localBlock, end};
}

// A resolved local's value for a run's read: through the noted block when the offset lies there
// (a lazy object or getter pair included: the run's checks of the tag refuse those, as the name's
// read would), else as LocalSlot reads it.
[[gnu::always_inline]] inline const JsValue* RunLocal(JsContext* c, const NotedLocals& locals, intptr_t offset) {
  if ((uintptr_t)offset < locals.end) [[likely]]
    return (const JsValue*)(locals.block + offset);
  return LocalSlot(c, offset, nullptr);
}

// (Of a value or of an entry's packed one: the tag alone tells.)
template <typename Value>
bool IsNumber(const Value& v) { return v.tag <= JS_TAG_ZERO; }
bool IsLiteral(intptr_t op) { return op >= 0 && op <= 9; }

// The plain value of a name along the scope chain, read without calling any hook: from the variable
// table of a fast activation (a closure's variable) or from the stored entries of an object whose
// class, and every class along its prototype chain, keeps its entries by default (the global object
// and what it inherits). False as soon as something else would answer: a node of another kind, an
// activation's prototype, a getter pair, a lazy native or a materialisation; and when the name is
// absent. What FindScopeName and the read after it would give in those cases.
// One node of PeekTableName's walk that carries a variable table: 1 the name's plain value read, 0
// the table lacks the name and the walk goes on, -1 something else must answer.
// Lean (PeekTableName's own walk, which keeps few registers): the table's own find, without the
// runtime's hint, whose call would cost the walk registers to save.
template <bool lean>
[[gnu::always_inline]] inline int32_t PeekTableNode(JsContext* c, const JsObject* record, JsObjectHandle item,
                                                   MemHandle table, Atom name, JsValue* out) {
  if (item != c->frame.activation &&
      (record->hooks != &Js_SlotActivationClass || !Js_ObjectValueHasTag(record, JS_TAG_PRIVATE) ||
       (MemHandle)Js_ObjectValueW2(record) != table))
    return -1;
  const JsVarEntry* e = lean ? Js_VarTableFind(table, name, nullptr) : FindVariable(c, table, name);
  if (e && !(e->attributes & JS_ATTR_DELETED)) {
    if (e->value.tag == JS_TAG_DELAY_OBJECT || e->value.tag == JS_TAG_GETSET) return -1;
    *out = e->value;
    return 1;
  }
  return record->proto ? -1 : 0;
}

// PeekTableName's walk from a node on, objects of the default classes included.
[[gnu::noinline]] bool PeekScopeNodes(JsContext* c, MemHandle node, Atom name, JsValue* out) {
  JsObjectHeap* heap = &c->runtime->heap;
  while (node) {
    const JsIdListNode* n = (const JsIdListNode*)node->block;
    const JsObjectHandle item = (JsObjectHandle)n->item;
    const MemHandle table = (MemHandle)n->word2;
    node = n->next;
    if (!item) continue;
    JsObject* record = Js_HeapObjectRecord(heap, item);
    if (!record) return false;
    if (table) {
      const int32_t r = PeekTableNode<false>(c, record, item, table, name, out);
      if (r) return r > 0;
      continue;
    }
    // The object's own entry first (the global object mostly has the name), then its prototypes'
    // after their name bits.
    for (JsObjectHandle o = item;;) {
      const JsClassHooks* hooks = record->hooks;
      if (!hooks || hooks->hasProperty != Js_DefaultHasProperty || hooks->getProperty != Js_DefaultGetProperty)
        return false;
      const JsPropertyEntry* e =
          o == item ? Js_PeekPropertyEntry(heap, record, o, name) : Js_PeekEntryOfRecord(heap, record, o, name);
      if (e && !(e->attributes & JS_ATTR_DELETED)) {
        if (!Js_EntryHoldsPlainValue(e)) return false;
        *out = Js_EntryValue(c->runtime, e);
        return true;
      }
      o = record->proto;
      if (!o) break;
      record = Js_HeapObjectRecord(heap, o);
      if (!record) return false;
    }
  }
  return false;
}

// PeekTableName's walk at a node of an object (mostly the global object, holding the name): the
// object's own live plain value that the entry index names, checked against the stored entry, in a
// path that calls nothing but its tail. Anything else is PeekScopeNodes's from this node on.
[[gnu::noinline]] bool PeekObjectNode(JsContext* c, MemHandle node, Atom name, JsValue* out) {
  JsObjectHeap* heap = &c->runtime->heap;
  const JsObjectHandle item = (JsObjectHandle)((const JsIdListNode*)node->block)->item;
  const JsObject* record = Js_HeapObjectRecord(heap, item);
  if (record && Js_FindsEntriesByDefault(record->hooks)) {
    const JsPropertyRecord* r = Js_IndexedRecord(heap, heap->entryIndex[Js_PairHash(item, name) & (JS_ENTRY_INDEX_SLOTS - 1)]);
    if (r && r->entry.object == item && r->entry.name == name && !(r->entry.attributes & JS_ATTR_DELETED) &&
        Js_EntryHoldsPlainValue(&r->entry)) {
      *out = Js_EntryValue(c->runtime, &r->entry);
      return true;
    }
  }
  return PeekScopeNodes(c, node, name, out);
}

// PeekTableName's read of a closure's maker's variable where its note says the entry is: the entry
// at the note's index of the table of the chain's second node, where the walk would find it.
// Everything the walk would ask is asked of the chain as it stands: the first node is the frame's own
// activation, without a prototype, whose table lacks the name (its name bits by the note's bit number
// first: a clear bit is the table's own answer that it never had the name); the second node's is a
// fast activation's own table, whose entry at index is in use and holds the name (a table holds each
// name once, and an entry in use is on its chain, so the walk's find gives that entry) with a live
// plain value. False leaves the read to the walk. (A record of no object is null, so that a node
// without an object fails its record's check.)
[[gnu::always_inline]] inline bool PeekNotedOuter(JsContext* c, Atom name, const JsOuterNote& note, JsValue* out) {
  const JsFrame& f = c->frame;
  const MemHandle head = f.scopeChain;
  if (!head) return false;
  const JsIdListNode* n1 = (const JsIdListNode*)head->block;
  const JsObjectHandle activation = (JsObjectHandle)n1->item;
  if (activation != f.activation) return false;
  const MemHandle ownTable = (MemHandle)n1->word2;
  if (!ownTable) return false;
  const MemHandle next = n1->next;
  if (!next) return false;
  if ((((const JsVarTable*)ownTable->block)->nameBits >> note.bitNumber) & 1 &&
      Js_VarTableFind(ownTable, name, nullptr))
    return false;
  JsObjectHeap* heap = &c->runtime->heap;
  // The frame holds a count on its own activation: its record is read without the checks.
  if (!activation || Js_HeldObjectRecordOn(heap->objects.pageTable, activation)->proto) return false;
  const JsIdListNode* n2 = (const JsIdListNode*)next->block;
  const MemHandle table = (MemHandle)n2->word2;
  if (!table) return false;
  const JsObject* record = Js_HeapObjectRecord(heap, (JsObjectHandle)n2->item);
  if (!record || record->hooks != &Js_SlotActivationClass || !Js_ObjectValueHasTag(record, JS_TAG_PRIVATE) ||
      (MemHandle)Js_ObjectValueW2(record) != table)
    return false;
  const JsVarTable* t = (const JsVarTable*)table->block;
  const int32_t index = note.index;
  if ((uint32_t)index >= (uint32_t)t->used || (uint32_t)index >= (uint32_t)t->capacity) return false;
  const JsVarEntry& e = t->entries[index];
  if (e.name != name || (e.attributes & JS_ATTR_DELETED) || e.value.tag == JS_TAG_DELAY_OBJECT ||
      e.value.tag == JS_TAG_GETSET)
    return false;
  *out = e.value;
  return true;
}

// The plain value of a name along the scope chain, read without calling any hook: from the variable
// table of a fast activation (a closure's variable) or from the stored entries of an object whose
// class, and every class along its prototype chain, keeps its entries by default (the global object
// and what it inherits). False as soon as something else would answer: a node of another kind, an
// activation's prototype, a getter pair, a lazy native or a materialisation; and when the name is
// absent. What FindScopeName and the read after it would give in those cases. The calls' tables are
// walked here with few registers; the first node of another kind hands the walk on.
// A name the walk found in the table of the chain's second node after the frame's own activation's:
// its entry's index there, noted for PeekNotedOuter. True, as the walk's read (the walk's tail, so
// that the walk keeps no registers across a call).
[[gnu::noinline]] bool NoteOuterEntry(JsContext* c, const JsIdListNode* n, Atom name) {
  const JsIdListNode* first = (const JsIdListNode*)c->frame.scopeChain->block;
  if (!first->next || first->next->block != n || !first->item || (JsObjectHandle)first->item != c->frame.activation)
    return true;
  const MemHandle table = (MemHandle)n->word2;
  const JsVarEntry* e = Js_VarTableFind(table, name, nullptr);
  if (e)
    c->outerNotes[Js_OuterNoteIndex(name)] =
        JsOuterNote{name, (int32_t)(e - ((const JsVarTable*)table->block)->entries),
                    Js_VarNameBitNumber(Atom_Header(name)->hash)};
  return true;
}

[[gnu::noinline]] bool PeekTableWalk(JsContext* c, Atom name, JsValue* out) {
  for (MemHandle node = c->frame.scopeChain; node;) {
    const JsIdListNode* n = (const JsIdListNode*)node->block;
    const JsObjectHandle item = (JsObjectHandle)n->item;
    const MemHandle table = (MemHandle)n->word2;
    if (item) {
      if (!table) return PeekObjectNode(c, node, name, out);
      const JsObject* record = Js_ObjectRecord(c->runtime, item);
      if (!record) return false;
      const int32_t r = PeekTableNode<true>(c, record, item, table, name, out);
      if (r > 0) return NoteOuterEntry(c, n, name);
      if (r) return r > 0;
    }
    node = n->next;
  }
  return false;
}

// The note's read first, in a path that saves no registers; then the walk.
[[gnu::noinline]] bool PeekTableName(JsContext* c, Atom name, JsValue* out) {
  const JsOuterNote& note = c->outerNotes[Js_OuterNoteIndex(name)];
  if (note.name == name && PeekNotedOuter(c, name, note, out)) return true;
  return PeekTableWalk(c, name, out);
}

// A property read without side effects: the plain value of the name on the scope chain, or false
// when it needs a getter, a materialisation, an object's own class or is absent.
[[gnu::always_inline]] inline bool PeekIdentifier(JsContext* c, const JsInstruction& ins, JsValue* out) {
  if (ins.w1 & JSC_HINT_LOCAL) {
    JsValue* slot = LocalSlot(c, ins.w3, nullptr);
    if (slot) {
      *out = *slot;
      return true;
    }
  }
  return ins.w2 && PeekTableName(c, (Atom)ins.w2, out);
}

JsObjectHandle Holder(JsContext* c) { return c->frame.holder ? c->frame.holder : Js_GetContextOwnerWord(c); }

int32_t ThrowNoProperties(JsContext* c, const JsValue& v) {
  return Js_ThrowErrorMsg(c, JS_ERROR_TYPE, "%s has no properties.", (intptr_t)Js_TypeofName(&v, nullptr));
}

// An object for a value whose property is read: the object itself, or a temporary wrapper (one
// reference for the caller, *temporary set).
JsObjectHandle ObjectFor(JsContext* c, const JsValue& v, bool* temporary) {
  *temporary = false;
  if (v.tag == JS_TAG_OBJECT) return v.w2;
  JsObjectHandle o = Js_ToObject(c, Holder(c), JS_LEVEL_SCRIPT | JS_ALLOC_TEMPORARY, &v);
  *temporary = o != 0;
  return o;
}

// ---- Jumps ----

// Moves the frame to the target instruction, counting a backward jump when the context counts them.
[[gnu::always_inline]] inline int32_t JumpTo(JsContext* c, int32_t target) {
  if (target == -1) return -1;
  JsFrame& f = c->frame;
  if (target <= f.ip && (c->flags & JS_CTX_COUNT_JUMPS)) {
    if (++f.backwardJumps > c->runtime->loopLimit) c->flags |= JS_CTX_LOOP_LIMIT;
  }
  f.ip = target;
  f.phase = 0;
  f.stack.conversionStep = 0;
  // A call the abandoned instruction waited for is no longer awaited.
  f.flags &= ~(JS_FRAMEF_CONVERTING | JS_FRAMEF_AWAIT_ACCESSOR);
  return target;
}

// A jump that leaves no block frame: the result is cleared (a call only when it holds something).
[[gnu::always_inline]] inline void JumpWithin(JsContext* context, JsContext* locked, int32_t target, int32_t blocks) {
  if (context->result.tag != JS_TAG_UNDEFINED) Js_ClearResult(context);
  context->jumpTarget = target;
  context->blocksToLeave = blocks;
  JumpTo(locked, target);
  context->state = JS_STATE_RUNNING;
}

[[gnu::noinline]] Outcome JumpOutOfBlocks(JsContext* c, int32_t target, int32_t blocks) {
  Js_JumpOut(c, c, target, blocks);
  if (c->state == JS_STATE_ERROR) return FAIL;
  EmptyStack(c);
  return MOVED;
}

// A jump of a statement: the values the statement left are dropped.
[[gnu::always_inline]] inline Outcome JumpOut(JsContext* c, int32_t target, int32_t blocks) {
  if (blocks == 0) {
    JumpWithin(c, c, target, 0);
    JsValueStack* s = StackOf(c);
    if (s->top > s->base) {
      // Mostly the one value an expression statement left, which holds nothing to release when it
      // is no string or name: dropped by moving the top; anything else as EmptyStack drops it.
      const intptr_t tag = ((const JsValue*)s->block->block)[s->top - 1].tag;
      if (tag != JS_TAG_STRING && tag != JS_TAG_LEFTID) s->top--;
      if (s->top > s->base) EmptyStack(c);
    }
    return JUMPED;
  }
  return JumpOutOfBlocks(c, target, blocks);
}

// ---- Block frames ----

void SaveBlockFrame(JsContext* c, int32_t kind) {
  if (!Js_SaveCurrentFrame(c)) {
    Js_SetErrorState(c);
    // A caller that writes the block's words all the same writes them here.
    c->frame.flags &= ~JS_FRAMEF_KIND_WORDS_CLEAR;
    return;
  }
  c->frame.kind = kind;
  memset(c->frame.kindData, 0, sizeof c->frame.kindData);
  // A block frame keeps its own words there.
  c->frame.flags &= ~JS_FRAMEF_KIND_WORDS_CLEAR;
}

void PushScopeObject(JsContext* c, JsObjectHandle object, bool* ok) {
  MemHandle node = Js_NewIdListNode(object, c->frame.scopeChain);
  if (!node) {
    Js_SetErrorState(c);
    *ok = false;
    return;
  }
  c->frame.scopeChain = node;
  c->frame.localEnd = 0;  // the chain starts elsewhere now: the local reads look again
  *ok = true;
}

void RemoveScopeObject(JsContext* c) {
  MemHandle node = c->frame.scopeChain;
  if (!node) return;
  MemHandle next;
  Js_GetIdListHead(node, nullptr, &next);
  c->frame.scopeChain = next;
  c->frame.localEnd = 0;
  // The node's own count keeps next alive through this frame's saved copy.
  Js_AddIdListRef(node, -1);
}

void LeaveCatchScope(JsContext* c) {
  if (c->frame.kind != JS_FRAME_CATCH) return;
  // The object is recorded once its scope node is on the chain: without it there is none to remove.
  JsObjectHandle object = (JsObjectHandle)c->frame.kindData[JS_CATCH_OBJECT];
  if (object) {
    RemoveScopeObject(c);
    Js_AddObjectRef(c->runtime, object, -1);
  }
  c->frame.kindData[JS_CATCH_OBJECT] = 0;
  c->frame.kind = JS_FRAME_FINALLY;
}

JsValue SavedResult(const JsFrame& f) {
  JsValue v;
  memcpy(&v, &f.kindData[JS_TRY_SAVED_RESULT], sizeof v);
  return v;
}
void SetSavedResult(JsFrame& f, const JsValue& v) { memcpy(&f.kindData[JS_TRY_SAVED_RESULT], &v, sizeof v); }
void DiscardSavedResult(JsContext* c) {
  JsValue v = SavedResult(c->frame);
  if (v.tag == JS_TAG_OBJECT && v.w2) Js_AddObjectRef(c->runtime, v.w2, -1);
  Js_ReleaseValue(&v);
  SetSavedResult(c->frame, UNDEFINED);
}

void ReleaseForIn(JsContext* c) {
  uintptr_t* k = c->frame.kindData;
  if (k[JS_FORIN_OBJECT]) Js_AddObjectRef(c->runtime, (JsObjectHandle)k[JS_FORIN_OBJECT], -1);
  if (k[JS_FORIN_BASE]) Js_AddObjectRef(c->runtime, (JsObjectHandle)k[JS_FORIN_BASE], -1);
  if (k[JS_FORIN_NAME]) Atom_Release((Atom)k[JS_FORIN_NAME]);
  k[JS_FORIN_OBJECT] = k[JS_FORIN_BASE] = k[JS_FORIN_NAME] = 0;
}

void ReleaseWith(JsContext* c) {
  // As for a catch block: no object recorded, no scope node of this block's.
  JsObjectHandle object = (JsObjectHandle)c->frame.kindData[JS_WITH_OBJECT];
  if (object) {
    RemoveScopeObject(c);
    Js_AddObjectRef(c->runtime, object, -1);
  }
  c->frame.kindData[JS_WITH_OBJECT] = 0;
}

// Returns a temporary String wrapper used as a native's this to the context's cache.
void CacheWrapper(JsContext* c, JsObjectHandle wrapper) {
  JsRuntime* runtime = c->runtime;
  JsObject* o = Js_ObjectRecord(runtime, wrapper);
  if (!o) return;
  o->flags &= (uint8_t)~JS_OBJ_PINNED_TEMP;
  if (!(o->flags & JS_OBJ_TEMPORARY) || (o->flags & JS_OBJ_LINKED) || !Js_ObjectValueHasTag(o, JS_TAG_STRING)) return;
  JsString s = (JsString)Js_ObjectValueW1(o);
  JsWrapperCacheSlot& slot = c->wrappers[Js_WrapperCacheIndex(s)];
  if (slot.wrapper == wrapper) return;
  if (slot.string) Js_AddStringRef(slot.string, -1);
  if (slot.wrapper) Js_AddObjectRef(runtime, slot.wrapper, -1);
  slot.string = Js_RetainString(s);
  slot.wrapper = wrapper;
  Js_AddObjectRef(runtime, wrapper, 1);
}

void UnwindError(JsContext* c, int32_t mode) {
  if (mode == JS_COMPLETE_RETURN || mode == JS_COMPLETE_THROW) Js_ClearResult(c);
  Js_SetErrorState(c);
}

// A call's value put into the caller's result slot (its references handed over), the slot's old
// value let go.
inline void StoreCallResult(JsContext* c, int32_t resultSlot, const JsValue& v) {
  JsValue* slot = At(c, resultSlot);
  // Mostly the callee's object, which holds nothing: only the tag is read first.
  if (slot->tag != JS_TAG_STRING && slot->tag != JS_TAG_LEFTID) {
    *slot = v;
    return;
  }
  JsValue old = *slot;
  *slot = v;
  Js_ReleaseValue(&old);
}

// Lets go of the value held for an accessor's caller, with its object's count, when one is held.
inline void DropHeldValue(JsContext* c) {
  if (!(c->flags & JS_CTX_HELD_VALUE)) return;
  JsValue old = c->heldValue;
  if (old.tag == JS_TAG_OBJECT && old.w2) Js_AddObjectRef(c->runtime, old.w2, -1);
  Js_ReleaseValue(&old);
}

// Leaves a call frame; true when the unwinding finishes here.
bool LeaveCall(JsContext* c, int32_t mode) {
  JsRuntime* runtime = c->runtime;
  JsFrame& f = c->frame;
  if (mode == JS_COMPLETE_RETURN && f.code && (((const JsCodeBlock*)f.code->block)->flags & JSC_NO_RETURN)) {
    UnwindError(c, mode);
    return true;
  }
  if (mode == JS_COMPLETE_LEAVE_WITH || mode == JS_COMPLETE_JUMP || mode == JS_COMPLETE_FINALLY_DONE) {
    UnwindError(c, mode);
    return true;
  }
  if (f.kind == JS_FRAME_CONSTRUCT && (mode == JS_COMPLETE_END || mode == JS_COMPLETE_RETURN) &&
      c->result.tag != JS_TAG_OBJECT) {
    Js_ClearResult(c);
    if (f.thisObject) SetResultOwned(c, ObjectValue(c, f.thisObject));
  }
  if (f.kindData[JS_FRAME_END_HOOK_SLOT]) {
    JsFrameEndHook hook = (JsFrameEndHook)f.kindData[JS_FRAME_END_HOOK_SLOT];
    f.kindData[JS_FRAME_END_HOOK_SLOT] = 0;
    hook(c, f.kindData);
  }
  JsObjectHandle function = f.function, thisObject = f.thisObject;
  if ((f.flags & JS_FRAMEF_CACHED_WRAPPER) && thisObject) CacheWrapper(c, thisObject);
  if (function) Js_ObjectRecord(runtime, function)->refCount--;
  if (thisObject) Js_ObjectRecord(runtime, thisObject)->refCount--;
  MemHandle code = f.code;
  if (f.activation) Js_RecycleActivation(c, f.activation, code);
  // A return or a throw unpinned the code before it unwound.
  if (c->codeCursor.block) Js_UnpinFrameCode(c);
  if (code) Jsc_AddCodeRef(code, -1);
  Js_ReleaseCallScope(c, &c->frame.scopeChain);
  EmptyStack(c);
  Js_RestoreSavedFrame(c);
  Js_PinFrameCode(c);
  JsValueStack* caller = StackOf(c);
  Js_PopCallValues(caller);
  if (mode == JS_COMPLETE_END || mode == JS_COMPLETE_RETURN) {
    const bool converting = (c->frame.flags & JS_FRAMEF_CONVERTING) != 0;
    c->frame.flags &= ~JS_FRAMEF_CONVERTING;
    if (converting && c->result.tag == JS_TAG_OBJECT) {
      // A method that gave an object leaves the operand as it was, so that the other method is
      // asked of the same object next.
      Js_ClearResult(c);
    } else if (c->frames.count > 0 && caller->resultSlot >= 0 && caller->resultSlot < Depth(c)) {
      JsValue given = TakeResult(c);
      // A conversion's undefined is marked as one, for the natives that read missing arguments.
      if (converting && given.tag == JS_TAG_UNDEFINED) given.w3 = JS_UNDEFINED_CONVERTED;
      StoreCallResult(c, caller->resultSlot, given);
    } else if (caller->resultSlot == -1 && (c->frame.flags & JS_FRAMEF_AWAIT_ACCESSOR)) {
      c->frame.flags &= ~JS_FRAMEF_AWAIT_ACCESSOR;
      DropHeldValue(c);
      // The held value keeps the reference the result had.
      c->heldValue = c->result;
      c->result = UNDEFINED;
      c->flags |= JS_CTX_HELD_VALUE;
    }
    return true;
  }
  return false;  // modes 4 and 8 go on
}

// Pops every value of a view (its array, base and top) that is no longer the current frame's, as
// EmptyStack pops the current one.
[[gnu::noinline]] void EmptyView(MemHandle block, int32_t base, int32_t top) {
  while (top > base) {
    const JsValue* at = (const JsValue*)block->block + --top;
    if (at->tag == JS_TAG_STRING || at->tag == JS_TAG_LEFTID) {
      const JsValue v = *at;
      Js_ReleaseValue(&v);
    }
  }
}

// The end of leaving a call frame on a short path, once its records are let go (what LeaveCall
// and the unwinding's finish do from there; the frame stack holds the caller's): the frame's stack
// is emptied, the caller's frame made current with its call's values popped, and v (its string
// reference handed over, an object without a count) goes where the caller waits for it.
[[gnu::always_inline]] inline void GiveCallValue(JsContext* c, int32_t mode, const JsValue& v) {
  // A call opens its frame's view at the caller's top on the caller's array: the frame's values then
  // go with the caller's call values in one pop once the caller's frame is back (letting go of a
  // string or a name touches no frame); a view anywhere else is emptied by itself.
  const MemHandle ownBlock = c->frame.stack.block;
  const int32_t ownBase = c->frame.stack.base, ownTop = c->frame.stack.top;
  Js_PopSavedFrame(c);
  // A caller that runs the compacted code still pinned (a recursion's) keeps that pin.
  if (c->codeCursor.block != c->frame.code || !c->codeCursor.base) Js_RepinFrameCodeInline(c);
  JsValueStack* caller = StackOf(c);
  int32_t from = caller->top;
  if (ownTop > ownBase) {
    if (ownBase == from && ownBlock == caller->block)
      from = ownTop;
    else
      EmptyView(ownBlock, ownBase, ownTop);
  }
  Js_PopCallValuesFrom(caller, from);
  bool converting = false;
  if (c->frame.flags & JS_FRAMEF_CONVERTING) {
    c->frame.flags &= ~JS_FRAMEF_CONVERTING;
    converting = true;
  }
  if (converting && v.tag == JS_TAG_OBJECT) {
    // A method that gave an object leaves the operand as it was (the object held no count).
  } else if (c->frames.count > 0 && caller->resultSlot >= 0 && caller->resultSlot < Depth(c)) {
    if (converting && v.tag == JS_TAG_UNDEFINED) [[unlikely]]
      StoreCallResult(c, caller->resultSlot, JsValue{JS_TAG_UNDEFINED, 0, 0, JS_UNDEFINED_CONVERTED});
    else
      StoreCallResult(c, caller->resultSlot, v);
  } else if (caller->resultSlot == -1 && (c->frame.flags & JS_FRAMEF_AWAIT_ACCESSOR)) {
    c->frame.flags &= ~JS_FRAMEF_AWAIT_ACCESSOR;
    DropHeldValue(c);
    // The held value keeps a reference to an object, as the result would have.
    if (v.tag == JS_TAG_OBJECT && v.w2) Js_AddObjectRef(c->runtime, v.w2, 1);
    c->heldValue = v;
    c->flags |= JS_CTX_HELD_VALUE;
  } else {
    SetResultOwned(c, v);
  }
  if (c->state == JS_STATE_ERROR) return;
  c->state = c->frames.count == 0 && mode == JS_COMPLETE_RETURN ? JS_STATE_RETURNED : JS_STATE_RUNNING;
}

// The value a call frame gives back, as a short return ends it: a construction's value that is not
// an object becomes its this object; the frame's counts on its function and this object go (no
// collection runs before the caller takes the value).
[[gnu::always_inline]] inline void EndCallValue(JsContext* c, JsValue* v) {
  JsFrame& f = c->frame;
  if (f.kind == JS_FRAME_CONSTRUCT && v->tag != JS_TAG_OBJECT) {
    Js_ReleaseValue(v);
    *v = f.thisObject ? ObjectValue(c, f.thisObject) : UNDEFINED;
  }
  const MemHandle* pages = c->runtime->heap.objects.pageTable;
  if (f.function) Js_HeldObjectRecordOn(pages, f.function)->refCount--;
  if (f.thisObject) Js_HeldObjectRecordOn(pages, f.thisObject)->refCount--;
}

// A return, or the end of the code, of a call or construction frame with no block inside it left open
// and no end hook: what the unwinding does then (LeaveCall on the one frame, then the unwinding's
// finish), with the value given carried in hand rather than through the context's result (nothing
// here collects garbage, so an object needs no count meanwhile). False, having changed nothing,
// in any other case: the general path decides. One copy for each of the two modes, in line in the run
// loop's return and code end (a call of its own cost every return its saved registers).
template <int32_t mode>
[[gnu::always_inline]] inline bool ShortReturn(JsContext* c) {
  static_assert(mode == JS_COMPLETE_RETURN || mode == JS_COMPLETE_END);
  JsFrame& f = c->frame;
  if ((f.kind != JS_FRAME_CALL && f.kind != JS_FRAME_CONSTRUCT) || c->frames.count <= 0 || !f.code ||
      f.kindData[JS_FRAME_END_HOOK_SLOT] || (f.flags & JS_FRAMEF_CACHED_WRAPPER) || c->result.tag != JS_TAG_UNDEFINED)
    return false;
  const uint32_t codeFlags = ((const JsCodeBlock*)f.code->block)->flags;
  if (mode == JS_COMPLETE_RETURN ? (codeFlags & JSC_NO_RETURN) != 0 : (codeFlags & JSC_LAST_VALUE_RESULT) != 0)
    return false;
  JsValue v;
  if (mode == JS_COMPLETE_RETURN && Depth(c) > 0) {
    v = *FromTop(c, 0);
    f.stack.top--;  // v takes over the value's references
  } else {
    v = UNDEFINED;
  }
  EndCallValue(c, &v);
  // The code stays pinned until the caller's frame is back (which keeps the pin when it runs the
  // same code), unless the frame's reference to it is the last.
  MemHandle code = f.code;
  if (f.activation) Js_RecycleActivation(c, f.activation, code);
  // The frame's code reference: a count that stays above zero frees nothing.
  JsCodeBlock* block = (JsCodeBlock*)code->block;
  if (block->refCount > 1) {
    block->refCount--;
  } else {
    Js_UnpinFrameCodeInline(c);
    Jsc_AddCodeRef(code, -1);
  }
  // The restore writes the frame's scope chain word over.
  MemHandle scope = f.scopeChain;
  Js_ReleaseCallScope(c, &scope);
  GiveCallValue(c, mode, v);
  return true;
}

}  // namespace

int32_t Js_ReturnFromNative(JsContext* c, const JsValue* value) {
  JsFrame& f = c->frame;
  if ((f.kind != JS_FRAME_CALL && f.kind != JS_FRAME_CONSTRUCT) || c->frames.count <= 0 || f.code || f.activation ||
      f.scopeChain || f.kindData[JS_FRAME_END_HOOK_SLOT] || (f.flags & JS_FRAMEF_CACHED_WRAPPER) ||
      c->result.tag != JS_TAG_UNDEFINED)
    return 0;
  JsRuntime* runtime = c->runtime;
  JsValue v = *value;
  // An object given back is no longer a temporary one (as the result would make it).
  if (v.tag == JS_TAG_OBJECT && v.w2) Js_ObjectRecord(runtime, v.w2)->flags &= (uint8_t)~JS_OBJ_TEMPORARY;
  EndCallValue(c, &v);
  if (c->codeCursor.block) Js_UnpinFrameCode(c);
  GiveCallValue(c, JS_COMPLETE_RETURN, v);
  return 1;
}

// ---- Frames, jumps and pending calls ----

void Js_PopBlockFrame(JsContext* c, int32_t) {
  JsFrame current = c->frame;
  Js_RestoreSavedFrame(c);
  c->frame.ip = current.ip;
  c->frame.phase = current.phase;
  c->frame.backwardJumps = current.backwardJumps;
  c->frame.stack = current.stack;
  c->frame.kindData[11] = current.kindData[11];
  c->frame.kindData[12] = current.kindData[12];
  if (current.kindData[11] | current.kindData[12]) c->frame.flags &= ~JS_FRAMEF_KIND_WORDS_CLEAR;
}

int32_t Js_Jump(JsContext* c, int32_t target) { return JumpTo(c, target); }

void Js_JumpOut(JsContext* context, JsContext* locked, int32_t target, int32_t blocks) {
  if (blocks <= 0) {
    JumpWithin(context, locked, target, blocks);
    return;
  }
  Js_ClearResult(context);
  context->jumpTarget = target;
  context->blocksToLeave = blocks;
  Js_UnwindFrames(context, locked, JS_COMPLETE_JUMP);
}

void Js_SetPendingGetter(JsContext* c, JsObjectHandle thisObject, JsObjectHandle getter) {
  Js_AddObjectRef(c->runtime, thisObject, 1);
  Js_AddObjectRef(c->runtime, getter, 1);
  c->getterThis = thisObject;
  c->getterFunction = getter;
  c->flags |= JS_CTX_PENDING_GETTER;
}

void Js_SetPendingSetter(JsContext* c, JsObjectHandle thisObject, JsObjectHandle setter, const JsValue* value) {
  Js_AddObjectRef(c->runtime, thisObject, 1);
  Js_AddObjectRef(c->runtime, setter, 1);
  c->setterThis = thisObject;
  c->setterFunction = setter;
  CopyValue(value, &c->setterValue);
  if (c->setterValue.tag == JS_TAG_OBJECT && c->setterValue.w2) Js_AddObjectRef(c->runtime, c->setterValue.w2, 1);
  c->flags |= JS_CTX_PENDING_SETTER;
}

namespace {
// Js_GetWithGetter's answer once a hook gave *out: a getter pair's getter is called on the object.
int32_t GetterOrValue(JsContext* c, JsObjectHandle object, JsValue* out) {
  if (out->tag == JS_TAG_GETSET) {
    JsObjectHandle getter = out->w2;
    Js_SetTag(out, JS_TAG_UNDEFINED);
    if (getter) {
      Js_SetPendingGetter(c, object, getter);
      return 0;
    }
  }
  return Stopped(c) ? 0 : 1;
}

// Js_GetWithGetter once the plain read stopped at from: the hooks answer from there on.
int32_t GetWithGetterFrom(JsContext* c, JsObjectHandle object, JsObjectHandle from, Atom name, JsValue* out) {
  Js_LookupPropertyFrom(c, from, name, 1, out);
  return GetterOrValue(c, object, out);
}

// Js_GetWithGetter past its lean walk: the plain read along the chain, then the hooks.
[[gnu::noinline]] int32_t GetWithGetterSlow(JsContext* c, JsObjectHandle object, Atom name, JsValue* out) {
  JsObjectHandle from = object;
  // Mostly a call's method, found on a prototype.
  if (Js_ReadPlainProperty(&c->runtime->heap, &from, name, out, false) >= 0) return Stopped(c) ? 0 : 1;
  return GetWithGetterFrom(c, object, from, name, out);
}

// Js_GetWithGetter's walk from an object of a default reader on (from: the objects before it lack
// the name) whose name bits say it may have the name but whose entry index slot names another pair:
// its stored entry as the lookup past the index finds it (which allocates nothing), then, where it
// has none, the plain read along its prototypes, and the hooks where either stops.
[[gnu::noinline]] int32_t GetWithGetterPastIndex(JsContext* c, JsObjectHandle object, JsObjectHandle from, Atom name,
                                                 JsValue* out) {
  JsObjectHeap* heap = &c->runtime->heap;
  JsObject* record = Js_HeapObjectRecord(heap, from);
  if (!record) return GetWithGetterSlow(c, object, name, out);
  const JsPropertyEntry* e = Js_PeekPastEntryIndex(heap, record, from, name, Js_PairHash(from, name));
  if (e && !(e->attributes & JS_ATTR_DELETED)) {
    if (!Js_EntryHoldsPlainValue(e)) return GetWithGetterFrom(c, object, from, name, out);
    *out = Js_EntryValue(c->runtime, e);
    return Stopped(c) ? 0 : 1;
  }
  JsObjectHandle rest = record->proto;
  if (Js_ReadPlainProperty(heap, &rest, name, out, false) >= 0) return Stopped(c) ? 0 : 1;
  return GetWithGetterFrom(c, object, rest, name, out);
}

// Js_GetWithGetter's walk at a fast activation (record: its record; the scope object of an enclosing
// call's function that an inner call names), where the objects before it lack the name: a plain value of its
// variable table answers as its class reads it. Anything else (a lazy "arguments" mostly) is the
// hooks' from the activation on, as the plain read along the chain would leave it.
[[gnu::noinline]] int32_t GetWithGetterActivation(JsContext* c, JsObjectHandle object, JsObjectHandle activation,
                                                  const JsObject* record, Atom name, JsValue* out) {
  if (Js_ObjectValueHasTag(record, JS_TAG_PRIVATE)) {
    const JsVarEntry* e = FindVariable(c, (MemHandle)Js_ObjectValueW2(record), name);
    if (e && !(e->attributes & JS_ATTR_DELETED) && e->value.tag != JS_TAG_DELAY_OBJECT &&
        e->value.tag != JS_TAG_GETSET) {
      *out = e->value;
      return Stopped(c) ? 0 : 1;
    }
  }
  return GetWithGetterFrom(c, object, activation, name, out);
}

}  // namespace

int32_t Js_GetWithGetter(JsContext* c, JsObjectHandle object, Atom name, JsValue* out) {
  // A walk that calls nothing but its tail: along a chain of default readers, each object's name
  // bits first, and where a bit is set the entry that the entry index names, checked against the
  // stored one; a live plain value there is the read's answer. A fast activation is
  // GetWithGetterActivation's, an index slot that names another pair GetWithGetterPastIndex's.
  // Anything else (a deleted entry, a getter, a lazy native, another class, the chain's end) is the
  // general read's.
  JsObjectHeap* heap = &c->runtime->heap;
  const uint64_t bit = Js_NameBit(name);
  for (JsObjectHandle o = object; o;) {
    const JsObject* record = Js_HeapObjectRecord(heap, o);
    if (!record) break;
    if (!Js_ReadsAtomByDefault(record->hooks, name)) {
      if (record->hooks == &Js_SlotActivationClass) return GetWithGetterActivation(c, object, o, record, name, out);
      break;
    }
    if (record->nameBits & bit) {
      const JsPropertyRecord* r = Js_IndexedRecord(heap, heap->entryIndex[Js_PairHash(o, name) & (JS_ENTRY_INDEX_SLOTS - 1)]);
      // The slot names another pair: the read goes on from this object, whose entry the lookup past
      // the index finds.
      if (!r || r->entry.object != o || r->entry.name != name) return GetWithGetterPastIndex(c, object, o, name, out);
      if ((r->entry.attributes & JS_ATTR_DELETED) || !Js_EntryHoldsPlainValue(&r->entry)) break;
      *out = Js_EntryValue(c->runtime, &r->entry);
      return Stopped(c) ? 0 : 1;
    }
    o = record->proto;
  }
  return GetWithGetterSlow(c, object, name, out);
}

int32_t Js_PutWithSetter(JsContext* c, JsObjectHandle object, Atom name, const JsValue* value) {
  const int32_t plain = Js_StorePlainProperty(c, object, name, value);
  if (plain >= 0) return plain && !Stopped(c) ? 1 : 0;
  intptr_t attributes[2] = {0, 0};
  Js_LookupAttributes(c, object, name, attributes);
  if (Stopped(c)) return 0;
  if ((attributes[0] & JS_ATTR_HAS_SETTER) && attributes[1]) {
    Js_SetPendingSetter(c, object, (JsObjectHandle)attributes[1], value);
    return 0;
  }
  if (attributes[0] & JS_ATTR_READONLY) return 1;
  if (Js_PutThroughHook(c, object, name, value, (uint32_t)attributes[0] & JS_ATTR_OWN_ONLY) == JS_PUT_PENDING) return 0;
  return Stopped(c) ? 0 : 1;
}

void Js_TakeHeldValue(JsContext* c, JsContext*, JsValue* out) {
  *out = c->heldValue;
  if (out->tag == JS_TAG_OBJECT && out->w2) Js_AddObjectRef(c->runtime, out->w2, -1);
  c->heldValue = UNDEFINED;
  c->flags &= ~JS_CTX_HELD_VALUE;
}

int32_t Js_HandleException(JsContext* context) {
  if (context->state == JS_STATE_ERROR) return 0;
  context->flags &= ~JS_CTX_EXCEPTION;
  context->state = JS_STATE_RUNNING;
  Js_UnwindFrames(context, context, JS_COMPLETE_THROW);
  return context->state == JS_STATE_ERROR ? 0 : 1;
}

// ---- Unwinding ----

void Js_UnwindFrames(JsContext* c, JsContext* locked, int32_t m) {
  while (c->frames.count > 0) {
    if (m == JS_COMPLETE_JUMP && c->blocksToLeave == 0) {
      Js_Jump(locked, c->jumpTarget);
      break;
    }
    JsFrame& f = c->frame;
    switch (f.kind) {
      case JS_FRAME_WITH:
        ReleaseWith(c);
        Js_PopBlockFrame(locked, c->frames.count);
        if (m == JS_COMPLETE_LEAVE_WITH) goto finish;
        if (m == JS_COMPLETE_JUMP) {
          c->blocksToLeave--;
          continue;
        }
        if (m == JS_COMPLETE_RETURN || m == JS_COMPLETE_THROW || m == JS_COMPLETE_ABORT) continue;
        UnwindError(c, m);
        return;
      case JS_FRAME_TRY:
        if (m == JS_COMPLETE_THROW && (int32_t)f.kindData[JS_TRY_CATCH_TARGET] != -1) {
          Js_Jump(locked, (int32_t)f.kindData[JS_TRY_CATCH_TARGET]);
          f.kindData[JS_TRY_PENDING_MODE] = 0;
          c->state = JS_STATE_CATCHING;
          return;
        }
        [[fallthrough]];
      case JS_FRAME_CATCH:
        if (m == JS_COMPLETE_ABORT) {
          LeaveCatchScope(c);
          f.kind = JS_FRAME_FINALLY;
          continue;
        }
        if (m == JS_COMPLETE_JUMP || m == JS_COMPLETE_RETURN || m == JS_COMPLETE_THROW) {
          f.kindData[JS_TRY_PENDING_MODE] = (uintptr_t)m;
          if (m == JS_COMPLETE_JUMP) {
            f.kindData[JS_TRY_SAVED_TARGET] = (uintptr_t)(intptr_t)c->jumpTarget;
            f.kindData[JS_TRY_SAVED_BLOCKS] = (uintptr_t)(intptr_t)c->blocksToLeave;
          } else {
            JsValue v = c->result;  // the saved result keeps the result's references
            c->result = UNDEFINED;
            SetSavedResult(f, v);
          }
          Js_Jump(locked, (int32_t)f.kindData[JS_TRY_FINALLY_TARGET]);
          c->state = JS_STATE_RUNNING;
          return;
        }
        UnwindError(c, m);
        return;
      case JS_FRAME_FINALLY:
        if (m == JS_COMPLETE_END || m == JS_COMPLETE_LEAVE_WITH) {
          UnwindError(c, m);
          return;
        }
        if (m == JS_COMPLETE_FINALLY_DONE) {
          m = (int32_t)f.kindData[JS_TRY_PENDING_MODE];
          if (m == JS_COMPLETE_JUMP) {
            c->jumpTarget = (int32_t)(intptr_t)f.kindData[JS_TRY_SAVED_TARGET];
            c->blocksToLeave = (int32_t)(intptr_t)f.kindData[JS_TRY_SAVED_BLOCKS];
          } else if (m == JS_COMPLETE_RETURN || m == JS_COMPLETE_THROW) {
            JsValue old = c->result;
            c->result = SavedResult(f);
            SetSavedResult(f, UNDEFINED);
            if (old.tag == JS_TAG_OBJECT && old.w2) Js_AddObjectRef(c->runtime, old.w2, -1);
            Js_ReleaseValue(&old);
          }
        }
        DiscardSavedResult(c);
        Js_PopBlockFrame(locked, c->frames.count);
        if (m == JS_COMPLETE_END) {
          c->frame.ip++;
          c->frame.phase = 0;
          goto finish;
        }
        if (m == JS_COMPLETE_JUMP) {
          c->blocksToLeave--;
          continue;
        }
        continue;
      case JS_FRAME_CALL:
      case JS_FRAME_CONSTRUCT:
        if (LeaveCall(c, m)) {
          if (c->state == JS_STATE_ERROR) return;
          goto finish;
        }
        continue;
      case JS_FRAME_FORIN:
        ReleaseForIn(c);
        Js_PopBlockFrame(locked, c->frames.count);
        if (m == JS_COMPLETE_JUMP) {
          c->blocksToLeave--;
          continue;
        }
        if (m == JS_COMPLETE_RETURN || m == JS_COMPLETE_THROW || m == JS_COMPLETE_ABORT) continue;
        UnwindError(c, m);
        return;
      default:
        UnwindError(c, m);
        return;
    }
  }
finish:
  c->state = JS_STATE_RUNNING;
  if (c->frames.count == 0 && (m == JS_COMPLETE_RETURN || m == JS_COMPLETE_THROW)) c->state = m;
  if (c->frames.count == 0 && m == JS_COMPLETE_ABORT) {
    EmptyStack(c);
    c->frame.kind = JS_FRAME_BASE;
  }
}

// ---- Instructions ----

namespace {

int32_t ThrowNotDefined(JsContext* c, Atom name) {
  return Js_ThrowErrorMsg(c, JS_ERROR_REFERENCE, "%F is not defined.", (intptr_t)name);
}

// Reads a name through the scope object that has it, as a property read of it: DONE with *out set,
// WAIT for a getter, FAIL.
Outcome ReadThrough(JsContext* c, JsObjectHandle object, Atom name, JsValue* out) {
  if (!Js_GetWithGetter(c, object, name, out)) return (c->flags & JS_CTX_PENDING_GETTER) ? WAIT : FAIL;
  return DONE;
}

// Reads a name's value along the scope chain: DONE with *out set, WAIT for a getter, FAIL.
[[gnu::noinline]] Outcome ReadScopeName(JsContext* c, Atom name, JsValue* out) {
  ScopeName found = FindScopeName(c, name, true);
  if (Stopped(c)) return FAIL;
  if (!found.object) {
    ThrowNotDefined(c, name);
    return FAIL;
  }
  if (found.read) {
    // As the read through the object gives it: an accessor pair calls its getter on the object.
    if (found.value.tag != JS_TAG_GETSET) {
      *out = found.value;
      return DONE;
    }
    const JsObjectHandle getter = found.value.w2;
    *out = UNDEFINED;
    if (!getter) return DONE;
    Js_SetPendingGetter(c, found.object, getter);
    return WAIT;
  }
  return ReadThrough(c, found.object, name, out);
}

// Reads an identifier's value: a resolved local in place, any other name along the scope chain.
[[gnu::always_inline]] inline Outcome ReadIdentifier(JsContext* c, const JsInstruction& ins, JsValue* out) {
  if (ins.w1 & JSC_HINT_LOCAL) {
    const JsValue* slot = LocalSlot(c, ins.w3, nullptr);
    if (slot) {
      *out = *slot;
      return DONE;
    }
    // A local of the code that its slot does not give: a lazy "arguments", a plain activation, a
    // scope object in front. The general walk answers.
    return ReadScopeName(c, (Atom)ins.w2, out);
  }
  // Any other name (an enclosing call's variable, a global) as a plain value read without a hook
  // first, in a walk that keeps few registers; getters, lazy natives, other classes and absent
  // names walk again the general way.
  if (ins.w2 && PeekTableName(c, (Atom)ins.w2, out)) return DONE;
  return ReadScopeName(c, (Atom)ins.w2, out);
}

Outcome TakeHeldInto(JsContext* c, JsValue* out) {
  Js_TakeHeldValue(c, c, out);
  return DONE;
}

// Reads a property of a string primitive without making its String wrapper, where the wrapper
// would give the same: "length" is the wrapper's own count of characters; a name the wrapper's
// class answers itself (a digit first, "-1") is left to the wrapper; any other name is found along
// String.prototype's chain, taken only as a plain value of an object whose class reads its entries
// by default. True when *out (a copy the caller owns) or the failure is set; false leaves the read
// to the wrapper (a getter, a lazy native still to be made, another class on the chain).
bool ReadStringProperty(JsContext* c, const JsValue& base, Atom name, JsValue* out, Outcome* r) {
  JsRuntime* runtime = c->runtime;
  JsString s = (JsString)base.w1;
  const int32_t charset = Js_EnvCharset(c->environment);
  if (name == runtime->atoms.length) {
    if (!Js_EnsureCharIndex(s, charset)) {
      Js_SetErrorState(c);
      *r = FAIL;
      return true;
    }
    Js_SetInt(out, Js_GetStringCharCount(s, charset));
    *r = DONE;
    return true;
  }
  const char* text = Atom_Text(name);
  const int32_t length = Atom_Length(name);
  if (length > 0 && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-')) return false;
  JsObjectHandle o = Jsb_GetBuiltinPrototype(c, Holder(c), "String", 6, JSB_SLOT_STRING);
  if (!o || Stopped(c)) return false;
  for (; o; o = Js_GetObjectProto(runtime, o)) {
    const JsClassHooks* hooks = Js_GetObjectClass(runtime, o);
    if (!hooks || (hooks->getProperty != Js_DefaultGetProperty && hooks != &Jsb_StringClass)) return false;
    JsObject* record = Js_ObjectRecord(runtime, o);
    const JsPropertyEntry* entry = record ? Js_PeekEntryOfRecord(&runtime->heap, record, o, name) : nullptr;
    if (!entry || (entry->attributes & JS_ATTR_DELETED)) continue;
    if (!Js_EntryHoldsPlainValue(entry)) return false;
    const JsValue stored = Js_EntryValue(runtime, entry);
    CopyValue(&stored, out);
    *r = DONE;
    return true;
  }
  *out = UNDEFINED;
  *r = DONE;
  return true;
}

// Reads o[name] for a value o: DONE with *out (a copy that the caller owns), WAIT, FAIL.
Outcome ReadProperty(JsContext* c, const JsValue& base, Atom name, JsValue* out, bool dotted) {
  if (base.tag == JS_TAG_UNDEFINED || base.tag == JS_TAG_NULL) {
    if (dotted)
      Js_ThrowNotObject(c, Js_TypeofName(&base, nullptr));
    else
      ThrowNoProperties(c, base);
    return FAIL;
  }
  if (base.tag == JS_TAG_STRING) {
    Outcome r;
    if (ReadStringProperty(c, base, name, out, &r)) return r;
  }
  JsValue v;
  if (base.tag == JS_TAG_OBJECT) {
    // The common case straight: a plain value along a chain of default readers.
    JsObjectHandle from = base.w2;
    const int32_t plain = Js_ReadPlainProperty(&c->runtime->heap, &from, name, &v);
    if (plain >= 0) {
      if (Stopped(c)) return (c->flags & JS_CTX_PENDING_GETTER) ? WAIT : FAIL;
      CopyValue(&v, out);
      return DONE;
    }
    if (!GetWithGetterFrom(c, base.w2, from, name, &v)) return (c->flags & JS_CTX_PENDING_GETTER) ? WAIT : FAIL;
    CopyValue(&v, out);
    return DONE;
  }
  bool temporary;
  JsObjectHandle object = ObjectFor(c, base, &temporary);
  if (!object) return FAIL;
  int32_t got = Js_GetWithGetter(c, object, name, &v);
  Outcome r = got ? DONE : ((c->flags & JS_CTX_PENDING_GETTER) ? WAIT : FAIL);
  if (r == DONE) CopyValue(&v, out);
  if (temporary) Js_AddObjectRef(c->runtime, object, -1);
  return r;
}

// The name a value designates (a referenced Atom), or 0 (error state set).
Atom NameOf(JsContext* c, const JsValue& v) {
  // An array index names itself by its digits: no formatting of the number as text.
  Atom a = v.tag == JS_TAG_INT && v.w1 >= 0 ? Js_UintToAtom((uint32_t)v.w1) : (Atom)Js_ValueToAtom(&v);
  if (!a) Js_SetErrorState(c);
  return a;
}

Outcome ConvertBoth(JsContext* c, int32_t hint) {
  const int32_t n = Depth(c);
  if (!Js_ConvertOperand(c, StackOf(c), n - 2, hint)) return Stopped(c) || c->frames.count == 0 ? FAIL : WAIT;
  if (!Js_ConvertOperand(c, StackOf(c), n - 1, hint)) return WAIT;
  return DONE;
}

int32_t HintOf(intptr_t op) {
  switch (op) {
    case JSOP_NE:
    case JSOP_EQ:
    case JSOP_ADD:
    case JSOP_ADD_ASSIGN: return 0;
    default: return 2;
  }
}

bool ConvertsOperands(intptr_t op) {
  return op != JSOP_STRICT_NE && op != JSOP_STRICT_EQ && op != JSOP_COMMA;
}

bool IsBinaryOperator(intptr_t op) {
  switch (op) {
    case JSOP_NE: case JSOP_STRICT_NE: case JSOP_MOD: case JSOP_BITAND: case JSOP_MUL: case JSOP_COMMA:
    case JSOP_DIV: case JSOP_LT: case JSOP_LSH: case JSOP_LE: case JSOP_EQ: case JSOP_STRICT_EQ: case JSOP_GT:
    case JSOP_GE: case JSOP_RSH: case JSOP_URSH: case JSOP_BITXOR: case JSOP_BITOR: case JSOP_ADD: case JSOP_SUB:
      return true;
    default: return false;
  }
}

bool HasOpcodeFlag(intptr_t op, uint16_t flag) {
  const JsOpcodeInfo* info = Js_OpcodeInfo(op);
  return info && (info->flags & flag);
}
bool IsCompound(intptr_t op) { return HasOpcodeFlag(op, JS_OPF_COMPOUND); }
// The opcodes with JS_OPF_INCREMENT.
bool IsIncrementOp(intptr_t op) {
  return op == JSOP_PRE_INC || op == JSOP_PRE_DEC || op == JSOP_POST_INC || op == JSOP_POST_DEC;
}

// The operator's answer on two numbers other than plain ones (NaN, an infinity, negative zero among
// them) and on the plain cases the inline forms leave to the general rules: the number operators'
// answer, which needs no conversion for numbers.
[[gnu::noinline]] bool GeneralNumberBinary(JsContext* c, intptr_t op, const JsValue& a, const JsValue& b, JsValue* out) {
  if (Js_NumberOperator(op, &a, &b, c->environment, out)) return true;
  return IsBinaryOperator(op) && Js_BinaryOperator(c, op, &a, &b, out);
}

// A binary operator (its own code) on two numbers, as Js_BinaryOperator gives it: the plain cases
// inline, the other numbers through the general rules; false for other operands and codes.
[[gnu::always_inline]] inline bool NumberBinary(JsContext* c, intptr_t op, const JsValue& a, const JsValue& b, JsValue* out) {
  if (Js_PlainNumberOperator(op, a, b, c->environment, out)) return true;
  if (!IsNumber(a) || !IsNumber(b)) return false;
  return GeneralNumberBinary(c, op, a, b, out);
}

// The operator code of a compound assignment's operator (x op= y computes x op y); other codes as
// they are.
intptr_t OperatorOfCompound(intptr_t code) {
  switch (code) {
    case JSOP_MOD_ASSIGN: return JSOP_MOD;
    case JSOP_BITAND_ASSIGN: return JSOP_BITAND;
    case JSOP_MUL_ASSIGN: return JSOP_MUL;
    case JSOP_ADD_ASSIGN: return JSOP_ADD;
    case JSOP_SUB_ASSIGN: return JSOP_SUB;
    case JSOP_DIV_ASSIGN: return JSOP_DIV;
    case JSOP_LSH_ASSIGN: return JSOP_LSH;
    case JSOP_RSH_ASSIGN: return JSOP_RSH;
    case JSOP_URSH_ASSIGN: return JSOP_URSH;
    case JSOP_BITXOR_ASSIGN: return JSOP_BITXOR;
    case JSOP_BITOR_ASSIGN: return JSOP_BITOR;
    default: return code;
  }
}

[[gnu::noinline]] Outcome Binary(JsContext* c, intptr_t op) {
  if (Depth(c) < 2) {
    Js_SetErrorState(c);
    return FAIL;
  }
  {
    // The equalities that convert no operand (all but an object beside a number, a string or a
    // boolean, under ==): the equality's rule directly, as Js_BinaryOperator applies it.
    const JsValue* x = FromTop(c, 1);
    const JsValue* y = FromTop(c, 0);
    const bool strict = op == JSOP_STRICT_EQ || op == JSOP_STRICT_NE;
    if (strict || op == JSOP_EQ || op == JSOP_NE) {
      const auto prim = [](const JsValue* v) {
        return v->tag <= JS_TAG_ZERO || v->tag == JS_TAG_STRING || v->tag == JS_TAG_BOOLEAN;
      };
      if (strict || !((x->tag == JS_TAG_OBJECT && prim(y)) || (y->tag == JS_TAG_OBJECT && prim(x)))) {
        JsValue out = UNDEFINED;
        if (strict)
          Js_StrictEquals(x, y, &out);
        else
          Js_LooseEquals(x, y, c->environment, &out);
        if (op == JSOP_NE || op == JSOP_STRICT_NE) out.w1 = !out.w1;
        return Replace(c, 2, out) ? DONE : FAIL;
      }
    }
  }
  // Objects are the only operands that need converting.
  const bool objects = FromTop(c, 1)->tag == JS_TAG_OBJECT || FromTop(c, 0)->tag == JS_TAG_OBJECT;
  if (objects && ConvertsOperands(op)) {
    if (op == JSOP_EQ || op == JSOP_NE) {
      // An object is converted only when compared with a primitive that is not undefined or null.
      JsValue a = *FromTop(c, 1), b = *FromTop(c, 0);
      auto prim = [](const JsValue& v) { return v.tag <= JS_TAG_ZERO || v.tag == JS_TAG_STRING || v.tag == JS_TAG_BOOLEAN; };
      if ((a.tag == JS_TAG_OBJECT && prim(b)) || (b.tag == JS_TAG_OBJECT && prim(a))) {
        Outcome r = ConvertBoth(c, 0);
        if (r != DONE) return r;
      }
    } else {
      Outcome r = ConvertBoth(c, HintOf(op));
      if (r != DONE) return r;
    }
  }
  // Two numbers were answered in the dispatch (and converted objects seldom are numbers): the
  // general operator.
  JsValue a = *FromTop(c, 1), b = *FromTop(c, 0), out = UNDEFINED;
  if (!Js_BinaryOperator(c, op, &a, &b, &out)) return FAIL;
  return Replace(c, 2, out) ? DONE : FAIL;
}

[[gnu::noinline]] Outcome Unary(JsContext* c, intptr_t op) {
  if (Depth(c) < 1) {
    Js_SetErrorState(c);
    return FAIL;
  }
  JsValue* top = FromTop(c, 0);
  if (op == JSOP_NOT) {
    // A boolean in place; any other value by its truth (a string's reference is dropped).
    if (top->tag == JS_TAG_BOOLEAN) {
      *top = Js_BooleanValue(top->w1 == 0);
      return DONE;
    }
    return Replace(c, 1, Js_BooleanValue(!Js_ToBoolean(top))) ? DONE : FAIL;
  }
  if (Js_IsPlainNumber(*top)) {
    // The plain numbers' cases as Js_UnaryOperator gives them; a number holds no reference to drop.
    const int32_t x = (int32_t)top->w1;
    const double d = Js_PlainNumberDouble(*top);
    if (op == JSOP_NEG && (top->tag == JS_TAG_INT ? x != 0 && x != INT32_MIN : d != 0 && fabs(d) <= DBL_MAX)) {
      // An int other than 0 and -2147483648, or a finite non-zero double.
      *top = top->tag == JS_TAG_INT ? Js_IntValue(-x) : Js_DoubleValue(-d);
      return DONE;
    }
    if (op == JSOP_POS) return DONE;
    int32_t i;
    if (op == JSOP_BITNOT && Js_PlainToInt32(*top, &i)) {
      *top = Js_IntValue(~i);
      return DONE;
    }
  }
  if (op != JSOP_NOT && op != JSOP_VOID && !Js_ConvertOperand(c, StackOf(c), Depth(c) - 1, 2))
    return Stopped(c) ? FAIL : WAIT;
  JsValue a = *FromTop(c, 0), out = UNDEFINED;
  Js_UnaryOperator(op, &a, c->environment, &out);
  return Replace(c, 1, out) ? DONE : FAIL;
}

// - of a plain number on top in place, for the cases Unary answers so (an int other than 0 and
// -2147483648, a finite non-zero double), with nothing called: NEXT while no conversion of this
// instruction is under way. The others through Unary.
[[gnu::always_inline]] inline Outcome NegArm(JsContext* c) {
  JsValueStack* s = StackOf(c);
  if (s->top > s->base && s->conversionStep == 0) {
    JsValue* top = (JsValue*)s->block->block + s->top - 1;
    if (top->tag == JS_TAG_DOUBLE) {
      const double d = Js_PlainNumberDouble(*top);
      if (d != 0 && fabs(d) <= DBL_MAX) {
        *top = Js_DoubleValue(-d);
        return NEXT;
      }
    } else if (top->tag == JS_TAG_INT && (int32_t)top->w1 != 0 && (int32_t)top->w1 != INT32_MIN) {
      *top = Js_IntValue(-(int32_t)top->w1);
      return NEXT;
    }
  }
  return Unary(c, JSOP_NEG);
}

// ! of the value on top, in place, where its truth needs no call and it holds no reference (a
// boolean, a number, undefined, null, an object of a class that does not masquerade), as Js_ToBoolean
// reads it; the others through Unary.
[[gnu::always_inline]] inline Outcome NotArm(JsContext* c) {
  JsValueStack* s = StackOf(c);
  if (s->top <= s->base) return Unary(c, JSOP_NOT);
  JsValue* top = (JsValue*)s->block->block + s->top - 1;
  bool truth;
  switch (top->tag) {
    case JS_TAG_BOOLEAN:
    case JS_TAG_INT: truth = top->w1 != 0; break;
    case JS_TAG_DOUBLE: truth = Js_PlainNumberDouble(*top) != 0; break;
    case JS_TAG_INFINITY:
    case JS_TAG_NEG_INFINITY: truth = true; break;
    case JS_TAG_NAN:
    case JS_TAG_ZERO:
    case JS_TAG_UNDEFINED:
    case JS_TAG_NULL: truth = false; break;
    case JS_TAG_OBJECT: {
      const JsObject* o = Js_ObjectRecord((JsRuntime*)top->w1, top->w2);
      if (o && o->hooks && o->hooks->masquerade) return Unary(c, JSOP_NOT);
      truth = true;
      break;
    }
    default: return Unary(c, JSOP_NOT);
  }
  *top = Js_BooleanValue(!truth);
  return DONE;
}

// The update function for in-place increments: number values only.
struct IncrementRequest {
  int32_t delta;
  bool prefix;
  JsEnvironment* env;
};
int32_t IncrementInPlace(JsValue* value, uint32_t attributes, void* context, JsValue* out) {
  IncrementRequest* r = (IncrementRequest*)context;
  if (!IsNumber(*value) || (attributes & JS_ATTR_READONLY)) return -10;
  JsValue next;
  const int64_t stepped = (int64_t)(int32_t)value->w1 + r->delta;
  if (value->tag == JS_TAG_INT && stepped >= INT32_MIN && stepped <= INT32_MAX) {
    // An integer that stays one, as the number operators give it.
    next = JsValue{JS_TAG_INT, (intptr_t)(int32_t)stepped, 0, 0};
  } else {
    const JsValue one = {JS_TAG_INT, 1, 0, 0};
    // A double steps inline, the other numbers through the number operators.
    if (!Js_PlainNumberOperator(r->delta > 0 ? JSOP_ADD : JSOP_SUB, *value, one, r->env, &next)) {
      if (r->delta > 0)
        Js_AddNumbers(value, &one, r->env, &next);
      else
        Js_SubtractNumbers(value, &one, r->env, &next);
    }
  }
  *out = r->prefix ? next : *value;
  *value = next;
  return 1;
}

// IncrementInPlace's integer case for a writable integer: false when the step leaves the range.
[[gnu::always_inline]] inline bool StepInteger(JsValue* value, const IncrementRequest& r, JsValue* out) {
  const int64_t stepped = (int64_t)(int32_t)value->w1 + r.delta;
  if (stepped < INT32_MIN || stepped > INT32_MAX) return false;
  const JsValue next = {JS_TAG_INT, (intptr_t)(int32_t)stepped, 0, 0};
  *out = r.prefix ? next : *value;
  *value = next;
  return true;
}

IncrementRequest IncrementOf(JsContext* c, intptr_t op) {
  return IncrementRequest{(op == JSOP_PRE_INC || op == JSOP_POST_INC) ? 1 : -1,
                          op == JSOP_PRE_INC || op == JSOP_PRE_DEC, c->environment};
}

// Drops what a finished setter call answered: the assignment's value is the stored one.
void DropSetterAnswer(JsContext* c) {
  JsValue discarded;
  Js_TakeHeldValue(c, c, &discarded);
  if (discarded.tag != JS_TAG_OBJECT) Js_ReleaseValue(&discarded);
}

// Whether a store that did not finish waits for a setter call or for a host write asked again.
inline bool AwaitsStore(JsContext* c) { return (c->flags & (JS_CTX_PENDING_SETTER | JS_CTX_PENDING_WRITE)) != 0; }

// Stores into base.name as assignment does: DONE, WAIT for a setter or a pending host write, FAIL.
Outcome Store(JsContext* c, JsObjectHandle base, Atom name, const JsValue& value) {
  if (!Js_PutWithSetter(c, base, name, &value)) return AwaitsStore(c) ? WAIT : FAIL;
  return DONE;
}

JsObjectHandle BaseOf(JsContext*, const JsValue& base) { return base.tag == JS_TAG_OBJECT ? base.w2 : 0; }

// The variable an assignment may write in place: the reference carries a local slot of the frame's
// own activation whose entry has the reference's name and is plainly writable; else null, and the
// general path (attributes, setters, the class's put hook) decides.
[[gnu::always_inline]] inline JsValue* WritableLocal(JsContext* c, const JsValue& base, const JsValue& ref) {
  if (ref.tag != JS_TAG_LEFTID || ref.w3 <= 0 || base.tag != JS_TAG_OBJECT || !base.w2 ||
      base.w2 != c->frame.activation)
    return nullptr;
  JsObjectHandle owner = 0;
  JsValue* v = LocalSlot(c, ref.w3 - 1, &owner);
  if (!v || owner != base.w2) return nullptr;
  const JsVarEntry* e = (const JsVarEntry*)((uint8_t*)v - offsetof(JsVarEntry, value));
  const uint32_t blocking = JS_ATTR_READONLY | JS_ATTR_DELETED | JS_ATTR_TYPED_MASK | JS_ATTR_HAS_SETTER;
  if (e->name != (Atom)ref.w2 || (e->attributes & blocking)) return nullptr;
  return v;
}

// Stores a copy of the value into a variable WritableLocal gave, as the fast activation's put hook
// stores it (the activation is linked to an object value), without looking the name up again.
[[gnu::always_inline]] inline void WriteLocal(JsContext* c, JsObjectHandle activation, JsValue* local, const JsValue& value) {
  if (value.tag == JS_TAG_OBJECT) Js_LinkObject(c->runtime, activation, value.w2);
  JsValue copy;
  CopyValue(&value, &copy);
  const JsValue old = *local;
  *local = copy;
  Js_ReleaseValue(&old);
}

// A hint to the cache: the entry record that next names (the element block's handle of the element
// after the one whose record r the handle at names), so that a loop over the elements finds it
// loaded. On r's page its address is r's moved by the handles' distance, so nothing more is read;
// on another page (one in a page's worth of records filled in order, more where several arrays were
// filled together) it is found through the pool's page table, out of the common way. Only a
// prefetch (which never faults and changes nothing); a handle 0 or one that names no page asks for
// nothing.
[[gnu::always_inline]] inline void PrefetchNextElement(const RecordPool* pool, const JsPropertyRecord* r, ArenaHandle at,
                                                       ArenaHandle next) {
  const uint8_t* p;
  if ((at ^ next) <= ARENA_OFFSET_MASK) [[likely]] {
    p = reinterpret_cast<const uint8_t*>(r) + (int32_t)(next - at);
  } else {
    // (The page table is read afresh here, so that the common way holds none of it.)
    const uint32_t page = next >> ARENA_OFFSET_BITS;
    if (!next || page >= (uint32_t)__atomic_load_n(&pool->capacity, __ATOMIC_RELAXED)) return;
    const MemHandle block = __atomic_load_n(&pool->pageTable, __ATOMIC_RELAXED)[page];
    if (!block) return;
    p = static_cast<const uint8_t*>(block->block) + Arena_PageOffset(next);
  }
  // The lines from the entry's pair to the record's end, which a read of the element touches: the
  // record's first words (its links, which the read leaves alone) lie on the line before for a
  // quarter of the records.
  __builtin_prefetch(p + offsetof(JsPropertyRecord, entry.object));
  __builtin_prefetch(p + sizeof(JsPropertyRecord) - 1);
}

// The entry of the pair (o, name) that an entry handle names, or null when the handle is 0, names
// no page, or its record holds another pair (a record that holds the pair is the pair's entry: freed
// records hold no name): Arena_PoolPayload and the pair's check kept in line on the element paths,
// which run them on every element they read or store. The property pool is a plain one (see
// Js_InitObjectHeap): its records have no header. Unpinned.
// (Ahead: next is the element block's handle of the element after the one at names, and the cache
// is asked for its record first, see PrefetchNextElement.)
template <bool Ahead = false>
[[gnu::always_inline]] inline JsPropertyEntry* PairEntryAt(JsObjectHeap* heap, ArenaHandle at, JsObjectHandle o,
                                                         Atom name, ArenaHandle next = 0) {
  const RecordPool* pool = &heap->propertyPool;
  const uint32_t page = at >> ARENA_OFFSET_BITS;
  if (!at || page >= (uint32_t)pool->capacity) return nullptr;
  const MemHandle block = pool->pageTable[page];
  if (!block) return nullptr;
  auto* r = reinterpret_cast<JsPropertyRecord*>(static_cast<uint8_t*>(block->block) + Arena_PageOffset(at));
  if constexpr (Ahead) PrefetchNextElement(pool, r, at, next);
  return r->entry.object == o && r->entry.name == name ? &r->entry : nullptr;
}

// The record of an object as Js_HeapObjectRecord finds it, kept in line on the element paths: null
// for no object or a handle whose page is gone. Unpinned.
[[gnu::always_inline]] inline JsObject* ElementObjectRecord(JsObjectHeap* heap, JsObjectHandle o) {
  const ArenaHandle handle = (ArenaHandle)o;
  const uint32_t page = handle >> ARENA_OFFSET_BITS;
  if (!o || page >= (uint32_t)heap->objects.capacity) return nullptr;
  const MemHandle block = heap->objects.pageTable[page];
  if (!block) return nullptr;
  return reinterpret_cast<JsObject*>(static_cast<uint8_t*>(block->block) + (handle & ARENA_OFFSET_MASK));
}

// The entry of the pair that the heap's entry index names (deleted ones included), or null when its
// slot names another pair: the start of Js_PeekPropertyEntry, for a fast path that leaves a miss to
// the general lookups. Unpinned.
[[gnu::always_inline]] inline JsPropertyEntry* IndexedEntry(JsObjectHeap* heap, JsObjectHandle o, Atom name) {
  return PairEntryAt(heap, heap->entryIndex[Js_PairHash(o, name) & (JS_ENTRY_INDEX_SLOTS - 1)], o, name);
}

// A hint to the cache: the header of the next index's atom, which the place of the next element of
// a loop that stores in order retains. Only a prefetch; an index without its atom asks for nothing.
[[gnu::always_inline]] inline void PrefetchNextIndexAtom(uint32_t index) {
  if (index + 1 >= ATOM_INDEX_SLOTS) return;
  const Atom next = g_atomIndexSlots[index + 1];
  if (next) __builtin_prefetch(next->block);
}

// Element index of a compact array (record: of the Jsb_DenseArrayClass) from its slot, as
// Jsb_ReadDenseElement reads it, kept in line on the element paths: false for an index outside the
// slots.
[[gnu::always_inline]] inline bool DenseElement(JsRuntime* runtime, const JsObject* record, int64_t index, JsValue* out) {
  const MemHandle block = record->elements;
  if (!block || (uint64_t)index >= (uint64_t)static_cast<const JsDenseElements*>(block->block)->count) return false;
  *out = Jsb_DenseValue(runtime, Jsb_DenseSlots(block)[index]);
  return true;
}

// DenseElement for a writer that changes the slot in place (index not negative): false also for a
// literal's shared block, which the general paths copy first.
[[gnu::always_inline]] inline bool WritableDenseElement(JsRuntime* runtime, const JsObject* record, int64_t index,
                                                        JsValue* out) {
  const MemHandle block = record->elements;
  if (!block || index >= Jsb_DenseWritableCount(block)) return false;
  *out = Jsb_DenseValue(runtime, Jsb_DenseSlots(block)[index]);
  return true;
}

// Whether an object's class reads its entries by default (no class, or the default reader): the
// Array class, whose hooks are fixed and read by default, is known without reading its hooks.
[[gnu::always_inline]] inline bool ReadsByDefault(const JsClassHooks* hooks) {
  return hooks == &Jsb_ArrayClass || !hooks || hooks->getProperty == Js_DefaultGetProperty;
}

// The own entry of a small index that the object's element block names, checked against the
// stored entry (deleted ones included); null when the block names none, and the general lookups
// decide. (Ahead: for the reads, which the cache is asked to have the next element's entry ready
// for.) Unpinned: valid until the next call that may allocate.
template <bool Ahead = false>
[[gnu::always_inline]] inline JsPropertyEntry* BlockElement(JsObjectHeap* heap, const JsObject* record, JsObjectHandle o,
                                                          uint32_t index, Atom name) {
  const uint32_t slots = Js_ElementSlots(record);
  if (!record->elements || index >= slots) return nullptr;
  const ArenaHandle* handles = static_cast<const ArenaHandle*>(record->elements->block);
  if constexpr (Ahead) return PairEntryAt<true>(heap, handles[index], o, name, index + 1 < slots ? handles[index + 1] : 0);
  return PairEntryAt(heap, handles[index], o, name);
}

// The own entry of a small index as the fast reads find it: through the object's element block
// (the next element's entry asked of the cache), else (a small object has none) through the entry
// index; null when neither names it.
[[gnu::always_inline]] inline JsPropertyEntry* OwnElement(JsObjectHeap* heap, const JsObject* record, JsObjectHandle o,
                                                        uint32_t index, Atom name) {
  JsPropertyEntry* e = BlockElement<true>(heap, record, o, index, name);
  return e ? e : IndexedEntry(heap, o, name);
}

// The own element entry that an element store may overwrite in place: the reference carries its
// index (see OpDotRef), the object's class reads attributes by default and stores by default or as
// an Array, and the entry is there, live, writable, untyped, with no getter pair or lazy native;
// an Array's only below its length, where a store changes no length. Else null, and the general
// path (attributes, setters, the class's put hook) decides. Unpinned: valid until the next call
// that may allocate; *record gets the object's record.
[[gnu::always_inline]] inline JsPropertyEntry* WritableElement(JsContext* c, JsObjectHandle base, const JsValue& ref,
                                                             JsObject** record) {
  if (ref.tag != JS_TAG_LEFTID || ref.w3 >= 0 || !base) return nullptr;
  JsObjectHeap* heap = &c->runtime->heap;
  JsObject* o = Js_HeapObjectRecord(heap, base);
  if (!o || !o->hooks || o->hooks->getAttributes != Js_DefaultGetAttributes) return nullptr;
  const bool array = o->hooks == &Jsb_ArrayClass;
  if (!array && o->hooks->putProperty != Js_DefaultPutProperty) return nullptr;
  const uint32_t index = (uint32_t)(-ref.w3 - 1);
  JsPropertyEntry* e = Js_PeekElementEntry(heap, o, base, index, (Atom)ref.w2);
  const uint32_t blocking = JS_ATTR_READONLY | JS_ATTR_DELETED | JS_ATTR_TYPED_MASK | JS_ATTR_HAS_SETTER;
  if (!e || (e->attributes & blocking) || !Js_EntryHoldsPlainValue(e)) return nullptr;
  if (array) {
    const JsPropertyEntry* length = Js_PeekPropertyEntry(heap, o, base, c->runtime->atoms.length);
    if (!length || (length->attributes & JS_ATTR_DELETED) || length->value.tag != JS_TAG_INT ||
        (uint32_t)Js_EntryValue(nullptr, length).w1 <= index)
      return nullptr;
  }
  *record = o;
  return e;
}

// An element store that gives an Array a new element: the reference carries the index, and the
// Array's store of a new element decides (an assignment: no object along the chain may have the
// index, so that the attribute lookup would answer 0). The result of the put (1 stored, 0 failed),
// or -1 when anything else holds and the general path decides.
[[gnu::noinline]] int32_t StoreNewArrayElement(JsContext* c, JsObjectHandle base, const JsValue& ref, const JsValue& value) {
  if (ref.tag != JS_TAG_LEFTID || ref.w3 >= 0 || !base) return -1;
  return Jsb_StoreNewElement(c, base, (uint32_t)(-ref.w3 - 1), (Atom)ref.w2, &value, true);
}

// Whether the object is a compact array (its record's class the compact Array's).
[[gnu::always_inline]] inline bool IsDenseArray(JsContext* c, JsObjectHandle o) {
  const JsObject* r = ElementObjectRecord(&c->runtime->heap, o);
  return r && r->hooks == &Jsb_DenseArrayClass;
}

// A compact array's element reference carries its index alone (see OpDotRef): the paths that look
// the element up by name give it its name here, the atom of the index, written into the reference
// on the stack (at: its depth) so that the rest of the instruction, its later phases and the
// reference's release find it as any other reference's. Any other reference is left as it is. False
// when the atom cannot be made (the context is in the error state). May allocate.
[[gnu::noinline, gnu::cold]] bool NameElementReference(JsContext* c, int32_t at) {
  const JsValue* ref = At(c, at);
  if (ref->tag != JS_TAG_LEFTID || ref->w2 || ref->w3 >= 0) return true;
  const Atom name = Atom_InternIndex((uint32_t)(-ref->w3 - 1));
  if (!name) {
    Js_SetErrorState(c);
    return false;
  }
  At(c, at)->w2 = (intptr_t)name;
  return true;
}

// NameElementReference's test inline: a reference with its name (the common case) calls nothing.
[[gnu::always_inline]] inline bool NamedReference(JsContext* c, int32_t at) {
  return At(c, at)->w2 || NameElementReference(c, at);
}

// The end of an assignment whose value is stored: the place (base, reference, value slot) under the
// value is dropped and the value takes the base's place, its references moving with it (the base
// is an object value, which holds none).
[[gnu::always_inline]] inline Outcome DropAssignedPlace(JsContext* c) {
  JsValueStack* s = StackOf(c);
  JsValue* place = (JsValue*)s->block->block + (s->top - 4);
  const Atom name = (Atom)place[1].w2;
  const JsValue slot = place[2];
  place[0] = place[3];
  s->top -= 3;
  Atom_Release(name);
  Js_ReleaseValue(&slot);
  return DONE;
}

// Whether a value (or an entry's packed one) holds no reference (a number, boolean, undefined, null
// or object).
template <typename Value>
inline bool HoldsNoReference(const Value& v) { return v.tag <= JS_TAG_BOOLEAN || v.tag == JS_TAG_OBJECT; }

// An assignment's, compound assignment's or increment's operands: a place (the reference bit, else
// the invalid-position SyntaxError) and at least `depth` values (else the error state).
bool PlaceOperands(JsContext* c, const JsInstruction& ins, int32_t depth) {
  if (!(ins.w1 & 1)) {
    Js_ThrowBadAssignTarget(c);
    return false;
  }
  if (Depth(c) < depth) {
    Js_SetErrorState(c);
    return false;
  }
  return true;
}

// Lets go of a name whose last reference an instruction held: DONE (out of line, as it frees).
[[gnu::noinline]] Outcome ReleaseNameDone(Atom name) {
  Atom_Release(name);
  return DONE;
}

// AssignGeneral past its lean path: every assignment, the plain one of o.name included.
[[gnu::noinline]] Outcome AssignGeneralPath(JsContext* c, const JsInstruction& ins) {
  if (!PlaceOperands(c, ins, 4)) return FAIL;
  JsFrame& f = c->frame;
  const int32_t n = Depth(c);
  if (f.phase == 0 && !At(c, n - 3)->w2 && At(c, n - 3)->w3 < 0 && IsDenseArray(c, BaseOf(c, *At(c, n - 4)))) {
    // A compact array's element reference: while the array is compact, its store (a value the lean
    // paths leave, such as a string) needs no name; anything else makes the name below.
    if (StoreNewArrayElement(c, At(c, n - 4)->w2, *At(c, n - 3), *At(c, n - 1)) >= 0) {
      if (Stopped(c)) return FAIL;
      JsValue result;
      CopyValue(At(c, n - 1), &result);
      return Replace(c, 4, result) ? DONE : FAIL;
    }
    if (Stopped(c)) return FAIL;
  }
  if (!NamedReference(c, n - 3)) return FAIL;
  bool triedPlain = false;
  if (f.phase == 0) {
    // o.name = v on an object (the member reference carries no slot or index): the plain store, and
    // the place's values dropped as an assignment of a local drops them.
    const JsValue* place = At(c, n - 4);
    if (place[1].w3 == 0 && place[1].tag == JS_TAG_LEFTID && place[0].tag == JS_TAG_OBJECT && place[0].w2) {
      if (Js_StorePlainProperty(c, place[0].w2, (Atom)place[1].w2, &place[3]) >= 0) {
        if (Stopped(c)) return FAIL;
        return DropAssignedPlace(c);
      }
      triedPlain = true;
    }
  }
  JsObjectHandle base = BaseOf(c, *At(c, n - 4));
  if (!base) base = LastScopeObject(c);
  Atom name = (Atom)At(c, n - 3)->w2;
  JsValue* local = f.phase == 0 ? WritableLocal(c, *At(c, n - 4), *At(c, n - 3)) : nullptr;
  JsObject* record = nullptr;
  JsPropertyEntry* element = f.phase == 0 && !local ? WritableElement(c, base, *At(c, n - 3), &record) : nullptr;
  if (local) {
    WriteLocal(c, base, local, *At(c, n - 1));
  } else if (element) {
    Js_ReplaceStoredValue(c->runtime, record, element, At(c, n - 1));
  } else if (f.phase == JS_PHASE_ASSIGN_SETTER) {
    DropSetterAnswer(c);
  } else if (f.phase == 0 && !triedPlain && Js_StorePlainProperty(c, base, name, At(c, n - 1)) >= 0) {
    // Stored as the attribute lookup and the put would store it: no accessor, read-only entry or
    // class of its own along the chain has a say.
    if (Stopped(c)) return FAIL;
  } else if (f.phase == 0 && At(c, n - 3)->w3 < 0 && StoreNewArrayElement(c, base, *At(c, n - 3), *At(c, n - 1)) >= 0) {
    // Put as the attribute lookup would have let it: no object of the chain has the index.
    if (Stopped(c)) return FAIL;
  } else {
    if (f.phase == 0) {
      JsValue copy;
      CopyValue(At(c, n - 1), &copy);
      JsValue old = *At(c, n - 2);
      *At(c, n - 2) = copy;
      Js_ReleaseValue(&old);
      f.phase = JS_PHASE_ASSIGN_COPIED;
    }
    intptr_t attributes[2] = {0, 0};
    Js_LookupAttributes(c, base, name, attributes);
    if (Stopped(c)) return FAIL;
    if ((attributes[0] & JS_ATTR_HAS_SETTER) && attributes[1]) {
      Js_SetPendingSetter(c, base, (JsObjectHandle)attributes[1], At(c, n - 1));
      f.phase = JS_PHASE_ASSIGN_SETTER;
      return WAIT;
    }
    if (!(attributes[0] & JS_ATTR_READONLY)) {
      const uint32_t typed = (uint32_t)attributes[0] & JS_ATTR_TYPED_MASK;
      if ((typed == JS_ATTR_STRING_TYPED || typed == JS_ATTR_NUMBER_TYPED) && At(c, n - 1)->tag == JS_TAG_OBJECT) {
        if (!Js_ConvertOperand(c, StackOf(c), n - 1, typed == JS_ATTR_STRING_TYPED ? 1 : 2))
          return Stopped(c) ? FAIL : WAIT;
      }
      JsValue v = *At(c, n - 1);
      if (Js_PutThroughHook(c, base, name, &v, (uint32_t)attributes[0] & JS_ATTR_OWN_ONLY) == JS_PUT_PENDING &&
          (c->flags & JS_CTX_PENDING_WRITE)) {
        // The host finishes the write later: the instruction goes on as after a setter call.
        f.phase = JS_PHASE_ASSIGN_SETTER;
        return WAIT;
      }
      if (Stopped(c)) return FAIL;
    }
  }
  JsValue result;
  CopyValue(At(c, n - 1), &result);
  return Replace(c, 4, result) ? DONE : FAIL;
}

// AssignGeneral's o.name = v past its in-place case (record: the object's record, of a class that
// keeps its attributes and stores by default): the plain store, and the place dropped as the general
// path drops it. A store that the plain one leaves alone (a setter or a read-only entry along the
// chain) is the general path's, from the start.
[[gnu::noinline]] Outcome AssignMemberPlain(JsContext* c, const JsInstruction& ins, JsObject* record) {
  const JsValue* place = At(c, Depth(c) - 4);
  if (Js_StorePlainRecord(c, record, place[0].w2, (Atom)place[1].w2, &place[3]) < 0) return AssignGeneralPath(c, ins);
  if (Stopped(c)) return FAIL;
  return DropAssignedPlace(c);
}

// A plain assignment (w1 & 1), as the paths that have checked it hand it on: AssignGeneralPath reads
// no more of the instruction.
constexpr JsInstruction PLAIN_ASSIGN = {JSOP_ASSIGN, 1, 0, 0};

// The commonest assignment, o.name = v for a plain assignment at phase 0 (place: the four values of
// a member place, its reference carrying neither a slot nor an index, as the caller has made sure)
// over a live writable own entry of an object of the default classes, where neither the value nor
// the place's value slot holds a reference: the store in place (Js_StoreOwnPlainInPlace, as the
// plain store makes it), and the place dropped as DropAssignedPlace drops it, in a path that calls
// nothing but its tail. It reads no instruction, runs nothing that could raise a flag and leaves
// the instruction state clear, so the loop reads on (NEXT) unless the name's last reference is let
// go. A new entry goes to the plain store (AssignMemberPlain); everything else is
// AssignGeneralPath's, from the start.
[[gnu::noinline]] Outcome AssignMember(JsContext* c, JsValue* place) {
  if (place[1].tag != JS_TAG_LEFTID || place[0].tag != JS_TAG_OBJECT || !place[0].w2 || !HoldsNoReference(place[2]))
    return AssignGeneralPath(c, PLAIN_ASSIGN);
  JsRuntime* rt = c->runtime;
  const JsObjectHandle object = place[0].w2;
  JsObject* record = LiveObjectRecord(&rt->heap, object);
  if (!Js_StoresEntriesByDefault(record->hooks)) return AssignGeneralPath(c, PLAIN_ASSIGN);
  const Atom name = (Atom)place[1].w2;
  if (!(record->nameBits & Js_NameBit(name)) || !Js_StoreOwnPlainInPlace(rt, record, object, name, &place[3]))
    return AssignMemberPlain(c, PLAIN_ASSIGN, record);
  place[0] = place[3];
  c->frame.stack.top -= 3;
  AtomHeader* h = static_cast<AtomHeader*>(name->block);
  if (h->references > 1) [[likely]] {
    h->references--;
    return NEXT;
  }
  return ReleaseNameDone(name);
}

// An assignment that the run loop's JSOP_ASSIGN case did not take: a member place's plain
// assignment at phase 0 is AssignMember's (STEPPED where it would read on, as a caller may have
// moved through the window); everything else is AssignGeneralPath's, from the start.
[[gnu::noinline]] Outcome AssignGeneral(JsContext* c, const JsInstruction& ins) {
  JsFrame& f = c->frame;
  JsValueStack* s = &f.stack;
  if (!(ins.w1 & 1) || f.phase != 0 || s->top - s->base < 4) return AssignGeneralPath(c, ins);
  JsValue* place = (JsValue*)s->block->block + (s->top - 4);
  if (place[1].w3 != 0) return AssignGeneralPath(c, ins);
  const Outcome r = AssignMember(c, place);
  return r == NEXT ? STEPPED : r;
}

// What an in-place element store leaves to release: the reference's name and the replaced value.
[[gnu::noinline]] Outcome ReleaseAfterStore(Atom name, intptr_t tag, intptr_t w1, intptr_t w2, intptr_t w3) {
  const JsValue old = {tag, w1, w2, w3};
  Atom_Release(name);
  Js_ReleaseValue(&old);
  return DONE;
}

// An Array's length entry as the fast paths find it: its first entry (made with the array) when that
// is the pair's, else what the entry index names; null when neither, and the general path decides.
// Unpinned.
[[gnu::always_inline]] inline const JsPropertyEntry* LengthEntry(JsObjectHeap* heap, const JsObject* record,
                                                                JsObjectHandle o, Atom length) {
  const JsPropertyEntry* e = PairEntryAt(heap, record->properties.first, o, length);
  return e ? e : IndexedEntry(heap, o, length);
}

// The own element entry of an element place (object, reference with its index; see OpDotRef) that a
// store may overwrite in place, found the fast way: what WritableElement admits, with the entry
// through the element block or the entry index and an Array's length as LengthEntry finds it, and
// (Reads: for a store that reads the element first) the object's class reading its entries by
// default. Null when the lookups miss or anything else holds: the general path decides.
// Unpinned; *record gets the object's record.
// (StorableEntry: all but the entry's value; StorableElement: the value too.)
template <bool Reads>
[[gnu::always_inline]] inline JsPropertyEntry* StorableEntry(JsContext* c, const JsValue* place, JsObject** record) {
  // (A reference without its name, a compact array's, left the array's slots for entries since it was
  // made: the general path names it.)
  if (place[0].tag != JS_TAG_OBJECT || place[1].tag != JS_TAG_LEFTID || place[1].w3 >= 0 || !place[1].w2)
    return nullptr;
  JsRuntime* rt = c->runtime;
  JsObjectHeap* heap = &rt->heap;
  const JsObjectHandle o = place[0].w2;
  const uint32_t index = (uint32_t)(-place[1].w3 - 1);
  JsObject* r = ElementObjectRecord(heap, o);
  if (!r) return nullptr;
  // The Array class reads its entries and attributes by default (its hooks are fixed): only the
  // other classes' hooks are read.
  const JsClassHooks* hooks = r->hooks;
  const bool array = hooks == &Jsb_ArrayClass;
  if (!array && (!hooks || hooks->getAttributes != Js_DefaultGetAttributes ||
                 (Reads && hooks->getProperty != Js_DefaultGetProperty) || hooks->putProperty != Js_DefaultPutProperty))
    return nullptr;
  // An Array's length first (of the pure checks the order is free), so that little is held across
  // the element's lookup.
  if (array) {
    const JsPropertyEntry* length = LengthEntry(heap, r, o, rt->atoms.length);
    if (!length || (length->attributes & JS_ATTR_DELETED) || length->value.tag != JS_TAG_INT ||
        (uint32_t)Js_EntryValue(nullptr, length).w1 <= index)
      return nullptr;
  }
  // A complete element block that does not name the entry has none (a new element): the entry index
  // is asked only when there is no block or it is partial.
  JsPropertyEntry* e = BlockElement(heap, r, o, index, (Atom)place[1].w2);
  if (!e && (!r->elements || r->elementsPartial)) e = IndexedEntry(heap, o, (Atom)place[1].w2);
  const uint32_t blocking = JS_ATTR_READONLY | JS_ATTR_DELETED | JS_ATTR_TYPED_MASK | JS_ATTR_HAS_SETTER;
  if (!e || (e->attributes & blocking)) return nullptr;
  *record = r;
  return e;
}

// (An entry's value that a store may replace in place: a plain one, Js_EntryHoldsPlainValue.)
template <bool Reads>
[[gnu::always_inline]] inline JsPropertyEntry* StorableElement(JsContext* c, const JsValue* place, JsObject** record) {
  JsPropertyEntry* e = StorableEntry<Reads>(c, place, record);
  return e && Js_EntryHoldsPlainValue(e) ? e : nullptr;
}

// After an element store in place into the entry e of the pair (o, name) that StorableElement gave:
// the property cache's copy of the pair follows, as Js_RefreshHeapCacheEntry has it (the pair is
// known, so the entry's own fields are not read back). The object word first: an empty slot holds
// none, and a slot of another pair is the common answer.
[[gnu::always_inline]] inline void RefreshStoredElement(JsObjectHeap* heap, JsObjectHandle o, Atom name,
                                                        const JsPropertyEntry* e) {
  JsPropertyCacheSlot& slot = heap->propertyCache[Js_PairHash(o, name) & (JS_PROPERTY_CACHE_SLOTS - 1)];
  if (slot.copy.object == o && slot.handle && slot.copy.name == name) slot.copy = *e;
}


// OpAssign's store of a value without references into an element that an Array lacks, as the general
// path makes it (StoreNewArrayElement); anything else goes the general way.
[[gnu::noinline]] Outcome AssignNewElement(JsContext* c, JsValue* place) {
  const int32_t put = StoreNewArrayElement(c, place[0].w2, place[1], place[3]);
  if (put < 0) return AssignGeneral(c, PLAIN_ASSIGN);
  if (Stopped(c)) return FAIL;
  // The put may have moved the stack: its places are found again. The value moves to the result's
  // place (the slot holds no reference), and the reference's name is let go.
  JsValueStack* s = StackOf(c);
  JsValue* p = (JsValue*)s->block->block + (s->top - 4);
  const Atom name = (Atom)p[1].w2;
  p[0] = p[3];
  s->top -= 3;
  Atom_Release(name);
  return DONE;
}

// An element store in place into the entry e that StorableElement gave for the place (the value's
// object, if any, already linked) whose replaced value or name must be let go: the value goes into
// the entry and moves from its stack place to the result's, then both are released.
[[gnu::noinline]] Outcome StoreReleasingElement(JsContext* c, JsValue* place, JsPropertyEntry* e) {
  const JsValue value = place[3];
  const Atom name = (Atom)place[1].w2;
  const JsObjectHandle o = place[0].w2;
  const JsValue old = Js_EntryValue(c->runtime, e);
  Js_SetEntryValue(e, value);
  RefreshStoredElement(&c->runtime->heap, o, name, e);
  place[0] = value;
  c->frame.stack.top -= 3;
  return ReleaseAfterStore(name, old.tag, old.w1, old.w2, old.w3);
}

// The same store where the entry's old value holds no reference and the name keeps others (the
// common case, told before anything is written, so that nothing of the old value is held): the
// name's reference is dropped in line. Else StoreReleasingElement's.
[[gnu::always_inline]] inline Outcome StoreElementInPlace(JsContext* c, JsValue* place, JsPropertyEntry* e) {
  const Atom name = (Atom)place[1].w2;
  AtomHeader* h = static_cast<AtomHeader*>(name->block);
  if (h->references <= 1 || !HoldsNoReference(e->value)) return StoreReleasingElement(c, place, e);
  // The pair is read before the entry is written, which the compiler cannot know to be apart from
  // the stack's places.
  const JsObjectHandle o = place[0].w2;
  const JsValue value = place[3];
  Js_SetEntryValue(e, value);
  RefreshStoredElement(&c->runtime->heap, o, name, e);
  place[0] = value;
  c->frame.stack.top -= 3;
  // Nothing was called, the instruction state is clear (phase 0) and no instruction was read (the
  // run loop's JSOP_ASSIGN case is the only way here): the loop reads on through its window.
  h->references--;
  return NEXT;
}

// AssignPlainElement's store of an object value: the element's object is linked to it first.
[[gnu::noinline]] Outcome AssignObjectElement(JsContext* c, JsValue* place, JsObject* record, JsPropertyEntry* e) {
  Js_LinkObjectRecord(c->runtime, record, place[3].w2);
  return StoreElementInPlace(c, place, e);
}

// OpAssign's store of a value without references into an own element that StorableElement gives,
// for a plain assignment (ins.w1 & 1) at phase 0: the value goes into the entry in place and moves
// from its stack place to the result's, and the reference's name is let go. Anything else goes the
// general way. (A number's store, the common one, calls nothing but its tail.)
[[gnu::noinline]] Outcome AssignPlainElement(JsContext* c, JsValue* place) {
  if (!HoldsNoReference(place[3]) || !HoldsNoReference(place[2])) return AssignGeneral(c, PLAIN_ASSIGN);
  if (place[0].tag == JS_TAG_OBJECT && place[1].tag == JS_TAG_LEFTID && place[1].w3 < 0) {
    // A compact array's slot below its count takes a value without references over one without
    // references in place (its attributes are 0; the object is linked to an object value).
    JsObject* r = ElementObjectRecord(&c->runtime->heap, place[0].w2);
    if (r && r->hooks == &Jsb_DenseArrayClass) {
      const MemHandle block = r->elements;
      const uint64_t index = (uint64_t)(-place[1].w3 - 1);
      // (A literal's shared block, never written in place, goes the general way too.)
      if (!block || (int64_t)index >= Jsb_DenseWritableCount(block)) return AssignNewElement(c, place);
      JsDenseSlot& at = Jsb_DenseSlots(block)[index];
      const JsValue value = place[3];
      JsDenseSlot packed;
      if (Jsb_DenseTag(at) == JS_TAG_STRING || !Jsb_PackDense(value, &packed)) return AssignNewElement(c, place);
      if (value.tag == JS_TAG_OBJECT) Js_LinkObjectRecord(c->runtime, r, value.w2);
      at = packed;
      const Atom name = (Atom)place[1].w2;
      place[0] = value;
      c->frame.stack.top -= 3;
      // A compact array's reference mostly carries no name (see OpDotRef).
      if (!name) [[likely]]
        return NEXT;
      AtomHeader* h = static_cast<AtomHeader*>(name->block);
      if (h->references > 1) [[likely]] {
        h->references--;
        return NEXT;
      }
      return ReleaseNameDone(name);
    }
  }
  JsObject* record = nullptr;
  JsPropertyEntry* e = StorableEntry<false>(c, place, &record);
  if (!e) return AssignNewElement(c, place);
  // A number over a value without references, the common store, is told by two tests of each tag.
  if (place[3].tag == JS_TAG_OBJECT || !HoldsNoReference(e->value)) {
    if (!Js_EntryHoldsPlainValue(e)) return AssignNewElement(c, place);
    if (place[3].tag == JS_TAG_OBJECT) return AssignObjectElement(c, place, record, e);
    return StoreReleasingElement(c, place, e);
  }
  return StoreElementInPlace(c, place, e);
}

// AssignPlainElement for any assignment instruction and phase.
[[gnu::noinline]] Outcome AssignElement(JsContext* c, const JsInstruction& ins, JsValue* place) {
  if (!(ins.w1 & 1) || c->frame.phase != 0) return AssignGeneral(c, ins);
  return AssignPlainElement(c, place);
}

// An assignment: at phase 0, a place whose reference carries an index (see OpDotRef) is tried as an
// element store in place; everything else goes the general way at once.
[[gnu::noinline]] Outcome OpAssign(JsContext* c, const JsInstruction& ins) {
  JsValueStack* s = StackOf(c);
  if (s->top - s->base < 4) return AssignGeneral(c, ins);
  JsValue* place = (JsValue*)s->block->block + (s->top - 4);
  if (place[1].w3 >= 0) return AssignGeneral(c, ins);
  return AssignElement(c, ins, place);
}

// The assignment of a local that WritableLocal gave, at phase 0: what OpAssign does for it. The
// value's reference moves from its stack place to the result's, and the reference's name is let go.
// A value that needs no link or copy (a number, boolean, undefined or null) over a local and a value
// slot that hold nothing to release is stored as it stands.
[[gnu::always_inline]] inline Outcome AssignLocal(JsContext* c, JsValue* place, JsValue* local) {
  if (place[3].tag <= JS_TAG_BOOLEAN && HoldsNoReference(*local) && HoldsNoReference(place[2])) [[likely]] {
    const Atom name = (Atom)place[1].w2;
    *local = place[3];
    place[0] = place[3];
    c->frame.stack.top -= 3;
    Atom_Release(name);
    return NEXT;
  }
  JsValueStack* s = StackOf(c);
  WriteLocal(c, ((JsValue*)s->block->block)[s->top - 4].w2, local, ((JsValue*)s->block->block)[s->top - 1]);
  DropAssignedPlace(c);
  return NEXT;
}

// The run loop's assignment: a local written in place (the commonest assignment), without the
// handler's call; an element place (its reference carries the index) straight to the element store,
// a member place (neither slot nor index) to the member store; anything else through OpAssign.
[[gnu::always_inline]] inline Outcome AssignStep(JsContext* c, const JsInstruction& ins) {
  const JsValueStack* s = StackOf(c);
  if ((ins.w1 & 1) && c->frame.phase == 0 && s->top - s->base >= 4) {
    JsValue* place = (JsValue*)s->block->block + (s->top - 4);
    JsValue* local = WritableLocal(c, place[0], place[1]);
    if (local) return AssignLocal(c, place, local);
    if (place[1].w3 < 0) return AssignPlainElement(c, place);
    if (place[1].w3 == 0) return AssignMember(c, place);
  }
  return OpAssign(c, ins);
}

// Reads the current value of the place whose base lies at `at` into its placeholder (at + 2): at
// phase 0 (a getter answering WAIT, its answer taken when the instruction runs again at
// JS_PHASE_COMPOUND_GETTER). A name found nowhere is a ReferenceError.
Outcome ReadPlaceValue(JsContext* c, int32_t at) {
  JsFrame& f = c->frame;
  if (f.phase == JS_PHASE_COMPOUND_GETTER) {
    JsValue held;
    Js_TakeHeldValue(c, c, &held);
    JsValue old = *At(c, at + 2);
    *At(c, at + 2) = held;
    Js_ReleaseValue(&old);
    return DONE;
  }
  JsObjectHandle base = BaseOf(c, *At(c, at));
  if (!base) {
    ThrowNotDefined(c, (Atom)At(c, at + 1)->w2);
    return FAIL;
  }
  JsValue current;
  const JsValue* local = WritableLocal(c, *At(c, at), *At(c, at + 1));
  JsObjectHandle from = base;
  const JsValue& ref = *At(c, at + 1);
  if (local) {
    current = *local;
  } else if (ref.w3 < 0 && Js_ReadPlainElement(&c->runtime->heap, &from, (uint32_t)(-ref.w3 - 1), &current) >= 0) {
    // An element reference: its plain value read without the name's lookup.
    if (Stopped(c)) return FAIL;
  } else if (!Js_GetWithGetter(c, base, (Atom)ref.w2, &current)) {
    if (!(c->flags & JS_CTX_PENDING_GETTER)) return FAIL;
    f.phase = JS_PHASE_COMPOUND_GETTER;
    return WAIT;
  }
  JsValue old = *At(c, at + 2);
  CopyValue(&current, At(c, at + 2));
  Js_ReleaseValue(&old);
  return DONE;
}

// A compound assignment's first step where its right side may change the place (JSC_COMPOUND_READ_
// PLACE): the place's value is read into its placeholder before the right side runs.
[[gnu::noinline]] Outcome CompoundReadPlace(JsContext* c, const JsInstruction& ins) {
  if (!PlaceOperands(c, ins, 3)) return FAIL;
  const int32_t n = Depth(c);
  if (!NamedReference(c, n - 2)) return FAIL;
  return ReadPlaceValue(c, n - 3);
}

// A compound assignment the general way: getters, setters, conversions and the other places.
[[gnu::noinline]] Outcome CompoundSlow(JsContext* c, const JsInstruction& ins) {
  if (!PlaceOperands(c, ins, 4)) return FAIL;
  JsFrame& f = c->frame;
  const int32_t n = Depth(c);
  if (!NamedReference(c, n - 3)) return FAIL;
  JsObjectHandle base = BaseOf(c, *At(c, n - 4));
  Atom name = (Atom)At(c, n - 3)->w2;
  if (f.phase == 0 && (ins.w1 & JSC_COMPOUND_PLACE_READ)) {
    // The placeholder holds the value read before the right side ran.
    f.phase = JS_PHASE_COMPOUND_CONVERT;
  } else if (f.phase == 0 || f.phase == JS_PHASE_COMPOUND_GETTER) {
    const Outcome read = ReadPlaceValue(c, n - 4);
    if (read != DONE) return read;
    f.phase = JS_PHASE_COMPOUND_CONVERT;
  }
  if (f.phase == JS_PHASE_COMPOUND_CONVERT) {
    const int32_t hint = HintOf(ins.tag);
    if (!Js_ConvertOperand(c, StackOf(c), n - 2, hint)) return Stopped(c) ? FAIL : WAIT;
    if (!Js_ConvertOperand(c, StackOf(c), n - 1, hint)) return Stopped(c) ? FAIL : WAIT;
    JsValue a = *At(c, n - 2), b = *At(c, n - 1), r = UNDEFINED;
    if (!Js_NumberOperator(OperatorOfCompound(ins.tag), &a, &b, c->environment, &r) &&
        !Js_BinaryOperator(c, ins.tag, &a, &b, &r))
      return FAIL;
    JsValue old = *At(c, n - 1);
    *At(c, n - 1) = r;
    Js_ReleaseValue(&old);
    f.phase = JS_PHASE_COMPOUND_SETTER;
    JsValue* local = WritableLocal(c, *At(c, n - 4), *At(c, n - 3));
    JsObject* record = nullptr;
    JsPropertyEntry* element = local ? nullptr : WritableElement(c, base, *At(c, n - 3), &record);
    if (local) {
      WriteLocal(c, base, local, r);
    } else if (element) {
      Js_ReplaceStoredValue(c->runtime, record, element, &r);
    } else {
      Outcome stored = Store(c, base, name, r);
      if (stored != DONE) return stored;
    }
  } else if (f.phase == JS_PHASE_COMPOUND_SETTER) {
    DropSetterAnswer(c);
  }
  JsValue result;
  CopyValue(At(c, n - 1), &result);
  return Replace(c, 4, result) ? DONE : FAIL;
}

// A compound assignment that is not an element's: a number local combined with a number first (the
// operator needs no conversion and the numbers hold no reference, so the result is stored in place
// and takes the four places at once: of them only the reference and the place between it and the
// operand can hold something to let go), everything else the general way.
[[gnu::noinline]] Outcome CompoundGeneral(JsContext* c, const JsInstruction& ins) {
  JsValueStack* s = StackOf(c);
  if ((ins.w1 & 1) && c->frame.phase == 0 && s->top - s->base >= 4) {
    JsValue* place = (JsValue*)s->block->block + (s->top - 4);
    JsValue* local = WritableLocal(c, place[0], place[1]);
    JsValue r;
    // The value combined: the local's, or the one its placeholder took before the right side ran.
    const JsValue* current = (ins.w1 & JSC_COMPOUND_PLACE_READ) ? &place[2] : local;
    if (local && IsNumber(*current) && IsNumber(place[3]) &&
        NumberBinary(c, OperatorOfCompound(ins.tag), *current, place[3], &r)) {
      *local = r;
      const JsValue ref = place[1], held = place[2];
      place[0] = r;
      s->top -= 3;
      ReleaseValue(ref);
      ReleaseValue(held);
      return DONE;
    }
  }
  return CompoundSlow(c, ins);
}

// The binary operator that a compound assignment applies (x op= y stores x op y), for the number
// operators' direct cases; 0 for the others, which Js_BinaryOperator answers.
inline intptr_t PlainOperator(intptr_t op) {
  switch (op) {
    case JSOP_ADD_ASSIGN: return JSOP_ADD;
    case JSOP_SUB_ASSIGN: return JSOP_SUB;
    case JSOP_MUL_ASSIGN: return JSOP_MUL;
    case JSOP_DIV_ASSIGN: return JSOP_DIV;
    case JSOP_BITAND_ASSIGN: return JSOP_BITAND;
    case JSOP_BITOR_ASSIGN: return JSOP_BITOR;
    case JSOP_BITXOR_ASSIGN: return JSOP_BITXOR;
    case JSOP_LSH_ASSIGN: return JSOP_LSH;
    case JSOP_RSH_ASSIGN: return JSOP_RSH;
    default: return 0;
  }
}

// CompoundElement past its lean path, for an own number element that StorableElement gives and a
// number operand: the operator through the general number rules (StorableElement asked again, as
// nothing has changed since), and the result takes the place's four values.
[[gnu::noinline]] Outcome CompoundElementNumbers(JsContext* c, const JsInstruction& ins, JsValue* place) {
  JsObject* record = nullptr;
  JsPropertyEntry* e = StorableElement<true>(c, place, &record);
  if (!e || !IsNumber(e->value)) return CompoundGeneral(c, ins);
  const JsValue a = Js_EntryValue(c->runtime, e), b = place[3];
  JsValue r = UNDEFINED;
  if (!NumberBinary(c, PlainOperator(ins.tag), a, b, &r) && !Js_BinaryOperator(c, ins.tag, &a, &b, &r)) return FAIL;
  Js_SetEntryValue(e, r);
  const Atom name = (Atom)place[1].w2;
  RefreshStoredElement(&c->runtime->heap, place[0].w2, name, e);
  place[0] = r;
  c->frame.stack.top -= 3;
  Atom_Release(name);
  return DONE;
}

// OpCompound's element place at phase 0: a number element that StorableElement gives, with a number
// for the second operand, is read, combined and stored in place (the operator on two numbers needs
// no conversion and allocates nothing, so the entry stays put), and the result takes the place's
// four values as the general way leaves it. The plain number operators' cases call nothing but a
// tail; the other operators and numbers are CompoundElementNumbers', anything else the general way's.
[[gnu::noinline]] Outcome CompoundElement(JsContext* c, const JsInstruction& ins, JsValue* place) {
  if (!(ins.w1 & 1) || c->frame.phase != 0 || !IsNumber(place[3]) || !HoldsNoReference(place[2]))
    return CompoundGeneral(c, ins);
  if (place[0].tag == JS_TAG_OBJECT && place[1].tag == JS_TAG_LEFTID) {
    // A number in a compact array's slot below its count: combined and stored in place.
    JsObject* r = ElementObjectRecord(&c->runtime->heap, place[0].w2);
    if (r && r->hooks == &Jsb_DenseArrayClass) {
      JsValue current;
      if (place[1].w3 >= 0 || !WritableDenseElement(c->runtime, r, -place[1].w3 - 1, &current) || !IsNumber(current))
        return CompoundGeneral(c, ins);
      JsValue result;
      if (!Js_PlainNumberOperator(PlainOperator(ins.tag), current, place[3], c->environment, &result))
        return CompoundGeneral(c, ins);
      JsDenseSlot packed;
      if (!Jsb_PackDense(result, &packed)) return CompoundGeneral(c, ins);
      Jsb_DenseSlots(r->elements)[-place[1].w3 - 1] = packed;
      const Atom name = (Atom)place[1].w2;
      place[0] = result;
      c->frame.stack.top -= 3;
      return ReleaseNameDone(name);
    }
  }
  JsObject* record = nullptr;
  JsPropertyEntry* e = StorableElement<true>(c, place, &record);
  if (!e || !IsNumber(e->value)) return CompoundGeneral(c, ins);
  JsValue r;
  if (!Js_PlainNumberOperator(PlainOperator(ins.tag), Js_EntryValue(c->runtime, e), place[3], c->environment, &r))
    return CompoundElementNumbers(c, ins, place);
  Js_SetEntryValue(e, r);
  const Atom name = (Atom)place[1].w2;
  RefreshStoredElement(&c->runtime->heap, place[0].w2, name, e);
  place[0] = r;
  c->frame.stack.top -= 3;
  AtomHeader* h = static_cast<AtomHeader*>(name->block);
  if (h->references > 1) [[likely]] {
    // Nothing was called, the instruction state is clear (phase 0) and no instruction was read: the
    // loop reads on through its window.
    h->references--;
    return NEXT;
  }
  return ReleaseNameDone(name);
}

// A compound assignment: a place whose reference carries an index (see OpDotRef) is tried as an
// element in place; everything else goes the general way at once.
[[gnu::noinline]] Outcome OpCompound(JsContext* c, const JsInstruction& ins) {
  if (ins.w1 & (JSC_COMPOUND_READ_PLACE | JSC_COMPOUND_PLACE_READ)) [[unlikely]] {
    return (ins.w1 & JSC_COMPOUND_READ_PLACE) ? CompoundReadPlace(c, ins) : CompoundGeneral(c, ins);
  }
  JsValueStack* s = StackOf(c);
  if (s->top - s->base < 4) return CompoundGeneral(c, ins);
  JsValue* place = (JsValue*)s->block->block + (s->top - 4);
  if (place[1].w3 >= 0) return CompoundGeneral(c, ins);
  return CompoundElement(c, ins, place);
}

// The own entry of a member place (base: its object, ref: its reference, carrying neither slot nor
// index) that an increment may step in place, as the default modify hook steps it: the object's
// class modifies by default, and the entry is there, live, writable and holds a number. Else null,
// and the modify hook or the general path decides. Unpinned.
[[gnu::always_inline]] inline JsPropertyEntry* SteppableMember(JsContext* c, JsObjectHandle base, const JsValue& ref) {
  if (ref.tag != JS_TAG_LEFTID || ref.w3 != 0) return nullptr;
  JsObjectHeap* heap = &c->runtime->heap;
  JsObject* record = LiveObjectRecord(heap, base);
  const JsClassHooks* hooks = record->hooks;
  if (hooks != &Js_ObjectClass && (!hooks || hooks->modifyProperty != Js_DefaultModifyProperty)) return nullptr;
  JsPropertyEntry* e = Js_PeekEntryOfRecord(heap, record, base, (Atom)ref.w2);
  if (!e || (e->attributes & (JS_ATTR_DELETED | JS_ATTR_READONLY)) || !IsNumber(e->value)) return nullptr;
  return e;
}

// The commonest increment of a member, o.n++ (++, --, either side) at phase 0 over an own integer
// entry that SteppableMember gives, whose step stays an integer, where the place's value slot holds
// no reference: the entry steps in place (the property cache's copy follows) and the result takes
// the place's three values, the reference's name let go. It calls nothing but its tail: *done is
// STEPPED unless the name's last reference is let go. False, nothing done, for anything else.
[[gnu::always_inline]] inline bool StepMemberInPlace(JsContext* c, const JsInstruction& ins, Outcome* done) {
  JsFrame& f = c->frame;
  JsValueStack* s = &f.stack;
  if (!(ins.w1 & 1) || f.phase != 0 || s->top - s->base < 3) return false;
  JsValue* place = (JsValue*)s->block->block + (s->top - 3);
  if (place[0].tag != JS_TAG_OBJECT || !place[0].w2 || !HoldsNoReference(place[2])) return false;
  JsPropertyEntry* e = SteppableMember(c, place[0].w2, place[1]);
  if (!e || e->value.tag != JS_TAG_INT) return false;
  JsValue value = Js_EntryValue(c->runtime, e), out;
  if (!StepInteger(&value, IncrementOf(c, ins.tag), &out)) return false;
  Js_SetEntryValue(e, value);
  Js_RefreshHeapCacheEntry(&c->runtime->heap, e);
  const Atom name = (Atom)place[1].w2;
  place[0] = out;
  s->top -= 2;
  AtomHeader* h = static_cast<AtomHeader*>(name->block);
  if (h->references > 1) [[likely]] {
    h->references--;
    *done = STEPPED;
  } else {
    *done = ReleaseNameDone(name);
  }
  return true;
}

// The increment of a named place that does not step where it is stored (a double or an element
// entry, a modify hook, a getter or setter, a value to convert) and the phases that answer them.
// Rare: kept out of the increment's common paths.
[[gnu::noinline, gnu::cold]] Outcome IncrementNamedPlace(JsContext* c, IncrementRequest request) {
  JsFrame& f = c->frame;
  const int32_t n = Depth(c);
  if (!NamedReference(c, n - 2)) return FAIL;
  JsObjectHandle base = BaseOf(c, *At(c, n - 3));
  Atom name = (Atom)At(c, n - 2)->w2;
  if (f.phase == 0) {
    if (!base) {
      ThrowNotDefined(c, name);
      return FAIL;
    }
    JsValue out;
    JsObject* record = nullptr;
    JsPropertyEntry* element = WritableElement(c, base, *At(c, n - 2), &record);
    if (!element) element = SteppableMember(c, base, *At(c, n - 2));
    if (element && IsNumber(element->value)) {
      // A number element or member steps where it is stored (a number holds no reference to link
      // or drop).
      JsValue number = Js_EntryValue(c->runtime, element);
      IncrementInPlace(&number, element->attributes, &request, &out);
      Js_SetEntryValue(element, number);
      Js_RefreshCacheEntry(c->runtime, element);
      return Replace(c, 3, out) ? DONE : FAIL;
    }
    if (Js_ModifyProperty(c, base, name, IncrementInPlace, &request, &out) == 1) return Replace(c, 3, out) ? DONE : FAIL;
    if (Stopped(c)) return FAIL;
    JsValue current;
    if (!Js_GetWithGetter(c, base, name, &current)) {
      if (!(c->flags & JS_CTX_PENDING_GETTER)) return FAIL;
      f.phase = JS_PHASE_INC_GETTER;
      return WAIT;
    }
    CopyValue(&current, At(c, n - 1));
    f.phase = JS_PHASE_INC_READ;
  } else if (f.phase == JS_PHASE_INC_GETTER) {
    JsValue held;
    Js_TakeHeldValue(c, c, &held);
    JsValue old = *At(c, n - 1);
    *At(c, n - 1) = held;
    Js_ReleaseValue(&old);
    f.phase = JS_PHASE_INC_READ;
  }
  if (f.phase == JS_PHASE_INC_READ) {
    if (!Js_ArgToNumber(c, StackOf(c), n - 1, nullptr)) return Stopped(c) ? FAIL : WAIT;
    f.phase = JS_PHASE_INC_COMPUTED;
  }
  JsValue old = *At(c, n - 1), one, next;
  Js_SetInt(&one, 1);
  if (!Js_PlainNumberOperator(request.delta > 0 ? JSOP_ADD : JSOP_SUB, old, one, c->environment, &next)) {
    if (request.delta > 0)
      Js_AddNumbers(&old, &one, c->environment, &next);
    else
      Js_SubtractNumbers(&old, &one, c->environment, &next);
  }
  if (f.phase == JS_PHASE_INC_COMPUTED) {
    f.phase = JS_PHASE_INC_SETTER;
    Outcome stored = Store(c, base, name, next);
    if (stored != DONE) return stored;
  } else {
    DropSetterAnswer(c);
  }
  return Replace(c, 3, request.prefix ? next : old) ? DONE : FAIL;
}

[[gnu::noinline]] Outcome OpIncrement(JsContext* c, const JsInstruction& ins) {
  Outcome stepped;
  if (StepMemberInPlace(c, ins, &stepped)) return stepped;
  if (!PlaceOperands(c, ins, 3)) return FAIL;
  JsFrame& f = c->frame;
  const int32_t n = Depth(c);
  IncrementRequest request = IncrementOf(c, ins.tag);
  if (f.phase == 0 && At(c, n - 2)->tag == JS_TAG_LEFTID && At(c, n - 2)->w3 < 0) {
    // A number in a compact array's slot below its count steps where it is stored; a hole, the end
    // or any other value is the general way's.
    JsObject* r = ElementObjectRecord(&c->runtime->heap, BaseOf(c, *At(c, n - 3)));
    const int64_t index = -At(c, n - 2)->w3 - 1;
    JsValue current, out;
    JsDenseSlot packed;
    if (r && r->hooks == &Jsb_DenseArrayClass && WritableDenseElement(c->runtime, r, index, &current) &&
        IsNumber(current) && IncrementInPlace(&current, 0, &request, &out) == 1 && Jsb_PackDense(current, &packed)) {
      Jsb_DenseSlots(r->elements)[index] = packed;
      return Replace(c, 3, out) ? DONE : FAIL;
    }
  }
  return IncrementNamedPlace(c, request);
}

// A call's method as Js_GetWithGetter's lean walk finds it, from the base's record on (record: the
// base's, resolved by the caller): along a chain of default readers, each object's name bits first,
// and where a bit is set the entry that the entry index names, checked against the stored one. The
// function classes count as default readers for every name but "arguments", which is all their
// reader answers for itself (so fn.apply and fn.call are read along the chain as well). True with
// the value when a live plain object value answers; false, having changed nothing and allocated
// nothing, for anything else (the general read then decides from the start).
[[gnu::always_inline]] inline bool PeekMethod(JsRuntime* runtime, JsObjectHandle o, const JsObject* record, Atom name,
                                              JsValue* out) {
  JsObjectHeap* heap = &runtime->heap;
  const uint64_t bit = Js_NameBit(name);
  for (;;) {
    const JsClassHooks* hooks = record->hooks;
    if (!Js_ReadsAtomByDefault(hooks, name) &&
        ((hooks != &Js_ScriptFunctionClass && hooks != &Js_NativeFunctionClass) || name == runtime->atoms.arguments))
      return false;
    if (record->nameBits & bit) {
      const JsPropertyRecord* r = Js_IndexedRecord(heap, heap->entryIndex[Js_PairHash(o, name) & (JS_ENTRY_INDEX_SLOTS - 1)]);
      if (!r || r->entry.object != o || r->entry.name != name || (r->entry.attributes & JS_ATTR_DELETED) ||
          r->entry.value.tag != JS_TAG_OBJECT)
        return false;
      *out = Js_EntryValue(runtime, &r->entry);
      return true;
    }
    o = record->proto;
    if (!o) return false;
    record = LiveObjectRecord(heap, o);
    if (!record) return false;
  }
}

// A script function's call from the run loop, its records at hand (nothing has allocated since they
// were found). Compacted code pinned now stays pinned through the call (its array only stays where
// it is meanwhile): the frame now current (the callee's, or the caller's when the call failed) then
// takes the pin over in one step when it runs other code, and keeps it when it runs the same (a
// recursion's, or a failed call's). Paged code lets go of its pins first.
[[gnu::always_inline]] inline void EnterScriptCallPinned(JsContext* c, JsObjectHandle thisObject, JsObject* thisRecord,
                                                         JsObjectHandle function, JsObject* record,
                                                         JsValueStack* stack, int32_t frameKind) {
  const JsCodeCursor& k = c->codeCursor;
  if (!k.base) Js_UnpinFrameCodeInline(c);
  Js_EnterScriptCall(c, thisObject, thisRecord, function, record, stack, frameKind);
  if (k.block != c->frame.code || !k.base) Js_RepinFrameCodeInline(c);
}

// A call or construction: the callee values and arguments are on the stack.
[[gnu::noinline]] Outcome OpCall(JsContext* c, const JsInstruction& ins, bool construct) {
  JsFrame& f = c->frame;
  const int32_t argc = (int32_t)ins.w1;
  const bool reference = (ins.w3 & 1) != 0;
  const int32_t calleeSlots = reference ? 3 : 1;
  if (argc < 0 || Depth(c) < argc + calleeSlots) {
    Js_SetErrorState(c);
    return FAIL;
  }
  const int32_t first = Depth(c) - argc - calleeSlots;
  // The call's values in place: found again after anything that may allocate.
  JsValue* values = At(c, first);
  Atom name = reference ? (Atom)values[1].w2 : nullptr;
  JsObjectHandle base = reference ? BaseOf(c, values[0]) : 0;
  // The callee as its slot holds it (a reference's slot is filled here). The base's record, once
  // resolved for the method's read, serves the test of this below while nothing has allocated.
  JsValue callee;
  JsObject* baseRecord = nullptr;
  bool baseResolved = false;
  if (reference) {
    if (f.phase == JS_PHASE_CALLEE_GETTER) {
      JsValue held;
      Js_TakeHeldValue(c, c, &held);
      JsValue old = values[2];
      values[2] = held;
      Js_ReleaseValue(&old);
      callee = held;
    } else {
      if (!base) {
        ThrowNotDefined(c, name);
        return FAIL;
      }
      if (!name) {
        // A compact array's element reference (see OpDotRef) is named for the method's read.
        if (!NameElementReference(c, first + 1)) return FAIL;
        values = At(c, first);
        name = (Atom)values[1].w2;
      }
      JsValue found;
      baseRecord = LiveObjectRecord(&c->runtime->heap, base);
      if (baseRecord && PeekMethod(c->runtime, base, baseRecord, name, &callee) && !Stopped(c)) {
        // An object value holds no reference on the stack: stored straight.
        baseResolved = true;
      } else {
        if (!Js_GetWithGetter(c, base, name, &found)) {
          if (!(c->flags & JS_CTX_PENDING_GETTER)) return FAIL;
          f.phase = JS_PHASE_CALLEE_GETTER;
          return WAIT;
        }
        CopyValue(&found, &callee);
        values = At(c, first);
      }
      // The slot's old value is copied aside only when it holds a reference to let go of.
      JsValue* slot = &values[2];
      if (slot->tag == JS_TAG_STRING || slot->tag == JS_TAG_LEFTID) {
        const JsValue old = *slot;
        *slot = callee;
        Js_ReleaseCountedValue(&old);
      } else {
        *slot = callee;
      }
    }
  } else {
    callee = values[0];
  }
  JsObject* calleeRecord = callee.tag == JS_TAG_OBJECT ? LiveObjectRecord(&c->runtime->heap, callee.w2) : nullptr;
  const JsClassHooks* hooks = calleeRecord ? calleeRecord->hooks : nullptr;
  // The script function class (constant) has both hooks, its call being Js_CallScriptFunction.
  const bool scriptCall = !construct && hooks == &Js_ScriptFunctionClass;
  if (!scriptCall && (!hooks || !hooks->call || !hooks->construct)) {
    // The errors are given a copy, so that the callee's own address escapes nowhere on the way to
    // the call.
    const JsValue shown = callee;
    if (construct)
      Js_ThrowNotConstructor(c, name, &shown);
    else
      Js_ThrowNotFunction(c, name, &shown);
    return FAIL;
  }
  JsObjectHandle thisObject = 0;
  JsObject* thisRecord = nullptr;
  if (!construct) {
    // An activation as the base (a name found in a call's variables) gives the outermost scope object.
    if (!baseResolved) baseRecord = LiveObjectRecord(&c->runtime->heap, base);
    thisObject = base;
    thisRecord = baseRecord;
    if (!base || (baseRecord && baseRecord->hooks != &Js_ObjectClass && baseRecord->hooks &&
                  baseRecord->hooks->classId == JS_CLASS_ACTIVATION)) {
      thisObject = LastScopeObject(c);
      thisRecord = nullptr;
    }
  }
  JsValueStack* stack = StackOf(c);
  stack->callArgCount = argc;
  stack->calleeSlotCount = calleeSlots;
  stack->resultSlot = first;
  // The call completes this instruction: the caller resumes after it when the callee returns.
  f.ip++;
  f.phase = 0;
  stack->conversionStep = 0;
  // The hook found above is called directly, as Js_CallFunctionObject and
  // Js_ConstructFunctionObject would after looking the class up again (the frame's kind goes to a
  // script function's entry itself, and to any other hook as the context's next frame kind).
  const int32_t frameKind = construct ? JS_FRAME_CONSTRUCT : JS_FRAME_CALL;
  const JsClassSlotFn hook = scriptCall ? Js_ToClassSlot(Js_CallScriptFunction) : construct ? hooks->construct : hooks->call;
  if (hook == Js_ToClassSlot(Js_CallScriptFunction)) {
    // A script function's call with the records found above (nothing has allocated since). The
    // callee's frame then runs the code the cursor stands on, from its first instruction, with no
    // native step: the run loop goes on there as after a jump, once it has looked at the flags
    // (which a failed entry raised).
    EnterScriptCallPinned(c, thisObject, thisRecord, callee.w2, calleeRecord, stack, frameKind);
    return JUMPED;
  }
  c->nextFrameKind = frameKind;
  if (hook == Js_ToClassSlot(Js_ConstructScript)) {
    // A script constructor's call keeps compacted code pinned in the same way (the new object's
    // allocation moves no locked array, as a script call's activation's does not).
    const JsCodeCursor& k = c->codeCursor;
    if (!k.base) Js_UnpinFrameCodeInline(c);
    Js_ConstructScriptRecord(c, callee.w2, calleeRecord, stack);
    if (k.block != c->frame.code || !k.base) Js_RepinFrameCodeInline(c);
    return MOVED;
  }
  Js_UnpinFrameCodeInline(c);
  Js_FromClassSlot<JsCallHook>(hook)(c, thisObject, callee.w2, stack);
  return MOVED;
}

// A construction without arguments (every literal's: new Object, new Array). When the callee (a
// global name's as the call's lean read finds it) is the built-in Object or Array native, its object is
// made here as the call would leave it (the callee in its slot, the call's values popped and its
// counts set on the stack, the object in the result slot, the context running again), without the
// frame the call pushes and pops; a failure ends the instruction as the call's would. Any other
// callee, or a frame state that the call's return treats otherwise, goes to the call.
[[gnu::noinline]] Outcome OpNewWithoutArguments(JsContext* c, const JsInstruction& ins) {
  JsFrame& f = c->frame;
  const bool reference = (ins.w3 & 1) != 0;
  const int32_t slots = reference ? 3 : 1;
  const int32_t first = Depth(c) - slots;
  if (first < 0 || c->frames.count <= 0 || c->frames.count >= JS_MAX_SAVED_FRAMES ||
      (f.flags & JS_FRAMEF_CONVERTING) || c->result.tag != JS_TAG_UNDEFINED)
    return OpCall(c, ins, true);
  JsRuntime* runtime = c->runtime;
  JsValue callee;
  if (reference) {
    // A literal's callee is a name the global object holds: a member (new a.B()) or a name found
    // elsewhere goes to the call at once, without a second read of its callee there.
    const JsObjectHandle base = BaseOf(c, *At(c, first));
    const JsEnvironment* env = c->environment;
    const JsObject* baseRecord =
        base && f.phase == 0 && env && base == env->globalObject ? Js_ObjectRecord(runtime, base) : nullptr;
    if (!baseRecord || !PeekMethod(runtime, base, baseRecord, (Atom)At(c, first + 1)->w2, &callee) || Stopped(c))
      return OpCall(c, ins, true);
  } else {
    callee = *At(c, first);
  }
  const JsObject* record = callee.tag == JS_TAG_OBJECT ? Js_ObjectRecord(runtime, callee.w2) : nullptr;
  if (!record || record->hooks != &Js_NativeFunctionClass) return OpCall(c, ins, true);
  if (reference) {
    // An object value holds no reference on the stack: stored straight, as the call stores it.
    JsValue old = *At(c, first + 2);
    *At(c, first + 2) = callee;
    Js_ReleaseValue(&old);
  }
  JsObjectHandle made = 0;
  const int32_t r = Jsb_ConstructWithoutArguments(c, callee.w2, record, &made, (int32_t)ins.w2);
  if (r < 0) return OpCall(c, ins, true);
  JsValueStack* stack = StackOf(c);
  stack->callArgCount = 0;
  stack->calleeSlotCount = slots;
  stack->resultSlot = first;
  if (r == 0) {
    f.ip++;
    f.phase = 0;
    stack->conversionStep = 0;
    return MOVED;
  }
  Js_PopCallValues(stack);
  StoreCallResult(c, first, ObjectValue(c, made));
  c->state = JS_STATE_RUNNING;
  return DONE;
}

// A global name followed by its construction without arguments (every literal's: new Object, new
// Array), both at once when the name is a plain global holding the built-in Object or Array native:
// its new object is pushed as the construction leaves it, without the name's place in between, and
// the frame's ip moves over both. An array literal whose elements are all constants (its first
// initialiser, in the window, carries the literal's shared block, Jsb_StoreSharedElements) gets
// them at once, the frame's ip moving over their instructions as well. A failure of the
// construction ends the name's instruction; false leaves both instructions to their own cases
// (nothing done).
[[gnu::noinline]] bool ConstructNamed(JsContext* c, const JsInstruction* at, const JsInstruction* end, Outcome* out) {
  const JsInstruction& ins = at[0];
  const JsInstruction& construct = at[1];
  JsFrame& f = c->frame;
  const JsEnvironment* env = c->environment;
  if (!ins.w2 || !env || f.phase != 0 || c->frames.count <= 0 || c->frames.count >= JS_MAX_SAVED_FRAMES ||
      (f.flags & JS_FRAMEF_CONVERTING) || c->result.tag != JS_TAG_UNDEFINED || Stopped(c))
    return false;
  JsRuntime* runtime = c->runtime;
  JsValue callee = UNDEFINED;
  if (LeanNameWalk<true>(c, (Atom)ins.w2, &callee) != env->globalObject || callee.tag != JS_TAG_OBJECT) return false;
  const JsObject* record = Js_ObjectRecord(runtime, callee.w2);
  if (!record || record->hooks != &Js_NativeFunctionClass) return false;
  // The literal's instructions: the index 0, the first constant, its initialiser.
  const MemHandle shared = end - at > 4 && at[4].tag == JSOP_INIT_PROP && at[2].tag == JSOP_INT && at[2].w1 == 0
                               ? (MemHandle)at[4].w2
                               : nullptr;
  JsObjectHandle made = 0;
  const int32_t r = Jsb_ConstructWithoutArguments(c, callee.w2, record, &made, shared ? 0 : (int32_t)construct.w2);
  if (r < 0) return false;
  if (r == 0) {
    *out = FAIL;
    return true;
  }
  int32_t elements = 0;
  if (shared && (elements = Jsb_StoreSharedElements(c, made, shared)) < 0) {
    // The elements go one by one: their room as the construction would have made it.
    Jsb_ReserveDenseElements(runtime, made, (int32_t)construct.w2);
    elements = 0;
  }
  c->state = JS_STATE_RUNNING;
  if (!PushOwned(c, ObjectValue(c, made))) {
    *out = FAIL;
    return true;
  }
  // The run loop's step passes the construction (and the elements' instructions stored).
  f.ip += 1 + 3 * elements;
  *out = DONE;
  return true;
}

[[gnu::noinline]] Outcome OpFunction(JsContext* c, const JsInstruction& ins) {
  JsRuntime* runtime = c->runtime;
  MemHandle code = (MemHandle)ins.w2;
  MemHandle scope = c->frame.scopeChain;
  JsObjectHandle nameObject = 0;
  bool added = false;
  if (Jsc_PeekKind(code) == JSC_KIND_FUNCTION_EXPRESSION && Mem_PeekWord1(code)) {
    nameObject = Js_NewObjectLike(c, Holder(c), JS_LEVEL_SCRIPT);
    if (!nameObject) return FAIL;
    scope = Js_NewIdListNode(nameObject, scope);
    if (!scope) {
      Js_AddObjectRef(runtime, nameObject, -1);
      Js_SetErrorState(c);
      return FAIL;
    }
    added = true;
  }
  JsObjectHandle function = Js_NewScriptFunction(c, Holder(c), JS_LEVEL_SCRIPT, code, scope);
  if (added) Js_AddIdListRef(scope, -1);
  bool ok = function != 0;
  if (ok && nameObject) {
    JsValue v = ObjectValue(c, function);
    ok = Js_DefaultPutProperty(c, nameObject, (Atom)Mem_PeekWord1(code), &v, JS_ATTR_READONLY | JS_ATTR_PERMANENT);
  }
  if (nameObject) Js_AddObjectRef(runtime, nameObject, -1);
  if (ok) ok = PushOwned(c, ObjectValue(c, function));
  if (function) Js_AddObjectRef(runtime, function, -1);
  return ok ? DONE : FAIL;
}

// OpId past its lean path (peeked: the plain read without a hook was tried and found nothing, so
// that a name read of that kind walks the general way at once).
// The end of a name read's fused operator (the name, its second operand, the operator) once its
// result is known: the jump after it (jump: that instruction, or null when the operator has none)
// taken or passed on the result's truth, else the result pushed.
[[gnu::always_inline]] inline Outcome EndFusedOperator(JsContext* c, JsValue result, const JsInstruction* jump) {
  JsFrame& f = c->frame;
  if (jump && (jump->tag == JSOP_JT || jump->tag == JSOP_JF)) {
    const bool truth = Truth(result);
    Js_ReleaseValue(&result);
    f.ip += 3;
    if (truth == (jump->tag == JSOP_JT)) return JumpOut(c, (int32_t)jump->w1, (int32_t)jump->w2);
    f.ip++;
    f.phase = 0;
    return JUMPED;
  }
  if (!PushOwned(c, result)) return FAIL;
  f.ip += 3;
  f.phase = 0;
  return JUMPED;
}

[[gnu::noinline]] Outcome OpIdGeneral(JsContext* c, const JsInstruction& ins, bool peeked) {
  JsFrame& f = c->frame;
  JsValue v;
  if (peeked) {
    const Outcome r = ReadScopeName(c, (Atom)ins.w2, &v);
    if (r == WAIT) {
      f.phase = JS_PHASE_ID_GETTER;
      return WAIT;
    }
    if (r == FAIL) return FAIL;
    return PushCopy(c, v) ? DONE : FAIL;
  }
  if (f.phase == JS_PHASE_ID_GETTER) {
    TakeHeldInto(c, &v);
    return PushOwned(c, v) ? DONE : FAIL;
  }
  if (ins.w1 & JSC_HINT_FUSED_COMPARE) {
    JsInstruction second, op;
    if (Fetch(c, f.ip + 1, &second) && Fetch(c, f.ip + 2, &op) &&
        IsBinaryOperator(op.tag) && (IsLiteral(second.tag) || second.tag == JSOP_ID)) {
      JsValue a;
      Outcome r = ReadIdentifier(c, ins, &a);
      if (r == WAIT) {
        f.phase = JS_PHASE_ID_GETTER;
        return WAIT;
      }
      if (r == FAIL) return FAIL;
      if (a.tag == JS_TAG_OBJECT) return PushCopy(c, a) ? DONE : FAIL;
      JsValue b;
      bool haveB = IsLiteral(second.tag);
      if (haveB) b = Js_InstructionValue(second);
      else haveB = PeekIdentifier(c, second, &b);
      if (!haveB) return PushCopy(c, a) ? DONE : FAIL;
      if (b.tag == JS_TAG_OBJECT) {
        if (!PushCopy(c, a) || !PushCopy(c, b)) return FAIL;
        f.ip += 2;
        f.phase = 0;
        return JUMPED;
      }
      JsValue result = UNDEFINED;
      const bool computed = NumberBinary(c, op.tag, a, b, &result) || Js_EqualityByTags(op.tag, a, b, &result) ||
                            Js_BinaryOperator(c, op.tag, &a, &b, &result);
      // A string that a class's reader made for this read is held by nothing once used (unless the
      // result is that string).
      if (!(result.tag == JS_TAG_STRING && result.w1 == a.w1)) Js_FreeStringIfUnused(&a);
      if (!computed) return FAIL;
      JsInstruction jump;
      const bool jumps = (op.w1 & JSC_HINT_FUSED_JUMP) && Fetch(c, f.ip + 3, &jump);
      return EndFusedOperator(c, result, jumps ? &jump : nullptr);
    }
  }
  Outcome r = ReadIdentifier(c, ins, &v);
  if (r == WAIT) {
    f.phase = JS_PHASE_ID_GETTER;
    return WAIT;
  }
  if (r == FAIL) return FAIL;
  return PushCopy(c, v) ? DONE : FAIL;
}

// A value that holds a reference, read into the free place above the top: the place takes a copy
// of its own and the top moves over it.
[[gnu::noinline]] Outcome PushCountedInPlace(JsContext* c, JsValue* place) {
  JsValue copy;
  CopyValue(place, &copy);
  *place = copy;
  StackOf(c)->top++;
  return DONE;
}

// OpIdPeek's read past the lean walk: PeekTableName's walk into the same place, pushed as OpIdPeek
// pushes; a name neither finds is OpIdGeneral's, which walks the general way at once.
[[gnu::noinline]] Outcome OpIdPeekTable(JsContext* c, const JsInstruction& ins, JsValue* place) {
  if (!PeekTableName(c, (Atom)ins.w2, place)) return OpIdGeneral(c, ins, true);
  if (!HoldsNoReference(*place)) return PushCountedInPlace(c, place);
  StackOf(c)->top++;
  return NEXT;
}

// OpId's plain read of a name (ins: no resolved local, no fused operator, at phase 0) straight into
// the free place above the top when the stack has room: the read allocates nothing, so the place
// stays where it is, and it writes the place only when it finds the name. A value without
// references is pushed by moving the top (NEXT: nothing that could raise a flag ran, and no
// instruction was read, so the run loop reads on through its window). The lean walk asks first,
// in line in a path that calls nothing but its tail; anything it does not answer for is
// OpIdPeekTable's. Out of OpId's line, so that OpId's other paths save no registers for the walk.
[[gnu::noinline]] Outcome OpIdPeek(JsContext* c, const JsInstruction& ins) {
  JsValueStack* s = StackOf(c);
  JsValueStackHeader* h = (JsValueStackHeader*)s->block->block;
  if ((intptr_t)(s->top + 1) * (intptr_t)sizeof(JsValue) > h->capacity) return OpIdGeneral(c, ins, false);
  JsValue* place = (JsValue*)h + s->top;
  if (!LeanNameWalk<true>(c, (Atom)ins.w2, place)) return OpIdPeekTable(c, ins, place);
  if (!HoldsNoReference(*place)) return PushCountedInPlace(c, place);
  s->top++;
  return NEXT;
}

// fn.apply(thisArg, arguments) as the call after a lazy "arguments" read makes it, where the
// arguments object would only be spread out again: a script function applied with an object as its
// this, by a call whose method (read as the call will read it) is the built-in apply. The function is
// entered straight from this frame with the values the arguments object would hold pushed as the
// call's arguments (those past the formal parameters as this frame's call passed them, the others
// the parameters' current values), the call's four slots below them (the function, the method's
// name, the callee's slot, thisArg) going with them when it returns; neither the arguments object
// nor apply's frame is made, and "arguments" stays lazy here. False, having changed nothing, in any
// other case: the read and the call then go their own ways.
[[gnu::noinline]] bool ApplyOwnArguments(JsContext* c, const JsObject* activationRecord) {
  JsFrame& f = c->frame;
  JsRuntime* runtime = c->runtime;
  const JsInstruction* call = Peek(c, f.ip + 1);
  if (!call || call->tag != JSOP_CALL || call->w1 != 2 || !(call->w3 & 1)) return false;
  JsValueStack* s = StackOf(c);
  if (s->top - s->base < 4 || s->elementSize != (int32_t)sizeof(JsValue) || c->frames.count < 1 ||
      (int32_t)Js_ObjectValueW1(activationRecord) != c->frames.count)
    return false;
  JsValue* place = (JsValue*)s->block->block + (s->top - 4);
  if (place[0].tag != JS_TAG_OBJECT || place[3].tag != JS_TAG_OBJECT || !place[3].w2 || !place[1].w2) return false;
  const JsObjectHandle target = place[0].w2;
  JsObject* targetRecord = Js_ObjectRecord(runtime, target);
  JsValue method;
  if (!targetRecord || targetRecord->hooks != &Js_ScriptFunctionClass ||
      !PeekMethod(runtime, target, targetRecord, (Atom)place[1].w2, &method))
    return false;
  const JsObject* methodRecord = Js_ObjectRecord(runtime, method.w2);
  if (!methodRecord || methodRecord->hooks != &Js_NativeFunctionClass ||
      !Js_ObjectValueHasTag(methodRecord, JS_TAG_NATIVE_FUNCTION) || !Js_ObjectValueW3(methodRecord) ||
      ((const JsCtorSpec*)Js_ObjectValueW3(methodRecord))->impl != Jsb_FunctionApply)
    return false;
  // The values of this frame's call, as the frame that made it holds them.
  const JsFrame* made = (const JsFrame*)Arena_Resolve(&c->frames.arena, Js_SavedFrameHandle(c->frames.count - 1));
  if (!made || !made->stack.block || made->stack.elementSize != (int32_t)sizeof(JsValue)) return false;
  const int32_t actual = made->stack.callArgCount > 0 ? made->stack.callArgCount : 0;
  if (made->stack.top - made->stack.base < actual) return false;
  const JsValueStackHeader* h = (const JsValueStackHeader*)s->block->block;
  if ((intptr_t)(s->top + actual) * (intptr_t)sizeof(JsValue) > h->capacity) return false;
  // An argument that a formal parameter names is that parameter's value now, found before anything
  // is written.
  const JscWordList formals = ((const JsCodeBlock*)f.code->block)->parameters;
  const int32_t named = formals.count < actual ? formals.count : actual;
  for (int32_t i = 0; i < named; i++) {
    const JsVarEntry* e = Js_VarTableFind(f.localTable, (Atom)Jsc_ListWordAt(&formals, i), nullptr);
    if (!e || (e->attributes & JS_ATTR_DELETED) || e->value.tag == JS_TAG_DELAY_OBJECT ||
        e->value.tag == JS_TAG_GETSET)
      return false;
  }
  // Copying values allocates nothing: the value array and the records found above stay put.
  JsValue* slot = place + 2;
  if (slot->tag == JS_TAG_STRING || slot->tag == JS_TAG_LEFTID) {
    const JsValue old = *slot;
    *slot = method;
    Js_ReleaseCountedValue(&old);
  } else {
    *slot = method;
  }
  JsValue* values = (JsValue*)s->block->block;
  const JsValue* passed = (const JsValue*)made->stack.block->block + (made->stack.top - actual);
  for (int32_t i = 0; i < actual; i++) {
    const JsValue* v = i < named ? &Js_VarTableFind(f.localTable, (Atom)Jsc_ListWordAt(&formals, i), nullptr)->value
                                 : &passed[i];
    CopyValue(v, &values[s->top++]);
  }
  s->callArgCount = actual;
  s->calleeSlotCount = 4;
  s->resultSlot = (int32_t)(place - values) - s->base;
  // The call completes both instructions: the frame resumes after the call when the function returns.
  f.ip += 2;
  s->conversionStep = 0;
  const JsObjectHandle thisObject = place[3].w2;
  EnterScriptCallPinned(c, thisObject, Js_ObjectRecord(runtime, thisObject), target, targetRecord, s, JS_FRAME_CALL);
  return true;
}

// A resolved local without a fused comparison whose slot holds a lazy value (an "arguments" not
// made yet), read where the frame noted its own activation's variables (so that the chain starts at
// that activation's node, with the table the note names): the general read would find the name's
// entry in that table first on the chain, then, through the fast activation whose record holds the
// same table, have its class make the value from the activation on. That last step is taken here at
// once, the walks that lead to it skipped. Anything else is OpIdGeneral's.
[[gnu::noinline]] Outcome OpIdLazyLocal(JsContext* c, const JsInstruction& ins) {
  JsFrame& f = c->frame;
  const Atom name = (Atom)ins.w2;
  const JsObjectHandle activation = f.activation;
  const JsObject* record = activation && name && !Stopped(c) ? Js_ObjectRecord(c->runtime, activation) : nullptr;
  if (record && record->hooks == &Js_SlotActivationClass && Js_ObjectValueHasTag(record, JS_TAG_PRIVATE) &&
      (MemHandle)Js_ObjectValueW2(record) == f.localTable) {
    const JsVarEntry* e = Js_VarTableFind(f.localTable, name, nullptr);
    if (e && !(e->attributes & JS_ATTR_DELETED) && e->value.tag == JS_TAG_DELAY_OBJECT) {
      if (ApplyOwnArguments(c, record)) return MOVED;
      // The first hook asked, the activation's own class's read, answers for its live entry.
      JsValue v;
      Js_ReadActivationEntry(c, activation, name, e, &v);
      if (!GetterOrValue(c, activation, &v)) {
        if (!(c->flags & JS_CTX_PENDING_GETTER)) return FAIL;
        f.phase = JS_PHASE_ID_GETTER;
        return WAIT;
      }
      return PushCopy(c, v) ? DONE : FAIL;
    }
  }
  return OpIdGeneral(c, ins, false);
}

// A resolved local's fused operator whose first operand, the local's value a, holds no reference
// (a number the run loop's fused case left, undefined, null, a boolean) and whose second is a literal
// that holds none either, both lying in the cursor's window: what OpIdGeneral's fused operator
// gives, its operands read in place instead of fetched. Anything else is OpIdGeneral's.
[[gnu::noinline]] Outcome OpIdLocalOperator(JsContext* c, const JsInstruction& ins, const JsValue a) {
  JsFrame& f = c->frame;
  const JsCodeCursor& k = c->codeCursor;
  const uint32_t at = (uint32_t)(f.ip + 1) - (uint32_t)k.window.first;
  if (k.block == f.code && at < k.window.span && at + 1 < k.window.span) {
    const JsValue b = Js_PlainInstructionValue(k.window.at[at]);
    const JsInstruction& op = k.window.at[at + 1];
    if (b.tag <= JS_TAG_BOOLEAN && IsBinaryOperator(op.tag)) {
      JsValue result = UNDEFINED;
      const bool strict = op.tag == JSOP_STRICT_EQ || op.tag == JSOP_STRICT_NE;
      if ((strict || op.tag == JSOP_EQ || op.tag == JSOP_NE) && a.tag >= JS_TAG_UNDEFINED && b.tag >= JS_TAG_UNDEFINED) {
        // Equality among undefined, null and the booleans, the commonest case: equal tags with equal
        // truth values, or undefined and null loosely.
        const bool equal = a.tag == b.tag ? a.tag != JS_TAG_BOOLEAN || (a.w1 != 0) == (b.w1 != 0)
                                          : !strict && a.tag != JS_TAG_BOOLEAN && b.tag != JS_TAG_BOOLEAN;
        result = Js_BooleanValue(equal == (op.tag == JSOP_EQ || op.tag == JSOP_STRICT_EQ));
      } else if (!NumberBinary(c, op.tag, a, b, &result) && !Js_EqualityByTags(op.tag, a, b, &result) &&
                 !Js_BinaryOperator(c, op.tag, &a, &b, &result)) {
        return FAIL;
      }
      // The jump after the operator in the window as well, else fetched.
      JsInstruction fetched;
      const JsInstruction* jump = nullptr;
      if (op.w1 & JSC_HINT_FUSED_JUMP) {
        if (at + 2 < k.window.span)
          jump = &k.window.at[at + 2];
        else if (Fetch(c, f.ip + 3, &fetched))
          jump = &fetched;
      }
      return EndFusedOperator(c, result, jump);
    }
  }
  return OpIdGeneral(c, ins, false);
}

// A resolved local's read that the run loop left here: one holding an object (an operand of
// instanceof or of a comparison with an object, which the loop's fused cases do not take) is what
// OpIdGeneral pushes for it, whether the fused operator applies or not, pushed in place when the
// stack has room; read where the frame noted its own activation's variables (LocalSlot's first
// way), in a path that calls nothing but its tail. A fused operator on a value without references
// is OpIdLocalOperator's, a lazy value OpIdLazyLocal's; everything else OpIdGeneral's.
[[gnu::always_inline]] inline Outcome OpIdLocal(JsContext* c, const JsInstruction& ins) {
  const JsFrame& f = c->frame;
  const intptr_t offset = ins.w3;
  if (f.phase == 0 && (uintptr_t)offset < (uintptr_t)(uint32_t)f.localEnd && f.localTable->block == f.localBlock) {
    const JsValue* slot = (const JsValue*)(f.localBlock + offset);
    if (slot->tag == JS_TAG_OBJECT && PushInPlace(c, *slot)) return STEPPED;
    if (slot->tag <= JS_TAG_BOOLEAN && (ins.w1 & JSC_HINT_FUSED_COMPARE)) return OpIdLocalOperator(c, ins, *slot);
    if (slot->tag == JS_TAG_DELAY_OBJECT && !(ins.w1 & JSC_HINT_FUSED_COMPARE)) return OpIdLazyLocal(c, ins);
  }
  return OpIdGeneral(c, ins, false);
}

// A name read: a resolved local is OpIdLocal's; the commonest kind of the others, a name read
// without a fused operator at phase 0 (an enclosing call's variable, a global), is OpIdPeek's;
// everything else is OpIdGeneral's.
[[gnu::noinline]] Outcome OpId(JsContext* c, const JsInstruction& ins) {
  if (ins.w1 & JSC_HINT_LOCAL) return OpIdLocal(c, ins);
  if ((ins.w1 & JSC_HINT_FUSED_COMPARE) || !ins.w2 || c->frame.phase != 0)
    return OpIdGeneral(c, ins, false);
  return OpIdPeek(c, ins);
}

// OpId's fused operator where both operands are numbers read without side effects (the first a
// resolved local) and the number operators answer: what OpId does for it, without the handler's
// call; false leaves every other case to OpId, which reads again. When the instructions it reads lie
// before the window's end (end: the run loop's), they are read straight after ins, and an answer
// that the loop goes on after (a push, an untaken jump) ends NEXT with at on the last instruction
// read; else they are peeked and the answer ends JUMPED.
[[gnu::always_inline]] inline bool FusedLocalOperator(JsContext* c, const JsInstruction*& at, const JsInstruction* end,
                                                      Outcome* r) {
  JsFrame& f = c->frame;
  const JsInstruction& ins = *at;
  const JsValue* slot = LocalSlot(c, ins.w3, nullptr);
  if (!slot || !IsNumber(*slot)) return false;
  const bool near = &ins + 3 < end;
  const JsInstruction *second, *op;
  if (near) {
    second = &ins + 1;
    op = &ins + 2;
  } else if (!(second = PeekAhead(c, f.ip + 1)) || !(op = PeekAhead(c, f.ip + 2))) {
    return false;
  }
  const JsValue a = *slot;
  JsValue b;
  if (IsLiteral(second->tag))
    b = Js_InstructionValue(*second);
  else if (second->tag != JSOP_ID || !PeekIdentifier(c, *second, &b))
    return false;
  JsValue result;
  if (!IsNumber(b) || !NumberBinary(c, op->tag, a, b, &result)) return false;
  const JsInstruction* jump;
  if ((op->w1 & JSC_HINT_FUSED_JUMP) && (jump = near ? &ins + 3 : PeekAhead(c, f.ip + 3)) &&
      (jump->tag == JSOP_JT || jump->tag == JSOP_JF)) {
    const bool truth = Truth(result);
    f.ip += 3;
    if (truth == (jump->tag == JSOP_JT)) {
      *r = JumpOut(c, (int32_t)jump->w1, (int32_t)jump->w2);
      return true;
    }
    if (near) {
      at = jump;
      *r = NEXT;
      return true;
    }
    f.ip++;
    f.phase = 0;
    *r = JUMPED;
    return true;
  }
  if (near && PushInPlace(c, result)) {
    f.ip += 2;
    at = op;
    *r = NEXT;
    return true;
  }
  if (!PushOwned(c, result)) {
    *r = FAIL;
    return true;
  }
  f.ip += 3;
  f.phase = 0;
  *r = JUMPED;
  return true;
}

// PushNamePlace where the array must grow.
[[gnu::noinline]] Outcome PushNamePlaceGrowing(JsContext* c, JsObjectHandle base, Atom name, intptr_t slot) {
  const JsValue object = base ? ObjectValue(c, base) : NULL_VALUE;
  const JsValue ref = {JS_TAG_LEFTID, 0, (intptr_t)name, slot};
  return PushOwned(c, object) && PushCopy(c, ref) && PushOwned(c, UNDEFINED) ? DONE : FAIL;
}

// Pushes the place of a name: its base object (null when none has it), a reference to the name
// (slot: its w3) and the value slot. With room for the three they are written in place, word by
// word (the reference takes its name's reference).
[[gnu::always_inline]] inline Outcome PushNamePlace(JsContext* c, JsObjectHandle base, Atom name, intptr_t slot) {
  JsValueStack* s = StackOf(c);
  JsValue* values = (JsValue*)s->block->block;
  if ((intptr_t)(s->top + 3) * (intptr_t)sizeof(JsValue) <= ((JsValueStackHeader*)values)->capacity) {
    JsValue* p = values + s->top;
    p[0].tag = base ? JS_TAG_OBJECT : JS_TAG_NULL;
    p[0].w1 = base ? (intptr_t)c->runtime : 0;
    p[0].w2 = base;
    p[0].w3 = 0;
    p[1].tag = JS_TAG_LEFTID;
    p[1].w1 = 0;
    p[1].w2 = (intptr_t)name;
    p[1].w3 = slot;
    Atom_Retain(name);
    p[2].tag = JS_TAG_UNDEFINED;
    p[2].w1 = 0;
    p[2].w2 = 0;
    p[2].w3 = 0;
    s->top += 3;
    return NEXT;
  }
  return PushNamePlaceGrowing(c, base, name, slot);
}

// A plain place of a resolved local (no fused increment): what OpLeftId pushes for it, or false when
// the slot does not resolve (OpLeftId then looks the name up).
[[gnu::always_inline]] inline bool LeftLocal(JsContext* c, const JsInstruction& ins, Outcome* r) {
  JsObjectHandle base = 0;
  if (!LocalSlot(c, ins.w3, &base)) return false;
  *r = PushNamePlace(c, base, (Atom)ins.w2, ins.w3 + 1);
  return true;
}

// The end of AssignPureLocal once the run's value is known (p: the assignment): the local, when it
// is one that WritableLocal gives and holds nothing to release, takes the value, and the value is
// pushed where the place would have stood when the stack has room. p, or null with nothing written.
[[gnu::always_inline]] inline const JsInstruction* StorePureLocal(JsContext* c, const JsInstruction* at,
                                                                   const JsInstruction* p, const JsValue& value) {
  JsFrame& f = c->frame;
  if (!(p->w1 & 1)) return nullptr;
  JsObjectHandle owner = 0;
  JsValue* local = LocalSlot(c, at->w3, &owner);
  if (!local || !owner || owner != f.activation || !HoldsNoReference(*local)) return nullptr;
  const JsVarEntry* e = (const JsVarEntry*)((uint8_t*)local - offsetof(JsVarEntry, value));
  const uint32_t blocking = JS_ATTR_READONLY | JS_ATTR_DELETED | JS_ATTR_TYPED_MASK | JS_ATTR_HAS_SETTER;
  if (e->name != (Atom)at->w2 || (e->attributes & blocking)) return nullptr;
  JsValueStack* s = StackOf(c);
  JsValueStackHeader* h = (JsValueStackHeader*)s->block->block;
  if ((intptr_t)(s->top + 1) * (intptr_t)sizeof(JsValue) > h->capacity) return nullptr;
  *local = value;
  ((JsValue*)h)[s->top++] = value;
  f.ip += (int32_t)(p - at);
  return p;
}

// AssignPureLocal's way for a long run (JSC_HINT_PURE_LONG) assigned to a local that holds an int
// now, which mostly takes an int again: when every read and constant is an int and every operator
// gives an int but the last, which may give any value, the value is worked out on bare ints, the
// bit operators here as the int operators work them out, the others by those operators, and stored
// as AssignPureLocal stores it. Null, nothing written, when anything else comes (AssignPureLocal then
// works the value out on whole values).
[[gnu::noinline]] const JsInstruction* AssignPureIntegers(JsContext* c, const JsInstruction* at,
                                                          const JsInstruction* end) {
  const NotedLocals locals = FrameNotedLocals(c);
  const JsValue* now = RunLocal(c, locals, at->w3);
  if (!now || now->tag != JS_TAG_INT) return nullptr;
  enum { DEPTH = 6 };
  int32_t ints[DEPTH];
  int32_t depth = 0;
  for (const JsInstruction* p = at + 1;; p++) {
    if (p >= end) return nullptr;
    const uint8_t op = p->tag;
    if (op == JSOP_INT) {
      if (depth == DEPTH) return nullptr;
      ints[depth++] = (int32_t)p->w1;
      continue;
    }
    if (op == JSOP_ID) {
      if (depth == DEPTH) return nullptr;
      const JsValue* slot = (p->w1 & JSC_HINT_LOCAL) ? RunLocal(c, locals, p->w3) : nullptr;
      if (slot) {
        if (slot->tag != JS_TAG_INT) return nullptr;
        ints[depth++] = (int32_t)slot->w1;
      } else {
        JsValue v;
        if (!p->w2 || !PeekTableName(c, (Atom)p->w2, &v) || v.tag != JS_TAG_INT) return nullptr;
        ints[depth++] = (int32_t)v.w1;
      }
      continue;
    }
    // A run without an operator is left to AssignPureLocal, which copies its value as it stands.
    if (depth < 2 || p + 1 >= end) return nullptr;
    const int32_t x = ints[depth - 2], y = ints[depth - 1];
    JsValue out;
    switch (op) {
      case JSOP_BITAND: out = Js_IntValue(x & y); break;
      case JSOP_BITOR: out = Js_IntValue(x | y); break;
      case JSOP_BITXOR: out = Js_IntValue(x ^ y); break;
      case JSOP_LSH: out = Js_IntValue((int32_t)((uint32_t)x << (y & 31))); break;
      case JSOP_RSH: out = Js_IntValue(x >> (y & 31)); break;
      default:
        // (Any other opcode is no integer operator: the operator's own table refuses it.)
        if (!Js_IntegerOperator(op, Js_IntValue(x), Js_IntValue(y), c->environment, &out)) return nullptr;
    }
    depth--;
    if (p[1].tag == JSOP_ASSIGN) return depth == 1 ? StorePureLocal(c, at, p + 1, out) : nullptr;
    if (out.tag != JS_TAG_INT) return nullptr;
    ints[depth - 1] = (int32_t)out.w1;
  }
}

// A resolved local's assignment whose value the instructions between its place and the assignment
// work out without side effects (slot resolution hints them, JSC_HINT_PURE_ASSIGN: reads of names,
// constants without references and numeric operators): when they all lie before the window's end,
// every value read is a number, a boolean, undefined or null, the number operators answer each
// operator on two numbers, the local is one that WritableLocal gives and holds nothing to release,
// and the stack has room, the local takes the value and the value is pushed where the place would
// have stood, as the place's push, the instructions and AssignLocal's plain store leave them. The
// assignment's instruction, for the loop to step past; null, nothing written, leaves everything to
// the instructions one by one.
[[gnu::noinline]] const JsInstruction* AssignPureLocal(JsContext* c, const JsInstruction* at, const JsInstruction* end) {
  JsFrame& f = c->frame;
  if (f.phase != 0 || f.stack.conversionStep != 0) return nullptr;
  if (at->w1 & JSC_HINT_PURE_LONG) {
    if (const JsInstruction* p = AssignPureIntegers(c, at, end)) return p;
  }
  enum { DEPTH = 6 };
  JsValue values[DEPTH];
  int32_t depth = 0;
  const JsInstruction* p = at + 1;
  for (;; p++) {
    if (p >= end) return nullptr;
    const intptr_t op = p->tag;
    if ((uintptr_t)op <= (uintptr_t)JSOP_BOOLEAN) {
      if (depth == DEPTH) return nullptr;
      values[depth++] = Js_PlainInstructionValue(*p);
    } else if (op == JSOP_ID) {
      if (depth == DEPTH || !PeekIdentifier(c, *p, &values[depth]) || values[depth].tag > JS_TAG_BOOLEAN)
        return nullptr;
      depth++;
    } else if (op == JSOP_ASSIGN) {
      break;
    } else if ((uintptr_t)(op - JSOP_NE) <= (uintptr_t)(JSOP_SUB - JSOP_NE)) {
      if (depth < 2) return nullptr;
      JsValue& a = values[depth - 2];
      const JsValue& b = values[depth - 1];
      depth--;
      if (Js_PlainNumberOperator(op, a, b, c->environment, &a)) [[likely]]
        continue;
      JsValue result;
      if (!IsNumber(a) || !IsNumber(b) || !GeneralNumberBinary(c, op, a, b, &result)) return nullptr;
      a = result;
    } else {
      return nullptr;
    }
  }
  if (depth != 1) return nullptr;
  return StorePureLocal(c, at, p, values[0]);
}

// A resolved local integer stepped by the fused increment that follows, as OpLeftId steps it (and
// the jump after it taken); false when that is not the case (OpLeftId then decides).
// Its instructions before the window's end are read straight after ins, and a push ends NEXT with at
// on the increment, as in FusedLocalOperator.
[[gnu::always_inline]] inline bool StepLocal(JsContext* c, const JsInstruction*& at, const JsInstruction* end,
                                             Outcome* r) {
  JsFrame& f = c->frame;
  const JsInstruction& ins = *at;
  JsObjectHandle base = 0;
  JsValue* slot = LocalSlot(c, ins.w3, &base);
  const bool near = &ins + 2 < end;
  const JsInstruction* next;
  if (!slot || !base || slot->tag != JS_TAG_INT || !(next = near ? &ins + 1 : PeekAhead(c, f.ip + 1)) ||
      !IsIncrementOp(next->tag))
    return false;
  JsValue out;
  if (!StepInteger(slot, IncrementOf(c, next->tag), &out)) return false;
  const JsInstruction* jump;
  if ((next->w1 & JSC_HINT_INCREMENT_JUMP) && (jump = near ? &ins + 2 : PeekAhead(c, f.ip + 2)) &&
      jump->tag == JSOP_JMP) {
    f.ip += 2;
    *r = JumpOut(c, (int32_t)jump->w1, (int32_t)jump->w2);
    return true;
  }
  if (near && PushInPlace(c, out)) {
    f.ip++;
    at = next;
    *r = NEXT;
    return true;
  }
  if (!PushOwned(c, out)) {
    *r = FAIL;
    return true;
  }
  f.ip += 2;
  f.phase = 0;
  *r = JUMPED;
  return true;
}

// The fused increment of a name whose scope object is an Object-class object (the global object
// mostly): a live writable integer entry that the entry index names (checked against the stored
// entry) steps in place as the default modify hook would step it, and the property cache's copy of
// the pair follows. False, nothing done, for anything else (the modify hook decides then).
[[gnu::noinline]] bool StepScopeInteger(JsContext* c, JsObjectHandle base, Atom name, const IncrementRequest& request,
                                        JsValue* out) {
  JsObjectHeap* heap = &c->runtime->heap;
  const JsObject* record = Js_HeapObjectRecord(heap, base);
  if (!record || record->hooks != &Js_ObjectClass) return false;
  JsPropertyEntry* e = IndexedEntry(heap, base, name);
  if (!e || (e->attributes & (JS_ATTR_DELETED | JS_ATTR_READONLY)) || e->value.tag != JS_TAG_INT) return false;
  JsValue number = Js_EntryValue(c->runtime, e);
  if (!StepInteger(&number, request, out)) return false;
  Js_SetEntryValue(e, number);
  Js_RefreshHeapCacheEntry(heap, e);
  return true;
}

// OpLeftId past its lean path (peeked: PeekScopeObject was asked and found nothing, so that the
// general walk answers at once).
[[gnu::noinline]] Outcome OpLeftIdGeneral(JsContext* c, const JsInstruction& ins, bool peeked) {
  JsFrame& f = c->frame;
  Atom name = (Atom)ins.w2;
  JsObjectHandle base = 0;
  JsValue* slot = (ins.w1 & JSC_HINT_LOCAL) ? LocalSlot(c, ins.w3, &base) : nullptr;
  if (!slot) {
    if (!peeked) base = PeekScopeObject(c, name);
    if (!base) base = FindScopeObject(c, name);
    if (Stopped(c)) return FAIL;
  }
  if ((ins.w1 & JSC_HINT_FUSED_INCREMENT) && base) {
    JsInstruction next;
    if (Fetch(c, f.ip + 1, &next) && IsIncrementOp(next.tag)) {
      IncrementRequest request = IncrementOf(c, next.tag);
      JsValue out;
      int32_t done = 0;
      if (slot && slot->tag == JS_TAG_INT && StepInteger(slot, request, &out))
        done = 1;
      else if (slot && IsNumber(*slot))
        done = IncrementInPlace(slot, 0, &request, &out) == 1;
      else if (!slot)
        done = StepScopeInteger(c, base, name, request, &out) ||
               Js_ModifyProperty(c, base, name, IncrementInPlace, &request, &out) == 1;
      if (Stopped(c)) return FAIL;
      if (done) {
        JsInstruction jump;
        if ((next.w1 & JSC_HINT_INCREMENT_JUMP) && Fetch(c, f.ip + 2, &jump) &&
            jump.tag == JSOP_JMP) {
          f.ip += 2;
          return JumpOut(c, (int32_t)jump.w1, (int32_t)jump.w2);
        }
        if (!PushOwned(c, out)) return FAIL;
        f.ip += 2;
        f.phase = 0;
        return JUMPED;
      }
    }
  }
  // A resolved local carries its slot offset (plus one) so that an assignment can write it directly.
  const Outcome r = PushNamePlace(c, base, name, slot ? ins.w3 + 1 : 0);
  return r == FAIL ? FAIL : DONE;
}

// The place of a name: the commonest kind that reaches here, a name that is no resolved local and
// takes no fused increment (an enclosing call's variable, a global), at phase 0 of a context that
// is not stopped, whose scope object the lean walk in line finds (which calls no hook and raises no
// flag), in a path that calls nothing else but its tail; the place written in place moves on at
// once. Everything else, and a name that walk does not answer for, is OpLeftIdGeneral's (which asks
// PeekScopeObject's walk first).
[[gnu::noinline]] Outcome OpLeftId(JsContext* c, const JsInstruction& ins) {
  if ((ins.w1 & (JSC_HINT_LOCAL | JSC_HINT_FUSED_INCREMENT)) || !ins.w2 || c->frame.phase != 0 || Stopped(c))
    return OpLeftIdGeneral(c, ins, false);
  const JsObjectHandle base = LeanNameWalk<false>(c, (Atom)ins.w2, nullptr);
  if (!base) return OpLeftIdGeneral(c, ins, false);
  return PushNamePlace(c, base, (Atom)ins.w2, 0);
}

// OpDotId past its fast paths: the general read (getters, lazy natives, other classes, primitive
// bases, a stack that must grow), given the next instruction as OpDotId fetched it.
[[gnu::noinline]] Outcome OpDotIdGeneral(JsContext* c, const JsInstruction& ins, bool fetched, const JsInstruction& next) {
  JsFrame& f = c->frame;
  if (fetched && next.tag == JSOP_DOT_REF && ins.w2 && Depth(c) >= 1 && FromTop(c, 0)->tag == JS_TAG_OBJECT) {
    // The place o.name on an object: both instructions at once, leaving what the member reference
    // would (the object, the plain reference and the value slot).
    *FromTop(c, 0) = ObjectValue(c, FromTop(c, 0)->w2);
    const JsValue ref = {JS_TAG_LEFTID, 0, ins.w2, 0};
    if (!PushCopy(c, ref) || !PushOwned(c, UNDEFINED)) return FAIL;
    f.ip += 2;
    f.phase = 0;
    f.stack.conversionStep = 0;
    f.flags &= ~JS_FRAMEF_CONVERTING;
    return JUMPED;
  }
  if (!fetched || next.tag != JSOP_DOT) {
    JsValue ref = {JS_TAG_LEFTID, ins.w1, ins.w2, 0};
    return PushCopy(c, ref) ? DONE : FAIL;
  }
  if (Depth(c) < 1) {
    Js_SetErrorState(c);
    return FAIL;
  }
  JsValue v;
  if (f.phase == JS_PHASE_DOTID_GETTER) {
    TakeHeldInto(c, &v);
  } else {
    Outcome r = ReadProperty(c, *FromTop(c, 0), (Atom)ins.w2, &v, true);
    if (r == WAIT) {
      f.phase = JS_PHASE_DOTID_GETTER;
      return WAIT;
    }
    if (r == FAIL) return FAIL;
  }
  // The value takes the base's place (what Replace does, without the pop and the push).
  JsValue* top = FromTop(c, 0);
  const JsValue base = *top;
  *top = v;
  Js_ReleaseValue(&base);
  f.ip += 2;
  f.phase = 0;
  f.stack.conversionStep = 0;
  return MOVED;
}

// o.name followed by a member reference: the object value on top becomes the place o.name (the
// object, the plain reference and the value slot, as the member reference leaves them), written in
// place (the caller has made sure the stack has room for two more), and both instructions are done.
// inWindow: the two lie in the run loop's window, which goes on over the second (NEXT: the frame's
// ip moves over the first here, the loop's own step over the second); else both are stepped over
// here (JUMPED).
template <bool inWindow = false>
[[gnu::always_inline]] inline Outcome PushMemberPlace(JsContext* c, JsValue* top, Atom name) {
  JsFrame& f = c->frame;
  JsValueStack* s = &f.stack;
  top->w1 = (intptr_t)c->runtime;
  top->w3 = 0;
  top[1] = JsValue{JS_TAG_LEFTID, 0, (intptr_t)name, 0};
  Atom_Retain(name);
  top[2] = UNDEFINED;
  s->top += 2;
  f.ip += inWindow ? 1 : 2;
  f.phase = 0;
  s->conversionStep = 0;
  f.flags &= ~JS_FRAMEF_CONVERTING;
  return inWindow ? NEXT : JUMPED;
}

// Js_ReadPlainProperty with the function classes' objects read as plain ones for every name but
// "arguments", which is all their reader answers for itself (so that fn.prototype and the like are
// read along the chain as well): 1, 0 or -1 as that read gives them. Allocates nothing.
int32_t ReadPlainThroughFunctions(JsRuntime* runtime, JsObjectHandle object, Atom name, JsValue* out) {
  JsObjectHeap* heap = &runtime->heap;
  for (JsObjectHandle from = object;;) {
    const int32_t plain = Js_ReadPlainProperty(heap, &from, name, out);
    if (plain >= 0) return plain;
    JsObject* record = Js_HeapObjectRecord(heap, from);
    if (!record || (record->hooks != &Js_ScriptFunctionClass && record->hooks != &Js_NativeFunctionClass) ||
        name == runtime->atoms.arguments)
      return -1;
    const JsPropertyEntry* e = Js_PeekEntryOfRecord(heap, record, from, name);
    if (e && !(e->attributes & JS_ATTR_DELETED)) {
      if (!Js_EntryHoldsPlainValue(e)) return -1;
      *out = Js_EntryValue(runtime, e);
      return 1;
    }
    from = record->proto;
    if (!from) {
      *out = UNDEFINED;
      return 0;
    }
  }
}

// o.name past OpDotId's lean path: the two common cases on an object base here, kept small (few
// registers to save, no temporaries), everything else OpDotIdGeneral's.
[[gnu::noinline]] Outcome OpDotIdObject(JsContext* c, const JsInstruction& ins) {
  JsFrame& f = c->frame;
  JsInstruction next;
  const bool fetched = Fetch(c, f.ip + 1, &next);
  if (fetched && ins.w2) {
    JsValueStack* s = &f.stack;
    if (s->top > s->base) {
      JsValue* stack = (JsValue*)s->block->block;
      JsValue* top = stack + (s->top - 1);
      if (top->tag == JS_TAG_OBJECT) {
        if (next.tag == JSOP_DOT_REF) {
          // The place o.name: the object, the plain reference and the value slot, as the member
          // reference leaves them, written in place when the stack has room for both.
          const JsValueStackHeader* h = (const JsValueStackHeader*)s->block->block;
          if ((intptr_t)(s->top + 2) * (intptr_t)sizeof(JsValue) <= h->capacity) return PushMemberPlace(c, top, (Atom)ins.w2);
        } else if (next.tag == JSOP_DOT && f.phase != JS_PHASE_DOTID_GETTER && !Stopped(c)) {
          // A plain value read along a chain of default readers (the function classes' objects
          // among them) needs nothing more, and takes the place of the object value, which holds no
          // reference. The read runs no script and changes no flag, so the stop test may come
          // first. Anything else (a getter, a lazy native, another class) is the general path's,
          // which reads again.
          JsValue plain;
          if (ReadPlainThroughFunctions(c->runtime, top->w2, (Atom)ins.w2, &plain) >= 0) {
            // Numbers, booleans and objects hold no reference on the stack: stored straight.
            if (plain.tag <= JS_TAG_BOOLEAN || plain.tag == JS_TAG_OBJECT)
              *top = plain;
            else
              CopyValue(&plain, top);
            f.ip += 2;
            f.phase = 0;
            s->conversionStep = 0;
            return JUMPED;
          }
        }
      }
    }
  }
  return OpDotIdGeneral(c, ins, fetched, next);
}

// OpDotId's read of a string value (value: the stored one, unpinned) that takes the place of the
// object value on top (which holds no reference): the copy takes a reference of its own, which
// allocates nothing, and both instructions are done.
[[gnu::noinline]] Outcome TakeStringValue(JsContext* c, JsValue* top, const JsPropertyEntry* e) {
  const JsValue value = Js_EntryValue(c->runtime, e);
  Js_RetainString((JsString)value.w1);
  *top = value;
  JsFrame& f = c->frame;
  f.ip += 2;
  f.phase = 0;
  f.stack.conversionStep = 0;
  return JUMPED;
}

// OpDotIdInherited's walk along the prototypes from proto on (the objects before it lack the name),
// the read's undefined where none of them was ever given the name.
[[gnu::noinline]] Outcome OpDotIdProtos(JsContext* c, const JsInstruction& ins, JsObjectHandle proto) {
  JsObjectHeap* heap = &c->runtime->heap;
  const Atom name = (Atom)ins.w2;
  const uint64_t bit = Js_NameBit(name);
  for (JsObjectHandle o = proto; o;) {
    const JsObject* record = LiveObjectRecord(heap, o);
    if (!record || !Js_ReadsAtomByDefault(record->hooks, name)) return OpDotIdObject(c, ins);
    if (record->nameBits & bit) {
      const JsPropertyRecord* r = Js_IndexedRecord(heap, heap->entryIndex[Js_PairHash(o, name) & (JS_ENTRY_INDEX_SLOTS - 1)]);
      if (!r || r->entry.object != o || r->entry.name != name || (r->entry.attributes & JS_ATTR_DELETED))
        return OpDotIdObject(c, ins);
      const intptr_t tag = r->entry.value.tag;
      JsFrame& f = c->frame;
      JsValueStack* s = &f.stack;
      JsValue* top = (JsValue*)s->block->block + (s->top - 1);
      if (tag == JS_TAG_STRING) return TakeStringValue(c, top, &r->entry);
      if (tag > JS_TAG_BOOLEAN && tag != JS_TAG_OBJECT) return OpDotIdObject(c, ins);
      *top = Js_EntryValue(c->runtime, &r->entry);
      f.ip += 2;
      f.phase = 0;
      s->conversionStep = 0;
      return JUMPED;
    }
    o = record->proto;
  }
  // No object of the chain was ever given the name: the read gives undefined.
  JsFrame& f = c->frame;
  JsValueStack* s = &f.stack;
  *((JsValue*)s->block->block + (s->top - 1)) = UNDEFINED;
  f.ip += 2;
  f.phase = 0;
  s->conversionStep = 0;
  return JUMPED;
}

// OpDotId's read of an object's own entry that the entry index did not name although the object's
// name bits say it may have one (the index slot went to another pair): the stored entry as the
// lookup past the index finds it (which puts it back in the index and allocates nothing), taken
// when it is a live plain value; an entry the object lacks leaves the read to its prototypes.
// Anything else is OpDotIdObject's, which reads again from the start.
[[gnu::noinline]] Outcome OpDotIdOwnPastIndex(JsContext* c, const JsInstruction& ins, JsObject* own,
                                              JsObjectHandle object) {
  JsObjectHeap* heap = &c->runtime->heap;
  const Atom name = (Atom)ins.w2;
  const JsPropertyEntry* e = Js_PeekPastEntryIndex(heap, own, object, name, Js_PairHash(object, name));
  if (!e) return OpDotIdProtos(c, ins, own->proto);
  if (e->attributes & JS_ATTR_DELETED) return OpDotIdObject(c, ins);
  const intptr_t tag = e->value.tag;
  JsValueStack* s = &c->frame.stack;
  JsValue* top = (JsValue*)s->block->block + (s->top - 1);
  if (tag == JS_TAG_STRING) return TakeStringValue(c, top, e);
  if (tag > JS_TAG_BOOLEAN && tag != JS_TAG_OBJECT) return OpDotIdObject(c, ins);
  *top = Js_EntryValue(c->runtime, e);
  JsFrame& f = c->frame;
  f.ip += 2;
  f.phase = 0;
  s->conversionStep = 0;
  return JUMPED;
}

// OpDotId's read past an own entry that the entry index did not name (object: of a default reader):
// an object whose name bits say it never had the name reads it from its prototypes, each asked by
// its name bits, and where a bit is set by the entry that the entry index names, checked against
// the stored entry; a live plain value there takes the object value's place. An object whose bits
// say it may have the name is OpDotIdOwnPastIndex's. Anything else is OpDotIdObject's, which reads
// again from the start.
[[gnu::noinline]] Outcome OpDotIdInherited(JsContext* c, const JsInstruction& ins, JsObjectHandle object) {
  JsObjectHeap* heap = &c->runtime->heap;
  const Atom name = (Atom)ins.w2;
  const uint64_t bit = Js_NameBit(name);
  JsObject* own = LiveObjectRecord(heap, object);
  if (!own) return OpDotIdObject(c, ins);
  if (own->nameBits & bit) return OpDotIdOwnPastIndex(c, ins, own, object);
  return OpDotIdProtos(c, ins, own->proto);
}

// A member name on an object that neither a read nor a place follows (an object literal's entry
// name): its reference pushed as OpDotIdGeneral pushes it, the name's count taken in line.
[[gnu::noinline]] Outcome PushMemberName(JsContext* c, const JsInstruction& ins) {
  Atom_Retain((Atom)ins.w2);
  return PushOwned(c, JsValue{JS_TAG_LEFTID, ins.w1, ins.w2, 0}) ? DONE : FAIL;
}

// The record of an object's own entry of a name as the entry index names it, checked against the
// stored entry; null when the index slot names no entry of that object and name.
[[gnu::always_inline]] inline const JsPropertyRecord* IndexedOwnRecord(JsObjectHeap* heap, JsObjectHandle object,
                                                                       Atom name) {
  const JsPropertyRecord* r = Js_IndexedRecord(heap, heap->entryIndex[Js_PairHash(object, name) & (JS_ENTRY_INDEX_SLOTS - 1)]);
  return r && r->entry.object == object && r->entry.name == name ? r : nullptr;
}

// o.name: the commonest cases, given the tag of the instruction after it (next), in a path that
// calls nothing but its tail (so that it saves no registers): the place o.name, and the read of an
// object's own plain value that the entry index answers, stored straight over the object value
// (which holds no reference) when it holds none either. Everything else, and every case where one
// of these checks fails, is OpDotIdObject's, which reads again from the start. inWindow: as
// PushMemberPlace has it; nothing here can raise a context flag (the read comes after the stop
// test), so the run loop's look at the flags after a jump, which NEXT goes without, misses nothing.
template <bool inWindow>
[[gnu::always_inline]] inline Outcome DotIdFastPaths(JsContext* c, const JsInstruction& ins, intptr_t next) {
  JsFrame& f = c->frame;
  JsValueStack* s = &f.stack;
  if (s->top <= s->base) return OpDotIdObject(c, ins);
  JsValue* top = (JsValue*)s->block->block + (s->top - 1);
  if (top->tag != JS_TAG_OBJECT) return OpDotIdObject(c, ins);
  if (next == JSOP_DOT_REF) {
    // The place o.name: the object, the plain reference and the value slot, as the member
    // reference leaves them, written in place when the stack has room for both.
    const JsValueStackHeader* h = (const JsValueStackHeader*)s->block->block;
    if ((intptr_t)(s->top + 2) * (intptr_t)sizeof(JsValue) > h->capacity) return OpDotIdObject(c, ins);
    return PushMemberPlace<inWindow>(c, top, (Atom)ins.w2);
  }
  if (next != JSOP_DOT) return PushMemberName(c, ins);
  if (f.phase == JS_PHASE_DOTID_GETTER || Stopped(c)) return OpDotIdObject(c, ins);
  // The own entry that the entry index names, checked against the stored entry: a live plain value
  // is what the read along the chain gives first.
  JsObjectHeap* heap = &c->runtime->heap;
  const JsObjectHandle object = top->w2;
  const JsObject* record = LiveObjectRecord(heap, object);
  const Atom name = (Atom)ins.w2;
  if (!record || !Js_ReadsAtomByDefault(record->hooks, name)) return OpDotIdObject(c, ins);
  const JsPropertyRecord* r = IndexedOwnRecord(heap, object, name);
  // Not indexed: an object that never had the name reads it from its prototypes.
  if (!r) return OpDotIdInherited(c, ins, object);
  if (r->entry.attributes & JS_ATTR_DELETED) return OpDotIdObject(c, ins);
  const intptr_t tag = r->entry.value.tag;
  if (tag > JS_TAG_BOOLEAN && tag != JS_TAG_OBJECT) {
    if (tag == JS_TAG_STRING) return TakeStringValue(c, top, &r->entry);
    return OpDotIdObject(c, ins);
  }
  *top = Js_EntryValue(c->runtime, &r->entry);
  f.ip += inWindow ? 1 : 2;
  f.phase = 0;
  s->conversionStep = 0;
  return inWindow ? NEXT : JUMPED;
}

// o.name where the run loop's window does not hold the next instruction: that instruction read in
// place from the cursor's window when it lies there.
[[gnu::noinline]] Outcome OpDotId(JsContext* c, const JsInstruction& ins) {
  JsFrame& f = c->frame;
  const JsCodeCursor& k = c->codeCursor;
  const uint32_t at = (uint32_t)(f.ip + 1) - (uint32_t)k.window.first;
  if (!ins.w2 || at >= k.window.span || k.block != f.code) return OpDotIdObject(c, ins);
  return DotIdFastPaths<false>(c, ins, k.window.at[at].tag);
}

// o.name with the next instruction (next: its tag) in the run loop's window: the fast paths end
// NEXT, the loop going on over both instructions without a look at the window again.
[[gnu::noinline]] Outcome OpDotIdInWindow(JsContext* c, const JsInstruction& ins, intptr_t next) {
  if (!ins.w2) return OpDotIdObject(c, ins);
  return DotIdFastPaths<true>(c, ins, next);
}

// o.name where o is this or a local holding an object (ofThis: this, else the local's value in
// place, *local), with the name's instruction (ins) and the tag of the one after it (next) in the
// run loop's window: both steps at once. The read of an own entry that the entry index names, live
// and holding a value without references, pushes that value with no object value in between, and
// the place o.name is written as the name's step writes it over the object pushed; the frame's ip
// then stands on the last of the three instructions (NEXT). In every other case the object is
// pushed as JSOP_THIS or the local's read pushes it and the name's instruction runs as its own case
// runs it, from the same state (its outcome is the caller's).
template <bool ofThis>
[[gnu::noinline]] Outcome OpObjectDotId(JsContext* c, const JsValue* local, const JsInstruction& ins, intptr_t next) {
  JsFrame& f = c->frame;
  JsValueStack* s = &f.stack;
  JsValue* const values = (JsValue*)s->block->block;
  const intptr_t capacity = ((const JsValueStackHeader*)values)->capacity;
  const Atom name = (Atom)ins.w2;
  const JsObjectHandle object = ofThis ? f.thisObject : local->w2;
  if (name && next == JSOP_DOT && f.phase == 0 && !Stopped(c) &&
      (intptr_t)(s->top + 1) * (intptr_t)sizeof(JsValue) <= capacity) {
    JsObjectHeap* heap = &c->runtime->heap;
    const JsObject* record = LiveObjectRecord(heap, object);
    const JsPropertyRecord* r =
        record && Js_ReadsAtomByDefault(record->hooks, name) ? IndexedOwnRecord(heap, object, name) : nullptr;
    if (r && !(r->entry.attributes & JS_ATTR_DELETED) &&
        (r->entry.value.tag <= JS_TAG_BOOLEAN || r->entry.value.tag == JS_TAG_OBJECT)) {
      values[s->top++] = Js_EntryValue(c->runtime, &r->entry);
      f.ip += 2;
      s->conversionStep = 0;
      return NEXT;
    }
  }
  if (name && next == JSOP_DOT_REF && (intptr_t)(s->top + 3) * (intptr_t)sizeof(JsValue) <= capacity) {
    JsValue* top = &values[s->top++];
    // (PushMemberPlace writes the value's other words.)
    top->tag = JS_TAG_OBJECT;
    top->w2 = object;
    f.ip++;
    return PushMemberPlace<true>(c, top, name);
  }
  const JsValue self = ofThis ? ObjectValue(c, object) : *local;
  if (!PushInPlace(c, self)) return PushGrowing(c, self) ? DONE : FAIL;
  f.ip++;
  return OpDotIdInWindow(c, ins, next);
}

// o n: converts an object n to a primitive with the string hint; the name, or 0 (WAIT or FAIL in *r).
Atom MemberName(JsContext* c, Outcome* r) {
  if (!Js_ConvertOperand(c, StackOf(c), Depth(c) - 1, 1)) {
    *r = Stopped(c) ? FAIL : WAIT;
    return nullptr;
  }
  Atom name = NameOf(c, *FromTop(c, 0));
  *r = name ? DONE : FAIL;
  return name;
}

// o[n] the general way: getters, conversions, strings, the other classes and indexes whose atom is
// still to be made.
[[gnu::noinline]] Outcome ReadMember(JsContext* c) {
  JsFrame& f = c->frame;
  if (Depth(c) < 2) {
    Js_SetErrorState(c);
    return FAIL;
  }
  JsValue v;
  if (f.phase == JS_PHASE_DOT_GETTER) {
    TakeHeldInto(c, &v);
    return Replace(c, 2, v) ? DONE : FAIL;
  }
  JsValue base = *FromTop(c, 1);
  if (base.tag == JS_TAG_UNDEFINED || base.tag == JS_TAG_NULL) {
    ThrowNoProperties(c, base);
    return FAIL;
  }
  Outcome r;
  Atom name = MemberName(c, &r);
  if (!name) return r;
  r = ReadProperty(c, *FromTop(c, 1), name, &v, false);
  Atom_Release(name);
  if (r == WAIT) f.phase = JS_PHASE_DOT_GETTER;
  if (r != DONE) return r;
  return Replace(c, 2, v) ? DONE : FAIL;
}

// o[n] for an object and an array index along the chain of default readers: the index names
// itself (nothing to convert, and while its atom lives no atom to make), and a plain value found
// replaces both values in place (an object and a number hold no references). (Js_ReadPlainElement,
// with the value written straight into the base's place.) Anything else reads the general way.
[[gnu::noinline]] Outcome ReadElementAlongChain(JsContext* c) {
  JsValueStack& s = c->frame.stack;
  if (s.top - s.base >= 2 && c->frame.phase != JS_PHASE_DOT_GETTER) {
    JsValue* base = (JsValue*)s.block->block + (s.top - 2);
    const JsValue& index = base[1];
    const Atom name = index.tag == JS_TAG_INT && index.w1 >= 0 ? Atom_PeekIndex((uint32_t)index.w1) : nullptr;
    if (base->tag == JS_TAG_OBJECT && name && !Stopped(c)) {
      JsObjectHeap* heap = &c->runtime->heap;
      for (JsObjectHandle o = base->w2; o;) {
        JsObject* record = Js_HeapObjectRecord(heap, o);
        if (!record || (record->hooks && record->hooks->getProperty != Js_DefaultGetProperty)) return ReadMember(c);
        const JsPropertyEntry* entry = Js_PeekElementEntry(heap, record, o, (uint32_t)index.w1, name);
        if (entry && !(entry->attributes & JS_ATTR_DELETED)) {
          if (!Js_EntryHoldsPlainValue(entry)) return ReadMember(c);
          const JsValue stored = Js_EntryValue(c->runtime, entry);
          CopyValue(&stored, base);
          s.top--;
          return DONE;
        }
        o = record->proto;
      }
      *base = UNDEFINED;
      s.top--;
      return DONE;
    }
  }
  return ReadMember(c);
}

// OpDot's end for an own element that holds a string: the base's place takes a copy (a reference
// more on the string, which allocates nothing).
[[gnu::noinline]] Outcome ReadStringElement(JsContext* c, JsValue* base, const JsPropertyEntry* e) {
  const JsValue stored = Js_EntryValue(c->runtime, e);
  CopyValue(&stored, base);
  c->frame.stack.top--;
  return DONE;
}

// o[n], the commonest read: an own element that the object's element block (or, for a small object
// without one, the entry index) names, checked against the stored entry, live and holding a value
// without references, is read with no call, so that the handler needs no frame of its own (a string
// is copied by a tail call). Everything else (holes, prototypes, string bases, hooks, getters, an
// index without its atom) goes the chain's way, which decides afresh.
[[gnu::noinline]] Outcome OpDot(JsContext* c) {
  JsValueStack& s = c->frame.stack;
  if (s.top - s.base < 2 || c->frame.phase == JS_PHASE_DOT_GETTER || Stopped(c)) return ReadElementAlongChain(c);
  JsValue* base = (JsValue*)s.block->block + (s.top - 2);
  if (base->tag != JS_TAG_OBJECT || base[1].tag != JS_TAG_INT) return ReadElementAlongChain(c);
  if (const JsObject* dense = ElementObjectRecord(&c->runtime->heap, base->w2);
      dense && dense->hooks == &Jsb_DenseArrayClass) {
    // The compact store answers its indexes below the count without any name.
    JsValue v;
    if (!DenseElement(c->runtime, dense, base[1].w1, &v)) return ReadElementAlongChain(c);
    CopyValue(&v, base);
    s.top--;
    return s.conversionStep == 0 ? NEXT : DONE;
  }
  if ((uintptr_t)base[1].w1 >= ATOM_INDEX_SLOTS) return ReadElementAlongChain(c);
  const uint32_t index = (uint32_t)base[1].w1;
  const Atom name = g_atomIndexSlots[index];
  JsObjectHeap* heap = &c->runtime->heap;
  const JsObjectHandle o = base->w2;
  const JsObject* record = ElementObjectRecord(heap, o);
  if (!name || !record || !ReadsByDefault(record->hooks)) return ReadElementAlongChain(c);
  const JsPropertyEntry* e = OwnElement(heap, record, o, index, name);
  if (!e || (e->attributes & JS_ATTR_DELETED)) return ReadElementAlongChain(c);
  const intptr_t tag = e->value.tag;
  if (tag > JS_TAG_BOOLEAN && tag != JS_TAG_OBJECT)
    return tag == JS_TAG_STRING ? ReadStringElement(c, base, e) : ReadElementAlongChain(c);
  *base = Js_EntryValue(c->runtime, e);
  s.top--;
  // Nothing was called: with no conversion of this instruction under way the instruction state is
  // clear, and the loop reads on through its window.
  return s.conversionStep == 0 ? NEXT : DONE;
}

// The values of the variable table that the frame reads its locals from in place, as LocalSlot
// finds it: the table's block, or null when the innermost scope has none that may be read so; *last
// gets the highest value offset in it, *owner the scope object that holds it.
// (Other: whether a scope object other than the frame's activation is asked for its table; without
// it, only the frame's own table is found.)
template <bool Other>
[[gnu::always_inline]] inline uint8_t* LocalValues(JsContext* c, uintptr_t* last, JsObjectHandle* owner) {
  MemHandle node = c->frame.scopeChain;
  if (!node) return nullptr;
  const JsIdListNode* n = (const JsIdListNode*)node->block;
  MemHandle table = (MemHandle)n->word2;
  if (!table) return nullptr;
  if ((JsObjectHandle)n->item != c->frame.activation &&
      (!Other || Js_GetActivationTable(c->runtime, (JsObjectHandle)n->item) != table))
    return nullptr;
  uint8_t* block = (uint8_t*)table->block;
  *last = (uintptr_t)(((const JsVarTable*)block)->entriesEnd - (int32_t)sizeof(JsValue));
  *owner = (JsObjectHandle)n->item;
  return block;
}

// A resolved local's plain read, as the dispatch does it.
[[gnu::noinline]] Outcome ReadLocalPlainly(JsContext* c, const JsInstruction& ins) {
  const JsValue* slot = LocalSlot(c, ins.w3, nullptr);
  if (slot) return PushCopy(c, *slot) ? DONE : FAIL;
  return OpId(c, ins);
}

// LocalElementStep's end for a string element or a stack that must grow: the value's copy is pushed
// after the index local takes its stepped value (skip 3: the index was a fused increment).
[[gnu::noinline]] Outcome PushLocalElement(JsContext* c, const JsValue& value, JsValue* slot, int64_t stepped,
                                           int32_t skip) {
  JsValue v;
  CopyValue(&value, &v);
  if (skip == 3) *slot = JsValue{JS_TAG_INT, (intptr_t)(int32_t)stepped, 0, 0};
  if (!PushOwned(c, v)) return FAIL;
  c->frame.ip += skip;
  return DONE;
}

// The base's plain read (ReadLocalPlainly) for a fused element step that leaves its instructions
// to run one by one: the base's instruction is the frame's current one, read again here, so that the
// step need not hold it.
[[gnu::noinline]] Outcome ReadBasePlainly(JsContext* c) {
  JsInstruction ins;
  if (!Fetch(c, c->frame.ip, &ins)) {
    Js_SetErrorState(c);
    return FAIL;
  }
  return ReadLocalPlainly(c, ins);
}

// The place of element index of o as OpDotRef writes it, at p: the reference carries the index as
// w3 = -(index + 1), with a reference to the index's atom name while that lives (else none).
[[gnu::always_inline]] inline void PutElementPlace(JsContext* c, JsValue* p, JsObjectHandle o, uint64_t index,
                                                   Atom name) {
  p[0] = ObjectValue(c, o);
  p[1] = JsValue{JS_TAG_LEFTID, 0, (intptr_t)name, (intptr_t)-(index + 1)};
  p[2] = UNDEFINED;
  if (name) {
    Atom_Retain(name);
    PrefetchNextIndexAtom((uint32_t)index);
  }
}

// The end of a fused element step (see LocalElementStep) once the base's object o and the index
// (below ATOM_INDEX_SLOTS) are known; the index's atom is peeked from its slot only where a name is
// needed (a place, an entry's read), a compact array's read taking the slot by the index alone: the element read (DOT) or place (DOT_REF: place) the fast way, the index
// local at slot taking its stepped value when the index was a fused increment (skip 3). Anything
// the fast way does not take is left to the instructions one by one (nothing is changed before that).
// A read whose operator instruction follows in the window (operand: JSC_HINT_ELEMENT_OPERAND) applies
// it at once where the value below and the element's are plain numbers, as the operator's own step
// would (it answers as Js_PlainNumberOperator does); else the value is pushed for it.
// (Skip as a constant: the common step's two forms each hold one value less across the lookups.)
template <int32_t Skip = 0, bool Operand = false>
[[gnu::always_inline]] inline Outcome ElementStepEnd(JsContext* c, bool place, JsObjectHandle o,
                                                     int64_t index, JsValue* slot, int64_t stepped, int32_t skip) {
  if constexpr (Skip != 0) skip = Skip;
  if (!place) {
    JsObjectHeap* heap = &c->runtime->heap;
    const JsObject* record = ElementObjectRecord(heap, o);
    // The element's value: a compact array's slot, else the own entry.
    JsValue dense;
    const JsValue* value;
    if (record && record->hooks == &Jsb_DenseArrayClass) {
      if (!DenseElement(c->runtime, record, index, &dense)) return ReadBasePlainly(c);
      value = &dense;
    } else {
      const Atom name = g_atomIndexSlots[index];
      if (!name || !record || !ReadsByDefault(record->hooks)) return ReadBasePlainly(c);
      const JsPropertyEntry* e = OwnElement(heap, record, o, (uint32_t)index, name);
      if (!e || (e->attributes & JS_ATTR_DELETED)) return ReadBasePlainly(c);
      dense = Js_EntryValue(c->runtime, e);
      value = &dense;
    }
    const intptr_t tag = value->tag;
    JsValueStack* s = StackOf(c);
    JsValue* stack = (JsValue*)s->block->block;
    if (Operand && tag <= JS_TAG_ZERO && s->top > s->base && s->conversionStep == 0) {
      JsValue* below = stack + s->top - 1;
      if (Js_PlainNumberOperator(JSOP_ADD, *below, *value, c->environment, below)) {
        if (skip == 3) *slot = JsValue{JS_TAG_INT, (intptr_t)(int32_t)stepped, 0, 0};
        c->frame.ip += skip + 1;
        return STEPPED;
      }
    }
    if ((tag > JS_TAG_BOOLEAN && tag != JS_TAG_OBJECT) ||
        (intptr_t)(s->top + 1) * (intptr_t)sizeof(JsValue) > ((JsValueStackHeader*)stack)->capacity) {
      if (tag > JS_TAG_BOOLEAN && tag != JS_TAG_OBJECT && tag != JS_TAG_STRING) return ReadBasePlainly(c);
      return PushLocalElement(c, *value, slot, stepped, skip);
    }
    if (skip == 3) *slot = JsValue{JS_TAG_INT, (intptr_t)(int32_t)stepped, 0, 0};
    stack[s->top++] = *value;
  } else {
    // The place as OpDotRef writes it: the reference carries the index as w3 = -(index + 1), with a
    // reference to the index's atom while that lives, else (a compact array's) with no name.
    const Atom name = g_atomIndexSlots[index];
    JsValueStack* s = StackOf(c);
    JsValue* stack = (JsValue*)s->block->block;
    if ((!name && !IsDenseArray(c, o)) ||
        (intptr_t)(s->top + 3) * (intptr_t)sizeof(JsValue) > ((JsValueStackHeader*)stack)->capacity)
      return ReadBasePlainly(c);
    if (skip == 3) *slot = JsValue{JS_TAG_INT, (intptr_t)(int32_t)stepped, 0, 0};
    PutElementPlace(c, stack + s->top, o, (uint64_t)index, name);
    s->top += 3;
  }
  // Nothing was called and the instruction state is as the base's read found it: the loop moves on.
  c->frame.ip += skip;
  return STEPPED;
}

// A local base's read fused with the element read or place that follows it (JSC_HINT_FUSED_ELEMENT):
// the base's ID, the index as a local's read (ID) or a local integer's fused increment (LEFTID and
// the increment), then DOT or DOT_REF. An own element that OpDot reads the fast way, holding a value
// without getters, is pushed as the value alone; an element place whose index's atom lives is pushed
// as OpDotRef makes it; the increment steps the local as StepLocal does. Anything else is left to
// the instructions one by one, from the base's plain read on (nothing is changed before that).
// Common: the commonest case only (the frame's own variable table through its note, the index's
// instruction in a pinned window, the form as the base's hints give it), calling nothing but its
// tail, which hands the others to the full step; the full step reads the form from the instructions.
// (end: for the common step, the end of the run loop's window, in which ins stands.)
template <bool Common>
[[gnu::noinline]] Outcome LocalElementStep(JsContext* c, const JsInstruction& ins, const JsInstruction* end = nullptr);

// (Operand: for a read that + follows, JSC_HINT_ELEMENT_OPERAND, whose step has its own copy so
// that the other reads' step holds no more values across the lookups.)
template <bool Operand>
[[gnu::always_inline]] inline Outcome CommonElementStep(JsContext* c, const JsInstruction& ins,
                                                        const JsInstruction* end) {
  JsFrame& f = c->frame;
  uint8_t* values = f.localBlock;
  // The frame's note of its own variables, where it holds (as LocalSlot takes it): a frame without
  // one (localEnd 0) has no offset below its end.
  const uintptr_t localEnd = (uintptr_t)(uint32_t)f.localEnd;
  if ((uintptr_t)ins.w3 >= localEnd) return localEnd ? ReadLocalPlainly(c, ins) : LocalElementStep<false>(c, ins);
  if (f.localTable->block != values) return LocalElementStep<false>(c, ins);
  if (Stopped(c)) return ReadLocalPlainly(c, ins);
  const JsValue* base = (const JsValue*)(values + ins.w3);
  if (base->tag != JS_TAG_OBJECT) return ReadLocalPlainly(c, ins);
  // The index's instruction: the one after the base's in the run loop's window, else (at the
  // window's end) from the other pinned page (a loop across the boundary swaps the two; the run loop
  // runs an instruction only while the cursor stands on the frame's code, as PeekAhead takes it);
  // the instructions after it are what the hints say.
  const JsInstruction* second = &ins + 1;
  if (second == end && !(second = InWindows(c->codeCursor, f.ip + 1))) return LocalElementStep<false>(c, ins);
  if ((uintptr_t)second->w3 >= localEnd) return ReadLocalPlainly(c, ins);
  JsValue* slot = (JsValue*)(values + second->w3);
  if (slot->tag != JS_TAG_INT) return ReadLocalPlainly(c, ins);
  const intptr_t hints = ins.w1;
  // The index the element instruction would see, and the local's new value after an increment.
  const int64_t current = (int32_t)slot->w1;
  const bool place = (hints & JSC_HINT_ELEMENT_PLACE) != 0;
  if (hints & JSC_HINT_ELEMENT_INCREMENT) {
    if (!f.activation) return ReadLocalPlainly(c, ins);
    // Stepped in 64 bits, which cannot overflow: an index below ATOM_INDEX_SLOTS (either the value or
    // the stepped one) leaves a stepped value that fits 32 bits, and every step that would overflow
    // them gives an index past the slots.
    const int64_t stepped = current + ((hints & JSC_HINT_ELEMENT_DECREMENT) ? -1 : 1);
    const int64_t index = (hints & JSC_HINT_ELEMENT_PREFIX) ? stepped : current;
    if ((uint64_t)index >= ATOM_INDEX_SLOTS) return ReadLocalPlainly(c, ins);
    if (place) return ElementStepEnd<3>(c, true, base->w2, index, slot, stepped, 3);
    // The operator after the read, where it lies in the window.
    if (Operand && end - &ins > 4) return ElementStepEnd<3, true>(c, false, base->w2, index, slot, stepped, 3);
    return ElementStepEnd<3>(c, false, base->w2, index, slot, stepped, 3);
  }
  if ((uint64_t)current >= ATOM_INDEX_SLOTS) return ReadLocalPlainly(c, ins);
  if (place) return ElementStepEnd<2>(c, true, base->w2, current, slot, current, 2);
  if (Operand && end - &ins > 3) return ElementStepEnd<2, true>(c, false, base->w2, current, slot, current, 2);
  return ElementStepEnd<2>(c, false, base->w2, current, slot, current, 2);
}

template <bool Common>
[[gnu::noinline]] Outcome LocalElementStep(JsContext* c, const JsInstruction& ins, const JsInstruction* end) {
  if constexpr (Common) {
    return CommonElementStep<false>(c, ins, end);
  } else {
    JsFrame& f = c->frame;
    uintptr_t last = 0;
    JsObjectHandle owner = 0;
    uint8_t* values = LocalValues<true>(c, &last, &owner);
    if (!values) return ReadLocalPlainly(c, ins);
    if ((uintptr_t)ins.w3 > last || Stopped(c)) return ReadLocalPlainly(c, ins);
    const JsValue* base = (const JsValue*)(values + ins.w3);
    if (base->tag != JS_TAG_OBJECT) return ReadLocalPlainly(c, ins);
    // The three instructions after the base's, as the instructions themselves say the form.
    const JsInstruction *second, *third, *fourth = nullptr;
    if (!(second = Peek(c, f.ip + 1)) || !(third = Peek(c, f.ip + 2))) return ReadLocalPlainly(c, ins);
    int32_t skip;
    const JsInstruction* op;
    intptr_t delta = 0;
    if (second->tag == JSOP_ID && (second->w1 & JSC_HINT_LOCAL)) {
      skip = 2;
      op = third;
    } else if (second->tag == JSOP_LEFTID &&
               (second->w1 & (JSC_HINT_LOCAL | JSC_HINT_FUSED_INCREMENT)) ==
                   (JSC_HINT_LOCAL | JSC_HINT_FUSED_INCREMENT) &&
               IsIncrementOp(third->tag) && owner && (fourth = Peek(c, f.ip + 3))) {
      skip = 3;
      op = fourth;
      delta = third->tag == JSOP_PRE_INC || third->tag == JSOP_POST_INC ? 1 : -1;
    } else {
      return ReadLocalPlainly(c, ins);
    }
    if ((uintptr_t)second->w3 > last) return ReadLocalPlainly(c, ins);
    JsValue* slot = (JsValue*)(values + second->w3);
    if (slot->tag != JS_TAG_INT) return ReadLocalPlainly(c, ins);
    // The index the element instruction would see, and the local's new value after an increment.
    const int64_t stepped = (int64_t)(int32_t)slot->w1 + delta;
    if (stepped < INT32_MIN || stepped > INT32_MAX) return ReadLocalPlainly(c, ins);
    const int64_t index =
        skip == 3 && (third->tag == JSOP_PRE_INC || third->tag == JSOP_PRE_DEC) ? stepped : (int64_t)(int32_t)slot->w1;
    if ((uint64_t)index >= ATOM_INDEX_SLOTS) return ReadLocalPlainly(c, ins);
    if (op->tag != JSOP_DOT && op->tag != JSOP_DOT_REF) return ReadLocalPlainly(c, ins);
    return ElementStepEnd(c, op->tag == JSOP_DOT_REF, base->w2, index, slot, stepped, skip);
  }
}

// The common element step of a read that + follows (JSC_HINT_ELEMENT_OPERAND).
[[gnu::noinline]] Outcome LocalElementAddStep(JsContext* c, const JsInstruction& ins, const JsInstruction* end) {
  return CommonElementStep<true>(c, ins, end);
}

// The most values a numeric run (ElementRunStep) stacks.
constexpr int32_t ELEMENT_RUN_DEPTH = 8;

// The operators a numeric run applies (where Js_PlainNumberOperator answers them).
[[gnu::always_inline]] inline bool RunOperator(intptr_t op) {
  switch (op) {
    case JSOP_ADD: case JSOP_SUB: case JSOP_MUL: case JSOP_DIV: case JSOP_MOD: case JSOP_BITAND: case JSOP_BITOR:
    case JSOP_BITXOR: case JSOP_LSH: case JSOP_RSH: case JSOP_URSH:
      return true;
    default: return false;
  }
}

// A fused element place of a compact array (JSC_HINT_FUSED_ELEMENT with JSC_HINT_ELEMENT_PLACE) and
// the numeric run that goes on from it, worked out in one step straight onto the value stack above
// its top: element reads of compact arrays in the fused forms that their bases' hints give, whose
// values are plain numbers, and element places of them; plain numbers of resolved locals, of other
// names as OpId's peek reads them (PeekTableName) and of constants; and the arithmetic and bitwise
// operators (RunOperator) of two of the run's own values where Js_PlainNumberOperator answers them.
// As in x[i] = (lastX + x[++i]) * a, the run stops before the first instruction that it does not
// take this way, nothing of that one done: the run's values stand on the stack and the index locals
// of its fused increments hold their stepped values, as the instructions run one by one up to there
// would leave them. Nothing the run does calls or allocates. Assignments right after the run
// (x[i] = ..., y = x[i] = ...) are then run here as the run loop's case runs them (AssignStep), one
// after another while each ends NEXT; the frame goes on from the first instruction not run. A first
// place that the run does not take is the element step's.
// (end: the end of the run loop's window, in which ins stands; firstRecord: the record of the
// first place's base, a compact array with its store, as ElementPlaceStep found it.)
[[gnu::noinline]] Outcome ElementRunStep(JsContext* c, const JsInstruction& ins, const JsInstruction* end,
                                         const JsObject* firstRecord) {
  JsFrame& f = c->frame;
  uint8_t* values = f.localBlock;
  // The frame's note of its own variables, as LocalSlot takes it (a frame without one has no offset
  // below its end).
  const uintptr_t localEnd = (uintptr_t)(uint32_t)f.localEnd;
  JsValueStack* s = StackOf(c);
  JsValue* const stack = (JsValue*)s->block->block;
  // (ElementPlaceStep found the frame's note holding.)
  if (Stopped(c) || s->conversionStep != 0 ||
      (intptr_t)(s->top + ELEMENT_RUN_DEPTH) * (intptr_t)sizeof(JsValue) > ((JsValueStackHeader*)stack)->capacity)
    return LocalElementStep<true>(c, ins, end);
  // Whether the frame has an activation, which a fused increment needs (the run changes no frame).
  const bool stepsLocals = f.activation != 0;
  JsRuntime* runtime = c->runtime;
  JsObjectHeap* heap = &runtime->heap;
  const JsValue* first = (const JsValue*)(values + ins.w3);
  // The run reads its instructions in the cursor's two pinned windows (a loop across a page boundary
  // has one in each), copied here as nothing the run writes can change them. at walks the stretch
  // of the window it stands in up to stretchEnd; passed counts the instructions before the stretch.
  const JsCodeWindow window = c->codeCursor.window, other = c->codeCursor.other;
  const int32_t ip = f.ip;
  const auto locate = [&](int32_t i) -> const JsInstruction* {
    const uint32_t r = (uint32_t)(ip + i) - (uint32_t)window.first;
    if (r < window.span) return &window.at[r];
    const uint32_t o = (uint32_t)(ip + i) - (uint32_t)other.first;
    return o < other.span ? &other.at[o] : nullptr;
  };
  const JsInstruction* at = &ins;
  const JsInstruction* stretch = &ins;
  const JsInstruction* stretchEnd = end;
  int32_t passed = 0;
  // Moves at to the next stretch when it has left its own; false outside both windows.
  const auto follow = [&]() -> bool {
    if (at < stretchEnd) [[likely]] return true;
    const JsInstruction* next = locate(passed + (int32_t)(at - stretch));
    if (!next) return false;
    passed += (int32_t)(at - stretch);
    at = stretch = next;
    stretchEnd = at >= other.at && at < other.at + other.span ? other.at + other.span : window.at + window.span;
    return true;
  };
  JsValue* const bottom = stack + s->top;
  JsValue* top = bottom;  // above the run's top value
  // The compact store of the base read last (a run mostly reads one array more than once).
  JsObjectHandle lastBase = first->w2;
  MemHandle lastBlock = firstRecord->elements;
  JsDenseSlot* slots = Jsb_DenseSlots(lastBlock);
  uint64_t count = (uint64_t)static_cast<const JsDenseElements*>(lastBlock->block)->count;
  // The run's own place (ins's), which the stack takes only at the end: the assignment right after
  // the run stores into its slot here when it can, and the place is never pushed.
  bool ownPlace = false;
  JsObjectHandle placeObject = 0;
  MemHandle placeBlock = nullptr;
  uint64_t placeIndex = 0;
  const auto putPlace = [&](JsValue* p, JsObjectHandle object, uint64_t index) {
    PutElementPlace(c, p, object, index, g_atomIndexSlots[index]);
  };
  while (follow()) {
    const intptr_t op = at->tag;
    if (op == JSOP_ID) {
      const intptr_t hints = at->w1;
      if (top == bottom + ELEMENT_RUN_DEPTH) break;
      if (hints & JSC_HINT_FUSED_ELEMENT) {
        // The base's read, the index's (a local's read, or a local's fused increment and the
        // increment), then DOT, as the hints give the form (the step reads the base's and the
        // index's instructions).
        const JsInstruction* second;
        if ((uintptr_t)at->w3 >= localEnd ||
            !(second = at + 1 < stretchEnd ? at + 1 : locate(passed + (int32_t)(at - stretch) + 1)) ||
            (uintptr_t)second->w3 >= localEnd)
          break;
        const JsValue* base = (const JsValue*)(values + at->w3);
        JsValue* slot = (JsValue*)(values + second->w3);
        if (base->tag != JS_TAG_OBJECT || slot->tag != JS_TAG_INT) break;
        // The index, and the local's value after the increment: stepped in 64 bits, as the element
        // step does it (an index below ATOM_INDEX_SLOTS leaves a stepped value that fits 32 bits).
        const int64_t current = (int32_t)slot->w1;
        int64_t stepped = current, index = current;
        if (hints & JSC_HINT_ELEMENT_INCREMENT) {
          if (!stepsLocals) break;
          stepped = current + ((hints & JSC_HINT_ELEMENT_DECREMENT) ? -1 : 1);
          if (hints & JSC_HINT_ELEMENT_PREFIX) index = stepped;
        }
        if ((uint64_t)index >= ATOM_INDEX_SLOTS) break;
        if (base->w2 != lastBase) {
          const JsObject* record = ElementObjectRecord(heap, base->w2);
          if (!record || record->hooks != &Jsb_DenseArrayClass || !record->elements) break;
          lastBase = base->w2;
          lastBlock = record->elements;
          slots = Jsb_DenseSlots(lastBlock);
          count = (uint64_t)static_cast<const JsDenseElements*>(lastBlock->block)->count;
        }
        if (hints & JSC_HINT_ELEMENT_PLACE) {
          if (top + 3 > bottom + ELEMENT_RUN_DEPTH) break;
          if (top == bottom) {
            ownPlace = true;
            placeObject = base->w2;
            placeBlock = lastBlock;
            placeIndex = (uint64_t)index;
          } else {
            putPlace(top, base->w2, (uint64_t)index);
          }
          top += 2;
        } else {
          // (A hole or a value that is no plain number stops the run; the place above the top that
          // the read wrote is not the stack's.)
          if ((uint64_t)index >= count) break;
          *top = Jsb_DenseValue(runtime, slots[index]);
          if ((uintptr_t)top->tag > (uintptr_t)JS_TAG_ZERO) break;
        }
        if (hints & JSC_HINT_ELEMENT_INCREMENT) {
          *slot = JsValue{JS_TAG_INT, (intptr_t)(int32_t)stepped, 0, 0};
          at += 4;
        } else {
          at += 3;
        }
        top++;
        continue;
      }
      JsValue v;
      const JsValue* p = &v;
      if (hints & JSC_HINT_LOCAL) {
        if ((uintptr_t)at->w3 >= localEnd) break;
        p = (const JsValue*)(values + at->w3);
      } else if (!at->w2 || !PeekTableName(c, (Atom)at->w2, &v)) {
        break;
      }
      if ((uintptr_t)p->tag > (uintptr_t)JS_TAG_ZERO) break;
      *top++ = *p;
      at++;
      continue;
    }
    // A number constant is its value as it stands.
    if ((uintptr_t)op <= (uintptr_t)JSOP_ZERO) {
      if (top == bottom + ELEMENT_RUN_DEPTH) break;
      *top++ = Js_PlainInstructionValue(*at++);
      continue;
    }
    if (top - bottom < 2) break;
    // The sum, difference or product of two doubles that is a finite non-zero double, the common
    // step of numeric code, as Js_PlainNumberOperator gives it; the rest is its own.
    if (top[-2].tag == JS_TAG_DOUBLE && top[-1].tag == JS_TAG_DOUBLE) {
      double x, y, r;
      memcpy(&x, &top[-2].w2, sizeof x);
      memcpy(&y, &top[-1].w2, sizeof y);
      if (op == JSOP_ADD)
        r = x + y;
      else if (op == JSOP_MUL)
        r = x * y;
      else if (op == JSOP_SUB)
        r = x - y;
      else
        r = 0;
      if (Js_IsFiniteNonZero(r)) [[likely]] {
        top[-2] = Js_DoubleValue(r);
        top--;
        at++;
        continue;
      }
    }
    if (!RunOperator(op) || !Js_PlainNumberOperator(op, top[-2], top[-1], c->environment, top - 2)) break;
    top--;
    at++;
  }
  // Nothing done: the first place is the element step's.
  if (top == bottom) return LocalElementStep<true>(c, ins, end);
  // f.ip on the first instruction not run (at, where it lies in a window).
  f.ip = ip + passed + (int32_t)(at - stretch);
  if (ownPlace) {
    // A plain assignment of the run's one value to its own place stores into the slot as
    // AssignPlainElement would: a slot of the array's own block below its count, holding no string,
    // takes a plain number in place (the run called and allocated nothing since it read the store).
    // The value stands as the assignment's result where the place would have been.
    const JsInstruction* next = top == bottom + 4 ? locate(f.ip - ip) : nullptr;
    JsDenseSlot packed;
    JsDenseSlot* slot = Jsb_DenseSlots(placeBlock) + placeIndex;
    if (next && next->tag == JSOP_ASSIGN && (next->w1 & 1) &&
        (int64_t)placeIndex < Jsb_DenseWritableCount(placeBlock) && Jsb_DenseTag(*slot) != JS_TAG_STRING &&
        Jsb_PackDense(bottom[3], &packed)) {
      *slot = packed;
      bottom[0] = bottom[3];
      top = bottom + 1;
      f.ip++;
    } else {
      putPlace(bottom, placeObject, placeIndex);
    }
  }
  s->top += (int32_t)(top - bottom);
  for (;;) {
    const JsInstruction* next = locate(f.ip - ip);
    if (!next || next->tag != JSOP_ASSIGN) break;
    const Outcome r = AssignStep(c, *next);
    // (NEXT, which the run loop takes as the step of the instruction its pointer stands on, is
    // STEPPED here: the loop's pointer stands on the run's first instruction.)
    if (r != NEXT) return r;
    f.ip++;
  }
  // The loop's step passes the last instruction run.
  f.ip--;
  return STEPPED;
}

// A fused element place (JSC_HINT_FUSED_ELEMENT with JSC_HINT_ELEMENT_PLACE): ElementRunStep where
// the base is a local (of the frame's note, as LocalSlot takes it) holding a compact array with its store, else the element
// step. Kept small, so that the places of other objects pay little for the runs.
[[gnu::noinline]] Outcome ElementPlaceStep(JsContext* c, const JsInstruction& ins, const JsInstruction* end) {
  const JsFrame& f = c->frame;
  if ((uintptr_t)ins.w3 < (uintptr_t)(uint32_t)f.localEnd && f.localTable->block == f.localBlock) {
    const JsValue* base = (const JsValue*)(f.localBlock + ins.w3);
    if (base->tag == JS_TAG_OBJECT) {
      const JsObject* record = ElementObjectRecord(&c->runtime->heap, base->w2);
      if (record && record->hooks == &Jsb_DenseArrayClass && record->elements)
        return ElementRunStep(c, ins, end, record);
    }
  }
  return LocalElementStep<true>(c, ins, end);
}

// A local base's read fused with the element read or place whose index is the sum of two locals'
// reads (JSC_HINT_SUM_ELEMENT): the base's ID, the operands' IDs, ADD, then DOT or DOT_REF. Two
// integers whose sum is an index below ATOM_INDEX_SLOTS give the index that ADD would leave, and the
// element is read or placed as a fused element step's end does it. Anything else (the operands'
// instructions past the run loop's window, the variables of another table, other values, an index
// that the end does not take) is left to the instructions one by one, from the base's plain read on (nothing
// is changed before that). (end: the end of the run loop's window, in which ins stands.)
[[gnu::noinline]] Outcome SumElementStep(JsContext* c, const JsInstruction& ins, const JsInstruction* end) {
  JsFrame& f = c->frame;
  uint8_t* values = f.localBlock;
  // The frame's note of its own variables, as LocalSlot takes it (a frame without one has no offset
  // below its end).
  const uintptr_t localEnd = (uintptr_t)(uint32_t)f.localEnd;
  if ((uintptr_t)ins.w3 >= localEnd || f.localTable->block != values || Stopped(c) || end - &ins <= 2)
    return ReadLocalPlainly(c, ins);
  const JsValue* base = (const JsValue*)(values + ins.w3);
  const JsInstruction* first = &ins + 1;
  const JsInstruction* second = &ins + 2;
  if (base->tag != JS_TAG_OBJECT || (uintptr_t)first->w3 >= localEnd || (uintptr_t)second->w3 >= localEnd)
    return ReadLocalPlainly(c, ins);
  const JsValue* a = (const JsValue*)(values + first->w3);
  const JsValue* b = (const JsValue*)(values + second->w3);
  int32_t index;
  if (a->tag != JS_TAG_INT || b->tag != JS_TAG_INT || __builtin_add_overflow((int32_t)a->w1, (int32_t)b->w1, &index) ||
      (uint32_t)index >= ATOM_INDEX_SLOTS)
    return ReadLocalPlainly(c, ins);
  if (ins.w1 & JSC_HINT_ELEMENT_PLACE) return ElementStepEnd<4>(c, true, base->w2, index, nullptr, 0, 4);
  if ((ins.w1 & JSC_HINT_ELEMENT_OPERAND) && end - &ins > 5)
    return ElementStepEnd<4, true>(c, false, base->w2, index, nullptr, 0, 4);
  return ElementStepEnd<4>(c, false, base->w2, index, nullptr, 0, 4);
}

// A local base's read fused with the element read or place whose index is a short expression
// (JSC_HINT_COMPUTED_ELEMENT): the base's ID, the index's instructions (names' reads, int constants,
// ADD, SUB, MUL), then DOT or DOT_REF, as in a[i + rowSize] or a[1 + j * rowSize] with rowSize a
// closure's outer variable. The index is worked out on ints as the instructions would leave it: a
// resolved local's value where the frame's note of its own variables has it (as LocalSlot reads it),
// another name's plain value as OpId's peek reads it (PeekTableName), a constant as it stands, and
// each operator as the integer operator answers it (an int result; a sum, difference or product past
// the int range, and a product that is a negative zero, are not ints). An index below
// ATOM_INDEX_SLOTS ends as the fused element steps end (ElementStepEnd). Anything else (an operand that is no int, a name
// the peek does not answer, the instructions past the run loop's window) is left to the instructions
// one by one, from the base's plain read on: nothing is changed before that (the peeks write no
// variable or value). (end: the end of the run loop's window, in which ins stands.)
[[gnu::noinline]] Outcome ComputedElementStep(JsContext* c, const JsInstruction& ins, const JsInstruction* end) {
  JsFrame& f = c->frame;
  const uint8_t* values = f.localBlock;
  const uintptr_t localEnd = (uintptr_t)(uint32_t)f.localEnd;
  if ((uintptr_t)ins.w3 >= localEnd || f.localTable->block != values || Stopped(c)) return ReadLocalPlainly(c, ins);
  const JsValue* base = (const JsValue*)(values + ins.w3);
  if (base->tag != JS_TAG_OBJECT) return ReadLocalPlainly(c, ins);
  // The index's values as the instructions would stack them (the hint bounds the depth and length;
  // the run loop's window is checked here).
  int64_t stack[JSC_COMPUTED_INDEX_DEPTH + 1];
  int64_t* top = stack;  // above the top value
  const JsInstruction* at = &ins + 1;
  if (end - at <= JSC_COMPUTED_INDEX_LENGTH) return ReadLocalPlainly(c, ins);
  for (;; at++) {
    const intptr_t op = at->tag;
    switch (op) {
      case JSOP_ID: {
        JsValue v;
        const JsValue* p = &v;
        if (at->w1 & JSC_HINT_LOCAL) {
          if ((uintptr_t)at->w3 >= localEnd) return ReadLocalPlainly(c, ins);
          p = (const JsValue*)(values + at->w3);
        } else if (!at->w2 || !PeekTableName(c, (Atom)at->w2, &v)) {
          return ReadLocalPlainly(c, ins);
        }
        if (p->tag != JS_TAG_INT) return ReadLocalPlainly(c, ins);
        *top++ = (int32_t)p->w1;
        continue;
      }
      case JSOP_INT: *top++ = (int32_t)at->w1; continue;
      // (Two ints' sum, difference or product fits 64 bits.)
      case JSOP_ADD:
        top--;
        top[-1] += *top;
        if (top[-1] != (int32_t)top[-1]) return ReadLocalPlainly(c, ins);
        continue;
      case JSOP_SUB:
        top--;
        top[-1] -= *top;
        if (top[-1] != (int32_t)top[-1]) return ReadLocalPlainly(c, ins);
        continue;
      case JSOP_MUL: {
        const int64_t y = *--top, x = top[-1];
        const int64_t r = x * y;
        if (r != (int32_t)r || (r == 0 && (x ^ y) < 0)) return ReadLocalPlainly(c, ins);
        top[-1] = r;
        continue;
      }
      default: break;  // the element's instruction, as the hint says
    }
    break;
  }
  if (top != stack + 1 || (at->tag != JSOP_DOT && at->tag != JSOP_DOT_REF)) return ReadLocalPlainly(c, ins);
  const int64_t index = stack[0];
  if ((uint64_t)index >= ATOM_INDEX_SLOTS) return ReadLocalPlainly(c, ins);
  // The step passes the base's read, the index's instructions and the element's (an odd number of
  // index instructions, so never the fused increment's skip of 3, which would write the slot).
  JsValue unused;
  const int32_t skip = (int32_t)(at - &ins);
  if (at->tag == JSOP_DOT_REF) return ElementStepEnd(c, true, base->w2, index, &unused, 0, skip);
  return ElementStepEnd(c, false, base->w2, index, &unused, 0, skip);
}

Outcome MakeMemberPlace(JsContext* c);

// OpDotRef past its lean path: the same places when the index's atom is still to be made or the
// stack must grow, and the general way for the others.
[[gnu::noinline]] Outcome OpDotRefGeneral(JsContext* c) {
  if (Depth(c) < 2) {
    Js_SetErrorState(c);
    return FAIL;
  }
  JsValue base = *FromTop(c, 1);
  JsValue* top = FromTop(c, 0);
  if (base.tag == JS_TAG_OBJECT && top->tag == JS_TAG_LEFTID && top->w2) {
    // An object and a named reference already are the place: the reference is made plain where it
    // stands (it keeps its name's reference) and the value slot follows.
    *top = JsValue{JS_TAG_LEFTID, 0, top->w2, 0};
    *FromTop(c, 1) = ObjectValue(c, base.w2);
    return PushOwned(c, UNDEFINED) ? DONE : FAIL;
  }
  if (base.tag == JS_TAG_OBJECT && top->tag == JS_TAG_INT && top->w1 >= 0) {
    // An object and an array index: the index names itself (nothing to convert) and the reference
    // made where it stands carries the index too, as w3 = -(index + 1), so that the element stores
    // need not read it back from the name.
    const intptr_t index = top->w1;
    // A compact array's slots hold no names: its reference carries the index alone, and the paths
    // that look the element up by name make the atom (NameElementReference). So an array stored
    // into by index leaves no atom per element behind (every live atom lengthens the atom table's
    // chains and takes a block and a master slot).
    Atom name = nullptr;
    if (!IsDenseArray(c, base.w2)) {
      name = Js_UintToAtom((uint32_t)index);
      if (!name) {
        Js_SetErrorState(c);
        return FAIL;
      }
    }
    // Making the atom may have moved the stack. With room for the value slot, the three places
    // are written where they stand.
    JsValueStack* s = StackOf(c);
    const JsValueStackHeader* h = (const JsValueStackHeader*)s->block->block;
    if ((intptr_t)(s->top + 1) * (intptr_t)sizeof(JsValue) <= h->capacity) {
      JsValue* place = (JsValue*)s->block->block + (s->top - 2);
      place[0] = ObjectValue(c, base.w2);
      place[1] = JsValue{JS_TAG_LEFTID, 0, (intptr_t)name, -(index + 1)};
      place[2] = UNDEFINED;
      s->top++;
      return DONE;
    }
    *FromTop(c, 0) = JsValue{JS_TAG_LEFTID, 0, (intptr_t)name, -(index + 1)};
    *FromTop(c, 1) = ObjectValue(c, base.w2);
    return PushOwned(c, UNDEFINED) ? DONE : FAIL;
  }
  return MakeMemberPlace(c);
}

// The place o[n]: an object and a named reference or an array index become (object, reference,
// value slot) where they stand. The commonest cases, with room for the value slot, an index whose
// atom lives and no conversion of this instruction under way, call nothing and end NEXT (the
// instruction state is clear); the others are OpDotRefGeneral's.
[[gnu::noinline]] Outcome OpDotRef(JsContext* c) {
  JsValueStack* s = StackOf(c);
  if (s->top - s->base >= 2 && s->conversionStep == 0) {
    JsValue* place = (JsValue*)s->block->block + (s->top - 2);
    const JsValueStackHeader* h = (const JsValueStackHeader*)s->block->block;
    if (place[0].tag == JS_TAG_OBJECT && (intptr_t)(s->top + 1) * (intptr_t)sizeof(JsValue) <= h->capacity) {
      const JsValue key = place[1];
      if (key.tag == JS_TAG_LEFTID && key.w2) {
        // The reference is made plain where it stands (it keeps its name's reference).
        place[0] = ObjectValue(c, place[0].w2);
        place[1] = JsValue{JS_TAG_LEFTID, 0, key.w2, 0};
        place[2] = UNDEFINED;
        s->top++;
        return NEXT;
      }
      if (key.tag == JS_TAG_INT && (uintptr_t)key.w1 < ATOM_INDEX_SLOTS) {
        // The index names itself, and the reference carries it as w3 = -(index + 1) (see
        // OpDotRefGeneral), with a reference to the index's atom while that lives, else (a compact
        // array's) with no name.
        const Atom name = g_atomIndexSlots[key.w1];
        if (!name && IsDenseArray(c, place[0].w2)) {
          place[0] = ObjectValue(c, place[0].w2);
          place[1] = JsValue{JS_TAG_LEFTID, 0, 0, -(key.w1 + 1)};
          place[2] = UNDEFINED;
          s->top++;
          return NEXT;
        }
        if (name) {
          Atom_Retain(name);
          place[0] = ObjectValue(c, place[0].w2);
          place[1] = JsValue{JS_TAG_LEFTID, 0, (intptr_t)name, -(key.w1 + 1)};
          place[2] = UNDEFINED;
          s->top++;
          return NEXT;
        }
      }
    }
  }
  return OpDotRefGeneral(c);
}

// The place o[n] the general way: a name to convert, or a primitive base that needs its object.
[[gnu::noinline]] Outcome MakeMemberPlace(JsContext* c) {
  JsRuntime* runtime = c->runtime;
  JsValue base = *FromTop(c, 1);
  if (base.tag == JS_TAG_UNDEFINED || base.tag == JS_TAG_NULL) {
    ThrowNoProperties(c, base);
    return FAIL;
  }
  Outcome r;
  Atom name = MemberName(c, &r);
  if (!name) return r;
  base = *FromTop(c, 1);
  JsObjectHandle object = 0;
  bool created = false;
  if (base.tag == JS_TAG_OBJECT) {
    object = base.w2;
  } else if (base.tag == JS_TAG_STRING) {
    JsWrapperCacheSlot& slot = c->wrappers[Js_WrapperCacheIndex((JsString)base.w1)];
    if (slot.wrapper && slot.string && Js_StringEquals(slot.string, (JsString)base.w1)) {
      object = slot.wrapper;
      Js_AddStringRef(slot.string, -1);
      slot = JsWrapperCacheSlot{};
      created = true;  // the cache's reference goes once the wrapper is on the stack
    }
  }
  if (!object) {
    object = Js_ToObject(c, Holder(c), JS_LEVEL_SCRIPT | JS_ALLOC_TEMPORARY, &base);
    if (!object) {
      Atom_Release(name);
      return FAIL;
    }
    created = true;
  }
  JsValue ref = {JS_TAG_LEFTID, 0, (intptr_t)name, 0};  // the reference takes over our name
  Pop(c, 2);
  bool ok = PushOwned(c, ObjectValue(c, object)) && PushOwned(c, ref) && PushOwned(c, UNDEFINED);
  if (created) Js_AddObjectRef(runtime, object, -1);
  return ok ? DONE : FAIL;
}

[[gnu::noinline]] Outcome OpTypeof(JsContext* c, const JsInstruction& ins) {
  JsFrame& f = c->frame;
  JsValue v = UNDEFINED;
  int32_t consumed = 1;
  if (ins.w1 & 1) {
    consumed = 3;
    if (Depth(c) < 3) {
      Js_SetErrorState(c);
      return FAIL;
    }
    if (f.phase == JS_PHASE_TYPEOF_GETTER) {
      TakeHeldInto(c, &v);
    } else {
      JsObjectHandle base = BaseOf(c, *FromTop(c, 2));
      if (base) {
        JsValue raw;
        if (!NamedReference(c, Depth(c) - 2)) return FAIL;
        if (!Js_GetWithGetter(c, base, (Atom)FromTop(c, 1)->w2, &raw)) {
          if (!(c->flags & JS_CTX_PENDING_GETTER)) return FAIL;
          f.phase = JS_PHASE_TYPEOF_GETTER;
          return WAIT;
        }
        CopyValue(&raw, &v);
      }
    }
  } else {
    if (Depth(c) < 1) {
      Js_SetErrorState(c);
      return FAIL;
    }
    CopyValue(FromTop(c, 0), &v);
  }
  int32_t length = 0;
  const char* text = Js_TypeofName(&v, &length);
  // The commonest use, the name compared with a string literal at once, is answered here: the
  // name's text against the literal's, as the equality of the two strings would answer, without
  // making the name a string.
  JsInstruction literal, compare;
  if (Fetch(c, f.ip + 1, &literal) && literal.tag == JSOP_STRING && Fetch(c, f.ip + 2, &compare) &&
      (compare.tag == JSOP_STRICT_EQ || compare.tag == JSOP_EQ || compare.tag == JSOP_STRICT_NE ||
       compare.tag == JSOP_NE)) {
    const JsString named = (JsString)literal.w2;
    const bool equal =
        Js_GetStringLength(named) == length && memcmp(Js_GetStringChars(named), text, (size_t)length) == 0;
    Js_ReleaseValue(&v);
    const bool negate = compare.tag == JSOP_STRICT_NE || compare.tag == JSOP_NE;
    if (!Replace(c, consumed, Js_BooleanValue(equal != negate))) return FAIL;
    f.ip += 3;
    f.phase = 0;
    return MOVED;
  }
  JsString s = Js_NewString(text, length);
  Js_ReleaseValue(&v);
  if (!s) {
    Js_SetErrorState(c);
    return FAIL;
  }
  JsValue sv = {JS_TAG_STRING, (intptr_t)s, 0, 0};
  return Replace(c, consumed, sv) ? DONE : FAIL;
}

[[gnu::noinline]] Outcome OpDelete(JsContext* c, const JsInstruction& ins) {
  JsValue b;
  if (ins.w1 & 1) {
    if (Depth(c) < 3) {
      Js_SetErrorState(c);
      return FAIL;
    }
    JsObjectHandle base = BaseOf(c, *FromTop(c, 2));
    if (!NamedReference(c, Depth(c) - 2)) return FAIL;
    int32_t answer = base ? Js_DeleteProperty(c, base, (Atom)FromTop(c, 1)->w2) : 1;
    if (Stopped(c)) return FAIL;
    Js_SetBoolean(&b, answer ? 1 : 0);
    return Replace(c, 3, b) ? DONE : FAIL;
  }
  Js_SetBoolean(&b, 1);
  return Replace(c, Depth(c) > 0 ? 1 : 0, b) ? DONE : FAIL;
}

[[gnu::noinline]] Outcome OpIn(JsContext* c) {
  if (Depth(c) < 2) {
    Js_SetErrorState(c);
    return FAIL;
  }
  JsValue o = *FromTop(c, 0);
  if (o.tag != JS_TAG_OBJECT) {
    Js_ThrowErrorMsg(c, JS_ERROR_TYPE, "Right operand of the 'in' operator is not an object.", 0);
    return FAIL;
  }
  if (!Js_ConvertOperand(c, StackOf(c), Depth(c) - 2, 1)) return Stopped(c) ? FAIL : WAIT;
  Atom name = NameOf(c, *FromTop(c, 1));
  if (!name) return FAIL;
  int32_t has = Js_HasProperty(c, FromTop(c, 0)->w2, name);
  Atom_Release(name);
  if (Stopped(c)) return FAIL;
  JsValue b;
  Js_SetBoolean(&b, has);
  return Replace(c, 2, b) ? DONE : FAIL;
}

// instanceof the general way: the class's own answer, which may read "prototype" through its getter
// or throw.
[[gnu::noinline]] Outcome InstanceofGeneral(JsContext* c) {
  if (Depth(c) < 2) {
    Js_SetErrorState(c);
    return FAIL;
  }
  JsValue ctor = *FromTop(c, 0), v = *FromTop(c, 1);
  const JsClassHooks* hooks = ctor.tag == JS_TAG_OBJECT ? Js_GetObjectClass(c->runtime, ctor.w2) : nullptr;
  if (!hooks || !hooks->hasInstance) {
    Js_ThrowErrorMsg(c, JS_ERROR_TYPE, "Right operand of the 'instanceof' operator is not a function.", 0);
    return FAIL;
  }
  int32_t answer = Js_InvokeHasInstance(c, ctor.w2, &v);
  if (Stopped(c)) return FAIL;
  JsValue b;
  Js_SetBoolean(&b, answer);
  return Replace(c, 2, b) ? DONE : FAIL;
}

[[gnu::noinline]] Outcome OpInstanceof(JsContext* c) {
  JsValueStack* s = StackOf(c);
  if (s->top - s->base >= 2) {
    // A function of the function classes: the answer that calls nothing and throws nothing takes
    // the value's place (the function's object value holds no reference; what the value held is
    // released after, which allocates nothing). Anything else is the general path's.
    JsValue* value = (JsValue*)s->block->block + (s->top - 2);
    if (value[1].tag == JS_TAG_OBJECT) {
      const int32_t answer = Js_PeekHasInstance(c->runtime, value[1].w2, value);
      if (answer >= 0) {
        const JsValue dropped = *value;
        *value = Js_BooleanValue(answer != 0);
        s->top--;
        if (dropped.tag != JS_TAG_OBJECT) ReleaseValue(dropped);
        return DONE;
      }
    }
  }
  return InstanceofGeneral(c);
}

[[gnu::noinline]] Outcome OpWith(JsContext* c) {
  if (Depth(c) < 1) {
    Js_SetErrorState(c);
    return FAIL;
  }
  JsValue v = *FromTop(c, 0);
  JsObjectHandle object = Js_ToObject(c, Holder(c), JS_LEVEL_SCRIPT, &v);
  if (!object) return FAIL;
  Js_ObjectRecord(c->runtime, object)->flags &= (uint8_t)~JS_OBJ_TEMPORARY;
  Pop(c, 1);
  SaveBlockFrame(c, JS_FRAME_WITH);
  if (Stopped(c)) {
    Js_AddObjectRef(c->runtime, object, -1);
    return FAIL;
  }
  bool ok;
  PushScopeObject(c, object, &ok);
  if (!ok) {
    Js_AddObjectRef(c->runtime, object, -1);
    return FAIL;
  }
  c->frame.kindData[JS_WITH_OBJECT] = (uintptr_t)object;
  return DONE;
}

[[gnu::noinline]] Outcome OpCatch(JsContext* c, const JsInstruction& ins) {
  JsFrame& f = c->frame;
  if (c->state != JS_STATE_CATCHING) {
    Js_Jump(c, (int32_t)f.kindData[JS_TRY_FINALLY_TARGET]);
    return MOVED;
  }
  JsObjectHandle scope = Js_NewObjectLike(c, Holder(c), JS_LEVEL_SCRIPT);
  if (!scope) return FAIL;
  JsValue thrown = TakeResult(c);
  bool ok = Js_DefaultPutProperty(c, scope, (Atom)ins.w2, &thrown, JS_ATTR_PERMANENT);
  Js_ReleaseValue(&thrown);
  if (!ok) {
    Js_AddObjectRef(c->runtime, scope, -1);
    return FAIL;
  }
  c->state = JS_STATE_RUNNING;
  f.kind = JS_FRAME_CATCH;
  PushScopeObject(c, scope, &ok);
  if (!ok) {
    Js_AddObjectRef(c->runtime, scope, -1);
    return FAIL;
  }
  f.kindData[JS_CATCH_OBJECT] = (uintptr_t)scope;
  return DONE;
}

// A loop step's name pushed as a string, for the assignment to the place its code evaluated.
[[gnu::noinline]] Outcome PushForInName(JsContext* c) {
  const Atom name = c->frame.kind == JS_FRAME_FORIN ? (Atom)c->frame.kindData[JS_FORIN_NAME] : nullptr;
  if (!name) {
    Js_SetErrorState(c);
    return FAIL;
  }
  Mem_Lock(name);
  JsString s = Js_NewString(Atom_Text(name), Atom_Length(name));
  Mem_Unlock(name);
  if (!s || !PushOwned(c, JsValue{JS_TAG_STRING, (intptr_t)s, 0, 0})) {
    if (s) Js_AddStringRef(s, -1);
    Js_SetErrorState(c);
    return FAIL;
  }
  return DONE;
}

[[gnu::noinline]] Outcome OpForIn(JsContext* c, const JsInstruction& ins) {
  JsRuntime* runtime = c->runtime;
  if (ins.w1 & JSC_FORIN_PUSH_NAME) return PushForInName(c);
  const bool perStep = (ins.w1 & JSC_FORIN_PLACE_PER_STEP) != 0;
  if (Depth(c) < (perStep ? 1 : 4)) {
    Js_SetErrorState(c);
    return FAIL;
  }
  JsValue o = *FromTop(c, 0);
  JsObjectHandle enumerated = 0;
  if (o.tag != JS_TAG_UNDEFINED && o.tag != JS_TAG_NULL) {
    JsObjectHandle object = Js_ToObject(c, Holder(c), JS_LEVEL_SCRIPT, &o);
    if (!object) return FAIL;
    Js_ObjectRecord(runtime, object)->flags &= (uint8_t)~JS_OBJ_TEMPORARY;
    int32_t r = Js_GetEnumerationObject(c, object, &enumerated);
    Js_AddObjectRef(runtime, object, -1);
    if (r != 0 || Stopped(c)) {
      if (enumerated) Js_AddObjectRef(runtime, enumerated, -1);
      return FAIL;
    }
  }
  JsObjectHandle base = 0;
  Atom name = nullptr;
  if (perStep) {
    Pop(c, 1);
  } else {
    base = BaseOf(c, *FromTop(c, 3));
    if (!base) base = c->environment ? c->environment->globalObject : 0;
    if (!NamedReference(c, Depth(c) - 3)) {
      if (enumerated) Js_AddObjectRef(runtime, enumerated, -1);
      return FAIL;
    }
    name = Atom_Retain((Atom)FromTop(c, 2)->w2);
    Pop(c, 4);
  }
  SaveBlockFrame(c, JS_FRAME_FORIN);
  uintptr_t* k = c->frame.kindData;
  k[JS_FORIN_PER_STEP] = perStep;
  k[JS_FORIN_OBJECT] = (uintptr_t)enumerated;
  if (base) Js_AddObjectRef(runtime, base, 1);
  k[JS_FORIN_BASE] = (uintptr_t)base;
  k[JS_FORIN_NAME] = (uintptr_t)name;
  k[JS_FORIN_ITER] = (uintptr_t)enumerated;
  k[JS_FORIN_ITER + 1] = 0;
  k[JS_FORIN_ITER + 2] = 0;
  k[JS_FORIN_START] = (uintptr_t)enumerated;
  return Stopped(c) ? FAIL : DONE;
}

[[gnu::noinline]] Outcome OpGetProp(JsContext* c, const JsInstruction& ins) {
  if (c->frame.phase == JS_PHASE_FORIN_SETTER) {
    // The loop variable's setter has run: its answer is dropped and the body starts.
    DropSetterAnswer(c);
    return DONE;
  }
  uintptr_t* k = c->frame.kindData;
  JsObjectHandle start = (JsObjectHandle)k[JS_FORIN_START];
  if (c->frame.kind == JS_FRAME_FORIN && start && !k[JS_FORIN_DONE]) {
    for (;;) {
      intptr_t iterator[3] = {(intptr_t)k[JS_FORIN_ITER], (intptr_t)k[JS_FORIN_ITER + 1],
                              (intptr_t)k[JS_FORIN_ITER + 2]};
      Atom name = nullptr;
      int32_t r = Js_EnumerateNext(c, start, iterator, &name);
      k = c->frame.kindData;
      for (int32_t i = 0; i < 3; i++) k[JS_FORIN_ITER + i] = (uintptr_t)iterator[i];
      if (Stopped(c)) {
        if (name) Atom_Release(name);
        return FAIL;
      }
      if (r != 0) break;
      // A property deleted during the loop is not visited.
      if (!Js_HasProperty(c, start, name)) {
        Atom_Release(name);
        continue;
      }
      if (k[JS_FORIN_PER_STEP]) {
        // The step's code evaluates the place and assigns the name kept here.
        if (k[JS_FORIN_NAME]) Atom_Release((Atom)k[JS_FORIN_NAME]);
        k[JS_FORIN_NAME] = (uintptr_t)name;
        return DONE;
      }
      // The name's block stays put while the string is made from its text.
      Mem_Lock(name);
      JsString s = Js_NewString(Atom_Text(name), Atom_Length(name));
      Mem_Unlock(name);
      Atom_Release(name);
      if (!s) {
        Js_SetErrorState(c);
        return FAIL;
      }
      JsValue v = {JS_TAG_STRING, (intptr_t)s, 0, 0};
      JsObjectHandle base = (JsObjectHandle)k[JS_FORIN_BASE];
      // The loop variable is stored as an assignment stores it, through a setter if it has one.
      const bool stored = !base || Js_PutWithSetter(c, base, (Atom)k[JS_FORIN_NAME], &v);
      Js_AddStringRef(s, -1);
      if (!stored && AwaitsStore(c)) {
        c->frame.phase = JS_PHASE_FORIN_SETTER;
        return WAIT;
      }
      return Stopped(c) ? FAIL : DONE;
    }
    c->frame.kindData[JS_FORIN_DONE] = 1;
  }
  return JumpOut(c, (int32_t)ins.w1, (int32_t)ins.w2);
}

[[gnu::noinline]] Outcome OpInitProp(JsContext* c) {
  if (Depth(c) < 3) {
    Js_SetErrorState(c);
    return FAIL;
  }
  {
    // An array literal's elements go to new entries of the array straight when nothing else has a
    // say, named by the index's atom as its slot holds it (the new entry takes its own reference).
    // A compact array's slots need no name: an index no atom holds goes there without one being
    // made (and dropped again) for each element.
    // The value is read where the stack holds it: the store copies it before anything allocates.
    const JsValue* at = FromTop(c, 2);
    const JsValue* n = at + 1;
    if (at->tag == JS_TAG_OBJECT && n->tag == JS_TAG_INT && n->w1 >= 0) {
      const Atom peeked = Atom_PeekIndex((uint32_t)n->w1);
      const JsObject* target = peeked ? nullptr : Js_ObjectRecord(c->runtime, at->w2);
      if ((peeked || (target && target->hooks == &Jsb_DenseArrayClass)) &&
          Jsb_StoreNewElement(c, at->w2, (uint32_t)n->w1, peeked, at + 2, false) >= 0) {
        if (Stopped(c)) return FAIL;
        // The index and the value leave the stack; the value's copy here is what the stack held.
        const JsValue v = *FromTop(c, 0);
        c->frame.stack.top -= 2;
        Js_ReleaseValue(&v);
        return DONE;
      }
    }
  }
  JsValue o = *FromTop(c, 2), n = *FromTop(c, 1), v = *FromTop(c, 0);
  if (o.tag != JS_TAG_OBJECT) {
    Js_SetErrorState(c);
    return FAIL;
  }
  if (n.tag == JS_TAG_LEFTID && (n.w1 & 0x300)) {
    JsObjectHandle fn = v.tag == JS_TAG_OBJECT ? v.w2 : 0;
    int32_t r = Js_CallDefineGetterSetter(c, o.w2, (Atom)n.w2, (n.w1 & 0x100) ? fn : 0, (n.w1 & 0x200) ? fn : 0);
    if (r == -6) Js_SetErrorState(c);
    if (Stopped(c)) return FAIL;
  } else {
    // An id's name is the atom it holds, alive while the stack holds the id: no reference of its own.
    const bool held = n.tag == JS_TAG_LEFTID && n.w2;
    Atom name = held ? (Atom)n.w2 : NameOf(c, n);
    if (!name) return FAIL;
    // A literal's entries are the object's own even where a prototype has a setter of the name.
    if (Js_StorePlainProperty(c, o.w2, name, &v) < 0) Js_AssignProperty(c, o.w2, name, &v);
    if (!held) Atom_Release(name);
    if (Stopped(c)) return FAIL;
    // The name and the value leave the stack (their copies here are what the stack held).
    c->frame.stack.top -= 2;
    Js_ReleaseValue(&v);
    Js_ReleaseValue(&n);
    return DONE;
  }
  Pop(c, 2);
  return DONE;
}

// The value an ending frame gives, from the top of its stack.
void TakeTopAsResult(JsContext* c) {
  JsValue v = *FromTop(c, 0);
  c->frame.stack.top--;  // the result takes over the value's references
  SetResultOwned(c, v);
}

// == or != of an object beside undefined or null, whose class does not masquerade as undefined: the
// two are not equal, as Js_LooseEquals answers without a call; false for every other pair.
[[gnu::always_inline]] inline bool LooseObjectBesideNullish(intptr_t op, const JsValue& a, const JsValue& b,
                                                            JsValue* out) {
  if (op != JSOP_EQ && op != JSOP_NE) return false;
  const bool objectFirst = a.tag == JS_TAG_OBJECT;
  const JsValue& object = objectFirst ? a : b;
  const intptr_t other = objectFirst ? b.tag : a.tag;
  if (object.tag != JS_TAG_OBJECT || (other != JS_TAG_UNDEFINED && other != JS_TAG_NULL)) return false;
  const JsObject* o = Js_ObjectRecord((JsRuntime*)object.w1, object.w2);
  if (o && o->hooks && o->hooks->masquerade) return false;
  *out = Js_BooleanValue(op == JSOP_NE);
  return true;
}

// The operators of two values: two numbers with a number or boolean answer, the equalities that the
// operands' tags decide, the sum of two strings and the comma go to the lower operand's place. Each operator's case calls
// this with its own constant, so that the fast paths are specialised for it and every case of the
// switch has a jump-table entry of its own.
// The number operators call no script: the instruction state is clear unless an operand was
// converted by an earlier run of this instruction (the conversion's step count says so).
[[gnu::always_inline]] inline Outcome BinaryArm(JsContext* c, intptr_t op) {
  JsValueStack* s = StackOf(c);
  if (s->top - s->base >= 2) {
    JsValue* a = (JsValue*)s->block->block + s->top - 2;
    // Two plain numbers: the answer goes straight into the lower place (read before written).
    if (Js_PlainNumberOperator(op, a[0], a[1], c->environment, &a[0])) [[likely]] {
      s->top--;
      return s->conversionStep == 0 ? NEXT : DONE;
    }
    JsValue out;
    if ((IsNumber(a[0]) && IsNumber(a[1]) && GeneralNumberBinary(c, op, a[0], a[1], &out)) ||
        Js_EqualityByTags(op, a[0], a[1], &out) || LooseObjectBesideNullish(op, a[0], a[1], &out)) {
      a[0] = out;
      s->top--;
      return s->conversionStep == 0 ? NEXT : DONE;
    }
    if (op == JSOP_ADD && a[0].tag == JS_TAG_STRING && a[1].tag == JS_TAG_STRING) {
      // Two strings: their sum takes the lower place with the new string's one reference, and the
      // operands' references are let go.
      JsString sum = Js_ConcatStringsShared(&c->runtime->concatCache, (JsString)a[0].w1, (JsString)a[1].w1,
                                            Js_EnvCharset(c->environment));
      if (!sum) {
        Js_SetErrorState(c);
        return FAIL;
      }
      a = (JsValue*)s->block->block + s->top - 2;  // the allocation may have moved the stack's block
      const JsValue x = a[0], y = a[1];
      a[0] = JsValue{JS_TAG_STRING, (intptr_t)sum, 0, 0};
      s->top--;
      Js_ReleaseCountedValue(&x);
      Js_ReleaseCountedValue(&y);
      return DONE;
    }
    if (op == JSOP_COMMA && (a[1].tag <= JS_TAG_STRING || a[1].tag == JS_TAG_OBJECT)) {
      // The second value takes the first's place with its reference, as a copy of it would.
      const JsValue first = a[0];
      a[0] = a[1];
      s->top--;
      ReleaseValue(first);
      return DONE;
    }
  }
  return Binary(c, op);
}

// An int constant that a binary operator follows in the window, with a plain number on top: the
// operator's inline answer on the two replaces the top at once, as the push and the operator's
// case give it (the operator's own code decides; nothing is written when it leaves the case to the
// general rules), and the loop goes on after the operator. False leaves both to their own cases.
[[gnu::always_inline]] inline bool ConstantOperand(JsContext* c, const JsInstruction*& at, const JsInstruction* end,
                                                   Outcome* r) {
  const JsInstruction* next = at + 1;
  if (next >= end || (uintptr_t)(next->tag - JSOP_NE) > (uintptr_t)(JSOP_SUB - JSOP_NE)) return false;
  JsValueStack* s = StackOf(c);
  if (s->top - s->base < 1 || s->conversionStep != 0) return false;
  JsValue* top = (JsValue*)s->block->block + s->top - 1;
  if (!Js_PlainNumberOperator(next->tag, *top, Js_PlainInstructionValue(*at), c->environment, top)) return false;
  c->frame.ip++;
  at = next;
  *r = NEXT;
  return true;
}

// An object literal's entry of a name (the object, the name's reference, the value) on an object of
// the Object class: the plain store on its record at once, without the initialiser's general steps
// (an index, an accessor, a name to make), and the name's count let go in line. A store the plain
// path leaves to the general one (a read-only entry or a setter of the name along the chain) is left
// to the initialiser's case, which asks the plain store again first (it changed nothing).
[[gnu::always_inline]] inline bool NamedEntryStep(JsContext* c, Outcome* r) {
  JsValueStack* s = StackOf(c);
  if (s->top - s->base < 3) return false;
  const JsValue* top = (const JsValue*)s->block->block + s->top - 1;
  const JsValue n = top[-1];
  if (top[-2].tag != JS_TAG_OBJECT || n.tag != JS_TAG_LEFTID || !n.w2 || (n.w1 & 0x300)) return false;
  const JsObjectHandle object = top[-2].w2;
  JsObject* record = LiveObjectRecord(&c->runtime->heap, object);
  if (!record || record->hooks != &Js_ObjectClass) return false;
  // The store copies the value before anything allocates; the stack's copy is let go after it.
  const JsValue v = top[0];
  const int32_t stored = Js_StorePlainRecord(c, record, object, (Atom)n.w2, &v);
  if (stored < 0) return false;
  if (stored == 0 || Stopped(c)) {
    *r = FAIL;
    return true;
  }
  s->top -= 2;
  Js_ReleaseValue(&v);
  Atom_Release((Atom)n.w2);
  *r = DONE;
  return true;
}

// An array literal's element over a compact array at its count, with the constant elements whose
// instructions follow in the window (each the next index, a constant without references and the
// initialiser): appended in one step, up to the first a prototype may hold, the frame's ip and the
// pointer moved over the elements stored (NEXT), as their instructions one after another would
// leave the stack. A failure ends the
// instruction as the initialiser's own does; false leaves it to the initialiser's case.
[[gnu::always_inline]] inline bool ElementRun(JsContext* c, const JsInstruction*& at, const JsInstruction* end,
                                              Outcome* r) {
  JsValueStack* s = StackOf(c);
  if (s->top - s->base < 3 || s->conversionStep != 0 || c->frame.phase != 0) return false;
  JsValue* top = (JsValue*)s->block->block + s->top - 1;
  const JsValue& array = top[-2];
  const JsValue& index = top[-1];
  if (array.tag != JS_TAG_OBJECT || index.tag != JS_TAG_INT || index.w1 < 0) return false;
  JsValue values[JSB_ELEMENT_RUN];
  values[0] = top[0];
  int32_t n = 1;
  for (const JsInstruction* p = at + 1; n < JSB_ELEMENT_RUN && end - p >= 3; p += 3, n++) {
    if (p[0].tag != JSOP_INT || p[0].w1 != index.w1 + n || (uintptr_t)p[1].tag > (uintptr_t)JS_TAG_BOOLEAN ||
        p[2].tag != JSOP_INIT_PROP)
      break;
    values[n] = Js_PlainInstructionValue(p[1]);
  }
  const int32_t stored = Jsb_StoreNewElements(c, array.w2, (uint32_t)index.w1, values, n);
  if (stored < 0) return false;
  if (stored == 0) {
    *r = FAIL;
    return true;
  }
  // The index and the value leave the stack; the value's copy here is what the stack held.
  s->top -= 2;
  Js_ReleaseValue(&values[0]);
  c->frame.ip += 3 * (stored - 1);
  at += 3 * (stored - 1);
  *r = NEXT;
  return true;
}

// How the run loop goes on after a short return: as after a jump when the caller's frame runs code
// that the cursor stands on (the return repins it) with no native step above the base frame, else
// through the loop's outer checks.
[[gnu::always_inline]] inline Outcome AfterShortReturn(const JsContext* c) {
  const JsFrame& f = c->frame;
  return (uint32_t)f.kind > (uint32_t)JS_FRAME_BASE && !f.stepFunction && f.code && c->codeCursor.block == f.code
             ? JUMPED
             : MOVED;
}

// The handlers above stay out of line so that the dispatch itself stays small. ins is the
// instruction in place in the cursor's window, which stays pinned while the instruction runs (the
// peeks of the fused forms move the window at most once, and the page it leaves stays pinned as
// the other window); only a call lets go of it.
[[gnu::always_inline]] inline Outcome Execute(JsContext* c, const JsInstruction*& at, const JsInstruction* end) {
  JsFrame& f = c->frame;
  const JsInstruction& ins = *at;
  switch (ins.tag) {
    // Constants are values as they stand; only a string's copy takes a reference.
    case JSOP_INT: {
      Outcome r;
      if (ConstantOperand(c, at, end, &r)) return r;
      return PushOwnedStep(c, Js_PlainInstructionValue(ins));
    }
    case JSOP_NAN: case JSOP_INFINITY: case JSOP_NEG_INFINITY: case JSOP_DOUBLE: case JSOP_ZERO:
    case JSOP_UNDEFINED: case JSOP_NULL: case JSOP_BOOLEAN:
      return PushOwnedStep(c, Js_PlainInstructionValue(ins));
    case JSOP_OBJECT: return PushOwnedStep(c, Js_InstructionValue(ins));
    case JSOP_STRING: return PushCopy(c, Js_InstructionValue(ins)) ? DONE : FAIL;
    case JSOP_DOTID:
      // With the next instruction in the window a fast path's NEXT has stepped the frame's ip over
      // this one: the loop's pointer follows it to the next, and the loop's step passes that one.
      if (at + 1 < end) [[likely]] {
        const Outcome r = OpDotIdInWindow(c, ins, at[1].tag);
        at += r == NEXT;
        return r;
      }
      return OpDotId(c, ins);
    case JSOP_ID:
      if ((ins.w1 & JSC_HINT_LOCAL) && f.phase == 0) {
        if (!(ins.w1 & (JSC_HINT_FUSED_COMPARE | JSC_HINT_FUSED_ELEMENT | JSC_HINT_SUM_ELEMENT | JSC_HINT_COMPUTED_ELEMENT))) {
          // A plain read of a resolved local, the commonest instruction, without the handler's call.
          const JsValue* slot = LocalSlot(c, ins.w3, nullptr);
          if (slot && slot->tag == JS_TAG_OBJECT && at + 2 < end && at[1].tag == JSOP_DOTID) {
            // o.name: the name's instruction follows at once, as after this.
            const Outcome r = OpObjectDotId<false>(c, slot, at[1], at[2].tag);
            at += r == NEXT ? 2 : 0;
            return r;
          }
          if (slot) return PushCopyStep(c, *slot);
        } else if (ins.w1 & JSC_HINT_FUSED_ELEMENT) {
          if (ins.w1 & JSC_HINT_ELEMENT_OPERAND) return LocalElementAddStep(c, ins, end);
          if (ins.w1 & JSC_HINT_ELEMENT_PLACE) return ElementPlaceStep(c, ins, end);
          return LocalElementStep<true>(c, ins, end);
        } else {
          // (A base read with JSC_HINT_SUM_ELEMENT holds an object, which the fused operator leaves.)
          Outcome r;
          if (FusedLocalOperator(c, at, end, &r)) return r;
          if (ins.w1 & JSC_HINT_SUM_ELEMENT) return SumElementStep(c, ins, end);
          if (ins.w1 & JSC_HINT_COMPUTED_ELEMENT) return ComputedElementStep(c, ins, end);
        }
      }
      return OpId(c, ins);
    case JSOP_LEFTID:
      if (ins.w1 & JSC_HINT_LOCAL) {
        if (ins.w1 & JSC_HINT_PURE_ASSIGN) {
          if (const JsInstruction* assign = AssignPureLocal(c, at, end)) {
            at = assign;
            return NEXT;
          }
        }
        Outcome r;
        if (!(ins.w1 & JSC_HINT_FUSED_INCREMENT) ? LeftLocal(c, ins, &r) : StepLocal(c, at, end, &r)) return r;
      } else if (at + 1 < end && at[1].tag == JSOP_NEW && at[1].w1 == 0 && (at[1].w3 & 1)) {
        Outcome r;
        if (ConstructNamed(c, at, end, &r)) return r;
      }
      return OpLeftId(c, ins);
    case JSOP_CASE: {
      if (Depth(c) < 2) break;
      JsValue eq;
      Js_StrictEquals(FromTop(c, 1), FromTop(c, 0), &eq);
      if (eq.w1) {
        Js_Jump(c, (int32_t)ins.w1);
        EmptyStack(c);
        return JUMPED;
      }
      Pop(c, 1);
      return DONE;
    }
    case JSOP_CATCH: return OpCatch(c, ins);
    case JSOP_DELETE: return OpDelete(c, ins);
    case JSOP_FINALLY:
      LeaveCatchScope(c);
      f.kind = JS_FRAME_FINALLY;
      return DONE;
    case JSOP_FOR: return NEXT;
    case JSOP_VAR:
      if (!(ins.w1 & JSC_VAR_DROP_VALUE)) return NEXT;
      // An initializer's value that must not stand as the statement's.
      if (Depth(c) < 1) break;
      Pop(c, 1);
      return DONE;
    case JSOP_FUNCTION: return OpFunction(c, ins);
    case JSOP_IN: return OpIn(c);
    case JSOP_INSTANCEOF: return OpInstanceof(c);
    // A call may let go of the code's pin before the callee runs (paged code, a native callee): it is
    // given a copy of its instruction.
    case JSOP_NEW: {
      const JsInstruction call = ins;
      if (call.w1 == 0) return OpNewWithoutArguments(c, call);
      return OpCall(c, call, true);
    }
    case JSOP_CALL: {
      const JsInstruction call = ins;
      return OpCall(c, call, false);
    }
    case JSOP_RETURN:
      if (ShortReturn<JS_COMPLETE_RETURN>(c)) return AfterShortReturn(c);
      if (Depth(c) > 0) TakeTopAsResult(c);
      Js_UnpinFrameCode(c);
      Js_UnwindFrames(c, c, JS_COMPLETE_RETURN);
      return MOVED;
    case JSOP_THIS:
      // this.name: the name's instruction follows at once (NEXT has stepped the frame's ip over
      // this one and the name's, which the loop's pointer passes too).
      if (f.thisObject && at + 2 < end && at[1].tag == JSOP_DOTID) {
        const Outcome r = OpObjectDotId<true>(c, nullptr, at[1], at[2].tag);
        at += r == NEXT ? 2 : 0;
        return r;
      }
      return PushOwnedStep(c, f.thisObject ? ObjectValue(c, f.thisObject) : NULL_VALUE);
    case JSOP_THROW:
      if (Depth(c) < 1) break;
      TakeTopAsResult(c);
      Js_UnpinFrameCode(c);
      Js_UnwindFrames(c, c, JS_COMPLETE_THROW);
      return MOVED;
    case JSOP_TRY:
      SaveBlockFrame(c, JS_FRAME_TRY);
      if (Stopped(c)) return FAIL;
      c->frame.kindData[JS_TRY_CATCH_TARGET] = (uintptr_t)ins.w1;
      c->frame.kindData[JS_TRY_FINALLY_TARGET] = (uintptr_t)ins.w2;
      c->frame.kindData[JS_TRY_PENDING_MODE] = 0;
      SetSavedResult(c->frame, UNDEFINED);
      return DONE;
    case JSOP_TYPEOF: return OpTypeof(c, ins);
    case JSOP_VOID: return Unary(c, JSOP_VOID);
    case JSOP_NOT: return NotArm(c);
    case JSOP_POS: return Unary(c, JSOP_POS);
    case JSOP_NEG: return NegArm(c);
    case JSOP_BITNOT: return Unary(c, JSOP_BITNOT);
    case JSOP_WITH: return OpWith(c);
    case JSOP_AND:
    case JSOP_OR: {
      if (Depth(c) < 1) break;
      const bool truth = Truth(*FromTop(c, 0));
      if (truth == (ins.tag == JSOP_AND)) {
        Pop(c, 1);
        return NEXT;
      }
      Js_Jump(c, (int32_t)ins.w1);
      return JUMPED;
    }
    case JSOP_COLON: Js_Jump(c, (int32_t)ins.w1); return JUMPED;
    case JSOP_QUESTION: {
      if (Depth(c) < 1) break;
      const bool truth = Truth(*FromTop(c, 0));
      Pop(c, 1);
      if (truth) return NEXT;
      Js_Jump(c, (int32_t)ins.w1);
      return JUMPED;
    }
    case JSOP_DOT: return OpDot(c);
    case JSOP_DOT_REF: return OpDotRef(c);
    case JSOP_ASSIGN: return AssignStep(c, ins);
    case JSOP_PRE_INC: case JSOP_PRE_DEC: case JSOP_POST_INC: case JSOP_POST_DEC: return OpIncrement(c, ins);
    case JSOP_INIT_PROP: {
      Outcome r;
      if (NamedEntryStep(c, &r) || ElementRun(c, at, end, &r)) return r;
      return OpInitProp(c);
    }
    case JSOP_JMP: return JumpOut(c, (int32_t)ins.w1, (int32_t)ins.w2);
    case JSOP_JT:
    case JSOP_JF: {
      if (Depth(c) < 1) break;
      // A boolean on top holds nothing to release: it is dropped by moving the top.
      const JsValue* top = FromTop(c, 0);
      bool truth;
      if (top->tag == JS_TAG_BOOLEAN) {
        truth = top->w1 != 0;
        StackOf(c)->top--;
      } else {
        truth = Js_PopBoolean(StackOf(c)) != 0;
      }
      if (truth == (ins.tag == JSOP_JT)) return JumpOut(c, (int32_t)ins.w1, (int32_t)ins.w2);
      return NEXT;
    }
    case JSOP_POP_WITH:
      Js_UnwindFrames(c, c, JS_COMPLETE_LEAVE_WITH);
      if (c->state == JS_STATE_ERROR) return FAIL;
      return DONE;
    case JSOP_POP_FINALLY:
      LeaveCatchScope(c);
      f.kind = JS_FRAME_FINALLY;
      Js_UnwindFrames(c, c, JS_COMPLETE_FINALLY_DONE);
      return c->state == JS_STATE_ERROR ? FAIL : MOVED;
    case JSOP_FORIN: return OpForIn(c, ins);
    case JSOP_GETPROP: return OpGetProp(c, ins);
    case JSOP_END:
      if (ShortReturn<JS_COMPLETE_END>(c)) return AfterShortReturn(c);
      if ((((const JsCodeBlock*)f.code->block)->flags & JSC_LAST_VALUE_RESULT) && Depth(c) > 0)
        TakeTopAsResult(c);
      else
        Js_ClearResult(c);
      Js_UnpinFrameCode(c);
      Js_UnwindFrames(c, c, JS_COMPLETE_END);
      return MOVED;
    case JSOP_NE: return BinaryArm(c, JSOP_NE);
    case JSOP_STRICT_NE: return BinaryArm(c, JSOP_STRICT_NE);
    case JSOP_MOD: return BinaryArm(c, JSOP_MOD);
    case JSOP_BITAND: return BinaryArm(c, JSOP_BITAND);
    case JSOP_MUL: return BinaryArm(c, JSOP_MUL);
    case JSOP_COMMA: return BinaryArm(c, JSOP_COMMA);
    case JSOP_DIV: return BinaryArm(c, JSOP_DIV);
    case JSOP_LT: return BinaryArm(c, JSOP_LT);
    case JSOP_LSH: return BinaryArm(c, JSOP_LSH);
    case JSOP_LE: return BinaryArm(c, JSOP_LE);
    case JSOP_EQ: return BinaryArm(c, JSOP_EQ);
    case JSOP_STRICT_EQ: return BinaryArm(c, JSOP_STRICT_EQ);
    case JSOP_GT: return BinaryArm(c, JSOP_GT);
    case JSOP_GE: return BinaryArm(c, JSOP_GE);
    case JSOP_RSH: return BinaryArm(c, JSOP_RSH);
    case JSOP_URSH: return BinaryArm(c, JSOP_URSH);
    case JSOP_BITXOR: return BinaryArm(c, JSOP_BITXOR);
    case JSOP_BITOR: return BinaryArm(c, JSOP_BITOR);
    case JSOP_ADD: return BinaryArm(c, JSOP_ADD);
    case JSOP_SUB: return BinaryArm(c, JSOP_SUB);
    case JSOP_MOD_ASSIGN: case JSOP_BITAND_ASSIGN: case JSOP_MUL_ASSIGN: case JSOP_ADD_ASSIGN: case JSOP_SUB_ASSIGN:
    case JSOP_DIV_ASSIGN: case JSOP_LSH_ASSIGN: case JSOP_RSH_ASSIGN: case JSOP_URSH_ASSIGN: case JSOP_BITXOR_ASSIGN:
    case JSOP_BITOR_ASSIGN:
      return OpCompound(c, ins);
    // An opcode past the last is an error like any opcode that does not run: with every value of
    // the opcode's byte in the table, the dispatch needs no range check.
    case JSOP_LAST + 1 ... 255: break;
    default:
      // The compound assignments are listed above so that every opcode has its own entry in one
      // jump table; the table's flag still decides for any other.
      if (IsCompound(ins.tag)) return OpCompound(c, ins);
      break;
  }
  Js_SetErrorState(c);
  return FAIL;
}

// Starts the recorded getter or setter call on the current frame's stack.
void StartAccessorCall(JsContext* c, bool setter) {
  JsRuntime* runtime = c->runtime;
  JsObjectHandle thisObject = setter ? c->setterThis : c->getterThis;
  JsObjectHandle function = setter ? c->setterFunction : c->getterFunction;
  c->flags &= ~(setter ? JS_CTX_PENDING_SETTER : JS_CTX_PENDING_GETTER);
  JsValueStack* stack = StackOf(c);
  bool ok = true;
  if (setter) {
    JsValue v = c->setterValue;
    c->setterValue = UNDEFINED;
    if (v.tag == JS_TAG_OBJECT && v.w2) Js_AddObjectRef(runtime, v.w2, -1);
    ok = PushOwned(c, v);
  }
  if (ok) {
    stack->callArgCount = setter ? 1 : 0;
    stack->resultSlot = -1;
    stack->calleeSlotCount = 1;
    c->frame.flags |= JS_FRAMEF_AWAIT_ACCESSOR;
    Js_UnpinFrameCode(c);
    Js_InvokeCallHook(c, thisObject, function, stack);
    Js_PinFrameCode(c);
  }
  Js_AddObjectRef(runtime, thisObject, -1);
  Js_AddObjectRef(runtime, function, -1);
}

typedef void (*JsNativeBegin)(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                              JsValueStack* stack, intptr_t word);

// Runs a native frame's implementation in steps; true when the slice's time is up.
bool RunNativeSteps(JsContext* c) {
  JsRuntime* runtime = c->runtime;
  JsFrame& f = c->frame;
  if (!(f.flags & JS_FRAMEF_NATIVE_STARTED)) {
    const JsCtorSpec* row = Js_GetFunctionRow(runtime, f.function);
    f.flags |= JS_FRAMEF_NATIVE_STARTED;
    if (row && row->zero)
      ((JsNativeBegin)row->zero)(c, f.thisObject, f.function, &f.stack, Js_GetObjectPrivate2(runtime, f.function));
  }
  while (c->frame.function && c->frame.stepFunction) {
    if (c->flags & JS_CTX_CHECK_MASK) return false;
    JsFrame& now = c->frame;
    JsNativeImpl step = now.stepFunction;
    const int32_t depth = c->frames.count;
    c->nativeWrites = 0;
    step(c, now.thisObject, now.function, &now.stack);
    // A finished host write is passed once the native's next run is over.
    if (c->pendingWrite.state == JS_WRITE_FINISHED) [[unlikely]] Js_DropPendingWrite(c);
    if ((c->flags & JS_CTX_COUNT_JUMPS) && c->frames.count == depth && c->frame.stepFunction == step) {
      if (++c->frame.backwardJumps > runtime->loopLimit) c->flags |= JS_CTX_LOOP_LIMIT;
    }
    if (!(c->frame.flags & JS_FRAMEF_NATIVE_STARTED)) return false;
    if ((int32_t)(Js_GetTicks() - c->deadline) > 0) return true;
  }
  return false;
}

}  // namespace

// ---- The run loop ----

int32_t Js_InterpretSlice(JsContext* c) {
  JsRuntime* runtime = c->runtime;
  // The current frame and the cursor are fields of the context: their places stay for the call.
  JsFrame& f = c->frame;
  const JsCodeCursor& k = c->codeCursor;
  int32_t ran = 0;
  // The clock is read on every JS_TICK_INTERVAL-th trip; once the slice is late it ends at the
  // first trip after an instruction ran. The trips are counted down to the next one that matters
  // (every trip once late), and sinceTick is brought up to date only there.
  int32_t sinceTick = 0, period = JS_TICK_INTERVAL, countdown = JS_TICK_INTERVAL;
  bool late = false;
  for (;;) {
    if ((uint32_t)f.kind <= (uint32_t)JS_FRAME_BASE) return 0;
    if (c->flags & JS_CTX_CHECK_MASK) [[unlikely]] {
      if (c->flags & (JS_CTX_YIELD | JS_CTX_SUSPEND)) {
        const bool yield = (c->flags & JS_CTX_YIELD) != 0;
        c->flags &= ~(JS_CTX_YIELD | JS_CTX_SUSPEND);
        return yield ? -2 : -3;
      }
      if (c->state == JS_STATE_EXCEPTION || c->state == JS_STATE_ERROR) {
        Js_UnpinFrameCode(c);
        // A write still waiting belongs to a frame that is being left.
        if (c->pendingWrite.state != JS_WRITE_NONE) Js_DropPendingWrite(c);
        if (!Js_HandleException(c)) return -6;
        continue;
      }
      if (c->flags & JS_CTX_PENDING_WRITE) {
        Js_RetryPendingWrite(c);
        continue;
      }
      if (c->flags & JS_CTX_PENDING_GETTER) {
        StartAccessorCall(c, false);
        continue;
      }
      if (c->flags & JS_CTX_PENDING_SETTER) {
        StartAccessorCall(c, true);
        continue;
      }
      if (c->flags & JS_CTX_COLLECT_DUE) {
        // Between instructions: every value lies in the frames.
        c->flags &= ~JS_CTX_COLLECT_DUE;
        Js_CollectAtSafePoint(runtime);
        continue;
      }
      c->flags &= ~JS_CTX_LOOP_LIMIT;
      if (f.backwardJumps > runtime->loopLimit) {
        f.backwardJumps = 0;
        Js_SetErrorState(c);
        return -6;
      }
    }
    if (k.block != f.code) [[unlikely]] {
      Js_UnpinFrameCode(c);
      Js_PinFrameCode(c);
    }
    if (--countdown == 0) [[unlikely]] {
      sinceTick += period;
      if (sinceTick >= JS_TICK_INTERVAL) {
        sinceTick = 0;
        late = (int32_t)(Js_GetTicks() - c->deadline) > 0;
        // Between instructions every value lies in the frames, where the collector finds it: the
        // garbage of blocks made without object allocations is collected here (the code stays
        // pinned, as in a collection an object allocation starts).
        Js_CollectAtSafePoint(runtime);
      }
      if (late && ran > 0) return -2;
      countdown = period = late ? 1 : JS_TICK_INTERVAL - sinceTick;
    }
    if (f.stepFunction) [[unlikely]] {
      Js_UnpinFrameCode(c);
      sinceTick += period - countdown;
      late = RunNativeSteps(c);
      countdown = period = late ? 1 : JS_TICK_INTERVAL - sinceTick;
      ran++;
      continue;
    }
    // The cursor stands on the frame's code now (a frame without code has no instruction to run).
    if (!k.block) [[unlikely]] {
      Js_SetErrorState(c);
      continue;
    }
    // An instruction runs now (the slice's end waits for one to have run; set here once rather than
    // after each instruction).
    ran = 1;
    // The instructions of this code, one after another. A frame of code runs no native steps and
    // stands above the base frame, so after an instruction that completed only the rare events (the
    // context's flags), a change of the frame's code and the tick send the loop back to the checks.
    for (;;) {
      // The instruction is read in place from the cursor's window, which moves to another page of
      // paged code when the instruction lies there.
      uint32_t r = (uint32_t)f.ip - (uint32_t)k.window.first;
      if (r >= k.window.span) [[unlikely]] {
        if (!k.block) break;  // the frame changed to one without code: the checks decide
        if (!MoveWindow(c->codeCursor, f.ip)) {
          Js_SetErrorState(c);
          break;
        }
        r = (uint32_t)f.ip - (uint32_t)k.window.first;
      }
      // The run of instructions that end NEXT goes on from here through the window as it stands
      // (no instruction of the run moved it), up to the window's end.
      const JsInstruction* at = &k.window.at[r];
      const JsInstruction* const end = k.window.at + k.window.span;
      Outcome done;
      for (;;) {
        done = Execute(c, at, end);
        if (done != NEXT) break;
        f.ip++;
        // The tick's trip: the checks above count it.
        if (--countdown == 0) [[unlikely]] {
          countdown = 1;
          goto checks;
        }
        if (++at == end) [[unlikely]] break;
      }
      if (done == NEXT) continue;  // the window's end: the window moves
      if (done == STEPPED) [[likely]] {
        f.ip++;
      } else if (done == DONE) {
        f.ip++;
        f.phase = 0;
        f.stack.conversionStep = 0;
        f.flags &= ~JS_FRAMEF_CONVERTING;
        if ((c->flags & JS_CTX_CHECK_MASK) || k.block != f.code) [[unlikely]] break;
      } else if (done != JUMPED || (c->flags & JS_CTX_CHECK_MASK)) {
        // A jump within the frame goes on here unless a flag was raised (the loop limit); anything
        // else goes back to the checks.
        break;
      }
      // The tick's trip: the checks above count it.
      if (--countdown == 0) [[unlikely]] {
        countdown = 1;
        break;
      }
    }
  checks:;
  }
}
