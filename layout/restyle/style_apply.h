// Applying a changed declared style to an element's boxes: the change level decides whether the
// element is only restyled, repainted over its old and new rectangles, moved, laid out again or
// rebuilt; every node of the subtree has its style groups resolved again by its formatting kind.
//
// This sits in layout because it calls the box tree; what it needs of the frame's view, painting
// and document store (rectangles, scroll bars, child frames, blink and marquee records) it asks
// through RestyleViewOps, which the browser installs. Engine thread only.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "layout/layout_context.h"

struct FrameRecord;

// What a restyle asks of the frame around the layout. Any slot may be null (it then does nothing,
// or answers 0); the names say which service each stands for.
struct RestyleViewOps {
  int32_t (*getBoxRect)(FrameRecord* frame, ArenaHandle node, Rect* out);  // the element's rectangle in the view
  void (*getClientRect)(FrameRecord* frame, Rect* out);                     // the view's client area
  void (*beginPaint)(FrameRecord* frame, const Rect* rect);                 // opens painting over a rectangle
  void (*endPaint)(FrameRecord* frame);                                     // closes the painting bracket
  void (*invalidate)(FrameRecord* frame, const Rect* rect);                 // repaints; null rectangle: the view
  void (*updateVScrollbar)(FrameRecord* frame, int32_t force);
  void (*updateHScrollbar)(FrameRecord* frame, int32_t force);
  void (*updateChildFrames)(FrameRecord* frame);
  void (*clampScrollPos)(FrameRecord* frame);        // sets the current scroll position again
  void (*runDeferredRelayout)(FrameRecord* frame);
  void (*resetDocument)(FrameRecord* frame);         // hides host windows whose boxes left the view
  void (*revealPendingTarget)(FrameRecord* frame);
  void (*updateBlinkRects)(FrameRecord* frame);
  void (*resetAllMarquees)(FrameRecord* frame);
  void (*restartBlinking)(FrameRecord* frame, const Rect* rect);
  void (*releaseBlinkRecord)(FrameRecord* frame, ArenaHandle node);
  void (*updateMarquee)(FrameRecord* frame, ArenaHandle node);
  int32_t (*zoomFactor)(FrameRecord* frame);         // 256ths; 0 or no slot: 256
  // 1 when the document observer takes a rebuild itself.
  int32_t (*observerTakesRebuild)(FrameRecord* frame, ArenaHandle node);
  // Form controls: the host control's colour, background colour and font (1 when the element has
  // a form control record with a host control), and an update sent to the host control (request
  // STYLE_CONTROL_COLORS with the colours, STYLE_CONTROL_FONT with the font; the frame keeps what
  // it sent in the host record on success): 1, or 0 when the host control refused it.
  int32_t (*controlStyle)(FrameRecord* frame, ArenaHandle node, uint32_t* color, uint32_t* background, uint32_t* font);
  int32_t (*updateControl)(FrameRecord* frame, ArenaHandle node, int32_t request, uint32_t first, uint32_t second);
};
constexpr int32_t STYLE_CONTROL_COLORS = 14;
constexpr int32_t STYLE_CONTROL_FONT = 15;
// Installs the browser's ops (null: none).
void Sty_SetRestyleViewOps(const RestyleViewOps* ops);

// Results of Sty_ApplyElementStyle.
enum : int32_t {
  STYLE_APPLY_FAILED = 0,         // a step failed (out of memory); the new style is installed
  STYLE_APPLY_DONE = 1,           // the change was handled, also when it asked for nothing
  STYLE_APPLY_RESTYLED_ONLY = 2,  // a change of the cursor alone: the subtree was restyled, nothing more
};

// Installs a new declared style on the element node and does what its change level asks.
// paintNow closes the painting bracket at once; *levelOut (optional) gets the change level as the
// steps raised it.
int32_t Sty_ApplyElementStyle(LayoutContext* context, ArenaHandle node, ArenaHandle* declared, int32_t paintNow,
                              int32_t* levelOut = nullptr);
// Repaints the whole view of the context's frame (through RestyleViewOps::invalidate).
void Sty_InvalidateView(LayoutContext* context);
// The level and change bits of the new style against the node's, and its assignment: 1, or 0 when
// the assignment failed. *level and *bits are filled; *rect (optional) gets the old rectangle when
// the level asks for one (else it is emptied).
int32_t Sty_InstallBoxStyle(LayoutContext* context, ArenaHandle node, ArenaHandle* declared, int32_t* level,
                            uint32_t* bits, Rect* rect);
// Restyles every element node of the subtree in document order: 1, or 0 when a node failed.
// *blinkAdded is set when a node's flow decoration word gained blinking.
int32_t Sty_RestyleSubtree(LayoutContext* context, ArenaHandle node, int32_t* blinkAdded);
// Resolves one node's style groups by its formatting kind: 1, or 0 on failure.
int32_t Sty_RestyleNode(LayoutContext* context, ArenaHandle node);
// The decoration word of the element's principal flow (the principal box when it is a flow, else
// the flow of the principal block) after setting (set 1) or clearing (set 0) the bits in it; bits 0
// only reads it. 0 when the node is no element node or has neither.
uint32_t Sty_SetNodeFlagBits(LayoutContext* context, ArenaHandle node, uint32_t bits, int32_t set);
// Sets or clears FLOW_DECORATION_MARKED in the word of every element node of the subtree.
void Sty_MarkSubtree(LayoutContext* context, ArenaHandle node, int32_t set);
// After a change of text transformation: the lines that hold the element's text children are
// forgotten, so that line layout builds their runs again from the new transformation.
void Sty_RebuildTextRuns(LayoutContext* context, ArenaHandle node);
// The default restyle of a form control: the style resolved, and the host control told of a new
// colour, background colour or font. 1, or 0 on failure.
int32_t Sty_RestyleFormControl(LayoutContext* context, ArenaHandle node);
// The element node that owns the flow of the node's principal box (the nearest ancestor node,
// itself included, whose principal box is a block or a flow).
ArenaHandle Sty_GetFlowOwner(LayoutContext* context, ArenaHandle node);
