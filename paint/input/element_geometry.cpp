// Element geometry: boxes, text runs and subtrees gathered into document rectangles.
#include "paint/input/element_geometry.h"

#include <algorithm>

#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/style_group.h"
#include "markup/items/item_store.h"
#include "paint/painter/item_paint.h"
#include "paint/painter/painter.h"
#include "paint/view/view_record.h"

namespace {

// Block box flags below which the subtree walk does not descend.
constexpr int32_t BLOCK_OPAQUE_SUBTREE = 16 | 32;

// The range test needs BOX_IMAGE to BOX_PLUGIN to stay consecutive kinds, with no kind between
// them that is not replaced. The embedded frame is tested by itself.
bool IsReplaced(uint32_t kind) { return kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN); }

// Expects a kind that IsReplaced accepts: the default case reports whatever is not named above it
// as GEOM_EMBED.
uint32_t ReplacedBit(uint32_t kind) {
  switch (kind) {
    case BOX_EMBEDDED_FRAME: return GEOM_SUBFRAME;
    case BOX_IMAGE: return GEOM_IMAGE;
    case BOX_CANVAS: return GEOM_CANVAS;
    case BOX_FORM_CONTROL: return GEOM_CONTROL;
    default: return GEOM_EMBED;
  }
}

// Without a list this succeeds at once, so callers need not ask whether one was requested. An
// empty list starts at 4 rectangles and then doubles to 8, 16 and so on.
int32_t Append(GeometryResult* result, const Rect& r) {
  GeometryRectList* list = result->list;
  if (list == nullptr) return 0;
  if (list->count == list->capacity) {
    const int32_t capacity = list->capacity > 0 ? list->capacity * 2 : 4;
    void* grown = Mem_Realloc(list->rects, capacity * static_cast<int32_t>(sizeof(Rect)));
    // The list is changed after a successful growth, so on -6 it still holds its old array, count
    // and capacity and can be freed as usual.
    if (grown == nullptr) return -6;
    list->rects = static_cast<Rect*>(grown);
    list->capacity = capacity;
  }
  list->rects[list->count++] = r;
  return 0;
}

void Union(GeometryResult* result, const Rect& r) { Gfx_RectUnion(&result->rect, &r, &result->rect); }

// The first caller wins, so the order in which boxes are added decides the value.
void FirstX(GeometryResult* result, int32_t x) {
  if (result->firstX == GEOM_NO_FIRST_X) result->firstX = x;
}

// Starts from the largest int32_t, so the first smaller bottom replaces it. The sum comes in as 64
// bits: a bottom past the 32-bit range then compares as too large instead of wrapping to a
// negative one.
void LineBottom(GeometryResult* result, int64_t bottom) {
  if (bottom < result->firstLineBottom) result->firstLineBottom = static_cast<int32_t>(bottom);
}

// Tests the right and bottom edges alone. A box at x -50 with width 50 ends at 0 and is off; with
// width 51 it ends at 1 and stays. Boxes far to the right or below are not rejected.
bool OffDocument(const Rect& r) { return r.x + r.width < 1 || r.y + r.height < 1; }

int32_t ImageOutlineWidth(LayoutContext* layout) {
  const ViewFrameOps* ops = View_GetFrameOps();
  ViewFocusOutlines outlines{};
  // Without a host or a frame the outlines stay zero, and an outline of 0 cannot mark an image as
  // too small.
  if (ops != nullptr && ops->focusOutlines != nullptr && layout->frame != nullptr)
    ops->focusOutlines(layout->frame, &outlines);
  return outlines.imageWidth;
}

// One part of an opening inline piece's box at the piece's position.
int32_t AddInlinePart(LayoutContext* layout, ArenaHandle mark, const Rect& part, GeometryResult* result,
                      int32_t visibleOnly) {
  int32_t x = 0, y = 0;
  // The part already contains its mark's own x and y, so this position is the origin those are
  // measured from, not the mark's corner.
  const int32_t where = Box_GetDocPosition(layout, mark, &x, &y);
  Rect r = part;
  Gfx_RectOffset(&r, x, y);
  // A relatively positioned inline element (or one around it) moves its box from its line.
  Box_OffsetByInlineRelative(layout, Box_As<InlineMarkBox>(layout, mark)->flow, &r);
  // Set before the visibility test, so a piece that is then left out still reports that it is
  // fixed.
  if ((where & BOX_POS_IN_FIXED) != 0) result->flags |= GEOM_FIXED;
  if (visibleOnly && OffDocument(r)) return 0;
  Union(result, r);
  LineBottom(result, int64_t{r.y} + r.height);
  FirstX(result, r.x);
  // The union takes inline pieces in any case, but the list takes them on request. Other box kinds
  // are listed without that bit.
  return (result->flags & GEOM_INLINE_PIECES) != 0 ? Append(result, r) : 0;
}

}  // namespace

void Inp_FreeRectList(GeometryRectList* list) {
  // The record is zeroed after the free, so a second call finds a null pointer and does nothing,
  // and the list can be filled again from capacity 0.
  if (list->rects != nullptr) Mem_Free(list->rects);
  *list = GeometryRectList{};
}

void Inp_InitHitResult(GeometryResult* result, uint32_t requestBits) {
  // Result bits passed in by mistake are masked off, so the kind and fixed bits start clear.
  result->flags = requestBits & GEOM_REQUEST_BITS;
  result->firstX = GEOM_NO_FIRST_X;
  result->firstLineBottom = GEOM_NO_LINE_BOTTOM;
  result->rect = {};
  // A caller that wants the rectangles listed has to attach its list after this call.
  result->list = nullptr;
}

ArenaHandle Inp_GetGeometryBox(LayoutContext* layout, ArenaHandle node) {
  if (node == 0) return 0;
  switch (Box_GetKind(layout, node)) {
    case BOX_ELEMENT: {
      const ElementNodeBox* element = Box_As<ElementNodeBox>(layout, node);
      ArenaHandle box = element->principalBox;
      if (box == 0) return 0;
      if (Box_GetKind(layout, box) == BOX_BLOCK) {
        // A scrolling element is bound to its inner block; its border box is the block around the scroll box.
        if (element->formatKind >= 41 && element->formatKind <= 48) box = Box_ScrollHolderOf(layout, box);
        return box;
      }
      // An inline element's principal box is a flow. It has a geometry box of its own when the
      // flow holds replaced content; otherwise the answer is 0 and Inp_HitTestBoxes walks the
      // subtree instead.
      if (Box_GetKind(layout, box) == BOX_FLOW) {
        const ArenaHandle replaced = Box_As<FlowBox>(layout, box)->inlineBox;
        if (replaced != 0 && IsReplaced(Box_GetKind(layout, replaced))) return replaced;
      }
      return 0;
    }
    case BOX_TEXT_NODE:
      return Box_As<TextNodeBox>(layout, node)->holder;
    default:
      return 0;
  }
}

// Runs are united relative to the holder and moved to the document once at the end. With the
// holder at (100, 200) and runs 50x16 at (10, 0) and 30x20 at (0, 16), the union is 60x36 at (100,
// 200), firstX is 110 and the first line's bottom is 216.
int32_t Inp_AddTextGeometry(LayoutContext* layout, ArenaHandle holder, GeometryResult* result, int32_t visibleOnly) {
  Rect local{};
  int32_t status = 0;
  int32_t firstRunX = GEOM_NO_FIRST_X;
  int32_t lineHeight = 0;
  int32_t hx = 0, hy = 0;
  const int32_t where = Box_GetDocPosition(layout, holder, &hx, &hy);
  // The text moves with the relatively positioned inline elements around it.
  int32_t rx = 0, ry = 0;
  Box_SumInlineRelativeOffsets(layout, holder, &rx, &ry);
  hx += rx;
  hy += ry;
  for (ArenaHandle run = Box_FirstChildOf(layout, holder); run != 0; run = Box_NextOf(layout, run)) {
    const uint32_t kind = Box_GetKind(layout, run);
    if (kind != BOX_TEXT_RUN && kind != BOX_TEXT_RUN_TRANSFORMED) continue;
    const TextRunBox* r = Box_As<TextRunBox>(layout, run);
    // The loop is left rather than the function, so runs placed before this one still reach the
    // result while -2 tells the caller that it is incomplete.
    if (r->y == BOX_UNPLACED) {
      status = -2;
      break;
    }
    // Empty runs are passed over before the first run is chosen, so they supply neither the left
    // edge nor the line height.
    if (r->length <= 0 || r->width <= 0 || r->height <= 0) continue;
    const Rect rect{r->x, r->y, r->width, r->height};
    if (firstRunX == GEOM_NO_FIRST_X) {
      firstRunX = r->x;
      lineHeight = r->height;
    }
    Gfx_RectUnion(&local, &rect, &local);
    Rect doc = rect;
    Gfx_RectOffset(&doc, hx, hy);
    // The list gets the runs one by one in document coordinates, while the result's union takes
    // them together below. Running out of memory returns before that union is touched.
    if (Append(result, doc) != 0) return -6;
  }
  Gfx_RectOffset(&local, hx, hy);
  if ((where & BOX_POS_IN_FIXED) != 0) result->flags |= GEOM_FIXED;
  if (visibleOnly && OffDocument(local)) return status;
  if (Gfx_RectIsEmpty(&local)) return status;
  Union(result, local);
  if (firstRunX != GEOM_NO_FIRST_X) FirstX(result, firstRunX + hx);
  // The top of all the runs plus the first run's height gives the bottom of the first line, not of
  // the whole text.
  LineBottom(result, int64_t{local.y} + lineHeight);
  return status;
}

// Dispatches on the box kind. Kinds without geometry here, and a box of 0, add nothing and count
// as success, so the subtree walk can pass in whatever Inp_GetGeometryBox returned.
int32_t Inp_AddBoxGeometry(LayoutContext* layout, ArenaHandle box, GeometryResult* result, int32_t visibleOnly) {
  if (box == 0) return 0;
  const uint32_t kind = Box_GetKind(layout, box);
  if (kind == BOX_BLOCK) {
    const BlockBox* block = Box_As<BlockBox>(layout, box);
    if (block->y == BOX_UNPLACED) return -2;
    // For a block the document position is its own corner, so the rectangle starts at 0, 0. A
    // replaced box further down has to add its own x and y.
    Rect r{0, 0, block->width, block->height};
    int32_t x = 0, y = 0;
    if ((Box_GetDocPosition(layout, box, &x, &y) & BOX_POS_IN_FIXED) != 0) result->flags |= GEOM_FIXED;
    Gfx_RectOffset(&r, x, y);
    if (visibleOnly && OffDocument(r)) return 0;
    if (Gfx_RectIsEmpty(&r)) return 0;
    Union(result, r);
    LineBottom(result, int64_t{r.y} + r.height);
    FirstX(result, r.x);
    return Append(result, r);
  }
  if (kind == BOX_TEXT_HOLDER || kind == BOX_TEXT_HOLDER_TRANSFORMED)
    return Inp_AddTextGeometry(layout, box, result, visibleOnly);
  if (IsReplaced(kind)) {
    // Recorded before the placement and size tests, so the result tells of replaced content even
    // when it has no rectangle yet.
    result->flags |= ReplacedBit(kind);
    const ReplacedBox* r = Box_As<ReplacedBox>(layout, box);
    if (r->y == BOX_UNPLACED) return -2;
    if (r->contentWidth <= 0 || r->contentHeight <= 0) return 0;
    int32_t x = 0, y = 0;
    if ((Box_GetDocPosition(layout, box, &x, &y) & BOX_POS_IN_FIXED) != 0) result->flags |= GEOM_FIXED;
    int32_t rx = 0, ry = 0;
    Box_SumInlineRelativeOffsets(layout, box, &rx, &ry);
    x += rx;
    y += ry;
    r = Box_As<ReplacedBox>(layout, box);
    Rect rect{x + r->x, y + r->y, r->width, r->height};
    // With a position of 100, a box x of 5 and a contentX of 3, the outer rectangle starts at 105
    // and the content at 108. The union and line values use the outer one; the content box goes to
    // the list when GEOM_CONTENT_BOXES is set.
    Rect content{x + r->x + r->contentX, y + r->y + r->contentY, r->contentWidth, r->contentHeight};
    if (kind == BOX_IMAGE) {
      // The outline takes its width on both sides: at width 3 an image needs 6 pixels each way, so
      // one with a content width of 5 is flagged and one of 6 by 6 is not.
      const int64_t outline = 2 * int64_t{ImageOutlineWidth(layout)};
      if (outline > r->contentWidth || outline > r->contentHeight) result->flags |= GEOM_IMAGE_TOO_SMALL;
    }
    // Stricter than OffDocument: a replaced box that starts left of or above the document origin
    // is left out even if part of it reaches onto the document.
    if (visibleOnly && (rect.x < 0 || rect.y < 0)) return 0;
    Union(result, rect);
    LineBottom(result, int64_t{rect.y} + rect.height);
    FirstX(result, rect.x);
    return Append(result, (result->flags & GEOM_CONTENT_BOXES) != 0 ? content : rect);
  }
  if (kind == BOX_INLINE_START) {
    const InlineMarkBox* start = Box_As<InlineMarkBox>(layout, box);
    // In an opening mark word6 holds the handle of the closing mark; in the closing mark it holds
    // the x where that mark's line piece begins.
    const ArenaHandle endMark = static_cast<ArenaHandle>(start->word6);
    const InlineMarkBox* end =
        endMark != 0 && Box_GetKind(layout, endMark) == BOX_INLINE_END ? Box_As<InlineMarkBox>(layout, endMark) : nullptr;
    // Both marks are checked before anything is added, so an element with one end not laid out
    // leaves the result untouched.
    if (start->y == BOX_UNPLACED || (end != nullptr && end->y == BOX_UNPLACED)) return -2;
    // The opening piece runs from x to endX when that is set, otherwise over the mark's own width.
    // With x 20 and endX 80 it is 60 wide.
    const Rect first{start->x, start->y,
                     (start->endX != PAINT_INLINE_END_UNSET ? start->endX : start->x + start->width) - start->x,
                     start->height};
    // The closing piece lies on a later line: its part of that line comes first.
    if (end != nullptr && end->word6 != PAINT_INLINE_END_UNSET && end->y != start->y) {
      const Rect last{end->word6, end->y, end->x + end->width - end->word6, end->height};
      // Adding this part first lets its left edge become firstX if none is set yet, so swapping
      // the two calls would change the reported point.
      const int32_t status = AddInlinePart(layout, endMark, last, result, visibleOnly);
      if (status != 0) return status;
    }
    return AddInlinePart(layout, box, first, result, visibleOnly);
  }
  return 0;
}

// Walks the subtree and adds the geometry box of each node, leaving out boxes off the document. It
// stops at the first error, and what was gathered until then stays in the result.
int32_t Inp_AddSubtreeGeometry(LayoutContext* layout, ArenaHandle node, int32_t includeSelf, GeometryResult* result) {
  if (node == 0) return 0;
  TreeWalker walker;
  Tree_WalkBegin(&walker, node, 1);
  while (!Tree_WalkAtEnd(&walker, node, 0)) {
    ArenaHandle at = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, &layout->boxes, &at, &phase);
    if (at == 0) break;
    // Visits with phase 0 are skipped, so a node's box is not added again on the way back up.
    if (!phase || (at == node && !includeSelf)) continue;
    const ArenaHandle box = Inp_GetGeometryBox(layout, at);
    const int32_t status = Inp_AddBoxGeometry(layout, box, result, 1);
    if (status != 0) return status;
    // Clearing the walker's phase keeps it out of this block's children. The starting node is
    // exempt, so asking for an opaque block still gathers its content.
    if (box != 0 && Box_GetKind(layout, box) == BOX_BLOCK &&
        (Box_As<BlockBox>(layout, box)->flags & BLOCK_OPAQUE_SUBTREE) != 0 && at != node)
      walker.phase = 0;
  }
  return 0;
}

int32_t Inp_GetNodeGeometry(LayoutContext* layout, ArenaHandle node, Rect* rect, int32_t* firstX,
                            int32_t* firstLineBottom, int32_t* fixed, int32_t includeSelf) {
  GeometryResult result;
  Inp_InitHitResult(&result, GEOM_CONTENT_BOXES);
  const int32_t status = Inp_AddSubtreeGeometry(layout, node, includeSelf, &result);
  // Drops the partial union left by a failed walk, so callers read the empty values together with
  // the return of 0.
  if (status != 0) Inp_InitHitResult(&result, GEOM_CONTENT_BOXES);
  if (rect != nullptr) *rect = result.rect;
  if (firstX != nullptr) *firstX = result.firstX;
  if (firstLineBottom != nullptr) *firstLineBottom = result.firstLineBottom;
  // This hands out the bit itself, 32 rather than 1, so compare it with zero.
  if (fixed != nullptr) *fixed = static_cast<int32_t>(result.flags & GEOM_FIXED);
  return status == 0 ? 1 : 0;
}

int32_t Inp_GetSingleBoxRect(LayoutContext* layout, ArenaHandle box, Rect* out) {
  GeometryResult result;
  Inp_InitHitResult(&result, GEOM_CONTENT_BOXES);
  *out = {};
  // Boxes off the document count here. A box of 0 adds nothing and is caught by the empty test.
  if (Inp_AddBoxGeometry(layout, box, &result, 0) != 0 || Gfx_RectIsEmpty(&result.rect)) return 0;
  *out = result.rect;
  return 1;
}

// With w 2, a 1000x1000 rectangle at 0, 0 and a 200x200 clip at 100, 100, left is 98 and right is
// 302, which gives 204x204 at 98, 98. The edges are computed in 64 bits so that sums near the
// int32_t limits do not wrap.
void Inp_ClampOutlineRect(LayoutContext* /*layout*/, const Rect* rect, int32_t w, const Rect* clip, Rect* out) {
  const int64_t right = int64_t{rect->x} + rect->width, bottom = int64_t{rect->y} + rect->height;
  const int64_t clipRight = int64_t{clip->x} + clip->width, clipBottom = int64_t{clip->y} + clip->height;
  // Capping at right - w keeps a strip of 2w when the clip starts near or past the right edge:
  // with right 1000, w 2 and clip x 999, left becomes 996. The outer max stops it from leaving the
  // rectangle.
  const int64_t left = std::max<int64_t>(rect->x, std::min<int64_t>(right - w, clip->x) - w);
  const int64_t top = std::max<int64_t>(rect->y, std::min<int64_t>(bottom - w, clip->y) - w);
  const int64_t r = std::min<int64_t>(right, std::max<int64_t>(clipRight, int64_t{rect->x} + w) + w);
  const int64_t b = std::min<int64_t>(bottom, std::max<int64_t>(clipBottom, int64_t{rect->y} + w) + w);
  out->x = static_cast<int32_t>(left);
  out->y = static_cast<int32_t>(top);
  out->width = static_cast<int32_t>(std::max<int64_t>(0, r - left));
  out->height = static_cast<int32_t>(std::max<int64_t>(0, b - top));
}

void Inp_AddClippedBoxRect(LayoutContext* layout, ArenaHandle box, int32_t width, Rect* rect, Rect* unionRect) {
  int32_t x = 0, y = 0;
  Rect clip{};
  const bool clipped = Box_GetDocPositionClip(layout, box, &x, &y, &clip) != 0;
  Gfx_RectOffset(rect, x, y);
  if (clipped) {
    Rect cut{};
    // A rectangle that misses the clip leaves the union alone, but the caller's rect has already
    // been moved to document coordinates.
    if (!Gfx_RectIntersect(rect, &clip, &cut)) return;
    // For an outline the plain intersection just decides whether the box counts. The clamped
    // rectangle, which may reach width beyond the clip, replaces it.
    if (width > 0) {
      Inp_ClampOutlineRect(layout, rect, width, &clip, &cut);
    }
    *rect = cut;
  }
  Gfx_RectUnion(unionRect, rect, unionRect);
}

void Inp_GetSubtreeBounds(LayoutContext* layout, ArenaHandle node, Rect* out) {
  *out = {};
  if (node == 0) return;
  GeometryResult result;
  Inp_InitHitResult(&result, 0);
  TreeWalker walker;
  Tree_WalkBegin(&walker, node, 1);
  while (!Tree_WalkAtEnd(&walker, node, 0)) {
    ArenaHandle at = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, &layout->boxes, &at, &phase);
    if (at == 0) break;
    if (!phase) continue;
    const uint32_t kind = Box_GetKind(layout, at);
    if (kind == BOX_TEXT_NODE) {
      const ArenaHandle holder = Box_As<TextNodeBox>(layout, at)->holder;
      // The status is not needed: runs placed before an unplaced one still widen the bounds.
      if (holder != 0) Inp_AddTextGeometry(layout, holder, &result, 0);
      continue;
    }
    if (kind != BOX_ELEMENT) continue;
    const ElementNodeBox* element = Box_As<ElementNodeBox>(layout, at);
    ArenaHandle box = element->principalBox;
    if (box == 0 || Box_GetKind(layout, box) != BOX_BLOCK) continue;  // passed through to its content
    if (element->formatKind >= 41 && element->formatKind <= 48) {
      box = Box_ScrollHolderOf(layout, box);
      // A scrolling element without an outer block adds nothing, and its content is skipped too.
      if (box == 0 || Box_GetKind(layout, box) != BOX_BLOCK) {
        walker.phase = 0;
        continue;
      }
    }
    const BlockBox* block = Box_As<BlockBox>(layout, box);
    Rect r{0, 0, block->width, block->height};
    // Outsets grow the box on all sides: 100x50 with left 5, right 10, top 2 and bottom 3 becomes
    // 115x55 starting at -5, -2.
    if (block->outsets != 0) {
      const OutsetRecord* o = Box_As<OutsetRecord>(layout, block->outsets);
      r.x -= o->left;
      r.y -= o->top;
      r.width += o->left + o->right;
      r.height += o->top + o->bottom;
    }
    int32_t x = 0, y = 0;
    Box_GetDocPosition(layout, box, &x, &y);
    Gfx_RectOffset(&r, x, y);
    Union(&result, r);
    walker.phase = 0;  // a block stands for its subtree
  }
  *out = result.rect;
}

int32_t Inp_GetBoxVisibleRect(LayoutContext* layout, ArenaHandle box, Rect* rect) {
  if (box == 0 || !IsReplaced(Box_GetKind(layout, box))) return 0;
  const ReplacedBox* r = Box_As<ReplacedBox>(layout, box);
  const ArenaHandle flow = r->flow;
  // The visibility style is looked up when the flow has a decoration group; without one the box
  // counts as visible.
  if (flow != 0 && Box_GetKind(layout, flow) == BOX_FLOW && Box_As<FlowBox>(layout, flow)->inlineDecoGroup != 0) {
    const StyleGroup* deco = Box_GetInlineDecoStyle(layout, flow);
    if (deco != nullptr && deco->data[SGRP_INLINE_VISIBILITY] != PAINT_VISIBLE) return 0;
  }
  r = Box_As<ReplacedBox>(layout, box);
  int32_t x = 0, y = 0;
  Box_GetDocPosition(layout, box, &x, &y);
  const Rect content{x + r->x + r->contentX, y + r->y + r->contentY, r->contentWidth, r->contentHeight};
  Rect cut{};
  // The caller's rectangle is replaced on success and keeps its value when nothing overlaps.
  if (!Gfx_RectIntersect(&content, rect, &cut)) return 0;
  *rect = cut;
  return 1;
}

int32_t Inp_HitTestBoxes(GeometryResult* result, LayoutContext* layout, ArenaHandle node, int32_t subtree,
                         uint32_t* report) {
  Inp_InitHitResult(result, GEOM_CONTENT_BOXES);
  *report = 0;
  if (layout == nullptr || !layout->treeReady || node == 0) return -2;
  // An element with no box of its own, such as a plain inline one, falls through to the subtree
  // walk below. That walk leaves out off-document boxes, while the single-box path includes them.
  const ArenaHandle box = subtree ? 0 : Inp_GetGeometryBox(layout, node);
  const int32_t status =
      box != 0 ? Inp_AddBoxGeometry(layout, box, result, 0) : Inp_AddSubtreeGeometry(layout, node, 1, result);
  if (status != 0) return status;
  if ((result->flags & GEOM_FIXED) != 0) *report |= BOX_REPORT_FIXED;
  return 0;
}
