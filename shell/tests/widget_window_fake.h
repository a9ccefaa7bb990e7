// A recording fake of the widget windows that the application object uses.
#pragma once

#include <string>
#include <vector>

#include "shell/widget_windows.h"

struct WidgetWindowFake {
  std::vector<std::string> calls;  // "Wwin_Create 200x150 0", "Wwin_SetOpenRequest 4 9 7", ...
  OsWindow created = 0x51;         // what Wwin_Create gives
  OsWindow otherLoading = 0;       // what Wwin_FindOtherLoading gives
  int32_t openResult = 1;
};

WidgetWindowFake& WindowFake();
