// Live collections: the lists script sees as NodeList and HTMLCollection objects (childNodes,
// children, document.forms, images, links, form.elements, table.rows, row.cells, the named items of
// a document), found lazily: a collection walks the document only as far as a read needs, and only
// over nodes the parser has handed out (before the document's serial mark), so a read in the middle
// of the parse gives the items parsed so far and a later read goes on from where the walk stopped.
// Also the named and indexed reads of collections, documents and forms.
//
// A collection's state hangs on its binding record (HostBinding::state) and goes with it. Items are
// node handles; their objects are the nodes' one object each (Host_GetNodeObject). One thread.
#pragma once

#include <cstdint>

#include "dom/host_classes.h"

enum DomCollectionKind : int32_t {
  DOM_COLL_BY_NAME_ATTR = 0,
  DOM_COLL_BY_TAG = 1,
  DOM_COLL_CHILD_NODES = 2,
  DOM_COLL_FORM_CONTROLS = 3,
  DOM_COLL_FORM_IMAGES = 4,
  DOM_COLL_CHILDREN = 5,
  DOM_COLL_TABLE_ROWS = 6,
  DOM_COLL_ROW_CELLS = 7,
  DOM_COLL_TAG_NS = 8,
  DOM_COLL_DOC_NAMED = 9,
};

// The element id of embed in the element vocabulary (the tree code names the others the rules use).
constexpr int32_t DOM_ELEMENT_EMBED = 32;

// Walker phases.
enum : int32_t { DOM_WALK_START = 1, DOM_WALK_ON = 0, DOM_WALK_ENDED = 2 };

struct DomCollection {
  int32_t kind;            // DomCollectionKind, from the source row
  const char* sourceRow;   // the name of the property or method row that asked for it
  int32_t elementId;       // by-tag kind: the element id items must have, -1 any
  Atom name;               // by-name, form and document-named kinds: the name (one reference), or 0
  ArenaHandle owner;       // the node that roots the collection
  int32_t count;           // items found so far
  int32_t room;            // cells of items
  ArenaHandle* items;      // the items found, in document order
  ArenaHandle walkCurrent; // where the search for more items resumes
  int32_t walkPhase;       // DOM_WALK_*
  ArenaHandle firstById;   // document-named kind: the first applet, embed, img or object by id
  Atom namespaceName;      // tag-NS kind: the namespace wanted (one reference), an empty atom for
                           // none, 0 for any; its local name is `name` (0 for any)
  ScriptWindow* window;    // the window of its binding (null for a named lookup's own walk)
  DomCollection* nextActive;  // the window's list of active collections (ScriptWindow::activeCollections)
  DomCollection* prevActive;
  bool active;             // on that list: it has found items or moved its walk since its restart
  // Form controls kind, for the form's named lookups once its walk has run to the end: the items
  // sorted by node handle, each with its place among them, so that an element the document's name
  // index found is known as one of the form's controls without a walk (null until a lookup needs
  // it; dropped at the restart).
  struct Rank {
    ArenaHandle node;
    int32_t at;
  }* ranks;
  int32_t rankCount;       // items ranked (the count when ranks was made)
};

// The kind of collection a property or method row asks for (its category): childNodes, elements,
// action, children, rows (and rowIndex, sectionRowIndex), cells (and cellIndex), document,
// getElementsByName, getElementsByTagNameNS; any other row collects by tag.
int32_t Host_CollectionCategory(const char* row);

// The collection object of an owner node for a source row (binding kind 10: element id, -1 none) or
// with a name (binding kind 12); made once and then found again. 0 with the context's error state.
JsObjectHandle Host_GetRowCollection(JsContext* context, ScriptWindow* window, ArenaHandle owner, const char* sourceRow,
                                     int32_t elementId, HostClassId classId, JsValue* out);
JsObjectHandle Host_GetNameCollection(JsContext* context, ScriptWindow* window, ArenaHandle owner, const char* sourceRow,
                                      Atom name, HostClassId classId, JsValue* out);
// An element's attributes map (the NamedNodeMap of its "attributes" row, binding kind 10), made once
// and then found again; the element's object keeps it. 0 with the context's error state, or for a
// class without the row.
JsObjectHandle Host_GetAttributesMap(JsContext* context, ScriptWindow* window, ArenaHandle element, HostClassId classId,
                                     JsValue* out);
// getElementsByTagNameNS's list below owner (binding kind 11): namespaceName 0 for any, an empty
// atom for no namespace; localName 0 for any. The builder's HTML elements have no namespace record:
// they count as elements of the XHTML namespace and of none, their local names compared ignoring
// ASCII case. 0 with the context's error state.
JsObjectHandle Host_GetNameNsCollection(JsContext* context, ScriptWindow* window, ArenaHandle owner, Atom namespaceName,
                                       Atom localName, HostClassId classId, JsValue* out);
// The collection state of a collection object, or null.
DomCollection* Dom_GetCollection(JsRuntime* runtime, JsObjectHandle object);
// Frees a binding's collection state.
void Dom_FreeCollection(DomCollection* collection);
// Restarts a collection: the next read finds its items anew.
void Host_ResetCollection(DomCollection* collection);
// A change of the window's document tree at node and second (either 0; both 0: somewhere): each
// collection with a changed node under its root restarts, the form kinds (whose items follow their
// form up to its end marker, not its subtree) always; the others keep what they found. Only the
// window's active collections are visited (one that has found nothing has nothing to restart), so
// a change costs nothing for the node objects and idle collections script holds.
void Host_NotifyTreeChanged(ScriptWindow* window, ArenaHandle node, ArenaHandle second);

// The next node after the walker that the kind accepts, or 0 when the walk has reached its end for
// now (moves the walker).
ArenaHandle Dom_CollNextMatch(DocTree* tree, DomCollection* collection);
// Extends the items to more than index (all when index < 0): 0, or -6 out of memory.
int32_t Dom_CollFill(ScriptWindow* window, DomCollection* collection, int32_t index);
// Item modes.
enum : int32_t { DOM_ITEM_LENGTH = 0, DOM_ITEM_AT = 1, DOM_ITEM_BY_ID = 2, DOM_ITEM_BY_NAME = 3 };
// Mode 0: *index gets the length; mode 1: the item at *index; modes 2 and 3: the first item whose id
// (name) attribute equals the text. The item node or 0; -6 in *index when memory ran out.
ArenaHandle Dom_CollItem(ScriptWindow* window, DomCollection* collection, int32_t mode, int32_t* index,
                         const char* text, int32_t length);

// The fallback read of a name no class table holds (collections, documents, forms): 1 with the
// value, 0 when the name means nothing for the object.
int32_t Dom_GetNamedOrIndexed(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                              const char* name, int32_t length, JsValue* out);
// Edits of a select's options. Dom_SetOptionsLength (options.length = n, select.length = n): a
// shorter list drops options from the end, a run of sibling options per document edit, until the
// length is reached; a longer one appends new empty options; a negative or equal length changes
// nothing. Dom_SetOptionAt (options[i] = v, select[i] = v): v null or undefined removes the option at
// the index; an option of the select's document replaces it, or is appended when the index is at
// or past the end; any other value is ignored. Both: 0 done or nothing to do, -2 the document is
// busy with a markup write (nothing more changed), -8 refused by the tree's rules, -6 out of memory
// (error state); another refusal of the document leaves the options as they were and gives 0.
int32_t Dom_SetOptionsLength(JsContext* context, ScriptWindow* window, ArenaHandle select, int32_t length);
int32_t Dom_SetOptionAt(JsContext* context, ScriptWindow* window, ArenaHandle select, int32_t index,
                        const JsValue* value);
// The indexed write of an HTMLOptionsCollection or HTMLSelectElement object: 1 when the name is an
// index of such an object (the write made or refused with an exception), JS_PUT_PENDING while the
// document is busy (the engine asks for the write again), 0 when it is not such an index.
int32_t Dom_SetIndexedItem(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                           const char* name, int32_t length, const JsValue* value);
// 1 when Dom_SetIndexedItem takes a write of the name for an object of the class, else 0.
int32_t Dom_IndexedSetterAccepts(HostClassId classId, const char* name, int32_t length);
// The write of options.length or select.length: the exception or error state the status asks for.
// 1 (always taken), or JS_PUT_PENDING while the document is busy.
int32_t Dom_WriteOptionsLength(JsContext* context, ScriptWindow* window, ArenaHandle select, const JsValue* value);
// Whether the tree's id and name index finds every element whose stored id or name is exactly the
// name, as a walk comparing the stored values would: the index keys a value as it reads decoded
// (references resolved, white space by the converter's rules), which is the stored text itself for
// a name without "&", white space or control bytes; and a walk passes over nodes the parser has not
// handed out yet, which only a serial mark short of the end makes. Candidates the index gives are
// still compared with the stored value.
bool Dom_IndexAnswersName(DocTree* tree, const char* name, int32_t length);
// Nodes the walks of forms' controls and images stepped over (their cost, read by tests).
int64_t* Dom_FormWalkVisits();
// Named items of a document and a form: 1 with the value, 0 none (-6 out of memory: error state).
int32_t Dom_DocumentNamedItem(JsContext* context, ScriptWindow* window, ArenaHandle document, const char* name,
                              int32_t length, JsValue* out);
int32_t Dom_FormNamedItem(JsContext* context, ScriptWindow* window, ArenaHandle form, const char* name, int32_t length,
                          JsValue* out);
