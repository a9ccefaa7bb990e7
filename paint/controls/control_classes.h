// The class modules that View_InitControlRegistry runs after the content view, and what the
// manager and the content view call of them. Each Register call appends its classes to the
// registry's table (so the order of the calls fixes the class indexes) and answers 0 on failure.
#pragma once

#include <cstdint>

#include "paint/controls/control.h"

// View group (class 3): a host container of content views.
int32_t ViewGroup_RegisterClass(ControlRegistry* registry);

// Frame divider (class 4): the bar between two frames of a frameset.
int32_t Div_RegisterClass(ControlRegistry* registry);
// The divider's place among its frameset's dividers of its direction.
void Div_SetIndex(CtlHandle divider, int32_t index);
int32_t Div_GetIndex(CtlHandle divider);
enum : int32_t { DIV_PROP_COLOUR = 14, DIV_PROP_FRAME_BORDER = 25, DIV_PROP_NO_RESIZE = 26 };

// Scroll bar (class 5). Data word 0 is its thickness; property 7 is {position, page, total}.
int32_t ScrollBar_RegisterClass(ControlRegistry* registry);
constexpr int32_t SCROLLBAR_PROP_RANGE = 7;
// A requested position (not clamped); delta is the units a thumb drag moved, 0 for presses.
typedef int32_t (*ScrollBarCallback)(CtlHandle bar, intptr_t context, int32_t position, int32_t delta);
void ScrollBar_SetMinThumb(CtlHandle bar, int32_t length);
void ScrollBar_SetStep(CtlHandle bar, int32_t step);
void ScrollBar_SetCallback(CtlHandle bar, ScrollBarCallback callback, intptr_t context);
void ScrollBar_SetCorner(CtlHandle bar, int32_t on);
int32_t ScrollBar_IsVertical(CtlHandle bar);

// Pointer (class 6). Data word 0 is the shape (16: none).
int32_t Pointer_RegisterClass(ControlRegistry* registry);
// The hotspot of the pointer's current shape from its skin: 1, or 0 with (-1, -1) without one.
int32_t Pointer_GetHotspot(CtlHandle pointer, int32_t* x, int32_t* y);

// Form controls.
int32_t Btn_RegisterClass(ControlRegistry* registry);       // class 7
int32_t Chk_RegisterClass(ControlRegistry* registry);       // class 8
int32_t TextBox_RegisterClass(ControlRegistry* registry);   // class 9
int32_t Lst_RegisterClass(ControlRegistry* registry);       // class 10
int32_t Drop_RegisterClass(ControlRegistry* registry);      // class 11
int32_t FileSel_RegisterClass(ControlRegistry* registry);   // class 12

// List box and drop-down calls of the manager.
int32_t Lst_IsPopup(CtlHandle list);
int32_t Lst_IsActive(CtlHandle list);
CtlHandle Lst_GetOwner(CtlHandle list);
void Lst_SetPressed(CtlHandle list, int32_t on);
void Ctl_ToggleDropDown(CtlHandle dropDown, int32_t open);
