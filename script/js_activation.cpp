// Variable tables, the two activation classes, arguments objects, and the activations of calls with
// the context's pool of reusable fast activations.
#include "script/js_activation.h"

#include <cstring>

#include "script/js_code.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

JsVarTable* TableOf(MemHandle table) { return (JsVarTable*)table->block; }

int32_t BlockSizeFor(int32_t capacity) {
  return (int32_t)(offsetof(JsVarTable, entries) + (size_t)capacity * sizeof(JsVarEntry) + sizeof(JsVarLayout));
}

JsVarLayout* LayoutOfTable(JsVarTable* t) {
  return (JsVarLayout*)((uint8_t*)t + BlockSizeFor(t->capacity) - sizeof(JsVarLayout));
}
JsVarLayout* LayoutOf(MemHandle table) { return LayoutOfTable(TableOf(table)); }
MemHandle LayoutCode(MemHandle table) { return LayoutOf(table)->code; }

// Grows the block to capacity entries, the tail moving with it: false when it cannot grow.
bool GrowTable(MemHandle table, int32_t capacity) {
  const JsVarLayout layout = *LayoutOf(table);
  if (!Mem_ResizeHandle(table, BlockSizeFor(capacity))) return false;
  TableOf(table)->capacity = capacity;
  TableOf(table)->entriesEnd = Js_VarTableEnd(capacity);
  *LayoutOf(table) = layout;
  return true;
}

void ClearHeads(JsVarTable* t) {
  for (int32_t i = 0; i < JS_VAR_BUCKETS; i++) {
    t->entries[i] = JsVarEntry{};
    t->entries[i].value.tag = JS_TAG_UNDEFINED;
  }
  t->used = JS_VAR_BUCKETS;
  t->nameBits = 0;
}

// True when the table is as ClearHeads leaves it (the pool's tables come back so): nothing to
// release and nothing to clear.
bool IsClear(const JsVarTable* t) {
  if (t->used != JS_VAR_BUCKETS) return false;
  for (int32_t i = 0; i < JS_VAR_BUCKETS; i++) {
    if (t->entries[i].name || t->entries[i].next > 0) return false;
  }
  return true;
}

void ReleaseEntries(JsVarTable* t) {
  for (int32_t i = 0; i < t->used && i < t->capacity; i++) {
    JsVarEntry& e = t->entries[i];
    if (!e.name) continue;
    if (e.value.tag == JS_TAG_STRING || e.value.tag == JS_TAG_LEFTID) Js_ReleaseValue(&e.value);
    Atom_Release(e.name);
    e.name = nullptr;
  }
}

// Appends a new entry for an absent name (capacity checked by the caller): its index.
int32_t Append(JsVarTable* t, Atom atom, int32_t last, uint32_t attributes, const JsValue& value,
               int32_t role = JS_VAR_ROLE_ADDED) {
  int32_t index;
  if (!t->entries[last].name) {
    index = last;
  } else {
    index = t->used++;
    t->entries[last].next = index;
  }
  JsVarEntry& e = t->entries[index];
  // A name added while the table keeps a layout is not part of it: the call's end empties the table.
  if (role == JS_VAR_ROLE_ADDED) {
    JsVarLayout* layout = LayoutOfTable(t);
    if (layout->code) layout->added = 1;
  }
  e.next = 0;
  e.role = role;
  e.name = atom;
  t->nameBits |= Js_VarNameBitOfHash(Atom_Header(atom)->hash);
  e.attributes = attributes;
  e.value = value;
  return index;
}

int32_t IndexOf(const JsVarTable* t, const JsVarEntry* e) { return (int32_t)(e - t->entries); }

// Drops the layout the table keeps (its code reference goes last: freeing the code may free atoms).
void DropLayout(MemHandle table) {
  MemHandle code = LayoutCode(table);
  if (!code) return;
  *LayoutOf(table) = JsVarLayout{};
  Jsc_AddCodeRef(code, -1);
}

// Keeps the layout of a finished call: every value is released and made undefined, names stay.
// False when an entry was added while the call ran (the values are released all the same; the
// caller empties the table then). An empty bucket head's value is undefined already.
bool ClearValuesKeepingLayout(JsVarTable* t) {
  const JsVarLayout* layout = LayoutOfTable(t);
  if (!layout->added && layout->namedCount >= 0) {
    // Only the listed entries can hold anything: an empty bucket head stays undefined.
    for (int32_t k = 0; k < layout->namedCount; k++) {
      JsVarEntry& e = Js_LayoutEntry(t, layout, k);
      Js_ReleaseValue(&e.value);
      e.value = JsValue{JS_TAG_UNDEFINED, 0, 0, 0};
    }
    return true;
  }
  const int32_t n = t->used < t->capacity ? t->used : t->capacity;
  bool added = false;
  for (int32_t i = 0; i < n; i++) {
    JsVarEntry& e = t->entries[i];
    added |= e.role == JS_VAR_ROLE_ADDED && e.name;
    Js_ReleaseValue(&e.value);
    e.value = JsValue{JS_TAG_UNDEFINED, 0, 0, 0};
  }
  return !added && !layout->added;
}

const char* ActivationClassName(JsRuntime*, JsObjectHandle) { return "Activation"; }

JsObjectHandle ActivationOf(JsRuntime* runtime, JsObjectHandle arguments) {
  JsValue v;
  Js_GetObjectValue(runtime, arguments, &v);
  return v.tag == JS_TAG_OBJECT ? v.w2 : 0;
}

}  // namespace

// ---- Variable tables ----

MemHandle Js_VarTableNew(int32_t n) {
  if (n < 0) n = 0;
  const int32_t capacity = n + JS_VAR_BUCKETS;
  MemHandle table = Mem_NewHandleZeroed(BlockSizeFor(capacity));
  if (!table) return nullptr;
  JsVarTable* t = TableOf(table);
  t->capacity = capacity;
  t->entriesEnd = Js_VarTableEnd(capacity);
  ClearHeads(t);
  return table;
}

int32_t Js_VarTableAdd(MemHandle table, Atom atom) {
  int32_t last = 0;
  JsVarEntry* e = Js_VarTableFind(table, atom, &last);
  JsVarTable* t = TableOf(table);
  if (e) return Js_VarValueOffset(IndexOf(t, e));
  if (t->entries[last].name && t->used >= t->capacity) return -1;
  const JsValue undefined = {JS_TAG_UNDEFINED, 0, 0, 0};
  return Js_VarValueOffset(Append(t, Atom_Retain(atom), last, JS_ATTR_PERMANENT, undefined));
}

int32_t Js_VarTableOffsetOf(MemHandle table, Atom atom) {
  JsVarEntry* e = Js_VarTableFind(table, atom, nullptr);
  return e ? Js_VarValueOffset(IndexOf(TableOf(table), e)) : -1;
}

int32_t Js_VarTableReset(MemHandle table, int32_t n) {
  DropLayout(table);
  const bool clear = IsClear(TableOf(table));
  if (!clear) ReleaseEntries(TableOf(table));
  int32_t capacity = n + JS_VAR_BUCKETS;
  if (capacity < JS_VAR_MIN_CAPACITY) capacity = JS_VAR_MIN_CAPACITY;
  if (TableOf(table)->capacity < capacity && !GrowTable(table, capacity)) {
    ClearHeads(TableOf(table));
    return 0;
  }
  if (!clear) ClearHeads(TableOf(table));
  return 1;
}

void Js_VarTableFree(MemHandle table) {
  if (!table) return;
  ReleaseEntries(TableOf(table));
  DropLayout(table);
  Mem_FreeHandle(table);
}

// ---- Activation classes ----

namespace {

// Js_GetActivationTable in line, for the class's own hooks (a variable's read and write pass here).
[[gnu::always_inline]] inline MemHandle ActivationTable(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  if (!o || o->hooks != &Js_SlotActivationClass || !Js_ObjectValueHasTag(o, JS_TAG_PRIVATE)) return nullptr;
  return (MemHandle)Js_ObjectValueW2(o);
}

constexpr JsValue UNDEFINED_VALUE = {JS_TAG_UNDEFINED, 0, 0, 0};

}  // namespace

MemHandle Js_GetActivationTable(JsRuntime* runtime, JsObjectHandle object) { return ActivationTable(runtime, object); }

int32_t Js_SlotActivationGet(JsContext* context, JsObjectHandle object, Atom atom, int32_t, JsValue* out) {
  *out = UNDEFINED_VALUE;
  MemHandle table = ActivationTable(context->runtime, object);
  if (!table) return 0;
  JsVarEntry* e = Js_VarTableFind(table, atom, nullptr);
  if (!e || (e->attributes & JS_ATTR_DELETED)) return 0;
  Js_ReadActivationEntry(context, object, atom, e, out);
  return 1;
}

void Js_ReadActivationEntry(JsContext* context, JsObjectHandle object, Atom atom, const JsVarEntry* e, JsValue* out) {
  *out = e->value;
  if (out->tag == JS_TAG_DELAY_OBJECT) {
    const void* row = (const void*)out->w3;
    JsMaterialiser materialise = *(const JsMaterialiser*)row;
    if (!materialise(context, object, atom, row, out)) Js_SetTag(out, JS_TAG_UNDEFINED);
  }
}

namespace {

// Stores a variable of a fast activation into its table (added when absent): the entry's index, or
// -1 when the table cannot grow. A role other than JS_VAR_ROLE_ADDED is given to the entry. In line:
// every store into an activation that is not laid out passes here.
[[gnu::always_inline]] inline int32_t StoreVariable(JsContext* context, JsObjectHandle object, MemHandle table, Atom atom, const JsValue* value,
                      uint32_t attributes, int32_t role) {
  JsRuntime* runtime = context->runtime;
  if (value->tag == JS_TAG_OBJECT) Js_LinkObject(runtime, object, value->w2);
  int32_t last = 0;
  JsVarEntry* e = Js_VarTableFind(table, atom, &last);
  JsValue copy;
  if (!e) {
    JsVarTable* t = TableOf(table);
    if (t->entries[last].name && t->used >= t->capacity) {
      if (!GrowTable(table, t->capacity + JS_VAR_GROWTH)) {
        Js_SetErrorState(context);
        return -1;
      }
    }
    Js_CopyValue(value, &copy);
    return Append(TableOf(table), Atom_Retain(atom), last, attributes, copy, role);
  }
  Js_CopyValue(value, &copy);
  if (e->attributes & JS_ATTR_DELETED) {
    e->attributes = attributes;
  } else {
    Js_ReleaseValue(&e->value);
  }
  e->value = copy;
  if (role != JS_VAR_ROLE_ADDED) e->role = role;
  return IndexOf(TableOf(table), e);
}

int32_t PutVariable(JsContext* context, JsObjectHandle object, MemHandle table, Atom atom, const JsValue* value,
                    uint32_t attributes) {
  return StoreVariable(context, object, table, atom, value, attributes, JS_VAR_ROLE_ADDED) >= 0 ? 1 : 0;
}

// Refills a kept layout for a call: each parameter its argument (or undefined), "arguments" its
// delay value; every other entry is undefined already.
[[gnu::always_inline]] inline void RefillLayout(JsRuntime* runtime, JsObject* record, MemHandle table,
                                               const JsValueStack* caller, const JsValue& delay) {
  const int32_t actual = caller ? caller->callArgCount : 0;
  const int32_t first = caller ? caller->top - caller->base - actual : 0;
  JsVarTable* t = TableOf(table);
  const JsVarLayout* layout = LayoutOfTable(t);
  if (layout->namedCount >= 0) {
    const JsValue* arguments = caller ? (const JsValue*)caller->block->block + caller->base + first : nullptr;
    for (int32_t k = 0; k < layout->refillCount; k++) {
      JsVarEntry& e = Js_LayoutEntry(t, layout, k);
      const int32_t parameter = e.role - JS_VAR_ROLE_PARAMETER;
      if (parameter < 0) {
        e.value = delay;
      } else if (parameter < actual) {
        // The caller's stack holds the arguments; linking the object allocates nothing.
        const JsValue& v = arguments[parameter];
        if (v.tag == JS_TAG_OBJECT) Js_LinkObjectRecord(runtime, record, v.w2);
        Js_CopyValue(&v, &e.value);
      }
    }
    return;
  }
  const int32_t n = layout->refillEnd;
  for (int32_t i = 0; i < n; i++) {
    const int32_t role = TableOf(table)->entries[i].role;
    if (role == JS_VAR_ROLE_ARGUMENTS) {
      TableOf(table)->entries[i].value = delay;
    } else if (role >= JS_VAR_ROLE_PARAMETER && role - JS_VAR_ROLE_PARAMETER < actual) {
      // The caller's stack holds the arguments; linking the object allocates nothing.
      const JsValue v = ((const JsValue*)caller->block->block)[caller->base + first + role - JS_VAR_ROLE_PARAMETER];
      if (v.tag == JS_TAG_OBJECT) Js_LinkObjectRecord(runtime, record, v.w2);
      Js_CopyValue(&v, &TableOf(table)->entries[i].value);
    }
  }
}

}  // namespace

int32_t Js_SlotActivationPut(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value,
                             uint32_t attributes) {
  MemHandle table = ActivationTable(context->runtime, object);
  if (!table) return 0;
  return PutVariable(context, object, table, atom, value, attributes);
}

namespace {

int32_t SlotGetAttributes(JsContext*, JsObjectHandle, Atom, intptr_t out[2]) {
  out[0] = 0;
  out[1] = 0;
  return 0;
}

int32_t SlotHas(JsContext* context, JsObjectHandle object, Atom atom, intptr_t) {
  MemHandle table = Js_GetActivationTable(context->runtime, object);
  if (!table) return 0;
  JsVarEntry* e = Js_VarTableFind(table, atom, nullptr);
  return e && !(e->attributes & JS_ATTR_DELETED) ? 1 : 0;
}

int32_t SlotDelete(JsContext*, JsObjectHandle, Atom, const JsClassHooks*) { return 0; }
int32_t SlotNoValue(JsContext*, JsObjectHandle, int32_t, int32_t) { return -5; }
int32_t SlotNoNext(JsContext*, JsObjectHandle, intptr_t[3], Atom*) { return -5; }

void SlotFinalize(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  if (!Js_ObjectValueHasTag(o, JS_TAG_PRIVATE)) return;
  MemHandle table = (MemHandle)Js_ObjectValueW2(o);
  Js_SetFittingObjectValue(o, JsValue{JS_TAG_PRIVATE, Js_ObjectValueW1(o), 0, 0});
  Js_VarTableFree(table);
}

int32_t SlotModify(JsContext* context, JsObjectHandle object, Atom atom, JsModifyFn fn, void* fnContext,
                   JsValue* out) {
  MemHandle table = Js_GetActivationTable(context->runtime, object);
  if (!table) return -5;
  JsVarEntry* e = Js_VarTableFind(table, atom, nullptr);
  if (!e || (e->attributes & JS_ATTR_DELETED)) return -5;
  if (e->value.tag == JS_TAG_DELAY_OBJECT) return -10;
  return fn(&e->value, e->attributes, fnContext, out);
}

intptr_t SlotTableWord(JsRuntime* runtime, JsObjectHandle object) {
  return (intptr_t)Js_GetActivationTable(runtime, object);
}

constexpr JsClassHooks SlotClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_ACTIVATION, ActivationClassName);
  h.getProperty = Js_SlotActivationGet;
  h.putProperty = Js_SlotActivationPut;
  h.getAttributes = SlotGetAttributes;
  h.hasProperty = SlotHas;
  h.deleteProperty = SlotDelete;
  h.defaultValue = SlotNoValue;
  h.nextProperty = SlotNoNext;
  h.finalize = SlotFinalize;
  h.markReferences = Js_MarkSlotActivation;
  h.modifyProperty = SlotModify;
  h.callWord = SlotTableWord;
  return h;
}

constexpr JsClassHooks PlainClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_ACTIVATION, ActivationClassName);
  h.modifyProperty = Js_DefaultModifyProperty;
  return h;
}

// ---- Arguments objects ----

int32_t ArgumentsGet(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out) {
  int32_t r = Js_DefaultGetProperty(context, object, atom, flags, out);
  if (r == 1 && out->tag == JS_TAG_LEFTID) {
    Atom name = (Atom)out->w2;
    JsObjectHandle activation = ActivationOf(context->runtime, object);
    if (!activation) {
      Js_SetTag(out, JS_TAG_UNDEFINED);
      return 1;
    }
    Js_LookupProperty(context, activation, name, flags, out);
  }
  return r;
}

int32_t ArgumentsPut(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value,
                     uint32_t attributes) {
  JsValue current;
  if (Js_DefaultGetProperty(context, object, atom, 1, &current) == 1 && current.tag == JS_TAG_LEFTID) {
    JsObjectHandle activation = ActivationOf(context->runtime, object);
    if (!activation) return 1;
    return Js_AssignProperty(context, activation, (Atom)current.w2, value);
  }
  return Js_DefaultPutProperty(context, object, atom, value, attributes);
}

void ArgumentsMark(JsRuntime* runtime, JsObjectHandle object) {
  JsObjectHandle activation = ActivationOf(runtime, object);
  if (activation) Js_GcMarkCell(runtime, activation);
}

constexpr JsClassHooks ArgumentsClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_ARGUMENTS, Js_ObjectClassName);
  h.getProperty = ArgumentsGet;
  h.putProperty = ArgumentsPut;
  h.markReferences = ArgumentsMark;
  return h;
}


// A saved frame read in place (valid until the next allocation).
const JsFrame* SavedFrameAt(JsContext* context, int32_t index) {
  return (const JsFrame*)Arena_Resolve(&context->frames.arena, Rec_ArrayHandleOf(&context->frames, index));
}

// Of the call whose activation this is, its holder, and the stack of the frame that made the call
// (copied: what reads them allocates).
bool FindCallFrames(JsContext* context, JsObjectHandle activation, int32_t depth, JsObjectHandle* holder,
                    JsValueStack* caller) {
  if (depth < 1 || depth > context->frames.count) return false;
  const JsFrame* call = depth == context->frames.count ? &context->frame : SavedFrameAt(context, depth);
  if (!call || call->activation != activation) return false;
  const JsFrame* made = SavedFrameAt(context, depth - 1);
  if (!made) return false;
  *holder = call->holder;
  *caller = made->stack;
  return true;
}

}  // namespace

constinit const JsClassHooks Js_SlotActivationClass = SlotClass();
constinit const JsClassHooks Js_PlainActivationClass = PlainClass();
constinit const JsClassHooks Js_ArgumentsClass = ArgumentsClass();
const JsArgumentsRow Js_ArgumentsDelayRow = {Js_MaterialiseArguments};

void Js_MarkSlotActivation(JsRuntime* runtime, JsObjectHandle object) {
  MemHandle table = Js_GetActivationTable(runtime, object);
  if (!table) return;
  const JsVarTable* t = TableOf(table);
  for (int32_t i = 0; i < t->used && i < t->capacity; i++) {
    const JsVarEntry& e = t->entries[i];
    if (!e.name || (e.attributes & JS_ATTR_DELETED)) continue;
    if (e.value.tag == JS_TAG_OBJECT) Js_GcMarkCell(runtime, e.value.w2);
    if (e.value.tag == JS_TAG_DELAY_OBJECT) Js_GcMarkCell(runtime, e.value.w2);
  }
}

namespace {

// Js_PutNewProperty for a name whose reference the caller passes on (to the entry, or released).
bool PutNewOwnedName(JsContext* context, JsObjectHandle object, Atom owned, const JsValue* value,
                     uint32_t attributes) {
  JsRuntime* runtime = context->runtime;
  JsPropertyEntry key = {};
  JsValue copy;
  Js_CopyValue(value, &copy);
  if (copy.tag == JS_TAG_OBJECT) Js_LinkObject(runtime, object, copy.w2);
  Js_SetEntryValue(&key, copy);
  key.name = owned;
  key.attributes = attributes;
  if (Js_AddPropertyEntry(runtime, object, &key)) return true;
  // The ordinary put (which collects garbage and tries again) decides.
  Js_ReleaseValue(&copy);
  const bool ok = Js_DefaultPutProperty(context, object, owned, value, attributes) != 0;
  Atom_Release(owned);
  return ok;
}

}  // namespace

bool Js_PutNewProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value, uint32_t attributes) {
  return PutNewOwnedName(context, object, Atom_Retain(atom), value, attributes);
}

int32_t Js_IsActivation(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  return o && o->hooks && o->hooks->classId == JS_CLASS_ACTIVATION ? 1 : 0;
}

int32_t Js_IsArgumentsObject(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  return o && o->hooks == &Js_ArgumentsClass ? 1 : 0;
}

JsObjectHandle Js_NewArgumentsObject(JsContext* context, JsObjectHandle holder, int32_t level,
                                     const JsValueStack* argumentRecord, JsObjectHandle callee,
                                     JsObjectHandle activation, MemHandle code) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle object = Js_NewObject(context, level);
  if (!object) return 0;
  const int32_t actual = argumentRecord ? argumentRecord->callArgCount : 0;
  const int32_t first = argumentRecord ? argumentRecord->top - argumentRecord->base - actual : 0;
  JscWordList formals = {};
  if (code) formals = ((JsCodeBlock*)code->block)->parameters;
  JsEnvironment* env = Js_GetHolderEnvironment(runtime, holder);
  // Class, prototype and inner value set on the new record at once (as Js_SetObjectClass,
  // Js_SetObjectProto and Js_SetObjectValue would, links included; none allocates). The activation
  // is consulted only through the entries that alias a formal parameter: with none (no parameters,
  // or no arguments), the object does not refer to it, so that the activation stays unlinked and
  // its call can hand it back to the pool for the next call.
  JsObject* record = Js_ObjectRecord(runtime, object);
  record->hooks = &Js_ArgumentsClass;
  if (env) {
    record->proto = env->prototypes[0];
    Js_LinkObjectRecord(runtime, record, record->proto);
  }
  if (actual > 0 && formals.count > 0) {
    Js_SetFittingObjectValue(record, JsValue{JS_TAG_OBJECT, (intptr_t)runtime, activation, 0});
    Js_LinkObjectRecord(runtime, record, activation);
  }
  // The entries go in batches of names and values gathered here, each written straight into its new
  // record, which goes on from the object's record as the addition left it (an addition that fails
  // collects and tries once more, as a put does): the length, the callee, then the indexes in turn.
  enum { BATCH = 8 };
  Atom names[BATCH];
  JsValue values[BATCH];
  names[0] = runtime->atoms.length;
  values[0] = JsValue{JS_TAG_INT, actual, 0, 0};
  names[1] = runtime->atoms.callee;
  values[1] = JsValue{JS_TAG_OBJECT, (intptr_t)runtime, callee, 0};
  int32_t gathered = 2;
  bool ok = true;
  for (int32_t i = 0; ok && i < actual; i++) {
    // The index's atom as its slot holds it (the new entry takes its own reference). An index without
    // an atom yet has it made, which may allocate: the batch so far goes first, the record is resolved
    // again, and the index's entry is added at once, so that the atom's reference can go.
    Atom name = Atom_PeekIndex((uint32_t)i);
    if (!name || gathered == BATCH) {
      ok = Js_AddNewRecordProperties(context, record, object, names, values, gathered, JS_ATTR_DONTENUM, &record) != 0;
      gathered = 0;
      if (!ok) break;
    }
    Atom made = nullptr;
    if (!name) {
      made = name = (Atom)Js_UintToAtom((uint32_t)i);
      if (!name) {
        Js_SetErrorState(context);
        ok = false;
        break;
      }
      record = Js_ObjectRecord(runtime, object);
    }
    names[gathered] = name;
    // Copied from where it lies: nothing allocates until the batch is added.
    values[gathered] = i < formals.count
                           ? JsValue{JS_TAG_LEFTID, 0, Jsc_ListWordAt(&formals, i), 0}
                           : ((const JsValue*)argumentRecord->block->block)[argumentRecord->base + first + i];
    gathered++;
    if (made) {
      ok = Js_AddNewRecordProperties(context, record, object, names, values, gathered, JS_ATTR_DONTENUM, &record) != 0;
      gathered = 0;
      Atom_Release(made);
    }
  }
  if (ok && gathered)
    ok = Js_AddNewRecordProperties(context, record, object, names, values, gathered, JS_ATTR_DONTENUM, &record) != 0;
  if (!ok) {
    Js_AddObjectRef(runtime, object, -1);
    return 0;
  }
  return object;
}

namespace {

// An own value of an arguments object read straight from its entry: 1 with *out (not copied), 0
// when the entry is missing or needs the hooks (deleted, getter pair, lazy value). Allocates nothing.
int32_t PeekOwnArgument(JsRuntime* runtime, JsObjectHandle object, Atom name, JsValue* out) {
  JsObject* record = Js_ObjectRecord(runtime, object);
  if (!record || !name) return 0;
  const JsPropertyEntry* entry = Js_PeekPropertyEntry(&runtime->heap, record, object, name);
  if (!entry || (entry->attributes & JS_ATTR_DELETED)) return 0;
  if (!Js_EntryHoldsPlainValue(entry)) return 0;
  *out = Js_EntryValue(runtime, entry);
  return 1;
}

}  // namespace

int32_t Js_PushArgumentsValues(JsContext* context, JsObjectHandle arguments, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  // The object's entries are walked once: length first when its entry comes first, as a new
  // arguments object's does; then, while the next entry (past length and callee) is the live plain
  // entry of the next index, that index is read from there. The first index the walk cannot answer
  // ends it, and that index and those after take the lookups below (as does a length found elsewhere,
  // whose lookup may run script).
  RecordPool* pool = &runtime->heap.propertyPool;
  const JsObject* record = Js_ObjectRecord(runtime, arguments);
  ArenaHandle walk = record && record->hooks == &Js_ArgumentsClass ? record->properties.first : 0;
  const JsPropertyRecord* head = walk ? static_cast<const JsPropertyRecord*>(Arena_PoolPayload(pool, walk)) : nullptr;
  JsValue lengthValue;
  if (head && head->entry.name == runtime->atoms.length && head->entry.object == arguments &&
      !(head->entry.attributes & JS_ATTR_DELETED) && Js_EntryHoldsPlainValue(&head->entry)) {
    lengthValue = Js_EntryValue(runtime, &head->entry);
  } else {
    walk = 0;
    if (!PeekOwnArgument(runtime, arguments, runtime->atoms.length, &lengthValue))
      Js_LookupProperty(context, arguments, runtime->atoms.length, 0, &lengthValue);
    if (context->flags & JS_CTX_STOP_MASK) return 0;
  }
  // An integer length (what a new arguments object holds) is its own Js_ToUint32.
  const uint32_t length = lengthValue.tag == JS_TAG_INT ? (uint32_t)(int32_t)lengthValue.w1
                                                        : Js_ToUint32(&lengthValue, context->environment);
  uint32_t i = 0;
  if (walk && stack->elementSize == (int32_t)sizeof(JsValue)) {
    // The walk's values are copied straight into the stack's free places: reading entries and copying
    // values allocates nothing and runs no script, so the array stays where it is and its room is
    // known before the walk.
    JsValue* values = (JsValue*)stack->block->block;
    const intptr_t capacity = ((const JsValueStackHeader*)values)->capacity / (intptr_t)sizeof(JsValue);
    const Atom lengthName = runtime->atoms.length, calleeName = runtime->atoms.callee;
    int32_t top = stack->top;
    const JsPropertyRecord* r = static_cast<const JsPropertyRecord*>(Arena_PoolPayload(pool, walk));
    for (; i < length && top < capacity; i++) {
      while (r && r->next && (r->entry.name == lengthName || r->entry.name == calleeName))
        r = static_cast<const JsPropertyRecord*>(Arena_PoolPayload(pool, r->next));
      const Atom expected = Atom_PeekIndex(i);
      if (!r || !expected || r->entry.name != expected || r->entry.object != arguments ||
          (r->entry.attributes & JS_ATTR_DELETED) || !Js_EntryHoldsPlainValue(&r->entry) ||
          r->entry.value.tag == JS_TAG_LEFTID)
        break;
      const JsValue stored = Js_EntryValue(runtime, &r->entry);
      Js_CopyValue(&stored, values + top++);
      r = r->next ? static_cast<const JsPropertyRecord*>(Arena_PoolPayload(pool, r->next)) : nullptr;
    }
    stack->top = top;
  }
  // The index the walk could not answer (and those after it) by lookup.
  for (; i < length; i++) {
    JsValue element;
    Atom name = (Atom)Js_UintToAtom(i);
    const int32_t own = PeekOwnArgument(runtime, arguments, name, &element);
    Atom_Release(name);
    if (own && element.tag == JS_TAG_LEFTID) {
      // An argument that names a parameter: the parameter's current value.
      const Atom parameter = (Atom)element.w2;
      JsObjectHandle activation = ActivationOf(runtime, arguments);
      Js_SetTag(&element, JS_TAG_UNDEFINED);
      if (activation) Js_LookupProperty(context, activation, parameter, 0, &element);
    } else if (!own) {
      Js_GetIndexProperty(context, arguments, i, &element);
    }
    if (context->flags & JS_CTX_STOP_MASK) return 0;
    JsValueStackHeader* header = (JsValueStackHeader*)stack->block->block;
    if (stack->elementSize == (int32_t)sizeof(JsValue) &&
        (intptr_t)(stack->top + 1) * (intptr_t)sizeof(JsValue) <= header->capacity) {
      // Room for it: copied straight into its place (as Js_PushValue would after its checks).
      Js_CopyValue(&element, (JsValue*)header + stack->top++);
    } else if (Js_PushValue(context, stack, &element) < 0) {
      return 0;
    }
  }
  return 1;
}

// ---- Activations of calls ----

JsObjectHandle Js_TakePooledActivation(JsContext* context, MemHandle code, MemHandle* table) {
  if (table) *table = nullptr;
  if (code) {
    JsLaidOutActivation* set = &context->laidOut[Js_LayoutSetOf(code)];
    for (int32_t way = 0; way < 2; way++) {
      if (set[way].activation && set[way].code == code) {
        const JsObjectHandle object = set[way].activation;
        if (table) *table = set[way].table;
        set[way] = JsLaidOutActivation{};
        return object;
      }
    }
  }
  if (context->activationCount <= 0) return 0;
  // The newest one the pool took in with a layout of this code, which the caller checks against its
  // table (a recursion deeper than the set gets its activations back so); else the newest.
  int32_t k = context->activationCount - 1;
  if (code) {
    for (int32_t i = k; i >= 0; i--) {
      if (context->activations[i].code == code) {
        k = i;
        break;
      }
    }
  }
  const JsObjectHandle object = context->activations[k].activation;
  context->activations[k] = context->activations[--context->activationCount];
  context->activations[context->activationCount] = JsLaidOutActivation{};
  return object;
}

MemHandle Js_MakeCallScopeNode(JsContext*, JsObjectHandle activation, MemHandle next, MemHandle table) {
  MemHandle made = Js_NewIdListNode((intptr_t)activation, next);
  if (made) Js_SetIdListWord2(made, (intptr_t)table);
  return made;
}

void Js_ReleaseSharedCallScope(MemHandle node) { Js_AddIdListRef(node, -1); }

void Js_FreeSpareScopeNodes(JsContext* context) {
  while (context->spareNodeCount > 0) Mem_FreeHandle(context->spareNodes[--context->spareNodeCount]);
}

void Js_FreeActivationPool(JsContext* context) {
  for (JsLaidOutActivation& slot : context->laidOut) {
    if (slot.activation) Js_AddObjectRef(context->runtime, slot.activation, -1);
    slot = JsLaidOutActivation{};
  }
  while (context->activationCount > 0) Js_AddObjectRef(context->runtime, Js_TakePooledActivation(context, 0), -1);
}

JsObjectHandle Js_NewSlotActivation(JsContext* context, MemHandle code, MemHandle* tableOut) {
  JsRuntime* runtime = context->runtime;
  MemHandle table = nullptr;
  JsObjectHandle object = Js_TakePooledActivation(context, code, &table);
  if (object && !table) table = Js_GetActivationTable(runtime, object);
  // A table that keeps this code's layout is ready as it stands; any other is emptied.
  if (object && (!table || (LayoutCode(table) != code && !Js_VarTableReset(table, Jsc_SlotCount(code))))) {
    Js_AddObjectRef(runtime, object, -1);
    object = 0;
  }
  if (!object) {
    table = Js_VarTableNew(Jsc_SlotCount(code));
    if (!table) {
      // The heap is full: a collection may make room, as it does for the object below (which may
      // collect in the same way).
      Host_CollectGarbage(runtime, JS_LEVEL_SCRIPT);
      table = Js_VarTableNew(Jsc_SlotCount(code));
    }
    if (!table) {
      Js_SetErrorState(context);
      return 0;
    }
    object = Js_NewObject(context, JS_LEVEL_SCRIPT);
    if (!object) {
      Js_VarTableFree(table);
      return 0;
    }
    Js_SetObjectClass(runtime, object, &Js_SlotActivationClass);
  }
  JsObject* o = Js_ObjectRecord(runtime, object);
  Js_SetNarrowWideObjectValue(o, JS_TAG_PRIVATE, context->frames.count + 1, (intptr_t)table);
  o->flags |= JS_OBJ_ACTIVATION;
  if (tableOut) *tableOut = table;
  return object;
}

namespace {

// The entries of a new activation: its parameters, then arguments unless a parameter has that name
// (out of line, so that the refill of a kept layout above stays short).
[[gnu::noinline]] bool MakeActivationEntries(JsContext* context, JsObjectHandle activation, MemHandle table,
                                             const JsClassHooks* hooks, const JsValueStack* caller, MemHandle code,
                                             const JsValue& delay) {
  JsRuntime* runtime = context->runtime;
  // A new plain activation has no entries: a name not put before in this loop gets its entry without
  // a search (a repeated parameter name is put over the first).
  // A copy of the list, walked node by node: the code block moves when a put allocates (the list's
  // words lie in the word pool, which does not).
  const JscWordList parameters = ((const JsCodeBlock*)code->block)->parameters;
  HandleList* const store = parameters.store;
  const ArenaHandle firstNode = parameters.first;
  const int32_t count = parameters.count;
  const bool plain = !table && hooks == &Js_PlainActivationClass;
  // Whether name is among the first `before` parameters (put already): the first few names as they
  // were read, a longer list by its nodes again.
  constexpr int32_t SEEN = 8;
  Atom seen[SEEN];
  auto repeated = [&](Atom name, int32_t before) {
    if (before <= SEEN) {
      for (int32_t j = 0; j < before; j++)
        if (seen[j] == name) return true;
      return false;
    }
    ArenaHandle node = firstNode;
    for (int32_t j = 0; node && j < before; j++)
      if ((Atom)Jsc_ListNodeWord(store, node, &node) == name) return true;
    return false;
  };
  auto put = [&](Atom name, const JsValue* v, int32_t role, int32_t before) {
    if (table) return StoreVariable(context, activation, table, name, v, JS_ATTR_PERMANENT, role) >= 0;
    if (plain && !repeated(name, before)) return Js_PutNewProperty(context, activation, name, v, JS_ATTR_PERMANENT);
    return hooks->putProperty(context, activation, name, v, JS_ATTR_PERMANENT) != 0;
  };
  const int32_t actual = caller ? caller->callArgCount : 0;
  const int32_t first = caller ? caller->top - caller->base - actual : 0;
  bool ok = true;
  ArenaHandle node = firstNode;
  for (int32_t i = 0; ok && i < count; i++) {
    Atom name = node ? (Atom)Jsc_ListNodeWord(store, node, &node) : nullptr;
    JsValue v = {JS_TAG_UNDEFINED, 0, 0, 0};
    if (i < actual) Js_GetStackValue(caller, first + i, &v);
    ok = put(name, &v, JS_VAR_ROLE_PARAMETER + i, i);
    if (i < SEEN) seen[i] = name;
  }
  // A parameter named "arguments" keeps its argument: the call then has no arguments object. Code
  // that never names it gets the entry only when something asks for it (Js_EnsureArgumentsEntry).
  if (ok && !(((const JsCodeBlock*)code->block)->flags & JSC_NO_ARGUMENTS_ENTRY) &&
      !repeated(runtime->atoms.arguments, count)) {
    ok = put(runtime->atoms.arguments, &delay, JS_VAR_ROLE_ARGUMENTS, count);
  }
  return ok;
}

}  // namespace

namespace {

// Js_NewActivation when the code's set holds no activation laid out for it: a plain activation, or a
// fast one from the pool or new, refilled when its table keeps the code's layout, else given its
// entries.
[[gnu::noinline]] JsObjectHandle NewActivationFully(JsContext* context, const JsValueStack* caller, MemHandle code,
                                                    const JsValue& delay, MemHandle* tableOut) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle activation;
  MemHandle table = nullptr;
  const JsClassHooks* hooks = &Js_SlotActivationClass;
  if (((const JsCodeBlock*)code->block)->flags & JSC_PLAIN_ACTIVATIONS) {
    activation = Js_NewObject(context, JS_LEVEL_SCRIPT);
    if (!activation) return 0;
    Js_SetObjectClass(runtime, activation, &Js_PlainActivationClass);
    JsValue inner = {JS_TAG_PRIVATE, context->frames.count + 1, 0, 0};
    Js_SetObjectValue(runtime, activation, &inner);
    hooks = &Js_PlainActivationClass;
  } else {
    activation = Js_NewSlotActivation(context, code, &table);
    if (!activation) return 0;
  }
  if (table && LayoutCode(table) == code) {
    RefillLayout(runtime, Js_ObjectRecord(runtime, activation), table, caller, delay);
    if (tableOut) *tableOut = table;
    return activation;
  }
  // Otherwise the entries are made, each with its role for the layout the table keeps later.
  const bool ok = MakeActivationEntries(context, activation, table, hooks, caller, code, delay);
  if (!ok) {
    Js_AddObjectRef(runtime, activation, -1);
    return 0;
  }
  if (tableOut) *tableOut = table;
  return activation;
}

}  // namespace

JsObjectHandle Js_NewActivation(JsContext* context, JsObjectHandle, const JsValueStack* caller, MemHandle code,
                                JsObjectHandle function, MemHandle* tableOut) {
  JsRuntime* runtime = context->runtime;
  if (tableOut) *tableOut = nullptr;
  const JsValue delay = {JS_TAG_DELAY_OBJECT, (intptr_t)runtime, function, (intptr_t)&Js_ArgumentsDelayRow};
  if (!(((const JsCodeBlock*)code->block)->flags & JSC_PLAIN_ACTIVATIONS)) {
    // The commonest case first: a finished activation of this code, its layout kept, is refilled
    // (what Js_NewSlotActivation and the refill do for it, taken straight from its set); a layout
    // with more names than its list holds is refilled entry by entry.
    MemHandle laidOut = nullptr;
    if (const JsObjectHandle activation = Js_TakeLaidOutActivation(context, caller, code, function, &laidOut)) {
      if (tableOut) *tableOut = laidOut;
      return activation;
    }
    JsLaidOutActivation* set = &context->laidOut[Js_LayoutSetOf(code)];
    for (int32_t way = 0; way < 2; way++) {
      if (!set[way].activation || set[way].code != code || LayoutCode(set[way].table) != code) continue;
      const JsObjectHandle activation = set[way].activation;
      MemHandle table = set[way].table;
      set[way] = JsLaidOutActivation{};
      JsObject* o = Js_ObjectRecord(runtime, activation);
      Js_SetNarrowWideObjectValue(o, JS_TAG_PRIVATE, context->frames.count + 1, (intptr_t)table);
      o->flags |= JS_OBJ_ACTIVATION;
      RefillLayout(runtime, o, table, caller, delay);
      if (tableOut) *tableOut = table;
      return activation;
    }
  }
  return NewActivationFully(context, caller, code, delay, tableOut);
}

int32_t Js_InstantiateVariables(JsContext* context, JsObjectHandle activation, MemHandle scope, MemHandle code,
                                JsObjectHandle holder, MemHandle table) {
  JsRuntime* runtime = context->runtime;
  const JsValue undefined = {JS_TAG_UNDEFINED, 0, 0, 0};
  const int32_t variables = ((const JsCodeBlock*)code->block)->variables.count;
  // A table keeping this code's layout has every variable already (undefined or a parameter).
  const bool laidOut = table && LayoutCode(table) == code;
  if (laidOut && variables > 0) context->flags &= ~(JS_CTX_YIELD | JS_CTX_SUSPEND);
  if (laidOut && ((const JsCodeBlock*)code->block)->functions.count == 0) return 1;
  const JsClassHooks* hooks = Js_GetObjectClass(runtime, activation);
  // The lists are walked node by node (each one's store and first node taken before its walk, as what
  // the walk puts may move the code's block).
  HandleList* store = ((const JsCodeBlock*)code->block)->variables.store;
  ArenaHandle node = ((const JsCodeBlock*)code->block)->variables.first;
  for (int32_t i = 0; !laidOut && i < variables; i++) {
    Atom name = node ? (Atom)Jsc_ListNodeWord(store, node, &node) : nullptr;
    context->flags &= ~(JS_CTX_YIELD | JS_CTX_SUSPEND);
    if (hooks->hasProperty(context, activation, name, 0)) continue;
    if (!hooks->putProperty(context, activation, name, &undefined, JS_ATTR_PERMANENT)) return 0;
  }
  const int32_t functions = ((const JsCodeBlock*)code->block)->functions.count;
  store = ((const JsCodeBlock*)code->block)->functions.store;
  node = ((const JsCodeBlock*)code->block)->functions.first;
  for (int32_t i = 0; i < functions; i++) {
    MemHandle nested = node ? (MemHandle)Jsc_ListNodeWord(store, node, &node) : nullptr;
    if (Jsc_PeekKind(nested) != JSC_KIND_FUNCTION || !Mem_PeekWord1(nested)) continue;
    JsObjectHandle closure = Js_NewScriptFunction(context, holder, JS_LEVEL_SCRIPT, nested, scope);
    if (!closure) return 0;
    JsValue v;
    Js_MakeObjectValue(&v, runtime, closure);
    int32_t stored = hooks->putProperty(context, activation, (Atom)Mem_PeekWord1(nested), &v, JS_ATTR_PERMANENT);
    Js_AddObjectRef(runtime, closure, -1);
    if (!stored) return 0;
  }
  if (table && !laidOut && !LayoutCode(table)) {
    // The table now holds this code's whole layout: what the call made so far is part of it.
    JsVarTable* t = TableOf(table);
    const int32_t n = t->used < t->capacity ? t->used : t->capacity;
    JsVarLayout layout = {};
    layout.code = code;
    for (int32_t i = 0; i < n; i++) {
      if (t->entries[i].name && t->entries[i].role == JS_VAR_ROLE_ADDED) t->entries[i].role = JS_VAR_ROLE_LOCAL;
      if (t->entries[i].role >= JS_VAR_ROLE_ARGUMENTS) layout.refillEnd = i + 1;
      if (!t->entries[i].name) continue;
      layout.namedCount++;
      if (t->entries[i].role >= JS_VAR_ROLE_ARGUMENTS) layout.refillCount++;
    }
    // The named entries, those a call refills first.
    if (layout.namedCount <= JS_VAR_LAYOUT_NAMES) {
      int32_t refill = 0, other = layout.refillCount;
      for (int32_t i = 0; i < n; i++) {
        if (!t->entries[i].name) continue;
        layout.named[t->entries[i].role >= JS_VAR_ROLE_ARGUMENTS ? refill++ : other++] = i * (int32_t)sizeof(JsVarEntry);
      }
    } else {
      layout.namedCount = -1;
    }
    Jsc_AddCodeRef(code, 1);
    *LayoutOf(table) = layout;
  }
  return 1;
}

int32_t Js_EnsureArgumentsEntry(JsContext* context, JsObjectHandle activation, JsObjectHandle function) {
  JsRuntime* runtime = context->runtime;
  if (!activation || !(Js_GetFunctionCodeFlags(runtime, function) & JSC_NO_ARGUMENTS_ENTRY)) return 1;
  const Atom name = runtime->atoms.arguments;
  const JsClassHooks* hooks = Js_GetObjectClass(runtime, activation);
  if (hooks->hasProperty(context, activation, name, 0)) return 1;
  // The delay value the call would have put: the object is made when the entry is first read.
  const JsValue delay = {JS_TAG_DELAY_OBJECT, (intptr_t)runtime, function, (intptr_t)&Js_ArgumentsDelayRow};
  return hooks->putProperty(context, activation, name, &delay, JS_ATTR_PERMANENT) ? 1 : 0;
}

namespace {

// The call frame at a depth (see Js_EnsureFrameActivation), read in place: valid until the next
// allocation.
JsFrame* FrameAtDepth(JsContext* context, int32_t depth) {
  if (depth == context->frames.count) return &context->frame;
  if (depth < 0 || depth > context->frames.count) return nullptr;
  return (JsFrame*)Arena_Resolve(&context->frames.arena, Rec_ArrayHandleOf(&context->frames, depth));
}

}  // namespace

int32_t Js_EnsureFrameActivation(JsContext* context, int32_t depth) {
  JsRuntime* runtime = context->runtime;
  const JsFrame* frame = FrameAtDepth(context, depth);
  if (!frame || frame->activation || !frame->code || depth < 1 ||
      (frame->kind != JS_FRAME_CALL && frame->kind != JS_FRAME_CONSTRUCT) ||
      !(((const JsCodeBlock*)frame->code->block)->flags & JSC_NO_ACTIVATION))
    return 1;
  const MemHandle code = frame->code;
  const JsObjectHandle function = frame->function, holder = frame->holder;
  // The call's arguments are the top values of the stack of the frame that made it (copied: what
  // follows allocates).
  const JsFrame* made = FrameAtDepth(context, depth - 1);
  if (!made) return 1;
  const JsValueStack caller = made->stack;
  MemHandle table = nullptr;
  const JsObjectHandle activation = Js_NewActivation(context, holder, &caller, code, function, &table);
  if (!activation || !table) {
    if (activation) Js_AddObjectRef(runtime, activation, -1);
    Js_SetErrorState(context);
    return 0;
  }
  // The depth its call would have given it, by which the arguments object finds the call.
  Js_SetObjectValueW1(Js_ObjectRecord(runtime, activation), depth);
  MemHandle node = Js_NewCallScopeNode(context, activation, FrameAtDepth(context, depth)->scopeChain, table);
  if (!node || !Js_InstantiateVariables(context, activation, node, code, holder, table)) {
    Js_ReleaseIdList(&node);
    Js_AddObjectRef(runtime, activation, -1);
    if (!(context->flags & JS_CTX_STOP_MASK)) Js_SetErrorState(context);
    return 0;
  }
  // The node holds the chain the frame held: the frame's own reference goes.
  JsFrame* f = FrameAtDepth(context, depth);
  MemHandle old = f->scopeChain;
  f->scopeChain = node;
  f->activation = activation;
  Js_NoteFrameLocals(*f, table);
  if (old) Js_AddIdListRef(old, -1);
  return 1;
}

int32_t Js_MaterialiseArguments(JsContext* context, JsObjectHandle activation, Atom atom, const void*, JsValue* out) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle function = out->w2;
  *out = UNDEFINED_VALUE;
  // The activation's value and the function's code are read from their records (before the new
  // object's allocation, which may move records); the activation's class after it.
  const JsValue inner = Js_ObjectInternalValue(Js_ObjectRecord(runtime, activation));
  const JsObject* f = Js_ObjectRecord(runtime, function);
  MemHandle code = f && f->hooks == &Js_ScriptFunctionClass && Js_ObjectValueHasTag(f, JS_TAG_FUNCTION)
                       ? (MemHandle)Js_ObjectValueW1(f)
                       : nullptr;
  JsObjectHandle holder = 0;
  JsValueStack caller;
  const bool live = inner.tag == JS_TAG_PRIVATE &&
                    FindCallFrames(context, activation, (int32_t)inner.w1, &holder, &caller);
  JsObjectHandle arguments =
      Js_NewArgumentsObject(context, live ? holder : Js_GetContextOwnerWord(context), JS_LEVEL_SCRIPT,
                            live ? &caller : nullptr, function, activation, code);
  if (!arguments) return 0;
  JsValue v;
  Js_MakeObjectValue(&v, runtime, arguments);
  const JsClassHooks* hooks = Js_ObjectRecord(runtime, activation)->hooks;
  // A slot activation (nearly always the case) takes the store without the hook's indirect call.
  int32_t stored = hooks == &Js_SlotActivationClass
                       ? Js_SlotActivationPut(context, activation, atom, &v, JS_ATTR_PERMANENT)
                       : hooks->putProperty(context, activation, atom, &v, JS_ATTR_PERMANENT);
  Js_AddObjectRef(runtime, arguments, -1);
  if (!stored) return 0;
  *out = v;
  return 1;
}

void Js_EmptyLayoutEntriesFrom(JsVarTable* t, const JsVarLayout* layout, int32_t k) {
  for (; k < layout->namedCount; k++) {
    JsVarEntry& e = Js_LayoutEntry(t, layout, k);
    Js_ReleaseValue(&e.value);
    e.value = JsValue{JS_TAG_UNDEFINED, 0, 0, 0};
  }
}

// Js_RecycleActivation in full (its common case is taken before, in line).
void Js_RecycleActivationFully(JsContext* context, JsObjectHandle activation, MemHandle code) {
  JsRuntime* runtime = context->runtime;
  JsObject* o = Js_ObjectRecord(runtime, activation);
  if (o && o->hooks == &Js_SlotActivationClass && o->refCount == 1) {
    if ((o->flags & JS_OBJ_ACTIVATION) && !(o->flags & JS_OBJ_LINKED)) {
      // Its variables go now, so that what they hold is not kept alive by the pool.
      MemHandle table = Js_ObjectValueHasTag(o, JS_TAG_PRIVATE) ? (MemHandle)Js_ObjectValueW2(o) : nullptr;
      if (table && code && LayoutCode(table) == code && ClearValuesKeepingLayout(TableOf(table))) {
        // It goes first in its set, the first moving second; the one that was second is emptied.
        JsLaidOutActivation* set = &context->laidOut[Js_LayoutSetOf(code)];
        JsLaidOutActivation previous = {};
        if (set[0].activation) {
          previous = set[1];
          set[1] = set[0];
        }
        set[0] = JsLaidOutActivation{activation, table, code};
        if (!previous.activation) return;
        // The one pushed out keeps its layout in the pool (its values are cleared already): a
        // recursion deeper than the set takes its activations back from there for the same code,
        // and Js_NewSlotActivation empties a table laid out for other code when it takes it.
        if (context->activationCount < JS_ACTIVATION_POOL) {
          context->activations[context->activationCount++] = previous;
          return;
        }
        activation = previous.activation;
        table = previous.table;
      }
      if (table && context->activationCount < JS_ACTIVATION_POOL && Js_VarTableReset(table, 0)) {
        context->activations[context->activationCount++] = JsLaidOutActivation{activation, table, nullptr};
        return;
      }
    } else if (o->flags & JS_OBJ_LINKED) {
      if (code) Mem_SetBitsWord0(code, JSC_PLAIN_ACTIVATIONS);
    }
  }
  Js_AddObjectRef(runtime, activation, -1);
}
