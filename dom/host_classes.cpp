// Host classes, class records and the binding of host objects.
#include "dom/host_classes.h"
#include "dom/plugin_objects.h"

#include <cstring>

#include "browser/frame_events.h"
#include "browser/frame_services.h"
#include "browser/frames.h"
#include "dom/canvas_binding.h"
#include "dom/css_style_objects.h"
#include "dom/dom_attributes.h"
#include "dom/dom_class_group.h"
#include "dom/dom_collections.h"
#include "dom/dom_listeners.h"
#include "dom/dom_events.h"
#include "dom/dom_nodes.h"
#include "dom/dom_properties.h"
#include "dom/frame_scripts.h"
#include "dom/host_hooks.h"
#include "dom/html_properties.h"
#include "dom/script_queue.h"
#include "dom/window_class_group.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_observer.h"
#include "markup/items/item_store.h"
#include "markup/items/render_item_services.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "net/load_records.h"
#include "script/js_engine_seams.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "widgetpkg/widget_script_objects.h"

namespace {

constexpr int32_t GROUP_COUNT = 3;

int32_t GroupOf(HostClassId id) { return id >> 8; }
int32_t IndexOf(HostClassId id) { return id & 0xff; }

// ---- The internal value ----

struct HostWords {
  ScriptWindow* window;
  HostBinding* binding;
  HostClassId classId;
  ArenaHandle record;
};

bool ReadWords(JsRuntime* runtime, JsObjectHandle object, HostWords* out) {
  JsObject* record = object ? Js_ObjectRecord(runtime, object) : nullptr;
  if (!record || !Js_ObjectValueHasTag(record, HOST_OBJECT_TAG)) return false;
  const JsValue value = Js_ObjectInternalValue(record);
  out->window = reinterpret_cast<ScriptWindow*>(value.w1);
  out->binding = reinterpret_cast<HostBinding*>(value.w2);
  out->classId = static_cast<HostClassId>((static_cast<uintptr_t>(value.w3) >> 32) & 0xffff);
  out->record = static_cast<ArenaHandle>(static_cast<uintptr_t>(value.w3) & 0xffffffffu);
  return true;
}

// False when memory ran out (the object keeps its words). An object that has words already is
// rewritten in place, which cannot fail.
bool WriteWords(JsRuntime* runtime, JsObjectHandle object, const HostWords& words) {
  if (!object || !Js_ObjectRecord(runtime, object)) return true;
  const JsValue value{HOST_OBJECT_TAG, reinterpret_cast<intptr_t>(words.window), reinterpret_cast<intptr_t>(words.binding),
                      static_cast<intptr_t>((static_cast<uintptr_t>(static_cast<uint16_t>(words.classId)) << 32) |
                                            static_cast<uintptr_t>(words.record))};
  return Js_SetObjectValue(runtime, object, &value) != 0;
}

ScriptHost* HostOfObject(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  if (!ReadWords(runtime, object, &w)) return nullptr;
  const JsObject* record = Js_ObjectRecord(runtime, object);
  // A detached object keeps its ScriptHost in w1 (its window has gone).
  if (record->hooks && record->hooks->classId == HOST_RECORD_CLASS_DETACHED) return reinterpret_cast<ScriptHost*>(w.window);
  return w.window ? w.window->host : nullptr;
}

// ---- Bindings ----

bool KeysEqual(const HostBindingKey& a, const HostBindingKey& b) {
  if (a.kind != b.kind || a.flag != b.flag) return false;
  // Kind 0 compares its first word only.
  const int32_t n = a.kind == HOST_BIND_METHOD ? 1 : HOST_BINDING_WORDS;
  for (int32_t i = 0; i < n; i++)
    if (a.words[i] != b.words[i]) return false;
  return true;
}

// Kind and flag plus the first kind word, spread over the buckets; a pointer's low bits are zero by
// alignment, so its bits from the fourth up carry the difference.
uintptr_t KeyHash(const HostBindingKey& key) {
  const uintptr_t w = static_cast<uintptr_t>(key.words[0]);
  return (static_cast<uintptr_t>(key.kind) << 16 | key.flag) + (w >> 4) + (w >> 13) + (w << 3);
}

HostBinding** Buckets(HostBindingTable& table) { return table.grown ? table.grown : table.buckets; }
int32_t BucketCount(const HostBindingTable& table) { return table.grown ? table.grownCount : HOST_BINDING_BUCKETS; }

HostBinding** BucketOf(HostBindingTable& table, const HostBindingKey& key) {
  return &Buckets(table)[KeyHash(key) % static_cast<uintptr_t>(BucketCount(table))];
}

// Doubles the table once it holds more bindings than buckets; without memory it stays as it is.
void GrowBindings(HostBindingTable& table) {
  if (table.count <= BucketCount(table) || BucketCount(table) > (1 << 24)) return;
  const int32_t count = BucketCount(table) * 2 + 1;
  HostBinding** grown =
      static_cast<HostBinding**>(Mem_AllocZeroed(count * static_cast<int32_t>(sizeof(HostBinding*))));
  if (!grown) return;
  HostBinding** old = Buckets(table);
  const int32_t oldCount = BucketCount(table);
  for (int32_t i = 0; i < oldCount; i++) {
    while (HostBinding* b = old[i]) {
      old[i] = b->link;
      HostBinding** at = &grown[KeyHash(b->key) % static_cast<uintptr_t>(count)];
      b->link = *at;
      *at = b;
    }
  }
  if (table.grown) Mem_Free(table.grown);
  table.grown = grown;
  table.grownCount = count;
}

void FreeHung(HostBindingTable& table);

// An empty table goes back to the buckets it holds, so a window's teardown leaves nothing behind.
void ShrinkEmptyBindings(HostBindingTable& table) {
  if (table.count != 0) return;
  FreeHung(table);
  if (!table.grown) return;
  Mem_Free(table.grown);
  table.grown = nullptr;
  table.grownCount = 0;
}

ArenaHandle OwnerNode(const HostBindingKey& key, bool* ownerless);

// The node a binding hangs on without being the node's object, or 0.
ArenaHandle HungNode(const HostBindingKey& key) {
  bool ownerless = false;
  return key.kind == HOST_BIND_NODE ? 0 : OwnerNode(key, &ownerless);
}

// The slot of the node in the counts (the free slot where it would go when it has none), or null
// before the counts exist.
HostHungSlot* HungSlot(HostBindingTable& table, ArenaHandle node) {
  if (!table.hung) return nullptr;
  const uint32_t mask = static_cast<uint32_t>(table.hungRoom - 1);
  for (uint32_t i = (static_cast<uint32_t>(node) * 2654435761u) & mask;; i = (i + 1) & mask)
    if (table.hung[i].node == node || table.hung[i].node == 0) return &table.hung[i];
}

// Makes the counts again with room for twice the nodes that still have a count; false without
// memory (the old counts stay).
bool RemakeHung(HostBindingTable& table) {
  int32_t live = 0;
  for (int32_t i = 0; i < table.hungRoom; i++) live += table.hung[i].count > 0;
  int32_t room = 16;
  while (room < 4 * (live + 1)) room *= 2;
  HostHungSlot* slots = static_cast<HostHungSlot*>(Mem_AllocZeroed(room * static_cast<int32_t>(sizeof(HostHungSlot))));
  if (!slots) return false;
  HostHungSlot* old = table.hung;
  const int32_t oldRoom = table.hungRoom;
  table.hung = slots;
  table.hungRoom = room;
  table.hungUsed = 0;
  for (int32_t i = 0; i < oldRoom; i++) {
    if (old[i].count <= 0) continue;
    *HungSlot(table, old[i].node) = old[i];
    table.hungUsed++;
  }
  if (old) Mem_Free(old);
  return true;
}

void CountHung(HostBindingTable& table, const HostBindingKey& key, int32_t delta) {
  const ArenaHandle node = HungNode(key);
  if (!node || table.hungLost) return;
  HostHungSlot* slot = HungSlot(table, node);
  if (delta < 0) {
    if (slot && slot->node == node && slot->count > 0) slot->count--;
    return;
  }
  if (!slot || (slot->node == 0 && 2 * (table.hungUsed + 1) > table.hungRoom)) {
    if (!RemakeHung(table)) {
      table.hungLost = true;  // from now on the sweep asks every binding
      return;
    }
    slot = HungSlot(table, node);
  }
  if (slot->node == 0) {
    slot->node = node;
    table.hungUsed++;
  }
  slot->count++;
}

void FreeHung(HostBindingTable& table) {
  if (table.hung) Mem_Free(table.hung);
  table.hung = nullptr;
  table.hungRoom = table.hungUsed = 0;
  table.hungLost = false;
}

void LinkBinding(ScriptWindow* window, HostBinding* binding) {
  HostBinding** at = BucketOf(window->bindings, binding->key);
  binding->link = *at;
  *at = binding;
  window->bindings.count++;
  CountHung(window->bindings, binding->key, 1);
  GrowBindings(window->bindings);
}

bool HoldsObjectReference(uint16_t kind) {
  // A canvas's context object and its gradients live as long as the window: the context's state
  // is the canvas's, and a saved style may name a gradient script no longer holds.
  return kind == HOST_BIND_METHOD || kind == HOST_BIND_CLASS_OBJECT || kind == HOST_BIND_PROTOTYPE ||
         kind == HOST_BIND_CANVAS_CONTEXT || kind == HOST_BIND_GRADIENT;
}

void FreeState(HostBinding* binding) {
  if (binding->state &&
      (binding->key.kind == HOST_BIND_ROW_COLLECTION || binding->key.kind == HOST_BIND_NS_COLLECTION ||
       binding->key.kind == HOST_BIND_NAME_COLLECTION))
    Dom_FreeCollection(static_cast<DomCollection*>(binding->state));
  if (binding->state && binding->key.kind == HOST_BIND_ATTR) Dom_FreeAttrNode(static_cast<DomAttrNode*>(binding->state));
  if (binding->state && binding->key.kind == HOST_BIND_CANVAS_CONTEXT) Dom_FreeCanvasContextBinding(binding);
  if (binding->state && binding->key.kind == HOST_BIND_GRADIENT) Cnv_FreeGradientBinding(binding, nullptr);
  binding->state = nullptr;
}

void Unlink(ScriptWindow* window, HostBinding* binding) {
  HostBinding** at = BucketOf(window->bindings, binding->key);
  while (*at && *at != binding) at = &(*at)->link;
  if (*at) {
    *at = binding->link;
    window->bindings.count--;
    CountHung(window->bindings, binding->key, -1);
  }
  binding->link = nullptr;
  ShrinkEmptyBindings(window->bindings);
}

// ---- Hooks ----

const char* Host_ClassName(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  ScriptHost* host = HostOfObject(runtime, object);
  if (!host || !ReadWords(runtime, object, &w)) return "Object";
  const char* name = Host_GetClassName(host, w.classId);
  return name ? name : "Object";
}
const char* Host_TypeofName(JsRuntime* runtime, JsObjectHandle object, int32_t* length) {
  const bool undefinedLike = Host_IsUndefinedLike(runtime, object) != 0;
  if (length) *length = undefinedLike ? 9 : 6;
  return undefinedLike ? "undefined" : "object";
}
const char* WindowClassName(JsRuntime*, JsObjectHandle) { return "window"; }
const char* ClassClassName(JsRuntime*, JsObjectHandle) { return "class"; }
const char* PrototypeClassName(JsRuntime*, JsObjectHandle) { return "prototype"; }

// ---- Detached subtrees ----

// The document of a bound object's open window that shows a frame document, or null: a window
// that has closed, a document outside frames and a window without a document have no detached
// subtrees to care for.
DocumentRecord* FrameDocument(const HostWords& w) {
  if (!w.window) return nullptr;
  HostWindowRecord* record = Host_GetWindowRecord(w.window->host, w.record);
  if (!record || (record->flags & (HOST_RECORD_CLOSED | HOST_RECORD_STANDALONE))) return nullptr;
  DocumentRecord* document = w.window->documentRecord;
  return document && w.window->document == &document->tree ? document : nullptr;
}

// The node a binding stands for or hangs on: a node object's node, an element style object's
// element, an attached Attr's element, a collection's root, a canvas context's canvas; 0 for
// bindings of no node. *ownerless is set for an Attr of no element.
ArenaHandle OwnerNode(const HostBindingKey& key, bool* ownerless) {
  *ownerless = false;
  switch (key.kind) {
    case HOST_BIND_NODE:
    case HOST_BIND_ROW_COLLECTION:
    case HOST_BIND_NS_COLLECTION:
    case HOST_BIND_NAME_COLLECTION:
    case HOST_BIND_CANVAS_CONTEXT:
      return static_cast<ArenaHandle>(key.words[0]);
    case HOST_BIND_DERIVED:
      // Style sheets are keyed by their sheet entry, not by a node.
      return key.words[1] == HOST_CLASS_CSS2Properties || key.words[1] == HOST_CLASS_CurrentStyle
                 ? static_cast<ArenaHandle>(key.words[0])
                 : 0;
    case HOST_BIND_ATTR:
      *ownerless = key.words[0] == 0;
      return static_cast<ArenaHandle>(key.words[0]);
    default:
      return 0;
  }
}

// 1 when the node lies in the document, or in content the parser or a markup setter still holds.
bool NodeInDocument(DocumentRecord* document, ArenaHandle node) {
  DocTree* tree = &document->tree;
  return node == tree->root || Doc_FindSpecialAncestor(tree, node) == tree->root || Dom_IsNodeOpen(document, node);
}

// The next node after n in document order within the holder's subtree, the holder after the last.
ArenaHandle NextInSubtree(DocTree* tree, ArenaHandle holder, ArenaHandle n) {
  if (const ArenaHandle child = Tree_GetNode(tree, n)->firstChild) return child;
  while (n && n != holder) {
    const TreeNode* t = Tree_GetNode(tree, n);
    if (t->nextSibling) return t->nextSibling;
    n = t->parent;
  }
  return holder;
}

// The window's object of a node (either form of the document root), or 0.
JsObjectHandle NodeObjectOf(ScriptWindow* window, ArenaHandle node) {
  for (int32_t root = 0; root < 2; root++)
    if (const JsObjectHandle object = Host_FindNodeObject(window, window->windowRecord, node, root)) return object;
  return 0;
}

// The attributes map object of an element, or 0 (keyed by the row that made it, as the property
// handler makes it).
JsObjectHandle AttributesMapOf(ScriptWindow* window, ArenaHandle node, int32_t classId) {
  const HostPropertyEntry* entry = Host_FindProperty(window->host, classId, "attributes", 10);
  if (!entry) return 0;
  const HostBindingKey key{HOST_BIND_ROW_COLLECTION, 0,
                           {static_cast<intptr_t>(node), static_cast<intptr_t>(window->windowRecord),
                            reinterpret_cast<intptr_t>(entry->name), -1}};
  return Host_FindBinding(window, &key);
}

// 1 while the object's window record is open.
bool OpenRecord(const HostWords& w) {
  HostWindowRecord* record = w.window ? Host_GetWindowRecord(w.window->host, w.record) : nullptr;
  return record && !(record->flags & HOST_RECORD_CLOSED);
}

// A bound object lives while its window is open: script may have given it properties that must
// still be there when the thing it stands for is asked for again. Objects of a node outside the
// document (and those hanging on such a node) live only while script reaches them.
int32_t Host_KeepObject(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  if (!ReadWords(runtime, object, &w) || !w.window) return 0;
  HostWindowRecord* record = Host_GetWindowRecord(w.window->host, w.record);
  if (!record || (record->flags & HOST_RECORD_CLOSED)) return 0;
  // A document outside frames keeps its objects while its request holds it; after that they go
  // when nothing reaches them, and the document with the last of them.
  if (record->flags & HOST_RECORD_STANDALONE) return (record->flags & HOST_RECORD_HELD) ? 1 : 0;
  DocumentRecord* document = w.binding ? FrameDocument(w) : nullptr;
  if (!document) return 1;
  bool ownerless = false;
  const ArenaHandle node = OwnerNode(w.binding->key, &ownerless);
  if (ownerless) return 0;
  // A canvas context lives as long as the window (its binding holds it).
  if (!node || w.binding->key.kind == HOST_BIND_CANVAS_CONTEXT) return 1;
  return NodeInDocument(document, node) ? 1 : 0;
}

// Marking: a node object outside the document marks the next object of its subtree, so that the
// objects of one detached subtree form a ring and live or go together; what hangs on a node marks
// the node's object.
void Host_MarkObject(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  if (!ReadWords(runtime, object, &w) || !w.binding) return;
  // The functions script registered on a node (the window's on its document root) live as long as
  // the node's object or the window.
  const int32_t kind = w.binding->key.kind;
  if ((kind == HOST_BIND_NODE || kind == HOST_BIND_WINDOW) && w.window && w.window->document && OpenRecord(w)) {
    const ArenaHandle at = kind == HOST_BIND_WINDOW ? w.window->document->root
                                                    : static_cast<ArenaHandle>(w.binding->key.words[0]);
    Dom_MarkRegistrations(runtime, w.window, at);
  }
  DocumentRecord* document = FrameDocument(w);
  if (!document) return;
  bool ownerless = false;
  const ArenaHandle node = OwnerNode(w.binding->key, &ownerless);
  if (!node) return;
  if (w.binding->key.kind != HOST_BIND_NODE) {
    if (const JsObjectHandle owner = NodeObjectOf(w.window, node)) Js_GcMarkCell(runtime, owner);
    return;
  }
  if (NodeInDocument(document, node)) return;
  // The element's attributes map lives as long as the element's object: script may have given
  // it properties of its own.
  if (const JsObjectHandle map = Host_GetLinkedObject(runtime, object)) Js_GcMarkCell(runtime, map);
  DocTree* tree = &document->tree;
  const ArenaHandle holder = Doc_FindSpecialAncestor(tree, node);
  if (!holder) return;
  for (ArenaHandle n = NextInSubtree(tree, holder, node); n != node; n = NextInSubtree(tree, holder, n)) {
    if (const JsObjectHandle next = NodeObjectOf(w.window, n)) {
      Js_GcMarkCell(runtime, next);
      return;
    }
  }
}

void Host_FinalizeBound(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  if (ReadWords(runtime, object, &w) && w.window) {
    if (w.binding) {
      // The last object of a detached subtree gives the subtree back to the document: the subtree
      // waits with the removed nodes, and the document frees it once no object of it is left.
      DocumentRecord* document = w.binding->key.kind == HOST_BIND_NODE ? FrameDocument(w) : nullptr;
      ArenaHandle holder = 0;
      if (document) {
        const ArenaHandle node = static_cast<ArenaHandle>(w.binding->key.words[0]);
        if (!NodeInDocument(document, node)) {
          holder = Doc_FindSpecialAncestor(&document->tree, node);
          // Its registrations' functions go in this collection too.
          Dom_ForgetRegistrations(w.window, node);
        }
        if (holder == document->tree.root) holder = 0;
      }
      Unlink(w.window, w.binding);
      // The object is going: a binding that holds a reference of it holds none any more.
      if (HoldsObjectReference(w.binding->key.kind)) w.binding->object = 0;
      Host_FreeBindingData(w.window, w.binding);
      Mem_Free(w.binding);
      if (holder) Doc_ParkRemovedNode(document, holder);
    }
    if (w.record) Host_ReleaseObject(w.window->host, w.record, -1);
  }
  Js_DefaultFinalize(runtime, object);
}

void Host_FinalizeDetached(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  if (ReadWords(runtime, object, &w) && w.window && w.record)
    Host_ReleaseObject(reinterpret_cast<ScriptHost*>(w.window), w.record, -1);
  Js_DefaultFinalize(runtime, object);
}

bool HasClassBit(const uint32_t* bits, HostClassId classId) {
  const int32_t index = IndexOf(classId);
  return index < 96 && ((bits[index >> 5] >> (index & 31)) & 1u);
}

bool SameName(const char* name, int32_t length, const char* text) {
  return static_cast<size_t>(length) == strlen(text) && memcmp(name, text, static_cast<size_t>(length)) == 0;
}

bool Compatible(JsContext* context) {
  return context->environment && (context->environment->flags & JS_COMPATIBILITY);
}
bool EnvFlag(JsContext* context, uint32_t flag) { return context->environment && (context->environment->flags & flag); }

// What a hook knows of its receiver: its words, whether it still stands for something (its window
// open), and whether the running script's window is another one it may reach only through the
// cross-window check.
struct Receiver {
  HostWords w;
  bool live;
  ScriptWindow* caller;  // set only for a script of another window
};

Receiver Host_ReceiverState(JsContext* context, JsObjectHandle object) {
  Receiver r{};
  if (!ReadWords(context->runtime, object, &r.w) || !r.w.window) return r;
  const JsClassHooks* hooks = Js_GetObjectClass(context->runtime, object);
  if (hooks && hooks->classId == HOST_RECORD_CLASS_DETACHED) return r;
  r.live = OpenRecord(r.w);
  ScriptWindow* caller = Host_ContextWindow(context);
  if (caller && !Host_CanReachWindow(caller, r.w.window)) r.caller = caller;
  return r;
}

// The cross-window check of a receiver (passes for a script of its own window); a refusal throws
// "operation is inhibited" when throwing is asked for.
bool Check(JsContext* context, const Receiver& r, const char* name, int32_t length, int32_t mode, bool throwing) {
  if (!r.caller || Host_CheckCrossWindow(r.caller, r.w.window, r.w.classId, name, length, mode)) return true;
  if (throwing) Wjs_ThrowInhibited(context);
  return false;
}

// Whether the running script may put, delete or define the name on the object (its own window's
// always may; a refusal throws).
bool GenericAllowed(JsContext* context, JsObjectHandle object, JsAtomRef atom) {
  const Receiver r = Host_ReceiverState(context, object);
  return !r.live || Check(context, r, Atom_Text(atom), Atom_Length(atom), HOST_CHECK_GENERIC, true);
}

// The named and indexed read of a DOM object; the atom's text is copied first, as the read allocates.
int32_t NamedRead(JsContext* context, const HostWords& w, JsObjectHandle object, JsAtomRef atom, JsValue* out) {
  // An embedded plug-in's script interface answers for its element first.
  if (w.classId == HOST_CLASS_HTMLEmbedElement || w.classId == HOST_CLASS_HTMLObjectElement) {
    if (Plg_ElementGet(context->environment, context, object, atom, out) == 1) return 1;
    if (context->flags & (JS_CTX_ERROR | JS_CTX_EXCEPTION)) return 0;  // the plug-in failed
  }
  char name[256];
  const int32_t length = Atom_Length(atom);
  if (length <= 0 || length >= static_cast<int32_t>(sizeof name)) return 0;
  memcpy(name, Atom_Text(atom), static_cast<size_t>(length));
  return Dom_GetNamedOrIndexed(context, w.window, object, w.classId, name, length, out);
}

// The window's named properties (frames, named elements, constructors); the atom's text is copied
// first, as the read allocates. 1 with the value, else no value.
int32_t WindowNamedRead(JsContext* context, JsObjectHandle object, JsAtomRef atom, JsValue* out) {
  char name[256];
  const int32_t length = Atom_Length(atom);
  if (length <= 0 || length >= static_cast<int32_t>(sizeof name)) return 0;
  memcpy(name, Atom_Text(atom), static_cast<size_t>(length));
  // An index names a frame of the window's frame tree; a name its named properties, then a frame.
  int32_t index = 0, at = 0;
  for (; at < length && at < 9 && name[at] >= '0' && name[at] <= '9'; at++) index = index * 10 + (name[at] - '0');
  if (at == length && (length == 1 || name[0] != '0'))
    return Win_FrameAt(nullptr, context, object, WIN_FRAME_AT_INDEX, index, nullptr, 0, out);
  int32_t r = Win_GetNamedProperty(context, object, name, length, out);
  if (r == -5 && !(context->flags & JS_CTX_ERROR))
    r = Win_FrameAt(nullptr, context, object, WIN_FRAME_BY_NAME, 0, name, length, out);
  if (r == -2) Js_RequestYield(context);
  return r;
}

// The classes whose objects answer indexes and names beside their class properties: the DOM
// group's, the style-sheet list and the navigator's plug-in and MIME type arrays.
bool AnswersNames(HostClassId classId) {
  return GroupOf(classId) == HOST_CLASS_GROUP_DOM || classId == HOST_CLASS_StyleSheetList ||
         classId == WIN_CLASS_PluginArray || classId == WIN_CLASS_MimeTypeArray || classId == WIN_CLASS_Plugin;
}

// Reflected attributes that report read-only where the environment asks for it (old content
// expects them fixed).
struct FixedReflection {
  HostClassId classId;
  const char* name;
};
const FixedReflection FIXED_REFLECTIONS[] = {
    {HOST_CLASS_HTMLDocument, "title"},           {HOST_CLASS_HTMLSelectElement, "length"},
    {HOST_CLASS_HTMLOptionElement, "defaultSelected"}, {HOST_CLASS_HTMLInputElement, "defaultChecked"},
    {HOST_CLASS_HTMLInputElement, "defaultValue"}, {HOST_CLASS_HTMLImageElement, "border"},
    {HOST_CLASS_HTMLImageElement, "height"},      {HOST_CLASS_HTMLImageElement, "hspace"},
    {HOST_CLASS_HTMLImageElement, "name"},        {HOST_CLASS_HTMLImageElement, "vspace"},
    {HOST_CLASS_HTMLImageElement, "width"},
};

bool FixedReflected(JsContext* context, const HostWords& w, const char* name, int32_t length) {
  if (!EnvFlag(context, HOST_ENV_FIXED_REFLECTIONS)) return false;
  for (const FixedReflection& f : FIXED_REFLECTIONS)
    if (f.classId == w.classId && SameName(name, length, f.name)) return true;
  // The name of a checkbox, radio, submit or reset input, whose value goes with the form by it.
  if (w.classId != HOST_CLASS_HTMLInputElement || !SameName(name, length, "name") || !w.window->document) return false;
  const ArenaHandle node =
      w.binding && w.binding->key.kind == HOST_BIND_NODE ? static_cast<ArenaHandle>(w.binding->key.words[0]) : 0;
  const int32_t code = node ? Dom_InputTypeCode(w.window->document, node) : 0;
  return code >= 2 && code <= 5;
}

// A negative integer written to an input's maxLength or size, or to a text area's cols or rows, is
// ignored where the environment asks for it.
bool IgnoredNegativeSize(JsContext* context, HostClassId classId, const char* name, int32_t length, const JsValue* value) {
  if (!EnvFlag(context, HOST_ENV_IGNORE_NEGATIVE_SIZES)) return false;
  const bool sized = (classId == HOST_CLASS_HTMLInputElement && (SameName(name, length, "maxLength") || SameName(name, length, "size"))) ||
                     (classId == HOST_CLASS_HTMLTextAreaElement && (SameName(name, length, "cols") || SameName(name, length, "rows")));
  if (!sized || (value->tag != JS_TAG_INT && value->tag != JS_TAG_DOUBLE)) return false;
  const double number = Js_NumberToDouble(value);
  return number < 0 && number == static_cast<double>(static_cast<int64_t>(number));
}

}  // namespace

// ---- Bound and plain objects ----

int32_t Host_GetProperty(JsContext* context, JsObjectHandle object, JsAtomRef atom, int32_t flags, JsValue* out) {
  const Receiver r = Host_ReceiverState(context, object);
  if (!r.live) {
    Js_SetTag(out, JS_TAG_UNDEFINED);
    return 0;
  }
  const HostWords& w = r.w;
  // A script of another window that may not read the name learns nothing of the object's own
  // properties: reading one it has is refused, one it lacks reads as absent.
  if (r.caller && !Check(context, r, nullptr, 0, HOST_CHECK_READ, false) && Js_DefaultHasProperty(context, object, atom, 0)) {
    Wjs_ThrowInhibited(context);
    return 0;
  }
  if (Js_DefaultGetProperty(context, object, atom, flags, out)) return 1;
  // The atom's text is read afresh at each use: a lazy property made on the way allocates.
  const HostPropertyEntry* entry = Host_FindProperty(w.window->host, w.classId, Atom_Text(atom), Atom_Length(atom));
  // Documents and forms answer the names of their forms and controls before their class's table,
  // collections their items after it.
  const bool named = AnswersNames(w.classId);
  const bool namedFirst = w.classId == HOST_CLASS_HTMLDocument || w.classId == HOST_CLASS_HTMLFormElement;
  if (((named && (namedFirst || !entry || !entry->handler)) || (entry && entry->handler)) &&
      !Check(context, r, Atom_Text(atom), Atom_Length(atom), HOST_CHECK_READ, true))
    return 0;
  // Once the context is stopped (out of memory) nothing more is read: a value made then would be
  // dropped without its release.
  if (named && namedFirst && NamedRead(context, w, object, atom, out)) return 1;
  if (context->flags & JS_CTX_ERROR) return 0;
  if (entry && entry->handler && entry->handler(context, w.window, object, w.classId, entry, out, 1)) return 1;
  if (context->flags & JS_CTX_ERROR) return 0;
  if (named && !namedFirst && NamedRead(context, w, object, atom, out)) return 1;
  if (w.classId == HOST_CLASS_WINDOW && WindowNamedRead(context, object, atom, out) == 1) return 1;
  return 0;
}

int32_t Host_PutProperty(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsValue* value,
                         uint32_t attributes) {
  const Receiver r = Host_ReceiverState(context, object);
  if (!r.live) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  const HostWords& w = r.w;
  const char* name = Atom_Text(atom);
  const int32_t length = Atom_Length(atom);
  // A script's own declarations on the window (its functions and variables) are the window's own
  // properties: they shadow the class's names.
  if (w.classId == HOST_CLASS_WINDOW && (attributes & JS_ATTR_PERMANENT) && !r.caller)
    return Js_DefaultPutProperty(context, object, atom, value, attributes);
  // A window handed to an object of another window is stored as that window sees it: its own
  // global for its own frame, else its proxy.
  JsValue stored = *value;
  if (value->tag == JS_TAG_OBJECT && value->w2) {
    const int32_t as = Host_StoreWindowAs(context, w.window, &stored);
    if (as == -2) return JS_PUT_PENDING;
    if (as == 0) return 0;
  }
  if (attributes & HOST_ATTR_CLASS_PROPERTY) {
    const HostPropertyEntry* entry = Host_FindProperty(w.window->host, w.classId, name, length);
    // A read-only property ignores writes (every row is read-write, read-only or decided per
    // object; a row that says nothing is writable).
    if (entry && (entry->flags & HOST_PROPERTY_READ_ONLY)) return 1;
    if (entry && entry->handler) {
      if (!Check(context, r, name, length, HOST_CHECK_GENERIC, true)) return 0;
      if (IgnoredNegativeSize(context, w.classId, name, length, &stored)) return 1;
      // A write that meets a busy document answers JS_PUT_PENDING: the engine suspends the script
      // and asks for the same write again at its next resumption.
      const int32_t handled = entry->handler(context, w.window, object, w.classId, entry, &stored, 0);
      if (handled == JS_PUT_PENDING) return JS_PUT_PENDING;
      if (handled) return 1;
      if (context->flags & (JS_CTX_ERROR | JS_CTX_EXCEPTION)) return 0;
    } else if (!entry) {
      // Indexed writes of a select's options edit the options.
      if (const int32_t indexed = Dom_SetIndexedItem(context, w.window, object, w.classId, name, length, &stored))
        return indexed == JS_PUT_PENDING ? JS_PUT_PENDING : indexed > 0 ? 1 : 0;
    }
  }
  if (!Check(context, r, nullptr, 0, HOST_CHECK_GENERIC, true)) return 0;
  // A name of an embedded plug-in's script interface is the plug-in's to write.
  if (w.classId == HOST_CLASS_HTMLEmbedElement || w.classId == HOST_CLASS_HTMLObjectElement) {
    const int32_t taken = Plg_ElementSet(context->environment, context, object, atom, &stored, nullptr);
    if (taken == -2) return JS_PUT_PENDING;
    if (taken == 1) return (context->flags & JS_CTX_ERROR) ? 0 : 1;
  }
  return Js_DefaultPutProperty(context, object, atom, &stored, attributes & ~HOST_ATTR_CLASS_PROPERTY);
}

int32_t Host_GetAttributes(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t out[2]) {
  const int32_t own = Js_DefaultGetAttributes(context, object, atom, out);
  if (own != -5) return own;
  out[0] = out[1] = 0;
  const Receiver r = Host_ReceiverState(context, object);
  if (!r.live) return -5;
  const HostWords& w = r.w;
  const char* name = Atom_Text(atom);
  const int32_t length = Atom_Length(atom);
  if (const HostPropertyEntry* entry = Host_FindProperty(w.window->host, w.classId, name, length)) {
    if (!Check(context, r, name, length, HOST_CHECK_GENERIC, false)) return -5;
    intptr_t reported = HOST_ATTR_CLASS_PROPERTY;
    JsValue unused;
    Js_SetTag(&unused, JS_TAG_UNDEFINED);
    const bool fixedHere = (entry->flags & HOST_PROPERTY_PER_OBJECT) && entry->handler &&
                           entry->handler(context, w.window, object, w.classId, entry, &unused, HOST_PROPERTY_QUERY) == 0;
    if ((entry->flags & HOST_PROPERTY_READ_ONLY) || fixedHere || FixedReflected(context, w, name, length))
      reported |= JS_ATTR_READONLY;
    if (entry->flags & HOST_PROPERTY_TEXT) reported |= JS_ATTR_STRING_TYPED;
    if (entry->flags & HOST_PROPERTY_NUMBER) reported |= JS_ATTR_NUMBER_TYPED;
    out[0] = reported;
    return 0;
  }
  if (Dom_IndexedSetterAccepts(w.classId, name, length)) {
    out[0] = HOST_ATTR_CLASS_PROPERTY;
    return 0;
  }
  // The compatible profile's read-only "version" of every host object.
  if (Compatible(context) && SameName(name, length, "version")) {
    out[0] = HOST_ATTR_CLASS_PROPERTY | JS_ATTR_READONLY;
    return 0;
  }
  return -5;
}

int32_t Host_HasProperty(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t ownOnly) {
  if (Js_DefaultHasProperty(context, object, atom, ownOnly)) return 1;
  if (ownOnly) return 0;
  const Receiver r = Host_ReceiverState(context, object);
  if (!r.live) return 0;
  if (Host_FindProperty(r.w.window->host, r.w.classId, Atom_Text(atom), Atom_Length(atom))) return 1;
  JsValue named;
  Js_SetTag(&named, JS_TAG_UNDEFINED);
  int32_t found = 0;
  if (r.w.classId == HOST_CLASS_WINDOW)
    found = WindowNamedRead(context, object, atom, &named) == 1 ? 1 : 0;
  else if (AnswersNames(r.w.classId) && Check(context, r, Atom_Text(atom), Atom_Length(atom), HOST_CHECK_READ, false))
    found = NamedRead(context, r.w, object, atom, &named);
  Js_ReleaseValue(&named);
  return found;
}

int32_t Host_DeleteProperty(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsClassHooks* hooks) {
  if (!GenericAllowed(context, object, atom)) return 0;
  // Only own (expando) properties go; the class's properties stay what they are.
  return Js_DefaultDeleteProperty(context, object, atom, hooks);
}

int32_t Host_OwnOperation(JsContext* context, JsObjectHandle object, JsAtomRef atom, JsModifyFn fn, void* fnContext,
                          JsValue* out) {
  const Receiver r = Host_ReceiverState(context, object);
  // The engine's own path (a read, then a put through the hooks) serves everything but a plain own
  // value of a live object of the running script's window.
  if (!r.live || r.caller) return -10;
  if (Host_FindProperty(r.w.window->host, r.w.classId, Atom_Text(atom), Atom_Length(atom)) ||
      Dom_IndexedSetterAccepts(r.w.classId, Atom_Text(atom), Atom_Length(atom)))
    return -10;
  return Js_DefaultModifyProperty(context, object, atom, fn, fnContext, out);
}

int32_t Host_DefineGetterSetter(JsContext* context, JsObjectHandle object, JsAtomRef atom, JsObjectHandle getter,
                                JsObjectHandle setter) {
  if (!GenericAllowed(context, object, atom)) return -3;
  return Js_DefineGetterSetter(context, object, atom, getter, setter);
}

// Enumeration: own properties first, then the class properties of the group in table order that
// the class has (hidden ones only in the compatible profile); iterator[2] counts the class phase.
int32_t Host_NextProperty(JsContext* context, JsObjectHandle object, intptr_t iterator[3], JsAtomRef* out) {
  if (iterator[2] == 0) {
    const int32_t r = Js_DefaultNextProperty(context, object, iterator, out);
    if (r != -5) return r;
    iterator[2] = 1;
  }
  HostWords w{};
  if (!ReadWords(context->runtime, object, &w) || !w.window || w.classId < 0) return -5;
  const int32_t group = GroupOf(w.classId);
  if (group >= GROUP_COUNT) return -5;
  const HostClassGroup& g = w.window->host->classes.groups[group];
  if (!g.findProperty) return -5;
  const bool compatible = Compatible(context);
  for (int32_t i = static_cast<int32_t>(iterator[2]) - 1;; i++) {
    intptr_t handler = 0;
    const char* name = nullptr;
    const HostPropertyEntry* entry = static_cast<const HostPropertyEntry*>(g.findProperty(&g, nullptr, i, &handler, &name));
    if (!entry) return -5;
    if (!HasClassBit(entry->classBits, w.classId)) continue;
    if ((entry->flags & HOST_PROPERTY_HIDDEN) && !compatible) continue;
    Atom listed = Atom_Intern(entry->name, entry->length, 0);
    if (!listed) return -6;
    // An own property of the name was listed already.
    if (Js_DefaultHasProperty(context, object, listed, 0)) {
      Atom_Release(listed);
      continue;
    }
    iterator[2] = i + 2;
    *out = listed;
    return 0;
  }
}

// ---- Prototype objects ----
// Own properties, then the methods of their class as the window's function objects.

int32_t Host_ProtoGet(JsContext* context, JsObjectHandle object, JsAtomRef atom, int32_t flags, JsValue* out) {
  if (Js_DefaultGetProperty(context, object, atom, flags, out)) return 1;
  const Receiver r = Host_ReceiverState(context, object);
  if (!r.live) return 0;
  const HostMethodEntry* entry = Host_FindMethod(r.w.window->host, r.w.classId, Atom_Text(atom), Atom_Length(atom));
  if (!entry) return 0;
  if (!Check(context, r, Atom_Text(atom), Atom_Length(atom), HOST_CHECK_METHOD, true)) return 0;
  JsObjectHandle function = Host_GetMethodFunction(context, r.w.window, entry->method);
  if (!function) return 0;
  Js_MakeObjectValue(out, context->runtime, function);
  return 1;
}

int32_t Host_ProtoHas(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t ownOnly) {
  if (Js_DefaultHasProperty(context, object, atom, ownOnly)) return 1;
  const Receiver r = Host_ReceiverState(context, object);
  if (!r.live) return 0;
  return Host_FindMethod(r.w.window->host, r.w.classId, Atom_Text(atom), Atom_Length(atom)) ? 1 : 0;
}

int32_t Host_ProtoAttributes(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t out[2]) {
  const int32_t own = Js_DefaultGetAttributes(context, object, atom, out);
  if (own != -5) return own;
  out[0] = out[1] = 0;
  const Receiver r = Host_ReceiverState(context, object);
  if (!r.live || !Host_FindMethod(r.w.window->host, r.w.classId, Atom_Text(atom), Atom_Length(atom))) return -5;
  out[0] = HOST_ATTR_CLASS_PROPERTY;
  return 0;
}

int32_t Host_ProtoPut(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsValue* value,
                      uint32_t attributes) {
  if (!GenericAllowed(context, object, atom)) return 0;
  return Js_DefaultPutProperty(context, object, atom, value, attributes & ~HOST_ATTR_CLASS_PROPERTY);
}

int32_t Host_ProtoDelete(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsClassHooks* hooks) {
  if (!GenericAllowed(context, object, atom)) return 0;
  return Js_DefaultDeleteProperty(context, object, atom, hooks);
}

// Own properties, then the class's methods in table order (iterator[2] counts that phase), then
// the compatible profile's "version".
int32_t Host_ProtoNextProperty(JsContext* context, JsObjectHandle object, intptr_t iterator[3], JsAtomRef* out) {
  if (iterator[2] == 0) {
    const int32_t r = Js_DefaultNextProperty(context, object, iterator, out);
    if (r != -5) return r;
    iterator[2] = 1;
  }
  if (iterator[2] < 0) return -5;
  HostWords w{};
  if (!ReadWords(context->runtime, object, &w) || !w.window || w.classId < 0 || GroupOf(w.classId) >= GROUP_COUNT)
    return -5;
  const HostClassGroup& g = w.window->host->classes.groups[GroupOf(w.classId)];
  for (int32_t i = static_cast<int32_t>(iterator[2]) - 1; g.findMethod; i++) {
    intptr_t info = 0;
    const char* name = nullptr;
    const HostMethodEntry* entry = static_cast<const HostMethodEntry*>(g.findMethod(&g, nullptr, i, &info, &name));
    if (!entry) break;
    if (!HasClassBit(entry->classBits, w.classId)) continue;
    Atom listed = Atom_Intern(entry->method->name, static_cast<int32_t>(entry->method->nameLength), 0);
    if (!listed) return -6;
    if (Js_DefaultHasProperty(context, object, listed, 0)) {
      Atom_Release(listed);
      continue;
    }
    iterator[2] = i + 2;
    *out = listed;
    return 0;
  }
  iterator[2] = -1;
  if (!Compatible(context)) return -5;
  *out = Atom_Intern("version", 7, 0);
  return *out ? 0 : -6;
}

// ---- Class objects ----
// Own properties, "prototype" (the class's prototype object) and the named integer constants of
// the class and of the classes it derives from (Node's node types on Element's class object too:
// pages written for other browsers read Element.ELEMENT_NODE and the like).

namespace {

const DomNodeTypeConstant* ClassConstant(ScriptHost* host, HostClassId classId, JsAtomRef atom) {
  const DomNodeTypeConstant* c = Dom_FindNodeTypeConstant(Atom_Text(atom), Atom_Length(atom));
  return c && (c->classId == classId || Host_IsInstanceOf(host, c->classId, classId)) ? c : nullptr;
}

// Class objects are no other origin's to touch.
bool ClassReachable(JsContext* context, const Receiver& r) {
  if (!r.caller) return true;
  Wjs_ThrowInhibited(context);
  return false;
}

}  // namespace

int32_t Host_ClassGet(JsContext* context, JsObjectHandle object, JsAtomRef atom, int32_t flags, JsValue* out) {
  const Receiver r = Host_ReceiverState(context, object);
  if (r.live && !ClassReachable(context, r)) return 0;
  if (Js_DefaultGetProperty(context, object, atom, flags, out)) return 1;
  if (!r.live) return 0;
  if (const DomNodeTypeConstant* c = ClassConstant(r.w.window->host, r.w.classId, atom)) {
    Js_SetInt(out, c->value);
    return 1;
  }
  if (atom != context->runtime->atoms.prototype) return 0;
  JsObjectHandle prototype = Host_GetPrototype(context, r.w.window, r.w.classId);
  if (!prototype) return 0;
  Js_MakeObjectValue(out, context->runtime, prototype);
  return 1;
}

int32_t Host_ClassHas(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t ownOnly) {
  if (Js_DefaultHasProperty(context, object, atom, ownOnly)) return 1;
  const Receiver r = Host_ReceiverState(context, object);
  if (!r.live) return 0;
  return atom == context->runtime->atoms.prototype || ClassConstant(r.w.window->host, r.w.classId, atom) ? 1 : 0;
}

int32_t Host_ClassPut(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsValue* value,
                      uint32_t attributes) {
  const Receiver r = Host_ReceiverState(context, object);
  if (r.live && !ClassReachable(context, r)) return 0;
  // The prototype and the constants are fixed: a write leaves them as they are.
  if (r.live && (atom == context->runtime->atoms.prototype || ClassConstant(r.w.window->host, r.w.classId, atom)))
    return 1;
  return Js_DefaultPutProperty(context, object, atom, value, attributes & ~HOST_ATTR_CLASS_PROPERTY);
}

int32_t Host_ClassDelete(JsContext* context, JsObjectHandle object, JsAtomRef atom, const JsClassHooks* hooks) {
  const Receiver r = Host_ReceiverState(context, object);
  if (r.live && !ClassReachable(context, r)) return 0;
  if (r.live && (atom == context->runtime->atoms.prototype || ClassConstant(r.w.window->host, r.w.classId, atom)))
    return 0;
  return Js_DefaultDeleteProperty(context, object, atom, hooks);
}

namespace {
// A detached object answers nothing: what it had went with its window, and what is written to it
// is dropped.
int32_t DetachedGet(JsContext*, JsObjectHandle, JsAtomRef, int32_t, JsValue* out) {
  Js_SetTag(out, JS_TAG_UNDEFINED);
  return 0;
}
int32_t DetachedPut(JsContext*, JsObjectHandle, JsAtomRef, const JsValue*, uint32_t) { return 1; }
int32_t DetachedHas(JsContext*, JsObjectHandle, JsAtomRef, intptr_t) { return 0; }
int32_t DetachedNext(JsContext*, JsObjectHandle, intptr_t*, JsAtomRef*) { return -5; }

}  // namespace

// ---- Registry ----

void Host_RegisterClassGroup(ScriptHost* host, int32_t group, const HostClassGroup* descriptor) {
  if (group < 0 || group >= HOST_CLASS_GROUP_ROOM) return;
  if (descriptor)
    host->classes.groups[group] = *descriptor;
  else
    host->classes.groups[group] = HostClassGroup{};
}

const HostPropertyEntry* Host_FindProperty(ScriptHost* host, HostClassId classId, const char* name, int32_t length) {
  const int32_t group = GroupOf(classId);
  if (classId < 0 || group >= GROUP_COUNT || !host->classes.groups[group].findProperty) return nullptr;
  const HostClassGroup& g = host->classes.groups[group];
  intptr_t handler = 0;
  const char* found = nullptr;
  const HostPropertyEntry* entry =
      static_cast<const HostPropertyEntry*>(g.findProperty(&g, name, length, &handler, &found));
  return entry && HasClassBit(entry->classBits, classId) ? entry : nullptr;
}

const HostMethodEntry* Host_FindMethod(ScriptHost* host, HostClassId classId, const char* name, int32_t length) {
  const int32_t group = GroupOf(classId);
  if (classId < 0 || group >= GROUP_COUNT || !host->classes.groups[group].findMethod) return nullptr;
  const HostClassGroup& g = host->classes.groups[group];
  intptr_t info = 0;
  const char* found = nullptr;
  const HostMethodEntry* entry = static_cast<const HostMethodEntry*>(g.findMethod(&g, name, length, &info, &found));
  return entry && HasClassBit(entry->classBits, classId) ? entry : nullptr;
}

const HostClassRow* Host_GetClassRow(ScriptHost* host, HostClassId classId) {
  const int32_t group = GroupOf(classId);
  if (classId < 0 || group >= GROUP_COUNT) return nullptr;
  const HostClassGroup& g = host->classes.groups[group];
  if (!g.classRows || g.classRowSize <= 0) return nullptr;
  return reinterpret_cast<const HostClassRow*>(static_cast<const uint8_t*>(g.classRows) +
                                               static_cast<size_t>(IndexOf(classId)) * g.classRowSize);
}

const char* Host_GetClassName(ScriptHost* host, HostClassId classId) {
  const int32_t group = GroupOf(classId);
  if (classId < 0 || group >= GROUP_COUNT || !host->classes.groups[group].classNames) return nullptr;
  return host->classes.groups[group].classNames[IndexOf(classId)];
}

int32_t Host_IsInstanceOf(ScriptHost* host, HostClassId base, HostClassId objectClass) {
  if (base < 0 || objectClass < 0 || GroupOf(base) != GroupOf(objectClass)) return 0;
  const HostClassRow* row = Host_GetClassRow(host, base);
  if (!row) return 0;
  const int32_t index = IndexOf(objectClass);
  if (index >= 96) return 0;
  return (row->bits[index >> 5] >> (index & 31)) & 1u ? 1 : 0;
}

void Host_InitClassRecords(ScriptHost* host) {
  JsClassHooks* r = host->classRecords;
  // Bound and plain objects share every property hook; only bound objects stand for a thing, so
  // only they have the collection hooks.
  JsClassHooks plain = Js_MakeDefaultClass(HOST_RECORD_CLASS_BOUND, Host_ClassName);
  plain.typeofName = Host_TypeofName;
  plain.getProperty = Host_GetProperty;
  plain.putProperty = Host_PutProperty;
  plain.getAttributes = Host_GetAttributes;
  plain.hasProperty = Host_HasProperty;
  plain.deleteProperty = Host_DeleteProperty;
  plain.nextProperty = Host_NextProperty;
  plain.defineGetterSetter = Host_DefineGetterSetter;
  r[HOST_HOOKS_PLAIN] = plain;
  r[HOST_HOOKS_BOUND] = plain;
  r[HOST_HOOKS_BOUND].finalize = Host_FinalizeBound;
  r[HOST_HOOKS_BOUND].keepAlive = Host_KeepObject;
  r[HOST_HOOKS_BOUND].markReferences = Host_MarkObject;
  r[HOST_HOOKS_BOUND].modifyProperty = Host_OwnOperation;
  r[HOST_HOOKS_BOUND].masquerade = Host_IsUndefinedLike;
  r[HOST_HOOKS_PROXY] = Js_MakeDefaultClass(HOST_RECORD_CLASS_PROXY, WindowClassName);
  r[HOST_HOOKS_PROXY].typeofName = Host_TypeofName;
  // A proxy is finalised as a bound object: its binding's release gives back the other frame's record.
  r[HOST_HOOKS_PROXY].finalize = Host_FinalizeBound;
  Host_InitProxyHooks(&r[HOST_HOOKS_PROXY]);
  // Method calls keep the runtime's call: a window method's body resolves a proxy receiver itself
  // (Host_ResolveMethodReceiver), as only window methods are ever called on a proxy.
  r[HOST_HOOKS_METHOD] = Js_NativeFunctionClass;
  r[HOST_HOOKS_CLASS] = Js_MakeDefaultClass(HOST_RECORD_CLASS_CLASS, ClassClassName);
  r[HOST_HOOKS_CLASS].typeofName = Host_TypeofName;
  r[HOST_HOOKS_CLASS].getProperty = Host_ClassGet;
  r[HOST_HOOKS_CLASS].putProperty = Host_ClassPut;
  r[HOST_HOOKS_CLASS].hasProperty = Host_ClassHas;
  r[HOST_HOOKS_CLASS].deleteProperty = Host_ClassDelete;
  r[HOST_HOOKS_CLASS].defineGetterSetter = Host_DefineGetterSetter;
  // Class and prototype objects are bound (their binding finds them again), so they unlink on finalising.
  r[HOST_HOOKS_CLASS].finalize = Host_FinalizeBound;
  r[HOST_HOOKS_PROTOTYPE] = Js_MakeDefaultClass(HOST_RECORD_CLASS_PROTOTYPE, PrototypeClassName);
  r[HOST_HOOKS_PROTOTYPE].finalize = Host_FinalizeBound;
  r[HOST_HOOKS_PROTOTYPE].getProperty = Host_ProtoGet;
  r[HOST_HOOKS_PROTOTYPE].putProperty = Host_ProtoPut;
  r[HOST_HOOKS_PROTOTYPE].getAttributes = Host_ProtoAttributes;
  r[HOST_HOOKS_PROTOTYPE].hasProperty = Host_ProtoHas;
  r[HOST_HOOKS_PROTOTYPE].deleteProperty = Host_ProtoDelete;
  r[HOST_HOOKS_PROTOTYPE].nextProperty = Host_ProtoNextProperty;
  r[HOST_HOOKS_PROTOTYPE].defineGetterSetter = Host_DefineGetterSetter;
  r[HOST_HOOKS_DETACHED] = Js_MakeDefaultClass(HOST_RECORD_CLASS_DETACHED, Js_ObjectClassName);
  r[HOST_HOOKS_DETACHED].finalize = Host_FinalizeDetached;
  r[HOST_HOOKS_DETACHED].getProperty = DetachedGet;
  r[HOST_HOOKS_DETACHED].putProperty = DetachedPut;
  r[HOST_HOOKS_DETACHED].hasProperty = DetachedHas;
  r[HOST_HOOKS_DETACHED].nextProperty = DetachedNext;
  r[HOST_HOOKS_DETACHED].defineGetterSetter = nullptr;
}

// ---- Queries ----

int32_t Host_IsHostObject(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  if (!ReadWords(runtime, object, &w) || !w.window) return 0;
  const JsClassHooks* hooks = Js_GetObjectClass(runtime, object);
  if (!hooks || hooks->classId != HOST_RECORD_CLASS_BOUND) return 0;
  HostWindowRecord* record = Host_GetWindowRecord(w.window->host, w.record);
  return record && !(record->flags & HOST_RECORD_CLOSED) ? 1 : 0;
}

int32_t Host_GetNodeAndDocument(JsRuntime* runtime, JsObjectHandle object, HostNodeRef* out) {
  *out = HostNodeRef{nullptr, nullptr, nullptr, 0, -1};
  if (!object || !Host_IsHostObject(runtime, object)) return 0;
  ScriptWindow* window = Host_GetObjectWindow(runtime, object);
  if (!window || !window->document || !window->documentRecord) return 0;
  const ArenaHandle node = Dom_ObjectNode(runtime, object);
  if (!node) return 0;
  *out = HostNodeRef{window, window->documentRecord, window->document, node, Host_GetClassId(runtime, object)};
  return 1;
}

int32_t Host_GetNodeOfClass(JsRuntime* runtime, JsObjectHandle object, HostNodeRef* out) {
  if (Host_GetNodeAndDocument(runtime, object, out) && Host_IsInstanceOf(out->window->host, HOST_CLASS_Node, out->classId))
    return 1;
  *out = HostNodeRef{nullptr, nullptr, nullptr, 0, -1};
  return 0;
}

int32_t Host_GetInsertionRange(JsRuntime* runtime, JsObjectHandle object, HostNodeRef* out, ArenaHandle* first,
                               ArenaHandle* last) {
  *first = *last = 0;
  if (!Host_GetNodeOfClass(runtime, object, out) || out->classId == HOST_CLASS_Attr) return 0;
  if (out->classId == HOST_CLASS_DocumentFragment) {
    *first = Tree_GetNode(out->tree, out->node)->firstChild;
    *last = *first ? Tree_LastChild(out->tree, out->node) : 0;
  } else {
    *first = *last = out->node;
  }
  return 1;
}

int32_t Host_IsLiveProxy(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  const JsClassHooks* hooks = object ? Js_GetObjectClass(runtime, object) : nullptr;
  if (!hooks || hooks->classId != HOST_RECORD_CLASS_PROXY || !ReadWords(runtime, object, &w) || !w.window || !w.binding)
    return 0;
  HostWindowRecord* record = Host_GetWindowRecord(w.window->host, static_cast<ArenaHandle>(w.binding->key.words[1]));
  return record && !(record->flags & HOST_RECORD_DEAD) ? 1 : 0;
}

int32_t Host_IsUndefinedLike(JsRuntime* runtime, JsObjectHandle object) {
  if (!Host_IsHostObject(runtime, object)) return 0;
  const DomCollection* collection = Dom_GetCollection(runtime, object);
  return collection && collection->kind == DOM_COLL_BY_TAG && collection->elementId < 0 &&
                 strcmp(collection->sourceRow, "all") == 0
             ? 1
             : 0;
}

HostClassId Host_GetClassId(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  return ReadWords(runtime, object, &w) ? w.classId : -1;
}

ScriptWindow* Host_GetObjectWindow(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  const JsClassHooks* hooks = Js_GetObjectClass(runtime, object);
  if (!ReadWords(runtime, object, &w) || (hooks && hooks->classId == HOST_RECORD_CLASS_DETACHED)) return nullptr;
  return w.window;
}

int32_t Host_GetWindowAndClass(JsRuntime* runtime, JsObjectHandle object, ScriptWindow** window, HostClassId* classId) {
  *window = nullptr;
  *classId = -1;
  HostWords w{};
  const JsClassHooks* hooks = object ? Js_GetObjectClass(runtime, object) : nullptr;
  if (!hooks || hooks->classId == HOST_RECORD_CLASS_DETACHED || !ReadWords(runtime, object, &w) || !w.window) return 0;
  *window = w.window;
  *classId = w.classId;
  return 1;
}

DocumentRecord* Host_GetBoundWindow(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  if (!object || !Host_IsHostObject(runtime, object) || !ReadWords(runtime, object, &w)) return nullptr;
  return w.window->documentRecord;
}

JsEnvironment* Host_GetEnvironment(JsRuntime* runtime, JsObjectHandle object) {
  ScriptWindow* window = nullptr;
  HostClassId classId = -1;
  return Host_GetWindowAndClass(runtime, object, &window, &classId) ? window->environment : nullptr;
}

HostBinding* Host_GetBinding(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  return ReadWords(runtime, object, &w) ? w.binding : nullptr;
}

int32_t Host_GetBindingWords(JsRuntime* runtime, JsObjectHandle object, uint16_t kind, intptr_t words[2]) {
  words[0] = words[1] = 0;
  const HostBinding* binding = object ? Host_GetBinding(runtime, object) : nullptr;
  if (!binding || binding->key.kind != kind) return 0;
  words[0] = binding->key.words[0];
  words[1] = binding->key.words[1];
  return 1;
}

ArenaHandle Host_GetBoundNode(JsRuntime* runtime, JsObjectHandle object) {
  const HostBinding* binding = object ? Host_GetBinding(runtime, object) : nullptr;
  bool ownerless = false;
  return binding ? OwnerNode(binding->key, &ownerless) : 0;
}

// ---- Bindings ----

FrameRecord* Host_GetObjectFrame(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  const JsClassHooks* hooks = object ? Js_GetObjectClass(runtime, object) : nullptr;
  if (!hooks || !ReadWords(runtime, object, &w) || !w.window) return nullptr;
  ArenaHandle record = 0;
  if (hooks->classId == HOST_RECORD_CLASS_BOUND)
    record = w.record;
  else if (hooks->classId == HOST_RECORD_CLASS_PROXY && w.binding && w.binding->key.kind == HOST_BIND_PROXY)
    record = static_cast<ArenaHandle>(w.binding->key.words[1]);
  const HostWindowRecord* r = record ? Host_GetWindowRecord(w.window->host, record) : nullptr;
  return r && !(r->flags & HOST_RECORD_DEAD) ? r->frame : nullptr;
}

Atom Host_GetFrameUrl(const FrameRecord* frame) { return frame ? Frm_LoadUrl(frame->currentLoad) : nullptr; }

FrameRecord* Host_GetRecordFrame(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  const JsClassHooks* hooks = object ? Js_GetObjectClass(runtime, object) : nullptr;
  if (!hooks || hooks->classId == HOST_RECORD_CLASS_DETACHED || !ReadWords(runtime, object, &w) || !w.window)
    return nullptr;
  // A proxy stands for the other frame's window; every other record for its own window's.
  if (hooks->classId == HOST_RECORD_CLASS_PROXY) return Host_GetObjectFrame(runtime, object);
  const HostWindowRecord* r = w.record ? Host_GetWindowRecord(w.window->host, w.record) : nullptr;
  return r && !(r->flags & HOST_RECORD_DEAD) ? r->frame : nullptr;
}

Atom Host_GetFrameUrlUnlessFlagged(const FrameRecord* frame) {
  if (!frame || !frame->currentLoad || (frame->currentLoad->requestFlags & REQF_NO_SHARE)) return nullptr;
  return Frm_LoadUrl(frame->currentLoad);
}

MemHandle Host_GetFrameFragment(const FrameRecord* frame) {
  return frame && frame->currentLoad ? frame->currentLoad->fragment : nullptr;
}

int32_t Host_GetCollectionWords(JsRuntime* runtime, JsObjectHandle object, intptr_t words[5]) {
  for (int32_t i = 0; i < 5; i++) words[i] = 0;
  const HostBinding* binding = object ? Host_GetBinding(runtime, object) : nullptr;
  if (!binding || (binding->key.kind != HOST_BIND_ROW_COLLECTION && binding->key.kind != HOST_BIND_NS_COLLECTION &&
                   binding->key.kind != HOST_BIND_NAME_COLLECTION))
    return 0;
  for (int32_t i = 0; i < 5; i++) words[i] = binding->key.words[i + 1];
  return 1;
}

JsObjectHandle Host_GetLinkedObject(JsRuntime* runtime, JsObjectHandle object) {
  HostWords w{};
  if (!object || !ReadWords(runtime, object, &w) || !w.window || !w.binding || w.binding->key.kind != HOST_BIND_NODE)
    return 0;
  return AttributesMapOf(w.window, static_cast<ArenaHandle>(w.binding->key.words[0]), w.classId);
}

int32_t Host_HasLinkedBinding(JsRuntime* runtime, JsObjectHandle object) {
  return Host_GetLinkedObject(runtime, object) ? 1 : 0;
}

HostVisitCounts* Host_VisitCounts() {
  static HostVisitCounts counts;
  return &counts;
}

JsObjectHandle Host_FindBinding(ScriptWindow* window, const HostBindingKey* key) {
  int64_t visits = 0;
  JsObjectHandle found = 0;
  for (HostBinding* b = *BucketOf(window->bindings, *key); b; b = b->link) {
    visits++;
    if (KeysEqual(b->key, *key)) {
      found = b->object;
      break;
    }
  }
  Host_VisitCounts()->bindingVisits += visits;
  return found;
}

JsObjectHandle Host_FindNodeObject(ScriptWindow* window, ArenaHandle record, ArenaHandle node, int32_t root) {
  const HostBindingKey key{HOST_BIND_NODE, static_cast<uint16_t>(root ? HOST_BIND_FLAG_ROOT_AS_DOCUMENT : 0),
                           {static_cast<intptr_t>(node), static_cast<intptr_t>(record)}};
  return Host_FindBinding(window, &key);
}

int32_t Host_InsertBinding(ScriptWindow* window, const HostBindingKey* key, JsObjectHandle object, HostClassId classId) {
  if (Host_FindBinding(window, key)) return 0;
  HostBinding* binding = static_cast<HostBinding*>(Mem_Alloc(static_cast<int32_t>(sizeof(HostBinding))));
  if (!binding) return 0;
  binding->key = *key;
  binding->object = object;
  binding->state = nullptr;
  // The object's words first: they are what can fail, and nothing is linked yet.
  if (key->kind != HOST_BIND_METHOD && key->kind != HOST_BIND_WINDOW &&
      !WriteWords(window->runtime, object, HostWords{window, binding, classId, window->windowRecord})) {
    Mem_Free(binding);
    return 0;
  }
  LinkBinding(window, binding);
  if (HoldsObjectReference(key->kind)) Js_AddObjectRef(window->runtime, object, 1);
  if (key->kind != HOST_BIND_METHOD && window->windowRecord)
    Host_GetWindowRecord(window->host, window->windowRecord)->references++;
  return 1;
}

void Host_RemoveBinding(ScriptWindow* window, HostBinding* binding) { Unlink(window, binding); }

void Host_FreeBindingData(ScriptWindow* window, HostBinding* binding) {
  if (HoldsObjectReference(binding->key.kind) && binding->object) Js_AddObjectRef(window->runtime, binding->object, -1);
  if (binding->key.kind == HOST_BIND_PROXY)
    Host_ReleaseObject(window->host, static_cast<ArenaHandle>(binding->key.words[1]), -1);
  FreeState(binding);
  binding->object = 0;
}

void Host_RekeyBinding(ScriptWindow* window, HostBinding* binding, const HostBindingKey* key) {
  Unlink(window, binding);
  binding->key = *key;
  LinkBinding(window, binding);
}

int32_t Host_CountBindings(ScriptWindow* window) { return window->bindings.count; }

void Host_DetachBindings(ScriptWindow* window) {
  JsRuntime* runtime = window->runtime;
  ScriptHost* host = window->host;
  for (int32_t i = 0; i < BucketCount(window->bindings); i++) {
    while (HostBinding* b = Buckets(window->bindings)[i]) {
      Buckets(window->bindings)[i] = b->link;
      window->bindings.count--;
      const JsObjectHandle object = b->object;
      if (b->key.kind != HOST_BIND_METHOD && object) {
        // The object stays what script holds, without its properties and prototype; it keeps the
        // window record's reference until it is collected.
        HostWords w{};
        ReadWords(runtime, object, &w);
        if (b->key.kind == HOST_BIND_WINDOW) {
          // The global object belongs to the environment, which goes with the window: it becomes a
          // plain object again. Its words hold no reference, so the binding kept the record's.
          JsValue none;
          Js_SetTag(&none, JS_TAG_UNDEFINED);
          none.w1 = none.w2 = none.w3 = 0;
          Js_SetObjectValue(runtime, object, &none);
          Js_SetObjectClass(runtime, object, &Js_ObjectClass);
          if (window->windowRecord) Host_ReleaseObject(host, window->windowRecord, -1);
        } else {
          Js_SetObjectProto(runtime, object, 0);
          Js_SetObjectClass(runtime, object, &host->classRecords[HOST_HOOKS_DETACHED]);
          // The object has words already, so rewriting them allocates nothing and cannot fail.
          HostWords detached{reinterpret_cast<ScriptWindow*>(host), nullptr, w.classId, w.record};
          WriteWords(runtime, object, detached);
        }
      }
      Host_FreeBindingData(window, b);
      Mem_Free(b);
    }
  }
  ShrinkEmptyBindings(window->bindings);
}

// ---- Makers ----

// One maker for every bound record: the key's kind picks the class record, so the class object,
// prototype object (Host_NewPrototypeObject) and window proxy (Host_NewProxyObject) makers are this.
JsObjectHandle Host_NewBoundObject(JsContext* context, ScriptWindow* window, const HostBindingKey* key,
                                   HostClassId classId, JsObjectHandle prototype) {
  JsRuntime* runtime = context->runtime;
  const bool meta = key->kind == HOST_BIND_CLASS_OBJECT || key->kind == HOST_BIND_PROTOTYPE;
  JsObjectHandle object = Js_NewObjectRaw(runtime, window->environment, meta ? JS_LEVEL_LIBRARY : JS_LEVEL_SCRIPT);
  if (!object) {
    Js_SetErrorState(context);
    return 0;
  }
  const int32_t hooks = key->kind == HOST_BIND_CLASS_OBJECT ? HOST_HOOKS_CLASS
                        : key->kind == HOST_BIND_PROTOTYPE  ? HOST_HOOKS_PROTOTYPE
                        : key->kind == HOST_BIND_PROXY      ? HOST_HOOKS_PROXY
                                                            : HOST_HOOKS_BOUND;
  Js_SetObjectClass(runtime, object, &window->host->classRecords[hooks]);
  if (prototype) Js_SetObjectProto(runtime, object, prototype);
  if (!Host_InsertBinding(window, key, object, classId)) {
    Js_AddObjectRef(runtime, object, -1);
    Js_SetErrorState(context);
    return 0;
  }
  // The creation reference goes: the binding (kinds 0, 2, 3) or script holds it from now on.
  Js_AddObjectRef(runtime, object, -1);
  return object;
}

JsObjectHandle Host_NewPlainObject(JsContext* context, ScriptWindow* window, HostClassId classId,
                                   JsObjectHandle prototype) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle object = Js_NewObjectRaw(runtime, window->environment, JS_LEVEL_SCRIPT);
  if (!object) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_SetObjectClass(runtime, object, &window->host->classRecords[HOST_HOOKS_PLAIN]);
  if (prototype) Js_SetObjectProto(runtime, object, prototype);
  // Its window record is taken without a reference.
  const bool written = WriteWords(runtime, object, HostWords{window, nullptr, classId, window->windowRecord});
  Js_AddObjectRef(runtime, object, -1);
  if (!written) {
    Js_SetErrorState(context);
    return 0;
  }
  return object;
}

int32_t Host_ArgToHostObject(JsRuntime* runtime, const JsValueStack* arguments, int32_t index, JsObjectHandle* out) {
  *out = 0;
  if (index < 0 || index >= arguments->top - arguments->base) return -1;
  JsValue v;
  Js_GetArg(arguments, index, &v);
  if (v.tag == JS_TAG_NULL) return 0;
  const JsObjectHandle object = v.tag == JS_TAG_OBJECT ? static_cast<JsObjectHandle>(v.w2) : 0;
  if (!object || !Host_IsHostObject(runtime, object)) return -1;
  *out = object;
  return 1;
}

int32_t Host_ArgToStringOrNull(JsContext* context, JsValueStack* arguments, int32_t index, JsString* out) {
  *out = nullptr;
  if (index >= 0 && index < arguments->top - arguments->base) {
    JsValue v;
    Js_GetArg(arguments, index, &v);
    if (v.tag == JS_TAG_NULL) return 1;
  }
  *out = Js_ArgToString(context, arguments, index);
  return *out ? 1 : 0;
}

JsObjectHandle Host_ConstructFromPrototype(JsContext* context, JsObjectHandle constructor) {
  if (context->flags & (JS_CTX_EXCEPTION | JS_CTX_ERROR)) return 0;
  JsRuntime* runtime = context->runtime;
  JsValue prototype;
  Js_SetTag(&prototype, JS_TAG_UNDEFINED);
  Js_GetNamedProperty(context, constructor, "prototype", &prototype);
  if (context->flags & (JS_CTX_EXCEPTION | JS_CTX_ERROR)) return 0;
  const JsObjectHandle proto = prototype.tag == JS_TAG_OBJECT ? static_cast<JsObjectHandle>(prototype.w2) : 0;
  const JsClassHooks* hooks = proto ? Js_GetObjectClass(runtime, proto) : nullptr;
  HostWords w{};
  if (!hooks || hooks->classId != HOST_RECORD_CLASS_PROTOTYPE || !ReadWords(runtime, proto, &w) || !w.window ||
      !OpenRecord(w)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  return Host_NewPlainObject(context, w.window, w.classId, proto);
}

JsObjectHandle Host_GetOrCreateBoundObject(JsContext* context, ScriptWindow* window, const HostBindingKey* key,
                                           HostClassId classId, JsValue* out) {
  JsObjectHandle object = Host_FindBinding(window, key);
  if (!object) {
    JsObjectHandle prototype = Host_GetPrototype(context, window, classId);
    if (prototype || !Host_GetClassRow(window->host, classId))
      object = Host_NewBoundObject(context, window, key, classId, prototype);
  }
  if (out) {
    if (object)
      Js_MakeObjectValue(out, context->runtime, object);
    else
      Js_SetTag(out, JS_TAG_UNDEFINED);
  }
  return object;
}

namespace {

// The window's Object prototype, which class objects and the top of prototype chains have.
JsObjectHandle ObjectPrototype(ScriptWindow* window) {
  JsEnvironment* env = window->environment;
  return env ? static_cast<JsObjectHandle>(env->prototypes[0]) : 0;
}

}  // namespace

JsObjectHandle Host_GetPrototypeObject(JsContext* context, ScriptWindow* window, HostClassId classId, int32_t* made) {
  *made = 0;
  if (window->owner) window = window->owner;
  const HostBindingKey key{HOST_BIND_PROTOTYPE, 1, {classId}};
  if (const JsObjectHandle existing = Host_FindBinding(window, &key)) return existing;
  const JsObjectHandle object = Host_NewBoundObject(context, window, &key, classId, ObjectPrototype(window));
  *made = object ? 1 : 0;
  return object;
}

JsObjectHandle Host_GetPrototype(JsContext* context, ScriptWindow* window, HostClassId classId) {
  if (window->owner) window = window->owner;
  int32_t made = 0;
  const JsObjectHandle prototype = Host_GetPrototypeObject(context, window, classId, &made);
  if (!made) return prototype;
  // Up the class rows: each parent's prototype becomes the prototype of the one below, up to one
  // that exists already or the top of the chain.
  JsObjectHandle below = prototype;
  const HostClassRow* row = Host_GetClassRow(window->host, classId);
  for (int32_t depth = 0; row && row->parentClassId >= 0 && depth < 64; depth++) {
    const HostClassId parent = row->parentClassId;
    const JsObjectHandle next = Host_GetPrototypeObject(context, window, parent, &made);
    if (!next) return 0;
    Js_SetObjectProto(context->runtime, below, next);
    if (!made) break;
    below = next;
    row = Host_GetClassRow(window->host, parent);
  }
  return prototype;
}

JsObjectHandle Host_GetClassObject(JsContext* context, ScriptWindow* window, HostClassId classId) {
  if (window->owner) window = window->owner;
  const HostBindingKey key{HOST_BIND_CLASS_OBJECT, 1, {classId}};
  if (const JsObjectHandle existing = Host_FindBinding(window, &key)) return existing;
  return Host_NewBoundObject(context, window, &key, classId, ObjectPrototype(window));
}

JsObjectHandle Host_NewClassObject(JsContext* context, ScriptWindow* window, HostClassId classId, JsValue* out) {
  const JsObjectHandle object = Host_GetClassObject(context, window, classId);
  if (out) {
    if (object) Js_MakeObjectValue(out, context->runtime, object);
    else Js_SetTag(out, JS_TAG_UNDEFINED);
  }
  return object;
}

HostClassId Host_NodeClass(DocTree* tree, ArenaHandle node) {
  switch (Doc_NodeKind(tree, node)) {
    case 0: return node == tree->root ? HOST_CLASS_Document : HOST_CLASS_DocumentFragment;
    case 1:
    case 2: return HOST_CLASS_Element;
    case 3: return HOST_CLASS_Text;
    case 4: return HOST_CLASS_Comment;
    case 5: return HOST_CLASS_CDATASection;
    case 6: return HOST_CLASS_ProcessingInstruction;
    default: return HOST_CLASS_Node;
  }
}

JsObjectHandle Host_GetNodeObject(JsContext* context, ScriptWindow* window, DocTree* tree, ArenaHandle node,
                                  HostClassId classId, JsValue* out) {
  if (classId < 0) classId = tree ? Dom_NodeClass(tree, node, window) : HOST_CLASS_Node;
  HostBindingKey key{HOST_BIND_NODE, 0, {static_cast<intptr_t>(node), static_cast<intptr_t>(window->windowRecord)}};
  return Host_GetOrCreateBoundObject(context, window, &key, classId, out);
}

JsObjectHandle Host_GetMethodFunction(JsContext* context, ScriptWindow* window, const JsCtorSpec* method) {
  if (window->owner) window = window->owner;
  HostBindingKey key{HOST_BIND_METHOD, 0, {reinterpret_cast<intptr_t>(method)}};
  JsObjectHandle function = Host_FindBinding(window, &key);
  if (function) return function;
  JsEnvironment* env = window->environment;
  function = Js_NewFunction(context, env->holder, JS_LEVEL_LIBRARY, 0, 0, method, 0);
  if (!function) return 0;
  if (!Host_InsertBinding(window, &key, function, -1)) {
    Js_AddObjectRef(context->runtime, function, -1);
    Js_SetErrorState(context);
    return 0;
  }
  Js_AddObjectRef(context->runtime, function, -1);  // the binding keeps its own
  return function;
}

JsObjectHandle Host_GetDerivedObject(JsContext* context, ScriptWindow* window, intptr_t owner, HostClassId classId,
                                     JsValue* out) {
  const HostBindingKey key{HOST_BIND_DERIVED, 0, {owner, static_cast<intptr_t>(classId), static_cast<intptr_t>(window->windowRecord)}};
  const JsObjectHandle object = Host_GetOrCreateBoundObject(context, window, &key, classId, out);
  if (!object) Js_SetErrorState(context);
  return object;
}

JsObjectHandle Host_GetNamedSubObject(JsContext* context, ScriptWindow* window, HostClassId classId,
                                      const void* record, JsValue* out) {
  const HostBindingKey key{HOST_BIND_TEXT_SUB_OBJECT, 0,
                           {classId, reinterpret_cast<intptr_t>(record), static_cast<intptr_t>(window->windowRecord)}};
  return Host_GetOrCreateBoundObject(context, window, &key, classId, out);
}

const void* Host_GetNamedSubRecord(JsRuntime* runtime, JsObjectHandle object, HostClassId classId) {
  intptr_t words[2];
  if (!Host_GetBindingWords(runtime, object, HOST_BIND_TEXT_SUB_OBJECT, words) || words[0] != classId) return nullptr;
  return reinterpret_cast<const void*>(words[1]);
}

JsObjectHandle Host_GetSubObject(JsContext* context, ScriptWindow* window, HostClassId classId, JsValue* out) {
  HostBindingKey key{HOST_BIND_SUB_OBJECT, 0, {classId, static_cast<intptr_t>(window->windowRecord)}};
  return Host_GetOrCreateBoundObject(context, window, &key, classId, out);
}

int32_t Host_BindWindowObject(JsContext* context, ScriptWindow* window, JsObjectHandle global) {
  HostBindingKey key{HOST_BIND_WINDOW, 0,
                     {reinterpret_cast<intptr_t>(window->frame), static_cast<intptr_t>(window->windowRecord)}};
  JsObjectHandle prototype = Host_GetClassRow(window->host, HOST_CLASS_WINDOW)
                                 ? Host_GetPrototype(context, window, HOST_CLASS_WINDOW)
                                 : 0;
  if (!Host_InsertBinding(window, &key, global, HOST_CLASS_WINDOW)) {
    Js_SetErrorState(context);
    return 0;
  }
  // The global object becomes the window's bound host object: its class properties and named
  // properties answer through the bound hooks, and its methods are those of its class.
  HostBinding* binding = nullptr;
  for (HostBinding* b = *BucketOf(window->bindings, key); b; b = b->link)
    if (KeysEqual(b->key, key)) binding = b;
  if (!WriteWords(context->runtime, global, HostWords{window, binding, HOST_CLASS_WINDOW, window->windowRecord})) {
    // The binding stays, as a failure further on would leave it: the window's teardown detaches it.
    Js_SetErrorState(context);
    return 0;
  }
  Js_SetObjectClass(context->runtime, global, &window->host->classRecords[HOST_HOOKS_BOUND]);
  if (prototype) Js_SetObjectProto(context->runtime, global, prototype);
  return 1;
}

void Host_NodeHasNoObject(ScriptHost* host, void* document, ArenaHandle node, int32_t* out) {
  *out = 1;
  if (!host->recordRoot) return;
  for (ArenaHandle n = Tree_GetNode(&host->tree, host->recordRoot)->firstChild; n;
       n = Tree_GetNode(&host->tree, n)->nextSibling) {
    HostWindowRecord* record = Host_GetWindowRecord(host, n);
    if (!record->window || record->document != document || (record->flags & HOST_RECORD_CLOSED)) continue;
    for (int32_t root = 0; root < 2; root++) {
      if (Host_FindNodeObject(record->window, n, node, root)) {
        *out = 0;
        return;
      }
    }
  }
}

// ---- Render items ----

int32_t Host_GetRenderItem(ScriptWindow* window, DocumentRecord* record, ArenaHandle node, int32_t make,
                           ItemStore** store, ArenaHandle* item) {
  const bool lookupOnly = !make;
  *store = nullptr;
  *item = 0;
  // A frame that shows the document keeps the registrations in its event store, also for elements
  // not laid out yet.
  FrameRecord* frame = window != nullptr ? window->frame : nullptr;
  if (ItemStore* frameItems = frame != nullptr && frame->docSet.current == record ? Frm_EventStore(frame) : nullptr) {
    const ArenaHandle made = Frm_ElementItem(frame, node, lookupOnly ? 0 : 1);
    if (made == 0 && !lookupOnly) return 0;
    *store = made != 0 ? frameItems : nullptr;
    *item = made;
    return 1;
  }
  DocItemStore* frameStore = nullptr;
  DocItem* docItem = nullptr;
  if (lookupOnly) {
    Doc_GetRenderItemEx(record, node, &frameStore, &docItem);
  } else if (!Doc_GetRenderItem(record, node, &frameStore, &docItem)) {
    return 0;
  }
  ItemStore* items = Node_ItemStoreOf(frameStore);
  if (!items || !docItem) return 1;
  *store = items;
  *item = Node_ItemHandle(items, docItem);
  return 1;
}

// ---- Detached subtrees ----

int32_t Host_TreeNodeHasObject(ScriptHost* host, DocTree* tree, ArenaHandle node) {
  if (!host->recordRoot || !tree || !node) return 0;
  for (ArenaHandle n = Tree_GetNode(&host->tree, host->recordRoot)->firstChild; n;
       n = Tree_GetNode(&host->tree, n)->nextSibling) {
    HostWindowRecord* record = Host_GetWindowRecord(host, n);
    ScriptWindow* window = record->window;
    if (!window || window->document != tree || (record->flags & HOST_RECORD_CLOSED)) continue;
    if (NodeObjectOf(window, node)) return 1;
    if (!window->bindings.hungLost) {
      const HostHungSlot* slot = HungSlot(window->bindings, node);
      if (slot && slot->node == node && slot->count > 0) return 1;
      continue;
    }
    for (int32_t i = 0; i < BucketCount(window->bindings); i++) {
      for (HostBinding* b = Buckets(window->bindings)[i]; b; b = b->link) {
        bool ownerless = false;
        if (b->key.kind != HOST_BIND_NODE && OwnerNode(b->key, &ownerless) == node) return 1;
      }
    }
  }
  return 0;
}

namespace {

// The script hosts started and not stopped (a program runs one browser, tests a few at a time).
constexpr int32_t SWEEP_HOSTS = 16;
ScriptHost* g_sweepHosts[SWEEP_HOSTS] = {};

}  // namespace

bool Host_AddSweepHost(ScriptHost* host) {
  for (ScriptHost*& slot : g_sweepHosts) {
    if (slot == host) return true;
  }
  for (ScriptHost*& slot : g_sweepHosts) {
    if (!slot) {
      slot = host;
      return true;
    }
  }
  return false;
}

void Host_RemoveSweepHost(ScriptHost* host) {
  for (ScriptHost*& slot : g_sweepHosts)
    if (slot == host) slot = nullptr;
}

int32_t Host_MayFreeNode(FrameRecord* frame, DocTree* tree, ArenaHandle node) {
  if (!frame) {
    // A document outside frames: whichever host has a window showing it answers.
    for (ScriptHost* host : g_sweepHosts)
      if (host && Host_TreeNodeHasObject(host, tree, node)) return 0;
    return 1;
  }
  DocScriptHost* store = Host_FrameDocScripts(frame);
  if (!store || !store->table) return 1;
  return Host_TreeNodeHasObject(&store->table->host, tree, node) ? 0 : 1;
}
