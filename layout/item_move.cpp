// A laid-out item moved by a distance (layout_services.h): the border box of the element's
// principal box (the block around a scroll box for scrolling elements) is moved in its parent's
// coordinates, so everything laid out inside it moves along.
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/layout_services.h"

int32_t Lay_MoveItem(LayoutContext* context, ArenaHandle node, int32_t dx, int32_t dy) {
  if (context == nullptr || !context->treeReady || node == 0) return 0;
  ArenaHandle box = Box_GetElementBox(context, node);
  if (const ArenaHandle holder = Box_ScrollHolderOf(context, box)) box = holder;
  if (box == 0) return 0;
  switch (Box_GetKind(context, box)) {
    case BOX_BLOCK: {
      BlockBox* block = Box_As<BlockBox>(context, box);
      block->x += dx;
      block->y += dy;
      return 1;
    }
    case BOX_IMAGE:
    case BOX_CANVAS:
    case BOX_FORM_CONTROL:
    case BOX_PLUGIN:
    case BOX_EMBEDDED_FRAME: {
      ReplacedBox* replaced = Box_As<ReplacedBox>(context, box);
      replaced->x += dx;
      replaced->y += dy;
      return 1;
    }
    default: return 0;
  }
}
