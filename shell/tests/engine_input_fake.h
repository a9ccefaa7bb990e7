// A recording fake of the engine's input hooks and key navigation: every call is written down with
// its arguments, the hook record's slots are kept, and the installers can be made to fail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/engine_input.h"

struct EngineInputFake {
  std::vector<std::string> calls;     // "Nav_MoveFocus arrow 2", "Nav_SetOption41 0", ...
  std::string fail;                   // "Inp_InitHooks" or "Nav_InstallHooks"
  std::function<void(const char*)> onInstall;  // told of the installers and uninstallers
  InpGateFn gates[INP_SLOT_COUNT] = {};
  InpHandlerFn handlers[INP_SLOT_COUNT] = {};
  InputHooks* installed = nullptr;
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
