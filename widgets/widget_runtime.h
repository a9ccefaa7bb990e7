// What the player calls of the widget runtime at start, at exit and from its engine timer (the
// trusted certificate files and the folder index are widget_folders.h's): the update-check client's step, and the
// device extension library's load, binding and unload. The runtime is not built yet: the program's
// versions are stand-ins kept with the player.
#pragma once

#include <cstdint>

struct BrowserInstance;
struct PlayerApp;

// Steps the update-check client of the browser's runtime: the delay until it wants the next step,
// 0x7fffffff without a client.
int32_t Wgt_PollUpdateCheck(BrowserInstance* browser);
// Loads the extension library once and binds its objects to the application object's views; the
// player runs without the library when it cannot be loaded.
int32_t Wjs_LoadHostext(PlayerApp* app);
int32_t Wjs_BindHostextObjects(PlayerApp* app);
void Wjs_UnloadHostext();
