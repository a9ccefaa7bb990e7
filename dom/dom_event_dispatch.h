// Events reaching script: the runner the frames' event stores call for each listener (handler
// record) and on* handler (keyed string) that an event meets on its way, and the routing of
// dispatchEvent into the frame's event store.
//
// A listener runs to its end inside the store's dispatch, in a context of its own on the document's
// window: "this" is the object of the node the listener is registered on (the window for the
// document root's registrations), its argument and window.event the Event object made from the
// store's record, whose currentTarget and eventPhase are those of the dispatch. A dispatch state is
// pushed around the call (Dom_BeginDispatch), so stopPropagation, preventDefault, cancelBubble and
// returnValue reach the store's event; a handler (not a listener) returning false cancels the
// event (true for mouseover). An on* text is compiled on its first run with the element's scope
// chain and the function takes the text's place, as a read of the handler property does.
//
// While a script slice runs (an event raised by a script: click(), dispatchEvent), nothing is
// started inside it: the listener answers "not yet" and the store runs it on its next step, after
// the script. A listener that opens a dialog (alert, confirm, prompt, window.open) or meets one of
// its window that is still open waits for the host's answer, which only comes between browser
// steps: its context is kept, the listener answers "not yet", and the store's next run of it
// resumes the context, so that the call gives the host's answer and the listener goes on; the
// event (its default action, the listeners after it) waits meanwhile. A listener that runs past
// the script time limit is stopped. One thread.
#pragma once

#include <cstdint>

#include "dom/dom_events.h"
#include "foundation/heap/arena.h"

struct FrameRecord;
struct ItemStore;
struct ItemEvent;

// The store event whose listener is running, null between listeners.
const ItemEvent* Dom_RunningEvent();
// Installs the runner into the frames' event stores and the event routing of dispatchEvent.
void Dom_InstallEventDispatch();
// The runner (FrameEventScriptFn): 0 finished, 1 run again later.
// Ends the document's listener that waits for a dialog's answer, if there is one (its document
// goes).
struct DocScriptHost;
void Dom_DropWaitingListener(DocScriptHost* scripts);
int32_t Dom_RunEventScript(FrameRecord* frame, ItemStore* store, ArenaHandle item, ArenaHandle record,
                           ItemEvent* event);
// The script's event record of a store event: the target and related elements, the points, button,
// modifiers, key and character.
void Dom_EventDataOfItemEvent(FrameRecord* frame, const ItemEvent* event, DomEventData* out);
// dispatchEvent's routing (DomRouteEventFn): the record goes to the node's layout node through the
// frame's event store; 0 when the node has none.
int32_t Dom_RouteEventToFrame(ScriptWindow* window, ArenaHandle node, const DomEventData* record);
