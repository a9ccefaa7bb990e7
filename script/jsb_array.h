// The Array methods and the element moves they share. Elements are properties named by their
// indexes; every move walks the property entries of the objects it touches.
#pragma once

#include <cstdint>

#include "script/js_class.h"
#include "script/js_value.h"

struct JsContext;

// The twelve Array.prototype rows.
extern const JsNativeMethod* const Jsb_ArrayMethodRows[12];

// The receiver's length along the prototype chain as an unsigned 32-bit number (0 without one).
uint32_t Jsb_LengthOf(JsContext* context, JsObjectHandle object);
// Element k moves to from + to - 1 - k for every own element in [from, to): live partners exchange
// values and attributes, a lone entry is renamed.
int32_t Jsb_ReverseRange(JsContext* context, JsObjectHandle object, uint32_t from, uint32_t to);
// Every index k in [from, to) found on the source or its prototypes is written to k + offset of the
// target unless the target has a live entry there (own elements win over inherited ones); withValues
// 0 writes undefined.
int32_t Jsb_CopyRange(JsContext* context, JsObjectHandle source, uint32_t from, uint32_t to, JsObjectHandle target,
                      int64_t offset, int32_t withValues);
// Inherited elements of [from, to) become own ones with their values, or (shadow) undefined ones.
int32_t Jsb_OwnInherited(JsContext* context, JsObjectHandle object, uint32_t from, uint32_t to);
int32_t Jsb_ShadowInherited(JsContext* context, JsObjectHandle object, uint32_t from, uint32_t to);
// Arguments first .. end - 1 become elements index, index + 1, ...
int32_t Jsb_PutArguments(JsContext* context, JsObjectHandle object, uint32_t index, const JsValueStack* stack,
                         int32_t first, int32_t end);
int32_t Jsb_PutElement(JsContext* context, JsObjectHandle object, uint32_t index, const JsValue* value);
// Stores element index of an array the caller is filling (made by it, not yet seen by script) as an
// own property, without the length update: the caller sets the length once at the end
// (Jsb_ArraySetLengthValue). 1, or 0 with the error state set.
int32_t Jsb_StoreNewElement(JsContext* context, JsObjectHandle array, uint32_t index, const JsValue* value);
// Element index through the prototype chain: a copy (string referenced) and whether it exists; 0
// without memory.
int32_t Jsb_GetElement(JsContext* context, JsObjectHandle object, uint32_t index, JsValue* out, int32_t* present);
int32_t Jsb_DeleteElement(JsContext* context, JsObjectHandle object, uint32_t index);

// The resumable methods (jsb_array_sort.cpp).
int32_t Jsb_ArrayJoin(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
int32_t Jsb_ArrayToString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
// toLocaleString: join with "," over each element's own toLocaleString (undefined and null give "").
int32_t Jsb_ArrayToLocaleString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                                JsValueStack* stack);
int32_t Jsb_ArraySort(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
