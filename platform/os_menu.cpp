/*
 * Runs pop-up menus and a bar of up to two buttons along the bottom of the screen. A menu is a
 * tree that owns its sub-menus; the open ones form a stack, g_levels up to g_depth, whose
 * innermost level takes the keys. Os_TrackPopupMenu opens the first level, OpenSub pushes further
 * ones, and CloseFrom pops them, giving the focus back and destroying a handed-over menu when the
 * last one goes. A chosen item closes everything and then posts its command to the owner.
 * Os_TranslateMenuMessage handles function keys and presses outside the menus. The stack is shared
 * without locks, so it belongs to one thread.
 */
#include "platform/os_menu.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/os_font.h"
#include "platform/os_screen.h"
#include "platform/os_window_tree.h"

namespace {

// Counts the closing zero, so at most 63 units of a text are kept.
constexpr int32_t kTextUnits = 64;
constexpr int32_t kMaxDepth = 4;  // open pop-ups: a menu and its sub-menus
constexpr int32_t kItemHeight = 20, kSeparatorHeight = 7, kPadX = 8, kMarkWidth = 14, kArrowWidth = 12;
constexpr int32_t kMinWidth = 60;
constexpr uint32_t kBarColour = 0x202830, kBarText = 0xFFFFFF, kBarDisabled = 0x707880;
constexpr uint32_t kMenuColour = 0xF4F4F4, kMenuBorder = 0x404040, kMenuText = 0x000000, kMenuGrey = 0x909090,
                   kHighlightText = 0xFFFFFF;
constexpr uint32_t VK_RETURN = 13, VK_ESCAPE = 27, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;
const char kPopupClass[] = "OsPopupMenu";
const char kBarClass[] = "OsMenuBar";

// The text is held inline and sub is owned by the menu. An item with a sub-menu is not found by
// its command.
struct Item {
  char16_t text[kTextUnits];
  uint32_t command;
  uint32_t flags;
  OsMenu* sub;
};

}  // namespace

// Owns the item array (nullptr when count is 0) and, through it, the sub-menus.
struct OsMenu {
  Item* items;
  int32_t count;
};

// Owns the drop-down menus of its buttons. The label pointers in buttons lead into labels, so the
// struct must not be moved or copied byte by byte.
struct OsMenuBar {
  OsWindow window;
  OsWindow owner;
  OsMenuBarButton buttons[2];
  char16_t labels[2][kTextUnits];
  int32_t count;
  OsMenuBar* newer;  // the list of bars, newest first
  OsMenuBar* older;
};

namespace {

// The open pop-ups, outermost first.
struct Level {
  OsWindow window;
  OsMenu* menu;
  // A position in menu, or -1 when nothing is highlighted.
  int32_t highlight;
};
Level g_levels[kMaxDepth];
int32_t g_depth = 0;
// Gets OS_MSG_INITMENUPOPUP and the chosen command, and owns the pop-up windows; 0 while no menu
// is open.
OsWindow g_owner = 0;
// The menu given with OS_TPM_DESTROYMENU, destroyed once the last level has closed.
OsMenu* g_destroyOnClose = nullptr;
// The window that had the focus before the first level opened.
OsWindow g_focusBefore = 0;
OsMenuBar* g_newestBar = nullptr;
OsFont* g_font = nullptr;

OsFont* Font() {
  if (g_font == nullptr) g_font = Os_CreateFont("DejaVu Sans", 13, 400, 0);
  return g_font;
}

// Cuts the text at 63 units and closes it with a zero; nullptr gives an empty text.
void CopyText(char16_t* to, const char16_t* from) {
  int32_t n = 0;
  while (from != nullptr && n < kTextUnits - 1 && from[n] != 0) {
    to[n] = from[n];
    ++n;
  }
  to[n] = 0;
}

int32_t Length(const char16_t* text) {
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The item by command (depth first into sub-menus) or by position; its menu in *in.
Item* Find(const OsMenu* menu, uint32_t item, uint32_t by, int32_t* position = nullptr) {
  if (menu == nullptr) return nullptr;
  // A position counts in this menu only and never reaches into a sub-menu.
  if ((by & OS_MF_BYPOSITION) != 0) {
    if (item >= static_cast<uint32_t>(menu->count)) return nullptr;
    if (position != nullptr) *position = static_cast<int32_t>(item);
    return &menu->items[item];
  }
  for (int32_t i = 0; i < menu->count; ++i) {
    Item& it = menu->items[i];
    if (it.sub == nullptr && (it.flags & OS_MF_SEPARATOR) == 0 && it.command == item) {
      // The position is that within the menu holding the item, which may be a sub-menu of the one
      // searched.
      if (position != nullptr) *position = i;
      return &it;
    }
    if (it.sub != nullptr)
      if (Item* found = Find(it.sub, item, by, position)) return found;
  }
  return nullptr;
}

bool Choosable(const Item& it) { return (it.flags & (OS_MF_GRAYED | OS_MF_SEPARATOR)) == 0; }

// Measured on a 1 by 1 scratch DIB, because a menu's size is needed before its window exists. 0
// when no context can be made.
int32_t TextWidth(const char16_t* text) {
  OsDib* dib = Os_CreateDibSection(1, 1, 32);
  OsDc* dc = dib != nullptr ? Os_CreateDibDc(dib) : nullptr;
  int32_t w = 0, h = 0;
  if (dc != nullptr) {
    Os_SelectFont(dc, Font());
    Os_GetTextExtent(dc, text, Length(text), &w, &h);
    Os_DeleteDc(dc);
  }
  Os_DeleteDib(dib);
  return w;
}

// The row heights used here must match those in ItemAt, ItemTop and PaintPopup, or presses would
// land on the wrong row.
void MenuSize(const OsMenu* menu, int32_t* width, int32_t* height) {
  // The 2 is the border, one pixel above and one below: three items and a separator make 2 + 3 *
  // 20 + 7 = 69.
  int32_t w = kMinWidth, h = 2;
  for (int32_t i = 0; i < menu->count; ++i) {
    const Item& it = menu->items[i];
    h += (it.flags & OS_MF_SEPARATOR) != 0 ? kSeparatorHeight : kItemHeight;
    // A text 50 wide without a sub-menu needs 14 + 50 + 8 + 2 = 74; one 20 wide needs 44 and gets
    // the minimum of 60.
    const int32_t tw = kMarkWidth + TextWidth(it.text) + kPadX + (it.sub != nullptr ? kArrowWidth : 0) + 2;
    if (tw > w) w = tw;
  }
  *width = w;
  *height = h;
}

// The position of the item whose row holds y (client pixels), or -1.
int32_t ItemAt(const OsMenu* menu, int32_t y) {
  // Rows start under the one-pixel border, so two plain items cover y 1 to 20 and 21 to 40.
  // Separators and greyed items are answered too; the callers test with Choosable.
  int32_t top = 1;
  for (int32_t i = 0; i < menu->count; ++i) {
    const int32_t h = (menu->items[i].flags & OS_MF_SEPARATOR) != 0 ? kSeparatorHeight : kItemHeight;
    if (y >= top && y < top + h) return i;
    top += h;
  }
  return -1;
}

int32_t ItemTop(const OsMenu* menu, int32_t position) {
  int32_t top = 1;
  for (int32_t i = 0; i < position && i < menu->count; ++i)
    top += (menu->items[i].flags & OS_MF_SEPARATOR) != 0 ? kSeparatorHeight : kItemHeight;
  return top;
}

// Finds its level by the window, since each open pop-up is painted by the same procedure. A window
// that is not in the stack gets just the empty frame.
void PaintPopup(OsWindow window) {
  int32_t level = -1;
  for (int32_t i = 0; i < g_depth; ++i)
    if (g_levels[i].window == window) level = i;
  OsRect box{};
  OsDc* dc = Os_BeginPaint(window, &box);
  if (dc == nullptr) return;
  OsRect client{};
  Os_GetClientRect(window, &client);
  // The whole area is filled with the border colour and the inside painted over it, which leaves a
  // one-pixel frame.
  Os_FillRect(dc, &client, kMenuBorder);
  OsRect inner{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
  Os_FillRect(dc, &inner, kMenuColour);
  if (level >= 0) {
    const OsMenu* menu = g_levels[level].menu;
    Os_SelectFont(dc, Font());
    Os_SetBkMode(dc, OS_BK_TRANSPARENT);
    OsTextMetrics tm{};
    Os_GetTextMetrics(dc, &tm);
    int32_t top = 1;
    for (int32_t i = 0; i < menu->count; ++i) {
      const Item& it = menu->items[i];
      if ((it.flags & OS_MF_SEPARATOR) != 0) {
        OsRect line{inner.left + 4, top + kSeparatorHeight / 2, inner.right - 4, top + kSeparatorHeight / 2 + 1};
        Os_FillRect(dc, &line, kMenuGrey);
        top += kSeparatorHeight;
        continue;
      }
      // The mouse can put the highlight on a separator or a greyed item, so Choosable is asked
      // again before lighting the row.
      const bool lit = i == g_levels[level].highlight && Choosable(it);
      OsRect row{inner.left, top, inner.right, top + kItemHeight};
      if (lit) Os_FillRect(dc, &row, Os_GetHighlightColour());
      const uint32_t colour = (it.flags & OS_MF_GRAYED) != 0 ? kMenuGrey : lit ? kHighlightText : kMenuText;
      if ((it.flags & OS_MF_CHECKED) != 0) {
        // A check is a square mark, a radio check a smaller one.
        const int32_t s = (it.flags & OS_MF_RADIOCHECK) != 0 ? 3 : 4;
        const int32_t cx = inner.left + kMarkWidth / 2, cy = top + kItemHeight / 2;
        // A half side of 4 gives a square of 8 by 8 pixels, and 3 one of 6 by 6.
        OsRect mark{cx - s, cy - s, cx + s, cy + s};
        Os_FillRect(dc, &mark, colour);
      }
      Os_SetTextColour(dc, colour);
      const int32_t ty = top + (kItemHeight - tm.height) / 2;
      Os_TextOut(dc, inner.left + kMarkWidth, ty, &row, it.text, Length(it.text));
      if (it.sub != nullptr) {
        const int32_t ax = inner.right - kArrowWidth + 2, ay = top + kItemHeight / 2;
        const OsPoint arrow[3] = {{ax, ay - 4}, {ax + 5, ay}, {ax, ay + 5}};
        Os_SetBrush(dc, colour, 0);
        Os_FillPolygon(dc, arrow, 3);
      }
      top += kItemHeight;
    }
  }
  Os_EndPaint(window, dc);
}

// Closes the given level and all deeper ones, innermost first; 0 closes the whole menu.
void CloseFrom(int32_t level) {
  while (g_depth > level) {
    --g_depth;
    const OsWindow w = g_levels[g_depth].window;
    // The level leaves the stack before its window is destroyed, so a call that comes back in
    // meanwhile does not find it open.
    g_levels[g_depth] = Level{};
    if (w != 0) Os_DestroyWindow(w);
  }
  if (g_depth == 0) {
    // Taken out of the globals first and destroyed last, when no level refers to the menu any
    // more; Os_DestroyMenu then has nothing left to close.
    OsMenu* owned = g_destroyOnClose;
    g_destroyOnClose = nullptr;
    g_owner = 0;
    // The window may have been destroyed while the menu was open.
    if (g_focusBefore != 0 && Os_IsWindow(g_focusBefore) != 0) Os_SetFocus(g_focusBefore);
    g_focusBefore = 0;
    if (owned != nullptr) Os_DestroyMenu(owned);
  } else {
    // The level that is now innermost has to get the keys.
    Os_SetFocus(g_levels[g_depth - 1].window);
  }
}

// Steps round the menu to the next item that can be chosen. After one full round without any, the
// highlight stays where it was.
void MoveHighlight(Level& level, int32_t step) {
  const OsMenu* menu = level.menu;
  int32_t at = level.highlight;
  for (int32_t tries = 0; tries < menu->count; ++tries) {
    // With no highlight, Down starts at the first item and Up at the last. Adding the count keeps
    // the remainder from going negative: 3 items, from 0 with step -1, gives (0 - 1 + 3) % 3 = 2.
    at = at < 0 ? (step > 0 ? 0 : menu->count - 1) : (at + step + menu->count) % menu->count;
    if (Choosable(menu->items[at])) {
      level.highlight = at;
      Os_InvalidateRect(level.window, nullptr);
      return;
    }
  }
}

OsWindow ShowLevel(OsMenu* menu, int32_t x, int32_t y, uint32_t flags);

void OpenSub(int32_t level) {
  Level& l = g_levels[level];
  if (l.highlight < 0 || g_depth >= kMaxDepth) return;
  Item& it = l.menu->items[l.highlight];
  if (it.sub == nullptr || !Choosable(it)) return;
  // ShowLevel pushes at g_depth, so deeper levels must go first for the sub-menu to land right
  // after its parent.
  CloseFrom(level + 1);
  OsRect rect{};
  Os_GetWindowRect(l.window, &rect.left, &rect.top, &rect.right, &rect.bottom);
  // Sent before ShowLevel measures the sub-menu, so the owner can still change its texts and
  // states.
  if (g_owner != 0) Os_SendMessage(g_owner, OS_MSG_INITMENUPOPUP, reinterpret_cast<uintptr_t>(it.sub), 0);
  // The sub-menu overlaps its parent by 2 pixels, and the -1 makes up for its own border, so its
  // first row is level with the highlighted one.
  ShowLevel(it.sub, rect.right - 2, rect.top + ItemTop(l.menu, l.highlight) - 1, 0);
}

// Acts on the highlighted item of the level: a sub-menu is opened, a command ends the menu.
void Choose(int32_t level) {
  Level& l = g_levels[level];
  if (l.highlight < 0) return;
  const Item& it = l.menu->items[l.highlight];
  if (!Choosable(it)) return;
  if (it.sub != nullptr) {
    OpenSub(level);
    return;
  }
  // Both are copied because CloseFrom resets g_owner and may free the menu that holds the item.
  const OsWindow owner = g_owner;
  const uint32_t command = it.command;
  CloseFrom(0);
  // Posted, not sent, so the owner handles the command from its queue, after the menus have
  // closed.
  if (owner != 0) Os_PostMessage(owner, OS_MSG_COMMAND, command, 0);
}

// Keys act on the innermost level. The answer is 1 for each key while a menu is open, so none gets
// through to other windows, and 0 when none is open.
int32_t PopupKey(uint32_t key) {
  if (g_depth == 0) return 0;
  Level& top = g_levels[g_depth - 1];
  switch (key) {
    case VK_UP: MoveHighlight(top, -1); return 1;
    case VK_DOWN: MoveHighlight(top, 1); return 1;
    case VK_RIGHT: OpenSub(g_depth - 1); return 1;
    case VK_LEFT:
      // Left goes back from a sub-menu but leaves the outermost menu open; Escape closes that one
      // too.
      if (g_depth > 1) CloseFrom(g_depth - 1);
      return 1;
    case VK_ESCAPE: CloseFrom(g_depth - 1); return 1;
    case VK_RETURN: Choose(g_depth - 1); return 1;
    default: return 1;  // the menu holds the keys while it is open
  }
}

intptr_t PopupProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case OS_MSG_PAINT: PaintPopup(window); return 0;
    case OS_MSG_KEYDOWN: return PopupKey(static_cast<uint32_t>(wParam));
    case OS_MSG_LBUTTONDOWN:
    case OS_MSG_MOUSEMOVE:
    case OS_MSG_LBUTTONUP: {
      for (int32_t i = 0; i < g_depth; ++i) {
        if (g_levels[i].window != window) continue;
        // Read as a signed 16-bit value, so a point above the window is negative and hits no item.
        const int32_t y = static_cast<int16_t>(static_cast<uint32_t>(lParam) >> 16);
        const int32_t at = ItemAt(g_levels[i].menu, y);
        // The highlight follows the pointer in the window's own level, which need not be the
        // innermost, and goes to -1 off the rows.
        if (at != g_levels[i].highlight) {
          g_levels[i].highlight = at;
          Os_InvalidateRect(window, nullptr);
        }
        // The item is chosen on release, not on press. Choose may close this very level, so
        // nothing is read from the stack afterwards.
        if (message == OS_MSG_LBUTTONUP && at >= 0) Choose(i);
        return 0;
      }
      return 0;
    }
    default: return 0;
  }
}

// Places, creates and pushes one pop-up. 0 for an empty menu, a full stack or a window that cannot
// be made, and the stack is then unchanged.
OsWindow ShowLevel(OsMenu* menu, int32_t x, int32_t y, uint32_t flags) {
  static const int32_t registered = Os_RegisterWindowClass(kPopupClass, PopupProc);
  if (registered == 0 || menu == nullptr || menu->count == 0 || g_depth >= kMaxDepth) return 0;
  int32_t w = 0, h = 0;
  MenuSize(menu, &w, &h);
  int32_t sw = 0, sh = 0;
  Os_GetScreenSize(&sw, &sh);
  // With these flags x and y name the right and bottom edges.
  if ((flags & OS_TPM_RIGHTALIGN) != 0) x -= w;
  if ((flags & OS_TPM_BOTTOMALIGN) != 0) y -= h;
  // Pushed back inside the screen: on a width of 800, a menu 200 wide at x 700 moves to 600. The
  // left and top edges are tested last, so a menu larger than the screen shows its beginning.
  if (x + w > sw) x = sw - w;
  if (y + h > sh) y = sh - h;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  const OsWindow window = Os_CreateWindowEx(OS_WS_EX_TOPMOST | OS_WS_EX_TOOLWINDOW, kPopupClass, "", OS_WS_POPUP, x,
                                            y, w, h, g_owner, 0);
  if (window == 0) return 0;
  // Pushed before the window is shown, because painting and mouse handling look the window up in
  // the stack.
  g_levels[g_depth++] = Level{window, menu, -1};
  // From -1, this lands on the first item that can be chosen.
  MoveHighlight(g_levels[g_depth - 1], 1);
  Os_SetWindowPos(window, OS_HWND_TOPMOST, 0, 0, 0, 0, OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_SHOWWINDOW);
  Os_SetFocus(window);
  return window;
}

bool IsMenuWindow(OsWindow window) {
  for (int32_t i = 0; i < g_depth; ++i)
    if (g_levels[i].window == window) return true;
  return false;
}

// ---- The bar ----

void PaintBar(OsMenuBar* bar) {
  OsRect box{};
  OsDc* dc = Os_BeginPaint(bar->window, &box);
  if (dc == nullptr) return;
  OsRect client{};
  Os_GetClientRect(bar->window, &client);
  Os_FillRect(dc, &client, kBarColour);
  OsRect divider{client.right / 2, client.top + 4, client.right / 2 + 1, client.bottom - 4};
  Os_FillRect(dc, &divider, kBarDisabled);
  Os_SelectFont(dc, Font());
  Os_SetBkMode(dc, OS_BK_TRANSPARENT);
  OsTextMetrics tm{};
  Os_GetTextMetrics(dc, &tm);
  for (int32_t i = 0; i < bar->count; ++i) {
    const OsMenuBarButton& b = bar->buttons[i];
    if (b.label == nullptr) continue;
    // Button 0 has the left half and button 1 the part after the divider: a width of 240 gives 0
    // to 120 and 121 to 240.
    const OsRect half{i == 0 ? client.left : client.right / 2 + 1, client.top, i == 0 ? client.right / 2 : client.right,
                      client.bottom};
    int32_t tw = 0, th = 0;
    Os_GetTextExtent(dc, b.label, Length(b.label), &tw, &th);
    Os_SetTextColour(dc, b.state == OS_MENUBAR_ENABLED ? kBarText : kBarDisabled);
    Os_TextOut(dc, half.left + (half.right - half.left - tw) / 2, (client.bottom - tm.height) / 2, &half, b.label,
               Length(b.label));
  }
  Os_EndPaint(bar->window, dc);
}

// While Os_CreateWindowEx is still running, the new bar's window field is 0, so messages sent
// during creation find no bar and BarProc ignores them.
OsMenuBar* BarOf(OsWindow window) {
  for (OsMenuBar* b = g_newestBar; b != nullptr; b = b->older)
    if (b->window == window) return b;
  return nullptr;
}

intptr_t BarProc(OsWindow window, uint32_t message, uintptr_t /*wParam*/, intptr_t lParam) {
  OsMenuBar* bar = BarOf(window);
  if (bar == nullptr) return 0;
  switch (message) {
    case OS_MSG_PAINT: PaintBar(bar); return 0;
    case OS_MSG_LBUTTONDOWN: {
      OsRect client{};
      Os_GetClientRect(window, &client);
      const int32_t x = static_cast<int16_t>(static_cast<uint32_t>(lParam) & 0xFFFF);
      // On a bar with one button the right half gives index 1, which Os_PressMenuBarButton
      // refuses.
      Os_PressMenuBarButton(bar, x < client.right / 2 ? 0 : 1);
      return 0;
    }
    default: return 0;
  }
}

OsMenuBar* NewestVisibleBar() {
  for (OsMenuBar* b = g_newestBar; b != nullptr; b = b->older)
    if (Os_IsWindowVisible(b->window) != 0) return b;
  return nullptr;
}

}  // namespace

// Copies the definitions with all nested sub-menus, so the caller's arrays and texts may go
// afterwards. A count of 0 gives a valid empty menu, which cannot be opened.
OsMenu* Os_CreateMenu(const OsMenuItemDef* items, int32_t count) {
  if (count < 0 || (count > 0 && items == nullptr)) return nullptr;
  auto* menu = static_cast<OsMenu*>(std::calloc(1, sizeof(OsMenu)));
  if (menu == nullptr) return nullptr;
  // Zeroed memory matters: if a sub-menu fails below, Os_DestroyMenu walks all the items and must
  // find nullptr in those not yet filled.
  menu->items = count > 0 ? static_cast<Item*>(std::calloc(static_cast<size_t>(count), sizeof(Item))) : nullptr;
  if (count > 0 && menu->items == nullptr) {
    std::free(menu);
    return nullptr;
  }
  menu->count = count;
  for (int32_t i = 0; i < count; ++i) {
    Item& it = menu->items[i];
    CopyText(it.text, items[i].text);
    it.command = items[i].command;
    // OS_MF_POPUP is not taken from the caller; it is set below for items that really have a
    // sub-menu.
    it.flags = items[i].flags & (OS_MF_GRAYED | OS_MF_CHECKED | OS_MF_SEPARATOR | OS_MF_RADIOCHECK);
    if (items[i].sub != nullptr) {
      it.sub = Os_CreateMenu(items[i].sub, items[i].subCount);
      if (it.sub == nullptr) {
        Os_DestroyMenu(menu);
        return nullptr;
      }
      it.flags |= OS_MF_POPUP;
    }
  }
  return menu;
}

// Frees the menu with its sub-menus. If it is on screen, its level and those above it are closed
// first, so no open level is left pointing to freed items.
void Os_DestroyMenu(OsMenu* menu) {
  if (menu == nullptr) return;
  for (int32_t i = 0; i < g_depth; ++i)
    if (g_levels[i].menu == menu) {
      // Forgotten before CloseFrom, which would otherwise destroy this same menu a second time.
      if (g_destroyOnClose == menu) g_destroyOnClose = nullptr;
      CloseFrom(i);
      break;
    }
  for (int32_t i = 0; i < menu->count; ++i) Os_DestroyMenu(menu->items[i].sub);
  std::free(menu->items);
  std::free(menu);
}

int32_t Os_GetMenuItemCount(const OsMenu* menu) { return menu != nullptr ? menu->count : -1; }

OsMenu* Os_GetSubMenu(const OsMenu* menu, int32_t position) {
  if (menu == nullptr || position < 0 || position >= menu->count) return nullptr;
  return menu->items[position].sub;
}

uint32_t Os_GetMenuItemId(const OsMenu* menu, int32_t position) {
  if (menu == nullptr || position < 0 || position >= menu->count) return OS_MENU_NO_ITEM;
  const Item& it = menu->items[position];
  return it.sub != nullptr || (it.flags & OS_MF_SEPARATOR) != 0 ? OS_MENU_NO_ITEM : it.command;
}

uint32_t Os_GetMenuState(const OsMenu* menu, uint32_t item, uint32_t by) {
  const Item* it = Find(menu, item, by);
  return it != nullptr ? it->flags : OS_MENU_NO_ITEM;
}

// byAndState carries both the way to look the item up and its new state. The answer is the former
// OS_MF_GRAYED bit, or -1 when there is no such item.
int32_t Os_EnableMenuItem(OsMenu* menu, uint32_t item, uint32_t byAndState) {
  Item* it = Find(menu, item, byAndState & OS_MF_BYPOSITION);
  if (it == nullptr) return -1;
  const int32_t before = static_cast<int32_t>(it->flags & OS_MF_GRAYED);
  it->flags = (it->flags & ~OS_MF_GRAYED) | (byAndState & OS_MF_GRAYED);
  return before;
}

int32_t Os_CheckMenuItem(OsMenu* menu, uint32_t item, uint32_t byAndState) {
  Item* it = Find(menu, item, byAndState & OS_MF_BYPOSITION);
  if (it == nullptr) return -1;
  const int32_t before = static_cast<int32_t>(it->flags & OS_MF_CHECKED);
  // The radio bit goes in either case, so an item checked here shows the plain mark.
  it->flags = (it->flags & ~(OS_MF_CHECKED | OS_MF_RADIOCHECK)) | (byAndState & OS_MF_CHECKED);
  return before;
}

// Checks one item of a range and unchecks the rest. Nothing is changed unless the whole range lies
// in the menu and the checked item lies in the range.
int32_t Os_CheckMenuRadioItem(OsMenu* menu, uint32_t first, uint32_t last, uint32_t check, uint32_t by) {
  if (menu == nullptr) return 0;
  int32_t from = -1, to = -1, at = -1;
  const bool byPosition = (by & OS_MF_BYPOSITION) != 0;
  if (byPosition) {
    from = static_cast<int32_t>(first);
    to = static_cast<int32_t>(last);
    at = static_cast<int32_t>(check);
  } else {
    // Commands are looked up in this menu alone, not in its sub-menus, because the range has to be
    // a run of neighbouring positions.
    for (int32_t i = 0; i < menu->count; ++i) {
      const uint32_t id = Os_GetMenuItemId(menu, i);
      if (id == first && from < 0) from = i;
      if (id == last) to = i;
      if (id == check) at = i;
    }
  }
  if (from < 0 || to < from || to >= menu->count || at < from || at > to) return 0;
  for (int32_t i = from; i <= to; ++i) {
    Item& it = menu->items[i];
    if ((it.flags & OS_MF_SEPARATOR) != 0) continue;
    it.flags &= ~(OS_MF_CHECKED | OS_MF_RADIOCHECK);
    if (i == at) it.flags |= OS_MF_CHECKED | OS_MF_RADIOCHECK;
  }
  return 1;
}

int32_t Os_SetMenuItemText(OsMenu* menu, uint32_t item, uint32_t by, const char16_t* text) {
  Item* it = Find(menu, item, by);
  if (it == nullptr) return 0;
  CopyText(it->text, text);
  // A menu that is open at the moment is repainted to show the new text.
  for (int32_t i = 0; i < g_depth; ++i)
    if (g_levels[i].menu == menu) Os_InvalidateRect(g_levels[i].window, nullptr);
  return 1;
}

// Answers the units copied without the closing zero: a capacity of 4 turns "Options" into "Opt"
// and answers 3. -1 for no such item or no room even for the zero.
int32_t Os_GetMenuItemText(const OsMenu* menu, uint32_t item, uint32_t by, char16_t* buffer, int32_t capacity) {
  const Item* it = Find(menu, item, by);
  if (it == nullptr || buffer == nullptr || capacity < 1) return -1;
  int32_t n = 0;
  while (n < capacity - 1 && it->text[n] != 0) {
    buffer[n] = it->text[n];
    ++n;
  }
  buffer[n] = 0;
  return n;
}

// With OS_TPM_DESTROYMENU the menu is taken over whatever the outcome: it is destroyed at once
// when it cannot be shown, otherwise when it closes.
OsWindow Os_TrackPopupMenu(OsMenu* menu, uint32_t flags, int32_t x, int32_t y, OsWindow owner, intptr_t initWord) {
  // Closing an earlier menu first gives the focus back, so g_focusBefore below records the real
  // window and not a pop-up about to vanish.
  Os_CloseMenus();
  if (menu == nullptr || menu->count == 0) {
    if ((flags & OS_TPM_DESTROYMENU) != 0) Os_DestroyMenu(menu);
    return 0;
  }
  // The owner may adjust the items here, before ShowLevel measures them.
  if (owner != 0) Os_SendMessage(owner, OS_MSG_INITMENUPOPUP, reinterpret_cast<uintptr_t>(menu), initWord);
  g_owner = owner;
  g_focusBefore = Os_GetFocus();
  const OsWindow window = ShowLevel(menu, x, y, flags);
  if (window == 0) {
    g_owner = 0;
    g_focusBefore = 0;
    if ((flags & OS_TPM_DESTROYMENU) != 0) Os_DestroyMenu(menu);
    return 0;
  }
  if ((flags & OS_TPM_DESTROYMENU) != 0) g_destroyOnClose = menu;
  return window;
}

int32_t Os_CloseMenus() {
  if (g_depth == 0) return 0;
  CloseFrom(0);
  return 1;
}

OsWindow Os_GetOpenMenuWindow() { return g_depth > 0 ? g_levels[g_depth - 1].window : 0; }
OsMenu* Os_GetOpenMenu() { return g_depth > 0 ? g_levels[g_depth - 1].menu : nullptr; }
int32_t Os_GetMenuHighlight() { return g_depth > 0 ? g_levels[g_depth - 1].highlight : -1; }

OsMenuBar* Os_CreateMenuBar(OsWindow owner, const OsMenuBarButton* buttons, int32_t count) {
  static const int32_t registered = Os_RegisterWindowClass(kBarClass, BarProc);
  // The bar takes over the drop-down menus even when it cannot be made, so the early failures must
  // release them.
  auto freeMenus = [&]() {
    for (int32_t i = 0; i < count && buttons != nullptr; ++i) Os_DestroyMenu(buttons[i].dropDown);
  };
  if (registered == 0 || count < 1 || count > 2 || buttons == nullptr) {
    freeMenus();
    return nullptr;
  }
  auto* bar = static_cast<OsMenuBar*>(std::calloc(1, sizeof(OsMenuBar)));
  if (bar == nullptr) {
    freeMenus();
    return nullptr;
  }
  bar->owner = owner;
  bar->count = count;
  for (int32_t i = 0; i < count; ++i) {
    bar->buttons[i] = buttons[i];
    if (buttons[i].label != nullptr) {
      CopyText(bar->labels[i], buttons[i].label);
      // Points to the bar's own copy, so the caller's label need not outlive the call.
      bar->buttons[i].label = bar->labels[i];
    }
  }
  int32_t sw = 0, sh = 0;
  Os_GetScreenSize(&sw, &sh);
  // Linked in before the window is made, so that on failure Os_DestroyMenuBar can unlink the bar
  // and free it along with its menus.
  bar->older = g_newestBar;
  if (g_newestBar != nullptr) g_newestBar->newer = bar;
  g_newestBar = bar;
  bar->window = Os_CreateWindowEx(OS_WS_EX_TOPMOST | OS_WS_EX_NOACTIVATE, kBarClass, "", OS_WS_POPUP, 0,
                                  sh - OS_MENUBAR_HEIGHT, sw, OS_MENUBAR_HEIGHT, 0, 0);
  if (bar->window == 0) {
    Os_DestroyMenuBar(bar);
    return nullptr;
  }
  Os_SetWindowPos(bar->window, OS_HWND_TOPMOST, 0, 0, 0, 0,
                  OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
  return bar;
}

void Os_DestroyMenuBar(OsMenuBar* bar) {
  if (bar == nullptr) return;
  // A drop-down that is open is closed by this before it is freed.
  for (int32_t i = 0; i < bar->count; ++i) Os_DestroyMenu(bar->buttons[i].dropDown);
  // Only the newest bar has no newer one, so in that case the head of the list moves on. The bar
  // is unlinked before its window goes, and BarOf no longer finds it for messages sent meanwhile.
  if (bar->newer != nullptr) bar->newer->older = bar->older;
  else g_newestBar = bar->older;
  if (bar->older != nullptr) bar->older->newer = bar->newer;
  const OsWindow window = bar->window;
  bar->window = 0;
  if (window != 0) Os_DestroyWindow(window);
  std::free(bar);
}

OsWindow Os_GetMenuBarWindow(const OsMenuBar* bar) { return bar != nullptr ? bar->window : 0; }
OsWindow Os_GetMenuBarOwner(const OsMenuBar* bar) { return bar != nullptr ? bar->owner : 0; }

int32_t Os_SetMenuBarButtonState(OsMenuBar* bar, int32_t index, int32_t state) {
  if (bar == nullptr || index < 0 || index >= bar->count) return 0;
  bar->buttons[index].state = state;
  Os_InvalidateRect(bar->window, nullptr);
  return 1;
}

int32_t Os_GetMenuBarButtonState(const OsMenuBar* bar, int32_t index) {
  return bar != nullptr && index >= 0 && index < bar->count ? bar->buttons[index].state : 0;
}
const char16_t* Os_GetMenuBarButtonLabel(const OsMenuBar* bar, int32_t index) {
  return bar != nullptr && index >= 0 && index < bar->count ? bar->buttons[index].label : nullptr;
}
uint32_t Os_GetMenuBarButtonCommand(const OsMenuBar* bar, int32_t index) {
  return bar != nullptr && index >= 0 && index < bar->count ? bar->buttons[index].command : 0;
}
OsMenu* Os_GetMenuBarDropDown(const OsMenuBar* bar, int32_t index) {
  return bar != nullptr && index >= 0 && index < bar->count ? bar->buttons[index].dropDown : nullptr;
}

// Answers 1 when the press did something and 0 for a missing, unlabelled or disabled button, or a
// menu that cannot be shown.
int32_t Os_PressMenuBarButton(OsMenuBar* bar, int32_t index) {
  if (bar == nullptr || index < 0 || index >= bar->count) return 0;
  const OsMenuBarButton& b = bar->buttons[index];
  if (b.label == nullptr || b.state != OS_MENUBAR_ENABLED) return 0;
  if (b.dropDown != nullptr) {
    // A second press of the button whose menu is open closes it.
    const bool wasOpen = g_depth > 0 && g_levels[0].menu == b.dropDown;
    // Whether this button's menu was open had to be read before, since this call empties the
    // stack.
    Os_CloseMenus();
    if (wasOpen) return 1;
    int32_t sw = 0, sh = 0;
    Os_GetScreenSize(&sw, &sh);
    const int32_t y = sh - OS_MENUBAR_HEIGHT;
    // The menu stands on the bar's upper edge, at the left for button 0 and at the right screen
    // edge for button 1. The button's command is not posted here but goes to the owner as the
    // lParam of OS_MSG_INITMENUPOPUP.
    return Os_TrackPopupMenu(b.dropDown, OS_TPM_BOTTOMALIGN | (index == 1 ? OS_TPM_RIGHTALIGN : 0),
                             index == 1 ? sw : 0, y, bar->owner, static_cast<intptr_t>(b.command)) != 0
               ? 1
               : 0;
  }
  Os_CloseMenus();
  if (b.command != 0 && bar->owner != 0) Os_PostMessage(bar->owner, OS_MSG_COMMAND, b.command, 0);
  return 1;
}

// F1 and F2 press the left and right buttons and count as handled even if the button refuses. Back
// closes just the innermost level.
int32_t Os_MenuBarHandleKey(OsMenuBar* bar, uint32_t key) {
  if (key == OS_VK_F1 || key == OS_VK_F2) {
    Os_PressMenuBarButton(bar, key == OS_VK_F1 ? 0 : 1);
    return 1;
  }
  if (key == OS_VK_BACK && g_depth > 0) {
    CloseFrom(g_depth - 1);
    return 1;
  }
  return 0;
}

// Answers 1 when the message has been used up. While a menu is open, keys go to it no matter which
// window they were meant for.
int32_t Os_TranslateMenuMessage(const OsMessage* message) {
  if (message == nullptr) return 0;
  if (message->message == OS_MSG_KEYDOWN) {
    const uint32_t key = static_cast<uint32_t>(message->wParam);
    if (key == OS_VK_F1 || key == OS_VK_F2) {
      // A hidden bar is passed over, so the function keys reach the newest bar that can be seen.
      OsMenuBar* bar = NewestVisibleBar();
      return bar != nullptr ? Os_MenuBarHandleKey(bar, key) : 0;
    }
    if (g_depth > 0) return PopupKey(key);
    return 0;
  }
  // A press outside every open menu closes them (the bar's own press is its button).
  if (message->message == OS_MSG_LBUTTONDOWN && g_depth > 0 && !IsMenuWindow(message->window) &&
      BarOf(message->window) == nullptr) {
    Os_CloseMenus();
    // Still 0 after closing the menus, so the press also goes on to the window under it.
    return 0;
  }
  return 0;
}
