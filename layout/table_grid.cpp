// The table grid: counting, filling and measuring, the grid's memory and the content-width
// measurement of wrappers, cells, captions and marquees.
#include "layout/table_grid.h"

#include <algorithm>
#include <cstring>

#include "layout/block_layout.h"
#include "layout/box_build.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/box_tree.h"
#include "layout/format_writers.h"
#include "layout/layout_services.h"
#include "layout/view_services.h"

namespace {

int32_t Field(LayoutContext* c, ArenaHandle box, int32_t n) { return Box_GetField(c, box, n); }
void SetField(LayoutContext* c, ArenaHandle box, int32_t n, int32_t v) { Box_SetField(c, box, n, v); }

// Only the upper end is limited here. Zero and negative spans pass through unchanged, and the
// callers give them their own meaning.
int32_t ClampColumnSpan(int32_t span) { return std::min(span, TABLE_MAX_COLUMN_SPAN); }
// As with columns, zero and below pass through. The count and the placement both read such a row
// span as reaching to the end of the row group.
int32_t ClampRowSpan(int32_t span) { return std::min(span, TABLE_MAX_ROW_SPAN); }

// The occupancy array of the count: one word per column, the first row no longer covered.
struct Occupancy {
  int32_t* words = nullptr;
  // The number of columns whose words hold a value. Words from size up to capacity are allocated
  // but not yet initialised.
  int32_t size = 0;
  int32_t capacity = 0;
  ~Occupancy() {
    if (words) Mem_Free(words);
  }
  // Makes room for needed words without changing size, so the caller must zero the new words
  // itself. Growth doubles and adds 16, which keeps reallocations rare: the first request for 3
  // words allocates 16, and a later request for 17 allocates 48. The members change only once the
  // new block exists, and 0 is returned when the size passes 32 bits or memory runs out.
  int32_t Grow(int32_t needed) {
    if (needed <= capacity) return 1;
    const int64_t wanted = std::max<int64_t>(needed, static_cast<int64_t>(capacity) * 2 + 16);
    if (wanted * static_cast<int64_t>(sizeof(int32_t)) > INT32_MAX) return 0;
    void* grown = words ? Mem_Realloc(words, static_cast<int32_t>(wanted * sizeof(int32_t)))
                        : Mem_Alloc(static_cast<int32_t>(wanted * sizeof(int32_t)));
    if (!grown) return 0;
    words = static_cast<int32_t*>(grown);
    capacity = static_cast<int32_t>(wanted);
    return 1;
  }
};

// Allocates a zero-filled array of count records of size bytes: 1 (null for 0 records), or 0 when
// the size does not fit the heap's 32-bit block sizes or memory runs out.
int32_t NewArray(int64_t count, int64_t size, MemHandle* out) {
  *out = nullptr;
  if (count <= 0) return 1;
  const int64_t bytes = count * size;
  if (bytes > INT32_MAX - 64) return 0;
  *out = Mem_NewHandleZeroed(static_cast<int32_t>(bytes));
  return *out != nullptr;
}

// The table box stores the grid's arena handle in an ordinary integer field, where 0 means that no
// grid has been built.
ArenaHandle GridHandle(LayoutContext* c, ArenaHandle tableBox) {
  return static_cast<ArenaHandle>(Field(c, tableBox, TABLE_FIELD_GRID));
}

// The content block of a cell or caption: the first child of its wrapper.
ArenaHandle ContentWrapper(LayoutContext* c, ArenaHandle part) { return Box_FirstChildOf(c, part); }

int32_t MarqueeDirection(LayoutContext* c, ArenaHandle marquee) { return Field(c, marquee, MARQUEE_FIELD_DIRECTION); }

}  // namespace

// A level that matches none of the three named cases yields the column's minimum.
int32_t Tbl_LevelWidth(const GridColumn* column, int32_t level) {
  switch (level) {
    case TABLE_LEVEL_NARROWEST: return column->narrowest;
    case TABLE_LEVEL_INTERMEDIATE: return column->intermediate;
    case TABLE_LEVEL_MAXIMUM: return column->maximum;
    default: return column->minimum;
  }
}

TableGrid* Tbl_GridOf(LayoutContext* context, ArenaHandle tableBox) {
  const ArenaHandle grid = GridHandle(context, tableBox);
  return grid ? static_cast<TableGrid*>(Tree_GetPayload(&context->boxes, grid)) : nullptr;
}

// Derives the frame-wide switches from the frame's facts. Only the low two bits of the layout mode
// decide narrow: modes 2 and 6 both set it, while 3 does not.
void Tbl_GetFrameSettings(LayoutContext* context, TableFrameSettings* out) {
  LayoutFrameFacts facts{};
  Box_DescribeFrame(context->frame, &facts);
  out->squeeze = (facts.sizing.zoomFlags & LAYOUT_ZOOM_SQUEEZE) != 0;
  out->narrow = (facts.layoutMode & 3) == 2;
  out->controlHeightMode = facts.sizing.controlHeightMode;
  out->cellHeightMode = 0;
}

// ---- Memory ------------------------------------------------------------------------------------

void Tbl_FreeGrid(LayoutContext* context, ArenaHandle grid) {
  if (!grid) return;
  auto* g = static_cast<TableGrid*>(Tree_GetPayload(&context->boxes, grid));
  if (!g) return;
  // The handles are copied out before the record is reset, so the record never names an array that
  // has already been freed.
  MemHandle arrays[4] = {g->cells, g->columns, g->rows, g->captions};
  *g = TableGrid{};
  for (MemHandle h : arrays) {
    if (h) Mem_FreeHandle(h);
  }
}

// Gives up the whole grid. The arrays go first because their handles are stored in the node's
// payload, then the node, and last the table's field is cleared so that Tbl_GridOf reports no
// grid.
void Tbl_ReleaseGrid(LayoutContext* context, ArenaHandle tableBox) {
  const ArenaHandle grid = GridHandle(context, tableBox);
  if (!grid) return;
  Tbl_FreeGrid(context, grid);
  Tree_FreeSubtree(&context->boxes, grid);
  SetField(context, tableBox, TABLE_FIELD_GRID, 0);
}

// Locks the arena page that holds the record and then each array, so that the view can carry plain
// pointers. Each successful call needs a matching Tbl_UnlockGrid with the same view. On failure it
// returns null and leaves the view empty.
TableGrid* Tbl_LockGrid(LayoutContext* context, ArenaHandle grid, TableGridView* view) {
  *view = TableGridView{};
  if (!grid) return nullptr;
  MemHandle page = nullptr;
  auto* record = static_cast<uint8_t*>(Arena_LockRecord(&context->boxes, grid, &page));
  if (!record) return nullptr;
  // The payload starts behind the tree's own prefix in the arena record.
  auto* g = reinterpret_cast<TableGrid*>(record + context->boxes.prefixSize);
  view->grid = g;
  // An array of zero records has a null handle, so its pointer in the view is null too. A table
  // without captions, for example, has no captions array.
  view->cells = g->cells ? static_cast<GridCell*>(Mem_Lock(g->cells)) : nullptr;
  view->columns = g->columns ? static_cast<GridColumn*>(Mem_Lock(g->columns)) : nullptr;
  view->rows = g->rows ? static_cast<GridRow*>(Mem_Lock(g->rows)) : nullptr;
  view->captions = g->captions ? static_cast<GridCaption*>(Mem_Lock(g->captions)) : nullptr;
  // The two cursors start at the first slot. Filling moves them along, and the measuring functions
  // write through them.
  view->cell = view->cells;
  view->caption = view->captions;
  return g;
}

// Undoes Tbl_LockGrid. The view is emptied at the end, so a second call with the same view returns
// at the first test.
void Tbl_UnlockGrid(LayoutContext* context, ArenaHandle grid, TableGridView* view) {
  if (!grid || !view->grid) return;
  TableGrid* g = view->grid;
  // The arrays are unlocked before the page, because their handles are read from the record that
  // lies in that page.
  for (MemHandle h : {g->cells, g->columns, g->rows, g->captions}) {
    if (h) Mem_Unlock(h);
  }
  if (MemHandle page = Arena_GetPage(&context->boxes, grid)) Mem_Unlock(page);
  *view = TableGridView{};
}

// Adds amount to one chosen member of n columns, in proportion to their maximum widths; weightSum
// is expected to be the sum of those maxima. With a sum of 0 the columns share equally. For maxima
// 1, 1, 2 and an amount of 10 the shares are 2, 2 and 6.
void Tbl_DistributeToColumns(GridColumn* columns, int32_t n, int32_t amount, int32_t GridColumn::*field,
                             int32_t weightSum) {
  if (n < 1) return;
  int64_t left = amount;
  for (int32_t i = 0; i < n - 1; ++i) {
    const int64_t share = weightSum == 0 ? amount / n
                                         : static_cast<int64_t>(columns[i].maximum) * amount / weightSum;
    columns[i].*field = Tbl_Sat(columns[i].*field + share);
    left -= share;
  }
  // The last column takes what the rounded-down shares left over, so the whole amount is handed
  // out. Ten pixels shared equally by three columns become 3, 3 and 4.
  columns[n - 1].*field = Tbl_Sat(columns[n - 1].*field + left);
}

// ---- Count and fill ----------------------------------------------------------------------------

int32_t Tbl_CountGrid(LayoutContext* context, ArenaHandle tableBox, int32_t* rows, int32_t* columns,
                      int32_t* captions) {
  Occupancy occ;
  int64_t r = 0;
  int32_t q = 0, k = 0;
  for (ArenaHandle child = Box_FirstChildOf(context, tableBox); child; child = Box_NextOf(context, child)) {
    const uint32_t kind = Box_GetKind(context, child);
    if (kind == BOX_CAPTION) {
      ++k;
      continue;
    }
    if (kind != BOX_ROW_GROUP) continue;
    for (ArenaHandle row = Box_FirstChildOf(context, child); row; row = Box_NextOf(context, row)) {
      if (!Box_IsKind(context, row, BOX_ROW)) continue;
      int32_t c = 0;
      for (ArenaHandle cell = Box_FirstChildOf(context, row); cell; cell = Box_NextOf(context, cell)) {
        if (!Box_IsKind(context, cell, BOX_CELL)) continue;
        while (c < occ.size && occ.words[c] > r) ++c;
        // A column span below 1 still takes one column.
        const int32_t span = std::max(ClampColumnSpan(Field(context, cell, CELL_FIELD_COLUMN_SPAN)), 1);
        const int32_t rowSpan = ClampRowSpan(Field(context, cell, CELL_FIELD_ROW_SPAN));
        // The first row below the cell. A cell in row 0 with a row span of 2 stores 2: row 1 skips
        // its columns since 2 > 1, and row 2 finds them free again.
        const int32_t end = rowSpan <= 0 ? TABLE_SPAN_TO_END : Tbl_Sat(std::min<int64_t>(r + rowSpan, INT32_MAX - 1));
        const int64_t last = static_cast<int64_t>(c) + span;
        if (last > INT32_MAX - 1) return 0;
        if (!occ.Grow(static_cast<int32_t>(last))) return 0;
        while (occ.size < last) occ.words[occ.size++] = 0;
        // Where spans overlap, the one that reaches further down stays in force.
        for (int32_t i = c; i < last; ++i) occ.words[i] = std::max(occ.words[i], end);
        // Only the column in which a cell starts counts, not those its span covers. A lone cell
        // spanning 5 columns gives a one-column grid, while a cell spanning 3 followed by a plain
        // cell gives 4 columns.
        q = std::max(q, c + 1);
        c = static_cast<int32_t>(last);
      }
      if (++r > INT32_MAX - 1) return 0;
    }
    // A span to the end stops with its row group, so its columns are free for the next group.
    // Numbered spans need no reset, as they run out when the row number reaches them.
    for (int32_t i = 0; i < occ.size; ++i) {
      if (occ.words[i] == TABLE_SPAN_TO_END) occ.words[i] = 0;
    }
  }
  *rows = static_cast<int32_t>(r);
  *columns = q;
  *captions = k;
  return 1;
}

// Measures one cell into the slot under view->cell. Tbl_PlaceRowGroup must have set the slot's
// columnSpan before. A cell without a wrapper or without a box inside it makes the measurement,
// and with it the build, fail.
int32_t Tbl_MeasureCell(LayoutContext* context, ArenaHandle cellBox, ArenaHandle tableBox, TableGridView* view) {
  const ArenaHandle wrapper = ContentWrapper(context, cellBox);
  const ArenaHandle inner = Box_FirstChildOf(context, wrapper);
  if (!wrapper || !inner) return 0;
  if (!Box_IsAnonymous(context, inner)) {
    const ArenaHandle element = Box_GetBlockElementNode(context, inner);
    if (element && !Bfmt_ResolveCell(context, element)) return 0;
  }
  GridCell* slot = view->cell;
  // Fixed layout takes no widths from content. The wrapper is marked as already measured and
  // cached, so a later Tbl_MeasureContent returns without walking it, unless the context's top
  // flag bit discards the cached mark.
  if (Field(context, tableBox, TABLE_FIELD_LAYOUT) == TABLE_KW_FIXED) {
    if (Box_IsKind(context, wrapper, BOX_WRAPPER)) {
      Box_As<WrapperBox>(context, wrapper)->role |= MEASURE_DONE | MEASURE_KEEP | MEASURE_CACHED;
    }
    slot->preferred = slot->minimum = slot->contentPreferred = slot->narrowest = 0;
  } else {
    // The locals start from the values stored last time, because Tbl_MeasureContent leaves its
    // outputs untouched when the wrapper's result is cached. Starting from 0 would erase the
    // stored widths on such a call.
    int32_t preferred = Field(context, cellBox, CELL_FIELD_PREFERRED);
    int32_t minimum = Field(context, cellBox, CELL_FIELD_MINIMUM);
    int32_t summed = Field(context, cellBox, CELL_FIELD_SUMMED);
    int32_t narrowest = Field(context, cellBox, CELL_FIELD_NARROWEST);
    if (!Tbl_MeasureContent(context, wrapper, &preferred, &minimum, &summed, &narrowest)) return 0;
    SetField(context, cellBox, CELL_FIELD_PREFERRED, preferred);
    SetField(context, cellBox, CELL_FIELD_MINIMUM, minimum);
    SetField(context, cellBox, CELL_FIELD_SUMMED, summed);
    SetField(context, cellBox, CELL_FIELD_NARROWEST, narrowest);
    slot->preferred = slot->contentPreferred = preferred;
    slot->minimum = minimum;
    slot->narrowest = narrowest;
  }
  // The weight equals the number of spanned columns. A cell with a percentage width gets 0 instead
  // a few lines below.
  slot->autoWeight = slot->columnSpan;
  const int32_t flags = Field(context, cellBox, CELL_FIELD_FLAGS);
  const int32_t specified = Field(context, cellBox, CELL_FIELD_SPECIFIED_WIDTH);
  // A fixed width of -1 means that the cell has no width in pixels.
  slot->fixedWidth = (flags & CELL_WIDTH_PIXELS) ? specified : -1;
  if (flags & CELL_WIDTH_PERCENT) {
    slot->percentWidth = std::max(slot->percentWidth, specified);
    slot->autoWeight = 0;
  }
  // Without wrapping the minimum rises. Take a minimum of 40 and a preferred width of 120: in a
  // narrow frame, or with no pixel width, the minimum becomes 120. With a pixel width of 100
  // outside a narrow frame it becomes 100 and the preferred width stays 120.
  if (flags & CELL_NO_WRAP) {
    TableFrameSettings frame{};
    Tbl_GetFrameSettings(context, &frame);
    if (frame.narrow) {
      slot->minimum = slot->contentPreferred;
    } else if (flags & CELL_WIDTH_PIXELS) {
      slot->minimum = std::max(slot->minimum, specified);
      slot->preferred = std::max(slot->preferred, specified);
    } else {
      slot->minimum = slot->preferred;
    }
  }
  // This field keeps the minimum after the no-wrap rule. CELL_FIELD_MINIMUM still holds the
  // content's own minimum, which seeds the next measurement.
  SetField(context, cellBox, CELL_FIELD_MINIMUM_COPY, slot->minimum);
  return 1;
}

// Measures one caption into the record under view->caption; the caller moves that cursor on.
// Unlike a cell, a caption without a wrapper is accepted and keeps the widths already stored in
// its fields.
int32_t Tbl_MeasureCaption(LayoutContext* context, ArenaHandle captionBox, TableGridView* view) {
  const ArenaHandle wrapper = ContentWrapper(context, captionBox);
  const ArenaHandle inner = Box_FirstChildOf(context, wrapper);
  if (inner && !Box_IsAnonymous(context, inner)) {
    const ArenaHandle element = Box_GetBlockElementNode(context, inner);
    if (element && !Bfmt_ResolveCaption(context, element)) return 0;
  }
  int32_t maximum = Field(context, captionBox, CAPTION_FIELD_MAXIMUM);
  int32_t minimum = Field(context, captionBox, CAPTION_FIELD_MINIMUM);
  int32_t narrowest = Field(context, captionBox, CAPTION_FIELD_NARROWEST);
  if (wrapper && !Tbl_MeasureContent(context, wrapper, &maximum, &minimum, nullptr, &narrowest)) return 0;
  // The box fields hold the content's widths alone. Borders, paddings and margins are added only
  // to the grid's caption record, so they are not counted twice when the fields seed a later
  // measurement.
  SetField(context, captionBox, CAPTION_FIELD_MAXIMUM, maximum);
  SetField(context, captionBox, CAPTION_FIELD_MINIMUM, minimum);
  SetField(context, captionBox, CAPTION_FIELD_NARROWEST, narrowest);
  // Offsets 1 and 3 from the top side's field are the two horizontal sides.
  const int64_t horizontal = static_cast<int64_t>(Field(context, captionBox, CAPTION_FIELD_BORDER_TOP + 1)) +
                             Field(context, captionBox, CAPTION_FIELD_BORDER_TOP + 3) +
                             Field(context, captionBox, CAPTION_FIELD_PADDING_TOP + 1) +
                             Field(context, captionBox, CAPTION_FIELD_PADDING_TOP + 3);
  int64_t mx = maximum + horizontal, mn = minimum + horizontal;
  const int32_t width = Field(context, captionBox, CAPTION_FIELD_SPECIFIED_WIDTH);
  // A specified width is compared with the width including borders and paddings, and it makes both
  // results equal. A minimum of 50 and a maximum of 300 with a width of 120 give 120 for both;
  // with a width of 30 both are 50.
  if (width != -1) {
    mn = std::max<int64_t>(mn, width);
    mx = std::max<int64_t>(mn, width);
  }
  const int64_t margins = static_cast<int64_t>(Field(context, captionBox, CAPTION_FIELD_MARGIN_TOP + 1)) +
                          Field(context, captionBox, CAPTION_FIELD_MARGIN_TOP + 3);
  GridCaption* cap = view->caption;
  cap->captionBox = captionBox;
  cap->maximum = Tbl_Sat(mx + margins);
  cap->minimum = Tbl_Sat(mn + margins);
  cap->narrowest = narrowest;
  cap->reserved = 0;
  return 1;
}

// Places the rows and cells of one row group, if its role is the wanted one; other groups are
// passed over with success, so callers can offer every group in turn. rowCounter carries the next
// free grid row from group to group. Each cell is measured as soon as it has its slot.
int32_t Tbl_PlaceRowGroup(LayoutContext* context, ArenaHandle rowGroup, ArenaHandle tableBox, TableGridView* view,
                          int32_t* rowCounter, int32_t wantedKind) {
  if (Box_As<RowGroupBox>(context, rowGroup)->role != wantedKind) return 1;
  const int32_t R = view->grid->rowCount, Q = view->grid->columnCount;
  int32_t groupRows = 0;
  for (ArenaHandle row = Box_FirstChildOf(context, rowGroup); row; row = Box_NextOf(context, row)) {
    if (Box_IsKind(context, row, BOX_ROW)) ++groupRows;
  }
  // The row array has R records, so a group never writes beyond row R - 1.
  const int32_t end = std::min(*rowCounter + groupRows, R);
  view->row = *rowCounter;
  for (ArenaHandle row = Box_FirstChildOf(context, rowGroup); row && view->row < end; row = Box_NextOf(context, row)) {
    if (!Box_IsKind(context, row, BOX_ROW)) continue;
    view->rows[view->row].rowBox = row;
    view->column = 0;
    // view->cell and view->column describe the same position and must move in step. Both restart
    // at the row's first column here.
    view->cell = Tbl_Slot(view, view->row, 0);
    for (ArenaHandle cell = Box_FirstChildOf(context, row); cell; cell = Box_NextOf(context, cell)) {
      if (!Box_IsKind(context, cell, BOX_CELL)) continue;
      // Columns still covered by a cell from an earlier row are stepped over.
      while (view->column < Q && view->columns[view->column].occupiedUntil > view->row) {
        ++view->column;
        ++view->cell;
      }
      // A cell for which the row has no column left gets no slot.
      if (view->column >= Q) continue;
      const int32_t r = view->row, c = view->column;
      // The indexes are stored in the cell box as well. The row index is read back below when a
      // span to the end gets its final length.
      SetField(context, cell, CELL_FIELD_ROW_INDEX, r);
      SetField(context, cell, CELL_FIELD_COLUMN_INDEX, c);
      GridCell* slot = view->cell;
      // Only the slot at the cell's top left corner is marked and given the box. The other slots
      // the cell covers are not touched here.
      slot->flags |= GRID_CELL_ORIGIN;
      slot->cellBox = cell;
      const int32_t colspan = ClampColumnSpan(Field(context, cell, CELL_FIELD_COLUMN_SPAN));
      // The span is cut at the grid's right edge. With 4 columns and a cell in column 1, a span of
      // 5 becomes 3. A span of 0 is also recorded as 3, but the cell occupies one column and the
      // cursor moves on by one.
      int32_t used = std::min(Q - c, colspan);
      if (used <= 0) {
        slot->columnSpan = Q - c;
        used = 1;
      } else {
        slot->columnSpan = used;
      }
      // A row span cannot leave its group. In a group that ends before row 5, a cell in row 3 with
      // a span of 4 gets 2 rows. A span of 0 stays 0 and is marked as reaching to the end.
      const int32_t rowSpan = std::min(end - r, ClampRowSpan(Field(context, cell, CELL_FIELD_ROW_SPAN)));
      slot->rowSpan = rowSpan;
      const int32_t endRow = rowSpan < 1 ? TABLE_SPAN_TO_END : r + rowSpan;
      for (int32_t i = c; i < c + used; ++i) {
        // The column remembers the cell that reaches furthest down, so that the loop after the
        // rows can find the origin of a span to the end.
        if (view->columns[i].occupiedUntil < endRow) {
          view->columns[i].occupiedUntil = endRow;
          view->columns[i].occupyingCell = slot;
        }
      }
      // This must come before the cursor moves, as the measurement writes to the slot under
      // view->cell.
      if (!Tbl_MeasureCell(context, cell, tableBox, view)) return 0;
      view->cell += used;
      view->column += used;
    }
    ++view->row;
  }
  *rowCounter = end;
  // The group's last row is now known, so spans to the end get their real length: a cell that
  // started in row 3 of a group ending before row 5 gets 2. The columns are then released for the
  // next group.
  for (int32_t i = 0; i < Q; ++i) {
    GridColumn* column = &view->columns[i];
    if (column->occupiedUntil == TABLE_SPAN_TO_END) {
      if (GridCell* origin = column->occupyingCell) {
        origin->rowSpan = view->row - Field(context, origin->cellBox, CELL_FIELD_ROW_INDEX);
      }
      column->occupiedUntil = 0;
      column->occupyingCell = nullptr;
    }
  }
  return 1;
}

namespace {

// A column element's width, weight and span: given to the columns from the view's column-element
// index on.
void ApplyColumnElement(LayoutContext* c, TableGridView* view, ArenaHandle group, ArenaHandle column,
                        ArenaHandle source) {
  const int32_t Q = view->grid->columnCount;
  const int32_t flags = Field(c, source, COLUMN_FIELD_FLAGS);
  const int32_t width = Field(c, source, COLUMN_FIELD_WIDTH);
  const int32_t weight = (flags & COLUMN_HAS_WEIGHT) ? Field(c, source, COLUMN_FIELD_WEIGHT) : -1;
  for (int32_t s = Field(c, source, COLUMN_FIELD_SPAN); s >= 1 && view->columnElement < Q; --s) {
    GridColumn* col = &view->columns[view->columnElement];
    // A width of -1 means none is given. Percentages and pixel widths go to different members, and
    // both can only raise what is there. Either kind ends the column's automatic state.
    if (width != -1) {
      if (flags & COLUMN_WIDTH_PERCENT) col->percentWidth = std::max(col->percentWidth, width);
      else col->maximum = std::max(col->maximum, width);
      col->automatic = 0;
    }
    col->columnGroup = group;
    col->column = column;
    col->relativeWeight = weight;
    ++view->columnElement;
  }
}

}  // namespace

// Fills a counted and locked grid in three passes: header groups, then bodies with captions and
// column elements, then footers. The header's rows thus come first and the footer's last wherever
// they stand in the document. Header and footer groups are placed only when the table's flags
// announce them.
int32_t Tbl_FillGrid(LayoutContext* context, ArenaHandle tableBox, TableGridView* view) {
  const int32_t Q = view->grid->columnCount;
  for (int32_t i = 0; i < Q; ++i) {
    GridColumn* col = &view->columns[i];
    col->occupiedUntil = 0;
    col->occupyingCell = nullptr;
    col->columnGroup = col->column = 0;
    col->automatic = 1;
    // -1 stands for no fixed width and, below, for no relative weight, as 0 would be a real value.
    col->fixedWidth = -1;
    col->relativeWeight = -1;
  }
  view->row = view->column = view->columnElement = 0;
  view->cell = view->cells;
  view->caption = view->captions;
  const int32_t flags = Field(context, tableBox, TABLE_FIELD_FLAGS);
  int32_t rowCounter = 0;
  if (flags & TABLE_HAS_HEADER) {
    for (ArenaHandle child = Box_FirstChildOf(context, tableBox); child; child = Box_NextOf(context, child)) {
      if (Box_IsKind(context, child, BOX_ROW_GROUP) &&
          !Tbl_PlaceRowGroup(context, child, tableBox, view, &rowCounter, ROW_GROUP_HEADER)) {
        return 0;
      }
    }
  }
  for (ArenaHandle child = Box_FirstChildOf(context, tableBox); child; child = Box_NextOf(context, child)) {
    const uint32_t kind = Box_GetKind(context, child);
    if (kind == BOX_CAPTION) {
      // Captions beyond the counted number have no record and are skipped.
      if (view->caption - view->captions >= view->grid->captionCount) continue;
      if (!Tbl_MeasureCaption(context, child, view)) return 0;
      ++view->caption;
    } else if (kind == BOX_ROW_GROUP) {
      if (!Tbl_PlaceRowGroup(context, child, tableBox, view, &rowCounter, ROW_GROUP_BODY)) return 0;
    } else if (kind == BOX_COLUMN_GROUP) {
      ArenaHandle column = Box_FirstChildOf(context, child);
      // A column group without children describes columns itself, with its own span and width.
      // Once it has children, only its column boxes are applied and the group's own values are not
      // read.
      if (!column) ApplyColumnElement(context, view, child, 0, child);
      for (; column; column = Box_NextOf(context, column)) {
        if (Box_IsKind(context, column, BOX_COLUMN)) ApplyColumnElement(context, view, child, column, column);
      }
    }
  }
  if (flags & TABLE_HAS_FOOTER) {
    for (ArenaHandle child = Box_FirstChildOf(context, tableBox); child; child = Box_NextOf(context, child)) {
      if (Box_IsKind(context, child, BOX_ROW_GROUP) &&
          !Tbl_PlaceRowGroup(context, child, tableBox, view, &rowCounter, ROW_GROUP_FOOTER)) {
        return 0;
      }
    }
  }
  return 1;
}

// ---- Build -------------------------------------------------------------------------------------

int32_t Tbl_BuildGrid(LayoutContext* context, ArenaHandle /*table*/, ArenaHandle tableBox) {
  ArenaHandle grid = GridHandle(context, tableBox);
  if (!grid) {
    grid = Tree_NewNode(&context->boxes, static_cast<int32_t>(sizeof(TableGrid)));
    if (!grid) return 0;
    *static_cast<TableGrid*>(Tree_GetPayload(&context->boxes, grid)) = TableGrid{};
    // The handle is stored at once, because Tbl_ReleaseGrid finds the node through this field if a
    // later step fails.
    SetField(context, tableBox, TABLE_FIELD_GRID, static_cast<int32_t>(grid));
  } else {
    Tbl_FreeGrid(context, grid);
  }
  // These three flags start cleared in each build. The others are kept, among them the header and
  // footer flags that Tbl_FillGrid reads.
  SetField(context, tableBox, TABLE_FIELD_FLAGS,
           Field(context, tableBox, TABLE_FIELD_FLAGS) & ~(TABLE_FLAG_BANDED | TABLE_FLAG_FORM | TABLE_FLAG_SQUEEZED));
  int32_t R = 0, Q = 0, K = 0;
  MemHandle cells = nullptr, columns = nullptr, rows = nullptr, captions = nullptr;
  // Meant for the time before the arrays are stored in the record, while only the locals own them.
  // Afterwards Tbl_ReleaseGrid frees them through the record, and calling this would free them
  // twice.
  auto fail = [&]() {
    for (MemHandle h : {cells, columns, rows, captions}) {
      if (h) Mem_FreeHandle(h);
    }
    Tbl_ReleaseGrid(context, tableBox);
    return 0;
  };
  if (!Tbl_CountGrid(context, tableBox, &R, &Q, &K)) return fail();
  if (!NewArray(static_cast<int64_t>(R) * Q, sizeof(GridCell), &cells) ||
      !NewArray(Q, sizeof(GridColumn), &columns) || !NewArray(R, sizeof(GridRow), &rows) ||
      !NewArray(K, sizeof(GridCaption), &captions)) {
    return fail();
  }
  {
    // The payload is looked up anew after the allocations instead of being kept from above. From
    // here on the record owns the arrays.
    TableGrid* g = static_cast<TableGrid*>(Tree_GetPayload(&context->boxes, grid));
    g->rowCount = R;
    g->columnCount = Q;
    g->captionCount = K;
    g->cells = cells;
    g->columns = columns;
    g->rows = rows;
    g->captions = captions;
  }
  TableGridView view;
  TableGrid* g = Tbl_LockGrid(context, grid, &view);
  int32_t ok = Tbl_FillGrid(context, tableBox, &view);
  // Inner and outer edges both start as the table's own borders, before any collapsing takes
  // place.
  for (int32_t side = 0; side < 4; ++side) {
    g->innerEdges[side] = g->outerEdges[side] = Field(context, tableBox, TABLE_FIELD_BORDER_TOP + side);
  }
  if (ok) ok = Tbl_PrepareCells(context, tableBox, &view);
  // The view ends here on both paths: a failed grid must be unlocked before its release, and
  // Tbl_CollapseBorders is called without a view. The grid is locked again for the column widths.
  Tbl_UnlockGrid(context, grid, &view);
  if (!ok) {
    Tbl_ReleaseGrid(context, tableBox);
    return 0;
  }
  if (Field(context, tableBox, TABLE_FIELD_COLLAPSE) == CSS_KW_COLLAPSE && !Tbl_CollapseBorders(context, tableBox)) {
    Tbl_ReleaseGrid(context, tableBox);
    return 0;
  }
  g = Tbl_LockGrid(context, grid, &view);
  if (Field(context, tableBox, TABLE_FIELD_LAYOUT) == TABLE_KW_FIXED) Tbl_FixedColumnWidths(context, tableBox, &view);
  else Tbl_AutoColumnWidths(context, tableBox, &view);
  const int64_t hs = Field(context, tableBox, TABLE_FIELD_HSPACING);
  // The table's narrowest widths are those of its box: the outer edges (the inner ones with separated
  // borders, the outer border halves when collapsed), the spacing and the columns.
  const int64_t base = static_cast<int64_t>(g->outerEdges[3]) + g->outerEdges[1] + (static_cast<int64_t>(Q) + 1) * hs;
  int64_t narrowest = 0, sumMin = 0, sumMax = 0;
  for (int32_t i = 0; i < Q; ++i) {
    narrowest += view.columns[i].narrowest;
    sumMin += view.columns[i].minimum;
    sumMax += view.columns[i].maximum;
  }
  int64_t minimum = base + sumMin, maximum = base + sumMax;
  int64_t capMin = 0, capMax = 0;
  for (int32_t i = 0; i < K; ++i) {
    narrowest = std::max<int64_t>(narrowest, view.captions[i].narrowest);
    capMin = std::max<int64_t>(capMin, view.captions[i].minimum);
    capMax = std::max<int64_t>(capMax, view.captions[i].maximum);
  }
  // A caption wider than the table widens the columns. Say base is 10, the minima are 20 and 30,
  // the maxima 30 and 50, and the caption needs 100. The missing 40 is split by maxima into 15 and
  // 25, giving minima of 35 and 55 and a table minimum of 100.
  if (Q > 0 && minimum < capMin) {
    Tbl_DistributeToColumns(view.columns, Q, Tbl_Sat(capMin - minimum), &GridColumn::minimum, Tbl_Sat(sumMax));
    sumMin = sumMax = 0;
    for (int32_t i = 0; i < Q; ++i) {
      GridColumn* col = &view.columns[i];
      // A column's maximum must not fall below its raised minimum, so both sums are taken again.
      col->maximum = std::max(col->maximum, col->minimum);
      sumMin += col->minimum;
      sumMax += col->maximum;
    }
    minimum = base + sumMin;
    maximum = base + sumMax;
  } else if (Q == 0) {
    minimum = std::max(minimum, capMin);
    maximum = std::max(maximum, capMax);
  }
  g->narrowest = Tbl_Sat(narrowest);
  g->minimum = Tbl_Sat(minimum);
  g->maximum = Tbl_Sat(maximum);
  Tbl_UnlockGrid(context, grid, &view);
  return 1;
}

// ---- Content measurement -----------------------------------------------------------------------

int32_t Tbl_MeasureMarquee(LayoutContext* context, ArenaHandle /*box*/, ArenaHandle marquee) {
  const int32_t direction = MarqueeDirection(context, marquee);
  if (direction == CSS_KW_MARQUEE_UP || direction == CSS_KW_MARQUEE_DOWN) return 1;
  int32_t preferred = 0;
  // The content of the inner block (under the marquee's wrapper), without the block itself: its
  // metrics are the element's, whose width and borders belong to the block around the marquee.
  const ArenaHandle inner = Box_FirstChildOf(context, Box_FirstChildOf(context, marquee));
  if (!Box_IsKind(context, inner, BOX_BLOCK)) return 1;
  if (!Tbl_MeasureContent(context, inner, &preferred, nullptr, nullptr, nullptr)) return 0;
  SetField(context, marquee, MARQUEE_FIELD_PREFERRED, preferred);
  return 1;
}

namespace {

// A block's metrics as the measuring walk reads them.
struct BlockMetrics {
  BlockWidthRecord width;
  BlockSideRecord sides;
  // Set when the block's width already includes its borders and paddings.
  bool borderBox;
};
// The outer block of a scrolling element (its scroll or marquee box inside): the element's sides
// and width belong to the inner block, so the outer one adds nothing of its own.
bool IsScrollOuter(LayoutContext* context, ArenaHandle block) {
  const ArenaHandle first = Box_FirstChildOf(context, block);
  if (!Box_IsKind(context, first, BOX_SCROLL) && !Box_IsKind(context, first, BOX_MARQUEE)) return false;
  const ArenaHandle element = Box_As<BlockBox>(context, block)->element;
  return Box_IsKind(context, element, BOX_ELEMENT) && Box_As<ElementNodeBox>(context, element)->principalBox != block;
}

// False means that the block adds nothing to the measurement. The walk asks on entering and again
// on leaving a block, and the two answers must agree or the running indent would not return to its
// former value.
bool ReadMetrics(LayoutContext* context, ArenaHandle block, BlockMetrics* m) {
  if (IsScrollOuter(context, block)) return false;
  if (!Box_GetBlockMetrics(context, block, &m->width, &m->sides)) return false;
  m->borderBox = (Box_As<BlockBox>(context, block)->flags & BLOCK_BORDER_BOX) != 0;
  return true;
}

// What a block adds to the indent: its horizontal margins, borders and paddings.
int64_t BlockIndent(const BlockMetrics& m) {
  const BlockSideRecord& s = m.sides;
  return static_cast<int64_t>(s.margins.right) + s.margins.left + s.borders.right + s.borders.left +
         s.paddings.right + s.paddings.left;
}

}  // namespace

// Walks the content below box and gathers four widths: the largest preferred, the largest minimum,
// the sum of all preferred widths, and the largest narrowest width. x is the indent of the blocks
// and scroll bars around the current node; the narrowest width leaves it out. Any output may be
// null. The outputs are written only when a full walk succeeds.
int32_t Tbl_MeasureContent(LayoutContext* context, ArenaHandle box, int32_t* preferred, int32_t* minimum,
                           int32_t* summed, int32_t* narrowest) {
  const int32_t isWrapper = Box_IsKind(context, box, BOX_WRAPPER);
  if (isWrapper) {
    WrapperBox* w = Box_As<WrapperBox>(context, box);
    w->role |= MEASURE_DONE;
    // The context's top flag bit forces a fresh measurement by dropping the cached mark.
    if (context->flags & 0x80000000u) w->role &= ~MEASURE_CACHED;
    // A cached result leaves the outputs untouched, so callers pass in the values they stored
    // before.
    if (w->role & MEASURE_CACHED) return 1;
  }
  Tree* tree = &context->boxes;
  int64_t x = 0, P = 0, M = 0, S = 0, N = 0;
  int32_t movingMarquee = 0;
  const int32_t scrollBar = Box_ViewScrollBarWidth(context->view);
  TreeWalker walker;
  Tree_WalkBegin(&walker, box, 1);
  ArenaHandle node = 0;
  int32_t phase = 0;
  Tree_WalkNext(&walker, tree, &node, &phase);  // the box itself is not visited
  while (!Tree_WalkAtEnd(&walker, box, 0)) {
    Tree_WalkNext(&walker, tree, &node, &phase);
    if (!node || (node == box && phase == 0)) break;
    const uint32_t kind = Box_GetKind(context, node);
    // Phase 0 is the visit on leaving a node. It takes back the indent that the entering visit
    // added.
    if (phase == 0) {
      if (kind == BOX_BLOCK) {
        BlockMetrics m{};
        if (ReadMetrics(context, node, &m)) x -= BlockIndent(m);
      } else if (kind == BOX_SCROLL && (Box_As<ScrollBox>(context, node)->flags & SCROLL_VERTICAL_BAR)) {
        x -= scrollBar;
      }
      continue;
    }
    switch (kind) {
      case BOX_WRAPPER: {
        const int32_t role = Box_As<WrapperBox>(context, node)->role & WRAPPER_ROLE_MASK;
        // Wrappers other than those of marquees and scroll boxes are not entered: setting the
        // walker's phase to 0 skips what lies below the node.
        if (role != WRAPPER_MARQUEE && role != WRAPPER_SCROLL) walker.phase = 0;
        break;
      }
      case BOX_BLOCK: {
        BlockMetrics m{};
        if (!ReadMetrics(context, node, &m)) break;
        const int64_t indent = BlockIndent(m);
        // An automatic width is negative, so the block's minimum width or the 0 below takes its
        // place.
        int64_t b = std::max(m.width.width, m.width.minimum);
        // The indent already contains the borders and paddings, so they are taken out of a width
        // that includes them. With a width of 100, borders of 2 and paddings of 5 on each side and
        // margins of 3, b is 86, the indent 20 and the total 106.
        if (m.borderBox)
          b -= static_cast<int64_t>(m.sides.borders.right) + m.sides.borders.left + m.sides.paddings.right +
               m.sides.paddings.left;
        b = std::max<int64_t>(b, 0);
        const int64_t v = x + indent + b;
        M = std::max(M, v);
        P = std::max(P, v);
        S += v;
        // A block with a width is not entered (and not left: the walk skips its leave visit); an
        // automatic one indents its content until it is left.
        if (m.width.width >= 0) walker.phase = 0;
        else x += indent;
        break;
      }
      case BOX_TABLE: {
        walker.phase = 0;
        TableGrid* g = Tbl_GridOf(context, node);
        // A nested table counts only once its grid has been built.
        if (!g) break;
        const int32_t automatic = Field(context, node, TABLE_FIELD_WIDTH_AUTOMATIC) ||
                                  !Box_GetBlockElementNode(context, Box_ParentOf(context, node));
        const int32_t width = Field(context, node, TABLE_FIELD_SPECIFIED_WIDTH);
        const int32_t collapse = Field(context, node, TABLE_FIELD_COLLAPSE) == CSS_KW_COLLAPSE;
        g = Tbl_GridOf(context, node);
        // A specified width is written into the nested table's own grid and fixes both widths. A
        // grid with 80 and 300 becomes 200 and 200 for a width of 200, and 80 and 80 for a width
        // of 50.
        if (!automatic) {
          g->minimum = std::max(g->minimum, width);
          g->maximum = g->minimum;
        }
        N = std::max<int64_t>(N, g->narrowest);
        int64_t a = g->minimum, bb = g->maximum;
        // The grid's widths contain edges and spacing but no table padding, so it is added here
        // when borders are separate.
        if (!collapse) {
          const int64_t pads =
              static_cast<int64_t>(Field(context, node, TABLE_FIELD_PADDING_TOP + 1)) +
              Field(context, node, TABLE_FIELD_PADDING_TOP + 3);
          a += pads;
          bb += pads;
        }
        M = std::max(M, x + a);
        P = std::max(P, x + bb);
        S += x + bb;
        break;
      }
      case BOX_LINE_CONTAINER: {
        walker.phase = 0;
        int32_t n = 0, m = 0, p = 0, s = 0;
        // A failure here abandons the walk before any output is written and before the wrapper is
        // marked as cached.
        if (!Line_MeasureIntrinsic(context, node, &n, &m, &p, &s)) return 0;
        N = std::max<int64_t>(N, n);
        M = std::max(M, x + m);
        P = std::max(P, x + p);
        S += x + s;
        break;
      }
      case BOX_MARQUEE: {
        walker.phase = 0;
        // Noted before the direction is tested, so a running vertical marquee is reported too
        // although it adds no width.
        if (Box_As<ScrollBox>(context, node)->flags & SCROLL_RUNNING) movingMarquee = 1;
        const int32_t direction = MarqueeDirection(context, node);
        if (direction == CSS_KW_MARQUEE_UP || direction == CSS_KW_MARQUEE_DOWN) break;
        // This is the width Tbl_MeasureMarquee stored. It raises the preferred width and the sum
        // but not the minimum, so a marquee does not keep its container from shrinking.
        const int32_t p = Field(context, node, MARQUEE_FIELD_PREFERRED);
        P = std::max<int64_t>(P, x + p);
        S += x + p;
        break;
      }
      case BOX_SCROLL:
        // The bar takes width from everything inside the scroll box, and the leaving visit takes
        // it back.
        if (Box_As<ScrollBox>(context, node)->flags & SCROLL_VERTICAL_BAR) x += scrollBar;
        break;
      default: break;
    }
  }
  if (preferred) *preferred = Tbl_Sat(P);
  if (minimum) *minimum = Tbl_Sat(M);
  if (summed) *summed = Tbl_Sat(S);
  if (narrowest) *narrowest = Tbl_Sat(N);
  if (isWrapper) {
    WrapperBox* w = Box_As<WrapperBox>(context, box);
    // Only a wrapper marked to keep its result becomes cached, and only here, after the outputs
    // have been written.
    if (w->role & MEASURE_KEEP) w->role |= MEASURE_CACHED;
    if (movingMarquee) w->role |= MEASURE_MOVING_MARQUEE;
    else w->role &= ~MEASURE_MOVING_MARQUEE;
  }
  return 1;
}
