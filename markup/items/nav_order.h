// Navigation orders and focus: two orders over the navigation stops of the item store, a reading
// order by position and a tab order by layout and tab index, threaded as doubly linked lists through
// the items' four link words; the directional search of the navigation keys, the first item to focus
// when a page is shown and the focus to restore after a reload.
//
// Direction d (0 to 3) follows link word d: 0 previous in order A, 1 next in A, 2 previous in B,
// 3 next in B. The store's heads are {B first, B last, A first, A last}; direction d starts at head
// 3 - d. The orders are rebuilt whenever all item rectangles are recomputed.
#pragma once

#include <cstdint>

#include "markup/items/item_store.h"

// A list under construction.
struct ItemList {
  ArenaHandle first;
  ArenaHandle last;
};

enum : int32_t { NAV_PREV_A = 0, NAV_NEXT_A = 1, NAV_PREV_B = 2, NAV_NEXT_B = 3 };

// The head index a direction starts from.
constexpr int32_t Node_HeadOfDirection(int32_t direction) { return 3 - direction; }

void Node_BuildNavigationOrders(ItemStore* store, ArenaHandle* heads);
void Node_BuildReadingOrder(ItemStore* store, ArenaHandle* first, ArenaHandle* last);
void Node_BuildTabOrder(ItemStore* store, ArenaHandle* first, ArenaHandle* last);
void Node_CollectTabStops(ItemStore* store, ArenaHandle box, ItemList* list, int32_t orderA);
void Node_SortTabOrder(ItemStore* store, ArenaHandle* first, ArenaHandle* last, int32_t orderA);
void Node_LinkBetween(ItemStore* store, ArenaHandle previous, ArenaHandle next, ArenaHandle item, int32_t orderA);
void Node_ListAdd(ItemStore* store, ItemList* list, ArenaHandle item, int32_t atFront, int32_t orderA);
// 1, or 0 when the list is inconsistent.
int32_t Node_ListRemove(ItemStore* store, ItemList* list, ArenaHandle item, int32_t orderA);
void Node_ListInsertByTabIndex(ItemStore* store, ItemList* list, ArenaHandle item, int32_t orderA);
void Node_ListConcat(ItemStore* store, ItemList* list, ItemList* second, int32_t orderA);

ArenaHandle Node_NextItemInDirection(ItemStore* store, ArenaHandle from, int32_t direction, int32_t dx, int32_t dy,
                                     const Rect* search, int32_t* visible, Rect* out);
ArenaHandle Node_NextVisibleItem(ItemStore* store, ArenaHandle from, int32_t direction, int32_t dx, int32_t dy,
                                 int32_t* visible, Rect* out);
ArenaHandle Node_FirstTabIndexItem(ItemStore* store, int32_t* visible, Rect* out, int32_t requireOne);
void Node_FocusInitialItem(ItemStore* store);
void Node_RestoreFocus(ItemStore* store);
int32_t Node_DropHiddenFocus(ItemStore* store);
// Gives the focus to an item as the frame does without the window's focus: the focused item
// becomes the previously focused one.
void Node_SetFocusedItem(ItemStore* store, ArenaHandle item);
