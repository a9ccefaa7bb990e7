// Text and inline decoration groups by box type: the line metrics, spacing, white space and
// decorations of the boxes that hold an element's inline content.
//
// The text group of a text-holding box (a flow, kind 22) carries the line height, the font record
// with its ascent and descent and the top of the line-height box from the baseline; its inline
// decoration group the decoration colours, background and visibility. The flow keeps the element's
// text colour (field 4), underline colour (field 5, 0 none) and text-decoration bits (field 3: 1
// underline, 2 overline, 4 line-through, 8 blink, and internal bits above). Decorations of an
// enclosing element's text box are inherited under a mask that the box's formatting kind decides.
//
// Bfmt_ComputeTextGroups, Bfmt_ComputeInlineGroups and Bfmt_ComputeListMarkerGroups (the marker's
// groups through Bfmt_ComputeMarkerGroups) are declared in layout_services.h, with the replaced
// elements' style steps, which go through the wrappers by replaced kind below. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

struct FontRecord;
struct LayoutContext;
struct StyleGroup;
struct StyleReader;

// Flow fields written with the text groups.
constexpr int32_t FLOW_FIELD_COLOR = 4;
constexpr int32_t FLOW_FIELD_UNDERLINE_COLOR = 5;

// The line height of an element's text: the style's pixels, or its ratio (the store's default
// ratio without one) over the font's cell height (its size when unknown).
int32_t Bfmt_LineHeightOf(const StyleReader* r, const FontRecord* font);
// The line-time spacing of an inline element's box: margins and paddings into its text group (a
// percentage counts 0). Under the horizontal restriction negative left and right margins become 0,
// under the vertical one the top and bottom paddings do. 1.
int32_t Bfmt_ComputeInlineSpacing(LayoutContext* context, ArenaHandle node);
// The same with percentages of the nearest block's content width, the relative offsets of a
// relatively positioned element and its vertical-align placement against the enclosing text. 1.
int32_t Bfmt_ComputeInlineSpacingPercent(LayoutContext* context, ArenaHandle node);
// Ancestors the inline spacing stepped over to find the block whose width its percentages count
// against, and containing blocks it looked for, since the program started (scaling tests read it).
uint64_t Bfmt_InlineSpacingClimbs();
// The groups of a list item's marker box: its type, inside flag, image item and flags, and line
// metrics that hold both the marker and the item's font, placed by vertical-align against the
// item's text. 1.
int32_t Bfmt_ComputeMarkerGroups(LayoutContext* context, ArenaHandle node, ArenaHandle marker);
// The width a box of the containing block has on its line: the block's content range between the
// floats at the y of the box's parent (for replaced content plus the box's own offset, negative
// counting 0 and 0x80000000 the parent's bottom), or under the positioned-width restriction the
// block's whole content box. Never negative.
int32_t Bfmt_AvailableWidth(LayoutContext* context, ArenaHandle containing, ArenaHandle box);
// The margins (percentages of the containing width) and paddings of an inline block, a float or
// replaced content of formatting kind `kind` into its text group copy. Inline blocks and the
// replaced kinds placed like them solve auto horizontal margins in the room of their line under
// their block's text-align; every kind takes the frame's side limits.
void Bfmt_ComputeBlockTextSpacing(LayoutContext* context, const StyleReader* r, StyleGroup* text,
                                  int32_t containingWidth, int32_t ownWidth, int32_t kind, ArenaHandle box);
// The same with a containing width of at least 0; under the frame's squeeze flag negative horizontal
// margins become 0, and a box wider than its room (the containing width, else the enclosing cell's
// width, else the view's layout width) has its borders, paddings and margins squeezed and *width
// set to what is left; a plug-in (kind 30) scales *height by the same ratio. 1.
int32_t Bfmt_FitInlineBlockSides(LayoutContext* context, const StyleReader* r, StyleGroup* text,
                                 int32_t containingWidth, int32_t* width, int32_t* height, int32_t kind,
                                 ArenaHandle box);
// Stores the element's clear keyword (98 none) in its principal box's clear field.
void Bfmt_SetClear(LayoutContext* context, ArenaHandle node);
// The default size of replaced content of a box kind (embedded objects and canvases 300 x 150,
// plug-ins 192 x 192), zoom-scaled: 1, or 0 for a kind without one.
int32_t Bfmt_ReplacedDefaultSize(LayoutContext* context, uint32_t kind, int32_t* width, int32_t* height);
// The line-time text group of a replaced box of the element: its used size (the CSS sizes and
// limits without percentages over its intrinsic size: an image's natural size with its proportions
// once known, else its placeholder's; a control's own size; else the default of its kind; an
// image's size limits after), its margins, borders and paddings, and a line height and ascent of
// the height plus the vertical edges; the box's size fields are set. 1.
int32_t Bfmt_ComputeReplacedLineBox(LayoutContext* context, ArenaHandle node, ArenaHandle box);
// The line metrics of an atomic box's text group: its replaced width and height, a line height of
// its outer height, the descent below its baseline and the ascent above it; a baseline-aligned box
// has its line-height box's top that far above the baseline.
void Bfmt_SetAtomicLineMetrics(StyleGroup* text, int32_t width, int32_t height, int32_t outerHeight,
                               int32_t descent);
// The edge and size fields of an atomic box from its element's text group: the left and top edge
// sums, the content size (the replaced width and height) and the margin-box size.
void Box_SetAtomicEdges(LayoutContext* context, ArenaHandle box);
// The same at layout time: percentages of the containing block (an image's containing block, a
// positioned element's the one its kind gives), the sides fitted into the room of the box's line
// (Bfmt_FitInlineBlockSides; an image's through Bfmt_ComputeBlockTextSpacing, squeezed into its
// line and the frame's width keeping its aspect ratio), relative offsets, and the vertical-align
// placement against the enclosing text. An embedded frame whose content has not loaded yet sets
// *waiting (when given): its line waits for it. 1.
int32_t Bfmt_ComputeReplacedBox(LayoutContext* context, ArenaHandle node, ArenaHandle box, int32_t* waiting = nullptr);
// The style-time groups of a replaced element's flow (as an inline element's), an image box's
// size-from-style flags (IMGBOX_MIN_WIDTH when a width is given, IMGBOX_MIN_HEIGHT for a height,
// and IMGBOX_SIZE_FROM_STYLE with both) and its line-time size. `kind` is the box kind the
// element's wrapper stands for; an element shown by a box of another kind takes its box's. 1, 0
// when memory ran out.
int32_t Bfmt_ComputeReplacedGroups(LayoutContext* context, ArenaHandle node, uint32_t kind);
// The wrappers by replaced box kind (27 image, 29 form control, 9 embedded frame, 30 plug-in,
// 28 canvas): style time (the element's groups), line time and layout time (its replaced box).
int32_t Bfmt_ComputeKind27Groups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeKind27LineBox(LayoutContext* context, ArenaHandle node, ArenaHandle box);
int32_t Bfmt_ComputeKind27Box(LayoutContext* context, ArenaHandle node, ArenaHandle box);
int32_t Bfmt_ComputeKind29Groups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeKind29LineBox(LayoutContext* context, ArenaHandle node, ArenaHandle box);
int32_t Bfmt_ComputeKind29Box(LayoutContext* context, ArenaHandle node, ArenaHandle box);
int32_t Bfmt_ComputeKind9Groups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeKind9LineBox(LayoutContext* context, ArenaHandle node, ArenaHandle box);
int32_t Bfmt_ComputeKind9Box(LayoutContext* context, ArenaHandle node, ArenaHandle box, int32_t* waiting);
int32_t Bfmt_ComputeKind30Groups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeKind30LineBox(LayoutContext* context, ArenaHandle node, ArenaHandle box);
int32_t Bfmt_ComputeKind30Box(LayoutContext* context, ArenaHandle node, ArenaHandle box);
int32_t Bfmt_ComputeKind28Groups(LayoutContext* context, ArenaHandle node);
int32_t Bfmt_ComputeKind28LineBox(LayoutContext* context, ArenaHandle node, ArenaHandle box);
int32_t Bfmt_ComputeKind28Box(LayoutContext* context, ArenaHandle node, ArenaHandle box);
// The style-time text group of the box an inline scroll or marquee box (formatting kinds 44 and 48)
// stands in its line by (the outer flow of its inline block): its vertical-align (a percentage of
// the line height), font and white space, no descent, black without an underline colour and the
// decorations of its content. 1; nothing for other kinds.
int32_t Bfmt_ComputeScrollTextGroup(LayoutContext* context, ArenaHandle node);
// The same text group, without the colours, of the box a plain inline block or an inline table
// (formatting kinds 5 and 16) stands in its line by. 1; nothing for other kinds.
int32_t Bfmt_ComputeInlineBlockTextGroup(LayoutContext* context, ArenaHandle node);
// The line-time placement of the box an inline scroll or marquee box, a plain inline block or an
// inline table stands in its line by, once line building has given its text group the inline
// block's margin box (its replaced size, a line height and ascent of the margin box's height less
// the descent below its baseline): the vertical-align placement against the enclosing text. 1.
int32_t Bfmt_ComputeScrollLineBox(LayoutContext* context, ArenaHandle node);
// The line-time (layoutTime 0) or layout-time wrapper of the replaced box's kind, an embedded
// frame's layout-time one with the line's waiting flag; 1 for a box that is not replaced content.
int32_t Bfmt_ComputeReplacedBoxByKind(LayoutContext* context, ArenaHandle node, ArenaHandle box, int32_t layoutTime,
                                      int32_t* waiting);
