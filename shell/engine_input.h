// What the player uses of the engine's input hooks and in-page key navigation (the painting layer's,
// paint/input_navigation.h) and of the browser's escape action (browser/host_api.h). The program's
// versions are in shell/standins/engine_input_standins.cpp until those components provide them.
#pragma once

#include "browser/host_api.h"
#include "paint/input_navigation.h"
