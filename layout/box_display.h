// Display codes, insert points with anonymous table parts, and element layers.
//
// Box building decides an element's boxes from one number, its BoxDisplayCode: the display kind in
// bits 6-9 plus modifier bits. Before inserting, the builders ask here where the boxes go: the line
// container that takes inline content, or the table part that takes a row, cell or caption. Parts
// that stand where CSS does not allow them are wrapped in anonymous tables, row groups, rows and
// cells; the anonymous part just before the position is reused. Engine thread only.
#pragma once

#include <cstdint>

#include "layout/box_insert.h"

enum BoxDisplayCode : uint32_t {
  BOX_DISPLAY_INLINE = 0,
  BOX_DISPLAY_BLOCK = 64,
  BOX_DISPLAY_INLINE_BLOCK = 128,
  BOX_DISPLAY_LIST_ITEM = 192,
  BOX_DISPLAY_NONE = 256,
  BOX_DISPLAY_TABLE = 384,
  BOX_DISPLAY_INLINE_TABLE = 448,
  BOX_DISPLAY_TABLE_CAPTION = 512,
  BOX_DISPLAY_TABLE_HEADER_GROUP = 576,
  BOX_DISPLAY_TABLE_FOOTER_GROUP = 640,
  BOX_DISPLAY_TABLE_ROW_GROUP = 704,
  BOX_DISPLAY_TABLE_ROW = 768,
  BOX_DISPLAY_TABLE_COLUMN_GROUP = 832,
  BOX_DISPLAY_TABLE_COLUMN = 896,
  BOX_DISPLAY_TABLE_CELL = 960,
};
constexpr uint32_t BOX_DISPLAY_KIND_MASK = 0x3C0;
constexpr uint32_t BOX_DISPLAY_FLOAT_LEFT = 1;
constexpr uint32_t BOX_DISPLAY_FLOAT_RIGHT = 2;
constexpr uint32_t BOX_DISPLAY_RELATIVE = 4;
constexpr uint32_t BOX_DISPLAY_ABSOLUTE = 8;
constexpr uint32_t BOX_DISPLAY_FIXED = 12;
constexpr uint32_t BOX_DISPLAY_OVERFLOW = 16;
constexpr uint32_t BOX_DISPLAY_MARQUEE = 32;

// Results of the block-level insert points.
constexpr int32_t BOX_INSERT_OUT_OF_MEMORY = -6;
constexpr int32_t BOX_INSERT_UNPLACEABLE = -10;

// The caller's insertion hint: the node before which the element's node is linked (not read here),
// and the box position {parent, before} where its boxes go when parent is the flow parent.
struct BoxInsertHint {
  ArenaHandle beforeNode;
  ArenaHandle parent;
  ArenaHandle before;
};

// Whether a new layer may go after the existing layers of its z-index without comparing document
// positions: only a build in document order, whose hint is empty. A rebuild inside the document
// names boxes in the hint for the whole of its run, down to the descendants of its first nodes,
// which have no node to go before and yet come before the layers of the elements after the run.
inline int32_t Box_HintAppendsLayers(const BoxInsertHint* hint) {
  return hint && (hint->beforeNode || hint->parent || hint->before) ? 0 : 1;
}

// The element's display code from its computed style, after the configuration's display hook.
uint32_t Box_ComputeDisplayCode(LayoutContext* context, ArenaHandle node);
// The display code of the given keyword codes (the hook already applied).
uint32_t Box_DisplayCodeOf(int32_t display, int32_t floating, int32_t position, int32_t overflowX,
                           int32_t overflowStyle);

// Where the inline content of an element under the flow parent goes: the line container (out
// parent), the flow parent, 0 (spare) and the box to insert before. 1, or 0 on any failure.
int32_t Box_FindInsertPoint(LayoutContext* context, ArenaHandle flowParent, const BoxInsertHint* hint,
                            ArenaHandle* parent, ArenaHandle* flowParentOut, ArenaHandle* spare, ArenaHandle* before);
// Where a block-level box, a table part, a row, a cell or a column goes under the flow parent:
// 0 with the parent and the box to insert before, BOX_INSERT_OUT_OF_MEMORY or BOX_INSERT_UNPLACEABLE.
int32_t Box_FindBlockInsertPoint(LayoutContext* context, ArenaHandle flowParent, const BoxInsertHint* hint,
                                 ArenaHandle* parent, ArenaHandle* before);
int32_t Box_FindTableInsertPoint(LayoutContext* context, ArenaHandle flowParent, const BoxInsertHint* hint,
                                 ArenaHandle* parent, ArenaHandle* before);
int32_t Box_FindRowGroupInsertPoint(LayoutContext* context, ArenaHandle flowParent, const BoxInsertHint* hint,
                                    ArenaHandle* parent, ArenaHandle* before);
int32_t Box_FindRowInsertPoint(LayoutContext* context, ArenaHandle flowParent, const BoxInsertHint* hint,
                               ArenaHandle* parent, ArenaHandle* before);
int32_t Box_FindColumnGroupInsertPoint(LayoutContext* context, ArenaHandle flowParent, const BoxInsertHint* hint,
                                       ArenaHandle* parent, ArenaHandle* before);

// Anonymous tables and cells. A new anonymous table is a block of code 384 with its flow and a
// table box; a new anonymous cell has its cell wrapper and a cell block of code 960.
ArenaHandle Box_NewAnonymousTable(LayoutContext* context, ArenaHandle parent, ArenaHandle before);
ArenaHandle Box_NewAnonymousCell(LayoutContext* context, ArenaHandle row, ArenaHandle before);
int32_t Box_EnsureAnonymousTable(LayoutContext* context, ArenaHandle parent, ArenaHandle last, ArenaHandle before,
                                 ArenaHandle* parentOut, ArenaHandle* after, ArenaHandle* beforeOut);
int32_t Box_EnsureAnonymousCell(LayoutContext* context, ArenaHandle row, ArenaHandle last, ArenaHandle before,
                                ArenaHandle* parentOut, ArenaHandle* after, ArenaHandle* beforeOut);
int32_t Box_LeaveAnonymousCell(LayoutContext* context, ArenaHandle block, int32_t boxesPrecede, ArenaHandle position,
                               ArenaHandle* parent, ArenaHandle* after, ArenaHandle* before);
int32_t Box_LeaveAnonymousTable(LayoutContext* context, ArenaHandle table, int32_t boxesPrecede, ArenaHandle position,
                                ArenaHandle* parent, ArenaHandle* after, ArenaHandle* before);

// The stacking layer of an element by its formatting kind (0: none); ownsLayers tells whether
// the element's kind can own layers at all.
ArenaHandle Box_GetElementLayer(LayoutContext* context, ArenaHandle node, int32_t formatKind, int32_t strict,
                                int32_t* ownsLayers);

// The boxes of the document's root: the root element node with the root style, the root layer,
// wrapper and block, then the node of the document's root element with its style and its boxes.
// 1, or 0 when memory runs out.
int32_t Lay_BuildRootBoxes(LayoutContext* context, intptr_t documentNode, ArenaHandle rootStyle,
                           ArenaHandle elementStyle, int32_t noOverflow, ArenaHandle* elementNode);
// Makes sure a blinking element has its blink record; 0 when it cannot be made.
int32_t Box_EnsureBlinkRecord(LayoutContext* context, ArenaHandle node);

// The parent of the box when no earlier sibling is a block, line container or layer reference.
ArenaHandle Box_FirstFlowParent(LayoutContext* context, ArenaHandle box);
// 1 when a non-text node's computed display is inline-block or inline-table.
int32_t Box_IsInlineBlockNode(LayoutContext* context, ArenaHandle node);
