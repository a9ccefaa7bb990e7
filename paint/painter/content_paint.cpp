// The walks over a layer's content: block, table, caption and cell decorations, the clips of
// clipping cells and scroll boxes, line containers, block outlines and the outline primitive.
#include <algorithm>

#include "foundation/containers/tree.h"
#include "graphics/frame_view.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "layout/render_items.h"
#include "layout/style_group.h"
#include "paint/painter/painter.h"

namespace {

// Block type bits whose background is positioned against the last child's inner rectangle; a
// block without them is a plain block.
constexpr int32_t BLOCK_TYPE_INNER_BACKGROUND = 0x10 | 0x20;

bool IsPlain(const BlockBox* block) { return (block->code & BLOCK_TYPE_INNER_BACKGROUND) == 0; }

// The walk that paints decorations now: the inner walk while a plain block is open, else the outer.
bool DecorationWalk(const PaintState* state) {
  // The plain block itself still counts as outer, because innerBlock is set only after its own
  // decoration step has run. Its descendants then need PAINT_DECO_INNER until the walk leaves it.
  const uint32_t wanted = state->innerBlock != 0 ? PAINT_DECO_INNER : PAINT_DECO_OUTER;
  return (state->flags & wanted) != 0;
}
bool ContentWalk(const PaintState* state) { return (state->flags & PAINT_CONTENT) != 0; }

// Phase 0 makes the walker go on as if the box had already been left: neither its children nor its
// leaving step are reported. A caller must therefore not leave behind an origin change or a clip
// that the leaving step would have undone.
void SkipSubtree(TreeWalker* walker) { walker->phase = 0; }

// The block's offset from its parent, with the relative offsets of a relatively positioned block.
void BlockOffset(LayoutContext* context, ArenaHandle box, const BlockBox* block, int32_t* dx, int32_t* dy) {
  *dx = block->x;
  *dy = block->y;
  // The relative offsets are stored in the box group, so a block without one keeps its plain
  // position. Entering, leaving and decorating a block all use this function, which keeps the
  // added and subtracted offsets equal.
  if ((block->flags & PAINT_BLOCK_RELATIVE) != 0 && block->boxGroup != 0) {
    const StyleGroup* sizes = Box_GetBlockStyle(context, box);
    *dx += sizes->data[SGRP_RELATIVE_X];
    *dy += sizes->data[SGRP_RELATIVE_Y];
  }
}

// Moves each edge outwards by its own amount. For example {10, 10, 100, 50} grown by top 1, right
// 2, bottom 3, left 4 becomes {6, 9, 106, 54}. Negative amounts move the edges inwards.
void Grow(Rect* rect, int32_t top, int32_t right, int32_t bottom, int32_t left) {
  rect->x -= left;
  rect->y -= top;
  rect->width += left + right;
  rect->height += top + bottom;
}

// Widths are in the order top, right, bottom, left. Nothing stops the result at zero, so borders
// wider than the box give a negative width or height.
void Shrink(Rect* rect, const int32_t widths[4]) { Grow(rect, -widths[0], -widths[1], -widths[2], -widths[3]); }

bool AnyWidth(const int32_t widths[4]) {
  return widths[0] != 0 || widths[1] != 0 || widths[2] != 0 || widths[3] != 0;
}

void DrawBorder(LayoutContext* context, PaintState* state, const Rect* outer, const Rect* inner,
                const uint32_t colours[4], const int32_t styles[4]) {
  // The widths are recovered from the gaps between the two rectangles. With outer {0, 0, 100, 50}
  // and inner {4, 1, 94, 46} they are top 1, right 100 - 4 - 94 = 2, bottom 50 - 1 - 46 = 3 and
  // left 4.
  const int32_t widths[4] = {inner->y - outer->y, outer->x + outer->width - inner->x - inner->width,
                             outer->y + outer->height - inner->y - inner->height, inner->x - outer->x};
  Gfx_FrameDrawBorder(context->frame, state->target, outer, styles, colours, widths);
}

// Relies on the four sides lying in consecutive slots of the style group, in the same top, right,
// bottom, left order as the width arrays.
void BorderOf(const StyleGroup* deco, uint32_t colours[4], int32_t styles[4]) {
  for (int32_t side = 0; side < 4; ++side) {
    colours[side] = static_cast<uint32_t>(deco->data[SGRP_BORDER_COLOR_TOP + side]);
    styles[side] = deco->data[SGRP_BORDER_STYLE_TOP + side];
  }
}

// Table and caption decoration: background (pass 0) or border (pass 1) around the box at the origin.
void PaintTablePart(LayoutContext* context, PaintState* state, ArenaHandle box, int32_t pass) {
  TableDecoration deco;
  // The origin must still be that of the box's parent, because the decoration's own x and y are
  // added below.
  if (!Box_GetTableDecoration(context, box, &deco) || deco.visibility != PAINT_VISIBLE) return;
  Rect border{state->originX + deco.x, state->originY + deco.y, deco.width, deco.height};
  Rect padding = border;
  Shrink(&padding, deco.borderWidths);
  if (pass == 0) {
    if (deco.background != 0) Gfx_FrameFillRect(context->frame, state->target, &border, deco.background);
    // Only the image is left out for the context's background box; its colour is still filled
    // above.
    if (deco.description != nullptr && box != context->backgroundBox)
      Rgeo_PaintImageItem(context->items, state->target, &border, &padding, deco.description);
  } else if (AnyWidth(deco.borderWidths)) {
    Gfx_FrameDrawBorder(context->frame, state->target, &border, deco.borderStyles, deco.borderColours,
                        deco.borderWidths);
  }
}

// Must be called after the box's offset has been taken off the origin again, since deco.x and
// deco.y are added here. The leaving steps of tables and captions keep to that order.
void TableOutline(LayoutContext* context, PaintState* state, ArenaHandle box) {
  TableDecoration deco;
  if (!Box_GetTableDecoration(context, box, &deco) || deco.visibility != PAINT_VISIBLE || deco.outlineWidth <= 0)
    return;
  const Rect r{state->originX + deco.x, state->originY + deco.y, deco.width, deco.height};
  Paint_DrawOutline(context, state->target, &r, deco.outlineWidth, deco.outlineColour, deco.outlineStyle,
                    deco.outlineOffset);
}

// A cell without a table style group gets four zero widths, which makes its padding rectangle
// equal to its border rectangle.
void CellBorderWidths(LayoutContext* context, ArenaHandle cell, int32_t widths[4]) {
  const StyleGroup* group = Box_GetTableStyle(context, cell);
  for (int32_t side = 0; side < 4; ++side) widths[side] = group != nullptr ? group->data[SGRP_CELL_BORDER_TOP + side] : 0;
}

// Expects the origin of the cell's container, without the cell's own offset. Paint_EnterCell
// therefore runs before the offset is added, and Paint_LeaveCell after it is removed.
void CellBoxes(LayoutContext* context, const PaintState* state, ArenaHandle cell, const CellBox* payload, Rect* border,
               Rect* padding) {
  *border = {state->originX + payload->x, state->originY + payload->y, payload->width, payload->height};
  *padding = *border;
  int32_t widths[4];
  CellBorderWidths(context, cell, widths);
  Shrink(padding, widths);
}

// A true result also means that the cell has a decoration style. Paint_PaintCellBorder and
// Paint_LeaveCell depend on this when they read the style without a null test.
bool CellVisible(LayoutContext* context, ArenaHandle cell) {
  const StyleGroup* deco = Box_GetCellDecoStyle(context, cell);
  return deco != nullptr && deco->data[SGRP_CELL_VISIBILITY] == PAINT_VISIBLE;
}

// A wrapper's offset: its layout words 4 and 5.
void WrapperOffset(const WrapperBox* wrapper, int32_t* dx, int32_t* dy) {
  *dx = wrapper->layout4;
  *dy = wrapper->layout5;
}

}  // namespace

// Walks the tree with an entering step (phase not 0) and a leaving step (phase 0) for a box,
// keeping a running origin in the state: an offset added on entering is subtracted on leaving. The
// pass bits in the flags choose what is painted, so the same walk serves outer decorations, inner
// decorations and content. The caller's origin is restored at the end.
void Paint_PaintLayerContent(LayoutContext* context, ArenaHandle contentRoot, const Rect* dirty, PaintState* state) {
  state->innerBlock = 0;
  if (contentRoot == 0) return;
  const int32_t startX = state->originX, startY = state->originY;
  // Read once before the walk, because the steps below add selection bits to the same flags word.
  const uint32_t pass = state->flags & (PAINT_DECO_OUTER | PAINT_DECO_INNER | PAINT_CONTENT);
  const bool content = (pass & PAINT_CONTENT) != 0;
  TreeWalker walker;
  Tree_WalkBegin(&walker, contentRoot, 1);
  while (!Tree_WalkAtEnd(&walker, contentRoot, 0)) {
    ArenaHandle box = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, &context->boxes, &box, &phase);
    if (box == 0) break;
    const uint32_t kind = Box_GetKind(context, box);
    void* payload = Box_Resolve(context, box);
    switch (kind) {
      case BOX_WRAPPER: {
        // The layer's own wrapper is where the walk starts; other wrappers are entered only when
        // they are in-flow (cells, captions, marquees, scroll boxes), else they hold a nested layer.
        if (box == contentRoot) break;
        const auto* wrapper = static_cast<const WrapperBox*>(payload);
        // A wrapper that is not entered never moves the origin, so its leaving step must do
        // nothing either.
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
        const auto* caption = static_cast<const CaptionBox*>(payload);
        if (phase) {
          state->originX += caption->x;
          state->originY += caption->y;
        } else {
          state->originX -= caption->x;
          state->originY -= caption->y;
          // Drawn on leaving, so that the outline lies over the caption's content.
          if (content) TableOutline(context, state, box);
        }
        break;
      }
      case BOX_BLOCK: {
        const auto* block = static_cast<const BlockBox*>(payload);
        if (phase) {
          if (content) {
            // A selection end with offset 0 lies before the block, so its flag is set before the
            // block's content is painted. An end with offset 1 lies after the block and is handled
            // in the leaving step.
            if (box == state->selStartNode && state->selStartOffset == 0) state->flags |= PAINT_IN_SEL;
            if (box == state->selEndNode && state->selEndOffset == 0) state->flags |= PAINT_PAST_SEL;
          }
          Paint_EnterBlock(context, dirty, &walker, box, payload, state);
          // Read again because the call above may resolve other records and paint; the earlier
          // pointer is not relied on after it.
          block = Box_As<BlockBox>(context, box);
          // A walker phase still set means that Paint_EnterBlock did not skip the block. Only the
          // outermost plain block is recorded, since nested ones find innerBlock already taken. A
          // walk with just the outer bit has by now painted this block's own decoration and goes
          // no deeper.
          if (walker.phase != 0 && state->innerBlock == 0 && IsPlain(block)) {
            if (pass == PAINT_DECO_OUTER) {
              SkipSubtree(&walker);
            } else {
              state->innerBlock = box;
            }
          }
        } else {
          // Compared by handle, so that leaving a nested plain block does not end the inner part
          // early.
          if (state->innerBlock == box) state->innerBlock = 0;
          Paint_LeaveBlock(context, &walker, box, payload, state);
          if (content) {
            if (box == state->selStartNode && state->selStartOffset == 1) state->flags |= PAINT_IN_SEL;
            if (box == state->selEndNode && state->selEndOffset == 1) state->flags |= PAINT_PAST_SEL;
          }
        }
        break;
      }
      case BOX_TABLE: {
        TableDecoration deco;
        Box_GetTableDecoration(context, box, &deco);
        if (phase) {
          // The decorations of the table, its captions and its cells are painted here in one go,
          // before the walk reaches the cells' content. The cell steps below therefore paint no
          // backgrounds or borders.
          if (DecorationWalk(state)) Paint_PaintTableDecorations(context, state, box);
          // The origin has not been moved yet, so skipping the table here leaves nothing to undo.
          if ((pass & (PAINT_DECO_INNER | PAINT_CONTENT)) == 0) {
            SkipSubtree(&walker);
            break;
          }
          state->originX += deco.x;
          state->originY += deco.y;
        } else {
          state->originX -= deco.x;
          state->originY -= deco.y;
          if (content) TableOutline(context, state, box);
        }
        break;
      }
      case BOX_CELL: {
        const auto* cell = static_cast<const CellBox*>(payload);
        if (phase) {
          // A clip entry is an allocation: the cell is read again after it.
          Paint_EnterCell(context, state, &walker, box, payload);
          if (walker.phase == 0) break;  // skipped: its leaving step is not reported
          cell = Box_As<CellBox>(context, box);
          state->originX += cell->x;
          state->originY += cell->y;
        } else {
          // The offset comes off before Paint_LeaveCell, which adds the cell's position itself
          // when it places the outline.
          state->originX -= cell->x;
          state->originY -= cell->y;
          Paint_LeaveCell(context, state, box, payload);
          // Leaving a cell without PAINT_CELL_IN_ROW ends the walk of its row group: the walker
          // jumps to the group's leaving step. The content walk may pass over boxes that hold a
          // selection end, so the selection state is marked stale, as it is when a subtree is
          // skipped.
          if ((Box_As<CellBox>(context, box)->flags & PAINT_CELL_IN_ROW) == 0) {
            Paint_LeaveRowGroup(context, &walker, box, &state->originX, &state->originY);
            if (content) state->flags |= PAINT_SEL_STALE;
          }
        }
        break;
      }
      case BOX_LINE_CONTAINER: {
        if (!phase) break;
        // The walker does not go into lines; Paint_PaintLines handles them. The line origin is
        // kept apart from the box origin, so there is nothing to undo afterwards.
        SkipSubtree(&walker);
        if (!content) break;
        const auto* lines = static_cast<const LineContainerBox*>(payload);
        state->lineOriginX = state->originX + lines->x;
        state->lineOriginY = state->originY + lines->y;
        state->lineBox = box;
        state->lineBoxData = payload;
        Paint_PaintLines(context, dirty, state);
        break;
      }
      case BOX_MARQUEE:
      case BOX_SCROLL: {
        const auto* scroll = static_cast<const ScrollBox*>(payload);
        if (phase) {
          const Rect r{state->originX + scroll->viewX, state->originY + scroll->viewY, scroll->viewWidth,
                       scroll->viewHeight};
          // Copied before the clip is pushed, because pushing allocates and the scroll record may
          // not be read through the old pointer afterwards.
          const int32_t sx = scroll->scrollX, sy = scroll->scrollY;
          int32_t empty = 0;
          Paint_PushClip(context, state, box, &r, &empty);
          if (empty) {
            // Skipped: its leaving step (which pops the clip and undoes the scroll) is not reported.
            SkipSubtree(&walker);
            if (content) state->flags |= PAINT_SEL_STALE;
            // The owner of the top entry is checked, so that a clip belonging to an enclosing box
            // is not popped by mistake.
            if (state->clipStack != nullptr && state->clipStack->box == box) Paint_PopClip(context, state);
            break;
          }
          // Scrolling moves the content against the scroll position: with origin 50 and scrollX 20
          // the content starts at 30, and the leaving step adds 20 to return to 50. The clip
          // rectangle above uses the unscrolled origin.
          state->originX -= sx;
          state->originY -= sy;
        } else {
          state->originX += scroll->scrollX;
          state->originY += scroll->scrollY;
          if (state->clipStack != nullptr && state->clipStack->box == box) Paint_PopClip(context, state);
        }
        break;
      }
      default:
        break;
    }
  }
  // Needed because the loop can also end early on a null box, with offsets still added.
  state->originX = startX;
  state->originY = startY;
  state->innerBlock = 0;
}

void Paint_EnterBlock(LayoutContext* context, const Rect* dirty, TreeWalker* walker, ArenaHandle box, void* payload,
                      PaintState* state) {
  const auto* block = static_cast<const BlockBox*>(payload);
  int32_t dx = 0, dy = 0;
  BlockOffset(context, box, block, &dx, &dy);
  // This rectangle serves only the dirty test. It is grown by the outsets so that a block whose
  // box misses the dirty area is still entered when its outsets reach into it.
  Rect r{state->originX + dx, state->originY + dy, block->width, block->height};
  if (block->outsets != 0) {
    const OutsetRecord* outsets = Box_As<OutsetRecord>(context, block->outsets);
    if (outsets != nullptr) Grow(&r, outsets->top, outsets->right, outsets->bottom, outsets->left);
    block = Box_As<BlockBox>(context, box);
  }
  // A block with BLOCK_OWN_LAYER is entered only when it is the root of the layer being painted;
  // met inside another layer it is skipped.
  const bool own = (block->flags & BLOCK_OWN_LAYER) == 0 || box == state->layerRoot;
  if (own && (block->flags & PAINT_BLOCK_ENTERED) != 0 &&
      ((block->flags & PAINT_BLOCK_NO_DIRTY_TEST) != 0 || Gfx_RectIntersect(&r, dirty, nullptr))) {
    if (DecorationWalk(state)) Paint_PaintBlockDecoration(context, state, box, Box_Resolve(context, box));
  } else {
    // A skipped block's leaving step is never reported: its offset is not added.
    SkipSubtree(walker);
    if (ContentWalk(state)) state->flags |= PAINT_SEL_STALE;
    return;
  }
  // Added only after the decoration is painted, since Paint_PaintBlockDecoration works out the
  // same offset for itself.
  state->originX += dx;
  state->originY += dy;
}

void Paint_LeaveBlock(LayoutContext* context, TreeWalker* /*walker*/, ArenaHandle box, void* payload,
                      PaintState* state) {
  const auto* block = static_cast<const BlockBox*>(payload);
  // The outline is drawn on leaving, over the block's content. The origin still includes the
  // block's offset here, so the rectangle starts at the origin itself.
  if (ContentWalk(state) && (block->flags & PAINT_BLOCK_OUTLINE) != 0) {
    const StyleGroup* deco = Box_GetDecoStyle(context, box);
    const Rect r{state->originX, state->originY, block->width, block->height};
    if (deco != nullptr)
      Paint_DrawOutline(context, state->target, &r, deco->data[SGRP_OUTLINE_WIDTH],
                        static_cast<uint32_t>(deco->data[SGRP_OUTLINE_COLOR]), deco->data[SGRP_OUTLINE_STYLE],
                        deco->data[SGRP_OUTLINE_OFFSET]);
  }
  int32_t dx = 0, dy = 0;
  BlockOffset(context, box, Box_As<BlockBox>(context, box), &dx, &dy);
  state->originX -= dx;
  state->originY -= dy;
}

void Paint_PaintBlockDecoration(LayoutContext* context, PaintState* state, ArenaHandle box, void* payload) {
  const auto* block = static_cast<const BlockBox*>(payload);
  if (block->decoGroup == 0) return;
  // Once the lock has returned a style, control must reach the unlock at the end; an early return
  // added in between would leave the style locked.
  const StyleGroup* deco = Box_LockDecoStyle(context, box);
  if (deco == nullptr) return;
  if (deco->data[SGRP_VISIBILITY] == PAINT_VISIBLE) {
    int32_t dx = 0, dy = 0;
    BlockOffset(context, box, block, &dx, &dy);
    const Rect border{state->originX + dx, state->originY + dy, block->width, block->height};
    Rect padding = border;
    int32_t widths[4] = {0, 0, 0, 0};
    if (block->boxGroup != 0) {
      const StyleGroup* sizes = Box_GetBlockStyle(context, box);
      for (int32_t side = 0; side < 4; ++side) widths[side] = sizes->data[SGRP_BORDER_TOP + side];
      Shrink(&padding, widths);
    }
    // The root block and the background box get neither colour nor image here, but their borders
    // are still drawn below.
    if (block->code != BLOCK_CODE_ROOT && box != context->backgroundBox) {
      const uint32_t colour = static_cast<uint32_t>(deco->data[SGRP_BACKGROUND_COLOR]);
      if (colour != 0) Gfx_FrameFillRect(context->frame, state->target, &border, colour);
      if (deco->data[SGRP_BG_IMAGE] != 0) {
        Rect position = padding;
        const ArenaHandle last = Box_LastChildOf(context, box);
        // For a block that is not plain, the image is positioned against its last child when that
        // is a block. A border at x 20 with a child at x 5 gives a position rectangle starting at
        // 25. The border rectangle is still passed along with it.
        if (!IsPlain(block) && last != 0 && Box_GetKind(context, last) == BOX_BLOCK) {
          const BlockBox* inner = Box_As<BlockBox>(context, last);
          position = {border.x + inner->x, border.y + inner->y, inner->width, inner->height};
        }
        Rgeo_PaintImageItem(context->items, state->target, &border, &position, deco);
      }
    }
    if (AnyWidth(widths)) {
      uint32_t colours[4];
      int32_t styles[4];
      BorderOf(deco, colours, styles);
      DrawBorder(context, state, &border, &padding, colours, styles);
    }
  }
  Box_UnlockDecoStyle(context, box);
}

void Paint_PaintTableDecorations(LayoutContext* context, PaintState* state, ArenaHandle table) {
  // Pass 0 paints the backgrounds and pass 1 the borders, so a cell's background cannot cover a
  // neighbour's border that was painted earlier.
  for (int32_t pass = 0; pass < 2; ++pass) {
    const int32_t startX = state->originX, startY = state->originY;
    TreeWalker walker;
    Tree_WalkBegin(&walker, table, 1);
    while (!Tree_WalkAtEnd(&walker, table, 0)) {
      ArenaHandle box = 0;
      int32_t phase = 0;
      Tree_WalkNext(&walker, &context->boxes, &box, &phase);
      if (box == 0) break;
      switch (Box_GetKind(context, box)) {
        case BOX_TABLE: {
          TableDecoration deco;
          Box_GetTableDecoration(context, box, &deco);
          if (phase) {
            // A table that is not visible is skipped with its captions and cells, before its
            // offset is added.
            if (deco.visibility != PAINT_VISIBLE) {
              SkipSubtree(&walker);
              break;
            }
            PaintTablePart(context, state, box, pass);
            state->originX += deco.x;
            state->originY += deco.y;
          } else {
            state->originX -= deco.x;
            state->originY -= deco.y;
          }
          break;
        }
        case BOX_CAPTION:
          if (phase) {
            PaintTablePart(context, state, box, pass);
            // The caption's content belongs to the content walk; only its own decoration is
            // painted here.
            SkipSubtree(&walker);
          }
          break;
        case BOX_CELL:
          if (phase) {
            void* payload = Box_Resolve(context, box);
            if (pass == 0) {
              Paint_PaintCellBackground(context, state, box, payload);
            } else {
              Paint_PaintCellBorder(context, state, box, payload);
            }
            SkipSubtree(&walker);
          } else if ((Box_As<CellBox>(context, box)->flags & PAINT_CELL_IN_ROW) == 0) {
            Paint_LeaveRowGroup(context, &walker, box, &state->originX, &state->originY);
          }
          break;
        case BOX_WRAPPER: {
          // Cell and caption wrappers move the origin as in the content walk.
          const WrapperBox* wrapper = Box_As<WrapperBox>(context, box);
          int32_t dx = 0, dy = 0;
          WrapperOffset(wrapper, &dx, &dy);
          state->originX += phase ? dx : -dx;
          state->originY += phase ? dy : -dy;
          break;
        }
        default:
          break;
      }
    }
    state->originX = startX;
    state->originY = startY;
  }
}

void Paint_PaintCellBackground(LayoutContext* context, PaintState* state, ArenaHandle cell, void* payload) {
  const StyleGroup* deco = Box_LockCellDecoStyle(context, cell);
  if (deco == nullptr) return;
  const uint32_t colour = static_cast<uint32_t>(deco->data[SGRP_BACKGROUND_COLOR]);
  if (deco->data[SGRP_CELL_VISIBILITY] == PAINT_VISIBLE && (colour != 0 || deco->data[SGRP_BG_IMAGE] != 0)) {
    Rect border{}, padding{};
    CellBoxes(context, state, cell, static_cast<const CellBox*>(payload), &border, &padding);
    if (colour != 0) Gfx_FrameFillRect(context->frame, state->target, &border, colour);
    // The background box loses only its image here; the cell's colour has already been filled.
    if (deco->data[SGRP_BG_IMAGE] != 0 && cell != context->backgroundBox)
      Rgeo_PaintImageItem(context->items, state->target, &border, &padding, deco);
  }
  Box_UnlockDecoStyle(context, cell);
}

void Paint_PaintCellBorder(LayoutContext* context, PaintState* state, ArenaHandle cell, void* payload) {
  const auto* box = static_cast<const CellBox*>(payload);
  // All bits of the mask must be set for the border to be left out; a partial match still draws
  // it.
  if ((box->flags & PAINT_CELL_NO_BORDER) == PAINT_CELL_NO_BORDER) return;
  int32_t widths[4];
  CellBorderWidths(context, cell, widths);
  if (!AnyWidth(widths) || !CellVisible(context, cell)) return;
  Rect border{}, padding{};
  CellBoxes(context, state, cell, Box_As<CellBox>(context, cell), &border, &padding);
  const StyleGroup* deco = Box_GetCellDecoStyle(context, cell);
  uint32_t colours[4];
  int32_t styles[4];
  BorderOf(deco, colours, styles);
  Gfx_FrameDrawBorder(context->frame, state->target, &border, styles, colours, widths);
}

void Paint_EnterCell(LayoutContext* context, PaintState* state, TreeWalker* walker, ArenaHandle cell, void* payload) {
  const auto* box = static_cast<const CellBox*>(payload);
  if ((box->flags & PAINT_CELL_CLIPS) == 0) return;
  Rect border{}, padding{};
  CellBoxes(context, state, cell, box, &border, &padding);
  int32_t empty = 0;
  // Clips to the padding rectangle, so the cell's content cannot run over its border.
  Paint_PushClip(context, state, cell, &padding, &empty);
  if (empty) {
    SkipSubtree(walker);
    if (ContentWalk(state)) state->flags |= PAINT_SEL_STALE;
  }
}

void Paint_LeaveCell(LayoutContext* context, PaintState* state, ArenaHandle cell, void* payload) {
  const auto* box = static_cast<const CellBox*>(payload);
  // The clip goes before the outline is drawn, otherwise the outline would be cut off at the
  // cell's padding edge.
  if ((box->flags & PAINT_CELL_CLIPS) != 0 && state->clipStack != nullptr && state->clipStack->box == cell)
    Paint_PopClip(context, state);
  if (!ContentWalk(state) || !CellVisible(context, cell)) return;
  const StyleGroup* deco = Box_GetCellDecoStyle(context, cell);
  const int32_t width = deco->data[SGRP_CELL_OUTLINE_WIDTH];
  if (width < 1) return;
  const CellBox* c = Box_As<CellBox>(context, cell);
  const Rect r{state->originX + c->x, state->originY + c->y, c->width, c->height};
  Paint_DrawOutline(context, state->target, &r, width, static_cast<uint32_t>(deco->data[SGRP_CELL_OUTLINE_COLOR]),
                    deco->data[SGRP_CELL_OUTLINE_STYLE], deco->data[SGRP_CELL_OUTLINE_OFFSET]);
}

void Paint_LeaveRowGroup(LayoutContext* context, TreeWalker* walker, ArenaHandle cell, int32_t* originX,
                         int32_t* originY) {
  ArenaHandle box = Box_ParentOf(context, cell);
  // Undoes the offsets of the wrappers and cells between the cell and its row group, because the
  // jump passes over their leaving steps. With origin x 130 and one wrapper offset of 30, the
  // group is left at 100. The cell's own offset is not touched, so the caller must already have
  // removed it.
  for (; box != 0 && Box_GetKind(context, box) != BOX_ROW_GROUP; box = Box_ParentOf(context, box)) {
    const uint32_t kind = Box_GetKind(context, box);
    if (kind == BOX_WRAPPER) {
      int32_t dx = 0, dy = 0;
      WrapperOffset(Box_As<WrapperBox>(context, box), &dx, &dy);
      *originX -= dx;
      *originY -= dy;
    } else if (kind == BOX_CELL) {
      const CellBox* c = Box_As<CellBox>(context, box);
      *originX -= c->x;
      *originY -= c->y;
    }
  }
  if (box == 0) return;
  // The next step leaves the row group: the walk goes on after it.
  walker->node = box;
  walker->phase = 0;
  walker->started = 1;
}

void Paint_DrawOutline(LayoutContext* context, intptr_t target, const Rect* rect, int32_t width, uint32_t colour,
                       int32_t style, int32_t offset) {
  // A width below 1 draws nothing, so callers may pass the style value unchecked.
  if (width < 1) return;
  auto grow = [](const Rect& r, int64_t by, int64_t out[4]) {
    out[0] = r.x - by;
    out[1] = r.y - by;
    out[2] = r.width + 2 * by;
    out[3] = r.height + 2 * by;
  };
  // The inner edge is the box grown by the offset, the outer edge that grown by the width. For
  // {10, 10, 100, 50} with offset 2 and width 3, inner is {8, 8, 104, 54} and outer {5, 5, 110,
  // 60}, giving four widths of 3.
  int64_t inner[4], outer[4];
  grow(*rect, offset, inner);
  const Rect innerRect{static_cast<int32_t>(inner[0]), static_cast<int32_t>(inner[1]), static_cast<int32_t>(inner[2]),
                       static_cast<int32_t>(inner[3])};
  grow(innerRect, width, outer);
  if (outer[2] < 1 || outer[3] < 1) return;
  for (int axis = 0; axis < 2; ++axis) {
    // A strongly negative offset can turn the inner rectangle inside out; it is then collapsed to
    // its middle so that the widths stay within the outer box. With box x 0, width 10, offset -8
    // and outline width 4, inner is x 8, width -6 and outer x 4, width 2. Inner becomes x 5, width
    // 0, so left and right are 1 each.
    if (inner[2 + axis] < 0) {
      inner[axis] += inner[2 + axis] / 2;
      inner[2 + axis] = 0;
    }
  }
  // Saturates to the 32-bit range instead of wrapping when the 64-bit edges are stored in the
  // rectangle.
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  const Rect box{clamp(outer[0]), clamp(outer[1]), clamp(outer[2]), clamp(outer[3])};
  // The border's widths are the distances from the outer to the inner edges: top, right, bottom, left.
  const int32_t widths[4] = {clamp(inner[1] - outer[1]), clamp(outer[0] + outer[2] - inner[0] - inner[2]),
                             clamp(outer[1] + outer[3] - inner[1] - inner[3]), clamp(inner[0] - outer[0])};
  const uint32_t colours[4] = {colour, colour, colour, colour};
  const int32_t styles[4] = {style, style, style, style};
  Gfx_FrameDrawBorder(context->frame, target, &box, styles, colours, widths);
}
