// What the browser core needs of the widget runtime: the kinds of its own host requests. The runtime
// posts them with Brw_PostCustomRequest and installs its class step operation on the first window
// class, which runs Brw_StepWindowDefault first.
#pragma once

#include <cstdint>

constexpr int32_t WGT_REQUEST_SHOW = 2050;
constexpr int32_t WGT_REQUEST_DISPLAY_MODE = 2051;
constexpr int32_t WGT_REQUEST_UPDATE_PHASE = 2052;
constexpr int32_t WGT_REQUEST_UPDATE_CHECK = 2053;

struct BrowserInstance;
struct WindowRecord;

// The first window class's step operation installed by the runtime.
int32_t Wgt_StepWindow(BrowserInstance* browser, WindowRecord* window);
