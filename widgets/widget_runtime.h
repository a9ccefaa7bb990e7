// What the player calls of the widget runtime from its engine timer (the trusted certificate files
// and the folder index are widget_folders.h's; the device extension library's load, binding and
// unload are widgetpkg/hostext_binding.h's): the update-check client's step. The runtime is not built
// yet: the program's version is a stand-in kept with the player.
#pragma once

#include <cstdint>

struct BrowserInstance;

// Steps the update-check client of the browser's runtime: the delay until it wants the next step,
// 0x7fffffff without a client.
int32_t Wgt_PollUpdateCheck(BrowserInstance* browser);
