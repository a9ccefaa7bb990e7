// What the player uses of the engine's input hooks and in-page key navigation (the painting layer's,
// paint/input_navigation.h) and of the browser's escape action (browser/host_api.h), installed by
// shell/engine_input_ops.cpp.
#pragma once

#include "browser/host_api.h"
#include "paint/input_navigation.h"

// ---- The player's input wiring (engine_input_ops.cpp) ----
struct InputHostOps;
// The input code's host table over the browser core and the shell's view-host routing.
const InputHostOps* App_InputHostOps();
// Installs that table and the widget windows' engine table (the input code's host entries).
void App_InstallEngineInput();
// Removes both when they are still the installed ones.
void App_RemoveEngineInput();
