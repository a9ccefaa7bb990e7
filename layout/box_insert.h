// Box insertion, layer order, element binding and the lookups over the box tree.
//
// Box builders never link boxes themselves: they call the operations here, which create a box of
// one kind, link it as a child of a parent before a sibling (before 0: as the last child), and keep
// the bookkeeping the layout driver needs: the dirty layers, the structure-changed flag, closed line
// containers, and the layers of a layer kept in stacking order.
//
// The tree holds two structures. Element nodes: the root box's child is the root element's node,
// and every node has the nodes of its child elements and text as children, in document order.
// Boxes: the root layer is held by the context and linked under nothing; under it hang its
// wrapper and its child layers, and every other box lies below it.
//
// Inserting operations return the new box, or 0 when memory runs out (nothing is linked then).
// Lookups never allocate and answer 0 when nothing is found. Engine thread only.
#pragma once

#include <cstdint>

#include "layout/layout_context.h"

// How an element was built: the formatting kind byte of its node.
enum FormattingKind : int32_t {
  FMT_NONE = 0,
  FMT_ROOT = 1,
  FMT_BLOCK = 2,
  FMT_BLOCK_FLOAT = 3,
  FMT_BLOCK_POSITIONED = 4,
  FMT_INLINE_BLOCK = 5,
  FMT_INLINE = 6,
  FMT_IMAGE = 7,             // 7-10: inline, floated, positioned, block
  FMT_CANVAS = 11,           // 11-14
  FMT_TABLE = 15,            // 15-18: block, inline, floated, positioned
  FMT_CAPTION = 19,
  FMT_ROW_GROUP = 20,
  FMT_ROW = 21,
  FMT_CELL = 22,
  FMT_COLUMN_GROUP = 23,
  FMT_COLUMN = 24,
  FMT_PLUGIN = 25,           // 25-28
  FMT_CONTROL = 29,          // 29-36
  FMT_EMBEDDED_FRAME = 37,   // 37-40
  FMT_MARQUEE = 41,          // 41-44
  FMT_SCROLL = 45,           // 45-48
  FMT_LINE_BREAK = 49,
  FMT_PARENT_BOX = 50,       // 50-51
  FMT_FRAMESET = 52,
  FMT_FRAME = 53,
};

// Marks the layer enclosing the parent for layout when the context asks for it (flag 0x800).
void Box_MarkInsertDirty(LayoutContext* context, ArenaHandle parent);

ArenaHandle Box_InsertBlock(LayoutContext* context, ArenaHandle parent, ArenaHandle before, int32_t code);
ArenaHandle Box_InsertAnonymousBlock(LayoutContext* context, ArenaHandle parent, ArenaHandle before, int32_t code);
ArenaHandle Box_InsertTable(LayoutContext* context, ArenaHandle parent, ArenaHandle before, uint32_t anonymous);
ArenaHandle Box_InsertCaption(LayoutContext* context, ArenaHandle parent, ArenaHandle before);
ArenaHandle Box_InsertRowGroup(LayoutContext* context, ArenaHandle parent, ArenaHandle before, uint32_t anonymous);
ArenaHandle Box_InsertRow(LayoutContext* context, ArenaHandle parent, ArenaHandle before, uint32_t anonymous);
ArenaHandle Box_InsertCell(LayoutContext* context, ArenaHandle parent, ArenaHandle before, uint32_t anonymous);
ArenaHandle Box_InsertColumnGroup(LayoutContext* context, ArenaHandle parent, ArenaHandle before,
                                  const ColumnRecord* record, uint32_t anonymous);
ArenaHandle Box_InsertColumn(LayoutContext* context, ArenaHandle parent, ArenaHandle before, const ColumnRecord* record);
ArenaHandle Box_InsertLineContainer(LayoutContext* context, ArenaHandle parent, ArenaHandle before);
ArenaHandle Box_InsertLineBreak(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                                int32_t clear);
ArenaHandle Box_InsertInlineStart(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow);
ArenaHandle Box_InsertInlineEnd(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow);
ArenaHandle Box_InsertInlineBlockAnchor(LayoutContext* context, ArenaHandle parent, ArenaHandle before);
ArenaHandle Box_InsertListMarker(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                                 int32_t ordinal, ArenaHandle imageItem);
ArenaHandle Box_InsertImage(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                            ArenaHandle item);
ArenaHandle Box_InsertCanvas(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                             ArenaHandle item);
ArenaHandle Box_InsertFloatAnchor(LayoutContext* context, ArenaHandle parent, ArenaHandle before, int32_t side);
ArenaHandle Box_InsertPositionedAnchor(LayoutContext* context, ArenaHandle parent, ArenaHandle before);
ArenaHandle Box_InsertMarquee(LayoutContext* context, ArenaHandle parent, ArenaHandle before);
ArenaHandle Box_InsertScroll(LayoutContext* context, ArenaHandle parent, ArenaHandle before);
// A flow is linked only when a parent is given; it takes the parent's layer link.
ArenaHandle Box_InsertFlow(LayoutContext* context, ArenaHandle parent, ArenaHandle before);
ArenaHandle Box_InsertFlowAlt(LayoutContext* context, ArenaHandle parent, ArenaHandle before);

// Wrappers: a band list with one band and a wrapper of the role, appended to the parent.
ArenaHandle Box_InsertPositionTrio(LayoutContext* context, ArenaHandle parent, int32_t role);
ArenaHandle Box_InsertAnonymousCellWrapper(LayoutContext* context, ArenaHandle parent);
ArenaHandle Box_InsertWrapperBefore(LayoutContext* context, ArenaHandle parent, ArenaHandle before, int32_t role);

// Layers: created and, under a parent layer, linked in stacking order.
ArenaHandle Box_InsertPositionedLayer(LayoutContext* context, ArenaHandle parentLayer, int32_t zIndex, int32_t mode,
                                      int32_t opacity, ArenaHandle element, int32_t appendEqual);
ArenaHandle Box_InsertFloatLayer(LayoutContext* context, ArenaHandle parentLayer, int32_t zIndex, int32_t mode,
                                 int32_t opacity, ArenaHandle element, int32_t appendEqual);
ArenaHandle Box_InsertBlockLayer(LayoutContext* context, ArenaHandle parentLayer, int32_t zIndex, int32_t mode,
                                 int32_t opacity, ArenaHandle element, int32_t appendEqual, ArenaHandle block);
ArenaHandle Box_InsertInlineLayer(LayoutContext* context, ArenaHandle parentLayer, int32_t zIndex, int32_t mode,
                                  int32_t opacity, ArenaHandle element, int32_t appendEqual, ArenaHandle lineParent,
                                  ArenaHandle flow);
void Box_InsertLayer(LayoutContext* context, ArenaHandle parentLayer, ArenaHandle layer, int32_t zIndex, int32_t mode,
                     ArenaHandle element, int32_t appendEqual);

// Element nodes. The slot keeps an element's node across rebuilds: an existing node is restyled
// and moved instead of made again. 1, or 0 when creation or a style assignment fails.
int32_t Box_AddElementNode(LayoutContext* context, ArenaHandle parentNode, ArenaHandle beforeNode,
                           ArenaHandle specified, ArenaHandle computed, int32_t replaced, ArenaHandle* slot);
int32_t Box_AddGeneratedNode(LayoutContext* context, ArenaHandle parentNode, ArenaHandle beforeNode,
                             ArenaHandle specified, ArenaHandle computed, int32_t pseudo, ArenaHandle* slot);
int32_t Box_AddTextNode(LayoutContext* context, ArenaHandle parentNode, ArenaHandle beforeNode, ArenaHandle* slot);
int32_t Box_AddRootElementNode(LayoutContext* context, ArenaHandle specified);
void Box_BindElement(LayoutContext* context, ArenaHandle node, int32_t formatKind, ArenaHandle block, ArenaHandle flow);
void Box_BindElementSimple(LayoutContext* context, ArenaHandle node, int32_t formatKind, ArenaHandle box);

// Lookups.
ArenaHandle Box_GetPrincipalBox(LayoutContext* context, ArenaHandle node);
ArenaHandle Box_FindAncestorOfKind(LayoutContext* context, ArenaHandle box, uint32_t kind);
ArenaHandle Box_FindSelfOrAncestorOfKind(LayoutContext* context, ArenaHandle box, uint32_t kind);
// The replaced box a block holds alone as its element's own container (a replaced element shown as
// a block, a float or a positioned box), else 0; positioned is set when the block stands in an
// absolute or fixed position wrapper. Such a container takes the element's margins itself, except
// a positioned one, which is as large as the replaced box's margin box.
ArenaHandle Box_OwnReplacedBox(LayoutContext* context, ArenaHandle block, bool* positioned);
ArenaHandle Box_FindBlockLayer(LayoutContext* context, ArenaHandle block);
ArenaHandle Box_FindContainingLayer(LayoutContext* context, ArenaHandle box);
ArenaHandle Box_FindStackingLayer(LayoutContext* context, ArenaHandle box);
ArenaHandle Box_FindPositionedContainer(LayoutContext* context, ArenaHandle insertionParent,
                                        ArenaHandle* containingBlock);
ArenaHandle Box_FindAnchorBox(LayoutContext* context, ArenaHandle box);
ArenaHandle Box_GetBlockElementNode(LayoutContext* context, ArenaHandle box);
ArenaHandle Box_FindBlockParentNode(LayoutContext* context, ArenaHandle node);
ArenaHandle Box_FindContainers(LayoutContext* context, ArenaHandle node, ArenaHandle* flow);
ArenaHandle Box_GetListMarker(LayoutContext* context, ArenaHandle block, ArenaHandle* markerFlow);
int32_t Box_HasAncestorOfKindBelow(LayoutContext* context, ArenaHandle stop, ArenaHandle box, uint32_t kind);
ArenaHandle Box_ChildBelowCommonAncestor(LayoutContext* context, ArenaHandle a, ArenaHandle b, int32_t depthDifference,
                                         int32_t* levels);

// Splitting at an insertion point.
void Box_MoveChildren(LayoutContext* context, ArenaHandle from, ArenaHandle stop, ArenaHandle newParent,
                      ArenaHandle before);
int32_t Box_LeaveAnonymousRowGroup(LayoutContext* context, ArenaHandle part, int32_t boxesPrecede, ArenaHandle position,
                                   ArenaHandle* parent, ArenaHandle* after, ArenaHandle* before);
int32_t Box_LeaveAnonymousRow(LayoutContext* context, ArenaHandle part, int32_t boxesPrecede, ArenaHandle position,
                              ArenaHandle* parent, ArenaHandle* after, ArenaHandle* before);
int32_t Box_LeaveAnonymousColumnGroup(LayoutContext* context, ArenaHandle part, int32_t boxesPrecede,
                                      ArenaHandle position, ArenaHandle* parent, ArenaHandle* after,
                                      ArenaHandle* before);
int32_t Box_SplitLineContainer(LayoutContext* context, ArenaHandle container, ArenaHandle hint, ArenaHandle position,
                               ArenaHandle* parent, ArenaHandle* after, ArenaHandle* before);
int32_t Box_EnsureAnonymousRowGroup(LayoutContext* context, ArenaHandle parent, ArenaHandle last, ArenaHandle before,
                                    ArenaHandle* parentOut, ArenaHandle* after, ArenaHandle* beforeOut);
int32_t Box_EnsureAnonymousRow(LayoutContext* context, ArenaHandle parent, ArenaHandle last, ArenaHandle before,
                               ArenaHandle* parentOut, ArenaHandle* after, ArenaHandle* beforeOut);

// The root element's node, root layer, wrapper, block and flow, made once and restyled after.
ArenaHandle Box_AddRootElement(LayoutContext* context, ArenaHandle specified);
