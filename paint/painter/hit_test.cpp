// Box at a point: the paint order reversed over layers, floats, content walks and lines.
#include "paint/painter/hit_test.h"

#include <algorithm>

#include "foundation/containers/tree.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "layout/line_layout.h"
#include "layout/render_items.h"
#include "layout/style_group.h"
#include "paint/painter/item_paint.h"
#include "paint/painter/painter.h"
#include "paint/view/view_record.h"

namespace {

// Half-open test: with x 10 and width 5, the points 10 to 14 are inside and 15 is not, so boxes
// that touch never both claim a point. The sums are made in 64 bits so that a box near the top of
// the int32 range does not wrap. A zero or negative size holds nothing.
bool Holds(const Rect& r, int32_t x, int32_t y) {
  return r.width > 0 && r.height > 0 && x >= r.x && y >= r.y && static_cast<int64_t>(x) < int64_t{r.x} + r.width &&
         static_cast<int64_t>(y) < int64_t{r.y} + r.height;
}

// The next step goes past the box: its leaving step is not reported, so a skipped box's offset is
// never added.
void SkipSubtree(TreeWalker* walker) { walker->phase = 0; }


// A block with no decoration group, or whose group cannot be had, counts as visible; CellVisible
// takes the opposite default.
bool BlockVisible(LayoutContext* context, ArenaHandle box, const BlockBox* block) {
  if (block->decoGroup == 0) return true;
  const StyleGroup* deco = Box_GetDecoStyle(context, box);
  return deco == nullptr || deco->data[SGRP_VISIBILITY] == PAINT_VISIBLE;
}

// The block's content box at (x, y): its border box shrunk by its borders and padding.
void ContentBox(LayoutContext* context, ArenaHandle box, const BlockBox* block, int32_t x, int32_t y, Rect* out) {
  *out = {x, y, block->width, block->height};
  // Without a box group there are no borders or padding to take off, so the border box is the
  // answer.
  if (block->boxGroup == 0) return;
  const StyleGroup* sizes = Box_GetBlockStyle(context, box);
  // Each set of four sides lies in the order top, right, bottom, left from its TOP index.
  const int32_t top = sizes->data[SGRP_BORDER_TOP] + sizes->data[SGRP_PADDING_TOP];
  const int32_t right = sizes->data[SGRP_BORDER_TOP + 1] + sizes->data[SGRP_PADDING_TOP + 1];
  const int32_t bottom = sizes->data[SGRP_BORDER_TOP + 2] + sizes->data[SGRP_PADDING_TOP + 2];
  const int32_t left = sizes->data[SGRP_BORDER_TOP + 3] + sizes->data[SGRP_PADDING_TOP + 3];
  out->x += left;
  out->y += top;
  // Borders and padding wider than the block give an empty size, not a negative one: width 10 with
  // left 8 and right 6 becomes 0. The corner has still moved by the full left and top.
  out->width = std::max(0, out->width - left - right);
  out->height = std::max(0, out->height - top - bottom);
}

// A wrapper keeps its x shift in layout4 and its y shift in layout5. The content walk adds them on
// entering and must subtract the same pair on leaving.
void WrapperOffset(const WrapperBox* wrapper, int32_t* dx, int32_t* dy) {
  *dx = wrapper->layout4;
  *dy = wrapper->layout5;
}

// Only the borders come off, so the result is the padding box that a clipping cell's content is
// held to. Sizes are not clamped here; borders wider than the cell leave a negative size, which
// Holds refuses.
void CellPadding(LayoutContext* context, ArenaHandle cell, const CellBox* c, int32_t ox, int32_t oy, Rect* out) {
  *out = {ox + c->x, oy + c->y, c->width, c->height};
  const StyleGroup* group = Box_GetTableStyle(context, cell);
  if (group == nullptr) return;
  const int32_t top = group->data[SGRP_CELL_BORDER_TOP], right = group->data[SGRP_CELL_BORDER_TOP + 1];
  const int32_t bottom = group->data[SGRP_CELL_BORDER_TOP + 2], left = group->data[SGRP_CELL_BORDER_TOP + 3];
  out->x += left;
  out->y += top;
  out->width -= left + right;
  out->height -= top + bottom;
}

// A cell without a decoration style does not count as visible, so it cannot answer for a point
// itself, though its content still can.
bool CellVisible(LayoutContext* context, ArenaHandle cell) {
  const StyleGroup* deco = Box_GetCellDecoStyle(context, cell);
  return deco != nullptr && deco->data[SGRP_CELL_VISIBILITY] == PAINT_VISIBLE;
}

// The walk leaves the row group of a cell that ends it, as the paint walk does.
void LeaveRowGroup(LayoutContext* context, TreeWalker* walker, ArenaHandle cell, PaintState* state) {
  Paint_LeaveRowGroup(context, walker, cell, &state->originX, &state->originY);
}

// The layer's content box (the wrapper of kinds 3 and 4) and content root, and the extra box of
// an inline layer, as the paint pass finds them.
bool LayerRoots(LayoutContext* context, ArenaHandle layer, uint32_t kind, ArenaHandle* contentBox,
                ArenaHandle* contentRoot, ArenaHandle* extra) {
  // For positioned and float layers the link is a wrapper and the content root is that wrapper's
  // first child; for the other kinds the link is the content root itself. The content root can
  // come back as 0 even when the result is true, so callers test it separately.
  const LayerBox* box = Box_As<LayerBox>(context, layer);
  *contentBox = *contentRoot = *extra = 0;
  if (kind == BOX_LAYER_POSITIONED || kind == BOX_LAYER_FLOAT) {
    *contentBox = box->link;
    if (*contentBox == 0) return false;
    *contentRoot = Box_FirstChildOf(context, *contentBox);
  } else {
    *contentRoot = box->link;
    if (kind == BOX_LAYER_INLINE) *extra = box->flow;
  }
  return true;
}

// The content box can sit among the layer's children, so it is ruled out by handle before the kind
// is looked at.
bool IsChildLayer(LayoutContext* context, ArenaHandle child, ArenaHandle contentBox) {
  return child != contentBox && Paint_IsLayerKind(Box_GetKind(context, child));
}

}  // namespace

// Gives the block's shift from its parent's origin, with the relative offset included. The walk
// calls it on both entering and leaving, so the two steps cancel out.
void Hit_BlockOffset(LayoutContext* context, ArenaHandle box, const BlockBox* block, int32_t* dx, int32_t* dy) {
  *dx = block->x;
  *dy = block->y;
  if ((block->flags & PAINT_BLOCK_RELATIVE) != 0 && block->boxGroup != 0) {
    const StyleGroup* sizes = Box_GetBlockStyle(context, box);
    *dx += sizes->data[SGRP_RELATIVE_X];
    *dy += sizes->data[SGRP_RELATIVE_Y];
  }
}

// The area the block and its overflowing content can cover: the border box grown by the outsets.
// At x 20 with width 100, a left outset of 5 and a right one of 10 give x 15 and width 115. The x
// and y passed in must already include the block's own offset.
void Hit_BlockReach(LayoutContext* context, ArenaHandle box, int32_t x, int32_t y, Rect* out) {
  const BlockBox* block = Box_As<BlockBox>(context, box);
  *out = {x, y, block->width, block->height};
  // With no outsets recorded, the reach is just the border box.
  if (block->outsets == 0) return;
  const OutsetRecord* o = Box_As<OutsetRecord>(context, block->outsets);
  if (o == nullptr) return;
  out->x -= o->left;
  out->y -= o->top;
  out->width += o->left + o->right;
  out->height += o->top + o->bottom;
}

// Prepares the state for the walks over a layer and returns 1 when its clip lets the point
// through. It must run before them, since they start from the origin and layer mark set here.
int32_t Hit_TestLayerClip(LayoutContext* context, ArenaHandle contentRoot, int32_t rootFlag, ArenaHandle layerMark,
                          int32_t x, int32_t y, PaintState* state) {
  state->layerMark = layerMark;
  state->layerRoot = rootFlag && layerMark == 0 ? contentRoot : 0;
  // The origin has to match what the walk adds later. A block layer's walk adds the root block's
  // offset itself, so it starts from the parent's position; in the other cases the walk adds
  // nothing for its root, so the root's own position is used.
  const ArenaHandle origin = rootFlag && layerMark == 0 ? Box_ParentOf(context, contentRoot) : contentRoot;
  Rect clip{};
  int32_t ox = 0, oy = 0;
  const bool clipped = Box_GetDocPositionClip(context, origin, &ox, &oy, &clip) != 0;
  state->originX = ox;
  state->originY = oy;
  return !clipped || Holds(clip, x, y) ? 1 : 0;
}

// Builds the item's rectangle relative to its line container, moves it by the line origin and any
// relative offsets, then tests the point. Callers must have set lineOriginX, lineOriginY and
// layerMark. A kind not listed here cannot be hit.
int32_t Hit_TestLineItem(LayoutContext* context, PaintState* state, ArenaHandle item, int32_t x, int32_t y,
                         Rect* out) {
  const uint32_t kind = Box_GetKind(context, item);
  ArenaHandle flow = 0;
  Rect r{};
  switch (kind) {
    case BOX_EMBEDDED_FRAME:
    case BOX_IMAGE:
    case BOX_CANVAS:
    case BOX_FORM_CONTROL:
    case BOX_PLUGIN: {
      const ReplacedBox* box = Box_As<ReplacedBox>(context, item);
      r = {box->x, box->y, box->width, box->height};
      flow = box->flow;
      break;
    }
    case BOX_INLINE_START: {
      const InlineMarkBox* m = Box_As<InlineMarkBox>(context, item);
      // Once the end is known the width runs up to it: x 10 and endX 50 give 40. Until then the
      // mark's own width stands.
      r = {m->x, m->y, m->endX != PAINT_INLINE_END_UNSET ? m->endX - m->x : m->width, m->height};
      flow = m->flow;
      break;
    }
    case BOX_INLINE_TAIL: {
      const ArenaHandle end = Box_As<InlineTailBox>(context, item)->endMark;
      if (end == 0) return 0;
      const InlineMarkBox* m = Box_As<InlineMarkBox>(context, end);
      // The tail runs from word6 to the right edge of its end mark: word6 0, x 30 and width 5 give
      // a width of 35.
      r = {m->word6, m->y, m->x + m->width - m->word6, m->height};
      flow = m->flow;
      break;
    }
    case BOX_INLINE_SPAN: {
      const InlineSpanBox* s = Box_As<InlineSpanBox>(context, item);
      // A span has only vertical measures of its own and takes its horizontal extent from the line
      // it refers to. Without such a line the width is 0, which Holds refuses.
      r = {0, s->y, 0, s->height};
      if (s->reference != 0 && Box_GetKind(context, s->reference) == BOX_LINE) {
        const LineBox* line = Box_As<LineBox>(context, s->reference);
        r.x = line->x;
        r.width = line->width;
      }
      flow = s->flow;
      break;
    }
    case BOX_TEXT_RUN:
    case BOX_TEXT_RUN_TRANSFORMED: {
      const TextRunBox* run = Box_As<TextRunBox>(context, item);
      r = {run->x, run->y, run->width, run->height};
      const ArenaHandle holder = Box_ParentOf(context, item);
      // A text run has no flow of its own and borrows its holder's. With no holder the flow is 0,
      // which later gives layer mark 0.
      flow = Box_IsTextHolder(context, holder) ? Box_As<TextHolderBox>(context, holder)->flow : 0;
      break;
    }
    default:
      return 0;
  }
  // The item belongs to the layer being searched only when its flow's layer mark is the layer's.
  const FlowBox* f = flow != 0 && Box_GetKind(context, flow) == BOX_FLOW ? Box_As<FlowBox>(context, flow) : nullptr;
  // No flow means mark 0, so such an item can be found in a block, positioned or float layer but
  // not in an inline one, whose mark is its own handle.
  const ArenaHandle mark = f != nullptr ? f->layer : 0;
  if (mark != state->layerMark) return 0;
  if (f != nullptr && f->inlineDecoGroup != 0) {
    const StyleGroup* deco = Box_GetInlineDecoStyle(context, flow);
    // A hidden item is passed over, so whatever lies behind it can still answer.
    if (deco != nullptr && deco->data[SGRP_INLINE_VISIBILITY] != PAINT_VISIBLE) return 0;
  }
  r.x += state->lineOriginX;
  r.y += state->lineOriginY;
  // Where the relative offsets of the inline elements around it moved it when painted.
  if (flow != 0) Box_OffsetByInlineRelative(context, flow, &r);
  if (!Holds(r, x, y)) return 0;
  // The state is filled only on a hit, so the item, flow and rectangle in it describe the item
  // that holds the point.
  state->item = item;
  state->flow = flow;
  state->itemX = r.x, state->itemY = r.y, state->itemW = r.width, state->itemH = r.height;
  if (out != nullptr) *out = r;
  return 1;
}

// Tries the lines from last to first and the items in each from last to first, so what is painted
// later wins. The caller sets lineBox and the line origin beforehand.
ArenaHandle Hit_TestLines(LayoutContext* context, PaintState* state, int32_t x, int32_t y, Rect* out) {
  const LineContainerBox* lines = Box_As<LineContainerBox>(context, state->lineBox);
  if (lines == nullptr || lines->lineList == 0) return 0;
  for (ArenaHandle line = Box_LastChildOf(context, lines->lineList); line != 0; line = Box_PrevOf(context, line)) {
    if (Box_GetKind(context, line) != BOX_LINE) continue;
    const LineBox* record = Box_As<LineBox>(context, line);
    state->line = line;
    // The line's first and last items are kept as handles in layout5 and layout6. A last item of 0
    // means there is nothing to try on this line.
    const ArenaHandle first = static_cast<ArenaHandle>(record->layout5);
    const ArenaHandle last = static_cast<ArenaHandle>(record->layout6);
    for (ArenaHandle item = last; item != 0; item = Line_PrevInlineBox(context, item)) {
      if (Hit_TestLineItem(context, state, item, x, y, out)) return item;
      // The check comes after the test so that the first item is tried too; without it the loop
      // would run on past the start of this line.
      if (item == first) break;
    }
  }
  return 0;
}

// Searches an inline layer by visiting the line containers under its content root. No box is
// skipped for its position, because the layer mark test in Hit_TestLineItem decides which items
// belong to the layer.
ArenaHandle Hit_TestLayerLines(LayoutContext* context, ArenaHandle contentRoot, ArenaHandle /*extra*/, int32_t x,
                               int32_t y, PaintState* state, Rect* out) {
  if (contentRoot == 0) return 0;
  const int32_t startX = state->originX, startY = state->originY;
  TreeWalker walker;
  Tree_WalkBegin(&walker, contentRoot, 1);
  ArenaHandle found = 0;
  while (found == 0 && !Tree_WalkAtEnd(&walker, contentRoot, 0)) {
    ArenaHandle box = 0;
    int32_t phase = 0;
    Tree_WalkPrev(&walker, &context->boxes, &box, &phase);
    if (box == 0) break;
    const uint32_t kind = Box_GetKind(context, box);
    // The root's own offset is left out because Hit_TestLayerClip already placed the origin at the
    // root. A nonzero phase is the entering step of the backward walk, zero the leaving one.
    if (kind == BOX_BLOCK && box != contentRoot) {
      const BlockBox* block = Box_As<BlockBox>(context, box);
      state->originX += phase ? block->x : -block->x;
      state->originY += phase ? block->y : -block->y;
    } else if (kind == BOX_LINE_CONTAINER && phase) {
      // The items are reached through the line records instead, so the walker must not go down
      // into the container as well.
      SkipSubtree(&walker);
      const LineContainerBox* lines = Box_As<LineContainerBox>(context, box);
      state->lineOriginX = state->originX + lines->x;
      state->lineOriginY = state->originY + lines->y;
      state->lineBox = box;
      found = Hit_TestLines(context, state, x, y, out);
    }
  }
  state->originX = startX;
  state->originY = startY;
  return found;
}

// Walks the content backwards, moving the origin on entering a box and back on leaving it.
// HIT_MODE_ITEMS looks only for line items; HIT_MODE_BLOCKS looks only for blocks and cells, which
// mostly answer on leaving, after their descendants have had their chance.
ArenaHandle Hit_TestLayerContent(LayoutContext* context, ArenaHandle contentRoot, int32_t x, int32_t y, int32_t mode,
                                 PaintState* state, Rect* out) {
  if (contentRoot == 0) return 0;
  const int32_t startX = state->originX, startY = state->originY;
  ArenaHandle found = 0;
  // The layer's own root block is answered by Hit_TestLayerBox, after the negative layers.
  const ArenaHandle ownRoot =
      Box_GetKind(context, contentRoot) == BOX_WRAPPER ? Box_FirstChildOf(context, contentRoot) : contentRoot;
  TreeWalker walker;
  Tree_WalkBegin(&walker, contentRoot, 1);
  // The hit is judged on the border box but the content box is reported, so a point on the padding
  // gives a rectangle that does not contain it.
  auto blockAnswer = [&](ArenaHandle box, const BlockBox* block, int32_t bx, int32_t by) {
    found = box;
    if (out != nullptr) ContentBox(context, box, block, bx, by, out);
  };
  while (found == 0 && !Tree_WalkAtEnd(&walker, contentRoot, 0)) {
    ArenaHandle box = 0;
    int32_t phase = 0;
    Tree_WalkPrev(&walker, &context->boxes, &box, &phase);
    if (box == 0) break;
    switch (Box_GetKind(context, box)) {
      case BOX_WRAPPER: {
        // When the walk starts at a wrapper, the origin is already at that wrapper's position, so
        // its shift must not be added again.
        if (box == contentRoot) break;
        const WrapperBox* wrapper = Box_As<WrapperBox>(context, box);
        // A wrapper without its own context is passed over with all it holds.
        if ((wrapper->role & WRAPPER_OWN_CONTEXT) == 0) {
          if (phase) SkipSubtree(&walker);
          break;
        }
        int32_t dx = 0, dy = 0;
        WrapperOffset(wrapper, &dx, &dy);
        state->originX += phase ? dx : -dx;
        state->originY += phase ? dy : -dy;
        break;
      }
      case BOX_CAPTION: {
        const CaptionBox* caption = Box_As<CaptionBox>(context, box);
        state->originX += phase ? caption->x : -caption->x;
        state->originY += phase ? caption->y : -caption->y;
        break;
      }
      case BOX_TABLE: {
        TableDecoration deco;
        Box_GetTableDecoration(context, box, &deco);
        state->originX += phase ? deco.x : -deco.x;
        state->originY += phase ? deco.y : -deco.y;
        break;
      }
      case BOX_CELL: {
        const CellBox* cell = Box_As<CellBox>(context, box);
        if (phase) {
          // The test comes before the origin is moved. A skipped cell gets no leaving step, so an
          // offset added first would never be taken back.
          if ((cell->flags & PAINT_CELL_CLIPS) != 0) {
            Rect padding{};
            CellPadding(context, box, cell, state->originX, state->originY, &padding);
            if (!Holds(padding, x, y)) {
              SkipSubtree(&walker);
              break;
            }
          }
          state->originX += cell->x;
          state->originY += cell->y;
        } else {
          state->originX -= cell->x;
          state->originY -= cell->y;
          if ((cell->flags & PAINT_CELL_IN_ROW) == 0) {
            LeaveRowGroup(context, &walker, box, state);
          } else if (mode == HIT_MODE_BLOCKS && CellVisible(context, box)) {
            // The origin has just been moved back out of the cell, so the cell's position is added
            // again for this test.
            const Rect r{state->originX + cell->x, state->originY + cell->y, cell->width, cell->height};
            if (Holds(r, x, y)) {
              // The cell's content block answers for it.
              const ArenaHandle last = Box_LastChildOf(context, box);
              const ArenaHandle inner = last != 0 ? Box_LastChildOf(context, last) : 0;
              // If the cell has no child, or its last child has none, the cell itself answers. The
              // rectangle given is the whole cell's in both cases.
              found = inner != 0 ? inner : box;
              if (out != nullptr) *out = r;
            }
          }
        }
        break;
      }
      case BOX_LINE_CONTAINER: {
        if (!phase) break;
        SkipSubtree(&walker);
        if (mode != HIT_MODE_ITEMS) break;
        const LineContainerBox* lines = Box_As<LineContainerBox>(context, box);
        state->lineOriginX = state->originX + lines->x;
        state->lineOriginY = state->originY + lines->y;
        state->lineBox = box;
        found = Hit_TestLines(context, state, x, y, out);
        break;
      }
      case BOX_MARQUEE:
      case BOX_SCROLL: {
        const ScrollBox* scroll = Box_As<ScrollBox>(context, box);
        if (phase) {
          // The visible window is tested before the scroll offset is applied, because the window
          // itself does not move with its content. Inside it, a scrollY of 40 puts content laid
          // out at 100 at 60.
          const Rect r{state->originX + scroll->viewX, state->originY + scroll->viewY, scroll->viewWidth,
                       scroll->viewHeight};
          if (!Holds(r, x, y)) {
            SkipSubtree(&walker);
            break;
          }
          state->originX -= scroll->scrollX;
          state->originY -= scroll->scrollY;
        } else {
          state->originX += scroll->scrollX;
          state->originY += scroll->scrollY;
        }
        break;
      }
      case BOX_BLOCK: {
        const BlockBox* block = Box_As<BlockBox>(context, box);
        int32_t dx = 0, dy = 0;
        Hit_BlockOffset(context, box, block, &dx, &dy);
        if (phase) {
          const int32_t bx = state->originX + dx, by = state->originY + dy;
          Rect reach{};
          Hit_BlockReach(context, box, bx, by, &reach);
          block = Box_As<BlockBox>(context, box);
          // A block with its own layer is left to that layer's search. The exception is the root
          // of the layer being searched, which carries the same flag and must be entered.
          const bool ownLayer = (block->flags & BLOCK_OWN_LAYER) != 0 && box != state->layerRoot;
          // The reach is used, not the border box, so that content sticking out of its block can
          // still be found.
          if (ownLayer || (block->flags & PAINT_BLOCK_ENTERED) == 0 || !Holds(reach, x, y)) {
            SkipSubtree(&walker);
            break;
          }
          // A whole block answers on entering, ahead of its descendants, and its line items are
          // not searched. In block mode, when it is hidden or its own box misses the point, the
          // walk still goes down into it.
          if ((block->flags & HIT_BLOCK_WHOLE) != 0) {
            const Rect own{bx, by, block->width, block->height};
            if (mode == HIT_MODE_BLOCKS && box != ownRoot && BlockVisible(context, box, block) &&
                Holds(own, x, y)) {
              blockAnswer(box, block, bx, by);
              break;
            }
            if (mode == HIT_MODE_ITEMS) {
              SkipSubtree(&walker);
              break;
            }
          }
          state->originX += dx;
          state->originY += dy;
        } else {
          // The origin goes back to the parent's first, and the block's position is then worked
          // out from there, matching the entering step.
          state->originX -= dx;
          state->originY -= dy;
          const int32_t ax = state->originX + dx, ay = state->originY + dy;
          const Rect own{ax, ay, block->width, block->height};
          // Whole blocks had their turn on entering, and the layer's own root is left for the last
          // step of Hit_TestLayer.
          if (mode == HIT_MODE_BLOCKS && box != ownRoot && block->code != BLOCK_CODE_ROOT &&
              (block->flags & HIT_BLOCK_WHOLE) == 0 && BlockVisible(context, box, block) && Holds(own, x, y)) {
            blockAnswer(box, block, ax, ay);
          }
        }
        break;
      }
      default:
        break;
    }
  }
  // A hit ends the walk in mid-tree with offsets still added. Hit_TestLayer uses the same state
  // for the item walk, the block walk and the root block, so each walk must hand the origin back
  // unchanged.
  state->originX = startX;
  state->originY = startY;
  return found;
}

// Tests the root block alone, from the origin Hit_TestLayerClip set. A root that is not a block,
// or is hidden, gives 0.
int32_t Hit_TestLayerBox(LayoutContext* context, ArenaHandle root, int32_t x, int32_t y, PaintState* state, Rect* out) {
  if (root == 0 || Box_GetKind(context, root) != BOX_BLOCK) return 0;
  const BlockBox* block = Box_As<BlockBox>(context, root);
  if (!BlockVisible(context, root, block)) return 0;
  int32_t dx = 0, dy = 0;
  Hit_BlockOffset(context, root, block, &dx, &dy);
  const Rect own{state->originX + dx, state->originY + dy, block->width, block->height};
  if (!Holds(own, x, y)) return 0;
  if (out != nullptr) ContentBox(context, root, block, own.x, own.y, out);
  return 1;
}

// Goes backwards from the given child and stops at the first hit in the wanted group. The first
// float met from another group is stored in otherGroup, which the caller must have set to 0, so
// that a later pass can start there. Siblings that are not floats are stepped over.
int32_t Hit_TestFloatLayers(LayoutContext* context, ArenaHandle child, int32_t x, int32_t y, Rect* out,
                            ArenaHandle* box, int32_t group, ArenaHandle* otherGroup) {
  for (; child != 0; child = Box_PrevOf(context, child)) {
    if (!Paint_IsFloatLayer(context, child)) continue;
    if (Paint_FloatGroup(context, child) == group) {
      if (Hit_TestLayer(context, child, x, y, out, box)) return 1;
    } else if (otherGroup != nullptr && *otherGroup == 0) {
      *otherGroup = child;
    }
  }
  return 0;
}

// Searches a layer and, by recursion, its child layers, in the reverse of paint order; the first
// hit wins. Each call has its own PaintState, so a child cannot disturb its parent's origin. The
// clip found in step 3 limits only this layer's own content, not its children.
int32_t Hit_TestLayer(LayoutContext* context, ArenaHandle layer, int32_t x, int32_t y, Rect* out, ArenaHandle* box) {
  const uint32_t kind = Box_GetKind(context, layer);
  if (!Paint_IsLayerKind(kind)) return 0;
  if (Box_As<LayerBox>(context, layer)->params.opacity <= 0) return 0;  // never painted
  ArenaHandle contentBox = 0, contentRoot = 0, extra = 0;
  if (!LayerRoots(context, layer, kind, &contentBox, &contentRoot, &extra)) return 0;

  // The children as the paint pass orders them: first those of negative order, then a run of float
  // layers, then the rest.
  ArenaHandle firstFloat = 0, lastFloat = 0, firstRest = 0;
  ArenaHandle child = Box_FirstChildOf(context, layer);
  // This relies on the children being kept in paint order. With orders -2, -1, float, float, 0, 3
  // the loop stops at the first float, the float run ends at the second, and the child of order 0
  // becomes firstRest.
  for (; child != 0; child = Box_NextOf(context, child)) {
    if (!IsChildLayer(context, child, contentBox)) continue;
    if (Paint_IsFloatLayer(context, child) || Box_As<LayerBox>(context, child)->params.zIndex >= 0) break;
  }
  if (child != 0 && Paint_IsFloatLayer(context, child)) {
    firstFloat = child;
    for (; child != 0 && Paint_IsFloatLayer(context, child); child = Box_NextOf(context, child)) lastFloat = child;
  }
  // This is 0 when nothing follows the floats, and step 1 is then skipped.
  firstRest = child;

  // 1. The children painted last, from the last backwards.
  if (firstRest != 0) {
    for (ArenaHandle c = Box_LastChildOf(context, layer); c != 0; c = Box_PrevOf(context, c)) {
      if (IsChildLayer(context, c, contentBox) && Hit_TestLayer(context, c, x, y, out, box)) return 1;
      if (c == firstRest) break;
    }
  }
  // 2. Floats painted after the content (group 1), remembering where group 0 ends.
  ArenaHandle group0 = 0;
  if (lastFloat != 0) {
    for (ArenaHandle c = lastFloat; c != 0; c = Box_PrevOf(context, c)) {
      if (Paint_FloatGroup(context, c) == 1) {
        if (Hit_TestLayer(context, c, x, y, out, box)) return 1;
      } else if (group0 == 0) {
        // Going backwards, the first float outside group 1 is the last one painted before the
        // content, which is where step 5 must begin.
        group0 = c;
      }
      if (c == firstFloat) break;
    }
  }
  // 3. Inside the layer's clip?
  PaintState state{};
  int32_t inside = 0;
  if (kind == BOX_LAYER_BLOCK) {
    inside = Hit_TestLayerClip(context, contentRoot, 1, 0, x, y, &state);
  } else if (kind == BOX_LAYER_INLINE) {
    inside = Hit_TestLayerClip(context, contentRoot, 1, layer, x, y, &state);
  } else {
    inside = Hit_TestLayerClip(context, contentBox, 0, 0, x, y, &state);
  }
  // The walk must start at the same box the origin was taken from: the wrapper for positioned and
  // float layers, the content root for block layers.
  const ArenaHandle walkRoot = kind == BOX_LAYER_POSITIONED || kind == BOX_LAYER_FLOAT ? contentBox : contentRoot;
  // 4. The content's line items.
  if (inside && contentRoot != 0) {
    const ArenaHandle found = kind == BOX_LAYER_INLINE
                                  ? Hit_TestLayerLines(context, contentRoot, extra, x, y, &state, out)
                                  : Hit_TestLayerContent(context, walkRoot, x, y, HIT_MODE_ITEMS, &state, out);
    if (found != 0) {
      *box = found;
      return 1;
    }
  }
  // 5. Floats painted before the content (group 0).
  if (group0 != 0) {
    for (ArenaHandle c = group0; c != 0; c = Box_PrevOf(context, c)) {
      if (Paint_FloatGroup(context, c) == 0 && Hit_TestLayer(context, c, x, y, out, box)) return 1;
      if (c == firstFloat) break;
    }
  }
  // 6. Blocks and cells.
  if (inside && kind != BOX_LAYER_INLINE && contentRoot != 0) {
    const ArenaHandle found = Hit_TestLayerContent(context, walkRoot, x, y, HIT_MODE_BLOCKS, &state, out);
    if (found != 0) {
      *box = found;
      return 1;
    }
  }
  // 7. Children of negative order, from the last backwards.
  ArenaHandle lastNegative = 0;
  // The negative children end where the floats or the rest begin. If there are neither, the scan
  // covers all the children.
  for (ArenaHandle c = Box_FirstChildOf(context, layer); c != 0 && c != firstFloat && c != firstRest;
       c = Box_NextOf(context, c)) {
    if (IsChildLayer(context, c, contentBox)) lastNegative = c;
  }
  for (ArenaHandle c = lastNegative; c != 0; c = Box_PrevOf(context, c)) {
    if (IsChildLayer(context, c, contentBox) && Hit_TestLayer(context, c, x, y, out, box)) return 1;
  }
  // 8. The layer's root block.
  if (inside && kind != BOX_LAYER_INLINE && contentRoot != 0) {
    // The root block comes last because even negative children are painted over it. The block walk
    // passed it over for this reason.
    if (Hit_TestLayerBox(context, contentRoot, x, y, &state, out)) {
      *box = contentRoot;
      return 1;
    }
  }
  return 0;
}

// Entry point of the search. It returns 0 when the tree is not ready, the root layer is absent or
// not a positioned one, or there is no root box to fall back on; in these cases out is left
// untouched.
ArenaHandle Hit_BoxAtPoint(LayoutContext* context, int32_t x, int32_t y, Rect* out) {
  if (!context->treeReady || context->rootLayer == 0) return 0;
  if (Box_GetKind(context, context->rootLayer) != BOX_LAYER_POSITIONED) return 0;
  Rect rect{};
  ArenaHandle box = 0;
  // The search writes to a local rectangle, so the caller's is filled only once a box has been
  // found.
  if (Hit_TestLayer(context, context->rootLayer, x, y, &rect, &box) && box != 0) {
    if (out != nullptr) *out = rect;
    return box;
  }
  // Nothing holds the point: the root element's principal box.
  const ArenaHandle root = context->rootElement != 0 ? Box_GetElementBox(context, context->rootElement) : 0;
  if (root == 0) return 0;
  if (out != nullptr) {
    *out = {};
    // A root box that is not a block is still returned, but with an empty rectangle.
    if (Box_GetKind(context, root) == BOX_BLOCK) {
      const BlockBox* block = Box_As<BlockBox>(context, root);
      int32_t dx = 0, dy = 0;
      Hit_BlockOffset(context, root, block, &dx, &dy);
      int32_t px = 0, py = 0;
      // The parent's document position plus the block's offset gives its place in the document,
      // which is then moved back by the view's scroll: a root at y 0 with scrollY 200 is reported
      // from -200, plus its top border and padding.
      Box_GetDocPosition(context, Box_ParentOf(context, root), &px, &py);
      ContentBox(context, root, block, px + dx, py + dy, out);
      if (context->view != nullptr) Gfx_RectOffset(out, -context->view->scrollX, -context->view->scrollY);
    }
  }
  return root;
}
