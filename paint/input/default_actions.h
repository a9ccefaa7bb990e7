// Default actions of DOM events: what the engine does after an event's listeners have run.
//
// A click on a submit or reset button raises submit or reset on its form, any other click raises
// DOMActivate; Enter activates the focused element or submits the form of a text field; a press
// starts a text selection and a drag extends it and scrolls the view; submit and reset hand the
// form to the form model; a change after a focus move can click the newly focused element; load
// finishes the document's load work; unload marks its frame unloaded and closes the window when the
// frame and its children are done. The input hooks see every event first (the layout
// configuration's input callback): a hook that consumes it, or a listener that cancelled it,
// suppresses most actions. Events an action raises are queued behind the current one.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "paint/input/dom_event.h"

struct LayoutContext;

// 1 when the event is done, 0 when it must be processed again later (*delay: when, in ms; it
// starts at 0x7fffffff).
int32_t Inp_ProcessEvent(LayoutContext* layout, const DomEvent* event, int32_t* delay);
// The document item store's default-action call: Inp_ProcessEvent on the queued event.
int32_t Inp_ProcessItemEvent(LayoutContext* layout, ItemEvent* event, int32_t* delay);
// Activates an element's form control through the view host; with click also queues a click at
// the element of its control item (source: the event whose initiator it carries, or null).
int32_t Inp_ActivateElement(LayoutContext* layout, ArenaHandle node, const DomEvent* source, int32_t click);
// What Enter does to an element.
void Inp_ActivateByKey(LayoutContext* layout, ArenaHandle node, ArenaHandle controlItem, const DomEvent* event);
// The element a label names, 0 none (labels are not resolved yet).
ArenaHandle Inp_GetLabelTarget(LayoutContext* layout, ArenaHandle item);
// A move with the primary button held: auto-scroll, selection extension and drag detection.
void Inp_DragTo(LayoutContext* layout, ArenaHandle node, int32_t x, int32_t y);
