// Render boxes: descriptors, constructors, variants, text ranges, the scroll-box list and the
// style-group readers.
#include "layout/box_tree.h"

#include <cstring>

#include "layout/layout_context.h"
#include "style/style_record.h"

// Makes the records of the layout tree and reads and changes them afterwards. A box's payload
// starts with an index into the constant table below, so its kind and variant are found by
// indexing that table, and a change of variant just stores another index. The constructors go
// through NewBox, which allocates a zeroed payload and sets the index, and then fill in defaults
// that differ from zero. Readers resolve the handle anew on each call because an allocation may
// move the pages. Two more parts build on this: a sibling-linked tree of marquee and scroll boxes,
// and readers that fetch, pin and unpin the style groups named by box fields.
const BoxKindDescriptor BOX_DESCRIPTORS[BOX_DESCRIPTOR_COUNT] = {
    {0, 0},  {1, 0},  {1, 1},  {1, 2},  {1, 4},  {2, 0},  {3, 0},  {4, 0},  {5, 0},
    {6, 0},  {7, 0},  {8, 0},  {9, 0},  {10, 0}, {10, BOX_ANONYMOUS},        {11, 0},
    {12, 0}, {13, 0}, {13, BOX_ANONYMOUS},       {14, 0}, {14, BOX_ANONYMOUS}, {15, 0},
    {16, 0}, {16, BOX_ANONYMOUS},       {17, 0}, {17, BOX_ANONYMOUS},       {18, 0},
    {18, BOX_ANONYMOUS},       {19, 0}, {20, 0}, {20, BOX_ANONYMOUS},       {21, BOX_ANONYMOUS},
    {22, 0}, {22, 3}, {22, 2}, {23, 0}, {23, 1}, {23, 2}, {24, 0}, {25, 0}, {25, 1},
    {26, 0}, {26, 1}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0},
    {34, 0}, {35, 0}, {36, 0}, {37, 0}, {38, 0}, {39, 0}, {40, 0}, {41, 0}, {42, 0},
    {43, 0}, {44, 0}, {45, 0}, {46, 0},
};

// Linear search for an exact match of both words, so an anonymous variant must be asked for with
// its flag. For example {22, 2} gives 34 and {13, BOX_ANONYMOUS} gives 18, while {21, 0} gives -1
// because kind 21 is listed only as anonymous.
int32_t Box_DescriptorIndex(uint32_t kind, uint32_t variant) {
  for (int32_t i = 0; i < BOX_DESCRIPTOR_COUNT; ++i) {
    if (BOX_DESCRIPTORS[i].kind == kind && BOX_DESCRIPTORS[i].variant == variant) return i;
  }
  return -1;
}

// The pointer leads into a movable page. Keep the handle across anything that allocates in the
// tree and resolve it again afterwards.
RenderBox* Box_Resolve(LayoutContext* context, ArenaHandle box) {
  return static_cast<RenderBox*>(Tree_GetPayload(&context->boxes, box));
}

// Field 1 is field[0], hence the n - 1. Nothing checks n against the size of the kind's payload,
// so the caller must know the kind. A missing box reads as 0, which can't be told from a stored 0.
int32_t Box_GetField(LayoutContext* context, ArenaHandle box, int32_t n) {
  RenderBox* payload = Box_Resolve(context, box);
  return payload ? payload->field[n - 1] : 0;
}

// Does nothing for a missing box. The same rule on n holds as for Box_GetField.
void Box_SetField(LayoutContext* context, ArenaHandle box, int32_t n, int32_t value) {
  if (RenderBox* payload = Box_Resolve(context, box)) payload->field[n - 1] = value;
}

namespace {

// Null stands for both a missing box and an index outside the table. Each reader built on this
// picks its own answer for null.
const BoxKindDescriptor* DescriptorOf(LayoutContext* context, ArenaHandle box) {
  const RenderBox* payload = Box_Resolve(context, box);
  if (!payload || payload->descriptor >= static_cast<uint32_t>(BOX_DESCRIPTOR_COUNT)) return nullptr;
  return &BOX_DESCRIPTORS[payload->descriptor];
}

// Rewrites only the index, so the payload keeps its size and fields. That suits a change of
// variant within one kind; the current kind is not compared with the new one. A pair that is not
// in the table leaves the box as it was.
void SetDescriptor(LayoutContext* context, ArenaHandle box, uint32_t kind, uint32_t variant) {
  const int32_t index = Box_DescriptorIndex(kind, variant);
  if (RenderBox* payload = Box_Resolve(context, box); payload && index >= 0) {
    payload->descriptor = static_cast<uint32_t>(index);
  }
}

// A zeroed detached box of the kind with the payload type T; the descriptor's anonymous bit is
// taken from the argument when the kind has an anonymous descriptor.
template <typename T>
ArenaHandle NewBox(LayoutContext* context, uint32_t kind, uint32_t variant, T** out) {
  // Looked up before allocating, so an unlisted pair returns 0 without leaving a record behind.
  // Asking for an anonymous box of a kind that has no anonymous descriptor ends here.
  const int32_t index = Box_DescriptorIndex(kind, variant);
  if (index < 0) return 0;
  const ArenaHandle box = Tree_NewNode(&context->boxes, static_cast<int32_t>(sizeof(T)));
  if (!box) return 0;
  T* payload = Box_As<T>(context, box);
  // Constructors rely on this: they write only the fields whose default is not zero. The index has
  // to be stored after the clearing, which covers the whole payload.
  std::memset(static_cast<void*>(payload), 0, sizeof(T));
  payload->descriptor = static_cast<uint32_t>(index);
  // Set only on success, so callers test the returned handle before using the pointer. The pointer
  // holds until the next allocation in the tree.
  if (out) *out = payload;
  return box;
}

// Drops all other bits of the caller's word. A stray low bit would make a pair that is not in the
// table, and the constructor would return 0.
uint32_t AnonymousBit(uint32_t flag) { return flag & BOX_ANONYMOUS; }

// Serves the four layer kinds through two payload types. The positioned kind has the larger
// payload with its own layout state, and ignores link and flow; the other kinds store them, with
// the meaning of link depending on the kind.
ArenaHandle NewLayer(LayoutContext* context, uint32_t kind, int32_t mode, int32_t zIndex, int32_t opacity,
                     ArenaHandle element, ArenaHandle link, ArenaHandle flow) {
  LayerParams params = {mode, zIndex, opacity, element};
  if (kind == BOX_LAYER_POSITIONED) {
    PositionedLayerBox* layer = nullptr;
    const ArenaHandle box = NewBox(context, kind, 0, &layer);
    if (box) {
      layer->params = params;
      // The largest value means that nothing is dirty: a smallest changed y can then be kept by
      // taking minimums.
      layer->state.dirtyTop = BOX_UNBOUNDED;
      // Counted only once the box exists, and only for positioned layers, so a failed allocation
      // leaves both counters unchanged.
      context->positionedLayers++;
      context->layerChanges++;
    }
    return box;
  }
  LayerBox* layer = nullptr;
  const ArenaHandle box = NewBox(context, kind, 0, &layer);
  if (box) {
    layer->params = params;
    layer->link = link;
    layer->flow = flow;
  }
  return box;
}

ArenaHandle NewReplaced(LayoutContext* context, uint32_t kind, ArenaHandle flow, ArenaHandle item) {
  ReplacedBox* replaced = nullptr;
  const ArenaHandle box = NewBox(context, kind, 0, &replaced);
  if (box) {
    replaced->flow = flow;
    // Zero is a valid coordinate, so the unplaced state needs its own mark in y. The other
    // geometry words stay 0 and mean nothing until y is set.
    replaced->y = BOX_UNPLACED;
    replaced->item = item;
  }
  return box;
}

// Leaves words 2 and 3 at 0. Until word 2 names a text node, Box_GetHolderText gives an empty
// range for the holder.
ArenaHandle NewHolder(LayoutContext* context, uint32_t variant, ArenaHandle flow) {
  TextHolderBox* holder = nullptr;
  const ArenaHandle box = NewBox(context, BOX_TEXT_HOLDER, variant, &holder);
  if (box) holder->flow = flow;
  return box;
}

ArenaHandle NewInlineMark(LayoutContext* context, uint32_t kind, ArenaHandle flow) {
  InlineMarkBox* mark = nullptr;
  const ArenaHandle box = NewBox(context, kind, 0, &mark);
  if (box) {
    mark->flow = flow;
    mark->y = BOX_UNPLACED;
    // The two kinds share one payload but use different words. A start mark has an end position
    // that is not known yet, and its word 6 stays 0, naming no end mark; an end mark begins with
    // word 6 unbounded.
    if (kind == BOX_INLINE_START) {
      mark->endX = BOX_UNPLACED;
    } else {
      mark->word6 = BOX_UNBOUNDED;
    }
  }
  return box;
}

// With a record, all five words are taken from it as they are. Without one the box gets span 1
// (field 2, words[1]) and automatic width (field 5, words[4] = -1). The background word is not
// part of the record and stays 0.
ArenaHandle NewColumnBox(LayoutContext* context, uint32_t kind, uint32_t variant, const ColumnRecord* record) {
  ColumnBox* column = nullptr;
  const ArenaHandle box = NewBox(context, kind, variant, &column);
  if (!box) return 0;
  if (record) {
    static_assert(sizeof(column->words) == sizeof(record->words));
    std::memcpy(column->words, record->words, sizeof(column->words));
  } else {
    column->words[1] = 1;
    column->words[4] = -1;
  }
  return box;
}

// Attaches a style reference: the slot holds the empty style, then the given record.
int32_t AttachStyle(LayoutContext* context, ArenaHandle* slot, ArenaHandle style) {
  *slot = 0;
  // No style is a success with an empty slot, so a node may be made with either reference missing.
  if (!style) return 1;
  // A style handle can't be attached without a style store, so that case counts as failure.
  return context->styles ? Sty_AssignRecord(slot, &style, context->styles) : 0;
}

// Makes a node that refers to both styles or makes none at all. The box is allocated first, then
// pinned while the references are taken; if either fails, what was taken is given back and the box
// is freed.
ArenaHandle NewNode(LayoutContext* context, uint32_t variant, ArenaHandle specified, ArenaHandle computed) {
  ElementNodeBox* node = nullptr;
  const ArenaHandle box = NewBox(context, BOX_ELEMENT, variant, &node);
  if (!box) return 0;
  node->cursor = 14;
  // Pinned while the references are taken: the style store may allocate.
  MemHandle page = nullptr;
  auto* record = static_cast<uint8_t*>(Arena_LockRecord(&context->boxes, box, &page));
  // The lock returns the start of the record, tree links included, so the payload lies prefixSize
  // bytes further on. The pointer is taken again from the pinned record and replaces the unpinned
  // one.
  node = reinterpret_cast<ElementNodeBox*>(record + context->boxes.prefixSize);
  // The second attachment is skipped when the first fails. The computed slot is then still 0 from
  // the clearing in NewBox, so the release below finds an empty slot and not garbage.
  const int32_t ok = AttachStyle(context, &node->specified, specified) && AttachStyle(context, &node->computed, computed);
  // Without a style store no reference can have been taken, so there is nothing to release.
  if (!ok && context->styles) {
    Sty_ReleaseRecord(&node->specified, context->styles);
    Sty_ReleaseRecord(&node->computed, context->styles);
  }
  // The page is unpinned on both paths, and before the record may be freed.
  if (page) Mem_Unlock(page);
  if (!ok) {
    // The box was never linked into the tree, so freeing the record is enough and no neighbour
    // needs mending.
    Arena_HeapFree(&context->boxes, box);
    return 0;
  }
  return box;
}

}  // namespace

// A missing box reads as BOX_ROOT, the same as a real root. Use Box_IsKind where the two must be
// told apart.
uint32_t Box_GetKind(LayoutContext* context, ArenaHandle box) {
  const BoxKindDescriptor* descriptor = DescriptorOf(context, box);
  return descriptor ? descriptor->kind : BOX_ROOT;
}

// Returns the whole variant word: an anonymous block gives 0x40000000, so mask the result before
// comparing subkinds.
uint32_t Box_GetKindVariant(LayoutContext* context, ArenaHandle box) {
  const BoxKindDescriptor* descriptor = DescriptorOf(context, box);
  return descriptor ? descriptor->variant : 0;
}

// Unlike a comparison with Box_GetKind, this is false for a missing box even when kind is
// BOX_ROOT.
int32_t Box_IsKind(LayoutContext* context, ArenaHandle box, uint32_t kind) {
  const BoxKindDescriptor* descriptor = DescriptorOf(context, box);
  return descriptor && descriptor->kind == kind;
}

int32_t Box_IsAnonymous(LayoutContext* context, ArenaHandle box) {
  return (Box_GetKindVariant(context, box) & BOX_ANONYMOUS) != 0;
}

int32_t Box_IsTextHolder(LayoutContext* context, ArenaHandle box) {
  return Box_IsKind(context, box, BOX_TEXT_HOLDER) || Box_IsKind(context, box, BOX_TEXT_HOLDER_TRANSFORMED);
}

// Follows field 1 to another box. A node that is missing or bound to nothing gives BOX_ROOT, since
// the handle read is then 0.
uint32_t Box_GetBoundBoxKind(LayoutContext* context, ArenaHandle node) {
  return Box_GetKind(context, static_cast<ArenaHandle>(Box_GetField(context, node, 1)));
}

// The format kind is one byte of field 2, which it shares with the cursor code, so it is read
// through the struct and not with Box_GetField. The kind is not checked; pass an element node.
int32_t Box_GetFormatKind(LayoutContext* context, ArenaHandle node) {
  const ElementNodeBox* payload = Box_As<ElementNodeBox>(context, node);
  return payload ? payload->formatKind : 0;
}

ArenaHandle Box_NewRoot(LayoutContext* context) { return NewBox<RenderBox>(context, BOX_ROOT, 0, nullptr); }

ArenaHandle Box_NewElementNode(LayoutContext* context, ArenaHandle specified, ArenaHandle computed) {
  return NewNode(context, BOX_NODE_PLAIN, specified, computed);
}

// Every code other than BOX_PSEUDO_BEFORE makes an after node.
ArenaHandle Box_NewGeneratedNode(LayoutContext* context, ArenaHandle specified, ArenaHandle computed, int32_t pseudo) {
  return NewNode(context, pseudo == BOX_PSEUDO_BEFORE ? BOX_NODE_BEFORE : BOX_NODE_AFTER, specified, computed);
}

ArenaHandle Box_NewTextNode(LayoutContext* context) { return NewBox<TextNodeBox>(context, BOX_TEXT_NODE, 0, nullptr); }

ArenaHandle Box_NewPositionedLayer(LayoutContext* context, int32_t mode, int32_t zIndex, int32_t opacity,
                                   ArenaHandle element) {
  return NewLayer(context, BOX_LAYER_POSITIONED, mode, zIndex, opacity, element, 0, 0);
}

ArenaHandle Box_NewFloatLayer(LayoutContext* context, int32_t mode, int32_t zIndex, int32_t opacity, ArenaHandle element) {
  return NewLayer(context, BOX_LAYER_FLOAT, mode, zIndex, opacity, element, 0, 0);
}

ArenaHandle Box_NewBlockLayer(LayoutContext* context, int32_t mode, int32_t zIndex, int32_t opacity, ArenaHandle element,
                              ArenaHandle block) {
  return NewLayer(context, BOX_LAYER_BLOCK, mode, zIndex, opacity, element, block, 0);
}

// The line parent goes into the link field, where a block layer keeps its block.
ArenaHandle Box_NewInlineLayer(LayoutContext* context, int32_t mode, int32_t zIndex, int32_t opacity,
                               ArenaHandle element, ArenaHandle lineParent, ArenaHandle flow) {
  return NewLayer(context, BOX_LAYER_INLINE, mode, zIndex, opacity, element, lineParent, flow);
}

ArenaHandle Box_NewFrameset(LayoutContext* context, ArenaHandle item) {
  FrameItemBox* frameset = nullptr;
  const ArenaHandle box = NewBox(context, BOX_FRAMESET, 0, &frameset);
  if (box) frameset->item = item;
  return box;
}

ArenaHandle Box_NewFrame(LayoutContext* context, ArenaHandle item) {
  FrameItemBox* frame = nullptr;
  const ArenaHandle box = NewBox(context, BOX_FRAME, 0, &frame);
  if (box) frame->item = item;
  return box;
}

ArenaHandle Box_NewEmbeddedFrame(LayoutContext* context, ArenaHandle flow, ArenaHandle item) {
  return NewReplaced(context, BOX_EMBEDDED_FRAME, flow, item);
}

// The band list is reached through this field and is not linked as a child here. The role word is
// stored whole, so flags above the low four bits may be passed along with the role.
ArenaHandle Box_NewWrapper(LayoutContext* context, ArenaHandle bandList, uint32_t anonymous, int32_t role) {
  WrapperBox* wrapper = nullptr;
  const ArenaHandle box = NewBox(context, BOX_WRAPPER, AnonymousBit(anonymous), &wrapper);
  if (box) {
    wrapper->role = role;
    wrapper->bandList = bandList;
  }
  return box;
}

ArenaHandle Box_NewBandList(LayoutContext* context) { return NewBox<BandListBox>(context, BOX_BAND_LIST, 0, nullptr); }

ArenaHandle Box_NewBand(LayoutContext* context) {
  BandBox* band = nullptr;
  const ArenaHandle box = NewBox(context, BOX_BAND, 0, &band);
  if (box) {
    // A new band covers the whole plane: left and top at the smallest value, right at the largest,
    // height -1 for unbounded. Later bands can be cut out of it.
    band->left = BOX_UNPLACED;
    band->right = BOX_UNBOUNDED;
    band->top = BOX_UNPLACED;
    band->height = -1;
  }
  return box;
}

ArenaHandle Box_NewBlock(LayoutContext* context, int32_t code, uint32_t anonymous) {
  BlockBox* block = nullptr;
  const ArenaHandle box = NewBox(context, BOX_BLOCK, AnonymousBit(anonymous), &block);
  if (box) block->code = code;
  return box;
}

ArenaHandle Box_NewTable(LayoutContext* context, uint32_t anonymous) {
  return NewBox<TableBox>(context, BOX_TABLE, AnonymousBit(anonymous), nullptr);
}

ArenaHandle Box_NewCaption(LayoutContext* context) { return NewBox<CaptionBox>(context, BOX_CAPTION, 0, nullptr); }

ArenaHandle Box_NewRowGroup(LayoutContext* context, uint32_t anonymous) {
  RowGroupBox* group = nullptr;
  const ArenaHandle box = NewBox(context, BOX_ROW_GROUP, AnonymousBit(anonymous), &group);
  // A row group is a body until told otherwise; 0 would make it a header.
  if (box) group->role = 1;
  return box;
}

ArenaHandle Box_NewRow(LayoutContext* context, uint32_t anonymous) {
  return NewBox<RowBox>(context, BOX_ROW, AnonymousBit(anonymous), nullptr);
}

ArenaHandle Box_NewCell(LayoutContext* context, uint32_t anonymous) {
  CellBox* cell = nullptr;
  const ArenaHandle box = NewBox(context, BOX_CELL, AnonymousBit(anonymous), &cell);
  // A cell covers at least its own column and row, so the zeroed spans would be wrong.
  if (box) cell->columnSpan = cell->rowSpan = 1;
  return box;
}

ArenaHandle Box_NewColumn(LayoutContext* context, const ColumnRecord* record) {
  return NewColumnBox(context, BOX_COLUMN, 0, record);
}

ArenaHandle Box_NewColumnGroup(LayoutContext* context, const ColumnRecord* record, uint32_t anonymous) {
  return NewColumnBox(context, BOX_COLUMN_GROUP, AnonymousBit(anonymous), record);
}

ArenaHandle Box_NewLineContainer(LayoutContext* context, ArenaHandle lineList) {
  LineContainerBox* container = nullptr;
  // The anonymous flag is fixed here because the table lists kind 21 in no other form; variant 0
  // would make NewBox fail.
  const ArenaHandle box = NewBox(context, BOX_LINE_CONTAINER, BOX_ANONYMOUS, &container);
  if (box) {
    container->availableWidth = -1;
    container->lineList = lineList;
  }
  return box;
}

ArenaHandle Box_NewFlow(LayoutContext* context) { return NewBox<FlowBox>(context, BOX_FLOW, BOX_FLOW_PLAIN, nullptr); }

// The relative variant is chosen at creation and lasts, since Box_SetFlowLayered leaves such flows
// alone.
ArenaHandle Box_NewRelativeFlow(LayoutContext* context) {
  return NewBox<FlowBox>(context, BOX_FLOW, BOX_FLOW_RELATIVE, nullptr);
}

ArenaHandle Box_NewTextHolder(LayoutContext* context, ArenaHandle flow) { return NewHolder(context, 0, flow); }
ArenaHandle Box_NewTextHolderAlt1(LayoutContext* context, ArenaHandle flow) { return NewHolder(context, 1, flow); }
ArenaHandle Box_NewTextHolderAlt2(LayoutContext* context, ArenaHandle flow) { return NewHolder(context, 2, flow); }

// In this kind words 2 and 3 are a text range, whereas in a plain holder word 2 is the handle of a
// text node.
ArenaHandle Box_NewTransformedHolder(LayoutContext* context, ArenaHandle flow, int32_t start, int32_t length) {
  TextHolderBox* holder = nullptr;
  const ArenaHandle box = NewBox(context, BOX_TEXT_HOLDER_TRANSFORMED, 0, &holder);
  if (box) {
    holder->flow = flow;
    holder->word2 = start;
    holder->word3 = length;
  }
  return box;
}

ArenaHandle Box_NewTextRun(LayoutContext* context, int32_t start, int32_t length) {
  TextRunBox* run = nullptr;
  // A plain run has six fields; the record is the transformed run's size so both read alike.
  const ArenaHandle box = NewBox(context, BOX_TEXT_RUN, 0, &run);
  if (box) {
    run->start = start;
    run->length = length;
    run->y = BOX_UNPLACED;
  }
  return box;
}

// Keeps two ranges: Box_GetRunRange reads the first pair and Box_GetRunSource the source pair.
ArenaHandle Box_NewTransformedRun(LayoutContext* context, int32_t start, int32_t length, int32_t sourceStart,
                                  int32_t sourceLength) {
  TextRunBox* run = nullptr;
  const ArenaHandle box = NewBox(context, BOX_TEXT_RUN_TRANSFORMED, 0, &run);
  if (box) {
    run->start = start;
    run->length = length;
    run->y = BOX_UNPLACED;
    run->sourceStart = sourceStart;
    run->sourceLength = sourceLength;
  }
  return box;
}

ArenaHandle Box_NewImage(LayoutContext* context, ArenaHandle flow, ArenaHandle item) {
  return NewReplaced(context, BOX_IMAGE, flow, item);
}
ArenaHandle Box_NewCanvas(LayoutContext* context, ArenaHandle flow, ArenaHandle item) {
  return NewReplaced(context, BOX_CANVAS, flow, item);
}
ArenaHandle Box_NewFormControl(LayoutContext* context, ArenaHandle flow, ArenaHandle item) {
  return NewReplaced(context, BOX_FORM_CONTROL, flow, item);
}
ArenaHandle Box_NewPlugin(LayoutContext* context, ArenaHandle flow, ArenaHandle item) {
  return NewReplaced(context, BOX_PLUGIN, flow, item);
}

// The flags word stays 0, so the anchor starts out as not placed.
ArenaHandle Box_NewFloatAnchor(LayoutContext* context, int32_t side) {
  FloatAnchorBox* anchor = nullptr;
  const ArenaHandle box = NewBox(context, BOX_FLOAT_ANCHOR, 0, &anchor);
  if (box) anchor->side = side;
  return box;
}

ArenaHandle Box_NewPositionedAnchor(LayoutContext* context) {
  return NewBox<PositionedAnchorBox>(context, BOX_POSITIONED_ANCHOR, 0, nullptr);
}

ArenaHandle Box_NewLayerRef(LayoutContext* context, ArenaHandle layer) {
  LayerRefBox* ref = nullptr;
  const ArenaHandle box = NewBox(context, BOX_LAYER_REF, 0, &ref);
  if (box) ref->layer = layer;
  return box;
}

// The clear argument is a keyword code kept in 16 bits, not a yes or no; a break that clears
// nothing carries code 98.
ArenaHandle Box_NewLineBreak(LayoutContext* context, ArenaHandle flow, int32_t clear) {
  LineBreakBox* lineBreak = nullptr;
  const ArenaHandle box = NewBox(context, BOX_LINE_BREAK, 0, &lineBreak);
  if (box) {
    lineBreak->flow = flow;
    lineBreak->clear = static_cast<uint16_t>(clear);
  }
  return box;
}

ArenaHandle Box_NewInlineStart(LayoutContext* context, ArenaHandle flow) {
  return NewInlineMark(context, BOX_INLINE_START, flow);
}
ArenaHandle Box_NewInlineEnd(LayoutContext* context, ArenaHandle flow) {
  return NewInlineMark(context, BOX_INLINE_END, flow);
}

ArenaHandle Box_NewInlineTail(LayoutContext* context, ArenaHandle endMark) {
  InlineTailBox* tail = nullptr;
  const ArenaHandle box = NewBox(context, BOX_INLINE_TAIL, 0, &tail);
  if (box) tail->endMark = endMark;
  return box;
}

ArenaHandle Box_NewInlineSpan(LayoutContext* context, ArenaHandle flow) {
  InlineSpanBox* span = nullptr;
  const ArenaHandle box = NewBox(context, BOX_INLINE_SPAN, 0, &span);
  if (box) span->flow = flow;
  return box;
}

ArenaHandle Box_NewInlineBlockAnchor(LayoutContext* context) {
  return NewBox<InlineBlockAnchorBox>(context, BOX_INLINE_BLOCK_ANCHOR, 0, nullptr);
}

ArenaHandle Box_NewListMarker(LayoutContext* context, ArenaHandle flow, int32_t ordinal, ArenaHandle imageItem) {
  ListMarkerBox* marker = nullptr;
  const ArenaHandle box = NewBox(context, BOX_LIST_MARKER, 0, &marker);
  if (box) {
    marker->flow = flow;
    // The marker starts as a disc. Its flags stay 0, which means outside the item's content.
    marker->type = 42;
    marker->ordinal = ordinal;
    marker->imageItem = imageItem;
  }
  return box;
}

ArenaHandle Box_NewLineList(LayoutContext* context) { return NewBox<RenderBox>(context, BOX_LINE_LIST, 0, nullptr); }

ArenaHandle Box_NewLine(LayoutContext* context, const LineRecord* record) {
  LineBox* line = nullptr;
  const ArenaHandle box = NewBox(context, BOX_LINE, 0, &line);
  // Drops the record's first word: words[1] to words[6] land in x, y, width, height, layout5 and
  // layout6, which must stay adjacent and in this order. Without a record the line stays zeroed.
  if (box && record) std::memcpy(&line->x, &record->words[1], 6 * sizeof(int32_t));
  return box;
}

namespace {
ArenaHandle NewScrollBox(LayoutContext* context, uint32_t kind) {
  ScrollBox* scroll = nullptr;
  const ArenaHandle box = NewBox(context, kind, 0, &scroll);
  // A box that is alone names itself as previous, which agrees with the list rule that the first
  // sibling's previous names the last one.
  if (box) scroll->previous = box;
  return box;
}
}  // namespace

ArenaHandle Box_NewMarquee(LayoutContext* context) { return NewScrollBox(context, BOX_MARQUEE); }
ArenaHandle Box_NewScroll(LayoutContext* context) { return NewScrollBox(context, BOX_SCROLL); }

// Stores a full variant and does not merge a bit: a before or after node would lose that mark. The
// box must already be an element node, since the descriptor written is always one of that kind.
void Box_SetReplacedFlag(LayoutContext* context, ArenaHandle node, int32_t on) {
  SetDescriptor(context, node, BOX_ELEMENT, on ? BOX_NODE_REPLACED : BOX_NODE_PLAIN);
}

// No kind test is needed, because {1, 4} is the only table entry whose variant has this bit.
int32_t Box_IsReplacedNode(LayoutContext* context, ArenaHandle node) {
  return (Box_GetKindVariant(context, node) & BOX_NODE_REPLACED) != 0;
}

void Box_SetFlowLayered(LayoutContext* context, ArenaHandle flow, int32_t on) {
  // Bit 0 singles out the relative flow: its variant 3 has the bit, plain 0 and layered 2 do not.
  if (!Box_IsKind(context, flow, BOX_FLOW) || (Box_GetKindVariant(context, flow) & 1)) return;
  SetDescriptor(context, flow, BOX_FLOW, on ? BOX_FLOW_LAYERED : BOX_FLOW_PLAIN);
}

namespace {
// Lets callers of the range readers pass null for an output they don't need.
void Put(int32_t* out, int32_t value) {
  if (out) *out = value;
}
}  // namespace

// A plain holder has no range of its own and takes it from its text node at each call, so it
// follows changes to the node. A transformed holder gives its stored range. Other kinds give 0 and
// 0.
void Box_GetHolderText(LayoutContext* context, ArenaHandle holder, int32_t* start, int32_t* length) {
  int32_t s = 0, n = 0;
  const TextHolderBox* payload = Box_As<TextHolderBox>(context, holder);
  if (Box_IsKind(context, holder, BOX_TEXT_HOLDER)) {
    const TextNodeBox* text = Box_As<TextNodeBox>(context, static_cast<ArenaHandle>(payload->word2));
    // The handle must also lead to a text node, or the words read would belong to some other kind.
    if (text && Box_IsKind(context, static_cast<ArenaHandle>(payload->word2), BOX_TEXT_NODE)) {
      s = text->textStart;
      n = text->textLength;
    }
  } else if (Box_IsKind(context, holder, BOX_TEXT_HOLDER_TRANSFORMED)) {
    s = payload->word2;
    n = payload->word3;
  }
  Put(start, s);
  Put(length, n);
}

namespace {
// The text node under the element that names the holder.
ArenaHandle FindTextNodeOf(LayoutContext* context, ArenaHandle element, ArenaHandle holder) {
  TreeWalker walker;
  Tree_WalkBegin(&walker, element, 1);
  ArenaHandle node = 0;
  int32_t phase = 0;
  ArenaHandle found = 0;
  // The comma steps the walker first and then tests for the end, so node and phase are already
  // those of the new step inside the loop.
  while (Tree_WalkNext(&walker, &context->boxes, &node, &phase), !Tree_WalkAtEnd(&walker, element, 0)) {
    // The kind is tested before the holder is read, because field 1 means something else in other
    // kinds.
    if (phase == 1 && Box_IsKind(context, node, BOX_TEXT_NODE) &&
        Box_As<TextNodeBox>(context, node)->holder == holder) {
      found = node;
      break;
    }
  }
  return found;
}
}  // namespace

// A transformed holder has no direct link to its text node, so the way leads from its flow to the
// element and then through the element's subtree to the text node that names this holder. The
// search costs time in proportion to that subtree. A missing link on the way gives 0 and 0.
void Box_GetHolderSourceText(LayoutContext* context, ArenaHandle holder, int32_t* start, int32_t* length) {
  if (Box_IsKind(context, holder, BOX_TEXT_HOLDER_TRANSFORMED)) {
    const ArenaHandle flow = Box_As<TextHolderBox>(context, holder)->flow;
    const ArenaHandle element = flow ? Box_As<FlowBox>(context, flow)->element : 0;
    const ArenaHandle text = element ? FindTextNodeOf(context, element, holder) : 0;
    const TextNodeBox* payload = text ? Box_As<TextNodeBox>(context, text) : nullptr;
    Put(start, payload ? payload->textStart : 0);
    Put(length, payload ? payload->textLength : 0);
    return;
  }
  Box_GetHolderText(context, holder, start, length);
}

// One reader serves both run kinds, as start and length are fields 1 and 2 in each.
void Box_GetRunRange(LayoutContext* context, ArenaHandle box, int32_t* start, int32_t* length) {
  Put(start, Box_GetField(context, box, 1));
  Put(length, Box_GetField(context, box, 2));
}

void Box_SetRunRange(LayoutContext* context, ArenaHandle box, int32_t start, int32_t length) {
  Box_SetField(context, box, 1, start);
  Box_SetField(context, box, 2, length);
}

void Box_GetRunSource(LayoutContext* context, ArenaHandle box, int32_t* start, int32_t* length) {
  // A transformed run keeps its source range in fields 7 and 8. A plain run shows the text
  // unchanged, so its own range in fields 1 and 2 is also its source.
  const int32_t first = Box_IsKind(context, box, BOX_TEXT_RUN_TRANSFORMED) ? 7 : 1;
  if (!Box_IsKind(context, box, BOX_TEXT_RUN) && first == 1) {
    Put(start, 0);
    Put(length, 0);
    return;
  }
  Put(start, Box_GetField(context, box, first));
  Put(length, Box_GetField(context, box, first + 1));
}

void Box_SetRunSource(LayoutContext* context, ArenaHandle box, int32_t start, int32_t length) {
  // Zero stands for a box that is no text run, since fields are numbered from 1; nothing is
  // written then.
  int32_t first = 0;
  if (Box_IsKind(context, box, BOX_TEXT_RUN)) first = 1;
  if (Box_IsKind(context, box, BOX_TEXT_RUN_TRANSFORMED)) first = 7;
  if (!first) return;
  Box_SetField(context, box, first, start);
  Box_SetField(context, box, first + 1, length);
}

// The scroll-box list.

namespace {
// Checks the kind before casting, so 0 or a box of another kind gives null and not a misread
// payload.
ScrollBox* ScrollOf(LayoutContext* context, ArenaHandle box) {
  if (!Box_IsKind(context, box, BOX_MARQUEE) && !Box_IsKind(context, box, BOX_SCROLL)) return nullptr;
  return Box_As<ScrollBox>(context, box);
}

// Returns the address of the list head so that the top level, kept in the context, and a box's
// children are handled alike. The address may point into a movable payload and must not be kept
// over an allocation.
ArenaHandle* HeadOf(LayoutContext* context, ArenaHandle parent) {
  if (!parent) return &context->firstScrollBox;
  ScrollBox* payload = ScrollOf(context, parent);
  return payload ? &payload->firstChild : nullptr;
}
}  // namespace

// Appends the box as the last child of parent, or at the top level when parent is 0. The box must
// not be linked already, as its links are overwritten. The last sibling is found without a walk:
// with A alone, A.previous is A; adding B sets B.previous to A, A.previous to B and A.next to B.
void Box_LinkScrollBox(LayoutContext* context, ArenaHandle parent, ArenaHandle box) {
  ScrollBox* payload = ScrollOf(context, box);
  ArenaHandle* headSlot = HeadOf(context, parent);
  if (!payload || !headSlot) return;
  const ArenaHandle head = *headSlot;
  payload->parent = parent;
  payload->next = 0;
  if (!head) {
    payload->previous = box;
    *headSlot = box;
    return;
  }
  ScrollBox* first = ScrollOf(context, head);
  // Read before the head's previous is redirected to the new box. With a single sibling, first and
  // last are the same record.
  const ArenaHandle last = first->previous;
  payload->previous = last;
  first->previous = box;
  ScrollOf(context, last)->next = box;
}

// Takes the box out of its sibling list but keeps its firstChild, so its own subtree stays
// attached to it. The box must be linked: parent 0 is read as the top level, so a box outside the
// list would be treated as a member there.
void Box_UnlinkScrollBox(LayoutContext* context, ArenaHandle box) {
  ScrollBox* payload = ScrollOf(context, box);
  if (!payload) return;
  ArenaHandle* headSlot = HeadOf(context, payload->parent);
  if (headSlot) {
    // The head is handled apart because its previous names the last sibling, whose next must stay
    // 0.
    if (*headSlot == box) {
      *headSlot = payload->next;
    } else if (ScrollBox* previous = ScrollOf(context, payload->previous)) {
      previous->next = payload->next;
    }
    // From A, B, C: removing A passes its previous, C, on to the new head B; removing B sets
    // C.previous to A; removing C has no next box, so the head A takes B as the new last. An
    // emptied list needs no repair.
    if (*headSlot) {
      // The head's previous field names the last child.
      if (ScrollBox* next = ScrollOf(context, payload->next)) {
        next->previous = payload->previous;
      } else {
        ScrollOf(context, *headSlot)->previous = payload->previous;
      }
    }
  }
  payload->parent = payload->next = payload->previous = 0;
}

// Walks without a stack, using parent and next links. Phase 1 means the children of the node come
// next, phase 0 that they are done. With top-level boxes A and B and a child A1 of A, the calls
// report 0, A, A1, B and then return 1. Don't unlink the box just reported before the next call:
// its cleared next and parent would end the walk early.
int32_t Box_NextScrollBox(LayoutContext* context, TreeWalker* walker, ArenaHandle* out) {
  // The first call reports the starting node without moving, which gives the caller the top level
  // as box 0.
  if (!walker->started) {
    walker->started = 1;
    walker->phase = 1;
    *out = walker->node;
    return 0;
  }
  for (;;) {
    const ArenaHandle current = walker->node;
    if (walker->phase == 1) {
      // Node 0 has no record; its children are the top-level list in the context.
      const ArenaHandle child = current ? ScrollOf(context, current)->firstChild : context->firstScrollBox;
      if (child) {
        walker->node = child;
        *out = child;
        return 0;
      }
      walker->phase = 0;
      continue;
    }
    if (!current) return 1;  // left the top level
    const ScrollBox* payload = ScrollOf(context, current);
    if (payload->next) {
      walker->node = payload->next;
      // Back to phase 1, so the next call looks for this sibling's children first.
      walker->phase = 1;
      *out = walker->node;
      return 0;
    }
    // The phase stays 0 while climbing, so the parent is not reported again and its children are
    // not entered twice; the loop goes on with the parent's next sibling.
    walker->node = payload->parent;
  }
}

// Style-group readers.

namespace {
// Field numbers, not struct members. They must match the layouts: 2 and 6 in a flow, 14 and 15 in
// both a block and a cell.
enum Slot { SLOT_TEXT = 2, SLOT_INLINE_DECO = 6, SLOT_BOX = 14, SLOT_DECO = 15 };

// The field picks the handle, while group matters only for the default that stands in for handle
// 0. The result is null when there are no settings to supply that default, or when the record
// can't be locked.
const StyleGroup* GroupAt(LayoutContext* context, ArenaHandle box, int32_t field, int32_t group, int32_t lock) {
  const ArenaHandle handle = static_cast<ArenaHandle>(Box_GetField(context, box, field));
  if (!handle) return context->settings ? context->settings->defaultGroups[group] : nullptr;
  if (!lock) return static_cast<const StyleGroup*>(Arena_HeapPayload(&context->styleArena, handle));
  MemHandle page = nullptr;
  // The page handle is not handed out; UnlockAt finds the page again from the box's field.
  auto* record = static_cast<uint8_t*>(Arena_LockRecord(&context->styleArena, handle, &page));
  return record ? reinterpret_cast<const StyleGroup*>(record + context->styleArena.prefixSize) : nullptr;
}

// Reads the field again, so it must name the same group as when it was locked, or another page
// would be unpinned. With field 0 the lock call returned a default group and pinned nothing, so
// there is nothing to undo.
void UnlockAt(LayoutContext* context, ArenaHandle box, int32_t field) {
  const ArenaHandle handle = static_cast<ArenaHandle>(Box_GetField(context, box, field));
  if (!handle) return;
  if (MemHandle page = Arena_GetPage(&context->styleArena, handle)) Mem_Unlock(page);
}
}  // namespace

const StyleGroup* Box_GetBlockStyle(LayoutContext* c, ArenaHandle b) { return GroupAt(c, b, SLOT_BOX, STYLE_GROUP_BOX, 0); }
const StyleGroup* Box_GetDecoStyle(LayoutContext* c, ArenaHandle b) {
  return GroupAt(c, b, SLOT_DECO, STYLE_GROUP_BLOCK_DECO, 0);
}
const StyleGroup* Box_GetTextStyle(LayoutContext* c, ArenaHandle b) { return GroupAt(c, b, SLOT_TEXT, STYLE_GROUP_TEXT, 0); }
const StyleGroup* Box_GetInlineDecoStyle(LayoutContext* c, ArenaHandle b) {
  return GroupAt(c, b, SLOT_INLINE_DECO, STYLE_GROUP_INLINE_DECO, 0);
}
// Reads the same field as the block reader but falls back to the cell group's default, so the
// reader must be chosen by the kind of box.
const StyleGroup* Box_GetTableStyle(LayoutContext* c, ArenaHandle b) { return GroupAt(c, b, SLOT_BOX, STYLE_GROUP_CELL, 0); }
const StyleGroup* Box_GetCellDecoStyle(LayoutContext* c, ArenaHandle b) {
  return GroupAt(c, b, SLOT_DECO, STYLE_GROUP_CELL_DECO, 0);
}
const StyleGroup* Box_LockBlockStyle(LayoutContext* c, ArenaHandle b) { return GroupAt(c, b, SLOT_BOX, STYLE_GROUP_BOX, 1); }
const StyleGroup* Box_LockDecoStyle(LayoutContext* c, ArenaHandle b) {
  return GroupAt(c, b, SLOT_DECO, STYLE_GROUP_BLOCK_DECO, 1);
}
const StyleGroup* Box_LockTextStyle(LayoutContext* c, ArenaHandle b) { return GroupAt(c, b, SLOT_TEXT, STYLE_GROUP_TEXT, 1); }
const StyleGroup* Box_LockInlineDecoStyle(LayoutContext* c, ArenaHandle b) {
  return GroupAt(c, b, SLOT_INLINE_DECO, STYLE_GROUP_INLINE_DECO, 1);
}
// Ends with Box_UnlockBlockStyle, since the unlock depends only on the field and both use field
// 14.
const StyleGroup* Box_LockTableStyle(LayoutContext* c, ArenaHandle b) { return GroupAt(c, b, SLOT_BOX, STYLE_GROUP_CELL, 1); }
// Paired with Box_UnlockDecoStyle for the same reason, through field 15.
const StyleGroup* Box_LockCellDecoStyle(LayoutContext* c, ArenaHandle b) {
  return GroupAt(c, b, SLOT_DECO, STYLE_GROUP_CELL_DECO, 1);
}
void Box_UnlockBlockStyle(LayoutContext* c, ArenaHandle b) { UnlockAt(c, b, SLOT_BOX); }
void Box_UnlockDecoStyle(LayoutContext* c, ArenaHandle b) { UnlockAt(c, b, SLOT_DECO); }
// The partner of Box_LockTextStyle.
void Box_UnlockStyle(LayoutContext* c, ArenaHandle b) { UnlockAt(c, b, SLOT_TEXT); }
// The partner of Box_LockInlineDecoStyle.
void Box_UnlockStyleEx(LayoutContext* c, ArenaHandle b) { UnlockAt(c, b, SLOT_INLINE_DECO); }
