// Formatting writers: the decisions that fill a box's fields from its element's computed style,
// by box kind.
//
// The block resolvers of block_resolve.cpp call the width pieces here when block layout enters a
// block (control width mode, width limits, text indent); the box builders call the scroll and
// marquee writer when they make a scroll or marquee box; table layout takes the table and cell
// decisions when it writes its table and cell boxes. Writers read style through the style readers
// and change groups by copy-modify-intern. Engine thread only.
#pragma once

#include <cstdint>

#include "layout/box_sides.h"
#include "layout/layout_context.h"
#include "style/style_record.h"

// Scroll box flags written by the scroll and marquee writer (with SCROLL_*_BAR of box_tree.h).
constexpr uint16_t SCROLL_WAP_MARQUEE = 1;   // the element's display keyword is -wap-marquee
constexpr uint16_t SCROLL_AUTO_WIDTH = 2;    // a marquee whose width is auto
// Cell flags from the cell writer (with CELL_CLIPPED, 64, of box_tree.h).
constexpr int32_t CELL_HIDE_EMPTY = 32;

// ---- Width pieces of the block width resolution ----

// The text indent of a block's style in pixels, a percentage taken of the containing width; 0 for
// none.
int32_t Bfmt_ResolveTextIndent(const StyleReader* r, int32_t containingWidth);
// Minimum and maximum widths from the values (a percentage gives no limit: minimum 0, maximum
// none), and form-control width mode 1: a specified width is dropped, the width becomes auto and
// the minimum at least that width, with no maximum. *width is the specified width (-1 auto) in and
// out.
void Bfmt_ApplyWidthMode(const BoxModelValues* values, int32_t controlWidthMode, int32_t* width, int32_t* minimum,
                         int32_t* maximum);

// ---- Tables and cells ----

// The table-layout keyword a table box takes: the layout settings' default when its width is auto.
int32_t Bfmt_TableLayoutKeyword(LayoutContext* context, const StyleReader* r, int32_t widthAuto);
// A table's horizontal alignment from its auto margins: both centre (25), only the left right
// (120), only the right left (75); neither: the parent's text-align, the presentational codes 186,
// 188 and 189 giving centre, left and right and any other the layout settings' default.
int32_t Bfmt_TableAlignment(LayoutContext* context, int32_t leftAuto, int32_t rightAuto, int32_t parentTextAlign);
// The cell box flags of a cell's style: empty-cells hide gives CELL_HIDE_EMPTY (under collapsing
// borders empty-cells reads as show), overflow hidden CELL_CLIPPED.
int32_t Bfmt_CellFlags(const StyleReader* r, int32_t borderCollapse);

// ---- Block-level boxes ----

// The block writer is Bfmt_ComputeBlockGroups (layout_services.h): for blocks, floats and inline
// blocks the box group's border widths, clear (none for a float), text-align and relative offsets
// 0, the border-box flag from box-sizing, the decoration group; a float or inline block of
// automatic width (an inline block also in form-control width mode 1) has its wrapper measured.

// The horizontal metrics of a block-level box that the table measuring pass reads: the specified
// width (-1 auto), the minimum and maximum widths, and the side values. In-flow blocks take the block
// metrics writer (percentages give 0, a percentage minimum 0 and maximum none; form-control width
// mode 1 makes a fixed width the minimum), the block of a table element the margin-only writer (width
// -1, margins, nothing else), any other box the zero writer (width -1, no sides, maximum none).
struct BlockWidthRecord {
  int32_t width;
  int32_t minimum;
  int32_t maximum;  // INT32_MAX: none
};
struct BlockSideRecord {
  BoxSides margins, borders, paddings;
};
// 1, or 0 for a box that is no block. Box_GetBlockMetrics answers with the writers of
// Bfmt_WriteBlockMetrics.
int32_t Box_GetBlockMetrics(LayoutContext* context, ArenaHandle box, BlockWidthRecord* width, BlockSideRecord* sides);
int32_t Bfmt_WriteBlockMetrics(LayoutContext* context, ArenaHandle box, BlockWidthRecord* width, BlockSideRecord* sides);

// ---- Scroll and marquee boxes ----

// The scroll and marquee writer is Bfmt_ComputeScrollGroups (layout_services.h): for formatting
// kinds 41-48 the scroll or marquee box gets its overflow keywords (visible kept as auto), a
// scroll box its scroll-bar flags, a marquee its style, direction, play count (-1 infinite),
// speed, the internal marquee value, the auto-width flag and the -wap-marquee flag; the wrapper of
// a shrinking outer block measures its content when the width is auto.
// The element's scroll or marquee box, 0 when it has none.
ArenaHandle Bfmt_ScrollBoxOf(LayoutContext* context, ArenaHandle node);

// ---- Outer blocks ----

// The element's block that stands directly in a position wrapper, at or above its principal box
// (the principal block itself for blocks, floats and inline blocks; the block around a table, a
// scroll box or a replaced box otherwise); 0 when there is none.
ArenaHandle Bfmt_OuterBlock(LayoutContext* context, ArenaHandle node);
// Interns a copy into a block's box group (decoration false) or decoration group slot: 1, or 0 when
// memory ran out (the slot is left empty while the copy differs from the kind's default).
int32_t Bfmt_InternBlockGroup(LayoutContext* context, ArenaHandle block, bool decoration, StyleGroup* copy);
// The relative offsets of a relatively positioned element into the block's box group, against the
// element's containing size: 1, or 0 when memory ran out.
int32_t Bfmt_SetOuterRelativeOffsets(LayoutContext* context, ArenaHandle node, ArenaHandle block);
