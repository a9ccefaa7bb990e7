// The frame divider (class 4, the frameset divider class): the bar between two neighbouring frames
// of a frameset. The content view that shows the frameset makes one per inner border, places it in
// its own space and sets its colour, look and index; dragging it resizes the two frames beside it
// through the view's frameset record (layout's Box_MoveFrameDivider, Box_CommitFrameSizes on
// release). It uses no skins. Engine thread only.
#pragma once

#include <cstdint>

#include "paint/controls/control.h"

enum : uint32_t {
  DIVIDER_VERTICAL = 1,  // between two columns
  DIVIDER_3D = 2,        // drawn with light, dark and outer edge lines
  DIVIDER_FIXED = 4,     // cannot be dragged
};

// Words of the class's style block: the edge colours of the 3D look.
enum : int32_t { DIVIDER_STYLE_LIGHT_EDGE = 22, DIVIDER_STYLE_DARK_EDGE = 23, DIVIDER_STYLE_OUTER_EDGE = 24 };

struct FrameDividerData {
  uint32_t colour;  // ARGB fill; 0xFFFFFFFF after creation
  uint32_t flags;   // DIVIDER_*; DIVIDER_3D after creation
  int32_t dragX;    // where the drag started, in control coordinates
  int32_t dragY;
  int32_t index;    // the border between track index and index + 1; -1 after creation
};

int32_t Div_Create(CtlHandle divider);
void Div_Paint(CtlHandle divider, intptr_t context, CtlHandle view);
// The divider's look over rect (its rectangle in the view's space).
void Div_PaintBody(CtlHandle divider, intptr_t context, CtlHandle view, const Rect* rect);
// Shows or hides; a hidden divider that holds the pointer lets it go.
void Div_SetState(CtlHandle divider, int32_t on);
// Empties the rectangle and takes the direction from the settings' vertical word.
int32_t Div_ApplySettings(CtlHandle divider, const struct HostControlInfo* info);
// {14 colour}, {25 3D look on}, {26 fixed on}: 1 when handled, else 0.
int32_t Div_SetProperty(CtlHandle divider, intptr_t* property);
int32_t Div_OnPointerDown(CtlHandle divider, ControlEvent* event);
int32_t Div_OnPointerMove(CtlHandle divider, ControlEvent* event);
int32_t Div_OnPointerUp(CtlHandle divider, ControlEvent* event);
