// The bodies of the core DOM methods: Node (tree edits, copies, questions), Element (attributes,
// containment, lists by tag), CharacterData and Text, the Document factories and lookups,
// DOMImplementation, the collections' item and namedItem, and the shared toString and valueOf.
//
// Every body follows one contract: it converts its arguments in place, checks its receiver and
// arguments in the order its method documents, asks the document's edit operations
// (markup/html/doc_edit.h) or the DOM components (dom_nodes.h, dom_collections.h) to do the work
// with the running script as initiator, and ends the call with a result, a script error, a DOM
// exception or the context's error state. An edit the document cannot take yet (-2: the parser or
// layout holds the nodes) asks the context to yield; the interpreter then enters the same body
// again with the same arguments and the whole method runs anew. Bodies keep no state between calls.
//
// The class group binds these bodies behind its receiver check (dom_class_group.h). One thread.
#pragma once

#include <cstdint>

#include "dom/script_window.h"
#include "script/js_class.h"
#include "script/js_value.h"

struct JsContext;

// The body of a DOM method by name, or null when the method keeps the shared empty body.
JsNativeImpl Dom_FindMethodBody(const char* name, int32_t length);

// The feature lookup of hasFeature and isSupported: the feature name without ASCII case, the version
// exactly ("1.0", "2.0" or "3.0"); no version (null, or length 0) asks for any. 1 or 0.
int32_t Dom_HasFeature(const char* feature, int32_t featureLength, const char* version, int32_t versionLength);

// The first element in document order below the window's document root whose id attribute equals
// the text, among the nodes the parser has handed out; 0 when none.
ArenaHandle Dom_GetElementById(ScriptWindow* window, const char* id, int32_t length);

// Tells the window's live collections that its tree changed: each finds its items anew on its next
// read.
void Dom_TreeChanged(ScriptWindow* window);
