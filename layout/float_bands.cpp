// Float bands of position wrappers: queries, splits, float placement and rebuilding.
#include "layout/float_bands.h"

#include <algorithm>

#include "layout/box_links.h"
#include "layout/box_position.h"

namespace {

BandBox* Band(LayoutContext* context, ArenaHandle band) { return Box_As<BandBox>(context, band); }

ArenaHandle BandList(LayoutContext* context, ArenaHandle wrapper) {
  return Box_IsKind(context, wrapper, BOX_WRAPPER) ? Box_As<WrapperBox>(context, wrapper)->bandList : 0;
}

int32_t IsLast(LayoutContext* context, ArenaHandle band) { return Box_NextOf(context, band) == 0; }

// The band's bottom; the last band reaches below every y.
int64_t Bottom(LayoutContext* context, ArenaHandle band) {
  const BandBox* b = Band(context, band);
  if (b->height < 0 || IsLast(context, band)) return INT64_MAX;
  return static_cast<int64_t>(b->top) + b->height;
}

// The first band whose bottom lies below y (or the last band). Line after line and float after
// float ask about the same place or a little below it, so the search starts at the band the last
// one ended at: the bands lie in increasing y, so it moves up while the band above still reaches
// below y, then down past the bands that end above it.
ArenaHandle BandAt(LayoutContext* context, ArenaHandle wrapper, int32_t y) {
  const ArenaHandle list = BandList(context, wrapper);
  if (!list) return 0;
  BandListBox* bands = Box_As<BandListBox>(context, list);
  ArenaHandle band = bands->lastUsed;
  if (!band || Box_ParentOf(context, band) != list) band = Box_FirstChildOf(context, list);
  if (!band) return 0;
  for (ArenaHandle above = Box_PrevOf(context, band); above && Bottom(context, above) > y;
       above = Box_PrevOf(context, above)) {
    band = above;
    context->floatVisits++;
  }
  while (!IsLast(context, band) && Bottom(context, band) <= y) {
    band = Box_NextOf(context, band);
    context->floatVisits++;
  }
  Box_As<BandListBox>(context, list)->lastUsed = band;
  return band;
}

BandListBox* ListOf(LayoutContext* context, ArenaHandle wrapper) {
  const ArenaHandle list = BandList(context, wrapper);
  return list ? Box_As<BandListBox>(context, list) : nullptr;
}

// Whether a rebuild of the wrapper's bands up to stop, moving the floats after from by dy, would
// give the bands it has: they hold the placed floats in document order, the last one before both
// from and stop, so that none of them lies in or after a box that moved and none is dropped.
bool RebuildKeepsBands(LayoutContext* context, ArenaHandle wrapper, ArenaHandle stop, ArenaHandle from, int32_t dy) {
  const BandListBox* list = ListOf(context, wrapper);
  if (!list || list->state != BANDS_IN_ORDER) return false;
  const ArenaHandle last = list->lastFloat;
  if (!last) return true;
  if (!from && dy) return false;
  if (!Box_IsKind(context, last, BOX_FLOAT_ANCHOR) || !(Box_As<FloatAnchorBox>(context, last)->flags & 1)) return false;
  Tree* tree = Box_TreeOf(context);
  if (from && Tree_ComparePosition(tree, last, 1, from, 1) != TREE_POS_BEFORE) return false;
  return Tree_ComparePosition(tree, last, 1, stop, 1) == TREE_POS_BEFORE;
}

int32_t Clamp(int32_t value, int32_t lo, int32_t hi) { return std::min(std::max(value, lo), hi); }

void Narrow(LayoutContext* context, ArenaHandle band, const Rect* rect, int32_t side) {
  BandBox* b = Band(context, band);
  if (side == BOX_FLOAT_SIDE_LEFT) {
    b->left = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(rect->x) + rect->width, INT32_MAX));
    b->flags |= BAND_LEFT_FLOAT;
  } else {
    b->right = rect->x;
    b->flags |= BAND_RIGHT_FLOAT;
  }
}

int32_t SideMask(int32_t clear) {
  switch (clear) {
    case BOX_CLEAR_BOTH: return BAND_LEFT_FLOAT | BAND_RIGHT_FLOAT;
    case BOX_CLEAR_LEFT: return BAND_LEFT_FLOAT;
    case BOX_CLEAR_RIGHT: return BAND_RIGHT_FLOAT;
    default: return 0;
  }
}

}  // namespace

void Box_BandEdgesAt(LayoutContext* context, ArenaHandle wrapper, int32_t y, int32_t* left, int32_t* right) {
  const ArenaHandle band = BandAt(context, wrapper, y);
  const BandBox* b = band ? Band(context, band) : nullptr;
  if (left) *left = b ? b->left : BOX_UNPLACED;
  if (right) *right = b ? b->right : BOX_UNBOUNDED;
}

ArenaHandle Box_SplitBand(LayoutContext* context, ArenaHandle band, int32_t y) {
  const ArenaHandle upper = Box_NewBand(context);
  if (!upper) return 0;
  BandBox* old = Band(context, band);
  BandBox* fresh = Band(context, upper);
  fresh->flags = old->flags;
  fresh->left = old->left;
  fresh->right = old->right;
  const int64_t span = static_cast<int64_t>(y) - old->top;
  if (span > INT32_MAX) {
    fresh->height = INT32_MAX;
    fresh->top = static_cast<int32_t>(static_cast<int64_t>(y) - INT32_MAX);
  } else {
    fresh->top = old->top;
    fresh->height = static_cast<int32_t>(span);
  }
  if (old->height >= 0 && !IsLast(context, band)) old->height = static_cast<int32_t>(std::max<int64_t>(old->height - span, 0));
  old->top = y;
  Tree_InsertBefore(Box_TreeOf(context), Box_ParentOf(context, band), band, upper);
  return upper;
}

namespace {

int32_t AddBand(LayoutContext* context, ArenaHandle wrapper, const Rect* rect, int32_t side) {
  const int32_t top = rect->y;
  const int64_t bottom = static_cast<int64_t>(rect->y) + std::max(rect->height, 0);
  // Close what lies above the float's top, splitting the band the top falls into. The closed bands
  // are always the first ones of the list (a split band passes its flags to both parts), so the walk
  // up from the top's band ends at the first band already closed.
  if (const ArenaHandle at = BandAt(context, wrapper, top)) {
    for (ArenaHandle band = Box_PrevOf(context, at); band && !(Band(context, band)->flags & BAND_CLOSED);
         band = Box_PrevOf(context, band)) {
      Band(context, band)->flags |= BAND_CLOSED;
      context->floatVisits++;
    }
    if (Band(context, at)->top < top) {
      const ArenaHandle upper = Box_SplitBand(context, at, top);
      if (!upper) return 0;
      Band(context, upper)->flags |= BAND_CLOSED;
    }
  }
  if (bottom == top) return 1;
  for (ArenaHandle band = BandAt(context, wrapper, top); band; band = Box_NextOf(context, band)) {
    context->floatVisits++;
    if (Band(context, band)->top >= bottom) break;
    if (Bottom(context, band) > bottom) {
      const ArenaHandle upper = Box_SplitBand(context, band, static_cast<int32_t>(bottom));
      if (!upper) return 0;
      Narrow(context, upper, rect, side);
      break;
    }
    Narrow(context, band, rect, side);
  }
  return 1;
}

}  // namespace

int32_t Box_AddFloatBand(LayoutContext* context, ArenaHandle wrapper, const Rect* rect, int32_t side) {
  // The bands stay known to be in order only when the float's anchor is told next.
  if (BandListBox* list = ListOf(context, wrapper)) list->state = list->state == BANDS_IN_ORDER ? BANDS_IN_ORDER | BANDS_ADD_PENDING : 0;
  if (AddBand(context, wrapper, rect, side)) return 1;
  if (BandListBox* list = ListOf(context, wrapper)) list->state = 0;
  return 0;
}

void Box_FloatPlaced(LayoutContext* context, ArenaHandle wrapper, ArenaHandle anchor) {
  BandListBox* list = ListOf(context, wrapper);
  if (!list) return;
  const ArenaHandle last = list->lastFloat;
  bool inOrder = list->state == (BANDS_IN_ORDER | BANDS_ADD_PENDING) && Box_IsKind(context, anchor, BOX_FLOAT_ANCHOR);
  // A rebuild adds the bands of floats over a block only.
  if (inOrder) inOrder = Box_IsKind(context, Box_FirstChildOf(context, Box_As<FloatAnchorBox>(context, anchor)->wrapper), BOX_BLOCK);
  if (inOrder && last) inOrder = Tree_ComparePosition(Box_TreeOf(context), last, 1, anchor, 1) == TREE_POS_BEFORE;
  list = ListOf(context, wrapper);
  list->state = inOrder ? BANDS_IN_ORDER : 0;
  list->lastFloat = inOrder ? anchor : 0;
}

void Box_PlaceFloat(LayoutContext* context, ArenaHandle wrapper, int32_t left, int32_t right, Rect* rect, int32_t side,
                    int32_t clear, int32_t* fills) {
  int32_t y = rect->y;
  if (clear != BOX_CLEAR_NONE) y += Box_ClearanceBelow(context, wrapper, y, clear);
  const ArenaHandle first = BandAt(context, wrapper, y);
  ArenaHandle chosen = first;
  int32_t l = left, r = right;
  for (ArenaHandle band = first; band; band = Box_NextOf(context, band)) {
    const BandBox* b = Band(context, band);
    l = Clamp(b->left == BOX_UNPLACED ? left : b->left, left, right);
    r = Clamp(b->right, left, right);
    chosen = band;
    if (IsLast(context, band)) break;
    if (!(b->flags & BAND_CLOSED) && (r - l >= rect->width || !(b->flags & (BAND_LEFT_FLOAT | BAND_RIGHT_FLOAT)))) break;
  }
  if (chosen && chosen != first) y = std::max(y, Band(context, chosen)->top);
  rect->y = y;
  rect->x = side == BOX_FLOAT_SIDE_LEFT ? l : std::max(r - rect->width, left);
  if (fills) *fills = rect->width >= r - l;
}

int32_t Box_SpaceAt(LayoutContext* context, ArenaHandle wrapper, int32_t y, int32_t left, int32_t right, int32_t* l,
                    int32_t* r) {
  const ArenaHandle band = BandAt(context, wrapper, y);
  const ArenaHandle next = band ? Box_NextOf(context, band) : 0;
  if (!band || !(Band(context, band)->flags & (BAND_LEFT_FLOAT | BAND_RIGHT_FLOAT)) || !next) {
    *l = left;
    *r = right;
    return 0;
  }
  const BandBox* n = Band(context, next);
  *l = Clamp(n->left == BOX_UNPLACED ? left : n->left, left, right);
  *r = Clamp(n->right, left, right);
  return static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(n->top) - y, 0));
}

int32_t Box_ClearanceBelow(LayoutContext* context, ArenaHandle wrapper, int32_t y, int32_t clear) {
  const int32_t mask = SideMask(clear);
  if (!mask) return 0;
  const ArenaHandle list = BandList(context, wrapper);
  for (ArenaHandle band = Box_LastChildOf(context, list); band; band = Box_PrevOf(context, band)) {
    if (!(Band(context, band)->flags & mask)) continue;
    const ArenaHandle after = Box_NextOf(context, band);
    if (!after) return 0;  // a float without end
    return static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(Band(context, after)->top) - y, 0));
  }
  return 0;
}

const StyleGroup* Box_AvailableRange(LayoutContext* context, ArenaHandle box, int32_t y, int32_t* left, int32_t* right) {
  int32_t dx = 0, dy = 0;
  const ArenaHandle wrapper = Box_OffsetToWrapper(context, box, &dx, &dy);
  int32_t bandLeft = BOX_UNPLACED, bandRight = BOX_UNBOUNDED;
  const int64_t at = std::clamp<int64_t>(static_cast<int64_t>(dy) + y, INT32_MIN, INT32_MAX);
  Box_BandEdgesAt(context, wrapper, static_cast<int32_t>(at), &bandLeft, &bandRight);
  const StyleGroup* group = Box_GetBlockStyle(context, box);
  const int32_t width = Box_IsKind(context, box, BOX_BLOCK) ? Box_As<BlockBox>(context, box)->width : 0;
  const int32_t startEdge = group->data[SGRP_BORDER_TOP + 3] + group->data[SGRP_PADDING_TOP + 3];
  const int32_t endEdge = group->data[SGRP_BORDER_TOP + 1] + group->data[SGRP_PADDING_TOP + 1];
  const int64_t fromLeft = bandLeft == BOX_UNPLACED ? INT64_MIN : static_cast<int64_t>(bandLeft) - dx;
  const int64_t fromRight = bandRight == BOX_UNBOUNDED ? INT64_MAX : static_cast<int64_t>(bandRight) - dx;
  const int64_t l = std::max<int64_t>(fromLeft, startEdge);
  const int64_t r = std::max<int64_t>(std::min<int64_t>(static_cast<int64_t>(width) - endEdge, fromRight), l);
  *left = static_cast<int32_t>(std::min<int64_t>(l, INT32_MAX));
  *right = static_cast<int32_t>(std::min<int64_t>(r, INT32_MAX));
  return group;
}

void Box_ResetFloatBands(LayoutContext* context, ArenaHandle wrapper) {
  const ArenaHandle list = BandList(context, wrapper);
  if (!list) return;
  BandListBox* bands = Box_As<BandListBox>(context, list);
  bands->lastUsed = bands->lastFloat = 0;
  bands->state = 0;  // placed floats of an earlier layout may not be in the bands
  for (ArenaHandle band = Box_FirstChildOf(context, list); band && Box_NextOf(context, band);) {
    const ArenaHandle next = Box_NextOf(context, band);
    Tree_Unlink(Box_TreeOf(context), band);
    Tree_FreeSubtree(Box_TreeOf(context), band);
    band = next;
  }
  if (const ArenaHandle last = Box_FirstChildOf(context, list)) {
    BandBox* b = Band(context, last);
    *b = BandBox{b->descriptor, 0, BOX_UNPLACED, BOX_UNBOUNDED, BOX_UNPLACED, -1};
  }
}

int32_t Box_RebuildFloatBands(LayoutContext* context, ArenaHandle wrapper, ArenaHandle stop, ArenaHandle from, int32_t dy) {
  // Margins move a box at a time as layout goes down the page: while every float in the bands lies
  // before the box that moved, the rebuild would add the same floats at the same places again.
  if (RebuildKeepsBands(context, wrapper, stop, from, dy)) return 1;
  Box_ResetFloatBands(context, wrapper);
  ArenaHandle last = 0;
  Tree* tree = Box_TreeOf(context);
  TreeWalker walker;
  Tree_WalkBegin(&walker, wrapper, 1);
  Tree_WalkNext(&walker, tree, nullptr, nullptr);
  int32_t passed = from == 0;
  while (!Tree_WalkAtEnd(&walker, wrapper, 0)) {
    ArenaHandle box;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &box, &phase);
    if (!box || (box == stop && phase == 1)) break;
    context->floatVisits++;
    // Floats inside `from` are placed relative to their line container and have moved with it;
    // only those after it are moved here.
    if (phase == 0) {
      if (box == from) passed = 1;
      continue;
    }
    const uint32_t kind = Box_GetKind(context, box);
    int32_t enter = kind == BOX_BLOCK || kind == BOX_SCROLL;
    if (kind == BOX_LINE_CONTAINER) enter = (Box_As<LineContainerBox>(context, box)->flags & LINES_HOLD_FLOATS) != 0;
    if (kind == BOX_FLOAT_ANCHOR && (Box_As<FloatAnchorBox>(context, box)->flags & 1)) {
      const FloatAnchorBox* anchor = Box_As<FloatAnchorBox>(context, box);
      const ArenaHandle floatWrapper = anchor->wrapper;
      const int32_t side = anchor->side;
      const ArenaHandle block = Box_FirstChildOf(context, floatWrapper);
      if (passed && dy) Box_SetField(context, floatWrapper, 5, Box_GetField(context, floatWrapper, 5) + dy);
      if (Box_IsKind(context, block, BOX_BLOCK)) {
        int32_t x = Box_GetField(context, floatWrapper, 4), y = Box_GetField(context, floatWrapper, 5);
        Box_OffsetToWrapper(context, Box_GetField(context, floatWrapper, 6) ? static_cast<ArenaHandle>(Box_GetField(context, floatWrapper, 6)) : Box_ParentOf(context, floatWrapper), &x, &y);
        const BlockBox* b = Box_As<BlockBox>(context, block);
        const Rect rect{x, y, b->marginLeft + b->width + b->growthOffset, b->marginTop + b->height + b->marginBottom};
        if (!AddBand(context, wrapper, &rect, side)) return 0;
        last = box;
      }
    }
    if (!enter) walker.phase = 0;
  }
  // The walk added the placed floats in document order.
  if (BandListBox* list = ListOf(context, wrapper)) {
    list->state = BANDS_IN_ORDER;
    list->lastFloat = last;
  }
  return 1;
}

int32_t Box_RebuildBandsToRestart(LayoutContext* context, ArenaHandle stop, ArenaHandle box) {
  ArenaHandle previous = box;
  for (ArenaHandle up = Box_ParentOf(context, box); up; up = Box_ParentOf(context, up)) {
    if (Box_IsKind(context, up, BOX_WRAPPER)) {
      // A restart follows a change of the tree, which may have taken floats away: rebuilt whole,
      // unless the bands hold no float (every float the walk passed before the restart would be
      // in them): then the rebuild would step over every box before the restart to find none, at
      // every restart of a long page without floats.
      const ArenaHandle bands = BandList(context, up);
      const ArenaHandle only = bands ? Box_FirstChildOf(context, bands) : 0;
      if (!bands || (only && !Box_NextOf(context, only) &&
                     !(Band(context, only)->flags & (BAND_LEFT_FLOAT | BAND_RIGHT_FLOAT | BAND_CLOSED)))) {
        previous = up;
        if (up == stop) break;
        continue;
      }
      if (BandListBox* list = ListOf(context, up)) list->state = 0;
      if (!Box_RebuildFloatBands(context, up, previous, 0, 0)) return 0;
      previous = up;
    }
    if (up == stop) break;
  }
  return 1;
}

void Box_FloatBandAt(LayoutContext* context, ArenaHandle wrapper, int32_t y, int32_t* left, int32_t* right) {
  Box_BandEdgesAt(context, wrapper, y, left, right);
}
int32_t Box_FloatClearance(LayoutContext* context, ArenaHandle wrapper, int32_t y, int32_t clear) {
  return Box_ClearanceBelow(context, wrapper, y, clear);
}
int32_t Box_NextFloatBand(LayoutContext* context, ArenaHandle wrapper, int32_t y, int32_t x1, int32_t x2, int32_t* left,
                          int32_t* right) {
  return Box_SpaceAt(context, wrapper, y, x1, x2, left, right);
}
int32_t Box_AddFloat(LayoutContext* context, ArenaHandle wrapper, const Rect* rect, int32_t side) {
  return Box_AddFloatBand(context, wrapper, rect, side);
}
