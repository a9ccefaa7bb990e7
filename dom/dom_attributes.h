// Attributes as script sees them: reflected properties (text, integer, flag, colour) read from and
// written into the document through its edit operations, with the running script as initiator, and
// the qualified-name rules of the namespaced attribute and element methods.
#pragma once

#include <cstdint>

#include "dom/host_classes.h"
#include "markup/tree/doc_types.h"
#include "script/js_class.h"

struct JsContext;

// The namespace names the rules reserve.
constexpr const char DOM_XML_NAMESPACE[] = "http://www.w3.org/XML/1998/namespace";
constexpr const char DOM_XMLNS_NAMESPACE[] = "http://www.w3.org/2000/xmlns/";

// 1 when the qualified name is valid with the namespace (null or empty: none); *prefix and *local
// get its parts (prefix length 0 without one). 0 when not.
int32_t Dom_CheckQualifiedName(const NameText* namespaceName, const NameText* qualifiedName, NameText* prefix,
                               NameText* local);

// Reflection of an element's attribute (name: its HTML name, ASCII case ignored). reading 1 fills
// value, 0 writes it (the value's text; flags: a true value stores the empty text, a false one
// removes the attribute). 0, -6 out of memory (error state), or the document's refusal.
int32_t Dom_ReflectString(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                          JsValue* value, int32_t reading);
int32_t Dom_ReflectInt(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                       JsValue* value, int32_t reading);
int32_t Dom_ReflectBool(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                        JsValue* value, int32_t reading);
// Reads "#" and six lower-case hexadecimal digits of the colour the text parses to (black when
// absent or no colour).
int32_t Dom_ReflectColor(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                         JsValue* value, int32_t reading);
// The attribute read as a length in pixels into value: a percentage reads as 0; a missing, negative
// or unreadable length reads as the element's laid-out size in the frame's document item store (its
// height with height 1, else its width), 0 when the element has no item there. 0.
int32_t Dom_NodeAttrLength(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                           int32_t height, JsValue* value);

// Writes the element's attribute into the document with the running script as initiator: by its
// name (the document's name rules) or by namespace (null or empty: none), prefix and local name.
// The document's status (0, -2 not yet, -8 refused, -10 kept nowhere); -6 also puts the context
// into the error state.
int32_t Dom_SetAttributeText(JsContext* context, ScriptWindow* window, ArenaHandle element, const NameText* name,
                             const char* value, int32_t length);
int32_t Dom_SetAttributeNSText(JsContext* context, ScriptWindow* window, ArenaHandle element, const NameText* ns,
                               const NameText* prefix, const NameText* local, const char* value, int32_t length);

// ---- Attr objects and the attributes map ----
//
// An Attr object is bound (binding kind 6) either to one attribute of an element, keyed by the
// element node and the attribute's namespace and local name atoms, or to nothing (made by
// createAttribute, or taken off its element), keyed by its own record. An attached Attr reads and
// writes its value in the document, so the attributes map, the attribute methods and the reflected
// properties always agree; a detached one keeps its value in its record. Taking an attribute off
// its element (removeAttribute, removeAttributeNode, a false reflected flag, a replacing
// setAttributeNode) first detaches its Attr object with a copy of the value.

struct DomAttrNode {
  ArenaHandle owner;    // the element holding the attribute, 0 when detached
  Atom namespaceName;   // one reference each, or null
  Atom prefix;
  Atom local;
  JsString value;       // detached: the value (one reference), else null
};

// The record of an Attr object, or null.
DomAttrNode* Dom_GetAttrNode(JsRuntime* runtime, JsObjectHandle object);
// Frees a binding's Attr record.
void Dom_FreeAttrNode(DomAttrNode* node);
// The Attr object of the element's attribute (owner non-zero: ns may be null, local as the document
// stores it) or a new detached Attr with the value (owner 0). 0 with the context's error state.
JsObjectHandle Host_GetAttrObject(JsContext* context, ScriptWindow* window, ArenaHandle owner, const NameText* ns,
                                  const NameText* prefix, const NameText* local, const char* value, int32_t length,
                                  JsValue* out);
// An Attr's qualified name (prefix ":" local name with a prefix) as a new string; null with the
// context's error state.
JsString Dom_AttrGetName(JsContext* context, JsObjectHandle attr);
// Replaces an Attr's value by the string's text: into the document for an attached Attr, in its
// record for one of no element (or one its element's document keeps no attribute of). 0, -6 with
// the error state, or the document's refusal.
int32_t Dom_AttrSetValueString(JsContext* context, ScriptWindow* window, JsObjectHandle attr, JsString value);
// An Attr's value: read (get 1) as a new string into value, its first byte upper-cased when
// capitalise is set; write (get 0) the value converted to text. As Dom_AttrSetValueString.
int32_t Dom_AttrValue(JsContext* context, ScriptWindow* window, JsObjectHandle attr, JsValue* value, int32_t get,
                      int32_t capitalise);
// Writes the Attr's namespace, prefix, local name and value into the element's attribute in the
// document (element 0: its own element; nothing for an Attr of none). The document's status, -10
// when there is nothing to write.
int32_t Dom_AttrSyncToElement(JsContext* context, ScriptWindow* window, JsObjectHandle attr, ArenaHandle element);
// The Attr property rows (name, value, specified, ownerElement and the node rows): 1 produced or
// stored, 0 declined.
int32_t Dom_AttrProperty(JsContext* context, ScriptWindow* window, JsObjectHandle object, int32_t handler,
                         JsValue* value, int32_t reading);
// The i-th attribute of an attributes map's element as an Attr object (null past the end): 1, or 0
// with the error state.
int32_t Dom_AttrMapItem(JsContext* context, ScriptWindow* window, ArenaHandle element, int32_t index, JsValue* out);
// The Attr object of the element's attribute: by name ignoring ASCII case (withNs 0), or by
// namespace (null or empty: none) and local name exactly. 1 with the object or null in out, 0 with
// the error state.
int32_t Dom_GetAttributeNode(JsContext* context, ScriptWindow* window, ArenaHandle element, const NameText* ns,
                             const NameText* name, int32_t withNs, JsValue* out);
// The attributes map object (NamedNodeMap) over its element, as its method bodies use it. The map
// holds no list of its own: it reads its element's attributes afresh at each use, so attributes
// added or removed while script holds the map show at once, and each attribute's Attr object is made
// once and found again.
// The map's element and window: 1, or 0 (both cleared) when the object is no attributes map or its
// window has no document.
int32_t Dom_AttrMapElement(JsRuntime* runtime, JsObjectHandle map, ScriptWindow** window, ArenaHandle* element);
// Makes the Attr objects of every attribute of the map's element in document order, once per map
// (later attributes get theirs when first asked for). 0, or -6 with the error state.
int32_t Dom_AttrMapFill(ScriptWindow* window, JsContext* context, JsObjectHandle map);
// The map filled, then the Attr of the first attribute whose local name equals the name ignoring
// ASCII case, or whose namespace (null or empty: none) and local name equal exactly: in out, null
// when none. 0, or -6 with the error state.
int32_t Dom_AttrMapFindByName(ScriptWindow* window, JsContext* context, JsObjectHandle map, const NameText* name,
                              JsValue* out);
int32_t Dom_AttrMapFindByNameNS(ScriptWindow* window, JsContext* context, JsObjectHandle map, const NameText* ns,
                                const NameText* local, JsValue* out);
// setNamedItem(NS): Dom_SetAttributeNode on the map's element; -10 for an object that is no
// attributes map.
int32_t Dom_AttrMapSetNamedItem(JsContext* context, JsObjectHandle map, JsObjectHandle attr, JsValue* out);
// Sets the attribute of the map's element by namespace, prefix and local name, or by name (case
// ignored as the document's names are): the document write, which the element's Attr of those
// names then reads. The document's status; -10 for an object that is no attributes map.
int32_t Dom_AttrMapSetNS(JsContext* context, JsObjectHandle map, const NameText* ns, const NameText* prefix,
                         const NameText* local, const char* value, int32_t length);
int32_t Dom_AttrMapSetByName(JsContext* context, JsObjectHandle map, const NameText* name, const char* value,
                             int32_t length);
// Takes an Attr off its element's map once its attribute has left the document: it keeps the value
// (its reference passes) and no longer has an owner element. The Attr.
JsObjectHandle Dom_AttrMapUnlink(ScriptWindow* window, JsObjectHandle attr, JsString value);
// removeNamedItem's step for a found Attr: the attribute leaves the map's element and the Attr is
// unlinked (out: the Attr, null when it is not the element's). Dom_RemoveAttributeNode's status.
int32_t Dom_AttrMapRemoveItem(JsContext* context, JsObjectHandle map, JsObjectHandle attr, JsValue* out);
// getNamedItem (name ignoring ASCII case) and getNamedItemNS (namespace, null or empty for none,
// and local name exactly): the Attr object in out, or null when there is none or the object is no
// attributes map. 0, or -6 with the context's error state.
int32_t Dom_AttrMapGetNamedItem(JsContext* context, JsObjectHandle map, const NameText* name, JsValue* out);
int32_t Dom_AttrMapGetNamedItemNS(JsContext* context, JsObjectHandle map, const NameText* ns, const NameText* local,
                                  JsValue* out);
// removeNamedItem and removeNamedItemNS: the attribute found as above leaves the element and its
// Attr, detached with the value, goes to out. Dom_RemoveAttributeNode's status; DOM_NOT_FOUND_ERR
// when the map has no such attribute (out null); -6 with the error state.
int32_t Dom_AttrMapRemoveNamedItem(JsContext* context, JsObjectHandle map, const NameText* name, JsValue* out);
int32_t Dom_AttrMapRemoveNamedItemNS(JsContext* context, JsObjectHandle map, const NameText* ns, const NameText* local,
                                     JsValue* out);

// setAttributeNode: the Attr (of the element's window, attached to no other element) becomes the
// element's attribute of its namespace and local name, written into the document; the Attr it
// replaces, detached, or null goes to out. 0 done; 1 when the Attr already is the element's (out:
// itself); DOM_INUSE_ATTRIBUTE_ERR or DOM_WRONG_DOCUMENT_ERR as a positive code; or the document's
// negative refusal (-2 not yet, -6 out of memory, -8 refused, -10 kept nowhere), nothing changed.
int32_t Dom_SetAttributeNode(JsContext* context, ScriptWindow* window, ArenaHandle element, JsObjectHandle attr,
                             JsValue* out);
// Removes the element's attribute (ns null or empty: by name ignoring ASCII case) from the
// document; its Attr object, when it has one, is detached with the value. The document's status.
int32_t Dom_RemoveAttrText(JsContext* context, ScriptWindow* window, ArenaHandle element, const NameText* ns,
                           const NameText* name);
// removeAttributeNode: the attribute the Attr stands for leaves the element; the Attr is detached.
// DOM_NOT_FOUND_ERR when the Attr is not the element's, else Dom_RemoveAttrText's status.
int32_t Dom_RemoveAttributeNode(JsContext* context, ScriptWindow* window, ArenaHandle element, JsObjectHandle attr);
// createAttribute(NS): a detached Attr with an empty value. 1 with the object in out; 0 with an
// exception raised (DOM_INVALID_CHARACTER_ERR, DOM_NAMESPACE_ERR) or the error state.
int32_t Dom_CreateAttribute(JsContext* context, ScriptWindow* window, const NameText* ns, const NameText* qualified,
                            int32_t withNs, JsValue* out);
