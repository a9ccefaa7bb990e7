// The shell's operating-system services: screen class and orientation, the work area, the wait
// cursor depth, the program-open commands of the class registry and the start of the device's
// browser, the ".wgt" association, key-and-value files, the power line and proxy server texts.
#pragma once

#include <cstdint>

struct AppRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

constexpr int32_t APP_SCREEN_UNSUPPORTED = 8;

int32_t App_ClassifyScreenSize(int32_t width, int32_t height);
int32_t App_OrientationOf(int32_t width, int32_t height);
int32_t App_ClassifyScreen();
int32_t App_GetOrientation();
void App_GetScreenSize(int32_t* width, int32_t* height);

// The work area: below the task-bar strip, the bottom reduced by the menu-bar height, left 0.
void App_GetWorkArea(AppRect* out);
void App_GetWorkAreaEx(AppRect* out, int32_t fromTop);
void App_SetMenuBarHeight(int32_t height);

// Wait-cursor levels; the depth never goes below 0.
void App_WaitCursor(int32_t on);
int32_t App_WaitCursorDepth();

// Reads the open command of a scheme or file class: the program (up to ".exe", double quotes
// removed) into command (260 units) and what follows ".exe" and its closing quote and blank, the
// argument template, into program (programSize units). 1 when a command was given and read.
int32_t App_GetShellOpenCommand(const char* fileClass, char16_t* command, char16_t* program, int32_t programSize);
// Starts the device's browser on an address (UTF-8, length bytes). The "http" open command's
// program is started with an argument vector: its template split into words, every "%1" within a
// word replaced by the address, which so always stays one argument; without "%1" the address is
// the only argument. No shell and no format function take part. 0 for an address with a control
// character, one of 260 units or more, or when no program could be started.
int32_t App_StartBrowser(const char* address, int32_t length);

// Writes the ".wgt" file class and adds ".wgt" to the stand-alone browser's list; 1 when every
// step succeeded.
int32_t App_RegisterWgtAssociation();
// The installation folder of the registry followed by the suffix (out: 260 units); the suffix alone
// when none is recorded.
void App_InstallDirPath(const char16_t* suffix, char16_t* out);

// The decimal number of a key in a section of a file of "key=value" lines, or the default.
int32_t App_GetIniNumberFromText(const char* text, int32_t length, const char* section, const char* key,
                                 int32_t fallback);
int32_t App_GetIniNumber(const char* section, const char* key, int32_t fallback, const char* path);

// 1 on external power; else the battery percent goes to out and the result is 0.
int32_t App_GetPowerLineStatus(int32_t* out);
int32_t App_GetPowerLineStatusAt(const char* root, int32_t* out);

// Splits a proxy server text at its first ':' into host (hostSize units) and port (8080 without one).
int32_t Conn_SplitProxyServer(const char16_t* server, char16_t* host, int32_t hostSize, int32_t* port);
