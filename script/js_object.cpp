// Script objects: creation and fields, the default hooks over the property store, the generic
// property operations along the prototype chain, for-in, conversion to objects, getter/setter pairs
// and the lazy definition of native methods.
#include <cstring>

#include "script/js_engine_seams.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

JsRuntime* RuntimeOf(JsContext* context) { return context->runtime; }

const JsClassHooks* ClassOf(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  return o && o->hooks ? o->hooks : &Js_ObjectClass;
}

bool StopBitsSet(JsContext* context) { return (context->flags & JS_CTX_STOP_MASK) != 0; }

struct EntryDelete {
  int32_t refused;
};
void DeleteVisitor(JsPropertyEntry* entry, void* context, Atom, uint32_t) {
  EntryDelete* d = (EntryDelete*)context;
  if (entry->attributes & JS_ATTR_DELETED) return;
  if (entry->attributes & JS_ATTR_PERMANENT) {
    d->refused = 1;
    return;
  }
  Js_HideEntry(entry);
}

struct EntryModify {
  JsRuntime* runtime;
  JsModifyFn fn;
  void* fnContext;
  JsValue* out;
  int32_t result;
};
void ModifyVisitor(JsPropertyEntry* entry, void* context, Atom, uint32_t) {
  EntryModify* m = (EntryModify*)context;
  if (entry->attributes & JS_ATTR_DELETED) {
    m->result = -5;
  } else if (entry->value.tag == JS_TAG_DELAY_OBJECT) {
    m->result = -10;
  } else {
    // The function changes the value in place (it allocates nothing, so the entry stays).
    JsValue value = Js_EntryValue(m->runtime, entry);
    m->result = m->fn(&value, entry->attributes, m->fnContext, m->out);
    Js_SetEntryValue(entry, value);
  }
}

Atom InternName(JsContext* context, const char* name) {
  Atom atom = Atom_InternCStr(name);
  if (!atom) Js_SetErrorState(context);
  return atom;
}

Atom IndexName(JsContext* context, uint32_t index) {
  Atom atom = Atom_InternIndex(index);
  if (!atom) Js_SetErrorState(context);
  return atom;
}

// Runs an operation on the interned name (or the index's name) and releases it; 0 when the name
// cannot be made (the context is then in the error state).
template <typename Operation>
int32_t WithName(Atom atom, Operation operation) {
  if (!atom) return 0;
  int32_t r = operation(atom);
  Atom_Release(atom);
  return r;
}

// The environment a holder object carries in its internal value, else the context's.
JsEnvironment* HolderEnvironment(JsContext* context, JsObjectHandle holder) {
  JsObject* o = Js_ObjectRecord(RuntimeOf(context), holder);
  if (o && Js_ObjectValueHasTag(o, JS_TAG_ENVIRONMENT)) return (JsEnvironment*)Js_ObjectValueW1(o);
  return context->environment;
}

bool Compatible(JsContext* context) {
  return context->environment && (context->environment->flags & JS_COMPATIBILITY);
}

int32_t PutVersion(JsContext* context, JsObjectHandle constructor) {
  if (!Compatible(context)) return 1;
  return Js_PutStringProperty(context, constructor, "version", "1.1.1.1", 7, JS_ATTR_READONLY);
}

// Stores a made object under the name being read and hands the creator's reference back.
int32_t StoreMade(JsContext* context, JsObjectHandle object, Atom atom, JsObjectHandle made, JsValue* out) {
  JsValue v;
  Js_MakeObjectValue(&v, RuntimeOf(context), made);
  int32_t stored = Js_DefaultPutProperty(context, object, atom, &v, 0);
  Js_AddObjectRef(RuntimeOf(context), made, -1);
  if (!stored) {
    Js_SetTag(out, JS_TAG_UNDEFINED);
    return 0;
  }
  *out = v;
  return 1;
}

const char* ObjectTypeof(JsRuntime*, JsObjectHandle, int32_t* length) {
  if (length) *length = 6;
  return "object";
}

const char* ClearedClassName(JsRuntime*, JsObjectHandle) { return "Object"; }

// What an entry tells a store: out[0] gets its read-only and typed bits, with JS_ATTR_HAS_SETTER and the setter
// in out[1] for a getter pair with a setter; -5 without an entry (a deleted one counts as there).
int32_t StoredAttributes(const JsPropertyEntry* entry, intptr_t out[2]) {
  if (!entry) return -5;
  // Read-only, and how an assignment converts an object first (an Array's length).
  out[0] = entry->attributes & (JS_ATTR_READONLY | JS_ATTR_TYPED_MASK);
  if (!(entry->attributes & JS_ATTR_DELETED) && entry->value.tag == JS_TAG_GETSET) {
    const JsValue pair = Js_EntryValue(nullptr, entry);
    if (pair.w3) {
      out[0] |= JS_ATTR_HAS_SETTER;
      out[1] = pair.w3;
    }
  }
  return 0;
}

}  // namespace

// ---- Class records ----

const char* Js_ObjectClassName(JsRuntime*, JsObjectHandle) { return "Object"; }
const char* Js_DefaultTypeofName(JsRuntime* runtime, JsObjectHandle object, int32_t* length) {
  return ObjectTypeof(runtime, object, length);
}
void Js_DefaultFinalize(JsRuntime*, JsObjectHandle) {}

namespace {
constexpr JsClassHooks ObjectClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_OBJECT, Js_ObjectClassName);
  h.modifyProperty = Js_DefaultModifyProperty;
  return h;
}
constexpr JsClassHooks ClearedClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_CLEARED, ClearedClassName);
  h.defineGetterSetter = nullptr;
  return h;
}
}  // namespace

constinit const JsClassHooks Js_ObjectClass = ObjectClass();
constinit const JsClassHooks Js_ClearedObjectClass = ClearedClass();

const JsClassHooks* Js_GetObjectClass(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  return o ? o->hooks : nullptr;
}

// ---- Creation and fields ----

JsObjectHandle Js_NewObjectRaw(JsRuntime* runtime, JsEnvironment* env, int32_t level) {
  return Js_AllocObjectRecord(runtime, env, level);
}

JsObjectHandle Js_NewObject(JsContext* context, int32_t level) {
  JsObjectHandle object = Js_AllocObjectRecord(RuntimeOf(context), context->environment, level);
  if (!object) Js_SetErrorState(context);
  return object;
}

JsObjectHandle Js_NewPlainObject(JsContext* context, JsEnvironment*, int32_t level) {
  JsObjectHandle object = Js_NewObject(context, level);
  if (object) Js_SetObjectClass(RuntimeOf(context), object, &Js_ObjectClass);
  return object;
}

namespace {

// A new object of the Object class, its record handed back for the caller to fill in (nothing after
// the allocation allocates), or 0 with the error state set.
JsObjectHandle NewObjectClassRecord(JsContext* context, int32_t level, JsObject** record) {
  JsObjectHandle object = Js_AllocObjectRecord(RuntimeOf(context), context->environment, level, record);
  if (!object) {
    Js_SetErrorState(context);
    return 0;
  }
  (*record)->hooks = &Js_ObjectClass;
  return object;
}

}  // namespace

JsObjectHandle Js_NewObjectLike(JsContext* context, JsObjectHandle holder, int32_t level) {
  // Js_NewPlainObject, then the prototype, written in the new record.
  JsRuntime* runtime = RuntimeOf(context);
  JsObject* o = nullptr;
  const JsObjectHandle object = NewObjectClassRecord(context, level, &o);
  if (!object) return 0;
  if (JsEnvironment* env = HolderEnvironment(context, holder)) {
    const JsObjectHandle proto = env->prototypes[0];
    o->proto = proto;
    Js_LinkObjectRecord(runtime, o, proto);
  }
  return object;
}

namespace {
[[gnu::always_inline]] inline JsObjectHandle NewObjectWithProto(JsContext* context, JsObjectHandle holder,
                                                                int32_t level, JsObjectHandle proto, JsObject** made) {
  // The record is linked to both prototypes, as the two steps would leave it (once when they are one).
  JsRuntime* runtime = RuntimeOf(context);
  JsObject* o = nullptr;
  const JsObjectHandle object = NewObjectClassRecord(context, level, &o);
  if (!object) return 0;
  JsObjectHandle first = 0;
  if (JsEnvironment* env = HolderEnvironment(context, holder)) {
    first = env->prototypes[0];
    Js_LinkObjectRecord(runtime, o, first);
  }
  o->proto = proto;
  if (proto != first) Js_LinkObjectRecord(runtime, o, proto);
  if (made) *made = o;
  return object;
}
}  // namespace

JsObjectHandle Js_NewObjectLikeWithProto(JsContext* context, JsObjectHandle holder, int32_t level,
                                         JsObjectHandle proto) {
  return NewObjectWithProto(context, holder, level, proto, nullptr);
}

JsObjectHandle Js_NewObjectRecordWithProto(JsContext* context, JsObjectHandle holder, int32_t level,
                                           JsObjectHandle proto, JsObject** made) {
  return NewObjectWithProto(context, holder, level, proto, made);
}

JsObjectHandle Js_NewObjectLikeOrReuse(JsContext* context, JsObjectHandle holder, int32_t level,
                                       JsObjectHandle candidate) {
  if (candidate) {
    JsEnvironment* env = HolderEnvironment(context, holder);
    JsRuntime* runtime = RuntimeOf(context);
    if (Js_IsUntouchedObject(runtime, candidate, &Js_ObjectClass, env ? env->prototypes[0] : 0, level)) {
      Js_AddObjectRef(runtime, candidate, 1);
      return candidate;
    }
  }
  return Js_NewObjectLike(context, holder, level);
}

void Js_MakeObjectValue(JsValue* out, JsRuntime* runtime, JsObjectHandle object) {
  *out = JsValue{JS_TAG_OBJECT, (intptr_t)runtime, object, 0};
}

void Js_GetObjectValue(JsRuntime* runtime, JsObjectHandle object, JsValue* out) {
  *out = Js_ObjectInternalValue(Js_ObjectRecord(runtime, object));
}

bool Js_PackObjectValue(JsObject* o, const JsValue& value) {
  // All 12 bits set stand for a tag that only the side block holds.
  if (static_cast<uintptr_t>(value.tag) >= JS_VALUE_TAG_MASK) return false;
  // The form whose zero word is 0 and whose narrow word fits: most values have two zero words.
  const intptr_t words[3] = {value.w1, value.w2, value.w3};
  static constexpr struct {
    uint8_t narrow, wide, zero;
  } kForms[] = {{0, 1, 2}, {1, 0, 2}, {1, 2, 0}, {0, 2, 1}, {2, 1, 0}, {2, 0, 1}};
  for (uint16_t form = 0; form < 6; form++) {
    if (words[kForms[form].zero] != 0) continue;
    const intptr_t narrow = words[kForms[form].narrow];
    uint16_t extension;
    if (static_cast<intptr_t>(static_cast<int32_t>(narrow)) == narrow)
      extension = 0;
    else if (static_cast<intptr_t>(static_cast<uint32_t>(narrow)) == narrow)
      extension = JS_VALUE_FORM_UNSIGNED;
    else
      continue;
    o->valueTag = static_cast<uint16_t>(value.tag | ((form | extension) << JS_VALUE_TAG_BITS));
    o->valueNarrow = static_cast<uint32_t>(narrow);
    o->valueWide = static_cast<uint64_t>(words[kForms[form].wide]);
    return true;
  }
  return false;
}

void Js_SetFittingObjectValue(JsObject* o, const JsValue& value) {
  // Every caller's value fits by its make; one that did not would be a broken invariant.
  if (!Js_PackObjectValue(o, value)) __builtin_trap();
}

void Js_FreeObjectValueSide(JsObject* o) {
  if ((o->valueTag >> JS_VALUE_TAG_BITS) != JS_VALUE_FORM_SIDE) return;
  Mem_FreeHandle(reinterpret_cast<MemHandle>(o->valueWide));
  o->valueTag = JS_TAG_UNDEFINED;
  o->valueNarrow = 0;
  o->valueWide = 0;
}

int32_t Js_SetObjectValue(JsRuntime* runtime, JsObjectHandle object, const JsValue* value) {
  const JsValue copy = *value;
  JsObject* o = Js_ObjectRecord(runtime, object);
  MemHandle side = nullptr;
  if ((o->valueTag >> JS_VALUE_TAG_BITS) == JS_VALUE_FORM_SIDE) side = reinterpret_cast<MemHandle>(o->valueWide);
  if (!Js_PackObjectValue(o, copy)) {
    // A value that does not fit the record: its words go to a side block (the old one reused).
    if (!side) {
      side = Mem_NewHandle(static_cast<int32_t>(sizeof(JsValue)));
      if (!side) return 0;
      // The allocation may move the object records: resolve again.
      o = Js_ObjectRecord(runtime, object);
    }
    *static_cast<JsValue*>(side->block) = copy;
    const intptr_t low = static_cast<uintptr_t>(copy.tag) < JS_VALUE_TAG_MASK ? copy.tag : intptr_t{JS_VALUE_TAG_MASK};
    o->valueTag = static_cast<uint16_t>(low | (JS_VALUE_FORM_SIDE << JS_VALUE_TAG_BITS));
    o->valueNarrow = 0;
    o->valueWide = reinterpret_cast<uint64_t>(side);
  } else if (side) {
    Mem_FreeHandle(side);
  }
  if (copy.tag == JS_TAG_OBJECT) Js_LinkObjectRecord(runtime, o, copy.w2);
  return 1;
}

JsObjectHandle Js_GetObjectProto(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  return o ? o->proto : 0;
}

void Js_SetObjectProto(JsRuntime* runtime, JsObjectHandle object, JsObjectHandle proto) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  o->proto = proto;
  Js_LinkObjectRecord(runtime, o, proto);
}

void Js_SetObjectClass(JsRuntime* runtime, JsObjectHandle object, const JsClassHooks* hooks) {
  Js_ObjectRecord(runtime, object)->hooks = hooks;
}

MemHandle Js_GetObjectScope(JsRuntime* runtime, JsObjectHandle object) {
  return Js_ObjectScope(Js_ObjectRecord(runtime, object));
}

void Js_SetObjectScope(JsRuntime* runtime, JsObjectHandle object, MemHandle scope) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  if (o->elementsPartial != JS_ELEMENTS_SCOPE) {
    // Only the index blocks (partial or not) may go: they keep nothing the entries lack.
    if (o->elementsPartial > 1) __builtin_trap();
    if (o->elements) Mem_FreeHandle(o->elements);
    o->elementShift = 0;
  }
  // Without a scope the object stays without an element block, and so partial: its indexes are in
  // its entries alone.
  o->elements = scope;
  o->elementsPartial = scope ? JS_ELEMENTS_SCOPE : 1;
  for (MemHandle node = scope; node;) {
    intptr_t item;
    MemHandle next;
    Js_GetIdListHead(node, &item, &next);
    Js_LinkObject(runtime, object, (JsObjectHandle)item);
    node = next;
  }
}

int32_t Js_IsObjectMarked(JsRuntime* runtime, JsObjectHandle object) {
  return Js_ObjectMarked(Js_ObjectRecord(runtime, object)) ? 1 : 0;
}

void Js_ClearObject(JsRuntime* runtime, JsObjectHandle object, int32_t callFinalize) {
  const JsClassHooks* hooks = Js_GetObjectClass(runtime, object);
  if (callFinalize && hooks && hooks->finalize) hooks->finalize(runtime, object);
  JsObject* o = Js_ObjectRecord(runtime, object);
  o->proto = 0;
  o->hooks = &Js_ClearedObjectClass;
}

void Js_FreeObject(JsRuntime* runtime, JsObjectHandle object) {
  const JsObject* o = Js_ObjectRecord(runtime, object);
  const JsClassHooks* hooks = o ? o->hooks : nullptr;
  // The default finalize does nothing: most objects are freed without the call.
  if (hooks && hooks->finalize && hooks->finalize != Js_DefaultFinalize) hooks->finalize(runtime, object);
  Js_DestroyObjectRecord(runtime, object);
}

const char* Js_GetClassName(JsRuntime* runtime, JsObjectHandle object) {
  return ClassOf(runtime, object)->className(runtime, object);
}

JsString Js_ObjectToText(JsRuntime* runtime, JsObjectHandle object) {
  const char* name = Js_GetClassName(runtime, object);
  char text[128];
  int32_t n = (int32_t)strlen(name);
  if (n > 100) n = 100;
  memcpy(text, "[object ", 8);
  memcpy(text + 8, name, (size_t)n);
  text[8 + n] = ']';
  return Js_NewString(text, 9 + n);
}

// ---- Default hooks ----

int32_t Js_DefaultGetProperty(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out) {
  Js_SetTag(out, JS_TAG_UNDEFINED);
  JsRuntime* runtime = RuntimeOf(context);
  JsObject* record = Js_ObjectRecord(runtime, object);
  const JsPropertyEntry* entry = record ? Js_PeekPropertyEntry(&runtime->heap, record, object, atom) : nullptr;
  if (!entry || (entry->attributes & JS_ATTR_DELETED)) return 0;
  // A copy: making a lazy native allocates, which may move the entry.
  const JsValue value = Js_EntryValue(runtime, entry);
  if (value.tag == JS_TAG_DELAY_OBJECT) {
    const void* row = (const void*)value.w3;
    JsMaterialiser materialise = *(const JsMaterialiser*)row;
    *out = value;
    if (!materialise(context, object, atom, row, out)) Js_SetTag(out, JS_TAG_UNDEFINED);
    return 1;
  }
  if (value.tag == JS_TAG_GETSET && !(flags & 1)) return 1;
  *out = value;
  return 1;
}

namespace {
[[gnu::always_inline]] inline int32_t AddNewEntry(JsContext* context, JsObject* record, JsObjectHandle object,
                                                  Atom atom, const JsValue* value, uint32_t attributes);
}  // namespace

int32_t Js_DefaultPutProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value,
                              uint32_t attributes) {
  JsRuntime* runtime = RuntimeOf(context);
  // A live entry takes the value in place, a deleted one the attributes as well (its value was
  // released when it was deleted); else the object gets a new entry.
  JsObject* record = Js_ObjectRecord(runtime, object);
  JsPropertyEntry* stored = record ? Js_PeekEntryOfRecord(&runtime->heap, record, object, atom) : nullptr;
  if (stored && !(stored->attributes & JS_ATTR_DELETED)) {
    Js_ReplaceStoredValue(runtime, record, stored, value);
    return 1;
  }
  if (!stored) return AddNewEntry(context, record, object, atom, value, attributes);
  JsValue copy;
  Js_CopyValue(value, &copy);
  if (copy.tag == JS_TAG_OBJECT) Js_LinkObject(runtime, object, copy.w2);
  stored->attributes = attributes;
  Js_SetEntryValue(stored, copy);
  Js_RefreshCacheEntry(runtime, stored);
  return 1;
}

[[gnu::noinline]] int32_t Js_AddNewEntryAgain(JsContext* context, JsObjectHandle object, const JsPropertyEntry& tried) {
  JsRuntime* runtime = RuntimeOf(context);
  Host_CollectGarbage(runtime, JS_LEVEL_SCRIPT);
  JsPropertyEntry key = {};
  key.name = tried.name;
  key.attributes = tried.attributes;
  key.value = tried.value;
  if (Js_AddPropertyEntry(runtime, object, &key)) return 1;
  Js_ReleasePackedValue(key.value);
  Atom_Release(key.name);
  Js_SetErrorState(context);
  return 0;
}

namespace {
// AddNewEntry without the object's record.
[[gnu::noinline]] int32_t AddNewEntryByHandle(JsContext* context, JsObjectHandle object, Atom atom,
                                              const JsValue* value, uint32_t attributes) {
  JsRuntime* runtime = RuntimeOf(context);
  JsPropertyEntry key = {};
  JsValue copy;
  Js_CopyValue(value, &copy);
  Js_SetEntryValue(&key, copy);
  key.name = Atom_Retain(atom);
  key.attributes = attributes;
  if (Js_AddPropertyEntry(runtime, object, &key)) return 1;
  return Js_AddNewEntryAgain(context, object, key);
}

// The default put's new entry for a name the object has no entry of (record: the object's record,
// resolved since the last allocation, or nullptr). The entry is made once, with the name's reference
// and the value's copy; a failed addition goes on out of line.
[[gnu::always_inline]] inline int32_t AddNewEntry(JsContext* context, JsObject* record, JsObjectHandle object,
                                                  Atom atom, const JsValue* value, uint32_t attributes) {
  if (record) return Js_AddNewRecordProperty(context, record, object, atom, value, attributes);
  return AddNewEntryByHandle(context, object, atom, value, attributes);
}
}  // namespace

int32_t Js_DefaultGetAttributes(JsContext* context, JsObjectHandle object, Atom atom, intptr_t out[2]) {
  JsRuntime* runtime = RuntimeOf(context);
  JsObject* record = Js_ObjectRecord(runtime, object);
  return StoredAttributes(record ? Js_PeekEntryOfRecord(&runtime->heap, record, object, atom) : nullptr, out);
}

int32_t Js_DefaultHasProperty(JsContext* context, JsObjectHandle object, Atom atom, intptr_t) {
  JsRuntime* runtime = RuntimeOf(context);
  JsObject* record = Js_ObjectRecord(runtime, object);
  const JsPropertyEntry* entry = record ? Js_PeekEntryOfRecord(&runtime->heap, record, object, atom) : nullptr;
  return entry && !(entry->attributes & JS_ATTR_DELETED) ? 1 : 0;
}

int32_t Js_DefaultDeleteProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsClassHooks*) {
  EntryDelete d = {};
  Js_UpdatePropertyEntry(RuntimeOf(context), object, atom, DeleteVisitor, &d);
  return d.refused ? 0 : 1;
}

int32_t Js_DefaultModifyProperty(JsContext* context, JsObjectHandle object, Atom atom, JsModifyFn fn, void* fnContext,
                                 JsValue* out) {
  EntryModify m = {RuntimeOf(context), fn, fnContext, out, -5};
  if (!Js_UpdatePropertyEntry(RuntimeOf(context), object, atom, ModifyVisitor, &m)) return -5;
  return m.result;
}

int32_t Js_DefaultNextProperty(JsContext* context, JsObjectHandle, intptr_t iterator[3], Atom* out) {
  JsRuntime* runtime = RuntimeOf(context);
  JsObject* o = Js_ObjectRecord(runtime, (JsObjectHandle)iterator[0]);
  if (!o) return -5;
  JsPropertyList list = Js_PropertyListOf(&runtime->heap, o);
  const bool all = Compatible(context);
  ArenaHandle e = iterator[1] ? Js_NextListEntry(&list, (ArenaHandle)iterator[1]) : list.first;
  for (; e; e = Js_NextListEntry(&list, e)) {
    const JsPropertyEntry* entry = Js_ResolveEntry(runtime, e);
    if (entry->attributes & JS_ATTR_DELETED) continue;
    if ((entry->attributes & JS_ATTR_DONTENUM) && !all) continue;
    if (!entry->name) return -6;
    *out = Atom_Retain(entry->name);
    iterator[1] = (intptr_t)e;
    return 0;
  }
  return -5;
}

int32_t Js_DefaultToPrimitive(JsContext* context, JsObjectHandle object, int32_t hint, int32_t second) {
  JsRuntime* runtime = RuntimeOf(context);
  if (hint == 0) hint = 2;
  bool stringFirst = hint == 1;
  Atom name = (stringFirst != (second != 0)) ? runtime->atoms.toString : runtime->atoms.valueOf;
  JsValue found;
  Js_LookupProperty(context, object, name, 0, &found);
  if (context->flags & (JS_CTX_STOP_MASK)) return -1;
  JsObjectHandle function = Js_GetCallableObject(&found);
  if (!function) return -5;
  return Js_InvokeCallHook(context, object, function, &context->frame.stack) ? -11 : -1;
}

int32_t Js_DefineGetterSetter(JsContext* context, JsObjectHandle object, Atom atom, JsObjectHandle getter,
                              JsObjectHandle setter) {
  JsRuntime* runtime = RuntimeOf(context);
  if (Jsb_ArrayIndexOfName(atom, context->environment) != 0xFFFFFFFFu) return -10;
  intptr_t attributes[2] = {0, 0};
  if (ClassOf(runtime, object)->getAttributes(context, object, atom, attributes) == 0 &&
      (attributes[0] & JS_ATTR_READONLY))
    return 0;
  Js_LinkObject(runtime, object, getter);
  Js_LinkObject(runtime, object, setter);
  JsValue current;
  Js_DefaultGetProperty(context, object, atom, 1, &current);
  if (StopBitsSet(context)) return -3;
  JsValue pair = {JS_TAG_GETSET, 0, getter, setter};
  if (current.tag == JS_TAG_GETSET) {
    if (!getter) pair.w2 = current.w2;
    if (!setter) pair.w3 = current.w3;
  }
  return Js_DefaultPutProperty(context, object, atom, &pair, 0) ? 0 : -6;
}

// ---- Operations along the chain ----

namespace {
// Js_StorePlainProperty past its lean path, given the object's record (of the default classes).
// The plain store of a name the object has no entry of (record: its record, of the default classes):
// the first entry of the name along the chain, while every class there keeps its entries by
// default, decides: a read-only one or a setter is the general path's, any other leaves the store
// to a new own entry with attributes 0, as when no object of the chain has the name.
[[gnu::noinline]] int32_t StoreNewPlain(JsContext* context, JsObject* record, JsObjectHandle object, Atom atom,
                                        const JsValue* value) {
  JsObjectHeap* heap = &RuntimeOf(context)->heap;
  const uint64_t bit = Js_NameBit(atom);
  for (JsObjectHandle o = record->proto; o;) {
    JsObject* r = Js_HeapObjectRecord(heap, o);
    if (!r || (r->hooks && r->hooks->getAttributes != Js_DefaultGetAttributes)) return -1;
    // Js_PeekEntryOfRecord, with the name's bit worked out once for the chain.
    if (const JsPropertyEntry* entry = (r->nameBits & bit) ? Js_PeekPropertyEntry(heap, r, o, atom) : nullptr) {
      intptr_t attributes[2] = {0, 0};
      StoredAttributes(entry, attributes);
      if (attributes[0]) return -1;
      break;
    }
    o = r->proto;
  }
  // The addition copies the value before anything allocates.
  return AddNewEntry(context, record, object, atom, value, 0);
}

// Js_StorePlainProperty past its lean path, given the object's record (of the default classes).
[[gnu::noinline]] int32_t StorePlainWithRecord(JsContext* context, JsObject* record, JsObjectHandle object, Atom atom,
                                               const JsValue* value) {
  JsRuntime* runtime = RuntimeOf(context);
  // An own entry decides the attributes: a live writable one without an accessor pair takes the
  // value in place; any other (read-only, a pair, deleted) is the general path's.
  if (JsPropertyEntry* own = Js_PeekEntryOfRecord(&runtime->heap, record, object, atom)) {
    if ((own->attributes & (JS_ATTR_DELETED | JS_ATTR_READONLY)) || own->value.tag == JS_TAG_GETSET) return -1;
    Js_ReplaceStoredValue(runtime, record, own, value);
    return 1;
  }
  return StoreNewPlain(context, record, object, atom, value);
}
}  // namespace

int32_t Js_StorePlainProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value) {
  JsObject* record = Js_HeapObjectRecord(&RuntimeOf(context)->heap, object);
  if (!record || !Js_StoresEntriesByDefault(record->hooks)) return -1;
  return Js_StorePlainRecord(context, record, object, atom, value);
}

int32_t Js_StorePlainRecord(JsContext* context, JsObject* record, JsObjectHandle object, Atom atom,
                            const JsValue* value) {
  // The name bits first: stores often give an object a new name (constructors, literals), and the
  // entry index slot of a pair without an entry names a record of some other pair, likely far off.
  if (!(record->nameBits & Js_NameBit(atom))) return StoreNewPlain(context, record, object, atom, value);
  // The commonest store, in a path that calls nothing but its tail.
  if (Js_StoreOwnPlainInPlace(RuntimeOf(context), record, object, atom, value)) return 1;
  return StorePlainWithRecord(context, record, object, atom, value);
}

int32_t Js_LookupProperty(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out) {
  JsRuntime* runtime = RuntimeOf(context);
  // Plain values along a chain of default readers first; the hooks take over from the object where
  // that stops, as the objects before it lack the name.
  const int32_t plain = Js_ReadPlainProperty(&runtime->heap, &object, atom, out);
  if (plain >= 0) return plain;
  return Js_LookupPropertyFrom(context, object, atom, flags, out);
}

int32_t Js_LookupPropertyFrom(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out) {
  JsRuntime* runtime = RuntimeOf(context);
  for (JsObjectHandle o = object; o; o = Js_GetObjectProto(runtime, o)) {
    if (ClassOf(runtime, o)->getProperty(context, o, atom, flags, out) == 1) return 1;
  }
  Js_SetTag(out, JS_TAG_UNDEFINED);
  return 0;
}

int32_t Js_LookupPropertyCached(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out) {
  return Js_LookupProperty(context, object, atom, flags, out);
}

int32_t Js_GetNamedProperty(JsContext* context, JsObjectHandle object, const char* name, JsValue* out) {
  Js_SetTag(out, JS_TAG_UNDEFINED);
  return WithName(InternName(context, name),
                  [&](Atom atom) { return Js_LookupProperty(context, object, atom, 0, out); });
}

int32_t Js_GetIndexProperty(JsContext* context, JsObjectHandle object, uint32_t index, JsValue* out) {
  Js_SetTag(out, JS_TAG_UNDEFINED);
  return WithName(IndexName(context, index),
                  [&](Atom atom) { return Js_LookupProperty(context, object, atom, 0, out); });
}

int32_t Js_GetOwnProperty(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out) {
  return ClassOf(RuntimeOf(context), object)->getProperty(context, object, atom, flags, out);
}

int32_t Js_LookupAttributes(JsContext* context, JsObjectHandle object, Atom atom, intptr_t out[2]) {
  JsRuntime* runtime = RuntimeOf(context);
  for (JsObjectHandle o = object; o;) {
    out[0] = out[1] = 0;
    JsObject* record = Js_ObjectRecord(runtime, o);
    int32_t r;
    JsObjectHandle proto;
    if (record && (!record->hooks || record->hooks->getAttributes == Js_DefaultGetAttributes)) {
      // The stored entry answers, and nothing on the way allocates: the record stays where it is.
      r = StoredAttributes(Js_PeekEntryOfRecord(&runtime->heap, record, o, atom), out);
      proto = record->proto;
    } else {
      r = ClassOf(runtime, o)->getAttributes(context, o, atom, out);
      proto = Js_GetObjectProto(runtime, o);
    }
    if (r != -5) {
      if (o != object) out[0] &= ~(intptr_t)JS_ATTR_OWN_ONLY;
      return r;
    }
    o = proto;
  }
  out[0] = out[1] = 0;
  return 0;
}

int32_t Js_AssignProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value) {
  intptr_t attributes[2] = {0, 0};
  if (Js_LookupAttributes(context, object, atom, attributes) != 0) return 0;
  if (attributes[0] & JS_ATTR_READONLY) return 1;
  return Js_PutThroughHook(context, object, atom, value, (uint32_t)attributes[0] & JS_ATTR_OWN_ONLY);
}

void Js_MarkCallThisStandIn(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* record = Js_ObjectRecord(runtime, object);
  if (record) record->flags |= JS_OBJ_CALL_THIS_STAND_IN;
}

// ---- Host writes that finish later ----

void Js_DropPendingWrite(JsContext* context) {
  JsPendingWrite& w = context->pendingWrite;
  context->flags &= ~JS_CTX_PENDING_WRITE;
  if (w.state == JS_WRITE_NONE) return;
  JsRuntime* runtime = RuntimeOf(context);
  if (w.state == JS_WRITE_WAITING) {
    if (w.value.tag == JS_TAG_OBJECT && w.value.w2) Js_AddObjectRef(runtime, w.value.w2, -1);
    Js_ReleaseValue(&w.value);
  }
  if (w.object) Js_AddObjectRef(runtime, w.object, -1);
  if (w.name) Atom_Release(w.name);
  w = JsPendingWrite{};
}

int32_t Js_PutThroughHook(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value,
                          uint32_t attributes) {
  JsPendingWrite& w = context->pendingWrite;
  // A native's writes are counted in each of its runs: run again after a write of it finished, it
  // repeats the writes before that one and that one, which are done already.
  const int32_t index = context->frame.stepFunction ? context->nativeWrites++ : -1;
  if (w.state == JS_WRITE_FINISHED && index >= 0 && index < w.writesDone &&
      w.frameDepth == context->frames.count) [[unlikely]]
    return 1;
  const int32_t r = ClassOf(RuntimeOf(context), object)->putProperty(context, object, atom, value, attributes);
  if (r != JS_PUT_PENDING) [[likely]] return r;
  // A hook that raised its error is done with the write; outside a script run there is nothing to
  // suspend, and the caller asks again itself.
  if (StopBitsSet(context) || context->frame.kind <= JS_FRAME_BASE) return JS_PUT_PENDING;
  Js_DropPendingWrite(context);
  JsValue copy;
  if (!Js_CopyValue(value, &copy)) {
    Js_SetErrorState(context);
    return 0;
  }
  JsRuntime* runtime = RuntimeOf(context);
  if (copy.tag == JS_TAG_OBJECT && copy.w2) Js_AddObjectRef(runtime, copy.w2, 1);
  Js_AddObjectRef(runtime, object, 1);
  w.object = object;
  w.name = Atom_Retain(atom);
  w.value = copy;
  w.attributes = attributes;
  w.frameDepth = context->frames.count;
  w.state = JS_WRITE_WAITING;
  w.writesDone = index < 0 ? 0 : index;
  context->flags |= JS_CTX_PENDING_WRITE | JS_CTX_YIELD;
  return JS_PUT_PENDING;
}

void Js_RetryPendingWrite(JsContext* context) {
  JsPendingWrite& w = context->pendingWrite;
  context->flags &= ~JS_CTX_PENDING_WRITE;
  if (w.state != JS_WRITE_WAITING) {
    Js_DropPendingWrite(context);
    return;
  }
  const JsValue value = w.value;
  const int32_t r = ClassOf(RuntimeOf(context), w.object)->putProperty(context, w.object, w.name, &value, w.attributes);
  const bool stopped = StopBitsSet(context);
  if (r == JS_PUT_PENDING && !stopped) {
    context->flags |= JS_CTX_PENDING_WRITE | JS_CTX_YIELD;  // not yet: asked again at the next resumption
    return;
  }
  // Finished (or failed, the hook's error raised). An instruction that asked goes on as after a
  // setter call; a native that asked is run again and finds its write done.
  if (stopped || !context->frame.stepFunction || context->frames.count != w.frameDepth) {
    Js_DropPendingWrite(context);
    return;
  }
  JsRuntime* runtime = RuntimeOf(context);
  if (w.value.tag == JS_TAG_OBJECT && w.value.w2) Js_AddObjectRef(runtime, w.value.w2, -1);
  Js_ReleaseValue(&w.value);
  w.value = JsValue{JS_TAG_UNDEFINED, 0, 0, 0};
  w.state = JS_WRITE_FINISHED;
  w.writesDone++;
}

int32_t Js_AssignNamedProperty(JsContext* context, JsObjectHandle object, const char* name, const JsValue* value) {
  return WithName(InternName(context, name),
                  [&](Atom atom) { return Js_AssignProperty(context, object, atom, value); });
}

int32_t Js_AssignIndexProperty(JsContext* context, JsObjectHandle object, uint32_t index, const JsValue* value) {
  return WithName(IndexName(context, index),
                  [&](Atom atom) { return Js_AssignProperty(context, object, atom, value); });
}

int32_t Js_AssignIndexString(JsContext* context, JsObjectHandle object, uint32_t index, const void* bytes,
                             int32_t length) {
  JsString s = Js_NewString(bytes, length);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue v = {JS_TAG_STRING, (intptr_t)s, 0, 0};  // our reference, dropped once stored
  int32_t r = Js_AssignIndexProperty(context, object, index, &v);
  Js_AddStringRef(s, -1);
  return r;
}

int32_t Js_PutProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value,
                       uint32_t attributes) {
  return ClassOf(RuntimeOf(context), object)->putProperty(context, object, atom, value, attributes);
}

int32_t Js_PutPropertyByName(JsContext* context, JsObjectHandle object, const char* name, const JsValue* value,
                             uint32_t attributes) {
  return WithName(InternName(context, name),
                  [&](Atom atom) { return Js_PutProperty(context, object, atom, value, attributes); });
}

int32_t Js_PutNamedProperty(JsContext* context, JsObjectHandle object, const char* name, const JsValue* value,
                            uint32_t attributes) {
  return WithName(InternName(context, name),
                  [&](Atom atom) { return Js_DefaultPutProperty(context, object, atom, value, attributes); });
}

int32_t Js_PutStringProperty(JsContext* context, JsObjectHandle object, const char* name, const void* bytes,
                             int32_t length, uint32_t attributes) {
  JsString s = Js_NewString(bytes, length);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue v = {JS_TAG_STRING, (intptr_t)s, 0, 0};  // our reference, dropped once stored
  int32_t r = Js_PutNamedProperty(context, object, name, &v, attributes);
  Js_AddStringRef(s, -1);
  return r;
}

int32_t Js_HasOwnProperty(JsContext* context, JsObjectHandle object, Atom atom) {
  return ClassOf(RuntimeOf(context), object)->hasProperty(context, object, atom, 0);
}

int32_t Js_HasProperty(JsContext* context, JsObjectHandle object, Atom atom) {
  JsRuntime* runtime = RuntimeOf(context);
  for (JsObjectHandle o = object; o;) {
    JsObject* record = Js_ObjectRecord(runtime, o);
    if (record && (!record->hooks || record->hooks->hasProperty == Js_DefaultHasProperty)) {
      // Nothing here allocates: the record still holds the prototype.
      const JsPropertyEntry* entry = Js_PeekEntryOfRecord(&runtime->heap, record, o, atom);
      if (entry && !(entry->attributes & JS_ATTR_DELETED)) return 1;
      o = record->proto;
    } else {
      if (ClassOf(runtime, o)->hasProperty(context, o, atom, 0)) return 1;
      o = Js_GetObjectProto(runtime, o);
    }
  }
  return 0;
}

int32_t Js_HasPropertyCached(JsContext* context, JsObjectHandle object, Atom atom) {
  return Js_HasProperty(context, object, atom);
}

int32_t Js_DeleteProperty(JsContext* context, JsObjectHandle object, Atom atom) {
  const JsClassHooks* hooks = ClassOf(RuntimeOf(context), object);
  return hooks->deleteProperty(context, object, atom, hooks);
}

int32_t Js_DeleteIndexProperty(JsContext* context, JsObjectHandle object, uint32_t index) {
  Atom atom = Atom_InternIndex(index);
  if (!atom) return 1;
  int32_t r = Js_DeleteProperty(context, object, atom);
  Atom_Release(atom);
  return r;
}

int32_t Js_ModifyProperty(JsContext* context, JsObjectHandle object, Atom atom, JsModifyFn fn, void* fnContext,
                          JsValue* out) {
  const JsClassHooks* hooks = ClassOf(RuntimeOf(context), object);
  if (!hooks->modifyProperty) return -10;
  int32_t r = hooks->modifyProperty(context, object, atom, fn, fnContext, out);
  return r == -5 ? -10 : r;
}

intptr_t Js_CallSlot18(JsRuntime* runtime, JsObjectHandle object) {
  const JsClassHooks* hooks = ClassOf(runtime, object);
  return hooks->callWord ? hooks->callWord(runtime, object) : 0;
}

int32_t Js_CallDefineGetterSetter(JsContext* context, JsObjectHandle object, Atom atom, JsObjectHandle getter,
                                  JsObjectHandle setter) {
  const JsClassHooks* hooks = ClassOf(RuntimeOf(context), object);
  if (!hooks->defineGetterSetter) return -10;
  return hooks->defineGetterSetter(context, object, atom, getter, setter);
}

int32_t Js_ToPrimitive(JsContext* context, JsObjectHandle object, int32_t hint, int32_t second) {
  return ClassOf(RuntimeOf(context), object)->defaultValue(context, object, hint, second);
}

int32_t Js_GetEnumerationObject(JsContext* context, JsObjectHandle object, JsObjectHandle* out) {
  JsRuntime* runtime = RuntimeOf(context);
  const JsClassHooks* hooks = ClassOf(runtime, object);
  if (hooks->enumerationObject) return hooks->enumerationObject(context, object, out);
  Js_AddObjectRef(runtime, object, 1);
  *out = object;
  return 0;
}

int32_t Js_EnumerateNext(JsContext* context, JsObjectHandle start, intptr_t iterator[3], Atom* out) {
  JsRuntime* runtime = RuntimeOf(context);
  for (;;) {
    JsObjectHandle current = (JsObjectHandle)iterator[0];
    Atom name = nullptr;
    int32_t r = ClassOf(runtime, current)->nextProperty(context, current, iterator, &name);
    if (r == 0) {
      bool shadowed = false;
      if (current != start) {
        for (JsObjectHandle o = start; o && o != current; o = Js_GetObjectProto(runtime, o)) {
          if (ClassOf(runtime, o)->hasProperty(context, o, name, 0)) {
            shadowed = true;
            break;
          }
        }
      }
      if (shadowed) {
        Atom_Release(name);
        continue;
      }
      *out = name;
      return 0;
    }
    if (r != -5) return r;
    JsObjectHandle proto = Js_GetObjectProto(runtime, current);
    if (!proto) return -5;
    iterator[0] = proto;
    iterator[1] = 0;
  }
}

int32_t Js_MasqueradesAsUndefined(JsRuntime* runtime, JsObjectHandle object) {
  const JsClassHooks* hooks = ClassOf(runtime, object);
  return hooks->masquerade ? hooks->masquerade(runtime, object) : 0;
}

JsObjectHandle Js_ToObject(JsContext* context, JsObjectHandle holder, int32_t level, const JsValue* value) {
  switch (value->tag) {
    case JS_TAG_NAN:
    case JS_TAG_INFINITY:
    case JS_TAG_NEG_INFINITY:
    case JS_TAG_DOUBLE:
    case JS_TAG_INT:
    case JS_TAG_ZERO: {
      // A copy first: the value may lie in a block (the value stack) that making the wrapper moves.
      const JsValue number = *value;
      return Jsb_NewNumberObject(context, holder, level, &number);
    }
    case JS_TAG_BOOLEAN: return Jsb_NewBooleanObject(context, holder, level, (int32_t)value->w1);
    case JS_TAG_STRING: return Jsb_NewStringObject(context, holder, level, (JsString)value->w1);
    case JS_TAG_OBJECT:
      Js_AddObjectRef(RuntimeOf(context), value->w2, 1);
      return value->w2;
    case JS_TAG_UNDEFINED:
    case JS_TAG_NULL: {
      const char* name = Js_TypeofName(value, nullptr);
      Js_ThrowNotObject(context, name);
      return 0;
    }
    default: Js_SetErrorState(context); return 0;
  }
}

// ---- Lazy native methods ----

int32_t Js_DefineMethodRow(JsContext* context, JsObjectHandle object, JsObjectHandle holder, const void* row) {
  const JsNativeMethod* method = (const JsNativeMethod*)row;
  // The entry names its row by number (a full list of rows fails the definition).
  if (Js_EnterDelayRow(row) < 0) {
    Js_SetErrorState(context);
    return 0;
  }
  Atom atom = Atom_Intern(method->tail.name, (int32_t)method->tail.nameLength, 0);
  if (!atom) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue delay = {JS_TAG_DELAY_OBJECT, (intptr_t)RuntimeOf(context), holder, (intptr_t)row};
  int32_t r = Js_DefaultPutProperty(context, object, atom, &delay, (uint32_t)method->tail.attributes);
  Atom_Release(atom);
  return r;
}

int32_t Js_DefineMethods(JsContext* context, JsObjectHandle object, JsObjectHandle holder,
                         const JsNativeMethod* const* rows, int32_t count) {
  JsEnvironment* env = HolderEnvironment(context, holder);
  const uint32_t flags = env ? env->flags : 0;
  for (int32_t i = 0; i < count; i++) {
    const uint32_t attributes = (uint32_t)rows[i]->tail.attributes;
    if ((attributes & JS_ATTR_INT_OMIT) && (flags & JS_INTEGER_ONLY)) continue;
    if ((attributes & JS_ATTR_LEGACY) && (flags & JS_NO_LEGACY)) continue;
    if (!Js_DefineMethodRow(context, object, holder, rows[i])) return 0;
  }
  return 1;
}

int32_t Js_DefineObjectMethods(JsContext* context, JsObjectHandle object, JsObjectHandle holder) {
  const JsBuiltinTable& table = RuntimeOf(context)->builtins;
  return Js_DefineMethods(context, object, holder, table.objectRows, table.objectRowCount);
}

int32_t Js_MaterialiseMethod(JsContext* context, JsObjectHandle object, Atom atom, const void* row, JsValue* out) {
  const JsNativeMethod* method = (const JsNativeMethod*)row;
  JsObjectHandle holder = out->w2;
  JsObjectHandle function = Js_NewNativeFunction(context, holder, JS_LEVEL_LIBRARY, 0, 0, &method->tail, 0, false);
  if (!function) {
    Js_SetTag(out, JS_TAG_UNDEFINED);
    return 0;
  }
  return StoreMade(context, object, atom, function, out);
}

int32_t Js_MaterialiseCtorRow(JsContext* context, JsObjectHandle object, Atom atom, const void* row, JsValue* out) {
  JsRuntime* runtime = RuntimeOf(context);
  const JsCtorRow* ctor = (const JsCtorRow*)row;
  JsObjectHandle holder = out->w2;
  Js_SetTag(out, JS_TAG_UNDEFINED);
  JsObjectHandle prototype = ctor->prototypeFactory(context, holder, JS_LEVEL_LIBRARY, (const void*)(intptr_t)6);
  if (!prototype) return 0;
  JsObjectHandle function = Js_NewFunction(context, holder, JS_LEVEL_LIBRARY, prototype, 0, &ctor->row.tail, 0);
  Js_AddObjectRef(runtime, prototype, -1);
  if (!function) return 0;
  JsValue made;
  if (!StoreMade(context, object, atom, function, &made)) return 0;
  if (!PutVersion(context, function)) return 0;
  if (ctor->init && !ctor->init(context, function, holder)) return 0;
  *out = made;
  return 1;
}

int32_t Js_MaterialiseLazyObject(JsContext* context, JsObjectHandle object, Atom atom, const void* row,
                                 JsValue* out) {
  const JsLazyRecord* lazy = (const JsLazyRecord*)row;
  JsObjectHandle holder = out->w2;
  JsObjectHandle made = lazy->factory(context, holder, JS_LEVEL_LIBRARY, row);
  if (!made) {
    Js_SetTag(out, JS_TAG_UNDEFINED);
    return 0;
  }
  return StoreMade(context, object, atom, made, out);
}

int32_t Js_MaterialisePrototype(JsContext* context, JsObjectHandle object, Atom atom, const void* row,
                                JsValue* out) {
  JsRuntime* runtime = RuntimeOf(context);
  const JsLazyRecord* lazy = (const JsLazyRecord*)row;
  JsObjectHandle holder = out->w2;
  JsObjectHandle made = lazy->factory(context, holder, JS_LEVEL_SCRIPT, row);
  if (!made) {
    Js_SetTag(out, JS_TAG_UNDEFINED);
    return 0;
  }
  JsValue owner;
  Js_MakeObjectValue(&owner, runtime, object);
  if (!Js_DefaultPutProperty(context, made, runtime->atoms.constructor, &owner, JS_ATTR_DONTENUM)) {
    Js_AddObjectRef(runtime, made, -1);
    Js_SetTag(out, JS_TAG_UNDEFINED);
    return 0;
  }
  return StoreMade(context, object, atom, made, out);
}

JsObjectHandle Js_DefineCtorFromSpec(JsContext* context, JsObjectHandle global, JsObjectHandle holder,
                                     JsObjectHandle prototype, const JsCtorSpec* spec) {
  JsRuntime* runtime = RuntimeOf(context);
  JsObjectHandle function = Js_NewFunction(context, holder, JS_LEVEL_LIBRARY, prototype, 0, spec, 0);
  if (!function) return 0;
  Atom atom = Atom_Intern(spec->name, (int32_t)spec->nameLength, 0);
  JsValue v;
  Js_MakeObjectValue(&v, runtime, function);
  int32_t stored = atom && Js_DefaultPutProperty(context, global, atom, &v, (uint32_t)spec->attributes);
  if (atom) Atom_Release(atom);
  if (!atom) Js_SetErrorState(context);
  Js_AddObjectRef(runtime, function, -1);
  if (!stored || !PutVersion(context, function)) return 0;
  return function;
}

// ---- Array index names ----

uint32_t Jsb_ArrayIndexOfName(Atom atom, const JsEnvironment* env) {
  const int32_t length = Atom_Length(atom);
  const char* text = Atom_Text(atom);
  if (length < 1 || length > 10) return 0xFFFFFFFFu;
  if (length > 1 && text[0] == '0') return 0xFFFFFFFFu;
  uint64_t v = 0;
  for (int32_t i = 0; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') return 0xFFFFFFFFu;
    v = v * 10 + (uint64_t)(text[i] - '0');
  }
  if (v >= 0xFFFFFFFFu) return 0xFFFFFFFFu;
  if (env && (env->flags & JS_INTEGER_ONLY) && v >= 2147483647u) return 0xFFFFFFFFu;
  return (uint32_t)v;
}
