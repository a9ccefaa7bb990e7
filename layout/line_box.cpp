// Line boxes: a committed line's height from the line-height boxes on it, the vertical alignment
// of its boxes (top- and bottom-aligned groups in contexts of their own), the continuation boxes
// of elements open at the line start, and the ink that reaches beyond the line.
#include <algorithm>
#include <climits>

#include "foundation/heap/mem.h"
#include "graphics/font_record.h"
#include "layout/box_extents.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/float_bands.h"
#include "layout/layout_context.h"
#include "layout/line_layout.h"
#include "layout/style_group.h"

namespace {

// Running total of the boxes visited and the stack entries stepped over while end x values are
// resolved in Line_AddContinuations. It grows across lines, and Line_EndSearchSteps reads it.
uint64_t g_lineEndSteps = 0;

Tree* T(LayoutContext* c) { return Box_TreeOf(c); }
// A zero handle yields zero, so a chain of parents can be followed without a test at each step.
ArenaHandle Parent(LayoutContext* c, ArenaHandle b) { return b ? Tree_GetNode(T(c), b)->parent : 0; }

int32_t IsRun(uint32_t kind) { return kind == BOX_TEXT_RUN || kind == BOX_TEXT_RUN_TRANSFORMED; }
int32_t IsAtomic(uint32_t kind) {
  return kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN);
}

// One alignment context: the line's baseline content or a top- or bottom-aligned group.
struct AlignContext {
  ArenaHandle box;
  ArenaHandle element;
  // The line-height range of the content, in the context's own coordinates. Open starts top at
  // INT32_MAX and bottom at INT32_MIN, so the first box added sets both.
  int32_t top, bottom;
  // inkTop still at INT32_MAX marks a context to which no box has added a line height. Close and
  // MeasureLine test for it.
  int32_t inkTop, inkBottom;
  // The reach of nested groups, kept relative to this context's edges because the edges may still
  // move while boxes are added. The first pair comes from top-aligned groups, the second from
  // bottom-aligned ones.
  int32_t overhangAboveTop, extentBelowTop, extentAboveBottom, overhangBelowBottom;
  int32_t contextTop;  // placing pass: the context's top relative to the line's Y0
};

const StyleGroup* TextOf(LayoutContext* c, ArenaHandle flow) { return flow ? Box_GetTextStyle(c, flow) : nullptr; }
int32_t Align(LayoutContext* c, ArenaHandle flow) {
  const StyleGroup* g = TextOf(c, flow);
  return g ? g->data[SGRP_VERTICAL_ALIGN] : LINE_KW_BASELINE;
}
int32_t IsTopOrBottom(int32_t va) { return va == LINE_KW_TOP || va == LINE_KW_BOTTOM; }
// The space above the text inside its line-height box. It goes negative when the line height is
// less than the font: 10 with ascent 12 and descent 4 gives -3. The division truncates toward
// zero, so a leading of 5 gives 2.
int32_t HalfLeading(const StyleGroup* g) {
  return g ? (g->data[SGRP_LINE_HEIGHT] - g->data[SGRP_ASCENT] - g->data[SGRP_DESCENT]) / 2 : 0;
}
int32_t VerticalEdges(const StyleGroup* g) {
  if (!g) return 0;
  return g->data[SGRP_EDGE_SETS + 4] + g->data[SGRP_EDGE_SETS + 6] + g->data[SGRP_EDGE_SETS + 8] +
         g->data[SGRP_EDGE_SETS + 10];
}
// How far the outline reaches outside the element's box. A negative offset can pull it inside, and
// then it counts as 0: width 2 with offset -5 gives 0, with offset 1 gives 3.
int32_t Outline(LayoutContext* c, ArenaHandle flow) {
  if (!flow) return 0;
  const StyleGroup* d = Box_GetInlineDecoStyle(c, flow);
  if (!d || d->data[SGRP_INLINE_OUTLINE_WIDTH] <= 0) return 0;
  return std::max(0, d->data[SGRP_INLINE_OUTLINE_WIDTH] + d->data[SGRP_INLINE_OUTLINE_OFFSET]);
}
int32_t Strict(LayoutContext* c) { return (c->flags & LAYOUT_TREE_MODE2) != 0; }

// The boxes of a line in order, first to last.
template <typename F>
void ForEachBox(LayoutContext* c, const LineBuffer* line, F f) {
  for (ArenaHandle b = line->firstBox; b; b = Line_NextInlineBox(c, b)) {
    f(b);
    if (b == line->lastBox) break;
  }
}

// A full stack leaves depth as it is, and content then goes to the context already on top.
// Line_CountAlignDepth supplies a capacity large enough for the groups that MeasureLine and
// PlaceBoxes open.
void Open(AlignContext* stack, int32_t* depth, int32_t capacity, ArenaHandle box, ArenaHandle element) {
  if (*depth >= capacity) return;
  stack[(*depth)++] = {box, element, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, 0, 0, 0, 0, 0};
}

// Widens the context by the element's line-height box: a top offset of -12 and a line height of 20
// cover -12 to 8. An element without a text style adds nothing.
void AddLineHeightBox(LayoutContext* c, AlignContext* g, ArenaHandle element) {
  const StyleGroup* t = TextOf(c, element);
  if (!t) return;
  const int32_t top = t->data[SGRP_TOP_OFFSET];
  g->top = std::min(g->top, top);
  g->bottom = std::max(g->bottom, top + t->data[SGRP_LINE_HEIGHT]);
  // Ink equals the line-height range at this stage; the reach of nested groups stays in the four
  // overhang and extent fields until the context is closed or the line is finished.
  g->inkTop = g->top;
  g->inkBottom = g->bottom;
}

// Parks a group's top or bottom edge in the y of the box that opened it. PlaceBoxes reads it back
// and then overwrites it with the real y. A tail has its value kept in the end mark it stands for.
void SetAlignedPosition(LayoutContext* c, ArenaHandle box, int32_t value) {
  const uint32_t kind = Box_GetKind(c, box);
  if (kind == BOX_INLINE_TAIL) box = Box_As<InlineTailBox>(c, box)->endMark;
  if (kind == BOX_INLINE_SPAN) {
    Box_As<InlineSpanBox>(c, box)->y = value;
    return;
  }
  Box_SetField(c, box, 3, value);
}

// Ends the innermost group: stores its edge for the placing pass, takes its height into
// largestGroup and passes its ink on to the enclosing context. The line's root context, at depth
// 1, is never closed.
void Close(LayoutContext* c, AlignContext* stack, int32_t* depth, int32_t* largestGroup) {
  if (*depth <= 1) return;
  AlignContext& g = stack[*depth - 1];
  AlignContext& p = stack[*depth - 2];
  // A group to which nothing contributed collapses to zero height, since the starting limits would
  // overflow in the subtractions below.
  if (g.inkTop == INT32_MAX) g.top = g.bottom = g.inkTop = g.inkBottom = 0;
  const int32_t va = Align(c, g.element);
  SetAlignedPosition(c, g.box, va == LINE_KW_BOTTOM ? g.bottom : g.top);
  *largestGroup = std::max(*largestGroup, g.bottom - g.top);
  // The group's full ink includes the groups nested in it. With top -10, bottom 6 and an
  // overhangAboveTop of 3, it becomes -13.
  const int32_t it = std::min({g.inkTop, g.top - g.overhangAboveTop, g.bottom - g.extentAboveBottom});
  const int32_t ib = std::max({g.inkBottom, g.top + g.extentBelowTop, g.bottom + g.overhangBelowBottom});
  // A top-aligned group shares its top with the enclosing context, so its ink is measured from
  // that edge; a bottom-aligned one is measured from the bottom. The values then hold wherever the
  // edge ends up.
  if (va == LINE_KW_TOP) {
    p.overhangAboveTop = std::max(p.overhangAboveTop, g.top - it);
    p.extentBelowTop = std::max(p.extentBelowTop, ib - g.top);
  } else {
    p.extentAboveBottom = std::max(p.extentAboveBottom, g.bottom - it);
    p.overhangBelowBottom = std::max(p.overhangBelowBottom, ib - g.bottom);
  }
  *depth -= 1;
}

struct LineMeasure {
  int32_t top, height, inkTop, inkHeight;
};

// First pass over the line: gathers line-height boxes into contexts and returns the line's range
// and ink in root coordinates. It also leaves each group's edge in the box that opened it, so
// PlaceBoxes must run after it on the same boxes.
LineMeasure MeasureLine(LayoutContext* c, const LineBuffer* line, const LineState* s, AlignContext* stack,
                        int32_t capacity) {
  int32_t depth = 0, largestGroup = 0, contributed = 0, hasText = 0;
  Open(stack, &depth, capacity, 0, 0);
  // The root starts from the strut, so the line is at least as tall as the strut even when its
  // boxes are smaller.
  stack[0].top = stack[0].inkTop = s->strutTop;
  stack[0].bottom = stack[0].inkBottom = s->strutBottom;
  const int32_t strict = Strict(c);
  ForEachBox(c, line, [&](ArenaHandle b) {
    const uint32_t kind = Box_GetKind(c, b);
    const ArenaHandle element = Line_BoxElement(c, b);
    const StyleGroup* g = TextOf(c, element);
    ArenaHandle e = 0;
    int32_t closes = 0;
    if (IsRun(kind)) {
      // A run whose field 5 is below 1 adds no line height here, but it still sets hasText, so the
      // fallback after the walk can use it.
      if (Box_GetField(c, b, 5) >= 1) e = element;
      hasText = 1;
    } else if (kind == BOX_INLINE_START || kind == BOX_INLINE_TAIL || kind == BOX_INLINE_SPAN) {
      const int32_t edge = kind == BOX_INLINE_START ? Box_GetField(c, b, 4) : 0;
      // Outside strict mode an inline element without edges has no say in the line height through
      // its own boxes; its text runs still contribute.
      if (edge > 0 || VerticalEdges(g) > 0 || strict) e = element;
      // The group is opened before the element's line height is added below, so that the height
      // goes into the element's own group and not into the enclosing one.
      if (IsTopOrBottom(Align(c, element))) Open(stack, &depth, capacity, b, element);
    } else if (kind == BOX_INLINE_END) {
      if (Box_GetField(c, b, 4) > 0 || VerticalEdges(g) > 0 || strict) e = element;
      // Closing waits until the line height has been added, so the end box still counts in the
      // group it ends.
      closes = IsTopOrBottom(Align(c, element));
    } else if (kind == BOX_LINE_BREAK) {
      // A line break gives the line its height when it is the last box and nothing before it
      // contributed, as on a blank line.
      if (!contributed && b == line->lastBox) e = element;
    } else if (kind == BOX_LIST_MARKER || IsAtomic(kind) || kind == BOX_INLINE_BLOCK_ANCHOR) {
      if (kind != BOX_LIST_MARKER || Box_GetField(c, b, 5) > 0) e = element;
      // A top- or bottom-aligned atomic box forms a group of one: opened here, filled below and
      // closed in the same step.
      if (e && IsTopOrBottom(Align(c, element))) {
        Open(stack, &depth, capacity, b, element);
        closes = 1;
      }
    }
    if (e) {
      AddLineHeightBox(c, &stack[depth - 1], e);
      contributed = 1;
    }
    if (closes) Close(c, stack, &depth, &largestGroup);
  });
  while (depth > 1) Close(c, stack, &depth, &largestGroup);
  // Every contribution was missing although the line holds text, so the first run with an element
  // supplies the line height, in the root context.
  if (!contributed && hasText) {
    ForEachBox(c, line, [&](ArenaHandle b) {
      if (!contributed && IsRun(Box_GetKind(c, b)) && Line_BoxElement(c, b)) {
        AddLineHeightBox(c, &stack[0], Line_BoxElement(c, b));
        contributed = 1;
      }
    });
  }
  AlignContext& r = stack[0];
  // If the strut gave no range and nothing contributed, the line is empty and takes zero height at
  // zero.
  if (r.inkTop == INT32_MAX || r.top == INT32_MAX) r.top = r.bottom = r.inkTop = r.inkBottom = 0;
  // In 64 bits, saturated: the parts come from the page's sizes.
  const int64_t span = static_cast<int64_t>(r.bottom) - r.top;
  const int32_t height = Bfmt_Saturate(std::max<int64_t>(largestGroup, span));
  // A group taller than the root content extends the line downward, leaving the baseline content
  // where it is: root -15 to 5 with a group of 30 becomes -15 to 15.
  if (largestGroup > span) r.bottom = Bfmt_Saturate(static_cast<int64_t>(r.top) + height);
  LineMeasure m;
  m.top = r.top;
  m.height = height;
  // Nested ink is resolved against the final top and bottom, so this has to follow the adjustment
  // of the bottom.
  m.inkTop = Bfmt_Saturate(std::min({static_cast<int64_t>(r.inkTop), static_cast<int64_t>(r.top) - r.overhangAboveTop,
                                     static_cast<int64_t>(r.bottom) - r.extentAboveBottom}));
  m.inkHeight = Bfmt_Saturate(std::max({static_cast<int64_t>(r.inkBottom), static_cast<int64_t>(r.top) + r.extentBelowTop,
                                        static_cast<int64_t>(r.bottom) + r.overhangBelowBottom}) -
                              m.inkTop);
  return m;
}

struct Extents {
  // The horizontal extent and the ink of the placed line, in the coordinates of its boxes.
  // atomicRight is the right edge of the furthest atomic box, without its outline, and stays 0
  // when there is none.
  int32_t left, right, inkTop, inkBottom, atomicRight;
  void Widen(int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    left = std::min(left, x1);
    right = std::max(right, x2);
    inkTop = std::min(inkTop, y1);
    inkBottom = std::max(inkBottom, y2);
  }
};

// An inline element open on the line while its boxes are placed: the box that stands for it (its
// start box, the end box a kind-37 continuation wrote into, or a kind-38 continuation) and the
// vertical limits of its own content and inner edges, so that a taller child never pulls it past
// them.
struct OpenInline {
  ArenaHandle element;
  ArenaHandle box;  // holds the y and height
  uint32_t kind;    // the placed kind: 35, 37 or 38
  // The element's own top and bottom, edges included, as computed when it was placed.
  // Line_GrowEnclosing clamps a child's range to them.
  int32_t topLimit, bottomLimit;
  int32_t topOrBottom;
};
// Deeper nesting than this is still placed; only its growth stops at this many levels.
constexpr int32_t OPEN_INLINE_LEVELS = 64;

// Spans and marks keep y and height in different box types, so reads and writes of a range have to
// follow the kind of the holding box.
void RangeOf(LayoutContext* c, const OpenInline& e, int32_t* y, int32_t* h) {
  if (Box_GetKind(c, e.box) == BOX_INLINE_SPAN) {
    const InlineSpanBox* span = Box_As<InlineSpanBox>(c, e.box);
    *y = span->y;
    *h = span->height;
  } else {
    const InlineMarkBox* mark = Box_As<InlineMarkBox>(c, e.box);
    *y = mark->y;
    *h = mark->height;
  }
}
void SetRange(LayoutContext* c, const OpenInline& e, int32_t y, int32_t h) {
  if (Box_GetKind(c, e.box) == BOX_INLINE_SPAN) {
    InlineSpanBox* span = Box_As<InlineSpanBox>(c, e.box);
    span->y = y;
    span->height = h;
  } else {
    InlineMarkBox* mark = Box_As<InlineMarkBox>(c, e.box);
    mark->y = y;
    mark->height = h;
  }
}

// Non-strict mode: the boxes of the open inline elements, innermost first, stretch to cover a
// child's range [cy, cy + ch] as far as each element's own limits allow. The walk ends at an element
// that already covers the child and at a top- or bottom-aligned one (a context of its own).
void Line_GrowEnclosing(LayoutContext* c, const OpenInline* open, int32_t levels, int32_t cy, int32_t ch) {
  if (Strict(c)) return;
  // levels counts the true nesting and can exceed the array, so the walk starts at the innermost
  // entry that was kept.
  for (int32_t i = std::min(levels, OPEN_INLINE_LEVELS) - 1; i >= 0; --i) {
    const OpenInline& e = open[i];
    int32_t y = 0, h = 0;
    RangeOf(c, e, &y, &h);
    // Zero height means the element has no range yet and covers nothing, so it is never a reason
    // to stop.
    if (h > 0 && y <= cy && y + h >= cy + ch) return;
    // Each level is tested against the same child, not against the element grown before it. With
    // limits 10 to 30, a child from 5 to 40 counts as 10 to 30.
    const int32_t from = std::max(cy, e.topLimit), to = std::min(cy + ch, e.bottomLimit);
    const int32_t ny = h > 0 ? std::min(y, from) : from;
    const int32_t nb = h > 0 ? std::max(y + h, to) : to;
    // A child wholly outside the limits could give a negative height: limits 10 to 30 and a child
    // from 40 to 50 give 40 to 30, which is stored as height 0.
    SetRange(c, e, ny, std::max(0, nb - ny));
    if (e.topOrBottom) return;
  }
}

// Second pass: turns context coordinates into final positions, shifts x for the alignment and
// collects the extents. It may run once per measured line, because it adds to x values in place
// and replaces the parked group edges. It returns 0 when a float could not be added.
int32_t PlaceBoxes(LayoutContext* c, LineBuffer* line, const LineState* s, ArenaHandle lineBox, int32_t textAlign,
                   const LineMeasure& m, int32_t y0, AlignContext* stack, int32_t capacity, Extents* ext) {
  // Horizontal alignment of the line box.
  int32_t x = line->x;
  // A line as wide as the available width or wider keeps its x. With a breakingWidth of 300, a
  // width of 100 and equal alignmentLeft and leftInset, centering adds 100.
  if (textAlign == LINE_KW_CENTER || textAlign == LINE_KW_CENTER_ATTR) {
    if (line->width < s->availableWidth) {
      x += (s->breakingWidth - line->width) / 2;
      x += s->alignmentLeft - s->leftInset;
    }
  } else if (textAlign == LINE_KW_RIGHT || textAlign == LINE_KW_RIGHT_ATTR) {
    if (line->width < s->availableWidth) x += s->availableWidth - line->width;
  }
  const int32_t dx = x;  // box x values are from the line's start and hold the indent already
  // The line box begins after the indent and is narrower by the same amount, so its right edge
  // stays at x plus the line's width.
  const int32_t lineX = x + s->firstLineIndent;
  const int32_t lineWidth = line->width - s->firstLineIndent;
  {
    LineBox* lb = Box_As<LineBox>(c, lineBox);
    lb->x = lineX;
    lb->width = lineWidth;
  }
  *ext = {lineX, lineX + lineWidth, line->y, line->y + m.height, 0};
  int32_t depth = 0;
  Open(stack, &depth, capacity, 0, 0);
  stack[0].contextTop = m.top;
  int32_t failed = 0;
  OpenInline open[OPEN_INLINE_LEVELS];
  int32_t levels = 0;  // the inline depth; entries beyond OPEN_INLINE_LEVELS are not kept
  // Levels beyond the array are still counted, so the decrement at each inline end stays matched
  // with its start.
  auto push = [&](const OpenInline& e) {
    if (levels < OPEN_INLINE_LEVELS) open[levels] = e;
    levels += 1;
  };
  ForEachBox(c, line, [&](ArenaHandle b) {
    if (failed) return;
    const uint32_t kind = Box_GetKind(c, b);
    const ArenaHandle element = Line_BoxElement(c, b);
    const StyleGroup* g = TextOf(c, element);
    const int32_t o = Outline(c, element);
    const int32_t va = Align(c, element);
    const int32_t hl = va == LINE_KW_BOTTOM ? 0 : HalfLeading(g);
    const int32_t top = g ? g->data[SGRP_TOP_OFFSET] : 0;
    // Added to a context coordinate, this gives the final y. With y0 100, a contextTop of -12, a
    // top offset of -12 and a half leading of 2, a run lands at 102.
    const int32_t bc = y0 - stack[depth - 1].contextTop;
    if (IsRun(kind)) {
      TextRunBox* r = Box_As<TextRunBox>(c, b);
      r->y = bc + top + hl;
      r->x += dx;
      ext->Widen(r->x, r->x + r->width, r->y - o, r->y + r->height + o);
      if (r->width >= 1 && r->height >= 1) {
        const int32_t ry = r->y, rh = r->height;
        Line_GrowEnclosing(c, open, levels, ry, rh);
      }
    } else if (kind == BOX_INLINE_START || kind == BOX_INLINE_TAIL || kind == BOX_INLINE_SPAN) {
      if (va == LINE_KW_BOTTOM || va == LINE_KW_TOP) {
        // The edge parked by MeasureLine has to be read before y is written further down.
        int32_t stored = 0;
        if (kind == BOX_INLINE_SPAN) stored = Box_As<InlineSpanBox>(c, b)->y;
        else if (kind == BOX_INLINE_TAIL) stored = Box_GetField(c, Box_As<InlineTailBox>(c, b)->endMark, 3);
        else stored = Box_GetField(c, b, 3);
        Open(stack, &depth, capacity, b, element);
        stack[depth - 1].contextTop = va == LINE_KW_BOTTOM ? stored - m.height : stored;
      }
      // Computed anew and not taken from bc, since the element may just have opened its own
      // context.
      const int32_t base = y0 - stack[depth - 1].contextTop;
      const int32_t padTop = g ? g->data[SGRP_EDGE_SETS + 8] : 0, borderTop = g ? g->data[SGRP_EDGE_SETS + 4] : 0;
      const int32_t y = base + top + hl - padTop - borderTop;
      int32_t height = g ? VerticalEdges(g) : 0;
      // Without vertical edges the height stays 0 outside strict mode, and children then stretch
      // the box through Line_GrowEnclosing. Ascent 12 and descent 4 with edges of 2 above and 2
      // below give 20.
      if (g && (height > 0 || Strict(c))) height += g->data[SGRP_ASCENT] + g->data[SGRP_DESCENT];
      const int32_t asc = g ? g->data[SGRP_ASCENT] : 0, desc = g ? g->data[SGRP_DESCENT] : 0;
      const int32_t bottomLimit = base + top + hl + asc + desc + (g ? g->data[SGRP_EDGE_SETS + 6] : 0) +
                                  (g ? g->data[SGRP_EDGE_SETS + 10] : 0);
      // A tail has no range of its own: it is written to the end mark, so content growing the
      // element before its end is reached changes that mark.
      const ArenaHandle holder = kind == BOX_INLINE_TAIL ? Box_As<InlineTailBox>(c, b)->endMark : b;
      const OpenInline entry{element, holder, kind, y, bottomLimit, IsTopOrBottom(va)};
      if (kind == BOX_INLINE_SPAN) {
        InlineSpanBox* span = Box_As<InlineSpanBox>(c, b);
        span->reference = lineBox;
        span->y = y;
        const int32_t spanHeight = span->height;
        // A span belongs to an element that neither starts nor ends on this line, so its ink runs
        // the line's whole width. Its height was set when Line_AddContinuations made it.
        ext->Widen(lineX - o, lineX + lineWidth + o, y - o, y + spanHeight + o);
        if (spanHeight > 0) Line_GrowEnclosing(c, open, levels, y, spanHeight);
      } else {
        const ArenaHandle target = kind == BOX_INLINE_TAIL ? Box_As<InlineTailBox>(c, b)->endMark : b;
        InlineMarkBox* mark = Box_As<InlineMarkBox>(c, target);
        mark->y = y;
        mark->height = height;
        // A tail's end mark gets its x shift when the walk reaches it as an inline end; shifting
        // it here as well would move it twice.
        if (kind == BOX_INLINE_START) {
          const int32_t margin = g ? g->data[SGRP_EDGE_SETS + 3] : 0;
          mark->x += dx;
          if (mark->endX != BOX_UNPLACED && mark->endX != BOX_UNBOUNDED) mark->endX += dx;
          // The outline reaches past the box by what the margin does not absorb: margin 5 with
          // outline 2 adds nothing, margin 0 adds 2 to the left.
          ext->Widen(mark->x + std::min(0, margin - o),
                     std::max(mark->x + mark->width, mark->endX == BOX_UNPLACED ? mark->x : mark->endX) + o, y - o,
                     y + height + o);
        }
        if (height > 0) Line_GrowEnclosing(c, open, levels, y, height);
      }
      // Pushed after its own range has grown the elements around it, so that the element is not
      // treated as its own enclosing one.
      push(entry);
    } else if (kind == BOX_INLINE_END) {
      InlineMarkBox* mark = Box_As<InlineMarkBox>(c, b);
      const int32_t base = y0 - stack[depth - 1].contextTop;
      const int32_t padTop = g ? g->data[SGRP_EDGE_SETS + 8] : 0, borderTop = g ? g->data[SGRP_EDGE_SETS + 4] : 0;
      const int32_t ownY = base + top + hl - padTop - borderTop;
      int32_t height = g ? VerticalEdges(g) : 0;
      if (g && (height > 0 || Strict(c))) height += g->data[SGRP_ASCENT] + g->data[SGRP_DESCENT];
      // The element's box on this line: its start, or the continuation made for it.
      levels = std::max(levels - 1, 0);
      // The entry must belong to this very element. At more than 64 levels there is no entry, and
      // the end then uses its own values.
      const int32_t tracked = levels < OPEN_INLINE_LEVELS && open[levels].element == element;
      int32_t startY = 0, startHeight = 0;
      if (tracked) RangeOf(c, open[levels], &startY, &startHeight);
      // The start's range may have grown with its children, so the end copies it when it is at
      // least as tall. Otherwise the end's own range wins and is written back to the start, so
      // both show the same box.
      if (tracked && height <= startHeight) {
        mark->y = startY;
        mark->height = startHeight;
      } else {
        mark->y = ownY;
        mark->height = height;
        if (height > 0) Line_GrowEnclosing(c, open, levels, ownY, height);
        if (tracked) SetRange(c, open[levels], ownY, height);
      }
      height = Box_As<InlineMarkBox>(c, b)->height;
      // The context is left after ownY was computed, since the end box is still positioned inside
      // its own group.
      if (IsTopOrBottom(va) && depth > 1) depth -= 1;
      mark = Box_As<InlineMarkBox>(c, b);
      mark->x += dx;
      // For an element continued from an earlier line, word6 was set to 0 by
      // Line_AddContinuations, so the shift puts it at the aligned start of the line.
      if (mark->word6 != BOX_UNBOUNDED) mark->word6 += dx;
      const int32_t margin = g ? g->data[SGRP_EDGE_SETS + 1] : 0;
      const int32_t from = mark->word6 != BOX_UNBOUNDED ? std::min(mark->x, mark->word6) : mark->x;
      ext->Widen(from, mark->x + mark->width - std::min(0, margin - o), mark->y - o, mark->y + height + o);
    } else if (kind == BOX_LIST_MARKER) {
      ListMarkerBox* mk = Box_As<ListMarkerBox>(c, b);
      // A marker lower than its line's ascent (a bullet) stands on the baseline by its own ascent,
      // which its flow keeps as the vertical-align length.
      const int32_t lower = g ? std::max(g->data[SGRP_ASCENT] - g->data[SGRP_VERTICAL_ALIGN_LENGTH], 0) : 0;
      mk->y = bc + top + hl + lower;
      mk->x += dx;
      // A marker left of the inset is set outside the container's left edges. With edges of 5,
      // inset and indent 0, a width of 10 and a gap of 8, it lands at -23. Bit 1 of the flags
      // exempts a marker from this, and bit 2 asks for the gap.
      if (!(mk->flags & 1) && mk->x < s->leftInset) {
        mk->x = std::min(-s->containerLeftEdges, s->leftInset + s->firstLineIndent) - mk->width -
                ((mk->flags & 2) ? s->markerGap : 0);
      }
      ext->Widen(mk->x, mk->x + mk->width, mk->y, mk->y + mk->height);
    } else if (IsAtomic(kind) || kind == BOX_INLINE_BLOCK_ANCHOR) {
      const int32_t stored = Box_GetField(c, b, 3);
      int32_t y;
      // For top and bottom alignment field 3 holds the parked edge. An image with a top offset of
      // -20 and a bottom of 0 lands 20 above the line's bottom. For other alignments the old value
      // is not used.
      if (va == LINE_KW_BOTTOM) y = y0 + m.height - stored + top;
      else if (va == LINE_KW_TOP) y = y0 - stored + top;
      else y = bc + top;
      Box_SetField(c, b, 3, y);
      const int32_t bx = Box_GetField(c, b, 2) + dx;
      Box_SetField(c, b, 2, bx);
      // An inline block's wrapper, whose containing box is this line container, stands where its
      // anchor does.
      if (kind == BOX_INLINE_BLOCK_ANCHOR) {
        const ArenaHandle wrapper = Box_As<InlineBlockAnchorBox>(c, b)->wrapper;
        if (Box_IsKind(c, wrapper, BOX_WRAPPER) && Box_As<WrapperBox>(c, wrapper)->containingBlock == s->container) {
          WrapperBox* iw = Box_As<WrapperBox>(c, wrapper);
          iw->layout4 = bx;
          iw->layout5 = y;
        }
      }
      const int32_t w = Box_GetField(c, b, 4), h = Box_GetField(c, b, 5);
      ext->Widen(bx - o, bx + w + o, y - o, y + h + o);
      ext->atomicRight = std::max(ext->atomicRight, bx + w);
      // A top- or bottom-aligned box is a context of its own and does not stretch the elements
      // around it.
      if (!IsTopOrBottom(va) && w >= 1 && h >= 1) Line_GrowEnclosing(c, open, levels, y, h);
    } else if (kind == BOX_FLOAT_ANCHOR) {
      FloatAnchorBox* f = Box_As<FloatAnchorBox>(c, b);
      // Bit 1 marks a float that already has its place. One still without it is placed now, with
      // the search starting below this line: layerY 200 and a line height of 20 give 220.
      if (f->wrapper && !(f->flags & 1)) {
        const ArenaHandle wrapper = f->wrapper;
        const int32_t side = f->side;
        Rect size{0, s->layerY + m.height, 0, 0};
        // The size comes from the block inside the wrapper, margins included; with no block there,
        // the float is placed with zero size.
        if (const ArenaHandle inner = Tree_GetNode(T(c), wrapper)->firstChild) {
          if (Box_GetKind(c, inner) == BOX_BLOCK) {
            const BlockBox* blk = Box_As<BlockBox>(c, inner);
            size.width = static_cast<int32_t>(std::clamp<int64_t>(
                static_cast<int64_t>(blk->width) + blk->marginLeft + blk->growthOffset, INT32_MIN, INT32_MAX));
            size.height = blk->height + blk->marginTop + blk->marginBottom;
          }
        }
        int32_t fits = 1;
        Box_PlaceFloat(c, s->floatContext, s->layerX, s->layerX + s->containerWidth, &size, side, LINE_KW_NONE, &fits);
        // Once this fails, the remaining boxes are skipped and the caller frees the line box.
        if (!Box_AddFloat(c, s->floatContext, &size, side)) {
          failed = 1;
          return;
        }
        Box_FloatPlaced(c, s->floatContext, b);
        Line_StoreFloatPosition(c, s->container, wrapper, &size);
        Box_As<FloatAnchorBox>(c, b)->flags |= 1;
      }
    } else if (kind == BOX_POSITIONED_ANCHOR) {
      PositionedAnchorBox* a = Box_As<PositionedAnchorBox>(c, b);
      a->layout[0] += dx;
    }
  });
  return !failed;
}

}  // namespace

// Returns the number of contexts the two passes need, the root included, so at least 1. A
// bottom-aligned image inside a top-aligned element needs 3. Its cases must cover those in which
// MeasureLine opens a group. It also settles the widths of soft hyphens, so it has to run before
// the boxes are placed.
int32_t Line_CountAlignDepth(LayoutContext* c, const LineBuffer* line, LineState* s) {
  int32_t d = 1, most = 1;
  ForEachBox(c, line, [&](ArenaHandle b) {
    const uint32_t kind = Box_GetKind(c, b);
    if (IsRun(kind)) {
      const ArenaHandle holder = Parent(c, b);
      if (Box_GetKindVariant(c, holder) & LINE_HOLDER_SOFT_HYPHEN) {
        TextRunBox* r = Box_As<TextRunBox>(c, b);
        // A soft hyphen inside the line takes no room and shows no text.
        if (b != line->lastBox) {
          r->length = 0;
          r->width = 0;
        } else {
          // A soft hyphen that ends the line shows as a hyphen in its element's font.
          LayoutFrameFacts facts{};
          Box_DescribeFrame(c->frame, &facts);
          const StyleGroup* g = TextOf(c, Line_BoxElement(c, b));
          // Without a style or font records there is nothing to measure with, and the hyphen gets
          // width 0.
          const FontRecord* font =
              g && facts.fontRecords ? Sub_FontRecordAt(facts.fontRecords, static_cast<uint32_t>(g->data[SGRP_FONT_RECORD])) : nullptr;
          r = Box_As<TextRunBox>(c, b);
          r->width = font ? Sub_MeasureTextWidth(c->frame, font, "-", 1, s->charset, nullptr) : 0;
        }
      }
      return;
    }
    if (!IsTopOrBottom(Align(c, Line_BoxElement(c, b)))) return;
    if (kind == BOX_INLINE_START || kind == BOX_INLINE_TAIL || kind == BOX_INLINE_SPAN) {
      d += 1;
      most = std::max(most, d);
    } else if (kind == BOX_INLINE_END) {
      d -= 1;
    } else if (IsAtomic(kind) || kind == BOX_INLINE_BLOCK_ANCHOR || kind == BOX_LIST_MARKER) {
      most = std::max(most, d + 1);
    }
  });
  return most;
}

// Builds a finished line: counts contexts, measures, creates the line box, places the boxes and
// reports the extents. It returns 0 on failure, and the output pointers are then left unwritten.
ArenaHandle Line_MakeLineBox(LayoutContext* c, LineBuffer* line, LineState* s, LayoutPass* request,
                             int32_t textAlign, const LineContinuations* /*counters*/, int32_t* smallestLeft,
                             int32_t* largestRight, int32_t* largestAtomicRight, int32_t* lineHeight) {
  const int32_t n = Line_CountAlignDepth(c, line, s);
  AlignContext fixed[2];
  AlignContext* stack = fixed;
  if (n >= 3) {
    stack = static_cast<AlignContext*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(AlignContext)) * n));
    if (!stack) return 0;
  }
  const LineMeasure m = MeasureLine(c, line, s, stack, n);
  // The buffer takes the ink height, while the line box below gets the line height proper.
  // Box_NewLine reads the buffer as a LineRecord, so the two layouts must agree.
  line->height = m.inkHeight;
  ArenaHandle lineBox = Box_NewLine(c, reinterpret_cast<const LineRecord*>(line));
  if (lineBox) {
    Box_As<LineBox>(c, lineBox)->height = m.height;
    // Positions near the largest coordinate saturate rather than wrap.
    const int32_t y0 = Bfmt_Saturate(static_cast<int64_t>(line->y) - m.inkTop + m.top);
    Extents ext{};
    if (!PlaceBoxes(c, line, s, lineBox, textAlign, m, y0, stack, n, &ext)) {
      Tree_FreeSubtree(T(c), lineBox);
      lineBox = 0;
    } else {
      // The extents start out as the line's own range, so above and below are 0 unless something
      // was placed beyond it.
      const int32_t above = Bfmt_Saturate(static_cast<int64_t>(line->y) - ext.inkTop);
      const int32_t below = Bfmt_Saturate(static_cast<int64_t>(ext.inkBottom) - line->y - m.height);
      if (!Box_RaiseLineExtents(c, s->container, below, above)) {
        Tree_FreeSubtree(T(c), lineBox);
        lineBox = 0;
      } else {
        // Overflow is kept in the coordinates that containerY is given in, so the line's y is
        // added to it.
        const int64_t lineTop = static_cast<int64_t>(s->containerY) + line->y;
        request->overflowTop = std::min(request->overflowTop, Bfmt_Saturate(lineTop - std::max(0, above)));
        request->overflowBottom =
            std::max(request->overflowBottom, Bfmt_Saturate(lineTop + m.height + std::max(0, below)));
        *smallestLeft = ext.left;
        *largestRight = ext.right;
        *largestAtomicRight = ext.atomicRight;
        *lineHeight = m.height;
      }
    }
  }
  if (stack != fixed) Mem_Free(stack);
  return lineBox;
}

// Gives elements still open from earlier lines a box on this one: a tail if their end is found,
// else a span. It also sets the end x of the starts on the line. Since PlaceBoxes shifts these x
// values and measures these boxes, this has to run first. It returns 0 when an allocation fails
// and 1 when there is nothing to continue.
int32_t Line_AddContinuations(LayoutContext* c, LineBuffer* line, ArenaHandle container, LineContinuations* counters) {
  counters->tails = counters->spans = 0;
  // The innermost element open at the line's first box.
  ArenaHandle element = 0;
  ArenaHandle first = 0;
  ForEachBox(c, line, [&](ArenaHandle b) {
    if (first) return;
    const uint32_t kind = Box_GetKind(c, b);
    if (kind == BOX_INLINE_START) {
      // The element of a start box opens here and needs no continuation, so the chain begins at
      // its parent.
      element = Parent(c, Line_BoxElement(c, b));
      if (Box_GetKind(c, element) != BOX_FLOW) element = 0;
      first = b;
    } else if (IsRun(kind) || kind == BOX_INLINE_END || kind == BOX_LINE_BREAK || IsAtomic(kind) ||
               kind == BOX_INLINE_BLOCK_ANCHOR) {
      element = Line_BoxElement(c, b);
      first = b;
    }
  });
  if (!first) return 1;
  // The chain of open elements: inline flows up to (not including) the container's own flow.
  const ArenaHandle block = Parent(c, container);
  const ArenaHandle own = Box_GetKind(c, block) == BOX_BLOCK ? Box_As<BlockBox>(c, block)->flow : 0;
  ArenaHandle chain[32];
  int32_t count = 0;
  // The walk also ends at an element that has no inline start box, and after 32 levels.
  for (ArenaHandle e = element; e && e != own && Box_GetKind(c, e) == BOX_FLOW && count < 32; e = Parent(c, e)) {
    const ArenaHandle start = Box_As<FlowBox>(c, e)->inlineBox;
    if (!Box_IsKind(c, start, BOX_INLINE_START)) break;
    chain[count++] = e;
  }
  ArenaHandle cursor = line->firstBox;
  ArenaHandle firstMade = 0;
  const ArenaHandle before = line->firstBox;
  // Innermost first, each inserted before the line's first box: the outermost ends up first.
  for (int32_t i = 0; i < count; ++i) {
    const ArenaHandle e = chain[i];
    ArenaHandle end = 0;
    for (ArenaHandle b = cursor; b; b = Line_NextInlineBox(c, b)) {
      if (Box_GetKind(c, b) == BOX_INLINE_END && Line_BoxElement(c, b) == e) {
        end = b;
        break;
      }
      if (b == line->lastBox) break;
    }
    ArenaHandle made = 0;
    if (end) {
      // The element's part on this line begins at the line's start, whatever x it had where it
      // opened.
      Box_As<InlineMarkBox>(c, end)->word6 = 0;
      made = Box_NewInlineTail(c, end);
      if (made) counters->tails += 1;
      cursor = Line_NextInlineBox(c, end);
    } else {
      made = Box_NewInlineSpan(c, e);
      if (made) {
        const StyleGroup* g = TextOf(c, e);
        int32_t h = VerticalEdges(g);
        const int32_t font = g ? g->data[SGRP_ASCENT] + g->data[SGRP_DESCENT] : 0;
        // Font height counts here even without edges: ascent 12 and descent 4 give a span of 16. A
        // sum below 1 is added in strict mode alone.
        if (font >= 1 || Strict(c)) h += font;
        Box_As<InlineSpanBox>(c, made)->height = h;
        counters->spans += 1;
      }
    }
    if (!made) return 0;
    Tree_InsertBefore(T(c), Parent(c, before), before, made);
    firstMade = made;
  }
  // The end x of every inline start on the line: the x of its end mark when that is on the line,
  // else the line's width. One walk of the line with the starts still open on a stack (an end
  // closes its element's start, the innermost open one of that element; ends of elements started
  // on earlier lines close none), so that nested starts do not each walk to their end.
  ArenaHandle* open = nullptr;
  int32_t depth = 0, room = 0;
  bool failed = false;
  ForEachBox(c, line, [&](ArenaHandle b) {
    if (failed) return;
    g_lineEndSteps++;
    const uint32_t kind = Box_GetKind(c, b);
    if (kind == BOX_INLINE_START) {
      // The value for an element that does not end on this line; a matching end replaces it below.
      Box_As<InlineMarkBox>(c, b)->endX = line->width;
      if (depth == room) {
        const int32_t more = room ? room * 2 : 64;
        const int32_t bytes = more * static_cast<int32_t>(sizeof(ArenaHandle));
        // The old block is kept in open until the new one is known to exist, so a failed growth
        // still frees it after the walk.
        void* grown = open ? Mem_Realloc(open, bytes) : Mem_Alloc(bytes);
        if (!grown) {
          failed = true;
          return;
        }
        open = static_cast<ArenaHandle*>(grown);
        room = more;
      }
      open[depth++] = b;
    } else if (kind == BOX_INLINE_END) {
      const ArenaHandle e = Line_BoxElement(c, b);
      int32_t at = depth - 1;
      while (at >= 0 && Line_BoxElement(c, open[at]) != e) {
        g_lineEndSteps++;
        at--;
      }
      if (at < 0) return;
      const StyleGroup* g = TextOf(c, e);
      // The element reaches past its end mark's x by its edges in slots 9 and 5.
      Box_As<InlineMarkBox>(c, open[at])->endX =
          Box_GetField(c, b, 2) + (g ? g->data[SGRP_EDGE_SETS + 9] + g->data[SGRP_EDGE_SETS + 5] : 0);
      depth = at;  // the starts inside it end on the line before it, or on no line
    }
  });
  if (open) Mem_Free(open);
  if (failed) return 0;
  if (firstMade) line->firstBox = firstMade;
  return 1;
}

// The total is not reset between lines, so the cost of one call is the difference between two
// readings.
uint64_t Line_EndSearchSteps() { return g_lineEndSteps; }
