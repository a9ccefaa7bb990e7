// The check box and radio button's calls, beside its class module in control_classes.h.
#pragma once

#include <cstdint>

#include "paint/controls/control_classes.h"

constexpr uint32_t CHECK_CHECKED = 1;
constexpr uint32_t CHECK_PRESSED = 2;
// Properties: 1 {checked}, 14 {text colour, background colour}, 15 {font}; 16 and 17 as every control.
enum : int32_t { CHK_PROP_CHECKED = 1, CHK_PROP_COLOURS = 14, CHK_PROP_FONT = 15 };

// 8 pressed, else 1 disabled, else 2 focused, else 0; plus 64 when checked.
int32_t Chk_GetState(CtlHandle control);
// 0 check box, 1 radio button.
int32_t Chk_GetShape(CtlHandle control);
