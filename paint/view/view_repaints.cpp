// Parts of a frame's view painted again: a rectangle of its client area, and the rectangle of an
// item of the frame's document item store (a focused or navigated element, or an item the host
// updates). Kept apart from the
// view record so that the browser's unit tests can record these calls instead. Engine thread only.
#include "graphics/frame_view.h"
#include "markup/items/item_geometry.h"
#include "paint/input/hit_targets.h"
#include "paint/view/view_record.h"

void View_RepaintViewRect(ViewRecord* view, const Rect* rect) {
  if (view == nullptr || view->frame == nullptr || rect == nullptr || rect->width <= 0 || rect->height <= 0) return;
  Gfx_FrameInvalidateRect(view->frame, rect);
}

void View_RepaintNode(ViewRecord* view, void* node) {
  ItemStore* items = view != nullptr && node != nullptr ? Inp_ItemStoreOf(&view->layout) : nullptr;
  const ArenaHandle item =
      items != nullptr ? Inp_NodeItem(&view->layout, static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(node))) : 0;
  Rect rect{};
  if (items == nullptr || Node_Item(items, item) == nullptr || !Node_GetNodeRect(items, item, &rect, 2)) return;
  rect.x -= view->scrollX;
  rect.y -= view->scrollY;
  View_RepaintViewRect(view, &rect);
}

void View_UpdateItemRect(ViewRecord* view, void* item, const Rect* rect) {
  if (rect == nullptr) View_RepaintNode(view, item);
  else View_RepaintViewRect(view, rect);
}
