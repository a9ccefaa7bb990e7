// The engine's taking over of a view's new engine window, as the program has it until the engine's
// view component provides it. The window was linked into the browser's ring when it was created,
// which is all that the player relies on so far, so there is nothing more to do here.
#include "browser/host_api.h"

void Brw_InitEngineWindow(BrowserInstance* /*browser*/, WindowRecord* /*window*/, intptr_t /*reserved*/) {}
