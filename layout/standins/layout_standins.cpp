// Program stand-ins for the style-group resolvers, line layout and view services that the box
// tree calls before those components exist: resolvers that change
// nothing, line containers whose boxes move as they are, and a view without scroll bars.
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/float_bands.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "layout/view_services.h"
#include "layout/render_items.h"
#include "style/style_getters.h"
#include "style/style_record.h"

int32_t Bfmt_ComputeRootGroups(LayoutContext* /*context*/, ArenaHandle /*node*/) { return 1; }
// Text groups: only the flow's decoration word, which blinking is read from.
int32_t Bfmt_ComputeTextGroups(LayoutContext* context, ArenaHandle node, ArenaHandle box) {
  // The flow keeps the element's text-decoration bits.
  const ArenaHandle flow = Box_IsKind(context, box, BOX_BLOCK) ? Box_As<BlockBox>(context, box)->flow : box;
  ElementNodeBox* element = Box_IsKind(context, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(context, node) : nullptr;
  if (!Box_IsKind(context, flow, BOX_FLOW) || !element) return 1;
  uint32_t decoration = 0;
  if (element->computed && context->styles) {
    ArenaHandle computed = element->computed;
    StyleReader reader;
    Sty_BeginPeek(&reader, &computed, context->styles);
    decoration = Sty_GetTextDecoration(&reader);
    Sty_EndRead(&reader);
  }
  Box_As<FlowBox>(context, flow)->decoration = decoration;
  return 1;
}

void Line_ForgetLines(LayoutContext* context, ArenaHandle container, int32_t /*flags*/) {
  if (LineContainerBox* lines = Box_As<LineContainerBox>(context, container)) lines->flags &= ~(4 | 16);
}

int32_t Line_MoveBoxesToContainer(LayoutContext* context, ArenaHandle from, ArenaHandle first, ArenaHandle to) {
  int32_t floats = 0;
  for (ArenaHandle box = first; box;) {
    const ArenaHandle next = Tree_GetNode(&context->boxes, box)->nextSibling;
    floats |= Box_IsKind(context, box, BOX_FLOAT_ANCHOR);
    Tree_InsertBefore(&context->boxes, to, 0, box);
    box = next;
  }
  LineContainerBox* target = Box_As<LineContainerBox>(context, to);
  target->flags |= Box_As<LineContainerBox>(context, from)->flags & LINES_CLOSED;
  if (floats) target->flags |= LINES_HOLD_FLOATS;
  return 1;
}


// No list markers until their builder exists.
int32_t Lay_BuildListMarker(LayoutContext* /*context*/, ArenaHandle /*parentNode*/, ArenaHandle /*node*/,
                            int32_t /*ordinal*/) {
  return 1;
}

int32_t Bfmt_FlowOutlineChange(LayoutContext* /*context*/, ArenaHandle /*flow*/, int32_t* rebuild) {
  *rebuild = 1;
  return 1;
}

int32_t Bfmt_FlowHasInlineBlock(LayoutContext* /*context*/, ArenaHandle /*flow*/, int32_t* rebuild) {
  *rebuild = 0;
  return 1;
}

// No render items yet: a background image gets no item.
int32_t Rgeo_GetBackgroundItem(DocItemStore* /*store*/, uint32_t /*image*/, ArenaHandle /*node*/,
                               int32_t /*attachment*/, ArenaHandle* item) {
  *item = 0;
  return 0;
}
void Rgeo_BindBackgroundItem(DocItemStore* /*store*/, ArenaHandle /*item*/, ArenaHandle /*node*/) {}
void Rgeo_ReleaseItem(DocItemStore* /*store*/, ArenaHandle /*item*/) {}


// The resolvers a restyle runs by formatting kind: nothing to resolve until they exist.
int32_t Bfmt_ComputeListMarkerGroups(LayoutContext*, ArenaHandle, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeInlineGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_FinishInline(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeInlineBlockGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_FinishInlineBlock(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeLineBreakGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeImageGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_FinishImage(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeCanvasGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_FinishCanvas(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeControlGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_FinishControl(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputePluginGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_FinishPlugin(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeFrameGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_FinishFrame(LayoutContext*, ArenaHandle, int32_t) { return 1; }
int32_t Bfmt_ComputeReplacedBlockGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeBlockGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeScrollGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveInlineTable(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveScrollContent(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputePositionedGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolvePositioned(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveShrinkPositioned(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolvePositionedCell(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolvePositionedMarker(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeTableGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeTableContainerGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeCellGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeCaptionGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeColumnWidth(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveTable(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveCaption(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveCell(LayoutContext*, ArenaHandle) { return 1; }

// Line layout is not built: a line container holds no lines and is 0 high, and the floats anchored
// in it are placed at its top, one after the other, as the float bands allow.
int32_t Line_LayoutBlock(LayoutContext* context, ArenaHandle container, LayoutPass* pass) {
  pass->overflowLeft = pass->overflowTop = 1;
  pass->overflowRight = pass->overflowBottom = 0;
  pass->outOfTime = 0;
  context->live.lineResume = 0;
  int32_t ox = 0, oy = 0;
  const ArenaHandle wrapper = Box_OffsetToWrapper(context, container, &ox, &oy);
  int32_t available = Box_As<LineContainerBox>(context, container)->availableWidth;
  if (available < 0) available = INT32_MAX / 2;
  for (ArenaHandle child = Box_FirstChildOf(context, container); child; child = Box_NextOf(context, child)) {
    if (!Box_IsKind(context, child, BOX_FLOAT_ANCHOR)) continue;
    const FloatAnchorBox* anchor = Box_As<FloatAnchorBox>(context, child);
    const ArenaHandle floatWrapper = anchor->wrapper;
    const int32_t side = anchor->side;
    const ArenaHandle block = Box_FirstChildOf(context, floatWrapper);
    if (!Box_IsKind(context, block, BOX_BLOCK)) continue;
    const BlockBox* b = Box_As<BlockBox>(context, block);
    Rect rect{0, oy, b->marginLeft + b->width + b->growthOffset, b->marginTop + b->height + b->marginBottom};
    int32_t clear = Box_GetBlockStyle(context, block)->data[SGRP_CLEAR];
    if (clear == 0) clear = BOX_CLEAR_NONE;
    int32_t fills = 0;
    Box_PlaceFloat(context, wrapper, ox, ox + available, &rect, side, clear, &fills);
    if (!Box_AddFloatBand(context, wrapper, &rect, side)) return 0;
    Box_SetField(context, floatWrapper, 4, rect.x - ox);
    Box_SetField(context, floatWrapper, 5, rect.y - oy);
    Box_As<FloatAnchorBox>(context, child)->flags |= 1;
  }
  Box_As<LineContainerBox>(context, container)->height = 0;
  return 1;
}

// Table layout is not built: tables get no grid, so the walk keeps them at their specified size.
int32_t Tbl_LayoutColumns(LayoutContext*, ArenaHandle, ArenaHandle) { return 1; }
int32_t Tbl_LayoutRows(LayoutContext*, ArenaHandle, ArenaHandle) { return 1; }
int32_t Tbl_MeasureTable(LayoutContext*, ArenaHandle, ArenaHandle) { return 1; }
int32_t Tbl_MeasureMarquee(LayoutContext*, ArenaHandle, ArenaHandle) { return 1; }
int32_t Tbl_MeasureContent(LayoutContext*, ArenaHandle, int32_t* maximum, int32_t* minimum, int32_t, int32_t) {
  *maximum = *minimum = 0;
  return 1;
}
void Tbl_ReleaseGrid(LayoutContext* context, ArenaHandle tableBox) { Box_SetField(context, tableBox, 1, 0); }
int32_t Bfmt_MeasureBlock(LayoutContext*, ArenaHandle, int32_t*, int32_t) { return 1; }
int32_t Bfmt_MeasureFloat(LayoutContext*, ArenaHandle, int32_t*, int32_t) { return 1; }
int32_t Bfmt_MeasureTable(LayoutContext*, ArenaHandle, int32_t*, int32_t) { return 1; }
int32_t Bfmt_PlacePositioned(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_FinishTableStyle(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_GetContainingSize(LayoutContext*, ArenaHandle, int32_t* width, int32_t* height) {
  *width = 0;
  *height = INT32_MIN;
  return 1;
}
