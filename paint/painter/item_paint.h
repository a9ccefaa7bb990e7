// Painting of the items of a line: the dispatch by box kind, text runs with their decorations,
// highlight, blinking and selected segments, replaced content (images, canvases, form controls,
// sub-frames, embedded objects) with background, border and focus outline, the pieces of inline
// boxes across lines, and list markers.
//
// Paint_PaintLines hands every item of a visible line to Paint_PaintItem, which decides whether the
// item belongs to the layer being painted, puts the item's rectangle, payload and flow box into the
// PaintState, keeps the selection flags current and calls the painter of the item's kind. Every
// painter below reads the item, its flow box and the item rectangle from the state. In
// PAINT_OUTLINE_MODE the same painters draw only outlines (text runs are not handed over then).
//
// Items and flow boxes are boxes of the layout's tree; nothing here allocates in it, so their
// payloads stay where they are for the pass. The style groups a painter reads are locked while it
// reads them. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "graphics/rect.h"

struct LayoutContext;
struct PaintState;
struct StyleGroup;
struct FontRecord;

// Flow flags (the flow box's decoration word) the painters read.
constexpr uint32_t PAINT_FLOW_BLINK = 0x08;
constexpr uint32_t PAINT_FLOW_HIGHLIGHT = 0x10;  // the focus highlight
constexpr uint32_t PAINT_FLOW_NO_BLINK = 0x20;   // not blinking even with PAINT_FLOW_BLINK
constexpr uint32_t PAINT_FLOW_FOCUSED = 0x40;

// Text drawing flags handed to the host with a run's text.
constexpr intptr_t PAINT_TEXT_RTL = 0x1;
constexpr intptr_t PAINT_TEXT_EMBED = 0x2;
constexpr intptr_t PAINT_TEXT_OVERRIDE = 0x4;

// Colours of highlighted and selected text.
constexpr uint32_t PAINT_HIGHLIGHT_BACKGROUND = 0xFF0000FFu;
constexpr uint32_t PAINT_HIGHLIGHT_TEXT = 0xFFFFFFFFu;
constexpr uint32_t PAINT_SELECTION_BACKGROUND = 0xFF800000u;
constexpr uint32_t PAINT_SELECTION_TEXT = 0xFFFFFFFFu;

// The recorded end of an opening piece that was never set.
constexpr int32_t PAINT_INLINE_END_UNSET = static_cast<int32_t>(0x80000000u);

// The answer of a marker image that cannot be drawn yet.
constexpr int32_t PAINT_IMAGE_NOT_AVAILABLE = -5;

// The dispatch: one item of the current line (state->lineOriginX/Y are the line's origin).
void Paint_PaintItem(LayoutContext* context, PaintState* state, ArenaHandle item, const Rect* dirty);

// A text run: the item's text of length bytes (nothing for a length of 0 or less).
// The fonts of a text group (or the document default): the host font to draw with and the record
// to measure with.
void Paint_TextFonts(LayoutContext* context, const StyleGroup* text, intptr_t* hostFont, const FontRecord** record);
void Paint_PaintText(LayoutContext* context, PaintState* state, const char* text, int32_t length);
// The run's text in up to three segments, the selected one on the selection colours.
void Paint_DrawTextSelected(LayoutContext* context, PaintState* state, const char* text, int32_t length,
                            uint32_t colour);

// The selection window of a pass (called by Paint_InitState), and the selection flags put right
// at a text run after items were skipped.
void Paint_InitSelection(LayoutContext* context, ArenaHandle contentRoot, PaintState* state);
void Paint_UpdateSelectionFlags(LayoutContext* context, ArenaHandle run, PaintState* state);

// Replaced content. The image and canvas painters take the dirty rectangle.
void Paint_PaintImage(LayoutContext* context, PaintState* state, const Rect* dirty);
void Paint_PaintCanvas(LayoutContext* context, PaintState* state, const Rect* dirty);
void Paint_PaintFormControl(LayoutContext* context, PaintState* state);
void Paint_PaintSubframe(LayoutContext* context, PaintState* state);
void Paint_PaintEmbed(LayoutContext* context, PaintState* state);
// The focus outline of a replaced item of a focused element around rect.
void Paint_DrawItemFocus(LayoutContext* context, PaintState* state, const Rect* rect);

// Inline boxes: the opening piece, the closing and continued pieces, and the decoration of one
// piece (or of one stretch of a piece between its children).
void Paint_PaintInlineBox(LayoutContext* context, PaintState* state);
void Paint_PaintInlinePiece(LayoutContext* context, PaintState* state);
void Paint_PaintInlineSegments(LayoutContext* context, PaintState* state, const Rect* outer, const Rect* inner,
                               ArenaHandle firstChild, int32_t firstPiece);
void Paint_PaintInlineDecoration(LayoutContext* context, PaintState* state, const Rect* outer, const Rect* inner,
                                 int32_t firstPiece);

// 1 when blinking text of a flow with these flags is in its off phase (the frame and its window may
// keep it shown).
int32_t Paint_BlinkedOff(LayoutContext* context, uint32_t flowFlags);

// A list marker's bullet shape or counter text.
void Paint_PaintListMarker(LayoutContext* context, PaintState* state);
