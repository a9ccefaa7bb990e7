// The push button's calls, beside its class module in control_classes.h.
#pragma once

#include <cstdint>

#include "paint/controls/control_classes.h"

constexpr uint32_t BUTTON_PRESSED = 1;
// Properties: 0 {label}, 1 focus, 14 {text colour, background colour}, 15 {font}, 18 {alignment};
// 17 {width, height} and 16 (preferred size) as every control.
enum : int32_t { BTN_PROP_LABEL = 0, BTN_PROP_FOCUS = 1, BTN_PROP_COLOURS = 14, BTN_PROP_FONT = 15, BTN_PROP_ALIGNMENT = 18 };

// The font and its line height; the label is measured again.
void Btn_SetFont(CtlHandle button, intptr_t font);
// A copy of the text (an empty label for null), measured; 0 when the copy cannot be made.
int32_t Btn_SetLabel(CtlHandle button, MemHandle text);
MemHandle Btn_GetLabel(CtlHandle button);
// The box edges with the label's width and the font's line height.
void Btn_GetNaturalSize(CtlHandle button, int32_t* width, int32_t* height);
int32_t Btn_IsPressed(CtlHandle button);
// The preferred size of the button for a settings record (its font and text flags) with the
// button's own label in place of the record's: the box edges with the label's measured width, and
// the font's line height.
void Btn_MeasureSettings(CtlHandle button, const HostControlInfo* info, int32_t* width, int32_t* height);
