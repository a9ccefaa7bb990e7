// The modal flag around the widget manager's Update dialog. The dialog's first update check pumps
// the engine and runs before the flag is set; what had the focus before the dialog is remembered
// and given back after it.
#include "platform/os_window.h"
#include "platform/os_window_tree.h"
#include "shell/dock_bar.h"
#include "shell/host_driver.h"
#include "shell/player_app.h"
#include "shell/widget_window.h"

namespace {

// What mode 1 saw; UI thread only, one Update dialog at a time.
struct RememberedFocus {
  int32_t dockActive;  // the dock bar had the activation
  OsWindow dockEntry;  // the focused window in the dock, 0 none
  OsWindow focused;    // the focused window
};
RememberedFocus g_remembered;

}  // namespace

void App_SetModalFlagForUpdate(PlayerApp* app, uint32_t flag, int32_t value, int32_t mode) {
  if (app == nullptr) return;
  if (mode == 1) {
    const OsWindow bar = app->dockBar;
    const OsWindow focus = Os_GetFocus();
    g_remembered.dockActive = bar != 0 && Os_GetActiveWindow() == bar ? 1 : 0;
    g_remembered.dockEntry = g_remembered.dockActive != 0 && Dock_IndexOfWindow(bar, focus) >= 0 ? focus : 0;
    g_remembered.focused = focus;
    return;
  }
  if (mode == 2) {
    App_SetUiFlagOnly(app, flag, value);
    return;
  }
  // Restore.
  if (Drv_IsStopped(&app->driver) != 0 && app->driver.timers != nullptr) Drv_Start(&app->driver);
  const OsWindow bar = app->dockBar;
  if (bar != 0) Os_SendMessage(bar, WM_DOCK_UPDATE, DOCK_UPDATE_RELAYOUT, 0);
  const RememberedFocus was = g_remembered;
  g_remembered = {};
  if (was.dockActive != 0 && bar != 0 && was.dockEntry != 0 && Os_IsWindow(was.dockEntry) != 0) {
    Os_SendMessage(bar, WM_DOCK_FOCUS, 0, 0);
    Os_SetFocus(was.dockEntry);
  } else if (was.focused != 0 && Os_IsWindow(was.focused) != 0 && Wwin_GetRecord(was.focused) != nullptr) {
    OsWindow target = was.focused;
    // A hidden window hands the focus to the floating window before it, else to the dock bar.
    if (Os_IsWindowVisible(target) == 0) target = Wwin_FindPreviousFloating(app, target);
    if (target != 0) Os_PostMessage(target, WM_WWIN_FOCUS, 0, 0);
    else if (bar != 0) Os_SendMessage(bar, WM_DOCK_FOCUS, 0, 0);
  }
  App_SetUiFlagOnly(app, flag, value);
}
