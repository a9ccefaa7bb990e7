// The player's menus: the soft-key menu bars and the menus as tables (platform/os_menu.h), which bar
// the desktop shows in which state, which items are enabled, checked or renamed when a menu opens,
// and the desktop dialog's commands. UI thread only.
#pragma once

#include <cstdint>

#include "platform/os_gdi.h"
#include "platform/os_menu.h"
#include "platform/os_window.h"

struct PlayerApp;
struct WidgetStore;

// Menu-bar and menu resources.
constexpr int32_t MENU_BAR_OPEN = 124, MENU_BAR_OK = 192, MENU_BAR_SETTINGS = 255, MENU_BAR_UNINSTALL = 393,
                  MENU_BAR_UPDATE = 405;
constexpr int32_t MENU_DESK = 106, MENU_WIDGET_CONTEXT = 122, MENU_DOCKED_CONTEXT = 386, MENU_DESK_CONTEXT = 249,
                  MENU_SETTINGS_PAGES = 255;
// Bar button commands.
constexpr uint32_t MENU_BTN_OK = 40001, MENU_BTN_MENU = 40003, MENU_BTN_CANCEL = 40005, MENU_BTN_JUMP_OUT = 40006,
                   MENU_BTN_OPERATION = 40010, MENU_BTN_UPDATE = 40012;
// The Uninstall dialog's left soft key: the command of its Uninstall push button.
constexpr uint32_t MENU_BTN_UNINSTALL = 1013;

// The desktop's commands.
enum : uint32_t {
  DESK_CMD_TILE = 0x801C,
  DESK_CMD_CASCADE = 0x801E,
  DESK_CMD_MAXIMIZE = 0x8035,
  DESK_CMD_MOVE = 0x8039,
  DESK_CMD_PROPERTY = 0x803D,
  DESK_CMD_OPEN = 0x803E,
  DESK_CMD_DOCK = 0x804B,
  DESK_CMD_DOWNLOAD = 0x8056,
  DESK_CMD_UPDATE = 0x8058,
  DESK_CMD_UNINSTALL = 0x805A,
  DESK_CMD_SETTINGS = 0x805E,
  DESK_CMD_NETACCESS = 0x8060,
  DESK_CMD_HELP = 0x8064,
  DESK_CMD_ABOUT = 0x8066,
  DESK_CMD_HIDE = 0x8067,
  DESK_CMD_EXIT = 0x8068,
  DESK_CMD_JUMP = 0x806A,
  DESK_CMD_CLOSE = 0x806D,
  DESK_CMD_COPY = 0x8080,
  DESK_CMD_CUT = 0x8081,
  DESK_CMD_PASTE = 0x8082,
  DESK_CMD_SELECT_ALL = 0x8083,
  DESK_CMD_PAGE_GENERAL = 0x8078,
  DESK_CMD_PAGE_NETWORK = 0x807A,
  DESK_CMD_PAGE_SECURITY = 0x807C,
  DESK_CMD_PAGE_CANCEL = 0x807E,
  DESK_CMD_PAGE_USER = 0x807F,
};

// The kinds of the widget manager's dialog that the menus start.
enum : int32_t { DESK_MANAGER_OPEN = 0, DESK_MANAGER_UPDATE = 1, DESK_MANAGER_UNINSTALL = 2 };

// The dialogs the commands start, installed by the parts that own them into one table (each fills
// the slots it gives, a null slot leaves the table's as it is); a missing one makes its command do
// nothing.
struct DeskDialogOps {
  void (*runManager)(PlayerApp* app, int32_t kind);
  void (*runSettings)(PlayerApp* app, WidgetStore* store);
  void (*runAbout)(PlayerApp* app);
  void (*runProperty)(PlayerApp* app, OsWindow widgetWindow);
};
void Desk_SetDialogOps(const DeskDialogOps* ops);  // nullptr: empties the table

// A menu of the resources (a new copy the caller destroys), or null.
OsMenu* Menu_LoadMenu(int32_t menuId);
// The soft-key menu bar of a resource for the window, or null.
OsMenuBar* Menu_CreateBar(OsWindow window, int32_t barId);
// The two buttons' states by index: OS_MENUBAR_ENABLED or OS_MENUBAR_DISABLED.
void Menu_EnableBarButtons(OsMenuBar* bar, int32_t leftEnabled, int32_t rightEnabled);
// Checks one command of the menu as a radio item among the items around it.
void Menu_CheckRadio(OsMenu* menu, uint32_t command);
// Closes and destroys the context menu that is open.
void Menu_DestroyContextMenu(PlayerApp* app);

// What the enabling rules look at, gathered from the application, the store and the windows.
struct DeskMenuFacts {
  int32_t storeWidgets;      // installed widgets
  int32_t windows;           // widget windows open
  int32_t floating;          // of them floating
  int32_t maximized;         // 1 when one is maximised
  int32_t targetKind;        // the menu target's kind (2: busy)
  int32_t netAccess;
  int32_t moveMode;
  int32_t focusInDock;       // the focus is on an entry of the dock bar
  int32_t dockEntryMaximizable;  // the focused dock entry's window exists and may be maximised
  // The focused widget window (hasFocused 0: none).
  int32_t hasFocused;
  uint32_t focusedMode;      // WWIN_*
  int32_t focusedInPage;     // in in-page navigation
  int32_t focusedMaximizable;  // its widget defines widget.onmaximize
  int32_t canCut, canCopy, canPaste;
};
void Desk_GatherMenuFacts(PlayerApp* app, WidgetStore* store, DeskMenuFacts* facts);
// The rules of the "Menu" (button command 40003) and "Operation" (40010) pop-ups, and of the
// context menus (wParam 0 widget, 1 desktop), applied to a menu.
void Menu_ApplyDeskRules(OsMenu* menu, uint32_t buttonCommand, const DeskMenuFacts* facts);
void Menu_ApplyContextRules(OsMenu* menu, uintptr_t which, const DeskMenuFacts* facts);

// The window the desktop's bar is for and its kind (0 none, 1 a window, 2 busy).
OsWindow Desk_GetMenuTarget(OsWindow dialog, int32_t* kind);
// WM_DESK_ACTIVATE: rebuilds the desktop's bar for the current state; 1 when it did.
intptr_t Desk_OnActivateMenu(OsWindow dialog, uintptr_t wParam);
void Desk_EnsureMenuBar(OsWindow dialog);
void Desk_OnInitMenuPopup(PlayerApp* app, WidgetStore* store, OsMenu* menu, uint32_t buttonCommand);
intptr_t Desk_OnContextMenu(PlayerApp* app, WidgetStore* store, uintptr_t which, const OsPoint* point);
intptr_t Desk_OnCommand(OsWindow dialog, uint32_t command, intptr_t lParam);
