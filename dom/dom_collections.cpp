// Live collections, their lazy walks, and the named and indexed reads of collections, documents and
// forms.
#include "dom/dom_collections.h"

#include <algorithm>
#include <cstring>

#include "dom/dom_class_group.h"
#include "dom/css_style_objects.h"
#include "dom/dom_edit_methods.h"
#include "dom/dom_exceptions.h"
#include "dom/dom_properties.h"
#include "dom/form_properties.h"
#include "dom/window_class_group.h"
#include "foundation/heap/mem.h"
#include "markup/html/doc_edit.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_index.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "script/js_error.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

bool IsCollectionKind(uint16_t kind) {
  return kind == HOST_BIND_ROW_COLLECTION || kind == HOST_BIND_NS_COLLECTION || kind == HOST_BIND_NAME_COLLECTION;
}

}  // namespace

namespace {

// Element ids of the element vocabulary the rules name beside those the tree code names.
enum : int32_t { ELEMENT_APPLET = 4, ELEMENT_EMBED = DOM_ELEMENT_EMBED, ELEMENT_TD = 90, ELEMENT_TH = 94, ELEMENT_TR = 97 };

}  // namespace

int32_t Host_CollectionCategory(const char* row) {
  const struct {
    const char* name;
    int32_t kind;
  } rows[] = {{"childNodes", DOM_COLL_CHILD_NODES},   {"elements", DOM_COLL_FORM_CONTROLS},
              {"action", DOM_COLL_FORM_IMAGES},       {"children", DOM_COLL_CHILDREN},
              {"rows", DOM_COLL_TABLE_ROWS},          {"rowIndex", DOM_COLL_TABLE_ROWS},
              {"sectionRowIndex", DOM_COLL_TABLE_ROWS}, {"cells", DOM_COLL_ROW_CELLS},
              {"cellIndex", DOM_COLL_ROW_CELLS},      {"document", DOM_COLL_DOC_NAMED},
              {"getElementsByName", DOM_COLL_BY_NAME_ATTR}, {"getElementsByTagNameNS", DOM_COLL_TAG_NS}};
  for (const auto& r : rows)
    if (strcmp(r.name, row) == 0) return r.kind;
  return DOM_COLL_BY_TAG;
}

namespace {

bool Visible(DocTree* tree, ArenaHandle node) { return node && Doc_IsNodeSerialBefore(tree, node); }

// The node after node in document order below root (into its children when descend), or 0 when
// there is none yet: a node the parser has not handed out stops the walk as the end does.
ArenaHandle NextInOrder(DocTree* tree, ArenaHandle node, ArenaHandle root, bool descend) {
  if (descend) {
    const ArenaHandle child = Tree_GetNode(tree, node)->firstChild;
    if (child) return Visible(tree, child) ? child : 0;
  }
  for (ArenaHandle n = node; n && n != root; n = Tree_GetNode(tree, n)->parent) {
    const ArenaHandle next = Tree_GetNode(tree, n)->nextSibling;
    if (next) return Visible(tree, next) ? next : 0;
  }
  return 0;
}

// 1 when the element's attribute of that name (ASCII case ignored) holds exactly the text.
bool AttrEquals(DocTree* tree, ArenaHandle node, const char* attr, const char* text, int32_t length) {
  const DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload || !payload->firstChunk) return false;
  uint32_t offset = 0, valueLength = 0;
  ArenaHandle chunk = 0;
  if (Doc_FindAttrByName(tree, payload->firstChunk, attr, static_cast<int32_t>(strlen(attr)), &offset, &valueLength,
                         &chunk) < 0)
    return false;
  if (static_cast<int32_t>(valueLength) != length) return false;
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  const bool equal = length == 0 || memcmp(pool + offset, text, static_cast<size_t>(length)) == 0;
  Mem_Unlock(tree->text.block);
  return equal;
}

bool HasAttr(DocTree* tree, ArenaHandle node, const char* attr) {
  const DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload || !payload->firstChunk) return false;
  uint32_t offset = 0, length = 0;
  ArenaHandle chunk = 0;
  return Doc_FindAttrByName(tree, payload->firstChunk, attr, static_cast<int32_t>(strlen(attr)), &offset, &length,
                            &chunk) >= 0;
}

bool NameMatches(DocTree* tree, ArenaHandle node, Atom name) {
  return AttrEquals(tree, node, "name", Atom_Text(name), Atom_Length(name));
}

// Whether the element's qualified name (prefix:local) is exactly the text of name.
bool QualifiedNameIs(DocTree* tree, ArenaHandle node, Atom name) {
  const DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload) return false;
  NameRef ref = payload->name;
  NameText text{};
  if (!Doc_GetRefName(&ref, 1, &text)) return false;
  Atom prefix = nullptr, namespaceName = nullptr;
  if (payload->namespaceRecord) Doc_GetElementNamespace(tree, node, &namespaceName, &prefix);
  const int32_t prefixLength = prefix ? Atom_Length(prefix) : 0;
  const char* wanted = Atom_Text(name);
  const int32_t length = Atom_Length(name);
  bool same = (prefixLength ? prefixLength + 1 : 0) + text.length == length;
  if (same && prefixLength)
    same = memcmp(wanted, Atom_Text(prefix), static_cast<size_t>(prefixLength)) == 0 && wanted[prefixLength] == ':';
  if (same) {
    const int32_t at = prefixLength ? prefixLength + 1 : 0;
    same = memcmp(wanted + at, text.bytes, static_cast<size_t>(text.length)) == 0;
  }
  Doc_ReleaseRefName(&ref, 1);
  return same;
}

// The by-tag rule of a node. In an XML document the collection names its elements by their
// qualified name, compared exactly.
bool TagMatches(DocTree* tree, const DomCollection* c, ArenaHandle node, int32_t id) {
  if (c->name) return id != ELEMENT_END_FORM && QualifiedNameIs(tree, node, c->name);
  if (id < 0 || id == ELEMENT_END_FORM) return false;
  const char* row = c->sourceRow;
  if (strcmp(row, "anchors") == 0) return id == ELEMENT_A && HasAttr(tree, node, "name");
  if (strcmp(row, "applets") == 0) return id == ELEMENT_APPLET || id == ELEMENT_OBJECT;
  if (c->elementId >= 0) return id == c->elementId;
  return true;  // every element below the owner
}

// The tag-NS rule: the element's namespace and local name against the wanted ones. An element
// without a namespace record is the builder's HTML element (of the XHTML namespace and of none, its
// name compared ignoring case) or, in an XML document, an element of no namespace.
bool TagNsMatches(DocTree* tree, const DomCollection* c, ArenaHandle node) {
  static const char kXhtml[] = "http://www.w3.org/1999/xhtml";
  const DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload) return false;
  Atom namespaceName = nullptr, prefix = nullptr;
  if (payload->namespaceRecord) Doc_GetElementNamespace(tree, node, &namespaceName, &prefix);
  const bool htmlElement = !namespaceName && Doc_NodeElementId(tree, node) >= 0;
  if (c->namespaceName) {
    const int32_t wantedLength = Atom_Length(c->namespaceName);
    bool same;
    if (namespaceName && Atom_Length(namespaceName) > 0) {
      same = Atom_EqualsBytes(c->namespaceName, Atom_Text(namespaceName), Atom_Length(namespaceName)) != 0;
    } else {
      same = wantedLength == 0 ||
             (htmlElement && Atom_EqualsBytes(c->namespaceName, kXhtml, static_cast<int32_t>(sizeof kXhtml - 1)));
    }
    if (!same) return false;
  }
  if (!c->name) return true;
  NameRef ref = payload->name;
  NameText text{};
  if (!Doc_GetRefName(&ref, 1, &text)) return false;
  const bool same = htmlElement ? Atom_EqualsBytesNoCase(c->name, text.bytes, text.length) != 0
                                : Atom_EqualsBytes(c->name, text.bytes, text.length) != 0;
  Doc_ReleaseRefName(&ref, 1);
  return same;
}

bool IsControl(int32_t id) {
  return id == ELEMENT_BUTTON || id == ELEMENT_INPUT || id == ELEMENT_SELECT || id == ELEMENT_TEXTAREA;
}

// Form kinds: with a name, an element counts when its name equals it, else when its id does.
bool FormNameMatches(DocTree* tree, ArenaHandle node, Atom name) {
  if (!name) return true;
  return NameMatches(tree, node, name) || AttrEquals(tree, node, "id", Atom_Text(name), Atom_Length(name));
}

}  // namespace

ArenaHandle Dom_CollNextMatch(DocTree* tree, DomCollection* c) {
  if (c->walkPhase == DOM_WALK_ENDED || !c->owner) return 0;
  // Child kinds: following siblings of the last one found.
  if (c->kind == DOM_COLL_CHILD_NODES || c->kind == DOM_COLL_CHILDREN) {
    for (;;) {
      ArenaHandle next = c->walkPhase == DOM_WALK_START ? Tree_GetNode(tree, c->owner)->firstChild
                                                        : Tree_GetNode(tree, c->walkCurrent)->nextSibling;
      if (!next || !Visible(tree, next)) return 0;
      c->walkPhase = DOM_WALK_ON;
      c->walkCurrent = next;
      const int32_t id = Doc_NodeElementId(tree, next);
      if (id == ELEMENT_END_FORM) continue;
      if (c->kind == DOM_COLL_CHILDREN && !Doc_ElementPayload(tree, next)) continue;
      return next;
    }
  }
  const bool formKind = c->kind == DOM_COLL_FORM_CONTROLS || c->kind == DOM_COLL_FORM_IMAGES;
  // Form kinds walk on past the form's subtree through the document.
  const ArenaHandle root = formKind ? tree->root : c->owner;
  for (;;) {
    ArenaHandle node;
    if (c->walkPhase == DOM_WALK_START) {
      node = NextInOrder(tree, c->owner, root, true);
    } else {
      // Rows and cells are not entered: nested tables' rows and cells are not items.
      const int32_t lastId = Doc_NodeElementId(tree, c->walkCurrent);
      const bool matched = (c->kind == DOM_COLL_TABLE_ROWS && lastId == ELEMENT_TR) ||
                           (c->kind == DOM_COLL_ROW_CELLS && (lastId == ELEMENT_TD || lastId == ELEMENT_TH));
      node = NextInOrder(tree, c->walkCurrent, root, !matched);
    }
    if (!node) return 0;
    c->walkPhase = DOM_WALK_ON;
    c->walkCurrent = node;
    const int32_t id = Doc_NodeElementId(tree, node);
    switch (c->kind) {
      case DOM_COLL_FORM_CONTROLS:
      case DOM_COLL_FORM_IMAGES:
        ++*Dom_FormWalkVisits();
        if (id == ELEMENT_END_FORM) {
          c->walkPhase = DOM_WALK_ENDED;
          return 0;
        }
        if ((c->kind == DOM_COLL_FORM_CONTROLS ? IsControl(id) : id == ELEMENT_IMG) && FormNameMatches(tree, node, c->name))
          return node;
        break;
      case DOM_COLL_TABLE_ROWS:
        if (id == ELEMENT_TR) return node;
        break;
      case DOM_COLL_ROW_CELLS:
        if (id == ELEMENT_TD || id == ELEMENT_TH) return node;
        break;
      case DOM_COLL_DOC_NAMED: {
        Host_VisitCounts()->namedItemVisits++;
        const bool byId = id == ELEMENT_APPLET || id == ELEMENT_EMBED || id == ELEMENT_IMG || id == ELEMENT_OBJECT;
        if (byId && !c->firstById && c->name && AttrEquals(tree, node, "id", Atom_Text(c->name), Atom_Length(c->name)))
          c->firstById = node;
        const bool named = byId || id == ELEMENT_FORM || id == ELEMENT_IFRAME;
        if (named && (!c->name || NameMatches(tree, node, c->name))) return node;
        break;
      }
      case DOM_COLL_BY_NAME_ATTR:
        if (id >= 0 && c->name && NameMatches(tree, node, c->name)) return node;
        break;
      case DOM_COLL_TAG_NS:
        if (id != ELEMENT_END_FORM && TagNsMatches(tree, c, node)) return node;
        break;
      default:
        if (TagMatches(tree, c, node, id)) return node;
        break;
    }
  }
}

namespace {

// The window's list of active collections: joined when a walk first moves, left at the restart.
void Activate(DomCollection* c) {
  if (c->active || !c->window) return;
  if (c->count == 0 && c->walkPhase == DOM_WALK_START && !c->firstById) return;
  c->prevActive = nullptr;
  c->nextActive = c->window->activeCollections;
  if (c->nextActive) c->nextActive->prevActive = c;
  c->window->activeCollections = c;
  c->active = true;
}

void Deactivate(DomCollection* c) {
  if (!c->active) return;
  if (c->prevActive) c->prevActive->nextActive = c->nextActive;
  else c->window->activeCollections = c->nextActive;
  if (c->nextActive) c->nextActive->prevActive = c->prevActive;
  c->nextActive = c->prevActive = nullptr;
  c->active = false;
}

}  // namespace

int32_t Dom_CollFill(ScriptWindow* window, DomCollection* c, int32_t index) {
  DocTree* tree = window->document;
  // An attributes map holds Attr nodes, which its own operations make.
  if (!tree || !c->owner || strcmp(c->sourceRow, "attributes") == 0) return 0;
  while (index < 0 || c->count <= index) {
    const ArenaHandle node = Dom_CollNextMatch(tree, c);
    if (!node) break;
    if (c->count == c->room) {
      const int32_t room = c->room ? c->room * 2 : 8;
      ArenaHandle* items = static_cast<ArenaHandle*>(Mem_Alloc(room * static_cast<int32_t>(sizeof(ArenaHandle))));
      if (!items) {
        Activate(c);
        return -6;
      }
      if (c->count) memcpy(items, c->items, static_cast<size_t>(c->count) * sizeof(ArenaHandle));
      if (c->items) Mem_Free(c->items);
      c->items = items;
      c->room = room;
    }
    c->items[c->count++] = node;
  }
  Activate(c);
  return 0;
}

ArenaHandle Dom_CollItem(ScriptWindow* window, DomCollection* c, int32_t mode, int32_t* index, const char* text,
                         int32_t length) {
  if (!c) return 0;
  if (mode == DOM_ITEM_AT && *index < 0) return 0;
  const int32_t r = Dom_CollFill(window, c, mode == DOM_ITEM_AT ? *index : -1);
  if (r < 0) {
    *index = r;
    return 0;
  }
  switch (mode) {
    case DOM_ITEM_LENGTH: *index = c->count; return 0;
    case DOM_ITEM_AT: return *index < c->count ? c->items[*index] : 0;
    default:
      for (int32_t i = 0; i < c->count; i++)
        if (Doc_NodeElementId(window->document, c->items[i]) >= 0 &&
            AttrEquals(window->document, c->items[i], mode == DOM_ITEM_BY_ID ? "id" : "name", text, length))
          return c->items[i];
      return 0;
  }
}

void Dom_FreeCollection(DomCollection* c) {
  if (!c) return;
  Deactivate(c);
  if (c->items) Mem_Free(c->items);
  if (c->ranks) Mem_Free(c->ranks);
  if (c->name) Atom_Release(c->name);
  if (c->namespaceName) Atom_Release(c->namespaceName);
  Mem_Free(c);
}

void Host_ResetCollection(DomCollection* c) {
  Deactivate(c);
  c->count = 0;
  c->walkCurrent = 0;
  c->walkPhase = DOM_WALK_START;
  c->firstById = 0;
  if (c->ranks) Mem_Free(c->ranks);
  c->ranks = nullptr;
  c->rankCount = 0;
}

void Host_NotifyTreeChanged(ScriptWindow* window, ArenaHandle node, ArenaHandle second) {
  if (!window) return;
  DocTree* tree = window->document;
  const bool anywhere = !tree || (!node && !second);
  for (DomCollection* c = window->activeCollections; c;) {
    DomCollection* next = c->nextActive;
    Host_VisitCounts()->changeVisits++;
    const bool formScope = c->kind == DOM_COLL_FORM_CONTROLS || c->kind == DOM_COLL_FORM_IMAGES;
    if (anywhere || formScope || (node && Node_Contains(tree, c->owner, node)) ||
        (second && Node_Contains(tree, c->owner, second)))
      Host_ResetCollection(c);
    c = next;
  }
}

DomCollection* Dom_GetCollection(JsRuntime* runtime, JsObjectHandle object) {
  HostBinding* binding = Host_GetBinding(runtime, object);
  if (!binding || !IsCollectionKind(binding->key.kind)) return nullptr;
  return static_cast<DomCollection*>(binding->state);
}

namespace {

JsObjectHandle GetCollection(JsContext* context, ScriptWindow* window, const HostBindingKey& key, ArenaHandle owner,
                             const char* row, int32_t elementId, Atom name, HostClassId classId, JsValue* out) {
  if (JsObjectHandle existing = Host_FindBinding(window, &key)) {
    if (out) Js_MakeObjectValue(out, context->runtime, existing);
    return existing;
  }
  DomCollection* c = static_cast<DomCollection*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(DomCollection))));
  if (!c) {
    Js_SetErrorState(context);
    return 0;
  }
  c->kind = Host_CollectionCategory(row);
  c->sourceRow = row;
  c->elementId = elementId;
  c->owner = owner;
  c->walkPhase = DOM_WALK_START;
  c->window = window;
  if (name) {
    Atom_Retain(name);
    c->name = name;
  }
  JsObjectHandle object = Host_GetOrCreateBoundObject(context, window, &key, classId, out);
  HostBinding* binding = object ? Host_GetBinding(context->runtime, object) : nullptr;
  if (!binding) {
    Dom_FreeCollection(c);
    if (object == 0) Js_SetErrorState(context);
    return 0;
  }
  binding->state = c;
  return object;
}

}  // namespace

JsObjectHandle Host_GetAttributesMap(JsContext* context, ScriptWindow* window, ArenaHandle element, HostClassId classId,
                                     JsValue* out) {
  // Keyed by the row's own name, as the collector finds the map again for the element's object.
  const HostPropertyEntry* entry = Host_FindProperty(window->host, classId, "attributes", 10);
  if (!entry) return 0;
  return Host_GetRowCollection(context, window, element, entry->name, -1, HOST_CLASS_NamedNodeMap, out);
}

JsObjectHandle Host_GetRowCollection(JsContext* context, ScriptWindow* window, ArenaHandle owner, const char* sourceRow,
                                     int32_t elementId, HostClassId classId, JsValue* out) {
  HostBindingKey key{HOST_BIND_ROW_COLLECTION, 0,
                     {static_cast<intptr_t>(owner), static_cast<intptr_t>(window->windowRecord),
                      reinterpret_cast<intptr_t>(sourceRow), elementId}};
  return GetCollection(context, window, key, owner, sourceRow, elementId, nullptr, classId, out);
}

JsObjectHandle Host_GetNameCollection(JsContext* context, ScriptWindow* window, ArenaHandle owner, const char* sourceRow,
                                      Atom name, HostClassId classId, JsValue* out) {
  HostBindingKey key{HOST_BIND_NAME_COLLECTION, 0,
                     {static_cast<intptr_t>(owner), static_cast<intptr_t>(window->windowRecord),
                      reinterpret_cast<intptr_t>(sourceRow), reinterpret_cast<intptr_t>(name)}};
  return GetCollection(context, window, key, owner, sourceRow, -1, name, classId, out);
}

JsObjectHandle Host_GetNameNsCollection(JsContext* context, ScriptWindow* window, ArenaHandle owner, Atom namespaceName,
                                       Atom localName, HostClassId classId, JsValue* out) {
  static const char kRow[] = "getElementsByTagNameNS";
  HostBindingKey key{HOST_BIND_NS_COLLECTION, 0,
                     {static_cast<intptr_t>(owner), static_cast<intptr_t>(window->windowRecord),
                      reinterpret_cast<intptr_t>(kRow), reinterpret_cast<intptr_t>(namespaceName),
                      reinterpret_cast<intptr_t>(localName)}};
  const JsObjectHandle object = GetCollection(context, window, key, owner, kRow, -1, localName, classId, out);
  DomCollection* c = object ? Dom_GetCollection(context->runtime, object) : nullptr;
  if (c && !c->namespaceName && namespaceName) {
    Atom_Retain(namespaceName);
    c->namespaceName = namespaceName;
  }
  return object;
}

namespace {

// A whole decimal name as an index, or -1.
// Decimal digits only: "0x1" or "1e0" name no item, as in every browser pages are written for.
int32_t IndexOfName(const char* name, int32_t length) {
  if (length <= 0 || length > 9) return -1;
  int32_t value = 0;
  for (int32_t i = 0; i < length; i++) {
    if (name[i] < '0' || name[i] > '9') return -1;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

// A named lookup first walks without a collection of its own, so that reading any other name of a
// document or form makes nothing: the first two matches (count, items) and, for documents, the
// first match by id. -6 out of memory (error state set).
struct NamedProbe {
  int32_t count;
  ArenaHandle first;
  ArenaHandle firstById;
};
int32_t Probe(JsContext* context, ScriptWindow* window, ArenaHandle owner, const char* row, Atom name, NamedProbe* out) {
  DomCollection probe{};
  probe.kind = Host_CollectionCategory(row);
  probe.sourceRow = row;
  probe.elementId = -1;
  probe.name = name;
  probe.owner = owner;
  probe.walkPhase = DOM_WALK_START;
  const int32_t r = Dom_CollFill(window, &probe, 1);
  *out = NamedProbe{probe.count, probe.count ? probe.items[0] : 0, probe.firstById};
  if (probe.items) Mem_Free(probe.items);
  if (r < 0) Js_SetErrorState(context);
  return r;
}

// The document's named items through its id and name index, as the document-named walk finds them
// (the first two items and the first element by id, in document order), visiting only the elements
// whose id or name is the name. False when the index cannot answer as the walk does
// (Dom_IndexAnswersName); the walk answers then.
bool IndexedNamedProbe(DocTree* tree, ArenaHandle owner, const char* name, int32_t length, NamedProbe* out) {
  *out = NamedProbe{};
  if (!tree || owner != tree->root || !Dom_IndexAnswersName(tree, name, length)) return false;
  const NameText key{name, length};
  const ArenaHandle entry = Doc_HashLookup(tree, &tree->idNamesExact.table, &key);
  ArenaHandle last = 0;
  for (ArenaHandle after = 0, element = 0;
       entry && (after = Doc_FindNodeByFlags(tree, entry, 1, after, DOC_INDEX_KIND_ID | DOC_INDEX_KIND_NAME, 0,
                                               &element)) != 0;) {
    // An element whose id and name are both the name has an occurrence for each.
    if (!element || element == last || !Visible(tree, element)) continue;
    last = element;
    Host_VisitCounts()->namedItemVisits++;
    const int32_t id = Doc_NodeElementId(tree, element);
    const bool byId = id == ELEMENT_APPLET || id == ELEMENT_EMBED || id == ELEMENT_IMG || id == ELEMENT_OBJECT;
    if (byId && !out->firstById && AttrEquals(tree, element, "id", name, length)) out->firstById = element;
    const bool named = byId || id == ELEMENT_FORM || id == ELEMENT_IFRAME;
    if (!named || !AttrEquals(tree, element, "name", name, length)) continue;
    if (out->count++ == 0) out->first = element;
    if (out->count == 2) break;  // the walk stops at its second item too
  }
  return true;
}

// The form's named controls through the document's name index, as the walk of the form's controls
// for the name finds them (its first item and whether there is a second): the candidates are the
// elements whose id or name is the name, and one is the form's when the form's elements collection,
// walked to its end once and kept until a tree change restarts it, holds it. Also whether an image
// of the name is among the candidates, which only the walk of the form's images can place. Only
// where the index answers as the walk would (Dom_IndexAnswersName, a form in the document). 1, or
// -6 out of memory.
int32_t IndexedFormControls(JsContext* context, ScriptWindow* window, ArenaHandle form, const char* name,
                            int32_t length, Atom atom, NamedProbe* out, bool* image) {
  *out = NamedProbe{};
  *image = false;
  DocTree* tree = window->document;
  const NameText key{name, length};
  const ArenaHandle entry = Doc_HashLookup(tree, &tree->idNamesExact.table, &key);
  if (!entry) return 1;
  DomCollection* controls = nullptr;
  int32_t firstAt = -1;
  ArenaHandle last = 0;
  for (ArenaHandle after = 0, element = 0;
       (after = Doc_FindNodeByFlags(tree, entry, 1, after, DOC_INDEX_KIND_ID | DOC_INDEX_KIND_NAME, 0, &element)) != 0;) {
    // An element whose id and name are both the name has an occurrence for each.
    if (!element || element == last || !Visible(tree, element)) continue;
    last = element;
    const int32_t id = Doc_NodeElementId(tree, element);
    if (id == ELEMENT_IMG && FormNameMatches(tree, element, atom)) *image = true;
    if (!IsControl(id) || !FormNameMatches(tree, element, atom)) continue;
    if (!controls) {
      JsValue value;
      const JsObjectHandle list =
          Host_GetRowCollection(context, window, form, "elements", -1, HOST_CLASS_HTMLCollection, &value);
      controls = list ? Dom_GetCollection(context->runtime, list) : nullptr;
      if (!controls || Dom_CollFill(window, controls, -1) < 0) return -6;
      if (!controls->ranks || controls->rankCount != controls->count) {
        if (controls->ranks) Mem_Free(controls->ranks);
        controls->rankCount = 0;
        controls->ranks = static_cast<DomCollection::Rank*>(
            Mem_Alloc(std::max(controls->count, 1) * static_cast<int32_t>(sizeof(DomCollection::Rank))));
        if (!controls->ranks) return -6;
        for (int32_t i = 0; i < controls->count; i++) controls->ranks[i] = {controls->items[i], i};
        std::sort(controls->ranks, controls->ranks + controls->count,
                  [](const DomCollection::Rank& a, const DomCollection::Rank& b) { return a.node < b.node; });
        controls->rankCount = controls->count;
      }
    }
    const DomCollection::Rank* end = controls->ranks + controls->rankCount;
    const DomCollection::Rank* at = std::lower_bound(
        static_cast<const DomCollection::Rank*>(controls->ranks), end, element, [](const DomCollection::Rank& r, ArenaHandle node) { return r.node < node; });
    if (at == end || at->node != element) continue;
    // The first control by its place among the form's, and whether another one is there (the same
    // element met again counts once).
    if (firstAt >= 0 && at->at != firstAt) out->count = 2;
    if (firstAt < 0 || at->at < firstAt) {
      firstAt = at->at;
      out->first = element;
    }
    if (!out->count) out->count = 1;
  }
  return 1;
}

// The value of a lookup that found more than one item: the bound collection for the name.
int32_t NamedCollectionValue(JsContext* context, ScriptWindow* window, ArenaHandle owner, const char* row, Atom name,
                             HostClassId classId, JsValue* out) {
  return Host_GetNameCollection(context, window, owner, row, name, classId, out) ? 1 : 0;
}

}  // namespace

int32_t Dom_DocumentNamedItem(JsContext* context, ScriptWindow* window, ArenaHandle document, const char* name,
                              int32_t length, JsValue* out) {
  NamedProbe found{};
  const bool indexed = IndexedNamedProbe(window->document, document, name, length, &found);
  // The name is interned only for a walk or a collection: the index answers most reads (a class's
  // own names among them) with nothing.
  Atom atom = nullptr;
  if (!indexed || found.count >= 2) {
    atom = Atom_Intern(name, length, 0);
    if (!atom) {
      Js_SetErrorState(context);
      return 0;
    }
  }
  int32_t result = 0;
  if (indexed || Probe(context, window, document, "document", atom, &found) == 0) {
    if (found.count >= 2) {
      result = NamedCollectionValue(context, window, document, "document", atom, HOST_CLASS_NodeList, out);
    } else {
      ArenaHandle item = 0;
      const HostClassId itemClass = found.count == 1 ? Dom_NodeClass(window->document, found.first, window) : -1;
      if (itemClass == HOST_CLASS_HTMLIFrameElement) {
        // A named inline frame answers with its window; one without a frame (a document outside
        // frames) names nothing.
        const int32_t r = Win_FrameElementWindow(window->environment, context, window->documentRecord, found.first, out);
        if (r == -2) Js_RequestYield(context);
        if (atom) Atom_Release(atom);
        return r == -2 || (r == 1 && out->tag != JS_TAG_NULL) ? 1 : 0;
      }
      if (found.count == 1) {
        if (itemClass == HOST_CLASS_HTMLFormElement || itemClass == HOST_CLASS_HTMLImageElement ||
            itemClass == HOST_CLASS_HTMLObjectElement || itemClass == HOST_CLASS_HTMLAppletElement ||
            itemClass == HOST_CLASS_HTMLEmbedElement || itemClass == HOST_CLASS_HTMLCanvasElement)
          item = found.first;
      }
      if (!item) item = found.firstById;
      if (item) result = Dom_WrapNode(context, window, item, out);
    }
  }
  if (atom) Atom_Release(atom);
  return result;
}

int32_t Dom_FormNamedItem(JsContext* context, ScriptWindow* window, ArenaHandle form, const char* name, int32_t length,
                          JsValue* out) {
  // A name that no element of the document has as its id or name finds no control: the index says
  // so without walking the form (every element of an HTML document is indexed, and a form in the
  // document walks only the document's elements). The form's own names (elements, submit, ...)
  // are read so, whatever the form's size.
  DocTree* tree = window->document;
  const bool indexable = tree && !(window->flags & SCRIPT_WINDOW_XML_DOCUMENT) &&
                         Dom_IndexAnswersName(tree, name, length) && Doc_FindSpecialAncestor(tree, form) == tree->root;
  if (indexable) {
    const NameText key{name, length};
    if (!Doc_HashLookup(tree, &tree->idNamesExact.table, &key)) return 0;
  }
  Atom atom = Atom_Intern(name, length, 0);
  if (!atom) {
    Js_SetErrorState(context);
    return 0;
  }
  // A control of the name is found through the index; without one the form's images are walked
  // only when an image of the name is in the document.
  NamedProbe indexed{};
  bool image = false;
  const int32_t answered =
      indexable ? IndexedFormControls(context, window, form, name, length, atom, &indexed, &image) : 0;
  if (answered < 0) {
    Js_SetErrorState(context);
    Atom_Release(atom);
    return 0;
  }
  int32_t result = 0;
  for (const char* row : {"elements", "action"}) {
    NamedProbe found{};
    const bool controls = strcmp(row, "elements") == 0;
    if (answered && controls) {
      found = indexed;
    } else if (answered && !image) {
      break;
    } else if (Probe(context, window, form, row, atom, &found) < 0) {
      break;
    }
    if (found.count == 1) {
      result = Dom_WrapNode(context, window, found.first, out);
      break;
    }
    if (found.count > 1) {
      result = NamedCollectionValue(context, window, form, row, atom, HOST_CLASS_HTMLCollection, out);
      break;
    }
  }
  Atom_Release(atom);
  return result;
}

int32_t Dom_GetNamedOrIndexed(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                              const char* name, int32_t length, JsValue* out) {
  if (!window->document) return 0;
  const int32_t index = IndexOfName(name, length);
  int32_t found = 0;
  // The item at the index, else (byId) the first with the name as its id, else the first with it as
  // its name; 0 with the error state when the walk ran out of memory.
  auto collectionRead = [&](DomCollection* c, bool byId) -> int32_t {
    if (!c) return 0;
    int32_t at = index;
    ArenaHandle node = 0;
    if (index >= 0) {
      node = Dom_CollItem(window, c, DOM_ITEM_AT, &at, nullptr, 0);
    } else {
      if (byId) node = Dom_CollItem(window, c, DOM_ITEM_BY_ID, &at, name, length);
      if (!node) node = Dom_CollItem(window, c, DOM_ITEM_BY_NAME, &at, name, length);
    }
    if (at < 0 && at != index) {
      Js_SetErrorState(context);
      return -6;
    }
    return node ? Dom_WrapNode(context, window, node, out) : 0;
  };
  if (classId == HOST_CLASS_NodeList || classId == HOST_CLASS_HTMLCollection || classId == HOST_CLASS_HTMLOptionsCollection) {
    found = collectionRead(Dom_GetCollection(context->runtime, object), true);
    if (found < 0) return 0;
  } else if (classId == HOST_CLASS_HTMLSelectElement) {
    // A select reads as its options: by index, or the first option of that name.
    JsValue options;
    const JsObjectHandle list = Host_GetRowCollection(context, window, Dom_ObjectNode(context->runtime, object), "options",
                                                      ELEMENT_OPTION, HOST_CLASS_HTMLOptionsCollection, &options);
    if (!list) return 0;
    found = collectionRead(Dom_GetCollection(context->runtime, list), false);
    if (found < 0) return 0;
  } else if (classId == HOST_CLASS_HTMLDocument && index < 0) {
    found = Dom_DocumentNamedItem(context, window, Dom_ObjectNode(context->runtime, object), name, length, out);
  } else if (classId == HOST_CLASS_HTMLFormElement) {
    const ArenaHandle form = Dom_ObjectNode(context->runtime, object);
    if (index >= 0) {
      JsValue elements;
      JsObjectHandle list =
          Host_GetRowCollection(context, window, form, "elements", -1, HOST_CLASS_HTMLCollection, &elements);
      int32_t at = index;
      const ArenaHandle node = list ? Dom_CollItem(window, Dom_GetCollection(context->runtime, list), DOM_ITEM_AT, &at,
                                                   nullptr, 0)
                                    : 0;
      if (node) found = Dom_WrapNode(context, window, node, out);
    } else {
      found = Dom_FormNamedItem(context, window, form, name, length, out);
    }
  } else if (classId == HOST_CLASS_StyleSheetList && index >= 0) {
    const int32_t r = Win_StyleSheetAt(context, window, index, out);
    if (r == -6) return 0;
    found = r == 1;
  } else if (classId == WIN_CLASS_PluginArray || classId == WIN_CLASS_MimeTypeArray || classId == WIN_CLASS_Plugin) {
    const int32_t r = Win_NavigatorItem(context, window, object, classId, index >= 0 ? WIN_FRAME_AT_INDEX : WIN_FRAME_BY_NAME,
                                        index, name, length, out);
    if (r == 0) return 0;
    found = r == 1;
  }
  if (found) return 1;
  // Then the embedding's own names, when it has any.
  ScriptHost* host = window->host;
  if (host && host->hooks.namedProperty) {
    intptr_t made = 0;
    const int32_t r = host->hooks.namedProperty(host->browser, window, name, length, &made);
    if (r == -2) {
      Js_RequestYield(context);
      return 1;
    }
    if (r == 0) {
      if (made) Js_MakeObjectValue(out, context->runtime, static_cast<JsObjectHandle>(made));
      else Js_SetTag(out, JS_TAG_UNDEFINED);
      return 1;
    }
  }
  // The compatible profile's document.version.
  if (classId == HOST_CLASS_HTMLDocument && length == 7 && memcmp(name, "version", 7) == 0 && context->environment &&
      (context->environment->flags & JS_COMPATIBILITY)) {
    JsString s = Js_NewString("1.1.1.1", 7);
    if (!s) {
      Js_SetErrorState(context);
      return 0;
    }
    Js_SetStringValue(out, s);
    return 1;
  }
  return 0;
}

int64_t* Dom_FormWalkVisits() {
  static int64_t visits;
  return &visits;
}

bool Dom_IndexAnswersName(DocTree* tree, const char* name, int32_t length) {
  if (!tree || tree->serialLimit != INT32_MAX || length <= 0) return false;
  for (int32_t i = 0; i < length; i++)
    if (name[i] == '&' || static_cast<uint8_t>(name[i]) <= 0x20) return false;
  return true;
}

// ---- Option edits ----

namespace {

InitiatorInfo ScriptEdit(JsContext* context) {
  InitiatorInfo initiator{};
  initiator.cause = 1;
  Host_SetInitiatorContext(&initiator, context);
  return initiator;
}

int32_t CountOptions(DocTree* tree, ArenaHandle select) {
  int32_t count = 0;
  for (ArenaHandle o = Dom_NextOptionElement(tree, select, 0); o; o = Dom_NextOptionElement(tree, select, o)) count++;
  return count;
}

ArenaHandle OptionAt(DocTree* tree, ArenaHandle select, int32_t index) {
  if (index < 0) return 0;
  ArenaHandle o = Dom_NextOptionElement(tree, select, 0);
  for (int32_t i = 0; o && i < index; i++) o = Dom_NextOptionElement(tree, select, o);
  return o;
}

ArenaHandle LastOption(DocTree* tree, ArenaHandle select) {
  ArenaHandle last = 0;
  for (ArenaHandle o = Dom_NextOptionElement(tree, select, 0); o; o = Dom_NextOptionElement(tree, select, o)) last = o;
  return last;
}

// The status of an option edit: 0 and the other refusals are done (-10, -1: the document keeps the
// options as they were); -2, -3, -6 and -8 go back to the caller.
int32_t EditStatus(int32_t status) {
  if (status == -3) return -2;
  if (status == 0 || status == -2 || status == -6 || status == -8) return status;
  return 0;
}

// The option object a value names, when it is one of the select's document (*node, 1); 0 for any
// other value.
bool OptionOfDocument(JsContext* context, ScriptWindow* window, const JsValue* value, ArenaHandle* node) {
  *node = 0;
  if (value->tag != JS_TAG_OBJECT) return false;
  const JsObjectHandle object = static_cast<JsObjectHandle>(value->w2);
  if (!object || !Host_IsHostObject(context->runtime, object)) return false;
  if (Host_GetClassId(context->runtime, object) != HOST_CLASS_HTMLOptionElement) return false;
  if (Host_GetObjectWindow(context->runtime, object) != window) return false;
  *node = Dom_ObjectNode(context->runtime, object);
  return *node != 0;
}

// A whole decimal name as an index (up to nine digits), or -1.
int32_t IndexName(const char* name, int32_t length) {
  if (length <= 0 || length > 9) return -1;
  int32_t value = 0;
  for (int32_t i = 0; i < length; i++) {
    if (name[i] < '0' || name[i] > '9') return -1;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

// Raises what an option edit's status asks for: 1 taken, JS_PUT_PENDING while the document is busy
// (the engine asks for the same write again at the script's next resumption).
int32_t ReportOptionEdit(JsContext* context, ScriptWindow* window, int32_t status) {
  switch (status) {
    case 0:
      Dom_TreeChanged(window);
      break;
    case -2:
      return JS_PUT_PENDING;
    case -8:
      Dom_ThrowDomException(context, DOM_HIERARCHY_REQUEST_ERR);
      break;
    default:
      Js_SetErrorState(context);
      break;
  }
  return 1;
}

}  // namespace

int32_t Dom_SetOptionsLength(JsContext* context, ScriptWindow* window, ArenaHandle select, int32_t length) {
  DocumentRecord* record = window ? window->documentRecord : nullptr;
  DocTree* tree = window ? window->document : nullptr;
  if (!record || !tree || !select) return 0;
  int32_t count = CountOptions(tree, select);
  if (length < 0 || length == count) return 0;
  const InitiatorInfo initiator = ScriptEdit(context);
  while (count > length) {
    // The run of sibling options that ends with the last option, as long as the cut needs.
    const ArenaHandle last = LastOption(tree, select);
    if (!last) break;
    ArenaHandle first = last;
    int32_t run = 1;
    for (; run < count - length; run++) {
      const ArenaHandle before = Tree_GetNode(tree, first)->prevSibling;
      // A first child's back link names its parent's last child, not a sibling before it.
      if (!before || before == last || Tree_GetNode(tree, first)->parent != Tree_GetNode(tree, before)->parent ||
          Tree_GetNode(tree, Tree_GetNode(tree, first)->parent)->firstChild == first ||
          Doc_NodeElementId(tree, before) != ELEMENT_OPTION)
        break;
      first = before;
    }
    const int32_t status =
        EditStatus(Doc_RemoveNodes(record, Tree_GetNode(tree, first)->parent, first, last, &initiator));
    if (status != 0) return status;
    const int32_t now = CountOptions(tree, select);
    if (now >= count) return 0;  // the document kept them
    count = now;
  }
  if (count < length) {
    // Whether the select takes children at all, before anything is made.
    const int32_t accepted = EditStatus(Doc_InsertNodes(record, select, 0, 0, 0, &initiator));
    if (accepted != 0) return accepted;
    for (; count < length; count++) {
      ArenaHandle option = 0;
      const int32_t made = Doc_CreateElement(record, "option", 6, 0, &option);
      if (made != 0 || !option) return made == -8 ? -8 : -6;
      const int32_t status = EditStatus(Doc_InsertNodes(record, select, 0, option, option, &initiator));
      if (status != 0) {
        // An option the document did not take is not left behind (a write asked again makes its own).
        Doc_RemoveNode(tree, option);
        return status;
      }
    }
  }
  return 0;
}

int32_t Dom_SetOptionAt(JsContext* context, ScriptWindow* window, ArenaHandle select, int32_t index,
                        const JsValue* value) {
  DocumentRecord* record = window ? window->documentRecord : nullptr;
  DocTree* tree = window ? window->document : nullptr;
  if (!record || !tree || !select) return 0;
  const bool clear = value->tag == JS_TAG_NULL || value->tag == JS_TAG_UNDEFINED;
  ArenaHandle option = 0;
  if (!clear && !OptionOfDocument(context, window, value, &option)) return 0;
  const InitiatorInfo initiator = ScriptEdit(context);
  const ArenaHandle item = OptionAt(tree, select, index);
  if (!item) {
    // Past the end: a new option goes last, wherever the index pointed.
    if (clear) return 0;
    return EditStatus(Doc_InsertNodes(record, select, 0, option, option, &initiator));
  }
  const ArenaHandle parent = Tree_GetNode(tree, item)->parent;
  if (clear) return EditStatus(Doc_RemoveNodes(record, parent, item, item, &initiator));
  if (option == item || Node_Contains(tree, option, select)) return 0;
  return EditStatus(Doc_ReplaceNodes(record, parent, option, option, item, &initiator));
}

int32_t Dom_SetIndexedItem(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                           const char* name, int32_t length, const JsValue* value) {
  if (!Dom_IndexedSetterAccepts(classId, name, length)) return 0;
  const int32_t index = IndexName(name, length);
  ArenaHandle select = 0;
  if (classId == HOST_CLASS_HTMLOptionsCollection) {
    const DomCollection* collection = Dom_GetCollection(context->runtime, object);
    select = collection ? collection->owner : 0;
  } else {
    select = Dom_ObjectNode(context->runtime, object);
  }
  return ReportOptionEdit(context, window, Dom_SetOptionAt(context, window, select, index, value));
}

int32_t Dom_IndexedSetterAccepts(HostClassId classId, const char* name, int32_t length) {
  if (classId != HOST_CLASS_HTMLOptionsCollection && classId != HOST_CLASS_HTMLSelectElement) return 0;
  return IndexName(name, length) >= 0 ? 1 : 0;
}

int32_t Dom_WriteOptionsLength(JsContext* context, ScriptWindow* window, ArenaHandle select, const JsValue* value) {
  const int32_t length = Js_ToInt32(value, context->environment);
  return ReportOptionEdit(context, window, Dom_SetOptionsLength(context, window, select, length));
}
