// What layout needs of a frame's view: taking the root's background. The view defines it.
#pragma once

#include <cstdint>

struct ViewRecord;
struct StyleGroup;

// The view paints the colour and keeps a copy of the decoration group (null: none).
void View_SetBackground(ViewRecord* view, uint32_t color, const StyleGroup* decoration);
// The widths of the view's vertical and horizontal scroll bars.
int32_t View_ScrollBarWidth(ViewRecord* view);
int32_t View_ScrollBarHeight(ViewRecord* view);
