// Control events: builders, the two dispatch paths and the target lookups.
#include "paint/controls/control_events.h"

#include "paint/controls/content_view.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/host_calls.h"

namespace {

// Writes only kind and target. The args keep whatever the event already held, so a builder that
// skips a slot leaves the old value there.
void Make(ControlEvent* event, int32_t kind, CtlHandle target) {
  event->kind = kind;
  event->target = reinterpret_cast<intptr_t>(target);
}

// The shared layout of the press-like kinds: x, y, button, flags and two extras in args 0 to 5, so
// handlers for down, up, click and context menu find each value at the same index.
void MakePress(ControlEvent* event, int32_t kind, CtlHandle target, intptr_t x, intptr_t y, intptr_t button,
               intptr_t flags, intptr_t extra1, intptr_t extra2) {
  Make(event, kind, target);
  event->args[0] = x;
  event->args[1] = y;
  event->args[2] = button;
  event->args[3] = flags;
  event->args[4] = extra1;
  event->args[5] = extra2;
}

// Key events fill args 0 to 3 only; 4 and 5 stay as they were.
void MakeKey(ControlEvent* event, int32_t kind, CtlHandle target, intptr_t key, intptr_t k1, intptr_t k2,
             intptr_t k3) {
  Make(event, kind, target);
  event->args[0] = key;
  event->args[1] = k1;
  event->args[2] = k2;
  event->args[3] = k3;
}

CtlHandle TargetOf(const ControlEvent* event) { return reinterpret_cast<CtlHandle>(event->target); }

// Answers 0, the same as "not handled", for a null control or a kind outside the table, so callers
// need no check of their own. The slot itself is called without a null test, so a class must have
// a handler in every event slot before its controls receive events.
int32_t RunHandler(CtlHandle control, ControlEvent* event) {
  if (control == nullptr || event->kind < 0 || event->kind >= CTL_EV_KIND_COUNT) return 0;
  // The block is read unpinned, which holds because the record is used only to fetch the handler.
  // The handler may allocate and move the block, so nothing may read record after the call.
  const ControlRecord* record = static_cast<const ControlRecord*>(control->block);
  return record->cls->ops.onEvent[event->kind](control, event);
}

}  // namespace

void Ctl_MakeKeyDownEvent(ControlEvent* event, CtlHandle target, intptr_t key, intptr_t k1, intptr_t k2,
                          intptr_t k3) {
  MakeKey(event, CTL_EV_KEY_DOWN, target, key, k1, k2, k3);
}
void Ctl_MakeKeyUpEvent(ControlEvent* event, CtlHandle target, intptr_t key, intptr_t k1, intptr_t k2, intptr_t k3) {
  MakeKey(event, CTL_EV_KEY_UP, target, key, k1, k2, k3);
}
// Args 2 and 4 are not written. Flags and extra still go to 3 and 5, the places they have in a
// press event.
void Ctl_MakePointerMoveEvent(ControlEvent* event, CtlHandle target, intptr_t x, intptr_t y, intptr_t flags,
                              intptr_t extra) {
  Make(event, CTL_EV_POINTER_MOVE, target);
  event->args[0] = x;
  event->args[1] = y;
  event->args[3] = flags;
  event->args[5] = extra;
}
void Ctl_MakePointerDownEvent(ControlEvent* event, CtlHandle target, intptr_t x, intptr_t y, intptr_t button,
                              intptr_t flags, intptr_t extra1, intptr_t extra2) {
  MakePress(event, CTL_EV_POINTER_DOWN, target, x, y, button, flags, extra1, extra2);
}
void Ctl_MakePointerUpEvent(ControlEvent* event, CtlHandle target, intptr_t x, intptr_t y, intptr_t button,
                            intptr_t flags, intptr_t extra1, intptr_t extra2) {
  MakePress(event, CTL_EV_POINTER_UP, target, x, y, button, flags, extra1, extra2);
}
void Ctl_MakeClickEvent(ControlEvent* event, CtlHandle target, intptr_t x, intptr_t y, intptr_t button,
                        intptr_t flags, intptr_t extra1, intptr_t extra2) {
  MakePress(event, CTL_EV_CLICK, target, x, y, button, flags, extra1, extra2);
}
void Ctl_MakeContextMenuEvent(ControlEvent* event, CtlHandle target, intptr_t x, intptr_t y, intptr_t button,
                              intptr_t flags, intptr_t extra1, intptr_t extra2) {
  MakePress(event, CTL_EV_CONTEXT_MENU, target, x, y, button, flags, extra1, extra2);
}
// There is one extra only and it goes to args[5]; args[4] is left unwritten.
void Ctl_MakeDoubleClickEvent(ControlEvent* event, CtlHandle target, intptr_t x, intptr_t y, intptr_t button,
                              intptr_t flags, intptr_t extra) {
  Make(event, CTL_EV_DOUBLE_CLICK, target);
  event->args[0] = x;
  event->args[1] = y;
  event->args[2] = button;
  event->args[3] = flags;
  event->args[5] = extra;
}
void Ctl_MakePointerEnterEvent(ControlEvent* event, CtlHandle target) { Make(event, CTL_EV_POINTER_ENTER, target); }
void Ctl_MakePointerLeaveEvent(ControlEvent* event, CtlHandle target) { Make(event, CTL_EV_POINTER_LEAVE, target); }
void Ctl_CopyEvent(ControlEvent* destination, const ControlEvent* source) { *destination = *source; }

// Runs the handler of the event's own target, then brings the screen up to date if the event was
// handled. An unhandled event returns at once with no update or paint; a null target leaves by the
// same path, before its root is asked for.
int32_t Ctl_DispatchEvent(ControlEvent* event) {
  CtlHandle target = TargetOf(event);
  const int32_t result = RunHandler(target, event);
  if (result == 0) return 0;
  // Enter and leave return the handler's result without the view update and paint below.
  if (event->kind == CTL_EV_POINTER_ENTER || event->kind == CTL_EV_POINTER_LEAVE) return result;
  ControlRoot* root = Ctl_GetRoot(target);
  const int32_t index = Ctl_GetClassIndex(target);
  // Picks the view to update: a content view or view group is its own, and any class from 4 up
  // uses its parent. A button (class 7) thus updates the view that contains it. The base classes
  // give null and skip the update, but the root's dirty areas are still painted.
  CtlHandle view = index == CTL_CLASS_CONTENT_VIEW || index == CTL_CLASS_VIEW_GROUP ? target
                   : index >= CTL_CLASS_DIVIDER                                    ? Ctl_GetParent(target)
                                                                                   : nullptr;
  if (view != nullptr) ViewHost_UpdateView(view);
  View_PaintDirty(root);
  return result;
}

// Runs the handler of the given control, which may differ from event->target; the target is left
// unchanged. Unlike Ctl_DispatchEvent it neither updates a view nor paints, so that is left to the
// caller.
int32_t Ctl_SendEvent(ControlEvent* event, CtlHandle control) { return RunHandler(control, event); }

// Kind 0 holds a window and kinds 1 to 3 a frame, which is first resolved to its window. Another
// kind, or a frame without a window, gives null.
ControlRoot* Ctl_GetTargetRoot(const InputTarget* target) {
  WindowRecord* window = nullptr;
  switch (target->kind) {
    case 0:
      window = reinterpret_cast<WindowRecord*>(target->target);
      break;
    case 1:
    case 2:
    case 3:
      window = CtlBrowser_Ask(&ControlBrowserOps::frameWindow, static_cast<WindowRecord*>(nullptr),
                              reinterpret_cast<FrameRecord*>(target->target));
      break;
    default:
      return nullptr;
  }
  if (window == nullptr) return nullptr;
  return CtlBrowser_Ask(&ControlBrowserOps::windowRoot, static_cast<ControlRoot*>(nullptr), window);
}

// Focus is kept per root, so a frame target answers with the focused control of its whole window,
// which may lie outside that frame.
CtlHandle Ctl_GetTargetFocus(const InputTarget* target) {
  ControlRoot* root = Ctl_GetTargetRoot(target);
  return root != nullptr ? root->focusedControl : nullptr;
}

CtlHandle Ctl_GetTargetCurrent(const InputTarget* target) {
  ControlRoot* root = Ctl_GetTargetRoot(target);
  return root != nullptr ? root->current : nullptr;
}

// Finds the control at a point by resolving the target to a frame, then to that frame's view. The
// point goes to View_HitTest unconverted, so it must already be in the coordinates that call
// expects.
CtlHandle Ctl_HitTestTarget(const InputTarget* target, int32_t x, int32_t y) {
  FrameRecord* frame = nullptr;
  WindowRecord* window = nullptr;
  switch (target->kind) {
    case 0:
      window = reinterpret_cast<WindowRecord*>(target->target);
      frame = CtlBrowser_Ask(&ControlBrowserOps::windowTopFrame, static_cast<FrameRecord*>(nullptr), window);
      break;
    case 1:
    case 2:
    case 3:
      frame = reinterpret_cast<FrameRecord*>(target->target);
      window = CtlBrowser_Ask(&ControlBrowserOps::frameWindow, static_cast<WindowRecord*>(nullptr), frame);
      break;
    default:
      return nullptr;
  }
  if (window == nullptr || frame == nullptr) return nullptr;
  // An override frame of the window replaces the frame found above, even when the target named a
  // frame itself.
  FrameRecord* second = CtlBrowser_Ask(&ControlBrowserOps::windowOverrideFrame, static_cast<FrameRecord*>(nullptr),
                                       window);
  if (second != nullptr) frame = second;
  CtlHandle view = CtlBrowser_Ask(&ControlBrowserOps::frameView, static_cast<CtlHandle>(nullptr), frame);
  return view != nullptr ? View_HitTest(view, x, y) : nullptr;
}
