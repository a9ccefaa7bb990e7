// Window proxies and the cross-window checks: how the window of another frame is seen from a
// window (a proxy that forwards every operation to that frame's current global object), and the rule
// that decides whether a script of one window may touch an object of another: same window record or
// frame, or one origin; across origins only the names of the allow lists below. A refusal throws an
// Error "operation is inhibited" in the calling context.
//
// One thread; a proxy holds its frame's window record, so it answers "closed" after the frame went.
#pragma once

#include <cstdint>

#include "dom/host_classes.h"

// Modes of the check.
enum : int32_t {
  HOST_CHECK_GENERIC = 0,  // put, delete, define, has-own
  HOST_CHECK_READ = 1,     // reading a property
  HOST_CHECK_METHOD = 2,   // reading a method
};
constexpr HostClassId HOST_CLASS_LOCATION = 2;  // group 0

// 1 when a script of the calling window may reach the named property or method of an object of the
// target window, with the object's class; 0 refused.
int32_t Host_CheckCrossWindow(const ScriptWindow* caller, const ScriptWindow* target, HostClassId classId,
                              const char* name, int32_t length, int32_t mode);

// The receiver check of a class group's methods: 1 when the receiver is a host object of the group
// and the calling window may reach its window (or the cross-window allow list lets the method
// through); otherwise a TypeError, or "operation is inhibited", is thrown and the answer is 0.
int32_t Host_CheckGroupReceiver(JsContext* context, JsObjectHandle receiver, int32_t group,
                                const HostMethodEntry* method);
// The window object of a frame as seen from window: its own global for its own frame, else a proxy
// of that frame's window record. 1 with the value, 0 out of memory (the context's error state).
int32_t Host_GetWindowObject(ScriptWindow* window, JsContext* context, FrameRecord* frame, JsValue* out);
// The window proxy of another frame's window record as seen from window (binding kind 1), made once
// and then found again; while the binding lives it holds one reference of the record. The proxy, and
// its value in *out when given; 0 with the context's error state.
JsObjectHandle Host_GetWindowProxy(JsContext* context, ScriptWindow* window, ArenaHandle record, JsValue* out);
// The current global object behind a proxy: 0 with it, -2 wait (the frame shows no document yet
// but loads one or has a navigation queued; the context is asked to yield), -1 gone (the frame
// went, or it shows no document that runs script), -6 out of memory.
int32_t Host_ResolveWindowProxy(JsContext* context, JsObjectHandle proxy, JsObjectHandle* out);
// The object a host method runs on when it is called on receiver: a window proxy stands for its
// frame's current window object (parent.setTimeout from a child sets the parent's timer), anything
// else for itself. 1 with *receiver set; 0 when a proxy cannot be resolved: its window went
// (TypeError) or out of memory (the context's error state).
int32_t Host_ResolveMethodReceiver(JsContext* context, JsObjectHandle* receiver);
// The hooks of the proxy class record (filled into the host's records at start).
void Host_InitProxyHooks(JsClassHooks* hooks);
// A value stored into a host object of window: a window (its global or a proxy of it) becomes that
// window as window sees it, its own global for its own frame, else its proxy. 1 (value rewritten
// or left), 0 out of memory (the context's error state), -2 while window's frame has no current
// load (a yield requested: the write is asked again at the resumption).
int32_t Host_StoreWindowAs(JsContext* context, ScriptWindow* window, JsValue* value);

// ---- The hooks of the host's class records ----
// Bound and plain host objects: own (expando) properties first, then the class properties of the
// object's group through their handlers, then the named and indexed items of collections,
// documents, forms and the window. A class property reports HOST_ATTR_CLASS_PROPERTY (plus
// read-only and the typed-assignment bits of its row), which an assignment hands back to the put
// hook: only such a write reaches the property's handler; any other becomes an own property. A
// script of another window passes the cross-window check first (a refusal throws "operation is
// inhibited"); objects whose window went read as empty, and writes to them raise a TypeError.
int32_t Host_GetProperty(JsContext* context, JsObjectHandle object, JsAtomRef atom, int32_t flags, JsValue* out);
int32_t Host_PutProperty(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsValue* value,
                         uint32_t attributes);
int32_t Host_GetAttributes(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t out[2]);
int32_t Host_HasProperty(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t ownOnly);
// Only own properties can be deleted; another window needs the check's leave.
int32_t Host_DeleteProperty(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsClassHooks* hooks);
// The engine's in-place update of an own value (x.n++), for the running window's live objects and
// names that are neither class properties nor indexes the object takes; -10 leaves the update to a
// read and a put through the hooks.
int32_t Host_OwnOperation(JsContext* context, JsObjectHandle object, JsAtomRef atom, JsModifyFn fn, void* fnContext,
                          JsValue* out);
int32_t Host_DefineGetterSetter(JsContext* context, JsObjectHandle object, JsAtomRef atom, JsObjectHandle getter,
                                JsObjectHandle setter);
int32_t Host_NextProperty(JsContext* context, JsObjectHandle object, intptr_t iterator[3], JsAtomRef* out);
// Prototype objects: own properties, then the methods of their class (their window's function
// objects), enumerated in table order after the own properties.
int32_t Host_ProtoGet(JsContext* context, JsObjectHandle object, JsAtomRef atom, int32_t flags, JsValue* out);
int32_t Host_ProtoPut(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsValue* value,
                      uint32_t attributes);
int32_t Host_ProtoAttributes(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t out[2]);
int32_t Host_ProtoHas(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t ownOnly);
int32_t Host_ProtoDelete(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsClassHooks* hooks);
int32_t Host_ProtoNextProperty(JsContext* context, JsObjectHandle object, intptr_t iterator[3], JsAtomRef* out);
// Class objects (window.Node): own properties, "prototype" and the named integer constants of the
// class and of the classes it derives from; both stay as they are when written or deleted. Another
// origin's class objects are refused whole.
int32_t Host_ClassGet(JsContext* context, JsObjectHandle object, JsAtomRef atom, int32_t flags, JsValue* out);
int32_t Host_ClassPut(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsValue* value,
                      uint32_t attributes);
int32_t Host_ClassHas(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t ownOnly);
int32_t Host_ClassDelete(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsClassHooks* hooks);
// Window proxies: every operation goes to the frame's current global object, behind the allow
// lists for another origin; a frame that went answers only "closed" (true).
int32_t Host_ProxyGet(JsContext* context, JsObjectHandle proxy, JsAtomRef atom, int32_t flags, JsValue* out);
int32_t Host_ProxyPut(JsContext* context, JsObjectHandle proxy, JsAtomRef atom, const JsValue* value,
                      uint32_t attributes);
int32_t Host_ProxyAttributes(JsContext* context, JsObjectHandle proxy, JsAtomRef atom, intptr_t out[2]);
int32_t Host_ProxyHas(JsContext* context, JsObjectHandle proxy, JsAtomRef atom, intptr_t ownOnly);
int32_t Host_ProxyDelete(JsContext* context, JsObjectHandle proxy, JsAtomRef atom, const JsClassHooks* hooks);
int32_t Host_ProxyDefaultValue(JsContext* context, JsObjectHandle proxy, int32_t hint, int32_t second);
// The object a for-in over the proxy walks: the current global with one more reference (the proxy
// itself, which lists nothing, for another origin or a frame that went).
int32_t Host_ProxyTarget(JsContext* context, JsObjectHandle proxy, JsObjectHandle* out);
int32_t Host_ProxyDefineGetterSetter(JsContext* context, JsObjectHandle proxy, JsAtomRef atom, JsObjectHandle getter,
                                     JsObjectHandle setter);
