// Navigation orders and focus.
#include "markup/items/nav_order.h"

#include "markup/items/item_geometry.h"

namespace {

// Order A uses link words 0 and 1, order B words 2 and 3, so one item can stand in both orders at
// once.
int32_t PrevWord(int32_t orderA) { return orderA ? NAV_PREV_A : NAV_PREV_B; }
int32_t NextWord(int32_t orderA) { return orderA ? NAV_NEXT_A : NAV_NEXT_B; }

// Returns a reference into the item's record, so callers assign through it. The item must not be
// 0, because the record is dereferenced unchecked.
ArenaHandle& Prev(ItemStore* store, ArenaHandle item, int32_t orderA) {
  return Node_Item(store, item)->links[PrevWord(orderA)];
}
ArenaHandle& Next(ItemStore* store, ArenaHandle item, int32_t orderA) {
  return Node_Item(store, item)->links[NextWord(orderA)];
}

// The reading order's key: (y, x).
void ReadingKey(ItemStore* store, ArenaHandle item, int64_t* y, int64_t* x) {
  // Only y depends on the mode, which chooses between the anchor's y and the rectangle's. x is the
  // anchor's in both cases.
  const DocItem* record = Node_Item(store, item);
  *y = (store->navMode & NAV_MODE_ANCHOR_Y) != 0 ? record->anchorY : record->rect.y;
  *x = record->anchorX;
}

// True when a comes strictly after b. Keys (y 10, x 5) and (y 10, x 3) give true, equal keys give
// false, and Node_BuildReadingOrder relies on that for ties.
bool Exceeds(ItemStore* store, ArenaHandle a, ArenaHandle b) {
  int64_t ay, ax, by, bx;
  ReadingKey(store, a, &ay, &ax);
  ReadingKey(store, b, &by, &bx);
  return ay > by || (ay == by && ax > bx);
}

// Without a callback to ask, an item counts as shown.
bool IsShown(ItemStore* store, ArenaHandle item) {
  if (store->ops == nullptr || store->ops->isBoxShown == nullptr) return true;
  return store->ops->isBoxShown(store->context, Node_Item(store, item)->box) != 0;
}

bool Overlaps(const Rect& a, const Rect& b) { return Gfx_RectIntersect(&a, &b, nullptr) != 0; }

bool IsFocusFrame(ItemStore* store) {
  return store->ops != nullptr && store->ops->isFocusFrame != nullptr && store->ops->isFocusFrame(store->context);
}

// Focuses an item: through the window when this frame has the window's focus, else in the frame.
void FocusItem(ItemStore* store, ArenaHandle item) {
  // With the window's focus here, the change is left to the moveFocus call and the frame state is
  // not written directly.
  if (IsFocusFrame(store)) {
    if (store->ops->moveFocus != nullptr) store->ops->moveFocus(store->context, item);
    return;
  }
  Node_SetFocusedItem(store, item);
}

}  // namespace

// An item that loses the focus is also dropped as pending, else Node_RestoreFocus could bring it
// back. Focusing the same item again leaves the previous one as it was, and item 0 clears the
// focus.
void Node_SetFocusedItem(ItemStore* store, ArenaHandle item) {
  ItemFrameState* frame = store->frame;
  if (frame == nullptr) return;
  if (frame->focusedItem != 0 && frame->focusedItem != item) {
    if (frame->pendingItem == frame->focusedItem) frame->pendingItem = 0;
    frame->previousFocusedItem = frame->focusedItem;
  }
  frame->focusedItem = item;
}

// Writes the links on both sides but not the list's first and last, so a caller that links at an
// end must update those itself. Either neighbour may be 0.
void Node_LinkBetween(ItemStore* store, ArenaHandle previous, ArenaHandle next, ArenaHandle item, int32_t orderA) {
  Prev(store, item, orderA) = previous;
  Next(store, item, orderA) = next;
  if (previous != 0) Next(store, previous, orderA) = item;
  if (next != 0) Prev(store, next, orderA) = item;
}

void Node_ListAdd(ItemStore* store, ItemList* list, ArenaHandle item, int32_t atFront, int32_t orderA) {
  if (list->first == 0) {
    Node_LinkBetween(store, 0, 0, item, orderA);
    list->first = list->last = item;
  } else if (atFront) {
    Node_LinkBetween(store, 0, list->first, item, orderA);
    list->first = item;
  } else {
    Node_LinkBetween(store, list->last, 0, item, orderA);
    list->last = item;
  }
}

// An item may lack a previous link only if it is the list's first, and lack a next link only if it
// is the last. If either test fails, nothing is changed and 0 is returned. On success the item's
// links in this order are cleared.
int32_t Node_ListRemove(ItemStore* store, ItemList* list, ArenaHandle item, int32_t orderA) {
  ArenaHandle previous = Prev(store, item, orderA);
  ArenaHandle next = Next(store, item, orderA);
  if ((previous == 0) != (list->first == item) || (next == 0) != (list->last == item)) return 0;
  if (previous != 0) Next(store, previous, orderA) = next;
  else list->first = next;
  if (next != 0) Prev(store, next, orderA) = previous;
  else list->last = previous;
  Prev(store, item, orderA) = 0;
  Next(store, item, orderA) = 0;
  return 1;
}

// Keeps the list ascending and puts an item after those with an equal index. Inserting 2 into 1,
// 2, 2, 5 walks back from 5 and links it after the second 2.
void Node_ListInsertByTabIndex(ItemStore* store, ItemList* list, ArenaHandle item, int32_t orderA) {
  int32_t index = Node_Item(store, item)->tabIndex;
  if (list->first == 0 || Node_Item(store, list->first)->tabIndex > index) {
    Node_ListAdd(store, list, item, 1, orderA);
    return;
  }
  if (index >= Node_Item(store, list->last)->tabIndex) {
    Node_ListAdd(store, list, item, 0, orderA);
    return;
  }
  // The walk stops at an item at the latest at the list's first, whose index is known by now not
  // to exceed the new one.
  ArenaHandle at = list->last;
  while (at != 0 && Node_Item(store, at)->tabIndex > index) at = Prev(store, at, orderA);
  Node_LinkBetween(store, at, Next(store, at, orderA), item, orderA);
}

// Moves all of the second list behind the first and leaves the second empty, so its items have a
// single owner. Both must be threaded through the same order's links.
void Node_ListConcat(ItemStore* store, ItemList* list, ItemList* second, int32_t orderA) {
  if (second->first == 0) return;
  if (list->first == 0) {
    *list = *second;
  } else {
    Next(store, list->last, orderA) = second->first;
    Prev(store, second->first, orderA) = list->last;
    list->last = second->last;
  }
  second->first = second->last = 0;
}

// An insertion sort by reading key. The links used are those of the order that the tab order
// leaves free: A when the tab order is B, else B.
void Node_BuildReadingOrder(ItemStore* store, ArenaHandle* first, ArenaHandle* last) {
  int32_t orderA = (store->navMode & NAV_MODE_TAB_IS_B) != 0;
  ItemList list{0, 0};
  for (ArenaHandle item = Node_ItemListFirst(store); item != 0; item = Node_ItemListNext(store, item)) {
    if (!Node_IsNavStop(Node_Item(store, item)->flags)) continue;
    // Searches back from the end for the last item the new one exceeds, which is quick when items
    // come nearly sorted. A tie does not stop the search, so of two items with equal keys the one
    // visited later goes in front.
    ArenaHandle at = list.last;
    while (at != 0 && !Exceeds(store, item, at)) at = Prev(store, at, orderA);
    if (at == 0) {
      Node_ListAdd(store, &list, item, 1, orderA);
    } else if (at == list.last) {
      Node_ListAdd(store, &list, item, 0, orderA);
    } else {
      Node_LinkBetween(store, at, Next(store, at, orderA), item, orderA);
    }
  }
  *first = list.first;
  *last = list.last;
}

// Appends the box's own item if it is a stop, then the stops among its image map areas. The caller
// must have checked that store->ops is set.
void Node_CollectTabStops(ItemStore* store, ArenaHandle box, ItemList* list, int32_t orderA) {
  if (store->ops->boxKind == nullptr || store->ops->boxKind(store->context, box) != ITEM_BOX_ELEMENT) return;
  ArenaHandle item = store->ops->boxItem != nullptr ? store->ops->boxItem(store->context, box) : 0;
  DocItem* record = Node_Item(store, item);
  if (record == nullptr) return;
  if (Node_IsNavStop(record->flags)) Node_ListAdd(store, list, item, 0, orderA);
  if (!Node_IsImageMapItem(Node_Item(store, item)->flags)) return;
  ItemList areas{0, 0};
  // The areas stand directly before the image in the store's list, and the first item that is not
  // an area ends the run. Walking back meets a3, a2, a1, and adding each at the front gives a1,
  // a2, a3 again.
  for (ArenaHandle area = Node_ItemListPrev(store, item); area != 0; area = Node_ItemListPrev(store, area)) {
    uint32_t flags = Node_Item(store, area)->flags;
    if ((flags & ITEM_AREA) == 0) break;
    if (Node_IsNavStop(flags)) Node_ListAdd(store, &areas, area, 1, orderA);
  }
  Node_ListConcat(store, list, &areas, orderA);
}

// Moves items with a positive tab index to the front in ascending order and keeps the others
// behind them in layout order. Indexes 0, 2, 1, 0, 1 become 1, 1, 2, 0, 0.
void Node_SortTabOrder(ItemStore* store, ArenaHandle* first, ArenaHandle* last, int32_t orderA) {
  ItemList list{*first, *last};
  ItemList indexed{0, 0};
  for (ArenaHandle item = list.first; item != 0;) {
    // Must be read before the removal, which clears the item's links, and the insertion, which
    // sets them anew.
    ArenaHandle next = Next(store, item, orderA);
    if (Node_Item(store, item)->tabIndex > 0 && Node_ListRemove(store, &list, item, orderA)) {
      Node_ListInsertByTabIndex(store, &indexed, item, orderA);
    }
    item = next;
  }
  Node_ListConcat(store, &indexed, &list, orderA);
  *first = indexed.first;
  *last = indexed.last;
}

// Takes the stops in the order nextBox yields boxes, starting from box 0. Tab indexes play no part
// until Node_SortTabOrder runs.
void Node_BuildTabOrder(ItemStore* store, ArenaHandle* first, ArenaHandle* last) {
  int32_t orderA = (store->navMode & NAV_MODE_TAB_IS_B) == 0;
  ItemList list{0, 0};
  if (store->ops != nullptr && store->ops->nextBox != nullptr) {
    for (ArenaHandle box = store->ops->nextBox(store->context, 0); box != 0; box = store->ops->nextBox(store->context, box)) {
      Node_CollectTabStops(store, box, &list, orderA);
    }
  }
  *first = list.first;
  *last = list.last;
}

// Fills the four heads in the order B first, B last, A first, A last. A host's buildOrders
// replaces the whole computation.
void Node_BuildNavigationOrders(ItemStore* store, ArenaHandle* heads) {
  store->flags &= ~ITEM_STORE_ORDERS_STALE;
  if (store->host.buildOrders != nullptr) {
    store->host.buildOrders(store, heads);
    return;
  }
  int32_t mode = store->navMode;
  ArenaHandle reading[2] = {0, 0};
  ArenaHandle tab[2] = {0, 0};
  // With neither flag only the reading order is built, as B. ALWAYS_TAB alone adds the tab order
  // as A. TAB_IS_B alone builds only the tab order, as B, and both flags add the reading order as
  // A. An order not built has heads of 0.
  if (!((mode & NAV_MODE_TAB_IS_B) != 0 && (mode & NAV_MODE_ALWAYS_TAB) == 0)) {
    Node_BuildReadingOrder(store, &reading[0], &reading[1]);
  }
  if ((mode & (NAV_MODE_TAB_IS_B | NAV_MODE_ALWAYS_TAB)) != 0) {
    Node_BuildTabOrder(store, &tab[0], &tab[1]);
    // The order passed here must match the one Node_BuildTabOrder chose, or the sort would follow
    // the wrong link words.
    if (store->tabIndexFirst) Node_SortTabOrder(store, &tab[0], &tab[1], (mode & NAV_MODE_TAB_IS_B) == 0);
  }
  const ArenaHandle* b = (mode & NAV_MODE_TAB_IS_B) != 0 ? tab : reading;
  const ArenaHandle* a = (mode & NAV_MODE_TAB_IS_B) != 0 ? reading : tab;
  heads[0] = b[0];
  heads[1] = b[1];
  heads[2] = a[0];
  heads[3] = a[1];
}

ArenaHandle Node_NextItemInDirection(ItemStore* store, ArenaHandle from, int32_t direction, int32_t dx, int32_t dy,
                                     const Rect* search, int32_t* visible, Rect* out) {
  // Comes before any link or head is read, because recomputing the rectangles also rebuilds the
  // orders.
  Node_RefreshItemGeometry(store);
  *visible = 0;
  if (direction < 0 || direction > 3) return 0;
  ArenaHandle candidate = 0;
  if (from != 0) {
    candidate = Node_Item(store, from)->links[direction];
  } else {
    // With no starting item, the search rectangle picks where to begin. Direction 3 starts at head
    // 0, the first of B, and direction 2 at head 1, its last.
    for (ArenaHandle item = store->heads[Node_HeadOfDirection(direction)]; item != 0;
         item = Node_Item(store, item)->links[direction]) {
      const DocItem* record = Node_Item(store, item);
      if (Node_IsNavStop(record->flags) && Overlaps(record->rect, *search)) {
        candidate = item;
        break;
      }
    }
    if (candidate == 0) return 0;
  }
  const ItemFrameState* frame = store->frame;
  Rect document{0, 0, frame != nullptr ? frame->documentWidth : 0, frame != nullptr ? frame->documentHeight : 0};
  Rect rect;
  // Candidates passed over here are not tested against the search rectangle again, so the result
  // may lie outside it. The visible flag tells whether it is in the view shifted by dx and dy.
  for (ArenaHandle item = candidate; item != 0; item = Node_Item(store, item)->links[direction]) {
    if ((Node_Item(store, item)->flags & ITEM_AREA_NO_ADDRESS) != 0 || !IsShown(store, item)) continue;
    if (!Node_GetItemRect(store, item, &rect, 0)) continue;
    Rect bounds = document;
    // An item fixed to the view is measured against an area of the view's size at the origin, not
    // against the document.
    if ((Node_Item(store, item)->flags & ITEM_FIXED_TO_VIEW) != 0) {
      Node_VisibleRect(store, 0, 0, &bounds);
      bounds.x = bounds.y = 0;
    }
    if (!Overlaps(rect, bounds)) continue;
    Rect view;
    *visible = Node_VisibleRect(store, dx, dy, &view) && Overlaps(rect, view);
    if (out != nullptr) *out = rect;
    return item;
  }
  return 0;
}

// Starts the search in the shifted view but can still return an item outside it, so callers must
// check the visible flag.
ArenaHandle Node_NextVisibleItem(ItemStore* store, ArenaHandle from, int32_t direction, int32_t dx, int32_t dy,
                                 int32_t* visible, Rect* out) {
  Rect search;
  Node_VisibleRect(store, dx, dy, &search);
  return Node_NextItemInDirection(store, from, direction, dx, dy, &search, visible, out);
}

// Finds the lowest positive tab index, and the first item met wins a tie: 3, 1, 1 gives the second
// item. With requireOne, a lowest index other than 1 gives 0. Being out of view does not rule an
// item out.
ArenaHandle Node_FirstTabIndexItem(ItemStore* store, int32_t* visible, Rect* out, int32_t requireOne) {
  *visible = 0;
  ArenaHandle best = 0;
  int32_t bestIndex = 0;
  for (ArenaHandle item = Node_ItemListFirst(store); item != 0; item = Node_ItemListNext(store, item)) {
    const DocItem* record = Node_Item(store, item);
    if ((record->flags & (ITEM_STOP_MASK | ITEM_AREA_NO_ADDRESS)) != ITEM_STOP_VALUE) continue;
    if (record->tabIndex <= 0 || (best != 0 && record->tabIndex >= bestIndex)) continue;
    if (!IsShown(store, item)) continue;
    best = item;
    bestIndex = Node_Item(store, item)->tabIndex;
  }
  if (best == 0 || (requireOne && bestIndex != 1)) return 0;
  *visible = Node_IsItemInView(store, best, 0, 0, out);
  return best;
}

void Node_FocusInitialItem(ItemStore* store) {
  ItemFrameState* frame = store->frame;
  if (frame == nullptr) return;
  ArenaHandle found = 0;
  int32_t visible = 0;
  Rect rect;
  if (store->tabIndexFirst && (store->navMode & NAV_MODE_TAB_IS_B) != 0) {
    // Goes on from the item last focused, if there is one, instead of starting over at the lowest
    // tab index.
    ArenaHandle from = frame->focusedItem != 0 ? frame->focusedItem : frame->previousFocusedItem;
    if (from != 0 && Node_Item(store, from)->tabIndex >= 1) {
      Rect search;
      Node_VisibleRect(store, 0, 0, &search);
      ArenaHandle next = Node_NextItemInDirection(store, from, NAV_NEXT_B, 0, 0, &search, &visible, &rect);
      // A next item with index 0 means the indexed part of the order has ended, so the choice
      // falls to the search below.
      if (next != 0 && Node_Item(store, next)->tabIndex != 0 && visible) found = next;
    } else {
      ArenaHandle first = Node_FirstTabIndexItem(store, &visible, &rect, 0);
      if (first != 0 && visible) found = first;
    }
  }
  if (found == 0) {
    found = Node_NextVisibleItem(store, 0, NAV_NEXT_B, 0, 0, &visible, &rect);
    if (found == 0 || !visible) return;
  }
  FocusItem(store, found);
}

// Returns 0 only when the focused item is still a stop and in view. Otherwise it returns 1, also
// when there was no focus to drop.
int32_t Node_DropHiddenFocus(ItemStore* store) {
  ItemFrameState* frame = store->frame;
  if (frame == nullptr || frame->focusedItem == 0) return 1;
  ArenaHandle focused = frame->focusedItem;
  uint32_t flags = Node_Item(store, focused)->flags;
  if ((flags & (ITEM_STOP_MASK | ITEM_AREA_NO_ADDRESS)) == ITEM_STOP_VALUE &&
      Node_IsItemInView(store, focused, 0, 0, nullptr)) {
    return 0;
  }
  if (IsFocusFrame(store)) {
    if (store->ops->moveFocus != nullptr) store->ops->moveFocus(store->context, 0);
  } else {
    frame->previousFocusedItem = focused;
    frame->focusedItem = 0;
  }
  return 1;
}

void Node_RestoreFocus(ItemStore* store) {
  ItemFrameState* frame = store->frame;
  if (frame == nullptr) return;
  // Kept for the comparison at the end: dropping the focus and giving it back to the same item
  // requests no step.
  ArenaHandle before = frame->focusedItem;
  if (frame->focusFollowsView) Node_DropHiddenFocus(store);
  if (frame->focusedItem != 0) {
    frame->savedFocusPosition = -1;
  } else {
    // The pending item goes before the saved position, where a negative value means none. If focus
    // follows the view, a candidate out of view is given up.
    ArenaHandle candidate = frame->pendingItem;
    if (candidate == 0 && frame->savedFocusPosition >= 0) candidate = Node_ItemAtIndex(store, frame->savedFocusPosition);
    if (candidate != 0 && frame->focusFollowsView && !Node_IsItemInView(store, candidate, 0, 0, nullptr)) candidate = 0;
    // The saved position is used up whether or not a candidate was found, so a later call does not
    // apply it again.
    frame->pendingSerial = -1;
    frame->savedFocusPosition = -1;
    if (candidate != 0) {
      FocusItem(store, candidate);
    } else if (frame->focusFollowsView && frame->focusedItem == 0) {
      if (store->host.initialFocus != nullptr) store->host.initialFocus(store);
      else Node_FocusInitialItem(store);
    }
  }
  if (frame->focusedItem != before && store->ops != nullptr && store->ops->requestStep != nullptr) {
    store->ops->requestStep(store->context);
  }
}
