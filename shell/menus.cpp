// The menu resources as tables, the desktop's menu bar by state, the enabling rules of its menus and
// the desktop dialog's commands.
#include "shell/menus.h"

#include <cstring>

#include "foundation/port/wide_text.h"
#include "platform/os_window_tree.h"
#include "shell/connection.h"
#include "shell/desktop_dialog.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"
#include "shell/widget_window.h"
#include "widgets/store_object.h"
#include "widgets/widget_tree.h"
#include "widgetpkg/widget_view_runtime.h"

namespace {

constexpr uint32_t VK_RETURN = 13, VK_ESCAPE = 27;
constexpr uint32_t SEP = OS_MF_SEPARATOR;

// The fields are text, command, flags, sub-items and their number. SUB leaves the command at 0, so
// the rules below reach a pop-up by position. It counts with sizeof, so its argument has to be a
// real array; a pointer would give a wrong count.
#define ITEM(text, command) {text, command, 0, nullptr, 0}
#define SEPARATOR {nullptr, 0, SEP, nullptr, 0}
#define SUB(text, items) {text, 0, 0, items, static_cast<int32_t>(sizeof(items) / sizeof(items[0]))}

const OsMenuItemDef kManagement[] = {
    ITEM(u"Download", DESK_CMD_DOWNLOAD), ITEM(u"Update", DESK_CMD_UPDATE), ITEM(u"Uninstall", DESK_CMD_UNINSTALL)};
const OsMenuItemDef kLayout[] = {ITEM(u"Tile", DESK_CMD_TILE), ITEM(u"Cascade", DESK_CMD_CASCADE)};
const OsMenuItemDef kOptions[] = {ITEM(u"Settings", DESK_CMD_SETTINGS), SEPARATOR,
                                  ITEM(u"Allow network access", DESK_CMD_NETACCESS), SEPARATOR,
                                  ITEM(u"Help", DESK_CMD_HELP), ITEM(u"About", DESK_CMD_ABOUT)};
// Menu 106, pop-up 0 "Menu".
const OsMenuItemDef kMenuPopup[] = {ITEM(u"Open", DESK_CMD_OPEN), SUB(u"Management", kManagement), SEPARATOR,
                                    SUB(u"Layout", kLayout),      SEPARATOR, SUB(u"Options", kOptions), SEPARATOR,
                                    ITEM(u"Hide", DESK_CMD_HIDE), ITEM(u"Exit", DESK_CMD_EXIT)};
// Zero-based places in kMenuPopup, separators counted: Open 0, Management 1, separator 2, Layout
// 3, separator 4, Options 5, separator 6, Hide 7. Adding or moving an item in the table means
// changing these too, or the rules grey the wrong entry.
constexpr int32_t kPosManagement = 1, kPosLayout = 3, kPosHide = 7;
const OsMenuItemDef kEdit[] = {ITEM(u"Cut", DESK_CMD_CUT), ITEM(u"Copy", DESK_CMD_COPY),
                               ITEM(u"Paste", DESK_CMD_PASTE), ITEM(u"Select all", DESK_CMD_SELECT_ALL)};
// Menu 106, pop-up 1 "Operation".
const OsMenuItemDef kOperationPopup[] = {
    ITEM(u"Dock", DESK_CMD_DOCK), ITEM(u"Float", DESK_CMD_FLOAT), ITEM(u"Maximize", DESK_CMD_MAXIMIZE), SEPARATOR,
    ITEM(u"Jump in", DESK_CMD_JUMP), ITEM(u"Move", DESK_CMD_MOVE), ITEM(u"Property", DESK_CMD_PROPERTY),
    SUB(u"Edit", kEdit), SEPARATOR, ITEM(u"Close", DESK_CMD_CLOSE)};
// Places in kOperationPopup, counted the same way: the separator after Maximize is 3, so Jump in
// is 4, Move 5, Property 6 and Edit 7.
constexpr int32_t kPosJump = 4, kPosEdit = 7;
// The edit commands stand directly in this menu, not in a sub-menu as in the Operation pop-up, so
// Menu_ApplyContextRules can grey them all by command and needs no positions.
const OsMenuItemDef kWidgetContext[] = {
    ITEM(u"Dock", DESK_CMD_DOCK), ITEM(u"Float", DESK_CMD_FLOAT), ITEM(u"Maximize", DESK_CMD_MAXIMIZE), SEPARATOR,
    ITEM(u"Cut", DESK_CMD_CUT), ITEM(u"Copy", DESK_CMD_COPY), ITEM(u"Paste", DESK_CMD_PASTE),
    ITEM(u"Select all", DESK_CMD_SELECT_ALL), SEPARATOR, ITEM(u"Property", DESK_CMD_PROPERTY), SEPARATOR,
    ITEM(u"Close", DESK_CMD_CLOSE)};
const OsMenuItemDef kDockedContext[] = {ITEM(u"Dock", DESK_CMD_DOCK), ITEM(u"Float", DESK_CMD_FLOAT),
                                        ITEM(u"Maximize", DESK_CMD_MAXIMIZE), SEPARATOR,
                                        ITEM(u"Property", DESK_CMD_PROPERTY), SEPARATOR,
                                        ITEM(u"Close", DESK_CMD_CLOSE)};
const OsMenuItemDef kDeskContext[] = {ITEM(u"Open", DESK_CMD_OPEN), ITEM(u"Download", DESK_CMD_DOWNLOAD), SEPARATOR,
                                      ITEM(u"Hide", DESK_CMD_HIDE), ITEM(u"Exit", DESK_CMD_EXIT)};
const OsMenuItemDef kSettingsPages[] = {ITEM(u"General", DESK_CMD_PAGE_GENERAL), ITEM(u"Network", DESK_CMD_PAGE_NETWORK),
                                        ITEM(u"User", DESK_CMD_PAGE_USER), ITEM(u"Security", DESK_CMD_PAGE_SECURITY),
                                        SEPARATOR, ITEM(u"Cancel", DESK_CMD_PAGE_CANCEL)};

#undef ITEM
#undef SEPARATOR
#undef SUB

// Takes the array by reference so that N comes from its type and the item count cannot drift from
// the table.
template <size_t N>
OsMenu* Make(const OsMenuItemDef (&items)[N]) {
  return Os_CreateMenu(items, static_cast<int32_t>(N));
}

// A button of a bar resource: {label string, command, drop-down (the menu 106 pop-up or the
// settings pages), hidden}.
struct BarButtonDef {
  // With 0 the button is still created, but with a null label, as on the right of MENU_BAR_OK.
  int32_t label;     // string id, 0 none
  uint32_t command;
  int32_t dropDown;  // 0 none, 1 "Menu", 2 "Operation", 3 the settings pages
};
struct BarDef {
  int32_t id;
  BarButtonDef left, right;
};
// The right button's command also serves to recognise a bar later: Desk_OnActivateMenu reads it
// back to tell the main bar (MENU_BTN_MENU) from the active one (MENU_BTN_JUMP_OUT), whose left
// buttons are the same. Changing a right command here means changing that test.
const BarDef kBars[] = {
    {MENU_BAR_MAIN, {181, MENU_BTN_OPERATION, 2}, {127, MENU_BTN_MENU, 1}},
    {MENU_BAR_ACTIVE, {181, MENU_BTN_OPERATION, 2}, {131, MENU_BTN_JUMP_OUT, 0}},
    {MENU_BAR_OPEN, {102, MENU_BTN_OK, 0}, {130, MENU_BTN_CANCEL, 0}},
    {MENU_BAR_OK, {102, MENU_BTN_OK, 0}, {0, 0, 0}},
    {MENU_BAR_SETTINGS, {102, MENU_BTN_OK, 0}, {127, MENU_BTN_MENU, 3}},
    {MENU_BAR_UNINSTALL, {350, MENU_BTN_UNINSTALL, 0}, {130, MENU_BTN_CANCEL, 0}},
    {MENU_BAR_UPDATE, {207, MENU_BTN_UPDATE, 0}, {130, MENU_BTN_CANCEL, 0}},
};

// Calls Os_CreateMenu anew for each button, so bars do not share a menu and greying one leaves the
// others as they were. The numbers are those of BarButtonDef::dropDown.
OsMenu* DropDown(int32_t which) {
  switch (which) {
    case 1: return Make(kMenuPopup);
    case 2: return Make(kOperationPopup);
    case 3: return Make(kSettingsPages);
    default: return nullptr;
  }
}

// The one table of the desktop's dialogs: each part that installs its dialogs fills its own slots.
DeskDialogOps g_dialogTable{};
// Points at the table from the start, but a slot stays null until some part fills it, so each
// caller tests the slot before the call.
const DeskDialogOps* g_dialogs = &g_dialogTable;

// Counts a widget still on its way into the dock as docked. The rules that compare with
// WWIN_DOCKED alone do not, so the two tests differ while the change is pending.
bool Docked(uint32_t mode) { return mode == WWIN_DOCKED || mode == WWIN_DOCK_PENDING; }
bool Maximized(uint32_t mode) { return mode == WWIN_MAXIMIZED || mode == WWIN_MAXIMIZE_PENDING; }

// Writes the state both ways: false enables the item again, so a rule does not depend on what an
// earlier pass left in the menu.
void Grey(OsMenu* menu, uint32_t command, bool grey) {
  Os_EnableMenuItem(menu, command, OS_MF_BYCOMMAND | (grey ? OS_MF_GRAYED : OS_MF_ENABLED));
}
// For pop-ups, which have no command of their own, and for items addressed by the kPos constants.
void GreyAt(OsMenu* menu, int32_t position, bool grey) {
  Os_EnableMenuItem(menu, static_cast<uint32_t>(position), OS_MF_BYPOSITION | (grey ? OS_MF_GRAYED : OS_MF_ENABLED));
}

// A widget window whose widget defines widget.onmaximize.
int32_t Maximizable(PlayerApp* app, OsWindow window) {
  // A window without a record or view, or a player without a widget runtime, counts as not
  // maximizable, so callers need no checks of their own.
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr || app->widgetRuntime == nullptr || rec->view == nullptr) return 0;
  return Wgt_HasEventHandler(app->widgetRuntime, rec->view, "widget.onmaximize") != 0 ? 1 : 0;
}

// True when the dock bar itself or a window inside it has the focus. This is narrower than the
// dock bar being the active window, and Desk_OnActivateMenu relies on the difference.
bool FocusInDock(PlayerApp* app) {
  if (app->dockBar == 0) return false;
  const OsWindow focus = Os_GetFocus();
  return focus != 0 && (focus == app->dockBar || Os_GetTopLevel(focus) == app->dockBar);
}

void StartBrowserWith(OsWindow dialog, const WideText& address) {
  char utf8[1040] = {};
  // A setting without text becomes the empty string, because length() must not be given a null
  // pointer.
  const char16_t* text = address.text != nullptr ? address.text : u"";
  const int32_t n = Cs_WideToUtf8Buf(text, static_cast<int32_t>(std::char_traits<char16_t>::length(text)), utf8,
                                     sizeof utf8);
  // A result of 0 means the browser did not start; the user is then told with string 321 over the
  // given dialog.
  if (App_StartBrowser(utf8, n) == 0) Ui_MessageBox(dialog, UI_KIND_WARNING, 321, nullptr, nullptr, nullptr, 0);
}

}  // namespace

// Merges instead of replacing: a null slot in ops leaves the installed one alone, so several parts
// can each add their dialogs in any order. The pointers are copied, so ops need not outlive the
// call. Passing nullptr clears all the slots, including those other parts have filled.
void Desk_SetDialogOps(const DeskDialogOps* ops) {
  if (ops == nullptr) {
    g_dialogTable = DeskDialogOps{};
    return;
  }
  if (ops->runManager != nullptr) g_dialogTable.runManager = ops->runManager;
  if (ops->runSettings != nullptr) g_dialogTable.runSettings = ops->runSettings;
  if (ops->runAbout != nullptr) g_dialogTable.runAbout = ops->runAbout;
  if (ops->runProperty != nullptr) g_dialogTable.runProperty = ops->runProperty;
}

// Builds a new menu on each call and hands it to the caller, who has to destroy it or pass it on.
// An id that is not listed gives nullptr.
OsMenu* Menu_LoadMenu(int32_t menuId) {
  switch (menuId) {
    case MENU_WIDGET_CONTEXT: return Make(kWidgetContext);
    case MENU_DOCKED_CONTEXT: return Make(kDockedContext);
    case MENU_DESK_CONTEXT: return Make(kDeskContext);
    case MENU_SETTINGS_PAGES: return Make(kSettingsPages);
    default: return nullptr;
  }
}

// Looks the bar up by id and fills both buttons from its row, left first, so button 0 is the left
// and 1 the right wherever a bar is read or changed. An unknown id gives nullptr.
OsMenuBar* Menu_CreateBar(OsWindow window, int32_t barId) {
  for (const BarDef& bar : kBars) {
    if (bar.id != barId) continue;
    OsMenuBarButton buttons[2] = {};
    const BarButtonDef* defs[2] = {&bar.left, &bar.right};
    int32_t count = 0;
    for (const BarButtonDef* def : defs) {
      OsMenuBarButton& b = buttons[count++];
      b.label = def->label != 0 ? App_GetString(def->label) : nullptr;
      b.command = def->command;
      b.state = OS_MENUBAR_ENABLED;
      b.dropDown = DropDown(def->dropDown);
    }
    OsMenuBar* made = Os_CreateMenuBar(window, buttons, count);
    // The height is recorded only once a bar exists, so a failed creation does not reserve room
    // for it.
    if (made != nullptr) App_SetMenuBarHeight(OS_MENUBAR_HEIGHT);
    return made;
  }
  return nullptr;
}

void Menu_EnableBarButtons(OsMenuBar* bar, int32_t leftEnabled, int32_t rightEnabled) {
  Os_SetMenuBarButtonState(bar, 0, leftEnabled != 0 ? OS_MENUBAR_ENABLED : OS_MENUBAR_DISABLED);
  Os_SetMenuBarButtonState(bar, 1, rightEnabled != 0 ? OS_MENUBAR_ENABLED : OS_MENUBAR_DISABLED);
}

// Finds the command's position, widens it to the surrounding separators or menu ends, and checks
// that one item in the range. In the settings pages, User is at 2: the walk goes down to 0 and up
// to 3, where the separator at 4 stops it, so Cancel at 5 stays out of the group. A command that
// is not in the menu changes nothing.
void Menu_CheckRadio(OsMenu* menu, uint32_t command) {
  if (menu == nullptr) return;
  // The radio group is the run of items without a separator around the command.
  const int32_t n = Os_GetMenuItemCount(menu);
  int32_t at = -1;
  for (int32_t i = 0; i < n; ++i)
    if (Os_GetMenuItemId(menu, i) == command) at = i;
  if (at < 0) return;
  int32_t first = at, last = at;
  while (first > 0 && (Os_GetMenuState(menu, static_cast<uint32_t>(first - 1), OS_MF_BYPOSITION) & OS_MF_SEPARATOR) == 0)
    --first;
  while (last + 1 < n && (Os_GetMenuState(menu, static_cast<uint32_t>(last + 1), OS_MF_BYPOSITION) & OS_MF_SEPARATOR) == 0)
    ++last;
  Os_CheckMenuRadioItem(menu, static_cast<uint32_t>(first), static_cast<uint32_t>(last), static_cast<uint32_t>(at),
                        OS_MF_BYPOSITION);
}

void Menu_DestroyContextMenu(PlayerApp* app) {
  DesktopRecord* rec = app != nullptr ? Desk_GetRecord(app->mainDialog) : nullptr;
  if (rec == nullptr || rec->contextMenu == 0) return;
  OsMenu* menu = reinterpret_cast<OsMenu*>(rec->contextMenu);
  // Cleared before the menu is destroyed, so that nothing running during the destruction can find
  // the dying menu through the record or free it twice.
  rec->contextMenu = 0;
  Os_DestroyMenu(menu);
}

// Collects the state once so that the rule functions work on plain numbers and ask no window
// themselves. The facts are zeroed first; with a null app they stay zero, which the rules read as
// no widgets and no focus.
void Desk_GatherMenuFacts(PlayerApp* app, WidgetStore* store, DeskMenuFacts* facts) {
  *facts = DeskMenuFacts{};
  if (app == nullptr) return;
  facts->storeWidgets = store != nullptr ? Wst_CountNodes(store, WIDGET_FILTER_WIDGETS) : 0;
  // A negative count is taken as an empty store; the rules test for exactly 0 and would otherwise
  // leave Open enabled.
  if (facts->storeWidgets < 0) facts->storeWidgets = 0;
  facts->windows = Wwin_Count(app);
  facts->floating = Wwin_CountFloating(app);
  facts->maximized = Wwin_HasMaximized(app) != 0 ? 1 : 0;
  Desk_GetMenuTarget(app->mainDialog, &facts->targetKind);
  facts->netAccess = app->settings.netAccess != 0 ? 1 : 0;
  facts->moveMode = app->moveMode != 0 ? 1 : 0;
  facts->focusInDock = FocusInDock(app) ? 1 : 0;
  const OsWindow focused = Wwin_FindFocused(app);
  // Without a focused widget window the mode and the edit facts stay 0, so the rules must look at
  // hasFocused before they trust focusedMode.
  if (focused != 0) {
    facts->hasFocused = 1;
    facts->focusedMode = static_cast<uint32_t>(Wwin_GetMode(focused));
    facts->focusedInPage = Wwin_IsActive(focused);
    facts->focusedMaximizable = Maximizable(app, focused);
    facts->canCut = Wwin_CanCut(focused);
    facts->canCopy = Wwin_CanCopy(focused);
    facts->canPaste = Wwin_CanPaste(focused);
  }
}

// The command of the bar button tells which pop-up this is, and with it which kPos constants
// apply; for other buttons the menu is left as it is.
void Menu_ApplyDeskRules(OsMenu* menu, uint32_t buttonCommand, const DeskMenuFacts* f) {
  if (menu == nullptr || f == nullptr) return;
  if (buttonCommand == MENU_BTN_MENU) {
    GreyAt(menu, kPosManagement, f->maximized != 0);
    Grey(menu, DESK_CMD_OPEN, f->storeWidgets == 0 || f->maximized != 0);
    Grey(menu, DESK_CMD_UPDATE, f->storeWidgets == 0);
    Grey(menu, DESK_CMD_UNINSTALL, f->storeWidgets == 0);
    // Tiling and cascading need a floating window and no maximised one. Three windows with one
    // floating enable Layout; three with none floating grey it.
    GreyAt(menu, kPosLayout, !(f->windows > 0 && f->maximized == 0 && f->floating > 0));
    Os_CheckMenuItem(menu, DESK_CMD_NETACCESS, OS_MF_BYCOMMAND | (f->netAccess != 0 ? OS_MF_CHECKED : 0));
    // Kind 2 means the player is busy. A focused widget that is still being maximised blocks
    // hiding as well, since Maximized() includes the pending mode.
    GreyAt(menu, kPosHide, f->targetKind == 2 || (f->hasFocused != 0 && Maximized(f->focusedMode)));
    return;
  }
  if (buttonCommand != MENU_BTN_OPERATION) return;
  const uint32_t all[] = {DESK_CMD_DOCK, DESK_CMD_FLOAT, DESK_CMD_MAXIMIZE, DESK_CMD_MOVE, DESK_CMD_PROPERTY,
                          DESK_CMD_CLOSE, DESK_CMD_CUT, DESK_CMD_COPY, DESK_CMD_PASTE, DESK_CMD_SELECT_ALL};
  // The label follows what the command will do: string 203 while the focused widget's page is
  // active, else 202. It is set before the branches, so it is also renewed when no widget has the
  // focus.
  Os_SetMenuItemText(menu, kPosJump, OS_MF_BYPOSITION, App_GetString(f->hasFocused != 0 && f->focusedInPage ? 203 : 202));
  // For a floating, maximizable widget outside move mode whose page is not active, Dock, Maximize,
  // Jump and Move are enabled and Float is greyed. Once its page is active Move is greyed, but
  // Jump stays enabled as the way out.
  if (f->hasFocused != 0) {
    const uint32_t mode = f->focusedMode;
    const bool floating = mode == WWIN_FLOATING;
    Grey(menu, DESK_CMD_DOCK, mode == WWIN_DOCKED);
    Grey(menu, DESK_CMD_FLOAT, floating);
    Grey(menu, DESK_CMD_MAXIMIZE, mode == WWIN_MAXIMIZED || f->focusedMaximizable == 0);
    GreyAt(menu, kPosJump, !(floating && f->moveMode == 0));
    Grey(menu, DESK_CMD_MOVE, !(floating && f->focusedInPage == 0 && f->moveMode == 0));
    Grey(menu, DESK_CMD_PROPERTY, false);
    Grey(menu, DESK_CMD_CLOSE, false);
    const bool docked = mode == WWIN_DOCKED;
    GreyAt(menu, kPosEdit, docked);
    Grey(menu, DESK_CMD_CUT, docked || f->canCut == 0);
    Grey(menu, DESK_CMD_COPY, docked || f->canCopy == 0);
    Grey(menu, DESK_CMD_PASTE, docked || f->canPaste == 0);
    Grey(menu, DESK_CMD_SELECT_ALL, docked);
    return;
  }
  // Everything is greyed first and the dock's few commands are enabled after it; the other order
  // would grey them again. Jump and Edit are not in the list and are greyed by position.
  for (uint32_t command : all) Grey(menu, command, true);
  GreyAt(menu, kPosJump, true);
  GreyAt(menu, kPosEdit, true);
  // With the focus in the dock, Dock, Maximize and Property can still be useful because
  // Desk_OnCommand forwards them to the dock bar. Float stays greyed, as it has no such path.
  if (f->focusInDock != 0) {
    Grey(menu, DESK_CMD_DOCK, false);
    Grey(menu, DESK_CMD_MAXIMIZE, f->dockEntryMaximizable == 0);
    Grey(menu, DESK_CMD_PROPERTY, false);
    Grey(menu, DESK_CMD_CLOSE, false);
  }
}

void Menu_ApplyContextRules(OsMenu* menu, uintptr_t which, const DeskMenuFacts* f) {
  if (menu == nullptr || f == nullptr) return;
  if (which == 1) {
    Grey(menu, DESK_CMD_OPEN, f->storeWidgets == 0 || f->maximized != 0);
    return;
  }
  // Tested first in each rule below, because without a focused widget the mode is just 0 and says
  // nothing about a window.
  const bool none = f->hasFocused == 0;
  const uint32_t mode = f->focusedMode;
  Grey(menu, DESK_CMD_DOCK, none || mode == WWIN_DOCKED);
  Grey(menu, DESK_CMD_FLOAT, none || mode == WWIN_FLOATING);
  Grey(menu, DESK_CMD_MAXIMIZE, none || mode == WWIN_MAXIMIZED || f->focusedMaximizable == 0);
  Grey(menu, DESK_CMD_CUT, none || f->canCut == 0);
  Grey(menu, DESK_CMD_COPY, none || f->canCopy == 0);
  Grey(menu, DESK_CMD_PASTE, none || f->canPaste == 0);
  Grey(menu, DESK_CMD_SELECT_ALL, none || Docked(mode));
}

// Picks the active dock bar first, then the dialog if it is active, then the focused widget
// window. The kind is 0 for no target, 1 for a target and 2 for a busy player. Busy overrides the
// others, and the active window then stands in for a missing target. A dialog without a record
// gives 0 and kind 0.
OsWindow Desk_GetMenuTarget(OsWindow dialog, int32_t* kind) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  int32_t k = 0;
  OsWindow target = 0;
  if (rec != nullptr) {
    PlayerApp* app = rec->application;
    const OsWindow active = Os_GetActiveWindow();
    if (app->dockBar != 0 && active == app->dockBar) {
      target = app->dockBar;
    } else if (active == dialog) {
      target = dialog;
    } else {
      target = Wwin_FindFocused(app);
    }
    k = target != 0 ? 1 : 0;
    if (App_TestUiFlags(app, UI_ANSWERING_REQUEST | UI_MESSAGE_BOX | UI_MODAL_DIALOG | UI_WIDGET_STARTING |
                                 UI_ARGUMENT_PENDING) != 0) {
      k = 2;
      if (target == 0) target = active;
    }
  }
  if (kind != nullptr) *kind = k;
  return target;
}

intptr_t Desk_OnActivateMenu(OsWindow dialog, uintptr_t /*wParam*/) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr) return 0;
  PlayerApp* app = rec->application;
  if (App_TestUiFlags(app, UI_HIDDEN) != 0) return 0;
  int32_t kind = 0;
  OsWindow target = Desk_GetMenuTarget(dialog, &kind);
  OsMenuBar* bar = reinterpret_cast<OsMenuBar*>(rec->menuBar);
  // Without a window to build the bar for, the desktop keeps its own: the soft keys must never go,
  // or nothing on the screen reaches the menus again.
  if (kind == 0) target = dialog;
  if (kind == 2) {
    // The desktop's own bar goes off while the player is busy; the bar of a dialog that shows it
    // as the desktop's (the widget manager's OK and Cancel) stays the dialog's.
    const uint32_t right = bar != nullptr ? Os_GetMenuBarButtonCommand(bar, 1) : 0;
    // These two right-hand commands mark the desktop's own bars. A bar with Cancel on the right
    // belongs to an open dialog and keeps its buttons.
    if (right == MENU_BTN_MENU || right == MENU_BTN_JUMP_OUT) Menu_EnableBarButtons(bar, 0, 0);
    return 1;
  }
  const bool dockActive = app->dockBar != 0 && Os_GetActiveWindow() == app->dockBar;
  const OsWindow focused = Wwin_FindFocused(app);
  const uint32_t mode = static_cast<uint32_t>(Wwin_GetMode(target));
  // The active bar needs a target that is a widget window with an active page and is neither
  // maximised nor about to be. The dock bar and the dialog itself get the main bar.
  const int32_t id = !dockActive && focused != 0 && target != dialog && Wwin_IsActive(target) != 0 && !Maximized(mode)
                         ? MENU_BAR_ACTIVE
                         : MENU_BAR_MAIN;
  // The bar is rebuilt only when it changes.
  if (bar == nullptr || Os_GetMenuBarButtonCommand(bar, 1) != (id == MENU_BAR_ACTIVE ? MENU_BTN_JUMP_OUT : MENU_BTN_MENU)) {
    Os_DestroyMenuBar(bar);
    bar = Menu_CreateBar(dialog, id);
    rec->menuBar = reinterpret_cast<intptr_t>(bar);
  }
  // When the dock bar is active but nothing in it has the focus, Operation would have nothing to
  // act on.
  const bool leftDisabled = dockActive && !FocusInDock(app);
  // Runs even when the bar was kept, since this is what turns the buttons on again after a busy
  // spell switched them off.
  Menu_EnableBarButtons(bar, leftDisabled ? 0 : 1, 1);
  return 1;
}

// Only fills an empty slot, so it can be called repeatedly and does not replace a bar already
// there, whichever kind it is.
void Desk_EnsureMenuBar(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec != nullptr && rec->menuBar == 0) rec->menuBar = reinterpret_cast<intptr_t>(Menu_CreateBar(dialog, MENU_BAR_MAIN));
}

// Gathers the facts afresh for each call, so the pop-up shows the state at the moment it opens and
// not that of the bar's creation.
void Desk_OnInitMenuPopup(PlayerApp* app, WidgetStore* store, OsMenu* menu, uint32_t buttonCommand) {
  if (app == nullptr || menu == nullptr) return;
  if (buttonCommand != MENU_BTN_MENU && buttonCommand != MENU_BTN_OPERATION) return;
  DeskMenuFacts facts;
  Desk_GatherMenuFacts(app, store, &facts);
  Menu_ApplyDeskRules(menu, buttonCommand, &facts);
}

intptr_t Desk_OnContextMenu(PlayerApp* app, WidgetStore* store, uintptr_t which, const OsPoint* point) {
  if (app == nullptr || which > 1) return 0;
  DesktopRecord* rec = Desk_GetRecord(app->mainDialog);
  if (rec == nullptr) return 0;
  DeskMenuFacts facts;
  Desk_GatherMenuFacts(app, store, &facts);
  // A docked widget, or one about to dock, gets the menu without edit commands. With no focused
  // widget the full widget menu is used, and the rules grey its commands.
  OsMenu* menu = Menu_LoadMenu(which == 1 ? MENU_DESK_CONTEXT
                               : facts.hasFocused != 0 && Docked(facts.focusedMode) ? MENU_DOCKED_CONTEXT
                                                                                    : MENU_WIDGET_CONTEXT);
  if (menu == nullptr) return 0;
  Menu_ApplyContextRules(menu, which, &facts);
  const OsWindow maximized = Wwin_FindMaximized(app);
  // When another widget than the focused one is maximised, no menu is shown: the maximised window
  // gets a WWIN_MAXIMIZED command instead. The new menu is not in the record yet, so it has to be
  // destroyed here.
  if (maximized != 0 && maximized != Wwin_FindFocused(app)) {
    Os_DestroyMenu(menu);
    Os_SendMessage(maximized, OS_MSG_COMMAND, WWIN_MAXIMIZED, 0);
    return 1;
  }
  // The previous menu goes before the record takes the new one, or its only pointer here would be
  // overwritten.
  Menu_DestroyContextMenu(app);
  const OsPoint at = point != nullptr ? *point : OsPoint{0, 0};
  // The menu is freed when it closes; the record forgets it then.
  rec->contextMenu = reinterpret_cast<intptr_t>(menu);
  // When the menu could not be shown there is no closing to free it, so the record is cleared and
  // the menu destroyed at once.
  if (Os_TrackPopupMenu(menu, 0, at.x, at.y, app->mainDialog, 0) == 0) {
    rec->contextMenu = 0;
    Os_DestroyMenu(menu);
  }
  return 1;
}

// Carries out the commands of both soft keys, their pop-ups and the context menus. Greying is only
// display, so the cases that need a focused widget test for it again. Unknown commands return 1
// like handled ones.
intptr_t Desk_OnCommand(OsWindow dialog, uint32_t command, intptr_t /*lParam*/) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr) return 0;
  PlayerApp* app = rec->application;
  // A context menu's command ends its menu.
  if (rec->contextMenu != 0 && Os_GetOpenMenu() == nullptr) Menu_DestroyContextMenu(app);
  const OsWindow focused = Wwin_FindFocused(app);
  // Passes the command on unchanged, and only while the focus is really in the dock; otherwise it
  // is dropped.
  auto forwardToDock = [&]() {
    if (FocusInDock(app)) Os_SendMessage(app->dockBar, OS_MSG_COMMAND, command, 0);
  };
  switch (command) {
    case MENU_BTN_OK:
    case MENU_BTN_CANCEL:
    case MENU_BTN_UPDATE:
    case MENU_BTN_UNINSTALL:
      // The soft keys of a dialog that shows its bar as the desktop's (the widget manager and its
      // progress dialog): the command is the open dialog's.
      if (App_TestUiFlags(app, UI_MODAL_DIALOG) != 0 && App_TestUiFlags(app, UI_MESSAGE_BOX) == 0 &&
          app->currentDialog != 0 && app->currentDialog != dialog)
        Os_SendMessage(app->currentDialog, OS_MSG_COMMAND, command, 0);
      return 1;
    case DESK_CMD_OPEN:
      if (App_TestUiFlags(app, UI_BUSY) != 0) return 1;
      if (rec->store == nullptr || Wst_CountNodes(rec->store, WIDGET_FILTER_WIDGETS) <= 0) return 1;
      // Counted before the slot is tested, so the record shows the request even when no manager is
      // installed.
      rec->managerRuns++;
      rec->lastManagerKind = DESK_MANAGER_OPEN;
      if (g_dialogs != nullptr && g_dialogs->runManager != nullptr) g_dialogs->runManager(app, DESK_MANAGER_OPEN);
      return 1;
    case DESK_CMD_UPDATE:
    case DESK_CMD_UNINSTALL: {
      const int32_t kind = command == DESK_CMD_UPDATE ? DESK_MANAGER_UPDATE : DESK_MANAGER_UNINSTALL;
      rec->managerRuns++;
      rec->lastManagerKind = kind;
      if (g_dialogs != nullptr && g_dialogs->runManager != nullptr) g_dialogs->runManager(app, kind);
      return 1;
    }
    case DESK_CMD_DOWNLOAD:
    case DESK_CMD_HELP:
      // Only a No stops here, and it is the one command outcome that returns 0.
      if (Ui_MessageBox(dialog, UI_KIND_CONFIRM, 154, nullptr, nullptr, nullptr, 0) == UI_ANSWER_NO) return 0;
      StartBrowserWith(dialog, command == DESK_CMD_DOWNLOAD ? app->settings.urlGetNewWidgets : app->settings.urlHelp);
      return 1;
    case DESK_CMD_TILE: Desk_Tile(dialog); return 1;
    case DESK_CMD_CASCADE: Desk_Cascade(dialog); return 1;
    case DESK_CMD_SETTINGS:
      if (g_dialogs != nullptr && g_dialogs->runSettings != nullptr) g_dialogs->runSettings(app, rec->store);
      return 1;
    case DESK_CMD_NETACCESS:
      // The setting, its effective value and the desktop record's copy change together so that
      // they agree. Switching access off also releases the connection at once.
      app->settings.netAccess = app->settings.netAccess != 0 ? 0 : 1;
      app->settings.netAccessEffective = app->settings.netAccess;
      rec->netAccess = app->settings.netAccess;
      if (app->settings.netAccess == 0) Conn_Release(&app->conn);
      return 1;
    case DESK_CMD_ABOUT:
      // The flag brackets the call, so Desk_GetMenuTarget reports the player busy while the dialog
      // runs. This holds only if runAbout returns after the dialog has closed.
      App_SetUiFlag(app, UI_MODAL_DIALOG, 1);
      if (g_dialogs != nullptr && g_dialogs->runAbout != nullptr) g_dialogs->runAbout(app);
      App_SetUiFlag(app, UI_MODAL_DIALOG, 0);
      return 1;
    case DESK_CMD_HIDE:
      Desk_Hide(dialog);
      App_SetUiFlag(app, UI_HIDDEN, 1);
      return 1;
    case DESK_CMD_EXIT: Desk_Exit(dialog); return 1;
    case DESK_CMD_DOCK:
      if (focused != 0) Desk_Dock(app, focused, 0);
      else forwardToDock();
      return 1;
    case DESK_CMD_FLOAT:
      if (focused != 0) Desk_Float(app, focused);
      return 1;
    case DESK_CMD_MAXIMIZE:
      // Maximising ends move mode, whether or not the widget turns out to be maximizable.
      app->moveMode = 0;
      if (focused != 0) {
        // A widget without widget.onmaximize is never maximised, whichever menu asked.
        if (Maximizable(app, focused) != 0) Desk_Maximize(app, focused);
      } else {
        forwardToDock();
      }
      return 1;
    case DESK_CMD_JUMP:
    case MENU_BTN_JUMP_OUT:
      // Jumping is done by a key message: Escape leaves an active page, Return enters an inactive
      // one. This matches the label set in Menu_ApplyDeskRules.
      if (focused != 0) Os_SendMessage(focused, OS_MSG_KEYDOWN, Wwin_IsActive(focused) != 0 ? VK_ESCAPE : VK_RETURN, 0);
      return 1;
    case DESK_CMD_MOVE:
      // Toggles. While move mode is on, the Operation pop-up greys both Jump and Move. The
      // deactivation is posted, not sent, so the widget window handles it after this command has
      // returned.
      app->moveMode = app->moveMode != 0 ? 0 : 1;
      if (focused != 0) Os_PostMessage(focused, WM_WWIN_DEACTIVATE, 0, 0);
      return 1;
    case DESK_CMD_PROPERTY:
      if (focused != 0) {
        if (g_dialogs != nullptr && g_dialogs->runProperty != nullptr) g_dialogs->runProperty(app, focused);
      } else {
        forwardToDock();
      }
      return 1;
    case DESK_CMD_CUT: if (focused != 0) Wwin_Cut(focused); return 1;
    case DESK_CMD_COPY: if (focused != 0) Wwin_Copy(focused); return 1;
    case DESK_CMD_PASTE: if (focused != 0) Wwin_Paste(focused); return 1;
    case DESK_CMD_SELECT_ALL: if (focused != 0) Wwin_SelectAll(focused); return 1;
    case DESK_CMD_CLOSE: Desk_CloseFocusedWidget(dialog); return 1;
    default: return 1;
  }
}
