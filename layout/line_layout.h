// Line layout: the inline content of a line container cut into line boxes.
//
// A line container (BOX_LINE_CONTAINER) holds its inline content as children in tree order: text
// holders with their runs, inline element starts and ends, atomic boxes, line breaks, float and
// positioned anchors, inline blocks and list markers. Line_LayoutBlock (layout_services.h) walks
// that content one line at a time: the builder (line_build.cpp) places each box and keeps the last
// place where the line may end, the driver (line_driver.cpp) commits the line there, splitting a
// text run when the line ends inside it, and the line-box maker (line_box.cpp) sets the line's
// height, aligns its boxes vertically and appends a BOX_LINE to the container's line list.
//
// The driver may stop after any line under a time budget and resume later from the box it names in
// the layout context's resume record; the last line of a container whose element has not ended
// stays open while the document loads. Line_ResetContainer undoes a layout: runs split at line ends
// are merged again, continuation boxes and line boxes are freed.
//
// Box payloads are resolved from their handles again after every call that may allocate in the box
// tree (run splits, continuation and line boxes), because the tree's pages move. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "layout/box_tree.h"
#include "layout/layout_services.h"

struct FontRecord;
struct LayoutContext;

// Line-break classes of characters and the states of the builder after a box or character.
enum : int32_t {
  LINE_CLASS_NONE = 0,  // the start of a line
  LINE_CLASS_SPACE = 1,
  LINE_CLASS_OTHER = 2,
  LINE_CLASS_CLOSE = 3,  // also after an inline element's end
  LINE_CLASS_OPEN = 4,   // also after an inline element's start
  LINE_CLASS_IDEOGRAPH = 5,
  LINE_CLASS_IDEO_CLOSE = 6,
  LINE_CLASS_IDEO_OPEN = 7,
  LINE_CLASS_ATOMIC = 8,  // after an atomic box, a placed float, an inside marker
};

// Where a break candidate lies relative to its box.
enum : int32_t {
  LINE_BREAK_BEFORE = 0,
  LINE_BREAK_AFTER = 1,
  LINE_BREAK_IN_TEXT = 2,  // before the character at the offset
  LINE_BREAK_AT_CHAR = 3,  // at the character at the offset, which is dropped (a space, a line feed)
};

// Line container flags.
constexpr int32_t LINE_CONTAINER_PLACED = 1;
constexpr int32_t LINE_CONTAINER_COMPLETE = LINES_CLOSED;  // the owning element has ended
constexpr int32_t LINE_CONTAINER_LAID_OUT = 4;
constexpr int32_t LINE_CONTAINER_COLLAPSED = 16;  // the last line was empty

// Holder variants.
constexpr uint32_t LINE_HOLDER_UNBREAKABLE = 1;
constexpr uint32_t LINE_HOLDER_SOFT_HYPHEN = 2;

// Keyword codes read here.
constexpr int32_t LINE_KW_NONE = 98;
constexpr int32_t LINE_KW_BOTH = 21;
constexpr int32_t LINE_KW_LEFT = 75;
constexpr int32_t LINE_KW_RIGHT = 120;
constexpr int32_t LINE_KW_CENTER = 25;
constexpr int32_t LINE_KW_CENTER_ATTR = 186;
constexpr int32_t LINE_KW_LEFT_ATTR = 188;
constexpr int32_t LINE_KW_RIGHT_ATTR = 189;
constexpr int32_t LINE_KW_NORMAL = 99;
constexpr int32_t LINE_KW_NOWRAP = 101;
constexpr int32_t LINE_KW_PRE = 110;
constexpr int32_t LINE_KW_BASELINE = 15;
constexpr int32_t LINE_KW_MIDDLE = 88;
constexpr int32_t LINE_KW_SUB = 138;
constexpr int32_t LINE_KW_SUPER = 139;
constexpr int32_t LINE_KW_TEXT_BOTTOM = 151;
constexpr int32_t LINE_KW_TEXT_TOP = 152;
constexpr int32_t LINE_KW_TOP = 155;
constexpr int32_t LINE_KW_BOTTOM = 22;
constexpr int32_t LINE_KW_LENGTH = 211;

// Frame settings read by line layout: zoom flags and restriction flags.
constexpr uint32_t LINE_ZOOM_SCALE = 1;
constexpr uint32_t LINE_ZOOM_FIT_WIDTH = 4;
constexpr uint32_t LINE_ZOOM_BREAK_ANYWHERE = 0x80;
constexpr uint32_t LINE_ZOOM_NO_IDEOGRAPHIC = 0x100;
constexpr uint32_t LINE_RESTRICT_CLEAR_FLOATS = 1;
constexpr uint32_t LINE_RESTRICT_MARKER_GAP = 2;
constexpr uint32_t LINE_RESTRICT_NO_NEGATIVE_INDENT = 8;
constexpr uint32_t LINE_RESTRICT_VIEW_CLAMP = 0x2000;

// A space recorded while building: its run, its offset in the run's text pool, its width.
struct LineSpace {
  ArenaHandle box;
  int32_t offset;
  int32_t width;
};

// The working record of one run of the builder, cleared by value-initialisation. The text and
// font addresses are pinned for the run by the driver; box payloads are not kept.
struct LineState {
  int32_t mode;                // 0 lay out, 1 measure intrinsic widths
  const char* documentText;    // pinned document text (kind-23 holders, kind-25 runs)
  const char* layoutText;      // pinned layout text pool (kind-24 holders, kind-26 runs)
  int32_t charset;
  ArenaHandle floatContext;    // the position wrapper that keeps the float bands
  ArenaHandle container;
  int32_t leftInset;           // free band's left, from the container's content left
  int32_t availableWidth;
  int32_t alignmentLeft;       // the left inset used for alignment (the view clamp moves it)
  int32_t breakingWidth;       // what breaks are decided against
  int32_t lineTop;
  int32_t layerX, layerY;      // container x and line y in float-context coordinates
  int32_t containerX, containerY;
  int32_t containerWidth;      // INT32_MAX when not determined
  int32_t widthUndetermined;
  int32_t strutTop;            // INT32_MAX without a strut
  int32_t strutBottom;         // INT32_MIN without a strut
  ArenaHandle currentBox;
  int32_t collapsing;
  int32_t spaceWidth;
  int32_t wordSpacing;
  int32_t letterSpacing;
  int32_t noWrap;
  int32_t preformatted;
  uint32_t font;               // font record handle
  const FontRecord* fontData;  // its address, valid for the run of the builder
  int32_t clearAfter;
  uint32_t holderFlags;
  ArenaHandle currentHolder;
  int32_t fontHeight;
  int32_t holderOffset;        // measure mode: offset reached in the current holder's text
  ArenaHandle fontElement;
  ArenaHandle breakBox;
  int32_t breakOffset;
  int32_t breakSide;
  uint32_t breakKind;
  int32_t firstLineIndent;
  int32_t committed;
  int32_t classState;
  int32_t pending;
  LineSpace lastSpace;
  LineSpace spaceAtBreak;
  const char* measureStart;    // first character not yet measured, null none
  int32_t unmeasuredCount;
  int32_t stopKind;            // -1 when no box stopped the builder
  ArenaHandle lineFirstBox;
  int32_t lineFull;
  int32_t floatPlaced;
  int32_t floatRight;
  int32_t containerLeftEdges;
  int32_t markerGap;
  int32_t wordsUnbreakable;
  int32_t ideographicRules;
  int32_t hasContent;
  int32_t hasExtent;
  int32_t breakAnywhere;
  int32_t elementEdge;
  int32_t waiting;
  int32_t maxFontHeight;
  int32_t widestPiece;
  int32_t widestLine;
  int32_t totalWidth;
  int32_t widestFloat;
  int32_t floatWidths;
  int32_t forcedBreak;
  // The builder's frame settings and the text it scans, kept for the run.
  uint32_t zoomFlags;
  uint32_t restrictions;
  const char* runText;         // the text of the run being placed
  int32_t runTextStart;        // its offset in its pool
};

// The line being committed: {unused, x, y, width, height, first box, last box}.
struct LineBuffer {
  int32_t unused;
  int32_t x, y, width, height;
  ArenaHandle firstBox, lastBox;
};
static_assert(sizeof(LineBuffer) == sizeof(LineRecord), "a line buffer is a line record");

// Continuation boxes made at the start of a line: kind 37 (the element ends on it), kind 38.
struct LineContinuations {
  int32_t tails;
  int32_t spans;
};

// Line building (line_build.cpp).
int32_t Line_BuildLine(LayoutContext* context, LineState* state);
ArenaHandle Line_NextInlineBox(LayoutContext* context, ArenaHandle box);
// Stores a placed float's position (rect in its float context's coordinates) in its wrapper,
// relative to the line container that holds its anchor, which is the wrapper's containing box.
void Line_StoreFloatPosition(LayoutContext* context, ArenaHandle container, ArenaHandle wrapper, const Rect* rect);
ArenaHandle Line_PrevInlineBox(LayoutContext* context, ArenaHandle box);
// The last run of the group that begins at the run (or the first run after it); range: the
// group's source range {start, length}, second: its range in the run's own text. 0 when no run.
ArenaHandle Line_RunGroupRange(LayoutContext* context, ArenaHandle run, int32_t range[2], int32_t second[2]);
void Line_MergeRuns(LayoutContext* context, ArenaHandle container, ArenaHandle holder);
int32_t Line_SplitRunAtBreak(LayoutContext* context, LineState* state);
void Line_DropTrailingSpace(LayoutContext* context, LineState* state, LineBuffer* line);
// The flow (element) a box of the line belongs to; kind 37 answers its end box's.
ArenaHandle Line_BoxElement(LayoutContext* context, ArenaHandle box);

// Line boxes and vertical alignment (line_box.cpp).
ArenaHandle Line_MakeLineBox(LayoutContext* context, LineBuffer* line, LineState* state, LayoutPass* request,
                             int32_t textAlign, const LineContinuations* counters, int32_t* smallestLeft,
                             int32_t* largestRight, int32_t* largestAtomicRight, int32_t* lineHeight);
// Line boxes stepped over to find where the inline boxes started on a line end, since the program
// started (scaling tests read it).
uint64_t Line_EndSearchSteps();
int32_t Line_AddContinuations(LayoutContext* context, LineBuffer* line, ArenaHandle container,
                              LineContinuations* counters);
int32_t Line_CountAlignDepth(LayoutContext* context, const LineBuffer* line, LineState* state);
// The top offset of an element's text group from its parent's (the copy's SGRP_TOP_OFFSET).
void Line_VerticalAlignOffset(LayoutContext* context, ArenaHandle element, const StyleGroup* parent, StyleGroup* copy);

// The driver (line_driver.cpp).
// The first box to place and the y to start at: after the last line box when one exists.
void Line_FindResumePoint(LayoutContext* context, ArenaHandle container, ArenaHandle* firstBox, int32_t* y);

// Extents recomputed for outline changes (line_extents.cpp), without moving anything. Each query
// sets *needsRelayout and stops when it meets a box placed as a whole (float, positioned element,
// inline block, block) whose element inherits its outline width or offset.
int32_t Line_HasInheritedOutline(LayoutContext* context, ArenaHandle node);
// The element of a float, positioned or inline-block placeholder; 0 for other kinds.
ArenaHandle Line_PlaceholderElement(LayoutContext* context, ArenaHandle box, uint32_t kind);
// One line's extents from its boxes: smallest left, largest right, ink above and below the line.
void Line_RecomputeLineExtents(LayoutContext* context, ArenaHandle lineBox, int32_t* smallestLeft, int32_t* largestRight,
                               int32_t* inkAbove, int32_t* inkBelow, int32_t* needsRelayout);
// A container's overflow record from its lines, propagated up: 1, or 0 when memory runs out.
int32_t Line_RecomputeContainerExtents(LayoutContext* context, ArenaHandle container, int32_t* needsRelayout);
// The containers a flow's inline content spans, recomputed (1, 0 on failure), or only looked at.
int32_t Line_UpdateFlowExtents(LayoutContext* context, ArenaHandle flow, int32_t* needsRelayout);
int32_t Line_FlowNeedsRelayout(LayoutContext* context, ArenaHandle flow, int32_t* needsRelayout);
