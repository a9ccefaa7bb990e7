// Block layout: what the layer walk does when it enters and leaves block-level boxes.
//
// Entering a block resolves its style groups by its block code, gives it its horizontal place, its
// width and its first height, and places it below the boxes before it: after the previous sibling,
// below the floats it clears, and with the margins that adjoin its top collapsed. As content is
// added its ancestors grow (Box_PropagateExtent) up to the position wrapper; leaving a block closes
// the margins that adjoin its bottom and keeps its height between its minimum and maximum. Tables
// are placed across the space the float bands leave. Positions are relative to the parent box;
// margin collapsing works in the coordinates of the box's position wrapper.
//
// Operations that allocate (outset records, band splits, style groups) return 0 when memory runs
// out; the walk that called them then ends with out of memory. Engine thread only.
#pragma once

#include <cstdint>

#include "layout/layout_context.h"

// Block flags of layout.
constexpr int32_t BLOCK_SHRINK_WRAPPED = 1;        // its width follows its content
constexpr int32_t BLOCK_DEPENDS_ON_CHILDREN = 2;   // its size depends on its children
constexpr int32_t BLOCK_CLEARANCE = 32;            // clearance placed it below floats
constexpr int32_t BLOCK_LAID_OUT = 64;
constexpr int32_t BLOCK_DEFAULT_TOP_MARGIN = 0x8000;      // margins of the document's default spacing
constexpr int32_t BLOCK_DEFAULT_BOTTOM_MARGIN = 0x10000;
constexpr int32_t BLOCK_LOWER_IN_MEASURE = 0x20000;
// Table box fields of block layout.
constexpr int32_t TABLE_FIELD_GRID = 1;
constexpr int32_t TABLE_FIELD_FLAGS = 2;
constexpr int32_t TABLE_FIELD_X = 3;
constexpr int32_t TABLE_FIELD_Y = 4;
constexpr int32_t TABLE_FIELD_WIDTH = 7;
constexpr int32_t TABLE_FIELD_HEIGHT = 8;
constexpr int32_t TABLE_FIELD_ALIGN = 9;          // alignment keyword: center, right, else left
constexpr int32_t TABLE_FIELD_RANGE_WIDTH = 10;   // 1: an anonymous table took the range's width
constexpr int32_t TABLE_FLAG_BASELINE = 0x20;  // clear of the table passes' flags 1-16
// Cell fields.
constexpr int32_t CELL_ALIGN_MASK = 0x600;
constexpr int32_t CELL_ALIGN_BASELINE = 0x400;

int32_t Box_BeginBlock(LayoutContext* context, ArenaHandle box, TreeWalker* walker);
int32_t Box_EndBlock(LayoutContext* context, ArenaHandle box, TreeWalker* walker);
int32_t Box_BeginBlockGeometry(LayoutContext* context, ArenaHandle box);
int32_t Box_BeginTableBlock(LayoutContext* context, ArenaHandle box);
int32_t Box_BeginLines(LayoutContext* context, ArenaHandle box);
void Box_BeginCell(LayoutContext* context, ArenaHandle cell);
int32_t Box_PlaceTable(LayoutContext* context, ArenaHandle tableBox);
// The top of a box after its previous sibling, below the floats it clears: 1 when clearance was added.
int32_t Box_TopAfterPrevious(LayoutContext* context, ArenaHandle box, int32_t clear, int32_t* top);
// The block's height from its content (through child as its last content, or as it stands);
// returns the change.
int32_t Box_ContentHeight(LayoutContext* context, ArenaHandle block, ArenaHandle child);
// Grows the ancestors of box up to its position wrapper by dy, widening their outsets by the
// overflow rectangle [x0, x1] x [y0, y1] (in box's coordinates, a line container's in its parent's;
// x0 > x1 for none).
int32_t Box_PropagateExtent(LayoutContext* context, ArenaHandle box, int32_t dy, int32_t x0, int32_t x1, int32_t spare,
                            int32_t y0, int32_t y1);
// Places a block, line container or table block below the margins adjoining its top (closing 0),
// or gives a block the height at which its content ends below the margins adjoining its bottom.
int32_t Box_CollapseMargins(LayoutContext* context, ArenaHandle box, int32_t closing);
// Lets the table measure pass measure a block's content by its block code.
int32_t Box_MeasureBlockContent(LayoutContext* context, ArenaHandle box, int32_t* out, int32_t state);
void Box_InvalidateAnchoredLayers(LayoutContext* context, ArenaHandle box);
