// A recording fake of the widget windows that the application object uses, and of the engine's
// taking over of a view's engine window.
#pragma once

#include <string>
#include <vector>

#include "shell/engine_window.h"
#include "shell/widget_windows.h"

struct WidgetWindowFake {
  std::vector<std::string> calls;  // "Wwin_Create 200x150 0", "Wwin_SetOpenRequest 4 9 7", ...
  OsWindow created = 0x51;         // what Wwin_Create gives
  OsWindow otherLoading = 0;       // what Wwin_FindOtherLoading gives
  int32_t openResult = 1;
  // Brw_InitEngineWindow: what it was given, and the window's view words when it was called.
};

WidgetWindowFake& WindowFake();
