// Box positions in document and view coordinates, clips, inline relative offsets, element queries
// and regions.
#include "layout/box_position.h"

#include <algorithm>
#include <cstring>

#include "foundation/heap/mem.h"
#include "layout/block_layout.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/driver_services.h"

namespace {

// Turns a box's place within its parent into document or view coordinates by climbing the box
// tree. Run sums offsets in a Climb, shifts the clip gathered so far along with them, and at a
// wrapper jumps to the containing box instead of the parent. The position queries differ in how
// they set up the Climb and in how they apply the view's scroll afterwards, which depends on
// whether a fixed wrapper was met. The element queries follow the same parent links without
// summing. The region functions stand apart and keep a heap list of disjoint rectangles.
constexpr int32_t TABLE_FIELD_X = 3, TABLE_FIELD_Y = 4;

WrapperBox* Wrapper(LayoutContext* context, ArenaHandle box) { return Box_As<WrapperBox>(context, box); }

// Saturates instead of wrapping: the sum is formed in 64 bits and clamped, so 2147483000 plus 1000
// gives 2147483647. A null output is skipped, which lets callers ask for one axis only.
void Add(int32_t* out, int64_t value) {
  if (out) *out = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(*out) + value, INT32_MIN, INT32_MAX));
}

// The box's own offset and, for a relatively positioned block, its relative offsets.
void OwnOffset(LayoutContext* context, ArenaHandle box, uint32_t kind, int32_t* dx, int32_t* dy, int32_t relative) {
  *dx = *dy = 0;
  // Kinds without a case keep the zero offset. Wrappers and scroll boxes are among them, and the
  // climbs handle those themselves.
  switch (kind) {
    case BOX_BLOCK: {
      const BlockBox* b = Box_As<BlockBox>(context, box);
      *dx = b->x;
      *dy = b->y;
      if (relative && (b->flags & BLOCK_RELATIVE)) {
        const StyleGroup* group = Box_GetBlockStyle(context, box);
        *dx += group->data[SGRP_RELATIVE_X];
        *dy += group->data[SGRP_RELATIVE_Y];
      }
      break;
    }
    case BOX_TABLE:
      *dx = Box_GetField(context, box, TABLE_FIELD_X);
      *dy = Box_GetField(context, box, TABLE_FIELD_Y);
      break;
    case BOX_CAPTION:
      *dx = Box_As<CaptionBox>(context, box)->x;
      *dy = Box_As<CaptionBox>(context, box)->y;
      break;
    case BOX_CELL:
      *dx = Box_As<CellBox>(context, box)->x;
      *dy = Box_As<CellBox>(context, box)->y;
      break;
    case BOX_LINE_CONTAINER:
      *dx = Box_As<LineContainerBox>(context, box)->x;
      *dy = Box_As<LineContainerBox>(context, box)->y;
      break;
    default: break;
  }
}

int32_t IsLayer(uint32_t kind) { return kind == BOX_LAYER_POSITIONED || kind == BOX_LAYER_FLOAT; }

// The box at which the climb goes on after a wrapper; the root layer for root and fixed wrappers.
ArenaHandle ContainingBox(LayoutContext* context, ArenaHandle wrapper) {
  const WrapperBox* w = Wrapper(context, wrapper);
  const int32_t mode = w->role & WRAPPER_ROLE_MASK;
  // Answering the root layer makes Run stop after this wrapper, so a fixed box's position stays
  // free of its ancestors' offsets and scrolling.
  if (mode == WRAPPER_ROOT || mode == WRAPPER_FIXED) return context->rootLayer;
  ArenaHandle containing = w->containingBlock;
  // For an absolute wrapper in a scrolling block, the climb goes on at the block's last child.
  // When that is the scroll box, its scroll offset and view clip are applied; starting at the
  // block itself would skip them.
  if (mode == WRAPPER_ABSOLUTE && Box_IsKind(context, containing, BOX_BLOCK) &&
      (Box_As<BlockBox>(context, containing)->code & BLOCK_CODE_SCROLLS)) {
    containing = Box_LastChildOf(context, containing);
  }
  return containing;
}

// The state of one climb. x, y and clip share the coordinate space of the level reached so far, so
// they have to move together. hasClip 0 means unclipped, which is different from a clip that has
// become empty.
struct Climb {
  int32_t x = 0, y = 0;
  int32_t flags = 0;
  int32_t hasClip = 0;
  Rect clip{};
  int32_t trackClip = 0;
  int32_t scrollContent = 0;  // stop at scroll contents
};

void Move(Climb* c, int64_t dx, int64_t dy) {
  Add(&c->x, dx);
  Add(&c->y, dy);
  if (c->hasClip) {
    Add(&c->clip.x, dx);
    Add(&c->clip.y, dy);
  }
}

// The first rectangle is taken whole and later ones narrow it. The rectangle must already be in
// the coordinates that x and y have at the time of the call, so the order of Move and Clip in Run
// matters.
void Clip(Climb* c, const Rect& rect) {
  if (!c->trackClip) return;
  if (!c->hasClip) {
    c->clip = rect;
    c->hasClip = 1;
  } else {
    Gfx_RectIntersect(&c->clip, &rect, &c->clip);
  }
}

// The clip rectangle of a wrapper's content block from its decoration group, in wrapper coordinates.
Rect ContentClip(LayoutContext* context, ArenaHandle block) {
  const BlockBox* b = Box_As<BlockBox>(context, block);
  const StyleGroup* deco = Box_GetDecoStyle(context, block);
  const int32_t* clip = &deco->data[SGRP_CLIP_TOP];
  // INT32_MIN resolves to 0 and INT32_MAX to the block's full size. For a block 200 wide and 100
  // high with top 10, right and bottom INT32_MAX and left INT32_MIN, the clip starts at 0, 10 and
  // measures 200 by 90.
  const auto side = [](int32_t value, int32_t size) {
    return value == INT32_MIN ? 0 : value == INT32_MAX ? size : value;
  };
  const int32_t top = side(clip[0], b->height), right = side(clip[1], b->width);
  const int32_t bottom = side(clip[2], b->height), left = side(clip[3], b->width);
  int32_t dx = 0, dy = 0;
  OwnOffset(context, block, BOX_BLOCK, &dx, &dy, 1);
  // Edges that cross, such as right 20 with left 50, give a width of 0 rather than a negative one.
  return Rect{dx + left, dy + top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

// Climbs from box until a layer, the root layer or the top of the tree, leaving the sums in c.
// openX and openY tell whether block and line container offsets still count on an axis; an anchor
// can close an axis, and the next wrapper opens both again.
void Run(LayoutContext* context, ArenaHandle box, Climb* c) {
  int32_t openX = 1, openY = 1;
  while (box) {
    const uint32_t kind = Box_GetKind(context, box);
    if (IsLayer(kind)) break;
    ArenaHandle next = Box_ParentOf(context, box);
    int32_t dx = 0, dy = 0;
    switch (kind) {
      case BOX_CELL: {
        OwnOffset(context, box, kind, &dx, &dy, 0);
        Move(c, dx, dy);
        const CellBox* cell = Box_As<CellBox>(context, box);
        if (cell->flags & CELL_CLIPPED) {
          const StyleGroup* group = Box_GetTableStyle(context, box);
          const int32_t* inset = &group->data[SGRP_CELL_PADDING_TOP];
          // The cell has been moved already, so its clip is built in the parent's coordinates with
          // the cell's own x and y. A cell at x 10, 100 wide, with left and right padding of 5
          // clips to x 15 and width 90.
          Clip(c, Rect{cell->x + inset[3], cell->y + inset[0], std::max(cell->width - inset[1] - inset[3], 0),
                       std::max(cell->height - inset[0] - inset[2], 0)});
        }
        break;
      }
      case BOX_TABLE:
      case BOX_CAPTION:
        OwnOffset(context, box, kind, &dx, &dy, 0);
        Move(c, dx, dy);
        break;
      case BOX_LINE_CONTAINER:
      case BOX_BLOCK:
        OwnOffset(context, box, kind, &dx, &dy, 1);
        Move(c, openX ? dx : 0, openY ? dy : 0);
        break;
      case BOX_MARQUEE:
      case BOX_SCROLL: {
        const ScrollBox* s = Box_As<ScrollBox>(context, box);
        // The climb can get here without passing the scroll wrapper, for instance from an absolute
        // wrapper whose containing block scrolls. The result is then relative to the view's
        // origin, without the scroll offset.
        if (c->scrollContent) {
          Move(c, -static_cast<int64_t>(s->viewX), -static_cast<int64_t>(s->viewY));
          return;
        }
        const Rect view{s->viewX, s->viewY, s->viewWidth, s->viewHeight};
        // Content and the clips inside it scroll, but the view does not, so the move comes before
        // the clip. With scrollY 30 a box at y 60 moves to 30 and is then clipped by the unmoved
        // view.
        Move(c, -static_cast<int64_t>(s->scrollX), -static_cast<int64_t>(s->scrollY));
        c->flags |= BOX_POS_IN_SCROLL;
        Clip(c, view);
        break;
      }
      case BOX_WRAPPER: {
        const WrapperBox* w = Wrapper(context, box);
        const int32_t mode = w->role & WRAPPER_ROLE_MASK;
        // The wrapper inside a scroll box or marquee marks the scroll content's origin, so the
        // climb ends before adding the wrapper's own offset.
        if (c->scrollContent && (mode == WRAPPER_MARQUEE || mode == WRAPPER_SCROLL)) return;
        // The content clip is in wrapper coordinates, so it has to be applied before the wrapper's
        // own offset is added below.
        if ((w->role & WRAPPER_HAS_CLIP) && Box_IsKind(context, Box_LastChildOf(context, box), BOX_BLOCK)) {
          Clip(c, ContentClip(context, Box_LastChildOf(context, box)));
          w = Wrapper(context, box);
        }
        Move(c, w->layout4, w->layout5);
        openX = openY = 1;
        if (mode == WRAPPER_FIXED) c->flags |= BOX_POS_IN_FIXED;
        const ArenaHandle containing = ContainingBox(context, box);
        // The fields needed further down are copied out here, because a box address does not
        // survive an allocation and the calls below work on the context again.
        w = Wrapper(context, box);
        const ArenaHandle anchorX = static_cast<ArenaHandle>(w->layout7), anchorY = static_cast<ArenaHandle>(w->layout8);
        const int32_t floatRelative = mode == WRAPPER_FLOAT && (w->role & WRAPPER_FLOAT_RELATIVE);
        const ArenaHandle floatBox = w->anchor;
        // Each axis may hang on a different anchor, so each is summed alone with null for the
        // other. A result of 0 closes the axis: block and line container offsets above are then
        // left out until the next wrapper, while tables, cells and scroll boxes still count.
        if (anchorX) {
          int32_t sum = 0;
          openX = Box_AddAnchorOffsets(context, anchorX, containing, &sum, nullptr);
          Move(c, sum, 0);
        }
        if (anchorY) {
          int32_t sum = 0;
          openY = Box_AddAnchorOffsets(context, anchorY, containing, nullptr, &sum);
          Move(c, 0, sum);
        }
        // With no anchor on either axis, a float still has to follow the relatively positioned
        // blocks between its anchor box and the containing box, because the jump to the containing
        // box passes them over.
        if (!anchorX && !anchorY && floatRelative) {
          int32_t sx = 0, sy = 0;
          Box_AddRelativeOffsets(context, floatBox, containing, 0, &sx, &sy);
          Move(c, sx, sy);
        }
        if (containing && containing == context->rootLayer) return;
        if (containing) next = containing;
        break;
      }
      default: break;
    }
    box = next;
  }
}

}  // namespace

// A fixed box's sums are relative to the view, so the view's scroll is added to reach document
// coordinates: y 20 in a view scrolled by 300 becomes 320. The result is added to the outputs, so
// callers must set them first.
int32_t Box_GetDocPosition(LayoutContext* context, ArenaHandle box, int32_t* x, int32_t* y) {
  Climb c;
  Run(context, box, &c);
  if (c.flags & BOX_POS_IN_FIXED) {
    LayoutViewState view;
    Box_ReadViewState(context, &view);
    Move(&c, view.scrollX, view.scrollY);
  }
  Add(x, c.x);
  Add(y, c.y);
  return c.flags;
}

// Works in view coordinates, so here it is the boxes outside fixed wrappers that are shifted:
// document y 320 in a view scrolled by 300 becomes 20, and the clip moves along. Unlike
// Box_GetDocPosition this overwrites x and y, which may not be null. Only the result tells no clip
// from an empty one, since both can store an empty rectangle.
int32_t Box_GetDocPositionClip(LayoutContext* context, ArenaHandle box, int32_t* x, int32_t* y, Rect* clip) {
  Climb c;
  c.trackClip = 1;
  Run(context, box, &c);
  if (!(c.flags & BOX_POS_IN_FIXED)) {
    LayoutViewState view;
    Box_ReadViewState(context, &view);
    Move(&c, -static_cast<int64_t>(view.scrollX), -static_cast<int64_t>(view.scrollY));
  }
  *x = c.x;
  *y = c.y;
  if (clip) *clip = c.hasClip ? c.clip : Rect{};
  return c.hasClip;
}

// When the climb ends at scroll content before reaching a fixed wrapper, the fixed bit stays clear
// and the view's scroll is not added.
int32_t Box_GetScrollContentPosition(LayoutContext* context, ArenaHandle box, int32_t* x, int32_t* y) {
  Climb c;
  c.scrollContent = 1;
  Run(context, box, &c);
  if (c.flags & BOX_POS_IN_FIXED) {
    LayoutViewState view;
    Box_ReadViewState(context, &view);
    Move(&c, view.scrollX, view.scrollY);
  }
  Add(x, c.x);
  Add(y, c.y);
  return (c.flags & BOX_POS_IN_FIXED) ? 1 : 0;
}

// Relative offsets are left out and scroll boxes add nothing. If box is itself a wrapper it is
// returned at once with the outputs unchanged; when no wrapper is found, the sums up to the top
// remain in them.
ArenaHandle Box_OffsetToWrapper(LayoutContext* context, ArenaHandle box, int32_t* x, int32_t* y) {
  for (; box; box = Box_ParentOf(context, box)) {
    const uint32_t kind = Box_GetKind(context, box);
    if (kind == BOX_WRAPPER) return box;
    int32_t dx = 0, dy = 0;
    OwnOffset(context, box, kind, &dx, &dy, 0);
    Add(x, dx);
    Add(y, dy);
  }
  return 0;
}

void Box_AddOwnOffset(LayoutContext* context, ArenaHandle box, int32_t* x, int32_t* y) {
  int32_t dx = 0, dy = 0;
  OwnOffset(context, box, Box_GetKind(context, box), &dx, &dy, 0);
  Add(x, dx);
  Add(y, dy);
}

// Follows the same route as Run, including the jump from wrapper to containing box, but adds
// nothing for stop itself. Running out of parents or reaching a layer counts as open.
int32_t Box_AddAnchorOffsets(LayoutContext* context, ArenaHandle anchor, ArenaHandle stop, int32_t* x, int32_t* y) {
  for (ArenaHandle box = anchor; box;) {
    if (box == stop) return 1;
    const uint32_t kind = Box_GetKind(context, box);
    if (IsLayer(kind)) return 1;
    ArenaHandle next = Box_ParentOf(context, box);
    if (kind == BOX_WRAPPER) {
      const WrapperBox* w = Wrapper(context, box);
      Add(x, w->layout4);
      Add(y, w->layout5);
      const ArenaHandle containing = ContainingBox(context, box);
      if ((w->role & WRAPPER_ROLE_MASK) == WRAPPER_FLOAT && (w->role & WRAPPER_FLOAT_RELATIVE)) {
        int32_t sx = 0, sy = 0;
        // The float's relative walk went past stop, so stop lies between the float's anchor and
        // its containing box. The float's relative offsets are dropped, the sums made so far stay,
        // and the caller closes the axis.
        if (Box_AddRelativeOffsets(context, w->anchor, containing, stop, &sx, &sy)) return 0;
        Add(x, sx);
        Add(y, sy);
      }
      if (!containing || containing == context->rootLayer) return 1;
      next = containing;
    } else if (kind == BOX_MARQUEE || kind == BOX_SCROLL) {
      Add(x, -static_cast<int64_t>(Box_As<ScrollBox>(context, box)->scrollX));
      Add(y, -static_cast<int64_t>(Box_As<ScrollBox>(context, box)->scrollY));
    } else {
      int32_t dx = 0, dy = 0;
      OwnOffset(context, box, kind, &dx, &dy, 1);
      Add(x, dx);
      Add(y, dy);
    }
    box = next;
  }
  return 1;
}

int32_t Box_AddRelativeOffsets(LayoutContext* context, ArenaHandle box, ArenaHandle stop, ArenaHandle other, int32_t* x,
                               int32_t* y) {
  // Without a stop box nothing is summed. The walk below starts at the parent, so neither box's
  // own relative offset nor that of stop is counted.
  if (!box || !stop) return 0;
  int32_t passed = 0;
  for (ArenaHandle up = Box_ParentOf(context, box); up && up != stop; up = Box_ParentOf(context, up)) {
    if (up == other) passed = 1;
    if (Box_IsKind(context, up, BOX_BLOCK) && (Box_As<BlockBox>(context, up)->flags & BLOCK_RELATIVE)) {
      const StyleGroup* group = Box_GetBlockStyle(context, up);
      Add(x, group->data[SGRP_RELATIVE_X]);
      Add(y, group->data[SGRP_RELATIVE_Y]);
    }
  }
  return passed;
}

void Box_SumInlineRelativeOffsets(LayoutContext* context, ArenaHandle box, int32_t* x, int32_t* y) {
  int32_t sx = 0, sy = 0;
  // Replaced content sits in its line, outside the flows: its element's flow and the flows around
  // that one are what move it.
  const uint32_t kind = box ? Box_GetKind(context, box) : 0;
  // The range test needs the kinds from BOX_IMAGE to BOX_PLUGIN to be consecutive and to share the
  // ReplacedBox layout.
  if (kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN)) box = Box_As<ReplacedBox>(context, box)->flow;
  for (; box; box = Box_ParentOf(context, box)) {
    if (Box_GetKindVariant(context, box) != BOX_FLOW_RELATIVE || !Box_IsKind(context, box, BOX_FLOW)) continue;
    if (!Box_As<FlowBox>(context, box)->textGroup) continue;
    const StyleGroup* text = Box_GetTextStyle(context, box);
    sx += text->data[SGRP_TEXT_RELATIVE_X];
    sy += text->data[SGRP_TEXT_RELATIVE_Y];
  }
  if (x) *x = sx;
  if (y) *y = sy;
}

void Box_OffsetByInlineRelative(LayoutContext* context, ArenaHandle box, Rect* rect) {
  int32_t dx = 0, dy = 0;
  Box_SumInlineRelativeOffsets(context, box, &dx, &dy);
  Gfx_RectOffset(rect, dx, dy);
}

// On 0 the output is left untouched. The local rectangle starts at zero because Box_GetDocPosition
// adds to x and y.
int32_t Box_GetDocRect(LayoutContext* context, ArenaHandle box, Rect* out) {
  Rect r{};
  switch (Box_GetKind(context, box)) {
    case BOX_BLOCK:
      r.width = Box_As<BlockBox>(context, box)->width;
      r.height = Box_As<BlockBox>(context, box)->height;
      break;
    case BOX_LINE_CONTAINER:
      r.width = Box_As<LineContainerBox>(context, box)->availableWidth;
      r.height = Box_As<LineContainerBox>(context, box)->height;
      break;
    case BOX_TABLE:
      r.width = Box_GetField(context, box, 7);
      r.height = Box_GetField(context, box, 8);
      break;
    case BOX_CELL:
      r.width = Box_As<CellBox>(context, box)->width;
      r.height = Box_As<CellBox>(context, box)->height;
      break;
    case BOX_CAPTION:
      r.width = Box_As<CaptionBox>(context, box)->width;
      r.height = Box_As<CaptionBox>(context, box)->height;
      break;
    default: return 0;
  }
  Box_GetDocPosition(context, box, &r.x, &r.y);
  *out = r;
  return 1;
}

ArenaHandle Box_GetElementBox(LayoutContext* context, ArenaHandle node) {
  for (; node && node != context->boxes.root; node = Box_ParentOf(context, node)) {
    if (!Box_IsKind(context, node, BOX_ELEMENT)) continue;
    ArenaHandle box = Box_As<ElementNodeBox>(context, node)->principalBox;
    // A flow stands for its inline box. If that is 0 the search goes on with the enclosing
    // element, just as for an element without a principal box.
    if (Box_IsKind(context, box, BOX_FLOW)) box = Box_As<FlowBox>(context, box)->inlineBox;
    if (box) return box;
  }
  return 0;
}

ArenaHandle Box_ScrollHolderOf(LayoutContext* context, ArenaHandle block) {
  if (!Box_IsKind(context, block, BOX_BLOCK)) return 0;
  const ArenaHandle wrapper = Box_ParentOf(context, block);
  if (!Box_IsKind(context, wrapper, BOX_WRAPPER)) return 0;
  const int32_t role = Box_As<WrapperBox>(context, wrapper)->role & WRAPPER_ROLE_MASK;
  if (role != WRAPPER_SCROLL && role != WRAPPER_MARQUEE) return 0;
  const ArenaHandle scroll = Box_ParentOf(context, wrapper);
  if (!Box_IsKind(context, scroll, BOX_SCROLL) && !Box_IsKind(context, scroll, BOX_MARQUEE)) return 0;
  const ArenaHandle holder = Box_ParentOf(context, scroll);
  return Box_IsKind(context, holder, BOX_BLOCK) ? holder : 0;
}

// Checks the flags of each block and line container up to the nearest positioned layer, whose
// progress then decides. Float layers on the way are climbed through.
int32_t Box_IsElementLaidOut(LayoutContext* context, ArenaHandle node) {
  const ArenaHandle box = Box_GetElementBox(context, node);
  if (!box) return 1;
  for (ArenaHandle up = box; up; up = Box_ParentOf(context, up)) {
    const uint32_t kind = Box_GetKind(context, up);
    if (kind == BOX_BLOCK && !(Box_As<BlockBox>(context, up)->flags & BLOCK_LAID_OUT)) return 0;
    if (kind == BOX_LINE_CONTAINER && !(Box_As<LineContainerBox>(context, up)->flags & LINES_LAID_OUT)) return 0;
    if (kind != BOX_LAYER_POSITIONED) continue;
    // The current layer's state is kept in context->live, so the copy in its box is not the one to
    // ask.
    const LayerLayoutState state =
        up == context->currentLayer ? context->live : Box_As<PositionedLayerBox>(context, up)->state;
    if (state.flags & (LAYER_STATE_DIRTY | LAYER_STATE_FULL_RELAYOUT)) return 0;
    // A box that comes after the layer's main position in tree order has not been reached yet,
    // even if the flags above it are set.
    if (state.main.node &&
        Tree_ComparePosition(Box_TreeOf(context), box, 1, state.main.node, state.main.phase) == TREE_POS_AFTER) {
      return 0;
    }
    return 1;
  }
  return 1;
}

int32_t Box_IsFormattedNode(LayoutContext* context, ArenaHandle node) {
  if (Box_GetFormatKind(context, node) != FMT_NONE) return 1;
  // The walk begins at the parent, so the root element itself counts only through its formatting
  // kind.
  for (ArenaHandle up = Box_ParentOf(context, node); up; up = Box_ParentOf(context, up)) {
    if (up == context->rootElement) return 1;
  }
  return 0;
}

// Cuts the new rectangle by each region rectangle in turn and appends what is left, which keeps
// the region disjoint. With x 0 to 10 covered, adding x 5 to 15 at the same height appends only x
// 10 to 15. A fully covered rectangle empties the work list and ends the loop early.
int32_t Box_RegionAddRect(BoxRegion* region, const Rect* rect) {
  if (Gfx_RectIsEmpty(rect)) return 1;
  // The pieces of rect outside every region rectangle, in a work list that grows as pieces split.
  int32_t workCount = 1, workCapacity = 8;
  Rect* work = static_cast<Rect*>(Mem_Alloc(workCapacity * static_cast<int32_t>(sizeof(Rect))));
  if (!work) return 0;
  work[0] = *rect;
  for (int32_t i = 0; i < region->count && workCount > 0; ++i) {
    const Rect against = region->rects[i];
    int32_t out = 0;
    // Subtracting one rectangle from another leaves at most four pieces, so four slots for each
    // current piece are enough.
    Rect* next = static_cast<Rect*>(Mem_Alloc((workCount * 4) * static_cast<int32_t>(sizeof(Rect))));
    if (!next) {
      Mem_Free(work);
      return 0;
    }
    for (int32_t k = 0; k < workCount; ++k) {
      if (!Gfx_RectIntersect(&work[k], &against, nullptr)) {
        next[out++] = work[k];
      } else {
        out += Gfx_RectSubtract(&work[k], &against, next + out);
      }
    }
    Mem_Free(work);
    work = next;
    workCount = out;
    workCapacity = out * 4;
  }
  (void)workCapacity;
  // The region is changed only from here on, after the cutting has succeeded, and its old array is
  // freed only once the larger one exists. That is what leaves it intact on failure. From capacity
  // 8 with 8 rectangles, one more piece gives max(16, 13), so 16.
  if (workCount > 0 && region->count + workCount > region->capacity) {
    const int32_t capacity = std::max(region->capacity * 2, region->count + workCount + 4);
    Rect* grown = static_cast<Rect*>(Mem_Alloc(capacity * static_cast<int32_t>(sizeof(Rect))));
    if (!grown) {
      Mem_Free(work);
      return 0;
    }
    if (region->count) std::memcpy(grown, region->rects, sizeof(Rect) * static_cast<size_t>(region->count));
    Mem_Free(region->rects);
    region->rects = grown;
    region->capacity = capacity;
  }
  for (int32_t k = 0; k < workCount; ++k) region->rects[region->count++] = work[k];
  Mem_Free(work);
  return 1;
}

// The region is left empty and can be filled again.
void Box_RegionFree(BoxRegion* region) {
  Mem_Free(region->rects);
  *region = BoxRegion{};
}
