// The simulated device screen: a size of the device's own (default 240 x 320, never the host
// monitor's), with a task-bar strip along its top. The size is also exported to child libraries
// and programs as TOBREL_SCREEN=WxH.
#pragma once

#include <cstdint>

constexpr int32_t OS_TASKBAR_HEIGHT = 26;

// Parses "WxH" (decimal, 1 to 4096 each, nothing else); 1 with the sides, else 0.
int32_t Os_ParseScreenSize(const char* text, int32_t* width, int32_t* height);
// 1, or 0 for sides outside 1 to 4096.
int32_t Os_SetScreenSize(int32_t width, int32_t height);
void Os_GetScreenSize(int32_t* width, int32_t* height);
