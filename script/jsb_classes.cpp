// The wrapper classes of primitive values and the Array class: their class records, the makers the
// object model and the interpreter call, and the Array length rules.
#include <atomic>
#include <cstring>

#include "foundation/text/str_prim.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "script/jsb_rows.h"

// The compact store's mark is no index block's (0, 1) and no scope's: a scope never replaces it.
static_assert(JSB_ELEMENTS_DENSE > 1 && int{JSB_ELEMENTS_DENSE} != int{JS_ELEMENTS_SCOPE}, "element field marks differ");

namespace {

const char* ArrayName(JsRuntime*, JsObjectHandle) { return "Array"; }
const char* BooleanName(JsRuntime*, JsObjectHandle) { return "Boolean"; }
const char* NumberName(JsRuntime*, JsObjectHandle) { return "Number"; }
const char* StringName(JsRuntime*, JsObjectHandle) { return "String"; }

int32_t CharsetOf(JsContext* context) { return Js_EnvCharset(context->environment); }

JsString WrappedString(JsRuntime* runtime, JsObjectHandle object) {
  JsValue v;
  Js_GetObjectValue(runtime, object, &v);
  return v.tag == JS_TAG_STRING ? (JsString)v.w1 : 0;
}

// ---- String objects ----

int32_t StringGetProperty(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out) {
  const char* text = Atom_Text(atom);
  const int32_t length = Atom_Length(atom);
  JsString s = WrappedString(context->runtime, object);
  if (s && length == 2 && text[0] == '-' && text[1] == '1') {
    Js_SetInt(out, Js_GetStringCharCount(s, CharsetOf(context)));
    return 1;
  }
  if (s && length > 0 && text[0] >= '0' && text[0] <= '9') {
    const uint32_t index = Jsb_ArrayIndexOfName(atom, nullptr);
    const int32_t count = Js_GetStringCharCount(s, CharsetOf(context));
    if (index != 0xFFFFFFFFu && index < (uint32_t)count) {
      JsString one = Js_SubstringByChars(s, (int32_t)index, (int32_t)index + 1, CharsetOf(context));
      if (!one) {
        Js_SetErrorState(context);
        Js_SetTag(out, JS_TAG_UNDEFINED);
        return 0;
      }
      // A fresh string: the reader takes it over (no holder yet).
      Js_SetStringValue(out, one);
      return 1;
    }
  }
  return Js_DefaultGetProperty(context, object, atom, flags, out);
}

void NoteStringWrite(JsContext* context, JsObjectHandle object, Atom atom) {
  JsRuntime* runtime = context->runtime;
  Js_ObjectRecord(runtime, object)->flags &= (uint8_t)~JS_OBJ_TEMPORARY;
  if (atom == runtime->atoms.toString || atom == runtime->atoms.valueOf)
    runtime->flags |= JSB_RT_STRING_METHODS_REPLACED;
}

int32_t StringPutProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value,
                          uint32_t attributes) {
  NoteStringWrite(context, object, atom);
  return Js_DefaultPutProperty(context, object, atom, value, attributes);
}

int32_t StringDeleteProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsClassHooks* hooks) {
  NoteStringWrite(context, object, atom);
  return Js_DefaultDeleteProperty(context, object, atom, hooks);
}

int32_t StringDefaultValue(JsContext* context, JsObjectHandle object, int32_t hint, int32_t second) {
  JsRuntime* runtime = context->runtime;
  if (runtime->flags & JSB_RT_STRING_METHODS_REPLACED) return Js_DefaultToPrimitive(context, object, hint, second);
  JsString s = WrappedString(runtime, object);
  if (!s) return -5;
  JsValue copy = {JS_TAG_STRING, (intptr_t)Js_RetainString(s), 0, 0};
  Js_StoreResultSlot(context, &context->frame.stack, &copy);
  return 0;
}

void StringFinalize(JsRuntime* runtime, JsObjectHandle object) {
  JsValue v;
  Js_GetObjectValue(runtime, object, &v);
  Js_ReleaseValue(&v);
  v = JsValue{JS_TAG_UNDEFINED, 0, 0, 0};
  Js_SetObjectValue(runtime, object, &v);
}

constexpr JsClassHooks StringClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_STRING, StringName);
  h.getProperty = StringGetProperty;
  h.putProperty = StringPutProperty;
  h.deleteProperty = StringDeleteProperty;
  h.defaultValue = StringDefaultValue;
  h.finalize = StringFinalize;
  return h;
}

constexpr JsClassHooks ArrayClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_ARRAY, ArrayName);
  h.putProperty = Jsb_ArrayPutProperty;
  return h;
}

// A new object of the class over an internal value, with the environment's prototype of the class.
JsObjectHandle NewWrapper(JsContext* context, JsObjectHandle holder, int32_t level, const JsClassHooks* hooks,
                          const char* name, int32_t slot, const JsValue& value) {
  JsObjectHandle proto = Jsb_GetBuiltinPrototype(context, holder, name, (int32_t)strlen(name), slot);
  if (context->state == JS_STATE_ERROR) return 0;
  JsObjectHandle object = Js_NewObject(context, level);
  if (!object) return 0;
  JsRuntime* runtime = context->runtime;
  Js_SetObjectClass(runtime, object, hooks);
  Js_SetObjectValue(runtime, object, &value);
  if (proto) Js_SetObjectProto(runtime, object, proto);
  return object;
}

// ---- Arrays ----

const JsValue* NumberOf(const JsValue* v, const JsEnvironment* env, JsValue* scratch) {
  if (v->tag <= JS_TAG_ZERO) return v;
  Js_ToNumber(v, env, scratch);
  return scratch;
}

// The array's own length as an unsigned number (0 when it has none).
uint32_t OwnLength(JsContext* context, JsObjectHandle object) {
  JsValue v;
  if (!Js_DefaultGetProperty(context, object, context->runtime->atoms.length, 0, &v)) return 0;
  JsValue n;
  return Js_ToUint32(NumberOf(&v, context->environment, &n), context->environment);
}

int32_t StoreLength(JsContext* context, JsObjectHandle object, uint32_t length) {
  JsValue v;
  Js_MakeNumberFromUint32(&v, length, context->environment);
  return Js_DefaultPutProperty(context, object, context->runtime->atoms.length, &v, JSB_ARRAY_LENGTH_ATTRIBUTES);
}

// After an element of index k was stored: the length grows to k + 1 when k reaches it. The common
// case straight: a live length entry holding an integer is compared, and replaced in place when the
// index reaches it, as storing the new length would replace it. An array's length is most often its
// first entry (made with the array), which is read before the entry index is asked.
// The length past the common case: read through the class and stored when k reaches it.
[[gnu::noinline]] int32_t ReachStoredLength(JsContext* context, JsObjectHandle object, uint32_t k) {
  if (k >= OwnLength(context, object)) return StoreLength(context, object, k + 1);
  return 1;
}

// Inline: the element stores run it for every element of an array literal.
// record: the array's record, resolved since the last allocation.
[[gnu::always_inline]] inline int32_t ReachLengthOfRecord(JsContext* context, JsObject* record, JsObjectHandle object,
                                                          uint32_t k) {
  JsRuntime* runtime = context->runtime;
  JsObjectHeap* heap = &runtime->heap;
  const Atom name = runtime->atoms.length;
  JsPropertyEntry* length = nullptr;
  if (record) {
    auto* first = record->properties.first
                      ? static_cast<JsPropertyRecord*>(Arena_PoolPayload(&heap->propertyPool, record->properties.first))
                      : nullptr;
    length = first && first->entry.name == name ? &first->entry : Js_PeekPropertyEntry(heap, record, object, name);
  }
  if (length && !(length->attributes & JS_ATTR_DELETED) && length->value.tag == JS_TAG_INT && k < 0x7FFFFFFFu) {
    if (k < (uint32_t)Js_EntryValue(nullptr, length).w1) return 1;
    // The number k + 1 (below 2^31) as Js_MakeNumberFromUint32 makes it.
    Js_SetEntryValue(length, Js_IntValue((int32_t)(k + 1)));
    Js_RefreshHeapCacheEntry(heap, length);
    return 1;
  }
  return ReachStoredLength(context, object, k);
}

[[gnu::always_inline]] inline int32_t ReachLength(JsContext* context, JsObjectHandle object, uint32_t k) {
  return ReachLengthOfRecord(context, Js_HeapObjectRecord(&context->runtime->heap, object), object, k);
}

// Deletes every own element whose index lies in [from, to).
int32_t DeleteElements(JsContext* context, JsObjectHandle object, uint32_t from, uint32_t to) {
  JsRuntime* runtime = context->runtime;
  const JsEnvironment* env = context->environment;
  for (;;) {
    // Names are collected in small batches (the walk must not allocate), then deleted.
    Atom batch[32];
    int32_t n = 0;
    JsPropertyList list = Js_PropertyListOf(&runtime->heap, Js_ObjectRecord(runtime, object));
    for (ArenaHandle e = list.first; e && n < 32; e = Js_NextListEntry(&list, e)) {
      const JsPropertyEntry* entry = Js_ResolveEntry(runtime, e);
      if ((entry->attributes & (JS_ATTR_DELETED | JS_ATTR_PERMANENT)) || !entry->name) continue;
      const uint32_t k = Jsb_ArrayIndexOfName(entry->name, env);
      if (k != 0xFFFFFFFFu && k >= from && k < to) batch[n++] = Atom_Retain(entry->name);
    }
    for (int32_t i = 0; i < n; i++) {
      Js_DefaultDeleteProperty(context, object, batch[i], nullptr);
      Js_PurgeCacheEntry(runtime, object, batch[i]);
      Atom_Release(batch[i]);
    }
    if (n < 32) return 1;
  }
}

// Gives an object the String class over the string: internal value (one reference), "length" and
// the character index of a long string.
int32_t MakeStringObject(JsContext* context, JsObjectHandle object, JsString string) {
  JsRuntime* runtime = context->runtime;
  JsValue v = {JS_TAG_STRING, (intptr_t)string, 0, 0};
  Js_SetObjectClass(runtime, object, &Jsb_StringClass);
  Js_SetObjectValue(runtime, object, &v);
  Js_RetainString(string);  // dropped by the finalizer
  const int32_t charset = CharsetOf(context);
  if (!Js_EnsureCharIndex(string, charset)) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue length;
  Js_SetInt(&length, Js_GetStringCharCount(string, charset));
  return Js_DefaultPutProperty(context, object, runtime->atoms.length, &length,
                               JS_ATTR_READONLY | JS_ATTR_DONTENUM | JS_ATTR_PERMANENT);
}

}  // namespace

constinit const JsClassHooks Jsb_ArrayClass = ArrayClass();
constinit const JsClassHooks Jsb_BooleanClass = Js_MakeDefaultClass(JS_CLASS_BOOLEAN, BooleanName);
constinit const JsClassHooks Jsb_NumberClass = Js_MakeDefaultClass(JS_CLASS_NUMBER, NumberName);
constinit const JsClassHooks Jsb_StringClass = StringClass();

void Js_StoreResultSlot(JsContext*, JsValueStack* stack, const JsValue* value) {
  const int32_t i = stack->resultSlot;
  if (i < 0 || stack->base + i >= stack->top) {
    Js_ReleaseValue(value);
    return;
  }
  JsValue old;
  Js_GetStackValue(stack, i, &old);
  Js_ReleaseValue(&old);
  Js_SetStackValue(stack, i, value);
}

int32_t Js_MakeStringValue(JsContext* context, JsValue* out, const void* bytes, int32_t length) {
  JsString s = Js_NewString(bytes, length);
  if (!s) {
    Js_SetTag(out, JS_TAG_UNDEFINED);
    Js_SetErrorState(context);
    return 0;
  }
  *out = JsValue{JS_TAG_STRING, (intptr_t)s, 0, 0};
  return 1;
}

// ---- Wrappers ----

JsObjectHandle Jsb_NewNumberObject(JsContext* context, JsObjectHandle holder, int32_t level, const JsValue* value) {
  JsValue n;
  const JsValue* number = NumberOf(value, context->environment, &n);
  return NewWrapper(context, holder, level, &Jsb_NumberClass, "Number", JSB_SLOT_NUMBER, *number);
}

JsObjectHandle Jsb_NewBooleanObject(JsContext* context, JsObjectHandle holder, int32_t level, int32_t flag) {
  JsValue v;
  Js_SetBoolean(&v, flag ? 1 : 0);
  return NewWrapper(context, holder, level, &Jsb_BooleanClass, "Boolean", JSB_SLOT_BOOLEAN, v);
}

JsObjectHandle Jsb_NewStringObject(JsContext* context, JsObjectHandle holder, int32_t level, JsString string) {
  JsValue none = {JS_TAG_UNDEFINED, 0, 0, 0};
  JsObjectHandle object = NewWrapper(context, holder, level, &Jsb_StringClass, "String", JSB_SLOT_STRING, none);
  if (!object) return 0;
  if (!MakeStringObject(context, object, string)) {
    Js_AddObjectRef(context->runtime, object, -1);
    return 0;
  }
  return object;
}

// ---- Arrays ----

int32_t Jsb_ArrayPutProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value,
                             uint32_t attributes) {
  JsRuntime* runtime = context->runtime;
  const JsEnvironment* env = context->environment;
  if (atom == runtime->atoms.length) {
    JsValue scratch;
    const JsValue* number = Jsb_WrapperNumber(context, value, &scratch) ? &scratch : NumberOf(value, env, &scratch);
    const uint32_t wanted = Js_ToUint32(number, env);
    JsValue back;
    Js_MakeNumberFromUint32(&back, wanted, env);
    const bool finite = number->tag != JS_TAG_NAN && number->tag != JS_TAG_INFINITY &&
                        number->tag != JS_TAG_NEG_INFINITY;
    if (!finite || Js_NumberToDouble(&back) != Js_NumberToDouble(number)) {
      Js_ThrowBadArrayLength(context);
      return 0;
    }
    const uint32_t old = OwnLength(context, object);
    if (wanted < old && !DeleteElements(context, object, wanted, old)) return 0;
    return StoreLength(context, object, wanted);
  }
  if (!Js_DefaultPutProperty(context, object, atom, value, attributes)) return 0;
  const uint32_t k = Jsb_ArrayIndexOfName(atom, env);
  if (k == 0xFFFFFFFFu) return 1;
  return ReachLength(context, object, k);
}

namespace {
int32_t StoreNewElementWithoutName(JsContext* context, JsObjectHandle object, uint32_t index, const JsValue* value,
                                   bool assigning);
}  // namespace

int32_t Jsb_StoreNewElement(JsContext* context, JsObjectHandle object, uint32_t index, Atom atom,
                            const JsValue* value, bool assigning) {
  if (!atom) [[unlikely]]
    return StoreNewElementWithoutName(context, object, index, value, assigning);
  JsRuntime* runtime = context->runtime;
  JsObjectHeap* heap = &runtime->heap;
  JsObject* record = Js_HeapObjectRecord(heap, object);
  if (!record || index >= 0x7FFFFFFFu) return -1;
  const bool dense = record->hooks == &Jsb_DenseArrayClass;
  if (dense) {
    // The compact store: an own element below its count is replaced (its attributes are 0), the
    // next index is appended once the chain has been asked as below; anything else needs entries.
    const uint32_t count = record->elements ? (uint32_t) static_cast<const JsDenseElements*>(record->elements->block)->count : 0;
    if (index < count) return Jsb_StoreDenseElement(context, object, index, value);
    if (index != count) return -1;
  } else if (record->hooks != &Jsb_ArrayClass) {
    return -1;
  }
  // The attribute walk of the assignment: an own entry (a deleted one too) is the general path's;
  // else the first entry of the name along the chain decides, and only a read-only one keeps the
  // value out. The name bits answer first: a new array's elements are mostly missing everywhere.
  const uint64_t bit = Js_NameBit(atom);
  if (!dense && (record->nameBits & bit) && Js_PeekElementEntry(heap, record, object, index, atom)) return -1;
  for (JsObjectHandle o = record->proto; o;) {
    JsObject* r = Js_HeapObjectRecord(heap, o);
    if (!r || (r->hooks && r->hooks->getAttributes != Js_DefaultGetAttributes)) return -1;
    // A large object without an element block holds no index entry at all (see NoteElement): the
    // prototypes' case, whose many names leave few name bits clear.
    if ((r->nameBits & bit) && (r->elements || r->elementsPartial || r->entryCount <= JS_LIST_SCAN_MAX)) {
      if (const JsPropertyEntry* entry = Js_PeekElementEntry(heap, r, o, index, atom)) {
        if (assigning || (entry->attributes & JS_ATTR_READONLY)) return -1;
        break;
      }
    }
    o = r->proto;
  }
  // Then the Array class's put: the default put's new entry (attributes 0: nothing found is read-only
  // or kept to its own object), and the length.
  if (dense) return Jsb_StoreDenseElement(context, object, index, value);
  // Nothing above allocates: the array's record is still the one resolved first.
  if (!Js_AddNewPlainEntry(context, record, object, atom, value, &record)) return 0;
  return ReachLengthOfRecord(context, record, object, index);
}

namespace {
// The name bit of index, made from its text (whose hash its atom's is), so that no atom is needed;
// the first indexes' bits are kept once worked out (no bit is 0, so 0 marks one not worked out yet;
// threads that meet one unset store the same bit).
uint64_t IndexNameBit(uint32_t index) {
  constexpr uint32_t TABLED = 64;
  static std::atomic<uint64_t> table[TABLED];
  uint64_t bit = index < TABLED ? table[index].load(std::memory_order_relaxed) : 0;
  if (bit) return bit;
  char text[10];
  int32_t k = 10;
  for (uint32_t rest = index;; rest /= 10) {
    text[--k] = (char)('0' + rest % 10);
    if (rest < 10) break;
  }
  bit = Js_NameBitOfHash(Str_Hash(text + k, 10 - k));
  if (index < TABLED) table[index].store(bit, std::memory_order_relaxed);
  return bit;
}

// The name bits of the names that a prototype of record may hold as entries an index finds, asked as
// the named store's walk asks them (a large object without an element block holds no index entry at
// all, see NoteElement); every bit where a class along the chain keeps its entries its own way.
uint64_t ChainIndexBits(JsObjectHeap* heap, const JsObject* record) {
  uint64_t bits = 0;
  for (JsObjectHandle o = record->proto; o;) {
    const JsObject* r = Js_HeapObjectRecord(heap, o);
    if (!r || (r->hooks && r->hooks->getAttributes != Js_DefaultGetAttributes)) return ~uint64_t{0};
    if (r->elements || r->elementsPartial || r->entryCount <= JS_LIST_SCAN_MAX) bits |= r->nameBits;
    o = r->proto;
  }
  return bits;
}

// Whether a prototype of record holds an entry of index (atom: its name, bit: its name bit), as the
// named store's walk finds one; true also where a class along the chain keeps its entries its own way.
bool ChainHoldsIndex(JsObjectHeap* heap, const JsObject* record, uint32_t index, Atom atom, uint64_t bit) {
  for (JsObjectHandle o = record->proto; o;) {
    JsObject* r = Js_HeapObjectRecord(heap, o);
    if (!r || (r->hooks && r->hooks->getAttributes != Js_DefaultGetAttributes)) return true;
    if ((r->nameBits & bit) && (r->elements || r->elementsPartial || r->entryCount <= JS_LIST_SCAN_MAX) &&
        Js_PeekElementEntry(heap, r, o, index, atom))
      return true;
    o = r->proto;
  }
  return false;
}
}  // namespace

int32_t Jsb_StoreNewElements(JsContext* context, JsObjectHandle object, uint32_t index, const JsValue* values,
                             int32_t n) {
  JsObjectHeap* heap = &context->runtime->heap;
  const JsObject* record = Js_HeapObjectRecord(heap, object);
  if (!record || record->hooks != &Jsb_DenseArrayClass || n <= 0 || n > JSB_ELEMENT_RUN) return -1;
  const uint32_t count =
      record->elements ? (uint32_t) static_cast<const JsDenseElements*>(record->elements->block)->count : 0;
  if (index != count) return -1;
  // The run stops before the first index a prototype may hold: that one is the general path's.
  const uint64_t chain = ChainIndexBits(heap, record);
  int32_t plain = 0;
  for (; plain < n; plain++) {
    // An index whose bit a prototype has is looked up by its atom there, while the atom lives (an
    // entry holds its name's atom; a null slot proves nothing, so the run stops there).
    const uint32_t k = index + (uint32_t)plain;
    const uint64_t bit = IndexNameBit(k);
    if (!(chain & bit)) continue;
    const Atom atom = Atom_PeekIndex(k);
    if (!atom || ChainHoldsIndex(heap, record, k, atom, bit)) break;
  }
  if (!plain) return -1;
  const int32_t stored = Jsb_AppendDenseElements(context, object, values, plain);
  return stored > 0 ? plain : stored;
}

namespace {
// Whether the chain of record is the one heap->indexFreeChain keeps, each object as it was, and so
// holds no entry of an index below n.
bool ChainStillIndexFree(const JsObjectHeap* heap, const JsObject* record, uint32_t n) {
  const JsIndexFreeChain& kept = heap->indexFreeChain;
  if (n > kept.below) return false;
  JsObjectHandle o = record->proto;
  for (int32_t i = 0; i < kept.links; i++) {
    const JsIndexFreeLink& link = kept.link[i];
    const JsObject* r = o == link.object ? Js_HeapObjectRecord(const_cast<JsObjectHeap*>(heap), o) : nullptr;
    if (!r || r->hooks != link.hooks || r->nameBits != link.nameBits || r->proto != link.proto ||
        r->entryCount != link.entryCount || r->elements || r->elementsPartial)
      return false;
    o = r->proto;
  }
  return !o;
}

// Keeps the chain of record, just found to hold no entry of an index below n, when none of its
// objects has an element block (see JsIndexFreeChain).
void KeepIndexFreeChain(JsObjectHeap* heap, const JsObject* record, uint32_t n) {
  JsIndexFreeChain& kept = heap->indexFreeChain;
  kept.below = 0;
  int32_t links = 0;
  for (JsObjectHandle o = record->proto; o;) {
    const JsObject* r = Js_HeapObjectRecord(heap, o);
    if (!r || links == JS_INDEX_FREE_LINKS || r->elements || r->elementsPartial) return;
    kept.link[links++] = JsIndexFreeLink{o, r->hooks, r->nameBits, r->proto, r->entryCount};
    o = r->proto;
  }
  kept.links = links;
  kept.below = n;
}
}  // namespace

int32_t Jsb_StoreSharedElements(JsContext* context, JsObjectHandle object, MemHandle shared) {
  JsObjectHeap* heap = &context->runtime->heap;
  const JsObject* record = Js_HeapObjectRecord(heap, object);
  if (!record || record->hooks != &Jsb_DenseArrayClass || record->elements || !shared) return -1;
  // Every index must be one that the run of Jsb_StoreNewElements would store: none a prototype may hold.
  // The chain found so last time answers at once while each of its objects is as it was.
  const uint32_t n = (uint32_t) static_cast<const JsDenseElements*>(shared->block)->count;
  if (!ChainStillIndexFree(heap, record, n)) {
    if (const uint64_t chain = ChainIndexBits(heap, record)) {
      for (uint32_t k = 0; k < n; k++) {
        const uint64_t bit = IndexNameBit(k);
        if (!(chain & bit)) continue;
        const Atom atom = Atom_PeekIndex(k);
        if (!atom || ChainHoldsIndex(heap, record, k, atom, bit)) return -1;
      }
    }
    KeepIndexFreeChain(heap, record, n);
  }
  return Jsb_AdoptSharedDenseElements(context->runtime, object, shared);
}

namespace {
// Whether object is an array with the compact store and none of its prototypes holds an index in
// [from, from + n) (n at most JSB_ELEMENT_RUN), where the entry form's puts of a move's items would
// meet the prototype's element.
bool DenseWithoutInheritedIndexes(JsContext* context, JsObjectHandle object, uint32_t from, int32_t n) {
  JsObjectHeap* heap = &context->runtime->heap;
  if (n < 0 || n > JSB_ELEMENT_RUN) return false;
  for (uint32_t k = from; k < from + (uint32_t)n; k++) {
    const JsObject* record = Js_HeapObjectRecord(heap, object);
    if (!record || record->hooks != &Jsb_DenseArrayClass) return false;
    const uint64_t bit = IndexNameBit(k);
    if (!(ChainIndexBits(heap, record) & bit)) continue;
    // A prototype whose name bits have the index's is asked by its atom (made for the question when
    // no atom of it lives: an entry would hold one).
    const Atom atom = Atom_InternIndex(k);
    if (!atom) return false;
    const bool held = ChainHoldsIndex(heap, Js_HeapObjectRecord(heap, object), k, atom, bit);
    Atom_Release(atom);
    if (held) return false;
  }
  const JsObject* record = Js_HeapObjectRecord(heap, object);
  return record && record->hooks == &Jsb_DenseArrayClass;
}
}  // namespace

int32_t Jsb_UnshiftElements(JsContext* context, JsObjectHandle object, uint32_t length, const JsValueStack* stack,
                            int32_t n) {
  if (n <= 0 || !DenseWithoutInheritedIndexes(context, object, 0, n)) return -1;
  // The values are read only now: making an atom may have moved the stack's block.
  return Jsb_SpliceDenseElements(context, object, length, 0, 0, Js_GetArgPtr(stack, 0), n);
}

int32_t Jsb_SpliceElements(JsContext* context, JsObjectHandle object, uint32_t length, uint32_t start,
                           uint32_t deleteCount, const JsValueStack* stack, int32_t n) {
  if (!DenseWithoutInheritedIndexes(context, object, start, n)) return -1;
  return Jsb_SpliceDenseElements(context, object, length, start, deleteCount, n ? Js_GetArgPtr(stack, 2) : nullptr, n);
}

namespace {
// Jsb_StoreNewElement without the index's atom.
int32_t StoreNewElementWithoutName(JsContext* context, JsObjectHandle object, uint32_t index, const JsValue* value,
                                   bool assigning) {
  // A compact array's element reference carries no name: a slot below the count needs none, the
  // other stores look the index up by its atom, made for this store.
  JsObjectHeap* heap = &context->runtime->heap;
  const JsObject* record = Js_HeapObjectRecord(heap, object);
  if (!record || index >= 0x7FFFFFFFu) return -1;
  if (record->hooks == &Jsb_DenseArrayClass) {
    const uint32_t count =
        record->elements ? (uint32_t) static_cast<const JsDenseElements*>(record->elements->block)->count : 0;
    if (index < count) return Jsb_StoreDenseElement(context, object, index, value);
    if (index != count) return -1;
    // Appended: the prototypes are asked as the named store's walk asks them; only a prototype that
    // may hold the index needs the name.
    const bool plain = !(ChainIndexBits(heap, record) & IndexNameBit(index));
    if (plain) return Jsb_StoreDenseElement(context, object, index, value);
  }
  // The value is copied first: making the atom may move the block it lies in.
  JsValue copy;
  Js_CopyValue(value, &copy);
  const Atom made = Atom_InternIndex(index);
  if (!made) {
    Js_ReleaseValue(&copy);
    Js_SetErrorState(context);
    return 0;
  }
  const int32_t stored = Jsb_StoreNewElement(context, object, index, made, &copy, assigning);
  Atom_Release(made);
  Js_ReleaseValue(&copy);
  return stored;
}
}  // namespace

namespace {
// Jsb_NewArray, making the object candidate (with one more reference) the new array instead when it
// is an untouched new object (Js_IsUntouchedObject) of the Array prototype: a constructor's new object
// that the constructor would otherwise leave behind for a new one. It then differs from a new array
// in its class alone, which is set here.
// (dense: the array starts with the compact element store, for arrays that script fills.)
JsObjectHandle NewArrayOrReuse(JsContext* context, JsObjectHandle holder, int32_t level, JsObjectHandle candidate,
                               bool dense) {
  const JsClassHooks* hooks = dense ? &Jsb_DenseArrayClass : &Jsb_ArrayClass;
  if (candidate) {
    const JsObjectHandle proto = Jsb_GetBuiltinPrototype(context, holder, "Array", 5, JSB_SLOT_ARRAY);
    if (context->state == JS_STATE_ERROR) return 0;
    JsRuntime* runtime = context->runtime;
    if (proto && Js_IsUntouchedObject(runtime, candidate, &Js_ObjectClass, proto, level)) {
      // Untouched, it has no entry at all: its length is a new entry (StoreLength's own step), put
      // in the record resolved once here.
      JsObject* record = Js_ObjectRecord(runtime, candidate);
      record->hooks = hooks;
      if (dense) record->elementsPartial = JSB_ELEMENTS_DENSE;
      record->refCount++;
      JsValue zero;
      Js_MakeNumberFromUint32(&zero, 0, context->environment);
      if (!Js_AddNewRecordProperty(context, record, candidate, runtime->atoms.length, &zero,
                                   JSB_ARRAY_LENGTH_ATTRIBUTES)) {
        Js_AddObjectRef(runtime, candidate, -1);
        return 0;
      }
      return candidate;
    }
  }
  JsValue none = {JS_TAG_UNDEFINED, 0, 0, 0};
  JsObjectHandle array = NewWrapper(context, holder, level, hooks, "Array", JSB_SLOT_ARRAY, none);
  if (!array) return 0;
  if (dense) Js_ObjectRecord(context->runtime, array)->elementsPartial = JSB_ELEMENTS_DENSE;
  if (!StoreLength(context, array, 0)) {
    Js_AddObjectRef(context->runtime, array, -1);
    return 0;
  }
  return array;
}
}  // namespace

JsObjectHandle Jsb_NewArray(JsContext* context, JsObjectHandle holder, int32_t level) {
  return NewArrayOrReuse(context, holder, level, 0, false);
}

int32_t Jsb_IsArray(JsRuntime* runtime, JsObjectHandle object) {
  if (!object) return 0;
  const JsClassHooks* hooks = Js_GetObjectClass(runtime, object);
  return hooks == &Jsb_ArrayClass || hooks == &Jsb_DenseArrayClass ? 1 : 0;
}

int32_t Jsb_ArrayGetLength(JsContext* context, JsObjectHandle object) {
  JsValue v;
  if (!Js_LookupProperty(context, object, context->runtime->atoms.length, 0, &v)) return 0;
  JsValue n;
  return Js_ToInt32(NumberOf(&v, context->environment, &n), context->environment);
}

int32_t Jsb_ArraySetLengthValue(JsContext* context, JsObjectHandle object, uint32_t n) {
  JsValue v;
  Js_MakeNumberFromUint32(&v, n, context->environment);
  // An array keeps its own length's attributes; any other object gets a plain property, as an
  // assignment would make it.
  return Js_PutProperty(context, object, context->runtime->atoms.length, &v, 0);
}

bool Jsb_WrapperNumber(JsContext* context, const JsValue* value, JsValue* out) {
  if (value->tag != JS_TAG_OBJECT) return false;
  JsRuntime* runtime = context->runtime;
  const JsObject* record = Js_ObjectRecord(runtime, value->w2);
  if (!record || (record->hooks != &Jsb_NumberClass && record->hooks != &Jsb_StringClass &&
                  record->hooks != &Jsb_BooleanClass))
    return false;
  JsValue method;
  if (!Js_LookupProperty(context, value->w2, runtime->atoms.valueOf, 0, &method) || method.tag != JS_TAG_OBJECT)
    return false;
  const JsObject* function = Js_ObjectRecord(runtime, method.w2);
  if (!function || function->hooks != &Js_NativeFunctionClass) return false;
  JsValue inner;
  Js_GetObjectValue(runtime, value->w2, &inner);
  Js_ToNumber(&inner, context->environment, out);
  return true;
}

// ---- Constructors ----

namespace {

// A prototype object of a wrapper class: the class over its empty value, Object.prototype as its
// prototype, and the class's method rows.
JsObjectHandle NewPrototype(JsContext* context, JsObjectHandle holder, int32_t level, const JsClassHooks* hooks,
                            const JsValue& value) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle object = Js_NewObject(context, level);
  if (!object) return 0;
  Js_SetObjectClass(runtime, object, hooks);
  Js_SetObjectValue(runtime, object, &value);
  const JsEnvironment* env = Jsb_HolderEnvironment(context, holder);
  if (env && env->prototypes[JSB_SLOT_OBJECT]) Js_SetObjectProto(runtime, object, env->prototypes[JSB_SLOT_OBJECT]);
  const JsBuiltinTable& t = runtime->builtins;
  const intptr_t id = hooks->classId;
  if (!Js_DefineMethods(context, object, holder, t.prototypeRows[id], t.prototypeRowCounts[id])) {
    Js_AddObjectRef(runtime, object, -1);
    return 0;
  }
  return object;
}

JsObjectHandle NumberPrototype(JsContext* context, JsObjectHandle holder, int32_t level, const void*) {
  JsValue zero;
  Js_SetInt(&zero, 0);
  return NewPrototype(context, holder, level, &Jsb_NumberClass, zero);
}

JsObjectHandle BooleanPrototype(JsContext* context, JsObjectHandle holder, int32_t level, const void*) {
  JsValue no;
  Js_SetBoolean(&no, 0);
  return NewPrototype(context, holder, level, &Jsb_BooleanClass, no);
}

JsObjectHandle ArrayPrototype(JsContext* context, JsObjectHandle holder, int32_t level, const void*) {
  JsObjectHandle object = NewPrototype(context, holder, level, &Jsb_ArrayClass, JsValue{JS_TAG_UNDEFINED, 0, 0, 0});
  if (object && !StoreLength(context, object, 0)) {
    Js_AddObjectRef(context->runtime, object, -1);
    return 0;
  }
  return object;
}

JsObjectHandle StringPrototype(JsContext* context, JsObjectHandle holder, int32_t level, const void*) {
  JsObjectHandle object = NewPrototype(context, holder, level, &Jsb_StringClass, JsValue{JS_TAG_UNDEFINED, 0, 0, 0});
  if (!object) return 0;
  JsString empty = Js_NewString("", 0);
  const int32_t made = empty && MakeStringObject(context, object, empty);
  if (empty) Js_AddStringRef(empty, -1);
  if (!made) {
    if (!empty) Js_SetErrorState(context);
    Js_AddObjectRef(context->runtime, object, -1);
    return 0;
  }
  return object;
}

// Static rows of a constructor, from the class table.
template <intptr_t ClassId>
int32_t DefineStatics(JsContext* context, JsObjectHandle constructor, JsObjectHandle holder) {
  const JsBuiltinTable& t = context->runtime->builtins;
  return Js_DefineMethods(context, constructor, holder, t.staticRows[ClassId], t.staticRowCounts[ClassId]);
}

int32_t NumberInit(JsContext* context, JsObjectHandle constructor, JsObjectHandle holder) {
  const uint32_t fixed = JS_ATTR_READONLY | JS_ATTR_DONTENUM | JS_ATTR_PERMANENT;
  const JsEnvironment* env = Jsb_HolderEnvironment(context, holder);
  const bool integerOnly = env && (env->flags & JS_INTEGER_ONLY);
  JsValue max, min;
  if (integerOnly) {
    Js_SetInt(&max, 2147483647);
    Js_SetInt(&min, 1);
  } else {
    Js_SetDouble(&max, 1.7976931348623157e308);
    Js_SetDouble(&min, 4.9406564584124654e-324);
  }
  const JsValue nan = {JS_TAG_NAN, 0, 0, 0};
  if (!Js_PutNamedProperty(context, constructor, "MAX_VALUE", &max, fixed) ||
      !Js_PutNamedProperty(context, constructor, "MIN_VALUE", &min, fixed) ||
      !Js_PutNamedProperty(context, constructor, "NaN", &nan, fixed))
    return 0;
  if (!integerOnly) {
    const JsValue negative = {JS_TAG_NEG_INFINITY, 0, 0, 0}, positive = {JS_TAG_INFINITY, 0, 0, 0};
    if (!Js_PutNamedProperty(context, constructor, "NEGATIVE_INFINITY", &negative, fixed) ||
        !Js_PutNamedProperty(context, constructor, "POSITIVE_INFINITY", &positive, fixed))
      return 0;
  }
  return DefineStatics<JS_CLASS_NUMBER>(context, constructor, holder);
}

bool Constructing(JsContext* context) { return context->frame.kind == JS_FRAME_CONSTRUCT; }

// Makes the receiver of a construct call a wrapper of the class over the value, and returns it.
void ReturnReceiver(JsContext* context, JsObjectHandle thisObject, const JsClassHooks* hooks, const JsValue& value) {
  Js_SetObjectClass(context->runtime, thisObject, hooks);
  Js_SetObjectValue(context->runtime, thisObject, &value);
  Js_ReturnObject(context, thisObject);
}

int32_t NumberConstruct(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsValue n;
  Js_SetInt(&n, 0);
  if (!Js_ArgToNumberOr(context, stack, 0, &n)) return 0;
  if (!Constructing(context) || !thisObject) {
    Js_ReturnValue(context, &n);
    return 0;
  }
  ReturnReceiver(context, thisObject, &Jsb_NumberClass, n);
  return 0;
}

int32_t BooleanConstruct(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  const int32_t flag = Js_ArgToBoolean(stack, 0);
  if (!Constructing(context) || !thisObject) {
    Js_ReturnBoolean(context, flag);
    return 0;
  }
  JsValue v;
  Js_SetBoolean(&v, flag);
  ReturnReceiver(context, thisObject, &Jsb_BooleanClass, v);
  return 0;
}

int32_t StringConstruct(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  JsString s = Js_ArgToStringOr(context, stack, 0, "", 0);
  if (!s) return 0;
  if (!Constructing(context) || !thisObject) {
    Js_RetainString(s);
    Js_ReturnString(context, s);
    return 0;
  }
  if (MakeStringObject(context, thisObject, s)) Js_ReturnObject(context, thisObject);
  return 0;
}

int32_t ArrayConstruct(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  // Constructed (every array literal is), the new object made for this call becomes the array, as
  // nothing else reaches it, instead of being left behind for a second one.
  JsObjectHandle array = NewArrayOrReuse(context, Jsb_FunctionHolder(context, function), JS_LEVEL_SCRIPT,
                                         Constructing(context) ? thisObject : 0, true);
  if (!array) return 0;
  const int32_t count = stack->top - stack->base;
  JsValue first;
  Js_GetArg(stack, 0, &first);
  int32_t made = 1;
  if (count == 1 && first.tag <= JS_TAG_ZERO) {
    made = Js_PutProperty(context, array, runtime->atoms.length, &first, JSB_ARRAY_LENGTH_ATTRIBUTES);
  } else {
    for (int32_t i = 0; i < count && made; i++) {
      Atom name = Atom_InternIndex((uint32_t)i);
      if (!name) {
        Js_SetErrorState(context);
        made = 0;
        break;
      }
      JsValue element;
      Js_GetArg(stack, i, &element);
      made = Js_PutProperty(context, array, name, &element, 0);
      Atom_Release(name);
    }
  }
  if (made) Js_ReturnObject(context, array);
  Js_AddObjectRef(runtime, array, -1);
  return 0;
}

constexpr JsCtorRow CtorRow(const char* name, intptr_t length, JsNativeImpl impl, JsCtorInit init,
                            JsObjectFactory factory) {
  return JsCtorRow{{Js_MaterialiseCtorRow, {name, length, JS_ATTR_DONTENUM, name, impl, 1, 0}}, init, factory};
}

}  // namespace

int32_t Jsb_ConstructWithoutArguments(JsContext* context, JsObjectHandle function, const JsObject* record,
                                      JsObjectHandle* made, int32_t elements) {
  // Only the Object and Array natives, started by nothing before their step, of a record that names
  // its holder (the one the construction's new object and the native's answer both take).
  if (!Js_ObjectValueHasTag(record, JS_TAG_NATIVE_FUNCTION) || !Js_ObjectValueW2(record)) return -1;
  const JsCtorSpec* row = (const JsCtorSpec*)Js_ObjectValueW3(record);
  if (!row || row->zero || (row->impl != Jsb_ObjectConstruct && row->impl != ArrayConstruct)) return -1;
  const JsObjectHandle holder = Js_ObjectValueW2(record);
  JsRuntime* runtime = context->runtime;
  if (row->impl != ArrayConstruct) {
    // Without arguments the Object native answers a new object of its holder's making, whatever the
    // function's prototype entry holds (the construction's object is that answer only when it is of
    // that making): it is made at once, without a construction object before it.
    const JsObjectHandle object = Js_NewObjectLike(context, holder, JS_LEVEL_SCRIPT);
    if (!object) return 0;
    if (context->flags & (JS_CTX_ERROR | JS_CTX_EXCEPTION)) {
      Js_AddObjectRef(runtime, object, -1);
      return 0;
    }
    // The answer holds no count (a call's object value holds none).
    Js_ObjectRecord(runtime, object)->refCount--;
    *made = object;
    return 1;
  }
  // The construction's new object (its record may move from here on), then what the native makes of it.
  JsObject* fresh = nullptr;
  JsObjectHandle object = Js_NewObjectRecordForConstructor(context, holder, JS_LEVEL_SCRIPT, function, &fresh);
  if (!object) return 0;
  if (context->flags & (JS_CTX_ERROR | JS_CTX_EXCEPTION)) {
    Js_AddObjectRef(runtime, object, -1);
    return 0;
  }
  // The common case at once, with the new record as the construction left it: the native's prototype
  // already known to the environment and the new object untouched, which the native then hands out
  // (NewArrayOrReuse) with the counts left as the steps below leave them.
  const JsEnvironment* env = fresh ? Jsb_HolderEnvironment(context, holder) : nullptr;
  const JsObjectHandle proto = env ? env->prototypes[JSB_SLOT_ARRAY] : 0;
  if (proto && context->state != JS_STATE_ERROR &&
      Js_IsUntouchedObject(runtime, object, &Js_ObjectClass, proto, JS_LEVEL_SCRIPT, fresh)) {
    JsObject* o = fresh;
    // Untouched, it has no entry at all: its length is a new entry (StoreLength's own step). The
    // number 0 as Js_MakeNumberFromUint32 makes it.
    o->hooks = &Jsb_DenseArrayClass;
    o->elementsPartial = JSB_ELEMENTS_DENSE;
    const JsValue zero = {JS_TAG_INT, 0, 0, 0};
    if (!Js_AddNewRecordProperty(context, o, object, runtime->atoms.length, &zero,
                                 JSB_ARRAY_LENGTH_ATTRIBUTES, &o)) {
      Js_AddObjectRef(runtime, object, -1);
      return 0;
    }
    if (elements > 0) {
      Jsb_ReserveDenseElements(runtime, object, elements);
      o = Js_ObjectRecord(runtime, object);
    }
    // The construction's count goes, and the answer holds none (a call's object value holds no count).
    o->flags &= (uint8_t)~JS_OBJ_TEMPORARY;
    o->refCount--;
    *made = object;
    return 1;
  }
  JsObjectHandle result = NewArrayOrReuse(context, holder, JS_LEVEL_SCRIPT, object, true);
  // The construction's count on its new object goes, as the call frame's would, and so does the
  // native's on its answer once that is the call's value (a call's object value holds no count).
  Js_AddObjectRef(runtime, object, -1);
  if (!result) return 0;
  JsObject* o = Js_ObjectRecord(runtime, result);
  o->flags &= (uint8_t)~JS_OBJ_TEMPORARY;
  o->refCount--;
  *made = result;
  return 1;
}

constinit const JsCtorRow Jsb_NumberCtorRow = CtorRow("Number", 6, NumberConstruct, NumberInit, NumberPrototype);
constinit const JsCtorRow Jsb_BooleanCtorRow =
    CtorRow("Boolean", 7, BooleanConstruct, DefineStatics<JS_CLASS_BOOLEAN>, BooleanPrototype);
constinit const JsCtorRow Jsb_ArrayCtorRow =
    CtorRow("Array", 5, ArrayConstruct, DefineStatics<JS_CLASS_ARRAY>, ArrayPrototype);
constinit const JsCtorRow Jsb_StringCtorRow =
    CtorRow("String", 6, StringConstruct, DefineStatics<JS_CLASS_STRING>, StringPrototype);
