// Restacking: layers re-sorted, made for translucent boxes, and dissolved when they turn opaque.
#include "layout/box_restack.h"
#include "layout/box_links.h"
#include "layout/line_layout.h"

#include <algorithm>

#include "layout/box_build.h"
#include "layout/box_extents.h"

namespace {

// Keeps layers in step with changes of z-index, stacking mode and opacity, and box outsets in step
// with outline changes. Box_RestackSubtree walks a subtree and hands its elements to
// Box_RestackElement, which re-sorts an existing layer, dissolves one that is no longer needed or
// makes a new one. Child layers move between a layer and its parent by being unlinked and inserted
// again by z-index. The outline half sets a block's outsets and carries the grown rectangle up
// through the ancestors, or asks the caller for a rebuild.
int32_t IsLayer(LayoutContext* context, ArenaHandle box) {
  const uint32_t kind = Box_GetKind(context, box);
  return box && kind >= BOX_LAYER_POSITIONED && kind <= BOX_LAYER_INLINE;
}
// 1 when the node is the top node or lies below it.
int32_t InSubtree(LayoutContext* context, ArenaHandle node, ArenaHandle top) {
  for (; node; node = Box_ParentOf(context, node)) {
    if (node == top) return 1;
  }
  return 0;
}

// Moves the layers among the children of `from` whose element lies in the node's subtree under
// `to`, in stacking order.
int32_t AdoptSubtreeLayers(LayoutContext* context, ArenaHandle from, ArenaHandle to, ArenaHandle node) {
  int32_t moved = 0;
  for (ArenaHandle child = Box_FirstChildOf(context, from); child;) {
    // The next sibling is read before the child is unlinked, since the child's links change once
    // it is inserted under the other layer.
    const ArenaHandle next = Box_NextOf(context, child);
    const ArenaHandle element = static_cast<ArenaHandle>(Box_GetField(context, child, 4));
    // Layers that belong to the node itself stay where they are; only those of elements below it
    // move. The target is skipped because it can be a child of the same parent.
    if (child != to && IsLayer(context, child) && element != node && InSubtree(context, element, node)) {
      Tree_Unlink(Box_TreeOf(context), child);
      Box_InsertLayer(context, to, child, Box_GetField(context, child, 2), Box_GetField(context, child, 1), element, 0);
      moved = 1;
    }
    child = next;
  }
  return moved;
}

// Gives the layer's child layers back to the layer's parent and frees it.
void Dissolve(LayoutContext* context, ArenaHandle layer) {
  const ArenaHandle parent = Box_ParentOf(context, layer);
  for (ArenaHandle child = Box_FirstChildOf(context, layer); child;) {
    const ArenaHandle next = Box_NextOf(context, child);
    // Freeing the layer at the end takes its whole subtree along, so the child layers have to be
    // moved out first. They keep their own z-index, mode and element (fields 2, 1 and 4).
    if (IsLayer(context, child) && parent) {
      Tree_Unlink(Box_TreeOf(context), child);
      Box_InsertLayer(context, parent, child, Box_GetField(context, child, 2), Box_GetField(context, child, 1),
                      static_cast<ArenaHandle>(Box_GetField(context, child, 4)), 0);
    }
    child = next;
  }
  // The block or flow that the layer was made for must stop referring to it before the layer is
  // freed below.
  if (Box_IsKind(context, layer, BOX_LAYER_BLOCK)) {
    const ArenaHandle block = Box_As<LayerBox>(context, layer)->link;
    if (BlockBox* b = Box_As<BlockBox>(context, block)) b->flags &= ~BLOCK_OWN_LAYER;
  } else if (Box_IsKind(context, layer, BOX_LAYER_INLINE)) {
    const ArenaHandle flow = Box_As<LayerBox>(context, layer)->flow;
    Box_SetFlowLayered(context, flow, 0);
    if (FlowBox* f = Box_As<FlowBox>(context, flow)) f->layer = 0;
  }
  Tree_FreeSubtree(Box_TreeOf(context), layer);
}

// The block that takes a block layer for the element, by formatting kind; 0 for none.
ArenaHandle LayerBlockOf(LayoutContext* context, ArenaHandle node, int32_t kind) {
  const ArenaHandle box = Box_As<ElementNodeBox>(context, node)->principalBox;
  if (kind == FMT_BLOCK || kind == FMT_TABLE) return box;
  if (kind == 10 || kind == 14 || kind == 28 || kind == 32 || kind == 36 || kind == 40) {
    // For these kinds the principal box is not the block itself. The handle in its field 7 leads
    // there, two parents up.
    return Box_ParentOf(context, Box_ParentOf(context, static_cast<ArenaHandle>(Box_GetField(context, box, 7))));
  }
  // The principal box is the inner block, so the three steps pass its wrapper and the scroll box
  // or marquee and end at the block that holds them, the same chain that Box_ScrollHolderOf
  // checks.
  if (kind == FMT_MARQUEE || kind == FMT_SCROLL) return Box_ParentOf(context, Box_ParentOf(context, Box_ParentOf(context, box)));
  return 0;
}

int32_t IsInlineLayerKind(int32_t kind) {
  return kind == FMT_INLINE || kind == 7 || kind == 11 || kind == 25 || kind == 29 || kind == 33 || kind == 37;
}

}  // namespace

// Stores the new z-index and mode in the element's layer, then moves layers as the difference from
// the old values demands. An element without a layer is left alone and counts as success. The
// moved output is cleared first, but changed is only ever raised, so callers can collect it over
// several calls.
int32_t Box_UpdateLayerStacking(LayoutContext* context, ArenaHandle node, int32_t zIndex, int32_t mode,
                                int32_t /*insertNow*/, int32_t* changed, int32_t* moved, int32_t* ownsLayers) {
  if (moved) *moved = 0;
  const int32_t kind = Box_GetFormatKind(context, node);
  int32_t owns = 0;
  const ArenaHandle layer = Box_GetElementLayer(context, node, kind, 1, &owns);
  if (ownsLayers) *ownsLayers = owns;
  if (!IsLayer(context, layer)) return 1;
  // This refers into the layer box itself, so the old values are taken before the new ones
  // overwrite them, and it is not used again once the tree is altered.
  LayerParams& params = Box_As<LayerBox>(context, layer)->params;
  const int32_t oldZ = params.zIndex;
  const int32_t oldMode = params.mode & 3;
  params.zIndex = zIndex;
  params.mode = mode;
  const ArenaHandle parent = Box_ParentOf(context, layer);
  int32_t anyMove = 0;
  // Siblings are kept in stacking order, so a new z-index means taking the layer out and inserting
  // it again under the same parent. A change of mode alone does not move the layer itself.
  if (oldZ != zIndex && parent) {
    Tree_Unlink(Box_TreeOf(context), layer);
    Box_InsertLayer(context, parent, layer, zIndex, mode, node, 0);
    anyMove = 1;
  }
  // Low mode bits of 0 mean that the layer holds its descendants' layers itself. Going from 2 to 0
  // therefore pulls them in from the parent, where they were siblings until now.
  if ((mode & 3) == 0 && oldMode != 0 && parent) anyMove |= AdoptSubtreeLayers(context, parent, layer, node);
  // The opposite change: the layer no longer holds its descendants' layers, so all its child
  // layers go to the parent and are sorted in there by their own z-index.
  if ((mode & 3) != 0 && oldMode == 0 && parent) {
    for (ArenaHandle child = Box_FirstChildOf(context, layer); child;) {
      const ArenaHandle next = Box_NextOf(context, child);
      if (IsLayer(context, child)) {
        Tree_Unlink(Box_TreeOf(context), child);
        Box_InsertLayer(context, parent, child, Box_GetField(context, child, 2), Box_GetField(context, child, 1),
                        static_cast<ArenaHandle>(Box_GetField(context, child, 4)), 0);
        anyMove = 1;
      }
      child = next;
    }
  }
  if (moved) *moved = anyMove;
  if (changed && anyMove) *changed = 1;
  return 1;
}

// Brings one element's layer in line with its current style. With a layer present it is updated,
// kept or dissolved; without one, a layer is made only for a translucent element. The result is 0
// only when a step fails, and whether anything moved is reported through changed.
int32_t Box_RestackElement(LayoutContext* context, ArenaHandle node, int32_t* changed) {
  const uint32_t code = Box_ComputeDisplayCode(context, node);
  // An opacity of 1000 is fully opaque and is the value that stands if Lay_GetLayerParams sets no
  // other.
  LayerParams params = {0, 0, 1000, node};
  Lay_GetLayerParams(context, node, code, &params, nullptr, nullptr);
  const int32_t kind = Box_GetFormatKind(context, node);
  int32_t owns = 0;
  const ArenaHandle layer = Box_GetElementLayer(context, node, kind, 1, &owns);
  if (layer) {
    // Opacity is stored for every kind of layer, but only positioned and float layers go on to be
    // re-sorted. Block and inline layers are judged by whether they are still needed.
    Box_As<LayerBox>(context, layer)->params.opacity = params.opacity;
    const uint32_t layerKind = Box_GetKind(context, layer);
    if (layerKind == BOX_LAYER_POSITIONED || layerKind == BOX_LAYER_FLOAT) {
      return Box_UpdateLayerStacking(context, node, params.zIndex, params.mode, 0, changed, nullptr, nullptr);
    }
    // A block or inline layer is still needed while the element is translucent: at 500 it stays,
    // at 1000 the checks below decide.
    if (params.opacity != 1000) return 1;
    // Relatively positioned blocks and flows keep their layers.
    if (layerKind == BOX_LAYER_BLOCK &&
        (Box_GetField(context, Box_As<LayerBox>(context, layer)->link, 2) & BLOCK_RELATIVE)) {
      return 1;
    }
    if (layerKind == BOX_LAYER_INLINE &&
        Box_GetKindVariant(context, Box_As<LayerBox>(context, layer)->flow) == BOX_FLOW_RELATIVE) {
      return 1;
    }
    Dissolve(context, layer);
    if (changed) *changed = 1;
    return 1;
  }
  if (params.opacity == 1000) return 1;
  ArenaHandle made = 0;
  if (const ArenaHandle block = LayerBlockOf(context, node, kind)) {
    const ArenaHandle enclosing = Box_FindContainingLayer(context, block);
    made = Box_InsertBlockLayer(context, enclosing, params.zIndex, params.mode, params.opacity, node, 0, block);
    if (!made) return 0;
    // Set only after the layer exists, and cleared again by Dissolve, so the flag matches the
    // presence of a block layer.
    Box_As<BlockBox>(context, block)->flags |= BLOCK_OWN_LAYER;
  } else if (IsInlineLayerKind(kind)) {
    const ArenaHandle flow = Box_As<ElementNodeBox>(context, node)->principalBox;
    const ArenaHandle enclosing = Box_FindContainingLayer(context, flow);
    // The inline layer is also given the box two levels above the flow, besides the flow itself.
    const ArenaHandle lineParent = Box_ParentOf(context, Box_ParentOf(context, flow));
    made = Box_InsertInlineLayer(context, enclosing, params.zIndex, params.mode, params.opacity, node, 0, lineParent,
                                 flow);
    if (!made) return 0;
    Box_SetFlowLayered(context, flow, 1);
    // The flow and its unlayered descendant flows take the new layer.
    TreeWalker walker;
    Tree_WalkBegin(&walker, flow, 1);
    ArenaHandle box = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, Box_TreeOf(context), &box, &phase);  // reports the flow itself
    do {
      // Phase 1 is the entry into a box, so each flow is handled once although the walk also
      // reports leaving it.
      if (phase == 1 && Box_IsKind(context, box, BOX_FLOW) && (box == flow || !(Box_GetKindVariant(context, box) & 2))) {
        Box_As<FlowBox>(context, box)->layer = made;
      }
      Tree_WalkNext(&walker, Box_TreeOf(context), &box, &phase);
    } while (!Tree_WalkAtEnd(&walker, flow, 0));
  } else {
    // Other formatting kinds take no layer of this sort, which is no failure.
    return 1;
  }
  // A new layer with low mode bits of 0 takes over its descendants' layers. They were inserted
  // under the enclosing layer while this one did not exist.
  if ((params.mode & 3) == 0) {
    if (const ArenaHandle parent = Box_ParentOf(context, made)) AdoptSubtreeLayers(context, parent, made, node);
  }
  if (changed) *changed = 1;
  return 1;
}

// Returns 1 when any layer moved, was made or was dissolved. A failure ends the walk early and
// returns what had changed until then, so the result does not tell failure from completion.
int32_t Box_RestackSubtree(LayoutContext* context, ArenaHandle top, int32_t force) {
  int32_t any = 0;
  TreeWalker walker;
  Tree_WalkBegin(&walker, top, 1);
  ArenaHandle node = 0;
  int32_t phase = 0;
  Tree_WalkNext(&walker, Box_TreeOf(context), &node, &phase);  // reports the top itself
  do {
    // Elements are handled on entry, so an ancestor's new layer is in place before its descendants
    // look for their containing layer.
    if (phase == 1 && Box_IsKind(context, node, BOX_ELEMENT)) {
      int32_t changed = 0;
      if (!Box_RestackElement(context, node, &changed)) return any;
      any |= changed;
      int32_t owns = 0;
      Box_GetElementLayer(context, node, Box_GetFormatKind(context, node), 1, &owns);
      // Elements that own their layers keep their subtrees' order; so, unless forced, does an
      // element with a z-index of its own.
      LayerParams params = {0, 0, 1000, node};
      const int32_t hasZ = Lay_GetLayerParams(context, node, Box_ComputeDisplayCode(context, node), &params, nullptr, nullptr);
      // Jumping to the node's leaving phase skips its children, though the node itself has been
      // restacked. Without force, a descendant with its own z-index is updated and its subtree
      // passed over. The top is exempt, as otherwise the walk could end at once.
      if (node != top && (owns || (!force && hasZ))) Tree_WalkBeginLeaving(&walker, node);
    }
    Tree_WalkNext(&walker, Box_TreeOf(context), &node, &phase);
  } while (!Tree_WalkAtEnd(&walker, top, 0));
  return any;
}

namespace {
int32_t ChildInlineBlock(LayoutContext* context, ArenaHandle node) {
  for (ArenaHandle child = Box_FirstChildOf(context, node); child; child = Box_NextOf(context, child)) {
    if (Box_IsInlineBlockNode(context, child)) return 1;
  }
  return 0;
}

// Carries a box's rectangle grown by its outsets up through its ancestors.
int32_t CarryUp(LayoutContext* context, ArenaHandle block, int32_t dx, int32_t dy) {
  const BlockBox* b = Box_As<BlockBox>(context, block);
  int32_t r, l, bo, t;
  Box_GetOutsets(context, block, &r, &l, &bo, &t);
  // The edges are passed as left, right, top and bottom in the parent's coordinates. With x 10,
  // width 100, dx 0 and outsets of 2, the span is 8 to 112. dx and dy add the place of an
  // enclosing caption or cell.
  return Box_PropagateOutsets(context, block, dx + b->x - l, dx + b->x + b->width + r, dy + b->y - t,
                              dy + b->y + b->height + bo);
}
}  // namespace

// The answer is in rebuild; the result only tells whether the check succeeded. Flows leave both to
// the line layout.
int32_t Box_HasInlineBlockChild(LayoutContext* context, ArenaHandle node, int32_t* rebuild) {
  *rebuild = 0;
  const ArenaHandle box = Box_As<ElementNodeBox>(context, node)->principalBox;
  if (Box_IsKind(context, box, BOX_FLOW)) return Line_FlowNeedsRelayout(context, box, rebuild);
  *rebuild = ChildInlineBlock(context, node);
  return 1;
}

// Applies a changed outline to the outsets without a new layout where that is possible. Flows go
// to the line code, tables and captions or cells have their own branches, and other blocks take
// the common path at the end. A result of 0 is a failure, while rebuild asks the caller to build
// the boxes anew.
int32_t Box_ApplyOutlineChange(LayoutContext* context, ArenaHandle node, int32_t* rebuild) {
  *rebuild = 0;
  ArenaHandle block = Box_As<ElementNodeBox>(context, node)->principalBox;
  if (Box_IsKind(context, block, BOX_FLOW)) return Line_UpdateFlowExtents(context, block, rebuild);
  if (!Box_IsKind(context, block, BOX_BLOCK)) return 1;
  if (ChildInlineBlock(context, node)) {
    *rebuild = 1;
    return 1;
  }
  const uint32_t display = static_cast<uint32_t>(Box_As<BlockBox>(context, block)->code) & 0x7C0;
  if (display == BOX_DISPLAY_TABLE || display == BOX_DISPLAY_INLINE_TABLE) {
    const ArenaHandle table = Tree_LastChild(Box_TreeOf(context), block);
    if (!Box_IsKind(context, table, BOX_TABLE)) return 1;
    const int32_t width = Box_GetField(context, table, 40);
    // The second field can be negative and the sum is then held at 0: 3 and -5 give a reach of 0.
    const int32_t reach = std::max(0, width + Box_GetField(context, table, 41));
    int32_t r, l, b, t;
    Box_GetOutsets(context, table, &r, &l, &b, &t);
    // If no side reaches beyond the new value, it can be set directly: outsets of 2 simply become
    // 5. If one side is at 8, that may come from the old outline or from the table's contents, so
    // the outsets are computed afresh.
    if (std::max(std::max(r, l), std::max(b, t)) <= reach) {
      OutsetChange change;
      if (!Box_SetOutsetRight(context, table, reach, &change) || !Box_SetOutsetLeft(context, table, reach, &change) ||
          !Box_SetOutsetBottom(context, table, reach, &change) || !Box_SetOutsetTop(context, table, reach, &change)) {
        return 0;
      }
    } else if (!Box_ComputeTableOutsets(context, table)) {
      return 0;
    }
    // Read again because either branch may have changed them. The surrounding block then gets the
    // same outsets as its table.
    Box_GetOutsets(context, table, &r, &l, &b, &t);
    OutsetChange change;
    if (!Box_SetOutsetRight(context, block, r, &change) || !Box_SetOutsetLeft(context, block, l, &change) ||
        !Box_SetOutsetBottom(context, block, b, &change) || !Box_SetOutsetTop(context, block, t, &change)) {
      return 0;
    }
    const int32_t w = Box_GetField(context, table, 7), h = Box_GetField(context, table, 8);
    return Box_PropagateOutsets(context, table, -l, w + r, -t, h + b);
  }
  if (display == BOX_DISPLAY_TABLE_CAPTION || display == BOX_DISPLAY_TABLE_CELL) {
    // The content block, moved to the caption's or cell's place.
    const ArenaHandle part = Box_ParentOf(context, Box_ParentOf(context, block));
    const int32_t isCell = Box_IsKind(context, part, BOX_CELL);
    const int32_t px = isCell ? Box_As<CellBox>(context, part)->x : Box_As<CaptionBox>(context, part)->x;
    const int32_t py = isCell ? Box_As<CellBox>(context, part)->y : Box_As<CaptionBox>(context, part)->y;
    return CarryUp(context, block, px, py);
  }
  // The content block of a scroll box or marquee: the block that holds the scroll box.
  const ArenaHandle scroll = Box_ParentOf(context, Box_ParentOf(context, block));
  if (Box_IsKind(context, scroll, BOX_SCROLL) || Box_IsKind(context, scroll, BOX_MARQUEE)) block = Box_ParentOf(context, scroll);
  const StyleGroup* deco = Box_GetDecoStyle(context, block);
  const int32_t width = deco ? deco->data[SGRP_OUTLINE_WIDTH] : 0;
  const int32_t sum = width + (deco ? deco->data[SGRP_OUTLINE_OFFSET] : 0);
  // An outline counts only if it has a width and ends outside the border. Width 3 with offset 2
  // reaches 5, width 3 with offset -4 reaches 0, and width 0 with offset 5 also reaches 0.
  const int32_t reach = width > 0 && sum >= 1 ? sum : 0;
  // A block with no outsets stored and no outline to make room for needs no change, and its
  // ancestors need none either.
  if (!Box_As<BlockBox>(context, block)->outsets && !reach) return 1;
  // Each setter reports into side, and the result for its own edge is copied here, so that
  // Box_RecomputeOutsets sees all four edges at once.
  OutsetChange change = {-1, -1, -1, -1, 0, 0, 0, 0};
  OutsetChange side;
  if (!Box_SetOutsetRight(context, block, reach, &side)) return 0;
  change.rightShrank = side.rightShrank, change.oldRight = side.oldRight;
  if (!Box_SetOutsetLeft(context, block, reach, &side)) return 0;
  change.leftShrank = side.leftShrank, change.oldLeft = side.oldLeft;
  if (!Box_SetOutsetBottom(context, block, reach, &side)) return 0;
  change.bottomShrank = side.bottomShrank, change.oldBottom = side.oldBottom;
  if (!Box_SetOutsetTop(context, block, reach, &side)) return 0;
  change.topShrank = side.topShrank, change.oldTop = side.oldTop;
  // After a side has shrunk, contents may still reach further than the outline, so the outsets are
  // worked out again. Sides that only grew already cover what they covered before.
  if ((change.rightShrank || change.leftShrank || change.bottomShrank || change.topShrank) &&
      !Box_RecomputeOutsets(context, block, &change)) {
    return 0;
  }
  return CarryUp(context, block, 0, 0);
}
