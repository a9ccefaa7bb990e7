// What the player uses of the engine when a widget view gets its engine window: the browser takes
// the new window over as one of its views. The program's version is in
// shell/app/engine_window_standin.cpp until the engine's view component provides it.
#pragma once

#include <cstdint>

#include "browser/browser.h"

// Attaches a new engine window of a view to the browser; the last word is 0.
void Brw_InitEngineWindow(BrowserInstance* browser, WindowRecord* window, intptr_t reserved);
