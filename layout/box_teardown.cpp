// Box tree teardown (box_teardown.h).
#include "layout/box_teardown.h"

#include "layout/block_layout.h"
#include "layout/box_build.h"
#include "layout/box_links.h"
#include "layout/decoration_groups.h"
#include "layout/lay_build.h"
#include "layout/layout_driver.h"
#include "layout/layout_services.h"
#include "layout/render_items.h"
#include "style/style_record.h"

namespace {

const LayoutTeardownOps* g_ops = nullptr;

Tree* T(LayoutContext* c) { return Box_TreeOf(c); }
bool IsLayer(uint32_t kind) { return kind >= BOX_LAYER_POSITIONED && kind <= BOX_LAYER_INLINE; }
bool Live(LayoutContext* c, ArenaHandle box) { return box && Tree_GetNode(T(c), box) != nullptr; }

// 1 when box is top or lies below it.
bool Inside(LayoutContext* c, ArenaHandle box, ArenaHandle top) {
  for (ArenaHandle up = box; up; up = Box_ParentOf(c, up)) {
    if (up == top) return true;
  }
  return false;
}

// The atomic families: images 7, canvases 11, plug-ins 25, controls 29, replaced boxes 33,
// embedded frames 37; each with the offsets 0 inline, 1 floated, 2 positioned, 3 own block.
int32_t AtomicOffset(int32_t kind) {
  static const int32_t kBases[] = {FMT_IMAGE, FMT_CANVAS, FMT_PLUGIN, FMT_CONTROL, FMT_CONTROL + 4, FMT_EMBEDDED_FRAME};
  for (int32_t base : kBases) {
    if (kind >= base && kind < base + 4) return kind - base;
  }
  return -1;
}

// ---- Words that name boxes ----

// A layer state whose walkers, resume box or measure box lie in the subtree starts again from its
// top: the layer is laid out whole at its next turn.
void ForgetInState(LayoutContext* c, LayerLayoutState* s, ArenaHandle top) {
  const bool named = Inside(c, s->main.node, top) || Inside(c, s->measure.node, top) ||
                     Inside(c, s->lineResume, top) || Inside(c, s->measureBox, top);
  if (!named) return;
  // The measure box goes with the subtree: nothing of it is abandoned.
  if (Inside(c, s->measureBox, top)) {
    s->measureBox = 0;
    c->flags &= ~LAYOUT_MEASURING;
  }
  Box_ResetLayerState(c, s);
  s->flags |= LAYER_STATE_FULL_RELAYOUT | LAYER_STATE_DIRTY;
  s->dirtyTop = 0;
}

void ForgetInLayers(LayoutContext* c, ArenaHandle layer, ArenaHandle top) {
  // Layers nest only as deep as positioned elements do; their children are wrappers and layers.
  for (ArenaHandle child = Box_FirstChildOf(c, layer); child; child = Box_NextOf(c, child)) {
    if (IsLayer(Box_GetKind(c, child))) ForgetInLayers(c, child, top);
  }
  if (Box_IsKind(c, layer, BOX_LAYER_POSITIONED)) ForgetInState(c, &Box_As<PositionedLayerBox>(c, layer)->state, top);
}

// Clears every word of the context and of the layers that names a box of the subtree.
void ForgetBoxes(LayoutContext* c, ArenaHandle top) {
  if (c->rootLayer) ForgetInLayers(c, c->rootLayer, top);
  ForgetInState(c, &c->live, top);
  if (Inside(c, c->backgroundBox, top)) c->backgroundBox = 0;
  if (Inside(c, c->currentLayer, top)) {
    c->currentLayer = 0;
    Box_ResetLayerState(c, &c->live);
  }
}

// ---- Freeing boxes with their records ----

void FreeTree(LayoutContext* c, ArenaHandle top);

// The block layer of a block, searched through layers of every kind (block layers nest in block
// layers, which the box tree's own lookup does not enter).
ArenaHandle FindBlockLayer(LayoutContext* c, ArenaHandle layer, ArenaHandle block) {
  for (ArenaHandle child = Box_FirstChildOf(c, layer); child; child = Box_NextOf(c, child)) {
    if (!IsLayer(Box_GetKind(c, child))) continue;
    if (Box_IsKind(c, child, BOX_LAYER_BLOCK) && Box_As<LayerBox>(c, child)->link == block) return child;
    if (const ArenaHandle found = FindBlockLayer(c, child, block)) return found;
  }
  return 0;
}

void ReleaseRecords(Tree* /*tree*/, ArenaHandle box, void* argument);

// A record reached only through a field (line list, band list, outsets, detached flow).
void FreeDetached(LayoutContext* c, ArenaHandle record) {
  if (Live(c, record) && !Box_ParentOf(c, record)) Tree_FreeSubtreeEx(T(c), record, ReleaseRecords, c);
}

// Whatever a box owns beyond its children, released as the box goes (children first).
void ReleaseRecords(Tree* /*tree*/, ArenaHandle box, void* argument) {
  LayoutContext* c = static_cast<LayoutContext*>(argument);
  switch (Box_GetKind(c, box)) {
    case BOX_BLOCK: {
      const BlockBox* b = Box_As<BlockBox>(c, box);
      const ArenaHandle outsets = b->outsets, flow = b->flow;
      const bool ownLayer = (b->flags & BLOCK_OWN_LAYER) != 0;
      FreeDetached(c, outsets);
      FreeDetached(c, flow);
      if (ownLayer) FreeTree(c, FindBlockLayer(c, c->rootLayer, box));
      break;
    }
    case BOX_LINE_CONTAINER: {
      const LineContainerBox* k = Box_As<LineContainerBox>(c, box);
      const ArenaHandle lines = k->lineList, outsets = k->outsets;
      FreeDetached(c, lines);
      FreeDetached(c, outsets);
      break;
    }
    case BOX_WRAPPER: {
      const WrapperBox* w = Box_As<WrapperBox>(c, box);
      const ArenaHandle bands = w->bandList, layer = w->layer;
      FreeDetached(c, bands);
      // Float and inline-block wrappers own the layer that stacks them; a positioned wrapper lies
      // under its own layer, which its remover frees.
      if (Box_IsKind(c, layer, BOX_LAYER_FLOAT) && Box_As<LayerBox>(c, layer)->link == box) FreeTree(c, layer);
      break;
    }
    case BOX_TABLE: {
      Tbl_ReleaseGrid(c, box);
      FreeDetached(c, static_cast<ArenaHandle>(Box_GetField(c, box, 48)));
      break;
    }
    case BOX_MARQUEE:
    case BOX_SCROLL: Box_UnlinkScrollBox(c, box); break;
    case BOX_LIST_MARKER: {
      // A marker's image item names the list item's node: it no longer does, and is released.
      ListMarkerBox* m = Box_As<ListMarkerBox>(c, box);
      const ArenaHandle item = m->imageItem;
      m->imageItem = 0;
      if (item) {
        Rgeo_SetImageItemNode(c->items, item, 0);
        Rgeo_ReleaseItem(c->items, item);
      }
      break;
    }
    case BOX_FLOW: {
      const ArenaHandle layer = Box_As<FlowBox>(c, box)->layer;
      if (Box_IsKind(c, layer, BOX_LAYER_INLINE) && Box_As<LayerBox>(c, layer)->flow == box) FreeTree(c, layer);
      break;
    }
    case BOX_LAYER_POSITIONED: {
      LayerLayoutState* state = &Box_As<PositionedLayerBox>(c, box)->state;
      // A layer counted as pending is counted once, and uncounted once.
      if ((state->flags & LAYER_STATE_PENDING) && c->pendingLayers > 0) c->pendingLayers--;
      state->flags &= ~LAYER_STATE_PENDING;
      if (c->positionedLayers > 0) c->positionedLayers--;
      c->layerChanges++;
      break;
    }
    default: break;
  }
}

// Frees a box with its subtree and everything they own, after clearing the words that name them.
// A table part leaving a table whose grid is held (its layout entered the table, a later step
// lays out its rows) takes the grid along: the grid's slots name the part's boxes.
void ReleaseEnclosingGrid(LayoutContext* c, ArenaHandle top) {
  const uint32_t kind = Box_GetKind(c, top);
  if (kind != BOX_CAPTION && kind != BOX_ROW_GROUP && kind != BOX_ROW && kind != BOX_CELL) return;
  for (ArenaHandle up = Box_ParentOf(c, top); up; up = Box_ParentOf(c, up)) {
    if (!Box_IsKind(c, up, BOX_TABLE)) continue;
    if (Box_GetField(c, up, TABLE_FIELD_GRID)) Tbl_ReleaseGrid(c, up);
    return;
  }
}

void FreeTree(LayoutContext* c, ArenaHandle top) {
  if (!Live(c, top)) return;
  // Kept maxima may name the freed boxes or count their extents.
  c->extents.parked = 0;
  ReleaseEnclosingGrid(c, top);
  ForgetBoxes(c, top);
  // Pool text first, while the holders still have their runs.
  TreeWalker walker;
  Tree_WalkBegin(&walker, top, 1);
  while (!Tree_WalkAtEnd(&walker, top, 0)) {
    ArenaHandle box = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, T(c), &box, &phase);
    if (!box) break;
    if (phase == 1 && Box_IsTextHolder(c, box)) Box_ReleaseHolderText(c, box);
  }
  Tree_FreeSubtreeEx(T(c), top, ReleaseRecords, c);
}

// ---- Containers and anonymous neighbours ----

void JoinSiblings(LayoutContext* c, ArenaHandle a, ArenaHandle b);

bool IsAnonymousOf(LayoutContext* c, ArenaHandle box, uint32_t kind) {
  return Box_IsKind(c, box, kind) && Box_IsAnonymous(c, box);
}

// An anonymous block of an anonymous table (its last child the table box), or of an anonymous
// cell (under the cell's wrapper).
ArenaHandle AnonymousTableOf(LayoutContext* c, ArenaHandle block) {
  if (!IsAnonymousOf(c, block, BOX_BLOCK)) return 0;
  const ArenaHandle table = Box_LastChildOf(c, block);
  return IsAnonymousOf(c, table, BOX_TABLE) ? table : 0;
}
ArenaHandle AnonymousCellBlock(LayoutContext* c, ArenaHandle cell) {
  if (!IsAnonymousOf(c, cell, BOX_CELL)) return 0;
  const ArenaHandle wrapper = Box_FirstChildOf(c, cell);
  const ArenaHandle block = Box_FirstChildOf(c, wrapper);
  return IsAnonymousOf(c, block, BOX_BLOCK) ? block : 0;
}

// Inline layers name the block that holds their line containers; it changes when the containers
// move to another block.
void RedirectInlineLayers(LayoutContext* c, ArenaHandle layer, ArenaHandle from, ArenaHandle to) {
  for (ArenaHandle child = Box_FirstChildOf(c, layer); child; child = Box_NextOf(c, child)) {
    if (!IsLayer(Box_GetKind(c, child))) continue;
    if (Box_IsKind(c, child, BOX_LAYER_INLINE) && Box_As<LayerBox>(c, child)->link == from) {
      Box_As<LayerBox>(c, child)->link = to;
    }
    RedirectInlineLayers(c, child, from, to);
  }
}

// Moves the children of one part to the front of another, frees the emptied structure and joins
// again at the seam.
void JoinParts(LayoutContext* c, ArenaHandle fromParent, ArenaHandle toParent, ArenaHandle freed) {
  const ArenaHandle seamA = Box_LastChildOf(c, fromParent);
  const ArenaHandle seamB = Box_FirstChildOf(c, toParent);
  Box_MoveChildren(c, fromParent, 0, toParent, seamB);
  if (Box_IsKind(c, fromParent, BOX_BLOCK) && c->rootLayer) RedirectInlineLayers(c, c->rootLayer, fromParent, toParent);
  FreeTree(c, freed);
  if (seamA && seamB) JoinSiblings(c, seamA, seamB);
}

// Joins two neighbours that a removed box separated; only anonymous boxes are joined. Between two
// line containers only position wrappers may stand.
void JoinSiblings(LayoutContext* c, ArenaHandle a, ArenaHandle b) {
  if (!Live(c, a) || !Live(c, b)) return;
  ArenaHandle first = a, second = b;
  while (Box_IsKind(c, first, BOX_WRAPPER)) first = Box_PrevOf(c, first);
  while (Box_IsKind(c, second, BOX_WRAPPER)) second = Box_NextOf(c, second);
  if (IsAnonymousOf(c, first, BOX_LINE_CONTAINER) && IsAnonymousOf(c, second, BOX_LINE_CONTAINER)) {
    Line_ResetContainer(c, first, 0);
    Line_ResetContainer(c, second, 0);
    Bfmt_MoveInlineContent(c, second, Box_FirstChildOf(c, second), first);
    FreeTree(c, second);
    return;
  }
  const uint32_t kind = Box_GetKind(c, a);
  if (kind != Box_GetKind(c, b) || !Box_IsAnonymous(c, a) || !Box_IsAnonymous(c, b)) return;
  switch (kind) {
    case BOX_ROW_GROUP:
    case BOX_ROW:
    case BOX_COLUMN_GROUP: JoinParts(c, a, b, a); return;
    case BOX_BLOCK: {
      const ArenaHandle tableA = AnonymousTableOf(c, a), tableB = AnonymousTableOf(c, b);
      if (tableA && tableB) JoinParts(c, tableA, tableB, a);
      return;
    }
    case BOX_CELL: {
      const ArenaHandle blockA = AnonymousCellBlock(c, a), blockB = AnonymousCellBlock(c, b);
      if (blockA && blockB) JoinParts(c, blockA, blockB, a);
      return;
    }
    default: return;
  }
}

// The box that exists only to hold an empty anonymous box, or 0 when the walk stops there.
ArenaHandle EmptyStructure(LayoutContext* c, ArenaHandle box) {
  if (!Box_IsAnonymous(c, box) || Box_FirstChildOf(c, box)) return 0;
  switch (Box_GetKind(c, box)) {
    case BOX_BLOCK: {
      const ArenaHandle wrapper = Box_ParentOf(c, box);
      const ArenaHandle cell = Box_ParentOf(c, wrapper);
      if (IsAnonymousOf(c, wrapper, BOX_WRAPPER) && IsAnonymousOf(c, cell, BOX_CELL)) return cell;
      return box;
    }
    case BOX_TABLE: {
      const ArenaHandle block = Box_ParentOf(c, box);
      return IsAnonymousOf(c, block, BOX_BLOCK) ? block : 0;
    }
    case BOX_LINE_CONTAINER:
    case BOX_ROW_GROUP:
    case BOX_ROW:
    case BOX_COLUMN_GROUP:
    case BOX_CELL: return box;
    default: return 0;
  }
}

void RemoveEmptyAncestors(LayoutContext* c, ArenaHandle box) {
  while (const ArenaHandle empty = EmptyStructure(c, box)) {
    const ArenaHandle previous = Box_PrevOf(c, empty), next = Box_NextOf(c, empty), up = Box_ParentOf(c, empty);
    FreeTree(c, empty);
    if (previous || next) {
      if (previous && next) JoinSiblings(c, previous, next);
      return;
    }
    box = up;
  }
}

// After a box between previous and next left the parent: join the two, or, when the parent lost
// its last child, remove the empty anonymous ancestors.
void AfterRemoval(LayoutContext* c, ArenaHandle parent, ArenaHandle previous, ArenaHandle next) {
  if (previous && next) {
    JoinSiblings(c, previous, next);
  } else if (!previous && !next) {
    RemoveEmptyAncestors(c, parent);
  }
}

// A line container kept only while it holds something.
void CleanContainer(LayoutContext* c, ArenaHandle container) {
  if (!IsAnonymousOf(c, container, BOX_LINE_CONTAINER) || Box_FirstChildOf(c, container)) return;
  const ArenaHandle previous = Box_PrevOf(c, container), next = Box_NextOf(c, container);
  const ArenaHandle parent = Box_ParentOf(c, container);
  FreeTree(c, container);
  AfterRemoval(c, parent, previous, next);
}

// Removes a box of the inline flow: its container is reset, and cleaned once the box is gone.
void RemoveFromLine(LayoutContext* c, ArenaHandle box) {
  if (!Live(c, box)) return;
  const ArenaHandle container = Box_ParentOf(c, box);
  if (Box_IsKind(c, container, BOX_LINE_CONTAINER)) Line_ResetContainer(c, container, 0);
  FreeTree(c, box);
  CleanContainer(c, container);
}

// A part of a structure (a block, a table part) with the joins and clean-up of its neighbours.
void RemovePart(LayoutContext* c, ArenaHandle box) {
  if (!Live(c, box)) return;
  const ArenaHandle previous = Box_PrevOf(c, box), next = Box_NextOf(c, box), parent = Box_ParentOf(c, box);
  FreeTree(c, box);
  AfterRemoval(c, parent, previous, next);
}

void ReleaseBackground(LayoutContext* c, const StyleGroup* decoration) {
  const ArenaHandle item = decoration ? static_cast<ArenaHandle>(decoration->data[SGRP_BG_IMAGE]) : 0;
  if (item) Rgeo_ReleaseItem(c->items, item);
}

void RemoveBlock(LayoutContext* c, ArenaHandle block, bool principal) {
  if (principal && (Box_As<BlockBox>(c, block)->flags & BLOCK_HAS_BACKGROUND_ITEM)) {
    ReleaseBackground(c, Box_GetDecoStyle(c, block));
  }
  RemovePart(c, block);
}

// A block inside a position wrapper, with the wrapper and its placeholder in the inline flow.
// false when the block has no such wrapper.
void RemoveWrapper(LayoutContext* c, ArenaHandle wrapper);

bool RemoveWrapped(LayoutContext* c, ArenaHandle block) {
  const ArenaHandle wrapper = Box_ParentOf(c, block);
  if (!Box_IsKind(c, wrapper, BOX_WRAPPER)) return false;
  if (Box_As<BlockBox>(c, block)->flags & BLOCK_HAS_BACKGROUND_ITEM) ReleaseBackground(c, Box_GetDecoStyle(c, block));
  RemoveWrapper(c, wrapper);
  return true;
}

bool HoldsFloatAnchor(LayoutContext* c, ArenaHandle container) {
  for (ArenaHandle box = Box_FirstChildOf(c, container); box; box = Box_NextOf(c, box)) {
    if (Box_IsKind(c, box, BOX_FLOAT_ANCHOR)) return true;
  }
  return false;
}

// The wrapper with its content, its placeholder (and an absolutely positioned one's layer
// reference) and the layer that holds or stacks it.
void RemoveWrapper(LayoutContext* c, ArenaHandle wrapper) {
  const WrapperBox* w = Box_As<WrapperBox>(c, wrapper);
  const int32_t role = w->role & WRAPPER_ROLE_MASK;
  const ArenaHandle placeholder = w->anchor, layer = w->layer;
  const ArenaHandle container = Box_ParentOf(c, placeholder);
  if (Box_IsKind(c, container, BOX_LINE_CONTAINER)) Line_ResetContainer(c, container, 0);
  if (role == WRAPPER_ABSOLUTE || role == WRAPPER_FIXED) {
    if (Box_IsKind(c, placeholder, BOX_POSITIONED_ANCHOR)) {
      const ArenaHandle layerRef = Box_As<PositionedAnchorBox>(c, placeholder)->layerRef;
      if (Box_IsKind(c, layerRef, BOX_LAYER_REF) && Box_As<LayerRefBox>(c, layerRef)->layer == layer) {
        const ArenaHandle holder = Box_ParentOf(c, layerRef);
        FreeTree(c, layerRef);
        // The layer references lead a block's children: without one it holds no absolute box.
        if (Box_IsKind(c, holder, BOX_BLOCK) && !Box_IsKind(c, Box_FirstChildOf(c, holder), BOX_LAYER_REF)) {
          Box_As<BlockBox>(c, holder)->flags &= ~BLOCK_HOLDS_ABSOLUTE;
        }
      }
    }
    if (role == WRAPPER_FIXED && g_ops && g_ops->removeFixedLayer) g_ops->removeFixedLayer(c->frame);
    FreeTree(c, placeholder);
    // The layer holds the wrapper and the block; its pending count goes with it.
    if (Box_IsKind(c, layer, BOX_LAYER_POSITIONED) && Box_ParentOf(c, wrapper) == layer) {
      FreeTree(c, layer);
    } else {
      FreeTree(c, wrapper);
    }
  } else {
    if (Box_IsKind(c, placeholder, BOX_INLINE_BLOCK_ANCHOR)) {
      FreeTree(c, Box_As<InlineBlockAnchorBox>(c, placeholder)->outerFlow);
    }
    FreeTree(c, placeholder);
    FreeTree(c, wrapper);  // with the float or inline-block layer it owns
    // A container whose last float left holds none any more, as one built without it.
    if (Box_IsKind(c, container, BOX_LINE_CONTAINER) && !HoldsFloatAnchor(c, container)) {
      Box_As<LineContainerBox>(c, container)->flags &= ~LINES_HOLD_FLOATS;
    }
  }
  CleanContainer(c, container);
}

// A layer of the element that no box of it names any more (a build that ran out of memory after
// making the layer), 0 when none.
ArenaHandle StrayLayer(LayoutContext* c, ArenaHandle layer, ArenaHandle node) {
  for (ArenaHandle child = Box_FirstChildOf(c, layer); child; child = Box_NextOf(c, child)) {
    if (!IsLayer(Box_GetKind(c, child))) continue;
    if (Box_GetField(c, child, 4) == static_cast<int32_t>(node)) return child;
    if (const ArenaHandle found = StrayLayer(c, child, node)) return found;
  }
  return 0;
}

int32_t RemoveGroup(LayoutContext* c, ArenaHandle node, ArenaHandle principal, int32_t kind);

// A stray layer goes with the wrapper and placeholder that name it, as the element's would.
void RemoveStrayLayer(LayoutContext* c, ArenaHandle layer) {
  const bool positioned = Box_IsKind(c, layer, BOX_LAYER_POSITIONED);
  const ArenaHandle wrapper =
      positioned ? Box_As<PositionedLayerBox>(c, layer)->wrapper : Box_As<LayerBox>(c, layer)->link;
  bool wrapped = Box_IsKind(c, wrapper, BOX_WRAPPER) && Box_As<WrapperBox>(c, wrapper)->layer == layer;
  if (wrapped) {
    // Only where the wrapper's removal takes the layer along.
    const int32_t role = Box_As<WrapperBox>(c, wrapper)->role & WRAPPER_ROLE_MASK;
    const bool positionedRole = role == WRAPPER_ABSOLUTE || role == WRAPPER_FIXED;
    wrapped = positioned ? positionedRole && Box_ParentOf(c, wrapper) == layer
                         : !positionedRole && Box_IsKind(c, layer, BOX_LAYER_FLOAT);
  }
  if (wrapped) {
    RemoveWrapper(c, wrapper);
  } else {
    FreeTree(c, layer);
  }
}

// The element's own boxes, by its formatting kind (its children's are gone already), and any layer
// still naming it.
int32_t RemoveOwnBoxes(LayoutContext* c, ArenaHandle node) {
  ElementNodeBox* n = Box_As<ElementNodeBox>(c, node);
  const ArenaHandle principal = n->principalBox;
  const int32_t kind = n->formatKind;
  n->principalBox = 0;
  n->formatKind = FMT_NONE;
  const int32_t removed = RemoveGroup(c, node, principal, kind);
  while (const ArenaHandle layer = c->rootLayer ? StrayLayer(c, c->rootLayer, node) : 0) RemoveStrayLayer(c, layer);
  return removed;
}

int32_t RemoveGroup(LayoutContext* c, ArenaHandle node, ArenaHandle principal, int32_t kind) {
  if (!Live(c, principal) || kind < FMT_ROOT || kind > FMT_FRAME) return 0;
  const int32_t atomic = AtomicOffset(kind);
  if (kind == FMT_ROOT || kind == FMT_BLOCK || kind == FMT_TABLE) {
    // The root element's block leaves its wrapper, which stays in the root layer for the block
    // built again.
    RemoveBlock(c, principal, true);
  } else if (kind >= FMT_BLOCK_FLOAT && kind <= FMT_INLINE_BLOCK) {
    if (!RemoveWrapped(c, principal)) RemoveBlock(c, principal, true);
  } else if (kind == FMT_INLINE || atomic == 0) {
    // The flow, and the box that stands for it in the line: the start mark (and the end mark of an
    // inline element), or the atomic box.
    const FlowBox* flow = Box_As<FlowBox>(c, principal);
    const ArenaHandle start = flow->inlineBox;
    ReleaseBackground(c, Box_GetInlineDecoStyle(c, principal));
    ArenaHandle end = 0;
    if (kind == FMT_INLINE && Box_IsKind(c, start, BOX_INLINE_START)) {
      end = static_cast<ArenaHandle>(Box_As<InlineMarkBox>(c, start)->word6);
      if (!Box_IsKind(c, end, BOX_INLINE_END) || Box_As<InlineMarkBox>(c, end)->flow != principal) end = 0;
    }
    const ArenaHandle startContainer = Box_ParentOf(c, start), endContainer = Box_ParentOf(c, end);
    if (Box_IsKind(c, startContainer, BOX_LINE_CONTAINER)) Line_ResetContainer(c, startContainer, 0);
    if (endContainer != startContainer && Box_IsKind(c, endContainer, BOX_LINE_CONTAINER)) {
      Line_ResetContainer(c, endContainer, 0);
    }
    if (kind != FMT_INLINE && Live(c, start)) {
      // A control with content (a select, its options sharing its flow) got end marks at the ends
      // of its elements that no start mark records: they follow its box in the line and go with
      // the flow they name.
      for (ArenaHandle b = Box_NextOf(c, start); b;) {
        const ArenaHandle next = Box_NextOf(c, b);
        if (Box_IsKind(c, b, BOX_INLINE_END) && Box_As<InlineMarkBox>(c, b)->flow == principal) FreeTree(c, b);
        b = next;
      }
    }
    FreeTree(c, start);
    FreeTree(c, end);
    FreeTree(c, principal);  // with the inline layer it owns
    // The later container first: cleaning it can only join it into an earlier one.
    if (endContainer && endContainer != startContainer) CleanContainer(c, endContainer);
    CleanContainer(c, startContainer);
  } else if (atomic > 0) {
    // The atomic box in a line container of the element's own block.
    const ArenaHandle box = Box_As<FlowBox>(c, principal)->inlineBox;
    ArenaHandle block = Box_FindSelfOrAncestorOfKind(c, Box_ParentOf(c, box), BOX_BLOCK);
    if (!block || Box_As<BlockBox>(c, block)->element != node) block = 0;
    FreeTree(c, box);
    FreeTree(c, principal);
    if (block && (atomic == 3 || !RemoveWrapped(c, block))) RemoveBlock(c, block, true);
  } else if (kind >= FMT_TABLE + 1 && kind <= FMT_TABLE + 3) {
    // The table block inside the block of an inline-block, float or positioned wrapper.
    // A build cut short may have left the element bound to the wrapper's block itself.
    const ArenaHandle up = Box_ParentOf(c, principal);
    const ArenaHandle container = Box_IsKind(c, up, BOX_BLOCK) ? up : principal;
    if (!RemoveWrapped(c, container)) RemoveBlock(c, container, true);
  } else if (kind == FMT_CAPTION || kind == FMT_CELL) {
    // Block, wrapper, caption or cell.
    const ArenaHandle part = Box_ParentOf(c, Box_ParentOf(c, principal));
    RemovePart(c, Box_IsKind(c, part, kind == FMT_CELL ? BOX_CELL : BOX_CAPTION) ? part : principal);
  } else if (kind == FMT_ROW_GROUP || kind == FMT_ROW || kind == FMT_COLUMN_GROUP || kind == FMT_COLUMN) {
    RemovePart(c, principal);
  } else if (kind >= FMT_MARQUEE && kind <= FMT_SCROLL + 3) {
    // Kinds 41-44 are marquees and 45-48 scroll boxes, as the box builders make them; a list item
    // is a block of kinds 2-5 with a marker, never one of these.
    // Inner block, wrapper, scroll box, then the element's outer block.
    const ArenaHandle scroll = Box_ParentOf(c, Box_ParentOf(c, principal));
    const ArenaHandle outer = Box_ParentOf(c, scroll);
    const int32_t variant = (kind - FMT_MARQUEE) % 4;
    if (!Box_IsKind(c, outer, BOX_BLOCK)) {
      RemovePart(c, principal);
    } else if (variant == 0 || !RemoveWrapped(c, outer)) {
      RemoveBlock(c, outer, true);
    }
  } else if (kind == FMT_LINE_BREAK) {
    RemoveFromLine(c, principal);
  } else if (kind == FMT_FRAMESET || kind == FMT_FRAME) {
    FreeTree(c, principal);
  }
  // Options and option groups (50, 51) share their control's box: nothing of their own.
  return 1;
}

void RemoveTextOwn(LayoutContext* c, ArenaHandle textNode) {
  TextNodeBox* t = Box_As<TextNodeBox>(c, textNode);
  const ArenaHandle holder = t->holder;
  t->holder = 0;
  if (!Live(c, holder)) return;
  const ArenaHandle container = Box_ParentOf(c, holder);
  if (Box_IsKind(c, container, BOX_LINE_CONTAINER)) Line_ResetContainer(c, container, 0);
  ForgetBoxes(c, holder);
  Box_FreeTextHolder(c, holder);
  CleanContainer(c, container);
}

bool IsFocusOrHover(LayoutContext* c, ArenaHandle node) {
  return node && (node == c->focusNode || node == c->hoverNode);
}

void RepaintView(LayoutContext* c) {
  const LayoutDriverCalls* calls = Box_GetDriverCalls();
  if (calls && calls->repaintView) calls->repaintView(c);
}

// Every node of the subtree, children before their parent, in a walk that keeps no stack.
template <typename F>
void EachNodeChildrenFirst(LayoutContext* c, ArenaHandle top, F visit) {
  TreeWalker walker;
  Tree_WalkBegin(&walker, top, 1);
  while (!Tree_WalkAtEnd(&walker, top, 0)) {
    ArenaHandle node = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, T(c), &node, &phase);
    if (!node) break;
    if (phase == 0) visit(node);
  }
}

}  // namespace

void Bfmt_SetTeardownOps(const LayoutTeardownOps* ops) { g_ops = ops; }

int32_t Bfmt_RemoveElementBoxes(LayoutContext* context, ArenaHandle node) {
  if (!Box_IsKind(context, node, BOX_ELEMENT)) return 0;
  bool repaint = false;
  int32_t removed = 0;
  EachNodeChildrenFirst(context, node, [&](ArenaHandle n) {
    repaint = repaint || IsFocusOrHover(context, n);
    if (Box_IsKind(context, n, BOX_ELEMENT)) {
      if (n == node) removed = RemoveOwnBoxes(context, n);
      else RemoveOwnBoxes(context, n);
    } else if (Box_IsKind(context, n, BOX_TEXT_NODE)) {
      RemoveTextOwn(context, n);
    }
  });
  if (repaint) RepaintView(context);
  return removed;
}

void Bfmt_ReopenElement(LayoutContext* context, ArenaHandle node) {
  if (!Box_IsKind(context, node, BOX_ELEMENT)) return;
  const ElementNodeBox* n = Box_As<ElementNodeBox>(context, node);
  const ArenaHandle principal = n->principalBox;
  const int32_t kind = n->formatKind;
  if (!Live(context, principal)) return;
  const bool blockLevel = (kind >= FMT_BLOCK && kind <= FMT_INLINE_BLOCK) || kind == FMT_CAPTION || kind == FMT_CELL ||
                          (kind >= FMT_MARQUEE && kind <= FMT_SCROLL + 3);
  if (blockLevel && Box_IsKind(context, principal, BOX_BLOCK)) {
    const ArenaHandle last = Box_LastChildOf(context, principal);
    if (Box_IsKind(context, last, BOX_LINE_CONTAINER)) Box_As<LineContainerBox>(context, last)->flags &= ~LINES_CLOSED;
    return;
  }
  if (kind != FMT_INLINE) return;
  const ArenaHandle start = Box_As<FlowBox>(context, principal)->inlineBox;
  if (!Box_IsKind(context, start, BOX_INLINE_START)) return;
  const ArenaHandle end = static_cast<ArenaHandle>(Box_As<InlineMarkBox>(context, start)->word6);
  Box_As<InlineMarkBox>(context, start)->word6 = BOX_UNBOUNDED;
  if (Box_IsKind(context, end, BOX_INLINE_END) && Box_As<InlineMarkBox>(context, end)->flow == principal) {
    RemoveFromLine(context, end);
  }
}

void Bfmt_RemoveTextBoxes(LayoutContext* context, ArenaHandle textNode) {
  if (!Box_IsKind(context, textNode, BOX_TEXT_NODE)) return;
  if (IsFocusOrHover(context, textNode)) RepaintView(context);
  RemoveTextOwn(context, textNode);
}

void Bfmt_MarkItemsRemoved(LayoutContext* context, ArenaHandle node) {
  if (!Box_IsKind(context, node, BOX_ELEMENT)) return;
  const ArenaHandle item = Box_As<ElementNodeBox>(context, node)->itemLink;
  if (item && g_ops && g_ops->markItemRemoved) g_ops->markItemRemoved(context->items, item);
}

void Bfmt_DetachElementItem(LayoutContext* context, ArenaHandle node) {
  if (!Box_IsKind(context, node, BOX_ELEMENT)) return;
  ElementNodeBox* n = Box_As<ElementNodeBox>(context, node);
  const ArenaHandle item = n->itemLink;
  n->itemLink = 0;
  if (item && g_ops && g_ops->freeItem) g_ops->freeItem(context->items, item);
}

void Bfmt_ForgetNode(LayoutContext* context, ArenaHandle node) {
  if (!node) return;
  if (context->activeNode == node) context->activeNode = 0;
  if (context->captureNode == node) context->captureNode = 0;
  if (context->hoverNode == node) {
    context->hoverNode = 0;
    context->flags &= ~LAYOUT_HOVER_RECORDED;
  }
  if (context->focusNode == node) {
    context->focusNode = 0;
    context->flags &= ~LAYOUT_FOCUS_RECORDED;
  }
}

void Bfmt_ForgetSubtree(LayoutContext* context, ArenaHandle node) {
  EachNodeChildrenFirst(context, node, [&](ArenaHandle n) {
    if (!Box_IsKind(context, n, BOX_ELEMENT)) return;
    Bfmt_ForgetNode(context, n);
    Box_As<ElementNodeBox>(context, n)->reserved &= static_cast<uint16_t>(~0xFu);
    if (g_ops && g_ops->dropNodeEntries) g_ops->dropNodeEntries(context->items, n);
  });
}

namespace {
void ReleaseNode(Tree* /*tree*/, ArenaHandle node, void* argument) {
  LayoutContext* c = static_cast<LayoutContext*>(argument);
  Bfmt_ForgetNode(c, node);
  if (!Box_IsKind(c, node, BOX_ELEMENT)) return;
  if (g_ops && g_ops->releaseLoads) g_ops->releaseLoads(c->frame, node);
  if (g_ops && g_ops->forgetElement) g_ops->forgetElement(c->frame, node);
  if (c->styles) {
    ElementNodeBox* n = Box_As<ElementNodeBox>(c, node);
    Sty_ReleaseRecord(&n->specified, c->styles);
    Sty_ReleaseRecord(&Box_As<ElementNodeBox>(c, node)->computed, c->styles);
  }
}
}  // namespace

void Bfmt_FreeNode(LayoutContext* context, ArenaHandle node) {
  if (!Live(context, node) || node == context->boxes.root) return;
  // Boxes naming the nodes go first, so that no box is left naming a freed node.
  if (Box_IsKind(context, node, BOX_ELEMENT)) {
    Bfmt_RemoveElementBoxes(context, node);
  } else if (Box_IsKind(context, node, BOX_TEXT_NODE)) {
    Bfmt_RemoveTextBoxes(context, node);
  }
  if (context->rootElement == node) {
    context->rootElement = 0;
    // The root layer outlives the root element (a restyle builds the element again inside it).
    if (Box_IsKind(context, context->rootLayer, BOX_LAYER_POSITIONED)) {
      PositionedLayerBox* layer = Box_As<PositionedLayerBox>(context, context->rootLayer);
      if (layer->params.element == node) layer->params.element = 0;
    }
  }
  context->extents.parked = 0;
  Tree_FreeSubtreeEx(T(context), node, ReleaseNode, context);
}

void Bfmt_FreeElementNode(LayoutContext* context, ArenaHandle node) {
  if (Box_IsKind(context, node, BOX_ELEMENT)) Bfmt_FreeNode(context, node);
}

ArenaHandle Bfmt_FindLayoutBox(LayoutContext* context, ArenaHandle node) {
  LayoutContext* c = context;
  if (Box_IsKind(c, node, BOX_TEXT_NODE)) return Box_As<TextNodeBox>(c, node)->holder;
  if (!Box_IsKind(c, node, BOX_ELEMENT)) return 0;
  const ArenaHandle p = Box_As<ElementNodeBox>(c, node)->principalBox;
  const int32_t kind = Box_GetFormatKind(c, node);
  if (!p) return 0;
  auto up = [c](ArenaHandle box, int32_t levels) {
    for (; levels > 0 && box; --levels) box = Box_ParentOf(c, box);
    return box;
  };
  // The placeholder in the inline flow of the wrapper that is the box itself or holds it.
  auto placeholder = [c](ArenaHandle box) -> ArenaHandle {
    if (!Box_IsKind(c, box, BOX_WRAPPER)) box = Box_ParentOf(c, box);
    return Box_IsKind(c, box, BOX_WRAPPER) ? Box_As<WrapperBox>(c, box)->anchor : 0;
  };
  const int32_t atomic = AtomicOffset(kind);
  if (kind == FMT_BLOCK || kind == FMT_TABLE || kind == FMT_ROW_GROUP || kind == FMT_ROW ||
      kind == FMT_COLUMN_GROUP || kind == FMT_COLUMN || kind == FMT_LINE_BREAK) {
    return p;
  }
  if (kind >= FMT_BLOCK_FLOAT && kind <= FMT_INLINE_BLOCK) return placeholder(p);
  if (kind == FMT_INLINE || atomic == 0) return Box_As<FlowBox>(c, p)->inlineBox;
  if (atomic == 3) return up(Box_As<FlowBox>(c, p)->inlineBox, 2);
  if (atomic > 0) return placeholder(up(Box_As<FlowBox>(c, p)->inlineBox, 2));
  if (kind >= FMT_TABLE + 1 && kind <= FMT_TABLE + 3) return placeholder(Box_ParentOf(c, p));
  if (kind == FMT_CAPTION || kind == FMT_CELL) return up(p, 2);
  if (kind == FMT_MARQUEE || kind == FMT_SCROLL) return up(p, 3);
  if (kind >= FMT_MARQUEE && kind <= FMT_SCROLL + 3) return placeholder(up(p, 3));
  return 0;
}
