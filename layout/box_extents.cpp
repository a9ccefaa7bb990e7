// Outset records, their propagation, content bottoms, cleared floats and the edge metrics.
#include "layout/box_extents.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/box_insert.h"
#include "layout/box_position.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "layout/view_services.h"

namespace {

// Clear keywords.
enum : int32_t { KW_CLEAR_BOTH = 21, KW_CLEAR_LEFT = 75, KW_CLEAR_RIGHT = 120 };
constexpr int32_t FLOAT_LEFT = 2;
constexpr int32_t FLOAT_RIGHT = 3;
constexpr int32_t CELL_BLOCK_FLAG = 0x20000;
constexpr int32_t CELL_FLAG_0X80 = 0x80;
// Table layout words this file reads: its size and outline.
constexpr int32_t TABLE_WIDTH = 7, TABLE_HEIGHT = 8;
constexpr int32_t TABLE_OUTLINE_WIDTH = 40, TABLE_OUTLINE_OFFSET = 41;
// Wrapper layout words: the offsets of the wrapper's content.
constexpr int32_t WRAPPER_OFFSET_X = 4, WRAPPER_OFFSET_Y = 5;

// The field of a box that holds its outset record, 0 for kinds without one.
int32_t OutsetField(LayoutContext* context, ArenaHandle box) {
  switch (Box_GetKind(context, box)) {
    case BOX_BLOCK: return 16;
    case BOX_TABLE: return 48;
    case BOX_LINE_CONTAINER: return 7;
    default: return 0;
  }
}

OutsetRecord* RecordOf(LayoutContext* context, ArenaHandle box) {
  const int32_t field = OutsetField(context, box);
  const ArenaHandle record = field ? static_cast<ArenaHandle>(Box_GetField(context, box, field)) : 0;
  return record ? Box_As<OutsetRecord>(context, record) : nullptr;
}

// The record of the box, made when missing; nullptr when it cannot be made.
OutsetRecord* EnsureRecord(LayoutContext* context, ArenaHandle box) {
  if (OutsetRecord* record = RecordOf(context, box)) return record;
  const int32_t field = OutsetField(context, box);
  if (!field) return nullptr;
  const ArenaHandle record = field == 7 && Box_IsKind(context, box, BOX_LINE_CONTAINER)
                                 ? Box_NewLineOutsetRecord(context)
                                 : Box_NewOutsetRecord(context);
  if (!record) return nullptr;
  Box_SetField(context, box, field, static_cast<int32_t>(record));
  return Box_As<OutsetRecord>(context, record);
}

enum Side { RIGHT = 0, LEFT = 1, BOTTOM = 2, TOP = 3 };
int32_t* SideOf(OutsetRecord* record, int32_t side) {
  switch (side) {
    case RIGHT: return &record->right;
    case LEFT: return &record->left;
    case BOTTOM: return &record->bottom;
    default: return &record->top;
  }
}
int32_t* OldOf(OutsetChange* change, int32_t side) { return &change->oldRight + side; }
int32_t* ShrankOf(OutsetChange* change, int32_t side) { return &change->rightShrank + side; }

int32_t SetSide(LayoutContext* context, ArenaHandle box, int32_t side, int32_t value, OutsetChange* change) {
  OutsetChange scratch;
  if (!change) change = &scratch;
  *ShrankOf(change, side) = 0;
  *OldOf(change, side) = -1;
  // A negative amount changes nothing, and makes no record either.
  if (value < 0) return 1;
  OutsetRecord* record = RecordOf(context, box);
  if (!record) {
    if (value == 0) return 1;
    record = EnsureRecord(context, box);
    if (!record) return 0;
  }
  int32_t* slot = SideOf(record, side);
  if (*slot > value) *ShrankOf(change, side) = 1;
  if (*slot == value) return 1;
  *OldOf(change, side) = *slot;
  *slot = value;
  return 1;
}

struct Rect4 {
  int32_t x, y, width, height;
};

constexpr int64_t NO_EXTENT = INT64_MIN;

// How far a child of a counted kind reaches in its parent's coordinates, as four maxima {right
// edge, left overhang, bottom edge, top overhang}; 0 (and NO_EXTENT) when its kind does not count.
int32_t ChildExtent(LayoutContext* context, ArenaHandle child, int64_t extent[4]) {
  ++context->extents.visits;
  int32_t x = 0, y = 0, w = 0, h = 0;
  extent[0] = extent[1] = extent[2] = extent[3] = NO_EXTENT;
  switch (Box_GetKind(context, child)) {
    case BOX_BLOCK: {
      const BlockBox* block = Box_As<BlockBox>(context, child);
      if (block->flags & BLOCK_OWN_LAYER) return 0;
      x = block->x, y = block->y, w = block->width, h = block->height;
      break;
    }
    case BOX_TABLE:
      w = Box_GetField(context, child, TABLE_WIDTH), h = Box_GetField(context, child, TABLE_HEIGHT);
      break;
    case BOX_LINE_CONTAINER: {
      const LineContainerBox* lines = Box_As<LineContainerBox>(context, child);
      x = lines->x, y = lines->y, w = lines->availableWidth, h = lines->height;
      break;
    }
    default: return 0;
  }
  int32_t o[4] = {0, 0, 0, 0};
  if (OutsetRecord* record = RecordOf(context, child)) {
    o[RIGHT] = record->right, o[LEFT] = record->left, o[BOTTOM] = record->bottom, o[TOP] = record->top;
  }
  extent[RIGHT] = static_cast<int64_t>(x) + w + o[RIGHT];
  extent[LEFT] = static_cast<int64_t>(o[LEFT]) - x;
  extent[BOTTOM] = static_cast<int64_t>(y) + h + o[BOTTOM];
  extent[TOP] = static_cast<int64_t>(o[TOP]) - y;
  return 1;
}

// The reach of a child beyond a parent of width W and height H on each side; 0 when the child's
// kind does not count.
int32_t ChildReach(LayoutContext* context, ArenaHandle child, int32_t width, int32_t height, int32_t reach[4]) {
  int64_t extent[4];
  if (!ChildExtent(context, child, extent)) return 0;
  reach[RIGHT] = static_cast<int32_t>(extent[RIGHT] - width);
  reach[LEFT] = static_cast<int32_t>(extent[LEFT]);
  reach[BOTTOM] = static_cast<int32_t>(extent[BOTTOM] - height);
  reach[TOP] = static_cast<int32_t>(extent[TOP]);
  return 1;
}

void BlockSize(LayoutContext* context, ArenaHandle box, int32_t* width, int32_t* height) {
  if (Box_IsKind(context, box, BOX_TABLE)) {
    *width = Box_GetField(context, box, TABLE_WIDTH);
    *height = Box_GetField(context, box, TABLE_HEIGHT);
  } else if (Box_IsKind(context, box, BOX_LINE_CONTAINER)) {
    *width = Box_As<LineContainerBox>(context, box)->availableWidth;
    *height = Box_As<LineContainerBox>(context, box)->height;
  } else {
    *width = Box_GetField(context, box, 6);
    *height = Box_GetField(context, box, 7);
  }
}

int32_t GroupWord(const StyleGroup* group, int32_t word) { return group ? group->data[word] : 0; }

}  // namespace

ArenaHandle Box_NewOutsetRecord(LayoutContext* context) {
  const ArenaHandle record = Tree_NewNode(Box_TreeOf(context), static_cast<int32_t>(sizeof(OutsetRecord)));
  if (record) *Box_As<OutsetRecord>(context, record) = {};
  return record;
}

ArenaHandle Box_NewLineOutsetRecord(LayoutContext* context) {
  const ArenaHandle record = Tree_NewNode(Box_TreeOf(context), static_cast<int32_t>(sizeof(LineOutsetRecord)));
  if (record) *Box_As<LineOutsetRecord>(context, record) = {};
  return record;
}

void Box_GetOutsets(LayoutContext* context, ArenaHandle box, int32_t* right, int32_t* left, int32_t* bottom,
                    int32_t* top) {
  const OutsetRecord* record = RecordOf(context, box);
  *right = record ? record->right : 0;
  *left = record ? record->left : 0;
  *bottom = record ? record->bottom : 0;
  *top = record ? record->top : 0;
}

int32_t Box_SetOutsetRight(LayoutContext* c, ArenaHandle b, int32_t v, OutsetChange* ch) { return SetSide(c, b, RIGHT, v, ch); }
int32_t Box_SetOutsetLeft(LayoutContext* c, ArenaHandle b, int32_t v, OutsetChange* ch) { return SetSide(c, b, LEFT, v, ch); }
int32_t Box_SetOutsetBottom(LayoutContext* c, ArenaHandle b, int32_t v, OutsetChange* ch) { return SetSide(c, b, BOTTOM, v, ch); }
int32_t Box_SetOutsetTop(LayoutContext* c, ArenaHandle b, int32_t v, OutsetChange* ch) { return SetSide(c, b, TOP, v, ch); }
int32_t Box_SetLineOutsetRight(LayoutContext* c, ArenaHandle b, int32_t v, OutsetChange* ch) { return SetSide(c, b, RIGHT, v, ch); }
int32_t Box_SetLineOutsetLeft(LayoutContext* c, ArenaHandle b, int32_t v, OutsetChange* ch) { return SetSide(c, b, LEFT, v, ch); }
int32_t Box_SetLineOutsetBottom(LayoutContext* c, ArenaHandle b, int32_t v, OutsetChange* ch) { return SetSide(c, b, BOTTOM, v, ch); }
int32_t Box_SetLineOutsetTop(LayoutContext* c, ArenaHandle b, int32_t v, OutsetChange* ch) { return SetSide(c, b, TOP, v, ch); }

int32_t Box_RaiseLineExtents(LayoutContext* context, ArenaHandle container, int32_t first, int32_t second) {
  if (first < 1 && second < 1) return 1;
  if (!EnsureRecord(context, container)) return 0;
  auto* record = Box_As<LineOutsetRecord>(context, static_cast<ArenaHandle>(Box_GetField(context, container, 7)));
  record->inkBelow = std::max(record->inkBelow, first);
  record->inkAbove = std::max(record->inkAbove, second);
  return 1;
}

int32_t Box_UpdateBottomOutset(LayoutContext* context, ArenaHandle block, int32_t delta) {
  OutsetRecord* record = RecordOf(context, block);
  if (record && (record->bottom > 0 || delta < 0)) {
    record->bottom = std::max(0, record->bottom + delta);
    return 1;
  }
  if (!record && delta < 0) return 1;
  int32_t width = 0, height = 0;
  BlockSize(context, block, &width, &height);
  int32_t bottom = 0;
  for (ArenaHandle child = Box_FirstChildOf(context, block); child; child = Box_NextOf(context, child)) {
    int32_t reach[4];
    if (ChildReach(context, child, width, height, reach)) bottom = std::max(bottom, reach[BOTTOM]);
  }
  if (bottom == 0) return 1;
  record = EnsureRecord(context, block);
  if (!record) return 0;
  record->bottom = bottom;
  return 1;
}

namespace {

// Widens the extent {left, top, right, bottom} by a rectangle.
void Widen(int64_t extent[4], int64_t left, int64_t top, int64_t right, int64_t bottom) {
  extent[0] = std::min(extent[0], left);
  extent[1] = std::min(extent[1], top);
  extent[2] = std::max(extent[2], right);
  extent[3] = std::max(extent[3], bottom);
}

// The extent a caption or cell adds in the table's coordinates, as four maxima {right edge, left
// overhang, bottom edge, top overhang}; NO_EXTENT on every side when it adds nothing (a clipped
// cell without an outline).
void PartExtent(LayoutContext* context, ArenaHandle part, int64_t out[4]) {
  ++context->extents.visits;
  const int32_t isCell = Box_IsKind(context, part, BOX_CELL);
  Rect4 rect;
  int32_t outline = 0;
  int32_t clipped = 0;
  if (isCell) {
    const CellBox* cell = Box_As<CellBox>(context, part);
    rect = {cell->x, cell->y, cell->width, cell->height};
    clipped = (cell->flags & CELL_CLIPPED) != 0;
    const StyleGroup* deco = Box_GetCellDecoStyle(context, part);
    const int32_t width = GroupWord(deco, SGRP_CELL_OUTLINE_WIDTH);
    const int32_t sum = width + GroupWord(deco, SGRP_CELL_OUTLINE_OFFSET);
    if (width >= 1 && sum >= 1) outline = sum;
  } else {
    const CaptionBox* caption = Box_As<CaptionBox>(context, part);
    rect = {caption->x, caption->y, caption->width, caption->height};
    const int32_t sum = caption->outlineWidth + caption->outlineOffset;
    if (caption->outlineWidth >= 1 && sum >= 1) outline = sum;
  }
  int64_t extent[4] = {INT64_MAX, INT64_MAX, NO_EXTENT, NO_EXTENT};
  const ArenaHandle wrapper = Box_FirstChildOf(context, part);
  const ArenaHandle block = Box_IsKind(context, wrapper, BOX_WRAPPER) ? Box_FirstChildOf(context, wrapper) : 0;
  if (!clipped) {
    if (block && Box_IsKind(context, block, BOX_BLOCK) && RecordOf(context, block)) {
      const BlockBox* b = Box_As<BlockBox>(context, block);
      const OutsetRecord* o = RecordOf(context, block);
      const int32_t dx = rect.x + Box_GetField(context, wrapper, WRAPPER_OFFSET_X);
      const int32_t dy = rect.y + Box_GetField(context, wrapper, WRAPPER_OFFSET_Y);
      Widen(extent, dx + b->x - o->left, dy + b->y - o->top, dx + b->x + b->width + o->right,
            dy + b->y + b->height + o->bottom);
    } else {
      Widen(extent, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
    }
  }
  if (outline) {
    Widen(extent, rect.x - outline, rect.y - outline, rect.x + rect.width + outline, rect.y + rect.height + outline);
  }
  const int32_t none = extent[2] == NO_EXTENT;
  out[RIGHT] = extent[2];
  out[LEFT] = none ? NO_EXTENT : -extent[0];
  out[BOTTOM] = extent[3];
  out[TOP] = none ? NO_EXTENT : -extent[1];
}

// The members of an owner whose extents its outsets follow: a block's children, or a table's
// captions and cells (in the order of the table's subtree, not below them).
struct MemberKind {
  ArenaHandle (*first)(LayoutContext* context, ArenaHandle owner);
  ArenaHandle (*next)(LayoutContext* context, ArenaHandle owner, ArenaHandle member);
  void (*extent)(LayoutContext* context, ArenaHandle member, int64_t out[4]);
};

ArenaHandle FirstChildMember(LayoutContext* context, ArenaHandle owner) { return Box_FirstChildOf(context, owner); }
ArenaHandle NextChildMember(LayoutContext* context, ArenaHandle, ArenaHandle member) {
  return Box_NextOf(context, member);
}
void ChildMemberExtent(LayoutContext* context, ArenaHandle member, int64_t out[4]) {
  ChildExtent(context, member, out);
}

// The next caption or cell of the table's walk from the walker's place; 0 at the table's end.
ArenaHandle WalkToPart(LayoutContext* context, ArenaHandle table, TreeWalker* walker) {
  ArenaHandle node = 0;
  int32_t phase = 0;
  for (;;) {
    Tree_WalkNext(walker, Box_TreeOf(context), &node, &phase);
    if (Tree_WalkAtEnd(walker, table, 0)) return 0;
    if (phase != 1) continue;
    if (Box_IsKind(context, node, BOX_CAPTION) || Box_IsKind(context, node, BOX_CELL)) return node;
  }
}
ArenaHandle FirstPart(LayoutContext* context, ArenaHandle table) {
  TreeWalker walker;
  Tree_WalkBegin(&walker, table, 1);
  return WalkToPart(context, table, &walker);
}
ArenaHandle NextPart(LayoutContext* context, ArenaHandle table, ArenaHandle part) {
  TreeWalker walker;
  Tree_WalkBeginLeaving(&walker, part);
  return WalkToPart(context, table, &walker);
}

constexpr MemberKind CHILD_MEMBERS = {
    .first = FirstChildMember,
    .next = NextChildMember,
    .extent = ChildMemberExtent,
};
constexpr MemberKind TABLE_PARTS = {
    .first = FirstPart,
    .next = NextPart,
    .extent = PartExtent,
};

// Overhangs to the left and top count only beyond the owner's edge (the outsets are never below 0):
// the maxima start there, so that members inside it leave no mark.
constexpr int64_t FLOOR[4] = {NO_EXTENT, 0, NO_EXTENT, 0};

void Raise(int64_t into[4], const int64_t by[4]) {
  for (int32_t side = 0; side < 4; ++side) into[side] = std::max(into[side], by[side]);
}

// A member before the memo's open one joins the maxima before it, in member order.
void FoldBefore(ExtentMemo* memo, const int64_t extent[4]) {
  for (int32_t side = 0; side < 4; ++side) {
    if (extent[side] <= memo->before[side]) continue;
    memo->before[side] = extent[side];
    memo->rises[side][memo->riseCount[side]++ % LAYOUT_EXTENT_RISES] = extent[side];
  }
}

ExtentMemo* FindMemo(LayoutContext* context, ArenaHandle owner) {
  LayoutExtentState* state = &context->extents;
  for (ExtentMemo& memo : state->memos) {
    if (memo.generation == state->generation && memo.owner == owner) return &memo;
  }
  return nullptr;
}

ExtentMemo* NewMemo(LayoutContext* context, ArenaHandle owner) {
  LayoutExtentState* state = &context->extents;
  ExtentMemo* chosen = &state->memos[0];
  for (ExtentMemo& memo : state->memos) {
    if (memo.generation != state->generation) {
      chosen = &memo;
      break;
    }
    if (memo.lastUse < chosen->lastUse) chosen = &memo;
  }
  *chosen = ExtentMemo{};
  chosen->generation = state->generation;
  chosen->owner = owner;
  return chosen;
}

// The maxima of the members after the memo's open one, for the sides in the mask.
void ScanAfterOpen(LayoutContext* context, const MemberKind& kind, ExtentMemo* memo, int32_t sides) {
  for (int32_t side = 0; side < 4; ++side) {
    if (sides & (1 << side)) memo->after[side] = FLOOR[side], memo->afterLast[side] = 0;
  }
  for (ArenaHandle member = kind.next(context, memo->owner, memo->open); member;
       member = kind.next(context, memo->owner, member)) {
    int64_t extent[4];
    kind.extent(context, member, extent);
    for (int32_t side = 0; side < 4; ++side) {
      if (!(sides & (1 << side)) || extent[side] <= FLOOR[side] || extent[side] < memo->after[side]) continue;
      memo->after[side] = extent[side];
      memo->afterLast[side] = member;
    }
  }
}

// Moves the memo's open member on to `open`: the members passed are done and join the maxima
// before it; a side whose maximum after it lay in a passed member is scanned again. 0 when `open`
// does not follow the memo's open member (the walk went back): the memo is of no use then.
int32_t AdvanceMemo(LayoutContext* context, const MemberKind& kind, ExtentMemo* memo, ArenaHandle open) {
  int32_t rescan = 0;
  for (ArenaHandle member = memo->open; member != open;) {
    int64_t extent[4];
    kind.extent(context, member, extent);
    FoldBefore(memo, extent);
    member = kind.next(context, memo->owner, member);
    if (!member) return 0;
    for (int32_t side = 0; side < 4; ++side) {
      if (memo->afterLast[side] == member) rescan |= 1 << side;
    }
  }
  memo->open = open;
  if (rescan) ScanAfterOpen(context, kind, memo, rescan);
  return 1;
}

// The maxima of the extents of all the owner's members, where `open` is the member the climb came
// through: 1, or 0 when no memo serves (outside a layout walk, no open member, or one that is not
// the owner's) and the caller reads every member itself.
int32_t MemberMaxima(LayoutContext* context, const MemberKind& kind, ArenaHandle owner, ArenaHandle open,
                     int64_t out[4], ExtentMemo** used = nullptr) {
  LayoutExtentState* state = &context->extents;
  if (state->walks <= 0 || !open) return 0;
  ExtentMemo* memo = FindMemo(context, owner);
  if (memo && memo->open != open && !AdvanceMemo(context, kind, memo, open)) {
    memo->generation = 0;
    memo = nullptr;
  }
  if (!memo) {
    memo = NewMemo(context, owner);
    for (int32_t side = 0; side < 4; ++side) memo->before[side] = FLOOR[side];
    ArenaHandle member = kind.first(context, owner);
    for (; member && member != open; member = kind.next(context, owner, member)) {
      int64_t extent[4];
      kind.extent(context, member, extent);
      FoldBefore(memo, extent);
    }
    if (!member) {
      memo->generation = 0;
      return 0;
    }
    memo->open = open;
    ScanAfterOpen(context, kind, memo, 15);
  }
  memo->lastUse = ++state->clock;
  int64_t current[4];
  kind.extent(context, open, current);
  for (int32_t side = 0; side < 4; ++side) out[side] = std::max({memo->before[side], current[side], memo->after[side]});
  if (used) *used = memo;
#ifndef NDEBUG
  // The walk changes only the member it is in: what the memo kept must be what every member says.
  const uint64_t visits = state->visits;
  int64_t all[4] = {FLOOR[0], FLOOR[1], FLOOR[2], FLOOR[3]};
  int32_t count = 0;
  ArenaHandle member = kind.first(context, owner);
  for (; member && count < 4096; member = kind.next(context, owner, member), ++count) {
    int64_t extent[4];
    kind.extent(context, member, extent);
    Raise(all, extent);
  }
  state->visits = visits;
  if (!member && (all[0] != out[0] || all[1] != out[1] || all[2] != out[2] || all[3] != out[3])) {
    std::fprintf(stderr, "layout: the extent memo of box %u disagrees with its members\n", owner);
    std::abort();
  }
#endif
  return 1;
}

// The extent on the side of the first member, in order, whose extent there is at least threshold
// (a value the memo's maxima reach): 1, or 0 when the memo kept too few rises to tell.
int32_t FirstReaching(LayoutContext* context, const MemberKind& kind, const ExtentMemo* memo, int32_t side,
                      int64_t threshold, int64_t* extent) {
  if (memo->before[side] >= threshold) {
    // The rises grow in member order: a rise no longer kept lies below the first one kept.
    const int32_t count = memo->riseCount[side];
    const int32_t oldest = std::max(0, count - LAYOUT_EXTENT_RISES);
    for (int32_t n = oldest; n < count; ++n) {
      const int64_t rise = memo->rises[side][n % LAYOUT_EXTENT_RISES];
      if (rise < threshold) continue;
      if (n == oldest && oldest > 0) return 0;
      *extent = rise;
      return 1;
    }
    return 0;
  }
  // The open member first. The members after it are untouched by the walk, and the memo keeps
  // their maximum: none reaches a threshold above it, and when it is the threshold itself the first
  // that reaches it has that extent. Only a threshold below it is looked for member by member (a
  // walk that lays out again the middle of a long page meets the old bottom of its end at every
  // step, which is the threshold then).
  int64_t e[4];
  kind.extent(context, memo->open, e);
  if (e[side] != NO_EXTENT && e[side] >= threshold) {
    *extent = e[side];
    return 1;
  }
  if (memo->after[side] < threshold) return 0;
  if (memo->after[side] == threshold) {
    *extent = threshold;
    return 1;
  }
  for (ArenaHandle member = kind.next(context, memo->owner, memo->open); member;
       member = kind.next(context, memo->owner, member)) {
    kind.extent(context, member, e);
    if (e[side] != NO_EXTENT && e[side] >= threshold) {
      *extent = e[side];
      return 1;
    }
  }
  return 0;
}

// Raises each open side of fresh to the reach of the children in order, until it is back at its
// old value.
void ScanChildren(LayoutContext* context, ArenaHandle block, OutsetChange* change, int32_t width,
                  int32_t height, int32_t opened[4], int32_t fresh[4]) {
  int32_t any = opened[0] | opened[1] | opened[2] | opened[3];
  for (ArenaHandle child = Box_FirstChildOf(context, block); child && any; child = Box_NextOf(context, child)) {
    int32_t reach[4];
    if (!ChildReach(context, child, width, height, reach)) continue;
    any = 0;
    for (int32_t side = 0; side < 4; ++side) {
      if (!opened[side]) continue;
      fresh[side] = std::max(fresh[side], reach[side]);
      if (fresh[side] >= *OldOf(change, side)) opened[side] = 0;
      any |= opened[side];
    }
  }
}

int32_t Recompute(LayoutContext* context, ArenaHandle block, OutsetChange* change, ArenaHandle open) {
  int32_t values[4];
  Box_GetOutsets(context, block, &values[RIGHT], &values[LEFT], &values[BOTTOM], &values[TOP]);
  int32_t opened[4];
  int32_t any = 0;
  for (int32_t side = 0; side < 4; ++side) {
    opened[side] = *ShrankOf(change, side) != 0;
    any |= opened[side];
  }
  if (!any) return 1;
  // A shrunk side is raised again to its children's reach; it stops once it is back at its old value.
  int32_t fresh[4];
  for (int32_t side = 0; side < 4; ++side) {
    fresh[side] = std::max(0, values[side]);
    if (opened[side] && fresh[side] >= *OldOf(change, side)) opened[side] = 0;
  }
  int32_t width = 0, height = 0;
  BlockSize(context, block, &width, &height);
  // The maxima of the children give a side unless one of them reaches its old value: then the
  // first child that does decides it, as the scan in order finds it.
  int64_t maxima[4];
  ExtentMemo* memo = nullptr;
  int32_t scan = 1;
  if (MemberMaxima(context, CHILD_MEMBERS, block, open, maxima, &memo)) {
    const int64_t base[4] = {width, 0, height, 0};
    int32_t raised[4] = {fresh[0], fresh[1], fresh[2], fresh[3]};
    scan = 0;
    for (int32_t side = 0; side < 4 && !scan; ++side) {
      if (!opened[side] || maxima[side] == NO_EXTENT) continue;
      int64_t extent = maxima[side];
      const int64_t threshold = base[side] + *OldOf(change, side);
      if (extent >= threshold && !FirstReaching(context, CHILD_MEMBERS, memo, side, threshold, &extent)) scan = 1;
      raised[side] = std::max(raised[side], static_cast<int32_t>(extent - base[side]));
    }
#ifndef NDEBUG
    // What the memo gave must be what the scan in order gives.
    const uint64_t visits = context->extents.visits;
    int32_t check[4] = {fresh[0], fresh[1], fresh[2], fresh[3]};
    int32_t checkOpen[4] = {opened[0], opened[1], opened[2], opened[3]};
    ScanChildren(context, block, change, width, height, checkOpen, check);
    context->extents.visits = visits;
    if (!scan && !std::equal(check, check + 4, raised)) {
      std::fprintf(stderr, "layout: the outsets the memo of box %u gave differ from its children's\n", block);
      std::abort();
    }
#endif
    if (!scan) std::copy(raised, raised + 4, fresh);
  }
  if (scan) ScanChildren(context, block, change, width, height, opened, fresh);
  for (int32_t side = 0; side < 4; ++side) {
    if (*ShrankOf(change, side)) values[side] = fresh[side];
  }
  OutsetRecord* record = RecordOf(context, block);
  if (!record) {
    if (!values[0] && !values[1] && !values[2] && !values[3]) return 1;
    record = EnsureRecord(context, block);
    if (!record) return 0;
  }
  record->right = values[RIGHT], record->left = values[LEFT];
  record->bottom = values[BOTTOM], record->top = values[TOP];
  return 1;
}

int32_t TableOutsets(LayoutContext* context, ArenaHandle table, ArenaHandle openPart) {
  const int32_t width = Box_GetField(context, table, TABLE_WIDTH), height = Box_GetField(context, table, TABLE_HEIGHT);
  int64_t maxima[4];
  if (!MemberMaxima(context, TABLE_PARTS, table, openPart, maxima)) {
    for (int32_t side = 0; side < 4; ++side) maxima[side] = NO_EXTENT;
    for (ArenaHandle part = FirstPart(context, table); part; part = NextPart(context, table, part)) {
      int64_t extent[4];
      PartExtent(context, part, extent);
      Raise(maxima, extent);
    }
  }
  // The extent is in the table's coordinates and starts as the table's own rectangle.
  const auto beyond = [](int64_t extent, int32_t edge) {
    return extent == NO_EXTENT ? 0 : static_cast<int32_t>(std::max<int64_t>(0, extent - edge));
  };
  const int32_t amounts[4] = {beyond(maxima[RIGHT], width), beyond(maxima[LEFT], 0), beyond(maxima[BOTTOM], height),
                              beyond(maxima[TOP], 0)};
  if (amounts[0] || amounts[1] || amounts[2] || amounts[3]) {
    OutsetRecord* record = EnsureRecord(context, table);
    if (!record) return 0;
    record->right = amounts[0], record->left = amounts[1], record->bottom = amounts[2], record->top = amounts[3];
  }
  const int32_t outlineWidth = Box_GetField(context, table, TABLE_OUTLINE_WIDTH);
  const int32_t outline = outlineWidth + Box_GetField(context, table, TABLE_OUTLINE_OFFSET);
  if (outlineWidth > 0 && outline > 0) {
    OutsetRecord* record = EnsureRecord(context, table);
    if (!record) return 0;
    record->right = std::max(record->right, outline), record->left = std::max(record->left, outline);
    record->bottom = std::max(record->bottom, outline), record->top = std::max(record->top, outline);
  }
  return 1;
}

}  // namespace

int32_t Box_RecomputeOutsets(LayoutContext* context, ArenaHandle block, OutsetChange* change) {
  return Recompute(context, block, change, 0);
}

int32_t Box_AdjustBottomOutset(LayoutContext* context, ArenaHandle block, int32_t heightChange) {
  return Box_AdjustBottomOutsetBelow(context, block, heightChange, 0);
}

int32_t Box_AdjustBottomOutsetBelow(LayoutContext* context, ArenaHandle block, int32_t heightChange, ArenaHandle child) {
  const OutsetRecord* record = RecordOf(context, block);
  const int32_t current = record ? record->bottom : 0;
  const int32_t bottom = std::max(0, current - heightChange);
  OutsetChange change = {-1, -1, -1, -1, 0, 0, 0, 0};
  if (heightChange > 0) {
    if (!Box_SetOutsetBottom(context, block, bottom, &change)) return 0;
    return change.bottomShrank ? Recompute(context, block, &change, child) : 1;
  }
  if (heightChange < 0) {
    if (current == 0) {
      change.bottomShrank = 1;
      change.oldBottom = bottom;
      return Recompute(context, block, &change, child);
    }
    return Box_SetOutsetBottom(context, block, bottom, &change);
  }
  return 1;
}

int32_t Box_ComputeTableOutsets(LayoutContext* context, ArenaHandle table) { return TableOutsets(context, table, 0); }

int32_t Box_PropagateOutsets(LayoutContext* context, ArenaHandle box, int32_t left, int32_t right, int32_t top,
                             int32_t bottom) {
  int32_t layered = 0;
  if (Box_IsKind(context, box, BOX_LINE_CONTAINER)) {
    const LineContainerBox* lines = Box_As<LineContainerBox>(context, box);
    const int32_t lx = lines->x, ly = lines->y, lw = lines->availableWidth, lh = lines->height;
    OutsetChange change;
    if (!Box_SetLineOutsetRight(context, box, std::max(0, right - lx - lw), &change) ||
        !Box_SetLineOutsetLeft(context, box, std::max(0, lx - left), &change) ||
        !Box_SetLineOutsetBottom(context, box, std::max(0, bottom - ly - lh), &change) ||
        !Box_SetLineOutsetTop(context, box, std::max(0, ly - top), &change)) {
      return 0;
    }
  } else if (Box_IsKind(context, box, BOX_BLOCK)) {
    layered = (Box_As<BlockBox>(context, box)->flags & BLOCK_OWN_LAYER) != 0;
  }
  // The box the climb came through: the member of the next ancestor that changed.
  ArenaHandle child = box;
  for (ArenaHandle up = Box_ParentOf(context, box); up; child = up, up = Box_ParentOf(context, up)) {
    if (Box_IsKind(context, up, BOX_WRAPPER)) {
      const int32_t role = Box_As<WrapperBox>(context, up)->role & WRAPPER_ROLE_MASK;
      if (role != WRAPPER_CELL && role != WRAPPER_CAPTION) return 1;
      const ArenaHandle part = Box_ParentOf(context, up);
      const ArenaHandle table = Box_IsKind(context, part, BOX_CAPTION) ? Box_ParentOf(context, part)
                                                                       : Box_ParentOf(context, Box_ParentOf(context, Box_ParentOf(context, part)));
      if (!Box_IsKind(context, table, BOX_TABLE)) return 1;
      if (!TableOutsets(context, table, part)) return 0;
      int32_t o[4];
      Box_GetOutsets(context, table, &o[RIGHT], &o[LEFT], &o[BOTTOM], &o[TOP]);
      const int32_t w = Box_GetField(context, table, TABLE_WIDTH), h = Box_GetField(context, table, TABLE_HEIGHT);
      left = -o[LEFT], top = -o[TOP], right = w + o[RIGHT], bottom = h + o[BOTTOM];
      up = table;
      layered = 0;
      // The table is the next box that takes the rectangle.
      continue;
    }
    int32_t x = 0, y = 0, w = 0, h = 0;
    const uint32_t kind = Box_GetKind(context, up);
    if (kind == BOX_BLOCK) {
      const BlockBox* block = Box_As<BlockBox>(context, up);
      x = block->x, y = block->y, w = block->width, h = block->height;
    } else if (kind == BOX_TABLE) {
      w = Box_GetField(context, up, TABLE_WIDTH), h = Box_GetField(context, up, TABLE_HEIGHT);
    } else {
      continue;
    }
    const StyleGroup* deco = Box_GetDecoStyle(context, up);
    const int32_t outlineWidth = GroupWord(deco, SGRP_OUTLINE_WIDTH);
    const int32_t reach = outlineWidth > 0 ? std::max(0, outlineWidth + GroupWord(deco, SGRP_OUTLINE_OFFSET)) : 0;
    OutsetChange change = {-1, -1, -1, -1, 0, 0, 0, 0};
    if (right >= 1) {
      const int32_t r = layered ? 0 : right;
      if (!SetSide(context, up, RIGHT, std::max(r, w + reach) - w, &change)) return 0;
    }
    if (left < 0) {
      const int32_t l = layered ? 0 : std::min(left, -reach);
      if (!SetSide(context, up, LEFT, -l, &change)) return 0;
    }
    if (bottom >= 1) {
      const int32_t b = layered ? 0 : bottom;
      if (!SetSide(context, up, BOTTOM, std::max(b, h + reach) - h, &change)) return 0;
    }
    if (top < 0) {
      const int32_t t = layered ? 0 : std::min(top, -reach);
      if (!SetSide(context, up, TOP, -t, &change)) return 0;
    }
    if ((change.rightShrank || change.leftShrank || change.bottomShrank || change.topShrank) &&
        !Recompute(context, up, &change, child)) {
      return 0;
    }
    right = Bfmt_Saturate(static_cast<int64_t>(right) + x), left = Bfmt_Saturate(static_cast<int64_t>(left) + x);
    bottom = Bfmt_Saturate(static_cast<int64_t>(bottom) + y), top = Bfmt_Saturate(static_cast<int64_t>(top) + y);
    layered = kind == BOX_BLOCK && (Box_As<BlockBox>(context, up)->flags & BLOCK_OWN_LAYER);
  }
  return 1;
}

void Box_ForgetAllExtents(LayoutContext* context) {
  LayoutExtentState* state = &context->extents;
  state->parked = 0;
  if (++state->generation == 0) state->generation = 1;
}

void Box_BeginExtentWalk(LayoutContext* context, ArenaHandle top) {
  LayoutExtentState* state = &context->extents;
  if (state->walks++ > 0) {
    Box_ForgetExtentsWithin(context, top);
  } else {
    Box_ForgetAllExtents(context);
  }
}

void Box_ResumeExtentWalk(LayoutContext* context, ArenaHandle top, const TreeWalker* at) {
  LayoutExtentState* state = &context->extents;
  const int32_t same = state->walks == 0 && state->parked && state->parkedTop == top && at->node != 0 &&
                       state->parkedAt.node == at->node && state->parkedAt.phase == at->phase &&
                       state->parkedAt.started == at->started;
  if (!same) {
    Box_BeginExtentWalk(context, top);
    return;
  }
  state->walks++;
  state->parked = 0;
}

void Box_ParkExtentWalk(LayoutContext* context, ArenaHandle top, const TreeWalker* at) {
  LayoutExtentState* state = &context->extents;
  if (state->walks != 1 || at->node == 0) return;
  state->parked = 1;
  state->parkedTop = top;
  state->parkedAt = *at;
}

void Box_EndExtentWalk(LayoutContext* context, ArenaHandle top) {
  LayoutExtentState* state = &context->extents;
  if (--state->walks > 0) {
    Box_ForgetExtentsWithin(context, top);
  } else {
    state->walks = 0;
    if (!state->parked) Box_ForgetAllExtents(context);
  }
}

void Box_ForgetExtentsWithin(LayoutContext* context, ArenaHandle box) {
  LayoutExtentState* state = &context->extents;
  state->parked = 0;
  for (ExtentMemo& memo : state->memos) {
    if (memo.generation != state->generation) continue;
    for (ArenaHandle up = memo.owner; up; up = Box_ParentOf(context, up)) {
      if (up == box) {
        memo.generation = 0;
        break;
      }
    }
  }
}

int32_t Box_ContentBottom(LayoutContext* context, ArenaHandle box, ArenaHandle lastChild, int32_t fallback) {
  const ArenaHandle last = lastChild ? lastChild : Box_LastChildOf(context, box);
  if (!last) return fallback;
  switch (Box_GetKind(context, last)) {
    case BOX_BLOCK:
      return Bfmt_Saturate(static_cast<int64_t>(Box_As<BlockBox>(context, last)->y) + Box_As<BlockBox>(context, last)->height);
    case BOX_TABLE: return Box_GetField(context, last, TABLE_HEIGHT);
    case BOX_LINE_CONTAINER: {
      const LineContainerBox* lines = Box_As<LineContainerBox>(context, last);
      if (lines->height != 0 || !Box_HasNoLines(context, last)) return Bfmt_Saturate(static_cast<int64_t>(lines->y) + lines->height);
      // A container without lines (white space, a float's anchor) stands below the margins before
      // it but ends no content: the content ends with the box before it, so that those margins
      // can still collapse through the parent's bottom.
      for (ArenaHandle before = Box_PrevOf(context, last); before; before = Box_PrevOf(context, before)) {
        const uint32_t kind = Box_GetKind(context, before);
        if (kind == BOX_WRAPPER || kind == BOX_LAYER_REF) continue;
        if (kind == BOX_LINE_CONTAINER && !Box_As<LineContainerBox>(context, before)->height &&
            Box_HasNoLines(context, before)) {
          continue;
        }
        return Box_ContentBottom(context, box, before, fallback);
      }
      return fallback;
    }
    case BOX_MARQUEE:
    case BOX_SCROLL: {
      const ArenaHandle content = Box_FirstChildOf(context, Box_FirstChildOf(context, last));
      if (!Box_IsKind(context, content, BOX_BLOCK)) return fallback;
      const BlockBox* block = Box_As<BlockBox>(context, content);
      // The content block's top already stands below the holder's top border (its viewport's top).
      const int32_t bottom = block->y + block->height;
      const StyleGroup* group = Box_GetBlockStyle(context, Box_ParentOf(context, last));
      return bottom - GroupWord(group, SGRP_PADDING_TOP + 2);
    }
    default: return fallback;
  }
}

int32_t Box_HoldsOnlyMarker(LayoutContext* context, ArenaHandle container) {
  if (context->settings && (context->settings->options & LAYOUT_OPTION_NO_MARKER_LINE_TEST)) return 0;
  // The anchors of floats and positioned boxes beside the marker are out of the flow: the marker
  // still stands alone on its line.
  ArenaHandle marker = 0;
  for (ArenaHandle child = Box_FirstChildOf(context, container); child; child = Box_NextOf(context, child)) {
    const uint32_t kind = Box_GetKind(context, child);
    if (kind == BOX_FLOAT_ANCHOR || kind == BOX_POSITIONED_ANCHOR || kind == BOX_LAYER_REF) continue;
    if (marker || kind != BOX_LIST_MARKER) return 0;
    marker = child;
  }
  return marker && !(Box_As<ListMarkerBox>(context, marker)->flags & 1);
}

int32_t Box_HasNoLines(LayoutContext* context, ArenaHandle container) {
  const ArenaHandle list = Box_IsKind(context, container, BOX_LINE_CONTAINER)
                               ? Box_As<LineContainerBox>(context, container)->lineList
                               : 0;
  return !list || !Box_FirstChildOf(context, list);
}

int32_t Box_ClearedFloatsBottom(LayoutContext* context, ArenaHandle stop, ArenaHandle box, int32_t clear) {
  int32_t lowest = 0;
  ArenaHandle current = box;
  for (;;) {
    const ArenaHandle previous = Box_PrevOf(context, current);
    if (!previous) {
      current = Box_ParentOf(context, current);
      if (!current || current == stop) break;
      continue;
    }
    current = previous;
    for (;;) {
      const uint32_t kind = Box_GetKind(context, current);
      int32_t enter = 0;
      if (kind == BOX_BLOCK) {
        enter = 1;
      } else if (kind == BOX_LINE_CONTAINER) {
        enter = (Box_As<LineContainerBox>(context, current)->flags & LINES_HOLD_FLOATS) != 0;
      } else if (kind == BOX_FLOAT_ANCHOR) {
        const FloatAnchorBox* anchor = Box_As<FloatAnchorBox>(context, current);
        const int32_t counts = (anchor->flags & 1) &&
                               (clear == KW_CLEAR_BOTH || (clear == KW_CLEAR_LEFT && anchor->side == FLOAT_LEFT) ||
                                (clear == KW_CLEAR_RIGHT && anchor->side == FLOAT_RIGHT));
        if (counts) {
          const ArenaHandle wrapper = anchor->wrapper;
          const ArenaHandle block = Box_FirstChildOf(context, wrapper);
          if (Box_IsKind(context, block, BOX_BLOCK)) {
            // The float's wrapper stands at its offset in the box that contains it (the line
            // container it was met in, which may lie anywhere in the context): its top in the
            // context's coordinates is the distance between the two in the document.
            int32_t x = 0, floatY = 0, stopY = 0;
            Box_GetDocPosition(context, wrapper, &x, &floatY);
            x = 0;
            if (stop) Box_GetDocPosition(context, stop, &x, &stopY);
            const int64_t top = static_cast<int64_t>(floatY) - stopY;
            const BlockBox* b = Box_As<BlockBox>(context, block);
            const int64_t bottom = top + b->marginTop + b->height + b->marginBottom;
            lowest = static_cast<int32_t>(std::clamp<int64_t>(std::max<int64_t>(lowest, bottom), INT32_MIN, INT32_MAX));
          }
        }
      }
      const ArenaHandle last = enter ? Box_LastChildOf(context, current) : 0;
      if (!last) break;
      current = last;
    }
  }
  return lowest;
}

namespace {
int32_t HorizontalEdges(const StyleGroup* group) {
  return GroupWord(group, SGRP_BORDER_TOP + 1) + GroupWord(group, SGRP_BORDER_TOP + 3) +
         GroupWord(group, SGRP_PADDING_TOP + 1) + GroupWord(group, SGRP_PADDING_TOP + 3);
}
int32_t VerticalEdges(const StyleGroup* group) {
  return GroupWord(group, SGRP_BORDER_TOP) + GroupWord(group, SGRP_BORDER_TOP + 2) + GroupWord(group, SGRP_PADDING_TOP) +
         GroupWord(group, SGRP_PADDING_TOP + 2);
}
}  // namespace

const StyleGroup* Box_InitBlockEdges(LayoutContext* context, ArenaHandle block) {
  const StyleGroup* group = Box_GetBlockStyle(context, block);
  BlockBox* b = Box_As<BlockBox>(context, block);
  if (!b) return group;
  b->x = b->marginLeft;
  b->y = b->marginTop;
  b->width = HorizontalEdges(group) + (b->contentWidth >= 0 ? b->contentWidth : 0);
  b->height = VerticalEdges(group);
  b->flags &= ~BLOCK_HEIGHT_FIXED;
  if (b->code == BLOCK_CODE_ROOT) return group;
  const int32_t height = GroupWord(group, SGRP_HEIGHT);
  const int32_t maximum = GroupWord(group, SGRP_MAX_HEIGHT);
  const int32_t minimum = GroupWord(group, SGRP_MIN_HEIGHT);
  if (height >= 0) {
    b->height += std::max(std::min(height, maximum), minimum);
    b->flags |= BLOCK_HEIGHT_FIXED;
  } else if (minimum >= 1) {
    b->height += minimum;
    b->flags |= BLOCK_HEIGHT_FIXED;
  }
  return group;
}

void Box_InitScrollViewport(LayoutContext* context, ArenaHandle block) {
  const StyleGroup* group = Box_GetBlockStyle(context, block);
  BlockBox* b = Box_As<BlockBox>(context, block);
  if (!b) return;
  b->x = b->marginLeft;
  b->y = b->marginTop;
  b->width = HorizontalEdges(group) + (b->contentWidth >= 0 ? b->contentWidth : 0);
  b->height = VerticalEdges(group);
  b->flags &= ~BLOCK_HEIGHT_FIXED;
  const ArenaHandle scroll = Box_ParentOf(context, Box_ParentOf(context, block));
  Box_UpdateScrollViewport(context, scroll);
  // The content starts at the top left of the viewport (the holder's padding box): the scroll
  // box's content is in the holder's coordinates.
  if (const ScrollBox* s = Box_IsKind(context, scroll, BOX_SCROLL) || Box_IsKind(context, scroll, BOX_MARQUEE)
                               ? Box_As<ScrollBox>(context, scroll)
                               : nullptr) {
    const int32_t left = s->viewX, top = s->viewY;
    b = Box_As<BlockBox>(context, block);
    b->x += left;
    b->y += top;
  }
}

void Box_UpdateScrollViewport(LayoutContext* context, ArenaHandle scroll) {
  const ArenaHandle holder = Box_ParentOf(context, scroll);
  if (!(Box_IsKind(context, scroll, BOX_SCROLL) || Box_IsKind(context, scroll, BOX_MARQUEE)) ||
      !Box_IsKind(context, holder, BOX_BLOCK)) {
    return;
  }
  const StyleGroup* outer = Box_GetBlockStyle(context, holder);
  const BlockBox* h = Box_As<BlockBox>(context, holder);
  const int32_t top = GroupWord(outer, SGRP_BORDER_TOP), right = GroupWord(outer, SGRP_BORDER_TOP + 1);
  const int32_t bottom = GroupWord(outer, SGRP_BORDER_TOP + 2), left = GroupWord(outer, SGRP_BORDER_TOP + 3);
  int32_t width = h->width - left - right;
  int32_t height = h->height - top - bottom;
  ScrollBox* s = Box_As<ScrollBox>(context, scroll);
  if (s->flags & SCROLL_VERTICAL_BAR) width -= Box_ViewScrollBarWidth(context->view);
  if (s->flags & SCROLL_HORIZONTAL_BAR) height -= Box_ViewScrollBarHeight(context->view);
  s->viewX = left;
  s->viewY = top;
  s->viewWidth = std::max(0, width);
  s->viewHeight = std::max(0, height);
}

void Box_InitReplacedEdges(LayoutContext* context, ArenaHandle box) {
  ReplacedBox* r = Box_As<ReplacedBox>(context, box);
  if (!r) return;
  const StyleGroup* text = Box_GetTextStyle(context, r->flow);
  r = Box_As<ReplacedBox>(context, box);
  const int32_t e = SGRP_EDGE_SETS;
  const int32_t cw = std::max(0, GroupWord(text, SGRP_REPLACED_WIDTH));
  const int32_t ch = std::max(0, GroupWord(text, SGRP_REPLACED_HEIGHT));
  auto sum = [&](int32_t side) {
    return GroupWord(text, e + side) + GroupWord(text, e + 4 + side) + GroupWord(text, e + 8 + side);
  };
  r->contentWidth = cw;
  r->contentHeight = ch;
  r->contentX = sum(3);
  r->contentY = sum(0);
  r->width = r->contentX + cw + sum(1);
  r->height = r->contentY + ch + sum(2);
}

void Box_InitCaptionBlock(LayoutContext* context, ArenaHandle block) {
  if (BlockBox* b = Box_As<BlockBox>(context, block)) {
    b->x = b->y = 0;
    b->width = b->contentWidth;
  }
}

void Box_InitCellBlock(LayoutContext* context, ArenaHandle block) {
  BlockBox* b = Box_As<BlockBox>(context, block);
  if (!b) return;
  const ArenaHandle cell = Box_ParentOf(context, Box_ParentOf(context, block));
  const CellBox* c = Box_IsKind(context, cell, BOX_CELL) ? Box_As<CellBox>(context, cell) : nullptr;
  // The content starts inside the cell's left border and padding (the column pass put it there).
  const StyleGroup* group = c && c->cellGroup ? Box_GetTableStyle(context, cell) : nullptr;
  b = Box_As<BlockBox>(context, block);
  b->x = group ? group->data[SGRP_CELL_BORDER_TOP + 3] + group->data[SGRP_CELL_PADDING_TOP + 3] : 0;
  b->y = 0;
  if (c && Box_IsAnonymous(context, block)) b->contentWidth = c->width;
  b->width = b->contentWidth;
  if (c && (c->flags & CELL_FLAG_0X80)) b->flags |= CELL_BLOCK_FLAG;
}

void Box_PassBackgroundToView(LayoutContext* context, ArenaHandle box) {
  const StyleGroup* deco = Box_GetDecoStyle(context, box);
  Box_ViewSetBackground(context->view, static_cast<uint32_t>(GroupWord(deco, SGRP_BACKGROUND_COLOR)), deco);
}

void Box_PassRootBackgroundToView(LayoutContext* context) {
  const ArenaHandle root = Box_GetPrincipalBox(context, context->rootElement);
  const StyleGroup* deco = Box_IsKind(context, root, BOX_BLOCK) ? Box_GetDecoStyle(context, root) : nullptr;
  const bool rootPaints = deco != nullptr && (deco->data[SGRP_BACKGROUND_COLOR] != 0 || deco->data[SGRP_BG_IMAGE] != 0);
  // A root that gained a background takes the view's from the body, which then paints its own.
  if (rootPaints) context->backgroundBox = 0;
  if (!rootPaints && context->backgroundBox != 0) {
    Box_PassBackgroundToView(context, context->backgroundBox);
  } else if (root != 0) {
    Box_PassBackgroundToView(context, root);
  }
}

void Box_SetBackgroundBox(LayoutContext* context, ArenaHandle node) {
  LayoutContext* c = context;
  const ArenaHandle body = Box_IsKind(c, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, node)->principalBox : 0;
  const ArenaHandle root = Box_GetPrincipalBox(c, c->rootElement);
  const StyleGroup* rootDeco = Box_IsKind(c, root, BOX_BLOCK) ? Box_GetDecoStyle(c, root) : nullptr;
  const bool rootPaints =
      rootDeco != nullptr && (rootDeco->data[SGRP_BACKGROUND_COLOR] != 0 || rootDeco->data[SGRP_BG_IMAGE] != 0);
  c->backgroundBox = rootPaints || !Box_IsKind(c, body, BOX_BLOCK) ? 0 : body;
  if (c->backgroundBox) Box_PassBackgroundToView(c, body);
}
