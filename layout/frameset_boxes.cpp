// Frameset and frame boxes, framesets laid out as tables with their generated columns, rows and
// sized, bordered cells, and embedded frames placed by display code.
#include "layout/frameset_boxes.h"

#include "layout/box_teardown.h"

#include "layout/box_build.h"
#include "layout/box_extents.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/layout_driver.h"
#include "layout/layout_services.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_tree.h"
#include "style/html_doc_frames.h"
#include "style/style_getters.h"
#include "style/style_vocab.h"

namespace {

// Builds the element nodes and layout boxes for framesets and frames. A frameset is shown either
// through its own frameset and frame boxes or as a generated table whose columns, rows and cells
// are sized from the parsed frameset spec; a frame can also sit in a line as an embedded box.
// Builders add the node first, then resolve its style, then make boxes, and they skip the boxes
// when the parent has none. They return 0 when a step failed and 1 on success, which includes
// having nothing to show. The callback table held here is shared state: while it is unset, frame
// setup succeeds without effect and views are not hidden.
const LayFrameBoxOps* g_frameBoxes = nullptr;

// Gives 0 both for a node that is no element and for an element without boxes, so callers also use
// it to test whether a parent can take boxes at all.
ArenaHandle Principal(LayoutContext* c, ArenaHandle node) {
  return Box_IsKind(c, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, node)->principalBox : 0;
}

ArenaHandle HintBefore(const BoxInsertHint* hint) { return hint ? hint->beforeNode : 0; }

void HideView(LayoutContext* c, ArenaHandle item) {
  if (g_frameBoxes && g_frameBoxes->hideFrameView) g_frameBoxes->hideFrameView(c->frame, item);
}

// Links a frameset or frame box as the last child of the parent box and binds the node to it.
int32_t BindItemBox(LayoutContext* c, ArenaHandle node, ArenaHandle parentBox, ArenaHandle box, int32_t kind) {
  // Callers pass the result of the box constructor straight in, so a failed creation arrives as 0
  // and is reported here, before anything is linked. The element node added earlier stays in the
  // tree, unbound.
  if (!box) return 0;
  if (parentBox) {
    // With no parent box the new box is still bound to the node but hangs under nothing.
    if (c->flags & LAYOUT_MARK_ON_INSERT) Box_MarkInsertDirty(c, parentBox);
    Tree_InsertBefore(Box_TreeOf(c), parentBox, 0, box);
  }
  // The box's first word is its item, so the node is bound without the box's back link.
  ElementNodeBox* payload = Box_As<ElementNodeBox>(c, node);
  if (!payload) return 0;
  payload->formatKind = static_cast<uint8_t>(kind);
  payload->principalBox = box;
  return 1;
}

// Null for item 0 and while the record operations are not installed, so callers need only test the
// result.
const FrameElementRecord* Record(LayoutContext* c, ArenaHandle item) {
  const HdocFrameRecordOps* ops = Hdoc_GetFrameRecordOps();
  return item && ops && ops->record ? ops->record(c->frame, item) : nullptr;
}

// The layout node of the record's element, through the document's tree.
ArenaHandle OwnerNode(LayoutContext* c, ArenaHandle item) {
  // The node kind is not checked here, so a caller that needs an element must test for it.
  const FrameElementRecord* r = Record(c, item);
  if (!r || !r->owner || !c->document) return 0;
  DocElementPayload* payload = Doc_ElementPayload(&c->document->tree, r->owner);
  return payload ? payload->renderItem : 0;
}

// The specified width and height of a node's style (-1 each when not a pixel length).
void SpecifiedSize(LayoutContext* c, ArenaHandle node, int32_t* width, int32_t* height) {
  *width = *height = -1;
  if (!Box_IsKind(c, node, BOX_ELEMENT) || !c->styles) return;
  ArenaHandle style = Box_As<ElementNodeBox>(c, node)->specified;
  if (!style) return;
  StyleReader reader;
  Sty_BeginRead(&reader, &style, c->styles);
  int32_t unit = 0;
  const int32_t w = Sty_GetWidth(&reader, &unit);
  if (w >= 0 && unit == static_cast<int32_t>(STYLE_UNIT_PX)) *width = w;
  const int32_t h = Sty_GetHeight(&reader, &unit);
  if (h >= 0 && unit == static_cast<int32_t>(STYLE_UNIT_PX)) *height = h;
  Sty_EndRead(&reader);
}

// Takes the style as an argument because the builders call this before the frame's node exists.
// Each dimension is passed on as -1 unless the style gives it in pixels: a width of 50% with a
// height of 200px gives -1 and 200.
int32_t SetUpFrame(LayoutContext* c, ArenaHandle item, ArenaHandle style) {
  if (!g_frameBoxes || !g_frameBoxes->setUpFrame) return 1;
  int32_t width = -1, height = -1;
  if (style && c->styles) {
    StyleReader reader;
    Sty_BeginRead(&reader, &style, c->styles);
    int32_t unit = 0;
    const int32_t w = Sty_GetWidth(&reader, &unit);
    if (w >= 0 && unit == static_cast<int32_t>(STYLE_UNIT_PX)) width = w;
    const int32_t h = Sty_GetHeight(&reader, &unit);
    if (h >= 0 && unit == static_cast<int32_t>(STYLE_UNIT_PX)) height = h;
    Sty_EndRead(&reader);
  }
  return g_frameBoxes->setUpFrame(c->frame, item, width, height);
}

// The frame box in a line container: marked for layout when the context asks, the flow's inline box.
ArenaHandle FrameBox(LayoutContext* c, ArenaHandle lines, ArenaHandle before, ArenaHandle flow, ArenaHandle item) {
  // The box is created against its flow but linked into the line container, in front of the given
  // box, or at the end when that is 0. Storing it as the flow's inline box lets Lay_FrameItemBox
  // and the replaced block writer get from the element's flow to the frame.
  const ArenaHandle box = Box_NewEmbeddedFrame(c, flow, item);
  if (!box) return 0;
  if (c->flags & LAYOUT_MARK_ON_INSERT) Box_MarkInsertDirty(c, lines);
  Tree_InsertBefore(Box_TreeOf(c), lines, before, box);
  Box_As<FlowBox>(c, flow)->inlineBox = box;
  return box;
}

}  // namespace

void Box_SetFrameBoxOps(const LayFrameBoxOps* ops) { g_frameBoxes = ops; }

// Lets a later relayout repeat the setup with the element's current style; Lay_LayoutFrameItem
// calls it before marking the frame box dirty.
int32_t Box_SetUpFrameItem(LayoutContext* context, ArenaHandle item, ArenaHandle style) {
  return SetUpFrame(context, item, style);
}

// ---- Framesets shown as frames ----

int32_t Box_BuildRootFrameset(LayoutContext* context, ArenaHandle item, ArenaHandle* node) {
  // The root element has to exist first, because its handle is read from the context on the next
  // line and becomes the parent of the frameset node.
  if (!Box_AddRootElement(context, 0)) return 0;
  const ArenaHandle root = context->rootElement;
  if (!Box_AddElementNode(context, root, 0, 0, 0, 0, node)) return 0;
  return BindItemBox(context, *node, Principal(context, root), Box_NewFrameset(context, item), FMT_FRAMESET);
}

int32_t Box_BuildNestedFrameset(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint,
                                ArenaHandle item, ArenaHandle* node) {
  if (!Box_AddElementNode(context, parent, HintBefore(hint), 0, 0, 0, node)) return 0;
  // Under a parent that is not laid out as a frameset the node is kept without a box, and that
  // counts as success.
  if (Box_GetFormatKind(context, parent) != FMT_FRAMESET) return 1;
  return BindItemBox(context, *node, Principal(context, parent), Box_NewFrameset(context, item), FMT_FRAMESET);
}

int32_t Box_BuildFrame(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint, ArenaHandle item,
                       ArenaHandle* node) {
  if (!Box_AddElementNode(context, parent, HintBefore(hint), 0, 0, 0, node)) return 0;
  // The same rule as for a nested frameset: a frame gets a frame box only inside a parent
  // formatted as a frameset.
  if (Box_GetFormatKind(context, parent) != FMT_FRAMESET) return 1;
  return BindItemBox(context, *node, Principal(context, parent), Box_NewFrame(context, item), FMT_FRAME);
}

// ---- Framesets shown as tables ----

FramesetSpec* Box_GetFramesetLayout(LayoutContext* context, ArenaHandle item, ArenaHandle parentItem) {
  const FrameElementRecord* r = Record(context, item);
  if (!r) return nullptr;
  const FramesetSource source = r->frameset;
  FramesetSpec* layout = Attr_ParseFramesetSpec(&source);
  if (!layout) return nullptr;
  // A nested frameset whose cell is not found is laid out with these zeros.
  int32_t width = 0, height = 0;
  if (parentItem) {
    // The size the cell that holds the frameset in its parent's table specifies.
    const ArenaHandle cell = Elem_FindFramesetCell(context, context->frame, OwnerNode(context, parentItem), item);
    if (cell) {
      SpecifiedSize(context, cell, &width, &height);
      // A dimension of the cell that is not in pixels comes back as -1 and counts as 0 here.
      if (width < 0) width = 0;
      if (height < 0) height = 0;
    }
  } else {
    // A frameset without a parent item fills the layout size of its own frame.
    LayoutFrameFacts facts{};
    Box_DescribeFrame(context->frame, &facts);
    width = facts.sizing.layoutWidth;
    height = facts.sizing.layoutHeight;
  }
  Attr_LayoutFrameset(layout, width, height, width, height);
  return layout;
}

// Builds the style record of one generated cell: pixel size, top alignment and its share of the
// borders. The caller owns the record and must release it; it stays 0, with success, when the
// context has no style store.
int32_t Box_MakeFramesetCellStyle(LayoutContext* context, const FramesetSpec* layout, int32_t row, int32_t column,
                                  ArenaHandle* style) {
  *style = 0;
  if (!context->styles) return 1;
  const int32_t columns = layout->columns, rows = layout->rows;
  const FramesetSlot* col = &layout->slots[0];
  // One array holds both axes, the columns first and then the rows. With 3 columns and 2 rows,
  // slots 0 to 2 are columns and slots 3 and 4 are rows.
  const FramesetSlot* rowSlot = &layout->slots[columns];
  StyleBuilder b;
  if (!Sty_BeginBuild(&b, context->styles, style, nullptr, 0)) return 0;
  Sty_AddValueWord(&b, STYLE_PROP_WIDTH, STYLE_UNIT_PX, CSS_NO_KEYWORD, col[column].displaySize);
  Sty_AddValueWord(&b, STYLE_PROP_HEIGHT, STYLE_UNIT_PX, CSS_NO_KEYWORD, rowSlot[row].displaySize);
  Sty_AddKeyword(&b, STYLE_PROP_VERTICAL_ALIGN, 0, CSS_KW_TOP);
  const int32_t border = layout->borderWidth;
  if (border > 0) {
    // Zeroed so that without a settings callback the border mode is 0 and the grid branch below is
    // taken.
    HdocFrameSettings settings{};
    const HdocFrameRecordOps* ops = Hdoc_GetFrameRecordOps();
    if (ops && ops->settings) ops->settings(context->frame, &settings);
    // Top, right, bottom, left.
    int32_t width[4] = {border / 2, border - border / 2, border - border / 2, border / 2};
    // For each side, the slot that supplies its colour; null leaves the colour 0.
    const FramesetSlot* from[4] = {nullptr, nullptr, nullptr, nullptr};
    if (settings.borderMode == 2) {
      // Borders only between cells that follow each other in row-major order.
      width[1] = width[3] = 0;
      if (row == 0 && column == 0) width[0] = 0;
      if (row == rows - 1 && column == columns - 1) width[2] = 0;
      // A slot carries the border that follows it, so the top side looks to the previous cell in
      // row-major order. In a 2 by 2 frameset, row 0 column 1 takes column slot 0, while row 1
      // column 0 follows the end of a row and takes row slot 0.
      from[0] = column > 0 ? &col[column - 1] : row > 0 ? &rowSlot[row - 1] : nullptr;
      from[2] = column < columns - 1 ? &col[column] : row < rows - 1 ? &rowSlot[row] : nullptr;
    } else {
      // Sides on the outer edge of the frameset get no border, only those between two cells.
      if (row == 0) width[0] = 0;
      if (row == rows - 1) width[2] = 0;
      if (column == 0) width[3] = 0;
      if (column == columns - 1) width[1] = 0;
      // The top side uses the row above and the bottom side the cell's own row, so both halves of
      // one border read the same slot and match in colour. Left and right do the same with
      // columns.
      from[0] = row > 0 ? &rowSlot[row - 1] : nullptr;
      from[2] = row < rows - 1 ? &rowSlot[row] : nullptr;
      from[3] = column > 0 ? &col[column - 1] : nullptr;
      from[1] = column < columns - 1 ? &col[column] : nullptr;
    }
    for (int32_t side = 0; side < 4; side++) {
      // A colour only from a slot whose border is drawn.
      const uint32_t colour =
          from[side] && from[side]->carried.word[2] ? static_cast<uint32_t>(from[side]->carried.word[0]) : 0u;
      // Adding the side number relies on the four property ids following each other as top, right,
      // bottom, left, the order of the width array. Width and solid style are written even when
      // the colour is 0, so a border that is not drawn still takes its space.
      Sty_AddValueWord(&b, STYLE_PROP_BORDER_TOP_WIDTH + side, STYLE_UNIT_PX, CSS_NO_KEYWORD, width[side]);
      Sty_AddColorValue(&b, STYLE_PROP_BORDER_TOP_COLOR + side, 0, CSS_NO_KEYWORD, colour);
      Sty_AddKeyword(&b, STYLE_PROP_BORDER_TOP_STYLE + side, 0, CSS_KW_SOLID);
    }
  }
  return Sty_EndBuild(&b) ? 1 : 0;
}

int32_t Box_BuildFramesetCell(LayoutContext* context, ArenaHandle rowNode, const BoxInsertHint* hint,
                              ArenaHandle cellStyle, ArenaHandle* node) {
  if (!Box_AddGeneratedNode(context, rowNode, 0, cellStyle, 0, FRAMESET_PSEUDO_ROW, node)) return 0;
  // A row without boxes gets its cell nodes only.
  if (!Principal(context, rowNode)) return 1;
  // The table cell builder works from resolved style, so this comes before it.
  if (!Bfmt_ResolveStyle(context, *node)) return 0;
  if (!Lay_BoxesTableCell(context, rowNode, hint, *node, 960, 0)) return 0;
  // The cell box is the grandparent of the cell node's principal block.
  const ArenaHandle cell = Box_ParentOf(context, Box_ParentOf(context, Principal(context, *node)));
  if (Box_IsKind(context, cell, BOX_CELL)) Box_As<CellBox>(context, cell)->flags |= CELL_FRAMESET;
  return 1;
}

// Works in two passes: first all column and row nodes, then the cells row by row, since a cell
// needs its row node and the row's boxes. Once the spec is parsed, a failure only clears the
// result and ends the loops, so the spec is still freed at the end.
int32_t Box_BuildFramesetTableParts(LayoutContext* context, ArenaHandle framesetNode, const BoxInsertHint* hint,
                                    ArenaHandle item, ArenaHandle parentItem) {
  if (!Elem_FillFramesetCells(context->frame, item)) return 0;
  FramesetSpec* layout = Box_GetFramesetLayout(context, item, parentItem);
  if (!layout) return 0;
  const int32_t columns = layout->columns, rows = layout->rows;
  int32_t ok = 1;
  ArenaHandle firstRow = 0;
  // Columns come before rows in one run: with 3 columns and 2 rows, 0 to 2 make columns and 3 and
  // 4 make rows. Box_ResizeFramesetTable depends on this order when it skips ahead to the first
  // row.
  for (int32_t i = 0; ok && i < columns + rows; i++) {
    const bool column = i < columns;
    ArenaHandle node = 0;
    ok = Box_AddGeneratedNode(context, framesetNode, 0, 0, 0, column ? FRAMESET_PSEUDO_COLUMN : FRAMESET_PSEUDO_ROW,
                              &node);
    if (ok && !column && !firstRow) firstRow = node;
    // While the frameset has no boxes of its own, the parts are made as nodes only.
    if (ok && Principal(context, framesetNode)) {
      ok = Bfmt_ResolveStyle(context, node) &&
           (column ? Lay_BoxesColumn(context, framesetNode, hint, node, 0, 0)
                   : Lay_BoxesTableRow(context, framesetNode, hint, node, 0, 0));
    }
  }
  ArenaHandle rowNode = firstRow;
  for (int32_t r = 0; ok && r < rows && rowNode; r++, rowNode = Box_NextOf(context, rowNode)) {
    for (int32_t c = 0; ok && c < columns; c++) {
      ArenaHandle style = 0, cell = 0;
      ok = Box_MakeFramesetCellStyle(context, layout, r, c, &style);
      if (ok) ok = Box_BuildFramesetCell(context, rowNode, hint, style, &cell);
      // This loop's own reference is dropped whether or not the cell was built.
      if (style) Sty_ReleaseRecord(&style, context->styles);
    }
  }
  Mem_Free(layout);
  return ok;
}

// Puts a nested frameset into the cell that its parent's table reserves for it. Without such a
// cell it succeeds and leaves the node output untouched.
int32_t Box_BuildFramesetAsTable(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint,
                                 ArenaHandle style, ArenaHandle item, ArenaHandle, ArenaHandle* node) {
  const ArenaHandle cell = Elem_FindFramesetCell(context, context->frame, parent, item);
  if (!cell) return 1;
  if (!Box_AddElementNode(context, cell, 0, style, 0, 0, node)) return 0;
  if (!Principal(context, cell)) return 1;
  if (!Bfmt_ResolveStyle(context, *node)) return 0;
  // The node was added at the end of the cell, so the node to insert before is dropped and only
  // the two remaining parts of the hint are passed on.
  const BoxInsertHint kept = {0, hint ? hint->parent : 0, hint ? hint->before : 0};
  return Lay_BoxesTable(context, cell, &kept, *node, 384, 0);
}

// Brings the cell sizes of an existing frameset table into line with a newly computed layout,
// without rebuilding its nodes. A missing record, node or spec means nothing to resize and counts
// as success.
int32_t Box_ResizeFramesetTable(LayoutContext* context, ArenaHandle item, ArenaHandle parentItem) {
  const FrameElementRecord* r = Record(context, item);
  if (!r || !(r->flags & (FRAME_REC_FRAMESET | FRAME_REC_LOAD_PASSED))) return 1;
  const ArenaHandle framesetNode = OwnerNode(context, item);
  if (!framesetNode) return 1;
  FramesetSpec* layout = Box_GetFramesetLayout(context, item, parentItem);
  if (!layout) return 1;
  const int32_t columns = layout->columns;
  int32_t ok = 1;
  // The column nodes stand before the rows among the children and are stepped over.
  ArenaHandle rowNode = Box_FirstChildOf(context, framesetNode);
  while (rowNode && !(Box_GetFormatKind(context, rowNode) == FMT_ROW)) rowNode = Box_NextOf(context, rowNode);
  for (int32_t row = 0; ok && rowNode && row < layout->rows; row++, rowNode = Box_NextOf(context, rowNode)) {
    ArenaHandle cell = Box_FirstChildOf(context, rowNode);
    for (int32_t column = 0; ok && cell && column < columns; column++, cell = Box_NextOf(context, cell)) {
      int32_t width = -1, height = -1;
      SpecifiedSize(context, cell, &width, &height);
      const int32_t newWidth = layout->slots[column].displaySize;
      const int32_t newHeight = layout->slots[columns + row].displaySize;
      // A cell that already has the right size keeps its record and is not laid out again. A size
      // that is not in pixels reads as -1 and so differs from any real size.
      if (width == newWidth && height == newHeight) continue;
      ElementNodeBox* n = Box_As<ElementNodeBox>(context, cell);
      ArenaHandle specified = n->specified;
      ArenaHandle rebuilt = 0;
      StyleBuilder b;
      // The cell's present record is passed as the base, so that only width and height change and
      // the alignment and borders set when the cell was made carry over.
      ok = Sty_BeginBuild(&b, context->styles, &rebuilt, &specified, 0);
      if (!ok) break;
      Sty_AddValueWord(&b, STYLE_PROP_WIDTH, STYLE_UNIT_PX, CSS_NO_KEYWORD, newWidth);
      Sty_AddValueWord(&b, STYLE_PROP_HEIGHT, STYLE_UNIT_PX, CSS_NO_KEYWORD, newHeight);
      ok = Sty_EndBuild(&b);
      // Leaving before the release keeps the old record in place when the build fails. The outer
      // loop then stops on the cleared result and the spec is still freed.
      if (!ok) break;
      // The payload is looked up again after the build instead of relying on the earlier pointer.
      n = Box_As<ElementNodeBox>(context, cell);
      Sty_ReleaseRecord(&n->specified, context->styles);
      // The node takes over the reference to the rebuilt record, so it is not released here.
      n->specified = rebuilt;
      ok = Bfmt_ResolveStyle(context, cell);
      if (ok) Box_MarkLayoutDirty(context, Principal(context, cell), 0);
    }
  }
  Mem_Free(layout);
  return ok;
}

void Box_FreeFramesetTableParts(LayoutContext* context, ArenaHandle framesetNode) {
  // Backwards in document order: a row, cell or column is taken off its lines when the walk
  // arrives at its end and freed when the walk passes its start, after everything inside it.
  Tree* tree = Box_TreeOf(context);
  TreeWalker walker;
  Tree_WalkBegin(&walker, framesetNode, 0);
  ArenaHandle at = 0;
  int32_t phase = 0;
  Tree_WalkPrev(&walker, tree, &at, &phase);  // the frameset node's end
  while (!Tree_WalkAtEnd(&walker, framesetNode, 1)) {
    Tree_WalkPrev(&walker, tree, &at, &phase);
    if (!at || at == framesetNode) break;
    const int32_t kind = Box_IsKind(context, at, BOX_ELEMENT) ? Box_GetFormatKind(context, at) : 0;
    // Only the generated table parts are handled; other nodes met on the way, such as the frames
    // in the cells, are passed over.
    if (kind != FMT_ROW && kind != FMT_CELL && kind != FMT_COLUMN) continue;
    // Removing a part resets the line containers that held it; its start needs nothing.
    if (phase == 0) continue;
    // The walk moves on before the node goes.
    TreeWalker next = walker;
    ArenaHandle nextAt = 0;
    int32_t nextPhase = 0;
    const bool more = !Tree_WalkAtEnd(&next, framesetNode, 1);
    if (more) Tree_WalkPrev(&next, tree, &nextAt, &nextPhase);
    Bfmt_RemoveElementBoxes(context, at);
    Bfmt_MarkItemsRemoved(context, at);
    Bfmt_DetachElementItem(context, at);
    Bfmt_FreeElementNode(context, at);
    if (!more || !nextAt || nextAt == framesetNode) break;
    walker = next;
    at = nextAt;
    phase = nextPhase;
  }
}

// ---- Embedded frames ----

int32_t Box_BuildInlineEmbeddedFrame(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint,
                                     ArenaHandle node, ArenaHandle item, uint32_t displayCode) {
  if (Lay_ParentHoldsNoBoxes(context, parent)) return 1;
  ArenaHandle parentFlow = 0;
  const ArenaHandle container = Box_FindContainers(context, parent, &parentFlow);
  if (!container) return 1;
  ArenaHandle lines = 0, inlineParent = 0, spare = 0, before = 0;
  if (!Box_FindInsertPoint(context, container, hint, &lines, &inlineParent, &spare, &before)) return 0;
  if (!lines) return 1;
  const bool relative = (displayCode & BOX_DISPLAY_FIXED) == BOX_DISPLAY_RELATIVE;
  const ArenaHandle flow = relative ? Box_InsertFlowAlt(context, parentFlow, 0) : Box_InsertFlow(context, parentFlow, 0);
  if (!flow) return 0;
  Box_BindElementSimple(context, node, FMT_EMBEDDED_INLINE, flow);
  if (!FrameBox(context, lines, before, flow, item)) return 0;
  LayerParams params;
  Lay_GetLayerParams(context, node, displayCode, &params, nullptr, nullptr);
  // A frame in normal position needs its own layer only when its opacity differs from 1000; a
  // relatively positioned one gets a layer in any case.
  if ((relative || params.opacity != 1000) &&
      !Lay_AddInlineLayer(context, flow, Box_ParentOf(context, lines), &params, 0)) {
    return 0;
  }
  // Comes last because the groups are written for boxes that must already be in place.
  return Bfmt_ComputeFrameGroups(context, node);
}

// Builds the outer box by format kind (float, positioned or plain block), then places the frame in
// a line inside that box.
int32_t Box_BuildBlockEmbeddedFrame(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint,
                                    ArenaHandle node, ArenaHandle item, uint32_t displayCode, int32_t formatKind) {
  if (Lay_ParentHoldsNoBoxes(context, parent)) return 1;
  const ArenaHandle made = formatKind == FMT_EMBEDDED_FLOAT
                               ? Lay_BuildFloat(context, parent, hint, node, displayCode, formatKind)
                           : formatKind == FMT_EMBEDDED_POSITIONED
                               ? Lay_BuildPositioned(context, parent, hint, node, displayCode, formatKind)
                               : Lay_BuildBlock(context, parent, hint, node, displayCode, formatKind);
  if (!made) return 0;
  // Taken now, because the node is bound to its flow further down and the edge measuring at the
  // end still needs the block.
  const ArenaHandle block = Principal(context, node);
  if (!Box_IsKind(context, block, BOX_BLOCK)) return 1;
  if ((displayCode & BOX_DISPLAY_KIND_MASK) == BOX_DISPLAY_LIST_ITEM) {
    Box_As<BlockBox>(context, block)->flags |= BLOCK_LIST_ITEM;
  }
  ArenaHandle ownFlow = 0;
  // The search starts at the node itself, not its parent, so it finds the lines inside the block
  // just built. Those lines were only now created, so a missing container is a failure here,
  // unlike in the inline case.
  const ArenaHandle container = Box_FindContainers(context, node, &ownFlow);
  const BoxInsertHint empty = {0, 0, 0};
  ArenaHandle lines = 0, inlineParent = 0, spare = 0, before = 0;
  if (!container || !Box_FindInsertPoint(context, container, &empty, &lines, &inlineParent, &spare, &before)) return 0;
  const ArenaHandle flow = Box_InsertFlow(context, ownFlow, 0);
  if (!flow) return 0;
  Box_BindElementSimple(context, node, formatKind, flow);
  Box_As<LineContainerBox>(context, lines)->flags |= LINES_CLOSED;
  if (!FrameBox(context, lines, 0, flow, item)) return 0;
  // The replaced block writer gets from the flow's inline box up to the enclosing block, so it has
  // to run after the frame box is stored in the flow. Run earlier, it would find no block and
  // return success without writing anything.
  if (!Bfmt_ComputeReplacedBlockGroups(context, node) || !Bfmt_ComputeFrameGroups(context, node)) return 0;
  // Floats and positioned containers measure their edges now; a block does so when laid out.
  if (formatKind == FMT_EMBEDDED_FLOAT || formatKind == FMT_EMBEDDED_POSITIONED) Box_InitBlockEdges(context, block);
  return 1;
}

int32_t Box_BuildEmbeddedFrameBoxes(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint,
                                    ArenaHandle node, ArenaHandle item) {
  // A replaced inline-block is made inline by the display adjustment, so an embedded frame with
  // display inline-block arrives here as inline and gets inline boxes.
  const uint32_t code = Box_ComputeDisplayCode(context, node);
  switch (code) {
    case BOX_DISPLAY_NONE:
      // The node stays without boxes, so the frame's view must not remain on screen.
      HideView(context, item);
      return 1;
    case 0: case 4:
      return Box_BuildInlineEmbeddedFrame(context, parent, hint, node, item, code);
    // Among the codes listed, a remainder of 1 or 2 leads to the float build, 8 to the positioned
    // one and neither to the plain block: 70 is 64 + 4 + 2, a float, and 204 is 192 + 8 + 4,
    // positioned.
    case 65: case 66: case 69: case 70: case 193: case 194: case 197: case 198:
      return Box_BuildBlockEmbeddedFrame(context, parent, hint, node, item, code, FMT_EMBEDDED_FLOAT);
    case 72: case 76: case 200: case 204:
      return Box_BuildBlockEmbeddedFrame(context, parent, hint, node, item, code, FMT_EMBEDDED_POSITIONED);
    case 64: case 68: case 192: case 196:
      return Box_BuildBlockEmbeddedFrame(context, parent, hint, node, item, code, FMT_EMBEDDED_BLOCK);
    // Codes not listed build no boxes and count as success.
    default:
      return 1;
  }
}

int32_t Box_BuildEmbeddedFrameElement(LayoutContext* context, ArenaHandle parent, const BoxInsertHint* hint,
                                      ArenaHandle style, ArenaHandle item, ArenaHandle* node) {
  // The frame is set up before its node is added, so a failed setup leaves no node behind.
  if (!SetUpFrame(context, item, style)) return 0;
  if (!Box_AddElementNode(context, parent, HintBefore(hint), style, 0, 1, node)) return 0;
  // A parent without boxes cannot show the frame: the node is kept and the view hidden.
  if (!Principal(context, parent)) {
    HideView(context, item);
    return 1;
  }
  if (!Bfmt_ResolveStyle(context, *node)) return 0;
  return Box_BuildEmbeddedFrameBoxes(context, parent, hint, *node, item);
}

// The counterpart for a frame inside a frameset laid out as a table: the node goes into the cell
// found for the item, not directly under the frameset node. Without a cell nothing is set up or
// added.
int32_t Box_BuildTableFrameElement(LayoutContext* context, ArenaHandle framesetNode, const BoxInsertHint* hint,
                                   ArenaHandle style, ArenaHandle item, ArenaHandle* node) {
  const ArenaHandle cell = Elem_FindFramesetCell(context, context->frame, framesetNode, item);
  if (!cell) return 1;
  if (!SetUpFrame(context, item, style)) return 0;
  if (!Box_AddElementNode(context, cell, 0, style, 0, 1, node)) return 0;
  if (!Principal(context, cell)) {
    HideView(context, item);
    return 1;
  }
  if (!Bfmt_ResolveStyle(context, *node)) return 0;
  const BoxInsertHint kept = {0, hint ? hint->parent : 0, hint ? hint->before : 0};
  // The display code is fixed at 0, so the frame takes the inline path in its cell whatever
  // display its style gives.
  return Box_BuildInlineEmbeddedFrame(context, cell, &kept, *node, item, 0);
}
