// The dock bar's and the display modes' parts that the widget windows call, as the program has
// them until those are built: no dock bar, a focus frame that is a plain hidden window, and display
// modes that only take their number.
#include <cstdio>

#include "platform/os_window_tree.h"
#include "shell/desktop_dialog.h"
#include "shell/dock_bar.h"
#include "shell/player_app.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"
#include "shell/widget_modes.h"
#include "shell/widget_window.h"


int32_t Dock_IsDocked(OsWindow /*bar*/, OsWindow /*window*/) { return 0; }
int32_t Dock_IndexOfWindow(OsWindow /*bar*/, OsWindow /*window*/) { return -2; }
OsWindow Dock_NextWidget(OsWindow /*bar*/, OsWindow /*window*/, int32_t /*forward*/) { return 0; }


OsWindow Wwin_CreateFocusFrame(OsWindow /*window*/) { return 0; }
void Wwin_ShowFocusFrame(OsWindow window, int32_t select, int32_t /*place*/) {
  if (WidgetWindowRecord* rec = Wwin_GetRecord(window)) rec->selected = select != 0 ? 1 : 0;
}
void Wwin_InvalidateFocusFrame(OsWindow /*window*/) {}

void Wwin_MoveWithFrame(OsWindow window, const AppRect* rect) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr || rect == nullptr) return;
  Wwin_SetPos(window, OS_HWND_TOP, rect->left, rect->top, rec->width, rec->height,
              OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
}

void Wwin_MoveToWithFrame(OsWindow window, int32_t x, int32_t y) {
  Wwin_SetPos(window, 0, x, y, 0, 0, OS_SWP_NOSIZE | OS_SWP_NOZORDER | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
}

void Wwin_ShowWithFrame(OsWindow window) { Wwin_Show(window, OS_SW_SHOWNA); }

intptr_t Wwin_OnCommand(OsWindow window, uintptr_t wParam, intptr_t /*lParam*/) {
  WidgetWindowRecord* rec = Wwin_GetRecord(window);
  if (rec == nullptr) return 0;
  rec->previousMode = rec->mode;
  rec->mode = static_cast<uint32_t>(wParam);
  return 1;
}
