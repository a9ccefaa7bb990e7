// The view host's control-tree bodies: a window's top view and frame containers, subviews, frame
// pairs and child views, the document's form controls, focus and the pointer shape, and the routing
// of key and pointer input to the control under the pointer or to the engine.
#include <cstring>

#include "browser/browser.h"
#include "browser/frames.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_classes.h"
#include "paint/controls/control_events.h"
#include "paint/controls/drop_down.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/zoom.h"
#include "paint/controls/view_group.h"
#include "markup/tree/doc_tree.h"
#include "paint/forms/form_doc_ops.h"
#include "paint/forms/form_model.h"
#include "markup/items/item_store.h"
#include "paint/input/hit_targets.h"
#include "paint/input/input_dispatch.h"
#include "shell/view_host.h"

namespace {

// Turns words passed by the engine into work on a window's tree of views and controls, and feeds
// input back the other way. Creation calls make a control under its parent, then enter it in the
// list of a content view or view group; when the target or list step fails, they release the
// control and answer 0 or null. Handles cross the interface as plain words, with 0 for no control.
// The tree's root holds the state the calls share: focus, hover, capture, popup, override and
// zoom. A pointer or key event is resolved against that root first, and goes to a control, to a
// nested view's frame, or on to the engine.
CtlHandle H(intptr_t word) { return reinterpret_cast<CtlHandle>(word); }
intptr_t W(CtlHandle control) { return reinterpret_cast<intptr_t>(control); }

// Accepts null and answers false for it, so callers can pass an unchecked handle or a parent that
// may be missing straight in.
bool IsContentView(CtlHandle control) {
  return control != nullptr && Ctl_GetClassIndex(control) == CTL_CLASS_CONTENT_VIEW;
}

// The first class-data word, as the text, drop-down and file classes keep their active bit.
uint32_t DataWord0(CtlHandle control) {
  uint32_t word = 0;
  // The class data is raw memory, so the word is copied out rather than read through a cast
  // pointer, which keeps clear of alignment and aliasing rules. The control's data must be at
  // least four bytes long.
  std::memcpy(&word, Ctl_GetData(control), sizeof word);
  return word;
}
void SetDataWord0(CtlHandle control, uint32_t word) { std::memcpy(Ctl_GetData(control), &word, sizeof word); }

// A class-2 view under the parent, of the kind, with the parent's slot and host.
CtlHandle NewSubview(CtlHandle parent, uint32_t kind) {
  // The new view belongs to the parent's root but is in no child list yet. The caller enters it in
  // a content view or view group, and must release it if that fails.
  CtlHandle view = Ctl_New(Ctl_GetRoot(parent), CTL_CLASS_CONTENT_VIEW);
  if (view == nullptr) return nullptr;
  Ctl_SetDataWord0(view, static_cast<int32_t>(kind));
  // Only a content view has a slot to pass on. A view made under a view group keeps the slot it
  // was created with until the caller sets one, as Vhost_CreateFramePair does.
  if (IsContentView(parent)) View_SetViewSlot(view, View_GetViewSlot(parent));
  Ctl_SetParent(view, parent);
  View_SetContentScroll(view, view);
  return view;
}

// Whether the control is one createFormControl makes.
bool IsFormControlClass(int32_t index) {
  // This is a range test, so it depends on the order of the class constants: a class added between
  // the button and the file select counts as a form control here, and Vhost_ReleaseFormControl
  // will then release it.
  return index == CTL_CLASS_SCROLL_BAR || (index >= CTL_CLASS_BUTTON && index <= CTL_CLASS_FILE_SELECT);
}

// The view's window, the frame shown by the view of the target, for pointer injection.
FrameRecord* FrameOfView(CtlHandle view) { return IsContentView(view) ? View_GetShownFrame(view) : nullptr; }

// Hands the event to the engine call for its kind. The argument lists differ: a double click drops
// c, and a move drops both the button and c. An unknown kind does nothing.
void InjectPointer(int32_t kind, const InputTarget* target, intptr_t x, intptr_t y, intptr_t button, intptr_t a,
                   intptr_t b, intptr_t c) {
  switch (kind) {
    case CTL_EV_POINTER_DOWN: CTL_BROWSER_CALL(injectPointerDown, target, x, y, button, a, b, c); break;
    case CTL_EV_POINTER_UP: CTL_BROWSER_CALL(injectPointerUp, target, x, y, button, a, b, c); break;
    case CTL_EV_CLICK: CTL_BROWSER_CALL(injectClick, target, x, y, button, a, b, c); break;
    case CTL_EV_DOUBLE_CLICK: CTL_BROWSER_CALL(injectDoubleClick, target, x, y, button, a, b); break;
    case CTL_EV_CONTEXT_MENU: CTL_BROWSER_CALL(injectContextMenu, target, x, y, button, a, b, c); break;
    case CTL_EV_POINTER_MOVE: CTL_BROWSER_CALL(injectPointerMove, target, x, y, a, b); break;
    default: break;
  }
}

// Builds the same event for a control instead of the engine, with the same dropped arguments.
// Unlike InjectPointer, a kind that isn't listed becomes a pointer move, so callers should pass
// only the listed kinds.
void MakePointerEvent(int32_t kind, ControlEvent* event, CtlHandle control, intptr_t x, intptr_t y, intptr_t button,
                      intptr_t a, intptr_t b, intptr_t c) {
  switch (kind) {
    case CTL_EV_POINTER_DOWN: Ctl_MakePointerDownEvent(event, control, x, y, button, a, b, c); break;
    case CTL_EV_POINTER_UP: Ctl_MakePointerUpEvent(event, control, x, y, button, a, b, c); break;
    case CTL_EV_CLICK: Ctl_MakeClickEvent(event, control, x, y, button, a, b, c); break;
    case CTL_EV_DOUBLE_CLICK: Ctl_MakeDoubleClickEvent(event, control, x, y, button, a, b); break;
    case CTL_EV_CONTEXT_MENU: Ctl_MakeContextMenuEvent(event, control, x, y, button, a, b, c); break;
    default: Ctl_MakePointerMoveEvent(event, control, x, y, a, b); break;
  }
}

// Steps 1-5 of the pointer routing; move events come here after their hover tracking.
void RoutePointer(int32_t kind, const InputTarget* target, int32_t x, int32_t y, intptr_t button, intptr_t a,
                  intptr_t b, intptr_t c) {
  // Without a control root there is nothing to hit, so the engine gets the event with its target
  // and coordinates untouched.
  ControlRoot* root = Ctl_GetTargetRoot(target);
  if (root == nullptr) {
    InjectPointer(kind, target, x, y, button, a, b, c);
    return;
  }
  // Two pairs of coordinates live on from here. The unzoomed ux and uy serve hit testing and
  // control events, while the original x and y are kept for the engine call at the end, which
  // takes the point as it came in.
  int32_t ux = x, uy = y;
  View_UnzoomPoint(root, &ux, &uy);
  CtlHandle view = nullptr, control = nullptr;
  int32_t overView = Vhost_HitTarget(target, ux, uy, &view, &control);
  // A disabled control is routed as the empty space of its view.
  if (control != nullptr && Ctl_IsDisabled(control) != 0)
    overView = view != nullptr && View_IsView(view) != 0 && Vhost_HostViewOf(view) != view ? 1 : 0;
  ControlEvent event{};
  // An enabled control takes the event alone: the engine is not told from here. A disabled one
  // falls through, and overView was worked out again above because Vhost_HitTarget answers 0 for
  // any control it finds, even one inside a nested view.
  if (control != nullptr && Ctl_IsDisabled(control) == 0) {
    int32_t lx = ux, ly = uy;
    CtlHandle parent = Ctl_GetParent(control);
    // The point goes into the parent's coordinates, then loses the control's own origin. If the
    // parent point is (52, 37) and the control's rect starts at (40, 30), the control sees (12,
    // 7).
    if (parent != nullptr) View_ClientPointToControl(parent, &lx, &ly);
    Rect at;
    Ctl_GetRect(control, &at);
    MakePointerEvent(kind, &event, control, lx - at.x, ly - at.y, button, a, b, c);
    Ctl_DispatchEvent(&event);
    return;
  }
  // Reached for a view other than its host view. The engine is told first, with the view's own
  // frame as target, and then the view gets the same event; both use the view's coordinates.
  if (overView != 0 && view != nullptr) {
    int32_t lx = ux, ly = uy;
    View_ClientPointToControl(view, &lx, &ly);
    InputTarget frameTarget{};
    Ctl_GetInputTarget(view, &frameTarget);
    // A view with a host window gets no input target in Vhost_BindFrame, so an empty target is
    // filled here from the frame the view shows. A view with neither leaves it empty.
    if (frameTarget.kind == 0 && frameTarget.target == 0) {
      if (FrameRecord* frame = FrameOfView(view)) Gfx_InitTargetHandle(&frameTarget, frame);
    }
    InjectPointer(kind, &frameTarget, lx, ly, button, a, b, c);
    MakePointerEvent(kind, &event, view, lx, ly, button, a, b, c);
    Ctl_DispatchEvent(&event);
    return;
  }
  // What remains is the host view itself or no view at all. The engine gets the incoming target
  // and point, and a host view also gets the event in unzoomed coordinates.
  InjectPointer(kind, target, x, y, button, a, b, c);
  if (view != nullptr) {
    MakePointerEvent(kind, &event, view, ux, uy, button, a, b, c);
    Ctl_DispatchEvent(&event);
  }
}

// Offers a key to its possible takers in a fixed order: the edit box (key down only), the active
// focused control, the frame of a focused embedded view, and at last the engine with the window's
// target. The first that takes it ends the search.
void RouteKey(bool down, const InputTarget* target, intptr_t key, intptr_t a, intptr_t b, intptr_t c) {
  ControlRoot* root = Ctl_GetTargetRoot(target);
  CtlHandle focused = root != nullptr ? View_GetFocusedControl(root) : nullptr;
  // The player's edit box over the focused control would hold the keyboard focus: it sees the key
  // down first (key presses carry the character).
  if (down && focused != nullptr && Vhost_EditKey(focused, key, a, b) != 0) return;
  // Focus alone isn't enough, the control must also be active. Vhost_IsControlActive answers 0 for
  // buttons, check boxes and scroll bars, so their keys go on to the engine. Tab in a text box is
  // let through as well, so the engine sees it instead of the control.
  if (focused != nullptr && Vhost_IsControlActive(focused) != 0 &&
      !(key == VHOST_KEY_TAB && Ctl_GetClassIndex(focused) == CTL_CLASS_TEXT_BOX)) {
    ControlEvent event{};
    if (down)
      Ctl_MakeKeyDownEvent(&event, focused, key, a, b, c);
    else
      Ctl_MakeKeyUpEvent(&event, focused, key, a, b, c);
    Ctl_DispatchEvent(&event);
    return;
  }
  // An embedded view has an input target of its own, so its keys are injected there and not into
  // the window that contains it.
  if (focused != nullptr && IsContentView(focused) && Ctl_GetClassKind(focused) == VIEW_KIND_EMBEDDED) {
    InputTarget inner{};
    Ctl_GetInputTarget(focused, &inner);
    if (down)
      CTL_BROWSER_CALL(injectKeyDown, &inner, key, a, b, c);
    else
      CTL_BROWSER_CALL(injectKeyUp, &inner, key, a, b, c);
    return;
  }
  // Declared outside the test because target may point at it until the injection below is done. A
  // non-zero answer from Vhost_EditClosingTarget redirects this one key to the target it filled
  // in.
  InputTarget field{};
  if (Vhost_EditClosingTarget(down ? 1 : 0, key, a, &field) != 0) target = &field;
  if (down)
    CTL_BROWSER_CALL(injectKeyDown, target, key, a, b, c);
  else
    CTL_BROWSER_CALL(injectKeyUp, target, key, a, b, c);
}

}  // namespace

// ---- Window and frame set-up ----

intptr_t Vhost_CreateWindowView(intptr_t nativeWindow, WindowRecord* window, int32_t slot) {
  // The window's glue points at a place that holds the root pointer, so both levels are checked
  // before use. A window whose root isn't set yet gets no view.
  if (window == nullptr || window->controlGlue == nullptr) return 0;
  ControlRoot* root = *static_cast<ControlRoot**>(window->controlGlue);
  if (root == nullptr) return 0;
  CtlHandle view = Ctl_New(root, CTL_CLASS_CONTENT_VIEW);
  if (view == nullptr) return 0;
  // The native window is stored before the client size is asked for below, since that call is
  // given only the view and not the window.
  Ctl_SetHostWindow(view, nativeWindow);
  Ctl_SetDataWord0(view, static_cast<int32_t>(VIEW_KIND_TOP));
  View_SetViewSlot(view, static_cast<uint32_t>(slot));
  View_SetContentScroll(view, view);
  int32_t w = 0, h = 0;
  Vhost_GetWindowClientSize(view, &w, &h);
  const Rect bounds{0, 0, w, h};
  View_SetBounds(view, &bounds);
  Ctl_SetStateDeep(view, 1);
  // The first view made for a root stays its top view and later ones don't replace it. The pointer
  // control, by contrast, moves under the newest view each time.
  if (View_GetTopView(root) == nullptr) View_SetTopView(root, view);
  if (CtlHandle pointer = View_GetPointerControl(root)) Ctl_SetParent(pointer, view);
  return W(view);
}

// Makes a view group under the given view. A native handle of 0 is accepted, and
// Vhost_CreateFramePair uses it for a container without a window of its own.
intptr_t Vhost_CreateFrameContainer(intptr_t nativeHandle, intptr_t view) {
  CtlHandle parent = H(view);
  if (parent == nullptr) return 0;
  CtlHandle container = Ctl_New(Ctl_GetRoot(parent), CTL_CLASS_VIEW_GROUP);
  if (container == nullptr) return 0;
  Ctl_SetHostWindow(container, nativeHandle);
  Ctl_SetParent(container, parent);
  // The container's first word is its view, a pointer: the group keeps it whole.
  ViewGroup_SetValue(container, view);
  return W(container);
}

// Records the frame in the view, then takes one of two ways: a view with a host window notifies
// the drawing port and keeps its input target, while a windowless one gets a target built from the
// frame. A null frame, or a target that can't be built, leaves the old target in place, and the
// answer is still 1.
intptr_t Vhost_BindFrame(intptr_t v, FrameRecord* frame) {
  CtlHandle view = H(v);
  if (!IsContentView(view)) return 0;
  View_SetShownFrame(view, frame);
  if (Ctl_GetHostWindow(view) != 0) {
    ControlRegistry* registry = Ctl_GetRegistry(view);
    // The remainder keeps the slot inside the table, whatever number was stored in the view.
    GdiPort* port = registry != nullptr ? registry->ownerTables[View_GetViewSlot(view) % CTL_VIEW_SLOTS] : nullptr;
    if (port != nullptr && port->nothing17 != nullptr) port->nothing17(static_cast<OsWindow>(Ctl_GetHostWindow(view)));
    return 1;
  }
  InputTarget target{};
  if (frame != nullptr && Gfx_InitTargetHandle(&target, frame) != 0) Ctl_SetInputTarget(view, &target);
  return 1;
}

// ---- Subviews ----

intptr_t Vhost_CreateSubview(intptr_t, intptr_t list, intptr_t view, intptr_t flagWord, intptr_t outSubview) {
  auto* out = reinterpret_cast<intptr_t*>(outSubview);
  auto* flag = reinterpret_cast<intptr_t*>(flagWord);
  // The out word is cleared before anything can fail, so a caller that ignores the answer finds 0
  // there and not an old handle.
  if (out != nullptr) *out = 0;
  CtlHandle parent = H(view);
  if (parent == nullptr) {
    if (flag != nullptr) *flag = 0;
    return 0;
  }
  // The key word asks for an inline view when it is non-zero; this host keeps no keys (0 back).
  CtlHandle sub = NewSubview(parent, flag != nullptr && *flag != 0 ? VIEW_KIND_INLINE : VIEW_KIND_FRAMESET);
  if (flag != nullptr) *flag = 0;
  if (sub == nullptr) return 0;
  ControlRoot* root = Ctl_GetRoot(parent);
  // A parent that gets a subview gives up being the focused view. This happens before the subview
  // is listed and isn't undone if listing fails.
  if (View_GetFocusedView(root) == parent) View_SetFocusedView(root, nullptr);
  // The list decides only where the subview is entered; its parent is the given view in either
  // case. With a list word of 0, the parent lists it too.
  CtlHandle listView = list != 0 ? H(list) : parent;
  if (IsContentView(listView) && View_AddChildControl(listView, sub) == 0) {
    Ctl_Release(sub);
    return 0;
  }
  // A frame's view group collects the content views made for the frame, in creation order.
  if (listView != nullptr && Ctl_GetClassIndex(listView) == CTL_CLASS_VIEW_GROUP &&
      ViewGroup_AddMember(listView, sub) == 0) {
    Ctl_Release(sub);
    return 0;
  }
  if (out != nullptr) *out = W(sub);
  return 1;
}

intptr_t Vhost_SetSubviewGrid(intptr_t, intptr_t, intptr_t view, intptr_t grid, intptr_t, intptr_t children) {
  CtlHandle v = H(view);
  if (!IsContentView(v) || grid == 0) return 0;
  // The child array is read as control handles in the order the grid expects them. Geometry is
  // worked out only after the frameset is built, from the view's present size, and then the whole
  // view is redrawn.
  if (!View_BuildFrameset(v, reinterpret_cast<const FramesetSpec*>(grid), reinterpret_cast<const CtlHandle*>(children)))
    return 0;
  Rect r;
  Ctl_GetRect(v, &r);
  View_UpdateContentGeometry(v, r.width, r.height);
  Ctl_InvalidateAll(v);
  return 1;
}

intptr_t Vhost_ClearSubviewGrid(intptr_t, intptr_t, intptr_t view) {
  if (IsContentView(H(view))) View_ClearFrameset(H(view));
  return 1;
}

namespace {

// A sub-view leaves the content view that lists it among its children before it goes, so that no
// view keeps naming a freed control.
void ReleaseListedView(CtlHandle view) {
  if (view == nullptr) return;
  // The parent isn't always the one that lists the view. The inner view of a frame pair sits under
  // a view group, so the walk passes the group and stops at the nearest content view above it.
  for (CtlHandle p = Ctl_GetParent(view); p != nullptr; p = Ctl_GetParent(p))
    if (IsContentView(p)) {
      View_RemoveChildControl(p, view);
      break;
    }
  Ctl_Release(view);
}

}  // namespace

intptr_t Vhost_ReleaseSubviews(intptr_t a, intptr_t b) {
  if (a != 0) Ctl_Release(H(a));
  ReleaseListedView(H(b));
  return 1;
}

// Switches one subview in or out as the root's override. When on, it takes the place and size of
// its container; when off, it goes back under the previous parent and the container is shown
// again.
intptr_t Vhost_PresentSubview(intptr_t, intptr_t container, intptr_t previous, intptr_t, intptr_t frame,
                              intptr_t subview, intptr_t on) {
  CtlHandle sub = H(subview);
  if (sub == nullptr) return 0;
  ControlRoot* root = Ctl_GetRoot(sub);
  CtlHandle box = H(container);
  if (on != 0) {
    View_SetOverride(root, sub);
    View_ClosePopup(root);
    if (box != nullptr) {
      // The container is hidden before the subview moves into it, and the subview's own state is
      // set to shown only at the end. In the other order, the deep change would reach the subview
      // and hide it as well.
      Ctl_SetStateDeep(box, 0);
      Rect r;
      Ctl_GetRect(box, &r);
      Ctl_SetParent(sub, box);
      View_SetBounds(sub, &r);
      View_UpdateContentGeometry(sub, r.width, r.height);
    }
    Ctl_SetStateDeep(sub, 1);
    return 1;
  }
  // The override goes first, so that the relayout below already runs without it.
  View_SetOverride(root, nullptr);
  if (Ctl_GetClassKind(sub) == VIEW_KIND_INNER) Ctl_SetStateDeep(sub, 0);
  if (previous != 0) {
    Ctl_SetParent(sub, H(previous));
    Ctl_SetStateDeep(H(previous), 1);
    Vhost_RelayoutRoot(root);
  }
  if (box != nullptr) {
    Ctl_SetStateDeep(box, 1);
    Ctl_InvalidateAll(box);
  }
  // The frame word only helps decide whether to refresh. The frame that is refreshed is the one
  // the view itself shows.
  if (frame != 0 || View_GetShownFrame(sub) != nullptr) {
    FrameRecord* shown = View_GetShownFrame(sub);
    CTL_BROWSER_CALL(refreshFrame, Ctl_GetBrowser(sub), shown);
  }
  return 1;
}

intptr_t Vhost_CreateFramePair(intptr_t, intptr_t, intptr_t view, intptr_t outContainer, intptr_t outInner, intptr_t) {
  auto* container = reinterpret_cast<intptr_t*>(outContainer);
  auto* inner = reinterpret_cast<intptr_t*>(outInner);
  if (container != nullptr) *container = 0;
  if (inner != nullptr) *inner = 0;
  CtlHandle parent = H(view);
  if (parent == nullptr) return 0;
  // The pair is a windowless container with an inner view below it. The container lists the inner
  // view as a member, and a parent that is a content view lists it as a child too, so keys to both
  // lists must be kept in step.
  const intptr_t box = Vhost_CreateFrameContainer(0, view);
  if (box == 0) return 0;
  CtlHandle in = NewSubview(H(box), VIEW_KIND_INNER);
  // The inner view joins the container's members first: released on a later failure, it leaves them.
  if (in == nullptr || ViewGroup_AddMember(H(box), in) == 0 ||
      (IsContentView(parent) && View_AddChildControl(parent, in) == 0)) {
    Ctl_Release(in);
    Ctl_Release(H(box));
    return 0;
  }
  // NewSubview saw the container as the parent, and that is no content view, so the slot has to be
  // copied from the outer view here.
  if (IsContentView(parent)) View_SetViewSlot(in, View_GetViewSlot(parent));
  if (container != nullptr) *container = box;
  if (inner != nullptr) *inner = W(in);
  return 1;
}

intptr_t Vhost_ReleaseFramePair(intptr_t container, intptr_t inner) {
  // The inner view goes first: finding the content view that lists it means walking up through the
  // container, which must still exist.
  ReleaseListedView(H(inner));
  if (container != 0) Ctl_Release(H(container));
  return 1;
}

// Sets the shown state and, when showing, paints the visible part of the view's frame at once into
// the given target. An empty visible part still counts as success.
intptr_t Vhost_ShowSubview(intptr_t, intptr_t subview, intptr_t target, intptr_t show) {
  CtlHandle sub = H(subview);
  if (sub == nullptr) return 0;
  Ctl_SetStateDeep(sub, show != 0 ? 1 : 0);
  if (show == 0 || !IsContentView(sub)) return 1;
  Rect visible;
  View_GetContentRect(sub, &visible);
  if (Gfx_RectIsEmpty(&visible) != 0) return 1;
  // The visible part is kept in window coordinates; the clip and the frame's painting take it in
  // the view's own.
  View_ClientRectToControl(sub, &visible, &visible);
  ControlRoot* root = Ctl_GetRoot(sub);
  // The clip in force is saved before it is narrowed to this view and put back after the frame has
  // painted, so later painting into the same target isn't cut to this view.
  const Rect saved = root->zoom.zoomClip;
  Vhost_SetClipRect(subview, target, &visible);
  if (FrameRecord* frame = View_GetShownFrame(sub)) CTL_BROWSER_CALL(paintFrameRect, Ctl_GetBrowser(sub), frame, target, &visible);
  Vhost_SetClipInHost(sub, target, &saved);
  return 1;
}

intptr_t Vhost_MoveSubview(intptr_t, intptr_t subview, intptr_t x, intptr_t y) {
  CtlHandle sub = H(subview);
  if (sub == nullptr) return 0;
  int32_t px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
  ControlRoot* root = Ctl_GetRoot(sub);
  // The override, or the host view when there is none, is placed exactly as asked. Another view
  // with a parent has its position converted through that parent first.
  CtlHandle active = root->override != nullptr ? root->override : Vhost_HostViewOf(sub);
  CtlHandle parent = Ctl_GetParent(sub);
  if (sub != active && parent != nullptr) View_ControlPointToClient(parent, &px, &py);
  Ctl_SetPosition(sub, px, py);
  // What of the view shows follows it (and its own sub-views).
  if (IsContentView(sub)) View_UpdateVisibleRects(sub);
  return 1;
}

intptr_t Vhost_ResizeSubview(intptr_t, intptr_t subview, intptr_t w, intptr_t h) {
  CtlHandle sub = H(subview);
  if (!IsContentView(sub)) return 0;
  Rect r;
  Ctl_GetRect(sub, &r);
  // Size and content extent are compared separately, so an unchanged call does no layout. A view
  // already at 300 by 200 whose declared size goes from (-1, -1) to (640, -1) skips Ctl_SetSize,
  // but gets the new extent and a geometry update.
  const bool sized = r.width != w || r.height != h;
  if (sized) Ctl_SetSize(sub, static_cast<int32_t>(w), static_cast<int32_t>(h));
  // The frame's element's declared size is the view's content size (-1 where it declares none).
  int32_t dw = -1, dh = -1;
  if (FrameRecord* frame = View_GetShownFrame(sub)) Frm_DeclaredFrameSize(frame, &dw, &dh);
  if (dw < 0) dw = -1;
  if (dh < 0) dh = -1;
  int32_t ew = -1, eh = -1;
  View_GetContentExtent(sub, &ew, &eh);
  const bool extent = ew != dw || eh != dh;
  if (extent) View_SetContentExtent(sub, dw, dh);
  if (sized || extent) View_UpdateContentGeometry(sub, static_cast<int32_t>(w), static_cast<int32_t>(h));
  return 1;
}

// ---- Child views ----

CtlHandle Vhost_CreateChildView(CtlHandle parent, int32_t w, int32_t h, FrameRecord* frame, intptr_t item,
                                intptr_t* outRecord) {
  if (parent == nullptr) return nullptr;
  CtlHandle child = NewSubview(parent, VIEW_KIND_EMBEDDED);
  if (child == nullptr) return nullptr;
  InputTarget target{};
  // A null frame is allowed and gives the child an empty target. With a frame, the target names
  // both the frame and the item, and a failure here releases the child before any list knows it.
  if (frame != nullptr && Gfx_InitTargetSizedEx(&target, frame, item) == 0) {
    Ctl_Release(child);
    return nullptr;
  }
  Ctl_SetInputTarget(child, &target);
  View_SetShownFrame(child, frame);
  View_SetEmbeddedItem(child, item);
  Ctl_SetSize(child, w, h);
  if (IsContentView(parent) && View_AddChildControl(parent, child) == 0) {
    Ctl_Release(child);
    return nullptr;
  }
  // The handle goes into the third word, so the caller's record needs room for at least three. It
  // is written only on success.
  if (outRecord != nullptr) outRecord[2] = W(child);
  return child;
}

void Vhost_MoveChildView(CtlHandle parent, CtlHandle child, int32_t x, int32_t y) {
  if (child == nullptr) return;
  // The position comes in client coordinates and is turned into the parent's. Without a parent it
  // is used as given.
  if (parent != nullptr) View_ClientPointToControl(parent, &x, &y);
  Ctl_SetPosition(child, x, y);
}

void Vhost_SizeChildView(CtlHandle, CtlHandle child, int32_t w, int32_t h) {
  if (child == nullptr) return;
  // Asked while zoom is suspended, the size is the zoomed one the child's item was just given: the
  // child view is only marked and its rect stays unzoomed. The mark lets the next showing at zoom
  // 1000 give the item its unzoomed size back, and keeps pointer positions over the child in
  // screen units.
  if (IsContentView(child)) {
    ControlRoot* root = Ctl_GetRoot(child);
    if (root != nullptr && root->zoom.perMille != VIEW_ZOOM_NONE && root->zoom.suspended != 0) {
      View_SetOverlayFlag(child, 1);
      return;
    }
    // At ordinary zoom, or once zooming is no longer suspended, the mark is taken off before the
    // real size is stored.
    View_SetOverlayFlag(child, 0);
  }
  Ctl_SetSize(child, w, h);
}

void Vhost_ShowChildView(CtlHandle parent, intptr_t target, CtlHandle child, int32_t show) {
  if (child == nullptr) return;
  Ctl_SetStateDeep(child, show != 0 ? 1 : 0);
  if (show == 0 || !IsContentView(child)) return;
  // The embedded window's item takes the size the view has on the screen.
  if (IsContentView(parent)) View_SyncControlItemSize(Ctl_GetRoot(child), parent, child);
  Rect visible;
  View_GetContentRect(child, &visible);
  // The parent's frame is preferred because the item belongs to the document around the child. The
  // child's own frame record stands in when the parent isn't a content view.
  FrameRecord* frame = View_GetShownFrame(parent != nullptr && IsContentView(parent) ? parent : child);
  if (Gfx_RectIsEmpty(&visible) != 0 || frame == nullptr) return;
  CTL_BROWSER_CALL(postControlEvent, Ctl_GetBrowser(child), frame, View_GetEmbeddedItem(child), &visible, target);
}

void Vhost_ReleaseChildView(CtlHandle child) {
  if (child == nullptr) return;
  CtlHandle parent = Ctl_GetParent(child);
  // The child leaves the parent's list before it is released, or the list would keep a freed
  // handle. Only the direct parent is looked at here, as Vhost_CreateChildView lists the child
  // there.
  if (IsContentView(parent)) View_RemoveChildControl(parent, child);
  Ctl_Release(child);
}

// A null child means the focus returns to the view itself. A focused embedded view is then blurred
// and cleared from the root first, since RouteKey would otherwise keep sending keys into its
// frame.
void Vhost_FocusChildView(CtlHandle view, CtlHandle child) {
  if (child != nullptr) {
    Ctl_Focus(child);
    return;
  }
  if (view == nullptr) return;
  ControlRoot* root = Ctl_GetRoot(view);
  CtlHandle focused = View_GetFocusedControl(root);
  if (IsContentView(focused) && Ctl_GetClassKind(focused) == VIEW_KIND_EMBEDDED) {
    if (Ctl_Blur(focused) != 0) Ctl_Invalidate(focused);
    View_SetFocusedControl(root, nullptr);
  }
  Ctl_Focus(view);
}

// ---- Form controls ----

int32_t Vhost_ClassForRequest(const HostControlInfo* request) {
  switch (request->words[VHOST_REQ_KIND]) {
    case 0: case 1: case 10: return CTL_CLASS_TEXT_BOX;
    case 2: case 3: return CTL_CLASS_CHECK_BOX;
    case 4: case 5: case 9: return CTL_CLASS_BUTTON;
    case 6: return CTL_CLASS_FILE_SELECT;
    // Only a size of exactly 1 gives a drop-down. A select with size 4 becomes a list box, and so
    // does one with size 0.
    case VHOST_FORM_SELECT: return request->words[VHOST_REQ_SIZE] == 1 ? CTL_CLASS_DROP_DOWN : CTL_CLASS_LIST_BOX;
    case VHOST_FORM_FILE_SIZE_KIND: return CTL_CLASS_SCROLL_BAR;
    default: return -1;  // options, option groups and unknown kinds have no control of their own
  }
}

// Makes the control and applies its request, but gives it no parent, input target or place in a
// list. Vhost_CreateFormControl adds those, and a caller of this function alone must do so itself.
CtlHandle Vhost_NewControlFor(const HostControlInfo* request, int32_t classIndex) {
  CtlHandle view = H(request->words[VHOST_REQ_VIEW]);
  if (view == nullptr || classIndex < 0) return nullptr;
  CtlHandle control = Ctl_New(Ctl_GetRoot(view), classIndex);
  if (control == nullptr) return nullptr;
  Ctl_SetDisabled(control, request->words[VHOST_REQ_DISABLED] != 0 ? 1 : 0);
  Ctl_SetOwnerItem(control, request->words[VHOST_REQ_VALUE]);
  Ctl_ApplySettings(control, request);
  return control;
}

intptr_t Vhost_CreateFormControl(intptr_t requestWord, intptr_t) {
  const auto* request = reinterpret_cast<const HostControlInfo*>(requestWord);
  if (request == nullptr) return 0;
  const int32_t classIndex = Vhost_ClassForRequest(request);
  CtlHandle view = H(request->words[VHOST_REQ_VIEW]);
  if (classIndex < 0 || !IsContentView(view)) return 0;
  CtlHandle control = Vhost_NewControlFor(request, classIndex);
  if (control == nullptr) return 0;
  InputTarget target{};
  FrameRecord* frame = View_GetShownFrame(view);
  // A view without a frame still gets its control, with an empty target. If the frame is there but
  // the target can't be made, the control is released before the view has listed it.
  if (frame != nullptr && Gfx_InitTargetSized(&target, frame, request->words[VHOST_REQ_ELEMENT]) == 0) {
    Ctl_Release(control);
    return 0;
  }
  Ctl_SetInputTarget(control, &target);
  Ctl_SetParent(control, view);
  if (View_AddChildControl(view, control) == 0) {
    Ctl_Release(control);
    return 0;
  }
  return W(control);
}

intptr_t Vhost_SetControlProperty(intptr_t control, intptr_t property) {
  CtlHandle c = H(control);
  auto* p = reinterpret_cast<intptr_t*>(property);
  if (c == nullptr || p == nullptr) return 0;
  if (p[0] == 18) return 0;
  // An active control hears of these two changes through Ctl_Activate before the property is
  // stored, so it can react while the old value still holds.
  if ((p[0] == CTL_PROP_DISABLED || p[0] == 11) && Vhost_IsControlActive(c) != 0) Ctl_Activate(c, property);
  return Ctl_SetProperty(c, p);
}

intptr_t Vhost_GetControlProperty(intptr_t control, intptr_t property) {
  CtlHandle c = H(control);
  auto* p = reinterpret_cast<intptr_t*>(property);
  if (c == nullptr || p == nullptr) return 0;
  // The class answers first and the control's rect is only the fallback. Note the different
  // places: the preferred size goes into words 2 and 3, the plain size into words 1 and 2.
  if (const int32_t own = Ctl_GetProperty(c, p); own != 0) return own;
  Rect r;
  Ctl_GetRect(c, &r);
  if (p[0] == CTL_PROP_PREFERRED_SIZE) {
    p[2] = r.width;
    p[3] = r.height;
    return 1;
  }
  if (p[0] == CTL_PROP_SIZE) {
    p[1] = r.width;
    p[2] = r.height;
    return 1;
  }
  return 0;
}

// Option requests go to the list box or to the drop-down's popup list: the description, the
// insertion position (an OptionInsertPos, 0 at the end) and, for a group, where its key goes. A
// removal names the option by its rank and a group by its key; the list finds the item's id.
namespace {
int32_t ListClass(CtlHandle c) {
  if (c == nullptr) return -1;
  const int32_t index = Ctl_GetClassIndex(c);
  return index == CTL_CLASS_LIST_BOX || index == CTL_CLASS_DROP_DOWN ? index : -1;
}
// A drop-down keeps its options in an inner list, so lookups use that list while additions and
// removals go through the drop-down. Null comes back as null, which callers test.
CtlHandle ListOf(CtlHandle c) { return ListClass(c) == CTL_CLASS_DROP_DOWN ? Ctl_GetInnerList(c) : c; }
}  // namespace

intptr_t Vhost_ListAddOption(intptr_t control, intptr_t option, intptr_t position, intptr_t) {
  CtlHandle c = H(control);
  const auto* info = reinterpret_cast<const HostControlInfo*>(option);
  const auto* where = reinterpret_cast<const OptionInsertPos*>(position);
  switch (ListClass(c)) {
    case CTL_CLASS_LIST_BOX: return Lst_HostAddOption(c, info, where);
    case CTL_CLASS_DROP_DOWN: return Drop_HostAddOption(c, info, where);
    default: return 0;
  }
}
intptr_t Vhost_ListRemoveOption(intptr_t control, intptr_t rank, intptr_t, intptr_t) {
  CtlHandle c = H(control);
  CtlHandle list = ListOf(c);
  if (list == nullptr) return 0;
  int32_t index = -1;
  ArenaHandle node = 0;
  // The rank is turned into a list index and a node, and the node into the id that removal wants.
  // An unknown rank answers 0 and changes nothing.
  if (Lst_FindOptionByRank(list, static_cast<int32_t>(rank), &index, &node) == 0) return 0;
  const intptr_t id = Lst_GetOptionId(list, node);
  return ListClass(c) == CTL_CLASS_DROP_DOWN ? Drop_HostRemoveOption(c, id, index) : Lst_RemoveOption(c, id, index);
}
intptr_t Vhost_ListAddOptionGroup(intptr_t control, intptr_t group, intptr_t position, intptr_t out) {
  CtlHandle c = H(control);
  const auto* info = reinterpret_cast<const HostControlInfo*>(group);
  const auto* where = reinterpret_cast<const OptionInsertPos*>(position);
  ArenaHandle key = 0;
  int32_t result = 0;
  switch (ListClass(c)) {
    case CTL_CLASS_LIST_BOX: result = Lst_AddGroup(c, info, where, &key); break;
    case CTL_CLASS_DROP_DOWN: result = Drop_HostAddGroup(c, info, where, &key); break;
    default: return 0;
  }
  // The key is handed out only when the group was added, so the caller's word is untouched on
  // failure. Vhost_ListRemoveOptionGroup later finds the group by this same key.
  if (result != 0 && out != 0) *reinterpret_cast<intptr_t*>(out) = static_cast<intptr_t>(key);
  return result;
}
intptr_t Vhost_ListRemoveOptionGroup(intptr_t control, intptr_t key, intptr_t, intptr_t) {
  CtlHandle c = H(control);
  CtlHandle list = ListOf(c);
  ArenaHandle node = 0;
  if (list == nullptr || Lst_FindGroupByKey(list, static_cast<ArenaHandle>(key), nullptr, &node) == 0) return 0;
  const intptr_t id = Lst_GetOptionId(list, node);
  return ListClass(c) == CTL_CLASS_DROP_DOWN ? Drop_HostRemoveGroup(c, id) : Lst_RemoveGroup(c, id);
}

intptr_t Vhost_ShowControl(intptr_t, intptr_t target, intptr_t control, intptr_t, intptr_t show) {
  CtlHandle c = H(control);
  if (c == nullptr) return 0;
  Ctl_SetStateDeep(c, show != 0 ? 1 : 0);
  if (show == 0) return 1;
  Rect r;
  Ctl_GetRect(c, &r);
  Ctl_SetPosition(c, r.x, r.y);
  // The frame's painter shows each control while it paints the control's box: the control is drawn
  // there, into the painting's target and under its clip, so that it sits between the box's
  // background and border and whatever the frame paints later covers it.
  CtlHandle view = Ctl_GetParent(c);
  // With no target there is nothing to paint into and only the state changes. The edit box is
  // painted after the control so that it lies on top.
  if (target != 0 && IsContentView(view)) {
    Ctl_Paint(view, target, c);
    Vhost_PaintEditBox(c, view, target);
  }
  return 1;
}

intptr_t Vhost_MoveControl(intptr_t, intptr_t control, intptr_t, intptr_t x, intptr_t y) {
  if (H(control) == nullptr) return 0;
  Ctl_SetPosition(H(control), static_cast<int32_t>(x), static_cast<int32_t>(y));
  return 1;
}

intptr_t Vhost_ReleaseFormControl(intptr_t view, intptr_t control) {
  CtlHandle c = H(control);
  if (c == nullptr) return 0;
  if (IsContentView(H(view))) View_RemoveChildControl(H(view), c);
  // A control of another class is only taken off the view's list here; it is not released, and the
  // answer is still 1.
  if (!IsFormControlClass(Ctl_GetClassIndex(c))) return 1;
  ControlRoot* root = Ctl_GetRoot(c);
  CtlHandle captured = View_GetCurrentControl(root);
  // Capture must be dropped before the control is freed, since Vhost_HitTarget returns the
  // captured control without a hit test. For a drop-down, the capture may be held by its popup
  // instead.
  if (captured == c || (Ctl_GetClassIndex(c) == CTL_CLASS_DROP_DOWN && captured != nullptr &&
                        captured == View_GetPopup(root)))
    View_PopCurrentControl(root);
  // Deactivation comes before the release so that its notice still reaches a living control.
  if (Vhost_IsControlActive(c) != 0) Vhost_ToggleControlActive(c, 0);
  Ctl_Release(c);
  return 1;
}

int32_t Vhost_IsControlActive(CtlHandle control) {
  if (control == nullptr) return 0;
  switch (Ctl_GetClassIndex(control)) {
    case CTL_CLASS_TEXT_BOX:
    case CTL_CLASS_DROP_DOWN:
    // Only bit 0 counts: a word of 5 is active and a word of 6 is not. The other bits belong to
    // the class.
    case CTL_CLASS_FILE_SELECT: return (DataWord0(control) & 1) != 0 ? 1 : 0;
    case CTL_CLASS_LIST_BOX: return Lst_IsActive(control);
    default: return 0;
  }
}

void Vhost_ToggleControlActive(CtlHandle control, int32_t on) {
  if (control == nullptr) return;
  switch (Ctl_GetClassIndex(control)) {
    case CTL_CLASS_TEXT_BOX:
    case CTL_CLASS_FILE_SELECT: {
      const uint32_t word = DataWord0(control);
      // Turning a word of 4 on gives 5, and turning it off again gives 4, so the other bits
      // survive. An unchanged word returns early, so the notice goes out only on a real change,
      // after the word is stored.
      const uint32_t next = on != 0 ? word | 1u : word & ~1u;
      if (next == word) return;
      SetDataWord0(control, next);
      Ctl_NotifyActiveState(control, on);
      return;
    }
    case CTL_CLASS_LIST_BOX:
      if (on != 0)
        Ctl_Activate(control, 0);
      else
        Ctl_Deactivate(control, 0);
      return;
    case CTL_CLASS_DROP_DOWN: Ctl_ToggleDropDown(control, on); return;
    default: return;
  }
}

// ---- Focus and pointer ----

intptr_t Vhost_FocusControl(intptr_t target, intptr_t control) {
  CtlHandle c = H(control);
  if (c == nullptr) {
    CtlHandle view = H(target);
    if (view == nullptr) return 0;
    ControlRoot* root = Ctl_GetRoot(view);
    CtlHandle focused = View_GetFocusedControl(root);
    if (focused != nullptr && Ctl_Blur(focused) != 0) Ctl_Invalidate(focused);
    return 1;
  }
  // A hidden control can't take the focus, and an active one already has its editor, so both
  // answer 0 and aren't activated again.
  if (Ctl_IsShown(c) == 0 || Vhost_IsControlActive(c) != 0) return 0;
  Ctl_Focus(c);
  // The class's post-focus call: a text control asks the host's editor to take over.
  Ctl_Activate(c, 0);
  return 1;
}

intptr_t Vhost_MoveFocus(intptr_t, intptr_t fromView, intptr_t toControl, intptr_t, intptr_t toView,
                         intptr_t blurControl) {
  // The old control is blurred before the new one is focused. Each is redrawn only if its call
  // reports a change.
  if (blurControl != 0 && Ctl_Blur(H(blurControl)) != 0) Ctl_Invalidate(H(blurControl));
  CtlHandle from = H(fromView);
  CtlHandle view = from != nullptr ? from : H(toView);
  if (view != nullptr) {
    ControlRegistry* registry = Ctl_GetRegistry(view);
    GdiPort* port = registry != nullptr ? registry->ownerTables[0] : nullptr;
    if (port != nullptr && port->nothing60 != nullptr) port->nothing60(static_cast<OsWindow>(Vhost_WindowOf(view)));
  }
  CtlHandle to = H(toControl);
  if (to != nullptr && Ctl_Focus(to) != 0) Ctl_Invalidate(to);
  return 1;
}

intptr_t Vhost_SetPointerShape(intptr_t, intptr_t view, intptr_t shapeRecord) {
  CtlHandle v = H(view);
  const auto* record = reinterpret_cast<const intptr_t*>(shapeRecord);
  if (v == nullptr || record == nullptr) return 0;
  ControlRegistry* registry = Ctl_GetRegistry(v);
  GdiPort* port = registry != nullptr ? registry->ownerTables[0] : nullptr;
  if (port != nullptr && port->nothing57 != nullptr) port->nothing57(static_cast<OsWindow>(Vhost_WindowOf(v)));
  // Word 5 picks which shape word is used. A shape of -2 changes nothing in either case, but -1 is
  // skipped only when word 5 is set: with word 5 at 0, a first word of -1 is passed on to the
  // root.
  const intptr_t shape = record[5] == 0 ? record[0] : record[1];
  if (shape == -2 || (record[5] != 0 && shape == -1)) return 1;
  View_SetPointerShape(Ctl_GetRoot(v), static_cast<int32_t>(shape));
  return 1;
}

// ---- Input routing ----

void Vhost_RouteKeyDown(const InputTarget* target, intptr_t key, intptr_t a, intptr_t b, intptr_t c) {
  RouteKey(true, target, key, a, b, c);
}
void Vhost_RouteKeyUp(const InputTarget* target, intptr_t key, intptr_t a, intptr_t b, intptr_t c) {
  RouteKey(false, target, key, a, b, c);
}

// Finds the view and control under a point. The answer is 1 only for a view that isn't its own
// host view, and a control gives 0 with both outputs filled, so callers must look at the control
// as well as the answer.
int32_t Vhost_HitTarget(const InputTarget* target, int32_t x, int32_t y, CtlHandle* view, CtlHandle* control) {
  *view = *control = nullptr;
  ControlRoot* root = Ctl_GetTargetRoot(target);
  if (root == nullptr) return 0;
  int32_t answer = 1;
  // A captured control wins wherever the pointer is, which keeps a drag with the control it began
  // on. Only without one is the active view hit tested.
  CtlHandle found = View_GetCurrentControl(root);
  if (found == nullptr) {
    CtlHandle active = View_GetActiveControl(root);
    found = active != nullptr ? View_HitTest(active, x, y) : nullptr;
    if (found != nullptr && !View_IsView(found)) answer = 0;
  }
  if (found == nullptr) return 0;
  if (View_IsView(found)) {
    *view = found;
  } else {
    *control = found;
    *view = Ctl_GetParent(found);
    return 0;
  }
  if (answer == 0) return 0;
  return Vhost_HostViewOf(*view) == *view ? 0 : 1;
}

void Vhost_RoutePointerDown(const InputTarget* target, int32_t x, int32_t y, intptr_t button, intptr_t a, intptr_t b,
                            intptr_t c) {
  RoutePointer(CTL_EV_POINTER_DOWN, target, x, y, button, a, b, c);
}
void Vhost_RoutePointerUp(const InputTarget* target, int32_t x, int32_t y, intptr_t button, intptr_t a, intptr_t b,
                          intptr_t c) {
  RoutePointer(CTL_EV_POINTER_UP, target, x, y, button, a, b, c);
}
void Vhost_RouteClick(const InputTarget* target, int32_t x, int32_t y, intptr_t button, intptr_t a, intptr_t b,
                      intptr_t c) {
  RoutePointer(CTL_EV_CLICK, target, x, y, button, a, b, c);
}
void Vhost_RouteDoubleClick(const InputTarget* target, int32_t x, int32_t y, intptr_t button, intptr_t a, intptr_t b,
                            intptr_t c) {
  RoutePointer(CTL_EV_DOUBLE_CLICK, target, x, y, button, a, b, c);
}
void Vhost_RouteContextMenu(const InputTarget* target, int32_t x, int32_t y, intptr_t button, intptr_t a, intptr_t b,
                            intptr_t c) {
  RoutePointer(CTL_EV_CONTEXT_MENU, target, x, y, button, a, b, c);
}

namespace {

// ---- Hover of a drawn form control's element ----
// The control's hit answer (its cursor) goes to the layout of the frame its parent view shows, and
// the control's element becomes the frame's hovered node, as a pointer over the element's box would
// make it: its :hover rules apply once the frame has run the mouseover.
void HandControlHitToLayout(CtlHandle control, int32_t x, int32_t y) {
  InputTarget target{};
  Ctl_GetInputTarget(control, &target);
  // Only a target that names an item inside a frame can be traced back to an element. Each later
  // lookup may also fail, and then the layout is left as it was.
  if (target.kind != INPUT_TARGET_CONTROL || target.object == 0) return;
  CtlHandle parent = Ctl_GetParent(control);
  FrameRecord* frame = parent != nullptr ? FrameOfView(parent) : nullptr;
  if (frame == nullptr) frame = reinterpret_cast<FrameRecord*>(target.target);
  DocumentRecord* document = frame != nullptr ? frame->docSet.current : nullptr;
  FormStore* forms = frame != nullptr ? Fmod_FrameStore(frame) : nullptr;
  if (document == nullptr || forms == nullptr || frame->view.layout.treeReady == 0) return;
  LayoutContext* layout = &frame->view.layout;
  // The target names the control's item in the frame's item store; the item its element, whose
  // form record must be the one this control shows.
  ItemStore* items = Inp_ItemStoreOf(layout);
  const DocItem* item = items != nullptr ? Node_Item(items, static_cast<ArenaHandle>(target.object)) : nullptr;
  const ArenaHandle element = item != nullptr ? item->element : 0;
  const FormControlRecord* record = element != 0 ? Fmod_Control(forms, Fmod_ControlOfElement(forms, element)) : nullptr;
  // The element's form record must name this very control. If the element now has another control,
  // or none, the hover must not be set on its behalf.
  if (record == nullptr || record->hostControl != reinterpret_cast<intptr_t>(control)) return;
  const DocElementPayload* payload = Doc_ElementPayload(&document->tree, element);
  const ArenaHandle node = payload != nullptr ? payload->renderItem : 0;
  if (node == 0) return;
  const int32_t cursor = Ctl_HitTest(control, x, y);
  // The cursor is handed over on each move, as it can differ between parts of one control. The
  // hovered node and the wake below follow only when the node changes, so moving within one
  // control doesn't keep waking the browser.
  Inp_SetPointerState(layout, 0, reinterpret_cast<intptr_t>(control), cursor, 0);
  if (layout->hoverNode == node) return;
  Inp_SetHoveredNode(layout, node, 0, nullptr);
  CTL_BROWSER_CALL(wake, reinterpret_cast<BrowserInstance*>(target.browser));
}
// ---- end of the hover hand-over ----

}  // namespace

void Vhost_RoutePointerMove(const InputTarget* target, int32_t x, int32_t y, intptr_t button, intptr_t a, intptr_t b,
                            intptr_t c) {
  ControlRoot* root = Ctl_GetTargetRoot(target);
  if (root != nullptr) {
    CtlHandle view = nullptr, control = nullptr;
    Vhost_HitTarget(target, x, y, &view, &control);
    CtlHandle pointer = View_GetPointerControl(root);
    if (pointer != nullptr && Ctl_IsShown(pointer) != 0 && view != nullptr) View_MovePointer(root, x, y);
    // A disabled control counts as no control, so one that is disabled under the pointer gets its
    // leave event on the next move.
    CtlHandle enabled = control != nullptr && Ctl_IsDisabled(control) == 0 ? control : nullptr;
    CtlHandle hovered = View_GetHoveredControl(root);
    if (hovered != enabled) {
      ControlEvent event{};
      // The old control hears the leave before the new one hears the enter, and the root's hovered
      // control is replaced only after both have run.
      if (hovered != nullptr) {
        Ctl_MakePointerLeaveEvent(&event, hovered);
        Ctl_DispatchEvent(&event);
      }
      if (enabled != nullptr) {
        Ctl_MakePointerEnterEvent(&event, enabled);
        Ctl_DispatchEvent(&event);
      }
      View_SetHoveredControl(root, enabled);
    }
    if (enabled != nullptr) {
      ControlEvent event{};
      int32_t lx = x, ly = y;
      if (CtlHandle parent = Ctl_GetParent(enabled)) View_ClientPointToControl(parent, &lx, &ly);
      Rect at;
      Ctl_GetRect(enabled, &at);
      Ctl_MakePointerMoveEvent(&event, enabled, lx - at.x, ly - at.y, a, b);
      Ctl_DispatchEvent(&event);
      // The move event has just run and may have hidden the control, so its state is asked again
      // before the layout is told. The return then keeps the move from being routed a second time
      // below.
      if (Ctl_IsShown(enabled) != 0) HandControlHitToLayout(enabled, lx - at.x, ly - at.y);
      return;
    }
  }
  RoutePointer(CTL_EV_POINTER_MOVE, target, x, y, button, a, b, c);
}
