// Menus: pop-up menus built from C++ tables of items (with sub-menus, separators, greyed, checked
// and radio items), shown as top-most windows drawn with the drawing port's primitives, and the
// two-button soft-key menu bar in the bottom strip of the screen.
//
// A pop-up is tracked without a loop of its own: Os_TrackPopupMenu sends the owner
// OS_MSG_INITMENUPOPUP (wParam the menu, lParam the word given, for example the command of the
// bar button that opened it) so that items can be enabled, checked or renamed, then shows the menu
// and takes the keyboard focus. Up and Down move the highlight over the items that can be chosen,
// Right or Enter on a sub-menu opens it, Left or Escape closes the innermost menu, Enter or a click
// chooses an item: the menus close and OS_MSG_COMMAND with its command id is posted to the owner.
// A click outside every menu closes them. Greyed items and separators cannot be chosen.
//
// A menu bar holds two buttons: F1 presses the left one, F2 the right one, and a click on either
// half presses it. A button with a drop-down opens its pop-up above the bar (sending
// OS_MSG_INITMENUPOPUP with the button's command first); a plain button posts OS_MSG_COMMAND with
// its command to the owner. A disabled button does nothing. The device's Back key is Escape:
// while a pop-up is open it closes the innermost one. One thread (the UI thread).
#pragma once

#include <cstdint>

#include "platform/os_gdi.h"
#include "platform/os_window.h"

struct OsMenu;
struct OsMenuBar;

constexpr uint32_t OS_MSG_INITMENUPOPUP = 0x0117;

// Item flags (the state answered by Os_GetMenuState), and how an item is named.
constexpr uint32_t OS_MF_ENABLED = 0x0000, OS_MF_GRAYED = 0x0001, OS_MF_CHECKED = 0x0008, OS_MF_POPUP = 0x0010,
                   OS_MF_RADIOCHECK = 0x0200, OS_MF_SEPARATOR = 0x0800;
constexpr uint32_t OS_MF_BYCOMMAND = 0x0000, OS_MF_BYPOSITION = 0x0400;
constexpr uint32_t OS_MENU_NO_ITEM = 0xFFFFFFFFu;

// One item of a menu table. A sub-menu is given by its own table; a separator has no text.
struct OsMenuItemDef {
  const char16_t* text;
  uint32_t command;
  uint32_t flags;             // OS_MF_GRAYED, OS_MF_CHECKED, OS_MF_SEPARATOR
  const OsMenuItemDef* sub;   // the sub-menu's items, or null
  int32_t subCount;
};

// A menu made from the table (a copy: texts and states can change); null without memory.
OsMenu* Os_CreateMenu(const OsMenuItemDef* items, int32_t count);
// Frees the menu and its sub-menus (a sub-menu is freed with its parent only). Closes it first
// when it is showing.
void Os_DestroyMenu(OsMenu* menu);
int32_t Os_GetMenuItemCount(const OsMenu* menu);
// The sub-menu at the position, or null.
OsMenu* Os_GetSubMenu(const OsMenu* menu, int32_t position);
// The command of the item at the position (OS_MENU_NO_ITEM for a separator, a sub-menu or none).
uint32_t Os_GetMenuItemId(const OsMenu* menu, int32_t position);
// By command (searched in the sub-menus too) or by position: the item's flags, or OS_MENU_NO_ITEM.
uint32_t Os_GetMenuState(const OsMenu* menu, uint32_t item, uint32_t by);
// Greys (OS_MF_GRAYED) or enables (OS_MF_ENABLED) the item: its previous state flag, or -1.
int32_t Os_EnableMenuItem(OsMenu* menu, uint32_t item, uint32_t byAndState);
// Checks (OS_MF_CHECKED) or clears the item: its previous check flag, or -1.
int32_t Os_CheckMenuItem(OsMenu* menu, uint32_t item, uint32_t byAndState);
// Checks the one of first..last (by command or position) that is `check` as a radio item and
// clears the others; 1, or 0 when `check` is not among them.
int32_t Os_CheckMenuRadioItem(OsMenu* menu, uint32_t first, uint32_t last, uint32_t check, uint32_t by);
// Replaces the item's text (copied; at most 63 units kept); 1, or 0 for no such item.
int32_t Os_SetMenuItemText(OsMenu* menu, uint32_t item, uint32_t by, const char16_t* text);
// Copies the item's text (at most capacity - 1 units and a NUL): the units copied, or -1.
int32_t Os_GetMenuItemText(const OsMenu* menu, uint32_t item, uint32_t by, char16_t* buffer, int32_t capacity);

// Placing of a tracked menu: the point is its top-left corner, or (OS_TPM_BOTTOMALIGN) its
// bottom-left, or (with OS_TPM_RIGHTALIGN) its right edge; OS_TPM_DESTROYMENU frees the menu when it
// closes. The menu is kept inside the screen.
constexpr uint32_t OS_TPM_BOTTOMALIGN = 0x0020, OS_TPM_RIGHTALIGN = 0x0008, OS_TPM_DESTROYMENU = 0x10000;
// Shows the menu for the owner: its window, or 0 (no items, no memory). Closes a menu shown before.
OsWindow Os_TrackPopupMenu(OsMenu* menu, uint32_t flags, int32_t x, int32_t y, OsWindow owner, intptr_t initWord);
// Closes every open pop-up (no command is posted); 1 when one was open.
int32_t Os_CloseMenus();
// The window of the innermost open pop-up, or 0; and the menu it shows.
OsWindow Os_GetOpenMenuWindow();
OsMenu* Os_GetOpenMenu();
// The highlighted position in the innermost pop-up (-1 none).
int32_t Os_GetMenuHighlight();

// ---- The soft-key menu bar ----
constexpr int32_t OS_MENUBAR_HEIGHT = 26;
// Button states (as the desktop's menus set them).
constexpr int32_t OS_MENUBAR_ENABLED = 4, OS_MENUBAR_DISABLED = 2;
constexpr uint32_t OS_VK_BACK = 0x1B;  // the Back key arrives as Escape
constexpr uint32_t OS_VK_F1 = 0x70, OS_VK_F2 = 0x71;

struct OsMenuBarButton {
  const char16_t* label;  // null: the button is hidden
  uint32_t command;       // 0: none
  int32_t state;          // OS_MENUBAR_ENABLED or OS_MENUBAR_DISABLED
  OsMenu* dropDown;       // the pop-up the button opens (the bar owns it), or null
};

// A bar of one or two buttons for the owner, across the bottom strip of the screen and above the
// other windows; null on failure (the pop-ups given are freed then too). The newest visible bar is
// the one F1 and F2 press.
OsMenuBar* Os_CreateMenuBar(OsWindow owner, const OsMenuBarButton* buttons, int32_t count);
void Os_DestroyMenuBar(OsMenuBar* bar);
OsWindow Os_GetMenuBarWindow(const OsMenuBar* bar);
OsWindow Os_GetMenuBarOwner(const OsMenuBar* bar);
int32_t Os_SetMenuBarButtonState(OsMenuBar* bar, int32_t index, int32_t state);
int32_t Os_GetMenuBarButtonState(const OsMenuBar* bar, int32_t index);
// The button's label (for tests and the desktop's rules): its text or null.
const char16_t* Os_GetMenuBarButtonLabel(const OsMenuBar* bar, int32_t index);
uint32_t Os_GetMenuBarButtonCommand(const OsMenuBar* bar, int32_t index);
OsMenu* Os_GetMenuBarDropDown(const OsMenuBar* bar, int32_t index);
// Presses the button: 1 when it acted.
int32_t Os_PressMenuBarButton(OsMenuBar* bar, int32_t index);
// F1, F2 and Back for this bar: 1 when the key was taken.
int32_t Os_MenuBarHandleKey(OsMenuBar* bar, uint32_t key);
// Offers a message from the queue to the newest visible bar and the open pop-ups (their keys):
// 1 when it was taken (the caller must not dispatch it then).
int32_t Os_TranslateMenuMessage(const OsMessage* message);
