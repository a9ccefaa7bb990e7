// The floating placements of the widget windows, by orientation and UI mode, and whether a
// widget's script handles the maximise event.
#include "platform/os_window_tree.h"
#include "shell/player_app.h"
#include "shell/widget_modes.h"
#include "shell/widget_window.h"

// Any UI mode other than 1 shares slots 0 and 1; portrait in mode 1 gives 2, landscape 3.
int32_t Wwin_PlacementSlot(int32_t landscape, int32_t uiMode) {
  return (uiMode == 1 ? 2 : 0) + (landscape != 0 ? 1 : 0);
}

void Wwin_StorePlacement(OsWindow window, int32_t slot, const AppRect* rect) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr || rect == nullptr || slot < 0 || slot > 3) return;
  // The rect's right and bottom are ignored: a 200 by 100 widget at (30, 40) is stored as 30, 40,
  // 230, 140.
  rec->placements[slot] = AppRect{rect->left, rect->top, rect->left + rec->width, rect->top + rec->height};
}

void Wwin_StoreAllFloatingPlacements(PlayerApp* app) {
  if (app == nullptr) return;
  // The slot is taken at the time of the call, so positions must be stored before the orientation
  // or UI mode changes.
  const int32_t slot = Wwin_CurrentSlot(app);
  for (int32_t i = 0, n = Wwin_Count(app); i < n; ++i) {
    const OsWindow window = Wwin_GetAt(app, i);
    WidgetWindowRecord* rec = Wwin_GetRecord(window);
    // A docked or maximised window's rectangle would overwrite its floating place.
    if (rec == nullptr || rec->mode != WWIN_FLOATING) continue;
    AppRect r{};
    Os_GetWindowRect(window, &r.left, &r.top, &r.right, &r.bottom);
    Wwin_StorePlacement(window, slot, &r);
  }
}

int32_t Wwin_HasMaximizeHandler(OsWindow window) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr || rec->application->widgetRuntime == nullptr) return 0;
  return Wgt_HasEventHandler(rec->application->widgetRuntime, rec->view, "widget.onmaximize") != 0 ? 1 : 0;
}

