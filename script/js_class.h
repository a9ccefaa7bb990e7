// The class record of script objects: a constant table of hooks in a fixed slot order, the property
// attribute bits, and the constant rows from which native methods are defined lazily.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "script/js_value.h"

// An object handle is the ArenaHandle of the object's node in the runtime's object list; 0 is none.
typedef intptr_t JsObjectHandle;
typedef Atom JsAtomRef;  // an interned name

// An untyped slot whose calling convention belongs to the function and interpreter code.
typedef intptr_t (*JsClassSlotFn)();

// Update function handed to modifyProperty: (address of the value, attributes, context, out).
typedef int32_t (*JsModifyFn)(JsValue* value, uint32_t attributes, void* context, JsValue* out);

// Class ids.
enum : intptr_t {
  JS_CLASS_OBJECT = 0,
  JS_CLASS_ARRAY = 1,
  JS_CLASS_BOOLEAN = 2,
  JS_CLASS_DATE = 3,
  JS_CLASS_ERROR = 4,
  JS_CLASS_ARGUMENTS = 5,
  JS_CLASS_ACTIVATION = 6,
  JS_CLASS_SCRIPT_FUNCTION = 7,
  JS_CLASS_NATIVE_FUNCTION = 8,
  JS_CLASS_MATH = 9,
  JS_CLASS_NUMBER = 10,
  JS_CLASS_REGEXP = 11,
  JS_CLASS_STRING = 12,
  JS_CLASS_CLEARED = 13,
  JS_CLASS_EMPTY = 14,
};

// Property attribute bits.
enum : uint32_t {
  JS_ATTR_READONLY = 0x1,
  JS_ATTR_DONTENUM = 0x2,
  JS_ATTR_PERMANENT = 0x4,
  JS_ATTR_DELETED = 0x8,
  JS_ATTR_STRING_TYPED = 0x20,  // assignment converts an object value with the string hint first
  JS_ATTR_NUMBER_TYPED = 0x40,  // ... with the number hint
  JS_ATTR_TYPED_MASK = 0x60,
  JS_ATTR_INT_OMIT = 0x80,      // method row: not defined in integer-only environments
  JS_ATTR_LEGACY = 0x100,       // method row: not defined in no-legacy environments
  JS_ATTR_OWN_ONLY = 0x200,     // attribute query: holds only for the object asked
  JS_ATTR_HAS_SETTER = 0x400,   // attribute query: a getter-setter pair with a setter (word 1)
  // Entry record of a destroyed object left in its hash chain until the collector's sweep ends
  // (nameless, its pair hash in value word 1).
  JS_ATTR_UNLINK_PENDING = 0x8000,
};

// A put hook's answer for a write it cannot finish yet ("not yet, ask again"): the engine suspends
// the running script and asks the hook again with the same write, once per resumption, until it
// answers anything else (see Js_PutThroughHook).
constexpr int32_t JS_PUT_PENDING = -2;

struct JsClassHooks {
  intptr_t classId;
  const char* (*className)(JsRuntime* runtime, JsObjectHandle object);
  const char* (*typeofName)(JsRuntime* runtime, JsObjectHandle object, int32_t* length);
  int32_t (*getProperty)(JsContext* context, JsObjectHandle object, JsAtomRef atom, int32_t flags,
                         JsValue* out);
  int32_t (*putProperty)(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsValue* value,
                         uint32_t attributes);
  int32_t (*getAttributes)(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t out[2]);
  int32_t (*hasProperty)(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t zero);
  int32_t (*deleteProperty)(JsContext* context, JsObjectHandle object, JsAtomRef atom,
                            const JsClassHooks* hooks);
  int32_t (*defaultValue)(JsContext* context, JsObjectHandle object, int32_t hint, int32_t second);
  int32_t (*enumerationObject)(JsContext* context, JsObjectHandle object, JsObjectHandle* out);
  int32_t (*nextProperty)(JsContext* context, JsObjectHandle object, intptr_t iterator[3], JsAtomRef* out);
  void (*finalize)(JsRuntime* runtime, JsObjectHandle object);
  JsClassSlotFn construct;
  JsClassSlotFn call;
  JsClassSlotFn hasInstance;
  int32_t (*keepAlive)(JsRuntime* runtime, JsObjectHandle object);
  void (*markReferences)(JsRuntime* runtime, JsObjectHandle object);
  int32_t (*modifyProperty)(JsContext* context, JsObjectHandle object, JsAtomRef atom, JsModifyFn fn,
                            void* fnContext, JsValue* out);
  intptr_t (*callWord)(JsRuntime* runtime, JsObjectHandle object);
  int32_t (*masquerade)(JsRuntime* runtime, JsObjectHandle object);
  int32_t (*defineGetterSetter)(JsContext* context, JsObjectHandle object, JsAtomRef atom,
                                JsObjectHandle getter, JsObjectHandle setter);
  intptr_t zero;
};

// Materialiser of a delay value: (context, object read, name, row, out value) -> 1 or 0.
typedef int32_t (*JsMaterialiser)(JsContext* context, JsObjectHandle object, JsAtomRef atom, const void* row,
                                  JsValue* out);
// A native method body: (context, this, function, frame's value stack).
typedef int32_t (*JsNativeImpl)(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                                JsValueStack* stack);

// The last seven words of a method row: what a native function object is made over.
struct JsCtorSpec {
  const char* name;
  intptr_t nameLength;
  intptr_t attributes;
  const char* functionName;
  JsNativeImpl impl;
  intptr_t argCount;
  intptr_t zero;
};

// A constant method row: the materialiser, then the seven words a function is made over.
struct JsNativeMethod {
  JsMaterialiser materialise;
  JsCtorSpec tail;
};

// A constructor row: a method row whose materialiser is Js_MaterialiseCtorRow, its init function and
// the factory of its prototype object.
typedef int32_t (*JsCtorInit)(JsContext* context, JsObjectHandle constructor, JsObjectHandle holder);
typedef JsObjectHandle (*JsObjectFactory)(JsContext* context, JsObjectHandle holder, int32_t level,
                                          const void* record);
struct JsCtorRow {
  JsNativeMethod row;
  JsCtorInit init;
  JsObjectFactory prototypeFactory;
};

// A lazily made object property: {materialiser, factory}.
struct JsLazyRecord {
  JsMaterialiser materialise;
  JsObjectFactory factory;
};

// The class record of an object (provided by the object store).
const JsClassHooks* Js_GetObjectClass(JsRuntime* runtime, JsObjectHandle object);

// Fatal error state of a running context, and the environment it runs in (provided by the runtime).
[[gnu::cold]] void Js_SetErrorState(JsContext* context);
JsEnvironment* Js_GetContextEnvironment(JsContext* context);
