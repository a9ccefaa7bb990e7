// The area of a focused image map that must come into view: an image-map item's areas stand as area
// items just before it in the item list, and the one to show is the focused one.
#include "markup/items/item_geometry.h"

ArenaHandle Node_FindAreaChild(ItemStore* store, ArenaHandle mapItem) {
  const DocItem* map = store != nullptr ? Node_Item(store, mapItem) : nullptr;
  if (map == nullptr || (map->flags & ITEM_IMAGE_MAP) == 0) return 0;
  const ArenaHandle focused = store->frame != nullptr ? store->frame->focusedItem : 0;
  ArenaHandle first = 0;
  for (ArenaHandle item = Node_ItemListPrev(store, mapItem); item != 0; item = Node_ItemListPrev(store, item)) {
    const DocItem* area = Node_Item(store, item);
    if (area == nullptr || (area->flags & ITEM_AREA) == 0) break;
    if (item == focused) return item;
    first = item;
  }
  return first;
}

int32_t Node_GetAreaRect(ItemStore* store, ArenaHandle area, Rect* out) {
  const DocItem* record = store != nullptr ? Node_Item(store, area) : nullptr;
  if (record == nullptr || (record->flags & ITEM_AREA) == 0) {
    *out = Rect{0, 0, 0, 0};
    return 0;
  }
  return Node_GetItemRect(store, area, out, 0);
}
