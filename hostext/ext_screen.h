// The device screen the player shows: its size comes from TOBREL_SCREEN ("WxH"), which the player sets
// before it loads the library; 240 x 320 portrait when unset or unreadable.
#pragma once

#include <cstdint>

struct ExtScreen {
  int32_t width;
  int32_t height;
};

ExtScreen Ext_GetScreen();
