// The browser-core half of the focus mover's host table: windows, frames and their items, the
// window's focus setter and neighbourhood, and scrolling through enclosing frames.
#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/host_api.h"
#include "graphics/frame_view.h"
#include "markup/items/item_geometry.h"
#include "markup/items/nav_order.h"
#include "paint/forms/form_doc_ops.h"
#include "paint/forms/form_model.h"
#include "paint/input/hit_targets.h"
#include "paint/nav/focus_host.h"
#include "paint/view/view_record.h"

namespace {

// Fills a table of functions through which a focus mover reads frames and items and acts on them.
// Simple lookups return fields of the frame or window record, while item lookups go through the
// frame's event store and yield nothing when it is missing. The neighbours query starts from a
// window's focus frame and collects the current item with the items reachable from it. Chained
// scrolling starts at one frame and hands whatever distance that frame could not use to its
// ancestors.
FrameRecord* FocusFrame(WindowRecord* window) { return window->focusFrame; }
FrameRecord* TopFrame(WindowRecord* window) { return window->topFrame; }
WindowRecord* WindowOf(FrameRecord* frame) { return frame->window; }
FrameRecord* Parent(FrameRecord* frame) { return frame->parent; }
uint32_t Flags(FrameRecord* frame) { return static_cast<uint32_t>(frame->flags); }
ViewRecord* View(FrameRecord* frame) { return &frame->view; }
ItemStore* Store(FrameRecord* frame) { return Frm_EventStore(frame); }
int32_t IsItemShown(FrameRecord* frame, ArenaHandle item) { return Fmod_IsControlShown(&frame->view.layout, item); }

// The item of the parent's store that names the child frame's element.
ArenaHandle OwnerItem(FrameRecord* parent, FrameRecord* child) {
  ItemStore* store = Frm_EventStore(parent);
  // The element field is pointer-sized but is compared as an arena handle; 0 means the child has
  // no element, so no item can own it.
  const ArenaHandle element = static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(child->elementNode));
  if (store == nullptr || element == 0) return 0;
  for (ArenaHandle item = Node_ItemListFirst(store); item != 0; item = Node_ItemListNext(store, item)) {
    if (Node_Item(store, item)->element == element) return item;
  }
  return 0;
}

// In navigation mode the frame's focus is the navigation item its view keeps, not its focused
// element's item.
int32_t AlternativeMode(FrameRecord* frame) { return View_NavigationMode(&frame->view); }
ArenaHandle AlternativeFocus(FrameRecord* frame) {
  return static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(View_GetNavItem(&frame->view)));
}

void EditControl(FrameRecord* frame, intptr_t box) { Gfx_FrameEditControl(frame, box); }

// The form-control box of an element item, with its control record's kind and flags.
intptr_t ControlBox(FrameRecord* frame, ArenaHandle item, int32_t* kind, uint32_t* flags) {
  // The kind and flags outputs are written only on success; a return of 0 leaves the caller's
  // values as they were.
  ItemStore* store = Frm_EventStore(frame);
  const DocItem* record = store != nullptr ? Node_Item(store, item) : nullptr;
  if (record == nullptr) return 0;
  const ArenaHandle box = record->box, element = record->element;
  const intptr_t control = Inp_GetControlBox(&frame->view.layout, box, nullptr);
  FormStore* forms = Fmod_FrameStore(frame);
  // A missing box or form store becomes handle 0 here, so the single null test below covers every
  // failure and a returned box is never 0.
  const ArenaHandle handle = control != 0 && forms != nullptr ? Fmod_ControlOfElement(forms, element) : 0;
  const FormControlRecord* controlRecord = handle != 0 ? Fmod_Control(forms, handle) : nullptr;
  if (controlRecord == nullptr) return 0;
  *kind = static_cast<int32_t>(controlRecord->kind);
  *flags = controlRecord->flags;
  return control;
}

// The paint is begun for the whole client area, while only the caller's rectangle is filled.
void FillClientRect(FrameRecord* frame, const Rect* rect, uint32_t colour) {
  Rect client = {0, 0, 0, 0};
  View_GetClientRect(&frame->view, &client);
  Gfx_FrameBeginPaint(frame, &client);
  const intptr_t target = Gfx_FrameOpenDrawing(frame, &client);
  if (target != 0) {
    Gfx_FrameFillRect(frame, target, rect, colour);
    Gfx_FrameCloseDrawing(frame, target);
  }
  // Ends the paint even when no drawing target could be opened, since the begin above has already
  // happened.
  Gfx_FrameEndPaint(frame);
}

}  // namespace

// Sets only the entries listed here and leaves the rest of the table alone; the table must exist.
void Frm_FillFocusHostOps(FocusHostOps* ops) {
  ops->focusFrame = FocusFrame;
  ops->topFrame = TopFrame;
  ops->windowOf = WindowOf;
  ops->parent = Parent;
  ops->frameFlags = Flags;
  ops->view = View;
  ops->itemStore = Store;
  ops->isItemShown = IsItemShown;
  ops->ownerItem = OwnerItem;
  ops->alternativeMode = AlternativeMode;
  ops->alternativeFocus = AlternativeFocus;
  ops->wake = Brw_Wake;
  ops->setFocus = Frm_SetFocus;
  ops->getFocusNeighbours = Frm_GetFocusNeighbours;
  ops->scrollRectIntoView = Frm_ScrollRectIntoView;
  ops->scrollChained = Frm_ScrollChained;
  ops->scrollBy = Frm_ScrollBy;
  ops->visibleClientRect = Frm_GetVisibleRect;
  ops->frameBoxRect = Frm_GetFrameBoxRect;
  ops->mapRectToParent = Frm_GetPositionHook;
  ops->editControl = EditControl;
  ops->controlBox = ControlBox;
  ops->fillClientRect = FillClientRect;
}

int32_t Frm_GetFocusNeighbours(WindowRecord* window, FocusNeighbours* record, ArenaHandle item, int32_t dx,
                               int32_t dy) {
  *record = FocusNeighbours{};
  // The record is already reset at this point, so a failed call returns 0 with an empty record
  // rather than stale neighbours.
  FrameRecord* frame = window != nullptr ? window->focusFrame : nullptr;
  ItemStore* store = frame != nullptr ? Frm_EventStore(frame) : nullptr;
  if (store == nullptr || store->frame == nullptr) return 0;
  // Pending items are brought up to date before the focused item is read and the neighbours are
  // searched.
  Node_RefreshPendingItems(store);
  record->frame = frame;
  // An explicit item takes the place of the focused one as the starting point; with neither, the
  // search below starts from 0.
  record->current = item != 0 ? item : store->frame->focusedItem;
  if (record->current != 0)
    record->currentVisible = Node_IsItemInView(store, record->current, dx, dy, &record->currentRect);
  // The previous and next slots always, up and down with the vertical order.
  const bool vertical = (store->navMode & NAV_MODE_ALWAYS_TAB) != 0;
  for (int32_t slot = 0; slot < 4; ++slot) {
    // Slots 0 and 1 are up and down; when skipped they keep their reset values, while slots 2 and
    // 3 are still searched.
    if (slot < 2 && !vertical) continue;
    record->item[slot] =
        Node_NextVisibleItem(store, record->current, slot, dx, dy, &record->visible[slot], &record->rect[slot]);
  }
  return 1;
}

// Only the starting frame is tested for being hidden. Any distance left when the chain ends is
// dropped.
void Frm_ScrollChained(WindowRecord* window, FrameRecord* frame, int32_t dx, int32_t dy) {
  if (frame == nullptr || (frame->flags & FRAME_HIDDEN) != 0) return;
  // The 64-bit type keeps the edge sums and negations below from overflowing.
  int64_t restX = dx, restY = dy;
  Rect area = {0, 0, 0, 0};
  View_GetClientRect(&frame->view, &area);
  for (FrameRecord* f = frame; f != nullptr && (restX != 0 || restY != 0); f = f->parent) {
    Rect client = {0, 0, 0, 0};
    View_GetClientRect(&f->view, &client);
    int64_t takeX = restX, takeY = restY;
    if (f != frame) {
      // An enclosing frame takes only the part by which its child's area sticks out on that side.
      const int64_t right = std::max<int64_t>(0, int64_t{area.x} + area.width - client.width);
      const int64_t left = std::max<int64_t>(0, -int64_t{area.x});
      const int64_t bottom = std::max<int64_t>(0, int64_t{area.y} + area.height - client.height);
      const int64_t top = std::max<int64_t>(0, -int64_t{area.y});
      takeX = restX > 0 ? std::min(restX, right) : std::max(restX, -left);
      takeY = restY > 0 ? std::min(restY, bottom) : std::max(restY, -top);
    }
    // Frameset frames take nothing themselves, so the full remainder passes to their parent.
    if ((f->flags & (FRAME_FRAMESET_HOLDER | FRAME_NESTED_FRAMESET)) != 0) takeX = takeY = 0;
    int32_t x = f->view.scrollX, y = f->view.scrollY;
    View_ClampedScrollBy(&f->view, static_cast<int32_t>(takeX), static_cast<int32_t>(takeY), &x, &y);
    // The distance actually moved is worked out before the scroll call, which may change the
    // stored position these lines compare against.
    const int32_t movedX = x - f->view.scrollX, movedY = y - f->view.scrollY;
    if (movedX != 0 || movedY != 0) Frm_ScrollBy(f, movedX, movedY);
    restX -= movedX;
    restY -= movedY;
    // The child's area moves with an enclosing frame's content; the frame's own client stays.
    if (f != frame) {
      area.x -= movedX;
      area.y -= movedY;
    }
    // Without a window the climb ends only at a frame with no parent.
    if ((window != nullptr && f == window->topFrame) || f->parent == nullptr) break;
    // Turns the area into the parent's coordinates for the next round's overhang; if that fails
    // there is nothing to measure against and the chain stops.
    if (!Frm_GetPositionHook(f, &area)) break;
  }
}
