// Block layout: entering and leaving blocks, margin collapsing, growth of ancestors and tables.
#include "layout/block_layout.h"

#include <algorithm>

#include "layout/box_extents.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_sides.h"
#include "layout/float_bands.h"
#include "layout/layout_services.h"
#include "layout/view_services.h"
#include "style/style_vocab.h"

namespace {

// Gives null for a box of another kind, so callers can test the pointer instead of the kind. Boxes
// are named by handle, and much of the code below fetches the pointer again after calling other
// box functions; keep to that when adding calls in between.
BlockBox* Block(LayoutContext* context, ArenaHandle box) {
  return Box_IsKind(context, box, BOX_BLOCK) ? Box_As<BlockBox>(context, box) : nullptr;
}

// Sums are formed in 64 bits and clamped here. Two coordinates of 2000000000 give 2147483647
// instead of a signed overflow, which would be undefined behaviour.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

struct Edges {
  int32_t top, right, bottom, left;  // border plus padding per side
};
// Relies on the style group holding the four sides one after the other as top, right, bottom and
// left, for borders and paddings alike.
Edges EdgesOf(LayoutContext* context, ArenaHandle box) {
  const StyleGroup* g = Box_GetBlockStyle(context, box);
  return Edges{g->data[SGRP_BORDER_TOP] + g->data[SGRP_PADDING_TOP],
               g->data[SGRP_BORDER_TOP + 1] + g->data[SGRP_PADDING_TOP + 1],
               g->data[SGRP_BORDER_TOP + 2] + g->data[SGRP_PADDING_TOP + 2],
               g->data[SGRP_BORDER_TOP + 3] + g->data[SGRP_PADDING_TOP + 3]};
}
// Edges of a block parent; 0 for other boxes.
Edges ParentEdges(LayoutContext* context, ArenaHandle box) {
  const ArenaHandle parent = Box_ParentOf(context, box);
  return Block(context, parent) ? EdgesOf(context, parent) : Edges{0, 0, 0, 0};
}

// Any border or padding at the top keeps the block's own top margin apart from the margins inside
// it, which is why the margin walk stops there.
int32_t HasTopEdge(LayoutContext* context, ArenaHandle box) { return EdgesOf(context, box).top > 0; }
int32_t HasBottomEdge(LayoutContext* context, ArenaHandle box) { return EdgesOf(context, box).bottom > 0; }
// A negative stored height stands for auto; 0 is a height given by style.
int32_t AutoHeight(LayoutContext* context, ArenaHandle box) {
  return Box_GetBlockStyle(context, box)->data[SGRP_HEIGHT] < 0;
}

// Wrapper coordinates are the common frame for comparing boxes at different depths, since a stored
// y counts from the parent.
int32_t WrapperY(LayoutContext* context, ArenaHandle box) {
  int32_t y = 0;
  Box_OffsetToWrapper(context, box, nullptr, &y);
  return y;
}
ArenaHandle WrapperOf(LayoutContext* context, ArenaHandle box) {
  return Box_OffsetToWrapper(context, box, nullptr, nullptr);
}

int32_t ElementKind(LayoutContext* context, ArenaHandle block) {
  const BlockBox* b = Block(context, block);
  return b ? Box_GetFormatKind(context, b->element) : 0;
}

int32_t InList(int32_t value, std::initializer_list<int32_t> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The bottom of a box in its parent's coordinates, for the kinds that stack.
int32_t BottomOf(LayoutContext* context, ArenaHandle box, int32_t* stacks) {
  *stacks = 1;
  // The stacks result tells a real bottom of 0 from a kind that does not stack. For the latter,
  // callers start at the parent's top edge instead.
  switch (Box_GetKind(context, box)) {
    case BOX_BLOCK: return Sat(static_cast<int64_t>(Box_As<BlockBox>(context, box)->y) + Box_As<BlockBox>(context, box)->height);
    case BOX_LINE_CONTAINER:
      return Sat(static_cast<int64_t>(Box_As<LineContainerBox>(context, box)->y) + Box_As<LineContainerBox>(context, box)->height);
    case BOX_TABLE:
      return Sat(static_cast<int64_t>(Box_GetField(context, box, TABLE_FIELD_Y)) + Box_GetField(context, box, TABLE_FIELD_HEIGHT));
    default: *stacks = 0; return 0;
  }
}

// The ancestor of box (itself included) whose parent is an ancestor of other (itself included).
ArenaHandle ChildBelowCommon(LayoutContext* context, ArenaHandle box, ArenaHandle other) {
  // Climbs from box and takes the first ancestor whose parent is also on other's chain, which is
  // the child just below the lowest common ancestor. With C in B in A, and D directly in A, C
  // against D gives B. If other is itself an ancestor of box, the result is the child of other
  // that leads to box.
  for (ArenaHandle a = box; a; a = Box_ParentOf(context, a)) {
    const ArenaHandle parent = Box_ParentOf(context, a);
    for (ArenaHandle o = other; o; o = Box_ParentOf(context, o)) {
      if (o == parent) return a;
    }
  }
  return box;
}
// Counts the box itself, so a box without a parent has depth 1 and a null handle 0. A greater
// depth on one chain means nearer to the box.
int32_t Depth(LayoutContext* context, ArenaHandle box) {
  int32_t d = 0;
  for (; box; box = Box_ParentOf(context, box)) ++d;
  return d;
}

int32_t ClearOf(LayoutContext* context, ArenaHandle box) {
  // A stored 0 is turned into BOX_CLEAR_NONE, so the functions below see one value for "no clear".
  const int32_t clear = Box_GetBlockStyle(context, box)->data[SGRP_CLEAR];
  return clear == 0 ? BOX_CLEAR_NONE : clear;
}

}  // namespace

// ---- Growth -------------------------------------------------------------------------------------

int32_t Box_ContentHeight(LayoutContext* context, ArenaHandle block, ArenaHandle child) {
  // Sets the block's height from its content and returns the change, negative when it shrinks.
  // With a child, the content ends at that child's bottom; with a null child, the present height
  // is taken as the content, and the scroll bar step is left out while floats and limits are
  // applied again.
  BlockBox* b = Block(context, block);
  if (!b) return 0;
  const StyleGroup* group = Box_GetBlockStyle(context, block);
  const int32_t maximum = group->data[SGRP_MAX_HEIGHT], minimum = group->data[SGRP_MIN_HEIGHT];
  const Edges e = EdgesOf(context, block);
  const int64_t vertical = static_cast<int64_t>(e.top) + e.bottom;
  int64_t content;
  if (child) {
    content = static_cast<int64_t>(Box_ContentBottom(context, block, child, e.top)) - e.top;
  } else {
    content = static_cast<int64_t>(b->height) - vertical;
  }
  // The horizontal bar takes its room from the block, so its height is added to the content.
  if ((b->code & BLOCK_CODE_SCROLLS) && child) {
    const ArenaHandle scroll = Box_IsKind(context, child, BOX_SCROLL) || Box_IsKind(context, child, BOX_MARQUEE) ? child : 0;
    if (scroll && (Box_As<ScrollBox>(context, scroll)->flags & SCROLL_HORIZONTAL_BAR)) {
      content += Box_ViewScrollBarHeight(context->view);
    }
  }
  // Such a block must also enclose the floats in its wrapper. The content's bottom is turned into
  // wrapper coordinates for the query, and the distance down to the end of the floats is added:
  // content ending at 80 with floats down to 100 grows by 20.
  if (b->flags & BLOCK_OWN_WRAPPER_INNER) {
    const ArenaHandle wrapper = WrapperOf(context, block);
    const int64_t bottom = static_cast<int64_t>(WrapperY(context, block)) + e.top + content;
    content += Box_ClearanceBelow(context, wrapper, Sat(bottom), BOX_CLEAR_BOTH);
    b = Block(context, block);
  }
  // Negative content counts as 0, so before the limits the height is at least the borders and
  // paddings.
  int64_t height = vertical + std::max<int64_t>(content, 0);
  int32_t limited = 0;
  // The limits apply to the content, so the edges are added to them: with a maximum of 100 and
  // edges of 10, a height of 130 becomes 110. The minimum is tested second and so wins over a
  // smaller maximum.
  if (maximum != INT32_MAX && height > static_cast<int64_t>(maximum) + vertical) {
    height = static_cast<int64_t>(maximum) + vertical;
    limited = 1;
  }
  if (height < static_cast<int64_t>(minimum) + vertical) {
    height = static_cast<int64_t>(minimum) + vertical;
    limited = 1;
  }
  // The mark has effects elsewhere: Box_PropagateExtent no longer measures such a block again when
  // it starts from it, unless it is the root, and the margin walk may treat its bottom as solid.
  if (limited) b->flags |= BLOCK_HEIGHT_FIXED;
  const int32_t change = Sat(height - b->height);
  b->height = Sat(height);
  return change;
}

int32_t Box_PropagateExtent(LayoutContext* context, ArenaHandle box, int32_t dy, int32_t x0, int32_t x1, int32_t /*spare*/,
                            int32_t y0, int32_t y1) {
  // Climbs from box to the nearest wrapper or layer and updates the height, shrink-wrapped width
  // and outsets of the blocks on the way. A rectangle with x0 greater than x1 means there is no
  // overflow to pass on; callers use 1 and 0 for that. At each block ancestor dy is replaced by
  // that block's own change. Returns 0 as soon as an outset update fails.
  const uint32_t kind = Box_GetKind(context, box);
  if (kind == BOX_BLOCK) {
    const BlockBox* b = Block(context, box);
    // The starting block settles its own height first, because the ancestors measure their content
    // down to its bottom.
    if ((AutoHeight(context, box) && !(b->flags & BLOCK_HEIGHT_FIXED)) || (b->flags & BLOCK_ROOT)) {
      Box_ContentHeight(context, box, 0);
    }
  } else if (kind == BOX_LINE_CONTAINER && x0 <= x1) {
    if (!Box_PropagateOutsets(context, box, x0, x1, y0, y1)) return 0;
  }
  // The overflow rectangle in box's own coordinates (a line container's overflow comes in its
  // parent's, as its outsets take it), moved into each ancestor's below.
  int32_t dx = 0, ddy = 0;
  int32_t ox0 = x0, ox1 = x1, oy0 = y0, oy1 = y1;
  if (kind == BOX_LINE_CONTAINER) {
    const LineContainerBox* lines = Box_As<LineContainerBox>(context, box);
    // Taking off the container's own position here lets the first step of the climb add it back
    // like that of any other child. Both ends move by the same amount, so an empty range stays
    // empty.
    ox0 = Sat(static_cast<int64_t>(ox0) - lines->x);
    ox1 = Sat(static_cast<int64_t>(ox1) - lines->x);
    oy0 = Sat(static_cast<int64_t>(oy0) - lines->y);
    oy1 = Sat(static_cast<int64_t>(oy1) - lines->y);
  }
  ArenaHandle child = box;
  for (ArenaHandle up = Box_ParentOf(context, box); up; child = up, up = Box_ParentOf(context, up)) {
    const uint32_t upKind = Box_GetKind(context, up);
    // A wrapper or layer starts a coordinate frame of its own, so growth is not carried past it.
    if (upKind == BOX_WRAPPER || upKind == BOX_LAYER_POSITIONED || upKind == BOX_LAYER_FLOAT) break;
    // Move the rectangle into up's coordinates: by the child's own offset in up (what lies between
    // up and the wrapper is the same for both), so that each step of the climb is one box.
    const uint32_t childKind = Box_GetKind(context, child);
    // For a child 10 to the right in its parent, an overflow from -3 to 50 becomes 7 to 60.
    if (childKind == BOX_BLOCK || childKind == BOX_LINE_CONTAINER || childKind == BOX_TABLE || childKind == BOX_CELL) {
      dx = ddy = 0;
      Box_AddOwnOffset(context, child, &dx, &ddy);
      ox0 = Sat(static_cast<int64_t>(ox0) + dx);
      ox1 = Sat(static_cast<int64_t>(ox1) + dx);
      oy0 = Sat(static_cast<int64_t>(oy0) + ddy);
      oy1 = Sat(static_cast<int64_t>(oy1) + ddy);
    }
    // Boxes that are not blocks pass the rectangle on without being resized; the loop header still
    // makes them the child of the next step.
    if (upKind != BOX_BLOCK) continue;
    context->growthSteps++;
    BlockBox* b = Block(context, up);
    // A child with a layer of its own does not add its overflow to the outsets of this block.
    const int32_t childLayered = Block(context, child) && (Block(context, child)->flags & BLOCK_OWN_LAYER);
    const int32_t widthBefore = b->width;
    int32_t outsetsChanged = 0;
    if ((b->flags & BLOCK_HEIGHT_FIXED) && !(b->flags & BLOCK_ROOT) && !AutoHeight(context, up)) {
      dy = 0;  // a height fixed by style stops the growth here
    } else {
      // The child through which the climb came is the content's last; a minimum or maximum
      // height still limits the result.
      const int32_t change = Box_ContentHeight(context, up, child);
      // The bottom outset is measured from the bottom edge, so it has to be adjusted when that
      // edge moves.
      if (change && !Box_AdjustBottomOutsetBelow(context, up, change, child)) return 0;
      dy = change;
    }
    b = Block(context, up);
    // A shrink-wrapped block widens to hold the child and its own right edge: a child block at x 5
    // and 90 wide with a right edge of 5 asks for 100. The width is not reduced here.
    if (b->flags & BLOCK_SHRINK_WRAPPED) {
      int32_t right = 0;
      if (Block(context, child)) right = Block(context, child)->x + Block(context, child)->width;
      else if (Box_IsKind(context, child, BOX_LINE_CONTAINER)) right = Box_As<LineContainerBox>(context, child)->x;
      const int32_t wanted = Sat(static_cast<int64_t>(right) + EdgesOf(context, up).right);
      b = Block(context, up);
      if (wanted > b->width) b->width = wanted;
    }
    // The child's overflow widens the ancestor's outsets.
    if (ox0 <= ox1 && !childLayered) {
      OutsetChange change;
      int32_t r = 0, l = 0, bo = 0, t = 0;
      Box_GetOutsets(context, up, &r, &l, &bo, &t);
      b = Block(context, up);
      // An outset is the distance the overflow reaches past a side. An overflow from -7 to 120 in
      // a block 100 wide asks for 7 on the left and 20 on the right. The larger of the old and the
      // wanted value is kept, so this step does not shrink an outset.
      const int32_t wantRight = std::max(r, Sat(static_cast<int64_t>(ox1) - b->width));
      const int32_t wantBottom = std::max(bo, Sat(static_cast<int64_t>(oy1) - b->height));
      const int32_t wantLeft = std::max(l, Sat(-static_cast<int64_t>(ox0)));
      const int32_t wantTop = std::max(t, Sat(-static_cast<int64_t>(oy0)));
      if ((wantRight != r && !Box_SetOutsetRight(context, up, wantRight, &change)) ||
          (wantBottom != bo && !Box_SetOutsetBottom(context, up, wantBottom, &change)) ||
          (wantLeft != l && !Box_SetOutsetLeft(context, up, wantLeft, &change)) ||
          (wantTop != t && !Box_SetOutsetTop(context, up, wantTop, &change))) {
        return 0;
      }
      outsetsChanged = wantRight != r || wantBottom != bo || wantLeft != l || wantTop != t;
    }
    // An ancestor that neither grew, widened nor took more overflow leaves the ones above as they
    // are: each of them already took this one's size and overflow when it last changed. Ending the
    // climb here keeps a block's growth to the ancestors it changes, so that a walk over deeply
    // nested blocks costs the depth, not its square. The block above a wrapper's inner block (and
    // the root block) also reaches below the wrapper's floats, which may have grown since: the
    // climb always goes on to it.
    const BlockBox* above = Block(context, Box_ParentOf(context, up));
    const int32_t aboveHoldsFloats = above && (above->flags & (BLOCK_OWN_WRAPPER_INNER | BLOCK_ROOT));
    // For a layered child with overflow the outset step was skipped, so outsetsChanged is 0
    // without having been tested. The last condition keeps the climb going in that case.
    if (!aboveHoldsFloats && dy == 0 && Block(context, up)->width == widthBefore && !outsetsChanged &&
        (ox0 > ox1 || !childLayered))
      break;
  }
  (void)dy;
  return 1;
}

// ---- Margins ------------------------------------------------------------------------------------

int32_t Box_CollapseMargins(LayoutContext* context, ArenaHandle box, int32_t closing) {
  // Works in two modes over one backward walk. Opening a box, it joins the margins between the box
  // and the content before it, then moves the box or the ancestor that carries it. Closing a
  // block, it joins the margins at the end of its content and sets the block's height. Positions
  // are held in wrapper coordinates throughout, and 0 is returned when a dependent update fails.
  Tree* tree = Box_TreeOf(context);
  int32_t positive = 0, negative = 0, spacing = 0;
  int64_t floor = INT64_MIN;
  ArenaHandle floatWrapper = 0, clearedBlock = 0;
  int32_t floatsInWay = 0;
  // Joined margins do not add up: the largest positive and the most negative are kept and summed
  // at the end, so 20, 12 and -5 give 15. Default margins are gathered separately because they can
  // be dropped later.
  const auto join = [&](int32_t margin, int32_t fromSpacing) {
    if (fromSpacing) spacing = std::max(spacing, margin);
    else if (margin > 0) positive = std::max(positive, margin);
    else negative = std::min(negative, margin);
  };
  const uint32_t kind = Box_GetKind(context, box);
  const ArenaHandle wrapper = WrapperOf(context, box);
  // The box's own top margin takes part only on opening. If the box clears floats, their bottom
  // becomes a floor that its top may not rise above; INT64_MIN stands for no floor.
  if (!closing && kind == BOX_BLOCK) {
    const BlockBox* b = Block(context, box);
    join(b->marginTop, (b->flags & BLOCK_DEFAULT_TOP_MARGIN) != 0);
    if (b->flags & BLOCK_CLEARANCE) {
      floor = Box_ClearedFloatsBottom(context, wrapper, box, ClearOf(context, box));
      clearedBlock = box;
    }
  }
  TreeWalker walker;
  // Phase 1 is the end of a box and 0 its start. Opening therefore looks at what precedes the box,
  // while closing goes back into its content from the end.
  Tree_WalkBegin(&walker, box, closing ? 1 : 0);
  // The result of this first step is not looked at, so the loop begins with the one after it.
  Tree_WalkPrev(&walker, tree, nullptr, nullptr);
  int64_t reference = 0;
  ArenaHandle endedAt = 0;
  int32_t endedAtStartOfContext = 0;
  int32_t ended = 0;
  while (!ended) {
    ArenaHandle node;
    int32_t phase;
    Tree_WalkPrev(&walker, tree, &node, &phase);
    if (!node) break;
    const uint32_t k = Box_GetKind(context, node);
    const int32_t atEnd = phase == 1;
    if (atEnd) {
      switch (k) {
        case BOX_WRAPPER:
          if ((Box_As<WrapperBox>(context, node)->role & WRAPPER_ROLE_MASK) == WRAPPER_FLOAT) {
            floatsInWay = 1;
            if (floor != INT64_MIN && !floatWrapper) floatWrapper = node;
          }
          // Setting the phase to 0 treats the box as already walked to its start, which skips its
          // content. The margins inside a wrapper do not join those outside.
          walker.phase = 0;
          break;
        case BOX_BLOCK: {
          const BlockBox* b = Block(context, node);
          join(b->marginBottom, (b->flags & BLOCK_DEFAULT_BOTTOM_MARGIN) != 0);
          int32_t r = 0, l = 0, bo = 0, t = 0;
          Box_GetOutsets(context, node, &r, &l, &bo, &t);
          b = Block(context, node);
          // A fixed height stops the walk, except a height of 0 with no overflow above or below:
          // margins pass through such a block as if it were empty.
          const int32_t fixed = (b->flags & BLOCK_HEIGHT_FIXED) &&
                                (Box_GetBlockStyle(context, node)->data[SGRP_HEIGHT] != 0 || bo + t > 0);
          if (HasBottomEdge(context, node) || fixed) {
            // The reference is the lower border edge of the block that ended the walk; the
            // collapsed margin is counted from there.
            reference = static_cast<int64_t>(WrapperY(context, node)) + Block(context, node)->height;
            endedAt = node;
            ended = 1;
          }
          break;
        }
        case BOX_TABLE: {
          const ArenaHandle block = Box_ParentOf(context, node);
          reference = static_cast<int64_t>(WrapperY(context, block)) + (Block(context, block) ? Block(context, block)->height : 0);
          endedAt = node;
          ended = 1;
          break;
        }
        case BOX_LINE_CONTAINER:
          // A container with lines separates the margins on either side of it. One without lines
          // is stepped over, and the walk goes on before it.
          if (!Box_HasNoLines(context, node)) {
            const LineContainerBox* lines = Box_As<LineContainerBox>(context, node);
            const int32_t height = lines->height;
            if (Box_HoldsOnlyMarker(context, node) && Box_NextOf(context, node)) {
              // With just a marker, the following content starts level with it and not below. The
              // joined margins are taken off here because they are added again later: at y 40 with
              // margins of 10, the reference is 30 and the result 40.
              reference = static_cast<int64_t>(WrapperY(context, node)) - (positive + negative);
            } else {
              reference = static_cast<int64_t>(WrapperY(context, node)) + height;
            }
            endedAt = node;
            ended = 1;
          } else {
            walker.phase = 0;
          }
          break;
        case BOX_MARQUEE:
        case BOX_SCROLL: {
          const ArenaHandle holder = Box_ParentOf(context, node);
          const Edges e = Block(context, holder) ? EdgesOf(context, holder) : Edges{0, 0, 0, 0};
          const int32_t h = Block(context, holder) ? Block(context, holder)->height : 0;
          // Ends at the holder's inner bottom, above its padding and border.
          reference = static_cast<int64_t>(WrapperY(context, holder)) + h - e.bottom;
          endedAt = node;
          ended = 1;
          break;
        }
        default: walker.phase = 0; break;
      }
      continue;
    }
    // The start of a box.
    if (k == BOX_WRAPPER) {
      // At the start of the wrapper the reference is its origin, and the walk has reached the
      // start of the formatting context.
      reference = 0;
      endedAt = node;
      endedAtStartOfContext = 1;
      ended = 1;
    } else if (k == BOX_BLOCK) {
      const BlockBox* b = Block(context, node);
      if (b->flags & BLOCK_CLEARANCE) {
        const int64_t cleared = Box_ClearedFloatsBottom(context, wrapper, node, ClearOf(context, node));
        // Several cleared blocks can lie on the way, and the lowest of their floors counts. The
        // first one met is kept as clearedBlock, since the walk starts at the box and goes
        // backwards.
        floor = std::max(floor, cleared);
        if (!clearedBlock) clearedBlock = node;
        b = Block(context, node);
      }
      const int32_t principal = (b->flags & BLOCK_OWN_WRAPPER_INNER) != 0;
      // The walk stops inside the top edge of this block, or at a block that opens its own
      // context; the content is then placed from there. Otherwise this block's top margin joins
      // the others.
      if (principal || HasTopEdge(context, node)) {
        reference = static_cast<int64_t>(WrapperY(context, node)) + EdgesOf(context, node).top;
        endedAt = node;
        endedAtStartOfContext = principal;
        ended = 1;
      } else {
        join(b->marginTop, (b->flags & BLOCK_DEFAULT_TOP_MARGIN) != 0);
      }
    } else if (k == BOX_LAYER_POSITIONED || k == BOX_LAYER_FLOAT) {
      ended = 1;
    }
  }
  int32_t maxPositive = positive;
  const int32_t selfPrincipal = Block(context, box) && (Block(context, box)->flags & BLOCK_OWN_WRAPPER_INNER);
  // Default margins are dropped at the start of a context and at the end of a block that closes
  // its own. A default margin of 16 after a paragraph counts as 16, but as the first thing in a
  // context it counts as 0.
  if (!endedAtStartOfContext && !(closing && selfPrincipal)) maxPositive = std::max(maxPositive, spacing);
  const int64_t collapsed = static_cast<int64_t>(maxPositive) + negative;

  if (closing) {
    BlockBox* b = Block(context, box);
    if (!b) return 1;
    const Edges e = EdgesOf(context, box);
    // Closing measures from the top of the content to the joined bottom. With the content top at
    // 20, the last content ending at 90, a margin of 10 and edges of 5 and 5, the height is 100 -
    // 20 + 10 = 90. A bottom above the content top is raised to it, so empty content gives just
    // the edges.
    const int64_t contentTop = static_cast<int64_t>(WrapperY(context, box)) + e.top;
    int64_t bottom = reference + collapsed;
    if (floor != INT64_MIN) bottom = std::max(bottom, floor);
    bottom = std::max(bottom, contentTop);
    int64_t height = bottom - contentTop + e.top + e.bottom;
    const StyleGroup* group = Box_GetBlockStyle(context, box);
    if (group->data[SGRP_MAX_HEIGHT] != INT32_MAX) height = std::min<int64_t>(height, static_cast<int64_t>(group->data[SGRP_MAX_HEIGHT]) + e.top + e.bottom);
    // Applied after the maximum, so a larger minimum wins.
    height = std::max<int64_t>(height, static_cast<int64_t>(group->data[SGRP_MIN_HEIGHT]) + e.top + e.bottom);
    b = Block(context, box);
    const int32_t change = Sat(height - b->height);
    if (change) {
      b->height = Sat(height);
      // The sign is reversed: when the bottom edge moves down by 10, the overflow reaches 10 less
      // beyond it.
      if (!Box_UpdateBottomOutset(context, box, -change)) return 0;
      // The rectangle is empty, since the height alone changed; ancestors are measured again
      // without new overflow.
      if (!Box_PropagateExtent(context, box, change, 1, 0, 0, 1, 0)) return 0;
    }
    return 1;
  }

  // The box that moves: the nearest to the box among those below the common ancestors.
  ArenaHandle moved = endedAt ? ChildBelowCommon(context, box, endedAt) : box;
  // Replaces the box to be moved by a deeper one when the other box lies closer. Content that
  // stands before the float or the cleared block then keeps its place while the later branch
  // moves.
  const auto consider = [&](ArenaHandle other) {
    if (!other) return;
    const ArenaHandle candidate = ChildBelowCommon(context, box, other);
    if (Depth(context, candidate) > Depth(context, moved)) moved = candidate;
  };
  consider(floatWrapper);
  if (clearedBlock) {
    int32_t isAncestor = 0;
    // An ancestor that clears floats is moved itself. Passing it to consider would give its child
    // on the way to the box, which is one level too deep.
    for (ArenaHandle a = box; a; a = Box_ParentOf(context, a)) isAncestor |= a == clearedBlock;
    if (isAncestor) {
      if (Depth(context, clearedBlock) > Depth(context, moved)) moved = clearedBlock;
    } else {
      consider(clearedBlock);
    }
  }
  int64_t top = reference + collapsed;
  if (floor != INT64_MIN) top = std::max(top, floor);
  // The difference of two wrapper positions can be added to a y that counts from the parent,
  // because the parent itself does not move here.
  const int32_t shift = Sat(top - WrapperY(context, moved));
  const uint32_t movedKind = Box_GetKind(context, moved);
  if (movedKind == BOX_LINE_CONTAINER) {
    Box_As<LineContainerBox>(context, moved)->y = Sat(static_cast<int64_t>(Box_As<LineContainerBox>(context, moved)->y) + shift);
    // Float bands depend on where the content lies, so they are rebuilt when a float stood between
    // the joined margins and the content really moved.
    if (floatsInWay && shift && !Box_RebuildFloatBands(context, wrapper, box, moved, shift)) return 0;
    return 1;
  }
  if (movedKind == BOX_BLOCK) {
    BlockBox* b = Block(context, moved);
    // An ancestor held in place by clearance is not moved on behalf of its content.
    if ((b->flags & BLOCK_CLEARANCE) && moved != box) return 1;
    if (!shift) return 1;
    b->y = Sat(static_cast<int64_t>(b->y) + shift);
    if (floatsInWay && moved != box && !Box_RebuildFloatBands(context, wrapper, box, moved, shift)) return 0;
    int32_t r = 0, l = 0, bo = 0, t = 0;
    Box_GetOutsets(context, moved, &r, &l, &bo, &t);
    b = Block(context, moved);
    // The rectangle covers the block with its outsets, so the ancestors take in its overflow at
    // the new position as well as its size.
    return Box_PropagateExtent(context, moved, shift, -l, b->width + r, 0, -t, b->height + bo);
  }
  if (movedKind == BOX_TABLE) {
    Box_SetField(context, moved, TABLE_FIELD_Y, Sat(static_cast<int64_t>(Box_GetField(context, moved, TABLE_FIELD_Y)) + shift));
  }
  return 1;
}

// ---- Entering blocks ----------------------------------------------------------------------------

int32_t Box_TopAfterPrevious(LayoutContext* context, ArenaHandle box, int32_t clear, int32_t* top) {
  ArenaHandle previous = Box_PrevOf(context, box);
  while (previous && Box_IsKind(context, previous, BOX_WRAPPER)) previous = Box_PrevOf(context, previous);
  // The previous sibling's bottom already lies below the parent's top edge; without one the box
  // starts at that edge.
  int32_t stacks = 0;
  // The top comes from the nearest earlier sibling that is not a wrapper. Margins are left out
  // here; Box_CollapseMargins adds them afterwards as a shift.
  const int32_t bottom = previous ? BottomOf(context, previous, &stacks) : 0;
  int64_t y = stacks ? bottom : ParentEdges(context, box).top;
  int32_t cleared = 0;
  if (clear != BOX_CLEAR_NONE && clear != 0) {
    const ArenaHandle parent = Box_ParentOf(context, box);
    const int32_t parentIsWrapper = Box_IsKind(context, parent, BOX_WRAPPER);
    const ArenaHandle wrapper = parentIsWrapper ? parent : WrapperOf(context, parent);
    // Floats are kept per wrapper, so the position is converted before asking for the clearance. A
    // parent that is the wrapper itself contributes 0.
    const int64_t at = (parentIsWrapper ? 0 : WrapperY(context, parent)) + y;
    const int32_t below = Box_ClearanceBelow(context, wrapper, Sat(at), clear);
    // The result is 1 only if clearing really pushed the box down. With y at 30 and floats down to
    // 50, 20 is added; with floats ending above 30, nothing changes and the caller sets no
    // clearance.
    if (below > 0) {
      y += below;
      cleared = 1;
    }
  }
  *top = Sat(y);
  return cleared;
}

int32_t Box_BeginBlockGeometry(LayoutContext* context, ArenaHandle box) {
  // Gives an in-flow block its first position and height before its content is laid out. The
  // margins and contentWidth must be resolved beforehand, as Box_BeginBlock does.
  BlockBox* b = Block(context, box);
  if (!b) return 1;
  const Edges parent = ParentEdges(context, box);
  const Edges own = EdgesOf(context, box);
  const StyleGroup* group = Box_GetBlockStyle(context, box);
  const int32_t specified = group->data[SGRP_HEIGHT], maximum = group->data[SGRP_MAX_HEIGHT];
  const int32_t minimum = group->data[SGRP_MIN_HEIGHT];
  const int32_t clear = ClearOf(context, box);
  b = Block(context, box);
  const int32_t oldHeight = b->height;
  b->x = Sat(static_cast<int64_t>(parent.left) + b->marginLeft);
  // A negative contentWidth means there is no resolved width to apply, so the width stays as it
  // was.
  if (b->contentWidth >= 0) b->width = Sat(static_cast<int64_t>(own.left) + own.right + b->contentWidth);
  int64_t height = static_cast<int64_t>(own.top) + own.bottom;
  // An earlier layout may have set the mark, in Box_ContentHeight too, so it is decided afresh.
  b->flags &= ~BLOCK_HEIGHT_FIXED;
  if (specified >= 0) {
    // The minimum is applied last: a height of 50 with a maximum of 40 and a minimum of 45 gives
    // 45.
    height += std::max(std::min(specified, maximum), minimum);
    b->flags |= BLOCK_HEIGHT_FIXED;
  } else if (minimum >= 1) {
    // An auto height starts at its minimum and is marked like a given one.
    height += minimum;
    b->flags |= BLOCK_HEIGHT_FIXED;
  }
  b->height = Sat(height);
  // Notes that measuring made the block lower than before; Box_EndBlock takes the mark away for
  // blocks of this type.
  if ((context->flags & LAYOUT_MEASURING) && b->height < oldHeight) b->flags |= BLOCK_LOWER_IN_MEASURE;
  int32_t top = 0;
  const int32_t cleared = Box_TopAfterPrevious(context, box, clear, &top);
  b = Block(context, box);
  b->y = top;
  if (cleared) {
    b->flags |= BLOCK_CLEARANCE;
    // A cleared block passes an empty rectangle, so the ancestors check their heights but take no
    // overflow. The other branch passes the block's own area.
    if (!Box_PropagateExtent(context, box, 1, 1, 0, 0, 1, 0)) return 0;
  } else {
    b->flags &= ~BLOCK_CLEARANCE;
    b = Block(context, box);
    if (!Box_PropagateExtent(context, box, b->height, 0, b->width, 0, 0, b->height)) return 0;
  }
  b = Block(context, box);
  // With a top edge or a given height, the top margin cannot join that of the content, so the
  // position can be settled now. For the remaining blocks it waits: when the first lines begin,
  // the walk back from them passes this block's start and takes its margin along.
  const int32_t collapsesNow = own.top > 0 || specified >= 0 || minimum >= 1 || b->code == 80 || b->code == 96;
  if (collapsesNow && !Box_CollapseMargins(context, box, 0)) return 0;
  return 1;
}

int32_t Box_BeginLines(LayoutContext* context, ArenaHandle box) {
  // Places a line container at the inner left edge of its parent, below the content before it, and
  // then collapses the margins in between. This is also where margins that enclosing blocks left
  // open are settled.
  const ArenaHandle parent = Box_ParentOf(context, box);
  const Edges e = ParentEdges(context, box);
  const BlockBox* block = Block(context, parent);
  const int32_t shrink = block && (block->flags & BLOCK_SHRINK_WRAPPED);
  const int32_t width = block ? block->width : 0;
  LineContainerBox* lines = Box_As<LineContainerBox>(context, box);
  lines->x = e.left;
  // In a shrink-wrapped parent the width is not known yet, and -1 says so. Otherwise it is the
  // inner width, held at 0 when the edges are wider than the block.
  lines->availableWidth = shrink ? -1 : std::max(Sat(static_cast<int64_t>(width) - e.left - e.right), 0);
  ArenaHandle previous = Box_PrevOf(context, box);
  // References to layers take no room in the flow, so they are passed over like wrappers.
  while (previous && (Box_IsKind(context, previous, BOX_WRAPPER) || Box_IsKind(context, previous, BOX_LAYER_REF))) {
    previous = Box_PrevOf(context, previous);
  }
  int32_t stacks = 0;
  const int32_t bottom = previous ? BottomOf(context, previous, &stacks) : 0;
  lines = Box_As<LineContainerBox>(context, box);
  lines->y = stacks ? bottom : e.top;
  lines->height = 0;
  return Box_CollapseMargins(context, box, 0);
}

int32_t Box_BeginTableBlock(LayoutContext* context, ArenaHandle box) {
  BlockBox* b = Block(context, box);
  if (!b) return 1;
  // The table's block gets its position here, while the height is left alone. Clearance is
  // recorded before the margins are collapsed, because the collapse reads that flag.
  const Edges parent = ParentEdges(context, box);
  b->x = Sat(static_cast<int64_t>(parent.left) + b->marginLeft);
  int32_t top = 0;
  const int32_t cleared = Box_TopAfterPrevious(context, box, ClearOf(context, box), &top);
  b = Block(context, box);
  b->y = top;
  if (cleared) b->flags |= BLOCK_CLEARANCE;
  else b->flags &= ~BLOCK_CLEARANCE;
  if (!Box_CollapseMargins(context, box, 0)) return 0;
  b = Block(context, box);
  // An anonymous block has its width taken from the room available. This follows the collapse
  // because floats can make that room depend on the final position.
  if (Box_IsAnonymous(context, box)) {
    int32_t l = 0, r = 0;
    Box_AvailableRange(context, box, 0, &l, &r);
    b = Block(context, box);
    b->contentWidth = r - l;
    const ArenaHandle table = Box_FirstChildOf(context, box);
    if (Box_IsKind(context, table, BOX_TABLE)) {
      Box_SetField(context, table, TABLE_FIELD_WIDTH, r - l);
      Box_SetField(context, table, TABLE_FIELD_RANGE_WIDTH, 1);
    }
  }
  return 1;
}

void Box_BeginCell(LayoutContext* context, ArenaHandle cell) {
  const CellBox* c = Box_IsKind(context, cell, BOX_CELL) ? Box_As<CellBox>(context, cell) : nullptr;
  // Just a baseline-aligned cell in a table that has the baseline flag gets past these tests; for
  // other cells the live state stays untouched.
  if (!c || (c->flags & CELL_ALIGN_MASK) != CELL_ALIGN_BASELINE) return;
  const int32_t value = c->layout16[0];
  const ArenaHandle table = Box_FindAncestorOfKind(context, cell, BOX_TABLE);
  if (!(Box_GetField(context, table, TABLE_FIELD_FLAGS) & TABLE_FLAG_BASELINE)) return;
  // The value is handed on through the live layer state, so the flag and the value have to be set
  // together.
  context->live.flags |= LAYER_STATE_BASELINE_CELL;
  context->live.baselineValue = value;
}

int32_t Box_BeginBlock(LayoutContext* context, ArenaHandle box, TreeWalker* /*walker*/) {
  // Prepares a block before its content: old outsets are cleared, the outline is added, and the
  // block's code selects how style is resolved and the box placed. A return of 0 is a failure to
  // pass on; a box that is not a block counts as done.
  BlockBox* b = Block(context, box);
  if (!b) return 1;
  b->flags |= BLOCK_LAID_OUT;
  // The outline reaches beyond the block on every side.
  int32_t r = 0, l = 0, bo = 0, t = 0;
  Box_GetOutsets(context, box, &r, &l, &bo, &t);
  OutsetChange change;
  // The climb in Box_PropagateExtent keeps the larger outset, so overflow from an earlier layout
  // would remain if it were not reset here.
  if ((r || l || bo || t) && (!Box_SetOutsetRight(context, box, 0, &change) || !Box_SetOutsetLeft(context, box, 0, &change) ||
                              !Box_SetOutsetBottom(context, box, 0, &change) || !Box_SetOutsetTop(context, box, 0, &change))) {
    return 0;
  }
  const StyleGroup* deco = Box_GetDecoStyle(context, box);
  const int32_t outline = deco->data[SGRP_OUTLINE_WIDTH], offset = deco->data[SGRP_OUTLINE_OFFSET];
  // A negative offset pulls the outline inwards. Width 2 with offset 3 reaches 5 beyond each side,
  // while width 2 with offset -3 stays inside and needs no outset.
  if (outline > 0 && outline + offset > 0) {
    const int32_t reach = outline + offset;
    if (!Box_SetOutsetRight(context, box, reach, &change) || !Box_SetOutsetLeft(context, box, reach, &change) ||
        !Box_SetOutsetBottom(context, box, reach, &change) || !Box_SetOutsetTop(context, box, reach, &change)) {
      return 0;
    }
  }
  b = Block(context, box);
  // Code, element and flags are copied out, so the cases below do not depend on the pointer after
  // the resolving calls.
  const int32_t code = b->code;
  const ArenaHandle element = b->element;
  const int32_t kind = ElementKind(context, box);
  const int32_t flags = b->flags;
  switch (code) {
    case 64: case 80: case 96: {
      int32_t ok;
      // In-flow marquees and scroll boxes (41, 45) take the block width resolution like any
      // in-flow block: auto margins centre them.
      if (InList(kind, {10, 14, 28, 32, 36, 40})) ok = Bfmt_ResolveFlowBlock(context, element);
      else ok = Bfmt_ResolveBlock(context, element);
      // The order matters: resolving supplies the margins and width that the geometry step reads,
      // and fitting beside floats needs the position which that step sets.
      if (!ok || !Box_BeginBlockGeometry(context, box)) return 0;
      if ((flags & BLOCK_FIT_BESIDE_FLOATS) && !Bfmt_FitBlockBesideFloats(context, element)) return 0;
      return 1;
    }
    case 65: case 66: {
      int32_t ok = 1;
      // Kinds that match none of these tests skip the resolving and just have their edges set.
      if (InList(kind, {8, 12, 26, 30, 34, 38})) ok = Bfmt_ResolveFlowBlock(context, element);
      else if (kind == 3) ok = Bfmt_ResolveInlineBlock(context, element);
      else if (kind == 17) ok = Bfmt_ResolveInlineTable(context, element);
      if (!ok) return 0;
      Box_InitBlockEdges(context, box);
      return 1;
    }
    case 72: case 88: case 104: {
      int32_t ok;
      // A width that depends on the children cannot be final yet; Box_EndBlock runs the same
      // resolving again once the content is there.
      if (flags & BLOCK_DEPENDS_ON_CHILDREN) ok = Bfmt_ResolveShrinkPositioned(context, element);
      else if (kind == 18) ok = Bfmt_ResolvePositionedCell(context, element);
      else if (kind == 43 || kind == 47) ok = Bfmt_ResolvePositionedMarker(context, element);
      else ok = Bfmt_ResolvePositioned(context, element);
      if (!ok) return 0;
      Box_InitBlockEdges(context, box);
      return 1;
    }
    case 81: case 82: case 97: case 98: case 144: case 160:
      if (!Bfmt_ResolveShrinkBlock(context, element)) return 0;
      Box_InitBlockEdges(context, box);
      return 1;
    case 128:
      if (!(kind == 16 ? Bfmt_ResolveInlineTable(context, element) : Bfmt_ResolveInlineBlock(context, element))) return 0;
      Box_InitBlockEdges(context, box);
      return 1;
    case BLOCK_CODE_ROOT:
      if (!Bfmt_ResolveRoot(context, element)) return 0;
      Box_InitBlockEdges(context, box);
      return 1;
    case 384:
      if (Box_IsAnonymous(context, box)) return Box_BeginTableBlock(context, box);
      if (kind == FMT_TABLE) {
        // The table's style is finished after its block is placed, and the chain stops at the
        // first step that fails.
        return Bfmt_ResolveTable(context, element) && Box_BeginTableBlock(context, box) &&
               Bfmt_FinishTableStyle(context, element);
      }
      // An inline or floated table moves by its relative offsets with the block in its wrapper.
      if (kind == FMT_TABLE + 1 || kind == FMT_TABLE + 2) return Bfmt_FinishTableStyle(context, element);
      return 1;
    case 512:
      if (!Bfmt_ResolveCaption(context, element)) return 0;
      Box_InitCaptionBlock(context, box);
      return 1;
    case BLOCK_CODE_CELL_CONTENT:
      if (!Box_IsAnonymous(context, box) && !Bfmt_ResolveCell(context, element)) return 0;
      Box_InitCellBlock(context, box);
      return 1;
    case BLOCK_CODE_MARQUEE_INNER:
    case BLOCK_CODE_SCROLL_INNER: {
      if (!Bfmt_ResolveScrollContent(context, element)) return 0;
      Box_InitScrollViewport(context, box);
      if (code == BLOCK_CODE_MARQUEE_INNER) {
        const ArenaHandle marquee = Box_FindAncestorOfKind(context, box, BOX_MARQUEE);
        if (marquee) Box_As<ScrollBox>(context, marquee)->scrollX = -32767;
      }
      return 1;
    }
    default: return 1;
  }
}

// ---- Leaving blocks -----------------------------------------------------------------------------

void Box_InvalidateAnchoredLayers(LayoutContext* context, ArenaHandle box) {
  // The loop ends at the first child that is not a layer reference, so it reaches just the
  // references at the front of the child list.
  for (ArenaHandle child = Box_FirstChildOf(context, box); child && Box_IsKind(context, child, BOX_LAYER_REF);
       child = Box_NextOf(context, child)) {
    const ArenaHandle layer = Box_As<LayerRefBox>(context, child)->layer;
    if (!Box_IsKind(context, layer, BOX_LAYER_POSITIONED)) continue;
    const ArenaHandle wrapper = Box_As<PositionedLayerBox>(context, layer)->wrapper;
    if (!Box_IsKind(context, wrapper, BOX_WRAPPER) || !(Box_As<WrapperBox>(context, wrapper)->role & WRAPPER_ANCHORED_LAYER)) continue;
    // The mark is set only for positioned layers whose wrapper is anchored; the other layers are
    // left alone.
    Box_As<PositionedLayerBox>(context, layer)->state.flags |= LAYER_STATE_FULL_RELAYOUT;
  }
}

int32_t Box_EndBlock(LayoutContext* context, ArenaHandle box, TreeWalker* /*walker*/) {
  // Settles the height once the content is laid out, in the way the block's code asks for. The
  // follow-up steps after the switch run even if this failed, and the result is returned at the
  // end.
  BlockBox* b = Block(context, box);
  if (!b) return 1;
  const int32_t code = b->code;
  const int32_t kind = ElementKind(context, box);
  int32_t result = 1;
  switch (code) {
    case BLOCK_CODE_ROOT: case 512: case BLOCK_CODE_CELL_CONTENT:
      result = Box_CollapseMargins(context, box, 1);
      if ((b = Block(context, box)) != nullptr) b->flags &= ~BLOCK_LOWER_IN_MEASURE;
      break;
    case BLOCK_CODE_MARQUEE_INNER: case BLOCK_CODE_SCROLL_INNER:
      result = Box_CollapseMargins(context, box, 1);
      break;
    case 64: case 80: case 96:
      // Without a bottom edge the last margin of the content may still join the one that follows,
      // so it is not closed here. The height then stays as the climb of Box_PropagateExtent left
      // it.
      if (AutoHeight(context, box) && HasBottomEdge(context, box)) result = Box_CollapseMargins(context, box, 1);
      if ((b = Block(context, box)) != nullptr) b->flags &= ~BLOCK_LOWER_IN_MEASURE;
      break;
    case 65: case 66: case 81: case 82: case 97: case 98: case 128: case 144: case 160:
      // Kinds 16 and 17 are closed even when their style gives a height.
      if (AutoHeight(context, box) || kind == 16 || kind == 17) result = Box_CollapseMargins(context, box, 1);
      break;
    case 72: case 76: case 88: case 92: case 104: case 108:
      // The content's extent is known by now, so the shrink width can be resolved again. This
      // takes the place of the plain closing.
      if (b->flags & BLOCK_DEPENDS_ON_CHILDREN) result = Bfmt_ResolveShrinkPositioned(context, b->element);
      else if (AutoHeight(context, box)) result = Box_CollapseMargins(context, box, 1);
      break;
    default: break;
  }
  if ((b = Block(context, box)) != nullptr && (b->flags & BLOCK_HOLDS_ABSOLUTE)) Box_InvalidateAnchoredLayers(context, box);
  // A scrolling block's height is settled now (margins, limits): its scroll box's viewport follows.
  if ((b = Block(context, box)) != nullptr && (b->code & BLOCK_CODE_SCROLLS)) {
    const ArenaHandle last = Box_LastChildOf(context, box);
    if (Box_IsKind(context, last, BOX_SCROLL) || Box_IsKind(context, last, BOX_MARQUEE)) {
      Box_UpdateScrollViewport(context, last);
    }
  }
  return result;
}

// ---- Tables -------------------------------------------------------------------------------------

int32_t Box_PlaceTable(LayoutContext* context, ArenaHandle tableBox) {
  // Sets the table's x within its block. For kinds 16, 17 and 18 the block takes its size from the
  // table; in the other cases the table is aligned in the room that the block has.
  const ArenaHandle block = Box_ParentOf(context, tableBox);
  BlockBox* b = Block(context, block);
  if (!b) return 1;
  const int32_t kind = ElementKind(context, block);
  const int32_t width = Box_GetField(context, tableBox, TABLE_FIELD_WIDTH);
  if (!Box_IsAnonymous(context, tableBox) && (kind == 16 || kind == 17 || kind == 18)) {
    const Edges e = EdgesOf(context, block);
    Box_SetField(context, tableBox, TABLE_FIELD_X, e.left);
    b = Block(context, block);
    // The block encloses the table: a table 200 wide with edges of 5 and 5 gives 210. The height
    // follows in the same way.
    b->width = Sat(static_cast<int64_t>(width) + e.left + e.right);
    b->height = Sat(static_cast<int64_t>(Box_GetField(context, tableBox, TABLE_FIELD_HEIGHT)) + e.top + e.bottom);
    // The block that holds the table in its float, line or position wrapper is as wide as the
    // table's block with its margins: it is what the float bands and the line place.
    const ArenaHandle holder = Box_ParentOf(context, block);
    BlockBox* k = Block(context, holder);
    // A parent block counts as the holder only when it belongs to the same element; an unrelated
    // parent keeps its width.
    if (k && k->element == b->element) {
      const Edges ke = EdgesOf(context, holder);
      b = Block(context, block);
      const int64_t outer = static_cast<int64_t>(b->width) + b->marginLeft + b->growthOffset + ke.left + ke.right;
      k = Block(context, holder);
      k->width = Sat(outer);
    }
    return 1;
  }
  int32_t l = 0, r = 0;
  // The room is asked for at the table's own y, since floats beside it can narrow the range.
  Box_AvailableRange(context, block, Box_GetField(context, tableBox, TABLE_FIELD_Y), &l, &r);
  int32_t x = l;
  const int32_t align = Box_GetField(context, tableBox, TABLE_FIELD_ALIGN);
  // A table as wide as the room or wider stays at the left end and overflows to the right.
  // Centred, a table of 100 in a range from 10 to 210 goes to 60.
  if (width < r - l) {
    if (align == CSS_KW_CENTER) x = l + (r - l - width) / 2;
    else if (align == CSS_KW_RIGHT) x = r - width;
  }
  Box_SetField(context, tableBox, TABLE_FIELD_X, x);
  return 1;
}

int32_t Box_MeasureBlockContent(LayoutContext* context, ArenaHandle box, int32_t* out, int32_t state) {
  // Chooses the measuring function by code and kind and writes nothing to the box here. A box that
  // is not a block returns 1 with out untouched.
  const BlockBox* b = Block(context, box);
  if (!b) return 1;
  const int32_t code = b->code, kind = ElementKind(context, box);
  const ArenaHandle element = b->element;
  const int32_t anonymous = Box_IsAnonymous(context, box);
  // The kinds in the second list are the ones Box_BeginBlock resolves as flow blocks for codes 64,
  // 80 and 96. This test comes first, so they are measured as blocks whatever their code.
  if (InList(code, {960, 1024, 1088, 512, 320, 88, 104, 72}) || (code == 384 && anonymous) ||
      InList(kind, {10, 14, 28, 32, 36, 40})) {
    return Bfmt_MeasureBlock(context, element, out, state);
  }
  // Anonymous blocks with this code were taken by the test above, so what arrives here belongs to
  // a real table element.
  if (code == 384) return Bfmt_MeasureTable(context, element, out, state);
  if (code == 128) return kind == 16 ? Bfmt_MeasureBlock(context, element, out, state) : Bfmt_MeasureFloat(context, element, out, state);
  return Bfmt_MeasureFloat(context, element, out, state);
}
