// The border painter: a CSS box border (the band between an outer and an inner Rect) with a colour
// and a style per side, painted into an offscreen surface.
//
// Sides are 0 top, 1 right, 2 bottom, 3 left; corners 0 top-left, 1 top-right, 2 bottom-right, 3
// bottom-left. Each side is a quadrilateral P0-P3 from the outer to the inner edge; where two sides
// meet the corner square belongs wholly to the top or bottom side (the sides join) or is split on
// its diagonal. A side is painted as two corner triangles and a middle Rect; two-tone and two-band
// styles split the side and paint each part. Every piece is clipped to the device clip.
#pragma once

#include <cstdint>

#include "graphics/surface.h"

// Border style codes (keyword codes of the style vocabulary); any other code paints nothing.
constexpr int32_t BLIT_BORDER_SOLID = 135;
constexpr int32_t BLIT_BORDER_DOTTED = 43;
constexpr int32_t BLIT_BORDER_DASHED = 38;
constexpr int32_t BLIT_BORDER_DOUBLE = 44;
constexpr int32_t BLIT_BORDER_GROOVE = 54;
constexpr int32_t BLIT_BORDER_RIDGE = 119;
constexpr int32_t BLIT_BORDER_INSET = 66;
constexpr int32_t BLIT_BORDER_OUTSET = 107;

// Outer and inner Rects in the surface's logical units; colours ARGB.
void Blit_DrawBorder(MemHandle surface, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                     const int32_t styles[4]);
// The same border in device pixels (the inner Rect already kept one pixel inside each side the
// outer one has) on a pinned record, under its device clip: the drawing of Blit_DrawBorder after its
// mapping, for a caller whose record is a bitmap of its own.
void Blit_DrawBorderDevice(OffscreenSurface* surface, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                           const int32_t styles[4]);
// Paints one side's quadrilateral (device pixels), clipped. The record is pinned.
void Blit_DrawBorderSide(OffscreenSurface* surface, int32_t side, const int32_t xs[4], const int32_t ys[4],
                         const Rect* clip, uint32_t colour, int32_t style);
// 1 when the two sides at the corner join.
int32_t Blit_BorderCornerJoins(const uint32_t colours[4], const int32_t styles[4], int32_t corner);
// Splits a side into its outer and inner parts; 0 when the side is too thin for the style.
int32_t Blit_SplitBorderSide(int32_t side, const int32_t xs[4], const int32_t ys[4], int32_t outerXs[4],
                             int32_t outerYs[4], int32_t innerXs[4], int32_t innerYs[4], int32_t style);
// Fills half of the box: orientation 0 upper-left, 1 upper-right, 2 lower-right, 3 lower-left.
void Blit_FillCornerTriangle(OffscreenSurface* surface, const Rect* box, const Rect* clip, uint32_t colour,
                             int32_t orientation);
// The middle of a dotted or dashed side; a and b are the lengths of the corner boxes before and
// after it along the side.
void Blit_DrawDottedSide(OffscreenSurface* surface, int32_t side, const Rect* middle, int32_t a, int32_t b,
                         const Rect* clip, uint32_t colour, int32_t style);
