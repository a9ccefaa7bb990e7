// The pointer control (class 6): the on-screen virtual mouse pointer every ControlRoot owns as its
// main overlay. It has no input handling; the root moves and reshapes it, and it paints the skin
// of its current shape (skin group 6, state 0, part = the shape). Its class data is one word, the
// shape, read and written with Ctl_GetDataWord0 / Ctl_SetDataWord0. Engine thread only.
#pragma once

#include <cstdint>

#include "paint/controls/control.h"

constexpr int32_t POINTER_SHAPE_NONE = 16;  // draws nothing
constexpr int32_t POINTER_SIZE = 20;         // the rectangle's width and height after creation
constexpr uint32_t POINTER_SKIN_GROUP = 6;

struct PointerData {
  int32_t shape;  // 0 after creation
};

int32_t Pointer_Create(CtlHandle pointer);
// The skin of the shape at the height of the control's rectangle over that rectangle; nothing for
// POINTER_SHAPE_NONE or without a skin.
void Pointer_Paint(CtlHandle pointer, intptr_t context, CtlHandle view);
