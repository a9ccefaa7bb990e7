// Line extents recomputed without moving anything, for outline changes, and the queries whether
// such a change needs the lines laid out again after all.
#include <algorithm>
#include <climits>

#include "layout/box_extents.h"
#include "layout/box_links.h"
#include "layout/layout_context.h"
#include "layout/line_layout.h"
#include "layout/style_group.h"
#include "style/style_getters.h"
#include "style/style_record.h"
#include "style/style_vocab.h"

namespace {

Tree* T(LayoutContext* c) { return Box_TreeOf(c); }
ArenaHandle Parent(LayoutContext* c, ArenaHandle b) { return b ? Tree_GetNode(T(c), b)->parent : 0; }
ArenaHandle FirstChild(LayoutContext* c, ArenaHandle b) { return b ? Tree_GetNode(T(c), b)->firstChild : 0; }
ArenaHandle NextSibling(LayoutContext* c, ArenaHandle b) { return b ? Tree_GetNode(T(c), b)->nextSibling : 0; }
int32_t IsRun(uint32_t kind) { return kind == BOX_TEXT_RUN || kind == BOX_TEXT_RUN_TRANSFORMED; }
int32_t IsAtomic(uint32_t kind) { return kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN); }
// These boxes just mark a place in the line. Their content hangs under a separate wrapper, which
// is why Line_PlaceholderElement is needed to reach the element.
int32_t IsPlaceholder(uint32_t kind) {
  return kind == BOX_FLOAT_ANCHOR || kind == BOX_POSITIONED_ANCHOR || kind == BOX_INLINE_BLOCK_ANCHOR;
}

// The element node of a box's first field when it names one.
ArenaHandle ElementOfBox(LayoutContext* c, ArenaHandle box) {
  // A block names its element directly. For other kinds the first field may hold an element or a
  // flow, and a flow leads on to its element. Anything else gives 0.
  if (!box) return 0;
  const uint32_t kind = Box_GetKind(c, box);
  if (kind == BOX_BLOCK) return Box_As<BlockBox>(c, box)->element;
  const ArenaHandle first = static_cast<ArenaHandle>(Box_GetField(c, box, 1));
  if (Box_IsKind(c, first, BOX_ELEMENT)) return first;
  if (Box_IsKind(c, first, BOX_FLOW)) return Box_As<FlowBox>(c, first)->element;
  return 0;
}

int32_t Outline(LayoutContext* c, ArenaHandle flow) {
  if (!flow) return 0;
  const StyleGroup* d = Box_GetInlineDecoStyle(c, flow);
  if (!d || d->data[SGRP_INLINE_OUTLINE_WIDTH] <= 0) return 0;
  // The offset may be negative and pull the outline inside the box. Width 2 with offset 4 reaches
  // 6 outwards, while width 3 with offset -5 reaches 0.
  return std::max(0, d->data[SGRP_INLINE_OUTLINE_WIDTH] + d->data[SGRP_INLINE_OUTLINE_OFFSET]);
}

struct Extents {
  int32_t left, right, top, bottom;
};

// Grows the extents to cover a box. Just negative margins count, and they push the edge outwards:
// x1 of 10 with margin -4 gives a left edge of 6, while margin 4 leaves it at 10.
void Widen(Extents* e, int32_t x1, int32_t margin1, int32_t x2, int32_t margin2, int32_t y1, int32_t y2) {
  e->left = std::min(e->left, x1 + std::min(margin1, 0));
  e->right = std::max(e->right, x2 - std::min(margin2, 0));
  e->top = std::min(e->top, y1);
  e->bottom = std::max(e->bottom, y2);
}

}  // namespace

// True when the element's own specified style sets the outline width or offset to the inherit
// keyword, so that a change on its parent reaches it too. A node that is not an element, or has no
// specified style, gives 0.
int32_t Line_HasInheritedOutline(LayoutContext* c, ArenaHandle node) {
  const ElementNodeBox* e = Box_IsKind(c, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, node) : nullptr;
  if (!e || !e->specified || !c->styles) return 0;
  // The reader is given the address of a local copy of the handle, not the field in the element
  // box.
  ArenaHandle slot = e->specified;
  StyleReader r;
  Sty_BeginPeek(&r, &slot, c->styles);
  const int32_t inherits =
      Sty_IsInheritKeyword(&r, STYLE_PROP_OUTLINE_WIDTH) || Sty_IsInheritKeyword(&r, STYLE_PROP_OUTLINE_OFFSET);
  Sty_EndRead(&r);
  return inherits;
}

ArenaHandle Line_PlaceholderElement(LayoutContext* c, ArenaHandle box, uint32_t kind) {
  if (!box) return 0;
  if (kind == BOX_FLOAT_ANCHOR) {
    const ArenaHandle wrapper = Box_As<FloatAnchorBox>(c, box)->wrapper;
    // The block need not be the first child of a float's wrapper, so the children are searched.
    // The other two placeholders look at the first child alone.
    for (ArenaHandle b = FirstChild(c, wrapper); b; b = NextSibling(c, b)) {
      if (Box_IsKind(c, b, BOX_BLOCK)) return Box_As<BlockBox>(c, b)->element;
    }
    return 0;
  }
  if (kind == BOX_POSITIONED_ANCHOR) return ElementOfBox(c, FirstChild(c, Box_As<PositionedAnchorBox>(c, box)->wrapper));
  if (kind == BOX_INLINE_BLOCK_ANCHOR) {
    const ArenaHandle inner = Box_As<InlineBlockAnchorBox>(c, box)->wrapper;
    return ElementOfBox(c, FirstChild(c, inner));
  }
  return 0;
}

// Starts from the line's own rectangle and widens it by each box with its outline. Left and right
// come back in the line's coordinates, but the ink as distances beyond its top and bottom. With
// top 100, height 20 and a run at 98 of height 24 with outline 2, both distances are 4. If a
// relayout is needed, these four results are not written.
void Line_RecomputeLineExtents(LayoutContext* c, ArenaHandle lineBox, int32_t* smallestLeft, int32_t* largestRight,
                               int32_t* inkAbove, int32_t* inkBelow, int32_t* needsRelayout) {
  const LineBox* line = Box_As<LineBox>(c, lineBox);
  const int32_t lx = line->x, ly = line->y, lw = line->width, lh = line->height;
  Extents e = {lx, lx + lw, ly, ly + lh};
  const ArenaHandle last = static_cast<ArenaHandle>(line->layout6);
  for (ArenaHandle b = static_cast<ArenaHandle>(line->layout5); b; b = Line_NextInlineBox(c, b)) {
    const uint32_t kind = Box_GetKind(c, b);
    const ArenaHandle flow = Line_BoxElement(c, b);
    const int32_t o = Outline(c, flow);
    const StyleGroup* g = flow ? Box_GetTextStyle(c, flow) : nullptr;
    // A placeholder adds no extent of its own. It matters when the element behind it inherits the
    // outline, since that content is not measured here.
    if (IsPlaceholder(kind)) {
      if (Line_HasInheritedOutline(c, Line_PlaceholderElement(c, b, kind))) {
        *needsRelayout = 1;
        return;
      }
    } else if (IsRun(kind)) {
      const TextRunBox* r = Box_As<TextRunBox>(c, b);
      // A run is widened by the outline above and below but not sideways. The sides of an inline
      // element are covered at its start and end marks.
      Widen(&e, r->x, 0, r->x + r->width, 0, r->y - o, r->y + r->height + o);
    } else if (kind == BOX_INLINE_START || kind == BOX_INLINE_END) {
      const InlineMarkBox* m = Box_As<InlineMarkBox>(c, b);
      // The start mark uses the left margin and the end mark the right one. The outline is
      // subtracted so that Widen sees what sticks out: margin 5 with outline 8 gives -3, which
      // moves the edge 3 outwards.
      const int32_t margin = g ? g->data[SGRP_EDGE_SETS + (kind == BOX_INLINE_START ? 3 : 1)] : 0;
      Widen(&e, m->x, margin - o, m->x + m->width, margin - o, m->y - o, m->y + m->height + o);
    } else if (kind == BOX_INLINE_TAIL) {
      // A tail takes its vertical extent from the end mark it points to. Passing the line's left
      // edge twice adds nothing sideways.
      const InlineMarkBox* m = Box_As<InlineMarkBox>(c, Box_As<InlineTailBox>(c, b)->endMark);
      Widen(&e, lx, 0, lx, 0, m->y - o, m->y + m->height + o);
    } else if (kind == BOX_INLINE_SPAN) {
      const InlineSpanBox* s = Box_As<InlineSpanBox>(c, b);
      // A span stands for an element that covers the whole line, so its outline is added to both
      // ends of the line.
      Widen(&e, lx - o, 0, lx + lw + o, 0, s->y - o, s->y + s->height + o);
    } else if (IsAtomic(kind) || kind == BOX_LIST_MARKER) {
      // Atomic boxes and list markers share the field order x, y, width, height from field 2 on. A
      // marker gets no outline of its own.
      const int32_t x = Box_GetField(c, b, 2), y = Box_GetField(c, b, 3);
      const int32_t w = Box_GetField(c, b, 4), h = Box_GetField(c, b, 5);
      const int32_t oo = kind == BOX_LIST_MARKER ? 0 : o;
      Widen(&e, x - oo, 0, x + w + oo, 0, y - oo, y + h + oo);
    }
    // The inline walk does not stop at the end of a line, so without this test it would run on
    // into the boxes of the next one.
    if (b == last) break;
  }
  *smallestLeft = e.left;
  *largestRight = e.right;
  *inkAbove = ly - e.top;
  *inkBelow = e.bottom - ly - lh;
}

// Returns 0 just for a failure. A needed relayout is reported through needsRelayout with a result
// of 1, and the outsets are then left cleared or half done for that layout to rebuild.
int32_t Line_RecomputeContainerExtents(LayoutContext* c, ArenaHandle container, int32_t* needsRelayout) {
  LineContainerBox* k = Box_As<LineContainerBox>(c, container);
  if (k->outsets) {
    LineOutsetRecord* record = Box_As<LineOutsetRecord>(c, k->outsets);
    // The old values go first, so that an outline that has shrunk does not leave its former
    // outsets behind.
    record->right = record->left = record->bottom = record->top = record->inkAbove = record->inkBelow = 0;
  }
  const ArenaHandle list = k->lineList;
  // A container without lines has no extents to recompute, but its placeholders can still call for
  // a relayout.
  if (!FirstChild(c, list)) {
    for (ArenaHandle b = FirstChild(c, container); b; b = NextSibling(c, b)) {
      const uint32_t kind = Box_GetKind(c, b);
      if (IsPlaceholder(kind) && Line_HasInheritedOutline(c, Line_PlaceholderElement(c, b, kind))) {
        *needsRelayout = 1;
        return 1;
      }
    }
    return 1;
  }
  int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
  for (ArenaHandle line = FirstChild(c, list); line; line = NextSibling(c, line)) {
    int32_t l = 0, r = 0, above = 0, below = 0;
    Line_RecomputeLineExtents(c, line, &l, &r, &above, &below, needsRelayout);
    if (*needsRelayout) return 1;
    // The call takes the ink below before the ink above, the reverse of the order in which
    // Line_RecomputeLineExtents returns them.
    if (!Box_RaiseLineExtents(c, container, below, above)) return 0;
    const LineBox* lb = Box_As<LineBox>(c, line);
    left = std::min(left, l);
    right = std::max(right, r);
    top = std::min(top, lb->y - above);
    bottom = std::max(bottom, lb->y + lb->height + below);
  }
  k = Box_As<LineContainerBox>(c, container);
  // The lines' extents are relative to the container, so its position is added before they are
  // passed on.
  return Box_PropagateOutsets(c, container, k->x + left, k->x + right, k->y + top, k->y + bottom);
}

namespace {

// The containers from the one above the flow's inline box to the one above its end box.
template <typename F>
int32_t ForEachContainer(LayoutContext* c, ArenaHandle flow, F f) {
  // The callback steers the walk: a positive result goes on, 0 reports failure, and a negative one
  // stops early with success. A flow without an inline box, or outside any line container, is a
  // success with no call.
  const FlowBox* fb = Box_As<FlowBox>(c, flow);
  const ArenaHandle box = fb ? fb->inlineBox : 0;
  if (!box) return 1;
  ArenaHandle first = box;
  while (first && !Box_IsKind(c, first, BOX_LINE_CONTAINER)) first = Parent(c, first);
  if (!first) return 1;
  ArenaHandle last = first;
  // An inline element may begin in one container and end in a later sibling, with blocks in
  // between, and word6 of its start mark leads to the end mark. Other boxes lie within a single
  // container.
  if (Box_IsKind(c, box, BOX_INLINE_START)) {
    last = 0;
    ArenaHandle end = static_cast<ArenaHandle>(Box_As<InlineMarkBox>(c, box)->word6);
    while (end && !Box_IsKind(c, end, BOX_LINE_CONTAINER)) end = Parent(c, end);
    last = end;
  }
  for (ArenaHandle b = first; b; b = NextSibling(c, b)) {
    const int32_t r = f(b);
    if (r <= 0) return r == 0 ? 0 : 1;
    // When no end container was found, the walk stops after the first one.
    if (b == last || !last) break;
  }
  return 1;
}

}  // namespace

// The caller must set needsRelayout to 0 beforehand: it is read after each container but set here
// just to 1. The result is 0 if a recomputation failed. When a relayout is asked for, the
// remaining containers are skipped.
int32_t Line_UpdateFlowExtents(LayoutContext* c, ArenaHandle flow, int32_t* needsRelayout) {
  return ForEachContainer(c, flow, [&](ArenaHandle b) -> int32_t {
    if (Box_IsKind(c, b, BOX_LINE_CONTAINER)) {
      if (!Line_RecomputeContainerExtents(c, b, needsRelayout)) return 0;
      return *needsRelayout ? -1 : 1;
    }
    if (Box_IsKind(c, b, BOX_BLOCK) && Line_HasInheritedOutline(c, Box_As<BlockBox>(c, b)->element)) {
      *needsRelayout = 1;
      return -1;
    }
    return 1;
  });
}

// Answers the question without changing any extents. The answer is in needsRelayout, while the
// result is 1 on all paths.
int32_t Line_FlowNeedsRelayout(LayoutContext* c, ArenaHandle flow, int32_t* needsRelayout) {
  const FlowBox* fb = Box_As<FlowBox>(c, flow);
  const ArenaHandle box = fb ? fb->inlineBox : 0;
  const uint32_t boxKind = Box_GetKind(c, box);
  // The flow's own box is a placeholder, so the element behind it decides and no container is
  // walked.
  if (IsPlaceholder(boxKind)) {
    if (Line_HasInheritedOutline(c, Line_PlaceholderElement(c, box, boxKind))) *needsRelayout = 1;
    return 1;
  }
  // Text runs, end marks and other kinds keep element at 0 and so do not ask for a relayout.
  auto test = [&](ArenaHandle b) {
    const uint32_t kind = Box_GetKind(c, b);
    ArenaHandle element = 0;
    if (IsPlaceholder(kind)) element = Line_PlaceholderElement(c, b, kind);
    else if (IsAtomic(kind) || kind == BOX_INLINE_START) element = ElementOfBox(c, b);
    return element && Line_HasInheritedOutline(c, element);
  };
  return ForEachContainer(c, flow, [&](ArenaHandle b) -> int32_t {
    if (Box_IsKind(c, b, BOX_BLOCK)) {
      if (Line_HasInheritedOutline(c, Box_As<BlockBox>(c, b)->element)) {
        *needsRelayout = 1;
        return -1;
      }
      return 1;
    }
    if (!Box_IsKind(c, b, BOX_LINE_CONTAINER)) return 1;
    // All children of the container are tested, including those before or after the flow's own
    // boxes, so the answer may be yes because of a neighbour.
    for (ArenaHandle child = FirstChild(c, b); child; child = NextSibling(c, child)) {
      if (test(child)) {
        *needsRelayout = 1;
        return -1;
      }
    }
    return 1;
  });
}
