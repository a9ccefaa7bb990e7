// Caret position at a point: the item under the point, the offset inside a text run, and the
// nearest line when no item holds the point.
#include "paint/painter/caret.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "foundation/charsets/cs_scan.h"
#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "graphics/font_record.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/line_layout.h"
#include "layout/render_items.h"
#include "layout/style_group.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_tree.h"
#include "paint/painter/hit_test.h"
#include "paint/painter/item_paint.h"
#include "paint/painter/painter.h"

namespace {

// Turns a point in view coordinates into a document position, searching the layers in reverse
// paint order. Caret_PositionAtPoint starts Caret_TestLayer on the root layer; that recurses
// through child layers and hands each content root to Caret_TestLayerContent, which walks the box
// tree backwards with a running origin in a PaintState and passes line containers down to the line
// and item tests. They share one CaretSearch: kind, item, line, lineBox and block describe a hit,
// while nearItem and nearLine collect fallbacks. A non-zero block ends the search across layers,
// so a hit must set it. Caret_PositionAtPoint then turns the record into a box and an offset,
// trying the most exact answer first.
bool Holds(const Rect& r, int32_t x, int32_t y) {
  return r.width > 0 && r.height > 0 && x >= r.x && y >= r.y && int64_t{x} < int64_t{r.x} + r.width &&
         int64_t{y} < int64_t{r.y} + r.height;
}

bool IsRun(uint32_t kind) { return kind == BOX_TEXT_RUN || kind == BOX_TEXT_RUN_TRANSFORMED; }
// Relies on the box kinds from BOX_IMAGE to BOX_PLUGIN being consecutive: a kind inserted between
// them would count as placed too, and its box would be read as a ReplacedBox.
bool IsPlaced(uint32_t kind) {
  return kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN);
}

// Yields 0 when the run's parent is not a text holder. The callers accept that: ItemRect then
// applies no relative offset, Hidden answers false and Caret_OffsetAtX measures without a style
// group.
ArenaHandle RunFlow(LayoutContext* layout, ArenaHandle run) {
  const ArenaHandle holder = Box_ParentOf(layout, run);
  return Box_IsTextHolder(layout, holder) ? Box_As<TextHolderBox>(layout, holder)->flow : 0;
}

// A run's range in the document text.
void DocRange(LayoutContext* layout, ArenaHandle run, int32_t* start, int32_t* length) {
  const TextRunBox* r = Box_As<TextRunBox>(layout, run);
  // A transformed run's start and length index the layout's text pool, not the document, so its
  // source range is taken instead. Positions handed out must be document offsets.
  const bool mapped = Box_GetKind(layout, run) == BOX_TEXT_RUN_TRANSFORMED;
  *start = mapped ? r->sourceStart : r->start;
  *length = mapped ? r->sourceLength : r->length;
}

// The line's first or last position from one item; box 0 when the item has none.
bool EdgeOf(LayoutContext* layout, ArenaHandle item, bool first, SelNodePosition* out) {
  const uint32_t kind = Box_GetKind(layout, item);
  // A run starting at 10 with length 5 gives offset 10 as the first position and 15 as the last.
  if (IsRun(kind)) {
    int32_t start = 0, length = 0;
    DocRange(layout, item, &start, &length);
    *out = {Box_ParentOf(layout, item), first ? start : start + length};
    return true;
  }
  // An item without text has a single position, offset 0 in its own box, whichever end is asked
  // for.
  if (IsPlaced(kind) || kind == BOX_LINE_BREAK) {
    *out = {item, 0};
    return true;
  }
  // Makes Caret_LineEdgePosition go on to the neighbouring item.
  return false;
}

// The item's rectangle in view coordinates and its flow; false for kinds the caret passes over.
bool ItemRect(LayoutContext* layout, ArenaHandle item, int32_t originX, int32_t originY, Rect* r, ArenaHandle* flow) {
  const uint32_t kind = Box_GetKind(layout, item);
  if (IsRun(kind)) {
    const TextRunBox* run = Box_As<TextRunBox>(layout, item);
    *r = {run->x, run->y, run->width, run->height};
    *flow = RunFlow(layout, item);
  } else if (kind == BOX_IMAGE || kind == BOX_CANVAS) {
    // Images and canvases are matched by their content rectangle, which is relative to the box, so
    // a point on the box but outside its content does not hit the item.
    const ReplacedBox* box = Box_As<ReplacedBox>(layout, item);
    *r = {box->x + box->contentX, box->y + box->contentY, box->contentWidth, box->contentHeight};
    *flow = box->flow;
  } else if (IsPlaced(kind)) {
    const ReplacedBox* box = Box_As<ReplacedBox>(layout, item);
    *r = {box->x, box->y, box->width, box->height};
    *flow = box->flow;
  } else {
    return false;
  }
  r->x += originX;
  r->y += originY;
  // Has to follow the choice of flow above. The shifted rectangle is also what Caret_OffsetAtX
  // later measures from, so text in a relatively positioned inline is hit where it stands.
  if (*flow != 0) Box_OffsetByInlineRelative(layout, *flow, r);
  return true;
}

// The decoration style is looked up only for a real flow with a decoration group; without one the
// item counts as visible. Caret_TestItem passes over a hidden item completely, so it becomes
// neither a hit nor a near candidate.
bool Hidden(LayoutContext* layout, ArenaHandle flow) {
  if (flow == 0 || Box_GetKind(layout, flow) != BOX_FLOW) return false;
  if (Box_As<FlowBox>(layout, flow)->inlineDecoGroup == 0) return false;
  const StyleGroup* deco = Box_GetInlineDecoStyle(layout, flow);
  return deco != nullptr && deco->data[SGRP_INLINE_VISIBILITY] != PAINT_VISIBLE;
}

// The answer for an item found: its run offset or the item itself.
bool ItemPosition(LayoutContext* layout, const CaretSearch& s, int32_t x, SelNodePosition* out) {
  const uint32_t kind = Box_GetKind(layout, s.item);
  if (IsPlaced(kind)) {
    *out = {s.item, 0};
    return true;
  }
  if (!IsRun(kind)) return false;
  // Both x and the rectangle's left edge are in view coordinates and the rectangle already
  // includes the relative offset, so the measuring starts at the run's displayed edge.
  int32_t offset = Caret_OffsetAtX(layout, s.flow, x, s.item, s.rect.x);
  // No measured character spans x. Returning false leaves the answer to the fallbacks of
  // Caret_PositionAtPoint.
  if (offset == -1) return false;
  // For a transformed run the offset counts in the text pool and must be mapped back to the
  // document text before it is given out.
  if (kind == BOX_TEXT_RUN_TRANSFORMED) offset = Sel_RunOffsetToText(layout, s.item, offset);
  *out = {Box_ParentOf(layout, s.item), offset};
  return true;
}

// A candidate lying wholly above the point: the nearer one is kept, the first met on ties.
void NearItem(CaretSearch* search, ArenaHandle item, int32_t distance) {
  // Runs, lines and blocks compete here by the same distance. nearItem 0 means no candidate yet,
  // whatever the stored distance. With distances 12, 12 and 7 in turn, the first is kept, the
  // second refused and the third replaces it.
  if (search->nearItem != 0 && distance >= search->nearItemDistance) return;
  search->nearItem = item;
  search->nearItemDistance = distance;
}

}  // namespace

// Horizontal plus vertical distance to the nearest pixel inside the rectangle, 0 within it. For a
// rectangle at (10, 10) of 20 by 10 the last pixel is (29, 19), so the point (35, 24) is 6 + 5 =
// 11 away. The sum is made in 64 bits and capped at INT32_MAX.
int32_t Caret_PointDistance(const Rect* rect, int32_t x, int32_t y) {
  const int64_t right = int64_t{rect->x} + rect->width - 1, bottom = int64_t{rect->y} + rect->height - 1;
  int64_t d = 0;
  if (x < rect->x) d += int64_t{rect->x} - x;
  else if (x > right) d += x - right;
  if (y < rect->y) d += int64_t{rect->y} - y;
  else if (y > bottom) d += y - bottom;
  return static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX));
}

// Adds up character widths from runLeft until one spans x. The result is in the run's own
// numbering, so for a transformed run it still needs Sel_RunOffsetToText. Yields -1 when there is
// no text block or when x lies before the first or beyond the last measured character.
int32_t Caret_OffsetAtX(LayoutContext* layout, ArenaHandle flow, int32_t x, ArenaHandle run, int32_t runLeft) {
  const TextRunBox* r = Box_As<TextRunBox>(layout, run);
  const int32_t start = r->start, length = r->length;
  DocumentRecord* document = layout->document;
  // Plain runs index the document's text and transformed ones the layout's pool; reading the wrong
  // block would measure unrelated characters.
  MemHandle block = Box_GetKind(layout, run) == BOX_TEXT_RUN
                        ? (document != nullptr ? document->tree.text.block : nullptr)
                        : layout->textPool.block;
  if (block == nullptr) return -1;
  const int32_t charset = document != nullptr ? Doc_StoredCharset(&document->tree) : 0;
  const StyleGroup* group = flow != 0 ? Box_LockTextStyle(layout, flow) : nullptr;
  intptr_t hostFont = 0;
  const FontRecord* font = nullptr;
  Paint_TextFonts(layout, group, &hostFont, &font);
  // The pointer holds only while the block is locked, so the loop leaves by break and not by
  // return, letting both the block and the style be released below.
  const char* text = static_cast<const char*>(Mem_Lock(block)) + start;
  int32_t answer = -1;
  int64_t left = runLeft;
  for (int32_t at = 0; at < length;) {
    int32_t n = std::abs(Cs_CharLength(reinterpret_cast<const uint8_t*>(text + at), length - at, charset));
    // A zero length would never advance the loop.
    if (n == 0) break;
    // Keeps a multi-byte character cut off by the end of the run from being measured past that
    // end.
    n = std::min(n, length - at);
    const int32_t w = Sub_MeasureTextWidth(layout->frame, font, text + at, n, charset, nullptr);
    if (x >= left && x < left + w) {
      // The left half of a character gives the position before it, the right half the one after.
      // With left 100 and width 9 the middle is 104.5, so x = 104 stays before and x = 105 goes
      // behind. An integer half would move that border.
      answer = start + at + (x < left + w / 2.0 ? 0 : n);
      break;
    }
    left += w;
    at += n;
  }
  Mem_Unlock(block);
  if (group != nullptr) Box_UnlockStyle(layout, flow);
  return answer;
}

void Caret_LineEdgePosition(LayoutContext* layout, ArenaHandle line, int32_t first, SelNodePosition* out) {
  *out = {};
  const LineBox* record = Box_As<LineBox>(layout, line);
  // layout5 and layout6 are the line's first and last items. The loops below test an item before
  // comparing it with the far end, so that end gets its turn too and the walk does not run on past
  // it. The result stays empty, box 0, if no item offers a position.
  const ArenaHandle head = static_cast<ArenaHandle>(record->layout5);
  const ArenaHandle tail = static_cast<ArenaHandle>(record->layout6);
  if (head == 0) return;
  if (first) {
    for (ArenaHandle item = head; item != 0; item = Line_NextInlineBox(layout, item)) {
      if (EdgeOf(layout, item, true, out) || item == tail) return;
    }
  } else {
    for (ArenaHandle item = tail; item != 0; item = Line_PrevInlineBox(layout, item)) {
      if (EdgeOf(layout, item, false, out) || item == head) return;
    }
  }
}

int32_t Caret_TestItem(LayoutContext* layout, PaintState* state, ArenaHandle item, int32_t x, int32_t y,
                       CaretSearch* search) {
  Rect r{};
  ArenaHandle flow = 0;
  if (!ItemRect(layout, item, state->lineOriginX, state->lineOriginY, &r, &flow) || Hidden(layout, flow)) return 0;
  if (Holds(r, x, y)) {
    // kind carries either a CARET_FOUND_ code or, as here, the box kind of the item hit. The
    // callers tell them apart by comparing with the codes, so the two sets of values must not
    // overlap.
    search->kind = static_cast<int32_t>(Box_GetKind(layout, item));
    search->rect = r;
    search->item = item;
    search->flow = flow;
    return 1;
  }
  // Only a run ending at or above the point qualifies: with y 20 and height 10 it does from point
  // y 30 on. Runs beside the point are left to the line's own test.
  if (IsRun(Box_GetKind(layout, item)) && r.width > 0 && r.height > 0 && int64_t{r.y} + r.height <= y)
    NearItem(search, item, Caret_PointDistance(&r, x, y));
  return 0;
}

// Matches by x alone, for a point that is in the line but above or below its shorter items. On
// success kind changes from CARET_FOUND_LINE to the item's box kind; otherwise the record is left
// as it was. The vertical origin is passed as 0, so the stored rectangle is usable only
// horizontally.
int32_t Caret_FindInLineByX(LayoutContext* layout, ArenaHandle line, int32_t lineOriginX, int32_t x,
                            CaretSearch* search) {
  const LineBox* record = Box_As<LineBox>(layout, line);
  const ArenaHandle head = static_cast<ArenaHandle>(record->layout5);
  for (ArenaHandle item = static_cast<ArenaHandle>(record->layout6); item != 0;
       item = Line_PrevInlineBox(layout, item)) {
    Rect r{};
    ArenaHandle flow = 0;
    if (ItemRect(layout, item, lineOriginX, 0, &r, &flow) && x >= r.x && int64_t{x} < int64_t{r.x} + r.width) {
      search->kind = static_cast<int32_t>(Box_GetKind(layout, item));
      search->rect = r;
      search->item = item;
      search->flow = flow;
      search->line = line;
      return 1;
    }
    if (item == head) break;
  }
  return 0;
}

void Caret_TestLine(LayoutContext* layout, PaintState* state, int32_t x, int32_t y, CaretSearch* search) {
  const ArenaHandle line = state->line;
  const LineBox* record = Box_As<LineBox>(layout, line);
  const ArenaHandle head = static_cast<ArenaHandle>(record->layout5);
  // Goes from the last item to the first, so where items overlap the later one wins.
  for (ArenaHandle item = static_cast<ArenaHandle>(record->layout6); item != 0;
       item = Line_PrevInlineBox(layout, item)) {
    if (Caret_TestItem(layout, state, item, x, y, search)) {
      search->line = line;
      search->lineOriginX = state->lineOriginX;
      return;
    }
    if (item == head) break;
  }
  record = Box_As<LineBox>(layout, line);
  const Rect r{record->x + state->lineOriginX, record->y + state->lineOriginY, record->width, record->height};
  if (Holds(r, x, y)) {
    search->kind = CARET_FOUND_LINE;
    search->line = line;
    search->lineOriginX = state->lineOriginX;
    return;
  }
  // The point is level with the line but beside it. For a line at x 50 of width 100, x = 40 is 10
  // away and x = 155 is 5 away. On equal distances the line met first stays.
  if (y >= r.y && int64_t{y} < int64_t{r.y} + r.height) {
    const int64_t d = x < r.x ? int64_t{r.x} - x : int64_t{x} - (int64_t{r.x} + r.width);
    const int32_t distance = static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX));
    if (search->nearLine == 0 || distance < search->nearLineDistance) {
      search->nearLine = line;
      search->nearLineRect = r;
      search->nearLineDistance = distance;
    }
  } else if (int64_t{r.y} + r.height <= y) {
    NearItem(search, line, Caret_PointDistance(&r, x, y));
  }
}

// Reports a hit to Caret_TestLayerContent by setting lineBox to this container; each path that
// finds nothing must leave it alone. Lines are tried from the last back, and the first hit on an
// item or a line ends the loop.
void Caret_TestLines(LayoutContext* layout, PaintState* state, int32_t x, int32_t y, CaretSearch* search) {
  const ArenaHandle container = state->lineBox;
  const LineContainerBox* box = Box_As<LineContainerBox>(layout, container);
  if (box == nullptr || box->lineList == 0) return;
  for (ArenaHandle line = Box_LastChildOf(layout, box->lineList); line != 0; line = Box_PrevOf(layout, line)) {
    if (Box_GetKind(layout, line) != BOX_LINE) continue;
    state->line = line;
    Caret_TestLine(layout, state, x, y, search);
    if (search->kind == CARET_FOUND_LINE) break;
    if (search->kind != CARET_FOUND_NONE) {
      search->lineBox = container;
      return;
    }
  }
  if (search->kind == CARET_FOUND_NONE) {
    box = Box_As<LineContainerBox>(layout, container);
    // An unbounded container reaches as far right as any point.
    const int32_t width = box->availableWidth >= 0 ? box->availableWidth : INT32_MAX - std::max(0, state->lineOriginX);
    // Taking a positive origin off the unbounded width keeps the right edge within range: with an
    // origin of 30 the width is INT32_MAX - 30 and the edge falls exactly on INT32_MAX.
    const Rect r{state->lineOriginX, state->lineOriginY, width, box->height};
    if (!Holds(r, x, y)) return;
    search->kind = CARET_FOUND_LINES;
  }
  search->lineBox = container;
}

void Caret_TestLayerContent(LayoutContext* layout, ArenaHandle root, int32_t x, int32_t y, CaretSearch* search) {
  if (root == 0) return;
  PaintState state{};
  // In view coordinates: a position wrapper's position is the origin of its children; a block root
  // (of a block layer) is walked into like any block, from its parent's origin.
  const bool wrapperRoot = Box_GetKind(layout, root) == BOX_WRAPPER;
  Box_GetDocPositionClip(layout, wrapperRoot ? root : Box_ParentOf(layout, root), &state.originX, &state.originY,
                         nullptr);
  const ArenaHandle rootBox = layout->rootElement != 0 ? Box_GetElementBox(layout, layout->rootElement) : 0;
  // True when this content holds the root element's box. Depth then starts at 1, so even the
  // outermost block needs only to be level with the point, and the root box is the answer if the
  // walk ends without a hit.
  const bool fromRoot = rootBox != 0 && Box_FirstChildOf(layout, root) == rootBox;
  int32_t depth = fromRoot ? 1 : 0;
  // The block this content belongs to. It is exempt from the own-layer test below, which would
  // otherwise skip the very block being searched.
  const ArenaHandle ownRoot = wrapperRoot ? Box_FirstChildOf(layout, root) : root;
  // Reversed, the walk meets a box first from its end (phase 1), its children from the last.
  TreeWalker walker;
  Tree_WalkBegin(&walker, root, 1);
  while (!Tree_WalkAtEnd(&walker, root, 0)) {
    ArenaHandle box = 0;
    int32_t phase = 0;
    Tree_WalkPrev(&walker, &layout->boxes, &box, &phase);
    if (box == 0) break;
    switch (Box_GetKind(layout, box)) {
      case BOX_WRAPPER: {
        // The root wrapper's offset is already in the origin from Box_GetDocPositionClip; adding
        // it again would count it twice.
        if (box == root) break;
        const WrapperBox* wrapper = Box_As<WrapperBox>(layout, box);
        if ((wrapper->role & WRAPPER_OWN_CONTEXT) == 0) {
          // Holds a nested layer, searched as a layer of its own.
          if (phase) walker.phase = 0;
          break;
        }
        // As in the cases below, what is added on entering (phase 1) is taken off on leaving
        // (phase 0), so that the boxes met next start from the right origin.
        state.originX += phase ? wrapper->layout4 : -wrapper->layout4;
        state.originY += phase ? wrapper->layout5 : -wrapper->layout5;
        break;
      }
      case BOX_CAPTION: {
        const CaptionBox* caption = Box_As<CaptionBox>(layout, box);
        state.originX += phase ? caption->x : -caption->x;
        state.originY += phase ? caption->y : -caption->y;
        break;
      }
      case BOX_TABLE: {
        TableDecoration deco;
        Box_GetTableDecoration(layout, box, &deco);
        state.originX += phase ? deco.x : -deco.x;
        state.originY += phase ? deco.y : -deco.y;
        break;
      }
      case BOX_CELL: {
        const CellBox* cell = Box_As<CellBox>(layout, box);
        if (phase) {
          state.originX += cell->x;
          state.originY += cell->y;
        } else {
          state.originX -= cell->x;
          state.originY -= cell->y;
          if ((cell->flags & PAINT_CELL_IN_ROW) == 0)
            Paint_LeaveRowGroup(layout, &walker, box, &state.originX, &state.originY);
        }
        break;
      }
      case BOX_MARQUEE:
      case BOX_SCROLL: {
        const ScrollBox* scroll = Box_As<ScrollBox>(layout, box);
        // Scrolled content moves against the scroll position: with scrollY 40 an origin y of 100
        // becomes 60 for the children and returns to 100 on leaving.
        state.originX += phase ? -scroll->scrollX : scroll->scrollX;
        state.originY += phase ? -scroll->scrollY : scroll->scrollY;
        break;
      }
      case BOX_LINE_CONTAINER: {
        if (!phase) break;
        walker.phase = 0;  // its lines are searched here, not walked
        const LineContainerBox* lines = Box_As<LineContainerBox>(layout, box);
        state.lineOriginX = state.originX + lines->x;
        state.lineOriginY = state.originY + lines->y;
        state.lineBox = box;
        Caret_TestLines(layout, &state, x, y, search);
        // Set by Caret_TestLines on a hit. The parent is stored as block because the layer search
        // stops on that field.
        if (search->lineBox == box) {
          search->block = Box_ParentOf(layout, box);
          return;
        }
        break;
      }
      case BOX_BLOCK: {
        const BlockBox* block = Box_As<BlockBox>(layout, box);
        int32_t dx = 0, dy = 0;
        Hit_BlockOffset(layout, box, block, &dx, &dy);
        if (phase) {
          // A block that roots a layer of its own is searched with that layer.
          if (((block->flags & BLOCK_OWN_LAYER) != 0 && box != ownRoot) || (block->flags & PAINT_BLOCK_ENTERED) == 0) {
            walker.phase = 0;
            break;
          }
          Rect reach{};
          Hit_BlockReach(layout, box, state.originX + dx, state.originY + dy, &reach);
          const bool inBand = y >= reach.y && int64_t{y} < int64_t{reach.y} + reach.height;
          // Inside an entered block being level with the point is enough, so that lines ending
          // left or right of it can still become the near line. A block wholly above is noted as a
          // candidate before it is skipped.
          if (depth > 0) {
            if (reach.width > 0 && reach.height > 0 && int64_t{reach.y} + reach.height <= y)
              NearItem(search, box, Caret_PointDistance(&reach, x, y));
            if (!inBand) {
              walker.phase = 0;
              break;
            }
          } else if (Holds(reach, x, y)) {
            search->nearItem = 0;
            search->nearItemDistance = 0;
          } else {
            walker.phase = 0;
            break;
          }
          depth++;
          state.originX += dx;
          state.originY += dy;
        } else {
          // The offsets come off first, so that the reach is computed from the same origin as on
          // entering. This visit is reached only if nothing inside was hit, so the innermost block
          // holding the point answers.
          depth--;
          state.originX -= dx;
          state.originY -= dy;
          Rect reach{};
          Hit_BlockReach(layout, box, state.originX + dx, state.originY + dy, &reach);
          if (Holds(reach, x, y)) {
            search->kind = CARET_FOUND_BLOCK;
            search->block = box;
            return;
          }
        }
        break;
      }
      default:
        break;
    }
  }
  // The root content always gives an answer, even for a point outside its blocks. Other content
  // leaves block 0 here, and the search goes on to the next layer.
  if (fromRoot) {
    search->kind = CARET_FOUND_BLOCK;
    search->block = rootBox;
  }
}

void Caret_TestLayer(LayoutContext* layout, ArenaHandle layer, int32_t x, int32_t y, CaretSearch* search) {
  const uint32_t kind = Box_GetKind(layout, layer);
  // An inline layer's items stand in the lines of its parent's content, searched there.
  if (kind != BOX_LAYER_POSITIONED && kind != BOX_LAYER_FLOAT && kind != BOX_LAYER_BLOCK) return;
  const LayerBox* record = Box_As<LayerBox>(layout, layer);
  if (record->params.opacity <= 0) return;  // never painted
  // A block layer's link is the block itself and not a wrapper among the layer's children, so 0 is
  // used and the loop below has no wrapper to stop at.
  const ArenaHandle wrapper = kind == BOX_LAYER_BLOCK ? 0 : record->link;
  const ArenaHandle content = record->link;
  if (content == 0) return;
  // The children painted after the content, from the last backwards, up to the layer's own wrapper
  // or the first child of negative order (block layers are searched even then).
  ArenaHandle child = Box_LastChildOf(layout, layer);
  // Where this loop stops decides where the second one resumes. With children A (order -1),
  // wrapper, B (0) and C (2), it searches C and B and halts at the wrapper; then come the content
  // and, stepping over the wrapper, A. If a negative child stops it instead, that child is the
  // first one searched after the content.
  for (; child != 0 && child != wrapper; child = Box_PrevOf(layout, child)) {
    const uint32_t childKind = Box_GetKind(layout, child);
    if (!Paint_IsLayerKind(childKind)) continue;
    if (childKind != BOX_LAYER_BLOCK && Box_As<LayerBox>(layout, child)->params.zIndex < 0) break;
    Caret_TestLayer(layout, child, x, y, search);
    if (search->block != 0) return;
  }
  Caret_TestLayerContent(layout, content, x, y, search);
  if (search->block != 0) return;
  // The rest, painted before the content.
  for (child = child == wrapper && child != 0 ? Box_PrevOf(layout, child) : child; child != 0;
       child = Box_PrevOf(layout, child)) {
    if (!Paint_IsLayerKind(Box_GetKind(layout, child))) continue;
    Caret_TestLayer(layout, child, x, y, search);
    if (search->block != 0) return;
  }
}

void Caret_PositionAtPoint(LayoutContext* layout, int32_t x, int32_t y, SelNodePosition* out) {
  *out = {};
  // The answer is already cleared, so a layout without these yields box 0.
  if (layout->rootLayer == 0 || layout->rootElement == 0 || layout->document == nullptr) return;
  CaretSearch s{};
  s.kind = CARET_FOUND_NONE;
  if (Box_GetKind(layout, layout->rootLayer) == BOX_LAYER_POSITIONED) {
    Caret_TestLayer(layout, layout->rootLayer, x, y, &s);
    // If an item spans x this replaces kind, and the item branch below takes over from the line
    // branch.
    if (s.kind == CARET_FOUND_LINE) Caret_FindInLineByX(layout, s.line, s.lineOriginX, x, &s);
  }
  if (s.kind != CARET_FOUND_NONE && s.kind != CARET_FOUND_LINE && s.item != 0 && ItemPosition(layout, s, x, out))
    return;
  if (s.kind == CARET_FOUND_LINE) {
    // Beside the items of the line that holds the point: its nearer end.
    const LineBox* line = Box_As<LineBox>(layout, s.line);
    Caret_LineEdgePosition(layout, s.line, x < line->x + s.lineOriginX ? 1 : 0, out);
    if (out->box != 0) return;
  }
  // A line level with the point goes before anything above it. Left of the line gives its first
  // position, otherwise its last: for a line at x 50, x = 40 goes to the start and x = 155 to the
  // end.
  if (s.nearLine != 0) {
    Caret_LineEdgePosition(layout, s.nearLine, x < s.nearLineRect.x ? 1 : 0, out);
    if (out->box != 0) return;
  }
  // Near items count only for a point that fell in a block or a line container without hitting a
  // line or an item.
  if (s.kind != CARET_FOUND_BLOCK && s.kind != CARET_FOUND_LINES) return;
  // With nothing above the point the block itself is the position, at offset 0.
  if (s.nearItem == 0) {
    if (s.block != 0) *out = {s.block, 0};
    return;
  }
  const uint32_t kind = Box_GetKind(layout, s.nearItem);
  // Near items lie above the point, so the caret goes behind them: offset 1 for a block, the end
  // of the range for a run (start 10, length 5 gives 15), the last position for a line.
  if (kind == BOX_BLOCK) {
    *out = {s.nearItem, 1};
  } else if (IsRun(kind)) {
    int32_t start = 0, length = 0;
    DocRange(layout, s.nearItem, &start, &length);
    *out = {Box_ParentOf(layout, s.nearItem), start + length};
  } else if (kind == BOX_LINE) {
    Caret_LineEdgePosition(layout, s.nearItem, 0, out);
  }
}
