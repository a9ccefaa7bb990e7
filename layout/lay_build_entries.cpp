// The element entries of the document handler's processing: text nodes, line and word breaks,
// element ends, replaced elements and linear table parts; and the inline edge measures.
#include "foundation/charsets/cs_compare.h"
#include "layout/box_extents.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/lay_build.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "layout/render_items.h"
#include "style/style_getters.h"
#include "style/style_record.h"
#include "markup/items/attr_value.h"

namespace {

// File-wide table shared by every layout context. It stays null until Lay_SetPluginOps runs, so
// each use tests the table, and the member it calls, before calling.
const LayPluginOps* g_plugins = nullptr;

// A caller without a hint gets 0, meaning there is no sibling to insert before.
ArenaHandle HintBefore(const BoxInsertHint* hint) { return hint ? hint->beforeNode : 0; }

// Gives 0 both for a node that is not an element and for an element that has no box, so callers
// can use it as the test for whether a parent takes part in layout.
ArenaHandle Principal(LayoutContext* c, ArenaHandle node) {
  return Box_IsKind(c, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, node)->principalBox : 0;
}

// The line container and flow that inline content of the parent node goes into: 1 with both (0
// and 0 when the parent takes no boxes), 0 when memory ran out.
int32_t InlinePlace(LayoutContext* c, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle* lines,
                    ArenaHandle* flow, ArenaHandle* before) {
  *lines = *flow = *before = 0;
  // Leaving with 1 while lines is still 0 is a success, not a failure. Callers must test lines
  // separately before they insert, or they would try to link a box under handle 0.
  if (!Principal(c, parentNode) || Lay_ParentHoldsNoBoxes(c, parentNode)) return 1;
  ArenaHandle parentFlow = 0;
  const ArenaHandle container = Box_FindContainers(c, parentNode, &parentFlow);
  if (!container) return 1;
  ArenaHandle inlineParent = 0, spare = 0;
  // The flow handed back is the parent's own flow from Box_FindContainers, not the inline parent
  // that the insert point search reports.
  if (!Box_FindInsertPoint(c, container, hint, lines, &inlineParent, &spare, before)) return 0;
  *flow = parentFlow;
  return 1;
}

// Variant 0 is ordinary text and follows the flow's text transform; the two alternate variants
// skip the transform. The node is settled first, then the place, then the holder, and last the
// node is tied to its holder.
int32_t BuildText(LayoutContext* c, ArenaHandle parentNode, const BoxInsertHint* hint, int32_t start, int32_t length,
                  ArenaHandle* textNode, uint32_t variant) {
  // The caller must set *textNode beforehand: 0 asks for a new node, while an existing handle is
  // reused and gets a new holder and range.
  if (!*textNode && !Box_AddTextNode(c, parentNode, HintBefore(hint), textNode)) return 0;
  ArenaHandle lines = 0, flow = 0, before = 0;
  if (!InlinePlace(c, parentNode, hint, &lines, &flow, &before)) return 0;
  ArenaHandle holder = 0;
  if (lines) {
    // The transform is read from the style of the parent's flow, since a text node has no style of
    // its own here.
    const int32_t transform = variant == 0 ? Lay_GetTextTransform(c, flow) : LAY_TRANSFORM_NONE;
    if (transform != LAY_TRANSFORM_NONE) {
      holder = Box_InsertTransformedText(c, lines, before, *textNode, flow, start, length, transform);
    } else if (variant == LAY_HOLDER_ALT1) {
      holder = Box_InsertTextAlt1(c, lines, before, flow, start, length);
    } else if (variant == LAY_HOLDER_ALT2) {
      holder = Box_InsertTextAlt2(c, lines, before, flow, start, length);
    } else {
      holder = Box_InsertPlainText(c, lines, before, flow, start, length);
    }
    if (!holder) return 0;
  }
  // The range is stored even when no place was found and holder is 0. Box_PrecedingTextEndsWord
  // reads these fields later, so the node must describe its text whether or not it has boxes.
  TextNodeBox* text = Box_As<TextNodeBox>(c, *textNode);
  text->holder = holder;
  text->textStart = start;
  text->textLength = length;
  // In a plain holder word2 links back to the text node. A case-converted holder keeps its pool
  // start in the same word, so writing the node there would destroy the range that
  // Box_ReleasePoolText needs.
  if (holder && Box_IsKind(c, holder, BOX_TEXT_HOLDER)) {
    Box_As<TextHolderBox>(c, holder)->word2 = static_cast<int32_t>(*textNode);
  }
  return 1;
}

// The element node with its style resolved; 1 with *ready set when its boxes may be built.
int32_t NodeWithStyle(LayoutContext* c, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle style,
                      int32_t replaced, ArenaHandle* outNode, bool* ready) {
  *ready = false;
  // Children may be added under an element node and nothing else; another kind of parent is a
  // failure, not a request to skip.
  if (!Box_IsKind(c, parentNode, BOX_ELEMENT)) return 0;
  if (!Box_AddElementNode(c, parentNode, HintBefore(hint), style, 0, replaced, outNode)) return 0;
  // The node has already been added at this point, so the caller gets a valid outNode with ready
  // false. Its style is left unresolved because no boxes will be built under a parent without one.
  if (!Principal(c, parentNode)) return 1;
  if (!Bfmt_ResolveStyle(c, *outNode)) return 0;
  *ready = true;
  return 1;
}

// Selects the format base, the content box constructor and the style group computation, so that
// images, canvases and plugins can share one building path.
enum ReplacedKind { REPLACED_IMAGE, REPLACED_CANVAS, REPLACED_PLUGIN };

// The block-level formats follow the base directly: base + 1 is the floated form, base + 2 the
// positioned one and base + 3 the normal block. BuildBlockReplaced subtracts the base again to
// recover that offset, so the order of the FMT_ values matters.
int32_t FormatBase(ReplacedKind kind) {
  return kind == REPLACED_IMAGE ? FMT_IMAGE : kind == REPLACED_CANVAS ? FMT_CANVAS : FMT_PLUGIN;
}

// Creates the content box of a replaced element in the line container before `before`.
ArenaHandle ContentBox(LayoutContext* c, ReplacedKind kind, ArenaHandle node, ArenaHandle lines, ArenaHandle before,
                       ArenaHandle flow, ArenaHandle record, LayPluginInfo* info) {
  ArenaHandle box = 0;
  if (kind == REPLACED_IMAGE) {
    box = Box_InsertImage(c, lines, before, flow, record);
    // The item learns its node once the box exists. The paths that build no boxes make this same
    // call themselves.
    if (box) Rgeo_SetImageItemNode(c->items, record, node);
  } else if (kind == REPLACED_CANVAS) {
    box = Box_InsertCanvas(c, lines, before, flow, record);
  } else {
    // Bit 0 of the record's flags says the content was already created, so building the boxes a
    // second time does not create it again. Without a flags pointer the creation is attempted.
    int32_t* flags = g_plugins && g_plugins->recordFlags ? g_plugins->recordFlags(c->frame, record) : nullptr;
    if (!flags || !(*flags & 1)) {
      int32_t width = 0, height = 0;
      if (!info || !info->sizeGiven) {
        // Fallback size, kept on each axis for which the style gives no value; a negative result
        // from the getter counts as not given.
        width = height = 50;
        ArenaHandle computed = Box_As<ElementNodeBox>(c, node)->computed;
        if (c->styles && computed) {
          LayoutFrameFacts facts{};
          Box_DescribeFrame(c->frame, &facts);
          StyleReader reader;
          Sty_BeginRead(&reader, &computed, c->styles);
          int32_t unit = 0;
          const int32_t w = Sty_GetWidth(&reader, &unit);
          // A percentage is measured against the frame's layout size and is held in thousandths of
          // a percent, so 100000 is the whole. With a layout width of 800 and w at 50000 the width
          // becomes 400.
          if (w >= 0) width = unit == STYLE_UNIT_PERCENT ? Attr_MulDiv(facts.sizing.layoutWidth, w, 100000) : w;
          const int32_t h = Sty_GetHeight(&reader, &unit);
          if (h >= 0) height = unit == STYLE_UNIT_PERCENT ? Attr_MulDiv(facts.sizing.layoutHeight, h, 100000) : h;
          Sty_EndRead(&reader);
        }
      }
      if (info) {
        info->width = width;
        info->height = height;
      }
      if (g_plugins && g_plugins->createContent) {
        // A result of -6 gives up before any box is made. Other results go on to build the box and
        // set the created bit.
        if (g_plugins->createContent(c->frame, record, width, height, info ? info->params : nullptr) == -6) return 0;
        // The flags are looked up again after creation instead of writing through the pointer
        // fetched earlier.
        flags = g_plugins->recordFlags ? g_plugins->recordFlags(c->frame, record) : nullptr;
        if (flags) *flags |= 1;
      }
    }
    // Box_NewPlugin takes no parent, so the dirty mark and the linking are done here, with the
    // mark first. The image and canvas calls receive lines and before directly.
    box = Box_NewPlugin(c, flow, record);
    if (box) {
      if (c->flags & LAYOUT_MARK_ON_INSERT) Box_MarkInsertDirty(c, lines);
      Tree_InsertBefore(Box_TreeOf(c), lines, before, box);
    }
    if (box && info && g_plugins && g_plugins->contentWord) info->contentRecord = g_plugins->contentWord(c->frame, record);
  }
  // The flow points to its content box, which gives a way from the element's flow to the box that
  // sits in the lines.
  if (box) Box_As<FlowBox>(c, flow)->inlineBox = box;
  return box;
}

int32_t ReplacedGroups(LayoutContext* c, ReplacedKind kind, ArenaHandle node) {
  if (kind == REPLACED_IMAGE) return Bfmt_ComputeImageGroups(c, node);
  if (kind == REPLACED_CANVAS) return Bfmt_ComputeCanvasGroups(c, node);
  return Bfmt_ComputePluginGroups(c, node);
}

// The element gets a flow of its own under the parent's flow, and the content box goes straight
// into the parent's line container. No block is made, unlike in BuildBlockReplaced.
int32_t BuildInlineReplaced(LayoutContext* c, ReplacedKind kind, ArenaHandle parentNode, const BoxInsertHint* hint,
                            ArenaHandle node, uint32_t code, ArenaHandle record, LayPluginInfo* info) {
  ArenaHandle lines = 0, parentFlow = 0, before = 0;
  if (!InlinePlace(c, parentNode, hint, &lines, &parentFlow, &before)) return 0;
  // No line container means the parent takes no boxes. The node stays in the tree and the call
  // succeeds.
  if (!lines) return 1;
  const bool relative = (code & BOX_DISPLAY_FIXED) == BOX_DISPLAY_RELATIVE;
  const ArenaHandle flow = relative ? Box_InsertFlowAlt(c, parentFlow, 0) : Box_InsertFlow(c, parentFlow, 0);
  if (!flow) return 0;
  Box_BindElementSimple(c, node, FormatBase(kind), flow);
  if (!ContentBox(c, kind, node, lines, before, flow, record, info)) return 0;
  LayerParams params;
  Lay_GetLayerParams(c, node, code, &params, nullptr, nullptr);
  // Opacity is in thousandths, so 1000 is fully opaque and 999 already needs a layer. Relative
  // positioning needs one at any opacity. The layer is added with the parent of the line
  // container, not the container itself.
  if ((relative || params.opacity < 1000) && !Lay_AddInlineLayer(c, flow, Box_ParentOf(c, lines), &params, 0)) {
    return 0;
  }
  return ReplacedGroups(c, kind, node);
}

int32_t BuildBlockReplaced(LayoutContext* c, ReplacedKind kind, ArenaHandle parentNode, const BoxInsertHint* hint,
                           ArenaHandle node, uint32_t code, int32_t format, ArenaHandle record, LayPluginInfo* info) {
  if (Lay_ParentHoldsNoBoxes(c, parentNode)) return 1;
  // Recovers which block form was asked for. A floated canvas arrives as FMT_CANVAS + 1, which
  // gives 1 and so picks Lay_BuildFloat.
  const int32_t offset = format - FormatBase(kind);
  ArenaHandle block = offset == 1   ? Lay_BuildFloat(c, parentNode, hint, node, code, format)
                      : offset == 2 ? Lay_BuildPositioned(c, parentNode, hint, node, code, format)
                                    : Lay_BuildBlock(c, parentNode, hint, node, code, format);
  if (!block) return 0;
  // The builder's result is used just as a success test; the block to work on is read back from
  // the node. If the principal box is of another kind, the call ends here with success.
  block = Principal(c, node);
  if (!Box_IsKind(c, block, BOX_BLOCK)) return 1;
  if ((code & BOX_DISPLAY_KIND_MASK) == BOX_DISPLAY_LIST_ITEM) Box_As<BlockBox>(c, block)->flags |= BLOCK_LIST_ITEM;
  ArenaHandle ownFlow = 0;
  const ArenaHandle container = Box_FindContainers(c, node, &ownFlow);
  // The block is new, so an empty hint is enough to find the line container inside it. The
  // caller's hint describes a place in the parent and would not fit here.
  const BoxInsertHint empty = {0, 0, 0};
  ArenaHandle lines = 0, inlineParent = 0, spare = 0, before = 0;
  if (!container || !Box_FindInsertPoint(c, container, &empty, &lines, &inlineParent, &spare, &before)) return 0;
  const ArenaHandle flow = Box_InsertFlow(c, ownFlow, 0);
  if (!flow) return 0;
  // Binds the node to the inner flow, after which Principal no longer gives the block. This is why
  // block was read beforehand and is still used below.
  Box_BindElementSimple(c, node, format, flow);
  if (!ContentBox(c, kind, node, lines, 0, flow, record, info)) return 0;
  // Closing the lines marks the container that holds the content box as finished, the same mark
  // Lay_EndElement sets on a block's last line container.
  Box_As<LineContainerBox>(c, lines)->flags |= LINES_CLOSED;
  if (!Bfmt_ComputeReplacedBlockGroups(c, node) || !ReplacedGroups(c, kind, node)) return 0;
  // A plugin in a normal block is the one combination whose block edges are not set up here.
  if (!(kind == REPLACED_PLUGIN && offset == 3)) Box_InitBlockEdges(c, block);
  return 1;
}

// Builds a replaced node's boxes by its display code.
int32_t DispatchReplaced(LayoutContext* c, ReplacedKind kind, ArenaHandle parentNode, const BoxInsertHint* hint,
                         ArenaHandle node, ArenaHandle record, LayPluginInfo* info) {
  // The display code comes from the resolved style, so the node must have been through
  // Bfmt_ResolveStyle before this point.
  const uint32_t code = Box_ComputeDisplayCode(c, node);
  const int32_t base = FormatBase(kind);
  switch (code) {
    case 0:
    case 4:
      return BuildInlineReplaced(c, kind, parentNode, hint, node, code, record, info);
    case 64: case 68: case 192: case 196:
      return BuildBlockReplaced(c, kind, parentNode, hint, node, code, base + 3, record, info);
    case 65: case 66: case 69: case 70: case 193: case 194: case 197: case 198:
      return BuildBlockReplaced(c, kind, parentNode, hint, node, code, base + 1, record, info);
    case 72: case 76: case 200: case 204:
      return BuildBlockReplaced(c, kind, parentNode, hint, node, code, base + 2, record, info);
    case BOX_DISPLAY_NONE:
      // An image that is not displayed still gets its item tied to the node, just as BuildReplaced
      // does when the parent has no box.
      if (kind == REPLACED_IMAGE) Rgeo_SetImageItemNode(c->items, record, node);
      return 1;
    // A code not listed builds nothing and still succeeds; the node remains without boxes.
    default:
      return 1;
  }
}

// Follows the same steps as NodeWithStyle, but keeps its own copy of them because an image item
// must learn its node even when the parent has no box.
int32_t BuildReplaced(LayoutContext* c, ReplacedKind kind, ArenaHandle parentNode, const BoxInsertHint* hint,
                      ArenaHandle style, ArenaHandle record, LayPluginInfo* info, ArenaHandle* outNode) {
  if (!Box_IsKind(c, parentNode, BOX_ELEMENT)) return 0;
  if (!Box_AddElementNode(c, parentNode, HintBefore(hint), style, 0, 1, outNode)) return 0;
  if (!Principal(c, parentNode)) {
    if (kind == REPLACED_IMAGE) Rgeo_SetImageItemNode(c->items, record, *outNode);
    return 1;
  }
  if (!Bfmt_ResolveStyle(c, *outNode)) return 0;
  return DispatchReplaced(c, kind, parentNode, hint, *outNode, record, info);
}

// The edge sizes of an inline mark from its flow's text group; side 3 the left (start), 1 the right.
void MeasureMark(LayoutContext* c, ArenaHandle mark, int32_t side) {
  InlineMarkBox* box = Box_As<InlineMarkBox>(c, mark);
  // A handle that is no inline mark, or a flow without a text style, leaves the stored sizes as
  // they were.
  if (!box) return;
  const StyleGroup* text = Box_GetTextStyle(c, box->flow);
  if (!text) return;
  const int32_t* d = text->data;
  // The edge sets lie one after another, four values each: margins from 0, borders from 4,
  // paddings from 8. Within a set 0 is top, 1 right, 2 bottom and 3 left, so vertical below sums
  // the top and bottom borders and paddings.
  const int32_t margin = d[SGRP_EDGE_SETS + side];
  const int32_t border = d[SGRP_EDGE_SETS + 4 + side];
  const int32_t padding = d[SGRP_EDGE_SETS + 8 + side];
  const int32_t vertical =
      d[SGRP_EDGE_SETS + 4] + d[SGRP_EDGE_SETS + 6] + d[SGRP_EDGE_SETS + 8] + d[SGRP_EDGE_SETS + 10];
  int32_t height = vertical;
  // A mark with nothing but a margin adds no line height outside LAYOUT_TREE_MODE2. With margin 5,
  // border 1 and padding 3 on this side, a vertical sum of 6, ascent 12 and descent 4, the mark is
  // 9 wide and 22 high.
  if (border > 0 || padding > 0 || vertical > 0 || (c->flags & LAYOUT_TREE_MODE2)) {
    height += d[SGRP_ASCENT] + d[SGRP_DESCENT];
  }
  box = Box_As<InlineMarkBox>(c, mark);
  box->width = margin + border + padding;
  box->height = height;
}

}  // namespace

// Keeps the pointer, not a copy, so the table must stay alive for as long as layout may use it.
// Null turns the plugin calls off; plugin boxes are still built.
void Lay_SetPluginOps(const LayPluginOps* ops) { g_plugins = ops; }

int32_t Lay_BuildTextNode(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, int32_t start,
                          int32_t length, ArenaHandle* textNode) {
  return BuildText(context, parentNode, hint, start, length, textNode, 0);
}

// Text in this kind of holder counts as space throughout, whatever its bytes: Lay_IsRunSpace and
// Box_PrecedingTextEndsWord both test for the variant.
int32_t Lay_BuildTextNodeAlt1(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, int32_t start,
                              int32_t length, ArenaHandle* textNode) {
  return BuildText(context, parentNode, hint, start, length, textNode, LAY_HOLDER_ALT1);
}

int32_t Lay_BuildTextNodeAlt2(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, int32_t start,
                              int32_t length, ArenaHandle* textNode) {
  return BuildText(context, parentNode, hint, start, length, textNode, LAY_HOLDER_ALT2);
}

// Takes its place in the parent's lines and uses the parent's flow, as no flow is created for the
// break itself.
int32_t Lay_BuildLineBreak(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle style,
                           ArenaHandle* outNode) {
  bool ready = false;
  if (!NodeWithStyle(context, parentNode, hint, style, 0, outNode, &ready)) return 0;
  // The display is checked here because this path does not go through a dispatch on the display
  // code.
  if (!ready || Box_ComputeDisplayCode(context, *outNode) == BOX_DISPLAY_NONE) return 1;
  ArenaHandle lines = 0, flow = 0, before = 0;
  if (!InlinePlace(context, parentNode, hint, &lines, &flow, &before)) return 0;
  if (!lines) return 1;
  const ArenaHandle br = Box_InsertLineBreak(context, lines, before, flow, LAY_TRANSFORM_NONE);
  if (!br) return 0;
  // The break's word 1 stays its flow (line layout reads the element's text style through it);
  // only the node names the break as its principal box.
  if (ElementNodeBox* payload = Box_As<ElementNodeBox>(context, *outNode)) {
    payload->formatKind = static_cast<uint8_t>(FMT_LINE_BREAK);
    payload->principalBox = br;
  }
  return Bfmt_ComputeLineBreakGroups(context, *outNode);
}

int32_t Lay_BuildListItemNode(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                              intptr_t documentNode, ArenaHandle style, int32_t ordinal, ArenaHandle* outNode) {
  // The record and the extras live on this stack frame, so the pointer in extras is valid just for
  // the duration of the call below.
  ListItemRecord record{};
  record.ordinal = ordinal;
  ElementExtras extras{};
  extras.listItem = &record;
  return Lay_BuildElementNodeWith(context, parentNode, hint, documentNode, style, &extras, outNode);
}

// The computed display is not consulted: once the style is resolved the node becomes an inline
// block with format 0.
int32_t Lay_BuildWordBreak(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                           intptr_t /*documentNode*/, ArenaHandle style, ArenaHandle* outNode) {
  bool ready = false;
  if (!NodeWithStyle(context, parentNode, hint, style, 0, outNode, &ready)) return 0;
  if (!ready) return 1;
  return Lay_BoxesInlineBlock(context, parentNode, hint, *outNode, BOX_DISPLAY_INLINE_BLOCK, 0);
}

// Forces block boxes whatever display the style asks for. A parent without a box is a success with
// no boxes, and the logical expression reduces the builder's result to 0 or 1.
int32_t Lay_BuildAsBlock(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                         intptr_t /*documentNode*/, ArenaHandle style, ArenaHandle* outNode) {
  bool ready = false;
  if (!NodeWithStyle(context, parentNode, hint, style, 0, outNode, &ready)) return 0;
  return !ready || Lay_BoxesBlock(context, parentNode, hint, *outNode, BOX_DISPLAY_BLOCK, 0);
}

// The inline counterpart of Lay_BuildAsBlock, with the same handling of a parent that has no box.
int32_t Lay_BuildAsInline(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                          intptr_t /*documentNode*/, ArenaHandle style, ArenaHandle* outNode) {
  bool ready = false;
  if (!NodeWithStyle(context, parentNode, hint, style, 0, outNode, &ready)) return 0;
  return !ready || Lay_BoxesInline(context, parentNode, hint, *outNode, BOX_DISPLAY_INLINE, 0);
}

// Call it after the element's children are built. An inline element gets an end mark behind its
// content, while a block has its last line container closed; other kinds need nothing.
int32_t Lay_EndElement(LayoutContext* context, const BoxInsertHint* hint, ArenaHandle node) {
  const ArenaHandle box = Principal(context, node);
  if (!box) return 1;
  const uint32_t kind = Box_GetKind(context, box);
  if (kind == BOX_FLOW) {
    ArenaHandle lines = 0, flow = 0, before = 0;
    // The end mark belongs to the lines of the parent, so the place is searched from the parent
    // node, while the mark itself refers to the element's own flow.
    if (!InlinePlace(context, Box_ParentOf(context, node), hint, &lines, &flow, &before)) return 0;
    if (!lines) return 1;
    return Box_InsertInlineEnd(context, lines, before, box) ? 1 : 0;
  }
  if (kind == BOX_BLOCK) {
    const int32_t format = Box_GetFormatKind(context, node);
    (void)format;  // a marquee element's record is reset by the frame when its boxes go
    const ArenaHandle last = Tree_LastChild(Box_TreeOf(context), box);
    if (Box_IsKind(context, last, BOX_LINE_CONTAINER)) Box_As<LineContainerBox>(context, last)->flags |= LINES_CLOSED;
  }
  return 1;
}

// Adds flags to those already set and clears none. It fails when the element's principal box is
// not a block.
int32_t Lay_MarkElementBlock(LayoutContext* context, ArenaHandle node, int32_t flags) {
  LayoutContext* c = context;
  ArenaHandle block = Principal(c, node);
  if (!Box_IsKind(c, block, BOX_BLOCK)) return 0;
  const int32_t code = Box_As<BlockBox>(c, block)->code;
  if ((flags & (BLOCK_BUTTON | BLOCK_RULE)) && (code == BLOCK_CODE_MARQUEE_INNER || code == BLOCK_CODE_SCROLL_INNER)) {
    // The inner block of a marquee or scroll box: the mark goes on the outer block (wrapper,
    // marquee or scroll box, outer block).
    for (int32_t up = 0; up < 3 && block; ++up) block = Box_ParentOf(c, block);
    if (!Box_IsKind(c, block, BOX_BLOCK)) return 0;
  }
  // The float flag depends on the node's format, not on the block that was chosen above, and is
  // added for a rule in a plain block.
  if ((flags & BLOCK_RULE) && Box_GetFormatKind(c, node) == FMT_BLOCK) flags |= BLOCK_FIT_BESIDE_FLOATS;
  Box_As<BlockBox>(c, block)->flags |= flags;
  return 1;
}

int32_t Lay_BuildImageElement(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                              ArenaHandle style, ArenaHandle imageItem, ArenaHandle* outNode) {
  return BuildReplaced(context, REPLACED_IMAGE, parentNode, hint, style, imageItem, nullptr, outNode);
}

int32_t Lay_BuildCanvasElement(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                               ArenaHandle style, ArenaHandle canvasItem, ArenaHandle* outNode) {
  return BuildReplaced(context, REPLACED_CANVAS, parentNode, hint, style, canvasItem, nullptr, outNode);
}

int32_t Lay_BuildEmbedElement(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                              ArenaHandle pluginRecord, ArenaHandle style, LayPluginInfo* info, ArenaHandle* outNode) {
  return BuildReplaced(context, REPLACED_PLUGIN, parentNode, hint, style, pluginRecord, info, outNode);
}

// Adds the node alone: no style is resolved and no boxes are built.
int32_t Lay_AddReplacedNode(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                            ArenaHandle style, ArenaHandle* outNode) {
  if (!Box_IsKind(context, parentNode, BOX_ELEMENT)) return 0;
  return Box_AddElementNode(context, parentNode, HintBefore(hint), style, 0, 1, outNode);
}

// Adds the node and resolves its style but leaves the boxes out. Lay_BuildPluginBoxes can build
// them later for the same node, and because it tests the parent again, the ready result can be
// dropped here.
int32_t Lay_BuildObjectNode(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                            ArenaHandle style, ArenaHandle* outNode) {
  bool ready = false;
  return NodeWithStyle(context, parentNode, hint, style, 1, outNode, &ready);
}

// The node must already have a resolved style, since the dispatch reads its display code. A zero
// node or a parent without a box is accepted and builds nothing.
int32_t Lay_BuildPluginBoxes(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                             ArenaHandle node, ArenaHandle pluginRecord, LayPluginInfo* info) {
  if (!node || !Principal(context, parentNode)) return 1;
  return DispatchReplaced(context, REPLACED_PLUGIN, parentNode, hint, node, pluginRecord, info);
}

void Lay_MeasureInlineStart(LayoutContext* context, ArenaHandle mark) { MeasureMark(context, mark, 3); }
void Lay_MeasureInlineEnd(LayoutContext* context, ArenaHandle mark) { MeasureMark(context, mark, 1); }

int32_t Lay_IsRunSpace(LayoutContext* context, ArenaHandle holder, const uint8_t* bytes, int32_t length,
                       int32_t charset) {
  // The holder decides before the bytes are looked at, so this answer does not depend on bytes or
  // length. The anonymous bit is masked off so that it cannot hide the variant.
  if (holder && Box_IsKind(context, holder, BOX_TEXT_HOLDER) &&
      (Box_GetKindVariant(context, holder) & ~BOX_ANONYMOUS) == LAY_HOLDER_ALT1) {
    return 1;
  }
  if (!bytes || length <= 0) return 0;
  return Cs_IsSpaceChar(bytes, length, charset) ? 1 : 0;
}

// A missing box, a missing style and an unknown code all become LAY_TRANSFORM_NONE. Callers can
// therefore pass the result on to Box_BuildTextForTransform without meeting its failing default
// case.
int32_t Lay_GetTextTransform(LayoutContext* context, ArenaHandle box) {
  if (!box) return LAY_TRANSFORM_NONE;
  const StyleGroup* text = Box_GetTextStyle(context, box);
  const int32_t code = text ? text->data[SGRP_TEXT_TRANSFORM] : LAY_TRANSFORM_NONE;
  return code == LAY_TRANSFORM_CAPITALIZE || code == LAY_TRANSFORM_LOWERCASE || code == LAY_TRANSFORM_UPPERCASE
             ? code
             : LAY_TRANSFORM_NONE;
}
