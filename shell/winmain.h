// The player's start-up: the hidden main window, the application object, the message loop and the
// shutdown in their order.
#pragma once

#include <cstdint>

#include "platform/os_window.h"
#include "shell/player_app.h"

constexpr uintptr_t APP_CMD_QUIT = 40001;   // Ctrl+Q
constexpr uintptr_t APP_CMD_ALL = 40002;    // Ctrl+A

// Registers the main window class and creates the hidden main window; 1 when this process goes on.
int32_t App_InitInstance();
intptr_t App_MainWndProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The accelerator table: Ctrl+Q gives command 40001, Ctrl+A 40002, to the message's window. 1 when
// the message was taken.
int32_t App_TranslateAccelerator(const OsMessage* message);
// The program: options --headless and --screen WxH, then the command line's first word. The exit
// code: 0 after a normal run (also when start-up stops early), 2 for bad options.
int32_t App_WinMain(int argc, char** argv);
