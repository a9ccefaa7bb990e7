// Box building by display code: the boxes that represent an element whose style is resolved.
//
// When the document handler opens an element it makes the element's layout node and asks here for
// its boxes. The element's BoxDisplayCode picks one builder; each builder creates its boxes in a
// fixed order through the insertion and binding operations of box_insert.h, records the element's
// formatting kind on its node and computes the style groups of the new boxes; a list item then gets
// its marker. Nothing is laid out here: the layout driver does that later.
//
// Builders answer 1 on success (also when by rule they built nothing) and 0 when memory ran out.
// They only add boxes: a box made before a later step failed stays, and goes with its element.
// Engine thread only.
#pragma once

#include <cstdint>

#include "layout/box_display.h"

// The table box's flags word (field 2, block layout's TABLE_FIELD_FLAGS): the table holds a header or a
// footer row group.
constexpr int32_t TABLE_FLAGS_FIELD = 2;
constexpr int32_t TABLE_HAS_HEADER = 8;
constexpr int32_t TABLE_HAS_FOOTER = 16;
// The list item flag of a block (its marker, once made, adds BLOCK_HAS_MARKER).
constexpr int32_t BLOCK_LIST_ITEM = 0x400000;
// The wrapper flag of a float inside a relatively positioned block.
constexpr int32_t WRAPPER_RELATIVE_CONTAINER = 0x4000;

// What the per-element entries of the document handler pass down (each pointer null when not
// given). The table box copies the two table words; the row-group and row records are carried but
// read by no builder here.
struct TableAttributes {
  int32_t words[2];
};
struct CellAttributes {
  int32_t rowSpan;
  int32_t columnSpan;
  int32_t noWrap;  // 1: the cell's content does not wrap
};
struct CaptionRecord {
  int32_t synthetic;  // 1: made by the parser for a caption, cell or row it implied
};
struct ListItemRecord {
  int32_t words[7];  // the counter state of the list (read by the marker builder)
  int32_t ordinal;   // the item's number
};
struct ElementExtras {
  const TableAttributes* table;
  const void* rowGroup;
  const void* row;
  const CellAttributes* cell;
  const CaptionRecord* caption;
  const ColumnRecord* columnGroup;
  const ColumnRecord* column;
  const ListItemRecord* listItem;
};

// The layer parameters of an element from its style (opacity in thousandths, the z-index value or
// 0 for auto) into *out, with out->element the node. *floats (optional) tells whether the element
// floats, *replaced (optional) whether its node is replaced. 1 when the element forms a stacking
// context of its own (mode 0), else 0.
int32_t Lay_GetLayerParams(LayoutContext* context, ArenaHandle node, uint32_t displayCode, LayerParams* out,
                           int32_t* floats, int32_t* replaced);

// 1 when children of the parent node get no boxes: its formatting kind is an image, a canvas, a
// column or column group, plug-in content or an embedded frame.
int32_t Lay_ParentHoldsNoBoxes(LayoutContext* context, ArenaHandle parentNode);

// The element's node (made, or the one in *outNode restyled) under the parent node before hint
// word 0, then its style resolved and its boxes built; a parent without a principal box gives the
// node no boxes. Generated content: pseudo BOX_PSEUDO_BEFORE (8) or 7 for content after.
int32_t Lay_BuildElementNode(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                             intptr_t documentNode, ArenaHandle style, ArenaHandle* outNode);
int32_t Lay_BuildElementNodeWith(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                 intptr_t documentNode, ArenaHandle style, const ElementExtras* extras,
                                 ArenaHandle* outNode);
int32_t Lay_BuildGeneratedNode(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                               intptr_t documentNode, ArenaHandle style, int32_t pseudo, ArenaHandle* outNode);

// The dispatcher: the element node's display code picks the builder (codes without one build
// nothing); list items then get their marker. documentNode is the element in the document tree (0:
// none, and a marquee becomes a scrolling block); noOverflow (the root element) drops the overflow.
int32_t Lay_BuildBoxesForDisplay(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                 intptr_t documentNode, ArenaHandle node, const ElementExtras* extras,
                                 int32_t noOverflow);

// Container builders: the block they made, or 0 when memory ran out.
ArenaHandle Lay_BuildBlock(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                           uint32_t displayCode, int32_t formatKind);
ArenaHandle Lay_BuildFloat(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                           uint32_t displayCode, int32_t formatKind);
ArenaHandle Lay_BuildPositioned(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                ArenaHandle node, uint32_t displayCode, int32_t formatKind);
ArenaHandle Lay_BuildInlineBlock(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                 ArenaHandle node, uint32_t displayCode, int32_t formatKind);
// A block of code 384 at {parent, before} with its flow and table box, bound to the element.
ArenaHandle Lay_BuildTableBlock(LayoutContext* context, ArenaHandle node, ArenaHandle parent, ArenaHandle before,
                                int32_t formatKind, const TableAttributes* attributes);
// A marquee or scroll box appended to the container block with its wrapper and inner block; the
// element is bound to the inner block. The new box, or 0.
ArenaHandle Lay_BuildMarqueeBox(LayoutContext* context, ArenaHandle node, ArenaHandle container, int32_t formatKind);
ArenaHandle Lay_BuildScrollBox(LayoutContext* context, ArenaHandle node, ArenaHandle container, int32_t formatKind);
// The frame's marquee record of the element stored in the marquee box, and the element's document
// item given its marquee child item. 1, or 0 when memory runs out.
int32_t Lay_RegisterMarquee(LayoutContext* context, ArenaHandle node, intptr_t documentNode, ArenaHandle marquee);

// Element builders by formatting kind (see the dispatcher's table in box_build.cpp).
typedef int32_t (*LayBoxBuilder)(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                 ArenaHandle node, uint32_t displayCode, intptr_t extra);
int32_t Lay_BoxesInline(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesBlock(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesFloat(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesPositioned(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesInlineBlock(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesTable(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesInlineTable(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesFloatTable(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesPositionedTable(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesTableCaption(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesRowGroup(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesTableRow(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesTableCell(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesColumnGroup(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesColumn(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesMarquee(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesFloatMarquee(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesPositionedMarquee(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesInlineBlockMarquee(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesScroll(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesFloatScroll(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesPositionedScroll(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);
int32_t Lay_BoxesInlineBlockScroll(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, intptr_t);

// Layers of their own for a block or an inline flow (relative position or opacity below 1000): 1,
// or 0 when memory runs out.
// lineParent is the parent of the line container the flow's start mark went into.
int32_t Lay_AddBlockLayer(LayoutContext* context, ArenaHandle block, const LayerParams* params, int32_t relative,
                          int32_t appendEqual);
int32_t Lay_AddInlineLayer(LayoutContext* context, ArenaHandle flow, ArenaHandle lineParent, const LayerParams* params,
                           int32_t appendEqual);
