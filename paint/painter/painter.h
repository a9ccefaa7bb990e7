// The painter: turns one frame's laid-out render box tree into drawing calls.
//
// Paint_InvalidateRect redraws a rectangle of a document (or hands it to the host when the window
// paints itself); Paint_PaintRect is the pass over one rectangle: the view background, then the
// root layer. A layer paints in stacking order: its negative-order children, the decoration walk of
// blocks outside plain blocks, the decoration walk inside them, the float layers that paint before
// the content, the content, the float layers of inline-block wrappers, the focus ring, and last its
// children of order 0 and above. Every painter of the pass receives the layer's PaintState.
//
// Drawing goes only through the frame drawing calls (graphics/frame_view.h); the painter makes no
// platform call. The document text and the layout's text pool are pinned from the start to the end
// of each layer, and the only allocation of a pass is one clip-stack entry per clipping box that
// narrows the clip. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "graphics/rect.h"
#include "paint/painter/selection.h"

struct FocusRecord;
struct FrameRecord;
struct LayoutContext;
struct StyleGroup;

// Pass flags.
constexpr uint32_t PAINT_DECO_OUTER = 0x001;   // decorations of blocks outside a plain block
constexpr uint32_t PAINT_DECO_INNER = 0x002;   // decorations of blocks inside a plain block
constexpr uint32_t PAINT_CONTENT = 0x004;      // lines, cells, outlines, clip regions
constexpr uint32_t PAINT_SEL_STALE = 0x008;    // recompute the selection flags at the next run
constexpr uint32_t PAINT_SEL_STARTS = 0x010;
constexpr uint32_t PAINT_SEL_ENDS = 0x020;
constexpr uint32_t PAINT_IN_SEL = 0x040;
constexpr uint32_t PAINT_PAST_SEL = 0x080;
constexpr uint32_t PAINT_OUTLINE_MODE = 0x100;
constexpr uint32_t PAINT_CLIP_SET = 0x200;        // the frame clip is restored from savedClip
constexpr uint32_t PAINT_NOTHING_VISIBLE = 0x400;  // the layer clip is empty

constexpr int32_t PAINT_OPAQUE = 1000;  // per mille

// A selection position {node, phase, offset}.
using PaintSelPosition = SelPosition;

// One clip-stack entry: the clip before the push and the box that pushed it.
struct PaintClipEntry {
  PaintClipEntry* next;
  Rect previous;
  ArenaHandle box;
};

struct PaintState {
  intptr_t target;       // drawing target of every frame drawing call
  const char* docText;   // the document's text, pinned for the layer
  const char* runText;   // the layout's text pool (case-transformed runs), pinned for the layer
  int32_t charset;       // of the document text
  ArenaHandle lineBox;   // current line container
  void* lineBoxData;
  ArenaHandle blockFlow; // flow of the block that owns the line container
  ArenaHandle line;
  void* lineData;
  ArenaHandle item;      // the box being painted
  void* itemData;
  ArenaHandle flow;      // flow box carrying the item's element style
  void* flowData;
  int32_t originX, originY;          // accumulated by the content walk, view coordinates
  int32_t lineOriginX, lineOriginY;
  int32_t itemX, itemY, itemW, itemH;
  PaintClipEntry* clipStack;         // top entry; null until the first push
  int32_t overflowLeft, overflowRight, overflowTop, overflowBottom;
  uint32_t flags;                    // PAINT_*
  Rect savedClip;
  ArenaHandle selStartNode;
  int32_t selStartOffset;
  ArenaHandle selEndNode;
  int32_t selEndOffset;
  PaintSelPosition selFirst;
  PaintSelPosition selLast;
  ArenaHandle innerBlock;   // the plain block whose subtree is the inner decoration walk's
  ArenaHandle layerRoot;    // the block that roots this layer
  int32_t outlinesPending;
  ArenaHandle layerMark;    // the layer box of a kind-6 layer, else 0
  ArenaHandle itemLayerMark;
  int32_t opacity;          // per mille; PAINT_OPAQUE when no opacity group is open
  // While the lines' pass keeps them (lineEndsOn): the flows whose inline box ends on lineEndsLine,
  // sorted, gathered in one walk of the line by the first inline box painted there, so that each
  // box started on the line finds whether it ends there by a search rather than a walk to its end.
  int32_t lineEndsOn;
  ArenaHandle lineEndsLine;
  ArenaHandle* lineEnds;    // a fixed block of the engine heap, or null
  int32_t lineEndsCount;
  int32_t lineEndsRoom;
};

// Line items the painter's searches for the ends of inline boxes stepped over since the program
// started (scaling tests read it).
uint64_t Paint_LineEndSteps();

// Layer kinds 3 to 6; a float layer (kind 4 of layer type 2); the paint group of a float layer: 1
// (painted after the content) for an inline-block wrapper, else 0.
bool Paint_IsLayerKind(uint32_t kind);
bool Paint_IsFloatLayer(LayoutContext* context, ArenaHandle box);
int32_t Paint_FloatGroup(LayoutContext* context, ArenaHandle layer);

void Paint_InvalidateRect(LayoutContext* context, const Rect* rect);
void Paint_PaintRect(LayoutContext* context, intptr_t target, const Rect* rect);
void Paint_PaintViewBackground(LayoutContext* context, intptr_t target, const Rect* dirty);
void Paint_PaintLayer(LayoutContext* context, ArenaHandle layer, intptr_t target, const Rect* dirty,
                      const FocusRecord* focus);
// Fills the state for one layer; opens the opacity group and narrows the frame clip when needed.
void Paint_InitState(LayoutContext* context, ArenaHandle contentRoot, intptr_t target, int32_t rootFlag,
                     ArenaHandle layerMark, const Rect* layerClip, int32_t opacity, PaintState* state);
ArenaHandle Paint_PaintFloatLayers(LayoutContext* context, ArenaHandle first, intptr_t target, const Rect* dirty,
                                   const FocusRecord* focus, int32_t group, ArenaHandle* deferred);
void Paint_GetLayerBounds(LayoutContext* context, ArenaHandle layer, const FocusRecord* focus, Rect* out);
// 1, or 0 when the entry could not be allocated (the clip stays as it was).
int32_t Paint_PushClip(LayoutContext* context, PaintState* state, ArenaHandle box, const Rect* rect,
                       int32_t* empty);
void Paint_PopClip(LayoutContext* context, PaintState* state);
void Paint_DrawFocusRing(LayoutContext* context, intptr_t target, const Rect* dirty, const FocusRecord* focus);
// Cuts rect by the clip of a block-decoration group (replace 1: the clip edges replace the rect's).
struct BlockBox;
void Paint_ComputeClipRect(Rect* rect, const BlockBox* payload, const StyleGroup* decoration, int32_t replace);
// An outline of the width around rect grown by offset (a negative offset shrinks it), drawn as a
// border of the colour and style on every side; nothing for a width below 1 or an outer rectangle
// that collapses.
void Paint_DrawOutline(LayoutContext* context, intptr_t target, const Rect* rect, int32_t width, uint32_t colour,
                       int32_t style, int32_t offset);
// One walk over the content of a layer with the state's flags: blocks, tables, captions and cells
// with their decorations in the decoration walks; lines with their items, cell and scroll-box clips
// and outlines in the content walk.
void Paint_PaintLayerContent(LayoutContext* context, ArenaHandle contentRoot, const Rect* dirty, PaintState* state);

// The pieces of the walks (content_paint.cpp). Each takes the walker that the walk steps so that it
// can skip a box's subtree (the next step leaves the box) or move the walk on.
struct TreeWalker;
// Block paint flags and cell flags the walks read.
constexpr int32_t PAINT_BLOCK_ENTERED = 0x40;       // the walks enter the block
constexpr int32_t PAINT_BLOCK_OUTLINE = 0x80;       // the content walk draws its outline
constexpr int32_t PAINT_BLOCK_RELATIVE = 0x200;     // moved by its box-size group's relative offsets
constexpr int32_t PAINT_BLOCK_NO_DIRTY_TEST = 0x20000;
constexpr int32_t PAINT_CELL_CLIPS = 0x40;
constexpr int32_t PAINT_CELL_IN_ROW = 0x80;         // clear: leaving the cell ends its row group's walk
constexpr int32_t PAINT_CELL_NO_BORDER = 0x20 | 0x100;
constexpr int32_t PAINT_LINES_STALE_AFTER = 0x10;   // line container flag: selection flags stale after it
constexpr int32_t PAINT_VISIBLE = 163;

void Paint_EnterBlock(LayoutContext* context, const Rect* dirty, TreeWalker* walker, ArenaHandle block, void* payload,
                      PaintState* state);
void Paint_LeaveBlock(LayoutContext* context, TreeWalker* walker, ArenaHandle block, void* payload, PaintState* state);
void Paint_PaintBlockDecoration(LayoutContext* context, PaintState* state, ArenaHandle block, void* payload);
void Paint_PaintTableDecorations(LayoutContext* context, PaintState* state, ArenaHandle table);
void Paint_PaintCellBackground(LayoutContext* context, PaintState* state, ArenaHandle cell, void* payload);
void Paint_PaintCellBorder(LayoutContext* context, PaintState* state, ArenaHandle cell, void* payload);
void Paint_EnterCell(LayoutContext* context, PaintState* state, TreeWalker* walker, ArenaHandle cell, void* payload);
void Paint_LeaveCell(LayoutContext* context, PaintState* state, ArenaHandle cell, void* payload);
// Subtracts the offsets between the cell and its row group from the origin and moves the walk to
// the row group's leaving step.
void Paint_LeaveRowGroup(LayoutContext* context, TreeWalker* walker, ArenaHandle cell, int32_t* originX,
                         int32_t* originY);

// Lines (line_paint.cpp). The lines of a kind-6 layer; the lines of the state's line container;
// the outlines of the state's current line.
void Paint_PaintLayerLines(LayoutContext* context, ArenaHandle contentRoot, ArenaHandle extra, const Rect* dirty,
                           PaintState* state);
void Paint_PaintLines(LayoutContext* context, const Rect* dirty, PaintState* state);
void Paint_PaintLineOutlines(LayoutContext* context, const Rect* dirty, PaintState* state);

// The frame's and its window's flags words (0 without browser ops).
uint32_t Paint_FrameFlags(FrameRecord* frame);
uint32_t Paint_WindowFlags(FrameRecord* frame);
