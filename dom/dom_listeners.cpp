// Listener and handler entries over the frame's item store.
#include "dom/dom_listeners.h"

#include <cstring>

#include "browser/frame_events.h"
#include "browser/frames.h"
#include "dom/dom_events.h"
#include "dom/dom_exceptions.h"
#include "dom/dom_properties.h"
#include "dom/host_classes.h"
#include "foundation/text/str_handle.h"
#include "markup/html/doc_observer.h"
#include "markup/items/item_store.h"
#include "markup/items/render_item_services.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

// The item of a node's registrations as it stands, for the collector, chosen as NodeItem chooses:
// the frame's event store when the frame shows the document laid out, else the document's render
// item. Nothing is made; false when there is none.
bool FindNodeItem(ScriptWindow* window, ArenaHandle node, ItemStore** store, ArenaHandle* item) {
  *store = nullptr;
  *item = 0;
  DocumentRecord* record = window != nullptr ? window->documentRecord : nullptr;
  if (record == nullptr || node == 0) return false;
  FrameRecord* frame = window->frame;
  if (frame != nullptr && frame->docSet.current == record && frame->view.layout.document != nullptr) {
    const FrameEventStore* events = frame->eventStore;
    if (events == nullptr || events->document != frame->view.layout.document) return false;
    *item = Frm_ElementItem(frame, node, 0);
    *store = *item != 0 ? Frm_EventStore(frame) : nullptr;
    return *item != 0;
  }
  return Host_GetRenderItem(window, record, node, 0, store, item) && *store != nullptr && *item != 0;
}

// The object that keeps a registration's function: the collector reaches the function from it
// (Dom_MarkRegistrations), and the link tells the collector to look even when the object lives at
// a higher level than the function (the window's global object).
void LinkOwner(JsRuntime* runtime, ScriptWindow* window, JsObjectHandle owner, ArenaHandle node, JsObjectHandle function) {
  if (!function) return;
  if (window && window->document && node == window->document->root && window->environment)
    Js_LinkObject(runtime, static_cast<JsObjectHandle>(window->environment->globalObject), function);
  Js_LinkObject(runtime, owner, function);
}

// Each listener and handler entry of the item that holds a function.
template <typename Visit>
void ForEachRegistration(ItemStore* store, ArenaHandle item, Visit visit) {
  for (ArenaHandle r = Tree_GetNode(&store->tree, item)->firstChild; r != 0; r = Tree_GetNode(&store->tree, r)->nextSibling) {
    ItemBehaviour* entry = Node_Behaviour(store, r);
    if ((entry->kind == BEHAVIOUR_HANDLER || entry->kind == BEHAVIOUR_KEYED_STRING) && entry->second != 0) visit(entry);
  }
}

// The type argument of the listener methods with its kind: true, or false when the body returns.
struct TypeArg {
  JsString string = nullptr;
  const char* name = nullptr;
  int32_t length = 0;
  int32_t kind = -1;
  TypeArg() = default;
  TypeArg(const TypeArg&) = delete;
  TypeArg& operator=(const TypeArg&) = delete;
  ~TypeArg() {
    if (string) Mem_Unlock(string);
  }
};
bool ReadType(JsContext* context, JsValueStack* stack, bool onPrefix, TypeArg* out) {
  JsString s = Js_ArgToString(context, stack, 0);
  if (!s) return false;
  Mem_Lock(s);
  out->string = s;
  out->name = reinterpret_cast<const char*>(Js_GetStringChars(s));
  out->length = Js_GetStringLength(s);
  out->kind = Dom_EventKindOfName(&out->name, &out->length, onPrefix ? 1 : 0);
  return true;
}

JsObjectHandle CallableArg(const JsValueStack* stack, int32_t i) {
  if (i >= stack->top - stack->base) return 0;
  JsValue v;
  Js_GetArg(stack, i, &v);
  return static_cast<JsObjectHandle>(Js_GetCallableObject(&v));
}

int32_t ListenerBody(JsContext* context, JsObjectHandle self, JsValueStack* stack, bool add, bool attach) {
  TypeArg type;
  if (!ReadType(context, stack, attach, &type)) return 0;
  const JsObjectHandle function = CallableArg(stack, 1);
  if (type.kind < 0 || !function) {
    Js_ReturnUndefined(context);
    return 0;
  }
  const int32_t capture = !attach && Js_ArgToBoolean(stack, 2) ? 8 : 0;
  const int32_t result = add ? Dom_AddListener(context, self, function, type.kind, type.name, type.length, capture)
                             : Dom_RemoveListener(context, self, function, type.kind, type.name, type.length, capture);
  // A refusal has raised its exception; a failure has put the context into the error state.
  if ((add && result == 0) || (!add && result < 0)) return 0;
  Js_ReturnUndefined(context);
  return 0;
}

}  // namespace

int32_t Dom_EventKindOfName(const char** name, int32_t* length, int32_t onPrefix) {
  if (onPrefix) {
    if (*length < 2 || (*name)[0] != 'o' || (*name)[1] != 'n') return -1;
    *name += 2;
    *length -= 2;
  }
  const int32_t kind = Dom_FindEventKindByName(*name, *length);
  if (kind < 0 || Dom_EventModuleOfKind(kind) == DOM_MODULE_NONE) return DOM_EVENT_USER;
  return kind;
}

int32_t Dom_GetListenerItem(JsContext* context, JsObjectHandle object, int32_t lookupOnly, ItemStore** store,
                            ArenaHandle* item, DocumentRecord** document, ArenaHandle* node) {
  *store = nullptr;
  *item = 0;
  *document = nullptr;
  *node = 0;
  JsRuntime* runtime = context->runtime;
  if (!object || !Host_IsHostObject(runtime, object)) return 0;
  ScriptWindow* window = Host_GetObjectWindow(runtime, object);
  const HostClassId classId = Host_GetClassId(runtime, object);
  if (!window) return 0;
  ArenaHandle target = 0;
  if (classId == HOST_CLASS_WINDOW) {
    if (window->flags & SCRIPT_WINDOW_XML_DOCUMENT) {
      Dom_ThrowDomException(context, DOM_NOT_SUPPORTED_ERR);
      return -5;
    }
    target = window->document ? window->document->root : 0;
  } else if (Host_IsInstanceOf(window->host, HOST_CLASS_Document, classId) ||
             Host_IsInstanceOf(window->host, HOST_CLASS_Element, classId)) {
    target = Dom_ObjectNode(runtime, object);
  }
  if (!target || !window->documentRecord) return 0;
  *document = window->documentRecord;
  *node = target;
  if (!Host_GetRenderItem(window, window->documentRecord, target, lookupOnly ? 0 : 1, store, item)) {
    Js_SetErrorState(context);
    return -6;
  }
  return 1;
}

int32_t Dom_AddListener(JsContext* context, JsObjectHandle object, JsObjectHandle function, int32_t kind,
                        const char* name, int32_t length, int32_t capture) {
  ItemStore* store = nullptr;
  ArenaHandle item = 0, node = 0;
  DocumentRecord* document = nullptr;
  const int32_t found = Dom_GetListenerItem(context, object, 0, &store, &item, &document, &node);
  if (found < 0) return 0;
  if (!store || !item) return 1;
  const char* userName = kind == DOM_EVENT_USER ? name : nullptr;
  const int32_t userLength = kind == DOM_EVENT_USER ? length : 0;
  if (Node_FindHandlerRecord(store, item, kind, userName, userLength, function, capture)) return 1;
  if (const ArenaHandle removed = Node_FindHandlerRecord(store, item, kind, userName, userLength, 0, capture)) {
    ItemBehaviour* entry = Node_Behaviour(store, removed);
    entry->second = function;
    entry->flags |= BEHAVIOUR_VALUE_PENDING;
  } else {
    const uint16_t flags = capture ? BEHAVIOUR_CAPTURE : 0;
    const ArenaHandle record = Node_NewHandlerRecord(store, kind, userName, userLength, function, flags);
    if (!record) {
      Js_SetErrorState(context);
      return 0;
    }
    Node_AppendItem(store, item, record);
    if (capture) store->flags |= ITEM_STORE_HAS_CAPTURE;
  }
  Node_Item(store, item)->flags |= ITEM_WAITS_FOR_SCRIPT;
  LinkOwner(context->runtime, Host_GetObjectWindow(context->runtime, object), object, node, function);
  return 1;
}

int32_t Dom_RemoveListener(JsContext* context, JsObjectHandle object, JsObjectHandle function, int32_t kind,
                           const char* name, int32_t length, int32_t capture) {
  ItemStore* store = nullptr;
  ArenaHandle item = 0, node = 0;
  DocumentRecord* document = nullptr;
  const int32_t found = Dom_GetListenerItem(context, object, 1, &store, &item, &document, &node);
  if (found < 0) return found;
  if (!store || !item || !function) return 0;
  const char* userName = kind == DOM_EVENT_USER ? name : nullptr;
  const int32_t userLength = kind == DOM_EVENT_USER ? length : 0;
  const ArenaHandle record = Node_FindHandlerRecord(store, item, kind, userName, userLength, function, capture);
  if (!record) return 0;
  ItemBehaviour* entry = Node_Behaviour(store, record);
  entry->second = 0;
  entry->flags &= static_cast<uint16_t>(~BEHAVIOUR_VALUE_PENDING);
  return 0;
}

namespace {

// Whether the element has the on* attribute of the event kind ("onclick" for click).
bool HasHandlerAttribute(DocTree* tree, ArenaHandle element, int32_t kind) {
  const char* name = Dom_EventKindName(kind);
  const DocElementPayload* payload = name ? Doc_ElementPayload(tree, element) : nullptr;
  char attribute[40] = "on";
  const size_t length = name ? strlen(name) : 0;
  if (!payload || !payload->firstChunk || length + 3 > sizeof attribute) return false;
  memcpy(attribute + 2, name, length);
  uint32_t offset = 0, size = 0;
  ArenaHandle chunk = 0;
  return Doc_FindAttrByName(tree, payload->firstChunk, attribute, static_cast<int32_t>(length + 2), &offset, &size,
                            &chunk) >= 0;
}

}  // namespace

void Dom_ClearWindowLoadEntry(ScriptWindow* window) {
  if (!window || !window->document || !window->documentRecord) return;
  ItemStore* store = nullptr;
  ArenaHandle item = 0;
  if (Host_GetRenderItem(window, window->documentRecord, window->document->root, 0, &store, &item) && store && item &&
      Node_FindChildByTagKey(store, item, BEHAVIOUR_KEYED_STRING, DOM_EVENT_LOAD))
    Node_SetItemString(store, item, DOM_EVENT_LOAD, 0, nullptr, 0);
}

int32_t Dom_BodyOnloadText(DocTree* tree, char** out) {
  *out = nullptr;
  const ArenaHandle body = tree ? Doc_FindBody(tree) : 0;
  const DocElementPayload* payload = body ? Doc_ElementPayload(tree, body) : nullptr;
  uint32_t offset = 0, length = 0;
  ArenaHandle chunk = 0;
  if (!payload || !payload->firstChunk ||
      Doc_FindAttrByName(tree, payload->firstChunk, "onload", 6, &offset, &length, &chunk) < 0 || length == 0)
    return 0;
  char* text = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(length) + 1));
  if (!text) return -6;
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  memcpy(text, pool + offset, length);
  Mem_Unlock(tree->text.block);
  text[length] = 0;
  *out = text;
  return static_cast<int32_t>(length);
}

int32_t Dom_HandlerProperty(JsContext* context, JsObjectHandle object, HostClassId classId, int32_t kind,
                            JsValue* value, int32_t get) {
  if (kind < 0) return 0;
  JsRuntime* runtime = context->runtime;
  ScriptWindow* window = Host_GetObjectWindow(runtime, object);
  ItemStore* store = nullptr;
  ArenaHandle item = 0, node = 0;
  DocumentRecord* document = nullptr;
  const bool bodyWindow = classId == HOST_CLASS_HTMLBodyElement && (kind == DOM_EVENT_LOAD || kind == DOM_EVENT_UNLOAD);
  if (bodyWindow && window && window->document && window->documentRecord) {
    // The body's onload and onunload are the window's.
    node = window->document->root;
    document = window->documentRecord;
    if (!Host_GetRenderItem(window, document, node, get ? 0 : 1, &store, &item)) {
      Js_SetErrorState(context);
      return 0;
    }
  } else if (Dom_GetListenerItem(context, object, get, &store, &item, &document, &node) < 0) {
    return 0;
  } else if (get && window && window->frame && window->document && node && node != window->document->root &&
             window->frame->docSet.current == window->documentRecord &&
             (!store || store == Frm_EventStore(window->frame))) {
    // A shown element's own on* attributes join its item when the item is first asked for, which a
    // read may be: the attribute's text is what the property reads until a script replaces it.
    if (item) {
      Frm_BindElementHandlers(window->frame, item);
    } else if (HasHandlerAttribute(window->document, node, kind) &&
               Dom_GetListenerItem(context, object, 0, &store, &item, &document, &node) < 0) {
      return 0;
    }
  }
  ArenaHandle record = store && item ? Node_FindChildByTagKey(store, item, BEHAVIOUR_KEYED_STRING, kind) : 0;
  // The window's load handler: the body's onload text is where it starts, and from the first time a
  // script touches the handler it lives in the entry alone (what the script writes replaces the text).
  const bool windowLoad = kind == DOM_EVENT_LOAD && window && window->document && node == window->document->root &&
                          (bodyWindow || classId == HOST_CLASS_WINDOW);
  // Before the body is parsed its attribute is still to come, and replaces what a script set.
  if (windowLoad && !(window->flags & SCRIPT_WINDOW_LOAD_HANDLER_TAKEN) && Doc_FindBody(window->document)) {
    if (get && !record) {
      char* text = nullptr;
      const int32_t length = Dom_BodyOnloadText(window->document, &text);
      if (length < 0) {
        Js_SetErrorState(context);
        return 0;
      }
      if (length > 0) {
        // The text becomes the window's entry, compiled below as an attribute's text is.
        const bool placed = (store && item) || Host_GetRenderItem(window, window->documentRecord, node, 1, &store, &item);
        const int32_t made = placed ? Node_SetItemString(store, item, kind, 0, text, length) : 0;
        Mem_Free(text);
        if (!made) {
          Js_SetErrorState(context);
          return 0;
        }
        record = Node_FindChildByTagKey(store, item, BEHAVIOUR_KEYED_STRING, kind);
      }
    }
    window->flags |= SCRIPT_WINDOW_LOAD_HANDLER_TAKEN;
  }
  if (get) {
    Js_SetTag(value, JS_TAG_NULL);
    value->w1 = value->w2 = value->w3 = 0;
    if (!record) return 1;
    ItemBehaviour* entry = Node_Behaviour(store, record);
    JsObjectHandle function = static_cast<JsObjectHandle>(entry->second);
    if (!function && entry->value) {
      // The attribute's text, compiled on first read; the function takes the text's place.
      MemHandle text = reinterpret_cast<MemHandle>(entry->value);
      const int32_t length = Str_HandleLength(text);
      char* source = static_cast<char*>(Mem_Alloc(length + 1));
      if (!source) {
        Js_SetErrorState(context);
        return 0;
      }
      memcpy(source, text->block, static_cast<size_t>(length));
      const bool windowOnly = classId == HOST_CLASS_WINDOW;
      ArenaHandle scopeNode = node;
      if (windowOnly && context->environment && (context->environment->flags & JS_COMPATIBILITY) && window &&
          window->document) {
        const ArenaHandle body = Doc_FindBody(window->document);
        if (body) scopeNode = body;
      }
      function = Dom_CompileEventHandler(context, window, windowOnly && scopeNode == node, scopeNode, source, length, 1);
      Mem_Free(source);
      if (!function) return 0;
      const int32_t stored = Node_SetItemString(store, item, kind, function, nullptr, 0);
      if (stored) LinkOwner(runtime, window, object, node, function);
      // The entry is reached through the object (the window for the body's), which the caller holds.
      Js_AddObjectRef(runtime, function, -1);
      if (!stored) {
        Js_SetErrorState(context);
        return 0;
      }
    }
    if (function) Js_MakeObjectValue(value, runtime, function);
    return 1;
  }
  const JsObjectHandle callable = static_cast<JsObjectHandle>(Js_GetCallableObject(value));
  if (!store || !item) return 1;
  if (record && static_cast<JsObjectHandle>(Node_Behaviour(store, record)->second) == callable && callable) return 1;
  if (!callable && !record) return 1;
  if (!Node_SetItemString(store, item, kind, callable, nullptr, 0)) {
    Js_SetErrorState(context);
    return 0;
  }
  LinkOwner(runtime, window, object, node, callable);
  return 1;
}

void Dom_MarkRegistrations(JsRuntime* runtime, ScriptWindow* window, ArenaHandle node) {
  ItemStore* store = nullptr;
  ArenaHandle item = 0;
  if (!FindNodeItem(window, node, &store, &item)) return;
  // Marking allocates nothing in the store, so the entries stay where they are during the walk.
  ForEachRegistration(store, item, [runtime](ItemBehaviour* entry) {
    Js_GcMarkCell(runtime, static_cast<JsObjectHandle>(entry->second));
  });
}

void Dom_ForgetRegistrations(ScriptWindow* window, ArenaHandle node) {
  ItemStore* store = nullptr;
  ArenaHandle item = 0;
  if (FindNodeItem(window, node, &store, &item)) {
    ForEachRegistration(store, item, [](ItemBehaviour* entry) {
      entry->second = 0;
      entry->flags &= static_cast<uint16_t>(~BEHAVIOUR_VALUE_PENDING);
    });
  }
  // An item kept for the element's return is not needed any more.
  if (window->frame != nullptr && window->frame->docSet.current == window->documentRecord)
    Frm_DropUnplacedItem(window->frame, node);
}

int32_t Dom_AddEventListenerBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return ListenerBody(context, self, stack, true, false);
}
int32_t Dom_RemoveEventListenerBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return ListenerBody(context, self, stack, false, false);
}
int32_t Dom_AttachEventBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return ListenerBody(context, self, stack, true, true);
}
int32_t Dom_DetachEventBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return ListenerBody(context, self, stack, false, true);
}
