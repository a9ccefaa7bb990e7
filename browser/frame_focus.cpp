// Frame focus and activation: focus changes with their "change", "blur" and "focus" events, the
// host's view activation, the active frame, and the frame searches of key navigation.
#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/host_api.h"
#include "paint/nav/nav_host.h"
#include "paint/forms/form_model.h"
#include "paint/input/hit_targets.h"
#include "paint/painter/selection.h"
#include "paint/view/view_record.h"

namespace {

// A null frame counts as not in navigation mode, so callers can ask about an earlier focus frame
// that may be missing.
bool NavigationMode(FrameRecord* frame) { return frame != nullptr && View_NavigationMode(&frame->view) != 0; }

// A node fits its frame's mode: elements in the normal mode, other items in navigation mode.
bool Fits(FrameRecord* frame, void* node) {
  // Nothing to check means a fit. A null node therefore passes in either mode, which is how
  // removing the focus gets through Frm_ChangeFocus.
  if (frame == nullptr || node == nullptr) return true;
  const bool element = Node_ItemKind(frame, node) == ITEM_KIND_ELEMENT;
  return NavigationMode(frame) ? !element : element;
}

// Each mode keeps its current item in its own place, so the frame's mode at the time of the call
// decides which one is read.
void* FocusedOf(FrameRecord* frame) {
  if (frame == nullptr) return nullptr;
  return NavigationMode(frame) ? View_GetNavItem(&frame->view) : frame->focusedNode;
}

// The content type is tested for a negative value before it is used to look up the MIME flags.
bool IsWml(FrameRecord* frame) {
  if (frame == nullptr || frame->currentLoad == nullptr || frame->window == nullptr) return false;
  const int32_t type = Req_GetContentType(frame->currentLoad);
  return type >= 0 && Mime_GetFlags(&frame->window->browser->mime, type, MIME_CLASS_WML) != 0;
}

// The child indexes of the frameset holders from the frame up to the top frame.
void UpdateChildIndexes(FrameRecord* frame) {
  for (FrameRecord* f = frame; f != nullptr && f->parent != nullptr; f = f->parent) {
    // A parent that is no frameset holder keeps its childIndex, but the walk goes on, because a
    // holder may sit further up. For the third child of a holder the count below passes two
    // siblings and stores 2.
    if ((f->parent->flags & FRAME_FRAMESET_HOLDER) == 0) continue;
    int32_t index = 0;
    for (FrameRecord* c = f->parent->firstChild; c != nullptr && c != f; c = c->nextSibling) ++index;
    f->parent->childIndex = index;
  }
}

// The item of the element's form control in the frame's layout, 0 when the element has none.
ArenaHandle ControlItem(FrameRecord* frame, void* node) {
  // The item starts at 0 and the lookup's answer is not examined, so 0 stands for no control as
  // well as for a null frame or node.
  ArenaHandle item = 0;
  if (frame != nullptr && node != nullptr)
    Inp_GetControlBox(&frame->view.layout, static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(node)), &item);
  return item;
}

// Tells the page as a whole, through its root element, that its frame gained or lost the focus. A
// null frame, or one without a load or an open document, is passed over, so Frm_ChangeFocus can
// call this for both sides unchecked.
void RootEvent(FrameRecord* frame, int32_t kind) {
  if (frame == nullptr || frame->currentLoad == nullptr || (frame->flags & FRAME_DOC_OPEN) == 0) return;
  void* root = View_RootElement(&frame->view);
  if (root != nullptr) Inp_SendNodeEvent(frame, root, kind);
}

}  // namespace

// Passes the host both sides of a change as view contexts and control boxes. Either frame may be
// null but not both. With no new frame the old one carries the call, and the new side's context
// and control go out as 0. A node without a control box is also sent as 0.
void Win_ActivateViews(WindowRecord* window, FrameRecord* toFrame, void* toNode, FrameRecord* fromFrame,
                       void* fromNode) {
  if (toFrame == nullptr && fromFrame == nullptr) return;
  void* toControl = toFrame != nullptr && toFrame->currentLoad != nullptr && toNode != nullptr
                        ? Frm_GetControlBox(toFrame, toNode)
                        : nullptr;
  void* fromControl = fromFrame != nullptr && fromFrame->currentLoad != nullptr && fromNode != nullptr
                          ? Frm_GetControlBox(fromFrame, fromNode)
                          : nullptr;
  // A control box exists only when toFrame and toNode were both set, so this test also guards the
  // toFrame access.
  if (toControl != nullptr) Fmod_MarkActivated(&toFrame->view.layout, ControlItem(toFrame, toNode));
  Gfx_FrameActivateView(toFrame != nullptr ? toFrame : fromFrame, window->hostContext,
                        toFrame != nullptr ? toFrame->hostViewContext : 0, reinterpret_cast<intptr_t>(toControl),
                        window->hostContext, fromFrame != nullptr ? fromFrame->hostViewContext : 0,
                        reinterpret_cast<intptr_t>(fromControl));
}

void Win_ActivateViewsHook(WindowRecord* window, FrameRecord* toFrame, void* toNode, FrameRecord* fromFrame,
                           void* fromNode) {
  WindowClass* windowClass = window->windowClass;
  // The window class's callback runs in place of Win_ActivateViews, not in addition to it, so a
  // class that sets one takes over marking the control activated and calling the host.
  if (windowClass != nullptr && windowClass->activation != nullptr)
    windowClass->activation(window, toFrame, toNode, fromFrame, fromNode);
  else
    Win_ActivateViews(window, toFrame, toNode, fromFrame, fromNode);
}

// Moves the focus in a fixed order: scroll, record the item in the frame, make the frame the
// window's focus frame, blur the old node, focus the new one, activate the views, then tell the
// root elements. toFrame must be a real frame, while fromFrame and both nodes may be null. It
// commits no control value; Frm_FocusElement does that beforehand.
void Frm_ChangeFocus(WindowRecord* window, FrameRecord* toFrame, void* toNode, FrameRecord* fromFrame, void* fromNode,
                     int32_t flags, int32_t dx, int32_t dy) {
  // An old node that does not suit its frame's present mode is merely forgotten and gets no blur
  // or repaint. A new node that does not suit ends the call before anything has scrolled or
  // changed.
  if (!Fits(fromFrame, fromNode)) fromNode = nullptr;
  if (!Fits(toFrame, toNode)) return;
  // Flag 1 scrolls to the node and leaves dx and dy unused; without it a non-zero dx or dy scrolls
  // by that distance. Flag 1 with a null node scrolls nothing. Flag 2 extends either kind of
  // scroll through the surrounding frames.
  if ((flags & 0x1) != 0 && toNode != nullptr) {
    Rect rect{};
    if (Node_GetRect(toFrame, toNode, &rect)) View_ScrollRectIntoView(&toFrame->view, &rect);
    if ((flags & 0x2) != 0) {
      // The scroll goes out only as far as the active frame when the target lies inside it,
      // otherwise as far as the top frame.
      FrameRecord* outer = window->activeFrame != nullptr && Frm_IsAncestorOrSelf(window->activeFrame, toFrame)
                               ? window->activeFrame
                               : window->topFrame;
      Frm_ScrollNodeIntoView(window, outer, toFrame, toNode, 0);
    }
  } else if ((flags & 0x1) == 0 && (dx != 0 || dy != 0)) {
    if ((flags & 0x2) != 0) Frm_ScrollThroughFrames(window, toFrame, dx, dy);
    else Frm_ScrollBy(toFrame, dx, dy);
  }
  // This test comes after the scrolling, so focusing the current item again can still bring it
  // into view but raises no events.
  if (toFrame == fromFrame && toNode == fromNode) return;
  UpdateChildIndexes(toFrame);
  const bool navigation = NavigationMode(toFrame);
  if (navigation) {
    View_SetNavItem(&toFrame->view, toNode);
  } else {
    // A frame that regains the window's focus may already hold this node. Without the test its
    // previousFocusedNode would be overwritten with the current node.
    if (toFrame->focusedNode != toNode) {
      // A pending scroll belongs to the item that was focused, so it is dropped when that item
      // loses its place.
      if (toFrame->pendingFocusItem == toFrame->focusedNode) toFrame->pendingFocusItem = nullptr;
      toFrame->previousFocusedNode = toFrame->focusedNode;
      toFrame->focusedNode = toNode;
    }
    void* control = toNode != nullptr ? Frm_GetControlBox(toFrame, toNode) : nullptr;
    const ArenaHandle item = control != nullptr ? ControlItem(toFrame, toNode) : 0;
    LayoutContext* layout = &toFrame->view.layout;
    // This also runs when the frame's focused node stayed the same and only the window's focus
    // frame changes. Select controls are left out of the reset.
    if (control != nullptr && Fmod_ControlKind(layout, item) != FORM_KIND_SELECT) Fmod_ResetControl(layout, item);
  }
  // While another frame is active, a frame outside it only remembers its new item. The window's
  // focus frame stays as it is and no events or host activation follow.
  if (window->activeFrame != nullptr && !Frm_IsAncestorOrSelf(window->activeFrame, toFrame)) return;
  window->focusFrame = toFrame;
  // The count stays raised through the events, the view activation and the root events, and is
  // lowered before Gfx_FrameEndPaint. A return added in between would have to lower it too.
  toFrame->busyCount += 1;
  if (fromNode != nullptr && fromFrame != nullptr) {
    // Items of navigation mode are not elements, so they are repainted where an element would
    // receive an event. The two frames can be in different modes, so each side is judged by its
    // own.
    if (NavigationMode(fromFrame)) {
      View_RepaintNode(&fromFrame->view, fromNode);
    } else {
      Inp_SendNodeEvent(fromFrame, fromNode, DOM_EVENT_BLUR);
    }
  }
  if (toNode != nullptr) {
    if (navigation) {
      View_RepaintNode(&toFrame->view, toNode);
    } else {
      // The input routing needs no word of the change: the element that takes keys is read from
      // the frame's focused item when a key comes.
      Inp_SendNodeEvent(toFrame, toNode, DOM_EVENT_FOCUS);
    }
  }
  Win_ActivateViewsHook(window, toFrame, toNode, fromFrame, fromNode);
  // A move within one frame concerns only the two nodes; the root elements hear of it only when
  // the frame changes.
  if (toFrame != fromFrame) {
    RootEvent(fromFrame, DOM_EVENT_BLUR);
    RootEvent(toFrame, DOM_EVENT_FOCUS);
  }
  toFrame->busyCount -= 1;
  Gfx_FrameEndPaint(toFrame);
}

// Settles the old control's value first, so that its change event is sent ahead of the blur and
// focus events of Frm_ChangeFocus. The result is 1 when that control counted as changed, and says
// nothing about whether the focus moved. Without a window, a frame or a current load nothing
// happens.
int32_t Frm_FocusElement(WindowRecord* window, FrameRecord* frame, void* node, int32_t dx, int32_t dy, int32_t flags) {
  if (window == nullptr || frame == nullptr || frame->currentLoad == nullptr) return 0;
  // The old frame and item are read here because Frm_ChangeFocus overwrites both.
  FrameRecord* oldFrame = window->focusFrame;
  void* oldNode = FocusedOf(oldFrame);
  bool changed = false;
  if (oldFrame != nullptr && oldNode != nullptr && !NavigationMode(oldFrame)) {
    void* control = Frm_GetControlBox(oldFrame, oldNode);
    if (control != nullptr) {
      const ArenaHandle item = ControlItem(oldFrame, oldNode);
      LayoutContext* layout = &oldFrame->view.layout;
      // With flag 4 and a WML page in the new frame, a select is reset and counted as changed
      // without asking the form model whether its value differs.
      if (Fmod_ControlKind(layout, item) == FORM_KIND_SELECT && IsWml(frame) && (flags & 0x4) != 0) {
        Fmod_ResetControl(layout, item);
        changed = true;
      } else if (!(oldFrame == frame && oldNode == node)) {
        // Commits only when the focus really leaves the element; focusing the same element again
        // keeps the edit open.
        changed = Fmod_CommitChange(layout, item) != 0;
      }
      if (changed) Inp_SendNodeEvent(oldFrame, oldNode, DOM_EVENT_CHANGE);
    }
  }
  Frm_ChangeFocus(window, frame, node, oldFrame, oldNode, flags, dx, dy);
  // Activation follows only when the old control changed. With flags 12 (4 and 8), an enabled
  // control is activated with a click, an element without a control gets a plain click event, and
  // a disabled control gets nothing. With flag 4 alone an element without a control gets nothing
  // either.
  if (changed && node != nullptr && (flags & 0x4) != 0) {
    void* control = Frm_GetControlBox(frame, node);
    if (control != nullptr && !Fmod_IsDisabled(&frame->view.layout, ControlItem(frame, node)))
      Frm_ActivateElement(frame, node, (flags & 0x8) != 0);
    else if (control == nullptr && (flags & 0x8) != 0)
      Inp_SendNodeEvent(frame, node, DOM_EVENT_CLICK);
  }
  return changed ? 1 : 0;
}

// Removes the focus only while the given node still holds it in the window's focus frame. Going
// through Frm_FocusElement with a null node lets an edited control still send its change event
// before the blur.
void Frm_ClearFocusIfNode(WindowRecord* window, FrameRecord* frame, void* node) {
  FrameRecord* focus = window->focusFrame;
  if (focus == nullptr || focus != frame || FocusedOf(focus) != node) return;
  Frm_FocusElement(window, focus, nullptr, 0, 0, 0);
}

// Makes a frame the active one, or with null ends the activation. One frame is active at a time,
// so a second request answers 0 until the first has been ended with null.
int32_t Frm_SetActiveFrame(WindowRecord* window, FrameRecord* frame) {
  // The top frame recorded as active is treated as no active frame, so it does not block the
  // request.
  if (window->activeFrame == window->topFrame) window->activeFrame = nullptr;
  if (frame != nullptr) {
    if (window->activeFrame != nullptr || frame == window->topFrame || !Frm_CanActivate(frame)) return 0;
    // Set before the frameset operation runs, and taken back if that operation answers 0.
    window->activeFrame = frame;
    // The host shows the frame's view activated inside the top view.
    if (Frm_RunFramesetOp(frame, NAV_WORD_FRAME_SHOWN_ALONE, 1) == 0) {
      window->activeFrame = nullptr;
      return 0;
    }
    window->previousActiveFrame = nullptr;
    if ((frame->flags & FRAME_INLINE) != 0) Frm_MarkItemChanged(frame, 0);
    return 1;
  }
  FrameRecord* old = window->activeFrame;
  if (old == nullptr) return 0;
  // An inline frame's item is marked with 1 here, where activation marked it with 0.
  if ((old->flags & FRAME_INLINE) != 0) Frm_MarkItemChanged(old, 1);
  window->activeFrame = nullptr;
  // The active frame is already cleared at this point, so a 0 from the operation is reported but
  // does not restore it.
  return Frm_RunFramesetOp(old, NAV_WORD_FRAME_SHOWN_ALONE, 0) != 0 ? 1 : 0;
}

// Looks upward for the nearest frame that is not merely a frameset. The top frame itself can be
// the answer: an inline frame directly in a top page yields that page, while a frame whose only
// ancestor is a frameset holder at the top yields null.
FrameRecord* Frm_FindFocusableAncestor(WindowRecord* window, FrameRecord* frame) {
  FrameRecord* start = frame != nullptr ? frame : window->focusFrame;
  if (start == nullptr || start == window->topFrame) return nullptr;
  for (FrameRecord* f = start->parent; f != nullptr && f != start; f = f->parent) {
    if ((f->flags & (FRAME_FRAMESET_HOLDER | FRAME_NESTED_FRAMESET)) == 0) return f;
    if (f == window->topFrame) return nullptr;
  }
  return nullptr;
}

// Searches the frame tree in document order with wrap-around and leaves the start frame out, so
// null means that no other frame can be activated. With children A, B and C under the top frame
// and the start at B, the order is the frames inside B, then C, then the top frame, then A.
FrameRecord* Frm_FindNextActivatable(WindowRecord* window, FrameRecord* from, int32_t skipInline) {
  FrameRecord* start = from != nullptr ? from : window->focusFrame;
  if (start == nullptr) return nullptr;
  FrameRecord* root = window->topFrame;
  if (skipInline) {
    // The search is confined to the nearest inline frame around the start, which may be the start
    // itself, so it does not wander out into the surrounding page.
    for (FrameRecord* f = start; f != nullptr; f = f->parent)
      if ((f->flags & FRAME_INLINE) != 0) {
        root = f;
        break;
      }
  }
  auto next = [&](FrameRecord* f) -> FrameRecord* {
    // Depth first under the root; with skipInline the inline frames below the root are not entered.
    FrameRecord* child = f->firstChild;
    while (skipInline && child != nullptr && (child->flags & FRAME_INLINE) != 0) child = child->nextSibling;
    if (child != nullptr && !(skipInline && f != root && (f->flags & FRAME_INLINE) != 0)) return child;
    // Climbing ends at the root before its siblings are looked at, which keeps the walk inside the
    // subtree and makes it end with null.
    while (f != nullptr && f != root) {
      FrameRecord* sibling = f->nextSibling;
      while (skipInline && sibling != nullptr && (sibling->flags & FRAME_INLINE) != 0) sibling = sibling->nextSibling;
      if (sibling != nullptr) return sibling;
      f = f->parent;
    }
    return nullptr;
  };
  // From the start to the end of the root's subtree, then from the root around to the start.
  for (FrameRecord* f = next(start); f != nullptr; f = next(f))
    if (Frm_CanActivate(f)) return f;
  // Stops on reaching the start, so when the start is the root this second pass visits nothing.
  for (FrameRecord* f = root; f != nullptr && f != start; f = next(f))
    if (Frm_CanActivate(f)) return f;
  return nullptr;
}

namespace {
int32_t FocusFrame(WindowRecord* window, FrameRecord* target) {
  if (target == nullptr) return 0;
  // The active frame has to be given up first when the target lies outside it, since
  // Frm_ChangeFocus would otherwise return before making the target the window's focus frame.
  if (window->activeFrame != nullptr && !Frm_IsAncestorOrSelf(window->activeFrame, target))
    Frm_SetActiveFrame(window, nullptr);
  // The target gets back the element it had focused itself, which may be null.
  Frm_FocusElement(window, target, target->focusedNode, 0, 0, 0);
  return 1;
}
}  // namespace

int32_t Frm_FocusParentFrame(WindowRecord* window) {
  return FocusFrame(window, Frm_FindFocusableAncestor(window, nullptr));
}

// The window's focus frame is the starting point. A null target passes through FocusFrame without
// effect and is returned as the sign that there was nowhere to go.
FrameRecord* Frm_FocusNextFrame(WindowRecord* window, int32_t skipInline) {
  FrameRecord* target = Frm_FindNextActivatable(window, nullptr, skipInline);
  FocusFrame(window, target);
  return target;
}

void Frm_MarkFocusPending(FrameRecord* frame) {
  if (frame->pendingFocusItem != nullptr || (frame->flags & FRAME_DOC_OPEN) == 0 ||
      (frame->flags & FRAME_NOTIFY_PENDING) == 0 || frame->focusedNode == nullptr)
    return;
  // Remembers the focused item while it wants a scroll. Frm_ScrollFocusIntoView later acts on it
  // only once Node_WantsScroll no longer holds and the item is still the focused one.
  if (Node_WantsScroll(frame, frame->focusedNode)) frame->pendingFocusItem = frame->focusedNode;
}

void Frm_ScrollFocusIntoView(FrameRecord* frame) {
  void* node = frame->pendingFocusItem;
  if (node == nullptr || node != frame->focusedNode || Node_WantsScroll(frame, node)) return;
  WindowRecord* window = frame->window;
  if (window == nullptr) return;
  Rect rect = {};
  // A focused image map shows its focused area: that area is what must come into view.
  ItemStore* store = Frm_EventStore(frame);
  const ArenaHandle item = store != nullptr ? Inp_NodeItem(&frame->view.layout, static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(node))) : 0;
  if (const ArenaHandle area = item != 0 ? Node_FindAreaChild(store, item) : 0; area != 0) {
    // The area takes over from the node completely: if its rectangle cannot be had, the function
    // ends without scrolling to the whole image.
    if (!Inp_GetAreaRect(frame, area, &rect)) return;
    int32_t dx = 0, dy = 0;
    View_ComputeScrollForRect(&frame->view, &rect, &dx, &dy);
    if (dx != 0 || dy != 0) Frm_ScrollBy(frame, dx, dy);
    return;
  }
  Frm_ScrollNodeIntoView(window, window->topFrame, frame, node, 1);
  if (!Node_GetRect(frame, node, &rect)) return;
  // The rectangle is in document coordinates and the repaint takes view coordinates. The offsets
  // are read after the scroll above: a node at y 500 with scrollY now 450 is repainted at y 50.
  rect.x -= frame->view.scrollX;
  rect.y -= frame->view.scrollY;
  frame->paintNesting += 1;
  View_RepaintViewRect(&frame->view, &rect);
  frame->paintNesting -= 1;
  Gfx_FrameEndPaint(frame);
}

// Shares lastFocusFrame with Win_SetSelectingFrame, so the frame set by either function is the old
// frame for the next call of the other. The old frame is refreshed while the field still names it,
// the new one after it is set.
void Win_SetHighlightFrame(WindowRecord* window, FrameRecord* frame) {
  FrameRecord* old = window->lastFocusFrame;
  if (old != nullptr && old != frame) Frm_RefreshView(old);
  window->lastFocusFrame = frame;
  if (frame != nullptr) Frm_RefreshView(frame);
}

// Clears the selection in the earlier frame and in the new one. Passing the same frame again
// clears it once, and null only clears the earlier frame's.
void Win_SetSelectingFrame(WindowRecord* window, FrameRecord* frame) {
  FrameRecord* old = window->lastFocusFrame;
  if (old != nullptr && old != frame) Sel_Clear(&old->view.layout, 1);
  window->lastFocusFrame = frame;
  if (frame != nullptr) Sel_Clear(&frame->view.layout, 1);
}

void Win_DispatchToFocusFrame(WindowRecord* window, const InputEvent* event) {
  if (window->focusFrame != nullptr) View_DispatchFrameInput(&window->focusFrame->view, event);
}

// Walks the store from the item next to fromItem, or from the matching end when there is none, to
// the first item that qualifies. Direction 2 goes backwards and any other value forwards. The
// returned item and found are separate answers: an item can come back with found 0. When null is
// returned, rect has not been written.
void* Frm_FindVisibleItem(DocItemStore* store, void* fromItem, int32_t direction, int32_t x, int32_t y,
                          intptr_t* found, Rect* rect) {
  *found = 0;
  FrameRecord* frame = store->frame;
  if (frame == nullptr) return nullptr;
  // The view is expressed in document coordinates, starting at the scroll offsets, so that it can
  // be intersected with the item rectangles.
  Rect view = {frame->view.scrollX, frame->view.scrollY, 0, 0};
  View_GetClientSize(&frame->view, &view.width, &view.height);
  const bool backwards = direction == 2;
  void* item = fromItem != nullptr ? (backwards ? Node_PrevItem(store, fromItem) : Node_NextItem(store, fromItem))
                                   : (backwards ? Node_LastItem(store) : Node_FirstItem(store));
  for (; item != nullptr; item = backwards ? Node_PrevItem(store, item) : Node_NextItem(store, item)) {
    Rect r = {};
    if (!Node_FrameItemRect(store, item, &r) || !Gfx_RectIntersect(&r, &view, nullptr)) continue;
    const int32_t kind = Node_ItemKind(frame, item);
    // Items of other kinds, and those whose image resource is not loaded yet, are passed over even
    // when visible.
    if ((kind != 0 && kind != 1) || !Rgeo_IsItemLoaded(store, Node_ItemImageResource(store, item))) continue;
    // Without a start item any visible item counts as found; from one, only an item whose shown
    // control holds the point.
    // The items are named by their elements' layout nodes; the form model asks for the item.
    LayoutContext* layout = &frame->view.layout;
    const ArenaHandle control = Inp_NodeItem(layout, static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(item)));
    *found = fromItem == nullptr || (Fmod_IsControlShown(layout, control) && Inp_HitViewRect(&frame->view, &r, x, y)) ? 1 : 0;
    *rect = r;
    return item;
  }
  return nullptr;
}

// Collects the start item and its possible successors in each searched direction. The record is
// reset first, so after an early return its frame is null and only startItem carries the caller's
// node.
void Frm_FindFocusCandidates(WindowRecord* window, FocusCandidateRecord* record, void* node, int32_t x, int32_t y) {
  *record = {};
  record->startItem = node;
  FrameRecord* frame = window != nullptr ? window->focusFrame : nullptr;
  if (frame == nullptr) return;
  DocItemStore* store = frame->itemStore;
  if (store == nullptr || !Sub_StoreRunning(store) || !View_IsLaidOut(&frame->view)) return;
  record->frame = frame;
  // A node that does not suit the frame's mode is replaced by the frame's current item, which may
  // itself be null. The searches then begin without a start.
  void* start = node != nullptr && Fits(frame, node) ? node : FocusedOf(frame);
  record->startItem = start;
  if (start != nullptr) record->startScroll = Node_ScrollIntoView(store, start, x, y, &record->startRect);
  auto search = [&](int32_t direction) {
    // The direction doubles as the index into the record's arrays, so each search fills its own
    // slot and the order of the calls does not matter.
    const auto d = static_cast<size_t>(direction);
    if (NavigationMode(frame))
      record->candidates[d] =
          Frm_FindVisibleItem(store, start, direction, x, y, &record->searchWords[d], &record->candidateRects[d]);
    else
      record->candidates[d] =
          Node_ItemAtPoint(store, start, direction, x, y, &record->searchWords[d], &record->candidateRects[d]);
  };
  search(2);
  search(3);
  // Directions 0 and 1 are searched only in the normal mode and with bit 4 of the navigation
  // preference set; otherwise their slots keep the reset values.
  if (!NavigationMode(frame) && (window->browser->prefs.values[PREF_NAV_OPTIONS] & 0x4) != 0) {
    search(0);
    search(1);
  }
}
