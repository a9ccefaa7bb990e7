// The built-in side of the engine: the class table of a runtime, environments and their holder
// objects, the global object set-up, the wrapper classes of primitive values (String, Number,
// Boolean), the Array class with its length rules, the error constructors and prototypes, the
// Object constructor with the Object.prototype methods and the eleven global functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/containers/rec_array.h"
#include "script/js_class.h"
#include "script/js_object.h"
#include "script/js_value.h"

struct JsRuntime;
struct JsContext;

// Runtime flag: some String object's toString or valueOf was replaced, so String objects convert
// through the generic to-primitive path from then on.
enum : uint32_t { JSB_RT_STRING_METHODS_REPLACED = 32 };

// Environment prototype slots.
enum : int32_t {
  JSB_SLOT_OBJECT = 0,
  JSB_SLOT_FUNCTION = 1,
  JSB_SLOT_ARRAY = 2,
  JSB_SLOT_STRING = 3,
  JSB_SLOT_BOOLEAN = 4,
  JSB_SLOT_NUMBER = 5,
  JSB_SLOT_DATE = 6,
  JSB_SLOT_REGEXP = 7,
};

// The private tag of a holder object's internal value is JS_TAG_ENVIRONMENT (js_object.h).

// ---- Class records ----
extern const JsClassHooks Jsb_ArrayClass;
extern const JsClassHooks Jsb_BooleanClass;
extern const JsClassHooks Jsb_NumberClass;
extern const JsClassHooks Jsb_StringClass;
extern const JsClassHooks Jsb_HolderClass;  // class 14: the environment holder

// ---- Environments ----
void Jsb_ResetEnvironmentList(JsRuntime* runtime);
JsEnvironment* Jsb_NewEnvironment(JsRuntime* runtime, uintptr_t owner);
void Jsb_ReleaseEnvironment(JsEnvironment* env);
JsObjectHandle Jsb_InitGlobalObject(JsEnvironment* env, JsContext* context);
JsObjectHandle Jsb_GetBuiltinPrototype(JsContext* context, JsObjectHandle holder, const char* name,
                                       int32_t nameLength, int32_t slot);
// The holder object of an environment (class 14, internal value {JS_TAG_ENVIRONMENT, env}), stored as
// the environment's holder; one reference for the environment.
JsObjectHandle Js_NewHolderObject(JsRuntime* runtime, JsEnvironment* env);
void Js_FinalizeHolder(JsRuntime* runtime, JsObjectHandle holder);
void Js_MarkHolder(JsRuntime* runtime, JsObjectHandle holder);
// The environment a holder carries, else the context's.
JsEnvironment* Jsb_HolderEnvironment(JsContext* context, JsObjectHandle holder);

// Releases the value at the stack's result slot and stores the value there (its reference passes).
void Js_StoreResultSlot(JsContext* context, JsValueStack* stack, const JsValue* value);
// A string value over new bytes: 1, or 0 with the context in the error state and out undefined.
int32_t Js_MakeStringValue(JsContext* context, JsValue* out, const void* bytes, int32_t length);

// ---- Arrays ----
// The compact element store of an Array whose elements are 0 .. count - 1, every one present with
// attributes 0 (jsb_array_dense.cpp). Such an array has the class Jsb_DenseArrayClass: its element
// block (JsObject.elements, elementsPartial JSB_ELEMENTS_DENSE, elementShift 0) holds a
// JsDenseElements header and an 8-byte slot per element, and its only entry is "length" (besides
// nameless or deleted ones), so that the elements' place in the entry order is right behind it. The
// class answers the indexes below count from the slots and every other name as the Array class does;
// anything the slots cannot hold (a hole, a named property, an attribute, an accessor, a value other
// than a number, boolean, undefined, null, string or object) first turns the slots into ordinary
// entries in index order (Jsb_SpillDenseElements), after which the array is an ordinary Array.
enum : uint8_t { JSB_ELEMENTS_DENSE = 2 };
// One element in eight bytes. A double (never a NaN or an infinity: those have tags of their own)
// is its IEEE bits; every other value sets the top twelve bits, which no such double has, with its
// tag in the next four and a 48-bit word below: an int's 32 bits, a boolean, a string's handle (one
// reference), an object's handle. A value whose word does not fit is not stored in a slot.
struct JsDenseSlot {
  uint64_t bits;
};
constexpr uint64_t JSB_DENSE_BOXED = 0xFFF0000000000000ull;
constexpr uint64_t JSB_DENSE_WORD = 0x0000FFFFFFFFFFFFull;
inline intptr_t Jsb_DenseTag(JsDenseSlot slot) {
  return (slot.bits >> 52) == 0xFFF ? (intptr_t)((slot.bits >> 48) & 0xF) : (intptr_t)JS_TAG_DOUBLE;
}
// The slot of a number, boolean, undefined, null, string or object value: false for any other
// value and for one whose word does not fit.
[[gnu::always_inline]] inline bool Jsb_PackDense(const JsValue& v, JsDenseSlot* out) {
  uint64_t word;
  switch (v.tag) {
    case JS_TAG_DOUBLE:
      if ((((uint64_t)v.w2 >> 52) & 0x7FF) == 0x7FF) return false;
      out->bits = (uint64_t)v.w2;
      return true;
    case JS_TAG_INT: word = (uint32_t)v.w1; break;
    case JS_TAG_OBJECT: word = (uint64_t)v.w2; break;
    default:
      if (v.tag < 0 || (v.tag > JS_TAG_STRING)) return false;
      word = (uint64_t)v.w1;
      break;
  }
  if (word & ~JSB_DENSE_WORD) return false;
  out->bits = JSB_DENSE_BOXED | ((uint64_t)v.tag << 48) | word;
  return true;
}
struct JsDenseElements {
  int32_t count;
  // 0 for an array's own block. Else the block is an array literal's shared one (its elements all
  // constants, made once by the compiler and held by the literal's first initialiser) and this is
  // minus the number of its holders, the code and every array over it: the block is never changed,
  // whatever changes an array's store gives it a block of its own first, and the last holder to let
  // go frees the block. (Negative, so that count and this word read as one signed number, which
  // Jsb_DenseWritableCount gives, are below every index in a shared block.)
  int32_t shared;
  int32_t capacity;
  // How many indexes ever had an element: those from count on were deleted (the last element, or
  // by a shorter length), and keep their place in the entry order as deleted entries do.
  int32_t used;
  // then capacity JsDenseSlots
};
static_assert(offsetof(JsDenseElements, shared) == offsetof(JsDenseElements, count) + sizeof(int32_t),
              "the shared word lies above the count");
inline JsDenseSlot* Jsb_DenseSlots(MemHandle block) {
  return reinterpret_cast<JsDenseSlot*>(static_cast<uint8_t*>(block->block) + sizeof(JsDenseElements));
}
// Whether a compact store's block is a literal's shared one, which nothing may write in place.
[[gnu::always_inline]] inline bool Jsb_DenseShared(MemHandle block) {
  return static_cast<const JsDenseElements*>(block->block)->shared != 0;
}
// The slots that a writer may change in place: the count of an array's own block, a negative number
// for a shared block. One load and one compare with the index in the writers' paths.
[[gnu::always_inline]] inline int64_t Jsb_DenseWritableCount(MemHandle block) {
  int64_t both;
  memcpy(&both, block->block, sizeof both);
  return both;
}
// The value of a slot as a JsValue (no reference taken; objects carry the runtime as values do).
[[gnu::always_inline]] inline JsValue Jsb_DenseValue(JsRuntime* runtime, const JsDenseSlot& slot) {
  if ((slot.bits >> 52) != 0xFFF) return JsValue{JS_TAG_DOUBLE, 0, (intptr_t)slot.bits, 0};
  const intptr_t tag = (intptr_t)((slot.bits >> 48) & 0xF);
  const uint64_t word = slot.bits & JSB_DENSE_WORD;
  switch (tag) {
    case JS_TAG_INT: return JsValue{JS_TAG_INT, (intptr_t)(int32_t)(uint32_t)word, 0, 0};
    case JS_TAG_OBJECT: return JsValue{JS_TAG_OBJECT, (intptr_t)runtime, (intptr_t)word, 0};
    default: return JsValue{tag, (intptr_t)word, 0, 0};
  }
}
// Element index of an object whose record (resolved since the last allocation) has the compact
// store: true with *out (no reference taken) when the index is below its count.
inline bool Jsb_ReadDenseElement(JsRuntime* runtime, const JsObject* record, uint32_t index, JsValue* out) {
  if (record->hooks != &Jsb_DenseArrayClass || !record->elements) return false;
  const MemHandle block = record->elements;
  if (index >= (uint32_t)static_cast<const JsDenseElements*>(block->block)->count) return false;
  *out = Jsb_DenseValue(runtime, Jsb_DenseSlots(block)[index]);
  return true;
}
// Turns a compact store into ordinary entries (the class becomes Jsb_ArrayClass): 1 done or nothing
// to do, 0 failed for memory (the context in the error state, the store left as it was).
int32_t Jsb_SpillDenseElements(JsContext* context, JsObjectHandle object);
// An assignment's plain store of element index into an array with the compact store (record: its
// record, resolved since the last allocation), the attribute lookup along the chain already done or
// answering 0: a slot below the count takes the value, the next index a new slot (and the length
// grows past it). 1 stored, 0 failed (error state), -1 nothing done: the index or the value needs
// the entry form.
int32_t Jsb_StoreDenseElement(JsContext* context, JsObjectHandle object, uint32_t index, const JsValue* value);
// The most elements that one step appends (Jsb_AppendDenseElements, Jsb_StoreNewElements).
constexpr int32_t JSB_ELEMENT_RUN = 16;
// Appends the n values (1 .. JSB_ELEMENT_RUN) as the next slots of an array with the compact store,
// raising its length past the last, the stores of Jsb_StoreDenseElement at the count one after
// another without their steps between: 1 stored, 0 failed (error state, nothing stored), -1 nothing
// done (not such an array, or a value or the count needs the entry form). The values are copied
// before anything allocates.
int32_t Jsb_AppendDenseElements(JsContext* context, JsObjectHandle object, const JsValue* values, int32_t n);
// pop's step on an array with the compact store whose slot count is its length (not 0) and whose
// length entry holds an int: the last slot leaves the store, its value (with the slot's reference)
// going to *out, and the length drops by one, as deleting the element and storing the new length
// leave them. 1 done (nothing allocates but the copy of a literal's shared block), -1 nothing done:
// the general path's case (also when that copy finds no memory).
int32_t Jsb_PopDenseElement(JsRuntime* runtime, JsObjectHandle object, uint32_t length, JsValue* out);
// reverse's and shift's steps on an array with the compact store whose slot count is its length (not
// 0) and whose length entry holds that int, where every index below the length is an own element
// (so no prototype takes part): reverse exchanges the slots in place; shift takes the first slot out
// (its value, with the slot's reference, going to *out), moves the others down one and lowers the
// length by one, as the entry form's moves, delete and length store leave them. 1 done (nothing
// allocates but the copy of a literal's shared block), -1 nothing done: the general path's case.
int32_t Jsb_ReverseDenseElements(JsRuntime* runtime, JsObjectHandle object, uint32_t length);
int32_t Jsb_ShiftDenseElement(JsRuntime* runtime, JsObjectHandle object, uint32_t length, JsValue* out);
// splice's step on such an array, after the removed elements were copied out (and unshift's, with
// start and deleteCount 0): deleteCount slots from start (start + deleteCount at most the length)
// leave, the n values (0 .. JSB_ELEMENT_RUN, every one a slot's) take their place, the tail moving,
// and the length follows, as the entry form's moves, deletes and puts leave them. Only where no
// prototype may hold an index of the items' places (Jsb_SpliceElements and Jsb_UnshiftElements ask):
// there the entry form's puts would meet the prototype's element. 1 done, 0 failed for memory (the
// error state set, nothing changed), -1 nothing done: the general path's case.
int32_t Jsb_SpliceDenseElements(JsContext* context, JsObjectHandle object, uint32_t length, uint32_t start,
                                uint32_t deleteCount, const JsValue* values, int32_t n);
// splice of the arguments from the third on (n of them) into an array with the compact store and no
// holes, when no prototype holds an index of their places: Jsb_SpliceDenseElements's answer, or -1.
int32_t Jsb_SpliceElements(JsContext* context, JsObjectHandle object, uint32_t length, uint32_t start,
                           uint32_t deleteCount, const JsValueStack* stack, int32_t n);
// unshift of the n arguments onto an array with the compact store and no holes, when no prototype
// holds an index below n: Jsb_SpliceDenseElements's answer, or -1.
int32_t Jsb_UnshiftElements(JsContext* context, JsObjectHandle object, uint32_t length, const JsValueStack* stack,
                            int32_t n);
// An array literal's shared block with room for n slots (1 .. 2^24), holding none yet, its one
// holder being the caller (the code): nullptr without memory.
MemHandle Jsb_NewSharedDenseElements(int32_t n);
// Appends a constant to a shared block that is being filled (a string's reference is taken): false,
// with nothing added, for a value the slots cannot hold or a block that is full.
bool Jsb_AddSharedDenseElement(MemHandle block, const JsValue* value);
// Lets go of one holder of a shared block: the last frees it with its strings.
void Jsb_ReleaseSharedDenseElements(MemHandle block);
// An array literal's elements from a shared block (made by Jsb_NewSharedDenseElements and filled),
// for an array with the compact store and no elements yet whose length entry holds the int 0,
// while no prototype may hold one of its indexes: the array's store becomes the block (one more
// holder) and its length the block's count, as storing the elements one after another would leave
// them. The count, or -1 with nothing done (the elements go their own way). Allocates nothing.
int32_t Jsb_StoreSharedElements(JsContext* context, JsObjectHandle object, MemHandle shared);
// Jsb_StoreSharedElements's step on the array once the prototypes have been asked.
int32_t Jsb_AdoptSharedDenseElements(JsRuntime* runtime, JsObjectHandle object, MemHandle shared);
// Gives an array with the compact store and no slot block yet a block with room for count slots.
// Only room: when memory is short nothing is made, and the slots grow as they are stored.
void Jsb_ReserveDenseElements(JsRuntime* runtime, JsObjectHandle object, int32_t count);
int32_t Jsb_ArrayPutProperty(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsValue* value,
                             uint32_t attributes);
JsObjectHandle Jsb_NewArray(JsContext* context, JsObjectHandle holder, int32_t level);
// A construction without arguments of function (a native function; record its record, resolved
// now): when it is the built-in Object or Array constructor, the object that the construction
// through the native call gives (the constructor's new object, which the native takes over as its
// answer), made without the call's frame. 1 with *made (holding no count, as a call's object value
// on the stack); 0 failed (the context stopped; nothing is left behind); -1 any other function,
// with nothing done. elements: for an array literal, how many elements it is about to be given
// (its compact store is made with room for them at once), else 0.
int32_t Jsb_ConstructWithoutArguments(JsContext* context, JsObjectHandle function, const JsObject* record,
                                      JsObjectHandle* made, int32_t elements = 0);
// An array literal's element: Js_AssignProperty of the index (below 2^31 - 1; atom its name, or null
// for an element reference of a compact array, which carries none: made here when needed) on an
// Array that has no entry of it, while every class along its chain keeps its entries by default and
// no read-only entry there has the name (assigning: no entry there has it at all, so that an
// assignment's attribute lookup would answer 0): a new entry with attributes 0, the length raised
// past the index. 1 stored, 0 failed (the context is in the error state), -1 nothing done: the
// general path decides. Runs no script. *value is copied before anything allocates, so it may lie in a
// movable block (the value stack).
int32_t Jsb_StoreNewElement(JsContext* context, JsObjectHandle object, uint32_t index, Atom atom,
                            const JsValue* value, bool assigning);
// An array literal's run of n elements (1 .. JSB_ELEMENT_RUN) from index on, as calls of
// Jsb_StoreNewElement (not assigning) would store them, for an array with the compact store whose
// count is index: the elements up to the first index a prototype may hold. How many were stored
// (1 .. n), 0 failed (error state, nothing stored), -1 nothing done (the general path decides).
// Runs no script.
int32_t Jsb_StoreNewElements(JsContext* context, JsObjectHandle object, uint32_t index, const JsValue* values,
                             int32_t n);
int32_t Jsb_IsArray(JsRuntime* runtime, JsObjectHandle object);
int32_t Jsb_ArrayGetLength(JsContext* context, JsObjectHandle object);
int32_t Jsb_ArraySetLengthValue(JsContext* context, JsObjectHandle object, uint32_t n);
// An Array's own length: not enumerable, not deletable, and an object assigned to it is converted with
// the number hint first (its own valueOf may be script), as the length rule converts the value.
constexpr uint32_t JSB_ARRAY_LENGTH_ATTRIBUTES = JS_ATTR_DONTENUM | JS_ATTR_PERMANENT | JS_ATTR_NUMBER_TYPED;
// ToNumber of a Number, String or Boolean object whose valueOf is a built-in one (a script valueOf
// would have to run): its value's number in out. False for every other value.
bool Jsb_WrapperNumber(JsContext* context, const JsValue* value, JsValue* out);
// A number a native reads for itself (an object's length, a pattern's lastIndex), an object's own
// script valueOf or toString run as an argument's conversion runs them: the object is put in a stack
// slot past the arguments and converted there while the native waits. Called again, the native gets
// the number, the slot is gone (its arguments are as they were) and the answer is kept in frame slot 3
// for any later call of the same frame, so a native asks once per call, before anything it cannot
// do twice, and leaves frame slot 3 alone. The number is taken as ToUint32 (JSB_NUMBER_UINT32) or
// as ToInteger clamped to -1 .. 2^31 - 1 (JSB_NUMBER_INDEX). 1 with *out set; 0 while pending or
// after a raise (the native returns 0).
enum : int32_t { JSB_NUMBER_UINT32 = 0, JSB_NUMBER_INDEX = 1 };
int32_t Jsb_NativeReadsNumber(JsContext* context, JsValueStack* stack, const JsValue* value, int32_t form,
                              uint32_t* out);
// Jsb_NativeReadsNumber over the object's "length" (ToUint32).
int32_t Jsb_NativeReadsLength(JsContext* context, JsValueStack* stack, JsObjectHandle object, uint32_t* out);

// The holder a native function was made in (its internal value's third word), else the holder of the
// context's environment.
JsObjectHandle Jsb_FunctionHolder(JsContext* context, JsObjectHandle function);
// The global object of a holder's environment (0 when it has none).
JsObjectHandle Jsb_HolderGlobal(JsContext* context, JsObjectHandle holder);

// ---- Argument lists ----
// The text of arguments first..last (a negative index counts from the end: -1 is the last) with the
// separator between consecutive ones; a new string, or 0 without memory.
JsString Js_JoinArgs(const JsValueStack* arguments, int32_t first, int32_t last, const char* separator,
                     int32_t separatorLength);
// Appends copies of arguments first.. to a growable array of JsValue records (objects referenced);
// 1, or 0 with the context in the error state.
int32_t Js_AppendArgs(JsContext* context, RecArray* values, const JsValueStack* arguments, int32_t first);
// Drops every value of the array (object references released) and frees it.
void Js_ReleaseValueArray(RecArray* values);
