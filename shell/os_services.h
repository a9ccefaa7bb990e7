// The shell's operating-system services: screen class and orientation, the work area, the wait
// cursor depth, the program-open commands of the class registry and the start of the device's
// browser, the ".wgt" association, key-and-value files, the power line and proxy server texts.
#pragma once

#include <cstdint>

#include "platform/os_window.h"

struct AppRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

constexpr int32_t APP_SCREEN_UNSUPPORTED = 8;
// The longest side of any screen class (800 by 600, 480 by 800): no window of the player is larger.
constexpr int32_t APP_SCREEN_SIDE_MAX = 800;

int32_t App_ClassifyScreenSize(int32_t width, int32_t height);
int32_t App_OrientationOf(int32_t width, int32_t height);
int32_t App_ClassifyScreen();
int32_t App_GetOrientation();
void App_GetScreenSize(int32_t* width, int32_t* height);

// The work area: below the task-bar strip, the bottom reduced by the menu-bar height, left 0.
void App_GetWorkArea(AppRect* out);
void App_GetWorkAreaEx(AppRect* out, int32_t fromTop);
void App_SetMenuBarHeight(int32_t height);

// Moves the rectangle into the work area shrunk by a margin (10 pixels for screen classes 0, 1, 5 and
// 6, 20 for the others) and by the inset; with ignoreTop the work area's top counts as 0.
void App_FitRectToWorkArea(AppRect* rect, int32_t inset, int32_t ignoreTop);
// On a Pocket PC (platform type 0) the window's height becomes the menu-bar height.
void App_NoteMenuBarHeight(OsWindow window);
// Sets or clears the no-drag extended style of a window.
constexpr uint32_t APP_EXSTYLE_NO_DRAG = 0x40000000;
void App_SetNoDrag(OsWindow window, int32_t on);

// The player program's own folder (the data root, where it writes) with its closing '/' and the
// relative part after it: wide text in out (260 units), its length in *outLength; false when it does
// not fit. App_BuildInstallPath gives the same as UTF-8 with the file name (length: in, the size of
// out; back, the length of the result).
int32_t App_MakeModulePath(char16_t* out, int32_t* outLength, const char16_t* relative);
int32_t App_BuildInstallPath(char* out, int32_t* length, const char* fileName);

// A file's size and its creation, last access and last write times as local-time texts
// ("%d/%d/%d %d:%d:%d": year, month, day, hour, minute, second); 1 on success.
struct AppFileInfo {
  int64_t size;
  char created[32];
  char accessed[32];
  char written[32];
};
int32_t App_GetFileInfo(const char* path, AppFileInfo* out);
// The engine heap's free bytes, with what its growth policy may still add; 1 when not negative.
int32_t App_GetFreeMemory(int64_t* out);
// A whole file (wide path) in a new zero-terminated block (free with std::free), its length in
// *outLength; null when it is empty or cannot be read.
char* App_ReadWholeFile(const char16_t* path, int32_t* outLength);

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
// The folder of the running program followed by the suffix (out: 260 units); the suffix alone when
// the program's path is unknown.
void App_ProgramFolderPath(const char16_t* suffix, char16_t* out);

// The decimal number of a key in a section of a file of "key=value" lines, or the default.
int32_t App_GetIniNumberFromText(const char* text, int32_t length, const char* section, const char* key,
                                 int32_t fallback);
int32_t App_GetIniNumber(const char* section, const char* key, int32_t fallback, const char* path);

// 1 on external power; else the battery percent goes to out and the result is 0.
int32_t App_GetPowerLineStatus(int32_t* out);
int32_t App_GetPowerLineStatusAt(const char* root, int32_t* out);

// Splits a proxy server text at its first ':' into host (hostSize units) and port (8080 without one).
int32_t Conn_SplitProxyServer(const char16_t* server, char16_t* host, int32_t hostSize, int32_t* port);
