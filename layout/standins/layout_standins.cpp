// Program stand-ins for the style-group resolvers, line layout and view services that the box
// tree calls before those components exist: resolvers that change
// nothing, line containers whose boxes move as they are, and a view without scroll bars.
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "layout/view_services.h"

int32_t Bfmt_ComputeRootGroups(LayoutContext* /*context*/, ArenaHandle /*node*/) { return 1; }
int32_t Bfmt_ComputeTextGroups(LayoutContext* /*context*/, ArenaHandle /*node*/, ArenaHandle /*box*/) { return 1; }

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

void View_SetBackground(FrameView* /*view*/, uint32_t /*color*/, const StyleGroup* /*decoration*/) {}
int32_t View_ScrollBarWidth(FrameView* /*view*/) { return 0; }
int32_t View_ScrollBarHeight(FrameView* /*view*/) { return 0; }

int32_t Lay_GetLayerParams(LayoutContext* /*context*/, ArenaHandle node, uint32_t /*displayCode*/, LayerParams* out) {
  *out = {0, 0, 1000, node};
  return 0;
}

int32_t Lay_BuildBoxesForDisplay(LayoutContext* /*context*/, ArenaHandle /*node*/, const BoxInsertHint* /*hint*/,
                                 intptr_t /*documentNode*/, int32_t /*noOverflow*/) {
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
