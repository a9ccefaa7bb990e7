// Event listeners and handler properties: the registrations of a window, document or element, kept
// as child records of the node's item in the frame's item store (markup/items/item_store.h).
// Listener entries are the store's handler records (their halfword flags: 4 the entry holds a
// function, 8 capture phase; the function in the record's script word, 0 after removal, the name
// atom only for user events); handler entries are its keyed strings under the event kind, holding
// the attribute's script text until it is compiled, then the function. The item's
// ITEM_WAITS_FOR_SCRIPT flag marks that it holds a registration with a function.
//
// A registered function holds no reference of its own: the collector reaches it from the object
// of the node (or the window) whose item holds the entry (Dom_MarkRegistrations, called from the
// bound objects' mark hook), so a listener lives exactly as long as the node's object, and a
// function that closes over its own detached node goes with that node. One thread.
#pragma once

#include <cstdint>

#include "dom/script_window.h"
#include "foundation/heap/arena.h"
#include "markup/tree/host_class_id.h"
#include "script/js_class.h"
#include "script/js_value.h"

struct JsContext;
struct ItemStore;
struct DocumentRecord;

// The event kind of a type name. With onPrefix the name must be at least 2 bytes and begin with
// "on" (else -1), and the prefix is taken off the caller's name. A name that is no kind's, and the
// kinds without an event module, give 33 (user): the caller keeps the name with the entry.
int32_t Dom_EventKindOfName(const char** name, int32_t* length, int32_t onPrefix);

// The registration item of a window (its document root's), a document or an element: 1 with the
// store and item (both null when the node takes none), 0 for other objects (no item). A window
// whose document is not HTML raises NOT_SUPPORTED_ERR and gives -5; without lookupOnly the item is
// made when missing, and a failure to make it gives -6 with the context in the error state.
int32_t Dom_GetListenerItem(JsContext* context, JsObjectHandle object, int32_t lookupOnly, ItemStore** store,
                            ArenaHandle* item, DocumentRecord** document, ArenaHandle* node);

// 1 when the registration exists afterwards or the object holds none; 0 on failure.
int32_t Dom_AddListener(JsContext* context, JsObjectHandle object, JsObjectHandle function, int32_t kind,
                        const char* name, int32_t length, int32_t capture);
// 0, or Dom_GetListenerItem's refusal.
int32_t Dom_RemoveListener(JsContext* context, JsObjectHandle object, JsObjectHandle function, int32_t kind,
                           const char* name, int32_t length, int32_t capture);
// Reads (get 1) or writes a handler property of the kind: 1 done, 0 for kind -1, a refusal or a
// failure (the context in the error state). Objects that hold no registrations read null and take
// writes without effect.
// The body's onload attribute text, copied into *out (Mem_Free it): its length, 0 and no copy when
// the body has none, -6 out of memory.
int32_t Dom_BodyOnloadText(DocTree* tree, char** out);
// Clears the window's load handler entry: a body's onload attribute parsed after a script set
// window.onload takes its place.
void Dom_ClearWindowLoadEntry(ScriptWindow* window);
int32_t Dom_HandlerProperty(JsContext* context, JsObjectHandle object, HostClassId classId, int32_t kind,
                            JsValue* value, int32_t get);

// The collector's side of the registrations of a node (the document root for the window): marks
// every function its listener and handler entries hold. Makes nothing; call from a mark hook.
void Dom_MarkRegistrations(JsRuntime* runtime, ScriptWindow* window, ArenaHandle node);
// The node's object has been collected (a node outside the document): its entries let go of their
// functions, which go in the same collection, so that no entry names a freed function.
void Dom_ForgetRegistrations(ScriptWindow* window, ArenaHandle node);

// The listener method bodies, shared by nodes and the window.
int32_t Dom_AddEventListenerBody(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                                 JsValueStack* stack);
int32_t Dom_RemoveEventListenerBody(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                                    JsValueStack* stack);
int32_t Dom_AttachEventBody(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                            JsValueStack* stack);
int32_t Dom_DetachEventBody(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                            JsValueStack* stack);
