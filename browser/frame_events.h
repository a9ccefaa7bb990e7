// A frame's event store: the document item store whose queue carries the DOM events of the frame's
// page, made on first use for the frame's current document and remade when the document changes.
//
// The store is the markup item store (markup/items/item_store.h) over the frame's layout tree: its
// boxes are the layout's element nodes, an element's item is the node's item link, pointer events
// are given their targets by the input dispatch (Inp_DispatchRecord) when the queue reaches them and
// their default actions are the input code's (Inp_ProcessItemEvent). A link's navigation is posted
// as a navigate request of the browser, resolved against the document's address.
//
// Frm_FillInputHostOps fills the browser-core half of the input code's InputHostOps (frames,
// windows, the event store, the window's input frames and the press point); the player adds the
// shell's control state and delivery routines and installs the table.
//
// Script listeners and handlers: the store's handler records (listeners) and keyed strings (on*
// handlers) are run by the runner the script host installs (Frm_SetEventScriptRunner); without one
// they do nothing. The frame's elements get their items and their on* attribute texts on demand: the
// document code's render hooks (Frm_InstallEventHooks) make the item of an element's layout node
// when a registration needs one, and an event reaching a box binds the attribute texts of its
// element the first time (ITEM_HANDLERS_BOUND), so that attributes parsed before their element was
// laid out still handle events.
//
// Events queued behind the one being processed wait for the frame's document step (Sub_StepDocument).
// UI thread only. The store goes with the frame's presentation of its document.
#pragma once

#include <cstdint>

#include "markup/html/doc_record.h"
#include "markup/items/item_geometry.h"
#include "markup/items/item_store.h"

struct FrameRecord;
struct WindowRecord;
struct InputHostOps;

struct FrameEventStore {
  ItemStore store;
  ItemFrameState state;
  const void* document;  // the layout's document the store was opened for
  int32_t pressX;        // the point of the frame's last press, in document pixels
  int32_t pressY;
  int32_t unplaced;      // items made for elements not laid out yet, waiting for their layout nodes
};

// The frame's event store, opened (or reopened for a new document) when needed; null when the frame
// shows no document or memory runs out.
ItemStore* Frm_EventStore(FrameRecord* frame);
// The rectangle of an area item of the frame's item store, in the frame's document.
inline int32_t Inp_GetAreaRect(FrameRecord* frame, ArenaHandle area, Rect* out) {
  return Node_GetAreaRect(Frm_EventStore(frame), area, out);
}
// Processes the queued events of the page (the document step's part): the delay in ms until the
// queue wants another step, SUB_NO_BUDGET when it is empty.
int32_t Frm_StepEventStore(FrameRecord* frame);
// Releases the store, its items and queued events (with the frame, and when its document goes).
void Frm_FreeEventStore(FrameRecord* frame);
// The store's host calls for frames (context: the FrameRecord).
const ItemHostOps* Frm_EventStoreOps();
// Fills the browser-core members of ops; the shell's members are left as they are.
void Frm_FillInputHostOps(InputHostOps* ops);
// The browser-core half of the focus mover's host table (paint/nav/focus_host.h).
struct FocusHostOps;
struct FocusNeighbours;
void Frm_FillFocusHostOps(FocusHostOps* ops);
// The window's focus neighbourhood for an item (0: the current focus) after a scroll by (dx, dy):
// the current item and the neighbours before and after it (above and below with the vertical
// order), each with whether it is visible then and its rectangle; 0 without a focus frame.
int32_t Frm_GetFocusNeighbours(WindowRecord* window, FocusNeighbours* record, ArenaHandle item, int32_t dx, int32_t dy);

// ---- Script listeners ----
// Runs a listener (BEHAVIOUR_HANDLER) or handler (BEHAVIOUR_KEYED_STRING) record of an item for the
// event at its current box and phase: 0 finished (the event's flags may have gained
// ITEM_EVENT_STOPPED and ITEM_EVENT_PREVENTED), 1 not yet (it is run again on a later step).
typedef int32_t (*FrameEventScriptFn)(FrameRecord* frame, ItemStore* store, ArenaHandle item, ArenaHandle record,
                                      ItemEvent* event);
void Frm_SetEventScriptRunner(FrameEventScriptFn run);
// Installs the document code's render hooks for frames (element items in the frame's event store)
// over the hooks already installed, and the markup store source; idempotent.
void Frm_InstallEventHooks();
// The document node of a layout node of the frame's current document: the root for the layout's
// root element, 0 when the node stands for no element.
ArenaHandle Frm_BoxElement(FrameRecord* frame, ArenaHandle box);
// The layout node of a document node (the root's is the layout's root element), 0 when none.
ArenaHandle Frm_ElementBox(FrameRecord* frame, ArenaHandle node);
// What script sees of a store event: its target and related document nodes and the words of its
// kind (pointer points in view, box, document and screen pixels, button, modifiers, wheel, detail,
// key code and character).
struct FrameEventFacts {
  ArenaHandle target;
  ArenaHandle related;
  int32_t viewX, viewY, boxX, boxY, docX, docY, screenX, screenY;
  int32_t button;
  uint32_t modifiers;  // FRAME_EVENT_SHIFT, FRAME_EVENT_CTRL
  int32_t wheel;
  int32_t detail;
  int32_t keyCode;
  int32_t charCode;
};
enum : uint32_t { FRAME_EVENT_SHIFT = 1, FRAME_EVENT_CTRL = 2 };
void Frm_EventFacts(FrameRecord* frame, const ItemEvent* event, FrameEventFacts* out);
// Sends an event of a kind that script made (dispatchEvent) to the layout node of a document node:
// bubbles and cancelable as given, a user event's name (kind 33). 1 queued, 0 the node has no
// layout node or the store took nothing.
// With an initiator the event carries it (DOM_EVENT_INITIATOR).
int32_t Frm_SendScriptEvent(FrameRecord* frame, ArenaHandle node, int32_t kind, int32_t bubbles, int32_t cancelable,
                            Atom name, const InitiatorInfo* initiator = nullptr);
// A form element's submission (submit 1, as a script's: no submit event) or reset (0) through the
// frame's form model: 1 done, 0 when the frame keeps no form for the element.
int32_t Frm_FormAction(FrameRecord* frame, ArenaHandle formNode, int32_t submit);
// The window's focus setter: the item (an element item that takes the focus; 0 removes the focus)
// becomes the frame's focused item, the earlier one its previously focused item, and the frame the
// window's focus frame; "blur" is raised on the element that had the focus (in this frame or the
// window's earlier focus frame) and "focus" on the new one. The element that loses the focus gets
// "change" first when its control's value changed since it took the focus, and DOMFocusOut after
// its blur; the new one DOMFocusIn after its focus. Flags: 1 brings the new item into its frame's
// view (then dx, dy scroll further), 4 activates the new element's control (8 with a click). An
// item that cannot take the focus changes nothing. Answers 1 when a blur was raised.
int32_t Frm_SetFocus(WindowRecord* window, FrameRecord* frame, intptr_t item, int32_t dx, int32_t dy, int32_t flags);
// Moves the window's focus to the element's item (focus 1) when it takes the focus, or takes it
// away from the element when it has it (0): 1 moved, 0 nothing to do.
int32_t Frm_FocusElement(FrameRecord* frame, ArenaHandle node, int32_t focus);
// The item of a document node (an element or the root) in the frame's event store, made with make
// when missing: an element not laid out yet gets an item of its own without a box, which its layout
// node takes over when an event first reaches it (registrations made while the page is parsed are
// kept so). 0 when none, or when it cannot be made.
ArenaHandle Frm_ElementItem(FrameRecord* frame, ArenaHandle node, int32_t make);
// The element an address fragment names (its document node) takes the focus when its item can: through
// the window's focus change when the frame holds the window's focus, else as the frame's focused
// item. 1 when focused.
int32_t Frm_FocusFragmentElement(FrameRecord* frame, ArenaHandle element);
// Gives the item of a box's element the handler texts of the element's on* attributes, once per
// item (a registration script made since is kept).
void Frm_BindElementHandlers(FrameRecord* frame, ArenaHandle item);

// ---- Registrations of elements taken out of the document ----
// An element's item goes with its layout node when the element leaves the document; the script
// registrations it holds (listener and handler records with a function) move to an item of the
// element waiting for a layout node, so that they are there again when the element comes back and
// is laid out. 1 when some were kept; 0 for other stores and items without registrations.
int32_t Frm_KeepElementRegistrations(ItemStore* store, ArenaHandle item);
// Drops the item an element not laid out waits with (the element's object has gone, so nothing can
// bring the element back).
void Frm_DropUnplacedItem(FrameRecord* frame, ArenaHandle node);
