// Table layout: the grid of a table box and the passes that turn it into geometry.
//
// A table box (kind 14) does not lay out its row groups, rows and cells as ordinary children.
// When the preparation pass leaves a table box it builds a TableGrid (Tbl_BuildGrid): a rectangle
// of GridCell slots, row by row, one GridColumn per column, one GridRow per row and one GridCaption
// per caption, filled from the table's children with the header groups first, the body groups in
// document order and the footer groups last. Every cell and caption is measured as it is placed,
// the cells get their edge classes and cell style groups (table_cells.cpp), borders are collapsed
// when the table asks for it, and the width requirements of every column follow (table_columns.cpp).
// The column pass (Tbl_LayoutColumns) resolves the column widths and places the cells
// horizontally; the layer walk lays every cell's content out at its width; the row pass
// (Tbl_LayoutRows, table_rows.cpp) sets row heights, places cells and captions vertically and frees
// the grid's arrays. Narrow screens split the columns into bands (table_bands.cpp).
//
// Widths are signed 32-bit device pixels; percentages are in thousandths of a percent (100000 is
// 100 %); side quadruples are top, right, bottom, left. Products and sums that may leave 32 bits
// are formed in 64 bits. Spans are clamped to 1000 columns and 65534 rows, and the cell array's
// size is computed in 64 bits, so a hostile table fails the build instead of wrapping a size.
//
// The grid record is a detached record of the box store named by the table box's grid field; its
// four arrays are movable blocks. They are pinned only while a pass runs (Tbl_LockGrid ..
// Tbl_UnlockGrid); addresses taken from a TableGridView are valid only until the unlock. Engine
// thread only.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "foundation/heap/mem.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"

struct StyleReader;

// ---- Box fields the table passes read and write --------------------------------------------------
// The table box (kind 14). Fields 1-4 and 7-10 are block layout's (block_layout.h: grid handle,
// flags, position, box width and height, alignment, range width); fields 14 and 15 hold the
// box's style-group slots. The style-derived fields are written by the table writers.
constexpr int32_t TABLE_FIELD_X_OFFSET = 5;         // left outer edge - left inner edge
constexpr int32_t TABLE_FIELD_Y_OFFSET = 6;         // as x, plus the captions above the grid
constexpr int32_t TABLE_FIELD_GRID_WIDTH = 11;
constexpr int32_t TABLE_FIELD_GRID_HEIGHT = 12;
constexpr int32_t TABLE_FIELD_SPECIFIED_HEIGHT = 13;  // -1 none
constexpr int32_t TABLE_FIELD_DECO_GROUP = 15;     // background, border colours, outline, visibility
constexpr int32_t TABLE_FIELD_BORDER_TOP = 16;      // 16-19: border widths
constexpr int32_t TABLE_FIELD_PADDING_TOP = 20;     // 20-23: paddings
constexpr int32_t TABLE_FIELD_FRAME = 24;           // frame bits (TABLE_FRAME_*)
constexpr int32_t TABLE_FIELD_RULES = 25;           // rules bits (TABLE_RULES_*)
constexpr int32_t TABLE_FIELD_HSPACING = 26;
constexpr int32_t TABLE_FIELD_VSPACING = 27;
constexpr int32_t TABLE_FIELD_COLLAPSE = 28;        // border-collapse keyword, 30 collapse
constexpr int32_t TABLE_FIELD_LAYOUT = 29;          // table-layout keyword, 51 fixed
constexpr int32_t TABLE_FIELD_BORDER_STYLE_TOP = 30;  // 30-33: border style keywords
constexpr int32_t TABLE_FIELD_OUTLINE_WIDTH = 34;
constexpr int32_t TABLE_FIELD_OUTLINE_OFFSET = 35;
constexpr int32_t TABLE_FIELD_SPECIFIED_WIDTH = 36;   // the width the writers resolved
constexpr int32_t TABLE_FIELD_WIDTH_AUTOMATIC = 37;   // 1: auto or a percentage
// (the overflow record is the table's outset record, field 48)

// Table flags (field TABLE_FIELD_FLAGS; TABLE_HAS_HEADER 8 and TABLE_HAS_FOOTER 16 are the box
// builders', box_build.h).
constexpr int32_t TABLE_FLAG_BANDED = 1;
constexpr int32_t TABLE_FLAG_FORM = 2;
constexpr int32_t TABLE_FLAG_SQUEEZED = 4;

// Frame and rules bits (their union is what counts).
constexpr int32_t TABLE_RULES_GROUPS = 1;
constexpr int32_t TABLE_RULES_ROWS = 2;
constexpr int32_t TABLE_RULES_COLUMNS = 4;
constexpr int32_t TABLE_FRAME_TOP = 8;
constexpr int32_t TABLE_FRAME_RIGHT = 16;
constexpr int32_t TABLE_FRAME_BOTTOM = 32;
constexpr int32_t TABLE_FRAME_LEFT = 64;

// Keywords the passes compare with.
constexpr int32_t TABLE_KW_FIXED = 51;
constexpr int32_t TABLE_KW_BOTH = 21;
constexpr int32_t TABLE_KW_DOUBLE = 44;
constexpr int32_t TABLE_KW_DASHED = 38;
constexpr int32_t TABLE_KW_DOTTED = 43;
constexpr int32_t TABLE_KW_RIDGE = 119;
constexpr int32_t TABLE_KW_OUTSET = 107;
constexpr int32_t TABLE_KW_GROOVE = 54;
constexpr int32_t TABLE_KW_CENTER_ATTRIBUTE = 186;  // presentational text-align codes
constexpr int32_t TABLE_KW_RIGHT_ATTRIBUTE = 189;

// The cell box (kind 18): spans 1-2 and the rectangle 8-11 are box_tree.h's.
constexpr int32_t CELL_FIELD_COLUMN_SPAN = 1;       // 0 spans to the end of the row
constexpr int32_t CELL_FIELD_ROW_SPAN = 2;          // 0 or less spans to the end of the row group
constexpr int32_t CELL_FIELD_ROW_INDEX = 3;
constexpr int32_t CELL_FIELD_COLUMN_INDEX = 4;
constexpr int32_t CELL_FIELD_EDGE_CLASSES = 5;      // four bytes: top, right, bottom, left (low first)
constexpr int32_t CELL_FIELD_FLAGS = 6;
constexpr int32_t CELL_FIELD_COLUMN_ELEMENT = 7;    // column or column group box, 0 none
constexpr int32_t CELL_FIELD_SPECIFIED_WIDTH = 12;  // with CELL_WIDTH_PIXELS or CELL_WIDTH_PERCENT
// (CELL_FIELD_SPECIFIED_HEIGHT 13 is box_sides.h's)
constexpr int32_t CELL_FIELD_MINIMUM_COPY = 16;
constexpr int32_t CELL_FIELD_MINIMUM = 17;
constexpr int32_t CELL_FIELD_PREFERRED = 18;
constexpr int32_t CELL_FIELD_SUMMED = 19;
constexpr int32_t CELL_FIELD_NARROWEST = 20;

// Cell flags besides box_tree.h's CELL_NO_WRAP (1), CELL_CLIPPED (64), CELL_FRAMESET (0x1000) and
// box_sides.h's CELL_HEIGHT_PIXELS (8).
constexpr int32_t CELL_WIDTH_PIXELS = 2;
constexpr int32_t CELL_WIDTH_PERCENT = 4;
constexpr int32_t CELL_HEIGHT_PERCENT = 16;
constexpr int32_t CELL_EMPTY_HIDE = 32;
constexpr int32_t CELL_PLACED = 128;
// Content kinds of a cell, set by the document handler when the cell's element ends (as it reads
// them: 0x100 nothing in the cell, 0x200 text that is not only white space, 0x400 an image, 0x800 a
// large image) and read by the narrow-screen form-table test.
constexpr int32_t CELL_CONTENT_LABEL = 0x200;
constexpr int32_t CELL_CONTENT_PLAIN = 0x400;
constexpr int32_t CELL_CONTENT_FIELD = 0x800;
constexpr int32_t CELL_CONTENT_KINDS = 0xF00;

// The caption box (kind 15): the rectangle 1-4 and the outline 40-41 are box_tree.h's, the
// style-group slots 14 and 15.
constexpr int32_t CAPTION_FIELD_SIDE = 5;            // caption-side keyword, 22 bottom
constexpr int32_t CAPTION_FIELD_BORDER_TOP = 6;      // 6-9
constexpr int32_t CAPTION_FIELD_PADDING_TOP = 10;    // 10-13
constexpr int32_t CAPTION_FIELD_MARGIN_TOP = 16;     // 16-19
constexpr int32_t CAPTION_FIELD_SPECIFIED_WIDTH = 20;  // -1 none
constexpr int32_t CAPTION_FIELD_MAXIMUM = 21;
constexpr int32_t CAPTION_FIELD_MINIMUM = 22;
constexpr int32_t CAPTION_FIELD_NARROWEST = 23;

// Column and column group boxes (kinds 19, 20): the words of the builders' ColumnRecord.
constexpr int32_t COLUMN_FIELD_FLAGS = 1;   // COLUMN_*
constexpr int32_t COLUMN_FIELD_SPAN = 2;
constexpr int32_t COLUMN_FIELD_WEIGHT = 3;  // the "n*" weight, with COLUMN_HAS_WEIGHT
constexpr int32_t COLUMN_FIELD_WIDTH = 5;   // -1 none; thousandths of a percent with COLUMN_WIDTH_PERCENT
constexpr int32_t COLUMN_FIELD_VERTICAL_ALIGN = 4;  // keyword, 0 or 211 none
constexpr int32_t COLUMN_FIELD_BACKGROUND = 6;      // ARGB background colour, 0 none
constexpr int32_t COLUMN_WIDTH_PERCENT = 1;
constexpr int32_t COLUMN_HAS_WEIGHT = 2;

// Marquee and scroll boxes (kinds 45, 46): the marquee's direction keyword (177 up, 178 down) and
// its measured preferred width, as field numbers of the ScrollBox record.
constexpr int32_t MARQUEE_FIELD_DIRECTION = static_cast<int32_t>(offsetof(ScrollBox, marqueeDirection) / 4);
constexpr int32_t MARQUEE_FIELD_PREFERRED = static_cast<int32_t>(offsetof(ScrollBox, preferredWidth) / 4);

// Row group kinds (RowGroupBox::role).
constexpr int32_t ROW_GROUP_HEADER = 0;
constexpr int32_t ROW_GROUP_BODY = 1;
constexpr int32_t ROW_GROUP_FOOTER = 2;

// Measured-box flags in the role word of the wrapper Tbl_MeasureContent measures.
constexpr int32_t MEASURE_DONE = 0x40;
constexpr int32_t MEASURE_KEEP = 0x80;
constexpr int32_t MEASURE_CACHED = 0x100;
constexpr int32_t MEASURE_MOVING_MARQUEE = 0x1000;

// Limits of spans: the largest column and row spans a cell may have.
constexpr int32_t TABLE_MAX_COLUMN_SPAN = 1000;
constexpr int32_t TABLE_MAX_ROW_SPAN = 65534;
constexpr int32_t TABLE_SPAN_TO_END = 0x7fffffff;

// Edge classes of a cell side.
constexpr uint8_t CELL_EDGE_GROUP = 1;
constexpr uint8_t CELL_EDGE_ROW = 2;
constexpr uint8_t CELL_EDGE_COLUMN = 4;
constexpr uint8_t CELL_EDGE_TABLE_TOP = 8;
constexpr uint8_t CELL_EDGE_TABLE_RIGHT = 16;
constexpr uint8_t CELL_EDGE_TABLE_BOTTOM = 32;
constexpr uint8_t CELL_EDGE_TABLE_LEFT = 64;
constexpr uint8_t CELL_EDGE_NO_RULE = 128;

// ---- The grid --------------------------------------------------------------------------------------

constexpr uint32_t GRID_CELL_ORIGIN = 1;
constexpr uint32_t GRID_CELL_BAND_START = 4;
struct GridCell {
  uint32_t flags;            // GRID_CELL_*
  ArenaHandle cellBox;       // of an origin slot; 0 in covered and empty slots
  int32_t rowSpan;           // clipped to the rows left in the row group
  int32_t columnSpan;        // clipped to the columns left in the row
  int32_t narrowest;
  int32_t minimum;
  int32_t preferred;
  int32_t autoWeight;        // the column span; 0 for a percentage cell and a spanning fixed-width one
  int32_t fixedWidth;        // -1 none
  int32_t percentWidth;      // 0 none
  int32_t contentPreferred;  // the preferred width before the fixed and nowrap adjustments
  int32_t height;
  int32_t percentHeight;
  int32_t edgeWidths[4];     // collapsing: the winning widths; afterwards the half-border offsets
  int32_t edgeStyles[4];
  ArenaHandle edgeSources[4];  // the box whose border won each side
  int32_t baselineOffset;
  int32_t bandY;
};

constexpr uint32_t GRID_COLUMN_BAND_START = 1;
struct GridColumn {
  uint32_t flags;            // GRID_COLUMN_*
  int32_t occupiedUntil;     // while filling: the first row no longer covered by a row span
  GridCell* occupyingCell;   // while filling: the cell whose row span set occupiedUntil
  ArenaHandle columnGroup;   // column group box, 0 none
  ArenaHandle column;        // column box, 0 none
  int32_t narrowest;
  int32_t minimum;           // also the result field of most width resolutions
  int32_t maximum;
  int32_t automatic;         // 1: the width comes from the content
  int32_t intermediate;
  int32_t fixedWidth;        // -1 none
  int32_t percentWidth;      // 0 none
  int32_t normalisedPercent;
  int32_t relativeWeight;    // -1 none
  int32_t contentPreferred;
  int32_t bandWidth;
};

constexpr uint32_t GRID_ROW_SPECIFIED_HEIGHT = 1;
constexpr uint32_t GRID_ROW_SPANS_BAND = 2;
struct GridRow {
  uint32_t flags;  // GRID_ROW_*
  ArenaHandle rowBox;
  int32_t height;
  int32_t percentHeight;
  int32_t baseline;
};

struct GridCaption {
  ArenaHandle captionBox;
  int32_t narrowest;
  int32_t minimum;
  int32_t maximum;
  int32_t reserved;  // 0
};

// Which GridColumn field holds the widths the column pass settled on.
enum TableLevel : int32_t {
  TABLE_LEVEL_NARROWEST = 0,
  TABLE_LEVEL_MINIMUM = 1,
  TABLE_LEVEL_INTERMEDIATE = 2,
  TABLE_LEVEL_MAXIMUM = 3,
};

struct TableGrid {
  int32_t rowCount;
  int32_t columnCount;
  int32_t captionCount;
  int32_t level;          // TableLevel of the last column pass
  MemHandle cells;        // rowCount x columnCount GridCell, row by row
  MemHandle columns;      // columnCount GridColumn
  MemHandle rows;         // rowCount GridRow
  MemHandle captions;     // captionCount GridCaption
  int32_t narrowest;
  int32_t minimum;        // borders and spacing included
  int32_t maximum;
  int32_t innerEdges[4];  // table edge to grid; the grid starts at the left inner edge + one spacing
  int32_t outerEdges[4];  // the painted table edge; equal to the inner edges when borders separate
  int32_t tableWidth;     // T of the last column pass
  int32_t edgesSettled;   // 1 once the column pass added the paddings of the separated model
};

// A locked grid: the record, the fill cursors and the array addresses (valid until the unlock).
struct TableGridView {
  TableGrid* grid;
  int32_t row;
  int32_t column;
  int32_t columnElement;
  GridCell* cells;
  GridCell* cell;           // current cell
  GridColumn* columns;
  GridRow* rows;
  GridCaption* captions;
  GridCaption* caption;     // current caption
  int32_t groupFirstRow;    // cell preparation: the rows of the current cell's row group
  int32_t groupLastRow;
};

// The slot of row r, column c of a locked grid.
inline GridCell* Tbl_Slot(const TableGridView* view, int32_t r, int32_t c) {
  return view->cells + static_cast<int64_t>(r) * view->grid->columnCount + c;
}
// A 64-bit intermediate brought back into 32 bits (saturating).
inline int32_t Tbl_Sat(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}
// The width of a column at a level.
int32_t Tbl_LevelWidth(const GridColumn* column, int32_t level);

// The grid record of a table box, or null (unpinned: valid until the next allocation in the box
// store).
TableGrid* Tbl_GridOf(LayoutContext* context, ArenaHandle tableBox);

// Grid build (table_grid.cpp; Tbl_BuildGrid, Tbl_ReleaseGrid and the measurements the layout
// driver calls are declared in layout_services.h). All return 1, or 0 when memory runs out or a
// measurement fails.
void Tbl_FreeGrid(LayoutContext* context, ArenaHandle grid);
TableGrid* Tbl_LockGrid(LayoutContext* context, ArenaHandle grid, TableGridView* view);
void Tbl_UnlockGrid(LayoutContext* context, ArenaHandle grid, TableGridView* view);
int32_t Tbl_CountGrid(LayoutContext* context, ArenaHandle tableBox, int32_t* rows, int32_t* columns, int32_t* captions);
int32_t Tbl_FillGrid(LayoutContext* context, ArenaHandle tableBox, TableGridView* view);
int32_t Tbl_PlaceRowGroup(LayoutContext* context, ArenaHandle rowGroup, ArenaHandle tableBox, TableGridView* view,
                          int32_t* rowCounter, int32_t wantedKind);
int32_t Tbl_MeasureCell(LayoutContext* context, ArenaHandle cellBox, ArenaHandle tableBox, TableGridView* view);
int32_t Tbl_MeasureCaption(LayoutContext* context, ArenaHandle captionBox, TableGridView* view);
// Adds amount to the field of the first n columns: with a weight sum each of the first n - 1 gets
// its maximum x amount / weight sum (0: amount / n), and the last the rest.
void Tbl_DistributeToColumns(GridColumn* columns, int32_t n, int32_t amount, int32_t GridColumn::*field,
                             int32_t weightSum);

// Cell styles and collapsed borders (table_cells.cpp).
int32_t Tbl_PrepareCells(LayoutContext* context, ArenaHandle tableBox, TableGridView* view);
void Tbl_ClassifyCellEdges(LayoutContext* context, ArenaHandle cellBox, TableGridView* view);
int32_t Tbl_ComputeCellStyle(LayoutContext* context, ArenaHandle cellBox, ArenaHandle tableBox);
uint32_t Tbl_CellBackground(const StyleReader* cell, LayoutContext* context, ArenaHandle columnElement);
int32_t Tbl_CompareBorders(int32_t widthA, int32_t styleA, int32_t widthB, int32_t styleB);
void Tbl_ApplyBorders(TableGridView* view, ArenaHandle source, int32_t n, int32_t m, const int32_t widths[4],
                      const int32_t styles[4]);
void Tbl_GatherEdges(TableGridView* view, ArenaHandle source, int32_t n, int32_t m, int32_t flags[4], int32_t widths[4]);
int32_t Tbl_CollapseBorders(LayoutContext* context, ArenaHandle tableBox);
// The edge-class byte of a side of a cell box.
uint8_t Tbl_EdgeClass(LayoutContext* context, ArenaHandle cellBox, int32_t side);
void Tbl_SetEdgeClass(LayoutContext* context, ArenaHandle cellBox, int32_t side, uint8_t value);

// Column widths (table_columns.cpp).
void Tbl_FixedColumnWidths(LayoutContext* context, ArenaHandle tableBox, TableGridView* view);
void Tbl_AutoColumnWidths(LayoutContext* context, ArenaHandle tableBox, TableGridView* view);
// (Tbl_LayoutColumns is declared in layout_services.h.)
// Horizontal placement of cells and captions at the result level (end of the column pass).
void Tbl_PlaceColumns(LayoutContext* context, ArenaHandle tableBox, TableGridView* view, int32_t tableWidth);

// Narrow-screen tables (table_bands.cpp).
int32_t Tbl_AvailableWidth(LayoutContext* context, ArenaHandle tableBox, const TableGrid* grid);
int32_t Tbl_IsFormTable(LayoutContext* context, ArenaHandle tableBox, TableGridView* view);
int32_t Tbl_BandThreshold(int32_t available);
int32_t Tbl_SplitBands(LayoutContext* context, ArenaHandle tableBox, TableGridView* view, int32_t available);
void Tbl_FitBand(TableGridView* view, int32_t first, int32_t end, int32_t target, int64_t sumN, int64_t sumM,
                 int64_t sumI, int64_t sumX);
int32_t Tbl_BandedWidth(LayoutContext* context, ArenaHandle tableBox, TableGridView* view, int32_t available,
                        int32_t contentWidth);
void Tbl_AlignBandCells(LayoutContext* context, ArenaHandle tableBox, TableGridView* view, int32_t row, int32_t first,
                        int32_t end, int32_t leftX, int32_t available, int32_t spanCrossing, int32_t level,
                        int32_t bandShift);
void Tbl_StackBands(LayoutContext* context, ArenaHandle tableBox, TableGridView* view);

// Frame settings the table passes read.
struct TableFrameSettings {
  int32_t squeeze;            // the fit-width flag
  int32_t narrow;             // layout mode 2
  int32_t controlHeightMode;  // 1 and 3: specified cell and table heights are ignored
  int32_t cellHeightMode;     // 1: cells with CELL_FRAMESET ignore their specified height
};
void Tbl_GetFrameSettings(LayoutContext* context, TableFrameSettings* out);
