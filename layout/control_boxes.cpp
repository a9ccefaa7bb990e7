// Form-control and replaced-element boxes (control_boxes.h).
#include "layout/control_boxes.h"

#include "graphics/font_record.h"
#include "graphics/frame_view.h"
#include "layout/box_build.h"
#include "layout/box_links.h"
#include "layout/layout_services.h"
#include "layout/render_items.h"
#include "style/style_getters.h"
#include "style/style_record.h"

namespace {

// Builds the boxes for form controls and images, and keeps a control's box, its style description
// and its host control in step. An element first gets a node; when its parent has a box,
// BuildBoxes turns the display code into a formatting kind, makes the flow and leaf, binds the
// control and computes groups. Fbox_BindFormControl is where layout meets the form model, reached
// through this one shared ops pointer. The pointer may be null and so may the entries tested
// before use, so layout goes on without a model. Status results are 1 for success, including "no
// box needed", and 0 for failure.
const FormModelOps* g_model = nullptr;

// Gives 0 both for a handle that is not an element and for an element that has no box, so callers
// treat the two alike.
ArenaHandle Principal(LayoutContext* c, ArenaHandle node) {
  return Box_IsKind(c, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, node)->principalBox : 0;
}

// The formatting kind of a display code for a family based at 29 or 33: 0 for display none, -1
// for codes that get no box.
int32_t KindOf(uint32_t code, int32_t base) {
  // The offset from base picks the builder in BuildBoxes: 0 inline, 1 float, 2 positioned, 3
  // block. Code 72 with base 29 gives 31, offset 2, so a positioned block. The order of the
  // offsets must match the choice made there.
  switch (code) {
    case 0:
    case 4: return base;
    case 65: case 66: case 69: case 70: case 193: case 194: case 197: case 198: return base + 1;
    case 72: case 76: case 200: case 204: return base + 2;
    case 64: case 68: case 192: case 196: return base + 3;
    case BOX_DISPLAY_NONE: return 0;
    default: return -1;
  }
}

// Kinds whose boxes an earlier build made: the element keeps them.
bool AlreadyBuilt(int32_t kind) {
  return (kind >= 7 && kind <= 14) || (kind >= 23 && kind <= 28) || (kind >= 37 && kind <= 40);
}

// Without a control, a model or a reader the state stays all zero, so callers can test its size,
// native and initialised fields without checking for a model themselves.
ControlState ReadControl(LayoutContext* c, intptr_t control) {
  ControlState state{};
  if (control && g_model && g_model->readControl) g_model->readControl(c->items, control, &state);
  return state;
}

// The form-control box that stands for the element in its flow, 0 none.
ArenaHandle ControlBoxOf(LayoutContext* c, ArenaHandle node) {
  // The principal box is the flow itself for an inline control, and a block holding the flow for a
  // floated, positioned or block one; both paths end at the flow's inlineBox, which
  // Fbox_CreateReplacedBoxes sets. A leaf that is not a form-control box, such as a plugin, gives
  // 0.
  ArenaHandle flow = Principal(c, node);
  if (Box_IsKind(c, flow, BOX_BLOCK)) flow = Box_As<BlockBox>(c, flow)->flow;
  if (!Box_IsKind(c, flow, BOX_FLOW)) return 0;
  const ArenaHandle box = Box_As<FlowBox>(c, flow)->inlineBox;
  return Box_IsKind(c, box, BOX_FORM_CONTROL) ? box : 0;
}

// The leaf's content size from the control's own size; a control without one takes the default.
void TakeControlSize(LayoutContext* c, ArenaHandle leaf, const ControlState& state) {
  if (!Box_IsKind(c, leaf, BOX_FORM_CONTROL)) return;
  ReplacedBox* r = Box_As<ReplacedBox>(c, leaf);
  // Width and height are taken as a pair: a state of 120 by 0 counts as unsized and both defaults
  // are used, never 120 with a default height.
  const bool sized = state.width > 0 && state.height > 0;
  r->contentWidth = sized ? state.width : CONTROL_DEFAULT_WIDTH;
  r->contentHeight = sized ? state.height : CONTROL_DEFAULT_HEIGHT;
}

int32_t Groups(LayoutContext* c, ArenaHandle node, bool replaced) {
  return replaced ? Bfmt_ComputePluginGroups(c, node) : Bfmt_ComputeControlGroups(c, node);
}

// Steps 3 to 5 of both builders once the node exists and the parent has boxes.
int32_t BuildBoxes(LayoutContext* c, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle node,
                   ArenaHandle item, ControlDescription* description, intptr_t control, bool replaced) {
  // The style has to be resolved first, because the display code on the next line is computed from
  // the node.
  if (!Bfmt_ResolveStyle(c, node)) return 0;
  const uint32_t code = Box_ComputeDisplayCode(c, node);
  const int32_t kind = KindOf(code, replaced ? FMT_REPLACED : FMT_CONTROL);
  // A code that gets no box is still a success: the node stays in the tree without boxes and the
  // control is not bound.
  if (kind < 0) return 1;
  // With display none there is no leaf, but the link to the model is still made: an image item
  // learns its node, and a control is bound with leaf 0, which lets a hidden-kind control be
  // initialised.
  if (kind == 0) {
    if (replaced) {
      Rgeo_SetImageItemNode(c->items, item, node);
      return 1;
    }
    return Fbox_BindFormControl(c, 0, node, description, control, 0);
  }
  if (AlreadyBuilt(Box_GetFormatKind(c, node))) return 1;
  // Removing the family base leaves 0 to 3, so controls and replaced elements share the branches
  // below.
  const int32_t offset = kind - (replaced ? FMT_REPLACED : FMT_CONTROL);
  ArenaHandle leaf = 0, container = 0;
  if (offset == 0) {
    const bool relative = (code & BOX_DISPLAY_FIXED) == BOX_DISPLAY_RELATIVE;
    if (!Fbox_CreateReplacedBoxes(c, parentNode, hint, node, item, kind, relative, &leaf, &container)) return 0;
    // No leaf after a successful call means no container was found, so there is nothing to bind,
    // layer or measure.
    if (!leaf) return 1;
    // A control is bound before its groups are computed: binding gives the box the control's size.
    if (!replaced && !Fbox_BindFormControl(c, leaf, node, description, control, 0)) return 0;
    LayerParams params;
    Lay_GetLayerParams(c, node, code, &params, nullptr, nullptr);
    // An inline box needs its own layer when it is relative or when its opacity is below 1000; a
    // static control with opacity 500 gets one, with opacity 1000 it does not. The layer goes on
    // the parent of the line container that received the leaf.
    if ((relative || params.opacity < 1000) &&
        !Lay_AddInlineLayer(c, Principal(c, node), Box_ParentOf(c, container), &params, Box_HintAppendsLayers(hint))) {
      return 0;
    }
    if (!Groups(c, node, replaced)) return 0;
  } else {
    // The outer block by kind (floats and positioned blocks are registered with their containers
    // by their builders), then the boxes inside it.
    const ArenaHandle block = offset == 1   ? Lay_BuildFloat(c, parentNode, hint, node, code, kind)
                              : offset == 2 ? Lay_BuildPositioned(c, parentNode, hint, node, code, kind)
                                            : Lay_BuildBlock(c, parentNode, hint, node, code, kind);
    if (!block) return 0;
    if (!Box_IsKind(c, Principal(c, node), BOX_BLOCK)) return 1;  // not placed
    if ((code & BOX_DISPLAY_KIND_MASK) == BOX_DISPLAY_LIST_ITEM) Box_As<BlockBox>(c, block)->flags |= BLOCK_LIST_ITEM;
    // The outer block must exist by now: for these kinds the container search starts at the node
    // itself and finds the block just built. Relative placement is not passed on, as the
    // alternative flow is asked for only by the inline branch.
    if (!Fbox_CreateReplacedBoxes(c, parentNode, hint, node, item, kind, 0, &leaf, &container)) return 0;
    if (!replaced && !Fbox_BindFormControl(c, leaf, node, description, control, 0)) return 0;
    if (!Bfmt_ComputeInlineBlockGroups(c, node) || !Groups(c, node, replaced)) return 0;
  }
  return 1;
}

// Makes a node that owns no box and points at its parent's principal box instead. When the parent
// has none, the kind becomes FMT_NONE, so a node never claims a format without a box behind it.
int32_t BindShared(LayoutContext* c, ArenaHandle style, const BoxInsertHint* hint, ArenaHandle parentNode,
                   int32_t kind, ArenaHandle* outNode) {
  if (!Box_IsKind(c, parentNode, BOX_ELEMENT)) return 0;
  if (!Box_AddElementNode(c, parentNode, hint ? hint->beforeNode : 0, style, 0, 0, outNode)) return 0;
  ElementNodeBox* n = Box_As<ElementNodeBox>(c, *outNode);
  n->principalBox = Principal(c, parentNode);
  n->formatKind = static_cast<uint8_t>(n->principalBox ? kind : FMT_NONE);
  return 1;
}

}  // namespace

// Only the pointer is kept, so the table must outlive every later call here. Passing null detaches
// the model.
void Fbox_SetFormModelOps(const FormModelOps* ops) { g_model = ops; }

// Finds the control by way of the item stored in the leaf, so it has an effect only after binding
// has given the box an item. Only the leaf's content size changes; groups and dirty marks are not
// touched here.
void Fbox_RefreshControlSize(LayoutContext* context, ArenaHandle node) {
  const ArenaHandle leaf = ControlBoxOf(context, node);
  if (!leaf || !g_model || !g_model->controlOfItem) return;
  const intptr_t control = g_model->controlOfItem(context->items, Box_As<ReplacedBox>(context, leaf)->item);
  if (control) TakeControlSize(context, leaf, ReadControl(context, control));
}

ArenaHandle Fbox_ControlBoxOf(LayoutContext* context, ArenaHandle node) { return ControlBoxOf(context, node); }

int32_t Fbox_BuildControlElement(LayoutContext* context, ArenaHandle style, const BoxInsertHint* hint,
                                 ArenaHandle parentNode, ControlDescription* description, intptr_t control,
                                 ArenaHandle* outNode) {
  if (!Box_IsKind(context, parentNode, BOX_ELEMENT)) return 0;
  // A control is no replaced node: its display keeps the overflow bits, which give it no box.
  if (!Box_AddElementNode(context, parentNode, hint ? hint->beforeNode : 0, style, 0, 0, outNode)) return 0;
  // A parent without a box means this element is not shown either. The control is still bound,
  // with no leaf, so that its description is filled and the model can give it an item.
  if (!Principal(context, parentNode)) return Fbox_BindFormControl(context, 0, *outNode, description, control, 0);
  return BuildBoxes(context, parentNode, hint, *outNode, 0, description, control, false);
}

int32_t Fbox_BuildImageElement(LayoutContext* context, ArenaHandle style, const BoxInsertHint* hint,
                               ArenaHandle parentNode, ArenaHandle item, ControlDescription* description,
                               ArenaHandle* outNode) {
  if (!Box_IsKind(context, parentNode, BOX_ELEMENT)) return 0;
  if (!Box_AddElementNode(context, parentNode, hint ? hint->beforeNode : 0, style, 0, 1, outNode)) return 0;
  if (!Principal(context, parentNode)) {
    // The item is tied to its node even though no box is made, the same link the display none path
    // makes.
    Rgeo_SetImageItemNode(context->items, item, *outNode);
    return 1;
  }
  return BuildBoxes(context, parentNode, hint, *outNode, item, description, 0, true);
}

int32_t Fbox_BindOptionNode(LayoutContext* context, ArenaHandle style, const BoxInsertHint* hint,
                            ArenaHandle parentNode, ArenaHandle* outNode) {
  return BindShared(context, style, hint, parentNode, FMT_OPTION, outNode);
}

int32_t Fbox_BindOptionGroupNode(LayoutContext* context, ArenaHandle style, const BoxInsertHint* hint,
                                 ArenaHandle parentNode, ArenaHandle* outNode) {
  return BindShared(context, style, hint, parentNode, FMT_OPTION_GROUP, outNode);
}

int32_t Fbox_SetControlText(LayoutContext* context, const char* text, int32_t length, intptr_t control,
                            int32_t setDefault) {
  if (!control || !g_model || !g_model->setControlText) return 1;
  // Setting the default also sets the current value and asks for notification; otherwise only the
  // current value changes.
  const int32_t flags = setDefault ? FORM_VALUE_DEFAULT | FORM_VALUE_CURRENT | FORM_VALUE_NOTIFY : FORM_VALUE_CURRENT;
  // A negative length is passed as 0, which means empty text and not "measure the string": -1 with
  // "abc" sends no characters.
  return g_model->setControlText(context->items, control, text, length < 0 ? 0 : length, flags);
}

void Fbox_SetControlStyle(LayoutContext* context, ControlDescription* description, ArenaHandle colourNode,
                          ArenaHandle valueNode, ArenaHandle directionNode) {
  LayoutContext* c = context;
  // Runs the callback between a paired begin and end of the style read. If the node is no element,
  // has no computed style or the context has no styles, the callback is skipped and the
  // description keeps the values it came with.
  auto read = [c](ArenaHandle node, auto use) {
    ArenaHandle computed = Box_IsKind(c, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, node)->computed : 0;
    if (!computed || !c->styles) return;
    StyleReader r;
    Sty_BeginRead(&r, &computed, c->styles);
    use(&r);
    Sty_EndRead(&r);
  };
  read(colourNode, [description](const StyleReader* r) {
    // A colour the control only inherits leaves it its own (0): the page's white text on a dark
    // bar must not reach a control's white face. A colour given to the control itself is used.
    const StyleEntry* colour = Sty_FindEntry(r, STYLE_PROP_COLOR);
    const bool own = colour != nullptr && (colour->flags & STYLE_FLAG_INHERITED) == 0;
    description->textColour = own ? Sty_GetColor(r) : 0;
    description->backgroundColour = Sty_GetBackgroundColor(r);
  });
  if (Box_IsKind(c, valueNode, BOX_ELEMENT)) description->valueStyle = Box_As<ElementNodeBox>(c, valueNode)->computed;
  read(valueNode, [c, description](const StyleReader* r) {
    LayoutFrameFacts facts{};
    Box_DescribeFrame(c->frame, &facts);
    if (!facts.fontRecords) return;
    // The font record is looked up by the reader's extra value. A missing record, or one without a
    // host font, falls back to the default host font; with no font records at all the
    // description's font is left alone.
    const FontRecord* font = Sub_FontRecordAt(facts.fontRecords, r->extra);
    description->font = font && font->hostFont ? font->hostFont : facts.fontRecords->defaultHostFont;
  });
  // Controls lay their text out left to right in the normal embedding whatever the element says.
  (void)directionNode;
  description->direction = CONTROL_DIRECTION_LTR;
  description->unicodeBidi = CONTROL_BIDI_NORMAL;
}

int32_t Fbox_RegisterControlAt(LayoutContext* context, ControlDescription* description, ArenaHandle valueNode,
                               ArenaHandle styleNode, intptr_t control, int32_t optionIndex) {
  Fbox_SetControlStyle(context, description, styleNode, valueNode, styleNode);
  if (!control || !g_model) return 1;
  // The description is complete at this point, and the model receives it before the control is
  // inserted at optionIndex.
  if (g_model->setControlInfo) g_model->setControlInfo(context->items, control, description);
  return g_model->insertControl ? g_model->insertControl(context->items, control, description, optionIndex) : 1;
}

int32_t Fbox_RegisterControl(LayoutContext* context, ControlDescription* description, ArenaHandle valueNode,
                             ArenaHandle styleNode, intptr_t control) {
  return Fbox_RegisterControlAt(context, description, valueNode, styleNode, control, 0);
}

ArenaHandle Fbox_InsertControlBox(LayoutContext* context, ArenaHandle parent, ArenaHandle sibling, ArenaHandle flow,
                                  ArenaHandle item) {
  const ArenaHandle box = Box_NewFormControl(context, flow, item);
  if (!box) return 0;
  // The parent is marked before the box is linked in. With no parent the box is still made and
  // returned, but stays outside the tree.
  if (context->flags & LAYOUT_MARK_ON_INSERT) Box_MarkInsertDirty(context, parent);
  if (parent) Tree_InsertBefore(Box_TreeOf(context), parent, sibling, box);
  return box;
}

// Both outputs stay 0 unless the leaf has been placed. A result of 1 with a zero outBox therefore
// means there was no container, while 0 means a step failed.
int32_t Fbox_CreateReplacedBoxes(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                 ArenaHandle node, ArenaHandle item, int32_t formatKind, int32_t alternativeFlow,
                                 ArenaHandle* outBox, ArenaHandle* outParent) {
  LayoutContext* c = context;
  *outBox = *outParent = 0;
  const bool inlineKind = formatKind == FMT_CONTROL || formatKind == FMT_REPLACED;
  // Inline kinds go where the parent's inline content goes; block kinds into the element's block.
  ArenaHandle parentFlow = 0;
  const ArenaHandle container = Box_FindContainers(c, inlineKind ? parentNode : node, &parentFlow);
  if (!container) return 1;
  const BoxInsertHint empty = {0, 0, 0};
  ArenaHandle lines = 0, inlineParent = 0, spare = 0, before = 0;
  // The hint describes a place among the parent's children, so it only fits inline kinds. A block
  // kind fills the element's own block, where an empty hint is right.
  if (!Box_FindInsertPoint(c, container, inlineKind ? hint : &empty, &lines, &inlineParent, &spare, &before)) return 0;
  const ArenaHandle flow = alternativeFlow ? Box_InsertFlowAlt(c, parentFlow, 0) : Box_InsertFlow(c, parentFlow, 0);
  if (!flow) return 0;
  Box_BindElementSimple(c, node, formatKind, flow);
  ArenaHandle leaf = 0;
  // Only a replaced kind that has an item gets a plugin box. A replaced kind without one falls
  // through to a form-control box, as controls do; a control's item is 0 here and is filled in by
  // Fbox_BindFormControl.
  if (item && formatKind >= FMT_REPLACED) {
    leaf = Box_NewPlugin(c, flow, item);
    if (leaf) {
      if (c->flags & LAYOUT_MARK_ON_INSERT) Box_MarkInsertDirty(c, lines);
      Tree_InsertBefore(Box_TreeOf(c), lines, before, leaf);
      Rgeo_SetImageItemNode(c->items, item, node);
    }
  } else {
    leaf = Fbox_InsertControlBox(c, lines, before, flow, item);
  }
  if (!leaf) return 0;
  // This link is how ControlBoxOf later finds the leaf again from the element.
  Box_As<FlowBox>(c, flow)->inlineBox = leaf;
  // For block kinds the line container belongs to the element's own block and holds just this
  // leaf, so it is closed; an inline kind shares its parent's lines, which must stay open.
  if (!inlineKind) Box_As<LineContainerBox>(c, lines)->flags |= LINES_CLOSED;
  *outBox = leaf;
  *outParent = lines;
  return 1;
}

int32_t Fbox_BindFormControl(LayoutContext* context, ArenaHandle leaf, ArenaHandle node,
                             ControlDescription* description, intptr_t control, int32_t byItem) {
  LayoutContext* c = context;
  // With byItem set, the control passed in is replaced by the one the model finds for the leaf's
  // item; a leaf that is no form-control box is looked up as item 0.
  if (byItem && g_model && g_model->controlOfItem) {
    const ArenaHandle item = Box_IsKind(c, leaf, BOX_FORM_CONTROL) ? Box_As<ReplacedBox>(c, leaf)->item : 0;
    control = g_model->controlOfItem(c->items, item);
  }
  Fbox_SetControlStyle(c, description, node, node, node);
  if (!g_model) return 1;
  // The model gets the fresh description before the state is read and before any host control is
  // made or measured from it.
  if (control && g_model->setControlInfo) g_model->setControlInfo(c->items, control, description);
  ControlState state = ReadControl(c, control);
  // The host control is made when the control first gets a box: an element shown nowhere
  // (display none, or inside an element that is) has no style to make it with and would keep the
  // natural size it measured without a font once shown.
  if (control && !state.initialised && (leaf || state.kind == CONTROL_KIND_HIDDEN)) {
    if (g_model->syncFromHost) g_model->syncFromHost(c->items, control, description);
    if (g_model->markInitialised) g_model->markInitialised(c->items, control);
    // The calls above can change the control, so its state is read again; the size and native
    // tests further down depend on the new values.
    state = ReadControl(c, control);
  } else if (control && state.native) {
    ControlHostSize info{};
    if (g_model->buildHostControlInfo) g_model->buildHostControlInfo(c->items, control, description, &info);
    // The array carries the request code and the description's size in, and the host's size out.
    // With 150 by 20 going in and a host that writes 160 by 24, the control is set to 160 by 24.
    // If the host gives no answer, a control still at 0 by 0 gets 150 by 20, and one that already
    // has a size keeps it.
    intptr_t size[3] = {CONTROL_HOST_SIZE, info.width, info.height};
    if (Gfx_FrameHostQuery(c->frame, state.native, reinterpret_cast<intptr_t>(size))) {
      if (g_model->setControlSize) {
        g_model->setControlSize(c->items, control, static_cast<int32_t>(size[1]), static_cast<int32_t>(size[2]));
      }
    } else if ((state.width <= 0 || state.height <= 0) && g_model->setControlSize) {
      // No answer: a control that never had a size takes the description's rather than none.
      g_model->setControlSize(c->items, control, info.width, info.height);
    }
    const intptr_t value[2] = {CONTROL_HOST_VALUE, info.value};
    Gfx_FrameHostRequest(c->frame, state.native, reinterpret_cast<intptr_t>(value));
    if (g_model->refreshHostValue) g_model->refreshHostValue(c->items, control, value);
    state = ReadControl(c, control);
  }
  // This comes after both branches so that the leaf takes the final size. A hidden control takes
  // none, and a leaf of 0 is ignored by the callee.
  if (control && state.kind != CONTROL_KIND_HIDDEN) TakeControlSize(c, leaf, state);
  if (!g_model->ensureBoxItem) return 1;
  ArenaHandle item = 0;
  if (!g_model->ensureBoxItem(c, node, control, description, &item)) return 0;
  if (!item) return 1;
  // Only an empty slot is filled; an item the box already has is kept. Fbox_RefreshControlSize
  // goes through this field to reach the control.
  if (Box_IsKind(c, leaf, BOX_FORM_CONTROL) && Box_As<ReplacedBox>(c, leaf)->item == 0) {
    Box_As<ReplacedBox>(c, leaf)->item = item;
  }
  // A hidden control has its item by now but is not bound to it as a visible one is.
  if (state.kind == CONTROL_KIND_HIDDEN || !g_model->bindItem) return 1;
  uint32_t flags = CONTROL_ITEM_BOUND;
  if (state.native) flags |= CONTROL_ITEM_NATIVE;
  if (c->flags & LAYOUT_ROOT_BOXES) flags |= CONTROL_ITEM_QUIET;
  // The four consecutive kinds from FMT_REPLACED are the offsets 0 to 3 that KindOf hands out for
  // replaced elements, so a fifth kind would need this range widened too.
  if (Box_GetFormatKind(c, node) >= FMT_REPLACED && Box_GetFormatKind(c, node) < FMT_REPLACED + 4) {
    flags |= CONTROL_ITEM_REPLACED;
  }
  g_model->bindItem(c->items, item, description->navigation, flags);
  return 1;
}
