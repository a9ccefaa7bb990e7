// What the browser core needs of painting and views: the browser-wide view state, the input hooks
// slot, the control registry, and the records of injected input.
#pragma once

#include <cstdint>

#include "paint/controls/control_manager.h"
#include "paint/controls/input_target.h"
#include "graphics/frame_view.h"
#include "paint/input_navigation.h"
#include "paint/view/view_record.h"

struct BrowserInstance;

// The browser-wide view state is painting's ViewSettings (paint/view/view_record.h).

// The input hooks slot: the record is painting's own (Inp_*), ten slots installed by the host after
// Brw_Init.

struct ControlRegistry;

// The target of an injected input is graphics' InputTarget (graphics/frame_view.h).

// The view event that the injectors build and a frame's view takes is painting's InputEvent
// (paint/input/dom_event.h).
struct InputEvent;
