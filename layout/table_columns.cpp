// Table column widths: the width requirements of the columns under the fixed and the automatic
// table layout, the column pass that settles the table width and resolves every column to one
// level, and the horizontal placement of cells and captions that ends it.
//
// Every run distribution follows one rule: each of the first columns of the run gets its computed
// share (truncated toward zero), and the run's last column gets what is left of the amount, so the
// shares add up to the amount exactly. Products are formed in 64 bits.
#include <algorithm>

#include "layout/block_layout.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/layout_services.h"
#include "layout/style_group.h"
#include "layout/table_grid.h"
#include "markup/items/attr_value.h"
#include "style/style_vocab.h"

namespace {

int32_t Field(LayoutContext* c, ArenaHandle box, int32_t n) { return Box_GetField(c, box, n); }
void SetField(LayoutContext* c, ArenaHandle box, int32_t n, int32_t v) { Box_SetField(c, box, n, v); }

// True while a cell of the first row may still set the column's width. The automatic field is a
// weight, and 0 means the width is settled; a relativeWeight below 0 means the column has none.
int32_t Qualifies(const GridColumn* col) { return col->automatic && col->relativeWeight < 0; }

// Adds amount over columns [0, n): share(i) for each of the first n - 1 that take part, the rest to
// the last column.
template <typename ShareFn, typename TakesFn>
void Spread(GridColumn* cols, int32_t n, int64_t amount, int32_t GridColumn::*field, ShareFn share, TakesFn takes) {
  if (n < 1) return;
  int64_t left = amount;
  for (int32_t i = 0; i < n - 1; ++i) {
    // The test does not cover the last column: it takes the remainder even if it would not take
    // part. That is what keeps the total exact.
    if (!takes(i)) continue;
    // The share is computed before the column changes, so a callback may read the very field being
    // increased. Sums it divides by must be taken before the call.
    const int64_t s = share(i);
    cols[i].*field = Tbl_Sat(cols[i].*field + s);
    left -= s;
  }
  // For an amount of 10 over three equal columns, the first two get 3 and this one gets 4.
  cols[n - 1].*field = Tbl_Sat(cols[n - 1].*field + left);
}
auto All = [](int32_t) { return true; };

// Interpolates one level toward a higher one: field += (upper - field) x (target - sumLow) /
// (sumHigh - sumLow) over the first n - 1, the rest to the last.
void Interpolate(GridColumn* cols, int32_t n, int32_t GridColumn::*field, int32_t GridColumn::*upper, int64_t target,
                 int64_t sumLow, int64_t sumHigh) {
  const int64_t span = sumHigh - sumLow;
  const int64_t amount = target - sumLow;
  // Without a gap between the levels nothing moves, and the division below is not reached with 0.
  if (span <= 0) return;
  // With lows 20 and 40, highs 40 and 100 and a target of 100, amount is 40 and span 80. The first
  // column gains 20 x 40 / 80 = 10 and the last the other 30, giving 30 and 70.
  Spread(cols, n, amount, field,
         [&](int32_t i) { return (static_cast<int64_t>(cols[i].*upper) - cols[i].*field) * amount / span; }, All);
}

// Totals of the four width levels, from narrowest to maximum, plus the maximum total and the
// number of the automatic columns. It is a snapshot: code that changes columns afterwards must
// adjust it or go by the old values.
struct Sums {
  int64_t N = 0, M = 0, I = 0, X = 0, Xa = 0;
  int32_t Qa = 0;
};
Sums SumColumns(const GridColumn* cols, int32_t Q) {
  Sums s;
  for (int32_t i = 0; i < Q; ++i) {
    s.N += cols[i].narrowest;
    s.M += cols[i].minimum;
    s.I += cols[i].intermediate;
    s.X += cols[i].maximum;
    if (cols[i].automatic) {
      s.Xa += cols[i].maximum;
      ++s.Qa;
    }
  }
  return s;
}

// The width field of the column pass and whether the table's width is automatic.
void TableWidthField(LayoutContext* c, ArenaHandle tableBox, int32_t* width, int32_t* automatic) {
  // A width from this field counts as automatic, so the column pass uses it as an upper bound and
  // does not stretch the table to it. In the results, -1 stands for no width given.
  if (Field(c, tableBox, TABLE_FIELD_RANGE_WIDTH)) {
    *width = Field(c, tableBox, TABLE_FIELD_WIDTH);
    *automatic = 1;
  } else if (!Box_GetBlockElementNode(c, Box_ParentOf(c, tableBox)) && !Field(c, tableBox, TABLE_FIELD_SPECIFIED_WIDTH)) {
    *width = -1;
    *automatic = 1;
  } else {
    *width = Field(c, tableBox, TABLE_FIELD_SPECIFIED_WIDTH);
    *automatic = Field(c, tableBox, TABLE_FIELD_WIDTH_AUTOMATIC) != 0;
  }
}

}  // namespace

// ---- Requirements ------------------------------------------------------------------------------

void Tbl_FixedColumnWidths(LayoutContext* /*context*/, ArenaHandle /*tableBox*/, TableGridView* view) {
  const int32_t R = view->grid->rowCount, Q = view->grid->columnCount;
  // The cells of the first row alone decide the widths here, so at least one row and one column
  // are needed.
  if (R < 1 || Q < 1) return;
  GridColumn* cols = view->columns;
  for (int32_t c = 0; c < Q; ++c) {
    GridColumn* col = &cols[c];
    // A column with a width of its own is held at that width from both sides.
    if (!col->automatic) col->minimum = col->maximum;
    GridCell* s = Tbl_Slot(view, 0, c);
    if (!(s->flags & GRID_CELL_ORIGIN)) continue;
    if (s->fixedWidth >= 0) {
      s->autoWeight = 0;
      // A fixed width does not go below what the cell's content needs.
      s->preferred = std::max(s->fixedWidth, s->minimum);
    }
    const int32_t n = std::min(std::max(s->columnSpan, 1), Q - c);
    if (n == 1) {
      if (Qualifies(col)) {
        col->minimum = col->maximum = s->preferred;
        col->percentWidth = s->percentWidth;
        // A cell with a weight of 0 settles the column.
        col->automatic = std::min(col->automatic, s->autoWeight);
      }
      continue;
    }
    // Whether a spanned column qualifies does not change before the last step below.
    auto qualifying = [&](int32_t i) { return Qualifies(&cols[c + i]) != 0; };
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) k += qualifying(i);
    if (k == 0) continue;
    if (s->preferred > 0) {
      int64_t p = s->preferred;
      // The width is divided by all spanned columns, including those that do not qualify; their
      // share is dropped, not passed on. With 100 over three columns the share is 33, and the last
      // column gets a minimum of 33 and a maximum of 34.
      const int32_t share = s->preferred / n;
      for (int32_t i = 0; i < n - 1; ++i) {
        if (qualifying(i)) cols[c + i].minimum = cols[c + i].maximum = share;
        p -= share;
      }
      if (qualifying(n - 1)) {
        cols[c + n - 1].minimum = share;
        cols[c + n - 1].maximum = Tbl_Sat(p);
      }
    }
    if (s->percentWidth > 0) {
      for (int32_t i = 0; i < n; ++i) {
        if (qualifying(i)) cols[c + i].percentWidth = s->percentWidth / n;
      }
    }
    // A weight of 0 ends the qualification, so this step has to follow the widths and percentages,
    // which still ask for it.
    for (int32_t i = 0; i < n; ++i) {
      if (qualifying(i)) cols[c + i].automatic = std::min(cols[c + i].automatic, s->autoWeight);
    }
  }
}

namespace {

// One pass of proportional shares of (upper - field) for a spanning cell, one more pixel to each of
// the first n - 1 that still have room, and what is left to the last.
void ShareWithRoom(GridColumn* cols, int32_t n, int64_t extra, int32_t GridColumn::*field, int32_t GridColumn::*upper,
                   int64_t room) {
  int64_t left = extra;
  for (int32_t i = 0; i < n; ++i) {
    // Here room must be the sum of upper - field over the run and above 0. With fields 10 and 10,
    // uppers 20 and 40 and extra 15, room is 40 and the shares are 3 and 11. The pixel left over
    // goes to the first column, giving 14 and 21.
    const int64_t s = (static_cast<int64_t>(cols[i].*upper) - cols[i].*field) * extra / room;
    cols[i].*field = Tbl_Sat(cols[i].*field + s);
    left -= s;
  }
  for (int32_t i = 0; i < n - 1 && left > 0; ++i) {
    if (cols[i].*upper > cols[i].*field) {
      cols[i].*field = Tbl_Sat(static_cast<int64_t>(cols[i].*field) + 1);
      --left;
    }
  }
  // What no earlier column could take lands here without a check against the upper level.
  if (left > 0) cols[n - 1].*field = Tbl_Sat(cols[n - 1].*field + left);
}

// Widens the columns under a spanning cell until they hold it. The order counts: minimum grows
// toward the maximum and narrowest toward the minimum, so the upper level must be raised first.
void SpanningCell(GridColumn* cols, int32_t n, GridCell* s, int64_t hs) {
  // The gaps between the spanned columns are part of the cell's width, so they are taken off what
  // the columns must provide.
  const int64_t g = (n - 1) * hs;
  // Leaves room for one pixel per column plus the gaps: three columns with a spacing of 2 give 3 +
  // 4 = 7.
  const int64_t floor = n + g;
  if (s->fixedWidth >= 0) {
    s->autoWeight = 0;
    s->preferred = std::max(s->fixedWidth, s->minimum);
  }
  auto sum = [&](int32_t GridColumn::*field) {
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) total += cols[i].*field;
    return total;
  };
  // Maximum.
  {
    const int64_t SX = sum(&GridColumn::maximum);
    // With maxima 30 and 50, a spacing of 2 and a preferred width of 100, extra is 100 - 80 - 2 =
    // 18. If both are automatic, they gain 30 x 18 / 80 = 6 and 12.
    const int64_t extra = std::max<int64_t>(floor, s->preferred) - SX - g;
    if (extra >= 1) {
      if (SX == 0) {
        // With all maxima at 0 there is no proportion to follow, and dividing by SX would fail, so
        // the shares are equal.
        Spread(cols, n, extra, &GridColumn::maximum, [&](int32_t) { return extra / n; }, All);
      } else {
        int32_t open = 0;
        int64_t openSum = 0;
        for (int32_t i = 0; i < n; ++i) {
          // Automatic and percentage columns take the growth first, which spares the columns with
          // a settled width. If there are none, the whole run grows in proportion.
          if (cols[i].automatic || cols[i].percentWidth > 0) {
            ++open;
            openSum += cols[i].maximum;
          }
        }
        auto isOpen = [&](int32_t i) { return cols[i].automatic || cols[i].percentWidth > 0; };
        if (open == 0) {
          Spread(cols, n, extra, &GridColumn::maximum, [&](int32_t i) { return cols[i].maximum * extra / SX; }, All);
        } else if (openSum == 0) {
          Spread(cols, n, extra, &GridColumn::maximum, [&](int32_t) { return extra / open; }, isOpen);
        } else {
          // Shares from the maxima before any of them grew.
          Spread(cols, n, extra, &GridColumn::maximum, [&](int32_t i) { return cols[i].maximum * extra / openSum; },
                 isOpen);
        }
      }
    }
  }
  // Minimum, between minimum and maximum.
  {
    // Both sums are taken again here because the step above may have raised the maxima.
    const int64_t SM = sum(&GridColumn::minimum), SX = sum(&GridColumn::maximum);
    const int64_t extra = std::max<int64_t>(floor, s->minimum) - SM - g;
    // Equal sums would make the room 0, so the minima then stay as they are.
    if (extra >= 1 && SX > SM) ShareWithRoom(cols, n, extra, &GridColumn::minimum, &GridColumn::maximum, SX - SM);
  }
  // Narrowest, between narrowest and minimum.
  {
    const int64_t SN = sum(&GridColumn::narrowest), SM = sum(&GridColumn::minimum);
    const int64_t extra = std::max<int64_t>(floor, s->narrowest) - SN - g;
    if (extra >= 1 && SM > SN) ShareWithRoom(cols, n, extra, &GridColumn::narrowest, &GridColumn::minimum, SM - SN);
  }
  // Content preferred width.
  {
    const int64_t SC = sum(&GridColumn::contentPreferred), SX = sum(&GridColumn::maximum);
    const int64_t extra = std::max<int64_t>(floor, s->contentPreferred) - SC - g;
    if (extra >= 1 && SX >= 1) {
      // These shares follow the maxima, not the content widths themselves.
      Spread(cols, n, extra, &GridColumn::contentPreferred, [&](int32_t i) { return cols[i].maximum * extra / SX; },
             All);
    }
  }
  // Automatic.
  {
    const int32_t a = s->autoWeight;
    for (int32_t i = 0; i < n - 1; ++i) cols[i].automatic = std::min(cols[i].automatic, a / n);
    // Gives the last column the remainder of the weight: 10 over three columns makes limits of 3,
    // 3 and 4. The minimum lets a weight go down but not up, and a cell weight of 0 settles the
    // whole run.
    cols[n - 1].automatic = std::min(cols[n - 1].automatic, a - (n - 1) * (a / n));
  }
  // Percentage.
  {
    // What the columns' percentages lack of the cell's goes to the columns that have none; stated
    // percentages are left alone.
    const int64_t extra = s->percentWidth - sum(&GridColumn::percentWidth);
    int32_t count = 0, last = -1;
    int64_t freeMax = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (cols[i].percentWidth == 0) {
        ++count;
        freeMax += cols[i].maximum;
        // The last column of the run may have its own percentage, so the remainder goes to the
        // last free column instead, which is why Spread does not fit here.
        last = i;
      }
    }
    if (extra >= 1 && count > 0) {
      int64_t left = extra;
      for (int32_t i = 0; i < n; ++i) {
        if (cols[i].percentWidth != 0 || i == last) continue;
        // For 40000 to share between free columns with maxima 10 and 30, the first gets 40000 x 10
        // / 40 = 10000 and the last 30000.
        const int64_t share = freeMax == 0 ? extra / count : extra * cols[i].maximum / freeMax;
        cols[i].percentWidth = Tbl_Sat(cols[i].percentWidth + share);
        left -= share;
      }
      cols[last].percentWidth = Tbl_Sat(cols[last].percentWidth + left);
    }
  }
}

}  // namespace

// Cells of one column set the base values first; spanning cells then add only what is still
// lacking.
void Tbl_AutoColumnWidths(LayoutContext* context, ArenaHandle tableBox, TableGridView* view) {
  const int32_t R = view->grid->rowCount, Q = view->grid->columnCount;
  GridColumn* cols = view->columns;
  for (int32_t c = 0; c < Q; ++c) {
    GridColumn* col = &cols[c];
    int32_t widestFixed = -1;
    for (int32_t r = 0; r < R; ++r) {
      const GridCell* s = Tbl_Slot(view, r, c);
      if (!(s->flags & GRID_CELL_ORIGIN) || s->columnSpan != 1) continue;
      col->narrowest = std::max(col->narrowest, s->narrowest);
      col->minimum = std::max(col->minimum, s->minimum);
      col->contentPreferred = std::max(col->contentPreferred, s->contentPreferred);
      col->percentWidth = std::max(col->percentWidth, s->percentWidth);
      if (s->preferred > col->maximum) {
        col->maximum = s->preferred;
        // Remembers the fixed width of the cell with the largest preferred width, and the largest
        // of them on a tie, for the test after the loop.
        widestFixed = s->fixedWidth;
      } else if (s->preferred == col->maximum) {
        widestFixed = std::max(widestFixed, s->fixedWidth);
      }
      col->fixedWidth = std::max(col->fixedWidth, s->fixedWidth);
      col->automatic = std::min(col->automatic, s->autoWeight);
    }
    // A fixed width settles the column if it reaches the maximum or belongs to the widest cell. A
    // cell with a fixed width of 100 and a preferred width of 120 qualifies; one of 80 beside an
    // automatic cell of 120 does not.
    if (col->fixedWidth >= 0 && (col->fixedWidth >= col->maximum || col->fixedWidth == widestFixed)) {
      col->automatic = 0;
      col->maximum = std::max(col->minimum, col->fixedWidth);
    }
  }
  const int64_t hs = Field(context, tableBox, TABLE_FIELD_HSPACING);
  // Runs starting further right are handled first, so a wider run that begins to their left sees
  // columns those cells have already widened.
  for (int32_t c = Q - 1; c >= 0; --c) {
    for (int32_t r = 0; r < R; ++r) {
      GridCell* s = Tbl_Slot(view, r, c);
      if (!(s->flags & GRID_CELL_ORIGIN)) continue;
      const int32_t n = std::min(s->columnSpan, Q - c);
      if (n >= 2) SpanningCell(&cols[c], n, s, hs);
    }
  }
}

// ---- The column pass ---------------------------------------------------------------------------

int32_t Tbl_LayoutColumns(LayoutContext* context, ArenaHandle /*table*/, ArenaHandle tableBox) {
  const ArenaHandle grid = static_cast<ArenaHandle>(Field(context, tableBox, TABLE_FIELD_GRID));
  TableGridView view;
  TableGrid* g = Tbl_LockGrid(context, grid, &view);
  // A table box whose grid cannot be locked counts as done.
  if (!g) return 1;
  TableFrameSettings frame{};
  Tbl_GetFrameSettings(context, &frame);
  const int32_t Q = g->columnCount;
  GridColumn* cols = view.columns;
  // The paddings are added to the grid's own minimum and maximum, so edgesSettled makes sure this
  // happens once even if the pass is repeated. With collapsed borders the edges come from
  // Tbl_CollapseBorders and are left alone.
  if (Field(context, tableBox, TABLE_FIELD_COLLAPSE) != CSS_KW_COLLAPSE && !g->edgesSettled) {
    for (int32_t side = 0; side < 4; ++side) {
      g->innerEdges[side] = g->outerEdges[side] = Tbl_Sat(static_cast<int64_t>(Field(context, tableBox, TABLE_FIELD_BORDER_TOP + side)) +
                                                          Field(context, tableBox, TABLE_FIELD_PADDING_TOP + side));
    }
    const int64_t pads = static_cast<int64_t>(Field(context, tableBox, TABLE_FIELD_PADDING_TOP + 1)) +
                         Field(context, tableBox, TABLE_FIELD_PADDING_TOP + 3);
    g->minimum = Tbl_Sat(g->minimum + pads);
    g->maximum = Tbl_Sat(g->maximum + pads);
  }
  g->edgesSettled = 1;
  int32_t widthField = -1, automatic = 1;
  TableWidthField(context, tableBox, &widthField, &automatic);
  int64_t T = widthField;
  // With a minimum of 100 and a maximum of 400, no width gives 400, an automatic 600 gives 400 and
  // an automatic 250 stays. A specified 600 stays 600, and a width of 50 is raised to 100 by the
  // next line.
  if (automatic && (widthField == -1 || widthField > g->maximum)) T = g->maximum;
  T = std::max<int64_t>(T, g->minimum);
  const int64_t T0 = T;
  const int32_t capped = (Field(context, tableBox, TABLE_FIELD_FLAGS) & TABLE_FLAG_BANDED) || frame.squeeze;
  int32_t available = -1;
  if (capped) available = Tbl_AvailableWidth(context, tableBox, g);
  // Lowers a width to the available one and does not raise it; a negative value sets no limit. It
  // is applied after the grid minimum, so the result can be below that minimum.
  auto cap = [&](int64_t t) { return (capped && available >= 0 && available < t) ? static_cast<int64_t>(available) : t; };
  T = cap(T);
  int32_t flags = Field(context, tableBox, TABLE_FIELD_FLAGS) & ~TABLE_FLAG_FORM;
  if ((frame.squeeze || frame.narrow) && Tbl_IsFormTable(context, tableBox, &view)) {
    flags |= TABLE_FLAG_FORM;
    const int32_t threshold = context->settings ? context->settings->squeezeThreshold : 70;
    // Compares the capped width with the width before the cap. At a threshold of 70, a table of
    // 500 counts as squeezed at 340 (34000 < 35000) but not at 350.
    if (T * 100 < static_cast<int64_t>(threshold) * T0) flags |= TABLE_FLAG_SQUEEZED;
  }
  SetField(context, tableBox, TABLE_FIELD_FLAGS, flags);
  const int32_t plainForm = (flags & TABLE_FLAG_FORM) && !(flags & TABLE_FLAG_SQUEEZED);
  const int32_t li = g->innerEdges[3], ri = g->innerEdges[1];
  // The table's width holds its outer edges: with separated borders they are the inner edges; with
  // collapsed borders they are the outer halves of the outermost borders, which lie outside the grid
  // where a cell's border won the side (the inner edge is then 0). Counting only the inner edges
  // would make such a table wider than the width it was given.
  const int32_t lo = g->outerEdges[3], ro = g->outerEdges[1];
  // The outer edges plus one spacing before, between and after the columns. It is a function
  // because the squeeze step below reduces the spacing and needs the value again.
  auto nonContent = [&]() {
    return static_cast<int64_t>(lo) + ro + (static_cast<int64_t>(Q) + 1) * Field(context, tableBox, TABLE_FIELD_HSPACING);
  };
  int64_t E = nonContent();
  int32_t level = TABLE_LEVEL_MINIMUM;
  // Without columns, the divisions by Q and the accesses to column Q - 1 further down must not be
  // reached.
  if (Q == 0) {
    g->tableWidth = Tbl_Sat(T);
    g->level = level;
    Tbl_PlaceColumns(context, tableBox, &view, g->tableWidth);
    Tbl_UnlockGrid(context, grid, &view);
    return 1;
  }
  // Percentages.
  int64_t s = 0;
  int32_t F = 0, Fa = 0;
  int64_t Xf = 0;
  for (int32_t i = 0; i < Q; ++i) {
    // 100000 is the whole, and columns are served from the left: 60000 and 50000 become 60000 and
    // 40000.
    const int64_t p = std::min<int64_t>(cols[i].percentWidth, 100000 - s);
    cols[i].normalisedPercent = static_cast<int32_t>(std::max<int64_t>(p, 0));
    s += cols[i].normalisedPercent;
    if (cols[i].normalisedPercent == 0) {
      ++F;
      Xf += cols[i].maximum;
      if (cols[i].automatic) ++Fa;
    }
  }
  const int64_t rest = 100000 - s;
  const int32_t ranPercent = s > 0;
  if (ranPercent) {
    int64_t D = 100000;
    if (Fa == 0) {
      if (rest >= 1 && F >= 1) {
        // No free column is automatic, so the unused percentage goes to the free columns by their
        // maxima, or equally if those are 0.
        Spread(cols, Q, rest, &GridColumn::normalisedPercent,
               [&](int32_t i) { return Xf == 0 ? rest / F : cols[i].maximum * rest / Xf; },
               [&](int32_t i) { return cols[i].normalisedPercent == 0; });
      } else {
        // The percentages become shares of their own sum: two columns of 30000 and nothing else
        // make D 60000, so each gets half of the width.
        D = s;
      }
    }
    int64_t W = T - E;
    if (automatic) {
      for (int32_t i = 0; i < Q; ++i) {
        if (cols[i].normalisedPercent > 0) {
          // The content must be wide enough for the column's maximum to fit its percentage: 50 at
          // 25000 needs 50 x 100000 / 25000 = 200.
          W = std::max<int64_t>(W, Attr_MulDiv(cols[i].maximum, 100000, cols[i].normalisedPercent));
        }
      }
      if (F > 0) {
        // In the same way, the columns without a percentage must fit into what the others leave.
        if (rest > 0) W = std::max<int64_t>(W, Attr_MulDiv(Tbl_Sat(Xf), 100000, static_cast<int32_t>(rest)));
        else W = widthField;
      }
    }
    // The comparison with the grid's maximum needs the full table width, so the edges and spacing
    // are added here and taken off again in both branches.
    W += E;
    if (W > g->maximum) {
      T = (widthField == -1 || widthField > W) ? W : widthField;
      T = cap(std::max<int64_t>(T, g->minimum));
      W = T - E;
    } else {
      W = T - E;
    }
    for (int32_t i = 0; i < Q; ++i) {
      GridColumn* col = &cols[i];
      if (col->automatic) {
        col->intermediate = col->minimum;
        continue;
      }
      // Drops the preferred width of a percentage column, so that its share alone can take it
      // above the minimum.
      if (col->percentWidth > 0) col->maximum = col->minimum;
      col->maximum = Tbl_Sat(std::max<int64_t>(col->maximum, col->normalisedPercent * W / D));
      col->intermediate = col->maximum;
    }
    if (frame.narrow && !plainForm) {
      const int64_t W2 = Tbl_BandedWidth(context, tableBox, &view, Tbl_Sat(T - li - ri), Tbl_Sat(W));
      for (int32_t i = 0; i < Q; ++i) {
        GridColumn* col = &cols[i];
        if (col->automatic) continue;
        // Repeats the shares for the banded width, and again they can only raise a column.
        col->maximum = Tbl_Sat(std::max<int64_t>(col->maximum, col->normalisedPercent * W2 / D));
        col->intermediate = col->maximum;
      }
    }
  }
  // Relative widths.
  int32_t ranRelative = 0;
  for (int32_t i = 0; i < Q; ++i) {
    if (cols[i].relativeWeight >= 0 && cols[i].automatic) ranRelative = 1;
  }
  if (ranRelative) {
    int64_t u = 0, v = 0;
    for (int32_t i = 0; i < Q; ++i) {
      if (cols[i].automatic && cols[i].relativeWeight > 0) {
        // Finds the largest width per unit of weight. With weights 1 and 3 and maxima 50 and 90, u
        // is 50, and the maxima become 1 x 51 = 51 and 3 x 51 = 153.
        u = std::max<int64_t>(u, cols[i].maximum / cols[i].relativeWeight);
        v = std::max<int64_t>(v, cols[i].minimum / cols[i].relativeWeight);
      }
    }
    for (int32_t i = 0; i < Q; ++i) {
      GridColumn* col = &cols[i];
      const int32_t w = col->relativeWeight;
      if (w < 0 || !col->automatic) {
        col->intermediate = col->automatic ? col->minimum : col->maximum;
      } else if (w == 0) {
        // A weight of 0 holds the column at its minimum. Like the weighted columns, it stops being
        // automatic and gets no automatic share of later surplus.
        col->automatic = 0;
        col->maximum = col->intermediate = col->minimum;
      } else {
        col->automatic = 0;
        col->maximum = Tbl_Sat(std::max<int64_t>(col->maximum, w * (u + 1)));
        col->intermediate = Tbl_Sat(std::max<int64_t>(col->minimum, w * v));
      }
    }
  }
  if (!ranPercent && !ranRelative) {
    // The percentage and relative steps set the intermediate level themselves; if neither ran, it
    // is set here, before the sums are taken.
    for (int32_t i = 0; i < Q; ++i) cols[i].intermediate = cols[i].automatic ? cols[i].minimum : cols[i].maximum;
  }
  Sums sums = SumColumns(cols, Q);
  if (ranRelative) {
    T = widthField;
    // The relative step changed the maxima, so the table width is chosen again from their sum and
    // not from the grid's earlier maximum.
    if ((widthField == -1 || automatic) && (widthField == -1 || widthField > sums.X + E)) T = sums.X + E;
    T = cap(std::max<int64_t>(T, g->minimum));
  }
  if (Field(context, tableBox, TABLE_FIELD_LAYOUT) == TABLE_KW_FIXED && sums.Qa >= 1) {
    // Under the fixed layout the surplus is split equally among the automatic columns, whatever
    // their content.
    const int64_t Ts = automatic ? T : widthField;
    if (Ts > sums.X + E) {
      const int64_t amount = Ts - sums.X - E;
      const int64_t share = amount / sums.Qa;
      int64_t left = amount;
      for (int32_t i = 0; i < Q - 1; ++i) {
        if (cols[i].automatic) {
          cols[i].maximum = Tbl_Sat(cols[i].maximum + share);
          left -= share;
        }
        cols[i].automatic = 0;
      }
      cols[Q - 1].maximum = Tbl_Sat(cols[Q - 1].maximum + left);
      cols[Q - 1].automatic = 0;
      sums.Qa = 0;
      // The maxima now add up to exactly this, so the snapshot is corrected by hand. With Qa at 0,
      // the automatic branch below is passed over.
      sums.X = Ts - E;
    }
  }
  if (frame.narrow && !plainForm && sums.X > T - E) {
    // At their maxima the columns do not fit, so a narrow frame breaks them into bands and does
    // not compress them.
    Tbl_SplitBands(context, tableBox, &view, Tbl_Sat(T - li - ri));
    level = TABLE_LEVEL_MINIMUM;
  } else {
    int64_t c = T - E;
    if (c > sums.X) {
      const int64_t extra = c - sums.X;
      // Surplus goes to automatic columns first. Without them it goes to columns whose maximum
      // exceeds their intermediate level, then to all by maximum, or equally if the maxima are 0.
      // The order of these tests also keeps each divisor above 0.
      if (sums.Qa >= 1 && sums.Xa >= 1) {
        const int64_t Xa = sums.Xa;
        Spread(cols, Q, extra, &GridColumn::maximum, [&](int32_t i) { return cols[i].maximum * extra / Xa; },
               [&](int32_t i) { return cols[i].automatic != 0; });
      } else if (sums.I < sums.X) {
        const int64_t room = sums.X - sums.I;
        Spread(cols, Q, extra, &GridColumn::maximum,
               [&](int32_t i) { return (static_cast<int64_t>(cols[i].maximum) - cols[i].intermediate) * extra / room; },
               All);
      } else if (sums.X < 1) {
        Spread(cols, Q, extra, &GridColumn::maximum, [&](int32_t) { return extra / Q; }, All);
      } else {
        const int64_t X = sums.X;
        Spread(cols, Q, extra, &GridColumn::maximum, [&](int32_t i) { return cols[i].maximum * extra / X; }, All);
      }
      level = TABLE_LEVEL_MAXIMUM;
    } else if (c > sums.I) {
      Interpolate(cols, Q, &GridColumn::intermediate, &GridColumn::maximum, c, sums.I, sums.X);
      level = TABLE_LEVEL_INTERMEDIATE;
    } else if (c > sums.M) {
      Interpolate(cols, Q, &GridColumn::minimum, &GridColumn::intermediate, c, sums.M, sums.I);
      level = TABLE_LEVEL_MINIMUM;
    } else if (!frame.squeeze) {
      level = TABLE_LEVEL_MINIMUM;
    } else {
      if (T - sums.M - E < 0) {
        const int64_t hs = Field(context, tableBox, TABLE_FIELD_HSPACING);
        const int64_t over = sums.M + E - T;
        // Rounds up the cut per gap: 7 pixels too many with three columns give (7 + 3) / 4 = 2.
        // The reduced spacing is stored in the table, so the placement uses it too.
        const int64_t cut = (over + Q) / (Q + 1);
        SetField(context, tableBox, TABLE_FIELD_HSPACING, Tbl_Sat(std::max<int64_t>(hs - cut, 0)));
        E = nonContent();
        c = T - E;
      }
      if (c < 0) {
        // Even without columns the edges and spacing exceed the width, so the columns shrink to
        // nothing.
        for (int32_t i = 0; i < Q; ++i) cols[i].narrowest = 0;
        level = TABLE_LEVEL_NARROWEST;
      } else if (c < sums.N) {
        const int64_t N = sums.N;
        int64_t left = c;
        for (int32_t i = 0; i < Q - 1; ++i) {
          const int64_t share = cols[i].narrowest * c / N;
          // The width is replaced, not increased, which is why Spread is not used. N is above 0
          // here, since c is at least 0 and below it.
          cols[i].narrowest = Tbl_Sat(share);
          left -= share;
        }
        cols[Q - 1].narrowest = Tbl_Sat(left);
        level = TABLE_LEVEL_NARROWEST;
      } else if (c < sums.M) {
        Interpolate(cols, Q, &GridColumn::narrowest, &GridColumn::minimum, c, sums.N, sums.M);
        level = TABLE_LEVEL_NARROWEST;
      } else {
        level = TABLE_LEVEL_MINIMUM;
      }
    }
  }
  g->tableWidth = Tbl_Sat(T);
  // Must be set before Tbl_PlaceColumns, which passes it to Tbl_LevelWidth to pick the column
  // widths.
  g->level = level;
  Tbl_PlaceColumns(context, tableBox, &view, g->tableWidth);
  Tbl_UnlockGrid(context, grid, &view);
  return 1;
}

// ---- Horizontal placement ----------------------------------------------------------------------

void Tbl_PlaceColumns(LayoutContext* context, ArenaHandle tableBox, TableGridView* view, int32_t tableWidth) {
  TableGrid* g = view->grid;
  const int32_t R = g->rowCount, Q = g->columnCount, level = g->level;
  const int64_t hs = Field(context, tableBox, TABLE_FIELD_HSPACING);
  const int64_t vs = Field(context, tableBox, TABLE_FIELD_VSPACING);
  const int32_t banded = (Field(context, tableBox, TABLE_FIELD_FLAGS) & TABLE_FLAG_BANDED) != 0;
  const int32_t li = g->innerEdges[3], ri = g->innerEdges[1], ti = g->innerEdges[0];
  // The width one band can fill: the table less its inner edges and the spacing at both ends.
  const int64_t availableSpan = static_cast<int64_t>(tableWidth) - ri - li - 2 * hs;
  // Cells and captions are placed in the table box's own coordinates: the grid origin lies at the
  // x offset (and, after the row pass, the y offset) from its top-left corner.
  const int32_t lo = g->outerEdges[3], ro = g->outerEdges[1];
  // This is 0 with separated borders. If a cell won the left side with a border of 5, lo is 2 and
  // li 0, so the grid moves right by 2. The cell's own offset of 2 then puts its border at the
  // table's left edge when there is no spacing.
  const int64_t xOffset = static_cast<int64_t>(lo) - li;
  int64_t x = li + hs;
  for (int32_t r = 0; r < R; ++r) {
    x = li + hs;
    int64_t rowY = ti + vs;
    int64_t bandShift = 0;
    int32_t segmentFirst = 0, spanCrossing = 0;
    for (int32_t c = 0; c < Q; ++c) {
      GridCell* slot = Tbl_Slot(view, r, c);
      if (banded && c > 0) {
        // A segment starts at a band start, at a covered slot once the available span is used up, and
        // at a cell whose span crosses a band start when its end would pass the available width.
        const int32_t origin = (slot->flags & GRID_CELL_ORIGIN) != 0;
        const int32_t usedUp = x + bandShift - li - hs >= availableSpan;
        int32_t starts = (view->columns[c].flags & GRID_COLUMN_BAND_START) && (origin || usedUp);
        if (!origin && usedUp) starts = 1;
        int32_t crosses = 0;
        if (origin) {
          const int32_t n = std::min(std::max(slot->columnSpan, 1), Q - c);
          // The end of the cell is measured in the current segment, with the gaps between its
          // columns.
          int64_t end = x + bandShift + (n - 1) * hs;
          for (int32_t i = c; i < c + n; ++i) {
            end += Tbl_LevelWidth(&view->columns[i], level);
            if (i > c && (view->columns[i].flags & GRID_COLUMN_BAND_START)) crosses = 1;
          }
          if (crosses) {
            view->rows[r].flags |= GRID_ROW_SPANS_BAND;
            if (end - li - hs > availableSpan) starts = 1;
          }
        }
        if (starts) {
          // Finishes the segment that ends before c. This must come before the next lines replace
          // its first column and shift.
          Tbl_AlignBandCells(context, tableBox, view, r, segmentFirst, c, Tbl_Sat(xOffset + li + hs), Tbl_Sat(availableSpan), spanCrossing, level,
                             Tbl_Sat(bandShift));
          // Brings x back to the left edge for the new band: with li + hs at 4 and x at 304 the
          // shift is -300, so a column at 354 is placed at 54.
          bandShift = li + hs - x;
          segmentFirst = c;
          spanCrossing = 0;
          slot->flags |= GRID_CELL_BAND_START;
        }
        // Set after the reset above, so the crossing counts for the segment that contains this
        // cell.
        if (crosses) spanCrossing = 1;
      }
      if (slot->flags & GRID_CELL_ORIGIN) {
        const ArenaHandle cellBox = slot->cellBox;
        const int32_t n = std::min(std::max(slot->columnSpan, 1), Q - c);
        int64_t sw = (n - 1) * hs;
        for (int32_t i = c; i < c + n; ++i) sw += Tbl_LevelWidth(&view->columns[i], level);
        // The offsets are negative on lost sides. A column width of 100 with -2 on the left and 2
        // on the right keeps its width, and the cell starts 2 further right.
        int64_t width = sw + slot->edgeWidths[3] + slot->edgeWidths[1];
        // A banded cell is cut to the width of a band, but not below its narrowest width.
        if (banded) width = std::max<int64_t>(std::min(width, availableSpan), slot->narrowest);
        CellBox* cell = Box_As<CellBox>(context, cellBox);
        cell->x = Tbl_Sat(xOffset + x + bandShift - slot->edgeWidths[3]);
        cell->width = Tbl_Sat(width);
        if (Tbl_EdgeClass(context, cellBox, 1) & CELL_EDGE_NO_RULE) cell->width = Tbl_Sat(static_cast<int64_t>(cell->width) + hs);
        cell = Box_As<CellBox>(context, cellBox);
        // A cell that already has a vertical position keeps it and sets the line for the cells
        // after it in the row. Its top offset is added back because cells in one row can have
        // different offsets.
        if (cell->flags & CELL_PLACED) rowY = static_cast<int64_t>(cell->y) + slot->edgeWidths[0];
        else cell->y = Tbl_Sat(rowY - slot->edgeWidths[0]);
        const ArenaHandle content = Box_FirstChildOf(context, Box_FirstChildOf(context, cellBox));
        if (Box_IsKind(context, content, BOX_BLOCK)) {
          int32_t offset = 0;
          // A cell without a style group has no border or padding to skip, so its content starts
          // at 0.
          if (Box_GetField(context, cellBox, 14)) {
            const StyleGroup* group = Box_GetTableStyle(context, cellBox);
            offset = group->data[SGRP_CELL_BORDER_TOP + 3] + group->data[SGRP_CELL_PADDING_TOP + 3];
          }
          Box_As<BlockBox>(context, content)->x = offset;
        }
      }
      // Covered slots advance x as well, since the spanning cell itself does not move it.
      x += Tbl_LevelWidth(&view->columns[c], level) + hs;
    }
    if (banded) {
      // The last segment has no following start to close it, so it is aligned here.
      Tbl_AlignBandCells(context, tableBox, view, r, segmentFirst, Q, Tbl_Sat(xOffset + li + hs), Tbl_Sat(availableSpan), spanCrossing, level,
                         Tbl_Sat(bandShift));
    }
  }
  int64_t gridWidth = ri + x;
  // In a banded table x has run across all bands, and without columns it says nothing, so the
  // width is worked back from the table width. The sum stored at the end then gives exactly
  // tableWidth.
  if (Q == 0 || banded) gridWidth = static_cast<int64_t>(tableWidth) - lo + li - ro + ri;
  for (int32_t k = 0; k < g->captionCount; ++k) {
    const ArenaHandle caption = view->captions[k].captionBox;
    if (!caption) continue;
    const int32_t ml = Field(context, caption, CAPTION_FIELD_MARGIN_TOP + 3);
    const int32_t mr = Field(context, caption, CAPTION_FIELD_MARGIN_TOP + 1);
    CaptionBox* box = Box_As<CaptionBox>(context, caption);
    // Captions are as wide as the grid less their margins, so they can be sized only after the
    // rows have settled its width.
    box->width = Tbl_Sat(gridWidth - ml - mr);
    box->x = Tbl_Sat(xOffset + ml);
    const ArenaHandle content = Box_FirstChildOf(context, Box_FirstChildOf(context, caption));
    if (Box_IsKind(context, content, BOX_BLOCK)) {
      Box_As<BlockBox>(context, content)->x = Tbl_Sat(static_cast<int64_t>(Field(context, caption, CAPTION_FIELD_BORDER_TOP + 3)) +
                                                      Field(context, caption, CAPTION_FIELD_PADDING_TOP + 3));
    }
  }
  SetField(context, tableBox, TABLE_FIELD_X_OFFSET, Tbl_Sat(xOffset));
  SetField(context, tableBox, TABLE_FIELD_GRID_WIDTH, Tbl_Sat(gridWidth));
  // Adds the outer halves back on both sides. The result can exceed the requested width when the
  // columns could not be made narrow enough.
  SetField(context, tableBox, TABLE_FIELD_WIDTH, Tbl_Sat(static_cast<int64_t>(ro) - ri + xOffset + gridWidth));
}
