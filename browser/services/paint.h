// What the browser core needs of painting and views: the browser-wide view state, the input hooks
// slot, the control registry, and the records of injected input.
#pragma once

#include <cstdint>

#include "paint/controls/control_manager.h"
#include "paint/controls/input_target.h"
#include "graphics/frame_view.h"
#include "paint/input_navigation.h"

struct BrowserInstance;

struct ViewState {
  intptr_t word0;
  intptr_t word1;
};

// Sets the browser-wide view state to {0, -1}.
void View_InitBrowserState(ViewState* view);

// The input hooks slot: the record is painting's own (Inp_*), ten slots installed by the host after
// Brw_Init.

struct ControlRegistry;

// The target of an injected input is graphics' InputTarget (graphics/frame_view.h).

// A view event that the injectors build and a frame's view takes.
struct ViewEvent {
  intptr_t words[19];
};
