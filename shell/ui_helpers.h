// What the widget windows use of the player's message boxes and menu bars. The program's versions
// are in shell/standins/desktop_standins.cpp until those helpers are built.
#pragma once

#include <cstdint>

#include "platform/os_window.h"

struct PlayerApp;

// The message box of a kind with the string; its result.
int32_t Ui_Message(OsWindow owner, int32_t kind, int32_t stringId);
// The message box of a kind with the string and the code as a suffix.
int32_t App_ShowErrorCodeBox(OsWindow owner, int32_t kind, int32_t stringId, uint32_t code);
// The soft-key menu bar of the window rebuilt from the menu-bar resource.
void Menu_RebuildBar(PlayerApp* app, OsWindow window, int32_t barId);

constexpr int32_t UI_KIND_ERROR = 4;
constexpr int32_t STR_WIDGET_DAMAGED = 200;  // "File is damaged. Cannot open this widget."
constexpr int32_t STR_ERROR_OCCURRED = 135;  // "Error occured."
constexpr int32_t MENU_BAR_MAIN = 106;       // right soft key "Menu"
constexpr int32_t MENU_BAR_ACTIVE = 203;     // right soft key "Jump out"
