// Plug-in script objects.
#include "dom/plugin_objects.h"

#include <cstring>

#include "dom/dom_nodes.h"
#include "dom/dom_properties.h"
#include "dom/host_classes.h"
#include "dom/script_window.h"
#include "browser/browser.h"
#include "browser/services/script_host.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "markup/tree/host_class_id.h"
#include "script/jsb_eval.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

// Lets scripts read, write and call what a plug-in exposes, either through the embed or object
// element showing it or through a script object that stands for a plug-in's record. Element access
// goes from Plg_FindInstance to Plg_GetScriptObject, while class hooks take the record out of the
// object's own value; both then meet in Plg_GetProperty and Plg_SetProperty, which search the
// record's entry table by atom. A method read yields a function carrying its entry, and
// Plg_CallMethod later checks that entry against the call's this. The lookup below must be set
// before an element can answer.
PluginInstanceLookup g_lookup = nullptr;

// A linear search by atom identity, so of two entries with the same name the first wins; a null
// object finds nothing. The address returned matters beyond the lookup: MethodFunction uses it as
// binding key and as the function's private word, so an entry must not move while such a function
// exists.
PluginEntry* FindEntry(PluginScriptObject* object, Atom name) {
  for (int32_t i = 0; object && i < object->entryCount; i++)
    if (object->entries[i].name == name) return &object->entries[i];
  return nullptr;
}

// A plug-in's answer other than success, acted on: -2 yields, -3 suspends, anything else stops the
// script.
void ActOnFailure(JsContext* context, int32_t result) {
  if (result == -2) Js_RequestYield(context);
  else if (result == -3) Js_RequestSuspend(context);
  else Js_SetErrorState(context);
}

// A text handle's bytes as a new script string (the handle freed): false when out of memory.
bool TextValue(MemHandle text, JsValue* out) {
  // Pinned while the new string is made: the handle's block may move.
  const char* bytes = text ? static_cast<const char*>(Mem_Lock(text)) : "";
  // The length comes from strlen, so the text ends at its first NUL; a null handle gives the empty
  // string rather than a failure.
  JsString s = Js_NewString(bytes, static_cast<int32_t>(strlen(bytes)));
  // The handle is given up before the result is tested, so it is released when the string could
  // not be made too.
  if (text) {
    Mem_Unlock(text);
    Mem_FreeHandle(text);
  }
  if (!s) return false;
  Js_SetStringValue(out, s);
  return true;
}

// A plug-in value of the types every answer may have as a script value; objects and script text
// come only as call results and read as undefined here (what they hold is released). False when out
// of memory.
bool PlainValue(JsRuntime* runtime, const PluginValue& value, JsValue* out) {
  switch (value.type) {
    case PLG_VALUE_NULL: Js_SetTag(out, JS_TAG_NULL); return true;
    case PLG_VALUE_BOOLEAN: Js_SetBoolean(out, value.payload ? 1 : 0); return true;
    // Keeps the low 32 bits of the payload as a signed integer.
    case PLG_VALUE_INTEGER: Js_SetInt(out, static_cast<int32_t>(value.payload)); return true;
    case PLG_VALUE_TEXT: return TextValue(reinterpret_cast<MemHandle>(value.payload), out);
    case PLG_VALUE_OBJECT:
      // The plug-in's answer carries a reference of its own; since the object isn't passed on, it
      // is dropped here or the object would stay alive.
      if (value.payload) Js_AddObjectRef(runtime, static_cast<JsObjectHandle>(value.payload), -1);
      break;
    case PLG_VALUE_SCRIPT:
      if (value.payload) Mem_FreeHandle(reinterpret_cast<MemHandle>(value.payload));
      break;
    default: break;
  }
  Js_SetTag(out, JS_TAG_UNDEFINED);
  return true;
}

// The record pair behind a plug-in object, or null for any other object. Both the class id and the
// value's tag must match before the value word is treated as a pointer. A released record still
// comes back from here; Plg_IsPluginObject is what filters those.
const PluginObjectValue* ObjectValueOf(JsRuntime* runtime, JsObjectHandle object) {
  const JsObject* o = object ? Js_ObjectRecord(runtime, object) : nullptr;
  if (!o || !o->hooks || o->hooks->classId != PLG_CLASS_ID || !Js_ObjectValueHasTag(o, PLG_OBJECT_TAG)) return nullptr;
  return reinterpret_cast<const PluginObjectValue*>(Js_ObjectValueW1(o));
}

// The method's function object, made on first use in the window and kept by its bindings: its
// call goes to Plg_CallMethod with the entry as its private word.
bool MethodFunction(JsContext* context, PluginEntry* entry, JsValue* out) {
  JsRuntime* runtime = context->runtime;
  ScriptWindow* window = Host_ContextWindow(context);
  // A window with an owner uses the owner's bindings and environment, so the method's function is
  // made and found there.
  if (window && window->owner) window = window->owner;
  if (!window || !window->host || !window->environment) {
    Js_SetErrorState(context);
    return false;
  }
  // The entry's address is the key, so reading the same method twice in a window gives the same
  // function object, and script comparisons of the two hold.
  const HostBindingKey key{HOST_BIND_METHOD, 0, {reinterpret_cast<intptr_t>(entry)}};
  JsObjectHandle function = Host_FindBinding(window, &key);
  if (!function) {
    function = Js_NewNativeFunction(context, window->environment->holder, JS_LEVEL_LIBRARY, 0, 0,
                                    &window->host->pluginCall.tail, reinterpret_cast<intptr_t>(entry), false);
    if (!function) {
      Js_SetErrorState(context);
      return false;
    }
    // The binding is made before the creation reference is dropped: with the binding in place the
    // function survives the release, and when binding fails the same release lets go of it.
    const bool bound = Host_InsertBinding(window, &key, function, -1) != 0;
    Js_AddObjectRef(runtime, function, -1);  // the binding keeps its own
    if (!bound) {
      Js_SetErrorState(context);
      return false;
    }
  }
  Js_MakeObjectValue(out, runtime, function);
  return true;
}

// The plug-in behind a call's this: an element's instance, or a plug-in object's record.
bool CallTarget(JsContext* context, JsObjectHandle self, PluginScriptObject** record) {
  *record = nullptr;
  NavRegistry* store = nullptr;
  // A plug-in object already names its record; an element has to go through its instance, which
  // may create the script object on this first use.
  if (Plg_IsPluginObject(context->runtime, self, &store, record)) return true;
  PluginInstanceRecord* instance = nullptr;
  if (Plg_FindInstance(context, self, &store, &instance) != 1) return false;
  return Plg_GetScriptObject(store, instance, record) == 0;
}

}  // namespace

// Until a lookup is set, Plg_FindInstance finds no instance for any element, and element
// properties fall to their other lookups.
void Plg_SetInstanceLookup(PluginInstanceLookup lookup) { g_lookup = lookup; }

// Fills in the host's class hooks and its method call record. Objects and functions made later
// hold pointers to these two members of the host, so this has to run before the first of them is
// made, and the host has to stay in place while they exist.
void Plg_InitPluginClass(ScriptHost* host) {
  // Plug-in objects name themselves "Object", as the runtime's plain objects do.
  JsClassHooks hooks = Js_MakeDefaultClass(PLG_CLASS_ID, Js_ObjectClassName);
  hooks.typeofName = Js_DefaultTypeofName;
  hooks.getProperty = Plg_ClassGet;
  hooks.putProperty = Plg_ClassPut;
  hooks.getAttributes = Plg_ClassAttributes;
  hooks.hasProperty = Plg_ClassHas;
  hooks.deleteProperty = Js_DefaultDeleteProperty;
  hooks.defaultValue = Js_DefaultToPrimitive;
  hooks.nextProperty = Js_DefaultNextProperty;
  hooks.finalize = Plg_ClassFinalize;
  host->pluginClass = hooks;
  host->pluginCall = JsNativeMethod{Js_MaterialiseMethod, {"", 0, JS_ATTR_DONTENUM, "", Plg_CallMethod, 0, 0}};
}

// Makes a script object for the record and returns 1, or 0 with the context's error state. The
// object owns the small store and record pair, which Plg_ClassFinalize frees; the record itself is
// not owned.
int32_t Plg_NewPluginObject(JsContext* context, NavRegistry* store, PluginScriptObject* record, JsObjectHandle* out) {
  *out = 0;
  ScriptWindow* window = Host_ContextWindow(context);
  // Allocated ahead of the object, so running out of memory here leaves no half-made object
  // behind; if the object fails instead, the pair is freed below.
  auto* value = static_cast<PluginObjectValue*>(Mem_Alloc(static_cast<int32_t>(sizeof(PluginObjectValue))));
  // An object like the window's plain objects (their prototype), of the plug-in class.
  const JsObjectHandle object = window && window->host && window->environment && value
                                    ? Js_NewObjectLike(context, window->environment->holder, JS_LEVEL_SCRIPT)
                                    : 0;
  if (!object) {
    if (value) Mem_Free(value);
    Js_SetErrorState(context);
    return 0;
  }
  *value = PluginObjectValue{store, record};
  // A non-zero object implies that window and host were present. The class and the tagged value
  // are both needed before ObjectValueOf recognises the object.
  Js_SetObjectClass(context->runtime, object, &window->host->pluginClass);
  JsValue inner{PLG_OBJECT_TAG, reinterpret_cast<intptr_t>(value), 0, 0};
  Js_SetObjectValue(context->runtime, object, &inner);
  *out = object;
  return 1;
}

// Gives 1 with the store and record, or 0 with both null. A record marked released counts as no
// plug-in object, so the class hooks and method calls stop reaching it.
int32_t Plg_IsPluginObject(JsRuntime* runtime, JsObjectHandle object, NavRegistry** store, PluginScriptObject** record) {
  *store = nullptr;
  *record = nullptr;
  const PluginObjectValue* value = ObjectValueOf(runtime, object);
  if (!value || !value->record || (value->record->flags & PLG_OBJECT_RELEASED)) return 0;
  *store = value->store;
  *record = value->record;
  return 1;
}

// Finds the plug-in instance an element shows: 1 with store and instance set, 0 when there is
// none, -2 when it is too early to tell and the caller should ask again.
int32_t Plg_FindInstance(JsContext* context, JsObjectHandle element, NavRegistry** store, PluginInstanceRecord** instance) {
  *store = nullptr;
  *instance = nullptr;
  JsRuntime* runtime = context->runtime;
  if (!element || !Host_IsHostObject(runtime, element)) return 0;
  const HostClassId classId = Host_GetClassId(runtime, element);
  if (classId != HOST_CLASS_HTMLEmbedElement && classId != HOST_CLASS_HTMLObjectElement) return 0;
  ScriptWindow* window = Host_GetObjectWindow(runtime, element);
  const ArenaHandle node = window ? Dom_ObjectNode(runtime, element) : 0;
  FrameRecord* frame = window ? window->frame : nullptr;
  if (!node || !frame || !g_lookup || !window->host || !window->host->browser) return 0;
  // An element whose node is still open is not complete yet, so the answer is "later" instead of
  // "none"; a 0 here would let the script see the property as missing.
  if (window->documentRecord && Dom_IsNodeOpen(window->documentRecord, node)) return -2;
  // An object element answers only while it shows plug-in content: the manager gives it an
  // instance then and only then.
  PluginInstanceRecord* found = nullptr;
  const int32_t r = g_lookup(frame, node, &found);
  if (r == -2) return -2;
  // Results other than 0 and -2 are folded into "no instance", without an error for the script.
  if (r != 0 || !found) return 0;
  *store = &window->host->browser->navigator;
  *instance = found;
  return 1;
}

// Gives the instance's script object, asking the module for it on first use and keeping it on the
// instance. Returns 0 with the object, -2 while the instance is not ready, -5 when there is no
// script interface, -6 when the module's query fails. Failures are not remembered, so the next
// access asks again.
int32_t Plg_GetScriptObject(NavRegistry* store, PluginInstanceRecord* instance, PluginScriptObject** out) {
  *out = nullptr;
  if ((instance->flags & PLG_INSTANCE_STATE_MASK) == PLG_INSTANCE_NOT_READY) return -2;
  // The store's placeholder module stands in for a real one and is treated like no module.
  if (!instance->module || instance->module == &store->placeholder) return -5;
  if (!instance->scriptObject) {
    PluginScriptObject* made = nullptr;
    if (!instance->module->query) return -5;
    const intptr_t r = instance->module->query(instance->handle, PLG_QUERY_SCRIPT_OBJECT, reinterpret_cast<intptr_t>(&made));
    if (r != 0) return -6;
    if (!made) return -5;
    // The link back to the instance is needed by the class hooks and Plg_CallMethod, which start
    // from the record and take the plug-in's handle from its instance.
    made->instance = instance;
    instance->scriptObject = made;
  }
  *out = instance->scriptObject;
  return 0;
}

// The answer is cleared first, so an entry without a getter, or a getter that writes nothing,
// leaves a defined value of type 0.
int32_t Plg_ReadProperty(NavRegistry*, PluginInstanceRecord* instance, intptr_t instanceData, const PluginEntry* entry,
                         PluginValue* out) {
  *out = PluginValue{0, 0};
  (void)instance;
  return entry->get ? entry->get(instanceData, entry->name, out) : 0;
}

// An entry without a setter reports success and the text is dropped.
int32_t Plg_WriteProperty(NavRegistry*, PluginInstanceRecord* instance, intptr_t instanceData, const PluginEntry* entry,
                          const char* text) {
  (void)instance;
  return entry->set ? entry->set(instanceData, entry->name, text) : 0;
}

// Returns -5 for a name the plug-in does not have, which leaves the context untouched. Other
// non-zero results have already been acted on in the context, so callers need only report that
// nothing was produced.
int32_t Plg_GetProperty(NavRegistry* store, PluginInstanceRecord* instance, PluginScriptObject* object,
                        JsContext* context, Atom name, JsValue* out) {
  PluginEntry* entry = FindEntry(object, name);
  if (!entry) return -5;
  if (entry->kind == PLG_ENTRY_METHOD) return MethodFunction(context, entry, out) ? 0 : -6;
  PluginValue value{0, 0};
  const int32_t r = Plg_ReadProperty(store, instance, instance->handle, entry, &value);
  if (r != 0) {
    ActOnFailure(context, r);
    return r;
  }
  if (!PlainValue(context->runtime, value, out)) {
    Js_SetErrorState(context);
    return -6;
  }
  return 0;
}

// Works in two modes. With attributes given it only reports them for the name and does not touch
// value, which Plg_ClassAttributes passes as null; otherwise it converts the value to text and
// hands it to the plug-in. -5 means the name is unknown in both modes.
int32_t Plg_SetProperty(NavRegistry* store, PluginInstanceRecord* instance, PluginScriptObject* object,
                        JsContext* context, Atom name, const JsValue* value, int32_t* attributes) {
  const PluginEntry* entry = FindEntry(object, name);
  if (!entry) return -5;
  if (attributes) {
    *attributes = entry->kind == PLG_ENTRY_METHOD ? 1 : 32;
    return 0;
  }
  if (entry->kind == PLG_ENTRY_METHOD) return 0;  // taken, nothing written
  JsString s = Js_ToStringHandle(value);
  if (!s) {
    Js_SetErrorState(context);
    return -6;
  }
  // A NUL-terminated copy: the plug-in's call may run anything.
  const int32_t length = Js_GetStringLength(s);
  // One byte more than the string for the terminator: "abc" takes 4 bytes.
  char* text = static_cast<char*>(Mem_Alloc(length + 1));
  if (text) {
    memcpy(text, Js_GetStringChars(s), static_cast<size_t>(length));
    text[length] = 0;
  }
  // The copy no longer depends on the string, so its reference is dropped before the allocation is
  // tested, covering both outcomes.
  Js_AddStringRef(s, -1);
  if (!text) {
    Js_SetErrorState(context);
    return -6;
  }
  const int32_t r = Plg_WriteProperty(store, instance, instance->handle, entry, text);
  Mem_Free(text);
  if (r != 0) ActOnFailure(context, r);
  return r;
}

// Property read on an embed or object element: 1 when a value was produced, else 0. A 0 may also
// mean that a yield, suspend or error was requested in the context.
int32_t Plg_ElementGet(JsEnvironment*, JsContext* context, JsObjectHandle element, Atom name, JsValue* out) {
  NavRegistry* store = nullptr;
  PluginInstanceRecord* instance = nullptr;
  const int32_t found = Plg_FindInstance(context, element, &store, &instance);
  PluginScriptObject* object = nullptr;
  // When no instance was found, r takes that 0 and object stays null, which is why the test below
  // checks the object as well as r.
  const int32_t r = found == 1 ? Plg_GetScriptObject(store, instance, &object) : found;
  if (r == -2) {
    Js_RequestYield(context);
    return 0;
  }
  if (r != 0 || !object) return 0;  // no script interface: the element's other lookups go on
  return Plg_GetProperty(store, instance, object, context, name, out) == 0 ? 1 : 0;
}

// Property write, or attribute query, on an element. Unlike the read it passes -2 back without
// requesting the yield itself.
int32_t Plg_ElementSet(JsEnvironment*, JsContext* context, JsObjectHandle element, Atom name, const JsValue* value,
                       int32_t* attributes) {
  NavRegistry* store = nullptr;
  PluginInstanceRecord* instance = nullptr;
  const int32_t found = Plg_FindInstance(context, element, &store, &instance);
  PluginScriptObject* object = nullptr;
  const int32_t r = found == 1 ? Plg_GetScriptObject(store, instance, &object) : found;
  if (r == -2) return -2;  // the writer asks again later
  if (r != 0 || !object) return 0;
  const int32_t written = Plg_SetProperty(store, instance, object, context, name, value, attributes);
  // Only an unknown name goes on to the element's other lookups. A failed write counts as taken,
  // because its failure is already in the context and storing the value elsewhere would hide it.
  return written == -5 ? 0 : 1;
}

// ---- Class hooks ----

int32_t Plg_ClassGet(JsContext* context, JsObjectHandle object, JsAtomRef atom, int32_t, JsValue* out) {
  NavRegistry* store = nullptr;
  PluginScriptObject* record = nullptr;
  if (!Plg_IsPluginObject(context->runtime, object, &store, &record) || !record->instance) return 0;
  return Plg_GetProperty(store, record->instance, record, context, atom, out) == 0 ? 1 : 0;
}

// Looks at the entry table alone, so it needs no instance, unlike the get and put hooks.
int32_t Plg_ClassHas(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t) {
  NavRegistry* store = nullptr;
  PluginScriptObject* record = nullptr;
  if (!Plg_IsPluginObject(context->runtime, object, &store, &record)) return 0;
  return FindEntry(record, atom) ? 1 : 0;
}

int32_t Plg_ClassPut(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsValue* value, uint32_t) {
  NavRegistry* store = nullptr;
  PluginScriptObject* record = nullptr;
  if (!Plg_IsPluginObject(context->runtime, object, &store, &record) || !record->instance) return 1;
  const int32_t r = Plg_SetProperty(store, record->instance, record, context, atom, value, nullptr);
  // Unknown names give 1 as well, with nothing stored by this hook; 0 is left for writes whose
  // failure was put in the context.
  return r == 0 || r == -5 ? 1 : 0;
}

int32_t Plg_ClassAttributes(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t out[2]) {
  out[0] = out[1] = 0;
  NavRegistry* store = nullptr;
  PluginScriptObject* record = nullptr;
  if (!Plg_IsPluginObject(context->runtime, object, &store, &record) || !record->instance) return -5;
  int32_t attributes = 0;
  // The null value is allowed because the attributes pointer selects the query mode, which returns
  // before the value is read.
  if (Plg_SetProperty(store, record->instance, record, context, atom, nullptr, &attributes) != 0) return -5;
  out[0] = attributes;
  return 0;
}

// Runs when the script object dies. The record is marked, not freed, since this object does not
// own it; the instance is marked too, and only the pair allocated by Plg_NewPluginObject is freed.
void Plg_ClassFinalize(JsRuntime* runtime, JsObjectHandle object) {
  const JsObject* o = object ? Js_ObjectRecord(runtime, object) : nullptr;
  if (!o || !Js_ObjectValueHasTag(o, PLG_OBJECT_TAG)) return;
  auto* value = reinterpret_cast<PluginObjectValue*>(Js_ObjectValueW1(o));
  if (!value) return;
  if (PluginScriptObject* record = value->record) {
    record->flags |= PLG_OBJECT_RELEASED;
    if (record->instance) record->instance->flags |= PLG_INSTANCE_OBJECT_RELEASED;
  }
  Mem_Free(value);
}

// ---- Method calls ----

int32_t Plg_CallMethod(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  const int32_t count = static_cast<int32_t>(stack->top - stack->base);
  // Every argument as text first (converted in place on the stack, which keeps the strings); a
  // failed conversion ends the call.
  JsString strings[32];
  // Arguments past the 32nd are neither converted nor passed on.
  const int32_t taken = count < 32 ? count : 32;
  // Counts the pointer array plus each text with its terminator, in 64 bits so the sum cannot
  // wrap. With 8-byte pointers, "ab" and "c" need 16 + 3 + 2 = 21 bytes.
  int64_t bytes = static_cast<int64_t>(sizeof(char*)) * taken;
  for (int32_t i = 0; i < taken; i++) {
    strings[i] = Js_ArgToString(context, stack, i);
    if (!strings[i]) return 0;
    bytes += Js_GetStringLength(strings[i]) + 1;
  }
  // The target is looked up after the conversions because converting an object can run script,
  // which may change what this stands for.
  PluginScriptObject* record = nullptr;
  const JsObject* f = function ? Js_ObjectRecord(runtime, function) : nullptr;
  PluginEntry* entry = f ? reinterpret_cast<PluginEntry*>(Js_ObjectValueW1(f)) : nullptr;
  // The owner test stops a method taken from one plug-in object from running against another's
  // instance: such a call gives undefined and does not reach the plug-in.
  if (!CallTarget(context, thisObject, &record) || !entry || entry->owner != record || !record->instance ||
      entry->kind != PLG_ENTRY_METHOD || !entry->call) {
    Js_ReturnUndefined(context);
    return 0;
  }
  // One fixed block: the pointers, then the NUL-terminated texts.
  char* block = bytes <= INT32_MAX ? static_cast<char*>(Mem_Alloc(static_cast<int32_t>(bytes ? bytes : 1))) : nullptr;
  if (!block) {
    Js_SetErrorState(context);
    return 0;
  }
  // The pointers sit at the start of the block, where they are aligned; the texts need no
  // alignment and follow.
  char** arguments = reinterpret_cast<char**>(block);
  char* text = block + sizeof(char*) * taken;
  for (int32_t i = 0; i < taken; i++) {
    const int32_t length = Js_GetStringLength(strings[i]);
    memcpy(text, Js_GetStringChars(strings[i]), static_cast<size_t>(length));
    text[length] = 0;
    arguments[i] = text;
    text += length + 1;
  }
  PluginValue value{0, 0};
  const int32_t r = entry->call(record->instance->handle, taken, arguments, &value);
  // The argument texts last only for the duration of the call, so a plug-in that wants them later
  // must copy them.
  Mem_Free(block);
  if (r != 0) {
    ActOnFailure(context, r);
    return 0;
  }
  if (value.type == PLG_VALUE_SCRIPT) {
    // The returned text runs as script in the caller's scope; its value is the call's.
    const MemHandle source = reinterpret_cast<MemHandle>(value.payload);
    const char* bytesOf = source ? static_cast<const char*>(Mem_Lock(source)) : "";
    // The handle stays locked until the evaluation ends, since the script is read from its block.
    Jsb_EvalTextInCaller(context, function, bytesOf, static_cast<int32_t>(strlen(bytesOf)));
    if (source) {
      Mem_Unlock(source);
      Mem_FreeHandle(source);
    }
    return 0;
  }
  if (value.type == PLG_VALUE_OBJECT && value.payload) {
    const JsObjectHandle object = static_cast<JsObjectHandle>(value.payload);
    // The object goes to the context before the plug-in's reference is dropped; the other way
    // round, that reference could be the last one.
    Js_ReturnObject(context, object);
    Js_AddObjectRef(runtime, object, -1);  // the reference the plug-in gave
    return 0;
  }
  if (value.type == PLG_VALUE_TEXT) {
    const MemHandle text = reinterpret_cast<MemHandle>(value.payload);
    const char* bytesOf = text ? static_cast<const char*>(Mem_Lock(text)) : "";
    Js_ReturnNewString(context, bytesOf, static_cast<int32_t>(strlen(bytesOf)));
    if (text) {
      Mem_Unlock(text);
      Mem_FreeHandle(text);
    }
    return 0;
  }
  JsValue result;
  // Text, script and non-null objects were dealt with above, so what remains cannot run out of
  // memory and the result needs no test. An object answer with a null payload becomes undefined
  // here.
  PlainValue(runtime, value, &result);  // makes no string here
  Js_ReturnValue(context, &result);
  return 0;
}
