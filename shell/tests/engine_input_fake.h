// A recording fake of the engine's key navigation: every call is written down with its arguments,
// and the installer can be made to fail. The input hooks are the engine's own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/engine_input.h"

struct EngineInputFake {
  std::vector<std::string> calls;     // "Nav_MoveFocus arrow 2", "Nav_SetOption41 0", ...
  std::string fail;                   // "Nav_InstallHooks"
  std::function<void(const char*)> onInstall;  // told of the installers and uninstallers
  NavPointerFn pointer = nullptr;
  NavRedrawFn redraw = nullptr;
  void* redrawContext = nullptr;
  int32_t option41 = -1;
  int32_t navigable = 1;
  std::vector<std::vector<int32_t>> pointerQueries;  // {x, y}
  const FocusMover* tab = nullptr;    // the movers, to name them in the calls
  const FocusMover* paging = nullptr;
  const FocusMover* arrow = nullptr;
};

EngineInputFake& InputFake();
void ResetInputFake();
