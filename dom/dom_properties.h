// DOM property handlers: what script reads and writes through the rows of the DOM property keyword
// table (dom_keyword_rows.h) on node, document and HTML element objects. A handler answers 1 when it
// produced (reading) or stored the value and 0 when it declines; a declined name falls back to the
// wrapper object's ordinary properties.
//
// The document is the builder's own tree: form controls follow their form as siblings and the
// form's `_end-form` marker closes it; the marker never shows in sibling walks. Nodes the parser
// made after its serial mark do not count yet. One thread; every read resolves records afresh.
#pragma once

#include <cstdint>

#include "dom/host_classes.h"
#include "graphics/rect.h"

// The host entry of each property row, by property index (the record Host_FindProperty gives).
const HostPropertyEntry* Dom_PropertyEntries();
// The document node an object stands for (its binding key), or 0.
ArenaHandle Dom_ObjectNode(JsRuntime* runtime, JsObjectHandle object);
// The object of a node of the window's document (null for node 0), classed by Dom_NodeClass.
int32_t Dom_WrapNode(JsContext* context, ScriptWindow* window, ArenaHandle node, JsValue* out);
// document.title: the text of the document's first title element (white space runs as one blank,
// none at the ends), empty without one; a write makes that element (a new one at the end of head
// when there is none) hold the value's text and sets the frame's caption (when there is a frame)
// to it. 0, -2 when the document is busy with another edit or a markup write (the write is to be
// asked again later: a property write answers JS_PUT_PENDING), -5 without a document, -6 out of
// memory (error state).
int32_t Dom_FrameTitle(ScriptWindow* window, JsContext* context, FrameRecord* frame, JsValue* value, int32_t reading);
// A title element's text read as document.title reads it, or written as document.title writes (the
// frame's caption follows only the document's first title element). Dom_FrameTitle's results.
int32_t Dom_TitleElementText(ScriptWindow* window, JsContext* context, ArenaHandle title, JsValue* value,
                             int32_t reading);
// The qualified name of an element: prefix ":" local name, upper-cased (ASCII) unless the document
// is XML. Written into buffer (room bytes); the length, or -1 when it does not fit.
int32_t Dom_QualifiedName(ScriptWindow* window, ArenaHandle element, int32_t upperCase, char* buffer, int32_t room);

// The element's own boxes as layout placed them (dom_geometry.cpp): its border box (a table's
// table box, a cell's cell, a scrolling element's block around its scroll box, an inline element's
// lines); DOM_GEOMETRY_INNER its padding box (x and y the left and top borders without
// DOM_GEOMETRY_POSITION; empty for an inline element); DOM_GEOMETRY_SCROLL its scroll extent (x and
// y the scroll offsets, a size at least the padding box's, widened by content that overflows a box
// that does not scroll); DOM_GEOMETRY_POSITION puts x and y at the document position; with
// DOM_GEOMETRY_VIEW the view stands for the root element (the body in quirks mode): with
// DOM_GEOMETRY_INNER its client area, else the scroll offsets and the scrolled extent. An element
// without a box of its own (display none) gives {0, 0, 0, 0}. 0, or -2 when layout has not placed it
// yet.
constexpr int32_t DOM_GEOMETRY_POSITION = 1;
constexpr int32_t DOM_GEOMETRY_INNER = 2;
constexpr int32_t DOM_GEOMETRY_SCROLL = 4;
constexpr int32_t DOM_GEOMETRY_VIEW = 8;
int32_t Dom_ElementGeometry(ScriptWindow* window, ArenaHandle element, int32_t mode, Rect* out);
// 1 when the element stands for the view: the root element, in quirks mode the body.
int32_t Dom_StandsForView(ScriptWindow* window, ArenaHandle element);
// 1 when the element has a box of its own (or stands for the view).
int32_t Dom_HasGeometry(ScriptWindow* window, ArenaHandle element);
// 1 while layout has still to place the element's box as the document now stands (the walks behind
// the parser have yet to build it, an edit waits in the document's queue, or its layer or the view
// waits for layout); 0 when what layout holds is current, or can change only once the running
// script has ended (an element the parser has not reached, one outside the document or a frame
// that is not laid out). A reader that meets 1 asks the frame for a layout and yields.
int32_t Dom_GeometryPending(ScriptWindow* window, ArenaHandle element);
// The offset parent: the nearest ancestor element that is positioned (relatively too), or, for an
// element that is not positioned, a table or cell; the body or the root ends the walk and is the
// answer. 0 for the body and the root, an element without a box and a fixed-position element.
ArenaHandle Dom_OffsetParent(ScriptWindow* window, ArenaHandle element);
// Sets the scroll offset of a scrolling element's box on one axis (vertical 1), clamped to its
// range, and repaints the box; 1 when it moved, 0 otherwise (no scroll box, or no change).
int32_t Dom_SetElementScroll(ScriptWindow* window, ArenaHandle element, int32_t vertical, int32_t offset);
