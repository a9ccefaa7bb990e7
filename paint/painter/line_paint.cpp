// Line containers: the lines that meet the dirty rectangle hand their items to Paint_PaintItem in
// line order, then the outline walk goes over a line whose items left outlines pending.
#include <algorithm>

#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "layout/line_layout.h"
#include "paint/painter/item_paint.h"
#include "paint/painter/painter.h"

namespace {

// Inline boxes open at one time on a line that the outline walk keeps apart; deeper ones are handed
// over where they stand.
constexpr int32_t OUTLINE_OPEN_MAX = 32;

// BOX_EMBEDDED_FRAME is tested by itself; the other test relies on the box kinds being numbered so
// that BOX_IMAGE to BOX_PLUGIN holds replaced kinds alone.
bool IsReplaced(uint32_t kind) {
  return kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN);
}

// The position moves by the left and top amounts and the size takes both sides, so the far edges
// move too: x 10, width 100 with 5 left and 3 right becomes x 5, width 108, and the right edge
// goes from 110 to 113.
void GrowByOverflow(const PaintState* state, Rect* r) {
  r->x -= state->overflowLeft;
  r->y -= state->overflowTop;
  r->width += state->overflowLeft + state->overflowRight;
  r->height += state->overflowTop + state->overflowBottom;
  if (r->width < 0) r->width = 0;
}

int32_t ContainerWidth(const LineContainerBox* lines) { return std::max(lines->availableWidth, 0); }

// The flow box a piece of an inline box stands for.
ArenaHandle PieceFlow(LayoutContext* context, ArenaHandle piece) {
  switch (Box_GetKind(context, piece)) {
    case BOX_INLINE_START:
    case BOX_INLINE_END:
      return Box_As<InlineMarkBox>(context, piece)->flow;
    case BOX_INLINE_SPAN:
      return Box_As<InlineSpanBox>(context, piece)->flow;
    case BOX_INLINE_TAIL: {
      // A tail has no flow of its own and borrows that of its end mark; without an end mark the
      // answer is 0, as for a box that is no inline piece.
      const ArenaHandle end = Box_As<InlineTailBox>(context, piece)->endMark;
      return end != 0 ? Box_As<InlineMarkBox>(context, end)->flow : 0;
    }
    default:
      return 0;
  }
}

}  // namespace

// Keeps the origin in step with the walk: a block adds its offset when entered (phase nonzero) and
// takes it off when left. The offset of contentRoot is left out, because for an inline layer
// Paint_InitState already measures the origin at contentRoot itself.
void Paint_PaintLayerLines(LayoutContext* context, ArenaHandle contentRoot, ArenaHandle /*extra*/, const Rect* dirty,
                           PaintState* state) {
  if (contentRoot == 0) return;
  const int32_t startX = state->originX, startY = state->originY;
  TreeWalker walker;
  Tree_WalkBegin(&walker, contentRoot, 1);
  while (!Tree_WalkAtEnd(&walker, contentRoot, 0)) {
    ArenaHandle box = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, &context->boxes, &box, &phase);
    if (box == 0) break;
    const uint32_t kind = Box_GetKind(context, box);
    if (kind == BOX_BLOCK && box != contentRoot) {
      const BlockBox* block = Box_As<BlockBox>(context, box);
      state->originX += phase ? block->x : -block->x;
      state->originY += phase ? block->y : -block->y;
    } else if (kind == BOX_LINE_CONTAINER && phase) {
      // Phase 0 is the leaving phase, so the walk does not go down into the container;
      // Paint_PaintLines goes through its lines itself.
      walker.phase = 0;
      const LineContainerBox* lines = Box_As<LineContainerBox>(context, box);
      state->lineOriginX = state->originX + lines->x;
      state->lineOriginY = state->originY + lines->y;
      state->lineBox = box;
      state->lineBoxData = Box_Resolve(context, box);
      Paint_PaintLines(context, dirty, state);
    }
  }
  // The walk can break off inside a block, so the origin is put back from the saved values rather
  // than trusted to have balanced out.
  state->originX = startX;
  state->originY = startY;
}

// The container and its origin come from the state, so lineBox, lineOriginX and lineOriginY must
// be set before the call.
void Paint_PaintLines(LayoutContext* context, const Rect* dirty, PaintState* state) {
  const ArenaHandle container = state->lineBox;
  const LineContainerBox* lines = Box_As<LineContainerBox>(context, container);
  if (lines == nullptr || lines->lineList == 0) return;
  ArenaHandle line = Box_FirstChildOf(context, lines->lineList);
  if (line == 0) return;
  const int32_t width = ContainerWidth(lines);
  const int32_t height = lines->height;
  const uint32_t flags = static_cast<uint32_t>(lines->flags);
  // The state is shared by successive containers; a container without an outset record must not
  // inherit the overflow of the one before.
  state->overflowLeft = state->overflowRight = state->overflowTop = state->overflowBottom = 0;
  Rect area{state->lineOriginX, state->lineOriginY, width, height};
  // The outsets widen the test for the whole container, while the lines are later tested with the
  // ink amounts above and below, which are kept in the state for GrowByOverflow.
  if (lines->outsets != 0) {
    const LineOutsetRecord* outsets = Box_As<LineOutsetRecord>(context, lines->outsets);
    area.x -= outsets->left;
    area.y -= outsets->top;
    area.width += outsets->left + outsets->right;
    area.height += outsets->top + outsets->bottom;
    if (area.width < 0) area.width = 0;
    state->overflowLeft = outsets->left;
    state->overflowRight = outsets->right;
    state->overflowTop = outsets->inkAbove;
    state->overflowBottom = outsets->inkBelow;
  }
  // Skipped items do not keep the selection flags current, so every skip marks them stale for the
  // next text run to put right.
  if (!Gfx_RectIntersect(&area, dirty, nullptr)) {
    state->flags |= PAINT_SEL_STALE;
    return;
  }
  const ArenaHandle parent = Box_ParentOf(context, container);
  state->blockFlow = Box_GetKind(context, parent) == BOX_BLOCK ? Box_As<BlockBox>(context, parent)->flow : 0;
  // The ends gathered per line are the outermost pass's to free (an inline block's lines are
  // painted inside the pass of the line that holds it).
  const int32_t outermost = !state->lineEndsOn;
  state->lineEndsOn = 1;
  for (; line != 0; line = Box_NextOf(context, line)) {
    if (Box_GetKind(context, line) != BOX_LINE) continue;
    const LineBox* record = Box_As<LineBox>(context, line);
    // A line's y is relative to its container: origin 200, y 30 and height 18 cover 230 to 248
    // before the overflow is added.
    Rect r{state->lineOriginX, state->lineOriginY + record->y, width, record->height};
    GrowByOverflow(state, &r);
    if (!Gfx_RectIntersect(&r, dirty, nullptr)) {
      state->flags |= PAINT_SEL_STALE;
      continue;
    }
    state->line = line;
    state->lineData = Box_Resolve(context, line);
    // Cleared for each line, so that the test after the items sees just what this line left
    // pending.
    state->outlinesPending = 0;
    state->itemLayerMark = 0;
    const ArenaHandle first = static_cast<ArenaHandle>(record->layout5);
    const ArenaHandle last = static_cast<ArenaHandle>(record->layout6);
    // The first and last items bound the line. The check for the last one comes after painting, so
    // that item is included and the loop does not run on into what follows it.
    for (ArenaHandle item = first; item != 0; item = Line_NextInlineBox(context, item)) {
      Paint_PaintItem(context, state, item, dirty);
      if (item == last) break;
    }
    if (state->outlinesPending) Paint_PaintLineOutlines(context, dirty, state);
  }
  if (outermost) {
    if (state->lineEnds) Mem_Free(state->lineEnds);
    state->lineEnds = nullptr;
    state->lineEndsOn = state->lineEndsCount = state->lineEndsRoom = 0;
    state->lineEndsLine = 0;
  }
  if ((flags & PAINT_LINES_STALE_AFTER) != 0) state->flags |= PAINT_SEL_STALE;
}

// Goes over the line's items a second time in outline mode. Replaced items are handed over at
// once, inline pieces wait until their end mark, so inner outlines are drawn before outer ones:
// start A, start B, end B, end A gives B, then A. Pieces still open at the end of the line are
// handed over innermost first.
void Paint_PaintLineOutlines(LayoutContext* context, const Rect* dirty, PaintState* state) {
  const LineBox* record = Box_As<LineBox>(context, state->line);
  if (record == nullptr) return;
  const ArenaHandle first = static_cast<ArenaHandle>(record->layout5);
  const ArenaHandle last = static_cast<ArenaHandle>(record->layout6);
  state->flags |= PAINT_OUTLINE_MODE;
  ArenaHandle open[OUTLINE_OPEN_MAX];
  int32_t count = 0;
  auto handOver = [&](ArenaHandle box) { Paint_PaintItem(context, state, box, dirty); };
  for (ArenaHandle item = first; item != 0; item = Line_NextInlineBox(context, item)) {
    const uint32_t kind = Box_GetKind(context, item);
    if (IsReplaced(kind)) {
      handOver(item);
    } else if (kind == BOX_INLINE_START || kind == BOX_INLINE_TAIL || kind == BOX_INLINE_SPAN) {
      if (count < OUTLINE_OPEN_MAX) {
        open[count++] = item;
      } else {
        handOver(item);
      }
    } else if (kind == BOX_INLINE_END) {
      // Close the open boxes, innermost first, down to the one of this element.
      const ArenaHandle flow = PieceFlow(context, item);
      // With A and B open, an end mark of A finds index 0 and hands over B, then A. An end mark
      // whose flow is not among the open pieces leaves the search at -1 and closes nothing.
      int32_t at = count - 1;
      while (at >= 0 && PieceFlow(context, open[at]) != flow) --at;
      if (at >= 0) {
        while (count > at) handOver(open[--count]);
      }
    }
    if (item == last) break;
  }
  while (count > 0) handOver(open[--count]);
  // Left set, the mode would make the items of the next line draw outlines only.
  state->flags &= ~PAINT_OUTLINE_MODE;
}
