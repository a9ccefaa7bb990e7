// Item events: the queue, dispatch over the boxes, behaviours, states, links and load events.
#include "markup/items/item_events.h"

#include <cstdio>
#include <cstring>

#include "foundation/text/str_handle.h"
#include "markup/items/item_geometry.h"
#include "markup/tree/dom_event_kind.h"

namespace {

// Starting value for the waits below: each reported wait is kept only if it is smaller, so a delay
// still equal to this means that nobody asked to be called back.
constexpr int32_t NO_DELAY = 0x7FFFFFFF;
// A queued node is allocated only as far as its kind needs: plain events end before result, result
// events end before input, and input events take the whole struct. Code must therefore test
// QUEUED_HAS_RESULT before touching result and know that the node is an input event before
// touching input; on a shorter node those fields lie outside the allocation.
constexpr int32_t PLAIN_SIZE = static_cast<int32_t>(offsetof(QueuedEvent, result));
constexpr int32_t RESULT_SIZE = static_cast<int32_t>(offsetof(QueuedEvent, input));
constexpr int32_t INPUT_SIZE = static_cast<int32_t>(sizeof(QueuedEvent));

ArenaHandle NextSibling(ItemStore* store, ArenaHandle node) {
  TreeNode* links = Tree_GetNode(&store->tree, node);
  return links != nullptr ? links->nextSibling : 0;
}

// This wrapper and the similar ones below accept a store without ops or with single callbacks
// unset. A missing answer reads as "no box" or "no item", which ends the walks that depend on it.
ArenaHandle BoxParent(ItemStore* store, ArenaHandle box) {
  return store->ops != nullptr && store->ops->boxParent != nullptr ? store->ops->boxParent(store->context, box) : 0;
}

ArenaHandle LayoutRoot(ItemStore* store) {
  return store->ops != nullptr && store->ops->layoutRoot != nullptr ? store->ops->layoutRoot(store->context) : 0;
}

// A zero box reads as the end of the tree. Without a boxKind callback any other box counts as an
// element, so walks over boxes continue until boxParent gives 0.
int32_t BoxKind(ItemStore* store, ArenaHandle box) {
  if (box == 0) return ITEM_BOX_END;
  return store->ops != nullptr && store->ops->boxKind != nullptr ? store->ops->boxKind(store->context, box)
                                                                 : ITEM_BOX_ELEMENT;
}

ArenaHandle BoxItem(ItemStore* store, ArenaHandle box) {
  return store->ops != nullptr && store->ops->boxItem != nullptr ? store->ops->boxItem(store->context, box) : 0;
}

// Paired with ReleaseData: the value retained when an event is queued is given back once in
// Node_ReleaseEvent. A zero value stands for no data and reaches neither callback.
void RetainData(ItemStore* store, intptr_t data) {
  if (data != 0 && store->ops != nullptr && store->ops->retainEventData != nullptr) {
    store->ops->retainEventData(store->context, data);
  }
}

void ReleaseData(ItemStore* store, intptr_t data) {
  if (data != 0 && store->ops != nullptr && store->ops->releaseEventData != nullptr) {
    store->ops->releaseEventData(store->context, data);
  }
}

bool IsFirst(ItemStore* store, ArenaHandle queued) { return Node_FirstQueuedEvent(store) == queued; }

// Runs the script entries queued under the event, in order, freeing each that finished: 1 when
// none is left; 0 at an entry still held by its owner or a run that has not finished (the
// smallest delay is kept).
int32_t RunEventScripts(ItemStore* store, ArenaHandle queued, int32_t* delay) {
  for (;;) {
    const ArenaHandle child = Tree_GetNode(&store->tree, queued)->firstChild;
    if (child == 0) return 1;
    // Copied by value, because the payload pointer may not survive the script run below.
    const QueuedScript script = *static_cast<QueuedScript*>(Tree_GetPayload(&store->tree, child));
    // A held entry keeps the event unfinished and leaves delay as it was; the event is tried again
    // when the queue is next processed.
    if (Js_IsEntryHeld(script.entry)) return 0;
    int32_t wait = NO_DELAY;
    const int32_t unfinished = Js_RunScriptEntry(script.entry, &wait);
    // Keeps the smallest wait over all entries run: waits of 50 and then 20 leave 20, and an entry
    // that reports none leaves NO_DELAY and changes nothing.
    if (wait < *delay) *delay = wait;
    if (unfinished != 0) return 0;
    Js_ReleaseEntry(script.list, script.entry);
    // The run may have queued events and moved the store's blocks: only handles are kept across it.
    Tree_Unlink(&store->tree, child);
    Tree_FreeSubtree(&store->tree, child);
  }
}

// Releases the script entries queued under the event without running them.
void ReleaseEventScripts(ItemStore* store, ArenaHandle queued) {
  while (const ArenaHandle child = Tree_GetNode(&store->tree, queued)->firstChild) {
    // The list and entry are copied out first, since the node holding them is freed before the
    // entry is released.
    const QueuedScript script = *static_cast<QueuedScript*>(Tree_GetPayload(&store->tree, child));
    Tree_Unlink(&store->tree, child);
    Tree_FreeSubtree(&store->tree, child);
    Js_ReleaseEntry(script.list, script.entry);
  }
}

// Processes a newly queued event that is first in the queue, releasing it when it finishes.
void ProcessIfFirst(ItemStore* store, ArenaHandle queued) {
  // An event behind another one is left for Node_ProcessQueue, which keeps delivery in queue order
  // and stops an event queued by a running handler from overtaking the event being handled.
  if (!IsFirst(store, queued)) return;
  int32_t delay = NO_DELAY;
  // A result of 0 or less leaves the event at the head with its position saved, to be resumed
  // later. After a positive result the node is freed, so callers must not use the handle after
  // this call.
  if (Node_ProcessEvent(store, queued, &delay) > 0) Node_DiscardEvent(store, queued);
}

// The child of box on the way down to target.
ArenaHandle ChildToward(ItemStore* store, ArenaHandle box, ArenaHandle target) {
  // Climbs from the target because boxes are asked only for their parent. For a path root, A, B,
  // target, asking from A returns B. If box is not above the target the climb ends at 0, and the
  // caller then goes straight to the target.
  ArenaHandle at = target;
  while (at != 0) {
    ArenaHandle parent = BoxParent(store, at);
    if (parent == box) return at;
    at = parent;
  }
  return 0;
}

bool Matches(ItemStore* store, ArenaHandle item, const ItemBehaviour* record, const ItemEvent* event) {
  // For a masked record, type is a set of state bits and not an event kind, so it passes here for
  // every event and Node_RunBehaviour tests the bits.
  if ((record->flags & BEHAVIOUR_MASKED) != 0) return true;
  if (event->kind == DOM_EVENT_USER) {
    // User events share one kind and are told apart by the text of their names; a record or event
    // without a name matches nothing.
    return record->type == DOM_EVENT_USER && record->name != nullptr && event->name != nullptr &&
           Atom_EqualsBytes(record->name, Atom_Text(event->name), Atom_Length(event->name));
  }
  if (record->type == event->kind) return true;
  // A wheel event also runs the older scroll handlers of items without a wheel handler.
  return event->kind == DOM_EVENT_MOUSEWHEEL && record->type == DOM_EVENT_DOMMOUSE_SCROLL &&
         Node_FindChildByTagKey(store, item, BEHAVIOUR_HANDLER, DOM_EVENT_MOUSEWHEEL) == 0;
}

// Gives the mask bit for an event kind. Kinds not listed give 0, so a masked record runs for them
// only if it has a STATE_MASK_ALL bit.
int32_t MaskOf(int32_t kind) {
  switch (kind) {
    case DOM_EVENT_FOCUS: return STATE_MASK_FOCUS;
    case DOM_EVENT_BLUR: return STATE_MASK_BLUR;
    case DOM_EVENT_MOUSEDOWN: return STATE_MASK_MOUSEDOWN;
    case DOM_EVENT_MOUSEUP: return STATE_MASK_MOUSEUP;
    case DOM_EVENT_MOUSEOUT: return STATE_MASK_MOUSEOUT;
    case DOM_EVENT_DOMACTIVATE: return STATE_MASK_ACTIVATE;
    case DOM_EVENT_MOUSEOVER: return STATE_MASK_MOUSEOVER;
    default: return 0;
  }
}

// Sends a load request for an address to a target name.
int32_t Navigate(ItemStore* store, const char* address, int32_t length, Atom target) {
  if (store->ops == nullptr || store->ops->navigate == nullptr) return 0;
  return store->ops->navigate(store->context, address, length, target);
}

// A record is a child node of its item, so the parent of a behaviour record is the item that owns
// it.
ArenaHandle Parent(ItemStore* store, ArenaHandle record) {
  TreeNode* links = Tree_GetNode(&store->tree, record);
  return links != nullptr ? links->parent : 0;
}

}  // namespace

// The pointer refers to the tree's movable storage. Fetch it again from the handle after anything
// that may allocate or call out, as the code below does. A zero handle gives null.
QueuedEvent* Node_QueuedEvent(ItemStore* store, ArenaHandle queued) {
  return queued != 0 ? static_cast<QueuedEvent*>(Tree_GetPayload(&store->tree, queued)) : nullptr;
}

// The queue is the child list of the store's events node; its first child is the event being
// processed or next in line.
ArenaHandle Node_FirstQueuedEvent(ItemStore* store) {
  TreeNode* links = Tree_GetNode(&store->tree, store->events);
  return links != nullptr ? links->firstChild : 0;
}

// Sets where dispatch begins. The trip down from the layout root is made only when the store has
// capture handlers and the target has a parent box; otherwise the event starts at its target. A
// currentRecord of 0 means that the first box's records are taken from the beginning.
void Node_InitEventPath(ItemStore* store, ItemEvent* event) {
  ArenaHandle first = event->target;
  if ((store->flags & ITEM_STORE_HAS_CAPTURE) != 0 && BoxParent(store, event->target) != 0) {
    ArenaHandle root = LayoutRoot(store);
    if (root != 0) first = root;
  }
  event->currentBox = first;
  event->phase = first == event->target ? EVENT_PHASE_AT_TARGET : EVENT_PHASE_CAPTURING;
  event->currentRecord = 0;
}

int32_t Node_QueueEvent(ItemStore* store, const ItemEvent* event, ArenaHandle before) {
  if ((store->flags & ITEM_STORE_ACCEPTS_EVENTS) == 0) return 0;
  // Only user events keep a name. It is retained before the node is made and given back if that
  // fails; for other kinds the stored name is null, so Node_ReleaseEvent releases exactly what was
  // retained here.
  Atom name = event->kind == DOM_EVENT_USER ? event->name : nullptr;
  if (name != nullptr) Atom_Retain(name);
  ArenaHandle queued = Tree_NewNode(&store->tree, PLAIN_SIZE);
  if (queued == 0) {
    if (name != nullptr) Atom_Release(name);
    return 0;
  }
  QueuedEvent* record = Node_QueuedEvent(store, queued);
  std::memset(record, 0, PLAIN_SIZE);
  record->event = *event;
  record->event.name = name;
  record->queueFlags = QUEUED_PREPARED;
  RetainData(store, event->data);
  // The record is looked up again because RetainData has called out through ops since the pointer
  // was taken.
  Node_InitEventPath(store, &Node_QueuedEvent(store, queued)->event);
  Tree_InsertBefore(&store->tree, store->events, before, queued);
  // May run the event to its end and free it before this function returns, so 1 means accepted,
  // not still waiting.
  ProcessIfFirst(store, queued);
  return 1;
}

// Attaches a script as the last child of the event, which makes the scripts run in the order they
// were added. On 0 the entry still belongs to the caller; on 1 the event releases it through
// Js_ReleaseEntry, whether it ran or not.
int32_t Node_AddEventScript(ItemStore* store, ArenaHandle queued, DocScriptList* list, DocScriptEntry* entry) {
  if (Node_QueuedEvent(store, queued) == nullptr || entry == nullptr) return 0;
  const ArenaHandle child = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(QueuedScript)));
  if (child == 0) return 0;
  *static_cast<QueuedScript*>(Tree_GetPayload(&store->tree, child)) = QueuedScript{list, entry};
  Tree_InsertBefore(&store->tree, queued, 0, child);
  return 1;
}

// Queues a batch of scripts as one event without a target. The node is filled before it is linked
// into the queue, so a failure part way leaves the queue untouched. One null entry fails the whole
// batch, and a count of 0 gives an event that finishes as soon as it is processed.
int32_t Node_QueueScriptEntries(ItemStore* store, DocScriptList* list, DocScriptEntry* const* entries, int32_t count) {
  if ((store->flags & ITEM_STORE_ACCEPTS_EVENTS) == 0) return 0;
  const ArenaHandle queued = Tree_NewNode(&store->tree, PLAIN_SIZE);
  if (queued == 0) return 0;
  QueuedEvent* record = Node_QueuedEvent(store, queued);
  std::memset(record, 0, PLAIN_SIZE);
  record->event.kind = DOM_EVENT_SCRIPT_SCHEME;
  record->queueFlags = QUEUED_PREPARED;
  for (int32_t i = 0; i < count; i++) {
    if (!Node_AddEventScript(store, queued, list, entries[i])) {
      // Nothing was run: the entries go back to the caller, only the nodes are freed.
      Tree_FreeSubtree(&store->tree, queued);
      return 0;
    }
  }
  Tree_InsertBefore(&store->tree, store->events, 0, queued);
  ProcessIfFirst(store, queued);
  return 1;
}

// Queues raw input without QUEUED_PREPARED: its path is worked out only when Node_ProcessEvent
// reaches it, after prepareInput has had its chance to fill in the event. What is retained is
// input->data, and Node_ReleaseEvent gives back the same field for input events.
int32_t Node_QueueInputEvent(ItemStore* store, const ItemInputRecord* input, const ItemEvent* event) {
  if ((store->flags & ITEM_STORE_ACCEPTS_EVENTS) == 0) return 0;
  ArenaHandle queued = Tree_NewNode(&store->tree, INPUT_SIZE);
  if (queued == 0) return 0;
  QueuedEvent* record = Node_QueuedEvent(store, queued);
  std::memset(record, 0, sizeof(*record));
  record->event = *event;
  record->event.name = nullptr;
  record->queueFlags = QUEUED_INPUT;
  record->input = *input;
  RetainData(store, input->data);
  Tree_InsertBefore(&store->tree, store->events, 0, queued);
  // An event that was alone in the queue is handled at once and may already be freed, so the
  // merging below must not look at it.
  if (IsFirst(store, queued)) {
    ProcessIfFirst(store, queued);
    return 1;
  }
  if (event->kind != DOM_EVENT_MOUSEMOVE || (store->host.flags & NAV_HOST_NO_MOVE_MERGE) != 0) return 1;
  // Walk back toward the head (never touched) for an older move of the same key and data.
  ArenaHandle head = Node_FirstQueuedEvent(store);
  // With a head H, a move M1, some key event K and a new move M2 of the same key and data, M1 is
  // dropped and H, K, M2 remain. One older move at most is removed, since each earlier call has
  // already merged its own.
  for (ArenaHandle at = Tree_PrevSibling(&store->tree, queued); at != 0 && at != head;
       at = Tree_PrevSibling(&store->tree, at)) {
    const QueuedEvent* older = Node_QueuedEvent(store, at);
    // Besides ending the search, this guards the reads of input below: a node without
    // QUEUED_PREPARED was queued as input and has that field, while a plain or result node is too
    // short for it.
    if ((older->queueFlags & (QUEUED_PREPARED | QUEUED_HAS_RESULT)) != 0) break;
    int32_t kind = older->event.kind;
    // Moves are not merged across a button change, so a press or release keeps the pointer motion
    // that came before it.
    if (kind == DOM_EVENT_MOUSEDOWN || kind == DOM_EVENT_MOUSEUP) break;
    if (kind != DOM_EVENT_MOUSEMOVE) continue;
    if (older->event.coalesceKey != event->coalesceKey) break;
    if (older->input.data == input->data) {
      // Frees the node that older points to, so the walk has to end here.
      Node_DiscardEvent(store, at);
      break;
    }
  }
  return 1;
}

// Queues an event whose outcome the caller wants, without running it here. The status is -1 when
// the store takes no events, -6 when no node could be made and -3 while the event waits. The node
// keeps the pointer to result, which must therefore stay valid until the event is released or
// Node_DetachEventResult is called.
void Node_QueueEventWithResult(ItemStore* store, const ItemEvent* event, EventResult* result) {
  result->queued = 0;
  if ((store->flags & ITEM_STORE_ACCEPTS_EVENTS) == 0) {
    result->status = -1;
    return;
  }
  Atom name = event->kind == DOM_EVENT_USER ? event->name : nullptr;
  if (name != nullptr) Atom_Retain(name);
  ArenaHandle queued = Tree_NewNode(&store->tree, RESULT_SIZE);
  if (queued == 0) {
    if (name != nullptr) Atom_Release(name);
    result->status = -6;
    return;
  }
  QueuedEvent* record = Node_QueuedEvent(store, queued);
  std::memset(record, 0, RESULT_SIZE);
  record->event = *event;
  record->event.name = name;
  record->queueFlags = QUEUED_PREPARED | QUEUED_HAS_RESULT;
  record->result = result;
  RetainData(store, event->data);
  Node_InitEventPath(store, &Node_QueuedEvent(store, queued)->event);
  Tree_InsertAfter(&store->tree, store->events, 0, queued);
  result->status = -3;
  result->queued = queued;
}

// Lets the caller give up its result storage while the event stays queued and still runs. The flag
// is tested before result is read, because a plain node has no such field, and the pointer is
// compared so that another caller's result is not cut off.
void Node_DetachEventResult(ItemStore* store, EventResult* result) {
  if (QueuedEvent* record = Node_QueuedEvent(store, result->queued)) {
    if ((record->queueFlags & QUEUED_HAS_RESULT) != 0 && record->result == result) record->result = nullptr;
  }
  result->status = 0;
  result->queued = 0;
}

// Builds the style state from item flags: focused, hovered and unvisited give FOCUS, HOVER and
// LINK together. An item carrying both link flags counts as unvisited, so LINK and VISITED never
// appear together.
int32_t Node_StateCode(uint32_t flags) {
  int32_t code = 0;
  if ((flags & ITEM_FOCUSED) != 0) code |= STATE_CODE_FOCUS;
  if ((flags & ITEM_ACTIVATED) != 0) code |= STATE_CODE_ACTIVE;
  if ((flags & ITEM_HOVER) != 0) code |= STATE_CODE_HOVER;
  if ((flags & ITEM_LINK_UNVISITED) != 0) code |= STATE_CODE_LINK;
  else if ((flags & ITEM_LINK_VISITED) != 0) code |= STATE_CODE_VISITED;
  return code;
}

// Carries an event's state change from its current box up through the element ancestors, ending at
// the first box that is not an element. Most kinds also end at a box that already has the wanted
// state, which relies on the ancestors of such a box having it too.
void Node_UpdateBoxStates(ItemStore* store, const ItemEvent* event) {
  if (store->ops == nullptr || store->ops->boxState == nullptr || store->ops->setBoxState == nullptr) return;
  int32_t kind = event->kind;
  bool first = true;
  for (ArenaHandle box = event->currentBox; box != 0 && BoxKind(store, box) == ITEM_BOX_ELEMENT;
       box = BoxParent(store, box), first = false) {
    uint16_t old = store->ops->boxState(store->context, box);
    uint16_t state = old;
    bool stop = false;
    switch (kind) {
      case DOM_EVENT_DOMACTIVATE:
        state |= BOX_STATE_ACTIVE;
        stop = state == old;
        break;
      case DOM_EVENT_MOUSEDOWN:
        // Only button 0 presses or releases boxes; other buttons leave the states alone.
        if (event->button != 0) return;
        state |= BOX_STATE_PRESSED | BOX_STATE_ACTIVE;
        stop = state == old;
        break;
      case DOM_EVENT_MOUSEUP:
        if (event->button != 0) return;
        state &= static_cast<uint16_t>(~BOX_STATE_PRESSED);
        // A focused box stays active after the release. With PRESSED, ACTIVE and FOCUS set it
        // keeps ACTIVE and FOCUS, while an ancestor with PRESSED and ACTIVE loses both.
        if ((state & BOX_STATE_FOCUS) == 0) state &= static_cast<uint16_t>(~BOX_STATE_ACTIVE);
        stop = state == old;
        break;
      case DOM_EVENT_MOUSEOVER:
        if ((old & BOX_STATE_HOVER) != 0) return;
        state |= BOX_STATE_HOVER;
        break;
      case DOM_EVENT_MOUSEOUT:
        if ((old & BOX_STATE_HOVER) == 0) return;
        state &= static_cast<uint16_t>(~BOX_STATE_HOVER);
        break;
      case DOM_EVENT_FOCUS:
        // Focus belongs to the one box and is not passed to its ancestors, hence the return after
        // the first step.
        if (first) store->ops->setBoxState(store->context, box, static_cast<uint16_t>(old | BOX_STATE_FOCUS));
        return;
      case DOM_EVENT_BLUR:
        // The decision to stop uses the old state, but this box is still updated first. FOCUS with
        // ACTIVE becomes 0 and the climb goes on to clear ACTIVE above; a pressed box loses only
        // FOCUS, keeps ACTIVE and ends the climb.
        if ((old & BOX_STATE_PRESSED) != 0 || (old & BOX_STATE_ACTIVE) == 0) stop = true;
        state &= static_cast<uint16_t>(~BOX_STATE_FOCUS);
        if ((state & BOX_STATE_PRESSED) == 0) state &= static_cast<uint16_t>(~BOX_STATE_ACTIVE);
        break;
      default:
        return;
    }
    if (state != old) store->ops->setBoxState(store->context, box, state);
    if (stop) return;
  }
}

// Works out an item's new flags for an event and reports what has to follow: the outline, the
// style code and whether to repaint. Returns 1 only if a flag changed, so a repeated hover or
// focus costs no restyle.
int32_t Node_ApplyStateEvent(ItemStore* store, ArenaHandle item, ArenaHandle record, Rect* outline,
                             int32_t* stateCode, int32_t* repaint, int32_t eventKind) {
  *repaint = 0;
  *stateCode = 0;
  if (!Node_GetItemRect(store, item, outline, 2)) *outline = Rect{0, 0, 0, 0};
  // Gaining or losing focus asks for a repaint only when the item covers some area; an item
  // without a rectangle has a zero outline.
  bool hasRect = outline->width != 0 && outline->height != 0;
  DocItem* target = Node_Item(store, item);
  uint32_t flags = target->flags;
  bool pressable = (flags & ITEM_TAKES_PRESSED) != 0;
  switch (eventKind) {
    case DOM_EVENT_DOMACTIVATE:
      flags |= ITEM_ACTIVATED;
      *repaint = 1;
      break;
    case DOM_EVENT_MOUSEDOWN:
      if (pressable) {
        flags |= ITEM_PRESSED;
        *repaint = 1;
      }
      break;
    case DOM_EVENT_MOUSEUP:
      if (pressable) {
        flags &= ~ITEM_PRESSED;
        *repaint = 1;
      }
      break;
    case DOM_EVENT_MOUSEOVER:
      flags |= ITEM_HOVER;
      *repaint = 1;
      break;
    case DOM_EVENT_MOUSEOUT:
      flags &= ~ITEM_HOVER;
      // An item that shows a pressed state is repainted on leaving only if it was pressed, and
      // leaving also ends the press. Other items are repainted for the lost hover alone.
      if (pressable) {
        if ((flags & ITEM_PRESSED) != 0) {
          flags &= ~ITEM_PRESSED;
          *repaint = 1;
        }
      } else {
        *repaint = 1;
      }
      break;
    case DOM_EVENT_FOCUS:
      flags |= ITEM_FOCUSED;
      *repaint = hasRect;
      break;
    case DOM_EVENT_BLUR:
      // Losing focus also ends activation, so both flags go together.
      flags &= ~(ITEM_FOCUSED | ITEM_ACTIVATED);
      *repaint = hasRect;
      break;
    default:
      break;
  }
  if (flags == target->flags) {
    *repaint = 0;
    return 0;
  }
  target->flags = flags;
  // A record whose value is 0 leaves the code at 0, and the caller then restyles the item with no
  // states set.
  if (ItemBehaviour* state = Node_Behaviour(store, record); state != nullptr && state->value != 0) {
    *stateCode = Node_StateCode(flags);
  }
  return 1;
}

void Node_ProcessItem(ItemStore* store, ArenaHandle item, ArenaHandle stateRecord, int32_t stateCode,
                      int32_t eventKind) {
  (void)stateRecord;
  (void)eventKind;
  if (store->ops == nullptr || store->ops->restyle == nullptr) return;
  const DocItem* record = Node_Item(store, item);
  // The element and the link test are read before restyle is called, because record may be stale
  // afterwards.
  const ArenaHandle element = record->element;
  const bool link = (record->flags & ITEM_LINK_MASK) != 0;
  store->ops->restyle(store->context, element, stateCode);
  // The restyle may allocate: only the words read before it are used.
  if (link && (store->host.flags & NAV_HOST_RESTYLE_LINK_CONTENT) != 0 && store->ops->restyleContent != nullptr)
    store->ops->restyleContent(store->context, element, stateCode);
}

// Runs the steps in a fixed order: flags and outline, then restyle, then repaint. The outline was
// measured before the restyle, so the repainted area is the one the item covered until then.
int32_t Node_RunStateRecord(ItemStore* store, ArenaHandle item, ArenaHandle record, ItemEvent* event) {
  Rect outline;
  int32_t stateCode = 0, repaint = 0;
  if (!Node_ApplyStateEvent(store, item, record, &outline, &stateCode, &repaint, event->kind)) return 0;
  Node_ProcessItem(store, item, record, stateCode, event->kind);
  if (repaint && store->ops != nullptr && store->ops->repaint != nullptr) {
    Rect view;
    // Makes the outline relative to the visible rectangle: y 900 with the view at y 800 becomes
    // 100. If there is no visible rectangle, the outline is passed on unshifted.
    if (Node_VisibleRect(store, 0, 0, &view)) {
      outline.x -= view.x;
      outline.y -= view.y;
    }
    store->ops->repaint(store->context, &outline);
  }
  return 0;
}

// Follows a link: value holds the address atom and second the target name. Without an address the
// event is not stopped, so a link further up can still take it.
int32_t Node_RunLinkRecord(ItemStore* store, ArenaHandle item, ArenaHandle record, ItemEvent* event) {
  (void)item;
  const ItemBehaviour* link = Node_Behaviour(store, record);
  Atom address = reinterpret_cast<Atom>(link->value);
  if (address == nullptr) return 0;
  // Stopping takes effect once the item's remaining records have run; it prevents an enclosing
  // link from navigating as well.
  event->flags |= ITEM_EVENT_STOPPED;
  return Navigate(store, Atom_Text(address), Atom_Length(address), reinterpret_cast<Atom>(link->second));
}

// Builds the link address with the clicked point added: "map" and the point 12,34 give
// "map?12,34". Returns 0 only when memory runs out; 1 with a null *out means that there is no
// usable link. A returned handle belongs to the caller.
int32_t Node_BuildIsmapAddress(ItemStore* store, ArenaHandle record, int32_t x, int32_t y, MemHandle* out) {
  *out = nullptr;
  // The record sits on the image's item; its link record may be the image's own or that of the
  // link around the image, whose item must be a link.
  ArenaHandle item = Parent(store, record);
  const ItemBehaviour* ismap = Node_Behaviour(store, record);
  const ArenaHandle linkRecord = static_cast<ArenaHandle>(ismap->value);
  const ItemBehaviour* link = Node_Behaviour(store, linkRecord);
  const DocItem* owner = Node_Item(store, item);
  const DocItem* linkItem = link != nullptr ? Node_Item(store, Parent(store, linkRecord)) : nullptr;
  if (link == nullptr || link->value == 0 || owner == nullptr || linkItem == nullptr ||
      (linkItem->flags & ITEM_LINK_MASK) == 0)
    return 1;
  Atom address = reinterpret_cast<Atom>(link->value);
  // The box is copied now because owner may be stale after the allocation below.
  ArenaHandle box = owner->box;
  // The atom's text lives in a movable block: it is read only after the copy's block is made.
  int32_t length = Atom_Length(address);
  MemHandle text = Mem_NewHandle(length + 1);
  if (text == nullptr) return 0;
  char* bytes = static_cast<char*>(Mem_Lock(text));
  std::memcpy(bytes, Atom_Text(address), static_cast<size_t>(length));
  bytes[length] = 0;
  Mem_Unlock(text);
  Node_ImagePointToNatural(store, box, &x, &y);
  // Large enough for any pair: two values of 11 characters, the question mark, the comma and the
  // terminator take 25 bytes.
  char point[32];
  std::snprintf(point, sizeof(point), "?%d,%d", x, y);
  if (!Str_HandleAppendCStr(text, point)) {
    Mem_FreeHandle(text);
    return 0;
  }
  *out = text;
  return 1;
}

// Follows a link with the image point appended. The event is stopped even when no address results,
// unlike in Node_RunLinkRecord. Running out of memory gives -6.
int32_t Node_RunIsmapRecord(ItemStore* store, ArenaHandle item, ArenaHandle record, ItemEvent* event) {
  (void)item;
  event->flags |= ITEM_EVENT_STOPPED;
  MemHandle address = nullptr;
  if (!Node_BuildIsmapAddress(store, record, event->x, event->y, &address)) return -6;
  if (address == nullptr) return 0;
  // The link record is certain to exist here, since an address is built only after it was found.
  const ItemBehaviour* link = Node_Behaviour(store, static_cast<ArenaHandle>(Node_Behaviour(store, record)->value));
  Atom target = reinterpret_cast<Atom>(link->second);
  // The block stays locked through the navigation so that the text cannot move while the callback
  // reads it, and is freed only afterwards.
  const char* text = static_cast<const char*>(Mem_Lock(address));
  int32_t result = Navigate(store, text, static_cast<int32_t>(std::strlen(text)), target);
  Mem_Unlock(address);
  Mem_FreeHandle(address);
  return result;
}

// Carries out one record according to its kind. Whether a script must be called again is reported
// through the record's flags and not through the return value, which Node_ProcessEvent ignores.
int32_t Node_RunBehaviour(ItemStore* store, ArenaHandle item, ArenaHandle record, ItemEvent* event) {
  ItemBehaviour* behaviour = Node_Behaviour(store, record);
  // Completes the test that Matches leaves open for masked records: one with only the focus bit
  // does nothing on a mouse event, and one with a STATE_MASK_ALL bit runs for every kind.
  if ((behaviour->flags & BEHAVIOUR_MASKED) != 0 && (behaviour->type & STATE_MASK_ALL) == 0 &&
      (behaviour->type & MaskOf(event->kind)) == 0) {
    return 0;
  }
  switch (behaviour->kind) {
    case BEHAVIOUR_LINK:
      return Node_RunLinkRecord(store, item, record, event);
    case BEHAVIOUR_ISMAP:
      return Node_RunIsmapRecord(store, item, record, event);
    case BEHAVIOUR_RADIO:
    case BEHAVIOUR_CHECKBOX:
      if (store->ops != nullptr && store->ops->formControl != nullptr) {
        store->ops->formControl(store->context, behaviour->kind, behaviour->value);
      }
      return 0;
    case BEHAVIOUR_STATE:
      return Node_RunStateRecord(store, item, record, event);
    case BEHAVIOUR_KEYED_STRING:
    case BEHAVIOUR_HANDLER:
      if (store->ops != nullptr && store->ops->runScript != nullptr &&
          store->ops->runScript(store->context, item, behaviour, event) != 0) {
        // A non-zero answer means that the script has to be run again. The record is looked up
        // anew because the script may have moved it.
        Node_Behaviour(store, record)->flags |= BEHAVIOUR_RUN_AGAIN;
      }
      return 0;
    case BEHAVIOUR_CALLBACK: {
      BehaviourHandlerFn handler = reinterpret_cast<BehaviourHandlerFn>(behaviour->value);
      return handler != nullptr ? handler(store, record, behaviour, event) : 0;
    }
    case BEHAVIOUR_MARQUEE:
      if (store->ops != nullptr && store->ops->stepMarquee != nullptr) {
        store->ops->stepMarquee(store->context, behaviour->value);
      }
      return 0;
    default:
      return 0;
  }
}

// Dispatches one event so that it can be interrupted. The box, record and phase reached are kept
// in the queued node, and the next call goes on from there. Returns 1 when the event is finished
// and may be discarded, and 0 or a negative code when it must stay queued; delay then tells when
// to try again.
int32_t Node_ProcessEvent(ItemStore* store, ArenaHandle queued, int32_t* delay) {
  *delay = NO_DELAY;
  QueuedEvent* record = Node_QueuedEvent(store, queued);
  if (record == nullptr) return 1;
  // An event made of scripts has no path: its entries run and the event ends, without box states,
  // behaviours, default action or afterEvent.
  if (record->event.kind == DOM_EVENT_SCRIPT_SCHEME) return RunEventScripts(store, queued, delay);
  if ((record->queueFlags & QUEUED_PREPARED) == 0) {
    // The callback works on copies, since the queued record may move during the call. The path is
    // set up afterwards, from the target that prepareInput left in the event, and the result is
    // then stored back.
    ItemInputRecord input = record->input;
    ItemEvent event = record->event;
    if (store->ops != nullptr && store->ops->prepareInput != nullptr) {
      store->ops->prepareInput(store->context, &event, &input);
    }
    Node_InitEventPath(store, &event);
    record = Node_QueuedEvent(store, queued);
    record->event = event;
    record->queueFlags |= QUEUED_PREPARED;
  }
  // A script entry queued with the event runs before its behaviours.
  if (!RunEventScripts(store, queued, delay)) return 0;
  Node_UpdateBoxStates(store, &Node_QueuedEvent(store, queued)->event);

  // One pass for each box. For root, A, target the order is root and A capturing, then the target,
  // and for bubbling events A and root again. Each pass starts from the stored event, so nothing
  // but handles has to outlive the callbacks.
  for (;;) {
    ItemEvent event = Node_QueuedEvent(store, queued)->event;
    ArenaHandle box = event.currentBox;
    if (box == 0 || BoxKind(store, box) == ITEM_BOX_END) break;
    // Handlers are bound only when a box is entered, not when its record list is resumed part way.
    if (store->ops != nullptr && store->ops->bindBoxHandlers != nullptr && event.currentRecord == 0) {
      store->ops->bindBoxHandlers(store->context, box);
    }
    ArenaHandle item = BoxItem(store, box);
    const DocItem* owner = Node_Item(store, item);
    // A stale area or one without an address runs none of its records, but the event still travels
    // on to the next box.
    if (owner != nullptr && (owner->flags & (ITEM_STALE_AREA | ITEM_AREA_NO_ADDRESS)) == 0) {
      ArenaHandle start = event.currentRecord;
      TreeNode* links = Tree_GetNode(&store->tree, start != 0 ? start : item);
      // currentRecord names the last record that ran, so a resumed event goes on with the one
      // after it.
      ArenaHandle rec = start != 0 ? links->nextSibling : links->firstChild;
      for (; rec != 0; rec = NextSibling(store, rec)) {
        ItemBehaviour* behaviour = Node_Behaviour(store, rec);
        if ((behaviour->flags & BEHAVIOUR_REMOVED) != 0) continue;
        if (!Matches(store, item, behaviour, &event)) continue;
        bool capture = (behaviour->flags & BEHAVIOUR_CAPTURE) != 0;
        // Capture records run only on the way down and the others only at the target and while
        // bubbling. A capture record on the target itself is therefore skipped.
        if ((event.phase == EVENT_PHASE_CAPTURING) != capture) continue;
        // Clears requests left from an earlier run, so that the tests below see only what this run
        // asks for.
        behaviour->flags &= static_cast<uint16_t>(~(BEHAVIOUR_RUN_AGAIN | BEHAVIOUR_RUN_SCRIPT_NOW));
        QueuedEvent* live = Node_QueuedEvent(store, queued);
        live->event.currentRecord = rec;
        // The behaviour gets a local copy, because the queued record may move while it runs. Its
        // changes are written back afterwards, except for currentRecord: the stored one wins, so a
        // position changed during the run is kept.
        ItemEvent running = live->event;
        int32_t result = Node_RunBehaviour(store, item, rec, &running);
        live = Node_QueuedEvent(store, queued);
        running.currentRecord = live->event.currentRecord;
        live->event = running;
        (void)result;
        behaviour = Node_Behaviour(store, rec);
        if ((behaviour->flags & BEHAVIOUR_RUN_AGAIN) != 0) {
          TreeNode* recLinks = Tree_GetNode(&store->tree, rec);
          ArenaHandle first = Tree_GetNode(&store->tree, item)->firstChild;
          // Steps back by one so that the next call lands on this record again. With records A, B,
          // C and B asking, A is stored and the walk resumes at B; if A asks, 0 is stored and the
          // list starts over at A.
          live->event.currentRecord = rec == first ? 0 : recLinks->prevSibling;
          *delay = 0;
          return 0;
        }
        // Runs scripts that the behaviour added to the event before the next record is taken. If
        // one cannot finish, the next call completes them before it resumes the walk.
        if ((behaviour->flags & BEHAVIOUR_RUN_SCRIPT_NOW) != 0 && !RunEventScripts(store, queued, delay)) return 0;
        live = Node_QueuedEvent(store, queued);
        behaviour = Node_Behaviour(store, rec);
        if ((behaviour->flags & BEHAVIOUR_STOPS_PROPAGATION) != 0) live->event.flags |= ITEM_EVENT_STOPPED;
        if ((behaviour->flags & BEHAVIOUR_PREVENTS_DEFAULT) != 0) live->event.flags |= ITEM_EVENT_PREVENTED;
        event = live->event;
      }
    }
    QueuedEvent* live = Node_QueuedEvent(store, queued);
    live->event.currentRecord = 0;
    if ((live->event.flags & ITEM_EVENT_STOPPED) != 0) break;
    if (live->event.phase == EVENT_PHASE_CAPTURING) {
      ArenaHandle child = ChildToward(store, box, live->event.target);
      // When the target is not below this box, for example because the tree changed meanwhile, the
      // event skips the boxes between.
      if (child == 0) child = live->event.target;
      live->event.currentBox = child;
      if (child == live->event.target) live->event.phase = EVENT_PHASE_AT_TARGET;
    } else {
      if ((live->event.flags & ITEM_EVENT_BUBBLES) == 0) break;
      ArenaHandle parent = BoxParent(store, box);
      if (parent == 0) break;
      live->event.currentBox = parent;
      live->event.phase = EVENT_PHASE_BUBBLING;
    }
  }
  QueuedEvent* live = Node_QueuedEvent(store, queued);
  // Marks the walk as done. If the default action below does not finish, the next call leaves the
  // loop at once and only repeats that action, so no handler runs twice.
  live->event.currentBox = 0;
  int32_t result = 1;
  if (store->ops != nullptr && store->ops->defaultAction != nullptr) {
    // The action is also called for stopped and prevented events; it can read both flags from the
    // copy it is given.
    ItemEvent event = live->event;
    result = store->ops->defaultAction(store->context, store, &event, delay);
    if (result <= 0) return result;
  }
  if (store->host.afterEvent != nullptr) store->host.afterEvent(store->host.afterEventContext, *delay);
  // Scripts that were added during the walk but never run are released here, not executed.
  ReleaseEventScripts(store, queued);
  return 1;
}

// Works through the queue from the head until it is empty, which gives 1, or until an event cannot
// finish. That event stays at the head and holds back those behind it, so events are not
// reordered. The smallest wait of all processed events is reported.
int32_t Node_ProcessQueue(ItemStore* store, int32_t* delay) {
  *delay = NO_DELAY;
  while (ArenaHandle head = Node_FirstQueuedEvent(store)) {
    int32_t wait = NO_DELAY;
    int32_t result = Node_ProcessEvent(store, head, &wait);
    if (wait < *delay) *delay = wait;
    if (result <= 0) return result;
    // Checked because the event may have been removed from the queue while it was being processed.
    if (Node_FirstQueuedEvent(store) == head) Node_DiscardEvent(store, head);
  }
  return 1;
}

// Gives back what the event holds and delivers its result, but leaves the node itself and its
// script entries to the callers.
void Node_ReleaseEvent(ItemStore* store, ArenaHandle queued) {
  QueuedEvent* record = Node_QueuedEvent(store, queued);
  if (record == nullptr) return;
  if (record->event.name != nullptr) {
    Atom_Release(record->event.name);
    record->event.name = nullptr;
  }
  if ((record->queueFlags & QUEUED_HAS_RESULT) != 0 && record->result != nullptr) {
    // An event counts as cancelled only if it was cancelable and its default was prevented. The
    // last member written is then 0, otherwise 1; preventing an event that is not cancelable still
    // gives 1.
    bool cancelled = (record->event.flags & (ITEM_EVENT_CANCELABLE | ITEM_EVENT_PREVENTED)) ==
                     (ITEM_EVENT_CANCELABLE | ITEM_EVENT_PREVENTED);
    *record->result = EventResult{0, 0, cancelled ? 0 : 1};
    record->result = nullptr;
  }
  // Takes the field that was retained at queueing: input.data for input events, event.data for the
  // others.
  intptr_t data = (record->queueFlags & QUEUED_INPUT) != 0 ? record->input.data : record->event.data;
  record->event.data = 0;
  ReleaseData(store, data);
}

// Frees the script nodes under the event without releasing their entries; Node_DiscardEvent does
// that first and is the one to use when scripts may still be attached.
void Node_FreeEvent(ItemStore* store, ArenaHandle queued) {
  Node_ReleaseEvent(store, queued);
  Tree_FreeSubtree(&store->tree, queued);
}

void Node_DiscardEvent(ItemStore* store, ArenaHandle queued) {
  if (Node_QueuedEvent(store, queued) != nullptr) ReleaseEventScripts(store, queued);
  Node_FreeEvent(store, queued);
}

void Node_DiscardAllEvents(ItemStore* store) {
  while (ArenaHandle head = Node_FirstQueuedEvent(store)) Node_DiscardEvent(store, head);
}

void Node_DiscardEventsUnder(ItemStore* store, ArenaHandle box) {
  if (store->ops == nullptr || store->ops->boxContains == nullptr) return;
  for (ArenaHandle at = Node_FirstQueuedEvent(store); at != 0;) {
    // Read before the discard, which frees the node that links to it.
    ArenaHandle next = NextSibling(store, at);
    if (store->ops->boxContains(store->context, box, Node_QueuedEvent(store, at)->event.target)) {
      Node_DiscardEvent(store, at);
    }
    at = next;
  }
}

// Makes prepared events aimed inside box skip their remaining handlers: with no current box,
// Node_ProcessEvent goes directly to the default action. The events stay queued, unlike in
// Node_DiscardEventsUnder.
void Node_ResetEventsUnder(ItemStore* store, ArenaHandle box) {
  if (store->ops == nullptr || store->ops->boxContains == nullptr) return;
  for (ArenaHandle at = Node_FirstQueuedEvent(store); at != 0; at = NextSibling(store, at)) {
    QueuedEvent* record = Node_QueuedEvent(store, at);
    if (store->ops->boxContains(store->context, box, record->event.target)) record->event.currentBox = 0;
  }
}

// ---- Load events ----

void Node_SetLoadOps(ItemStore* store, const ItemLoadOps* ops) { store->loadOps = ops; }

// Can be called after every finished resource or frame: it sends the load event once, when the
// document is complete and all its resources are done, and returns 1 only on that call.
int32_t Node_FireDocumentLoad(ItemStore* store) {
  if ((store->flags & ITEM_STORE_ACCEPTS_EVENTS) == 0) return 0;
  if ((store->flags & (ITEM_STORE_DOC_COMPLETE | ITEM_STORE_LOAD_SENT)) != ITEM_STORE_DOC_COMPLETE) return 0;
  if (store->ops == nullptr || store->ops->allResourcesDone == nullptr || !store->ops->allResourcesDone(store->context)) {
    return 0;
  }
  // Set before sending, so that a call made while the event is being sent does not send a second
  // one.
  store->flags |= ITEM_STORE_LOAD_SENT;
  if (store->ops->sendDocEvent != nullptr) store->ops->sendDocEvent(store->context, LayoutRoot(store), DOM_EVENT_LOAD);
  return 1;
}

// Reports a child frame's load to its parent. If the frame's element has a box, the load event
// goes there and the result is 1; the child is not marked done here. Without a box there is
// nothing to dispatch to, so the child is marked done directly and the parent's own load is tried.
int32_t Node_FireFrameLoad(ItemStore* parent, void* childFrame) {
  const ItemLoadOps* ops = parent->loadOps;
  ArenaHandle box = ops != nullptr && ops->frameElementBox != nullptr ? ops->frameElementBox(parent->context, childFrame) : 0;
  if (box != 0 && parent->ops != nullptr && parent->ops->sendDocEvent != nullptr) {
    parent->ops->sendDocEvent(parent->context, box, DOM_EVENT_LOAD);
    return 1;
  }
  if (ops != nullptr && ops->markFrameDone != nullptr) ops->markFrameDone(parent->context, childFrame);
  Node_FireDocumentLoad(parent);
  return 0;
}

// The frame is marked before the load check, because that check asks whether everything is done
// and could otherwise still find this frame open.
void Node_FrameDone(ItemStore* store, void* childFrame) {
  if (store->loadOps != nullptr && store->loadOps->markFrameDone != nullptr) {
    store->loadOps->markFrameDone(store->context, childFrame);
  }
  Node_FireDocumentLoad(store);
}

// Handles a finished resource by the format kind of its target. Kinds outside the two groups
// tested below are ignored, and the result is 1 in every case, so the load event itself never
// stays queued because of this function.
int32_t Node_OnResourceLoaded(ItemStore* store, const ItemEvent* event, int32_t* delay) {
  *delay = NO_DELAY;
  const ItemLoadOps* ops = store->loadOps;
  if (ops == nullptr || ops->formatKind == nullptr) return 1;
  int32_t kind = ops->formatKind(store->context, event->target);
  // These kinds are handed to the parent, and the zero delay asks for another call without
  // waiting.
  if (kind == 1 || kind == 52) {
    if (ops->passToParent != nullptr) ops->passToParent(store->context);
    *delay = 0;
  } else if (kind == 0 || (kind >= 37 && kind <= 40) || kind == 53) {
    // Marking comes first for the same reason as in Node_FrameDone: this may be the last resource
    // that the document's load event waits for.
    if (ops->markResourceDone != nullptr) ops->markResourceDone(store->context, event->target);
    Node_FireDocumentLoad(store);
  }
  return 1;
}
