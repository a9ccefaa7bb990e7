// The content view control: views of frames, their scroll bars and overlay children, visible
// rects, pending scrolls and child paints, the focus outline, framesets and hit testing.
#include "paint/controls/content_view.h"

#include <cstring>

#include "paint/controls/control_classes.h"
#include "paint/controls/control_events.h"
#include "paint/controls/control_list.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/view_group.h"
#include "paint/controls/zoom.h"

namespace {

// Keeps a tree of views, each showing a frame or a grid of frames, and passes bounds, scrolls,
// paints and pointer hits through it. View rects are in client space, bar and divider rects in
// their view's own space, and the code converts between the two with the view's origin. New bounds
// lay out the bars, which sets the content rect; visible rects then follow, parent before child,
// and clip the painting. Scroll deltas and divider paints wait in the view's data for a later
// call, while frame content is painted and hit tested through browser calls.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int32_t kHitTestDepth = 64;  // bounds the re-entry of inner views

// Null gives false, so the result of a parent or child lookup can be tested directly.
inline bool IsContentView(CtlHandle control) {
  return control != nullptr && Ctl_GetClassIndex(control) == CTL_CLASS_CONTENT_VIEW;
}

// The view's data, unpinned: valid until the next allocation.
inline ContentViewData* Data(CtlHandle view) { return static_cast<ContentViewData*>(Ctl_GetData(view)); }

// Pins a view while its lists are changed (they live inside its block).
using ViewPin = CtlDataPin<ContentViewData>;

Rect RectOf(CtlHandle control) {
  Rect rect;
  Ctl_GetRect(control, &rect);
  return rect;
}

// A rect of the view's rect space taken into the view's own space (origin 0, 0).
Rect ToOwn(CtlHandle view, const Rect& rect) {
  const Rect origin = RectOf(view);
  Rect out = rect;
  Gfx_RectOffset(&out, -origin.x, -origin.y);
  return out;
}

// A control without a registry reads every setting as 0.
intptr_t Setting(CtlHandle control, int32_t index) {
  ControlRegistry* registry = Ctl_GetRegistry(control);
  return registry != nullptr ? registry->settings[index] : 0;
}

BrowserInstance* BrowserOf(CtlHandle view) { return Ctl_GetBrowser(view); }

// Both lists must drop the child before the release, or one would go on naming a released control.
void ReleaseFromBothLists(CtlHandle view, CtlHandle child) {
  View_RemoveOverlayChild(view, child);
  View_RemoveChildControl(view, child);
  Ctl_Release(child);
}

// Removes the children from index `first` on: dividers leave both lists and are released, other
// children (the frame views) only leave the child list.
void RemoveChildrenFrom(CtlHandle view, int32_t first, int32_t count) {
  // The index stays at `first` because each removal moves the next child down into that place.
  // `count` only bounds the number of rounds.
  for (int32_t k = 0; k < count; k++) {
    CtlHandle child = View_GetChildAt(view, first);
    if (child == nullptr) break;
    if (Ctl_GetClassIndex(child) == CTL_CLASS_DIVIDER)
      ReleaseFromBothLists(view, child);
    else
      View_RemoveChildControl(view, child);
  }
}

int32_t OnScrollBarCallback(CtlHandle bar, intptr_t context, int32_t position, int32_t /*delta*/) {
  return View_OnScrollBar(bar, context, position);
}

// Makes a scroll bar or divider and puts it in both lists: the child list for lookup by index and
// hit testing, the overlay list for painting over the content. If either insertion fails, the bar
// is taken out again and released, so a null result leaves the view's lists as they were.
CtlHandle AddBar(CtlHandle view, int32_t classIndex, int32_t vertical) {
  CtlHandle bar = Ctl_New(Ctl_GetRoot(view), classIndex);
  if (bar == nullptr) return nullptr;
  HostControlInfo info{};
  info.words[HCI_VERTICAL] = vertical;
  Ctl_ApplySettings(bar, &info);
  // View_OnScrollBar finds its view through this parent link.
  Ctl_SetParent(bar, view);
  if (classIndex == CTL_CLASS_SCROLL_BAR) {
    Ctl_SetDisabled(bar, 0);
    ScrollBar_SetStep(bar, VIEW_SCROLL_STEP);
    ScrollBar_SetCallback(bar, OnScrollBarCallback, 0);
    Ctl_SetOwnerItem(bar, 0);
    // A new scroll bar takes no room in the layout until View_ShowScrollBar makes it displayable
    // and shows it.
    Ctl_SetDisplayable(bar, 0);
  }
  if (View_AddChildControl(view, bar) == 0) {
    Ctl_Release(bar);
    return nullptr;
  }
  if (View_AddOverlayChild(view, bar) == 0) {
    View_RemoveChildControl(view, bar);
    Ctl_Release(bar);
    return nullptr;
  }
  return bar;
}

}  // namespace

// ---- The class ----

int32_t ContentView_RegisterClass(ControlRegistry* registry) {
  ControlClass* cls = Ctl_NewClass();
  if (cls == nullptr) return 0;
  if (Ctl_InitClass(cls, sizeof(ContentViewData)) != 0) {
    Mem_Free(cls);
    return 0;
  }
  cls->style[VIEW_STYLE_SCROLLBAR_SIZE] = VIEW_DEFAULT_SCROLLBAR_SIZE;
  cls->style[VIEW_STYLE_MIN_THUMB] = VIEW_DEFAULT_MIN_THUMB;
  ControlClassOps ops;
  // `ops` starts out uninitialised on the stack, so it is cleared before the handlers used here
  // are filled in.
  Ctl_ClearOps(&ops);
  ops.create = ContentView_Create;
  ops.destroy = ContentView_Destroy;
  ops.setState = ContentView_SetState;
  ops.focus = ContentView_Focus;
  ops.blur = ContentView_Blur;
  ops.setPosition = ContentView_SetPosition;
  ops.setSize = ContentView_SetSize;
  ops.onEvent[CTL_EV_POINTER_DOWN] = ContentView_OnPointerDown;
  ops.onEvent[CTL_EV_POINTER_UP] = ContentView_OnPointerUp;
  Ctl_SetClassOps(cls, &ops);
  Ctl_RegisterClass(registry, cls);
  return 1;
}

// Sets up the lists and fields, then the two scroll bars, which need the lists to exist. A failure
// undoes what was built so far and returns 0.
int32_t ContentView_Create(CtlHandle view) {
  {
    // The pin ends with this block, before the bars are created. After that the data is fetched
    // again through Data for each access, since an allocation may move it.
    ViewPin pin(view);
    ContentViewData* d = pin.data;
    if (List_InitWords(&d->children) == 0) return 0;
    if (List_InitWords(&d->overlays) == 0) {
      Arena_Destroy(&d->children);
      return 0;
    }
    d->kind = 0;
    d->viewSlot = 0;
    d->frameset = nullptr;
    d->frame = nullptr;
    d->scrollTarget = d->verticalBar = d->horizontalBar = d->paintingChild = nullptr;
    d->visibleRect = Rect{};
    d->flags = 0;
    d->embeddedItem = 0;
    // A negative extent stands for one that has not been set.
    d->extentWidth = d->extentHeight = -1;
    d->pendingDx = d->pendingDy = 0;
    d->pendingChildCount = 0;
    d->firstFramesetChild = -1;
    d->group = nullptr;
  }
  CtlHandle vertical = View_AddScrollBar(view, 1);
  CtlHandle horizontal = vertical != nullptr ? View_AddScrollBar(view, 0) : nullptr;
  if (horizontal == nullptr) {
    // Only the second bar can have failed here, so the first is unlinked while the lists still
    // exist; the arenas go after it.
    if (vertical != nullptr) ReleaseFromBothLists(view, vertical);
    ViewPin pin(view);
    Arena_Destroy(&pin.data->overlays);
    Arena_Destroy(&pin.data->children);
    return 0;
  }
  Data(view)->verticalBar = vertical;
  Data(view)->horizontalBar = horizontal;
  const int32_t* style = Ctl_GetClassStyle(view);
  ScrollBar_SetMinThumb(vertical, style[VIEW_STYLE_MIN_THUMB]);
  ScrollBar_SetMinThumb(horizontal, style[VIEW_STYLE_MIN_THUMB]);
  // A setting of -1 selects the class style's thickness; any other value, 0 included, is used as
  // it is.
  const intptr_t size = Setting(view, CTL_SET_SCROLLBAR_SIZE);
  View_SetScrollbarThickness(view, size == -1 ? style[VIEW_STYLE_SCROLLBAR_SIZE] : static_cast<int32_t>(size));
  return 1;
}

void ContentView_Destroy(CtlHandle view) {
  // A released member leaves its group's list, which would otherwise go on naming a freed control.
  if (Data(view)->group != nullptr) ViewGroup_RemoveMember(Data(view)->group, view);
  // The bars are unlinked and released while the lists are still alive, since the removal searches
  // both of them. The arenas are destroyed last.
  CtlHandle horizontal = Data(view)->horizontalBar;
  CtlHandle vertical = Data(view)->verticalBar;
  if (horizontal != nullptr) ReleaseFromBothLists(view, horizontal);
  if (vertical != nullptr) ReleaseFromBothLists(view, vertical);
  ViewPin pin(view);
  pin.data->verticalBar = pin.data->horizontalBar = nullptr;
  if (pin.data->frameset != nullptr) Mem_Free(pin.data->frameset);
  pin.data->frameset = nullptr;
  Arena_Destroy(&pin.data->overlays);
  Arena_Destroy(&pin.data->children);
}

// The shown state has to change before the visible rects are updated, because a view that is not
// shown gets an empty one.
void ContentView_SetState(CtlHandle view, int32_t on) {
  Ctl_SetShown(view, on);
  View_UpdateVisibleRects(view);
  for (int32_t i = 0; i < View_GetChildCount(view); i++) {
    CtlHandle child = View_GetChildAt(view, i);
    if (child != nullptr) Ctl_SetStateDeep(child, on);
  }
}

// The root has two focus slots: embedded views use focusedControl, other views focusedView, so
// focusing one sort leaves the other's slot alone. The previous holder is blurred before the slot
// is written, because ContentView_Blur sets it to null and would otherwise wipe out the new
// holder.
int32_t ContentView_Focus(CtlHandle view) {
  ControlRoot* root = Ctl_GetRoot(view);
  if (Ctl_GetClassKind(view) == VIEW_KIND_EMBEDDED) {
    CtlHandle previous = root->focusedControl;
    if (previous != nullptr && previous != view && Ctl_Blur(previous) != 0) Ctl_Invalidate(previous);
    root->focusedControl = view;
  } else {
    CtlHandle previous = root->focusedView;
    if (previous != nullptr && previous != view) Ctl_Blur(previous);
    root->focusedView = view;
  }
  return 0;
}

// Clears the slot for this view's sort without comparing its holder with `view`. Code that moves
// the focus must therefore blur first and store the new holder afterwards.
int32_t ContentView_Blur(CtlHandle view) {
  ControlRoot* root = Ctl_GetRoot(view);
  if (Ctl_GetClassKind(view) == VIEW_KIND_EMBEDDED)
    root->focusedControl = nullptr;
  else
    root->focusedView = nullptr;
  return 0;
}

// An embedded view takes the focus and becomes the current control until ContentView_OnPointerUp
// pops it, so the two handlers must stay paired. Other views leave both alone and answer with the
// state of the root's dirty rects.
int32_t ContentView_OnPointerDown(CtlHandle view, ControlEvent* /*event*/) {
  ControlRoot* root = Ctl_GetRoot(view);
  if (Ctl_GetClassKind(view) != VIEW_KIND_EMBEDDED) return View_HasDirtyRects(root);
  Ctl_Focus(view);
  View_PushCurrentControl(root, view);
  return 1;
}

int32_t ContentView_OnPointerUp(CtlHandle view, ControlEvent* /*event*/) {
  if (Ctl_GetClassKind(view) != VIEW_KIND_EMBEDDED) return 0;
  View_PopCurrentControl(Ctl_GetRoot(view));
  return 1;
}

// Keeps the position and lays out the bars for the new size. The cells of a frameset are not
// resized here; View_UpdateContentGeometry does that.
void ContentView_SetSize(CtlHandle view, int32_t width, int32_t height) {
  Rect rect = RectOf(view);
  rect.width = width;
  rect.height = height;
  View_SetBounds(view, &rect);
  View_UpdateVisibleRects(view);
}

// Moves the view and, for inner and frameset views, the child views by the same delta, because
// their rects are in client space. Bars and dividers stay put, being placed relative to the view.
// A view going from (10, 10) to (30, 15) takes a child view at (50, 40) to (70, 45).
void ContentView_SetPosition(CtlHandle view, int32_t x, int32_t y) {
  Rect rect = RectOf(view);
  const int32_t dx = x - rect.x, dy = y - rect.y;
  rect.x = x;
  rect.y = y;
  View_SetBounds(view, &rect);
  if (Ctl_GetClassKind(view) == VIEW_KIND_INNER || View_IsFramesetView(view) != 0) {
    for (int32_t i = 0; i < View_GetChildCount(view); i++) {
      CtlHandle child = View_GetChildAt(view, i);
      if (!IsContentView(child)) continue;
      const Rect at = RectOf(child);
      Ctl_SetPosition(child, at.x + dx, at.y + dy);
    }
  }
  // View_SetBounds already updated the visible rects, but with the child views at their old
  // places, so they are worked out again after the move.
  View_UpdateVisibleRects(view);
}

// ---- Fields ----

void View_SetViewSlot(CtlHandle view, uint32_t slot) { Data(view)->viewSlot = slot; }
uint32_t View_GetViewSlot(CtlHandle view) { return Data(view)->viewSlot; }
void View_SetShownFrame(CtlHandle view, FrameRecord* frame) { Data(view)->frame = frame; }
FrameRecord* View_GetShownFrame(CtlHandle view) { return IsContentView(view) ? Data(view)->frame : nullptr; }
// Hands out the view's own copy, or null if there is none. The pointer dies with
// View_ClearFrameset.
FramesetSpec* View_GetFramesetRecord(CtlHandle view) { return Data(view)->frameset; }
void View_SetContentScroll(CtlHandle view, CtlHandle target) { Data(view)->scrollTarget = target; }
CtlHandle View_GetContentScroll(CtlHandle view) { return Data(view)->scrollTarget; }
// A view is a scroll target when its scrollTarget field names the view itself, not merely when the
// field is set.
int32_t View_IsScrollTarget(CtlHandle view) {
  return IsContentView(view) && Data(view)->scrollTarget == view ? 1 : 0;
}
CtlHandle View_GetScrollBar(CtlHandle view, int32_t vertical) {
  return vertical != 0 ? Data(view)->verticalBar : Data(view)->horizontalBar;
}
void View_SetPaintingChild(CtlHandle view, CtlHandle child) {
  if (IsContentView(view)) Data(view)->paintingChild = child;
}
CtlHandle View_GetPaintingChild(CtlHandle view) { return IsContentView(view) ? Data(view)->paintingChild : nullptr; }
int32_t View_HasPaintingChild(CtlHandle view) { return View_GetPaintingChild(view) != nullptr ? 1 : 0; }
// Gives the visible rect in client space, as View_UpdateVisibleRect left it; anything but a
// content view gives an empty rect.
void View_GetContentRect(CtlHandle view, Rect* out) { *out = IsContentView(view) ? Data(view)->visibleRect : Rect{}; }
void View_SetContentExtent(CtlHandle view, int32_t width, int32_t height) {
  Data(view)->extentWidth = width;
  Data(view)->extentHeight = height;
}
void View_GetContentExtent(CtlHandle view, int32_t* width, int32_t* height) {
  *width = Data(view)->extentWidth;
  *height = Data(view)->extentHeight;
}
void View_SetOverlayFlag(CtlHandle view, int32_t on) {
  if (on != 0)
    Data(view)->flags |= VIEW_FLAG_OVERLAY;
  else
    Data(view)->flags &= ~VIEW_FLAG_OVERLAY;
}
int32_t View_GetOverlayFlag(CtlHandle view) { return (Data(view)->flags & VIEW_FLAG_OVERLAY) != 0 ? 1 : 0; }
void View_SetEmbeddedItem(CtlHandle view, intptr_t item) { Data(view)->embeddedItem = item; }
intptr_t View_GetEmbeddedItem(CtlHandle view) { return Data(view)->embeddedItem; }
// The thickness is kept in data word 0 of each bar, where View_LayoutScrollBars reads it. Nothing
// moves until the next layout.
void View_SetScrollbarThickness(CtlHandle view, int32_t thickness) {
  CtlHandle vertical = Data(view)->verticalBar;
  CtlHandle horizontal = Data(view)->horizontalBar;
  if (vertical != nullptr) Ctl_SetDataWord0(vertical, thickness);
  if (horizontal != nullptr) Ctl_SetDataWord0(horizontal, thickness);
}

// The 0 passed as the node puts the control at the end of the list. View_BuildFrameset depends on
// that when it takes the current child count as the index of its first cell. Returns 0 on failure.
ArenaHandle View_AddChildControl(CtlHandle view, CtlHandle control) {
  ViewPin pin(view);
  return List_InsertWordBefore(&pin.data->children, 0, reinterpret_cast<intptr_t>(control));
}

// A control that is not in the list keeps its focus, because the search comes first. The node is
// looked up again under the pin, since the blur in between runs handlers and the first result may
// no longer hold.
void View_RemoveChildControl(CtlHandle view, CtlHandle control) {
  if (CtlList_Find(&Data(view)->children, control) == 0) return;
  if (Ctl_HasFocus(control) != 0) Ctl_Blur(control);
  ViewPin pin(view);
  const ArenaHandle node = CtlList_Find(&pin.data->children, control);
  if (node != 0) List_Delete(&pin.data->children, node);
}

ArenaHandle View_AddOverlayChild(CtlHandle view, CtlHandle control) {
  ViewPin pin(view);
  return List_InsertWordBefore(&pin.data->overlays, 0, reinterpret_cast<intptr_t>(control));
}

void View_RemoveOverlayChild(CtlHandle view, CtlHandle control) {
  ViewPin pin(view);
  const ArenaHandle node = CtlList_Find(&pin.data->overlays, control);
  if (node != 0) List_Delete(&pin.data->overlays, node);
}

int32_t View_GetChildCount(CtlHandle view) { return IsContentView(view) ? Data(view)->children.count : 0; }
CtlHandle View_GetChildAt(CtlHandle view, int32_t index) {
  return IsContentView(view) ? CtlList_Get(&Data(view)->children, index) : nullptr;
}
// `out` needs room for VIEW_PENDING_CHILD_MAX entries. The queue is only copied; emptying it is
// left to the caller.
int32_t View_GetPendingChildPaints(CtlHandle view, PendingChildPaint* out) {
  const ContentViewData* d = Data(view);
  for (int32_t i = 0; i < d->pendingChildCount; i++) out[i] = d->pendingChildren[i];
  return d->pendingChildCount;
}
int32_t View_IsView(CtlHandle control) { return Ctl_GetClassFamily(control) == 1 ? 1 : 0; }

// ---- Coordinates ----

void View_ControlRectToClient(CtlHandle control, const Rect* rect, Rect* out) {
  // Adds the control's origin: with the control at (100, 50), a rect at (10, 20) comes out at
  // (110, 70). The work is done on a copy, so `out` may be the same rect as `rect`.
  const Rect origin = RectOf(control);
  Rect moved = *rect;
  Gfx_RectOffset(&moved, origin.x, origin.y);
  *out = moved;
}
void View_ClientRectToControl(CtlHandle control, const Rect* rect, Rect* out) {
  // The inverse of View_ControlRectToClient, also done on a copy, so both pointers may name the
  // same rect.
  const Rect origin = RectOf(control);
  Rect moved = *rect;
  Gfx_RectOffset(&moved, -origin.x, -origin.y);
  *out = moved;
}
void View_ControlPointToClient(CtlHandle control, int32_t* x, int32_t* y) {
  const Rect origin = RectOf(control);
  *x += origin.x;
  *y += origin.y;
}
void View_ClientPointToControl(CtlHandle control, int32_t* x, int32_t* y) {
  const Rect origin = RectOf(control);
  *x -= origin.x;
  *y -= origin.y;
}

// ---- Tests ----

int32_t View_IsFramesetView(CtlHandle view) {
  // Either sign is enough: a frameset record that has been built, or the kind field. A view of the
  // frameset kind therefore counts before its record exists, and callers that need the record must
  // still test it for null.
  if (!IsContentView(view)) return 0;
  return Data(view)->frameset != nullptr || Data(view)->kind == VIEW_KIND_FRAMESET ? 1 : 0;
}

// A frameset view may also draw while it has a painting child set, even if its own visible flag is
// clear.
int32_t View_CanDraw(CtlHandle view) {
  if (!IsContentView(view)) return 0;
  if ((Data(view)->flags & VIEW_FLAG_VISIBLE) != 0) return 1;
  return View_IsFramesetView(view) != 0 && View_HasPaintingChild(view) != 0 ? 1 : 0;
}

// An override on the root takes the role for itself: while one is set, no other view counts as the
// scroll root, not even a scroll target.
int32_t View_IsScrollRoot(CtlHandle view) {
  ControlRoot* root = Ctl_GetRoot(view);
  if (root->override != nullptr) return root->override == view ? 1 : 0;
  return View_IsScrollTarget(view);
}

// Walks up from the control to the active control. The kind is tested before the stop, so an
// active control that is itself an inner view still counts.
int32_t View_IsInInnerView(CtlHandle control) {
  CtlHandle active = View_GetActiveControl(Ctl_GetRoot(control));
  for (CtlHandle c = control; c != nullptr; c = Ctl_GetParent(c)) {
    if (IsContentView(c) && Ctl_GetClassKind(c) == VIEW_KIND_INNER) return 1;
    if (c == active) break;
  }
  return 0;
}

// ---- Geometry ----

CtlHandle View_AddScrollBar(CtlHandle view, int32_t vertical) { return AddBar(view, CTL_CLASS_SCROLL_BAR, vertical); }
// A vertical divider stands between two columns, a horizontal one between two rows.
CtlHandle View_AddDivider(CtlHandle view, int32_t vertical) { return AddBar(view, CTL_CLASS_DIVIDER, vertical); }

void View_SetBounds(CtlHandle view, const Rect* rect) {
  const Rect bounds = *rect;
  Ctl_SetRect(view, &bounds);
  View_LayoutScrollBars(view, &bounds);
}

// Places both bars in the view's own space and takes the shown ones off the content rect, which
// stays in client space. For an 800 by 600 view with two shown bars of 16, the vertical one gets
// (784, 0) at 16 by 600, the horizontal one (0, 584) at 800 by 16, and the content is 784 by 584.
// The bars overlap in the 16 by 16 corner.
void View_LayoutScrollBars(CtlHandle view, const Rect* rect) {
  const Rect bounds = *rect;
  CtlHandle vertical = Data(view)->verticalBar;
  CtlHandle horizontal = Data(view)->horizontalBar;
  Rect content = bounds;
  if (vertical != nullptr) {
    const int32_t tv = Ctl_GetDataWord0(vertical);
    Ctl_SetPosition(vertical, bounds.width - tv, 0);
    Ctl_SetSize(vertical, tv, bounds.height);
    // A hidden bar is placed too but takes no room. The clamp keeps the width from going negative
    // in a view narrower than its bar.
    if (Ctl_IsShown(vertical) != 0) content.width = content.width > tv ? content.width - tv : 0;
  }
  if (horizontal != nullptr) {
    const int32_t th = Ctl_GetDataWord0(horizontal);
    Ctl_SetPosition(horizontal, 0, bounds.height - th);
    Ctl_SetSize(horizontal, bounds.width, th);
    if (Ctl_IsShown(horizontal) != 0) content.height = content.height > th ? content.height - th : 0;
  }
  Ctl_SetContentRect(view, &content);
  View_UpdateVisibleRects(view);
}

// Works out the part of the view that can be seen, in client space, and sets VIEW_FLAG_VISIBLE to
// match. The parent's stored visible rect goes into it, so the parent must be up to date first. A
// view that is not shown ends up with an empty rect and no flag.
void View_UpdateVisibleRect(CtlHandle view) {
  if (!IsContentView(view)) return;
  Rect visible{};
  bool seen = false;
  if (Ctl_IsShown(view) != 0) {
    const Rect own = RectOf(view);
    CtlHandle parent = Ctl_GetParent(view);
    // A scroll root, or a view whose parent is not a content view, is not clipped by anything
    // above it.
    if (View_IsScrollRoot(view) != 0 || !IsContentView(parent)) {
      visible = own;
      seen = Gfx_RectIsEmpty(&visible) == 0;
    } else {
      Rect parentVisible, parentContent, p;
      View_GetContentRect(parent, &parentVisible);
      Ctl_GetContentRect(parent, &parentContent);
      // The parent's content rect leaves out its bars. With a parent visible over 800 by 600 at
      // (0, 0) and a content width of 784, a child at (700, 0) of 200 by 100 is visible for 84 by
      // 100.
      seen = Gfx_RectIntersect(&parentVisible, &parentContent, &p) != 0 && Gfx_RectIntersect(&p, &own, &visible) != 0;
      if (!seen) visible = Rect{};
    }
  }
  ContentViewData* d = Data(view);
  d->visibleRect = visible;
  if (seen)
    d->flags |= VIEW_FLAG_VISIBLE;
  else
    d->flags &= ~VIEW_FLAG_VISIBLE;
}

// The view comes before its children because each child is clipped by the visible rect just stored
// in its parent.
void View_UpdateVisibleRects(CtlHandle view) {
  View_UpdateVisibleRect(view);
  for (int32_t i = 0; i < View_GetChildCount(view); i++) {
    CtlHandle child = View_GetChildAt(view, i);
    if (IsContentView(child)) View_UpdateVisibleRects(child);
  }
}

// Changes the bar only when its displayable state differs from `on`. The layout runs after the
// state change, since it takes room off the content only for bars that are shown.
void View_ShowScrollBar(CtlHandle view, int32_t vertical, int32_t on) {
  CtlHandle bar = View_GetScrollBar(view, vertical);
  if (bar == nullptr) return;
  const Rect bounds = RectOf(view);
  if (on != 0 && Ctl_IsDisplayable(bar) == 0) {
    Ctl_SetDisplayable(bar, 1);
    Ctl_SetStateDeep(bar, 1);
    View_LayoutScrollBars(view, &bounds);
    Ctl_SetPendingPaint(bar, 1);
  } else if (on == 0 && Ctl_IsDisplayable(bar) != 0) {
    Ctl_SetStateDeep(bar, 0);
    Ctl_SetDisplayable(bar, 0);
    View_LayoutScrollBars(view, &bounds);
    Ctl_SetPendingPaint(bar, 0);
  }
  CtlHandle v = Data(view)->verticalBar;
  CtlHandle h = Data(view)->horizontalBar;
  // The corner exists only while both bars are shown. It is worked out even if this call changed
  // nothing, and both bars are told, as showing or hiding one affects the other.
  const int32_t both = Ctl_IsShown(v) != 0 && Ctl_IsShown(h) != 0 ? 1 : 0;
  ScrollBar_SetCorner(v, both);
  ScrollBar_SetCorner(h, both);
}

// The range is stored even for a hidden bar, so that it is right once the bar is shown. Only a
// shown bar whose rect meets the visible area is queued for repainting.
void View_SetScrollRange(CtlHandle view, int32_t vertical, int32_t position, int32_t page, int32_t total) {
  CtlHandle bar = View_GetScrollBar(view, vertical);
  if (bar == nullptr) return;
  intptr_t property[4] = {SCROLLBAR_PROP_RANGE, position, page, total};
  Ctl_SetProperty(bar, property);
  if (Ctl_IsShown(bar) == 0) return;
  const Rect barRect = RectOf(bar);
  // The bar's rect is already in the view's own space, so the visible rect is brought there before
  // the two are compared.
  const Rect visible = ToOwn(view, Data(view)->visibleRect);
  Rect overlap;
  if (Gfx_RectIntersect(&barRect, &visible, &overlap) == 0) return;
  Ctl_SetPendingPaint(bar, 1);
  View_InvalidateChildRect(view, bar, &overlap);
}

// A bar reports only its own axis, so the other coordinate is read from the other bar, or is 0
// without one. If the vertical bar moves to 120 while the horizontal one stands at 30, the browser
// is asked to scroll the frame to (30, 120). The view itself moves nothing here.
int32_t View_OnScrollBar(CtlHandle bar, intptr_t /*context*/, int32_t position) {
  CtlHandle view = Ctl_GetParent(bar);
  if (!IsContentView(view)) return 0;
  const int32_t vertical = ScrollBar_IsVertical(bar);
  CtlHandle other = View_GetScrollBar(view, vertical == 0 ? 1 : 0);
  intptr_t property[4] = {SCROLLBAR_PROP_RANGE, 0, 0, 0};
  if (other != nullptr) Ctl_GetProperty(other, property);
  const int32_t kept = static_cast<int32_t>(property[1]);
  const int32_t x = vertical != 0 ? kept : position;
  const int32_t y = vertical != 0 ? position : kept;
  CTL_BROWSER_CALL(scrollFrame, BrowserOf(view), Data(view)->frame, x, y);
  return 1;
}

// Moves the children at once but only adds up the delta for the pixels, which
// View_ApplyPendingScroll shifts later. Scrolls of -10 and -15 before a paint thus become one
// shift of -25. Scroll bars are skipped because they stay fixed to the view's edges.
void View_ScrollContent(CtlHandle view, int32_t dx, int32_t dy) {
  Data(view)->pendingDx += dx;
  Data(view)->pendingDy += dy;
  for (int32_t i = 0; i < View_GetChildCount(view); i++) {
    CtlHandle child = View_GetChildAt(view, i);
    if (child == nullptr || Ctl_GetClassIndex(child) == CTL_CLASS_SCROLL_BAR) continue;
    const Rect at = RectOf(child);
    Ctl_SetPosition(child, at.x + dx, at.y + dy);
  }
}

// Shifts the pixels already on screen by the summed delta. A view that cannot draw returns early
// and keeps its delta for a later call.
void View_ApplyPendingScroll(CtlHandle view, intptr_t context) {
  if (View_CanDraw(view) == 0) return;
  const int32_t dx = Data(view)->pendingDx, dy = Data(view)->pendingDy;
  if (dx == 0 && dy == 0) return;
  Rect area;
  bool some = true;
  if (View_IsScrollTarget(view) != 0)
    Ctl_GetContentRect(view, &area);
  else
    some = View_GetVisibleContentRect(view, nullptr, &area);
  // The zoomed copy gets the first try; a result of 0 leaves the shift to the plain host scroll.
  // With no visible area neither runs, yet the delta is still cleared below.
  if (some && View_ScrollCopyZoomed(view, context, &area, dx, dy) == 0) ViewHost_ScrollRect(view, context, &area, dx, dy);
  Data(view)->pendingDx = Data(view)->pendingDy = 0;
}

// ---- Visible areas and the focus outline ----

void View_GetFocusRects(CtlHandle view, Rect* inner, Rect* outer) {
  // Both rects are in the view's own space. The outline fills the band between them, and either
  // pointer may be null if the caller needs just one.
  const Rect own = RectOf(view);
  const Rect whole = {0, 0, own.width, own.height};
  if (outer != nullptr) *outer = whole;
  if (inner != nullptr) {
    *inner = whole;
    const int32_t width = static_cast<int32_t>(Setting(view, CTL_SET_FOCUS_WIDTH));
    Gfx_RectInset(inner, width, width);
  }
}

// Keeps painting inside a focused view off its outline. If the focused view is `view` or one of
// its ancestors, `rect` is cut down to that view's inner rect; if nothing remains it becomes
// empty. `rect` goes in and comes out in the own space of `view`.
void View_ClipToFocusedView(CtlHandle view, Rect* rect) {
  CtlHandle focused = Ctl_GetRoot(view)->focusedView;
  // A scroll root gets no outline from View_PaintOverlayChildren, so there is nothing to keep
  // clear of.
  if (focused == nullptr || View_IsScrollRoot(focused) != 0) return;
  for (CtlHandle c = view; c != nullptr; c = Ctl_GetParent(c)) {
    if (c == focused) {
      Rect inner;
      View_GetFocusRects(focused, &inner, nullptr);
      Rect innerClient, rectClient, overlap;
      // The two rects belong to different views, so they meet in client space and the overlap is
      // taken back into the space of `view`.
      View_ControlRectToClient(focused, &inner, &innerClient);
      View_ControlRectToClient(view, rect, &rectClient);
      if (Gfx_RectIntersect(&rectClient, &innerClient, &overlap) == 0) {
        *rect = Rect{};
        return;
      }
      View_ClientRectToControl(view, &overlap, rect);
      return;
    }
    // The search does not go past a scroll root; a focused view above it leaves the rect
    // unchanged.
    if (View_IsScrollRoot(c) != 0) return;
  }
}

// Gives the visible part of the view in its own space, bars included, less the focus outline and
// cut to `clip` if there is one. On false, `out` is left untouched.
bool View_GetVisibleArea(CtlHandle view, const Rect* clip, Rect* out) {
  if (!IsContentView(view)) return false;
  Rect area = ToOwn(view, Data(view)->visibleRect);
  View_ClipToFocusedView(view, &area);
  if (clip != nullptr && Gfx_RectIntersect(&area, clip, &area) == 0) return false;
  if (Gfx_RectIsEmpty(&area) != 0) return false;
  *out = area;
  return true;
}

// Differs from View_GetVisibleArea in also cutting to the content rect, which leaves out the shown
// bars. View_ApplyPendingScroll uses it so that a scroll does not drag the bars' pixels along.
bool View_GetVisibleContentRect(CtlHandle view, const Rect* clip, Rect* out) {
  if (!IsContentView(view)) return false;
  Rect area = ToOwn(view, Data(view)->visibleRect);
  Rect content;
  Ctl_GetContentRect(view, &content);
  content = ToOwn(view, content);
  if (Gfx_RectIntersect(&area, &content, &area) == 0) return false;
  View_ClipToFocusedView(view, &area);
  if (clip != nullptr && Gfx_RectIntersect(&area, clip, &area) == 0) return false;
  if (Gfx_RectIsEmpty(&area) != 0) return false;
  *out = area;
  return true;
}

void View_DrawFocusOutline(CtlHandle view, intptr_t context) {
  if (Setting(view, CTL_SET_FOCUS_OUTLINE_OFF) != 0 || Ctl_HasFocus(view) == 0) return;
  Rect inner, outer;
  View_GetFocusRects(view, &inner, &outer);
  const uint32_t colour = static_cast<uint32_t>(Setting(view, CTL_SET_FOCUS_COLOUR));
  const int32_t style = static_cast<int32_t>(Setting(view, CTL_SET_FOCUS_STYLE));
  const uint32_t colours[4] = {colour, colour, colour, colour};
  const int32_t styles[4] = {style, style, style, style};
  ViewHost_DrawBorder(view, context, &outer, &inner, colours, styles);
}

// Invalidates only the four edges, not the inside, and does not test for focus itself. For a 200
// by 100 view with a width of 2, the right strip is {198, 0, 2, 100} and the bottom one {0, 98,
// 200, 2}.
void View_InvalidateFocusOutline(CtlHandle view) {
  if (Setting(view, CTL_SET_FOCUS_OUTLINE_OFF) != 0) return;
  const Rect own = RectOf(view);
  const int32_t w = static_cast<int32_t>(Setting(view, CTL_SET_FOCUS_WIDTH));
  const Rect strips[4] = {
      {0, 0, w, own.height}, {0, 0, own.width, w}, {own.width - w, 0, w, own.height}, {0, own.height - w, own.width, w}};
  for (const Rect& strip : strips) ViewHost_InvalidateRect(view, &strip);
}

// ---- Repainting children ----

void View_InvalidateChildRect(CtlHandle view, CtlHandle child, const Rect* rect) {
  if (View_IsInInnerView(view) != 0) {
    ViewHost_InvalidateRect(view, rect);
    return;
  }
  Rect visible;
  if (View_GetVisibleArea(view, rect, &visible)) View_AddPendingChildPaint(view, child, &visible);
}

void View_AddPendingChildPaint(CtlHandle view, CtlHandle child, const Rect* rect) {
  ContentViewData* d = Data(view);
  if (d->pendingChildCount == VIEW_PENDING_CHILD_MAX) {
    // A full queue repaints the area of all four, no particular child.
    Rect all = d->pendingChildren[0].rect;
    for (int32_t i = 1; i < VIEW_PENDING_CHILD_MAX; i++) Gfx_RectUnion(&all, &d->pendingChildren[i].rect, &all);
    d->pendingChildren[0] = {nullptr, all};
    d->pendingChildCount = 1;
  }
  for (int32_t i = 0; i < d->pendingChildCount; i++)
    if (Gfx_RectContainsRect(&d->pendingChildren[i].rect, rect) != 0) return;
  // The merge above leaves a full queue with one entry, so there is room for this write.
  d->pendingChildren[d->pendingChildCount++] = {child, *rect};
}

// A view with a nonzero slot, or one that gets no context, returns with its queue intact.
void View_PaintPendingChildren(CtlHandle view) {
  if (!IsContentView(view) || Data(view)->pendingChildCount == 0 || Data(view)->viewSlot != 0) return;
  const Rect bounds = RectOf(view);
  const intptr_t context = ViewHost_SetOriginAndClip(view, &bounds);
  if (context == 0) return;
  PendingChildPaint entries[VIEW_PENDING_CHILD_MAX];
  const int32_t count = View_GetPendingChildPaints(view, entries);
  // The queue is emptied after it has been copied and before anything is painted, so a paint
  // queued meanwhile stays for the next call.
  Data(view)->pendingChildCount = 0;
  const uint32_t kind = Ctl_GetClassKind(view);
  for (int32_t i = 0; i < count; i++) {
    Rect overlap;
    // The visible area may have changed since the entry was queued, so each rect is clipped again
    // here.
    if (!View_GetVisibleArea(view, &entries[i].rect, &overlap)) continue;
    ViewHost_SetClipRect(view, context, &overlap);
    if (kind != VIEW_KIND_EMBEDDED) {
      if (entries[i].child == nullptr) continue;
      // The painting child is set only for the length of the paint; View_CanDraw reads it to let a
      // frameset view draw.
      View_SetPaintingChild(view, entries[i].child);
      Ctl_Paint(view, context, entries[i].child);
      View_SetPaintingChild(view, nullptr);
    } else {
      CTL_BROWSER_CALL(postControlEvent, BrowserOf(view), Data(view)->frame, Data(view)->embeddedItem, &overlap,
                       context);
      View_PaintOverlays(Ctl_GetRoot(view), context);
    }
  }
  ViewHost_EndPaint(view, context);
}

// Only marks the overlay children for painting: the visible overlap is added to each one's invalid
// rect in client space. View_PaintOverlayChildren does the drawing later. `rect` is in the view's
// own space, as are the children's rects.
void View_InvalidateOverlayChildren(CtlHandle view, const Rect* rect) {
  const Rect area = *rect;
  for (int32_t i = 0; i < Data(view)->overlays.count; i++) {
    CtlHandle child = CtlList_Get(&Data(view)->overlays, i);
    if (child == nullptr || Ctl_IsShown(child) == 0) continue;
    const Rect own = RectOf(child);
    Rect visible, overlap, client;
    if (!View_GetVisibleArea(view, &own, &visible) || Gfx_RectIntersect(&visible, &area, &overlap) == 0) continue;
    View_ControlRectToClient(view, &overlap, &client);
    Ctl_AddInvalidRect(child, &client);
    Ctl_SetPendingPaint(child, 1);
  }
  // For the scroll root, the whole area is also passed on to the root, whether or not an overlay
  // child met it.
  if (View_IsScrollRoot(view) != 0) {
    Rect client;
    View_ControlRectToClient(view, &area, &client);
    View_InvalidateRootRect(Ctl_GetRoot(view), view, &client);
  }
}

// Paints the shown overlay children in layer 0 that are marked as pending, then clears the mark.
// The clip found on entry is put back after each child, so one child's clip does not carry over to
// the next.
void View_PaintOverlayChildren(CtlHandle view, intptr_t context) {
  Rect saved;
  ViewHost_GetClipRect(view, context, &saved);
  for (int32_t i = 0; i < Data(view)->overlays.count; i++) {
    CtlHandle child = CtlList_Get(&Data(view)->overlays, i);
    if (child == nullptr || Ctl_GetLayer(child) != 0 || Ctl_IsPendingPaint(child) == 0 || Ctl_IsShown(child) == 0)
      continue;
    Rect invalid;
    Ctl_GetInvalidRect(child, &invalid);
    Ctl_AddInvalidRect(child, nullptr);
    ViewHost_SetClipRect(view, context, &invalid);
    View_SetPaintingChild(view, child);
    Ctl_Paint(view, context, child);
    View_SetPaintingChild(view, nullptr);
    ViewHost_SetClipRect(view, context, &saved);
    Ctl_SetPendingPaint(child, 0);
  }
  // The outline comes last so that it lies over the overlay children. The view is raised to layer
  // 1 and named as its own painting child just for this drawing, and its old layer is put back
  // afterwards.
  if (View_IsScrollRoot(view) == 0 && Ctl_GetClassKind(view) != VIEW_KIND_EMBEDDED && Ctl_HasFocus(view) != 0) {
    const int32_t layer = Ctl_GetLayer(view);
    View_SetPaintingChild(view, view);
    Ctl_SetLayer(view, 1);
    View_DrawFocusOutline(view, context);
    Ctl_SetLayer(view, layer);
    View_SetPaintingChild(view, nullptr);
  }
}

// Fills the visible area with white without asking the browser for content.
// View_UpdateContentGeometry uses it for views that have no document or no frameset record to
// show.
void View_PaintAll(CtlHandle view) {
  if (View_GetViewSlot(view) != 0) return;
  const Rect visible = ToOwn(view, Data(view)->visibleRect);
  const intptr_t context = ViewHost_SetOriginAndClip(view, &visible);
  if (context == 0) return;
  View_SetPaintingChild(view, view);
  Rect saved;
  ViewHost_GetClipRect(view, context, &saved);
  ViewHost_SetClipRect(view, context, &visible);
  ViewHost_FillRect(view, context, &visible, kWhite);
  ViewHost_SetClipRect(view, context, &saved);
  View_SetPaintingChild(view, nullptr);
  ViewHost_EndPaint(view, context);
}

// Has the browser paint the view's frame within `rect`, given in the view's own space. Unlike
// View_PaintAll it does not fill the area first.
void View_RepaintRect(CtlHandle view, const Rect* rect) {
  if (!IsContentView(view) || View_GetViewSlot(view) != 0) return;
  const Rect area = *rect;
  const intptr_t context = ViewHost_SetOriginAndClip(view, &area);
  if (context == 0) return;
  Rect saved;
  ViewHost_GetClipRect(view, context, &saved);
  ViewHost_SetClipRect(view, context, &area);
  CTL_BROWSER_CALL(paintFrameRect, BrowserOf(view), Data(view)->frame, context, &area);
  ViewHost_SetClipRect(view, context, &saved);
  ViewHost_EndPaint(view, context);
}

// Paints the cells that meet `rect`, going into nested framesets, and then the dividers over them.
// `rect` is in the view's own space.
void View_PaintFrameset(CtlHandle view, intptr_t context, const Rect* rect) {
  const Rect area = *rect;
  ViewHost_FillRect(view, context, &area, kWhite);
  const uint32_t frameFlags = CtlBrowser_Ask(&ControlBrowserOps::frameFlags, 0u, Data(view)->frame);
  if (View_IsFramesetView(view) == 0 && (frameFlags & VIEW_FRAME_FRAMESET_FLAGS) != 0) return;
  const FramesetSpec* frameset = Data(view)->frameset;
  if (frameset == nullptr) return;
  // Marks the dividers and bars in the area as pending; without this, View_PaintOverlayChildren at
  // the end would skip those not already marked.
  View_InvalidateOverlayChildren(view, &area);
  Rect client;
  // The cells are views with client rects, so the area is converted before it is compared with
  // them.
  View_ControlRectToClient(view, &area, &client);
  Rect saved;
  ViewHost_GetClipRect(view, context, &saved);
  const int32_t cells = frameset->columns * frameset->rows;
  const int32_t first = Data(view)->firstFramesetChild;
  for (int32_t i = 0; i < cells; i++) {
    CtlHandle frameView = View_GetChildAt(view, first + i);
    if (!IsContentView(frameView)) continue;
    const Rect at = RectOf(frameView);
    Rect overlap;
    if (Gfx_RectIntersect(&at, &client, &overlap) == 0) continue;
    if (View_IsFramesetView(frameView) != 0) {
      // The nested view expects the area in its own space, so the overlap is converted from client
      // space.
      const Rect own = ToOwn(frameView, overlap);
      View_PaintFrameset(frameView, context, &own);
      continue;
    }
    Rect visible;
    View_GetContentRect(frameView, &visible);
    if (Gfx_RectIntersect(&visible, &saved, &visible) == 0) continue;
    const Rect own = ToOwn(frameView, visible);
    ViewHost_SetClipRect(frameView, context, &own);
    CTL_BROWSER_CALL(paintFrameZoomed, BrowserOf(view), Data(frameView)->frame, context, &own);
    ViewHost_SetClipRect(view, context, &saved);
  }
  View_PaintOverlayChildren(view, context);
}

// ---- Framesets ----

bool View_BuildFrameset(CtlHandle view, const FramesetSpec* record, const CtlHandle* frameViews) {
  // `frameViews` holds columns * rows handles, row by row. The children are appended as cells,
  // then column dividers, then row dividers, and other code finds them by that order. With 3
  // columns, 2 rows and a first index of 2, the cells are 2 to 7, the column dividers 8 and 9, and
  // the row divider 10. An existing frameset must be cleared beforehand, because its field is
  // overwritten.
  const int32_t size = Attr_FramesetSpecSize(record);
  // The copy is read through the view's frameset field by the view and its dividers.
  FramesetSpec* copy = static_cast<FramesetSpec*>(Mem_Alloc(size));
  if (copy == nullptr) return false;
  std::memcpy(copy, record, static_cast<size_t>(size));
  const int32_t first = View_GetChildCount(view);
  const int32_t cells = copy->columns * copy->rows;
  bool ok = true;
  for (int32_t i = 0; ok && i < cells; i++) {
    ok = View_AddChildControl(view, frameViews[i]) != 0;
    if (!ok) break;
    Ctl_SetParent(frameViews[i], view);
    Ctl_SetStateDeep(frameViews[i], 1);
  }
  for (int32_t i = 0; ok && i < copy->columns - 1; i++) ok = View_AddDivider(view, 1) != nullptr;
  for (int32_t i = 0; ok && i < copy->rows - 1; i++) ok = View_AddDivider(view, 0) != nullptr;
  if (!ok) {
    // The count may stop anywhere in the sequence, so everything from `first` on is removed. The
    // frameset field has not been written yet and needs no reset.
    RemoveChildrenFrom(view, first, View_GetChildCount(view) - first);
    Mem_Free(copy);
    return false;
  }
  Data(view)->frameset = copy;
  Data(view)->firstFramesetChild = first;
  return true;
}

void View_ClearFrameset(CtlHandle view) {
  FramesetSpec* frameset = Data(view)->frameset;
  if (frameset == nullptr) return;
  // Must match what View_BuildFrameset appended: 3 columns and 2 rows give 6 + 2 + 1 = 9 children.
  const int32_t count = frameset->columns * frameset->rows + (frameset->columns - 1) + (frameset->rows - 1);
  RemoveChildrenFrom(view, Data(view)->firstFramesetChild, count);
  Mem_Free(Data(view)->frameset);
  Data(view)->frameset = nullptr;
  Data(view)->firstFramesetChild = -1;
  // Queued paints may name the dividers just released, so the queue is dropped as well.
  Data(view)->pendingChildCount = 0;
}

namespace {

// A divider lies between `slot` and `slot + 1`, and a flag on either side counts. `slot` must
// therefore not be the last column or the last row.
int32_t EitherFlag(const FramesetSpec* frameset, int32_t slot, int32_t word) {
  return frameset->slots[slot].carried.word[word] != 0 || frameset->slots[slot + 1].carried.word[word] != 0 ? 1 : 0;
}

// One divider placed, configured from its first slot and queued for repainting.
void PlaceDivider(CtlHandle view, CtlHandle divider, const Rect& at, const FramesetSpec* frameset, int32_t slot,
                  int32_t index) {
  // `at` is in the view's own space. The colour comes from the slot before the divider alone,
  // while the border and no-resize flags come from either neighbour.
  Ctl_SetPosition(divider, at.x, at.y);
  Ctl_SetSize(divider, at.width, at.height);
  intptr_t colour[2] = {DIV_PROP_COLOUR, frameset->slots[slot].carried.word[0]};
  intptr_t border[2] = {DIV_PROP_FRAME_BORDER, EitherFlag(frameset, slot, 2)};
  intptr_t fixed[2] = {DIV_PROP_NO_RESIZE, EitherFlag(frameset, slot, 1)};
  Ctl_SetProperty(divider, colour);
  Ctl_SetProperty(divider, border);
  Ctl_SetProperty(divider, fixed);
  Div_SetIndex(divider, index);
  Ctl_SetStateDeep(divider, 1);
  View_InvalidateChildRect(view, divider, &at);
}

}  // namespace

// Refreshes the view, lays out its frameset if it has one, places the dividers and repeats the
// whole for each cell. The focus outline and the queued paints come last, once the geometry is
// settled.
void View_UpdateContentGeometry(CtlHandle view, int32_t width, int32_t height) {
  if (!IsContentView(view)) return;
  FrameRecord* frame = Data(view)->frame;
  if (frame == nullptr) return;
  BrowserInstance* browser = BrowserOf(view);
  if (View_IsScrollTarget(view) == 0) {
    const int32_t hasDocument = CtlBrowser_Ask(&ControlBrowserOps::frameHasDocument, 0, frame);
    if (hasDocument == 0 && View_IsFramesetView(view) == 0)
      View_PaintAll(view);
    else
      CTL_BROWSER_CALL(refreshFrame, browser, frame);
  }
  FramesetSpec* frameset = Data(view)->frameset;
  if (frameset != nullptr) {
    int32_t ew, eh;
    ViewHost_GetContentExtent(view, &ew, &eh);
    // A negative extent falls back to the view's actual size, so the layout gets a usable value
    // either way.
    if (ew < 0) ew = width;
    if (eh < 0) eh = height;
    // The layout stores its results in the slots, columns first and rows from index `columns` on;
    // the code below reads displaySize and referenceSize from there.
    Attr_LayoutFrameset(frameset, width, height, ew, eh);
    const int32_t columns = frameset->columns, rows = frameset->rows, border = frameset->borderWidth;
    const int32_t first = Data(view)->firstFramesetChild;
    const int32_t firstDivider = first + columns * rows;
    if (border > 0) {
      int32_t x = 0;
      for (int32_t i = 0; i < columns - 1; i++) {
        x += frameset->slots[i].displaySize;
        CtlHandle divider = View_GetChildAt(view, firstDivider + i);
        // `x` sums the column widths, and `i * border` adds the dividers already passed. With
        // columns of 100 and 200 and a border of 4, the dividers stand at 100 and 304. Without a
        // border the dividers are not placed at all.
        if (divider != nullptr) PlaceDivider(view, divider, {x + i * border, 0, border, height}, frameset, i, i);
      }
      int32_t y = 0;
      for (int32_t i = 0; i < rows - 1; i++) {
        y += frameset->slots[columns + i].displaySize;
        // Row dividers follow the columns - 1 column dividers in the child list.
        CtlHandle divider = View_GetChildAt(view, firstDivider + columns - 1 + i);
        if (divider != nullptr)
          PlaceDivider(view, divider, {0, y + i * border, width, border}, frameset, columns + i, i);
      }
    }
    WindowRecord* window = CtlBrowser_Ask(&ControlBrowserOps::frameWindow, static_cast<WindowRecord*>(nullptr), frame);
    FrameRecord* overrideFrame =
        CtlBrowser_Ask(&ControlBrowserOps::windowOverrideFrame, static_cast<FrameRecord*>(nullptr), window);
    // Cells are placed in client space and so start from the view's origin, whereas the dividers
    // above started from 0.
    const Rect origin = RectOf(view);
    int32_t y = origin.y;
    for (int32_t r = 0; r < rows; r++) {
      // Slots are copied by value, so the calls made for the cells cannot alter the sizes used to
      // step on to the next cell.
      const FramesetSlot row = Data(view)->frameset->slots[columns + r];
      int32_t x = origin.x;
      for (int32_t c = 0; c < columns; c++) {
        const FramesetSlot column = Data(view)->frameset->slots[c];
        CtlHandle frameView = View_GetChildAt(view, first + r * columns + c);
        // The cell that shows the window's override frame keeps its bounds, but its place in the
        // grid is still counted when `x` moves on.
        if (IsContentView(frameView) && (overrideFrame == nullptr || Data(frameView)->frame != overrideFrame)) {
          const Rect bounds = {x, y, column.displaySize, row.displaySize};
          View_SetBounds(frameView, &bounds);
          View_UpdateVisibleRects(frameView);
          View_SetContentExtent(frameView, column.referenceSize, row.referenceSize);
          View_UpdateContentGeometry(frameView, column.displaySize, row.displaySize);
        }
        x += column.displaySize + border;
      }
      y += row.displaySize + border;
    }
  } else if (Ctl_GetClassKind(view) == VIEW_KIND_FRAMESET) {
    // Of the frameset kind but with no record yet, so there are no cells to lay out and the view
    // is just filled.
    View_PaintAll(view);
  }
  if (Ctl_HasFocus(view) != 0) View_InvalidateFocusOutline(view);
  // Paints the dividers that PlaceDivider queued.
  View_PaintPendingChildren(view);
}

// ---- Hit testing ----

CtlHandle View_FindChildAt(CtlHandle view, int32_t x, int32_t y) {
  // `x` and `y` are in the view's own space. The first shown child in list order wins, so the
  // scroll bars, added when the view was created, come before cells that they overlap.
  for (int32_t i = 0; i < View_GetChildCount(view); i++) {
    CtlHandle child = View_GetChildAt(view, i);
    if (child == nullptr || Ctl_IsShown(child) == 0) continue;
    Rect at = RectOf(child);
    // Views have client rects and are converted; bars and dividers are already in the view's own
    // space.
    if (View_IsView(child) != 0) at = ToOwn(view, at);
    if (Gfx_RectContainsPoint(&at, x, y) != 0) return child;
  }
  return nullptr;
}

// Takes a client point. Each round goes down through the nested views, then asks the browser what
// lies at the point in the frame reached. If the answer is another inner view, the next round
// starts from it; if the depth limit runs out, the last view reached is returned.
CtlHandle View_HitTest(CtlHandle view, int32_t x, int32_t y) {
  CtlHandle current = view;
  for (int32_t depth = 0; depth < kHitTestDepth && current != nullptr; depth++) {
    // Descend through the views under the point.
    CtlHandle deepest = current;
    CtlHandle found = nullptr;
    int32_t lx = x, ly = y;
    View_ClientPointToControl(deepest, &lx, &ly);
    for (;;) {
      CtlHandle child = View_FindChildAt(deepest, lx, ly);
      if (child == nullptr) break;
      // The descent stops at anything that is not a plain view; inner and embedded views are left
      // for the browser to decide on.
      if (!IsContentView(child) || Ctl_GetClassKind(child) == VIEW_KIND_INNER ||
          Ctl_GetClassKind(child) == VIEW_KIND_EMBEDDED) {
        found = child;
        break;
      }
      // Carries the point from one view's own space to the next. With views at (10, 10) and (110,
      // 60), an `lx` of 150 becomes 150 + 10 - 110 = 50.
      const Rect from = RectOf(deepest), to = RectOf(child);
      lx += from.x - to.x;
      ly += from.y - to.y;
      deepest = child;
    }
    CtlHandle ask = deepest;
    if (found != nullptr) {
      const int32_t index = Ctl_GetClassIndex(found);
      // Bars and dividers belong to the view and not to the frame's content, so the browser is not
      // asked about them.
      if (index == CTL_CLASS_SCROLL_BAR || index == CTL_CLASS_DIVIDER) return found;
      // The frame that contains the child is the one to ask, so the question goes to the child's
      // parent.
      ask = Ctl_GetParent(found);
    } else if (deepest == current && Ctl_GetClassKind(current) == VIEW_KIND_INNER) {
      return current;
    }
    if (!IsContentView(ask)) return ask;
    int32_t px = x, py = y;
    View_ClientPointToControl(ask, &px, &py);
    CtlHandle hit = CtlBrowser_Ask(&ControlBrowserOps::hitTestFrame, static_cast<CtlHandle>(nullptr), BrowserOf(ask),
                                   Data(ask)->frame, px, py);
    if (hit == nullptr) return ask;
    // Only an inner view other than the current one is worth another round; going on with the same
    // view would repeat this one until the limit.
    if (!IsContentView(hit) || Ctl_GetClassKind(hit) != VIEW_KIND_INNER || hit == current) return hit;
    current = hit;
  }
  return current;
}
