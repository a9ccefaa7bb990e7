// Windows that another process of the same user can find by class and title and reach with a few
// integer messages: the player's public address.
//
// A published window listens on a Unix socket in the runtime folder (Os_GetRuntimeFolder), named after
// its class and title. Each request is one message: posted, sent with its answer, or the request to
// come to the front. Both sides check that the other is a process of the same user. Only the
// messages the owner listed cross, and only their two integer words: nothing that carries an address.
#pragma once

#include <cstdint>

#include "platform/os_window.h"

// Delivered to a published window that another process asked to come to the front (wParam 1 when
// its owned windows are to come too).
constexpr uint32_t OS_MSG_BRING_TO_FRONT = 0x0006;

// Makes the window findable; `messages` lists the ids another process may post or send. 1 when
// published, -1 when a live window of this class and title is already published (by any process),
// 0 on failure. One published window per process.
int32_t Os_PublishWindow(OsWindow window, const uint32_t* messages, int32_t count);
// Stops listening and removes the socket.
void Os_UnpublishWindow();

// The other side, by class and title. Each gives 1 when a published window of the same user took the
// request, 0 when there is none, -1 when the peer is refused (another user) or refuses the request.
int32_t Os_FindPublicWindow(const char* className, const char* title);
int32_t Os_PostToPublicWindow(const char* className, const char* title, uint32_t message, uintptr_t wParam,
                              intptr_t lParam);
// Waits for the answer at most timeoutMs (the owner's UI thread answers it).
int32_t Os_SendToPublicWindow(const char* className, const char* title, uint32_t message, uintptr_t wParam,
                              intptr_t lParam, uint32_t timeoutMs, intptr_t* result);
int32_t Os_BringPublicWindowToFront(const char* className, const char* title, int32_t withOwned);
