// Narrow-screen tables: the width available to a table (moving it below floats that leave too
// little room), the form-table test, the split of the columns into bands that each get the full
// width, the band-aware percentage base, the horizontal alignment of band segments and the vertical
// stacking of the bands of a row.
#include <algorithm>

#include "layout/block_layout.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/float_bands.h"
#include "layout/format_writers.h"
#include "layout/layout_services.h"
#include "layout/style_group.h"
#include "layout/table_grid.h"

#include "style/style_vocab.h"

namespace {

// Fits a table into a narrow space by cutting its columns into bands that are stacked under one
// another. The available width comes first; the split then counts bands greedily, marks the
// columns where bands start and fits the columns of each band, leaving the result in their
// minimum. Later steps shift the cells of a band sideways and give each row's segments their
// vertical places. The grid view carries the state between the steps: band widths and start flags
// on columns, flags and positions on slots. Sums run in 64 bits and are narrowed through Tbl_Sat
// when stored.
int32_t Field(LayoutContext* c, ArenaHandle box, int32_t n) { return Box_GetField(c, box, n); }
void SetField(LayoutContext* c, ArenaHandle box, int32_t n, int32_t v) { Box_SetField(c, box, n, v); }

int32_t FixedLayout(LayoutContext* c, ArenaHandle tableBox) { return Field(c, tableBox, TABLE_FIELD_LAYOUT) == TABLE_KW_FIXED; }

int32_t BandWidth(const GridColumn* col, int32_t fixed, int32_t available) {
  if (fixed) return col->maximum;
  // The minimum wins over the other limits: preferred 120, maximum 200 and available 100 give 100,
  // but a minimum of 130 gives 130.
  return std::max(std::min({col->contentPreferred, col->maximum, available}), col->minimum);
}

// Step 2 of the split: the number of bands a greedy pass forms over the columns' band widths.
int32_t GreedyBands(const GridColumn* cols, int32_t Q, int32_t available, int64_t hs) {
  const int32_t t = Tbl_BandThreshold(available);
  int64_t rest = 0;
  for (int32_t c = 0; c < Q; ++c) rest += cols[c].bandWidth;
  int32_t bands = 1, start = 0;
  int64_t used = 0;
  for (int32_t c = 0; c < Q; ++c) {
    const int32_t w = cols[c].bandWidth;
    // A band closes only if it is already wider than the threshold and the columns left, this one
    // included, are too, so no sliver is split off. The spacing counts one gap per column plus
    // one. With 100 available, spacing 2 and three columns of 40, the third needs 120 against 100
    // - 8 = 92 and opens a second band.
    if (c > start && used > t && rest > t && available - (c - start + 2) * hs < used + w) {
      start = c;
      used = 0;
      ++bands;
    }
    used += w;
    rest -= w;
  }
  return bands;
}

constexpr int32_t BLOCK_MOVED = 32;

}  // namespace

int32_t Tbl_BandThreshold(int32_t available) {
  if (available >= 41) return 20;
  // Half the width joins the cap smoothly: 40 gives 20, and so does 41 and above.
  if (available >= 1) return available / 2;
  return 0;
}

int32_t Tbl_AvailableWidth(LayoutContext* context, ArenaHandle tableBox, const TableGrid* grid) {
  const ArenaHandle wrapper = Box_ParentOf(context, tableBox);
  // A result of -1 means that no width could be determined; callers must tell it from 0, which is
  // a real width with no room.
  if (!Box_IsKind(context, wrapper, BOX_BLOCK)) return -1;
  BlockWidthRecord widthRecord{};
  BlockSideRecord sides{};
  const int64_t margins = Box_GetBlockMetrics(context, wrapper, &widthRecord, &sides)
                              ? static_cast<int64_t>(sides.margins.right) + sides.margins.left
                              : 0;
  const ArenaHandle element = Box_GetBlockElementNode(context, wrapper);
  const int32_t kind = element ? Box_GetFormatKind(context, element) : 0;
  int64_t width = 0;
  if (kind == 18) return -1;
  // These kinds measure against their containing size, so floats beside them play no part.
  if (kind == 16 || kind == 17) {
    int32_t w = 0, h = 0;
    if (!Bfmt_GetContainingSize(context, element, &w, &h)) return -1;
    width = w;
  } else {
    int32_t l = 0, r = 0;
    Box_AvailableRange(context, wrapper, 0, &l, &r);
    width = static_cast<int64_t>(r) - l;
    const StyleGroup* group = Box_GetBlockStyle(context, wrapper);
    const int32_t clear = group ? group->data[SGRP_CLEAR] : CSS_KW_NONE;
    // Moves the wrapper only if even the narrowest form of the grid does not fit beside the
    // floats. A wrapper that clears both sides is left where it is.
    if (width < grid->minimum && clear != TABLE_KW_BOTH) {
      // Below the floats that narrow the space.
      int32_t top = 0;
      Box_TopAfterPrevious(context, wrapper, TABLE_KW_BOTH, &top);
      BlockBox* b = Box_As<BlockBox>(context, wrapper);
      // The wrapper only ever moves down here. The range is then asked for again, since the first
      // one belonged to the old position.
      if (top > b->y) {
        b->y = top;
        b->flags |= BLOCK_MOVED;
        Box_AvailableRange(context, wrapper, 0, &l, &r);
        width = static_cast<int64_t>(r) - l;
      }
    }
  }
  if (width < 0) return Tbl_Sat(width);
  // Margins can use up the whole width but not push it below 0: 100 with margins of 120 gives 0.
  return Tbl_Sat(std::max<int64_t>(width - margins, 0));
}

int32_t Tbl_IsFormTable(LayoutContext* context, ArenaHandle /*tableBox*/, TableGridView* view) {
  const int32_t R = view->grid->rowCount, Q = view->grid->columnCount;
  if (R < 2) return 0;
  int64_t formRows = 0, fields = 0, relevant = 0;
  for (int32_t r = 0; r < R; ++r) {
    int32_t c = 0, rowFields = 0;
    for (int32_t col = 0; col < Q; ++col) {
      const GridCell* slot = Tbl_Slot(view, r, col);
      if (!(slot->flags & GRID_CELL_ORIGIN)) continue;
      const int32_t flags = Field(context, slot->cellBox, CELL_FIELD_FLAGS);
      // The counter c is even while a label is expected and odd after a field. Label, field, label
      // reaches 2 and is accepted; another field makes it 3 and rejects the whole table. Several
      // fields in a row count once.
      if ((flags & CELL_CONTENT_LABEL) && (c & 1)) ++c;
      if ((flags & CELL_CONTENT_FIELD) && !(c & 1)) {
        ++c;
        ++rowFields;
      }
      // Cells that hold plain content and neither a label nor a field stay out of the ratio.
      if ((flags & (CELL_CONTENT_LABEL | CELL_CONTENT_FIELD)) || !(flags & CELL_CONTENT_PLAIN)) ++relevant;
      if (c >= 3) return 0;
    }
    fields += rowFields;
    if (rowFields) ++formRows;
  }
  // Needs fields in two rows or more, and at least two fields for every three relevant cells: 2 of
  // 3 passes with 12 >= 12, 2 of 4 fails with 12 < 16.
  return formRows >= 2 && 6 * fields >= 4 * relevant;
}

// Picks the tier the target falls in, from widest to narrowest, and leaves the final widths in
// minimum. The four sums must be those of the same columns, taken before the call, because the
// fields they describe are overwritten here.
void Tbl_FitBand(TableGridView* view, int32_t first, int32_t end, int32_t target, int64_t sumN, int64_t sumM,
                 int64_t sumI, int64_t sumX) {
  GridColumn* cols = view->columns;
  if (end <= first) return;
  const int64_t T = target;
  // Interpolates field toward upper over the band: the first columns get shares, the last the rest.
  auto interpolate = [&](int32_t GridColumn::*field, int32_t GridColumn::*upper, int64_t low, int64_t high) {
    const int64_t amount = T - low, span = high - low;
    int64_t left = amount;
    for (int32_t c = first; c < end - 1; ++c) {
      // Each column moves by its own share of the gap. Minimums 40 and 60, intermediates 80 and
      // 100 and a target of 140 give the first column 40 * 40 / 80 = 20, and the last one the
      // remaining 20: 60 + 80 = 140. Giving the last column the remainder keeps rounding from
      // losing pixels.
      const int64_t share = span > 0 ? (static_cast<int64_t>(cols[c].*upper) - cols[c].*field) * amount / span : 0;
      cols[c].*field = Tbl_Sat(cols[c].*field + share);
      left -= share;
    }
    cols[end - 1].*field = Tbl_Sat(cols[end - 1].*field + left);
  };
  if (T >= sumX) {
    // Columns are not stretched past their maximum, so the band may end up narrower than the
    // target.
    for (int32_t c = first; c < end; ++c) cols[c].minimum = cols[c].maximum;
  } else if (T >= sumI) {
    interpolate(&GridColumn::intermediate, &GridColumn::maximum, sumI, sumX);
    for (int32_t c = first; c < end; ++c) cols[c].minimum = cols[c].intermediate;
  } else if (T >= sumM) {
    interpolate(&GridColumn::minimum, &GridColumn::intermediate, sumM, sumI);
  } else if (T >= sumN) {
    interpolate(&GridColumn::narrowest, &GridColumn::minimum, sumN, sumM);
    for (int32_t c = first; c < end; ++c) cols[c].minimum = cols[c].narrowest;
  } else if (T >= 0) {
    int64_t left = T;
    for (int32_t c = first; c < end - 1; ++c) {
      // Below even the narrowest widths, the columns shrink in proportion: 30 and 60 for a target
      // of 45 become 15 and 30.
      const int64_t share = sumN > 0 ? cols[c].narrowest * T / sumN : 0;
      cols[c].narrowest = Tbl_Sat(share);
      left -= share;
    }
    cols[end - 1].narrowest = Tbl_Sat(left);
    for (int32_t c = first; c < end; ++c) cols[c].minimum = cols[c].narrowest;
  } else {
    // A negative target leaves nothing to share out.
    for (int32_t c = first; c < end; ++c) cols[c].minimum = 0;
  }
}

int32_t Tbl_SplitBands(LayoutContext* context, ArenaHandle tableBox, TableGridView* view, int32_t available) {
  const int32_t Q = view->grid->columnCount;
  GridColumn* cols = view->columns;
  const int32_t fixed = FixedLayout(context, tableBox);
  int64_t S = 0;
  for (int32_t c = 0; c < Q; ++c) {
    // Clears the marks of an earlier split, since the fitting loop below reads them even when one
    // band is enough.
    cols[c].flags &= ~GRID_COLUMN_BAND_START;
    cols[c].bandWidth = BandWidth(&cols[c], fixed, available);
    // The band width becomes the middle step between minimum and maximum that the fitting
    // interpolates over.
    if (!fixed) cols[c].intermediate = cols[c].bandWidth;
    S += cols[c].bandWidth;
  }
  int64_t hs = Field(context, tableBox, TABLE_FIELD_HSPACING);
  const int32_t bands = GreedyBands(cols, Q, available, hs);
  if (bands >= 2) {
    // Re-split into bands of nearly equal width by the columns' midpoints.
    int64_t k = 1, before = 0;
    int64_t boundary = S / bands;
    for (int32_t c = 0; c < Q; ++c) {
      const int64_t mid = before + cols[c].bandWidth / 2;
      // The greedy pass gives only the number of bands; the cuts fall where a column's midpoint
      // passes the next k * S / bands. Three columns of 40 in two bands have the boundary at 60
      // and midpoints 20, 60 and 100, so the third starts the second band.
      if (k < bands && mid > boundary) {
        cols[c].flags |= GRID_COLUMN_BAND_START;
        ++k;
        boundary = k * S / bands;
      }
      before += cols[c].bandWidth;
    }
  }
  int32_t fitted = 0;
  for (int32_t first = 0; first < Q;) {
    int32_t end = first + 1;
    while (end < Q && !(cols[end].flags & GRID_COLUMN_BAND_START)) ++end;
    // A band of n columns has n + 1 gaps, counting both outer ones.
    const int64_t p = end - first + 1;
    int64_t SN = 0, SM = 0, SI = 0, SX = 0;
    for (int32_t c = first; c < end; ++c) {
      SN += cols[c].narrowest;
      SM += cols[c].minimum;
      SI += cols[c].intermediate;
      SX += cols[c].maximum;
    }
    if (hs > 0 && available - hs * p - SX < 0) {
      // Spacing gives way before columns drop below their maximum, and the cut is rounded up so
      // that the band fits. With 100 available, spacing 5, two columns and a maximum sum of 91,
      // the excess of 6 over 3 gaps cuts 2, and 9 + 91 = 100. The reduced spacing carries over to
      // the bands after this one.
      const int64_t cut = (hs * p + SX - available + p - 1) / p;
      hs = std::max<int64_t>(hs - cut, 0);
      SetField(context, tableBox, TABLE_FIELD_HSPACING, Tbl_Sat(hs));
    }
    Tbl_FitBand(view, first, end, Tbl_Sat(available - hs * p), SN, SM, SI, SX);
    ++fitted;
    first = end;
  }
  // Counts the bands really formed, which can be fewer than the greedy count when one wide column
  // passes several boundaries.
  if (fitted >= 2) SetField(context, tableBox, TABLE_FIELD_FLAGS, Field(context, tableBox, TABLE_FIELD_FLAGS) | TABLE_FLAG_BANDED);
  return 1;
}

int32_t Tbl_BandedWidth(LayoutContext* context, ArenaHandle tableBox, TableGridView* view, int32_t available,
                        int32_t contentWidth) {
  const int32_t Q = view->grid->columnCount;
  const int64_t hs = Field(context, tableBox, TABLE_FIELD_HSPACING);
  const int32_t element = Box_GetBlockElementNode(context, Box_ParentOf(context, tableBox)) != 0;
  if (element && !Field(context, tableBox, TABLE_FIELD_WIDTH_AUTOMATIC) && !Field(context, tableBox, TABLE_FIELD_RANGE_WIDTH)) {
    // A specified width includes the edges and gaps, which are taken off to leave the room for
    // columns. Width 300 with side edges of 1, three columns and spacing 2 gives 300 - 2 - 8 =
    // 290.
    const int64_t width = std::max(Field(context, tableBox, TABLE_FIELD_SPECIFIED_WIDTH), view->grid->minimum);
    return Tbl_Sat(width - (static_cast<int64_t>(view->grid->innerEdges[3]) + view->grid->innerEdges[1] +
                            (static_cast<int64_t>(Q) + 1) * hs));
  }
  const int32_t fixed = FixedLayout(context, tableBox);
  for (int32_t c = 0; c < Q; ++c) view->columns[c].bandWidth = BandWidth(&view->columns[c], fixed, available);
  const int32_t bands = GreedyBands(view->columns, Q, available, hs);
  // The bands count as if they lay side by side, so two bands over a content width of 300 give a
  // base of 600.
  return Tbl_Sat(static_cast<int64_t>(bands) * contentWidth);
}

void Tbl_AlignBandCells(LayoutContext* context, ArenaHandle tableBox, TableGridView* view, int32_t row, int32_t first,
                        int32_t end, int32_t leftX, int32_t available, int32_t spanCrossing, int32_t level,
                        int32_t bandShift) {
  if (end <= first) return;
  const int32_t flags = Field(context, tableBox, TABLE_FIELD_FLAGS);
  const int64_t hs = Field(context, tableBox, TABLE_FIELD_HSPACING);
  int64_t start = 0, stop = 0;
  // Here the extent is taken from the cells as already placed, so their x and width must be set
  // before the call; otherwise it is added up from the column widths.
  if (spanCrossing || (Field(context, tableBox, TABLE_FIELD_COLLAPSE) == CSS_KW_COLLAPSE && first > 0)) {
    int32_t any = 0;
    start = INT64_MAX;
    stop = INT64_MIN;
    for (int32_t c = first; c < end; ++c) {
      const GridCell* slot = Tbl_Slot(view, row, c);
      if (!(slot->flags & GRID_CELL_ORIGIN)) continue;
      const CellBox* cell = Box_As<CellBox>(context, slot->cellBox);
      start = std::min<int64_t>(start, cell->x);
      stop = std::max<int64_t>(stop, static_cast<int64_t>(cell->x) + cell->width);
      any = 1;
    }
    if (!any) return;
  } else {
    start = static_cast<int64_t>(leftX) + bandShift;
    for (int32_t c = 0; c < first; ++c) start += Tbl_LevelWidth(&view->columns[c], level) + hs;
    // Takes off one gap in advance, because the loop adds one after each column, the last
    // included. From 10 with spacing 2, widths 30 and 40 end at 82.
    stop = start - hs;
    for (int32_t c = first; c < end; ++c) stop += Tbl_LevelWidth(&view->columns[c], level) + hs;
  }
  // A segment wider than the room stays where it is, whatever its alignment.
  if (stop - start > available) return;
  // By the text-align of the first label cell's content, else centred.
  int32_t align = CSS_KW_CENTER;
  // Form tables skip the label search and so keep the centred default.
  if (!(flags & TABLE_FLAG_FORM)) {
    for (int32_t c = first; c < end; ++c) {
      const GridCell* slot = Tbl_Slot(view, row, c);
      if (!(slot->flags & GRID_CELL_ORIGIN) || !(Field(context, slot->cellBox, CELL_FIELD_FLAGS) & CELL_CONTENT_LABEL)) {
        continue;
      }
      const ArenaHandle content = Box_FirstChildOf(context, Box_FirstChildOf(context, slot->cellBox));
      const StyleGroup* group = Box_IsKind(context, content, BOX_BLOCK) ? Box_GetBlockStyle(context, content) : nullptr;
      // Content without a style group falls through to left, not to centre.
      const int32_t text = group ? group->data[SGRP_TEXT_ALIGN] : 0;
      if (text == CSS_KW_CENTER || text == TABLE_KW_CENTER_ATTRIBUTE) align = CSS_KW_CENTER;
      else if (text == CSS_KW_RIGHT || text == TABLE_KW_RIGHT_ATTRIBUTE) align = CSS_KW_RIGHT;
      else align = CSS_KW_LEFT;
      break;
    }
  }
  // The room runs from leftX over `available` (the caller passes the span, not its right edge).
  int64_t shift = 0;
  // With leftX 0, 200 available and a segment from 10 to 110, the shift is 50 - 10 = 40.
  if (align == CSS_KW_CENTER) shift = leftX + (available - (stop - start)) / 2 - start;
  else if (align == CSS_KW_RIGHT) shift = leftX + available - stop;
  else shift = leftX - start;
  if (shift == 0) return;
  for (int32_t c = first; c < end; ++c) {
    const GridCell* slot = Tbl_Slot(view, row, c);
    // Moving origin slots only shifts a cell once even when it covers several columns.
    if (!(slot->flags & GRID_CELL_ORIGIN)) continue;
    CellBox* cell = Box_As<CellBox>(context, slot->cellBox);
    cell->x = Tbl_Sat(cell->x + shift);
  }
}

void Tbl_StackBands(LayoutContext* context, ArenaHandle tableBox, TableGridView* view) {
  const int32_t R = view->grid->rowCount, Q = view->grid->columnCount;
  const int32_t squeezed = (Field(context, tableBox, TABLE_FIELD_FLAGS) & TABLE_FLAG_SQUEEZED) != 0;
  const int64_t vs = Field(context, tableBox, TABLE_FIELD_VSPACING);
  int64_t y = view->grid->innerEdges[0] + vs;
  for (int32_t b0 = 0; b0 < R;) {
    int32_t b1 = b0 + 1;
    // In a squeezed table, rows up to the next one that spans the band are stacked as one group;
    // otherwise each row is its own group.
    if (squeezed) {
      while (b1 < R && !(view->rows[b1].flags & GRID_ROW_SPANS_BAND)) ++b1;
    }
    for (int32_t s0 = 0; s0 < Q;) {
      // The first row of the group sets the segment limits for its other rows too.
      int32_t s1 = s0 + 1;
      while (s1 < Q && !(Tbl_Slot(view, b0, s1)->flags & GRID_CELL_BAND_START)) ++s1;
      int64_t h = 0;
      for (int32_t r = b0; r < b1; ++r) {
        int64_t above = 0;
        // Rows inside the group keep their order within a segment: after a row of 20 with spacing
        // 2, the next one starts 22 lower.
        for (int32_t i = b0; i < r; ++i) above += view->rows[i].height + vs;
        for (int32_t c = s0; c < s1; ++c) {
          GridCell* slot = Tbl_Slot(view, r, c);
          if (!(slot->flags & GRID_CELL_ORIGIN)) continue;
          slot->bandY = Tbl_Sat(y + above);
          h = std::max<int64_t>(h, above + Box_As<CellBox>(context, slot->cellBox)->height);
        }
      }
      if (!squeezed) {
        for (int32_t c = s0; c < s1; ++c) {
          const GridCell* slot = Tbl_Slot(view, b0, c);
          if (!(slot->flags & GRID_CELL_ORIGIN)) continue;
          CellBox* cell = Box_As<CellBox>(context, slot->cellBox);
          // Without squeezing, the segment is a single row, so its cells are stretched to the
          // tallest one.
          cell->height = Tbl_Sat(std::max<int64_t>(cell->height, h));
        }
      }
      // The next segment starts below this one. From y = 3 with spacing 2, segments 20 and 30 high
      // start at 3 and 25, and the next row at 57.
      y += h + vs;
      s0 = s1;
    }
    b0 = b1;
  }
}
