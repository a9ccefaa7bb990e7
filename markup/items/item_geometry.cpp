// Image maps and item geometry.
#include "markup/items/item_geometry.h"

#include <cstring>
#include <utility>

#include "markup/items/attr_value.h"
#include "markup/items/nav_order.h"

namespace {

// The text need not be null-terminated: the length is compared first, so no character past it is
// read. Just the text is folded to lower case (ASCII letters), so the name passed in must already
// be lower case.
bool NameIs(const char* text, int32_t length, const char* name) {
  int32_t n = static_cast<int32_t>(std::strlen(name));
  if (length != n) return false;
  for (int32_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

// The length check comes first because NameIs then reads as many characters as the prefix has.
// "POLYGON" starts with "poly"; "pol" does not.
bool StartsWith(const char* text, int32_t length, const char* prefix) {
  int32_t n = static_cast<int32_t>(std::strlen(prefix));
  return length >= n && NameIs(text, n, prefix);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Gives null for handle 0. The payload pointer is fetched from the handle at each use rather than
// kept.
AreaRecord* Area(ItemStore* store, ArenaHandle record) {
  return record != 0 ? static_cast<AreaRecord*>(Tree_GetPayload(&store->tree, record)) : nullptr;
}

ArenaHandle FirstChild(ItemStore* store, ArenaHandle parent) {
  TreeNode* links = Tree_GetNode(&store->tree, parent);
  return links != nullptr ? links->firstChild : 0;
}

ArenaHandle NextSibling(ItemStore* store, ArenaHandle node) {
  TreeNode* links = Tree_GetNode(&store->tree, node);
  return links != nullptr ? links->nextSibling : 0;
}

ArenaHandle BoxItem(ItemStore* store, ArenaHandle box) {
  if (box == 0 || store->ops == nullptr || store->ops->boxItem == nullptr) return 0;
  return store->ops->boxItem(store->context, box);
}

// Zoom is held in 256ths: at zoom 384 a coordinate of 100 becomes 150. Without a frame, without
// its zoomed mark or with a zoom of zero or less the value passes unchanged.
int32_t ScaleByZoom(const ItemFrameState* frame, int32_t value) {
  return frame != nullptr && frame->zoomed && frame->zoom > 0 ? Attr_MulDiv(value, frame->zoom, 256) : value;
}

// The inverse of ScaleByZoom under the same conditions: at zoom 384, 150 goes back to 100.
int32_t UnscaleByZoom(const ItemFrameState* frame, int32_t value) {
  return frame != nullptr && frame->zoomed && frame->zoom > 0 ? Attr_MulDiv(value, 256, frame->zoom) : value;
}

// Takes 64-bit values so that differences of two 32-bit coordinates can be negated without
// overflow.
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

void SetEmpty(Rect* rect) { *rect = Rect{0, 0, 0, 0}; }

// The box walk's rectangle of an item's box.
int32_t WalkRect(ItemStore* store, const DocItem* item, Rect* rect, int32_t* anchorX, int32_t* anchorY,
                 uint32_t* report) {
  // The outputs are set before the early return, because Node_UpdateItemRect reads the report bits
  // whatever the result was.
  SetEmpty(rect);
  *anchorX = BOX_NO_ANCHOR;
  *anchorY = 0;
  *report = 0;
  // -2 stands for "no rectangle to be had"; callers test for it apart from the other nonzero
  // results.
  if (store->ops == nullptr || store->ops->boxRect == nullptr || item->box == 0) return -2;
  return store->ops->boxRect(store->context, item->box, (item->flags & ITEM_SUBTREE_RECT) != 0 ? 1 : 0, rect,
                             anchorX, anchorY, report);
}

}  // namespace

// A missing or unknown shape counts as a rectangle. The polygon shape is matched by prefix, so
// "poly" and "polygon" both work, while "circle" must match in full: "circ" gives a rectangle.
int32_t Node_AreaShapeOf(const char* shape, int32_t length) {
  if (shape == nullptr) return AREA_RECT;
  if (NameIs(shape, length, "default")) return AREA_DEFAULT;
  if (NameIs(shape, length, "circle")) return AREA_CIRCLE;
  if (StartsWith(shape, length, "poly")) return AREA_POLY;
  return AREA_RECT;
}

// Sizes a polygon's record before parsing, from the commas alone: "0,0,10,0,10,10,5" has six
// commas, so seven numbers, rounded down to 6. Blanks are not counted, so a list separated just by
// blanks gets the minimum count.
int32_t Node_PolyCoordCount(const char* coords, int32_t length) {
  int32_t count = 0;
  if (coords != nullptr && length > 0) {
    count = 1;
    // Counting stops once the maximum is passed, however long the text is.
    for (int32_t i = 0; i < length && count <= AREA_MAX_POLY_COORDS; ++i) {
      if (coords[i] == ',') ++count;
    }
  }
  // An odd last number has no partner and is dropped, so the coordinates make whole x,y pairs.
  count &= ~1;
  if (count > AREA_MAX_POLY_COORDS) count = AREA_MAX_POLY_COORDS;
  return count < AREA_MIN_POLY_COORDS ? AREA_MIN_POLY_COORDS : count;
}

// Allocates a record with room for the shape's coordinates, fills it from the text and hangs it
// under the map's entry. Returns 0 with nothing changed when the node cannot be made. The count
// depends on the shape, not on how many numbers the text really holds: none for default, 3 for a
// circle, 4 for a rectangle.
ArenaHandle Node_ParseAreaShape(ItemStore* store, ArenaHandle entry, ArenaHandle areaBox, const char* shape,
                                int32_t shapeLength, const char* coords, int32_t coordsLength, int32_t hasAddress,
                                int32_t noAddress) {
  int32_t kind = Node_AreaShapeOf(shape, shapeLength);
  int32_t count = kind == AREA_DEFAULT ? 0 : kind == AREA_CIRCLE ? 3 : kind == AREA_RECT ? 4
                                                                    : Node_PolyCoordCount(coords, coordsLength);
  ArenaHandle record = Tree_NewNode(&store->tree, Node_AreaRecordSize(count));
  if (record == 0) return 0;
  AreaRecord* area = Area(store, record);
  area->shape = kind;
  area->box = areaBox;
  area->hasAddress = hasAddress;
  area->noAddress = noAddress;
  area->count = count;
  // Coordinates are split at commas and blanks; missing ones repeat the first x or y.
  const char* p = coords;
  int32_t left = coords != nullptr ? coordsLength : 0;
  for (int32_t i = 0; i < count; ++i) {
    // A run of separators counts as one, so "1,,2" yields 1 and 2 with no zero between them.
    while (left > 0 && (IsBlank(*p) || *p == ',')) {
      ++p;
      --left;
    }
    if (left > 0) {
      const char* end = nullptr;
      area->coords[i] = Attr_ParseInt(p, left, &end, nullptr);
      if (end == nullptr || end == p) {
        // Not a number: skip the item.
        end = p;
        while (end < p + left && !IsBlank(*end) && *end != ',') ++end;
      }
      left -= static_cast<int32_t>(end - p);
      p = end;
      // Drops what the number parser left unread up to the next separator, so that a tail such as
      // a unit is not taken for the next coordinate.
      while (left > 0 && !IsBlank(*p) && *p != ',') {
        ++p;
        --left;
      }
    } else {
      // Even positions repeat the first x and odd ones the first y: "10,20" as a rectangle becomes
      // 10,20,10,20, which contains no point, and as a circle gets radius 10. With no text at all
      // the coordinates are zero.
      area->coords[i] = i >= 2 ? area->coords[i & 1] : 0;
    }
  }
  // Corners may come in any order: "50,60,10,20" is stored as 10,20,50,60. Node_AreaContains and
  // the width and height from Node_AreaBounds need the smaller value first.
  if (kind == AREA_RECT) {
    if (area->coords[0] > area->coords[2]) std::swap(area->coords[0], area->coords[2]);
    if (area->coords[1] > area->coords[3]) std::swap(area->coords[1], area->coords[3]);
  }
  Tree_InsertBefore(&store->tree, entry, 0, record);
  // Marks the item of the area's own element, if it has one. Node_OutlineWidth and
  // Node_BoxItemRect test this flag to treat it apart from other links.
  if (DocItem* owner = Node_Item(store, BoxItem(store, areaBox))) owner->flags |= ITEM_AREA_ELEMENT;
  return record;
}

// Bounding rectangle in zoomed map coordinates, before any stretching of the image and relative to
// the image's corner. A circle 50,40,10 without zoom gives x 40, y 30 and a size of 20 by 20. A
// default area has no bounds of its own: it returns 0 with an empty rectangle, and the caller must
// handle it.
int32_t Node_AreaBounds(ItemStore* store, const AreaRecord* area, Rect* out) {
  SetEmpty(out);
  const ItemFrameState* frame = store != nullptr ? store->frame : nullptr;
  // The array starts as zeros, so the shape cases may read entries that the record does not fill.
  int32_t c[AREA_MAX_POLY_COORDS] = {};
  int32_t n = area->count < AREA_MAX_POLY_COORDS ? area->count : AREA_MAX_POLY_COORDS;
  for (int32_t i = 0; i < n; ++i) c[i] = ScaleByZoom(frame, area->coords[i]);
  int64_t x0, y0, x1, y1;
  switch (area->shape) {
    case AREA_RECT:
      x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3];
      break;
    // Centre and radius are combined in 64 bits, since their sum or difference can leave the
    // 32-bit range.
    case AREA_CIRCLE:
      x0 = static_cast<int64_t>(c[0]) - c[2], y0 = static_cast<int64_t>(c[1]) - c[2];
      x1 = static_cast<int64_t>(c[0]) + c[2], y1 = static_cast<int64_t>(c[1]) + c[2];
      break;
    case AREA_POLY:
      x0 = x1 = c[0], y0 = y1 = c[1];
      // The first point seeds the extremes, so the scan starts at the second.
      for (int32_t i = 2; i + 1 < n; i += 2) {
        if (c[i] < x0) x0 = c[i];
        if (c[i] > x1) x1 = c[i];
        if (c[i + 1] < y0) y0 = c[i + 1];
        if (c[i + 1] > y1) y1 = c[i + 1];
      }
      break;
    default:
      return 0;
  }
  // Sizes beyond the 32-bit range saturate.
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
  };
  *out = Rect{clamp(x0), clamp(y0), clamp(x1 - x0), clamp(y1 - y0)};
  return 1;
}

// Even-odd test: counts the edges that cross the point's row to its right, and an odd count means
// inside. For the square 0,0,10,0,10,10,0,10 and the point 5,5 the two horizontal edges are
// skipped, the edge at x 10 counts (0 > -50) and the edge at x 0 does not (0 > 50 fails), so one
// crossing: inside.
int32_t Node_PolygonContains(const int32_t* coords, int32_t count, int32_t x, int32_t y) {
  if (count < AREA_MIN_POLY_COORDS) return 0;
  int32_t crossings = 0;
  int32_t points = count / 2;
  for (int32_t k = 0; k < points; ++k) {
    int64_t ax = coords[2 * k], ay = coords[2 * k + 1];
    // The last point joins back to the first. A list that already repeats its first point adds an
    // edge of no length, which the zero-height test skips.
    int32_t next = (k + 1) % points;
    int64_t bx = coords[2 * next], by = coords[2 * next + 1];
    int64_t dy = by - ay;
    int64_t py = static_cast<int64_t>(y) - ay;
    if (dy == 0) continue;
    // When the point is level with a corner, these two nudges make an edge count only if it lies
    // on the side of smaller y. A corner where the outline passes through the row is thus counted
    // once, and a corner where it turns back twice or not at all, which keeps the parity right.
    if (ay == y) py -= 1;
    if (by == y) dy += 1;
    // The row must lie in the edge's own direction from its start and no farther than its end.
    // This also drops an edge whose height the nudge above brought to zero, so the height is
    // nonzero below.
    if ((py < 0) != (dy < 0)) continue;
    if (Abs64(py) > Abs64(dy)) continue;
    // Each factor spans up to 33 bits: the products need 128 bits.
    __int128 lhs = static_cast<__int128>(Abs64(py)) * (bx - ax);
    __int128 rhs = static_cast<__int128>(Abs64(dy)) * (static_cast<int64_t>(x) - ax);
    // Compares the crossing's x with the point's x by cross-multiplying, which avoids a division
    // and its rounding. The factor on both sides is an absolute value, so the comparison keeps its
    // direction.
    if (lhs > rhs) ++crossings;
  }
  return crossings & 1;
}

// The point must be in the map's own unzoomed coordinates, as Node_FindAreaAt prepares it. A
// rectangle includes its left and top edges but not its right and bottom ones, so areas that share
// an edge do not both claim it.
int32_t Node_AreaContains(const AreaRecord* area, int32_t x, int32_t y) {
  const int32_t* c = area->coords;
  switch (area->shape) {
    case AREA_DEFAULT:
      return 1;
    case AREA_RECT:
      return c[0] <= x && x < c[2] && c[1] <= y && y < c[3];
    case AREA_CIRCLE: {
      // dx² and dy² each fit 64 unsigned bits; their sum is compared without forming it.
      uint64_t dx = static_cast<uint64_t>(Abs64(static_cast<int64_t>(x) - c[0]));
      uint64_t dy = static_cast<uint64_t>(Abs64(static_cast<int64_t>(y) - c[1]));
      uint64_t r = static_cast<uint64_t>(Abs64(c[2]));
      uint64_t rr = r * r, xx = dx * dx, yy = dy * dy;
      // The first test guards the subtraction against wrapping below zero. The rim is outside:
      // with radius 5 and distances 3 and 4, 16 < 25 - 9 fails.
      return xx < rr && yy < rr - xx;
    }
    case AREA_POLY:
      return Node_PolygonContains(c, area->count, x, y);
    default:
      return 0;
  }
}

// Leaves the outputs untouched when the sizes cannot be had, so callers preset them to -1 for
// "unknown". On success the displayed sizes are stored as reported, zero included, but a natural
// size replaces the caller's value only when positive.
void Node_GetImageSizes(ItemStore* store, ArenaHandle box, int32_t* naturalWidth, int32_t* naturalHeight,
                        int32_t* displayedWidth, int32_t* displayedHeight) {
  if (store->ops == nullptr || store->ops->imageSizes == nullptr || box == 0) return;
  int32_t nw = -1, nh = -1, dw = -1, dh = -1;
  if (!store->ops->imageSizes(store->context, box, &nw, &nh, &dw, &dh)) return;
  *displayedWidth = dw;
  *displayedHeight = dh;
  if (nw > 0) *naturalWidth = nw;
  if (nh > 0) *naturalHeight = nh;
}

// Takes a point relative to the displayed image back to map coordinates, undoing first the image's
// stretching and then the zoom. With a natural width of 200 shown at 400, x 100 becomes 50.
// Unknown sizes leave that axis unscaled.
ArenaHandle Node_FindAreaAt(ItemStore* store, ArenaHandle entry, int32_t x, int32_t y, ArenaHandle imageItem) {
  int32_t nw = -1, nh = -1, dw = -1, dh = -1;
  if (DocItem* image = Node_Item(store, imageItem)) Node_GetImageSizes(store, image->box, &nw, &nh, &dw, &dh);
  if (nw > 0 && dw > 0 && nw != dw) x = Attr_MulDiv(x, nw, dw);
  if (nh > 0 && dh > 0 && nh != dh) y = Attr_MulDiv(y, nh, dh);
  x = UnscaleByZoom(store->frame, x);
  y = UnscaleByZoom(store->frame, y);
  for (ArenaHandle record = FirstChild(store, entry); record != 0; record = NextSibling(store, record)) {
    const AreaRecord* area = Area(store, record);
    if (!Node_AreaContains(area, x, y)) continue;
    // The first area that contains the point decides. One marked as having no address gives 0 and
    // hides the areas behind it, so the search does not go on.
    return area->noAddress == 0 ? record : 0;
  }
  return 0;
}

void Node_ImagePointToNatural(ItemStore* store, ArenaHandle box, int32_t* x, int32_t* y) {
  int32_t nw = -1, nh = -1, dw = -1, dh = -1;
  Node_GetImageSizes(store, box, &nw, &nh, &dw, &dh);
  // An image shown with no width or height has no meaningful point, so the origin is given. An
  // unknown size of -1 does not end here; it just skips the scaling below.
  if (dw == 0 || dh == 0) {
    *x = *y = 0;
    return;
  }
  if (nw > 0 && nw != dw && dw > 0) *x = Attr_MulDiv(*x, nw, dw);
  if (nh > 0 && nh != dh && dh > 0) *y = Attr_MulDiv(*y, nh, dh);
  const ItemFrameState* frame = store->frame;
  if (frame != nullptr && frame->zoom != 256 && frame->zoom > 0) {
    *x = Attr_MulDiv(*x, 256, frame->zoom);
    *y = Attr_MulDiv(*y, 256, frame->zoom);
  }
}

// ---- Area items ----

ArenaHandle Node_ImageMapEntryOf(ItemStore* store, ArenaHandle mapItem) {
  // Goes through the item's usemap records until one leads to a map entry, looked up by the name
  // in value and remembered in second, so later calls skip the lookup. Gives 0 when no name
  // resolves.
  for (ArenaHandle usemap = Node_FindChildByTag(store, mapItem, 0, BEHAVIOUR_USEMAP); usemap != 0;
       usemap = Node_FindChildByTag(store, mapItem, usemap, BEHAVIOUR_USEMAP)) {
    ItemBehaviour* record = Node_Behaviour(store, usemap);
    if (record->second != 0) return static_cast<ArenaHandle>(record->second);
    ArenaHandle entry = Node_FindKeyedEntryByAtom(store, reinterpret_cast<Atom>(record->value), 0);
    if (entry != 0) {
      // The record is fetched by its handle again rather than through the pointer taken before the
      // lookup.
      Node_Behaviour(store, usemap)->second = static_cast<intptr_t>(entry);
      return entry;
    }
  }
  return 0;
}

// Replaces the area items in front of a map item with fresh ones made from the entry's records.
// With an entry given, nothing happens unless one of the item's usemap names leads to it; with 0
// the first entry found is used. Returns 1 also when there is nothing to do, and 0 when an item
// cannot be made, by which time the old items are gone.
int32_t Node_RebuildAreaItems(ItemStore* store, ArenaHandle mapItem, ArenaHandle entry) {
  ArenaHandle found = 0;
  for (ArenaHandle usemap = Node_FindChildByTag(store, mapItem, 0, BEHAVIOUR_USEMAP); usemap != 0 && found == 0;
       usemap = Node_FindChildByTag(store, mapItem, usemap, BEHAVIOUR_USEMAP)) {
    Atom name = reinterpret_cast<Atom>(Node_Behaviour(store, usemap)->value);
    // Several entries can share a name, so the search continues past the first until it meets the
    // requested one.
    for (ArenaHandle e = Node_FindKeyedEntryByAtom(store, name, 0); e != 0;
         e = Node_FindKeyedEntryByAtom(store, name, e)) {
      if (entry == 0 || e == entry) {
        found = e;
        break;
      }
    }
  }
  if (found == 0) return 1;

  // The frame's references and the heads that name an area item are kept by box.
  ItemFrameState* frame = store->frame;
  // Slots 0 to 2 are the frame's references and 3 to 6 the store's heads. Removing an item ends
  // its handle, so each reference to it is zeroed and its box noted; the new item for the same box
  // takes the reference over. If no area has that box any more, the reference stays 0.
  ArenaHandle* refs[7] = {};
  ArenaHandle boxes[7] = {};
  if (frame != nullptr) {
    refs[0] = &frame->focusedItem;
    refs[1] = &frame->previousFocusedItem;
    refs[2] = &frame->pressedItem;
  }
  for (int32_t i = 0; i < 4; ++i) refs[3 + i] = &store->heads[i];
  // A map's area items stand directly before it in the list, so removal runs backwards and stops
  // at the first item that is not an area.
  for (;;) {
    ArenaHandle previous = Node_ItemListPrev(store, mapItem);
    if (previous == 0) break;
    DocItem* area = Node_Item(store, previous);
    if ((area->flags & ITEM_AREA) == 0) break;
    for (int32_t i = 0; i < 7; ++i) {
      if (refs[i] != nullptr && *refs[i] == previous) {
        boxes[i] = area->box;
        *refs[i] = 0;
      }
    }
    Node_RemoveItem(store, previous);
  }
  bool quiet = (store->flags & ITEM_STORE_QUIET_ITEMS) != 0;
  for (ArenaHandle record = FirstChild(store, found); record != 0; record = NextSibling(store, record)) {
    AreaRecord* area = Area(store, record);
    ArenaHandle areaBox = area->box;
    uint32_t flags = ITEM_AREA | (area->hasAddress == 0 ? static_cast<uint32_t>(ITEM_AREA_NO_ADDRESS) : 0u) | (quiet ? static_cast<uint32_t>(ITEM_CREATED_QUIET) : 0u);
    DocItem* owner = Node_Item(store, BoxItem(store, areaBox));
    if (owner == nullptr) continue;
    ArenaHandle element = owner->element;
    ArenaHandle item = Node_NewItem(store, areaBox, element, flags);
    if (item == 0) return 0;
    // Inserting each new item just before the map item leaves them in record order: records A, B,
    // C give A, B, C, map. Node_UpdateAreaRects relies on this when it pairs items with records
    // from the end.
    Tree_InsertBefore(&store->tree, store->items, mapItem, item);
    // Looked up again after Node_NewItem, since the pointer from before the allocation is not
    // carried across it.
    owner = Node_Item(store, BoxItem(store, areaBox));
    DocItem* made = Node_Item(store, item);
    made->secondOrder = owner->secondOrder;
    made->tabIndex = owner->tabIndex;
    for (int32_t i = 0; i < 7; ++i) {
      if (refs[i] != nullptr && boxes[i] != 0 && boxes[i] == areaBox) *refs[i] = item;
    }
  }
  return 1;
}

// Rebuilding an item removes and inserts items only in front of it, so the forward walk can
// continue from the same handle. Stops with 0 at the first map that runs out of memory, leaving
// the later ones as they were.
int32_t Node_RebuildAllAreaItems(ItemStore* store, ArenaHandle entry) {
  for (ArenaHandle item = Node_ItemListFirst(store); item != 0; item = Node_ItemListNext(store, item)) {
    if (!Node_IsImageMapItem(Node_Item(store, item)->flags)) continue;
    if (!Node_RebuildAreaItems(store, item, entry)) return 0;
  }
  return 1;
}

// Gives the map item the image's rectangle and places its area items on it. Records are walked
// from the last child and items backwards from the map item, in step, so both must be in the same
// order. The entry comes from Node_ImageMapEntryOf, and without one nothing changes.
void Node_UpdateAreaRects(ItemStore* store, ArenaHandle mapItem, const Rect* image) {
  ArenaHandle entry = Node_ImageMapEntryOf(store, mapItem);
  if (entry == 0) return;
  DocItem* item = Node_Item(store, mapItem);
  item->rect = *image;
  item->anchorX = image->x;
  // The anchor is the bottom left corner, here and for the areas below.
  item->anchorY = image->y + image->height;
  int32_t nw = -1, nh = -1, dw = -1, dh = -1;
  Node_GetImageSizes(store, item->box, &nw, &nh, &dw, &dh);
  ArenaHandle record = Tree_LastChild(&store->tree, entry);
  ArenaHandle areaItem = Node_ItemListPrev(store, mapItem);
  while (record != 0 && areaItem != 0) {
    DocItem* target = Node_Item(store, areaItem);
    if ((target->flags & ITEM_AREA) == 0) break;
    const AreaRecord* area = Area(store, record);
    Rect r;
    if (area->shape == AREA_DEFAULT) {
      r = *image;
    } else {
      Node_AreaBounds(store, area, &r);
      // Stretches from natural to displayed size: with 200 shown at 50, x 100 becomes 25. An area
      // that had some width keeps at least one pixel, so shrinking the image does not make it
      // unreachable.
      if (nw >= 1 && dw >= 0) {
        int32_t w = r.width;
        r.x = Attr_MulDiv(r.x, dw, nw);
        r.width = Attr_MulDiv(r.width, dw, nw);
        if (w != 0 && r.width < 1) r.width = 1;
      }
      if (nh >= 1 && dh >= 0) {
        int32_t h = r.height;
        r.y = Attr_MulDiv(r.y, dh, nh);
        r.height = Attr_MulDiv(r.height, dh, nh);
        if (h != 0 && r.height < 1) r.height = 1;
      }
      // Up to here the rectangle is relative to the image; this moves it into the image's
      // coordinates.
      r.x += image->x;
      r.y += image->y;
    }
    target->rect = r;
    target->flags |= ITEM_REACHABLE;
    if (r.width == 0 || r.height == 0) {
      target->flags |= ITEM_RECT_EMPTY;
      target->anchorX = target->anchorY = 0;
    } else {
      target->flags &= ~ITEM_RECT_EMPTY;
      target->anchorX = r.x;
      target->anchorY = r.y + r.height;
    }
    // The walk ends explicitly at the first child instead of depending on what Tree_PrevSibling
    // gives there.
    record = record == FirstChild(store, entry) ? 0 : Tree_PrevSibling(&store->tree, record);
    areaItem = Node_ItemListPrev(store, areaItem);
  }
}

// ---- Item rectangles ----

int32_t Node_UpdateItemRect(ItemStore* store, ArenaHandle item) {
  DocItem* record = Node_Item(store, item);
  // Cleared before the early return too, so that an item skipped below keeps no navigation links
  // from an earlier layout.
  for (ArenaHandle& link : record->links) link = 0;
  uint32_t flags = record->flags;
  // Area items are excluded because their rectangles are set through their map item, in
  // Node_UpdateAreaRects. A map item is measured even when it is not itself reachable.
  bool reachable = (flags & (ITEM_REACHABLE | ITEM_AREA)) == ITEM_REACHABLE;
  bool map = Node_IsImageMapItem(flags);
  if (!reachable && !map) return 0;
  Rect rect;
  int32_t anchorX, anchorY;
  uint32_t report;
  int32_t result = WalkRect(store, record, &rect, &anchorX, &anchorY, &report);
  // Fetched again after the host call, as it is after the area update below.
  record = Node_Item(store, item);
  if (result == 0) {
    if (reachable) {
      if (rect.width == 0 || rect.height == 0) record->flags |= ITEM_RECT_EMPTY;
      else record->flags &= ~ITEM_RECT_EMPTY;
      // The outline bits are rebuilt from the report, so a side that is no longer reported does
      // not linger. The kind bit counts only together with a reported outline.
      record->flags &= ~(ITEM_OUTLINE_REPORTED | ITEM_OUTLINE_KIND | ITEM_OUTLINE_SIDE_A | ITEM_OUTLINE_SIDE_B |
                         ITEM_OUTLINE_SIDE_C);
      if ((report & BOX_REPORT_OUTLINE) != 0) {
        record->flags |= ITEM_OUTLINE_REPORTED;
        if ((report & BOX_REPORT_OUTLINE_KIND) != 0) record->flags |= ITEM_OUTLINE_KIND;
      }
      if ((report & BOX_REPORT_SIDE_A) != 0) record->flags |= ITEM_OUTLINE_SIDE_A;
      if ((report & BOX_REPORT_SIDE_B) != 0) record->flags |= ITEM_OUTLINE_SIDE_B;
      if ((report & BOX_REPORT_SIDE_C) != 0) record->flags |= ITEM_OUTLINE_SIDE_C;
    }
    if (!map) {
      record->rect = rect;
      record->anchorX = anchorX == BOX_NO_ANCHOR ? 0 : anchorX;
      record->anchorY = anchorY;
    } else {
      Node_UpdateAreaRects(store, item, &rect);
      record = Node_Item(store, item);
    }
  }
  // A box fixed to the view returns 0 whatever the walk's result was, and before the empty mark
  // for -2 can be set.
  if ((report & BOX_REPORT_FIXED) != 0) {
    record->flags |= ITEM_FIXED_TO_VIEW;
    return 0;
  }
  record->flags &= ~ITEM_FIXED_TO_VIEW;
  if (result == -2) record->flags |= ITEM_RECT_EMPTY;
  return result;
}

// Brings one item up to date ahead of the full refresh. The store's stale flag stays set, because
// the other items have not been measured. An area item is updated through its image's item; 0
// means that no rectangle could be had.
int32_t Node_UpdateItemRectIfStale(ItemStore* store, ArenaHandle item) {
  if ((store->flags & ITEM_STORE_RECTS_STALE) == 0) return 1;
  if ((Node_Item(store, item)->flags & ITEM_AREA) != 0) {
    item = Node_AreaImageItem(store, item);
    if (item == 0) return 1;
  }
  return Node_UpdateItemRect(store, item) == -2 ? 0 : 1;
}

// Rectangles come first, then the navigation orders, which are rebuilt after any new measuring. A
// failed item does not keep the store stale; the failure flag instead makes Node_LookupItemRect
// measure afresh on each call.
void Node_RefreshItemGeometry(ItemStore* store) {
  if ((store->flags & ITEM_STORE_ACCEPTS_EVENTS) == 0) return;
  if ((store->flags & ITEM_STORE_RECTS_STALE) != 0) {
    bool failed = false;
    for (ArenaHandle item = Node_ItemListFirst(store); item != 0; item = Node_ItemListNext(store, item)) {
      if (Node_UpdateItemRect(store, item) == -2) failed = true;
    }
    if (failed) store->flags |= ITEM_STORE_RECT_FAILED;
    else store->flags &= ~ITEM_STORE_RECT_FAILED;
    store->flags &= ~ITEM_STORE_RECTS_STALE;
    store->flags |= ITEM_STORE_ORDERS_STALE;
  }
  // The orders can be stale while the rectangles are current, as after Node_OffsetItem.
  if ((store->flags & ITEM_STORE_ORDERS_STALE) != 0) {
    Node_BuildNavigationOrders(store, store->heads);
    store->flags &= ~ITEM_STORE_ORDERS_STALE;
  }
}

// Uses the stored rectangle when it can be relied on. While the store is stale or a measurement
// has failed, it walks the box instead and leaves the item's stored values alone. Returns 0 for an
// empty rectangle.
int32_t Node_LookupItemRect(ItemStore* store, ArenaHandle item, Rect* out) {
  DocItem* record = Node_Item(store, item);
  if ((store->flags & (ITEM_STORE_RECTS_STALE | ITEM_STORE_RECT_FAILED)) != 0) {
    int32_t anchorX, anchorY;
    uint32_t report;
    int32_t result = WalkRect(store, record, out, &anchorX, &anchorY, &report);
    if (result == -2) return 0;
    return out->width != 0 && out->height != 0;
  }
  *out = record->rect;
  return (record->flags & ITEM_RECT_EMPTY) == 0;
}

// Unites the rectangles of the area items made for this item's box into rect, which is input as
// well as output: the caller must set it first. One area element can have several such items, when
// several images use its map.
int32_t Node_AreaItemsBounds(ItemStore* store, ArenaHandle item, Rect* rect) {
  ArenaHandle box = Node_Item(store, item)->box;
  for (ArenaHandle h = Node_ItemListFirst(store); h != 0; h = Node_ItemListNext(store, h)) {
    DocItem* area = Node_Item(store, h);
    if ((area->flags & ITEM_AREA) != 0 && area->box == box) Gfx_RectUnion(rect, &area->rect, rect);
  }
  return rect->width != 0 && rect->height != 0;
}

int32_t Node_OutlineWidth(ItemStore* store, ArenaHandle item, int32_t mode) {
  const DocItem* record = Node_Item(store, item);
  const int32_t* w = store->host.outlineWidths;
  uint32_t flags = record->flags;
  // An inline link has an outline width only in mode 2. It starts from the first width, if one of
  // the listed flags is set, and takes the largest among the sides that are both reported and
  // enabled by the host: a first width of 2 and an enabled side A with 5 give 5.
  if ((flags & ITEM_LINK_MASK) != 0 && (flags & ITEM_BLOCK_BOX) == 0) {
    if (mode != 2) return 0;
    int32_t width = 0;
    if ((flags & (ITEM_AREA_ELEMENT | 0x100000u | ITEM_OUTLINE_KIND)) != 0) width = w[0] > 0 ? w[0] : 0;
    uint32_t host = store->host.flags;
    if ((flags & ITEM_OUTLINE_SIDE_A) != 0 && (host & NAV_HOST_USE_W3) != 0 && w[2] > width) width = w[2];
    if ((flags & ITEM_OUTLINE_SIDE_B) != 0 && (host & NAV_HOST_USE_W4) != 0 && w[3] > width) width = w[3];
    if ((flags & ITEM_OUTLINE_SIDE_C) != 0 && (host & NAV_HOST_USE_W2) != 0 && w[1] > width) width = w[1];
    return width;
  }
  switch (record->kind) {
    case ITEM_KIND_FORM_A:
      return w[0];
    case ITEM_KIND_FORM_B:
      return w[1];
    default:
      break;
  }
  // The mask keeps five flag bits, and a case matches only when exactly one of them is set. With
  // two set, such as 0x88, the default applies.
  switch (flags & 0x4010288u) {
    case 0x8:
      return (flags & ITEM_FOCUS_OUTLINE) != 0 ? w[0] : w[2];
    case 0x80:
      return w[0];
    case 0x200:
      return w[3];
    case 0x10000:
      return w[1];
    case 0x4000000:
      return w[0];
    default:
      return (flags & ITEM_SUBTREE_RECT) != 0 ? w[0] : 0;
  }
}

// Finds a box item's rectangle and its outline width, without adding the outline. Mode 1 takes the
// whole block for block boxes, mode 0 gives fixed boxes relative to the view, and mode 2 is the
// outline's rectangle, which for area elements includes their areas. Fails when there is no view
// or the item is marked empty.
int32_t Node_BoxItemRect(ItemStore* store, ArenaHandle item, Rect* out, int32_t* outline, int32_t mode) {
  SetEmpty(out);
  *outline = 0;
  Rect view;
  bool hasView = Node_VisibleRect(store, 0, 0, &view) != 0;
  DocItem* record = Node_Item(store, item);
  if (!hasView || (record->flags & (ITEM_STALE_AREA | ITEM_RECT_EMPTY)) != 0) return 0;
  int32_t ok;
  if (mode == 1 && (record->flags & ITEM_BLOCK_BOX) != 0) {
    // The whole block, straight to the outline.
    ok = store->ops != nullptr && store->ops->blockRect != nullptr && store->ops->blockRect(store->context, record->box, out);
    if (!ok) SetEmpty(out);
  } else if ((record->flags & ITEM_FIXED_TO_VIEW) != 0) {
    int32_t anchorX, anchorY;
    uint32_t report;
    ok = WalkRect(store, record, out, &anchorX, &anchorY, &report) == 0;
    // With the view's top at 300, a fixed box at y 310 is given as 10. Node_IsItemInView depends
    // on this form.
    if (ok && mode == 0) {
      out->x -= view.x;
      out->y -= view.y;
    }
  } else {
    ok = Node_LookupItemRect(store, item, out);
  }
  record = Node_Item(store, item);
  const uint32_t flags = record->flags;
  if (mode == 2 && (flags & (ITEM_AREA_ELEMENT | ITEM_OUTLINE_KIND)) != 0) {
    // The union adds to what is already there, so a failed rectangle is emptied first. The areas
    // alone can then make the result succeed.
    if (!ok) SetEmpty(out);
    ok = Node_AreaItemsBounds(store, item, out);
  }
  *outline = Node_OutlineWidth(store, item, mode);
  // An item outlined with its default width (any but a link that is not a block) whose rectangle
  // takes the focus adjustment gets the box's focus rectangle for that width.
  const bool defaultWidth = (flags & ITEM_LINK_MASK) == 0 || (flags & ITEM_BLOCK_BOX) != 0;
  if (ok && defaultWidth && (flags & ITEM_FOCUS_OUTLINE) != 0 && (mode == 1 || mode == 2) && store->ops != nullptr &&
      store->ops->focusBoxRect != nullptr) {
    store->ops->focusBoxRect(store->context, record->box, *outline, out);
  }
  return ok;
}

// The entry point for the item kinds handled here: refreshes a stale item, gets the rectangle by
// kind and, in mode 2, widens it by the outline. Whenever it returns 0 for an unknown handle or a
// negative outline, the rectangle is empty.
int32_t Node_GetItemRect(ItemStore* store, ArenaHandle item, Rect* out, int32_t mode) {
  SetEmpty(out);
  if (Node_Item(store, item) == nullptr) return 0;
  Node_UpdateItemRectIfStale(store, item);
  DocItem* record = Node_Item(store, item);
  int32_t outline = 0;
  int32_t ok = 0;
  if (record->kind == ITEM_KIND_BOX) {
    ok = Node_BoxItemRect(store, item, out, &outline, mode);
  } else if (record->kind == ITEM_KIND_FORM_A || record->kind == ITEM_KIND_FORM_B) {
    // Form-control items take the control's rectangle from the form model.
    ok = store->ops != nullptr && store->ops->controlRect != nullptr && store->ops->controlRect(store->context, item, out);
    if (!ok) SetEmpty(out);
    outline = Node_OutlineWidth(store, item, mode);
  }
  if (!ok) return 0;
  if (mode == 2) {
    if (outline < 0) {
      SetEmpty(out);
      return 0;
    }
    // The outline goes around all four sides: 10,10 of size 20 by 20 with outline 2 becomes 8,8 of
    // size 24 by 24.
    out->x -= outline;
    out->y -= outline;
    out->width += 2 * outline;
    out->height += 2 * outline;
  }
  return 1;
}

int32_t Node_GetNodeRect(ItemStore* store, ArenaHandle item, Rect* out, int32_t mode) {
  if (item == 0) {
    SetEmpty(out);
    return 0;
  }
  return Node_GetItemRect(store, item, out, mode);
}

// The view's rectangle as it would be after scrolling by dx, dy, held within the document. With no
// shift it is returned as reported, without clamping.
int32_t Node_VisibleRect(ItemStore* store, int32_t dx, int32_t dy, Rect* out) {
  SetEmpty(out);
  if (store->ops == nullptr || store->ops->viewRect == nullptr || !store->ops->viewRect(store->context, out)) return 0;
  if (dx == 0 && dy == 0) return 1;
  int64_t x = static_cast<int64_t>(out->x) + dx, y = static_cast<int64_t>(out->y) + dy;
  if (const ItemFrameState* frame = store->frame) {
    int64_t maxX = static_cast<int64_t>(frame->documentWidth) - out->width;
    int64_t maxY = static_cast<int64_t>(frame->documentHeight) - out->height;
    // The upper limit is applied before zero, so that a document smaller than the view ends at 0:
    // 500 wide in a view of 800 gives a limit of -300, which the next test raises to 0.
    if (x > maxX) x = maxX;
    if (y > maxY) y = maxY;
  }
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  out->x = static_cast<int32_t>(x);
  out->y = static_cast<int32_t>(y);
  return 1;
}

// Tells whether the item would show after scrolling by dx, dy. The out rectangle is optional, and
// it is left unset when the item does not exist or its box is not shown. Without the host's call
// the box counts as shown.
int32_t Node_IsItemInView(ItemStore* store, ArenaHandle item, int32_t dx, int32_t dy, Rect* out) {
  Rect local;
  Rect* rect = out != nullptr ? out : &local;
  DocItem* record = Node_Item(store, item);
  if (record == nullptr) return 0;
  if (store->ops != nullptr && store->ops->isBoxShown != nullptr && !store->ops->isBoxShown(store->context, record->box)) {
    return 0;
  }
  if (!Node_GetItemRect(store, item, rect, 0)) return 0;
  Rect visible;
  if (!Node_VisibleRect(store, dx, dy, &visible)) return 0;
  // Mode 0 gives a fixed item's rectangle relative to the view, so the view's origin must be zero
  // for the comparison, and the scroll distance drops out.
  if ((Node_Item(store, item)->flags & ITEM_FIXED_TO_VIEW) != 0) {
    visible.x = visible.y = 0;
  }
  return Gfx_RectIntersect(rect, &visible, nullptr);
}

void Node_RevealPendingTarget(ItemStore* store) {
  store->flags |= ITEM_STORE_RECTS_STALE;
  ItemFrameState* frame = store->frame;
  if (frame == nullptr || frame->pendingSerial >= 0 || frame->pendingItem == 0) return;
  ArenaHandle target = frame->pendingItem;
  DocItem* record = Node_Item(store, target);
  if ((record->flags & ITEM_REACHABLE) == 0) return;
  // Saved before the update below overwrites it: the decision needs the place the item had before
  // this layout.
  Rect old = record->rect;
  if (Node_UpdateItemRect(store, target) != 0) return;
  record = Node_Item(store, target);
  Rect view;
  bool hasView = Node_VisibleRect(store, 0, 0, &view) != 0;
  bool empty = record->rect.width == 0 || record->rect.height == 0;
  // The old place matters only while some item has the focus. The target is then revealed if it
  // was not wholly inside the view; an empty new rectangle leads to the same call regardless of
  // focus.
  bool oldOutside = frame->focusedItem != 0 && (!hasView || !Gfx_RectContainsRect(&view, &old));
  if (empty || oldOutside) {
    if (store->ops != nullptr && store->ops->revealTarget != nullptr) store->ops->revealTarget(store->context);
    return;
  }
  Node_UpdateItemRect(store, target);
}

// Moves stored geometry along with its box, without measuring. Does nothing while the rectangles
// are stale, since the next refresh measures them anew.
void Node_OffsetItem(ItemStore* store, ArenaHandle item, int32_t dx, int32_t dy) {
  if ((store->flags & ITEM_STORE_RECTS_STALE) != 0) return;
  DocItem* record = Node_Item(store, item);
  if (Node_IsNavStop(record->flags)) {
    record->rect.x += dx;
    record->rect.y += dy;
    record->anchorX += dx;
    record->anchorY += dy;
  } else if (Node_IsImageMapItem(record->flags)) {
    // The map's areas are found as in the rebuild: backwards from the map item until an item that
    // is not an area.
    for (ArenaHandle area = Node_ItemListPrev(store, item); area != 0; area = Node_ItemListPrev(store, area)) {
      DocItem* a = Node_Item(store, area);
      if ((a->flags & ITEM_AREA) == 0) break;
      a->rect.x += dx;
      a->rect.y += dy;
      a->anchorX += dx;
      a->anchorY += dy;
    }
  }
  // Positions decide the navigation orders, so these are rebuilt at the next refresh while the
  // moved rectangles stay valid.
  store->flags |= ITEM_STORE_ORDERS_STALE;
}
