// What key navigation and focus read of a frame's items (frame_services.h), over the document's
// item store (markup/items). The frame code names an item by its element's layout node, as it
// names the focused node (frame_input_calls.cpp): the node's item link leads to the item, and an
// item leads back through its box; items without a laid-out box are passed over. The walks follow
// the store's item list in document order; rectangles, the spatial search and the visible test are
// the store's own; an item's image is layout's content item of its element. An iframe's frame item
// is the frame's record of the element (frame_record_ops.cpp), found by the element's layout node;
// a child frame finds its own through its parent (Frm_FrameItemOfChild). Kept in a file of its
// own so that the browser's unit tests can record these calls instead (browser/tests/fakes.cpp).
// Engine thread only.
#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/frame_item_views.h"
#include "layout/image_resources.h"
#include "markup/items/item_geometry.h"
#include "markup/items/item_store.h"
#include "markup/items/nav_order.h"
#include "paint/input/hit_targets.h"

namespace {

ArenaHandle Handle(const void* word) { return static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(word)); }
void* Word(ArenaHandle handle) { return reinterpret_cast<void*>(static_cast<uintptr_t>(handle)); }

// The frame's item store with its layout, or null when the frame has none.
struct FrameItems {
  ItemStore* items;
  LayoutContext* layout;
};
FrameItems ItemsOf(FrameRecord* frame) {
  ItemStore* items = frame != nullptr ? Frm_EventStore(frame) : nullptr;
  return FrameItems{items, items != nullptr ? &frame->view.layout : nullptr};
}
FrameItems ItemsOf(DocItemStore* store) { return ItemsOf(store != nullptr ? store->frame : nullptr); }

// The item of a node of the frame's layout, 0 for none.
ArenaHandle ItemOf(const FrameItems& f, const void* node) {
  if (f.items == nullptr || node == nullptr) return 0;
  const ArenaHandle item = Inp_NodeItem(f.layout, Handle(node));
  return Node_Item(f.items, item) != nullptr ? item : 0;
}

// From item on (itself included) in a direction of the list, the first item with a box: its node.
void* NodeFrom(const FrameItems& f, ArenaHandle item, bool forwards) {
  for (; item != 0; item = forwards ? Node_ItemListNext(f.items, item) : Node_ItemListPrev(f.items, item))
    if (const ArenaHandle node = Node_Item(f.items, item)->box; node != 0) return Word(node);
  return nullptr;
}

// The facts of the frame item of an element's layout node; false when it has none.
bool FrameItemOf(DocItemStore* store, void* node, FrameItemFacts* facts) {
  FrameRecord* frame = store != nullptr ? store->frame : nullptr;
  const ArenaHandle record = frame != nullptr ? Sub_FindFrameItemByLayoutId(store, Handle(node)) : 0;
  return record != 0 && Frm_FrameItemFacts(frame, record, facts) != 0;
}

}  // namespace

void* Node_FirstItem(DocItemStore* store) {
  const FrameItems f = ItemsOf(store);
  return f.items != nullptr ? NodeFrom(f, Node_ItemListFirst(f.items), true) : nullptr;
}

void* Node_LastItem(DocItemStore* store) {
  const FrameItems f = ItemsOf(store);
  if (f.items == nullptr) return nullptr;
  ArenaHandle last = 0;
  for (ArenaHandle item = Node_ItemListFirst(f.items); item != 0; item = Node_ItemListNext(f.items, item)) last = item;
  return NodeFrom(f, last, false);
}

void* Node_NextItem(DocItemStore* store, void* item) {
  const FrameItems f = ItemsOf(store);
  const ArenaHandle from = ItemOf(f, item);
  return from != 0 ? NodeFrom(f, Node_ItemListNext(f.items, from), true) : nullptr;
}

void* Node_PrevItem(DocItemStore* store, void* item) {
  const FrameItems f = ItemsOf(store);
  const ArenaHandle from = ItemOf(f, item);
  return from != 0 ? NodeFrom(f, Node_ItemListPrev(f.items, from), false) : nullptr;
}

int32_t Node_FrameItemRect(DocItemStore* store, void* item, Rect* out) {
  FrameRecord* frame = store != nullptr ? store->frame : nullptr;
  if (Node_GetRect(frame, item, out)) return 1;
  // An inline frame's item is the frame's record of its element, not one of the store's: its
  // rectangle is the element's box, where the child frame's view shows.
  FrameItemFacts facts{};
  return FrameItemOf(store, item, &facts) && Box_GetElementRect(frame, item, out) ? 1 : 0;
}

int32_t Node_ItemKind(FrameRecord* frame, void* node) {
  const FrameItems f = ItemsOf(frame);
  const ArenaHandle item = ItemOf(f, node);
  return item != 0 ? Node_Item(f.items, item)->kind : -1;
}

// An item whose rectangle waits to be rebuilt is scrolled to once it has been.
int32_t Node_WantsScroll(FrameRecord* frame, void* node) {
  const FrameItems f = ItemsOf(frame);
  const ArenaHandle item = ItemOf(f, node);
  return item != 0 && (Node_Item(f.items, item)->flags & ITEM_STALE_AREA) != 0 ? 1 : 0;
}

int32_t Node_GetRect(FrameRecord* frame, void* node, Rect* out) {
  const FrameItems f = ItemsOf(frame);
  const ArenaHandle item = ItemOf(f, node);
  if (item == 0) {
    *out = Rect{};
    return 0;
  }
  return Node_GetNodeRect(f.items, item, out, 0);
}

// The item's rectangle, and its frame scrolled (through the frames above it) to show it.
int32_t Node_ScrollIntoView(DocItemStore* store, void* item, int32_t /*x*/, int32_t /*y*/, Rect* outRect) {
  FrameRecord* frame = store != nullptr ? store->frame : nullptr;
  if (!Node_FrameItemRect(store, item, outRect)) return 0;
  WindowRecord* window = frame->window;
  return window != nullptr ? Frm_ScrollNodeIntoView(window, window->topFrame, frame, item, 1) : 0;
}

// The store's directional search from the item (from the direction's first stop in sight without
// one) over the view scrolled by (x, y); the out-word is 1 when the item found is in sight.
void* Node_ItemAtPoint(DocItemStore* store, void* from, int32_t direction, int32_t x, int32_t y, intptr_t* outWord,
                       Rect* outRect) {
  *outWord = 0;
  const FrameItems f = ItemsOf(store);
  const ArenaHandle start = ItemOf(f, from);
  if (f.items == nullptr || (from != nullptr && start == 0)) return nullptr;
  int32_t visible = 0;
  const ArenaHandle found = Node_NextVisibleItem(f.items, start, direction, x, y, &visible, outRect);
  const ArenaHandle node = found != 0 ? Node_Item(f.items, found)->box : 0;
  if (node != 0) *outWord = visible;
  return Word(node);
}

ArenaHandle Node_ItemImageResource(DocItemStore* store, void* item) {
  const FrameItems f = ItemsOf(store);
  const ArenaHandle handle = ItemOf(f, item);
  const ArenaHandle element = handle != 0 ? Node_Item(f.items, handle)->element : 0;
  const ArenaHandle image = element != 0 ? Rgeo_FindContentItem(store, static_cast<intptr_t>(element)) : 0;
  return image != 0 ? Rgeo_ItemResource(store, image) : 0;
}


int32_t* Node_ItemFlags(DocItemStore* store, void* item) {
  FrameItemFacts facts{};
  return FrameItemOf(store, item, &facts) ? reinterpret_cast<int32_t*>(facts.itemFlags) : nullptr;
}

FrameRecord* Node_ItemFrame(DocItemStore* store, void* item) {
  FrameItemFacts facts{};
  return FrameItemOf(store, item, &facts) ? facts.child : nullptr;
}

void Node_MarkFrameLoaded(DocItemStore* store, FrameRecord* frame) {
  FrameRecord* owner = store != nullptr ? store->frame : nullptr;
  const ArenaHandle record = Frm_FrameItemOfChild(owner, frame);
  FrameItemFacts facts{};
  if (record == 0 || !Frm_FrameItemFacts(owner, record, &facts)) return;
  *facts.itemFlags |= FRAME_ITEM_DONE;
  if (owner->manager != nullptr && owner->manager->browser != nullptr) Brw_Wake(owner->manager->browser);
}
