// Table cells: edge classes, the cell style groups under the table's frame and rules, and border
// collapsing with the half-border offsets.
#include <algorithm>

#include "layout/block_layout.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/style_group.h"
#include "layout/table_grid.h"
#include "style/style_getters.h"
#include "style/style_record.h"
#include "style/style_vocab.h"

namespace {

// Sides run clockwise from the top, so (side + 2) & 3 is the opposite side. A side number also
// serves as the byte index of an edge class and as the offset from the style and field constants
// of the top side.
constexpr int32_t TOP = 0, RIGHT = 1, BOTTOM = 2, LEFT = 3;

// Rounding of a won half and of a lost half, per side.
constexpr int32_t WON_ROUNDING[4] = {0, 1, 1, 0};
// A side's lost rounding equals the won rounding of the opposite side, so the two cells at a
// shared edge agree on where the line lies. For a border of 3 won by the left cell, its right
// offset is (3 + 1) >> 1 = 2 and the neighbour's left offset is -((1 + 3) >> 1) = -2. If the right
// cell wins, the offsets are 1 and -1.
constexpr int32_t LOST_ROUNDING[4] = {1, 0, 0, 1};

int32_t Field(LayoutContext* c, ArenaHandle box, int32_t n) { return Box_GetField(c, box, n); }
void SetField(LayoutContext* c, ArenaHandle box, int32_t n, int32_t v) { Box_SetField(c, box, n, v); }

// Decides between two borders of equal width in Tbl_CompareBorders. A style not listed ranks below
// the listed ones; none and hidden are settled there before the rank is asked for.
int32_t StyleRank(int32_t style) {
  switch (style) {
    case TABLE_KW_DOUBLE: return 7;
    case CSS_KW_SOLID: return 6;
    case TABLE_KW_DASHED: return 5;
    case TABLE_KW_DOTTED: return 4;
    case TABLE_KW_RIDGE: return 3;
    case TABLE_KW_OUTSET: return 2;
    case TABLE_KW_GROOVE: return 1;
    case CSS_KW_INSET: return 0;
    default: return -1;
  }
}

// The column group box of a column, for group boundaries.
ArenaHandle GroupOf(const TableGridView* view, int32_t column) { return view->columns[column].columnGroup; }

// The element node of a cell's content, 0 for an anonymous cell.
ArenaHandle CellElement(LayoutContext* c, ArenaHandle cellBox) {
  // The content block lies two levels below the cell: the cell's first child is a wrapper, and the
  // wrapper's first child is the block.
  const ArenaHandle inner = Box_FirstChildOf(c, Box_FirstChildOf(c, cellBox));
  if (!inner || Box_IsAnonymous(c, inner)) return 0;
  return Box_GetBlockElementNode(c, inner);
}

// Maps a vertical-align keyword to the four values stored in the cell group. The text variants
// join top and bottom, and whatever else comes in, CSS_NO_KEYWORD included, becomes middle.
int32_t ReduceVerticalAlign(int32_t keyword) {
  switch (keyword) {
    case CSS_KW_BASELINE: return CSS_KW_BASELINE;
    case CSS_KW_TOP:
    case CSS_KW_TEXT_TOP: return CSS_KW_TOP;
    case CSS_KW_BOTTOM:
    case CSS_KW_TEXT_BOTTOM: return CSS_KW_BOTTOM;
    default: return CSS_KW_MIDDLE;
  }
}

// Interns a group copy into a box's slot field through a stack copy of the slot (the box may move).
void InternInto(LayoutContext* c, ArenaHandle box, int32_t field, StyleGroup* copy) {
  ArenaHandle slot = static_cast<ArenaHandle>(Field(c, box, field));
  Bfmt_InternStyleGroup(c, &slot, copy);
  SetField(c, box, field, static_cast<int32_t>(slot));
}

// Slot of the group with border widths, paddings and vertical alignment; the next slot holds
// border styles and background colour. Tbl_PlaceColumns tests this same field as a plain 14, so
// the two must change together.
constexpr int32_t CELL_GROUP_FIELD = 14;
constexpr int32_t CELL_DECO_FIELD = 15;

}  // namespace

// The four class bytes share one 32-bit field, top in the lowest byte and left in the highest;
// side 2 therefore reads bits 16 to 23.
uint8_t Tbl_EdgeClass(LayoutContext* context, ArenaHandle cellBox, int32_t side) {
  return static_cast<uint8_t>(static_cast<uint32_t>(Field(context, cellBox, CELL_FIELD_EDGE_CLASSES)) >> (8 * side));
}

// Replaces one byte of the shared word and leaves the other three sides as they were.
void Tbl_SetEdgeClass(LayoutContext* context, ArenaHandle cellBox, int32_t side, uint8_t value) {
  uint32_t word = static_cast<uint32_t>(Field(context, cellBox, CELL_FIELD_EDGE_CLASSES));
  word = (word & ~(0xFFu << (8 * side))) | (static_cast<uint32_t>(value) << (8 * side));
  SetField(context, cellBox, CELL_FIELD_EDGE_CLASSES, static_cast<int32_t>(word));
}

// Needs the view's groupFirstRow and groupLastRow to describe the row group of this cell, which
// Tbl_PrepareCells sets up before the call. All four bytes are rewritten, so marks from an earlier
// pass are lost.
void Tbl_ClassifyCellEdges(LayoutContext* context, ArenaHandle cellBox, TableGridView* view) {
  const int32_t R = view->grid->rowCount, Q = view->grid->columnCount;
  const int32_t r = Field(context, cellBox, CELL_FIELD_ROW_INDEX), c = Field(context, cellBox, CELL_FIELD_COLUMN_INDEX);
  const GridCell* slot = Tbl_Slot(view, r, c);
  // A span of 0 counts as 1, so the cell covers at least its own slot.
  const int32_t rs = std::max(slot->rowSpan, 1), cs = std::max(slot->columnSpan, 1);
  uint8_t top = 0, right = 0, bottom = 0, left = 0;
  if (r > 0) {
    top = CELL_EDGE_ROW;
    if (r == view->groupFirstRow) top |= CELL_EDGE_GROUP;
  } else {
    top = CELL_EDGE_TABLE_TOP;
  }
  // The sum is formed in 64 bits because a huge span could overflow. Once it is known to be below
  // Q, the plain int indices in the branch are within the columns.
  if (static_cast<int64_t>(c) + cs < Q) {
    right = CELL_EDGE_COLUMN;
    // A group boundary lies where the last column the cell covers and the first one after it have
    // different column groups.
    if (GroupOf(view, c + cs) != GroupOf(view, c + cs - 1)) right |= CELL_EDGE_GROUP;
  } else {
    right = CELL_EDGE_TABLE_RIGHT;
  }
  if (static_cast<int64_t>(r) + rs < R) {
    bottom = CELL_EDGE_ROW;
    // The test uses the last row the cell covers, not its first. With a group ending at row 4, a
    // cell at row 3 spanning 2 rows ends at 3 + 2 - 1 = 4 and gets the group bit.
    if (view->groupLastRow <= r + rs - 1) bottom |= CELL_EDGE_GROUP;
  } else {
    bottom = CELL_EDGE_TABLE_BOTTOM;
  }
  if (c > 0) {
    left = CELL_EDGE_COLUMN;
    if (GroupOf(view, c - 1) != GroupOf(view, c)) left |= CELL_EDGE_GROUP;
  } else {
    left = CELL_EDGE_TABLE_LEFT;
  }
  // The left byte is made unsigned before the shift by 24, since its top bit would not fit a
  // signed int.
  const uint32_t word = top | (right << 8) | (bottom << 16) | (static_cast<uint32_t>(left) << 24);
  SetField(context, cellBox, CELL_FIELD_EDGE_CLASSES, static_cast<int32_t>(word));
  const GridColumn* column = &view->columns[c];
  // The column box is preferred and its group is the fallback; 0 means neither exists.
  // Tbl_ComputeCellStyle later takes alignment and background from this handle.
  SetField(context, cellBox, CELL_FIELD_COLUMN_ELEMENT,
           static_cast<int32_t>(column->column ? column->column : column->columnGroup));
}

// Looks for a colour on the cell, then on its column element, then in the default group. A null
// reader means the cell has no computed style to read.
uint32_t Tbl_CellBackground(const StyleReader* cell, LayoutContext* context, ArenaHandle columnElement) {
  if (cell) {
    int32_t code = 0, value = 0;
    // A background entry that holds a keyword does not count as a colour, so the search goes on to
    // the column.
    if (Sty_GetEntryValue(cell, STYLE_PROP_BACKGROUND_COLOR, &code, &value, nullptr) && code == CSS_NO_KEYWORD) {
      return Sty_GetBackgroundColor(cell);
    }
  }
  if (columnElement) {
    const uint32_t colour = static_cast<uint32_t>(Field(context, columnElement, COLUMN_FIELD_BACKGROUND));
    // Zero in the column's field stands for no colour given and falls through to the default.
    if (colour) return colour;
  }
  const StyleGroup* fallback = context->settings ? context->settings->defaultGroups[STYLE_GROUP_CELL_DECO] : nullptr;
  return fallback ? static_cast<uint32_t>(fallback->data[SGRP_BACKGROUND_COLOR]) : 0;
}

// Settles borders, alignment and background of one cell. Tbl_ClassifyCellEdges must have run
// first, because the edge classes and the column element it stores are read here.
int32_t Tbl_ComputeCellStyle(LayoutContext* context, ArenaHandle cellBox, ArenaHandle tableBox) {
  StyleGroup cell{}, deco{};
  Bfmt_CopyStyleGroup(context, static_cast<ArenaHandle>(Field(context, cellBox, CELL_GROUP_FIELD)), &cell,
                      STYLE_GROUP_CELL);
  Bfmt_CopyStyleGroup(context, static_cast<ArenaHandle>(Field(context, cellBox, CELL_DECO_FIELD)), &deco,
                      STYLE_GROUP_CELL_DECO);
  // A width of 4 is what a side gets when the cell names a border style but no width. With the
  // style still none at the end, the width drops to 0.
  int32_t widths[4] = {4, 4, 4, 4};
  int32_t styles[4] = {CSS_KW_NONE, CSS_KW_NONE, CSS_KW_NONE, CSS_KW_NONE};
  // Frame and rules use the same bits as the edge classes, so one AND tells whether a side gets a
  // line from the table.
  const int32_t b = Field(context, tableBox, TABLE_FIELD_FRAME) | Field(context, tableBox, TABLE_FIELD_RULES);
  // Marks are wanted when one of the low seven bits is set, unless the low three bits equal 6 and
  // the bits of 120 are all set: 126 gives no marks, 127 does.
  const int32_t marking = (b & 127) != 0 && !((b & 7) == 6 && (b & 120) == 120);
  for (int32_t side = 0; side < 4; ++side) {
    // The mark is an output of this loop, so one left by an earlier run is removed before the side
    // is judged again.
    uint8_t edge = Tbl_EdgeClass(context, cellBox, side) & static_cast<uint8_t>(~CELL_EDGE_NO_RULE);
    if (edge & b) {
      widths[side] = 1;
      styles[side] = CSS_KW_INSET;
    } else if (marking && !(edge & 120)) {
      // Tbl_PlaceColumns reads this mark on the right side and widens the cell by the horizontal
      // spacing.
      edge |= CELL_EDGE_NO_RULE;
    }
    Tbl_SetEdgeClass(context, cellBox, side, edge);
  }
  // The cell element's own border entries override.
  const ArenaHandle element = CellElement(context, cellBox);
  StyleReader reader{};
  ArenaHandle computed = 0;
  const int32_t open = element && context->styles && Box_IsKind(context, element, BOX_ELEMENT) &&
                       (computed = Box_As<ElementNodeBox>(context, element)->computed) != 0;
  if (open) {
    // The reader stays open past the border loop because the alignment and background lookups
    // below use it too; the matching Sty_EndRead follows them.
    Sty_BeginPeek(&reader, &computed, context->styles);
    for (int32_t side = 0; side < 4; ++side) {
      int32_t value = 0, code = 0;
      // Width and style override separately. On a side with a table rule, an own width of 3 alone
      // gives a 3 wide inset border; on a side without one, an own solid style alone gives a width
      // of 4.
      if (Sty_GetEntryWord(&reader, STYLE_PROP_BORDER_TOP_WIDTH + side, &value, nullptr)) widths[side] = value;
      if (Sty_GetEntryValue(&reader, STYLE_PROP_BORDER_TOP_STYLE + side, &code, &value, nullptr)) styles[side] = code;
    }
  }
  for (int32_t side = 0; side < 4; ++side) {
    // The width goes to 0 but a hidden style is still stored, since Tbl_CompareBorders needs it to
    // suppress the borders it meets.
    if (styles[side] == CSS_KW_NONE || styles[side] == CSS_KW_HIDDEN) widths[side] = 0;
    deco.data[SGRP_BORDER_STYLE_TOP + side] = styles[side];
    cell.data[SGRP_CELL_BORDER_TOP + side] = widths[side];
  }
  // Vertical alignment: the cell's, else its column element's, else the default.
  int32_t align = open ? Sty_GetVerticalAlignClass(&reader) : CSS_NO_KEYWORD;
  const ArenaHandle columnElement = static_cast<ArenaHandle>(Field(context, cellBox, CELL_FIELD_COLUMN_ELEMENT));
  if (align == CSS_NO_KEYWORD && columnElement) {
    const int32_t own = Field(context, columnElement, COLUMN_FIELD_VERTICAL_ALIGN);
    // Both 0 and CSS_NO_KEYWORD mean that the column element states no alignment.
    if (own != 0 && own != CSS_NO_KEYWORD) align = own;
  }
  if (align == CSS_NO_KEYWORD) {
    const StyleGroup* fallback = context->settings ? context->settings->defaultGroups[STYLE_GROUP_CELL] : nullptr;
    align = fallback ? fallback->data[SGRP_CELL_VERTICAL_ALIGN] : CSS_KW_MIDDLE;
  }
  cell.data[SGRP_CELL_VERTICAL_ALIGN] = ReduceVerticalAlign(align);
  deco.data[SGRP_BACKGROUND_COLOR] = static_cast<int32_t>(Tbl_CellBackground(open ? &reader : nullptr, context, columnElement));
  if (open) Sty_EndRead(&reader);
  InternInto(context, cellBox, CELL_DECO_FIELD, &deco);
  InternInto(context, cellBox, CELL_GROUP_FIELD, &cell);
  return 1;
}

// Styles each origin cell and adds its horizontal borders and paddings to the slot's widths. The
// widths are increased in place, so a second run over the same slots would add them again.
int32_t Tbl_PrepareCells(LayoutContext* context, ArenaHandle tableBox, TableGridView* view) {
  const int32_t R = view->grid->rowCount, Q = view->grid->columnCount;
  int32_t groupEnd = -1;
  for (int32_t r = 0; r < R; ++r) {
    // A new row group begins once r passes the end of the last one found. Its range is kept in the
    // view for Tbl_ClassifyCellEdges.
    if (r > groupEnd) {
      // The rows of one row group are consecutive in the grid.
      const ArenaHandle group = Box_ParentOf(context, view->rows[r].rowBox);
      groupEnd = r;
      while (groupEnd + 1 < R && Box_ParentOf(context, view->rows[groupEnd + 1].rowBox) == group) ++groupEnd;
      view->groupFirstRow = r;
      view->groupLastRow = groupEnd;
    }
    for (int32_t c = 0; c < Q; ++c) {
      GridCell* slot = Tbl_Slot(view, r, c);
      // A spanning cell is handled once, at its origin; the slots it merely covers are skipped.
      if (!(slot->flags & GRID_CELL_ORIGIN)) continue;
      const ArenaHandle cellBox = slot->cellBox;
      Tbl_ClassifyCellEdges(context, cellBox, view);
      if (!Tbl_ComputeCellStyle(context, cellBox, tableBox)) return 0;
      if (!Field(context, cellBox, CELL_GROUP_FIELD)) continue;
      // The group is fetched after Tbl_ComputeCellStyle because that call stores a new group in
      // the cell.
      const StyleGroup* group = Box_GetTableStyle(context, cellBox);
      const int64_t extra = static_cast<int64_t>(group->data[SGRP_CELL_BORDER_TOP + RIGHT]) +
                            group->data[SGRP_CELL_BORDER_TOP + LEFT] + group->data[SGRP_CELL_PADDING_TOP + RIGHT] +
                            group->data[SGRP_CELL_PADDING_TOP + LEFT];
      slot->minimum = Tbl_Sat(slot->minimum + extra);
      slot->preferred = Tbl_Sat(slot->preferred + extra);
      slot->contentPreferred = Tbl_Sat(slot->contentPreferred + extra);
      // A fixed width of -1 means none, and adding to it would turn it into a real width.
      if (slot->fixedWidth != -1) slot->fixedWidth = Tbl_Sat(slot->fixedWidth + extra);
    }
  }
  return 1;
}

// ---- Collapsing --------------------------------------------------------------------------------

int32_t Tbl_CompareBorders(int32_t widthA, int32_t styleA, int32_t widthB, int32_t styleB) {
  // Hidden beats everything and none loses to everything, whatever their widths. After that the
  // wider border wins, so solid 3 beats double 1.
  if (styleA == CSS_KW_HIDDEN) return styleB == CSS_KW_HIDDEN ? 0 : 1;
  if (styleB == CSS_KW_HIDDEN) return -1;
  if (styleA == CSS_KW_NONE) return styleB == CSS_KW_NONE ? 0 : -1;
  if (styleB == CSS_KW_NONE) return 1;
  if (widthA != widthB) return widthA > widthB ? 1 : -1;
  // At equal widths the result is a difference of ranks, not just 1 or -1: solid against double
  // gives 6 - 7 = -1, inset against solid gives -6. Callers should test the sign.
  return StyleRank(styleA) - StyleRank(styleB);
}

namespace {

// Offers a border to one edge of slot (r, c) and, when it wins, to the facing edge of the neighbour.
void Offer(TableGridView* view, int32_t r, int32_t c, int32_t side, ArenaHandle source, int32_t width, int32_t style) {
  const int32_t R = view->grid->rowCount, Q = view->grid->columnCount;
  GridCell* slot = Tbl_Slot(view, r, c);
  // A tie keeps the border already there, so the order of offers matters: Tbl_CollapseBorders
  // offers the table first, then the cells row by row, and the earlier one keeps the edge.
  if (Tbl_CompareBorders(slot->edgeWidths[side], slot->edgeStyles[side], width, style) >= 0) return;
  slot->edgeWidths[side] = width;
  slot->edgeStyles[side] = style;
  slot->edgeSources[side] = source;
  const int32_t nr = side == TOP ? r - 1 : side == BOTTOM ? r + 1 : r;
  const int32_t nc = side == LEFT ? c - 1 : side == RIGHT ? c + 1 : c;
  // An edge on the rim of the grid has no neighbour to mirror it.
  if (nr < 0 || nr >= R || nc < 0 || nc >= Q) return;
  GridCell* facing = Tbl_Slot(view, nr, nc);
  const int32_t opposite = (side + 2) & 3;
  // No second comparison is needed, because both records of a shared edge are written together and
  // so hold the same border.
  facing->edgeWidths[opposite] = width;
  facing->edgeStyles[opposite] = style;
  facing->edgeSources[opposite] = source;
}

// Slots are stored row by row, so the position of view->cell gives its row by division and its
// column by remainder. The lower bound of 1 avoids dividing by zero in a grid without columns.
int32_t ViewRow(const TableGridView* view) {
  return static_cast<int32_t>((view->cell - view->cells) / std::max(view->grid->columnCount, 1));
}
int32_t ViewColumn(const TableGridView* view) {
  return static_cast<int32_t>((view->cell - view->cells) % std::max(view->grid->columnCount, 1));
}

}  // namespace

// Offers a border around the rectangle of n columns and m rows whose top-left slot is view->cell,
// which the caller must set first. The rectangle must lie inside the grid. Edges inside a spanning
// cell are not touched.
void Tbl_ApplyBorders(TableGridView* view, ArenaHandle source, int32_t n, int32_t m, const int32_t widths[4],
                      const int32_t styles[4]) {
  if (n < 1 || m < 1 || !view->cells) return;
  const int32_t r0 = ViewRow(view), c0 = ViewColumn(view);
  for (int32_t c = c0; c < c0 + n; ++c) {
    Offer(view, r0, c, TOP, source, widths[TOP], styles[TOP]);
    Offer(view, r0 + m - 1, c, BOTTOM, source, widths[BOTTOM], styles[BOTTOM]);
  }
  for (int32_t r = r0; r < r0 + m; ++r) {
    Offer(view, r, c0, LEFT, source, widths[LEFT], styles[LEFT]);
    Offer(view, r, c0 + n - 1, RIGHT, source, widths[RIGHT], styles[RIGHT]);
  }
}

// Reports per side whether source holds an edge there and how wide the widest border along it is.
// The rectangle starts at view->cell, as in Tbl_ApplyBorders.
void Tbl_GatherEdges(TableGridView* view, ArenaHandle source, int32_t n, int32_t m, int32_t flags[4], int32_t widths[4]) {
  for (int32_t side = 0; side < 4; ++side) {
    // An empty rectangle counts as won on all sides, so a table without slots keeps its own
    // border.
    flags[side] = (n < 1 || m < 1) ? 1 : 0;
    widths[side] = 0;
  }
  if (n < 1 || m < 1 || !view->cells) return;
  const int32_t r0 = ViewRow(view), c0 = ViewColumn(view);
  auto take = [&](int32_t r, int32_t c, int32_t side) {
    const GridCell* slot = Tbl_Slot(view, r, c);
    // The maximum covers borders of other owners as well, since a losing box must make room for
    // the winner's border.
    widths[side] = std::max(widths[side], slot->edgeWidths[side]);
    // Holding a single slot edge is enough to win the whole side.
    if (slot->edgeSources[side] == source) flags[side] = 1;
  };
  for (int32_t c = c0; c < c0 + n; ++c) {
    take(r0, c, TOP);
    take(r0 + m - 1, c, BOTTOM);
  }
  for (int32_t r = r0; r < r0 + m; ++r) {
    take(r, c0, LEFT);
    take(r, c0 + n - 1, RIGHT);
  }
}

// Offers the table's borders, then the cells', and turns the outcome into half-border offsets. It
// takes back border widths counted in full in the slots, so it belongs after Tbl_PrepareCells.
// Returns 0 when the grid cannot be locked.
int32_t Tbl_CollapseBorders(LayoutContext* context, ArenaHandle tableBox) {
  const ArenaHandle grid = static_cast<ArenaHandle>(Field(context, tableBox, TABLE_FIELD_GRID));
  TableGridView view;
  TableGrid* g = Tbl_LockGrid(context, grid, &view);
  if (!g) return 0;
  const int32_t R = g->rowCount, Q = g->columnCount;
  const int64_t count = static_cast<int64_t>(R) * Q;
  for (int64_t i = 0; i < count; ++i) {
    // Starting from none lets the first real border take the edge, whatever width the slot holds.
    for (int32_t side = 0; side < 4; ++side) view.cells[i].edgeStyles[side] = CSS_KW_NONE;
  }
  int32_t widths[4], styles[4];
  for (int32_t side = 0; side < 4; ++side) {
    widths[side] = Field(context, tableBox, TABLE_FIELD_BORDER_TOP + side);
    styles[side] = Field(context, tableBox, TABLE_FIELD_BORDER_STYLE_TOP + side);
  }
  view.cell = view.cells;
  Tbl_ApplyBorders(&view, tableBox, Q, R, widths, styles);
  // The rectangle of an origin slot, clipped to the grid.
  auto spanOf = [&](int32_t r, int32_t c, const GridCell* slot, int32_t* n, int32_t* m) {
    *n = std::min(std::max(slot->columnSpan, 1), Q - c);
    *m = std::min(std::max(slot->rowSpan, 1), R - r);
  };
  for (int32_t r = 0; r < R; ++r) {
    for (int32_t c = 0; c < Q; ++c) {
      GridCell* slot = Tbl_Slot(&view, r, c);
      if (!(slot->flags & GRID_CELL_ORIGIN)) continue;
      const StyleGroup* cellGroup = Box_GetTableStyle(context, slot->cellBox);
      const StyleGroup* deco = Box_GetCellDecoStyle(context, slot->cellBox);
      for (int32_t side = 0; side < 4; ++side) {
        widths[side] = cellGroup ? cellGroup->data[SGRP_CELL_BORDER_TOP + side] : 0;
        styles[side] = deco ? deco->data[SGRP_BORDER_STYLE_TOP + side] : CSS_KW_NONE;
      }
      int32_t n = 0, m = 0;
      spanOf(r, c, slot, &n, &m);
      view.cell = slot;
      Tbl_ApplyBorders(&view, slot->cellBox, n, m, widths, styles);
    }
  }
  int32_t f[4], w[4];
  view.cell = view.cells;
  Tbl_GatherEdges(&view, tableBox, Q, R, f, w);
  for (int32_t side = 0; side < 4; ++side) {
    const int32_t border = Field(context, tableBox, TABLE_FIELD_BORDER_TOP + side);
    // If the table won the side, half its border lies inside; otherwise its border goes to 0, so
    // that it is not drawn beside the cells' borders.
    if (f[side]) {
      g->innerEdges[side] = (border + WON_ROUNDING[side]) >> 1;
    } else {
      g->innerEdges[side] = 0;
      SetField(context, tableBox, TABLE_FIELD_BORDER_TOP + side, 0);
    }
    // The outer half follows the widest border on the side, whoever won it. With a left border of
    // 5 won by a cell, the inner edge is 0 and the outer edge is 5 >> 1 = 2.
    g->outerEdges[side] = (w[side] + WON_ROUNDING[side]) >> 1;
  }
  for (int32_t r = 0; r < R; ++r) {
    for (int32_t c = 0; c < Q; ++c) {
      GridCell* slot = Tbl_Slot(&view, r, c);
      if (!(slot->flags & GRID_CELL_ORIGIN)) continue;
      const ArenaHandle cellBox = slot->cellBox;
      int32_t n = 0, m = 0;
      spanOf(r, c, slot, &n, &m);
      view.cell = slot;
      int32_t won[4], v[4];
      Tbl_GatherEdges(&view, cellBox, n, m, won, v);
      StyleGroup copy{};
      Bfmt_CopyStyleGroup(context, static_cast<ArenaHandle>(Field(context, cellBox, CELL_GROUP_FIELD)), &copy,
                          STYLE_GROUP_CELL);
      // Must be read before the loop below sets the lost sides to 0.
      const int32_t before = copy.data[SGRP_CELL_BORDER_TOP + RIGHT] + copy.data[SGRP_CELL_BORDER_TOP + LEFT];
      int32_t offsets[4];
      for (int32_t side = 0; side < 4; ++side) {
        if (won[side]) {
          // A won side reaches outward past the grid line by half the cell's border, a lost side
          // draws back by half the winner's, hence the negative sign.
          offsets[side] = (copy.data[SGRP_CELL_BORDER_TOP + side] + WON_ROUNDING[side]) >> 1;
        } else {
          offsets[side] = -((LOST_ROUNDING[side] + v[side]) >> 1);
          copy.data[SGRP_CELL_BORDER_TOP + side] = 0;
        }
      }
      // From here the origin slot's edgeWidths hold signed offsets for Tbl_PlaceColumns, no longer
      // border widths. Later cells gather from their own rectangles, so they do not read these.
      for (int32_t side = 0; side < 4; ++side) slot->edgeWidths[side] = offsets[side];
      // Replaces the full borders in the slot widths with the halves inside the cell. With 3 on
      // both sides, 2 + 1 - 6 = -3. The opposite roundings make the two cells at an edge of 3
      // count 1 and 2, which is 3 again.
      const int64_t d = static_cast<int64_t>((v[LEFT] + 1) >> 1) + (v[RIGHT] >> 1) - before;
      slot->minimum = Tbl_Sat(slot->minimum + d);
      slot->preferred = Tbl_Sat(slot->preferred + d);
      slot->contentPreferred = Tbl_Sat(slot->contentPreferred + d);
      if (slot->fixedWidth != -1) slot->fixedWidth = Tbl_Sat(slot->fixedWidth + d);
      InternInto(context, cellBox, CELL_GROUP_FIELD, &copy);
    }
  }
  Tbl_UnlockGrid(context, grid, &view);
  return 1;
}

void Tbl_SetCellContentKinds(LayoutContext* context, ArenaHandle cellNode, uint32_t kinds) {
  if (!cellNode || !Box_IsKind(context, cellNode, BOX_ELEMENT)) return;
  // A cell's element is bound to the content block in the cell's wrapper.
  ArenaHandle box = Box_As<ElementNodeBox>(context, cellNode)->principalBox;
  // Two parents up from the content block, past the wrapper, is the cell; this is the reverse of
  // the walk in CellElement.
  if (Box_IsKind(context, box, BOX_BLOCK)) box = Box_ParentOf(context, Box_ParentOf(context, box));
  if (!box || !Box_IsKind(context, box, BOX_CELL)) return;
  CellBox* cell = Box_As<CellBox>(context, box);
  // Only the bits under the mask are replaced, and bits of kinds outside it are dropped.
  cell->flags = (cell->flags & ~CELL_CONTENT_KINDS) | (static_cast<int32_t>(kinds) & CELL_CONTENT_KINDS);
}
