// Default actions of DOM events.
#include "paint/input/default_actions.h"

#include <cstring>

#include "graphics/frame_view.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "markup/items/item_events.h"
#include "markup/items/item_store.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "paint/forms/form_model.h"
#include "paint/input/hit_targets.h"
#include "paint/input/input_hooks.h"
#include "paint/painter/selection.h"
#include "paint/view/view_record.h"

namespace {

// The largest 32-bit value stands for "no wait requested", so a real wait can replace it with a
// plain less-than test.
constexpr int32_t NO_DELAY = 0x7fffffff;
constexpr uint32_t RAISED_FLAGS = DOM_EVENT_BUBBLES | DOM_EVENT_CANCELABLE;  // 3

const InputHostOps* Ops() { return Inp_GetHostOps(); }

// The fallback is used only when there is no host hook or no frame; otherwise the host's answer is
// returned unchanged.
int32_t Pref(LayoutContext* layout, int32_t which, int32_t fallback) {
  const InputHostOps* ops = Ops();
  if (ops == nullptr || ops->preference == nullptr || layout->frame == nullptr) return fallback;
  return ops->preference(layout->frame, which);
}

WindowRecord* WindowOf(FrameRecord* frame) {
  const InputHostOps* ops = Ops();
  return ops != nullptr && ops->frameWindow != nullptr && frame != nullptr ? ops->frameWindow(frame) : nullptr;
}

// Queues an event of a kind at a node with flags and, from a source carrying one, its initiator.
void Raise(LayoutContext* layout, int32_t kind, ArenaHandle target, uint32_t flags, const DomEvent* source,
           const intptr_t* payload, int32_t words) {
  // Callers pass looked-up nodes without testing them, so a target of 0 simply drops the event.
  if (target == 0) return;
  DomEvent event{};
  Inp_InitDomEvent(&event, nullptr, kind);
  event.flags = flags;
  // The initiator flag may stay set only when an initiator was copied with it, so it is cleared if
  // the source has none. With a null source this block is skipped, so such callers must leave the
  // flag out themselves.
  if (source != nullptr && (flags & DOM_EVENT_INITIATOR) != 0) {
    if ((source->flags & DOM_EVENT_INITIATOR) != 0) {
      event.initiator = source->initiator;
    } else {
      event.flags &= ~DOM_EVENT_INITIATOR;
    }
  }
  // Copies only the first words of the payload; a null payload must come with a count of 0.
  for (int32_t i = 0; i < words; ++i) event.payload[i] = payload[i];
  Inp_SendDocEvent(layout, target, &event);
}

// A node counts as inside itself. An ancestor of 0 gives false, because the walk ends at 0 before
// comparing it.
bool Inside(LayoutContext* layout, ArenaHandle node, ArenaHandle ancestor) {
  for (; node != 0; node = Box_ParentOf(layout, node)) {
    if (node == ancestor) return true;
  }
  return false;
}

// Tries three outcomes in order: a label passes the click to its control, a form button raises
// submit or reset, and a target without a control raises DOMActivate. Each of the first two
// returns, so one click never has two of these outcomes.
void Click(LayoutContext* layout, const DomEvent* event, ArenaHandle controlItem, bool consumed) {
  if (consumed || event->target == 0 || event->payload[DOM_PTR_BUTTON] != 0) return;
  ItemStore* store = Inp_ItemStoreOf(layout);
  const ArenaHandle item = Inp_NodeItem(layout, event->target);
  const uint32_t activateFlags = RAISED_FLAGS | DOM_EVENT_INITIATOR;
  if (item != 0) {
    const ArenaHandle labelled = Inp_GetLabelTarget(layout, item);
    if (labelled != 0) {
      const ArenaHandle labelItem = Inp_NodeItem(layout, labelled);
      const DocItem* record = store != nullptr ? Node_Item(store, labelItem) : nullptr;
      // The label clicks its control; the focus follows when the control takes it.
      Raise(layout, DOM_EVENT_CLICK, labelled, activateFlags, event, event->payload, 4);
      if (record != nullptr && Inp_IsFocusableItem(record->flags)) {
        const InputHostOps* ops = Ops();
        const int32_t moved = ops != nullptr && ops->setFocus != nullptr
                                  ? ops->setFocus(layout->frame, static_cast<intptr_t>(labelItem), 7)
                                  : 0;
        // Reached when the host has no focus hook or its hook answers 0. The click argument is 0
        // because the click was already raised above; passing 1 would click the control twice.
        if (!moved) Inp_ActivateElement(layout, labelled, nullptr, 0);
      }
      return;
    }
  }
  if (controlItem != 0) {
    const ArenaHandle form = Fmod_ControlFormItem(layout, controlItem);
    // A click on a control that is disabled or belongs to no form ends here, without a DOMActivate
    // either.
    if (form == 0 || Fmod_IsItemDisabled(layout, controlItem)) return;
    const int32_t kind = Fmod_GetControlKind(layout, controlItem);
    if (kind != FMOD_KIND_RESET && kind != FMOD_KIND_SUBMIT && kind != FMOD_KIND_IMAGE) return;
    // Keeps the four pointer words of the click and appends the form and button items. Submit
    // needs both parts: the items to find the form, the box point for an image button.
    intptr_t payload[6] = {event->payload[0], event->payload[1], event->payload[2], event->payload[3],
                           static_cast<intptr_t>(form), static_cast<intptr_t>(controlItem)};
    // Nothing is submitted or reset yet. The event goes to the form's node first, and
    // Inp_ProcessEvent does the work only if that event arrives there unconsumed.
    Raise(layout, kind == FMOD_KIND_RESET ? DOM_EVENT_RESET : DOM_EVENT_SUBMIT, Inp_ItemNode(layout, form),
          Inp_KindRow(DOM_EVENT_SUBMIT)->flags | DOM_EVENT_INITIATOR, event, payload, 6);
    return;
  }
  Raise(layout, DOM_EVENT_DOMACTIVATE, event->target, activateFlags, event, event->payload, 4);
}

// Handles the Enter key, which arrives as line feed (10) or carriage return (13). Other characters
// have no default action here.
void KeyPress(LayoutContext* layout, const DomEvent* event, ArenaHandle controlItem, bool consumed) {
  const intptr_t character = event->payload[DOM_KEY_CHAR];
  if (consumed || event->target == 0 || character > 255 || (character != 10 && character != 13)) return;
  if ((event->flags & DOM_EVENT_EXPLICIT) == 0 || controlItem == 0) {
    Inp_ActivateByKey(layout, event->target, controlItem, event);
    return;
  }
  // Enter in a text or password field presses the form's first submit button instead of submitting
  // directly. If that button has a control, the path is Inp_ActivateByKey, Inp_ActivateElement, a
  // click event, Click and then a submit event, so the page can cancel at the click or at the
  // submit. Without a form or a submit button nothing happens.
  const int32_t kind = Fmod_GetControlKind(layout, controlItem);
  if (kind != FMOD_KIND_TEXT && kind != FMOD_KIND_PASSWORD) return;
  const ArenaHandle form = Fmod_ControlFormItem(layout, controlItem);
  if (form == 0) return;
  const ArenaHandle button = Fmod_FirstSubmitNode(layout, form);
  if (button != 0) Inp_ActivateByKey(layout, button, Inp_NodeItem(layout, button), event);
}

void Submit(LayoutContext* layout, const DomEvent* event) {
  const ArenaHandle form = static_cast<ArenaHandle>(event->payload[DOM_FORM_ITEM]);
  const ArenaHandle button = static_cast<ArenaHandle>(event->payload[DOM_FORM_BUTTON]);
  // Without a button, or with one that is not an image, the form is submitted with no point.
  if (button == 0 || Fmod_GetControlKind(layout, button) != FMOD_KIND_IMAGE) {
    Fmod_SubmitItemForm(layout, form, button, 0, 0, 0);
    return;
  }
  // An image button inside its form's element submits with the point in the image.
  const bool inside = Inside(layout, Inp_ItemNode(layout, button), Inp_ItemNode(layout, form));
  Fmod_SubmitItemForm(layout, form, button, inside ? 1 : 0, static_cast<int32_t>(event->payload[DOM_PTR_BOX_X]),
                  static_cast<int32_t>(event->payload[DOM_PTR_BOX_Y]));
}

// Turns a change that names a destination item into a click on that item, possibly in another
// frame. It acts only when bit 8 of the flags word is set.
void Change(LayoutContext* layout, const DomEvent* event) {
  if ((event->payload[DOM_CHANGE_FLAGS] & 8) == 0) return;
  FrameRecord* frame = reinterpret_cast<FrameRecord*>(event->payload[DOM_CHANGE_TO_FRAME]);
  const InputHostOps* ops = Ops();
  // A null frame or the layout's own frame means this layout. Another frame's layout has to come
  // from the host, and without that hook the change is dropped.
  LayoutContext* target = frame == nullptr || frame == layout->frame ? layout
                          : ops != nullptr && ops->frameLayout != nullptr ? ops->frameLayout(frame)
                                                                          : nullptr;
  if (target == nullptr) return;
  const ArenaHandle item = static_cast<ArenaHandle>(event->payload[DOM_CHANGE_TO_ITEM]);
  // Items that have a form control are left alone; only other items get the click.
  if (item == 0 || Fmod_GetItemControl(target, item) != 0) return;
  Raise(target, DOM_EVENT_CLICK, Inp_ItemNode(target, item), RAISED_FLAGS, nullptr, nullptr, 0);
}

// Returns 1 when the unload is dealt with, or 0 with a delay of 0 while the frame still waits for
// others. The pending count lives in the payload of the queued event, which is how one frame's
// unload can release another's.
int32_t Unload(LayoutContext* layout, const DomEvent* event, int32_t* delay) {
  FrameRecord* frame = reinterpret_cast<FrameRecord*>(event->payload[DOM_UNLOAD_FRAME]);
  const InputHostOps* ops = Ops();
  auto unloaded = [&](FrameRecord* f) {
    if (ops != nullptr && ops->markUnloaded != nullptr && f != nullptr) ops->markUnloaded(f);
  };
  // The event names another frame: this frame is finished, and the named one is told so through
  // its own queue.
  if (frame != nullptr && frame != layout->frame) {
    unloaded(layout->frame);
    // The first unload waiting in the other frame's queue has one frame less to wait for.
    ItemStore* other = ops != nullptr && ops->itemStore != nullptr ? ops->itemStore(frame) : nullptr;
    ArenaHandle waiting = 0;
    for (ArenaHandle at = other != nullptr ? Node_FirstQueuedEvent(other) : 0; at != 0;
         at = Tree_GetNode(&other->tree, at)->nextSibling) {
      if (Node_QueuedEvent(other, at)->event.kind == DOM_EVENT_UNLOAD) {
        waiting = at;
        break;
      }
    }
    if (waiting != 0) {
      // Changes the queued event in place, so the lower count is seen when that event is
      // processed. A count of 3 needs two such reports to reach 1, and then the test for more than
      // 1 further down lets it through.
      Node_QueuedEvent(other, waiting)->event.payload[DOM_UNLOAD_PENDING] -= 1;
    } else {
      // No unload is waiting there, so nothing would mark that frame later; it is marked now.
      unloaded(frame);
    }
    return 1;
  }
  if (event->payload[DOM_UNLOAD_PENDING] > 1) {
    *delay = 0;
    return 0;
  }
  unloaded(layout->frame);
  if (event->payload[DOM_UNLOAD_CLOSE] == 2 && ops != nullptr && ops->closeWindow != nullptr)
    ops->closeWindow(WindowOf(layout->frame), event->payload[DOM_UNLOAD_ARGUMENT]);
  return 1;
}

}  // namespace

// Runs the default action of one event after working out which control it hit and whether it was
// consumed. The delay is written before the null checks, so its pointer must be valid even when
// the layout or source is null. The answer is 1 except for an unload that still has to wait.
int32_t Inp_ProcessEvent(LayoutContext* layout, const DomEvent* source, int32_t* delay) {
  *delay = NO_DELAY;
  if (layout == nullptr || source == nullptr) return 1;
  // Works on a copy, so the event stays the same while the callback and the actions below run.
  const DomEvent event = *source;
  ArenaHandle controlItem = 0;
  Inp_GetControlBox(layout, event.target, &controlItem);
  // A target without a control box may still belong to a button, which must count as a control for
  // clicks, keys and selection.
  if (controlItem == 0) controlItem = Inp_GetButtonItem(layout, event.target);
  bool consumed = Inp_EventCancelled(&event);
  // When the layout has an input callback, its answer replaces the cancelled state instead of
  // being combined with it.
  if (layout->settings != nullptr && layout->settings->inputCallback != nullptr)
    consumed = layout->settings->inputCallback(layout, &event, static_cast<intptr_t>(controlItem), 0) != 0;
  // The press, release and move cases work on the laid-out page, so they are skipped until the
  // tree, root layer and document exist.
  const bool laidOut = layout->treeReady && layout->rootLayer != 0 && layout->document != nullptr;
  const InputHostOps* ops = Ops();
  switch (Inp_EventKind(&event)) {
    case DOM_EVENT_CLICK:
      Click(layout, &event, controlItem, consumed);
      break;
    case DOM_EVENT_MOUSEDOWN: {
      if (event.payload[DOM_PTR_BUTTON] != 0 || !laidOut) break;
      layout->flags &= ~LAYOUT_DRAGGED;
      const int32_t x = static_cast<int32_t>(event.payload[DOM_PTR_VIEW_X]);
      const int32_t y = static_cast<int32_t>(event.payload[DOM_PTR_VIEW_Y]);
      // A press on plain content starts a selection; a press on a control, or a consumed one,
      // clears the existing selection instead.
      if (!consumed && controlItem == 0) {
        Sel_StartAtPoint(layout, x, y);
      } else {
        Sel_Clear(layout, 1);
      }
      // Remembers the pressed node for Inp_DragTo, which compares it with the node under the
      // pointer. The press point stored below serves the same test, so both must be set on each
      // press.
      layout->focusNode = event.target;
      if (ops != nullptr && ops->setWindowFrame != nullptr && WindowOf(layout->frame) != nullptr)
        ops->setWindowFrame(WindowOf(layout->frame), INP_WINDOW_PRESS_FRAME, layout->frame);
      if (ops != nullptr && ops->setPressPoint != nullptr) ops->setPressPoint(layout->frame, x, y);
      break;
    }
    case DOM_EVENT_MOUSEUP:
      if (event.payload[DOM_PTR_BUTTON] != 0 || !laidOut) break;
      // Ends the press. Code that tells a click from a drag by LAYOUT_DRAGGED has to read it
      // before this point.
      layout->focusNode = 0;
      layout->flags &= ~LAYOUT_DRAGGED;
      break;
    case DOM_EVENT_MOUSEMOVE:
      // Only a move with the primary button held, over something other than a control, extends the
      // selection.
      if ((event.payload[DOM_PTR_MODIFIERS] & INP_MOD_PRIMARY) == 0 || controlItem != 0 || !laidOut) break;
      Inp_DragTo(layout, event.target, static_cast<int32_t>(event.payload[DOM_PTR_VIEW_X]),
                 static_cast<int32_t>(event.payload[DOM_PTR_VIEW_Y]));
      break;
    case DOM_EVENT_KEYPRESS:
      KeyPress(layout, &event, controlItem, consumed);
      break;
    case DOM_EVENT_SUBMIT:
      if (!consumed) Submit(layout, &event);
      break;
    case DOM_EVENT_RESET:
      if (!consumed) Fmod_ResetItemForm(layout, static_cast<ArenaHandle>(event.payload[DOM_FORM_ITEM]));
      break;
    case DOM_EVENT_CHANGE:
      if (!consumed && (event.flags & DOM_EVENT_APPLIED) == 0) Change(layout, &event);
      break;
    case DOM_EVENT_LOAD: {
      ItemStore* store = Inp_ItemStoreOf(layout);
      if (store == nullptr) break;
      ItemEvent item;
      Inp_EventToItem(&event, &item);
      int32_t wait = NO_DELAY;
      Node_OnResourceLoaded(store, &item, &wait);
      // A wait shorter than the current delay is passed on; if the store asks for none, NO_DELAY
      // stays.
      if (wait < *delay) *delay = wait;
      break;
    }
    case DOM_EVENT_UNLOAD:
      // The one case with its own return value, since an unload may have to be processed again.
      return Unload(layout, &event, delay);
    default:
      break;
  }
  return 1;
}

// Unpacks a queued event into a local DomEvent, so queued and direct events share the same
// handling.
int32_t Inp_ProcessItemEvent(LayoutContext* layout, ItemEvent* queued, int32_t* delay) {
  DomEvent event;
  Inp_EventFromItem(queued, &event);
  return Inp_ProcessEvent(layout, &event, delay);
}

// Gives the focus to the node's host control, if it has one, and with click set also raises a
// click at its element. The result is the focus answer on every path and does not tell whether a
// click was raised.
int32_t Inp_ActivateElement(LayoutContext* layout, ArenaHandle node, const DomEvent* source, int32_t click) {
  ArenaHandle item = 0;
  const intptr_t control = Inp_GetControlBox(layout, node, &item);
  intptr_t answer = 0;
  if (control != 0) answer = Gfx_FrameFocusControl(layout->frame, control);
  if (!click) return static_cast<int32_t>(answer);
  if (item == 0) item = Inp_GetButtonItem(layout, node);
  if (item == 0) return static_cast<int32_t>(answer);
  // The focus request above has already been made by now; a disabled control loses only the click.
  if (Fmod_GetControlKind(layout, item) == FMOD_KIND_NEVER_CLICKED || Fmod_IsItemDisabled(layout, item))
    return static_cast<int32_t>(answer);
  const ArenaHandle element = Inp_ItemNode(layout, item);
  if (element == 0) return static_cast<int32_t>(answer);
  // The source lends only its initiator. Its payload is not passed on, because a key event's words
  // mean something else in a click.
  Raise(layout, DOM_EVENT_CLICK, element, source != nullptr ? RAISED_FLAGS | DOM_EVENT_INITIATOR : RAISED_FLAGS,
        source, nullptr, 0);
  return static_cast<int32_t>(answer);
}

// Chooses what a key does to a node: links and events that name an option get a click directly,
// items with a control go through Inp_ActivateElement to be focused and clicked, and the rest get
// DOMActivate.
void Inp_ActivateByKey(LayoutContext* layout, ArenaHandle node, ArenaHandle /*controlItem*/, const DomEvent* event) {
  if (node == 0) return;
  ItemStore* store = Inp_ItemStoreOf(layout);
  const ArenaHandle item = Inp_NodeItem(layout, node);
  const DocItem* record = store != nullptr ? Node_Item(store, item) : nullptr;
  const bool link = record != nullptr && (record->flags & ITEM_LINK_MASK) != 0;
  const bool namedOption = event != nullptr && (event->flags & (DOM_EVENT_OPTION_INDEX | DOM_EVENT_OPTION_HANDLE)) != 0;
  const uint32_t flags = event != nullptr ? RAISED_FLAGS | DOM_EVENT_INITIATOR : RAISED_FLAGS;
  if (link || namedOption) {
    Raise(layout, DOM_EVENT_CLICK, node, flags, event, nullptr, 0);
    return;
  }
  if (item != 0 && Fmod_GetItemControl(layout, item) != 0) {
    Inp_ActivateElement(layout, node, event, 1);
    return;
  }
  Raise(layout, DOM_EVENT_DOMACTIVATE, node, flags, event, nullptr, 0);
}

namespace {

bool IsLabelable(DocTree* tree, ArenaHandle node) {
  const int32_t id = Doc_NodeElementId(tree, node);
  return id == ELEMENT_INPUT || id == ELEMENT_SELECT || id == ELEMENT_TEXTAREA || id == ELEMENT_BUTTON;
}

// The next node after n in document order under root, 0 at the end.
ArenaHandle NextUnder(DocTree* tree, ArenaHandle root, ArenaHandle n) {
  // Goes down before going sideways. For a root holding A and B, where A holds A1, the order is A,
  // A1, B and then 0.
  if (const ArenaHandle child = Tree_GetNode(tree, n)->firstChild) return child;
  // The climb stops at the root before looking at its siblings, so the walk never leaves the
  // subtree.
  for (; n != 0 && n != root; n = Tree_GetNode(tree, n)->parent)
    if (const ArenaHandle sibling = Tree_GetNode(tree, n)->nextSibling) return sibling;
  return 0;
}

// The element of the tree whose id is the text, 0 when none.
ArenaHandle ElementWithId(DocTree* tree, const char* id, uint32_t length) {
  for (ArenaHandle node = NextUnder(tree, tree->root, tree->root); node != 0; node = NextUnder(tree, tree->root, node)) {
    const DocElementPayload* payload = Doc_ElementPayload(tree, node);
    uint32_t offset = 0, valueLength = 0;
    ArenaHandle chunk = 0;
    // Passes over nodes without attributes and ids that have no value or another length. The
    // length has to match first, because the comparison below reads exactly that many bytes.
    if (payload == nullptr || payload->firstChunk == 0 ||
        Doc_FindAttrByName(tree, payload->firstChunk, "id", 2, &offset, &valueLength, &chunk) < 0 ||
        offset == ATTR_NO_VALUE || valueLength != length)
      continue;
    // The match is byte for byte, so case matters, and the first element in document order wins
    // when ids repeat.
    if (std::memcmp(static_cast<const char*>(tree->text.block->block) + offset, id, length) == 0) return node;
  }
  return 0;
}

}  // namespace

// Returns the layout node of the control a label stands for, or 0 when the item is not a label or
// has no usable control. Click treats 0 as an ordinary target.
ArenaHandle Inp_GetLabelTarget(LayoutContext* layout, ArenaHandle item) {
  ItemStore* store = Inp_ItemStoreOf(layout);
  const DocItem* record = store != nullptr ? Node_Item(store, item) : nullptr;
  DocTree* tree = layout->document != nullptr ? &layout->document->tree : nullptr;
  if (record == nullptr || tree == nullptr || record->element == 0) return 0;
  // Looked up once, on the first call, and kept for later ones.
  static const ElementTypeRecord* label = Doc_FindElementRecord("label", 5);
  const ArenaHandle element = record->element;
  if (label == nullptr || Doc_NodeKind(tree, element) != DOC_KIND_ELEMENT ||
      Doc_NodeElementId(tree, element) != Doc_ElementId(label))
    return 0;
  // The control the for attribute names, else the first control inside the label.
  ArenaHandle control = 0;
  const DocElementPayload* payload = Doc_ElementPayload(tree, element);
  uint32_t offset = 0, length = 0;
  ArenaHandle chunk = 0;
  // An empty for attribute fails the length test and is treated like a missing one, so the search
  // inside the label runs.
  if (payload != nullptr && payload->firstChunk != 0 &&
      Doc_FindAttrByName(tree, payload->firstChunk, "for", 3, &offset, &length, &chunk) >= 0 && offset != ATTR_NO_VALUE &&
      length > 0) {
    // The id is copied: the search reads the same text pool.
    char id[256];
    // Ids of up to 255 bytes fit; longer ones give no target. No terminator is added, because the
    // length travels with the buffer.
    if (length >= sizeof id) return 0;
    std::memcpy(id, static_cast<const char*>(tree->text.block->block) + offset, length);
    // If no element has this id the result stays 0; the label's own content is not searched as a
    // second choice.
    control = ElementWithId(tree, id, length);
  } else {
    for (ArenaHandle n = NextUnder(tree, element, element); n != 0 && control == 0; n = NextUnder(tree, element, n))
      if (Doc_NodeKind(tree, n) == DOC_KIND_ELEMENT && IsLabelable(tree, n)) control = n;
  }
  // The for attribute can name any element, so the kind is checked here again.
  if (control == 0 || !IsLabelable(tree, control)) return 0;
  const DocElementPayload* target = Doc_ElementPayload(tree, control);
  const ArenaHandle node = target != nullptr ? target->renderItem : 0;
  // A control with no element box in the layout cannot receive a click, so it gives 0.
  return node != 0 && Box_GetKind(layout, node) == BOX_ELEMENT ? node : 0;
}

// Extends the selection to the pointer, scrolls when the pointer has left the view, and decides
// when a press has become a drag.
void Inp_DragTo(LayoutContext* layout, ArenaHandle node, int32_t x, int32_t y) {
  ViewRecord* view = layout->view;
  Rect client{};
  if (view != nullptr) View_GetClientRect(view, &client);
  // The right and bottom edges are exclusive: with x 0 and width 500, 499 is inside and 500 is
  // not. Without a view the rectangle is empty, so no point is inside.
  const bool inside = x >= client.x && y >= client.y && x < client.x + client.width && y < client.y + client.height;
  if (view != nullptr && !inside) {
    // Each move outside scrolls by a fifth of the view, however far away the pointer is. With a
    // width of 500, a pointer at -3 scrolls by -100 and one at 500 by 100.
    const int32_t dx = x < client.x ? -(client.width / 5) : x >= client.x + client.width ? client.width / 5 : 0;
    const int32_t dy = y < client.y ? -(client.height / 5) : y >= client.y + client.height ? client.height / 5 : 0;
    View_ScrollBy(view, dx, dy);
  }
  // Runs after the scroll, so the selection is extended with the view already in its new position.
  Sel_ExtendToPoint(layout, x, y);
  if ((layout->flags & LAYOUT_DRAGGED) != 0) return;
  // Only a pointer still over the pressed node can count as a tap; leaving that node or the view
  // makes it a drag at once.
  if (inside && node != 0 && node == layout->focusNode) {
    int32_t px = 0, py = 0;
    const InputHostOps* ops = Ops();
    if (ops != nullptr && ops->pressPoint != nullptr) ops->pressPoint(layout->frame, &px, &py);
    const int64_t dx = x - px, dy = y - py;
    const int64_t radius = Pref(layout, INP_PREF_TAP_RADIUS, 0);
    // Compares squared distances, in 64 bits so the squares cannot overflow. With a radius of 5,
    // an offset of 3 and 4 gives 25 and is still a tap, while 4 and 4 gives 32 and is a drag. With
    // the fallback radius of 0, any movement is a drag.
    if (dx * dx + dy * dy <= radius * radius) return;
  }
  // The flag stays set until the next press or release, so moving back to the press point does not
  // turn the drag into a tap again.
  layout->flags |= LAYOUT_DRAGGED;
}
