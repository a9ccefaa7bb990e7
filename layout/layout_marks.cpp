// The layout driver's marks and one element's scroll extent. Kept apart from the driver's walks so
// that a restyle can be tested with recording versions of them.
#include "layout/box_extents.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_sides.h"
#include "layout/layout_driver.h"

namespace {

// The kind test lets callers pass whatever ancestor a climb ended on; a box of another kind is
// left untouched.
void ClearMarks(LayoutContext* context, ArenaHandle wrapper) {
  if (Box_IsKind(context, wrapper, BOX_WRAPPER)) Box_As<WrapperBox>(context, wrapper)->role &= ~WRAPPER_LAYOUT_MARKS;
}

// The view state is edited in a local copy, so the flag reaches the view only through the write
// back.
void SetRelayoutFlag(LayoutContext* context) {
  LayoutViewState view;
  Box_ReadViewState(context, &view);
  view.flags |= LAYOUT_VIEW_RELAYOUT;
  Box_WriteViewState(context, &view);
}

}  // namespace

// Works in two passes: a climb from the element's box clears wrapper marks up to the nearest
// positioned layer, then a walk from that layer flags the positioned layers it enters for full
// relayout. Without such a layer the second pass is skipped, and the result is 1 either way.
int32_t Box_ClearLayoutDone(LayoutContext* context, ArenaHandle node) {
  if (context->extents.walks == 0) Box_ForgetAllExtents(context);
  const ArenaHandle box = Box_GetElementBox(context, node);
  ArenaHandle layer = 0;
  for (ArenaHandle up = box; up; up = Box_ParentOf(context, up)) {
    if (Box_IsKind(context, up, BOX_WRAPPER)) ClearMarks(context, up);
    if (Box_IsKind(context, up, BOX_LAYER_POSITIONED)) {
      layer = up;
      break;
    }
  }
  if (!layer) return 1;
  Tree* tree = Box_TreeOf(context);
  TreeWalker walker;
  Tree_WalkBegin(&walker, layer, 1);
  while (!Tree_WalkAtEnd(&walker, layer, 0)) {
    ArenaHandle at;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &at, &phase);
    if (!at) break;
    if (phase != 1) continue;
    if (Box_IsKind(context, at, BOX_WRAPPER)) {
      // Set on the walker itself, because the local phase is only an output and changing it would
      // not affect the next step.
      walker.phase = 0;
    } else if (Box_IsKind(context, at, BOX_LAYER_POSITIONED)) {
      Box_As<PositionedLayerBox>(context, at)->state.flags |= LAYER_STATE_FULL_RELAYOUT;
      // The current layer also has state in context->live, so both copies get the flag and cannot
      // disagree about it.
      if (at == context->currentLayer) context->live.flags |= LAYER_STATE_FULL_RELAYOUT;
      SetRelayoutFlag(context);
    }
  }
  return 1;
}

// Finds wrappers through the element nodes: the format kind decides how many parents to climb from
// the principal box.
void Box_ClearWrapperMarks(LayoutContext* context, ArenaHandle top) {
  Tree* tree = Box_TreeOf(context);
  TreeWalker walker;
  Tree_WalkBegin(&walker, top, 1);
  // This step has no outputs, so whatever it visits gets no marks cleared here.
  Tree_WalkNext(&walker, tree, nullptr, nullptr);
  while (!Tree_WalkAtEnd(&walker, top, 0)) {
    ArenaHandle node;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &node, &phase);
    if (!node) break;
    if (phase != 1 || !Box_IsKind(context, node, BOX_ELEMENT)) continue;
    const int32_t kind = Box_GetFormatKind(context, node);
    if (kind == FMT_NONE || kind == FMT_CONTROL) {
      walker.phase = 0;
      continue;
    }
    const ArenaHandle principal = Box_As<ElementNodeBox>(context, node)->principalBox;
    switch (kind) {
      case 3: case 4: case 5: case 19: case 22: case 41: case 45:
        ClearMarks(context, Box_ParentOf(context, principal));
        break;
      case 8: case 9: case 12: case 13: case 26: case 27: case 30: case 31: case 34: case 35: case 38: case 39: {
        ArenaHandle up = Box_GetField(context, principal, 7);
        // The climb starts at the box in field 7, not at the principal box, and goes up three
        // parents, or fewer if the chain ends first.
        for (int32_t i = 0; i < 3 && up; ++i) up = Box_ParentOf(context, up);
        ClearMarks(context, up);
        walker.phase = 0;
        break;
      }
      case 16: case 17: case 18:
        ClearMarks(context, Box_ParentOf(context, Box_ParentOf(context, principal)));
        break;
      case 42: case 43: case 44: case 46: case 47: case 48: {
        const ArenaHandle parent = Box_ParentOf(context, principal);
        ClearMarks(context, parent);
        // These kinds have two places to clear: the principal box's parent and the box three above
        // that parent, four above the principal box.
        ArenaHandle up = parent;
        for (int32_t i = 0; i < 3 && up; ++i) up = Box_ParentOf(context, up);
        ClearMarks(context, up);
        break;
      }
      default: break;
    }
  }
}

int32_t Box_UpdateElementScrollExtent(LayoutContext* context, ArenaHandle node) {
  const ArenaHandle box = Box_GetElementBox(context, node);
  if (!box) return 0;
  ArenaHandle anchor = 0;
  const int32_t code = Box_IsKind(context, box, BOX_BLOCK) ? Box_As<BlockBox>(context, box)->code : 0;
  if (code == BLOCK_CODE_MARQUEE_INNER || code == BLOCK_CODE_SCROLL_INNER) {
    anchor = Box_ParentOf(context, Box_ParentOf(context, box));
  } else {
    for (ArenaHandle up = Box_ParentOf(context, box); up; up = Box_ParentOf(context, up)) {
      if (Box_IsKind(context, up, BOX_SCROLL) || Box_IsKind(context, up, BOX_MARQUEE)) {
        anchor = up;
        break;
      }
    }
  }
  // An inner block's grandparent was taken unchecked above; if it is neither a scroll box nor a
  // marquee, the document's size is recomputed instead.
  if (!Box_IsKind(context, anchor, BOX_SCROLL) && !Box_IsKind(context, anchor, BOX_MARQUEE)) anchor = 0;
  LayoutViewState view;
  Box_ReadViewState(context, &view);
  const int32_t oldWidth = view.documentWidth, oldHeight = view.documentHeight;
  if (anchor) {
    Box_UpdateScrollContentSize(context, anchor);
  } else {
    view.documentWidth = view.documentHeight = 0;
    Box_WriteViewState(context, &view);
  }
  Box_AccumulateLayerExtents(context, anchor, 0);
  // The running flag is dropped before updateMarquee is called, and also when no such call is
  // installed.
  if (anchor && (Box_As<ScrollBox>(context, anchor)->flags & SCROLL_RUNNING)) {
    Box_As<ScrollBox>(context, anchor)->flags &= ~SCROLL_RUNNING;
    if (Box_GetDriverCalls()->updateMarquee) Box_GetDriverCalls()->updateMarquee(context, anchor);
  }
  // The local copy predates the accumulation, so it is read again. Going from 800 by 600 to 800 by
  // 900 reports the size and returns 1; an equal size returns 0 without a report.
  Box_ReadViewState(context, &view);
  if (view.documentWidth == oldWidth && view.documentHeight == oldHeight) return 0;
  if (Box_GetDriverCalls()->reportSize) Box_GetDriverCalls()->reportSize(context);
  return 1;
}

