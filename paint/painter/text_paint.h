// What the painting of text runs shares with list markers and navigation: the colour contrast rule
// and the thickness of text decorations.
#pragma once

#include <cstdint>

struct LayoutContext;

// The colour to draw colour in against background (0xFFFFFFFF-style ARGB; -1: none, read as
// white): kept when the frame asks no minimum contrast, when it is 0, or when the luminance
// difference reaches the minimum; otherwise white on a dark background, black on a light one.
uint32_t Paint_ContrastColour(LayoutContext* context, uint32_t colour, uint32_t background);
// Luminance (299 red + 587 green + 114 blue) / 1000 of an ARGB colour.
int32_t Paint_Luminance(uint32_t colour);
// The thickness of under-, over- and line-through lines of an item of the height.
int32_t Paint_DecorationThickness(int32_t itemHeight);
