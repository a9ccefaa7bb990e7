// The focus move of key navigation until it is built: nothing moves.
#include "paint/input_navigation.h"

void Nav_MoveFocus(BrowserInstance* /*browser*/, WindowRecord* /*window*/, FocusMover* /*mover*/,
                   int32_t /*direction*/, int32_t /*reserved*/) {}
