// Boxes for framesets and embedded frames.
//
// Normally a frameset and its frames get boxes of their own (BOX_FRAMESET, BOX_FRAME) that only
// stand for them in the tree: the frame code places the child frames itself, reading these boxes.
// When the frame's layout-mode flags carry 0x400 framesets are laid out here as tables instead:
// every frameset becomes a block-level table whose columns, rows and cells are generated element
// nodes sized and bordered from the frameset's lengths and boundary entries, and each frame sits
// in its cell as an embedded frame. Embedded frames of "iframe", "object" and (in the table mode)
// "frame" are replaced content: one BOX_EMBEDDED_FRAME placed inline or in a container block by
// the element's display code.
//
// A frame item here is the handle of a frame or frameset record of the document handler's frame
// records (style/html_doc_frames.h). What the boxes need of the frame code (an embedded frame's
// size and child frame, hiding its view) goes through LayFrameBoxOps, which the frame's owner
// installs. Builders answer 1 on success (also when by rule they build nothing) and 0 when memory
// or a style step failed. Engine thread only.
#pragma once

#include <cstdint>

#include "layout/box_display.h"
#include "layout/layout_context.h"
#include "markup/items/attr_value.h"

// Formatting kinds set here (FormattingKind of box_insert.h).
enum : int32_t {
  FMT_EMBEDDED_INLINE = 37,
  FMT_EMBEDDED_FLOAT = 38,
  FMT_EMBEDDED_POSITIONED = 39,
  FMT_EMBEDDED_BLOCK = 40,
};
// Variants of the generated nodes of a frameset table: columns 1, rows and cells 2.
enum : int32_t { FRAMESET_PSEUDO_COLUMN = 8, FRAMESET_PSEUDO_ROW = 7 };

struct LayFrameBoxOps {
  // Sets the embedded frame's record up from its specified size (a dimension -1 when none): its
  // size, its child frame and the load of its document. 1, or 0 on failure.
  int32_t (*setUpFrame)(FrameRecord* frame, ArenaHandle item, int32_t width, int32_t height);
  // Hides the view of the frame's child frame (an element without boxes).
  void (*hideFrameView)(FrameRecord* frame, ArenaHandle item);
};
void Box_SetFrameBoxOps(const LayFrameBoxOps* ops);
// Sets the embedded frame's record up again from the element style's specified size, as the box
// build does (LayFrameBoxOps::setUpFrame); 1, or 0 on failure.
int32_t Box_SetUpFrameItem(LayoutContext* context, ArenaHandle item, ArenaHandle style);

// ---- Framesets shown as frames ----

int32_t Box_BuildRootFrameset(LayoutContext* context, ArenaHandle item, ArenaHandle* node);
int32_t Box_BuildNestedFrameset(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint,
                                ArenaHandle item, ArenaHandle* node);
int32_t Box_BuildFrame(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint, ArenaHandle item,
                       ArenaHandle* node);

// ---- Framesets resized by their dividers ----
// The tracks of one axis are the columns (vertical dividers) or the rows of the record; the view
// length is the frameset's shown length on that axis and the content length its reference length.

// Moves the border between track index and index + 1 by delta pixels of the view: 1 when moved;
// 0 (nothing changed) when either track would become smaller than 1 pixel or index is out of
// range. The tracks' reference sizes follow, rescaled to the content length when it differs.
int32_t Box_MoveFrameDivider(FramesetSpec* frameset, int32_t index, int32_t delta, int32_t viewLength,
                             int32_t contentLength, int32_t vertical);
// Makes the current sizes of the axis's tracks their specified sizes (pixels at the reference
// length), so that later layouts keep a dragged border where it was left.
void Box_CommitFrameSizes(FramesetSpec* frameset, int32_t viewLength, int32_t contentLength, int32_t vertical);

// ---- Framesets shown as tables ----

int32_t Box_BuildFramesetAsTable(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint,
                                 ArenaHandle style, ArenaHandle item, ArenaHandle parentItem, ArenaHandle* node);
int32_t Box_BuildFramesetTableParts(LayoutContext* context, ArenaHandle framesetNode, const BoxInsertHint* hint,
                                    ArenaHandle item, ArenaHandle parentItem);
int32_t Box_BuildFramesetCell(LayoutContext* context, ArenaHandle rowNode, const BoxInsertHint* hint,
                              ArenaHandle cellStyle, ArenaHandle* node);
// The frameset's layout with computed sizes (freed with Mem_Free), or null.
FramesetSpec* Box_GetFramesetLayout(LayoutContext* context, ArenaHandle item, ArenaHandle parentItem);
int32_t Box_ResizeFramesetTable(LayoutContext* context, ArenaHandle item, ArenaHandle parentItem);
void Box_FreeFramesetTableParts(LayoutContext* context, ArenaHandle framesetNode);
// The specified style of the cell in row r and column c of the layout (with its border entries):
// 1 with the record, 0 when out of memory.
int32_t Box_MakeFramesetCellStyle(LayoutContext* context, const FramesetSpec* layout, int32_t row, int32_t column,
                                  ArenaHandle* style);

// ---- Embedded frames ----

int32_t Box_BuildEmbeddedFrameElement(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint,
                                      ArenaHandle style, ArenaHandle item, ArenaHandle* node);
int32_t Box_BuildTableFrameElement(LayoutContext* context, ArenaHandle framesetNode, const BoxInsertHint* hint,
                                   ArenaHandle style, ArenaHandle item, ArenaHandle* node);
// The boxes of an embedded frame's node (its style resolved) by its display code.
int32_t Box_BuildEmbeddedFrameBoxes(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint,
                                    ArenaHandle node, ArenaHandle item);
int32_t Box_BuildInlineEmbeddedFrame(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint,
                                     ArenaHandle node, ArenaHandle item, uint32_t displayCode);
int32_t Box_BuildBlockEmbeddedFrame(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint,
                                    ArenaHandle node, ArenaHandle item, uint32_t displayCode, int32_t formatKind);
