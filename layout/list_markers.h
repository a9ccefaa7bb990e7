// List markers: the marker box of a list item (a bullet the host draws, an image, or a counter
// written as text), its ordinal, its measurement for line layout, and the counter texts in the
// numbering styles of list-style-type. The painter writes the marker with the same text function.
//
// Engine thread only; builders follow the layout's convention (1 done, 0 out of memory).
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

struct LayoutContext;

// list-style-type keyword codes that the marker treats apart; every other code is written in decimal.
constexpr int32_t LIST_STYLE_CIRCLE = 26;
constexpr int32_t LIST_STYLE_DECIMAL = 39;
constexpr int32_t LIST_STYLE_DECIMAL_LEADING_ZERO = 40;
constexpr int32_t LIST_STYLE_DISC = 42;
constexpr int32_t LIST_STYLE_LOWER_ALPHA = 78;
constexpr int32_t LIST_STYLE_LOWER_LATIN = 80;
constexpr int32_t LIST_STYLE_LOWER_ROMAN = 81;
constexpr int32_t LIST_STYLE_NONE = 98;
constexpr int32_t LIST_STYLE_SQUARE = 136;
constexpr int32_t LIST_STYLE_UPPER_ALPHA = 158;
constexpr int32_t LIST_STYLE_UPPER_LATIN = 159;
constexpr int32_t LIST_STYLE_UPPER_ROMAN = 160;
constexpr int32_t LIST_DIRECTION_RTL = 123;

// Marker box flags.
constexpr uint16_t LIST_MARKER_INSIDE = 1;
constexpr uint16_t LIST_MARKER_VISIBLE = 2;
constexpr uint16_t LIST_MARKER_IMAGE = 4;

// Callers give a buffer of this many bytes to Lay_FormatListCounter.
constexpr int32_t LIST_COUNTER_BYTES = 64;

// Builds the marker of a list item whose block boxes exist: a flow at the start of the item's first
// line container holding the marker box with the ordinal and the list-style-image's item. 1 (also
// when the parent holds no boxes and nothing is built), 0 out of memory.
int32_t Lay_BuildListMarker(LayoutContext* context, ArenaHandle parentNode, ArenaHandle node, int32_t ordinal);
// Stores a new ordinal in the marker of a list item built as a block (formatting kinds 2 to 5): 1
// when it changed, 0 when it was equal or the element has no such marker.
int32_t Lay_SetListMarkerValue(LayoutContext* context, ArenaHandle node, int32_t ordinal);
// The marker's size for line layout: an image marker takes its image's size (1), bullets the host's
// bullet for the font, none nothing, counters their text in the font (0).
int32_t Lay_MeasureListMarker(LayoutContext* context, int32_t type, int32_t ordinal, intptr_t font, int32_t direction,
                              ArenaHandle imageItem, int32_t* width, int32_t* ascent, int32_t* descent);
// Writes the marker text (ISO-8859-1) into the buffer of LIST_COUNTER_BYTES: the number in the
// type's style and a period, the period first in rtl. *total gets everything written; the result is
// the number's length without the period.
int32_t Lay_FormatListCounter(LayoutContext* context, int32_t type, int32_t ordinal, intptr_t font, int32_t direction,
                              char* buffer, int32_t* total);
// The letter and roman forms of an ordinal; nothing for 0 and below. A null buffer asks the alpha
// forms, and the roman forms, for the length only. Roman numbers from 4000 on are written in decimal.
int32_t Lay_FormatLowerAlpha(char* buffer, int32_t ordinal);
int32_t Lay_FormatUpperAlpha(char* buffer, int32_t ordinal);
int32_t Lay_FormatLowerRoman(char* buffer, int32_t ordinal);
int32_t Lay_FormatUpperRoman(char* buffer, int32_t ordinal);
