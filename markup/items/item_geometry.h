// Item geometry and client-side image maps: the area records of a named map and the hit test of a
// point against them, the area items that stand in the item list for the areas of a map an image
// uses (so areas can be focused and navigated like links), item rectangles with their focus
// outlines, and whether an item lies in the visible part of the view.
//
// Rectangles come from the layout's box walk (ItemHostOps.boxRect) and are recomputed lazily: who
// changes the layout marks them out of date (ITEM_STORE_RECTS_STALE) and the next caller that needs
// geometry recomputes them. Hit tests and bounds compute in 64-bit (and for polygon cross products
// 128-bit) intermediates, so coordinates anywhere in the 32-bit range give the exact answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "markup/items/item_store.h"

enum : int32_t { AREA_DEFAULT = 0, AREA_RECT = 1, AREA_CIRCLE = 2, AREA_POLY = 3 };
constexpr int32_t AREA_MAX_POLY_COORDS = 50;
constexpr int32_t AREA_MIN_POLY_COORDS = 6;

// An area of an image map: a child of its ImageMapEntry.
struct AreaRecord {
  int32_t shape;        // AREA_*
  ArenaHandle box;      // layout box of the area element
  int32_t hasAddress;   // non-zero: the area has an address
  int32_t noAddress;    // non-zero: the area is marked as having none
  int32_t count;        // 0 default, 4 rect {l, t, r, b}, 3 circle {cx, cy, r}, 6..50 even for a polygon
  int32_t coords[1];    // image pixels
};
constexpr int32_t Node_AreaRecordSize(int32_t count) {
  return static_cast<int32_t>(offsetof(AreaRecord, coords) + sizeof(int32_t) * static_cast<size_t>(count > 0 ? count : 1));
}

// The shape a shape name gives and, for a polygon, the coordinate count of a coordinate text.
int32_t Node_AreaShapeOf(const char* shape, int32_t length);
int32_t Node_PolyCoordCount(const char* coords, int32_t length);

ArenaHandle Node_ParseAreaShape(ItemStore* store, ArenaHandle entry, ArenaHandle areaBox, const char* shape,
                                int32_t shapeLength, const char* coords, int32_t coordsLength, int32_t hasAddress,
                                int32_t noAddress);
// 1 and the bounds of a rectangle, circle or polygon; 0 for a default area.
int32_t Node_AreaBounds(ItemStore* store, const AreaRecord* area, Rect* out);
// 1 when the point (image pixels) lies in the area (default areas always).
int32_t Node_AreaContains(const AreaRecord* area, int32_t x, int32_t y);
// The crossing rule over n coordinates (x1, y1, x2, y2, ...): 1 inside.
int32_t Node_PolygonContains(const int32_t* coords, int32_t count, int32_t x, int32_t y);
// The area hit at a point of the displayed image, or 0 (an area without address hides later ones).
ArenaHandle Node_FindAreaAt(ItemStore* store, ArenaHandle entry, int32_t x, int32_t y, ArenaHandle imageItem);
void Node_GetImageSizes(ItemStore* store, ArenaHandle box, int32_t* naturalWidth, int32_t* naturalHeight,
                        int32_t* displayedWidth, int32_t* displayedHeight);
void Node_ImagePointToNatural(ItemStore* store, ArenaHandle box, int32_t* x, int32_t* y);

// ---- Area items ----
int32_t Node_RebuildAreaItems(ItemStore* store, ArenaHandle mapItem, ArenaHandle entry);
int32_t Node_RebuildAllAreaItems(ItemStore* store, ArenaHandle entry);
void Node_UpdateAreaRects(ItemStore* store, ArenaHandle mapItem, const Rect* image);
// The usemap entry of an image-map item (cached in its usemap record), 0 when none.
ArenaHandle Node_ImageMapEntryOf(ItemStore* store, ArenaHandle mapItem);

// ---- The area of a focused image map ----
// The area item of an image-map item to bring into view: the frame's focused item when it is one
// of the map's areas, else the first of them; 0 for an item without area items.
ArenaHandle Node_FindAreaChild(ItemStore* store, ArenaHandle mapItem);
// An area item's rectangle in document coordinates: 1, or 0 (empty) for what is not an area item.
int32_t Node_GetAreaRect(ItemStore* store, ArenaHandle area, Rect* out);

// ---- Item rectangles ----
int32_t Node_UpdateItemRect(ItemStore* store, ArenaHandle item);
int32_t Node_UpdateItemRectIfStale(ItemStore* store, ArenaHandle item);
void Node_RefreshItemGeometry(ItemStore* store);
// The store's pending items re-evaluated (rectangles and navigation orders made current when
// marked out of date): the refresh above, under the name its callers outside use.
inline void Node_RefreshPendingItems(ItemStore* store) { Node_RefreshItemGeometry(store); }
int32_t Node_LookupItemRect(ItemStore* store, ArenaHandle item, Rect* out);
int32_t Node_AreaItemsBounds(ItemStore* store, ArenaHandle item, Rect* rect);
// Modes: 0 plain, 1 block boxes in full and focus rectangles, 2 with the outline.
int32_t Node_BoxItemRect(ItemStore* store, ArenaHandle item, Rect* out, int32_t* outline, int32_t mode);
// The item's outline width in a mode.
int32_t Node_OutlineWidth(ItemStore* store, ArenaHandle item, int32_t mode);
int32_t Node_GetItemRect(ItemStore* store, ArenaHandle item, Rect* out, int32_t mode);
int32_t Node_GetNodeRect(ItemStore* store, ArenaHandle item, Rect* out, int32_t mode);
int32_t Node_IsItemInView(ItemStore* store, ArenaHandle item, int32_t dx, int32_t dy, Rect* out);
void Node_RevealPendingTarget(ItemStore* store);
void Node_OffsetItem(ItemStore* store, ArenaHandle item, int32_t dx, int32_t dy);
// The view's visible rectangle after a scroll by (dx, dy), clamped to the document; 0 without a view.
int32_t Node_VisibleRect(ItemStore* store, int32_t dx, int32_t dy, Rect* out);
