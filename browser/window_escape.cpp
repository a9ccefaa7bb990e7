// The window's escape action (the player's Escape key): the top frame's current location loaded
// again. In a file of its own, so that the player's key tests can count the calls with a double.
#include "browser/host_api.h"

void Brw_EscapeWindow(BrowserInstance* browser, WindowRecord* window) { Brw_ReloadWindow(browser, window, 0); }
