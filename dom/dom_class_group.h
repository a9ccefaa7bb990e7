// The DOM class group (group 1): the 81 classes of documents, nodes, HTML element interfaces and
// the canvas 2D objects, with their class rows (node type, parent, the set of classes derived from
// each), the 125 methods of the method keyword table, the lookups the host-class layer calls, the
// receiver check of every DOM method and the class of a document node.
//
// Constant tables; one thread. The property keyword table holds the node, document and HTML element
// rows (dom_properties.h) and the rows of particular element classes (html_properties.h).
#pragma once

#include <cstdint>

#include "browser/services/script_host.h"
#include "dom/dom_keyword_rows.h"
#include "dom/host_classes.h"

struct JsContext;

// The class rows and names by class index.
extern const HostClassRow DOM_CLASS_ROWS[HOST_DOM_CLASS_COUNT];
extern const char* const DOM_CLASS_NAMES[HOST_DOM_CLASS_COUNT];
constexpr int32_t DOM_METHOD_COUNT = 125;

// Fills the group-1 descriptor.
void Dom_InitDomClassGroup(HostClassGroup* group);
// With a name: the exact, case-sensitive lookup; without one, lengthOrIndex is a row index (0-124,
// alphabetical). The method record the host layer binds (HostMethodEntry), or null; *outInfo gets
// the keyword row, *outName the method's name.
const void* Dom_LookupDomMethod(const HostClassGroup* group, const char* name, int32_t lengthOrIndex, intptr_t* outInfo,
                                const char** outName);
// The property lookup of the same shape over the property rows: the HostPropertyEntry of the row;
// *outHandler gets its handler.
const void* Dom_LookupDomProperty(const HostClassGroup* group, const char* name, int32_t lengthOrIndex,
                                  intptr_t* outHandler, const char** outName);
const DomMethodRow* Dom_FindDomMethodRow(const char* name, int32_t length);
const DomPropertyRow* Dom_FindDomPropertyRow(const char* name, int32_t length);
// Non-zero when the class index is in the set.
int32_t Dom_TestClassBit(const uint32_t* bits, int32_t classIndex, intptr_t word1, intptr_t word2);
// The receiver check of DOM method calls: 1 when the receiver is a live group-1 host object that the
// calling window may call the method on; else 0 with TypeError or "operation is inhibited" thrown.
int32_t Dom_DomPropertyEntry(JsContext* context, JsObjectHandle receiver, intptr_t word1, intptr_t word2,
                             const HostMethodEntry* method);
// The class a node's object takes: the document root HTMLDocument (XMLDocument for XML), else its
// kind's class; for an element without a namespace the class
// of its element type (canvas: HTMLElement unless canvas is on for the window), with one Element.
HostClassId Dom_NodeClass(DocTree* tree, ArenaHandle node, const ScriptWindow* window);
