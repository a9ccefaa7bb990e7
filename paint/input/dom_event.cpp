// DOM event kinds, event records, firing, sending and control-input reporting.
#include "paint/input/dom_event.h"

#include <cstring>

#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "paint/input/input_hooks.h"

namespace {
// Shorthand for the flag column below, kept in the unnamed namespace so that such short names stay
// local to this source.
constexpr uint32_t B = DOM_KIND_BUBBLES;
constexpr uint32_t C = DOM_KIND_CANCELABLE;

// Names in kind order, one pool of NUL-terminated strings.
constexpr char KIND_NAMES[] =
    "DOMFocusIn\0DOMFocusOut\0DOMActivate\0click\0dblclick\0mousedown\0mouseup\0mouseover\0mousemove\0"
    "mouseout\0mousewheel\0contextmenu\0load\0unload\0abort\0error\0select\0change\0submit\0reset\0focus\0"
    "blur\0resize\0scroll\0wml_action\0pick\0keypress\0keydown\0keyup\0script_scheme\0smil_begin\0smil_end\0"
    "DOMMouseScroll\0user";
}  // namespace

// Rows are indexed directly by kind, so row i must hold kind i and the order must match
// KIND_NAMES. A new kind needs a row, a name and a higher DOM_EVENT_KIND_COUNT together. The flags
// seed each event's own flags: mousemove (8) bubbles but has no cancelable bit, so setting the
// prevented bit on such an event does not make Inp_EventCancelled true.
const DomEventKindRow DOM_EVENT_KIND_TABLE[DOM_EVENT_KIND_COUNT] = {
    {0, B},      {1, B},      {2, B | C},  {3, B | C},  {4, B | C},  {5, B | C},  {6, B | C},
    {7, B | C},  {8, B},      {9, B | C},  {10, B | C}, {11, B | C}, {12, 0},     {13, 0},
    {14, B},     {15, B},     {16, B},     {17, B},     {18, C},     {19, C},     {20, 0},
    {21, 0},     {22, B},     {23, B},     {24, B},     {25, 0},     {26, B | C}, {27, B | C},
    {28, B | C}, {29, 0},     {30, B},     {31, B},     {32, B | C}, {33, B | C},
};

const DomEventKindRow* Inp_KindRow(int32_t kind) {
  if (kind < 0 || kind >= DOM_EVENT_KIND_COUNT) return nullptr;
  return &DOM_EVENT_KIND_TABLE[kind];
}

// The result points into the static pool, so it stays valid and is not freed by the caller. The
// range check also keeps the walk inside the pool.
const char* Inp_KindName(int32_t kind) {
  if (kind < 0 || kind >= DOM_EVENT_KIND_COUNT) return nullptr;
  const char* name = KIND_NAMES;
  // Skips one name and its NUL per step. For kind 3 the steps are 11, 12 and 12 characters,
  // landing at offset 35 on "click".
  for (int32_t i = 0; i < kind; ++i) name += std::strlen(name) + 1;
  return name;
}

// The -1 for a missing row is a value Inp_KindRow rejects, so an event without a row comes back
// without one after a trip through ItemEvent.
int32_t Inp_EventKind(const DomEvent* event) {
  return event->kindRow != nullptr ? static_cast<int32_t>(event->kindRow->kind) : -1;
}

bool Inp_EventCancelled(const DomEvent* event) {
  const uint32_t both = DOM_EVENT_CANCELABLE | DOM_EVENT_PREVENTED;
  // Both bits must be set: flags 0xA count as cancelled, while 0x8 alone does not, so preventing
  // an event that is not cancelable has no effect here.
  return (event->flags & both) == both;
}

// Zero is a meaningful key, character, option index and button, so these four fields need explicit
// "none" values after the clearing. With optionIndex left at 0, Inp_InitDomEvent would mark an
// input that names a target as choosing the first option.
void Inp_InitInputEvent(InputEvent* input, int32_t type) {
  *input = InputEvent{};
  input->type = type;
  input->key = INP_NO_KEY;
  input->character = INP_NO_CHAR;
  input->optionIndex = -1;
  input->button = INP_NO_BUTTON;
}

// The numbering must stay in step with Inp_SetInputEventWord, which writes the same fields by the
// same numbers.
intptr_t Inp_InputEventWord(const InputEvent* input, int32_t word) {
  switch (word) {
    case 0: return input->type;
    case 1: return input->first;
    case 2: return input->x;
    case 3: return input->y;
    case 4: return static_cast<intptr_t>(input->modifiers);
    case 5: return input->key;
    case 6: return input->character;
    case 7: return input->controlX;
    case 8: return input->controlY;
    case 9: return input->controlWidth;
    case 10: return input->controlHeight;
    case 11: return input->controlExtra;
    case 12: return input->targetItem;
    case 13: return input->optionIndex;
    case 14: return input->optionHandle;
    case 15: return input->button;
    case 16: return input->wheel;
    case 17: return input->detail;
    case 18: return input->eventData;
    default: return 0;
  }
}

void Inp_SetInputEventWord(InputEvent* input, int32_t word, intptr_t value) {
  // Used for the 32-bit fields, which drop the upper half of a 64-bit value. The pointer-sized
  // fields (words 1, 11, 12, 14 and 18) take the full value instead, since handles would not
  // survive the narrowing.
  const int32_t narrow = static_cast<int32_t>(value);
  switch (word) {
    case 0: input->type = narrow; break;
    case 1: input->first = value; break;
    case 2: input->x = narrow; break;
    case 3: input->y = narrow; break;
    case 4: input->modifiers = static_cast<uint32_t>(value); break;
    case 5: input->key = narrow; break;
    case 6: input->character = narrow; break;
    case 7: input->controlX = narrow; break;
    case 8: input->controlY = narrow; break;
    case 9: input->controlWidth = narrow; break;
    case 10: input->controlHeight = narrow; break;
    case 11: input->controlExtra = value; break;
    case 12: input->targetItem = value; break;
    case 13: input->optionIndex = narrow; break;
    case 14: input->optionHandle = value; break;
    case 15: input->button = narrow; break;
    case 16: input->wheel = narrow; break;
    case 17: input->detail = narrow; break;
    case 18: input->eventData = value; break;
    default: break;
  }
}

void Inp_InitDomEvent(DomEvent* event, const InputEvent* input, int32_t kind) {
  event->kindRow = Inp_KindRow(kind);
  event->userName = nullptr;
  // Assigns rather than merges, so flags such as DOM_EVENT_INITIATOR must be set after this call
  // or they are lost.
  event->flags = event->kindRow != nullptr ? event->kindRow->flags : 0;
  if (input != nullptr && input->targetItem != 0) {
    event->flags |= DOM_EVENT_EXPLICIT;
    // Option words count only when a target is named, and an index wins over a handle. A click
    // with a target and index 2 ends with 0x3 | 0x100 | 0x20 = 0x123.
    if (input->optionIndex >= 0) {
      event->flags |= DOM_EVENT_OPTION_INDEX;
    } else if (input->optionHandle != 0) {
      event->flags |= DOM_EVENT_OPTION_HANDLE;
    }
  }
  event->eventData = input != nullptr ? input->eventData : 0;
}

void Inp_EventToItem(const DomEvent* event, ItemEvent* out) {
  *out = ItemEvent{};
  out->kind = Inp_EventKind(event);
  out->kindFlags = event->kindRow != nullptr ? event->kindRow->flags : 0;
  out->name = event->userName;
  out->target = event->target;
  out->flags = event->flags;
  out->currentBox = event->currentNode;
  out->currentRecord = event->currentListener;
  out->phase = event->phase;
  out->data = event->eventData;
  out->initiator = event->initiator;
  // The size is the destination's, here and in Inp_EventFromItem, so both payload arrays must keep
  // the same length or one direction reads past its source.
  std::memcpy(out->payload, event->payload, sizeof(out->payload));
  // The words the store reads itself: the box-relative point (server-side image maps), the button
  // and the coalescing key of pointer moves.
  switch (out->kind) {
    case DOM_EVENT_CLICK: case DOM_EVENT_DBLCLICK: case DOM_EVENT_MOUSEDOWN: case DOM_EVENT_MOUSEUP:
    case DOM_EVENT_MOUSEOVER: case DOM_EVENT_MOUSEMOVE: case DOM_EVENT_MOUSEOUT: case DOM_EVENT_MOUSEWHEEL:
    case DOM_EVENT_CONTEXTMENU:
      out->x = static_cast<int32_t>(event->payload[DOM_PTR_BOX_X]);
      out->y = static_cast<int32_t>(event->payload[DOM_PTR_BOX_Y]);
      out->button = static_cast<int32_t>(event->payload[DOM_PTR_BUTTON]);
      // The modifiers serve as the key, so moves made with different modifier states carry
      // different keys.
      out->coalesceKey = static_cast<int32_t>(event->payload[DOM_PTR_MODIFIERS]);
      break;
    case DOM_EVENT_DOMACTIVATE:
      // An activation raised by a click carries the click's point (a server-side map reads it).
      out->x = static_cast<int32_t>(event->payload[DOM_PTR_BOX_X]);
      out->y = static_cast<int32_t>(event->payload[DOM_PTR_BOX_Y]);
      break;
    // Other kinds give the same word numbers another meaning (word 2 of a key event is its
    // modifiers), so their point, button and key stay zero.
    default:
      break;
  }
}

// The row is looked up again from the kind number. The item's x, y, button and coalesceKey need no
// copying back because the payload already holds those words.
void Inp_EventFromItem(const ItemEvent* item, DomEvent* out) {
  *out = DomEvent{};
  out->kindRow = Inp_KindRow(item->kind);
  out->userName = item->name;
  out->target = item->target;
  out->flags = item->flags;
  out->currentNode = item->currentBox;
  out->currentListener = item->currentRecord;
  out->phase = item->phase;
  out->eventData = item->data;
  out->initiator = item->initiator;
  std::memcpy(out->payload, item->payload, sizeof(out->payload));
}

// The first word and the control rectangle with its extra word are not carried, so they read as
// zero after Inp_InputFromItem.
void Inp_InputToItem(const InputEvent* input, ItemInputRecord* out) {
  *out = ItemInputRecord{};
  out->kind = input->type;
  out->x = input->x;
  out->y = input->y;
  out->button = input->button;
  out->key = input->key;
  out->modifiers = static_cast<int32_t>(input->modifiers);
  out->data = input->eventData;
  out->character = input->character;
  out->targetItem = input->targetItem;
  out->optionIndex = input->optionIndex;
  out->optionHandle = input->optionHandle;
  out->wheel = input->wheel;
  out->detail = input->detail;
}

// Plain zeroing is enough here, without Inp_InitInputEvent: the "none" values of key, character,
// option index and button travel in the record itself.
void Inp_InputFromItem(const ItemInputRecord* item, InputEvent* out) {
  *out = InputEvent{};
  out->type = item->kind;
  out->x = item->x;
  out->y = item->y;
  out->button = item->button;
  out->key = item->key;
  out->modifiers = static_cast<uint32_t>(item->modifiers);
  out->eventData = item->data;
  out->character = item->character;
  out->targetItem = item->targetItem;
  out->optionIndex = item->optionIndex;
  out->optionHandle = item->optionHandle;
  out->wheel = item->wheel;
  out->detail = item->detail;
}

namespace {

// Yields null when any link to the store is missing. Callers turn that into a dropped event, so
// events can be sent before the host operations are installed.
ItemStore* StoreOf(LayoutContext* layout) {
  const InputHostOps* ops = Inp_GetHostOps();
  if (layout == nullptr || layout->frame == nullptr || ops == nullptr || ops->itemStore == nullptr) return nullptr;
  return ops->itemStore(layout->frame);
}

}  // namespace

// The queue works from a local copy that is not copied back, so the caller's event does not show
// what listeners did to it. Inp_SendDocEventEx is the way to learn the outcome.
int32_t Inp_QueueDocEvent(LayoutContext* layout, DomEvent* event, ArenaHandle before) {
  ItemStore* store = StoreOf(layout);
  if (store == nullptr) return 0;
  ItemEvent item;
  Inp_EventToItem(event, &item);
  return Node_QueueEvent(store, &item, before);
}

// The input must not be null: it is read unconditionally once a store is found.
int32_t Inp_QueueDocEventWithInput(LayoutContext* layout, const InputEvent* input, DomEvent* event) {
  ItemStore* store = StoreOf(layout);
  if (store == nullptr) return 0;
  ItemEvent item;
  Inp_EventToItem(event, &item);
  ItemInputRecord record;
  Inp_InputToItem(input, &record);
  return Node_QueueInputEvent(store, &record, &item);
}

int32_t Inp_SendDocEvent(LayoutContext* layout, ArenaHandle target, DomEvent* event) {
  // Written before the store is looked up, so the caller's event is changed even when it is then
  // dropped.
  event->target = target;
  return Inp_QueueDocEvent(layout, event, 0);
}

int32_t Inp_SendDocEventEx(LayoutContext* layout, ArenaHandle target, DomEvent* event, EventResult* reply) {
  event->target = target;
  ItemStore* store = StoreOf(layout);
  if (store == nullptr) {
    // Without a store nothing else would fill the reply, so the failure is recorded here and the
    // caller can read the status in every case.
    reply->status = -1;
    reply->queued = 0;
    return 0;
  }
  ItemEvent item;
  Inp_EventToItem(event, &item);
  Node_QueueEventWithResult(store, &item, reply);
  // Only -1 and -6 count as dropped. An event still waiting has status -3 and gives 1, so the
  // reply record must stay alive until that status changes.
  return reply->status == -1 || reply->status == -6 ? 0 : 1;
}

int32_t Inp_FireDomEvent(LayoutContext* layout, ArenaHandle item, int32_t kind) {
  ItemStore* store = StoreOf(layout);
  if (store == nullptr) return 0;
  const DocItem* record = Node_Item(store, item);
  if (record == nullptr) return 0;
  DomEvent event{};
  Inp_InitDomEvent(&event, nullptr, kind);
  // The box is copied out before queuing, because processing may run inside the call and the item
  // record must not be used after it.
  event.target = record->box;
  return Inp_QueueDocEvent(layout, &event, 0);
}

void Inp_ReportControlInput(LayoutContext* layout, const InputEvent* input, intptr_t control) {
  if (layout == nullptr || layout->settings == nullptr || layout->settings->inputCallback == nullptr) return;
  // Read once, so both reports of a single key down go to the same hook even if the first one
  // changes the settings.
  LayoutInputCallback callback = layout->settings->inputCallback;
  auto report = [&](int32_t kind, bool pointer) {
    DomEvent event{};
    Inp_InitDomEvent(&event, input, kind);
    // The flag must agree with the kind, since the two layouts share word numbers: word 1 is the
    // view y of a pointer event but the character of a key event. Box, document and screen points
    // are not filled in and stay zero.
    if (pointer) {
      event.payload[DOM_PTR_VIEW_X] = input->x;
      event.payload[DOM_PTR_VIEW_Y] = input->y;
      event.payload[DOM_PTR_BUTTON] = input->button;
      event.payload[DOM_PTR_MODIFIERS] = static_cast<intptr_t>(input->modifiers);
      event.payload[DOM_PTR_WHEEL] = input->wheel;
      event.payload[DOM_PTR_DETAIL] = input->detail;
    } else {
      event.payload[DOM_KEY_CODE] = input->key;
      event.payload[DOM_KEY_CHAR] = input->character;
      event.payload[DOM_KEY_MODIFIERS] = static_cast<intptr_t>(input->modifiers);
    }
    (void)callback(layout, &event, 0, control);
  };
  switch (input->type) {
    case INPUT_KEY_DOWN:
      // One key down can give two reports, keydown first. Each needs its own value: an input with
      // no key but character 97 reports a keypress alone.
      if (input->key != INP_NO_KEY) report(DOM_EVENT_KEYDOWN, false);
      if (input->character != INP_NO_CHAR) report(DOM_EVENT_KEYPRESS, false);
      break;
    case INPUT_KEY_UP:
      if (input->key != INP_NO_KEY) report(DOM_EVENT_KEYUP, false);
      break;
    case INPUT_POINTER_DOWN: report(DOM_EVENT_MOUSEDOWN, true); break;
    case INPUT_POINTER_UP: report(DOM_EVENT_MOUSEUP, true); break;
    case INPUT_POINTER_MOVE: report(DOM_EVENT_MOUSEMOVE, true); break;
    case INPUT_WHEEL: report(DOM_EVENT_MOUSEWHEEL, true); break;
    case INPUT_CLICK: report(DOM_EVENT_CLICK, true); break;
    case INPUT_DOUBLE_CLICK: report(DOM_EVENT_DBLCLICK, true); break;
    case INPUT_CONTEXT_MENU: report(DOM_EVENT_CONTEXTMENU, true); break;
    // Types without a DOM counterpart here, such as INPUT_LIST_CHANGED, are not reported.
    default: break;
  }
}
