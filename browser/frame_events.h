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
// Events queued behind the one being processed wait for the frame's document step (Sub_StepDocument).
// UI thread only. The store goes with the frame's presentation of its document.
#pragma once

#include <cstdint>

#include "markup/items/item_store.h"

struct FrameRecord;
struct InputHostOps;

struct FrameEventStore {
  ItemStore store;
  ItemFrameState state;
  const void* document;  // the layout's document the store was opened for
  int32_t pressX;        // the point of the frame's last press, in document pixels
  int32_t pressY;
};

// The frame's event store, opened (or reopened for a new document) when needed; null when the frame
// shows no document or memory runs out.
ItemStore* Frm_EventStore(FrameRecord* frame);
// Processes the queued events of the page (the document step's part): the delay in ms until the
// queue wants another step, SUB_NO_BUDGET when it is empty.
int32_t Frm_StepEventStore(FrameRecord* frame);
// Releases the store, its items and queued events (with the frame, and when its document goes).
void Frm_FreeEventStore(FrameRecord* frame);
// The store's host calls for frames (context: the FrameRecord).
const ItemHostOps* Frm_EventStoreOps();
// Fills the browser-core members of ops; the shell's members are left as they are.
void Frm_FillInputHostOps(InputHostOps* ops);
