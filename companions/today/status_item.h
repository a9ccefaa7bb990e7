// libtobrel_status: the player's one-line item on the home screen: a small icon and "Widgets
// Player: Running" or "Widgets Player: Not running", after whether the player's main window exists
// at the home screen's last refresh query. A tap, or the home screen's action on the selected item,
// brings a running player to the front or starts the player. The home screen finds the two entry
// points by name or by their numbers (240 and 100, Today_ExportByOrdinal) and talks to the item
// window with the messages below.
#pragma once

#include <cstdint>

#include "platform/os_gdi.h"
#include "platform/os_window.h"

// The home screen's record of the item: of it the item reads its height and whether it is enabled.
struct TodayListItem {
  int32_t cyp;       // the item's height in pixels
  int32_t fEnabled;  // 1: the item is shown
};

// Messages of the home screen to the item.
constexpr uint32_t WM_TODAYCUSTOM_QUERYREFRESHCACHE = 1267;  // wParam: the TodayListItem
constexpr uint32_t WM_TODAYCUSTOM_RECEIVEDSELECTION = 1268;  // wParam: the key that brought it
constexpr uint32_t WM_TODAYCUSTOM_LOSTSELECTION = 1269;
constexpr uint32_t WM_TODAYCUSTOM_ACTION = 1271;
// Requests of the item to the home screen (its parent window).
constexpr uint32_t TODAYM_GETCOLOR = 1124;       // wParam: one of the colours below; answer 0x00RRGGBB
constexpr uint32_t TODAYM_DRAWWATERMARK = 1125;  // lParam: a TodayDrawWatermark; answer non-zero when drawn
constexpr uint32_t TODAYM_TOOKSELECTION = 1126;  // wParam: the item window
constexpr uintptr_t TODAYCOLOR_TEXT = 0x10000004;
constexpr uintptr_t TODAYCOLOR_HIGHLIGHT = 0x10000022;
constexpr uintptr_t TODAYCOLOR_HIGHLIGHTEDTEXT = 0x10000023;
struct TodayDrawWatermark {
  OsDc* dc;
  OsRect rect;
  OsWindow window;
};

// The flag word of an item window.
constexpr uint32_t TODAY_SELECTED = 1;
constexpr uint32_t TODAY_METRICS_CHANGED = 2;
constexpr uint32_t TODAY_PLAYER_RUNNING = 4;

extern "C" {
OsWindow Today_InitializeCustomItem(TodayListItem* item, OsWindow parent);
intptr_t Today_ItemWndProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Load (reason 1) and unload (0): 1.
int32_t Today_ModuleEntry(void* module, uint32_t reason, void* reserved);
// The entry point of the number: 240 Today_InitializeCustomItem, 100 Today_ItemWndProc; else null.
void* Today_ExportByOrdinal(int32_t ordinal);
}

// The handlers and helpers of the item window.
intptr_t Today_OnCreate(OsWindow window);
void Today_OnPaint(OsWindow window);
void Today_OnPenDown(OsWindow window);
void Today_OnAction(OsWindow window);
intptr_t Today_OnQueryRefresh(OsWindow window, TodayListItem* item);
intptr_t Today_OnReceivedSelection(OsWindow window, uintptr_t key);
void Today_OnLostSelection(OsWindow window);
// A window whose flag word is missing is closed; both then answer 0.
int32_t Today_SetFlag(OsWindow window, uint32_t bit, int32_t on);
int32_t Today_HasFlag(OsWindow window, uint32_t bit);
// The screen's vertical pixels per inch, found once; 96 when the screen gives no answer.
int32_t Today_GetDpi();
// Forgets the pixels per inch found (the host changes the screen between runs).
void Today_ResetDpi();
// The player's install folder + fileName; fileName alone when the settings name no folder.
void Today_GetInstallDir(const char16_t* fileName, char16_t* out, int32_t capacity);
