// The player's start-up: the hidden main window, the application object, the message loop and the
// shutdown in their order.
#pragma once

#include <cstdint>

#include "platform/os_window.h"
#include "shell/player_app.h"

constexpr uintptr_t APP_CMD_QUIT = 40001;   // Ctrl+Q
constexpr uintptr_t APP_CMD_ALL = 40002;    // Ctrl+A

// The main window's messages from other processes.
constexpr uint32_t WM_PLAYER_CMDLINE = 0x8001;    // the launcher wrote its command line into "wdg_cmd"
constexpr uint32_t WM_PLAYER_SHOW = 0x8002;
constexpr uint32_t WM_PLAYER_SESSIONID = 0x8064;  // a session id waits in the session exchange

// The "wdg_cmd" exchange: its view (APP_COMMAND_MAPPING_UNITS wide units), null when unavailable.
const char16_t* App_GetCommandView();

// The single-instance test: when a player of this user already runs (its main window is found by
// class and title), it is brought to the front and 0 is returned. Otherwise the main window class is
// registered and the hidden main window created and made findable; 1 when this process goes on.
int32_t App_InitInstance();
// What WM_PLAYER_CMDLINE does with the command line in the exchange (see the source).
void App_OnCommandLine(PlayerApp* app, const char16_t* text);
// OS_MSG_BRING_TO_FRONT (a second start): a hidden player is shown again and its open message boxes
// come to the front.
void App_OnBringToFront(PlayerApp* app);
intptr_t App_MainWndProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The accelerator table: Ctrl+Q gives command 40001, Ctrl+A 40002, to the main window (to the
// message's window while there is none). 1 when the message was taken.
int32_t App_TranslateAccelerator(const OsMessage* message);
// The program: options --headless, --screen WxH, --help and --version, then at most one widget
// word (a file that must exist, or an address). It makes the data folder whole first, says what it
// found damaged there, and once up writes one line saying so on standard error. The exit code: 0
// after a normal run (also when start-up stops early, and after --help or --version), 1 when the
// data folder cannot be used, 2 for bad options or a missing widget file.
int32_t App_WinMain(int argc, char** argv);
// The application object of the running program, 0 before it is made and after it is gone.
PlayerApp* App_GetApp();
