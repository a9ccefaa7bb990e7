// Where a control's input goes when the engine takes it: the six-word target record that a control
// keeps and hands to the browser's injectors. Plain data; the browser fills and reads it.
#pragma once

#include <cstdint>

// kind 0 window, 1 frame, 2 element of a frame, 3 control of the frame's control list.
struct InputTarget {
  intptr_t kind;
  intptr_t browser;            // BrowserInstance*
  intptr_t windowOrFrame;      // WindowRecord* (kind 0) or FrameRecord* (kinds 1-3)
  intptr_t elementOrInstance;  // element item or control
  intptr_t elementKind;        // 0 the element, 1 an option by index, 2 an option or group by handle
  intptr_t index;              // the option index or handle
};
