// Where a control's input goes when the engine takes it: the six-word target record that a control
// keeps and hands to the browser's injectors. It is graphics' descriptor of the frame drawing calls
// (InputTarget in graphics/frame_view.h), which the controls only carry.
#pragma once

#include "graphics/frame_view.h"
