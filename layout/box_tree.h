// The render box tree: the records of a frame's layout, their kinds and constructors.
//
// Every box is a record of the LayoutContext's box Tree, named by its ArenaHandle (0: no box). The
// record starts with the tree links, then the box payload: a 32-bit index of the box's constant
// kind descriptor, then the kind's fields as 32-bit words, numbered from 1 after the descriptor
// (field n lies at byte 4 * n of the payload). Boxes hold no machine pointers, so the pages that
// hold them may move between allocations: handles are resolved again after every allocation.
//
// A box is created detached and is linked by the insertion operations (box_insert.h). Some boxes
// stay detached and are reached through a field of another box: the band list of a wrapper, the
// line list of a line container, outset records.
//
// Engine thread only.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "foundation/containers/tree.h"

struct LayoutContext;
struct StyleGroup;

// Box kinds. 39 and 42 have descriptors but no box is ever made of them.
enum BoxKind : uint32_t {
  BOX_ROOT = 0,
  BOX_ELEMENT = 1,
  BOX_TEXT_NODE = 2,
  BOX_LAYER_POSITIONED = 3,
  BOX_LAYER_FLOAT = 4,
  BOX_LAYER_BLOCK = 5,
  BOX_LAYER_INLINE = 6,
  BOX_FRAMESET = 7,
  BOX_FRAME = 8,
  BOX_EMBEDDED_FRAME = 9,
  BOX_WRAPPER = 10,
  BOX_BAND_LIST = 11,
  BOX_BAND = 12,
  BOX_BLOCK = 13,
  BOX_TABLE = 14,
  BOX_CAPTION = 15,
  BOX_ROW_GROUP = 16,
  BOX_ROW = 17,
  BOX_CELL = 18,
  BOX_COLUMN = 19,
  BOX_COLUMN_GROUP = 20,
  BOX_LINE_CONTAINER = 21,
  BOX_FLOW = 22,
  BOX_TEXT_HOLDER = 23,
  BOX_TEXT_HOLDER_TRANSFORMED = 24,
  BOX_TEXT_RUN = 25,
  BOX_TEXT_RUN_TRANSFORMED = 26,
  BOX_IMAGE = 27,
  BOX_CANVAS = 28,
  BOX_FORM_CONTROL = 29,
  BOX_PLUGIN = 30,
  BOX_FLOAT_ANCHOR = 31,
  BOX_POSITIONED_ANCHOR = 32,
  BOX_LAYER_REF = 33,
  BOX_LINE_BREAK = 34,
  BOX_INLINE_START = 35,
  BOX_INLINE_END = 36,
  BOX_INLINE_TAIL = 37,
  BOX_INLINE_SPAN = 38,
  BOX_INLINE_BLOCK_ANCHOR = 40,
  BOX_LIST_MARKER = 41,
  BOX_LINE_LIST = 43,
  BOX_LINE = 44,
  BOX_MARQUEE = 45,
  BOX_SCROLL = 46,
};
constexpr uint32_t BOX_KIND_COUNT = 47;

// The variant word: a small subkind in the low bits and the anonymous flag, set on boxes that
// layout made to complete a structure rather than to represent an element.
constexpr uint32_t BOX_ANONYMOUS = 0x40000000;

// Element node variants.
constexpr uint32_t BOX_NODE_PLAIN = 0;
constexpr uint32_t BOX_NODE_BEFORE = 1;  // generated content before the element's content
constexpr uint32_t BOX_NODE_AFTER = 2;   // generated content after it
constexpr uint32_t BOX_NODE_REPLACED = 4;
// Flow variants.
constexpr uint32_t BOX_FLOW_PLAIN = 0;
constexpr uint32_t BOX_FLOW_LAYERED = 2;   // owns an inline layer
constexpr uint32_t BOX_FLOW_RELATIVE = 3;  // flow of a relatively positioned inline element
// Pseudo-element code of generated content placed before the content.
constexpr int32_t BOX_PSEUDO_BEFORE = 8;

// Geometry sentinels: an unplaced rectangle has y BOX_UNPLACED; an end not known yet is
// BOX_UNPLACED too, an unbounded one BOX_UNBOUNDED.
constexpr int32_t BOX_UNPLACED = INT32_MIN;
constexpr int32_t BOX_UNBOUNDED = INT32_MAX;

struct BoxKindDescriptor {
  uint32_t kind;
  uint32_t variant;
};
constexpr int32_t BOX_DESCRIPTOR_COUNT = 63;
extern const BoxKindDescriptor BOX_DESCRIPTORS[BOX_DESCRIPTOR_COUNT];
// The index of the descriptor {kind, variant}, or -1 when there is none.
int32_t Box_DescriptorIndex(uint32_t kind, uint32_t variant);

// The payloads. Each begins with the descriptor index; field n of the kind is the n-th int32_t
// after it. Reserved layout words are named by what writes them where that is known.
struct RenderBox {
  uint32_t descriptor;
  int32_t field[1];  // field[0] is field 1; kinds extend this
};

struct ElementNodeBox {
  uint32_t descriptor;
  ArenaHandle principalBox;  // 1
  uint8_t formatKind;        // 2: FormattingKind
  uint8_t cursor;            //    the computed cursor keyword code
  uint16_t reserved;
  ArenaHandle itemLink;      // 3: the element's record in the document item store
  ArenaHandle specified;     // 4: StyleRecord of the element's own declarations
  ArenaHandle computed;      // 5: StyleRecord with the inherited declarations
};

struct TextNodeBox {
  uint32_t descriptor;
  ArenaHandle holder;  // 1
  int32_t textStart;   // 2: offset in the document's text store
  int32_t textLength;  // 3
};

// The four layer parameters that every layer kind starts with.
struct LayerParams {
  int32_t mode;         // low two bits: 0 own stacking context, 2 float or inline-block
  int32_t zIndex;
  int32_t opacity;      // per mille
  ArenaHandle element;  // the element node
};

// What a budgeted line layout keeps between calls besides the box it resumes at (the layer state's
// lineResume): flags 1 line full, 2 no wrap, 4 element edge, 8 break anywhere. Each layer keeps its
// own, since another layer's line container may be cut short while this one waits.
struct LineResumeState {
  int32_t flags;
  int32_t smallestLeft, largestRight, largestRight2;
  int32_t containerWidth;
  int32_t topInk, bottomInk;
  int32_t letterSpacing, wordSpacing;
  int32_t clearAfter;
};
static_assert(sizeof(LineResumeState) == 10 * 4, "ten words");

// The layout state a positioned layer keeps between slices of its layout, in the order of its words
// (0-21). The layout driver copies it into the context's live state while the layer is laid out.
struct LayerLayoutState {
  int32_t flags;            // 0: LAYER_STATE_*
  TreeWalker main;          // 1-2: where the layer's walk stands; node 0: nothing left to lay out
  ArenaHandle lineResume;   // 3: a box inside the line container whose line layout was cut short
  LineResumeState line;     // 4-13: the rest of line layout's resumption data
  int32_t dirtyTop;         // 14: smallest document y changed since the last layout, INT32_MAX none
  ArenaHandle measureBox;   // 15: the box whose measure pass runs or was cut short
  TreeWalker measure;       // 16-17: the measure pass's walker
  int32_t lineMarks[2];     // 18-19: line-layout words reset to -1 at rows, abandoned tables, layer starts
  int32_t baselineValue;    // 20: copied from a baseline cell
  int32_t reserved;         // 21
};
static_assert(sizeof(TreeWalker) == 2 * 4, "a walker takes two words");
static_assert(sizeof(LayerLayoutState) == 22 * 4 && offsetof(LayerLayoutState, line) == 4 * 4 &&
                  offsetof(LayerLayoutState, dirtyTop) == 14 * 4 &&
                  offsetof(LayerLayoutState, measure) == 16 * 4 && offsetof(LayerLayoutState, baselineValue) == 20 * 4,
              "22 words in their order");
constexpr int32_t LAYER_STATE_BASELINE_CELL = 1;
constexpr int32_t LAYER_STATE_DIRTY = 2;
constexpr int32_t LAYER_STATE_FULL_RELAYOUT = 4;
constexpr int32_t LAYER_STATE_PENDING = 8;
constexpr int32_t LAYER_STATE_RESTART_AFTER_MEASURE = 16;
constexpr int32_t LAYER_STATE_GROWING_LINES = 32;  // line layout waits at the end of a growing container

struct LayerBox {
  uint32_t descriptor;
  LayerParams params;      // 1-4
  ArenaHandle anchor;      // 5: the marquee or scroll box the layer's content enlarges
  ArenaHandle link;        // 6: the wrapper (kinds 3, 4), the block (5), the line parent (6)
  ArenaHandle flow;        // 7: kind 6: the flow the layer stacks
};
struct PositionedLayerBox {
  uint32_t descriptor;
  LayerParams params;      // 1-4
  ArenaHandle anchor;      // 5
  ArenaHandle wrapper;     // 6
  LayerLayoutState state;  // 7-28
};

struct FrameItemBox {  // kinds 7 and 8
  uint32_t descriptor;
  ArenaHandle item;  // 1
};

// Boxes of replaced content: embedded frame, image, canvas, form control, plug-in.
struct ReplacedBox {
  uint32_t descriptor;
  ArenaHandle flow;  // 1: owner flow
  int32_t x, y, width, height;                                  // 2-5
  int32_t contentX, contentY, contentWidth, contentHeight;      // 6-9
  ArenaHandle item;                                             // 10
  int32_t placeholder;  // 11: image boxes' placeholder flags (IMGBOX_*, layout/item_geometry.h)
};

// Wrapper roles (low four bits) and flags.
constexpr int32_t WRAPPER_ROOT = 0;
constexpr int32_t WRAPPER_FLOAT = 1;
constexpr int32_t WRAPPER_ABSOLUTE = 2;
constexpr int32_t WRAPPER_FIXED = 3;
constexpr int32_t WRAPPER_INLINE_BLOCK = 4;
constexpr int32_t WRAPPER_MARQUEE = 5;
constexpr int32_t WRAPPER_CELL = 6;
constexpr int32_t WRAPPER_CAPTION = 7;
constexpr int32_t WRAPPER_SCROLL = 8;
constexpr int32_t WRAPPER_ROLE_MASK = 0xF;
constexpr int32_t WRAPPER_OWN_CONTEXT = 0x20;
constexpr int32_t WRAPPER_LAYOUT_MARKS = 0x380;

struct WrapperBox {
  uint32_t descriptor;
  int32_t role;                 // 1
  ArenaHandle layer;            // 2
  ArenaHandle bandList;         // 3
  int32_t layout4, layout5;     // 4-5
  ArenaHandle containingBlock;  // 6
  int32_t layout7, layout8;     // 7-8
  ArenaHandle anchor;           // 9
};

// The band list of a wrapper (its children are the bands).
struct BandListBox {
  uint32_t descriptor;
  ArenaHandle lastUsed;   // 1: the band the last query ended at, where the next one starts; 0 none
  ArenaHandle lastFloat;  // 2: the anchor of the float added last while state holds BANDS_IN_ORDER
  int32_t state;          // 3: BANDS_* (float_bands.h)
};

struct BandBox {
  uint32_t descriptor;
  int32_t flags;   // 1: 1 left float, 2 right float, 4 closed
  int32_t left;    // 2
  int32_t right;   // 3
  int32_t top;     // 4
  int32_t height;  // 5: -1 unbounded
};

// Block flags.
constexpr int32_t BLOCK_FIT_BESIDE_FLOATS = 4;
constexpr int32_t BLOCK_BUTTON = 8;
constexpr int32_t BLOCK_HEIGHT_FIXED = 16;
constexpr int32_t BLOCK_RELATIVE = 0x200;
constexpr int32_t BLOCK_HOLDS_ABSOLUTE = 0x400;
constexpr int32_t BLOCK_ROOT = 0x1000;
constexpr int32_t BLOCK_RULE = 0x2000;
constexpr int32_t BLOCK_OWN_WRAPPER_INNER = 0x100000;
constexpr int32_t BLOCK_LIST_MARKER = 0xC00000;
constexpr int32_t BLOCK_HAS_MARKER = 0x800000;
constexpr int32_t BLOCK_OWN_LAYER = 0x1000000;
constexpr int32_t BLOCK_CODE_ROOT = 320;

struct BlockBox {
  uint32_t descriptor;
  int32_t code;              // 1: the BoxDisplayCode it was built for
  int32_t flags;             // 2
  ArenaHandle element;       // 3
  int32_t x, y, width, height;  // 4-7: the border box in the parent's coordinates
  ArenaHandle flow;          // 8
  int32_t contentWidth;      // 9: -1 none
  int32_t marginTop;         // 10
  int32_t growthOffset;      // 11
  int32_t marginBottom;      // 12
  int32_t marginLeft;        // 13
  ArenaHandle boxGroup;      // 14
  ArenaHandle decoGroup;     // 15
  ArenaHandle outsets;       // 16
};

struct TableBox {
  uint32_t descriptor;
  int32_t layout[47];    // 1-47; width and height are 7 and 8, attribute words 24 and 25
  ArenaHandle outsets;   // 48
};

struct CaptionBox {
  uint32_t descriptor;
  int32_t x, y, width, height;  // 1-4
  int32_t layout[35];           // 5-39
  int32_t outlineWidth;         // 40
  int32_t outlineOffset;        // 41
  int32_t layout42[3];          // 42-44
};

struct RowGroupBox {
  uint32_t descriptor;
  int32_t role;  // 1: 0 header, 1 body, 2 footer
};

// A row's track as the row pass of its table placed it, in the table box's coordinates like its
// cells: from the first column to the last, as high as the row. A banded table's rows keep 0.
struct RowBox {
  uint32_t descriptor;
  int32_t x, y, width, height;  // 1-4
};

constexpr int32_t CELL_NO_WRAP = 1;
constexpr int32_t CELL_CLIPPED = 64;
constexpr int32_t CELL_FRAMESET = 0x1000;
struct CellBox {
  uint32_t descriptor;
  int32_t columnSpan;           // 1
  int32_t rowSpan;              // 2
  int32_t layout3[3];           // 3-5
  int32_t flags;                // 6
  int32_t layout7;              // 7
  int32_t x, y, width, height;  // 8-11
  int32_t layout12[2];          // 12-13
  ArenaHandle cellGroup;        // 14
  ArenaHandle decoGroup;        // 15
  int32_t layout16[6];          // 16-21
};

// The column record a builder passes for a column or column group.
struct ColumnRecord {
  int32_t words[5];
};
struct ColumnBox {  // kinds 19 and 20
  uint32_t descriptor;
  int32_t words[5];  // 1-5: span in 2, width (-1 automatic) in 5 without a record
  int32_t background;  // 6: the column element's background colour for its cells, 0 none
};

constexpr int32_t LINES_LAID_OUT = 1;
constexpr int32_t LINES_CLOSED = 2;
constexpr int32_t LINES_HOLD_FLOATS = 8;
struct LineContainerBox {
  uint32_t descriptor;
  int32_t flags;             // 1
  int32_t x, y;              // 2-3
  int32_t availableWidth;    // 4: -1 unbounded
  int32_t height;            // 5
  ArenaHandle lineList;      // 6
  ArenaHandle outsets;       // 7: six-word record
};

// Bits of a flow's decoration word besides the text-decoration bits (8 blink).
constexpr uint32_t FLOW_DECORATION_BLINK = 8;
constexpr uint32_t FLOW_DECORATION_MARKED = 32;  // set over a subtree by Sty_MarkSubtree
struct FlowBox {
  uint32_t descriptor;
  ArenaHandle element;          // 1
  ArenaHandle textGroup;        // 2
  uint32_t decoration;          // 3: the element's text-decoration bits, written with its text groups
  int32_t layout4[2];           // 4-5
  ArenaHandle inlineDecoGroup;  // 6
  ArenaHandle inlineBox;        // 7: the box that stands for the element in its line
  ArenaHandle layer;            // 8: the inline layer this flow or an ancestor owns
};

struct TextHolderBox {  // kinds 23 and 24
  uint32_t descriptor;
  ArenaHandle flow;  // 1
  int32_t word2;     // 2: kind 23 the text node, kind 24 the pool start
  int32_t word3;     // 3: kind 24 the pool length
};

struct TextRunBox {  // kinds 25 and 26
  uint32_t descriptor;
  int32_t start, length;        // 1-2
  int32_t x, y, width, height;  // 3-6
  int32_t sourceStart;          // 7 (kind 26)
  int32_t sourceLength;         // 8 (kind 26)
};

struct FloatAnchorBox {
  uint32_t descriptor;
  int32_t flags;        // 1: 1 placed
  ArenaHandle wrapper;  // 2
  int32_t side;         // 3: 2 left, 3 right
  int32_t layout[4];    // 4-7
};

struct PositionedAnchorBox {
  uint32_t descriptor;
  ArenaHandle wrapper;   // 1
  ArenaHandle layerRef;  // 2: 0 for fixed positioning
  int32_t layout[4];     // 3-6
};

struct LayerRefBox {
  uint32_t descriptor;
  ArenaHandle layer;  // 1
};

struct LineBreakBox {
  uint32_t descriptor;
  ArenaHandle flow;  // 1
  uint16_t clear;    // 2: keyword code, 98 none
  uint16_t reserved;
};

struct InlineMarkBox {  // kinds 35 and 36
  uint32_t descriptor;
  ArenaHandle flow;             // 1
  int32_t x, y, width, height;  // 2-5
  int32_t word6;                // 6: kind 35 the end mark, kind 36 the last fragment's start
  int32_t endX;                 // 7: kind 35
};

struct InlineTailBox {
  uint32_t descriptor;
  ArenaHandle endMark;  // 1
};

struct InlineSpanBox {
  uint32_t descriptor;
  ArenaHandle flow;       // 1
  ArenaHandle reference;  // 2
  int32_t y, height;      // 3-4
};

struct InlineBlockAnchorBox {
  uint32_t descriptor;
  ArenaHandle outerFlow;  // 1
  int32_t layout[8];      // 2-9
  ArenaHandle wrapper;    // 10
  int32_t layout11[2];    // 11-12
};

struct ListMarkerBox {
  uint32_t descriptor;
  ArenaHandle flow;             // 1
  int32_t x, y, width, height;  // 2-5
  uint16_t type;                // 6: list-style-type keyword code, 42 disc
  uint16_t flags;               //    1 inside marker
  int32_t ordinal;              // 7
  ArenaHandle imageItem;        // 8
  int32_t layout9;              // 9
};

// The line-layout record a line is made from: its first word is not kept.
struct LineRecord {
  int32_t words[7];
};
struct LineBox {
  uint32_t descriptor;
  int32_t x, y, width, height;  // 1-4
  int32_t layout5, layout6;     // 5-6
};

constexpr int32_t SCROLL_OF_MARQUEE_ELEMENT = 4;
constexpr int32_t SCROLL_RUNNING = 8;
constexpr int32_t SCROLL_VERTICAL_BAR = 16;
constexpr int32_t SCROLL_HORIZONTAL_BAR = 32;
struct ScrollBox {  // kinds 45 and 46
  uint32_t descriptor;
  uint16_t flags;          // 1
  uint16_t reserved;
  ArenaHandle parent;      // 2: parent scroll box
  ArenaHandle next;        // 3
  ArenaHandle previous;    // 4: itself when alone; the first child names the last
  ArenaHandle firstChild;  // 5
  int32_t scrollX, scrollY;                  // 6-7
  int32_t contentWidth, contentHeight;       // 8-9
  int32_t viewX, viewY, viewWidth, viewHeight;  // 10-13
  int32_t marquee;         // 14: the frame's marquee record of the element
  int32_t state[7];        // 15-21: marquee and scroll state; 20 and 21 a marquee's reach left, top
  // 22-29: the scroll and marquee writer's (format_writers.h).
  int32_t overflowX, overflowY;  // 22-23: keywords, visible kept as auto
  int32_t marqueeStyle;          // 24: keyword, scroll (126) by default
  int32_t marqueeDirection;      // 25: keyword, 0 unset
  int32_t marqueePlayCount;      // 26: -1 infinite
  int32_t marqueeSpeed;          // 27: keyword, normal (99) by default
  int32_t marqueeValue;          // 28: the internal marquee property's keyword
  int32_t preferredWidth;        // 29: measured by Tbl_MeasureMarquee
  int32_t state30[2];            // 30-31
};

// Outset records: how far painted content reaches beyond a box's rectangle.
struct OutsetRecord {
  uint32_t descriptor;  // unused, keeps records of the tree alike
  int32_t right, left, bottom, top;
};
struct LineOutsetRecord {
  uint32_t descriptor;
  int32_t right, left, bottom, top;
  int32_t inkAbove, inkBelow;
};

// Field n of every kind sits at byte 4 * n of the payload.
static_assert(offsetof(BlockBox, outsets) == 16 * 4 && offsetof(BlockBox, boxGroup) == 14 * 4);
static_assert(offsetof(FlowBox, textGroup) == 2 * 4 && offsetof(FlowBox, inlineDecoGroup) == 6 * 4 &&
              offsetof(FlowBox, layer) == 8 * 4);
static_assert(offsetof(CellBox, cellGroup) == 14 * 4 && offsetof(CellBox, decoGroup) == 15 * 4 &&
              sizeof(CellBox) == 22 * 4);
static_assert(offsetof(TableBox, outsets) == 48 * 4);
static_assert(offsetof(CaptionBox, outlineWidth) == 40 * 4 && sizeof(CaptionBox) == 45 * 4);
static_assert(offsetof(PositionedLayerBox, state) == 7 * 4 && sizeof(PositionedLayerBox) == 29 * 4);
static_assert(offsetof(ScrollBox, firstChild) == 5 * 4 && offsetof(ScrollBox, marquee) == 14 * 4 &&
              offsetof(ScrollBox, overflowX) == 22 * 4 && sizeof(ScrollBox) == 32 * 4);
static_assert(offsetof(ElementNodeBox, computed) == 5 * 4 && offsetof(WrapperBox, anchor) == 9 * 4);
static_assert(offsetof(InlineBlockAnchorBox, wrapper) == 10 * 4 && offsetof(ListMarkerBox, imageItem) == 8 * 4);
static_assert(sizeof(PositionedLayerBox) <= TREE_MAX_PAYLOAD);

// The payload of a box (unpinned; valid until the next allocation in the tree), nullptr for 0.
RenderBox* Box_Resolve(LayoutContext* context, ArenaHandle box);
template <typename T>
inline T* Box_As(LayoutContext* context, ArenaHandle box) {
  return reinterpret_cast<T*>(Box_Resolve(context, box));
}
// Field n (1-based) of a box, and its writer. 0 for box 0.
int32_t Box_GetField(LayoutContext* context, ArenaHandle box, int32_t n);
void Box_SetField(LayoutContext* context, ArenaHandle box, int32_t n, int32_t value);

// Kind readers. Box 0 reads as kind BOX_ROOT, variant 0, never as a match of a test.
uint32_t Box_GetKind(LayoutContext* context, ArenaHandle box);
uint32_t Box_GetKindVariant(LayoutContext* context, ArenaHandle box);
int32_t Box_IsKind(LayoutContext* context, ArenaHandle box, uint32_t kind);
int32_t Box_IsAnonymous(LayoutContext* context, ArenaHandle box);
int32_t Box_IsTextHolder(LayoutContext* context, ArenaHandle box);
// The kind of the box the node's first field names (an element node's principal box).
uint32_t Box_GetBoundBoxKind(LayoutContext* context, ArenaHandle node);
int32_t Box_GetFormatKind(LayoutContext* context, ArenaHandle node);

// Constructors: a detached box with the kind's defaults, or 0 when memory runs out (nothing else
// changes). The anonymous argument is 0 or BOX_ANONYMOUS.
ArenaHandle Box_NewRoot(LayoutContext* context);
ArenaHandle Box_NewElementNode(LayoutContext* context, ArenaHandle specified, ArenaHandle computed);
ArenaHandle Box_NewGeneratedNode(LayoutContext* context, ArenaHandle specified, ArenaHandle computed, int32_t pseudo);
ArenaHandle Box_NewTextNode(LayoutContext* context);
ArenaHandle Box_NewPositionedLayer(LayoutContext* context, int32_t mode, int32_t zIndex, int32_t opacity,
                                   ArenaHandle element);
ArenaHandle Box_NewFloatLayer(LayoutContext* context, int32_t mode, int32_t zIndex, int32_t opacity, ArenaHandle element);
ArenaHandle Box_NewBlockLayer(LayoutContext* context, int32_t mode, int32_t zIndex, int32_t opacity, ArenaHandle element,
                              ArenaHandle block);
ArenaHandle Box_NewInlineLayer(LayoutContext* context, int32_t mode, int32_t zIndex, int32_t opacity,
                               ArenaHandle element, ArenaHandle lineParent, ArenaHandle flow);
ArenaHandle Box_NewFrameset(LayoutContext* context, ArenaHandle item);
ArenaHandle Box_NewFrame(LayoutContext* context, ArenaHandle item);
ArenaHandle Box_NewEmbeddedFrame(LayoutContext* context, ArenaHandle flow, ArenaHandle item);
ArenaHandle Box_NewWrapper(LayoutContext* context, ArenaHandle bandList, uint32_t anonymous, int32_t role);
ArenaHandle Box_NewBandList(LayoutContext* context);
ArenaHandle Box_NewBand(LayoutContext* context);
ArenaHandle Box_NewBlock(LayoutContext* context, int32_t code, uint32_t anonymous);
ArenaHandle Box_NewTable(LayoutContext* context, uint32_t anonymous);
ArenaHandle Box_NewCaption(LayoutContext* context);
ArenaHandle Box_NewRowGroup(LayoutContext* context, uint32_t anonymous);
ArenaHandle Box_NewRow(LayoutContext* context, uint32_t anonymous);
ArenaHandle Box_NewCell(LayoutContext* context, uint32_t anonymous);
ArenaHandle Box_NewColumn(LayoutContext* context, const ColumnRecord* record);
ArenaHandle Box_NewColumnGroup(LayoutContext* context, const ColumnRecord* record, uint32_t anonymous);
ArenaHandle Box_NewLineContainer(LayoutContext* context, ArenaHandle lineList);
ArenaHandle Box_NewFlow(LayoutContext* context);
ArenaHandle Box_NewRelativeFlow(LayoutContext* context);
ArenaHandle Box_NewTextHolder(LayoutContext* context, ArenaHandle flow);
ArenaHandle Box_NewTextHolderAlt1(LayoutContext* context, ArenaHandle flow);
ArenaHandle Box_NewTextHolderAlt2(LayoutContext* context, ArenaHandle flow);
ArenaHandle Box_NewTransformedHolder(LayoutContext* context, ArenaHandle flow, int32_t start, int32_t length);
ArenaHandle Box_NewTextRun(LayoutContext* context, int32_t start, int32_t length);
ArenaHandle Box_NewTransformedRun(LayoutContext* context, int32_t start, int32_t length, int32_t sourceStart,
                                  int32_t sourceLength);
ArenaHandle Box_NewImage(LayoutContext* context, ArenaHandle flow, ArenaHandle item);
ArenaHandle Box_NewCanvas(LayoutContext* context, ArenaHandle flow, ArenaHandle item);
ArenaHandle Box_NewFormControl(LayoutContext* context, ArenaHandle flow, ArenaHandle item);
ArenaHandle Box_NewPlugin(LayoutContext* context, ArenaHandle flow, ArenaHandle item);
ArenaHandle Box_NewFloatAnchor(LayoutContext* context, int32_t side);
ArenaHandle Box_NewPositionedAnchor(LayoutContext* context);
ArenaHandle Box_NewLayerRef(LayoutContext* context, ArenaHandle layer);
ArenaHandle Box_NewLineBreak(LayoutContext* context, ArenaHandle flow, int32_t clear);
ArenaHandle Box_NewInlineStart(LayoutContext* context, ArenaHandle flow);
ArenaHandle Box_NewInlineEnd(LayoutContext* context, ArenaHandle flow);
ArenaHandle Box_NewInlineTail(LayoutContext* context, ArenaHandle endMark);
ArenaHandle Box_NewInlineSpan(LayoutContext* context, ArenaHandle flow);
ArenaHandle Box_NewInlineBlockAnchor(LayoutContext* context);
ArenaHandle Box_NewListMarker(LayoutContext* context, ArenaHandle flow, int32_t ordinal, ArenaHandle imageItem);
ArenaHandle Box_NewLineList(LayoutContext* context);
ArenaHandle Box_NewLine(LayoutContext* context, const LineRecord* record);
ArenaHandle Box_NewMarquee(LayoutContext* context);
ArenaHandle Box_NewScroll(LayoutContext* context);

// Variants.
void Box_SetReplacedFlag(LayoutContext* context, ArenaHandle node, int32_t on);
int32_t Box_IsReplacedNode(LayoutContext* context, ArenaHandle node);
// A relative flow keeps its variant whether or not it owns a layer.
void Box_SetFlowLayered(LayoutContext* context, ArenaHandle flow, int32_t on);

// Text ranges. Outputs may be null; kinds without text give 0 and 0.
void Box_GetHolderText(LayoutContext* context, ArenaHandle holder, int32_t* start, int32_t* length);
void Box_GetHolderSourceText(LayoutContext* context, ArenaHandle holder, int32_t* start, int32_t* length);
void Box_GetRunRange(LayoutContext* context, ArenaHandle box, int32_t* start, int32_t* length);
void Box_SetRunRange(LayoutContext* context, ArenaHandle box, int32_t start, int32_t length);
void Box_GetRunSource(LayoutContext* context, ArenaHandle box, int32_t* start, int32_t* length);
void Box_SetRunSource(LayoutContext* context, ArenaHandle box, int32_t start, int32_t length);

// The scroll-box list: a second tree over the marquee and scroll boxes of the context.
void Box_LinkScrollBox(LayoutContext* context, ArenaHandle parent, ArenaHandle box);
void Box_UnlinkScrollBox(LayoutContext* context, ArenaHandle box);
// Steps a walker begun with Tree_WalkBegin(walker, 0, 1): reports box 0 (the top level) first, then
// every scroll box once, parents first; 0 while a box was reported in *out, 1 at the end.
int32_t Box_NextScrollBox(LayoutContext* context, TreeWalker* walker, ArenaHandle* out);

// Style-group readers: the group a box's field names, or the configuration's default group of that
// kind when the field is 0. The get forms are valid until the next allocation; the lock forms pin
// the group's page until the matching unlock.
const StyleGroup* Box_GetBlockStyle(LayoutContext* context, ArenaHandle box);
const StyleGroup* Box_GetDecoStyle(LayoutContext* context, ArenaHandle box);
const StyleGroup* Box_GetTextStyle(LayoutContext* context, ArenaHandle box);
const StyleGroup* Box_GetInlineDecoStyle(LayoutContext* context, ArenaHandle box);
const StyleGroup* Box_GetTableStyle(LayoutContext* context, ArenaHandle box);
const StyleGroup* Box_GetCellDecoStyle(LayoutContext* context, ArenaHandle box);
const StyleGroup* Box_LockBlockStyle(LayoutContext* context, ArenaHandle box);
const StyleGroup* Box_LockDecoStyle(LayoutContext* context, ArenaHandle box);
const StyleGroup* Box_LockTextStyle(LayoutContext* context, ArenaHandle box);
const StyleGroup* Box_LockInlineDecoStyle(LayoutContext* context, ArenaHandle box);
const StyleGroup* Box_LockTableStyle(LayoutContext* context, ArenaHandle box);
const StyleGroup* Box_LockCellDecoStyle(LayoutContext* context, ArenaHandle box);
void Box_UnlockBlockStyle(LayoutContext* context, ArenaHandle box);
void Box_UnlockDecoStyle(LayoutContext* context, ArenaHandle box);
void Box_UnlockStyle(LayoutContext* context, ArenaHandle box);
void Box_UnlockStyleEx(LayoutContext* context, ArenaHandle box);
