// Host classes and object binding: script sees documents, windows and their companions as host
// objects, ordinary objects of the runtime heap whose class record belongs to the script host and
// which carry a HostClassId and a link to a binding record. A window's bindings keep one object per
// bound thing (the hash of binding keys); prototype and class objects follow the class rows of the
// class groups; when the window goes, its objects become detached objects (class 19) that keep
// their identity but lose their properties and prototype.
//
// The class groups (window and host, DOM and HTML, CSS style) are registered by their own
// components; this one answers the registry's questions over whatever groups are registered.
//
// A host object's internal value: tag HOST_OBJECT_TAG, w1 its ScriptWindow, w2 its binding record
// (null for plain objects), w3 the class id in bits 32-47 and its window record handle below. One
// thread; object handles are resolved anew after every allocation.
#pragma once

#include <cstdint>

#include "browser/services/script_host.h"
#include "dom/script_window.h"
#include "markup/tree/doc_types.h"
#include "markup/tree/host_class_id.h"
#include "script/js_class.h"
#include "script/js_value.h"

struct JsContext;
struct JsEnvironment;
struct ItemStore;

constexpr intptr_t HOST_OBJECT_TAG = 1021;

// The class ids of the host class records.
enum : intptr_t {
  HOST_RECORD_CLASS_BOUND = 15,
  HOST_RECORD_CLASS_PROXY = 16,
  HOST_RECORD_CLASS_CLASS = 17,
  HOST_RECORD_CLASS_PROTOTYPE = 18,
  HOST_RECORD_CLASS_DETACHED = 19,
};
// Indexes of ScriptHost::classRecords.
enum : int32_t {
  HOST_HOOKS_BOUND = 0,
  HOST_HOOKS_PLAIN = 1,
  HOST_HOOKS_PROXY = 2,
  HOST_HOOKS_METHOD = 3,
  HOST_HOOKS_CLASS = 4,
  HOST_HOOKS_PROTOTYPE = 5,
  HOST_HOOKS_DETACHED = 6,
};

constexpr HostClassId HOST_CLASS_WINDOW = 13;  // group 0

// A class row: node type (-1 none), parent class id (-1 none), then the bit set over the group's
// class indexes of this class and every class derived from it (three words cover group 1's 81).
struct HostClassRow {
  int32_t nodeType;
  int32_t parentClassId;
  uint32_t bits[3];
};

// A property of a class group: its handler answers 1 when it produced (reading) or stored the value,
// 0 when it declines (a declined write stays a plain property of the object), JS_PUT_PENDING when a
// write cannot be finished yet (the document is busy: the engine asks for it again). A value read holds no
// reference, as a stored property's does not: a fresh string goes in with Js_SetStringValue (which
// drops its creator's reference) and the engine's copy of the value takes its own; a string the
// handler does not own goes in as it stands, its count untouched. (A native method's result is the
// other way round: Js_ReturnString hands the creator's reference to the call's result.)
// A row whose writability depends on the object (HOST_PROPERTY_PER_OBJECT) is asked with reading
// HOST_PROPERTY_QUERY: the handler answers 1 when the object's property takes writes, 0 when it is
// read-only there, and leaves the value alone.
struct HostPropertyEntry;
constexpr int32_t HOST_PROPERTY_QUERY = 2;
typedef int32_t (*HostPropertyHandler)(JsContext* context, ScriptWindow* window, JsObjectHandle object,
                                       HostClassId classId, const HostPropertyEntry* entry, JsValue* value,
                                       int32_t reading);
// The flags of a property row, as the keyword tables give them.
constexpr uint32_t HOST_PROPERTY_WRITABLE = 0x1;
constexpr uint32_t HOST_PROPERTY_READ_ONLY = 0x2;
constexpr uint32_t HOST_PROPERTY_PER_OBJECT = 0x4;  // writability depends on the object
constexpr uint32_t HOST_PROPERTY_TEXT = 0x8;        // assignment converts an object to text first
constexpr uint32_t HOST_PROPERTY_NUMBER = 0x10;     // ... to a number first
constexpr uint32_t HOST_PROPERTY_HIDDEN = 0x20;     // left out of enumeration unless compatible
constexpr uint32_t HOST_PROPERTY_ROW_FLAGS = 0x3f;
// The attribute bit a host object reports for its class properties: an assignment hands it to the
// put hook, which then writes through the property's handler.
constexpr uint32_t HOST_ATTR_CLASS_PROPERTY = JS_ATTR_OWN_ONLY;
// Environment flags the script host reads besides the engine's profiles: reflected image, input,
// option, select and document attributes that old content treats as fixed report read-only; a
// negative maxLength or size of an input, or cols or rows of a text area, is ignored.
constexpr uint32_t HOST_ENV_FIXED_REFLECTIONS = 16;
constexpr uint32_t HOST_ENV_IGNORE_NEGATIVE_SIZES = 32;
struct HostPropertyEntry {
  const char* name;
  int32_t length;
  HostPropertyHandler handler;
  uint32_t flags;           // HOST_PROPERTY_*
  uint32_t classBits[3];    // the classes that have it
};
// A method of a class group: the native row its function objects are made over, and the classes
// whose prototypes have it.
struct HostMethodEntry {
  const JsCtorSpec* method;
  uint32_t classBits[3];
};

// Binding kinds.
enum : uint16_t {
  HOST_BIND_METHOD = 0,
  HOST_BIND_PROXY = 1,
  HOST_BIND_CLASS_OBJECT = 2,
  HOST_BIND_PROTOTYPE = 3,
  HOST_BIND_NODE = 4,
  HOST_BIND_DERIVED = 5,
  HOST_BIND_ATTR = 6,
  HOST_BIND_WINDOW = 7,
  HOST_BIND_SUB_OBJECT = 8,
  HOST_BIND_NAMED_SUB_OBJECT = 9,
  HOST_BIND_ROW_COLLECTION = 10,
  HOST_BIND_NS_COLLECTION = 11,
  HOST_BIND_NAME_COLLECTION = 12,
  HOST_BIND_TEXT_SUB_OBJECT = 13,
  HOST_BIND_GRADIENT = 14,
  HOST_BIND_CANVAS_CONTEXT = 15,  // a canvas element's context object (canvas_binding.h)
};
constexpr uint16_t HOST_BIND_FLAG_ROOT_AS_DOCUMENT = 1;  // kind 4: the document root as document
constexpr int32_t HOST_BINDING_WORDS = 6;

// A binding key: kind, flag and the kind words (pointer-sized; unused words 0). Keys are equal when
// kind, flag and the words are.
struct HostBindingKey {
  uint16_t kind;
  uint16_t flag;
  intptr_t words[HOST_BINDING_WORDS];
};
// A binding record: its key, the object, the hash link, and what the kind keeps beside the key
// (collections: their DomCollection), freed with the record.
struct HostBinding {
  HostBindingKey key;
  JsObjectHandle object;
  HostBinding* link;
  void* state;
};

// Registry (over the registered groups).
// The property or method of that name that the class has, or null.
const HostPropertyEntry* Host_FindProperty(ScriptHost* host, HostClassId classId, const char* name, int32_t length);
const HostMethodEntry* Host_FindMethod(ScriptHost* host, HostClassId classId, const char* name, int32_t length);
void Host_RegisterClassGroup(ScriptHost* host, int32_t group, const HostClassGroup* descriptor);
const HostClassRow* Host_GetClassRow(ScriptHost* host, HostClassId classId);
const char* Host_GetClassName(ScriptHost* host, HostClassId classId);
// 1 when both ids are of one group and the base row's bit set holds the object's class.
int32_t Host_IsInstanceOf(ScriptHost* host, HostClassId base, HostClassId objectClass);
// Fills the host's seven class records.
void Host_InitClassRecords(ScriptHost* host);

// Object queries.
int32_t Host_IsHostObject(JsRuntime* runtime, JsObjectHandle object);  // bound or plain, window open
HostClassId Host_GetClassId(JsRuntime* runtime, JsObjectHandle object);  // -1 for none
// 1 only for the document's all collection of a live window: it reads as undefined to typeof, to
// boolean tests and to == undefined, as old pages expect, while it still answers its items.
int32_t Host_IsUndefinedLike(JsRuntime* runtime, JsObjectHandle object);
ScriptWindow* Host_GetObjectWindow(JsRuntime* runtime, JsObjectHandle object);
// The window and class id of a host object of any record (bound, plain, proxy, class, prototype):
// 1, or 0 (window null, class -1) for a detached object or a value that is no host object.
int32_t Host_GetWindowAndClass(JsRuntime* runtime, JsObjectHandle object, ScriptWindow** window, HostClassId* classId);
// The document record of a bound or plain host object whose window is open, or null.
DocumentRecord* Host_GetBoundWindow(JsRuntime* runtime, JsObjectHandle object);
// The script environment of a host object's window (its global object's), or null.
JsEnvironment* Host_GetEnvironment(JsRuntime* runtime, JsObjectHandle object);
HostBinding* Host_GetBinding(JsRuntime* runtime, JsObjectHandle object);
// 1 with the first two words of the object's binding key when the object is bound by a binding of
// that kind; 0 (the words 0) for another kind, a plain object or a non-host value.
int32_t Host_GetBindingWords(JsRuntime* runtime, JsObjectHandle object, uint16_t kind, intptr_t words[2]);
// The node a bound object stands for or hangs on: a node object's node, an element style object's
// element, an attached Attr's element, a collection's root, a canvas context's canvas; 0 for
// objects of no node.
ArenaHandle Host_GetBoundNode(JsRuntime* runtime, JsObjectHandle object);

// A node object as method bodies use it: its window, the window's document and the node.
struct HostNodeRef {
  ScriptWindow* window;
  DocumentRecord* record;
  DocTree* tree;
  ArenaHandle node;
  HostClassId classId;
};
// 1 with the reference when the object is a live host object bound to a node (binding kind 4) and
// its window has its document; 0 (the reference cleared) otherwise.
int32_t Host_GetNodeAndDocument(JsRuntime* runtime, JsObjectHandle object, HostNodeRef* out);
// The same, only for an object of a Node class.
int32_t Host_GetNodeOfClass(JsRuntime* runtime, JsObjectHandle object, HostNodeRef* out);
// What inserting the object puts into a tree: a node object that is not an Attr stands for its
// node, a DocumentFragment for its children (first and last 0 when it has none). 1, or 0 when the
// object cannot be inserted.
int32_t Host_GetInsertionRange(JsRuntime* runtime, JsObjectHandle object, HostNodeRef* out, ArenaHandle* first,
                               ArenaHandle* last);
// 1 for a window proxy whose frame's record has not died.
int32_t Host_IsLiveProxy(JsRuntime* runtime, JsObjectHandle object);

// The frame of a bound or plain host object (its window record's) or of a window proxy (the other
// frame's), while that record has not died; null otherwise.
FrameRecord* Host_GetObjectFrame(JsRuntime* runtime, JsObjectHandle object);
// The address of the frame's current load (its load entry's URL), or null without one.
Atom Host_GetFrameUrl(const FrameRecord* frame);

// The frame of a host object of any record (its window record's; a proxy's the other frame's)
// while that record has not died; null otherwise.
FrameRecord* Host_GetRecordFrame(JsRuntime* runtime, JsObjectHandle object);
// The frame's current load address, but null when the load was requested unshared (request flag
// REQF_NO_SHARE: its address stands for no document another request may get).
Atom Host_GetFrameUrlUnlessFlagged(const FrameRecord* frame);
// The fragment text of the frame's current load (escaped, without "#"; the load's own handle,
// valid until the frame's next load), or null without one.
MemHandle Host_GetFrameFragment(const FrameRecord* frame);

// The binding words of a collection object after its root node (its window record, the row that
// made it, the selector words): 1 with them, 0 (the words 0) for an object of no collection binding.
int32_t Host_GetCollectionWords(JsRuntime* runtime, JsObjectHandle object, intptr_t words[5]);
// An element object's linked binding, its attributes map: whether it has been made, and its object
// (0 when not).
int32_t Host_HasLinkedBinding(JsRuntime* runtime, JsObjectHandle object);
JsObjectHandle Host_GetLinkedObject(JsRuntime* runtime, JsObjectHandle object);

// Bindings of a window.
JsObjectHandle Host_FindBinding(ScriptWindow* window, const HostBindingKey* key);
// The window's object of a document node under its window record (root 1: the document root as
// the document), or 0.
JsObjectHandle Host_FindNodeObject(ScriptWindow* window, ArenaHandle record, ArenaHandle node, int32_t root);
// 1, or 0 when the key exists or memory runs out. For every kind but 0 the object's window words
// are set and the window record gets one more reference.
int32_t Host_InsertBinding(ScriptWindow* window, const HostBindingKey* key, JsObjectHandle object, HostClassId classId);
void Host_RemoveBinding(ScriptWindow* window, HostBinding* binding);
// Releases what a removed binding owns: the object reference of kinds that hold one (methods,
// class objects, prototypes, canvas contexts, gradients), a proxy's reference of the other frame's
// record, and its state (collections, Attr records, canvas state); the object word is cleared. The
// record itself stays the caller's.
void Host_FreeBindingData(ScriptWindow* window, HostBinding* binding);
// Gives a binding another key (one no other binding has), keeping its object and state.
void Host_RekeyBinding(ScriptWindow* window, HostBinding* binding, const HostBindingKey* key);
// Turns every bound object of the window into a detached object and frees the bindings.
void Host_DetachBindings(ScriptWindow* window);
int32_t Host_CountBindings(ScriptWindow* window);

// What the binding's lookups and tree-change notices have visited since the program started (all
// windows), so that tests can see how the work grows with a page: binding records compared while
// looking a key up, collections a tree change looked at, elements a document's named lookup read.
struct HostVisitCounts {
  int64_t bindingVisits;
  int64_t changeVisits;
  int64_t namedItemVisits;
};
HostVisitCounts* Host_VisitCounts();

// Makers: the object (0 with the context's error state on failure) and, when out is given, its value.
JsObjectHandle Host_NewBoundObject(JsContext* context, ScriptWindow* window, const HostBindingKey* key,
                                   HostClassId classId, JsObjectHandle prototype);
JsObjectHandle Host_NewPlainObject(JsContext* context, ScriptWindow* window, HostClassId classId,
                                   JsObjectHandle prototype);
JsObjectHandle Host_GetOrCreateBoundObject(JsContext* context, ScriptWindow* window, const HostBindingKey* key,
                                           HostClassId classId, JsValue* out);
// Arguments of method bodies: 0 for null (*out 0), 1 for a live host object (in *out), -1 for
// anything else or a missing argument.
int32_t Host_ArgToHostObject(JsRuntime* runtime, const JsValueStack* arguments, int32_t index, JsObjectHandle* out);
// A nullable text argument of a method body: 1 with *out 0 for null, or with the argument converted
// to a string (one reference, the caller's); 0 when the conversion failed or must first run a
// script method (the body returns and is entered again).
int32_t Host_ArgToStringOrNull(JsContext* context, JsValueStack* arguments, int32_t index, JsString* out);
// The object a host constructor makes: a plain host object of the class and window of the
// constructor's "prototype", when that is a live prototype object, with it as prototype. 0 with a
// TypeError otherwise, or the error state out of memory; nothing is done while the context already
// has an exception or is stopped.
JsObjectHandle Host_ConstructFromPrototype(JsContext* context, JsObjectHandle constructor);
// The window's companion object of a class (binding kind 8: the Location, Navigator, Screen,
// DOMImplementation objects and the like), made once per window. 0 with the context's error state.
JsObjectHandle Host_GetSubObject(JsContext* context, ScriptWindow* window, HostClassId classId, JsValue* out);
// The prototype of a class in the window, its chain made along the class rows.
JsObjectHandle Host_GetPrototype(JsContext* context, ScriptWindow* window, HostClassId classId);
// The prototype object of one class in the window (binding kind 3), made when missing (*made 1)
// without its chain.
JsObjectHandle Host_GetPrototypeObject(JsContext* context, ScriptWindow* window, HostClassId classId, int32_t* made);
// The class object of a class (window.Node, binding kind 2), made once per window: "prototype"
// reads its prototype. 0 with the context's error state.
JsObjectHandle Host_GetClassObject(JsContext* context, ScriptWindow* window, HostClassId classId);
// The same as the value of an interface property (window.Node), in *out when given.
JsObjectHandle Host_NewClassObject(JsContext* context, ScriptWindow* window, HostClassId classId, JsValue* out);
// An object of a class derived from another thing (binding kind 5): an element's style objects, a
// document's style-sheet list, a sheet entry's style sheet, one per owner and class in the window.
JsObjectHandle Host_GetDerivedObject(JsContext* context, ScriptWindow* window, intptr_t owner, HostClassId classId,
                                     JsValue* out);
// The window's object of a record of the browser (binding kind 13: a plug-in or MIME type record of
// the navigator's registry), one per record and class; the record of such an object (0 for
// another class or object).
JsObjectHandle Host_GetNamedSubObject(JsContext* context, ScriptWindow* window, HostClassId classId,
                                      const void* record, JsValue* out);
const void* Host_GetNamedSubRecord(JsRuntime* runtime, JsObjectHandle object, HostClassId classId);
// The object of a document node (classId -1: chosen from the node's kind).
JsObjectHandle Host_GetNodeObject(JsContext* context, ScriptWindow* window, DocTree* tree, ArenaHandle node,
                                  HostClassId classId, JsValue* out);
// The function object of a method body, one per row and window (binding kind 0).
JsObjectHandle Host_GetMethodFunction(JsContext* context, ScriptWindow* window, const JsCtorSpec* method);
// Binds the window's global object as the window of its frame (kind 7, class Window).
int32_t Host_BindWindowObject(JsContext* context, ScriptWindow* window, JsObjectHandle global);
// Slot 5: 0 in *out when some open window of the document holds an object bound to the node, else 1.
void Host_NodeHasNoObject(ScriptHost* host, void* document, ArenaHandle node, int32_t* out);
// The class of a node object by the node's kind.
HostClassId Host_NodeClass(DocTree* tree, ArenaHandle node);

// The item of a document node (an element or the root) in the frame's event store when the frame
// shows the document, else the document's render item; made when missing with make 1. 1 with store
// and item (both null when the node has none), 0 when it could not be made.
int32_t Host_GetRenderItem(ScriptWindow* window, DocumentRecord* record, ArenaHandle node, int32_t make,
                           ItemStore** store, ArenaHandle* item);

// ---- Detached subtrees ----
// A node script removes from its document, or makes and never inserts, lies in a detached subtree
// under one of the tree's two holders. Its object lives only while script reaches it or any other
// object of the same subtree: the node objects of one subtree mark each other in a ring (document
// order within the subtree, wrapping round), and the style, attribute and collection objects of a
// node mark the node's object. When the last of them goes, the subtree goes back to the removed
// holder and the document frees it at its next step, once no object of any of its nodes is left.
// Objects of nodes in the document live while their window is open.
//
// 1 when an open window of the host showing that tree holds an object of the node or of something
// of it (its style object, an attached Attr, a collection rooted at it, a canvas context).
int32_t Host_TreeNodeHasObject(ScriptHost* host, DocTree* tree, ArenaHandle node);
// The document's question before it frees a removed node: 0 while script holds an object of it
// (the document then keeps the node's subtree), else 1. A document outside frames (frame null) is
// asked of every started script host, since its windows are no frame's.
int32_t Host_MayFreeNode(FrameRecord* frame, DocTree* tree, ArenaHandle node);
// The started script hosts that Host_MayFreeNode asks for documents outside frames: added at the
// host's start, removed at its stop. false when the list is full (the host then answers only for
// its frames' documents).
bool Host_AddSweepHost(ScriptHost* host);
void Host_RemoveSweepHost(ScriptHost* host);
