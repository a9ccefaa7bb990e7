// Plug-in script objects: what scripts reach of a plug-in through its embed element (or an object
// element that shows plug-in content) and through the script objects a plug-in hands out. A
// property read, a property write or a method call becomes a call of the plug-in's entry for the
// name, and the plug-in's answer becomes a script value.
//
// The store is the navigator's registry of plug-in modules: module 0 is the placeholder, which has
// no script interface. A module makes an instance's script object record when it is first asked
// (its query function with PLG_QUERY_SCRIPT_OBJECT); the record and its entries are the module's
// and stay valid while the instance lives. An entry's name is an Atom compared by identity with the
// script's property names. A method's function object is made on first use and held by its entry
// until Plg_ReleaseScriptObject.
//
// Plug-in objects are script objects of class PLG_CLASS_ID whose internal value names a
// PluginObjectValue {store, script object record}; their finaliser marks the record released.
//
// Results of plug-in functions: 0 success; -2 not now (the script yields and tries again), -3 the
// script suspends, any other non-zero value a failure that stops the script. Text a plug-in returns
// (value types 4 and 6) is a string handle that the receiver frees. A result of type 6 is run as
// script in the caller's scope: only modules installed with the program are registered (no
// downloaded content becomes a plug-in module), so this runs the host's own code.
//
// Engine thread only.
#pragma once

#include <cstdint>

#include "browser/navigator_plugins.h"
#include "foundation/heap/arena.h"
#include "foundation/text/atom.h"
#include "script/js_class.h"

struct FrameRecord;
struct ScriptHost;
struct JsEnvironment;

constexpr intptr_t PLG_CLASS_ID = 22;
constexpr intptr_t PLG_OBJECT_TAG = 1023;  // the internal value's tag; w1 is the PluginObjectValue
// The query selector that asks a module for an instance's script object record (argument: the
// address of a PluginScriptObject* to fill).
constexpr int32_t PLG_QUERY_SCRIPT_OBJECT = 100;

// Plug-in value types.
enum : int32_t {
  PLG_VALUE_NULL = 1,
  PLG_VALUE_BOOLEAN = 2,
  PLG_VALUE_INTEGER = 3,
  PLG_VALUE_TEXT = 4,    // payload: a string handle (foundation/text/str_handle.h)
  PLG_VALUE_OBJECT = 5,  // calls only; payload: a JsObjectHandle with one reference for the receiver
  PLG_VALUE_SCRIPT = 6,  // calls only; payload: a string handle of script source to evaluate
};

struct PluginValue {
  int32_t type;      // PLG_VALUE_*; any other type reads as undefined
  intptr_t payload;  // the boolean or integer, the handle
};

// Entry functions (instance handle first).
typedef int32_t (*PluginGetFn)(intptr_t instance, Atom name, PluginValue* out);
typedef int32_t (*PluginSetFn)(intptr_t instance, Atom name, const char* text);
typedef int32_t (*PluginCallFn)(intptr_t instance, int32_t count, char** arguments, PluginValue* out);

enum : int32_t { PLG_ENTRY_PROPERTY = 0, PLG_ENTRY_METHOD = 1 };

struct PluginScriptObject;
struct PluginInstanceRecord;

struct PluginEntry {
  int32_t kind;                 // PLG_ENTRY_*
  Atom name;                    // compared by identity
  PluginGetFn get;              // properties
  PluginSetFn set;              // properties; null: writes are ignored
  PluginCallFn call;            // methods
  PluginScriptObject* owner;    // the record the entry belongs to
};

// Script object record flags.
constexpr uint32_t PLG_OBJECT_RELEASED = 0x1;

struct PluginScriptObject {
  uint32_t flags;                  // PLG_OBJECT_*
  PluginInstanceRecord* instance;  // the instance it speaks for
  PluginEntry* entries;            // entryCount entries
  int32_t entryCount;
};

// Instance flags: bits 3 to 5 with the value 8 while the instance is not ready for script; bit
// value 4 once its script object was released.
constexpr uint32_t PLG_INSTANCE_STATE_MASK = 0x38;
constexpr uint32_t PLG_INSTANCE_NOT_READY = 0x8;
constexpr uint32_t PLG_INSTANCE_OBJECT_RELEASED = 0x4;

struct PluginInstanceRecord {
  uint32_t flags;                    // PLG_INSTANCE_*
  intptr_t handle;                   // what the module's functions are called with
  NavPluginRecord* module;           // the module that serves it (the placeholder: none)
  PluginScriptObject* scriptObject;  // made on first use by the module, else 0
};

// A plug-in object's internal value.
struct PluginObjectValue {
  NavRegistry* store;
  PluginScriptObject* record;
};

// The instance of an element's embedded item: the plug-in manager's, which the embedding installs
// as this lookup (none installed: no element has an instance). 0 with the instance, 0 with null when
// the element has none, -2 while the element is still open in the parser.
typedef int32_t (*PluginInstanceLookup)(FrameRecord* frame, ArenaHandle element, PluginInstanceRecord** out);
void Plg_SetInstanceLookup(PluginInstanceLookup lookup);

// Fills the plug-in class (its hooks and its call entry) into the script host's record.
void Plg_InitPluginClass(ScriptHost* host);
// A plug-in object for a script object record (what a module hands out as a PLG_VALUE_OBJECT): 1
// with *out holding one reference, or 0 with the error state.
int32_t Plg_NewPluginObject(JsContext* context, NavRegistry* store, PluginScriptObject* record, JsObjectHandle* out);

// The class hooks.
int32_t Plg_ClassGet(JsContext* context, JsObjectHandle object, JsAtomRef atom, int32_t flags, JsValue* out);
int32_t Plg_ClassPut(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsValue* value,
                     uint32_t attributes);
int32_t Plg_ClassAttributes(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t out[2]);
int32_t Plg_ClassHas(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t zero);
void Plg_ClassFinalize(JsRuntime* runtime, JsObjectHandle object);
// A method call: this is the element or the plug-in object, the function's private word its entry.
int32_t Plg_CallMethod(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);

// 1 when the object is a plug-in object whose record is not released (*store and *record set).
int32_t Plg_IsPluginObject(JsRuntime* runtime, JsObjectHandle object, NavRegistry** store, PluginScriptObject** record);
// The plug-in instance of an embed element, or of an object element that shows plug-in content: 1
// with it; 0 none; -2 the element is still open in the parser.
int32_t Plg_FindInstance(JsContext* context, JsObjectHandle element, NavRegistry** store, PluginInstanceRecord** instance);
// The instance's script object record: 0; -2 not ready; -5 no script interface (the placeholder
// module, or the module made none); -6 the module's query failed.
int32_t Plg_GetScriptObject(NavRegistry* store, PluginInstanceRecord* instance, PluginScriptObject** out);
// A name's value: 0; -5 no entry of the name; else the plug-in's result (or -6, the error state set).
int32_t Plg_GetProperty(NavRegistry* store, PluginInstanceRecord* instance, PluginScriptObject* object,
                        JsContext* context, Atom name, JsValue* out);
// A name's write; with attributes, only the name's attributes (1 a method, 32 a property). A method
// name takes the write and nothing changes. 0; -5 no entry; else the plug-in's result, acted on.
int32_t Plg_SetProperty(NavRegistry* store, PluginInstanceRecord* instance, PluginScriptObject* object,
                        JsContext* context, Atom name, const JsValue* value, int32_t* attributes);
// The entry's get or set function for the instance: the plug-in's result.
int32_t Plg_ReadProperty(NavRegistry* store, PluginInstanceRecord* instance, intptr_t instanceData,
                         const PluginEntry* entry, PluginValue* out);
int32_t Plg_WriteProperty(NavRegistry* store, PluginInstanceRecord* instance, intptr_t instanceData,
                          const PluginEntry* entry, const char* text);
// The element's plug-in property (HTMLEmbedElement and HTMLObjectElement objects): 1 with the
// value; 0 when the plug-in has no such property (the host goes on with its other lookups) or the
// script yields or failed.
int32_t Plg_ElementGet(JsEnvironment* environment, JsContext* context, JsObjectHandle element, Atom name, JsValue* out);
// The element's plug-in write: 1 taken (or attributes answered); 0 not the plug-in's; -2 not yet
// (the instance is not ready or the element still open: the write is to be made again).
int32_t Plg_ElementSet(JsEnvironment* environment, JsContext* context, JsObjectHandle element, Atom name,
                       const JsValue* value, int32_t* attributes);
