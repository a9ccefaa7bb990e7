// Box building by display code (box_build.h).
#include "layout/box_build.h"

#include "layout/box_extents.h"
#include "layout/decoration_groups.h"
#include "layout/box_links.h"
#include "layout/layout_services.h"
#include "layout/text_groups.h"
#include "style/style_getters.h"
#include "style/style_record.h"
#include "style/style_vocab.h"

namespace {

// Turns an element's display code into boxes in the context's box tree. The element node builders
// at the end add a node, resolve its style and call the dispatcher, where Choose picks a builder
// by display code and ExtraOf picks its additional argument. A builder finds the parent's
// container and an insert point, inserts the placeholder, layer, wrapper, block and flow that its
// kind needs, binds the node to the result, and then computes the node's format groups. A result
// of 0 means failure and ends the build, while 1 also covers an element that gets no box.
constexpr uint32_t kFloatMask = 3;
// The three masks cover bits 0-1, 2-3 and 4-5 of a display code, and the display kind sits above
// them. Code 88, for example, is 64 + 16 + 8: a block with overflow bits 16, position bits 8 and
// no float bits.
constexpr uint32_t kPositionMask = 12;
constexpr uint32_t kOverflowMask = 48;
// Sty_GetZIndex yields a code and a number. The number counts only when the code equals this
// value; with other codes Lay_GetLayerParams leaves the z-index at 0.
constexpr int32_t kZValue = 211;

uint32_t FloatOf(uint32_t code) { return code & kFloatMask; }
uint32_t PositionOf(uint32_t code) { return code & kPositionMask; }
uint32_t OverflowOf(uint32_t code) { return code & kOverflowMask; }
// Compares the whole two-bit field, since testing a single bit could also match another position
// value that shares it.
bool IsRelative(uint32_t code) { return PositionOf(code) == BOX_DISPLAY_RELATIVE; }

Tree* Boxes(LayoutContext* c) { return &c->boxes; }

// The parent node's container box (block, table, row group, row, column group) and the flow that
// its inline content goes into.
ArenaHandle Container(LayoutContext* c, ArenaHandle parentNode, ArenaHandle* parentFlow) {
  ArenaHandle flow = 0;
  // A container of 0 means the parent offers no place for boxes. The builders treat that as done
  // and return 1 without a box, not as a failure.
  const ArenaHandle box = Box_FindContainers(c, parentNode, &flow);
  if (parentFlow) *parentFlow = flow;
  return box;
}

// The layer check of a block: a layer of its own for relative position or an opacity below 1000.
int32_t BlockLayerCheck(LayoutContext* c, ArenaHandle node, ArenaHandle block, uint32_t code, const BoxInsertHint* hint) {
  LayerParams params;
  Lay_GetLayerParams(c, node, code, &params, nullptr, nullptr);
  // A block that needs no layer still answers 1, because the callers read 0 as failure. A block
  // that is not relative gets a layer at opacity 999 and none at 1000.
  if (!IsRelative(code) && params.opacity >= 1000) return 1;
  return Lay_AddBlockLayer(c, block, &params, IsRelative(code), Box_HintAppendsLayers(hint));
}

// The nearest layer of any mode (mode 2) or the nearest stacking layer (else) around the box.
ArenaHandle LayerAround(LayoutContext* c, ArenaHandle box, int32_t mode) {
  // Only the low two bits of the mode are compared. Mode 0, which Lay_GetLayerParams gives to
  // elements with a z-index or opacity of their own, therefore searches for a stacking layer.
  const ArenaHandle layer = (mode & 3) == 2 ? Box_FindContainingLayer(c, box) : Box_FindStackingLayer(c, box);
  // With no layer found around the box, the root layer becomes the parent, so the new layer always
  // hangs below some layer of the context.
  return layer ? layer : c->rootLayer;
}

// Detached flow, bound with the block; text groups of the flow.
int32_t BindWithFlow(LayoutContext* c, ArenaHandle node, ArenaHandle block, int32_t kind, ArenaHandle* flowOut) {
  // Parent flow 0 starts a separate flow for the block's content. Lay_BoxesInline passes the
  // parent's flow instead, because inline content continues the flow around it.
  const ArenaHandle flow = Box_InsertFlow(c, 0, 0);
  if (!flow) return 0;
  // The node is bound before its text groups are computed, so that the computation finds the node
  // already tied to this block and flow.
  Box_BindElement(c, node, kind, block, flow);
  if (flowOut) *flowOut = flow;
  return Bfmt_ComputeTextGroups(c, node, flow);
}

// The wrapper's float: a relatively positioned containing block marks the wrapper; an inner block
// of a wrapper of its own ends the walk.
void MarkRelativeContainer(LayoutContext* c, ArenaHandle wrapper) {
  // The climb starts at the wrapper's parent, so the wrapper must already be in the tree, and the
  // flags of the float's own block play no part.
  for (ArenaHandle up = Box_ParentOf(c, wrapper); up; up = Box_ParentOf(c, up)) {
    if (!Box_IsKind(c, up, BOX_BLOCK)) continue;
    const int32_t flags = Box_As<BlockBox>(c, up)->flags;
    // This test comes before the check for a wrapper's inner block, so a block that carries both
    // flags, such as a relatively positioned float, still marks the wrappers inside it. With the
    // order reversed, the walk would end there unmarked.
    if (flags & BLOCK_RELATIVE) {
      Box_As<WrapperBox>(c, wrapper)->role |= WRAPPER_RELATIVE_CONTAINER;
      return;
    }
    if (flags & BLOCK_OWN_WRAPPER_INNER) return;
  }
}

// Block-level insert point: 1 with the place, 0 out of memory, -1 unplaceable.
int32_t PartPlace(int32_t found) {
  // Callers use the three answers in two steps: 0 or less means stop, and of these -1 becomes a
  // return of 1 (no box, build goes on) and 0 becomes a return of 0 (build fails). A result that
  // is neither 0 nor one of the two named codes counts as failure.
  if (found == BOX_INSERT_OUT_OF_MEMORY) return 0;
  if (found == BOX_INSERT_UNPLACEABLE) return -1;
  return found == 0 ? 1 : 0;
}

// The container builders answer 1 with the block (0 when the element could not be placed) or 0.
int32_t BuildBlock(LayoutContext* c, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                   uint32_t code, int32_t kind, ArenaHandle* out) {
  *out = 0;
  // The output handle is already 0 here, so the early returns of 1 tell the caller that nothing
  // was placed.
  const ArenaHandle container = Container(c, parentNode, nullptr);
  if (!container) return 1;
  ArenaHandle parent = 0, before = 0;
  const int32_t place = PartPlace(Box_FindBlockInsertPoint(c, container, hint, &parent, &before));
  if (place <= 0) return place < 0 ? 1 : 0;
  // The block gets the bare block code. Float, position and overflow bits are left out; relative
  // position is recorded as a flag by the layer check instead.
  const ArenaHandle block = Box_InsertBlock(c, parent, before, BOX_DISPLAY_BLOCK);
  // The layer check needs the inserted block, since it looks for the enclosing layer and the
  // anchor box starting from it.
  if (!block || !BlockLayerCheck(c, node, block, code, hint)) return 0;
  if (!BindWithFlow(c, node, block, kind, nullptr) || !Box_EnsureBlinkRecord(c, node)) return 0;
  *out = block;
  return 1;
}

// Where the wrapper of a new float or inline block goes: the wrappers before a line container stand
// in the order of their placeholders in it, so before the wrapper of the first later placeholder,
// else just before the container.
ArenaHandle WrapperPlace(LayoutContext* c, ArenaHandle lines, ArenaHandle anchor) {
  // Take a line container L with placeholders A1, A2 (new) and A3, whose wrappers W1 and W3 stand
  // before L. The walk from A2 reaches A3 and returns W3, so the new wrapper lands between W1 and
  // W3. If A2 were last, L itself would be returned and the wrapper would go right before L.
  for (ArenaHandle later = Box_NextOf(c, anchor); later; later = Box_NextOf(c, later)) {
    // Reset for each sibling, so that text or another box without a wrapper does not take over the
    // wrapper of the sibling before it.
    ArenaHandle wrapper = 0;
    if (Box_IsKind(c, later, BOX_FLOAT_ANCHOR)) wrapper = Box_As<FloatAnchorBox>(c, later)->wrapper;
    if (Box_IsKind(c, later, BOX_INLINE_BLOCK_ANCHOR)) wrapper = Box_As<InlineBlockAnchorBox>(c, later)->wrapper;
    // The wrapper must share the line container's parent, because the caller inserts before the
    // returned box under that same parent.
    if (Box_IsKind(c, wrapper, BOX_WRAPPER) && Box_ParentOf(c, wrapper) == Box_ParentOf(c, lines)) return wrapper;
  }
  return lines;
}

// Builds a float in two places: a placeholder in the line where the float occurs, and a wrapper
// with the block before the line container. Layer, wrapper and placeholder are then linked to each
// other, so that each can be reached from the others. Float marquees, float scroll boxes and float
// tables use it as their container too.
int32_t BuildFloat(LayoutContext* c, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                   uint32_t code, int32_t kind, ArenaHandle* out) {
  *out = 0;
  LayerParams params;
  Lay_GetLayerParams(c, node, code, &params, nullptr, nullptr);
  const ArenaHandle container = Container(c, parentNode, nullptr);
  if (!container) return 1;
  ArenaHandle lines = 0, inlineParent = 0, spare = 0, before = 0;
  // Floats are placed as inline content is, by line container and position in the line, so a
  // failed search here counts as failure and not as an element without a place.
  if (!Box_FindInsertPoint(c, container, hint, &lines, &inlineParent, &spare, &before)) return 0;
  // Left floats get side 2; the other float value gets 3. Choose has already turned away codes
  // without a float bit or with both set.
  const int32_t side = FloatOf(code) == BOX_DISPLAY_FLOAT_LEFT ? 2 : 3;
  const ArenaHandle anchor = Box_InsertFloatAnchor(c, lines, before, side);
  if (!anchor) return 0;
  // The layer search starts at the placeholder, so the float is layered by where it stands in the
  // content. Mode 2 takes the nearest layer of whatever mode, mode 0 the nearest stacking layer.
  const ArenaHandle layer = Box_InsertFloatLayer(c, LayerAround(c, anchor, params.mode), params.zIndex, params.mode,
                                                 params.opacity, node, Box_HintAppendsLayers(hint));
  if (!layer) return 0;
  // The placeholder must be in the line before this call, because WrapperPlace walks on from it to
  // find the next float or inline block.
  const ArenaHandle wrapper =
      Box_InsertWrapperBefore(c, Box_ParentOf(c, lines), WrapperPlace(c, lines, anchor), WRAPPER_FLOAT);
  if (!wrapper) return 0;
  // Unlike BuildBlock, this keeps the float and overflow bits in the block's code. A later
  // absolute box that has this block as its containing block reads the overflow bits to find the
  // scroll box.
  const ArenaHandle block =
      Box_InsertBlock(c, wrapper, 0, static_cast<int32_t>(BOX_DISPLAY_BLOCK + FloatOf(code) + OverflowOf(code)));
  if (!block) return 0;
  LayerBox* l = Box_As<LayerBox>(c, layer);
  l->link = wrapper;
  // Looked up only after the wrapper has been inserted, since the search starts from the wrapper's
  // place in the tree.
  const ArenaHandle scroll = Box_FindAnchorBox(c, wrapper);
  Box_As<LayerBox>(c, layer)->anchor = scroll;
  // Marks the line container as holding floats, next to the placeholder that was put into it.
  Box_As<LineContainerBox>(c, lines)->flags |= LINES_HOLD_FLOATS;
  WrapperBox* w = Box_As<WrapperBox>(c, wrapper);
  w->layer = layer;
  w->anchor = anchor;
  w->containingBlock = lines;
  Box_As<FloatAnchorBox>(c, anchor)->wrapper = wrapper;
  // Called once the wrapper stands in the tree, because it climbs through the wrapper's ancestors.
  MarkRelativeContainer(c, wrapper);
  // The inner-block flag ends the climb of MarkRelativeContainer for floats nested in this one,
  // unless this block is relative itself and so marks them.
  Box_As<BlockBox>(c, block)->flags |= BLOCK_OWN_WRAPPER_INNER | (IsRelative(code) ? BLOCK_RELATIVE : 0);
  if (!BindWithFlow(c, node, block, kind, nullptr) || !Box_EnsureBlinkRecord(c, node)) return 0;
  *out = block;
  return 1;
}

// Builds an absolute or fixed element: a placeholder in the line, a positioned layer below the
// stacking layer, and in that layer a wrapper with the block. Both cases share these steps and
// differ in the middle, where an absolute box is tied to a containing block and a fixed one to the
// frame.
int32_t BuildPositioned(LayoutContext* c, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                        uint32_t code, int32_t kind, ArenaHandle* out) {
  *out = 0;
  const ArenaHandle container = Container(c, parentNode, nullptr);
  if (!container) return 1;
  ArenaHandle lines = 0, inlineParent = 0, spare = 0, before = 0;
  if (!Box_FindInsertPoint(c, container, hint, &lines, &inlineParent, &spare, &before)) return 0;
  const ArenaHandle anchor = Box_InsertPositionedAnchor(c, lines, before);
  if (!anchor) return 0;
  ArenaHandle containingBlock = 0;
  // The search starts at the line container and gives two answers: the layer to stack in and the
  // block to position against. The second can stay 0, and the absolute case below handles that.
  ArenaHandle stacking = Box_FindPositionedContainer(c, lines, &containingBlock);
  if (!stacking) stacking = c->rootLayer;
  LayerParams params;
  Lay_GetLayerParams(c, node, code, &params, nullptr, nullptr);
  const ArenaHandle layer = Box_InsertPositionedLayer(c, stacking, params.zIndex, params.mode, params.opacity, node,
                                                      Box_HintAppendsLayers(hint));
  if (!layer) return 0;
  const ArenaHandle wrapper = Box_InsertPositionTrio(c, layer, 15);
  if (!wrapper) return 0;
  // The pending count and the pending flag on the layer are set together; code that clears the one
  // has to adjust the other, or the count no longer matches the flagged layers.
  c->pendingLayers++;
  Box_As<PositionedLayerBox>(c, layer)->state.flags |= LAYER_STATE_PENDING;
  Box_As<PositionedLayerBox>(c, layer)->wrapper = wrapper;
  Box_As<WrapperBox>(c, wrapper)->layer = layer;
  Box_As<WrapperBox>(c, wrapper)->anchor = anchor;
  ArenaHandle layerRef = 0;
  // A fixed box has no containing block and no anchor box, and is reported to the frame. Its layer
  // reference stays 0, and the placeholder stores that 0 below.
  if (PositionOf(code) == BOX_DISPLAY_FIXED) {
    Box_As<PositionedLayerBox>(c, layer)->anchor = 0;
    WrapperBox* w = Box_As<WrapperBox>(c, wrapper);
    // Only the role bits under the mask are replaced; the remaining bits that came with the
    // wrapper are kept.
    w->role = (w->role & ~WRAPPER_ROLE_MASK) | WRAPPER_FIXED;
    w->containingBlock = 0;
    Box_FrameAddFixedLayer(c->frame);
  } else {
    ArenaHandle scroll = 0;
    if (containingBlock) {
      Box_As<BlockBox>(c, containingBlock)->flags |= BLOCK_HOLDS_ABSOLUTE;
      // The masked bits are nonzero for outer blocks with code 80 or 96 (80 & 48 is 16, 96 & 48 is
      // 32), and zero for a plain block with 64 or for the inner scrolling blocks with 1024 and
      // 1088.
      if (Box_As<BlockBox>(c, containingBlock)->code & static_cast<int32_t>(kOverflowMask)) {
        // A scroll or marquee box is added to its container block with no successor named, and
        // layer references go in at the front, so the last child is taken as the box that scrolls.
        scroll = Tree_LastChild(Boxes(c), containingBlock);
      } else {
        scroll = Box_FindAnchorBox(c, anchor);
      }
    } else {
      // Without a containing block the search from the placeholder decides, as it does for a
      // containing block that does not scroll.
      scroll = Box_FindAnchorBox(c, anchor);
    }
    Box_As<PositionedLayerBox>(c, layer)->anchor = scroll;
    WrapperBox* w = Box_As<WrapperBox>(c, wrapper);
    w->role = (w->role & ~WRAPPER_ROLE_MASK) | WRAPPER_ABSOLUTE;
    w->containingBlock = containingBlock;
    if (containingBlock) {
      // The containing block keeps a reference to the layer, because the layer itself hangs in the
      // layer tree and not below that block.
      layerRef = Box_NewLayerRef(c, layer);
      if (!layerRef) return 0;
      // Inserted before the first child. At the end it would displace the scroll box from the
      // last-child position that the lookup above relies on.
      Tree_InsertBefore(Boxes(c), containingBlock, Tree_GetNode(Boxes(c), containingBlock)->firstChild, layerRef);
    }
  }
  PositionedAnchorBox* a = Box_As<PositionedAnchorBox>(c, anchor);
  a->wrapper = wrapper;
  a->layerRef = layerRef;
  // Fixed boxes get the absolute code as well; the wrapper's role tells them apart. Without
  // overflow the sum is 64 + 8 = 72, with it 88 or 104, and only 72 has its text groups and blink
  // record handled here.
  const int32_t blockCode = static_cast<int32_t>(BOX_DISPLAY_BLOCK + BOX_DISPLAY_ABSOLUTE + OverflowOf(code));
  const ArenaHandle block = Box_InsertBlock(c, wrapper, 0, blockCode);
  if (!block) return 0;
  Box_As<BlockBox>(c, block)->flags |= BLOCK_OWN_WRAPPER_INNER;
  const ArenaHandle flow = Box_InsertFlow(c, 0, 0);
  if (!flow) return 0;
  // For the scroll and marquee kinds this binding is temporary: BuildScrollKind later binds the
  // node to the inner block and its flow.
  Box_BindElement(c, node, kind, block, flow);
  // The scroll and marquee builders compute the groups of their inner flow instead.
  if (blockCode == 72 && (!Bfmt_ComputeTextGroups(c, node, flow) || !Box_EnsureBlinkRecord(c, node))) return 0;
  *out = block;
  return 1;
}

// Builds an inline block with two flows. The outer flow is a child of the parent's flow and stands
// for the element in its line; the inner one is detached and holds the content. Box placement
// follows BuildFloat, with a placeholder in the line and a wrapper before the line container. The
// blink record is left to the callers, which ensure it after their own groups.
int32_t BuildInlineBlock(LayoutContext* c, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                         uint32_t code, int32_t kind, ArenaHandle* out) {
  *out = 0;
  LayerParams params;
  Lay_GetLayerParams(c, node, code, &params, nullptr, nullptr);
  ArenaHandle parentFlow = 0;
  const ArenaHandle container = Container(c, parentNode, &parentFlow);
  if (!container) return 1;
  ArenaHandle lines = 0, inlineParent = 0, spare = 0, before = 0;
  if (!Box_FindInsertPoint(c, container, hint, &lines, &inlineParent, &spare, &before)) return 0;
  const ArenaHandle outer = Box_InsertFlow(c, parentFlow, 0);
  if (!outer) return 0;
  const ArenaHandle anchor = Box_InsertInlineBlockAnchor(c, lines, before);
  if (!anchor) return 0;
  // Uses the same layer insertion as a float. With mode 2, which Lay_GetLayerParams gives an
  // inline block without opacity or position of its own, the layer goes under the nearest layer of
  // whatever mode.
  const ArenaHandle layer = Box_InsertFloatLayer(c, LayerAround(c, anchor, params.mode), params.zIndex, params.mode,
                                                 params.opacity, node, Box_HintAppendsLayers(hint));
  if (!layer) return 0;
  const ArenaHandle wrapper =
      Box_InsertWrapperBefore(c, Box_ParentOf(c, lines), WrapperPlace(c, lines, anchor), WRAPPER_INLINE_BLOCK);
  if (!wrapper) return 0;
  const ArenaHandle block =
      Box_InsertBlock(c, wrapper, 0, static_cast<int32_t>(BOX_DISPLAY_INLINE_BLOCK + OverflowOf(code)));
  if (!block) return 0;
  const ArenaHandle inner = Box_InsertFlow(c, 0, 0);
  if (!inner) return 0;
  Box_As<LayerBox>(c, layer)->link = wrapper;
  const ArenaHandle scroll = Box_FindAnchorBox(c, wrapper);
  Box_As<LayerBox>(c, layer)->anchor = scroll;
  WrapperBox* w = Box_As<WrapperBox>(c, wrapper);
  w->layer = layer;
  w->anchor = anchor;
  w->containingBlock = lines;
  Box_As<BlockBox>(c, block)->flags |= BLOCK_OWN_WRAPPER_INNER | (IsRelative(code) ? BLOCK_RELATIVE : 0);
  InlineBlockAnchorBox* a = Box_As<InlineBlockAnchorBox>(c, anchor);
  a->outerFlow = outer;
  a->wrapper = wrapper;
  FlowBox* o = Box_As<FlowBox>(c, outer);
  // The outer flow is tied to the element by hand, because Box_BindElement below binds the node to
  // the inner flow.
  o->element = node;
  o->inlineBox = anchor;
  Box_BindElement(c, node, kind, block, inner);
  if (!Bfmt_ComputeTextGroups(c, node, inner)) return 0;
  *out = block;
  return 1;
}

// The element builders skip the children of parents that hold no boxes.
#define LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS()                   \
  do {                                                         \
    if (Lay_ParentHoldsNoBoxes(context, parentNode)) return 1; \
  } while (0)

// The contract that ScrollingElement and WrappedTable rely on: 0 is failure, 1 with a block is
// success, and 1 with the output at 0 means the element has no place, so the caller must stop and
// report success.
typedef int32_t (*ContainerBuilder)(LayoutContext*, ArenaHandle, const BoxInsertHint*, ArenaHandle, uint32_t, int32_t,
                                    ArenaHandle*);

// A marquee or scroll box inside a container block; the element ends bound to its inner block.
ArenaHandle BuildScrollKind(LayoutContext* c, ArenaHandle node, ArenaHandle container, int32_t kind, bool marquee) {
  // The box is added to the container block with no successor named. BuildPositioned later looks
  // for it as that block's last child.
  const ArenaHandle box = marquee ? Box_InsertMarquee(c, container, 0) : Box_InsertScroll(c, container, 0);
  if (!box) return 0;
  const ArenaHandle wrapper =
      Box_InsertPositionTrio(c, box, WRAPPER_OWN_CONTEXT | (marquee ? WRAPPER_MARQUEE : WRAPPER_SCROLL));
  if (!wrapper) return 0;
  const ArenaHandle block = Box_InsertBlock(c, wrapper, 0, marquee ? 1024 : 1088);
  if (!block) return 0;
  Box_As<BlockBox>(c, block)->flags |= BLOCK_OWN_WRAPPER_INNER;
  const ArenaHandle flow = Box_InsertFlow(c, 0, 0);
  if (!flow) return 0;
  // Moves the node from the container block to the inner block. Groups that describe the container
  // have to be computed before this, and groups of the scrolled content after it.
  Box_BindElement(c, node, kind, block, flow);
  if (!Bfmt_ComputeScrollGroups(c, node) || !Bfmt_ComputeTextGroups(c, node, flow)) return 0;
  Box_InitBlockEdges(c, block);
  // Returns the scroll or marquee box and not the block the node is bound to, since
  // Lay_RegisterMarquee stores its record on that box.
  return box;
}

// Marquees and scroll boxes in a container of their own: the container's block, then the box.
int32_t ScrollingElement(LayoutContext* c, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                         uint32_t code, intptr_t documentNode, ContainerBuilder builder, int32_t kind, bool marquee,
                         bool inlineBlock) {
  // Stays 0 when the container builder found no place; the element then ends without a box and
  // without a marquee registration.
  ArenaHandle container = 0;
  if (!builder(c, parentNode, hint, node, code, kind, &container)) return 0;
  if (!container) return 1;
  // Runs while the node is still bound to the inline block's own block. The next step rebinds it
  // to the inner scrolling block.
  if (inlineBlock && !Bfmt_ComputeInlineBlockGroups(c, node)) return 0;
  const ArenaHandle box = marquee ? Lay_BuildMarqueeBox(c, node, container, kind)
                                  : Lay_BuildScrollBox(c, node, container, kind);
  if (!box) return 0;
  // Registered only once the box exists, since the record is written into it. Scroll boxes skip
  // this step, and their builders pass 0 as the document node.
  if (marquee && !Lay_RegisterMarquee(c, node, documentNode, box)) return 0;
  if (inlineBlock && !Bfmt_ComputeScrollTextGroup(c, node)) return 0;
  return Box_EnsureBlinkRecord(c, node);
}

// The outer block of an in-flow marquee or scroll box (code 96 or 80) with its layer check and flow.
int32_t BuildOuterBlock(LayoutContext* c, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                        uint32_t code, int32_t kind, ArenaHandle* out) {
  *out = 0;
  // The steps match those of BuildBlock, with two differences: the overflow bits stay in the
  // block's code, and no text groups are computed, because the content goes into the flow of the
  // inner block that BuildScrollKind adds.
  const ArenaHandle container = Container(c, parentNode, nullptr);
  if (!container) return 1;
  ArenaHandle parent = 0, before = 0;
  const int32_t place = PartPlace(Box_FindBlockInsertPoint(c, container, hint, &parent, &before));
  if (place <= 0) return place < 0 ? 1 : 0;
  const ArenaHandle block =
      Box_InsertBlock(c, parent, before, static_cast<int32_t>(BOX_DISPLAY_BLOCK + OverflowOf(code)));
  if (!block || !BlockLayerCheck(c, node, block, code, hint)) return 0;
  const ArenaHandle flow = Box_InsertFlow(c, 0, 0);
  if (!flow) return 0;
  Box_BindElement(c, node, kind, block, flow);
  *out = block;
  return 1;
}

}  // namespace

// Layer parameters.

int32_t Lay_GetLayerParams(LayoutContext* context, ArenaHandle node, uint32_t displayCode, LayerParams* out,
                           int32_t* floats, int32_t* replaced) {
  // These defaults, opaque and without a z-index, stand when the node is no element, has no
  // computed style yet, or the context has no style store.
  int32_t opacity = 1000, zCode = CSS_KW_AUTO, zValue = 0;
  ElementNodeBox* payload = Box_IsKind(context, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(context, node) : nullptr;
  if (payload && payload->computed && context->styles) {
    ArenaHandle computed = payload->computed;
    StyleReader reader;
    // The peek has to be closed by Sty_EndRead, so both values are copied out before the reader
    // ends.
    Sty_BeginPeek(&reader, &computed, context->styles);
    opacity = Sty_GetOpacity(&reader);
    Sty_GetZIndex(&reader, &zCode, &zValue);
    Sty_EndRead(&reader);
  }
  const int32_t isReplaced = payload ? Box_IsReplacedNode(context, node) : 0;
  const int32_t isFloat = FloatOf(displayCode) != 0;
  const uint32_t display = displayCode & BOX_DISPLAY_KIND_MASK;
  const uint32_t position = PositionOf(displayCode);
  const bool positioned = position != 0;
  *out = {1, 0, opacity, node};
  int32_t own = 0;
  // An unpositioned, opaque element ignores its z-index. Floats and inline blocks or inline tables
  // that are not replaced get mode 2, the rest mode 1.
  if (!positioned && opacity >= 1000) {
    const bool inlineBlock = display == BOX_DISPLAY_INLINE_BLOCK || (display == BOX_DISPLAY_INLINE_TABLE);
    out->mode = isFloat || (inlineBlock && !isReplaced) ? 2 : 1;
  } else if (zCode != CSS_KW_AUTO || opacity < 1000) {
    out->zIndex = zCode == kZValue ? zValue : 0;
    out->mode = 0;
    own = 1;
  }
  // Both outputs are optional; the builders here pass null for them and use only the parameter
  // record.
  if (floats) *floats = isFloat;
  if (replaced) *replaced = isReplaced;
  return own;
}

// True for parents whose format kind lies in one of three ranges, ends included: kind 14 skips its
// children, kind 15 does not. The ranges are plain numbers, so a renumbering of the format kinds
// has to be carried over here.
int32_t Lay_ParentHoldsNoBoxes(LayoutContext* context, ArenaHandle parentNode) {
  const int32_t kind = Box_GetFormatKind(context, parentNode);
  return (kind >= 7 && kind <= 14) || (kind >= 23 && kind <= 28) || (kind >= 37 && kind <= 40);
}

// Layers of blocks and flows.

int32_t Lay_AddBlockLayer(LayoutContext* context, ArenaHandle block, const LayerParams* params, int32_t relative,
                          int32_t appendEqual) {
  // The block must already be in the tree, and the enclosing layer is looked up before the new one
  // exists, so the search cannot find the block's own layer.
  ArenaHandle enclosing = Box_FindContainingLayer(context, block);
  if (!enclosing) enclosing = context->rootLayer;
  const ArenaHandle layer = Box_InsertBlockLayer(context, enclosing, params->zIndex, params->mode, params->opacity,
                                                 params->element, appendEqual, block);
  if (!layer) return 0;
  const ArenaHandle scroll = Box_FindAnchorBox(context, block);
  Box_As<LayerBox>(context, layer)->anchor = scroll;
  // The flags are set only after the layer was inserted, so a block that claims a layer of its own
  // has one. The relative flag is what MarkRelativeContainer looks for later.
  Box_As<BlockBox>(context, block)->flags |= BLOCK_OWN_LAYER | (relative ? BLOCK_RELATIVE : 0);
  return 1;
}

// The inline counterpart of Lay_AddBlockLayer. The layer belongs to a flow, so the search for the
// anchor box starts at the parent of the line container, and the flow stores the layer's handle
// itself.
int32_t Lay_AddInlineLayer(LayoutContext* context, ArenaHandle flow, ArenaHandle lineParent, const LayerParams* params,
                           int32_t appendEqual) {
  ArenaHandle enclosing = Box_FindContainingLayer(context, flow);
  if (!enclosing) enclosing = context->rootLayer;
  const ArenaHandle layer = Box_InsertInlineLayer(context, enclosing, params->zIndex, params->mode, params->opacity,
                                                  params->element, appendEqual, lineParent, flow);
  if (!layer) return 0;
  const ArenaHandle scroll = Box_FindAnchorBox(context, lineParent);
  Box_As<LayerBox>(context, layer)->anchor = scroll;
  Box_As<FlowBox>(context, flow)->layer = layer;
  // Marks the flow as layered after its layer handle is in place.
  Box_SetFlowLayered(context, flow, 1);
  return 1;
}

// Container builders.

ArenaHandle Lay_BuildBlock(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                           uint32_t displayCode, int32_t formatKind) {
  ArenaHandle block = 0;
  // The exported wrappers fold two outcomes into 0, failure and an element without a place. A
  // caller that has to tell them apart needs the element builders below, which return 1 for the
  // second.
  return BuildBlock(context, parentNode, hint, node, displayCode, formatKind, &block) ? block : 0;
}
ArenaHandle Lay_BuildFloat(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                           uint32_t displayCode, int32_t formatKind) {
  ArenaHandle block = 0;
  return BuildFloat(context, parentNode, hint, node, displayCode, formatKind, &block) ? block : 0;
}
ArenaHandle Lay_BuildPositioned(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                ArenaHandle node, uint32_t displayCode, int32_t formatKind) {
  ArenaHandle block = 0;
  return BuildPositioned(context, parentNode, hint, node, displayCode, formatKind, &block) ? block : 0;
}
ArenaHandle Lay_BuildInlineBlock(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                 ArenaHandle node, uint32_t displayCode, int32_t formatKind) {
  ArenaHandle block = 0;
  return BuildInlineBlock(context, parentNode, hint, node, displayCode, formatKind, &block) ? block : 0;
}

// Makes a block with table code and puts the table box inside it. The node is bound to the block,
// and the block is also what is returned; the table is reached as its child.
ArenaHandle Lay_BuildTableBlock(LayoutContext* context, ArenaHandle node, ArenaHandle parent, ArenaHandle before,
                                int32_t formatKind, const TableAttributes* attributes) {
  const ArenaHandle block = Box_InsertBlock(context, parent, before, BOX_DISPLAY_TABLE);
  if (!block || !BindWithFlow(context, node, block, formatKind, nullptr)) return 0;
  const ArenaHandle table = Box_InsertTable(context, block, 0, 0);
  if (!table) return 0;
  // The two attribute words go into the table's fields unchanged, or as 0 when the element brings
  // no attributes.
  Box_SetField(context, table, 24, attributes ? attributes->words[0] : 0);
  Box_SetField(context, table, 25, attributes ? attributes->words[1] : 0);
  return block;
}

ArenaHandle Lay_BuildMarqueeBox(LayoutContext* context, ArenaHandle node, ArenaHandle container, int32_t formatKind) {
  return BuildScrollKind(context, node, container, formatKind, true);
}
ArenaHandle Lay_BuildScrollBox(LayoutContext* context, ArenaHandle node, ArenaHandle container, int32_t formatKind) {
  return BuildScrollKind(context, node, container, formatKind, false);
}

// Gets a record from the frame, stores it on the marquee box and then adds the item that connects
// node, document node and record. The record has to come first, since both later steps use it.
int32_t Lay_RegisterMarquee(LayoutContext* context, ArenaHandle node, intptr_t documentNode, ArenaHandle marquee) {
  uint32_t record = 0;
  if (!Box_FrameMarqueeRecord(context->frame, node, &record)) return 0;
  Box_As<ScrollBox>(context, marquee)->marquee = static_cast<int32_t>(record);
  return Box_FrameMarqueeItem(context->frame, node, documentNode, record);
}

// Element builders.

int32_t Lay_BoxesInline(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                        uint32_t code, intptr_t) {
  // The macro hides a return: under a parent that holds no boxes, the builder ends here with 1. It
  // uses the names context and parentNode, so each builder that invokes it must name its
  // parameters that way.
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  LayoutContext* c = context;
  ArenaHandle parentFlow = 0;
  const ArenaHandle container = Container(c, parentNode, &parentFlow);
  if (!container) return 1;
  ArenaHandle lines = 0, inlineParent = 0, spare = 0, before = 0;
  if (!Box_FindInsertPoint(c, container, hint, &lines, &inlineParent, &spare, &before)) return 0;
  // Relative inline elements get their flow from the alternative insert call. In both cases it is
  // a child of the parent's flow, which ties the element into the surrounding inline content.
  const ArenaHandle flow = IsRelative(code) ? Box_InsertFlowAlt(c, parentFlow, 0) : Box_InsertFlow(c, parentFlow, 0);
  if (!flow) return 0;
  Box_BindElementSimple(c, node, FMT_INLINE, flow);
  if (!Box_EnsureBlinkRecord(c, node)) return 0;
  const ArenaHandle start = Box_InsertInlineStart(c, lines, before, flow);
  if (!start) return 0;
  // The flow and its start box refer to each other: the start was created with the flow, and the
  // flow now gets the start's handle.
  Box_As<FlowBox>(c, flow)->inlineBox = start;
  LayerParams params;
  Lay_GetLayerParams(c, node, code, &params, nullptr, nullptr);
  // The same condition as for blocks, relative position or opacity below 1000, but the layer is
  // attached to the flow.
  if ((IsRelative(code) || params.opacity < 1000) &&
      !Lay_AddInlineLayer(c, flow, Box_ParentOf(c, lines), &params, Box_HintAppendsLayers(hint))) {
    return 0;
  }
  return Bfmt_ComputeInlineGroups(c, node) && Bfmt_FinishInline(c, node);
}

int32_t Lay_BoxesBlock(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                       uint32_t code, intptr_t) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  ArenaHandle block = 0;
  if (!BuildBlock(context, parentNode, hint, node, code, FMT_BLOCK, &block)) return 0;
  // An element without a place has no block whose groups could be computed, so it counts as
  // success at once.
  return !block || Bfmt_ComputeBlockGroups(context, node);
}

int32_t Lay_BoxesFloat(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                       uint32_t code, intptr_t) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  ArenaHandle block = 0;
  if (!BuildFloat(context, parentNode, hint, node, code, FMT_BLOCK_FLOAT, &block)) return 0;
  if (!block) return 1;
  if (!Bfmt_ComputeBlockGroups(context, node)) return 0;
  // The edges are initialised after the block groups, and only for a block that was really placed.
  Box_InitBlockEdges(context, block);
  return 1;
}

int32_t Lay_BoxesPositioned(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                            uint32_t code, intptr_t) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  ArenaHandle block = 0;
  if (!BuildPositioned(context, parentNode, hint, node, code, FMT_BLOCK_POSITIONED, &block)) return 0;
  if (!block) return 1;
  // Positioned blocks have a group computation of their own here in place of the one that blocks
  // and floats use.
  if (!Bfmt_ComputePositionedGroups(context, node)) return 0;
  Box_InitBlockEdges(context, block);
  return 1;
}

int32_t Lay_BoxesInlineBlock(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                             uint32_t code, intptr_t) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  ArenaHandle block = 0;
  if (!BuildInlineBlock(context, parentNode, hint, node, code, FMT_INLINE_BLOCK, &block)) return 0;
  if (!block) return 1;
  // The block's own groups come first, then those of its place in the line. The blink record
  // follows last, because BuildInlineBlock does not ensure it.
  if (!Bfmt_ComputeBlockGroups(context, node) || !Bfmt_ComputeInlineBlockGroups(context, node) ||
      !Bfmt_ComputeInlineBlockTextGroup(context, node)) {
    return 0;
  }
  Box_InitBlockEdges(context, block);
  return Box_EnsureBlinkRecord(context, node);
}

// Tables.

int32_t Lay_BoxesTable(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                       uint32_t code, intptr_t extra) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  const ArenaHandle container = Container(context, parentNode, nullptr);
  if (!container) return 1;
  ArenaHandle parent = 0, before = 0;
  const int32_t place = PartPlace(Box_FindBlockInsertPoint(context, container, hint, &parent, &before));
  if (place <= 0) return place < 0 ? 1 : 0;
  // The additional argument is a pointer to the table attributes carried as an integer, and 0
  // stands for none.
  const ArenaHandle block = Lay_BuildTableBlock(context, node, parent, before, FMT_TABLE,
                                                reinterpret_cast<const TableAttributes*>(extra));
  // The layer goes on the block around the table, not on the table box, so the check has to wait
  // until that block exists.
  if (!block || !BlockLayerCheck(context, node, block, code, hint)) return 0;
  return Bfmt_ComputeTableGroups(context, node) && Box_EnsureBlinkRecord(context, node);
}

namespace {
// Builds a table inside a container block of its own. The kind is FMT_TABLE plus 1 for inline, 2
// for float and 3 for positioned tables, and only the inline kind needs the additional line steps.
int32_t WrappedTable(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                     uint32_t code, intptr_t extra, ContainerBuilder builder, int32_t kind) {
  ArenaHandle container = 0;
  if (!builder(context, parentNode, hint, node, code, kind, &container)) return 0;
  if (!container) return 1;
  // Has to run before the table block is built, since that step binds the node away from the
  // container block to the table block.
  if (kind == FMT_TABLE + 1 && !Bfmt_ComputeInlineBlockGroups(context, node)) return 0;
  if (!Lay_BuildTableBlock(context, node, container, 0, kind, reinterpret_cast<const TableAttributes*>(extra))) return 0;
  if (!Bfmt_ComputeTableContainerGroups(context, node)) return 0;
  // The edges are set on the container, which is the block that was placed; the node itself is
  // bound to the table block inside by now.
  Box_InitBlockEdges(context, container);
  if (!Bfmt_ComputeTableGroups(context, node)) return 0;
  // An inline table stands in its line by its vertical-align, as an inline block does.
  if (kind == FMT_TABLE + 1 && !Bfmt_ComputeInlineBlockTextGroup(context, node)) return 0;
  // The float and positioned builders have already ensured the blink record for plain blocks, and
  // tables reach them without overflow bits. BuildInlineBlock has not, so the inline kind does it
  // here.
  return kind == FMT_TABLE + 1 ? Box_EnsureBlinkRecord(context, node) : 1;
}
}  // namespace

int32_t Lay_BoxesInlineTable(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                             uint32_t code, intptr_t extra) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  return WrappedTable(context, parentNode, hint, node, code, extra, BuildInlineBlock, FMT_TABLE + 1);
}
int32_t Lay_BoxesFloatTable(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                            uint32_t code, intptr_t extra) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  return WrappedTable(context, parentNode, hint, node, code, extra, BuildFloat, FMT_TABLE + 2);
}
int32_t Lay_BoxesPositionedTable(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                 ArenaHandle node, uint32_t code, intptr_t extra) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  return WrappedTable(context, parentNode, hint, node, code, extra, BuildPositioned, FMT_TABLE + 3);
}

// Builds a caption below a table box. A synthetic record lets it go straight to the table of its
// parent; other captions, and synthetic ones for which no table was found, use the ordinary search
// for a place in the table.
int32_t Lay_BoxesTableCaption(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                              ArenaHandle node, uint32_t, intptr_t extra) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  LayoutContext* c = context;
  const auto* record = reinterpret_cast<const CaptionRecord*>(extra);
  ArenaHandle parent = 0, before = 0;
  if (record && record->synthetic) {
    const int32_t parentKind = Box_GetFormatKind(c, parentNode);
    const ElementNodeBox* parentPayload = Box_As<ElementNodeBox>(c, parentNode);
    const ArenaHandle principal = parentPayload ? parentPayload->principalBox : 0;
    if (parentKind >= FMT_TABLE && parentKind <= FMT_TABLE + 3) {
      // A table element is bound to the block around its table, and Lay_BuildTableBlock puts the
      // table into that block, so it is looked for as the last child. If something else stands
      // there, the ordinary search takes over.
      parent = Tree_LastChild(Boxes(c), principal);
      if (!Box_IsKind(c, parent, BOX_TABLE)) parent = 0;
    } else if (parentKind == FMT_ROW_GROUP || parentKind == FMT_ROW) {
      // Row groups and rows are bound to their own boxes, which lie below the table, so here the
      // search goes upwards.
      parent = Box_FindSelfOrAncestorOfKind(c, principal, BOX_TABLE);
    }
    // The hint's box is used only if it is a child of this very table; otherwise no successor is
    // passed to the insert call.
    if (parent && hint && hint->before && Box_ParentOf(c, hint->before) == parent) before = hint->before;
  }
  if (!parent) {
    const ArenaHandle container = Container(c, parentNode, nullptr);
    if (!container) return 1;
    const int32_t place = PartPlace(Box_FindTableInsertPoint(c, container, hint, &parent, &before));
    if (place <= 0) return place < 0 ? 1 : 0;
  }
  const ArenaHandle caption = Box_InsertCaption(c, parent, before);
  if (!caption) return 0;
  // As with table cells, the content sits in a wrapper marked as a context of its own, so the
  // caption's block is not a direct child of the caption box.
  const ArenaHandle wrapper = Box_InsertPositionTrio(c, caption, WRAPPER_OWN_CONTEXT | WRAPPER_CAPTION);
  if (!wrapper) return 0;
  const ArenaHandle block = Box_InsertBlock(c, wrapper, 0, BOX_DISPLAY_TABLE_CAPTION);
  if (!block) return 0;
  Box_As<BlockBox>(c, block)->flags |= BLOCK_OWN_WRAPPER_INNER;
  const ArenaHandle flow = Box_InsertFlow(c, 0, 0);
  if (!flow) return 0;
  Box_BindElement(c, node, FMT_CAPTION, block, flow);
  return Bfmt_ComputeCaptionGroups(c, node) && Bfmt_ComputeTextGroups(c, node, flow) && Box_EnsureBlinkRecord(c, node);
}

namespace {
// Binds a node to a table part that has neither a block nor a content flow, by writing the two
// fields directly. The kind is stored in eight bits, so it must stay below 256.
void BindPart(LayoutContext* c, ArenaHandle node, int32_t kind, ArenaHandle box) {
  ElementNodeBox* payload = Box_As<ElementNodeBox>(c, node);
  payload->formatKind = static_cast<uint8_t>(kind);
  payload->principalBox = box;
}
}  // namespace

int32_t Lay_BoxesRowGroup(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                          uint32_t, intptr_t extra) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  LayoutContext* c = context;
  const ArenaHandle container = Container(c, parentNode, nullptr);
  if (!container) return 1;
  ArenaHandle parent = 0, before = 0;
  const int32_t place = PartPlace(Box_FindTableInsertPoint(c, container, hint, &parent, &before));
  if (place <= 0) return place < 0 ? 1 : 0;
  const ArenaHandle group = Box_InsertRowGroup(c, parent, before, 0);
  if (!group) return 0;
  BindPart(c, node, FMT_ROW_GROUP, group);
  // The dispatcher passes the display code as the additional argument here, because one builder
  // serves header, footer and ordinary row groups.
  const uint32_t display = static_cast<uint32_t>(extra);
  // The roles follow the order in a table: 0 for the header group, 1 for ordinary groups and 2 for
  // the footer group.
  Box_As<RowGroupBox>(c, group)->role = display == BOX_DISPLAY_TABLE_HEADER_GROUP   ? 0
                                        : display == BOX_DISPLAY_TABLE_FOOTER_GROUP ? 2
                                                                                    : 1;
  if (display != BOX_DISPLAY_TABLE_ROW_GROUP && Box_IsKind(c, parent, BOX_TABLE)) {
    const int32_t flag = display == BOX_DISPLAY_TABLE_HEADER_GROUP ? TABLE_HAS_HEADER : TABLE_HAS_FOOTER;
    // The flag is added to the bits already there, so a table with both a header and a footer
    // keeps both. The kind check above ensures that the field belongs to a table box.
    Box_SetField(c, parent, TABLE_FLAGS_FIELD, Box_GetField(c, parent, TABLE_FLAGS_FIELD) | flag);
  }
  return Box_EnsureBlinkRecord(c, node);
}

int32_t Lay_BoxesTableRow(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                          uint32_t, intptr_t) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  const ArenaHandle container = Container(context, parentNode, nullptr);
  if (!container) return 1;
  ArenaHandle parent = 0, before = 0;
  // A row is placed in a row group, whereas groups and captions are placed in the table; each part
  // has its own search.
  const int32_t place = PartPlace(Box_FindRowGroupInsertPoint(context, container, hint, &parent, &before));
  if (place <= 0) return place < 0 ? 1 : 0;
  const ArenaHandle row = Box_InsertRow(context, parent, before, 0);
  if (!row) return 0;
  // The row's node is bound to the row itself, so later cells find it as the container of their
  // parent node.
  BindPart(context, node, FMT_ROW, row);
  return Box_EnsureBlinkRecord(context, node);
}

int32_t Lay_BoxesTableCell(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                           uint32_t code, intptr_t extra) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  LayoutContext* c = context;
  const ArenaHandle container = Container(c, parentNode, nullptr);
  if (!container) return 1;
  ArenaHandle parent = 0, before = 0;
  const int32_t place = PartPlace(Box_FindRowInsertPoint(c, container, hint, &parent, &before));
  if (place <= 0) return place < 0 ? 1 : 0;
  const ArenaHandle cell = Box_InsertCell(c, parent, before, 0);
  if (!cell) return 0;
  // The cell's content goes into a wrapper and block of its own inside the cell box, and the node
  // is bound to that block. Relative position is noted on the block, where floats inside the cell
  // look for it.
  const ArenaHandle wrapper = Box_InsertPositionTrio(c, cell, WRAPPER_OWN_CONTEXT | WRAPPER_CELL);
  if (!wrapper) return 0;
  const ArenaHandle block = Box_InsertBlock(c, wrapper, 0, BOX_DISPLAY_TABLE_CELL);
  if (!block) return 0;
  Box_As<BlockBox>(c, block)->flags |= BLOCK_OWN_WRAPPER_INNER | (IsRelative(code) ? BLOCK_RELATIVE : 0);
  const ArenaHandle flow = Box_InsertFlow(c, 0, 0);
  if (!flow) return 0;
  Box_BindElement(c, node, FMT_CELL, block, flow);
  if (!Bfmt_ComputeCellGroups(c, node) || !Bfmt_ComputeTextGroups(c, node, flow)) return 0;
  const auto* record = reinterpret_cast<const CellAttributes*>(extra);
  CellBox* payload = Box_As<CellBox>(c, cell);
  // Without a record the cell covers one row and one column.
  payload->rowSpan = record ? record->rowSpan : 1;
  payload->columnSpan = record ? record->columnSpan : 1;
  if (record && record->noWrap) payload->flags |= CELL_NO_WRAP;
  return Box_EnsureBlinkRecord(c, node);
}

namespace {
// Shared by column groups and columns. A group is placed in the table and a column in a column
// group; the remaining steps are the same for both.
int32_t ColumnPart(LayoutContext* c, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                   const ColumnRecord* record, bool group) {
  const ArenaHandle container = Container(c, parentNode, nullptr);
  if (!container) return 1;
  ArenaHandle parent = 0, before = 0;
  const int32_t found = group ? Box_FindTableInsertPoint(c, container, hint, &parent, &before)
                              : Box_FindColumnGroupInsertPoint(c, container, hint, &parent, &before);
  const int32_t place = PartPlace(found);
  if (place <= 0) return place < 0 ? 1 : 0;
  const ArenaHandle box = group ? Box_InsertColumnGroup(c, parent, before, record, 0)
                                : Box_InsertColumn(c, parent, before, record);
  if (!box) return 0;
  // Bound before the width is computed, because that call is given only the node and has to reach
  // the box through it.
  BindPart(c, node, group ? FMT_COLUMN_GROUP : FMT_COLUMN, box);
  Box_SetField(c, box, 1, static_cast<int32_t>(node));
  return Bfmt_ComputeColumnWidth(c, node);
}
}  // namespace

int32_t Lay_BoxesColumnGroup(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                             ArenaHandle node, uint32_t, intptr_t extra) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  return ColumnPart(context, parentNode, hint, node, reinterpret_cast<const ColumnRecord*>(extra), true);
}
int32_t Lay_BoxesColumn(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                        uint32_t, intptr_t extra) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  return ColumnPart(context, parentNode, hint, node, reinterpret_cast<const ColumnRecord*>(extra), false);
}

// Marquees and scroll boxes.

int32_t Lay_BoxesMarquee(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                         uint32_t code, intptr_t documentNode) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  // The four marquee builders differ in the container builder and in the kind, which counts up
  // from FMT_MARQUEE in the order block, float, positioned, inline block. The last argument is set
  // for the inline block alone.
  return ScrollingElement(context, parentNode, hint, node, code, documentNode, BuildOuterBlock, FMT_MARQUEE, true,
                          false);
}
int32_t Lay_BoxesFloatMarquee(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                              ArenaHandle node, uint32_t code, intptr_t documentNode) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  return ScrollingElement(context, parentNode, hint, node, code, documentNode, BuildFloat, FMT_MARQUEE + 1, true,
                          false);
}
int32_t Lay_BoxesPositionedMarquee(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                   ArenaHandle node, uint32_t code, intptr_t documentNode) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  return ScrollingElement(context, parentNode, hint, node, code, documentNode, BuildPositioned, FMT_MARQUEE + 2, true,
                          false);
}
int32_t Lay_BoxesInlineBlockMarquee(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                    ArenaHandle node, uint32_t code, intptr_t documentNode) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  return ScrollingElement(context, parentNode, hint, node, code, documentNode, BuildInlineBlock, FMT_MARQUEE + 3, true,
                          true);
}
int32_t Lay_BoxesScroll(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                        uint32_t code, intptr_t) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  // The scroll builders follow the same order of kinds from FMT_SCROLL. They pass 0 as the
  // document node, which only marquees use.
  return ScrollingElement(context, parentNode, hint, node, code, 0, BuildOuterBlock, FMT_SCROLL, false, false);
}
int32_t Lay_BoxesFloatScroll(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                             ArenaHandle node, uint32_t code, intptr_t) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  return ScrollingElement(context, parentNode, hint, node, code, 0, BuildFloat, FMT_SCROLL + 1, false, false);
}
int32_t Lay_BoxesPositionedScroll(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                  ArenaHandle node, uint32_t code, intptr_t) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  return ScrollingElement(context, parentNode, hint, node, code, 0, BuildPositioned, FMT_SCROLL + 2, false, false);
}
int32_t Lay_BoxesInlineBlockScroll(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                   ArenaHandle node, uint32_t code, intptr_t) {
  LAY_SKIP_CHILDREN_OF_EMPTY_PARENTS();
  return ScrollingElement(context, parentNode, hint, node, code, 0, BuildInlineBlock, FMT_SCROLL + 3, false, true);
}

// The dispatcher.

namespace {

// Names what a builder expects in its last argument. Builders cast that integer back to a pointer
// type of their own, which the compiler cannot check, so the value chosen here has to match the
// cast in the builder.
enum ExtraKind { EXTRA_NONE, EXTRA_DOCUMENT, EXTRA_TABLE, EXTRA_CAPTION, EXTRA_CODE, EXTRA_COLUMN_GROUP, EXTRA_COLUMN,
                 EXTRA_CELL };

// A null builder means that the display code produces no boxes; the dispatcher treats that as
// success.
struct Choice {
  LayBoxBuilder builder;
  ExtraKind extra;
};

// The builder of a display code, or none.
Choice Choose(uint32_t code) {
  const uint32_t display = code & BOX_DISPLAY_KIND_MASK;
  const uint32_t fl = FloatOf(code), pos = PositionOf(code), ov = OverflowOf(code);
  // Relative boxes keep their place in the flow, so they go to the same builders as static ones
  // and get their layer there.
  const bool inFlow = pos == 0 || pos == BOX_DISPLAY_RELATIVE;
  switch (display) {
    case BOX_DISPLAY_INLINE:
      if (fl == 0 && ov == 0 && inFlow) return {Lay_BoxesInline, EXTRA_NONE};
      return {nullptr, EXTRA_NONE};
    case BOX_DISPLAY_BLOCK:
    case BOX_DISPLAY_LIST_ITEM: {
      // Rejects both float bits set at once, and a float that is also absolute or fixed.
      if (fl == 3 || (fl && !inFlow)) return {nullptr, EXTRA_NONE};
      static const LayBoxBuilder kTable[3][3] = {
          {Lay_BoxesBlock, Lay_BoxesScroll, Lay_BoxesMarquee},
          {Lay_BoxesFloat, Lay_BoxesFloatScroll, Lay_BoxesFloatMarquee},
          {Lay_BoxesPositioned, Lay_BoxesPositionedScroll, Lay_BoxesPositionedMarquee},
      };
      // The row is chosen by placement and the column by overflow. Code 80 (64 + 16) has no float
      // or position bits, so row 0 and column 1 give Lay_BoxesScroll; code 104 (64 + 32 + 8) gives
      // row 2 and column 2, Lay_BoxesPositionedMarquee.
      const int32_t row = !inFlow ? 2 : fl ? 1 : 0;
      const int32_t column = ov == BOX_DISPLAY_MARQUEE ? 2 : ov == BOX_DISPLAY_OVERFLOW ? 1 : 0;
      return {kTable[row][column], column == 2 ? EXTRA_DOCUMENT : EXTRA_NONE};
    }
    case BOX_DISPLAY_INLINE_BLOCK:
      if (fl || !inFlow) return {nullptr, EXTRA_NONE};
      if (ov == BOX_DISPLAY_MARQUEE) return {Lay_BoxesInlineBlockMarquee, EXTRA_DOCUMENT};
      return {ov ? Lay_BoxesInlineBlockScroll : Lay_BoxesInlineBlock, EXTRA_NONE};
    case BOX_DISPLAY_TABLE:
      // Tables have no scrolling variant, so overflow bits leave them without a builder. The
      // container builders for wrapped tables can therefore count on a code without overflow.
      if (ov || fl == 3 || (fl && !inFlow)) return {nullptr, EXTRA_NONE};
      if (!inFlow) return {Lay_BoxesPositionedTable, EXTRA_TABLE};
      return {fl ? Lay_BoxesFloatTable : Lay_BoxesTable, EXTRA_TABLE};
    case BOX_DISPLAY_INLINE_TABLE:
      if (ov || fl || !inFlow) return {nullptr, EXTRA_NONE};
      return {Lay_BoxesInlineTable, EXTRA_TABLE};
    case BOX_DISPLAY_TABLE_CELL:
      if (ov || fl || !inFlow) return {nullptr, EXTRA_NONE};
      return {Lay_BoxesTableCell, EXTRA_CELL};
    default:
      break;
  }
  // The other table parts take no modifier bits.
  switch (code) {
    case BOX_DISPLAY_TABLE_CAPTION: return {Lay_BoxesTableCaption, EXTRA_CAPTION};
    case BOX_DISPLAY_TABLE_HEADER_GROUP:
    case BOX_DISPLAY_TABLE_FOOTER_GROUP:
    case BOX_DISPLAY_TABLE_ROW_GROUP: return {Lay_BoxesRowGroup, EXTRA_CODE};
    case BOX_DISPLAY_TABLE_ROW: return {Lay_BoxesTableRow, EXTRA_NONE};
    case BOX_DISPLAY_TABLE_COLUMN_GROUP: return {Lay_BoxesColumnGroup, EXTRA_COLUMN_GROUP};
    case BOX_DISPLAY_TABLE_COLUMN: return {Lay_BoxesColumn, EXTRA_COLUMN};
    // The whole code is compared, so a row with a float bit, for instance, ends here without
    // boxes.
    default: return {nullptr, EXTRA_NONE};
  }
}

// Fetches the argument that Choose asked for. Missing extras give 0, and the table, caption and
// cell builders then fall back to their defaults.
intptr_t ExtraOf(ExtraKind kind, uint32_t code, intptr_t documentNode, const ElementExtras* extras) {
  switch (kind) {
    case EXTRA_DOCUMENT: return documentNode;
    case EXTRA_CODE: return static_cast<intptr_t>(code);
    case EXTRA_TABLE: return extras ? reinterpret_cast<intptr_t>(extras->table) : 0;
    case EXTRA_CAPTION: return extras ? reinterpret_cast<intptr_t>(extras->caption) : 0;
    case EXTRA_COLUMN_GROUP: return extras ? reinterpret_cast<intptr_t>(extras->columnGroup) : 0;
    case EXTRA_COLUMN: return extras ? reinterpret_cast<intptr_t>(extras->column) : 0;
    case EXTRA_CELL: return extras ? reinterpret_cast<intptr_t>(extras->cell) : 0;
    case EXTRA_NONE: break;
  }
  return 0;
}

}  // namespace

// Computes the display code, adjusts its overflow bits, runs the chosen builder and finishes
// decoration and list marker. The adjustment comes before Choose, so the builder sees the same
// code by which it was picked.
int32_t Lay_BuildBoxesForDisplay(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                 intptr_t documentNode, ArenaHandle node, const ElementExtras* extras,
                                 int32_t noOverflow) {
  uint32_t code = Box_ComputeDisplayCode(context, node);
  if (noOverflow) {
    // Clearing the bits turns a scroll box or marquee into the plain kind: code 80 becomes 64 and
    // is built by Lay_BoxesBlock.
    code &= ~kOverflowMask;
  } else if (!documentNode && OverflowOf(code) == BOX_DISPLAY_MARQUEE) {
    // A marquee needs its document node to animate.
    code = (code & ~kOverflowMask) | BOX_DISPLAY_OVERFLOW;
  }
  const Choice choice = Choose(code);
  // Without a builder the node stays without boxes, and its decoration and marker are skipped as
  // well.
  if (!choice.builder) return 1;
  if (!choice.builder(context, parentNode, hint, node, code, ExtraOf(choice.extra, code, documentNode, extras))) {
    return 0;
  }
  // An element block paints its background, borders and outline from its own decoration group.
  if (!Bfmt_ResolveBlockDecoration(context, node)) return 0;
  if ((code & BOX_DISPLAY_KIND_MASK) != BOX_DISPLAY_LIST_ITEM) return 1;
  const ArenaHandle block = Box_GetPrincipalBox(context, node);
  // Marker and flag need a block. For a scrolling list item this is the inner block, since
  // BuildScrollKind bound the node to it.
  if (!Box_IsKind(context, block, BOX_BLOCK)) return 1;  // not placed
  Box_As<BlockBox>(context, block)->flags |= BLOCK_LIST_ITEM;
  // The ordinal comes from the list item's extras; without them the item is numbered 1.
  const int32_t ordinal = extras && extras->listItem ? extras->listItem->ordinal : 1;
  return Lay_BuildListMarker(context, parentNode, node, ordinal);
}

// Element nodes.

int32_t Lay_BuildElementNode(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                             intptr_t documentNode, ArenaHandle style, ArenaHandle* outNode) {
  return Lay_BuildElementNodeWith(context, parentNode, hint, documentNode, style, nullptr, outNode);
}

// Adds a child node and builds its boxes. The node exists before any box does, so a result of 1
// with the node set does not mean that boxes were made. The output pointer is read again further
// down and must not be null.
int32_t Lay_BuildElementNodeWith(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                 intptr_t documentNode, ArenaHandle style, const ElementExtras* extras,
                                 ArenaHandle* outNode) {
  if (!Box_IsKind(context, parentNode, BOX_ELEMENT)) return 0;
  // The hint names two places: beforeNode orders the new node among its siblings, while the
  // builders use the hint to place the boxes. Without a hint, 0 is passed as the next sibling.
  if (!Box_AddElementNode(context, parentNode, hint ? hint->beforeNode : 0, style, 0, 0, outNode)) return 0;
  // A parent without a box of its own gives its children none either, so the node is kept and its
  // style is left unresolved here.
  if (!Box_As<ElementNodeBox>(context, parentNode)->principalBox) return 1;
  if (!Bfmt_ResolveStyle(context, *outNode)) return 0;
  return Lay_BuildBoxesForDisplay(context, parentNode, hint, documentNode, *outNode, extras, 0);
}

// The counterpart for generated content, with the pseudo value stored on the node. No extras are
// passed on, so a generated list item is numbered 1 and a generated table has no attributes.
int32_t Lay_BuildGeneratedNode(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                               intptr_t documentNode, ArenaHandle style, int32_t pseudo, ArenaHandle* outNode) {
  if (!Box_IsKind(context, parentNode, BOX_ELEMENT)) return 0;
  if (!Box_AddGeneratedNode(context, parentNode, hint ? hint->beforeNode : 0, style, 0, pseudo, outNode)) return 0;
  if (!Box_As<ElementNodeBox>(context, parentNode)->principalBox) return 1;
  if (!Bfmt_ResolveStyle(context, *outNode)) return 0;
  return Lay_BuildBoxesForDisplay(context, parentNode, hint, documentNode, *outNode, nullptr, 0);
}
