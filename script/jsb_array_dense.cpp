// The compact element store of Arrays indexed 0 .. count - 1 (see jsb_builtin.h): elements as 8-byte
// slots in one movable block instead of a 40-byte entry each with an interned index name. The class
// answers its indexes below the count from the slots and hands every other name to the Array class's
// entry rules; whatever the slots cannot express turns them into ordinary entries first, in index
// order right behind "length", which is where the entry form would have them.
#include <cstring>

#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"

namespace {

constexpr uint32_t NO_INDEX = 0xFFFFFFFFu;
// Slots grow by 4 up to 16 (a short literal wastes little), then by half.
constexpr int32_t FIRST_CAPACITY = 4;
// The highest count: the next index and the length past it stay plain ints.
constexpr uint32_t MAX_DENSE = 0x7FFFFFFEu;
// The most slots a literal's count or a length set before the elements makes room for at once (a
// longer one grows as it is stored).
constexpr int32_t MAX_RESERVED = 1 << 16;

const char* DenseArrayName(JsRuntime*, JsObjectHandle) { return "Array"; }

bool Packable(const JsValue& v) {
  JsDenseSlot slot;
  return Jsb_PackDense(v, &slot);
}

// A value Packable allows.
JsDenseSlot Pack(const JsValue& v) {
  JsDenseSlot slot{0};
  Jsb_PackDense(v, &slot);
  return slot;
}

JsDenseElements* HeaderOf(MemHandle block) { return static_cast<JsDenseElements*>(block->block); }
int32_t CountOf(const JsObject* o) { return o->elements ? HeaderOf(o->elements)->count : 0; }

uint32_t IndexOf(JsContext* context, Atom atom) {
  if (Atom_Length(atom) == 0 || (uint8_t)(Atom_Text(atom)[0] - '0') > 9) return NO_INDEX;
  return Jsb_ArrayIndexOfName(atom, context->environment);
}

JsObject* DenseRecord(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  return o && o->hooks == &Jsb_DenseArrayClass ? o : nullptr;
}

// Lets go of a block's slots from count on (their string references), keeping the block.
void DropBlockSlotsFrom(MemHandle block, int32_t count) {
  JsDenseElements* h = HeaderOf(block);
  JsDenseSlot* slots = Jsb_DenseSlots(block);
  // Of the packed values only strings hold a reference (and need no runtime to be read).
  while (h->count > count) {
    const JsDenseSlot& slot = slots[--h->count];
    if (Jsb_DenseTag(slot) != JS_TAG_STRING) continue;
    const JsValue v = Jsb_DenseValue(nullptr, slot);
    Js_ReleaseValue(&v);
  }
}

// Lets go of the array's slots from count on, keeping its block (its own: see OwnSlots).
void DropSlotsFrom(JsRuntime*, JsObject* o, int32_t count) {
  if (o->elements) DropBlockSlotsFrom(o->elements, count);
}

// The array lets go of its block: its own one is freed, a shared one loses a holder.
void LetGoOfBlock(JsRuntime* runtime, JsObject* o) {
  if (!o->elements) return;
  if (Jsb_DenseShared(o->elements)) {
    Jsb_ReleaseSharedDenseElements(o->elements);
  } else {
    DropSlotsFrom(runtime, o, 0);
    Mem_FreeHandle(o->elements);
  }
  o->elements = nullptr;
}

// The array's length as an unsigned number.
uint32_t StoredLength(JsContext* context, JsObjectHandle object) {
  JsValue v;
  if (!Js_DefaultGetProperty(context, object, context->runtime->atoms.length, 0, &v)) return 0;
  JsValue n;
  if (v.tag > JS_TAG_ZERO) {
    Js_ToNumber(&v, context->environment, &n);
    return Js_ToUint32(&n, context->environment);
  }
  return Js_ToUint32(&v, context->environment);
}

// The array's length entry when it holds an int (the common case, read and replaced in place),
// else null: the general rules read it.
JsPropertyEntry* IntLengthEntry(JsRuntime* runtime, JsObject* o, JsObjectHandle object) {
  JsPropertyEntry* length = Js_PeekPropertyEntry(&runtime->heap, o, object, runtime->atoms.length);
  if (!length || (length->attributes & JS_ATTR_DELETED) || length->value.tag != JS_TAG_INT) return nullptr;
  return length;
}

// After element k was appended: the length grows to k + 1 when k reaches it. A length entry holding
// an int is compared and replaced in place, as storing the new length would replace it.
int32_t RaiseLength(JsContext* context, JsObjectHandle object, uint32_t k) {
  JsRuntime* runtime = context->runtime;
  JsObject* o = Js_ObjectRecord(runtime, object);
  if (JsPropertyEntry* length = IntLengthEntry(runtime, o, object)) {
    if (k < (uint32_t)Js_EntryValue(nullptr, length).w1) return 1;
    Js_SetEntryValue(length, Js_IntValue((int32_t)(k + 1)));
    Js_RefreshHeapCacheEntry(&runtime->heap, length);
    return 1;
  }
  if (k < StoredLength(context, object)) return 1;
  return Jsb_ArraySetLengthValue(context, object, k + 1);
}

// The slots a block has room for: at least wanted, more where the heap rounded it up.
int32_t RoomOf(MemHandle block, int32_t wanted) {
  const int32_t room = (Mem_GetHandleSize(block) - (int32_t)sizeof(JsDenseElements)) / (int32_t)sizeof(JsDenseSlot);
  return room > wanted ? room : wanted;
}

// The slot block at room for wanted slots (a new one when there is none): false when memory is short
// (nothing changed).
bool SizeBlock(MemHandle* block, int32_t wanted) {
  const int32_t bytes = (int32_t)sizeof(JsDenseElements) + wanted * (int32_t)sizeof(JsDenseSlot);
  if (*block) return Mem_ResizeHandle(*block, bytes);
  const MemHandle made = Mem_NewHandle(bytes);
  if (!made) return false;
  HeaderOf(made)->count = 0;
  HeaderOf(made)->used = 0;
  HeaderOf(made)->shared = 0;
  *block = made;
  return true;
}

// Gives an array over a literal's shared block a copy of its own with room for at least wanted
// slots (the writers' first step: the shared block is never written). True when the array's block
// is its own (nothing to do, or copied); false when memory is short (nothing changed).
bool OwnSlots(JsRuntime* runtime, JsObjectHandle object, int32_t wanted) {
  const MemHandle shared = Js_ObjectRecord(runtime, object)->elements;
  if (!shared || !Jsb_DenseShared(shared)) return true;
  const int32_t count = HeaderOf(shared)->count;
  MemHandle made = nullptr;
  if (!SizeBlock(&made, wanted > count ? wanted : count)) return false;
  // Making the copy may have moved both blocks: read through their handles from here on.
  JsDenseSlot* to = Jsb_DenseSlots(made);
  memcpy(to, Jsb_DenseSlots(shared), (size_t)count * sizeof(JsDenseSlot));
  for (int32_t i = 0; i < count; i++) {
    if (Jsb_DenseTag(to[i]) != JS_TAG_STRING) continue;
    const JsValue v = Jsb_DenseValue(nullptr, to[i]);
    Js_AddStringRef((JsString)v.w1, 1);
  }
  JsDenseElements* h = HeaderOf(made);
  h->count = count;
  h->used = count;
  h->capacity = RoomOf(made, wanted > count ? wanted : count);
  Jsb_ReleaseSharedDenseElements(shared);
  Js_ObjectRecord(runtime, object)->elements = made;
  Js_NoteBlockMade(runtime);
  return true;
}

// Room for extra more slots: 1, or 0 when the block cannot grow (nothing changed).
// An array given its length before its elements (new Array(n), or a length set earlier) is mostly
// filled up to it: the slots take room for a length up to MAX_RESERVED at once, so that the fill
// makes no chain of ever larger blocks (each leaving the one before behind, and up to half its room
// unused at the end). A longer length only keeps the last step from passing it, so that a huge
// length with few elements takes no huge block.
int32_t EnsureRoom(JsRuntime* runtime, JsObjectHandle object, int32_t extra) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  MemHandle block = o->elements;
  if (block && Jsb_DenseShared(block)) {
    // A shared block is copied first, with room for the new slots.
    if (HeaderOf(block)->count > INT32_MAX / 2 - extra ||
        !OwnSlots(runtime, object, HeaderOf(block)->count + extra))
      return 0;
    o = Js_ObjectRecord(runtime, object);
    block = o->elements;
  }
  const int32_t capacity = block ? HeaderOf(block)->capacity : 0;
  const int32_t needed = (block ? HeaderOf(block)->count : 0) + extra;
  if (needed <= capacity) return 1;
  if (needed > (INT32_MAX - (int32_t)sizeof(JsDenseElements)) / (2 * (int32_t)sizeof(JsDenseSlot))) return 0;
  int32_t step = capacity;
  while (step < needed) step = !step ? FIRST_CAPACITY : step < 16 ? step + 4 : step + step / 2;
  int32_t wanted = step;
  if (const JsPropertyEntry* entry = IntLengthEntry(runtime, o, object)) {
    const int32_t length = (int32_t)Js_EntryValue(nullptr, entry).w1;
    if (length >= needed && (length <= MAX_RESERVED || length < step)) wanted = length;
  }
  // Short of memory for the whole length, the usual step may still fit.
  if (!SizeBlock(&block, wanted) && (wanted <= step || !SizeBlock(&block, wanted = step))) return 0;
  // The block's whole room (the heap rounds a block up to its size class).
  HeaderOf(block)->capacity = RoomOf(block, wanted);
  // Allocation may move the object records: resolve again.
  Js_ObjectRecord(runtime, object)->elements = block;
  Js_NoteBlockMade(runtime);
  return 1;
}

// Copies the n values (at most JSB_ELEMENT_RUN) into copies, then makes the array's block its own
// with room for extra more slots: true, or false with the copies let go and the error state set.
// (The copies come first: the values may lie in a block that copying or growing the slots moves.)
bool CopyAndMakeRoom(JsContext* context, JsObjectHandle object, const JsValue* values, int32_t n, JsValue* copies,
                     int32_t extra) {
  for (int32_t i = 0; i < n; i++) Js_CopyValue(&values[i], &copies[i]);
  JsRuntime* runtime = context->runtime;
  if (extra > 0 ? EnsureRoom(runtime, object, extra) != 0 : OwnSlots(runtime, object, 0)) return true;
  for (int32_t i = 0; i < n; i++) Js_ReleaseValue(&copies[i]);
  Js_SetErrorState(context);
  return false;
}

// Appends n packable values as the slots from the count on (n at most JSB_ELEMENT_RUN, the count
// plus n at most MAX_DENSE) and raises the length past the last: 1, or 0 with the error state set
// and nothing stored.
int32_t AppendSlots(JsContext* context, JsObjectHandle object, const JsValue* values, int32_t n) {
  JsRuntime* runtime = context->runtime;
  JsValue copies[JSB_ELEMENT_RUN];
  if (!CopyAndMakeRoom(context, object, values, n, copies, n)) return 0;
  JsObject* o = Js_ObjectRecord(runtime, object);
  JsDenseElements* h = HeaderOf(o->elements);
  JsDenseSlot* slots = Jsb_DenseSlots(o->elements) + h->count;
  for (int32_t i = 0; i < n; i++) {
    if (copies[i].tag == JS_TAG_OBJECT) Js_LinkObjectRecord(runtime, o, copies[i].w2);
    slots[i] = Pack(copies[i]);
  }
  h->count += n;
  if (h->count > h->used) h->used = h->count;
  return RaiseLength(context, object, (uint32_t)h->count - 1);
}

int32_t DenseGetProperty(JsContext* context, JsObjectHandle object, Atom atom, int32_t flags, JsValue* out) {
  const uint32_t k = IndexOf(context, atom);
  if (k != NO_INDEX) {
    JsObject* o = Js_ObjectRecord(context->runtime, object);
    if (o && Jsb_ReadDenseElement(context->runtime, o, k, out)) return 1;
  }
  return Js_DefaultGetProperty(context, object, atom, flags, out);
}

int32_t DensePutProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsValue* value,
                         uint32_t attributes) {
  JsRuntime* runtime = context->runtime;
  if (atom == runtime->atoms.length) {
    // The Array class's rules (the conversion, its RangeError), then the slots past the new length go
    // (from a block of the array's own, made before anything changes).
    if (!OwnSlots(runtime, object, 0)) {
      Js_SetErrorState(context);
      return 0;
    }
    if (!Jsb_ArrayPutProperty(context, object, atom, value, attributes)) return 0;
    const uint32_t length = StoredLength(context, object);
    if (JsObject* o = DenseRecord(runtime, object); o && (uint32_t)CountOf(o) > length)
      DropSlotsFrom(runtime, o, (int32_t)length);
    return 1;
  }
  const uint32_t k = IndexOf(context, atom);
  if (k != NO_INDEX && attributes == 0) {
    const int32_t stored = Jsb_StoreDenseElement(context, object, k, value);
    if (stored >= 0) return stored;
  }
  if (!Jsb_SpillDenseElements(context, object)) return 0;
  return Jsb_ArrayPutProperty(context, object, atom, value, attributes);
}

int32_t DenseGetAttributes(JsContext* context, JsObjectHandle object, Atom atom, intptr_t out[2]) {
  const uint32_t k = IndexOf(context, atom);
  if (k != NO_INDEX) {
    JsObject* o = Js_ObjectRecord(context->runtime, object);
    if (o && k < (uint32_t)CountOf(o)) {
      out[0] = 0;
      return 0;
    }
  }
  return Js_DefaultGetAttributes(context, object, atom, out);
}

int32_t DenseHasProperty(JsContext* context, JsObjectHandle object, Atom atom, intptr_t zero) {
  const uint32_t k = IndexOf(context, atom);
  if (k != NO_INDEX) {
    JsObject* o = Js_ObjectRecord(context->runtime, object);
    if (o && k < (uint32_t)CountOf(o)) return 1;
  }
  return Js_DefaultHasProperty(context, object, atom, zero);
}

int32_t DenseDeleteProperty(JsContext* context, JsObjectHandle object, Atom atom, const JsClassHooks* hooks) {
  JsRuntime* runtime = context->runtime;
  const uint32_t k = IndexOf(context, atom);
  if (k != NO_INDEX) {
    JsObject* o = Js_ObjectRecord(runtime, object);
    const uint32_t count = o ? (uint32_t)CountOf(o) : 0;
    // The last element goes from the slots (the length stays); one before it would leave a hole.
    if (k + 1 == count) {
      if (!OwnSlots(runtime, object, 0)) {
        Js_SetErrorState(context);
        return 0;
      }
      o = Js_ObjectRecord(runtime, object);
      DropSlotsFrom(runtime, o, (int32_t)k);
      return 1;
    }
    if (k < count && !Jsb_SpillDenseElements(context, object)) return 0;
  }
  return Js_DefaultDeleteProperty(context, object, atom, hooks);
}

// Enumeration walks the entry list: the slots become entries first.
int32_t DenseNextProperty(JsContext* context, JsObjectHandle object, intptr_t iterator[3], Atom* out) {
  if (!Jsb_SpillDenseElements(context, (JsObjectHandle)iterator[0])) return -6;
  return Js_DefaultNextProperty(context, object, iterator, out);
}

int32_t DenseDefineGetterSetter(JsContext* context, JsObjectHandle object, Atom atom, JsObjectHandle getter,
                                JsObjectHandle setter) {
  if (!Jsb_SpillDenseElements(context, object)) return -6;
  return Js_DefineGetterSetter(context, object, atom, getter, setter);
}

void DenseMarkReferences(JsRuntime* runtime, JsObjectHandle object) {
  JsMarkState state = {runtime};
  // Marking may grow the mark stack, which may move blocks: the record and the block are read
  // afresh after every object marked.
  const JsObject* o = Js_ObjectRecord(runtime, object);
  // A literal's shared block holds constants alone (Jsb_AddSharedDenseElement takes no object):
  // nothing in it to mark.
  if (!o || !o->elements || Jsb_DenseShared(o->elements)) return;
  for (int32_t i = 0;; i++) {
    if (!o || !o->elements || i >= HeaderOf(o->elements)->count) return;
    const JsDenseSlot slot = Jsb_DenseSlots(o->elements)[i];
    if (Jsb_DenseTag(slot) != JS_TAG_OBJECT) continue;
    const JsValue v = Jsb_DenseValue(runtime, slot);
    Js_GcMarkValue(&state, &v);
    o = Js_ObjectRecord(runtime, object);
  }
}

void DenseFinalize(JsRuntime* runtime, JsObjectHandle object) {
  JsObject* o = Js_ObjectRecord(runtime, object);
  if (o) LetGoOfBlock(runtime, o);
}

constexpr JsClassHooks DenseArrayClass() {
  JsClassHooks h = Js_MakeDefaultClass(JS_CLASS_ARRAY, DenseArrayName);
  h.getProperty = DenseGetProperty;
  h.putProperty = DensePutProperty;
  h.getAttributes = DenseGetAttributes;
  h.hasProperty = DenseHasProperty;
  h.deleteProperty = DenseDeleteProperty;
  h.nextProperty = DenseNextProperty;
  h.finalize = DenseFinalize;
  h.markReferences = DenseMarkReferences;
  h.defineGetterSetter = DenseDefineGetterSetter;
  return h;
}

}  // namespace

constinit const JsClassHooks Jsb_DenseArrayClass = DenseArrayClass();

int32_t Jsb_StoreDenseElement(JsContext* context, JsObjectHandle object, uint32_t index, const JsValue* value) {
  JsRuntime* runtime = context->runtime;
  JsObject* o = DenseRecord(runtime, object);
  if (!o || !Packable(*value)) return -1;
  const uint32_t count = (uint32_t)CountOf(o);
  if (index > count || index >= MAX_DENSE) return -1;
  if (index == count) return AppendSlots(context, object, value, 1);
  // Replaced in place: nothing allocates but the copy of a shared block (the value is copied before).
  JsValue copy;
  Js_CopyValue(value, &copy);
  if (Jsb_DenseShared(o->elements)) {
    if (!OwnSlots(runtime, object, 0)) {
      Js_ReleaseValue(&copy);
      Js_SetErrorState(context);
      return 0;
    }
    o = Js_ObjectRecord(runtime, object);
  }
  if (copy.tag == JS_TAG_OBJECT) Js_LinkObjectRecord(runtime, o, copy.w2);
  JsDenseSlot* slots = Jsb_DenseSlots(o->elements);
  const JsValue old = Jsb_DenseValue(runtime, slots[index]);
  slots[index] = Pack(copy);
  Js_ReleaseValue(&old);
  return 1;
}

int32_t Jsb_AppendDenseElements(JsContext* context, JsObjectHandle object, const JsValue* values, int32_t n) {
  const JsObject* o = DenseRecord(context->runtime, object);
  if (!o || n <= 0 || n > JSB_ELEMENT_RUN || (uint32_t)CountOf(o) + (uint32_t)n > MAX_DENSE) return -1;
  for (int32_t i = 0; i < n; i++)
    if (!Packable(values[i])) return -1;
  return AppendSlots(context, object, values, n);
}

int32_t Jsb_PopDenseElement(JsRuntime* runtime, JsObjectHandle object, uint32_t length, JsValue* out) {
  JsObject* o = DenseRecord(runtime, object);
  if (!o || length == 0 || (uint32_t)CountOf(o) != length) return -1;
  JsPropertyEntry* entry = IntLengthEntry(runtime, o, object);
  if (!entry || (uint32_t)Js_EntryValue(nullptr, entry).w1 != length) return -1;
  if (Jsb_DenseShared(o->elements)) {
    // A shared block is copied first, which may move the records (short of memory, the general
    // path's delete says so).
    if (!OwnSlots(runtime, object, 0)) return -1;
    o = Js_ObjectRecord(runtime, object);
    entry = IntLengthEntry(runtime, o, object);
  }
  // The slot's reference passes to the result: the count drops without letting it go.
  JsDenseElements* h = HeaderOf(o->elements);
  *out = Jsb_DenseValue(runtime, Jsb_DenseSlots(o->elements)[--h->count]);
  // The new length replaces the int in place, as storing it would.
  Js_SetEntryValue(entry, Js_IntValue((int32_t)(length - 1)));
  Js_RefreshHeapCacheEntry(&runtime->heap, entry);
  return 1;
}

namespace {

// Whether an array with the compact store (o, or null for another object) has a slot count that is
// its length (not 0), and a length entry holding that int.
bool IsWhole(JsRuntime* runtime, JsObject* o, JsObjectHandle object, uint32_t length) {
  if (!o || length == 0 || (uint32_t)CountOf(o) != length) return false;
  const JsPropertyEntry* entry = IntLengthEntry(runtime, o, object);
  return entry && (uint32_t)Js_EntryValue(nullptr, entry).w1 == length;
}

// Such an array's record with a block of its own (a literal's shared block copied first), or null
// when it is no such array or the copy finds no memory (the general path then says so).
JsObject* WholeDenseRecord(JsRuntime* runtime, JsObjectHandle object, uint32_t length) {
  JsObject* o = DenseRecord(runtime, object);
  if (!IsWhole(runtime, o, object, length)) return nullptr;
  if (Jsb_DenseShared(o->elements)) {
    if (!OwnSlots(runtime, object, 0)) return nullptr;
    o = Js_ObjectRecord(runtime, object);
  }
  return o;
}

}  // namespace

int32_t Jsb_ReverseDenseElements(JsRuntime* runtime, JsObjectHandle object, uint32_t length) {
  JsObject* o = WholeDenseRecord(runtime, object, length);
  if (!o) return -1;
  // Every index below the length is an own element: the slots exchange in place, their references
  // and the object's links unchanged.
  JsDenseSlot* slots = Jsb_DenseSlots(o->elements);
  for (uint32_t i = 0, j = length - 1; i < j; i++, j--) {
    const JsDenseSlot t = slots[i];
    slots[i] = slots[j];
    slots[j] = t;
  }
  return 1;
}

int32_t Jsb_SpliceDenseElements(JsContext* context, JsObjectHandle object, uint32_t length, uint32_t start,
                                uint32_t deleteCount, const JsValue* values, int32_t n) {
  JsRuntime* runtime = context->runtime;
  if (n < 0 || n > JSB_ELEMENT_RUN || start > length || deleteCount > length - start ||
      length - deleteCount + (uint64_t)n > MAX_DENSE || !IsWhole(runtime, DenseRecord(runtime, object), object, length))
    return -1;
  for (int32_t i = 0; i < n; i++)
    if (!Packable(values[i])) return -1;
  JsValue copies[JSB_ELEMENT_RUN];
  if (!CopyAndMakeRoom(context, object, values, n, copies, (uint32_t)n > deleteCount ? n - (int32_t)deleteCount : 0))
    return 0;
  JsObject* o = Js_ObjectRecord(runtime, object);
  JsDenseElements* h = HeaderOf(o->elements);
  JsDenseSlot* slots = Jsb_DenseSlots(o->elements);
  // The removed slots' references go (the removed elements' array holds its own), the tail moves to
  // right behind the items, and the items take their places.
  for (uint32_t i = start; i < start + deleteCount; i++) {
    const JsValue v = Jsb_DenseValue(runtime, slots[i]);
    if (v.tag == JS_TAG_STRING) Js_ReleaseValue(&v);
  }
  const uint32_t tail = start + deleteCount;
  memmove(slots + start + n, slots + tail, (size_t)(length - tail) * sizeof(JsDenseSlot));
  for (int32_t i = 0; i < n; i++) {
    if (copies[i].tag == JS_TAG_OBJECT) Js_LinkObjectRecord(runtime, o, copies[i].w2);
    slots[start + i] = Pack(copies[i]);
  }
  const uint32_t newLength = length - deleteCount + (uint32_t)n;
  h->count = (int32_t)newLength;
  if (h->count > h->used) h->used = h->count;
  // The new length replaces the int in place, as storing it would.
  JsPropertyEntry* entry = IntLengthEntry(runtime, o, object);
  Js_SetEntryValue(entry, Js_IntValue((int32_t)newLength));
  Js_RefreshHeapCacheEntry(&runtime->heap, entry);
  return 1;
}

int32_t Jsb_ShiftDenseElement(JsRuntime* runtime, JsObjectHandle object, uint32_t length, JsValue* out) {
  JsObject* o = WholeDenseRecord(runtime, object, length);
  if (!o) return -1;
  // The first slot's reference passes to the result; the others move down one, and the last index
  // is left as a deleted one, as the entry form's shift leaves it.
  JsDenseElements* h = HeaderOf(o->elements);
  JsDenseSlot* slots = Jsb_DenseSlots(o->elements);
  *out = Jsb_DenseValue(runtime, slots[0]);
  memmove(slots, slots + 1, (size_t)(length - 1) * sizeof(JsDenseSlot));
  h->count--;
  JsPropertyEntry* entry = IntLengthEntry(runtime, o, object);
  Js_SetEntryValue(entry, Js_IntValue((int32_t)(length - 1)));
  Js_RefreshHeapCacheEntry(&runtime->heap, entry);
  return 1;
}

void Jsb_ReserveDenseElements(JsRuntime* runtime, JsObjectHandle object, int32_t count) {
  JsObject* o = DenseRecord(runtime, object);
  if (!o || o->elements || count <= FIRST_CAPACITY || count > MAX_RESERVED) return;
  MemHandle block = nullptr;
  if (!SizeBlock(&block, count)) return;
  HeaderOf(block)->capacity = RoomOf(block, count);
  // Allocation may move the object records: resolve again.
  Js_ObjectRecord(runtime, object)->elements = block;
  Js_NoteBlockMade(runtime);
}

int32_t Jsb_SpillDenseElements(JsContext* context, JsObjectHandle object) {
  JsRuntime* runtime = context->runtime;
  JsObject* o = DenseRecord(runtime, object);
  if (!o) return 1;
  const int32_t count = CountOf(o);
  const int32_t used = o->elements ? HeaderOf(o->elements)->used : 0;
  // Each slot becomes an entry in index order, behind the entries there are ("length"), and each
  // index deleted since a deleted entry in its place; the slots stay until all are made, so that a
  // failure can take the new entries back and leave the store whole.
  int32_t made = 0;
  for (; made < used; made++) {
    Atom name = Atom_InternIndex((uint32_t)made);
    if (!name) break;
    o = Js_ObjectRecord(runtime, object);
    const JsValue v = made < count ? Jsb_DenseValue(runtime, Jsb_DenseSlots(o->elements)[made])
                                   : JsValue{JS_TAG_UNDEFINED, 0, 0, 0};
    int32_t put = Js_DefaultPutProperty(context, object, name, &v, 0);
    if (put && made >= count) Js_DefaultDeleteProperty(context, object, name, nullptr);
    Atom_Release(name);
    if (!put) break;
  }
  if (made < used) {
    for (int32_t i = 0; i < made; i++) {
      Atom name = Atom_InternIndex((uint32_t)i);
      if (!name) continue;
      Js_DefaultDeleteProperty(context, object, name, nullptr);
      Js_PurgeCacheEntry(runtime, object, name);
      Atom_Release(name);
    }
    Js_SetErrorState(context);
    return 0;
  }
  o = Js_ObjectRecord(runtime, object);
  LetGoOfBlock(runtime, o);
  o->elementShift = 0;
  // No element block knows the indexes: the lookups find them through the entry index and the chains.
  o->elementsPartial = 1;
  o->hooks = &Jsb_ArrayClass;
  return 1;
}

MemHandle Jsb_NewSharedDenseElements(int32_t n) {
  if (n <= 0 || n > (1 << 24)) return nullptr;
  MemHandle block = nullptr;
  if (!SizeBlock(&block, n)) return nullptr;
  JsDenseElements* h = HeaderOf(block);
  h->capacity = n;
  h->shared = -1;
  return block;
}

bool Jsb_AddSharedDenseElement(MemHandle block, const JsValue* value) {
  JsDenseElements* h = HeaderOf(block);
  JsDenseSlot slot;
  if (h->count >= h->capacity || !Jsb_PackDense(*value, &slot) || value->tag == JS_TAG_OBJECT) return false;
  if (value->tag == JS_TAG_STRING) Js_AddStringRef((JsString)value->w1, 1);
  Jsb_DenseSlots(block)[h->count++] = slot;
  h->used = h->count;
  return true;
}

void Jsb_ReleaseSharedDenseElements(MemHandle block) {
  if (++HeaderOf(block)->shared < 0) return;
  DropBlockSlotsFrom(block, 0);
  Mem_FreeHandle(block);
}

int32_t Jsb_AdoptSharedDenseElements(JsRuntime* runtime, JsObjectHandle object, MemHandle shared) {
  JsObject* o = DenseRecord(runtime, object);
  if (!o || o->elements || !shared || !Jsb_DenseShared(shared)) return -1;
  JsPropertyEntry* length = IntLengthEntry(runtime, o, object);
  const int32_t count = HeaderOf(shared)->count;
  if (!length || Js_EntryValue(nullptr, length).w1 != 0 || count <= 0) return -1;
  HeaderOf(shared)->shared--;
  o->elements = shared;
  // The new length replaces the int in place, as raising it past the last element would.
  Js_SetEntryValue(length, Js_IntValue(count));
  Js_RefreshHeapCacheEntry(&runtime->heap, length);
  return count;
}
