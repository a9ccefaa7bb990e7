// Moving inline content between line containers (box_teardown.h). A file of its own: line
// layout's Line_MoveBoxesToContainer moves boxes through it without taking the rest of teardown
// along.
#include <initializer_list>

#include "layout/box_links.h"
#include "layout/box_teardown.h"

void Bfmt_MoveInlineContent(LayoutContext* context, ArenaHandle oldContainer, ArenaHandle first,
                            ArenaHandle newContainer) {
  LayoutContext* c = context;
  if (!Box_IsKind(c, newContainer, BOX_LINE_CONTAINER) || !Box_IsKind(c, oldContainer, BOX_LINE_CONTAINER)) return;
  LineContainerBox* to = Box_As<LineContainerBox>(c, newContainer);
  to->flags = (to->flags & ~LINES_CLOSED) | (Box_As<LineContainerBox>(c, oldContainer)->flags & LINES_CLOSED);
  const ArenaHandle block = Box_ParentOf(c, newContainer);
  for (ArenaHandle box = first; box && Box_ParentOf(c, box) == oldContainer;) {
    const ArenaHandle next = Box_NextOf(c, box);
    Tree_InsertBefore(Box_TreeOf(c), newContainer, 0, box);
    ArenaHandle wrapper = 0;
    switch (Box_GetKind(c, box)) {
      case BOX_FLOAT_ANCHOR:
        Box_As<LineContainerBox>(c, newContainer)->flags |= LINES_HOLD_FLOATS;
        wrapper = Box_As<FloatAnchorBox>(c, box)->wrapper;
        break;
      case BOX_INLINE_BLOCK_ANCHOR: wrapper = Box_As<InlineBlockAnchorBox>(c, box)->wrapper; break;
      case BOX_POSITIONED_ANCHOR: {
        // A positioned wrapper stays under its layer; its words that named the old container (its
        // float context and static position references) name the new one.
        const ArenaHandle positioned = Box_As<PositionedAnchorBox>(c, box)->wrapper;
        if (Box_IsKind(c, positioned, BOX_WRAPPER)) {
          WrapperBox* w = Box_As<WrapperBox>(c, positioned);
          for (int32_t* word : {&w->layout4, &w->layout5, &w->layout7, &w->layout8}) {
            if (*word == static_cast<int32_t>(oldContainer)) *word = static_cast<int32_t>(newContainer);
          }
        }
        break;
      }
      default: break;
    }
    if (Box_IsKind(c, wrapper, BOX_WRAPPER)) {
      WrapperBox* w = Box_As<WrapperBox>(c, wrapper);
      if (w->containingBlock == oldContainer) w->containingBlock = newContainer;
      // The wrapper stands before the container that holds its placeholder.
      if (block) Tree_InsertBefore(Box_TreeOf(c), block, newContainer, wrapper);
    }
    box = next;
  }
}
