// DOM event kinds and the records that carry input and DOM events through the engine.
//
// The engine turns input, focus changes and document life-cycle steps into DOM events. This
// component holds the table of the 34 kinds with their bubbling and cancelable flags, DomEvent (one
// event as it travels through a frame's document event queue), InputEvent (one injected input event
// as the browser core hands it to a frame), and the small operations that initialise an event, fire
// one at a document item, send one into the queue and report the input of a control of the frame's
// control list to the input hooks.
//
// The queue is the document item store's (markup/items/item_events.h): its ItemEvent carries the
// words of a DomEvent (Inp_EventToItem, Inp_EventFromItem). Queuing into an empty queue processes
// the event before the call returns: listeners, scripts and default actions can run inside
// Inp_SendDocEvent, so callers hold no pointer into a movable block across it. Pointer moves queued
// behind others are coalesced by the store.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/text/atom.h"
#include "markup/html/doc_record.h"
#include "markup/items/item_events.h"
#include "markup/tree/dom_event_kind.h"

struct LayoutContext;

// One row of the kind table.
enum : uint32_t { DOM_KIND_BUBBLES = 1, DOM_KIND_CANCELABLE = 2 };
struct DomEventKindRow {
  uint32_t kind;   // DomEventKind
  uint32_t flags;  // DOM_KIND_*
};
extern const DomEventKindRow DOM_EVENT_KIND_TABLE[DOM_EVENT_KIND_COUNT];
// The kind's row; null for a number outside 0-33.
const DomEventKindRow* Inp_KindRow(int32_t kind);
// The kind's name ("click"), or null.
const char* Inp_KindName(int32_t kind);

// DomEvent flags.
enum : uint32_t {
  DOM_EVENT_BUBBLES = 1,
  DOM_EVENT_CANCELABLE = 2,
  DOM_EVENT_STOPPED = 4,
  DOM_EVENT_PREVENTED = 8,
  DOM_EVENT_OPTION_INDEX = 0x20,   // the input named an option of a list by index
  DOM_EVENT_OPTION_HANDLE = 0x40,  // the input named an option by handle
  DOM_EVENT_APPLIED = 0x80,        // a value change the control already applied: no default action
  DOM_EVENT_EXPLICIT = 0x100,      // the input named its target element instead of a point
  DOM_EVENT_INITIATOR = 0x200,     // the initiator words are valid
};

// Payload words (0-12) by kind, named as the defaults and listeners read them.
enum : int32_t {
  // Keys.
  DOM_KEY_CODE = 0,
  DOM_KEY_CHAR = 1,
  DOM_KEY_MODIFIERS = 2,
  // Pointer events.
  DOM_PTR_VIEW_X = 0,
  DOM_PTR_VIEW_Y = 1,
  DOM_PTR_BOX_X = 2,
  DOM_PTR_BOX_Y = 3,
  DOM_PTR_DOC_X = 4,
  DOM_PTR_DOC_Y = 5,
  DOM_PTR_SCREEN_X = 6,
  DOM_PTR_SCREEN_Y = 7,
  DOM_PTR_BUTTON = 8,
  DOM_PTR_MODIFIERS = 9,
  DOM_PTR_RELATED = 10,  // mouseover: the element left; mouseout: the element entered (same frame)
  DOM_PTR_WHEEL = 11,
  DOM_PTR_DETAIL = 12,
  // Submit and reset raised by a button: the click's words 0-3, then these.
  DOM_FORM_ITEM = 4,
  DOM_FORM_BUTTON = 5,
  // Unload.
  DOM_UNLOAD_FRAME = 0,    // FrameRecord*
  DOM_UNLOAD_PENDING = 1,  // frames still to unload
  DOM_UNLOAD_CLOSE = 2,    // 2: close the window afterwards
  DOM_UNLOAD_ARGUMENT = 4,
  // Change raised when the focus leaves a control.
  DOM_CHANGE_FLAGS = 0,
  DOM_CHANGE_TO_FRAME = 1,    // FrameRecord*
  DOM_CHANGE_FROM_FRAME = 2,  // FrameRecord*
  DOM_CHANGE_TO_ITEM = 3,
  DOM_CHANGE_FROM_ITEM = 4,
};
constexpr int32_t DOM_EVENT_PAYLOAD_WORDS = 13;

// One DOM event, copied by value into the queue.
struct DomEvent {
  const DomEventKindRow* kindRow;  // the kind and its flags
  Atom userName;                   // kind 33: the script-defined type (the queue takes a reference)
  ArenaHandle target;              // the target element's layout node; 0 none
  uint32_t flags;                  // DOM_EVENT_*
  ArenaHandle currentNode;         // set by the queue
  ArenaHandle currentListener;     // set by the queue
  int32_t phase;                   // 1 capturing, 2 at the target, 3 bubbling (set by the queue)
  intptr_t eventData;              // reference-counted event data of the input, 0 none
  InitiatorInfo initiator;         // with DOM_EVENT_INITIATOR
  intptr_t payload[DOM_EVENT_PAYLOAD_WORDS];  // by kind, DOM_KEY_* / DOM_PTR_* / ...
};
// The event's kind number, -1 without a row.
int32_t Inp_EventKind(const DomEvent* event);
// Both cancelable and prevented.
bool Inp_EventCancelled(const DomEvent* event);

// Input event types.
enum : int32_t {
  INPUT_KEY_DOWN = 1,
  INPUT_KEY_UP = 2,
  INPUT_POINTER_DOWN = 3,
  INPUT_POINTER_UP = 4,
  INPUT_POINTER_MOVE = 5,
  INPUT_WHEEL = 6,
  INPUT_CLICK = 7,
  INPUT_DOUBLE_CLICK = 8,
  INPUT_CONTEXT_MENU = 9,
  INPUT_LIST_CHANGED = 4110,  // the value of a list changed
};

// One injected input event, built by the browser core's injectors and read by the dispatch: the
// engine's view event, field i being the event's word i. A key press travels as a key down whose
// key code is 0x10000 and whose character is set.
struct InputEvent {
  int32_t type;           // INPUT_*, or the browser's control update (10)
  intptr_t first;         // 0 (the first argument of the browser's initialiser)
  int32_t x, y;           // view coordinates of a pointer event
  uint32_t modifiers;     // INP_MOD_*
  int32_t key;            // 0x10000 none
  int32_t character;      // 65535 none
  // 0 in input; a control update names the control's rectangle and an extra word.
  int32_t controlX, controlY, controlWidth, controlHeight;
  intptr_t controlExtra;
  intptr_t targetItem;    // the document item the host named (0: found from the point)
  int32_t optionIndex;    // -1 none
  intptr_t optionHandle;  // 0 none
  int32_t button;         // -1 none
  int32_t wheel;
  int32_t detail;         // click count
  intptr_t eventData;     // 0 none
};
// The event's words, 0 to 18, in the browser's numbering (its injectors place the host's
// arguments by word): a word outside them reads as 0 and is not written.
intptr_t Inp_InputEventWord(const InputEvent* input, int32_t word);
void Inp_SetInputEventWord(InputEvent* input, int32_t word, intptr_t value);
constexpr int32_t INPUT_EVENT_WORDS = 19;
// A blank input: no key, no character, no option, no button.
void Inp_InitInputEvent(InputEvent* input, int32_t type);

// Sets the kind row, clears the user name, takes the row's flags (plus 0x100 and 0x20 or 0x40 for
// an input that named its target) and the input's event data. Other words are left: zero first.
void Inp_InitDomEvent(DomEvent* event, const InputEvent* input, int32_t kind);
// Fires a bare event of a kind at the layout node of a document item: the queue's result.
int32_t Inp_FireDomEvent(LayoutContext* layout, ArenaHandle item, int32_t kind);
// Sets the target and queues the event: 1 queued, 0 dropped (no store, refused, out of memory).
int32_t Inp_SendDocEvent(LayoutContext* layout, ArenaHandle target, DomEvent* event);
// The same with a reply record that receives the outcome (status -3 until the event is freed).
int32_t Inp_SendDocEventEx(LayoutContext* layout, ArenaHandle target, DomEvent* event, EventResult* reply);
// Queues before another queued event (0: at the end). 1 queued, 0 dropped.
int32_t Inp_QueueDocEvent(LayoutContext* layout, DomEvent* event, ArenaHandle before);
// Queues with its input, so that its target is found when it is processed. 1 queued, 0 dropped.
int32_t Inp_QueueDocEventWithInput(LayoutContext* layout, const InputEvent* input, DomEvent* event);
// Reports input aimed at a control of the frame's control list to the input hooks as DOM-shaped
// events, without dispatching them into the document.
void Inp_ReportControlInput(LayoutContext* layout, const InputEvent* input, intptr_t control);

// The queue's copies.
void Inp_EventToItem(const DomEvent* event, ItemEvent* out);
void Inp_EventFromItem(const ItemEvent* item, DomEvent* out);
void Inp_InputToItem(const InputEvent* input, ItemInputRecord* out);
void Inp_InputFromItem(const ItemInputRecord* item, InputEvent* out);
