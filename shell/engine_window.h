// What the player uses of the engine when a widget view gets its engine window: the browser takes
// the new window over as one of its views (Brw_InitEngineWindow, browser/host_api.h).
#pragma once

#include "browser/host_api.h"
