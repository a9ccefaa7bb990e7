// The player's answers to the engine's host requests (App_HandleHostRequest, declared with the
// application object in shell/player_app.h): which kinds it answers and how, the message boxes it
// shows, and the widget runtime's custom kinds 2050 to 2053. UI thread only.
#pragma once

#include <cstdint>

#include "browser/request_queue.h"
#include "shell/player_app.h"

// Below this many free bytes a widget that starts loading is closed with "Insufficient memory.".
constexpr int64_t APP_LOAD_MEMORY_FLOOR = 409600;

// The script alert: 1 when it was shown and the request completed, 0 when it was left (no memory).
int32_t App_ShowAlert(AppRequestContext* context, HostRequest* request, HostResult* result);
// The load error's message by its code, then completion.
int32_t App_ReportLoadError(AppRequestContext* context, HostRequest* request, HostResult* result);
// The string a load error shows (0 none, -1 the memory report of the engine's low-memory notice).
int32_t App_LoadErrorString(intptr_t code);
int32_t App_HandleCustomRequest(AppRequestContext* context, HostRequest* request, HostResult* result);
int32_t App_HandleDisplayModeRequest(AppRequestContext* context, HostRequest* request, HostResult* result);

// The free-memory query kind 27 uses (nullptr: the heap's, App_GetFreeMemory); for tests.
void App_SetFreeMemoryQuery(int32_t (*query)(int64_t* out));

// The words the update flow watches: the counter of kind 2053 and the value of kind 2052.
void App_ResetCustomState(PlayerApp* app, int32_t counterStart);
int32_t App_GetCustomCounter(PlayerApp* app);
intptr_t App_GetCustomValue(PlayerApp* app);
