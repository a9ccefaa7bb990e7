// The methods of Array.prototype other than sort and join, and the element moves they share. Elements
// are ordinary properties named by their indexes, so the moves walk the property entries of the
// objects involved and never count through an index range: a length near 2^32 costs no more than the
// entries that exist.
#include "script/jsb_array.h"

#include <cstring>

#include "script/js_activation.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "script/jsb_rows.h"

namespace {

struct IndexedName {
  uint32_t index;
  Atom name;  // one reference
};

void ReleaseNames(RecArray* names) {
  if (names->recordSize == 0) return;
  for (int32_t i = 0; i < names->count; i++) {
    IndexedName n;
    Rec_ArrayGet(names, i, &n);
    Atom_Release(n.name);
  }
  Arena_Destroy(&names->arena);
  *names = RecArray{};
}

// The live own elements of an object with an index in [from, to), in entry order.
int32_t CollectOwn(JsContext* context, JsObjectHandle object, uint32_t from, uint32_t to, RecArray* out) {
  JsRuntime* runtime = context->runtime;
  // The moves rename and exchange entries: a compact store becomes entries first.
  if (!Jsb_SpillDenseElements(context, object)) return 0;
  if (!Rec_ArrayInit(out, (int32_t)sizeof(IndexedName))) {
    Js_SetErrorState(context);
    return 0;
  }
  JsObject* o = Js_ObjectRecord(runtime, object);
  if (!o) return 1;
  JsPropertyList list = Js_PropertyListOf(&runtime->heap, o);
  for (ArenaHandle e = list.first; e; e = Js_NextListEntry(&list, e)) {
    const JsPropertyEntry* entry = Js_ResolveEntry(runtime, e);
    if ((entry->attributes & JS_ATTR_DELETED) || !entry->name) continue;
    const uint32_t k = Jsb_ArrayIndexOfName(entry->name, context->environment);
    if (k == 0xFFFFFFFFu || k < from || k >= to) continue;
    IndexedName n = {k, Atom_Retain(entry->name)};
    if (Rec_ArrayPush(out, &n) < 0) {
      Atom_Release(n.name);
      Js_SetErrorState(context);
      return 0;
    }
  }
  return 1;
}

bool LiveEntry(JsRuntime* runtime, JsObjectHandle object, Atom name, ArenaHandle* out) {
  ArenaHandle h = Js_FindPropertyEntry(runtime, object, name);
  *out = h;
  return h && !(Js_ResolveEntry(runtime, h)->attributes & JS_ATTR_DELETED);
}

void HideVisitor(JsPropertyEntry* entry, void*, Atom, uint32_t) { Js_HideEntry(entry); }

// Moves the entry of one name to another name that has no live entry: the value and attributes go to
// the new name and the old entry is marked deleted.
int32_t MoveEntry(JsContext* context, JsObjectHandle object, Atom from, Atom to) {
  JsRuntime* runtime = context->runtime;
  ArenaHandle h = Js_FindPropertyEntry(runtime, object, from);
  if (!h) return 1;
  const JsPropertyEntry* entry = Js_ResolveEntry(runtime, h);
  const JsValue stored = Js_EntryValue(runtime, entry);
  JsValue value;
  Js_CopyValue(&stored, &value);
  const uint32_t attributes = entry->attributes & ~(uint32_t)JS_ATTR_DELETED;
  const int32_t put = Js_DefaultPutProperty(context, object, to, &value, attributes);
  Js_ReleaseValue(&value);
  if (!put) return 0;
  Js_UpdatePropertyEntry(runtime, object, from, HideVisitor, nullptr);
  Js_PurgeCacheEntry(runtime, object, from);
  Js_PurgeCacheEntry(runtime, object, to);
  return 1;
}

void SwapEntries(JsRuntime* runtime, JsObjectHandle object, Atom a, ArenaHandle ha, Atom b, ArenaHandle hb) {
  Js_SwapEntryValues(Js_ResolveEntry(runtime, ha), Js_ResolveEntry(runtime, hb));
  Js_PurgeCacheEntry(runtime, object, a);
  Js_PurgeCacheEntry(runtime, object, b);
}

// The value of a found entry: an arguments object's element is read through to its variable.
void EntryValue(JsContext* context, JsObjectHandle object, ArenaHandle e, bool arguments, JsValue* out) {
  JsRuntime* runtime = context->runtime;
  const JsPropertyEntry* entry = Js_ResolveEntry(runtime, e);
  if (arguments) {
    Atom name = Atom_Retain(entry->name);
    JsValue v;
    if (Js_GetOwnProperty(context, object, name, 0, &v) != 1) Js_SetTag(&v, JS_TAG_UNDEFINED);
    Js_CopyValue(&v, out);
    Atom_Release(name);
    return;
  }
  const JsValue stored = Js_EntryValue(runtime, entry);
  Js_CopyValue(&stored, out);
}

}  // namespace

// ---- Element moves ----

int32_t Jsb_ReverseRange(JsContext* context, JsObjectHandle object, uint32_t from, uint32_t to) {
  if (to <= from || to - from < 2) return 1;
  JsRuntime* runtime = context->runtime;
  RecArray names = {};
  int32_t ok = CollectOwn(context, object, from, to, &names);
  for (int32_t i = 0; ok && i < names.count; i++) {
    IndexedName n;
    Rec_ArrayGet(&names, i, &n);
    const uint32_t t = from + (to - 1 - n.index);
    if (t == n.index) continue;
    Atom target = Atom_InternIndex(t);
    if (!target) {
      Js_SetErrorState(context);
      ok = 0;
      break;
    }
    ArenaHandle ht;
    if (LiveEntry(runtime, object, target, &ht)) {
      // Both positions hold entries: the smaller index exchanges them (the other meets a live
      // partner that it leaves alone).
      ArenaHandle hk;
      if (n.index < t && LiveEntry(runtime, object, n.name, &hk)) SwapEntries(runtime, object, n.name, hk, target, ht);
    } else {
      ok = MoveEntry(context, object, n.name, target);
    }
    Atom_Release(target);
  }
  ReleaseNames(&names);
  return ok;
}

int32_t Jsb_CopyRange(JsContext* context, JsObjectHandle source, uint32_t from, uint32_t to, JsObjectHandle target,
                      int64_t offset, int32_t withValues) {
  if (to <= from) return 1;
  JsRuntime* runtime = context->runtime;
  // The target gets entries: a compact store there becomes entries first.
  if (!Jsb_SpillDenseElements(context, target)) return 0;
  for (JsObjectHandle o = source; o; o = Js_GetObjectProto(runtime, o)) {
    if (o == target) continue;
    // A compact store's elements come first in the entry order (right behind "length"), in index
    // order: they are copied from the slots, then the entries follow.
    for (uint32_t k = from; k < to; k++) {
      JsValue v;
      const JsObject* record = Js_ObjectRecord(runtime, o);
      if (!record || !Jsb_ReadDenseElement(runtime, record, k, &v)) break;
      const int64_t t = (int64_t)k + offset;
      if (t < 0 || t > 0xFFFFFFFEll) continue;
      Atom name = Atom_InternIndex((uint32_t)t);
      if (!name) {
        Js_SetErrorState(context);
        return 0;
      }
      int32_t ok = 1;
      ArenaHandle existing;
      if (!LiveEntry(runtime, target, name, &existing)) {
        JsValue copy = {JS_TAG_UNDEFINED, 0, 0, 0};
        if (withValues) Js_CopyValue(&v, &copy);
        ok = Js_DefaultPutProperty(context, target, name, &copy, 0);
        Js_ReleaseValue(&copy);
        Js_PurgeCacheEntry(runtime, target, name);
      }
      Atom_Release(name);
      if (!ok) return 0;
    }
    const bool arguments = Js_IsArgumentsObject(runtime, o) != 0;
    JsObject* record = Js_ObjectRecord(runtime, o);
    if (!record) continue;
    JsPropertyList list = Js_PropertyListOf(&runtime->heap, record);
    for (ArenaHandle e = list.first; e; e = Js_NextListEntry(&list, e)) {
      const JsPropertyEntry* entry = Js_ResolveEntry(runtime, e);
      if ((entry->attributes & JS_ATTR_DELETED) || !entry->name) continue;
      const uint32_t k = Jsb_ArrayIndexOfName(entry->name, context->environment);
      if (k == 0xFFFFFFFFu || k < from || k >= to) continue;
      const int64_t t = (int64_t)k + offset;
      if (t < 0 || t > 0xFFFFFFFEll) continue;
      Atom name = Atom_InternIndex((uint32_t)t);
      if (!name) {
        Js_SetErrorState(context);
        return 0;
      }
      int32_t ok = 1;
      ArenaHandle existing;
      if (!LiveEntry(runtime, target, name, &existing)) {
        JsValue v = {JS_TAG_UNDEFINED, 0, 0, 0};
        if (withValues) EntryValue(context, o, e, arguments, &v);
        ok = Js_DefaultPutProperty(context, target, name, &v, 0);
        Js_ReleaseValue(&v);
        Js_PurgeCacheEntry(runtime, target, name);
      }
      Atom_Release(name);
      if (!ok) return 0;
    }
  }
  return 1;
}

int32_t Jsb_OwnInherited(JsContext* context, JsObjectHandle object, uint32_t from, uint32_t to) {
  JsObjectHandle proto = Js_GetObjectProto(context->runtime, object);
  return proto ? Jsb_CopyRange(context, proto, from, to, object, 0, 1) : 1;
}

int32_t Jsb_ShadowInherited(JsContext* context, JsObjectHandle object, uint32_t from, uint32_t to) {
  JsObjectHandle proto = Js_GetObjectProto(context->runtime, object);
  return proto ? Jsb_CopyRange(context, proto, from, to, object, 0, 0) : 1;
}

int32_t Jsb_PutArguments(JsContext* context, JsObjectHandle object, uint32_t index, const JsValueStack* stack,
                         int32_t first, int32_t end) {
  for (int32_t i = first; i < end; i++) {
    JsValue v;
    Js_GetArg(stack, i, &v);
    if (!Jsb_PutElement(context, object, index + (uint32_t)(i - first), &v)) return 0;
  }
  return 1;
}

namespace {

// A put hook's store of element index under its interned name: 1, or 0 with the error state set.
int32_t StoreElement(JsContext* context, JsObjectHandle object, uint32_t index, const JsValue* value,
                     int32_t (*store)(JsContext*, JsObjectHandle, Atom, const JsValue*, uint32_t)) {
  Atom name = Atom_InternIndex(index);
  if (!name) {
    Js_SetErrorState(context);
    return 0;
  }
  const int32_t ok = store(context, object, name, value, 0);
  Atom_Release(name);
  return ok;
}

}  // namespace

int32_t Jsb_PutElement(JsContext* context, JsObjectHandle object, uint32_t index, const JsValue* value) {
  // A compact array's element below its count is its own, with attributes 0: its slot takes the
  // value without the index's name, as does the next index when no object along the chain has it (as
  // an assignment's store asks).
  const JsObject* record = Js_HeapObjectRecord(&context->runtime->heap, object);
  if (record && record->hooks == &Jsb_DenseArrayClass) {
    const int32_t stored = Jsb_StoreNewElement(context, object, index, nullptr, value, true);
    if (stored >= 0) return stored;
  }
  return StoreElement(context, object, index, value, Js_PutProperty);
}

int32_t Jsb_StoreNewElement(JsContext* context, JsObjectHandle array, uint32_t index, const JsValue* value) {
  return StoreElement(context, array, index, value, Js_DefaultPutProperty);
}

int32_t Jsb_GetElement(JsContext* context, JsObjectHandle object, uint32_t index, JsValue* out, int32_t* present) {
  // A compact array's slots answer below its count without the index's name.
  JsValue dense;
  if (const JsObject* record = Js_HeapObjectRecord(&context->runtime->heap, object);
      record && Jsb_ReadDenseElement(context->runtime, record, index, &dense)) {
    Js_CopyValue(&dense, out);
    if (present) *present = 1;
    return 1;
  }
  Atom name = Atom_InternIndex(index);
  Js_SetTag(out, JS_TAG_UNDEFINED);
  if (present) *present = 0;
  if (!name) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue v;
  const int32_t found = Js_LookupProperty(context, object, name, 0, &v);
  Atom_Release(name);
  if (found) {
    Js_CopyValue(&v, out);
    if (present) *present = 1;
  }
  return 1;
}

int32_t Jsb_DeleteElement(JsContext* context, JsObjectHandle object, uint32_t index) {
  Atom name = Atom_InternIndex(index);
  if (!name) {
    Js_SetErrorState(context);
    return 0;
  }
  JsRuntime* runtime = context->runtime;
  Js_GetObjectClass(runtime, object)->deleteProperty(context, object, name, nullptr);
  Js_PurgeCacheEntry(runtime, object, name);
  Atom_Release(name);
  return 1;
}

uint32_t Jsb_LengthOf(JsContext* context, JsObjectHandle object) {
  JsValue v;
  if (!object || !Js_LookupProperty(context, object, context->runtime->atoms.length, 0, &v)) return 0;
  JsValue n;
  if (!Jsb_WrapperNumber(context, &v, &n)) Js_ToNumber(&v, context->environment, &n);
  return Js_ToUint32(&n, context->environment);
}

namespace {

// ---- The methods ----

int32_t CountOf(const JsValueStack* stack) { return stack->top - stack->base; }

// old + added - removed, held at the largest length when it would pass it (a wrap would cut the
// receiver short).
uint32_t GrownLength(uint32_t length, uint32_t added, uint32_t removed) {
  const uint64_t n = (uint64_t)length + added - removed;
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)n;
}

JsObjectHandle NewArrayFor(JsContext* context, JsObjectHandle function) {
  return Jsb_NewArray(context, Jsb_FunctionHolder(context, function), JS_LEVEL_SCRIPT);
}

void ReturnLength(JsContext* context, uint32_t length) {
  JsValue v;
  Js_MakeNumberFromUint32(&v, length, context->environment);
  Js_ReturnValue(context, &v);
}

// Reads, deletes and returns the element at index (its value passes to the result).
void ReturnRemoved(JsContext* context, JsObjectHandle object, uint32_t index) {
  JsValue v;
  if (!Jsb_GetElement(context, object, index, &v, nullptr)) return;
  if (!Jsb_DeleteElement(context, object, index) || !Jsb_ArraySetLengthValue(context, object, index)) {
    Js_ReleaseValue(&v);
    return;
  }
  Js_ReturnValue(context, &v);
}

int32_t ArrayPush(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  if (!thisObject) {
    Js_ReturnUndefined(context);
    return 0;
  }
  uint32_t length;
  if (!Jsb_NativeReadsLength(context, stack, thisObject, &length)) return 0;
  const int32_t count = CountOf(stack);
  // An array with the compact store whose count is its length takes the arguments as its next
  // slots, its length following, up to the first index a prototype may hold (where no prototype
  // holds an index, storing it is what the assignment does); the rest go the general way.
  int32_t stored = 0;
  if (count > 0 && count <= JSB_ELEMENT_RUN) {
    stored = Jsb_StoreNewElements(context, thisObject, length, Js_GetArgPtr(stack, 0), count);
    if (stored == 0) return 0;
    if (stored < 0) stored = 0;
  }
  if (stored < count) {
    if (!Jsb_PutArguments(context, thisObject, length + (uint32_t)stored, stack, stored, count)) return 0;
    if (!Jsb_ArraySetLengthValue(context, thisObject, length + (uint32_t)count)) return 0;
  }
  ReturnLength(context, length + (uint32_t)count);
  return 0;
}

// pop, and shift with First: shift first brings the first element to the end (the others keep their
// order before it); then the last element is read, deleted and returned.
template <bool First>
int32_t ArrayRemove(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  if (!thisObject) {
    Js_ReturnUndefined(context);
    return 0;
  }
  uint32_t length;
  if (!Jsb_NativeReadsLength(context, stack, thisObject, &length)) return 0;
  if (length == 0) {
    if (Jsb_ArraySetLengthValue(context, thisObject, 0)) Js_ReturnUndefined(context);
    return 0;
  }
  // An array with the compact store and no holes gives up its last (pop) or first (shift) slot in
  // place.
  JsValue taken;
  if ((First ? Jsb_ShiftDenseElement(context->runtime, thisObject, length, &taken)
             : Jsb_PopDenseElement(context->runtime, thisObject, length, &taken)) > 0) {
    Js_ReturnValue(context, &taken);
    return 0;
  }
  if (First &&
      (!Jsb_OwnInherited(context, thisObject, 0, length) || !Jsb_ReverseRange(context, thisObject, 1, length) ||
       !Jsb_ReverseRange(context, thisObject, 0, length) || !Jsb_ShadowInherited(context, thisObject, 0, length)))
    return 0;
  ReturnRemoved(context, thisObject, length - 1);
  return 0;
}

int32_t ArrayReverse(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  if (!thisObject) {
    Js_ReturnUndefined(context);
    return 0;
  }
  uint32_t length;
  if (!Jsb_NativeReadsLength(context, stack, thisObject, &length)) return 0;
  // An array with the compact store and no holes reverses its slots in place, and keeps them.
  if (Jsb_ReverseDenseElements(context->runtime, thisObject, length) > 0) {
    Js_ReturnObject(context, thisObject);
    return 0;
  }
  if (Jsb_OwnInherited(context, thisObject, 0, length) && Jsb_ReverseRange(context, thisObject, 0, length) &&
      Jsb_ShadowInherited(context, thisObject, 0, length))
    Js_ReturnObject(context, thisObject);
  return 0;
}

int32_t ArrayUnshift(JsContext* context, JsObjectHandle thisObject, JsObjectHandle, JsValueStack* stack) {
  if (!thisObject) {
    Js_ReturnUndefined(context);
    return 0;
  }
  uint32_t length;
  if (!Jsb_NativeReadsLength(context, stack, thisObject, &length)) return 0;
  const uint32_t n = (uint32_t)CountOf(stack);
  // An array with the compact store and no holes takes a few items in front of its slots in place.
  if (n > 0 && n <= (uint32_t)JSB_ELEMENT_RUN) {
    const int32_t inserted = Jsb_UnshiftElements(context, thisObject, length, stack, (int32_t)n);
    if (inserted == 0) return 0;
    if (inserted > 0) {
      ReturnLength(context, length + n);
      return 0;
    }
  }
  if (n > 0) {
    const uint32_t total = GrownLength(length, n, 0);
    if (!Jsb_OwnInherited(context, thisObject, 0, length) || !Jsb_ReverseRange(context, thisObject, 0, length) ||
        !Jsb_ReverseRange(context, thisObject, 0, total) || !Jsb_ShadowInherited(context, thisObject, n, total) ||
        !Jsb_PutArguments(context, thisObject, 0, stack, 0, (int32_t)n))
      return 0;
  }
  if (!Jsb_ArraySetLengthValue(context, thisObject, GrownLength(length, n, 0))) return 0;
  ReturnLength(context, GrownLength(length, n, 0));
  return 0;
}

int32_t ArrayConcat(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle array = NewArrayFor(context, function);
  if (!array) return 0;
  uint32_t c = 0;
  const int32_t count = CountOf(stack);
  for (int32_t i = -1; i < count; i++) {
    JsValue v;
    if (i < 0)
      Js_MakeObjectValue(&v, runtime, thisObject);
    else
      Js_GetArg(stack, i, &v);
    int32_t ok;
    if (v.tag == JS_TAG_OBJECT && v.w2 && Jsb_IsArray(runtime, v.w2)) {
      const uint32_t length = Jsb_LengthOf(context, v.w2);
      ok = Jsb_CopyRange(context, v.w2, 0, length, array, c, 1);
      c += length;
    } else {
      ok = Jsb_PutElement(context, array, c, &v);
      c++;
    }
    if (!ok) {
      Js_AddObjectRef(runtime, array, -1);
      return 0;
    }
  }
  if (Jsb_ArraySetLengthValue(context, array, c)) Js_ReturnObject(context, array);
  Js_AddObjectRef(runtime, array, -1);
  return 0;
}

// Argument i as an integer (ToInteger): 1, or 0 when a conversion is pending or failed.
int32_t IntegerArg(JsContext* context, JsValueStack* stack, int32_t i, JsValue* out) {
  JsValue n;
  if (!Js_ArgToNumber(context, stack, i, &n)) return 0;
  Js_ToInteger(&n, context->environment, out);
  return 1;
}

int32_t ArraySlice(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  // The length first (its conversion may run script), then the arguments.
  uint32_t length;
  if (!Jsb_NativeReadsLength(context, stack, thisObject, &length)) return 0;
  const bool endMissing = Js_ArgMissing(stack, 1);
  JsValue startValue, endValue;
  if (!IntegerArg(context, stack, 0, &startValue)) return 0;
  if (!endMissing && !IntegerArg(context, stack, 1, &endValue)) return 0;
  const uint32_t start = Js_ToRelativeIndex(&startValue, length);
  const uint32_t end = endMissing ? length : Js_ToRelativeIndex(&endValue, length);
  JsObjectHandle array = NewArrayFor(context, function);
  if (!array) return 0;
  const uint32_t count = start < end ? end - start : 0;
  int32_t ok = 1;
  if (count > 0 && thisObject)
    ok = Jsb_CopyRange(context, thisObject, start, end, array, -(int64_t)start, 1) &&
         Jsb_ShadowInherited(context, array, 0, count);
  if (ok && Jsb_ArraySetLengthValue(context, array, count)) Js_ReturnObject(context, array);
  Js_AddObjectRef(runtime, array, -1);
  return 0;
}

int32_t ArraySplice(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  const int32_t argc = CountOf(stack);
  if (argc == 0 || !thisObject) {
    Js_ReturnUndefined(context);
    return 0;
  }
  uint32_t length;
  if (!Jsb_NativeReadsLength(context, stack, thisObject, &length)) return 0;
  JsValue startValue, deleteValue;
  if (!IntegerArg(context, stack, 0, &startValue)) return 0;
  if (argc < 2) {
    Js_SetInt(&deleteValue, 0x7FFFFFFF);
  } else if (Js_ArgMissing(stack, 1)) {
    Js_SetTag(&deleteValue, JS_TAG_NAN);
  } else if (!IntegerArg(context, stack, 1, &deleteValue)) {
    return 0;
  }
  const uint32_t start = Js_ToRelativeIndex(&startValue, length);
  const uint32_t deleteCount = Js_ToClampedIndex(&deleteValue, length - start);
  const uint32_t k = argc > 2 ? (uint32_t)(argc - 2) : 0;
  JsObjectHandle removed = NewArrayFor(context, function);
  if (!removed) return 0;
  int32_t ok = Jsb_CopyRange(context, thisObject, start, start + deleteCount, removed, -(int64_t)start, 1) &&
               Jsb_ArraySetLengthValue(context, removed, deleteCount);
  const uint32_t newLength = GrownLength(length, k, deleteCount);
  if (ok && k != deleteCount && k <= (uint32_t)JSB_ELEMENT_RUN) {
    // An array with the compact store and no holes moves its tail in its slots and keeps them.
    const int32_t spliced = Jsb_SpliceElements(context, thisObject, length, start, deleteCount, stack, (int32_t)k);
    if (spliced > 0) {
      Js_ReturnObject(context, removed);
      Js_AddObjectRef(runtime, removed, -1);
      return 0;
    }
    if (spliced == 0) ok = 0;
  }
  if (ok && k != deleteCount) {
    const uint32_t tail = start + deleteCount;
    ok = Jsb_OwnInherited(context, thisObject, tail, length) && Jsb_ReverseRange(context, thisObject, tail, length);
    if (ok && k < deleteCount) {
      // The elements left over go (walking the entries that exist) and the reversed tail turns
      // back into place after the items.
      RecArray names = {};
      ok = CollectOwn(context, thisObject, start + k, tail, &names);
      for (int32_t i = 0; ok && i < names.count; i++) {
        IndexedName n;
        Rec_ArrayGet(&names, i, &n);
        Js_GetObjectClass(runtime, thisObject)->deleteProperty(context, thisObject, n.name, nullptr);
        Js_PurgeCacheEntry(runtime, thisObject, n.name);
      }
      ReleaseNames(&names);
      ok = ok && Jsb_ReverseRange(context, thisObject, start + k, length);
    } else if (ok) {
      ok = Jsb_ReverseRange(context, thisObject, tail, newLength);
    }
    ok = ok && Jsb_ShadowInherited(context, thisObject, start + k, newLength);
  }
  ok = ok && Jsb_PutArguments(context, thisObject, start, stack, 2, argc);
  ok = ok && Jsb_ArraySetLengthValue(context, thisObject, newLength);
  if (ok) Js_ReturnObject(context, removed);
  Js_AddObjectRef(runtime, removed, -1);
  return 0;
}

const JsNativeMethod TO_STRING = {Js_MaterialiseMethod,
                                  {"toString", 8, JS_ATTR_DONTENUM, "toString", Jsb_ArrayToString, 0, 0}};
const JsNativeMethod TO_LOCALE_STRING = {
    Js_MaterialiseMethod, {"toLocaleString", 14, JS_ATTR_DONTENUM, "toLocaleString", Jsb_ArrayToLocaleString, 0, 0}};
const JsNativeMethod CONCAT = {Js_MaterialiseMethod, {"concat", 6, JS_ATTR_DONTENUM, "concat", ArrayConcat, 1, 0}};
const JsNativeMethod JOIN = {Js_MaterialiseMethod, {"join", 4, JS_ATTR_DONTENUM, "join", Jsb_ArrayJoin, 1, 0}};
const JsNativeMethod POP = {Js_MaterialiseMethod, {"pop", 3, JS_ATTR_DONTENUM, "pop", ArrayRemove<false>, 0, 0}};
const JsNativeMethod PUSH = {Js_MaterialiseMethod, {"push", 4, JS_ATTR_DONTENUM, "push", ArrayPush, 1, 0}};
const JsNativeMethod REVERSE = {Js_MaterialiseMethod, {"reverse", 7, JS_ATTR_DONTENUM, "reverse", ArrayReverse, 0, 0}};
const JsNativeMethod SHIFT = {Js_MaterialiseMethod, {"shift", 5, JS_ATTR_DONTENUM, "shift", ArrayRemove<true>, 0, 0}};
const JsNativeMethod SLICE = {Js_MaterialiseMethod, {"slice", 5, JS_ATTR_DONTENUM, "slice", ArraySlice, 2, 0}};
const JsNativeMethod SORT = {Js_MaterialiseMethod, {"sort", 4, JS_ATTR_DONTENUM, "sort", Jsb_ArraySort, 1, 0}};
const JsNativeMethod SPLICE = {Js_MaterialiseMethod, {"splice", 6, JS_ATTR_DONTENUM, "splice", ArraySplice, 2, 0}};
const JsNativeMethod UNSHIFT = {Js_MaterialiseMethod, {"unshift", 7, JS_ATTR_DONTENUM, "unshift", ArrayUnshift, 1, 0}};

}  // namespace

const JsNativeMethod* const Jsb_ArrayMethodRows[12] = {
    &TO_STRING, &TO_LOCALE_STRING, &CONCAT, &JOIN, &POP, &PUSH, &REVERSE, &SHIFT, &SLICE, &SORT, &SPLICE, &UNSHIFT};
