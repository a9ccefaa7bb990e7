// The method bodies that exist only on HTML objects: a select's add and remove, a table's and a
// section's insertRow and a row's insertCell, the insertAdjacent methods of every HTML element and
// the document's getElementsByName and getBoxObjectFor. They follow the contract of the core bodies (dom_edit_methods.h):
// arguments converted in place, receivers checked in the documented order, edits through the
// document's run operations with the running script as initiator; an edit the document cannot take
// yet yields and the whole body runs again. One thread.
#pragma once

#include <cstdint>

#include "dom/script_window.h"
#include "script/js_class.h"
#include "script/js_value.h"

struct JsContext;

// The body of an HTML method by name, or null.
JsNativeImpl Dom_FindHtmlMethodBody(const char* name, int32_t length);

// The position code of an insertAdjacent keyword ("beforeBegin" 2, "afterBegin" 3, "beforeEnd" 4,
// "afterEnd" 5, ASCII case ignored), or -1.
int32_t Dom_ParseAdjacentPosition(const char* text, int32_t length);

// The index-th tr (Dom_FindNthRow) or td/th (Dom_FindNthCell) element below the node in document
// order, nested tables included; 0 when there are not that many. *count gets the number found.
ArenaHandle Dom_FindNthRow(DocTree* tree, ArenaHandle root, int32_t index, int32_t* count);
ArenaHandle Dom_FindNthCell(DocTree* tree, ArenaHandle root, int32_t index, int32_t* count);

// insertRow (cell 0) and insertCell (cell 1): the new element's object as the call's result, null
// for an unbound receiver, INDEX_SIZE_ERR for an index below -1 or past the number of rows (cells).
int32_t Dom_InsertRowOrCell(JsContext* context, JsObjectHandle receiver, JsValueStack* stack, int32_t cell);
