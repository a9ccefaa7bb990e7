// The row pass of a table: row heights from the laid-out cells, specified cell and table heights,
// vertical placement and alignment of cells and captions, the table's overflow, and the end of
// the grid's arrays.
#include <algorithm>

#include "layout/block_layout.h"
#include "layout/box_extents.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/box_tree.h"
#include "layout/layout_services.h"
#include "layout/style_group.h"
#include "layout/table_grid.h"
#include "style/style_vocab.h"

namespace {

// Turns the laid-out cell contents of a table into final vertical geometry. Tbl_LayoutRows locks
// the grid, then works in passes that each need the one before: row baselines, cell heights,
// spanning cells, the table's specified height, placement. Heights collect in the grid's rows and
// slots, and positions go to the cell, content, caption and row boxes. Captions are stacked only
// once the grid height is known, and cells then move down by the resulting offset. The table's
// totals are stored before the grid is released, and the overflow is written last from local
// values.
int32_t Field(LayoutContext* c, ArenaHandle box, int32_t n) { return Box_GetField(c, box, n); }
void SetField(LayoutContext* c, ArenaHandle box, int32_t n, int32_t v) { Box_SetField(c, box, n, v); }

// InsetsOf tests this field of the cell box: when it is 0, the borders and paddings count as 0.
constexpr int32_t CELL_GROUP_FIELD = 14;
// A bit of the context's flags. It is read for a grid without rows only, where it keeps the
// specified table height from being used.
constexpr uint32_t LAYOUT_NO_TABLE_HEIGHT = 0x4000;

// Goes two levels down, through the part's first child to that child's first child. Returns 0 when
// the box found there is not a block, so callers test the handle before they use it.
ArenaHandle ContentBlock(LayoutContext* c, ArenaHandle part) {
  const ArenaHandle block = Box_FirstChildOf(c, Box_FirstChildOf(c, part));
  return Box_IsKind(c, block, BOX_BLOCK) ? block : 0;
}

// The cell group's top and bottom borders and paddings, and the left ones (0 without a group).
struct CellInsets {
  // These defaults hold for a cell without a style group: no insets, content centred.
  int32_t top = 0, bottom = 0, verticalAlign = CSS_KW_MIDDLE;
};
CellInsets InsetsOf(LayoutContext* c, ArenaHandle cellBox) {
  CellInsets in;
  const StyleGroup* group = Box_GetTableStyle(c, cellBox);
  // Taken before the test of the cell's own group field, so a cell with that field at 0 still gets
  // the alignment of the style it was handed, while its insets stay 0.
  if (group) in.verticalAlign = group->data[SGRP_CELL_VERTICAL_ALIGN];
  if (!Field(c, cellBox, CELL_GROUP_FIELD) || !group) return in;
  in.top = group->data[SGRP_CELL_BORDER_TOP] + group->data[SGRP_CELL_PADDING_TOP];
  // Sides run top, right, bottom, left from the TOP index, so + 2 is the bottom side.
  in.bottom = group->data[SGRP_CELL_BORDER_TOP + 2] + group->data[SGRP_CELL_PADDING_TOP + 2];
  return in;
}

// The baseline of a cell's content: the first text run of the first laid-out line container in
// document order, at its top plus its font's ascent, in the content block's coordinates; 0 when
// there is none.
int32_t ContentBaseline(LayoutContext* c, ArenaHandle content) {
  if (!content) return 0;
  TreeWalker walker;
  Tree_WalkBegin(&walker, content, 1);
  ArenaHandle node = 0;
  int32_t phase = 0;
  // This first step takes the content block itself, so its own y is not added and the result stays
  // in its coordinates.
  Tree_WalkNext(&walker, &c->boxes, &node, &phase);
  int64_t offset = 0;
  while (!Tree_WalkAtEnd(&walker, content, 0)) {
    Tree_WalkNext(&walker, &c->boxes, &node, &phase);
    if (!node || node == content) break;
    const uint32_t kind = Box_GetKind(c, node);
    if (kind == BOX_BLOCK) {
      const BlockBox* b = Box_As<BlockBox>(c, node);
      // A nonzero phase is the way into a block, zero the way out. Adding and then subtracting y
      // keeps offset equal to the sum over the blocks still open.
      offset += phase ? b->y : -static_cast<int64_t>(b->y);
      continue;
    }
    if (kind != BOX_LINE_CONTAINER || !phase) continue;
    const LineContainerBox* lines = Box_As<LineContainerBox>(c, node);
    const int64_t containerY = offset + lines->y;
    TreeWalker inner;
    Tree_WalkBegin(&inner, node, 1);
    ArenaHandle box = 0;
    int32_t p = 0;
    Tree_WalkNext(&inner, &c->boxes, &box, &p);
    while (!Tree_WalkAtEnd(&inner, node, 0)) {
      Tree_WalkNext(&inner, &c->boxes, &box, &p);
      if (!box || box == node) break;
      const uint32_t k = Box_GetKind(c, box);
      if (p && (k == BOX_TEXT_RUN || k == BOX_TEXT_RUN_TRANSFORMED)) {
        const ArenaHandle holder = Box_ParentOf(c, box);
        const ArenaHandle flow = Box_IsTextHolder(c, holder) ? Box_As<TextHolderBox>(c, holder)->flow : 0;
        // The ascent comes from the style of the flow that the run's text holder points to.
        // Without a holder or flow it counts as 0, and the baseline is the run's top.
        const StyleGroup* text = flow ? Box_GetTextStyle(c, flow) : nullptr;
        const int32_t ascent = text ? text->data[SGRP_ASCENT] : 0;
        const int32_t y = Box_As<TextRunBox>(c, box)->y;
        if (y == BOX_UNPLACED) return 0;
        return Tbl_Sat(containerY + y + ascent);
      }
    }
    return 0;
  }
  return 0;
}

// The extents of content and outlines beyond the grid, in table box coordinates.
struct Extents {
  // The reversed limits mark an empty set: left is above right until the first Add, which Any
  // tests. They also let Add use plain min and max without a first-time case.
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  void Add(int64_t l, int64_t t, int64_t r, int64_t b) {
    left = std::min(left, l);
    top = std::min(top, t);
    right = std::max(right, r);
    bottom = std::max(bottom, b);
  }
  bool Any() const { return left <= right; }
};

// What a cell or caption adds: its content's overflow unless it clips, and its outline.
void AddPartExtents(LayoutContext* c, ArenaHandle part, int64_t x, int64_t y, int64_t w, int64_t h, int32_t clips,
                    int32_t outlineWidth, int32_t outlineOffset, Extents* e) {
  const ArenaHandle content = ContentBlock(c, part);
  if (!clips && content && Box_GetField(c, content, 16)) {
    int32_t right = 0, left = 0, bottom = 0, top = 0;
    Box_GetOutsets(c, content, &right, &left, &bottom, &top);
    const BlockBox* b = Box_As<BlockBox>(c, content);
    // The content block's position is relative to its part, so the part's x and y are added to
    // reach the coordinates the caller collects in.
    const int64_t bx = x + b->x, by = y + b->y;
    e->Add(bx - left, by - top, bx + b->width + right, by + b->height + bottom);
  }
  // A negative offset can pull the outline inside the box. Width 2 and offset 3 reach 5 pixels out
  // on each side; width 2 and offset -4 give -2 and add nothing.
  const int64_t reach = static_cast<int64_t>(outlineWidth) + outlineOffset;
  if (outlineWidth > 0 && reach > 0) e->Add(x - reach, y - reach, x + w + reach, y + h + reach);
}

}  // namespace

// Returns 1 when done or when no grid can be locked, and 0 only when an outset of the table box
// cannot be stored. Cell x positions and widths and the content heights are read as they stand, so
// columns and cell contents must be laid out first.
int32_t Tbl_LayoutRows(LayoutContext* context, ArenaHandle /*table*/, ArenaHandle tableBox) {
  const ArenaHandle grid = static_cast<ArenaHandle>(Field(context, tableBox, TABLE_FIELD_GRID));
  TableGridView view;
  TableGrid* g = Tbl_LockGrid(context, grid, &view);
  if (!g) return 1;
  TableFrameSettings frame{};
  Tbl_GetFrameSettings(context, &frame);
  const int32_t R = g->rowCount, Q = g->columnCount;
  const int32_t flags = Field(context, tableBox, TABLE_FIELD_FLAGS);
  const int32_t form = (flags & TABLE_FLAG_FORM) != 0;
  const int32_t banded = (flags & TABLE_FLAG_BANDED) != 0;
  // When set, the specified heights of cells and table play no part and rows follow their content
  // alone.
  const int32_t heightsIgnored = form || frame.controlHeightMode == 1 || frame.controlHeightMode == 3;
  // Held in 64 bits so that the sums and products below are done in 64 bits and narrowed by
  // Tbl_Sat only when stored.
  const int64_t vs = Field(context, tableBox, TABLE_FIELD_VSPACING);
  // -1 means the table has no specified height.
  const int32_t H = Field(context, tableBox, TABLE_FIELD_SPECIFIED_HEIGHT);
  const int32_t ti = g->innerEdges[0], bi = g->innerEdges[2];
  // A specified height holds the table's outer edges (see the column pass): the collapsed model's
  // outer border halves lie outside the grid where a cell's border won the side.
  const int32_t tableTop = g->outerEdges[0], tableBottom = g->outerEdges[2];
  GridRow* rows = view.rows;
  Extents extents, cellExtents;
  int64_t gridHeight = 0;
  if (R == 0) {
    // Without rows the specified height is taken whole, with no edges or spacing added.
    gridHeight = (H >= 1 && !(context->flags & LAYOUT_NO_TABLE_HEIGHT) && !heightsIgnored) ? H : 0;
  } else {
    // Baselines.
    for (int32_t r = 0; r < R; ++r) {
      // A pass of its own, because the next pass shifts each cell against the row's final
      // baseline, which a later cell in the row may still raise.
      for (int32_t c = 0; c < Q; ++c) {
        GridCell* slot = Tbl_Slot(&view, r, c);
        if (!(slot->flags & GRID_CELL_ORIGIN)) continue;
        const CellInsets in = InsetsOf(context, slot->cellBox);
        if (in.verticalAlign != CSS_KW_BASELINE) continue;
        const int32_t baseline = ContentBaseline(context, ContentBlock(context, slot->cellBox));
        slot->baselineOffset = Tbl_Sat(static_cast<int64_t>(in.top) + baseline);
        // A cell that spans rows counts towards the baseline of its first row only.
        rows[r].baseline = std::max(rows[r].baseline, slot->baselineOffset);
      }
    }
    // Cell heights.
    for (int32_t r = 0; r < R; ++r) {
      for (int32_t c = 0; c < Q; ++c) {
        GridCell* slot = Tbl_Slot(&view, r, c);
        if (!(slot->flags & GRID_CELL_ORIGIN)) continue;
        const ArenaHandle cellBox = slot->cellBox;
        const CellInsets in = InsetsOf(context, cellBox);
        const ArenaHandle content = ContentBlock(context, cellBox);
        int64_t h = content ? Box_As<BlockBox>(context, content)->height : 0;
        h += static_cast<int64_t>(in.top) + in.bottom;
        CellBox* cell = Box_As<CellBox>(context, cellBox);
        // The cell box keeps its natural height, without the baseline shift; a banded table uses
        // it for placement. With content 20 and insets 4 and 4 it is 28. If the row's baseline is
        // 18 and this cell's is 12, the slot height becomes 28 + 6 = 34.
        cell->height = Tbl_Sat(h);
        if (in.verticalAlign == CSS_KW_BASELINE) h += static_cast<int64_t>(rows[r].baseline) - slot->baselineOffset;
        slot->height = Tbl_Sat(h);
        const int32_t cellFlags = cell->flags;
        const int32_t ignoreOwn = (cellFlags & CELL_FRAMESET) && frame.cellHeightMode == 1;
        if (!heightsIgnored && !ignoreOwn) {
          const int32_t specified = Field(context, cellBox, CELL_FIELD_SPECIFIED_HEIGHT);
          // The larger value wins, so a specified height never makes a cell smaller than its
          // content.
          if (cellFlags & CELL_HEIGHT_PIXELS) slot->height = std::max(slot->height, specified);
          // Percentages are kept apart from pixels until the table's specified height is applied.
          // 100000 stands for 100%.
          if (cellFlags & CELL_HEIGHT_PERCENT) slot->percentHeight = std::max(slot->percentHeight, specified);
        }
        // The cell box reaches over these edges outside its row track, so the track needs less. A
        // height of 30 with edges 1 and 1 asks for 28, and placement adds the 2 back.
        slot->height = Tbl_Sat(static_cast<int64_t>(slot->height) - slot->edgeWidths[0] - slot->edgeWidths[2]);
        // Cells over several rows wait for the next pass, which needs the heights that single-row
        // cells ask for.
        if (slot->rowSpan <= 1) {
          rows[r].height = std::max(rows[r].height, slot->height);
          rows[r].percentHeight = std::max(rows[r].percentHeight, slot->percentHeight);
        }
        if (cellFlags & (CELL_HEIGHT_PIXELS | CELL_HEIGHT_PERCENT)) rows[r].flags |= GRID_ROW_SPECIFIED_HEIGHT;
      }
    }
    // Spanning cells.
    for (int32_t r = 0; r < R; ++r) {
      for (int32_t c = 0; c < Q; ++c) {
        GridCell* slot = Tbl_Slot(&view, r, c);
        if (!(slot->flags & GRID_CELL_ORIGIN)) continue;
        // A span that runs past the last row is cut to the rows that exist.
        const int32_t n = std::min(slot->rowSpan, R - r);
        if (n <= 1) continue;
        int64_t S = 0, P = 0;
        for (int32_t i = r; i < r + n; ++i) {
          S += rows[i].height;
          P += rows[i].percentHeight;
        }
        // A specified height on a spanning cell marks all its rows, which keeps them from taking
        // spare table height while unmarked rows exist.
        if (Field(context, slot->cellBox, CELL_FIELD_FLAGS) & (CELL_HEIGHT_PIXELS | CELL_HEIGHT_PERCENT)) {
          for (int32_t i = r; i < r + n; ++i) rows[i].flags |= GRID_ROW_SPECIFIED_HEIGHT;
        }
        // The spacing between the spanned rows already belongs to the cell. For rows of 20 and 30,
        // spacing 2 and a cell of 82, the shortfall is 82 - 2 - 50 = 30.
        const int64_t extra = slot->height - (n - 1) * vs - S;
        if (extra > 0) {
          int64_t left = extra;
          for (int32_t i = r; i < r + n - 1; ++i) {
            // Shares follow the row heights, or are equal when all are 0. In the example the first
            // row gets 20 * 30 / 50 = 12.
            const int64_t share = S == 0 ? extra / n : rows[i].height * extra / S;
            rows[i].height = Tbl_Sat(rows[i].height + share);
            left -= share;
          }
          // The last row takes what is left, so rounding loses no pixel: 30 - 12 = 18, making the
          // rows 32 and 48.
          rows[r + n - 1].height = Tbl_Sat(rows[r + n - 1].height + left);
        }
        const int64_t p = slot->percentHeight;
        if (p > 0) {
          int64_t left = p;
          for (int32_t i = r; i < r + n - 1; ++i) {
            const int64_t share = P == 0 ? p / n : rows[i].percentHeight * p / P;
            rows[i].percentHeight = Tbl_Sat(rows[i].percentHeight + share);
            left -= share;
          }
          rows[r + n - 1].percentHeight = Tbl_Sat(rows[r + n - 1].percentHeight + left);
        }
      }
    }
    // The table's specified height.
    if (!heightsIgnored && H != -1) {
      auto heightSum = [&]() {
        int64_t sum = 0;
        for (int32_t i = 0; i < R; ++i) sum += rows[i].height;
        return sum;
      };
      int64_t percentSum = 0;
      for (int32_t i = 0; i < R; ++i) percentSum += rows[i].percentHeight;
      // R rows have R + 1 gaps, counting those before the first and after the last. What remains
      // is the room percentage rows may grow into.
      int64_t avail = H - ((static_cast<int64_t>(R) + 1) * vs + tableTop + tableBottom + heightSum());
      if (percentSum > 0 && avail > 0) {
        for (int32_t i = 0; i < R && avail >= 1; ++i) {
          // The percentage is of the whole specified height. With H = 400, a row at 25000 aims for
          // 100, and at a present height of 60 it wants 40 more.
          const int64_t want = static_cast<int64_t>(H) * rows[i].percentHeight / 100000 - rows[i].height;
          if (want > 0) {
            // Rows are served from the top, so when the room runs out the lower percentage rows
            // get less or nothing.
            const int64_t grow = std::min(want, avail);
            rows[i].height = Tbl_Sat(rows[i].height + grow);
            avail -= grow;
          }
        }
      }
      // Summed again because percentage rows may have grown. It is also the divisor for the shares
      // below, so it must match the heights as they are now.
      const int64_t sum = heightSum();
      const int64_t extra = H - (static_cast<int64_t>(R) + 1) * vs - sum - tableTop - tableBottom;
      // A specified height only stretches the rows. If they already need more, the table grows
      // past it.
      if (extra > 0) {
        int32_t Ra = 0, lastAuto = -1;
        int64_t Sa = 0;
        for (int32_t i = 0; i < R; ++i) {
          if (!(rows[i].flags & GRID_ROW_SPECIFIED_HEIGHT)) {
            ++Ra;
            Sa += rows[i].height;
            lastAuto = i;
          }
        }
        int64_t left = extra;
        // With rows of both sorts, only those without a specified height stretch. If there is just
        // one sort, every row shares. For example, 30 spare pixels over unmarked rows of 10 and 20
        // add 10 and 20, and a marked row of 50 stays as it is.
        if (Ra == 0 || Ra == R) {
          for (int32_t i = 0; i < R - 1; ++i) {
            const int64_t share = sum == 0 ? extra / R : rows[i].height * extra / sum;
            rows[i].height = Tbl_Sat(rows[i].height + share);
            left -= share;
          }
          rows[R - 1].height = Tbl_Sat(rows[R - 1].height + left);
        } else {
          for (int32_t i = 0; i < R; ++i) {
            if ((rows[i].flags & GRID_ROW_SPECIFIED_HEIGHT) || i == lastAuto) continue;
            const int64_t share = Sa == 0 ? extra / Ra : rows[i].height * extra / Sa;
            rows[i].height = Tbl_Sat(rows[i].height + share);
            left -= share;
          }
          // The last unmarked row was skipped in the loop and takes the remainder. Ra is above 0
          // here, so lastAuto is a real row.
          rows[lastAuto].height = Tbl_Sat(rows[lastAuto].height + left);
        }
      }
    }
    // Needs the final row heights, and must come before the placement loop, which reads each
    // slot's bandY.
    if (banded) Tbl_StackBands(context, tableBox, &view);
    // Vertical placement.
    int64_t y = ti + vs, lowestBand = 0;
    for (int32_t r = 0; r < R; ++r) {
      for (int32_t c = 0; c < Q; ++c) {
        GridCell* slot = Tbl_Slot(&view, r, c);
        if (!(slot->flags & GRID_CELL_ORIGIN)) continue;
        const ArenaHandle cellBox = slot->cellBox;
        const CellInsets in = InsetsOf(context, cellBox);
        // At least 1, so that a cell always covers its own row.
        const int32_t n = std::max(std::min(slot->rowSpan, R - r), 1);
        int64_t sh = (n - 1) * vs;
        for (int32_t i = r; i < r + n; ++i) sh += rows[i].height;
        const ArenaHandle content = ContentBlock(context, cellBox);
        const int64_t contentHeight = content ? Box_As<BlockBox>(context, content)->height : 0;
        CellBox* cell = Box_As<CellBox>(context, cellBox);
        cell->flags |= CELL_PLACED;
        int64_t contentY = in.top;
        if (banded) {
          // Bands have already fixed the cell's position. Its natural height stays and its content
          // sits right below the top insets, without vertical alignment.
          cell->y = slot->bandY;
          lowestBand = std::max<int64_t>(lowestBand, static_cast<int64_t>(cell->y) + cell->height);
        } else {
          cell->y = Tbl_Sat(y - slot->edgeWidths[0]);
          cell->height = Tbl_Sat(sh + slot->edgeWidths[0] + slot->edgeWidths[2]);
          const int64_t free = cell->height - contentHeight - in.top - in.bottom;
          // Centring is the fallback for any keyword not handled below; an odd pixel goes under
          // the content, as 21 free pixels give an offset of 10.
          int64_t offset = free / 2;
          if (in.verticalAlign == CSS_KW_BASELINE) offset = rows[r].baseline - slot->baselineOffset;
          else if (in.verticalAlign == CSS_KW_BOTTOM) offset = free;
          else if (in.verticalAlign == CSS_KW_TOP) offset = 0;
          contentY += offset;
          // Extends the cell over the gap below it. This comes after the offset was worked out, so
          // the content does not move with the extra height.
          if (Tbl_EdgeClass(context, cellBox, 2) & CELL_EDGE_NO_RULE) cell->height = Tbl_Sat(cell->height + vs);
        }
        if (content) Box_As<BlockBox>(context, content)->y = Tbl_Sat(contentY);
        cell = Box_As<CellBox>(context, cellBox);
        const StyleGroup* deco = Box_GetCellDecoStyle(context, cellBox);
        // Collected apart from the captions' extents, since cells are still in grid coordinates
        // and the shift for the captions above is not known yet.
        AddPartExtents(context, cellBox, cell->x, cell->y, cell->width, cell->height, (cell->flags & CELL_CLIPPED) != 0,
                       deco ? deco->data[SGRP_CELL_OUTLINE_WIDTH] : 0, deco ? deco->data[SGRP_CELL_OUTLINE_OFFSET] : 0,
                       &cellExtents);
      }
      y += rows[r].height + vs;
    }
    // The lowest cell of the bands can end below the summed rows. Adding one gap keeps the closing
    // spacing the same as in a plain table.
    if (banded) y = std::max(y, lowestBand + vs);
    gridHeight = y + bi;
  }
  // Captions: those above the grid stacked downward from the table's top, those below from the
  // grid's outer bottom edge.
  const int32_t to = g->outerEdges[0], bo = g->outerEdges[2];
  // Swaps the inner top edge for the outer one, then adds each caption above the grid with its
  // margins. A caption of 20 with margins 5 and 5 moves the grid down by 30.
  int64_t yOffset = static_cast<int64_t>(to) - ti;
  for (int32_t k = 0; k < g->captionCount; ++k) {
    const ArenaHandle caption = view.captions[k].captionBox;
    if (!caption || Field(context, caption, CAPTION_FIELD_SIDE) == CSS_KW_BOTTOM) continue;
    yOffset += static_cast<int64_t>(Field(context, caption, CAPTION_FIELD_MARGIN_TOP)) +
               Box_As<CaptionBox>(context, caption)->height + Field(context, caption, CAPTION_FIELD_MARGIN_TOP + 2);
  }
  // Two running positions, one for each side. The lower one starts after the shifted grid, with
  // the inner bottom edge swapped for the outer one.
  int64_t above = 0, below = yOffset + gridHeight - bi + bo;
  for (int32_t k = 0; k < g->captionCount; ++k) {
    const ArenaHandle caption = view.captions[k].captionBox;
    if (!caption) continue;
    // Captions of one side share a position and so stack in the order of the grid's caption list.
    int64_t* at = Field(context, caption, CAPTION_FIELD_SIDE) == CSS_KW_BOTTOM ? &below : &above;
    const int32_t top = Field(context, caption, CAPTION_FIELD_MARGIN_TOP);
    const int32_t bottom = Field(context, caption, CAPTION_FIELD_MARGIN_TOP + 2);
    CaptionBox* box = Box_As<CaptionBox>(context, caption);
    box->y = Tbl_Sat(*at + top);
    *at += static_cast<int64_t>(top) + box->height + bottom;
    if (const ArenaHandle content = ContentBlock(context, caption)) {
      Box_As<BlockBox>(context, content)->y = Tbl_Sat(static_cast<int64_t>(Field(context, caption, CAPTION_FIELD_BORDER_TOP)) +
                                                      Field(context, caption, CAPTION_FIELD_PADDING_TOP));
    }
    box = Box_As<CaptionBox>(context, caption);
    AddPartExtents(context, caption, box->x, box->y, box->width, box->height, 0, box->outlineWidth, box->outlineOffset,
                   &extents);
  }
  // Cells go to the table box's coordinates: below the captions above the grid.
  for (int32_t r = 0; r < R && yOffset != 0; ++r) {
    for (int32_t c = 0; c < Q; ++c) {
      const GridCell* slot = Tbl_Slot(&view, r, c);
      if (!(slot->flags & GRID_CELL_ORIGIN)) continue;
      CellBox* cell = Box_As<CellBox>(context, slot->cellBox);
      cell->y = Tbl_Sat(cell->y + yOffset);
    }
  }
  // Each row box gets its track: the columns' span across, the row's height down (a banded table's
  // rows are split between bands and keep none).
  {
    const int64_t hs = Field(context, tableBox, TABLE_FIELD_HSPACING);
    const int64_t trackX = static_cast<int64_t>(Field(context, tableBox, TABLE_FIELD_X_OFFSET)) + g->innerEdges[3] + hs;
    // The track leaves out both side edges and the outer gaps: a grid of 300 with edges 1 and 1
    // and spacing 2 gives 294.
    const int64_t trackWidth = static_cast<int64_t>(Field(context, tableBox, TABLE_FIELD_GRID_WIDTH)) - g->innerEdges[3] -
                               g->innerEdges[1] - 2 * hs;
    // Repeats the walk of the placement loop, so row boxes line up with their cells. It advances
    // even for rows without a row box.
    int64_t rowY = ti + vs;
    for (int32_t r = 0; r < R; ++r) {
      if (rows[r].rowBox && Box_IsKind(context, rows[r].rowBox, BOX_ROW)) {
        RowBox* row = Box_As<RowBox>(context, rows[r].rowBox);
        *row = RowBox{row->descriptor, 0, 0, 0, 0};
        if (!banded) {
          row->x = Tbl_Sat(trackX);
          row->y = Tbl_Sat(rowY + yOffset);
          row->width = Tbl_Sat(std::max<int64_t>(trackWidth, 0));
          row->height = rows[r].height;
        }
      }
      rowY += rows[r].height + vs;
    }
  }
  // The test matters: adding the offset to the limits of an empty set could overflow. Caption
  // extents are already in table box coordinates and need no shift.
  if (cellExtents.Any()) {
    extents.Add(cellExtents.left, cellExtents.top + yOffset, cellExtents.right, cellExtents.bottom + yOffset);
  }
  // The captions above can reach lower than the rest when negative margins pull the grid up, so
  // the larger position sets the height.
  const int64_t boxHeight = std::max(above, below);
  const int32_t boxWidth = Field(context, tableBox, TABLE_FIELD_WIDTH);
  SetField(context, tableBox, TABLE_FIELD_Y_OFFSET, Tbl_Sat(yOffset));
  SetField(context, tableBox, TABLE_FIELD_GRID_HEIGHT, Tbl_Sat(gridHeight));
  SetField(context, tableBox, TABLE_FIELD_HEIGHT, Tbl_Sat(boxHeight));
  // The grid's rows, slots and captions must not be used after this. What follows works from local
  // values and the table box's own fields, and a failure there still leaves the grid released.
  Tbl_UnlockGrid(context, grid, &view);
  Tbl_ReleaseGrid(context, tableBox);
  // The overflow record.
  int64_t amounts[4] = {0, 0, 0, 0};  // right, left, bottom, top
  int32_t needed = 0;
  if (extents.Any() &&
      (extents.left < 0 || extents.top < 0 || extents.right > boxWidth || extents.bottom > boxHeight)) {
    // Only what lies outside the box counts, as a positive amount. With a width of 200, a right
    // extent of 212 gives 12 and a left one of -5 gives 5.
    amounts[0] = std::max<int64_t>(0, extents.right - boxWidth);
    amounts[1] = std::max<int64_t>(0, -extents.left);
    amounts[2] = std::max<int64_t>(0, extents.bottom - boxHeight);
    amounts[3] = std::max<int64_t>(0, -extents.top);
    needed = 1;
  }
  const int32_t ow = Field(context, tableBox, TABLE_FIELD_OUTLINE_WIDTH);
  const int64_t reach = static_cast<int64_t>(ow) + Field(context, tableBox, TABLE_FIELD_OUTLINE_OFFSET);
  if (ow > 0 && reach > 0) {
    // The table's own outline surrounds the whole box, so it raises each side to at least its
    // reach and leaves larger overflow alone.
    for (int64_t& a : amounts) a = std::max(a, reach);
    needed = 1;
  }
  if (needed) {
    // Stops at the first failure, leaving the remaining sides unset. Positions and heights are
    // stored by then, so 0 concerns the overflow alone.
    if (!Box_SetOutsetRight(context, tableBox, Tbl_Sat(amounts[0]), nullptr) ||
        !Box_SetOutsetLeft(context, tableBox, Tbl_Sat(amounts[1]), nullptr) ||
        !Box_SetOutsetBottom(context, tableBox, Tbl_Sat(amounts[2]), nullptr) ||
        !Box_SetOutsetTop(context, tableBox, Tbl_Sat(amounts[3]), nullptr)) {
      return 0;
    }
  }
  return 1;
}
