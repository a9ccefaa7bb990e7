// Input dispatch: injected input into DOM events, with press, capture, hover, focus and pointer
// feedback.
#include "paint/input/input_dispatch.h"

#include <cstring>

#include "graphics/frame_view.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "markup/items/item_events.h"
#include "markup/items/item_store.h"
#include "paint/forms/form_model.h"
#include "paint/input/default_actions.h"
#include "paint/input/input_hooks.h"
#include "paint/nav/nav_host.h"
#include "paint/painter/hit_test.h"
#include "paint/view/view_record.h"
#include "style/style_vocab.h"

namespace {

// Turns host input for one frame into DOM events. Inp_DispatchInput raises key events at once but
// only queues pointer events. When a queued one is taken up, Inp_DispatchRecord finds its target,
// applies press, capture, focus and hover, forwards the input to any form control and writes the
// event back to the queue. In a frame that cannot dispatch, pointer input goes straight to
// Inp_ProcessEvent with no target. These steps share the layout's activeNode with
// LAYOUT_PRESS_PENDING, captureNode, hoverNode and four feedback state words, while the window
// records which frame holds the hover and which the feedback.
const InputHostOps* Ops() { return Inp_GetHostOps(); }

// Like the three wrappers after it, this checks the host table, the entry and its argument, so a
// host that fills in only some entries yields null or no effect instead of a crash.
WindowRecord* WindowOf(FrameRecord* frame) {
  const InputHostOps* ops = Ops();
  return ops != nullptr && ops->frameWindow != nullptr && frame != nullptr ? ops->frameWindow(frame) : nullptr;
}

FrameRecord* WindowFrame(WindowRecord* window, int32_t which) {
  const InputHostOps* ops = Ops();
  return ops != nullptr && ops->windowFrame != nullptr && window != nullptr ? ops->windowFrame(window, which) : nullptr;
}

void SetWindowFrame(WindowRecord* window, int32_t which, FrameRecord* frame) {
  const InputHostOps* ops = Ops();
  if (ops != nullptr && ops->setWindowFrame != nullptr && window != nullptr) ops->setWindowFrame(window, which, frame);
}

LayoutContext* LayoutOf(FrameRecord* frame) {
  const InputHostOps* ops = Ops();
  return ops != nullptr && ops->frameLayout != nullptr && frame != nullptr ? ops->frameLayout(frame) : nullptr;
}

// The fallback stands in only when the host cannot be asked; a 0 from the host is returned as it
// is. The layout must not be null.
int32_t Pref(LayoutContext* layout, int32_t which, int32_t fallback) {
  const InputHostOps* ops = Ops();
  if (ops == nullptr || ops->preference == nullptr || layout->frame == nullptr) return fallback;
  return ops->preference(layout->frame, which);
}

// A word the browser chains for the frame's browser (navigation puts its own functions there), 0 when
// there is none.
intptr_t BrowserWord(FrameRecord* frame, int32_t which) {
  const InputHostOps* ops = Ops();
  const NavHostOps* nav = Nav_GetHostOps();
  WindowRecord* window = WindowOf(frame);
  BrowserInstance* browser =
      ops != nullptr && ops->windowBrowser != nullptr && window != nullptr ? ops->windowBrowser(window) : nullptr;
  return browser != nullptr && nav != nullptr && nav->word != nullptr ? nav->word(browser, which) : 0;
}

// The cursor report passes the browser's chained host call (with the content view that shows the
// frame), which may change the cursor it names, and then goes to the frame's host view.
void SendCursorReport(FrameRecord* frame, PointerReport* report) {
  if (const intptr_t chained = BrowserWord(frame, NAV_WORD_HOST_CALL)) {
    const ControlBrowserOps* browserOps = Ctl_GetBrowserOps();
    // Without a content view the chained call is skipped, but the host view below still gets the
    // report.
    CtlHandle view = browserOps != nullptr && browserOps->frameView != nullptr ? browserOps->frameView(frame) : nullptr;
    if (view != nullptr) reinterpret_cast<NavHostCallFn>(chained)(view, report);
  }
  // The report is a local of Inp_ReportPointer, so its address is good only while this call runs.
  Gfx_FrameHostCall(frame, reinterpret_cast<intptr_t>(report));
}

// Key and list-change input has no pointer event and gives -1, which Inp_QueuePointerEvent answers
// with 0.
int32_t KindOfInput(int32_t type) {
  switch (type) {
    case INPUT_POINTER_DOWN: return DOM_EVENT_MOUSEDOWN;
    case INPUT_POINTER_UP: return DOM_EVENT_MOUSEUP;
    case INPUT_POINTER_MOVE: return DOM_EVENT_MOUSEMOVE;
    case INPUT_WHEEL: return DOM_EVENT_MOUSEWHEEL;
    case INPUT_CLICK: return DOM_EVENT_CLICK;
    case INPUT_DOUBLE_CLICK: return DOM_EVENT_DBLCLICK;
    case INPUT_CONTEXT_MENU: return DOM_EVENT_CONTEXTMENU;
    default: return -1;
  }
}

// A key event at its target, or its default action at once when nothing takes keys (so that the
// input hooks still see the key).
void RaiseKey(LayoutContext* layout, const InputEvent* input, int32_t kind, ArenaHandle target) {
  DomEvent event{};
  Inp_InitDomEvent(&event, input, kind);
  event.payload[DOM_KEY_CODE] = input->key;
  event.payload[DOM_KEY_CHAR] = input->character;
  event.payload[DOM_KEY_MODIFIERS] = static_cast<intptr_t>(input->modifiers);
  if (target != 0) {
    Inp_SendDocEvent(layout, target, &event);
  } else {
    int32_t delay = 0;
    Inp_ProcessEvent(layout, &event, &delay);
  }
}

// The element that takes a key: 0 with *captured set when a captured control took it.
ArenaHandle KeyTarget(LayoutContext* layout, const InputEvent* input, bool* captured) {
  *captured = false;
  // A frame that cannot dispatch gives 0 with *captured still false, so RaiseKey runs the default
  // action without a target.
  if (!Inp_IsDispatchable(layout)) return 0;
  // The capture outranks an item named by the input. The key counts as taken whatever the control
  // call returns, so no DOM key event follows.
  if (layout->captureNode != 0) {
    Inp_ForwardToControl(layout, layout->captureNode, input);
    *captured = true;
    return 0;
  }
  if (input->targetItem != 0) {
    int32_t disabled = 0;
    const ArenaHandle node = Inp_GetItemTarget(layout, static_cast<ArenaHandle>(input->targetItem), input->optionIndex,
                                               input->optionHandle, nullptr, nullptr, &disabled);
    // A disabled item gives no target, but the key still reaches Inp_ProcessEvent through
    // RaiseKey.
    return disabled ? 0 : node;
  }
  return Inp_GetKeyTarget(layout);
}

// The focus moves on a press: to the nearest focusable element from the hit element up, or away.
void FocusOnPress(LayoutContext* layout, ArenaHandle element, ArenaHandle target) {
  const ArenaHandle item = Inp_GetFocusTarget(layout, element, target);
  const InputHostOps* ops = Ops();
  // Called with item 0 as well, which is how the focus moves away on a press over nothing
  // focusable.
  if (ops != nullptr && ops->setFocus != nullptr) ops->setFocus(layout->frame, static_cast<intptr_t>(item), 0);
  if (item != 0) {
    Inp_ActivateElement(layout, Inp_ItemNode(layout, item), nullptr, 0);
  } else {
    Gfx_FrameFocusControl(layout->frame, 0);  // deactivates any active control
  }
}

// The index is the cursor number that goes into a PointerReport, so the order is fixed.
// Inp_GetDefaultCursor uses two of the numbers as literals: 2 is "pointer" and 12 is "text".
constexpr const char* CURSOR_NAMES[] = {
    "default",   "crosshair",    "pointer",     "move",         "e-resize",      "ne-resize",   "nw-resize",
    "n-resize",  "se-resize",    "sw-resize",   "s-resize",     "w-resize",      "text",        "wait",
    "progress",  "help",         "none",        "context-menu", "cell",          "vertical-text", "alias",
    "copy",      "no-drop",      "not-allowed", "ew-resize",    "ns-resize",     "nesw-resize", "nwse-resize",
    "col-resize", "row-resize",  "all-scroll",  "hand",         "grab",          "grabbing",    "zoom-in",
    "zoom-out",
};
// Inp_GetElementCursor loops to a literal 36, so the table and that loop must change together.
// This catches a name added or dropped, not two names swapped.
static_assert(sizeof(CURSOR_NAMES) / sizeof(CURSOR_NAMES[0]) == 36, "cursor numbers 0-35");

}  // namespace

// Events need a document, a built tree with a root layer, and an item store that accepts events.
// Null is allowed and gives 0.
int32_t Inp_IsDispatchable(LayoutContext* layout) {
  if (layout == nullptr || layout->document == nullptr || !layout->treeReady || layout->rootLayer == 0) return 0;
  ItemStore* store = Inp_ItemStoreOf(layout);
  return store != nullptr && (store->flags & ITEM_STORE_ACCEPTS_EVENTS) != 0 ? 1 : 0;
}

// Returns 0 for input that is ignored and non-zero for input taken, whether or not an event came
// of it.
int32_t Inp_DispatchInput(LayoutContext* layout, const InputEvent* input) {
  if (layout == nullptr || input == nullptr) return 0;
  const int32_t dispatchable = Inp_IsDispatchable(layout);
  const int32_t options = Pref(layout, INP_PREF_INPUT_OPTIONS, 0);
  const bool pointerOff = (options & INP_OPTION_POINTER_OFF) != 0;
  switch (input->type) {
    case INPUT_KEY_DOWN: {
      bool captured = false;
      // The target is found once, before keydown is sent, so keypress goes to the same node even
      // if handling the keydown moves the focus. One input may raise both events, either one or
      // neither, depending on whether it carries a key and a character.
      const ArenaHandle target = KeyTarget(layout, input, &captured);
      if (captured) return 1;
      if (input->key != INP_NO_KEY) RaiseKey(layout, input, DOM_EVENT_KEYDOWN, target);
      if (input->character != INP_NO_CHAR) RaiseKey(layout, input, DOM_EVENT_KEYPRESS, target);
      return 1;
    }
    case INPUT_KEY_UP: {
      bool captured = false;
      const ArenaHandle target = KeyTarget(layout, input, &captured);
      if (captured) return 1;
      if (input->key != INP_NO_KEY) RaiseKey(layout, input, DOM_EVENT_KEYUP, target);
      return 1;
    }
    case INPUT_POINTER_DOWN:
      if (pointerOff) return 0;
      // With pen hover there may be no move before the press, so the hover is set here. Passing 0
      // for the position puts its mouseout and mouseover at the end of the queue, ahead of the
      // mousedown that is queued next.
      if (dispatchable && (options & INP_OPTION_PEN_HOVER) != 0) {
        DomEvent event{};
        ArenaHandle target = 0, element = 0, box = 0;
        Inp_ResolvePointerTarget(layout, 1, input, &event, &target, &element, &box);
        Inp_SetHoveredNode(layout, target, 0, &event);
      }
      return Inp_QueuePointerEvent(layout, dispatchable, input);
    case INPUT_CLICK:
      // When the engine makes its own clicks, Inp_DispatchRecord builds one from the release;
      // taking the host's click too would give two for one press.
      if (pointerOff || (static_cast<uint32_t>(Pref(layout, INP_PREF_DOCUMENT_OPTIONS, 0)) & INP_DOC_ENGINE_CLICKS) != 0)
        return 0;
      return Inp_QueuePointerEvent(layout, dispatchable, input);
    case INPUT_POINTER_UP:
    case INPUT_POINTER_MOVE:
    case INPUT_WHEEL:
    case INPUT_DOUBLE_CLICK:
    case INPUT_CONTEXT_MENU:
      if (pointerOff) return 0;
      return Inp_QueuePointerEvent(layout, dispatchable, input);
    case INPUT_LIST_CHANGED: {
      const ArenaHandle item = static_cast<ArenaHandle>(input->targetItem);
      const ArenaHandle node = Inp_ItemNode(layout, item);
      if (!dispatchable || node == 0 || Fmod_GetItemControl(layout, item) == 0) return 0;
      // When the commit returns 0 the input still counts as handled, but no change event is
      // raised.
      if (!Fmod_CommitListSelection(layout, item)) return 1;
      DomEvent change{};
      Inp_InitDomEvent(&change, nullptr, DOM_EVENT_CHANGE);
      // Replaces the flags that initialisation gave: the event bubbles and cannot be cancelled.
      change.flags = DOM_EVENT_BUBBLES | DOM_EVENT_APPLIED | DOM_EVENT_EXPLICIT;
      change.eventData = input->eventData;
      Inp_SendDocEvent(layout, node, &change);
      return 1;
    }
    default:
      return 0;
  }
}

// Only the point, buttons and modifiers are stored here. The target is looked up in
// Inp_DispatchRecord, so the hit test sees the tree and scroll position of that later moment.
int32_t Inp_QueuePointerEvent(LayoutContext* layout, int32_t dispatchable, const InputEvent* input) {
  const int32_t kind = KindOfInput(input->type);
  if (kind < 0) return 0;
  DomEvent event{};
  Inp_InitDomEvent(&event, input, kind);
  event.payload[DOM_PTR_VIEW_X] = input->x;
  event.payload[DOM_PTR_VIEW_Y] = input->y;
  event.payload[DOM_PTR_BUTTON] = input->button;
  event.payload[DOM_PTR_MODIFIERS] = static_cast<intptr_t>(input->modifiers);
  event.payload[DOM_PTR_WHEEL] = input->wheel;
  event.payload[DOM_PTR_DETAIL] = input->detail;
  if (dispatchable) {
    const int32_t queued = Inp_QueueDocEventWithInput(layout, input, &event);
    // A primary release or click that could not be queued (no memory) ends the press: the release
    // never reached the page, so no later click may reach the element pressed.
    if (queued == 0 && input->button == 0 && (input->type == INPUT_POINTER_UP || input->type == INPUT_CLICK))
      layout->flags &= ~LAYOUT_PRESS_PENDING;
    return queued;
  }
  ArenaHandle target = 0, element = 0, box = 0;
  // With hitTest 0 this fills in the coordinates and, for a move, reports the pointer; the event
  // keeps no target.
  Inp_ResolvePointerTarget(layout, 0, input, &event, &target, &element, &box);
  int32_t delay = 0;
  Inp_ProcessEvent(layout, &event, &delay);
  return 1;
}

// Gives three results: the box under the point, the element it belongs to, and the target that
// receives the event. They can differ: over an image map the element is the image and the target
// its area, and a disabled item named by the input leaves the element set but the target 0.
void Inp_ResolvePointerTarget(LayoutContext* layout, int32_t hitTest, const InputEvent* input, DomEvent* event,
                              ArenaHandle* target, ArenaHandle* element, ArenaHandle* box) {
  *target = *element = *box = 0;
  int32_t x = input->x, y = input->y;
  // Four X/Y pairs that follow one another in the payload all start as the input's point; the
  // steps below add offsets to some and overwrite others.
  for (int32_t pair = 0; pair < 4; ++pair) {
    event->payload[DOM_PTR_VIEW_X + 2 * pair] = x;
    event->payload[DOM_PTR_VIEW_Y + 2 * pair] = y;
  }
  event->payload[DOM_PTR_RELATED] = 0;
  event->payload[DOM_PTR_BUTTON] = input->button;
  event->payload[DOM_PTR_MODIFIERS] = static_cast<intptr_t>(input->modifiers);
  event->payload[DOM_PTR_WHEEL] = input->wheel;
  event->payload[DOM_PTR_DETAIL] = input->detail;
  int32_t screenX = 0, screenY = 0;
  if (Gfx_FrameCopyView(layout->frame, nullptr, &screenX, &screenY, 0) != 0) {
    event->payload[DOM_PTR_SCREEN_X] += screenX;
    event->payload[DOM_PTR_SCREEN_Y] += screenY;
  }
  const ViewRecord* view = layout->view;
  const int32_t scrollX = view != nullptr ? view->scrollX : 0, scrollY = view != nullptr ? view->scrollY : 0;
  if (!hitTest) {
    // With no target and no box the element cursor is reported as -1, and the default as 0 unless
    // a forced cursor or the browser's callback says otherwise.
    if (input->type == INPUT_POINTER_MOVE && input->targetItem == 0) Inp_ReportPointer(layout, 0, 0, input, event);
    return;
  }
  if (input->targetItem != 0) {
    ArenaHandle principal = 0, replaced = 0;
    int32_t disabled = 0;
    const ArenaHandle node = Inp_GetItemTarget(layout, static_cast<ArenaHandle>(input->targetItem), input->optionIndex,
                                               input->optionHandle, &principal, &replaced, &disabled);
    if (replaced != 0) {
      const uint32_t kind = Box_GetKind(layout, replaced);
      // Only form controls and images serve as the origin of the input's point. For other content
      // the point is taken as relative to the view.
      if (kind != BOX_FORM_CONTROL && kind != BOX_IMAGE) replaced = 0;
    }
    if (replaced != 0) {
      // The input's point is relative to the replaced box.
      int32_t docX = 0, docY = 0;
      Box_GetDocPosition(layout, replaced, &docX, &docY);
      event->payload[DOM_PTR_DOC_X] = docX + x;
      event->payload[DOM_PTR_DOC_Y] = docY + y;
      // The view and screen pairs move by the box's position in the view. For a box at document
      // (100, 400), scroll (0, 300) and input (5, 6), the document point is (105, 406) and the
      // view point (105, 106).
      for (int32_t word : {DOM_PTR_VIEW_X, DOM_PTR_SCREEN_X}) event->payload[word] += docX - scrollX;
      for (int32_t word : {DOM_PTR_VIEW_Y, DOM_PTR_SCREEN_Y}) event->payload[word] += docY - scrollY;
    } else {
      event->payload[DOM_PTR_DOC_X] = x + scrollX;
      event->payload[DOM_PTR_DOC_Y] = y + scrollY;
    }
    *box = replaced;
    *element = node;
    *target = disabled ? 0 : node;
  } else {
    Rect rect{};
    *box = Hit_BoxAtPoint(layout, x, y, &rect);
    // The hit rectangle's corner makes the point box-relative: a point (55, 70) in a rectangle at
    // (40, 60) gives (15, 10). The map area lookup needs this form.
    const int32_t relX = x - rect.x, relY = y - rect.y;
    event->payload[DOM_PTR_BOX_X] = relX;
    event->payload[DOM_PTR_BOX_Y] = relY;
    *element = *box != 0 ? Inp_GetBoxElement(layout, *box, relX, relY, 0) : 0;
    *target = *element != 0 ? Inp_FindMapArea(layout, *element, relX, relY) : 0;
    event->payload[DOM_PTR_DOC_X] = x + scrollX;
    event->payload[DOM_PTR_DOC_Y] = y + scrollY;
  }
  // A click goes to the element that was pressed, not to the one under the pointer. After a press
  // on one element and a release over another, activeNode is 0 and the click has no target.
  if (input->type == INPUT_CLICK) *target = (layout->flags & LAYOUT_PRESS_PENDING) != 0 ? layout->activeNode : 0;
  // The pending flag is not asked for here, since the click before it has already cleared it;
  // activeNode outlives the click for this use.
  if (input->type == INPUT_DOUBLE_CLICK) *target = layout->activeNode;
  if (input->type == INPUT_POINTER_MOVE) Inp_ReportPointer(layout, *target, *box, input, event);
}

// Rebuilds the input and event from the queue's record, resolves the target, applies the state
// changes for the event's kind and stores the result back in the queued item.
void Inp_DispatchRecord(LayoutContext* layout, ItemEvent* queued, const ItemInputRecord* record) {
  InputEvent input;
  Inp_InputFromItem(record, &input);
  DomEvent event;
  Inp_EventFromItem(queued, &event);
  ArenaHandle target = 0, element = 0, box = 0;
  Inp_ResolvePointerTarget(layout, 1, &input, &event, &target, &element, &box);
  event.target = target;
  ItemStore* store = Inp_ItemStoreOf(layout);
  const bool primary = input.button == 0;
  switch (Inp_EventKind(&event)) {
    case DOM_EVENT_MOUSEDOWN:
      if (primary) {
        // Set even when the target is 0, so a press on nothing forgets the element pressed before.
        layout->activeNode = target;
        layout->flags |= LAYOUT_PRESS_PENDING;
      }
      // Runs for any button and also with target 0, because this call sets or drops the capture.
      Inp_ForwardToControl(layout, target, &input);
      FocusOnPress(layout, element, target);
      break;
    case DOM_EVENT_MOUSEUP:
      if (primary) {
        // Only a release over the pressed element keeps activeNode; any other primary release
        // clears it, so the click that follows finds no target.
        if (target != 0 && target == layout->activeNode) {
          Inp_ForwardToControl(layout, target, &input);
          if ((static_cast<uint32_t>(Pref(layout, INP_PREF_DOCUMENT_OPTIONS, 0)) & INP_DOC_ENGINE_CLICKS) != 0) {
            // The engine's own click goes ahead of the release and is processed at once.
            DomEvent click = event;
            click.kindRow = Inp_KindRow(DOM_EVENT_CLICK);
            // Whether the click bubbles or can be cancelled comes from its own kind row; the
            // remaining flags are carried over from the release.
            click.flags = click.kindRow->flags | (event.flags & ~(DOM_EVENT_BUBBLES | DOM_EVENT_CANCELABLE));
            // The press is used up before the click is queued, so a later click input resolves to
            // no target. activeNode stays for a double click.
            layout->flags &= ~LAYOUT_PRESS_PENDING;
            if (store != nullptr) Inp_QueueDocEvent(layout, &click, Node_FirstQueuedEvent(store));
          }
        } else {
          layout->activeNode = 0;
        }
      }
      if ((Pref(layout, INP_PREF_INPUT_OPTIONS, 0) & INP_OPTION_PEN_HOVER) != 0 && store != nullptr) {
        // A pen leaves no pointer behind when lifted, so the hover ends with the release.
        Inp_SetHoveredNode(layout, 0, Node_FirstQueuedEvent(store), &event);
      }
      break;
    case DOM_EVENT_MOUSEMOVE:
      if (target != 0) {
        Inp_ForwardToControl(layout, target, &input);
        // The position given places the mouseout and mouseover directly after this move, ahead of
        // events already waiting.
        if (store != nullptr) Inp_SetHoveredNode(layout, target, Node_FirstQueuedEvent(store), &event);
      }
      break;
    case DOM_EVENT_CLICK:
      // Must come after Inp_ResolvePointerTarget, which reads the flag to give the click its
      // target.
      if (primary) layout->flags &= ~LAYOUT_PRESS_PENDING;
      Inp_ForwardToControl(layout, target, &input);
      break;
    case DOM_EVENT_MOUSEWHEEL:
    case DOM_EVENT_DBLCLICK:
    case DOM_EVENT_CONTEXTMENU:
      Inp_ForwardToControl(layout, target, &input);
      break;
    default:
      break;
  }
  // The queue's own words of the event stay; the input code's are written back.
  const Atom name = queued->name;
  Inp_EventToItem(&event, queued);
  queued->name = name;
}

// Returns the control's answer, or 0 when the node has no control or the host takes no control
// input.
int32_t Inp_ForwardToControl(LayoutContext* layout, ArenaHandle node, const InputEvent* input) {
  const InputHostOps* ops = Ops();
  intptr_t control = 0;
  if (node != 0 && Box_GetKind(layout, node) == BOX_ELEMENT && ops != nullptr && ops->elementControl != nullptr) {
    // Only elements with a formatKind from 25 to 28 are looked up; for others the host is not
    // asked and there is no control.
    const uint8_t kind = Box_As<ElementNodeBox>(layout, node)->formatKind;
    if (kind >= 25 && kind <= 28) control = ops->elementControl(layout->frame, node);
  }
  // Each press decides the capture anew: a press on a control captures it, and a press anywhere
  // else, node 0 included, releases it. KeyTarget then sends keys to the captured control.
  if (input->type == INPUT_POINTER_DOWN) layout->captureNode = control != 0 ? node : 0;
  if (control == 0 || ops->controlInput == nullptr) return 0;
  // A copy, so the caller's input keeps its view coordinates.
  InputEvent relative = *input;
  const ArenaHandle principal = Box_As<ElementNodeBox>(layout, node)->principalBox;
  const ArenaHandle replaced =
      principal != 0 && Box_GetKind(layout, principal) == BOX_FLOW ? Box_As<FlowBox>(layout, principal)->inlineBox : 0;
  if (replaced != 0) {
    int32_t docX = 0, docY = 0;
    Box_GetDocPosition(layout, replaced, &docX, &docY);
    const ViewRecord* view = layout->view;
    // Subtracts the box's place in the view. With the box at document (100, 400) and scroll (0,
    // 300), a view point (110, 105) becomes (10, 5). Without a replaced box the point is passed on
    // unchanged.
    relative.x -= docX - (view != nullptr ? view->scrollX : 0);
    relative.y -= docY - (view != nullptr ? view->scrollY : 0);
  }
  return ops->controlInput(layout->frame, control, &relative);
}

// The hover belongs to the window, so the old node may lie in another frame's layout; its mouseout
// is queued there and the mouseover here. Node 0 only ends the hover. The event to follow is given
// by after (0: none), and templ supplies the point and modifiers.
void Inp_SetHoveredNode(LayoutContext* layout, ArenaHandle node, ArenaHandle after, const DomEvent* templ) {
  WindowRecord* window = WindowOf(layout->frame);
  FrameRecord* hoverFrame = WindowFrame(window, INP_WINDOW_HOVER_FRAME);
  LayoutContext* oldLayout = hoverFrame != nullptr ? LayoutOf(hoverFrame) : layout;
  if (oldLayout == nullptr) oldLayout = layout;
  const bool sameFrame = oldLayout == layout;
  const ArenaHandle old = oldLayout->hoverNode;
  // Without a window there is no hover frame to compare, so the node alone decides.
  if (sameFrame && old == node && (hoverFrame == layout->frame || window == nullptr)) return;
  DomEvent base{};
  if (templ != nullptr) base = *templ;
  // The template may be an event in the middle of its dispatch, so its button, current node,
  // listener and phase must not carry over.
  base.payload[DOM_PTR_BUTTON] = INP_NO_BUTTON;
  base.currentNode = base.currentListener = 0;
  base.phase = 0;
  base.userName = nullptr;
  // Right after the current event when it lies in this frame, else at the end.
  ItemStore* store = Inp_ItemStoreOf(layout);
  ArenaHandle before = 0;
  // 0 when the current event is the last, which means the end of the queue. With the queue M, X
  // and after = M, before is X: the mouseout gives M, out, X and the mouseover M, out, over, X.
  if (after != 0 && store != nullptr) before = Tree_GetNode(&store->tree, after)->nextSibling;
  if (old != 0) {
    DomEvent out = base;
    out.kindRow = Inp_KindRow(DOM_EVENT_MOUSEOUT);
    out.flags = DOM_EVENT_BUBBLES | DOM_EVENT_CANCELABLE;
    out.target = old;
    // A node handle means something only in its own layout, so across frames the related node is
    // 0. For the same reason the position, which is in this frame's queue, is not used for another
    // frame's mouseout.
    out.payload[DOM_PTR_RELATED] = sameFrame ? node : 0;
    Inp_QueueDocEvent(oldLayout, &out, sameFrame ? before : 0);
  }
  // Needed when the old node is in another frame, whose layout would otherwise go on naming a
  // hovered node.
  oldLayout->hoverNode = 0;
  if (node != 0) {
    DomEvent over = base;
    over.kindRow = Inp_KindRow(DOM_EVENT_MOUSEOVER);
    over.flags = DOM_EVENT_BUBBLES | DOM_EVENT_CANCELABLE;
    over.target = node;
    over.payload[DOM_PTR_RELATED] = sameFrame ? old : 0;
    // Put before the same event as the mouseout, it follows the mouseout.
    Inp_QueueDocEvent(layout, &over, before);
  }
  layout->hoverNode = node;
  SetWindowFrame(window, INP_WINDOW_HOVER_FRAME, layout->frame);
}

// Maps the style's keyword to its index in CURSOR_NAMES. A keyword outside the table, such as
// auto, gives -1, as does a node that is no element.
int32_t Inp_GetElementCursor(LayoutContext* layout, ArenaHandle node) {
  if (node == 0 || Box_GetKind(layout, node) != BOX_ELEMENT) return -1;
  const int32_t code = Box_As<ElementNodeBox>(layout, node)->cursor;
  const char* name = Css_KeywordText(code);
  for (int32_t i = 0; i < 36; ++i) {
    if (std::strcmp(CURSOR_NAMES[i], name) == 0) return i;
  }
  return -1;
}

// Starts from 12 over text and 0 elsewhere, then climbs from the node to below the root: the
// nearest link turns it into 2. Text in a span inside a link starts at 12, passes the span and
// ends as 2. An input that named its item gets -2, the value that means no forced cursor in the
// state words.
int32_t Inp_GetDefaultCursor(LayoutContext* layout, ArenaHandle node, ArenaHandle box, int32_t explicitTarget) {
  if (box == 0) return 0;
  if (explicitTarget) return -2;
  const uint32_t kind = Box_GetKind(layout, box);
  int32_t cursor = kind == BOX_TEXT_RUN || kind == BOX_TEXT_RUN_TRANSFORMED ? 12 : 0;
  ItemStore* store = Inp_ItemStoreOf(layout);
  for (; node != 0 && node != layout->boxes.root; node = Box_ParentOf(layout, node)) {
    if (Box_GetKind(layout, node) != BOX_ELEMENT) continue;
    const ArenaHandle item = Box_As<ElementNodeBox>(layout, node)->itemLink;
    const DocItem* record = store != nullptr && item != 0 ? Node_Item(store, item) : nullptr;
    if (record == nullptr) continue;
    const uint32_t flags = record->flags;
    if ((flags & ITEM_LINK_MASK) != 0 && Node_FindChildByTag(store, item, 0, BEHAVIOUR_LINK) != 0) return 2;
    // Such an item ends the climb, so a link further up has no effect on the cursor.
    if ((flags & 0x20) != 0 && (flags & 0x8000) == 0) return cursor;
  }
  return cursor;
}

void Inp_SetPointerState(LayoutContext* layout, intptr_t item, intptr_t control, int32_t forcedCursor, intptr_t extra) {
  // The control belongs to the frame's control list, which tracks it; the state keeps only whether a
  // control is hovered, since its handle does not fit the layout's 32-bit words.
  layout->state[0] = static_cast<int32_t>(item);
  layout->state[1] = control != 0 ? 1 : 0;
  layout->state[2] = forcedCursor;
  layout->state[3] = static_cast<int32_t>(extra);
  // Marks this frame as the holder of the feedback; otherwise the next Inp_ReportPointer would
  // reset the state just stored.
  SetWindowFrame(WindowOf(layout->frame), INP_WINDOW_FEEDBACK_FRAME, layout->frame);
}

void Inp_ResetHitState(LayoutContext* layout) {
  layout->state[0] = layout->state[1] = layout->state[3] = 0;
  // Not 0, because 0 is a cursor number and would be reported as a forced cursor.
  layout->state[2] = -2;
}

void Inp_ReportPointer(LayoutContext* layout, ArenaHandle target, ArenaHandle box, const InputEvent* input,
                       const DomEvent* /*event*/) {
  if (Pref(layout, INP_PREF_POINTER_FEEDBACK, 1) == 0) return;
  ArenaHandle item = 0;
  Inp_GetControlBox(layout, target, &item);
  if (item == 0) item = static_cast<ArenaHandle>(input->targetItem);
  WindowRecord* window = WindowOf(layout->frame);
  FrameRecord* feedback = WindowFrame(window, INP_WINDOW_FEEDBACK_FRAME);
  // The stored state holds only for the same frame and item, and a hovered control's state ends at
  // the next report. It is dropped before the cursor is chosen, so a forced cursor does not
  // outlast what it was set for.
  if (feedback != layout->frame || static_cast<ArenaHandle>(layout->state[0]) != item || layout->state[1] != 0) {
    if (feedback != nullptr && feedback != layout->frame) {
      // The frame that held the feedback is reset as well, so that it does not find stale state
      // when the pointer returns.
      if (LayoutContext* other = LayoutOf(feedback)) Inp_ResetHitState(other);
    }
    SetWindowFrame(window, INP_WINDOW_FEEDBACK_FRAME, layout->frame);
    Inp_ResetHitState(layout);
    layout->state[0] = static_cast<int32_t>(input->targetItem);
  }
  PointerReport report{};
  // -1 means that the element sets no cursor from the table or that nothing was hit; defaultCursor
  // is filled in either way.
  report.cursor = box != 0 ? Inp_GetElementCursor(layout, target) : -1;
  if (layout->state[2] != -2) {
    report.defaultCursor = layout->state[2];
  } else {
    // The browser's cursor callback answers when it has one (navigation watches the node under the
    // pointer there).
    const intptr_t callback = BrowserWord(layout->frame, NAV_WORD_CURSOR);
    // The callback gets the same arguments as the built-in choice, plus -2, and its answer is used
    // unchanged. The cast relies on the browser word holding a NavCursorFn.
    report.defaultCursor = callback != 0 ? reinterpret_cast<NavCursorFn>(callback)(layout, target, box,
                                                                                   input->targetItem != 0, -2)
                                         : Inp_GetDefaultCursor(layout, target, box, input->targetItem != 0);
  }
  report.optionIndex = input->optionIndex;
  report.optionHandle = input->optionHandle;
  SendCursorReport(layout->frame, &report);
}
