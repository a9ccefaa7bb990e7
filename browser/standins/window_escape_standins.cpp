// The window's escape action (the player's Escape key) until key navigation is built: nothing to
// leave.
#include "browser/host_api.h"

void Brw_EscapeWindow(BrowserInstance* /*browser*/, WindowRecord* /*window*/) {}
