// What layout needs of its other half: the box style resolvers, line layout and list markers (the
// style groups themselves are in style_group.h).
//
// The style groups are interned records of resolved style values that boxes name by handle in the
// context's style arena; the resolvers compute them from an element node's computed style, and line
// layout owns the lines of a line container. This header fixes the shape of those services for the
// box tree and its tests; the box tree calls them, the style-group and line components define them.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "layout/list_markers.h"
#include "layout/style_group.h"

struct LayoutConfig;
struct LayoutContext;

// Resolve an element node's computed style and font (the root element's for the root form).
int32_t Bfmt_ResolveStyle(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveRootStyle(LayoutContext* context, ArenaHandle node);
// The background and border groups of the root element.
int32_t Bfmt_ComputeRootGroups(LayoutContext* context, ArenaHandle node);
// The text and inline decoration groups of a flow or block box.
int32_t Bfmt_ComputeTextGroups(LayoutContext* context, ArenaHandle node, ArenaHandle box);

// Line layout: move the boxes from the first box on into another container, which takes the old
// one's closed flag and, when a float anchor moves, its holds-floats flag. Line_ResetContainer
// below forgets a container's lines so that they are built again.
int32_t Line_MoveBoxesToContainer(LayoutContext* context, ArenaHandle from, ArenaHandle first, ArenaHandle to);

// Line layout of an inline container (line_layout.h). A LayoutPass is what the caller of a layout
// walk hands to it: word 0 the mode, 1-4 the overflow edges line layout reports for the container
// it laid out (left and right extents, the ink top and bottom, in and out), 5 the milliseconds line
// layout may spend (-1 unlimited, 0 one line), 6 set by the sliced walk when it laid out anything,
// 7 set by line layout when it stopped before the container's end: out of time, or an atomic box
// that cannot be sized yet (the walker retries later).
struct LayoutPass {
  int32_t mode;
  int32_t overflowLeft, overflowRight, overflowTop, overflowBottom;
  int32_t budget;
  int32_t advanced;
  int32_t outOfTime;
};
static_assert(sizeof(LayoutPass) == 8 * 4, "8 words");
// 1 when done or suspended (the context's live.lineResume names the box to resume at, live.line the
// rest of the state to resume with; box_tree.h), 0 when memory ran out.
int32_t Line_LayoutBlock(LayoutContext* context, ArenaHandle container, LayoutPass* pass);
// Undoes a container's line layout (nothing unless it was laid out); the third argument is unused.
void Line_ResetContainer(LayoutContext* context, ArenaHandle container, int32_t unused);
// The intrinsic widths of a container's content; each output may be null. 1, or 0 without text.
int32_t Line_MeasureIntrinsic(LayoutContext* context, ArenaHandle container, int32_t* narrowest, int32_t* minimum,
                              int32_t* preferred, int32_t* summed);

// The float bands line layout reads are block layout's (float_bands.h).

// List markers (Lay_BuildListMarker, Lay_FormatListCounter ...): list_markers.h.

// Outline changes of a flow box are line layout's: Line_UpdateFlowExtents and
// Line_FlowNeedsRelayout (line_layout.h).

// The rest of the style-group component's resolvers, each (context, element node) and 1, or 0
// when memory runs out. Grouped by the component part that does the work.
// Text and inline groups by box type.
int32_t Bfmt_ComputeListMarkerGroups(LayoutContext* context, ArenaHandle node, ArenaHandle marker);
int32_t Bfmt_ComputeInlineGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishInline(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeInlineBlockGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishInlineBlock(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeLineBreakGroups(LayoutContext* context, ArenaHandle node);
// Replaced element sizing.
int32_t Bfmt_ComputeImageGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishImage(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeCanvasGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishCanvas(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeControlGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishControl(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputePluginGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishPlugin(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeFrameGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishFrame(LayoutContext* context, ArenaHandle node, int32_t word);
int32_t Bfmt_ComputeReplacedBlockGroups(LayoutContext* context, ArenaHandle node);
// Side values, in-flow box sides and the formatting writers by box kind.
int32_t Bfmt_ComputeBlockGroups(LayoutContext* context, ArenaHandle node);  // format_writers.cpp
int32_t Bfmt_ComputeScrollGroups(LayoutContext* context, ArenaHandle node);  // format_writers.cpp
int32_t Bfmt_ResolveBlock(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveFlowBlock(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveShrinkBlock(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveInlineBlock(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveInlineTable(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveScrollContent(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FitBlockBesideFloats(LayoutContext* context, ArenaHandle node);
// Positioned box resolution.
int32_t Bfmt_ComputePositionedGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolvePositioned(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveShrinkPositioned(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolvePositionedCell(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolvePositionedMarker(LayoutContext* context, ArenaHandle node);
// The width and specified height of a float's containing block: 0 and INT32_MIN without one.
int32_t Bfmt_GetContainingSize(LayoutContext* context, ArenaHandle node, int32_t* width, int32_t* height);
// Decoration and root groups.
int32_t Bfmt_ResolveRoot(LayoutContext* context, ArenaHandle node);
// Table cell styles.
int32_t Bfmt_ComputeTableGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeTableContainerGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeCellGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeCaptionGroups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeColumnWidth(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveTable(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_FinishTableStyle(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveCaption(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ResolveCell(LayoutContext* context, ArenaHandle node);
// Box tree teardown: box_teardown.h.
// Tables (table_grid.h): the grid build when the preparation pass leaves a table box (1, or 0 when
// memory runs out or a measurement fails, with the grid freed), the column pass when the walk
// enters it and the row pass when it leaves it (0 when the overflow record cannot be had), and the
// preferred width of a horizontal marquee. table is the table's element node (0 for an anonymous
// table); the passes read the table box.
int32_t Tbl_BuildGrid(LayoutContext* context, ArenaHandle table, ArenaHandle tableBox);
int32_t Tbl_LayoutColumns(LayoutContext* context, ArenaHandle table, ArenaHandle tableBox);
int32_t Tbl_LayoutRows(LayoutContext* context, ArenaHandle table, ArenaHandle tableBox);
int32_t Tbl_MeasureMarquee(LayoutContext* context, ArenaHandle box, ArenaHandle marquee);


// The layout driver's marks, for a restyle that asks for the element to be laid out again: clear
// the layout marks of the position wrappers in the node's subtree, and the layout-done flags of
// its boxes up to their layer. The scroll extent of the node's scroll anchor computed again: 1 when
// it changed.
void Box_ClearWrapperMarks(LayoutContext* context, ArenaHandle node);
int32_t Box_ClearLayoutDone(LayoutContext* context, ArenaHandle node);
int32_t Box_UpdateElementScrollExtent(LayoutContext* context, ArenaHandle node);

// What the painter reads of list markers and tables (line order is line_layout.h's
// Line_NextInlineBox).
// The decoration of a table (kind 14) or caption (kind 15) box: its rectangle in its parent,
// visibility, background, borders and outline. 1, or 0 for another kind.
struct TableDecoration {
  int32_t x, y, width, height;
  int32_t visibility;            // 163 visible
  uint32_t background;           // 0 none
  const StyleGroup* description; // background description (block decoration fields 0-6), or null
  int32_t borderWidths[4];       // top, right, bottom, left
  uint32_t borderColours[4];
  int32_t borderStyles[4];
  int32_t outlineWidth;
  uint32_t outlineColour;
  int32_t outlineStyle;
  int32_t outlineOffset;
};
int32_t Box_GetTableDecoration(LayoutContext* context, ArenaHandle box, TableDecoration* out);

// What the layout driver and block layout call of line and table layout, and of the measurers and
// placement of the style-group component.

// The content widths of a box's subtree: preferred, minimum (unbreakable), summed and narrowest;
// each output may be null. The results are kept in the box's measured flags when it asks for it
// (a wrapper's MEASURE_KEEP), and a later call returns 1 without writing while they are current.
// 1, or 0 when an inline-content measurement fails.
int32_t Tbl_MeasureContent(LayoutContext* context, ArenaHandle box, int32_t* preferred, int32_t* minimum,
                           int32_t* summed, int32_t* narrowest);
// Frees the grid of a table whose layout is abandoned and zeroes its grid word.
void Tbl_ReleaseGrid(LayoutContext* context, ArenaHandle tableBox);
// The content kinds the document handler found in a cell when its element ended (0x100 nothing,
// 0x200 text, 0x400 an image, 0x800 a large image) replace the cell box's earlier ones, which
// narrow-screen table layout reads; nothing for a node without a cell box.
void Tbl_SetCellContentKinds(LayoutContext* context, ArenaHandle cellNode, uint32_t kinds);
// Content measurers of a table's measure pass: the content widths of an element's block (through
// its wrapper when it has one), out[0] the preferred and out[1] the minimum width; the state word
// is the pass's and unused here. 1, or 0 when an inline-content measurement fails.
int32_t Bfmt_MeasureBlock(LayoutContext* context, ArenaHandle node, int32_t* out, int32_t state);
int32_t Bfmt_MeasureFloat(LayoutContext* context, ArenaHandle node, int32_t* out, int32_t state);
int32_t Bfmt_MeasureTable(LayoutContext* context, ArenaHandle node, int32_t* out, int32_t state);
// Places an absolutely positioned or fixed box when the walk leaves its wrapper.
int32_t Bfmt_PlacePositioned(LayoutContext* context, ArenaHandle wrapper);

// The metrics writer of blocks that the table measurement reads: Box_GetBlockMetrics, format_writers.h.

// ---- Frame items laid out again (layout/frame_item_layout.cpp) ----
// A frame item is the handle of a frame or frameset record of the document handler
// (style/html_doc_frames.h) that an element's boxes name.
// The box that shows the item: the embedded-frame box under its element's principal box, else
// the principal box itself (a frameset's table); 0 when the element has no boxes.
ArenaHandle Lay_FrameItemBox(LayoutContext* context, ArenaHandle item);
// Lays the item's box out again: an embedded frame's record takes its element's specified size
// again, and the box is marked for layout from its top, which also covers every box after it (the
// next item in document order, 0 at the end, needs no mark of its own). 1 when the box was laid
// out again, -1 when the item has no box (nothing to do), 0 when setting the frame up failed.
int32_t Lay_LayoutFrameItem(LayoutContext* context, ArenaHandle item, ArenaHandle next);

// ---- Items moved by a distance (layout/item_move.cpp) ----
// Moves the element's laid-out box and everything inside it by (dx, dy): for what a scrolling
// container holds but lays out in a block of its own (a marquee's positioned blocks and nested
// marquees). 1 when moved, 0 when the node has no block or replaced box.
int32_t Lay_MoveItem(LayoutContext* context, ArenaHandle node, int32_t dx, int32_t dy);
