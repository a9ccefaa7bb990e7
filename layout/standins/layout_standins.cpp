// Program stand-ins for the style-group resolvers, line layout and view services that the box
// tree calls before those components exist: resolvers that change
// nothing, line containers whose boxes move as they are, and a view without scroll bars.
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "layout/view_services.h"
#include "layout/render_items.h"
#include "style/style_getters.h"
#include "style/style_record.h"

int32_t Bfmt_ComputeRootGroups(LayoutContext* /*context*/, ArenaHandle /*node*/) { return 1; }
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
void Rgeo_SetImageItemNode(DocItemStore* /*store*/, ArenaHandle /*item*/, ArenaHandle /*node*/) {}

// The layout driver's marks: nothing is marked until the driver exists.
void Box_ClearWrapperMarks(LayoutContext*, ArenaHandle) {}
void Box_ClearLayoutDone(LayoutContext*, ArenaHandle) {}
int32_t Box_UpdateElementScrollExtent(LayoutContext*, ArenaHandle) { return 0; }

// The resolvers a restyle runs by formatting kind: nothing to resolve until they exist.
int32_t Bfmt_ComputeListMarkerGroups(LayoutContext*, ArenaHandle, ArenaHandle) { return 1; }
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
int32_t Bfmt_ResolveBlock(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveFlowBlock(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveShrinkBlock(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveInlineBlock(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveInlineTable(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveScrollContent(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputePositionedGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolvePositioned(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveShrinkPositioned(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolvePositionedCell(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolvePositionedMarker(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveRoot(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeTableGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeTableContainerGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeCellGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeCaptionGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeColumnWidth(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveTable(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveCaption(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveCell(LayoutContext*, ArenaHandle) { return 1; }

// The layout driver is not built: every step completes, and a box sits at the sum of the offsets
// of the blocks from it up to the root, outside any clipping context.
int32_t Box_RunLayout(LayoutContext* /*context*/) { return 1; }
int32_t Box_GetDocPositionClip(LayoutContext* context, ArenaHandle box, int32_t* x, int32_t* y, Rect* /*clip*/) {
  *x = *y = 0;
  for (ArenaHandle b = box; b != 0; b = Box_ParentOf(context, b)) {
    if (Box_GetKind(context, b) != BOX_BLOCK) continue;
    const BlockBox* block = Box_As<BlockBox>(context, b);
    *x += block->x;
    *y += block->y;
  }
  return 0;
}

// The layout driver's passes for the document handler: every layer counts as laid out.
int32_t Box_RelayoutAndRefresh(LayoutContext*) { return 1; }
int32_t Box_LayoutPositioned(LayoutContext*, const LayoutPass*) { return 1; }
