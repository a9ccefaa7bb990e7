// What the desktop does with all widget windows at once: reopening those open at the last exit,
// saving their states at exit, Tile and Cascade, and hiding and showing the whole player.
#include <cstring>

#include "foundation/heap/mem.h"
#include "platform/os_menu.h"
#include "platform/os_window_tree.h"
#include "shell/desktop_dialog.h"
#include "shell/desktop_status.h"
#include "shell/dock_bar.h"
#include "shell/menus.h"
#include "shell/player_app.h"
#include "shell/settings.h"
#include "shell/ui_helpers.h"
#include "shell/widget_modes.h"
#include "shell/widget_window.h"
#include "widgets/store_file.h"
#include "widgets/store_object.h"
#include "widgets/widget_tree.h"

namespace {

constexpr int32_t PLATFORM_SMARTPHONE = 1;


constexpr int32_t kMaxWidgets = 128;

// The ids of the store's widgets (the leaf nodes of the tree, depth first): how many, or -1.
int32_t CollectWidgetIds(WidgetStore* store, WidgetNode* folder, int32_t* ids, int32_t n, int32_t depth) {
  if (folder == nullptr || depth > 8) return n;
  WidgetIteration it{};
  const int32_t rc = Wst_BeginChildIteration(store, folder, WIDGET_FILTER_BOTH, &it);
  if (rc == STORE_ABSENT) return n;  // an empty folder
  if (rc != 0) return -1;
  for (WidgetNode* node = Wst_FirstChild(store, &it); node != nullptr && n >= 0; node = Wst_NextChild(store, &it)) {
    if (Wst_IsLeafNode(node) != 0) {
      if (n < kMaxWidgets) ids[n++] = Wst_GetNodeId(node);
    } else {
      n = CollectWidgetIds(store, node, ids, n, depth + 1);
    }
  }
  Wst_EndChildIteration(store, &it);
  return n;
}

int32_t WidgetIds(WidgetStore* store, int32_t* ids) {
  if (store == nullptr) return 0;
  WidgetNode* root = Wst_GetRootNode(store);
  if (root == nullptr) return -1;
  return CollectWidgetIds(store, root, ids, 0, 0);
}

// The floating widget windows in reverse list order.
int32_t FloatingWindows(PlayerApp* app, OsWindow* out) {
  int32_t n = 0;
  for (int32_t i = Wwin_Count(app) - 1; i >= 0 && n < kMaxWidgets; --i) {
    const OsWindow window = Wwin_GetAt(app, i);
    if (static_cast<uint32_t>(Wwin_GetMode(window)) == WWIN_FLOATING) out[n++] = window;
  }
  return n;
}

void PlaceAt(PlayerApp* app, OsWindow window, int32_t x, int32_t y) {
  if (window == Wwin_FindFocused(app)) {
    Wwin_MoveToWithFrame(window, x, y);
    Wwin_ShowFocusFrame(window, 1, 1);
  } else {
    Wwin_SetPos(window, 0, x, y, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
  }
}

}  // namespace

int32_t Desk_RestoreWidgets(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr) return -1;
  int32_t ids[kMaxWidgets];
  const int32_t count = WidgetIds(rec->store, ids);
  if (count <= 0) return count;
  auto* kept = static_cast<WidgetOpenRequest*>(Mem_Alloc(static_cast<int32_t>(sizeof(WidgetOpenRequest)) * count));
  if (kept == nullptr) return -1;
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    WidgetOpenRequest& state = kept[n];
    if (Desk_ReadSavedState(rec->store, ids[i], &state) != 0 || state.hasPlacements != 1) continue;
    state.widgetIndex = ids[i];
    ++n;
  }
  rec->toReopen = n;
  rec->reopened = 0;
  if (n > 0) {
    App_WaitCursor(1);
    Os_PostMessage(dialog, WM_DESK_ACTIVATE, 0, 0);
  }
  int32_t orders[kMaxWidgets], sequence[kMaxWidgets], newOrders[kMaxWidgets];
  for (int32_t i = 0; i < n; ++i) orders[i] = kept[i].order;
  Desk_RestoreSequence(orders, n, sequence, newOrders);
  for (int32_t k = 0; k < n; ++k) {
    WidgetOpenRequest request = kept[sequence[k]];
    request.order = newOrders[k];
    request.sequence = k;
    request.moreFollow = k < n - 1 ? 1 : 0;
    if (Os_SendMessage(dialog, WM_DESK_OPENWIDGET, DESK_OPEN_BORROWED, reinterpret_cast<intptr_t>(&request)) == 1)
      rec->reopened++;
  }
  Mem_Free(kept);
  return n;
}

void Desk_SaveWidgetStates(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr || rec->store == nullptr) return;
  PlayerApp* app = rec->application;
  int32_t ids[kMaxWidgets];
  const int32_t count = WidgetIds(rec->store, ids);
  const int32_t windows = Wwin_Count(app);
  for (int32_t i = 0; i < count; ++i) {
    WidgetOpenRequest previous;
    if (Desk_ReadSavedState(rec->store, ids[i], &previous) != 0) std::memset(&previous, 0, sizeof previous);
    WidgetOpenRequest state;
    std::memset(&state, 0, sizeof state);
    std::memcpy(state.tag, DESK_STATE_TAG, sizeof DESK_STATE_TAG);
    std::memcpy(state.packagePath, previous.packagePath, sizeof state.packagePath);
    state.packageSize = previous.packageSize;
    state.securityMark = previous.securityMark;
    state.widgetKey = Desk_GetWidgetKeyById(dialog, ids[i]);
    const OsWindow window = Wwin_FindByWidgetKey(app, state.widgetKey);
    if (window != 0) {
      state.mode = Wwin_GetMode(window);
      for (int32_t slot = 0; slot < 4; ++slot) {
        if (const AppRect* p = Wwin_GetPlacement(window, slot)) {
          state.placements[slot][0] = p->left;
          state.placements[slot][1] = p->top;
          state.placements[slot][2] = p->right;
          state.placements[slot][3] = p->bottom;
        }
      }
      if (static_cast<uint32_t>(state.mode) == WWIN_FLOATING) {
        int32_t* p = state.placements[Wwin_CurrentSlot(app)];
        Os_GetWindowRect(window, &p[0], &p[1], &p[2], &p[3]);
      }
      state.hasPlacements = 1;
      state.widgetIndex = ids[i];
      Wwin_GetMaxSize(window, &state.maxWidth, &state.maxHeight);
      // The order is the dock's; without a dock bar the place in the window list (the first opened
      // reopens first, so it takes the highest order).
      int32_t order = app->dockBar != 0 ? Dock_IndexOfWindow(app->dockBar, window) : -1;
      if (order < 0) {
        for (int32_t w = 0; w < windows; ++w)
          if (Wwin_GetAt(app, w) == window) order = windows - 1 - w;
      }
      state.order = order < 0 ? 0 : order;
    }
    if (Desk_WriteSavedState(rec->store, ids[i], &state) != 0)
      Ui_MessageBox(dialog, UI_KIND_WARNING, 304, nullptr, nullptr, nullptr, 0);
  }
}

void Desk_Tile(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr) return;
  PlayerApp* app = rec->application;
  AppRect area{};
  App_GetWorkArea(&area);
  // A dock bar across the bottom of the area is no room for widgets.
  int32_t dockTop = 0;
  if (app->dockBar != 0 && Os_IsWindowVisible(app->dockBar) != 0 &&
      Os_GetWindowRect(app->dockBar, nullptr, &dockTop, nullptr, nullptr) != 0 && dockTop > area.top &&
      dockTop < area.bottom)
    area.bottom = dockTop;
  OsWindow windows[kMaxWidgets];
  const int32_t n = FloatingWindows(app, windows);
  int32_t widths[kMaxWidgets], heights[kMaxWidgets], xs[kMaxWidgets], ys[kMaxWidgets];
  for (int32_t i = 0; i < n; ++i) Wwin_GetSize(windows[i], &widths[i], &heights[i]);
  Desk_TilePositions(&area, widths, heights, n, xs, ys);
  for (int32_t i = 0; i < n; ++i) PlaceAt(app, windows[i], xs[i], ys[i]);
}

void Desk_Cascade(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr) return;
  PlayerApp* app = rec->application;
  AppRect area{};
  App_GetWorkArea(&area);
  OsWindow windows[kMaxWidgets];
  const int32_t n = FloatingWindows(app, windows);
  const int32_t step = Desk_CascadeStep(app->screenClass);
  for (int32_t i = 0; i < n; ++i) PlaceAt(app, windows[i], area.left + i * step, area.top + i * step);
}

void Desk_Hide(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr) return;
  PlayerApp* app = rec->application;
  rec->hiddenWithRestore = 1;
  rec->hide = DeskHideMemory{};
  rec->hide.dialog = dialog;
  rec->hide.dockWasActive = app->dockBar != 0 && Os_GetActiveWindow() == app->dockBar ? 1 : 0;
  rec->hide.focused = Wwin_FindFocused(app);
  for (int32_t i = 0, n = Wwin_Count(app); i < n; ++i) {
    const uint32_t mode = static_cast<uint32_t>(Wwin_GetMode(Wwin_GetAt(app, i)));
    if (mode == WWIN_FLOATING || mode == WWIN_FLOAT_PENDING) rec->hide.floatingCount++;
  }
  if (rec->hide.floatingCount > 0) {
    // Each floating window's place in the z-order, 0 for the topmost.
    int32_t tag = 0;
    for (OsWindow w = Os_GetTopWindow(0); w != 0; w = Os_GetNextWindow(w)) {
      if (Wwin_GetRecord(w) == nullptr) continue;
      const uint32_t mode = static_cast<uint32_t>(Wwin_GetMode(w));
      if (mode == WWIN_FLOATING || mode == WWIN_FLOAT_PENDING) Wwin_SetTag(w, tag++);
    }
  }
  for (int32_t i = 0, n = Wwin_Count(app); i < n; ++i) {
    const OsWindow window = Wwin_GetAt(app, i);
    const uint32_t mode = static_cast<uint32_t>(Wwin_GetMode(window));
    if (mode != WWIN_FLOATING && mode != WWIN_FLOAT_PENDING) continue;
    Wwin_Show(window, OS_SW_HIDE);
    Wwin_ShowFocusFrame(window, 0, 0);
  }
  Ui_SetFullScreen(app, 0);  // the task bar shows again
  if (app->dockBar != 0) Os_ShowWindow(app->dockBar, OS_SW_HIDE);
  Menu_DestroyContextMenu(app);
  Os_DestroyMenuBar(reinterpret_cast<OsMenuBar*>(rec->menuBar));
  rec->menuBar = 0;
  Os_SetWindowPos(dialog, 0, 0, 0, 0, 0, OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
  Os_ShowWindow(dialog, OS_SW_HIDE);
}

void App_SetModalDockState(PlayerApp* app, uint32_t flag, int32_t oldValue, int32_t newValue) {
  if (app == nullptr || oldValue == newValue || (flag != UI_MESSAGE_BOX && flag != UI_MODAL_DIALOG)) return;
  DesktopRecord* rec = Desk_GetRecord(app->mainDialog);
  if (rec == nullptr) return;
  // On a Smartphone a box takes the screen: the floating widgets it hid come back, not activated.
  if (flag == UI_MESSAGE_BOX && newValue == 0 && App_GetPlatformType() == PLATFORM_SMARTPHONE &&
      (app->uiFlags & UI_HIDDEN) == 0) {
    for (int32_t i = 0, n = Wwin_Count(app); i < n; ++i) {
      const OsWindow window = Wwin_GetAt(app, i);
      const uint32_t mode = static_cast<uint32_t>(Wwin_GetMode(window));
      if ((mode == WWIN_FLOATING || mode == WWIN_FLOAT_PENDING) && Os_IsWindowVisible(window) == 0 &&
          Wwin_MayShow(window) != 0)
        Wwin_Show(window, OS_SW_SHOWNA);
    }
  }
  // A box over a modal dialog belongs to the dialog: the dock bar is the dialog's business.
  if (flag == UI_MESSAGE_BOX && (app->uiFlags & UI_MODAL_DIALOG) != 0) return;
  DeskModalDockMemory& memory = rec->modalDock[flag == UI_MODAL_DIALOG ? 1 : 0];
  const OsWindow bar = app->dockBar;
  if (newValue != 0) {
    memory.dockWasActive = Dock_IsActive(app);
    memory.entry = memory.dockWasActive != 0 ? Dock_EntryOfWindow(bar, Os_GetFocus()) : -1;
    if (flag == UI_MODAL_DIALOG && bar != 0) Os_ShowWindow(bar, OS_SW_HIDE);
    return;
  }
  const DeskModalDockMemory was = memory;
  memory = DeskModalDockMemory{0, -1};
  // A hidden player shows nothing until Show.
  if ((app->uiFlags & UI_HIDDEN) != 0) return;
  if (const OsWindow maximised = Wwin_FindMaximized(app)) {
    Wwin_ShowWithFrame(maximised);
    return;
  }
  if (bar == 0) return;
  if (flag == UI_MODAL_DIALOG) {
    Os_ShowWindow(bar, OS_SW_SHOWNA);
    Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_RELAYOUT, 0);
    Desk_ShowAllWidgets(app, 0);
  }
  if (was.dockWasActive != 0) {
    Os_SendMessage(bar, WM_DOCK_FOCUS, 0, 0);
    const DockBarRecord* dock = Dock_GetRecord(bar);
    const int32_t count = dock != nullptr && dock->entries != nullptr ? dock->entries->count : 0;
    if (was.entry >= 0 && count > 0) Dock_FocusEntry(bar, was.entry < count ? was.entry : count - 1);
  } else if (flag == UI_MODAL_DIALOG) {
    Dock_ActivateWidget(bar);
  }
  // A closed box has given the keys back to the window it stood over already: asking the dock bar
  // for a widget as well would take them to the dock when no widget is open yet (the box of an
  // install, say), and the bar would stay active over the widget that opens next.
}

void Desk_Show(OsWindow dialog) {
  DesktopRecord* rec = Desk_GetRecord(dialog);
  if (rec == nullptr) return;
  PlayerApp* app = rec->application;
  App_SetUiFlag(app, UI_HIDDEN, 0);
  if (rec->hiddenWithRestore == 0) return;
  rec->hiddenWithRestore = 0;
  // The desktop comes back in the mode it had; its background is kept from before.
  Desk_ApplyUiMode(dialog, dialog, 0, 0);
  if (app->dockBar != 0) Os_ShowWindow(app->dockBar, OS_SW_SHOWNA);
  // From the bottom of the saved order to the top, so that the topmost ends on top.
  const int32_t n = rec->hide.floatingCount;
  for (int32_t tag = n - 1; tag >= 0; --tag) {
    for (int32_t i = 0, count = Wwin_Count(app); i < count; ++i) {
      const OsWindow window = Wwin_GetAt(app, i);
      const uint32_t mode = static_cast<uint32_t>(Wwin_GetMode(window));
      if ((mode == WWIN_FLOATING || mode == WWIN_FLOAT_PENDING) && Wwin_GetTag(window) == tag) {
        Wwin_SetPos(window, OS_HWND_TOP, 0, 0, 0, 0, OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
        Wwin_Invalidate(window, nullptr);
      }
    }
  }
  if (rec->hide.dockWasActive != 0 && app->dockBar != 0) Os_SetActiveWindow(app->dockBar);
  Desk_EnsureMenuBar(dialog);
  Os_PostMessage(dialog, WM_DESK_ACTIVATE, 0, 0);
}
