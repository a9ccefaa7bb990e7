// The scroll bar's geometry and painting, beside what control_classes.h gives its owners.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "paint/controls/control_classes.h"

// Flags of a scroll bar.
constexpr uint32_t SCROLLBAR_VERTICAL = 1;
constexpr uint32_t SCROLLBAR_CORNER = 2;
constexpr uint32_t SCROLLBAR_ARROWS = 4;
constexpr uint32_t SCROLLBAR_DRAGGING = 8;
// Property 23: {outer light, arrow, corner, outer dark, face, inner light, inner dark}.
constexpr int32_t SCROLLBAR_PROP_COLOURS = 23;

// The parts of a bar in its parent's space; empty rects for parts it lacks.
struct ScrollBarLayout {
  Rect corner;
  Rect first;
  Rect second;
  Rect track;
};
void ScrollBar_Layout(CtlHandle bar, ScrollBarLayout* out);
// The thumb's offset along a track of trackLength pixels and its length; 0 when there is none.
int32_t ScrollBar_GetThumb(CtlHandle bar, int32_t trackLength, int32_t* offset, int32_t* length);
void ScrollBar_DrawBevel(CtlHandle bar, intptr_t context, CtlHandle view, const Rect* rect);
// 0 the class's look, 1 classic, 2 skinned.
void ScrollBar_SetPaintMode(CtlHandle bar, uint32_t mode);
int32_t ScrollBar_IsDragging(CtlHandle bar);
