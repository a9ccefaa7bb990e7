// The properties of particular HTML element classes: the reflected attributes of each interface
// (text, capitalised, number, counted, colour, address and flag attributes), the form controls'
// kind, form, options and state (through form_properties.h), the table structure, image and canvas
// sizes, the object's data and the on* event-handler properties (through dom_listeners.h).
//
// Every row of the property table whose handler is DOM_PROP_HTML comes here, and so do the rows
// that particular classes share with nodes (value, width, height, rows, data, length of a select).
// The answer is the handler protocol's: 1 produced (reading) or stored, 0 declined (the name falls
// back to the wrapper's ordinary properties). One thread; records are resolved afresh on each call.
#pragma once

#include <cstdint>

#include "dom/host_classes.h"
#include "foundation/text/atom.h"

// The property of the row name on the object (node: the node it stands for, 0 for collections),
// read (reading 1) or written.
int32_t Dom_HtmlProperty(JsContext* context, ScriptWindow* window, JsObjectHandle object, ArenaHandle node,
                         HostClassId classId, const char* name, JsValue* value, int32_t reading);

// The address of a link element (a, area, link): the address its laid-out link item follows when
// it has one, else its href attribute resolved against the document's base, in *out (one
// reference), or 0 without href or when it does not resolve. 0, or -6 with the context's error state.
int32_t Dom_GetResolvedHref(JsContext* context, ScriptWindow* window, ArenaHandle element, Atom* out);
// After a script wrote or removed an element's attribute: when it was href and the element has a
// laid-out link item, the item follows the new address at once (the layout builds the element again
// only at its next step). Out of memory leaves the item as it was until that rebuild.
void Dom_SyncLinkItem(ScriptWindow* window, ArenaHandle element, const char* name, int32_t length);

// Reflection of an address attribute: a read gives the text resolved against the document's base
// (ownAddress 1: against the document's own address), the empty string when the attribute is
// absent or does not resolve; a write stores the text as it is. 1 done, 0 a failure (error state)
// or the document's refusal.
int32_t Dom_ReflectUrl(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                       int32_t ownAddress, JsValue* value, int32_t reading);

// The type code of an input element by its type attribute: text 0, password 1, checkbox 2, radio 3,
// submit 4, reset 5, file 6, hidden 7, image 8, button 9 (no type, or one not known, 0); -6 when
// memory runs out.
int32_t Dom_InputTypeCode(DocTree* tree, ArenaHandle input);

// The DomEventKind of an on* handler property of an element class, or -1 when the class keeps the
// name as a plain property (head, script, frame elements and the others that take no handlers; an
// iframe takes onload only).
int32_t Dom_HandlerPropertyKind(HostClassId classId, const char* name);
