// Item events: DOM events that reach a document (from input, scripts and loading) wait in the item
// store's queue and are processed one at a time. An event travels down the layout tree from the root
// to its target box (capturing, only when capture handlers exist), is handled at the target and
// bubbles back up; at every box whose item has behaviour records the matching behaviours run (links,
// server-side image maps, form controls, state changes, script handlers, native callbacks,
// marquees). Item and box states (hover, active, focus, link state) follow the events and restyle
// the elements; the input code's default actions run last. The document's and frames' load events
// fire once everything has loaded.
//
// Processing may stop part-way (a handler whose script yields) and resume on the next call; the
// event stays at the head of the queue until it finishes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "markup/html/doc_record.h"
#include "markup/items/item_store.h"
#include "markup/items/script_services.h"

// Event flags.
enum : uint32_t {
  ITEM_EVENT_BUBBLES = 1,
  ITEM_EVENT_CANCELABLE = 2,
  ITEM_EVENT_STOPPED = 4,
  ITEM_EVENT_PREVENTED = 8,
};

enum : int32_t { EVENT_PHASE_CAPTURING = 1, EVENT_PHASE_AT_TARGET = 2, EVENT_PHASE_BUBBLING = 3 };

// The words of an event record that the store reads.
struct ItemEvent {
  int32_t kind;          // DomEventKind
  uint32_t kindFlags;    // the kind table's flags of the event
  Atom name;             // the name of a "user" event (kind 33)
  ArenaHandle target;    // target box
  uint32_t flags;        // ITEM_EVENT_*
  ArenaHandle currentBox;
  ArenaHandle currentRecord;  // the behaviour to resume after
  int32_t phase;         // EVENT_PHASE_*
  intptr_t data;         // the browser's reference-counted event data
  int32_t x;
  int32_t y;
  int32_t button;
  int32_t coalesceKey;
  // Carried through the queue for the input code: who caused the event (valid with its flag
  // 0x200) and the kind's payload words, which the store does not read.
  InitiatorInfo initiator;
  intptr_t payload[13];
};

// The input code's record of a pointer or key input.
struct ItemInputRecord {
  int32_t kind;
  int32_t x;
  int32_t y;
  int32_t button;
  int32_t key;
  int32_t modifiers;
  intptr_t data;
  // The rest of the input code's record, which the store only keeps.
  int32_t character;
  intptr_t targetItem;
  int32_t optionIndex;
  intptr_t optionHandle;
  int32_t wheel;
  int32_t detail;
};

// The caller's record that a queued event reports to.
struct EventResult {
  int32_t status;        // -1 not accepted, -3 pending, -6 out of memory, 0 done
  ArenaHandle queued;    // the queued event
  int32_t notCancelled;  // 1 unless the event was cancelable and its default was prevented
};

enum : uint32_t {
  QUEUED_PREPARED = 1,
  QUEUED_HAS_RESULT = 2,
  QUEUED_INPUT = 0x100,  // queued with its input record (whose event data it holds)
};

// A node of the pending-event list. Events queued plainly end after queueFlags, events with a result
// after result, input events hold the whole record.
struct QueuedEvent {
  ItemEvent event;
  uint32_t queueFlags;   // QUEUED_*
  EventResult* result;
  ItemInputRecord input;
};

// A script entry queued under an event (a child of its queued-event node): the document's script
// list and the entry, run through the script queue's calls (script_services.h).
struct QueuedScript {
  DocScriptList* list;
  DocScriptEntry* entry;
};

// Box state bits.
enum : uint16_t { BOX_STATE_FOCUS = 1, BOX_STATE_HOVER = 2, BOX_STATE_PRESSED = 4, BOX_STATE_ACTIVE = 8 };

// State codes of the style code's dynamic pseudo-classes.
enum : int32_t {
  STATE_CODE_LINK = 2,
  STATE_CODE_VISITED = 4,
  STATE_CODE_HOVER = 8,
  STATE_CODE_ACTIVE = 16,
  STATE_CODE_FOCUS = 32,
};

QueuedEvent* Node_QueuedEvent(ItemStore* store, ArenaHandle queued);
ArenaHandle Node_FirstQueuedEvent(ItemStore* store);

// 1 queued, 0 refused or out of memory.
int32_t Node_QueueEvent(ItemStore* store, const ItemEvent* event, ArenaHandle before);
// Script work queued as an event: a "script_scheme" event whose script entries run in order when it
// reaches the head of the queue (it has no target and no behaviours). 1 queued; 0 refused or out of
// memory, nothing queued and the entries left to the caller.
int32_t Node_QueueScriptEntries(ItemStore* store, DocScriptList* list, DocScriptEntry* const* entries, int32_t count);
// Adds a script entry under a queued event: it runs before the event's behaviours (and when a
// behaviour asks for it); the event releases it when it ends or is discarded. 1, or 0 when memory
// runs out (the entry stays the caller's).
int32_t Node_AddEventScript(ItemStore* store, ArenaHandle queued, DocScriptList* list, DocScriptEntry* entry);
int32_t Node_QueueInputEvent(ItemStore* store, const ItemInputRecord* input, const ItemEvent* event);
void Node_QueueEventWithResult(ItemStore* store, const ItemEvent* event, EventResult* result);
void Node_DetachEventResult(ItemStore* store, EventResult* result);
// 1 finished, 0 to be continued, negative from the default actions.
int32_t Node_ProcessEvent(ItemStore* store, ArenaHandle queued, int32_t* delay);
// Processes the head of the queue until it is empty or an event has not finished; the delay is the
// smallest one reported.
int32_t Node_ProcessQueue(ItemStore* store, int32_t* delay);
void Node_InitEventPath(ItemStore* store, ItemEvent* event);
int32_t Node_RunBehaviour(ItemStore* store, ArenaHandle item, ArenaHandle record, ItemEvent* event);
int32_t Node_ApplyStateEvent(ItemStore* store, ArenaHandle item, ArenaHandle record, Rect* outline,
                             int32_t* stateCode, int32_t* repaint, int32_t eventKind);
int32_t Node_RunStateRecord(ItemStore* store, ArenaHandle item, ArenaHandle record, ItemEvent* event);
void Node_ProcessItem(ItemStore* store, ArenaHandle item, ArenaHandle stateRecord, int32_t stateCode, int32_t eventKind);
int32_t Node_StateCode(uint32_t flags);
void Node_UpdateBoxStates(ItemStore* store, const ItemEvent* event);
int32_t Node_RunLinkRecord(ItemStore* store, ArenaHandle item, ArenaHandle record, ItemEvent* event);
int32_t Node_RunIsmapRecord(ItemStore* store, ArenaHandle item, ArenaHandle record, ItemEvent* event);
// 1 and the address with "?x,y" of the point in natural image pixels (no handle when the link has no
// address or the item is not a link), 0 when out of memory.
int32_t Node_BuildIsmapAddress(ItemStore* store, ArenaHandle record, int32_t x, int32_t y, MemHandle* out);
void Node_ReleaseEvent(ItemStore* store, ArenaHandle queued);
void Node_FreeEvent(ItemStore* store, ArenaHandle queued);
void Node_DiscardEvent(ItemStore* store, ArenaHandle queued);
void Node_DiscardAllEvents(ItemStore* store);
void Node_DiscardEventsUnder(ItemStore* store, ArenaHandle box);
void Node_ResetEventsUnder(ItemStore* store, ArenaHandle box);

// ---- Load events ----
// What the load events ask of the frame code (its resource records of frames and embedded
// resources), installed beside the host calls.
struct ItemLoadOps {
  // The laid-out box of a child frame's element in this store's layout, 0 when none.
  ArenaHandle (*frameElementBox)(void* context, void* childFrame);
  // Marks the child frame's resource record done.
  void (*markFrameDone)(void* context, void* childFrame);
  // The formatting kind of a box.
  int32_t (*formatKind)(void* context, ArenaHandle box);
  // Marks the resource record of an embedded resource's box done.
  void (*markResourceDone)(void* context, ArenaHandle box);
  // Passes a frame document's load to the frame's element in the parent document.
  void (*passToParent)(void* context);
};
void Node_SetLoadOps(ItemStore* store, const ItemLoadOps* ops);
int32_t Node_FireDocumentLoad(ItemStore* store);
int32_t Node_FireFrameLoad(ItemStore* parent, void* childFrame);
void Node_FrameDone(ItemStore* store, void* childFrame);
int32_t Node_OnResourceLoaded(ItemStore* store, const ItemEvent* event, int32_t* delay);
