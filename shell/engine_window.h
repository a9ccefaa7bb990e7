// What the player uses of the engine when a widget view gets its engine window: the browser takes
// the new window over as one of its views (Brw_InitEngineWindow, browser/host_api.h). The program's
// version is in shell/standins/engine_window_standin.cpp until the engine's view component provides it.
#pragma once

#include "browser/host_api.h"
