// Box insertion, layers in stacking order, element nodes and their binding, and the lookups.
#include "layout/box_insert.h"
#include "layout/box_links.h"

#include "layout/box_extents.h"
#include "style/style_record.h"

namespace {

// Links a new box, marking the enclosing layer first when asked to.
ArenaHandle Link(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle box, int32_t mark) {
  // A failed allocation comes through as box 0: nothing is marked or linked, and the 0 goes back
  // to the caller. That is why the insert functions can pass a Box_New result straight in without
  // testing it.
  if (!box) return 0;
  // LAYOUT_MARK_ON_INSERT asks for one marking. Box_MarkInsertDirty normally clears the flag, so a
  // run of insertions climbs the tree once rather than for each box.
  if (mark && (context->flags & LAYOUT_MARK_ON_INSERT)) Box_MarkInsertDirty(context, parent);
  // Without a parent the box stays unlinked but is still returned, so the caller then has to link
  // or free it.
  if (parent) Tree_InsertBefore(Box_TreeOf(context), parent, before, box);
  return box;
}

// Only the low two bits of field 1 are the mode. The placement code treats 2 as a float layer, and
// the stacking lookups accept only 0.
int32_t LayerMode(LayoutContext* context, ArenaHandle layer) { return Box_GetField(context, layer, 1) & 3; }
int32_t LayerZ(LayoutContext* context, ArenaHandle layer) { return Box_GetField(context, layer, 2); }
ArenaHandle LayerElement(LayoutContext* context, ArenaHandle layer) {
  return static_cast<ArenaHandle>(Box_GetField(context, layer, 4));
}

// This is a range test, so the layer kinds must stay consecutive, with BOX_LAYER_POSITIONED the
// lowest and BOX_LAYER_INLINE the highest.
int32_t IsLayerKind(uint32_t kind) { return kind >= BOX_LAYER_POSITIONED && kind <= BOX_LAYER_INLINE; }

// 1 when element a comes after element b in document order.
int32_t ComesAfter(LayoutContext* context, ArenaHandle a, ArenaHandle b) {
  // Any answer other than TREE_POS_AFTER counts as not after, so two layers of the same element do
  // not push each other back.
  return Tree_ComparePosition(Box_TreeOf(context), a, 1, b, 1) == TREE_POS_AFTER;
}

// The layer a wrapper's link or a block's own block layer gives, else 0.
ArenaHandle LayerOfBox(LayoutContext* context, ArenaHandle box) {
  // A wrapper answers with its link even when that is 0. For a block flagged BLOCK_OWN_LAYER the
  // answer can be the root layer, because Box_FindBlockLayer falls back to it when no layer links
  // to the block.
  const uint32_t kind = Box_GetKind(context, box);
  if (kind == BOX_WRAPPER) return Box_As<WrapperBox>(context, box)->layer;
  if (kind == BOX_BLOCK && (Box_As<BlockBox>(context, box)->flags & BLOCK_OWN_LAYER)) {
    return Box_FindBlockLayer(context, box);
  }
  return 0;
}

}  // namespace

// Marks one layer as pending layout for an insertion under parent. Once a positioned layer was
// inserted or the structure changed, it climbs to the nearest positioned layer; otherwise it takes
// the root layer without a climb. The pending flag and context->pendingLayers must change
// together, since the count stands for the flagged layers.
void Box_MarkInsertDirty(LayoutContext* context, ArenaHandle parent) {
  if (context->flags & (LAYOUT_POSITIONED_INSERTED | LAYOUT_STRUCTURE_CHANGED)) {
    ArenaHandle table = 0;
    ArenaHandle layer = 0;
    for (ArenaHandle box = Box_ParentOf(context, parent); box; box = Box_ParentOf(context, box)) {
      const uint32_t kind = Box_GetKind(context, box);
      // Every wrapper passed on the way up loses its layout marks, so that none between the
      // insertion and the layer still claims a finished layout.
      if (kind == BOX_WRAPPER) Box_As<WrapperBox>(context, box)->role &= ~WRAPPER_LAYOUT_MARKS;
      // Each table met overwrites the one before, so the outermost table below the layer remains.
      // With an inner table inside an outer one, the climb sees the inner first and ends with the
      // outer, which is then compared with measureBox.
      if (kind == BOX_TABLE) table = box;
      if (kind == BOX_LAYER_POSITIONED) {
        layer = box;
        break;
      }
    }
    // The climb ran out without a positioned layer, as in a subtree that is not linked yet. There
    // is nothing to mark, but the request counts as handled and the flag is cleared.
    if (!layer) {
      context->flags &= ~LAYOUT_MARK_ON_INSERT;
      return;
    }
    LayerLayoutState* state = &Box_As<PositionedLayerBox>(context, layer)->state;
    // The test keeps pendingLayers right: a layer that is already pending is not counted a second
    // time.
    if (!(state->flags & LAYER_STATE_PENDING)) {
      state->flags |= LAYER_STATE_PENDING;
      context->pendingLayers++;
      // The insertion landed inside the very table the layer's state names as its measureBox, so
      // what was measured there no longer fits and the layer is told to restart afterwards.
      if (table && table == state->measureBox) state->flags |= LAYER_STATE_RESTART_AFTER_MEASURE;
    }
  } else {
    // Both early returns in this branch leave LAYOUT_MARK_ON_INSERT set, so the next insertion
    // makes the check again.
    if (!context->rootLayer) return;
    LayerLayoutState* state = &Box_As<PositionedLayerBox>(context, context->rootLayer)->state;
    if (state->flags & LAYER_STATE_PENDING) return;
    state->flags |= LAYER_STATE_PENDING;
    context->pendingLayers++;
  }
  context->flags &= ~LAYOUT_MARK_ON_INSERT;
}

namespace {
ArenaHandle InsertBlockBox(LayoutContext* context, ArenaHandle parent, ArenaHandle before, int32_t code,
                           uint32_t anonymous) {
  const ArenaHandle block = Link(context, parent, before, Box_NewBlock(context, code, anonymous), 1);
  if (!block) return 0;
  // A line container right before a block takes no more inline content.
  const ArenaHandle previous = Tree_PrevSibling(Box_TreeOf(context), block);
  // The comparison with block itself guards against a lone child being given as its own previous
  // sibling.
  if (previous && previous != block && Box_IsKind(context, previous, BOX_LINE_CONTAINER)) {
    Box_As<LineContainerBox>(context, previous)->flags |= LINES_CLOSED;
  }
  return block;
}

// Sets the structure flag only when a box was really made. The argument is evaluated first, so the
// marking inside Link still sees the flags as they were before this insertion; the flag steers the
// markings after it.
ArenaHandle Structural(LayoutContext* context, ArenaHandle box) {
  if (box) context->flags |= LAYOUT_STRUCTURE_CHANGED;
  return box;
}
}  // namespace

ArenaHandle Box_InsertBlock(LayoutContext* context, ArenaHandle parent, ArenaHandle before, int32_t code) {
  return InsertBlockBox(context, parent, before, code, 0);
}

ArenaHandle Box_InsertAnonymousBlock(LayoutContext* context, ArenaHandle parent, ArenaHandle before, int32_t code) {
  return InsertBlockBox(context, parent, before, code, BOX_ANONYMOUS);
}

ArenaHandle Box_InsertTable(LayoutContext* context, ArenaHandle parent, ArenaHandle before, uint32_t anonymous) {
  return Structural(context, Link(context, parent, before, Box_NewTable(context, anonymous), 1));
}

ArenaHandle Box_InsertCaption(LayoutContext* context, ArenaHandle parent, ArenaHandle before) {
  return Structural(context, Link(context, parent, before, Box_NewCaption(context), 1));
}

// Row groups, rows and columns do not raise LAYOUT_STRUCTURE_CHANGED, while tables, captions and
// cells do through Structural.
ArenaHandle Box_InsertRowGroup(LayoutContext* context, ArenaHandle parent, ArenaHandle before, uint32_t anonymous) {
  return Link(context, parent, before, Box_NewRowGroup(context, anonymous), 1);
}

ArenaHandle Box_InsertRow(LayoutContext* context, ArenaHandle parent, ArenaHandle before, uint32_t anonymous) {
  return Link(context, parent, before, Box_NewRow(context, anonymous), 1);
}

ArenaHandle Box_InsertCell(LayoutContext* context, ArenaHandle parent, ArenaHandle before, uint32_t anonymous) {
  return Structural(context, Link(context, parent, before, Box_NewCell(context, anonymous), 1));
}

// The record may be null: LeavePart passes nullptr when it splits an anonymous column group.
ArenaHandle Box_InsertColumnGroup(LayoutContext* context, ArenaHandle parent, ArenaHandle before,
                                  const ColumnRecord* record, uint32_t anonymous) {
  return Link(context, parent, before, Box_NewColumnGroup(context, record, anonymous), 1);
}

ArenaHandle Box_InsertColumn(LayoutContext* context, ArenaHandle parent, ArenaHandle before, const ColumnRecord* record) {
  return Link(context, parent, before, Box_NewColumn(context, record), 1);
}

ArenaHandle Box_InsertLineContainer(LayoutContext* context, ArenaHandle parent, ArenaHandle before) {
  const ArenaHandle lines = Box_NewLineList(context);
  if (!lines) return 0;
  const ArenaHandle container = Link(context, parent, before, Box_NewLineContainer(context, lines), 1);
  // Put before a block, as a rebuild does, it takes no more inline content at its end, as if the
  // block had followed it (content placed before the block still joins it).
  if (container && Box_IsKind(context, before, BOX_BLOCK)) Box_As<LineContainerBox>(context, container)->flags |= LINES_CLOSED;
  return container;
}

ArenaHandle Box_InsertLineBreak(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                                int32_t clear) {
  return Link(context, parent, before, Box_NewLineBreak(context, flow, clear), 1);
}

ArenaHandle Box_InsertInlineStart(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow) {
  return Link(context, parent, before, Box_NewInlineStart(context, flow), 1);
}

// Pairs the new end mark with its start mark. The start is found through the flow's inlineBox, so
// it must have been inserted and recorded there first; if inlineBox is anything else, word6 is not
// written and the start does not know its end.
ArenaHandle Box_InsertInlineEnd(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow) {
  const ArenaHandle end = Link(context, parent, before, Box_NewInlineEnd(context, flow), 1);
  if (!end) return 0;
  const FlowBox* flowBox = Box_As<FlowBox>(context, flow);
  const ArenaHandle start = flowBox ? flowBox->inlineBox : 0;
  if (Box_IsKind(context, start, BOX_INLINE_START)) Box_As<InlineMarkBox>(context, start)->word6 = static_cast<int32_t>(end);
  return end;
}

ArenaHandle Box_InsertInlineBlockAnchor(LayoutContext* context, ArenaHandle parent, ArenaHandle before) {
  return Link(context, parent, before, Box_NewInlineBlockAnchor(context), 1);
}

// Passes 0 for mark, so adding a list marker does not use up a waiting LAYOUT_MARK_ON_INSERT
// request.
ArenaHandle Box_InsertListMarker(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                                 int32_t ordinal, ArenaHandle imageItem) {
  return Link(context, parent, before, Box_NewListMarker(context, flow, ordinal, imageItem), 0);
}

ArenaHandle Box_InsertImage(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                            ArenaHandle item) {
  return Link(context, parent, before, Box_NewImage(context, flow, item), 1);
}

ArenaHandle Box_InsertCanvas(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                             ArenaHandle item) {
  return Link(context, parent, before, Box_NewCanvas(context, flow, item), 1);
}

ArenaHandle Box_InsertFloatAnchor(LayoutContext* context, ArenaHandle parent, ArenaHandle before, int32_t side) {
  return Link(context, parent, before, Box_NewFloatAnchor(context, side), 1);
}

ArenaHandle Box_InsertPositionedAnchor(LayoutContext* context, ArenaHandle parent, ArenaHandle before) {
  return Link(context, parent, before, Box_NewPositionedAnchor(context), 1);
}

namespace {
// Links the box without marking a layer, then ties it to the scroll or marquee box around it. The
// search starts at the parent, not at the new box, and gives 0 while the context has no first
// scroll box.
ArenaHandle InsertScrollKind(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle box) {
  if (!Link(context, parent, before, box, 0)) return 0;
  Box_LinkScrollBox(context, Box_FindAnchorBox(context, parent), box);
  return box;
}
}  // namespace

ArenaHandle Box_InsertMarquee(LayoutContext* context, ArenaHandle parent, ArenaHandle before) {
  // A marquee counts as a structure change; a plain scroll box, inserted below, does not.
  return Structural(context, InsertScrollKind(context, parent, before, Box_NewMarquee(context)));
}

ArenaHandle Box_InsertScroll(LayoutContext* context, ArenaHandle parent, ArenaHandle before) {
  return InsertScrollKind(context, parent, before, Box_NewScroll(context));
}

namespace {
// The flow takes its layer from field 8 of the parent at the moment of insertion. Without a parent
// it is returned unlinked and its layer is not set here.
ArenaHandle InsertFlowBox(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow) {
  if (!flow || !parent) return flow;
  Tree_InsertBefore(Box_TreeOf(context), parent, before, flow);
  Box_As<FlowBox>(context, flow)->layer = static_cast<ArenaHandle>(Box_GetField(context, parent, 8));
  return flow;
}
}  // namespace

ArenaHandle Box_InsertFlow(LayoutContext* context, ArenaHandle parent, ArenaHandle before) {
  return InsertFlowBox(context, parent, before, Box_NewFlow(context));
}

ArenaHandle Box_InsertFlowAlt(LayoutContext* context, ArenaHandle parent, ArenaHandle before) {
  return InsertFlowBox(context, parent, before, Box_NewRelativeFlow(context));
}

namespace {
// A band list with its one band and a wrapper over it, unlinked; 0 when any allocation fails.
ArenaHandle NewTrio(LayoutContext* context, uint32_t anonymous, int32_t role) {
  // The band list comes first because the wrapper is created with its handle.
  const ArenaHandle bands = Box_NewBandList(context);
  if (!bands) return 0;
  const ArenaHandle band = Box_NewBand(context);
  // No wrapper is tried when the band failed, so the single test below covers both failures.
  const ArenaHandle wrapper = band ? Box_NewWrapper(context, bands, anonymous, role) : 0;
  if (!wrapper) {
    // Nothing half-made stays behind unreachable.
    if (band) Tree_FreeSubtree(Box_TreeOf(context), band);
    Tree_FreeSubtree(Box_TreeOf(context), bands);
    return 0;
  }
  // The band joins its list only after every allocation succeeded. Until then the two are separate
  // trees, which is why the failure path above frees them one by one.
  Tree_InsertBefore(Box_TreeOf(context), bands, 0, band);
  return wrapper;
}
}  // namespace

// Adds a wrapper with its band list and band to parent. Under a positioned or float layer the link
// is made in both directions: the wrapper names the layer, which LayerOfBox and
// Box_FindContainingLayer read, and the layer's field 6 names the wrapper. Under any other parent
// the wrapper's layer is not set here.
ArenaHandle Box_InsertPositionTrio(LayoutContext* context, ArenaHandle parent, int32_t role) {
  const ArenaHandle wrapper = NewTrio(context, 0, role);
  if (!wrapper) return 0;
  if (parent) Tree_InsertBefore(Box_TreeOf(context), parent, 0, wrapper);
  const uint32_t kind = Box_GetKind(context, parent);
  if (parent && (kind == BOX_LAYER_POSITIONED || kind == BOX_LAYER_FLOAT)) {
    Box_As<WrapperBox>(context, wrapper)->layer = parent;
    Box_SetField(context, parent, 6, static_cast<int32_t>(wrapper));
  }
  return wrapper;
}

ArenaHandle Box_InsertAnonymousCellWrapper(LayoutContext* context, ArenaHandle parent) {
  const ArenaHandle wrapper = NewTrio(context, BOX_ANONYMOUS, WRAPPER_OWN_CONTEXT | WRAPPER_CELL);
  if (wrapper && parent) Tree_InsertBefore(Box_TreeOf(context), parent, 0, wrapper);
  return wrapper;
}

// Raises LAYOUT_STRUCTURE_CHANGED but, unlike Box_InsertPositionTrio, links no layer to the
// wrapper, even when the parent is one.
ArenaHandle Box_InsertWrapperBefore(LayoutContext* context, ArenaHandle parent, ArenaHandle before, int32_t role) {
  const ArenaHandle wrapper = NewTrio(context, 0, role);
  if (!wrapper) return 0;
  if (parent) Tree_InsertBefore(Box_TreeOf(context), parent, before, wrapper);
  context->flags |= LAYOUT_STRUCTURE_CHANGED;
  return wrapper;
}

// Keeps the children of a layer in painting order: negative z-indexes ascending, the wrapper,
// z-index 0, then positive ones ascending. Equal z-indexes follow document order. With appendEqual
// the caller vouches that the new layer belongs after its equals, and the position comparisons are
// skipped.
void Box_InsertLayer(LayoutContext* context, ArenaHandle parentLayer, ArenaHandle layer, int32_t zIndex, int32_t mode,
                     ArenaHandle element, int32_t appendEqual) {
  Tree* tree = Box_TreeOf(context);
  context->layerChanges++;  // the layers' order changes: a dirty-layer search's count is stale
  // Searches from the end for the last child that must stay in front of the new layer. With
  // z-indexes 0, 2, 5 after the wrapper, a new 2 passes 5 and, with appendEqual, stops at the old
  // 2 and goes behind it. If its element comes earlier in the document it passes that 2 as well,
  // stops at 0 and lands before the old 2.
  if (zIndex > 0) {
    ArenaHandle stop = 0;
    const ArenaHandle first = Box_FirstChildOf(context, parentLayer);
    // The backward loop ends by comparing with the first child; it does not count on
    // Tree_PrevSibling giving 0 there.
    for (ArenaHandle child = first ? Tree_LastChild(tree, parentLayer) : 0; child;
         child = child == first ? 0 : Tree_PrevSibling(tree, child)) {
      // The wrapper has to be tested before LayerZ is read, since it is not a layer and its field
      // 2 is no z-index. It also bounds the search: a positive layer never goes in front of it.
      if (Box_IsKind(context, child, BOX_WRAPPER)) {
        stop = child;
        break;
      }
      const int32_t z = LayerZ(context, child);
      if (z < zIndex || (z == zIndex && (appendEqual || ComesAfter(context, element, LayerElement(context, child))))) {
        stop = child;
        break;
      }
    }
    Tree_InsertAfter(tree, parentLayer, stop, layer);
    return;
  }
  // Searches from the front for the first child that must come after the new layer. Among -3, -1
  // and the wrapper, a new -2 passes -3 and goes before -1. A new -1 with appendEqual passes the
  // old -1 and goes right before the wrapper.
  if (zIndex < 0) {
    ArenaHandle stop = 0;
    for (ArenaHandle child = Box_FirstChildOf(context, parentLayer); child; child = Box_NextOf(context, child)) {
      if (Box_IsKind(context, child, BOX_WRAPPER)) {
        stop = child;
        break;
      }
      const int32_t z = LayerZ(context, child);
      if (z > zIndex || (z == zIndex && !appendEqual && ComesAfter(context, LayerElement(context, child), element))) {
        stop = child;
        break;
      }
    }
    Tree_InsertBefore(tree, parentLayer, stop, layer);
    return;
  }
  const int32_t floatMode = (mode & 3) == 2;
  if (floatMode && appendEqual) {
    // After the wrapper come the float layers of z-index 0, then its other layers, then the positive
    // ones: a float layer appended goes behind the last float layer (or the wrapper, or the last
    // negative layer), found from the end so that a page of floats does not pass all of them again.
    ArenaHandle after = 0;
    const ArenaHandle first = Box_FirstChildOf(context, parentLayer);
    for (ArenaHandle scan = first ? Tree_LastChild(tree, parentLayer) : 0; scan;
         scan = scan == first ? 0 : Tree_PrevSibling(tree, scan)) {
      // The wrapper is given -1 so that it stops the search like a negative layer. With wrapper,
      // float 0, positioned 0 and 3, the scan passes 3 and the positioned layer and stops at the
      // float.
      const int32_t z = Box_IsKind(context, scan, BOX_WRAPPER) ? -1 : LayerZ(context, scan);
      if (z < 0 || (z == 0 && LayerMode(context, scan) == 2)) {
        after = scan;
        break;
      }
    }
    Tree_InsertAfter(tree, parentLayer, after, layer);
    return;
  }
  // z-index 0: after the negative layers and the wrapper.
  ArenaHandle child = Box_FirstChildOf(context, parentLayer);
  // Finds where the z-index 0 group starts: just after the wrapper, or at the first layer that is
  // not negative if that comes sooner. When there are only negative layers, child ends as 0.
  for (ArenaHandle scan = child; scan; scan = Box_NextOf(context, scan)) {
    if (Box_IsKind(context, scan, BOX_WRAPPER)) {
      child = Box_NextOf(context, scan);
      break;
    }
    if (LayerZ(context, scan) >= 0) {
      child = scan;
      break;
    }
    child = Box_NextOf(context, scan);
  }
  for (; child; child = Box_NextOf(context, child)) {
    // A wrapper can still turn up here when the loop above stopped at a layer in front of it.
    if (Box_IsKind(context, child, BOX_WRAPPER)) continue;
    const int32_t z = LayerZ(context, child);
    const int32_t childMode = LayerMode(context, child);
    if (z > 0) break;
    // A float layer gets here only with appendEqual off. It stays among the float layers, which
    // lead the group, and stops at the first layer of another mode or at a float whose element
    // comes later in the document.
    if (floatMode) {
      if (childMode != 2) break;
      if (!appendEqual && ComesAfter(context, LayerElement(context, child), element)) break;
    } else if (!appendEqual && childMode != 2 && ComesAfter(context, LayerElement(context, child), element)) {
      break;
    }
  }
  Tree_InsertBefore(tree, parentLayer, child, layer);
}

namespace {
// Lets the layer constructors be nested in the call: a failed one gives 0 and places nothing, and
// without a parent layer the new layer is returned unlinked.
ArenaHandle PlaceLayer(LayoutContext* context, ArenaHandle parentLayer, ArenaHandle layer, int32_t zIndex, int32_t mode,
                       ArenaHandle element, int32_t appendEqual) {
  if (layer && parentLayer) Box_InsertLayer(context, parentLayer, layer, zIndex, mode, element, appendEqual);
  return layer;
}
}  // namespace

ArenaHandle Box_InsertPositionedLayer(LayoutContext* context, ArenaHandle parentLayer, int32_t zIndex, int32_t mode,
                                      int32_t opacity, ArenaHandle element, int32_t appendEqual) {
  const ArenaHandle layer = Box_NewPositionedLayer(context, mode, zIndex, opacity, element);
  if (!layer) return 0;
  // From here on Box_MarkInsertDirty looks for the nearest positioned layer instead of marking the
  // root layer. The float, block and inline layer functions below do not set this flag.
  context->flags |= LAYOUT_POSITIONED_INSERTED;
  return PlaceLayer(context, parentLayer, layer, zIndex, mode, element, appendEqual);
}

ArenaHandle Box_InsertFloatLayer(LayoutContext* context, ArenaHandle parentLayer, int32_t zIndex, int32_t mode,
                                 int32_t opacity, ArenaHandle element, int32_t appendEqual) {
  return PlaceLayer(context, parentLayer, Box_NewFloatLayer(context, mode, zIndex, opacity, element), zIndex, mode,
                    element, appendEqual);
}

ArenaHandle Box_InsertBlockLayer(LayoutContext* context, ArenaHandle parentLayer, int32_t zIndex, int32_t mode,
                                 int32_t opacity, ArenaHandle element, int32_t appendEqual, ArenaHandle block) {
  return PlaceLayer(context, parentLayer, Box_NewBlockLayer(context, mode, zIndex, opacity, element, block), zIndex,
                    mode, element, appendEqual);
}

ArenaHandle Box_InsertInlineLayer(LayoutContext* context, ArenaHandle parentLayer, int32_t zIndex, int32_t mode,
                                  int32_t opacity, ArenaHandle element, int32_t appendEqual, ArenaHandle lineParent,
                                  ArenaHandle flow) {
  return PlaceLayer(context, parentLayer,
                    Box_NewInlineLayer(context, mode, zIndex, opacity, element, lineParent, flow), zIndex, mode,
                    element, appendEqual);
}

// Element nodes.

namespace {
// Replaces the node's style references with the given ones (0 keeps the current one).
int32_t Restyle(LayoutContext* context, ArenaHandle node, ArenaHandle specified, ArenaHandle computed) {
  // Nothing to replace counts as success, and so it needs no style store; a real replacement
  // without one fails.
  if (!specified && !computed) return 1;
  if (!context->styles) return 0;
  MemHandle page = nullptr;
  auto* record = static_cast<uint8_t*>(Arena_LockRecord(Box_TreeOf(context), node, &page));
  // The element's data starts behind the record prefix, whose size is kept in context->boxes.
  auto* payload = reinterpret_cast<ElementNodeBox*>(record + context->boxes.prefixSize);
  int32_t ok = 1;
  // The results are gathered in ok instead of returning early, so that the page locked above is
  // unlocked on every way out.
  if (specified) ok = Sty_AssignRecord(&payload->specified, &specified, context->styles);
  if (ok && computed) ok = Sty_AssignRecord(&payload->computed, &computed, context->styles);
  if (page) Mem_Unlock(page);
  return ok;
}

int32_t LinkNode(LayoutContext* context, ArenaHandle parentNode, ArenaHandle beforeNode, ArenaHandle node) {
  if (!parentNode) return 1;
  // A node that already has a place is moved by this call, so a reused node ends up at the new
  // position.
  Tree_InsertBefore(Box_TreeOf(context), parentNode, beforeNode, node);
  return 1;
}
}  // namespace

// The slot decides between creating and updating: a filled one has its styles replaced, an empty
// one gets a new node. It is written only after the node exists, so after a failed allocation it
// is still 0 and the call can be repeated.
int32_t Box_AddElementNode(LayoutContext* context, ArenaHandle parentNode, ArenaHandle beforeNode,
                           ArenaHandle specified, ArenaHandle computed, int32_t replaced, ArenaHandle* slot) {
  if (*slot) {
    if (!Restyle(context, *slot, specified, computed)) return 0;
  } else {
    const ArenaHandle node = Box_NewElementNode(context, specified, computed);
    if (!node) return 0;
    *slot = node;
  }
  Box_SetReplacedFlag(context, *slot, replaced);
  return LinkNode(context, parentNode, beforeNode, *slot);
}

// The pseudo value is used only when the node is created; a node already in the slot keeps the one
// it was made with.
int32_t Box_AddGeneratedNode(LayoutContext* context, ArenaHandle parentNode, ArenaHandle beforeNode,
                             ArenaHandle specified, ArenaHandle computed, int32_t pseudo, ArenaHandle* slot) {
  if (*slot) {
    if (!Restyle(context, *slot, specified, computed)) return 0;
  } else {
    const ArenaHandle node = Box_NewGeneratedNode(context, specified, computed, pseudo);
    if (!node) return 0;
    *slot = node;
  }
  return LinkNode(context, parentNode, beforeNode, *slot);
}

int32_t Box_AddTextNode(LayoutContext* context, ArenaHandle parentNode, ArenaHandle beforeNode, ArenaHandle* slot) {
  if (!*slot) {
    const ArenaHandle node = Box_NewTextNode(context);
    if (!node) return 0;
    *slot = node;
  }
  return LinkNode(context, parentNode, beforeNode, *slot);
}

// Uses context->rootElement as the slot, so a second call restyles the existing root node. No
// computed style is passed; Box_AddRootElement has it worked out afterwards.
int32_t Box_AddRootElementNode(LayoutContext* context, ArenaHandle specified) {
  return Box_AddElementNode(context, context->boxes.root, 0, specified, 0, 0, &context->rootElement);
}

// Ties an element node to its boxes in both directions: the node names the principal block, the
// block names node and flow, and the flow names the node. Each part is skipped when its payload is
// null. The format kind is kept in eight bits.
void Box_BindElement(LayoutContext* context, ArenaHandle node, int32_t formatKind, ArenaHandle block, ArenaHandle flow) {
  if (ElementNodeBox* payload = Box_As<ElementNodeBox>(context, node)) {
    payload->formatKind = static_cast<uint8_t>(formatKind);
    payload->principalBox = block;
  }
  if (BlockBox* payload = Box_As<BlockBox>(context, block)) {
    payload->element = node;
    payload->flow = flow;
  }
  if (FlowBox* payload = Box_As<FlowBox>(context, flow)) payload->element = node;
}

// For boxes bound without a flow: the back link to the node goes into the box's field 1, whatever
// its kind.
void Box_BindElementSimple(LayoutContext* context, ArenaHandle node, int32_t formatKind, ArenaHandle box) {
  if (ElementNodeBox* payload = Box_As<ElementNodeBox>(context, node)) {
    payload->formatKind = static_cast<uint8_t>(formatKind);
    payload->principalBox = box;
  }
  Box_SetField(context, box, 1, static_cast<int32_t>(node));
}

// Lookups.

ArenaHandle Box_GetPrincipalBox(LayoutContext* context, ArenaHandle node) {
  // Turns the box recorded in the node into the one callers want, by format kind, since for many
  // kinds the recorded box sits inside or beside it. Kinds in none of the ranges get the recorded
  // box itself: 20 and 21, for instance, fall between the tests for 19 and 22.
  const ElementNodeBox* payload = Box_As<ElementNodeBox>(context, node);
  if (!payload) return 0;
  const ArenaHandle box = payload->principalBox;
  const int32_t kind = payload->formatKind;
  if (!box) return 0;
  if ((kind >= 7 && kind <= 14) || (kind >= 25 && kind <= 40)) return static_cast<ArenaHandle>(Box_GetField(context, box, 7));
  if (kind >= 15 && kind <= 18) return Tree_LastChild(Box_TreeOf(context), box);
  if (kind == 19 || kind == 22) return Box_ParentOf(context, Box_ParentOf(context, box));
  if (kind >= 41 && kind <= 48) return Box_ParentOf(context, Box_ParentOf(context, Box_ParentOf(context, box)));
  return box;
}

// Gives the replaced box that is the block's own content: from the block to its element node, to
// the node's principal box, and through the flow when that box is one. Any step of the wrong kind
// ends with 0.
ArenaHandle Box_OwnReplacedBox(LayoutContext* c, ArenaHandle block, bool* positioned) {
  // Cleared before the first return, so the caller's flag is defined even when the answer is 0.
  if (positioned) *positioned = false;
  if (!Box_IsKind(c, block, BOX_BLOCK)) return 0;
  const ArenaHandle node = Box_As<BlockBox>(c, block)->element;
  if (!Box_IsKind(c, node, BOX_ELEMENT)) return 0;
  ArenaHandle box = Box_As<ElementNodeBox>(c, node)->principalBox;
  if (Box_IsKind(c, box, BOX_FLOW)) box = Box_As<FlowBox>(c, box)->inlineBox;
  const uint32_t kind = box ? Box_GetKind(c, box) : 0;
  // Image to plugin is tested as a range, so those kinds must stay consecutive; the embedded frame
  // lies outside it and is tested by itself.
  if (kind != BOX_EMBEDDED_FRAME && (kind < BOX_IMAGE || kind > BOX_PLUGIN)) return 0;
  // The nearest block above the replaced box must be this one. A box that sits in another block,
  // nested or elsewhere, is not this block's own.
  if (Box_FindAncestorOfKind(c, box, BOX_BLOCK) != block) return 0;
  if (positioned) {
    const ArenaHandle wrapper = Box_ParentOf(c, block);
    const int32_t role = Box_IsKind(c, wrapper, BOX_WRAPPER) ? Box_As<WrapperBox>(c, wrapper)->role & WRAPPER_ROLE_MASK : 0;
    *positioned = role == WRAPPER_ABSOLUTE || role == WRAPPER_FIXED;
  }
  return box;
}

// Starts at the parent, so a box of the wanted kind never finds itself.
ArenaHandle Box_FindAncestorOfKind(LayoutContext* context, ArenaHandle box, uint32_t kind) {
  return box ? Box_FindSelfOrAncestorOfKind(context, Box_ParentOf(context, box), kind) : 0;
}

ArenaHandle Box_FindSelfOrAncestorOfKind(LayoutContext* context, ArenaHandle box, uint32_t kind) {
  for (; box; box = Box_ParentOf(context, box)) {
    if (Box_IsKind(context, box, kind)) return box;
  }
  return 0;
}

// Finds the layer that links to the block by walking the layer tree from the root layer, so each
// call can cost a pass over all layers. If none links to it the root layer is returned, and 0
// comes back only when there is no root layer; a non-zero answer is therefore no proof that the
// block has its own.
ArenaHandle Box_FindBlockLayer(LayoutContext* context, ArenaHandle block) {
  const ArenaHandle root = context->rootLayer;
  if (!root) return 0;
  TreeWalker walker;
  Tree_WalkBegin(&walker, root, 1);
  ArenaHandle node = 0;
  int32_t phase = 0;
  for (;;) {
    Tree_WalkNext(&walker, Box_TreeOf(context), &node, &phase);
    if (Tree_WalkAtEnd(&walker, root, 0)) break;
    // Handling a single phase tests each node once, although the walk may report it again when
    // leaving.
    if (phase != 1) continue;
    const uint32_t kind = Box_GetKind(context, node);
    if (kind == BOX_LAYER_BLOCK && Box_As<LayerBox>(context, node)->link == block) return node;
    // Only layers of kinds 3, 4 and 6 are entered.
    if (kind != BOX_LAYER_POSITIONED && kind != BOX_LAYER_FLOAT && kind != BOX_LAYER_INLINE) {
      Tree_WalkBeginLeaving(&walker, node);
    }
  }
  return root;
}

// The search begins above the given box: a wrapper or block passed in does not answer with its own
// layer.
ArenaHandle Box_FindContainingLayer(LayoutContext* context, ArenaHandle box) {
  ArenaHandle start = box;
  if (Box_IsKind(context, box, BOX_FLOW)) {
    // A flow is first looked up in the flow tree, where the nearest enclosing flow with variant
    // bit 2 gives the layer, even if a wrapper in the box tree has one as well.
    for (ArenaHandle up = Box_ParentOf(context, box); up; up = Box_ParentOf(context, up)) {
      if (Box_IsKind(context, up, BOX_FLOW) && (Box_GetKindVariant(context, up) & 2)) {
        return Box_As<FlowBox>(context, up)->layer;
      }
    }
    // No such flow was found, so the search moves over to the box tree, starting from the flow's
    // inline box.
    start = Box_As<FlowBox>(context, box)->inlineBox;
  }
  for (ArenaHandle up = Box_ParentOf(context, start); up; up = Box_ParentOf(context, up)) {
    if (Box_IsKind(context, up, BOX_WRAPPER) && Box_As<WrapperBox>(context, up)->layer) {
      return Box_As<WrapperBox>(context, up)->layer;
    }
    if (Box_IsKind(context, up, BOX_BLOCK) && (Box_As<BlockBox>(context, up)->flags & BLOCK_OWN_LAYER)) {
      return Box_FindBlockLayer(context, up);
    }
  }
  return 0;
}

ArenaHandle Box_FindStackingLayer(LayoutContext* context, ArenaHandle box) {
  for (ArenaHandle layer = Box_FindContainingLayer(context, box); layer; layer = Box_ParentOf(context, layer)) {
    // Layers with a mode other than 0 are passed over, as are parents that are not layers; the
    // kind is tested first because only a layer has a mode in field 1.
    if (IsLayerKind(Box_GetKind(context, layer)) && LayerMode(context, layer) == 0) return layer;
  }
  return 0;
}

ArenaHandle Box_FindPositionedContainer(LayoutContext* context, ArenaHandle insertionParent,
                                        ArenaHandle* containingBlock) {
  ArenaHandle layer = 0;
  ArenaHandle block = 0;
  // One climb looks for two independent things, the nearest layer and the nearest positioned
  // block, and ends early only when both are found. Either may turn up first.
  for (ArenaHandle up = Box_ParentOf(context, insertionParent); up && !(layer && block); up = Box_ParentOf(context, up)) {
    if (!layer) layer = LayerOfBox(context, up);
    if (!block) {
      const uint32_t kind = Box_GetKind(context, up);
      if (kind == BOX_WRAPPER) {
        const int32_t role = Box_As<WrapperBox>(context, up)->role & WRAPPER_ROLE_MASK;
        // For an absolute or fixed wrapper the containing block is its first child, not the
        // wrapper itself.
        if (role == WRAPPER_ABSOLUTE || role == WRAPPER_FIXED) block = Box_FirstChildOf(context, up);
      } else if (kind == BOX_BLOCK && (Box_As<BlockBox>(context, up)->flags & BLOCK_RELATIVE)) {
        block = up;
      }
    }
  }
  // The block is reported even though there is no layer, so the caller must test the two results
  // separately.
  if (!layer) {
    *containingBlock = block;
    return 0;
  }
  ArenaHandle answer = 0;
  // The answer is the first layer of mode 0, but the climb goes on to a positioned layer of mode
  // 0, which supplies the block if none was found. From a float layer of mode 2 inside a block
  // layer of mode 0, the float is passed, the block layer is the answer, and the positioned layer
  // above gives the fallback block.
  for (ArenaHandle up = layer; up; up = Box_ParentOf(context, up)) {
    const uint32_t kind = Box_GetKind(context, up);
    if (!IsLayerKind(kind) || LayerMode(context, up) != 0) continue;
    if (!answer) answer = up;
    if (kind == BOX_LAYER_POSITIONED) {
      if (!block) block = Box_FirstChildOf(context, Box_As<PositionedLayerBox>(context, up)->wrapper);
      break;
    }
  }
  *containingBlock = block;
  return answer;
}

// Finds the scroll or marquee box that a box moves with. It follows containing blocks, not just
// tree parents, since positioned content belongs to its containing block and may skip scroll boxes
// that lie between.
ArenaHandle Box_FindAnchorBox(LayoutContext* context, ArenaHandle box) {
  if (!context->firstScrollBox) return 0;
  while (box) {
    const uint32_t kind = Box_GetKind(context, box);
    if (kind == BOX_LAYER_POSITIONED) return 0;
    if (kind == BOX_MARQUEE || kind == BOX_SCROLL) return box;
    if (kind == BOX_WRAPPER) {
      const WrapperBox* wrapper = Box_As<WrapperBox>(context, box);
      const int32_t role = wrapper->role & WRAPPER_ROLE_MASK;
      if (role == WRAPPER_FIXED) {
        // Fixed content is not held by the scroll boxes around it, so the search jumps to the root
        // layer. As Box_AddRootElement makes that a positioned layer, the next round ends with 0.
        box = context->rootLayer;
        continue;
      }
      const ArenaHandle block = wrapper->containingBlock;
      if (block) {
        // Either of the bits 16 and 32 in the block's field 1 is enough; the block's last child is
        // then the answer, without a further climb.
        if (role == WRAPPER_ABSOLUTE && (Box_GetField(context, block, 1) & 48)) return Tree_LastChild(Box_TreeOf(context), block);
        box = block;
        continue;
      }
    }
    box = Box_ParentOf(context, box);
  }
  return 0;
}

ArenaHandle Box_GetBlockElementNode(LayoutContext* context, ArenaHandle box) {
  for (; box; box = Box_ParentOf(context, box)) {
    // Anonymous blocks are passed over, so content in one is credited to the nearest block made
    // for an element.
    if (Box_IsKind(context, box, BOX_BLOCK) && !Box_IsAnonymous(context, box)) return Box_As<BlockBox>(context, box)->element;
  }
  return 0;
}

ArenaHandle Box_FindBlockParentNode(LayoutContext* context, ArenaHandle node) {
  for (ArenaHandle up = Box_ParentOf(context, node); up; up = Box_ParentOf(context, up)) {
    if (Box_IsKind(context, up, BOX_ELEMENT) && Box_GetBoundBoxKind(context, up) == BOX_BLOCK) return up;
  }
  return 0;
}

// Finds where content of an element node belongs: the answer is the box that takes block content,
// and *flow the flow that takes inline content. It climbs element nodes, not boxes, and reads the
// principal box of each.
ArenaHandle Box_FindContainers(LayoutContext* context, ArenaHandle node, ArenaHandle* flow) {
  ArenaHandle foundFlow = 0;
  ArenaHandle answer = 0;
  ArenaHandle stopped = node;
  for (ArenaHandle up = node; up && Box_IsKind(context, up, BOX_ELEMENT); up = Box_ParentOf(context, up)) {
    stopped = up;
    const ArenaHandle box = Box_As<ElementNodeBox>(context, up)->principalBox;
    // An element without a box ends this climb with answer 0; the flow is still looked for above
    // it.
    if (!box) break;
    const uint32_t kind = Box_GetKind(context, box);
    if (kind == BOX_BLOCK) {
      const BlockBox* block = Box_As<BlockBox>(context, box);
      // The mask 0x3C0 picks bits 6 to 9 of the code, and 384 is the value 6 there (6 * 64). For
      // such a block the content goes into its last child, not the block itself.
      answer = (block->code & 0x3C0) == 384 ? Tree_LastChild(Box_TreeOf(context), box) : box;
      if (!foundFlow) foundFlow = block->flow;
      break;
    }
    if (kind == BOX_FLOW) {
      // Only the innermost flow is kept. The climb goes on, because an inline element still needs
      // the block around it as the answer.
      if (!foundFlow) foundFlow = box;
      continue;
    }
    if (kind == BOX_LINE_BREAK) continue;
    // Table parts are containers themselves but have no flow, so the second climb has to find one.
    // Any other kind ends the climb with no answer.
    if (kind == BOX_ROW_GROUP || kind == BOX_ROW || kind == BOX_COLUMN_GROUP || kind == BOX_COLUMN) answer = box;
    break;
  }
  // Starts above the node where the first climb stopped, and runs only if the caller asked for a
  // flow and none was found. The nearest block or inline ancestor supplies it.
  if (flow && !foundFlow) {
    for (ArenaHandle up = Box_ParentOf(context, stopped); up && Box_IsKind(context, up, BOX_ELEMENT);
         up = Box_ParentOf(context, up)) {
      const ArenaHandle box = Box_As<ElementNodeBox>(context, up)->principalBox;
      if (Box_IsKind(context, box, BOX_BLOCK)) {
        foundFlow = Box_As<BlockBox>(context, box)->flow;
        break;
      }
      if (Box_IsKind(context, box, BOX_FLOW)) {
        foundFlow = box;
        break;
      }
    }
  }
  if (flow) *flow = foundFlow;
  return answer;
}

// With BLOCK_HAS_MARKER set, the first child of the block's flow is the marker's flow, and its
// field 7 gives the marker box. Inserting another flow ahead of it would break this lookup.
// *markerFlow is cleared first, so it is defined on every return.
ArenaHandle Box_GetListMarker(LayoutContext* context, ArenaHandle block, ArenaHandle* markerFlow) {
  if (markerFlow) *markerFlow = 0;
  const BlockBox* payload = Box_IsKind(context, block, BOX_BLOCK) ? Box_As<BlockBox>(context, block) : nullptr;
  if (!payload || !(payload->flags & BLOCK_HAS_MARKER)) return 0;
  const ArenaHandle first = Box_FirstChildOf(context, payload->flow);
  if (!first) return 0;
  if (markerFlow) *markerFlow = first;
  return static_cast<ArenaHandle>(Box_GetField(context, first, 7));
}

int32_t Box_HasAncestorOfKindBelow(LayoutContext* context, ArenaHandle stop, ArenaHandle box, uint32_t kind) {
  for (ArenaHandle up = Box_ParentOf(context, box); up; up = Box_ParentOf(context, up)) {
    // The kind is tested before stop is compared, so stop itself counts as a possible match; box
    // does not.
    if (Box_IsKind(context, up, kind)) return 1;
    if (up == stop) return 0;
  }
  return 0;
}

// Lifts a and b until they are siblings and returns the one on a's side. depthDifference is the
// depth of b minus that of a, and a wrong value would let the two climb past each other's level.
ArenaHandle Box_ChildBelowCommonAncestor(LayoutContext* context, ArenaHandle a, ArenaHandle b, int32_t depthDifference,
                                         int32_t* levels) {
  int32_t climbed = 0;
  for (; depthDifference > 0 && b; --depthDifference) b = Box_ParentOf(context, b);
  for (; depthDifference < 0 && a; ++depthDifference, ++climbed) a = Box_ParentOf(context, a);
  while (a && b && Box_ParentOf(context, a) != Box_ParentOf(context, b)) {
    a = Box_ParentOf(context, a);
    b = Box_ParentOf(context, b);
    ++climbed;
  }
  // Steps made by a, less one. With a at depth 5 and b at depth 3 the difference is -2: a climbs
  // twice, then once more with b if their parents differ, which makes 3 steps and a level count of
  // 2. For boxes that are siblings from the start it is -1.
  if (levels) *levels = climbed - 1;
  return a;
}

// Splitting.

void Box_MoveChildren(LayoutContext* context, ArenaHandle from, ArenaHandle stop, ArenaHandle newParent,
                      ArenaHandle before) {
  // Moves the children in front of stop; a stop of 0 moves them all. Putting each one before the
  // same box keeps their order.
  for (ArenaHandle child = Box_FirstChildOf(context, from); child && child != stop;) {
    // The next child is fetched before the move, because afterwards child has siblings in its new
    // parent.
    const ArenaHandle next = Box_NextOf(context, child);
    Tree_InsertBefore(Box_TreeOf(context), newParent, before, child);
    child = next;
  }
}

namespace {
// Finds the place beside an anonymous table part for content that does not belong in it. If boxes
// precede the position, they move to a new anonymous part in front: with children a, b, c and
// position c, the new part holds a and b, the old one keeps c, and the content goes between the
// two.
int32_t LeavePart(LayoutContext* context, ArenaHandle part, int32_t boxesPrecede, ArenaHandle position,
                  ArenaHandle* parent, ArenaHandle* after, ArenaHandle* before) {
  const ArenaHandle up = Box_ParentOf(context, part);
  if (boxesPrecede) {
    ArenaHandle split = 0;
    switch (Box_GetKind(context, part)) {
      case BOX_ROW_GROUP: split = Box_InsertRowGroup(context, up, part, BOX_ANONYMOUS); break;
      case BOX_ROW: split = Box_InsertRow(context, up, part, BOX_ANONYMOUS); break;
      default: split = Box_InsertColumnGroup(context, up, part, nullptr, BOX_ANONYMOUS); break;
    }
    if (!split) return 0;
    Box_MoveChildren(context, part, position, split, 0);
    *after = split;
  } else {
    const ArenaHandle previous = Tree_PrevSibling(Box_TreeOf(context), part);
    *after = Box_FirstChildOf(context, up) == part ? 0 : previous;
  }
  *parent = up;
  *before = part;
  return 1;
}
}  // namespace

int32_t Box_LeaveAnonymousRowGroup(LayoutContext* context, ArenaHandle part, int32_t boxesPrecede, ArenaHandle position,
                                   ArenaHandle* parent, ArenaHandle* after, ArenaHandle* before) {
  return LeavePart(context, part, boxesPrecede, position, parent, after, before);
}

int32_t Box_LeaveAnonymousRow(LayoutContext* context, ArenaHandle part, int32_t boxesPrecede, ArenaHandle position,
                              ArenaHandle* parent, ArenaHandle* after, ArenaHandle* before) {
  return LeavePart(context, part, boxesPrecede, position, parent, after, before);
}

int32_t Box_LeaveAnonymousColumnGroup(LayoutContext* context, ArenaHandle part, int32_t boxesPrecede,
                                      ArenaHandle position, ArenaHandle* parent, ArenaHandle* after,
                                      ArenaHandle* before) {
  return LeavePart(context, part, boxesPrecede, position, parent, after, before);
}

int32_t Box_SplitLineContainer(LayoutContext* context, ArenaHandle container, ArenaHandle /*hint*/,
                               ArenaHandle position, ArenaHandle* parent, ArenaHandle* after, ArenaHandle* before) {
  // The container is reset before any box leaves it, and also when no split turns out to be
  // needed.
  Line_ResetContainer(context, container, 0);
  const ArenaHandle up = Box_ParentOf(context, container);
  ArenaHandle start = container;
  // At position 0 or at the first box there is nothing to divide, and the new content goes in
  // front of the whole container.
  if (position && position != Box_FirstChildOf(context, container)) {
    const ArenaHandle split = Box_InsertLineContainer(context, up, Box_NextOf(context, container));
    if (!split) return 0;
    if (!Line_MoveBoxesToContainer(context, container, position, split)) return 0;
    start = split;
  }
  ArenaHandle earlier = 0;
  const ArenaHandle first = Box_FirstChildOf(context, up);
  // Looks back for the nearest sibling that is not a wrapper and reports it as *after, or 0 if
  // there is none. The comparison with the first child ends the loop.
  for (ArenaHandle scan = start; scan != first;) {
    scan = Tree_PrevSibling(Box_TreeOf(context), scan);
    if (!Box_IsKind(context, scan, BOX_WRAPPER)) {
      earlier = scan;
      break;
    }
  }
  *parent = up;
  *after = earlier;
  *before = start;
  return 1;
}

namespace {
int32_t EnsurePart(LayoutContext* context, uint32_t kind, ArenaHandle parent, ArenaHandle last, ArenaHandle before,
                   ArenaHandle* parentOut, ArenaHandle* after, ArenaHandle* beforeOut) {
  ArenaHandle part = last;
  // The last part is reused only if it is anonymous and of the right kind, so consecutive stray
  // boxes share one part, while a part made for an element is never filled with foreign content.
  if (!(Box_IsKind(context, last, kind) && Box_IsAnonymous(context, last))) {
    part = kind == BOX_ROW_GROUP ? Box_InsertRowGroup(context, parent, before, BOX_ANONYMOUS)
                                 : Box_InsertRow(context, parent, before, BOX_ANONYMOUS);
    if (!part) return 0;
  }
  *parentOut = part;
  *after = Box_FirstChildOf(context, part) ? Tree_LastChild(Box_TreeOf(context), part) : 0;
  *beforeOut = 0;
  return 1;
}
}  // namespace

int32_t Box_EnsureAnonymousRowGroup(LayoutContext* context, ArenaHandle parent, ArenaHandle last, ArenaHandle before,
                                    ArenaHandle* parentOut, ArenaHandle* after, ArenaHandle* beforeOut) {
  return EnsurePart(context, BOX_ROW_GROUP, parent, last, before, parentOut, after, beforeOut);
}

int32_t Box_EnsureAnonymousRow(LayoutContext* context, ArenaHandle parent, ArenaHandle last, ArenaHandle before,
                               ArenaHandle* parentOut, ArenaHandle* after, ArenaHandle* beforeOut) {
  return EnsurePart(context, BOX_ROW, parent, last, before, parentOut, after, beforeOut);
}

// Builds the root element's node, layer, wrapper, block and flow, then its style and edges. Each
// step first looks for what an earlier call left, so a failed call, which returns 0, can simply be
// repeated and goes on from there.
ArenaHandle Box_AddRootElement(LayoutContext* context, ArenaHandle specified) {
  if (!Box_AddRootElementNode(context, specified)) return 0;
  const ArenaHandle node = context->rootElement;
  if (!context->rootLayer) {
    // Mode 0 makes the root layer one that Box_FindStackingLayer and Box_FindPositionedContainer
    // accept, so their climbs can end here.
    const ArenaHandle layer = Box_NewPositionedLayer(context, 0, 0, 1000, node);
    if (!layer) return 0;
    context->rootLayer = layer;
  } else if (Box_IsKind(context, context->rootLayer, BOX_LAYER_POSITIONED)) {
    // The layer kept from the root element removed before names the new one.
    Box_As<PositionedLayerBox>(context, context->rootLayer)->params.element = node;
  }
  // A root layer kept from a failed attempt may still lack its wrapper.
  ArenaHandle wrapper = Box_As<PositionedLayerBox>(context, context->rootLayer)->wrapper;
  if (!wrapper) {
    wrapper = Box_InsertPositionTrio(context, context->rootLayer, WRAPPER_OWN_CONTEXT | WRAPPER_ROOT);
    if (!wrapper) return 0;
  }
  // The principal box tells whether an earlier call got as far as binding a block; if so, that
  // block and its flow are used again.
  ArenaHandle block = Box_As<ElementNodeBox>(context, node)->principalBox;
  ArenaHandle flow = 0;
  if (block) {
    flow = Box_As<BlockBox>(context, block)->flow;
  } else {
    block = Box_InsertBlock(context, wrapper, 0, BLOCK_CODE_ROOT);
    if (!block) return 0;
    flow = Box_NewFlow(context);
    if (!flow) {
      // The block is not bound yet, so a later call could not find it through the node and would
      // add a second one. It is therefore freed here.
      Tree_FreeSubtree(Box_TreeOf(context), block);
      return 0;
    }
    // Binding comes before the style work, so that a failure there leaves a block the next call
    // can find.
    Box_BindElement(context, node, FMT_ROOT, block, flow);
    Box_As<BlockBox>(context, block)->flags |= BLOCK_ROOT | BLOCK_OWN_WRAPPER_INNER;
  }
  // The order matters: the style is resolved before the groups are computed, and the flow's text
  // groups come last. A failure skips the remaining steps.
  if (!Bfmt_ResolveRootStyle(context, node) || !Bfmt_ComputeRootGroups(context, node) ||
      !Bfmt_ComputeTextGroups(context, node, flow)) {
    return 0;
  }
  Box_InitBlockEdges(context, block);
  Box_PassBackgroundToView(context, block);
  // Set only when everything above succeeded, so the flag also says that the root block has its
  // style and edges.
  context->flags |= LAYOUT_ROOT_BOXES;
  return node;
}
